/*
 * mcdfinal.cpp - final box of one document
 *
 *   MCDEdgeOutlierRescue   a side moved out where many samples lie well
 *                          beyond it (black backing)
 *   MCDEdgeFinalBox        corrections by the outermost and the border
 *                          samples, extension onto the page border, and the
 *                          final angle, crop range, corners and box
 *
 * The corrections move a side only outward and only where the gray page
 * shows document between the side and the sample or the border. They run
 * as sections, one per side, each writing only its own side and its moved
 * flag and reading the others as they stood before the step, so the result
 * does not depend on the number of threads.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "multicrop/mcdedge.h"
#include "multicrop/mcdedgeinternal.h"

namespace {

// Borrowed view of the gray page: rows are W bytes apart, and At does no range check, so callers
// test In or bound their coordinates first.
struct Page {
  const unsigned char* g;
  int W, H;
  int At(int x, int y) const { return g[static_cast<int64_t>(y) * W + x]; }
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }
};

/* integer mean over the rectangle [x0, x1] x [y0, y1]; -1 when empty or not
 * wholly inside the page */
int RectMean(const Page& p, int x0, int x1, int y0, int y1) {
  // With the order of the bounds checked first, two opposite corners inside the page prove the
  // whole rectangle inside. The -1 cannot be mistaken for a mean of bytes, so callers test for a
  // negative value.
  if (x1 < x0 || y1 < y0 || !p.In(x0, y0) || !p.In(x1, y1)) return -1;
  int64_t s = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) s += p.At(x, y);
  return static_cast<int>(s / ((static_cast<int64_t>(x1) - x0 + 1) * (static_cast<int64_t>(y1) - y0 + 1)));
}

// The sides are parameters because MCDEdgeFinalBox works on local copies; w supplies only the
// angle.
void PositionLog(const MCDEdgeWork* w, int L, int T, int R, int B) {
  EDGE_LOG("\n  [%s:%d]  \n  -angle=%f\n  ", kEdgeFile, __LINE__, -w->rho);
  EDGE_LOG("\n  [%s:%d]  \n  OriStrX=%d\n  ", kEdgeFile, __LINE__, L);
  EDGE_LOG("\n  [%s:%d]  \n  OriStrY=%d\n  ", kEdgeFile, __LINE__, T);
  EDGE_LOG("\n  [%s:%d]  \n  OriEndX=%d\n  ", kEdgeFile, __LINE__, R);
  EDGE_LOG("\n  [%s:%d]  \n  OriEndY=%d\n  ", kEdgeFile, __LINE__, B);
}

// Turns a deskewed point back into raw page coordinates, truncating toward zero. The forward
// direction is X = cos·x - sin·y, Y = sin·x + cos·y, which the border step below uses for single
// sides.
inline void ToRaw(double rho, double X, double Y, int* x, int* y) {
  *x = static_cast<int>(std::cos(rho) * X + std::sin(rho) * Y);
  *y = static_cast<int>(std::cos(rho) * Y - std::sin(rho) * X);
}

/* mean of the 35 pixels inside an extreme sample: ten along its line, a
 * 5 x 5 block six to ten pixels in */
int InnerMean(const Page& p, int side, int xs, int ys) {
  // The block shares five pixels with the line and these count twice, so the weights add up to 10
  // + 25 = 35. Nothing is range-checked here: the usable test in MCDEdgeFinalBox must keep ten
  // pixels inward and four pixels along the side on the page.
  int64_t s = 0;
  switch (side) {
    case 0:
      for (int i = 1; i <= 10; ++i) s += p.At(xs + i, ys);
      for (int y = ys; y <= ys + 4; ++y)
        for (int x = xs + 6; x <= xs + 10; ++x) s += p.At(x, y);
      break;
    case 1:
      for (int i = 1; i <= 10; ++i) s += p.At(xs - i, ys);
      for (int y = ys; y <= ys + 4; ++y)
        for (int x = xs - 10; x <= xs - 6; ++x) s += p.At(x, y);
      break;
    case 2:
      for (int i = 1; i <= 10; ++i) s += p.At(xs, ys + i);
      for (int y = ys + 6; y <= ys + 10; ++y)
        for (int x = xs; x <= xs + 4; ++x) s += p.At(x, y);
      break;
    default:
      for (int i = 1; i <= 10; ++i) s += p.At(xs, ys - i);
      for (int y = ys - 10; y <= ys - 6; ++y)
        for (int x = xs; x <= xs + 4; ++x) s += p.At(x, y);
      break;
  }
  return static_cast<int>(s / 35);
}

}  // namespace

// Changes OriStrX, OriEndX, OriStrY and OriEndY in place through references. All four counts are
// taken before any side moves, so the order of the four calls at the end does not matter.
void MCDEdgeOutlierRescue(MCDEdgeWork* w) {
  const int n = w->n;
  const int t = w->mm_x;
  int& L = w->OriStrX;
  int& R = w->OriEndX;
  int& T = w->OriStrY;
  int& B = w->OriEndY;
  int cL = 0, cR = 0, cT = 0, cB = 0;
  for (int i = 0; i < n; ++i) {
    cL += w->Xb[i] < L - t;
    cR += w->Xb[i] > R + t;
    cT += w->Yb[i] < T - t;
    cB += w->Yb[i] > B + t;
  }
  // Two millimetres in pixels from the horizontal resolution, used for both axes: 300 dpi gives
  // 23.
  const int m2 = static_cast<int>(w->resolution_X * 2 / 25.4);
  int vx[450], vy[450];
  std::copy(w->Xb, w->Xb + 450, vx);
  std::copy(w->Yb, w->Yb + 450, vy);
  // Sorting copies keeps Xb and Yb paired by sample. All 450 slots are sorted, not just n, so the
  // unused ones, which start out as zero, land between the positive and the negative values.
  std::qsort(vx, 450, sizeof(int), MCDCompareIntDesc);
  std::qsort(vy, 450, sizeof(int), MCDCompareIntDesc);
  // Moves a low side to the extreme sample, then walks inward through the sorted values. It needs
  // more than 8 percent of the samples beyond the side (at n = 100, nine pass and eight do not)
  // and a distance above m2.
  auto low = [&](int* side, int extreme, int count, const int* v) {
    if (!(count > 0.08 * n) || !(std::abs(*side - extreme) > m2)) return;
    *side = extreme;
    int support = 0;
    // A negative extreme sorts behind the zero padding, at index 449; otherwise the smallest
    // sample is at n - 1, ahead of the padding.
    for (int i = extreme < 0 ? 449 : n - 1; i > 0; --i) {
      // A gap wider than 2·m2 marks the values passed so far as strays, and the side drops to the
      // inner end of the gap. With m2 = 23, an extreme of 10 followed by 80 puts the side at 80.
      // Support is not reset by a gap; the walk ends once close neighbours exceed half the count,
      // for example at six for a count of 10.
      if (std::abs(v[i] - v[i - 1]) > 2 * m2) {
        *side = v[i - 1];
      } else if (++support > (count >> 1)) {
        break;
      }
    }
  };
  // Mirror of low: the largest values come first, so the walk starts at index 0.
  auto high = [&](int* side, int extreme, int count, const int* v) {
    if (!(count > 0.08 * n) || !(std::abs(*side - extreme) > m2)) return;
    *side = extreme;
    int support = 0;
    for (int i = 0; i < n - 1; ++i) {
      if (std::abs(v[i] - v[i + 1]) > 2 * m2) {
        *side = v[i + 1];
      } else if (++support > (count >> 1)) {
        break;
      }
    }
  };
  low(&L, w->minXb, cL, vx);
  high(&R, w->maxXb, cR, vx);
  low(&T, w->minYb, cT, vy);
  high(&B, w->maxYb, cB, vy);
}

void MCDEdgeFinalBox(MCDEdgeWork* w) {
  const Page p{w->gray_image, w->gray_width, w->gray_height};
  const int W = p.W, H = p.H;
  const int s = w->serial_num;
  const bool light = w->BackgroundColor != 0;
  const int Dg = w->Diff_gradient, Dgu = w->Diff_gradient_upper;
  const double rho = w->rho;
  const double ml = w->ScaleRatio_X * w->left_margin, mt = w->ScaleRatio_Y * w->top_margin;
  const double mr = w->ScaleRatio_X * w->right_margin, mb = w->ScaleRatio_Y * w->bottom_margin;
  // Working copies in deskewed coordinates; the Ori fields keep their values, and results leave
  // through the arrays indexed by s.
  int L = w->OriStrX, T = w->OriStrY, R = w->OriEndX, B = w->OriEndY;
  bool moved[4] = {false, false, false, false}; /* left, right, top, bottom */
  const bool traced = w->tracer == 1 || w->tracer == 2;
  // The next two steps compare raw sample positions directly with deskewed sides, which only works
  // while the rotation is tiny: 0.002 rad shifts a point by about 6 pixels over 3000.
  const bool gate = light ? (std::fabs(rho) < 0.006 && traced)
                          : (std::fabs(rho) < 0.002 && traced && w->whiteTracer != 1);

  if (gate) {
    /* 2. outermost samples */
    auto sample = [&](int j, int* xs, int* ys) {
      // An index of -1 means no extreme sample was kept for this side.
      const int i = w->extIdx[j];
      if (i < 0 || i >= w->n) return false;
      *xs = w->sx[i], *ys = w->sy[i];
      return p.In(*xs, *ys);
    };
    auto extreme = [&](int j, int D) {
      int xs, ys;
      if (!sample(j, &xs, &ys)) return;
      int* side = j == 0 ? &L : j == 1 ? &R : j == 2 ? &T : &B;
      const int v = (j < 2) ? xs : ys;
      const int dist = std::abs(v - *side);
      bool usable;
      // The limits keep every pixel read by InnerMean on the page. Left and top samples lying
      // exactly on the border are left to the strip test of step 3.
      switch (j) {
        case 0: usable = dist > D && xs != 0 && ys < H - 6 && xs < W - 12; break;
        case 1: usable = dist > D && xs > 10 && ys < H - 6; break;
        case 2: usable = dist > D && ys != 0 && ys < H - 12 && xs < W - 6; break;
        default: usable = dist > D && ys > 10 && xs < W - 6; break;
      }
      if (!usable) return;
      const int mean = InnerMean(p, j, xs, ys);
      // On a dark backing a jump of more than 100 pixels needs a lower inner mean: a mean of 50
      // passes at distance 120 but fails at 60. On a light backing the mean must lie strictly
      // between the two gradient thresholds.
      const bool ok = light ? (mean > Dg && mean < Dgu) : (p.At(xs, ys) > Dg && mean > (dist > 100 ? 30 : 80));
      if (!ok) return;
      const bool outward = (j == 0 || j == 2) ? v < *side : v > *side;
      if (outward) *side = v, moved[j] = true;
    };
    int Tlr = 10, Ttb = 10;
    if (light) {
#pragma omp parallel sections
      {
#pragma omp section
        extreme(0, 10);
#pragma omp section
        extreme(1, 10);
#pragma omp section
        extreme(2, 10);
#pragma omp section
        extreme(3, 10);
      }
    } else {
      /* the top and bottom limit follows from the corrected left and right */
      Tlr = std::abs(static_cast<int>(std::abs(B - T) * std::tan(rho))) + 2;
#pragma omp parallel sections
      {
#pragma omp section
        extreme(0, Tlr);
#pragma omp section
        extreme(1, Tlr);
      }
      Ttb = std::abs(static_cast<int>(std::abs(R - L) * std::tan(rho))) + 2;
#pragma omp parallel sections
      {
#pragma omp section
        extreme(2, Ttb);
#pragma omp section
        extreme(3, Ttb);
      }
    }
    if (light) PositionLog(w, L, T, R, B);

    /* 3. samples on the page border: the strip between side and border */
    const int L0 = L, T0 = T, R0 = R, B0 = B;
    auto strip = [&](int x0, int x1, int y0, int y1) {
      const int m = RectMean(p, x0, x1, y0, y1);
      if (m < 0) return false;
      return light ? (m > Dg && m < Dgu) : m > 80;
    };
    // Widest strip that may be bridged to the border, the same limits as in step 2.
    const int Dlr = light ? 10 : Tlr, Dtb = light ? 10 : Ttb;
#pragma omp parallel sections
    {
#pragma omp section
      {
        int xs, ys;
        // The strip must be at least one pixel wide and is clipped to the page at the bottom. The
        // new side is the deskewed x of raw point (0, ys) and can be negative: rho = 0.005 and ys
        // = 2000 give -9.
        if (sample(0, &xs, &ys) && xs == 0 && L0 >= 1 && L0 <= Dlr && T0 >= 0 && T0 < H &&
            strip(0, L0 - 1, T0, std::min(H, B0) - 1))
          L = static_cast<int>(-std::sin(rho) * ys), moved[0] = true;
      }
#pragma omp section
      {
        int xs, ys;
        if (sample(1, &xs, &ys) && xs == W - 1 && W - 1 - R0 >= 1 && W - 1 - R0 <= Dlr && T0 >= 0 && T0 < H &&
            strip(R0, W - 2, T0, std::min(H, B0) - 1))
          R = static_cast<int>(std::cos(rho) * (W - 1) - std::sin(rho) * ys), moved[1] = true;
      }
#pragma omp section
      {
        int xs, ys;
        if (sample(2, &xs, &ys) && ys == 0 && T0 >= 1 && T0 <= Dtb && L0 >= 0 && L0 < W &&
            strip(L0, std::min(W, R0) - 1, 0, T0 - 1))
          T = static_cast<int>(std::sin(rho) * xs), moved[2] = true;
      }
#pragma omp section
      {
        int xs, ys;
        if (sample(3, &xs, &ys) && ys == H - 1 && H - 1 - B0 >= 1 && H - 1 - B0 <= Dtb && L0 >= 0 && L0 < W &&
            strip(L0, std::min(W, R0) - 1, B0, H - 2))
          B = static_cast<int>(std::cos(rho) * (H - 1) + std::sin(rho) * xs), moved[3] = true;
      }
    }
  }
  PositionLog(w, L, T, R, B);
  EDGE_LOG("\n[%s]\n", "DetectEdge in (L16220)");

  /* 4. border extension */
  int x0, y0, x1, y1;
  // x0 to y1 are the raw corners of the crop range as it came in; xL to yB below are those of the
  // corrected box.
  ToRaw(rho, w->str_x[s], w->str_y[s], &x0, &y0);
  ToRaw(rho, w->end_x[s], w->end_y[s], &x1, &y1);
  // The strict inequalities leave at least one border pixel on either side of the box, so the rest
  // means below have something to measure.
  const bool extend = 0 < x0 && x0 < x1 && x1 < W && 0 < y0 && y0 < y1 && y1 < H &&
                      std::fabs(rho) < (light ? 0.006 : 0.002);
  if (extend) {
    int xL, yT, xR, yB;
    ToRaw(rho, L, T, &xL, &yT);
    ToRaw(rho, R, B, &xR, &yB);
    // The order differs from moved[]: right is 2 here but 1 there, and top is 1 here but 2 there.
    bool bright[4] = {false, false, false, false}; /* left, top, right, bottom */
    auto colMean = [&](int x, int a, int b) { return RectMean(p, x, x, a, b); };
    auto rowMean = [&](int y, int a, int b) { return RectMean(p, a, b, y, y); };
    // Measures the longer part of the border column outside the box. With H = 1000, y0 = 100 and
    // y1 = 700 that is rows 700 to 999.
    auto restCol = [&](int x) { return y0 >= H - y1 ? colMean(x, 0, y0 - 1) : colMean(x, y1, H - 1); };
    auto restRow = [&](int y) { return x0 >= W - x1 ? rowMean(y, 0, x0 - 1) : rowMean(y, x1, W - 1); };
    // m1 is the border line beside the box, m2 the rest of that line. The side goes to the border
    // when m1 looks like document and m2 like backing. On a dark backing, two bright means say
    // nothing about the document, so both is set, even for a moved side, unless the box nearly
    // spans the page and the rest is too short to judge.
    auto decide = [&](int m1, int m2, bool wasMoved, bool spans, bool* both) {
      if (m1 < 0 || m2 < 0) return false;
      if (light) return (m1 < Dg || m1 > Dgu) && m2 > Dg && m2 < Dgu && !wasMoved;
      if (m1 > 65 && m2 > 65 && !spans) *both = true;
      return m1 > 65 && m2 < 65 && !wasMoved;
    };
    // The box spans a direction when what is left at both ends fits within the margin.
    const bool spanV = y0 <= mt && H - y1 <= mt, spanH = x0 <= ml && W - x1 <= ml;
    if (xL <= ml && x0 <= ml && decide(colMean(0, y0, y1 - 1), restCol(0), moved[0], spanV, &bright[0])) L = 0;
    if (yT <= mt && y0 <= mt && decide(rowMean(0, x0, x1 - 1), restRow(0), moved[2], spanH, &bright[1])) T = 0;
    if (xR >= W - mr && x1 >= W - mr &&
        decide(colMean(W - 1, y0, y1 - 1), restCol(W - 1), moved[1], spanV, &bright[2]))
      R = W - 1;
    if (yB >= H - mb && y1 >= H - mb &&
        decide(rowMean(H - 1, x0, x1 - 1), restRow(H - 1), moved[3], spanH, &bright[3]))
      B = H - 1;
    if (!light) {
      // Two thirds of the distance between the incoming and the corrected side, counted from the
      // page border: x0 = 40 and xL = 10 probe column 20. A mean under 65 there brings the
      // incoming side back.
      auto k3 = [](int d) { return static_cast<int>((d + d) / 3.0); };
      if (xL <= ml && ml <= x0) {
        const int m = colMean(k3(std::abs(x0 - xL)), y0, y1 - 1);
        if (m >= 0 && m < 65) L = w->str_x[s];
      }
      // Runs after the extension, so the incoming side wins over any correction made above.
      if (bright[0]) L = w->str_x[s];
      if (yT <= mt && mt <= y0) {
        const int m = rowMean(k3(std::abs(y0 - yT)), x0, x1 - 1);
        if (m >= 0 && m < 65) T = w->str_y[s];
      }
      if (bright[1]) T = w->str_y[s];
      if (W - mr <= xR && x1 <= W - mr) {
        const int m = colMean(W - 1 - k3(std::abs(x1 - xR)), y0, y1 - 1);
        if (m >= 0 && m < 65) R = w->end_x[s];
      }
      if (bright[2]) R = w->end_x[s];
      if (H - mb <= yB && y1 <= H - mb) {
        const int m = rowMean(H - 1 - k3(std::abs(y1 - yB)), x0, x1 - 1);
        if (m >= 0 && m < 65) B = w->end_y[s];
      }
      if (bright[3]) B = w->end_y[s];
    }
  }
  if (extend || !light) PositionLog(w, L, T, R, B);
  EDGE_LOG("\n[%s]\n", "DetectEdge in (L16641)");

  /* 5. final writes */
  EDGE_LOG("\n  [%s:%d]  \n  theta_final[serial_num]=%f\n  -angle=%f\n  ", kEdgeFile, __LINE__, w->theta_final[s],
           -rho);
  EDGE_LOG("\n  [%s:%d]  \n  str_x[serial_num]=%d\n  OriStrX=%d\n  ", kEdgeFile, __LINE__, w->str_x[s], L);
  EDGE_LOG("\n  [%s:%d]  \n  str_y[serial_num]=%d\n  OriStrY=%d\n  ", kEdgeFile, __LINE__, w->str_y[s], T);
  EDGE_LOG("\n  [%s:%d]  \n  end_x[serial_num]=%d\n  OriEndX=%d\n  ", kEdgeFile, __LINE__, w->end_x[s], R);
  EDGE_LOG("\n  [%s:%d]  \n  end_y[serial_num]=%d\n  OriEndY=%d\n  ", kEdgeFile, __LINE__, w->end_y[s], B);
  if (traced) {
    // The stored angle is the negated rotation angle.
    w->theta_final[s] = -rho;
    w->str_x[s] = L, w->str_y[s] = T, w->end_x[s] = R, w->end_y[s] = B;
    int cx[4], cy[4];
    // Corner order is left-top, left-bottom, right-top, right-bottom, four slots per document
    // starting at 4·s. The box is taken over all four because rotation can make any of them the
    // extreme.
    ToRaw(rho, L, T, &cx[0], &cy[0]);
    ToRaw(rho, L, B, &cx[1], &cy[1]);
    ToRaw(rho, R, T, &cx[2], &cy[2]);
    ToRaw(rho, R, B, &cx[3], &cy[3]);
    for (int k = 0; k < 4; ++k) w->point_x[4 * s + k] = cx[k], w->point_y[4 * s + k] = cy[k];
    w->min_x[s] = *std::min_element(cx, cx + 4), w->max_x[s] = *std::max_element(cx, cx + 4);
    w->min_y[s] = *std::min_element(cy, cy + 4), w->max_y[s] = *std::max_element(cy, cy + 4);
  } else {
    const double sx = w->str_x[s], sy = w->str_y[s], ex = w->end_x[s], ey = w->end_y[s];
    // One matching side is enough to replace all four sides and the angle. Both values must lie
    // within twice the margin of the border. Left and top qualify when moved inward, or outward
    // only as far as 1 or less: with ml = 10 and sx = 15, L = 18 and L = 1 qualify, L = 5 does
    // not. Right and bottom qualify in either direction.
    const bool adopt = (sx < 2 * ml && L < 2 * ml && L > sx) || (sy < 2 * mt && T < 2 * mt && T > sy) ||
                       (ex > W - 2 * mr && R > W - 2 * mr && R < ex) || (ey > H - 2 * mb && B > H - 2 * mb && B < ey) ||
                       (L < sx && L <= 1 && sx < 2 * ml) || (T < sy && T <= 1 && sy < 2 * mt) ||
                       (ex > W - 2 * mr && R > W - 2 * mr && R > ex) || (ey > H - 2 * mb && B > H - 2 * mb && B > ey);
    if (adopt) {
      // The corner points and the min/max box keep their earlier values on this path.
      w->str_x[s] = L, w->str_y[s] = T, w->end_x[s] = R, w->end_y[s] = B;
      w->theta_final[s] = -rho;
    }
  }
}
