/*
 * engine_test.cpp - worked cases of the orientation engine
 *
 * Entry conversions, tiling and visiting order, run rectangles, the vote
 * decision, the tile threshold and binary map, the contour tracer, the
 * text-line angle, the candidate rules of the tile step, and a run that
 * ends on votes put into it beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/memory.h"
#include "orientation/aoengine.h"
#include "orientation/aomain.h"
#include "orvane.h"

namespace {

// One byte per pixel with no padding between rows, so w also serves as the row pitch passed to the
// engine. Fill does not clip: a rectangle past the right edge runs on into the next row, and one
// past the bottom writes outside px, so callers keep it inside the page.
struct Page {
  int w, h;
  std::vector<uint8_t> px;
  Page(int w_, int h_, uint8_t v) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, v) {}
  void Fill(int x0, int y0, int ww, int hh, uint8_t v) {
    for (int y = y0; y < y0 + hh; ++y)
      for (int x = x0; x < x0 + ww; ++x) px[static_cast<size_t>(y) * w + x] = v;
  }
};

/* A run's context over a gray page, tiles built, buffers allocated. */
struct RunState {
  // The context holds pointers into this object (votes, degree, success) and into the Page's
  // pixels. The Page must therefore outlive the RunState, and a copied RunState would still point
  // at the original's arrays.
  AOTileContext ctx{};
  int32_t votes[AO_VOTE_BINS] = {0};
  double degree = -1.0;
  int32_t success = 0;
  RunState(const Page& p, int xRes, bool overlap) {
    // The constructor uses EXPECT and not ASSERT because a fatal googletest assertion returns from
    // the enclosing function, which a constructor does not allow. A failure here is reported, but
    // the test body still runs.
    EXPECT_EQ(AOP_AllocContext(&ctx), 0);
    int scale = 1;
    // The area is the whole page with inclusive edges, and the excluded rectangle is all zeros.
    // Both grid builders hand back the scale as well as the tiles, and it must reach ctx.scale
    // because thresholding and drawing depend on it.
    const int r = overlap ? AOP_TileGridOverlap(p.w, p.h, xRes, 0, 0, p.w - 1, p.h - 1, 0, 0, 0, 0, &scale,
                                                &ctx.tiles, &ctx.tileCount)
                          : AOP_TileGrid(p.w, p.h, xRes, 0, 0, p.w - 1, p.h - 1, 0, 0, 0, 0, &scale, &ctx.tiles,
                                         &ctx.tileCount);
    EXPECT_EQ(r, 0);
    ctx.image = p.px.data();
    ctx.width = p.w;
    ctx.height = p.h;
    ctx.bytesPerRow = p.w;
    ctx.xRes = xRes;
    ctx.pixelCode = AO_PIXEL_GRAY;
    ctx.scale = scale;
    ctx.areaRight = p.w - 1;
    ctx.areaBottom = p.h - 1;
    AOP_GlyphSizeLimits(xRes, &ctx.minSize, &ctx.maxSize);
    ctx.voteThreshold = AO_VOTE_THRESHOLD;
    ctx.votes = votes;
    ctx.degree = &degree;
    ctx.success = &success;
  }
  ~RunState() { AOP_FreeContext(&ctx); }
  /* The tile step on tile k with its own threshold pair, normal polarity. */
  long Tile(int k) {
    // The order matters: the threshold pair is computed into the tile first and then copied to
    // ctx.low and ctx.high, and polarity and tileIndex are set before the tile step reads the
    // context.
    AOTile& t = ctx.tiles[k];
    // Counting starts from zero, so a second call on the same tile does not build on the counts of
    // the first.
    memset(t.histogram, 0, sizeof t.histogram);
    AOP_TileThreshold(ctx.image, ctx.width, ctx.height, ctx.xRes, ctx.pixelCode, ctx.bytesPerRow, ctx.scale, t.left,
                      t.top, t.right, t.bottom, t.histogram, &t.thresholdLow, &t.thresholdHigh);
    ctx.low = t.thresholdLow;
    ctx.high = t.thresholdHigh;
    ctx.polarity = 0;
    ctx.tileIndex = k;
    return AOP_RecognizeTile(&ctx);
  }
};

}  // namespace

// Angles come back in 1/128 degree: 90 gives 90 * 128 = 11520. Type 0 snaps to quarter turns over
// half-open ranges, so 45 to 134 give 90 and 315 to 359 give 0. A nonzero type keeps the degree,
// as 1 gives 128. Fine 0 and snapped 360 both give -1, like an undecided -1.
TEST(DetectAngle, SnappedAndFineConversions) {
  struct Case {
    double degree;
    int type;
    long angle;
  } cases[] = {{44, 0, 0},     {45, 0, 11520},  {314, 0, 34560}, {315, 0, 0},    {-1, 0, -1},  {-1, 1, -1},
               {0, 0, 0},      {0, 1, -1},      {270, 1, 34560}, {270, 0, 34560}, {90, 1, 11520}, {180, 0, 23040},
               {134, 0, 11520}, {135, 0, 23040}, {224, 0, 23040}, {225, 0, 34560}, {359, 0, 0},  {360, 0, -1},
               {1, 7, 128}};
  for (const Case& c : cases) EXPECT_EQ(AODegreeToAngle(c.degree, c.type), c.angle) << c.degree << " " << c.type;
}

TEST(DetectAngle, RefusesSixteenBitsAndRunsOtherModesAsWholePage) {
  Page p(64, 48, 250);
  // An unlikely start value shows whether the call wrote the angle: the refused depth must leave
  // it alone, while a blank page must replace it with -1.
  long angle = 12345;
  EXPECT_EQ(DetectAngle(reinterpret_cast<char*>(p.px.data()), &angle, 16, p.w, p.h, p.w, 300, nullptr, nullptr, 0,
                        0, 0, 0, 0, 0),
            ERR_BADVALUE);
  EXPECT_EQ(angle, 12345);
  for (int mode : {0, 7, -1, 1, 2, 3, 4, 5, 6}) {
    // Set again for each mode, otherwise the -1 left by the previous mode would let a call pass
    // that wrote nothing.
    angle = 12345;
    EXPECT_EQ(DetectAngle(reinterpret_cast<char*>(p.px.data()), &angle, 8, p.w, p.h, p.w, 300, nullptr, nullptr, 0,
                          mode, 1, 2, 30, 40),
              0)
        << mode;
    EXPECT_EQ(angle, -1) << mode;
  }
  EXPECT_EQ(DetectAngleReserved(), 0);
}

TEST(Tiling, A4At300DpiPlainAndOverlapping) {
  int s = 0, n = 0;
  AOTile* tiles = nullptr;
  ASSERT_EQ(AOP_TileGrid(2480, 3508, 300, 0, 0, 2479, 3507, 0, 0, 0, 0, &s, &tiles, &n), 0);
  EXPECT_EQ(s, 1);
  // 2480 / 600 needs 5 columns and 3508 / 600 needs 6 rows, hence 30 tiles, the last column and
  // row reaching past the page.
  EXPECT_EQ(n, 30);
  // The page centre is (1240, 1754). Column centre 1500 is 260 away against 340 for 900, and row
  // centre 1500 is 254 away against 346 for 2100, so this tile is visited first.
  EXPECT_EQ(tiles[0].centreX, 1500);
  EXPECT_EQ(tiles[0].centreY, 1500);
  EXPECT_EQ(tiles[0].kind, AO_TILE_WHOLE);
  int partial = 0;
  for (int k = 0; k < n; ++k) {
    const AOTile& t = tiles[k];
    EXPECT_EQ(t.right - t.left + 1, 600);
    EXPECT_EQ(t.left, t.centreX - 300);
    const bool pastEdge = t.right > 2479 || t.bottom > 3507;
    // The top left tile lies wholly in the page yet counts as partial here, where the excluded
    // rectangle is 0, 0, 0, 0. With that rectangle elsewhere, as in
    // KindsByAreaAndExcludedRectangle, the same tile is whole.
    const bool topLeft = t.left == 0 && t.top == 0;
    EXPECT_EQ(t.kind, pastEdge || topLeft ? AO_TILE_PARTIAL : AO_TILE_WHOLE) << k;
    partial += t.kind == AO_TILE_PARTIAL;
  }
  // Bottom row 5 plus right column 6, less the corner counted twice, plus the top left tile: 11.
  EXPECT_EQ(partial, 5 + 6 - 1 + 1);
  /* Position 1 is the tile nearest the middle of the top sixth (1240, 584). */
  EXPECT_EQ(tiles[1].centreX, 1500);
  // Row centre 300 is 284 away from 584 and row centre 900 is 316 away, so the top row wins.
  EXPECT_EQ(tiles[1].centreY, 300);
  // The caller owns the tile array, so the first grid is released before the same variable
  // receives the second.
  tiles = static_cast<AOTile*>(FreeMemoryInternal(tiles));

  ASSERT_EQ(AOP_TileGridOverlap(2480, 3508, 300, 0, 0, 2479, 3507, 0, 0, 0, 0, &s, &tiles, &n), 0);
  // At half-tile pitch there are 2 * 5 - 1 = 9 columns and 2 * 6 - 1 = 11 rows, which makes 99.
  EXPECT_EQ(n, 99);
  EXPECT_EQ(tiles[0].centreX, 1200);  // half-tile pitch: (1240, 1754) is nearest (1200, 1800)
  EXPECT_EQ(tiles[0].centreY, 1800);
  // Shift tells which half-tile offset a tile has: 0 for the plain grid, 1 for tiles between two
  // columns, 2 for tiles between two rows, 3 for both. Five columns have 4 gaps and six rows have
  // 5, which gives the counts 30, 24, 25 and 20.
  int shifts[4] = {0, 0, 0, 0};
  for (int k = 0; k < n; ++k) ++shifts[tiles[k].shift];
  EXPECT_EQ(shifts[0], 30);
  EXPECT_EQ(shifts[1], 4 * 6);
  EXPECT_EQ(shifts[2], 5 * 5);
  EXPECT_EQ(shifts[3], 4 * 5);
  FreeMemoryInternal(tiles);
}

// The scale is xRes / 300 in whole numbers but at least 1, and the tile side is 600 * scale. So
// 599 still gives 1, 1200 gives 4 with a side of 2400, and 200 does not go below 600.
TEST(Tiling, ScaleAndTileSideByResolution) {
  struct Case {
    int xRes, s, T;
  } cases[] = {{300, 1, 600}, {301, 1, 600}, {599, 1, 600}, {600, 2, 1200}, {200, 1, 600}, {1200, 4, 2400}};
  for (const Case& c : cases) {
    int s = 0, n = 0;
    AOTile* tiles = nullptr;
    ASSERT_EQ(AOP_TileGrid(5000, 5000, c.xRes, 0, 0, 4999, 4999, 0, 0, 0, 0, &s, &tiles, &n), 0);
    EXPECT_EQ(s, c.s) << c.xRes;
    EXPECT_EQ(tiles[0].right - tiles[0].left + 1, c.T) << c.xRes;
    FreeMemoryInternal(tiles);
  }
}

TEST(Tiling, KindsByAreaAndExcludedRectangle) {
  int s = 0, n = 0;
  AOTile* tiles = nullptr;
  /* Area = left half; excluded = the tile at (600..1199, 0..599). */
  ASSERT_EQ(AOP_TileGrid(1800, 1200, 300, 0, 0, 899, 1199, 600, 0, 1199, 599, &s, &tiles, &n), 0);
  ASSERT_EQ(n, 6);
  // Tiles come in visiting order and not row by row, so the expected kind is found from the tile's
  // position, never from k.
  for (int k = 0; k < n; ++k) {
    const AOTile& t = tiles[k];
    int want;
    if (t.left == 600 && t.top == 0)
      want = AO_TILE_SKIPPED;  // wholly inside the excluded rectangle
    else if (t.left == 1200)
      want = AO_TILE_SKIPPED;  // outside the area
    else if (t.left == 0 && t.top == 0)
      want = AO_TILE_WHOLE;
    else if (t.left == 0)
      want = AO_TILE_WHOLE;
    else
      want = AO_TILE_PARTIAL;  // (600, 600): cut by the area's right edge
    EXPECT_EQ(t.kind, want) << t.left << "," << t.top;
  }
  FreeMemoryInternal(tiles);
  /* An empty page has no tiles: refused as out of memory. */
  EXPECT_EQ(AOP_TileGrid(0, 100, 300, 0, 0, 0, 0, 0, 0, 0, 0, &s, &tiles, &n), ERR_LOWMEMORY);
  // Nothing in the test resets tiles after it was freed, so the null must come from the failed
  // call itself.
  EXPECT_EQ(tiles, nullptr);
}

// Rectangles are passed and returned as left, top, right, bottom with inclusive edges. Mode 0
// ignores both given rectangles and yields the whole page and an all-zero exclusion.
TEST(Tiling, RunRectangles) {
  int a[4], e[4];
  AOP_RunRectangles(0, 1000, 800, 5, 6, 7, 8, 1, 2, 3, 4, a, e);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 0, 999, 799}));
  EXPECT_EQ(std::vector<int>(e, e + 4), (std::vector<int>{0, 0, 0, 0}));
  // The horizontal and vertical ranges are judged apart: 500 to 400 is reversed, so the width
  // falls back to 0..999, while 10 to 700 is kept.
  AOP_RunRectangles(AO_MODE_AREA, 1000, 800, 500, 10, 400, 700, 0, 0, 0, 0, a, e);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 10, 999, 700}));
  // A range wholly left of the page, and one whose two ends are equal (700 to 700), both fall back
  // to the full extent.
  AOP_RunRectangles(AO_MODE_AREA, 1000, 800, -10, 700, -5, 700, 0, 0, 0, 0, a, e);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 0, 999, 799}));
  AOP_RunRectangles(AO_MODE_AREA, 1000, 800, 100, 50, 5000, 900, 0, 0, 0, 0, a, e);
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{100, 50, 999, 799}));
  // A reversed range in the exclusion becomes 0 to 0 and not the full extent: 50 to 40 gives
  // zeros, while 60 to 70 stays.
  AOP_RunRectangles(AO_MODE_EXCLUDE, 1000, 800, 0, 0, 0, 0, 50, 60, 40, 70, a, e);
  EXPECT_EQ(std::vector<int>(e, e + 4), (std::vector<int>{0, 60, 0, 70}));
  AOP_RunRectangles(AO_MODE_EXCLUDE, 1000, 800, 0, 0, 0, 0, -50, 60, 4000, 50, a, e);
  EXPECT_EQ(std::vector<int>(e, e + 4), (std::vector<int>{-50, 0, 4000, 0}));  // not clipped
}

// The largest bin does not win outright. With 80 in bin 10, a bin of 60 loses beside a neighbour
// of 20 but wins beside one of 25, so neighbouring votes weigh in. The vote returned need not be a
// bin's own count either: that last case gives 61.
TEST(VoteDecision, WorkedExamples) {
  struct Case {
    std::vector<std::pair<int, int>> bins;
    int vote, bin;
  } cases[] = {
      {{}, 0, -1},
      {{{42, 7}}, 7, 42},
      {{{10, 80}, {30, 20}, {31, 65}}, 65, 31},
      {{{10, 80}, {30, 20}, {31, 60}}, 80, 10},
      {{{10, 80}, {30, 25}, {31, 60}}, 61, 31},
      {{{359, 80}, {2, 70}}, 80, 359},
      {{{10, 100}, {100, 10}}, 100, 10},
  };
  for (const Case& c : cases) {
    int32_t v[AO_VOTE_BINS] = {0};
    for (auto& b : c.bins) v[b.first] = b.second;
    // Starts at a value that no case expects, so the -1 for empty votes has to be written by the
    // call.
    int bin = 99;
    EXPECT_EQ(AOP_VoteDecision(v, &bin), c.vote);
    EXPECT_EQ(bin, c.bin);
  }
}

namespace {

/* An 8-bit page whose samples (every third pixel both ways) are given. */
Page SampledPage(int sw, int sh, uint8_t ground, uint8_t text, int textSamples) {
  Page p(3 * sw, 3 * sh, ground);
  // Samples are filled row by row: with sw = 100, k = 250 lands on sample row 2, column 50, which
  // is pixel (150, 6). The pixels between samples keep the ground level.
  for (int k = 0; k < textSamples; ++k) p.px[static_cast<size_t>(k / sw) * 3 * p.w + (k % sw) * 3] = text;
  return p;
}

}  // namespace

// Both bounds are exclusive, so -1 and 256 leave that side open. Dark text 20 on 250 gives
// -1..134, which takes 20, and bright text 250 on 20 gives 135..256. On a flat 128 page the upper
// bound falls below 128, so nothing counts as text.
TEST(TileThreshold, WorkedPairs) {
  struct Case {
    int sw, sh;
    uint8_t ground, text;
    int textSamples;
    int low, high;
  } cases[] = {{100, 100, 250, 20, 500, -1, 134},
               {100, 100, 20, 250, 500, 135, 256},
               {100, 10, 128, 128, 0, -1, 119},
               {100, 100, 128, 128, 0, -1, 116}};
  for (const Case& c : cases) {
    Page p = SampledPage(c.sw, c.sh, c.ground, c.text, c.textSamples);
    int32_t hist[256] = {0}, lo = 0, hi = 0;
    // The tile rectangle is 600 x 600 while the page is at most 300 x 300; pixels outside the page
    // are not counted, which the histogram total below confirms.
    ASSERT_EQ(AOP_TileThreshold(p.px.data(), p.w, p.h, 300, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, hist, &lo, &hi),
              0);
    int64_t n = 0;
    for (int g = 0; g < 256; ++g) n += hist[g];
    EXPECT_EQ(n, c.sw * c.sh);
    EXPECT_EQ(lo, c.low) << c.ground << "/" << c.sh;
    EXPECT_EQ(hi, c.high) << c.ground << "/" << c.sh;
  }
}

/* Text lighter than 128 on white paper (faint ink, a light print) and text
 * darker than 128 on black: the pair takes the text and leaves the ground,
 * so the map is drawn. With nothing on one side of 128 an iterative mean
 * started at 128 would put the threshold below (or above) all of the tile. */
TEST(TileThreshold, FaintTextOnOneSideOf128IsText) {
  struct Case {
    uint8_t ground, text;
    int polarity;
  } cases[] = {{250, 185, 0}, {245, 200, 0}, {235, 150, 0}, {10, 90, 0}, {30, 110, 1}};
  for (const Case& c : cases) {
    // 800 of the 10000 samples are text, 8 percent, laid out from the top left.
    Page p = SampledPage(100, 100, c.ground, c.text, 800);
    int32_t hist[256] = {0}, lo = 0, hi = 0;
    ASSERT_EQ(AOP_TileThreshold(p.px.data(), p.w, p.h, 300, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, hist, &lo, &hi),
              0);
    // A level is text when it lies strictly between the two bounds, the same rule the binary map
    // applies.
    const bool textInside = lo < c.text && c.text < hi, groundInside = lo < c.ground && c.ground < hi;
    EXPECT_TRUE(textInside) << int(c.ground) << "/" << int(c.text) << ": " << lo << ".." << hi;
    EXPECT_FALSE(groundInside) << int(c.ground) << "/" << int(c.text) << ": " << lo << ".." << hi;
    std::vector<uint8_t> map(AO_MAP_CELLS, 7);
    EXPECT_EQ(AOP_BinaryMap(p.px.data(), p.w, p.h, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, map.data(), lo, hi, hist,
                            c.polarity),
              0);
  }
}

/* Small faint print as a scan gives it: thin strokes about 45 levels below
 * paper of 248, blurred, so that their levels fall all along the flank of
 * the paper's peak, with sensor noise. The threshold lands on that flank:
 * the strokes are text, the paper is ground, and the map is drawn; light
 * strokes on dark paper likewise, as bright text. Paper alone (the same
 * noise, no strokes) stays refused, on light and on dark ground. */
TEST(TileThreshold, FaintStrokesOnTheGroundPeaksFlankAreText) {
  for (const bool inverted : {false, true}) {
    for (const bool strokes : {true, false}) {
      Page p(600, 600, 248);
      if (strokes)
        for (int y = 10; y + 14 < 600; y += 28)
          for (int x = 10; x < 590; ++x)
            if ((x / 7) % 3 != 2) p.Fill(x, y + (x % 11), 1, 2, 203);
      /* Three passes of a 3 x 3 box blur, then noise of +-4. */
      for (int pass = 0; pass < 3; ++pass) {
        // Each pass reads a copy, because blurring in place would mix new values into the
        // neighbours still to come and smear the strokes down and to the right. The loops leave
        // out the outermost pixels so that the 3 x 3 window stays inside the page.
        std::vector<uint8_t> src = p.px;
        for (int y = 1; y < 599; ++y)
          for (int x = 1; x < 599; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) sum += src[static_cast<size_t>(y + dy) * 600 + x + dx];
            // Adding 4 before dividing by 9 rounds to the nearest level; plain truncation would
            // darken the page a little with each pass.
            p.px[static_cast<size_t>(y) * 600 + x] = static_cast<uint8_t>((sum + 4) / 9);
          }
      }
      // A fixed seed and a generator written out here give the same noise on every run. The seed
      // restarts for each page, so pages with and without strokes carry identical noise.
      unsigned seed = 12345;
      for (uint8_t& v : p.px) {
        seed = seed * 1103515245u + 12345u;
        const int a = static_cast<int>((seed >> 16) % 5);
        seed = seed * 1103515245u + 12345u;
        const int b = static_cast<int>((seed >> 16) % 5);
        // Two draws of 0 to 4, less 4, give -4 to 4 with 0 the most frequent. Inversion comes
        // after the noise, so paper of 248 becomes 7, the level tested further down.
        v = static_cast<uint8_t>(std::clamp(v + a + b - 4, 0, 255));
        if (inverted) v = static_cast<uint8_t>(255 - v);
      }
      int32_t hist[256] = {0}, lo = 0, hi = 0;
      ASSERT_EQ(AOP_TileThreshold(p.px.data(), p.w, p.h, 300, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, hist, &lo, &hi),
                0);
      std::vector<uint8_t> map(AO_MAP_CELLS, 7);
      const int drawn =
          AOP_BinaryMap(p.px.data(), p.w, p.h, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, map.data(), lo, hi, hist, 0);
      if (!strokes) {
        EXPECT_EQ(drawn, AO_BINARYMAP_REFUSED) << inverted << ": " << lo << ".." << hi;
        continue;
      }
      ASSERT_EQ(drawn, 0) << inverted << ": " << lo << ".." << hi;
      /* A stroke's middle row is text, the paper between the lines is not. */
      auto text = [&](uint8_t g) { return lo < g && g < hi; };
      // At column 12 the stroke starts 12 % 11 = 1 row below the line top at 10, so row 11 is
      // inked there.
      const uint8_t core = p.px[static_cast<size_t>(10 + 1) * 600 + 12];
      EXPECT_TRUE(text(core)) << inverted << ": " << int(core) << " in " << lo << ".." << hi;
      EXPECT_FALSE(text(inverted ? 7 : 248)) << inverted << ": " << lo << ".." << hi;
      int64_t marked = 0;
      for (uint8_t c : map) marked += c == 255;
      // The bounds are wide on purpose: about a quarter and nearly four times the 16128 pixels
      // inked, since blur and noise change how many cells pass. They still tell drawn strokes from
      // an empty map and from paper taken as text.
      EXPECT_GT(marked, 4000) << inverted;
      EXPECT_LT(marked, 60000) << inverted;
    }
  }
}

/* Paper without ink whose levels tail off away from where ink would lie:
 * grain towards white above a peak at 230, and a gray tile skewed above its
 * peak at 180, its tail short or long. The threshold lands on that far
 * flank or beyond it; splitting there, or taking every level below it,
 * would draw the paper itself as strokes, so the tile stays refused as
 * blank. */
TEST(TileThreshold, PaperTailingAwayFromTheInkIsNoText) {
  struct Case {
    int peak, tailFrom, tailTo;
  } cases[] = {{230, 236, 255}, {180, 186, 205}, {180, 186, 225}};
  for (const Case& c : cases) {
    Page p(600, 600, 0);
    unsigned seed = 4242;
    // Returns 0 to span - 1. The tail below passes tailTo - tailFrom + 1 so that both of its ends
    // can occur, for example 20 levels for 236 to 255.
    auto draw = [&seed](int span) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % static_cast<unsigned>(span));
    };
    /* Four in five pixels at the peak +-2, the rest spread over the tail. */
    for (uint8_t& v : p.px)
      v = static_cast<uint8_t>(draw(5) < 4 ? c.peak - 2 + draw(5) : c.tailFrom + draw(c.tailTo - c.tailFrom + 1));
    int32_t hist[256] = {0}, lo = 0, hi = 0;
    ASSERT_EQ(AOP_TileThreshold(p.px.data(), p.w, p.h, 300, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, hist, &lo, &hi),
              0);
    int64_t inside = 0;
    for (int g = 0; g < 256; ++g)
      if (lo < g && g < hi) inside += hist[g];
    // Nine is the largest count that the binary map still refuses, see CountTestNineAndTenSamples,
    // so this bound and the refusal below state the same rule.
    EXPECT_LE(inside, 9) << c.peak << ": " << lo << ".." << hi;
    std::vector<uint8_t> map(AO_MAP_CELLS, 7);
    EXPECT_EQ(AOP_BinaryMap(p.px.data(), p.w, p.h, AO_PIXEL_GRAY, p.w, 1, 0, 0, 599, 599, map.data(), lo, hi, hist, 0),
              AO_BINARYMAP_REFUSED)
        << c.peak << ": " << lo << ".." << hi;
    // A refused tile leaves the map as it was, so the fill value must survive.
    EXPECT_EQ(map[12345], 7) << c.peak;
  }
}

// The rarer bit value is taken as text, and a tie goes to the clear bits. 0x0F 0x00 has 4 set bits
// of 16, so set bits are text (128..256); 0xFF 0xF0 has 4 clear ones, so clear bits are (-1..128).
// Clear pixels are counted at level 0 and set ones at 255.
TEST(TileThreshold, OneBitPairsAndUnknownCode) {
  /* 16 x 1 pixels: bytes 0x00 0xFF (equal), 0x0F 0x00 (more clear), 0xFF 0xF0 (more set). */
  struct Case {
    uint8_t b0, b1;
    int low, high;
  } cases[] = {{0x00, 0xFF, -1, 128}, {0x0F, 0x00, 128, 256}, {0xFF, 0xF0, -1, 128}};
  for (const Case& c : cases) {
    uint8_t row[2] = {c.b0, c.b1};
    int32_t hist[256] = {0}, lo = 0, hi = 0;
    ASSERT_EQ(AOP_TileThreshold(row, 16, 1, 300, AO_PIXEL_BW, 2, 1, 0, 0, 599, 599, hist, &lo, &hi), 0);
    // All 16 pixels are counted here, unlike gray pages, where every third one is sampled both
    // ways.
    EXPECT_EQ(hist[0] + hist[255], 16);
    EXPECT_EQ(lo, c.low);
    EXPECT_EQ(hi, c.high);
  }
  uint8_t px[4] = {0};
  int32_t hist[256] = {0}, lo = 7, hi = 7;
  // An unknown pixel code gives -1 and leaves the bounds and the histogram untouched, hence the
  // start values of 7.
  EXPECT_EQ(AOP_TileThreshold(px, 2, 2, 300, 3, 2, 1, 0, 0, 1, 1, hist, &lo, &hi), -1);
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(hist[0], 0);
}

TEST(TileThreshold, SmoothingKeepsASinglePeak) {
  int32_t h[256] = {0};
  // One tall spike must spread at least five levels to each side, yet keep its top at 100 and
  // remain a single peak.
  h[100] = 100000;
  AOP_SmoothHistogram(h);
  EXPECT_GT(h[95], 0);
  EXPECT_GT(h[105], 0);
  int32_t peaks[256], valleys[256];
  int np = 0, nv = 0, top = -2;
  AOP_FindPeaks(h, peaks, &np, valleys, &nv, &top);
  EXPECT_EQ(top, 100);
  EXPECT_EQ(np, 1);
  int32_t zero[256] = {0};
  AOP_FindPeaks(zero, peaks, &np, valleys, &nv, &top);
  // An empty histogram has no top, reported as -1. That value is passed on to AOP_PeakExtent,
  // which must then return 0 and 0 and not use it as an index.
  EXPECT_EQ(top, -1);
  int L = 5, R = 5;
  AOP_PeakExtent(zero, valleys, nv, -1, &L, &R);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, 0);
}

// At least ten samples are needed on both sides of the pair: 9 text or 9 ground samples refuse the
// tile, 10 and 10 draw it. The counts come from the histogram passed in, as the page itself is all
// 250 and holds no level 20.
TEST(BinaryMap, CountTestNineAndTenSamples) {
  std::vector<uint8_t> map(AO_MAP_CELLS, 77);
  Page p(600, 600, 250);
  int32_t hist[256] = {0};
  hist[20] = 9;
  hist[250] = 1000;
  EXPECT_EQ(AOP_BinaryMap(p.px.data(), 600, 600, AO_PIXEL_GRAY, 600, 1, 0, 0, 599, 599, map.data(), -1, 128, hist, 0),
            AO_BINARYMAP_REFUSED);
  EXPECT_EQ(map[1000], 77);
  hist[20] = 10;
  hist[250] = 10;
  EXPECT_EQ(AOP_BinaryMap(p.px.data(), 600, 600, AO_PIXEL_GRAY, 600, 1, 0, 0, 599, 599, map.data(), -1, 128, hist, 0),
            0);
  hist[250] = 9;
  EXPECT_EQ(AOP_BinaryMap(p.px.data(), 600, 600, AO_PIXEL_GRAY, 600, 1, 0, 0, 599, 599, map.data(), -1, 128, hist, 0),
            AO_BINARYMAP_REFUSED);
}

// The tile starts at x = 2400 on a page 2480 wide and 20 high, so cells with x < 80 and y < 20
// have a page pixel behind them. The other cells get the ground value of the polarity, and the
// outer ring is 0 in both polarities.
TEST(BinaryMap, LastTileColumnHasEightyWrittenColumns) {
  Page p(2480, 20, 20);  // all text
  int32_t hist[256] = {0};
  hist[20] = 100;
  hist[250] = 100;
  std::vector<uint8_t> map(AO_MAP_CELLS, 77);
  for (int polarity : {0, 1}) {
    ASSERT_EQ(AOP_BinaryMap(p.px.data(), p.w, p.h, AO_PIXEL_GRAY, p.w, 1, 2400, 0, 2999, 599, map.data(), -1, 128,
                            hist, polarity),
              0);
    const uint8_t text = polarity == 0 ? 255 : 0, fill = polarity == 0 ? 0 : 255;
    for (int y = 0; y < AO_MAP_SIZE; ++y)
      for (int x = 0; x < AO_MAP_SIZE; ++x) {
        const bool frame = x == 0 || y == 0 || x == 599 || y == 599;
        const uint8_t want = frame ? 0 : (x < 80 && y < 20 ? text : fill);
        // ASSERT stops at the first wrong cell; EXPECT could report up to 360000 of them.
        ASSERT_EQ(map[y * 600 + x], want) << polarity << " " << x << "," << y;
      }
  }
}

TEST(BinaryMap, ColourAndOneBitPixels) {
  /* Colour gray (10 c0 + 19 c1 + 3 c2) >> 5; 1-bit clear bits are text. */
  std::vector<uint8_t> rgb(600 * 600 * 3, 255);
  rgb[(5 * 600 + 7) * 3 + 0] = 200;
  rgb[(5 * 600 + 7) * 3 + 1] = 10;
  rgb[(5 * 600 + 7) * 3 + 2] = 10;  // gray (2000 + 190 + 30) >> 5 = 69
  int32_t hist[256] = {0};
  hist[0] = 50;
  hist[255] = 50;
  std::vector<uint8_t> map(AO_MAP_CELLS);
  // The pixel's gray is 69 and the upper bound is exclusive: 70 makes it text, 69 in the next call
  // does not. The row pitch is passed as 0, and the pixel is still found at 600 * 3 bytes per row.
  ASSERT_EQ(AOP_BinaryMap(rgb.data(), 600, 600, AO_PIXEL_RGB, 0, 1, 0, 0, 599, 599, map.data(), -1, 70, hist, 0), 0);
  EXPECT_EQ(map[5 * 600 + 7], 255);
  ASSERT_EQ(AOP_BinaryMap(rgb.data(), 600, 600, AO_PIXEL_RGB, 0, 1, 0, 0, 599, 599, map.data(), -1, 69, hist, 0), 0);
  EXPECT_EQ(map[5 * 600 + 7], 0);
  // Rows of 80 bytes hold 640 bits for 600 pixels, so the pitch and not the width must lead to row
  // 5. The highest bit is the leftmost pixel: 0x7F in byte 1 clears pixel 8.
  std::vector<uint8_t> bw(80 * 600, 0xFF);
  bw[5 * 80 + 1] = 0x7F;  // pixel (8, 5) clear
  ASSERT_EQ(AOP_BinaryMap(bw.data(), 600, 600, AO_PIXEL_BW, 80, 1, 0, 0, 599, 599, map.data(), -1, 128, hist, 0), 0);
  EXPECT_EQ(map[5 * 600 + 8], 255);
  EXPECT_EQ(map[5 * 600 + 9], 0);
  /* Scale 2: cell (4, 5) takes pixel (8, 10). */
  std::vector<uint8_t> bw2(150 * 1200, 0xFF);
  bw2[10 * 150 + 1] = 0x7F;
  ASSERT_EQ(AOP_BinaryMap(bw2.data(), 1200, 1200, AO_PIXEL_BW, 150, 2, 0, 0, 1199, 1199, map.data(), -1, 128, hist, 0),
            0);
  EXPECT_EQ(map[5 * 600 + 4], 255);
  EXPECT_EQ(map[5 * 600 + 5], 0);
}

namespace {

// The store and the two lists are views into the vectors of the same object. The vectors are
// declared first because members are initialised in declaration order, and copying a Maps or
// resizing a vector would leave the views pointing at the wrong memory.
struct Maps {
  std::vector<uint8_t> map = std::vector<uint8_t>(AO_MAP_CELLS, 0), visited = std::vector<uint8_t>(AO_MAP_CELLS, 0);
  std::vector<ZRPoint> points = std::vector<ZRPoint>(AO_STORE_CAPACITY);
  std::vector<AOContour> outerItems = std::vector<AOContour>(AO_LIST_CAPACITY),
                         holeItems = std::vector<AOContour>(AO_LIST_CAPACITY);
  AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
  AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
  int32_t offsets[8];
  Maps() { AOP_DirectionOffsets(offsets); }
  void Box(int x0, int y0, int w, int h, uint8_t v = 255) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) map[y * 600 + x] = v;
  }
  void Extract() { AOP_ExtractContours(map.data(), offsets, visited.data(), &store, &outers, &holes); }
};

}  // namespace

TEST(Contours, SquareTraceOrderAndBox) {
  Maps m;
  m.Box(10, 10, 3, 3);
  // The trace runs right, down, left and up, and repeats its start point at the end: 8 border
  // pixels give 9 points.
  const int n = AOP_TraceContour(10, 10, m.map.data(), 0, m.offsets, m.visited.data(), &m.store);
  ASSERT_EQ(n, 9);
  const int want[9][2] = {{10, 10}, {11, 10}, {12, 10}, {12, 11}, {12, 12}, {11, 12}, {10, 12}, {10, 11}, {10, 10}};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(m.points[k].iX, want[k][0]) << k;
    EXPECT_EQ(m.points[k].iY, want[k][1]) << k;
  }
  int32_t maxX, minX, maxY, minY, cx, cy, w, h;
  AOP_PointBox(m.points.data(), n, &maxX, &minX, &maxY, &minY, &cx, &cy, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(cx, 11);
  EXPECT_EQ(cy, 11);
  EXPECT_EQ(m.visited[11 * 600 + 11], 0);  // the middle is never stepped on

  // A fresh set of buffers, because the trace above has already marked pixels as visited and put
  // its points in the store.
  Maps e;
  e.Box(10, 10, 3, 3);
  e.Extract();
  ASSERT_EQ(e.outers.count, 1);
  EXPECT_EQ(e.outers.items[0].count, 9);
  EXPECT_EQ(e.store.count, 9);
  EXPECT_EQ(e.holes.count, 0);
}

TEST(Contours, RingSpeckAndFrame) {
  Maps m;
  m.Box(20, 20, 7, 7);
  // The hole covers 22..24, but its contour runs on the ring's pixels around it, which gives the
  // 21 and 25 expected below.
  m.Box(22, 22, 3, 3, 0);
  m.Box(100, 100, 1, 1);  // speck: a 1-point trace
  m.Box(300, 1, 4, 4);    // on row 1 directly below the frame
  m.Box(590, 590, 10, 10); // reaches row and column 599 (cleared by the map's frame rule? not here)
  // The outer ring of a drawn binary map is 0, so the row and column the last square reached are
  // cleared to match; the square keeps 590..598.
  for (int k = 0; k < 600; ++k) m.map[599 * 600 + k] = m.map[k * 600 + 599] = 0;
  m.Extract();
  ASSERT_EQ(m.outers.count, 3);
  ASSERT_EQ(m.holes.count, 1);
  const AOContour& o = m.outers.items[0];
  EXPECT_EQ(o.minY, 1);  // the row-1 square comes first in the scan
  const AOContour& ring = m.outers.items[1];
  const AOContour& hole = m.holes.items[0];
  EXPECT_EQ(ring.width, 7);
  EXPECT_GE(hole.minX, ring.minX);
  EXPECT_LE(hole.maxX, ring.maxX);
  EXPECT_GE(hole.minY, ring.minY);
  EXPECT_LE(hole.maxY, ring.maxY);
  EXPECT_EQ(hole.minX, 21);
  EXPECT_EQ(hole.maxX, 25);
  EXPECT_EQ(m.visited[100 * 600 + 100], 1);
  for (int k = 0; k < m.outers.count; ++k) EXPECT_NE(m.outers.items[k].width, 1);
  // The store holds exactly the points of the listed contours: the speck is marked visited but
  // leaves neither a contour nor points behind.
  EXPECT_EQ(m.store.count, m.outers.items[0].count + m.outers.items[1].count + m.outers.items[2].count +
                               m.holes.items[0].count);
}

TEST(Contours, FullOuterListStillMarksAndHolesFill) {
  Maps m;
  // The capacity is lowered while the storage stays the same size. The second square then finds no
  // room in the list, yet it must still be marked visited and its hole still recorded.
  m.outers.capacity = 1;
  m.Box(10, 10, 5, 5);
  m.Box(30, 10, 7, 7);
  m.Box(32, 12, 3, 3, 0);
  m.Extract();
  EXPECT_EQ(m.outers.count, 1);
  EXPECT_EQ(m.holes.count, 1);
  EXPECT_EQ(m.visited[10 * 600 + 30], 1);
}

TEST(Contours, PartialMatchesWholeInsideThePage) {
  Maps a, b;
  for (Maps* m : {&a, &b}) {
    m->Box(10, 10, 20, 20);
    m->Box(15, 15, 5, 5, 0);
    m->Box(100, 200, 30, 8);
    m->Box(550, 40, 40, 40);  // past the page edge (page 570 wide) in this tile
  }
  a.Extract();
  // Tile origin (0, 0) at scale 1, area 0..569 by 0..599. The square at 550..589 crosses 569, so
  // the whole contour is dropped and not cut.
  AOP_ExtractContoursPartial(b.map.data(), b.offsets, b.visited.data(), 0, 0, 1, 0, 0, 569, 599, 0, 0, 0, 0,
                             &b.store, &b.outers, &b.holes);
  EXPECT_EQ(a.outers.count, 3);
  ASSERT_EQ(b.outers.count, 2);
  EXPECT_EQ(b.holes.count, a.holes.count);
  /* The whole scan meets the square past the edge (row 40) second. */
  const int same[2][2] = {{0, 0}, {2, 1}};
  for (auto& p : same) {
    EXPECT_EQ(a.outers.items[p[0]].minX, b.outers.items[p[1]].minX);
    EXPECT_EQ(a.outers.items[p[0]].count, b.outers.items[p[1]].count);
  }
  EXPECT_EQ(a.outers.items[1].minX, 550);
  /* Scale 2 and an excluded rectangle over the hole ring's glyph. */
  Maps c;
  c.Box(10, 10, 20, 20);
  c.Box(100, 200, 30, 8);
  // Cell (10, 10) at scale 2 from origin 1000 is page pixel (1020, 1020), and the glyph runs to
  // about 1058. The excluded rectangle ends at 1040, so covering a part is enough to drop it. The
  // other glyph, from (1200, 1400), stays.
  AOP_ExtractContoursPartial(c.map.data(), c.offsets, c.visited.data(), 1000, 1000, 2, 1000, 1000, 2199, 2199, 1000,
                             1000, 1040, 1040, &c.store, &c.outers, &c.holes);
  ASSERT_EQ(c.outers.count, 1);
  EXPECT_EQ(c.outers.items[0].minX, 100);
}

TEST(Contours, ReorderGroups) {
  AOReorderEntry e[8] = {};
  const int ks[8][2] = {{5, 0}, {100, 50}, {100, 150}, {20, 0}, {200, 0}, {500, 0}, {0, 0}, {60, 60}};
  for (int i = 0; i < 8; ++i) {
    e[i].values[6] = ks[i][0];
    e[i].values[5] = ks[i][1];
    // values[0] carries the original index so that the new order can be read off afterwards.
    e[i].values[0] = i;
  }
  AOReorderList list{e, 8};
  EXPECT_EQ(AOP_ReorderEntries(&list), 0);
  // Entry 6, with both keys 0, drops out of the count but stays in the array behind the others.
  // Entries 3, 4 and 5 keep their input order.
  EXPECT_EQ(list.count, 7);
  const int order[7] = {1, 7, 2, 3, 4, 5, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(e[i].values[0], order[i]) << i;
  EXPECT_EQ(e[7].values[0], 6);
}

namespace {

// The edges are inclusive, so a 20 wide square at 100 ends at 119 and its centre is (100 + 119) /
// 2 = 109 in whole numbers. The other fields stay zero.
AOComponent Square(int x, int y, int w, int h) {
  AOComponent c{};
  c.width = w;
  c.height = h;
  c.minX = x;
  c.maxX = x + w - 1;
  c.minY = y;
  c.maxY = y + h - 1;
  c.centreX = (c.minX + c.maxX) / 2;
  c.centreY = (c.minY + c.maxY) / 2;
  return c;
}

}  // namespace

TEST(TextLine, ThreeSquaresOnARow) {
  AOComponent c[3] = {Square(100, 100, 20, 20), Square(150, 100, 20, 20), Square(200, 100, 20, 20)};
  std::vector<int32_t> proj(1000), prof(1200);
  // Along the row at 0 degrees the score is 993, against 971 at 270, and 0 is the angle returned
  // below.
  EXPECT_EQ(AOP_LineProfileScore(c, 3, 0, proj.data(), prof.data(), 1200), 993);
  EXPECT_EQ(AOP_LineProfileScore(c, 3, 270, proj.data(), prof.data(), 1200), 971);
  int32_t angle = -1;
  EXPECT_EQ(AOP_TextLineAngle(c, 3, proj.data(), prof.data(), 1200, &angle), 0);
  EXPECT_EQ(angle, 0);
  angle = -1;
  // Two components are too few for a line: the call returns 1 and leaves the angle as it was.
  EXPECT_EQ(AOP_TextLineAngle(c, 2, proj.data(), prof.data(), 1200, &angle), 1);
  EXPECT_EQ(angle, -1);
}

TEST(TextLine, VerticalStackAndElongatedAndOverlapping) {
  AOComponent v[3] = {Square(100, 100, 20, 20), Square(100, 150, 20, 20), Square(100, 200, 20, 20)};
  std::vector<int32_t> proj(1000), prof(1200);
  int32_t angle = -1;
  EXPECT_EQ(AOP_TextLineAngle(v, 3, proj.data(), prof.data(), 1200, &angle), 0);
  EXPECT_EQ(angle, 90);
  /* Rising line to the right: dy < 0 with dx > 0 votes small positive angles. */
  AOComponent r[3] = {Square(100, 200, 20, 20), Square(140, 180, 20, 20), Square(180, 160, 20, 20)};
  angle = -1;
  EXPECT_EQ(AOP_TextLineAngle(r, 3, proj.data(), prof.data(), 1200, &angle), 0);
  // The centres are (109, 209), (149, 189) and (189, 169), so each step is 40 right and 20 up:
  // atan(20 / 40) is 26.57 degrees, reported as 26.
  EXPECT_EQ(angle, 26);
  /* Elongated components (40 x 10) never vote; nothing voted keeps bin 0. */
  AOComponent e[3] = {Square(100, 100, 40, 10), Square(100, 150, 40, 10), Square(100, 200, 40, 10)};
  angle = -1;
  EXPECT_EQ(AOP_TextLineAngle(e, 3, proj.data(), prof.data(), 1200, &angle), 0);
  EXPECT_EQ(angle, 270);  // no votes: bin 0 is the best, but across 270 the centres fall on one band
}

// Components and glyphs are filtered by separate rules. A width of 10 is below the 11 cell minimum
// for a component yet makes a glyph; 20 holes still make a component but no glyph; 21 make
// neither, although 45 x 21 is within the size limits.
TEST(TileStep, CandidateRulesAtThreeHundredDpi) {
  struct Case {
    const char* what;
    int w, h, holesX, holesY;
    int components, glyphs, holes;
  } cases[] = {{"10 x 30", 10, 30, 0, 0, 0, 1, 0},
               {"20 x 20", 20, 20, 0, 0, 1, 1, 0},
               {"20 holes", 33, 27, 5, 4, 1, 0, 20},
               {"21 holes", 45, 21, 7, 3, 0, 0, 21}};
  for (const Case& c : cases) {
    Page p(600, 600, 250);
    p.Fill(200, 200, c.w, c.h, 20);
    for (int j = 0; j < c.holesY; ++j)
      for (int i = 0; i < c.holesX; ++i) p.Fill(200 + 3 + 6 * i, 200 + 3 + 6 * j, 3, 3, 250);
    RunState run(p, 300, false);
    ASSERT_EQ(run.ctx.tileCount, 1);
    EXPECT_EQ(run.Tile(0), AO_TILE_UNDECIDED) << c.what;
    EXPECT_EQ(run.ctx.componentCount, c.components) << c.what;
    EXPECT_EQ(run.ctx.glyphCount, c.glyphs) << c.what;
    if (c.components) {
      EXPECT_EQ(run.ctx.components[0].holes, c.holes) << c.what;
    }
    if (c.glyphs) {
      EXPECT_EQ(run.ctx.glyphs[0].holeCount, c.holes) << c.what;
    }
    // One component at most comes out of these pages, too few for a text line, so no angle is set.
    EXPECT_EQ(run.ctx.lineAngle, -1);
  }
}

/* The size limits are 1 mm and 15 mm whatever the resolution, though above
 * 599 dpi a map cell is s page pixels: a typed letter 1.5 mm tall is a
 * candidate at 600 and 1200 dpi, a blot 16 mm wide is not. */
TEST(TileStep, GlyphSizeLimitsAreMillimetresInMapCells) {
  // Limits are truncated: 300 / 25.4 = 11.8 gives 11 and 15 * 300 / 25.4 = 177.2 gives 177. At 840
  // dpi the scale is 2, so a map cell is 1/420 inch and the minimum is 16.5, cut to 16.
  struct Limits {
    int xRes, minSize, maxSize;
  } limits[] = {{300, 11, 177}, {599, 23, 353}, {600, 11, 177}, {840, 16, 248}, {1200, 11, 177}, {200, 7, 118}};
  for (const Limits& l : limits) {
    int32_t lo = 0, hi = 0;
    AOP_GlyphSizeLimits(l.xRes, &lo, &hi);
    EXPECT_EQ(lo, l.minSize) << l.xRes;
    EXPECT_EQ(hi, l.maxSize) << l.xRes;
  }
  struct Case {
    // Sides are in page pixels: 72 at 1200 dpi is 72 / 4 = 18 cells, the same as 36 at 600 dpi,
    // while 756 is 189 cells and exceeds 177. The blot still counts as a glyph, because the size
    // limits act on components.
    int xRes, side;
    bool kept;
  } cases[] = {{600, 36, true}, {1200, 72, true}, {1200, 756, false}, {300, 18, true}};
  for (const Case& c : cases) {
    // The page side repeats the tiling's scale rule so that the page is exactly one tile.
    const int T = 600 * (c.xRes <= 300 ? 1 : c.xRes / 300);
    Page p(T, T, 250);
    p.Fill(T / 3, T / 3, c.side, c.side, 20);
    RunState run(p, c.xRes, false);
    ASSERT_EQ(run.ctx.tileCount, 1);
    EXPECT_EQ(run.Tile(0), AO_TILE_UNDECIDED);
    EXPECT_EQ(run.ctx.glyphCount, 1) << c.xRes << " " << c.side;
    EXPECT_EQ(run.ctx.componentCount, c.kept ? 1 : 0) << c.xRes << " " << c.side;
  }
}

TEST(TileStep, RingGlyphsAreDropped) {
  Page p(600, 600, 250);
  p.Fill(500, 1, 20, 20, 20);    // touches map row 1
  p.Fill(579, 300, 20, 20, 20);  // touches map column 598
  RunState run(p, 300, false);
  EXPECT_EQ(run.Tile(0), AO_TILE_UNDECIDED);
  // Both squares are traced as contours; the rule that drops them acts later, when components and
  // glyphs are picked.
  EXPECT_EQ(run.ctx.outers.count, 2);
  EXPECT_EQ(run.ctx.componentCount, 0);
  EXPECT_EQ(run.ctx.glyphCount, 0);
}

TEST(TileStep, ShiftOneKeepsOnlyTheSeam) {
  // The tile starts at 300, so the seam between the two plain tiles at page x = 600 is map column
  // 300. A square 20 wide must reach columns 298..302: from 279 it ends at 298 and is kept, from
  // 278 it ends at 297 and is not; 302 still touches, 303 does not.
  struct Case {
    int mapMinX;
    bool kept;
  } cases[] = {{302, true}, {303, false}, {279, true}, {278, false}};
  for (const Case& c : cases) {
    Page p(900, 600, 250);
    p.Fill(300 + c.mapMinX, 100, 20, 20, 20);
    RunState run(p, 300, true);
    ASSERT_EQ(run.ctx.tileCount, 3);
    // Visiting order decides where the shifted tile stands, so it is searched for by its shift.
    int k = 0;
    while (k < 3 && run.ctx.tiles[k].shift != 1) ++k;
    ASSERT_LT(k, 3);
    ASSERT_EQ(run.ctx.tiles[k].left, 300);
    EXPECT_EQ(run.Tile(k), AO_TILE_UNDECIDED);
    EXPECT_EQ(run.ctx.componentCount, c.kept ? 1 : 0) << c.mapMinX;
    EXPECT_EQ(run.ctx.glyphCount, c.kept ? 1 : 0) << c.mapMinX;
  }
}

TEST(TileStep, SkippedTileDrawsNothing) {
  Page p(600, 600, 250);
  p.Fill(200, 200, 40, 40, 20);
  RunState run(p, 300, false);
  run.ctx.tiles[0].kind = AO_TILE_SKIPPED;
  // The marker value shows that a skipped tile returns before the map is drawn, although the page
  // has a clear square on it.
  memset(run.ctx.map, 77, AO_MAP_CELLS);
  EXPECT_EQ(run.Tile(0), AO_TILE_UNDECIDED);
  EXPECT_EQ(run.ctx.map[1000], 77);
}

TEST(TileStep, FirstDrawnTileEndsARunOnEarlierVotes) {
  /* Three tiles; the centre one (visited first) is blank and refused. */
  Page p(1800, 600, 250);
  for (int x = 40; x < 560; x += 60) {
    p.Fill(x, 250, 30, 30, 20);
    p.Fill(1200 + x, 250, 30, 30, 20);
  }
  RunState run(p, 300, false);
  ASSERT_EQ(run.ctx.tileCount, 3);
  EXPECT_EQ(run.ctx.tiles[0].left, 600);
  EXPECT_EQ(run.ctx.tiles[1].left, 0);
  // These votes are in place before the first tile, yet the run ends at tile 1 and not at 0: the
  // refused blank tile does not lead to a decision. Bin 90 wins and becomes the degree.
  run.votes[90] = 70;
  run.votes[270] = 5;
  EXPECT_EQ(AOP_RunPasses(&run.ctx, 0), 1);
  EXPECT_EQ(run.ctx.tileIndex, 1);
  EXPECT_EQ(run.success, 2);
  EXPECT_EQ(run.degree, 90.0);

  /* Without votes, and with the no-early-stop threshold, no tile succeeds. */
  RunState quiet(p, 300, false);
  EXPECT_EQ(AOP_RunPasses(&quiet.ctx, AO_MODE_SWEEP), 0);
  EXPECT_EQ(quiet.success, 0);
  RunState nostop(p, 300, false);
  // Even 1000 votes in one bin must not end the run under this threshold, so the passes go through
  // all tiles and return 0.
  nostop.ctx.voteThreshold = AO_NO_EARLY_STOP;
  nostop.votes[90] = 1000;
  EXPECT_EQ(AOP_RunPasses(&nostop.ctx, AO_MODE_NOSTOP), 0);
}

TEST(Run, UndecidedPagesAndRefusals) {
  Page p(700, 500, 250);
  for (int x = 40; x < 660; x += 50) p.Fill(x, 200, 25, 30, 20);
  for (int code : {AO_PIXEL_GRAY}) {
    for (int mode : {0, 1, 2, 4, 8, 15}) {
      // Starts at neither -1 nor 0, so the undecided -1.0 must be written by each call.
      double d = 5.0;
      EXPECT_EQ(AOP_Main(p.px.data(), p.w, p.h, 300, code, p.w, 0, mode, 10, 10, 600, 400, 100, 100, 200, 200, &d), 0);
      EXPECT_EQ(d, -1.0) << mode;
    }
  }
  double d = 5.0;
  EXPECT_EQ(AOP_Main(nullptr, 10, 10, 300, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &d), ERR_BADVALUE);
  EXPECT_EQ(AOP_Main(p.px.data(), 0, 10, 300, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &d), ERR_LOWMEMORY);
  // After the refused calls the degree is 0.0, unlike the -1.0 of an undecided page, so callers
  // have to look at the return code first.
  EXPECT_EQ(d, 0.0);
}

TEST(Run, ConcurrentCallersAreServedInTurn) {
  Page p(640, 480, 250);
  for (int x = 40; x < 600; x += 40) p.Fill(x, 200, 25, 30, 20);
  // Each thread writes its own slot of d and r, and the slots are read after all threads are
  // joined, so the test needs no lock of its own.
  double d[4] = {5, 5, 5, 5};
  long r[4] = {1, 1, 1, 1};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      // k is captured by value because the loop goes on changing it while threads start. Odd
      // threads run mode 8 and even ones mode 0, so calls with different settings overlap.
      r[k] = AOP_Main(p.px.data(), p.w, p.h, 300, AO_PIXEL_GRAY, p.w, 0, k & 1 ? 8 : 0, 0, 0, 0, 0, 0, 0, 0, 0, &d[k]);
    });
  for (auto& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r[k], 0);
    EXPECT_EQ(d[k], -1.0);
  }
}
