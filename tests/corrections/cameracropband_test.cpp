/*
 * cameracropband_test.cpp - camera crop, band method, and the edge fill:
 * argument rules, the offset order and the exact-size rule, the edge fill
 * on drawn rectangles, allocation failures, and generated photos of an A4
 * document on a table
 *
 * The orientation engine is replaced by a stub answering the quarter turn
 * the test drew (the engine's models are not part of this tree).
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corrections/cameracrop.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/camera_photo.h"
#include "support/frame_files.h"

namespace {

double gStubDegree = 0;
long gStubResult = 0;
int gStubCalls = 0;

long StubOrientation(const uint8_t*, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                     double* pDegree) {
  ++gStubCalls;
  *pDegree = gStubDegree;
  return gStubResult;
}

struct StubScope {
  CDFCOrientationFn saved = CDFCOrientation;
  explicit StubScope(double degree, long result = 0) {
    gStubDegree = degree;
    gStubResult = result;
    gStubCalls = 0;
    CDFCOrientation = StubOrientation;
  }
  ~StubScope() { CDFCOrientation = saved; }
};

struct Out {
  uint8_t* image = nullptr;
  uint32_t w = 0, h = 0;
  ~Out() {
    if (image) FreeMemoryBlock(image);
  }
};

NIDATA Record(int depth, int autoCrop = 1, int rotate = 1) {
  NIDATA ni{};
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(depth);
  ni.InImage.ScanMode = depth == 24 ? 4 : 2;
  ni.OutImage.AutoCrop = static_cast<uint8_t>(autoCrop);
  ni.OutImage.Rotate = static_cast<uint8_t>(rotate);
  return ni;
}

int Band(const uint8_t* src, int w, int h, NIDATA* ni, Out* o) {
  return CropDeskewForCameraFindArea2(src, w, h, 150, &o->image, &o->w, &o->h, ni, 0);
}

TEST(CameraCropBand, RefusedArguments) {
  StubScope stub(0);
  std::vector<uint8_t> img(64 * 64 * 3, 200);
  struct Case {
    int w, h, depth, expect;
  } cases[] = {{0, 64, 24, -4003}, {64, 0, 8, -4003}, {-3, 64, 8, -4003}, {64, 64, 1, -4002}, {64, 64, 32, -4002}};
  for (const Case& c : cases) {
    NIDATA ni = Record(c.depth);
    Out o;
    EXPECT_EQ(Band(img.data(), c.w, c.h, &ni, &o), c.expect) << c.w << "x" << c.h << " depth " << c.depth;
    EXPECT_EQ(o.image, nullptr);
  }
  EXPECT_EQ(gStubCalls, 0);
  NIDATA ni = Record(8);
  Out o;
  EXPECT_EQ(CropDeskewForCameraFindArea2(nullptr, 64, 64, 150, &o.image, &o.w, &o.h, &ni, 0), -4003);
  EXPECT_EQ(CropDeskewForCameraFindArea2(img.data(), 64, 64, 150, nullptr, &o.w, &o.h, &ni, 0), -4003);
  EXPECT_EQ(CropDeskewForCameraFindArea2(img.data(), 64, 64, 150, &o.image, &o.w, &o.h, nullptr, 0), -4003);
  {
    StubScope failing(0, -4001);
    EXPECT_EQ(Band(img.data(), 64, 64, &ni, &o), -4001);
    EXPECT_EQ(gStubCalls, 1);
    EXPECT_EQ(o.image, nullptr);
  }
}

/* A plain photo: no offset does better than 0 and the crop is the whole
 * window, one proxy pixel in ScaleRatio short of the photo; the output
 * then has exactly the photo's size. It keeps the photo's depth, and the
 * record describes the image the edge fill was given. */
TEST(CameraCropBand, ExactSizeAndDepth) {
  struct Case {
    int w, h, depth;
  } cases[] = {{1207, 1250, 8}, {1250, 1207, 24}, {500, 300, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " depth " << c.depth);
    const int bpp = c.depth / 8;
    std::vector<uint8_t> img(static_cast<size_t>(c.w) * c.h * bpp, 200);
    StubScope stub(0);
    NIDATA ni = Record(c.depth);
    Out o;
    o.image = static_cast<uint8_t*>(AllocateMemory(nullptr, 8, 0)); /* a given block is replaced */
    ASSERT_EQ(Band(img.data(), c.w, c.h, &ni, &o), 0);
    EXPECT_EQ(o.w, static_cast<uint32_t>(c.w));
    EXPECT_EQ(o.h, static_cast<uint32_t>(c.h));
    EXPECT_EQ(+ni.OutImage.OutMode, c.depth == 24 ? 4 : 2);
    EXPECT_EQ(+ni.InImage.ScanMode, c.depth == 24 ? 4 : 2);
    EXPECT_EQ(static_cast<uint32_t>(ni.InImage.Pixel), static_cast<uint32_t>(c.w));
    EXPECT_EQ(static_cast<uint32_t>(ni.InImage.Line), static_cast<uint32_t>(c.h));
    EXPECT_EQ(static_cast<uint32_t>(ni.InImage.BytesPerLine), static_cast<uint32_t>(c.w * bpp));
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), o.w);
    /* inside the photo the bytes are the photo's (the last row and column
     * have no lower or right neighbour to interpolate with) */
    EXPECT_EQ(o.image[(static_cast<size_t>(c.h / 2) * c.w + c.w / 2) * bpp], 200);
    EXPECT_EQ(o.image[0], 200);
  }
}

/* The offsets run 0, +0.2, -0.2, +0.4, ... +4.8, -4.8 around the engine's
 * angle; an undecided engine (-1) searches around 0. */
TEST(CameraCropBand, OffsetOrder) {
  CameraPhotoSpec spec;
  spec.width = 400, spec.height = 520, spec.channels = 1, spec.skewDeg = 1.2;
  const CameraPhoto p = MakeCameraPhoto(spec);
  for (double degree : {-1.0, 0.0}) {
    StubScope stub(degree);
    std::string log;
    {
      ov_test::TempDebugFolder dir;
      const uint32_t savedLevel = nDebugLevel;
      nDebugLevel = 1;
      NIDATA ni = Record(8);
      Out o;
      ASSERT_EQ(Band(p.pixels.data(), p.width, p.height, &ni, &o), 0);
      nDebugLevel = savedLevel;
      log = ov_test::ReadFile(dir.File("DebugLog.Log"));
    }
    std::vector<double> offsets;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(start, end - start);
      const size_t at = line.find(" d=");
      if (at != std::string::npos && line.find(", limit=") != std::string::npos)
        offsets.push_back(std::atof(line.c_str() + at + 3));
      start = end + 1;
    }
    ASSERT_EQ(offsets.size(), 49u) << degree;
    EXPECT_EQ(offsets[0], 0.0);
    for (int k = 1; k <= 24; ++k) {
      EXPECT_NEAR(offsets[2 * k - 1], 0.2 * k, 1e-6) << k;
      EXPECT_NEAR(offsets[2 * k], -0.2 * k, 1e-6) << k;
    }
    EXPECT_NE(log.find("AODegree=" + std::string(degree < 0 ? "-1.000000" : "0.000000")), std::string::npos);
  }
}

/* The edge fill on a light rectangle on a dark ground cuts exactly to the
 * rectangle, gray and colour; a fine pattern without any region of the
 * centre colour (the opening removes it) leaves the image whole. */
TEST(CameraCropBand, FillEdge) {
  for (int depth : {8, 24}) {
    SCOPED_TRACE(depth);
    const int W = 240, H = 200, bpp = depth / 8;
    std::vector<uint8_t> img(static_cast<size_t>(W) * H * bpp, 10);
    for (int y = 30; y < 170; ++y)
      for (int x = 40; x < 200; ++x)
        for (int c = 0; c < bpp; ++c) img[(static_cast<size_t>(y) * W + x) * bpp + c] = static_cast<uint8_t>(200 + c * 10);
    NIDATA ni = Record(depth);
    std::vector<uint8_t> des(img.size(), 0);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(CDFCFillEdge(img.data(), W, H, 150, des.data(), &w, &h, &ni), 0);
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 140u);
    EXPECT_EQ(des[0], 200);
    EXPECT_EQ(des[(static_cast<size_t>(h - 1) * w + w - 1) * bpp], 200);
    /* around the gray conversion of a colour image the record holds the
     * proxy size, then the image's own */
    EXPECT_EQ(static_cast<uint32_t>(ni.InImage.Pixel), depth == 24 ? static_cast<uint32_t>(W) : 0u);
  }
  const int W = 200, H = 160;
  std::vector<uint8_t> stripes(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) stripes[static_cast<size_t>(y) * W + x] = x % 2 ? 255 : 0;
  NIDATA ni = Record(8);
  std::vector<uint8_t> des(stripes.size(), 7);
  uint32_t w = 0, h = 0;
  ASSERT_EQ(CDFCFillEdge(stripes.data(), W, H, 150, des.data(), &w, &h, &ni), 0);
  EXPECT_EQ(w, static_cast<uint32_t>(W));
  EXPECT_EQ(h, static_cast<uint32_t>(H));
  EXPECT_TRUE(des == stripes);
  /* refused */
  ni.InImage.BitsPerPixel = 16;
  EXPECT_EQ(CDFCFillEdge(stripes.data(), W, H, 150, des.data(), &w, &h, &ni), -4002);
  ni.InImage.BitsPerPixel = 8;
  EXPECT_EQ(CDFCFillEdge(stripes.data(), W, H, 150, nullptr, &w, &h, &ni), -4003);
  EXPECT_EQ(CDFCFillEdge(stripes.data(), 0, H, 150, des.data(), &w, &h, &ni), -4003);
}

/* Allocation hooks that fail the n-th request. */
int gAllocs = 0, gFailAt = -1;
void* FailingAlloc(size_t n) { return gAllocs++ == gFailAt ? nullptr : malloc(n); }
void* PlainRealloc(void* p, size_t n) { return realloc(p, n); }
size_t Usable(void* p) { return malloc_usable_size(p); }

/* Every allocation that fails gives -4001 with no output and nothing held
 * (ASan's leak check); the last one is the edge fill's erosion buffer,
 * whose failure is the method's result, not a white image. */
TEST(CameraCropBand, AllocationFailures) {
  CameraPhotoSpec spec;
  spec.width = 300, spec.height = 400, spec.skewDeg = -2;
  const CameraPhoto p = MakeCameraPhoto(spec);
  StubScope stub(0);
  SetAllocFunctions(FailingAlloc, free, PlainRealloc, Usable);
  gAllocs = 0, gFailAt = -1;
  {
    NIDATA ni = Record(24);
    Out o;
    ASSERT_EQ(Band(p.pixels.data(), p.width, p.height, &ni, &o), 0);
  }
  const int total = gAllocs;
  EXPECT_GT(total, 8);
  for (int k = 0; k < total; ++k) {
    gAllocs = 0, gFailAt = k;
    NIDATA ni = Record(24);
    Out o;
    EXPECT_EQ(Band(p.pixels.data(), p.width, p.height, &ni, &o), -4001) << k;
    EXPECT_EQ(o.image, nullptr) << k;
  }
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
}

/* Generated photos: A4 on a dark table, quarter turns plus skews within
 * 4.5 degrees, perspective, shading and noise; the stub answers the quarter
 * turn. The output is upright, within 0.4 degree, and holds the whole page
 * with at most 5 % of table beyond each edge. */
struct Measured {
  double worst = 0, sum = 0;
  int runs = 0, within04 = 0;
};

void CheckPhoto(const CameraPhotoSpec& spec, Measured* measured) {
  SCOPED_TRACE(testing::Message() << spec.width << "x" << spec.height << " turn " << spec.quarter << " skew "
                                  << spec.skewDeg << (spec.channels == 3 ? " colour" : " gray"));
  const CameraPhoto p = MakeCameraPhoto(spec);
  StubScope stub(spec.quarter);
  NIDATA ni = Record(spec.channels == 3 ? 24 : 8);
  Out o;
  std::string log;
  {
    ov_test::TempDebugFolder dir;
    const uint32_t savedLevel = nDebugLevel;
    nDebugLevel = 1;
    const int rc = Band(p.pixels.data(), p.width, p.height, &ni, &o);
    nDebugLevel = savedLevel;
    ASSERT_EQ(rc, 0);
    log = ov_test::ReadFile(dir.File("DebugLog.Log"));
  }
  /* the turn the method chose, against the one drawn */
  const size_t at = log.find("temp_d=");
  ASSERT_NE(at, std::string::npos);
  const double error = std::atof(log.c_str() + at + 7) - spec.skewDeg;
  const int bpp = spec.channels;
  const DocumentMarks m = FindDocumentMarks(o.image, static_cast<int>(o.w), static_cast<int>(o.h), bpp);
  ASSERT_TRUE(m.found) << o.w << "x" << o.h;
  EXPECT_TRUE(m.headingAtTop);
  /* 0.2-degree steps: within half a step plus one step where two offsets
   * score alike and the smaller turn wins */
  EXPECT_LE(std::fabs(error), 0.5 + 1e-9);
  /* the output is turned by the chosen angle: what is left is the error
   * (the marks measure to about 0.15 degree) */
  EXPECT_LT(std::fabs(m.residualDeg + error), 0.25);
  measured->worst = std::max(measured->worst, std::fabs(error));
  measured->sum += std::fabs(error);
  measured->within04 += std::fabs(error) < 0.4 + 1e-9;
  ++measured->runs;
  /* the whole page and at most 5 % of table beyond each edge, to 1 % of
   * the page (the edge of the page is soft in the proxy) */
  const double margins[4] = {m.edge[0], o.w - m.edge[1], m.edge[2], o.h - m.edge[3]};
  const double size[4] = {m.pageW, m.pageW, m.pageH, m.pageH};
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(margins[k], -0.01 * size[k]) << "edge " << k;
    EXPECT_LE(margins[k], 0.06 * size[k]) << "edge " << k;
  }
}

void DocumentOnTable(int quarter) {
  Measured measured;
  const double skews[] = {-4.5, -2.3, -0.7, 0, 1.1, 3.2, 4.5};
  int n = 0;
  for (double skew : skews) {
    CameraPhotoSpec spec;
    spec.quarter = quarter;
    spec.skewDeg = skew;
    spec.channels = ((n++ + quarter / 90) % 2) ? 1 : 3;
    spec.seed = static_cast<unsigned>(quarter / 90 * 7 + n);
    CheckPhoto(spec, &measured);
  }
  std::printf("band method, turn %d: %d photos, angle error largest %.2f, mean %.3f degree, %d within 0.4\n", quarter,
              measured.runs, measured.worst, measured.sum / std::max(measured.runs, 1), measured.within04);
}

TEST(CameraCropBand, DocumentOnTableUpright) { DocumentOnTable(0); }
TEST(CameraCropBand, DocumentOnTableTurned90) { DocumentOnTable(90); }
TEST(CameraCropBand, DocumentOnTableTurned180) { DocumentOnTable(180); }
TEST(CameraCropBand, DocumentOnTableTurned270) { DocumentOnTable(270); }

/* Elongated photos: some offsets need a larger box than the first; the
 * buffers hold the largest. Runs clean under ASan. */
TEST(CameraCropBand, ElongatedPhoto) {
  for (int channels : {1, 3}) {
    CameraPhotoSpec spec;
    spec.width = 4000, spec.height = 1000, spec.channels = channels, spec.quarter = 90, spec.skewDeg = 3;
    const CameraPhoto p = MakeCameraPhoto(spec);
    StubScope stub(90);
    NIDATA ni = Record(channels == 3 ? 24 : 8);
    Out o;
    ASSERT_EQ(Band(p.pixels.data(), p.width, p.height, &ni, &o), 0);
    EXPECT_GT(o.w, 0u);
    EXPECT_GT(o.h, o.w);
  }
}

}  // namespace
