/*
 * fourier_test.cpp - fast and direct transforms and the block profile filter
 *
 * The fast transform is compared with OpenCV's cv2.dft scaled by 1/sqrt(N)
 * (ref_contour.py); the profile filter with a long-double model of one
 * block (remove the outer coefficients, keep the truncated real part).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "contour/zrfourier.h"
#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = OvRunPath("OV_CONTOUR_REF");

const char kTag = 0;
// A static object's address is unique within the process, so T marks the records of this test, and
// ZRGroupFree(1, T) can release them as one group.
const int64_t T = reinterpret_cast<intptr_t>(&kTag);

// Starts as an empty record tagged T for a transform to fill. The destructor releases plain memory
// only; a tracked buffer has to go through ZRGroupFree with T instead.
struct Buf : ZRBuffer {
  explicit Buf(int type = ZR_ALLOC_PLAIN) : ZRBuffer{nullptr, 0, 0, T, type} {}
  ~Buf() {
    if (iAllocType == ZR_ALLOC_PLAIN) FreeMemoryBlock(cpBuf);
  }
  double* d() const { return reinterpret_cast<double*>(cpBuf); }
};

// cpBuf points into the object's own vector, so data is filled before the pointer is taken and
// must not be resized later. A copied Seq would still point at the source's storage.
struct Seq : ZRSequence {
  explicit Seq(const std::vector<double>& v) : ZRSequence{} {
    data = v;
    cpBuf = reinterpret_cast<char*>(data.data());
    iBufSize = static_cast<int32_t>(v.size() * 8);
    iDataNumber = static_cast<int32_t>(v.size());
    iAllocType = 0;
  }
  std::vector<double> data;
};

// Kind 1 gives N real samples, kind 2 gives N complex ones as 2N doubles, real part first. t is
// the sample index in both layouts, so the two halves of a pair share it.
std::vector<double> Signal(int kind, int N, int which, uint32_t seed) {
  const int doubles = kind == 1 ? N : 2 * N;
  std::vector<double> v(doubles, 0.0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int k = 0; k < doubles; ++k) {
    const int t = kind == 1 ? k : k / 2;
    switch (which) {
      case 0: v[k] = 1.5; break;                               /* constant */
      // In kind 2 both k = 0 and k = 1 have t = 0; the parity test keeps the imaginary half at 0,
      // so the impulse is 1 + 0i.
      case 1: v[k] = t == 0 && (kind == 1 || k % 2 == 0) ? 1.0 : 0.0; break; /* impulse */
      case 2: v[k] = std::sin(2 * M_PI * 3 * t / N + (k % 2) * 0.5); break;  /* sine */
      default: v[k] = u(rng);                                  /* random */
    }
  }
  return v;
}

// n is the base-2 logarithm of the length. Real input also yields pairs: n = 3 gives 2 << 3 = 16
// doubles. The result is copied because the work records free their memory on return, and EXPECT
// is used because ASSERT needs a function returning void.
std::vector<double> Fft(const std::vector<double>& in, int kind, int n, int dir) {
  Seq s(in);
  Buf out, c, si, w;
  EXPECT_EQ(ZRFourierTransform(0, &s, &out, n, dir, kind, &c, &si, &w), 0);
  EXPECT_EQ(out.iDataNumber, 2 << n);
  return std::vector<double>(out.d(), out.d() + (2 << n));
}

// Two kinds, eight sizes and four signals make 64 jobs for a single Run. Outputs are fetched by
// position, so jobs and batch must be filled in the same order.
TEST(FourierTransform, MatchesOpenCVScaled) {
  PyBatch batch;
  struct Job {
    int kind, n, which;
    std::vector<double> in;
  };
  std::vector<Job> jobs;
  for (int kind = 1; kind <= 2; ++kind)
    for (int n = 0; n <= 7; ++n)
      for (int which = 0; which < 4; ++which) {
        Job j{kind, n, which, Signal(kind, 1 << n, which, 17u + n * 4 + which)};
        std::vector<uint8_t> raw(j.in.size() * 8);
        std::memcpy(raw.data(), j.in.data(), raw.size());
        batch.Add("dft", raw, std::to_string(1 << n) + " " + std::to_string(kind));
        jobs.push_back(j);
      }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    const auto mine = Fft(j.in, j.kind, j.n, 1);
    const auto raw = batch.Output(static_cast<int>(i));
    ASSERT_EQ(raw.size(), mine.size() * 8);
    std::vector<double> want(mine.size());
    std::memcpy(want.data(), raw.data(), raw.size());
    for (size_t k = 0; k < mine.size(); ++k)
      ASSERT_NEAR(mine[k], want[k], 1e-12) << "kind " << j.kind << " n " << j.n << " signal " << j.which << " at " << k;
  }
}

// The forward output is interleaved complex data, hence kind 2. Forward scales by 1/sqrt(N), so
// the input only returns if the inverse applies the same factor, making 1/N together.
TEST(FourierTransform, ForwardThenInverseReturnsTheInput) {
  for (int n = 0; n <= 7; ++n) {
    const auto in = Signal(2, 1 << n, 3, 99u + n);
    const auto freq = Fft(in, 2, n, 1);
    const auto back = Fft(freq, 2, n, 2);
    for (size_t k = 0; k < in.size(); ++k) ASSERT_NEAR(back[k], in[k], 1e-13) << n << " " << k;
  }
}

TEST(FourierTransform, WorkedCases) {
  // Eight ones add up to 8 in bin 0, and 8 / sqrt(8) = 2.828...; the other bins cancel. The loop
  // also covers the imaginary part of bin 0.
  const auto out = Fft(std::vector<double>(8, 1.0), 1, 3, 1);
  EXPECT_NEAR(out[0], 2.8284271247461903, 1e-15);
  for (int k = 1; k < 16; ++k) EXPECT_NEAR(out[k], 0.0, 1e-15) << k;
  const auto one = Fft({-2.5, 7.0}, 2, 0, 1);
  EXPECT_EQ(one[0], -2.5);
  EXPECT_EQ(one[1], 7.0);
  const auto real = Fft({4.25}, 1, 0, 2);
  EXPECT_EQ(real[0], 4.25);
  EXPECT_EQ(real[1], 0.0);
}

TEST(FourierTransform, RefusalsTouchNothing) {
  Seq s(std::vector<double>(8, 1.0));
  Buf out, c;
  EXPECT_EQ(ZRFourierTransform(0, &s, &out, 3, 1, 3, &c, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(out.cpBuf, nullptr);
  EXPECT_EQ(c.cpBuf, nullptr);
  EXPECT_EQ(out.iDataNumber, 0);
  EXPECT_EQ(ZRFourierTransform(0, &s, &out, -1, 1, 1, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRFourierTransform(0, nullptr, &out, 3, 1, 1, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRFourierTransform(0, &s, nullptr, 3, 1, 1, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRFourierTransform(0, &s, &out, 3, 0, 1, nullptr, nullptr, nullptr), ZR_PARAERROR);
  /* The input must hold what the size asks for. */
  EXPECT_EQ(ZRFourierTransform(0, &s, &out, 4, 1, 1, nullptr, nullptr, nullptr), ZR_PARAERROR);
  // s holds 8 doubles. Kind 1 at n = 4 needs 16 reals; kind 2 at n = 3 needs 8 complex values,
  // which is again 16 doubles.
  EXPECT_EQ(ZRFourierTransform(0, &s, &out, 3, 1, 2, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(out.cpBuf, nullptr);
}

TEST(FourierTransform, TemporariesAndRawVariantAgree) {
  const uint32_t saved = nDebugLevel;
  nDebugLevel = OV_DEBUG_MEMORY;
  MemoryUsage_Clear();
  {
    const auto in = Signal(1, 128, 3, 5);
    const auto kept = Fft(in, 1, 7, 1);
    Seq s(in);
    Buf out;
    // Null work records leave the temporaries to the transform. memcmp then demands the same bits
    // as the run with supplied records, not merely close values.
    ASSERT_EQ(ZRFourierTransform(0, &s, &out, 7, 1, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(out.d(), kept.data(), kept.size() * 8), 0);
    const uint32_t onlyOut = MemoryUsage_GetCurrent();
    ZRGroupFree(0, ZR_TAG_THREAD);
    // A temporary left under the thread tag would make the drop larger than 48; one left elsewhere
    // would show in the final count of zero, taken after out is destroyed.
    EXPECT_EQ(MemoryUsage_GetCurrent(), onlyOut - 48u); /* only the thread record went */

    double* raw = nullptr;
    double* cosTab = nullptr;
    ASSERT_EQ(ZRFourierTransformRaw(0, in.data(), &raw, 7, 1, 1, &cosTab, nullptr, nullptr, T), 0);
    EXPECT_EQ(std::memcmp(raw, kept.data(), kept.size() * 8), 0);
    EXPECT_EQ(cosTab[0], 1.0);
    EXPECT_EQ(ZRFourierTransformRaw(0, in.data(), nullptr, 7, 1, 1, nullptr, nullptr, nullptr, T), ZR_PARAERROR);
    ZRGroupFree(0, ZR_TAG_THREAD);
  }
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  MemoryUsage_Clear();
  nDebugLevel = saved;
}

TEST(DirectTransform, MatchesTheFastOneAndOtherLengths) {
  /* Type 2 is the unscaled forward transform; type 1 the inverse over N. */
  const auto in = Signal(1, 16, 3, 11);
  double* out = nullptr;
  ASSERT_EQ(ZRDirectFourierTransform(0, in.data(), &out, 16, 2, 1, ZR_TAG_PLAIN), 0);
  const auto fast = Fft(in, 1, 4, 1);
  // The fast result is divided by sqrt(16) = 4 and the direct one is not, hence the factor.
  for (int k = 0; k < 32; ++k) EXPECT_NEAR(out[k], fast[k] * 4.0, 1e-12) << k;
  FreeMemoryBlock(out);

  // The direct transform takes the length itself, not its logarithm, so lengths other than powers
  // of two work. The reference sums with a positive angle, the inverse direction.
  for (int N : {1, 3, 5, 12}) {
    const auto z = Signal(2, N, 3, 40u + N);
    out = nullptr;
    ASSERT_EQ(ZRDirectFourierTransform(0, z.data(), &out, N, 1, 2, ZR_TAG_PLAIN), 0);
    for (int j = 0; j < N; ++j) {
      std::complex<long double> acc = 0;
      for (int k = 0; k < N; ++k)
        acc += std::complex<long double>(z[2 * k], z[2 * k + 1]) *
               std::polar<long double>(1.0L, 2.0L * M_PIl * j * k / N);
      EXPECT_NEAR(out[2 * j], double(acc.real() / N), 1e-13);
      EXPECT_NEAR(out[2 * j + 1], double(acc.imag() / N), 1e-13);
    }
    FreeMemoryBlock(out);
  }
  out = nullptr;
  // Type 5 is neither direction, yet the call returns 0 and hands back 2N zeros instead of an
  // error.
  ASSERT_EQ(ZRDirectFourierTransform(0, in.data(), &out, 16, 5, 1, ZR_TAG_PLAIN), 0);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(out[k], 0.0);
  FreeMemoryBlock(out);
  EXPECT_EQ(ZRDirectFourierTransform(0, in.data(), nullptr, 16, 1, 1, T), ZR_PARAERROR);
  ZRGroupFree(0, ZR_TAG_THREAD);
}

/* One block through a long-double transform: coefficients outside the
 * middle band of `kept` removed, the real part back. */
std::vector<long double> BlockModel(const std::vector<int32_t>& block, int kept) {
  const int B = static_cast<int>(block.size());
  std::vector<std::complex<long double>> X(B);
  for (int j = 0; j < B; ++j)
    for (int t = 0; t < B; ++t) X[j] += (long double)block[t] * std::polar<long double>(1.0L, -2.0L * M_PIl * j * t / B);
  // h counts the bins removed at the low end. B = 64 and kept = 62 give h = 1: bins 1 to 62 stay,
  // 0 and 63 go. kept = 64 gives h = 0 and removes nothing; kept = 0 gives h = 32 and removes
  // everything.
  const int h = (B - kept + 1) / 2;
  for (int j = 0; j < B; ++j)
    if (j < h || j >= h + kept) X[j] = 0;
  std::vector<long double> y(B);
  for (int t = 0; t < B; ++t) {
    std::complex<long double> acc = 0;
    for (int j = 0; j < B; ++j) acc += X[j] * std::polar<long double>(1.0L, 2.0L * M_PIl * j * t / B);
    // The forward sum is unscaled, so the whole 1/B falls here. With kept = 62, bin 1 has lost its
    // mirror, bin 63, so the sum is complex and only its real part counts.
    y[t] = acc.real() / B;
  }
  return y;
}

// from is the block index that got[0] stands for: with from = 28, got[0] is compared with y[28].
// end cuts the comparison short when got has fewer values than the block; 0 means the whole block.
void ExpectBlock(const int32_t* got, const std::vector<int32_t>& block, int kept, int from, const char* what,
                 size_t end = 0) {
  const auto y = BlockModel(block, kept);
  for (size_t t = from; t < (end ? end : block.size()); ++t) {
    /* Truncation may land one lower where the exact value is an integer. */
    EXPECT_LE(std::fabs((long double)got[t - from] - std::trunc(y[t])), 1.0L) << what << " at " << t;
  }
}

std::vector<int32_t> Profile(int L, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> v(L);
  for (int i = 0; i < L; ++i) v[i] = int32_t(rng() % 200) + (i % 17) * 3;
  return v;
}

// The record borrows v's storage, so the result is written straight back into v. The five null
// work records leave that memory to the filter.
int Filter(std::vector<int32_t>& v, int n, int kept) {
  ZRBuffer p{reinterpret_cast<char*>(v.data()), int32_t(v.size() * 4), int32_t(v.size()), 0, 0};
  return ZRFilterProfile(1, &p, n, kept, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A constant block has only bin 0, here 64 * 37 = 2368 before scaling, and the filter removes it.
// Truncation turns leftover rounding errors into exact zeros.
TEST(FilterProfile, ConstantBlockGivesZeros) {
  std::vector<int32_t> v(64, 37);
  ASSERT_EQ(Filter(v, 6, 62), 0);
  for (int x : v) EXPECT_EQ(x, 0);
}

// The tail block is the last 64 of 100 values, so it starts at 36 and shares 36..63 with block 0.
// Filtering block 0 first would feed changed values into the tail. Position 64 is index 64 - 36 =
// 28 inside the tail block.
TEST(FilterProfile, TailBlockFirstThenFullBlocks) {
  const auto orig = Profile(100, 3);
  auto v = orig;
  ASSERT_EQ(Filter(v, 6, 62), 0);
  /* Positions 64..99 come from the block 36..99 of the unfiltered values. */
  ExpectBlock(v.data() + 64, std::vector<int32_t>(orig.begin() + 36, orig.end()), 62, 28, "tail");
  ExpectBlock(v.data(), std::vector<int32_t>(orig.begin(), orig.begin() + 64), 62, 0, "block 0");
  /* And bit for bit what the filter gives on those blocks alone. */
  std::vector<int32_t> tail(orig.begin() + 36, orig.end()), head(orig.begin(), orig.begin() + 64);
  ASSERT_EQ(Filter(tail, 6, 62), 0);
  ASSERT_EQ(Filter(head, 6, 62), 0);
  EXPECT_TRUE(std::equal(v.begin() + 64, v.end(), tail.begin() + 28));
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + 64, head.begin()));
}

TEST(FilterProfile, ShortProfileIsPadded) {
  const auto orig = Profile(40, 8);
  auto v = orig;
  ASSERT_EQ(Filter(v, 6, 62), 0);
  std::vector<int32_t> padded(orig);
  padded.resize(64, 0);
  // v has only 40 values, so the comparison stops before the 24 padding zeros.
  ExpectBlock(v.data(), padded, 62, 0, "short", 40);
}

TEST(FilterProfile, KeptAllAndKeptNone) {
  const auto orig = Profile(128, 5);
  auto all = orig;
  // With all 64 coefficients kept, only rounding is left: 100 may come back as 99.999... and
  // truncate to 99, but it does not rise to 101.
  ASSERT_EQ(Filter(all, 6, 64), 0);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_LE(all[i], orig[i]);
    EXPECT_GE(all[i], orig[i] - 1);
  }
  auto big = orig;
  ASSERT_EQ(Filter(big, 6, 1000), 0);
  EXPECT_EQ(big, all);
  auto none = orig;
  ASSERT_EQ(Filter(none, 6, 0), 0);
  for (int x : none) EXPECT_EQ(x, 0);
}

TEST(FilterProfile, RefusalsLeaveTheProfile) {
  auto v = Profile(70, 1);
  const auto orig = v;
  ZRBuffer p{reinterpret_cast<char*>(v.data()), 280, 70, 0, 0};
  EXPECT_EQ(ZRFilterProfile(1, &p, 6, -1, nullptr, nullptr, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRFilterProfile(1, &p, -1, 2, nullptr, nullptr, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRFilterProfile(1, nullptr, 6, 2, nullptr, nullptr, nullptr, nullptr, nullptr), ZR_PARAERROR);
  double small[4];
  ZRBuffer foreign{reinterpret_cast<char*>(small), sizeof small, 0, T, 0};
  EXPECT_EQ(ZRFilterProfile(1, &p, 6, 62, nullptr, nullptr, &foreign, nullptr, nullptr), ZR_UNSUPPORT);
  p.iDataNumber = 0;
  EXPECT_EQ(ZRFilterProfile(1, &p, 6, 62, nullptr, nullptr, nullptr, nullptr, nullptr), ZR_UNSUPPORT);
  EXPECT_EQ(v, orig);
  ZRGroupFree(1, ZR_TAG_THREAD);
}

TEST(FilterProfile, KeptRecordsAndTheExVariantAgree) {
  const auto orig = Profile(300, 9);
  auto a = orig, b = orig, c = orig;
  ASSERT_EQ(Filter(a, 6, 62), 0);
  {
    Buf time(ZR_ALLOC_TRACKED), freq(ZR_ALLOC_TRACKED), cs(ZR_ALLOC_PLAIN), sn(ZR_ALLOC_PLAIN), w(ZR_ALLOC_TRACKED);
    ZRBuffer p{reinterpret_cast<char*>(b.data()), 1200, 300, 0, 0};
    ASSERT_EQ(ZRFilterProfile(1, &p, 6, 62, &time, &freq, &cs, &sn, &w), 0);
    EXPECT_EQ(time.iDataNumber, 128);
    EXPECT_EQ(cs.iDataNumber, 64);
    // The three tracked records are released here by tag; the two plain ones follow in their
    // destructors.
    ZRGroupFree(1, T);
  }
  EXPECT_EQ(a, b);
  double* held = nullptr;
  int32_t heldSize = 0;
  std::vector<double> callers(128), tooSmall(64);
  double* callersPtr = callers.data();
  double* smallPtr = tooSmall.data();
  int32_t callersSize = 128 * 8, smallSize = 64 * 8;
  double* none = nullptr;
  // The last field is the handling. With 1 the call stores a buffer and its size in held and
  // heldSize, 2 lends a caller's buffer of 1024 bytes, 8 is used with nothing supplied, and 4 with
  // 512 bytes is refused as too small.
  ZRWorkArg time{&held, &heldSize, 1}, freq{&callersPtr, &callersSize, 2}, cs{&none, nullptr, 8},
      sn{&none, nullptr, 8}, w{&smallPtr, &smallSize, 4};
  EXPECT_EQ(ZRFilterProfileEx(1, c.data(), 300, 6, 62, &time, &freq, &cs, &sn, &w, T), ZR_BUFSMALL);
  EXPECT_EQ(c, orig);
  EXPECT_EQ(ZRFilterProfileEx(1, c.data(), 300, 0, 62, &time, &freq, &cs, &sn, &w, T), ZR_PARAERROR);
  // Under handling 8 the 512-byte buffer no longer counts against the call, so the same arguments
  // now succeed.
  w.iHandling = 8;
  ASSERT_EQ(ZRFilterProfileEx(1, c.data(), 300, 6, 62, &time, &freq, &cs, &sn, &w, T), 0);
  EXPECT_EQ(heldSize, 128 * 8);
  EXPECT_NE(held, nullptr);
  EXPECT_EQ(c, a);
  ZRGroupFree(1, ZR_TAG_THREAD);
}

}  // namespace
