// Edge measurement of one document: the stages on small fixtures drawn with
// OpenCV (a label image holding one area's contour and a gray page with a
// paper rectangle on a dark backing), the corner and crop-range cases, the
// mended faults, and rendered flatbed scans measured against their truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <omp.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <functional>
#include <vector>

#include "frame/log.h"
#include "multicrop/mcdedge.h"
#include "support/flatbed_page.h"
#include "support/frame_files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

/* One area and its gray page, with the arguments of one measurement. */
struct Fixture {
  int W = 0, H = 0;
  std::vector<uint8_t> label;
  int gw = 0, gh = 0;
  std::vector<uint8_t> gray;
  std::vector<int> min_x = {0}, max_x = {0}, min_y = {0}, max_y = {0}, area_color = {1};
  std::vector<int> str_x = {0}, str_y = {0}, end_x = {0}, end_y = {0};
  std::vector<double> theta = {0}, px = std::vector<double>(4), py = std::vector<double>(4);
  std::vector<double> slope = std::vector<double>(4), icpt = std::vector<double>(4);
  NIDATA ni{};
  double SRX = 1, SRY = 1, left = 0, top = 0, right = 0, bottom = 0;
  int res = 100, option = 0, idMark = 0, level = 25, isId = 0, upper = 0, lower = 0;
  uint8_t bgIn = 0, tracer = 2;

  Fixture(int w, int h, int gwidth, int gheight, int backing) : W(w), H(h), gw(gwidth), gh(gheight) {
    label.assign(static_cast<size_t>(W) * H, 255);
    gray.assign(static_cast<size_t>(gw) * gh, static_cast<uint8_t>(backing));
    std::memset(&ni, 0, sizeof ni);
  }
  cv::Mat LabelMat() { return cv::Mat(H, W, CV_8UC1, label.data()); }
  cv::Mat GrayMat() { return cv::Mat(gh, gw, CV_8UC1, gray.data()); }
  /* the box of every pixel of the area's label */
  void BoxFromLabel() {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (label[static_cast<size_t>(y) * W + x] == area_color[0])
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    min_x[0] = x0, max_x[0] = x1, min_y[0] = y0, max_y[0] = y1;
  }
  int Run() {
    return MCDDetectEdgePartition(label.data(), W, H, max_x.data(), max_y.data(), min_x.data(), min_y.data(), 0, SRX,
                                  SRY, left, top, right, bottom, area_color.data(), theta.data(), px.data(), py.data(),
                                  str_x.data(), str_y.data(), end_x.data(), end_y.data(), slope.data(), icpt.data(),
                                  option, static_cast<uint16_t>(res), static_cast<uint16_t>(res), gray.data(), gw, gh,
                                  0, bgIn, tracer, idMark, level, isId, &ni, upper, lower, 0);
  }
  /* the work record the measurement builds from the same arguments */
  MCDEdgeWork Work() {
    MCDEdgeWork w;
    w.label_image = label.data(), w.label_width = W, w.label_height = H;
    w.max_x = max_x.data(), w.max_y = max_y.data(), w.min_x = min_x.data(), w.min_y = min_y.data();
    w.ScaleRatio_X = SRX, w.ScaleRatio_Y = SRY;
    w.left_margin = left, w.top_margin = top, w.right_margin = right, w.bottom_margin = bottom;
    w.area_color = area_color.data(), w.theta_final = theta.data(), w.point_x = px.data(), w.point_y = py.data();
    w.str_x = str_x.data(), w.str_y = str_y.data(), w.end_x = end_x.data(), w.end_y = end_y.data();
    w.out_slope = slope.data(), w.out_intercept = icpt.data();
    w.option = option, w.resolution_X = res, w.resolution_Y = res;
    w.gray_image = gray.data(), w.gray_width = gw, w.gray_height = gh;
    w.background_in = bgIn, w.tracer = tracer, w.idCardMarking = idMark, w.background_level = level;
    w.IsIDCard = isId, w.BackgroundColor = ni.InImage.BackgroundColor;
    w.Diff_gradient_upper = upper, w.Diff_gradient = lower;
    MCDEdgeInit(&w);
    return w;
  }
};

/* A rectangle turned by deg (clockwise on screen) about (cx, cy). */
std::vector<cv::Point> Turned(double cx, double cy, double w, double h, double deg) {
  const double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  const double uv[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  std::vector<cv::Point> p;
  for (const auto& q : uv)
    p.emplace_back(static_cast<int>(std::lround(cx + c * q[0] - s * q[1])),
                   static_cast<int>(std::lround(cy + s * q[0] + c * q[1])));
  return p;
}

/* An area's contour in the label image and its paper on the gray page,
 * both at the same scale. */
Fixture Drawn(double cx, double cy, double w, double h, double deg, int W = 400, int H = 300) {
  Fixture f(W, H, W, H, 10);
  const auto poly = Turned(cx, cy, w, h, deg);
  cv::Mat lab = f.LabelMat();
  cv::polylines(lab, std::vector<std::vector<cv::Point>>{poly}, true, cv::Scalar(1), 1, cv::LINE_8);
  cv::Mat g = f.GrayMat();
  cv::fillConvexPoly(g, poly, cv::Scalar(220), cv::LINE_8);
  f.BoxFromLabel();
  return f;
}

std::string CaptureLog(const std::function<void()>& run) {
  ov_test::TempDebugFolder dir;
  nDebugLevel = 3;
  run();
  return ov_test::ReadFile(dir.File("DebugLog.Log"));
}

/* ---- stages on fixtures ---- */

TEST(MCDDetectEdge, UprightRectangleTakesTheRunsAndTheBox) {
  Fixture f = Drawn(100, 75, 120, 90, 0, 200, 150);
  ASSERT_EQ(f.min_x[0], 40);
  ASSERT_EQ(f.max_x[0], 160);
  ASSERT_EQ(f.min_y[0], 30);
  ASSERT_EQ(f.max_y[0], 120);
  MCDEdgeWork w = f.Work();
  ASSERT_EQ(MCDEdgeExtremePoints(&w), 0);
  MCDEdgeFitSides(&w);
  EXPECT_EQ(w.flag_pt[0], 2);
  EXPECT_EQ(w.flag_pt[1], 4);
  EXPECT_EQ(w.flag_pt[2], 7);
  EXPECT_EQ(w.flag_pt[3], 9);
  EXPECT_EQ(w.slope[0], 0);
  EXPECT_EQ(w.slope[1], 1000);
  EXPECT_EQ(w.slope[2], 0);
  EXPECT_EQ(w.slope[3], 1000);
  MCDEdgeRawPoints(&w);
  MCDEdgeSideAngles(&w);
  for (double t : w.theta) EXPECT_EQ(t, 0);

  Fixture g = Drawn(100, 75, 120, 90, 0, 200, 150);
  {
    /* the whole measurement writes its markers */
    Fixture r = Drawn(100, 75, 120, 90, 0, 200, 150);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.Run(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* mark : {"DetectEdge in", "DetectEdge in (L15472)", "DetectEdge in (L16050)",
                             "DetectEdge in (L16220)", "DetectEdge in (L16641)", "DetectEdge out"})
      EXPECT_NE(out.find(std::string("\n[") + mark + "]\n"), std::string::npos) << mark;
  }
  /* the first half alone: the box result */
  MCDEdgeWork v = g.Work();
  ASSERT_EQ(MCDEdgeExtremePoints(&v), 0);
  MCDEdgeFitSides(&v);
  MCDEdgeRawPoints(&v);
  MCDEdgeSideAngles(&v);
  MCDEdgeFinalLines(&v);
  testing::internal::CaptureStdout();
  EXPECT_EQ(MCDEdgeCornersAndRange(&v), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.theta[0], 0);
  EXPECT_TRUE(std::signbit(g.theta[0])); /* -0 after the negation */
  EXPECT_EQ(g.str_x[0], 40);
  EXPECT_EQ(g.end_x[0], 161);
  EXPECT_EQ(g.str_y[0], 30);
  EXPECT_EQ(g.end_y[0], 121);
  EXPECT_EQ(g.min_x[0], 40);
  EXPECT_EQ(g.max_x[0], 160);
  /* box corners: 0 (max_x, min_y), 1 (max_x, max_y), 2 (min_x, max_y), 3 (min_x, min_y) */
  EXPECT_EQ(g.px[0], 160); EXPECT_EQ(g.py[0], 30);
  EXPECT_EQ(g.px[1], 160); EXPECT_EQ(g.py[1], 120);
  EXPECT_EQ(g.px[2], 40); EXPECT_EQ(g.py[2], 120);
  EXPECT_EQ(g.px[3], 40); EXPECT_EQ(g.py[3], 30);
  EXPECT_EQ(g.slope[0], 0);
  EXPECT_EQ(g.slope[1], 1000);
  EXPECT_EQ(g.icpt[1], 160);
  EXPECT_EQ(g.icpt[3], 40);
}

TEST(MCDDetectEdge, MissingExtremePoints) {
  struct Case {
    int x0, x1, y0, y1;
    const char* message;
  };
  const Case cases[] = {{40, 160, 30, 31, "Didn't find out pt_x[0] point!"},
                        {40, 160, 30, 30, "Didn't find out pt_x[0] point!"},
                        {60, 60, 30, 120, "Didn't find out pt_x[1] point!"},
                        {60, 61, 30, 120, "Didn't find out pt_x[3] point!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Fixture f = Drawn(100, 75, 120, 90, 0, 200, 150);
    f.min_x[0] = c.x0, f.max_x[0] = c.x1, f.min_y[0] = c.y0, f.max_y[0] = c.y1;
    /* a full area so that every row and column of the box is document */
    cv::Mat lab = f.LabelMat();
    cv::rectangle(lab, cv::Rect(40, 30, 121, 91), cv::Scalar(1), cv::FILLED);
    int rc = 0;
    testing::internal::CaptureStdout();
    const std::string log = CaptureLog([&] { rc = f.Run(); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find(c.message), std::string::npos);
    EXPECT_EQ(ov_test::CountOf(log, "Didn't find out"), 1);
    EXPECT_EQ(f.str_x[0], -1000);
    EXPECT_EQ(f.str_y[0], -1000);
    EXPECT_EQ(f.end_x[0], -10000);
    EXPECT_EQ(f.end_y[0], -10000);
  }
}

TEST(MCDDetectEdge, SmallSidesGetNoSamples) {
  Fixture f = Drawn(100, 75, 31, 31, 0, 200, 150);
  MCDEdgeWork w = f.Work();
  ASSERT_EQ(MCDEdgeExtremePoints(&w), 0);
  MCDEdgeFitSides(&w);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(w.sampledRows[k], -1) << k;
    EXPECT_EQ(w.slope[k], 0) << k;
    EXPECT_EQ(w.intercept[k], 0) << k;
    EXPECT_EQ(w.error[k], 15) << k;
  }
}

TEST(MCDDetectEdge, EqualWidthsSampleBySide) {
  /* a square box whose corners are cut: w3 = w4 and w9 = w10, above 40,
   * every other width 10 */
  Fixture f = Drawn(150, 150, 141, 141, 45, 300, 300);
  MCDEdgeWork w = f.Work();
  ASSERT_EQ(MCDEdgeExtremePoints(&w), 0);
  const int x0 = w.x0, y0 = w.y0, D = w.x1 - w.x0;
  w.x1 = x0 + D, w.y1 = y0 + D;
  const int x1 = w.x1, y1 = w.y1;
  w.pt_x[0] = x0 + 10, w.pt_y[0] = y0, w.pt2_x[0] = x0 + 20, w.pt2_y[0] = y0;
  w.pt_x[1] = x1, w.pt_y[1] = y0 + D - 20, w.pt2_x[1] = x1, w.pt2_y[1] = y1 - 10;
  w.pt_x[2] = x1 - 10, w.pt_y[2] = y1, w.pt2_x[2] = x1 - 20, w.pt2_y[2] = y1;
  w.pt_x[3] = x0, w.pt_y[3] = y0 + 20, w.pt2_x[3] = x0, w.pt2_y[3] = y0 + 10;
  MCDEdgeFitSides(&w);
  ASSERT_EQ(w.edge_width[3], w.edge_width[4]);
  ASSERT_EQ(w.edge_width[9], w.edge_width[10]);
  ASSERT_GT(w.edge_width[3], 40);
  for (int k : {0, 1, 2, 5, 6, 7, 8, 11}) ASSERT_LE(w.edge_width[k], 40) << k;
  EXPECT_EQ(w.flag_pt[0], 3);
  EXPECT_EQ(w.sampledRows[0], 1); /* side 0: the right diagonal by rows */
  EXPECT_EQ(w.flag_pt[1], 3);
  EXPECT_EQ(w.sampledRows[1], 0); /* side 1: the same diagonal by columns */
  EXPECT_EQ(w.flag_pt[2], 8);
  EXPECT_EQ(w.sampledRows[2], 1); /* side 2: the left diagonal by rows */
  EXPECT_EQ(w.flag_pt[3], 8);
  EXPECT_EQ(w.sampledRows[3], 0); /* side 3: the same diagonal by columns */
}

TEST(MCDDetectEdge, BorderExtensionThroughTheMargins) {
  Fixture f(100, 80, 200, 160, 0); /* all backing: the refinement moves nothing */
  f.left = 8, f.top = 6, f.right = 5, f.bottom = 4;
  f.SRX = f.SRY = 1.5;
  f.min_x[0] = 1, f.max_x[0] = 98, f.min_y[0] = 1, f.max_y[0] = 78;
  MCDEdgeWork w = f.Work();
  const int xs[8] = {2, 3, 96, 97, 50, 50, 50, 50};
  const int ys[8] = {40, 40, 40, 40, 2, 3, 76, 77};
  int* px[8] = {&w.pt_x[0], &w.pt2_x[0], &w.pt_x[1], &w.pt2_x[1], &w.pt_x[2], &w.pt2_x[2], &w.pt_x[3], &w.pt2_x[3]};
  int* py[8] = {&w.pt_y[0], &w.pt2_y[0], &w.pt_y[1], &w.pt2_y[1], &w.pt_y[2], &w.pt2_y[2], &w.pt_y[3], &w.pt2_y[3]};
  for (int i = 0; i < 8; ++i) *px[i] = xs[i], *py[i] = ys[i];
  MCDEdgeRawPoints(&w);
  const int wantX[8] = {static_cast<int>((2 - 8 + 8) * 1.5), static_cast<int>((3 + 8) * 1.5),
                        static_cast<int>((96 + 8) * 1.5), static_cast<int>((97 + 5 + 8) * 1.5),
                        75 + 12, 75 + 12, 75 + 12, 75 + 12};
  const int wantY[8] = {static_cast<int>((40 + 6) * 1.5), 69, 69, 69, static_cast<int>((2 - 6 + 6) * 1.5),
                        static_cast<int>((3 + 6) * 1.5), static_cast<int>((76 + 6) * 1.5),
                        std::min(static_cast<int>((77 + 4 + 6) * 1.5), 159)};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(*px[i], wantX[i]) << i;
    EXPECT_EQ(*py[i], wantY[i]) << i;
  }
}

TEST(MCDDetectEdge, TracerFlagCountsEveryLabel) {
  for (int tracer : {0, 1, 2}) {
    Fixture f = Drawn(100, 75, 120, 90, 0, 200, 150);
    /* relabel the contour 7: only the tracer flag's test finds it */
    for (auto& v : f.label)
      if (v == 1) v = 7;
    f.tracer = static_cast<uint8_t>(tracer);
    testing::internal::CaptureStdout();
    const int rc = f.Run();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, tracer != 0 ? 0 : -1) << tracer;
  }
}

/* ---- corners, box and crop range ---- */

/* A work record after the angle choice: corner mode and lines given, the
 * analysis box at scale 1, a gray page of backing only. */
MCDEdgeWork AfterChoice(Fixture& f, int cornerMode) {
  MCDEdgeWork w = f.Work();
  w.cornerMode = cornerMode;
  return w;
}

TEST(MCDEdgeCorners, FarCornerFallsBackToTheBox) {
  Fixture f(600, 400, 600, 400, 0);
  f.min_x[0] = 100, f.max_x[0] = 400, f.min_y[0] = 50, f.max_y[0] = 300;
  f.theta[0] = 0.2;
  MCDEdgeWork w = AfterChoice(f, 1);
  /* the left side meets the top 1500 pixels left of the page */
  w.slope[0] = 0, w.intercept[0] = 50;
  w.slope[1] = -100, w.intercept[1] = 40050;
  w.slope[2] = 0, w.intercept[2] = 300;
  w.slope[3] = 100, w.intercept[3] = 150050;
  testing::internal::CaptureStdout();
  EXPECT_EQ(MCDEdgeCornersAndRange(&w), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.theta[0], 0);
  EXPECT_EQ(f.px[0], 400); EXPECT_EQ(f.py[0], 50);
  EXPECT_EQ(f.px[1], 400); EXPECT_EQ(f.py[1], 300);
  EXPECT_EQ(f.px[2], 100); EXPECT_EQ(f.py[2], 300);
  EXPECT_EQ(f.px[3], 100); EXPECT_EQ(f.py[3], 50);
  EXPECT_EQ(f.str_x[0], 100);
  EXPECT_EQ(f.end_x[0], 401);
  EXPECT_EQ(f.str_y[0], 50);
  EXPECT_EQ(f.end_y[0], 301);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f.slope[k], w.slope[k]);
}

TEST(MCDEdgeCorners, OptionTwoRefinesOnlyBetweenTheExtremePoints) {
  for (int option : {0, 2}) {
    SCOPED_TRACE(option);
    Fixture f(600, 400, 600, 400, 0);
    f.option = option;
    f.res = 100; /* 1 mm = 3 pixels, 3 mm = 11 */
    f.min_x[0] = 100, f.max_x[0] = 400, f.min_y[0] = 50, f.max_y[0] = 300;
    /* paper up to column 400, and a tab reaching column 402 at rows 250..290 */
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(100, 50, 301, 251), cv::Scalar(220), cv::FILLED);
    cv::rectangle(g, cv::Rect(401, 250, 2, 41), cv::Scalar(220), cv::FILLED);
    MCDEdgeWork w = AfterChoice(f, 1);
    /* an upright rectangle from the lines: corners at the box */
    w.slope[0] = 0, w.intercept[0] = 50;
    w.slope[1] = 1000, w.intercept[1] = 400;
    w.slope[2] = 0, w.intercept[2] = 300;
    w.slope[3] = 1000, w.intercept[3] = 100;
    /* the right side's extreme points lie at rows 60 and 200 */
    w.pt_x[1] = 400, w.pt_y[1] = 60, w.pt2_x[1] = 400, w.pt2_y[1] = 200;
    w.pt_x[0] = 100, w.pt2_x[0] = 400, w.pt_x[2] = 400, w.pt2_x[2] = 100;
    w.pt_y[3] = 300, w.pt2_y[3] = 50;
    f.theta[0] = 0;
    w.theta_final = f.theta.data();
    testing::internal::CaptureStdout();
    MCDEdgeCornersAndRange(&w);
    testing::internal::GetCapturedStdout();
    /* step 5 finds the tab's column; the option-2 window (rows 60-11 .. 200+11)
     * does not see it and keeps the converted value */
    EXPECT_EQ(f.max_x[0], option == 2 ? 400 : 402);
    EXPECT_EQ(f.min_x[0], 100);
    EXPECT_EQ(f.min_y[0], 50);
    EXPECT_EQ(f.max_y[0], 300);
  }
}

TEST(MCDEdgeCorners, OptionTwentyOnABrightBackingSnapsToThePage) {
  Fixture f(600, 400, 600, 400, 230);
  f.option = 20;
  f.ni.InImage.BackgroundColor = 220;
  f.level = 230;
  f.left = f.top = f.right = f.bottom = 0;
  f.min_x[0] = 3, f.max_x[0] = 400, f.min_y[0] = 50, f.max_y[0] = 300;
  MCDEdgeWork w = AfterChoice(f, 0);
  w.theta_final[0] = 0.1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(MCDEdgeCornersAndRange(&w), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n[DetectEdge out]\n"), std::string::npos);
  EXPECT_EQ(f.min_x[0], 0);
  EXPECT_EQ(f.str_x[0], 0);
  EXPECT_EQ(f.end_x[0], 400);
  EXPECT_EQ(f.str_y[0], 50);
  EXPECT_EQ(f.end_y[0], 300);
  EXPECT_EQ(f.theta[0], 0);
  EXPECT_EQ(f.px[3], 0);
  EXPECT_EQ(f.px[2], 0);
}

TEST(MCDEdgeCorners, IdCardGrowsToTheCardSize) {
  Fixture f(2000, 2000, 2000, 2000, 0);
  f.res = 300;
  f.isId = 1, f.idMark = 1, f.tracer = 1;
  /* the box result: crop range = box, 930 x 560 */
  f.min_x[0] = 500, f.max_x[0] = 1429, f.min_y[0] = 500, f.max_y[0] = 1059;
  MCDEdgeWork w = AfterChoice(f, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(MCDEdgeCornersAndRange(&w), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.str_x[0], 500 - 42);
  EXPECT_EQ(f.end_x[0], 1430 + 42);
  EXPECT_EQ(f.str_y[0], 500 - 38);
  EXPECT_EQ(f.end_y[0], 1060 + 38);
  EXPECT_EQ(f.min_x[0], 458);
  EXPECT_EQ(f.max_x[0], 1472);
  EXPECT_EQ(f.min_y[0], 462);
  EXPECT_EQ(f.max_y[0], 1098);
  /* corners in the order (L, T), (L, B), (R, T), (R, B) */
  EXPECT_EQ(f.px[1], 458); EXPECT_EQ(f.py[1], 1098);
  EXPECT_EQ(f.px[2], 1472); EXPECT_EQ(f.py[2], 462);
  /* not a card without the marking flag: the later stages go on */
  Fixture g(2000, 2000, 2000, 2000, 0);
  g.res = 300, g.isId = 1, g.idMark = 0, g.tracer = 1;
  g.min_x[0] = 500, g.max_x[0] = 1429, g.min_y[0] = 500, g.max_y[0] = 1059;
  MCDEdgeWork v = AfterChoice(g, 0);
  EXPECT_EQ(MCDEdgeCornersAndRange(&v), 0);
  EXPECT_EQ(g.str_x[0], 500);
}

TEST(MCDEdgeCorners, IdCardGrowthAcrossTheBottom) {
  const double a = 0.1; /* the stored (negated) angle */
  const int L = 400, T = 600, R = 1330, B = 1160; /* 930 x 560 */
  const int Lr = L - 42, Rr = R + 42, Tr = T - 38, Br = B + 38;
  const double c = std::cos(a), s = std::sin(a);
  auto raw = [&](double X, double Y, int* x, int* y) {
    *x = static_cast<int>(X * c - Y * s);
    *y = static_cast<int>(X * s + Y * c);
  };
  int cx[4], cy[4];
  raw(Lr, Tr, &cx[0], &cy[0]);
  raw(Lr, Br, &cx[1], &cy[1]);
  raw(Rr, Tr, &cx[2], &cy[2]);
  raw(Rr, Br, &cx[3], &cy[3]);
  std::vector<int> ys(cy, cy + 4);
  std::sort(ys.begin(), ys.end());
  for (int below : {1, 2}) {
    SCOPED_TRACE(below);
    const int H = ys[3 - below] + 1; /* `below` corners lie at y > H - 1 */
    Fixture f(2000, H, 2000, H, 0);
    f.res = 300;
    MCDEdgeWork w = f.Work();
    f.theta[0] = a;
    f.str_x[0] = L, f.end_x[0] = R, f.str_y[0] = T, f.end_y[0] = B;
    ASSERT_EQ(MCDEdgeGrowCard(&w), 1);
    if (below == 1) {
      EXPECT_EQ(f.str_x[0], Lr);
      EXPECT_EQ(f.end_x[0], Rr);
      EXPECT_EQ(f.str_y[0], Tr);
      EXPECT_EQ(f.end_y[0], Br);
    } else {
      /* the deskewed box of the raw box clamped at the bottom */
      const int x0 = *std::min_element(cx, cx + 4), x1 = *std::max_element(cx, cx + 4);
      const int y0 = *std::min_element(cy, cy + 4), y1 = H - 1;
      const int bx[4] = {x0, x1, x0, x1}, by[4] = {y0, y0, y1, y1};
      int X[4], Y[4];
      for (int k = 0; k < 4; ++k)
        X[k] = static_cast<int>(bx[k] * c + by[k] * s), Y[k] = static_cast<int>(by[k] * c - bx[k] * s);
      EXPECT_EQ(f.str_x[0], *std::min_element(X, X + 4));
      EXPECT_EQ(f.end_x[0], *std::max_element(X, X + 4));
      EXPECT_EQ(f.str_y[0], *std::min_element(Y, Y + 4));
      EXPECT_EQ(f.end_y[0], *std::max_element(Y, Y + 4));
    }
    EXPECT_EQ(f.theta[0], a);
  }
}

TEST(MCDEdgeCorners, ConvertedBoxStaysOnThePage) {
  /* margins that put the converted box one scale step past the page */
  Fixture f(110, 90, 300, 240, 0);
  f.SRX = f.SRY = 3;
  f.left = f.top = 2;
  f.min_x[0] = 5, f.max_x[0] = 99, f.min_y[0] = 5, f.max_y[0] = 79; /* 101·3 = 303, 81·3 = 243 */
  cv::Mat g = f.GrayMat();
  cv::rectangle(g, cv::Rect(20, 20, 280, 220), cv::Scalar(220), cv::FILLED);
  MCDEdgeWork w = AfterChoice(f, 0);
  testing::internal::CaptureStdout();
  MCDEdgeCornersAndRange(&w);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.max_x[0], 299);
  EXPECT_EQ(f.max_y[0], 239);
  EXPECT_EQ(f.min_x[0], 20);
  EXPECT_EQ(f.min_y[0], 20);
  EXPECT_EQ(f.end_x[0], 299);
  EXPECT_EQ(f.end_y[0], 239);
}

/* ---- border strips of the box result ---- */

TEST(MCDEdgeFinalLines, BorderStripTests) {
  struct Case {
    const char* name;
    int stripRight;     /* the strip along the top border reaches this column */
    double fittedRight; /* the fitted right side, analysis = raw here */
    int gapRows;        /* rows between the right side's end points */
    bool moves;
  };
  const Case cases[] = {
      {"a dark strip along the top border: the right side moves in", 560, 400, 300, true},
      {"fitted line within 0.8 mm of the box: not tested", 560, 558, 300, false},
      {"end points less than 80 pixels apart: the stretch is empty", 560, 400, 79, false},
      {"end points 80 pixels apart: one row, still background", 560, 400, 80, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(600, 500, 600, 500, 10);
    f.res = 300;
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(100, 5, 301, 400), cv::Scalar(220), cv::FILLED);
    MCDEdgeWork w = f.Work();
    /* extreme points: the top row's right end lies on the strip at the top border */
    w.pt_x[0] = 100, w.pt_y[0] = 5, w.pt2_x[0] = c.stripRight, w.pt2_y[0] = 5;
    w.pt_x[1] = c.stripRight, w.pt_y[1] = 5, w.pt2_x[1] = c.stripRight, w.pt2_y[1] = 7;
    w.pt_x[2] = 400, w.pt_y[2] = 5 + c.gapRows, w.pt2_x[2] = 100, w.pt2_y[2] = 5 + c.gapRows;
    w.pt_x[3] = 100, w.pt_y[3] = 5 + c.gapRows, w.pt2_x[3] = 100, w.pt2_y[3] = 5;
    /* three zero angles: the box result */
    for (int k = 0; k < 4; ++k) w.theta[k] = 0, w.error[k] = 5, w.multi[k] = -1;
    w.slope[0] = w.slope[2] = 0, w.slope[1] = w.slope[3] = 1000;
    w.intercept[0] = 5, w.intercept[1] = c.fittedRight, w.intercept[2] = 5 + c.gapRows, w.intercept[3] = 100;
    MCDEdgeFinalLines(&w);
    EXPECT_EQ(w.choice.kind, MCD_ANGLE_BOX);
    EXPECT_EQ(w.cornerMode, 0);
    EXPECT_EQ(w.intercept[1], c.moves ? 400 : c.stripRight);
    EXPECT_EQ(w.pt2_x[0], c.moves ? 400 : c.stripRight);
  }
}

/* ---- rendered flatbed scans ---- */

struct Result {
  double angleDeg = 0;
  int str_x = 0, str_y = 0, end_x = 0, end_y = 0;
  double px[4] = {}, py[4] = {};
};

struct Measured {
  int rc = 0;
  Result first; /* after the corners and the crop range */
  Result whole; /* after the refinement and the final box */
};

Result Take(const Fixture& f) {
  Result r;
  r.angleDeg = f.theta[0] * 180 / kPi;
  r.str_x = f.str_x[0], r.str_y = f.str_y[0], r.end_x = f.end_x[0], r.end_y = f.end_y[0];
  for (int k = 0; k < 4; ++k) r.px[k] = f.px[k], r.py[k] = f.py[k];
  return r;
}

/* The stage's inputs built as the analysis builds them: the page reduced to
 * 100 dpi, margins of 2 mm cut, marked against the backing, the area's
 * outer contour written with its label into a framed label image. */
Measured Measure(const FlatbedPage& page, bool grayBacking, int option = 0) {
  const double ratio = page.dpi / 100.0;
  const int sw = static_cast<int>(std::ceil(page.w / ratio)), sh = static_cast<int>(std::ceil(page.h / ratio));
  cv::Mat full(page.h, page.w, CV_8UC1, const_cast<uint8_t*>(page.px.data()));
  cv::Mat scaled;
  cv::resize(full, scaled, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
  const int m = 8;
  cv::Mat area = scaled(cv::Rect(m, m, sw - 2 * m, sh - 2 * m));
  cv::Mat marked(area.rows + 2, area.cols + 2, CV_8UC1, cv::Scalar(0));
  const int bg = page.backing;
  for (int y = 0; y < area.rows; ++y)
    for (int x = 0; x < area.cols; ++x) {
      const int v = area.at<uint8_t>(y, x);
      const bool doc = grayBacking ? (v > bg + 20 || v < bg - 20) : (v > bg + 15 && v > 25);
      marked.at<uint8_t>(y + 1, x + 1) = doc ? 255 : 0;
    }
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(marked.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  size_t best = 0;
  for (size_t i = 1; i < contours.size(); ++i)
    if (cv::contourArea(contours[i]) > cv::contourArea(contours[best])) best = i;
  Fixture f(marked.cols, marked.rows, page.w, page.h, 0);
  f.gray = page.px;
  for (const cv::Point& p : contours[best]) f.label[static_cast<size_t>(p.y) * f.W + p.x] = 1;
  const cv::Rect r = cv::boundingRect(contours[best]);
  f.min_x[0] = r.x, f.max_x[0] = r.x + r.width - 1, f.min_y[0] = r.y, f.max_y[0] = r.y + r.height - 1;
  f.SRX = f.SRY = ratio;
  f.left = f.top = f.right = f.bottom = m;
  f.res = page.dpi;
  f.option = option;
  if (grayBacking) {
    f.ni.InImage.BackgroundColor = static_cast<uint8_t>(bg);
    f.bgIn = static_cast<uint8_t>(bg);
    f.level = bg;
    f.upper = bg + 20, f.lower = bg - 20;
  } else {
    f.level = bg + 15;
  }
  Measured out;
  Fixture half = f;
  testing::internal::CaptureStdout();
  out.rc = f.Run();
  MCDEdgeWork w = half.Work();
  if (MCDEdgeExtremePoints(&w) == 0) {
    MCDEdgeFitSides(&w);
    MCDEdgeRawPoints(&w);
    MCDEdgeSideAngles(&w);
    MCDEdgeFinalLines(&w);
    MCDEdgeCornersAndRange(&w);
  }
  testing::internal::GetCapturedStdout();
  out.first = Take(half);
  out.whole = Take(f);
  return out;
}

FlatbedPage OnePage(FlatbedDocKind kind, int dpi, double deg, int backing, unsigned seed) {
  FlatbedSpec s;
  s.dpi = dpi;
  s.backing = backing;
  s.seed = seed;
  FlatbedDoc d;
  d.kind = kind;
  switch (kind) {
    case FlatbedDocKind::Text: d.wIn = 4.13, d.hIn = 5.83; break; /* A6 */
    case FlatbedDocKind::Photo: d.wIn = 6.0, d.hIn = 4.0; break;
    case FlatbedDocKind::Card: d.wIn = 3.370, d.hIn = 2.125; break;
    case FlatbedDocKind::Receipt: d.wIn = 3.1, d.hIn = 7.0; break;
  }
  const double a = deg * kPi / 180;
  const double bw = std::fabs(d.wIn * std::cos(a)) + std::fabs(d.hIn * std::sin(a));
  const double bh = std::fabs(d.wIn * std::sin(a)) + std::fabs(d.hIn * std::cos(a));
  s.pageWIn = bw + 1.4;
  s.pageHIn = bh + 1.2;
  d.cxIn = 0.75 + bw / 2;
  d.cyIn = 0.55 + bh / 2;
  d.angleDeg = deg;
  s.docs.push_back(d);
  return MakeFlatbedPage(s);
}

const char* KindName(FlatbedDocKind k) {
  switch (k) {
    case FlatbedDocKind::Text: return "text";
    case FlatbedDocKind::Photo: return "photo";
    case FlatbedDocKind::Card: return "card";
    default: return "receipt";
  }
}

void CheckFirstHalf(FlatbedDocKind kind, int dpi, double deg, int backing, const FlatbedPage& page,
                    const Measured& all) {
  const FlatbedTruth& t = page.docs[0];
  const Result& m = all.first;
  ASSERT_EQ(all.rc, 0);

  if (getenv("MCD_EDGE_VERBOSE"))
    printf("%s %d %g bk%d: angle %.4f crop %d..%d x %d..%d (%d x %d) truth %d x %d\n", KindName(kind), dpi, deg,
           backing, m.angleDeg, m.str_x, m.end_x, m.str_y, m.end_y, m.end_x - m.str_x, m.end_y - m.str_y, t.wPx,
           t.hPx);
  const int cw = m.end_x - m.str_x, ch = m.end_y - m.str_y;
  /* each side goes through the innermost extreme point within 2 mm of the
   * outermost one, so the crop may lose up to 2 mm before the refinement */
  const double twoMm = std::floor(2.0 * dpi / 25.4);
  if (std::fabs(deg) >= 10) {
    EXPECT_NEAR(m.angleDeg, deg, 0.3);
    EXPECT_NEAR(cw, t.wPx, std::max(0.01 * t.wPx, twoMm));
    EXPECT_NEAR(ch, t.hPx, std::max(0.01 * t.hPx, twoMm));
    return;
  }
  if (m.angleDeg != 0) {
    /* an ID-1 card's short sides are about 210 rows of the 100-dpi marking:
     * a staircase of one step per 115 rows fits to a coarser angle there */
    EXPECT_NEAR(m.angleDeg, deg, kind == FlatbedDocKind::Card ? 0.6 : 0.3);
    return;
  }
  /* the box result: the crop holds the whole document */
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const auto& c : t.corners)
    x0 = std::min(x0, c[0]), x1 = std::max(x1, c[0]), y0 = std::min(y0, c[1]), y1 = std::max(y1, c[1]);
  EXPECT_LE(m.str_x, x0 + 1.5);
  EXPECT_GE(m.end_x, x1 - 1.5);
  EXPECT_LE(m.str_y, y0 + 1.5);
  EXPECT_GE(m.end_y, y1 - 1.5);
  EXPECT_LT(cw, (x1 - x0) * 1.02 + 6);
  EXPECT_LT(ch, (y1 - y0) * 1.02 + 6);
}

/* ---- the refinement and the final box ---- */

/* OpenCV beside it: the thresholded page, the largest outer contour and
 * its minimum-area rectangle; the angle's error against the truth (modulo
 * a quarter turn) and the side lengths in the truth's order. */
void OpenCvRect(const FlatbedPage& page, bool grayBacking, double truthDeg, double* errDeg, double* w, double* h) {
  cv::Mat g(page.h, page.w, CV_8UC1, const_cast<uint8_t*>(page.px.data()));
  cv::Mat bin;
  if (grayBacking) {
    cv::Mat lo, hi;
    cv::threshold(g, hi, page.backing + 20, 255, cv::THRESH_BINARY);
    cv::threshold(g, lo, page.backing - 20, 255, cv::THRESH_BINARY_INV);
    bin = hi | lo;
  } else {
    cv::threshold(g, bin, page.backing + 15, 255, cv::THRESH_BINARY);
  }
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(bin, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  size_t best = 0;
  for (size_t i = 1; i < contours.size(); ++i)
    if (cv::contourArea(contours[i]) > cv::contourArea(contours[best])) best = i;
  const cv::RotatedRect r = cv::minAreaRect(contours[best]);
  *errDeg = 1e9;
  for (int k = -2; k <= 2; ++k) {
    const double e = std::fabs(r.angle + 90.0 * k - truthDeg);
    if (e < *errDeg) {
      *errDeg = e;
      const bool swap = (k % 2) != 0;
      *w = swap ? r.size.height : r.size.width;
      *h = swap ? r.size.width : r.size.height;
    }
  }
}

void CheckWhole(FlatbedDocKind kind, int dpi, double deg, int backing, const FlatbedPage& page,
                const Measured& all) {
  const FlatbedTruth& t = page.docs[0];
  const Result& m = all.whole;
  const int cw = m.end_x - m.str_x, ch = m.end_y - m.str_y;
  if (getenv("MCD_EDGE_VERBOSE"))
    printf("whole %s %d %g bk%d: angle %.4f crop %d x %d truth %d x %d\n", KindName(kind), dpi, deg, backing,
           m.angleDeg, cw, ch, t.wPx, t.hPx);
  /* equal band counts go to the later candidate: over the few candidates
   * that tie, the angle leans toward the end of the search by up to a
   * couple of thousandths of a radian, more on an ID-1 card's short sides
   * and on 150-dpi pages */
  const bool fine = dpi >= 300 && kind != FlatbedDocKind::Card;
  const double tolDeg = fine ? 0.15 : 0.3;
  EXPECT_NEAR(m.angleDeg, deg, tolDeg);
  const double tolPx = dpi >= 600 ? 12 : 6;
  EXPECT_NEAR(cw, t.wPx, tolPx);
  EXPECT_NEAR(ch, t.hPx, tolPx);
  /* corners (L, T), (L, B), (R, T), (R, B) against TL, BL, TR, BR */
  const int order[4] = {0, 3, 1, 2};
  const double tolCorner = dpi >= 600 ? 6 : 5;
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.px[k], t.corners[order[k]][0], tolCorner) << k;
    EXPECT_NEAR(m.py[k], t.corners[order[k]][1], tolCorner) << k;
  }
  double cvErr = 0, cvW = 0, cvH = 0;
  OpenCvRect(page, backing != 10, deg, &cvErr, &cvW, &cvH);
  EXPECT_LE(std::fabs(m.angleDeg - deg), cvErr + tolDeg);
  EXPECT_LE(std::fabs(cw - t.wPx), std::fabs(cvW - t.wPx) + tolPx);
  EXPECT_LE(std::fabs(ch - t.hPx), std::fabs(cvH - t.hPx) + tolPx);
}

void CheckPage(FlatbedDocKind kind, int dpi, double deg, int backing, bool first, bool whole) {
  SCOPED_TRACE(testing::Message() << KindName(kind) << " " << dpi << " dpi " << deg << "° backing " << backing);
  const FlatbedPage page = OnePage(kind, dpi, deg, backing, 11u + dpi + static_cast<unsigned>(deg * 10));
  const Measured all = Measure(page, backing != 10);
  ASSERT_EQ(all.rc, 0);
  if (first) CheckFirstHalf(kind, dpi, deg, backing, page, all);
  if (whole) CheckWhole(kind, dpi, deg, backing, page, all);
}

/* Text page, photo, ID-1 card and receipt on a black backing and on a gray
 * one of 100: the first half (angle and crop) and the whole measurement
 * (angle, corners, crop, beside OpenCV) against the truth. */
TEST(MCDDetectEdgeRendered, ThreeHundredDpi) {
  for (FlatbedDocKind kind : {FlatbedDocKind::Text, FlatbedDocKind::Photo, FlatbedDocKind::Card, FlatbedDocKind::Receipt})
    for (int backing : {10, 100})
      for (double deg : {0.0, 0.3, -0.5, 1.0, 3.0, 10.0, -10.0, 30.0})
        CheckPage(kind, 300, deg, backing, kind != FlatbedDocKind::Receipt, true);
}

TEST(MCDDetectEdgeRendered, OneHundredFiftyDpi) {
  for (FlatbedDocKind kind : {FlatbedDocKind::Text, FlatbedDocKind::Photo, FlatbedDocKind::Card})
    for (double deg : {0.0, 0.5, -0.5, 10.0, 30.0}) CheckPage(kind, 150, deg, 10, true, false);
  CheckPage(FlatbedDocKind::Photo, 150, 10, 100, true, false);
}

TEST(MCDDetectEdgeRendered, SixHundredDpi) {
  for (double deg : {-0.3, 10.0, 30.0}) CheckPage(FlatbedDocKind::Card, 600, deg, 10, true, true);
  CheckPage(FlatbedDocKind::Card, 600, 10, 100, true, true);
  CheckPage(FlatbedDocKind::Text, 600, 10, 10, true, true);
}

TEST(MCDDetectEdgeWhole, DocumentOffTheLeftAndBottomEdges) {
  for (int side = 0; side < 2; ++side) {
    FlatbedSpec s;
    s.dpi = 300;
    s.pageWIn = 6, s.pageHIn = 7;
    FlatbedDoc d;
    d.wIn = 4, d.hIn = 5, d.angleDeg = 0.0;
    d.cxIn = side == 0 ? 1.8 : 3.0;  /* 0.2 in past the left edge */
    d.cyIn = side == 0 ? 3.5 : 4.7;  /* 0.2 in past the bottom edge */
    s.docs.push_back(d);
    const FlatbedPage page = MakeFlatbedPage(s);
    const Measured all = Measure(page, false);
    ASSERT_EQ(all.rc, 0);
    if (side == 0) {
      EXPECT_LE(all.whole.str_x, 2);
    } else {
      EXPECT_GE(all.whole.end_y, page.h - 2);
    }
  }
}

TEST(MCDDetectEdgeWhole, SameResultOnOneAndEightThreads) {
  const FlatbedPage page = OnePage(FlatbedDocKind::Photo, 300, 3.0, 10, 5);
  omp_set_num_threads(1);
  const Measured one = Measure(page, false);
  omp_set_num_threads(8);
  const Measured eight = Measure(page, false);
  EXPECT_EQ(one.whole.angleDeg, eight.whole.angleDeg);
  EXPECT_EQ(one.whole.str_x, eight.whole.str_x);
  EXPECT_EQ(one.whole.end_y, eight.whole.end_y);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(one.whole.px[k], eight.whole.px[k]);
}

TEST(MCDDetectEdgeWhole, DocumentsTouchingEachPageEdge) {
  /* under the sanitizers: nothing is read outside the page */
  const double at[4][2] = {{1.9, 3}, {4.1, 3}, {3, 2.4}, {3, 4.6}};
  for (const auto& c : at) {
    FlatbedSpec s;
    s.dpi = 300;
    s.pageWIn = 6, s.pageHIn = 7;
    FlatbedDoc d;
    d.wIn = 4, d.hIn = 5, d.angleDeg = 2;
    d.cxIn = c[0], d.cyIn = c[1];
    s.docs.push_back(d);
    for (int backing : {10, 100}) {
      s.backing = backing;
      const Measured all = Measure(MakeFlatbedPage(s), backing != 10);
      EXPECT_EQ(all.rc, 0);
    }
  }
}

TEST(MCDEdgeScanLines, Table) {
  int lines[128];
  int n = MCDEdgeScanLines(2, 500, lines, 128);
  const int want[] = {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 39, 46};
  ASSERT_GE(n, 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(lines[i], want[i]) << i;
  for (int i = 1; i < n; ++i) EXPECT_LE(lines[i], 500);
  n = MCDEdgeScanLines(10, 107, lines, 128); /* 98 wide: every column */
  ASSERT_EQ(n, 98);
  for (int i = 0; i < n; ++i) EXPECT_EQ(lines[i], 10 + i);
}

TEST(MCDEdgeRefine, NoSamplesKeepsTheFirstMeasurement) {
  Fixture f(600, 500, 600, 500, 10);
  f.res = 300;
  f.theta[0] = -0.02; /* as stored after the negation */
  f.str_x[0] = 100, f.end_x[0] = 400, f.str_y[0] = 50, f.end_y[0] = 300;
  MCDEdgeWork w = f.Work();
  w.n = 0;
  MCDEdgeRefineAngle(&w);
  EXPECT_DOUBLE_EQ(w.rho, 0.02);
  EXPECT_EQ(w.OriStrX, 100);
  EXPECT_EQ(w.OriEndX, 400);
  EXPECT_EQ(w.OriStrY, 50);
  EXPECT_EQ(w.OriEndY, 300);
}

TEST(MCDEdgeRefine, WindowOfADocumentAtTheLeftEdge) {
  Fixture f(200, 160, 600, 480, 10);
  f.res = 300, f.SRX = f.SRY = 3;
  f.left = f.top = f.right = f.bottom = 8;
  f.min_x[0] = 1, f.max_x[0] = 150, f.min_y[0] = 20, f.max_y[0] = 140;
  f.str_x[0] = 0, f.end_x[0] = 400, f.str_y[0] = 60, f.end_y[0] = 400;
  MCDEdgeWork w = f.Work();
  MCDEdgeSearchWindow(&w);
  EXPECT_EQ(w.SrcStrX, 2 + 4); /* 2 before the inset */
  /* light path: a bright left strip with a dark column at 5 inside the margin */
  Fixture g(200, 160, 600, 480, 200);
  g.res = 300, g.SRX = g.SRY = 3;
  g.left = g.top = g.right = g.bottom = 8;
  g.ni.InImage.BackgroundColor = 100;
  cv::Mat gm = g.GrayMat();
  cv::rectangle(gm, cv::Rect(5, 0, 1, 480), cv::Scalar(60), cv::FILLED);
  g.min_x[0] = 1, g.max_x[0] = 150, g.min_y[0] = 20, g.max_y[0] = 140;
  g.str_x[0] = 0, g.end_x[0] = 400, g.str_y[0] = 60, g.end_y[0] = 400;
  MCDEdgeWork v = g.Work();
  MCDEdgeSearchWindow(&v);
  EXPECT_EQ(v.SrcStrX, 5);
}

TEST(MCDEdgeRefine, EveryScanStaysOnThePage) {
  /* windows at the page border, high resolution, both paths */
  for (int light : {0, 1}) {
    Fixture f(60, 50, 180, 150, light ? 100 : 10);
    f.res = 300, f.SRX = f.SRY = 3;
    if (light) f.ni.InImage.BackgroundColor = 100, f.level = 100, f.upper = 120, f.lower = 80;
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(0, 0, 180, 150), cv::Scalar(230), 3);
    f.min_x[0] = 0, f.max_x[0] = 59, f.min_y[0] = 0, f.max_y[0] = 49;
    f.str_x[0] = 0, f.end_x[0] = 180, f.str_y[0] = 0, f.end_y[0] = 150;
    MCDEdgeWork w = f.Work();
    w.c0 = 5;
    MCDEdgeSearchWindow(&w);
    w.SrcStrX = 0, w.SrcStrY = 0, w.SrcEndX = 179, w.SrcEndY = 149; /* scans start 4 outside */
    MCDEdgeSamples(&w);
    EXPECT_LE(w.n, 450);
    for (int i = 0; i < w.n; ++i) {
      EXPECT_GE(w.sx[i], 0);
      EXPECT_LT(w.sx[i], 180);
      EXPECT_GE(w.sy[i], 0);
      EXPECT_LT(w.sy[i], 150);
    }
  }
}

/* The final box on constructed positions: gray page of backing 10 with an
 * upright paper rectangle, black backing (dark path) unless stated. */
MCDEdgeWork FinalWork(Fixture& f, int L, int T, int R, int B, double rho) {
  MCDEdgeWork w = f.Work();
  w.rho = rho;
  w.OriStrX = L, w.OriStrY = T, w.OriEndX = R, w.OriEndY = B;
  w.Diff_gradient = 40, w.Diff_gradient_upper = 0;
  return w;
}

TEST(MCDEdgeFinalBox, DarkPathExtremeNeedsMoreThanTlr) {
  for (int out : {3, 4}) {
    Fixture f(1700, 1300, 1700, 1300, 10);
    f.res = 300, f.tracer = 1;
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(500 - out, 100, 1000 + out, 1000), cv::Scalar(220), cv::FILLED);
    f.str_x[0] = 400, f.end_x[0] = 1600, f.str_y[0] = 50, f.end_y[0] = 1200;
    MCDEdgeWork w = FinalWork(f, 500, 100, 1500, 1100, 0.001);
    w.n = 1, w.sx[0] = 500 - out, w.sy[0] = 600, w.extIdx[0] = 0;
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], out == 4 ? 496 : 500) << out;
  }
}

TEST(MCDEdgeFinalBox, TracerFlagZeroAdoption) {
  struct Case {
    int L;
    bool adopted;
  };
  const Case cases[] = {{12, true}, {3, false}, {1, true}};
  for (const auto& c : cases) {
    Fixture f(1000, 800, 1000, 800, 10);
    f.res = 300, f.tracer = 0, f.left = 10; /* Ml = 10 */
    f.str_x[0] = 5, f.end_x[0] = 600, f.str_y[0] = 100, f.end_y[0] = 500;
    f.theta[0] = 0;
    MCDEdgeWork w = FinalWork(f, c.L, 100, 600, 500, 0.01);
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], c.adopted ? c.L : 5) << c.L;
    EXPECT_DOUBLE_EQ(f.theta[0], c.adopted ? -0.01 : 0) << c.L;
  }
}

TEST(MCDEdgeFinalBox, TracedDocumentCornerOrder) {
  Fixture f(1000, 800, 1000, 800, 10);
  f.res = 300, f.tracer = 2;
  MCDEdgeWork w = FinalWork(f, 100, 50, 600, 450, 0.01);
  testing::internal::CaptureStdout();
  MCDEdgeFinalBox(&w);
  testing::internal::GetCapturedStdout();
  const double c = std::cos(0.01), s = std::sin(0.01);
  const int X[4] = {100, 100, 600, 600}, Y[4] = {50, 450, 50, 450};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f.px[k], static_cast<int>(c * X[k] + s * Y[k])) << k;
    EXPECT_EQ(f.py[k], static_cast<int>(c * Y[k] - s * X[k])) << k;
  }
  EXPECT_DOUBLE_EQ(f.theta[0], -0.01);
  EXPECT_EQ(f.str_x[0], 100);
  EXPECT_EQ(f.end_y[0], 450);
}

TEST(MCDEdgeFinalBox, OutlierRescue) {
  Fixture f(1000, 800, 1000, 800, 10);
  f.res = 300;
  MCDEdgeWork w = FinalWork(f, 300, 100, 700, 600, 0);
  /* 200 samples: 180 on the sides, 20 far left at 240 .. 259 */
  w.n = 200;
  for (int i = 0; i < 200; ++i) w.Xb[i] = i < 20 ? 240 + i : 300 + (i % 400), w.Yb[i] = 300;
  w.minXb = 240, w.maxXb = 700, w.minYb = 300, w.maxYb = 300;
  MCDEdgeOutlierRescue(&w);
  EXPECT_EQ(w.OriStrX, 240);
  EXPECT_EQ(w.OriEndX, 700);
}

}  // namespace
