/*
 * Checks the border tracer and what is built on its result: record removal, containment lists,
 * drawing and the test of a point against a contour. A trace fills one SCContourSet, whose records
 * point into a shared point buffer, and the later calls read those records. Many tests keep a copy
 * of the picture to show that tracing leaves it unchanged. Buffers too small for the picture are
 * tried with growth, where they must be enlarged, and without, where the trace must stop. The last
 * test compares bounding boxes with those of a Python script.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "support/toolkit2_shapes.h"
#include "support/toolkit_pages.h"
#include "toolkit/contour.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_toolkit2.py";

// Creates the set for a test and releases it at the end of the scope, also when an ASSERT leaves
// the test early. Records and their points must not be used after that.
struct Set {
  SCContourSet s{};
  Set(int64_t points = 4096, int64_t outer = 64, int64_t inner = 64) {
    EXPECT_EQ(SCCreateContourSet(&s, points, outer, inner), 0);
  }
  ~Set() { SCFreeContourSet(&s); }
};

// Copies the points in traced order, so a comparison checks the direction and the starting pixel
// too.
std::vector<std::pair<int, int>> Points(const SCContour& c) {
  std::vector<std::pair<int, int>> v;
  for (int64_t i = 0; i < c.count; ++i) v.emplace_back(c.points[i].x, c.points[i].y);
  return v;
}

TEST(SCContour, BlockOfNineGivesEightPointsInOrder) {
  Bitmap b(5, 5);
  b.Rect(1, 1, 3, 3);
  const auto before = b.px;
  Set set;
  ASSERT_EQ(SCTraceContours(b.data(), 5, 5, 0, &set.s), 0);
  EXPECT_EQ(b.px, before);
  ASSERT_EQ(set.s.outerCount, 1);
  EXPECT_EQ(set.s.innerCount, 0);
  const SCContour& c = set.s.outer[0];
  // The trace starts at the top left pixel and runs clockwise with y pointing down. The centre (2,
  // 2) has no background neighbour and is missing.
  const std::vector<std::pair<int, int>> want = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}};
  EXPECT_EQ(Points(c), want);
  EXPECT_EQ(c.kind, SC_KIND_OUTER);
  EXPECT_EQ(c.xmin, 1);
  EXPECT_EQ(c.xmax, 3);
  EXPECT_EQ(c.ymin, 1);
  EXPECT_EQ(c.ymax, 3);
  EXPECT_EQ(c.cx, 2);
  EXPECT_EQ(c.cy, 2);
  EXPECT_EQ(c.width, 3);
  EXPECT_EQ(set.s.pointCount, 8);
  /* the closing return to the start lies just behind the counted points */
  EXPECT_EQ(set.s.points[8].x, 1);
  EXPECT_EQ(set.s.points[8].y, 1);

  // -1 means inside, 0 on the contour and 1 outside; a contour without points has no inside.
  EXPECT_EQ(SCPointInContour(2, 2, c.points, c.count), -1);
  EXPECT_EQ(SCPointInContour(5, 2, c.points, c.count), 1);
  EXPECT_EQ(SCPointInContour(3, 2, c.points, c.count), 0);
  EXPECT_EQ(SCPointInContour(2, 2, c.points, 0), 1);
}

TEST(SCContour, LonePixelRingsAndV) {
  {
    Bitmap b(5, 5);
    b.at(2, 2) = 1;
    Set set;
    ASSERT_EQ(SCTraceContours(b.data(), 5, 5, 0, &set.s), 0);
    ASSERT_EQ(set.s.outerCount, 1);
    EXPECT_EQ(set.s.outer[0].count, 1);
    EXPECT_EQ(set.s.outer[0].width, 1);
    EXPECT_EQ(set.s.outer[0].height, 1);
  }
  {
    Bitmap b(12, 12);
    b.Ring(1, 1, 10, 10, 2);
    Set set;
    ASSERT_EQ(SCTraceContours(b.data(), 12, 12, 0, &set.s), 0);
    EXPECT_EQ(set.s.outerCount, 1);
    ASSERT_EQ(set.s.innerCount, 1);
    EXPECT_EQ(set.s.inner[0].kind, SC_KIND_INNER);
    // An inner contour runs on the ink around the hole, not on the hole itself. The two-pixel ring
    // has ink in columns 1, 2, 9 and 10, so its box goes from 2 to 9.
    EXPECT_EQ(set.s.inner[0].xmin, 2);
    EXPECT_EQ(set.s.inner[0].xmax, 9);
  }
  {
    Bitmap b(10, 10);
    b.Ring(1, 1, 8, 8, 1);
    Set set;
    ASSERT_EQ(SCTraceContours(b.data(), 10, 10, 0, &set.s), 0);
    EXPECT_EQ(set.s.outerCount, 1);
    // The stroke is one pixel wide, so the hole borders on pixels the outer contour has already
    // covered, and no inner contour is reported.
    EXPECT_EQ(set.s.innerCount, 0);
  }
  {
    /* V of one-pixel strokes: (1,1) (2,2) (3,3) (4,2) (5,1) */
    Bitmap b(7, 5);
    b.at(1, 1) = b.at(2, 2) = b.at(3, 3) = b.at(4, 2) = b.at(5, 1) = 9;
    Set set;
    ASSERT_EQ(SCTraceContours(b.data(), 7, 5, 0, &set.s), 0);
    ASSERT_EQ(set.s.outerCount, 1);
    EXPECT_EQ(set.s.innerCount, 0);
    // The walk goes along the strokes and back: the two ends count once, the three pixels between
    // them twice, 2 + 3 * 2 = 8.
    EXPECT_EQ(set.s.outer[0].count, 8);
  }
}

TEST(SCContour, FrameIsNotTracedAndStaysAsItWas) {
  Bitmap b(8, 6);
  // The frame gets different nonzero values, so the comparison shows whether each one comes back
  // and not just whether the pixels are set.
  b.Rect(0, 0, 7, 0, 7);   /* first row */
  b.Rect(0, 5, 7, 5, 3);   /* last row */
  b.Rect(7, 0, 7, 5, 5);   /* last column */
  b.Rect(3, 2, 4, 3, 1);
  const auto before = b.px;
  Set set;
  ASSERT_EQ(SCTraceContours(b.data(), 8, 6, 0, &set.s), 0);
  EXPECT_EQ(b.px, before);
  ASSERT_EQ(set.s.outerCount, 1);
  EXPECT_EQ(set.s.outer[0].xmin, 3);
}

TEST(SCContour, CheckerboardStopsWithoutOverrun) {
  const int w = 24, h = 20;
  Bitmap b(w, h);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) b.at(x, y) = ((x + y) & 1) ? 255 : 0;
  // A lone frame pixel with a value of its own, which has to survive both the stopped and the
  // complete traces.
  b.at(0, 0) = 77;
  const auto before = b.px;
  {
    /* capacity exactly w * h: large-buffer mode, still full */
    Set set(w * h, 64, 512);
    // Pixels of a checkerboard are passed several times, so the points can outnumber the pixels
    // and w * h is not enough.
    EXPECT_EQ(SCTraceContours(b.data(), w, h, 0, &set.s), -1);
    EXPECT_LE(set.s.pointCount, set.s.pointCapacity);
    EXPECT_EQ(b.px, before);
  }
  {
    Set set(64, 64, 512);
    EXPECT_EQ(SCTraceContours(b.data(), w, h, 0, &set.s), -1);
    EXPECT_EQ(b.px, before);
  }
  {
    /* with growth the whole board is traced; points move with the buffer */
    Set set(16, 1, 1);
    ASSERT_EQ(SCTraceContours(b.data(), w, h, 1, &set.s), 0);
    EXPECT_GT(set.s.pointCount, w * h);
    EXPECT_EQ(set.s.outerCount, 1);
    EXPECT_GT(set.s.innerCount, 50);
    for (int64_t i = 0; i < set.s.innerCount; ++i) {
      const SCContour& c = set.s.inner[i];
      ASSERT_GE(c.points, set.s.points);
      ASSERT_LE(c.points + c.count, set.s.points + set.s.pointCount);
      EXPECT_EQ(b.at(c.points[0].x, c.points[0].y), 255);
    }
    EXPECT_EQ(b.px, before);
  }
}

TEST(SCContour, FullBufferIsLogged) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/tk2log-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  SetDebugSettings(2, dir);
  Bitmap b(12, 10);
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 11; ++x) b.at(x, y) = ((x + y) & 1) ? 255 : 0;
  Set set(16, 4, 4);
  EXPECT_EQ(SCTraceContours(b.data(), 12, 10, 0, &set.s), -1);
  // Turns logging off before the file is read and removed, so later tests do not log into this
  // directory.
  SetDebugSettings(0, "");
  const std::string path = std::string(dir) + "/DebugLog.Log";
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  // The file goes first, because rmdir removes empty directories only.
  remove(path.c_str());
  rmdir(dir);
  EXPECT_NE(text.find("[SCSketchContour:"), std::string::npos) << text;
  EXPECT_NE(text.find("] Warning! #3921 Buffer is full.\n"), std::string::npos) << text;
  // (2, 1) is the first ink pixel in scan order: row 1 starts at x = 1, where x + y is even and
  // the pixel is blank.
  EXPECT_NE(text.find("] Error! #3658 Stop at (2, 1)\n"), std::string::npos) << text;
}

TEST(SCContour, RecordArraysFullWithoutGrowth) {
  Bitmap b(20, 8);
  for (int i = 0; i < 4; ++i) b.Rect(1 + 4 * i, 2, 2 + 4 * i, 4);
  Set set(1024, 2, 2);
  // The trace reports -1, but the two contours that found room stay in the set.
  EXPECT_EQ(SCTraceContours(b.data(), 20, 8, 0, &set.s), -1);
  EXPECT_EQ(set.s.outerCount, 2);
  Set grow(1024, 1, 1);
  EXPECT_EQ(SCTraceContours(b.data(), 20, 8, 1, &grow.s), 0);
  EXPECT_EQ(grow.s.outerCount, 4);
  // One enlargement is enough for four records, so the capacity is the initial 1 plus a single
  // growth step.
  EXPECT_EQ(grow.s.outerCapacity, 1 + SC_RECORD_GROWTH);
}

TEST(SCContour, AreaFiltersAndExcludedRectangle) {
  Bitmap b(400, 200);
  b.Rect(10, 10, 309, 59);   /* 300 x 50: too wide */
  b.Rect(10, 100, 49, 139);  /* 40 x 40: kept */
  b.Rect(200, 100, 239, 139);  /* 40 x 40 inside the excluded rectangle */
  b.Rect(340, 150, 349, 159);  /* 10 x 10: too small */
  Set set(100000, 16, 16);
  // The last four numbers are the excluded rows 90 to 150 and columns 150 to 250. The third block,
  // rows 100 to 139 and columns 200 to 239, lies inside them.
  ASSERT_EQ(SCTraceContoursInArea(b.data(), 400, 200, 0, &set.s, 70, 600, 20, 120, 20, 120, 20, 120, 20, 120, 0, 199,
                                  0, 399, 90, 150, 150, 250),
            0);
  ASSERT_EQ(set.s.outerCount, 1);
  EXPECT_EQ(set.s.outer[0].xmin, 10);
  EXPECT_EQ(set.s.outer[0].ymin, 100);
  /* every pair inactive: all four traced */
  Set all(100000, 16, 16);
  // A pair of zeros, or one whose upper end is below its lower end, switches its filter off.
  ASSERT_EQ(SCTraceContoursInArea(b.data(), 400, 200, 0, &all.s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1, 0, -1, 0,
                                  -1),
            0);
  EXPECT_EQ(all.s.outerCount, 4);
  /* area rows keep only contours inside them */
  Set rows(100000, 16, 16);
  // Rows 90 to 199 drop the block in rows 10 to 59. The block at column 200 now counts, as no
  // rectangle is excluded.
  ASSERT_EQ(SCTraceContoursInArea(b.data(), 400, 200, 0, &rows.s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 199, 0, 0, 0, -1,
                                  0, -1),
            0);
  EXPECT_EQ(rows.s.outerCount, 3);
  /* a full record array leaves contours out but the scan goes on */
  Set small(100000, 1, 1);
  // Unlike SCTraceContours with full records, this returns 0, so the result alone does not tell
  // that contours are missing.
  EXPECT_EQ(SCTraceContoursInArea(b.data(), 400, 200, 0, &small.s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1, 0, -1,
                                  0, -1),
            0);
  EXPECT_EQ(small.s.outerCount, 1);
}

TEST(SCContour, RemoveResetSummary) {
  Bitmap b(20, 8);
  for (int i = 0; i < 4; ++i) b.Rect(1 + 4 * i, 2, 2 + 4 * i, 4);
  Set set;
  ASSERT_EQ(SCTraceContours(b.data(), 20, 8, 0, &set.s), 0);
  ASSERT_EQ(set.s.outerCount, 4);
  const int64_t lastX = set.s.outer[3].xmin;
  // Index 7 is beyond the four records: nothing is removed and the call still returns 0.
  EXPECT_EQ(SCRemoveContour(1, 7, nullptr, &set.s), 0);
  EXPECT_EQ(set.s.outerCount, 4);
  EXPECT_EQ(SCRemoveContour(1, 3, nullptr, &set.s), 0);
  EXPECT_EQ(set.s.outerCount, 3);
  // The blocks start at x = 1, 5, 9 and 13. After index 3 has gone, removing index 0 moves the
  // record with 9 into its place, so indexes and record pointers held across a removal may mean
  // another contour.
  EXPECT_EQ(SCRemoveContour(1, 0, set.s.outer + 0, &set.s), 0);
  EXPECT_EQ(set.s.outerCount, 2);
  EXPECT_EQ(set.s.outer[0].xmin, 9);  /* the former last record took its place */
  (void)lastX;
  EXPECT_EQ(SCRemoveContour(5, 0, nullptr, &set.s), 0);
  char text[400];
  SCContourSetSummary(&set.s, text, sizeof text);
  EXPECT_NE(std::string(text).find("Outer contour size/capacity: 2 / 64 (7 KB)\n"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("Total structure capacity: "), std::string::npos);
  // The text is cut to the buffer, here 7 characters and the terminator.
  char tiny[8];
  SCContourSetSummary(&set.s, tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), "Outer c");
  // A reset clears the counts but keeps the capacities, so the set can be filled again without a
  // new allocation.
  SCResetContourSet(&set.s);
  EXPECT_EQ(set.s.outerCount, 0);
  EXPECT_EQ(set.s.pointCount, 0);
  EXPECT_EQ(set.s.outerCapacity, 64);
}

TEST(SCContour, TreeListsEveryContainer) {
  Bitmap b(40, 40);
  b.Ring(1, 1, 38, 38, 3);
  b.Ring(8, 8, 31, 31, 3);
  b.Rect(16, 16, 23, 23);
  Set set;
  ASSERT_EQ(SCTraceContours(b.data(), 40, 40, 0, &set.s), 0);
  ASSERT_EQ(SCBuildContourTree(&set.s), 0);
  ASSERT_EQ(set.s.outerCount, 3);
  /* the outermost ring holds the two inner outer borders */
  const SCContour* big = nullptr;
  for (int64_t i = 0; i < set.s.outerCount; ++i)
    if (set.s.outer[i].xmin == 1) big = &set.s.outer[i];
  ASSERT_NE(big, nullptr);
  // Contours nested at any depth are listed, not just the next level: the big ring lists both the
  // second ring and the block within it.
  EXPECT_EQ(big->outerChildCount, 2u);
  EXPECT_GE(big->innerChildCount, 2u);
  // The list must not hold the contour itself, which is the one starting at column 1.
  for (uint64_t k = 0; k < big->outerChildCount; ++k) EXPECT_GT(big->outerChildren[k]->xmin, 1);
  EXPECT_LE(set.s.childCount, set.s.childCapacity);
  /* built twice gives the same lists */
  const uint64_t n = big->outerChildCount;
  ASSERT_EQ(SCBuildContourTree(&set.s), 0);
  EXPECT_EQ(big->outerChildCount, n);
}

TEST(SCContour, TreeRowsCoveredByManyRecords) {
  /* Many records share the same rows while the largest xmax is small: the
   * row lists must take every one of them. */
  Set set(1000, 64, 64);
  std::vector<OVPoint> pts;
  // The vector is complete before addresses of its elements are taken, because a later push_back
  // could move them.
  for (int i = 0; i < 40; ++i) pts.push_back({2, 0});
  for (int i = 0; i < 40; ++i) ASSERT_EQ(SCAddContour(&pts[i], 1, 0, 2, 0, 100, 1, 1, &set.s), 0);
  ASSERT_EQ(SCBuildContourTree(&set.s), 0);
  // All records have the same extents, so each lists the other 39 and not itself.
  EXPECT_EQ(set.s.childCount, 40 * 39);
  EXPECT_EQ(set.s.outer[5].outerChildCount, 39u);
}

TEST(SCContour, BoundedFollower) {
  Bitmap b(5, 5);
  b.Rect(0, 0, 2, 2);
  OVPoint* pts = nullptr;
  int64_t count = 0, cap = 0;
  // The block touches the picture's corner, where SCTraceContours would not look. The result 9
  // counts the 8 border points and the closing return to the start, and the empty buffer is
  // allocated on the way.
  EXPECT_EQ(SCFollowBorderBounded(0, 0, b.data(), 5, 5, 1, &pts, &count, &cap, 1), 9);
  EXPECT_EQ(cap, SC_POINT_GROWTH);
  EXPECT_EQ(pts[8].x, 0);
  EXPECT_EQ(pts[8].y, 0);
  // (1, 1) is ink surrounded by ink, so no border starts there and the call gives an error; on the
  // blank pixel (4, 4) it returns 0.
  EXPECT_EQ(SCFollowBorderBounded(1, 1, b.data(), 5, 5, 1, &pts, &count, &cap, 1), -4005);
  EXPECT_EQ(SCFollowBorderBounded(4, 4, b.data(), 5, 5, 1, &pts, &count, &cap, 1), 0);
  EXPECT_EQ(SCFollowBorderBounded(0, 0, b.data(), 5, 5, 1, nullptr, &count, &cap, 1), -4003);
  FreeMemoryInternal(pts);
  OVPoint small[4];
  OVPoint* sp = small;
  int64_t scap = 4;
  // With growth off the caller's array is filled to its 4 entries and the call fails, leaving the
  // count at what was stored.
  EXPECT_EQ(SCFollowBorderBounded(0, 0, b.data(), 5, 5, 1, &sp, &count, &scap, 0), -4001);
  EXPECT_EQ(count, 4);
}

TEST(SCContour, DrawPaintsPoints) {
  Bitmap b(6, 6);
  b.Rect(1, 1, 3, 3);
  Set set;
  ASSERT_EQ(SCTraceContours(b.data(), 6, 6, 0, &set.s), 0);
  std::vector<uint8_t> rgb(6 * 6 * 3, 0);
  const uint8_t red[3] = {200, 0, 0}, none[3] = {0, 0, 0};
  SCDrawContours(rgb.data(), 6, 6, &set.s, red, none);
  // The index is (row * 6 + column) * 3, so this is pixel (1, 2) on the left side of the block.
  // (2, 2) below is its interior and stays black.
  EXPECT_EQ(rgb[(2 * 6 + 1) * 3], 200);
  EXPECT_EQ(rgb[(1 * 6 + 1) * 3 + 2], 255);  /* first point carries the counts */
  EXPECT_EQ(rgb[(2 * 6 + 2) * 3], 0);
}

TEST(SCContour, BadArguments) {
  Set set;
  uint8_t px[9] = {};
  EXPECT_EQ(SCTraceContours(nullptr, 3, 3, 0, &set.s), -4003);
  EXPECT_EQ(SCTraceContours(px, 3, 3, 0, nullptr), -4003);
  EXPECT_EQ(SCTraceContours(px, 0, 3, 0, &set.s), -4003);
  // The product of the two sizes is a positive 9 here, so each side has to be checked by itself.
  EXPECT_EQ(SCTraceContours(px, -3, -3, 0, &set.s), -4003);
  uint8_t one = 255;
  // A single pixel is all frame, so the call succeeds and finds no contour.
  EXPECT_EQ(SCTraceContours(&one, 1, 1, 0, &set.s), 0);
  EXPECT_EQ(one, 255);
  EXPECT_EQ(set.s.outerCount, 0);
  EXPECT_EQ(SCCreateContourSet(nullptr, 1, 1, 1), -4003);
  SCContourSet huge{};
  EXPECT_EQ(SCCreateContourSet(&huge, INT64_C(1) << 40, 1, 1), -4001);
  // A failed creation leaves no point buffer behind for the caller to release.
  EXPECT_EQ(huge.points, nullptr);
}

TEST(SCContour, AgreesWithOpenCV) {
  PyBatch batch;
  std::vector<Bitmap> pages;
  for (uint32_t seed = 1; seed <= 4; ++seed) pages.push_back(MakeShapePage(5, 4, 24, seed));
  for (auto& p : pages) batch.Add("contours", p.px, std::to_string(p.w) + " " + std::to_string(p.h));
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy, scipy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < pages.size(); ++i) {
    // Room for 65536 points and 256 records of each kind with growth off, so a page that needs
    // more fails at the next line and not in the comparison.
    Set set(1 << 16, 256, 256);
    ASSERT_EQ(SCTraceContours(pages[i].data(), pages[i].w, pages[i].h, 0, &set.s), 0);
    std::vector<std::array<int, 4>> outer, hole;
    for (int64_t k = 0; k < set.s.outerCount; ++k) {
      const SCContour& c = set.s.outer[k];
      outer.push_back({int(c.xmin), int(c.ymin), int(c.xmax), int(c.ymax)});
    }
    for (int64_t k = 0; k < set.s.innerCount; ++k) {
      const SCContour& c = set.s.inner[k];
      hole.push_back({int(c.xmin), int(c.ymin), int(c.xmax), int(c.ymax)});
    }
    // The two sides may find the contours in different orders, so the boxes are compared as sorted
    // lists.
    std::sort(outer.begin(), outer.end());
    std::sort(hole.begin(), hole.end());
    // Same layout as the script's reply: the two counts, then four int32 values for each outer
    // box, then for each hole.
    std::vector<int32_t> mine = {int32_t(outer.size()), int32_t(hole.size())};
    for (auto& b : outer) mine.insert(mine.end(), b.begin(), b.end());
    for (auto& b : hole) mine.insert(mine.end(), b.begin(), b.end());
    const auto ref = batch.Output(static_cast<int>(i));
    std::vector<int32_t> want(ref.size() / 4);
    std::memcpy(want.data(), ref.data(), want.size() * 4);
    EXPECT_EQ(mine, want) << "page " << i;
  }
}

}  // namespace
