// The top and bottom searches with the engine's side mode: traces and the
// side finalisation (margin, keep distance, smallest side shadow, re-measure
// band), the correction by A on a weak find, and the check above the strip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cropdeskew/cdccropping.h"
#include "cropping_fixture.h"

namespace {

/* A 200 x 300 sample at 100 dpi with every knob of the top and bottom
 * searches that these tests turn. */
struct EndSearch : SamplePlanes {
  int found[4] = {0, 0, 0, 0};
  int shadow[4] = {0, 0, 0, 0};
  std::vector<int> comp;
  int checkAbove = 0, keepShadow = 1, noSideShadow = 1, trace = 1, sideMode = 1, traceOn = 1, traceOff = 0;
  int startAbove = 100, recentLimit = 40, aboveLimit = 10, windowLimit = 1 << 30;
  int keepDistance = 8, minSideShadow = 5, sideBand = 15, margin = 1;
  double slope = 0.0;
  EndSearch(int w = 200, int h = 300) : SamplePlanes(w, h), comp((size_t)w, 0) {}
  int Top() {
    return cdcCroppingTop(0xF0, &info, found, shadow, checkAbove, keepShadow, noSideShadow, trace, 1.0, slope,
                          sideMode, traceOn, traceOff, 0, 4, comp.data(), 12, W + 100, 3, startAbove, 8, 8, 0,
                          recentLimit, 16, aboveLimit, 24, windowLimit, keepDistance, 8, 2, 5, 4, margin,
                          minSideShadow, sideBand, 4, 6, 4, 10, 18, 16, 40, 3);
  }
  int Bottom() {
    return cdcCroppingBottom(0xF0, &info, found, shadow, keepShadow, noSideShadow, trace, sideMode, 1.0, slope,
                             0.04, 0.3, traceOn, traceOff, 0, 4, comp.data(), 12, W + 100, 3, 8, 8, 0, recentLimit,
                             16, aboveLimit, 24, windowLimit, keepDistance, 8, 2, 5, 4, margin, minSideShadow,
                             sideBand, 4, 6, 4, 10, 18, 16, 40, 3);
  }
  /* the right border as a side search left it */
  void Right(int x, int found2, int shadow2) {
    info.nBorderPos_R_X = x;
    info.nBorderPos_R_Y = 150;
    found[2] = found2;
    shadow[2] = shadow2;
  }
};

/* A document outline from x 40 to 160, y 50 to 250; the top edge has a gap
 * at columns 150-151, so the tracked right point stops at 150 and only a
 * trace reaches the corner (its end: column 161). */
void Outline(EndSearch& e) {
  e.DrawLine(40, 50, 149, 50);
  e.DrawLine(152, 50, 160, 50);
  e.DrawLine(40, 50, 40, 250);
  e.DrawLine(160, 50, 160, 250);
  e.DrawLine(40, 250, 160, 250);
  e.info.nDocPos_Top = 50, e.info.nDocPos_Left = 40, e.info.nDocPos_Right = 160, e.info.nDocPos_Bottom = 250;
}

// Side mode (the engine passes DoDetectHorizontal) traces only with traceOn
// (DoDetectSide) set and traceOff clear; without side mode the trace always
// runs and a side not found takes the end point itself.
TEST(CroppingEndsSideMode, TracesOnlyWhenSwitchedOn) {
  struct Case {
    int sideMode, traceOn, traceOff;
    int wantX, wantY;
  } cases[] = {
      {0, 0, 1, 161, 50}, {1, 1, 0, 161, 150}, {1, 0, 0, 150, 150}, {1, 1, 1, 150, 150},
  };
  for (const Case& c : cases) {
    EndSearch e;
    Outline(e);
    e.sideMode = c.sideMode, e.traceOn = c.traceOn, e.traceOff = c.traceOff;
    e.Right(120, 0, 0);
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.info.nBorderPos_T_Y, 50);
    EXPECT_EQ(e.info.nBorderPos_R_X, c.wantX) << c.sideMode << c.traceOn << c.traceOff;
    EXPECT_EQ(e.info.nBorderPos_R_Y, c.wantY) << c.sideMode << c.traceOn << c.traceOff;
    EXPECT_EQ(e.found[2], 1);
  }
}

// A found right border at 157 and the traced end at 161 (4 out): the side is
// moved only past the margin; the side shadow s stays when the distance
// g = |161 - (157 + s)| is under keepDistance and outside [minSideShadow,
// sideBand); else it is cleared and, with side shadows on, measured again
// from the rows below the end (flag 1) and kept when at least minSideShadow.
TEST(CroppingEndsSideMode, SideFinalisation) {
  struct Case {
    const char* name;
    int margin, keepDistance, minSideShadow, sideBand, s0, noSideShadow;
    int wantX, wantShadow;
    bool drop = false;  // the profile drops by 60 at the edge instead of a dark ramp
  } cases[] = {
      {"within the margin", 5, 8, 5, 15, -2, 1, 157, -2},
      {"g 4: kept", 1, 8, 5, 15, 0, 1, 161, 0},
      {"g 6 in [5, 15): cleared", 1, 8, 5, 15, -2, 1, 161, 0},
      {"g 9 past the band: kept", 1, 20, 5, 8, -5, 1, 161, -5},
      {"g 7 in [5, 8): cleared", 1, 20, 5, 8, -3, 1, 161, 0},
      {"g 34 beyond keepDistance: cleared", 1, 20, 5, 8, -30, 1, 161, 0},
      {"cleared, measured again", 1, 8, 5, 15, -2, 0, 161, -6},
      {"g 8: measured again, too small to keep", 1, 8, 7, 15, -4, 0, 161, 0},
      {"g 5 = minSideShadow: cleared", 1, 8, 5, 15, -1, 1, 161, 0},
      {"g 8 = sideBand: kept", 1, 20, 5, 8, -4, 1, 161, -4},
      {"g 8 = keepDistance: cleared", 1, 8, 5, 8, -4, 1, 161, 0},
      {"measured -6, kept at minSideShadow 6", 1, 8, 6, 15, -2, 0, 161, -6},
      // a strong drop ends the flag-1 measurement at 0 (flag 0 would give 1)
      {"strong drop: nothing kept", 1, 8, 1, 15, -2, 0, 161, 0, true},
  };
  for (const Case& c : cases) {
    EndSearch e;
    Outline(e);
    // Left of the right edge (leftwards from column 161): 99, 98, ... 93 for
    // seven columns, then 100 again; 100 right of it.
    for (int y = 0; y < e.H; ++y)
      for (int x = 0; x < e.W; ++x) {
        const int i = 161 - x;
        if (c.drop)
          e.l(y, x) = (uint8_t)(i < 0 ? 100 : 40);
        else
          e.l(y, x) = (uint8_t)(i < 0 || i > 6 ? 100 : 99 - i);
      }
    e.margin = c.margin, e.keepDistance = c.keepDistance, e.minSideShadow = c.minSideShadow;
    e.sideBand = c.sideBand, e.noSideShadow = c.noSideShadow;
    e.Right(157, 1, c.s0);
    ASSERT_EQ(e.Top(), 1) << c.name;
    EXPECT_EQ(e.info.nBorderPos_R_X, c.wantX) << c.name;
    EXPECT_EQ(e.shadow[2], c.wantShadow) << c.name;
    EXPECT_EQ(e.found[2], 1) << c.name;
  }
}

// Found by the running total alone (weak: the recent sum stays under its
// limit), the border is the position minus A (top) or plus A (bottom), A
// being the age of the oldest window entry above aboveLimit: two lines of 60
// edges 3 rows apart give the total 120 at the second line and A = 4.
TEST(CroppingEndsSideMode, WeakFindMovesByA) {
  for (bool weak : {false, true}) {
    EndSearch e;
    e.trace = 0;
    e.DrawLine(70, 50, 129, 50);
    e.DrawLine(70, 53, 129, 53);
    e.DrawLine(70, 250, 129, 250);
    e.DrawLine(70, 247, 129, 247);
    e.info.nDocPos_Top = 40, e.info.nDocPos_Bottom = 260;
    e.info.nDocPos_Left = 60, e.info.nDocPos_Right = 140;
    if (weak) e.recentLimit = 100000, e.windowLimit = 100;
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.info.nBorderPos_T_Y, weak ? 53 - 4 : 50) << weak;
    ASSERT_EQ(e.Bottom(), 1);
    EXPECT_EQ(e.info.nBorderPos_B_Y, weak ? 247 + 4 : 250) << weak;
  }
}

// With checkAbove, edges found on the skewed lines above the strip (rows
// from depth on) disarm the search: a line where the sweep starts is passed
// over until the window has left it, and the next line is the border.
TEST(CroppingEndsSideMode, CheckAboveDisarmsUntilTheWindowIsQuiet) {
  for (int check : {0, 1}) {
    EndSearch e(400, 300);
    e.trace = 0;
    e.slope = 0.1;
    e.startAbove = 3;
    // a line along the sweep at position -2, three rows thick (visible where
    // its rows are inside the image), and the document's top at position 40
    for (int x = 0; x < e.W; ++x) {
      const int y = (int)std::lround(-2 + (x - 200) * 0.1);
      for (int d = -1; d <= 1; ++d) e.Set(y + d, x);
      if (x >= 20 && x < 380) e.Set((int)std::lround(40 + (x - 200) * 0.1), x);
    }
    e.info.nDocPos_Top = 30, e.info.nDocPos_Bottom = 280, e.info.nDocPos_Left = 20, e.info.nDocPos_Right = 380;
    e.checkAbove = check;
    ASSERT_EQ(e.Top(), 1);
    EXPECT_EQ(e.found[0], 1);
    if (check)
      EXPECT_NEAR(e.info.nBorderPos_T_Y, 40, 1);
    else
      EXPECT_LE(e.info.nBorderPos_T_Y, 0);
  }
}

}  // namespace
