/*
 * aochinese.cpp - cutting Chinese characters out of the page and voting
 *                 their orientation from their strokes
 *
 *   AOChineseProc          every contour of a tile: cut, pen width, strokes,
 *                          votes for 0, 90, 180 and 270 degrees
 *   AOChinesePrepare       angle, tables, working gray image, work planes
 *   AOChineseCutCharacter  the character's box turned by the text-line angle
 *                          and its upright patch
 *   AOChinesePenWidth      thirds of the ink and the typical run length
 *   AORenderRotatedPatch   bilinear sampling on a 1/128-pixel grid
 *   AOChineseRelease       the working set
 *   AOLinearTable, AOProductTable
 *
 * All rotation work is fixed point: 1024-scaled sine and cosine for the
 * boxes, 128-scaled linear tables for the sample positions and a 129 x 256
 * product table that replaces the column-weight multiplications.
 *
 * The work planes are sized from the largest patch of the call: a patch
 * with its two further rows and columns, and right of it the end-link
 * window of the extraction (4 p + 5 columns for pen width p). A character
 * beyond what the records hold (sides of 200 or more, runs of 100 or more,
 * patches larger than the linear tables) is passed over.
 */
#include "orientation/aochinese.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "toolkit/matrix.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The first two conversions of each format receive the function name and the source line, so a
// format passed here has to begin with [%s:%d] before its own arguments. __VA_OPT__ drops the
// comma when a call has no further arguments.
#define AO_CH_LOG(level, fmt, ...)                                                                    \
  do {                                                                                                \
    if (nDebugLevel != 0) DebugLogPrintf((level), "", "", fmt, "AOChineseProc", __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// Compares the half perimeter with the geometric mean of the sides, which puts the limit at a side
// ratio of 4 to 1. A 40 x 10 box gives 100 > 100 and stays, while 41 x 10 gives 102 > 101.2 and is
// elongated. A box with just one side of zero is also elongated.
bool Elongated(const AOContour& c) {
  const double w = static_cast<double>(c.maxX) - c.minX, h = static_cast<double>(c.maxY) - c.minY;
  return 2.0 * (w + h) > 5.0 * std::sqrt(w * h);
}

/* Largest pen width a patch of side s can give: runs are at most s long,
 * and the median walk gives up at 99 with the default 30. */
int64_t PenWidthBound(int64_t side) { return std::min<int64_t>(AO_PEN_RUNS - 1, std::max<int64_t>(AO_PEN_DEFAULT, side)); }

/* Patch sides of a contour (W', H'), or false when it is not analysed. */
bool PatchSides(const AOContour& c, int rowOffset, int columnOffset, double lineAngle, int64_t K, int64_t* Wp,
                int64_t* Hp) {
  // An unturned box comes from the stored minima and maxima, but a turned one is built from the
  // outline points, so it needs at least one.
  if (c.count <= 0 && lineAngle != 0.0) return false;
  if (Elongated(c)) return false;
  int64_t top, bottom, left, right;
  // The box bounds are inclusive, so the 3 added below is one for the pixel count and one margin
  // pixel on each side. A box from 10 to 29 covers 20 pixels and gives a side of 22.
  if (!AOChineseTurnedBox(&c, rowOffset, columnOffset, lineAngle, &top, &bottom, &left, &right)) return false;
  *Wp = right - left + 3;
  *Hp = bottom - top + 3;
  // K is the length of the sine and cosine tables that the renderer indexes by patch row and
  // column, so a longer side would read past them.
  return *Wp <= K && *Hp <= K && *Wp + 2 < AO_CHINESE_MAX_SIDE && *Hp + 2 < AO_CHINESE_MAX_SIDE;
}

}  // namespace

// Angles from 270 upward drop by 270, so 275 becomes 5; smaller angles pass unchanged. Callers
// still test the unreduced angle for zero, so 270 reduces to 0 but takes the turned path.
double AOChineseReducedAngle(double lineAngle) { return lineAngle >= 270.0 ? lineAngle - 270.0 : lineAngle; }

// Gives the inclusive box of the contour in page coordinates, or in the turned frame when the
// angle is not zero. The outputs are written on success only. AOChinesePrepare and
// AOChineseCutCharacter both rely on this result, so the planes are sized from the same boxes that
// are cut later.
bool AOChineseTurnedBox(const AOContour* contour, int rowOffset, int columnOffset, double lineAngle, int64_t* top,
                        int64_t* bottom, int64_t* left, int64_t* right) {
  if (contour == nullptr) return false;
  if (lineAngle == 0.0) {
    *top = static_cast<int64_t>(contour->minY) + rowOffset;
    *bottom = static_cast<int64_t>(contour->maxY) + rowOffset;
    *left = static_cast<int64_t>(contour->minX) + columnOffset;
    *right = static_cast<int64_t>(contour->maxX) + columnOffset;
    return true;
  }
  if (contour->points == nullptr || contour->count <= 0) return false;
  const double rad = AOChineseReducedAngle(lineAngle) * kRadiansPerDegree;
  const int64_t c = static_cast<int64_t>(std::cos(rad) * 1024.0), s = static_cast<int64_t>(std::sin(rad) * 1024.0);
  int64_t minR = INT64_MAX, maxR = INT64_MIN, minC = INT64_MAX, maxC = INT64_MIN;
  for (int i = 0; i < contour->count; ++i) {
    const int64_t X = static_cast<int64_t>(contour->points[i].iX) + columnOffset;
    const int64_t Y = static_cast<int64_t>(contour->points[i].iY) + rowOffset;
    // r is the row and q the column of the point in the turned frame, both scaled by 1024.
    // AOChineseCutCharacter applies the inverse of this rotation to find the patch origin, so the
    // signs in both places must change together. The shift by 10 after the loop rounds towards
    // minus infinity, also for negative coordinates.
    const int64_t r = s * X + c * Y, q = c * X - s * Y;
    minR = std::min(minR, r);
    maxR = std::max(maxR, r);
    minC = std::min(minC, q);
    maxC = std::max(maxC, q);
  }
  *top = minR >> 10;
  *bottom = maxR >> 10;
  *left = minC >> 10;
  *right = maxC >> 10;
  return true;
}

void AOLinearTable(int64_t* table, int64_t count, int64_t step) {
  if (table == nullptr) return;
  for (int64_t k = 0; k < count; ++k) table[k] = k * step;
}

void AOProductTable(int64_t** rowsOfTable, int count, int n) {
  if (rowsOfTable == nullptr) return;
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < n; ++j) rowsOfTable[i][j] = static_cast<int64_t>(i) * j;
}

// Frees what AOChinesePrepare allocated and clears each pointer, so a second call finds nothing to
// free. It also works on a partly prepared set, because the preparation zeroes the structure
// before its first allocation.
void AOChineseRelease(AOChineseWork* work) {
  if (work == nullptr) return;
  if (work->grayCopy != nullptr) {
    uint8_t* p = reinterpret_cast<uint8_t*>(work->grayCopy);
    OVFreeByteBuffer(&p);
    work->grayCopy = nullptr;
  }
  // gray is either an alias of grayCopy or the caller's own image, so it is cleared but never
  // freed.
  work->gray = nullptr;
  if (work->work != nullptr) OVFreeByteBuffer(&work->work);
  work->work = nullptr;
  if (work->linear != nullptr) OVFreeLongBuffer(&work->linear);
  work->linear = nullptr;
  if (work->product != nullptr) OVFreeLongMatrix(&work->product);
  work->product = nullptr;
}

// Returns 0 with the set ready, or an AO_CHINESE_NO_ code for the allocation or conversion that
// failed. For pixel kinds other than AO_PIXEL_BW and AO_PIXEL_RGB the image is not copied, so it
// must outlive the working set.
int AOChinesePrepare(AOChineseWork* work, const char* image, int rowOffset, int columnOffset,
                     const AOContourList* contours, int width, int height, int bytesPerLine, double lineAngle,
                     int pixelKind) {
  std::memset(work, 0, sizeof *work);
  work->rowOffset = rowOffset;
  work->columnOffset = columnOffset;
  work->lineAngle = lineAngle;
  work->angle = AOChineseReducedAngle(lineAngle);
  const double rad = work->angle * kRadiansPerDegree;
  // Steps of the sample position in 1/128 pixel, cut to whole numbers: 5 degrees gives 11 for the
  // sine and 127 for the cosine.
  const int64_t s128 = std::llabs(static_cast<int64_t>(std::sin(rad) * 128.0));
  const int64_t c128 = std::llabs(static_cast<int64_t>(std::cos(rad) * 128.0));

  /* Extents of the union of the boxes, in page coordinates. */
  int64_t minC = width, minR = height, maxC = 0, maxR = 0;
  const int n = contours->items != nullptr ? contours->count : 0;
  for (int i = 0; i < n; ++i) {
    const AOContour& c = contours->items[i];
    minC = std::min<int64_t>(minC, static_cast<int64_t>(c.minX) + columnOffset);
    maxC = std::max<int64_t>(maxC, static_cast<int64_t>(c.maxX) + columnOffset);
    minR = std::min<int64_t>(minR, static_cast<int64_t>(c.minY) + rowOffset);
    maxR = std::max<int64_t>(maxR, static_cast<int64_t>(c.maxY) + rowOffset);
  }
  // Without contours the start values leave the maxima below the minima; the clamp turns that into
  // an extent of 0, so R is 0 and K is 1.
  const int64_t Ec = std::max<int64_t>(0, maxC - minC), Er = std::max<int64_t>(0, maxR - minR);
  // Half as much again covers the turning: a box turned by any angle is at most about 1.42 times
  // as wide or high as its longer side.
  const int64_t R = std::max(Ec + (Ec >> 1), Er + (Er >> 1));
  const int64_t K = R + 1;

  /* Planes from the largest patch that will be analysed, with its two
   * further rows and columns and the end-link window beside it. */
  int64_t side = 0;
  for (int i = 0; i < n; ++i) {
    int64_t Wp, Hp;
    if (PatchSides(contours->items[i], rowOffset, columnOffset, lineAngle, K, &Wp, &Hp))
      side = std::max({side, Wp, Hp});
  }
  // Room for the patch, its two further columns and the window at the largest pen width the side
  // allows. A side of 60 gives 60 + 2 + 240 + 5 = 307.
  const int64_t D = side + 2 + 4 * PenWidthBound(side) + 5;

  const int64_t rows = height;
  // One buffer holds three tables in a row: K sine steps, K cosine steps and rows + 1 row offsets.
  // With K = R + 1 this adds up to rows + 3 + 2 R.
  const int64_t linearCount = rows + 3 + 2 * R;
  if (linearCount > INT_MAX || !OVAllocLongBuffer(static_cast<int>(linearCount), &work->linear)) {
    work->linear = nullptr;
    return AO_CHINESE_NO_LINEAR;
  }
  if (!OVAllocLongMatrix(129, 256, &work->product)) {
    work->product = nullptr;
    AOChineseRelease(work);
    return AO_CHINESE_NO_PRODUCT;
  }
  uint64_t outW = 0, outH = 0;
  if (pixelKind == AO_PIXEL_BW) {
    if (!OVSubsample1BitToMask(reinterpret_cast<const uint8_t*>(image), &work->grayCopy, width, height, bytesPerLine,
                               &outW, &outH, 1)) {
      work->grayCopy = nullptr;
      AOChineseRelease(work);
      return AO_CHINESE_NO_MASK;
    }
    work->rowLength = static_cast<int64_t>(outW);
  } else if (pixelKind == AO_PIXEL_RGB) {
    if (!OVSubsampleRGBToGray(reinterpret_cast<const uint8_t*>(image), &work->grayCopy, width, height, &outW, &outH,
                              1)) {
      work->grayCopy = nullptr;
      AOChineseRelease(work);
      return AO_CHINESE_NO_GRAY;
    }
    work->rowLength = static_cast<int64_t>(outW);
  } else {
    // The image is read in place with rows of exactly width bytes; bytesPerLine plays no part for
    // this pixel kind.
    work->rowLength = width;
  }
  work->gray = work->grayCopy != nullptr ? reinterpret_cast<const uint8_t*>(work->grayCopy)
                                         : reinterpret_cast<const uint8_t*>(image);
  work->rows = rows;
  const int64_t bytes = 12 * D * D;
  if (bytes > INT_MAX || !OVAllocByteBuffer(static_cast<int>(bytes), &work->work)) {
    work->work = nullptr;
    AOChineseRelease(work);
    return AO_CHINESE_NO_WORK;
  }
  std::memset(work->work, 255, static_cast<size_t>(bytes));
  work->R = static_cast<int32_t>(R);
  work->K = static_cast<int32_t>(K);
  work->D = static_cast<int32_t>(D);
  AOLinearTable(work->linear, K, s128);
  AOLinearTable(work->linear + K, K, c128);
  AOLinearTable(work->linear + 2 * K, rows + 1, work->rowLength);
  AOProductTable(work->product, 129, 256);
  return 0;
}

// Walks the upright patch and looks up each cell's place on the page, so no cell of the patch is
// left unset. Rows of the output are D bytes apart, and the patch sides must not exceed K.
void AORenderRotatedPatch(const AOChineseWork* work, const AOChinesePatch* patch, char* plane) {
  const int64_t K = work->K;
  const int64_t* sinT = work->linear;
  const int64_t* cosT = work->linear + K;
  const int64_t* rowT = work->linear + 2 * K;
  int64_t* const* P = work->product;
  const uint8_t* g = work->gray;
  const int64_t rows = work->rows, rowLength = work->rowLength, D = work->D;
  uint8_t* out = reinterpret_cast<uint8_t*>(plane);
  for (int i = 0; i < patch->height; ++i) {
    for (int j = 0; j < patch->width; ++j) {
      // This is the inverse of the rotation in AOChineseTurnedBox, as an offset from the patch
      // origin in 1/128 pixel.
      const int64_t oy = cosT[i] - sinT[j], ox = cosT[j] + sinT[i];
      const int64_t Y = patch->y0 + (oy >> 7), X = patch->x0 + (ox >> 7);
      // The shift rounds down, so the fraction stays within 0..127 for negative offsets too: -300
      // gives pixel -3 and fraction 84.
      const int64_t fy = oy - ((oy >> 7) << 7), fx = ox - ((ox >> 7) << 7);
      uint8_t cell;
      // The interpolation reads the next column and the next row as well, so the last ones of the
      // image count as outside.
      if (Y >= rows - 1 || X >= rowLength - 1 || Y < 0 || X < 0) {
        cell = AO_CELL_OUTSIDE;
      } else {
        const int64_t p = rowT[Y] + X;
        // The weights 128 - fx and fx run from 0 to 128, hence the 129 rows of the product table.
        // Values 200 and 100 with fx = 32 give 19200 + 3200 = 22400.
        const int64_t upper = P[128 - fx][g[p]] + P[fx][g[p + 1]];
        const int64_t lower = P[128 - fx][g[p + rowLength]] + P[fx][g[p + rowLength + 1]];
        // Both weight pairs add up to 128, so the sum carries a factor of 16384, removed by the
        // shift. With fy = 0 the 22400 above becomes 175.
        const int64_t value = (upper * (128 - fy) + lower * fy) >> 14;
        cell = value >= patch->threshold ? AO_CELL_PAPER : AO_CELL_INK;
      }
      out[i * D + j] = cell;
    }
  }
}

// Returns 1 with the patch in the first work plane and its origin, sides and threshold in *patch,
// or 0 when the character is passed over. Each call overwrites the plane of the one before.
int AOChineseCutCharacter(AOChineseWork* work, const AOContour* contour, AOChinesePatch* patch) {
  if (work == nullptr || contour == nullptr || patch == nullptr) return 0;
  int64_t Wp, Hp;
  if (!PatchSides(*contour, work->rowOffset, work->columnOffset, work->lineAngle, work->K, &Wp, &Hp)) return 0;
  if (Wp + 2 + 4 * PenWidthBound(std::max(Wp, Hp)) + 5 > work->D) return 0;
  int64_t top, bottom, left, right;
  AOChineseTurnedBox(contour, work->rowOffset, work->columnOffset, work->lineAngle, &top, &bottom, &left, &right);
  int32_t threshold = 128;
  if (work->lineAngle != 0.0) {
    /* The lightest pixel of the outline sets the threshold; only points on
     * the working image are read. */
    int maxGray = -1;
    for (int i = 0; i < contour->count; ++i) {
      const int64_t X = static_cast<int64_t>(contour->points[i].iX) + work->columnOffset;
      const int64_t Y = static_cast<int64_t>(contour->points[i].iY) + work->rowOffset;
      if (X < 0 || Y < 0 || X >= work->rowLength || Y >= work->rows) continue;
      maxGray = std::max<int>(maxGray, work->gray[Y * work->rowLength + X]);
    }
    if (maxGray < 0) return 0;
    // A quarter of the lightest value plus 96, so the threshold stays within 96..159: 255 gives
    // 159 and 1 gives 96. An outline that is black throughout falls back to 128.
    threshold = maxGray > 0 ? (maxGray + 384) >> 2 : 128;
  }
  const double rad = work->angle * kRadiansPerDegree;
  const int64_t c = static_cast<int64_t>(std::cos(rad) * 1024.0), s = static_cast<int64_t>(std::sin(rad) * 1024.0);
  if (work->lineAngle == 0.0) {
    patch->x0 = left - 1;
    patch->y0 = top - 1;
  } else {
    // Turns the corner one pixel above and left of the box back into page coordinates, where the
    // renderer adds its offsets.
    patch->x0 = (c * (left - 1) + s * (top - 1)) >> 10;
    patch->y0 = (c * (top - 1) - s * (left - 1)) >> 10;
  }
  patch->width = static_cast<int32_t>(Wp);
  patch->height = static_cast<int32_t>(Hp);
  patch->threshold = threshold;
  char* plane = reinterpret_cast<char*>(work->work);
  AORenderRotatedPatch(work, patch, plane);
  /* The two further columns and rows the analysis reads are paper, whatever
   * an earlier character left there. */
  const int64_t D = work->D;
  for (int64_t r = 0; r < Hp + 2; ++r) {
    // Rows of the patch get only the two columns to its right; the two rows below are filled from
    // column 0.
    for (int64_t x = (r < Hp ? Wp : 0); x < Wp + 2; ++x) work->work[r * D + x] = AO_CELL_PAPER;
  }
  return 1;
}

// Returns -1 for bad arguments or a run too long for the tables. A patch without ink is no error
// and gives AO_PEN_DEFAULT. The marks in *word are set as a side effect.
int AOChinesePenWidth(const char* patch, int width, int height, int stride, AOWord* word) {
  if (patch == nullptr || word == nullptr || width <= 0 || height <= 0 || width > 256 || height > 256 ||
      stride < width)
    return -1;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(patch);
  int32_t rowInk[256] = {0}, colInk[256] = {0}, hRun[AO_PEN_RUNS] = {0}, vRun[AO_PEN_RUNS] = {0};
  int64_t total = 0, hCount = 0, vCount = 0;
  for (int r = 0; r < height; ++r) {
    int run = 0;
    // The loop goes one step past the edge, where ink is false, so that a run touching the border
    // is closed and counted.
    for (int c = 0; c <= width; ++c) {
      const bool ink = c < width && p[static_cast<int64_t>(r) * stride + c] == AO_CELL_INK;
      if (ink) {
        ++rowInk[r];
        ++total;
        ++run;
      } else if (run > 0) {
        if (run >= AO_PEN_RUNS) return -1;
        ++hRun[run];
        ++hCount;
        run = 0;
      }
    }
  }
  for (int c = 0; c < width; ++c) {
    int run = 0;
    for (int r = 0; r <= height; ++r) {
      const bool ink = r < height && p[static_cast<int64_t>(r) * stride + c] == AO_CELL_INK;
      if (ink) {
        ++colInk[c];
        ++run;
      } else if (run > 0) {
        if (run >= AO_PEN_RUNS) return -1;
        ++vRun[run];
        ++vCount;
        run = 0;
      }
    }
  }
  const int64_t third = total / 3;
  int64_t colSum = 0, rowSum = 0;
  int colMarks = 0, rowMarks = 0;
  word->rowMarks[0] = word->rowMarks[1] = 0;
  word->colMarks[0] = word->colMarks[1] = 0;
  for (int k = 0; k < 256 && (colMarks < 2 || rowMarks < 2); ++k) {
    colSum += colInk[k];
    rowSum += rowInk[k];
    if (colSum >= third && colMarks < 2) {
      word->colMarks[colMarks++] = k;
      // Keeping the surplus makes the second mark fall at two thirds of the whole. Column counts
      // 20, 20, 20, 20, 10 have a third of 30: column 1 reaches 40 and leaves 10, then column 2
      // reaches 30, so the marks are 1 and 2. With fewer than three ink pixels the third is 0 and
      // the marks are 0 and 1.
      colSum -= third;
    }
    if (rowSum >= third && rowMarks < 2) {
      word->rowMarks[rowMarks++] = k;
      rowSum -= third;
    }
  }
  // With no run or a single one the half is 0, the walk below never starts for that direction and
  // its median stays at the default.
  const int64_t halfH = hCount >> 1, halfV = vCount >> 1;
  int hMed = AO_PEN_DEFAULT, vMed = AO_PEN_DEFAULT;
  int64_t sumH = 0, sumV = 0;
  for (int d = 0; d < AO_PEN_RUNS; ++d) {
    if (sumH < halfH) {
      sumH += hRun[d];
      // The median is the first length at which the count reaches half. For nine runs, three of
      // length 2 and four of length 3, the half is 4 and the sum goes from 3 to 7 at length 3.
      if (sumH >= halfH) hMed = d;
    }
    if (sumV < halfV) {
      sumV += vRun[d];
      if (sumV >= halfV) vMed = d;
    }
    if (sumH > halfH && sumV > halfV) break;
  }
  // Close medians give the larger one, so 3 and 6 yield 6. Otherwise the smaller wins, so 5 and 12
  // yield 5, and a default left by a direction with too few runs cannot displace a clearly smaller
  // measured width.
  return std::abs(hMed - vMed) <= 4 ? std::max(hMed, vMed) : std::min(hMed, vMed);
}

// Adds to votes without clearing it, so the caller sets the start values and may collect several
// tiles. The array is indexed by degrees and needs at least 271 entries. The return value is
// -4003, a preparation code, or the result of the last StrokeProc call, 0 if there was none.
int32_t AOChineseProc(const char* image, int rowOffset, int columnOffset, void* reservedPointer,
                      const AOContourList* contours, int width, int height, int bytesPerLine, double lineAngle,
                      int pixelKind, int reservedInt, int32_t* votes) {
  (void)reservedPointer;
  (void)reservedInt;
  AO_CH_LOG(2, "[%s:%d] In\n");
  if (image == nullptr || contours == nullptr || votes == nullptr || width <= 0 || height <= 0 ||
      (pixelKind == AO_PIXEL_BW && bytesPerLine < (static_cast<int64_t>(width) + 7) / 8) ||
      (contours->count > 0 && contours->items == nullptr) || !std::isfinite(lineAngle)) {
    AO_CH_LOG(2, "[%s:%d] Error! Wrong parameter.\n");
    return -4003;
  }
  AOChineseWork work;
  const int prepared = AOChinesePrepare(&work, image, rowOffset, columnOffset, contours, width, height, bytesPerLine,
                                        lineAngle, pixelKind);
  if (prepared != 0) {
    AOChineseRelease(&work);
    AO_CH_LOG(2, "[%s:%d] Out (%d)\n", prepared);
    return prepared;
  }
  auto word = std::make_unique<AOWord>();
  int32_t result = 0;
  const int64_t D = work.D;
  char* plane0 = reinterpret_cast<char*>(work.work);
  char* plane1 = plane0 + D * D;
  char* plane2 = plane0 + 2 * D * D;
  // Maps the four StrokeProc results to degrees; index 1 counts for 270 and index 3 for 90.
  const int bins[4] = {0, 270, 180, 90};
  bool stop = false;
  for (int i = 0; i < contours->count && !stop; ++i) {
    AOChinesePatch patch;
    if (!AOChineseCutCharacter(&work, &contours->items[i], &patch)) continue;
    AO_CH_LOG(2, "[%s:%d] #num %d \n", i);
    // Has to come before AOChinesePenWidth, which writes its marks into the same record that
    // StrokeProc then receives.
    InitialAOWord(word.get());
    const int pen = AOChinesePenWidth(plane0, patch.width, patch.height, work.work != nullptr ? work.D : 0, word.get());
    if (pen < 0) continue;
    int32_t res[4] = {0, 0, 0, 0};
    const int32_t r = StrokeProc(plane0, plane1, plane2, patch.width, patch.height, work.D, pen, patch.width + 2,
                                 patch.height + 2, work.D, word.get(), res, i);
    // Kept even when it is zero or negative, so a later character replaces the result of an
    // earlier one.
    result = r;
    if (r <= 0) continue;
    for (int k = 0; k < 4; ++k) {
      votes[bins[k]] += res[k];
      // The first direction to pass the limit ends the whole tile; the remaining results of this
      // character are not added.
      if (votes[bins[k]] > AO_CHINESE_STOP_VOTES) {
        stop = true;
        break;
      }
    }
  }
  for (int b : {0, 90, 180, 270}) AO_CH_LOG(2, "[%s:%d] WideAngleArr[%d]=%d \n", b, votes[b]);
  AOChineseRelease(&work);
  AO_CH_LOG(2, "[%s:%d] Out\n");
  return result;
}
