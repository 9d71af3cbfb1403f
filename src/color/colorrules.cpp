/*
 * colorrules.cpp - per-pixel colour dropout and keep rules
 *
 *   RGBToHSV, BuildHsvRange, CRMatchesRange
 *                          1536-step hue circle, ranges that may wrap
 *                          through red
 *   CRPercentHSV, CRInHueWindow
 *                          percent HSV and the tolerance window
 *   DropOutGray, KeepOnGray, MultiDropOutGray
 *   DropOutBW, KeepOnBW, MultiDropOutBW
 *   CRColorToGray, CRColorToBW
 *
 * All rules share one row walk: source rows of BytesPerLine / b pixels (b =
 * 3 or 4 bytes) every BytesPerLine bytes, the first min(n, w) pixels
 * converted and the rest of an output row white. A primary filter drops a
 * pixel whose filter channel exceeds both others by more than the drop
 * threshold; a custom colour uses the tolerance window around its hue
 * (percent scale) or an hsvRange (1536 scale). The black-and-white rules
 * fill a 0/255 work row and pack it with Gray2BW.
 *
 * A pixel without saturation (R = G = B, or nearly) has hue 0 only by
 * convention: it lies in no hue window, or white paper would count as red.
 */
#include "color/colorrules.h"

#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"

namespace {

// Geometry of a source page. The pixel count n and the row step rowBytes are held separately
// because a row length need not be a multiple of the pixel size; skip is the offset of the R byte
// inside a pixel.
struct Walk {
  const uint8_t* src;
  uint64_t bpp, skip, n, rowBytes, rows;
};

Walk MakeWalk(const unsigned char* src, const NIDATA* pNi) {
  Walk w;
  w.src = src;
  w.bpp = pNi->InImage.BitsPerPixel == 24 ? 3 : 4;
  // Bit 16 of ScanMode stands for colour bytes that start at the second byte of a 4-byte pixel;
  // for 3-byte pixels it has no effect.
  w.skip = w.bpp == 4 && (pNi->InImage.ScanMode & 16) ? 1 : 0;
  // Rounded down, so a rest too short for a pixel is not read: 5104 bytes at 3 per pixel give 1701
  // pixels and leave one byte over.
  w.n = pNi->InImage.BytesPerLine / w.bpp;
  /* Rows follow each other every BytesPerLine bytes, also when a row is
   * padded past its last pixel: stepped by whole pixels only, a padded page
   * slid by the padding from row to row. */
  w.rowBytes = pNi->InImage.BytesPerLine;
  // The height comes from the output side, so a caller must set OutImage.ImageHeight before it
  // calls a rule.
  w.rows = pNi->OutImage.ImageHeight;
  return w;
}

/* out[x] = f(R, G, B) for the converted pixels, 255 for the rest. */
template <class F>
void ForEachPixel(const Walk& walk, uint8_t* out, uint64_t w, F f) {
  // The output buffer must hold w * rows bytes. With 1700 source pixels and w = 1704 each row ends
  // in 4 white pixels; with w = 1696 the last 4 source pixels are dropped.
  const uint64_t m = walk.n < w ? walk.n : w;
  for (uint64_t y = 0; y < walk.rows; ++y) {
    const uint8_t* p = walk.src + y * walk.rowBytes + walk.skip;
    uint8_t* o = out + y * w;
    for (uint64_t x = 0; x < m; ++x, p += walk.bpp) o[x] = f(p[0], p[1], p[2]);
    if (m < w) memset(o + m, 255, w - m);
  }
}

// The weights add up to 10, so the result stays within 0 to 255 and white remains 255. (200, 100,
// 50) gives (600 + 600 + 50) / 10 = 125.
inline int Gray(int r, int g, int b) { return (3 * r + 6 * g + b) / 10; }

void LevelTable(uint8_t level, uint8_t* L) {
  // Stretches the values below level over the full range and makes the rest white. With level 200,
  // 100 becomes 25500 / 200 = 127 and 200 becomes 255. Level 0 never reaches the division, as no i
  // lies below it, and gives a table of 255 throughout.
  for (int i = 0; i < 256; ++i) L[i] = i < level ? static_cast<uint8_t>(i * 255 / level) : 255;
}

/* Channel indices of a primary filter: F, P, Q. */
void FilterChannels(unsigned filter, int* f, int* p, int* q) {
  // Each filter value other than 1 and 2 ends up as blue; the rules deal with 0 and 4 before they
  // call this.
  if (filter == 1) {
    *f = 0, *p = 1, *q = 2;
  } else if (filter == 2) {
    *f = 1, *p = 0, *q = 2;
  } else {
    *f = 2, *p = 0, *q = 1;
  }
}

// Both differences must exceed td strictly. With red as the filter and td 30, (200, 150, 160) is
// dropped on differences of 50 and 40, while (200, 170, 100) stays because its first difference is
// exactly 30.
bool PrimaryDropped(int c[3], int f, int p, int q, int td) { return c[f] - c[p] > td && c[f] - c[q] > td; }

// The custom colour in the units of CRPercentHSV: h in degrees, s and v from 0 to 100, with t as a
// tolerance in degrees.
struct Reference {
  int h, s, v, t;
  int channel;  // exact-primary channel, or -1
};

Reference MakeReference(uint8_t r, uint8_t g, uint8_t b, uint8_t t) {
  Reference ref;
  CRPercentHSV(r, g, b, &ref.h, &ref.s, &ref.v);
  ref.t = t;
  ref.channel = -1;
  // A fully saturated primary with no tolerance keeps its own channel;
  // other hues fall back to the window with tolerance 0.
  if (ref.v == 100 && ref.s == 100 && t == 0) {
    // Rounding lets close neighbours of a primary in as well: (255, 4, 0) has hue 60 * 4 / 255 = 0
    // with s and v at 100, so it counts as red.
    if (ref.h == 0) ref.channel = 0;
    if (ref.h == 120) ref.channel = 1;
    if (ref.h == 240) ref.channel = 2;
  }
  return ref;
}

// Callers build work rows of BytesPerLine * 8 pixels, so each work row packs into exactly one
// output line.
long PackWork(unsigned char* dst, const uint8_t* work, NIDATA* pNi, uint64_t w, uint32_t threshold) {
  return Gray2BW(dst, work, pNi->OutImage.ImageHeight, static_cast<uint32_t>(w), pNi->OutImage.BW.BytesPerLine,
                 threshold, pNi->OutImage.BW.BackgroundOut);
}

enum class Rule { DROP, KEEP };

// Gray output of w = InImage.Pixel bytes per row. ColorFilter selects the branch: 0 plain gray, 4
// the custom colour, other values a primary. The rule argument matters only for filter 4.
long GrayRule(const unsigned char* src, unsigned char* dst, NIDATA* pNi, Rule rule, const char* fn) {
  const Walk walk = MakeWalk(src, pNi);
  const uint64_t w = pNi->InImage.Pixel;
  const auto& gs = pNi->OutImage.Gray;
  const unsigned filter = gs.ColorFilter;
  OV_LOG(1, "%s In: : OutMode=%ld, ColorFilter=%d, BackgoundLevel=%d\n", fn,
         static_cast<long>(pNi->OutImage.OutMode), filter, gs.BackgroundLevel);
  // Built from the record at the time of the call, which is how MultiDropOutGray passes in the
  // level of a list entry.
  uint8_t L[256];
  LevelTable(gs.BackgroundLevel, L);
  if (filter == 0) {
    ForEachPixel(walk, dst, w, [&](int r, int g, int b) { return L[Gray(r, g, b)]; });
  } else if (filter == 4) {
    OV_LOG(1, "%s In: RDropValue=%d, GDropValue=%d, BDropValue=%d, DropTolerance=%d\n", fn, gs.RDropValue,
           gs.GDropValue, gs.BDropValue, gs.DropTolerance);
    const Reference ref = MakeReference(gs.RDropValue, gs.GDropValue, gs.BDropValue, gs.DropTolerance);
    const uint8_t out = gs.BackgroundOut;
    // Taking the colour's own channel makes it vanish without a window: pure red reads 255 in R,
    // just like white paper, while black print stays 0. The level table is not applied on this
    // path.
    if (rule == Rule::DROP && ref.channel >= 0) {
      const int c = ref.channel;
      ForEachPixel(walk, dst, w, [c](int r, int g, int b) { return static_cast<uint8_t>(c == 0 ? r : c == 1 ? g : b); });
    } else if (rule == Rule::DROP) {
      ForEachPixel(walk, dst, w, [&](int r, int g, int b) {
        int h, s, v;
        CRPercentHSV(r, g, b, &h, &s, &v);
        // A reference with almost no saturation (s of 4 or less) has a hue that says little, so
        // then only pixels of at least 60 percent brightness are dropped and dark print survives.
        return CRInHueWindow(h, s, ref.h, ref.t) && (ref.s > 4 || v >= 60) ? out : L[Gray(r, g, b)];
      });
    } else {
      ForEachPixel(walk, dst, w, [&](int r, int g, int b) {
        int h, s, v;
        CRPercentHSV(r, g, b, &h, &s, &v);
        // Besides the wanted hue, dark pixels survive so that black print is not lost: at any
        // saturation up to v = 19, and up to v = 39 when the colour is weak. (90, 70, 70) has v =
        // 35 and s = 22 and is kept; a pixel failing all three tests becomes BackgroundOut.
        return CRInHueWindow(h, s, ref.h, ref.t) || v <= 19 || (s <= 39 && v <= 39) ? L[Gray(r, g, b)] : out;
      });
    }
  } else {
    OV_LOG(1, "%s In: DropThreshold=%d, \n", fn, gs.DropThreshold);
    int f, p, q;
    FilterChannels(filter, &f, &p, &q);
    const int td = gs.DropThreshold;
    ForEachPixel(walk, dst, w, [&](int r, int g, int b) {
      int c[3] = {r, g, b};
      // A dropped pixel becomes 255 here, not BackgroundOut as in the custom-colour branch.
      return PrimaryDropped(c, f, p, q, td) ? static_cast<uint8_t>(255) : L[Gray(r, g, b)];
    });
  }
  OV_LOG(1, "%s Out, return=%d\n", fn, 0);
  return 0;
}

long BWRule(const unsigned char* src, unsigned char* dst, NIDATA* pNi, Rule rule, const char* fn) {
  const Walk walk = MakeWalk(src, pNi);
  const auto& bw = pNi->OutImage.BW;
  // The work row is as wide as the output line in bits, not as the source row, so the packing
  // needs no rest handling.
  const uint64_t w = uint64_t{bw.BytesPerLine} * 8;
  const unsigned filter = bw.ColorFilter;
  const int T = bw.Threshold;
  OV_LOG(1, "%s In: : OutMode=%ld, ColorFilter=%d, BackgoundLevel=%d\n", fn,
         static_cast<long>(pNi->OutImage.OutMode), filter, pNi->OutImage.Gray.BackgroundLevel);
  OvBuffer<> work = OvAlloc<>(w * walk.rows);
  // A null buffer is an error only when bytes were asked for; a page without rows or line length
  // passes on.
  if (!work && w * walk.rows != 0) {
    OV_LOG(1, "%s Out, return=%d\n", fn, static_cast<int>(ERR_LOWMEMORY));
    return ERR_LOWMEMORY;
  }
  uint8_t* out = work.get();
  uint32_t packAt = static_cast<uint32_t>(T);
  if (filter == 0) {
    OV_LOG(1, "%s : BWThreshold=%d\n", fn, T);
    ForEachPixel(walk, out, w, [T](int r, int g, int b) { return static_cast<uint8_t>(Gray(r, g, b) < T ? 0 : 255); });
  } else if (filter == 4) {
    // The threshold is brought to the percent scale of v. T = 128 gives 12800 / 255 = 50, so
    // outside the hue window a brightest channel of 130 (v = 50) turns black and one of 131 (v =
    // 51) turns white.
    const int tp = T * 100 / 255;
    packAt = static_cast<uint32_t>(tp);
    OV_LOG(1, "%s : RDropValue=%ld, GDropValue=%ld, BDropValue=%d, DropTolerance=%d, BWThreshold=%d\n", fn,
           static_cast<long>(bw.RDropValue), static_cast<long>(bw.GDropValue), bw.BDropValue, bw.DropTolerance, T);
    const Reference ref = MakeReference(bw.RDropValue, bw.GDropValue, bw.BDropValue, bw.DropTolerance);
    if (ref.channel >= 0) {
      const int c = ref.channel;
      ForEachPixel(walk, out, w, [c](int r, int g, int b) { return static_cast<uint8_t>(c == 0 ? r : c == 1 ? g : b); });
    } else if (rule == Rule::DROP) {
      ForEachPixel(walk, out, w, [&](int r, int g, int b) {
        int h, s, v;
        CRPercentHSV(r, g, b, &h, &s, &v);
        // Being in the window is not enough: s must exceed 20, so faintly tinted dark print is not
        // dropped for its chance hue. Pixels not dropped are split by brightness alone.
        return static_cast<uint8_t>((CRInHueWindow(h, s, ref.h, ref.t) && s > 20) || v > tp ? 255 : 0);
      });
    } else {
      ForEachPixel(walk, out, w, [&](int r, int g, int b) {
        int h, s, v;
        CRPercentHSV(r, g, b, &h, &s, &v);
        // The same test as in GrayRule, but each kept pixel becomes black and the rest white, so
        // the threshold does not decide between them here.
        return static_cast<uint8_t>(CRInHueWindow(h, s, ref.h, ref.t) || v <= 19 || (s <= 39 && v <= 39) ? 0 : 255);
      });
    }
  } else {
    OV_LOG(1, "%s In: DropThreshold=%d, \n", fn, bw.DropThreshold);
    int f, p, q;
    FilterChannels(filter, &f, &p, &q);
    const int td = bw.DropThreshold;
    ForEachPixel(walk, out, w, [&](int r, int g, int b) {
      int c[3] = {r, g, b};
      // The threshold looks at the filter channel rather than at gray. With red, T = 128 and td =
      // 50, (100, 40, 30) lies below the threshold yet turns white, as its differences of 60 and
      // 70 mark it as dropped.
      return static_cast<uint8_t>(PrimaryDropped(c, f, p, q, td) || c[f] >= T ? 255 : 0);
    });
  }
  const long result = PackWork(dst, out, pNi, w, packAt);
  OV_LOG(1, "%s Out, return=%d\n", fn, static_cast<int>(result));
  return result;
}

}  // namespace

// Integer HSV with h from 0 to 1535 and s and v from 0 to 255. The detour over a scale of 1000
// rounds down twice, so v can be one less than the largest channel: 100 gives 392 and then 99.
// Ranges from BuildHsvRange go through the same steps and so compare on equal terms.
void RGBToHSV(uint8_t r, uint8_t g, uint8_t b, int* h, int* s, int* v) {
  const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const int d = mx - mn;
  *v = (1000 * mx / 255) * 255 / 1000;
  *s = (1000 * d / (mx == 0 ? 1 : mx)) * 255 / 1000;
  int hue = 0;
  // The hue is in tenths of a degree up to the final scaling, where 1200 (green) becomes 512 and
  // 2400 (blue) 1024. Gray has no difference to divide by and keeps hue 0.
  if (d != 0) {
    if (r == mx)
      hue = 600 * (g - b) / d;
    else if (g == mx)
      hue = 1200 + 600 * (b - r) / d;
    else
      hue = 2400 + 600 * (r - g) / d;
    // Reds leaning towards blue come out negative and are moved to the upper end of the circle.
    if (hue < 0) hue += 3600;
  }
  *h = hue * 1536 / 3600;
}

// Turns a colour and a tolerance into limits on the scale of RGBToHSV. For (200, 30, 30) and
// tolerance 10 the hue may differ by 54 tenths of a degree and the value by 50 thousandths, which
// gives v from 187 to 212 and a hue range from 1512 through 0 to 23.
void BuildHsvRange(uint8_t r, uint8_t g, uint8_t b, uint8_t tol, hsvRange* range) {
  int h, s, v;
  RGBToHSV(r, g, b, &h, &s, &v);
  const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const bool neutral = r == g && g == b;
  // A gray reference has no hue to compare, so 179 degrees to either side admits nearly the whole
  // circle and the value band does the selecting. For (128, 128, 128) and tolerance 10 that band
  // runs from 119 to 136.
  const int hw = neutral ? 1790 : tol * 540 / 100;
  const int vw = neutral ? tol * 333 / 100 : tol * 500 / 100;
  const int v1000 = 1000 * mx / 255;
  const int low = v1000 - vw, high = v1000 + vw;
  range->byValueStart = static_cast<uint8_t>(low >= 0 && low <= 1000 ? low * 255 / 1000 : 0);
  range->byValueEnd = static_cast<uint8_t>((high < 1000 ? high : 1000) * 255 / 1000);
  // The lowest saturation accepted follows the strength of the reference: 25 when its channels
  // spread by more than 30, otherwise a small step (a spread of 25 gives 20 * 255 / 1000 = 5). It
  // is capped at the reference's own s, so the reference itself is not shut out.
  const int floor = mx - mn > 30 ? 25 : ((mx - mn) / 10 * 10) * 255 / 1000;
  range->bySatStart = static_cast<uint8_t>(floor < s ? floor : s);
  range->bySatEnd = 255;
  const int h10 = h * 3600 / 1536;
  int lo = h10 - hw, hi = h10 + hw;
  // Limits beyond either end are brought back onto the circle. That may leave the start above the
  // end, which CRMatchesRange reads as a range through red.
  if (lo < 0) lo += 3600;
  if (hi > 3600) hi -= 3600;
  range->wHueEnd = static_cast<uint16_t>(hi * 1536 / 3600);
  if (lo == hi)
    range->wHueStart = static_cast<uint16_t>(hi > 3599 ? 0 : (hi + 1) * 1536 / 3600);
  else
    range->wHueStart = static_cast<uint16_t>(lo * 1536 / 3600);
}

// The hue range is inclusive when start lies below end and exclusive when it wraps: with 1512 to
// 23, hues 22 and 1513 match but 23 and 1512 do not. Equal hue limits, like equal saturation
// limits, match nothing.
bool CRMatchesRange(const hsvRange& range, int h, int s, int v) {
  bool hue;
  if (range.wHueStart <= range.wHueEnd)
    hue = range.wHueStart != range.wHueEnd && h >= range.wHueStart && h <= range.wHueEnd;
  else
    hue = h < range.wHueEnd || h > range.wHueStart;
  return hue && v >= range.byValueStart && v <= range.byValueEnd && range.bySatStart != range.bySatEnd &&
         s >= range.bySatStart && s <= range.bySatEnd;
}

// The order of the cases matters: each test, with those before it failed, ensures that its divisor
// is above 0. (200, 100, 50) takes the first and gives h = 60 * 50 / 150 = 20, s = 75, v = 78. The
// hue can also be 360, when the third case rounds its share to 0, as for (255, 0, 1).
void CRPercentHSV(int R, int G, int B, int* h, int* s, int* v) {
  if (R > G && G >= B) {
    *h = 60 * (G - B) / (R - B), *s = 100 * (R - B) / R, *v = 100 * R / 255;
  } else if (R > G && G < B && R < B) {
    *h = 240 + 60 * (R - G) / (B - G), *s = 100 * (B - G) / B, *v = 100 * B / 255;
  } else if (R > G && G < B) {
    *h = 360 - 60 * (B - G) / (R - G), *s = 100 * (R - G) / R, *v = 100 * R / 255;
  } else if (R <= G && R > B) {
    *h = 120 - 60 * (R - B) / (G - B), *s = 100 * (G - B) / G, *v = 100 * G / 255;
  } else if (R <= G && R <= B && G > B) {
    *h = 120 + 60 * (B - R) / (G - R), *s = 100 * (G - R) / G, *v = 100 * G / 255;
  } else if (R == G && G == B) {
    *h = 0, *s = 0, *v = 100 * R / 255;
  } else {
    *h = 240 - 60 * (G - R) / (B - R), *s = 100 * (B - R) / B, *v = 100 * B / 255;
  }
}

bool CRInHueWindow(int h, int s, int href, int t) {
  // Percent rounding puts near grays here too: (255, 254, 254) has s = 100 / 255 = 0.
  if (s == 0) return false;
  int lo = href - t, hi = href + t;
  if (href < t) lo += 360, hi += 360;
  if (h < t) h += 360;
  return lo <= h && h <= hi;
}

long DropOutGray(const unsigned char* src, unsigned char* dst, NIDATA* pNi) {
  return GrayRule(src, dst, pNi, Rule::DROP, "DropOutGray");
}

long KeepOnGray(const unsigned char* src, unsigned char* dst, NIDATA* pNi) {
  return GrayRule(src, dst, pNi, Rule::KEEP, "KeepOnGray");
}

long DropOutBW(const unsigned char* src, unsigned char* dst, NIDATA* pNi) {
  return BWRule(src, dst, pNi, Rule::DROP, "DropOutBW");
}

long KeepOnBW(const unsigned char* src, unsigned char* dst, NIDATA* pNi) {
  return BWRule(src, dst, pNi, Rule::KEEP, "KeepOnBW");
}

long MultiDropOutGray(const unsigned char* src, unsigned char* dst, NIDATA* pNi, const DropColorEntry* entry) {
  // GrayRule reads the level from the record, so the entry's level is lent to it and the old one
  // put back; the next entry and the later stages then find the caller's value.
  const uint8_t saved = pNi->OutImage.Gray.BackgroundLevel;
  pNi->OutImage.Gray.BackgroundLevel = entry->BackgroundLevel;
  long result = 0;
  if (pNi->OutImage.Gray.ColorFilter == 4) {
    hsvRange range;
    BuildHsvRange(entry->Drop_R, entry->Drop_G, entry->Drop_B, entry->Tolerance, &range);
    OV_LOG(1, "MultiDropOutGray : wHueStart=%d, wHueEnd=%d, bySatStart=%d, bySatEnd=%d, byValueStart=%d, "
              "byValueEnd=%d\n",
           range.wHueStart, range.wHueEnd, range.bySatStart, range.bySatEnd, range.byValueStart, range.byValueEnd);
    uint8_t L[256];
    LevelTable(entry->BackgroundLevel, L);
    // The entry's level serves twice, as stretch limit for the pixels that stay and as the gray
    // value of those dropped.
    const uint8_t out = entry->BackgroundLevel;
    ForEachPixel(MakeWalk(src, pNi), dst, pNi->InImage.Pixel, [&](int r, int g, int b) {
      int h, s, v;
      RGBToHSV(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), &h, &s, &v);
      return CRMatchesRange(range, h, s, v) ? out : L[Gray(r, g, b)];
    });
  } else {
    // With any other filter the entry's colour and tolerance play no part; only its level does.
    result = GrayRule(src, dst, pNi, Rule::DROP, "MultiDropOutGray");
  }
  pNi->OutImage.Gray.BackgroundLevel = saved;
  return result;
}

long MultiDropOutBW(const unsigned char* src, unsigned char* dst, NIDATA* pNi, const DropColorEntry* entry) {
  if (pNi->OutImage.BW.ColorFilter != 4) return BWRule(src, dst, pNi, Rule::DROP, "MultiDropOutBW");
  const Walk walk = MakeWalk(src, pNi);
  const uint64_t w = uint64_t{pNi->OutImage.BW.BytesPerLine} * 8;
  const int T = pNi->OutImage.BW.Threshold;
  OvBuffer<> work = OvAlloc<>(w * walk.rows);
  if (!work && w * walk.rows != 0) return ERR_LOWMEMORY;
  hsvRange range;
  BuildHsvRange(entry->Drop_R, entry->Drop_G, entry->Drop_B, entry->Tolerance, &range);
  ForEachPixel(walk, work.get(), w, [&](int r, int g, int b) {
    int h, s, v;
    RGBToHSV(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), &h, &s, &v);
    // v runs to 255 here, so T is compared unscaled, unlike in BWRule. It is the brightest channel
    // that decides, not the gray value.
    return static_cast<uint8_t>(CRMatchesRange(range, h, s, v) || v >= T ? 255 : 0);
  });
  return PackWork(dst, work.get(), pNi, w, static_cast<uint32_t>(T));
}

long CRColorToGray(unsigned char* dst, const unsigned char* src, uint64_t lineDistance, NIDATA* pNi) {
  if (dst == nullptr || src == nullptr || pNi == nullptr) return ERR_BADVALUE;
  const unsigned bits = pNi->InImage.BitsPerPixel;
  if (bits != 8 && bits != 24 && bits != 32) return ERR_BADVALUE;
  const uint64_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line, bpp = bits / 8;
  // A shorter distance would make rows overlap and the last one run past the page.
  if (lineDistance < width * bpp) return ERR_BADVALUE;
  const uint64_t skip = bpp == 4 && (pNi->InImage.ScanMode & 16) ? 1 : 0;
  const unsigned filter = pNi->OutImage.Gray.ColorFilter;
  for (uint64_t y = 0; y < lines; ++y) {
    // Source rows are lineDistance apart while output rows are packed at width, so the source
    // padding does not reach the output.
    const uint8_t* row = src + y * lineDistance;
    uint8_t* out = dst + y * width;
    if (bpp == 1)
      memmove(out, row, width);
    else
      for (uint64_t x = 0; x < width; ++x) out[x] = OvFilterValue(row + x * bpp + skip, filter);
  }
  // Written only on success; a refused call leaves the output size alone.
  pNi->OutImage.ImageWidth = static_cast<uint32_t>(width);
  pNi->OutImage.ImageHeight = static_cast<uint32_t>(lines);
  return 0;
}

long CRColorToBW(unsigned char* dst, const unsigned char* src, uint64_t lineDistance, const NIDATA* pNi,
                 uint32_t lines, uint32_t outBytes, uint32_t threshold, uint32_t fill, uint32_t filter) {
  if (dst == nullptr || src == nullptr || pNi == nullptr) return ERR_BADVALUE;
  const unsigned bits = pNi->InImage.BitsPerPixel;
  if (bits != 24 && bits != 32) return ERR_BADVALUE;
  const uint64_t bpp = bits / 8, skip = bpp == 4 && (pNi->InImage.ScanMode & 16) ? 1 : 0;
  const uint64_t width = pNi->InImage.Pixel;
  if (lineDistance < width * bpp) return ERR_BADVALUE;
  // The narrower side sets the limit: 1700 pixels into 212 bytes stop at 1696, and into 216 bytes
  // they leave 28 bits of each line at the fill pattern.
  const uint64_t pixels = width < uint64_t{outBytes} * 8 ? width : uint64_t{outBytes} * 8;
  const uint8_t fillByte = static_cast<uint8_t>(fill);
  for (uint64_t y = 0; y < lines; ++y) {
    const uint8_t* row = src + y * lineDistance + skip;
    uint8_t* out = dst + y * outBytes;
    memset(out, fillByte, outBytes);
    for (uint64_t x = 0; x < pixels; ++x) {
      const uint8_t* p = row + x * bpp;
      // Filters 1 to 3 take the R, G or B byte directly; other values, the custom filter 4 among
      // them, fall back to gray.
      const int v = filter >= 1 && filter <= 3 ? p[filter - 1] : Gray(p[0], p[1], p[2]);
      // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x80 >> 2 = 0x20.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // Both outcomes write the bit, because the fill may have left it either way. A value equal
      // to the threshold sets it.
      if (static_cast<uint32_t>(v) >= threshold)
        out[x >> 3] |= bit;
      else
        out[x >> 3] &= static_cast<uint8_t>(~bit);
    }
  }
  return 0;
}
