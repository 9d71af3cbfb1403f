// The background switch on a feeder page whose document has a cut corner:
// with the backing's luminance in use and a dark backing, the backing that
// shows through the cut is painted with the fill colour; otherwise the
// document rectangle is kept as it was scanned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"

namespace {

struct Owned {
  char* p = nullptr;
  ~Owned() {
    if (p) FreeMemory(p);
  }
};

/* An "Orvane.ini" of its own for this process. */
void UseIni(const std::string& keys) {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/ov_switchbgXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  std::ofstream(dir + "/Orvane.ini") << "[Orvane]\n" << keys;
  SetOrvaneINIPath(dir.c_str());
}

struct CutPage {
  FeederPage page;
  double cutIn;
};

/* A gray feeder scan of a 3 x 3.6 inch document, unturned, whose top-left
 * corner is cut off along a 45-degree line `cut` inches from the corner. */
CutPage MakeCutPage(int dpi, int backing, double cut, int channels, double angle, int corner, double docW,
                    double docH, double margin) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = docW + 1.0;
  spec.scanHIn = docH + 1.4;
  spec.docWIn = docW;
  spec.docHIn = docH;
  spec.backing = backing;
  spec.channels = channels;
  spec.angleDeg = angle;
  spec.contentMarginIn = margin;
  spec.seed = 7;
  CutPage c{MakeFeederPage(spec), cut};
  srand(5);
  for (int y = 0; y < c.page.h; ++y)
    for (int x = 0; x < c.page.w; ++x) {
      double u = 0, v = 0;
      c.page.ToDocument(x + 0.5, y + 0.5, &u, &v);
      const double du = (corner & 1) ? docW - u : u, dv = (corner & 2) ? docH - v : v;
      if (du > -0.05 && dv > -0.05 && du + dv < cut) {
        const int b = backing + (rand() % 5) - 2;
        c.page.Put(x, y, b, b, b);
      }
    }
  return c;
}

NIDATA Record(const FeederPage& p, int backing) {
  const int bits = p.channels * 8;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.channels);
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.bpl);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpiX);
  ni.InImage.CurPages = 1;
  ni.InImage.BackgroundColor = static_cast<uint8_t>(backing);
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  ni.OutImage.AutoCrop = 0x01;
  ni.OutImage.Rotate = 1;
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

/* Mean of the output (first byte of each pixel) over the triangle well
 * inside the cut, and over a patch of plain paper beside it. */
void Means(const uint8_t* out, int w, int h, int c, int dpi, double cut, int corner, double* inCut, double* paper) {
  long sum = 0, n = 0, sumP = 0, nP = 0;
  const double d = cut * dpi;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = (corner & 1) ? w - 1 - x : x, dy = (corner & 2) ? h - 1 - y : y;
      const uint8_t px = out[(static_cast<size_t>(y) * w + x) * c];
      if (dx + dy < d * 0.6 && dx > 2 && dy > 2) sum += px, ++n;
      if (dx > d * 1.3 && dx < d * 1.3 + 0.2 * dpi && dy > 0.05 * dpi && dy < 0.25 * dpi) sumP += px, ++nP;
    }
  *inCut = n ? double(sum) / n : -1;
  *paper = nP ? double(sumP) / nP : -1;
}

struct SwitchCase {
  int dpi;
  int backing;
  int channels;
  double angle;
  int corner; /* 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right */
  bool filled;
  int given = -1; /* InImage.BackgroundColor; -1: the backing level */
  double cut = 0.5;
  double docW = 3.0, docH = 3.6, margin = 0.6;
};

}  // namespace

class SwitchBackgroundCorner : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchBackgroundCorner, CutCornerTakesTheFillColour) {
  const SwitchCase k = GetParam();
  UseIni("UseBackgroundLum=1\n");
  InitializeLib("switchbg");
  CutPage c = MakeCutPage(k.dpi, k.backing, k.cut, k.channels, k.angle, k.corner, k.docW, k.docH, k.margin);
  NIDATA ni = Record(c.page, k.given < 0 ? k.backing : k.given);
  Owned des;
  long status = 9;
  ASSERT_EQ(SwitchBackground(reinterpret_cast<char*>(c.page.px.data()), &des.p, &ni, nullptr, &status), 0);
  ASSERT_NE(des.p, nullptr);
  const int w = static_cast<int>(ni.OutImage.ImageWidth), h = static_cast<int>(ni.OutImage.ImageHeight);
  const double tol = 0.03 * k.dpi + 2;
  EXPECT_NEAR(w, (k.docW - 0.04) * k.dpi, tol);
  EXPECT_NEAR(h, (k.docH - 0.04) * k.dpi, tol);
  double inCut = 0, paper = 0;
  Means(reinterpret_cast<const uint8_t*>(des.p), w, h, k.channels, k.dpi, c.cutIn, k.corner, &inCut, &paper);
  EXPECT_GT(paper, 200) << "plain paper beside the cut";
  if (k.filled)
    EXPECT_GT(inCut, 235) << "the backing in the cut takes the fill colour";
  else
    EXPECT_LT(inCut, k.backing + 40) << "the backing in the cut stays as scanned";
  TerminateLib();
}

/* Gray and colour, turned and straight, each corner, backing given or
 * measured (128), a card and a letter page; a gray backing is no dark one. */
INSTANTIATE_TEST_SUITE_P(Pages, SwitchBackgroundCorner,
                         ::testing::Values(SwitchCase{200, 20, 1, 0.0, 0, true}, SwitchCase{300, 60, 1, 0.0, 1, true},
                                           SwitchCase{200, 20, 3, 2.0, 2, true}, SwitchCase{200, 40, 3, -1.5, 3, true},
                                           SwitchCase{200, 20, 3, 2.0, 1, true, 128},
                                           SwitchCase{300, 20, 3, 0.0, 2, true, 128, 0.25},
                                           SwitchCase{300, 20, 1, 1.0, 3, true, 128, 0.2, 3.37, 2.13, 0.2},
                                           SwitchCase{200, 20, 1, 1.0, 3, true, -1, 0.5, 8.0, 10.5, 0.6},
                                           SwitchCase{200, 110, 1, 0.0, 0, false}));

TEST(SwitchBackgroundCorner, PlainCropKeepsTheCutAsScanned) {
  // The same page through DeskewCrop: without the switch the cut stays backing.
  UseIni("UseBackgroundLum=1\n");
  InitializeLib("switchbg");
  CutPage c = MakeCutPage(200, 20, 0.5, 1, 0.0, 0, 3.0, 3.6, 0.6);
  NIDATA ni = Record(c.page, 20);
  Owned des;
  long status = 9;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(c.page.px.data()), &des.p, &ni, nullptr, &status), 0);
  ASSERT_NE(des.p, nullptr);
  double inCut = 0, paper = 0;
  Means(reinterpret_cast<const uint8_t*>(des.p), static_cast<int>(ni.OutImage.ImageWidth),
        static_cast<int>(ni.OutImage.ImageHeight), 1, 200, 0.5, 0, &inCut, &paper);
  EXPECT_GT(paper, 200);
  EXPECT_LT(inCut, 60);
  TerminateLib();
}
