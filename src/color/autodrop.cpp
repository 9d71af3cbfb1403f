/*
 * autodrop.cpp - automatic colour dropout
 *
 *   AutoColorDropout                    a colour family (red, green, blue or
 *                                       the page's dominant colour) dropped
 *                                       against the page's own paper colour
 *   AutoColorDropout_Color2Gray, AutoColorDropout_SimpleCrop,
 *   AutoColorDropout_SimpleCropBinary, AutoColorDropout_MaxCombine
 *                                       its small image operations
 *   ACDReduceFactor, ACDDropLevel, ACDInfraredCut, ACDPaperClass,
 *   ACDLineTest, ACDWhitePadBits        its decisions, one by one
 *
 * The paper colour is measured on a copy reduced to about 300 pixels on
 * the short side (with an infrared plane, only inside the document's
 * horizontal extent). The colour detection of the background module lists
 * the page's colours; colours that are only shades of the paper, or lie
 * on a mixture of paper and black, are turned gray, the rest are sorted
 * into red, green, blue and other. Up to five colours of the wanted family
 * go to DoDropColor. The quality mode drops a second time with a fixed set
 * of the family's colours and keeps the lighter result per pixel.
 *
 * A padded page (line distance above the packed width) is repacked once,
 * so that the colour detection and the drops see the same pixels. A 32-bit
 * page is read by its own bytes per pixel on every road. When nothing is
 * left to drop (every chosen colour is the paper) the page takes the
 * no-colour road: its stretched gray, or the threshold of it.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/autodrop.h"
#include "color/colorlog.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/tiff.h"
#include "threshold/scaneye.h"
#include "toolkit/histogram.h"
#include "toolkit/scaling.h"

namespace {

constexpr const char* kFn = "AutoColorDropout";

/* Five preset colours per family (red, green, blue) and the keep colours. */
const uint8_t kPresets[3][5][3] = {
    {{255, 29, 19}, {226, 158, 143}, {162, 44, 31}, {192, 59, 40}, {120, 20, 15}},
    {{10, 80, 10}, {47, 120, 30}, {30, 160, 40}, {30, 100, 35}, {190, 200, 25}},
    {{100, 170, 180}, {10, 41, 110}, {34, 106, 168}, {8, 30, 80}, {19, 70, 140}}};
// The rows follow the family order red, green, blue. A drop colour outside these families reads no
// row, and its keep colour stays (0, 0, 0).
const int kKeep[3][3] = {{0, 0, 0}, {10, 0, 30}, {10, 30, 0}};

// The sizes arrive as 64-bit values so they can be checked before being narrowed to int; an image
// whose size does not fit is skipped, not written with wrapped numbers.
void Dump(const char* name, const uint8_t* image, uint64_t width, uint64_t height, uint64_t bytesPerLine, int mode,
          int res) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || image == nullptr || width > INT32_MAX || height > INT32_MAX ||
      bytesPerLine > INT32_MAX)
    return;
  DebugSaveImage(0, image, int(width), int(height), int(bytesPerLine), mode, res, res, name);
}

uint64_t Ticks() {
  uint64_t ms = 0;
  DebugGetTickMs(&ms);
  return ms;
}

/* One output byte per pixel by a channel filter (non-zero) or weights. */
void ChannelGray(uint8_t* pDes, const uint8_t* pSrc, uint64_t W, uint64_t H, int bpp, int o, uint64_t distance,
                 int filter, int wR, int wG, int wB) {
  const int sum = wR + wG + wB;
  for (uint64_t y = 0; y < H; ++y) {
    // o skips the bytes in front of the red sample. The source advances by its own line distance,
    // while the output rows are packed at W bytes.
    const uint8_t* row = pSrc + y * distance + o;
    uint8_t* out = pDes + y * W;
    for (uint64_t x = 0; x < W; ++x) {
      const uint8_t* px = row + x * bpp;
      const int r = px[0], g = px[1], b = px[2];
      int v;
      // A filter overrides the weights: 2 takes green, 3 blue, other non-zero values red. The
      // weight shortcuts below give the same value as the general division; (200, 100, 50) by
      // 3/6/1 is 1250 / 10 = 125. Weights that sum to 0 give 0 instead of dividing by zero.
      if (filter != 0) v = filter == 2 ? g : filter == 3 ? b : r;
      else if (wR == 3 && wG == 6 && wB == 1) v = (3 * r + 6 * g + b) / 10;
      else if (wR == 1 && wG == 0 && wB == 0) v = r;
      else if (wR == 0 && wG == 1 && wB == 0) v = g;
      else if (wR == 0 && wG == 0 && wB == 1) v = b;
      else v = sum == 0 ? 0 : (wR * r + wG * g + wB * b) / sum;
      out[x] = static_cast<uint8_t>(v);
    }
  }
}

/* Left and right content columns of a plane by a background test, with the
 * whole-width rule for spans that are empty or narrower than a quarter. */
template <class IsBackground>
void CropColumns(int W, int H, IsBackground bg, int* pFirst, int* pLast) {
  // True when the whole column is background; the first content pixel ends the test.
  auto column = [&](int x) {
    for (int y = 0; y < H; ++y)
      if (!bg(x, y)) return false;
    return true;
  };
  const int half = W >> 1;
  // Each side is searched from its edge to the middle. A left half without content leaves L at
  // half, a right half without content leaves R at half - 1, so a blank plane ends with L > R and
  // is caught by the rule below.
  int L = half;
  for (int x = 0; x < half; ++x)
    if (!column(x)) {
      L = x;
      break;
    }
  int R = half - 1;
  for (int x = W - 1; x >= half; --x)
    if (!column(x)) {
      R = x;
      break;
    }
  // With W = 300, a blank plane gives 150 and 149, and content at 100..170 spans 70, less than 75;
  // both fall back to 0..299. Content at 10..260 is kept as found.
  if (L >= R || R - L < (W >> 2)) {
    L = 0;
    R = W - 1;
  }
  *pFirst = L;
  *pLast = R;
}

// bpp is the bytes per pixel, o the offset of red within the pixel, and seq the sample order code
// for the colour detection. The top bit of the scan mode is ignored. A bpp of 0 marks a mode
// without a known colour layout, which the caller has to test for.
void PixelLayout(int scanMode, int* bpp, int* o, int* seq) {
  switch (scanMode & 0x7F) {
    case 4: *bpp = 3; *o = 0; *seq = 1; return;
    case 8: *bpp = 4; *o = 0; *seq = 2; return;
    case 16: *bpp = 4; *o = 1; *seq = 5; return;
    default: *bpp = 0; *o = 0; *seq = 0; return;
  }
}

// Makes a record count as gray: neutral chroma, ratio 100 and the mean of its channels, so (200,
// 170, 140) becomes 170 three times. These values fail the chromatic test of ACDClassify and the
// channel lead test of ACDSelectFamily, so the record cannot be chosen for dropping afterwards.
void Neutralise(BGPColorInfo* c) {
  c->lFeatureType = 2;
  c->lC1C2Ratio = 100;
  c->LCC[1] = c->LCC[2] = 128;
  const uint8_t v = static_cast<uint8_t>(static_cast<int>((c->RGB[0] + c->RGB[1] + c->RGB[2]) / 3.0));
  c->RGB[0] = c->RGB[1] = c->RGB[2] = v;
}

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

int MaxPairDiff(int r, int g, int b) { return std::max({std::abs(r - g), std::abs(g - b), std::abs(b - r)}); }

/* The paper and what is derived from it. */
struct Paper {
  // P is the paper's red, green and blue. C1p and C2p are its two chroma values centred on 128,
  // and K is the size of the ratio between their offsets from 128.
  int P[3];
  int C1p, C2p;
  double K;
};

}  // namespace

// Changes the records in place and returns the paper class that ACDClassify expects. The class is
// that of ACDPaperClass, or 4 for coloured paper that is dark or has one dark channel far from the
// others.
int ACDNeutralisePaperShades(BGPColorInfo* recs, int n, const int P[3]) {
  Paper p;
  for (int c = 0; c < 3; ++c) p.P[c] = P[c];
  {
    const int R = P[0], G = P[1], B = P[2];
    // Paper (240, 220, 180) gives C1p = 30 + 128 = 158, C2p = 5 + 128 = 133 and K = 2 * 60 / 20 =
    // 6. When 2G - R - B is 0 the division is left out and K is twice the distance between red and
    // blue.
    p.C1p = ((R - B) >> 1) + 128;
    p.C2p = ((2 * G - R - B) >> 2) + 128;
    p.K = (2 * G - R - B) == 0 ? std::fabs(2.0 * (R - B)) : std::fabs(2.0 * (R - B) / double(2 * G - R - B));
  }
  const int R = p.P[0], G = p.P[1], B = p.P[2];
  int cls = ACDPaperClass(R, G, B);
  // Paper without a tint has no shades to confuse with colours, so the records stay as detected.
  if (MaxPairDiff(R, G, B) <= 20) return cls;
  // Paper is light when at most one channel is under 150 and that channel is within 50 of at least
  // one other. (240, 190, 145) is light, since 145 is 45 away from 190; (240, 200, 120) is not,
  // since 120 is 120 and 80 away.
  int below = 0;
  bool odd = false;
  for (int c = 0; c < 3; ++c) {
    if (p.P[c] >= 150) continue;
    ++below;
    const int o1 = p.P[(c + 1) % 3], o2 = p.P[(c + 2) % 3];
    if (std::abs(p.P[c] - o1) > 50 && std::abs(p.P[c] - o2) > 50) odd = true;
  }
  const bool light = below < 2 && !odd;
  // Class 4 matches none of the classes 1 to 3 that ACDClassify compares with, so no colour family
  // is turned gray there as the paper's own.
  if (!light) cls = 4;
  for (int i = 0; i < n; ++i) {
    BGPColorInfo& c = recs[i];
    const int Q[3] = {c.RGB[0], c.RGB[1], c.RGB[2]};
    const bool isPaper = Q[0] == R && Q[1] == G && Q[2] == B;
    // Equality needs its own test: for a colour equal to the paper ACDLineTest has no line to
    // measure and returns about minus the length of P, which is far from 0 for bright paper.
    auto lineOrPaper = [&]() { return isPaper || std::abs(ACDLineTest(p.P, Q)) < 30; };
    bool neutral;
    // On light paper a record is a shade of the paper when the paper's chroma lies in the record's
    // own chroma range, widened by 2 on both ends, or when the line test says so.
    if (light) {
      neutral = (Within(p.C1p, c.lLCCRangeL[1] - 2, c.lLCCRangeH[1] + 2) &&
                 Within(p.C2p, c.lLCCRangeL[2] - 2, c.lLCCRangeH[2] + 2)) ||
                lineOrPaper();
    } else {
      neutral = false;
      // On the other papers the chroma tests apply just to records whose first LCC value is under
      // 126. They ask for nearly the same chroma ratio as the paper with channels at most 49
      // apart, or for the paper's chroma inside the unwidened range.
      if (c.LCC[0] < 126) {
        const double q = c.LCC[2] == 128 ? std::fabs(double(c.LCC[1] - 128))
                                         : std::fabs(double(c.LCC[1] - 128) / double(c.LCC[2] - 128));
        if (p.K - 2 < q && q < p.K + 2 && MaxPairDiff(Q[0], Q[1], Q[2]) <= 49) neutral = true;
        else if (Within(p.C1p, c.lLCCRangeL[1], c.lLCCRangeH[1]) && Within(p.C2p, c.lLCCRangeL[2], c.lLCCRangeH[2]))
          neutral = true;
      }
      if (!neutral) neutral = lineOrPaper();
    }
    if (neutral) Neutralise(&c);
  }
  return cls;
}

// Gives the records their drop class, 3 red, 4 green, 5 blue or 6 other, and adds up the shares
// per family in out. It must run after ACDNeutralisePaperShades, whose class and neutral records
// it reads.
void ACDClassify(BGPColorInfo* recs, int n, const int P[3], int paperClass, ACDClasses* out) {
  // The loop ends at the first record with a share under 2. Records behind it keep the detection's
  // class and are not counted.
  for (int i = 0; i < n && recs[i].lRegionSizeRatio >= 2; ++i) {
    BGPColorInfo& c = recs[i];
    const int R = c.RGB[0], G = c.RGB[1], B = c.RGB[2];
    const int64_t C1 = c.LCC[1], C2 = c.LCC[2], share = c.lRegionSizeRatio;
    const bool chromatic = !Within(C1, 121, 145) || !Within(C2, 121, 145) || !Within(c.lC1C2Ratio, 93, 109);
    bool classed = true;  // false while the detection's class stands
    if (chromatic) {
      // The order of the tests matters where the windows overlap: C1 = 100, C2 = 140 fits both
      // green and blue, and becomes green when G is at least 60 because green is tried first.
      if (R >= 60 && Within(C1, 143, 250) && Within(C2, 16, 130)) {
        // A colour of the paper's own family is made neutral here and in the two branches below,
        // so that the paper itself is not dropped.
        if (paperClass == 1) Neutralise(&c);
        else c.lFeatureType = 3;
      } else if (Within(C1, 83, 210) && G >= 60 && Within(C2, 136, 194)) {
        if (paperClass == 2) Neutralise(&c);
        else c.lFeatureType = 4;
      } else if (Within(C1, 1, 118) && B >= 60 && Within(C2, 47, 143)) {
        if (paperClass == 3) Neutralise(&c);
        else c.lFeatureType = 5;
      } else if (R >= 60 || G >= 80 || B >= 80) {
        c.lFeatureType = 6;
      } else {
        // Too dark for any class: the record keeps the type it came with, but it does not count
        // towards the sums or the first class.
        classed = false;
      }
    } else {
      // The first light, nearly gray record that covers less than 80 and differs from the paper by
      // 20 or more in some channel supplies the mask label for the drop. Later candidates are
      // ignored.
      const bool differs = std::abs(R - P[0]) >= 20 || std::abs(G - P[1]) >= 20 || std::abs(B - P[2]) >= 20;
      if (share < 80 && differs && G >= 160 && MaxPairDiff(R, G, B) <= 20 && !out->labelTaken) {
        out->label = static_cast<int>(c.lIndex);
        out->labelTaken = true;
      }
      // Weakly coloured records go by their largest channel, which must reach 60. Channels within
      // 19 of each other mean gray, and a type of 2 is left as it is to keep the mark set by
      // Neutralise.
      if (MaxPairDiff(R, G, B) <= 19) {
        if (c.lFeatureType != 2) c.lFeatureType = 0;
      } else if (R >= G && R >= B && R >= 60) {
        c.lFeatureType = 3;
      } else if (G >= B && G >= 60) {
        c.lFeatureType = 4;
      } else if (B >= R && B >= G && B >= 60) {
        c.lFeatureType = 5;
      } else {
        c.lFeatureType = 0;
      }
    }
    const int64_t cls = classed ? c.lFeatureType : 0;
    if (cls >= 3 && cls <= 5) {
      out->sum[cls - 3] += share;
      // An early class 6 is provisional: a chromatic family record replaces it when its share is
      // less than 5 below that of the class 6 record. With share6 = 20 a red record of 16 takes
      // over, one of 15 does not.
      if (out->first == 0 || (chromatic && out->first == 6 && out->share6 - share < 5)) out->first = int(cls);
    } else if (cls == 6 && chromatic && out->first == 0) {
      out->first = 6;
      out->share6 = share;
    }
  }
}

static void SetEntry(DropColorEntry* e, int r, int g, int b) {
  // Clears the fields of the entry that are not set here, so no stale values reach the drop.
  memset(e, 0, sizeof *e);
  e->Drop_R = static_cast<uint8_t>(r);
  e->Drop_G = static_cast<uint8_t>(g);
  e->Drop_B = static_cast<uint8_t>(b);
}

// Writes five entries, so the list must have room for them; both lists of AutoColorDropout hold
// six.
static int Presets(int family, DropColorEntry* list) {
  for (int i = 0; i < 5; ++i) SetEntry(list + i, kPresets[family][i][0], kPresets[family][i][1], kPresets[family][i][2]);
  return 5;
}

// Fills at most five entries and returns their number. A family of 0, 1 or 2 is at once the index
// of its channel in RGB and, plus 3, its class. A result of 0 makes the caller use the presets.
int ACDSelectFamily(const BGPColorInfo* recs, int n, int family, DropColorEntry* list) {
  const int cls = family + 3;
  int count = 0;
  for (int i = 0; i < n && count < 5; ++i) {
    const BGPColorInfo& c = recs[i];
    if (c.lFeatureType == cls && c.RGB[family] >= 80 && c.lRegionSizeRatio >= 2)
      SetEntry(list + count++, c.RGB[0], c.RGB[1], c.RGB[2]);
  }
  if (count > 0) return count;
  // Reached when no record passed the strict test. Now the class counts from a channel value of 60
  // instead of 80, and a record of another class is taken too if the family's channel leads.
  for (int i = 0; i < n && count < 5; ++i) {
    const BGPColorInfo& c = recs[i];
    const int X = c.RGB[family], o1 = c.RGB[(family + 1) % 3], o2 = c.RGB[(family + 2) % 3];
    const bool ofClass = c.lFeatureType == cls && X >= 60 && c.lRegionSizeRatio >= 2;
    // The channel must exceed both others, but a lead of 21 over one of them is enough: (100, 90,
    // 70) leads for red by its 30 over blue. The share is not looked at here.
    const bool leads = X > o1 && X > o2 && (X - o1 >= 21 || X - o2 >= 21);
    if (ofClass || leads) SetEntry(list + count++, c.RGB[0], c.RGB[1], c.RGB[2]);
  }
  return count;
}

namespace {

/* The record as the dynamic threshold reads an 8-bit gray page. */
void GrayThresholdView(NIDATA* pNi, int lWidth, int lHeight) {
  // Overwrites the layout fields of the caller's record, and nothing in these functions puts them
  // back. Steps that need the original layout have to run before this or use the values kept in
  // Run.
  pNi->InImage.BitsPerPixel = 8;
  pNi->InImage.ScanMode = 2;
  pNi->InImage.SamplesPerPixel = 1;
  pNi->OutImage.BW.Mode = 1;
  pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint32_t(lWidth) + 7) >> 3);
  pNi->InImage.BytesPerLine = uint32_t(lWidth);
  pNi->InImage.Pixel = uint32_t(lWidth);
  pNi->InImage.Line = uint32_t(lHeight);
}

}  // namespace

/* ---- Small decisions ---- */

int ACDReduceFactor(int lWidth, int lHeight) {
  // A 2480 x 3508 page gives 2480 / 300 = 8 and a copy of 310 x 438. Factors up to 20 are used as
  // computed, larger ones become 10. The lower limit of 1 prevents a division by zero and keeps
  // small pages at full size.
  int k = std::min(lWidth, lHeight) / 300;
  if (k < 1) k = 1;
  if (k > 20) k = 10;
  return k;
}

// Turns the drop threshold into a contrast and a level L, and returns the threshold in use through
// pT. Speed 1 ignores the given threshold and uses the values of t = 10.
void ACDDropLevel(int speed, int t, int* pT, int* pContrast, int* pL) {
  int contrast, L;
  if (speed == 1) {
    t = 10;
    contrast = 20;
    L = 10;
  } else if (t > 20) {
    // The same contrast and L as the formula below gives for t = 20, so higher thresholds simply
    // stay at that end.
    t = 20;
    contrast = 1;
    L = 15;
  } else if (t == 10) {
    contrast = 20;
    L = 10;
  } else if (t <= 9) {
    // t = 5 gives contrast 25 and L = 5.
    contrast = 30 - t;
    L = t;
  } else {
    // For 11 to 20: t = 15 gives contrast 41 - 30 = 11 and L = 11 + int(1.8) = 12; t = 20 gives
    // contrast 1 and L = 15.
    contrast = 41 - 2 * t;
    L = 11 + static_cast<int>((t - 11) * 0.45);
  }
  *pT = t;
  *pContrast = contrast;
  *pL = L;
}

// Looks for the gap above the dark values in the upper half of the histogram. The caller turns
// values above the result into 255, its background mark.
int ACDInfraredCut(const int32_t* pHist) {
  if (pHist[128] <= 9) return 128;
  int c = -1;
  for (int b = 128; b < 256; ++b)
    if (pHist[b] <= 19) {
      c = b;
      break;
    }
  // Ten bins in a row with at most 9 pixels are preferred, and the last of them is the cut: a gap
  // starting at bin 150 gives 159. Without such a gap the fallback is used, or 0 when no bin
  // qualified.
  int run = 0;
  for (int b = 129; b < 256; ++b) {
    run = pHist[b] <= 9 ? run + 1 : 0;
    if (run == 10) return b;
  }
  return c < 0 ? 0 : c;
}

// Returns 1, 2 or 3 when red, green or blue leads both other channels by more than 20, else 0.
// Yellowish paper such as (240, 235, 200) is 0, because red leads green by just 5.
int ACDPaperClass(int R, int G, int B) {
  const int rg = std::abs(R - G), gb = std::abs(G - B), br = std::abs(B - R);
  if (rg <= 20 && gb <= 20 && br <= 20) return 0;
  if (R > G && R > B && rg > 20 && br > 20) return 1;
  if (G > R && G > B && rg > 20 && G - B > 20) return 2;
  if (B > R && B > G && br > 20 && B - G >= 21) return 3;
  return 0;
}

// Measures how far black lies from the line through paper P and colour Q, as a value of 0 or
// below. Near 0, Q lies on the line through paper and black, so it can be a mixture of the two.
// Paper (240, 220, 180) with (120, 110, 90) gives 0.
int ACDLineTest(const int P[3], const int Q[3]) {
  const double v[3] = {double(Q[0] - P[0]), double(Q[1] - P[1]), double(Q[2] - P[2])};
  const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double t = vv == 0.0 ? 0.0 : -(P[0] * v[0] + P[1] * v[1] + P[2] * v[2]) / vv;
  // F is the point of the line nearest to black. The vector u points from F to black with length
  // 1024, so the product with P, shifted down by 10, is about minus the length of F. P = (200, 0,
  // 0) and Q = (0, 200, 0) give F = (100, 100, 0) and the result -142.
  const double F[3] = {P[0] + t * v[0], P[1] + t * v[1], P[2] + t * v[2]};
  const double len = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
  int u[3] = {0, 0, 0};
  if (len != 0.0)
    for (int c = 0; c < 3; ++c) u[c] = static_cast<int>(-1024.0 * F[c] / len);
  return (P[0] * u[0] + P[1] * u[1] + P[2] * u[2]) >> 10;
}

// Sets the unused bits and bytes at the end of each line to 1. Nothing is touched when the line is
// too short for the width.
void ACDWhitePadBits(uint8_t* pImage, uint32_t width, uint32_t lines, uint32_t bytesPerLine) {
  const uint64_t used = (uint64_t{width} + 7) >> 3;
  if (pImage == nullptr || used > bytesPerLine) return;
  const uint8_t pad = static_cast<uint8_t>(0xFFu >> (width & 7));
  for (uint32_t y = 0; y < lines; ++y) {
    uint8_t* row = pImage + uint64_t{y} * bytesPerLine;
    // A width of 13 uses two bytes and sets the low three bits of the second (0xFF >> 5 = 0x07).
    // The test is needed because at a multiple of 8 the mask is 0xFF and would erase the last
    // eight pixels.
    if (width & 7) row[used - 1] |= pad;
    for (uint64_t i = used; i < bytesPerLine; ++i) row[i] = 0xFF;
  }
}

/* ---- Helpers ---- */

int AutoColorDropout_Color2Gray(uint8_t* pDes, const uint8_t* pSrc, int wR, int wG, int wB, NIDATA* pNi) {
  // The source must be packed, with three bytes per pixel in the order R, G, B, or one byte per
  // pixel for 8-bit input. A colour filter in the record takes precedence over the weights.
  const uint32_t W = pNi->InImage.Pixel, H = pNi->InImage.Line;
  PG_LOG(1, "[%s:%d] %s In: filter=%d, lines=%d, pixels=%d\n", "AutoColorDropout_Color2Gray",
         pNi->OutImage.Gray.ColorFilter, int(H), int(W));
  if (pNi->InImage.BitsPerPixel == 8) {
    if (pDes != nullptr) {
      memcpy(pDes, pSrc, uint64_t{W} * H);
      pNi->OutImage.ImageWidth = W;
      pNi->OutImage.ImageHeight = H;
    }
    PG_LOG(1, "[%s:%d] %s Out: Success - 8 bit input so bypass\n", "AutoColorDropout_Color2Gray");
    return 0;
  }
  ChannelGray(pDes, pSrc, W, H, 3, 0, 3 * uint64_t{W}, pNi->OutImage.Gray.ColorFilter, wR, wG, wB);
  pNi->OutImage.ImageWidth = W;
  pNi->OutImage.ImageHeight = H;
  PG_LOG(1, "[%s:%d] %s Out: Success\n", "AutoColorDropout_Color2Gray");
  return 0;
}

int AutoColorDropout_SimpleCrop(const uint8_t* pImage, int W, int H, int unused, int* pFirst, int* pLast,
                                const NIDATA* pNi) {
  (void)unused;
  PG_LOG(1, "[%s:%d] %s ==> in: \n", "AutoColorDropout_SimpleCrop");
  // A pixel is background when all three channels lie strictly between the limits: a background of
  // 200 accepts 166 to 234.
  const int v = pNi->InImage.BackgroundColor;
  const int hi = v > 220 ? 255 : v + 35;
  const int lo = v < 35 ? 0 : v - 35;
  CropColumns(
      W, H,
      [&](int x, int y) {
        const uint8_t* px = pImage + 3 * (uint64_t(y) * W + x);
        return lo < px[0] && px[0] < hi && lo < px[1] && px[1] < hi && lo < px[2] && px[2] < hi;
      },
      pFirst, pLast);
  PG_LOG(1, "[%s:%d] %s <== out: \n", "AutoColorDropout_SimpleCrop");
  return 0;
}

// Expects the plane after the infrared cut, where 255 marks background and other values are
// content.
int AutoColorDropout_SimpleCropBinary(const uint8_t* pPlane, int W, int H, int unused, int* pFirst, int* pLast) {
  (void)unused;
  PG_LOG(1, "[%s:%d] %s ==> in: \n", "AutoColorDropout_SimpleCrop");
  CropColumns(
      W, H, [&](int x, int y) { return pPlane[uint64_t(y) * W + x] == 255; }, pFirst, pLast);
  PG_LOG(1, "[%s:%d] %s <== out: \n", "AutoColorDropout_SimpleCrop");
  return 0;
}

int AutoColorDropout_MaxCombine(const uint8_t* a, int W, int H, const uint8_t* b, uint8_t** pOut, int unused) {
  (void)unused;
  const uint64_t count = uint64_t(W) * uint64_t(H);
  for (uint64_t i = 0; i < count; ++i) {
    // Both inputs are read before the output is written, so pOut may point to one of the input
    // buffers, as it does for 1-bit output. Values above 244 become full white: 245 and 10 give
    // 255, 244 and 100 give 244.
    const uint8_t va = a[i], vb = b[i];
    (*pOut)[i] = (va > 244 || vb > 244) ? 255 : std::max(va, vb);
  }
  return 0;
}

/* ---- Automatic colour dropout ---- */

namespace {

/* The buffers and values of one call. */
struct Run {
  // Points either to the caller's page or to the repacked copy, which AutoColorDropout keeps alive
  // until it returns.
  const uint8_t* page = nullptr;  // packed
  int w = 0, h = 0, bpp = 0, o = 0;
  uint16_t usR = 0;
  NIDATA* ni = nullptr;
  long* status = nullptr;
  uint8_t** pDes = nullptr;
  Paper paper{};
  // Times at the start, after scaling, after the paper measurement, after the choice of colours,
  // before the threshold of the two-pass road, and at the end. Entry 4 stays 0 when that threshold
  // is not run.
  uint64_t tick[7] = {};
};

// Frees the output and clears the caller's pointer, then hands the error through. This includes a
// block the caller passed in, which must therefore be one that FreeMemoryBlock can free.
int Release(uint8_t** pDes, int r) {
  if (*pDes != nullptr) FreeMemoryBlock(*pDes);
  *pDes = nullptr;
  return r;
}

/* The 1-bit page of an 8-bit gray page: dynamic threshold, and when it
 * fails the fixed one (fallback) or the failure (no fallback). */
int Threshold(Run& r, const uint8_t* gray, bool fallback) {
  GrayThresholdView(r.ni, r.w, r.h);
  const uint32_t bwBytes = (uint32_t(r.w) + 7) >> 3;
  // The record holds the line length in 16 bits, so a longer line must not reach the dynamic
  // threshold; it counts as a failure of it.
  const int res = bwBytes > 0xFFFF ? ERR_BADVALUE
                                   : int(DoScanEye(*r.pDes, gray, r.ni, r.ni->InImage.Line, r.status, 0));
  if (res != 0) {
    if (!fallback) return res;
    Gray2BW(*r.pDes, gray, uint32_t(r.h), uint32_t(r.w), bwBytes, 128, 255);
  } else {
    Dump("AutoColorDropout_beforeDynamic.tif", gray, r.w, r.h, r.w, 2, r.usR);
    Dump("AutoColorDropout_afterDynamic.tif", *r.pDes, r.w, r.h, bwBytes, 1, r.usR);
  }
  ACDWhitePadBits(*r.pDes, uint32_t(r.w), uint32_t(r.h), bwBytes);
  return 0;
}

/* The page without a colour to drop: stretched luminance, or its threshold. */
int NoColourRoad(Run& r) {
  NIDATA* ni = r.ni;
  ni->OutImage.Gray.ColorFilter = 0;
  const uint64_t count = uint64_t(r.w) * uint64_t(r.h);
  // Gray output is built in place. For 1-bit output the gray page needs its own buffer, because
  // the output block has room for one bit per pixel.
  const bool grayOut = ni->OutImage.OutMode == 2;
  OvBuffer<uint8_t> work;
  uint8_t* gray = *r.pDes;
  if (!grayOut) {
    work = OvAlloc<uint8_t>(count);
    if (!work) return Release(r.pDes, ERR_LOWMEMORY);
    gray = work.get();
  }
  ChannelGray(gray, r.page, r.w, r.h, r.bpp, r.o, uint64_t(r.w) * r.bpp, 0, 3, 6, 1);
  ni->OutImage.ImageWidth = uint32_t(r.w);
  ni->OutImage.ImageHeight = uint32_t(r.h);
  // Everything from 20 below the brightest paper channel upwards turns white, which removes the
  // paper's own unevenness.
  const int P = std::max({r.paper.P[0], r.paper.P[1], r.paper.P[2]}) - 20;
  PG_LOG(1, "[%s:%d] THPoint=background_peak-20=%d in: \n", P);
  if (P > 0) {
    // The stretch maps 0..P to about 0..255 in 10-bit fixed point. With P = 220, s is 1186: gray
    // 110 becomes 255 - (110 * 1186 >> 10) = 128, and gray 0 becomes 1. Truncating s keeps the
    // subtraction from going below 0.
    const int s = static_cast<int>(255.0 / P * 1024.0);
    for (uint64_t i = 0; i < count; ++i) {
      const int g = gray[i];
      gray[i] = static_cast<uint8_t>(g <= P ? 255 - (((P - g) * s) >> 10) : 255);
    }
  } else {
    memset(gray, 255, count);
  }
  // With the fallback allowed this returns 0 in every case, so the result needs no test.
  if (!grayOut) Threshold(r, gray, true);
  ni->OutImage.ImageWidth = uint32_t(r.w);
  ni->OutImage.ImageHeight = uint32_t(r.h);
  const uint64_t now = Ticks();
  PG_LOG_PLAIN(0x80000000u, "\n\t%ld\t%ld\t%ld\t\n", long(r.tick[1] - r.tick[0]), long(r.tick[2] - r.tick[1]),
               long(now - r.tick[2]));
  return 0;
}

}  // namespace

// The output goes to *pDes: a null pointer is replaced by a new block that the caller then owns,
// while a given block must be large enough for the output kind. After a failure that passes
// through Release, *pDes is null.
int AutoColorDropout(const uint8_t* pSrc, int lWidth, int lHeight, const uint8_t* pIR, int lBytesPerLine, int width,
                     int height, uint16_t usR, int mode, int speed, const uint8_t* pColors, uint8_t** pDes,
                     uint32_t* plWidth, uint32_t* plHeight, NIDATA* pNi, long* pStatus) {
  (void)width;
  (void)height;
  (void)pColors;
  PG_LOG(1, "[%s:%d] %s in: \n", kFn);
  Run r;
  r.tick[0] = Ticks();
  if (pNi == nullptr) return ERR_BADVALUE;
  pNi->OutImage.BW.Threshold = 128;
  // The custom colours (filter 4) are the custom-colour driver's work.
  if (mode < 1 || mode > 5 || mode == 4) return ERR_NOTSUPPORT;
  if (pSrc == nullptr || pDes == nullptr) return ERR_ILLEGALINPUTBUFFER;
  int seq = 0;
  PixelLayout(pNi->InImage.ScanMode, &r.bpp, &r.o, &seq);
  const bool eightBit = pNi->InImage.BitsPerPixel == 8;
  // The page's own line distance: its bytes per line, at least packed.
  const int readBpp = eightBit ? 1 : r.bpp != 0 ? r.bpp : 3;
  const uint64_t packedLine = uint64_t(lWidth > 0 ? lWidth : 0) * readBpp;
  // A line distance smaller than the packed line, 0 included, is replaced by the packed one: 100
  // RGB pixels with 304 bytes per line keep 304, with 0 they use 300.
  const uint64_t distance = std::max<uint64_t>(lBytesPerLine > 0 ? uint64_t(lBytesPerLine) : 0, packedLine);
  long localStatus = 0;
  if (pStatus == nullptr) pStatus = &localStatus;
  r.w = lWidth;
  r.h = lHeight;
  r.usR = usR;
  r.ni = pNi;
  r.status = pStatus;
  r.pDes = pDes;
  // A width or height of 0 or less makes count 0, so that a negative size is not converted into a
  // huge unsigned one.
  const uint64_t count = lWidth > 0 && lHeight > 0 ? uint64_t(lWidth) * uint64_t(lHeight) : 0;

  // Single channel of the page, without any analysis.
  const uint8_t adv = pNi->OutImage.Gray.AdvDrop;
  // Bit 0 switches this road on, and bits 2, 3 and 4 name red, green and blue. When several are
  // set, red goes before green and green before blue.
  if (pNi->OutImage.OutMode == 2 && ((adv & 0x05) == 0x05 || (adv & 0x09) == 0x09 || (adv & 0x11) == 0x11)) {
    const int channel = (adv & 0x05) == 0x05 ? 0 : (adv & 0x09) == 0x09 ? 1 : 2;
    if (count == 0 || packedLine > INT32_MAX) return ERR_ILLEGALINPUTBUFFER;
    if (*pDes == nullptr) *pDes = static_cast<uint8_t*>(AllocateMemory(nullptr, count, OV_ALLOC_ZEROFILL));
    if (*pDes == nullptr) return ERR_LOWMEMORY;
    if (eightBit) {
      for (int y = 0; y < lHeight; ++y) memcpy(*pDes + uint64_t(y) * lWidth, pSrc + y * distance, lWidth);
    } else {
      ChannelGray(*pDes, pSrc, lWidth, lHeight, readBpp, r.o, distance, pNi->OutImage.Gray.ColorFilter,
                  channel == 0, channel == 1, channel == 2);
    }
    static const char* const names[3] = {"AutoColorDropout_Get_R_channelonly.tif",
                                         "AutoColorDropout_Get_G_channelonly.tif",
                                         "AutoColorDropout_Get_B_channelonly.tif"};
    Dump(names[channel], *pDes, lWidth, lHeight, lWidth, 2, usR);
    pNi->OutImage.ImageWidth = uint32_t(lWidth);
    pNi->OutImage.ImageHeight = uint32_t(lHeight);
    pNi->OutImage.OutMode = 2;
    if (plWidth) *plWidth = uint32_t(lWidth);
    if (plHeight) *plHeight = uint32_t(lHeight);
    return 0;
  }

  // Output kind and drop threshold.
  const uint16_t outMode = pNi->OutImage.OutMode;
  int t, filter;
  if (outMode == 2) {
    t = pNi->OutImage.Gray.DropThreshold;
    filter = pNi->OutImage.Gray.ColorFilter;
  } else if (outMode == 1) {
    t = pNi->OutImage.BW.DropThreshold;
    filter = pNi->OutImage.BW.ColorFilter;
  } else {
    return ERR_NOTSUPPORT;
  }
  if (filter < 1 || filter > 5 || filter == 4) return ERR_NOTSUPPORT;
  if (count == 0) {
    if (plWidth) *plWidth = uint32_t(lWidth);
    if (plHeight) *plHeight = uint32_t(lHeight);
    return ERR_ILLEGALINPUTBUFFER;
  }
  // The test stands here because the single channel road above also accepts pages without a known
  // colour layout.
  if (r.bpp == 0) return ERR_NOTSUPPORT;
  const uint64_t bwBytes = (uint64_t(lWidth) + 7) >> 3;
  // The scaling takes the line length as an int, and the record stores the 1-bit line length in 16
  // bits.
  if (packedLine > INT32_MAX || (outMode == 1 && bwBytes > 0xFFFF)) return ERR_BADVALUE;
  if (outMode == 1) pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(bwBytes);
  // Gray output needs one byte per pixel, 1-bit output whole bytes per line. Failures after this
  // allocation go through Release so that the block is not leaked.
  if (*pDes == nullptr)
    *pDes = static_cast<uint8_t*>(
        AllocateMemory(nullptr, outMode == 2 ? count : bwBytes * uint64_t(lHeight), OV_ALLOC_ZEROFILL));
  if (*pDes == nullptr) return ERR_LOWMEMORY;
  int contrast = 0, L = 0;
  ACDDropLevel(speed, t, &t, &contrast, &L);
  if (outMode == 2) pNi->OutImage.Gray.DropThreshold = static_cast<uint8_t>(t);
  else pNi->OutImage.BW.DropThreshold = static_cast<uint8_t>(t);
  pNi->OutImage.BW.Contrast = static_cast<uint8_t>(contrast);
  if (plWidth) *plWidth = uint32_t(lWidth);
  if (plHeight) *plHeight = uint32_t(lHeight);
  PG_LOG(1, "[%s:%d] %s in: mode=%d, speed=%d, filter=%d, t=%d, L=%d, AutoCrop=%d\n", kFn, mode, speed, filter, t, L,
         pNi->OutImage.AutoCrop);

  // A padded page is repacked once: every later step reads it packed.
  OvBuffer<uint8_t> packed;
  r.page = pSrc;
  if (distance > packedLine) {
    packed = OvAlloc<uint8_t>(count * r.bpp, false);
    if (!packed) return Release(pDes, ERR_LOWMEMORY);
    for (int y = 0; y < lHeight; ++y)
      memcpy(packed.get() + uint64_t(y) * packedLine, pSrc + uint64_t(y) * distance, packedLine);
    r.page = packed.get();
  }

  // Working copy, and the infrared plane at the same size.
  const int k = ACDReduceFactor(lWidth, lHeight);
  const int w50 = lWidth / k, h50 = lHeight / k;
  PG_LOG(1, "[%s:%d] i50dpiH=%d i50dpiW=%d in: \n", h50, w50);
  int xStr = 0, xEnd = w50 - 1;
  {
    // The copy and the infrared plane live in this block, so they are freed before the full-size
    // buffers below are requested.
    OvBuffer<char> copy = OvAlloc<char>(3 * uint64_t(w50) * h50);
    if (!copy) return Release(pDes, ERR_LOWMEMORY);
    char* c = copy.get();
    int s = OVScaling(r.page, lWidth, lHeight, int(packedLine), pNi->InImage.ScanMode & 0x7F, &c, w50, h50, 3 * w50, 4,
                      8 * r.bpp, 3);
    if (s != 0) return Release(pDes, s);
    Dump("AutoColorDropout_ScalingImg.tif", reinterpret_cast<uint8_t*>(c), w50, h50, 3 * uint64_t(w50), 4, 50);
    OvBuffer<char> ir;
    if (pIR != nullptr) {
      ir = OvAlloc<char>(uint64_t(w50) * h50);
      if (!ir) return Release(pDes, ERR_LOWMEMORY);
      char* p = ir.get();
      // The infrared plane must have the page's width and height, one byte per pixel and no
      // padding, since lWidth is passed as its line distance.
      s = OVScaling(pIR, lWidth, lHeight, lWidth, 2, &p, w50, h50, w50, 4, 8, 3);
      if (s != 0) return Release(pDes, s);
      uint8_t* plane = reinterpret_cast<uint8_t*>(p);
      Dump("AutoColorDropout_ScalingImg_IR.tif", plane, w50, h50, w50, 2, 50);
      int32_t hist[256] = {};
      for (uint64_t i = 0; i < uint64_t(w50) * h50; ++i) ++hist[plane[i]];
      const int T = ACDInfraredCut(hist);
      for (uint64_t i = 0; i < uint64_t(w50) * h50; ++i)
        if (plane[i] > T) plane[i] = 255;
      Dump("AutoColorDropout_ucpScalingImg_IR_Binary.tif", plane, w50, h50, w50, 2, 50);
      AutoColorDropout_SimpleCropBinary(plane, w50, h50, 0, &xStr, &xEnd);
    }
    PG_LOG(1, "[%s:%d] OutRange_XStr=%d ,OutRange_XEnd=%d  , pNi->InImage.BackgroundColor=%d in: \n", xStr, xEnd,
           pNi->InImage.BackgroundColor);
    r.tick[1] = Ticks();
    int* P = r.paper.P;
    // Measures the paper between columns xStr and xEnd, which cover the whole width unless the
    // infrared plane narrowed them.
    if (OVGetRGBMaxLevel(reinterpret_cast<const uint8_t*>(c), w50, h50, &P[0], &P[1], &P[2], xStr, xEnd,
                         reinterpret_cast<const uint8_t*>(ir.get()), pIR != nullptr ? 1 : 0) != 0)
      return Release(pDes, ERR_NODATA);
  }
  Paper& paper = r.paper;
  const int R = paper.P[0], G = paper.P[1], B = paper.P[2];
  paper.C1p = ((R - B) >> 1) + 128;
  paper.C2p = ((2 * G - R - B) >> 2) + 128;
  paper.K = (2 * G - R - B) == 0 ? std::fabs(2.0 * (R - B)) : std::fabs(2.0 * (R - B) / double(2 * G - R - B));
  PG_LOG(1, "[%s:%d] BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d in: \n", R, G, B);
  r.tick[2] = Ticks();

  // The colours to drop.
  DropColorEntry list[6];
  memset(list, 0, sizeof list);
  int n = 0, family = filter - 1, keep[3] = {0, 0, 0};
  bool twoPass = speed == 0, presetsSecond = true;
  OvBuffer<uint8_t> map;
  // Stays in use when no detection runs; the map is null in that case.
  int label = 254;
  // At any speed but 0 the three fixed families use their presets and save the detection. The
  // dominant colour needs it at every speed.
  if (filter <= 3 && speed != 0) {
    n = Presets(family, list);
  } else {
    map = OvAlloc<uint8_t>(count);
    if (!map) return Release(pDes, ERR_LOWMEMORY);
    BGPColorInfo recs[6];
    memset(recs, 0, sizeof recs);
    long found = 0;
    const long most = filter == 5 ? 6 : 5;
    // The detection's foreground threshold takes three samples a pixel: a
    // 32-bit page is shown to it as the same pixels in RGB.
    OvBuffer<uint8_t> rgb;
    const uint8_t* detect = r.page;
    int detectBpp = r.bpp;
    if (r.bpp == 4) {
      rgb = OvAlloc<uint8_t>(count * 3, false);
      if (!rgb) return Release(pDes, ERR_LOWMEMORY);
      for (uint64_t i = 0; i < count; ++i) memcpy(rgb.get() + 3 * i, r.page + 4 * i + r.o, 3);
      detect = rgb.get();
      detectBpp = 3;
      seq = 1;
    }
    const long d = bgpColorDetection(&found, most, recs, reinterpret_cast<const char*>(detect), 8 * detectBpp, seq,
                                     lWidth, lHeight, long(uint64_t(lWidth) * detectBpp), pNi->InImage.XRes,
                                     pNi->InImage.YRes, 0, 100, 5, 1, filter == 5 ? speed : 0, 128,
                                     static_cast<unsigned char>(L), 20, 0, map.get(), lWidth, pStatus);
    rgb.reset();
    if (d != 0) return Release(pDes, int(d));
    // Keeps the count within the records requested, whatever the detection reports; recs has room
    // for six.
    const int nrec = int(std::clamp<long>(found, 0, most));
    const int paperClass = ACDNeutralisePaperShades(recs, nrec, paper.P);
    ACDClasses cls;
    ACDClassify(recs, nrec, paper.P, paperClass, &cls);
    label = cls.label;
    int dropClass = filter + 2;
    if (filter == 5) {
      if (cls.first == 0) {
        map.reset();
        return NoColourRoad(r);
      }
      dropClass = cls.first;
      // The family with the largest total share wins: shares of 12, 30 and 5 drop green even if
      // red was met first. On a tie the first class found stays.
      if (cls.first != 6) {
        const int64_t* s = cls.sum;
        if (s[0] > s[1] && s[0] > s[2]) dropClass = 3;
        else if (s[1] > s[0] && s[1] > s[2]) dropClass = 4;
        else if (s[2] > s[0] && s[2] > s[1]) dropClass = 5;
      }
    }
    PG_LOG(1, "[%s:%d] %s colours=%d, paper class=%d, drop class=%d, mask label=%d\n", kFn, nrec, paperClass,
           dropClass, label);
    // For a colour outside the families, the first such record is the whole list. It has no
    // presets, so a second pass repeats the same list.
    if (dropClass == 6) {
      for (int i = 0; i < nrec; ++i)
        if (recs[i].lFeatureType == 6 && recs[i].lRegionSizeRatio >= 2) {
          SetEntry(list, recs[i].RGB[0], recs[i].RGB[1], recs[i].RGB[2]);
          n = 1;
          break;
        }
      presetsSecond = false;
      family = -1;
    } else {
      family = dropClass - 3;
      n = ACDSelectFamily(recs, nrec, family, list);
      if (n == 0) {
        n = Presets(family, list);
        // The list now is the preset list, and a second pass would just drop the same colours
        // again.
        twoPass = false;
      }
    }
  }
  if (family >= 0)
    for (int c = 0; c < 3; ++c) keep[c] = kKeep[family][c];
  r.tick[3] = Ticks();

  // The callers below treat a result of 1 as nothing left to drop and send the page down the
  // no-colour road.
  auto drop = [&](DropColorEntry* lst, int cnt, uint8_t** dst) {
    return DoDropColor(r.page, lWidth, lHeight, usR, filter, map.get(), label, lst, cnt, R, G, B, keep[0], keep[1],
                       keep[2], L, dst, plWidth, plHeight, pNi, pStatus);
  };
  if (n == 0) return NoColourRoad(r);
  if (!twoPass) {
    const int d = drop(list, n, pDes);
    if (d == 1) return NoColourRoad(r);
    if (d != 0) return Release(pDes, d);
  } else {
    OvBuffer<uint8_t> img0 = OvAlloc<uint8_t>(count);
    if (!img0) return Release(pDes, ERR_LOWMEMORY);
    uint8_t* p0 = img0.get();
    pNi->OutImage.OutMode = 2;
    int d = drop(list, n, &p0);
    // Both passes are made in gray whatever output was asked for. The mode is restored before the
    // result is tested, because NoColourRoad reads it to choose its output.
    pNi->OutImage.OutMode = outMode;
    if (d == 1) return NoColourRoad(r);
    if (d != 0) return Release(pDes, d);
    Dump("AutoColorDropout_ucpDropImage0.tif", p0, lWidth, lHeight, lWidth, 2, usR);
    {
      OvBuffer<uint8_t> img1 = OvAlloc<uint8_t>(count);
      if (!img1) return Release(pDes, ERR_LOWMEMORY);
      uint8_t* p1 = img1.get();
      DropColorEntry second[6];
      memset(second, 0, sizeof second);
      int n1 = n;
      if (presetsSecond) n1 = Presets(family, second);
      else memcpy(second, list, sizeof second);
      pNi->OutImage.OutMode = 2;
      d = drop(second, n1, &p1);
      pNi->OutImage.OutMode = outMode;
      if (d < 0) return Release(pDes, d);
      // A second list that is all paper leaves the first drop alone.
      if (d == 1) memcpy(p1, p0, count);
      Dump("AutoColorDropout_ucpDropImage1.tif", p1, lWidth, lHeight, lWidth, 2, usR);
      // For gray output the lighter pixels go straight to the output block; for 1-bit output they
      // replace the first image, which is then thresholded.
      AutoColorDropout_MaxCombine(p0, lWidth, lHeight, p1, outMode == 2 ? pDes : &p0, 0);
    }
    if (outMode == 1) {
      r.tick[4] = Ticks();
      // No fixed threshold as fallback here: a failure of the dynamic one ends the call and
      // releases the output.
      const int th = Threshold(r, p0, false);
      if (th != 0) return Release(pDes, th);
    }
  }
  pNi->OutImage.ImageWidth = uint32_t(lWidth);
  pNi->OutImage.ImageHeight = uint32_t(lHeight);
  if (outMode == 1) pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(bwBytes);
  r.tick[5] = Ticks();
  r.tick[6] = r.tick[5];
  PG_LOG_PLAIN(0x80000000u, "\n\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t\n", long(r.tick[1] - r.tick[0]),
               long(r.tick[2] - r.tick[1]), long(r.tick[3] - r.tick[2]), long(r.tick[4] ? r.tick[4] - r.tick[3] : 0),
               long(r.tick[5] - (r.tick[4] ? r.tick[4] : r.tick[3])), long(r.tick[6] - r.tick[0]));
  PG_LOG(1, "[%s:%d] %s out: \n", kFn);
  return 0;
}
