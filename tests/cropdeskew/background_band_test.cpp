// The band of bare backing above the leading edge, line-pair backings, the
// white-balance point and the black-backing test.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bgalloc_fail.h"
#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdcmodel.h"

namespace {

struct Img {
  int w, h, ch;
  std::vector<uint8_t> px;
  std::vector<unsigned char*> rows;
  Img(int w_, int h_, int ch_, int v) : w(w_), h(h_), ch(ch_), px(static_cast<size_t>(w_) * h_ * ch_, v) {
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + static_cast<size_t>(y) * w * ch);
  }
  uint8_t& at(int x, int y, int c = 0) { return px[(static_cast<size_t>(y) * w + x) * ch + c]; }
  void Set(int x, int y, int v) {
    for (int c = 0; c < ch; ++c) at(x, y, c) = static_cast<uint8_t>(v);
  }
  void SetRGB(int x, int y, int r, int g, int b) {
    at(x, y, 0) = static_cast<uint8_t>(r);
    at(x, y, 1) = static_cast<uint8_t>(g);
    at(x, y, 2) = static_cast<uint8_t>(b);
  }
  void Rows(int y0, int y1, int v) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, v);
  }
  int stride() const { return w * ch; }
};

struct Band {
  int msg, height, black;
  std::vector<uint8_t> dst;
};

Band GetBand(const Img& im, int res, int memHeight, int xres = -1, int lumDiff = 18, bool askBlack = true) {
  Band b{};
  b.dst.assign(static_cast<size_t>(im.stride()) * (std::max(memHeight, 40) + 8), 0xEE);
  b.height = b.black = -1;
  b.msg = cdcGetBackground(im.px.data(), b.dst.data(), im.w, im.h, 8, im.ch, 0, im.stride(), xres < 0 ? res : xres,
                           res, memHeight, im.stride(), lumDiff, 12, &b.height, askBlack ? &b.black : nullptr);
  return b;
}

TEST(BackingBand, EdgeRowAndConstantsByResolution) {
  // A sharp step at row e: 4-row blocks see it once two of their rows lie
  // past it, and 6 rows are removed: the band ends at e - 12 from 300 dpi;
  // 2-row blocks and 3 rows removed below: e - 6.
  struct Case {
    int res, e, h;
  } cases[] = {{300, 60, 48}, {299, 60, 54}, {600, 90, 78}, {150, 40, 34}, {300, 24, 12}};
  for (const Case& c : cases)
    for (int ch : {1, 3}) {
      Img im(200, 200, ch, 128);
      im.Rows(c.e, 200, 235);
      Band b = GetBand(im, c.res, 120);
      EXPECT_EQ(b.msg, 1) << c.res;
      EXPECT_EQ(b.height, c.h) << c.res << " ch " << ch;
      EXPECT_EQ(b.black, 0);
      EXPECT_EQ(0, memcmp(b.dst.data(), im.px.data(), static_cast<size_t>(im.stride()) * c.h));
    }
}

TEST(BackingBand, UniformBandKeepsTheWantedHeight) {
  Img im(120, 100, 3, 140);
  Band b = GetBand(im, 300, 200);  // lowered to nHeight - 6 = 94
  EXPECT_EQ(b.msg, 1);
  EXPECT_EQ(b.height, 94);
  EXPECT_EQ(0, memcmp(b.dst.data(), im.px.data(), static_cast<size_t>(im.stride()) * 94));
  EXPECT_EQ(b.dst[static_cast<size_t>(im.stride()) * 94], 0xEE);
  Band small = GetBand(im, 300, 5);  // raised to 12 rows
  EXPECT_EQ(small.height, 12);
}

TEST(BackingBand, SpeckColumnLeftOutOnlyBeyondTheTolerance) {
  // 600 dpi: T = 60. A speck column ending at row 0 among neighbours that
  // reach 60 stays in (and ends the band); at 61 it is left out.
  for (int reach : {60, 61}) {
    Img im(200, 200, 1, 128);
    im.Rows(reach + 12, 200, 235);
    for (int y = 0; y < 4; ++y) im.Set(100, y, 20);
    Band b = GetBand(im, 600, 120);
    if (reach == 60) {
      EXPECT_EQ(b.msg, 103);
      EXPECT_EQ(b.height, 0);
    } else {
      EXPECT_EQ(b.msg, 1);
      EXPECT_EQ(b.height, 61);
      for (int y = 0; y < 61; ++y) EXPECT_EQ(b.dst[static_cast<size_t>(y) * 200 + 100], 128) << y;  // patched
    }
  }
}

TEST(BackingBand, TooManyColumnsLeftOut) {
  for (int period : {3, 4}) {  // a third of the columns, then a quarter
    Img im(200, 200, 3, 128);
    im.Rows(92, 200, 235);
    for (int x = 0; x < 200; x += period)
      for (int y = 0; y < 4; ++y) im.Set(x, y, 20);
    Band b = GetBand(im, 300, 120);
    EXPECT_EQ(b.msg, period == 3 ? 103 : 1) << period;
    if (period == 4) {
      EXPECT_EQ(b.height, 80);
      // column 0 takes the first kept column, the others their left neighbour
      for (int x : {0, 4, 196})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(b.dst[static_cast<size_t>(x) * 3 + c], 128);
    }
  }
}

TEST(BackingBand, BlackDocumentAfterAShortBand) {
  // The first columns reach deeper (the height starts there); the rest end
  // at h = 17 - 12 = 5 rows of mean 40.
  Img im(200, 200, 1, 40);
  im.Rows(17, 200, 120);
  for (int y = 17; y < 40; ++y)
    for (int x = 0; x < 4; ++x) im.Set(x, y, 40);
  Band b = GetBand(im, 300, 100);
  EXPECT_EQ(b.msg, 103);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(b.black, 1);
  Img light(200, 200, 1, 90);
  light.Rows(17, 200, 190);
  for (int y = 17; y < 40; ++y)
    for (int x = 0; x < 4; ++x) light.Set(x, y, 90);
  Band l = GetBand(light, 300, 100);
  EXPECT_EQ(l.msg, 103);
  EXPECT_EQ(l.black, 0);
  Band none = GetBand(im, 300, 100, -1, 18, false);
  EXPECT_EQ(none.msg, 103);
}

TEST(BackingBand, ShortBandMirroredToTheMinimum) {
  // Columns carry a 4-row pattern whose block means never change, so each
  // row is recognisable; rows c.. are copies of c-1, c-2, ...
  for (int h = 6; h <= 11; ++h) {
    Img im(64, 200, 1, 0);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 64; ++x) im.Set(x, y, 100 + 2 * ((y + x) % 4));
    im.Rows(h + 12, 200, 200);
    for (int y = h + 12; y < 40; ++y)
      for (int x = 0; x < 2; ++x) im.Set(x, y, 100 + 2 * ((y + x) % 4));  // a deeper start
    Band b = GetBand(im, 300, 100);
    EXPECT_EQ(b.msg, 1);
    EXPECT_EQ(b.height, 12) << h;
    for (int u = 0; h + u < 12; ++u) {
      const int from = u < h ? h - 1 - u : 0;
      EXPECT_EQ(0, memcmp(&b.dst[static_cast<size_t>(h + u) * 64 + 2], im.rows[from] + 2, 62)) << h << " " << u;
    }
  }
}

TEST(BackingBand, ShortSourceRefusedBeforeAllocating) {
  Img im(64, 17, 1, 128);  // 6 + 12 - 1 rows at 300 dpi
  BgFailAllocation(0);
  Band b = GetBand(im, 300, 40);
  EXPECT_EQ(b.msg, 103);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(BgFailAllocation(0), 0);
  Img ok(64, 18, 1, 128);
  EXPECT_EQ(GetBand(ok, 300, 40).msg, 1);
}

TEST(BackingBand, ChromaStepEndsTheBand) {
  Img im(100, 200, 3, 128);
  for (int y = 60; y < 200; ++y)
    for (int x = 0; x < 100; ++x) im.SetRGB(x, y, 150, 128, 60);  // same luma, bluish-yellow
  Band b = GetBand(im, 300, 120);
  EXPECT_EQ(b.msg, 1);
  EXPECT_EQ(b.height, 48);  // the luma stays, the chroma step ends it like a luma step
}

TEST(BackingBand, BandBelowADocumentReadUpward) {
  Img im(100, 200, 1, 235);
  im.Rows(140, 200, 128);  // backing under the document, rows 140-199
  int height = -1;
  std::vector<uint8_t> dst(100 * 120);
  EXPECT_EQ(cdcGetBackground(im.rows[199], dst.data(), 100, 200, 8, 1, 0, -100, 300, 300, 100, 100, 18, 12, &height,
                             nullptr),
            1);
  EXPECT_EQ(height, 48);
}

TEST(BackingBand, RefusedArguments) {
  Img im(64, 100, 3, 128);
  std::vector<uint8_t> dst(64 * 3 * 100);
  int height = 7, black = 7;
  auto call = [&](const unsigned char* src, unsigned char* d, int w, int depth, int ch, int seq, int sbpl, int dbpl,
                  int* ph) {
    height = black = 7;
    return cdcGetBackground(src, d, w, 100, depth, ch, seq, sbpl, 300, 300, 40, dbpl, 18, 12, ph, &black);
  };
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 3, 0, 192, 192, nullptr), -2);
  EXPECT_EQ(black, 0);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 16, 3, 0, 192, 192, &height), -4);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 2, 0, 192, 192, &height), -4);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 3, 6, 192, 192, &height), -4);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 3, 5, 192, 192, &height), -2);
  EXPECT_EQ(call(nullptr, dst.data(), 64, 8, 3, 0, 192, 192, &height), -2);
  EXPECT_EQ(call(im.px.data(), nullptr, 64, 8, 3, 0, 192, 192, &height), -2);
  EXPECT_EQ(call(im.px.data(), dst.data(), 0, 8, 3, 0, 192, 192, &height), -2);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 3, 0, 191, 192, &height), -2);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 3, 0, 192, 191, &height), -2);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(call(im.px.data(), dst.data(), 64, 8, 3, 0, 192, 192, &height), 1);
}

TEST(BackingBand, AllocationFailures) {
  Img im(100, 200, 3, 128);
  im.Rows(60, 200, 235);
  BgFailAllocation(0);
  EXPECT_EQ(GetBand(im, 300, 120).msg, 1);
  const int requests = BgFailAllocation(0);
  EXPECT_EQ(requests, 3);
  for (int n = 1; n <= requests; ++n) {
    BgFailAllocation(n);
    Band b = GetBand(im, 300, 120);
    EXPECT_EQ(BgLiveAllocations(), 0);
    BgFailAllocation(0);
    EXPECT_EQ(b.msg, -9);
    EXPECT_EQ(b.height, 0);
  }
}

TEST(BackingBand, OneAndEightThreadsAgree) {
  Img im(900, 200, 3, 0);
  srand(5);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 900; ++x) {
      const int edge = 50 + (x * 7) % 40 + (x % 97 == 0 ? -45 : 0);
      im.Set(x, y, y < edge ? 120 + rand() % 5 : 230);
    }
  omp_set_num_threads(1);
  Band a = GetBand(im, 300, 150);
  omp_set_num_threads(8);
  Band b = GetBand(im, 300, 150);
  EXPECT_EQ(a.msg, b.msg);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.dst, b.dst);
}

// The column rule written out plainly: the first row j where the means of
// rows j..j+k-1 and j+k..j+2k-1 part (luma, then Cb and Cr against each
// block's luma mean), moved up by the removed rows.
int ColumnEdgeByRule(const Img& im, int x, int res, int memHeight, int lumDiff) {
  const int k = res > 299 ? 4 : 2, remove = res > 299 ? 6 : 3;
  int R = remove + memHeight;
  while (R > 0 && R + 2 * k > im.h) --R;
  auto mean = [k](int s) { return (s + k / 2) / k; };
  Img& m = const_cast<Img&>(im);
  auto Y = [&](int y) {
    return im.ch == 1 ? m.at(x, y) : (77 * m.at(x, y, 0) + 150 * m.at(x, y, 1) + 29 * m.at(x, y, 2)) >> 8;
  };
  for (int j = 0; j < R; ++j) {
    int ya = 0, yb = 0;
    for (int i = 0; i < k; ++i) ya += Y(j + i), yb += Y(j + k + i);
    const int ma = mean(ya), mb = mean(yb);
    bool ends = std::abs(ma - mb) > lumDiff + 12;
    if (im.ch != 1) {
      int cba = 0, cbb = 0, cra = 0, crb = 0;
      for (int i = 0; i < k; ++i) {
        cba += (32768 + 144 * (m.at(x, j + i, 2) - ma)) >> 8, cbb += (32768 + 144 * (m.at(x, j + k + i, 2) - mb)) >> 8;
        cra += (32768 + 183 * (m.at(x, j + i, 0) - ma)) >> 8, crb += (32768 + 183 * (m.at(x, j + k + i, 0) - mb)) >> 8;
      }
      ends = ends || std::abs(mean(cba) - mean(cbb)) > 18 || std::abs(mean(cra) - mean(crb)) > 18;
    }
    if (ends) return std::max(0, j - remove);
  }
  return memHeight;
}

TEST(BackingBand, EveryColumnCanSetTheBand) {
  // A noisy backing with a ragged leading edge; one probed column's edge
  // lies 8 rows above the rest (too little to be left out as a speck), so
  // the band ends at that column's own edge row. The probes sit on both
  // sides of the column blocks that are searched together, and at the ends.
  struct Case {
    int ch, res;
    bool tint;  // the document differs from the backing in tint, at its luma
  } cases[] = {{1, 300, false}, {3, 300, false}, {3, 300, true}, {4, 300, true}, {1, 200, false}, {3, 200, true}};
  const int W = 300, H = 180;
  for (const Case& c : cases)
    for (int probe : {0, 1, 63, 64, 65, 127, 128, 191, 255, 256, 298, 299}) {
      Img im(W, H, c.ch, 0);
      std::mt19937 rng(static_cast<unsigned>(probe * 7 + c.res + c.ch));
      for (int x = 0; x < W; ++x) {
        const int edge = 70 + (x * 13) % 9 - (x == probe ? 8 : 0);
        for (int y = 0; y < H; ++y) {
          const int n = static_cast<int>(rng() % 5) - 2;
          if (c.ch == 1) {
            im.at(x, y) = static_cast<uint8_t>(y < edge ? 60 + n : 225 + n);
            continue;
          }
          if (y < edge)
            im.SetRGB(x, y, 60 + n, 60 + n, 60 + n);
          else if (c.tint)
            im.SetRGB(x, y, 150 + n, 65 + n, 20 + n);  // luma 82: a luma step alone stays under 30
          else
            im.SetRGB(x, y, 225 + n, 225 + n, 225 + n);
          if (c.ch == 4) im.at(x, y, 3) = static_cast<uint8_t>(rng());
        }
      }
      int want = 1 << 30;
      for (int x = 0; x < W; ++x) want = std::min(want, ColumnEdgeByRule(im, x, c.res, 150, 18));
      ASSERT_EQ(want, ColumnEdgeByRule(im, probe, c.res, 150, 18)) << "probe " << probe;
      Band b = GetBand(im, c.res, 150);
      EXPECT_EQ(b.msg, 1) << "probe " << probe;
      EXPECT_EQ(b.height, want) << "ch " << c.ch << " res " << c.res << " tint " << c.tint << " probe " << probe;
    }
}

// ---- line pairs -------------------------------------------------------------

Img LinePairs(int w, int h, int ch, int dark, int light, int period, int shift = 0) {
  Img im(w, h, ch, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Set(x, y, ((x + shift) / period) % 2 ? light : dark);
  return im;
}

TEST(LinePairs, Detection) {
  int flag = -1;
  for (int ch : {1, 3, 4}) {
    Img lp = LinePairs(300, 90, ch, 40, 200, 1);
    EXPECT_EQ(cdcIsLinePairsBGImage(lp.rows.data(), 8, ch, 0, 300, 90, lp.stride(), 300, 300, &flag), 1);
    EXPECT_EQ(flag, 1) << ch;
  }
  Img noisy(300, 90, 1, 128);
  srand(3);
  for (auto& v : noisy.px) v = static_cast<uint8_t>(128 + rand() % 11 - 5);
  EXPECT_EQ(cdcIsLinePairsBGImage(noisy.rows.data(), 8, 1, 0, 300, 90, 300, 300, 300, &flag), 1);
  EXPECT_EQ(flag, 0);
  Img lp = LinePairs(300, 11, 1, 40, 200, 1);
  flag = -1;
  EXPECT_EQ(cdcIsLinePairsBGImage(lp.rows.data(), 8, 1, 0, 300, 11, 300, 300, 300, &flag), 103);
  EXPECT_EQ(flag, 0);
  Img lp12 = LinePairs(300, 12, 1, 40, 200, 1);
  EXPECT_EQ(cdcIsLinePairsBGImage(lp12.rows.data(), 8, 1, 0, 300, 12, 300, 300, 300, &flag), 1);
  EXPECT_EQ(flag, 1);
  flag = -1;
  EXPECT_EQ(cdcIsLinePairsBGImage(lp12.rows.data(), 8, 2, 0, 300, 12, 300, 300, 300, &flag), -4);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(cdcIsLinePairsBGImage(lp12.rows.data(), 8, 1, 0, 1, 12, 300, 300, 300, &flag), -2);
  EXPECT_EQ(cdcIsLinePairsBGImage(lp12.rows.data(), 8, 3, 0, 300, 12, 300, 300, 300, &flag), -2);
  EXPECT_EQ(cdcIsLinePairsBGImage(lp12.rows.data(), 8, 1, 0, 300, 12, 300, 300, 300, nullptr), -2);
  BgFailAllocation(1);
  flag = -1;
  EXPECT_EQ(cdcIsLinePairsBGImage(lp12.rows.data(), 8, 1, 0, 300, 12, 300, 300, 300, &flag), -9);
  BgFailAllocation(0);
  EXPECT_EQ(flag, 0);
  // Wide lines: too few columns change from their left neighbour.
  Img wide = LinePairs(300, 90, 1, 40, 200, 4);
  EXPECT_EQ(cdcIsLinePairsBGImage(wide.rows.data(), 8, 1, 0, 300, 90, 300, 300, 300, &flag), 1);
  EXPECT_EQ(flag, 0);
}

TEST(LinePairs, EveryColumnCountsAtTheThresholds) {
  // 600 columns of 90 rows: exactly 240 columns step 20 levels from their
  // left neighbour (H = 20, the rest H = 0; 240 is the 0.4 share) and
  // exactly 60 columns flicker by 16 levels from row to row (V = 16, the
  // rest V = 0; 540 quiet columns are the 0.9 share): a line pair. Taking
  // the step from, or adding the flicker to, any one column, also on both
  // sides of the column blocks counted together, turns the answer.
  const int W = 600, rows = 90;
  auto build = [&](int ch, int noStep, int extraFlicker) {
    Img im(W, rows, ch, 0);
    std::vector<int> level(W);
    std::vector<bool> step(W, false), flicker(W, false);
    for (int i = 0, x = 3; i < 240; ++i, x += (i % 3 == 0 ? 3 : 2)) step[static_cast<size_t>(x)] = true;
    for (int x : {255, 256, 511, 512}) step[static_cast<size_t>(x)] = true;  // on the block edges instead
    for (int x : {5, 8, 10, 13}) step[static_cast<size_t>(x)] = false;
    int n = 0;
    for (int x = 0; x < W; ++x) n += step[static_cast<size_t>(x)];
    EXPECT_EQ(n, 240);
    for (int i = 0; i < 60; ++i) flicker[static_cast<size_t>(i * 10 + 1)] = true;
    flicker[601 % W] = false, flicker[256] = true;  // 256 flickers, 1 does not
    if (noStep >= 0) step[static_cast<size_t>(noStep)] = false;
    if (extraFlicker >= 0) flicker[static_cast<size_t>(extraFlicker)] = true;
    int v = 100, dir = 1;
    for (int x = 0; x < W; ++x) {
      if (step[static_cast<size_t>(x)]) {
        if (v + 20 * dir > 200 || v + 20 * dir < 40) dir = -dir;
        v += 20 * dir;
      }
      level[static_cast<size_t>(x)] = v;
    }
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; ++x) {
        const int g = level[static_cast<size_t>(x)] + (flicker[static_cast<size_t>(x)] ? (y % 2 ? 8 : -8) : 0);
        if (ch == 1)
          im.at(x, y) = static_cast<uint8_t>(g);
        else
          im.SetRGB(x, y, g + 6, g, g - 6);  // R + 2G + B is 4g: the same sums as gray
      }
    return im;
  };
  for (int ch : {1, 3, 4}) {
    int flag = -1;
    Img im = build(ch, -1, -1);
    ASSERT_EQ(cdcIsLinePairsBGImage(im.rows.data(), 8, ch, 0, W, rows, im.stride(), 300, 300, &flag), 1);
    EXPECT_EQ(flag, 1) << ch;
    for (int x : {255, 256, 511, 512, 3}) {
      Img less = build(ch, x, -1);
      cdcIsLinePairsBGImage(less.rows.data(), 8, ch, 0, W, rows, less.stride(), 300, 300, &flag);
      EXPECT_EQ(flag, 0) << "ch " << ch << " no step at " << x;
    }
    for (int x : {0, 255, 257, 510, 512, 599}) {
      Img more = build(ch, -1, x);
      cdcIsLinePairsBGImage(more.rows.data(), 8, ch, 0, W, rows, more.stride(), 300, 300, &flag);
      EXPECT_EQ(flag, 0) << "ch " << ch << " flicker at " << x;
    }
  }
}

TEST(LinePairs, BackingLineIsTheColumnMean) {
  Img im(50, 40, 3, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) im.SetRGB(x, y, x + y, 2 * x, 100);
  std::vector<int> line(50, 0);
  EXPECT_EQ(cdcGetLinePairsBackground(line.data(), 50, im.rows.data(), 8, 3, 0, 40, 150, 300, 300, 10, 20), 1);
  for (int x = 0; x < 50; ++x) {
    int sum = 0;
    for (int y = 10; y < 30; ++y) sum += (77 * (x + y) + 150 * 2 * x + 29 * 100 + 128) >> 8;
    EXPECT_EQ(line[x], (sum + 10) / 20) << x;
  }
  std::vector<int> keep(50, 5);
  EXPECT_EQ(cdcGetLinePairsBackground(keep.data(), 50, im.rows.data(), 8, 3, 0, 40, 150, 300, 300, 30, 20), 103);
  EXPECT_EQ(keep, std::vector<int>(50, 5));  // 10 rows left: under 12
  EXPECT_EQ(cdcGetLinePairsBackground(keep.data(), 50, im.rows.data(), 8, 3, 0, 40, 150, 300, 49, 0, 20), -2);
  EXPECT_EQ(cdcGetLinePairsBackground(keep.data(), 50, im.rows.data(), 8, 3, 0, 40, 149, 300, 300, 0, 20), -2);
  EXPECT_EQ(cdcGetLinePairsBackground(keep.data(), 50, im.rows.data(), 8, 3, 7, 40, 150, 300, 300, 0, 20), -4);
}

std::vector<int> MeanLine(Img& im, int y0, int n) {
  std::vector<int> line(static_cast<size_t>(im.w), 0);
  EXPECT_EQ(cdcGetLinePairsBackground(line.data(), im.w, im.rows.data(), 8, im.ch, 0, im.h, im.stride(), 300, 300, y0,
                                      n),
            1);
  return line;
}

TEST(LinePairs, PatternMovedBeforeTheDocument) {
  // 4-column lines move by one column at row 50; the document arrives at
  // `docRow`. At 200 the run reaches 60 rows: new line from 24 rows at 50.
  // At 80 the run holds 30 rows (under 42): the stored line stays.
  for (int docRow : {200, 80}) {
    Img im = LinePairs(400, 260, 1, 40, 200, 4);
    Img moved = LinePairs(400, 260, 1, 40, 200, 4, 1);
    for (int y = 50; y < docRow; ++y) memcpy(im.rows[y], moved.rows[y], 400);
    im.Rows(docRow, 260, 240);
    const std::vector<int> stored = MeanLine(im, 0, 40);
    std::vector<int> out(400, -1);
    EXPECT_EQ(cdcCompensateLinePairsBg(stored.data(), out.data(), im.rows.data(), 8, 1, 0, 400, 260, 400, 300, 300, 24,
                                       22),
              1);
    if (docRow == 200)
      EXPECT_EQ(out, MeanLine(im, 50, 24));
    else
      EXPECT_EQ(out, stored);
  }
}

TEST(LinePairs, CompensationRefusals) {
  Img im = LinePairs(100, 30, 1, 40, 200, 4);
  std::vector<int> in(100, 40), out(100, -1);
  EXPECT_EQ(cdcCompensateLinePairsBg(in.data(), out.data(), im.rows.data(), 8, 1, 0, 100, 30, 100, 300, 300, 31, 22),
            103);
  EXPECT_EQ(cdcCompensateLinePairsBg(nullptr, out.data(), im.rows.data(), 8, 1, 0, 100, 30, 100, 300, 300, 24, 22),
            103);
  EXPECT_EQ(cdcCompensateLinePairsBg(in.data(), out.data(), im.rows.data(), 8, 1, 0, 100, 30, 99, 300, 300, 24, 22),
            -2);
  EXPECT_EQ(cdcCompensateLinePairsBg(in.data(), out.data(), im.rows.data(), 8, 1, 0, 100, 30, 100, 49, 300, 24, 22),
            -2);
  EXPECT_EQ(out, std::vector<int>(100, -1));
  BgFailAllocation(1);
  EXPECT_EQ(cdcCompensateLinePairsBg(in.data(), out.data(), im.rows.data(), 8, 1, 0, 100, 30, 100, 300, 300, 24, 22),
            -9);
  BgFailAllocation(0);
  EXPECT_EQ(out, in);
}

TEST(LinePairs, CompensatedLineRegionsAndRamps) {
  Img im(300, 20, 1, 100);
  std::vector<int> comp(300, -1);
  EXPECT_EQ(cdcGetBgCompensatedLine(comp.data(), 300, im.px.data(), 8, 1, 0, 20, 300, 100, 100, 200), 1);
  // 100 dpi: L = 70, R0 = 230, centre 125..174
  for (int x = 0; x < 300; ++x) {
    int want = 0;
    if (x < 7) want = 100;
    else if (x < 70) want = (100 * (70 - x)) >> 6;
    else if (x >= 125 && x < 175) want = 100;
    else if (x >= 230 && x <= 292) want = (100 * (x - 230 + 1)) >> 6;
    else if (x > 292) want = 100;
    EXPECT_EQ(comp[x], want) << x;
  }
  EXPECT_EQ(cdcGetBgCompensatedLine(comp.data(), 300, im.px.data(), 8, 1, 0, 20, 299, 100, 100, 200), -2);
  EXPECT_EQ(cdcGetBgCompensatedLine(comp.data(), 300, im.px.data(), 8, 2, 0, 20, 300, 100, 100, 200), -4);
}

// ---- white balance and black backing ----------------------------------------

TEST(WhiteBalance, StepsOfTheBackingTint) {
  // Backings with a little symmetric noise; the steps are -Cb and -Cr of
  // the tint. The half-inch centre band takes no part.
  struct Case {
    int r, g, b, cb, cr;
  } cases[] = {{128, 128, 128, 0, 0}, {200, 200, 200, 0, 0}, {200, 200, 215, -7, 2}, {215, 200, 200, 3, -7},
               {30, 30, 30, 0, 0}};
  for (const Case& c : cases) {
    Img im(300, 30, 3, 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 300; ++x) {
        const int n = (x + 2 * y) % 5 - 2;  // -2 .. 2, as often each
        if (x >= 125 && x < 175)
          im.SetRGB(x, y, 255, 0, 0);
        else
          im.SetRGB(x, y, c.r + n, c.g - n, c.b + n);
      }
    int cb = 99, cr = 99;
    EXPECT_EQ(cdcGetWBPoint(im.px.data(), 8, 3, 0, 300, 30, 900, 100, 100, &cb, &cr), 1);
    EXPECT_NEAR(cb, c.cb, 1) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(cr, c.cr, 1);
  }
  // A perfectly flat backing: the five windows that hold its one bin tie;
  // the step is the tint's own, not that of the first tied window two bins
  // below it.
  const struct {
    int r, g, b;
  } flats[] = {{128, 128, 128}, {200, 180, 150}, {90, 100, 140}};
  for (const auto& f : flats) {
    Img flat(300, 10, 3, 0);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 300; ++x) flat.SetRGB(x, y, f.r, f.g, f.b);
    const int cbWant = 128 - (((-172 * f.r - 338 * f.g + 510 * f.b) >> 10) + 128);
    const int crWant = 128 - (((512 * f.r - 429 * f.g - 82 * f.b) >> 10) + 128);
    int cb = 99, cr = 99;
    EXPECT_EQ(cdcGetWBPoint(flat.px.data(), 8, 3, 0, 300, 10, 900, 100, 100, &cb, &cr), 1);
    EXPECT_EQ(cb, cbWant) << f.r << "," << f.g << "," << f.b;
    EXPECT_EQ(cr, crWant) << f.r << "," << f.g << "," << f.b;
  }
}

/* Every pixel outside the centre half inch counts once: two tints whose
 * bins are one column apart, the centre (not counted) a third tint on the
 * most columns. At 100 dpi and 300 columns the centre is 125..174. */
TEST(WhiteBalance, EveryPixelOutsideTheCentreCountsOnce) {
  Img im(300, 10, 3, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 300; ++x) {
      if (x < 124)
        im.SetRGB(x, y, 128, 128, 100);  // cb bin 114: 124 columns
      else if (x == 125 || x == 174)
        im.SetRGB(x, y, 128, 128, 160);  // the other tint, at the centre's ends
      else if (x < 175)
        im.SetRGB(x, y, 128, 128, 255);  // cb bin 191: the centre, and column 124
      else
        im.SetRGB(x, y, 128, 128, 160);  // cb bin 143: 125 columns
    }
  int cb = 99, cr = 99;
  EXPECT_EQ(cdcGetWBPoint(im.px.data(), 8, 3, 0, 300, 10, 900, 100, 100, &cb, &cr), 1);
  EXPECT_EQ(cb, 128 - 143) << "one column more than the other tint wins";
  // One column fewer: a tie, which goes to the lower bin.
  for (int y = 0; y < 10; ++y) im.SetRGB(299, y, 0, 0, 0);
  EXPECT_EQ(cdcGetWBPoint(im.px.data(), 8, 3, 0, 300, 10, 900, 100, 100, &cb, &cr), 1);
  EXPECT_EQ(cb, 128 - 114);
}

TEST(WhiteBalance, GrayAndRefusals) {
  Img gray(100, 10, 1, 90);
  int cb = 9, cr = 9;
  EXPECT_EQ(cdcGetWBPoint(gray.px.data(), 8, 1, 0, 100, 10, 100, 100, 100, &cb, &cr), 1);
  EXPECT_EQ(cb, 0);
  EXPECT_EQ(cr, 0);
  cb = cr = 9;
  EXPECT_EQ(cdcGetWBPoint(nullptr, 8, 3, 0, 100, 10, 300, 100, 100, &cb, &cr), -2);
  EXPECT_EQ(cb, 0);
  cb = cr = 9;
  EXPECT_EQ(cdcGetWBPoint(gray.px.data(), 8, 3, 0, 100, 0, 300, 100, 100, &cb, &cr), -2);
  EXPECT_EQ(cr, 0);
  // Only the centre band: nothing counted, the mode is 128.
  Img narrow(40, 10, 3, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) narrow.SetRGB(x, y, 200, 200, 240);
  EXPECT_EQ(cdcGetWBPoint(narrow.px.data(), 8, 3, 0, 40, 10, 120, 100, 100, &cb, &cr), 1);
  EXPECT_EQ(cb, 0);
  BgFailAllocation(1);
  EXPECT_EQ(cdcGetWBPoint(narrow.px.data(), 8, 3, 0, 40, 10, 120, 300, 300, &cb, &cr), -9);
  BgFailAllocation(0);
}

struct BlackOut {
  int msg, get, val, l, r;
};
BlackOut Black(const Img& im, int res) {
  BlackOut o{0, -1, -1, -1, -1};
  o.msg = cdcCheckBlackBackground(im.px.data(), 8, im.ch, 0, im.w, im.h, im.stride(), res, 0.02f, 0.6f, res, &o.get,
                                  &o.val, &o.l, &o.r, 24, 6);
  return o;
}

TEST(BlackBacking, RimCountAtThreeHundredDpi) {
  // 300 x 36 at 300 dpi: rims of 6 rows and 6 columns, 4032 visits; the
  // dark count must exceed (int)(1.2 * (300 * 6 + 36 * 6) + 0.5) = 2419.
  for (int extra : {691, 692}) {
    Img im(300, 36, 3, 200);
    for (int y = 0; y < 6; ++y)
      for (int x = 6; x < 294; ++x) im.Set(x, y, 15);
    for (int i = 0; i < extra; ++i) im.Set(6 + i % 288, 30 + i / 288, 15);
    BlackOut o = Black(im, 300);
    EXPECT_EQ(o.msg, 1);
    EXPECT_EQ(o.get, extra == 692 ? 1 : 0) << extra;
    if (o.get) EXPECT_EQ(o.val, 14);  // the luma weights sum to 1023
    if (!o.get) EXPECT_EQ(o.val, -1);
  }
  Img dark(300, 36, 1, 25);  // dark, but above the black level
  EXPECT_EQ(Black(dark, 300).get, 0);
  Img black(300, 36, 1, 24);
  BlackOut b = Black(black, 300);
  EXPECT_EQ(b.get, 1);
  EXPECT_EQ(b.l, 24);
  EXPECT_EQ(b.r, 24);
}

TEST(BlackBacking, UserColourFarFromTheRim) {
  Img black(300, 36, 1, 15);
  cdcDefaultBackgroundColor(1, 8, 1, 200, 1, 0, nullptr, nullptr, nullptr);
  BlackOut o = Black(black, 300);
  cdcDefaultBackgroundColor(1, 8, 1, 40, 1, 0, nullptr, nullptr, nullptr);
  BlackOut near = Black(black, 300);
  cdcDefaultBackgroundColor(1, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(o.msg, 103);
  EXPECT_EQ(o.get, 0);
  EXPECT_EQ(near.msg, 1);
  EXPECT_EQ(near.get, 1);
}

TEST(BlackBacking, RefusedAndUnsupported) {
  Img im(100, 20, 3, 10);
  int g = -1, v = -1, l = -1, r = -1;
  EXPECT_EQ(cdcCheckBlackBackground(im.px.data(), 8, 3, 0, 100, 20, 300, 49, 0.02f, 0.6f, 300, &g, &v, &l, &r, 24, 6),
            -2);
  EXPECT_EQ(cdcCheckBlackBackground(nullptr, 8, 3, 0, 100, 20, 300, 300, 0.02f, 0.6f, 300, &g, &v, &l, &r, 24, 6), -2);
  EXPECT_EQ(cdcCheckBlackBackground(im.px.data(), 8, 3, 0, 100, 20, 300, 300, 0.02f, 0.6f, 300, nullptr, &v, &l, &r,
                                    24, 6),
            -2);
  EXPECT_EQ(g, -1);
  EXPECT_EQ(cdcCheckBlackBackground(im.px.data(), 16, 3, 0, 100, 20, 300, 300, 0.02f, 0.6f, 300, &g, &v, &l, &r, 24, 6),
            1);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(v, -1);
}

}  // namespace
