/*
 * cameracropfind_test.cpp - camera crop, projection method: the argument
 * and size rules, and synthetic photos of a skewed document on a table
 *
 * The orientation engine is replaced by a stub answering the angle the test
 * set (the engine's models are not part of this tree).
 */
#include <gtest/gtest.h>
#include <omp.h>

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

/* Box of a w x h proxy turned by deg, as (width, height). */
std::pair<int, int> Box(int w, int h, double deg) {
  const double a = deg * 0.017453292519943295, c = std::cos(a), s = std::sin(a);
  const int xs[4] = {0, static_cast<int>(c * (w - 1)), static_cast<int>(s * (h - 1)),
                     static_cast<int>(c * (w - 1) + s * (h - 1))};
  const int ys[4] = {0, static_cast<int>(-(w - 1) * s), static_cast<int>((h - 1) * c),
                     static_cast<int>(-(w - 1) * s + (h - 1) * c)};
  int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < 4; ++i)
    x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]), y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
  return {x1 - x0, y1 - y0};
}

TEST(CameraCropFind, RefusedArguments) {
  StubScope stub(0);
  std::vector<uint8_t> img(64 * 64 * 3, 200);
  struct Case {
    int w, h, depth, expect;
  } cases[] = {{0, 64, 24, -4003}, {64, 0, 24, -4003}, {0, 0, 8, -4003}, {-5, 64, 8, -4003},
               {64, 64, 1, -4002}, {64, 64, 16, -4002}, {64, 64, 32, -4002}};
  for (const Case& c : cases) {
    NIDATA ni = Record(c.depth);
    Out o;
    EXPECT_EQ(CropDeskewForCameraFindArea(img.data(), c.w, c.h, 300, &o.image, &o.w, &o.h, &ni), c.expect)
        << c.w << "x" << c.h << " depth " << c.depth;
    EXPECT_EQ(o.image, nullptr);
  }
  EXPECT_EQ(gStubCalls, 0); /* refused before the engine reads the image */
  NIDATA ni = Record(24);
  Out o;
  EXPECT_EQ(CropDeskewForCameraFindArea(nullptr, 64, 64, 300, &o.image, &o.w, &o.h, &ni), -4003);
  EXPECT_EQ(CropDeskewForCameraFindArea(img.data(), 64, 64, 300, &o.image, &o.w, &o.h, nullptr), -4003);
  EXPECT_EQ(CropDeskewForCameraFindArea(img.data(), 64, 64, 300, nullptr, &o.w, &o.h, &ni), -4003);
}

TEST(CameraCropFind, EngineFailurePassedOn) {
  StubScope stub(0, -4001);
  std::vector<uint8_t> img(64 * 64, 200);
  NIDATA ni = Record(8);
  Out o;
  EXPECT_EQ(CropDeskewForCameraFindArea(img.data(), 64, 64, 300, &o.image, &o.w, &o.h, &ni), -4001);
  EXPECT_EQ(gStubCalls, 1);
  EXPECT_EQ(o.image, nullptr);
}

TEST(CameraCropFind, ScaleRatio) {
  struct Case {
    int w, h, r;
  } cases[] = {{100, 50, 1},    {299, 4000, 1},  {300, 300, 1},   {600, 800, 2},   {4000, 1000, 3},
               {6000, 9000, 20}, {6299, 7000, 20}, {6300, 6300, 10}, {9000, 20000, 10}};
  for (const Case& c : cases) EXPECT_EQ(CDFCScaleRatio(c.w, c.h), c.r) << c.w << "x" << c.h;
}

/* A photo of one row gives no row classes at any angle: nothing scores, so
 * the photo is turned by the engine's angle alone with the offset-0 box. An
 * undecided engine (-1) turns by 0 degrees, not by 359. */
TEST(CameraCropFind, NoAngleScoresAndUndecided) {
  std::vector<uint8_t> img(50, 200);
  struct Case {
    double degree;
    uint32_t w, h;
  } cases[] = {{0, 48, 0}, {90, 0, 48}, {-1, 48, 0}};
  for (const Case& c : cases) {
    StubScope stub(c.degree);
    NIDATA ni = Record(8);
    Out o;
    ASSERT_EQ(CropDeskewForCameraFindArea(img.data(), 50, 1, 300, &o.image, &o.w, &o.h, &ni), 0) << c.degree;
    EXPECT_EQ(o.w, c.w) << c.degree;
    EXPECT_EQ(o.h, c.h) << c.degree;
  }
}

/* AutoCrop 0 with Rotate set: the whole rotated box of the chosen angle,
 * one ScaleRatio short of it on each axis, white where the photo is not. */
TEST(CameraCropFind, RotateOnlyGivesWholeBox) {
  const int W = 900, H = 600; /* ScaleRatio 2, proxy 450 x 300 */
  std::vector<uint8_t> img(static_cast<size_t>(W) * H, 90);
  for (int y = 200; y < 400; ++y)
    for (int x = 300; x < 600; ++x) img[static_cast<size_t>(y) * W + x] = 230;
  StubScope stub(0);
  NIDATA ni = Record(8, 0, 1);
  Out o;
  ASSERT_EQ(CropDeskewForCameraFindArea(img.data(), W, H, 300, &o.image, &o.w, &o.h, &ni), 0);
  EXPECT_EQ(o.w % 2, 0u);
  EXPECT_EQ(o.h % 2, 0u);
  bool matched = false;
  int angle = 0;
  for (int m = -10; m <= 10 && !matched; ++m) {
    const auto b = Box(W / 2, H / 2, m < 0 ? m + 360 : m);
    if (static_cast<uint32_t>((b.first - 1) * 2) == o.w && static_cast<uint32_t>((b.second - 1) * 2) == o.h)
      matched = true, angle = m;
  }
  EXPECT_TRUE(matched) << o.w << "x" << o.h;
  EXPECT_EQ(+ni.OutImage.OutMode, 2); /* 8-bit photo: gray output */
  EXPECT_EQ(+ni.OutImage.ImageWidth, o.w);
  if (angle != 0) {
    EXPECT_EQ(o.image[0], 255); /* a corner the photo does not reach */
  }
}

/* A light document with text lines and four black marks near its corners
 * on a dark textured table, turned by skew degrees about the photo centre. */
struct Photo {
  int W, H, docW, docH;
  std::vector<uint8_t> pixels; /* gray or RGB */
};

Photo DrawPhoto(int W, int H, int docW, int docH, double skew, bool colour, unsigned seed) {
  Photo p{W, H, docW, docH, {}};
  const int bpp = colour ? 3 : 1;
  p.pixels.resize(static_cast<size_t>(W) * H * bpp);
  srand(seed);
  const double a = skew * 0.017453292519943295, c = std::cos(a), s = std::sin(a);
  const double cx = W / 2.0, cy = H / 2.0;
  const int mark = std::max(6, docW / 40);
  /* the terms of a column and of a row, taken once (the same doubles as
   * per pixel) */
  std::vector<double> dxc(static_cast<size_t>(W)), ndxs(static_cast<size_t>(W));
  for (int x = 0; x < W; ++x) {
    const double dx = x - cx;
    dxc[static_cast<size_t>(x)] = dx * c, ndxs[static_cast<size_t>(x)] = -dx * s;
  }
  for (int y = 0; y < H; ++y) {
    const double dy = y - cy, dys = dy * s, dyc = dy * c;
    const double wave = std::sin(y * 0.013) * 3;
    for (int x = 0; x < W; ++x) {
      /* photo = rotation(skew) of the document: back into document coordinates */
      const double u = dxc[static_cast<size_t>(x)] + dys + docW / 2.0, v = ndxs[static_cast<size_t>(x)] + dyc + docH / 2.0;
      int g;
      uint8_t rgb[3];
      const int noise = rand() % 11 - 5;
      if (u >= 0 && v >= 0 && u < docW && v < docH) {
        g = 225 + noise;
        const int iu = static_cast<int>(u), iv = static_cast<int>(v);
        const bool inMark = ((iu >= docW / 10 - mark / 2 && iu < docW / 10 + mark / 2) ||
                             (iu >= docW * 9 / 10 - mark / 2 && iu < docW * 9 / 10 + mark / 2)) &&
                            ((iv >= docH / 10 - mark / 2 && iv < docH / 10 + mark / 2) ||
                             (iv >= docH * 9 / 10 - mark / 2 && iv < docH * 9 / 10 + mark / 2));
        const bool inText = iu > docW / 6 && iu < docW * 5 / 6 && iv > docH / 6 && iv < docH * 5 / 6 &&
                            (iv % 16) < 5 && ((iu / 23) % 5) != 4;
        if (inMark) g = 0;
        else if (inText) g = 100 + noise;
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(g);
      } else {
        /* wood-like texture: stripes plus blotches plus noise */
        g = 70 + static_cast<int>(15 * std::sin(x * 0.07 + wave)) + ((x / 9 + y / 13) % 3) * 5 +
            (rand() % 21 - 10);
        rgb[0] = static_cast<uint8_t>(g + 20), rgb[1] = static_cast<uint8_t>(g), rgb[2] = static_cast<uint8_t>(g - 25);
      }
      uint8_t* q = &p.pixels[(static_cast<size_t>(y) * W + x) * bpp];
      if (colour)
        q[0] = rgb[0], q[1] = rgb[1], q[2] = rgb[2];
      else
        q[0] = static_cast<uint8_t>(g);
    }
  }
  return p;
}

/* Centroids of the black marks in each quadrant of the output. */
bool MarkCentroids(const uint8_t* img, int w, int h, int bpp, double cxy[4][2]) {
  double sx[4] = {0}, sy[4] = {0}, n[4] = {0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = img + (static_cast<size_t>(y) * w + x) * bpp;
      if (q[0] >= 30 || (bpp == 3 && (q[1] >= 30 || q[2] >= 30))) continue;
      const int k = (y >= h / 2) * 2 + (x >= w / 2);
      sx[k] += x, sy[k] += y, n[k] += 1;
    }
  for (int k = 0; k < 4; ++k) {
    if (n[k] < 4) return false;
    cxy[k][0] = sx[k] / n[k], cxy[k][1] = sy[k] / n[k];
  }
  return true;
}

void CheckPhoto(int W, int H, int docW, int docH, double skew, bool colour) {
  SCOPED_TRACE(testing::Message() << W << "x" << H << " skew " << skew << (colour ? " colour" : " gray"));
  const Photo p = DrawPhoto(W, H, docW, docH, skew, colour, 7u + static_cast<unsigned>(skew * 10 + 100));
  StubScope stub(0);
  NIDATA ni = Record(colour ? 24 : 8);
  Out o;
  ASSERT_EQ(CropDeskewForCameraFindArea(p.pixels.data(), W, H, 150, &o.image, &o.w, &o.h, &ni), 0);
  const int bpp = colour ? 3 : 1;
  EXPECT_EQ(+ni.OutImage.OutMode, colour ? 4 : 2);
  double c[4][2];
  ASSERT_TRUE(MarkCentroids(o.image, static_cast<int>(o.w), static_cast<int>(o.h), bpp, c)) << o.w << "x" << o.h;
  /* residual turn from the top and bottom mark pairs and the side pairs */
  const double top = std::atan2(c[1][1] - c[0][1], c[1][0] - c[0][0]) * 57.29577951308232;
  const double bottom = std::atan2(c[3][1] - c[2][1], c[3][0] - c[2][0]) * 57.29577951308232;
  const double left = std::atan2(c[0][0] - c[2][0], c[2][1] - c[0][1]) * 57.29577951308232;
  EXPECT_LT(std::fabs(top), 1.0);
  EXPECT_LT(std::fabs(bottom), 1.0);
  EXPECT_LT(std::fabs(left), 1.0);
  /* the marks sit a tenth of the document inside its edges: the crop holds
   * the document (up to two proxy pixels) with at most 5 % of table more */
  const int r = CDFCScaleRatio(W, H);
  const double mx = docW / 10.0, my = docH / 10.0, tol = 2.0 * r + 1;
  const double margins[4] = {(c[0][0] + c[2][0]) / 2 - mx, o.w - (c[1][0] + c[3][0]) / 2 - mx,
                             (c[0][1] + c[1][1]) / 2 - my, o.h - (c[2][1] + c[3][1]) / 2 - my};
  const double limits[4] = {0.05 * docW, 0.05 * docW, 0.05 * docH, 0.05 * docH};
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(margins[k], -tol) << "edge " << k;
    EXPECT_LE(margins[k], limits[k] + tol) << "edge " << k;
  }
}

TEST(CameraCropFind, SkewedDocumentOnTable) {
  const double skews[] = {-8.5, -4, -1.5, 0, 2.5, 6, 9};
  for (double skew : skews) {
    CheckPhoto(600, 800, 480, 640, skew, true);
    CheckPhoto(600, 800, 480, 640, skew, false);
  }
}

/* Elongated photos: some angles of the search need a larger box than the
 * first; the buffers hold the largest. Runs clean under ASan. */
TEST(CameraCropFind, ElongatedPhoto) {
  for (int colour = 0; colour < 2; ++colour) {
    const Photo p = DrawPhoto(4000, 1000, 3000, 700, 3, colour != 0, 11);
    for (double degree : {0.0, 90.0}) {
      StubScope stub(degree);
      NIDATA ni = Record(colour ? 24 : 8);
      Out o;
      ASSERT_EQ(CropDeskewForCameraFindArea(p.pixels.data(), 4000, 1000, 150, &o.image, &o.w, &o.h, &ni), 0);
      EXPECT_GT(o.w, 0u);
      EXPECT_GT(o.h, 0u);
    }
  }
}

/* OutMode 8 or 16 on entry: 4 bytes per output pixel, in a block sized
 * for them (ASan sees an overrun otherwise); a given block is replaced. */
TEST(CameraCropFind, FourByteOutputModes) {
  const Photo p = DrawPhoto(600, 800, 400, 560, 2, true, 5);
  for (int mode : {8, 16}) {
    StubScope stub(0);
    NIDATA ni = Record(24);
    ni.OutImage.OutMode = static_cast<uint16_t>(mode);
    Out o;
    o.image = static_cast<uint8_t*>(AllocateMemory(nullptr, 16, 0));
    ASSERT_EQ(CropDeskewForCameraFindArea(p.pixels.data(), 600, 800, 150, &o.image, &o.w, &o.h, &ni), 0);
    EXPECT_EQ(+ni.OutImage.OutMode, mode);
    ASSERT_GT(o.w * o.h, 0u);
    const size_t last = (static_cast<size_t>(o.w) * o.h - 1) * 4;
    /* the pad byte of a written pixel is 0 */
    const size_t mid = (static_cast<size_t>(o.h / 2) * o.w + o.w / 2) * 4;
    EXPECT_EQ(o.image[mid + (mode == 8 ? 3 : 0)], 0);
    (void)o.image[last + 3];
  }
  /* a ScanMode naming 4-byte pixels does not make the 3-byte photo be read
   * as such */
  StubScope stub(0);
  NIDATA ni = Record(24);
  ni.InImage.ScanMode = 8;
  Out o;
  ASSERT_EQ(CropDeskewForCameraFindArea(p.pixels.data(), 600, 800, 150, &o.image, &o.w, &o.h, &ni), 0);
  EXPECT_EQ(+ni.InImage.ScanMode, 8);
  EXPECT_EQ(+ni.OutImage.OutMode, 4);
}

}  // namespace

namespace {

/* The same photo gives the same bytes whatever the thread count, and an
 * undecided engine gives what an engine answering 0 gives. */
TEST(CameraCropFind, ThreadsAndUndecidedAgree) {
  const Photo p = DrawPhoto(600, 800, 480, 640, -5, true, 3);
  const int savedThreads = omp_get_max_threads();
  std::vector<uint8_t> first;
  uint32_t fw = 0, fh = 0;
  const struct {
    int threads;
    double degree;
  } runs[] = {{1, 0}, {8, 0}, {4, -1}};
  for (const auto& run : runs) {
    omp_set_num_threads(run.threads);
    StubScope stub(run.degree);
    NIDATA ni = Record(24);
    Out o;
    ASSERT_EQ(CropDeskewForCameraFindArea(p.pixels.data(), 600, 800, 150, &o.image, &o.w, &o.h, &ni), 0);
    std::vector<uint8_t> bytes(o.image, o.image + static_cast<size_t>(o.w) * o.h * 3);
    if (first.empty()) {
      first = bytes, fw = o.w, fh = o.h;
      continue;
    }
    EXPECT_EQ(o.w, fw) << run.threads << " " << run.degree;
    EXPECT_EQ(o.h, fh) << run.threads << " " << run.degree;
    EXPECT_TRUE(bytes == first) << run.threads << " " << run.degree;
  }
  omp_set_num_threads(savedThreads);
}

}  // namespace

namespace {

/* Generated camera photos: A4 on a dark table, quarter turns plus skews
 * within 9 degrees, perspective, shading and noise; the stub answers the
 * quarter turn. The chosen angle is within 1 degree of the drawn one, the
 * output is upright and holds the whole page with at most 5 % of table
 * beyond each edge. */
void CameraPhotos(int quarter) {
  const double skews[] = {-9, -6.4, -2.5, 0, 0.6, 3.7, 8.8};
  double worst = 0, sum = 0;
  int runs = 0, n = quarter / 90 * 7;
  for (double skew : skews) {
    CameraPhotoSpec spec;
    spec.quarter = quarter;
    spec.skewDeg = skew;
    spec.channels = (n++ % 2) ? 3 : 1;
    /* the page fills the frame; a camera held sideways takes a wide photo */
    spec.fill = 0.95;
    if (quarter % 180 == 90) spec.width = 800, spec.height = 600;
    spec.seed = static_cast<unsigned>(100 + n);
    SCOPED_TRACE(testing::Message() << "turn " << quarter << " skew " << skew << " channels " << spec.channels);
    const CameraPhoto p = MakeCameraPhoto(spec);
    StubScope stub(quarter);
    NIDATA ni = Record(spec.channels == 3 ? 24 : 8);
    Out o;
    std::string log;
    {
      ov_test::TempDebugFolder dir;
      const uint32_t savedLevel = nDebugLevel;
      nDebugLevel = 1;
      const int rc = CropDeskewForCameraFindArea(p.pixels.data(), p.width, p.height, 150, &o.image, &o.w, &o.h, &ni);
      nDebugLevel = savedLevel;
      ASSERT_EQ(rc, 0);
      log = ov_test::ReadFile(dir.File("DebugLog.Log"));
    }
    /* the turn the method chose, against the one drawn */
    const size_t at = log.find("tempMax=");
    ASSERT_NE(at, std::string::npos);
    int tempMax = 0, temp_m = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "tempMax=%d, temp_m=%d", &tempMax, &temp_m), 2);
    const double error = (tempMax != 0 ? temp_m : 0) - skew;
    EXPECT_LE(std::fabs(error), 1.0);
    worst = std::max(worst, std::fabs(error));
    sum += std::fabs(error);
    ++runs;
    /* upright, turned by the chosen angle (the marks measure to about 0.15
     * degree), the whole page and at most 5 % of table beyond each edge, to
     * 1 % of the page */
    const DocumentMarks m = FindDocumentMarks(o.image, static_cast<int>(o.w), static_cast<int>(o.h), spec.channels);
    ASSERT_TRUE(m.found) << o.w << "x" << o.h;
    EXPECT_TRUE(m.headingAtTop);
    EXPECT_LT(std::fabs(m.residualDeg + error), 0.25);
    const double margins[4] = {m.edge[0], o.w - m.edge[1], m.edge[2], o.h - m.edge[3]};
    const double size[4] = {m.pageW, m.pageW, m.pageH, m.pageH};
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(margins[k], -0.01 * size[k]) << "edge " << k;
      EXPECT_LE(margins[k], 0.06 * size[k]) << "edge " << k;
    }
  }
  std::printf("projection method, turn %d: %d photos, angle error largest %.2f, mean %.3f degree\n", quarter, runs,
              worst, sum / std::max(runs, 1));
}

TEST(CameraCropFind, CameraPhotosUpright) { CameraPhotos(0); }
TEST(CameraCropFind, CameraPhotosTurned90) { CameraPhotos(90); }
TEST(CameraCropFind, CameraPhotosTurned180) { CameraPhotos(180); }
TEST(CameraCropFind, CameraPhotosTurned270) { CameraPhotos(270); }

}  // namespace
