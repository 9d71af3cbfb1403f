// Deskewed output image: identity, a NumPy reference of the walk, OpenCV's
// warpAffine on blurred pages, turns, strips, in-place output, pad, mask,
// IR, shading, repaint, the checks and the mended faults.
#include <gtest/gtest.h>
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "readdata_call.h"
#include "support/feeder_page.h"
#include "support/run_paths.h"

using readdata::Img;
using readdata::OutCall;

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/cdc_readdata_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const uint8_t* p, size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(p), std::streamsize(n));
}
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

Img FromPage(const FeederPage& pg) {
  Img im(pg.w, pg.h, pg.channels);
  for (int y = 0; y < pg.h; ++y) memcpy(im.Row(y), pg.Row(y), size_t(pg.w) * pg.channels);
  return im;
}

FeederPage Page(int dpi, double angle, int channels, int seq, int blur = 1, int backing = 20) {
  FeederPageSpec s;
  s.dpi = dpi;
  s.scanWIn = 1.6;
  s.scanHIn = 1.9;
  s.docWIn = 1.1;
  s.docHIn = 1.4;
  s.angleDeg = angle;
  s.channels = channels;
  s.seq = seq;
  s.blurPasses = blur;
  s.backing = backing;
  s.contentMarginIn = 0.1;
  return MakeFeederPage(s);
}

// The channels of the engine's output as R, G, B planes (gray: one byte).
std::vector<uint8_t> AsRGB(OutCall& c) {
  std::vector<uint8_t> v;
  int pos[4] = {0, 1, 2, 3};
  if (c.dstCh != 1) cdcGetRGBChannelSequence(c.dstCh, c.dstSeq, pos);
  for (int y = 0; y < c.out.OutHeight; ++y)
    for (int x = 0; x < c.out.OutWidth; ++x) {
      const uint8_t* p = c.Out(x, y);
      if (c.dstCh == 1) {
        v.push_back(p[0]);
      } else {
        v.push_back(p[pos[0]]);
        v.push_back(p[pos[1]]);
        v.push_back(p[pos[2]]);
      }
    }
  return v;
}

int Qs(double a) { return (int)(sin(-a * 0.01745329) * 2048); }
int Qc(double a) { return (int)(cos(a * 0.01745329) * 2048); }

// A window around the deskewed document of a generated page, a little larger
// so that pad pixels appear too.
void DocumentWindow(OutCall& c, const FeederPage& pg, int orientation, int grow = 6) {
  const double a = -pg.angleDeg;  // the engine turns the other way round
  const double r = a * 0.01745329, sn = sin(-r), cs = cos(r);
  const double x = pg.corners[0][0], y = pg.corners[0][1];
  const int xb = (int)(cs * x + sn * y) - grow, yb = (int)(cs * y - sn * x) - grow;
  const int w = (int)(pg.docWIn * pg.dpiX) + 2 * grow, h = (int)(pg.docHIn * pg.dpiY) + 2 * grow;
  const bool upright = orientation == 0 || orientation == 180;
  c.Window(xb, yb, upright ? w : h, upright ? h : w, a, orientation);
}

TEST(OutputImage, AngleZeroWindowEqualsStrip) {
  const struct {
    int ch, seq, dstCh, dstSeq;
  } cases[] = {{1, 0, 1, 0}, {3, 0, 3, 0}, {3, 3, 3, 3}, {4, 2, 4, 2}, {4, 5, 4, 5}};
  for (const auto& k : cases) {
    Img src(37, 23, k.ch, 3);
    for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint8_t(i * 2654435761u >> 13);
    if (k.ch == 4) {  // the fourth byte of the output is 0
      int pos[4];
      cdcGetRGBChannelSequence(4, k.seq, pos);
      const int fourth = 6 - pos[0] - pos[1] - pos[2];
      for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) src.Row(y)[x * 4 + fourth] = 0;
    }
    OutCall c(200);
    c.dstCh = k.dstCh;
    c.dstSeq = k.dstSeq;
    c.Window(0, 0, src.w, src.h, 0.0);
    ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, k.ch, k.seq), 1);
    for (int y = 0; y < src.h; ++y)
      ASSERT_EQ(memcmp(c.Out(0, y), src.Row(y), size_t(src.w) * k.ch), 0) << k.ch << " " << k.seq << " row " << y;
    EXPECT_EQ(c.doPad, 0);
    EXPECT_EQ(c.irPad, 255);
    EXPECT_EQ(c.out.pbyOutMaskROI, nullptr);
  }
}

// Byte-equal to a NumPy reference of the walk on rotated text-like pages.
TEST(OutputImage, MatchesNumpyReference) {
  const struct {
    int dpi;
    double angle;
    int ch, seq, dstCh, dstSeq, orientation;
    bool mask;  // with an output mask the walk takes its general road
  } cases[] = {{150, -10.0, 1, 0, 1, 0, 0, false}, {200, 3.0, 3, 0, 3, 0, 0, false},
               {300, 7.5, 3, 3, 4, 2, 90, false},  {600, -1.3, 1, 0, 1, 0, 180, true},
               {200, 10.0, 4, 5, 3, 3, 270, true}, {300, -4.2, 4, 2, 4, 4, 0, false},
               {150, 2.0, 1, 0, 3, 3, 0, false},   {200, -6.0, 3, 0, 3, 0, 90, true}};
  // The engine runs every case first; one interpreter then renders every
  // reference.
  TempDir tmp;
  std::string jobs;
  std::vector<std::vector<uint8_t>> outputs;
  for (const auto& k : cases) {
    const FeederPage pg = Page(k.dpi, k.angle, k.ch, k.seq);
    Img src = FromPage(pg);
    OutCall c(k.dpi);
    c.dstCh = k.dstCh;
    c.dstSeq = k.dstSeq;
    c.info.doDetectDocCutCorners = k.mask;
    DocumentWindow(c, pg, k.orientation);
    ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, k.ch, k.seq), 1);
    ASSERT_EQ(c.out.pbyOutMaskROI != nullptr, k.mask);

    int sp[4] = {0, 0, 0, 0};
    if (k.ch != 1) cdcGetRGBChannelSequence(k.ch, k.seq, sp);
    const bool upright = k.orientation == 0 || k.orientation == 180;
    const int walkW = upright ? c.out.OutWidth : c.out.OutHeight;
    const int walkH = upright ? c.out.OutHeight : c.out.OutWidth;
    int pad[3];
    if (k.dstCh == 1) {
      const int g = (int)(0.299 * 250 + 0.587 * 10 + 0.114 * 130 + 0.5);
      pad[0] = pad[1] = pad[2] = g;
    } else {
      pad[0] = 250, pad[1] = 10, pad[2] = 130;
    }
    const std::string n = std::to_string(outputs.size());
    WriteFile(tmp.File("src" + n), src.px.data(), src.px.size());
    char job[1024];
    snprintf(job, sizeof job, "render %s %s %d %d %d 0 %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n",
             tmp.File("src" + n).c_str(), tmp.File("ref" + n).c_str(), src.h, src.w, src.bpl / src.w, sp[0], sp[1],
             sp[2], Qs(c.out.dOutAngleA), Qc(c.out.dOutAngleA), c.out.CropPosX_Beg, c.out.CropPosY_Beg, walkW,
             walkH, c.out.OutWidth, c.out.OutHeight, k.orientation, pad[0], pad[1], pad[2], k.dstCh == 1 ? 1 : 0);
    jobs += job;
    outputs.push_back(AsRGB(c));
    if (k.dstCh == 4) {
      int pos[4];
      cdcGetRGBChannelSequence(4, k.dstSeq, pos);
      const int fourth = 6 - pos[0] - pos[1] - pos[2];
      for (int y = 0; y < c.out.OutHeight; ++y)
        for (int x = 0; x < c.out.OutWidth; ++x) ASSERT_EQ(c.Out(x, y)[fourth], 0);
    }
  }
  WriteFile(tmp.File("jobs"), reinterpret_cast<const uint8_t*>(jobs.data()), jobs.size());
  const std::string cmd = std::string("/usr/bin/python3 ") + OvRunPath("READDATA_REF") + " batch " + tmp.File("jobs");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& k = cases[i];
    const std::vector<uint8_t> ref = ReadFile(tmp.File("ref" + std::to_string(i)));
    const std::vector<uint8_t>& got = outputs[i];
    ASSERT_EQ(ref.size(), got.size());
    size_t diff = 0;
    for (size_t j = 0; j < ref.size(); ++j) diff += ref[j] != got[j];
    EXPECT_EQ(diff, 0u) << k.dpi << " dpi, " << k.angle << " degrees, orientation " << k.orientation;
  }
}

// On pages blurred as a scanner blurs them, within 4 levels of warpAffine on
// 99.9 % of the pixels well inside the source (positions here are truncated
// to 1/128 pixel, OpenCV rounds to 1/32).
TEST(OutputImage, CloseToOpenCVWarpAffine) {
  const struct {
    int dpi;
    double angle;
    int seq;
  } cases[] = {{200, 3.0, 0}, {300, -7.0, 3}, {150, 10.0, 0}};
  // The engine runs every case first; one interpreter then compares them all.
  TempDir tmp;
  std::string jobs;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const auto& k = cases[i];
    const FeederPage pg = Page(k.dpi, k.angle, 3, k.seq, 2);
    Img src = FromPage(pg);
    OutCall c(k.dpi);
    c.dstCh = 3;
    DocumentWindow(c, pg, 0, 30);
    ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, 3, k.seq), 1);
    const std::vector<uint8_t> got = AsRGB(c);
    const std::string n = std::to_string(i);
    WriteFile(tmp.File("src" + n), src.px.data(), src.px.size());
    WriteFile(tmp.File("out" + n), got.data(), got.size());
    int sp[4];
    cdcGetRGBChannelSequence(3, k.seq, sp);
    char job[1024];
    snprintf(job, sizeof job, "cvcompare %s %s %d %d 3 %d %d %d %d %d %d %d %d %d\n", tmp.File("src" + n).c_str(),
             tmp.File("out" + n).c_str(), src.w, src.h, sp[0], sp[1], sp[2], Qs(c.out.dOutAngleA),
             Qc(c.out.dOutAngleA), c.out.CropPosX_Beg, c.out.CropPosY_Beg, c.out.OutWidth, c.out.OutHeight);
    jobs += job;
  }
  WriteFile(tmp.File("jobs"), reinterpret_cast<const uint8_t*>(jobs.data()), jobs.size());
  const std::string cmd =
      std::string("/usr/bin/python3 ") + OvRunPath("READDATA_REF") + " batch " + tmp.File("jobs") + " > " + tmp.File("share");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  FILE* f = fopen(tmp.File("share").c_str(), "r");
  ASSERT_NE(f, nullptr);
  for (const auto& k : cases) {
    double share = 0;
    long n = 0, worst = 0;
    ASSERT_EQ(fscanf(f, "%lf %ld %ld", &share, &n, &worst), 3) << k.angle << " degrees";
    EXPECT_GT(n, 10000);
    EXPECT_GE(share, 0.999) << k.angle << " degrees, worst " << worst;
  }
  fclose(f);
}

// Orientations 90, 180 and 270 are the 0 output turned clockwise.
TEST(OutputImage, TurnsEqualTheTurnedUprightOutput) {
  const FeederPage pg = Page(200, 4.0, 3, 0);
  Img src = FromPage(pg);
  OutCall up(200);
  up.dstCh = 3;
  DocumentWindow(up, pg, 0);
  ASSERT_EQ(up.Run(src.Rows(0, src.h), src.w, src.bpl, 3, 0), 1);
  const int W = up.out.OutWidth, H = up.out.OutHeight;
  for (int orientation : {90, 180, 270}) {
    OutCall t(200);
    t.dstCh = 3;
    DocumentWindow(t, pg, orientation);
    ASSERT_EQ(t.Run(src.Rows(0, src.h), src.w, src.bpl, 3, 0), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int tx, ty;  // where the upright pixel (x, y) lands
        if (orientation == 90) {
          tx = H - 1 - y, ty = x;
        } else if (orientation == 180) {
          tx = W - 1 - x, ty = H - 1 - y;
        } else {
          tx = y, ty = W - 1 - x;
        }
        ASSERT_EQ(memcmp(t.Out(tx, ty), up.Out(x, y), 3), 0) << orientation << " at " << x << "," << y;
      }
  }
}

// A page fed in three strips: a window inside the carried, strip and
// requested rows equals the same window of the page given in one piece.
TEST(OutputImage, ThreeStripsEqualTheWholePage) {
  for (double angle : {0.0, -5.0, 8.0}) {
    const FeederPage pg = Page(200, -angle, 3, 3);
    Img page = FromPage(pg);
    const int top = 60, L = 150;                // strip rows top .. top + L - 1
    const int E = top, N = page.h - top - L;    // carried above, requested below
    std::vector<uint8_t> carried(page.px.begin(), page.px.begin() + size_t(E) * page.bpl);
    std::vector<uint8_t> requested(page.px.begin() + size_t(top + L) * page.bpl, page.px.end());

    OutCall strips(200);
    strips.dstCh = 3;
    strips.dstSeq = 3;
    strips.in.pTopExImageA = carried.data();
    strips.in.nTopExImageALines = E;
    strips.in.pTopImageANext = requested.data();
    strips.in.nTopImageANextLines = N;
    strips.info.nLastImageBottomPosA = 40;
    strips.info.nLastImageBottomLeftPosA = 30;
    // A window in strip coordinates that reaches well above and below the strip.
    strips.Window(20, -40, 200, 260, angle);
    ASSERT_EQ(strips.Run(page.Rows(top, L), page.w, page.bpl, 3, 3), 1);
    EXPECT_EQ(strips.info.nLastImageBottomPosA, 40 - N);
    EXPECT_EQ(strips.info.nLastImageBottomLeftPosA, 30 - N);

    // Reference: strip row 0 at the same page row, everything above carried.
    OutCall whole(200);
    whole.dstCh = 3;
    whole.dstSeq = 3;
    whole.in.pTopExImageA = carried.data();
    whole.in.nTopExImageALines = E;
    whole.Window(20, -40, 200, 260, angle);
    ASSERT_EQ(whole.Run(page.Rows(top, page.h - top), page.w, page.bpl, 3, 3), 1);
    ASSERT_EQ(strips.dst.size(), whole.dst.size());
    EXPECT_EQ(memcmp(strips.dst.data(), whole.dst.data(), whole.dst.size()), 0) << angle;
    if (angle == 0) {  // and at angle 0 simply the page's own pixels
      for (int y = 0; y < 260; ++y)
        ASSERT_EQ(memcmp(strips.Out(0, y), page.Row(top - 40 + y) + 20 * 3, 200 * 3), 0) << y;
    }
  }
}

TEST(OutputImage, AbsentBlocksRepeatTheirNeighbours) {
  // Carried rows without their block repeat strip row 0; requested rows
  // without theirs repeat the row above.
  Img src(40, 10, 1);
  for (int y = 0; y < src.h; ++y) memset(src.Row(y), 10 + 20 * y, size_t(src.w));
  OutCall c(100);
  c.in.nTopExImageALines = 5;
  c.in.nTopImageANextLines = 4;
  c.Window(0, -5, 40, 19, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, 1, 0), 1);
  for (int y = 0; y < 19; ++y) {
    const int srow = std::clamp(y - 5, 0, 9);
    EXPECT_EQ(*c.Out(7, y), 10 + 20 * srow) << y;
  }
  // No requested block: the bottom rows are not moved.
  EXPECT_EQ(c.info.nLastImageBottomPosA, 0);
}

TEST(OutputImage, InPlaceEqualsSeparateBuffer) {
  for (double angle : {0.0, 6.0}) {
    const FeederPage pg = Page(200, angle, 3, 0);
    Img a = FromPage(pg), b = FromPage(pg);
    OutCall sep(200), inplace(200);
    for (OutCall* c : {&sep, &inplace}) {
      c->dstCh = 3;
      c->dstBpl = a.bpl;
      DocumentWindow(*c, pg, 0);
    }
    ASSERT_EQ(sep.Run(a.Rows(0, a.h), a.w, a.bpl, 3, 0), 1);
    // In place: the destination is the first strip row.
    const int r = cdcGetOutputImage(&inplace.bg, &inplace.in, &inplace.info, &inplace.doc, &inplace.out,
                                    b.Rows(0, b.h).data(), b.Row(0), 8, 3, 0, 3, 0, b.w, b.h, b.bpl, b.bpl,
                                    nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_EQ(r, 1);
    for (int y = 0; y < sep.out.OutHeight; ++y)
      ASSERT_EQ(memcmp(b.Row(y), sep.Out(0, y), size_t(sep.out.OutWidth) * 3), 0) << angle << " row " << y;
  }
}

TEST(OutputImage, PadMaskAndIROutsideTheSource) {
  // A window reaching left of and above the strip: pad colour, mask 0, IR 255.
  Img src(60, 40, 3), ir(60, 40, 1);
  for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint8_t(100 + i % 50);
  for (size_t i = 0; i < ir.px.size(); ++i) ir.px[i] = uint8_t(i % 200);
  OutCall c(100);
  c.dstCh = 4;
  c.dstSeq = 4;
  c.info.doDetectDocCutCorners = 1;
  c.in.nHasIRA = 1;
  Img irOut(50, 30, 1, 2);
  irOut.px.assign(irOut.px.size(), 0x11);
  c.Window(-10, -5, 50, 30, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, 3, 0, ir.px.data(), ir.bpl, irOut.px.data(), irOut.bpl), 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool outside = x < 10 || y < 5;
      const uint8_t* p = c.Out(x, y);
      if (outside) {
        EXPECT_EQ(p[2], 250);  // B G R X
        EXPECT_EQ(p[1], 10);
        EXPECT_EQ(p[0], 130);
        EXPECT_EQ(c.Mask(x, y), 0);
        EXPECT_EQ(irOut.Row(y)[x], 255);
      } else {
        const uint8_t* s = src.Row(y - 5) + (x - 10) * 3;
        EXPECT_EQ(p[2], s[0]);
        EXPECT_EQ(p[1], s[1]);
        EXPECT_EQ(p[0], s[2]);
        EXPECT_EQ(c.Mask(x, y), 255);  // no dark known backing
        EXPECT_EQ(irOut.Row(y)[x], ir.Row(y - 5)[x - 10]);
      }
      EXPECT_EQ(p[3], 0);
    }
  EXPECT_EQ(irOut.Row(0)[50], 0x11);  // the stride's slack is left alone
  EXPECT_EQ(c.out.nOutMaskROIWidth, 50);
  EXPECT_EQ(c.padOut[0], 250);
}

TEST(OutputImage, MaskOnADarkKnownBacking) {
  // Backing 20 (dark, measured), difference 18: a pixel is document when it
  // differs by 18 or more and its IR is at most 175.
  Img src(8, 1, 1), ir(8, 1, 1);
  const uint8_t v[8] = {20, 37, 38, 2, 3, 200, 200, 200};
  const uint8_t r[8] = {0, 0, 0, 0, 0, 175, 176, 0};
  memcpy(src.px.data(), v, 8);
  memcpy(ir.px.data(), r, 8);
  const uint8_t want[8] = {1, 1, 255, 255, 1, 255, 1, 255};
  OutCall c(100);
  c.bg.DoPadColor = 2;
  c.info.DoErodeDarkBorder = 1;  // no repaint
  c.bg.DoGetBackgroundA = 1;
  c.bg.BackgroundValA = 20;
  c.in.nHasIRA = 1;
  c.Window(0, 0, 8, 1, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, 1), 8, 8, 1, 0, ir.px.data(), 8), 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(c.Mask(x, 0), want[x]) << x;
  // Without an IR plane the IR counts as 0; at 65 the backing is not dark.
  for (int bgv : {20, 65}) {
    OutCall d(100);
    d.bg.DoPadColor = 2;
    d.info.DoErodeDarkBorder = 2;
    d.bg.DoGetBackgroundA = 1;
    d.bg.BackgroundValA = bgv;
    d.Window(0, 0, 8, 1, 0.0);
    ASSERT_EQ(d.Run(src.Rows(0, 1), 8, 8, 1, 0), 1);
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(d.Mask(x, 0), bgv == 65 ? 255 : (std::abs(v[x] - 20) >= 18 ? 255 : 1)) << x;
  }
}

TEST(OutputImage, PadColourModes) {
  Img src(20, 10, 1);
  src.px.assign(src.px.size(), 200);
  const struct {
    int mode, getBg, dstCh;
    uint8_t want[3];
  } cases[] = {
      {0, 1, 3, {77, 77, 77}},     // the backing value, gray, even for colour
      {0, 0, 3, {250, 10, 130}},   // no backing known: the padded colour
      {1, 1, 3, {250, 10, 130}},   // any other mode: the padded colour
      {1, 1, 1, {95, 95, 95}},     // gray output: (int)(0.299 R + 0.587 G + 0.114 B + 0.5)
      {0, 1, 1, {77, 77, 77}},
  };
  for (const auto& k : cases) {
    OutCall c(100);
    c.bg.DoPadColor = k.mode;
    c.bg.DoGetBackgroundA = k.getBg;
    c.bg.BackgroundValA = 77;
    c.dstCh = k.dstCh;
    c.Window(-3, 0, 10, 5, 0.0);
    ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, 1, 0), 1);
    EXPECT_EQ(memcmp(c.padOut, k.want, 3), 0) << k.mode << " " << k.getBg << " " << k.dstCh;
    EXPECT_EQ(c.Out(0, 0)[0], k.dstCh == 1 ? k.want[0] : k.want[0]);
    EXPECT_EQ(c.Out(5, 0)[0], 200);
  }
}

TEST(OutputImage, ShadingLowersFlaggedRowsInShiftedColumns) {
  // Rows flagged 0x80 + e, columns with shift k: a gray pixel loses v >> k',
  // k' = min(k + e, 8) (8: no correction); a colour pixel loses its
  // luminance >> k' from each channel.
  const int W = 16, H = 6, m = 100;
  const int u = 0;
  std::vector<uint8_t> cal(size_t(u + H + std::max(W, 20 * 100) + W + 2 * m), 0);
  uint8_t* flags = cal.data() + u;
  uint8_t* shift = cal.data() + u + H + std::max(W, 2000) + m;
  flags[1] = 0x80;      // e = 0
  flags[2] = 0x80 + 2;  // e = 2
  flags[3] = 0x05;      // positive: k stays
  flags[4] = 0x80 + 6;  // k + e >= 8 for k = 3: capped to 8, no correction
  shift[4] = 3;
  shift[5] = 8;         // 8 or more: never corrected
  for (int ch : {1, 3}) {
    Img src(W, H, ch);
    for (size_t i = 0; i < src.px.size(); ++i) src.px[i] = uint8_t(200 - (i % 3) * 40);
    OutCall c(100);
    c.dstCh = ch;
    c.in.pCalLLOI = cal.data();
    c.in.pCalLineFlags = flags;
    c.in.pCalColumnShift = shift;
    c.in.nPOIWidth = W;
    c.Window(0, 0, W, H, 0.0);
    ASSERT_EQ(c.Run(src.Rows(0, H), W, src.bpl, ch, 0), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t* s = src.Row(y) + x * ch;
        int k = 0;
        if (y == 1 && x == 4) k = 3;
        if (y == 2 && x == 4) k = 5;
        if (y == 3 && x == 4) k = 3;
        for (int c2 = 0; c2 < ch; ++c2) {
          int want = s[c2];
          if (k) {
            const int lum = ch == 1 ? s[0] : (612 * s[0] + 1202 * s[1] + 233 * s[2]) >> 11;
            want = ch == 1 ? s[0] - (s[0] >> k) : std::max(s[c2] - (lum >> k), 0);
          }
          ASSERT_EQ(c.Out(x, y)[c2], want) << ch << " " << x << "," << y;
        }
      }
  }
}

TEST(OutputImage, RepaintNearTheDocumentBackground) {
  // Pad mode 2 without erosion: the paper colour is detected from the output
  // and the pixels outside the source are painted with it, +-6.
  FeederPageSpec s;
  s.dpi = 100;
  s.scanWIn = 3.0;
  s.scanHIn = 3.4;
  s.docWIn = 2.9;
  s.docHIn = 3.3;
  s.channels = 3;
  s.paper = 226;
  s.backing = 226;
  s.text = true;
  s.colourBlocks = false;
  s.noiseSigma = 1.0;
  const FeederPage pg = MakeFeederPage(s);
  Img src = FromPage(pg);
  OutCall c(100);
  c.dstCh = 3;
  c.bg.DoPadColor = 2;
  c.Window(-30, 0, src.w + 30, src.h, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, 3, 0), 1);
  ASSERT_EQ(c.doPad, 1);
  ASSERT_EQ(c.bg.nHasDocBGColor, 1);
  EXPECT_NEAR(c.bg.DocBGColorR, 226, 8);
  EXPECT_EQ(c.padOut[0], c.bg.DocBGColorR);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < 30; ++x) {
      const uint8_t* p = c.Out(x, y);
      ASSERT_LE(std::abs(p[0] - c.bg.DocBGColorR), 6);
      ASSERT_LE(std::abs(p[1] - c.bg.DocBGColorG), 6);
      ASSERT_LE(std::abs(p[2] - c.bg.DocBGColorB), 6);
      EXPECT_EQ(c.Mask(x, y), 0);
    }
  // With erosion mode 1 there is no repaint: the pad colour stays.
  OutCall e(100);
  e.dstCh = 3;
  e.bg.DoPadColor = 2;
  e.info.DoErodeDarkBorder = 1;
  e.Window(-30, 0, src.w + 30, src.h, 0.0);
  ASSERT_EQ(e.Run(src.Rows(0, src.h), src.w, src.bpl, 3, 0), 1);
  EXPECT_EQ(e.doPad, 0);
  EXPECT_EQ(e.Out(0, 0)[0], 250);
  EXPECT_NE(e.out.pbyOutMaskROI, nullptr);
}

TEST(OutputImage, SameForOneAndEightThreads) {
  const FeederPage pg = Page(300, -6.0, 3, 0);
  Img src = FromPage(pg);
  std::vector<uint8_t> first;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    OutCall c(300);
    c.dstCh = 3;
    c.info.doDetectDocCutCorners = 1;
    DocumentWindow(c, pg, 90);
    ASSERT_EQ(c.Run(src.Rows(0, src.h), src.w, src.bpl, 3, 0), 1);
    std::vector<uint8_t> all = c.dst;
    all.insert(all.end(), c.out.pbyOutMaskROI, c.out.pbyOutMaskROI + size_t(c.out.OutWidth) * c.out.OutHeight);
    if (first.empty())
      first = all;
    else
      EXPECT_EQ(all, first);
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(OutputImage, ChecksAndTheirCodes) {
  Img src(30, 20, 3), ir(30, 20, 1);
  uint8_t irDst[30 * 20];
  struct Case {
    const char* what;
    int want;
    int noEdge;
  };
  auto run = [&](const char* what, auto setup, int want) {
    OutCall c(100);
    c.dstCh = 3;
    c.Window(0, 0, 30, 20, 0.0);
    int w = 30, bpl = src.bpl, sc = 3;
    unsigned char *irs = nullptr, *ird = nullptr;
    int irsb = 0, irdb = 0;
    std::vector<unsigned char*> rows = src.Rows(0, 20);
    setup(c, w, bpl, sc, irs, irsb, ird, irdb, rows);
    const int r = c.Run(rows, w, bpl, sc, 0, irs, irsb, ird, irdb);
    EXPECT_EQ(r, want) << what;
    if (r < 1) {
      EXPECT_EQ(c.info.nNoEdgeA, 1) << what;
      // nothing written
      for (size_t i = 0; i + 1 < c.dst.size(); ++i) ASSERT_EQ(c.dst[i], 0xA5) << what;
    }
  };
  using C = OutCall;
  using R = std::vector<unsigned char*>;
  run("no output", [](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { c.info.IsNoOutput = 1; }, -102);
  run("width 0", [](C&, int& w, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { w = 0; }, -2);
  run("no size", [](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { c.out.OutHeight = 0; }, -7);
  run("dst stride", [](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { c.dstBpl = 89; }, -2);
  run("src stride", [](C&, int&, int& bpl, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { bpl = 89; }, -2);
  run("ir without stride", [&](C& c, int&, int&, int&, unsigned char*& irs, int&, unsigned char*&, int&, R&) {
    c.in.nHasIRA = 1;
    irs = ir.px.data();
  }, -2);
  run("stride without ir", [&](C& c, int&, int&, int&, unsigned char*&, int& irsb, unsigned char*&, int&, R&) {
    c.in.nHasIRA = 1;
    irsb = 30;
  }, -2);
  run("ir without the side's plane", [&](C&, int&, int&, int&, unsigned char*& irs, int& irsb, unsigned char*&, int&, R&) {
    irs = ir.px.data();
    irsb = 30;
  }, -2);
  run("side's plane without ir", [&](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) {
    c.in.nHasIRA = 1;
  }, -2);
  run("ir dst without stride", [&](C&, int&, int&, int&, unsigned char*&, int&, unsigned char*& ird, int&, R&) {
    ird = irDst;
  }, -2);
  run("ir dst stride short", [&](C& c, int&, int&, int&, unsigned char*& irs, int& irsb, unsigned char*& ird, int& irdb, R&) {
    c.in.nHasIRA = 1;
    irs = ir.px.data();
    irsb = 30;
    ird = irDst;
    irdb = 29;
  }, -2);
  run("ir src stride short", [&](C& c, int&, int&, int&, unsigned char*& irs, int& irsb, unsigned char*&, int&, R&) {
    c.in.nHasIRA = 1;
    irs = ir.px.data();
    irsb = 29;
  }, -2);
  run("gray out of colour", [](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { c.dstCh = 1; }, -2);
  run("channels 2", [](C&, int&, int&, int& sc, unsigned char*&, int&, unsigned char*&, int&, R&) { sc = 2; }, -2);
  run("null row", [](C&, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R& rows) { rows[7] = nullptr; }, -2);
  run("bad sequence", [](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { c.dstSeq = 9; }, -2);
  run("far window", [](C& c, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R&) { c.out.CropPosX_Beg = 1 << 30; }, -2);
  // An IR destination equal to the IR source gets no IR output.
  run("ir dst is ir src", [&](C& c, int&, int&, int&, unsigned char*& irs, int& irsb, unsigned char*& ird, int& irdb, R&) {
    c.in.nHasIRA = 1;
    irs = ird = ir.px.data();
    irsb = irdb = 30;
  }, 1);
  // No strip rows at all: everything is outside.
  run("no rows", [](C&, int&, int&, int&, unsigned char*&, int&, unsigned char*&, int&, R& rows) { rows.clear(); }, 1);
  EXPECT_EQ(cdcGetOutputImage(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 8, 1, 0, 1, 0, 1, 1, 1, 1,
                              nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr),
            -2);
}

TEST(OutputImage, IRDestinationEqualToSourceIsLeftAlone) {
  Img src(30, 20, 1), ir(30, 20, 1);
  for (size_t i = 0; i < ir.px.size(); ++i) ir.px[i] = uint8_t(i);
  const std::vector<uint8_t> before = ir.px;
  OutCall c(100);
  c.in.nHasIRA = 1;
  c.Window(-5, 0, 30, 20, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, 20), 30, 30, 1, 0, ir.px.data(), 30, ir.px.data(), 30), 1);
  EXPECT_EQ(ir.px, before);
}

// Mended: calibration row flags exist only for the carried rows the detection
// used, the strip and the table's tail; other carried rows have none.
TEST(OutputImageMends, CalibrationFlagsOnlyWhereTheTableHasThem) {
  const int W = 20, H = 8, E = 10, u = 3, m = 100;
  const int tail = std::max(W, 20 * 100);
  // Bytes before the table's start look like flags: read without the mend,
  // they would shade the carried rows above the used ones.
  std::vector<uint8_t> block(64 + size_t(u + H + tail + W + 2 * m), 0x80);
  uint8_t* cal = block.data() + 64;
  memset(cal, 0, size_t(u + H + tail + W + 2 * m));
  uint8_t* flags = cal + u;
  uint8_t* shift = cal + u + H + tail + m;
  for (int y = -u; y < H; ++y) flags[y] = 0x80;
  for (int x = 0; x < W; ++x) shift[x] = 1;
  Img carried(W, E, 1), strip(W, H, 1);
  carried.px.assign(carried.px.size(), 200);
  strip.px.assign(strip.px.size(), 200);
  OutCall c(100);
  c.in.pTopExImageA = carried.px.data();
  c.in.nTopExImageALines = E;
  c.in.nTopExLinesUsed = u;
  c.in.pCalLLOI = cal;
  c.in.pCalLineFlags = flags;
  c.in.pCalColumnShift = shift;
  c.in.nPOIWidth = W;
  c.Window(0, -E, W, E + H, 0.0);
  ASSERT_EQ(c.Run(strip.Rows(0, H), W, W, 1, 0), 1);
  for (int y = 0; y < E + H; ++y) EXPECT_EQ(*c.Out(5, y), y < E - u ? 200 : 100) << y;
}

// Mended: the bad-column map counts only when it covers the strip.
TEST(OutputImageMends, ColumnMapOnlyWhenItCoversTheStrip) {
  const int W = 30, H = 40, m = 100;
  Img src(W, H, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) src.Row(y)[x] = uint8_t(x * 8);
  std::vector<int16_t> pos(size_t(W + 2 * m));
  int16_t* map = pos.data() + m;
  for (int j = -m; j < W + m; ++j) map[j] = int16_t(std::clamp(j, 0, W - 1));
  map[12] = 13;  // column 12 is bad: read 13 instead
  for (int cover : {W, W - 5}) {
    OutCall c(100);
    c.info.DoFillBadPixels = 1;
    c.in.pPOIPos = map;
    c.in.nPOIWidth = cover;
    c.Window(0, 0, W, H, 0.0);
    c.doc.dDocAngle = 2.0;  // not nearly straight: the map is used
    ASSERT_EQ(c.Run(src.Rows(0, H), W, W, 1, 0), 1);
    EXPECT_EQ(*c.Out(12, 3), cover == W ? 13 * 8 : 12 * 8) << cover;
  }
  // A nearly straight page of about the strip's height reads every column.
  OutCall c(100);
  c.info.DoFillBadPixels = 1;
  c.in.pPOIPos = map;
  c.in.nPOIWidth = W;
  c.Window(0, 0, W, H, 0.0);
  c.doc.nDocHeight = H;
  ASSERT_EQ(c.Run(src.Rows(0, H), W, W, 1, 0), 1);
  EXPECT_EQ(*c.Out(12, 3), 12 * 8);
}

// Mended: output pixels the walk never reaches (a turned output whose margins
// grew the axes crosswise) get the pad colour, mask 0 and IR 255.
TEST(OutputImageMends, UnreachedPixelsArePadded) {
  Img src(40, 40, 1), ir(40, 40, 1);
  src.px.assign(src.px.size(), 90);
  OutCall c(200, 100);
  c.info.doDetectDocCutCorners = 1;
  c.in.nHasIRA = 1;
  Img irOut(30, 24, 1);
  irOut.px.assign(irOut.px.size(), 7);
  // Turned by 90: the frame is 24 wide and 30 tall, but the window only 20 x 26.
  c.Window(5, 5, 30, 24, 0.0, 90);
  c.out.CropPosX_End = 5 + 20;
  c.out.CropPosY_End = 5 + 26;
  ASSERT_EQ(c.Run(src.Rows(0, 40), 40, 40, 1, 0, ir.px.data(), 40, irOut.px.data(), 30), 1);
  int walked = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 30; ++x) {
      const int u = y, v = 30 - 1 - x;  // orientation 90: (OW - 1 - v, u)
      const bool reached = u < 20 && v < 26;
      walked += reached;
      EXPECT_EQ(*c.Out(x, y), reached ? 90 : c.padOut[0]) << x << "," << y;
      EXPECT_EQ(c.Mask(x, y), reached ? 255 : 0);
      EXPECT_EQ(irOut.Row(y)[x], reached ? 0 : 255);
    }
  EXPECT_EQ(walked, 20 * 26);
}

}  // namespace
