/*
 * colorregistration_test.cpp - colour-fringe removal
 *
 * Worked cases on small pages (the seam, flat pages, the frame, tiny pages,
 * both ways of handing the output), the export's codes, and figures on
 * generated 300-dpi colour scans of black and red strokes whose red plane is
 * shifted by a fraction of a pixel.
 */
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "corrections/colorregistration.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

// An RGB page held row after row, each row being 3 * w pixel bytes followed by pad spare bytes.
// The spare bytes get the fill value too and are part of px, so a comparison of whole px vectors
// also covers them.
struct Page {
  uint32_t w, h, bpl;
  std::vector<uint8_t> px;
  Page(uint32_t w_, uint32_t h_, uint32_t pad = 0, uint8_t fill = 255)
      : w(w_), h(h_), bpl(3 * w_ + pad), px(size_t(h_) * (3 * w_ + pad), fill) {}
  uint8_t* at(uint32_t x, uint32_t y) { return px.data() + size_t(y) * bpl + 3 * x; }
  void set(uint32_t x, uint32_t y, int r, int g, int b) {
    uint8_t* p = at(x, y);
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
  }
  NIDATA ni() const {
    NIDATA n;
    // The whole record starts at zero, so the OutImage sizes that Register checks afterwards must
    // have been written by the worker.
    memset(&n, 0, sizeof n);
    n.InImage.ScanMode = OV_MODE_COLOR;
    n.InImage.Pixel = w;
    n.InImage.Line = h;
    n.InImage.BytesPerLine = bpl;
    n.InImage.XRes = n.InImage.YRes = 300;
    return n;
  }
};

/* Runs the worker with a fresh output buffer; the result, same layout. */
std::vector<uint8_t> Register(const Page& p) {
  NIDATA ni = p.ni();
  char* out = nullptr;
  // 99 is only a marker: if it is still there after the call, the worker did not touch the status
  // on success.
  long status = 99;
  EXPECT_EQ(ColorRegistrationMain(reinterpret_cast<const char*>(p.px.data()), &out, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 99) << "success leaves the status to the export";
  EXPECT_NE(out, nullptr);
  // The expectations above do not stop the test, so a missing buffer ends here with an empty
  // vector. Callers that index into the result therefore check its size first.
  if (out == nullptr) return {};
  EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), p.w);
  EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), p.h);
  std::vector<uint8_t> r(out, out + p.px.size());
  FreeMemoryBlock(out);
  return r;
}

// The reddish pixel (4, 4) lies between white paper in row 3 and black ink from row 5 down, at the
// centre of the page and clear of the two-pixel frame. The expected gray 140 equals a quarter of
// red plus three quarters of the other value: 200 / 4 + 120 * 3 / 4 = 50 + 90.
TEST(ColorRegistration, ReddishSeamAboveABlackStrokeBecomesGray) {
  Page p(9, 9, 2);
  for (uint32_t y = 5; y < 9; ++y)
    for (uint32_t x = 0; x < 9; ++x) p.set(x, y, 0, 0, 0);
  p.set(4, 4, 200, 120, 120);
  // The expected page is a full copy with one pixel changed, so the test also fails if another
  // pixel or a spare byte at a row end is altered.
  Page want = p;
  want.set(4, 4, 140, 140, 140);
  EXPECT_EQ(Register(p), want.px);
}

TEST(ColorRegistration, FlatPagesComeBackUnchanged) {
  const struct {
    uint32_t w, h, pad;
    uint8_t v;
  } cases[] = {{12, 9, 0, 255}, {12, 9, 3, 0}, {7, 30, 1, 255}, {30, 7, 0, 0}};
  for (const auto& c : cases) {
    Page p(c.w, c.h, c.pad, c.v);
    EXPECT_EQ(Register(p), p.px) << c.w << "x" << c.h << " value " << int(c.v);
  }
}

/* A neutral pixel runs all three tests. Here the red test (its first part,
 * the pixel above being red-dominant) finds nothing and the green test finds
 * the fringe: its clean-up turns the coloured pixel up-left to gray. All
 * pixels the tests read are frame pixels, copied unchanged. */
TEST(ColorRegistration, EqualChannelsRunAllThreeTests) {
  Page p(6, 6, 0, 100);
  p.set(1, 1, 120, 90, 90);   /* oNW, coloured */
  p.set(2, 1, 200, 100, 100); /* N, red-dominant */
  p.set(2, 3, 100, 100, 160); /* S, blue-dominant */
  const std::vector<uint8_t> out = Register(p);
  // Register returns an empty vector when it got no buffer, and the offsets below would then read
  // past its end.
  ASSERT_EQ(out.size(), p.px.size());
  const uint8_t* nw = out.data() + 1 * p.bpl + 3;
  // The input was (120, 90, 90): (120 + 3 * 90) / 4 = 97.5, cut to 97.
  EXPECT_EQ(nw[0], 97);
  EXPECT_EQ(nw[1], 97);
  EXPECT_EQ(nw[2], 97);
  // Byte offset 6 in row 2 is pixel (2, 2), the neutral pixel under test. It keeps its 100
  // although its neighbour is recoloured.
  const uint8_t* m = out.data() + 2 * p.bpl + 6;
  EXPECT_EQ(m[0], 100);
  EXPECT_EQ(m[1], 100);
  EXPECT_EQ(m[2], 100);
}

TEST(ColorRegistration, FrameAndTrailingBytesEqualTheInput) {
  srand(7);
  Page p(23, 17, 5);
  for (auto& b : p.px) b = uint8_t(rand() & 255);
  const std::vector<uint8_t> out = Register(p);
  ASSERT_EQ(out.size(), p.px.size());
  size_t changed = 0;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t i = 0; i < p.bpl; ++i) {
      const size_t o = size_t(y) * p.bpl + i;
      const uint32_t x = i / 3;
      // The frame is two pixels deep on each side. The last term covers the spare bytes: here a
      // row has 69 pixel bytes, and bytes 69 to 73 must come back as they were.
      const bool frame = y < 2 || y + 2 >= p.h || x < 2 || x + 2 >= p.w || i >= 3 * p.w;
      if (frame) {
        EXPECT_EQ(out[o], p.px[o]) << "x " << x << " y " << y << " byte " << i;
      }
      changed += out[o] != p.px[o];
    }
  // Without this, a worker that merely copied its input would pass the frame check.
  EXPECT_GT(changed, 0u) << "random colour noise is full of fringes";
}

// Each size used here has a side of 4 or less, so no pixel has two neighbours on both sides in
// both directions. The whole page is then frame, and even random colours must come back byte for
// byte.
TEST(ColorRegistration, SmallPagesComeBackUnchanged) {
  srand(3);
  for (uint32_t w : {1u, 4u, 9u})
    for (uint32_t h : {1u, 4u}) {
      Page p(w, h, 2);
      for (auto& b : p.px) b = uint8_t(rand() & 255);
      EXPECT_EQ(Register(p), p.px) << w << "x" << h;
    }
  Page p(4, 9, 0);
  for (auto& b : p.px) b = uint8_t(rand() & 255);
  EXPECT_EQ(Register(p), p.px);
}

/* Counting hooks of the library's allocator. */
int g_allocs = 0, g_frees = 0;
// While set, HookAlloc answers null and leaves g_allocs alone, so a test can play out of memory.
// The Hooks constructor clears it, so a test must set it after creating its Hooks object.
bool g_fail = false;
void* HookAlloc(size_t n) {
  if (g_fail) return nullptr;
  ++g_allocs;
  return malloc(n);
}
void HookFree(void* p) {
  ++g_frees;
  free(p);
}
void* HookRealloc(void* p, size_t n) { return realloc(p, n); }
size_t HookUsable(void* p) { return malloc_usable_size(p); }
// Installs the counting functions for the length of one test and starts the counts at zero.
// Declare it before the first library call: a block should be taken and given back under the same
// set of functions. Reallocations are not counted.
struct Hooks {
  Hooks() {
    g_allocs = g_frees = 0;
    g_fail = false;
    SetAllocFunctions(HookAlloc, HookFree, HookRealloc, HookUsable);
  }
  ~Hooks() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
};

// The page of the seam test, shared by the buffer tests. Its rows are 29 bytes long, so the red
// byte of the seam pixel is at 4 * 29 + 12 = 128, where the result must be 140.
Page SeamPage() {
  Page p(9, 9, 2);
  for (uint32_t y = 5; y < 9; ++y)
    for (uint32_t x = 0; x < 9; ++x) p.set(x, y, 0, 0, 0);
  p.set(4, 4, 200, 120, 120);
  return p;
}

TEST(ColorRegistration, NullOutputPointerReceivesTheNewBuffer) {
  Hooks hooks;
  Page p = SeamPage();
  NIDATA ni = p.ni();
  char* out = nullptr;
  long status = 0;
  ASSERT_EQ(ColorRegistrationMain(reinterpret_cast<const char*>(p.px.data()), &out, &ni, nullptr, &status), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(g_allocs, 1);
  // One allocation and no free: the buffer the worker made is the one handed out, and the caller
  // now owns it.
  EXPECT_EQ(g_frees, 0);
  EXPECT_EQ(uint8_t(out[4 * p.bpl + 12]), 140);
  FreeMemoryBlock(out);
}

TEST(ColorRegistration, GivenBufferReceivesTheResultAndTheWorkBufferIsFreed) {
  Hooks hooks;
  Page p = SeamPage();
  NIDATA ni = p.ni();
  // Filled with 'x' so that a byte the worker fails to write, spare row bytes included, shows up
  // in the comparison at the end.
  std::vector<char> mine(p.px.size(), 'x');
  char* out = mine.data();
  long status = 0;
  ASSERT_EQ(ColorRegistrationMain(reinterpret_cast<const char*>(p.px.data()), &out, &ni, nullptr, &status), 0);
  EXPECT_EQ(out, mine.data());
  EXPECT_EQ(g_allocs, 1);
  // The work buffer is still allocated when the caller brings its own, but here it is freed before
  // the return and only the caller's block holds the result.
  EXPECT_EQ(g_frees, 1);
  Page want = p;
  want.set(4, 4, 140, 140, 140);
  EXPECT_EQ(std::vector<uint8_t>(mine.begin(), mine.end()), want.px);
}

TEST(ColorRegistration, FailedAllocationLeavesOutputAndRecordUntouched) {
  Hooks hooks;
  g_fail = true;
  Page p = SeamPage();
  NIDATA ni = p.ni();
  // 77 is a marker showing that the output sizes are not written before the allocation has
  // succeeded.
  ni.OutImage.ImageWidth = 77;
  char* out = nullptr;
  long status = 0;
  EXPECT_EQ(ColorRegistrationMain(reinterpret_cast<const char*>(p.px.data()), &out, &ni, nullptr, &status),
            ERR_LOWMEMORY);
  // On failure the worker does set the status itself, unlike on success.
  EXPECT_EQ(status, SS_LOWMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 77u);
}

/* A line length below three bytes a pixel is read as three bytes a pixel. */
TEST(ColorRegistration, ShortLineLengthReadsRowsAtThreeBytesAPixel) {
  Page p = SeamPage();
  Page tight(9, 9, 0);
  // Copies only the 27 pixel bytes of each row and drops the two spare ones, giving a page whose
  // rows follow each other without gaps.
  for (uint32_t y = 0; y < 9; ++y) memcpy(tight.at(0, y), p.at(0, y), 27);
  const std::vector<uint8_t> want = Register(tight);
  // All three lengths are below the 27 bytes a row of nine pixels needs. The result must equal the
  // one for the correct length.
  for (uint32_t bpl : {0u, 5u, 26u}) {
    NIDATA ni = tight.ni();
    ni.InImage.BytesPerLine = bpl;
    char* out = nullptr;
    long status = 0;
    ASSERT_EQ(ColorRegistrationMain(reinterpret_cast<const char*>(tight.px.data()), &out, &ni, nullptr, &status),
              0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + want.size()), want) << bpl;
    FreeMemoryBlock(out);
  }
}

TEST(ColorRegistration, ExportCodes) {
  Page p = SeamPage();
  const char* src = reinterpret_cast<const char*>(p.px.data());
  NIDATA ni = p.ni();
  char* out = nullptr;
  // The status is set to 5 again before each call, so a code left over from the previous call
  // cannot satisfy the next check.
  long status = 5;
  EXPECT_EQ(ColorRegistration(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  status = 5;
  EXPECT_EQ(ColorRegistration(src, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  status = 5;
  EXPECT_EQ(ColorRegistration(src, &out, nullptr, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_ILLEGALDATA);
  for (uint8_t mode : {0, 1, 2, 3, 0x82}) {
    status = 5;
    ni.InImage.ScanMode = mode;
    EXPECT_EQ(ColorRegistration(src, &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_COLORONLY);
  }
  // None of the refused calls may have handed out a buffer.
  EXPECT_EQ(out, nullptr);
  ni.InImage.ScanMode = OV_MODE_COLOR;
  status = 5;
  EXPECT_EQ(ColorRegistration(src, &out, &ni, nullptr, &status), 0);
  // The export writes 0 into the status on success, which the worker itself leaves undone.
  EXPECT_EQ(status, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(uint8_t(out[4 * p.bpl + 12]), 140);
  FreeMemory(out);
}

/* ---- generated scans ---------------------------------------------------- */

struct Stroke {
  double x0, y0, x1, y1, hw;
};

double SegDist(double px, double py, const Stroke& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / l2 : 0;
  // Limiting t to the segment makes points beyond an end measure to that end point, which gives
  // the round ends. A stroke of zero length has t = 0 and becomes a dot.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

/* Ink coverage of every pixel, sampled 4 x 4 at an offset: each stroke marks
 * the samples of its bounding box that it covers. */
std::vector<double> Coverage(const std::vector<Stroke>& strokes, int W, int H, double ox, double oy) {
  const int SW = 4 * W, SH = 4 * H;
  // One mark per sample for all strokes together, so ink where strokes cross or join counts once
  // and coverage stays within 0 to 1.
  std::vector<uint8_t> hit(size_t(SW) * SH, 0);
  for (const auto& s : strokes) {
    const double x0 = std::fmin(s.x0, s.x1) - s.hw, x1 = std::fmax(s.x0, s.x1) + s.hw;
    const double y0 = std::fmin(s.y0, s.y1) - s.hw, y1 = std::fmax(s.y0, s.y1) + s.hw;
    const int i0 = std::max(0, int(std::floor((x0 - ox) * 4)) - 1), i1 = std::min(SW - 1, int((x1 - ox) * 4) + 1);
    const int j0 = std::max(0, int(std::floor((y0 - oy) * 4)) - 1), j1 = std::min(SH - 1, int((y1 - oy) * 4) + 1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i)
        if (SegDist((i + 0.5) / 4 + ox, (j + 0.5) / 4 + oy, s) <= s.hw) hit[size_t(j) * SW + i] = 1;
  }
  std::vector<double> c(size_t(W) * H, 0);
  // Each of a pixel's 16 samples adds 1/16, which a double holds exactly. Full coverage is
  // therefore exactly 1, and ScanAndCount can compare with == 0 and == 1.
  for (int j = 0; j < SH; ++j)
    for (int i = 0; i < SW; ++i) c[size_t(j / 4) * W + i / 4] += hit[size_t(j) * SW + i] / 16.0;
  return c;
}

/* Letter-like strokes of 10-point text at 300 dpi: stems, bars, diagonals
 * and bowls (polygons), about 3 px wide. */
std::vector<Stroke> TextStrokes(int x0, int y0, int cols, int rows, double hw) {
  std::vector<Stroke> s;
  // The fixed seed is set on each call, so the letters repeat from run to run, and the single red
  // row has the same shapes as the first black row.
  srand(11);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double bx = x0 + c * 26, by = y0 + r * 44;
      switch (rand() % 4) {
        case 0:  // n-like
          s.push_back({bx + 3, by + 10, bx + 3, by + 34, hw});
          s.push_back({bx + 3, by + 14, bx + 15, by + 10, hw});
          s.push_back({bx + 15, by + 10, bx + 17, by + 34, hw});
          break;
        case 1:  // o-like
          // Ten chords of 0.6283 radian, a tenth of a turn each, close the bowl.
          for (int k = 0; k < 10; ++k) {
            const double a0 = k * 0.6283, a1 = (k + 1) * 0.6283;
            s.push_back({bx + 10 + 8 * std::cos(a0), by + 22 + 12 * std::sin(a0), bx + 10 + 8 * std::cos(a1),
                         by + 22 + 12 * std::sin(a1), hw});
          }
          break;
        case 2:  // v-like
          s.push_back({bx + 2, by + 10, bx + 10, by + 34, hw});
          s.push_back({bx + 10, by + 34, bx + 18, by + 10, hw});
          break;
        default:  // t-like
          s.push_back({bx + 9, by + 2, bx + 9, by + 34, hw});
          s.push_back({bx + 3, by + 12, bx + 17, by + 12, hw});
          break;
      }
    }
  return s;
}

// Fringe counts take only pixels without red ink, redKept counts out of redKeptOf, and
// gradientChanged out of gradientPixels.
struct Figures {
  size_t fringeBefore, fringeAfter, redKeptOf, redKept, gradientChanged, gradientPixels;
};

int Chroma(const uint8_t* p) {
  const int mx = std::max(p[0], std::max(p[1], p[2])), mn = std::min(p[0], std::min(p[1], p[2]));
  return mx - mn;
}

/* A page of black text, a block of red text and a colour gradient, its red
 * plane sampled (ox, oy) pixels away from green and blue. */
Figures ScanAndCount(double ox, double oy) {
  const int W = 420, H = 300;
  Page p(W, H, 1);
  const auto black = TextStrokes(10, 6, 15, 3, 1.5);
  // Red strokes are 5 pixels wide against 3 for black, so pixels fully inside the ink remain even
  // when the red plane is shifted by a whole pixel.
  const auto red = TextStrokes(10, 140, 15, 1, 2.5);
  std::vector<uint8_t> neutral(size_t(W) * H, 0), redCore(size_t(W) * H, 0);
  const auto cB = Coverage(black, W, H, 0, 0), cBR = Coverage(black, W, H, ox, oy);
  const auto cR = Coverage(red, W, H, 0, 0), cRR = Coverage(red, W, H, ox, oy);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* px = p.at(x, y);
      // The gradient is written with all planes aligned, so it has no fringes and any change in it
      // is a false removal.
      if (y >= 200 && y < 290 && x >= 20 && x < 400) {  // gradient block
        px[0] = uint8_t(40 + (x - 20) * 180 / 380);
        px[1] = uint8_t(200 - (y - 200) * 150 / 90);
        px[2] = uint8_t(90 + (x - 20) * 60 / 380);
        continue;
      }
      const size_t k = size_t(y) * W + x;
      const double cb = cB[k], cbR = cBR[k], cr = cR[k], crR = cRR[k];
      /* black ink 20, red ink (200, 30, 30), paper 245 */
      auto mix = [](double paper, double cblack, double cred, double redInk) {
        double v = paper * (1 - cblack - cred) + 20 * cblack + redInk * cred;
        return uint8_t(std::lround(v < 0 ? 0 : v));
      };
      // Red uses the shifted coverages, green and blue the unshifted ones. Where black covers half
      // a pixel in green but none in red, the pixel becomes (245, 133, 133), a fringe of chroma
      // 112. Red coverage is cut to what black leaves, so the paper's share cannot go negative.
      px[0] = mix(245, cbR, crR > 1 - cbR ? 1 - cbR : crR, 200);
      px[1] = mix(245, cb, cr > 1 - cb ? 1 - cb : cr, 30);
      px[2] = px[1];
      // Neutral means no red ink in either sampling, so strong colour there comes from the shift
      // alone. redCore needs full red ink in both, which gives (200, 30, 30) with chroma 170.
      // Pixels at the edge of red ink belong to neither set.
      neutral[size_t(y) * W + x] = cr == 0 && crR == 0;
      redCore[size_t(y) * W + x] = cr == 1 && crR == 1;
    }
  const std::vector<uint8_t> out = Register(p);
  Figures f{};
  // The two-pixel frame is left out, as the worker does not correct it.
  for (int y = 2; y < H - 2; ++y)
    for (int x = 2; x < W - 2; ++x) {
      const size_t i = size_t(y) * p.bpl + 3 * x;
      if (y >= 200 && y < 290 && x >= 20 && x < 400) {
        ++f.gradientPixels;
        f.gradientChanged += memcmp(&out[i], &p.px[i], 3) != 0;
        continue;
      }
      if (neutral[size_t(y) * W + x]) {
        f.fringeBefore += Chroma(&p.px[i]) > 30;
        f.fringeAfter += Chroma(&out[i]) > 30;
      }
      if (redCore[size_t(y) * W + x]) {
        ++f.redKeptOf;
        f.redKept += Chroma(&out[i]) > 120;
      }
    }
  return f;
}

TEST(ColorRegistration, GeneratedScansLoseTheirFringes) {
  const struct {
    double ox, oy;
    // Only the vertical shifts must reach the 70 % drop. For the horizontal ones the drop is just
    // printed, while the other limits below still apply.
    bool asserted;
  } shifts[] = {{0, 0.6, true}, {0, 0.8, true}, {0, 1.0, true}, {0.6, 0, false}, {1.0, 0, false}};
  for (const auto& s : shifts) {
    const Figures f = ScanAndCount(s.ox, s.oy);
    const double drop = f.fringeBefore ? 100.0 * (1.0 - double(f.fringeAfter) / f.fringeBefore) : 0;
    printf("shift (%.1f, %.1f): fringe pixels %zu -> %zu (%.1f %% fewer), red text kept %zu of %zu, "
           "gradient changed %zu of %zu (%.2f %%)\n",
           s.ox, s.oy, f.fringeBefore, f.fringeAfter, drop, f.redKept, f.redKeptOf, f.gradientChanged,
           f.gradientPixels, 100.0 * f.gradientChanged / f.gradientPixels);
    // These two minimums make sure the scan really holds fringes and red ink, so the percentages
    // are not drawn from a handful of pixels.
    EXPECT_GT(f.fringeBefore, 500u);
    EXPECT_GT(f.redKeptOf, 300u);
    EXPECT_GE(f.redKept * 100, f.redKeptOf * 95) << "red text keeps its colour";
    EXPECT_LE(f.gradientChanged * 100, f.gradientPixels * 5);
    if (s.asserted) {
      EXPECT_GE(drop, 70.0);
    }
  }
}

}  // namespace
