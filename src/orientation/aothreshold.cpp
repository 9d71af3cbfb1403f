/*
 * aothreshold.cpp - tile threshold and binary map of the orientation engine
 *
 *   AOP_TileThreshold     sampled histogram and text threshold pair of a tile
 *   AOP_SmoothHistogram   ten rounds of a doubled 1-2-1 filter
 *   AOP_FindPeaks         peaks and valleys (plateaus at their middle)
 *   AOP_PeakExtent        feet of the ground peak
 *   AOP_BinaryMap         the tile drawn into the 600 x 600 map
 *
 * A gray level g is text when low < g < high. The iterative threshold starts
 * at 128, or at the tile's mean level when hardly a sample lies on one
 * side of 128 (faint text on light paper, faint bright text on dark ground);
 * such a tile whose text forms only the flank of the ground peak is split
 * on that flank, on the ink's side of the peak, rather than given up (light
 * strokes on dark paper on the mirror image of the tile). Gray and colour
 * rows are read packed (width x bytes per pixel); only 1-bit rows use the
 * given stride.
 */
#include <cstring>

#include "orientation/aoengine.h"

namespace {

/* The binary map refuses a tile with this many text samples or fewer. */
constexpr int64_t kFewSamples = 9;

int BytesPerPixel(int code) {
  switch (code) {
    case AO_PIXEL_GRAY: return 1;
    case AO_PIXEL_RGB: return 3;
    case AO_PIXEL_RGBX:
    case AO_PIXEL_XRGB: return 4;
    default: return 0;
  }
}

/* Gray of the pixel at (x, y) of a gray or colour image. */
inline int GrayAt(const uint8_t* image, int code, uint64_t stride, int x, int y) {
  const uint8_t* p = image + static_cast<uint64_t>(y) * stride;
  switch (code) {
    case AO_PIXEL_GRAY: return p[x];
    case AO_PIXEL_RGB: p += static_cast<uint64_t>(x) * 3; break;
    case AO_PIXEL_RGBX: p += static_cast<uint64_t>(x) * 4; break;
    default: p += static_cast<uint64_t>(x) * 4 + 1; break;
  }
  return (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
}

inline bool BitSet(const uint8_t* image, uint64_t stride, int x, int y) {
  return (image[static_cast<uint64_t>(y) * stride + (static_cast<uint64_t>(x) >> 3)] & (0x80u >> (x & 7))) != 0;
}

struct Clip {
  int left, top, right, bottom;
};

Clip ClipToPage(int width, int height, int left, int top, int right, int bottom) {
  Clip c;
  c.left = left > 0 ? left : 0;
  c.top = top > 0 ? top : 0;
  c.right = right < width - 1 ? right : width - 1;
  c.bottom = bottom < height - 1 ? bottom : height - 1;
  return c;
}

uint64_t Stride(int code, int width, int bytesPerRow) {
  if (code == AO_PIXEL_BW) return static_cast<uint64_t>(bytesPerRow > 0 ? bytesPerRow : 0);
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(BytesPerPixel(code));
}

/* Mean gray level of h over [from, to) by integer division, 0 without mass. */
int64_t MeanLevel(const int32_t* h, int from, int to) {
  int64_t mass = 0, sum = 0;
  for (int i = from; i < to; ++i) {
    mass += h[i];
    sum += static_cast<int64_t>(i) * h[i];
  }
  return mass == 0 ? 0 : sum / mass;
}

/* The iterative mean threshold of a smoothed histogram from `start`, ten
 * rounds; *lowMass is the mass below the level the last round started
 * from. */
int64_t IterativeLevel(const int32_t* h, int64_t start, int64_t* lowMass) {
  int64_t t = start;
  for (int round = 0; round < 10; ++round) {
    *lowMass = 0;
    for (int i = 0; i < t && i < 256; ++i) *lowMass += h[i];
    const int64_t m1 = MeanLevel(h, 0, static_cast<int>(t < 256 ? t : 256));
    const int64_t m2 = t > 255 ? 0 : MeanLevel(h, static_cast<int>(t), 256);
    t = (m1 + m2) >> 1;
  }
  return t;
}

/* Where a one-sided tile of light paper is split on the flank of its peak
 * (text below the level), or -1. raw: the sampled histogram; h: its
 * smoothed copy.
 *
 * Thin faint strokes (30 to 60 levels below the paper, blurred and
 * JPEG-coded) have no mode of their own: their levels form the flank of
 * the paper's peak, the peak's extent reaches down the whole flank, and
 * its foot leaves too few samples for the map, so the tile would be given
 * up as blank. When the iterative mean (started at the tile's mean) lies
 * on that flank, below half the peak's height, the tile is split there.
 * Only the ink's side of the peak is a flank of ink: blank paper whose
 * grain tails off towards white has its mean there, and a split on that
 * side would draw the paper itself as strokes. */
int FlankSplit(const int32_t* raw, const int32_t* h) {
  int32_t peaks[256], valleys[256];
  int np = 0, nv = 0, P = -1;
  AOP_FindPeaks(h, peaks, &np, valleys, &nv, &P);
  if (P < 0) return -1;
  int64_t lowMass = 0;
  const int64_t t = IterativeLevel(h, MeanLevel(h, 0, 256), &lowMass);
  int L = 0, R = 0;
  AOP_PeakExtent(h, valleys, nv, P, &L, &R);
  if (!(t < P && L < t && h[t] < (h[P] >> 1))) return -1;
  int64_t footText = 0;
  for (int g = 0; g < L; ++g) footText += raw[g];
  return footText <= kFewSamples ? static_cast<int>(t) : -1;
}

}  // namespace

void AOP_SmoothHistogram(int32_t* h) {
  if (h == nullptr) return;
  int32_t e[256];
  auto filter = [](const int32_t* in, int32_t* out) {
    out[0] = (2 * in[0] + in[1]) / 3;
    out[255] = (2 * in[255] + in[254]) / 3;
    for (int i = 1; i < 255; ++i) out[i] = (in[i - 1] + 2 * in[i] + in[i + 1]) >> 2;
  };
  for (int round = 0; round < 10; ++round) {
    filter(h, e);
    filter(e, h);
  }
}

void AOP_FindPeaks(const int32_t* h, int32_t* peaks, int* peakCount, int32_t* valleys, int* valleyCount,
                   int* highest) {
  enum { kNone, kRising, kFalling };
  int state = kNone, last = 0, np = 0, nv = 0, top = -1;
  int32_t best = 0;
  auto addPeak = [&](int at) {
    if (peaks) peaks[np] = at;
    ++np;
    if (h[at] > best) {
      best = h[at];
      top = at;
    }
  };
  auto addValley = [&](int at) {
    if (valleys) valleys[nv] = at;
    ++nv;
  };
  for (int i = 1; i < 255; ++i) {
    if (h[i - 1] < h[i]) {
      if (state != kRising) {
        addValley((last + i - 1) >> 1);
        state = kRising;
      }
      last = i;
    } else if (h[i - 1] > h[i]) {
      if (state != kFalling) {
        addPeak((last + i - 1) >> 1);
        state = kFalling;
      }
      last = i;
    }
  }
  if (state != kFalling && h[254] <= h[255]) addPeak((last + 255) >> 1);
  if (state != kRising && h[254] >= h[255]) addValley((last + 255) >> 1);
  if (peakCount) *peakCount = np;
  if (valleyCount) *valleyCount = nv;
  if (highest) *highest = top;
}

void AOP_PeakExtent(const int32_t* h, const int32_t* valleys, int valleyCount, int peak, int* pLeft, int* pRight) {
  if (peak < 0 || peak > 255) {
    *pLeft = 0;
    *pRight = 0;
    return;
  }
  const int32_t half = h[peak] >> 1;
  int L = 0, R = 255;
  if (peak >= 2) {
    for (int j = peak; j >= 2; --j) {
      if (h[j - 1] == 0) {
        L = j - 1;
        break;
      }
      if (h[j - 1] > h[j]) {
        L = j;
        break;
      }
      if (h[j] < half && h[j - 1] == h[j] && h[j - 2] >= h[j - 1]) {
        L = j;
        break;
      }
    }
  }
  if (peak <= 253) {
    for (int j = peak + 1; j <= 254; ++j) {
      if (h[j] == 0) {
        R = j;
        break;
      }
      if (h[j] > h[j - 1]) {
        R = j - 1;
        break;
      }
      if (h[j - 1] < half && h[j] == h[j - 1] && h[j + 1] >= h[j]) {
        R = j - 1;
        break;
      }
    }
  }
  int VL = 0, VR = 255;
  for (int k = 0; k < valleyCount; ++k) {
    if (valleys[k] < peak) VL = valleys[k];
    if (valleys[k] > peak) {
      VR = valleys[k];
      break;
    }
  }
  if (h[L] != 0) L = (L + VL) >> 1;
  if (h[R] != 0) R = (R + VR) >> 1;
  *pLeft = L;
  *pRight = R;
}

int AOP_TileThreshold(const uint8_t* image, int width, int height, int xRes, int pixelCode, int bytesPerRow,
                      int scale, int left, int top, int right, int bottom, int32_t* histogram, int32_t* pLow,
                      int32_t* pHigh) {
  (void)xRes;
  if (pixelCode != AO_PIXEL_BW && BytesPerPixel(pixelCode) == 0) return -1;
  if (image == nullptr || histogram == nullptr || pLow == nullptr || pHigh == nullptr || scale < 1 || width < 1 ||
      height < 1)
    return -1;
  const Clip c = ClipToPage(width, height, left, top, right, bottom);
  const uint64_t stride = Stride(pixelCode, width, bytesPerRow);
  if (pixelCode == AO_PIXEL_BW) {
    for (int64_t y = c.top; y <= c.bottom; y += scale)
      for (int64_t x = c.left; x <= c.right; x += scale)
        ++histogram[BitSet(image, stride, static_cast<int>(x), static_cast<int>(y)) ? 255 : 0];
    if (histogram[0] > histogram[255]) {
      *pLow = 128;
      *pHigh = 256;
    } else {
      *pLow = -1;
      *pHigh = 128;
    }
    return 0;
  }
  const int64_t step = 3 * static_cast<int64_t>(scale);
  for (int64_t y = c.top; y < static_cast<int64_t>(c.bottom) + 1; y += step)
    for (int64_t x = c.left; x < static_cast<int64_t>(c.right) + 1; x += step)
      ++histogram[GrayAt(image, pixelCode, stride, static_cast<int>(x), static_cast<int>(y))];

  int32_t h[256];
  memcpy(h, histogram, sizeof h);
  AOP_SmoothHistogram(h);
  int32_t peaks[256], valleys[256];
  int np = 0, nv = 0, P = -1;
  AOP_FindPeaks(h, peaks, &np, valleys, &nv, &P);

  int64_t total = 0, samples = 0, below128 = 0;
  for (int i = 0; i < 256; ++i) {
    total += h[i];
    samples += histogram[i];
    if (i < 128) below128 += histogram[i];
  }
  /* The mean of an empty class counts as 0, which drags t down to half the
   * other class's mean: a tile of faint text (hardly a sample darker than
   * 128) then gets a threshold below all its ink and is refused as blank
   * (too few text samples for the map), and bright text on a dark tile
   * likewise. Such a tile starts from its mean level, which splits it into
   * two classes; every other tile starts at 128. */
  const bool oneSided = below128 <= kFewSamples || samples - below128 <= kFewSamples;
  int64_t lowMass = 0;
  int64_t t = IterativeLevel(h, oneSided ? MeanLevel(h, 0, 256) : 128, &lowMass);
  int L = 0, R = 0;
  AOP_PeakExtent(h, valleys, nv, P, &L, &R);
  /* The mean start serves ink. On paper without ink whose grain tails off
   * the other way (towards white on light paper) it can end beyond the far
   * foot of the peak, and the whole peak would count as text; such a tile
   * starts at 128 as any other. */
  const bool darkPaper = oneSided && samples - below128 <= kFewSamples;
  if (oneSided && P >= 0 && (darkPaper ? t <= L : t >= R)) t = IterativeLevel(h, 128, &lowMass);
  const bool dark = static_cast<double>(lowMass) > 0.9 * static_cast<double>(total);
  /* A one-sided tile of faint text whose strokes form only the flank of the
   * paper's peak is split on that flank (FlankSplit). Dark paper (hardly a
   * sample above 128) with light strokes is the same tile mirrored, and is
   * split on its mirror image, so that it is drawn as its light-paper twin
   * is: the mean-dark test below measures the mass under the threshold,
   * which on a flank of dark paper holds far less than nine tenths of the
   * tile, and the rounding of the iterative mean is not symmetric, so the
   * light strokes would be given up. */
  if (oneSided) {
    int split = -1;
    if (!darkPaper) {
      split = FlankSplit(histogram, h);
    } else {
      int32_t mirroredRaw[256], mirrored[256];
      for (int g = 0; g < 256; ++g) {
        mirroredRaw[g] = histogram[255 - g];
        mirrored[g] = h[255 - g];
      }
      split = FlankSplit(mirroredRaw, mirrored);
    }
    if (split >= 0) {
      *pLow = darkPaper ? 255 - split : -1;
      *pHigh = darkPaper ? 256 : split;
      return 0;
    }
  }
  if (t <= L || t >= R) {
    if (dark) {
      *pLow = static_cast<int32_t>(t);
      *pHigh = 256;
    } else {
      *pLow = -1;
      *pHigh = static_cast<int32_t>(t);
    }
  } else if (dark) {
    *pLow = R;
    *pHigh = 256;
  } else {
    *pLow = -1;
    *pHigh = L;
  }
  return 0;
}

int AOP_BinaryMap(const uint8_t* image, int width, int height, int pixelCode, int bytesPerRow, int scale, int left,
                  int top, int right, int bottom, uint8_t* map, int low, int high, const int32_t* histogram,
                  int polarity) {
  if (map == nullptr || histogram == nullptr) return AO_BINARYMAP_REFUSED;
  int64_t text = 0, ground = 0;
  for (int g = 0; g < 256; ++g) {
    const bool inside = low < g && g < high;
    if (inside == (polarity == 0))
      text += histogram[g];
    else
      ground += histogram[g];
  }
  if (text <= 9 || ground <= 9) return AO_BINARYMAP_REFUSED;
  if (image == nullptr || scale < 1 || width < 1 || height < 1 ||
      (pixelCode != AO_PIXEL_BW && BytesPerPixel(pixelCode) == 0))
    return AO_BINARYMAP_REFUSED;

  const uint8_t fill = polarity == 0 ? 0 : 255, mark = polarity == 0 ? 255 : 0;
  memset(map, fill, AO_MAP_CELLS);
  const Clip c = ClipToPage(width, height, left, top, right, bottom);
  const uint64_t stride = Stride(pixelCode, width, bytesPerRow);
  int64_t cols = (static_cast<int64_t>(c.right) - c.left + 1) / scale;
  int64_t rows = (static_cast<int64_t>(c.bottom) - c.top + 1) / scale;
  if (cols > AO_MAP_SIZE) cols = AO_MAP_SIZE;
  if (rows > AO_MAP_SIZE) rows = AO_MAP_SIZE;
  for (int64_t y = 0; y < rows; ++y) {
    const int py = static_cast<int>(c.top + y * scale);
    uint8_t* out = map + y * AO_MAP_SIZE;
    if (pixelCode == AO_PIXEL_BW) {
      for (int64_t x = 0; x < cols; ++x)
        if (!BitSet(image, stride, static_cast<int>(c.left + x * scale), py)) out[x] = mark;
    } else if (pixelCode == AO_PIXEL_GRAY) {
      /* Gray rows read directly (GrayAt's case of one byte a pixel). */
      const uint8_t* in = image + static_cast<uint64_t>(py) * stride + c.left;
      if (scale == 1) {
        /* Each cell of the row is written once: text or the ground just
         * filled in. */
        for (int64_t x = 0; x < cols; ++x) out[x] = low < in[x] && in[x] < high ? mark : fill;
      } else {
        for (int64_t x = 0; x < cols; ++x) {
          const int g = in[x * scale];
          if (low < g && g < high) out[x] = mark;
        }
      }
    } else {
      for (int64_t x = 0; x < cols; ++x) {
        const int g = GrayAt(image, pixelCode, stride, static_cast<int>(c.left + x * scale), py);
        if (low < g && g < high) out[x] = mark;
      }
    }
  }
  memset(map, 0, AO_MAP_SIZE);
  memset(map + (AO_MAP_SIZE - 1) * AO_MAP_SIZE, 0, AO_MAP_SIZE);
  for (int y = 0; y < AO_MAP_SIZE; ++y) {
    map[y * AO_MAP_SIZE] = 0;
    map[y * AO_MAP_SIZE + AO_MAP_SIZE - 1] = 0;
  }
  return 0;
}
