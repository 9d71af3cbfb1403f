/*
 * shape_test.cpp - centroids, signatures, resampling and descriptors
 *
 * Worked cases of the descriptor chain, its refusals and the two mended
 * faults (a failed growth keeps the record's block; a maximum normalisation
 * without a positive maximum gives zeros instead of NaN), and the chain
 * against a numpy model (ref_contour.py) on traced shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "contour/zrcontours.h"
#include "contour/zrpool.h"
#include "contour/zrshape.h"
#include "contour/descriptor_pipeline.h"
#include "contour/glyphs.h"
#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "toolkit/mathutil.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = OvRunPath("OV_CONTOUR_REF");
const char kTag = 0;
const int64_t T = reinterpret_cast<intptr_t>(&kTag);

// A sequence record that sets itself up for a case, either empty with a wanted length or around
// given values.
struct Sequence : ZRSequence {
  // Norm flags of 5 are the state from which a resampling may start. With the default type, the
  // library allocates the block under T when it first fills the record.
  explicit Sequence(int count = 0, int type = ZR_ALLOC_TRACKED) : ZRSequence{} {
    const double one = 1.0, zero = 0.0, top = 128.0;
    ZRSequenceInit(this, nullptr, 0, count, &one, &zero, &top, 5, T, type);
  }
  explicit Sequence(const std::vector<double>& v) : Sequence(0, 0) {
    data = v;
    // The record points into its own vector and has type 0, so the library may read the values but
    // not resize them. A copied object would still point at the vector of the first.
    cpBuf = reinterpret_cast<char*>(data.data());
    iBufSize = int32_t(v.size() * 8);
    iDataNumber = int32_t(v.size());
  }
  // Frees everything under T in pool 0, not just this record's block. When one object goes out of
  // scope, the tracked blocks of the others go too; records around a vector are not affected.
  ~Sequence() { ZRGroupFree(0, T); }
  const double* d() const { return reinterpret_cast<const double*>(cpBuf); }
  std::vector<double> data;
};

TEST(Centroid, WorkedCase) {
  const ZRPoint pts[] = {{0, 0}, {1, 0}, {1, 1}};
  ZRCentroid c{};
  c.iScale = 128;
  // The means are 2/3 and 1/3. Times the scale of 128 they are 85.33 and 42.67, and the fraction
  // is cut, not rounded: 85 and 42.
  ASSERT_EQ(ZRPointCentroid(pts, 3, &c), 0);
  EXPECT_EQ(c.iValid, 1);
  EXPECT_EQ(c.dX, 2.0 / 3.0);
  EXPECT_EQ(c.dY, 1.0 / 3.0);
  EXPECT_EQ(c.iScaledX, 85);
  EXPECT_EQ(c.iScaledY, 42);
  // A refused call also clears iValid, so an old centre cannot be mistaken for a result.
  EXPECT_EQ(ZRPointCentroid(pts, 0, &c), ZR_PARAERROR);
  EXPECT_EQ(c.iValid, 0);
  EXPECT_EQ(ZRPointCentroid(nullptr, 3, &c), ZR_PARAERROR);

  OVPointNode n2{1, 1, nullptr}, n1{1, 0, &n2}, n0{0, 0, &n1};
  ZRCentroid l{};
  l.iScale = 128;
  // The list version returns the number of nodes on success and a negative code on failure, so the
  // result has to be tested for its sign.
  EXPECT_EQ(ZRPointListCentroid(&n0, &l), 3);
  EXPECT_EQ(l.iScaledX, 85);
  EXPECT_LT(ZRPointListCentroid(nullptr, &l), 0);
}

TEST(Signature, DistancesAndRefusals) {
  const ZRPoint pts[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  ZRCentroid c{};
  Sequence out;
  // The centre is not yet valid, so it is computed as (2, 1.5) and stored for the next call. Each
  // corner lies sqrt(4 + 2.25) = 2.5 away, and a scale of 2 doubles that to 5.
  ASSERT_EQ(ZRCentroidDistances(0, pts, 4, &c, &out), 0);
  EXPECT_EQ(c.iValid, 1);
  ASSERT_EQ(out.iDataNumber, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.d()[i], 2.5);
  out.dScale = 2.0;
  ASSERT_EQ(ZRCentroidDistances(0, pts, 4, &c, &out), 0);
  EXPECT_EQ(out.d()[0], 5.0);
  EXPECT_EQ(ZRCentroidDistances(0, pts, 0, &c, &out), ZR_NODATA);
  EXPECT_EQ(ZRCentroidDistances(0, pts, -1, &c, &out), ZR_PARAERROR);
  EXPECT_EQ(ZRCentroidDistances(0, pts, 4, &c, nullptr), ZR_PARAERROR);

  // Negative coordinates ask the function to find the centre itself and write it back.
  double centre[2] = {-1.0, -1.0};
  double* d = nullptr;
  ASSERT_EQ(ZRPointDistances(0, pts, 4, centre, &d, T), 0);
  EXPECT_EQ(centre[0], 2.0);
  EXPECT_EQ(d[3], 2.5);
  OVPointNode n3{0, 3, nullptr}, n2{4, 3, &n3}, n1{4, 0, &n2}, n0{0, 0, &n1};
  // One negative coordinate is enough. Had (-1, 0) been used as the centre, the second node would
  // be 5 away and not 2.5.
  double lc[2] = {-1.0, 0.0};
  // A count of 0 means the whole list and receives its length. A given count must not exceed the
  // list, which is why 9 is refused.
  int count = 0;
  double* ld = nullptr;
  ASSERT_EQ(ZRPointListDistances(0, &n0, lc, &count, &ld, T), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ld[1], 2.5);
  count = 9; /* longer than the list */
  EXPECT_EQ(ZRPointListDistances(0, &n0, lc, &count, &ld, T), ZR_PARAERROR);
  double empty[2] = {-1.0, -1.0};
  count = 0;
  double* none = nullptr;
  EXPECT_EQ(ZRPointListDistances(0, nullptr, empty, &count, &none, T), ZR_NODATA);
  EXPECT_EQ(none, nullptr);

  ZRIntSequence is{};
  is.iScale = 4;
  is.lOwner = T;
  is.iAllocType = 1;
  ZRCentroid ic{};
  ASSERT_EQ(ZRCentroidDistancesInt(0, pts, 4, &ic, &is), 0);
  // 2.5 times the scale of 4 is 10, so the integer version keeps part of the fraction through the
  // scale.
  EXPECT_EQ(reinterpret_cast<int32_t*>(is.cpBuf)[0], 10);
  ZRGroupFree(0, T);
}

std::vector<double> Ramp(int n) {
  std::vector<double> v(n);
  // The values jump about but stay at 10 or more, so there is a positive maximum to normalise by.
  for (int i = 0; i < n; ++i) v[i] = 10.0 + (i * 37 % 23) + 0.25 * i;
  return v;
}

TEST(Resample, HundredToHundredTwentyEight) {
  const auto src = Ramp(100);
  Sequence s(src), d(128);
  // Type 4 scales the result so that its maximum becomes dRangeMax, 128 here.
  ASSERT_EQ(ZRResampleSequence(0, &d, &s, 4), 0);
  EXPECT_EQ(d.iNormFlags, 4);
  double mx = 0;
  for (int i = 0; i < 128; ++i) mx = std::max(mx, d.d()[i]);
  EXPECT_EQ(mx, 128.0);
  /* Sample 127 lies at 99.22: the last value and the first, 100 - 28 : 28. */
  double raw[128], M = 0;
  for (int i = 0; i < 128; ++i) {
    const int m = i * 100 / 128, o = i * 100 % 128;
    // Sample i lies at i * 100 / 128 in the source: m is the whole part and o the remainder in
    // 128ths. The weights 128 - o and o make the sum 128 times the interpolated value, and the
    // index wraps because the contour is closed. The fused multiply-add rounds once, as the exact
    // comparison below needs.
    raw[i] = std::fma(double(128 - o), src[m], o ? double(o) * src[(m + 1) % 100] : 0.0);
    M = std::max(M, raw[i]);
  }
  EXPECT_EQ(127 * 100 / 128, 99);
  EXPECT_EQ(127 * 100 % 128, 28);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(d.d()[i], raw[i] * 128.0 / M) << i;
}

TEST(Resample, TypesAndStates) {
  const auto src = Ramp(50);
  Sequence s(src);
  {
    Sequence d(50);
    ASSERT_EQ(ZRResampleSequence(0, &d, &s, 4), 0); /* same length: copy, then normalise */
    double M = 0;
    for (double v : src) M = std::max(M, v);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(d.d()[i], src[i] * 128.0 / M);
    // The first call left the flags at 4. Values already normalised are not taken as a target
    // again until the flags are set back to 5.
    EXPECT_EQ(ZRResampleSequence(0, &d, &s, 4), ZR_UNSUPPORT); /* flags are 4 now */
    d.iNormFlags = 5;
    EXPECT_EQ(ZRResampleSequence(0, &d, &s, 4), 0);
  }
  for (int type : {3, 5, 6, 7, 0}) {
    Sequence d(64);
    EXPECT_EQ(ZRResampleSequence(0, &d, &s, type), ZR_PARAERROR) << type;
  }
  {
    Sequence d(64);
    // Type 8 leaves out the normalisation: the values stay multiplied by the target length of 64,
    // and the flags stay 5. The type 1 call after it can therefore use the same record.
    ASSERT_EQ(ZRResampleSequence(0, &d, &s, 8), 0);
    EXPECT_EQ(d.iNormFlags, 5);
    EXPECT_EQ(d.d()[0], 64.0 * src[0]); /* n times the value, not normalised */
    ASSERT_EQ(ZRResampleSequence(0, &d, &s, 1), 0);
    EXPECT_EQ(d.iNormFlags, 1);
    // Type 1 cuts the multiplied value to an integer before it divides by 64 again, so results are
    // steps of 1/64.
    EXPECT_EQ(d.d()[0], double(int64_t(64.0 * src[0])) / 64.0);
  }
  {
    Sequence flat(std::vector<double>(10, 3.0)), d(20);
    d.dRangeMin = -7.0;
    // Type 2 needs a spread between smallest and largest value. Flat data has none to divide by,
    // so the target is filled with dRangeMin and the flags stay at 5, unnormalised.
    EXPECT_EQ(ZRResampleSequence(0, &d, &flat, 2), ZR_FLATDATA);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(d.d()[i], -7.0);
    EXPECT_EQ(d.iNormFlags, 5);
    Sequence r(20);
    ASSERT_EQ(ZRResampleSequence(0, &r, &s, 2), 0);
    EXPECT_EQ(r.iNormFlags, 2);
  }
  {
    Sequence d(0);
    // The target's count is the length wanted, and 0 gives nothing to resample to.
    EXPECT_EQ(ZRResampleSequence(0, &d, &s, 4), ZR_UNSUPPORT);
    Sequence e(10);
    e.iNormFlags = 1;
    EXPECT_EQ(ZRResampleSequence(0, &e, &s, 4), ZR_UNSUPPORT);
    EXPECT_EQ(ZRResampleSequence(0, nullptr, &s, 4), ZR_PARAERROR);
  }
}

TEST(Resample, NoPositiveMaximumGivesZerosNotNaN) {
  Sequence zeros(std::vector<double>(30, 0.0)), d(128);
  // Dividing by a maximum of 0 would give NaN. The call succeeds and writes zeros instead, also
  // for the negative data below, where the maximum is -2.
  ASSERT_EQ(ZRResampleSequence(0, &d, &zeros, 4), 0);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(d.d()[i], 0.0) << i;
  Sequence negative(std::vector<double>(30, -2.0)), e(64);
  ASSERT_EQ(ZRResampleSequence(0, &e, &negative, 4), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(e.d()[i], 0.0) << i;
}

TEST(Resample, FailedGrowthKeepsTheRecord) {
  Sequence d(16);
  Sequence s(Ramp(40));
  ASSERT_EQ(ZRResampleSequence(0, &d, &s, 8), 0);
  char* block = d.cpBuf;
  const int32_t size = d.iBufSize;
  d.iDataNumber = 300000000; /* 2.4 GB of doubles: refused */
  EXPECT_EQ(ZRResampleSequence(0, &d, &s, 8), ZR_LOWMEMORY);
  // A failed growth must leave block and size as they were. The count belongs to the caller, so
  // setting it back to 16 is enough to use the record again.
  EXPECT_EQ(d.cpBuf, block);
  EXPECT_EQ(d.iBufSize, size);
  d.iDataNumber = 16; /* and the record still serves */
  EXPECT_EQ(ZRResampleSequence(0, &d, &s, 8), 0);

  const ZRPoint pts[] = {{0, 0}, {2, 0}};
  ZRCentroid c{1, 1, 1.0, 0.0, 1, 0};
  Sequence out(0);
  ASSERT_EQ(ZRCentroidDistances(0, pts, 2, &c, &out), 0);
  block = out.cpBuf;
  // There are just two points, so the refusal has to come before the points are read. The 16 bytes
  // left are the two doubles of the first call.
  EXPECT_EQ(ZRCentroidDistances(0, pts, 300000000, &c, &out), ZR_LOWMEMORY);
  EXPECT_EQ(out.cpBuf, block);
  EXPECT_EQ(out.iBufSize, 16);
}

TEST(Resample, IntegerAndArrayTwins) {
  int32_t src[4] = {10, 20, 30, 40};
  ZRIntSequence s{};
  s.cpBuf = reinterpret_cast<char*>(src);
  s.iDataNumber = 4;
  s.iScale = 1;
  ZRIntSequence d{};
  d.iDataNumber = 8;
  d.iNormFlags = 5;
  d.iRangeMax = 100;
  d.lOwner = T;
  d.iAllocType = 1;
  ASSERT_EQ(ZRResampleIntSequence(0, &d, &s, 4), 0);
  const int32_t* v = reinterpret_cast<int32_t*>(d.cpBuf);
  /* 8 * value, interpolated: 80 120 160 200 240 280 320 200 -> * 100 / 320 */
  const int32_t want[8] = {25, 37, 50, 62, 75, 87, 100, 62};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;
  int32_t zeros[3] = {0, 0, 0};
  s.cpBuf = reinterpret_cast<char*>(zeros);
  s.iDataNumber = 3;
  // The first call marked the record as normalised, so the flags are set back. The length is
  // unchanged, and v still serves for reading the result.
  d.iNormFlags = 5;
  ASSERT_EQ(ZRResampleIntSequence(0, &d, &s, 4), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], 0);
  ZRGroupFree(0, T);

  const double a[4] = {1, 2, 3, 4};
  double out[8];
  ASSERT_EQ(ZRResampleArray(out, 8, 10, a, 4), 0);
  // Sample 6 lies at 6 * 4 / 8 = 3, the last and largest value, and becomes the full range of 10.
  // Sample 1 lies halfway between 1 and 2.
  EXPECT_EQ(out[6], 10.0);
  EXPECT_EQ(out[1], 1.5 / 4.0 * 10);
  int32_t io[8];
  ASSERT_EQ(ZRResampleArrayInt(io, 8, 100, a, 4, 10), 0);
  EXPECT_EQ(io[6], 100);
  EXPECT_EQ(ZRResampleArray(nullptr, 8, 10, a, 4), ZR_PARAERROR);
  EXPECT_EQ(ZRResampleArrayInt(io, 0, 10, a, 4, 1), ZR_PARAERROR);
}

TEST(Descriptors, MagnitudesAndScale) {
  std::vector<double> z(256);
  for (int k = 0; k < 128; ++k) {
    // Real and imaginary parts alternate. In the ratio 3 to 4 they give whole magnitudes of 5 * (k
    // % 5), such as 9, 12 and 15 for k = 3.
    z[2 * k] = 3.0 * (k % 5);
    z[2 * k + 1] = 4.0 * (k % 5);
  }
  // The first pair would be zero by the rule above. It is set to a magnitude of 10, since the
  // descriptors divide by it: 10000 / 10 * 5 = 5000 for k = 1. Zero again, it is refused further
  // down.
  z[0] = 6.0, z[1] = 8.0;
  ZRBuffer in{reinterpret_cast<char*>(z.data()), 2048, 256, 0, 0};
  Sequence out(0);
  ASSERT_EQ(ZRComplexMagnitudes(0, &in, &out), 0);
  EXPECT_EQ(out.iDataNumber, 128);
  EXPECT_EQ(out.d()[3], 15.0);
  ASSERT_EQ(ZRFourierDescriptors(0, &in, &out, 10000.0), 0);
  EXPECT_EQ(out.d()[0], 10000.0);
  EXPECT_EQ(out.d()[1], (10000.0 / 10.0) * 5.0);
  z[0] = z[1] = 0.0;
  EXPECT_EQ(ZRFourierDescriptors(0, &in, &out, 10000.0), ZR_ZEROVALUE);
  EXPECT_EQ(ZRComplexMagnitudes(0, &in, nullptr), ZR_PARAERROR);
}

TEST(Placement, RotateAndBox) {
  const ZRPoint p[] = {{1, 0}, {0, 2}, {-3, -1}};
  ZRDoublePoint* r = nullptr;
  // A turn by 90 degrees takes (0, 2) to (-2, 0) and (-3, -1) to (1, -3), which gives the box
  // below. The cosine of 90 degrees is not exactly 0 here, so the x limits are compared with a
  // tolerance.
  ASSERT_EQ(ZRRotatePoints(0, p, 3, &r, T, 90.0), 0);
  EXPECT_EQ(r[0].dX, OVCosDeg(90.0));
  EXPECT_NE(r[0].dX, 0.0);
  EXPECT_EQ(r[0].dY, 1.0);
  double y0, y1, x0, x1;
  // The y limits come before the x limits in the argument list.
  ASSERT_EQ(ZRPointsBoundingBox(r, 3, &y0, &y1, &x0, &x1), 0);
  EXPECT_EQ(y0, -3.0);
  EXPECT_EQ(y1, 1.0);
  EXPECT_NEAR(x0, -2.0, 1e-15);
  EXPECT_NEAR(x1, 1.0, 1e-15);
  ASSERT_EQ(ZRPointsBoundingBox(r, 1, &y0, &y1, &x0, &x1), 0);
  EXPECT_EQ(y0, y1);
  EXPECT_EQ(x0, x1);
  EXPECT_EQ(ZRPointsBoundingBox(r, 0, &y0, &y1, &x0, &x1), ZR_PARAERROR);
  EXPECT_EQ(ZRRotatePoints(0, p, 0, &r, T, 1.0), ZR_NODATA);
  EXPECT_EQ(ZRRotatePoints(0, p, 3, nullptr, T, 1.0), ZR_PARAERROR);
  ZRGroupFree(0, T);
}

/* Traced test shapes: discs, squares, a ring and the glyphs. */
std::vector<std::vector<ZRPoint>> Shapes() {
  std::vector<std::vector<ZRPoint>> shapes;
  for (int r : {5, 12, 23}) {
    const auto bits = DrawBits(64, 64, [r](int x, int y) { return (x - 31) * (x - 31) + (y - 30) * (y - 30) <= r * r; });
    shapes.push_back(LargestOuter(bits.data(), 8, 64));
  }
  for (int s : {3, 17}) {
    const auto bits = DrawBits(40, 40, [s](int x, int y) { return x >= 5 && y >= 7 && x < 5 + s && y < 7 + s; });
    shapes.push_back(LargestOuter(bits.data(), 5, 40));
  }
  for (const TestGlyph& g : kGlyphs) shapes.push_back(LargestOuter(g.bits, g.bytesPerLine, g.rows));
  return shapes;
}

TEST(Descriptors, ChainMatchesNumpy) {
  const auto shapes = Shapes();
  PyBatch batch;
  for (const auto& s : shapes) {
    ASSERT_GT(s.size(), 2u);
    std::vector<uint8_t> raw(s.size() * 8);
    std::memcpy(raw.data(), s.data(), raw.size());
    // Two jobs are added per shape, so shape i finds its descriptors at output 2 * i and its
    // scatter at 2 * i + 1.
    batch.Add("descriptors", raw, "");
    batch.Add("scatter", raw, "");
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const auto run = RunDescriptor(shapes[i]);
    ASSERT_EQ(run.code, 0);
    const auto raw = batch.Output(int(2 * i));
    ASSERT_EQ(raw.size(), 256u * 8);
    std::vector<double> want(256);
    // The first 128 doubles are the resampled signature, the other 128 the descriptors. The latter
    // are scaled to 10000, so their tolerance is 1e-7 of that, or 0.001.
    std::memcpy(want.data(), raw.data(), raw.size());
    for (int k = 0; k < 128; ++k) ASSERT_NEAR(run.samples[k], want[k], 1e-9) << "shape " << i << " sample " << k;
    for (int k = 0; k < 128; ++k)
      ASSERT_NEAR(run.descriptors[k], want[128 + k], 1e-7 * 10000) << "shape " << i << " descriptor " << k;

    ZRPointList list{const_cast<ZRPoint*>(shapes[i].data()), int32_t(shapes[i].size())};
    ZRPointList* lp = &list;
    ZRSecondMoments m{};
    // Without a centre the function computes its own. The second call passes the reference's
    // centre and must arrive at the same moment.
    ASSERT_EQ(ZRContourScatter(&lp, nullptr, &m), 0);
    const auto sraw = batch.Output(int(2 * i + 1));
    ASSERT_EQ(sraw.size(), 5u * 8);
    double sc[5];
    std::memcpy(sc, sraw.data(), sizeof sc);
    // The reference gives centre x and y, then xx, xy and yy. The tolerance is relative, with a
    // floor of 1 so that a moment near zero is not held to an impossible bound.
    EXPECT_NEAR(m.dXX, sc[2], 1e-9 * std::max(1.0, sc[2]));
    EXPECT_NEAR(m.dXY, sc[3], 1e-9 * std::max(1.0, std::fabs(sc[3])));
    EXPECT_EQ(m.dXY, m.dYX);
    EXPECT_NEAR(m.dYY, sc[4], 1e-9 * std::max(1.0, sc[4]));
    const double centre[2] = {sc[0], sc[1]};
    ZRSecondMoments given{};
    ASSERT_EQ(ZRContourScatter(&lp, centre, &given), 0);
    EXPECT_NEAR(given.dXX, m.dXX, 1e-9 * std::max(1.0, m.dXX));
  }
}

}  // namespace
