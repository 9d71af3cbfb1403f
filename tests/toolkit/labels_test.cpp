/*
 * Checks connected component labelling by pixels and by runs, the contour lists traced from a
 * picture, and the block pool allocator. The two labellers are held against each other, and the
 * pixel labeller also against a Python reference. Map and Ctx own the C structures and free them
 * at the end of a scope, so a failed assertion does not leak them. Many cases call again on the
 * same map or list, which checks that a new result replaces the previous one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "support/toolkit2_shapes.h"
#include "support/toolkit_pages.h"
#include "toolkit/contourlist.h"
#include "toolkit/labels.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_toolkit2.py";

// Starts zeroed, so the destructor can run even if no labelling took place. Do not copy it: both
// copies would pass the same arrays to imgLabelMapFree.
struct Map {
  imgLabelMap m{};
  ~Map() { imgLabelMapFree(&m); }
};

TEST(imgLabels, DiagonalPairsAndSeparatedPixels) {
  Bitmap b(4, 3);
  b.at(0, 0) = 7;
  b.at(1, 1) = 7;
  b.at(3, 1) = 7;
  Map map;
  ASSERT_EQ(imgLabelComponents(b.data(), 4, 3, 7, &map.m), 0);
  ASSERT_EQ(map.m.secondCount, 2);
  // Records of the pixel labeller start at index 1 and carry their index as label, while 0 in the
  // label plane means unlabelled. Pixels (0, 0) and (1, 1) touch diagonally and count as one
  // component; (3, 1) is two columns away.
  EXPECT_EQ(map.m.second[1].count, 2);
  EXPECT_EQ(map.m.second[1].label, 1);
  EXPECT_EQ(map.m.second[2].xmin, 3);
  EXPECT_EQ(map.m.second[2].label, 2);
  EXPECT_EQ(map.m.labels[1 * 4 + 1], 1);
  EXPECT_EQ(map.m.labels[1 * 4 + 3], 2);
  EXPECT_EQ(map.m.labels[1 * 4 + 2], 0);
}

TEST(imgLabels, UShapeMeetsAtTheBottom) {
  Bitmap b(7, 6);
  b.Rect(1, 0, 1, 4, 1);
  b.Rect(5, 0, 5, 4, 1);
  // The arms are separate until row 4 joins them, so labels given on the way down must be merged
  // into one.
  b.Rect(1, 4, 5, 4, 1);
  b.at(3, 1) = 1;  /* separate island inside */
  Map map;
  ASSERT_EQ(imgLabelComponents(b.data(), 7, 6, 1, &map.m), 0);
  ASSERT_EQ(map.m.secondCount, 2);
  const imgComponent& u = map.m.second[1];
  // Two arms of 5 pixels and the 3 between them at the bottom.
  EXPECT_EQ(u.count, 5 + 5 + 3);
  EXPECT_EQ(u.xmin, 1);
  EXPECT_EQ(u.xmax, 5);
  EXPECT_EQ(u.ymax, 4);
  EXPECT_EQ(u.width, 5);
  EXPECT_EQ(u.firstX, 1);
  EXPECT_EQ(u.firstY, 0);
  std::set<int32_t> inU;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x)
      if (b.at(x, y) && !(x == 3 && y == 1)) inU.insert(map.m.labels[y * 7 + x]);
  // No pixel of the U may keep a provisional label from the right arm.
  EXPECT_EQ(inU, (std::set<int32_t>{1}));
  /* labelling the background value reuses the map */
  ASSERT_EQ(imgLabelComponents(b.data(), 7, 6, 0, &map.m), 0);
  EXPECT_EQ(map.m.secondCount, 2);  /* outside, and the pocket inside the U */
}

TEST(imgLabels, AgreesWithScipy) {
  PyBatch batch;
  std::vector<Bitmap> pages;
  std::vector<uint8_t> values;
  uint32_t seed = 21;
  for (double d : {0.2, 0.45, 0.6}) {
    pages.push_back(MakeSpeckle(61, 47, d, seed++, 3));
    values.push_back(3);
  }
  pages.push_back(MakeShapePage(4, 3, 20, 9));
  values.push_back(255);
  pages.push_back(MakeShapePage(4, 3, 20, 9));
  values.push_back(0);
  for (size_t i = 0; i < pages.size(); ++i)
    batch.Add("label", pages[i].px,
              std::to_string(pages[i].w) + " " + std::to_string(pages[i].h) + " " + std::to_string(values[i]));
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy, scipy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  Map map;
  for (size_t i = 0; i < pages.size(); ++i) {
    ASSERT_EQ(imgLabelComponents(pages[i].data(), pages[i].w, pages[i].h, values[i], &map.m), 0);
    // Flattened like the reference output: the number of components, then count and box of each.
    // Nothing is sorted, so the order of the components must agree as well.
    std::vector<int32_t> mine = {map.m.secondCount};
    for (int k = 1; k <= map.m.secondCount; ++k) {
      const imgComponent& c = map.m.second[k];
      mine.insert(mine.end(), {c.count, c.xmin, c.ymin, c.xmax, c.ymax});
    }
    const auto raw = batch.Output(static_cast<int>(i));
    // The batch returns raw bytes, four for each 32-bit number.
    std::vector<int32_t> want(raw.size() / 4);
    std::memcpy(want.data(), raw.data(), want.size() * 4);
    EXPECT_EQ(mine, want) << "page " << i;
  }
}

/* Regions of the run labeller, as (pixel count, xmin, ymin, width, height)
 * sorted, against the pixel labeller on the same picture. */
TEST(imgLabels, RunsAgreeWithPixels) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    Bitmap b = MakeSpeckle(53, 41, 0.5, seed, 0x20);
    for (size_t i = 0; i < b.px.size(); i += 7) b.px[i] |= 0x04;  /* other bits do not count */
    Map runs, pix;
    // One call fills both tables: first for regions with the bit, second for those without it.
    ASSERT_EQ(imgLabelRuns(b.data(), b.w, b.h, IMG_RUNS_WITH_BITS | IMG_RUNS_WITHOUT_BITS, 0x20, &runs.m), 0);
    Bitmap sel(b.w, b.h), unsel(b.w, b.h);
    for (size_t i = 0; i < b.px.size(); ++i) {
      sel.px[i] = (b.px[i] & 0x20) ? 1 : 0;
      unsel.px[i] = sel.px[i] ? 0 : 1;
    }
    for (int kind = 0; kind < 2; ++kind) {
      ASSERT_EQ(imgLabelComponents((kind == 0 ? sel : unsel).data(), b.w, b.h, 1, &pix.m), 0);
      // The labellers may number regions differently, so records are compared as multisets, which
      // also keep equal records apart.
      std::multiset<std::vector<int32_t>> want, got;
      for (int k = 1; k <= pix.m.secondCount; ++k) {
        const imgComponent& c = pix.m.second[k];
        want.insert({c.count, c.xmin, c.ymin, c.width, c.height});
      }
      const imgComponent* t = kind == 0 ? runs.m.first : runs.m.second;
      const int32_t n = kind == 0 ? runs.m.firstCount : runs.m.secondCount;
      // Both tables of the run labeller start at index 0, unlike the pixel labeller's table above,
      // which starts at 1.
      for (int k = 0; k < n; ++k) got.insert({t[k].count, t[k].xmin, t[k].ymin, t[k].width, t[k].height});
      EXPECT_EQ(got, want) << "seed " << seed << " kind " << kind;
      /* every labelled pixel carries the label of a surviving record */
      std::set<int32_t> live;
      for (int k = 0; k < n; ++k) live.insert(t[k].label);
      for (size_t i = 0; i < b.px.size(); ++i) {
        const bool mineKind = kind == 0 ? sel.px[i] != 0 : unsel.px[i] != 0;
        if (mineKind) {
          // Runs are merged as well; a label whose record was absorbed must not remain in the
          // plane.
          ASSERT_TRUE(live.count(runs.m.labels[i])) << i;
        }
      }
    }
    /* flags select what is labelled */
    Map only;
    ASSERT_EQ(imgLabelRuns(b.data(), b.w, b.h, IMG_RUNS_WITH_BITS, 0x20, &only.m), 0);
    EXPECT_EQ(only.m.secondCount, 0);
    EXPECT_EQ(only.m.firstCount, runs.m.firstCount);
  }
}

TEST(imgLabels, NeighbourHelpersAndBadInput) {
  EXPECT_EQ(imgDirectionFromOffset(0, 0), 8);
  // Directions run clockwise from the upper left: 0 is up-left, 3 right, 6 down-left, 7 left. The
  // value 8 means that the offset is not one of the eight neighbours.
  EXPECT_EQ(imgDirectionFromOffset(-1, -1), 0);
  EXPECT_EQ(imgDirectionFromOffset(1, 0), 3);
  EXPECT_EQ(imgDirectionFromOffset(-1, 1), 6);
  EXPECT_EQ(imgDirectionFromOffset(5, 0), 8);
  int32_t off[8];
  imgNeighbourOffsets(10, off);
  // With a stride of 10, up-left is -10 - 1 = -11 and down-right is 10 + 1 = 11, in the same order
  // as the directions.
  EXPECT_EQ(off[0], -11);
  EXPECT_EQ(off[4], 11);
  EXPECT_EQ(off[7], -1);
  Map map;
  uint8_t px = 1;
  EXPECT_EQ(imgLabelComponents(nullptr, 1, 1, 1, &map.m), -4003);
  EXPECT_EQ(imgLabelComponents(&px, 0, 1, 1, &map.m), -4003);
  EXPECT_EQ(imgLabelRuns(&px, -1, -1, 1, 1, &map.m), -4003);
  ASSERT_EQ(imgLabelComponents(&px, 1, 1, 1, &map.m), 0);
  EXPECT_EQ(map.m.secondCount, 1);
  ASSERT_EQ(imgLabelRuns(&px, 1, 1, 1, 1, &map.m), 0);
  EXPECT_EQ(map.m.firstCount, 1);
  Map fresh;
  // 2^40 pixels are refused, and the map stays empty for its destructor.
  EXPECT_EQ(imgLabelMapInit(&fresh.m, 1 << 20, 1 << 20), -4003);
  EXPECT_EQ(fresh.m.labels, nullptr);
}

struct Ctx {
  imgContourList c{};
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  Ctx() { EXPECT_EQ(imgContourListInit(&c, 16, 4, 4), 0); }
  ~Ctx() { imgContourListFree(&c); }
};

TEST(imgContourList, RingGivesOuterAndHole) {
  Bitmap b(5, 5);
  b.Ring(1, 1, 3, 3, 1, 9);
  Ctx ctx;
  ASSERT_EQ(imgTraceContourList(b.data(), 5, 5, 1, &ctx.c), 0);
  // Selector 1 takes nonzero pixels, here with the value 9. The outer contour has the 8 ring
  // pixels; the hole contour has 4, the direct neighbours of the centre, because it steps
  // diagonally past the corners.
  ASSERT_EQ(ctx.c.outerCount, 1);
  ASSERT_EQ(ctx.c.innerCount, 1);
  EXPECT_EQ(ctx.c.outerFirst->count, 8);
  EXPECT_EQ(ctx.c.innerFirst->count, 4);
  EXPECT_EQ(ctx.c.outerFirst->points[0].x, 1);
  EXPECT_EQ(ctx.c.outerFirst->points[0].y, 1);
  // The box fields are read only after this call, which works them out from the traced points.
  imgContourListBoxes(&ctx.c);
  EXPECT_EQ(ctx.c.outerFirst->xmin, 1);
  EXPECT_EQ(ctx.c.outerFirst->xmax, 3);
  EXPECT_EQ(ctx.c.outerFirst->width, 3u);
  /* selector 0 traces the zero pixels */
  ASSERT_EQ(imgTraceContourList(b.data(), 5, 5, 0, &ctx.c), 0);
  EXPECT_GE(ctx.c.outerCount, 2);
  std::vector<uint8_t> rgb(5 * 5 * 3, 0);
  const uint8_t red[3] = {0x80, 0, 0}, blue[3] = {0, 0, 0x01};
  // The list must be traced again, since the call with selector 0 replaced the contours of the
  // ring.
  ASSERT_EQ(imgTraceContourList(b.data(), 5, 5, 1, &ctx.c), 0);
  imgContourListPaint(rgb.data(), 5, 5, red, blue, &ctx.c);
  EXPECT_EQ(rgb[(1 * 5 + 1) * 3], 0x80);
  // Pixel (1, 2) lies on both contours; its blue byte shows that the hole colour reaches it.
  EXPECT_EQ(rgb[(2 * 5 + 1) * 3 + 2], 0x01);
  // Removing the sole hole must clear both ends of its list.
  imgContourListRemove(ctx.c.innerFirst, &ctx.c);
  EXPECT_EQ(ctx.c.innerCount, 0);
  EXPECT_EQ(ctx.c.innerFirst, nullptr);
  EXPECT_EQ(ctx.c.innerLast, nullptr);
}

TEST(imgContourList, CheckerboardStaysInItsBuffer) {
  const int w = 31, h = 23;
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.at(x, y) = ((x + y) & 1) ? 1 : 0;
  Ctx ctx;
  ASSERT_EQ(imgTraceContourList(b.data(), w, h, 1, &ctx.c), 0);
  // Set pixels touch diagonally and form one region, while enclosed zero pixels do not join
  // diagonally, so each is a hole of its own.
  EXPECT_EQ(ctx.c.outerCount, 1);
  EXPECT_GT(ctx.c.innerCount, 100);
  EXPECT_LE(ctx.c.pointCount, ctx.c.pointCapacity);
  for (const imgContourNode* n = ctx.c.innerFirst; n; n = n->newer) {
    // The nodes point into one shared point buffer. If that buffer moves while it grows, earlier
    // nodes must follow it, or these bounds fail.
    ASSERT_GE(n->points, ctx.c.points);
    ASSERT_LE(n->points + n->count, ctx.c.points + ctx.c.pointCount);
  }
  /* a thin spiral needs more than four points per pixel in places */
  Bitmap s(9, 1);
  for (int x = 0; x < 9; ++x) s.at(x, 0) = 1;
  ASSERT_EQ(imgTraceContourList(s.data(), 9, 1, 1, &ctx.c), 0);
  EXPECT_EQ(ctx.c.outerCount, 1);
  // The border runs along the line and back: 9 pixels out and the 7 inner ones again.
  EXPECT_EQ(ctx.c.outerFirst->count, 16);
}

TEST(imgContourList, ThinBorderFollowedWithSmallRoom) {
  /* the marked follower never stores beyond its room */
  const int w = 6, h = 3;
  // A frame of zeros one pixel wide lets the follower look at eight neighbours without leaving the
  // plane.
  std::vector<uint8_t> plane((w + 2) * (h + 2), 0);
  for (int x = 1; x <= w; ++x) plane[2 * (w + 2) + x] = 1;
  int32_t off[8];
  imgNeighbourOffsets(w + 2, off);
  OVPoint room[4] = {};
  // The result is the full border length, 6 out and 4 back, although there is room for 3 points.
  // The fourth entry is a guard and must stay zero.
  const int64_t n = imgFollowBorderMarked(1, 2, 1, plane.data(), w + 2, off, room, 3);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(room[3].x, 0);
}

TEST(imgBlockPool, ExactRoomStartsANewBlockAndReleaseFrees) {
  imgBlockPool pool;
  imgBlockPoolInit(&pool, 100);
  void* a = imgBlockPoolAlloc(&pool, 60);
  ASSERT_NE(a, nullptr);
  // A block must have more room than is asked for: 60 + 40 fills the 100 bytes exactly and is not
  // accepted.
  void* b = imgBlockPoolAlloc(&pool, 40);  /* exactly the remaining room: new block */
  ASSERT_NE(b, nullptr);
  EXPECT_NE(pool.head, pool.tail);
  EXPECT_EQ(pool.tail->data, b);
  void* c = imgBlockPoolAlloc(&pool, 30);  /* the newest block is tried first */
  EXPECT_EQ(static_cast<uint8_t*>(c), static_cast<uint8_t*>(b) + 40);
  imgBlockPoolRelease(&pool, c);
  EXPECT_EQ(pool.tail->live, 1u);
  // Releasing lowers the live count but not the used bytes, 40 + 30; room comes back when the
  // whole block is empty.
  EXPECT_EQ(pool.tail->used, 70u);
  imgBlockPoolRelease(&pool, a);  /* the last live allocation frees its block */
  EXPECT_EQ(pool.head->live, 0u);
  EXPECT_EQ(pool.head->used, 0u);
  void* d = imgBlockPoolAlloc(&pool, 99);
  // The newest block has 30 bytes left, so the search goes on to the emptied first block, where 99
  // fits below 100.
  EXPECT_EQ(d, a);
  void* big = imgBlockPoolAlloc(&pool, 500);
  ASSERT_NE(big, nullptr);
  // A request above the block size gets a block of its own size.
  EXPECT_EQ(pool.tail->size, 500u);
  EXPECT_EQ(imgBlockPoolAddBlock(&pool, 0), 0);
  // Reset empties the blocks but keeps them in the list, even the one of size 0.
  imgBlockPoolReset(&pool);
  EXPECT_EQ(pool.head->used, 0u);
  EXPECT_EQ(pool.tail->size, 0u);
  imgBlockPoolRelease(&pool, d);  /* nothing live: ignored */
  imgBlockPoolFree(&pool);
  EXPECT_EQ(pool.head, nullptr);
  // A block size of 0 selects the default.
  imgBlockPoolInit(&pool, 0);
  EXPECT_EQ(pool.blockSize, IMG_POOL_DEFAULT_BLOCK);
}

}  // namespace
