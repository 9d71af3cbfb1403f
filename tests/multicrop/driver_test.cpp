// The multi-crop driver on injected boundary parameters: the ordered checks,
// the option table, the fixed-size step, the release rules under refused
// allocations, one versus eight threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgalloc_fail.h"
#include "frame/lifecycle.h"
#include "frame/memory.h"
#include "multicrop/multicrop.h"
#include "support/frame_files.h"
#ifdef MCD_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// One document as the analysis would report it. The min/max box counts both edges for a crop (10
// to 109 is 100 pixels), while the str/end window of the deskew excludes its end (5 to 35 is 30
// pixels). The angle is in radians; px and py are the first of four corner points.
struct Doc {
  int min_x, max_x, min_y, max_y, str_x, str_y, end_x, end_y;
  double angle, px, py;
};

// What Inject reports on the next call. The fixture resets these three globals before each of its
// tests, so a test only sets what it needs.
std::vector<Doc> g_docs;
int g_outcome = MCD_TRACED;
int g_analysisCalls = 0;

// Zero-filled array from the frame's allocator, so it can be handed over in the boundary
// parameters like one the analysis made. The extra byte keeps the request above zero when n is 0,
// as in the case of a traced page without documents.
template <class T>
T* Arr(size_t n) {
  return static_cast<T*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(n * sizeof(T) + 1), OV_ALLOC_ZEROFILL));
}

// Takes the place of the page analysis: it reports g_outcome and, for a traced page, hands g_docs
// over in the boundary arrays. The return value is 0 in each case; the result travels through
// outcome.
int Inject(MCDCall* c, int* outcome) {
  ++g_analysisCalls;
  *outcome = g_outcome;
  // The other outcomes leave the boundary arrays untouched, so the driver has to cope with them
  // being unset.
  if (g_outcome != MCD_TRACED) return 0;
  const size_t n = g_docs.size();
  MCDBoundary& b = c->bp;
  b.area_color = Arr<int>(n);
  b.min_x = Arr<int>(n);
  b.max_x = Arr<int>(n);
  b.min_y = Arr<int>(n);
  b.max_y = Arr<int>(n);
  b.str_x = Arr<int>(n);
  b.str_y = Arr<int>(n);
  b.end_x = Arr<int>(n);
  b.end_y = Arr<int>(n);
  b.angle = Arr<double>(n);
  b.point_x = Arr<double>(4 * n);
  b.point_y = Arr<double>(4 * n);
  b.slope = Arr<double>(4 * n);
  b.intercept = Arr<double>(4 * n);
  // The arrays that were obtained stay in c->bp and are not freed here. Releasing them falls to
  // the driver, and the refused-allocation tests check that none is left.
  if (!b.area_color || !b.min_x || !b.max_x || !b.min_y || !b.max_y || !b.str_x || !b.str_y || !b.end_x ||
      !b.end_y || !b.angle || !b.point_x || !b.point_y || !b.slope || !b.intercept) {
    *outcome = MCD_TRACE_NOMEM;
    return 0;
  }
  for (size_t i = 0; i < n; ++i) {
    const Doc& d = g_docs[i];
    b.min_x[i] = d.min_x; b.max_x[i] = d.max_x; b.min_y[i] = d.min_y; b.max_y[i] = d.max_y;
    b.str_x[i] = d.str_x; b.str_y[i] = d.str_y; b.end_x[i] = d.end_x; b.end_y[i] = d.end_y;
    b.angle[i] = d.angle;
    // Each document owns four consecutive corners and only the first is set. The other corners,
    // the slopes and the intercepts keep the zeros of the allocation.
    b.point_x[4 * i] = d.px;
    b.point_y[4 * i] = d.py;
  }
  *c->DocOutNumber = static_cast<int>(n);
  return 0;
}

// Repeatable noise from a linear congruential generator. The same size and seed give the same
// bytes, which lets two separate calls be compared pixel by pixel; the unsigned product wraps by
// definition.
std::vector<uint8_t> Page(uint64_t w, uint64_t h, int ps, unsigned seed = 1) {
  std::vector<uint8_t> v(w * h * ps);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// One call with every handle in both triples at the same locations.
struct Call {
  uint64_t xsize = 60, ysize = 40;
  std::vector<uint8_t> page;
  // Left null, Run points it at page.
  unsigned char* image = nullptr;
  int mode = 2;
  int option = 0;
  uint8_t R = 10, G = 20, B = 30, grayOut = 40;
  int isAutoCrop = 0;
  uint8_t backgroundIn = 20;
  int64_t bandNum = 0;
  MULTIBANDIMAGE* bands = nullptr;
  // The call takes several values twice, as arguments and inside this block; Run keeps the two in
  // step.
  NIDATA ni;
  unsigned char** images = nullptr;
  uint64_t* widths = nullptr;
  uint64_t* heights = nullptr;
  int64_t* xs = nullptr;
  int64_t* ys = nullptr;
  float* angles = nullptr;
  // A negative start value that no test expects, so a count the driver never wrote is noticed. The
  // destructor treats it as 0.
  int count = -7;

  Call() {
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.XRes = 100;
    ni.InImage.YRes = 100;
  }
  // Builds a page to fit the current size and mode unless the test supplied one, then passes every
  // setting on. A test that needs a null image can't come through here, because a null image is
  // replaced by the page; such tests call MultiCropDeskew themselves.
  int Run() {
    // Mode 2 takes 1 byte per pixel, mode 4 takes 3 and other modes get 4. A page set beforehand
    // is used as it is, whatever its size.
    if (page.empty()) page = Page(xsize, ysize, mode == 2 ? 1 : mode == 4 ? 3 : 4);
    if (image == nullptr) image = page.data();
    ni.InImage.ScanMode = static_cast<uint8_t>(mode);
    ni.OutImage.BackgroundR = R;
    ni.OutImage.BackgroundG = G;
    ni.OutImage.BackgroundB = B;
    ni.OutImage.Gray.BackgroundOut = grayOut;
    // Both triples name the same locations, so there is one set of results to inspect and to free.
    return MultiCropDeskew(xsize, ysize, image, mode, ni.InImage.XRes, ni.InImage.YRes, option, R, 2, 2, 2, 2, 12.7,
                           G, B, grayOut, &images, &widths, &heights, isAutoCrop, backgroundIn, 0, &images, &widths,
                           &heights, &count, nullptr, &angles, 0, 0, 0, 0, &ni, &xs, &ys, 0, bands, bandNum, 0);
  }
  // Bytes per output pixel. Only modes 2 and 4 have their pixels compared, so 3 for every other
  // mode does no harm.
  int P() const { return mode == 2 ? 1 : 3; }
  // Runs after failed assertions too. The images are released by count, so a test that changes
  // count changes what is freed.
  ~Call() {
    MCDFreeImageArray(&images, count > 0 ? count : 0);
    MCDFreeSizeArray(&widths);
    MCDFreeSizeArray(&heights);
    MCDFreePositionArray(&xs);
    MCDFreePositionArray(&ys);
    MCDFreeAngleArray(&angles);
  }
  // The state a refused or failed call must leave: no output handle set, not even a partly filled
  // one.
  bool AllNull() const { return !images && !widths && !heights && !xs && !ys && !angles; }
};

// Puts Inject in place of the analysis for each test and takes it out afterwards, so the documents
// come from g_docs instead of from the pixels.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    MCDSetAnalysis(Inject);
    g_docs.clear();
    g_outcome = MCD_TRACED;
    g_analysisCalls = 0;
    // A 0 refuses nothing and restarts the counter. The return value, unused here, is the number
    // of allocations since the last restart.
    BgFailAllocation(0);
  }
  void TearDown() override { MCDSetAnalysis(nullptr); }
};

// ---- checks ----

TEST_F(Driver, ChecksRefuseWithResultThree) {
  // Each set function spoils one setting of an otherwise valid call, so a result of 3 can be put
  // down to that setting.
  struct Case {
    const char* name;
    void (*set)(Call&);
    int want;
  };
  // Some cases fill page themselves so that only the intended check can fire: with xsize 0 Run
  // would build an empty page and might pass a null image. In the last case 2^31 pixels exceed the
  // largest int, and one byte of page is enough because the refusal comes before pixels are read.
  const Case cases[] = {
      {"XRes 0", [](Call& c) { c.ni.InImage.XRes = 0; }, 3},
      {"OutMode differs", [](Call& c) { c.ni.OutImage.OutMode = 4; }, 3},
      {"31 bands", [](Call& c) { c.bandNum = 31; }, 3},
      {"xsize 0", [](Call& c) { c.xsize = 0; c.page = Page(60, 40, 1); }, 3},
      {"null image, one band", [](Call& c) { c.bandNum = 1; c.page = {0}; c.image = nullptr; c.page.clear(); }, 3},
      {"mode 3", [](Call& c) { c.mode = 3; c.page = Page(60, 40, 3); }, 3},
      {"mode 8 option 0", [](Call& c) { c.mode = 8; }, 3},
      {"mode 16 option 2", [](Call& c) { c.mode = 16; c.option = 2; }, 3},
      {"background_in 151", [](Call& c) { c.backgroundIn = 151; }, 3},
      {"row beyond int", [](Call& c) { c.xsize = (1ull << 31); c.ysize = 1; c.page = {0}; }, 3},
  };
  for (const Case& k : cases) {
    Call c;
    k.set(c);
    // Run would swap the null image for page data, so this case makes the call itself, with a
    // single band and no image.
    if (std::string(k.name) == "null image, one band") {
      c.page = {0};
      c.image = nullptr;
      static MULTIBANDIMAGE band{};
      c.bands = &band;
      c.xsize = 60;
      BgFailAllocation(0);
      const int rc = MultiCropDeskew(60, 40, nullptr, 2, 100, 100, 0, 0, 2, 2, 2, 2, 12.7, 0, 0, 0, &c.images,
                                     &c.widths, &c.heights, 0, 20, 0, &c.images, &c.widths, &c.heights, &c.count,
                                     nullptr, &c.angles, 0, 0, 0, 0, &c.ni, &c.xs, &c.ys, 0, &band, 1, 0);
      EXPECT_EQ(rc, 3) << k.name;
    } else {
      // The counter restarts right before the call, so the check below counts only what the call
      // allocated.
      BgFailAllocation(0);
      EXPECT_EQ(c.Run(), k.want) << k.name;
    }
    EXPECT_EQ(BgFailAllocation(0), 0) << k.name << ": nothing allocated";
    EXPECT_TRUE(c.AllNull()) << k.name;
    // The refusal has to come before the analysis is started.
    EXPECT_EQ(g_analysisCalls, 0) << k.name;
    // Cleared so that one failing case doesn't make the following ones fail as well.
    g_analysisCalls = 0;
  }
}

TEST_F(Driver, ChecksAcceptedCases) {
  // With no document found, an accepted call ends on the short path; only the result of the checks
  // matters here.
  g_outcome = MCD_NO_DOCUMENT;
  {
    Call c;  // 30 bands with a whole image
    static MULTIBANDIMAGE bands[30] = {};
    c.bands = bands;
    c.bandNum = 30;
    EXPECT_EQ(c.Run(), 0);
  }
  {
    // Option 20 returns geometry and no pixels, so bands may stand in for the image. The call is
    // made directly because Run would fill in an image.
    Call c;  // two bands, no image, geometry option
    static MULTIBANDIMAGE bands[2] = {};
    c.bands = bands;
    c.bandNum = 2;
    c.option = 20;
    c.page = {0};
    const int rc = MultiCropDeskew(60, 40, nullptr, 2, 100, 100, 20, 0, 2, 2, 2, 2, 12.7, 0, 0, 0, &c.images,
                                   &c.widths, &c.heights, 0, 20, 0, &c.images, &c.widths, &c.heights, &c.count,
                                   nullptr, &c.angles, 0, 0, 0, 0, &c.ni, &c.xs, &c.ys, 0, bands, 2, 0);
    EXPECT_EQ(rc, 0);
    // The destructor then asks for the arrays alone to be released, with no single images.
    c.count = 0;
  }
  {
    // The same bands with option 0, which has to copy pixels, are refused with 3.
    Call c;  // two bands, no image, an image-producing option
    static MULTIBANDIMAGE bands[2] = {};
    const int rc = MultiCropDeskew(60, 40, nullptr, 2, 100, 100, 0, 0, 2, 2, 2, 2, 12.7, 0, 0, 0, &c.images,
                                   &c.widths, &c.heights, 0, 20, 0, &c.images, &c.widths, &c.heights, &c.count,
                                   nullptr, &c.angles, 0, 0, 0, 0, &c.ni, &c.xs, &c.ys, 0, bands, 2, 0);
    EXPECT_EQ(rc, 3);
    EXPECT_TRUE(c.AllNull());
  }
  {
    Call c;
    // The value option 0 refuses in the test above: the limit on background_in doesn't apply to
    // option 20.
    c.backgroundIn = 151;
    c.option = 20;
    EXPECT_EQ(c.Run(), 0);
  }
  {
    Call c;
    // Mode 8 is refused with option 0 but accepted when only geometry is asked for.
    c.mode = 8;
    c.option = 20;
    EXPECT_EQ(c.Run(), 0);
  }
  {
    Call c;  // OutMode 0 becomes ScanMode
    c.mode = 4;
    EXPECT_EQ(c.Run(), 0);
    // The constructor's memset left OutMode at 0. The driver writes the chosen mode back into the
    // caller's block, while a nonzero value that differs from ScanMode is refused.
    EXPECT_EQ(c.ni.OutImage.OutMode, 4);
  }
}

// ---- dispatch ----

TEST_F(Driver, OptionTwoCropsTheBox) {
  // Both edges count: columns 10 to 109 make 100 and rows 20 to 69 make 50. The deskew window is a
  // mere 1 x 1, so using it by mistake would show in the size.
  g_docs = {{10, 109, 20, 69, 0, 0, 1, 1, 0.0, 0, 0}};
  Call c;
  c.xsize = 150;
  c.ysize = 90;
  c.mode = 4;
  c.option = 2;
  ASSERT_EQ(c.Run(), 0);
  ASSERT_EQ(c.count, 1);
  EXPECT_EQ(c.widths[0], 100u);
  EXPECT_EQ(c.heights[0], 50u);
  // One output row is 100 pixels of 3 bytes, 300 in all. Row y comes from page row y + 20,
  // starting at column 10 of the 150 pixel wide page.
  for (int y = 0; y < 50; ++y)
    ASSERT_EQ(0, std::memcmp(c.images[0] + y * 300, c.page.data() + ((y + 20) * 150 + 10) * 3, 300));
  ASSERT_NE(c.angles, nullptr);
  EXPECT_EQ(c.angles[0], 0.0f);
}

// Each output must match a direct MCDDeskew of the same window, in gray and in colour, which ties
// option 0 to that function without any stored pixels.
TEST_F(Driver, OptionZeroEqualsDeskewPerDocument) {
  g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 0, 0}, {0, 0, 0, 0, 30, 10, 52, 38, -0.1, 0, 0}};
  for (int mode : {2, 4}) {
    Call c;
    c.mode = mode;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 2);
    for (int i = 0; i < 2; ++i) {
      const Doc& d = g_docs[i];
      // The end is excluded: 35 - 5 by 23 - 3 is 30 x 20 for the first document, and the second is
      // 22 x 28.
      const int w = d.end_x - d.str_x, h = d.end_y - d.str_y;
      EXPECT_EQ(c.widths[i], static_cast<uint64_t>(w));
      EXPECT_EQ(c.heights[i], static_cast<uint64_t>(h));
      std::vector<uint8_t> ref(static_cast<size_t>(w) * h * c.P());
      // The reference works on a copy, so it can't alter the block of the call under test.
      NIDATA ni = c.ni;
      MCDDeskew(c.page.data(), c.xsize, c.ysize, d.str_x, d.str_y, d.end_x, d.end_y, 2, d.angle, ref.data(), i,
                c.P(), c.R, c.G, c.B, c.grayOut, &ni);
      EXPECT_EQ(0, std::memcmp(ref.data(), c.images[i], ref.size()));
      // Angles go in as radians and come out as degrees: 0.05 becomes about 2.865.
      EXPECT_FLOAT_EQ(c.angles[i], static_cast<float>(d.angle * 180.0 / 3.141592653589793));
    }
  }
}

// With one document, option 3 works on the whole page and not on the document's window. At angle 0
// the page comes back unchanged at full size, although the window is only 10 x 10.
TEST_F(Driver, OptionThreeOneDocument) {
  {
    g_docs = {{0, 0, 0, 0, 0, 0, 10, 10, 0.0, 0, 0}};
    Call c;
    c.option = 3;
    testing::internal::CaptureStdout();
    ASSERT_EQ(c.Run(), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.widths[0], c.xsize);
    EXPECT_EQ(0, std::memcmp(c.images[0], c.page.data(), c.page.size()));
  }
  // The expected sizes agree with truncating the extent between the outer pixels. At 0.01 the
  // width is 999 cos a + 799 sin a = 1006.9, so 1006, and the height 999 sin a + 799 cos a =
  // 808.9, so 808. A quarter turn gives 799 x 999.
  struct Case {
    double a;
    uint64_t W, H;
  };
  for (const Case k : {Case{0.01, 1006, 808}, Case{M_PI / 2, 799, 999}}) {
    g_docs = {{0, 0, 0, 0, 0, 0, 10, 10, k.a, 0, 0}};
    Call c;
    c.xsize = 1000;
    c.ysize = 800;
    c.option = 3;
    // With all three channels at 255 the gray page is filled with 255 and not with grayOut, which
    // is set to 0 here to tell the two apart.
    c.R = c.G = c.B = 255;
    c.grayOut = 0;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.widths[0], k.W);
    EXPECT_EQ(c.heights[0], k.H);
    // The window offsets used for the reference belong to this angle, so the quarter turn is
    // checked by size alone.
    if (k.a == 0.01) {
      // the deskew of the whole page: window offsets xoff 0, yoff -9
      std::vector<uint8_t> ref(k.W * k.H, 255);
      NIDATA ni = c.ni;
      MCDDeskewOnly(c.page.data(), 1000, 800, 0, 0, 1006, 808, ref.data(), k.a, 1, 0, -9, &ni);
      EXPECT_EQ(0, std::memcmp(ref.data(), c.images[0], ref.size()));
      EXPECT_EQ(c.images[0][(k.H - 1) * k.W], 255);  // uncovered corner
    }
  }
  // back_G 254: gray page falls to back_gray_out
  g_docs = {{0, 0, 0, 0, 0, 0, 10, 10, 0.01, 0, 0}};
  Call c;
  c.xsize = 100;
  c.ysize = 80;
  c.option = 3;
  // One channel off full white is enough to switch the gray fill from 255 to grayOut.
  c.R = c.B = 255;
  c.G = 254;
  c.grayOut = 0;
  ASSERT_EQ(c.Run(), 0);
  // The first pixel of the last row lies outside the turned page, so it shows the fill value.
  EXPECT_EQ(c.images[0][(c.heights[0] - 1) * c.widths[0]], 0);
}

// Deskewing the whole page needs a single angle; with two documents option 3 gives the
// per-document crops of option 0. Both calls build the same page because size, mode and seed
// agree.
TEST_F(Driver, OptionThreeTwoDocumentsIsOptionZero) {
  g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 0, 0}, {0, 0, 0, 0, 30, 10, 52, 38, -0.1, 0, 0}};
  Call a, b;
  a.option = 0;
  b.option = 3;
  ASSERT_EQ(a.Run(), 0);
  ASSERT_EQ(b.Run(), 0);
  ASSERT_EQ(b.count, 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(a.widths[i], b.widths[i]);
    EXPECT_EQ(0, std::memcmp(a.images[i], b.images[i], a.widths[i] * a.heights[i]));
  }
}

// Option 1 returns one page-sized image with everything outside the document windows filled.
// Unlike option 3, the gray fill is grayOut even when the background is 255 in all channels, so
// both values of g expect 0.
TEST_F(Driver, OptionOneFillsGrayOutAndKeepsDocuments) {
  g_docs = {{0, 0, 0, 0, 5, 5, 20, 15, 0.0, 0, 0}, {0, 0, 0, 0, 30, 20, 50, 35, 0.0, 0, 0}};
  for (int g : {255, 254}) {
    Call c;
    c.option = 1;
    c.R = c.B = 255;
    c.G = static_cast<uint8_t>(g);
    c.grayOut = 0;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.widths[0], 60u);
    EXPECT_EQ(c.heights[0], 40u);
    for (uint64_t y = 0; y < 40; ++y)
      for (uint64_t x = 0; x < 60; ++x) {
        // The windows exclude their end: columns 5 to 19 and rows 5 to 14 belong to the first
        // document, column 20 doesn't.
        const bool in = (x >= 5 && x < 20 && y >= 5 && y < 15) || (x >= 30 && x < 50 && y >= 20 && y < 35);
        ASSERT_EQ(c.images[0][y * 60 + x], in ? c.page[y * 60 + x] : 0) << x << "," << y;
      }
  }
}

// Option 20 fills sizes, positions and angles but makes no images. Positions come from the first
// corner, sizes from the deskew window.
TEST_F(Driver, OptionTwentyGeometry) {
  g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 12.9, 7.6}, {0, 0, 0, 0, 30, 10, 52, 38, -0.1, -0.7, 3.99}};
  Call c;
  c.option = 20;
  std::string out, log;
  {
    // The folder object has to live until the log has been read, hence the inner scope.
    ov_test::TempDebugFolder logs;
    nDebugLevel = 1;
    testing::internal::CaptureStdout();
    const int rc = c.Run();
    out = testing::internal::GetCapturedStdout();
    // Switched off before the assertion on rc, so that a failure can't leave logging on for later
    // tests.
    nDebugLevel = 0;
    log = ov_test::ReadFile(logs.File("DebugLog.Log"));
    ASSERT_EQ(rc, 0);
  }
  /* the output stage's mark is a log line, nothing goes to standard output */
  EXPECT_EQ(out, "");
  EXPECT_NE(log.find("\n[MultiCropDeskew inter out]\n"), std::string::npos);
  ASSERT_EQ(c.count, 2);
  // The image array itself stays null here; when no document is found, option 20 gives an array
  // with one null entry instead.
  EXPECT_EQ(c.images, nullptr);
  EXPECT_EQ(c.widths[0], 30u);
  EXPECT_EQ(c.heights[1], 28u);
  // Corner positions are cut toward zero: 12.9 gives 12, 7.6 gives 7 and 3.99 gives 3.
  EXPECT_EQ(c.xs[0], 12);
  EXPECT_EQ(c.ys[0], 7);
  // The corner at -0.7 tells truncation from rounding down: the result is 0, not -1.
  EXPECT_EQ(c.xs[1], 0);
  EXPECT_EQ(c.ys[1], 3);
  EXPECT_FLOAT_EQ(c.angles[1], static_cast<float>(-0.1 * 180.0 / 3.141592653589793));
}

// Arrays that are already set are used in place and not replaced, but they aren't treated alike:
// the width is written, while the angle keeps the caller's value.
TEST_F(Driver, CallerSuppliedArrays) {
  g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 1, 2}};
  Call c;
  c.option = 20;
  // Room for one element each, 8 bytes for a uint64_t and 4 for a float, which fits the single
  // document. They come from the frame's allocator because the destructor frees them with the
  // array helpers.
  c.widths = static_cast<uint64_t*>(AllocateMemory(nullptr, 8, OV_ALLOC_ZEROFILL));
  c.angles = static_cast<float*>(AllocateMemory(nullptr, 4, OV_ALLOC_ZEROFILL));
  c.angles[0] = 77.0f;
  uint64_t* w = c.widths;
  float* a = c.angles;
  testing::internal::CaptureStdout();
  ASSERT_EQ(c.Run(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.widths, w);
  EXPECT_EQ(w[0], 30u);
  EXPECT_EQ(c.angles, a);
  // The document's 0.05 radians would have shown as about 2.865; the 77 proves the array was left
  // alone.
  EXPECT_EQ(a[0], 77.0f);
}

TEST_F(Driver, DefaultAndNoDocumentPaths) {
  // 21 and -1 have no branch of their own, and option 3 is run on a traced page with an empty
  // document list. All three return a copy of the page as a single image.
  for (int option : {21, -1, 3}) {
    g_docs = option == 3 ? std::vector<Doc>{} : std::vector<Doc>{{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 0, 0}};
    Call c;
    c.option = option;
    ASSERT_EQ(c.Run(), 0) << option;
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(0, std::memcmp(c.images[0], c.page.data(), c.page.size()));
    EXPECT_EQ(c.xs, nullptr);
  }
  // Without a document, option 0 also returns the page copy, and no angle array is made.
  g_outcome = MCD_NO_DOCUMENT;
  {
    Call c;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.widths[0], 60u);
    EXPECT_EQ(c.heights[0], 40u);
    EXPECT_EQ(0, std::memcmp(c.images[0], c.page.data(), c.page.size()));
    EXPECT_EQ(c.angles, nullptr);
  }
  {
    // Option 20 still reports one entry: the page size at position 0, 0 with angle 0, and a null
    // image because it never copies pixels.
    Call c;
    c.option = 20;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.images[0], nullptr);
    EXPECT_EQ(c.widths[0], 60u);
    EXPECT_EQ(c.xs[0], 0);
    EXPECT_EQ(c.ys[0], 0);
    ASSERT_NE(c.angles, nullptr);
    EXPECT_EQ(c.angles[0], 0.0f);
    c.count = 1;
  }
  // These two outcomes end like a page without documents: the result is 0 and the page is copied.
  for (int outcome : {MCD_NOT_BLACK, MCD_FILLED}) {
    g_outcome = outcome;
    Call c;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(0, std::memcmp(c.images[0], c.page.data(), c.page.size()));
  }
}

// With bit 0 of isAutoCrop set, count drops to 1 and the first document stays. 0x21 sets a second
// bit too and must give the same.
TEST_F(Driver, IsAutoCropKeepsTheFirstDocument) {
  g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 0, 0},
            {0, 0, 0, 0, 30, 10, 52, 38, -0.1, 0, 0},
            {0, 0, 0, 0, 1, 1, 9, 9, 0.2, 0, 0}};
  for (int bits : {1, 0x21}) {
    Call c;
    c.isAutoCrop = bits;
    ASSERT_EQ(c.Run(), 0);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.widths[0], 30u);
    ASSERT_NE(c.angles, nullptr);
    // The angle array still covers all three documents although count says 1: 0.2 radians is about
    // 11.46 degrees.
    EXPECT_FLOAT_EQ(c.angles[2], static_cast<float>(0.2 * 180.0 / 3.141592653589793));
  }
}

// ---- fixed-size step ----

TEST_F(Driver, FixedSizeStep) {
  // option 2 boxes: 20 x 10 (the asked size), 12 x 10 (narrower), 20 x 16 (taller)
  g_docs = {{2, 21, 2, 11, 0, 0, 1, 1, 0, 0, 0}, {30, 41, 5, 14, 0, 0, 1, 1, 0, 0, 0}, {35, 54, 20, 35, 0, 0, 1, 1, 0, 0, 0}};
  // Variant 0 is gray, variant 1 colour with three equal channels and variant 2 colour with three
  // different ones, so both kinds of background fill are run.
  for (int variant = 0; variant < 3; ++variant) {
    Call c;
    c.option = 2;
    c.mode = variant == 0 ? 2 : 4;
    if (variant == 1) c.R = c.G = c.B = 99;
    // Together with the two sizes below this turns on the fixed-size step, which brings each image
    // to 20 x 10.
    c.ni.OutImage.AutoCrop = 0x04;
    c.ni.OutImage.ImageWidth = 20;
    c.ni.OutImage.ImageHeight = 10;
    ASSERT_EQ(c.Run(), 0);
    ASSERT_EQ(c.count, 3);
    const int P = c.P();
    const size_t row = c.xsize * P;
    // Gray pixels take their fill from grayOut, colour pixels from R, G and B.
    auto bg = [&](const uint8_t* p) {
      if (P == 1) return p[0] == c.grayOut;
      return p[0] == c.R && p[1] == c.G && p[2] == c.B;
    };
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(c.widths[i], 20u);
      EXPECT_EQ(c.heights[i], 10u);
    }
    for (int y = 0; y < 10; ++y) {
      // untouched
      EXPECT_EQ(0, std::memcmp(c.images[0] + y * 20 * P, c.page.data() + (y + 2) * row + 2 * P, 20 * P));
      // centred: columns 4..15 hold the document
      EXPECT_EQ(0, std::memcmp(c.images[1] + (y * 20 + 4) * P, c.page.data() + (y + 5) * row + 30 * P, 12 * P));
      // (20 - 12) / 2 leaves 4 columns on each side. The first and last column of both margins are
      // tested, so a shift by one is seen.
      for (int x : {0, 3, 16, 19}) EXPECT_TRUE(bg(c.images[1] + (y * 20 + x) * P)) << variant << " " << x;
      // taller: the first 10 rows
      EXPECT_EQ(0, std::memcmp(c.images[2] + y * 20 * P, c.page.data() + (y + 20) * row + 35 * P, 20 * P));
    }
  }
}

// Option 1 yields a whole page, so the fixed-size step has to cut the first document's box out of
// it before placing it in the 30 x 10 image.
TEST_F(Driver, FixedSizeOptionOneCopiesTheFirstBox) {
  // Here the box measures max - min without the extra pixel, 20 x 15, unlike the crop of option 2,
  // which counts both edges.
  g_docs = {{10, 30, 5, 20, 10, 5, 31, 21, 0.0, 0, 0}};
  Call c;
  c.option = 1;
  c.ni.OutImage.AutoCrop = 0x04;
  c.ni.OutImage.ImageWidth = 30;
  c.ni.OutImage.ImageHeight = 10;
  ASSERT_EQ(c.Run(), 0);
  ASSERT_EQ(c.count, 1);
  EXPECT_EQ(c.widths[0], 30u);
  // box 20 x 15 from column 10, row 4, centred at column 5
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) {
      // Output pixel 5, 1 comes from page pixel 10, 5, the first of the document. Output row 0
      // comes from page row 4, above the document window, so all of it is background.
      const int sx = x - 5 + 10, sy = y + 4;
      const bool in = x >= 5 && x < 25;
      const bool doc = sx >= 10 && sx < 31 && sy >= 5 && sy < 21;
      const uint8_t want = in && doc ? c.page[sy * 60 + sx] : c.grayOut;
      ASSERT_EQ(c.images[0][y * 30 + x], want) << x << "," << y;
    }
}

// ---- release rules ----

TEST_F(Driver, EveryRefusedAllocationReleasesEverything) {
  // Every document has a usable box, window and corner, so the same two serve all options.
  const std::vector<Doc> docs = {{2, 21, 2, 11, 5, 3, 35, 23, 0.05, 1, 1}, {30, 41, 5, 14, 30, 10, 52, 38, -0.1, 2, 2}};
  struct Path {
    int option;
    int outcome;
    bool fixed;
  };
  // One entry for each way through the driver, with the fixed-size step added where images are
  // made.
  const Path paths[] = {{0, MCD_TRACED, true},  {2, MCD_TRACED, true},      {1, MCD_TRACED, true},
                        {3, MCD_TRACED, false}, {20, MCD_TRACED, false},    {21, MCD_TRACED, true},
                        {0, MCD_NO_DOCUMENT, true}, {20, MCD_NO_DOCUMENT, false}, {0, MCD_NOT_BLACK, true},
                        {20, MCD_FILLED, false}};
  for (const Path& p : paths) {
    // Option 3 takes its whole-page path only for a single document; two would repeat option 0.
    g_docs = p.option == 3 ? std::vector<Doc>{docs[0]} : docs;
    g_outcome = p.outcome;
    // The first run refuses nothing and just counts the allocations of this path. The loop below
    // then repeats the run, refusing a different one each time.
    int total;
    {
      Call c;
      c.option = p.option;
      if (p.fixed) {
        c.ni.OutImage.AutoCrop = 0x04;
        c.ni.OutImage.ImageWidth = 25;
        c.ni.OutImage.ImageHeight = 9;
      }
      BgFailAllocation(0);
      testing::internal::CaptureStdout();
      ASSERT_EQ(c.Run(), 0);
      testing::internal::GetCapturedStdout();
      total = BgFailAllocation(0);
    }
    ASSERT_GT(total, 0);
    // Allocation numbers start at 1, since 0 means that nothing is refused.
    for (int n = 1; n <= total; ++n) {
      Call c;
      c.option = p.option;
      if (p.fixed) {
        c.ni.OutImage.AutoCrop = 0x04;
        c.ni.OutImage.ImageWidth = 25;
        c.ni.OutImage.ImageHeight = 9;
      }
      c.page = Page(60, 40, 1);
      // A copy of the input, which a failed call must leave as it was.
      const std::vector<uint8_t> before = c.page;
      BgFailAllocation(n);
      testing::internal::CaptureStdout();
      const int rc = c.Run();
      testing::internal::GetCapturedStdout();
      // Result 2 is the answer to a refused allocation, wherever in the run it happens.
      EXPECT_EQ(rc, 2) << p.option << "/" << p.outcome << " n=" << n;
      EXPECT_TRUE(c.AllNull()) << p.option << " n=" << n;
      // Checked while c still exists, so its destructor can't hide something the driver forgot to
      // release.
      EXPECT_EQ(BgLiveAllocations(), 0) << p.option << " n=" << n;
      EXPECT_EQ(c.page, before);
    }
  }
  // Ends the refusing for good; tests without this fixture use the same allocator and have no
  // SetUp to reset it.
  BgFailAllocation(0);
}

// Clears the image after the driver's own checks have accepted it, which makes the later deskew
// fail without a refused allocation.
int InjectNullSource(MCDCall* c, int* outcome) {
  c->image = nullptr;  // the deskew of option 0 meets a null source
  return Inject(c, outcome);
}

// The deskew's own code, -4002, must reach the caller unchanged and not be turned into 2 or 3. The
// clean-up has to be as complete as after a refused allocation.
TEST_F(Driver, DeskewErrorPassesThrough) {
  MCDSetAnalysis(InjectNullSource);
  g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 0, 0}};
  Call c;
  BgFailAllocation(0);
  EXPECT_EQ(c.Run(), -4002);
  EXPECT_TRUE(c.AllNull());
  EXPECT_EQ(BgLiveAllocations(), 0);
}

TEST(MCDArrays, FreeHelpersAndReaders) {
  // 16 bytes hold two pointers. Only the first is filled, so the helper also meets a null entry.
  unsigned char** imgs = static_cast<unsigned char**>(AllocateMemory(nullptr, 16, OV_ALLOC_ZEROFILL));
  imgs[0] = static_cast<unsigned char*>(AllocateMemory(nullptr, 4, OV_ALLOC_ZEROFILL));
  EXPECT_EQ(MCDFreeImageArray(&imgs, 2), 0);
  EXPECT_EQ(imgs, nullptr);
  // The handle is null by now, and the next line passes no handle at all; both return 0, so
  // releasing twice does no harm.
  EXPECT_EQ(MCDFreeImageArray(&imgs, 2), 0);
  EXPECT_EQ(MCDFreeImageArray(nullptr, 2), 0);
  int* ia = static_cast<int*>(AllocateMemory(nullptr, 4, OV_ALLOC_ZEROFILL));
  EXPECT_EQ(MCDFreeIntArray(&ia), 0);
  EXPECT_EQ(MCDFreeIntArray(&ia), 0);
  EXPECT_EQ(ia, nullptr);

  // The readers work on global result pointers and a count, which are set by hand here, without a
  // driver run.
  float angles[2] = {1.5f, -2.25f};
  MCD_pAngle = angles;
  MCD_OutNumber = 2;
  DOCINFO info{};
  info.SkewedAngle = 9.0f;
  MCDGetSkewedAngle(&info, 1);
  EXPECT_EQ(info.SkewedAngle, -2.25f);
  info.SkewedAngle = 9.0f;
  // Index 2 equals the count and -1 lies below the range; both leave the caller's value as it was.
  MCDGetSkewedAngle(&info, 2);
  MCDGetSkewedAngle(&info, -1);
  EXPECT_EQ(info.SkewedAngle, 9.0f);
  // A missing angle array is tolerated too, even though the index is within the count.
  MCD_pAngle = nullptr;
  MCDGetSkewedAngle(&info, 0);
  EXPECT_EQ(info.SkewedAngle, 9.0f);
  uint64_t w[2] = {3, 4}, h[2] = {5, 6};
  // The address of w merely serves as a recognisable non-null pointer; its contents are never read
  // as pixels here.
  unsigned char* im[2] = {nullptr, reinterpret_cast<unsigned char*>(w)};
  MCD_pOutImage = im;
  MCD_pOutWidth = w;
  MCD_pOutHeight = h;
  unsigned char* gi = nullptr;
  uint64_t gw = 0, gh = 0;
  MCDGetOutputImage(&gi, &gw, &gh, 1);
  EXPECT_EQ(gi, im[1]);
  EXPECT_EQ(gw, 4u);
  EXPECT_EQ(gh, 6u);
  gw = 0;
  MCDGetOutputImage(&gi, &gw, &gh, 2);
  EXPECT_EQ(gw, 0u);
  // The globals point at arrays on this test's stack, so they are cleared before those go out of
  // scope.
  MCD_pOutImage = nullptr;
  MCD_pOutWidth = nullptr;
  MCD_pOutHeight = nullptr;
  MCD_OutNumber = 0;
}

// The pixels mustn't depend on how the work is shared among threads. The second window starts at
// column -4, left of the page, so background pixels are compared as well.
TEST_F(Driver, OneVersusEightThreads) {
  g_docs = {{0, 0, 0, 0, 5, 3, 55, 33, 0.05, 0, 0}, {0, 0, 0, 0, -4, 10, 52, 38, -0.3, 0, 0}};
  std::vector<std::vector<uint8_t>> runs;
  for (int t : {1, 8}) {
    omp_set_num_threads(t);
    Call c;
    c.mode = 4;
    ASSERT_EQ(c.Run(), 0);
    std::vector<uint8_t> all;
    // Mode 4 has 3 bytes per pixel. All images go into one buffer, so a single comparison covers
    // both documents.
    for (int i = 0; i < c.count; ++i) all.insert(all.end(), c.images[i], c.images[i] + c.widths[i] * c.heights[i] * 3);
    runs.push_back(all);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// ---- quarter-turned outputs ----

/* The turn of a w x h image of ps-byte pixels by the pixel rules. */
std::vector<uint8_t> Turned(const uint8_t* in, int w, int h, int ps, int turn) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * ps);
  // Turn 0 is a quarter counter-clockwise, 1 a quarter clockwise and 2 a half turn. Only the half
  // turn keeps the width; the quarter turns swap the sides.
  const int ow = turn == 2 ? w : h;
  for (int y = 0; y < (turn == 2 ? h : w); ++y)
    for (int x = 0; x < ow; ++x) {
      // Finds the source of each output pixel. For a 7 x 5 image and turn 0, output pixel 0, 0
      // comes from column 6, row 0: the top right corner moves to the top left.
      int sx, sy;
      if (turn == 0) sx = w - 1 - y, sy = x;
      else if (turn == 1) sx = y, sy = h - 1 - x;
      else sx = w - 1 - x, sy = h - 1 - y;
      std::memcpy(&out[(static_cast<size_t>(y) * ow + x) * ps], in + (static_cast<size_t>(sy) * w + sx) * ps, ps);
    }
  return out;
}

#ifdef MCD_WITH_OPENCV
// The same turn by OpenCV, as a second opinion independent of the rules above. src wraps the input
// without copying it, and the const_cast is acceptable because rotate only reads it.
std::vector<uint8_t> CvTurned(const uint8_t* in, int w, int h, int ps, int turn) {
  cv::Mat src(h, w, ps == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(in)), dst;
  cv::rotate(src, dst, turn == 0 ? cv::ROTATE_90_COUNTERCLOCKWISE : turn == 1 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_180);
  // dst was allocated by rotate without gaps between rows, so this range is the whole image.
  return std::vector<uint8_t>(dst.datastart, dst.dataend);
}
#endif

// The sizes include a single column, a single row and odd sides, where a fault in handling the
// edges would show.
TEST(MCDTurnImage, EqualsTheRulesAndOpenCV) {
  for (int ps : {1, 3})
    for (int turn : {0, 1, 2})
      for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 9}, std::pair{13, 1}, std::pair{31, 17}}) {
        const auto in = Page(w, h, ps, 7 + turn);
        // Prefilled, so that a pixel MCDTurnImage skips stands out against the expected noise.
        std::vector<uint8_t> out(in.size(), 0xEE);
        MCDTurnImage(in.data(), w, h, ps, turn, out.data());
        EXPECT_EQ(out, Turned(in.data(), w, h, ps, turn)) << ps << turn << w << h;
#ifdef MCD_WITH_OPENCV
        EXPECT_EQ(out, CvTurned(in.data(), w, h, ps, turn)) << ps << turn << w << h;
#endif
      }
}

// These options cut the box straight out of the page and turn it: the angle is reported but not
// applied. With one document, 11, 15 and 19 turn the whole page instead.
TEST_F(Driver, TurnedBoxesBySeveralAndOneDocument) {
  // The second box is 15 x 1 pixels, since its top and bottom row are both 5.
  const std::vector<Doc> two = {{3, 22, 2, 12, 0, 0, 1, 1, 0.02, 0, 0}, {30, 44, 5, 5, 0, 0, 1, 1, -0.05, 0, 0}};
  for (int mode : {2, 4})
    for (int option : {9, 13, 17, 11, 15, 19})
      for (int ndocs : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " option " << option << " docs " << ndocs);
        g_docs = ndocs == 2 ? two : std::vector<Doc>{two[0]};
        Call c;
        c.xsize = 61, c.ysize = 41; /* odd sizes */
        c.mode = mode;
        c.option = option;
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.Run(), 0);
        testing::internal::GetCapturedStdout();
        // 9 and 11 turn counter-clockwise, 13 and 15 clockwise, 17 and 19 by a half.
        const int turn = option <= 11 ? 0 : option <= 15 ? 1 : 2;
        const int ps = c.P();
        const bool page = ndocs == 1 && (option == 11 || option == 15 || option == 19);
        ASSERT_EQ(c.count, ndocs);
        for (int i = 0; i < ndocs; ++i) {
          const Doc& d = g_docs[i];
          // Both edges of the box count, so the first one is 20 x 11.
          const int w = page ? 61 : d.max_x - d.min_x + 1, h = page ? 41 : d.max_y - d.min_y + 1;
          std::vector<uint8_t> box(static_cast<size_t>(w) * h * ps);
          // Cuts the reference from the input by hand, so the crop is checked along with the turn.
          for (int y = 0; y < h; ++y)
            std::memcpy(&box[static_cast<size_t>(y) * w * ps],
                        c.page.data() + ((static_cast<size_t>(y) + (page ? 0 : d.min_y)) * 61 + (page ? 0 : d.min_x)) * ps,
                        static_cast<size_t>(w) * ps);
          EXPECT_EQ(c.widths[i], static_cast<uint64_t>(turn == 2 ? w : h));
          EXPECT_EQ(c.heights[i], static_cast<uint64_t>(turn == 2 ? h : w));
          const std::vector<uint8_t> got(c.images[i], c.images[i] + box.size());
          EXPECT_EQ(got, Turned(box.data(), w, h, ps, turn));
#ifdef MCD_WITH_OPENCV
          EXPECT_EQ(got, CvTurned(box.data(), w, h, ps, turn));
#endif
          /* degrees as options 0 and 2 give them */
          EXPECT_EQ(c.angles[i], static_cast<float>(d.angle * 180.0 / 3.141592653589793));
        }
        // Written out without Turned, so a mistake in that helper can't hide one in the driver.
        // The same goes for the clockwise check below.
        if (page && option == 11) {
          /* the first row is the input's last column read downward */
          for (int x = 0; x < 41; ++x)
            ASSERT_EQ(0, std::memcmp(c.images[0] + x * ps, c.page.data() + (static_cast<size_t>(x) * 61 + 60) * ps, ps));
        }
        if (page && option == 15) {
          /* the first row is the first column read upward */
          for (int x = 0; x < 41; ++x)
            ASSERT_EQ(0, std::memcmp(c.images[0] + x * ps, c.page.data() + static_cast<size_t>(40 - x) * 61 * ps, ps));
        }
      }
}

// The box covers columns 4 to 20 of a single row, 17 x 1, and must come out as 1 x 17.
TEST_F(Driver, OnePixelHighBoxTurnsOnePixelWide) {
  g_docs = {{4, 20, 7, 7, 0, 0, 1, 1, 0, 0, 0}, {30, 40, 10, 20, 0, 0, 1, 1, 0, 0, 0}};
  for (int option : {9, 13}) {
    Call c;
    c.option = option;
    testing::internal::CaptureStdout();
    ASSERT_EQ(c.Run(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.widths[0], 1u);
    EXPECT_EQ(c.heights[0], 17u);
  }
}

// 8, 12 and 16 are option 0 followed by a turn, so the output of option 0 serves as the reference.
// Both calls see the same generated page.
TEST_F(Driver, TurnedDeskewedCrops) {
  const std::vector<Doc> docs = {{0, 0, 0, 0, 5, 3, 35, 23, 0.05, 0, 0}, {0, 0, 0, 0, 30, 10, 52, 38, -0.1, 0, 0}};
  for (int mode : {2, 4})
    for (int option : {8, 12, 16}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " option " << option);
      g_docs = docs;
      Call plain;
      plain.mode = mode;
      ASSERT_EQ(plain.Run(), 0); /* option 0: the deskewed crops */
      Call c;
      c.mode = mode;
      c.option = option;
      testing::internal::CaptureStdout();
      ASSERT_EQ(c.Run(), 0);
      testing::internal::GetCapturedStdout();
      const int turn = option == 8 ? 0 : option == 12 ? 1 : 2;
      ASSERT_EQ(c.count, 2);
      for (int i = 0; i < 2; ++i) {
        const int w = static_cast<int>(plain.widths[i]), h = static_cast<int>(plain.heights[i]);
        EXPECT_EQ(c.widths[i], static_cast<uint64_t>(turn == 2 ? w : h));
        EXPECT_EQ(c.heights[i], static_cast<uint64_t>(turn == 2 ? h : w));
        const std::vector<uint8_t> got(c.images[i], c.images[i] + static_cast<size_t>(w) * h * c.P());
        EXPECT_EQ(got, Turned(plain.images[i], w, h, c.P(), turn));
        // The quarter or half turn isn't added to the reported angle, which stays that of the
        // deskew.
        EXPECT_EQ(c.angles[i], plain.angles[i]);
      }
    }
}

// 10, 14 and 18 are option 3 followed by a turn. A single document is needed, because two would
// lead to separate crops.
TEST_F(Driver, TurnedDeskewedPage) {
  for (double angle : {0.0, 0.04})
    for (int option : {10, 14, 18}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << " option " << option);
      g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, angle, 0, 0}};
      Call plain;
      plain.option = 3;
      testing::internal::CaptureStdout();
      ASSERT_EQ(plain.Run(), 0); /* option 3: the deskewed page, or the copy */
      Call c;
      c.option = option;
      ASSERT_EQ(c.Run(), 0);
      testing::internal::GetCapturedStdout();
      const int turn = option == 10 ? 0 : option == 14 ? 1 : 2;
      const int w = static_cast<int>(plain.widths[0]), h = static_cast<int>(plain.heights[0]);
      ASSERT_EQ(c.count, 1);
      EXPECT_EQ(c.widths[0], static_cast<uint64_t>(turn == 2 ? w : h));
      EXPECT_EQ(c.heights[0], static_cast<uint64_t>(turn == 2 ? h : w));
      const std::vector<uint8_t> got(c.images[0], c.images[0] + static_cast<size_t>(w) * h);
      /* at angle 0 too: the copied page is turned */
      EXPECT_EQ(got, Turned(plain.images[0], w, h, 1, turn));
    }
}

// Turning adds work after the crop, so the count-then-refuse scheme is repeated here for one and
// two documents, with the fixed-size step following the turn.
TEST_F(Driver, TurningOptionsReleaseEverythingOnEveryRefusedAllocation) {
  const std::vector<Doc> docs = {{2, 21, 2, 11, 5, 3, 35, 23, 0.05, 1, 1}, {30, 41, 5, 14, 30, 10, 52, 38, -0.1, 2, 2}};
  for (int option : {9, 11, 13, 15, 17, 19, 8, 10, 12, 14, 16, 18})
    for (int ndocs : {1, 2})
      for (bool fixed : {true}) {
        g_docs = ndocs == 2 ? docs : std::vector<Doc>{docs[0]};
        int total;
        {
          Call c;
          c.option = option;
          // 25 x 9 matches none of the images, so the step has to rework each of them.
          if (fixed) c.ni.OutImage.AutoCrop = 0x04, c.ni.OutImage.ImageWidth = 25, c.ni.OutImage.ImageHeight = 9;
          BgFailAllocation(0);
          testing::internal::CaptureStdout();
          ASSERT_EQ(c.Run(), 0);
          testing::internal::GetCapturedStdout();
          // Reads how many allocations the undisturbed run made, which bounds the loop below.
          total = BgFailAllocation(0);
        }
        for (int n = 1; n <= total; ++n) {
          Call c;
          c.option = option;
          if (fixed) c.ni.OutImage.AutoCrop = 0x04, c.ni.OutImage.ImageWidth = 25, c.ni.OutImage.ImageHeight = 9;
          BgFailAllocation(n);
          testing::internal::CaptureStdout();
          const int rc = c.Run();
          testing::internal::GetCapturedStdout();
          EXPECT_EQ(rc, 2) << option << " docs " << ndocs << " n=" << n;
          EXPECT_TRUE(c.AllNull()) << option << " n=" << n;
          // c is still alive here, so the driver alone must have released everything.
          EXPECT_EQ(BgLiveAllocations(), 0) << option << " n=" << n;
        }
      }
  BgFailAllocation(0);
}

// ---- auto-oriented outputs, with a scripted detector in the slot ----

struct DetectCall {
  int bits;
  long w, h, bpl, xres;
  // True when the caller passed no place for either result size.
  bool nullResults;
  int type, mode, left, top, right, bottom;
};
// What the detector was asked, one entry per call in order.
std::vector<DetectCall> g_detected;
std::vector<long> g_answers; /* one per call, in order; LONG_MIN = fail */
// Index of the next answer; it moves on with each call, including a failing one.
size_t g_next = 0;

// Records its arguments and plays back the next scripted answer. Once the script is used up it
// answers -1, which the driver takes as no turn.
long ScriptedDetect(char*, long* Angle, uint8_t bits, long w, long h, long bpl, long xres, long* rw, long* rh, int type,
                    int mode, int l, int t, int r, int b) {
  g_detected.push_back({bits, w, h, bpl, xres, rw == nullptr && rh == nullptr, type, mode, l, t, r, b});
  const long a = g_next < g_answers.size() ? g_answers[g_next] : -1;
  ++g_next;
  // On failure Angle isn't written, so the driver must not use it.
  if (a == LONG_MIN) return -4001;
  *Angle = a;
  return 0;
}

// Installs the scripted detector for one scope and puts the former slot back at the end, also
// after a failed assertion. With install false the slot is emptied instead.
struct SlotScript {
  OvDetectAngleFn saved;
  // saved is initialised before the body overwrites the slot, so it holds the former function.
  explicit SlotScript(std::vector<long> answers, bool install = true) : saved(pDetectAngleSlot) {
    g_detected.clear();
    g_answers = std::move(answers);
    g_next = 0;
    pDetectAngleSlot = install ? ScriptedDetect : nullptr;
  }
  ~SlotScript() { pDetectAngleSlot = saved; }
};

// Answers are in 1/128 degree: 90 * 128 means a quarter turn. The skew of 2 degrees either way
// mustn't change the choice.
TEST_F(Driver, OrientedCropsByFineAngle) {
  struct Case {
    double skew;
    long degrees128;
    int turn; /* -1 none */
  };
  const double two = 0.0349066; /* 2 degrees */
  // The cases around 135 degrees pin a boundary: exactly 135 gives no turn, 136 already gives the
  // half turn, and so does 200. An answer of -1 leaves the crop alone.
  const Case cases[] = {{two, 90 * 128, 0},  {-two, 90 * 128, 0}, {0.0, 136 * 128, 2}, {0.0, 135 * 128, -1},
                        {0.0, -1, -1},        {0.0, 270 * 128, 1}, {0.0, 200 * 128, 2}};
  for (const Case& k : cases)
    for (int mode : {2, 4}) {
      SCOPED_TRACE(testing::Message() << k.skew << " " << k.degrees128 << " mode " << mode);
      g_docs = {{5, 34, 3, 22, 5, 3, 35, 23, k.skew, 0, 0}};
      Call plain;
      plain.mode = mode;
      ASSERT_EQ(plain.Run(), 0); /* option 0: the deskewed crop */
      SlotScript script({k.degrees128});
      Call c;
      c.mode = mode;
      c.option = 4;
      // The detector still receives mode 6 below, so for a document this small the requested mode
      // is overridden.
      c.ni.OutImage.AOMode = 3;
      ASSERT_EQ(c.Run(), 0);
      ASSERT_EQ(g_detected.size(), 1u);
      const DetectCall& d = g_detected[0];
      EXPECT_EQ(d.bits, mode == 2 ? 8 : 24);
      EXPECT_EQ(d.w, 30);
      EXPECT_EQ(d.h, 20);
      // Rows have no padding: 30 bytes in gray and 90 in colour.
      EXPECT_EQ(d.bpl, 30 * c.P());
      EXPECT_EQ(d.xres, 100);
      EXPECT_TRUE(d.nullResults);
      EXPECT_EQ(d.type, 1);
      EXPECT_EQ(d.mode, 6); /* 30 x 20 pixels at 100 dpi: under 4 x 3 inches */
      const int w = static_cast<int>(plain.widths[0]), h = static_cast<int>(plain.heights[0]);
      const std::vector<uint8_t> got(c.images[0], c.images[0] + static_cast<size_t>(w) * h * c.P());
      const int turn = k.turn;
      // Only quarter turns swap the sides; the half turn and no turn keep the width.
      EXPECT_EQ(c.widths[0], static_cast<uint64_t>(turn == 0 || turn == 1 ? h : w));
      if (turn < 0)
        EXPECT_EQ(got, std::vector<uint8_t>(plain.images[0], plain.images[0] + got.size()));
      else
        EXPECT_EQ(got, Turned(plain.images[0], w, h, c.P(), turn));
      EXPECT_EQ(c.angles[0], plain.angles[0]);
    }
}

// Mode 6 replaces the requested 2 only if the longer side is under four inches and the shorter
// under three, whichever way round the document lies. 1200 x 630 fails on the long side, 1050 x
// 1050 on the short one, and 1199 x 899 just passes.
TEST_F(Driver, OrientationModeOfSmallDocuments) {
  struct Case {
    int dx, dy, mode;
  };
  /* 300 dpi: four inches 1200, three inches 900 */
  const Case cases[] = {{1020, 630, 6}, {630, 1020, 6}, {1200, 630, 2}, {1050, 1050, 2}, {1199, 899, 6}};
  for (const Case& k : cases) {
    g_docs = {{0, 9, 0, 9, 0, 0, k.dx, k.dy, 0.0, 0, 0}};
    SlotScript script({0});
    Call c;
    // The page is far smaller than the windows, which is enough because only the arguments of the
    // detector are examined.
    c.xsize = 20, c.ysize = 20;
    c.ni.InImage.XRes = 300, c.ni.InImage.YRes = 300;
    c.option = 4;
    c.ni.OutImage.AOMode = 2;
    // Four different values show that the area reaches the detector unchanged and in the right
    // order.
    c.ni.OutImage.AOArea.Left = 1, c.ni.OutImage.AOArea.Top = 2, c.ni.OutImage.AOArea.Right = 3,
    c.ni.OutImage.AOArea.Bottom = 4;
    testing::internal::CaptureStdout();
    c.Run();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_detected.size(), 1u);
    EXPECT_EQ(g_detected[0].mode, k.mode) << k.dx << "x" << k.dy;
    EXPECT_EQ(g_detected[0].left, 1);
    EXPECT_EQ(g_detected[0].top, 2);
    EXPECT_EQ(g_detected[0].right, 3);
    EXPECT_EQ(g_detected[0].bottom, 4);
  }
}

// Options 5 and 7 orient undeskewed boxes, or with option 7 and one document the whole page, by
// the quadrant of the answer.
TEST_F(Driver, OrientedBoxesAndPagesByQuadrant) {
  const std::vector<Doc> two = {{3, 22, 2, 12, 4, 3, 30, 20, 0.02, 0, 0}, {30, 44, 5, 25, 30, 10, 52, 38, 0.0, 0, 0}};
  struct Case {
    long code;
    int turn;
  };
  // 11520, 23040 and 34560 are 90, 180 and 270 degrees times 128. A failing detector isn't an
  // error for the driver: the image stays unturned and the result is still 0.
  const Case cases[] = {{11520, 0}, {23040, 2}, {34560, 1}, {0, -1}, {-1, -1}, {LONG_MIN, -1}};
  for (int option : {5, 7})
    for (const Case& k : cases)
      for (int ndocs : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "option " << option << " code " << k.code << " docs " << ndocs);
        g_docs = ndocs == 2 ? two : std::vector<Doc>{two[0]};
        SlotScript script({k.code, k.code});
        Call c;
        c.option = option;
        c.ni.OutImage.AOMode = 4;
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.Run(), 0);
        testing::internal::GetCapturedStdout();
        const bool page = option == 7 && ndocs == 1;
        ASSERT_EQ(static_cast<int>(g_detected.size()), ndocs);
        for (int i = 0; i < ndocs; ++i) {
          EXPECT_EQ(g_detected[i].type, 0);
          // The requested mode arrives unchanged although a 20 x 11 box is well below the
          // small-document limit: mode 6 is chosen for the deskewed crops only.
          EXPECT_EQ(g_detected[i].mode, 4);
          const Doc& d = g_docs[i];
          // The boxes are 20 x 11 and 15 x 21; the page is 60 x 40.
          const int w = page ? 60 : d.max_x - d.min_x + 1, h = page ? 40 : d.max_y - d.min_y + 1;
          std::vector<uint8_t> box(static_cast<size_t>(w) * h);
          for (int y = 0; y < h; ++y)
            std::memcpy(&box[static_cast<size_t>(y) * w],
                        c.page.data() + (static_cast<size_t>(y) + (page ? 0 : d.min_y)) * 60 + (page ? 0 : d.min_x), w);
          const std::vector<uint8_t> got(c.images[i], c.images[i] + box.size());
          EXPECT_EQ(got, k.turn < 0 ? box : Turned(box.data(), w, h, 1, k.turn));
        }
      }
}

// Option 6 with one document is option 3 followed by the detector and the turn, so the size the
// detector sees must be that of the deskewed page.
TEST_F(Driver, OrientedDeskewedPage) {
  for (double angle : {0.0, 0.04}) {
    SCOPED_TRACE(angle);
    g_docs = {{0, 0, 0, 0, 5, 3, 35, 23, angle, 0, 0}};
    Call plain;
    plain.option = 3;
    testing::internal::CaptureStdout();
    ASSERT_EQ(plain.Run(), 0);
    SlotScript script({11520});
    Call c;
    c.option = 6;
    ASSERT_EQ(c.Run(), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_detected.size(), 1u); /* at angle 0 the copy is oriented as well */
    const int w = static_cast<int>(plain.widths[0]), h = static_cast<int>(plain.heights[0]);
    EXPECT_EQ(g_detected[0].w, w);
    EXPECT_EQ(g_detected[0].h, h);
    EXPECT_EQ(c.widths[0], static_cast<uint64_t>(h));
    const std::vector<uint8_t> got(c.images[0], c.images[0] + static_cast<size_t>(w) * h);
    EXPECT_EQ(got, Turned(plain.images[0], w, h, 1, 0));
  }
}

// With an empty slot the orienting options must still succeed and give what their plain
// counterparts give.
TEST_F(Driver, NoOrientationEngineGivesUnturnedImages) {
  const std::vector<Doc> two = {{3, 22, 2, 12, 4, 3, 30, 20, 0.0, 0, 0}, {30, 44, 5, 25, 30, 10, 52, 38, 0.0, 0, 0}};
  for (int option : {4, 5, 6, 7})
    for (int ndocs : {1, 2}) {
      g_docs = ndocs == 2 ? two : std::vector<Doc>{two[0]};
      SlotScript script({}, false);
      Call ref;
      // Option 4 compares with 0, and so does 6 unless there is just one document, when it
      // compares with 3. Options 5 and 7 compare with the crops of option 2.
      ref.option = option == 4 || option == 6 ? (ndocs == 1 && option == 6 ? 3 : 0) : 2;
      testing::internal::CaptureStdout();
      ASSERT_EQ(ref.Run(), 0);
      Call c;
      c.option = option;
      EXPECT_EQ(c.Run(), 0);
      testing::internal::GetCapturedStdout();
      // For a single document option 7 skips the box, so option 2 is no reference and the page
      // itself is compared.
      if (option == 7 && ndocs == 1) {
        /* the unchanged input */
        ASSERT_EQ(c.count, 1);
        ASSERT_EQ(c.widths[0], 60u);
        EXPECT_EQ(0, std::memcmp(c.images[0], c.page.data(), 60 * 40));
        continue;
      }
      ASSERT_EQ(c.count, ref.count) << option;
      for (int i = 0; i < c.count; ++i) {
        ASSERT_EQ(c.widths[i], ref.widths[i]) << option << " " << i;
        ASSERT_EQ(c.heights[i], ref.heights[i]);
        EXPECT_EQ(0, std::memcmp(c.images[i], ref.images[i], c.widths[i] * c.heights[i]));
      }
    }
}

TEST_F(Driver, OrientingOptionsReleaseEverythingOnEveryRefusedAllocation) {
  const std::vector<Doc> docs = {{2, 21, 2, 11, 5, 3, 35, 23, 0.05, 1, 1}, {30, 41, 5, 14, 30, 10, 52, 38, -0.1, 2, 2}};
  for (int option : {4, 5, 6, 7})
    for (int ndocs : {1, 2}) {
      g_docs = ndocs == 2 ? docs : std::vector<Doc>{docs[0]};
      // Eight quarter-turn answers are more than the two documents need, so every image is turned
      // and the allocations of the turn are reached.
      SlotScript script(std::vector<long>(8, 11520));
      int total;
      {
        Call c;
        c.option = option;
        c.ni.OutImage.AutoCrop = 0x04, c.ni.OutImage.ImageWidth = 25, c.ni.OutImage.ImageHeight = 9;
        BgFailAllocation(0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.Run(), 0);
        testing::internal::GetCapturedStdout();
        total = BgFailAllocation(0);
      }
      for (int n = 1; n <= total; ++n) {
        // Rewinds the script for each run. Otherwise the answers would run out after a few rounds,
        // the images would stay unturned and the refused allocation would no longer fall where the
        // counting run had it.
        g_next = 0;
        Call c;
        c.option = option;
        c.ni.OutImage.AutoCrop = 0x04, c.ni.OutImage.ImageWidth = 25, c.ni.OutImage.ImageHeight = 9;
        BgFailAllocation(n);
        testing::internal::CaptureStdout();
        const int rc = c.Run();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 2) << option << " docs " << ndocs << " n=" << n;
        EXPECT_TRUE(c.AllNull()) << option << " n=" << n;
        EXPECT_EQ(BgLiveAllocations(), 0) << option << " n=" << n;
      }
    }
  BgFailAllocation(0);
}

}  // namespace
