// The dark-backing tracer's rules between the box scan and the edge
// measurement, seen from the boxes the measurement receives: specks beside
// a card-sized area, the identity card's box in single-document mode (the
// 433 size limit, the start box and the 1614 perimeter limit), the tracer
// flag of a lone document in multi-document mode, and the cap of 254 areas.
// The measurement is wrapped (linker wrap): it records its arguments and,
// while a test asks for it, writes the box it was given as the crop range
// instead of measuring; otherwise it measures as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "multicrop/multicrop.h"
#include "multicrop/mcdtrace.h"

#define MCD_EDGE_SYM _Z22MCDDetectEdgePartitionPKhmmPiS1_S1_S1_iddddddPKiPdS4_S4_S1_S1_S1_S1_S4_S4_ittS0_iilhhiiiPK6NIDATAiii
#define MCD_CAT2(a, b) a##b
#define MCD_CAT(a, b) MCD_CAT2(a, b)

namespace {

struct EdgeCall {
  int serial, min_x, min_y, max_x, max_y, tracer;
};
bool g_fakeEdge = false;
std::vector<EdgeCall> g_edgeCalls;

}  // namespace

#define MCD_EDGE_ARGS                                                                                              \
  const unsigned char *label_image, unsigned long label_width, unsigned long label_height, int *max_x, int *max_y, \
      int *min_x, int *min_y, int serial_num, double ScaleRatio_X, double ScaleRatio_Y, double left_margin,       \
      double top_margin, double right_margin, double bottom_margin, const int *area_color, double *theta_final,   \
      double *point_x, double *point_y, int *str_x, int *str_y, int *end_x, int *end_y, double *slope,            \
      double *intercept, int option, uint16_t resolution_X, uint16_t resolution_Y,                               \
      const unsigned char *gray_image, int gray_width, int gray_height, long unused31, uint8_t background_in,     \
      uint8_t tracer, int idCardMarking, int background_level, int IsIDCard, const NIDATA *pNi,                  \
      int Diff_gradient_upper, int Diff_gradient, int whiteTracer

extern "C" int MCD_CAT(__real_, MCD_EDGE_SYM)(MCD_EDGE_ARGS);

extern "C" int MCD_CAT(__wrap_, MCD_EDGE_SYM)(MCD_EDGE_ARGS) {
  const int s = serial_num;
  g_edgeCalls.push_back({s, min_x[s], min_y[s], max_x[s], max_y[s], tracer});
  if (!g_fakeEdge)
    return MCD_CAT(__real_, MCD_EDGE_SYM)(
        label_image, label_width, label_height, max_x, max_y, min_x, min_y, serial_num, ScaleRatio_X, ScaleRatio_Y,
        left_margin, top_margin, right_margin, bottom_margin, area_color, theta_final, point_x, point_y, str_x,
        str_y, end_x, end_y, slope, intercept, option, resolution_X, resolution_Y, gray_image, gray_width,
        gray_height, unused31, background_in, tracer, idCardMarking, background_level, IsIDCard, pNi,
        Diff_gradient_upper, Diff_gradient, whiteTracer);
  str_x[s] = min_x[s], str_y[s] = min_y[s], end_x[s] = max_x[s] + 1, end_y[s] = max_y[s] + 1;
  theta_final[s] = 0;
  const int cx[4] = {min_x[s], min_x[s], max_x[s], max_x[s]}, cy[4] = {min_y[s], max_y[s], min_y[s], max_y[s]};
  for (int k = 0; k < 4; ++k) point_x[4 * s + k] = cx[k], point_y[4 * s + k] = cy[k];
  return 0;
}

namespace {

/* A marking at 100 dpi (scale ratio 1, no margins) with the boundary
 * parameters of one trace; the measurement writes the boxes it is given. */
struct Traced {
  int W, H;
  std::vector<uint8_t> e, label, gray;
  int* area_color = nullptr;
  int *min_x = nullptr, *max_x = nullptr, *min_y = nullptr, *max_y = nullptr;
  int *str_x = nullptr, *str_y = nullptr, *end_x = nullptr, *end_y = nullptr;
  double *angle = nullptr, *point_x = nullptr, *point_y = nullptr, *slope = nullptr, *intercept = nullptr;
  int n = 0;
  NIDATA ni;
  int option = 20, isId = 0;

  Traced(int w, int h) : W(w), H(h), e(static_cast<size_t>(w) * h, 0), label(e.size()), gray(e.size(), 10) {
    std::memset(&ni, 0, sizeof ni);
  }
  /* a marked rectangle whose box is x0..x1 by y0..y1, inclusive */
  void Fill(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) e[static_cast<size_t>(y) * W + x] = 255, gray[static_cast<size_t>(y) * W + x] = 220;
  }
  int Run(int tracer) {
    uint64_t mem = 0, peak = 0;
    g_edgeCalls.clear();
    g_fakeEdge = true;
    testing::internal::CaptureStdout();
    const int rc = MCDBoundaryFollowingAlgorithm(
        e.data(), W, H, &max_x, &max_y, &min_x, &min_y, label.data(), 1.0, 1.0, 0, 0, 0, 0, 0, 0, MCDSpare16{},
        MCDSpare16{}, &point_x, &point_y, &n, &str_x, &str_y, &end_x, &end_y, &angle, &slope, &intercept,
        &area_color, 0, option, 100, 100, gray.data(), W, H, &mem, &peak, 0, 0, static_cast<uint8_t>(tracer),
        gray.data(), W, H, 0, 0, 0, 0, 0, 110, isId, &ni, 0, 0, 0, 0, 0.0);
    testing::internal::GetCapturedStdout();
    g_fakeEdge = false;
    return rc;
  }
  ~Traced() {
    MCDFreeIntArray(&area_color);
    MCDFreeIntArray(&min_x), MCDFreeIntArray(&max_x), MCDFreeIntArray(&min_y), MCDFreeIntArray(&max_y);
    MCDFreeIntArray(&str_x), MCDFreeIntArray(&str_y), MCDFreeIntArray(&end_x), MCDFreeIntArray(&end_y);
    MCDFreeDoubleArray(&angle), MCDFreeDoubleArray(&point_x), MCDFreeDoubleArray(&point_y);
    MCDFreeDoubleArray(&slope), MCDFreeDoubleArray(&intercept);
  }
};

struct Box {
  int x0, y0, x1, y1;
};

/* Single-document mode unites every area left, so the box measured shows
 * whether the speck was dropped first. Card-sized: |dx|, |dy| <= 432,
 * |dx| > 181, 489 <= |dx| + |dy| <= 806, and |dy| > 307 or (|dy| > 181 and
 * |dx| > 307); specks: |dx| and |dy| <= 26. */
TEST(MCDTracerRules, SpecksBesideACardSizedArea) {
  struct Case {
    const char* what;
    int option, backing;
    Box card, speck;
    bool dropped;
  };
  const Case cases[] = {
      {"ID-1 card, speck of 12", 20, 0, {20, 20, 360, 235}, {500, 300, 511, 311}, true},
      {"option 0", 0, 0, {20, 20, 360, 235}, {500, 300, 511, 311}, false},
      {"light backing", 20, 200, {20, 20, 360, 235}, {500, 300, 511, 311}, false},
      {"speck 26 wide", 20, 0, {20, 20, 360, 235}, {500, 300, 526, 311}, true},
      {"speck 27 wide", 20, 0, {20, 20, 360, 235}, {500, 300, 527, 311}, false},
      {"speck 27 high", 20, 0, {20, 20, 360, 235}, {500, 300, 511, 327}, false},
      /* dx 308, dy 189: dy > 181 and dx > 307 */
      {"card 308 x 189", 20, 0, {20, 20, 328, 209}, {500, 300, 511, 311}, true},
      {"card 307 x 189", 20, 0, {20, 20, 327, 209}, {500, 300, 511, 311}, false},
      /* dx 182, dy 308: dy > 307 */
      {"card 182 x 308", 20, 0, {20, 20, 202, 328}, {500, 300, 511, 311}, true},
      {"card 182 x 307", 20, 0, {20, 20, 202, 327}, {500, 300, 511, 311}, false},
      {"card 181 x 308", 20, 0, {20, 20, 201, 328}, {500, 300, 511, 311}, false},
      /* sums 806 and 807 */
      {"card 432 x 374", 20, 0, {20, 20, 452, 394}, {500, 420, 511, 431}, true},
      {"card 432 x 375", 20, 0, {20, 20, 452, 395}, {500, 420, 511, 431}, false},
      {"card 433 x 300", 20, 0, {20, 20, 453, 320}, {500, 420, 511, 431}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traced t(560, 450);
    t.option = c.option;
    t.ni.InImage.BackgroundColor = static_cast<uint8_t>(c.backing);
    t.Fill(c.card.x0, c.card.y0, c.card.x1, c.card.y1);
    t.Fill(c.speck.x0, c.speck.y0, c.speck.x1, c.speck.y1);
    ASSERT_EQ(t.Run(1), 0);
    ASSERT_EQ(g_edgeCalls.size(), 1u);
    const EdgeCall& e = g_edgeCalls[0];
    EXPECT_EQ(e.min_x, c.card.x0);
    EXPECT_EQ(e.min_y, c.card.y0);
    EXPECT_EQ(e.max_x, c.dropped ? c.card.x1 : c.speck.x1);
    EXPECT_EQ(e.max_y, c.dropped ? c.card.y1 : std::max(c.card.y1, c.speck.y1));
  }
}

/* Single-document mode with IsIDCard: areas wider or higher than 433 go;
 * the card box starts with box 0, or box 1 when box 0's 2(|dx| + |dy|)
 * exceeds 1614; a union that stays within 1614 is taken, else an area whose
 * own perimeter exceeds the start box's replaces the box. */
TEST(MCDTracerRules, IdCardBoxInSingleDocumentMode) {
  struct Case {
    const char* what;
    std::vector<Box> areas; /* in tracing order */
    Box result;
  };
  const Box card{10, 100, 350, 315}; /* 340 x 215, perimeter 1110 */
  const Case cases[] = {
      {"434 wide goes", {{10, 10, 444, 60}, card}, card},
      {"433 wide stays and is united", {{10, 10, 443, 60}, card}, {10, 10, 443, 315}},
      {"434 high goes", {{10, 10, 60, 444}, {100, 100, 440, 315}}, {100, 100, 440, 315}},
      /* 433 x 375: perimeter 1616, the start is box 1 */
      {"box 0 beyond 1614 starts at box 1", {{10, 10, 443, 385}, {500, 10, 840, 225}}, {500, 10, 840, 225}},
      /* 433 x 374: perimeter 1614, the start is box 0, which the card does
       * not replace (1110 < 1614) */
      {"box 0 of 1614 stays the start", {{10, 10, 443, 384}, {500, 10, 840, 225}}, {10, 10, 443, 384}},
      /* union 592 x 215: perimeter 1614, taken; 593 x 215: 1616, not */
      {"union of 1614", {{10, 10, 350, 225}, {560, 10, 602, 60}}, {10, 10, 602, 225}},
      {"union of 1616", {{10, 10, 350, 225}, {561, 10, 603, 60}}, {10, 10, 350, 225}},
      /* an area larger than the start box (perimeter 1380 > 1110) whose
       * union is too large replaces the box */
      {"larger area replaces", {{10, 10, 350, 225}, {700, 10, 1100, 300}}, {700, 10, 1100, 300}},
      {"smaller area does not", {{10, 10, 350, 225}, {700, 10, 900, 200}}, {10, 10, 350, 225}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traced t(1150, 460);
    t.isId = 1;
    for (const Box& b : c.areas) t.Fill(b.x0, b.y0, b.x1, b.y1);
    ASSERT_EQ(t.Run(1), 0);
    ASSERT_EQ(g_edgeCalls.size(), 1u);
    const EdgeCall& e = g_edgeCalls[0];
    EXPECT_EQ(e.min_x, c.result.x0);
    EXPECT_EQ(e.min_y, c.result.y0);
    EXPECT_EQ(e.max_x, c.result.x1);
    EXPECT_EQ(e.max_y, c.result.y1);
  }
}

/* Multi-document mode: a lone document is measured with the tracer flag 2,
 * two with 0. */
TEST(MCDTracerRules, LoneDocumentOfMultiDocumentModeMeasuredAsTraced) {
  for (int docs : {1, 2}) {
    Traced t(700, 400);
    t.Fill(20, 20, 300, 250);
    if (docs == 2) t.Fill(400, 20, 680, 250);
    ASSERT_EQ(t.Run(0), 0);
    ASSERT_EQ(g_edgeCalls.size(), static_cast<size_t>(docs));
    for (const EdgeCall& e : g_edgeCalls) EXPECT_EQ(e.tracer, docs == 1 ? 2 : 0);
    EXPECT_EQ(t.n, docs);
  }
}

/* After 254 accepted areas no further contour is started: squares of
 * 10 x 10 (36 contour steps, above the 30 of single-document mode) in a grid
 * of 16 x 16 carry the labels 1 to 254 in tracing order, the last two none. */
TEST(MCDTracerRules, AtMost254Areas) {
  const int pitch = 14, grid = 16;
  Traced t(grid * pitch + 10, grid * pitch + 10);
  t.option = 0;
  for (int r = 0; r < grid; ++r)
    for (int c = 0; c < grid; ++c) t.Fill(5 + c * pitch, 5 + r * pitch, 14 + c * pitch, 14 + r * pitch);
  ASSERT_EQ(t.Run(1), 0);
  for (int k = 0; k < grid * grid; ++k) {
    const int x = 5 + (k % grid) * pitch, y = 5 + (k / grid) * pitch;
    EXPECT_EQ(t.label[static_cast<size_t>(y) * t.W + x], k < 254 ? k + 1 : 255) << k;
  }
  ASSERT_EQ(g_edgeCalls.size(), 1u);
  EXPECT_EQ(g_edgeCalls[0].max_x, 14 + 15 * pitch) << "the joint box reaches the last labelled column";
  EXPECT_EQ(g_edgeCalls[0].max_y, 14 + 15 * pitch);
}

}  // namespace
