/*
 * contours_test.cpp - the raster contour tracer, grouping, histograms and
 * point lists
 *
 * The tracer is compared with OpenCV's findContours (RETR_CCOMP, 8-connected
 * foreground, CHAIN_APPROX_NONE; ref_contour.py) on random blobs, rings,
 * nested shapes and a page of specks: the same outer and hole contours,
 * with the same boxes and point counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "contour/descriptor_pipeline.h"
#include "contour/zrcontours.h"
#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

// OvRunPath turns the OV_CONTOUR_REF setting into the path of the reference script, which only
// MatchesOpenCV runs.
const std::string kRef = OvRunPath("OV_CONTOUR_REF");

// Runs the tracer once and owns both arrays it hands out. They are released with their counts, and
// only when the call returned 0. Do not copy a Traced: both copies would free the same arrays. The
// -1 start values tell a count that was never written from a real 0.
struct Traced {
  ZRContour* outer = nullptr;
  ZRContour* holes = nullptr;
  int32_t outerCount = -1, holeCount = -1, largestOuter = -1, largestHole = -1;
  int code = 0;
  Traced(const std::vector<uint8_t>& bits, int bpl, int rows) {
    code = ZRRasterContours(bits.data(), bpl, rows, &outer, &outerCount, &largestOuter, &holes, &holeCount,
                            &largestHole);
  }
  ~Traced() {
    if (code == 0) {
      ZRFreeRasterContours(outer, outerCount);
      ZRFreeRasterContours(holes, holeCount);
    }
  }
};

// Expands packed rows to one byte of 0 or 1 per pixel, the form the reference script is given. The
// leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 7 - 2 = 5. The width is
// always bpl * 8, so padding bits would count as pixels here.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& bits, int bpl, int rows) {
  std::vector<uint8_t> px(size_t(bpl) * 8 * rows);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < bpl * 8; ++x) px[size_t(y) * bpl * 8 + x] = (bits[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
  return px;
}

/* Count, count, then sorted (x0 y0 x1 y1 points) of outer and hole contours. */
std::vector<int32_t> Summary(const Traced& t) {
  // The arrays compare element by element, so sorting orders contours by box and then by point
  // count. That makes the comparison independent of the order in which the two tracers find them.
  std::vector<std::array<int32_t, 5>> o, h;
  for (int i = 0; i < t.outerCount; ++i) {
    const ZRContour& c = t.outer[i];
    o.push_back({c.iMinX, c.iMinY, c.iMaxX, c.iMaxY, c.iPointCount});
  }
  for (int i = 0; i < t.holeCount; ++i) {
    const ZRContour& c = t.holes[i];
    h.push_back({c.iMinX, c.iMinY, c.iMaxX, c.iMaxY, c.iPointCount});
  }
  std::sort(o.begin(), o.end());
  std::sort(h.begin(), h.end());
  // The two counts come first because MatchesOpenCV reads them as elements 0 and 1 before it
  // compares the whole vector. The reference output has to use this same layout.
  std::vector<int32_t> v = {t.outerCount, t.holeCount};
  for (auto& b : o) v.insert(v.end(), b.begin(), b.end());
  for (auto& b : h) v.insert(v.end(), b.begin(), b.end());
  return v;
}

struct Page {
  std::vector<uint8_t> bits;
  int bpl, rows;
  std::string name;
};

// Builds a repeatable page from 40 random discs plus noise. The same seed gives the same page,
// since std::mt19937 has a fixed sequence and a braced list evaluates its draws left to right.
// Radii run from 2 to 10, and a disc is hollow when its last draw is 0, one of three values.
Page Blobs(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  struct Disc {
    int x, y, r, hole;
  };
  std::vector<Disc> discs;
  for (int k = 0; k < 40; ++k) discs.push_back({int(rng() % w), int(rng() % h), 2 + int(rng() % 9), int(rng() % 3)});
  auto bits = DrawBits(w, h, [&](int x, int y) {
    bool on = false;
    for (const Disc& d : discs) {
      const int q = (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y);
      // A disc can only add ink. In a hollow centre the first term is false, so the pixel keeps
      // what earlier discs gave it, and a later disc may still fill it. With r = 9 the centre
      // radius is 9 / 2 = 4, so pixels with q up to 16 stay as they were.
      if (q <= d.r * d.r) on = !(d.hole == 0 && q <= (d.r / 2) * (d.r / 2)) || on;
    }
    /* noise: single pixels flipped */
    return ((x * 7919 + y * 104729 + int(seed)) % 97 == 0) ? !on : on;
  });
  return {bits, (w + 7) / 8, h, "blobs " + std::to_string(seed)};
}

// The pages cover different shapes. Specks holds 27 x 24 = 648 lattice pixels; those on rows with
// y % 10 == 2 get a diagonal neighbour, which 8-connectivity joins to them, so there are still 648
// outer contours.
std::vector<Page> Pages() {
  std::vector<Page> pages;
  // The widths are 104, 112, 120 and 128, whole bytes each, so no row ends in padding bits.
  for (uint32_t s = 1; s <= 4; ++s) pages.push_back(Blobs(96 + 8 * s, 80, s));
  /* Concentric rings with shapes nested in their holes, touching the border. */
  pages.push_back({DrawBits(72, 72,
                            [](int x, int y) {
                              // q is the squared distance from (36, 36). The outer ring lies
                              // between radius 30 and 37, and since 36 * 36 = 1296 is below 1369
                              // it reaches the page edge. The second ring and the centre disc sit
                              // inside its hole.
                              const int q = (x - 36) * (x - 36) + (y - 36) * (y - 36);
                              return (q >= 900 && q <= 1369) || (q >= 300 && q <= 500) || q <= 40 ||
                                     (x < 3 && y < 10) || (x == 71 && y > 60);
                            }),
                   9, 72, "rings"});
  /* More than 300 specks (the record arrays grow), some diagonal pairs. */
  pages.push_back({DrawBits(160, 120, [](int x, int y) { return (x % 6 == 1 && y % 5 == 2) || (x % 6 == 2 && y % 10 == 3); }),
                   20, 120, "specks"});
  /* Thin strokes: one-pixel channels, checkerboard corners. */
  pages.push_back({DrawBits(40, 30,
                            [](int x, int y) {
                              // The two columns and two rows cross to enclose a clear 3 x 3 cell
                              // at x 6 to 8, y 5 to 7. On the checkerboard, ink joins through
                              // corners while clear pixels do not, so each clear pixel surrounded
                              // by ink is a hole of its own.
                              return (x == 5 || x == 9 || y == 4 || y == 8) ? (x < 20 && y < 20)
                                                                           : ((x + y) % 2 == 0 && x > 25 && y > 15);
                            }),
                   5, 30, "strokes"});
  return pages;
}

TEST(RasterContours, MatchesOpenCV) {
  const auto pages = Pages();
  // All pages go into one batch, so Python starts once. Output(i) then belongs to the i-th page
  // added, which is why both loops must walk pages in the same order.
  PyBatch batch;
  for (const Page& p : pages)
    batch.Add("contours", Unpack(p.bits, p.bpl, p.rows), std::to_string(p.bpl * 8) + " " + std::to_string(p.rows));
  const int rc = batch.Run(kRef);
  // Exit code 77 means the reference tools are missing, which skips the test; any other non-zero
  // code is a failure.
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < pages.size(); ++i) {
    Traced t(pages[i].bits, pages[i].bpl, pages[i].rows);
    ASSERT_EQ(t.code, 0);
    const auto raw = batch.Output(int(i));
    // The output is raw 32-bit integers, so four bytes make one element. Copying them with memcpy
    // avoids reading integers through a byte pointer.
    std::vector<int32_t> want(raw.size() / 4);
    std::memcpy(want.data(), raw.data(), want.size() * 4);
    const auto mine = Summary(t);
    // Guards the reads of want[0] and want[1] below, which a short output would put out of range.
    ASSERT_GE(want.size(), 2u);
    EXPECT_EQ(mine[0], want[0]) << pages[i].name << " outer count";
    EXPECT_EQ(mine[1], want[1]) << pages[i].name << " hole count";
    EXPECT_EQ(mine, want) << pages[i].name;
  }
}

TEST(RasterContours, SinglePixelRingAndGrowth) {
  {
    const auto bits = DrawBits(8, 3, [](int x, int y) { return x == 3 && y == 1; });
    Traced t(bits, 1, 3);
    ASSERT_EQ(t.code, 0);
    ASSERT_EQ(t.outerCount, 1);
    EXPECT_EQ(t.holeCount, 0);
    const ZRContour& c = t.outer[0];
    EXPECT_EQ(c.uKind, ZR_CONTOUR_OUTER);
    EXPECT_EQ(c.iWidth, 1);
    EXPECT_EQ(c.iHeight, 1);
    EXPECT_EQ(c.iPointCount, 1);
    EXPECT_EQ(c.piX[0], 3);
    EXPECT_EQ(c.piY[0], 1);
  }
  {
    const auto bits = DrawBits(16, 9, [](int x, int y) {
      return x >= 2 && x <= 9 && y >= 1 && y <= 7 && !(x >= 4 && x <= 7 && y >= 3 && y <= 5);
    });
    Traced t(bits, 2, 9);
    ASSERT_EQ(t.code, 0);
    ASSERT_EQ(t.outerCount, 1);
    ASSERT_EQ(t.holeCount, 1);
    EXPECT_EQ(t.largestOuter, 0);
    EXPECT_EQ(t.outer[0].iMinX, 2);
    EXPECT_EQ(t.outer[0].iMaxY, 7);
    // The sides are 8 and 7 pixels, and 2 * (8 + 7) counts each of the four corners twice, so the
    // border has 30 - 4 = 26 points.
    EXPECT_EQ(t.outer[0].iPointCount, 2 * (8 + 7) - 4);
    EXPECT_EQ(t.holes[0].uKind, ZR_CONTOUR_HOLE);
    /* The hole border runs on the ring's pixels around the clear 4 x 3. */
    EXPECT_EQ(t.holes[0].iMinX, 3);
    EXPECT_EQ(t.holes[0].iMaxX, 8);
    EXPECT_EQ(t.holes[0].iMinY, 2);
    EXPECT_EQ(t.holes[0].iMaxY, 6);
  }
  {
    /* 35 x 20 = 700 specks: the outer array grows from 300 by 100 at a time
     * and keeps every record; the largest is the first of equal areas. */
    const auto bits = DrawBits(70, 40, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; });
    Traced t(bits, 9, 40);
    ASSERT_EQ(t.code, 0);
    ASSERT_EQ(t.outerCount, 700);
    EXPECT_EQ(t.largestOuter, 0);
    for (int i = 0; i < 700; ++i) {
      ASSERT_EQ(t.outer[i].iPointCount, 1);
      // Records come in raster order, left to right and then down. With 35 specks a row, i = 36 is
      // the second speck of the second row, at x = 2, y = 2.
      ASSERT_EQ(t.outer[i].piX[0], (i % 35) * 2) << i;
      ASSERT_EQ(t.outer[i].piY[0], (i / 35) * 2) << i;
    }
  }
}

TEST(RasterContours, OutputsMayBeNullAndArgumentsAreChecked) {
  // The debug level is a global shared with other tests, so it is saved here and put back at the
  // end.
  const uint32_t saved = nDebugLevel;
  nDebugLevel = OV_DEBUG_MEMORY;
  MemoryUsage_Clear();
  const auto bits = DrawBits(16, 4, [](int x, int y) { return (x + y) % 5 == 0; });
  int32_t count = 0;
  // Only the outer count is asked for. The count shows that the tracing still ran, and the usage
  // check below shows that the contours it built were released inside the call.
  ASSERT_EQ(ZRRasterContours(bits.data(), 2, 4, nullptr, &count, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_GT(count, 0);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u); /* nothing handed out, nothing left */
  EXPECT_EQ(ZRRasterContours(nullptr, 2, 4, nullptr, &count, nullptr, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRRasterContours(bits.data(), 0, 4, nullptr, &count, nullptr, nullptr, nullptr, nullptr), ZR_PARAERROR);
  EXPECT_EQ(ZRRasterContours(bits.data(), 2, 0, nullptr, &count, nullptr, nullptr, nullptr, nullptr), ZR_PARAERROR);
  ZRFreeRasterContours(nullptr, 0);
  MemoryUsage_Clear();
  nDebugLevel = saved;
}

TEST(GroupContours, HolesInsideTheirOuterBoxes) {
  /* Three frames: one with two holes, one with 24 holes (a grid), one too
   * large for the maxima. */
  const auto bits = DrawBits(128, 64, [](int x, int y) {
    // The first frame covers x 0 to 19, y 0 to 11, with two clear windows, 6 x 8 and 8 x 8.
    if (x < 20 && y < 12) return !((y >= 2 && y <= 9) && ((x >= 2 && x <= 7) || (x >= 10 && x <= 17)));
    // The grid has lines at x = 24, 30 up to 60 and at y = 0, 6 up to 24. Seven by five lines
    // enclose 6 x 4 = 24 cells.
    if (x >= 24 && x < 24 + 37 && y < 25) return x % 6 == 0 || y % 6 == 0;
    // A one-pixel frame, 58 wide and 60 high, which exceeds the maximum of 40 passed below. It is
    // traced but gets no group, hence n = 2 from three outer contours.
    if (x >= 70 && y >= 2 && y < 62) return x == 70 || x == 127 || y == 2 || y == 61;
    return false;
  });
  Traced t(bits, 16, 64);
  ASSERT_EQ(t.code, 0);
  ASSERT_EQ(t.outerCount, 3);
  EXPECT_EQ(t.holeCount, 2 + 24 + 1);
  ZRContourGroup* groups = nullptr;
  int32_t n = -1;
  ASSERT_EQ(ZRGroupContours(0, &groups, &n, t.outer, t.outerCount, 40, 40, t.holes, t.holeCount, 40, 40), 0);
  ASSERT_EQ(n, 2);
  for (int g = 0; g < n; ++g) {
    const ZRContourGroup& grp = groups[g];
    ASSERT_NE(grp.pOuter, nullptr);
    // Tells the groups apart by position, so the test does not rely on their order. The grid has
    // 24 holes but its group is expected to stop at 20, both in the count and in the filled
    // pointers.
    const bool grid = grp.pOuter->iMinX >= 24;
    EXPECT_EQ(grp.iHoleCount, grid ? 20 : 2);
    EXPECT_EQ(grp.iHolesFilled, grp.iHoleCount);
    for (int k = 0; k < grp.iHolesFilled; ++k) {
      EXPECT_GE(grp.apHoles[k]->iMinX, grp.pOuter->iMinX);
      EXPECT_LE(grp.apHoles[k]->iMaxY, grp.pOuter->iMaxY);
      EXPECT_GT(grp.apHoles[k]->iCount, 0);
    }
    EXPECT_GT(grp.pOuter->iCount, 0);
  }
  ZRFreeContourGroups(&groups, n);
  EXPECT_EQ(groups, nullptr);
  // With maxima of 2 no outer contour qualifies. That is still a success, with a count of 0 and a
  // null array, whereas passing no outer contours at all is a parameter error.
  ASSERT_EQ(ZRGroupContours(0, &groups, &n, t.outer, t.outerCount, 2, 2, t.holes, t.holeCount, 2, 2), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(ZRGroupContours(0, &groups, &n, t.outer, 0, 40, 40, t.holes, t.holeCount, 40, 40), ZR_PARAERROR);
}

TEST(ImageHistogram, DepthsAndHistograms) {
  uint8_t px[12] = {1, 2, 3, 1, 2, 3, 9, 9, 9, 1, 5, 250};
  // The twelve bytes are read here as a 4 x 3 gray image, and further down as one row of four
  // 24-bit pixels: (1,2,3), (1,2,3), (9,9,9) and (1,5,250).
  ZRImage g{px, 4, 3, 300, 300, 8, 4, 0, 0};
  std::vector<int32_t> h0(256), h1(256), h2(256), small(255);
  ASSERT_EQ(ZRImageHistogram(&g, h0.data(), 256, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(h0[9], 3);
  EXPECT_EQ(h0[1], 3);
  EXPECT_EQ(ZRImageHistogram(&g, nullptr, 0, h1.data(), 256, nullptr, 0), ZR_PARAERROR);
  // An 8-bit value can be 255, so a histogram needs 256 entries and 255 are refused.
  EXPECT_EQ(ZRImageHistogram(&g, small.data(), 255, nullptr, 0, nullptr, 0), ZR_BUFSMALL);
  ZRImage c{px, 4, 1, 300, 300, 24, 12, 0, 0};
  // h0 still holds the gray counts. Clearing it makes the expected numbers right whether the call
  // resets the buffer or adds to it.
  std::fill(h0.begin(), h0.end(), 0);
  ASSERT_EQ(ZRImageHistogram(&c, h0.data(), 256, h1.data(), 256, h2.data(), 256), 0);
  EXPECT_EQ(h0[1], 3);
  EXPECT_EQ(h1[2], 2);
  EXPECT_EQ(h2[250], 1);
  /* Histogram 0 alone: the third byte is skipped, not written anywhere. */
  std::fill(h0.begin(), h0.end(), 0);
  ASSERT_EQ(ZRImageHistogram(&c, h0.data(), 256, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(h0[1], 3);
  std::fill(h1.begin(), h1.end(), 0);
  ASSERT_EQ(ZRImageHistogram(&c, nullptr, 0, h1.data(), 256, nullptr, 0), 0);
  EXPECT_EQ(h1[9], 1);
  // Histogram 0 or 1 may be asked for alone, but histogram 2 alone is refused.
  EXPECT_EQ(ZRImageHistogram(&c, nullptr, 0, nullptr, 0, h2.data(), 256), ZR_PARAERROR);
  ZRImage one{px, 8, 1, 300, 300, 1, 1, 0, 0};
  EXPECT_EQ(ZRImageHistogram(&one, nullptr, 0, nullptr, 0, nullptr, 0), 0);
}

TEST(PointLists, CopyAndFree) {
  const ZRPoint pts[] = {{1, 2}, {3, 4}, {5, 6}};
  OVPointNode* head = ZRPointsToList(pts, 3);
  ASSERT_NE(head, nullptr);
  // The third node holds the third point, so the list keeps the order of the array.
  EXPECT_EQ(head->next->next->y, 6);
  EXPECT_EQ(head->next->next->next, nullptr);
  ZRFreePointList(&head);
  EXPECT_EQ(head, nullptr);
  // No points gives an empty list, a null head, rather than an error.
  EXPECT_EQ(ZRPointsToList(pts, 0), nullptr);
  ZRFreePointList(nullptr);
}

}  // namespace
