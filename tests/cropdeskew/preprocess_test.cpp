/*
 * preprocess_test.cpp - the sample image, edge maps and first box of a
 * detection call, on small made-up strips and on generated feeder pages
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/cdcresize.h"
#include "cropdeskew/cdcskew.h"
#include "cropdeskew/preprocess_allocfail.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "support/feeder_page.h"

namespace {

/* The records of context 0, both sides reset. */
struct Records {
  CDCBgInfo* bg;
  CDCInputInfo* in;
  CDCInfo* info;
  CDCDocInfo* doc;
  CDCOutputInfo* out;
  Records() {
    cdcSetContext(0);
    bg = cdcGetBgInfo();
    in = cdcGetInputInfo();
    info = cdcGetCDCInfo();
    doc = cdcGetDocInfo();
    out = cdcGetOutputInfo();
    Reset();
  }
  ~Records() { Reset(); }
  void Reset() {
    cdcResetInfo(1, bg, in, info, doc, out);
    cdcResetInfo(0, bg, in, info, doc, out);
    in->IsPageMode = 0;
    bg->DoUseBackgroundLum = 1;
    bg->DoUseBackgroundChr = 1;
    bg->doGetBackgroundRegionEdge = 0;
  }
  /* What the settings step of a detection call does to the records this
   * test relies on: the per-call clearing, the side, the resolutions and
   * the join of the side's kept tail into its top strip. */
  void BeginCall(int side, int dpiX, int dpiY, int pageMode) {
    cdcDeleteInputInfo(in);
    cdcDeleteCDCInfo(info);
    cdcDeleteDocInfo(doc);
    cdcDeleteOutputInfo(out);
    in->nIsRearSide = side;
    in->IsPageMode = pageMode;
    in->XResolution = dpiX;
    in->YResolution = dpiY;
    in->nMeasureBackingNow = side ? in->nMeasureBackingB : in->nMeasureBackingA;
    (side ? in->nMeasureBackingB : in->nMeasureBackingA) = 0;
    uint8_t*& top = side ? in->pTopExImageB : in->pTopExImageA;
    int& lines = side ? in->nTopExImageBLines : in->nTopExImageALines;
    FreeMemoryInternal(top);
    top = side ? in->pTopExImageBNext : in->pTopExImageANext;
    lines = side ? in->nTopExImageBNextLines : in->nTopExImageANextLines;
    (side ? in->pTopExImageBNext : in->pTopExImageANext) = nullptr;
    (side ? in->nTopExImageBNextLines : in->nTopExImageANextLines) = 0;
  }
};

/* A plain strip: backing `bg` with a white page from row `top` on between
 * columns `left` and `right`. */
struct Strip {
  int w, h, ch, bpl;
  std::vector<uint8_t> px;
  std::vector<const uint8_t*> rows;
  Strip(int width, int height, int channels, int bg = 128, int top = 40, int left = 30, int right = -30)
      : w(width), h(height), ch(channels), bpl(width * channels) {
    if (right < 0) right += width;
    px.assign((size_t)h * bpl, (uint8_t)bg);
    for (int y = top; y < h; ++y)
      for (int x = left; x < right; ++x)
        for (int c = 0; c < ch; ++c) px[(size_t)y * bpl + (size_t)x * ch + c] = 240;
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + (size_t)y * bpl);
  }
};

int Preprocess(Records& r, const Strip& s, int scanTop = 0, int scanBottom = -1, CDCBadPixelInfo* bad = nullptr,
        const uint8_t* ir = nullptr, int nonuniform = 0) {
  return cdcPreprocessing(bad, r.bg, r.in, r.info, nonuniform, 0, 0, s.rows.data(), 0.06, 8, s.ch, 0, s.w, 0, 0,
                          scanTop, scanBottom < 0 ? s.h : scanBottom, s.h, s.bpl, ir, ir ? s.w : 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

/* Runs fn with the engine's log at level 5 in a fresh folder; returns the log. */
template <class F>
std::string Logged(F fn, uint32_t extra = 0) {
  char dir[] = "/tmp/cdcpre-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  SetDebugSettings((int)(5 | extra), dir);
  fn();
  SetDebugSettings(0, "");
  std::string log = ReadFile(std::string(dir) + "/DebugLog.Log");
  (void)system((std::string("rm -rf ") + dir).c_str());
  return log;
}

bool Has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

}  // namespace

/* ---- refusals and sizes ---------------------------------------------------- */

TEST(cdcPreprocessing, SizeChecks) {
  Records r;
  struct Case {
    int w, h, dpiX, dpiY, scanTop, scanBottom;
    int result;
  } cases[] = {
      {79, 200, 100, 100, 0, -1, 2},      /* 0.79 inch wide */
      {80, 200, 100, 100, 0, -1, 1},      /* 0.8 inch */
      {200, 79, 100, 100, 0, -1, 2},      /* 0.79 inch tall */
      {200, 300, 100, 100, 100, 179, 2},  /* a 0.79-inch scan area */
      {237, 300, 300, 100, 0, -1, 2},     /* 0.79 inch at 300 dpi */
      {200, 200, 0, 100, 0, -1, -2},      /* resolutions below 1 */
      {200, 200, 100, 0, 0, -1, -2},
      {200, 200, -100, 100, 0, -1, -2},
      {200, 200, 100, 65536, 0, -1, -2}, /* no scanner's resolution */
  };
  for (const Case& k : cases) {
    Strip s(k.w, k.h, 1, 128, 10, 5, -5);
    r.BeginCall(0, k.dpiX, k.dpiY, 0);
    EXPECT_EQ(Preprocess(r, s, k.scanTop, k.scanBottom), k.result) << k.w << "x" << k.h;
    if (k.result != 1) {
      EXPECT_EQ(r.info->pSmpImageOrg, nullptr);
      EXPECT_EQ(r.info->pEdge, nullptr);
      EXPECT_EQ(r.in->pCalLLOI, nullptr);
      EXPECT_EQ(r.in->pPOI, nullptr);
      EXPECT_EQ(r.info->nNoEdgeA, 0);
    }
  }
  /* 65536 columns: not supported, nothing read */
  std::vector<const uint8_t*> rows(100, nullptr);
  r.BeginCall(0, 100, 100, 0);
  EXPECT_EQ(cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, rows.data(), 0.06, 8, 1, 0, 65536, 0, 0, 0, 100,
                             100, 65536, nullptr, 0),
            -4);
  EXPECT_EQ(cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, nullptr, 0.06, 8, 1, 0, 500, 0, 0, 0, 100, 100,
                             500, nullptr, 0),
            2);
  /* IR recorded for the side but not given */
  Strip s(200, 200, 1);
  r.in->nHasIRA = 1;
  EXPECT_EQ(Preprocess(r, s), -2);
  r.in->nHasIRA = 0;
  /* other unusable arguments */
  EXPECT_EQ(cdcPreprocessing(nullptr, nullptr, r.in, r.info, 0, 0, 0, s.rows.data(), 0.06, 8, 1, 0, 200, 0, 0, 0, 200,
                             200, 200, nullptr, 0),
            -2);
  EXPECT_EQ(cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, s.rows.data(), 0.06, 8, 1, 0, 200, 0, 0, 0, 200,
                             200, 199, nullptr, 0),
            -2); /* rows shorter than their pixels */
  EXPECT_EQ(cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, s.rows.data(), 0.06, 8, 2, 0, 100, 0, 0, 0, 200,
                             200, 200, nullptr, 0),
            -4); /* two channels */
  EXPECT_EQ(cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, s.rows.data(), 0.06, 8, 1, 0, 200, 0, 0, 0, 201,
                             200, 200, nullptr, 0),
            -2); /* scan area below the strip */
  EXPECT_EQ(cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, s.rows.data(), 0.06, 8, 1, 0, 200, 100, 100, 0,
                             200, 200, 200, nullptr, 0),
            -2); /* cuts over the whole width */
}

TEST(cdcPreprocessing, SampleGeometry) {
  Records r;
  Strip s(400, 300, 3, 128, 40);
  r.BeginCall(1, 200, 100, 0);
  ASSERT_EQ(Preprocess(r, s), 1);
  const CDCInfo& i = *r.info;
  EXPECT_EQ(i.fSmpScaleX, 2.0f);
  EXPECT_EQ(i.fSmpScaleY, 1.0f);
  EXPECT_EQ(i.SampleResolution, 100);
  EXPECT_EQ(i.SampleWidth, 200);
  EXPECT_EQ(i.SampleHeight, 299); /* 299 >= 300 - 1: one less */
  EXPECT_EQ(i.nSmpStride, 200);
  EXPECT_EQ(i.SmpHeightExtra, 100);
  EXPECT_EQ(i.SmpHeightMemDiff, 0);
  EXPECT_EQ(i.nEdgeStride, 232);
  EXPECT_EQ(i.nEdgeOriginOffset, 16 * 233);
  EXPECT_EQ(i.nEdgePlaneSize, (299 + 100 + 32) * 232);
  EXPECT_EQ(i.pEdgeOrigin, i.pEdge + 16 * 233);
  EXPECT_EQ(i.pIREdgeOrigin, i.pEdge + i.nEdgePlaneSize + 16 * 233);
  EXPECT_EQ(i.pROI, nullptr); /* neither page mode nor switch-background */
  EXPECT_NE(i.pSmpImageOrg, nullptr);
  EXPECT_NE(i.pSmpImageLum, nullptr);
  EXPECT_EQ(r.in->nPOIWidth, 400);
  EXPECT_EQ(r.in->pPOINow, r.in->pPOI + 200);
  for (int x = 0; x < 400; ++x) {
    ASSERT_EQ(r.in->pPOINow[x], 0xff);
    ASSERT_EQ(r.in->pPOIPos[x], x);
  }
  EXPECT_EQ(r.in->pPOINow[-1], 0);
  EXPECT_EQ(r.in->pPOIPos[-200], 0);
  EXPECT_EQ(r.in->pPOIPos[599], 399);
  EXPECT_EQ(r.in->pCalLineFlags, r.in->pCalLLOI);
  EXPECT_EQ(r.in->pCalColumnShift, r.in->pCalLLOI + 300 + 2000 + 200);
  /* the edge margins are zero */
  for (int x = -16; x < 200 + 16; ++x) ASSERT_EQ(i.pEdgeOrigin[-i.nEdgeStride + x], 0);
  /* the page's top border is an edge, and the box holds it */
  EXPECT_GE(i.nDocPos_Top, 1);
  EXPECT_LE(i.nDocPos_Top, 40);
}

TEST(cdcPreprocessing, CarriedRowsShare) {
  struct Case {
    int kept;       /* rows in the side's top strip */
    double angle;   /* last angle of the side */
    int measureNow; /* first document of the side */
    int used;
  } cases[] = {
      {0, 0, 1, 0},
      {100, 0, 0, 60},                                                 /* (int)(0.6 * 100 + 0.5) */
      {101, 0, 0, 61},                                                 /* 60.6 + 0.5 */
      {100, 10, 0, (int)((0.6 + 0.4 * std::tan(10 * 0.01745329)) * 100 + 0.5)},
      {100, -10, 0, (int)((0.6 + 0.4 * std::tan(10 * 0.01745329)) * 100 + 0.5)},
      {100, 80, 0, 100}, /* never above the rows kept */
  };
  for (const Case& k : cases) {
    Records r;
    Strip s(500, 200, 1, 20, 30);
    /* a first call of the side leaves its tail */
    r.BeginCall(0, 100, 100, 0);
    ASSERT_EQ(Preprocess(r, s), 1);
    ASSERT_EQ(cdcSetTopExImageNext(r.in, s.rows.data(), s.w, k.kept, s.bpl, s.bpl, nullptr, 0), 1);
    r.info->dAngleLastA = k.angle;
    r.BeginCall(0, 100, 100, 0);
    r.in->nMeasureBackingNow = k.measureNow;
    /* the previous bottom at the strip's end removes the carried part's
     * edges, so the box may come from the sides alone */
    const int rc = Preprocess(r, s);
    ASSERT_TRUE(rc == 1 || rc == 102) << k.kept;
    EXPECT_EQ(r.in->nTopExLinesUsed, k.used) << k.kept << " " << k.angle;
    EXPECT_EQ(r.info->nTopExSmpLines, (int)(k.used / 1.0f + 0.5f));
    EXPECT_EQ(r.in->pCalLineFlags, r.in->pCalLLOI + k.used);
    EXPECT_EQ(r.info->nIsNotFirstDoc, k.measureNow ? 0 : 1);
    EXPECT_EQ(r.info->SampleHeight, 199 + k.used);
  }
}

TEST(cdcPreprocessing, FirstCallRemovesNoBottomEdge) {
  /* The previous document ended 20 rows above the end of the previous
   * strip; its bottom edge comes back in the carried rows (sample row 25).
   * A later call of the side removes it; the first call of a side does
   * not. */
  for (int measureNow : {1, 0}) {
    Records r;
    Strip prev(300, 200, 1, 20, 0);
    for (int y = 180; y < 200; ++y) std::memset(prev.px.data() + (size_t)y * prev.bpl, 20, prev.bpl);
    r.BeginCall(0, 100, 100, 0);
    ASSERT_EQ(Preprocess(r, prev), 1);
    ASSERT_EQ(cdcSetTopExImageNext(r.in, prev.rows.data(), prev.w, prev.h, prev.bpl, prev.bpl, nullptr, 0), 1);
    ASSERT_EQ(r.in->nTopExImageANextLines, 75);
    r.info->nLastImageBottomLeftPosA = -20;
    r.info->nLastImageBottomPosA = -20;
    Strip s(300, 200, 1, 20, 60);
    r.BeginCall(0, 100, 100, 0);
    r.in->nMeasureBackingNow = measureNow;
    ASSERT_EQ(Preprocess(r, s), 1);
    ASSERT_EQ(r.in->nTopExLinesUsed, 45);
    int edges = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 40; x < 250; ++x) edges += r.info->pEdgeOrigin[y * r.info->nEdgeStride + x] >= 16;
    if (measureNow) EXPECT_GT(edges, 200);
    else EXPECT_EQ(edges, 0);
    /* the new page's top edge stays */
    int top = 0;
    for (int x = 40; x < 250; ++x) top += r.info->pEdgeOrigin[(45 + 60) * r.info->nEdgeStride + x] >= 16;
    EXPECT_GT(top, 150);
  }
}

TEST(cdcPreprocessing, PageModeROI) {
  Records r;
  Strip s(300, 400, 1, 128, 120, 40, -40);
  r.BeginCall(0, 100, 100, 1);
  ASSERT_EQ(Preprocess(r, s, 100, 350), 1);
  const CDCInfo& i = *r.info;
  ASSERT_NE(i.pROI, nullptr);
  EXPECT_EQ(i.nROIStride, i.nEdgeStride);
  EXPECT_EQ(i.SampleHeight, 349);
  EXPECT_EQ(i.SmpHeightMemDiff, 399 - 349);
  for (int y = -16; y < i.SampleHeight + i.SmpHeightMemDiff + 16; ++y) {
    for (int x = -16; x < i.SampleWidth + 16; ++x) {
      const uint8_t v = i.pROIOrigin[y * i.nROIStride + x];
      const bool inside = y >= 100 && y < i.SampleHeight && x >= 0 && x < i.SampleWidth;
      ASSERT_EQ(v, inside ? 0xff : 0) << x << "," << y;
    }
  }
  /* nothing is kept for the next call in page mode */
  EXPECT_EQ(cdcSetTopExImageNext(r.in, s.rows.data(), s.w, s.h, s.bpl, s.bpl, nullptr, 0), 1);
  EXPECT_EQ(r.in->nTopExImageANextLines, 0);
  /* no edges above the scan area */
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < i.SampleWidth; ++x) ASSERT_LT(i.pEdgeOrigin[y * i.nEdgeStride + x], 16);
}

TEST(cdcPreprocessing, StripeAndBadColumnSearches) {
  struct Case {
    int getBg, val, linePair, horiz, disableBad;
    bool stripe, bad;
  } cases[] = {
      {1, 63, 0, 1, 0, true, true},   {1, 64, 0, 1, 0, false, true}, {0, 63, 0, 1, 0, false, true},
      {1, 63, 0, 0, 0, false, true},  {1, 20, 1, 1, 0, false, false}, {1, 20, 0, 1, 1, true, false},
  };
  for (const Case& k : cases) {
    Records r;
    Strip s(300, 200, 1, 20, 50);
    r.bg->DoGetBackgroundA = k.getBg;
    r.bg->BackgroundValA = k.val;
    r.bg->DoDetectHorizontalA = k.horiz;
    r.bg->IsLinePairA = k.linePair;
    std::vector<int> line;
    if (k.linePair) {
      r.bg->pBgLineA = (int*)AllocateMemoryInternal(nullptr, 2 * 300 * sizeof(int), OV_ALLOC_ZEROFILL);
      r.bg->nBgLineSizeA = 300;
      r.bg->pBgLineCompA = r.bg->pBgLineA + 300;
    }
    r.BeginCall(0, 100, 100, 0);
    r.info->DisableDetectBadPixels = k.disableBad;
    CDCBadPixelInfo bad{1, 77};
    int rc = 0;
    const std::string log = Logged([&] { rc = Preprocess(r, s, 0, -1, &bad); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Has(log, "cdcPreprocessing cdcDetectBGCalibrationLine"), k.stripe) << k.val << " " << k.linePair;
    EXPECT_EQ(Has(log, "cdcPreprocessing cdcGetBadPixels_8u"), k.bad) << k.val << " " << k.linePair;
    EXPECT_EQ(Has(log, "cdcPreprocessing cdcCompensateLinePairBackground"), k.linePair != 0);
    EXPECT_EQ(bad.nBadPixelCount, 0);
  }
}

TEST(cdcPreprocessing, NarrowLinePairLineIsNotUsed) {
  /* a line measured on a 200-column strip cannot serve a 300-column one:
   * the call runs as without line pair (and so does search bad columns) */
  Records r;
  Strip s(300, 200, 1, 20, 50);
  r.bg->DoGetBackgroundA = 1;
  r.bg->BackgroundValA = 20;
  r.bg->IsLinePairA = 1;
  r.bg->pBgLineA = (int*)AllocateMemoryInternal(nullptr, 2 * 200 * sizeof(int), OV_ALLOC_ZEROFILL);
  r.bg->nBgLineSizeA = 200;
  r.bg->pBgLineCompA = r.bg->pBgLineA + 200;
  r.BeginCall(0, 100, 100, 0);
  int rc = 0;
  const std::string log = Logged([&] { rc = Preprocess(r, s); });
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(Has(log, "Warning!! Line-pair backing line of 200 columns"));
  EXPECT_FALSE(Has(log, "cdcCompensateLinePairBackground"));
  EXPECT_TRUE(Has(log, "cdcGetBadPixels_8u"));
  EXPECT_EQ(r.info->pnSmpLineBg, nullptr);
  EXPECT_EQ(r.bg->nBgLineSizeA, 200); /* the line stays as measured */
  EXPECT_EQ(r.bg->IsLinePairA, 1);
}

TEST(cdcPreprocessing, NoEdgeKeepsTheWholeImage) {
  Records r;
  Strip s(300, 200, 1, 128, 1000); /* backing only */
  r.BeginCall(0, 100, 100, 0);
  EXPECT_EQ(Preprocess(r, s), 102);
  EXPECT_EQ(r.info->nDocPos_Top, 1);
  EXPECT_EQ(r.info->nDocPos_Left, 1);
  EXPECT_EQ(r.info->nDocPos_Right, r.info->SampleWidth - 1);
  EXPECT_EQ(r.info->nDocPos_Bottom, r.info->SampleHeight - 1);
  EXPECT_NE(r.info->pSmpImageOrg, nullptr);
}

TEST(cdcPreprocessing, DumpsAtTheSampleSize) {
  Records r;
  Strip s(300, 250, 3, 20, 50);
  r.BeginCall(0, 150, 100, 0);
  char dir[] = "/tmp/cdcdump-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  SetDebugSettings((int)(5 | OV_DEBUG_IMAGES), dir);
  const int rc = Preprocess(r, s);
  SetDebugSettings(0, "");
  EXPECT_EQ(rc, 1);
  for (const char* name : {"OVCDC_ScaledImage_Org.tif", "OVCDC_edge.tif", "OVCDC_ScaledImage_Lum.tif",
                           "OVCDC_ScaledImage_Chr.tif"}) {
    const std::string path = std::string(dir) + "/" + name;
    NIDATA ni{};
    unsigned char* buf = nullptr;
    ASSERT_EQ(LoadTiff(path.c_str(), &ni, &buf), 0) << name;
    EXPECT_EQ(ni.InImage.Pixel, r.info->SampleWidth) << name;
    EXPECT_EQ(ni.InImage.Line, r.info->SampleHeight) << name;
    EXPECT_EQ(ni.InImage.XRes, 100) << name;
    FreeMemoryInternal(buf);
  }
  (void)system((std::string("rm -rf ") + dir).c_str());
}

TEST(cdcPreprocessing, EveryAllocationFailure) {
  struct Case {
    int channels, pageMode, nonuniform, darkBacking, linePair, ir, regionEdges;
  } cases[] = {
      {1, 0, 0, 0, 0, 0, 0}, /* bad-column search */
      {3, 1, 0, 0, 0, 0, 1}, /* page mode, ROI, chroma, edges inside the backing */
      {3, 0, 1, 0, 0, 0, 0}, /* IR-like plane of a nonuniform black backing */
      {1, 0, 0, 1, 0, 0, 0}, /* calibration-line search on a dark backing */
      {3, 0, 0, 1, 1, 0, 0}, /* line-pair backing */
      {1, 0, 0, 0, 0, 1, 0}, /* scanned IR plane */
  };
  for (const Case& k : cases) {
    Records r;
    Strip s(300, 200, k.channels, 20, 50);
    Strip ir(300, 200, 1, 220, 50);
    for (auto& v : ir.px) v = v == 240 ? 60 : v;
    auto Setup = [&] {
      r.BeginCall(0, 100, 100, k.pageMode);
      r.in->nHasIRA = k.ir;
      r.bg->doGetBackgroundRegionEdge = k.regionEdges;
      r.info->nNoEdgeA = 0;
      if (k.darkBacking) {
        r.bg->DoGetBackgroundA = 1;
        r.bg->BackgroundValA = 20;
      }
      if (k.linePair && r.bg->pBgLineA == nullptr) {
        r.bg->IsLinePairA = 1;
        r.bg->pBgLineA = (int*)AllocateMemoryInternal(nullptr, 2 * 300 * sizeof(int), OV_ALLOC_ZEROFILL);
        r.bg->nBgLineSizeA = 300;
        r.bg->pBgLineCompA = r.bg->pBgLineA + 300;
      }
    };
    auto Call = [&] { return Preprocess(r, s, 0, -1, nullptr, k.ir ? ir.px.data() : nullptr, k.nonuniform); };
    Setup();
    int ok = 0;
    int blocks = CountAllocations([&] { ok = Call(); });
    ASSERT_TRUE(ok == 1 || ok == 102) << ok;
    ASSERT_GT(blocks, 5);
    /* the first four blocks are the call's own before the sample image
     * (the zero compensation, the calibration-line block, the bad-column
     * block and its twin) */
    for (int f = 0; f < blocks; ++f) {
      Setup();
      int rc = 0;
      FailAllocation(f, [&] { rc = Call(); });
      if (f < 4) {
        EXPECT_EQ(rc, -9) << f;
        EXPECT_EQ(r.info->nNoEdgeA, 0) << f;
      }
      /* the searches that go on without a work block (line pair,
       * calibration line, bad columns) leave a result of 1; every other
       * failure gives -9 with the sample planes freed and their geometry
       * cleared, and no document for the side */
      if (rc == -9) {
        EXPECT_EQ(r.info->pSmpImageOrg, nullptr) << f;
        EXPECT_EQ(r.info->pSmpImageLum, nullptr) << f;
        EXPECT_EQ(r.info->pEdge, nullptr) << f;
        EXPECT_EQ(r.info->pROI, nullptr) << f;
        EXPECT_EQ(r.info->pnSmpLineBg, nullptr) << f;
        EXPECT_EQ(r.info->SampleWidth, 0) << f;
        EXPECT_EQ(r.info->SampleHeight, 0) << f;
        if (f >= 4) EXPECT_EQ(r.info->nNoEdgeA, 1) << f;
      } else {
        EXPECT_EQ(rc, ok) << "allocation " << f;
        EXPECT_EQ(r.info->nNoEdgeA, 0) << f;
      }
    }
  }
}

TEST(cdcPreprocessing, ScannedIRConfirmsTheEdges) {
  /* Dirt on the backing shows in the visible rows but not in the IR rows
   * (light backing, dark document): with the IR plane its edges go, the
   * document's stay. */
  Records r;
  Strip s(300, 220, 1, 128, 80);
  for (int y = 20; y < 26; ++y)
    for (int x = 100; x < 200; ++x) s.px[(size_t)y * s.bpl + x] = 30;
  Strip ir(300, 220, 1, 220, 80);
  for (auto& v : ir.px) v = v == 240 ? 60 : v;
  auto EdgesIn = [&](int y0, int y1, int x0, int x1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += r.info->pEdgeOrigin[y * r.info->nEdgeStride + x] >= 16;
    return n;
  };
  r.BeginCall(0, 100, 100, 0);
  ASSERT_EQ(Preprocess(r, s), 1);
  EXPECT_GT(EdgesIn(15, 30, 100, 200), 100);
  r.BeginCall(0, 100, 100, 0);
  r.in->nHasIRA = 1;
  int rc = 0;
  const std::string log = Logged([&] { rc = Preprocess(r, s, 0, -1, nullptr, ir.px.data()); });
  ASSERT_EQ(rc, 1);
  EXPECT_TRUE(Has(log, "cdcPreprocessing cdcGetDocIREdges"));
  EXPECT_TRUE(Has(log, "cdcPreprocessing cdcMergeIREdges"));
  EXPECT_EQ(EdgesIn(0, 60, 0, r.info->SampleWidth), 0);
  EXPECT_GT(EdgesIn(76, 84, 60, 240), 100);
}
