// Punch holes, the drivers and their helpers: box conversion, circle
// table, border masks, edge mask and its gradient (beside OpenCV's Sobel),
// contour filter, fill (worked cases and generated punched pages), the box
// buffer's life cycle and allocation failures.
#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "features/punchhole.h"
#include "frame/memory.h"
#include "support/booked_alloc.h"
#include "orvane.h"
#include "support/punchhole_pages.h"

namespace {

using punch::MakePunchPage;
using punch::PunchHole;
using punch::PunchPage;
using punch::PunchSpec;

// ---- box conversion ----

TEST(PunchHoleConvert, WorkedCases) {
  // Boxes come in 200 dpi proxy coordinates and leave in page pixels. In the first row 100 * 1536
  // / 1024 is 150, less the margin 14 gives 136; the right edge 130 becomes 195 and, plus 14, 209.
  // Margins are cut to whole pixels: 1.2 mm at 300 dpi is 14.17, so 14, and 0.5 mm is 5.9, so 5.
  struct Case {
    uint16_t res;
    uint8_t bgGray;
    int32_t in[4], out[4];
  } cases[] = {
      {300, 255, {100, 200, 130, 230}, {136, 286, 209, 359}},  // light: scale 1536, margin 14
      {300, 70, {100, 200, 130, 230}, {145, 295, 200, 350}},   // dark: margin 5
      {300, 71, {100, 200, 130, 230}, {136, 286, 209, 359}},   // 71 is light
      {100, 20, {0, 0, 0, 0}, {-3, -3, 3, 3}},                 // 0.5 mm is 1, raised to 3
      {100, 200, {0, 0, 0, 0}, {-4, -4, 4, 4}},                // 1.2 mm is 4
  };
  for (const Case& c : cases) {
    // The conversion overwrites its four coordinates in place, so it works on a copy of the table
    // row.
    int32_t b[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    PHRConvertHoleBox(&b[0], &b[1], &b[2], &b[3], c.res, c.bgGray);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], c.out[i]) << c.res << " " << int(c.bgGray) << " " << i;
  }
}

// ---- circle table ----

TEST(PunchHoleTable, SizeAndSetsOfDiameter20) {
  PHRCircleTable t;
  ASSERT_EQ(PHRBuildCircleTable(&t, 500), 0);
  // A sum over the whole table. Diameters below PHR_TABLE_MIN must have empty sets and so add
  // nothing to it.
  int64_t total = 0;
  for (int n = 0; n <= PHR_TABLE_MAX; ++n)
    for (int s = 0; s < PHR_SET_COUNT; ++s) {
      if (n < PHR_TABLE_MIN) {
        EXPECT_EQ(t.entry[n].set[s].count, 0);
      }
      total += t.entry[n].set[s].count;
    }
  EXPECT_EQ(total, 686059);
  // n = 20 against our own count of the doubled centre distances.
  const int n = 20;
  // The centre of a 20-pixel disc lies at 9.5, between two pixels. Doubling the coordinates moves
  // it to 19 and keeps the count in integers; d is then four times the squared distance. The limit
  // 400 is (2 * 10)^2, the outer radius 10 inclusive, and 196 is (2 * 7)^2, the inner radius 7,
  // which the ring leaves out.
  int disc = 0, ring = 0, discTop = 0, ringRight = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int d = (2 * x - 19) * (2 * x - 19) + (2 * y - 19) * (2 * y - 19);
      if (d <= 400) {
        ++disc;
        // 2 * y <= 19 picks rows 0 to 9, the upper half; 2 * x >= 19 below picks columns 10 to 19,
        // the right half. No pixel lies on the centre line, since the diameter is even.
        if (2 * y <= 19) ++discTop;
        if (d > 196 && 2 * x >= 19) ++ringRight;
      }
      if (d <= 400 && d > 196) ++ring;
    }
  // A reference into the table, so the checks that use it must come before the table is freed at
  // the end.
  const PHRCirclePattern& p = t.entry[n];
  EXPECT_EQ(p.set[PHR_DISC_FULL].count, disc);
  EXPECT_EQ(p.set[PHR_RING_FULL].count, ring);
  EXPECT_EQ(p.set[PHR_DISC_TOP].count, discTop);
  EXPECT_EQ(p.set[PHR_RING_RIGHT].count, ringRight);
  // Offsets follow the row length; bottom and right sets count from the
  // bottom-right corner.
  for (int s = 0; s < PHR_SET_COUNT; ++s)
    for (int i = 0; i < p.set[s].count; ++i)
      EXPECT_EQ(p.set[s].offsets[i], p.set[s].points[i].y * 500 + p.set[s].points[i].x);
  // Points counted from the bottom-right corner run up and to the left, so neither coordinate may
  // be positive.
  for (int i = 0; i < p.set[PHR_DISC_BOTTOM].count; ++i) {
    EXPECT_LE(p.set[PHR_DISC_BOTTOM].points[i].x, 0);
    EXPECT_LE(p.set[PHR_DISC_BOTTOM].points[i].y, 0);
  }
  // Column by column for the left set.
  for (int i = 1; i < p.set[PHR_RING_LEFT].count; ++i)
    EXPECT_LE(p.set[PHR_RING_LEFT].points[i - 1].x, p.set[PHR_RING_LEFT].points[i].x);
  PHRFreeCircleTable(&t);
}

// ---- parameter record and masks ----

TEST(PunchHoleParam, LetterProxyAndBands) {
  PHRParam p;
  int32_t wp = 0, hp = 0;
  // At 300 dpi the 200 dpi proxy has two thirds of the page's size: 2550 becomes 1700 and 3300
  // becomes 2200. The bands are 150 proxy pixels wide on the four sides, hence 1700 - 150 = 1550
  // and 2200 - 150 = 2050.
  ASSERT_EQ(PHRSetupParam(2550, 3300, 300, 2, 255, 255, 255, &p, &wp, &hp), 0);
  EXPECT_EQ(wp, 1700);
  EXPECT_EQ(hp, 2200);
  EXPECT_EQ(p.borderRight, 1550);
  EXPECT_EQ(p.borderBottom, 2050);
  EXPECT_EQ(p.borderTop, 150);
  EXPECT_EQ(p.borderLeft, 150);
  EXPECT_EQ(p.notWhiteBG, 0);
  EXPECT_EQ(p.bgGray, 255);
  // One channel a single step below 255 is enough to make the background not white.
  ASSERT_EQ(PHRSetupParam(10, 10, 300, 2, 255, 255, 254, &p, &wp, &hp), 0);
  EXPECT_EQ(p.notWhiteBG, 1);
  // Sizes beyond the proxy's limit are refused, not wrapped.
  EXPECT_EQ(PHRSetupParam(2000000000, 2000000000, 200, 2, 0, 0, 0, &p, &wp, &hp), -4003);
  // Resolution 0 gives no scale between page and proxy and is refused with the same code as an
  // oversized page.
  EXPECT_EQ(PHRSetupParam(100, 100, 0, 2, 0, 0, 0, &p, &wp, &hp), -4003);
}

struct Planes {
  // The three planes that the parameter record points to. The record holds plain pointers into
  // these vectors, so a Planes object must outlive the calls that use p and must not be copied:
  // the copy's p would still point into the original's planes.
  std::vector<uint8_t> bg, colour, bridged;
  PHRParam p;
  Planes(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t mode) : bg(w * h), colour(w * h), bridged(w * h) {
    int32_t wp, hp;
    // Page sizes are given at 300 dpi so that the proxy comes out as w x h: for w = 40 the page is
    // 60 wide, and 60 * 200 / 300 is 40 again. The planes are therefore exactly of the proxy's
    // size.
    PHRSetupParam(w * 3 / 2, h * 3 / 2, 300, mode, r, g, b, &p, &wp, &hp);
    p.bgMap = bg.data();
    p.colorMap = colour.data();
    p.bridgedMap = bridged.data();
  }
};

TEST(PunchHoleMasks, BackgroundBounds) {
  // A proxy of 40 x 40 lies wholly in the frame. Blocks of 5 x 5 survive
  // the opening; the middle pixel of each block tells.
  struct Case {
    uint8_t bg[3];
    uint8_t mode;
    uint8_t pixel[3];
    bool background;
  } cases[] = {
      {{255, 255, 255}, 2, {156, 0, 0}, true},   // white: from 156 up
      {{255, 255, 255}, 2, {155, 0, 0}, false},
      {{0, 0, 0}, 4, {19, 19, 19}, true},        // black: every channel at most 19
      {{0, 0, 0}, 4, {19, 20, 19}, false},
      {{128, 128, 128}, 8, {29, 29, 14}, true},  // blue reaches 114 below
      {{128, 128, 128}, 8, {29, 29, 13}, false},
  };
  for (const Case& c : cases) {
    Planes pl(40, 40, c.bg[0], c.bg[1], c.bg[2], c.mode);
    // The proxy is packed to three bytes a pixel in the colour modes, also in mode 8, whose pages
    // have four bytes a pixel.
    const int ch = c.mode == 2 ? 1 : 3;
    // In the black cases the surroundings of 128 are not background, so the block stands alone.
    // With a background of 128 they are background themselves, and a block that misses the bounds
    // is a gap in them; the opening only takes background away and cannot close it.
    std::vector<uint8_t> proxy(40 * 40 * ch, 128);
    // Gray proxies on white get surroundings of 100, well under the bound of 156, so that the
    // block alone decides the result.
    if (c.mode == 2) std::fill(proxy.begin(), proxy.end(), c.bg[0] == 255 ? 100 : 200);
    for (int y = 10; y < 15; ++y)
      for (int x = 10; x < 15; ++x)
        for (int k = 0; k < ch; ++k) proxy[(y * 40 + x) * ch + k] = c.pixel[k];
    ASSERT_EQ(PHRMakeBackgroundMap(proxy.data(), 40, 40, c.mode, pl.p), 0);
    // For a background of 128 the lower bounds are 128 - 99 = 29 for the first two channels and
    // 128 - 114 = 14 for blue. The block spans 10 to 14 both ways, so (12, 12) is its centre and
    // is the pixel farthest from what the opening erodes.
    EXPECT_EQ(pl.bg[12 * 40 + 12], c.background ? 255 : 0) << int(c.pixel[0]) << " " << int(c.pixel[2]);
  }
}

TEST(PunchHoleMasks, OpeningDropsSpecks) {
  Planes pl(40, 40, 0, 0, 0, 2);
  std::vector<uint8_t> proxy(1600, 200);
  proxy[20 * 40 + 20] = 0;  // one dark pixel: opened away
  ASSERT_EQ(PHRMakeBackgroundMap(proxy.data(), 40, 40, 2, pl.p), 0);
  // The pixel has the background colour itself, so only the opening can have cleared it.
  EXPECT_EQ(pl.bg[20 * 40 + 20], 0);
}

TEST(PunchHoleMasks, ColourMap) {
  Planes pl(40, 40, 255, 255, 255, 4);
  std::vector<uint8_t> rgb(1600 * 3, 250);
  // The channel spreads are 30, 27 and 0. The first two give 60 and 54, so the limit for colour
  // lies between them.
  const uint8_t cases[][3] = {{100, 130, 100}, {100, 127, 100}, {100, 100, 100}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) rgb[(5 * 40 + 5 + i) * 3 + k] = cases[i][k];
  pl.bg[5 * 40 + 6] = 0;
  std::vector<uint8_t> gray(1600);
  // The function takes the address of the gray pointer, not the pointer, so a named variable is
  // needed here.
  uint8_t* g = gray.data();
  ASSERT_EQ(PHRMakeGrayAndColorMap(rgb.data(), 40, 40, &g, pl.p), 0);
  EXPECT_EQ(pl.colour[5 * 40 + 5], 255);  // m + t = 60: coloured
  EXPECT_EQ(pl.colour[5 * 40 + 6], 0);    // m + t = 54: neutral
  EXPECT_EQ(pl.colour[5 * 40 + 7], 0);
  // The weights 10, 19 and 3 add up to 32, hence the shift by 5, and a neutral pixel keeps its
  // value. Here 1000 + 2470 + 300 = 3770, and 3770 >> 5 is 117.
  EXPECT_EQ(gray[5 * 40 + 5], (10 * 100 + 19 * 130 + 3 * 100) >> 5);
  pl.bg[5 * 40 + 5] = 255;  // background-coloured: not counted as colour
  ASSERT_EQ(PHRMakeGrayAndColorMap(rgb.data(), 40, 40, &g, pl.p), 0);
  EXPECT_EQ(pl.colour[5 * 40 + 5], 0);
  // A null gray address writes the gray values over the RGB buffer.
  ASSERT_EQ(PHRMakeGrayAndColorMap(rgb.data(), 40, 40, nullptr, pl.p), 0);
  // The gray values are packed from the start of the buffer, one byte a pixel, so the index has no
  // factor 3 any more. The colour input is gone after this call, which is why it comes last.
  EXPECT_EQ(rgb[5 * 40 + 5], gray[5 * 40 + 5]);
}

TEST(PunchHoleMasks, BridgingReachesTenPixels) {
  // One gap well inside the reach, one at its limit and one just past it.
  for (int gap : {4, 10, 11}) {
    Planes pl(30, 40, 128, 128, 128, 2);
    std::vector<uint8_t> edge(1200, 0);
    pl.bg[30 * 30 + 15] = 255;                  // background pixel at (15, 30)
    edge[(30 - gap) * 30 + 15] = 1;             // nearest edge mark gap rows above
    ASSERT_EQ(PHRBridgeBackgroundToEdges(edge.data(), 30, 40, pl.p), 0);
    // The bridge contains both its ends: a gap of 4 sets rows 26 to 30, five pixels. With a gap of
    // 11 the background pixel itself is the only one set in the column.
    int set = 0;
    for (int y = 0; y < 40; ++y) set += pl.bridged[y * 30 + 15] == 255;
    // Down, left and right find nothing; up bridges gap + 1 pixels when in reach.
    EXPECT_EQ(set, gap <= 10 ? gap + 1 : 1) << gap;
  }
}

// ---- gradient, mode, edge mask ----

TEST(PunchHoleEdges, ModeTakesTheLowestOfEqualCounts) {
  // One interior row of four pixels: two of G2 = 40^2, two of 80^2. The
  // counts tie; the lower value wins.
  const uint8_t row[6] = {0, 0, 10, 10, 30, 30};
  // Three equal rows make the vertical gradient 0. Across, the Sobel weights 1, 2, 1 add up to 4,
  // so columns 1 and 2 give 4 * (10 - 0) = 40 and columns 3 and 4 give 4 * (30 - 10) = 80.
  std::vector<uint8_t> g(3 * 6);
  for (int y = 0; y < 3; ++y) memcpy(&g[y * 6], row, 6);
  // The histogram is indexed by the squared gradient itself. One Sobel component of 8-bit data is
  // at most 4 * 255 = 1020, so the sum of two squares is at most 2080800, below the 2097152
  // entries of 1 << 21.
  std::vector<int32_t> grad(18, 0), hist(1 << 21, 0);
  EXPECT_EQ(PHRGradientMode(g.data(), 6, 3, grad.data(), hist.data()), 1600);
  // Row 1, column 3: the stored value is the squared magnitude 80^2, not its root.
  EXPECT_EQ(grad[6 + 3], 6400);
  // Reversed, the same: the tie rule, not the scan order of the pixels.
  const uint8_t rev[6] = {30, 30, 10, 10, 0, 0};
  for (int y = 0; y < 3; ++y) memcpy(&g[y * 6], rev, 6);
  // A fresh zeroed histogram, so that counts from the first page cannot decide the second result.
  std::vector<int32_t> h2(1 << 21, 0);
  EXPECT_EQ(PHRGradientMode(g.data(), 6, 3, grad.data(), h2.data()), 1600);
  // A proxy without interior pixels has mode 0.
  EXPECT_EQ(PHRGradientMode(g.data(), 2, 8, grad.data(), h2.data()), 0);
}

// Runs a script in a child process and returns its exit status, or -1 when it did not exit
// normally. Output is discarded, so the status is all a caller learns.
int RunPython(const std::string& script) {
  const std::string path = ::testing::TempDir() + "phr_script.py";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // interpreter opens the file.
  std::ofstream(path) << script;
  const int rc = std::system(("/usr/bin/python3 " + path + " > /dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(PunchHoleEdges, GradientEqualsOpenCVSobel) {
  PunchSpec s;
  s.widthMm = 60;
  s.heightMm = 50;
  s.dpi = 200;
  s.holes = {PunchHole{punch::kRound, 12, 20, 6, 6}};
  PunchPage page = MakePunchPage(s);
  const int w = page.width, h = page.height;
  std::vector<int32_t> grad(w * h, 0), hist(1 << 21, 0);
  PHRGradientMode(page.pixels.data(), w, h, grad.data(), hist.data());
  const std::string dir = ::testing::TempDir();
  // As with the script, the temporary stream closes here, so the raw page is complete on disk
  // before Python reads it.
  std::ofstream(dir + "phr_gray.raw", std::ios::binary).write(reinterpret_cast<const char*>(page.pixels.data()), w * h);
  // The script ends with 77 when numpy or OpenCV cannot be imported, which becomes a skip below.
  // The Sobel output is 16-bit signed, since results reach -1020 and 1020 and would be clipped in
  // 8 bits, and the squares are summed in 64 bits before being stored as 32-bit values in the
  // layout of grad.
  const std::string script =
      "import sys\ntry:\n import numpy as np, cv2\nexcept Exception:\n sys.exit(77)\n"
      "g = np.fromfile('" + dir + "phr_gray.raw', np.uint8).reshape(" + std::to_string(h) + "," + std::to_string(w) +
      ")\n"
      "gx = cv2.Sobel(g, cv2.CV_16S, 1, 0, ksize=3)\ngy = cv2.Sobel(g, cv2.CV_16S, 0, 1, ksize=3)\n"
      "(gx.astype(np.int64)**2 + gy.astype(np.int64)**2).astype(np.int32).tofile('" + dir + "phr_g2.raw')\n";
  const int rc = RunPython(script);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  // A status other than 0 or 77 means that the script failed later, and the result file cannot be
  // relied on.
  ASSERT_EQ(rc, 0);
  std::vector<int32_t> ref(w * h);
  std::ifstream(dir + "phr_g2.raw", std::ios::binary).read(reinterpret_cast<char*>(ref.data()), w * h * 4);
  // Differences are counted and checked once, so a broad mismatch gives one failure instead of one
  // per pixel. The outermost rows and columns are left out, because their values depend on how the
  // missing neighbours are made up.
  int64_t bad = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) bad += grad[y * w + x] != ref[y * w + x];
  EXPECT_EQ(bad, 0);
}

TEST(PunchHoleEdges, DarkRuleAt70AndBridgingTo179) {
  // Flat gray 100: no gradient edge anywhere; the dark rule marks it all.
  for (int bgGray : {70, 71, 179, 180}) {
    const int w = 40, h = 40;
    // The edge plane starts at 9, which is neither of the expected values 0 and 1, so a pixel the
    // function leaves unwritten shows up. The bridged plane starts at 0, so the 255 expected later
    // must come from the call.
    std::vector<uint8_t> gray(w * h, 100), edge(w * h, 9), bg(w * h, 0), colour(w * h), bridged(w * h, 0);
    PHRParam p;
    int32_t wp, hp;
    // At 200 dpi the proxy has the page's size, so the planes can be made directly as w x h.
    PHRSetupParam(w, h, 200, 2, uint8_t(bgGray), uint8_t(bgGray), uint8_t(bgGray), &p, &wp, &hp);
    // Written directly, so the limits are tested on exactly this value, however the setup derives
    // gray from the three channels.
    p.bgGray = uint8_t(bgGray);
    p.bgMap = bg.data();
    p.colorMap = colour.data();
    p.bridgedMap = bridged.data();
    bg[20 * w + 20] = 255;
    ASSERT_EQ(PHRMakeEdgeMask(gray.data(), w, h, p, edge.data(), nullptr), 0);
    // The page value of 100 is the same in all four rounds; only the background decides. At 70 the
    // pixel is marked, at 71 it is not.
    EXPECT_EQ(edge[10 * w + 10], bgGray <= 70 ? 1 : 0) << bgGray;
    // The bridged map is a copy of the background map only when bridging runs.
    EXPECT_EQ(bridged[20 * w + 20], (bgGray >= 71 && bgGray <= 179) ? 255 : 0) << bgGray;
  }
}

// ---- contours ----

SCContour Rectangle(std::vector<OVPoint>& pts, int x0, int y0, int w, int h) {
  // Walks the outline from the top-left corner along the top, down the right side, back along the
  // bottom and up the left side. Each side leaves its last corner to the next one, so no pixel
  // comes twice: 100 x 25 gives 99 + 24 + 99 + 24 = 246 points. Width and height must be at least
  // 2.
  pts.clear();
  for (int x = 0; x < w - 1; ++x) pts.push_back({x0 + x, y0});
  for (int y = 0; y < h - 1; ++y) pts.push_back({x0 + w - 1, y0 + y});
  for (int x = w - 1; x > 0; --x) pts.push_back({x0 + x, y0 + h - 1});
  for (int y = h - 1; y > 0; --y) pts.push_back({x0, y0 + y});
  SCContour c{};
  c.kind = SC_KIND_OUTER;
  // The contour borrows the caller's vector. It is valid only as long as pts lives, and the next
  // call with the same vector overwrites its points.
  c.points = pts.data();
  c.count = int64_t(pts.size());
  c.xmin = x0;
  c.xmax = x0 + w - 1;
  c.ymin = y0;
  c.ymax = y0 + h - 1;
  c.width = w;
  c.height = h;
  return c;
}

TEST(PunchHoleContours, ElongationAndStalls) {
  std::vector<OVPoint> pts;
  // A ratio of exactly 100 / 25 = 4 is still accepted; one pixel more is too long, in either
  // direction.
  SCContour c = Rectangle(pts, 0, 0, 100, 25);
  EXPECT_EQ(PHRIsBadContour(&c), 0);
  c = Rectangle(pts, 0, 0, 101, 25);
  EXPECT_EQ(PHRIsBadContour(&c), 1);
  c = Rectangle(pts, 0, 0, 25, 101);
  EXPECT_EQ(PHRIsBadContour(&c), 1);
  // A contour that keeps returning to the same pixels stalls.
  c = Rectangle(pts, 0, 0, 30, 30);
  // A hundred points that alternate between two pixels. The bounding box remains 30 x 30, so the
  // shape of the box cannot be what makes the contour bad.
  std::vector<OVPoint> wobble;
  for (int i = 0; i < 100; ++i) wobble.push_back({i % 2, 0});
  c.points = wobble.data();
  c.count = 100;
  EXPECT_EQ(PHRIsBadContour(&c), 1);
  // Straight axis runs: rectilinear.
  c = Rectangle(pts, 0, 0, 30, 30);
  EXPECT_EQ(PHRIsRectilinearContour(&c), 1);
  // Each step moves in x and y at once, so the outline has no run along an axis.
  std::vector<OVPoint> diag;
  for (int i = 0; i < 50; ++i) diag.push_back({i, i});
  c.points = diag.data();
  c.count = 50;
  EXPECT_EQ(PHRIsRectilinearContour(&c), 0);
}

TEST(PunchHoleContours, BandFilter) {
  PHRParam p;
  int32_t wp, hp;
  // On this page the interior begins at column 150 of the proxy. A contour that ends exactly at
  // 150 is still in the band; one that ends at 160 has crossed into the interior.
  ASSERT_EQ(PHRSetupParam(2550, 3300, 300, 2, 255, 255, 255, &p, &wp, &hp), 0);
  SCContourSet set;
  // The set is zeroed before it is created, so no field is left undefined.
  memset(&set, 0, sizeof set);
  ASSERT_EQ(SCCreateContourSet(&set, 10000, 16, 16), 0);
  std::vector<OVPoint> a, b;
  SCContour ca = Rectangle(a, 140, 400, 21, 21);  // columns 140..160: reaches the interior
  SCContour cb = Rectangle(b, 120, 400, 31, 21);  // columns 120..150: stays
  ASSERT_EQ(SCAddContour(ca.points, ca.count, 140, 160, 400, 420, SC_KIND_OUTER, 0, &set), 0);
  ASSERT_EQ(SCAddContour(cb.points, cb.count, 120, 150, 400, 420, SC_KIND_OUTER, 0, &set), 0);
  PHRFilterContours(&set, p);
  // The dropped contour was added first, so the survivor has moved from index 1 to index 0.
  ASSERT_EQ(set.outerCount, 1);
  EXPECT_EQ(set.outer[0].xmin, 120);
  SCFreeContourSet(&set);
}

// ---- fill ----

struct Region {
  // The region's side, and also the row length of the mask. Mask indices are y * 40 + x whatever
  // the image's width, while image indices are y * W + x.
  int a = 40;
  // In the mask 1 is paper that may be read and 0 is a hole pixel to be filled; it starts as paper
  // throughout.
  std::vector<uint8_t> mask = std::vector<uint8_t>(40 * 40, 1);
  // Four distance planes of 40 x 40 values in one block; Fill passes their starts at 0, 1600, 3200
  // and 4800.
  std::vector<uint32_t> d = std::vector<uint32_t>(4 * 40 * 40);
  // Fills with the whole image as the region, from (0, 0) to (Wr - 1, Hr - 1). Neither side may
  // exceed a, or the mask would be too small.
  void Fill(uint8_t* img, int W, uint8_t mode, int Wr, int Hr) {
    PHRFillMaskedPixels(img, W, mode, mask.data(), a, d.data(), d.data() + 1600, d.data() + 3200, d.data() + 4800, 0,
                        0, Wr - 1, Hr - 1, Wr, Hr);
  }
};

TEST(PunchHoleFill, WorkedBlends) {
  {
    // up 100 (2), down 104 (6), left 200 (1), right 30 (3): only up-down agree.
    const int W = 20, H = 20, x = 5, y = 5;
    std::vector<uint8_t> img(W * H, 77);
    Region r;
    // Masks rows 4 to 10 of the column, so the first paper is 2 pixels above and 6 below. The two
    // masked pixels to the right put paper at distance 3 there; on the left it is adjacent.
    for (int k = -1; k <= 5; ++k) r.mask[(y + k) * 40 + x] = 0;
    r.mask[y * 40 + x + 1] = r.mask[y * 40 + x + 2] = 0;
    img[(y - 2) * W + x] = 100;
    img[(y + 6) * W + x] = 104;
    img[y * W + x - 1] = 200;
    img[y * W + x + 3] = 30;
    r.Fill(img.data(), W, 2, W, H);
    // The nearer value weighs more: each is multiplied by the other's distance, (6 * 100 + 2 *
    // 104) / 8 = 101. The left and right values differ by 170 and are left out.
    EXPECT_EQ(img[y * W + x], 101);
  }
  {
    const int W = 5, H = 5;
    std::vector<uint8_t> img(W * H, 0);
    Region r;
    r.mask[2 * 40 + 2] = 0;
    img[1 * W + 2] = 100;
    img[3 * W + 2] = 180;
    img[2 * W + 1] = 40;
    img[2 * W + 3] = 250;
    r.Fill(img.data(), W, 2, W, H);
    // The values differ by 80 vertically and by 210 horizontally, so neither pair is preferred and
    // all four count. At equal distances that is the mean, 570 / 4, cut to 142.
    EXPECT_EQ(img[2 * W + 2], 142);
  }
  EXPECT_EQ(PHRBlend4Gray(1, 1, 1, 1, 100, 180, 40, 250), 142u);
  EXPECT_EQ(PHRBlend2Gray(2, 6, 100, 104), 101u);
  // With three directions a value's weight is the product of the other two distances: 2 * 4 = 8, 1
  // * 4 = 4 and 1 * 2 = 2. The sum is 240 / 14, which is 17 in integers.
  EXPECT_EQ(PHRBlend3Gray(1, 2, 4, 10, 20, 40), (8 * 10 + 4 * 20 + 2 * 40) / 14u);
  uint8_t s1[3] = {10, 20, 30}, s2[3] = {30, 40, 50}, o[3];
  // The colour blend treats the channels separately. At equal distances the first is (10 + 30) / 2
  // = 20 and the last (30 + 50) / 2 = 40.
  PHRBlend2Color(1, 1, s1, s2, o);
  EXPECT_EQ(o[0], 20);
  EXPECT_EQ(o[2], 40);
  // Weights above 16 bits are halved together: the blend keeps its ratios.
  EXPECT_EQ(PHRBlend4Gray(100, 100, 100, 100, 0, 0, 0, 200), 50u);
}

TEST(PunchHoleFill, OneOrNoKnownDirection) {
  // A hole pixel in the region's corner sees paper only to its right; one
  // enclosed by hole pixels to the region's border keeps its value.
  const int W = 6, H = 6;
  std::vector<uint8_t> img(W * H, 9);
  Region r;
  r.mask[0] = 0;
  img[1] = 120;
  img[W] = 0;  // below: also a hole pixel
  // Together with mask[0] these mask column 0 in rows 0 to 5, the image's full height, so looking
  // down from the corner finds no paper.
  r.mask[40] = 0;
  r.mask[80] = 0;
  r.mask[120] = 0;
  r.mask[160] = 0;
  r.mask[200] = 0;
  // The old value of the corner; it must not enter the result. Up and left lie outside the region,
  // so the 120 is copied without blending.
  img[0] = 5;
  r.Fill(img.data(), W, 2, W, H);
  EXPECT_EQ(img[0], 120);  // right only
  // A single pixel that is itself a hole has no source in any direction.
  std::vector<uint8_t> one(1, 33);
  Region q;
  q.mask[0] = 0;
  q.Fill(one.data(), 1, 2, 1, 1);
  EXPECT_EQ(one[0], 33);
}

TEST(PunchHoleFill, CircleRegionAndMaskSide) {
  // Box (10,10,29,29): the disc of diameter 20 centred at (19.5, 19.5) is
  // filled; the region is (8,8)..(31,31); nothing else changes.
  const int W = 60, H = 60;
  std::vector<uint8_t> img(W * H, 200), before;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The doubled centre is 39 for 19.5, and 400 is the square of the diameter, the same disc
      // rule as in the circle table.
      const int d = (2 * y - 39) * (2 * y - 39) + (2 * x - 39) * (2 * x - 39);
      if (d <= 400) img[y * W + x] = 20;
      if (x == 33) img[y * W + x] = 0;  // a line just beyond the region
    }
  before = img;
  // Box edges are inclusive: 29 - 10 + 1 gives the diameter 20.
  PHRHoleBox box{10, 10, 29, 29, 0};
  // The hole lists are passed as pairs of pointer and count, circles first and squares second; an
  // unused list is null with count 0.
  ASSERT_EQ(PHRRepairHoles(img.data(), W, H, 200, 2, &box, 1, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool region = x >= 8 && x <= 31 && y >= 8 && y <= 31;
      if (!region) {
        EXPECT_EQ(img[y * W + x], before[y * W + x]);
      }
      if (before[y * W + x] == 20) {
        EXPECT_EQ(img[y * W + x], 200) << x << "," << y;
      }
    }
  // a = 354 at 300 dpi, 236 at 200 dpi: a square region of a pixels is
  // filled, one of a + 1 skipped.
  for (int res : {300, 200}) {
    const int a = res == 300 ? 354 : 236;
    // The region is the box plus 2 pixels on each side, so side a - 4 gives a region of exactly a,
    // and a - 3 gives a + 1. A region too large is passed over without an error: the call still
    // returns 0.
    for (int side : {a - 4, a - 3}) {
      // The page is 20 pixels larger than a, so even the larger region lies inside it and clipping
      // at the page cannot make it fit.
      const int S = a + 20;
      std::vector<uint8_t> page(S * S, 210);
      for (int y = 5; y < 5 + side; ++y)
        for (int x = 5; x < 5 + side; ++x) page[y * S + x] = 10;
      PHRHoleBox sq{5, 5, 5 + side - 1, 5 + side - 1, 0};
      ASSERT_EQ(PHRRepairHoles(page.data(), S, S, uint16_t(res), 2, nullptr, 0, &sq, 1, nullptr, 0, nullptr, 0), 0);
      EXPECT_EQ(page[(5 + side / 2) * S + 5 + side / 2], side + 4 <= a ? 210 : 10) << res << " " << side;
    }
  }
}

/* The maps hold a region, and a region never outgrows the page: a page of
 * 40 x 30 pixels described at 6000 dpi (a = 7086) takes maps of the page's
 * longer side, not of a, and is filled as at any resolution whose mask
 * holds it. */
size_t g_largest = 0;
// Records the largest single request, not the total. Blocks come from malloc and realloc, so plain
// free is the matching release function.
void* CountingAlloc(size_t n) {
  g_largest = std::max(g_largest, n);
  return malloc(n);
}
void* CountingRealloc(void* p, size_t n) {
  g_largest = std::max(g_largest, n);
  return realloc(p, n);
}
size_t CountingUsable(void* p) { return malloc_usable_size(p); }

TEST(PunchHoleFill, MapsNoLargerThanThePage) {
  const int W = 40, H = 30;
  std::vector<uint8_t> plain(W * H, 205);
  for (int y = 8; y < 20; ++y)
    for (int x = 10; x < 22; ++x) plain[y * W + x] = 15;
  // Marks below the region, which ends at row 21. They give the comparison something to catch if
  // the fill reached too far.
  for (int x = 0; x < W; x += 3) plain[25 * W + x] = 40;
  const PHRHoleBox box{10, 8, 21, 19, 0};
  std::vector<uint8_t> at200 = plain, at6000 = plain;
  ASSERT_EQ(PHRRepairHoles(at200.data(), W, H, 200, 2, &box, 1, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  // Reset before the hooks go in, so that the figure belongs to the one call at 6000 dpi.
  g_largest = 0;
  ASSERT_EQ(SetAllocFunctions(CountingAlloc, free, CountingRealloc, CountingUsable), 1);
  const int32_t rc = PHRRepairHoles(at6000.data(), W, H, 6000, 2, &box, 1, nullptr, 0, nullptr, 0, nullptr, 0);
  // The default functions are restored before the result is checked, because a failed ASSERT
  // leaves the test at once and would keep the counting functions installed.
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(rc, 0);
  // Four maps of 32-bit values for a side of 40 take 4 * 4 * 40 * 40 = 25600 bytes. Sized by a =
  // 7086 they would take about 800 million.
  EXPECT_LE(g_largest, 4u * 4u * W * W) << "the distance maps of a 40-pixel side";
  EXPECT_EQ(at6000, at200);
  // Without this the equality above would also hold if neither call had filled anything.
  EXPECT_NE(at6000, plain);
}

TEST(PunchHoleFill, PadBytesUntouched) {
  for (uint8_t mode : {uint8_t(8), uint8_t(16)}) {
    const int W = 50, H = 50;
    std::vector<uint8_t> img(W * H * 4);
    // The unused byte is the last of four in mode 8 and the first in mode 16. The value 0xA5
    // differs from paper and ink, so a write there is noticed.
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i % 4 == (mode == 8 ? 3u : 0u) ? 0xA5 : 220);
    for (int y = 20; y < 30; ++y)
      for (int x = 20; x < 30; ++x)
        for (int c = 0; c < 3; ++c) img[(y * W + x) * 4 + (mode == 16 ? 1 : 0) + c] = 15;
    PHRHoleBox sq{20, 20, 29, 29, 0};
    ASSERT_EQ(PHRRepairHoles(img.data(), W, H, 200, mode, nullptr, 0, &sq, 1, nullptr, 0, nullptr, 0), 0);
    for (int i = 0; i < W * H; ++i) {
      EXPECT_EQ(img[i * 4 + (mode == 8 ? 3 : 0)], 0xA5);
      // Paper and filled hole must both read 220, since the surroundings of the square are
      // uniform.
      EXPECT_EQ(img[i * 4 + (mode == 16 ? 1 : 0)], 220) << i;
    }
  }
}

// Fill of generated punched pages through the driver for the 32-bit modes
// (the exports refuse them); modes 2 and 4 run through the export's test.
struct FillCheck {
  // meanDiff is the mean absolute difference from the unpunched page over the colour channels of
  // hole pixels. changedOutside counts bytes that differ from the punched input where nothing may
  // be written.
  double meanDiff;
  int64_t changedOutside;
};

// Judges a filled page against both versions of the generated one: against clean inside the holes
// and against pixels elsewhere. The boxes must cover what was handed to the repair, since the 2
// pixels around them are exempt from the second count.
FillCheck CheckFill(const PunchPage& p, const std::vector<uint8_t>& out, const std::vector<punch::Box>& boxes) {
  const int first = punch::FirstChannel(p.mode), ch = p.mode == 2 ? 1 : 3;
  std::vector<uint8_t> near(size_t(p.width) * p.height, 0);
  for (const punch::Box& b : boxes)
    for (int y = std::max(0, b.top - 2); y <= std::min(p.height - 1, b.bottom + 2); ++y)
      for (int x = std::max(0, b.left - 2); x <= std::min(p.width - 1, b.right + 2); ++x) near[size_t(y) * p.width + x] = 1;
  double sum = 0;
  int64_t count = 0, changed = 0;
  for (size_t i = 0; i < near.size(); ++i) {
    for (int b = 0; b < p.bpp; ++b) {
      const bool channel = b >= first && b < first + ch;
      if (p.hole[i] && channel) {
        sum += std::abs(int(out[i * p.bpp + b]) - int(p.clean[i * p.bpp + b]));
        ++count;
      }
      // A colour byte counts as wrongly changed only away from the boxes; an unused byte counts
      // everywhere, inside a hole as well.
      if ((!near[i] || !channel) && out[i * p.bpp + b] != p.pixels[i * p.bpp + b]) ++changed;
    }
  }
  return {count ? sum / count : 0, changed};
}

// The four shapes and a fifth hole cut by the page edge: its centre is 1.5 mm from the left and
// its radius 3 mm, so half the radius falls outside. The double's second hole is 4.5 mm below the
// first at a diameter of 6, so the two overlap.
std::vector<PunchHole> FourShapes(const PunchSpec& s) {
  PunchHole round{punch::kRound, 12, 25, 6, 6};
  PunchHole square{punch::kSquare, 12, 50, 5, 5};
  PunchHole slot{punch::kSlot, s.widthMm / 2, 12, 12, 5};
  PunchHole dbl{punch::kDouble, s.widthMm - 12, 35, 6, 6, 4.5, true};
  PunchHole clipped{punch::kRound, 1.5, s.heightMm - 20, 6, 6};  // cut by the left edge
  return {round, square, slot, dbl, clipped};
}

/* Hand-given record of a page's holes (truth boxes widened by 2 pixels). */
struct GivenBoxes {
  std::vector<PHRHoleBox> circle, square, ellipse;
  std::vector<PHRDoubleHoleBox> dbl;
  // One box per hole, in page order, for the check outside the holes; a double hole is entered as
  // the union of its two boxes.
  std::vector<punch::Box> all;
};

// Turns the generator's true boxes into lists by shape. It relies on p.boxes[i] belonging to
// s.holes[i].
GivenBoxes BoxesOf(const PunchSpec& s, const PunchPage& p) {
  GivenBoxes g;
  for (size_t i = 0; i < s.holes.size(); ++i) {
    punch::Box b = p.boxes[i];
    b = {b.left - 2, b.top - 2, b.right + 2, b.bottom + 2};
    switch (s.holes[i].shape) {
      case punch::kRound: {
        // A clipped circle keeps its full diameter: the box may reach past the page.
        const int d = std::max(b.right - b.left, b.bottom - b.top);
        // A circle cut at the left has a box narrower than high. The right edge is true, so the
        // left one is moved out to restore the full width, possibly below 0. An uncut circle with
        // equal sides stays as it is.
        b.left = b.right - d;
        g.circle.push_back({b.left, b.top, b.right, b.bottom, 0});
        break;
      }
      case punch::kSquare: g.square.push_back({b.left, b.top, b.right, b.bottom, 0}); break;
      case punch::kSlot: g.ellipse.push_back({b.left, b.top, b.right, b.bottom, 0}); break;
      case punch::kDouble: {
        // k is pixels per millimetre; the double's two boxes are computed from its centres,
        // because the page's box covers the pair as one.
        const double k = p.dpi / 25.4, cx = s.holes[i].cxMm * k, cy = s.holes[i].cyMm * k;
        const double q = s.holes[i].pairMm * k;
        // The diameter rounded up plus 2 pixels on each side: 6 mm at 200 dpi is 47.2, so 48 + 4 =
        // 52.
        const int D = int(std::ceil(s.holes[i].wMm * k)) + 4;
        // The centre of pixel i lies at i + 0.5, hence the 0.5 taken off before half the box is.
        // For a centre at 378 and D = 52 the left edge is 378 - 0.5 - 25.5 = 352 and the right
        // edge 403.
        const int l = int(std::lround(cx - 0.5 - (D - 1) / 2.0)), t1 = int(std::lround(cy - 0.5 - (D - 1) / 2.0));
        const int t2 = int(std::lround(cy + q - 0.5 - (D - 1) / 2.0));
        g.dbl.push_back({l, t1, l + D - 1, t1 + D - 1, l, t2, l + D - 1, t2 + D - 1, 0});
        b = {l, t1, l + D - 1, t2 + D - 1};
        break;
      }
    }
    g.all.push_back(b);
  }
  return g;
}

TEST(PunchHoleFill, GeneratedPagesThroughTheDriver) {
  for (int mode : {8, 16}) {
    for (int dpi : {200, 300, 600}) {
      for (bool tinted : {false, true}) {
        PunchSpec s;
        s.widthMm = 60;
        s.heightMm = 80;
        s.dpi = dpi;
        s.mode = mode;
        if (tinted) {
          s.paper[0] = 250;
          s.paper[1] = 238;
          s.paper[2] = 200;
        }
        s.holes = FourShapes(s);
        PunchPage p = MakePunchPage(s);
        GivenBoxes g = BoxesOf(s, p);
        PHRBoxBuffer rec;
        // Detection on a 60 x 60 piece of unpunched paper serves to obtain a record with its four
        // arrays allocated and its counts at 0. The arrays are then filled by hand, so the fill is
        // tested apart from the search.
        ASSERT_EQ(PHRPunchHoleDetection(p.clean.data(), 60, 60, uint16_t(dpi), uint8_t(mode), 255, 255, 255, 50, &rec),
                  0);
        EXPECT_EQ(rec.nCircle + rec.nSquare + rec.nEllipse + rec.nDouble, 0);
        for (size_t i = 0; i < g.circle.size(); ++i)
          rec.pCircle[i] = {g.circle[i].left, g.circle[i].top, g.circle[i].right, g.circle[i].bottom};
        for (size_t i = 0; i < g.square.size(); ++i)
          rec.pSquare[i] = {g.square[i].left, g.square[i].top, g.square[i].right, g.square[i].bottom};
        for (size_t i = 0; i < g.ellipse.size(); ++i)
          rec.pEllipse[i] = {g.ellipse[i].left, g.ellipse[i].top, g.ellipse[i].right, g.ellipse[i].bottom};
        for (size_t i = 0; i < g.dbl.size(); ++i) {
          const PHRDoubleHoleBox& d = g.dbl[i];
          rec.pDouble[i].Box[0] = {d.left1, d.top1, d.right1, d.bottom1};
          rec.pDouble[i].Box[1] = {d.left2, d.top2, d.right2, d.bottom2};
        }
        // The repair reads only as many boxes as the counts announce, so these must be set after
        // the arrays are written.
        rec.nCircle = int32_t(g.circle.size());
        rec.nSquare = int32_t(g.square.size());
        rec.nEllipse = int32_t(g.ellipse.size());
        rec.nDouble = int32_t(g.dbl.size());
        uint8_t* out = nullptr;
        ASSERT_EQ(PHRPunchHoleRepair(p.pixels.data(), p.width, p.height, uint16_t(dpi), uint8_t(mode), 20, 20, 20, 50,
                                     &rec, &out),
                  0);
        // A successful repair releases the record's arrays and clears the pointers; the output is
        // a separate block that the caller frees.
        EXPECT_EQ(rec.pCircle, nullptr);
        std::vector<uint8_t> res(out, out + p.pixels.size());
        FreeMemory(out);
        const FillCheck c = CheckFill(p, res, g.all);
        EXPECT_LE(c.meanDiff, 6.0) << mode << " " << dpi << " " << tinted;
        EXPECT_EQ(c.changedOutside, 0) << mode << " " << dpi << " " << tinted;
      }
    }
  }
}

// ---- the box buffer's life cycle ----

struct SmallPage {
  int w = 120, h = 100;
  std::vector<uint8_t> px = std::vector<uint8_t>(120 * 100, 230);
};

TEST(PunchHoleRecord, DetectionThenRepairThenSecondRepair) {
  SmallPage pg;
  PHRBoxBuffer rec;
  // Fills the record with meaningless pointers and counts first: detection must treat it as pure
  // output and not read or free what it held.
  memset(&rec, 0x5A, sizeof rec);
  ASSERT_EQ(PHRPunchHoleDetection(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec), 0);
  // The arrays exist even though nothing was found; the repair needs all four, whatever the
  // counts.
  ASSERT_NE(rec.pSquare, nullptr);
  ASSERT_NE(rec.pCircle, nullptr);
  ASSERT_NE(rec.pEllipse, nullptr);
  ASSERT_NE(rec.pDouble, nullptr);
  EXPECT_EQ(rec.nSquare + rec.nCircle + rec.nEllipse + rec.nDouble, 0);
  uint8_t* out = nullptr;
  ASSERT_EQ(PHRPunchHoleRepair(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(memcmp(out, pg.px.data(), pg.px.size()), 0);
  EXPECT_EQ(rec.pSquare, nullptr);
  EXPECT_EQ(rec.pDouble, nullptr);
  EXPECT_EQ(rec.nCircle, 0);
  // A second repair with the released record: no data, no double free.
  EXPECT_EQ(PHRPunchHoleRepair(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec, &out), -4005);
  FreeMemory(out);
}

TEST(PunchHoleRecord, NullDoubleArrayWritesNothing) {
  SmallPage pg;
  PHRBoxBuffer rec;
  ASSERT_EQ(PHRPunchHoleDetection(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec), 0);
  // Keeps the only pointer to the block. Once it is put back, the successful repair below releases
  // it with the others.
  PHRDoubleBox* keep = rec.pDouble;
  rec.pDouble = nullptr;
  uint8_t* out = nullptr;
  EXPECT_EQ(PHRPunchHoleRepair(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec, &out), -4005);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(rec.pSquare, nullptr);  // nothing released
  rec.pDouble = keep;
  ASSERT_EQ(PHRPunchHoleRepair(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec, &out), 0);
  FreeMemory(out);
}

TEST(PunchHoleRecord, EditedCountsAndBoxes) {
  // Counts beyond the arrays, reversed boxes and a box larger than the mask:
  // nothing written beyond the lists, the mask or the page.
  SmallPage pg;
  // Round 0 has counts too high, round 1 negative counts, round 2 reversed boxes and round 3 boxes
  // too large or off the page. The repair must succeed in all four.
  for (int k = 0; k < 4; ++k) {
    PHRBoxBuffer rec;
    ASSERT_EQ(PHRPunchHoleDetection(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec), 0);
    // Fills the arrays to their full capacity, so that a repair with a count that is too high
    // still finds valid boxes in them.
    for (int i = 0; i < PHR_MAX_HOLES; ++i) {
      rec.pCircle[i] = {10, 10, 29, 29};
      rec.pSquare[i] = {40, 40, 49, 49};
      rec.pEllipse[i] = {60, 20, 69, 49};
      rec.pDouble[i].Box[0] = {80, 10, 99, 29};
      rec.pDouble[i].Box[1] = {80, 22, 99, 41};
    }
    if (k == 0) rec.nCircle = rec.nSquare = rec.nEllipse = rec.nDouble = 385;
    if (k == 1) rec.nCircle = rec.nSquare = rec.nEllipse = rec.nDouble = -1;
    if (k == 2) {  // reversed boxes are skipped
      rec.nCircle = rec.nSquare = 1;
      // The circle has left and right exchanged, the square top and bottom.
      rec.pCircle[0] = {29, 10, 10, 29};
      rec.pSquare[0] = {40, 49, 49, 40};
    }
    if (k == 3) {  // region beyond a x a (236 at 200 dpi), and wholly outside the page
      rec.nSquare = 2;
      // The box is 701 pixels wide, far beyond the mask's side of 236; the second one starts at
      // 5000 on a page of 120 x 100.
      rec.pSquare[0] = {-300, -300, 400, 400};
      rec.pSquare[1] = {5000, 5000, 5010, 5010};
    }
    uint8_t* out = nullptr;
    ASSERT_EQ(PHRPunchHoleRepair(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, &rec, &out), 0) << k;
    if (k >= 1) {
      EXPECT_EQ(memcmp(out, pg.px.data(), pg.px.size()), 0) << k;
    }
    FreeMemory(out);
  }
}

TEST(PunchHoleRecord, DriverRefusals) {
  SmallPage pg;
  PHRBoxBuffer rec;
  uint8_t* out = nullptr;
  EXPECT_EQ(PHRPunchHoleRemoval(pg.px.data(), pg.w, pg.h, 200, 3, 255, 255, 255, 50, &out), -4003);
  EXPECT_EQ(PHRPunchHoleDetection(pg.px.data(), pg.w, pg.h, 200, 1, 255, 255, 255, 50, &rec), -4003);
  EXPECT_EQ(PHRPunchHoleRemoval(nullptr, pg.w, pg.h, 200, 2, 255, 255, 255, 50, &out), -4003);
  EXPECT_EQ(PHRPunchHoleRemoval(pg.px.data(), 0, pg.h, 200, 2, 255, 255, 255, 50, &out), -4003);
  EXPECT_EQ(PHRPunchHoleRemoval(pg.px.data(), pg.w, pg.h, 0, 2, 255, 255, 255, 50, &out), -4003);
  EXPECT_EQ(PHRPunchHoleRemoval(pg.px.data(), pg.w, pg.h, 200, 2, 255, 255, 255, 50, nullptr), -4003);
  // 70000 x 70000 pixels of 4 bytes are 19.6 billion bytes, beyond 32 bits. The refusal must come
  // before a pixel is read, since the buffer holds just 12000 bytes.
  EXPECT_EQ(PHRPunchHoleRemoval(pg.px.data(), 70000, 70000, 200, 16, 255, 255, 255, 50, &out), -4003);
  EXPECT_EQ(out, nullptr);
}

TEST(PunchHoleRecord, TinyPages) {
  // From one pixel up to just under 200, so the smallest pages have no pixel with neighbours on
  // all sides.
  for (int w : {1, 2, 3, 100, 199}) {
    for (int mode : {2, 4, 8, 16}) {
      const int bpp = punch::BppOf(mode);
      std::vector<uint8_t> px(size_t(w) * w * bpp, 128);
      uint8_t* out = nullptr;
      ASSERT_EQ(PHRPunchHoleRemoval(px.data(), w, w, 200, uint8_t(mode), 20, 20, 20, 50, &out), 0);
      EXPECT_EQ(memcmp(out, px.data(), px.size()), 0);
      FreeMemory(out);
      PHRBoxBuffer rec;
      ASSERT_EQ(PHRPunchHoleDetection(px.data(), w, w, 300, uint8_t(mode), 255, 255, 255, 50, &rec), 0);
      rec.nCircle = 1;
      // The box reaches 2 pixels past the page on each side, so both the region and the disc must
      // be clipped. For w = 1 the single pixel is wholly covered and there is no paper to fill
      // from.
      rec.pCircle[0] = {-2, -2, w + 1, w + 1};
      out = nullptr;
      ASSERT_EQ(PHRPunchHoleRepair(px.data(), w, w, 300, uint8_t(mode), 255, 255, 255, 50, &rec, &out), 0);
      FreeMemory(out);
    }
  }
}

TEST(PunchHoleRecord, AllBlackAndAllWhitePages) {
  for (uint8_t v : {uint8_t(0), uint8_t(255)})
    for (int mode : {2, 4}) {
      // At 200 dpi the proxy has the page's size, so an interior of 500 x 800 remains inside the
      // 150-pixel bands and the search has both bands and interior to work on.
      const int w = 800, h = 1100, bpp = mode == 2 ? 1 : 3;
      std::vector<uint8_t> px(size_t(w) * h * bpp, v);
      for (uint8_t bg : {uint8_t(20), uint8_t(128), uint8_t(255)}) {
        uint8_t* out = nullptr;
        ASSERT_EQ(PHRPunchHoleRemoval(px.data(), w, h, 200, uint8_t(mode), bg, bg, bg, 50, &out), 0);
        EXPECT_EQ(memcmp(out, px.data(), px.size()), 0) << int(v) << " " << mode << " " << int(bg);
        FreeMemory(out);
      }
    }
}

TEST(PunchHoleRecord, SameResultOnOneAndEightThreads) {
  PunchSpec s;
  s.widthMm = 100;
  s.heightMm = 120;
  s.dpi = 300;
  s.mode = 4;
  s.holes = FourShapes(s);
  PunchPage p = MakePunchPage(s);
  std::vector<uint8_t> r[2];
  for (int t = 0; t < 2; ++t) {
    // The same page first on one thread, then on eight; the outputs must agree byte for byte, so
    // the order in which threads finish may not influence which holes are chosen or filled.
    omp_set_num_threads(t == 0 ? 1 : 8);
    uint8_t* out = nullptr;
    ASSERT_EQ(PHRPunchHoleRemoval(p.pixels.data(), p.width, p.height, 300, 4, 20, 20, 20, 50, &out), 0);
    r[t].assign(out, out + p.pixels.size());
    FreeMemory(out);
  }
  // The thread count holds beyond this test, so it is set back to the number of processors.
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(r[0], r[1]);
}

// ---- allocation failures through the frame's hooks ----

int g_failAt = -1, g_calls = 0;
// Fails exactly one request, the one with index g_failAt counted from 0, and lets later ones
// through. With g_failAt at -1 the first condition is false, so nothing fails and g_calls stands
// still.
void* FailingAlloc(size_t n) { return (g_failAt >= 0 && g_calls++ == g_failAt) ? nullptr : malloc(n); }
// Shares the counter with FailingAlloc, so one index runs over both kinds of request. A null
// return leaves the old block p valid, as realloc does.
void* FailingRealloc(void* p, size_t n) {
  return (g_failAt >= 0 && g_calls++ == g_failAt) ? nullptr : realloc(p, n);
}
size_t Usable(void* p) { return malloc_usable_size(p); }

TEST(PunchHoleRecord, AllocationFailuresAreReported) {
  PunchSpec s;
  s.widthMm = 40;
  s.heightMm = 50;
  s.dpi = 200;
  s.mode = 4;
  s.holes = FourShapes(s);
  PunchPage p = MakePunchPage(s);
  ASSERT_EQ(SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable), 1);
  int failures = 0;
  // Moves the failure one request further in each round until a run no longer reaches it.
  for (int k = 0; k < 60; ++k) {
    g_failAt = k;
    g_calls = 0;
    uint8_t* out = nullptr;
    const int32_t rc = PHRPunchHoleRemoval(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &out);
    // With 12 requests, indices 0 to 11, the first round without a failure is k = 12, where
    // g_calls is also 12.
    if (g_calls <= k) {  // every allocation succeeded: done
      EXPECT_EQ(rc, 0);
      FreeMemory(out);
      break;
    }
    EXPECT_EQ(rc, -4001) << k;
    ++failures;
    FreeMemory(out);  // the output, if obtained, belongs to the caller
    // The same index is now tried on detection alone. It may need fewer requests than the whole
    // removal, so both outcomes are possible.
    g_failAt = k;
    g_calls = 0;
    PHRBoxBuffer rec;
    memset(&rec, 0, sizeof rec);
    const int32_t rd = PHRPunchHoleDetection(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec);
    if (rd == 0) {
      // Failures are switched off, otherwise the pending index could strike in the repair, which
      // is expected to succeed here and to release the record.
      g_failAt = -1;
      out = nullptr;
      EXPECT_EQ(PHRPunchHoleRepair(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec, &out), 0);
      FreeMemory(out);
    } else {
      EXPECT_EQ(rd, -4001) << k;
      // A failed detection hands out no arrays, so there is nothing for the caller to release.
      EXPECT_EQ(rec.pSquare, nullptr);
    }
  }
  // The repair: its output, its lists, the fill's mask.
  for (int k = 0; k < 8; ++k) {
    g_failAt = -1;
    PHRBoxBuffer rec;
    ASSERT_EQ(PHRPunchHoleDetection(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec), 0);
    // One hole is entered by hand, so that the repair reaches the fill and its allocations.
    rec.nCircle = 1;
    rec.pCircle[0] = {10, 10, 40, 40};
    g_failAt = k;
    g_calls = 0;
    uint8_t* out = nullptr;
    const int32_t rc = PHRPunchHoleRepair(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec, &out);
    // Switched off before the result is judged, so that the second attempt below runs without
    // failures.
    g_failAt = -1;
    if (rc == 0) {
      EXPECT_EQ(rec.pCircle, nullptr);
      FreeMemory(out);
      break;
    }
    EXPECT_EQ(rc, -4001) << k;
    EXPECT_NE(rec.pCircle, nullptr);  // kept for another try
    // The failed call may or may not have obtained its output, and the block is the caller's
    // either way. The pointer is cleared before the next attempt.
    FreeMemory(out);
    out = nullptr;
    ASSERT_EQ(PHRPunchHoleRepair(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec, &out), 0);
    FreeMemory(out);
  }
  g_failAt = -1;
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  // Makes sure that the loop really met failures and did not stop in its first rounds.
  EXPECT_GT(failures, 5);
}

// With the application's allocation functions installed, every list and
// table of the search and the repair goes back to them, each block once.
TEST(PunchHoleRecord, BlocksGoBackToTheApplicationsFunctions) {
  PunchSpec s;
  s.widthMm = 40;
  s.heightMm = 50;
  s.dpi = 200;
  s.mode = 4;
  s.holes = FourShapes(s);
  PunchPage p = MakePunchPage(s);
  {
    // Placed in a block of its own, after the page has been generated, so that the books cover
    // just the calls made here.
    BookedHooks hooks;
    uint8_t* out = nullptr;
    ASSERT_EQ(PHRPunchHoleRemoval(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &out), 0);
    FreeMemory(out);
    // The second route: detection hands its arrays to the caller in the record, and the repair
    // must give back these same blocks.
    PHRBoxBuffer rec;
    memset(&rec, 0, sizeof rec);
    ASSERT_EQ(PHRPunchHoleDetection(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec), 0);
    out = nullptr;
    ASSERT_EQ(PHRPunchHoleRepair(p.pixels.data(), p.width, p.height, 200, 4, 128, 128, 128, 50, &rec, &out), 0);
    FreeMemory(out);
    EXPECT_EQ(g_books.strangers, 0);
    EXPECT_TRUE(g_books.live.empty()) << g_books.live.size() << " blocks left";
    EXPECT_EQ(g_books.allocs, g_books.frees);
    // Shows that the functions were really used; with no requests at all the balance above would
    // hold as well.
    EXPECT_GT(g_books.allocs, 4);
  }
}

}  // namespace

namespace {

/* The fill behind the flood-fill remover: inside each record's box less
 * its two-pixel ring, the pixels of the record's label and those the grown
 * plane marks 255 are filled from their unmasked neighbours; other labels
 * and everything outside the boxes stay. */
TEST(PunchHoleFill, LabeledHolesFilledFromTheirSurroundings) {
  const int W = 60, H = 60;
  for (uint8_t mode : {uint8_t(2), uint8_t(4)}) {
    const int bpp = mode == 2 ? 1 : 3;
    std::vector<uint8_t> img(size_t(W) * H * bpp, 180);
    std::vector<int32_t> label(size_t(W) * H, 0), grown(size_t(W) * H, 0);
    // Writes the same value to all channels, so the gray and the colour round share their expected
    // values.
    auto set = [&](int x, int y, uint8_t v) {
      for (int c = 0; c < bpp; ++c) img[(size_t(y) * W + x) * bpp + c] = v;
    };
    auto at = [&](int x, int y) { return img[(size_t(y) * W + x) * bpp]; };
    // A disc of radius 6 around (30, 30) in ink 20, with label 3 on just these pixels.
    for (int y = 24; y <= 36; ++y)
      for (int x = 24; x <= 36; ++x)
        if ((x - 30) * (x - 30) + (y - 30) * (y - 30) <= 36) set(x, y, 20), label[size_t(y) * W + x] = 3;
    set(37, 30, 60);  // grown around the hole
    // The pixel (37, 30) is 7 from the centre and has no label; only the grown plane makes it part
    // of the hole. It lies inside the box less its ring, columns 22 to 38.
    grown[size_t(30) * W + 37] = 255;
    set(10, 10, 20);  // another region, not listed
    label[size_t(10) * W + 10] = 4;
    set(45, 45, 20);  // unlabelled ink outside the box
    // The box followed by the label to fill.
    const PHRLabeledHole rec{20, 20, 40, 40, 3};
    // A call with count 0 must succeed and leave the page as it was, which this copy proves.
    const auto before = img;
    EXPECT_EQ(PHRRepairLabeledHoles(img.data(), label.data(), grown.data(), W, H, 200, mode, &rec, 0), 0);
    EXPECT_EQ(img, before);
    EXPECT_EQ(PHRRepairLabeledHoles(img.data(), label.data(), grown.data(), W, H, 200, mode, &rec, 1), 0);
    for (int y = 24; y <= 36; ++y)
      for (int x = 24; x <= 36; ++x)
        if ((x - 30) * (x - 30) + (y - 30) * (y - 30) <= 36) ASSERT_EQ(at(x, y), 180) << x << "," << y;
    EXPECT_EQ(at(37, 30), 180);
    EXPECT_EQ(at(10, 10), 20);
    EXPECT_EQ(at(45, 45), 20);
    for (int c = 0; c < bpp; ++c) EXPECT_EQ(img[(size_t(30) * W + 30) * bpp + c], 180);
  }
}

/* The flood-fill remover: bright regions of the gray rendering (above 128)
 * that touch no border of its 200 dpi proxy are holes, filled from the page
 * around them; a bright region at the border stays, and so does a region
 * of 128 or darker. */
TEST(PunchHoleRemovalFloodFill, BrightRegionsAwayFromTheBorder) {
  const int W = 400, H = 500;
  // 128 and 129 lie on the two sides of the limit, which is exclusive: a hole of 128 stays and one
  // of 129 is filled.
  struct {
    uint8_t level; /* of the hole */
    bool filled;
  } cases[] = {{128, false}, {129, true}, {150, true}, {250, true}};
  for (const auto& c : cases)
    for (uint16_t res : {uint16_t(200), uint16_t(400)}) {
      std::vector<uint8_t> page(size_t(W) * H, 90);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // Twice the radius at twice the resolution, so the hole has radius 12 in the 200 dpi
          // proxy both times.
          const int r = res == 200 ? 12 : 24;
          if ((x - 60) * (x - 60) + (y - 250) * (y - 250) <= r * r) page[size_t(y) * W + x] = c.level;  // a hole
          // Columns 0 to 7 touch the left border, so this strip stays although it is as bright as
          // a hole.
          if (x < 8 && y > 100 && y < 140) page[size_t(y) * W + x] = 250;  // at the edge
        }
      uint8_t* out = nullptr;
      // The page is passed twice: in mode 2 it is its own gray rendering.
      ASSERT_EQ(PHRPunchHoleRemovalFloodFill(page.data(), page.data(), W, H, res, 2, 255, 255, 255, 0, &out), 0);
      ASSERT_NE(out, nullptr);
      // The paper around the hole is uniformly 90, so a filled hole is exactly 90. The checks look
      // at its centre and at a pixel 10 to the left, still inside the radius at both resolutions.
      const int inside = c.filled ? 90 : c.level;
      EXPECT_EQ(out[size_t(250) * W + 60], inside) << res << " level " << int(c.level);
      EXPECT_EQ(out[size_t(250) * W + 50], inside) << res << " level " << int(c.level);
      EXPECT_EQ(out[size_t(120) * W + 2], 250) << res;
      EXPECT_EQ(out[size_t(400) * W + 300], 90) << res;
      FreeMemory(out);
    }
  std::vector<uint8_t> page(size_t(W) * H, 90);
  uint8_t* out = nullptr;
  // Mode 3 is refused before an output is allocated, so out stays null and there is nothing to
  // free.
  EXPECT_EQ(PHRPunchHoleRemovalFloodFill(page.data(), page.data(), W, H, 200, 3, 255, 255, 255, 0, &out), -4003);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
