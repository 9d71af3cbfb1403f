/*
 * scaneye2_test.cpp - the second threshold method on the static module
 *
 * Tiers and the work-block plan, the record around a call (restored sizes
 * and backing byte, defaults, refusals, blank pages, low memory), the edge
 * statistics (cut, classes, isolated edges), the channel choice, the
 * component thresholds with their clamp, the grid passes and fills (combs
 * and spirals far deeper than the recursion limit), the local means in
 * bands, and the packing.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/product.h"
#include "support/threshold2_pages.h"
#include "threshold/flatcolor.h"
#include "threshold/regions2.h"
#include "threshold/scaneye.h"
#include "threshold/scaneye2.h"
#include "threshold/state.h"
#include "threshold/stats2.h"

namespace {

NIDATA RecordOf(const ThPage& p, uint16_t dpi) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = p.bytes == 1 ? 2 : (p.bytes == 3 ? 4 : 8);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.bytes);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.bytes == 1 ? 1 : 3);
  ni.InImage.Pixel = p.w;
  ni.InImage.Line = p.h;
  ni.InImage.BytesPerLine = p.bpl;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Mode = 10;
  return ni;
}

ThPage Page(uint32_t w, uint32_t h, uint32_t dpi, int bytes = 1, RgPaper paper = RgPaper::White) {
  RgPageSpec s;
  s.w = w;
  s.h = h;
  s.dpi = dpi;
  s.bytes = bytes;
  s.paper = paper;
  return MakeRegionPage(s);
}

class ScanEye2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ProductSetting_Get(0, "", 0, nullptr);
    nDebugLevel = 0;
    ResetDynamicThresholdState();
  }
  void Levels(int L) {
    nEdgeLevel = L;
    nEdgeHalfLevel = L / 2;
    nEdgeDoubleLevel = 2 * L;
  }
};

/* A debug folder whose log the test reads back. */
struct LogFolder {
  char dir[32] = "/tmp/ovth2XXXXXX";
  LogFolder() {
    EXPECT_NE(mkdtemp(dir), nullptr);
    SetDebugSettings(1, dir);
  }
  std::string Text() {
    std::ifstream f(std::string(dir) + "/DebugLog.Log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  ~LogFolder() {
    nDebugLevel = 0;
    for (const char* name : {"/DebugLog.Log", "/dynamic_in.tif", "/dynamic_bw.tif", "/dropbw_out.tif"})
      unlink((std::string(dir) + name).c_str());
    rmdir(dir);
  }
};

TEST_F(ScanEye2, TiersAndTooSmallPages) {
  struct {
    unsigned dpi;
    int p, n, m;
  } tiers[] = {{100, 4, 1, 8},   {199, 4, 1, 8},  {200, 6, 2, 12}, {249, 6, 2, 12}, {250, 8, 3, 16},
               {349, 8, 3, 16},  {350, 9, 3, 18}, {449, 9, 3, 18}, {450, 10, 4, 20}, {749, 10, 4, 20},
               {750, 10, 6, 20}, {1200, 10, 6, 20}};
  for (const auto& t : tiers) {
    SCOPED_TRACE(t.dpi);
    const ScanEye2Tier tier = ScanEye2TierOf(t.dpi);
    EXPECT_EQ(tier.pad, t.p);
    EXPECT_EQ(tier.reduce, t.n);
    EXPECT_EQ(tier.minSize, t.m);
    /* one pixel below the minimum in either direction is refused untouched */
    const ThPage page = Page(uint32_t(t.m), uint32_t(t.m), t.dpi);
    std::vector<uint8_t> out(size_t(page.h) * 8, 0x5A);
    for (int dim = 0; dim < 2; ++dim) {
      NIDATA ni = RecordOf(page, uint16_t(t.dpi));
      (dim ? ni.InImage.Line : ni.InImage.Pixel) -= 1;
      const NIDATA before = ni;
      long status = 0;
      EXPECT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), -4005);
      EXPECT_EQ(status, -1007);
      EXPECT_EQ(memcmp(&ni, &before, sizeof ni), 0);
    }
    NIDATA ni = RecordOf(page, uint16_t(t.dpi));
    long status = 0;
    EXPECT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), 0);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(ScanEye2, WorkBlockPlanAndBands) {
  /* 100 x 100 at 300 dpi: p 8, n 3; everything fits, four tables */
  ScanEye2Plan a = PlanScanEye2(100, 100, 8, 3);
  EXPECT_EQ(a.Q, 2500u);
  EXPECT_EQ(a.Nh, 272u);
  EXPECT_EQ(a.S0, 38456u);
  EXPECT_EQ(a.size, 38456u + 4u * 116u * 116u);
  EXPECT_EQ(a.K, 2u);
  EXPECT_FALSE(a.banded);
  /* A4 at 300 dpi: above the budget, so bands; the tables do not fit */
  ScanEye2Plan b = PlanScanEye2(2480, 3508, 8, 3);
  EXPECT_TRUE(b.banded);
  EXPECT_EQ(b.S0, 28195180u);
  EXPECT_EQ(b.K, 0u);
  EXPECT_EQ(b.size, 28195180u + 483210u + 84u * 2496u);
  /* the switch sits exactly at the budget */
  for (uint64_t h = 2000; h < 2600; ++h) {
    const ScanEye2Plan c = PlanScanEye2(2480, h, 8, 3);
    EXPECT_EQ(c.banded, c.S0 + 4 * c.Wp * c.Hp > 52428800u) << h;
  }
}

TEST_F(ScanEye2, LocalMeansInBandsEqualOneBand) {
  const long W = 57, H = 40, p = 6;
  const long Wp = W + 2 * p;
  std::vector<uint8_t> padded(size_t(Wp) * (H + 2 * p));
  uint32_t s = 9;
  for (auto& v : padded) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
  std::vector<uint32_t> one(size_t(Wp) * (H + 2 * p + 1)), band(size_t(Wp) * (H + 2 * p + 1));
  AroundPixelValue(padded.data(), one.data(), W, p, 0, H);
  for (long y0 = 0; y0 < H; y0 += 7) {
    const long rows = std::min(7L, H - y0);
    AroundPixelValue(padded.data(), band.data(), W, p, y0, rows);
    for (long i = 0; i < rows; ++i)
      for (long x = 0; x < W; ++x) {
        uint32_t sum = 0;
        for (long yy = y0 + i + 1; yy <= y0 + i + 2 * p; ++yy)
          for (long xx = x + 1; xx <= x + 2 * p; ++xx) sum += padded[size_t(yy) * Wp + xx];
        ASSERT_EQ(band[size_t(i) * Wp + x], sum / uint32_t(4 * p * p)) << x << "," << y0 + i;
        ASSERT_EQ(one[size_t(y0 + i) * Wp + x], band[size_t(i) * Wp + x]);
      }
  }
}

TEST_F(ScanEye2, RecordAroundACall) {
  const ThPage page = Page(1001, 400, 300);
  NIDATA ni = RecordOf(page, 300);
  ni.InImage.BackgroundColor = 77;
  std::vector<uint8_t> out(125 * 400);
  long status = 5;
  ASSERT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(+ni.InImage.Pixel, 1001u);
  EXPECT_EQ(+ni.InImage.Line, 400u);
  EXPECT_EQ(+ni.InImage.BackgroundColor, 77);
  EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 125);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 1000u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 400u);
  EXPECT_EQ(+ni.OutImage.BW.Contrast, 0); /* the product's level is used, not written */
  EXPECT_EQ(nEdgeLevel, 20);
  EXPECT_EQ(nEdgeDoubleLevel, 40);

  /* a given level is used as it is */
  ni = RecordOf(page, 300);
  ni.OutImage.BW.Contrast = 33;
  ASSERT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), 0);
  EXPECT_EQ(nEdgeLevel, 33);
  EXPECT_EQ(+ni.OutImage.BW.Contrast, 33);

  /* without packing pDes is left alone and the width is the page's */
  ni = RecordOf(page, 300);
  ni.OutImage.OutMode = 2;
  std::vector<uint8_t> untouched(125 * 400, 0x3C);
  ASSERT_EQ(DoScanEye(untouched.data(), page.px.data(), &ni, page.h, &status, 0), 0);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 1001u);
  EXPECT_EQ(untouched, std::vector<uint8_t>(125 * 400, 0x3C));
}

TEST_F(ScanEye2, RefusedRecords) {
  const ThPage page = Page(200, 160, 300);
  std::vector<uint8_t> out(25 * 160, 0x5A);
  struct Case {
    const char* name;
    void (*edit)(NIDATA&);
    long msg, status;
  } cases[] = {
      {"SixteenBits", [](NIDATA& n) { n.InImage.BitsPerPixel = 16; }, -4002, -1008},
      {"RowsTooShort", [](NIDATA& n) { n.InImage.BytesPerLine = 199; }, -4003, -1007},
      {"ColourRowsTooShort", [](NIDATA& n) { n.InImage.BitsPerPixel = 24; }, -4003, -1007},
      {"OutputRowsTooShort", [](NIDATA& n) { n.OutImage.BW.BytesPerLine = 24; }, -4003, -1007},
      {"Empty", [](NIDATA& n) { n.InImage.Line = 0; }, -4005, -1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NIDATA ni = RecordOf(page, 300);
    c.edit(ni);
    const NIDATA before = ni;
    long status = 0;
    EXPECT_EQ(DoScanEye2(out.data(), page.px.data(), &ni, page.h, &status, 0), c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(memcmp(&ni, &before, sizeof ni), 0);
    EXPECT_EQ(out[0], 0x5A);
  }
  NIDATA ni = RecordOf(page, 300);
  long status = 0;
  EXPECT_EQ(DoScanEye2(nullptr, page.px.data(), &ni, page.h, &status, 0), -4007);
  EXPECT_EQ(DoScanEye2(out.data(), nullptr, &ni, page.h, &status, 0), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(DoScanEye2(out.data(), page.px.data(), nullptr, page.h, &status, 0), -4003);
  EXPECT_EQ(status, -1013);
}

/* A sheet of blank paper on a dark backing: the search finds no content. */
ThPage BlankSheet(int bytes) {
  ThPage p;
  p.w = 240;
  p.h = 200;
  p.bytes = bytes;
  p.bpl = p.w * uint32_t(bytes) + 3;
  p.px.assign(size_t(p.bpl) * p.h, 0);
  p.truth.assign(size_t(p.w) * p.h, 0);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const bool backing = x < 30 || y < 30 || x >= p.w - 30 || y >= p.h - 30;
      const int v = (backing ? 30 : 228) + int((x * 7 + y * 13) % 5) - 2;
      uint8_t* q = p.px.data() + size_t(y) * p.bpl + size_t(x) * bytes;
      for (int c = 0; c < std::min(bytes, 3); ++c) q[c] = uint8_t(v + (c == 0 ? 4 : 0));
      if (bytes == 4) q[3] = 0;
    }
  return p;
}

TEST_F(ScanEye2, BlankPageConvertedAt128InEveryDepth) {
  for (int bytes : {1, 3, 4}) {
    SCOPED_TRACE(bytes);
    const ThPage page = BlankSheet(bytes);
    NIDATA ni = RecordOf(page, 300);
    ni.InImage.BytesPerLine = page.bpl;
    ni.InImage.BackgroundColor = 9;
    const uint32_t bpl = page.w / 8;
    std::vector<uint8_t> out(size_t(bpl) * page.h, 0x5A);
    long status = 0;
    LogFolder log;
    ASSERT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), 0);
    EXPECT_NE(log.Text().find("DoScanEye2 out - blank paper"), std::string::npos);
    EXPECT_EQ(+ni.InImage.Pixel, page.w);
    EXPECT_EQ(+ni.InImage.Line, page.h);
    EXPECT_EQ(+ni.InImage.BackgroundColor, 9);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 8 * bpl);
    EXPECT_EQ(+ni.OutImage.ImageHeight, page.h);
    /* every pixel is its gray value against 128 */
    for (uint32_t y = 0; y < page.h; ++y)
      for (uint32_t x = 0; x < 8 * bpl; ++x) {
        const uint8_t* q = page.px.data() + size_t(y) * page.bpl + size_t(x) * bytes;
        const int g = bytes == 1 ? q[0] : (3 * q[0] + 6 * q[1] + q[2]) / 10;
        const bool white = (out[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(white, g >= 128) << x << "," << y;
      }
  }
}

/* Allocation hooks that fail every request. */
void* NoAlloc(size_t) { return nullptr; }

TEST_F(ScanEye2, LowMemoryAndHugePages) {
  const ThPage page = Page(240, 200, 300);
  std::vector<uint8_t> out(30 * 200, 0x5A);
  ASSERT_EQ(SetAllocFunctions(NoAlloc, free, realloc, malloc_usable_size), 1);
  NIDATA ni = RecordOf(page, 300);
  const NIDATA before = ni;
  long status = 0;
  EXPECT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), -4001);
  EXPECT_EQ(status, -1012);
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ni.InImage.Pixel, before.InImage.Pixel);
  EXPECT_EQ(ni.InImage.Line, before.InImage.Line);
  EXPECT_EQ(out[0], 0x5A);

  /* a block of 4 GiB or more is refused before the page is read */
  NIDATA huge = RecordOf(page, 300);
  huge.InImage.Pixel = 70000;
  huge.InImage.Line = 70000;
  huge.InImage.BytesPerLine = 70000;
  status = 0;
  EXPECT_EQ(DoScanEye(out.data(), page.px.data(), &huge, 70000, &status, 0), -4001);
  EXPECT_EQ(status, -1012);
  EXPECT_EQ(+huge.InImage.Pixel, 70000u);
}

TEST_F(ScanEye2, LogLinesOfTheSecondMethod) {
  const ThPage page = Page(300, 260, 300);
  NIDATA ni = RecordOf(page, 300);
  std::vector<uint8_t> out((page.w / 8) * page.h);
  long status = 0;
  std::string t;
  {
    LogFolder log;
    ASSERT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), 0);
    t = log.Text();
  }
  EXPECT_NE(t.find("] DoScanEye2 In"), std::string::npos);
  EXPECT_NE(t.find("XRes=300"), std::string::npos);
  EXPECT_NE(t.find("memory allocated : "), std::string::npos);
  EXPECT_NE(t.find("] DetectPaperEdge out: 0"), std::string::npos);
  EXPECT_NE(t.find("] DoScanEye2 out: Success"), std::string::npos);
  EXPECT_EQ(t.find("] DoScanEye In"), std::string::npos);
}

TEST_F(ScanEye2, EdgeCutRules) {
  uint32_t h[256] = {};
  /* an empty histogram cuts at 254; a cut at or below the mean moves half way */
  EXPECT_EQ(ScanEye2EdgeCut(h, 0, false, 1), 254);
  /* one spike: the cut falls past the peak where the smoothed tail has died */
  memset(h, 0, sizeof h);
  h[10] = 10000;
  const int c = ScanEye2EdgeCut(h, 10000, false, 1);
  EXPECT_GT(c, 16);
  EXPECT_LT(c, 26);
  EXPECT_LT(h[c], 60u); /* below 0.006 N */
  memset(h, 0, sizeof h);
  h[10] = 10000;
  const int c55 = ScanEye2EdgeCut(h, 10000, true, 1);
  EXPECT_GT(c55, 10);
  EXPECT_LE(c55, c); /* a tenth of the peak is reached before 0.006 N */
  /* a cut at or below the mean moves half way up to it */
  memset(h, 0, sizeof h);
  h[10] = 10000;
  EXPECT_EQ(ScanEye2EdgeCut(h, 10000, false, 40), (40 + c) / 2);
}

TEST_F(ScanEye2, EdgeClassesAndIsolatedEdges) {
  const long TW = 24, TH = 24;
  std::vector<uint8_t> cls(TW * TH, 0), e55(TW * TH, 0), thumb(TW * TH, 50);
  auto at = [&](long x, long y) -> uint8_t& { return cls[y * TW + x]; };
  at(8, 8) = 200;                          /* isolated */
  at(8, 12) = at(9, 12) = 200;             /* an isolated pair */
  at(12, 6) = at(13, 6) = at(14, 6) = 200; /* three in a row */
  /* the never-tested corner: the four rules of the class */
  at(17, 17) = 10;                         /* flat */
  e55[17 * TW + 18] = 150;                 /* weak: 5 x 5 only */
  at(18, 17) = 10;
  at(17, 18) = 102;                        /* light and just over: flat */
  thumb[18 * TW + 17] = 200;
  at(18, 18) = 140;                        /* strong */
  ScanEye2EdgeClasses(cls.data(), e55.data(), thumb.data(), TW, 4, 4, 19, 19, 100, 100);
  EXPECT_EQ(at(8, 8), 0xFE);
  EXPECT_EQ(at(8, 12), 0xFE);
  EXPECT_EQ(at(9, 12), 0xFE);
  EXPECT_EQ(at(12, 6), 0x4D);
  EXPECT_EQ(at(13, 6), 0x4D);
  EXPECT_EQ(at(14, 6), 0x4D);
  EXPECT_EQ(at(17, 17), 0xFE);
  EXPECT_EQ(at(18, 17), 0x81);
  EXPECT_EQ(at(17, 18), 0xFE);
  EXPECT_EQ(at(18, 18), 0x4D);
  /* tested cells left of and above the range become flat */
  EXPECT_EQ(at(2, 2), 0xFE);
  EXPECT_EQ(at(3, 10), 0xFE);
}

/* RGB page: paper and ink, each a small spread of levels. */
std::vector<uint8_t> ChannelPage(long w, long h, const int paper[3], const int ink[3], const int third[3]) {
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      const int* c = ((x / 5 + y / 7) % 4 == 0) ? ink : paper;
      if (third) c = y < h / 3 ? ink : (y < 2 * h / 3 ? third : paper);
      const int d = int((x * 3 + y * 5) % 7) - 3;
      for (int k = 0; k < 3; ++k) px[(size_t(y) * w + x) * 3 + k] = uint8_t(c[k] + d);
    }
  return px;
}

TEST_F(ScanEye2, ChannelChoiceRaisesTheEdgeLevel) {
  const long w = 200, h = 120;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.BytesPerLine = uint32_t(w * 3);
  const int64_t rect[4] = {0, 0, w, h};
  int ends[10];
  const int paperR[3] = {235, 200, 200}, inkR[3] = {90, 60, 60};
  std::vector<uint8_t> red = ChannelPage(w, h, paperR, inkR, nullptr);
  Levels(20);
  EXPECT_EQ(ScanEye2ChooseChannel(red.data(), &ni, rect, 9, ends), 1);
  EXPECT_EQ(nEdgeLevel, 25);
  /* the same page with a filter set: no search, no raise; above 3 means blue */
  Levels(20);
  ni.OutImage.BW.ColorFilter = 7;
  EXPECT_EQ(ScanEye2ChooseChannel(red.data(), &ni, rect, 9, ends), 3);
  EXPECT_EQ(nEdgeLevel, 20);
  ni.OutImage.BW.ColorFilter = 0;
  /* a neutral page keeps the weighted gray */
  const int paperN[3] = {220, 220, 220}, inkN[3] = {60, 60, 60};
  std::vector<uint8_t> neutral = ChannelPage(w, h, paperN, inkN, nullptr);
  EXPECT_EQ(ScanEye2ChooseChannel(neutral.data(), &ni, rect, 9, ends), 0);
  EXPECT_EQ(nEdgeLevel, 20);
  /* three modes in the red channel: a mixed page, weighted gray */
  const int third[3] = {160, 200, 200};
  std::vector<uint8_t> mixed = ChannelPage(w, h, paperR, inkR, third);
  EXPECT_EQ(ScanEye2ChooseChannel(mixed.data(), &ni, rect, 9, ends), 0);
  EXPECT_EQ(nEdgeLevel, 20);
  /* gray pages never search */
  ni.InImage.BitsPerPixel = 8;
  EXPECT_EQ(ScanEye2ChooseChannel(neutral.data(), &ni, rect, 9, ends), 0);
}

TEST_F(ScanEye2, PaddedThumbnailsPadAndReduce) {
  const long W = 1001, H = 13, p = 6;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.BytesPerLine = uint32_t(W + 5);
  std::vector<uint8_t> src(size_t(W + 5) * H);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + 7);
  for (int n : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(n);
    const long Wp = W + 2 * p, tw = W / n, TW = tw + 2 * p;
    std::vector<uint8_t> page(size_t(Wp) * H, 0), thumb(size_t(TW) * H, 0);
    auto fn = n == 1 ? PaddedThumbnail1 : n == 2 ? PaddedThumbnail2 : n == 3 ? PaddedThumbnail3
                                                 : n == 4 ? PaddedThumbnail4 : PaddedThumbnail6;
    fn(page.data(), src.data(), thumb.data(), TW, H, W, int(p), &ni, 0, W - n * tw);
    for (long y = 0; y < H; ++y) {
      const uint8_t* r = page.data() + y * Wp;
      const uint8_t* s = src.data() + y * (W + 5);
      for (long x = 0; x < p; ++x) {
        ASSERT_EQ(r[x], s[0]);
        ASSERT_EQ(r[p + W + x], s[W - 1]);
      }
      ASSERT_EQ(0, memcmp(r + p, s, size_t(W)));
    }
    for (long ty = 0; ty < H / n; ++ty)
      for (long k = 0; k < tw; ++k) {
        uint32_t sum = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) sum += src[size_t(ty * n + j) * (W + 5) + k * n + i];
        ASSERT_EQ(thumb[size_t(ty) * TW + p + k], uint8_t(sum / uint32_t(n * n))) << k;
      }
    EXPECT_EQ(thumb[0], thumb[p]);
    EXPECT_EQ(thumb[TW - 1], thumb[TW - p - 1]);
  }
}

/* Component histograms: a bump (3 levels) at each given level. */
void Bump(uint32_t* h, int level, uint32_t height) {
  h[level - 1] += height / 2;
  h[level] += height;
  h[level + 1] += height / 2;
}

TEST_F(ScanEye2, ComponentThresholdRules) {
  uint32_t h[256];
  Levels(20);
  /* nothing from 1 to 163: a large component keeps its lowest value */
  memset(h, 0, sizeof h);
  h[200] = 50;
  EXPECT_EQ(ComponentThreshold(h, 200, 200, 0), 200);
  /* ... a small one takes 16 with holes, else min(max(Lh, th), L), clamped */
  struct { uint8_t th; int holes; int want; } flat[] = {{5, 0, 16}, {18, 0, 18}, {100, 0, 20}, {100, 2, 16}};
  for (const auto& f : flat) {
    memset(h, 0, sizeof h);
    h[200] = 50;
    EXPECT_EQ(ComponentThreshold(h, 50, f.th, f.holes), f.want) << int(f.th);
  }
  /* one closed mode at 10: P0 + Lh */
  memset(h, 0, sizeof h);
  Bump(h, 10, 40);
  EXPECT_EQ(ComponentThreshold(h, 80, 50, 0), 20);
  /* the same with th 127 and holes: min(V0 + L, 126), clamped to 116 */
  Levels(120);
  memset(h, 0, sizeof h);
  Bump(h, 10, 40);
  EXPECT_EQ(ComponentThreshold(h, 80, 127, 2), 116);
  /* two modes, the first the higher: with L 20 min(D + L, V0) = V0 = 14 -> 16 */
  Levels(20);
  memset(h, 0, sizeof h);
  Bump(h, 10, 400);
  Bump(h, 40, 40);
  EXPECT_EQ(ComponentThreshold(h, 900, 50, 0), 16);
  /* with L 255 the rule gives D + L = 263: kept at 116, not wrapped to 7 */
  Levels(255);
  memset(h, 0, sizeof h);
  Bump(h, 10, 400);
  Bump(h, 40, 40);
  EXPECT_EQ(ComponentThreshold(h, 900, 50, 0), 116);
  /* the histogram is smoothed in place */
  EXPECT_EQ(h[10], 200u + 400u + 200u);
}

TEST_F(ScanEye2, CloseBlankCellsPatterns) {
  const long hw = 7, hh = 6;
  std::vector<uint8_t> f(hw * hh, 60), scratch(hw * hh);
  /* no paper cell: only the border changes, to 128 */
  CloseBlankCells(f.data(), scratch.data(), hw, hh);
  for (long y = 0; y < hh; ++y)
    for (long x = 0; x < hw; ++x) {
      const bool border = x == 0 || y == 0 || x == hw - 1 || y == hh - 1;
      EXPECT_EQ(f[y * hw + x], border ? 128 : 60);
    }
  /* a paper cell enclosed by ink is not made blank: the diagonal gaps of
   * its ink neighbours close over it; a paper cell among paper becomes blank */
  std::fill(f.begin(), f.end(), 60);
  f[2 * hw + 2] = 255;
  CloseBlankCells(f.data(), scratch.data(), hw, hh);
  EXPECT_EQ(f[2 * hw + 2], 60);
  /* ink at the two lower corners only does not enclose it: blank */
  std::fill(f.begin(), f.end(), 255);
  f[3 * hw + 1] = f[3 * hw + 3] = 60;
  CloseBlankCells(f.data(), scratch.data(), hw, hh);
  EXPECT_EQ(f[2 * hw + 2], 254);
  std::fill(f.begin(), f.end(), 255);
  CloseBlankCells(f.data(), scratch.data(), hw, hh);
  EXPECT_EQ(f[3 * hw + 3], 254);
}

TEST_F(ScanEye2, EdgeNeighbourCodes) {
  const long TW = 6, TH = 5;
  std::vector<uint8_t> c(TW * TH, 0xFE), scratch(TW * TH);
  c[2 * TW + 1] = 0x4D;
  c[2 * TW + 3] = 0x81;
  c[0 * TW + 4] = 0x4D;
  MarkEdgeNeighbours(c.data(), scratch.data(), TW, TH);
  EXPECT_EQ(c[2 * TW + 2], 128); /* edges left and right: left wins */
  EXPECT_EQ(c[2 * TW + 4], 128); /* left of it the weak edge */
  EXPECT_EQ(c[1 * TW + 4], 32);  /* the edge above */
  EXPECT_EQ(c[1 * TW + 1], 16);  /* the edge below */
  EXPECT_EQ(c[0 * TW + 0], 0xFE); /* the border keeps its value */
}

TEST_F(ScanEye2, BackgroundSeparationCells) {
  Levels(20);
  const long hw = 6, hh = 5, p = 4, TW = 2 * hw + 2 * p;
  std::vector<uint8_t> thumb(TW * (2 * hh + 2 * p), 200), plane(hw * hh, 100), flat(hw * hh);
  auto cell = [&](long x, long y, int v) {
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) thumb[(p + 2 * y + j) * TW + p + 2 * x + i] = uint8_t(v);
  };
  cell(2, 2, 40);
  cell(3, 1, 128);
  plane[2 * hw + 4] = 128; /* a lone backing mark inside the page */
  for (long x = 0; x < hw; ++x) plane[x] = 128; /* the first row is backing */
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.BackgroundColor = 255;
  const int level[10] = {40, 200, 0, 0, 0, 0, 0, 0, 0, 0};
  const int end[10] = {60, 256, 256, 256, 256, 256, 256, 256, 60, 90};
  BackgroundSeparation(plane.data(), flat.data(), thumb.data(), TW, &ni, 2, level, end, int(p), 50, hw, hh);
  EXPECT_EQ(plane[2 * hw + 2], 40);
  EXPECT_EQ(plane[1 * hw + 3], 129); /* 128 is kept for the backing */
  EXPECT_EQ(plane[2 * hw + 4], 200); /* the lone mark takes its gray value */
  EXPECT_EQ(plane[0], 128);
  EXPECT_EQ(flat[0], 128);
  EXPECT_EQ(flat[2 * hw + 2], 60); /* ink: the end of its mode */
  EXPECT_EQ(flat[3 * hw + 1], 255);
}

/* A spiral corridor one cell wide, thousands of cells long, walls one cell thick. */
std::vector<uint8_t> Spiral(long n, uint8_t wall, uint8_t path, long* cells) {
  std::vector<uint8_t> g(size_t(n) * n, wall);
  auto inside = [&](long x, long y) { return x >= 0 && y >= 0 && x < n && y < n; };
  auto free2 = [&](long x, long y) { return inside(x, y) && g[size_t(y) * n + x] == wall; };
  long x = 0, y = 0, dx = 1, dy = 0, turns = 0;
  g[0] = path;
  *cells = 1;
  while (turns < 2) {
    const long nx = x + dx, ny = y + dy;
    if (free2(nx, ny) && (!inside(nx + dx, ny + dy) || g[size_t(ny + dy) * n + nx + dx] == wall)) {
      x = nx;
      y = ny;
      g[size_t(y) * n + x] = path;
      ++*cells;
      turns = 0;
    } else {
      const long t = dx;
      dx = -dy;
      dy = t;
      ++turns;
    }
  }
  return g;
}

long Count(const std::vector<uint8_t>& g, uint8_t v) { return long(std::count(g.begin(), g.end(), v)); }

TEST_F(ScanEye2, DeepFillsAreComplete) {
  const long n = 121;
  long cells = 0;
  std::vector<uint8_t> g = Spiral(n, 255, 60, &cells);
  ASSERT_GT(cells, 6000);
  const long pathCells = Count(g, 60);
  const int64_t bounds[4] = {0, 0, n, n};
  EXPECT_EQ(FillSameValueWhole(g.data(), n, 0, 0, bounds, 90, 60), 0);
  EXPECT_EQ(Count(g, 90), pathCells);
  EXPECT_EQ(Count(g, 60), 0);
  EXPECT_EQ(nFillDepth, 0);
  EXPECT_EQ(pFillSeedHead, nullptr);

  /* a comb: a spine and long teeth; the statistics fill counts every cell */
  std::vector<uint8_t> comb(size_t(n) * n, 255);
  for (long x = 0; x < n; ++x) comb[x] = 70;
  for (long x = 0; x < n; x += 2)
    for (long y = 1; y < n; ++y) comb[size_t(y) * n + x] = 70;
  const long combCells = Count(comb, 70);
  std::vector<uint8_t> visit(comb), mark(comb), gray(size_t(n) * n, 33);
  std::vector<uint8_t> cls(size_t(4 * n) * (2 * n), 0x4D);
  uint32_t other = 0, otherSum = 0, edges = 0, edgeSum = 0, hist[256] = {};
  hist[255] = 255;
  EXPECT_EQ(FillFlatRegionWhole(visit.data(), gray.data(), cls.data(), visit.data(), mark.data(), n, 2 * n, 0, 0, 71,
                                bounds, &other, &otherSum, hist, &edges, &edgeSum),
            0);
  EXPECT_EQ(long(other + edges), combCells);
  EXPECT_EQ(otherSum + edgeSum, 33u * uint32_t(combCells));
  EXPECT_EQ(Count(mark, 71), combCells);
  EXPECT_EQ(Count(visit, 70), 0);
}

TEST_F(ScanEye2, FlatColorRelabelsASpiralWhole) {
  Levels(20);
  /* a spiral three cells wide of blank cells (254) on paper, on a grid of
   * 180 x 181 cells: one region of about 16000 cells in a single chain */
  long cells = 0;
  const std::vector<uint8_t> s = Spiral(60, 255, 254, &cells);
  const long p = 6, hw = 180, hh = 181, TW = 2 * hw + 2 * p, TH = 2 * (hh - 1) + 2 * p;
  std::vector<uint8_t> plane(size_t(2) * hw * hh + hw, 255);
  for (long y = 0; y < 180; ++y)
    for (long x = 0; x < 180; ++x) plane[size_t(y) * hw + x] = s[size_t(y / 3) * 60 + x / 3];
  for (long i = 0; i < hw * hh; ++i) plane[size_t(hw * hh + i)] = plane[size_t(i)] == 254 ? 40 : 230;
  std::vector<uint8_t> scratch(size_t(TW) * TH), region(size_t(TW) * TH, 0), cls(size_t(TW) * TH, 0x4D);
  std::vector<uint8_t> thumb(size_t(TW) * TH, 0);
  const int64_t half[4] = {0, 0, hw, hh - 1};
  const int ends[10] = {90, 256, 256, 256, 256, 256, 256, 256, 90, 100};
  ASSERT_EQ(FlatColor(plane.data(), scratch.data(), region.data(), cls.data(), thumb.data(), 255, half, TW, TH,
                      int(p), ends),
            0);
  /* every corridor cell carries one and the same new level */
  std::vector<int> levels;
  for (long y = 3; y < 177; ++y)
    for (long x = 3; x < 177; ++x)
      if (s[size_t(y / 3) * 60 + x / 3] == 254) levels.push_back(plane[size_t(y) * hw + x]);
  ASSERT_GT(levels.size(), 10000u);
  for (int v : levels) ASSERT_EQ(v, levels[0]);
  EXPECT_NE(levels[0], 127); /* the fill's own mark, relabelled */
  EXPECT_NE(levels[0], 254);
  const long rx = 3 * 30 + 1, ry = 3 * 0 + 1; /* a corridor cell's 2 x 2 region cells */
  EXPECT_EQ(region[size_t(p + 2 * ry) * TW + p + 2 * rx], levels[0]);
  EXPECT_EQ(nFillDepth, 0);
  EXPECT_EQ(pFillSeedHead, nullptr);
}

TEST_F(ScanEye2, GraySubAreaPacking) {
  /* 3 rows of 21 values with a border of 2: 2 whole bytes a row */
  const long len = 21, border = 2, stride = len + 2 * border;
  std::vector<uint8_t> plane(size_t(stride) * (3 + 2 * border), 0);
  for (long r = 0; r < 3; ++r)
    for (long x = 0; x < len; ++x) plane[size_t(r + border) * stride + border + x] = uint8_t(x * 12);
  std::vector<uint8_t> out(3 * 4, 0xEE);
  EXPECT_EQ(GraySubArea2BW(out.data(), plane.data(), 3, len, 4, 100, 0, 0, border), 0);
  for (long r = 0; r < 3; ++r) {
    EXPECT_EQ(out[r * 4 + 0], 0x00); /* 0..84 */
    EXPECT_EQ(out[r * 4 + 1], 0x7F); /* 96 | 108..180 */
    EXPECT_EQ(out[r * 4 + 2], 0xEE); /* beyond the whole bytes: left alone */
  }
  /* fewer output bytes than whole input bytes: only those are written */
  std::vector<uint8_t> narrow(3, 0xEE);
  GraySubArea2BW(narrow.data(), plane.data(), 3, len, 1, 100, 0, 0, border);
  EXPECT_EQ(narrow, std::vector<uint8_t>(3, 0x00));
}

TEST_F(ScanEye2, NegativeFlagKeepsOnlyEdgePixels) {
  const ThPage page = Page(640, 560, 300);
  NIDATA ni = RecordOf(page, 300);
  std::vector<uint8_t> out((page.w / 8) * page.h), plain(out.size());
  long status = 0;
  ASSERT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0xFFFFFFFFu), 0);
  ni = RecordOf(page, 300);
  ASSERT_EQ(DoScanEye(plain.data(), page.px.data(), &ni, page.h, &status, 0), 0);
  const ThScore s = ScoreBitmap(page, out.data(), page.w / 8);
  EXPECT_GE(s.paperKept, 0.99);
  long blackNeg = 0, blackPlain = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    blackNeg += 8 - __builtin_popcount(out[i]);
    blackPlain += 8 - __builtin_popcount(plain[i]);
  }
  EXPECT_GT(blackNeg, 0);
  EXPECT_LE(blackNeg, blackPlain);
}

/* Dots on white paper, blurred and noisy like a scan: one text component
 * per dot on the grid. */
ThPage Dots(uint32_t size, uint32_t spacing, uint32_t dotSize = 4) {
  ThPage p;
  p.w = p.h = size;
  p.bytes = 1;
  p.bpl = size;
  p.truth.assign(size_t(size) * size, 0);
  std::vector<int> g(size_t(size) * size);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const bool margin = x < 60 || y < 60 || x >= size - 60 || y >= size - 60;
      const uint32_t dx = x % spacing, dy = y % spacing;
      const bool dot = !margin && dx >= 4 && dx < 4 + dotSize && dy >= 4 && dy < 4 + dotSize;
      const bool rim = !margin && dx >= 3 && dx < 5 + dotSize && dy >= 3 && dy < 5 + dotSize && !dot;
      g[size_t(y) * size + x] = dot ? 40 : 232;
      p.truth[size_t(y) * size + x] = dot ? 1 : (rim ? 2 : 0);
    }
  std::vector<int> t(g);
  for (uint32_t y = 1; y + 1 < size; ++y)
    for (uint32_t x = 1; x + 1 < size; ++x) {
      int sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += (2 - std::abs(i)) * (2 - std::abs(j)) * g[size_t(y + j) * size + x + i];
      t[size_t(y) * size + x] = sum / 16;
    }
  thpage_detail::Lcg rng{77};
  p.px.resize(t.size());
  for (size_t i = 0; i < t.size(); ++i) p.px[i] = uint8_t(std::clamp(t[i] + rng.range(-4, 4), 0, 255));
  return p;
}

TEST_F(ScanEye2, ManyLabelsTakeTheFlatColourRoad) {
  /* 600 x 600 at 300 dpi: a grid of 100 x 101 cells and 78 records; dots
   * 24 and 18 pixels apart give 400 and 676 text components. */
  for (uint32_t spacing : {24u, 18u}) {
    SCOPED_TRACE(spacing);
    const ThPage page = Dots(600, spacing, 8);
    NIDATA ni = RecordOf(page, 300);
    std::vector<uint8_t> out((page.w / 8) * page.h);
    long status = 0;
    std::string t;
    {
      LogFolder log;
      ASSERT_EQ(DoScanEye(out.data(), page.px.data(), &ni, page.h, &status, 0), 0);
      t = log.Text();
    }
    const size_t labels = t.find("] pBlood\n"), flat = t.find("FlatColor in");
    ASSERT_NE(labels, std::string::npos);
    ASSERT_NE(flat, std::string::npos);
    EXPECT_LT(labels, flat);
    const ThScore sc = ScoreBitmap(page, out.data(), page.w / 8);
    EXPECT_GE(sc.inkFound, 0.95);
    EXPECT_GE(sc.paperKept, 0.98);
  }
}

TEST_F(ScanEye2, ArbitrarySmallPagesRunClean) {
  /* sizes, tiers, depths, levels, backing bytes and contents at random;
   * every buffer exactly as large as the record says */
  thpage_detail::Lcg rng{2024};
  static const uint16_t kDpi[8] = {75, 150, 200, 249, 300, 400, 600, 800};
  for (int round = 0; round < 400; ++round) {
    const uint32_t w = uint32_t(rng.range(1, 140)), h = uint32_t(rng.range(1, 140));
    const int bytes = rng.range(0, 2) == 0 ? 1 : (rng.range(0, 1) ? 3 : 4);
    const uint32_t bpl = w * uint32_t(bytes) + uint32_t(rng.range(0, 3));
    std::vector<uint8_t> page(size_t(bpl) * h);
    const int kind = rng.range(0, 3);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < bpl; ++x) {
        int v;
        switch (kind) {
          case 0: v = rng.range(0, 255); break;
          case 1: v = ((x / 5 + y / 3) % 4 == 0) ? 30 : 220; break;
          case 2: v = (x < 10 || y < 10 || x + 10 > bpl || y + 10 > h) ? 25 : 128; break;
          default: v = int((x * 7 + y * 11) & 255); break;
        }
        page[size_t(y) * bpl + x] = uint8_t(v);
      }
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = uint8_t(bytes == 1 ? 2 : (bytes == 3 ? 4 : (rng.range(0, 1) ? 8 : 16)));
    ni.InImage.BitsPerPixel = uint8_t(8 * bytes);
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = bpl;
    ni.InImage.XRes = ni.InImage.YRes = kDpi[rng.range(0, 7)];
    ni.InImage.BackgroundColor = uint8_t(rng.range(0, 255));
    ni.OutImage.OutMode = uint16_t(rng.range(0, 1));
    ni.OutImage.BW.Mode = 10;
    ni.OutImage.BW.Contrast = uint8_t(rng.range(0, 3) == 0 ? rng.range(0, 255) : 0);
    ni.OutImage.BW.ColorFilter = uint8_t(rng.range(0, 5));
    ni.OutImage.BW.BytesPerLine = uint16_t(w / 8 + uint32_t(rng.range(0, 2)));
    std::vector<uint8_t> out(size_t(ni.OutImage.BW.BytesPerLine) * h + 1);
    const NIDATA before = ni;
    long status = 0;
    const long msg = DoScanEye(out.data(), page.data(), &ni, h, &status, rng.range(0, 4) == 0 ? 0xFFFFFFFFu : 0);
    ASSERT_TRUE(msg == 0 || msg == -4005) << round << ": " << msg;
    ASSERT_EQ(ni.InImage.Pixel, before.InImage.Pixel);
    ASSERT_EQ(ni.InImage.Line, before.InImage.Line);
    ASSERT_EQ(ni.InImage.BackgroundColor, before.InImage.BackgroundColor);
  }
}

TEST_F(ScanEye2, SpareThreeByThreePasses) {
  const long w = 5, h = 5;
  std::vector<uint8_t> plane(w * h, 255), scratch(w * h), gray(w * h, 200);
  plane[2 * w + 2] = 40;
  plane[1 * w + 1] = 40;
  FillWhiteByNeighbours(plane.data(), scratch.data(), w, h, 7);
  EXPECT_EQ(plane[2 * w + 2], 40);  /* seven 255 neighbours: not more than 7 */
  FillWhiteByNeighbours(plane.data(), scratch.data(), w, h, 6);
  EXPECT_EQ(plane[2 * w + 2], 255); /* more than 6 */
  EXPECT_EQ(plane[1 * w + 1], 255);
  /* a white pixel lighter than most of its neighbours takes its left value */
  std::fill(plane.begin(), plane.end(), 255);
  plane[2 * w + 1] = 77;
  gray[2 * w + 2] = 250;
  FillWhiteByGray(plane.data(), gray.data(), scratch.data(), w, h, 8);
  EXPECT_EQ(plane[2 * w + 2], 255);
  FillWhiteByGray(plane.data(), gray.data(), scratch.data(), w, h, 7);
  EXPECT_EQ(plane[2 * w + 2], 77);
}

/* A work block for the labelling alone: a grid of hw x hh cells. */
struct LabelWork {
  ScanEye2Work w{};
  std::vector<uint8_t> flat, region, tables;
  LabelWork(long hw, long hh, uint64_t cap, uint64_t K, uint64_t slots) {
    w.plan.hw = uint64_t(hw);
    w.plan.hh = uint64_t(hh);
    w.plan.Nh = uint64_t(hw * hh);
    w.plan.p = 4;
    w.plan.TW = uint64_t(2 * hw + 8);
    w.plan.TH = uint64_t(2 * hh + 8);
    flat.assign(size_t(2 * hw * hh + hw), 255);
    region.assign(size_t(w.plan.TW * w.plan.TH), 0x11);
    tables.assign(size_t(8 * hw * hh + 44 * cap + 8 * (hw + 2) + 1024 * slots + 64), 0);
    uint8_t* t = reinterpret_cast<uint8_t*>((uintptr_t(tables.data()) + 15) & ~uintptr_t(15));
    w.pFlat = flat.data();
    w.pRegion = region.data();
    w.pBlood = reinterpret_cast<int32_t*>(t);
    w.pText = t + 8 * hw * hh;
    w.pBlank = w.pText + 32 * cap;
    w.pLine = reinterpret_cast<int32_t*>(w.pBlank + 12 * cap);
    w.pBlankLine = w.pLine + hw + 2;
    w.pHist = reinterpret_cast<uint8_t*>(w.pBlankLine + hw + 2);
    w.tableCap = cap;
    w.K = K;
    w.histSlots = slots;
  }
  void Cell(long x, long y, uint8_t f, uint8_t g) {
    flat[size_t(y * long(w.plan.hw) + x)] = f;
    flat[size_t(long(w.plan.Nh) + y * long(w.plan.hw) + x)] = g;
  }
};

TEST_F(ScanEye2, LabelsBoundedByTablesAndHistogramSlots) {
  Levels(20);
  const long hw = 40, hh = 41;
  /* isolated ink cells two apart on blank paper: 400 text components */
  auto dots = [&](LabelWork& lw) {
    std::fill(lw.flat.begin(), lw.flat.begin() + hw * hh, 0xFE);
    for (long y = 0; y < hh - 1; y += 2)
      for (long x = 0; x < hw; x += 2) lw.Cell(x, y, 60, 50);
  };
  {
    LabelWork lw(hw, hh, 1000, 1000, 4);
    dots(lw);
    EXPECT_TRUE(ScanEye2LabelComponents(lw.w));
    EXPECT_EQ(lw.region[size_t(4 + 0) * lw.w.plan.TW + 4], 60); /* its lowest value, clamped range */
  }
  {
    LabelWork lw(hw, hh, 1000, 399, 4); /* more text labels than K */
    dots(lw);
    EXPECT_FALSE(ScanEye2LabelComponents(lw.w));
  }
  {
    LabelWork lw(hw, hh, 300, 1000, 4); /* more labels than the tables hold */
    dots(lw);
    EXPECT_FALSE(ScanEye2LabelComponents(lw.w));
    EXPECT_EQ(lw.region[size_t(4) * lw.w.plan.TW + 4], 0x11); /* pRegion untouched */
  }
  /* three large components need three histograms: two slots are not enough */
  auto bars = [&](LabelWork& lw) {
    std::fill(lw.flat.begin(), lw.flat.begin() + hw * hh, 0xFE);
    for (long b = 0; b < 3; ++b)
      for (long y = 2 + 12 * b; y < 2 + 12 * b + 4; ++y)
        for (long x = 2; x < 38; ++x) lw.Cell(x, y, 60, uint8_t(40 + (x % 5)));
  };
  {
    LabelWork lw(hw, hh, 1000, 1000, 2);
    bars(lw);
    EXPECT_FALSE(ScanEye2LabelComponents(lw.w));
  }
  {
    LabelWork lw(hw, hh, 1000, 1000, 3);
    bars(lw);
    EXPECT_TRUE(ScanEye2LabelComponents(lw.w));
    const uint8_t th = lw.region[size_t(4 + 2 * 3) * lw.w.plan.TW + 4 + 2 * 5];
    EXPECT_GE(th, 16);
    EXPECT_LE(th, 116);
    EXPECT_EQ(lw.region[size_t(4 + 2 * 20) * lw.w.plan.TW + 4 + 2 * 5], 0xFF); /* blank between bars */
  }
}

}  // namespace
