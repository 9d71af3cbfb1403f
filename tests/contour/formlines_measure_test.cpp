/*
 * formlines_measure_test.cpp - projections, candidate bitmaps and extents,
 * edge fits, segment tests and stroke-width peaks of form-lines removal
 *
 * Extents of drawn bars and the angles of drawn rules and frames are checked
 * against numpy / OpenCV (ref_formlines.py): the projection model of the
 * extent, and cv2.fitLine through every bottom-edge pixel of the bar.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "contour/formlines/flrextract.h"
#include "contour/formlines/flrfit.h"
#include "contour/formlines/flrprojection.h"
#include "flr_support.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

using namespace flrtest;

// Resolved once at static initialisation; both batched comparisons below, of extents and of edge
// angles, hand this same script to batch.Run.
const std::string kRef = OvRunPath("OV_FORMLINES_REF");

// Runs FLRObjectInit before a test body can touch a buffer. Obj adds no release of its own; the
// tests that fill its buffers open with a PoolGuard.
struct Obj {
  FLRObject o;
  Obj() { FLRObjectInit(&o, Tag(), ZR_ALLOC_TRACKED); }
};

// Copies iDataNumber bytes as unsigned values, so the bitmap can be compared with a plain list of
// ints. With a count of 0 the pointer is never read.
std::vector<int> Bytes(const ZRBuffer& b) {
  std::vector<int> v;
  for (int i = 0; i < b.iDataNumber; ++i) v.push_back(reinterpret_cast<const uint8_t*>(b.cpBuf)[i]);
  return v;
}

// A position is a candidate when its value exceeds the threshold, so {3, 4, 3} against 4 gives
// nothing. Each hit is then widened by before and after: the peaks at 1 and 5 of the first case
// set 0 to 2 and 4 to 6 and leave 3 clear. The case of three values comes out full, although only
// 1 and 2 lie within reach of the peak, while the same peak in five values leaves 0 to 2 clear.
TEST(FlrProjection, ProfileToBitmap) {
  PoolGuard guard;
  struct {
    std::vector<int32_t> profile;
    int threshold, before, after;
    std::vector<int> want;
  } cases[] = {
      {{0, 5, 0, 0, 0, 5, 0}, 4, 1, 1, {1, 1, 1, 0, 1, 1, 1}},
      {{0, 0, 5}, 4, 1, 1, {1, 1, 1}},
      {{0, 0, 0, 0, 5}, 4, 1, 1, {0, 0, 0, 1, 1}},
      {{9, 0, 0, 0, 0}, 8, 0, 2, {1, 1, 1, 0, 0}},
      {{3, 4, 3}, 4, 1, 1, {0, 0, 0}},
  };
  for (auto& c : cases) {
    ZRBuffer p, bm;
    ZRBufferInit(&p, nullptr, 0, 0, Tag(), 1);
    ZRBufferInit(&bm, nullptr, 0, 0, Tag(), 1);
    SetInts(&p, c.profile);
    ASSERT_EQ(FLRProfileToBitmap(&p, &bm, c.threshold, c.before, c.after), 0);
    EXPECT_EQ(Bytes(bm), c.want);
  }
  ZRBuffer p, bm;
  ZRBufferInit(&p, nullptr, 0, 0, Tag(), 1);
  ZRBufferInit(&bm, nullptr, 0, 0, Tag(), 9);
  EXPECT_EQ(FLRProfileToBitmap(&p, &bm, 0, 1, 1), ZR_UNSUPPORT); /* no data */
  SetInts(&p, {1, 2});
  // SetInts has just given the profile a block, so only the count is zero here. That yields
  // ZR_NODATA, unlike the profile without a block above, which yields ZR_UNSUPPORT.
  p.iDataNumber = 0;
  EXPECT_EQ(FLRProfileToBitmap(&p, &bm, 0, 1, 1), ZR_NODATA);
  SetInts(&p, {1, 2});
  EXPECT_EQ(FLRProfileToBitmap(&p, &bm, 0, 1, 1), ZR_UNSUPPORT); /* the bitmap cannot grow */
  EXPECT_EQ(FLRProfileToBitmap(&p, &bm, 0, -1, 1), ZR_PARAERROR);
  EXPECT_EQ(FLRProfileToBitmap(nullptr, &bm, 0, 1, 1), ZR_PARAERROR);
  p.iDataNumber = 1000; /* more than the buffer holds */
  // The bitmap gets a kind that can grow again, so the refusal below can come only from the
  // profile's overstated count.
  ZRBufferInit(&bm, nullptr, 0, 0, Tag(), 1);
  EXPECT_EQ(FLRProfileToBitmap(&p, &bm, 0, 1, 1), ZR_UNSUPPORT);
}

/* The bitmap of axis 2 set straight from a pattern. */
void Pattern(FLRObject* o, int axis, const std::vector<int32_t>& profile, const std::vector<int>& bits) {
  // Axis 1 takes the HorAxis pair and every other value the VerAxis pair. Profile and bits are set
  // independently, so a test can pair a bitmap with a profile that would not produce it.
  ZRBuffer* p = axis == 1 ? &o->zr_s_ProjectToHorAxis : &o->zr_s_ProjectToVerAxis;
  ZRBuffer* b = axis == 1 ? &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis
                          : &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis;
  SetInts(p, profile);
  ZRBufferReserve(1, b, bits.size(), false, false);
  for (size_t i = 0; i < bits.size(); ++i) b->cpBuf[i] = char(bits[i]);
  // The count is set by hand after the bytes are written; the code under test takes the length of
  // the bitmap from this field.
  b->iDataNumber = int(bits.size());
}

TEST(FlrProjection, RunsGapsAndFullLines) {
  PoolGuard guard;
  Obj x;
  // Two runs, 1 to 2 and 5 to 6, both with a peak of 10, equal to the extent of 10 set next. Only
  // the first is counted as full, because the second ends with the profile.
  Pattern(&x.o, 2, {0, 9, 10, 0, 0, 8, 10}, {0, 1, 1, 0, 0, 1, 1});
  x.o.iExtent_Hor = 10;
  int32_t a, b;
  ASSERT_EQ(FLRNextCandidateRun(&x.o, 0, &a, &b, 2), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  FLRNextCandidateRun(&x.o, 3, &a, &b, 2);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6); /* the last position ends the run */
  // Starting past the last of the 7 positions is no error: both ends come back as -1, which is how
  // a caller stepping from run to run knows it is done.
  FLRNextCandidateRun(&x.o, 7, &a, &b, 2);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(FLRNextCandidateRun(&x.o, 0, &a, &b, 3), ZR_PARAERROR);
  ASSERT_EQ(FLRCountCandidateRuns(&x.o, 2), 0);
  EXPECT_EQ(x.o.iNumOfCandidateLines_ProjectToVerAxis, 2);
  EXPECT_EQ(x.o.iNumOfFullLines_VerAxis, 1); /* the run at the end never counts as full */

  // The only inner gap, 3 to 4, is 2 long, so the minimum of 1 must come from the single clear
  // positions at the ends. End gaps count here, unlike in FLRMeasureBitmapRuns further down.
  Pattern(&x.o, 1, {0, 1, 1, 0, 0, 1, 0}, {0, 1, 1, 0, 0, 1, 0});
  ASSERT_EQ(FLRCandidateGaps(&x.o, 1), 0);
  EXPECT_EQ(x.o.iMinGap_HorAxis, 1);
  EXPECT_EQ(x.o.iMaxGap_HorAxis, 2);
  // A bitmap without a single run reports both gaps as 0, not as its full length of 3. The values
  // 1 and 2 from the call before are overwritten.
  Pattern(&x.o, 1, {0, 0, 0}, {0, 0, 0});
  FLRCandidateGaps(&x.o, 1);
  EXPECT_EQ(x.o.iMinGap_HorAxis, 0);
  EXPECT_EQ(x.o.iMaxGap_HorAxis, 0);
  Pattern(&x.o, 1, {1, 1, 1}, {1, 1, 1});
  FLRCandidateGaps(&x.o, 1);
  EXPECT_EQ(x.o.iMaxGap_HorAxis, 0);
  /* a bitmap shorter than its profile is read only as far as it goes */
  Pattern(&x.o, 1, {1, 1, 1, 1, 1, 1}, {1, 0, 1});
  // The count claims 400 positions while the size says 3, so the reader must stop at the smaller
  // limit: 1 0 1 gives two runs.
  x.o.zr_s_BitmapOfCandidateLinePixLocation_HorAxis.iDataNumber = 400;
  x.o.zr_s_BitmapOfCandidateLinePixLocation_HorAxis.iBufSize = 3;
  FLRCountCandidateRuns(&x.o, 1);
  EXPECT_EQ(x.o.iNumOfCandidateLines_ProjectToHorAxis, 2);
  x.o.zr_s_BitmapOfCandidateLinePixLocation_HorAxis.iBufSize = 64;
}

// The extent is the length of the first stretch of positive values, in which a single zero is
// bridged and two zeros in a row end it. In {0, 3, 0, 4, 0, 0, 2} it runs from 1 to 3, so 3, and
// the 2 at the end is left out. The angle is folded before its cosine divides the length: 90
// degrees acts like 0.
TEST(FlrProjection, ExtentBridgesSingleGaps) {
  PoolGuard guard;
  Obj x;
  struct {
    std::vector<int32_t> profile;
    int angle, want;
  } cases[] = {
      {{0, 3, 0, 4, 0, 0, 2}, 0, 3},
      {{0, 3, 0, 4, 0, 0, 2}, 90000, 3},
      {{1, 1, 1, 1, 0}, 0, 4},
      {{1, 0, 1, 0, 1, 0}, 0, 5},
      {{0, 0, 7}, 0, 1},
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 60000, 12}, /* folded to 30 degrees: 10 / cos 30 */
  };
  for (auto& c : cases) {
    // The same object serves all cases, so each call has to replace the extent left by the one
    // before; the result is both returned and stored.
    SetInts(&x.o.zr_s_ProjectToVerAxis, c.profile);
    EXPECT_EQ(FLRProjectionExtent(&x.o, 2, c.angle), c.want);
    EXPECT_EQ(x.o.iExtent_Ver, c.want);
  }
  // With nothing positive in the profile there is no new length to take, so the stored 10 is used:
  // 10 / cos 30 is 11.55, giving 12. Repeated calls on an empty profile would therefore go on
  // growing the value.
  SetInts(&x.o.zr_s_ProjectToHorAxis, {0, 0, 0});
  x.o.iExtent_Hor = 10;
  EXPECT_EQ(FLRProjectionExtent(&x.o, 1, 30000), 12); /* the old value divided by the cosine */
  EXPECT_EQ(FLRProjectionExtent(&x.o, 4, 0), ZR_PARAERROR);
}

TEST(FlrProjection, ExtentsOfDrawnBars) {
  PoolGuard guard;
  struct Case {
    double deg;
    double len, thick;
  };
  const Case cases[] = {{0.5, 300, 2}, {2.0, 300, 3}, {0.5, 120, 1}, {2.0, 150, 4}, {10.0, 200, 2}, {44.0, 150, 2}};
  // The cases are collected first and the script is run once for all of them. Outputs are fetched
  // by index, so each case has to add exactly one entry, in the order of cases.
  PyBatch batch;
  std::vector<std::vector<uint8_t>> masks;
  std::vector<int> extents;
  for (const Case& c : cases) {
    WorkImage im(400, 260);
    DrawBar(im, 200, 130, c.len, c.thick, c.deg, 0);
    Obj x;
    int sx = -1, sy = -1;
    // The first pixel of value 0 in row order is the start for Measure. If the bar left no ink, sx
    // and sy would stay at -1.
    for (int i = 0; i < im.w * im.h && sx < 0; ++i)
      if (im.px[i] == 0) sx = i % im.w, sy = i / im.w;
    const int32_t angle = int32_t(c.deg * 1000);
    ASSERT_EQ(Measure(im, &x.o, sx, sy, angle), 0);
    const int e = FLRProjectionExtent(&x.o, 1, angle);
    extents.push_back(e);
    if (c.deg < 5) {
      // At small angles the extent is the drawn length itself, within 1 % but never tighter than 2
      // pixels: 3 for a length of 300, 2 for 120.
      EXPECT_NEAR(e, c.len, std::max(2.0, c.len / 100)) << c.deg;
    }
    // Has to be built after Measure: the bar was drawn with 0, and the mask picks the pixels that
    // hold 1 by now.
    std::vector<uint8_t> mask(im.px.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = im.px[i] == 1;
    batch.Add("extent", mask, std::to_string(im.w) + " " + std::to_string(im.h) + " " + std::to_string(c.deg));
  }
  const int rc = batch.Run(kRef);
  // An exit code of 77 means the script's Python modules are absent. The test is then skipped,
  // though the small-angle checks above have already run.
  if (rc == 77) GTEST_SKIP() << "python3 with numpy not available";
  ASSERT_EQ(rc, 0);
  for (size_t k = 0; k < extents.size(); ++k) {
    const auto raw = batch.Output(int(k));
    ASSERT_EQ(raw.size(), 4u);
    int32_t model;
    // Each output is one raw int32, copied out of the byte vector so that its alignment does not
    // matter.
    std::memcpy(&model, raw.data(), 4);
    EXPECT_NEAR(extents[k], model, std::max(2.0, model / 100.0)) << cases[k].deg;
    // At steeper angles the extent grows to the length over the squared cosine: at 44 degrees a
    // bar of 150 is expected at about 290, and at 10 degrees one of 200 at about 206.
    if (cases[k].deg > 5) {
      const double c = std::cos(cases[k].deg * M_PI / 180);
      EXPECT_NEAR(extents[k], cases[k].len / (c * c), 0.03 * cases[k].len / (c * c)) << cases[k].deg;
    }
  }
}

TEST(FlrProjection, BorderFlagsAndSpans) {
  PoolGuard guard;
  WorkImage im(50, 40);
  Obj x;
  x.o.iMinX = 5, x.o.iMaxX = 20, x.o.iMinY = 3, x.o.iMaxY = 30;
  SetInts(&x.o.zr_s_ColumnShift, {0, 1, 2, 4});
  SetInts(&x.o.zr_s_RowShift, {0, 0});
  // Every result holds one bit from each of four pairs: 1 or 2, 4 or 8, 0x10 or 0x20, 0x40 or
  // 0x80. Here the largest column shift, 4, is more than iMinY = 3, and the first pair gives 2;
  // without shifts it gives 1 below.
  ASSERT_EQ(FLRBorderFlags(&im.img, &x.o), 0);
  EXPECT_EQ(x.o.byBorderFlags, 2 + 4 + 0x10 + 0x40);
  // The larger shifts reach the image's limits: 30 + 10 is the height of 40 and 20 + 30 the width
  // of 50, while 6 exceeds iMinX = 5. The other three pairs change to their higher bit.
  SetInts(&x.o.zr_s_ColumnShift, {0, 10});
  SetInts(&x.o.zr_s_RowShift, {6, 30});
  FLRBorderFlags(&im.img, &x.o);
  EXPECT_EQ(x.o.byBorderFlags, 2 + 8 + 0x20 + 0x80);
  // Empty shift buffers are accepted and act as no shift. The higher bits of the call before are
  // gone, so the flags are set afresh and not added to.
  SetInts(&x.o.zr_s_ColumnShift, {});
  SetInts(&x.o.zr_s_RowShift, {});
  FLRBorderFlags(&im.img, &x.o);
  EXPECT_EQ(x.o.byBorderFlags, 1 + 4 + 0x10 + 0x40);

  ZRSpanList lines, gaps;
  ZRSpanListInit(&lines, Tag(), 1);
  ZRSpanListInit(&gaps, Tag(), 1);
  ZRBox box{0, 9, 0, 9};
  x.o.iNumOfCandidateLines_ProjectToHorAxis = 0;
  x.o.iNumOfCandidateLines_ProjectToVerAxis = 0;
  // With both counts at 0 the last argument decides the outcome: 2 succeeds with empty lists, 1
  // reports ZR_NODATA. A caller cannot treat the two alike.
  EXPECT_EQ(FLRCandidateSpans(&x.o, &box, &lines, &gaps, 2), 0);
  EXPECT_EQ(lines.iCount + gaps.iCount, 0);
  EXPECT_EQ(FLRCandidateSpans(&x.o, &box, &lines, &gaps, 1), ZR_NODATA);
  Pattern(&x.o, 2, std::vector<int32_t>(10, 1), {0, 0, 1, 1, 0, 0, 0, 1, 0, 0});
  x.o.iNumOfCandidateLines_ProjectToVerAxis = 2;
  ASSERT_EQ(FLRCandidateSpans(&x.o, &box, &lines, &gaps, 1), 0);
  ASSERT_EQ(lines.iCount, 2);
  EXPECT_EQ(lines.pHead->iStart, 2);
  EXPECT_EQ(lines.pHead->iEnd, 3);
  EXPECT_EQ(lines.pTail->iStart, 7);
  ASSERT_EQ(gaps.iCount, 3);
  EXPECT_EQ(gaps.pHead->iStart, 0);
  EXPECT_EQ(gaps.pHead->iEnd, 1);
  EXPECT_EQ(gaps.pHead->pNext->iStart, 4);
  EXPECT_EQ(gaps.pHead->pNext->iEnd, 6);
  EXPECT_EQ(gaps.pTail->iStart, 8);
  EXPECT_EQ(gaps.pTail->iEnd, 9);
  ZRBox beyond{0, 9, 8, 9};
  EXPECT_EQ(FLRCandidateSpans(&x.o, &beyond, &lines, &gaps, 1), ZR_UNSUPPORT);
}

TEST(FlrProjection, ShapeTests) {
  PoolGuard guard;
  ZRBuffer p;
  ZRBufferInit(&p, nullptr, 0, 0, Tag(), 1);
  // Asks whether a window of the given length holds nearly the whole sum. Here 1 + 19 fit into two
  // positions, and a window longer than the profile is allowed. In the next profile two tens lie
  // four apart, so a window of 3 catches half of the sum and one of 4 all of it.
  SetInts(&p, {0, 1, 19, 0, 0});
  EXPECT_EQ(FLRProfileConcentrated(&p, 2), 1);
  EXPECT_EQ(FLRProfileConcentrated(&p, 9), 1);
  SetInts(&p, {10, 0, 0, 10});
  EXPECT_EQ(FLRProfileConcentrated(&p, 3), 0);
  EXPECT_EQ(FLRProfileConcentrated(&p, 4), 1);

  FLRParams prm;
  FLRParamsInit(&prm, 300); /* iMinLineLength 94, B = 12 */
  Obj x;
  x.o.iExtent_Hor = 40;
  x.o.iExtent_Ver = 20;
  // One peak near each end, 9 and 10. Each plus B must exceed the vertical extent: 9 + 12 = 21
  // against 20 passes by one. Twice the horizontal extent, 80, also stays below iMinLineLength.
  // With axis 1 the second profile is not needed and may be null.
  SetInts(&p, {0, 9, 3, 0, 0, 0, 0, 2, 10, 0});
  EXPECT_EQ(FLRHasEndPeaks(300, &p, nullptr, &x.o, &prm, 1), 1);
  x.o.iExtent_Ver = 21; /* 9 + 12 no longer exceeds it */
  EXPECT_EQ(FLRHasEndPeaks(300, &p, nullptr, &x.o, &prm, 1), 0);
  x.o.iExtent_Ver = 20;
  x.o.iExtent_Hor = 48; /* 94 < 96: too long for a piece */
  EXPECT_EQ(FLRHasEndPeaks(300, &p, nullptr, &x.o, &prm, 1), 0);
  x.o.iExtent_Hor = 40;
  // The peak at the right end is gone while both extents would still pass, so one peak alone is
  // not enough.
  SetInts(&p, {0, 9, 3, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(FLRHasEndPeaks(300, &p, nullptr, &x.o, &prm, 1), 0);
  EXPECT_EQ(FLRHasEndPeaks(300, nullptr, &p, &x.o, &prm, 2), 0);

  WorkImage im(20, 10);
  ZRRegionInfo r{};
  r.iMinX = 2, r.iMaxX = 9, r.iMinY = 3, r.iMaxY = 5;
  // One pixel of 64 in the left column is not enough; with axis 1 the right column needs one too.
  // For axis 2 the ends are the rows 3 and 5, and row 3 has none. An unknown axis gives 0, not an
  // error.
  im.at(2, 4) = 64;
  EXPECT_EQ(FLRBothEndsTouchRemoved(&im.img, &r, 1), 0);
  im.at(9, 5) = 64;
  EXPECT_EQ(FLRBothEndsTouchRemoved(&im.img, &r, 1), 1);
  EXPECT_EQ(FLRBothEndsTouchRemoved(&im.img, &r, 2), 0);
  EXPECT_EQ(FLRBothEndsTouchRemoved(&im.img, &r, 3), 0);
  r.iMaxX = 25; /* past the edge: read only inside */
  EXPECT_EQ(FLRBothEndsTouchRemoved(&im.img, &r, 1), 0);
}

// Only pixels that hold the old label inside the inclusive box change: the 2 at (2, 2) keeps its
// value, and the 1 at (4, 4) lies one column outside.
TEST(FlrProjection, RelabelBox) {
  WorkImage im(10, 8);
  im.Rect(1, 1, 4, 4, 1);
  im.at(2, 2) = 2;
  Obj x;
  x.o.iMinX = 1, x.o.iMaxX = 3, x.o.iMinY = 1, x.o.iMaxY = 4;
  ASSERT_EQ(FLRRelabelBox(&im.img, &x.o, 1, 16), 0);
  EXPECT_EQ(im.at(1, 1), 16);
  EXPECT_EQ(im.at(2, 2), 2);
  EXPECT_EQ(im.at(4, 4), 1);
  EXPECT_EQ(im.at(0, 0), 128);
  // The box is checked as a whole before any pixel is written: after the three refusals the image
  // must be identical. The bad boxes are a right edge equal to the width, a negative top, and a
  // top below the bottom.
  const auto before = im.px;
  x.o.iMaxX = 10;
  EXPECT_EQ(FLRRelabelBox(&im.img, &x.o, 1, 16), ZR_PARAERROR);
  x.o.iMaxX = 3, x.o.iMinY = -1;
  EXPECT_EQ(FLRRelabelBox(&im.img, &x.o, 1, 16), ZR_PARAERROR);
  x.o.iMinY = 5;
  EXPECT_EQ(FLRRelabelBox(&im.img, &x.o, 1, 16), ZR_PARAERROR);
  EXPECT_EQ(im.px, before);
}

TEST(FlrProjection, CopyProjectionGrowsTheFilteredBuffer) {
  PoolGuard guard;
  Obj x;
  /* the buffers come from the functions that refuse at the end: a block
   * grows through the allocator that made it */
  FailAlloc counting(1 << 30);
  SetInts(&x.o.zr_s_ProjectToVerAxis, {1, 2, 3, 4, 5});
  ASSERT_EQ(FLRCopyProjection(&x.o, 2), 0);
  EXPECT_EQ(x.o.zr_s_FilteredProjectToVerAxis.iDataNumber, 5);
  EXPECT_EQ(reinterpret_cast<int32_t*>(x.o.zr_s_FilteredProjectToVerAxis.cpBuf)[4], 5);
  // The copy is sized by the block of the source, not just by its five values.
  EXPECT_GE(x.o.zr_s_FilteredProjectToVerAxis.iBufSize, x.o.zr_s_ProjectToVerAxis.iBufSize);
  SetInts(&x.o.zr_s_ProjectToHorAxis, {7});
  ASSERT_EQ(FLRCopyHorProjection(&x.o), 0);
  EXPECT_EQ(reinterpret_cast<int32_t*>(x.o.zr_s_FilteredProjectToHorAxis.cpBuf)[0], 7);
  EXPECT_EQ(FLRCopyProjection(&x.o, 0), ZR_PARAERROR);
  // The source has to grow while allocations are still allowed. With g_allowed at 0 afterwards, it
  // is the filtered buffer, too small for 5000 values, whose growth fails.
  SetInts(&x.o.zr_s_ProjectToHorAxis, std::vector<int32_t>(5000, 1));
  g_allowed = 0;
  EXPECT_EQ(FLRCopyProjection(&x.o, 1), ZR_LOWMEMORY);
}

/* ---- fits ---- */

TEST(FlrFit, RobustLineFit) {
  const ZRPoint three[] = {{0, 0}, {10, 1}, {20, 2}};
  double a = 0;
  int s = -5;
  // The points rise 1 in 10, and atan(0.1) is 5.7106 degrees. The score goes up to 100 for an
  // exact fit; its pointer may be null, as in the next call.
  ASSERT_EQ(FLRRobustLineFit(three, 3, &a, 2, &s), 0);
  EXPECT_NEAR(a, 5.7106, 1e-3);
  EXPECT_GE(s, 99);
  const ZRPoint two[] = {{0, 0}, {10, 0}};
  ASSERT_EQ(FLRRobustLineFit(two, 2, &a, 2, nullptr), 0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(FLRRobustLineFit(two, 1, &a, 2, nullptr), ZR_FEWDATA);
  ZRPoint many[65];
  for (int i = 0; i < 65; ++i) many[i] = ZRPoint{i, 0};
  EXPECT_EQ(FLRRobustLineFit(many, 65, &a, 2, nullptr), ZR_PARAERROR);
  /* one outlier in 16 points: the fit that leaves its quarter out wins */
  ZRPoint pts[16];
  // The outlier at index 13 lies in the last quarter, 12 to 15. The other twelve points rise 1 in
  // 4 exactly, so the angle must match atan(0.25) as if the outlier were not there.
  for (int i = 0; i < 16; ++i) pts[i] = ZRPoint{i * 4, i == 13 ? 30 : i};
  ASSERT_EQ(FLRRobustLineFit(pts, 16, &a, 2, &s), 0);
  EXPECT_NEAR(a, std::atan(0.25) * 180 / M_PI, 1e-6);
  EXPECT_GE(s, 99);
  /* vertical points with type 1 */
  ZRPoint v[8];
  for (int i = 0; i < 8; ++i) v[i] = ZRPoint{5, i * 3};
  // With type 1 a column of equal x gives exactly 90 degrees, where a slope of y over x would
  // divide by zero.
  ASSERT_EQ(FLRRobustLineFit(v, 8, &a, 1, &s), 0);
  EXPECT_EQ(a, 90.0);
}

TEST(FlrFit, DistinctAngles) {
  int32_t out[12];
  int32_t n = 0;
  // Input is in degrees, output in thousandths of a degree. The two equal values become one entry,
  // and with the most votes it comes first.
  const double list[] = {1.0, 1.0, 2.0, 45.0};
  ASSERT_EQ(FLRDistinctAngles(list, 4, out, &n), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], 2000);
  EXPECT_EQ(out[2], 45000);
  // An empty list still yields one angle, 0, so a caller can read out[0] without looking at the
  // count.
  ASSERT_EQ(FLRDistinctAngles(nullptr, 0, out, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out[0], 0);
  /* equal votes: the smaller sum of distances first */
  const double tie[] = {45.0, 1.0, 2.0};
  FLRDistinctAngles(tie, 3, out, &n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(out[0], 1000); /* equal sums: the larger largest distance first */
  EXPECT_EQ(out[1], 2000);
  EXPECT_EQ(out[2], 45000);
  /* 89.9 and -0.1 degrees are 0.2 degrees apart modulo 90 */
  const double wrap[] = {89.9, -0.1, 30.0};
  FLRDistinctAngles(wrap, 3, out, &n);
  // The first two support each other, so 30 degrees has the fewest votes and comes last. The slot
  // held 45000 from the call before, so this also shows that three entries were written.
  EXPECT_EQ(out[2], 30000);
}

TEST(FlrFit, CombineWindowAngles) {
  ZRPoint w[3][16];
  int counts[3] = {16, 16, 16};
  // All three windows lie on one line, y = 50 + x / 10 in whole pixels, at x from 0, 100 and 200.
  // Their separate fits therefore agree at about 5.7 degrees.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 16; ++i) w[k][i] = ZRPoint{k * 100 + i * 6, 50 + (k * 100 + i * 6) / 10};
  const ZRPoint* sets[3] = {w[0], w[1], w[2]};
  double ang[3];
  for (int k = 0; k < 3; ++k) FLRRobustLineFit(sets[k], 16, &ang[k], 2, nullptr);
  double list[96];
  int n = 0, score = 0;
  // Each window in the range adds one entry to the list at n. When all agree, each entry holds the
  // angle of the joint fit, so the first and last are equal to the last bit.
  ASSERT_EQ(FLRCombineWindowAngles(sets, counts, ang, 0, 2, list, &n, 96, 2, &score), 0);
  ASSERT_EQ(n, 3);
  EXPECT_NEAR(list[0], 5.7, 0.1);
  EXPECT_EQ(list[0], list[2]);
  /* one window off by several degrees: the agreeing pair is merged */
  for (int i = 0; i < 16; ++i) w[2][i].iY = 50 + i * 2;
  FLRRobustLineFit(sets[2], 16, &ang[2], 2, nullptr);
  n = 0;
  ASSERT_EQ(FLRCombineWindowAngles(sets, counts, ang, 0, 2, list, &n, 96, 2, &score), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[2], ang[2]);
  EXPECT_NEAR(list[0], 5.7, 0.1);
  // n is reset because the function appends. Only windows 1 and 2 are in range and they disagree,
  // so nothing is merged: the score is -1 and both angles are listed singly.
  n = 0;
  ASSERT_EQ(FLRCombineWindowAngles(sets, counts, ang, 1, 2, list, &n, 96, 2, &score), 0);
  EXPECT_EQ(score, -1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(FLRCombineWindowAngles(sets, counts, ang, 2, 1, list, &n, 96, 2, &score), ZR_PARAERROR);
  // The range 0 to 3 means four windows, one more than is supported; it is refused before the
  // missing fourth set could be read.
  EXPECT_EQ(FLRCombineWindowAngles(sets, counts, ang, 0, 3, list, &n, 96, 2, &score), ZR_UNSUPPORT);
  /* the list never goes past its room */
  n = 95;
  FLRCombineWindowAngles(sets, counts, ang, 0, 2, list, &n, 96, 2, &score);
  EXPECT_EQ(n, 96);
}

TEST(FlrFit, CollectEdgePointsStaysInTheImage) {
  WorkImage im(30, 20);
  for (int x = 0; x < 30; ++x) im.at(x, 19) = 1, im.at(x, 0) = 1;
  ZRPoint pts[16];
  int n = 0;
  // The ranges are cut to the image first and the columns counted from there: sample 15 is at x =
  // 15, not at -5 + 15.
  ASSERT_EQ(FLRCollectEdgePoints(&im.img, -5, 40, -5, 40, 1, 16, pts, &n, FLR_EDGE_BOTTOM), 0);
  EXPECT_EQ(n, 16);
  EXPECT_EQ(pts[0].iY, 19);
  EXPECT_EQ(pts[15].iX, 15); /* 16 columns one apart */
  /* the top edge scan stops before the last row */
  ASSERT_EQ(FLRCollectEdgePoints(&im.img, 0, 29, 1, 19, 1, 16, pts, &n, FLR_EDGE_TOP), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(FLRCollectEdgePoints(&im.img, 0, 29, 0, 19, 1, 16, pts, &n, FLR_EDGE_LEFT), 0);
  EXPECT_EQ(n, 1); /* rows 0 .. 15: only row 0 holds ink */
  EXPECT_EQ(pts[0].iY, 0);
  EXPECT_EQ(FLRCollectEdgePoints(&im.img, 0, 29, 0, 19, 1, 16, pts, &n, 3), ZR_PARAERROR);
}

TEST(FlrFit, ObjectAnglesOfRulesAndFrames) {
  PoolGuard guard;
  struct Case {
    double deg;
    double thick;
    bool frame;
    uint32_t ragged;
  };
  const Case cases[] = {{0.3, 1, false, 0}, {1.0, 2, false, 5},  {3.0, 4, false, 7}, {0.3, 3, true, 11},
                        {1.0, 1, true, 0},  {3.0, 2, true, 13},  {-1.0, 3, false, 17}, {-3.0, 2, true, 19}};
  PyBatch batch;
  std::vector<double> found;
  for (const Case& c : cases) {
    WorkImage im(760, 420);
    if (c.frame) {
      const double a = c.deg * M_PI / 180;
      // The horizontal sides sit half of H from the centre across the slope, the vertical ones
      // half of L along it. The vertical bars are longer by one thickness so that the corners
      // close.
      const double L = 600, H = 250;
      const double cx = 380, cy = 210;
      /* four sides of a rotated rectangle */
      DrawBar(im, cx - H / 2 * std::sin(a), cy + H / 2 * std::cos(a), L, c.thick, c.deg, 1, c.ragged);
      DrawBar(im, cx + H / 2 * std::sin(a), cy - H / 2 * std::cos(a), L, c.thick, c.deg, 1, c.ragged + 1);
      DrawBar(im, cx + L / 2 * std::cos(a), cy + L / 2 * std::sin(a), H + c.thick, c.thick, c.deg + 90, 1, c.ragged + 2);
      DrawBar(im, cx - L / 2 * std::cos(a), cy - L / 2 * std::sin(a), H + c.thick, c.thick, c.deg + 90, 1, c.ragged + 3);
    } else {
      DrawBar(im, 380, 210, 700, c.thick, c.deg, 1, c.ragged);
    }
    FLRObject o;
    FLRObjectInit(&o, Tag(), 1);
    // The box starts inverted, so the first ink pixel sets all four limits; the loop below then
    // widens it to the exact bounds of the ink.
    o.iMinX = im.w, o.iMinY = im.h, o.iMaxX = -1, o.iMaxY = -1;
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x)
        if (im.at(x, y) == 1)
          o.iMinX = std::min(o.iMinX, x), o.iMaxX = std::max(o.iMaxX, x), o.iMinY = std::min(o.iMinY, y),
          o.iMaxY = std::max(o.iMaxY, y);
    double list[96];
    int n = 0;
    ASSERT_EQ(FLRObjectAngles(&im.img, 300, &o, 1, list, 96, &n), 0);
    // Room for 95 angles is refused although far fewer may be found: the check is on the capacity.
    // The call is repeated after it so that list and n come from one that succeeded.
    EXPECT_EQ(FLRObjectAngles(&im.img, 300, &o, 1, list, 95, &n), ZR_BUFSMALL);
    ASSERT_EQ(FLRObjectAngles(&im.img, 300, &o, 1, list, 96, &n), 0);
    ASSERT_GT(n, 0);
    int32_t angles[12], count = 0;
    FLRDistinctAngles(list, n, angles, &count);
    // Brings the first angle into the range around 0. The remainder keeps its sign, so -1000 first
    // becomes 179000 and the last step makes it -1000 again. A vertical side at 91000 becomes
    // 1000.
    int32_t main = angles[0] % 180000;
    if (main < 0) main += 180000;
    /* a frame may be read off its vertical sides */
    if (main >= 45000 && main < 135000) main -= 90000;
    if (main > 90000) main -= 180000;
    found.push_back(main / 1000.0);
    EXPECT_NEAR(main / 1000.0, c.deg, 0.2) << c.deg << (c.frame ? " frame" : " rule");
    std::vector<uint8_t> mask(im.px.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = im.px[i] == 1;
    batch.Add("edgeangle", mask, std::to_string(im.w) + " " + std::to_string(im.h));
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t k = 0; k < found.size(); ++k) {
    const auto raw = batch.Output(int(k));
    ASSERT_EQ(raw.size(), 8u);
    double ref;
    std::memcpy(&ref, raw.data(), 8);
    EXPECT_NEAR(found[k], ref, 0.2) << cases[k].deg;
  }
}

/* A table whose runs are given directly: position i at coordinate 100 + i. */
struct Runs {
  // The table points into the two vectors below, so they must not be resized afterwards, and a
  // copied Runs would still point into the original.
  FLRCandidateTable t;
  std::vector<int32_t> runs;
  std::vector<uint8_t> cls;
  Runs(const std::vector<std::pair<int, int>>& fl, uint8_t c = FLR_CLASS_MAIN) {
    FLRCandidateTableInit(&t, Tag(), 1);
    const int n = int(fl.size());
    runs.resize(2 * n);
    cls.assign(n, c);
    // One array holds all first ends and then all last ends. Only its start is handed to the
    // table, so the capacity has to be exactly n for the second half to be found.
    for (int i = 0; i < n; ++i) runs[i] = fl[i].first, runs[n + i] = fl[i].second;
    t.ipRunFirst = runs.data();
    t.cpClass = cls.data();
    t.iCapacity = t.iNumOfPositions = n;
    t.iSpanStart = 100;
    t.iSpanEnd = 100 + n - 1;
  }
  // Turns a position into a coordinate, 100 + from, with an inclusive end. The range is not
  // checked against the table, which lets a test build a record that reaches too far.
  FLRCandidateLine Record(int from, int len) {
    FLRCandidateLine r{};
    r.iStart = 100 + from;
    r.iEnd = 100 + from + len - 1;
    r.iLength = len;
    return r;
  }
};

std::vector<std::pair<int, int>> Straight(int n, int width, double slope = 0) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < n; ++i) {
    // Both ends are inclusive, so a width of 3 gives 50 to 52. With a slope of 0.02 the first step
    // up comes at i = 25, where 0.5 rounds away from zero.
    const int f = 50 + int(std::lround(i * slope));
    v.push_back({f, f + width - 1});
  }
  return v;
}

TEST(FlrFit, SegmentFitsAndWidths) {
  {
    Runs r(Straight(7, 3));
    FLRCandidateLine rec = r.Record(0, 7);
    FLRFitEdges(&r.t, &rec);
    // Seven positions are too few for an edge fit, so the angles are marked as absent and the
    // score is 0. Twelve, in the next block, are enough.
    EXPECT_EQ(rec.iAngleOfStarts, FLR_NO_ANGLE);
    EXPECT_EQ(rec.iAngleOfEnds, FLR_NO_ANGLE);
    EXPECT_EQ(rec.iFitScoreOfStarts, 0);
  }
  {
    Runs r(Straight(12, 3));
    FLRCandidateLine rec = r.Record(0, 12);
    FLRWidthStats(&r.t, &rec);
    EXPECT_EQ(rec.iWidthUpper, 3);
    EXPECT_EQ(rec.iWidthLower, 3);
    EXPECT_EQ(rec.iWidthMean, 3);
    FLRFitEdges(&r.t, &rec);
    EXPECT_EQ(rec.iAngleOfStarts, 0);
    EXPECT_EQ(rec.iFitScoreOfStarts, 100);
  }
  {
    /* 9 positions of widths 2 2 5 5 5 5 9 9 9: trims two at each end */
    std::vector<std::pair<int, int>> v;
    for (int w : {2, 2, 5, 5, 5, 5, 9, 9, 9}) v.push_back({10, 10 + w - 1});
    Runs r(v);
    FLRCandidateLine rec = r.Record(0, 9);
    FLRWidthStats(&r.t, &rec); /* counted: 5 5 5 5 9, q = 1 */
    EXPECT_EQ(rec.iWidthLower, 5);
    EXPECT_EQ(rec.iWidthUpper, 9); /* from the bin passing e - q = 4 */
    // The mean covers the same five widths: 29 / 5 = 5.8, rounded to 6.
    EXPECT_EQ(rec.iWidthMean, 6);
  }
  {
    /* a long segment at a slope of 1/50 in several sample sets */
    Runs r(Straight(300, 3, 0.02));
    FLRCandidateLine rec = r.Record(0, 300);
    FLRFitEdges(&r.t, &rec);
    // atan(0.02) is 1.146 degrees, so 1146 in thousandths. The edge climbs in whole pixels, hence
    // the margin of 40.
    EXPECT_NEAR(rec.iAngleOfStarts, 1146, 40);
    EXPECT_NEAR(rec.iAngleOfEnds, 1146, 40);
    EXPECT_GE(rec.iFitScoreOfStarts, 95);
    /* positions of another class give no points: none left, 90 degrees */
    std::fill(r.cls.begin(), r.cls.end(), FLR_CLASS_THICK);
    FLRFitEdges(&r.t, &rec);
    EXPECT_EQ(rec.iAngleOfStarts, 90000);
    EXPECT_EQ(rec.iFitScoreOfStarts, 0);
  }
  {
    /* a record reaching past the table is refused quietly */
    Runs r(Straight(20, 3));
    // Positions 10 to 39 of a table of 20: the end at 139 is past iSpanEnd = 119. The width fields
    // stay at the 0 that Record gave them.
    FLRCandidateLine rec = r.Record(10, 30);
    FLRFitEdges(&r.t, &rec);
    FLRWidthStats(&r.t, &rec);
    EXPECT_EQ(rec.iAngleOfStarts, FLR_NO_ANGLE);
    EXPECT_EQ(rec.iWidthMean, 0);
  }
}

TEST(FlrFit, StraightAndRegular) {
  const auto s = Straight(40, 3);
  std::vector<int32_t> f, l;
  for (auto& p : s) f.push_back(p.first), l.push_back(p.second);
  EXPECT_EQ(FLRIsStraight(300, f.data(), l.data(), 22), 0); /* below 2 mm (23) */
  EXPECT_EQ(FLRIsStraight(300, f.data(), l.data(), 23), 1);
  EXPECT_EQ(FLRIsStraight(300, f.data(), l.data(), 40), 1);
  // 2 mm at 50 dpi is only 3.9 positions, so four would pass by length. They are still refused:
  // the length in millimetres is not the only lower limit.
  EXPECT_EQ(FLRIsStraight(50, f.data(), l.data(), 4), 0);
  /* a wavy edge fails */
  std::vector<int32_t> wf = f;
  // Shifts every second group of three positions by 12, so the first ends jump back and forth
  // while the last ends stay straight. One bad edge is enough to fail.
  for (size_t i = 0; i < wf.size(); ++i) wf[i] += (i / 3) % 2 ? 12 : 0;
  EXPECT_EQ(FLRIsStraight(300, wf.data(), l.data(), 40), 0);
  EXPECT_EQ(FLRIsRegularWidth(300, 0, f.data(), l.data(), 40), 1);
  /* widths all over the place */
  std::vector<int32_t> rl = l;
  for (size_t i = 0; i < rl.size(); ++i) rl[i] += int(i % 7) * 3;
  EXPECT_EQ(FLRIsRegularWidth(300, 0, f.data(), rl.data(), 40), 0);
  /* 85 % within 4 of the mode, equal neighbours: regular only at the looser 80 % */
  std::vector<int32_t> ml = l;
  // Six of the 40 widths become 13 and the other 34 stay at 3. Only one pair of neighbours
  // differs, between 5 and 6.
  for (size_t i = 0; i < 6; ++i) ml[i] += 10;
  EXPECT_EQ(FLRIsRegularWidth(300, 0, f.data(), ml.data(), 40), 1);
  /* 85 % and few equal neighbours: the 90 % rule applies and fails */
  for (size_t i = 6; i < 40; ++i) ml[i] = f[i] + 2 + int(i % 4);
  EXPECT_EQ(FLRIsRegularWidth(300, 0, f.data(), ml.data(), 40), 0);
}

TEST(FlrFit, WidthPeaks) {
  FLRCandidateTable t;
  FLRCandidateTableInit(&t, Tag(), 1);
  FLRParams p;
  FLRParamsInit(&p, 300);
  // The Max and Min fields gather values over several passes, so they start at the far side: -1
  // for a maximum and 80 for a minimum, which the first range found replaces.
  p.iMainWidthHighMax = p.iSecondWidthHighMax = -1;
  p.iMainWidthLowMin = p.iSecondWidthLowMin = 80;
  t.wRunLengthHistogram[5] = 100;
  t.wRunLengthHistogram[6] = 50;
  ASSERT_EQ(FLRFindWidthPeaks(300, &t, &p), 0);
  EXPECT_EQ(p.iMainWidthLow, 5);
  EXPECT_EQ(p.iMainWidthHigh, 6);
  EXPECT_EQ(p.iSecondWidthLow, -1);
  EXPECT_EQ(p.iSecondWidthHigh, -1);
  EXPECT_EQ(p.iSecondWidthLowMin, -1); /* a pass without a second range */
  t.wRunLengthHistogram[12] = 40;
  t.wRunLengthHistogram[13] = 40;
  // The pass before left -1 here, and a minimum would never rise from that, so the start value is
  // set again.
  p.iSecondWidthLowMin = 80;
  ASSERT_EQ(FLRFindWidthPeaks(300, &t, &p), 0);
  EXPECT_EQ(p.iMainWidthLow, 5);
  EXPECT_EQ(p.iMainWidthHigh, 6);
  EXPECT_EQ(p.iSecondWidthLow, 12);
  EXPECT_EQ(p.iSecondWidthHigh, 13);
  EXPECT_EQ(p.iSecondWidthHighMax, 13);
  EXPECT_EQ(p.iMainWidthLowMin, 5);
  /* the search stops at bin 24 at 300 dpi: a peak at 25 is not seen */
  FLRCandidateTable u;
  FLRCandidateTableInit(&u, Tag(), 1);
  u.wRunLengthHistogram[25] = 500;
  u.wRunLengthHistogram[3] = 2;
  ASSERT_EQ(FLRFindWidthPeaks(300, &u, &p), 0);
  EXPECT_EQ(p.iMainWidthLow, 3); /* bin 2 is empty: not taken in */
  EXPECT_EQ(p.iMainWidthHigh, 3);
  u.wRunLengthHistogram[24] = 500;
  ASSERT_EQ(FLRFindWidthPeaks(300, &u, &p), 0);
  EXPECT_EQ(p.iMainWidthHigh, 24);
  /* a low resolution has too few bins */
  EXPECT_EQ(FLRFindWidthPeaks(30, &u, &p), ZR_FEWDATA);
  // The failed call still clears the range: the main width is -1 and not the 24 of the call
  // before.
  EXPECT_EQ(p.iMainWidthLow, -1);
  /* adjacent ranges merge */
  FLRCandidateTable m;
  FLRCandidateTableInit(&m, Tag(), 1);
  m.wRunLengthHistogram[3] = 100;
  m.wRunLengthHistogram[4] = 90;
  m.wRunLengthHistogram[5] = 10;
  m.wRunLengthHistogram[6] = 60;
  m.wRunLengthHistogram[7] = 70;
  // Set to 9 so that the -1 expected below can only come from this pass: once the ranges around 3
  // and 7 become one, no second range is left.
  p.iSecondWidthHighMax = 9;
  ASSERT_EQ(FLRFindWidthPeaks(300, &m, &p), 0);
  EXPECT_EQ(p.iMainWidthLow, 3);
  EXPECT_EQ(p.iMainWidthHigh, 7);
  EXPECT_EQ(p.iSecondWidthLow, -1);
  EXPECT_EQ(p.iSecondWidthHighMax, -1);
}

// The results follow the qsort convention, negative meaning that the first argument sorts first.
// Scores and counts run from high to low. Votes compare by the second field, more first, then by a
// smaller third, then by a larger fourth: v4 wins with 3 votes despite its 99.
TEST(FlrFit, ComparisonRules) {
  FLRFitSet a{90, 0}, b{80, 0};
  EXPECT_LT(FLRCompareFitScore(&a, &b), 0);
  EXPECT_EQ(FLRCompareFitScore(&a, &a), 0);
  FLRHistogramBin x{1, 5}, y{2, 9};
  EXPECT_GT(FLRCompareBinCount(&x, &y), 0);
  FLRAngleVote v1{0, 2, 10, 5}, v2{0, 2, 10, 7}, v3{0, 2, 4, 1}, v4{0, 3, 99, 0};
  EXPECT_GT(FLRCompareAngleVotes(&v1, &v2), 0);
  EXPECT_LT(FLRCompareAngleVotes(&v3, &v1), 0);
  EXPECT_LT(FLRCompareAngleVotes(&v4, &v3), 0);
}

/* Runs of 1 and the gaps between them; leading and trailing gaps, and
 * values other than 1, are no runs. */
TEST(FlrMeasure, BitmapRuns) {
  struct Case {
    std::vector<uint8_t> bits;
    int ones, minOnes, maxOnes, sumOnes, gaps, minGap, maxGap, sumGaps;
  };
  const Case cases[] = {
      {{0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0}, 3, 1, 3, 6, 2, 1, 2, 3},
      {{1, 1, 1}, 1, 3, 3, 3, 0, 0, 0, 0},
      {{0, 0, 2, 2, 0}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{1, 2, 1, 0, 0, 0, 1}, 3, 1, 1, 3, 2, 1, 3, 4},
      {{}, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FLRBitmapRuns r;
    // The empty case may pass a null pointer with a length of 0 and must still succeed, while null
    // with a length of 3 is an error. In {1, 2, 1, 0, 0, 0, 1} the 2 separates runs just as a 0
    // does, giving gaps of 1 and 3.
    ASSERT_EQ(FLRMeasureBitmapRuns(c.bits.data(), static_cast<int32_t>(c.bits.size()), &r), ZR_SUCCESS);
    EXPECT_EQ(r.iNumOnes, c.ones);
    EXPECT_EQ(r.iMinOnes, c.minOnes);
    EXPECT_EQ(r.iMaxOnes, c.maxOnes);
    EXPECT_EQ(r.lSumOnes, c.sumOnes);
    EXPECT_EQ(r.iNumGaps, c.gaps);
    EXPECT_EQ(r.iMinGap, c.minGap);
    EXPECT_EQ(r.iMaxGap, c.maxGap);
    EXPECT_EQ(r.lSumGaps, c.sumGaps);
  }
  FLRBitmapRuns r;
  EXPECT_EQ(FLRMeasureBitmapRuns(nullptr, 3, &r), ZR_PARAERROR);
  const uint8_t one = 1;
  EXPECT_EQ(FLRMeasureBitmapRuns(&one, 1, nullptr), ZR_PARAERROR);
}

/* A profile of bars: each bar a run of `width` values of 100 after `gap`
 * values of 0, on a floor of 0. */
struct BarProfile {
  std::vector<int32_t> v;
  void Gap(int n, int32_t value = 0) { v.insert(v.end(), n, value); }
  // The gap goes before each bar, so the first bar starts at position gap and the profile ends on
  // the last bar unless Gap is called afterwards.
  void Bars(int count, int width, int gap) {
    for (int i = 0; i < count; ++i) {
      Gap(gap);
      v.insert(v.end(), width, 100);
    }
  }
};

std::vector<std::pair<int, int>> Bands(const BarProfile& p, int dpi, int* code) {
  FLRSpanList list;
  FLRSpanListInit(&list, Tag(), ZR_ALLOC_TRACKED);
  *code = FLRFindProfileBands(p.v.data(), static_cast<int32_t>(p.v.size()), dpi, &list);
  std::vector<std::pair<int, int>> out;
  // The walk stops at 100 spans, so a list linked wrongly into a circle ends in a failed
  // comparison instead of an endless loop.
  for (const ZRSpan* s = list.pHead; s != nullptr && out.size() < 100; s = s->pNext)
    out.push_back({s->iStart, s->iEnd});
  return out;
}

/* At 300 dpi a bar is 1 to 17 positions wide and bars 17 positions apart
 * still make a series; 20 bars make a band that follows its series. */
TEST(FlrBarcodeBars, ProfileBands) {
  int code = 0;
  {
    BarProfile p;
    p.Bars(25, 3, 4); /* 25 bars from position 4, each 7 positions on */
    p.Gap(30);
    // The last bar starts at 4 + 24 * 7 = 172 and is 3 wide, so the band ends at 174. The 30 empty
    // positions after it are not part of it.
    EXPECT_EQ(Bands(p, 300, &code), (std::vector<std::pair<int, int>>{{4, 4 + 24 * 7 + 2}}));
    EXPECT_EQ(code, ZR_SUCCESS);
  }
  {
    BarProfile p;
    p.Bars(19, 3, 4);
    EXPECT_TRUE(Bands(p, 300, &code).empty()) << "19 bars are no band";
  }
  {
    /* a gap of 18 splits the series: 10 + 19 bars, no band; a gap of 17 does not */
    BarProfile split, joined;
    split.Bars(10, 2, 5);
    split.Bars(1, 2, 18);
    split.Bars(18, 2, 5);
    EXPECT_TRUE(Bands(split, 300, &code).empty());
    joined.Bars(10, 2, 5);
    joined.Bars(1, 2, 17);
    joined.Bars(18, 2, 5);
    EXPECT_EQ(Bands(joined, 300, &code).size(), 1u);
  }
  {
    /* a run of 18 is no bar and ends the series; a run of 17 is a bar */
    BarProfile wide, widest;
    wide.Bars(10, 2, 3);
    wide.Bars(1, 18, 3);
    wide.Bars(19, 2, 3);
    EXPECT_TRUE(Bands(wide, 300, &code).empty());
    widest.Bars(10, 2, 3);
    widest.Bars(1, 17, 3);
    // 10 + 1 + 9 makes exactly the 20 bars needed, so a band appears only if the run of 17 counts
    // as one. It runs from 3 to 114, the last position of the profile.
    widest.Bars(9, 2, 3);
    EXPECT_EQ(Bands(widest, 300, &code), (std::vector<std::pair<int, int>>{{3, static_cast<int>(widest.v.size()) - 1}}));
  }
  {
    /* the level is 2/5 of the mean of the positive values: values of 100
     * among values of 500 (mean 300, level 120) are no bars */
    BarProfile p;
    p.Bars(25, 3, 4);
    // 75 values of 100 and 200 of 500 average about 391, so the level is about 156 and the bars
    // stay below it. The block of 500 is over the level, but at 200 positions far too wide to be a
    // bar.
    p.Gap(200, 500);
    EXPECT_TRUE(Bands(p, 300, &code).empty());
  }
  {
    /* nothing positive: nothing found */
    BarProfile p;
    p.Gap(50);
    EXPECT_TRUE(Bands(p, 300, &code).empty());
    EXPECT_EQ(code, ZR_SUCCESS);
  }
  FLRSpanList list;
  FLRSpanListInit(&list, Tag(), ZR_ALLOC_TRACKED);
  EXPECT_EQ(FLRFindProfileBands(nullptr, 4, 300, &list), ZR_PARAERROR);
}

}  // namespace
