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
#include "support/normal_draws.h"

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
  for (int waited = 0; waited < seconds * 500; ++waited) {
    if (waitpid(pid, &rc, WNOHANG) == pid) return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    usleep(2000);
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
      /* blank paper: no class, the detection's status stays */
      {{Colour(250, 90, 100)}, 0, 0, 0, 0},
      {{Colour(250, 90, 100)}, 0, 5, 0, 5},
      /* paper with gray ink on it: text; with a picture beside it: mixed */
      {{Colour(250, 90, 100), Colour(140, 5, 100)}, 0, 0, 0, -1041},
      {{Colour(250, 70, 100), Colour(140, 5, 100), Colour(120, 20, 100)}, 0, 0, 0, -1043},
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
    // the noise of a fresh engine: the pages of one resolution share it
    const double* noise = NormalDrawsFromSeed(seed, 0, 3, px.size());
    std::vector<uint8_t> soft(px.size());
    // 3 x 3 softness (weights 1 2 1 / 2 4 2 / 1 2 1, edges repeated), then noise
    const int n = 16;
    for (int y = 0; y < h; ++y) {
      const uint8_t* up = &px[size_t(std::max(y - 1, 0)) * w * 3];
      const uint8_t* mid = &px[size_t(y) * w * 3];
      const uint8_t* down = &px[size_t(std::min(y + 1, h - 1)) * w * 3];
      for (int x = 0; x < w; ++x) {
        const size_t l = size_t(std::max(x - 1, 0)) * 3, m = size_t(x) * 3, r = size_t(std::min(x + 1, w - 1)) * 3;
        for (int c = 0; c < 3; ++c) {
          const int s = up[l + c] + 2 * up[m + c] + up[r + c] + 2 * (mid[l + c] + 2 * mid[m + c] + mid[r + c]) +
                        down[l + c] + 2 * down[m + c] + down[r + c];
          const size_t i = (size_t(y) * w + x) * 3 + c;
          soft[i] = uint8_t(std::clamp(int(s / double(n) + noise[i] + 0.5), 0, 255));
        }
      }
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

/* Pages as a scanner delivers them (noise, lens softness, JPEG), in colour
 * and in gray, at two resolutions, through the real colour detection. The
 * detection looks at the page on a 50 dpi grid smoothed 3 x 3: a stroke of
 * text comes out light or mid gray, and the page's paper takes most of it.
 * Text on white or tinted paper is text, a picture over the whole page a
 * photo, text beside a picture mixed; a page printed black all over is
 * mixed by the decision's own black rule (black over 59 %). */
TEST(DocumentTypePages, ClassesOfScannedPages) {
  enum Kind { kText, kTinted, kPhoto, kTextPhoto, kBlack };
  const struct {
    Kind kind;
    const char* name;
    long status;
  } cases[] = {{kText, "text", -1041},
               {kTinted, "text on tinted paper", -1041},
               {kPhoto, "photo", -1042},
               {kTextPhoto, "text+photo", -1043},
               {kBlack, "black", -1043}};
  const struct {
    int res;
    bool gray;
  } forms[] = {{200, false}, {150, true}};
  for (const auto& f : forms)
    for (const auto& c : cases) {
      if (c.kind == kBlack && f.gray) continue;
      SCOPED_TRACE(testing::Message() << c.name << " at " << f.res << (f.gray ? " gray" : " colour"));
      ScanPage pg(5, 7, f.res);
      if (c.kind == kTinted)
        for (size_t i = 0; i < pg.px.size(); i += 3) pg.px[i] = 236, pg.px[i + 1] = 226, pg.px[i + 2] = 190;
      std::mt19937 rng(5 + f.res);
      const int m = pg.res / 2;
      if (c.kind == kText || c.kind == kTinted || c.kind == kTextPhoto) pg.Text(m, m, pg.w - m, pg.h - m, rng);
      if (c.kind == kPhoto) pg.Photo(0, 0, pg.w, pg.h);
      if (c.kind == kTextPhoto) pg.Photo(m, pg.h / 4, pg.w - m, pg.h * 3 / 5);
      if (c.kind == kBlack)
        for (int y = m; y < pg.h - m; ++y)
          for (int x = m; x < pg.w - m; ++x) pg.Set(x, y, 22, 22, 25);
      pg.Scan(7 + uint32_t(f.res), 75);
      std::vector<uint8_t> gray;
      char* src = reinterpret_cast<char*>(pg.px.data());
      NIDATA ni;
      if (f.gray) {
        gray.resize(size_t(pg.w) * pg.h);
        for (size_t i = 0; i < gray.size(); ++i)
          gray[i] = uint8_t((306 * pg.px[3 * i] + 601 * pg.px[3 * i + 1] + 117 * pg.px[3 * i + 2]) >> 10);
        src = reinterpret_cast<char*>(gray.data());
        Describe(ni, 2, 8, pg.w, pg.h, pg.w, pg.res);
      } else {
        Describe(ni, 4, 24, pg.w, pg.h, pg.w * 3, pg.res);
      }
      dtSetColorDetection(Recording);
      long st = 1;
      gRecordCount = 0;
      EXPECT_EQ(DocumentType(src, nullptr, &ni, nullptr, &st), 0);
      dtSetColorDetection(nullptr);
      EXPECT_EQ(st, c.status);
      ASSERT_GT(gRecordCount, 0);
      long darkest = 255, blackShare = 0;
      for (long i = 0; i < gRecordCount; ++i) {
        const BGPColorInfo& r = gRecords[i];
        const long Y = (306 * r.RGB[0] + 601 * r.RGB[1] + 117 * r.RGB[2]) >> 10;
        darkest = std::min(darkest, Y);
        if (Y <= 63 && r.lC1C2Ratio >= 89 && r.lC1C2Ratio <= 111) blackShare += long(r.lRegionSizeRatio);
      }
      /* the ink of plain text is there, as gray: the table alone finds no
       * class for it */
      if (c.kind == kText) EXPECT_GT(darkest, 95);
      if (c.kind == kBlack) EXPECT_GE(blackShare, 60);
    }
}

/* The reading of a page of paper on records given here: paper, content,
 * chromatic content and what no record holds at the bounds of their shares;
 * the decision's own classes kept. */
TEST(DocumentTypePages, PaperPageReading) {
  auto rec = [](uint8_t y, long share, long ratio) { return Colour(y, share, ratio); };
  const struct {
    const char* what;
    std::vector<BGPColorInfo> colours;
    long table, type;
  } cases[] = {
      {"paper and gray ink", {rec(240, 85, 100), rec(150, 6, 100), rec(110, 3, 100)}, 0, 1},
      {"paper at 40 %", {rec(240, 40, 100), rec(192, 50, 100), rec(150, 10, 100)}, 0, 1},
      {"paper at 40 %, half the page unplaced: mixed", {rec(240, 40, 100), rec(150, 10, 100)}, 0, 3},
      {"paper at 39 %: not a page of paper, a photo", {rec(240, 39, 100), rec(150, 10, 100)}, 0, 2},
      {"content at 19 %: text", {rec(240, 80, 100), rec(150, 19, 100)}, 0, 1},
      {"content at 20 %: a picture beside the text", {rec(240, 80, 100), rec(150, 20, 100)}, 0, 3},
      {"chromatic content at 4 %", {rec(240, 90, 100), rec(150, 6, 100), rec(120, 4, 60)}, 0, 1},
      {"chromatic content at 5 %", {rec(240, 89, 100), rec(150, 6, 100), rec(120, 5, 60)}, 0, 3},
      {"unplaced 19 %", {rec(240, 75, 100), rec(150, 6, 100)}, 0, 1},
      {"unplaced 20 %: a picture of no flat colour", {rec(240, 74, 100), rec(150, 6, 100)}, 0, 3},
      {"unplaced 20 % on paper without ink", {rec(240, 80, 100)}, 0, 3},
      {"a chromatic paper is paper", {rec(225, 90, 114), rec(150, 6, 100)}, 0, 1},
      {"the decision's photo on paper: mixed", {rec(240, 60, 100), rec(150, 30, 100)}, 2, 3},
      {"the decision's photo on paper with gray ink: text", {rec(240, 90, 100), rec(150, 8, 100)}, 2, 1},
      {"the decision's text stands", {rec(240, 60, 100), rec(20, 3, 100)}, 1, 1},
      {"the decision's mixed stands", {rec(240, 90, 100), rec(150, 3, 100)}, 3, 3},
      {"blank paper: no class", {rec(240, 90, 100), rec(200, 10, 100)}, 0, 0},
      {"no paper, content 50 % in two colours: photo", {rec(150, 30, 100), rec(100, 20, 100), rec(240, 39, 100)},
       0, 2},
      {"no paper, content 49 %", {rec(150, 29, 100), rec(100, 20, 100), rec(240, 39, 100)}, 0, 0},
      {"no paper, one colour: no class", {rec(128, 90, 100), rec(240, 10, 100)}, 0, 0},
      {"no paper, unplaced 50 %: photo", {rec(128, 50, 100)}, 0, 2},
      {"no paper, unplaced 49 %", {rec(128, 51, 100)}, 0, 0},
      {"no paper, the decision's mixed stands", {rec(20, 90, 100)}, 3, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dtReadPaperPage(c.colours.data(), long(c.colours.size()), c.table), c.type) << c.what;
  long content = -1, chromatic = -1, unplaced = -1;
  const std::vector<BGPColorInfo> page = {rec(240, 70, 100), rec(150, 8, 100), rec(120, 6, 60), rec(200, 9, 130)};
  dtReadPaperPage(page.data(), long(page.size()), 0, &content, &chromatic, &unplaced);
  EXPECT_EQ(content, 14);
  EXPECT_EQ(chromatic, 6);
  EXPECT_EQ(unplaced, 7);
}

}  // namespace
