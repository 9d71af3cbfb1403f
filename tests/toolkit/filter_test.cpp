#include <gtest/gtest.h>
#include <omp.h>

#include <malloc.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "support/toolkit_pages.h"
#include "toolkit/filter.h"

namespace {

struct Kernel {
  int w[OVF_MAX_KERNEL] = {};
  int n = 0, h = 0, count = 0;
};

Kernel GetKernel(int kind, int radius) {
  Kernel k;
  EXPECT_EQ(fGetFixedFilter(k.w, &k.n, &k.h, &k.count, kind, radius, 12), 1);
  return k;
}

TEST(FilterKernel, SmoothRadiusOneAndThree) {
  Kernel k1 = GetKernel(2, 1);
  const int r1[9] = {256, 512, 256, 512, 1024, 512, 256, 512, 256};
  ASSERT_EQ(k1.n, 3);
  ASSERT_EQ(k1.count, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(k1.w[i], r1[i]);

  Kernel k3 = GetKernel(2, 3);
  const int half[4][7] = {{0, 5, 12, 16, 12, 5, 0},
                          {5, 30, 79, 108, 79, 30, 5},
                          {12, 79, 229, 325, 229, 79, 12},
                          {16, 108, 325, 468, 325, 108, 16}};
  ASSERT_EQ(k3.n, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(k3.w[y * 7 + x], half[y < 4 ? y : 6 - y][x]) << y << "," << x;
}

TEST(FilterKernel, CentreWeightsAndSums) {
  const int boxCentre[7] = {455, 163, 83, 50, 33, 24, 18};
  const int boxSum[7] = {4095, 4075, 4067, 4050, 3993, 4056, 4050};
  const int smoothCentre[7] = {1024, 911, 468, 336, 263, 217, 184};
  for (int r = 1; r <= 7; ++r) {
    Kernel b = GetKernel(1, r), s = GetKernel(2, r);
    const int n = 2 * r + 1, c = r * n + r;
    EXPECT_EQ(b.n, n);
    EXPECT_EQ(b.w[c], boxCentre[r - 1]) << r;
    int sum = 0;
    for (int i = 0; i < n * n; ++i) sum += b.w[i];
    EXPECT_EQ(sum, boxSum[r - 1]) << r;
    EXPECT_EQ(s.w[c], smoothCentre[r - 1]) << r;
    int ssum = 0;
    for (int i = 0; i < n * n; ++i) ssum += s.w[i];
    if (r == 1) EXPECT_EQ(ssum, 4096) << r;
    else EXPECT_LT(ssum, 4096) << r;
  }
}

TEST(FilterKernel, Refusals) {
  int k[OVF_MAX_KERNEL], w = 9, h = 9, c = 9;
  EXPECT_EQ(fGetFixedFilter(nullptr, &w, &h, &c, 2, 3, 12), -10);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(fGetFixedFilter(k, &w, nullptr, &c, 2, 3, 12), -10);
  EXPECT_EQ(fGetFixedFilter(k, &w, &h, &c, 2, 8, 12), -2);
  EXPECT_EQ(w + h + c, 0);
  EXPECT_EQ(fGetFixedFilter(k, &w, &h, &c, 2, 3, 13), -2);
  EXPECT_EQ(fGetFixedFilter(k, &w, &h, &c, 3, 2, 12), -2);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(c, 25);
}

/* Straightforward convolution of one channel with border replication and
 * the pre-scaled products. */
std::vector<uint8_t> RefConvolve(const Page& p, int c, const Kernel& k) {
  const int hx = k.n / 2;
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      int sum = 0;
      for (int ky = 0; ky < k.n; ++ky)
        for (int kx = 0; kx < k.n; ++kx) {
          const int sy = std::clamp(y + ky - hx, 0, p.h - 1), sx = std::clamp(x + kx - hx, 0, p.w - 1);
          sum += (p.at(sx, sy, c) * k.w[ky * k.n + kx] + 2) >> 2;
        }
      out[static_cast<size_t>(y) * p.w + x] = static_cast<uint8_t>(std::clamp((sum + 512) >> 10, 0, 255));
    }
  return out;
}

TEST(FilterConvolve, MatchesDirectSumForEveryKernelOnOneChannel) {
  Page src = MakeNoisePage(23, 17, 3, 4, 23 * 3 + 2);
  for (int kind : {1, 2})
    for (int r = 1; r <= 7; ++r) {
      Kernel k = GetKernel(kind, r);
      Page dst(23, 17, 3, 23 * 3 + 2, 0x5A);
      ASSERT_EQ(fConvolveAtCenter_8u(src.data() + 1, dst.data() + 1, k.w, k.n, k.n, k.count, 8, 3, 23, 17, src.bpl,
                                     dst.bpl, 12),
                1);
      std::vector<uint8_t> ref = RefConvolve(src, 1, k);
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
          ASSERT_EQ(dst.at(x, y, 1), ref[y * 23 + x]) << kind << " r" << r << " " << x << "," << y;
          ASSERT_EQ(dst.at(x, y, 0), 0x5A);
          ASSERT_EQ(dst.at(x, y, 2), 0x5A);
        }
    }
}

/* Any kernel, any shift: the sum of the taps (pre-scaled above shift 8)
 * in 64 bits, rounded, shifted and limited to 0-255. */
std::vector<uint8_t> RefConvolveAny(const Page& p, int c, const std::vector<int>& w, int n, int shift) {
  const int h = n / 2;
  const bool prescale = shift > 8;
  const int fs = prescale ? shift - 2 : shift;
  const int64_t rounding = fs > 0 ? (int64_t{1} << (fs - 1)) : 0;
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      int64_t sum = 0;
      for (int ky = 0; ky < n; ++ky)
        for (int kx = 0; kx < n; ++kx) {
          const int sy = std::clamp(y + ky - h, 0, p.h - 1), sx = std::clamp(x + kx - h, 0, p.w - 1);
          const int64_t t = static_cast<int64_t>(p.at(sx, sy, c)) * w[ky * n + kx];
          sum += prescale ? (t + 2) >> 2 : t;
        }
      out[static_cast<size_t>(y) * p.w + x] = static_cast<uint8_t>(std::clamp<int64_t>((sum + rounding) >> fs, 0, 255));
    }
  return out;
}

/* Kernels mirrored about both axes (the fast road) with weights of every
 * size and sign, kernels without that symmetry and with weights beyond 16
 * bits (the general road), on widths around the line kernels' chunks. */
TEST(FilterConvolve, RandomKernelsMatchTheTapByTapSum) {
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) & 0xFFFFFF);
  };
  const int widths[] = {1, 2, 5, 17, 64, 255, 256, 257, 531};
  int cases = 0;
  for (int wi = 0; wi < 9; ++wi)
    for (int round = 0; round < 6; ++round) {
      const int n = 3 + 2 * (next() % 7);
      const int shift = (round % 3 == 0) ? 12 : next() % 13;
      const int mode = next() % 4; /* 0 small positive, 1 signed 16-bit, 2 asymmetric, 3 beyond 16 bits */
      const int h = n / 2;
      std::vector<int> w(static_cast<size_t>(n) * n);
      for (int i = 0; i <= h; ++i)
        for (int j = 0; j <= h; ++j) {
          int v = mode == 0 ? next() % 400 : mode == 3 ? 32768 + next() % 4000 : next() % 65536 - 32768;
          if (mode == 3 && n > 5) v = next() % 4000; /* keep the 32-bit sums of the general road */
          for (int si : {-1, 1})
            for (int sj : {-1, 1}) w[(h + si * i) * n + h + sj * j] = v;
        }
      if (mode == 2) w[next() % (n * n)] += 1 + next() % 7;
      if (mode == 3 && n > 5) w[(h - 1) * n + h] = w[(h + 1) * n + h] = 40000;
      const int height = 1 + next() % 23;
      const int ch = 1 + 2 * (next() % 2);
      Page src = MakeNoisePage(widths[wi], height, ch, 100 + cases, widths[wi] * ch + 3);
      Page dst(widths[wi], height, ch, widths[wi] * ch + 3, 0x5A);
      ASSERT_EQ(fConvolveAtCenter_8u(src.data() + ch - 1, dst.data() + ch - 1, w.data(), n, n, n * n, 8, ch,
                                     widths[wi], height, src.bpl, dst.bpl, shift),
                1);
      const std::vector<uint8_t> ref = RefConvolveAny(src, ch - 1, w, n, shift);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < widths[wi]; ++x)
          ASSERT_EQ(dst.at(x, y, ch - 1), ref[static_cast<size_t>(y) * widths[wi] + x])
              << "case " << cases << " n " << n << " shift " << shift << " mode " << mode << " at " << x << "," << y;
      ++cases;
    }
}

TEST(FilterConvolve, UnitKernelCopiesAndRefusals) {
  Page src = MakeNoisePage(9, 4, 1, 2);
  Page dst(9, 4, 1, 0, 0);
  const int unit[1] = {4096};
  ASSERT_EQ(fConvolveAtCenter_8u(src.data(), dst.data(), unit, 1, 1, 1, 8, 1, 9, 4, 9, 9, 12), 1);
  EXPECT_EQ(dst.px, src.px);
  EXPECT_EQ(fConvolveAtCenter_8u(nullptr, dst.data(), unit, 1, 1, 1, 8, 1, 9, 4, 9, 9, 12), -10);
  EXPECT_EQ(fConvolveAtCenter_8u(src.data(), dst.data(), unit, 1, 1, 1, 8, 1, 9, 4, 9, 9, 13), -2);
  EXPECT_EQ(fConvolveAtCenter_8u(src.data(), dst.data(), unit, 1, 1, 1, 8, 1, 10, 4, 9, 9, 12), -2);
  EXPECT_EQ(fConvolveAtCenter_8u(src.data(), dst.data(), unit, 1, 1, 2, 8, 1, 9, 4, 9, 9, 12), -2);
  EXPECT_EQ(fConvolveAtCenter_8u(src.data(), dst.data(), unit, 1, 1, 1, 8, 1, 0, 4, 9, 9, 12), 1);
}

struct EntryCall {
  long msg = 0;
  unsigned long status = 12345;
  char* out = nullptr;
  ~EntryCall() {
    if (out) FreeMemory(out);
  }
};

using EntryFn = long (*)(char*, char**, long, unsigned long, long, unsigned long, long, long, long, unsigned char,
                         unsigned long*);

void Call(EntryFn f, Page& src, long bpp, unsigned long seq, long res, unsigned char level, EntryCall& call) {
  call.msg = f(src.cdata(), &call.out, bpp, seq, src.w, static_cast<unsigned long>(src.h), src.bpl, res, res,
               level, &call.status);
}

TEST(FilterEntries, WorkedValuesOnConstantPages) {
  struct Case {
    EntryFn f;
    uint8_t in;
    long res;
    uint8_t out;
  } cases[] = {
      {fBlur, 255, 200, 253}, {fBlur, 255, 600, 251}, {fBlur, 0, 600, 0},
      {fSharpen, 100, 200, 104}, {fUnsharpMask, 100, 200, 100}, {fBlur, 255, 0, 253},
  };
  for (const Case& c : cases) {
    for (int ch : {1, 3}) {
      Page src = MakeConstantPage(31, 29, ch, c.in);
      EntryCall call;
      Call(c.f, src, ch * 8, ch == 1 ? 0 : 0, c.res, 15, call);
      ASSERT_EQ(call.msg, 0);
      ASSERT_EQ(call.status, 0u);
      ASSERT_NE(call.out, nullptr);
      for (size_t i = 0; i < src.px.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(call.out[i]), c.out) << int(c.in) << " res " << c.res << " ch " << ch;
    }
  }
}

TEST(FilterPlane, RadiusOneAndTwoKeepConstants) {
  for (int r : {1, 2}) {
    Page src = MakeConstantPage(12, 12, 1, 255);
    Page dst(12, 12, 1, 0, 0);
    ASSERT_EQ(OVFBlur_8u_C1(src.data(), dst.data(), 0, 8, 1, 12, 12, 12, 12, 2, r, 100), 1);
    for (uint8_t v : dst.px) EXPECT_EQ(v, 255);
  }
}

TEST(FilterEntries, LevelZeroCopies) {
  for (EntryFn f : {fBlur, fSharpen, fUnsharpMask})
    for (int ch : {1, 3, 4}) {
      Page src = MakeTextPage(40, 30, ch, 7, 40 * ch + 3);
      EntryCall call;
      Call(f, src, ch * 8, ch == 1 ? 0 : 1, 300, 0, call);
      ASSERT_EQ(call.msg, 0);
      for (int y = 0; y < 30; ++y)
        ASSERT_EQ(0, memcmp(call.out + y * src.bpl, src.line(y), static_cast<size_t>(40 * ch))) << ch;
    }
}

/* Expected plane filter output from the source and its smoothed copy. */
uint8_t Expected(char kind, int p, int q, int a, int threshold) {
  const int d = p - q;
  auto blur = [&] { return std::clamp((q * a + p * (4096 - a) + 2048) >> 12, 0, 255); };
  auto sharp = [&] { return std::clamp(p + ((d * a + 2048) >> 12), 0, 255); };
  switch (kind) {
    case 'b': return static_cast<uint8_t>(blur());
    case 's': return static_cast<uint8_t>(sharp());
    case 'u': return static_cast<uint8_t>(std::abs(d) < threshold ? p : sharp());
    default: return static_cast<uint8_t>(std::abs(d) >= threshold ? p : blur());
  }
}

TEST(FilterPlane, GrayCombinationsFollowTheirFormulas) {
  Page src = MakeTextPage(50, 40, 1, 12);
  for (int r : {1, 3, 5}) {
    Kernel k = GetKernel(2, r);
    std::vector<uint8_t> s = RefConvolve(src, 0, k);
    struct Case {
      char kind;
      int strength, threshold;
    } cases[] = {{'b', 40, 0}, {'b', 100, 0}, {'s', 375, 0}, {'s', 25, 0}, {'u', 80, 3}, {'u', 400, 27},
                 {'x', 80, 10}, {'x', 400, 256}};
    for (const Case& c : cases) {
      Page dst(50, 40, 1, 0, 0);
      int rc = 0;
      switch (c.kind) {
        case 'b': rc = OVFBlur_8u_C1(src.data(), dst.data(), 0, 8, 1, 50, 40, 50, 50, 2, r, c.strength); break;
        case 's': rc = OVFSharpen_8u_C1(src.data(), dst.data(), 0, 8, 1, 50, 40, 50, 50, 2, r, c.strength); break;
        case 'u':
          rc = OVFUnsharpMask_8u_C1(src.data(), dst.data(), 0, 8, 1, 50, 40, 50, 50, 2, r, c.threshold, c.strength);
          break;
        default:
          rc = OVFUnblurMask_8u_C1(src.data(), dst.data(), 0, 8, 1, 50, 40, 50, 50, 2, r, c.threshold, c.strength);
      }
      ASSERT_EQ(rc, 1);
      const int a = c.strength * 4096 / 100;
      for (size_t i = 0; i < dst.px.size(); ++i)
        ASSERT_EQ(dst.px[i], Expected(c.kind, src.px[i], s[i], a, c.threshold)) << c.kind << " r" << r << " " << i;
    }
  }
}

/* JFIF conversions written out from the published coefficients. */
void RefToYcc(int r, int g, int b, int out[3]) {
  out[0] = std::clamp((19595 * r + 38469 * g + 7471 * b + 32768) >> 16, 0, 255);
  out[1] = std::clamp((-11058 * r - 21709 * g + 32768 * b + 128 * 65536 + 32768) >> 16, 0, 255);
  out[2] = std::clamp((32768 * r - 27439 * g - 5328 * b + 128 * 65536 + 32768) >> 16, 0, 255);
}
void RefToRgb(int y, int cb, int cr, int out[3]) {
  out[0] = std::clamp((65536 * y + 91881 * (cr - 128) + 32768) >> 16, 0, 255);
  out[1] = std::clamp((65536 * y - 22553 * (cb - 128) - 46801 * (cr - 128) + 32768) >> 16, 0, 255);
  out[2] = std::clamp((65536 * y + 116129 * (cb - 128) + 32768) >> 16, 0, 255);
}

TEST(FilterColour, ConversionsMatchTheJfifFormulas) {
  Page src = MakeNoisePage(64, 8, 3, 77);
  Page ycc(64, 8, 3), back(64, 8, 3);
  ASSERT_EQ(fConvertRGBToYCbCr_8u_C3(src.data(), ycc.data(), 3, 8, 3, 64, 8, 192, 192, 16), 1);
  ASSERT_EQ(fConvertYCbCrToRGB_8u_C3(ycc.data(), back.data(), 1, 8, 3, 64, 8, 192, 192, 16), 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) {
      int e[3], rgb[3];
      RefToYcc(src.at(x, y, 2), src.at(x, y, 1), src.at(x, y, 0), e); /* sequence 3: BGR */
      for (int c = 0; c < 3; ++c) ASSERT_EQ(ycc.at(x, y, c), e[c]);
      RefToRgb(e[0], e[1], e[2], rgb);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(back.at(x, y, c), rgb[c]);
    }
  for (int g = 0; g < 256; ++g) { /* gray levels survive the round trip */
    int e[3], rgb[3];
    RefToYcc(g, g, g, e);
    EXPECT_EQ(e[1], 128);
    EXPECT_EQ(e[2], 128);
    RefToRgb(e[0], e[1], e[2], rgb);
    EXPECT_EQ(rgb[0], g);
  }
  /* 3-byte pixels: sequence 2 is RGB with no fourth byte to write; 5 has
   * no place for its colours */
  Page viaTwo(64, 8, 3, 0, 0x77), viaOne(64, 8, 3, 0, 0x77);
  ASSERT_EQ(fConvertYCbCrToRGB_8u_C3(ycc.data(), viaTwo.data(), 2, 8, 3, 64, 8, 192, 192, 16), 1);
  ASSERT_EQ(fConvertYCbCrToRGB_8u_C3(ycc.data(), viaOne.data(), 1, 8, 3, 64, 8, 192, 192, 16), 1);
  EXPECT_EQ(viaTwo.px, viaOne.px);
  EXPECT_EQ(fConvertRGBToYCbCr_8u_C3(src.data(), ycc.data(), 5, 8, 3, 64, 8, 192, 192, 16), -2);
  EXPECT_EQ(fConvertYCbCrToRGB_8u_C3(ycc.data(), viaOne.data(), 5, 8, 3, 64, 8, 192, 192, 16), -2);
  EXPECT_EQ(fConvertRGBToYCbCr_8u_C3(src.data(), ycc.data(), 3, 8, 3, 64, 8, 191, 192, 16), -2);
  EXPECT_EQ(fConvertRGBToYCbCr_8u_C3(src.data(), ycc.data(), 3, 8, 3, 64, 8, 192, 192, 17), -2);
  EXPECT_EQ(fConvertYCbCrToRGB_8u_C3(nullptr, ycc.data(), 3, 8, 3, 64, 8, 192, 192, 16), -10);
}

TEST(FilterColour, LuminanceSharpenFollowsTheReferencePipeline) {
  const int w = 33, h = 21;
  Page src = MakeTextPage(w, h, 3, 31);
  Page dst(w, h, 3);
  ASSERT_EQ(OVFUnsharpMask_8u_C3(src.data(), dst.data(), 3, 8, 3, w, h, w * 3, w * 3, 2, 4, 5, 80), 1);
  Page y(w, h, 1), cb(w, h, 1), cr(w, h, 1);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int e[3];
      RefToYcc(src.at(i, j, 2), src.at(i, j, 1), src.at(i, j, 0), e);
      y.at(i, j) = e[0], cb.at(i, j) = e[1], cr.at(i, j) = e[2];
    }
  std::vector<uint8_t> s = RefConvolve(y, 0, GetKernel(2, 4));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int yv = Expected('u', y.at(i, j), s[j * w + i], 80 * 4096 / 100, 5);
      int rgb[3];
      RefToRgb(yv, cb.at(i, j), cr.at(i, j), rgb);
      ASSERT_EQ(dst.at(i, j, 2), rgb[0]) << i << "," << j;
      ASSERT_EQ(dst.at(i, j, 1), rgb[1]);
      ASSERT_EQ(dst.at(i, j, 0), rgb[2]);
    }
}

TEST(FilterColour, SequenceZeroSharesOneDecisionPerPixel) {
  const int w = 30, h = 20;
  Page src = MakeTextPage(w, h, 3, 44);
  Page dst(w, h, 3);
  const int threshold = 6;
  ASSERT_EQ(OVFUnsharpMask_8u_C3(src.data(), dst.data(), 0, 8, 3, w, h, w * 3, w * 3, 2, 3, threshold, 200), 1);
  Kernel k = GetKernel(2, 3);
  std::vector<uint8_t> s[3] = {RefConvolve(src, 0, k), RefConvolve(src, 1, k), RefConvolve(src, 2, k)};
  const int a = 200 * 4096 / 100;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int sum = 0;
      for (int c = 0; c < 3; ++c) sum += std::abs(src.at(i, j, c) - s[c][j * w + i]);
      for (int c = 0; c < 3; ++c) {
        const int p = src.at(i, j, c), q = s[c][j * w + i];
        const int e = sum < threshold * 3 ? p : std::clamp(p + (((p - q) * a + 2048) >> 12), 0, 255);
        ASSERT_EQ(dst.at(i, j, c), e);
      }
    }
}

TEST(FilterColour, GrayPixelsStayGrayAndChannelOrderIsKept) {
  const int w = 25, h = 19;
  Page gray = MakeTextPage(w, h, 1, 3);
  Page bgr(w, h, 3);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      for (int c = 0; c < 3; ++c) bgr.at(i, j, c) = gray.at(i, j);
  EntryCall call;
  Call(fSharpen, bgr, 24, 3, 300, 9, call);
  ASSERT_EQ(call.msg, 0);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(call.out[3 * i], call.out[3 * i + 1]);
    ASSERT_EQ(call.out[3 * i], call.out[3 * i + 2]);
  }
  /* the same colours given RGB and BGR come back in their own order */
  Page rgb = MakeTextPage(w, h, 3, 8), swapped = rgb;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) std::swap(swapped.at(i, j, 0), swapped.at(i, j, 2));
  EntryCall a, b;
  Call(fUnsharpMask, rgb, 24, 1, 300, 12, a);
  Call(fUnsharpMask, swapped, 24, 3, 300, 12, b);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(a.out[3 * i], b.out[3 * i + 2]);
    ASSERT_EQ(a.out[3 * i + 1], b.out[3 * i + 1]);
  }
}

TEST(FilterColour, FourthByte) {
  const int w = 20, h = 10;
  Page src = MakeTextPage(w, h, 4, 5);
  for (int seq : {0, 1, 3, 2, 5}) {
    EntryCall call;
    std::vector<char> buf(static_cast<size_t>(w) * h * 4, static_cast<char>(0xAA));
    call.out = nullptr;
    char* out = buf.data();
    unsigned long status = 9;
    ASSERT_EQ(fBlur(src.cdata(), &out, 32, seq, w, h, w * 4, 300, 300, 10, &status), 0);
    ASSERT_EQ(out, buf.data());
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(out) + 4 * i;
      if (seq == 2) ASSERT_EQ(p[3], 0) << seq;
      else if (seq == 5) ASSERT_EQ(p[0], 0) << seq;
      else ASSERT_EQ(p[3], src.px[4 * i + 3]) << seq; /* carried over, not left as it was */
    }
  }
}

TEST(FilterEntries, Refusals) {
  Page src = MakeConstantPage(8, 8, 1, 9);
  char* out = nullptr;
  unsigned long st = 0;
  struct Case {
    char* s;
    char** d;
    long bpp;
    unsigned long seq;
    long w;
    unsigned long h;
    long bpl;
    unsigned char level;
    long msg;
    long status;
  } cases[] = {
      {nullptr, &out, 8, 0, 8, 8, 8, 5, -4003, -1013}, {src.cdata(), nullptr, 8, 0, 8, 8, 8, 5, -4003, -1013},
      {src.cdata(), &out, 16, 0, 8, 8, 8, 5, -4002, -1006}, {src.cdata(), &out, 8, 0, 0, 8, 8, 5, -4003, -1007},
      {src.cdata(), &out, 8, 0, 8, 0, 8, 5, -4003, -1007}, {src.cdata(), &out, 8, 0, 8, 8, 7, 5, -4003, -1007},
      {src.cdata(), &out, 24, 0, 8, 8, 23, 5, -4003, -1007}, {src.cdata(), &out, 8, 0, 8, 8, 8, 16, -4003, -1007},
      {src.cdata(), &out, 8, 6, 8, 8, 8, 5, -4002, -1006}, {src.cdata(), &out, 8, 0, -3, 8, 8, 5, -4003, -1007},
      {src.cdata(), &out, 8, 0, 8, 1ul << 40, 8, 5, -4003, -1007},
  };
  for (EntryFn f : {fBlur, fSharpen, fUnsharpMask})
    for (const Case& c : cases) {
      st = 0;
      EXPECT_EQ(f(c.s, c.d, c.bpp, c.seq, c.w, c.h, c.bpl, 300, 300, c.level, &st), c.msg);
      EXPECT_EQ(static_cast<long>(st), c.status);
      EXPECT_EQ(out, nullptr);
    }
  EXPECT_EQ(fBlur(src.cdata(), &out, 8, 0, 8, 8, 8, 300, 300, 5, nullptr), -4003);
}

void* FailAlloc(size_t) { return nullptr; }
void* PassRealloc(void* p, size_t n) { return realloc(p, n); }

TEST(FilterEntries, OutputAllocationFailure) {
  ASSERT_EQ(SetAllocFunctions(FailAlloc, free, PassRealloc, malloc_usable_size), 1);
  Page src = MakeConstantPage(8, 8, 1, 9);
  char* out = nullptr;
  unsigned long st = 0;
  const long msg = fSharpen(src.cdata(), &out, 8, 0, 8, 8, 8, 300, 300, 5, &st);
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(msg, -4001);
  EXPECT_EQ(static_cast<long>(st), -1012);
  EXPECT_EQ(out, nullptr);
}

void* DirtyAlloc(size_t n) {
  void* p = malloc(n);
  if (p) memset(p, 0xA5, n);
  return p;
}

TEST(FilterEntries, NewOutputHasZeroBytesAfterEachLine) {
  /* outputs from a heap that hands out dirty blocks: every byte between
   * and after the lines is zero and the pixels are those of a clean heap */
  for (int ch : {1, 3, 4})
    for (unsigned char level : {0, 15})
      for (EntryFn f : {fBlur, fUnsharpMask}) {
        Page src = MakeTextPage(300, 230, ch, 50 + ch, 300 * ch + 13);
        src.Tail(7);
        EntryCall clean;
        Call(f, src, 8 * ch, ch == 1 ? 0 : 1, 300, level, clean);
        ASSERT_EQ(clean.msg, 0);
        ASSERT_EQ(SetAllocFunctions(DirtyAlloc, free, PassRealloc, malloc_usable_size), 1);
        EntryCall dirty;
        Call(f, src, 8 * ch, ch == 1 ? 0 : 1, 300, level, dirty);
        SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(dirty.msg, 0);
        const auto* d = reinterpret_cast<const uint8_t*>(dirty.out);
        const auto* c = reinterpret_cast<const uint8_t*>(clean.out);
        const int pixels = 300 * ch;
        for (int y = 0; y < src.h; ++y) {
          const int64_t at = static_cast<int64_t>(y) * src.bpl;
          ASSERT_EQ(0, memcmp(d + at, c + at, static_cast<size_t>(pixels))) << ch << " " << int(level) << " " << y;
          /* level 0 copies the bytes between the lines; the last line's are zero */
          const bool copied = level == 0 && f == fBlur && y + 1 < src.h;
          for (int x = pixels; x < src.bpl; ++x)
            ASSERT_EQ(d[at + x], copied ? src.px[at + x] : 0) << ch << " " << int(level) << " " << y << " " << x;
        }
      }
}

TEST(FilterDispatch, ChoosesByChannelsAndRefuses) {
  Page src = MakeTextPage(16, 12, 1, 2);
  Page a(16, 12, 1), b(16, 12, 1);
  ASSERT_EQ(OVFSharpen(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, nullptr, 0, 0, 2, 2, 150), 1);
  ASSERT_EQ(OVFSharpen_8u_C1(src.data(), b.data(), 0, 8, 1, 16, 12, 16, 16, 2, 2, 150), 1);
  EXPECT_EQ(a.px, b.px);
  const int region = 0;
  EXPECT_EQ(OVFBlur(src.data(), a.data(), 0, 16, 1, 16, 12, 16, 16, nullptr, 0, 0, 2, 2, 50), -4);
  EXPECT_EQ(OVFBlur(src.data(), a.data(), 0, 8, 2, 16, 12, 16, 16, nullptr, 0, 0, 2, 2, 50), -4);
  EXPECT_EQ(OVFUnsharpMask(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, &region, 0, 16, 2, 2, 5, 50), -4);
  EXPECT_EQ(OVFUnblurMask(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, &region, 0, 15, 2, 2, 5, 50), 1);
  /* plane filter refusals */
  EXPECT_EQ(OVFBlur_8u_C1(nullptr, a.data(), 0, 8, 1, 16, 12, 16, 16, 2, 2, 50), -10);
  EXPECT_EQ(OVFBlur_8u_C1(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, 2, 2, 101), -2);
  EXPECT_EQ(OVFSharpen_8u_C1(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, 2, 2, 401), -2);
  EXPECT_EQ(OVFUnsharpMask_8u_C1(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, 2, 2, 257, 50), -2);
  EXPECT_EQ(OVFBlur_8u_C1(src.data(), a.data(), 0, 8, 1, 17, 12, 16, 16, 2, 2, 50), -2);
  EXPECT_EQ(OVFBlur_8u_C1(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, 3, 2, 50), -2);
  EXPECT_EQ(OVFBlur_8u_C1(src.data(), a.data(), 0, 8, 1, 16, 12, 16, 16, 2, 8, 50), -2);
  EXPECT_EQ(OVFBlur_8u_C3(src.data(), a.data(), 6, 8, 3, 4, 12, 16, 16, 2, 2, 50), -2);
}

TEST(FilterEntries, InPlaceEqualsSeparateOutput) {
  Page src = MakeTextPage(37, 23, 3, 14);
  EntryCall sep;
  Call(fUnsharpMask, src, 24, 1, 600, 11, sep);
  Page inplace = src;
  char* out = inplace.cdata();
  unsigned long st = 1;
  ASSERT_EQ(fUnsharpMask(inplace.cdata(), &out, 24, 1, 37, 23, 37 * 3, 600, 600, 11, &st), 0);
  EXPECT_EQ(0, memcmp(inplace.data(), sep.out, inplace.px.size()));
}

TEST(FilterEntries, InPlaceEqualsSeparateOutputOnThreads) {
  /* pages large enough for the parallel regions, in place and into a
   * buffer of their own: gray, colour through the luminance road and
   * colour bytes smoothed together (sequence 0) */
  struct Case {
    int ch;
    unsigned long seq;
  } cases[] = {{1, 0}, {3, 0}, {3, 1}, {3, 3}, {4, 0}, {4, 1}, {4, 4}, {4, 5}};
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    for (const Case& c : cases) {
      Page src = MakeTextPage(301, 240, c.ch, 40 + c.ch);
      EntryCall sep;
      Call(fBlur, src, 8 * c.ch, c.seq, 300, 15, sep);
      ASSERT_EQ(sep.msg, 0);
      Page inplace = src;
      char* out = inplace.cdata();
      unsigned long st = 1;
      ASSERT_EQ(fBlur(inplace.cdata(), &out, 8 * c.ch, c.seq, src.w, static_cast<unsigned long>(src.h), src.bpl, 300,
                      300, 15, &st),
                0);
      EXPECT_EQ(0, memcmp(inplace.data(), sep.out, inplace.px.size())) << c.ch << " " << c.seq << " " << threads;
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(FilterEntries, ThreadCountDoesNotChangeResults) {
  /* large enough for the parallel regions to run */
  Page gray = MakeTextPage(411, 197, 1, 1);
  Page colour = MakeTextPage(411, 197, 4, 2);
  std::vector<uint8_t> results[2][3];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    EntryCall a, b, c;
    Call(fBlur, gray, 8, 0, 300, 15, a);
    Call(fUnsharpMask, colour, 32, 2, 600, 15, b);
    Call(fSharpen, colour, 32, 0, 200, 7, c);
    results[t][0].assign(a.out, a.out + gray.px.size());
    results[t][1].assign(b.out, b.out + colour.px.size());
    results[t][2].assign(c.out, c.out + colour.px.size());
  }
  omp_set_num_threads(omp_get_num_procs());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[0][i], results[1][i]) << i;
}

}  // namespace
