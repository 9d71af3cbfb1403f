/*
 * preprocess_rows_test.cpp - rows kept between the calls of a side, and the
 * initial document box found on an edge map
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/preprocess_allocfail.h"
#include "frame/memory.h"

namespace {

/* A strip of nRows rows whose every byte tells its row and column. */
struct Strip {
  int w, rows, bpl;
  std::vector<uint8_t> px;
  std::vector<const uint8_t*> ptrs;
  Strip(int width, int nRows, int bytesPerPixel, int seed = 0) : w(width), rows(nRows), bpl(width * bytesPerPixel + 3) {
    px.resize((size_t)rows * bpl);
    for (int y = 0; y < rows; ++y)
      for (int i = 0; i < bpl; ++i) px[(size_t)y * bpl + i] = (uint8_t)(y * 7 + i * 3 + seed);
    for (int y = 0; y < rows; ++y) ptrs.push_back(px.data() + (size_t)y * bpl);
  }
  const uint8_t* Row(int y) const { return px.data() + (size_t)y * bpl; }
};

void FreeKept(CDCInputInfo& in) {
  for (uint8_t** p : {&in.pTopExImageANext, &in.pTopExImageBNext, &in.pTopExIRImageANext, &in.pTopExIRImageBNext,
                      &in.pTopImageANext, &in.pTopImageBNext, &in.pTopIRImageANext, &in.pTopIRImageBNext}) {
    FreeMemoryInternal(*p);
    *p = nullptr;
  }
}

}  // namespace

TEST(cdcSetTopExImageNext, KeepsTheTailOfTheStrip) {
  struct Case {
    int width, rows, pageMode, rear;
    int kept;
  } cases[] = {
      {1000, 400, 0, 0, 250}, /* a quarter of the width */
      {1000, 100, 0, 0, 100}, /* the whole strip */
      {1000, 400, 0, 1, 250}, /* rear side */
      {1000, 400, 1, 0, 0},   /* page mode keeps nothing */
      {1003, 400, 0, 0, 250}, /* 250.75 truncated */
      {3, 400, 0, 0, 0},      /* under four pixels wide: nothing */
      {1000, 0, 0, 0, 0},     /* no rows */
  };
  for (const Case& k : cases) {
    CDCInputInfo in{};
    in.nIsRearSide = k.rear;
    in.IsPageMode = k.pageMode;
    Strip s(k.width, std::max(k.rows, 1), 1);
    ASSERT_EQ(cdcSetTopExImageNext(&in, s.ptrs.data(), k.width, k.rows, s.bpl, s.bpl, nullptr, 0), 1);
    uint8_t* kept = k.rear ? in.pTopExImageBNext : in.pTopExImageANext;
    const int lines = k.rear ? in.nTopExImageBNextLines : in.nTopExImageANextLines;
    EXPECT_EQ(lines, k.kept) << k.width << " " << k.rows;
    EXPECT_EQ(k.rear ? in.nTopExImageANextLines : in.nTopExImageBNextLines, 0);
    if (k.kept == 0) {
      EXPECT_EQ(kept, nullptr);
    } else {
      ASSERT_NE(kept, nullptr);
      for (int r = 0; r < k.kept; ++r)
        ASSERT_EQ(std::memcmp(kept + (size_t)r * s.bpl, s.Row(k.rows - k.kept + r), s.bpl), 0) << r;
    }
    FreeKept(in);
  }
  /* no row pointers: the kept tail becomes none */
  CDCInputInfo in{};
  Strip s(400, 50, 1);
  ASSERT_EQ(cdcSetTopExImageNext(&in, s.ptrs.data(), 400, 50, s.bpl, s.bpl, nullptr, 0), 1);
  EXPECT_EQ(in.nTopExImageANextLines, 50);
  ASSERT_EQ(cdcSetTopExImageNext(&in, nullptr, 400, 50, s.bpl, s.bpl, nullptr, 0), 1);
  EXPECT_EQ(in.nTopExImageANextLines, 0);
  EXPECT_EQ(in.pTopExImageANext, nullptr);
  EXPECT_EQ(cdcSetTopExImageNext(nullptr, s.ptrs.data(), 400, 50, s.bpl, s.bpl, nullptr, 0), -2);
}

TEST(cdcSetTopExImageNext, IRRowsAndRefusals) {
  CDCInputInfo in{};
  in.nHasIRA = 1;
  Strip s(400, 150, 3), ir(400, 150, 1, 99);
  ASSERT_EQ(cdcSetTopExImageNext(&in, s.ptrs.data(), 400, 150, s.bpl, s.bpl, ir.px.data(), ir.bpl), 1);
  ASSERT_EQ(in.nTopExImageANextLines, 100);
  ASSERT_NE(in.pTopExIRImageANext, nullptr);
  EXPECT_EQ(std::memcmp(in.pTopExIRImageANext, ir.Row(50), (size_t)100 * ir.bpl), 0);
  uint8_t* const old = in.pTopExImageANext;
  uint8_t* const oldIR = in.pTopExIRImageANext;
  /* IR recorded for the side but not given: -2, the old rows stay */
  Strip t(400, 80, 3, 5);
  EXPECT_EQ(cdcSetTopExImageNext(&in, t.ptrs.data(), 400, 80, t.bpl, t.bpl, nullptr, 0), -2);
  EXPECT_EQ(in.pTopExImageANext, old);
  EXPECT_EQ(in.pTopExIRImageANext, oldIR);
  EXPECT_EQ(in.nTopExImageANextLines, 100);
  /* memory short for either block: -9, the old rows stay */
  const int blocks = CountAllocations([&] {
    Strip u(400, 80, 3, 6);
    CDCInputInfo other{};
    other.nHasIRA = 1;
    ASSERT_EQ(cdcSetTopExImageNext(&other, u.ptrs.data(), 400, 80, u.bpl, u.bpl, ir.px.data(), ir.bpl), 1);
    FreeKept(other);
  });
  ASSERT_EQ(blocks, 2);
  for (int f = 0; f < blocks; ++f) {
    FailAllocation(f, [&] { EXPECT_EQ(cdcSetTopExImageNext(&in, t.ptrs.data(), 400, 80, t.bpl, t.bpl, ir.px.data(), ir.bpl), -9); });
    EXPECT_EQ(in.pTopExImageANext, old);
    EXPECT_EQ(in.nTopExImageANextLines, 100);
  }
  /* the rear side has no IR: its rows are kept without */
  in.nIsRearSide = 1;
  EXPECT_EQ(cdcSetTopExImageNext(&in, t.ptrs.data(), 400, 80, t.bpl, t.bpl, nullptr, 0), 1);
  EXPECT_EQ(in.nTopExImageBNextLines, 80);
  EXPECT_EQ(in.pTopExIRImageBNext, nullptr);
  FreeKept(in);
}

TEST(cdcSetTopImageNext, KeepsTheRequestedRows) {
  struct Case {
    int rows, pageMode, rear, kept;
  } cases[] = {{37, 0, 0, 37}, {37, 0, 1, 37}, {37, 1, 0, 0}, {0, 0, 0, 0}, {-3, 0, 0, 0}};
  for (const Case& k : cases) {
    CDCInputInfo in{};
    in.IsPageMode = k.pageMode;
    in.nIsRearSide = k.rear;
    Strip s(300, 40, 1);
    ASSERT_EQ(cdcSetTopImageNext(&in, s.ptrs.data(), k.rows, s.bpl, s.bpl, nullptr, 0), 1);
    uint8_t* kept = k.rear ? in.pTopImageBNext : in.pTopImageANext;
    EXPECT_EQ(k.rear ? in.nTopImageBNextLines : in.nTopImageANextLines, k.kept);
    if (k.kept) {
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(std::memcmp(kept, s.px.data(), (size_t)k.kept * s.bpl), 0);
    } else {
      EXPECT_EQ(kept, nullptr);
    }
    FreeKept(in);
  }
  /* rows given by separate pointers are joined */
  CDCInputInfo in{};
  in.nHasIRB = 1;
  in.nIsRearSide = 1;
  Strip s(300, 40, 1), ir(300, 40, 1, 3);
  std::vector<const uint8_t*> rev(s.ptrs.rbegin(), s.ptrs.rend());
  ASSERT_EQ(cdcSetTopImageNext(&in, rev.data(), 40, s.bpl, s.bpl, ir.px.data(), ir.bpl), 1);
  for (int r = 0; r < 40; ++r) ASSERT_EQ(std::memcmp(in.pTopImageBNext + (size_t)r * s.bpl, s.Row(39 - r), s.bpl), 0);
  EXPECT_EQ(std::memcmp(in.pTopIRImageBNext, ir.px.data(), (size_t)40 * ir.bpl), 0);
  uint8_t* const old = in.pTopImageBNext;
  EXPECT_EQ(cdcSetTopImageNext(&in, s.ptrs.data(), 10, s.bpl, s.bpl, nullptr, 0), -2);
  EXPECT_EQ(in.pTopImageBNext, old);
  EXPECT_EQ(in.nTopImageBNextLines, 40);
  FailAllocation(1, [&] { EXPECT_EQ(cdcSetTopImageNext(&in, s.ptrs.data(), 10, s.bpl, s.bpl, ir.px.data(), ir.bpl), -9); });
  EXPECT_EQ(in.pTopImageBNext, old);
  /* in page mode the held rows are released */
  in.IsPageMode = 1;
  EXPECT_EQ(cdcSetTopImageNext(&in, s.ptrs.data(), 10, s.bpl, s.bpl, nullptr, 0), 1);
  EXPECT_EQ(in.pTopImageBNext, nullptr);
  EXPECT_EQ(in.pTopIRImageBNext, nullptr);
  EXPECT_EQ(in.nTopImageBNextLines, 0);
  EXPECT_EQ(cdcSetTopImageNext(nullptr, s.ptrs.data(), 10, s.bpl, s.bpl, nullptr, 0), -2);
}

// Row pointers that start inside their lines (a window x pixels in) are
// read for the row's own bytes only: the kept lines hold them, then zero.
TEST(cdcSetTopImageNext, ReadsOnlyTheRowBytes) {
  Strip s(300, 40, 1);
  const int x = 5, own = 300 - x;
  std::vector<const uint8_t*> inner;
  for (const uint8_t* p : s.ptrs) inner.push_back(p + x);
  for (int ex = 0; ex < 2; ++ex) {
    CDCInputInfo in{};
    if (ex) {
      ASSERT_EQ(cdcSetTopExImageNext(&in, inner.data(), 300, 40, s.bpl, own, nullptr, 0), 1);
    } else {
      ASSERT_EQ(cdcSetTopImageNext(&in, inner.data(), 40, s.bpl, own, nullptr, 0), 1);
    }
    const int lines = ex ? in.nTopExImageANextLines : in.nTopImageANextLines;
    const uint8_t* kept = ex ? in.pTopExImageANext : in.pTopImageANext;
    const int first = 40 - lines;
    ASSERT_GT(lines, 0);
    ASSERT_NE(kept, nullptr);
    for (int r = 0; r < lines; ++r) {
      const uint8_t* line = kept + (size_t)r * s.bpl;
      EXPECT_EQ(std::memcmp(line, s.Row(first + r) + x, own), 0) << r;
      for (int i = own; i < s.bpl; ++i) ASSERT_EQ(line[i], 0) << r << " " << i;
    }
    FreeKept(in);
  }
}

/* ---- initial positions --------------------------------------------------- */

namespace {

struct EdgePlane {
  int w, h, stride;
  std::vector<uint8_t> plane;
  CDCInfo info{};
  EdgePlane(int width, int height) : w(width), h(height), stride(width + 32) {
    plane.assign((size_t)(height + 32) * stride, 0);
    info.pEdgeOrigin = At(0, 0);
    info.nEdgeStride = stride;
    info.SampleWidth = w;
    info.SampleHeight = h;
    info.SampleResolution = 100;
  }
  uint8_t* At(int x, int y) { return plane.data() + 16 * (stride + 1) + (size_t)y * stride + x; }
  void Set(int x, int y, uint8_t v = 0x80) { *At(x, y) = v; }
  /* outline of [x0, x1) x [y0, y1), two pixels thick */
  void Outline(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2) Set(x, y);
  }
  int Run() { return cdcFindInitPositions(&info); }
  std::vector<int> Box() const {
    return {info.nDocPos_Top, info.nDocPos_Left, info.nDocPos_Right, info.nDocPos_Bottom};
  }
};

}  // namespace

TEST(cdcFindInitPositions, NoEdgeGivesTheWholeImage) {
  EdgePlane p(300, 500);
  EXPECT_EQ(p.Run(), 102);
  EXPECT_EQ(p.Box(), (std::vector<int>{1, 1, 299, 499}));
  /* two sampled columns and nothing between them */
  EdgePlane q(600, 500);
  q.Set(60, 100);
  q.Set(90, 100);
  EXPECT_EQ(q.Run(), 102);
  EXPECT_EQ(q.Box(), (std::vector<int>{1, 1, 599, 499}));
  /* values below 16 are no edge */
  EdgePlane r(600, 500);
  r.Outline(100, 100, 500, 450);
  for (auto& b : r.plane) b = b ? 0x0F : 0;
  EXPECT_EQ(r.Run(), 102);
  EXPECT_EQ(cdcFindInitPositions(nullptr), -2);
}

TEST(cdcFindInitPositions, RectangleBox) {
  /* top row rule (150 - 50) overruled by the band rise at 150 (t = 140);
   * bottom from the band rise at 700; sides from the sampled columns
   * 120 .. 480 widened by the 30-column step */
  EdgePlane p(600, 900);
  p.Outline(100, 150, 500, 700);
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(p.Box(), (std::vector<int>{140, 90, 510, 710}));
}

TEST(cdcFindInitPositions, SecondSamplingBetweenTwoColumns) {
  /* a 30-column bar hits only the sampled columns 60 and 90; the finer
   * sampling between them (step 1) finds it */
  EdgePlane p(600, 900);
  for (int x = 60; x <= 90; ++x)
    for (int y = 300; y < 306; ++y) p.Set(x, y);
  EXPECT_EQ(p.Run(), 1);
  const auto b = p.Box();
  /* 31 columns are under 0.8 inch: the whole width */
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 599);
  EXPECT_LE(b[0], 300);
  EXPECT_GE(b[3], 305);
}

TEST(cdcFindInitPositions, LoneEndColumnsAreTrimmed) {
  struct Case {
    int neighbourEdges;
    int left;
  } cases[] = {
      {3, 90},  /* column 0 dropped: left from column 120 */
      {4, -30}, /* column 0 stays: 0 - 30, so 1 */
  };
  for (const Case& k : cases) {
    EdgePlane p(600, 900);
    p.Outline(100, 150, 500, 700);
    p.Set(0, 400); /* a noisy column at the far left */
    for (int i = 0; i < k.neighbourEdges; ++i) p.Set(8, 500 + 3 * i);
    EXPECT_EQ(p.Run(), 1);
    EXPECT_EQ(p.Box()[1], k.left <= 0 ? 1 : k.left) << k.neighbourEdges;
  }
  /* the same at the right: column 570 with 562 holding 3 or 4 edge pixels */
  for (int n : {3, 4}) {
    EdgePlane p(600, 900);
    p.Outline(100, 150, 500, 700);
    p.Set(570, 400);
    for (int i = 0; i < n; ++i) p.Set(562, 500 + 3 * i);
    EXPECT_EQ(p.Run(), 1);
    EXPECT_EQ(p.Box()[2], n == 3 ? 510 : 599) << n;
  }
}

TEST(cdcFindInitPositions, TopOnTheFirstRows) {
  /* the document reaches the top of the image: first edges on row 0, more
   * than 50 edge pixels in the first 10 rows, no row rule; the band scan
   * rises at once (t = -10) and the top becomes 1 */
  EdgePlane p(600, 900);
  p.Outline(100, 0, 500, 700);
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(p.Box()[0], 1);
  /* a dirty band above the document: the row rule keeps the band scan from
   * taking the dirt (dirt rises at 40, the median first rows say 300 - 50) */
  EdgePlane q(600, 900);
  q.Outline(100, 300, 500, 800);
  for (int x = 2; x < 600; x += 5) /* between the sampled columns */
    for (int y = 40; y < 44; ++y) q.Set(x, y);
  EXPECT_EQ(q.Run(), 1);
  /* the band scan sees the dirt first (t = 30) and 30 < 250: kept 250 */
  EXPECT_EQ(q.Box()[0], 250);
}

TEST(cdcFindInitPositions, ShortBoxGrowsTo400Rows) {
  struct Case {
    int y0, y1, h;
    int top, bottom;
  } cases[] = {
      /* box 190..410 (220 rows): grows by 90 each way */
      {200, 400, 900, 100, 500},
      /* near the top: box 10..210, the top is limited to 1 */
      {20, 200, 900, 1, 310},
      /* near the bottom of a 500-row image: box 340..490, the bottom is
       * limited */
      {350, 480, 500, 215, 499},
  };
  for (const Case& k : cases) {
    EdgePlane p(600, k.h);
    p.Outline(100, k.y0, 500, k.y1);
    EXPECT_EQ(p.Run(), 1);
    const auto b = p.Box();
    EXPECT_EQ(b[0], k.top) << k.y0;
    EXPECT_EQ(b[3], k.bottom) << k.y0;
  }
}

TEST(cdcFindInitPositions, NarrowBoxBecomesTheWholeWidth) {
  EdgePlane p(600, 900);
  p.Outline(240, 150, 340, 700); /* sampled columns 240 .. 330 widened by 30 */
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(p.Box()[1], 210);
  EXPECT_EQ(p.Box()[2], 360);
  EdgePlane q(600, 900);
  /* sampled columns 270 and 300 only; the finer sampling gives 269..300,
   * 0.31 inch */
  q.Outline(250, 150, 310, 700);
  EXPECT_EQ(q.Run(), 1);
  EXPECT_EQ(q.Box()[1], 1);
  EXPECT_EQ(q.Box()[2], 599);
}

TEST(cdcFindInitPositions, MemoryShortKeepsTheWholeImage) {
  EdgePlane p(600, 900);
  p.Outline(100, 150, 500, 700);
  FailAllocation(0, [&] { EXPECT_EQ(p.Run(), -9); });
  EXPECT_EQ(p.Box(), (std::vector<int>{1, 1, 599, 899}));
}
