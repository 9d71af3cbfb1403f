/*
 * doctype_export_test.cpp - the DocumentType export
 *
 *   Codes      null record, black-and-white page, null page, margins that
 *              cover the page (no classification), card size
 *   Mapping    text, photo, mixed and no class into the status; a failing
 *              colour detection's codes passed on
 *   Region     the edge margins and the window offsets reach the classifier
 *   Variant    the customer model decides from the border
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features/dtdocumenttype.h"
#include "frame/lifecycle.h"
#include "orvane.h"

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
