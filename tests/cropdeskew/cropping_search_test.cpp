// The four border searches on hand-built edge planes.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>
#include <vector>

#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcdarkcut.h"
#include "cropping_fixture.h"

namespace {

// Runs the border searches on edge planes drawn by hand, so that the expected rows and columns
// follow from the drawn lines. Two fixtures, one for the left and right sides and one for top and
// bottom, hold the tunable arguments; a test draws lines, sets the initial box with Doc, runs a
// search and reads the position from info. The result arrays are indexed 0 top, 1 left, 2 right, 3
// bottom. Order matters: the right search compares its result with the left border in info, and
// the bottom search with the top border. The last test feeds random input to the searches and the
// mask steps and checks that the margin around the mask stays unchanged.
struct Sides : SamplePlanes {
  int found[4] = {0, 0, 0, 0};
  int shadow[4] = {0, 0, 0, 0};
  // One run count per scan row, all zero unless a test sets one; a touching side picks its row
  // from these counts.
  std::vector<int> comp;
  int keepShadow = 1, depth = 8, limit = 40;
  double angle = 0.0, slope = 0.0;
  Sides(int w = 200, int h = 300) : SamplePlanes(w, h), comp((size_t)h, 0) {}
  void Doc(int t, int l, int r, int b) {
    info.nDocPos_Top = t, info.nDocPos_Left = l, info.nDocPos_Right = r, info.nDocPos_Bottom = b;
  }
  int Left() {
    return cdcCroppingLeft(0xF0, 0, &info, &found[1], &shadow[1], keepShadow, comp.data(), 12, angle, slope, 0.1f,
                           0.04, 0.3, 0.6, H + 100, 4, 288, 3, depth, 24, 0, limit, 8, 2, 4, 4, 18, 16, 40);
  }
  // Reads the left border from info for the minimum width, so Left has to run first on the same
  // fixture.
  int Right() {
    return cdcCroppingRight(0xF0, 0, &info, &found[2], &shadow[2], keepShadow, comp.data(), 12, angle, slope, 0.1f,
                            0.04, 0.3, 0.6, H + 100, 4, 288, 3, depth, 24, 0, limit, 8, 2, 4, 4, 18, 16, 40);
  }
  // Leaves the width test open and reports through check whether it is still due;
  // cdcCheckRightWidth settles it once the left border is known.
  int RightDeferred(int* check) {
    return cdcCroppingRightDeferred(0xF0, 0, &info, &found[2], &shadow[2], keepShadow, comp.data(), 12, angle,
                                    slope, 0.1f, 0.04, 0.3, 0.6, H + 100, 4, 288, 3, depth, 24, 0, limit, 8, 2, 4,
                                    4, 18, 16, 40, check);
  }
};

TEST(CroppingSides, FindsTheEdgesOfAnUprightDocument) {
  Sides s;
  // Corners run clockwise from the top left. The skewed tests rely on the same order when they
  // pick a side, such as c[0] to c[3] for the left.
  double c[4][2] = {{40, 50}, {160, 50}, {160, 250}, {40, 250}};
  s.DrawQuad(c);
  s.Doc(50, 40, 160, 250);
  ASSERT_EQ(s.Left(), 1);
  ASSERT_EQ(s.Right(), 1);
  EXPECT_EQ(s.info.nBorderPos_L_X, 40);
  // No single row stands out on an upright side, so the middle of the box is expected: (50 + 250)
  // / 2 = 150.
  EXPECT_EQ(s.info.nBorderPos_L_Y, 150);
  EXPECT_EQ(s.info.nBorderPos_R_X, 160);
  EXPECT_EQ(s.info.nBorderPos_R_Y, 150);
  EXPECT_EQ(s.found[1], 1);
  EXPECT_EQ(s.found[2], 1);
  EXPECT_EQ(s.shadow[1], 0);  // keepShadow
}

TEST(CroppingSides, SkewedDocument) {
  for (double deg : {-3.0, 2.0}) {
    Sides s;
    double c[4][2];
    s.RotatedRect(100, 150, 120, 200, deg, c);
    // The box encloses the turned quad with room to spare: at 3 degrees a 120 by 200 page spans
    // about columns 35 to 165 and rows 47 to 253.
    s.Doc(40, 30, 170, 260);
    // a document turned clockwise on screen has a negative engine angle
    s.angle = -deg;
    // The slope is the tangent of the screen angle, so its sign is opposite to that of the engine
    // angle passed beside it.
    s.slope = std::sin(deg * 0.01745329) / std::cos(deg * 0.01745329);
    ASSERT_EQ(s.Left(), 1);
    ASSERT_EQ(s.Right(), 1);
    // the found point lies on the drawn side within a pixel or two
    auto onLine = [](double px, double py, double ax, double ay, double bx, double by) {
      // The cross product over the side's length is the perpendicular distance to the line through
      // both corners, so the row the search picks along the side doesn't matter.
      double dx = bx - ax, dy = by - ay;
      return std::fabs((px - ax) * dy - (py - ay) * dx) / std::hypot(dx, dy);
    };
    EXPECT_LE(onLine(s.info.nBorderPos_L_X, s.info.nBorderPos_L_Y, c[0][0], c[0][1], c[3][0], c[3][1]), 2.0) << deg;
    EXPECT_LE(onLine(s.info.nBorderPos_R_X, s.info.nBorderPos_R_Y, c[1][0], c[1][1], c[2][0], c[2][1]), 2.0) << deg;
  }
}

TEST(CroppingSides, TouchingSides) {
  struct Case {
    // 0.05 lies below the 0.1f the fixture passes and counts as upright; the cases at 0.5 either
    // way count as skewed, and their sign selects the end of the list.
    double angle;
    int compRow;  // a positive run count at this row (-1 none)
    int wantY;
  } cases[] = {
      {0.05, -1, 150},   // the middle listed row
      {-0.5, 60, 60},    // first row with a run count
      {0.5, 200, 200},   // last row with a run count
      {-0.5, -1, 100},   // else a quarter into the list
      {0.5, -1, 200},    // else three quarters into the list
  };
  for (const Case& c : cases) {
    Sides s;
    for (int x = 0; x < 4; ++x) s.DrawLine(x, 50, x, 250);
    for (int x = 196; x < 200; ++x) s.DrawLine(x, 50, x, 250);
    // Columns 0 and 199 = W - 1 put the box on both scan sides. Rows 50 to 250 form the list, so
    // its middle is 150, a quarter in is 50 + 200 / 4 = 100 and three quarters in is 200.
    s.Doc(50, 0, 199, 250);
    s.angle = c.angle;
    s.keepShadow = 0;  // a touching side never measures a shadow
    if (c.compRow >= 0) s.comp[c.compRow] = 5;
    ASSERT_EQ(s.Left(), 1);
    EXPECT_EQ(s.info.nBorderPos_L_X, 0);
    EXPECT_EQ(s.info.nBorderPos_L_Y, c.wantY) << c.angle;
    EXPECT_EQ(s.found[1], 1);
    EXPECT_EQ(s.shadow[1], 0);
    ASSERT_EQ(s.Right(), 1);
    EXPECT_EQ(s.info.nBorderPos_R_X, 199);
    EXPECT_EQ(s.found[2], 1);
    // the right side swaps the two skewed choices
    if (c.angle < -0.1 && c.compRow < 0) EXPECT_EQ(s.info.nBorderPos_R_Y, 200);
    if (c.angle > 0.1 && c.compRow < 0) EXPECT_EQ(s.info.nBorderPos_R_Y, 100);
  }
}

TEST(CroppingSides, EmptyMapFallsBack) {
  Sides s;
  s.Doc(50, 40, 160, 250);
  // Neither 0 nor 1, so the zeros expected below show that the searches clear the flag themselves.
  // A blank map still returns 1; only the flag tells a fallback to the box from a real border.
  s.found[1] = s.found[2] = 9;
  ASSERT_EQ(s.Left(), 1);
  ASSERT_EQ(s.Right(), 1);
  EXPECT_EQ(s.info.nBorderPos_L_X, 40);
  EXPECT_EQ(s.info.nBorderPos_R_X, 160);
  EXPECT_EQ(s.info.nBorderPos_L_Y, 150);
  EXPECT_EQ(s.info.nBorderPos_R_Y, 150);
  EXPECT_EQ(s.found[1], 0);
  EXPECT_EQ(s.found[2], 0);
}

TEST(CroppingSides, RightBorderWithinMinimumWidthIsRejected) {
  // The left border is found at 40. A right border at 110 is 70 columns away, within the limit of
  // 80, and gives way to the box side 170 and the middle row 150; one at 125 is 85 away and stays.
  for (int rightX : {110, 125}) {
    Sides s;
    s.DrawLine(40, 50, 40, 250);
    s.DrawLine(rightX, 50, rightX, 250);
    s.Doc(50, 30, 170, 250);
    ASSERT_EQ(s.Left(), 1);
    ASSERT_EQ(s.Right(), 1);
    EXPECT_EQ(s.info.nBorderPos_L_X, 40);
    if (rightX - 40 <= 80) {
      EXPECT_EQ(s.found[2], 0);
      EXPECT_EQ(s.info.nBorderPos_R_X, 170);
      EXPECT_EQ(s.info.nBorderPos_R_Y, 150);
    } else {
      EXPECT_EQ(s.found[2], 1);
      EXPECT_EQ(s.info.nBorderPos_R_X, rightX);
    }
  }
}

TEST(CroppingSides, ParallelSectionsEqualLeftThenRight) {
  // The right search's width test reads the left border. Run deferred, it
  // may finish before the left search and still give the sequential result.
  for (int rightX : {110, 150}) {
    Sides seq, early, par;
    for (Sides* s : {&seq, &early, &par}) {
      s->DrawLine(40, 50, 40, 250);
      s->DrawLine(rightX, 50, rightX, 250);
      s->Doc(50, 30, 170, 250);
      // With the stale 0, a right border at 110 would seem 110 columns wide and pass; measured
      // from the real left border at 40 it is 70 and fails. A width test made too early therefore
      // shows up as a difference from seq.
      s->info.nBorderPos_L_X = 0;  // stale values of an earlier pass
      s->info.nBorderPos_L_Y = 0;
    }
    ASSERT_EQ(seq.Left(), 1);
    ASSERT_EQ(seq.Right(), 1);

    int check = 0;
    ASSERT_EQ(early.RightDeferred(&check), 1);  // the right section ends first
    ASSERT_EQ(early.Left(), 1);
    cdcCheckRightWidth(&early.info, &early.found[2], &early.shadow[2], check);

    // The return codes are kept and asserted after the region, because a failing ASSERT returns
    // from the function and a jump out of an OpenMP section is not allowed.
    int pcheck = 0, rl = 0, rr = 0;
    omp_set_num_threads(2);
#pragma omp parallel sections
    {
#pragma omp section
      rl = par.Left();
#pragma omp section
      rr = par.RightDeferred(&pcheck);
    }
    // The sections end with an implicit barrier, so the left border is in place by the time the
    // width is tested.
    cdcCheckRightWidth(&par.info, &par.found[2], &par.shadow[2], pcheck);
    ASSERT_EQ(rl, 1);
    ASSERT_EQ(rr, 1);
    for (Sides* s : {&early, &par}) {
      // Compares eight consecutive ints from nBorderPos_T_X on, the x and then the y of the four
      // borders, so it depends on these fields staying adjacent and in order.
      EXPECT_EQ(std::memcmp(&s->info.nBorderPos_T_X, &seq.info.nBorderPos_T_X, 8 * sizeof(int)), 0) << rightX;
      EXPECT_EQ(s->found[2], seq.found[2]) << rightX;
    }
  }
}

TEST(CroppingSides, WrongParameters) {
  Sides s;
  s.depth = 65;  // the score window holds 64 entries
  // A marker: a refused call has to return -2 before it writes any result. Depths 0 and 65 are
  // refused, and 64 is the largest accepted.
  s.found[1] = 7;
  EXPECT_EQ(s.Left(), -2);
  EXPECT_EQ(s.Right(), -2);
  EXPECT_EQ(s.found[1], 7);
  s.depth = 0;
  EXPECT_EQ(s.Left(), -2);
  s.depth = 64;
  EXPECT_EQ(s.Left(), 1);
}

TEST(CroppingSides, ShadowIsMeasuredUnlessKept) {
  // a dark band of 3 columns right of the left border on a mid-gray backing
  Sides s;
  s.DrawLine(40, 50, 40, 250);
  s.Doc(50, 30, 170, 250);
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) s.l(y, x) = x < 40 ? 128 : x < 43 ? 60 : 230;
  s.keepShadow = 0;
  // The profile from the border at column 40: 128 128 | 60 60 60 230 ...;
  // the strong darkening at the border (step 0) ends the band one step in.
  ASSERT_EQ(s.Left(), 1);
  EXPECT_EQ(s.info.nBorderPos_L_X, 40);
  EXPECT_EQ(s.shadow[1], -1);
  // shadow[1] still holds the -1 of the first call, so a 0 now shows that the search resets the
  // width rather than leaving it alone.
  s.keepShadow = 1;
  ASSERT_EQ(s.Left(), 1);
  EXPECT_EQ(s.shadow[1], 0);
}

// ------------------------------------------------------------ top, bottom

struct Ends : SamplePlanes {
  int found[4] = {0, 0, 0, 0};
  int shadow[4] = {0, 0, 0, 0};
  // One run count per column here, where the side searches take one per row.
  std::vector<int> compT, compB;
  // depth has to fit into the window of 2N entries, here 8 of 48, and N may go up to 128;
  // WindowRequestsBeyondTheStackAreRefused tests both bounds.
  int keepShadow = 1, trace = 0, sideMode = 0, N = 24, depth = 8, recentLimit = 40, windowLimit = 1 << 30;
  int checkAbove = 0, excludeCentre = 0, aboveLimit = 10;
  double slope = 0.0;
  Ends(int w = 200, int h = 300) : SamplePlanes(w, h), compT((size_t)w, 0), compB((size_t)w, 0) {}
  void Doc(int t, int l, int r, int b) {
    info.nDocPos_Top = t, info.nDocPos_Left = l, info.nDocPos_Right = r, info.nDocPos_Bottom = b;
  }
  // Takes the whole found and shadow arrays, not one entry as the side searches do, because
  // tracing may also set the left and right borders.
  int Top() {
    return cdcCroppingTop(0xF0, &info, found, shadow, checkAbove, keepShadow, 1, trace, 1.0, slope, sideMode, 1, 0,
                          excludeCentre, 4, compT.data(), 12, W + 100, 3, 100, 8, depth, 0, recentLimit, 16,
                          aboveLimit, N, windowLimit, 8, 8, 2, 5, 4, 4, 5, 15, 4, 6, 4, 10, 18, 16, 40, 3);
  }
  int Bottom() {
    return cdcCroppingBottom(0xF0, &info, found, shadow, keepShadow, 1, trace, sideMode, 1.0, slope, 0.04, 0.3, 1, 0,
                             excludeCentre, 4, compB.data(), 12, W + 100, 3, 8, depth, 0, recentLimit, 16,
                             aboveLimit, N, windowLimit, 8, 8, 2, 5, 4, 4, 5, 15, 4, 6, 4, 10, 18, 16, 40, 3);
  }
};

TEST(CroppingEnds, UprightDocument) {
  Ends e;
  double c[4][2] = {{40, 50}, {160, 50}, {160, 250}, {40, 250}};
  e.DrawQuad(c);
  e.Doc(50, 40, 160, 250);
  ASSERT_EQ(e.Top(), 1);
  EXPECT_EQ(e.info.nBorderPos_T_Y, 50);
  EXPECT_EQ(e.info.nBorderPos_T_X, 100);
  EXPECT_EQ(e.found[0], 1);
  // Bottom measures its distance from the top border that Top has just stored, here 250 - 50 = 200
  // rows, so it runs second.
  ASSERT_EQ(e.Bottom(), 1);
  EXPECT_EQ(e.info.nBorderPos_B_Y, 250);
  EXPECT_EQ(e.found[3], 1);
}

TEST(CroppingEnds, BlankMapFallsBack) {
  for (int cont : {0, 1}) {
    Ends e;
    e.Doc(50, 40, 160, 250);
    e.info.nIsNotFirstDoc = cont;
    e.info.nTopExSmpLines = 70;
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.found[0], 0);
    EXPECT_EQ(e.info.nBorderPos_T_X, 100);
    // For a document that is not the first, the fallback row is nTopExSmpLines, 70, and not the
    // box top at 50. The bottom falls back to the box in both cases.
    EXPECT_EQ(e.info.nBorderPos_T_Y, cont ? 70 : 50);
    ASSERT_EQ(e.Bottom(), 1);
    EXPECT_EQ(e.found[3], 0);
    EXPECT_EQ(e.info.nBorderPos_B_Y, 250);
    EXPECT_EQ(e.info.nBorderPos_B_X, 100);
  }
}

TEST(CroppingEnds, LastTopPosition) {
  struct Case {
    int H, docTop, docBottom, row;
    bool found;
  } cases[] = {
      {300, 20, 280, 215, true},   // shorter than 4 inches: stops at H - 0.8 in (220)
      {300, 20, 280, 225, false},
      {700, 50, 550, 460, true},   // longer: stops at nDocPos_Bottom - 0.8 in (470)
      {700, 50, 550, 480, false},
  };
  // In the 700-row scan, row 480 is far above H - 80 = 620, so its rejection shows that the limit
  // there comes from the box bottom and not from the scan height.
  for (const Case& c : cases) {
    Ends e(200, c.H);
    e.DrawLine(20, c.row, 180, c.row);
    e.Doc(c.docTop, 20, 180, c.docBottom);
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.found[0], c.found ? 1 : 0) << c.H << " " << c.row;
    if (c.found) EXPECT_EQ(e.info.nBorderPos_T_Y, c.row);
  }
}

TEST(CroppingEnds, CentralInchWeighsMoreOnTopOnly) {
  // 30 edge columns give a raw score of 30, under the limit 35; inside the
  // central inch they weigh 1.4 and reach 42 on the top search only
  for (bool central : {true, false}) {
    Ends e;
    e.recentLimit = 35;
    // Columns 85 to 114 lie within the middle hundred of the 200 columns, 5 to 34 outside it. Both
    // lines have 30 pixels, so only their place can change the score.
    int x0 = central ? 85 : 5;
    e.DrawLine(x0, 100, x0 + 29, 100);
    e.Doc(20, 0, 199, 280);
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.found[0], central ? 1 : 0) << central;
    ASSERT_EQ(e.Bottom(), 1);
    EXPECT_EQ(e.found[3], 0) << central;
  }
}

TEST(CroppingEnds, BottomCloserThanMinimumFallsBack) {
  Ends e;
  e.DrawLine(20, 60, 180, 60);
  e.DrawLine(20, 120, 180, 120);
  e.Doc(40, 20, 180, 260);
  e.info.nBorderPos_T_X = 100;
  // The top border is set by hand instead of searched. From row 60 the line at 120 is only 60 rows
  // away and is dropped for the box bottom; from row 30 it is 90 away and is kept.
  e.info.nBorderPos_T_Y = 60;
  ASSERT_EQ(e.Bottom(), 1);
  EXPECT_EQ(e.found[3], 0);
  EXPECT_EQ(e.info.nBorderPos_B_Y, 260);
  e.info.nBorderPos_T_Y = 30;
  ASSERT_EQ(e.Bottom(), 1);
  EXPECT_EQ(e.found[3], 1);
  EXPECT_EQ(e.info.nBorderPos_B_Y, 120);
}

TEST(CroppingEnds, TracingMovesSidesOnlyWhenOn) {
  for (int trace : {0, 1}) {
    Ends e;
    double c[4][2] = {{40, 50}, {160, 50}, {160, 250}, {40, 250}};
    e.DrawQuad(c);
    e.Doc(50, 40, 160, 250);
    e.trace = trace;
    // Four different markers, so that with tracing off a write to any side coordinate is noticed.
    e.info.nBorderPos_L_X = 77, e.info.nBorderPos_L_Y = 78;
    e.info.nBorderPos_R_X = 79, e.info.nBorderPos_R_Y = 80;
    ASSERT_EQ(e.Top(), 1);
    ASSERT_EQ(e.Bottom(), 1);
    if (!trace) {
      EXPECT_EQ(e.info.nBorderPos_L_X, 77);
      EXPECT_EQ(e.info.nBorderPos_L_Y, 78);
      EXPECT_EQ(e.info.nBorderPos_R_X, 79);
      EXPECT_EQ(e.info.nBorderPos_R_Y, 80);
      EXPECT_EQ(e.found[1] + e.found[2], 0);
    } else {
      // the traced corners lie just outside the drawn sides
      EXPECT_NEAR(e.info.nBorderPos_L_X, 40, 2);
      EXPECT_NEAR(e.info.nBorderPos_R_X, 160, 2);
      EXPECT_EQ(e.found[1], 1);
      EXPECT_EQ(e.found[2], 1);
    }
  }
}

TEST(CroppingEnds, KeepShadowLeavesTheWidthAtZero) {
  for (int keep : {0, 1}) {
    Ends e;
    e.DrawLine(20, 60, 180, 60);
    e.Doc(40, 20, 180, 260);
    // backing 128 above, a dark band of 3 rows from the border, then paper
    for (int y = 0; y < e.H; ++y)
      for (int x = 0; x < e.W; ++x) e.l(y, x) = y < 60 ? 128 : y < 63 ? 60 : 230;
    e.keepShadow = keep;
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.info.nBorderPos_T_Y, 60);
    // Measured: the rows from the border run 128 x 5 | 60 60 60 230 ...;
    // the strong darkening at the border ends the band one row in.
    EXPECT_EQ(e.shadow[0], keep ? 0 : -1) << keep;
  }
}

TEST(CroppingEnds, WindowRequestsBeyondTheStackAreRefused) {
  Ends e;
  e.Doc(50, 40, 160, 250);
  e.found[0] = e.found[3] = 7;
  // Markers again: both refusals, N above 128 and a depth of 49 in a window of 48, have to leave
  // flags and rows as they were.
  e.info.nBorderPos_T_Y = e.info.nBorderPos_B_Y = 12345;
  e.N = 129;
  EXPECT_EQ(e.Top(), -2);
  EXPECT_EQ(e.Bottom(), -2);
  e.N = 24;
  e.depth = 49;  // deeper than the 2N window
  EXPECT_EQ(e.Top(), -2);
  EXPECT_EQ(e.Bottom(), -2);
  EXPECT_EQ(e.found[0], 7);
  EXPECT_EQ(e.found[3], 7);
  EXPECT_EQ(e.info.nBorderPos_T_Y, 12345);
  EXPECT_EQ(e.info.nBorderPos_B_Y, 12345);
  e.depth = 48;
  e.N = 128;
  EXPECT_EQ(e.Top(), 1);
}

TEST(CroppingEnds, SkewedDocument) {
  for (double deg : {-4.0, 3.0}) {
    Ends e;
    double c[4][2];
    e.RotatedRect(100, 150, 120, 200, deg, c);
    e.Doc(40, 30, 170, 260);
    // Only the slope carries the skew here. The fixture passes a cosine of 1.0 throughout, close
    // to the true 0.9976 at 4 degrees.
    e.slope = std::sin(deg * 0.01745329) / std::cos(deg * 0.01745329);
    ASSERT_EQ(e.Top(), 1);
    ASSERT_EQ(e.Bottom(), 1);
    auto onLine = [](double px, double py, const double* a, const double* b) {
      double dx = b[0] - a[0], dy = b[1] - a[1];
      return std::fabs((px - a[0]) * dy - (py - a[1]) * dx) / std::hypot(dx, dy);
    };
    EXPECT_LE(onLine(e.info.nBorderPos_T_X, e.info.nBorderPos_T_Y, c[0], c[1]), 2.0) << deg;
    EXPECT_LE(onLine(e.info.nBorderPos_B_X, e.info.nBorderPos_B_Y, c[3], c[2]), 2.0) << deg;
  }
}

}  // namespace

namespace {

// Random planes, points and slopes: every step stays inside its planes (the
// sanitizer build checks the reads; the mask margin checks the writes).
TEST(CroppingRobustness, RandomArgumentsStayInsideThePlanes) {
  // The fixed seed repeats the same cases on each run of a build. Adding or removing a call of
  // next shifts the values drawn after it.
  unsigned seed = 12345;
  auto next = [&](int lo, int hi) {
    // Unsigned arithmetic wraps by definition. The shift below drops the low bits, which repeat
    // after short periods in such a generator; both lo and hi can be drawn.
    seed = seed * 1103515245u + 12345u;
    return lo + (int)((seed >> 8) % (unsigned)(hi - lo + 1));
  };
  for (int it = 0; it < 60; ++it) {
    const int W = next(60, 160), H = next(60, 160);
    Ends e(W, H);
    for (int k = 0; k < 6; ++k) e.DrawLine(next(-20, W + 20), next(-20, H + 20), next(-20, W + 20), next(-20, H + 20));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) e.l(y, x) = e.o(y, x) = (uint8_t)next(0, 255);
    // The four values are drawn independently, so the box may be inverted, empty or up to 5
    // samples outside the plane.
    e.Doc(next(-5, H + 5), next(-5, W + 5), next(-5, W + 5), next(-5, H + 5));
    const double deg = next(-1500, 1500) / 100.0;
    e.slope = std::tan(deg * 0.01745329);
    e.keepShadow = next(0, 1);
    e.trace = next(0, 1);
    e.sideMode = next(0, 1);
    e.checkAbove = next(0, 1);
    e.excludeCentre = next(0, 1);
    std::fill(e.compT.begin(), e.compT.end(), next(0, 3));
    std::fill(e.compB.begin(), e.compB.end(), next(0, 3));
    int* b = e.Border();
    for (int i = 0; i < 8; ++i) b[i] = next(-200, 400);
    e.found[1] = next(0, 1), e.found[2] = next(0, 1);
    // The bounds on return codes are loose on purpose, since a refusal or a fallback is a valid
    // answer to random input.
    EXPECT_LE(e.Top(), 105);
    EXPECT_LE(e.Bottom(), 105);

    // Laid out as top W, left H, right H, bottom W, hence the offsets 0, W, W + H and W + 2H.
    std::vector<int> comp(2 * (size_t)(W + H), 0);
    EXPECT_LE(cdcCompensateRotatedBorder(e.E(), W, H, e.stride(), comp.data(), comp.data() + W,
                                         comp.data() + W + H, comp.data() + W + 2 * H, -deg, 3, 10, 40),
              1);
    int fl = 0, sl = 0, fr = 0, sr = 0;
    EXPECT_LE(cdcCroppingLeft(0xF0, next(0, 1) ? 0x20 : 0, &e.info, &fl, &sl, next(0, 1), comp.data() + W, 12, -deg,
                              e.slope, 0.1f, 0.0, 0.3, 0.6, next(0, H + 60), 4, next(0, 300), 3, 8, 24, next(-3, 3),
                              next(0, 60), 8, 2, 4, 4, 18, 16, 40),
              105);
    EXPECT_LE(cdcCroppingRight(0xF0, 0, &e.info, &fr, &sr, next(0, 1), comp.data() + W + H, 12, -deg, e.slope, 0.1f,
                               0.0, 0.3, 0.6, next(0, H + 60), 4, next(0, 300), 3, 8, 24, next(-3, 3), next(0, 60), 8,
                               2, 4, 4, 18, 16, 40),
              105);
    // The searches have replaced the positions, so they are scattered again, well beyond planes of
    // at most 160 samples, before the corner and mask steps use them.
    for (int i = 0; i < 8; ++i) b[i] = next(-300, 500);
    EXPECT_GE(cdcDetectBottomCorner(0xF0, &e.info, e.found, e.E(), W, H, e.stride(), 12, e.slope, next(-2, 40),
                                    next(0, 20)),
              1);
    for (int i = 0; i < 8; ++i) b[i] = next(-300, 500);
    int found[4] = {next(0, 1), next(0, 1), next(0, 1), next(0, 1)};
    // About half the rounds pass no edge plane, and the step has to succeed without one too.
    const bool guided = next(0, 1);
    EXPECT_GE(cdcSetROIBorders(0xF0, 0, guided ? e.E() : nullptr, guided ? e.stride() : 0, e.info.pROIOrigin,
                               e.stride(), W, H, e.slope, next(0, 30) / 100.0, 100, found, b, b + 4),
              1);
    EXPECT_EQ(cdcFillROIBorders(0xF0, 0, e.lum.data(), W, e.E(), e.stride(), e.info.pROIOrigin, e.stride(),
                                next(0, 30) / 100.0, W, H, 100, 1, next(0, 255), -next(0, 20), -next(0, 20),
                                -next(0, 20), -next(0, 20)),
              1);
    // The margin is expected to hold 255 throughout, so another value there means that a mask step
    // wrote outside the W by H area. The dark cut runs after this check and is not covered by it.
    for (int y = -SamplePlanes::kM; y < H + SamplePlanes::kM; ++y)
      for (int x = -SamplePlanes::kM; x < W + SamplePlanes::kM; ++x)
        if (y < 0 || y >= H || x < 0 || x >= W) ASSERT_EQ(e.m(y, x), 255) << it;
    int cut[4];
    const int flags[4] = {1, 1, 1, 1};
    EXPECT_GE(cdcCutDarkBorder(next(0, 1), &e.info, flags, cut, 12, deg), 1);
  }
}

}  // namespace
