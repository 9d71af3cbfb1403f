/*
 * kernels_test.cpp - the decoder's SIMD kernels on every instruction set
 * the build made, against plain integer arithmetic
 *
 *   JpegKernels.PlanesToPixels   lines from planes, every Cb, Cr pair,
 *                                against the 32-bit formula
 *   JpegKernels.InverseDCT       blocks around the edges of the 32-bit
 *                                lanes' range against the 64-bit flow graph
 *   JpegKernels.Decode           pages of every sampling decoded alike on
 *                                every instruction set
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "jpeg/jobs.h"
#include "jpeg/kernels.h"
#include "support/jpeg_decode.h"
#include "support/jpeg_pages.h"

namespace {

/* Runs f once per instruction set and returns the results in order. */
template <class F>
void OnEveryTarget(F f) {
  // Highway's dispatch is narrowed to one target per turn, so the kernels called inside f run on
  // that instruction set. A failed ASSERT in f leaves only that call, and the loop goes on to the
  // next target.
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    f(hwy::TargetName(target));
  }
  // Zero returns Highway to detecting the CPU's own targets; otherwise later tests in the process
  // would stay on the last one forced here.
  hwy::SetSupportedTargetsForTest(0);
}

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

TEST(JpegKernels, PlanesToPixels) {
  /* every Cb, Cr pair, with luma that runs into both ends */
  const int n = 65536 + 7;
  std::vector<uint8_t> y(n), cb(n), cr(n);
  // The low byte of i is Cb and the next byte Cr, so 65536 steps meet each pair once. The last 7
  // wrap to Cr 0 and make the longest line an odd length.
  for (int i = 0; i < n; ++i) {
    cb[i] = static_cast<uint8_t>(i);
    cr[i] = static_cast<uint8_t>(i >> 8);
    y[i] = static_cast<uint8_t>((i * 37 + (i >> 9)) & 255);
  }
  // Factors in 1/4096: 5743 / 4096 is about 1.402, the JFIF weight of Cr in red.
  const int kCrR = 5743, kCbB = 7258, kCbG = -1409, kCrG = -2924;
  struct Layout {
    // pos holds the byte offsets of red, green, blue and the fourth byte within a pixel; {2, 1, 0}
    // is blue first. Three-byte layouts have no fourth byte, and their last entry is not used in
    // the check.
    int bpp, pos[4];
  } layouts[] = {{3, {0, 1, 2, 0}}, {3, {2, 1, 0, 0}}, {4, {0, 1, 2, 3}}, {4, {2, 1, 0, 3}}, {4, {1, 2, 3, 0}}};
  OnEveryTarget([&](const char* target) {
    for (int hr : {1, 2})
      for (const Layout& lay : layouts)
        for (int width : {1, 2, 3, 5, 16, 31, 64, 65, 127, 200, n}) {
          // Only n exceeds n / 2, so 65543 becomes 65541. The line stays odd, and its last chroma
          // sample, index 32770, serves a single pixel.
          if (hr == 2 && width > n / 2) width = n - 1 - (n & 1);
          std::vector<uint8_t> out(static_cast<size_t>(width) * lay.bpp + 8, 0xA5);
          jpgPlanesLineToRGB(y.data(), cb.data(), cr.data(), hr, out.data(), width, lay.bpp, lay.pos);
          int bad = 0;
          for (int x = 0; x < width && bad < 5; ++x) {
            const int32_t Y = y[x], Cb = cb[x / hr] - 128, Cr = cr[x / hr] - 128;
            // The zero start is also the expected value of the fourth byte in 4-byte layouts, as
            // nothing below writes it.
            uint8_t want[4] = {0, 0, 0, 0};
            // The shift rounds down, not towards zero: Cr = -128 gives -735104 >> 12 = -180. Green
            // is shifted once, after its two products are added, because shifting each would round
            // twice.
            want[lay.pos[0]] = Clamp(Y + ((Cr * kCrR) >> 12));
            want[lay.pos[1]] = Clamp(Y + ((Cb * kCbG + Cr * kCrG) >> 12));
            want[lay.pos[2]] = Clamp(Y + ((Cb * kCbB) >> 12));
            if (memcmp(want, out.data() + static_cast<size_t>(x) * lay.bpp, lay.bpp) != 0) {
              ADD_FAILURE() << target << " hr " << hr << " bpp " << lay.bpp << " width " << width << " pixel " << x;
              ++bad;
            }
          }
          for (size_t i = static_cast<size_t>(width) * lay.bpp; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << target << ": written past the line, width " << width;
        }
  });
}

/* The decoder's transform in 64 bits (the same flow graph). */
int64_t M8(int64_t x, int64_t k) { return (x * k) >> 8; }

// Even inputs form t0 to t3, odd ones t4 to t7, and sums and differences of the two give mirrored
// outputs. Factors are in 1/256, so 362 stands for the square root of 2. With only i[0] set, all
// eight outputs equal it.
void Idct1D(const int64_t* i, int64_t* o) {
  const int64_t e10 = i[0] + i[4], e11 = i[0] - i[4], e13 = i[2] + i[6];
  const int64_t e12 = M8(i[2] - i[6], 362) - e13;
  const int64_t t0 = e10 + e13, t3 = e10 - e13, t1 = e11 + e12, t2 = e11 - e12;
  const int64_t z13 = i[5] + i[3], z10 = i[5] - i[3], z11 = i[1] + i[7], z12 = i[1] - i[7];
  const int64_t t7 = z11 + z13, o11 = M8(z11 - z13, 362), z5 = M8(z10 + z12, 473);
  const int64_t o10 = M8(z12, 277) - z5, o12 = M8(z10, -669) + z5;
  const int64_t t6 = o12 - t7, t5 = o11 - t6, t4 = o10 + t5;
  o[0] = t0 + t7;
  o[1] = t1 + t6;
  o[2] = t2 + t5;
  o[3] = t3 - t4;
  o[4] = t3 + t4;
  o[5] = t2 - t5;
  o[6] = t1 - t6;
  o[7] = t0 - t7;
}

// Columns go first, then rows; M8 rounds down at each product, so swapping the passes could change
// the low bits.
void RefIdct(const int32_t* coef, const int32_t* mult, uint8_t* out) {
  int64_t ws[64];
  for (int c = 0; c < 8; ++c) {
    int64_t in[8], o[8];
    for (int r = 0; r < 8; ++r) in[r] = static_cast<int64_t>(coef[r * 8 + c]) * mult[r * 8 + c];
    Idct1D(in, o);
    for (int r = 0; r < 8; ++r) ws[r * 8 + c] = o[r];
  }
  for (int r = 0; r < 8; ++r) {
    int64_t o[8];
    Idct1D(ws + r * 8, o);
    // A lone DC product of 320 gives 320 >> 5 = 10, hence 138 in every pixel.
    for (int k = 0; k < 8; ++k) out[r * 8 + k] = Clamp(static_cast<int32_t>((o[k] >> 5) + 128));
  }
}

TEST(JpegKernels, InverseDCT) {
  /* blocks of values up to the lanes' limit and just beyond it, sparse and
   * dense, with multipliers of 1 and of real tables */
  uint32_t state = 12345;
  const auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const int kBlocks = 8 * 40;
  std::vector<int32_t> coef(kBlocks * 64), mult(kBlocks * 64);
  for (int b = 0; b < kBlocks; ++b) {
    // The kind equals the block's lane in its group of eight, so every call mixes all eight kinds.
    const int kind = b % 8;
    for (int k = 0; k < 64; ++k) {
      int32_t m = kind < 4 ? 1 : static_cast<int32_t>(1 + next() % 64) * 16;
      int32_t v = 0;
      const int32_t limit = kind % 4 == 0 ? 16384 : (kind % 4 == 1 ? 16385 : (kind % 4 == 2 ? 2048 : 300));
      if (k == 0 || next() % 4 == 0) v = static_cast<int32_t>(next() % (2 * limit + 1)) - limit;
      // Division truncates towards zero, so v * m never grows past the drawn value: 16385 with m =
      // 16 becomes 1024, product 16384, still in range.
      if (m > 1) v /= m; /* products near the limit too */
      // Puts one coefficient just out of range in each block of kind 1, positive and negative in
      // alternate groups, so every call has a lane to report.
      if (kind == 1 && k == 5) v = b % 16 < 8 ? 16385 : -16385;
      coef[b * 64 + k] = v;
      mult[b * 64 + k] = m;
    }
  }
  OnEveryTarget([&](const char* target) {
    for (int g = 0; g < kBlocks / 8; ++g) {
      alignas(64) int32_t c[64 * 8], m[64 * 8], wideCoef[64 * 8];
      alignas(64) uint8_t out[64 * 8 + 64];
      uint8_t* dst[8];
      int64_t stride[8];
      for (int l = 0; l < 8; ++l) {
        for (int k = 0; k < 64; ++k) {
          // Lanes are interleaved: coefficient k of all eight blocks lies side by side.
          c[k * 8 + l] = coef[(g * 8 + l) * 64 + k];
          m[k * 8 + l] = mult[(g * 8 + l) * 64 + k];
        }
        dst[l] = out + (7 - l) * 64; /* any order, any place */
        stride[l] = 8;
      }
      const uint32_t wide = jpgInverseDCTLanes(c, m, dst, stride, wideCoef);
      for (int i = 0; i < 64 * 8; ++i) ASSERT_EQ(c[i], 0) << target << ": coefficients left behind";
      for (int l = 0; l < 8; ++l) {
        const int32_t* bc = coef.data() + (g * 8 + l) * 64;
        const int32_t* bm = mult.data() + (g * 8 + l) * 64;
        bool beyond = false;
        for (int k = 0; k < 64; ++k) {
          const int64_t x = static_cast<int64_t>(bc[k]) * bm[k];
          // Exactly 16384 either way is still in range. The raw coefficient counts as well as its
          // product with the multiplier.
          beyond |= bc[k] > 16384 || bc[k] < -16384 || x > 16384 || x < -16384;
          EXPECT_EQ(wideCoef[k * 8 + l], bc[k]) << target;
        }
        EXPECT_EQ((wide >> l) & 1, beyond ? 1u : 0u) << target << " block " << g * 8 + l;
        // Pixels are compared only for lanes within range; for the others the mask bit and the
        // kept coefficients are checked.
        if (beyond) continue;
        uint8_t want[64];
        RefIdct(bc, bm, want);
        EXPECT_EQ(memcmp(want, dst[l], 64), 0) << target << " block " << g * 8 + l;
      }
    }
  });
}

TEST(JpegKernels, Decode) {
  /* samplings 4:4:4, 4:2:2, 4:2:0, 4:4:0 and gray, restart intervals of
   * whole rows, of a few MCUs and none, into 3 and 4 bytes a pixel */
  struct Case {
    int w, h, ch, hs, vs, restart;
  } cases[] = {{131, 45, 3, 1, 1, 1}, {131, 45, 3, 2, 1, 0}, {131, 45, 3, 2, 2, -3},
               {64, 40, 3, 1, 2, 1},  {77, 33, 1, 1, 1, -5}};
  omp_set_num_threads(1);
  std::vector<std::vector<uint8_t>> first;
  int run = 0;
  OnEveryTarget([&](const char* target) {
    size_t i = 0;
    for (const Case& c : cases) {
      const jpegpages::Page p = jpegpages::MakePage(c.w, c.h, c.ch, 7);
      const std::vector<uint8_t> s = jpegpages::RefEncode(p, 80, c.hs, c.vs, c.restart);
      // Gray yields 8 twice, so every case makes two decodes.
      for (int bpp : {c.ch * 8, c.ch == 1 ? 8 : 32}) {
        const jpegpages::KeptDecode k = jpegpages::DecodeKeep(s, bpp, c.ch == 1 ? 0 : (bpp == 24 ? 1 : 2), 3);
        ASSERT_EQ(k.header, 1) << target;
        // The first target's pixels are the reference, so this proves agreement between targets,
        // not correct pixels.
        if (run == 0)
          first.push_back(k.pixels);
        else
          EXPECT_EQ(k.pixels, first[i]) << target << " case " << i;
        // Counts decodes, not cases: a reported 5 is cases[2] at 32 bits.
        ++i;
      }
    }
    ++run;
  });
  // The thread setting outlives the test, so it is raised again for those that follow.
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
