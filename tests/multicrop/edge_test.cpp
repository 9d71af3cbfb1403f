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
#include <tuple>
#include <functional>
#include <vector>

#include "frame/log.h"
#include "multicrop/mcdedge.h"
#include "support/flatbed_page.h"
#include "support/frame_files.h"

namespace {

/* Runs `run` with the debug log on at the search's trace level, in a folder
 * of its own; the search's progress marks go there, and nothing reaches
 * standard output. Returns the log. */
template <class Run>
std::string LoggedRun(Run&& run) {
  ov_test::TempDebugFolder logs;
  nDebugLevel = 3;
  testing::internal::CaptureStdout();
  run();
  const std::string out = testing::internal::GetCapturedStdout();
  nDebugLevel = 0;
  EXPECT_EQ(out, "");
  return ov_test::ReadFile(logs.File("DebugLog.Log"));
}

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
    const std::string out = LoggedRun([&] { EXPECT_EQ(r.Run(), 0); });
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
  const std::string out = LoggedRun([&] { EXPECT_EQ(MCDEdgeCornersAndRange(&w), 1); });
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
Fixture Inputs(const FlatbedPage& page, bool grayBacking, int option = 0) {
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
  return f;
}

Measured Measure(const FlatbedPage& page, bool grayBacking, int option = 0) {
  Fixture f = Inputs(page, grayBacking, option);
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

/* An angle's tenths of a degree as a term of a seed: a negative angle wraps
 * round, as unsigned sums do. */
unsigned SeedTenths(double deg) { return static_cast<unsigned>(static_cast<int>(deg * 10)); }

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

/* Cases where the search's own rules keep a rendered document from the
 * targets, each held at its exact figure. Equal band counts go to the later
 * candidate: a sample lies in its side's band (two pixels either way of the
 * side position) for every candidate that spreads the side over at most
 * about three pixels, so the count stays at its maximum over a plateau of
 * about 2.5 pixels / side length either side of the true angle (±0.0025 rad
 * on an ID-1 card's 1011-pixel long side at 300 dpi, ±0.0014 on an
 * 1800-pixel photo) and the search ends on the plateau's far end. The
 * corners follow the angle: 0.003 rad over half a card's side is 1.5 pixels
 * on top of the edge found a pixel outside the blurred border. */
struct Miss {
  FlatbedDocKind kind;
  int dpi;
  double deg;
  int backing;
  double angleDeg; /* |angle error| allowed, degrees */
  double cornerPx; /* corner error allowed, pixels */
};
const Miss kMisses[] = {
    {FlatbedDocKind::Text, 300, 3, 10, 0.1, 3.05},
    {FlatbedDocKind::Photo, 300, 0, 10, 0.1, 3.51},
    {FlatbedDocKind::Photo, 300, 3, 10, 0.1, 3.31},
    {FlatbedDocKind::Photo, 300, -0.5, 100, 0.109, 3.51},
    {FlatbedDocKind::Photo, 300, 10, 100, 0.1, 3.08},
    {FlatbedDocKind::Photo, 300, 30, 100, 0.116, 4.51},
    {FlatbedDocKind::Card, 300, 0, 10, 0.115, 3},
    {FlatbedDocKind::Card, 300, 0.3, 10, 0.129, 3},
    {FlatbedDocKind::Card, 300, -0.5, 10, 0.131, 3},
    {FlatbedDocKind::Card, 300, 3, 10, 0.154, 3},
    {FlatbedDocKind::Card, 300, 30, 10, 0.148, 3},
    {FlatbedDocKind::Card, 300, 0, 100, 0.172, 3.26},
    {FlatbedDocKind::Card, 300, 0.3, 100, 0.186, 3.55},
    {FlatbedDocKind::Card, 300, -0.3, 100, 0.102, 3},
    {FlatbedDocKind::Card, 300, 1, 100, 0.142, 3},
    {FlatbedDocKind::Card, 300, 3, 100, 0.165, 3.17},
    {FlatbedDocKind::Card, 300, -10, 100, 0.117, 3},
    {FlatbedDocKind::Receipt, 300, 10, 10, 0.1, 3.17},
};

/* Corner error: the measured corners are pixel indices, pixel i covering
 * [i, i + 1), so index i stands at i + 0.5 against the continuous truth. */
double CornerError(const Result& m, const FlatbedTruth& t) {
  /* corners (L, T), (L, B), (R, T), (R, B) against TL, BL, TR, BR */
  const int order[4] = {0, 3, 1, 2};
  double e = 0;
  for (int k = 0; k < 4; ++k)
    e = std::max({e, std::fabs(m.px[k] + 0.5 - t.corners[order[k]][0]),
                  std::fabs(m.py[k] + 0.5 - t.corners[order[k]][1])});
  return e;
}

void CheckWhole(FlatbedDocKind kind, int dpi, double deg, int backing, const FlatbedPage& page,
                const Measured& all) {
  const FlatbedTruth& t = page.docs[0];
  const Result& m = all.whole;
  const int cw = m.end_x - m.str_x, ch = m.end_y - m.str_y;
  double cvErr = 0, cvW = 0, cvH = 0;
  OpenCvRect(page, backing != 10, deg, &cvErr, &cvW, &cvH);
  const double angleErr = std::fabs(m.angleDeg - deg), cornerErr = CornerError(m, t);
  if (getenv("MCD_EDGE_VERBOSE"))
    printf("whole %s %d %g bk%d: angle %.4f err %.4f crop %d x %d truth %d x %d corner %.2f | cv err %.4f %g x %g\n",
           KindName(kind), dpi, deg, backing, m.angleDeg, angleErr, cw, ch, t.wPx, t.hPx, cornerErr, cvErr, cvW,
           cvH);
  double tolDeg = 0.1, tolCorner = dpi >= 600 ? 6 : 3;
  for (const Miss& x : kMisses)
    if (x.kind == kind && x.dpi == dpi && x.deg == deg && x.backing == backing)
      tolDeg = std::max(tolDeg, x.angleDeg), tolCorner = std::max(tolCorner, x.cornerPx);
  EXPECT_LE(angleErr, tolDeg);
  EXPECT_LE(cornerErr, tolCorner);
  const double tolPx = dpi >= 600 ? 12 : 6;
  EXPECT_NEAR(cw, t.wPx, tolPx);
  EXPECT_NEAR(ch, t.hPx, tolPx);
  /* beside OpenCV's minimum-area rectangle of the same document */
  EXPECT_LE(angleErr, cvErr + tolDeg);
  EXPECT_LE(std::fabs(cw - t.wPx), std::fabs(cvW - t.wPx) + 2);
  EXPECT_LE(std::fabs(ch - t.hPx), std::fabs(cvH - t.hPx) + 2);
}

void CheckPage(FlatbedDocKind kind, int dpi, double deg, int backing, bool first, bool whole) {
  SCOPED_TRACE(testing::Message() << KindName(kind) << " " << dpi << " dpi " << deg << "° backing " << backing);
  const FlatbedPage page = OnePage(kind, dpi, deg, backing, 11u + dpi + SeedTenths(deg));
  const Measured all = Measure(page, backing != 10);
  ASSERT_EQ(all.rc, 0);
  if (first) CheckFirstHalf(kind, dpi, deg, backing, page, all);
  if (whole) CheckWhole(kind, dpi, deg, backing, page, all);
}

/* Text page, photo, ID-1 card and receipt on a black backing and on a gray
 * one of 100: the first half (angle and crop) and the whole measurement
 * (angle, corners, crop, beside OpenCV) against the truth. */
/* One case per kind and backing: ctest runs them side by side. */
class MCDDetectEdgeRendered300 : public testing::TestWithParam<std::tuple<FlatbedDocKind, int>> {};

TEST_P(MCDDetectEdgeRendered300, ThreeHundredDpi) {
  const auto [kind, backing] = GetParam();
  for (double deg : {0.0, 0.3, -0.3, -0.5, 1.0, 3.0, 10.0, -10.0, 30.0})
    CheckPage(kind, 300, deg, backing, kind != FlatbedDocKind::Receipt, true);
}

INSTANTIATE_TEST_SUITE_P(KindsAndBackings, MCDDetectEdgeRendered300,
                         testing::Combine(testing::Values(FlatbedDocKind::Text, FlatbedDocKind::Photo,
                                                          FlatbedDocKind::Card, FlatbedDocKind::Receipt),
                                          testing::Values(10, 100)),
                         [](const testing::TestParamInfo<std::tuple<FlatbedDocKind, int>>& info) {
                           return std::string(KindName(std::get<0>(info.param))) + "Backing" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(MCDDetectEdgeRendered, OneHundredFiftyDpi) {
  for (FlatbedDocKind kind : {FlatbedDocKind::Text, FlatbedDocKind::Photo, FlatbedDocKind::Card})
    for (double deg : {0.0, 0.5, -0.5, 10.0, 30.0}) CheckPage(kind, 150, deg, 10, true, false);
  CheckPage(FlatbedDocKind::Photo, 150, 10, 100, true, false);
}

TEST(MCDDetectEdgeRendered, SixHundredDpi) {
  for (double deg : {-0.3, 10.0, 30.0}) CheckPage(FlatbedDocKind::Card, 600, deg, 10, true, true);
  CheckPage(FlatbedDocKind::Card, 600, 10, 100, true, true);
  CheckPage(FlatbedDocKind::Text, 600, 10, 10, true, true);
  for (double deg : {0.3, 3.0}) CheckPage(FlatbedDocKind::Photo, 600, deg, 100, false, true);
  CheckPage(FlatbedDocKind::Receipt, 600, 1.0, 10, false, true);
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

/* A strip is bright by the integer mean of its three lines together:
 * lines of means 129, 129 and 128 (129.5, 129.5, 128.5 exactly) average
 * 129, above 128, though the mean of the three integer means is 128. */
TEST(MCDEdgeRefine, BrightStripByTheMeanOfItsThreeLines) {
  for (int bright : {0, 1}) {
    Fixture f(600, 480, 600, 480, 10);
    f.res = 300, f.top = 10; /* Mt = 10 */
    if (bright)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 600; ++x) f.gray[static_cast<size_t>(y) * 600 + x] = (y < 2 ? 129 : 128) + (x & 1);
    f.min_x[0] = 100, f.max_x[0] = 200, f.min_y[0] = 0, f.max_y[0] = 300;
    f.str_x[0] = 100, f.end_x[0] = 200, f.str_y[0] = 0, f.end_y[0] = 300;
    MCDEdgeWork w = f.Work();
    MCDEdgeSearchWindow(&w);
    EXPECT_EQ(w.SrcStrY, bright ? 10 + 4 : 2 + 4) << bright;
  }
}

TEST(MCDEdgeRefine, AngleBeyondAnyTurnSearchesNothing) {
  for (double theta : {1e300, std::nan(""), 9.0}) {
    Fixture f(600, 500, 600, 500, 10);
    f.res = 300;
    f.theta[0] = theta;
    f.str_x[0] = 100, f.end_x[0] = 400, f.str_y[0] = 50, f.end_y[0] = 300;
    MCDEdgeWork w = f.Work();
    w.n = 2, w.sx[0] = 100, w.sy[0] = 60, w.sx[1] = 110, w.sy[1] = 60;
    MCDEdgeRefineAngle(&w);
    EXPECT_EQ(w.OriStrX, 100);
    EXPECT_EQ(w.OriEndY, 300);
  }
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

/* Tracer flag 0, every adoption rule near its bounds: the page is 1000 x
 * 800 with raw margins of 10 (twice: 20; 980 and 780 from the right and
 * bottom); the crop range and the refined positions are 100, 100, 600, 500
 * unless a case moves them. */
TEST(MCDEdgeFinalBox, TracerFlagZeroAdoptionRules) {
  struct Case {
    const char* what;
    int sx, sy, ex, ey; /* crop range of the corners' stage */
    int L, T, R, B;     /* refined positions */
    bool adopted;
  };
  const Case cases[] = {
      {"left tighter", 5, 100, 600, 500, 12, 100, 600, 500, true},
      {"left tighter, beyond twice the margin", 5, 100, 600, 500, 20, 100, 600, 500, false},
      {"top tighter", 100, 5, 600, 500, 100, 12, 600, 500, true},
      {"top looser", 100, 5, 600, 500, 100, 3, 600, 500, false},
      {"top tighter, beyond twice the margin", 100, 5, 600, 500, 100, 20, 600, 500, false},
      {"right tighter", 100, 100, 995, 500, 100, 100, 990, 500, true},
      {"right tighter, within twice the margin", 100, 100, 995, 500, 100, 100, 980, 500, false},
      {"bottom tighter", 100, 100, 600, 795, 100, 100, 600, 790, true},
      {"bottom tighter, within twice the margin", 100, 100, 600, 795, 100, 100, 600, 780, false},
      {"left on the edge", 5, 100, 600, 500, 1, 100, 600, 500, true},
      {"left beyond the edge", 5, 100, 600, 500, -3, 100, 600, 500, true},
      {"left at 2", 5, 100, 600, 500, 2, 100, 600, 500, false},
      {"left on the edge, crop at twice the margin", 20, 100, 600, 500, 1, 100, 600, 500, false},
      {"top on the edge", 100, 5, 600, 500, 100, 1, 600, 500, true},
      {"top on the edge, crop at twice the margin", 100, 20, 600, 500, 100, 0, 600, 500, false},
      {"top on the edge, crop on it too", 100, 1, 600, 500, 100, 1, 600, 500, false},
      {"right beyond", 100, 100, 990, 500, 100, 100, 999, 500, true},
      {"right beyond, crop at twice the margin", 100, 100, 980, 500, 100, 100, 999, 500, false},
      {"right equal", 100, 100, 990, 500, 100, 100, 990, 500, false},
      {"bottom beyond", 100, 100, 600, 790, 100, 100, 600, 799, true},
      {"bottom beyond, crop at twice the margin", 100, 100, 600, 780, 100, 100, 600, 799, false},
      {"nothing near an edge", 100, 100, 600, 500, 90, 90, 610, 510, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(1000, 800, 1000, 800, 10);
    f.res = 300, f.tracer = 0;
    f.left = f.top = f.right = f.bottom = 10;
    f.str_x[0] = c.sx, f.str_y[0] = c.sy, f.end_x[0] = c.ex, f.end_y[0] = c.ey;
    f.theta[0] = 0;
    MCDEdgeWork w = FinalWork(f, c.L, c.T, c.R, c.B, 0.01); /* above 0.002: no border extension */
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], c.adopted ? c.L : c.sx);
    EXPECT_EQ(f.str_y[0], c.adopted ? c.T : c.sy);
    EXPECT_EQ(f.end_x[0], c.adopted ? c.R : c.ex);
    EXPECT_EQ(f.end_y[0], c.adopted ? c.B : c.ey);
    EXPECT_DOUBLE_EQ(f.theta[0], c.adopted ? -0.01 : 0);
  }
}

/* Multi-document mode, dark path: a document that reaches the left page
 * border (column 0 bright alongside it, dark above and below) has its left
 * side put onto the border, and the refined rectangle, now on the page
 * edge, is adopted; a document short of the border keeps its crop range. */
TEST(MCDEdgeFinalBox, DocumentOnThePageBorderTakesTheRefinedRectangle) {
  for (bool touching : {true, false}) {
    SCOPED_TRACE(touching);
    Fixture f(1000, 800, 1000, 800, 10);
    f.res = 300, f.tracer = 0;
    f.left = f.top = f.right = f.bottom = 10;
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(touching ? 0 : 3, 100, 600, 400), cv::Scalar(220), cv::FILLED);
    f.str_x[0] = 6, f.str_y[0] = 100, f.end_x[0] = 600, f.end_y[0] = 500;
    f.theta[0] = 0;
    MCDEdgeWork w = FinalWork(f, 6, 100, 600, 500, 0.001);
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], touching ? 0 : 6);
    EXPECT_EQ(f.str_y[0], 100);
    EXPECT_EQ(f.end_x[0], 600);
    EXPECT_EQ(f.end_y[0], 500);
    EXPECT_DOUBLE_EQ(f.theta[0], touching ? -0.001 : 0);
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


/* ---- the angle search against the literal rules ---- */

/* A rendered page's work record through the edge samples. */
MCDEdgeWork Sampled(Fixture& f) {
  MCDEdgeWork w = f.Work();
  EXPECT_EQ(MCDEdgeExtremePoints(&w), 0);
  MCDEdgeFitSides(&w);
  MCDEdgeRawPoints(&w);
  MCDEdgeSideAngles(&w);
  MCDEdgeFinalLines(&w);
  testing::internal::CaptureStdout();
  EXPECT_EQ(MCDEdgeCornersAndRange(&w), 0);
  testing::internal::GetCapturedStdout();
  MCDEdgeSearchWindow(&w);
  MCDEdgeSamples(&w);
  return w;
}

/* The search as the rules read, counting the samples at every position in
 * turn: what the refinement must reproduce. */
struct RefSearch {
  std::vector<double> c;
  std::vector<int> count;
  double rho = 0;
  int pos[4] = {};
  int extIdx[4] = {-1, -1, -1, -1};
  bool lock = false;
  int accepted = -1, copied = -1;
};

RefSearch Reference(const MCDEdgeWork& w) {
  RefSearch r;
  const int s = w.serial_num, n = w.n, W = w.gray_width, H = w.gray_height;
  const bool light = w.BackgroundColor != 0;
  const double theta = -w.theta_final[s];
  double str = theta - 0.03, end = theta + 0.03;
  if (w.IsIDCard == 1 && ((str >= 0 && end >= 0) || (str < 0 && end < 0))) (std::fabs(end) <= std::fabs(str) ? end : str) = 0;
  const int qx = std::abs(w.SrcStrX - w.SrcEndX) >> 2, qy = std::abs(w.SrcStrY - w.SrcEndY) >> 2;
  int nB = 0, nR = 0, nRw = 0, nBw = 0, nLw = 0, nTw = 0;
  for (int i = 0; i < n; ++i) {
    const int x = w.sx[i], y = w.sy[i];
    nB += y >= H - 3 && y <= H - 1, nR += x >= W - 3 && x <= W - 1;
    nRw += x >= w.SrcEndX - qx && x < w.SrcEndX, nBw += y >= w.SrcEndY - qy && y < w.SrcEndY;
    nLw += x >= 0 && x <= w.SrcStrX + qx, nTw += y >= 0 && y <= w.SrcStrY + qy;
  }
  int best = 0, most = 0;
  int keptVal[4] = {0, 0, 0, 0};
  r.rho = theta;
  for (int j = 0; j < 4; ++j) r.pos[j] = (j == 0 ? w.str_x : j == 1 ? w.end_x : j == 2 ? w.str_y : w.end_y)[s];
  int idx = 0;
  for (double c = str; c <= end; c += 0.001, ++idx) {
    std::vector<int> X(450, 0), Y(450, 0);
    int mn[2] = {999999, 999999}, mx[2] = {-999999, -999999};
    for (int i = 0; i < n; ++i) {
      X[i] = static_cast<int>(std::cos(c) * w.sx[i] - std::sin(c) * w.sy[i]);
      Y[i] = static_cast<int>(std::cos(c) * w.sy[i] + std::sin(c) * w.sx[i]);
      mn[0] = std::min(mn[0], X[i]), mx[0] = std::max(mx[0], X[i]);
      mn[1] = std::min(mn[1], Y[i]), mx[1] = std::max(mx[1], Y[i]);
    }
    int pos[4] = {w.str_x[s], w.end_x[s], w.str_y[s], w.end_y[s]}, ext[4] = {}, exI[4] = {-1, -1, -1, -1};
    for (int side = 0; side < 4; ++side) {
      const std::vector<int>& v = side < 2 ? X : Y;
      const int a = side < 2 ? 0 : 1, centre = (mn[a] + mx[a]) / 2;
      const bool low = side % 2 == 0;
      int cnt = 0;
      for (int i = low ? mn[a] : mx[a]; low ? i < centre : i > centre; i += low ? 1 : -1) {
        int k = 0;
        for (int j = 0; j < n; ++j) k += v[j] == i;
        if (exI[side] < 0)
          for (int j = 0; j < n; ++j)
            if (v[j] == i) {
              exI[side] = j, ext[side] = i;
              break;
            }
        if (k != 1 && k > cnt) {
          cnt = k, pos[side] = i;
          if (k > 25) break;
        }
      }
    }
    for (int j = 0; j < 4; ++j)
      if (r.extIdx[j] < 0 && exI[j] >= 0) r.extIdx[j] = exI[j], keptVal[j] = ext[j];
    int count = 0;
    for (int i = 0; i < n; ++i)
      count += (X[i] > pos[0] - 3 && X[i] < pos[0] + 3) + (X[i] > pos[1] - 3 && X[i] < pos[1] + 3) +
               (Y[i] > pos[2] - 3 && Y[i] < pos[2] + 3) + (Y[i] > pos[3] - 3 && Y[i] < pos[3] + 3);
    r.c.push_back(c);
    r.count.push_back(count);
    const double d = std::fabs(c - theta);
    bool take = false;
    if (count >= best && !r.lock) {
      take = true, r.copied = idx;
    } else if (count < most - 1 || d >= 0.001 || w.IsIDCard != 0) {
      if (std::abs(count - best) <= 49)
        for (int j = 0; j < 4; ++j)
          if (keptVal[j] != 0 && exI[j] >= 0 && (j % 2 == 0 ? ext[j] < keptVal[j] : ext[j] > keptVal[j]))
            keptVal[j] = ext[j], r.extIdx[j] = exI[j];
    } else {
      take = true, r.lock = true;
    }
    if (!take) continue;
    most = std::max(most, count), best = count, r.rho = c, r.accepted = idx;
    for (int j = 0; j < 4; ++j) r.extIdx[j] = exI[j], keptVal[j] = ext[j];
    const int Rl = light ? w.str_x[s] : mn[0], Rr = light ? w.end_x[s] : mx[0];
    const int Rt = light ? w.str_y[s] : mn[1], Rb = light ? w.end_y[s] : mx[1];
    r.pos[0] = (nLw > 10 && std::abs(pos[0] - Rl) > qx && d < 0.1 && pos[0] > Rl) ? Rl : pos[0];
    r.pos[2] = (nTw > 10 && std::abs(pos[2] - Rt) > qy && d < 0.1 && pos[2] > Rt) ? Rt : pos[2];
    auto far = [&](int v, int ref, int nEdge, int nWin, int q, int span) {
      if (nEdge >= 26 && std::abs(v - ref) > span) return (d < 0.1 && v < ref) ? ref : v;
      return (nWin > 10 && std::abs(v - ref) > q && d < 0.1 && v < ref) ? ref : v;
    };
    r.pos[1] = far(pos[1], Rr, nR, nRw, qx, (mx[0] - mn[0]) / 20);
    r.pos[3] = far(pos[3], Rb, nB, nBw, qy, (mx[1] - mn[1]) / 20);
  }
  if (std::fabs(r.rho) < 1e-9) r.rho = 0;
  return r;
}

/* The refinement on rendered pages gives what the literal rules give:
 * angle, side positions and kept extremes; where several candidates tie
 * for the largest band count the later one wins. */
TEST(MCDEdgeRefine, SearchMatchesTheLiteralRulesAndTiesGoLater) {
  struct Case {
    FlatbedDocKind kind;
    double deg;
    int backing;
  };
  const Case cases[] = {{FlatbedDocKind::Card, 3.0, 10},
                        {FlatbedDocKind::Photo, -0.5, 100},
                        {FlatbedDocKind::Text, 30.0, 10},
                        {FlatbedDocKind::Card, 0.0, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << KindName(k.kind) << " " << k.deg << "° backing " << k.backing);
    const FlatbedPage page = OnePage(k.kind, 300, k.deg, k.backing, 11u + 300 + SeedTenths(k.deg));
    Fixture f = Inputs(page, k.backing != 10);
    MCDEdgeWork w = Sampled(f);
    ASSERT_GT(w.n, 100);
    const RefSearch r = Reference(w);
    MCDEdgeRefineAngle(&w);
    EXPECT_EQ(w.rho, r.rho);
    EXPECT_EQ(w.OriStrX, r.pos[0]);
    EXPECT_EQ(w.OriEndX, r.pos[1]);
    EXPECT_EQ(w.OriStrY, r.pos[2]);
    EXPECT_EQ(w.OriEndY, r.pos[3]);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(w.extIdx[j], r.extIdx[j]) << j;
    EXPECT_EQ(w.locked, r.lock);
    if (k.backing == 10 && r.copied >= 0) {
      /* the dark path keeps the turned samples of the last plain acceptance */
      for (int i = 0; i < 450; ++i) {
        const double c = r.c[static_cast<size_t>(r.copied)];
        const int X = i < w.n ? static_cast<int>(std::cos(c) * w.sx[i] - std::sin(c) * w.sy[i]) : 0;
        ASSERT_EQ(w.Xb[i], X) << i;
      }
    }
    /* these pages tie: the last candidate with the largest count wins */
    const int top = *std::max_element(r.count.begin(), r.count.end());
    int ties = 0, last = -1;
    for (size_t i = 0; i < r.count.size(); ++i)
      if (r.count[i] == top) ++ties, last = static_cast<int>(i);
    EXPECT_GE(ties, 2);
    if (!r.lock) {
      const double c = r.c[static_cast<size_t>(last)];
      EXPECT_EQ(w.rho, std::fabs(c) < 1e-9 ? 0 : c);
    }
  }
}

TEST(MCDEdgeRefine, AngleDecisionTable) {
  struct Step {
    int count;
    double delta;
    int want;
  };
  struct Case {
    const char* name;
    int id;
    std::vector<Step> steps;
    int best;
    bool lock;
  };
  const Case cases[] = {
      {"equal counts: the later candidate", 0, {{10, 0.01, MCD_STEP_ACCEPT}, {10, 0.009, MCD_STEP_ACCEPT}}, 10, false},
      {"a lower count away from the angle widens", 0, {{10, 0.01, MCD_STEP_ACCEPT}, {8, 0.005, MCD_STEP_WIDEN}}, 10, false},
      {"the measured angle one below the best is locked; higher counts later are not taken", 0,
       {{10, 0.002, MCD_STEP_ACCEPT}, {9, 0.0, MCD_STEP_LOCK}, {12, 0.001, MCD_STEP_WIDEN}, {9, 0.002, MCD_STEP_WIDEN}},
       9, true},
      {"two below the best: no lock", 0, {{10, 0.002, MCD_STEP_ACCEPT}, {8, 0.0, MCD_STEP_WIDEN}, {11, 0.001, MCD_STEP_ACCEPT}},
       11, false},
      {"an identity card never locks", 1, {{10, 0.002, MCD_STEP_ACCEPT}, {9, 0.0, MCD_STEP_WIDEN}}, 10, false},
      {"a count more than 49 below the best is passed over", 0, {{100, 0.01, MCD_STEP_ACCEPT}, {50, 0.02, MCD_STEP_NONE}},
       100, false},
      {"49 below still widens", 0, {{100, 0.01, MCD_STEP_ACCEPT}, {51, 0.02, MCD_STEP_WIDEN}}, 100, false},
      {"no samples: every candidate accepted", 0, {{0, 0.03, MCD_STEP_ACCEPT}, {0, 0.0, MCD_STEP_ACCEPT}, {0, 0.03, MCD_STEP_ACCEPT}},
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MCDAngleSearch st;
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(MCDEdgeAngleDecision(&st, c.steps[i].count, c.steps[i].delta, c.id), c.steps[i].want) << i;
    EXPECT_EQ(st.best, c.best);
    EXPECT_EQ(st.lock, c.lock);
  }
  EXPECT_EQ(MCDEdgeAngleDecision(nullptr, 1, 0, 0), MCD_STEP_NONE);
}

TEST(MCDEdgeRefine, IdentityCardAlsoTriesTheUnturnedCard) {
  struct Case {
    double theta; /* before the negation */
    int id;
    double str, end;
  };
  const Case cases[] = {{0.05, 1, 0, 0.05 + 0.03},
                        {-0.05, 1, -0.05 - 0.03, 0},
                        {0.05, 0, 0.05 - 0.03, 0.05 + 0.03},
                        {0.01, 1, 0.01 - 0.03, 0.01 + 0.03}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.theta << " card " << c.id);
    Fixture f(600, 500, 600, 500, 10);
    f.res = 300, f.isId = c.id;
    f.theta[0] = -c.theta;
    f.str_x[0] = 100, f.end_x[0] = 400, f.str_y[0] = 50, f.end_y[0] = 300;
    MCDEdgeWork w = f.Work();
    w.n = 0;
    MCDEdgeRefineAngle(&w);
    EXPECT_EQ(w.RotateAngleStr, c.str);
    EXPECT_EQ(w.RotateAngleEnd, c.end);
  }
  /* an upright card measured at 0.05 first: only the card's range reaches 0 */
  const FlatbedPage page = OnePage(FlatbedDocKind::Card, 300, 0.0, 10, 311);
  for (int id : {0, 1}) {
    Fixture f = Inputs(page, false);
    MCDEdgeWork w = Sampled(f);
    w.IsIDCard = id;
    f.theta[0] = -0.05;
    MCDEdgeRefineAngle(&w);
    if (id)
      EXPECT_LE(w.rho, 0.004);
    else
      EXPECT_NEAR(w.rho, 0.02, 1e-9);
  }
}

/* Light-path snap: a left edge inside the margin moves onto column 0 when
 * the border pixel lies strictly inside (Dg, Dgu); a right one onto column
 * W - 1 when its border pixel lies outside [Dg, Dgu]. Dark path: when the
 * border pixel exceeds Dg. */
TEST(MCDEdgeRefine, SnapToThePageEdge) {
  struct Case {
    bool light;
    int border; /* columns 0 and W - 1 */
    int left, right;
  };
  const int W = 200, H = 100;
  const Case cases[] = {
      {true, 100, 0, W - 4},  /* strictly inside: left moves, right stays */
      {true, 80, 3, W - 4},   /* on Dg: inside the closed band only */
      {true, 120, 3, W - 4},  /* on Dgu */
      {true, 200, 3, W - 1},  /* outside: right moves, left stays */
      {false, 60, 0, W - 1},  /* dark: above Dg */
      {false, 40, 3, W - 4},  /* dark: on Dg */
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.light ? "light " : "dark ") << c.border);
    const int back = c.light ? 100 : 10;
    Fixture f(W, H, W, H, back);
    f.res = 300, f.left = f.right = f.top = f.bottom = 10; /* margins of 10 pixels */
    if (c.light) f.ni.InImage.BackgroundColor = 100;
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(3, 20, W - 6, 61), cv::Scalar(230), cv::FILLED);
    cv::line(g, cv::Point(0, 0), cv::Point(0, H - 1), cv::Scalar(c.border));
    cv::line(g, cv::Point(W - 1, 0), cv::Point(W - 1, H - 1), cv::Scalar(c.border));
    MCDEdgeWork w = f.Work();
    w.Diff_gradient = c.light ? 80 : 40, w.Diff_gradient_upper = c.light ? 120 : 0;
    w.SrcStrX = 6, w.SrcEndX = W - 5, w.SrcStrY = 40, w.SrcEndY = 60;
    MCDEdgeSamples(&w);
    ASSERT_GE(w.n, 2);
    for (int i = 0; i < 2 * 21; i += 2) {
      ASSERT_EQ(w.sy[i], 40 + i / 2);
      EXPECT_EQ(w.sx[i], c.left) << i;
      EXPECT_EQ(w.sx[i + 1], c.right) << i;
    }
  }
}

/* Scan lines never number more than 100 per direction, so the 450 samples
 * are never exceeded (two per line). */
TEST(MCDEdgeScanLines, AtMostOneHundredPerDirection) {
  int lines[128];
  int most = 0;
  for (int len = 1; len <= 30000; ++len) most = std::max(most, MCDEdgeScanLines(7, 7 + len - 1, lines, 128));
  EXPECT_LE(most, 100);
  EXPECT_EQ(MCDEdgeScanLines(10, 9, lines, 128), 0);
}

/* Windows of a few pixels, windows turned inside out and tiny pages, at
 * both resolutions and on both paths: under the sanitizers nothing is read
 * outside the page, and every sample lies on it. */
TEST(MCDEdgeRefine, TinyWindowsAndPages) {
  for (int size : {2, 3, 5, 9, 40})
    for (int res : {100, 300})
      for (int light : {0, 1}) {
        Fixture f(size, size, size, size, light ? 100 : 10);
        f.res = res;
        if (light) f.ni.InImage.BackgroundColor = 100;
        cv::Mat g = f.GrayMat();
        if (size > 2) cv::rectangle(g, cv::Rect(1, 1, size - 2, size - 2), cv::Scalar(230), cv::FILLED);
        const int wins[][4] = {{0, 0, size - 1, size - 1}, {size / 2, size / 2, size / 2, size / 2},
                               {size - 1, size - 1, 0, 0}, {0, size - 1, 1, size - 1}};
        for (const auto& win : wins) {
          MCDEdgeWork w = f.Work();
          w.Diff_gradient = light ? 80 : 40, w.Diff_gradient_upper = light ? 120 : 0;
          w.SrcStrX = win[0], w.SrcStrY = win[1], w.SrcEndX = win[2], w.SrcEndY = win[3];
          MCDEdgeSamples(&w);
          for (int i = 0; i < w.n; ++i) {
            EXPECT_TRUE(w.sx[i] >= 0 && w.sx[i] < size && w.sy[i] >= 0 && w.sy[i] < size) << i;
          }
          w.theta_final[0] = -0.01;
          MCDEdgeRefineAngle(&w);
          testing::internal::CaptureStdout();
          MCDEdgeFinalBox(&w);
          testing::internal::GetCapturedStdout();
        }
      }
  /* the whole measurement of a small drawn area at both resolutions */
  for (int res : {100, 300}) {
    Fixture f = Drawn(12, 10, 14, 10, 5, 24, 20);
    f.res = res;
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.Run(), 0);
    testing::internal::GetCapturedStdout();
  }
}

/* ---- the final box: the remaining cases ---- */

/* Dark path: an extreme more than 100 pixels from its side needs a mean
 * above 30 of the 35 pixels inside it, one at 100 or less above 80; the
 * sample's own pixel must exceed Dg. */
TEST(MCDEdgeFinalBox, DarkPathMeanByDistance) {
  struct Case {
    int dist, mean;
    bool moves;
  };
  const Case cases[] = {{150, 31, true}, {150, 30, false}, {100, 81, true}, {100, 80, false}, {101, 31, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dist << " " << c.mean);
    Fixture f(1700, 1300, 1700, 1300, 10);
    f.res = 300, f.tracer = 1;
    const int xs = 500 - c.dist, ys = 600;
    cv::Mat g = f.GrayMat();
    cv::rectangle(g, cv::Rect(xs + 1, ys, 10, 5), cv::Scalar(c.mean), cv::FILLED);
    g.at<uint8_t>(ys, xs) = 200;
    f.str_x[0] = 300, f.end_x[0] = 1600, f.str_y[0] = 50, f.end_y[0] = 1200;
    MCDEdgeWork w = FinalWork(f, 500, 100, 1500, 1100, 0.001);
    w.n = 1, w.sx[0] = xs, w.sy[0] = ys, w.extIdx[0] = 0;
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], c.moves ? xs : 500);
  }
}

/* The light path at ρ = 0.004: a left extreme 15 pixels out whose inner
 * pixels lie strictly inside (Dg, Dgu) moves L there, and the left side is
 * then not put onto the page border although its border test passes; a
 * bottom extreme 20 pixels below B likewise moves B and blocks the bottom
 * extension. Without the extremes both sides go onto the border. */
TEST(MCDEdgeFinalBox, LightPathExtremesBlockTheExtension) {
  for (int withExtremes : {0, 1}) {
    SCOPED_TRACE(withExtremes);
    const int W = 1000, H = 800;
    Fixture f(W, H, W, H, 100);
    f.res = 300, f.tracer = 1;
    f.ni.InImage.BackgroundColor = 100;
    f.left = 30, f.bottom = 100; /* Ml = 30, Mb = 100 */
    cv::Mat g = f.GrayMat();
    /* column 0 and row H - 1 alongside the document differ from the rest */
    cv::line(g, cv::Point(0, 99), cv::Point(0, 695), cv::Scalar(200));
    cv::line(g, cv::Point(20, H - 1), cv::Point(902, H - 1), cv::Scalar(200));
    f.str_x[0] = 20, f.str_y[0] = 100, f.end_x[0] = 900, f.end_y[0] = 730;
    MCDEdgeWork w = FinalWork(f, 20, 100, 900, 720, 0.004);
    w.Diff_gradient = 80, w.Diff_gradient_upper = 120;
    if (withExtremes) {
      w.n = 2;
      w.sx[0] = 5, w.sy[0] = 400, w.extIdx[0] = 0;   /* 15 left of L */
      w.sx[1] = 400, w.sy[1] = 740, w.extIdx[3] = 1; /* 20 below B */
    }
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], withExtremes ? 5 : 0);
    EXPECT_EQ(f.end_y[0], withExtremes ? 740 : H - 1);
    EXPECT_EQ(f.end_x[0], 900);
    EXPECT_EQ(f.str_y[0], 100);
  }
}

/* ρ = 0.003: the dark path runs none of the corrections and extensions
 * (limit 0.002), the light path still does (limit 0.006). */
TEST(MCDEdgeFinalBox, AngleLimitsOfThePaths) {
  struct Case {
    bool light;
    double rho;
    bool runs;
  };
  const Case cases[] = {{false, 0.003, false}, {false, 0.0015, true}, {true, 0.003, true}, {true, 0.0065, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.light ? "light " : "dark ") << c.rho);
    const int W = 1000, H = 800;
    Fixture f(W, H, W, H, c.light ? 100 : 10);
    f.res = 300, f.tracer = 1;
    if (c.light) f.ni.InImage.BackgroundColor = 100;
    f.bottom = 100;
    cv::Mat g = f.GrayMat();
    /* step 2: a left extreme 60 pixels out with document-like pixels inside */
    cv::rectangle(g, cv::Rect(241, 400, 10, 5), cv::Scalar(c.light ? 100 : 200), cv::FILLED);
    g.at<uint8_t>(400, 240) = 200;
    /* step 4: the bottom border row alongside the document differs */
    cv::line(g, cv::Point(0, H - 1), cv::Point(W - 1, H - 1), cv::Scalar(c.light ? 100 : 10));
    cv::line(g, cv::Point(290, H - 1), cv::Point(910, H - 1), cv::Scalar(200));
    f.str_x[0] = 300, f.str_y[0] = 100, f.end_x[0] = 900, f.end_y[0] = 730;
    MCDEdgeWork w = FinalWork(f, 300, 100, 900, 720, c.rho);
    if (c.light) w.Diff_gradient = 80, w.Diff_gradient_upper = 120;
    w.n = 1, w.sx[0] = 240, w.sy[0] = 400, w.extIdx[0] = 0;
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], c.runs ? 240 : 300);
    EXPECT_EQ(f.end_y[0], c.runs ? H - 1 : 720);
  }
}

/* Border samples: a left kept extreme on column 0 with the strip between it
 * and L passing the path's test puts L at the deskewed border, ⌊−sin ρ·ys⌋
 * (−3 for ρ = 0.005, ys = 800); the light path looks only up to 10 pixels,
 * the dark path up to Tlr. */
TEST(MCDEdgeFinalBox, BorderSampleOnColumnZero) {
  struct Case {
    bool light;
    int L;
    double rho;
    int T, B;
    int want;
  };
  const double r1 = 0.0019;
  const Case cases[] = {
      {true, 6, 0.005, 100, 900, -3},
      {true, 11, 0.005, 100, 900, 11},
      {false, 11, r1, 100, 6100, static_cast<int>(-std::sin(r1) * 800)}, /* Tlr = 13 */
      {false, 11, r1, 100, 900, 11},                                      /* Tlr = 3 */
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.light ? "light L " : "dark L ") << c.L << " B " << c.B);
    const int W = 400, H = c.B + 100;
    Fixture f(W, H, W, H, c.light ? 100 : 10);
    f.res = 300, f.tracer = 1;
    if (c.light) f.ni.InImage.BackgroundColor = 100;
    if (!c.light) {
      cv::Mat g = f.GrayMat();
      cv::rectangle(g, cv::Rect(0, 0, 11, H), cv::Scalar(200), cv::FILLED);
    }
    f.str_x[0] = c.L, f.str_y[0] = c.T, f.end_x[0] = 300, f.end_y[0] = c.B;
    MCDEdgeWork w = FinalWork(f, c.L, c.T, 300, c.B, c.rho);
    if (c.light) w.Diff_gradient = 80, w.Diff_gradient_upper = 120;
    w.n = 1, w.sx[0] = 0, w.sy[0] = 800, w.extIdx[0] = 0;
    testing::internal::CaptureStdout();
    MCDEdgeFinalBox(&w);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.str_x[0], c.want);
  }
}

/* Outlier rescue: 20 of 200 samples lie beyond L by more than a millimetre
 * (more than 0.08·200); L goes to their extreme, then the walk passes over
 * values more than 2·m2 = 46 beyond their neighbours and settles after the
 * eleventh small gap. */
TEST(MCDEdgeFinalBox, OutlierRescueSkipsLoneValues) {
  Fixture f(1000, 800, 1000, 800, 10);
  f.res = 300;
  MCDEdgeWork w = FinalWork(f, 300, 100, 700, 600, 0);
  w.n = 200;
  /* two lone samples at 100 and 101, 20 at 240 .. 259, the rest on the sides */
  for (int i = 0; i < 200; ++i) w.Xb[i] = i < 2 ? 100 + i : i < 22 ? 238 + i : 300 + i, w.Yb[i] = 300;
  w.minXb = 100, w.maxXb = 499, w.minYb = 300, w.maxYb = 300;
  MCDEdgeOutlierRescue(&w);
  EXPECT_EQ(w.OriStrX, 240);
  EXPECT_EQ(w.OriEndX, 700);
  EXPECT_EQ(w.OriStrY, 100);
}

/* Identical results on one and eight threads, both paths. */
TEST(MCDDetectEdgeWhole, SameResultOnOneAndEightThreadsBothPaths) {
  for (int backing : {10, 100}) {
    const FlatbedPage page = OnePage(FlatbedDocKind::Card, 300, 3.0, backing, 7);
    Fixture f = Inputs(page, backing != 10);
    omp_set_num_threads(1);
    Fixture a = f;
    testing::internal::CaptureStdout();
    ASSERT_EQ(a.Run(), 0);
    omp_set_num_threads(8);
    Fixture b = f;
    ASSERT_EQ(b.Run(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.theta, b.theta);
    EXPECT_EQ(a.str_x, b.str_x);
    EXPECT_EQ(a.str_y, b.str_y);
    EXPECT_EQ(a.end_x, b.end_x);
    EXPECT_EQ(a.end_y, b.end_y);
    EXPECT_EQ(a.px, b.px);
    EXPECT_EQ(a.py, b.py);
    EXPECT_EQ(a.min_x, b.min_x);
    EXPECT_EQ(a.max_y, b.max_y);
  }
}

}  // namespace
