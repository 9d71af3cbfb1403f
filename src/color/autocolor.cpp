/*
 * autocolor.cpp - colour / non-colour decision
 *
 *   AutoColorRgbToHsv, AutoColorHsvImage, AutoColorThreshold,
 *   AutoColorBounds, AutoColorDecide
 *
 * The page's dominant colour is its most frequent hue and saturation (and
 * their value); chromatic pixels are those far enough from it, or of its
 * hue but clearly more saturated. A chromatic pixel counts only when its
 * vertical and horizontal neighbours are light or chromatic too (a colour
 * fringe along black text does not), with a weight that grows along a
 * horizontal run and from the run above; the page is colour once the
 * weights reach a limit set by the colour threshold.
 */
#include "color/autocolor.h"

#include <cstring>

#include "color/colorrules.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/product.h"
#include "frame/tiff.h"

namespace {

// The do/while wrapper makes the macro a single statement, so it can stand unbraced after an if,
// as at the end of AutoColorDecide. The arguments are evaluated only while debugging is on, so
// they must carry no side effects.
#define AC_LOG(level, fmt, ...)                                                                      \
  do {                                                                                               \
    if (nDebugLevel != 0)                                                                            \
      DebugLogPrintf((level), "", "", "%d:[%s:%d] " fmt, 0, __FILE_NAME__, __LINE__ __VA_OPT__(, ) \
                         __VA_ARGS__);                                                               \
  } while (0)

// Saves nothing for a null image, which is what AutoColorDecide passes when it allocated no debug
// copy. The size checks keep the casts to int from changing a value.
void Offer(const uint8_t* image, const NIDATA* pNi, const char* name) {
  const NIINIMAGE& in = pNi->InImage;
  if (image == nullptr || !(nDebugLevel & OV_DEBUG_IMAGES) || in.Pixel > INT32_MAX || in.Line > INT32_MAX ||
      in.BytesPerLine > INT32_MAX)
    return;
  DebugSaveImage(0, image, static_cast<int>(in.Pixel), static_cast<int>(in.Line), static_cast<int>(in.BytesPerLine),
                 4, in.XRes, in.YRes, name);
}

// With fold, the hue difference is taken across the 360 wrap: for hueTol 20, dominant hue 10 and
// pixel hue 350, d is -340, becomes 20 and counts as the same hue. Without fold that pixel is
// judged as a different hue.
bool Chromatic(const AutoColorParams& p, int domHue, int h, int s, int v, bool fold) {
  int d = domHue - h;
  if (fold) {
    if (d < -p.hueTol)
      d += 360;
    else if (d > p.hueTol)
      d = 360 - d;
  }
  // Within the dominant hue a pixel must be bright with some saturation, or strongly saturated
  // with some brightness. All comparisons are strict, so a bound of 100 shuts its branch, as value
  // and saturation end at 100.
  if (-p.hueTol <= d && d <= p.hueTol) return (v > p.vHigh && s > p.sLow) || (s > p.sHigh && v > p.vLow);
  return (v > p.svFloor && s > p.svFloor) || (v > p.vHigh && s > p.sLow);
}

}  // namespace

void AutoColorRgbToHsv(int r, int g, int b, int* h, int* s, int* v) { CRPercentHSV(r, g, b, h, s, v); }

// hsv is indexed exactly like src, row padding included, so it needs bpl * H elements of 16 bits.
// The padding elements are not written.
void AutoColorHsvImage(const unsigned char* src, uint16_t* hsv, const NIDATA* pNi, int* domHue, int* domSat,
                       int* domValue, int bytesPerPixel) {
  const uint64_t W = pNi->InImage.Pixel, H = pNi->InImage.Line, bpl = pNi->InImage.BytesPerLine;
  const uint64_t bpp = static_cast<uint64_t>(bytesPerPixel);
  uint32_t hueHist[361] = {0}, satHist[101] = {0}, valHist[101] = {0};
  for (uint64_t r = 0; r < H; ++r)
    for (uint64_t c = 0; c < W; ++c) {
      const uint64_t at = r * bpl + bpp * c;
      int h, s, v;
      AutoColorRgbToHsv(src[at], src[at + 1], src[at + 2], &h, &s, &v);
      hsv[at] = static_cast<uint16_t>(h);
      hsv[at + 1] = static_cast<uint16_t>(s);
      hsv[at + 2] = static_cast<uint16_t>(v);
      ++hueHist[h];
      ++satHist[s];
      ++valHist[v];
    }
  // Compares sums of three adjacent bins, so a peak spread over neighbours can beat a lone spike.
  // On a tie the start bin, then the lowest index, wins. Start must be at least 1 because the bin
  // before it is read.
  auto argmax = [](const uint32_t* hist, int lo, int hi, int start) {
    int best = start;
    uint32_t top = hist[start - 1] + hist[start] + hist[start + 1];
    for (int i = lo; i <= hi; ++i) {
      const uint32_t sm = hist[i - 1] + hist[i] + hist[i + 1];
      if (sm > top) {
        top = sm;
        best = i;
      }
    }
    return best;
  };
  *domHue = argmax(hueHist, 1, 358, 1);
  *domSat = argmax(satHist, 1, 98, 1);
  *domValue = 1;
  // For a nearly grey page the value stays 1, which AutoColorBounds raises to 20 in its relative
  // branch and treats as not above 60 in the other.
  if (*domSat <= 5) return;
  int run = 0;
  for (uint64_t r = 0; r < H; ++r)
    for (uint64_t c = 0; c < W; ++c) {
      const uint16_t* p = hsv + r * bpl + bpp * c;
      if (p[0] == *domHue && p[1] == *domSat) {
        // A dark match neither extends nor breaks the run.
        if (p[2] <= 20) continue;
        ++run;
        *domValue = p[2];
        if (run > 3) {
          // The upper bound moves with the best value found: from 50 the search covers 40 to 59,
          // but if bin 58 takes over it continues up to 67.
          for (int i = *domValue - 10 < 0 ? 0 : *domValue - 10; i < *domValue + 10 && i <= 100; ++i)
            if (valHist[i] > valHist[*domValue]) *domValue = i;
          return;
        }
      } else {
        run = 0;
      }
    }
  // Reached when no run of four was found; domValue is then the last match's value, or 1. Values
  // 99 and 100 fall back to 1, since from 100 the smoothing would read past the histogram.
  const int start = *domValue >= 1 && *domValue <= 98 ? *domValue : 1;
  *domValue = argmax(valHist, 1, 98, start);
}

int AutoColorThreshold(long colorthreshold) {
  if (colorthreshold >= 1 && colorthreshold <= 99) return static_cast<int>(colorthreshold);
  int64_t setting = 37;
  if (ProductSetting_Get(0, nullptr, 8, &setting) != 0) setting = 37;
  return setting > 117 ? 117 : static_cast<int>(setting);
}

// Example for ct 37: svFloor is 25; the fixed branch gives vHigh and sHigh 50, and sLow 15 for
// domValue above 60, otherwise 20. The relative branch with domSat 10 and domValue 90 gives hueTol
// 20, vHigh 100, sHigh 33, sLow 15 and vLow 72.
AutoColorParams AutoColorBounds(int ct, bool backgroundRelative, int domSat, int domValue) {
  AutoColorParams p;
  p.svFloor = ct > 21 ? ct - 12 : 10;
  if (!backgroundRelative) {
    p.hueTol = 0;
    p.vHigh = ct <= 87 ? ct + 13 : 100;
    p.sHigh = p.vHigh;
    if (domValue > 60)
      p.sLow = ct >= 32 ? ct - 22 : 10;
    else
      p.sLow = ct >= 27 ? ct - 17 : 10;
    p.vLow = p.sLow;
    return p;
  }
  const int S = domSat > 15 ? domSat : 15, V = domValue > 20 ? domValue : 20, h = ct / 2;
  auto limit = [](int x) { return x < 15 ? 15 : (x > 100 ? 100 : x); };
  p.hueTol = ct > 21 ? ct - 17 : 5;
  p.vHigh = V + h < 100 ? V + h : 100;
  // A sum of 15 arises only with S at 15 and h at 0; 16 keeps sHigh above sLow, which is 15 then.
  p.sHigh = S + h == 15 ? 16 : (S + h < 100 ? S + h : 100);
  p.sLow = limit(S - h);
  p.vLow = limit(V - h);
  return p;
}

// Returns 1 for colour, 0 for non-colour, or ERR_LOWMEMORY.
long AutoColorDecide(const unsigned char* src, NIDATA* pNi, long colorthreshold) {
  const NIINIMAGE& in = pNi->InImage;
  AC_LOG(1, "AutoColor In - colorthreshold=%d, pNi->OutImage.OutMode=%X\n", static_cast<int>(colorthreshold),
         pNi->OutImage.OutMode);
  Offer(src, pNi, "autocolor_in.tif");
  const uint64_t W = in.Pixel, H = in.Line, bpl = in.BytesPerLine;
  const int ct = AutoColorThreshold(colorthreshold);
  // For ct 37 the limit is 2368, unless a quarter of the pixel count is smaller: 100 by 50 pixels
  // give 1250.
  const uint32_t quarter = static_cast<uint32_t>(W * H) / 4, byThreshold = 64u * static_cast<uint32_t>(ct);
  const uint32_t colourLimit = quarter < byThreshold ? quarter : byThreshold;
  // One row of weights serves the whole page. It must start at zero, because the scan reads
  // element 0 and the previous row's weights before writing them.
  OvBuffer<uint16_t> weight = OvAlloc<uint16_t>(W);
  OvBuffer<uint16_t> hsv = OvAlloc<uint16_t>(bpl * H);
  OvBuffer<> debug;
  if (nDebugLevel != 0) debug = OvAlloc<>(bpl * H);
  // A null buffer counts as failure only when its size is not zero, so an empty image goes on and
  // ends as non-colour.
  if ((W != 0 && !weight) || (bpl * H != 0 && !hsv) || (nDebugLevel != 0 && bpl * H != 0 && !debug)) {
    AC_LOG(1, "AutoColor out - Allocate Failed\n");
    return ERR_LOWMEMORY;
  }
  if (debug) memcpy(debug.get(), src, bpl * H);
  int domHue = 0, domSat = 0, domValue = 1;
  AutoColorHsvImage(src, hsv.get(), pNi, &domHue, &domSat, &domValue, 3);
  const bool brightNeutral = (domValue >= 70 && domSat <= 6) || (domValue >= 80 && domSat <= 9);
  const bool relative = (pNi->OutImage.OutMode & 0x4000) && !brightNeutral;
  const AutoColorParams p = AutoColorBounds(ct, relative, domSat, domValue);
  AC_LOG(1, "domHue=%d, domSat=%d, domValue=%d, ct=%d, limit=%u\n", domHue, domSat, domValue, ct, colourLimit);

  const uint16_t* img = hsv.get();
  auto chromaticAt = [&](uint64_t r, uint64_t c, bool fold) {
    const uint16_t* q = img + r * bpl + 3 * c;
    return Chromatic(p, domHue, q[0], q[1], q[2], fold);
  };
  auto neighbourPasses = [&](uint64_t r, uint64_t c) {
    const uint16_t* q = img + r * bpl + 3 * c;
    return q[2] > 70 || Chromatic(p, domHue, q[0], q[1], q[2], false);
  };
  uint32_t colourSum = 0;
  bool colour = false;
  uint16_t* w = weight.get();
  // The margins of two rows and one column keep every neighbour read inside the image.
  if (H >= 5 && W >= 3) {
    for (uint64_t r = 2; r + 3 <= H && !colour; ++r) {
      for (uint64_t c = 1; c + 2 <= W; ++c) {
        bool ok = chromaticAt(r, c, true);
        ok = ok && neighbourPasses(r + 1, c) && neighbourPasses(r + 2, c) && neighbourPasses(r - 1, c) &&
             neighbourPasses(r - 2, c) && neighbourPasses(r, c + 1) && neighbourPasses(r, c - 1);
        if (!ok) {
          w[c] = 0;
          continue;
        }
        // w[c - 1] already belongs to this row, while w[c] still holds the row above. Three
        // chromatic pixels in a row weigh 1, 2, 3 and add 5, as a weight of 1 is not summed; the
        // same three below weigh 1, 3, 5 and add 8.
        const uint16_t v = static_cast<uint16_t>(w[c - 1] + 1 + w[c] / 2);
        w[c] = v;
        if (v >= 2) {
          colourSum += v;
          if (debug) {
            uint8_t* px = debug.get() + r * bpl + 3 * c;
            px[0] = 0, px[1] = 255, px[2] = 0;
          }
        }
      }
      if (colourSum >= colourLimit) colour = true;
    }
  }
  // With debugging off, a non-colour page leaves the output size untouched.
  if (colour || nDebugLevel != 0) {
    pNi->OutImage.ImageWidth = static_cast<uint32_t>(W);
    pNi->OutImage.ImageHeight = static_cast<uint32_t>(H);
    Offer(debug.get(), pNi, "autocolor_out.tif");
  }
  if (colour) AC_LOG(1, "AutoColor out - Color\n");
  return colour ? 1 : 0;
}
