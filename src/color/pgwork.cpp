/*
 * pgwork.cpp - photo gray: work image and histogram analysis
 *
 *   HighlightFloor            173, or 128 for the customer model
 *   ReduceEnlarge             the work image: nearest-neighbour enlargement
 *                             or the smoothing subsampler below
 *   ShrinkingOri              every a-th row and b-th column, each sample
 *                             averaged with the mean of its 8 neighbours
 *   Initial                   uniform bottom rows, border band, histogram of
 *                             levels 1..254, level scan, smoothing
 *   CheckEdge                 dark border bands along the four sides
 *   FindMax, ScaleSum         the two small histogram readers
 *   Zooming, Shrinking        line-pointer resizers that nothing calls
 *
 * Levels 0 and 255 never enter the histogram: pure black and white are
 * taken as outside the picture's tonal range.
 */
#include <cstddef>
#include <cstring>

#include "color/colorlog.h"
#include "color/photogray.h"
#include "frame/lifecycle.h"
#include "toolkit/matrix.h"

// Highlights are the levels above this value, the floor itself excluded; Initial, FindMax and
// ScaleSum all split the histogram there.
int HighlightFloor() { return IsMarlisle ? 128 : 173; }

// The output is packed and has height / rowStep rows of width / colStep pixels, rounded down; out
// must have room for that. An unsupported depth, a null buffer or a zero step returns without
// touching out or the reported sizes.
void ShrinkingOri(const uint8_t* in, uint8_t* out, int bits, uint64_t width, uint64_t height, uint64_t* pOutW,
                  uint64_t* pOutH, uint64_t rowStep, uint64_t colStep, int reserve) {
  PG_LOG(9, "[%s:%d] reserve=%d\n", reserve);
  if (bits != 8 && bits != 24) {
    PG_LOG(2, "<-[%s:%d] %s out(Mode not Support) \n", "ShrinkingOri");
    return;
  }
  if (in == nullptr || out == nullptr || rowStep == 0 || colStep == 0) return;
  const uint64_t bpp = bits / 8;
  const uint64_t rows = height / rowStep, cols = width / colStep;
  const uint64_t stride = width * bpp;
  for (uint64_t i = 0; i < rows; ++i) {
    const uint64_t r = i * rowStep;
    const bool rowEdge = r == 0 || r == height - 1;
    for (uint64_t j = 0; j < cols; ++j) {
      const uint64_t c = j * colStep;
      // Border pixels lack a full ring of neighbours and are copied unsmoothed; reading the ring
      // there would leave the image.
      const bool edge = rowEdge || c == 0 || c == width - 1;
      for (uint64_t b = 0; b < bpp; ++b) {
        const uint8_t* p = in + r * stride + c * bpp + b;
        unsigned v = *p;
        if (!edge) {
          /* signed offsets: the neighbours above and to the left lie before p */
          const ptrdiff_t s = static_cast<ptrdiff_t>(stride), q = static_cast<ptrdiff_t>(bpp);
          const unsigned m = (p[-s - q] + p[-s] + p[-s + q] + p[-q] + p[q] + p[s - q] + p[s] + p[s + q]) / 8;
          // The pixel itself keeps half of the weight: a pixel of 100 among neighbours averaging
          // 200 becomes 150.
          v = (m + v) / 2;
        }
        out[(i * cols + j) * bpp + b] = static_cast<uint8_t>(v);
      }
    }
  }
  if (pOutW) *pOutW = cols;
  if (pOutH) *pOutH = rows;
}

// A negative times enlarges by -times, any other value reduces. The sizes are expected from
// PGWorkSize, and work must hold new_w * new_h bytes. The result is 0 on every path, including the
// one that rejects its arguments and writes nothing.
int ReduceEnlarge(const uint8_t* input, uint8_t* work, uint64_t width, uint64_t height, uint64_t new_w,
                  uint64_t new_h, int64_t times) {
  if (input == nullptr || work == nullptr || width == 0 || height == 0 || new_w == 0 || new_h == 0) return 0;
  if (times < 0) {
    PG_LOG(9, "[%s:%d] Room out.\n");
    const uint64_t t = static_cast<uint64_t>(-times);
    for (uint64_t i = 0; i < new_h; ++i) {
      // The clamp repeats the last source row should new_h exceed height * t.
      const uint64_t sr = i / t < height ? i / t : height - 1;
      const uint8_t* row = input + sr * width;
      uint8_t* out = work + i * new_w;
      for (uint64_t j = 0; j < new_w; ++j) {
        const uint64_t sc = j / t < width ? j / t : width - 1;
        out[j] = row[sc];
      }
    }
  } else {
    PG_LOG(9, "[%s:%d] Room in.\n");
    uint64_t ow = 0, oh = 0;
    // The steps reproduce the size from PGWorkSize: width 2999 with times 2 gives new_w 1499, the
    // step is 2999 / 1499 = 2, and 2999 / 2 is 1499 columns again. The work image is thus filled
    // without gap or overrun. A step of 1 keeps the size but still smooths.
    ShrinkingOri(input, work, 8, width, height, &ow, &oh, height / new_h, width / new_w, 0);
  }
  return 0;
}

// Each side is followed inwards for up to a quarter of the page, and every line is reduced to its
// most frequent gray band. The first jump of three or more bands between neighbouring lines gives
// the depth of a border, which is dropped again when its colour is close to that of the page. The
// shifts are line counts from the respective edge, 0 meaning no border.
void CheckEdge(const uint8_t* work, uint64_t h, uint64_t w, uint64_t* ShiftPixelTop, uint64_t* ShiftPixelDown,
               uint64_t* ShiftPixelLeft, uint64_t* ShiftPixelRight, uint8_t* MainColor, uint8_t* MarkedColor) {
  uint64_t* shift[4] = {ShiftPixelTop, ShiftPixelDown, ShiftPixelLeft, ShiftPixelRight};
  for (uint64_t* s : shift) *s = 0;
  *MainColor = 0;
  *MarkedColor = 0;
  const uint64_t q = h / 4, r = w / 4;
  const uint64_t scratchSize = 2 * q + 2 * r;
  uint8_t* bands = nullptr;
  // Without its scratch the check reports no band, which leaves the rest
  // of the analysis as it would be on a page without borders.
  if (scratchSize > INT32_MAX || !OVAllocByteBuffer(static_cast<int>(scratchSize), &bands)) {
    PG_LOG(10, "[%s:%d] CheckEdge: no scratch, no band\n");
    return;
  }
  memset(bands, 0, scratchSize);
  uint8_t* side[4] = {bands, bands + q, bands + 2 * q, bands + 2 * q + r};
  const uint64_t count[4] = {q, q, r, r};
  // The band of a line: the most frequent pixel / 10, lowest on a tie.
  auto bandOf = [&](uint64_t start, uint64_t step, uint64_t n) {
    // 255 / 10 is 25, hence 26 bands.
    uint64_t hist[26] = {0};
    for (uint64_t i = 0; i < n; ++i) ++hist[work[start + i * step] / 10];
    int best = 0;
    for (int b = 1; b < 26; ++b)
      if (hist[b] > hist[best]) best = b;
    return static_cast<uint8_t>(best);
  };
  for (uint64_t k = 3; k < q; ++k) {
    side[0][k] = bandOf(k * w, 1, w);
    side[1][k] = bandOf((h - 1 - k) * w, 1, w);
  }
  // A column is read with a step of w over h rows.
  for (uint64_t k = 3; k < r; ++k) {
    side[2][k] = bandOf(k, w, h);
    side[3][k] = bandOf(w - 1 - k, w, h);
  }
  int inner[4], marked[4];
  bool hasMark[4];
  for (int s = 0; s < 4; ++s) {
    hasMark[s] = false;
    marked[s] = 0;
    const uint64_t n = count[s];
    // Without a jump the innermost line examined stands for the page colour on this side.
    inner[s] = n > 0 ? 10 * side[s][n - 1] : 0;
    for (uint64_t k = 4; k < n; ++k) {
      const int d = static_cast<int>(side[s][k]) - static_cast<int>(side[s][k - 1]);
      if (d >= 3 || d <= -3) {
        *shift[s] = k;
        hasMark[s] = true;
        marked[s] = 10 * side[s][k - 1];
        inner[s] = 10 * side[s][k];
        break;
      }
    }
  }
  OVFreeByteBuffer(&bands);
  // The lightest and the darkest side are left out of the page colour. Inner colours 220, 200, 30,
  // 210 drop 220 and 30 and give (200 + 210) / 2 = 205.
  int hi = 0, lo = 0;
  for (int s = 1; s < 4; ++s) {
    if (inner[s] > inner[hi]) hi = s;
    if (inner[s] < inner[lo]) lo = s;
  }
  int main;
  // Both indexes start at side 0 and move only on a strict difference, so equal indexes mean four
  // equal colours.
  if (hi == lo) {
    main = inner[0];
  } else {
    int sum = 0;
    for (int s = 0; s < 4; ++s)
      if (s != hi && s != lo) sum += inner[s];
    main = static_cast<uint8_t>(sum / 2);
  }
  int markedSum = 0, markedCount = 0;
  for (int s = 0; s < 4; ++s) {
    // A border from 40 levels darker to 30 levels lighter than the page is taken as part of it;
    // with a page colour of 205 that is 165 to 235.
    if (hasMark[s] && marked[s] >= main - 40 && marked[s] <= main + 30) {
      *shift[s] = 0;
      hasMark[s] = false;
    }
    if (hasMark[s]) {
      markedSum += marked[s];
      ++markedCount;
    }
  }
  *MainColor = static_cast<uint8_t>(main);
  *MarkedColor = static_cast<uint8_t>(markedCount ? markedSum / markedCount : main);
  // Cropped pages report no border, while the two colours keep their computed values.
  if (IsCrop == 1)
    for (uint64_t* s : shift) *s = 0;
  PG_LOG(10, "[%s:%d] Top=%d, Down=%d, Left=%d, Right=%d, MainColor=%d, MarkedColor=%d\n",
         static_cast<int>(*ShiftPixelTop), static_cast<int>(*ShiftPixelDown), static_cast<int>(*ShiftPixelLeft),
         static_cast<int>(*ShiftPixelRight), *MainColor, *MarkedColor);
}

// The level outputs are also inputs: they change only by comparison with what they hold, so the
// first call needs top 0, top_highlight 255, LevelBeg 255 and LevelEnd 0, as Decide sets them.
// Mode 0 also looks for uniform rows and the lower border and paints that border white in work.
// Other modes leave work and insert_h alone and rebuild just the table and the histogram with its
// levels.
void Initial(uint8_t* table, uint64_t* nr, uint8_t* work, uint64_t w, uint64_t h, uint8_t* top,
             uint8_t* top_highlight, uint8_t* LevelBeg, uint8_t* LevelEnd, uint8_t* OriTopHigh, uint8_t* OriTop,
             uint64_t* insert_h, int mode) {
  const uint64_t size = w * h;
  const int floor = HighlightFloor();
  // The samples below reach back 15 pixels, so smaller images skip this step.
  if (mode == 0 && size >= 15) {
    const uint8_t last = work[size - 1];
    // Six matching pixels at the end are a cheap test before whole rows are compared. If they
    // differ, insert_h keeps the value it came with.
    if (work[size - 10] == last && work[size - 12] == last && work[size - 13] == last && work[size - 14] == last &&
        work[size - 15] == last) {
      *insert_h = 0;
      for (uint64_t row = h; row-- > 0;) {
        const uint8_t* p = work + row * w;
        bool flat = true;
        for (uint64_t x = 0; x < w && flat; ++x) flat = p[x] == last;
        if (!flat) break;
        ++*insert_h;
      }
    }
    uint64_t st, sd, sl, sr;
    uint8_t mainColor, markedColor;
    CheckEdge(work, h, w, &st, &sd, &sl, &sr, &mainColor, &markedColor);
    if (sd > h) sd = h;
    // Painted 255, the lower border drops out of the histogram, since that bin is cleared below.
    // The borders of the other three sides are not used here.
    memset(work + (h - sd) * w, 255, sd * w);
  }
  memset(nr, 0, 256 * sizeof(uint64_t));
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
  for (uint64_t i = 0; i < size; ++i) ++nr[work[i]];
  nr[0] = 0;
  nr[255] = 0;

  uint64_t g = 0, s = 0;
  for (int i = 0; i < 256; ++i) {
    const uint64_t c = nr[i];
    if (c != 0) {
      // LevelBeg settles on the first filled level. LevelEnd rises only at or above the current
      // top_highlight and stays 0 when nothing is filled there, which the fallback after the scan
      // turns into 255.
      if (*LevelBeg >= i && *top_highlight >= i) *LevelBeg = static_cast<uint8_t>(i);
      if (*LevelEnd <= i && *top_highlight <= i) *LevelEnd = static_cast<uint8_t>(i);
      // A lighter level replaces the main peak when it comes within a sixteenth of it: after 1600,
      // a count of 1501 is enough. Near ties thus go to the lighter level.
      if (c > g - g / 16 && i > *top) {
        *top = *OriTop = static_cast<uint8_t>(i);
        g = c;
      }
    }
    if (i > floor && c > s) {
      *top_highlight = *OriTopHigh = static_cast<uint8_t>(i);
      s = c;
    }
  }
  // The rule above can drift past the true maximum, so a plain maximum is taken from ten levels
  // below top upwards; top = 120 searches 110 to 255.
  if (*top >= 10) {
    uint64_t best = 0;
    for (int i = *top - 10; i < 256; ++i)
      if (nr[i] > best) {
        best = nr[i];
        *top = *OriTop = static_cast<uint8_t>(i);
      }
  }
  if (*LevelBeg == 255) *LevelBeg = 0;
  if (*LevelEnd == 0) *LevelEnd = 255;
  PG_LOG(9, "[%s:%d] LevelBeg=%d,LevelEnd=%d\n", *LevelBeg, *LevelEnd);

  // Bin 0 was cleared, so it is rebuilt from its neighbour: nr[1] = 100 gives (100 + 50) / 2 = 75.
  nr[0] = (nr[1] + (nr[0] != 0 ? nr[0] : nr[1] / 2)) / 2;
  for (int k = 1; k <= 254; ++k) {
    // Empty bins are interpolated before averaging. The pass works in place, so the left neighbour
    // is already smoothed and the right one is not: 40, 0, 80 gives v = 60 and then (60 + 80) / 2
    // = 70. The peaks were chosen before this and do not move.
    const uint64_t v = nr[k] != 0 ? nr[k] : (nr[k - 1] + nr[k + 1]) / 2;
    nr[k] = (v + nr[k + 1]) / 2;
  }
  // The white bin now holds half of bin 254, not a count of pure white pixels. Decide compares it
  // with the main peak.
  if (nr[255] == 0) nr[255] = nr[254] / 2;
  PG_LOG(9, "[%s:%d] top=%d, top_highlight=%d, OriTop=%d, OriTopHigh=%d, insert_h=%d\n", *top, *top_highlight,
         *OriTop, *OriTopHigh, static_cast<int>(*insert_h));
}

// Level 255 is skipped, so what highlight_up has gathered there cannot become a peak. On a tie the
// darker level wins, and an output keeps its old value when its range is empty.
void FindMax(const uint64_t* nr, uint8_t* top, uint8_t* top_highlight) {
  const int floor = HighlightFloor();
  uint64_t best = 0, bestHigh = 0;
  for (int i = 0; i < 255; ++i) {
    if (nr[i] > best) {
      best = nr[i];
      *top = static_cast<uint8_t>(i);
    }
    if (i > floor && nr[i] > bestHigh) {
      bestHigh = nr[i];
      *top_highlight = static_cast<uint8_t>(i);
    }
  }
}

// tmp receives the count up to and including the highlight floor, tmp2 the count of all levels.
// Their ratio is the dark share from which the callers choose the auto_level option.
void ScaleSum(const uint64_t* nr, uint64_t* tmp, uint64_t* tmp2) {
  const int floor = HighlightFloor();
  uint32_t dark = 0, all = 0;
  for (int i = 0; i < 256; ++i) {
    if (i <= floor) dark += static_cast<uint32_t>(nr[i]);
    all += static_cast<uint32_t>(nr[i]);
  }
  *tmp = dark;
  *tmp2 = all;
}

namespace {

bool LineImageOk(const PGLineImage* img) {
  return img != nullptr && img->Data2 != nullptr && (img->bits == 8 || img->bits == 24);
}

// The limits are checked before the sizes are narrowed to int. Data2, width and height are set
// only once the matrix exists, so a failure leaves them unchanged; on success the caller has to
// free the matrix.
bool AllocLines(PGLineImage* out, uint64_t rows, uint64_t cols, uint64_t bpp) {
  uint8_t** m = nullptr;
  if (rows > INT32_MAX || cols * bpp > INT32_MAX) return false;
  if (!OVAllocByteMatrix(static_cast<int>(rows), static_cast<int>(cols * bpp), &m)) return false;
  out->Data2 = m;
  out->width = cols;
  out->height = rows;
  return true;
}

}  // namespace

int Zooming(const PGLineImage* in, PGLineImage* out, uint64_t rowFactor, uint64_t colFactor, int reserve) {
  PG_LOG(9, "[%s:%d] reserve=%d\n", reserve);
  if (in == nullptr || out == nullptr) return -1;
  if (in->bits != 8 && in->bits != 24) {
    PG_LOG(2, "<-[%s:%d] %s out(Mode not Support) \n", "Zooming");
    return -1;
  }
  if (!LineImageOk(in) || rowFactor == 0 || colFactor == 0) return -1;
  const uint64_t bpp = in->bits / 8;
  out->bits = in->bits;
  if (!AllocLines(out, in->height * rowFactor, in->width * colFactor, bpp)) return -1;
  for (uint64_t r = 0; r < out->height; ++r) {
    const uint8_t* src = in->Data2[r / rowFactor];
    uint8_t* dst = out->Data2[r];
    // Integer division repeats the source pixel: with colFactor 3, output columns 0 to 2 read
    // source column 0.
    for (uint64_t c = 0; c < out->width; ++c)
      for (uint64_t b = 0; b < bpp; ++b) dst[c * bpp + b] = src[(c / colFactor) * bpp + b];
  }
  return 0;
}

int Shrinking(const PGLineImage* in, PGLineImage* out, uint64_t rowStep, uint64_t colStep, int reserve) {
  PG_LOG(9, "[%s:%d] reserve=%d\n", reserve);
  if (in == nullptr || out == nullptr) return -1;
  if (in->bits != 8 && in->bits != 24) {
    PG_LOG(2, "<-[%s:%d] %s out(Mode not Support) \n", "Shrinking");
    return -1;
  }
  if (!LineImageOk(in) || rowStep == 0 || colStep == 0) return -1;
  const uint64_t bpp = in->bits / 8;
  // The counts are rounded up, unlike in ShrinkingOri: 10 rows with a step of 4 give rows 0, 4 and
  // 8 here, but only two there. The last sampled row is still inside the image.
  const uint64_t rows = (in->height + rowStep - 1) / rowStep, cols = (in->width + colStep - 1) / colStep;
  out->bits = in->bits;
  if (!AllocLines(out, rows, cols, bpp)) return -1;
  for (uint64_t i = 0; i < rows; ++i) {
    const uint64_t r = i * rowStep;
    for (uint64_t j = 0; j < cols; ++j) {
      const uint64_t c = j * colStep;
      const bool edge = r == 0 || c == 0 || r == in->height - 1 || c == in->width - 1;
      for (uint64_t b = 0; b < bpp; ++b) {
        unsigned v;
        if (edge) {
          v = in->Data2[r][c * bpp + b];
        } else {
          unsigned sum = 0;
          for (uint64_t y = r - 1; y <= r + 1; ++y)
            for (uint64_t x = c - 1; x <= c + 1; ++x) sum += in->Data2[y][x * bpp + b];
          // All nine pixels weigh the same here, whereas ShrinkingOri gives the centre half of the
          // weight.
          v = sum / 9;
        }
        out->Data2[i][j * bpp + b] = static_cast<uint8_t>(v);
      }
    }
  }
  return 0;
}
