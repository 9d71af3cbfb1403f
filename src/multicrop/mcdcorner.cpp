/*
 * mcdcorner.cpp - corners and crop range of one document
 *
 *   MCDEdgeCornersAndRange   corners from the final lines, the box on the
 *                            gray page, the crop range in the deskewed frame,
 *                            the thresholds of the later stages, and the two
 *                            exits (option 20 on a bright backing, ID-1 card)
 *   MCDPairCropRange         which two corners lie on each side after
 *                            deskewing, and the range they give
 *   MCDRoundCropRange        the range in whole pixels
 *   MCDEdgeThresholds        Diff_gradient_upper, Diff_gradient and c0
 *   MCDEdgeGrowCard          an ID-1 card measured a little small, grown
 *
 * The box converted from the analysis is kept inside the gray page before
 * it is read along: small margins can otherwise put it one scale step past
 * the page. Every scan below keeps its pixels and their neighbours inside
 * the page.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "multicrop/mcdedge.h"
#include "multicrop/mcdedgeinternal.h"

namespace {

/* One box side's search: lines first, first+step, ... up to stop (excluded);
 * pixels a0 .. a1 (inclusive) along each line, top to bottom or left to
 * right; the secondary pixel lies sdl lines away. */
struct SideScan {
  bool columns;
  long first, stop;
  int step;
  long a0, a1;
  int sdl;
};

/* The outermost line with six document pixels in a row; false when none. */
bool SearchSide(const MCDEdgeWork* w, const SideScan& s, long* line) {
  const long W = w->gray_width, H = w->gray_height;
  const long across = s.columns ? W : H, along = s.columns ? H : W;
  const unsigned char* g = w->gray_image;
  auto at = [&](long l, long p) -> int { return s.columns ? g[p * W + l] : g[l * W + p]; };
  auto band = [&](int v) { return v >= w->lo && v <= w->hi; };
  // The end is held to along - 2 because the pixel after p is read as well. On a column of 100
  // pixels the last p is 98 and its neighbour is 99.
  const long a0 = std::max(s.a0, 0L), a1 = std::min(s.a1, along - 2);
  // The loop below ends on l != stop, so a stop behind the start would never be met. The product
  // is positive only when stop lies ahead in the direction of step: first 10, stop 1, step -1
  // gives 9 and runs, while first 1, stop 10, step -1 gives -9 and finds nothing.
  if ((s.stop - s.first) * s.step <= 0) return false;
  for (long l = s.first; l != s.stop; l += s.step) {
    const long ls = l + s.sdl;
    // A line off the page, or one whose secondary line is off the page, is skipped and does not
    // end the search, since later lines may still be on the page.
    if (l < 0 || l >= across || ls < 0 || ls >= across) continue;
    int count = 0;
    for (long p = a0; p <= a1; ++p) {
      const int v = at(l, p), q = at(l, p + 1), sv = at(ls, p), sq = at(ls, p + 1);
      // A pixel counts as backing when its value is inside lo .. hi and does not fall by more than
      // 36 to the next pixel. With v = 100 in the band, a neighbour of 60 (drop 40) makes it
      // document, a neighbour of 70 (drop 30) keeps it backing, and so does a brighter neighbour.
      // The same test on the secondary line can also make it backing, so document pixels must pass
      // on both lines.
      const bool background = (band(v) && v - q <= 36) || (band(sv) && sv - sq <= 36);
      if (background) {
        count = 0;
        continue;
      }
      // The count restarts at each backing pixel, so the sixth document pixel must follow five
      // others without a gap. Shorter specks do not stop the search.
      if (++count > 5) {
        *line = l;
        return true;
      }
    }
  }
  return false;
}

// Leaves value as it was when no line qualifies, so a box side keeps its earlier position after a
// failed search.
void Search(const MCDEdgeWork* w, const SideScan& s, int* value) {
  long l;
  if (SearchSide(w, s, &l)) *value = static_cast<int>(l);
}

inline double Mean(double p, double q) { return (p + q) * 0.5; }

/* Corner k from a steep side: the x of an extreme point, the y on the other
 * side's line. */
void SteepCorner(const MCDEdgeWork* w, int k, double* X, double* Y) {
  const int* px = w->pt_x;
  const int* qx = w->pt2_x;
  const double* m = w->slope;
  const double* b = w->intercept;
  // A slope of 1000 is a case of its own, apart from merely steep ones, and takes the exact point.
  // Otherwise the sign of the slope decides which extreme point gives x. With magnitude set, -1000
  // counts as exact too; only the last branch of corner 3 asks for that.
  auto pick = [&](double slope, int exact, int neg, int pos, bool magnitude) {
    if (magnitude ? std::fabs(slope) == 1000 : slope == 1000) return exact;
    return slope < 0 ? neg : pos;
  };
  // A slope of 130 is about 89.6 degrees. This limit must stay the same as the one in
  // MCDEdgeCornersAndRange, which calls here only when at least one of the two sides reaches it.
  auto steep = [&](int side) { return std::fabs(m[side]) >= 130; };
  // Corner k is where side k meets side k+1, with side 0 following side 3. Each branch takes x
  // from the steep side and sets other to the second side of that pair, whose line then gives y.
  int x = 0, other = 0;
  switch (k) {
    case 0:
      if (steep(0))
        x = pick(m[0], px[0], px[0], qx[3], false), other = 1;
      else
        x = pick(m[1], px[1], px[1], qx[0], false), other = 0;
      break;
    case 1:
      if (steep(1))
        x = pick(m[1], px[1], px[2], qx[1], false), other = 2;
      else
        x = pick(m[2], px[1], px[1], qx[0], false), other = 1;
      break;
    case 2:
      if (steep(2))
        x = pick(m[2], px[1], px[2], qx[1], false), other = 3;
      else
        x = pick(m[3], px[3], px[3], qx[2], false), other = 2;
      break;
    default:
      if (steep(3))
        x = pick(m[3], px[3], px[0], qx[3], false), other = 0;
      else
        x = pick(m[0], px[0], px[3], qx[2], true), other = 3;
      break;
  }
  *X = x;
  *Y = m[other] * x + b[other];
}

}  // namespace

// Returns the number of the row that matched, 1 to 10, and puts the lower bound in L and the upper
// in R. Rows are tried in order and the first match wins. For A1=100, A2=102, B1=500, B2=503 row 1
// matches and gives L=101, R=501.5.
int MCDPairCropRange(double A1, double A2, double B1, double B2, int t13, double* L, double* R) {
  // A difference of exactly 5 neither agrees nor is apart, so such values fall through the rows
  // that test them and may end at the sorted case.
  auto agree = [](double p, double q) { return std::fabs(p - q) < 5; };
  auto apart = [](double p, double q) { return std::fabs(p - q) > 5; };
  /* rows 1..9: (first pair, second pair, which value is compared with A1) */
  if (agree(A1, A2) && agree(B1, B2)) {
    if (B1 <= A1) *L = Mean(B1, B2), *R = Mean(A1, A2);
    else *L = Mean(A1, A2), *R = Mean(B1, B2);
    return 1;
  }
  // Rows 2, 5 and 6 pair A1 with B1 and A2 with B2, which fits a document whose corners have
  // changed sides. Rows 7 to 9 do the same for A1 with B2 and A2 with B1.
  if (agree(A1, B1) && agree(A2, B2)) {
    if (A2 <= A1) *L = Mean(A2, B2), *R = Mean(A1, B1);
    else *L = Mean(A1, B1), *R = Mean(A2, B2);
    return 2;
  }
  // When one pair agrees and the other does not, the agreeing pair is averaged and the other gives
  // its outer value, so the range still covers both corners. A1=100, A2=102, B1=500, B2=520 gives
  // L=101, R=520.
  if (agree(A1, A2) && apart(B1, B2)) {
    if (B1 <= A1) *L = std::min(B1, B2), *R = Mean(A1, A2);
    else *L = Mean(A1, A2), *R = std::max(B1, B2);
    return 3;
  }
  if (apart(A1, A2) && agree(B1, B2)) {
    if (B1 <= A1) *L = Mean(B1, B2), *R = std::max(A1, A2);
    else *L = std::min(A1, A2), *R = Mean(B1, B2);
    return 4;
  }
  if (agree(A1, B1) && apart(A2, B2)) {
    if (A2 <= A1) *L = std::min(A2, B2), *R = Mean(A1, B1);
    else *L = Mean(A1, B1), *R = std::max(A2, B2);
    return 5;
  }
  if (apart(A1, B1) && agree(A2, B2)) {
    if (A2 <= A1) *L = Mean(A2, B2), *R = std::max(A1, B1);
    else *L = std::min(A1, B1), *R = Mean(A2, B2);
    return 6;
  }
  if (agree(A1, B2) && agree(A2, B1)) {
    if (A2 <= A1) *L = Mean(A2, B1), *R = Mean(A1, B2);
    else *L = Mean(A1, B2), *R = Mean(A2, B1);
    return 7;
  }
  if (agree(A1, B2) && apart(A2, B1)) {
    if (A2 <= A1) *L = std::min(A2, B1), *R = Mean(A1, B2);
    else *L = Mean(A1, B2), *R = std::max(A2, B1);
    return 8;
  }
  if (apart(A1, B2) && agree(A2, B1)) {
    if (A2 <= A1) *L = Mean(A2, B1), *R = std::max(A1, B2);
    else *L = std::min(A1, B2), *R = Mean(A2, B1);
    return 9;
  }
  // No pairing matched, so the four values are sorted and each end is chosen by itself: the inner
  // value if it lies within t13 pixels of the outer one, otherwise the outer. With t13=15 and 100,
  // 112, 500, 530 the gap of 12 gives L=112 and the gap of 30 gives R=530.
  double v[4] = {A1, A2, B1, B2};
  std::qsort(v, 4, sizeof(double), MCDCompareDoubleAsc);
  *L = static_cast<int64_t>(std::fabs(v[0] - v[1])) <= t13 ? v[1] : v[0];
  *R = static_cast<int64_t>(std::fabs(v[2] - v[3])) <= t13 ? v[2] : v[3];
  return 10;
}

void MCDRoundCropRange(double L, double R, int limit, int* str, int* end) {
  // Truncation goes toward zero, so a negative L has no positive fraction and is not raised: -3.7
  // gives -3, while 10.6 gives 11.
  const double lt = std::trunc(L), rt = std::trunc(R);
  *str = static_cast<int>(lt) + (L - lt >= 0.5 ? 1 : 0);
  // The end is placed one past the rounded bound: with a limit of 1000, R=99.2 gives 100 and
  // R=99.5 gives 101. When the whole part is already the last pixel, a fraction below one half
  // stays there, so R=999.2 gives 999.
  if (R - rt >= 0.5)
    *end = static_cast<int>(rt) + 2;
  else if (static_cast<int>(rt) == limit - 1)
    *end = limit - 1;
  else
    *end = static_cast<int>(rt) + 1;
}

void MCDEdgeThresholds(MCDEdgeWork* w) {
  // With a non-zero background color the two gradient limits stay as the caller set them, and only
  // c0 is written. The other branch overwrites both.
  if (w->BackgroundColor != 0) {
    EDGE_LOG("\n  [%s:%d]  \n  Diff_gradient_upper=%d\n  Diff_gradient=%d \n  ", kEdgeFile, __LINE__,
             w->Diff_gradient_upper, w->Diff_gradient);
    w->c0 = 5;
  } else {
    w->Diff_gradient_upper = 0;
    if (w->whiteTracer == 1) {
      w->c0 = 3;
      // A measured level of 61 or more is used as the limit itself and anything lower becomes 100:
      // 80 stays 80, 60 gives 100.
      w->Diff_gradient = w->background_level >= 61 ? w->background_level : 100;
    } else {
      w->c0 = 5;
      // Only levels from 26 to 40 are taken over. 30 stays 30, while both 20 and 50 give 40.
      w->Diff_gradient = (w->background_level >= 26 && w->background_level <= 40) ? w->background_level : 40;
    }
  }
  EDGE_LOG("\n  [%s:%d]  \n  pNi->InImage.BackgroundColor=%d\n  ", kEdgeFile, __LINE__, w->BackgroundColor);
}

namespace {

void BoxCorners(MCDEdgeWork* w) {
  const int s = w->serial_num;
  // The corner arrays hold four entries per document, so document 2 starts at index 8. The order
  // set here is top right, bottom right, bottom left, top left, which is the order step 7 expects
  // when it pairs corners into sides.
  double* X = w->point_x + 4 * s;
  double* Y = w->point_y + 4 * s;
  X[0] = w->max_x[s], Y[0] = w->min_y[s];
  X[1] = w->max_x[s], Y[1] = w->max_y[s];
  X[2] = w->min_x[s], Y[2] = w->max_y[s];
  X[3] = w->min_x[s], Y[3] = w->min_y[s];
}

// The caller passes its own line number, so the log tells which of the two exits was taken.
void EndHere(MCDEdgeWork* w, int line) {
  EdgeTimeLine(w->startMs, line);
  EDGE_LOG("\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", "MCDDetectEdgePartition", kEdgeFile, line);
  EDGE_LOG("\n[%s]\n", "DetectEdge out");
}

/* option 20 on a bright backing: box and corners snapped to the page edges */
void SnapToPage(MCDEdgeWork* w) {
  const int s = w->serial_num;
  const int W = w->gray_width, H = w->gray_height;
  // The analysis margins are scaled to raw pixels and widened by 5. With a ratio of 4 and a left
  // margin of 3, everything left of x = 17 goes to column 0.
  const double Lx = w->ScaleRatio_X * w->left_margin + 5, Ux = W - w->ScaleRatio_X * w->right_margin - 5;
  const double Ly = w->ScaleRatio_Y * w->top_margin + 5, Uy = H - w->ScaleRatio_Y * w->bottom_margin - 5;
  if (w->min_x[s] < Lx) w->min_x[s] = 0;
  if (w->min_y[s] < Ly) w->min_y[s] = 0;
  if (w->max_x[s] > Ux) w->max_x[s] = W - 1;
  if (w->max_y[s] > Uy) w->max_y[s] = H - 1;
  // Corners are tested one by one and against both edges, so one corner can snap while its
  // neighbour stays where it was.
  for (int k = 0; k < 4; ++k) {
    double& x = w->point_x[4 * s + k];
    double& y = w->point_y[4 * s + k];
    if (x < Lx) x = 0;
    if (x > Ux) x = W - 1;
    if (y < Ly) y = 0;
    if (y > Uy) y = H - 1;
  }
  // The crop range is set to the snapped box itself, replacing the rounded range of step 7. The
  // angle goes to 0 to match, because this range is measured along the page axes.
  w->str_x[s] = w->min_x[s];
  w->str_y[s] = w->min_y[s];
  w->end_x[s] = w->max_x[s];
  w->end_y[s] = w->max_y[s];
  w->theta_final[s] = 0;
}

/* An ID-1 card measured a little small grows to the card size; true when it
 * qualified. */
bool GrowCard(MCDEdgeWork* w) {
  const int s = w->serial_num;
  const int rx = w->resolution_X, ry = w->resolution_Y;
  // Millimetres become whole pixels by truncation: 54 mm at 300 dpi is 637.8 and gives 637.
  auto px = [&](double mm) { return static_cast<int>(mm * rx / 25.4); };
  const int cw = std::abs(w->end_x[s] - w->str_x[s]), ch = std::abs(w->end_y[s] - w->str_y[s]);
  const int long86 = static_cast<int>(86 * ry / 25.4), short54 = px(54);
  // These are the size windows a small card must fall into, long side 77.2 to 82 mm and short side
  // 44.8 to 50.5 mm. At 300 dpi that is 911 to 968 by 529 to 596 pixels. A card already at full
  // size lies above them and is left alone.
  const int lo772 = px(77.2), hi82 = px(82), lo448 = px(44.8), hi505 = px(50.5);
  int dx, dy;
  if (ch < cw) {
    // The test needs both sides in their window, and it returns before anything in w is changed,
    // so a refused card keeps its range, corners and box.
    if (!(cw >= lo772 && cw <= hi82 && ch >= lo448 && ch <= hi505)) return false;
    dx = long86 - cw;
    dy = short54 - ch;
  } else {
    if (!(cw >= lo448 && cw <= hi505 && ch >= lo772 && ch <= hi82)) return false;
    dx = short54 - cw;
    dy = long86 - ch;
  }
  // Half of the growth goes to each side, which keeps the card centred, and an odd pixel is
  // dropped. At 300 dpi a width of 950 needs 65 more to reach 1015, so each side moves 32 and the
  // width becomes 1014.
  int Lr = w->str_x[s] - (dx >> 1), Rr = w->end_x[s] + (dx >> 1);
  int Tr = w->str_y[s] - (dy >> 1), Br = w->end_y[s] + (dy >> 1);
  const double a = w->theta_final[s];
  const double ca = std::cos(a), sa = std::sin(a);
  // Turns a point of the deskewed frame back onto the page. It is the inverse of the rotation in
  // step 7 and uses the angle as that step stored it, with the sign already changed, so growing
  // must come after step 7.
  auto toRaw = [&](double X, double Y, int* x, int* y) {
    *x = static_cast<int>(X * ca - Y * sa);
    *y = static_cast<int>(X * sa + Y * ca);
  };
  int cx[4], cy[4];
  toRaw(Lr, Tr, &cx[0], &cy[0]);
  toRaw(Lr, Br, &cx[1], &cy[1]);
  toRaw(Rr, Tr, &cx[2], &cy[2]);
  toRaw(Rr, Br, &cx[3], &cy[3]);
  int x0 = *std::min_element(cx, cx + 4), x1 = *std::max_element(cx, cx + 4);
  int y0 = *std::min_element(cy, cy + 4), y1 = *std::max_element(cy, cy + 4);
  const int W = w->gray_width, H = w->gray_height;
  // From here the grown card's box is cut to the page, while count records how many of the four
  // corners lie beyond the edge that was tested.
  int flag = 0, count = 0;
  if (x0 < 0) x0 = 0, flag = 1;
  if (y0 < 0) y0 = 0, flag = 2;
  if (x1 < W) {
    if (y1 >= H) {
      for (int k = 0; k < 4; ++k) count += cy[k] > H - 1;
      y1 = H - 1;
    } else if (flag == 2) {
      for (int k = 0; k < 4; ++k) count += cy[k] < 0;
    }
  } else {
    if (y1 < H) {
      for (int k = 0; k < 4; ++k) count += cx[k] > W - 1;
      x1 = W - 1;
    } else {
      for (int k = 0; k < 4; ++k) count += cy[k] > H - 1;
      x1 = W - 1;
      y1 = H - 1;
    }
  }
  // One corner beyond the edge is accepted and the grown range stays. With two or more, the cut
  // box is turned into the deskewed frame and its extent replaces the range, so the range follows
  // the part left on the page.
  if (count > 1) {
    const int bx[4] = {x0, x1, x0, x1}, by[4] = {y0, y0, y1, y1};
    int X[4], Y[4];
    for (int k = 0; k < 4; ++k) {
      X[k] = static_cast<int>(bx[k] * ca + by[k] * sa);
      Y[k] = static_cast<int>(by[k] * ca - bx[k] * sa);
    }
    Lr = *std::min_element(X, X + 4), Rr = *std::max_element(X, X + 4);
    Tr = *std::min_element(Y, Y + 4), Br = *std::max_element(Y, Y + 4);
  }
  EDGE_LOG("\n  [%s:%d]  \n  theta_final[serial_num]=%f\n  -angle=%f\n  ", kEdgeFile, __LINE__, a, a);
  EDGE_LOG("\n  [%s:%d]  \n  str_x[serial_num]=%d\n  OriStrX=%d\n  ", kEdgeFile, __LINE__, w->str_x[s], Lr);
  EDGE_LOG("\n  [%s:%d]  \n  str_y[serial_num]=%d\n  OriStrY=%d\n  ", kEdgeFile, __LINE__, w->str_y[s], Tr);
  EDGE_LOG("\n  [%s:%d]  \n  end_x[serial_num]=%d\n  OriEndX=%d\n  ", kEdgeFile, __LINE__, w->end_x[s], Rr);
  EDGE_LOG("\n  [%s:%d]  \n  end_y[serial_num]=%d\n  OriEndY=%d\n  ", kEdgeFile, __LINE__, w->end_y[s], Br);
  w->str_x[s] = Lr, w->str_y[s] = Tr, w->end_x[s] = Rr, w->end_y[s] = Br;
  // The corners are computed again because the range may have been replaced above. They and the
  // box then describe the same rectangle as the stored crop range.
  toRaw(Lr, Tr, &cx[0], &cy[0]);
  toRaw(Lr, Br, &cx[1], &cy[1]);
  toRaw(Rr, Tr, &cx[2], &cy[2]);
  toRaw(Rr, Br, &cx[3], &cy[3]);
  for (int k = 0; k < 4; ++k) {
    w->point_x[4 * s + k] = cx[k];
    w->point_y[4 * s + k] = cy[k];
  }
  w->min_x[s] = *std::min_element(cx, cx + 4), w->max_x[s] = *std::max_element(cx, cx + 4);
  w->min_y[s] = *std::min_element(cy, cy + 4), w->max_y[s] = *std::max_element(cy, cy + 4);
  return true;
}

}  // namespace

int MCDEdgeGrowCard(MCDEdgeWork* w) { return GrowCard(w) ? 1 : 0; }

// Returns 1 when one of the two exits has finished the document and 0 when the later stages are
// still to run. The steps depend on their order: the corners feed the range, and both exits
// rewrite what step 7 stored.
int MCDEdgeCornersAndRange(MCDEdgeWork* w) {
  const int s = w->serial_num;
  const int W = w->gray_width, H = w->gray_height;
  double* PX = w->point_x + 4 * s;
  double* PY = w->point_y + 4 * s;

  /* 1. report */
  const double theta = w->theta_final[s];
  EDGE_LOG("\n  [%s:%d]  \n  angle(%d): %f (%f)\n", kEdgeFile, __LINE__, s, theta, theta * 180 / 3.1415926);
  EDGE_LOG("\n  [%s:%d]  \n  slope[0]: %f  slope[1]: %f  slope[2]: %f  slope[3]: %f\n", kEdgeFile, __LINE__,
           w->slope[0], w->slope[1], w->slope[2], w->slope[3]);
  EDGE_LOG("\n  [%s:%d]  \n  intercept[0]: %f  intercept[1]: %f  intercept[2]: %f  intercept[3]: %f\n", kEdgeFile,
           __LINE__, w->intercept[0], w->intercept[1], w->intercept[2], w->intercept[3]);
  EDGE_LOG("\n  [%s:%d]  \n  flag_theta_is_right[0]: %d  flag_theta_is_right[1]: %d  flag_theta_is_right[2]: %d  "
           "flag_theta_is_right[3]: %d\n",
           kEdgeFile, __LINE__, w->choice.flags[0], w->choice.flags[1], w->choice.flags[2], w->choice.flags[3]);

  /* 2. corners from the lines */
  if (w->cornerMode == 1) {
    for (int k = 0; k < 4; ++k) {
      const int a = k, b = (k + 1) & 3;
      const bool steepA = std::fabs(w->slope[a]) >= 130, steepB = std::fabs(w->slope[b]) >= 130;
      if (!steepA && !steepB) {
        // Ordinary case, two lines set equal and solved for x. Side a with slope 0 and intercept
        // 100 and side b with slope 100 and intercept -49900 give x = -50000 / -100 = 500 and y =
        // 100.
        PX[k] = (w->intercept[b] - w->intercept[a]) / (w->slope[a] - w->slope[b]);
        PY[k] = w->slope[a] * PX[k] + w->intercept[a];
      } else {
        SteepCorner(w, k, &PX[k], &PY[k]);
      }
    }
    EDGE_LOG("\n  [%s:%d]  \n  four intersection point:\n  01_(x,y) : ( %f , %f )\n  12_(x,y) : ( %f , %f )\n"
             "  23_(x,y) : ( %f , %f )\n  30_(x,y) : ( %f , %f )\n",
             kEdgeFile, __LINE__, PX[0], PY[0], PX[1], PY[1], PX[2], PY[2], PX[3], PY[3]);
  }
  /* 3. corners far off the page */
  bool outOfRange = false;
  // A corner may lie up to 1000 pixels off the page. A single one beyond that makes the lines
  // unusable for the whole document, and step 6 then takes the box corners and angle 0.
  for (int k = 0; k < 4; ++k)
    outOfRange = outOfRange || PX[k] < -1000 || PX[k] > W + 1000 || PY[k] < -1000 || PY[k] > H + 1000;

  /* 4. the box in raw coordinates, kept on the page */
  auto conv = [](double r, int v, double margin) { return static_cast<int>(r * v + r * margin); };
  // The margin is added in analysis units before scaling: ratio 4, position 50 and margin 3 give
  // 212. The limit of W - 1 matters because the scans below read the gray page at these positions.
  w->max_x[s] = std::clamp(conv(w->ScaleRatio_X, w->max_x[s], w->left_margin), 0, W - 1);
  w->min_x[s] = std::clamp(conv(w->ScaleRatio_X, w->min_x[s], w->left_margin), 0, W - 1);
  w->max_y[s] = std::clamp(conv(w->ScaleRatio_Y, w->max_y[s], w->top_margin), 0, H - 1);
  w->min_y[s] = std::clamp(conv(w->ScaleRatio_Y, w->min_y[s], w->top_margin), 0, H - 1);
  // Step 5 moves the sides in place. This copy lets step 6 go back to the converted box for
  // options 2 and 20.
  const int C_max_x = w->max_x[s], C_max_y = w->max_y[s], C_min_x = w->min_x[s], C_min_y = w->min_y[s];

  /* 5. each box side onto the outermost document line within 1 mm */
  const int mx = w->mm_x, my = w->mm_y;
  {
    // These are references, so each search runs along sides the earlier ones have already moved:
    // right, bottom, left, then top.
    int& Mx = w->max_x[s];
    int& My = w->max_y[s];
    int& mnx = w->min_x[s];
    int& mny = w->min_y[s];
    // Starts 1 mm outside the side and works inward, so the first hit is the outermost. The
    // secondary line is one further in, hence -1 here and for the bottom, and +1 for the left and
    // top.
    Search(w, {true, W > Mx + mx ? Mx + mx : W - 1, std::max(Mx - mx, 1), -1, mny, My - 2, -1}, &Mx);
    Search(w, {false, H > My + my ? My + my : H - 1, std::max(My - my, 1), -1, mnx, Mx - 2, -1}, &My);
    Search(w, {true, std::max(mnx - mx, 0), std::min(mnx + mx, W - 2), 1, mny, My - 2, 1}, &mnx);
    Search(w, {false, std::max(mny - my, 0), std::min(mny + my, H - 2), 1, mnx, Mx - 2, 1}, &mny);
  }

  /* 6. box and corners by case */
  const bool lines = w->cornerMode == 1 && !outOfRange;
  // Option 2 drops the result of step 5 and searches again from the converted box, this time along
  // a stretch set by the side's extreme points and widened by 3 mm at both ends.
  if (lines && w->option == 2) {
    int& Mx = w->max_x[s];
    int& My = w->max_y[s];
    int& mnx = w->min_x[s];
    int& mny = w->min_y[s];
    Mx = C_max_x, My = C_max_y, mnx = C_min_x, mny = C_min_y;
    const int* px = w->pt_x;
    const int* py = w->pt_y;
    const int* qx = w->pt2_x;
    const int* qy = w->pt2_y;
    // Keeps a position at most edge - 2, which leaves room for the neighbour pixel. For an edge of
    // 100, 98 stays and 99 becomes 98.
    auto lim = [](long v, long edge) { return v < edge - 1 ? v : edge - 2; };
    Search(w, {true, lim(Mx + mx, W), std::max(Mx - mx, 1), -1, std::max(py[1] - 3 * my, 1),
               lim(qy[1] + 3 * my, H) - 1, -1},
           &Mx);
    Search(w, {false, lim(My + my, H), std::max(My - my, 1), -1, std::max(qx[2] - 3 * mx, 1),
               lim(px[2] + 3 * mx, W) - 1, -1},
           &My);
    Search(w, {true, std::max(mnx - mx, 1), lim(mnx + mx, W), 1, std::max(qy[3] - 3 * my, 1),
               lim(py[3] + 3 * my, H) - 1, 1},
           &mnx);
    Search(w, {false, std::max(mny - my, 1), lim(mny + my, H), 1, std::max(px[0] - 3 * mx, 1),
               lim(qx[0] + 3 * mx, W) - 2, 1},
           &mny);
  } else if (lines && w->option == 20 && w->BackgroundColor > 199) {
    // On a bright backing the searched sides are given up for the converted box, and the corners
    // follow it with no angle. The snap in step 9 starts from these values.
    w->max_x[s] = C_max_x, w->max_y[s] = C_max_y, w->min_x[s] = C_min_x, w->min_y[s] = C_min_y;
    w->theta_final[s] = 0;
    BoxCorners(w);
  } else if (!lines) {
    // Without usable lines there is no angle to trust, so the box found in step 5 serves as the
    // document outline.
    w->theta_final[s] = 0;
    BoxCorners(w);
  }

  /* 7. the crop range in the deskewed frame */
  const double a = -w->theta_final[s];
  // The angle is stored with its sign changed, and GrowCard and the later stages read it in this
  // form. Running this step twice would turn it back.
  w->theta_final[s] = a;
  double Xd[4], Yd[4];
  const double ca = std::cos(a), sa = std::sin(a);
  for (int k = 0; k < 4; ++k) {
    if (a == 0) {
      Xd[k] = PX[k], Yd[k] = PY[k];
    } else {
      Xd[k] = PX[k] * ca + PY[k] * sa;
      Yd[k] = PY[k] * ca - PX[k] * sa;
    }
  }
  // 1.3 mm in whole pixels, 15 at 300 dpi. It decides in the sorted case of MCDPairCropRange
  // whether the inner or the outer value is used.
  const int t13 = static_cast<int>(w->resolution_Y * 1.3 / 25.4);
  double L, R, T, B;
  // Corners 3 and 2 form the left side and 1 and 0 the right. The next call takes 3 and 0 for the
  // top and 1 and 2 for the bottom. The pairing rules compare within these sides first.
  MCDPairCropRange(Xd[3], Xd[2], Xd[1], Xd[0], t13, &L, &R);
  MCDPairCropRange(Yd[3], Yd[0], Yd[1], Yd[2], t13, &T, &B);
  MCDRoundCropRange(L, R, W, &w->str_x[s], &w->end_x[s]);
  MCDRoundCropRange(T, B, H, &w->str_y[s], &w->end_y[s]);
  EDGE_LOG("\n  [%s:%d]  \n  after translation range:\n  str_x :  %d \n  end_x :  %d \n  srt_y :  %d \n  end_y :  %d \n",
           kEdgeFile, __LINE__, w->str_x[s], w->end_x[s], w->str_y[s], w->end_y[s]);
  // The working lines are indexed by side alone, so they are copied to this document's four
  // entries before another document can use them.
  for (int k = 0; k < 4; ++k) {
    w->out_slope[4 * s + k] = w->slope[k];
    w->out_intercept[4 * s + k] = w->intercept[k];
  }

  /* 8. thresholds of the later stages */
  MCDEdgeThresholds(w);

  /* 9. option 20 on a bright backing ends here */
  if (w->option == 20 && w->BackgroundColor >= 200) {
    // Must follow step 7, whose range and angle it replaces.
    SnapToPage(w);
    EndHere(w, __LINE__);
    return 1;
  }
  /* 10. an ID-1 card measured a little small grows and ends here */
  if (w->IsIDCard == 1 && w->idCardMarking == 1 && w->tracer == 1 && GrowCard(w)) {
    EndHere(w, __LINE__);
    return 1;
  }
  return 0;
}
