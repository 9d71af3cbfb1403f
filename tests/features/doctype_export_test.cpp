/*
 * doctype_export_test.cpp - the DocumentType export
 *
 *   Codes      null record, black-and-white page, null page, margins that
 *              cover the page (no classification), card size
 *   Mapping    text, photo, mixed and no class into the status; a failing
 *              colour detection's codes passed on
 *   Region     the edge margins and the window offsets reach the classifier
 *   Variant    the customer model decides from the border
 *   Low dpi    pages of 1, 2 and 3 dpi through the real colour detection
 *              answer (in a child that is stopped if it never does)
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "features/dtdocumenttype.h"
#include "frame/lifecycle.h"
#include "orvane.h"
#include "support/jpeg_pages.h"

namespace {

struct Seen {
  int calls = 0;
  const char* src = nullptr;
  long w = 0, h = 0, bpl = 0, bits = 0, seq = -1;
  std::vector<BGPColorInfo> colours;
  long result = 0, status = 0;
} gSeen;

long Fake(long* plCount, long maxCount, BGPColorInfo* pColor, const char* pSrc, long bits, long seq, long w, long h,
          long bpl, long, long, long, long, long, long, long, unsigned char, unsigned char, long, long,
          unsigned char*, long, long* pStatus) {
  ++gSeen.calls;
  gSeen.src = pSrc;
  gSeen.w = w;
  gSeen.h = h;
  gSeen.bpl = bpl;
  gSeen.bits = bits;
  gSeen.seq = seq;
  *plCount = long(gSeen.colours.size());
  for (size_t i = 0; i < gSeen.colours.size() && long(i) < maxCount; ++i) pColor[i] = gSeen.colours[i];
  *pStatus = gSeen.status;
  return gSeen.result;
}

BGPColorInfo Colour(uint8_t v, long share, long ratio) {
  BGPColorInfo c{};
  c.RGB[0] = c.RGB[1] = c.RGB[2] = v;
  c.lRegionSizeRatio = share;
  c.lC1C2Ratio = ratio;
  return c;
}

void Describe(NIDATA& ni, int mode, int bits, int w, int h, int bpl, int res) {
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = uint8_t(mode);
  ni.InImage.BitsPerPixel = uint8_t(bits);
  ni.InImage.Pixel = uint32_t(w);
  ni.InImage.Line = uint32_t(h);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
}

class DocumentTypeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen();
    dtSetColorDetection(Fake);
    IsMarlisle = 0;
  }
  void TearDown() override {
    dtSetColorDetection(nullptr);
    IsMarlisle = 0;
  }
};

// Runs fn in a child process; true when the child exits by itself, with
// status 0, within the deadline (a child that hangs is killed).
template <class Fn>
bool AnswersWithin(int seconds, Fn fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  if (pid < 0) return false;
  int rc = 0;
  for (int waited = 0; waited < seconds * 20; ++waited) {
    if (waitpid(pid, &rc, WNOHANG) == pid) return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &rc, 0);
  return false;
}

// A 14 x 16 gray page at 1 dpi is 14 x 16 inches: the detection resolution
// grows by a quarter, which at 1 dpi rounds back to 1. Every low resolution
// answers with a class or a refusal, never a hang.
TEST_F(DocumentTypeExport, LowResolutionsAnswer) {
  dtSetColorDetection(nullptr);
  std::mt19937 rng(77);
  std::vector<char> page(14 * 16);
  for (size_t i = 0; i < page.size(); ++i) page[i] = char(i % 14 < 7 ? 40 + rng() % 20 : 220 + rng() % 30);
  for (int res : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << res << " dpi");
    EXPECT_TRUE(AnswersWithin(20, [&] {
      NIDATA ni;
      Describe(ni, 2, 8, 14, 16, 14, res);
      long st = 1;
      const long msg = DocumentType(page.data(), nullptr, &ni, nullptr, &st);
      // a class, or the colour detection's refusal of a scale it cannot work at
      const bool classified = msg == 0 && st <= -1041 && st >= -1043;
      if (!classified && msg != -4002) return false;
      // the resolution told to the detection makes the page less than 8.6 inches
      long x = res, y = res;
      dtDetectionResolution(14, 16, &x, &y);
      return 14.0 / double(x) < 8.6 || 16.0 / double(y) < 8.6;
    }));
  }
}

TEST_F(DocumentTypeExport, Codes) {
  std::vector<char> page(1000 * 1000 * 3, char(250));
  NIDATA ni;
  long st = 1;
  EXPECT_EQ(DocumentType(page.data(), nullptr, nullptr, nullptr, &st), -4003);
  EXPECT_EQ(st, -1013);
  Describe(ni, 1, 1, 1000, 1000, 125, 100);
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), -4003);
  EXPECT_EQ(st, -1006);
  Describe(ni, 2, 8, 1000, 1000, 1000, 100);
  EXPECT_EQ(DocumentType(nullptr, nullptr, &ni, nullptr, &st), -4007);
  EXPECT_EQ(st, -1018);
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, nullptr), 0);  // no status: still answers
  // margins covering the page: 0 / 0 without classifying
  gSeen = Seen();
  gSeen.colours = {Colour(20, 40, 100)};
  Describe(ni, 2, 8, 1000, 1000, 1000, 100);
  ni.OutImage.Edge.Left = 600;
  ni.OutImage.Edge.Right = 400;
  st = 1;
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  ni.OutImage.Edge.Left = 0;
  ni.OutImage.Edge.Right = 0;
  ni.OutImage.Edge.Top = 1000;
  st = 1;
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(gSeen.calls, 0);
  // a card: 3.5 x 3 inches at 100 dpi
  Describe(ni, 4, 24, 350, 300, 1050, 100);
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, -1043);
  EXPECT_EQ(gSeen.calls, 0);
}

TEST_F(DocumentTypeExport, MappingAndFailures) {
  std::vector<char> page(1000 * 1000, char(250));
  struct Case {
    std::vector<BGPColorInfo> colours;
    long result, status;  // of the detection
    long msg, expectStatus;
  };
  const std::vector<Case> cases = {
      {{Colour(20, 20, 100), Colour(20, 20, 100), Colour(20, 20, 100), Colour(20, 20, 100)}, 0, 0, 0, -1041},
      {{}, 0, 0, 0, -1042},
      {{Colour(20, 35, 100), Colour(20, 35, 100), Colour(250, 30, 100)}, 0, 0, 0, -1043},
      {{Colour(250, 90, 100), Colour(20, 5, 100)}, 0, 0, 0, 0},
      {{Colour(250, 90, 100), Colour(20, 5, 100)}, 0, 5, 0, 5},
      {{Colour(250, 90, 100)}, -4001, -1012, -4001, -1012},
  };
  for (const Case& c : cases) {
    gSeen = Seen();
    gSeen.colours = c.colours;
    gSeen.result = c.result;
    gSeen.status = c.status;
    NIDATA ni;
    Describe(ni, 2, 8, 1000, 1000, 1000, 100);
    long st = 1;
    EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), c.msg);
    EXPECT_EQ(st, c.expectStatus);
  }
}

TEST_F(DocumentTypeExport, RegionInsideMarginsAndWindow) {
  const int W = 1200, H = 1100, bpl = 4 * W + 16;
  std::vector<char> page(size_t(bpl) * H, char(250));
  for (int mode : {8, 16}) {
    gSeen = Seen();
    gSeen.colours = {Colour(250, 90, 100)};
    NIDATA ni;
    Describe(ni, mode, 32, 900, 1000, bpl, 100);
    ni.InImage.x = 20;
    ni.InImage.y = 30;
    ni.OutImage.Edge.Left = 10;
    ni.OutImage.Edge.Right = 5;
    ni.OutImage.Edge.Top = 7;
    ni.OutImage.Edge.Bottom = 3;
    long st = 1;
    EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.src, page.data() + size_t(37) * bpl + 30 * 4);
    EXPECT_EQ(gSeen.w, 885);
    EXPECT_EQ(gSeen.h, 990);
    EXPECT_EQ(gSeen.bpl, bpl);
    EXPECT_EQ(gSeen.bits, 32);
    EXPECT_EQ(gSeen.seq, mode == 8 ? 2 : 5);
  }
  // a record's bytes per line below the packed row: the packed row is the distance
  gSeen = Seen();
  NIDATA ni;
  Describe(ni, 4, 24, 1000, 1000, 0, 100);
  long st = 1;
  std::vector<char> rgb(3000 * 1000, char(250));
  EXPECT_EQ(DocumentType(rgb.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(gSeen.bpl, 3000);
  EXPECT_EQ(gSeen.seq, 1);
}

TEST_F(DocumentTypeExport, CustomerModelDecidesFromTheBorder) {
  IsMarlisle = 1;
  const int W = 600, H = 800;
  std::vector<char> page(size_t(W) * H, char(245));
  NIDATA ni;
  Describe(ni, 2, 8, W, H, W, 100);
  long st = 1;
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  std::fill(page.begin(), page.end(), char(30));
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, -1042);
  EXPECT_EQ(gSeen.calls, 0);  // the colour detection is not the variant's
  // a white margin left out: the dark inside decides
  std::fill(page.begin(), page.end(), char(245));
  for (int y = 100; y < 700; ++y)
    for (int x = 100; x < 500; ++x) page[size_t(y) * W + x] = char(30);
  ni.OutImage.Edge.Left = ni.OutImage.Edge.Right = ni.OutImage.Edge.Top = ni.OutImage.Edge.Bottom = 100;
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, -1042);
}

}  // namespace

/* ---- generated pages through the real colour detection ---- */

namespace {

/* A page as a scanner delivers it: paper with sensor noise, the content,
 * the lens's softness (a 3 x 3 smoothing) and a JPEG round trip. */
struct ScanPage {
  int w, h, res;
  std::vector<uint8_t> px;  // RGB
  ScanPage(double wIn, double hIn, int dpi) : w(int(wIn * dpi)), h(int(hIn * dpi)), res(dpi), px(size_t(w) * h * 3) {
    for (size_t i = 0; i < px.size(); i += 3) px[i] = 244, px[i + 1] = 243, px[i + 2] = 238;
  }
  uint8_t* At(int x, int y) { return &px[(size_t(y) * w + x) * 3]; }
  void Set(int x, int y, int r, int g, int b) {
    uint8_t* q = At(x, y);
    q[0] = uint8_t(std::clamp(r, 0, 255)), q[1] = uint8_t(std::clamp(g, 0, 255)), q[2] = uint8_t(std::clamp(b, 0, 255));
  }
  /* Lines of words, glyphs of strokes in near-black ink. */
  void Text(int x0, int y0, int x1, int y1, std::mt19937& rng) {
    const int glyph = res / 10, line = res / 4, stroke = std::max(2, res / 70);
    std::uniform_int_distribution<int> word(2, 8), bits(0, 15);
    for (int by = y0; by + glyph < y1; by += line)
      for (int x = x0;;) {
        const int n = word(rng);
        if (x + n * glyph > x1) break;
        for (int i = 0; i < n; ++i, x += glyph) {
          const int m = bits(rng) | 1;
          for (int y = by; y < by + glyph; ++y)
            for (int xx = x; xx < x + glyph - stroke; ++xx) {
              const int dx = xx - x, dy = y - by;
              if (((m & 1) && dx < stroke) || ((m & 2) && dy < stroke) || ((m & 4) && dy >= glyph - stroke) ||
                  ((m & 8) && dx >= glyph - 2 * stroke) || ((m & 16) && std::abs(dy - glyph / 2) < stroke / 2 + 1))
                Set(xx, y, 28, 27, 32);
            }
        }
        x += glyph;
      }
  }
  /* A picture of a few distinct areas: sky, meadow, a red roof, a yellow
   * sun, a dark tree, with shading. */
  void Photo(int x0, int y0, int x1, int y1) {
    const int W = x1 - x0, H = y1 - y0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double u = double(x - x0) / W, v = double(y - y0) / H;
        int r, g, b;
        if (v < 0.45) r = 90 + int(60 * v), g = 140 + int(60 * v), b = 215;           // sky
        else r = 70 + int(30 * u), g = 150 - int(40 * v), b = 50;                       // meadow
        if (u > 0.15 && u < 0.45 && v > 0.30 && v < 0.45) r = 190, g = 45, b = 40;      // roof
        if (u > 0.18 && u < 0.42 && v >= 0.45 && v < 0.70) r = 225, g = 215, b = 190;   // wall
        if ((u - 0.8) * (u - 0.8) + (v - 0.15) * (v - 0.15) < 0.006) r = 250, g = 215, b = 40;  // sun
        if ((u - 0.65) * (u - 0.65) + (v - 0.4) * (v - 0.4) < 0.012) r = 30, g = 80, b = 35;    // tree
        if (u > 0.5 && v > 0.8) r = 120, g = 115, b = 110;                              // road
        Set(x, y, r, g, b);
      }
  }
  void Scan(uint32_t seed, int quality) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 3);
    std::vector<uint8_t> soft(px.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          int s = 0, n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
              const int k = (dx ? 1 : 2) * (dy ? 1 : 2);
              s += k * px[(size_t(yy) * w + xx) * 3 + c];
              n += k;
            }
          soft[(size_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(int(s / double(n) + noise(rng) + 0.5), 0, 255));
        }
    jpegpages::Page p;
    p.width = w, p.height = h, p.channels = 3, p.px = soft;
    px = jpegpages::RefDecode(jpegpages::RefEncode(p, quality, 2, 2, 0)).px;
  }
};

BGPColorInfo gRecords[16];
long gRecordCount = 0;
long Recording(long* plCount, long maxCount, BGPColorInfo* pColor, const char* pSrc, long bits, long seq, long w,
               long h, long bpl, long x, long y, long cc, long dr, long mode, long fg, long perf, unsigned char thr,
               unsigned char sens, long range, long ero, unsigned char* roi, long roiBpl, long* pStatus) {
  const long r = bgpColorDetection(plCount, maxCount, pColor, pSrc, bits, seq, w, h, bpl, x, y, cc, dr, mode, fg,
                                   perf, thr, sens, range, ero, roi, roiBpl, pStatus);
  gRecordCount = std::min(*plCount, maxCount);
  std::copy(pColor, pColor + std::max(gRecordCount, 0L), gRecords);
  return r;
}

/* The colour detection looks at the page on a 50 dpi grid, smoothed (3 x 3,
 * 80 %): a stroke of text is a dark sample here and there and comes out as
 * mid gray, so the records of a page of plain text hold no dark colour and
 * its tallies leave it without a class (the text class needs dark colours
 * over more than 59 % of the page). Black that covers an area comes through
 * as it is, with its share: a page printed black all over is mixed (black
 * over 59 % with fewer than four dark colours). A picture's colours
 * outnumber everything else on a page, alone or beside text: photo. */
TEST(DocumentTypePages, ClassesOfScannedPages) {
  enum Kind { kText, kPhoto, kTextPhoto, kBlack };
  const struct {
    Kind kind;
    const char* name;
    long status;
  } cases[] = {{kText, "text", 0}, {kPhoto, "photo", -1042}, {kTextPhoto, "text+photo", -1042},
               {kBlack, "black", -1043}};
  for (const auto& c : cases) {
    ScanPage pg(5, 7, 100);
    std::mt19937 rng(5);
    const int m = pg.res / 2;
    if (c.kind == kText || c.kind == kTextPhoto) pg.Text(m, m, pg.w - m, pg.h - m, rng);
    if (c.kind == kPhoto) pg.Photo(0, 0, pg.w, pg.h);
    if (c.kind == kTextPhoto) pg.Photo(m, pg.h / 4, pg.w - m, pg.h * 3 / 4);
    if (c.kind == kBlack)
      for (int y = m; y < pg.h - m; ++y)
        for (int x = m; x < pg.w - m; ++x) pg.Set(x, y, 22, 22, 25);
    pg.Scan(7, 80);
    NIDATA ni;
    Describe(ni, 4, 24, pg.w, pg.h, pg.w * 3, pg.res);
    dtSetColorDetection(Recording);
    long st = 1;
    gRecordCount = 0;
    EXPECT_EQ(DocumentType(reinterpret_cast<char*>(pg.px.data()), nullptr, &ni, nullptr, &st), 0) << c.name;
    dtSetColorDetection(nullptr);
    EXPECT_EQ(st, c.status) << c.name;
    ASSERT_GT(gRecordCount, 0) << c.name;
    long darkest = 255, gray = 0, blackShare = 0;
    for (long i = 0; i < gRecordCount; ++i) {
      const BGPColorInfo& r = gRecords[i];
      const long Y = (306 * r.RGB[0] + 601 * r.RGB[1] + 117 * r.RGB[2]) >> 10;
      darkest = std::min(darkest, Y);
      gray += Y > 95 && Y <= 191 && r.lC1C2Ratio >= 89 && r.lC1C2Ratio <= 111;
      if (Y <= 63 && r.lC1C2Ratio >= 89 && r.lC1C2Ratio <= 111) blackShare += long(r.lRegionSizeRatio);
    }
    if (c.kind == kText) {
      EXPECT_GT(darkest, 95);  // the ink is there, as gray
      EXPECT_GE(gray, 2);
    }
    if (c.kind == kBlack) EXPECT_GE(blackShare, 60);
  }
}

}  // namespace
