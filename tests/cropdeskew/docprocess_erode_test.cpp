// Dark-rim erosion: size classes, the per-side walk and fill, the mask
// depths, and generated cropped pages with rims of known depth.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "cropdeskew/cdcerode.h"

namespace {

int Px(double v) { return int(v + 0.5); }

TEST(CdcErode, SizeClassesAndNominalResolutions) {
  struct Case {
    double w, h;
    int res, adaptive, cls, xn, yn;
  } cases[] = {
      {3.5, 3.4, 300, 0, CDC_ERODE_CARD, 300, 300},     // 11.9 square inches
      {3.5, 3.5, 300, 0, CDC_ERODE_SMALL, 127, 127},    // 12.25: small, shrunk
      {5, 7, 300, 0, CDC_ERODE_SMALL, 225, 225},        // one step: 6.7 x 9.3
      {2, 9, 100, 1, CDC_ERODE_SMALL, 56, 56},          // 75, then 56; 42 would be too low
      {8.5, 11, 300, 1, CDC_ERODE_NORMAL, 300, 300},    // 8.5 < 8.6: real resolutions
      {11.69, 16.54, 300, 1, CDC_ERODE_NORMAL, 469, 469},  // A3: 375 then 469
      {11.69, 16.54, 300, 0, CDC_ERODE_NORMAL, 300, 300},  // no adaptive mode: real ones
  };
  for (const Case& c : cases) {
    int cls = -1, xn = 0, yn = 0;
    ASSERT_EQ(cdcGetErodeSizeClass(Px(c.w * c.res), Px(c.h * c.res), c.res, c.res, c.adaptive, &cls, &xn, &yn), 1);
    EXPECT_EQ(cls, c.cls) << c.w << "x" << c.h;
    EXPECT_EQ(xn, c.xn) << c.w << "x" << c.h;
    EXPECT_EQ(yn, c.yn) << c.w << "x" << c.h;
  }
}

TEST(CdcErode, DriverRefusals) {
  std::vector<uint8_t> img(size_t(350) * 340 * 3, 200);
  const int all[4] = {1, 1, 1, 1};
  // Card size: 2 and the page unchanged.
  auto copy = img;
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, all, 0, 0, nullptr, img.data(), 8, .2, .2, .2, .2, 3, 1, 350, 340, 1050, 100,
                               100, 0, nullptr, 0, 0, 0, 0, 0),
            2);
  EXPECT_EQ(img, copy);
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, all, 0, 0, nullptr, img.data(), 1, .2, .2, .2, .2, 3, 1, 350, 340, 1050, 100,
                               100, 0, nullptr, 0, 0, 0, 0, 0),
            1);
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, all, 0, 0, nullptr, img.data(), 16, .2, .2, .2, .2, 3, 1, 350, 340, 1050, 100,
                               100, 0, nullptr, 0, 0, 0, 0, 0),
            -4);
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, nullptr, 0, 0, nullptr, img.data(), 8, .2, .2, .2, .2, 3, 1, 350, 340, 1050,
                               100, 100, 0, nullptr, 0, 0, 0, 0, 0),
            -2);
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, all, 0, 1, nullptr, img.data(), 8, .2, .2, .2, .2, 3, 1, 350, 340, 1050, 100,
                               100, 0, nullptr, 0, 0, 0, 0, 0),
            -2);
  // Too small at the real resolution (and a low resolution taken as 200).
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, all, 0, 0, nullptr, img.data(), 8, .2, .2, .2, .2, 3, 1, 350, 340, 1050, 600,
                               600, 0, nullptr, 0, 0, 0, 0, 0),
            2);
  EXPECT_EQ(cdcErodeDarkBorder(1, 0, all, 0, 0, nullptr, img.data(), 8, .2, .2, .2, .2, 3, 1, 150, 340, 450, 30, 30,
                               0, nullptr, 0, 0, 0, 0, 0),
            2);  // 150 < 0.8 x 200
  // A mask stride below the width.
  std::vector<uint8_t> big(size_t(1000) * 1000, 200), mask(size_t(1000) * 1000, 255);
  EXPECT_EQ(cdcErodeDarkBorder(0, 0, all, 1, 0, nullptr, big.data(), 8, .2, .2, .2, .2, 1, 0, 1000, 1000, 1000, 100,
                               100, 0, mask.data(), 999, 0, 0, 1, 100),
            -2);
}

TEST(CdcErode, DarkStripCheck) {
  // A strip of dark content (very dark over most of it) disables detection
  // on that side; a light one does not.
  const int W = 2500, H = 108, res = 300;
  struct Case {
    uint8_t level;
    int expect;
  } cases[] = {{20, 1}, {235, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> strip(size_t(W) * H * 3, c.level);
    for (size_t i = 0; i < strip.size(); i += 97) strip[i] = uint8_t(c.level + 3);
    int flag = -1;
    ASSERT_EQ(cdcDetectDarkBorder(&flag, strip.data(), 8, 3, 1, W, H, W * 3, res, res), 1);
    EXPECT_EQ(flag, c.expect) << int(c.level);
  }
  int flag = 7;
  std::vector<uint8_t> px(100 * 100, 0);
  EXPECT_EQ(cdcDetectDarkBorder(&flag, px.data(), 8, 1, 0, 40, 40, 100, 300, 300), 2);  // under 0.16 inch
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(cdcDetectDarkBorder(&flag, px.data(), 8, 2, 0, 100, 100, 100, 300, 300), -2);
  EXPECT_EQ(cdcDetectDarkBorder(&flag, px.data(), 16, 1, 0, 100, 100, 100, 300, 300), -4);
  EXPECT_EQ(cdcDetectDarkBorder(&flag, px.data(), 8, 1, 0, 100, 100, 100, 49, 300), -4);
  EXPECT_EQ(cdcDetectDarkBorder(nullptr, px.data(), 8, 1, 0, 100, 100, 100, 300, 300), -2);
}

TEST(CdcErode, OutOfImageRuns) {
  // Columns of a 4 x 5 mask: runs of 0 from the top, and of 1 for code 1.
  const uint8_t m[5][4] = {{0, 1, 255, 0}, {0, 1, 255, 0}, {0, 0, 255, 1}, {255, 1, 0, 0}, {0, 0, 0, 0}};
  int d[4] = {0, 0, 0, 0};
  ASSERT_EQ(cdcDetectOutOfImage(d, &m[0][0], 4, 5, 1, 4, 0), 1);
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[3], 2);
  ASSERT_EQ(cdcDetectOutOfImage(d, &m[0][0], 4, 5, 1, 4, 1), 1);
  EXPECT_EQ(d[1], 2);  // raised by the code-1 run
  EXPECT_EQ(d[0], 3);  // never lowered
  int e[4] = {0, 0, 0, 0};
  ASSERT_EQ(cdcDetectOutOfImage(e, &m[4][0], 4, 5, 1, -4, 0), 1);  // from the bottom row up
  EXPECT_EQ(e[0], 1);
  EXPECT_EQ(e[2], 2);
  const uint8_t ir[6] = {200, 176, 175, 255, 0, 255};
  int f[2] = {0, 0};
  ASSERT_EQ(cdcDetectOutOfIRImage(f, ir, 2, 3, 3, 1), 1);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(cdcDetectOutOfIRImage(nullptr, ir, 2, 3, 3, 1), -2);
  EXPECT_EQ(cdcDetectOutOfImage(f, nullptr, 2, 3, 3, 1, 0), -2);
  EXPECT_EQ(cdcDetectOutOfImage(f, ir, 0, 3, 3, 1, 0), 1);
}

// ---- one side, called directly ----

struct Tables {
  int TR[256], TG[256], TB[256], TCb[512], TCr[512];
  Tables() {
    for (int v = 0; v < 256; ++v) TR[v] = 612 * v, TG[v] = 1202 * v, TB[v] = 233 * v;
    for (int d = -256; d < 256; ++d) TCb[d + 256] = 262144 + 1155 * d, TCr[d + 256] = 262144 + 1460 * d;
  }
  void YCC(int r, int g, int b, int* y, int* cb, int* cr) const {
    *y = (TR[r] + TG[g] + TB[b] + 1024) >> 11;
    *cb = (TCb[b - *y + 256] + 1024) >> 11;
    *cr = (TCr[r - *y + 256] + 1024) >> 11;
  }
};

// Runs the top side of a W x H image at res dpi with fill width d.
int TopSide(std::vector<uint8_t>& img, int ch, int W, int H, int res, double d, int strong, int useFill,
            const int* fill, int BG, const int* A = nullptr, int disable = 0, int mixed = 0) {
  static Tables t;
  const int pos[4] = {0, 1, 2, 3};
  const int N1 = Px(0.01 * res), J = Px(0.04 * res), M2 = Px(0.02 * res);
  return cdcErodeDarkBorderIndep(strong, useFill, fill, 1, 0, A, mixed, disable, img.data(), ch, pos, W, ch, 1,
                                 long(W) * ch, H, Px(d * res), Px(d * res), N1, Px(0.12 * res), Px(0.12 * res),
                                 t.TR, t.TG, t.TB, t.TCb, t.TCr, 11, BG, 8, Px(0.14 * res),
                                 std::max(1, Px(0.008 * res)), J, Px(0.03 * res), M2, Px(0.6 * res), Px(1.0 * res),
                                 N1, Px(0.04 * res), J, 20, 48, M2, 6);
}

// Rows painted with the fill colour, per column.
std::vector<int> PaintedRows(const std::vector<uint8_t>& img, int ch, int W, int H, uint8_t v) {
  std::vector<int> rows(size_t(W), 0);
  for (int x = 0; x < W; ++x) {
    int y = 0;
    while (y < H && img[(size_t(y) * W + x) * ch] == v) ++y;
    rows[size_t(x)] = y;
  }
  return rows;
}

TEST(CdcErodeSide, GrayRimWalkStopsAtTheFirstWhiteRun) {
  // Rim 30 for 20 rows on a white page, BG 104, 300 dpi (N1 = 3): the walk
  // stops at row 20, P = 23; the continuation profile makes the final depth
  // 24 and 25 rows are painted.
  const int W = 400, H = 400, res = 300;
  std::vector<uint8_t> img(size_t(W) * H, 240);
  memset(img.data(), 30, size_t(W) * 20);
  const int fill[4] = {7, 7, 7, 0};
  ASSERT_EQ(TopSide(img, 1, W, H, res, 0.2, 1, 1, fill, 104), 1);
  for (int r : PaintedRows(img, 1, W, H, 7)) ASSERT_EQ(r, 25);
  // Without the strong flag the clean-up keeps a steady profile.
  std::vector<uint8_t> img2(size_t(W) * H, 240);
  memset(img2.data(), 30, size_t(W) * 20);
  ASSERT_EQ(TopSide(img2, 1, W, H, res, 0.2, 0, 1, fill, 104), 1);
  for (int r : PaintedRows(img2, 1, W, H, 7)) ASSERT_EQ(r, 25);
}

TEST(CdcErodeSide, ColourChromaStopsNormalButNotStrong) {
  // Find a colour with Y = 70, |Cb - 128| = 10, |Cr - 128| = 40 (dS = 50).
  Tables t;
  int rgb[3] = {-1, -1, -1};
  for (int r = 0; r < 256 && rgb[0] < 0; ++r)
    for (int g = 0; g < 256 && rgb[0] < 0; ++g)
      for (int b = 0; b < 256; ++b) {
        int y, cb, cr;
        t.YCC(r, g, b, &y, &cb, &cr);
        if (y == 70 && std::abs(cb - 128) == 10 && std::abs(cr - 128) == 40) {
          rgb[0] = r, rgb[1] = g, rgb[2] = b;
          break;
        }
      }
  ASSERT_GE(rgb[0], 0);
  const int W = 400, H = 400, res = 300;
  auto page = [&]() {
    std::vector<uint8_t> img(size_t(W) * H * 3, 235);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = &img[(size_t(y) * W + x) * 3];
        if (y < 10)
          p[0] = p[1] = p[2] = 10;
        else
          p[0] = uint8_t(rgb[0]), p[1] = uint8_t(rgb[1]), p[2] = uint8_t(rgb[2]);
      }
    return img;
  };
  const int fill[4] = {1, 2, 3, 0};
  auto normal = page();
  ASSERT_EQ(TopSide(normal, 3, W, H, res, 0.2, 0, 1, fill, 104), 1);
  for (int r : PaintedRows(normal, 3, W, H, 1)) ASSERT_EQ(r, 15);  // stop at 10: P 13, R 13, Fd 14
  auto strong = page();
  ASSERT_EQ(TopSide(strong, 3, W, H, res, 0.2, 1, 1, fill, 104), 1);
  for (int r : PaintedRows(strong, 3, W, H, 1)) ASSERT_EQ(r, 25);  // walks on to the paper at 20
}

TEST(CdcErodeSide, NothingToDo) {
  const int W = 400, H = 400, res = 300;
  std::vector<uint8_t> img(size_t(W) * H, 240);
  memset(img.data(), 30, size_t(W) * 20);
  const auto orig = img;
  const int fill[4] = {7, 7, 7, 0};
  // F = 0: a fill width below half a pixel.
  EXPECT_EQ(TopSide(img, 1, W, H, res, 0.001, 1, 1, fill, 104), 1);
  EXPECT_EQ(img, orig);
  // Too shallow an image for F + N1 + C12x + J.
  std::vector<uint8_t> flat(size_t(W) * 100, 30);
  const auto flatOrig = flat;
  EXPECT_EQ(TopSide(flat, 1, W, 100, res, 0.2, 1, 1, fill, 104), 1);
  EXPECT_EQ(flat, flatOrig);
  // Detection disabled and no mask: nothing is painted.
  EXPECT_EQ(TopSide(img, 1, W, H, res, 0.2, 0, 1, fill, 104, nullptr, 1), 1);
  EXPECT_EQ(img, orig);
  // Disabled, with mask depths: only those are painted (depth + 1, + 1 row).
  std::vector<int> A(size_t(W) + 2, 0);
  for (int i = 0; i < W; ++i) A[size_t(i) + 1] = i < 100 ? 5 : 0;
  EXPECT_EQ(TopSide(img, 1, W, H, res, 0.2, 0, 1, fill, 104, A.data() + 1, 1), 1);
  auto rows = PaintedRows(img, 1, W, H, 7);
  for (int i = 0; i < W; ++i) ASSERT_EQ(rows[size_t(i)], i < 100 ? 7 : 0) << i;
  // Wrong arguments.
  EXPECT_EQ(cdcErodeDarkBorderIndep(1, 0, nullptr, 1, 0, nullptr, 0, 0, nullptr, 1, fill, W, 1, 1, W, H, 60, 60, 3,
                                    36, 36, nullptr, nullptr, nullptr, nullptr, nullptr, 11, 104, 8, 42, 2, 12, 9, 6,
                                    180, 300, 3, 12, 12, 20, 48, 6, 6),
            -2);
}

TEST(CdcErodeSide, PadNoiseStaysInRange) {
  // Paper 250: the pad paints 244..255, never above 255.
  const int W = 400, H = 400, res = 300;
  std::vector<uint8_t> img(size_t(W) * H, 250);
  memset(img.data(), 20, size_t(W) * 15);
  ASSERT_EQ(TopSide(img, 1, W, H, res, 0.2, 1, 0, nullptr, 104), 1);
  int lo = 255, hi = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < W; ++x) lo = std::min<int>(lo, img[size_t(y) * W + x]), hi = std::max<int>(hi, img[size_t(y) * W + x]);
  EXPECT_EQ(lo, 244);
  EXPECT_EQ(hi, 255);
}

// ---- generated cropped pages ----

enum RimShape { kConstant, kRamp, kWedge };

struct RimPage {
  int W, H, ch, res;
  std::vector<uint8_t> img;
  std::vector<uint8_t> rim;   // 1 = rim pixel
  std::vector<int> depth[4];  // rim depth per position: top, left, right, bottom
  uint8_t paper[3];
};

RimPage MakeRimPage(double wIn, double hIn, int res, int ch, const uint8_t paper[3], uint8_t rimLevel,
                    const double rimIn[4], const RimShape shape[4], unsigned seed) {
  RimPage p;
  p.W = Px(wIn * res), p.H = Px(hIn * res), p.ch = ch, p.res = res;
  memcpy(p.paper, paper, 3);
  p.img.assign(size_t(p.W) * p.H * ch, 0);
  p.rim.assign(size_t(p.W) * p.H, 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (int x = 0; x < p.W; ++x)
    for (int c = 0; c < ch; ++c) p.img[size_t(x) * ch + c] = paper[c];
  for (int y = 1; y < p.H; ++y) std::copy_n(p.img.begin(), size_t(p.W) * ch, p.img.begin() + size_t(y) * p.W * ch);
  // Text-like blocks inside a half-inch margin, some coloured.
  const int m = res / 2;
  for (int b = 0; b < 40; ++b) {
    const int bw = res / 4 + int(rng() % unsigned(res)), bh = res / 20 + 1;
    const int x0 = m + int(rng() % unsigned(std::max(1, p.W - 2 * m - bw))), y0 = m + int(rng() % unsigned(std::max(1, p.H - 2 * m - bh)));
    const uint8_t colr[3] = {uint8_t(b % 5 == 0 ? 200 : 30), uint8_t(b % 5 == 0 ? 40 : 30), uint8_t(b % 5 == 0 ? 40 : 30)};
    for (int y = y0; y < y0 + bh && y < p.H - m; ++y)
      for (int x = x0; x < x0 + bw && x < p.W - m; ++x)
        if ((x / 3) % 4 != 0)
          for (int c = 0; c < ch; ++c) p.img[(size_t(y) * p.W + x) * ch + c] = ch == 1 ? 30 : colr[c];
  }
  for (int s = 0; s < 4; ++s) {
    const bool horiz = s == 0 || s == 3;
    const int L = horiz ? p.W : p.H;
    p.depth[s].resize(size_t(L));
    const int d = Px(rimIn[s] * res);
    for (int i = 0; i < L; ++i) {
      double f = 1.0;
      if (shape[s] == kRamp) f = 0.3 + 0.7 * double(i) / L;
      if (shape[s] == kWedge) f = 0.3 + 0.7 * (1.0 - std::abs(2.0 * i / L - 1.0));
      p.depth[s][size_t(i)] = std::max(1, int(d * f));
    }
  }
  // Rows below the deepest top rim and above the deepest bottom rim hold
  // rim only at their ends: the rest of such a row is not looked at.
  const int top = *std::max_element(p.depth[0].begin(), p.depth[0].end());
  const int bottom = *std::max_element(p.depth[3].begin(), p.depth[3].end());
  for (int y = 0; y < p.H; ++y) {
    const bool middle = y >= top && y < p.H - bottom;
    const int left = p.depth[1][size_t(y)], right = p.W - p.depth[2][size_t(y)];
    for (int x = 0; x < p.W; ++x) {
      if (middle && x >= left && x < right) {
        x = right - 1;
        continue;
      }
      const bool inRim = y < p.depth[0][size_t(x)] || y >= p.H - p.depth[3][size_t(x)] || x < left || x >= right;
      if (!inRim) continue;
      p.rim[size_t(y) * p.W + x] = 1;
      for (int c = 0; c < ch; ++c) p.img[(size_t(y) * p.W + x) * ch + c] = uint8_t(std::clamp(rimLevel + noise(rng), 0, 255));
    }
  }
  return p;
}

// Share of rim pixels repainted near the paper colour, and of document
// pixels beyond rim + 0.03 inch left unchanged.
void Score(const RimPage& p, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, double* rimOk,
           double* docOk) {
  const int g = Px(0.03 * p.res);
  int64_t rimN = 0, rimGood = 0, docN = 0, docSame = 0;
  // In rows clear of the top and bottom rims and their margins, the
  // document pixels beyond the side rims form one run: compared at once.
  const int top = *std::max_element(p.depth[0].begin(), p.depth[0].end());
  const int bottom = *std::max_element(p.depth[3].begin(), p.depth[3].end());
  for (int y = 0; y < p.H; ++y) {
    const bool middle = y >= top + g && y < p.H - bottom - g;
    const int a = p.depth[1][size_t(y)] + g, b = p.W - p.depth[2][size_t(y)] - g;
    const size_t at = (size_t(y) * p.W + std::max(a, 0)) * p.ch;
    const bool runSame = middle && a < b && memcmp(&before[at], &after[at], size_t(b - a) * p.ch) == 0;
    for (int x = 0; x < p.W; ++x) {
      if (runSame && x == a) {
        docN += b - a;
        docSame += b - a;
        x = b - 1;
        continue;
      }
      const size_t i = size_t(y) * p.W + x;
      if (p.rim[i]) {
        ++rimN;
        bool ok = true;
        for (int c = 0; c < p.ch; ++c) ok = ok && std::abs(int(after[i * p.ch + c]) - p.paper[c]) <= 8;
        rimGood += ok;
        continue;
      }
      const bool beyond = y >= p.depth[0][size_t(x)] + g && y < p.H - p.depth[3][size_t(x)] - g &&
                          x >= p.depth[1][size_t(y)] + g && x < p.W - p.depth[2][size_t(y)] - g;
      if (!beyond) continue;
      ++docN;
      docSame += memcmp(&before[i * p.ch], &after[i * p.ch], size_t(p.ch)) == 0;
    }
  }
  *rimOk = double(rimGood) / double(std::max<int64_t>(rimN, 1));
  *docOk = double(docSame) / double(std::max<int64_t>(docN, 1));
}

TEST(CdcErodePages, RimsOfKnownDepthAreRepainted) {
  struct Case {
    double w, h;
    int res, ch;
    uint8_t paper[3];
    uint8_t rim;
    double depth[4];
    RimShape shape[4];
    bool mask;
  } cases[] = {
      {8.5, 11, 200, 3, {240, 240, 238}, 15, {0.05, 0.1, 0.03, 0.15}, {kConstant, kRamp, kWedge, kConstant}, false},
      {8.5, 11, 200, 1, {235, 235, 235}, 60, {0.15, 0.03, 0.1, 0.05}, {kRamp, kConstant, kConstant, kWedge}, true},
      {8.27, 11.69, 300, 1, {230, 230, 230}, 15, {0.1, 0.1, 0.1, 0.1}, {kWedge, kWedge, kRamp, kRamp}, false},
      {8.27, 11.69, 300, 3, {236, 226, 200}, 60, {0.03, 0.15, 0.05, 0.1}, {kConstant, kWedge, kRamp, kConstant}, true},
      {5.83, 8.27, 600, 3, {225, 235, 245}, 15, {0.08, 0.05, 0.12, 0.03}, {kRamp, kConstant, kWedge, kRamp}, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    RimPage p = MakeRimPage(c.w, c.h, c.res, c.ch, c.paper, c.rim, c.depth, c.shape, 11u + unsigned(k++));
    std::vector<uint8_t> mask;
    if (c.mask) {
      // Output mask: the outer half of each rim lies outside the source.
      // (rows clear of the top and bottom halves are looked at only at
      // their ends)
      mask.assign(size_t(p.W) * p.H, 255);
      const int top = *std::max_element(p.depth[0].begin(), p.depth[0].end()) / 2;
      const int bottom = *std::max_element(p.depth[3].begin(), p.depth[3].end()) / 2;
      for (int y = 0; y < p.H; ++y) {
        const bool middle = y >= top && y < p.H - bottom;
        const int left = p.depth[1][size_t(y)] / 2, right = p.W - p.depth[2][size_t(y)] / 2;
        for (int x = 0; x < p.W; ++x) {
          if (middle && x >= left && x < right) {
            x = right - 1;
            continue;
          }
          if (y < p.depth[0][size_t(x)] / 2 || y >= p.H - p.depth[3][size_t(x)] / 2 || x < left || x >= right)
            mask[size_t(y) * p.W + x] = 0;
        }
      }
    }
    const auto before = p.img;
    const int all[4] = {1, 1, 1, 1};
    ASSERT_EQ(cdcErodeDarkBorder(0, 0, all, c.mask ? 1 : 0, 0, nullptr, p.img.data(), 8, 0.2, 0.2, 0.2, 0.2, c.ch, 1,
                                 p.W, p.H, p.W * c.ch, c.res, c.res, 0, c.mask ? mask.data() : nullptr, p.W, 0, 0, 0, 0),
              1);
    double rimOk = 0, docOk = 0;
    Score(p, before, p.img, &rimOk, &docOk);
    EXPECT_GE(rimOk, 0.99) << "case " << k - 1;
    EXPECT_GE(docOk, 0.995) << "case " << k - 1;
  }
}

TEST(CdcErodePages, NarrowStripSidesRunOneAfterTheOther) {
  // A 1 x 13 inch strip of dark content under 0.5-inch fill widths: the
  // left and right reaches meet. With a fill colour (no noise) the result
  // must be the same for 1 and 8 threads.
  const int res = 150, W = 150, H = 13 * 150;
  std::vector<uint8_t> base(size_t(W) * H * 3);
  std::mt19937 rng(5);
  for (auto& v : base) v = uint8_t(80 + int(rng() % 7));
  const int all[4] = {1, 1, 1, 1};
  const int fill[4] = {250, 250, 250, 0};
  std::vector<uint8_t> out[2];
  const int threads[2] = {1, 8};
  const int saved = omp_get_max_threads();
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    out[t] = base;
    ASSERT_EQ(cdcErodeDarkBorder(0, 1, all, 0, 1, fill, out[t].data(), 8, 0.5, 0.5, 0.5, 0.5, 3, 1, W, H, W * 3, res,
                                 res, 0, nullptr, 0, 0, 0, 1, 104),
              1);
  }
  omp_set_num_threads(saved);
  EXPECT_TRUE(out[0] == out[1]);
  EXPECT_NE(out[0], base);
}

TEST(CdcErodeSide, ResolutionsFarApartStayInsideTheProfile) {
  // 1600 dpi across the side and 100 dpi along it: the bump test's windows
  // (0.03 inch across = 48 positions) reach beyond the profile's guards,
  // which hold 0.04 inch along (4 positions) + 1; they read the end value.
  const int W = 400, H = 800, resAlong = 100, resAcross = 1600;
  std::vector<uint8_t> img(size_t(W) * H, 240);
  for (int x = 0; x < W; ++x) {
    const int d = (x >= 20 && x < 25) ? 100 : 20;
    for (int y = 0; y < d; ++y) img[size_t(y) * W + x] = 30;
  }
  static Tables t;
  const int pos[4] = {0, 1, 2, 3};
  const int N1 = Px(0.01 * resAcross), J = Px(0.04 * resAlong), M2 = Px(0.02 * resAlong);
  const int fill[4] = {7, 7, 7, 0};
  ASSERT_EQ(cdcErodeDarkBorderIndep(0, 1, fill, 1, 0, nullptr, 0, 0, img.data(), 1, pos, W, 1, 1, W, H,
                                    Px(0.2 * resAcross), Px(0.2 * resAlong), N1, Px(0.12 * resAlong),
                                    Px(0.12 * resAcross), t.TR, t.TG, t.TB, t.TCb, t.TCr, 11, 104, 8,
                                    Px(0.14 * resAcross), std::max(1, Px(0.008 * resAlong)), J, Px(0.03 * resAcross),
                                    M2, Px(0.6 * resAlong), Px(1.0 * resAlong), N1, Px(0.04 * resAcross), J, 20, 48,
                                    M2, 6),
            1);
  // The rim is painted over everywhere.
  for (int x = 0; x < W; ++x) EXPECT_EQ(img[x], 7) << x;
}

TEST(CdcErodePages, NarrowStripSidesSampleWhatTheOtherPainted) {
  // A 1 x 13 inch gray strip: a dark left rim to 0.3 inch, paper beyond it.
  // Its IR image shows the outside 0.29 inch deep on the left and 0.67 inch
  // on the right, so the right side paints far in and samples inside the
  // band the left side paints. Run one after the other the right side finds
  // the left's paper colour there; sampling the unpainted rim instead it
  // would paint its band dark. 1 and 8 threads must agree (noise aside).
  const int res = 150, W = 150, H = 13 * 150;
  std::vector<uint8_t> base(size_t(W) * H), ir(size_t(W) * H);
  std::mt19937 rng(9);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      base[size_t(y) * W + x] = uint8_t((x < 45 ? 70 : 230) + int(rng() % 5) - 2);
      ir[size_t(y) * W + x] = (x < 44 || x >= 50) ? 255 : 0;
    }
  const int lr[4] = {0, 1, 1, 0};
  std::vector<uint8_t> out[2];
  const int threads[2] = {1, 8};
  const int saved = omp_get_max_threads();
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    out[t] = base;
    ASSERT_EQ(cdcErodeDarkBorder(0, 1, lr, 0, 0, nullptr, out[t].data(), 8, 0.5, 0.5, 0.5, 0.5, 1, 0, W, H, W, res,
                                 res, 1, ir.data(), W, 0, 0, 1, 104),
              1);
  }
  omp_set_num_threads(saved);
  int64_t dark[2] = {0, 0}, far = 0;
  for (size_t i = 0; i < base.size(); ++i) {
    dark[0] += out[0][i] < 150;
    dark[1] += out[1][i] < 150;
    far += std::abs(int(out[0][i]) - int(out[1][i])) > 20;
  }
  EXPECT_LT(dark[0], int64_t(base.size() / 100));
  EXPECT_LT(dark[1], int64_t(base.size() / 100));
  EXPECT_LT(far, int64_t(base.size() / 1000));
}

}  // namespace
