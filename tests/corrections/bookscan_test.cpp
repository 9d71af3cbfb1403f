/*
 * bookscan_test.cpp - book-scan correction: binding line, gain map, shadow
 * removal through the export, dewarping at the worker, and the rules
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "corrections/bookscan.h"
#include "bgalloc_fail.h"
#include "frame/memory.h"
#include "orvane.h"
#include "toolkit/imgscale.h"

#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

/* A drawn spread: two facing pages of text lines, the binding slanted by
 * slantDeg, a shadow darkening the paper to about 40 % at the gutter, text
 * lines bending away from the page centre near the binding. horizontal
 * puts the pages one above the other. Paper 230, ink 40. */
struct Spread {
  int W = 0, H = 0, dpi = 150, channels = 1;
  bool horizontal = false;
  double slantDeg = 0.5;
  double pageTurn[2] = {0, 0}; /* degrees, text of each page */
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> ink;    /* 1 where text was drawn */
  std::vector<float> shade;    /* the shadow factor */
  /* Binding position (along the cross axis) at position t along it. */
  double Binding(double t) const {
    const double len = horizontal ? W : H, cross = horizontal ? H : W;
    return cross / 2 + std::tan(slantDeg * M_PI / 180) * (t - len / 2);
  }
};

Spread MakeSpread(int dpi, int channels, bool horizontal, double slantDeg, double turn0 = 0, double turn1 = 0) {
  Spread s;
  s.dpi = dpi, s.channels = channels, s.horizontal = horizontal, s.slantDeg = slantDeg;
  s.pageTurn[0] = turn0, s.pageTurn[1] = turn1;
  /* pages of 3 x 4 inches */
  const int along = 4 * dpi, across = 6 * dpi;
  s.W = horizontal ? along : across;
  s.H = horizontal ? across : along;
  const size_t n = static_cast<size_t>(s.W) * s.H;
  s.pixels.assign(n * channels, 0);
  s.ink.assign(n, 0);
  s.shade.assign(n, 1.f);
  const double lineGap = dpi * 0.22, textHeight = dpi * 0.1, bendZone = dpi * 0.8, bendMax = dpi * 5 / 25.4;
  /* the binding's slope and each page's turn, once (the same doubles as
   * Binding and the per-pixel terms would take) */
  const double slope = std::tan(s.slantDeg * M_PI / 180);
  const double len = horizontal ? s.W : s.H, cross = horizontal ? s.H : s.W;
  double cosTurn[2], sinTurn[2];
  for (int page = 0; page < 2; ++page) {
    const double turn = s.pageTurn[page] * M_PI / 180;
    cosTurn[page] = std::cos(turn);
    sinTurn[page] = std::sin(turn);
  }
#pragma omp parallel for schedule(static)
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) {
      /* t along the binding, u across (distance from the binding, signed) */
      const double t = horizontal ? x : y, c = horizontal ? y : x;
      const double u = c - (cross / 2 + slope * (t - len / 2));
      const double d = std::fabs(u);
      const int page = u < 0 ? 0 : 1;
      const float shade = static_cast<float>(1.0 - 0.6 * std::exp(-(d / (0.25 * dpi)) * (d / (0.25 * dpi))));
      /* page-local coordinates: a from the binding outwards, b along */
      const double mid = (horizontal ? s.W : s.H) / 2.0, ac = 1.5 * dpi;
      const double sign = page == 0 ? -1 : 1;
      /* the page's print turned about its centre */
      double a = ac + (d - ac) * cosTurn[page] - sign * (t - mid) * sinTurn[page];
      double b = mid + (t - mid) * cosTurn[page] + sign * (d - ac) * sinTurn[page];
      /* lines bend away from the page centre near the binding */
      if (a < bendZone) b += (b > mid ? 1 : -1) * bendMax * (1 - a / bendZone) * (1 - a / bendZone);
      bool text = false;
      if (a > dpi * 0.3 && a < dpi * 2.7 && b > dpi * 0.4 && b < (horizontal ? s.W : s.H) - dpi * 0.4) {
        const double row = std::fmod(b - dpi * 0.4, lineGap);
        if (row < textHeight) {
          /* words: 60 % ink runs */
          const int word = static_cast<int>(a / (dpi * 0.35));
          const double inWord = std::fmod(a, dpi * 0.35);
          const bool gap = inWord > dpi * (0.22 + 0.08 * ((word * 7 + static_cast<int>(b / lineGap)) % 3) / 2.0);
          const double stroke = std::fmod(a, dpi * 0.06);
          text = !gap && stroke < dpi * 0.025;
        }
      }
      const size_t i = static_cast<size_t>(y) * s.W + x;
      s.ink[i] = text;
      s.shade[i] = shade;
      const double base = text ? 40 : 230;
      const double tint[3] = {1.0, 0.97, 0.9};
      for (int k = 0; k < channels; ++k)
        s.pixels[i * channels + k] = static_cast<uint8_t>(base * shade * (channels == 1 ? 1 : tint[k]));
    }
  return s;
}

/* Drawn binding, at work size, along t in work pixels. */
double DrawnBindingAtWork(const Spread& s, double tWork, double scale) { return s.Binding(tWork * scale) / scale; }

/* The slope of the text lines in a window, in degrees: the angle whose
 * sheared projection of the dark pixels across the lines is sharpest (sum
 * of squared bins), searched from -6 to 6 degrees in steps of 0.05.
 * alongY measures lines running down the image. */
double TextLineAngle(const uint8_t* img, int stride, int x0, int x1, int y0, int y1, bool alongY) {
  const double xc = (x0 + x1) / 2.0, yc = (y0 + y1) / 2.0;
  double best = 0, bestScore = -1;
  for (int k = -120; k <= 120; ++k) {
    const double a = k * 0.05, t = std::tan(a * M_PI / 180);
    std::vector<int64_t> bins(static_cast<size_t>(alongY ? x1 - x0 : y1 - y0) + 1024, 0);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        if (img[static_cast<size_t>(y) * stride + x] >= 128) continue;
        const double u = alongY ? y - yc : x - xc; /* along the lines */
        const double v = alongY ? x - x0 : y - y0; /* across them */
        const long b = std::lround(v - t * u) + 512;
        if (b >= 0 && b < static_cast<long>(bins.size())) ++bins[static_cast<size_t>(b)];
      }
    double score = 0;
    for (int64_t b : bins) score += static_cast<double>(b) * b;
    if (score > bestScore) bestScore = score, best = a;
  }
  return best;
}

TEST(BookScan, FindsTheBindingLine) {
  struct Case {
    int dpi;
    bool horizontal;
    double slant;
  } cases[] = {{150, false, 0.2}, {150, true, 1.0}, {300, false, -0.7}, {300, true, 0.5}, {100, false, 0.4}};
  for (const Case& c : cases) {
    const Spread s = MakeSpread(c.dpi, 1, c.horizontal, c.slant);
    const int w = c.dpi > 100 ? s.W * 100 / c.dpi : s.W, h = c.dpi > 100 ? s.H * 100 / c.dpi : s.H;
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    /* box-average reduction to the work size */
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) gray[static_cast<size_t>(y) * w + x] = s.pixels[static_cast<size_t>(y * s.H / h) * s.W + x * s.W / w];
    imgLine line{};
    ASSERT_EQ(BSCDetectBindingLine(gray.data(), w, h, &line), 0) << c.dpi;
    EXPECT_EQ(line.steep, c.horizontal ? 0 : 1);
    const double scale = static_cast<double>(s.W) / w;
    const int len = c.horizontal ? w : h;
    for (int t = len / 8; t < len; t += len / 4) {
      const double found = c.horizontal ? -(static_cast<double>(line.a) * t + line.c) / line.b
                                        : -(static_cast<double>(line.b) * t + line.c) / line.a;
      EXPECT_NEAR(found, DrawnBindingAtWork(s, t, scale), 3.0) << c.dpi << " dpi, t " << t;
    }
  }
}

struct Region {
  double paper = 0, text = 0;
  int paperCount = 0, textCount = 0;
};

/* Paper and text near the binding (0.15 to 0.5 inch from it) and the mean
 * change far from it. */
void Measure(const Spread& s, const uint8_t* out, Region* near, double* farChange) {
  double change = 0;
  int64_t farCount = 0;
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) {
      const size_t i = static_cast<size_t>(y) * s.W + x;
      const double t = s.horizontal ? x : y, c = s.horizontal ? y : x;
      const double d = std::fabs(c - s.Binding(t));
      double o = 0, in = 0;
      for (int k = 0; k < s.channels; ++k) o += out[i * s.channels + k], in += s.pixels[i * s.channels + k];
      o /= s.channels, in /= s.channels;
      if (d > 0.15 * s.dpi && d < 0.5 * s.dpi) {
        if (s.ink[i]) near->text += o, ++near->textCount;
        else near->paper += o, ++near->paperCount;
      }
      if (d > 1.2 * s.dpi) change += std::fabs(o - in), ++farCount;
    }
  near->paper /= std::max(1, near->paperCount);
  near->text /= std::max(1, near->textCount);
  *farChange = change / std::max<int64_t>(1, farCount);
}

TEST(BookScan, ShadowRemovalThroughTheExport) {
  struct Case {
    int dpi, channels;
    bool horizontal;
    double slant;
  } cases[] = {{150, 1, false, 0.3}, {150, 3, true, 0.8}, {300, 3, false, -0.5}, {300, 1, true, 0.2},
               {600, 1, false, 0.6}};
  for (const Case& c : cases) {
    Spread s = MakeSpread(c.dpi, c.channels, c.horizontal, c.slant);
    NIDATA ni{};
    ni.InImage.ScanMode = static_cast<uint8_t>(c.channels == 1 ? 2 : 4);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * c.channels);
    ni.InImage.Pixel = static_cast<uint32_t>(s.W);
    ni.InImage.Line = static_cast<uint32_t>(s.H);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(s.W * c.channels);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(c.dpi);
    char* out = nullptr;
    long status = 1;
    ASSERT_EQ(BookScanCorrection(reinterpret_cast<const char*>(s.pixels.data()), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(+ni.OutImage.ImageWidth, static_cast<uint32_t>(s.W));
    EXPECT_EQ(+ni.OutImage.ImageHeight, static_cast<uint32_t>(s.H));
    Region near;
    double farChange = 0;
    Measure(s, reinterpret_cast<const uint8_t*>(out), &near, &farChange);
    const double paperLevel = c.channels == 1 ? 230 : 230 * (1 + 0.97 + 0.9) / 3;
    EXPECT_NEAR(near.paper, paperLevel, 25) << c.dpi << " dpi, " << c.channels;
    EXPECT_GT(near.paper - near.text, 70) << c.dpi << " dpi, " << c.channels;
    EXPECT_LT(farChange, 8) << c.dpi << " dpi, " << c.channels;
    FreeMemory(out);
  }
}

#ifdef OV_WITH_LEPTONICA
/* Flatness beside Leptonica's background normalisation on the same gray
 * spreads: the paper next to the binding over the paper far from it (1 is
 * flat), and the text contrast next to the binding. */
TEST(BookScan, FlatnessBesideLeptonica) {
  setMsgSeverity(L_SEVERITY_NONE);
  struct Case {
    int dpi;
    bool horizontal;
    double slant;
  } cases[] = {{150, false, 0.3}, {300, true, -0.6}};
  for (const Case& c : cases) {
    const Spread s = MakeSpread(c.dpi, 1, c.horizontal, c.slant);
    auto levels = [&s](const uint8_t* img, double* nearPaper, double* farPaper, double* nearText) {
      double np = 0, fp = 0, nt = 0;
      int64_t npn = 0, fpn = 0, ntn = 0;
      for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
          const size_t i = static_cast<size_t>(y) * s.W + x;
          const double d = std::fabs((s.horizontal ? y : x) - s.Binding(s.horizontal ? x : y));
          if (d > 0.15 * s.dpi && d < 0.5 * s.dpi) {
            if (s.ink[i]) nt += img[i], ++ntn;
            else np += img[i], ++npn;
          } else if (d > 1.2 * s.dpi && !s.ink[i]) {
            fp += img[i], ++fpn;
          }
        }
      *nearPaper = np / std::max<int64_t>(1, npn);
      *farPaper = fp / std::max<int64_t>(1, fpn);
      *nearText = nt / std::max<int64_t>(1, ntn);
    };
    uint8_t* ours = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(BSCBookScanCorrectionMain(s.pixels.data(), s.W, s.H, 2, 2, c.dpi, 1, &ours, &w, &h), 0);
    PIX* pix = pixCreate(s.W, s.H, 8);
    for (int y = 0; y < s.H; ++y) {
      l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
      for (int x = 0; x < s.W; ++x) SET_DATA_BYTE(line, x, s.pixels[static_cast<size_t>(y) * s.W + x]);
    }
    PIX* norm = pixBackgroundNorm(pix, nullptr, nullptr, 10, 15, 60, 40, 200, 2, 1);
    ASSERT_NE(norm, nullptr);
    std::vector<uint8_t> lept(static_cast<size_t>(s.W) * s.H);
    for (int y = 0; y < s.H; ++y) {
      const l_uint32* line = pixGetData(norm) + static_cast<size_t>(y) * pixGetWpl(norm);
      for (int x = 0; x < s.W; ++x) lept[static_cast<size_t>(y) * s.W + x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    }
    pixDestroy(&norm);
    pixDestroy(&pix);
    double onp, ofp, ont, lnp, lfp, lnt;
    levels(ours, &onp, &ofp, &ont);
    levels(lept.data(), &lnp, &lfp, &lnt);
    std::printf("%d dpi %s: paper near/far ours %.1f/%.1f = %.3f, Leptonica %.1f/%.1f = %.3f; "
                "text contrast near the binding ours %.1f, Leptonica %.1f\n",
                c.dpi, c.horizontal ? "horizontal" : "vertical", onp, ofp, onp / ofp, lnp, lfp, lnp / lfp, onp - ont,
                lnp - lnt);
    EXPECT_LE(std::fabs(1 - onp / ofp), std::fabs(1 - lnp / lfp) + 0.05) << c.dpi;
    EXPECT_GT(onp - ont, 70) << c.dpi;
    FreeMemory(ours);
  }
}
#endif

/* Padded rows are packed first: the same page comes back. */
TEST(BookScan, PaddedRowsAndCodes) {
  Spread s = MakeSpread(150, 3, false, 0.4);
  NIDATA ni{};
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = static_cast<uint32_t>(s.W);
  ni.InImage.Line = static_cast<uint32_t>(s.H);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(s.W * 3);
  ni.InImage.XRes = ni.InImage.YRes = 150;
  char* packed = nullptr;
  long status = 0;
  ASSERT_EQ(BookScanCorrection(reinterpret_cast<const char*>(s.pixels.data()), &packed, &ni, nullptr, &status), 0);
  const int stride = s.W * 3 + 7;
  std::vector<uint8_t> padded(static_cast<size_t>(stride) * s.H, 0xAB);
  for (int y = 0; y < s.H; ++y) memcpy(&padded[static_cast<size_t>(y) * stride], &s.pixels[static_cast<size_t>(y) * s.W * 3], s.W * 3);
  NIDATA pi = ni;
  pi.InImage.BytesPerLine = static_cast<uint32_t>(stride);
  char* fromPadded = nullptr;
  ASSERT_EQ(BookScanCorrection(reinterpret_cast<const char*>(padded.data()), &fromPadded, &pi, nullptr, &status), 0);
  EXPECT_EQ(memcmp(packed, fromPadded, static_cast<size_t>(s.W) * s.H * 3), 0);
  /* a block the caller holds is kept when large enough */
  char* reused = fromPadded;
  ASSERT_EQ(BookScanCorrection(reinterpret_cast<const char*>(s.pixels.data()), &reused, &ni, nullptr, &status), 0);
  EXPECT_EQ(reused, fromPadded);
  FreeMemory(packed);
  FreeMemory(reused);

  const char* src = reinterpret_cast<const char*>(s.pixels.data());
  char* out = nullptr;
  EXPECT_EQ(BookScanCorrection(src, &out, &ni, nullptr, nullptr), -4003);
  EXPECT_EQ(BookScanCorrection(src, &out, nullptr, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
  EXPECT_EQ(BookScanCorrection(nullptr, &out, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(BookScanCorrection(src, nullptr, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  NIDATA bad = ni;
  bad.InImage.ScanMode = 1;
  EXPECT_EQ(BookScanCorrection(src, &out, &bad, nullptr, &status), -4003);
  EXPECT_EQ(status, -1006);
  bad = ni;
  bad.InImage.BitsPerPixel = 32;
  EXPECT_EQ(BookScanCorrection(src, &out, &bad, nullptr, &status), -4003);
  EXPECT_EQ(status, -1008);
  EXPECT_EQ(out, nullptr);
}

TEST(BookScan, WorkerRules) {
  const Spread s = MakeSpread(150, 3, false, 0.4);
  const uint8_t* src = s.pixels.data();
  int w = 0, h = 0;
  uint8_t* out = nullptr;
  /* bad modes and no processing mode */
  for (auto [sm, dm, mode] : {std::tuple{1, 4, 1}, std::tuple{4, 32, 1}, std::tuple{4, 4, 0}})
    EXPECT_EQ(BSCBookScanCorrectionMain(src, s.W, s.H, sm, dm, 150, mode, &out, &w, &h), -4003);
  /* colour-mode table: 4 -> 2, 8, 16 converted; 2 -> colour refused */
  for (int dm : {2, 4, 8, 16}) {
    uint8_t* o = nullptr;
    ASSERT_EQ(BSCBookScanCorrectionMain(src, s.W, s.H, 4, dm, 150, 1, &o, &w, &h), 0) << dm;
    EXPECT_EQ(w, s.W);
    FreeMemory(o);
  }
  std::vector<uint8_t> gray(static_cast<size_t>(s.W) * s.H);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = src[i * 3];
  uint8_t* o = nullptr;
  EXPECT_EQ(BSCBookScanCorrectionMain(gray.data(), s.W, s.H, 2, 4, 150, 1, &o, &w, &h), -4003);
  /* dewarping alone with a gray page and a colour output is refused too */
  EXPECT_EQ(BSCBookScanCorrectionMain(gray.data(), s.W, s.H, 2, 4, 150, 2, &o, &w, &h), -4003);
  FreeMemory(o);

  /* no binding (noise: no line holds 8 probes): the page comes back
   * converted, result 0 */
  std::vector<uint8_t> noise(static_cast<size_t>(200) * 150 * 3);
  unsigned seed = 11;
  for (auto& v : noise) seed = seed * 1103515245u + 12345u, v = static_cast<uint8_t>(60 + (seed >> 16) % 190);
  o = nullptr;
  ASSERT_EQ(BSCBookScanCorrectionMain(noise.data(), 200, 150, 4, 8, 150, 1, &o, &w, &h), 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  EXPECT_EQ(memcmp(o, noise.data(), 3), 0);
  EXPECT_EQ(o[3], 0);
  EXPECT_EQ(memcmp(o + 4, noise.data() + 3, 3), 0);
  FreeMemory(o);
  /* ... also when *pDes is the page and the modes differ: a new block */
  o = noise.data();
  ASSERT_EQ(BSCBookScanCorrectionMain(noise.data(), 200, 150, 4, 2, 150, 1, &o, &w, &h), 0);
  EXPECT_NE(o, noise.data());
  EXPECT_EQ(o[1], (10 * noise[3] + 19 * noise[4] + 3 * noise[5]) >> 5);
  FreeMemory(o);
}

TEST(BookScan, GainMapRules) {
  const int w = 64, h = 64;
  /* a dark page (level 64 or less) keeps unity gain */
  {
    std::vector<uint8_t> gray(w * h, 50), mask(w * h, 0);
    const imgLine line{1, 0, -32, 1};
    int32_t* gain = nullptr;
    ASSERT_EQ(BSCBuildGainMap(gray.data(), w, h, mask.data(), &line, &gain), 0);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(gain[i], 1024) << i;
    FreeMemoryInternal(gain);
  }
  /* a paper page at 200 darkened to 100 in a band: gains lift both to the
   * paper level; a small enclosed region takes its gains from around it */
  {
    std::vector<uint8_t> gray(w * h, 200), mask(w * h, 0);
    for (int y = 10; y < 14; ++y)
      for (int x = 40; x < 44; ++x) gray[y * w + x] = 120;
    for (int x = 39; x <= 44; ++x) mask[9 * w + x] = mask[14 * w + x] = 128;
    for (int y = 9; y <= 14; ++y) mask[y * w + 39] = mask[y * w + 44] = 128;
    const imgLine line{1, 0, -32, 1};
    int32_t* gain = nullptr;
    ASSERT_EQ(BSCBuildGainMap(gray.data(), w, h, mask.data(), &line, &gain), 0);
    EXPECT_EQ(gain[20 * w + 10], 200 * 1024 / 201);
    /* the small square and its frame: from the paper along the column */
    EXPECT_EQ(gain[11 * w + 41], 200 * 1024 / 201);
    EXPECT_EQ(gain[9 * w + 41], 200 * 1024 / 201);
    EXPECT_EQ(gain[0], 1024);
    FreeMemoryInternal(gain);
  }
}

TEST(BookScan, SaturationKeepsTheHue) {
  /* the closed form gives what lowering the gain by 8 step by step gives */
  unsigned seed = 7;
  for (int n = 0; n < 3000; ++n) {
    seed = seed * 1103515245u + 12345u;
    uint8_t px[3] = {static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
    const int32_t gain = static_cast<int32_t>(512 + (seed % 40000));
    uint8_t got[3] = {px[0], px[1], px[2]};
    BSCApplyGainMap(got, 1, 1, 4, &gain);
    int64_t p[3] = {int64_t(gain) * px[0], int64_t(gain) * px[1], int64_t(gain) * px[2]};
    while (p[0] > 0x3ffff || p[1] > 0x3ffff || p[2] > 0x3ffff)
      for (int c = 0; c < 3; ++c) p[c] -= 8 * px[c];
    for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], static_cast<uint8_t>(p[c] >> 10)) << n;
  }
  uint8_t g = 200;
  const int32_t twice = 2048;
  BSCApplyGainMap(&g, 1, 1, 2, &twice);
  EXPECT_EQ(g, 255);
  /* XRGB: the pad byte is untouched */
  uint8_t x[4] = {9, 100, 50, 25};
  BSCApplyGainMap(x, 1, 1, 16, &twice);
  EXPECT_EQ(x[0], 9);
  EXPECT_EQ(x[1], 200);
}

TEST(BookScan, SmoothingAlongTheBinding) {
  /* under 17 pixels along the binding nothing is smoothed */
  std::vector<int32_t> g(16 * 4);
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<int32_t>(1000 + 37 * (i % 5));
  const auto before = g;
  ASSERT_EQ(BSCSmoothGainMap(g.data(), 16, 4, 0), 0);
  EXPECT_EQ(g, before);
  /* an impulse spreads with the 17 taps */
  std::vector<int32_t> row(40, 0);
  row[20] = 64 * 100;
  ASSERT_EQ(BSCSmoothGainMap(row.data(), 40, 1, 0), 0);
  const int taps[17] = {1, 1, 2, 2, 2, 4, 6, 8, 12, 8, 6, 4, 2, 2, 2, 1, 1};
  for (int k = 0; k < 17; ++k) EXPECT_EQ(row[12 + k], taps[16 - k] * 100) << k;
}

/* The row pipeline gives the pixels of enlarging, smoothing and applying
 * the map one after another, for both directions, with and without
 * enlargement, on one thread and many. */
TEST(BookScan, RowPipelineMatchesTheSteps) {
  const int threadsBefore = omp_get_max_threads();
  unsigned seed = 3;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  struct Case {
    int w, h, W, H, mode;
  } cases[] = {{40, 30, 97, 71, 2}, {40, 30, 97, 71, 4}, {33, 50, 33, 50, 16}, {40, 30, 12, 90, 8}, {20, 10, 80, 15, 2}};
  for (const Case& c : cases)
    for (int vertical = 0; vertical < 2; ++vertical) {
      std::vector<int32_t> gain(static_cast<size_t>(c.w) * c.h);
      for (auto& g : gain) g = static_cast<int32_t>(700 + next() % 2000);
      const int bpp = c.mode == 2 ? 1 : c.mode == 4 ? 3 : 4;
      std::vector<uint8_t> page(static_cast<size_t>(c.W) * c.H * bpp);
      for (auto& v : page) v = static_cast<uint8_t>(next());
      std::vector<uint8_t> expected = page;
      int32_t* big = nullptr;
      if (c.w != c.W || c.h != c.H) {
        ASSERT_EQ(BSCEnlargeGainMap(gain.data(), c.w, c.h, c.W, c.H, &big), 0);
      } else {
        big = static_cast<int32_t*>(AllocateMemory(nullptr, gain.size() * 4, 0));
        memcpy(big, gain.data(), gain.size() * 4);
      }
      ASSERT_EQ(BSCSmoothGainMap(big, c.W, c.H, vertical), 0);
      BSCApplyGainMap(expected.data(), c.W, c.H, c.mode, big);
      FreeMemoryInternal(big);
      for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        std::vector<uint8_t> got = page;
        ASSERT_EQ(BSCApplyGainRows(gain.data(), c.w, c.h, c.W, c.H, vertical, got.data(), c.mode), 0);
        EXPECT_EQ(got, expected) << c.W << "x" << c.H << " mode " << c.mode << " vertical " << vertical << " threads "
                                 << threads;
      }
      omp_set_num_threads(threadsBefore);
    }
}

TEST(BookScan, PointSideOfLine) {
  const imgLine horizontal{0, 1, -10, 0}, vertical{1, 0, -10, 1};
  EXPECT_EQ(BSCPointSideOfLine(5, 3, &horizontal), 1);
  EXPECT_EQ(BSCPointSideOfLine(5, 30, &horizontal), 2);
  EXPECT_EQ(BSCPointSideOfLine(5, 10, &horizontal), 0);
  EXPECT_EQ(BSCPointSideOfLine(3, 5, &vertical), 3);
  EXPECT_EQ(BSCPointSideOfLine(30, 5, &vertical), 4);
}

/* Dewarping at the worker: pages turned by known angles come out with
 * their angles measured, side by side (stacked across a horizontal
 * binding). */
TEST(BookScan, DewarpingAtTheWorker) {
  struct Case {
    bool horizontal;
    double turn0, turn1;
    int mode;
  } cases[] = {{false, -3, 2, 3}, {true, 2, -1, 2}};
  for (const Case& c : cases) {
    const Spread s = MakeSpread(150, 1, c.horizontal, 0.3, c.turn0, c.turn1);
    const int w = s.W * 100 / 150, h = s.H * 100 / 150;
    uint8_t* work = nullptr; /* the worker's own reduction */
    ASSERT_EQ(imgScaleBilinear(s.pixels.data(), s.W, s.H, 2, w, h, 2, &work), 0);
    std::vector<uint8_t> gray(work, work + static_cast<size_t>(w) * h);
    FreeMemory(work);
    imgLine line{};
    ASSERT_EQ(BSCDetectBindingLine(gray.data(), w, h, &line), 0);
    std::vector<uint8_t> edge(static_cast<size_t>(w) * h, 0);
    BSCBuildEdgeMask(gray.data(), w, h, &line, edge.data());
    std::vector<uint8_t> edges(edge.size());
    for (size_t i = 0; i < edge.size(); ++i) edges[i] = edge[i] & 128;
    SCContourSet set{};
    ASSERT_EQ(SCCreateContourSet(&set, static_cast<int64_t>(w) * h, 1024, 1024), 0);
    ASSERT_EQ(SCTraceContours(edges.data(), w, h, 1, &set), 0);
    int32_t angles[2];
    ASSERT_EQ(BSCGetPageAngle(w, h, &line, &set, angles), 0);
    /* the profile angle undoes each page's turn */
    EXPECT_NEAR(std::abs(angles[0]), std::fabs(c.turn0), 1.0) << angles[0];
    EXPECT_NEAR(std::abs(angles[1]), std::fabs(c.turn1), 1.0) << angles[1];
    BSCPageGrid grids[2];
    int32_t widths[2], heights[2];
    ASSERT_EQ(BSCGetPageGrids(w, h, edge.data(), &set, &line, angles, grids, widths, heights), 0);
    SCFreeContourSet(&set);

    uint8_t* out = nullptr;
    int ow = 0, oh = 0;
    ASSERT_EQ(BSCBookScanCorrectionMain(s.pixels.data(), s.W, s.H, 2, 2, 150, c.mode, &out, &ow, &oh), 0);
    ASSERT_NE(out, nullptr);
    const int scale = 150 * 1024 / 100;
    if (!c.horizontal) {
      EXPECT_EQ(ow, ((int64_t(scale) * widths[0]) >> 10) + ((int64_t(scale) * widths[1]) >> 10));
    } else {
      EXPECT_EQ(oh, ((int64_t(scale) * heights[0]) >> 10) + ((int64_t(scale) * heights[1]) >> 10));
    }
    /* Text lines in each page's outer half are level; the inner half keeps
     * the bending near the binding (the lattice is straight-edged). */
    {
      const int pw0 = static_cast<int>((int64_t(scale) * widths[0]) >> 10);
      const int ph0 = static_cast<int>((int64_t(scale) * heights[0]) >> 10);
      for (int page = 0; page < 2; ++page) {
        int x0 = 0, x1 = ow, y0 = 0, y1 = oh;
        int sx0 = 0, sx1 = s.W, sy0 = 0, sy1 = s.H;
        if (!c.horizontal) {
          x0 = page == 0 ? 0 : pw0 + (ow - pw0) / 2;
          x1 = page == 0 ? pw0 / 2 : ow;
          sx0 = page == 0 ? 0 : s.W * 3 / 4;
          sx1 = page == 0 ? s.W / 4 : s.W;
        } else {
          y0 = page == 0 ? 0 : ph0 + (oh - ph0) / 2;
          y1 = page == 0 ? ph0 / 2 : oh;
          sy0 = page == 0 ? 0 : s.H * 3 / 4;
          sy1 = page == 0 ? s.H / 4 : s.H;
        }
        /* a vertical binding has text lines running across, along x */
        const double after = TextLineAngle(out, ow, x0, x1, y0, y1, c.horizontal);
        const double before = TextLineAngle(s.pixels.data(), s.W, sx0, sx1, sy0, sy1, c.horizontal);
        std::printf("page %d (%s binding, turned %.1f): outer-half line angle %.2f before, %.2f after\n", page,
                    c.horizontal ? "horizontal" : "vertical", page == 0 ? c.turn0 : c.turn1, before, after);
        EXPECT_NEAR(after, 0.0, 0.5) << "page " << page;
      }
    }
    /* the output is a page, not zeros */
    int64_t sum = 0;
    for (int64_t i = 0; i < int64_t(ow) * oh; ++i) sum += out[i];
    EXPECT_GT(sum / (int64_t(ow) * oh), 100);
    FreeMemory(out);
  }
  /* a page without any contour point */
  {
    SCContourSet empty{};
    ASSERT_EQ(SCCreateContourSet(&empty, 16, 4, 4), 0);
    std::vector<uint8_t> edge(100 * 80, 0);
    const imgLine line{1, 0, -50, 1};
    const int32_t angles[2] = {0, 0};
    BSCPageGrid grids[2];
    int32_t widths[2], heights[2];
    EXPECT_EQ(BSCGetPageGrids(100, 80, edge.data(), &empty, &line, angles, grids, widths, heights), -4002);
    SCFreeContourSet(&empty);
  }
}

TEST(BookScan, RemapSamplesThroughTheLattice) {
  /* an identity lattice over an 33 x 33 gray ramp copies it */
  const int W = 33, H = 33;
  std::vector<uint8_t> img(W * H);
  for (int i = 0; i < W * H; ++i) img[i] = static_cast<uint8_t>(i * 7);
  BSCPageGrid grid;
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 16; ++j) grid.node[i * 17 + j] = BSCGridPoint{2 * i, 2 * j};
  std::vector<uint8_t> out(W * H, 0);
  BSCRemapPage(img.data(), W, H, 2, 33, 33, 0, 0, &grid, W, H, 2, out.data());
  /* cell pixels at the nodes sample the nodes exactly */
  EXPECT_EQ(out[0], img[0]);
  EXPECT_EQ(out[2 * W + 2], img[2 * W + 2]);
  /* a colour page drawn to gray takes the luminance */
  std::vector<uint8_t> rgb(W * H * 3, 0);
  for (int i = 0; i < W * H; ++i) rgb[i * 3] = 200, rgb[i * 3 + 1] = 100, rgb[i * 3 + 2] = 50;
  BSCRemapPage(rgb.data(), W, H, 4, 33, 33, 0, 0, &grid, W, H, 2, out.data());
  EXPECT_EQ(out[5 * W + 5], (10 * 200 + 19 * 100 + 3 * 50) >> 5);
  /* the unused helpers run */
  std::vector<int32_t> table(101);
  BSCQuadraticCurveTable(20, 5, 60, 5, 100, 45, table.data());
  EXPECT_EQ(table[0], 5);
  EXPECT_EQ(table[100], 45);
  EXPECT_LE(table[60], table[100]);
  BSCBuildCurvedPageGrid(60, 0, 100, 20, 70, 200, 100, 190, 200, &grid);
  EXPECT_EQ(grid.node[0].x, 0);
  EXPECT_EQ(grid.node[16 * 17].x, 100);
  std::vector<uint8_t> canvas(120 * 220 * 3, 0);
  BSCDrawPageGrid(canvas.data(), 120, 220, &grid, 255, 0, 0);
  EXPECT_EQ(canvas[0], 255);
}

}  // namespace

namespace {

/* Every allocation of a correction refused in turn, shadow removal alone and
 * with dewarping, gray and colour: -4001 (the gray work image, the masks,
 * the gain map and its enlargement tables, the target image, the dewarping's
 * buffers); nothing is left allocated once the caller has released what
 * its output pointer holds. */
TEST(BookScan, EveryRefusedAllocation) {
  for (int channels : {1, 3}) {
    const Spread s = MakeSpread(60, channels, false, 0.4);
    const int mode = channels == 1 ? 2 : 4;
    for (int processing : {1, 3}) {
      if (channels == 3 && processing == 3) continue; /* dewarping sees the gray work image alike */
      SCOPED_TRACE(testing::Message() << "channels " << channels << " processing " << processing);
      int w = 0, h = 0;
      uint8_t* out = nullptr;
      BgFailAllocation(0);
      ASSERT_EQ(BSCBookScanCorrectionMain(s.pixels.data(), s.W, s.H, mode, mode, s.dpi, processing, &out, &w, &h), 0);
      const int total = BgFailAllocation(0);
      FreeMemory(out);
      ASSERT_GT(total, 10) << "the binding line found: the gain map and its tables are allocated";
      for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE(testing::Message() << "refused " << n << " of " << total);
        out = nullptr;
        BgFailAllocation(n);
        const int rc = BSCBookScanCorrectionMain(s.pixels.data(), s.W, s.H, mode, mode, s.dpi, processing, &out, &w, &h);
        EXPECT_EQ(rc, -4001);
        FreeMemory(out); /* a buffer already stored there stays the caller's */
        EXPECT_EQ(BgLiveAllocations(), 0);
      }
      BgFailAllocation(0);
    }
  }
}

}  // namespace
