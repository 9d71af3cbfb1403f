/*
 * Checks planar geometry, small linear solves, image warps and grey-level histogram helpers. Most
 * tests feed tiny hand-made inputs whose exact results can be worked out on paper. One test
 * instead sends the same inputs to a Python reference script through a PyBatch and compares both
 * sides within a tolerance. There the jobs are queued first, run once, and read back by index, so
 * the reading loops must follow the order of the queueing loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "support/toolkit2_shapes.h"
#include "support/toolkit_pages.h"
#include "toolkit/geometry.h"
#include "support/run_paths.h"

namespace {

// Built during static initialisation, so the directory lookup happens before a test body runs.
const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_toolkit2.py";

// Reinterprets a job's raw output bytes as native doubles. Copying with memcpy avoids alignment
// and aliasing trouble, and a trailing partial double is dropped. An empty output gives an empty
// vector, which the size assertions at the call sites catch.
std::vector<double> AsDoubles(const std::vector<uint8_t>& raw) {
  std::vector<double> v(raw.size() / sizeof(double));
  std::memcpy(v.data(), raw.data(), v.size() * sizeof(double));
  return v;
}

// The expected coefficients satisfy a*x + b*y + c = 0 and are divided by their common factor:
// (0,0)-(4,2) gives -1, 2, 0 rather than -2, 4, 0. Steep is 1 once the y distance is at least the
// x distance, so the exact diagonal counts as steep, and so do two equal points, whose
// coefficients are all 0.
TEST(imgGeometry, LinesThroughTwoPoints) {
  struct Case {
    int x1, y1, x2, y2, a, b, c, steep;
  } cases[] = {
      {0, 0, 4, 2, -1, 2, 0, 0},
      {3, 1, 3, 9, -1, 0, 3, 1},
      {5, 5, 5, 5, 0, 0, 0, 1},
      {0, 0, 6, 6, -1, 1, 0, 1},
      {2, 7, 10, 7, 0, 1, -7, 0},
  };
  for (const auto& k : cases) {
    imgLine l{};
    imgLineThroughPoints(k.x1, k.y1, k.x2, k.y2, &l);
    EXPECT_EQ(l.a, k.a);
    EXPECT_EQ(l.b, k.b);
    EXPECT_EQ(l.c, k.c);
    EXPECT_EQ(l.steep, k.steep);
  }
}

// Ten of the twelve points lie on y = 2x + 1 and two are outliers, so the returned count must be
// 10. The line is tested by putting the points into it, which accepts any multiple of the
// coefficients.
TEST(imgGeometry, BestLineFindsTheMajority) {
  std::vector<OVPoint> pts;
  for (int x = 0; x < 10; ++x) pts.push_back({x, 2 * x + 1});
  pts.push_back({3, 40});
  pts.push_back({9, -5});
  imgLine l{};
  const int64_t n = imgBestLineThroughPoints(pts.data(), static_cast<int64_t>(pts.size()), 1, &l);
  EXPECT_EQ(n, 10);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(l.a * x + l.b * (2 * x + 1) + l.c, 0);
  EXPECT_EQ(imgBestLineThroughPoints(pts.data(), 0, 1, &l), 0);
  /* tolerance 0 counts nothing: the output stays untouched */
  imgLine untouched{7, 7, 7, 0};
  EXPECT_EQ(imgBestLineThroughPoints(pts.data(), 5, 0, &untouched), 0);
  EXPECT_EQ(untouched.a, 7);
}

// The result is -1 inside, 0 on an edge or corner and 1 outside. The triangle's long edge is x + y
// = 6, so (5,5) with sum 10 is outside.
TEST(imgGeometry, PointInTriangle) {
  EXPECT_EQ(imgPointInTriangle(2, 1, 0, 0, 6, 0, 0, 6), -1);
  EXPECT_EQ(imgPointInTriangle(0, 0, 0, 0, 6, 0, 0, 6), 0);
  EXPECT_EQ(imgPointInTriangle(3, 0, 0, 0, 6, 0, 0, 6), 0);
  EXPECT_EQ(imgPointInTriangle(9, 0, 0, 0, 6, 0, 0, 6), 1);  /* on the extension of an edge */
  EXPECT_EQ(imgPointInTriangle(5, 5, 0, 0, 6, 0, 0, 6), 1);
}

TEST(imgGeometry, SolverPivotsAndSolves) {
  // The matrix is row by row and its first pivot is 0, so the rows must be swapped before
  // dividing. It reads y = 2 and x = 3, and the solution replaces the right-hand side, giving b =
  // {3, 2}.
  double a[4] = {0, 1, 1, 0}, b[2] = {2, 3};
  EXPECT_EQ(imgSolveLinearSystem(a, b, 2, 0), 0);
  EXPECT_DOUBLE_EQ(b[0], 3);
  EXPECT_DOUBLE_EQ(b[1], 2);
  /* singular: no error, entries as the elimination left them */
  double s[4] = {1, 2, 2, 4}, t[2] = {1, 5};
  EXPECT_EQ(imgSolveLinearSystem(s, t, 2, 0), 0);
  EXPECT_TRUE(std::isfinite(t[0]));
}

TEST(imgGeometry, PerspectiveIdentityAndFits) {
  imgPerspective p{};
  // Corners come as x, y pairs in the order top left, top right, bottom left, bottom right, first
  // for one quad and then for the other. Equal quads must give the identity matrix. The last
  // coefficient is compared exactly, the others only to 1e-12.
  imgPerspectiveFit4(0, 0, 100, 0, 0, 50, 100, 50, 0, 0, 100, 0, 0, 50, 100, 50, &p);
  const double want[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p.c[i], want[i], 1e-12) << i;
  EXPECT_EQ(p.c[8], 1.0);
}

TEST(imgGeometry, AgreesWithNumpyAndOpenCV) {
  std::mt19937 rng(11);
  PyBatch batch;
  struct Solve {
    int n;
    std::vector<double> a, b;
  };
  std::vector<Solve> solves;
  for (int n : {2, 3, 5, 8}) {
    // The unsolved system is kept in the list because the solver overwrites its arguments; the
    // later loop works on copies.
    Solve s{n, std::vector<double>(n * n), std::vector<double>(n)};
    std::uniform_real_distribution<double> u(-10, 10);
    for (auto& v : s.a) v = u(rng);
    for (auto& v : s.b) v = u(rng);
    // The script gets one flat block, the n*n matrix followed by the n right-hand values, with n
    // as the text argument. For n = 8 that is 72 doubles.
    std::vector<double> in = s.a;
    in.insert(in.end(), s.b.begin(), s.b.end());
    batch.Add("solve", ToBytes(in.data(), in.size()), std::to_string(n));
    solves.push_back(s);
  }
  // Each row is three x, y pairs with different x values, as a parabola needs. The middle row lies
  // on y = x squared, so its coefficients are 1, 0, 0.
  const int xs[3][6] = {{-3, 7, 1, -2, 4, 19}, {0, 0, 10, 100, 20, 400}, {5, 1, 6, 3, 9, -4}};
  for (auto& q : xs) {
    const double in[6] = {double(q[0]), double(q[1]), double(q[2]), double(q[3]), double(q[4]), double(q[5])};
    batch.Add("polyfit", ToBytes(in, 6), "");
  }
  const int quads[3][16] = {{0, 0, 100, 0, 0, 80, 100, 80, 5, 3, 110, -2, -4, 90, 104, 85},
                            {10, 10, 200, 20, 15, 300, 210, 280, 0, 0, 199, 0, 0, 299, 199, 299},
                            {1, 2, 50, 4, 3, 60, 70, 70, 0, 0, 64, 0, 0, 64, 64, 64}};
  for (auto& q : quads) {
    double in[16];
    for (int i = 0; i < 16; ++i) in[i] = q[i];
    batch.Add("persp", ToBytes(in, 16), "");
  }
  const int rc = batch.Run(kRef);
  // Exit code 77 means the Python packages are absent and skips the test; another nonzero code is
  // a real failure.
  if (rc == 77) GTEST_SKIP() << "python3 with numpy, scipy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  // Runs on across the three loops below: jobs 0-3 are the solves, 4-6 the parabolas and 7-9 the
  // perspectives. Adding a case to one list needs no change here, but reordering the loops does.
  int job = 0;
  for (auto& s : solves) {
    std::vector<double> a = s.a, b = s.b;
    imgSolveLinearSystem(a.data(), b.data(), s.n, 0);
    const auto want = AsDoubles(batch.Output(job++));
    ASSERT_EQ(want.size(), b.size());
    // The allowance grows with the expected value, so large solutions are held to a relative error
    // and values near 0 to an absolute one.
    for (int i = 0; i < s.n; ++i) EXPECT_NEAR(b[i], want[i], 1e-9 * (1 + std::fabs(want[i])));
  }
  for (auto& q : xs) {
    double k2, k1, k0;
    EXPECT_EQ(imgParabolaThrough3Points(q[0], q[1], q[2], q[3], q[4], q[5], &k2, &k1, &k0), 0);
    const auto want = AsDoubles(batch.Output(job++));
    ASSERT_EQ(want.size(), 3u);
    // The reference lists the highest power first. The allowance widens from the square term to
    // the constant.
    EXPECT_NEAR(k2, want[0], 1e-9);
    EXPECT_NEAR(k1, want[1], 1e-8);
    EXPECT_NEAR(k0, want[2], 1e-7);
  }
  for (auto& q : quads) {
    imgPerspective p{};
    imgPerspectiveFit4(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14],
                       q[15], &p);
    const auto want = AsDoubles(batch.Output(job++));
    ASSERT_EQ(want.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(p.c[i], want[i], 1e-9 * (1 + std::fabs(want[i]))) << i;
  }
}

TEST(imgGeometry, PerspectiveWarpIdentityCopiesInterior) {
  const int w = 12, h = 9;
  std::vector<uint8_t> src(w * h * 3);
  // Values wrap at 256, yet a shift by one pixel changes a channel by 21 and a shift by one row by
  // 252, so misplaced pixels show up.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  const int32_t c[8] = {0, 0, w - 1, 0, 0, h - 1, w - 1, h - 1};
  uint8_t* out = nullptr;
  int ow = 0, oh = 0;
  ASSERT_EQ(imgPerspectiveWarp(src.data(), w, h, 4, c, c, &out, &ow, &oh), 0);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h);
  // The last row and column are left out of the comparison; only the interior is promised to be an
  // exact copy.
  for (int y = 0; y <= h - 2; ++y)
    for (int x = 0; x <= w - 2; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(out[(y * w + x) * 3 + k], src[(y * w + x) * 3 + k]);
  // The warp allocates the output image and the caller has to release it.
  FreeMemoryInternal(out);
  EXPECT_EQ(imgPerspectiveWarp(src.data(), w, h, 3, c, c, &out, &ow, &oh), -4002);
  EXPECT_EQ(imgPerspectiveWarp(nullptr, w, h, 2, c, c, &out, &ow, &oh), -4003);
}

TEST(imgGeometry, QuadSplatIdentitySumsToSource) {
  const int w = 10, h = 8;
  std::vector<uint8_t> src(w * h);
  for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(i * 3);
  const int32_t c[8] = {0, 0, w - 1, 0, 0, h - 1, w - 1, h - 1};
  std::vector<double> sums(w * h, 0.0), weights(w * h, 0.0);
  ASSERT_EQ(imgQuadSplatWarp(src.data(), w, h, 2, 0, c, c, sums.data(), weights.data(), w, h), 0);
  for (int y = 0; y < h - 1; ++y)
    for (int x = 0; x < w - 1; ++x) {
      // A pixel is its weighted sum divided by its weight, so the weight must be positive before
      // the division below.
      ASSERT_GT(weights[y * w + x], 0.0);
      EXPECT_NEAR(sums[y * w + x] / weights[y * w + x], src[y * w + x], 1e-9);
    }
  EXPECT_EQ(imgQuadSplatWarp(src.data(), w, h, 8, 0, c, c, sums.data(), weights.data(), w, h), -4002);
}

TEST(imgGeometry, HistogramHelpers) {
  int32_t h[256] = {};
  h[100] = 400;
  imgSmoothHistogram121(h, 1);
  // Weights 1, 2, 1 over 4 spread 400 into 100, 200, 100. At the ends only two taps exist and the
  // divisor is 3: 9 * 2 / 3 = 6, while bin 1 gets 9 / 4 = 2 after truncation.
  EXPECT_EQ(h[99], 100);
  EXPECT_EQ(h[100], 200);
  EXPECT_EQ(h[101], 100);
  int32_t e[256] = {};
  e[0] = 9;
  e[255] = 9;
  imgSmoothHistogram121(e, 1);
  EXPECT_EQ(e[0], 6);
  EXPECT_EQ(e[1], 2);
  EXPECT_EQ(e[255], 6);

  int32_t f[256] = {};
  for (int k = 10; k <= 14; ++k) f[k] = 50;
  f[9] = 10;
  f[15] = 5;
  // 256 bins hold at most 128 maxima that are separated by lower bins.
  int peaks[128], n = 0, top = -1;
  imgHistogramPeaks(f, peaks, &n, &top);
  ASSERT_EQ(n, 1);
  // A flat top is reported once, at its middle bin 12, while the highest bin is the first of the
  // equal ones, 10.
  EXPECT_EQ(peaks[0], 12);
  EXPECT_EQ(top, 10);

  int32_t r[256] = {};
  // A steady rise has its only peak in the last bin, so the end of the array must count as a fall.
  for (int k = 0; k < 256; ++k) r[k] = k;
  imgHistogramPeaks(r, peaks, &n, &top);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(peaks[0], 255);
  EXPECT_EQ(top, 255);

  int32_t zero[256] = {};
  EXPECT_EQ(imgHistogramMaxBin(zero), 0);
  // An empty histogram has no first or last used bin, so the caller's values must survive.
  int first = -5, last = -5;
  imgHistogramRange(zero, &first, &last);
  EXPECT_EQ(first, -5);
  imgHistogramRange(f, &first, &last);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(last, 15);
  EXPECT_EQ(imgHistogramMaxBin(f), 10);

  /* valleys: 30 30 20 20 20 40 around bins 50..55 */
  int32_t v[256] = {};
  const int vals[] = {60, 30, 20, 20, 20, 40, 70};
  for (int i = 0; i < 7; ++i) v[50 + i] = vals[i];
  // Searching right from 50 and left from 56 must both end at 53, the middle of the flat floor. A
  // leftward search starting at bin 0 stays there.
  EXPECT_EQ(imgHistogramValleyRight(v, 50), 53);  /* floor 52..54 */
  EXPECT_EQ(imgHistogramValleyLeft(v, 56), 53);
  EXPECT_EQ(imgHistogramValleyLeft(v, 0), 0);
  EXPECT_EQ(imgHistogramPlot(f, "tk2_hist"), 0);
}

TEST(imgGeometry, MarkBorderAndLine) {
  const int w = 10, h = 8;
  std::vector<uint8_t> m(w * h, 0);
  imgLine steep{};
  imgLineThroughPoints(0, 0, 40, 8, &steep);  /* leaves at the side: not steep */
  imgLine vertical{};
  imgLineThroughPoints(4, 0, 7, 7, &vertical);  /* steep */
  imgMarkBorderAndLine(m.data(), w, h, vertical, 128, 1);
  for (int x = 0; x < w; ++x) EXPECT_EQ(m[x], 128);
  int inner = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) inner += m[y * w + x] != 0;
  // A steep line marks one pixel in each row, so the six rows inside the border give six pixels.
  // Here x runs from 4 at the top to 7 at the bottom and never meets the side borders.
  EXPECT_EQ(inner, h - 2);
  // With the last argument 0, the marks from the call before must be gone.
  imgMarkBorderAndLine(m.data(), w, h, vertical, 128, 0);
  for (auto v : m) EXPECT_EQ(v, 0);
  /* a steep line leaving the image at the side */
  imgLine out{};
  imgLineThroughPoints(0, 0, 3, 1, &out);
  // The line is x = 3y, which is not steep by itself. Forcing the flag makes it be followed row by
  // row, where x reaches 12 at y = 4 in an image 10 wide. Nothing is expected of the pixels; this
  // call and the null one below only have to return.
  out.steep = 1;
  imgMarkBorderAndLine(m.data(), w, h, out, 1, 1);
  imgMarkBorderAndLine(nullptr, w, h, out, 1, 1);
}

}  // namespace
