/*
 * mcdskew.cpp - skew angle and final side lines of one document
 *
 *   MCDChooseSkewAngle   which sides to trust and the angle they give
 *   MCDEdgeFinalLines    the rectangle at that angle placed through the
 *                        extreme points, or the axis-parallel box with its
 *                        border-strip tests
 *
 * The choice reads only the four fits (angle, perpendicularity product,
 * error), so it can be driven directly. It prefers sides that agree, form
 * perpendicular corners and fit well, in the fixed order of its rules, and
 * falls back to the best single side or to the box. The box sides are
 * checked against the gray page: a dark strip along the page border that
 * the marking joined to the document shows as background between the
 * side's end points, and the side then moves in.
 */
#include <cmath>
#include <cstdlib>

#include "multicrop/mcdedge.h"
#include "multicrop/mcdedgeinternal.h"
#include "multicrop/mcdmaxmin.h"


namespace {

constexpr int kNone = -1;

struct Fits {
  const double* theta;
  const double* multi;
  double* error;

  bool Agree(int a, int b) const { return std::fabs(theta[a] - theta[b]) < 0.007; }
  bool Good(int k) const { return error[k] < 45; }
  bool Tilted(int k) const { return std::fabs(theta[k]) > 0.005; }
  bool Usable(int k) const { return theta[k] != 0 && error[k] < 8; }
  bool Perp(int c) const { return multi[c] > -1.21 && multi[c] < -0.79; }
  bool SetAgrees(const int* s, int n) const {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (!Agree(s[i], s[j])) return false;
    return true;
  }
  bool OneSign(const int* s, int n) const {
    bool pos = true, neg = true;
    for (int i = 0; i < n; ++i) pos = pos && theta[s[i]] > 0, neg = neg && theta[s[i]] < 0;
    return pos || neg;
  }
  bool ErrorsBelow(const int* s, int n, double limit) const {
    for (int i = 0; i < n; ++i)
      if (!(error[s[i]] < limit)) return false;
    return true;
  }
};

/* A set decides with its weighted angle; errors of 0.5 or less weigh 0.5. */
void DecideSet(Fits& f, const int* s, int n, MCDAngleChoice* c) {
  for (int k = 0; k < 4; ++k)
    if (f.error[k] <= 0.5) f.error[k] = 0.5;
  double num = 0, den = 0;
  for (int i = 0; i < n; ++i) {
    num += f.theta[s[i]] / f.error[s[i]];
    den += 1.0 / f.error[s[i]];
    c->flags[s[i]] = 1;
  }
  c->A = num / den;
  c->kind = c->A != 0 ? MCD_ANGLE_RECT : MCD_ANGLE_ZERO;
}

void DecideSide(const Fits& f, int k, MCDAngleChoice* c) {
  c->flags[k] = 1;
  c->A = f.theta[k];
  c->kind = c->A != 0 ? MCD_ANGLE_RECT : MCD_ANGLE_ZERO;
}

void Box(MCDAngleChoice* c) {
  c->kind = MCD_ANGLE_BOX;
  c->A = 0;
  for (int& g : c->flags) g = 0;
}

/* Pair rule: agreeing sides decide together, else the better one alone;
 * false when both are poor and the box outcome applies. */
bool PairRule(Fits& f, int a, int b, bool boxOutcome, MCDAngleChoice* c) {
  if (f.Agree(a, b)) {
    const int s[2] = {a, b};
    DecideSet(f, s, 2, c);
    return true;
  }
  if (boxOutcome && f.error[a] >= 16 && f.error[b] >= 16) return false;
  DecideSide(f, f.error[b] < f.error[a] ? b : a, c);
  return true;
}

/* The side whose error is the smallest non-zero one (first in side order);
 * kNone when every error is 0. */
int SmallestNonZero(const Fits& f) {
  double e[4] = {f.error[0], f.error[1], f.error[2], f.error[3]};
  std::qsort(e, 4, sizeof(double), MCDCompareDoubleAsc);
  for (double v : e) {
    if (v == 0) continue;
    for (int k = 0; k < 4; ++k)
      if (f.error[k] == v) return k;
    break;
  }
  return kNone;
}

void LastResortL1(Fits& f, MCDAngleChoice* c) {
  c->rule = MCD_RULE_L1;
  if (!f.Usable(0) && !f.Usable(1) && !f.Usable(2) && !f.Usable(3)) return Box(c);
  const int k = SmallestNonZero(f);
  if (k == kNone) return Box(c);
  DecideSide(f, k, c);
}

void LastResortL0(Fits& f, MCDAngleChoice* c) {
  c->rule = MCD_RULE_L0;
  bool any = false;
  for (int k = 0; k < 4; ++k) any = any || (f.theta[k] != 0 && f.error[k] < 20);
  if (!any) return Box(c);
  int zeros[4], nz = 0, others[4], no = 0;
  for (int k = 0; k < 4; ++k) (f.theta[k] == 0 ? zeros[nz++] : others[no++]) = k;
  if (nz == 2 && std::fabs(f.theta[others[0]] - f.theta[others[1]]) > 0.0087) {
    c->kind = MCD_ANGLE_ZERO;
    c->A = 0;
    c->AngleMaybeWrong = 1;
    c->flags[zeros[1]] = 1;
    return;
  }
  const int k = SmallestNonZero(f);
  if (k == kNone) return Box(c);
  DecideSide(f, k, c);
  c->AngleMaybeWrong = 1;
}

/* Rules 3.1 and 3.2: sets of three or four, the opposite pairs, the pairs. */
void ThreeCorners(Fits& f, double oppositeLimit0, MCDAngleChoice* c) {
  static const int kSets[5][4] = {{0, 1, 2, 3}, {0, 1, 2, -1}, {1, 2, 3, -1}, {0, 2, 3, -1}, {0, 1, 3, -1}};
  for (const auto& s : kSets) {
    const int n = s[3] < 0 ? 3 : 4;
    if (f.SetAgrees(s, n) && f.ErrorsBelow(s, n, 45)) return DecideSet(f, s, n, c);
  }
  if (f.Agree(0, 2) && f.Agree(1, 3) && f.error[0] < oppositeLimit0 && f.error[1] < 45 && f.error[2] < 45 &&
      f.error[3] < 45) {
    static const int k13[2] = {1, 3}, k02[2] = {0, 2};
    const bool odd = std::fabs(f.theta[1] - f.theta[3]) <= std::fabs(f.theta[0] - f.theta[2]);
    return DecideSet(f, odd ? k13 : k02, 2, c);
  }
  static const int kPairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};
  for (const auto& p : kPairs)
    if (f.Agree(p[0], p[1]) && f.Good(p[0]) && f.Good(p[1])) return DecideSet(f, p, 2, c);
  LastResortL1(f, c);
}

/* Fallback F of two adjacent perpendicular corners. */
void FallbackF(Fits& f, int a, int b, int x, int d, MCDAngleChoice* c) {
  if (!f.Usable(a) && !f.Usable(b) && !f.Usable(x)) {
    const int s[3] = {a, b, x};
    return DecideSet(f, s, 3, c);
  }
  double e[4] = {f.error[0], f.error[1], f.error[2], f.error[3]};
  std::qsort(e, 4, sizeof(double), MCDCompareDoubleAsc);
  for (double v : e) {
    if (v == 0 || v == f.error[d]) continue;
    for (int k = 0; k < 4; ++k)
      if ((k == a || k == b || k == x) && f.error[k] == v) return DecideSide(f, k, c);
    break;
  }
  c->kind = MCD_ANGLE_ZERO;
  c->A = 0;
  c->AngleMaybeWrong = 0;
}

void AdjacentCorners(Fits& f, int cc, MCDAngleChoice* c) {
  const int a = cc, b = (cc + 1) & 3, x = (cc + 2) & 3, d = (cc + 3) & 3;
  if (f.Agree(a, b) && !f.Agree(b, x) && f.error[a] < 50 && f.error[b] < 50) {
    const int s[2] = {a, b};
    return DecideSet(f, s, 2, c);
  }
  if (f.Agree(a, b)) return FallbackF(f, a, b, x, d, c);
  if (f.Agree(b, x) && f.error[b] < 50 && f.error[x] < 50) {
    const int s[2] = {b, x};
    return DecideSet(f, s, 2, c);
  }
  if (f.Agree(a, x) && f.error[a] < 50 && f.error[x] < 50) {
    const int s[2] = {a, x};
    return DecideSet(f, s, 2, c);
  }
  FallbackF(f, a, b, x, d, c);
}

void NoCorner(Fits& f, MCDAngleChoice* c) {
  c->rule = MCD_RULE_NONE;
  struct SetRule {
    int s[4];
    int n;
    double limit;
  };
  static const SetRule kSets[5] = {{{0, 1, 2, 3}, 4, 16}, {{0, 1, 2}, 3, 50}, {{1, 2, 3}, 3, 16},
                                   {{0, 2, 3}, 3, 16},    {{0, 1, 3}, 3, 16}};
  for (const auto& r : kSets)
    if (f.ErrorsBelow(r.s, r.n, r.limit) && f.SetAgrees(r.s, r.n) && f.OneSign(r.s, r.n))
      return DecideSet(f, r.s, r.n, c);
  static const int kPairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};
  for (const auto& p : kPairs) {
    if (!f.Agree(p[0], p[1]) || !f.OneSign(p, 2) || !f.ErrorsBelow(p, 2, 16)) continue;
    if (f.theta[p[0]] == f.theta[p[1]] && f.error[p[0]] == f.error[p[1]]) continue;
    return DecideSet(f, p, 2, c);
  }
  LastResortL0(f, c);
}

}  // namespace

MCDAngleChoice MCDChooseSkewAngle(const double theta[4], const double multi[4], double error[4]) {
  MCDAngleChoice c;
  Fits f{theta, multi, error};

  /* 1. box gates */
  int zeros = 0;
  for (int k = 0; k < 4; ++k) zeros += theta[k] == 0;
  if ((error[0] > 45 && error[1] > 45 && error[2] > 45 && error[3] > 45) || zeros >= 3) {
    c.rule = MCD_RULE_GATE;
    Box(&c);
    return c;
  }

  /* 2. two sides at angle 0: the other two decide when they qualify */
  if (zeros == 2) {
    int o[2], n = 0;
    for (int k = 0; k < 4; ++k)
      if (theta[k] != 0) o[n++] = k;
    const bool adjacentZeros = (o[1] - o[0]) == 1 || (o[0] == 0 && o[1] == 3);
    bool qualifies = f.Good(o[0]) && f.Good(o[1]) && f.OneSign(o, 2);
    if (adjacentZeros) qualifies = qualifies && f.Tilted(o[0]) && f.Tilted(o[1]);
    if (qualifies) {
      c.rule = MCD_RULE_TWO_ZERO;
      if (!PairRule(f, o[0], o[1], true, &c)) Box(&c);
      return c;
    }
  }

  /* 3. the pattern of perpendicular corners */
  bool perp[4];
  int np = 0;
  for (int k = 0; k < 4; ++k) np += (perp[k] = f.Perp(k));
  if (perp[0] && perp[1] && perp[2]) {
    c.rule = MCD_RULE_CORNERS_3;
    ThreeCorners(f, 50, &c);
  } else if (np == 3) {
    c.rule = MCD_RULE_THREE;
    ThreeCorners(f, 45, &c);
  } else if (np == 2 && (perp[0] == perp[2])) {
    /* opposite corners: 0 and 2, or 1 and 3 */
    c.rule = MCD_RULE_OPPOSITE;
    static const int kPairs[6][2] = {{0, 1}, {2, 3}, {1, 2}, {0, 3}, {1, 3}, {0, 2}};
    for (const auto& p : kPairs)
      if (f.Agree(p[0], p[1]) && f.OneSign(p, 2) && (error[p[0]] < 16 || error[p[1]] < 16)) {
        DecideSet(f, p, 2, &c);
        return c;
      }
    NoCorner(f, &c);
  } else if (np == 2) {
    c.rule = MCD_RULE_ADJACENT;
    int cc = 0;
    for (int k = 0; k < 4; ++k)
      if (perp[k] && perp[(k + 1) & 3]) cc = k;
    AdjacentCorners(f, cc, &c);
  } else if (np == 1) {
    c.rule = MCD_RULE_ONE;
    int cc = 0;
    for (int k = 0; k < 4; ++k)
      if (perp[k]) cc = k;
    const int d = (cc + 1) & 3;
    if (error[cc] < 16 || error[d] < 16)
      PairRule(f, cc, d, false, &c);
    else
      NoCorner(f, &c);
  } else {
    NoCorner(f, &c);
  }
  return c;
}

/* ---- the final lines ---- */

namespace {

/* Average gray of one line of the gap, or -1 when its stretch is empty. */
int LineAverage(const MCDEdgeWork* w, bool column, int at, int from, int to) {
  const int size = column ? w->gray_height : w->gray_width;
  const int across = column ? w->gray_width : w->gray_height;
  if (at < 0) at = 0;
  if (at > across - 1) at = across - 1;
  if (from < 0) from = 0;
  if (to > size - 1) to = size - 1;
  if (to < from) return -1;
  int64_t sum = 0;
  for (int p = from; p <= to; ++p)
    sum += column ? w->gray_image[static_cast<int64_t>(p) * w->gray_width + at]
                  : w->gray_image[static_cast<int64_t>(at) * w->gray_width + p];
  return static_cast<int>(sum / (to - from + 1));
}

/* Whether the gap between two end points is backing. (ax, ay) is the end the
 * quarters count from; a side of x (column lines) or of y (row lines). */
bool GapIsBackground(const MCDEdgeWork* w, bool columns, int ax, int ay, int bx, int by) {
  int avg[3];
  for (int q = 1; q <= 3; ++q) {
    int at, from, to;
    if (columns) {
      at = ax + (bx - ax) * q / 4;
      from = std::min(ay, by) + 40;
      to = std::max(ay, by) - 40;
    } else {
      at = ay + (by - ay) * q / 4;
      from = std::min(ax, bx) + 40;
      to = std::max(ax, bx) - 40;
    }
    avg[q - 1] = LineAverage(w, columns, at, from, to);
    if (avg[q - 1] < 0) return false; /* an empty stretch says nothing */
  }
  if (w->background_in == 0) return avg[0] < 30 && avg[1] < 30 && avg[2] < 30;
  return w->background_in < 200 && avg[1] <= w->background_in + 19 && avg[0] <= w->background_in + 19;
}

void BorderStripTests(MCDEdgeWork* w, const double fitted[4]) {
  int* px = w->pt_x;
  int* py = w->pt_y;
  int* qx = w->pt2_x;
  int* qy = w->pt2_y;
  const int t3x = static_cast<int>(3 * w->resolution_X / 25.4), t3y = static_cast<int>(3 * w->resolution_Y / 25.4);
  const double t08x = static_cast<int>(0.8 * w->resolution_X / 25.4);
  const double t08y = static_cast<int>(0.8 * w->resolution_Y / 25.4);
  const int W = w->gray_width, H = w->gray_height;
  const int right = MCDMaxMinOfThree(px[1], qx[1], px[2], 0, 1);
  const int left = MCDMaxMinOfThree(px[3], qx[3], px[0], 0, 0);
  const int bottom = MCDMaxMinOfThree(py[2], qy[2], py[3], 0, 1);
  const int top = MCDMaxMinOfThree(py[0], qy[0], py[1], 0, 0);

  /* right side: ends pt2[0] (top) and pt[2] (bottom) */
  if (std::fabs(right - fitted[1] * w->ScaleRatio_X) > t08x) {
    const bool ends[2] = {qy[0] <= t3y, py[2] >= H - 1 - t3y};
    for (bool near : ends)
      if (near && GapIsBackground(w, true, qx[0], qy[0], px[2], py[2])) {
        const int x = std::min(qx[0], px[2]);
        qx[0] = px[2] = px[1] = qx[1] = x;
        w->intercept[1] = x;
      }
  }
  /* left side: ends pt[0] (top) and pt2[2] (bottom) */
  if (std::fabs(left - fitted[3] * w->ScaleRatio_X) > t08x) {
    const bool ends[2] = {py[0] <= t3y, qy[2] >= H - 1 - t3y};
    for (bool near : ends)
      if (near && GapIsBackground(w, true, px[0], py[0], qx[2], qy[2])) {
        const int x = std::max(px[0], qx[2]);
        px[0] = qx[2] = px[3] = qx[3] = x;
        w->intercept[3] = x;
      }
  }
  /* bottom side: ends pt[3] (left) and pt2[1] (right) */
  if (std::fabs(bottom - fitted[2] * w->ScaleRatio_Y) > t08y) {
    const bool ends[2] = {px[3] <= t3x, qx[1] >= W - 1 - t3x};
    for (bool near : ends)
      if (near && GapIsBackground(w, false, px[3], py[3], qx[1], qy[1])) {
        const int y = std::min(py[3], qy[1]);
        py[3] = qy[1] = py[2] = qy[2] = y;
        w->intercept[2] = y;
      }
  }
  /* top side: ends pt2[3] (left) and pt[1] (right) */
  if (std::fabs(top - fitted[0] * w->ScaleRatio_Y) > t08y) {
    const bool ends[2] = {qx[3] <= t3x, px[1] >= W - 1 - t3x};
    for (bool near : ends)
      if (near && GapIsBackground(w, false, qx[3], qy[3], px[1], py[1])) {
        const int y = std::max(qy[3], py[1]);
        qy[3] = py[1] = py[0] = qy[0] = y;
        w->intercept[0] = y;
      }
  }
}

/* y - m·x of an extreme point */
inline double Offset(double m, int x, int y) { return y - m * x; }

void PlaceSides(MCDEdgeWork* w) {
  const double A = w->choice.A;
  int* px = w->pt_x;
  int* py = w->pt_y;
  int* qx = w->pt2_x;
  int* qy = w->pt2_y;
  if (std::fabs(A) > 0.002 && std::fabs(A) < 0.026) {
    struct P {
      int x, y;
    };
    const P s0[4] = {{px[3], py[3]}, {qx[3], qy[3]}, {qx[0], qy[0]}, {px[0], py[0]}};
    const P s1[4] = {{px[0], py[0]}, {qx[0], qy[0]}, {qx[1], qy[1]}, {px[1], py[1]}};
    const P s2[3] = {{px[2], py[2]}, {qx[2], qy[2]}, {qx[1], qy[1]}};
    const P s3[5] = {{px[1], py[1]}, {qx[1], qy[1]}, {px[3], py[3]}, {qx[3], qy[3]}, {qx[2], qy[2]}};
    double v = Offset(w->slope[0], s0[0].x, s0[0].y);
    for (const P& p : s0) v = std::min(v, Offset(w->slope[0], p.x, p.y));
    w->intercept[0] = v;
    v = Offset(w->slope[1], s1[0].x, s1[0].y);
    for (const P& p : s1) v = std::min(v, Offset(w->slope[1], p.x, p.y));
    w->intercept[1] = v;
    v = Offset(w->slope[2], s2[0].x, s2[0].y);
    for (const P& p : s2) v = std::max(v, Offset(w->slope[2], p.x, p.y));
    w->intercept[2] = v;
    v = Offset(w->slope[3], s3[0].x, s3[0].y);
    for (const P& p : s3) v = std::max(v, Offset(w->slope[3], p.x, p.y));
    w->intercept[3] = v;
    return;
  }
  const int T2 = static_cast<int>(2 * w->resolution_Y / 25.4);
  const double ca = std::cos(A), sa = std::sin(-A);
  struct Row {
    int rx, ry;        /* reference */
    int cx[3], cy[3];  /* candidates */
    int sx;            /* reference x of a steep side */
    int kx[3], ky[3];  /* candidates of a steep side */
  };
  const Row rows[4] = {
      {px[2], py[2], {px[0], qx[0], qx[3]}, {py[0], qy[0], qy[3]}, px[2], {px[0], px[3], qx[3]}, {py[0], py[3], qy[3]}},
      {px[3], py[3], {px[1], qx[1], qx[0]}, {py[1], qy[1], qy[0]}, px[3], {px[1], qx[1], qx[0]}, {py[1], qy[1], qy[0]}},
      {px[0], py[0], {px[2], qx[2], qx[1]}, {py[2], qy[2], qy[1]}, px[0], {px[2], px[1], qx[1]}, {py[2], py[1], qy[1]}},
      {px[1], py[1], {px[3], qx[3], qx[2]}, {py[3], qy[3], qy[2]}, px[1], {px[3], qx[3], qx[2]}, {py[3], qy[3], qy[2]}}};
  for (int k = 0; k < 4; ++k) {
    const Row& r = rows[k];
    const double m = w->slope[k];
    const bool steep = std::fabs(m) >= 130;
    int d[3];
    for (int i = 0; i < 3; ++i)
      d[i] = steep ? std::abs(r.kx[i] - r.sx)
                   : static_cast<int>(std::fabs(Offset(m, r.cx[i], r.cy[i]) - Offset(m, r.rx, r.ry)));
    const int chosen = MCDChooseEdgeCoordinate(d[0], d[1], d[2], T2);
    int ci = 0;
    while (ci < 2 && d[ci] != chosen) ++ci;
    if (!steep) {
      w->intercept[k] = Offset(m, r.cx[ci], r.cy[ci]);
      continue;
    }
    double x = r.kx[ci], y = r.ky[ci];
    for (int i = 0; i < 3; ++i) {
      if (i == ci) continue;
      const int diff = std::abs(d[i] - d[ci]);
      if (diff >= 6 && diff <= 9) {
        x = (r.kx[ci] + r.kx[i]) * 0.5;
        y = (r.ky[ci] + r.ky[i]) * 0.5;
        break;
      }
    }
    w->intercept[k] = x * ca + y * sa;
  }
}

}  // namespace

void MCDEdgeFinalLines(MCDEdgeWork* w) {
  double err[4] = {w->error[0], w->error[1], w->error[2], w->error[3]};
  w->choice = MCDChooseSkewAngle(w->theta, w->multi, err);
  for (int k = 0; k < 4; ++k) w->error[k] = err[k];
  const MCDAngleChoice& c = w->choice;
  const double fitted[4] = {w->intercept[0], w->intercept[1], w->intercept[2], w->intercept[3]};
  const int s = w->serial_num;

  if (c.kind == MCD_ANGLE_RECT) {
    /* 5. an exact rectangle at A, oriented by the first trusted side */
    double t = std::tan(c.A);
    int k = 0;
    while (k < 3 && c.flags[k] == 0) ++k;
    const double sk = w->slope[k];
    bool kAlong;
    if (std::fabs(sk) - std::fabs(t) < 0.04) {
      if ((t > 0) != (sk > 0) || t == 0 || sk == 0) t = -t;
      kAlong = true;
    } else {
      if ((t > 0 && sk > 0) || (t < 0 && sk < 0)) t = -t;
      kAlong = false;
    }
    const double across = t == 0 ? 1000 : -1 / t;
    for (int j = 0; j < 4; ++j) {
      const bool sameAsK = (j & 1) == (k & 1);
      w->slope[j] = (sameAsK == kAlong) ? t : across;
    }
    w->theta_final[s] = c.A;
    PlaceSides(w);
    w->cornerMode = 1;
  } else {
    if (c.kind == MCD_ANGLE_BOX) {
      /* 6. the axis-parallel box of the extreme points */
      w->theta_final[s] = 0;
      w->slope[0] = w->slope[2] = 0;
      w->slope[1] = w->slope[3] = 1000;
      w->intercept[0] = MCDMaxMinOfThree(w->pt_y[0], w->pt2_y[0], w->pt_y[1], 0, 0);
      w->intercept[1] = MCDMaxMinOfThree(w->pt_x[1], w->pt2_x[1], w->pt_x[2], 0, 1);
      w->intercept[2] = MCDMaxMinOfThree(w->pt_y[2], w->pt2_y[2], w->pt_y[3], 0, 1);
      w->intercept[3] = MCDMaxMinOfThree(w->pt_x[3], w->pt2_x[3], w->pt_x[0], 0, 0);
    }
    /* 7. border strips the marking joined to the document */
    BorderStripTests(w, fitted);
    w->cornerMode = 0;
  }
}
