/*
 * mcdrefine.cpp - edge sampling and skew refinement of one document
 *
 *   MCDEdgeSearchWindow   the window around the document on the gray page,
 *                         border strips included or cut off
 *   MCDEdgeScanLines      where the scan lines of one direction lie
 *   MCDEdgeSamples        up to two edge samples per scan line
 *   MCDEdgeAngleDecision  what the search does with one candidate
 *   MCDEdgeRefineAngle    every angle within 0.03 rad of the measured one,
 *                         keeping the one under which most samples line up
 *                         on the four sides
 *
 * The side positions of a candidate come from one count array of its
 * rotated coordinates per axis, which gives the same positions as counting the samples
 * at every position in turn. The candidates are evaluated in parallel, each
 * on its own record (a few hundred samples per candidate are too little
 * work for a parallel region of their own), and decided in order; the
 * border sums are parallel loops whose per-thread integer sums are added
 * atomically: the result does not depend on the number of threads. Every pixel
 * read is kept inside the page, also where the window reaches its border,
 * and no line scan runs when its start lies past its end.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <omp.h>

#include "multicrop/mcdedge.h"
#include "multicrop/mcdedgeinternal.h"

namespace {

constexpr int kMaxSamples = 450;

struct Page {
  const unsigned char* g;
  int W, H;
  int At(int x, int y) const {
    x = std::clamp(x, 0, W - 1);
    y = std::clamp(y, 0, H - 1);
    return g[static_cast<int64_t>(y) * W + x];
  }
};

double Ml(const MCDEdgeWork* w) { return w->ScaleRatio_X * w->left_margin; }
double Mt(const MCDEdgeWork* w) { return w->ScaleRatio_Y * w->top_margin; }
double Mr(const MCDEdgeWork* w) { return w->ScaleRatio_X * w->right_margin; }
double Mb(const MCDEdgeWork* w) { return w->ScaleRatio_Y * w->bottom_margin; }

/* integer mean of a row (columns a..b) or a column (rows a..b); -1 when empty */
int RowMean(const Page& p, int y, int a, int b) {
  if (y < 0 || y >= p.H) return -1;
  a = std::max(a, 0), b = std::min(b, p.W - 1);
  if (b < a) return -1;
  int64_t s = 0;
  for (int x = a; x <= b; ++x) s += p.g[static_cast<int64_t>(y) * p.W + x];
  return static_cast<int>(s / (b - a + 1));
}
int ColMean(const Page& p, int x, int a, int b) {
  if (x < 0 || x >= p.W) return -1;
  a = std::max(a, 0), b = std::min(b, p.H - 1);
  if (b < a) return -1;
  int64_t s = 0;
  for (int y = a; y <= b; ++y) s += p.g[static_cast<int64_t>(y) * p.W + x];
  return static_cast<int>(s / (b - a + 1));
}

/* Sum of three whole border lines (rows when `rows`, else columns), over
 * the line's pixels; per-thread sums added atomically. */
int64_t StripSum(const Page& p, bool rows, int l0, int l1, int l2, bool parallel) {
  const int len = rows ? p.W : p.H;
  int64_t total = 0;
#pragma omp parallel if (parallel)
  {
    int64_t part = 0;
#pragma omp for schedule(static)
    for (int i = 0; i < len; ++i)
      part += rows ? p.At(i, l0) + p.At(i, l1) + p.At(i, l2) : p.At(l0, i) + p.At(l1, i) + p.At(l2, i);
#pragma omp atomic
    total += part;
  }
  return total;
}

}  // namespace

/* ---- step 1: the search window ---- */

void MCDEdgeSearchWindow(MCDEdgeWork* w) {
  const Page p{w->gray_image, w->gray_width, w->gray_height};
  const int W = p.W, H = p.H;
  const bool light = w->BackgroundColor != 0;
  const double rx = w->ScaleRatio_X, ry = w->ScaleRatio_Y;
  const double ml = Ml(w), mt = Mt(w), mr = Mr(w), mb = Mb(w);
  const int c0 = w->c0;
  const int Sx = static_cast<int>(rx * (w->x0 - c0) - ml), Ex = static_cast<int>(rx * (w->x1 + c0) + mr);
  const int Sy = static_cast<int>(ry * (w->y0 - c0) - mt), Ey = static_cast<int>(ry * (w->y1 + c0) + mb);
  const long lw = static_cast<long>(w->label_width), lh = static_cast<long>(w->label_height);
  const int s = w->serial_num;
  const bool wide = std::abs(std::abs(w->str_x[s] - w->end_x[s]) - W) > (W >> 2);
  const bool tall = std::abs(std::abs(w->str_y[s] - w->end_y[s]) - H) > (H >> 2);
  for (bool& d : w->darkLineSide) d = false;
  /* strips: the integer mean of the three outermost lines above 128; the
   * light path's high-resolution sums are the parallel border-sum bodies */
  const bool par = light && w->resolution_X > 100;
  auto brightTop = [&] { return StripSum(p, true, 0, 1, 2, par) / (3 * static_cast<int64_t>(W)) > 128; };
  auto brightBottom = [&] { return StripSum(p, true, H - 1, H - 2, H - 3, par) / (3 * static_cast<int64_t>(W)) > 128; };
  auto brightLeft = [&] { return StripSum(p, false, 0, 1, 2, par) / (3 * static_cast<int64_t>(H)) > 128; };
  auto brightRight = [&] { return StripSum(p, false, W - 1, W - 2, W - 3, par) / (3 * static_cast<int64_t>(H)) > 128; };

  if (w->resolution_X > 100) {
    w->SrcStrX = (Sx < 3 || w->x0 < 2) ? 2 : Sx;
    w->SrcEndX = (w->x1 > lw - 3) ? W - 2 : std::min(Ex, W - 2);
    w->SrcStrY = (Sy < 3 || w->y0 < 2) ? 2 : Sy;
    w->SrcEndY = (w->y1 > lh - 3) ? H - 2 : std::min(Ey, H - 2);
    /* a bright strip along the border: a dark line inside the margin, or the margin */
    if (Sy < 3 && wide && brightTop()) {
      w->SrcStrY = static_cast<int>(mt);
      if (light && mt > 3)
        for (int y = 3; y < mt && y < H; ++y)
          if (RowMean(p, y, 0, W - 1) <= 127) {
            w->SrcStrY = y, w->darkLineSide[1] = true;
            break;
          }
    }
    if (Ey >= H - 2 && wide && brightBottom()) {
      w->SrcEndY = H - 1 - static_cast<int>(mb);
      if (light && mb > 3)
        for (int y = H - 4; y > H - 1 - mb && y >= 0; --y)
          if (RowMean(p, y, 0, W - 1) <= 127) {
            w->SrcEndY = y, w->darkLineSide[3] = true;
            break;
          }
    }
    if (Sx < 3 && tall && brightLeft()) {
      w->SrcStrX = static_cast<int>(ml);
      if (light && ml > 3)
        for (int x = 3; x < ml && x < W; ++x)
          if (ColMean(p, x, 0, H - 1) <= 127) {
            w->SrcStrX = x, w->darkLineSide[0] = true;
            break;
          }
    }
    if (Ex >= W - 2 && tall && brightRight()) {
      w->SrcEndX = W - 1 - static_cast<int>(mr);
      if (light && mr > 3)
        for (int x = W - 4; x > W - 1 - mr && x >= 0; --x)
          if (ColMean(p, x, 0, H - 1) <= 127) {
            w->SrcEndX = x, w->darkLineSide[2] = true;
            break;
          }
    }
    if (!w->darkLineSide[0]) w->SrcStrX += 4;
    if (!w->darkLineSide[1]) w->SrcStrY += 4;
    if (!w->darkLineSide[2]) w->SrcEndX -= 4;
    if (!w->darkLineSide[3]) w->SrcEndY -= 4;
  } else {
    w->SrcStrX = (Sx < 2 || w->x0 < 2) ? 0 : Sx;
    w->SrcEndX = (Ex >= W - 2 || w->x1 > lw - 3) ? W - 1 : Ex;
    w->SrcStrY = (Sy < 2 || w->y0 < 2) ? 0 : Sy;
    w->SrcEndY = (Ey >= H - 1 || w->y1 > lh - 3) ? H - 1 : Ey;
    if (w->SrcStrY == 0 && wide && brightTop()) w->SrcStrY = static_cast<int>(mt);
    if (w->SrcEndY == H - 1 && wide && brightBottom()) w->SrcEndY = H - 1 - static_cast<int>(mb);
    if (w->SrcStrX == 0 && tall && brightLeft()) w->SrcStrX = static_cast<int>(ml);
    if (w->SrcEndX == W - 1 && tall && brightRight()) w->SrcEndX = W - 1 - static_cast<int>(mr);
  }
  /* a window beyond the page is cut to it */
  w->SrcStrX = std::clamp(w->SrcStrX, 0, W - 1), w->SrcEndX = std::clamp(w->SrcEndX, 0, W - 1);
  w->SrcStrY = std::clamp(w->SrcStrY, 0, H - 1), w->SrcEndY = std::clamp(w->SrcEndY, 0, H - 1);
}

/* ---- step 2: scan lines ---- */

int MCDEdgeScanLines(int start, int end, int* lines, int cap) {
  const int gap = (end - start + 1) / 100 + 1;
  const int h = std::max(gap >> 1, 1);
  const int M = std::abs(end - std::abs(end - 15 * gap));
  int count = 0;
  int p = start;
  for (int k = -1; p <= end && count < cap; ++k) {
    int line;
    if (h != 1 && k >= 0 && k <= 9)
      line = p - h;
    else if (h != 1 && k >= 10 && k <= 69 && p + h < end)
      line = p + h;
    else
      line = (h != 1 && p > M) ? p - h : p;
    lines[count++] = line;
    p = line + gap;
  }
  return count;
}

/* ---- step 3: edge samples ---- */

namespace {

struct Scan {
  const MCDEdgeWork* w;
  Page p;
  bool light, high;
  int Dg, Dgu;
  bool Off(int v) const { return light ? (v < Dg || v > Dgu) : v > Dg; }
  bool LowHit(int v) const { return light ? (v > Dg && v < Dgu) : v > Dg; }
};

/* One edge along a line: the line's own coordinate fixed, t running from
 * `from` toward `to`. horizontal: the line is a row. inward = +1 or -1.
 * neighbour: the neighbouring line's offset (+1 / -1), or 0 for the top
 * edge's two pixels to the right. Returns false when nothing was found. */
bool FindEdge(const Scan& s, bool row, int line, int from, int to, int inward, int nb, int shortLimit, int* at) {
  const int size = row ? s.p.W : s.p.H;
  auto px = [&](int t) { return row ? s.p.At(t, line) : s.p.At(line, t); };
  auto nbPx = [&](int t) {
    if (nb == 0) return 0; /* unused */
    return row ? s.p.At(t, line + nb) : s.p.At(line + nb, t);
  };
  if ((to - from) * inward < 0) return false; /* a window turned inside out */
  if (!s.high) {
    for (int t = from;; t += inward) {
      if (t >= 0 && t < size && s.LowHit(px(t))) {
        *at = t;
        return true;
      }
      if (t == to) return false;
    }
  }
  const int border = inward > 0 ? size - 1 : 0;
  /* the scan starts 4 pixels outside the window: kept on the page */
  int t = from;
  if (inward > 0 && t < 0) t = 0;
  if (inward < 0 && t > size - 1) t = size - 1;
  for (;; t += inward) {
    if ((to - t) * inward < 0) return false;
    const int room = (border - t) * inward; /* pixels left beyond t */
    if (room < 2) return false;
    const int p0 = px(t), p1 = px(t + inward), p2 = px(t + 2 * inward);
    bool hit;
    if (room >= 4) {
      const int p3 = px(t + 3 * inward), p4 = px(t + 4 * inward);
      int q1, q2;
      if (nb != 0) {
        q1 = nbPx(t + inward), q2 = nbPx(t + 2 * inward);
      } else {
        /* top edge: the two pixels to the right of p1 */
        q1 = s.p.At(line + 1, t + inward), q2 = s.p.At(line + 2, t + inward);
      }
      hit = s.Off(p1) && s.Off(p2) && s.Off(p3) && s.Off(p4) && ((s.Off(q1) && s.Off(q2)) || std::abs(p0 - p1) > s.Dg);
    } else {
      hit = (s.Off(p1) && s.Off(p2)) || std::abs(p0 - p1) > shortLimit;
    }
    if (hit) {
      *at = t + inward;
      return true;
    }
    if (t == to) return false;
  }
}

}  // namespace

void MCDEdgeSamples(MCDEdgeWork* w) {
  Scan s{w, {w->gray_image, w->gray_width, w->gray_height}, w->BackgroundColor != 0, w->resolution_X > 100,
         w->Diff_gradient, w->Diff_gradient_upper};
  const int W = s.p.W, H = s.p.H;
  const double ml = Ml(w), mt = Mt(w), mr = Mr(w), mb = Mb(w);
  const int off = s.high ? 4 : 0;
  const int limLB = s.light ? 40 : s.Dg; /* short-test limits */
  const int limRT = s.Dg;
  int lines[128];
  w->n = 0;
  auto add = [&](int x, int y) {
    if (w->n < kMaxSamples) w->sx[w->n] = x, w->sy[w->n] = y, ++w->n;
  };
  const int nr = MCDEdgeScanLines(w->SrcStrY, w->SrcEndY, lines, 128);
  for (int i = 0; i < nr; ++i) {
    const int y = lines[i];
    if (y < 0 || y >= H) continue;
    int x;
    if (FindEdge(s, true, y, w->SrcStrX - off, w->SrcEndX, 1, 1, limLB, &x)) {
      if (x < ml && (s.light ? (s.p.At(0, y) > s.Dg && s.p.At(0, y) < s.Dgu) : s.p.At(0, y) > s.Dg)) x = 0;
      add(x, y);
    }
    if (FindEdge(s, true, y, w->SrcEndX + off, w->SrcStrX, -1, -1, limRT, &x)) {
      if (x > W - mr && (s.light ? s.Off(s.p.At(W - 1, y)) : s.p.At(W - 1, y) > s.Dg)) x = W - 1;
      add(x, y);
    }
  }
  const int nc = MCDEdgeScanLines(w->SrcStrX, w->SrcEndX, lines, 128);
  for (int i = 0; i < nc; ++i) {
    const int x = lines[i];
    if (x < 0 || x >= W) continue;
    int y;
    if (FindEdge(s, false, x, w->SrcStrY - off, w->SrcEndY, 1, 0, limRT, &y)) {
      if (y < mt && (s.light ? s.Off(s.p.At(x, 0)) : s.p.At(x, 0) > s.Dg)) y = 0;
      add(x, y);
    }
    if (FindEdge(s, false, x, w->SrcEndY + off, w->SrcStrY, -1, -1, limLB, &y)) {
      if (y > H - mb && (s.light ? s.Off(s.p.At(x, H - 1)) : s.p.At(x, H - 1) > s.Dg)) y = H - 1;
      add(x, y);
    }
  }
}

/* ---- steps 4 and 5: the angle search ---- */

int MCDEdgeAngleDecision(MCDAngleSearch* s, int count, double delta, int IsIDCard) {
  if (s == nullptr) return MCD_STEP_NONE;
  if (count >= s->best && !s->lock) {
    s->most = std::max(s->most, count);
    s->best = count;
    return MCD_STEP_ACCEPT;
  }
  if (count < s->most - 1 || delta >= 0.001 || IsIDCard != 0)
    return std::abs(count - s->best) <= 49 ? MCD_STEP_WIDEN : MCD_STEP_NONE;
  s->most = std::max(s->most, count);
  s->best = count;
  s->lock = true;
  return MCD_STEP_LOCK;
}

namespace {

/* What one candidate angle gives: its rotated extremes, the side
 * positions with their counts, the extreme samples and the band count. */
struct Candidate {
  double c = 0;
  int minX = 999999, maxX = -999999, minY = 999999, maxY = -999999;
  int pos[4] = {};   /* left, right, top, bottom */
  int cnt[4] = {};   /* samples at each position */
  int ext[4] = {};   /* extreme values */
  int extI[4] = {-1, -1, -1, -1};
  int count = 0;
};

/* The samples turned by c, truncated; entries from n on hold 0. */
void Rotate(const MCDEdgeWork* w, double c, int* X, int* Y, Candidate* k) {
  const int n = w->n;
  const double cs = std::cos(c), sn = std::sin(c);
  k->minX = 999999, k->maxX = -999999, k->minY = 999999, k->maxY = -999999;
  for (int i = 0; i < kMaxSamples; ++i) X[i] = 0, Y[i] = 0;
  for (int i = 0; i < n; ++i) {
    X[i] = static_cast<int>(cs * w->sx[i] - sn * w->sy[i]);
    Y[i] = static_cast<int>(cs * w->sy[i] + sn * w->sx[i]);
    k->minX = std::min(k->minX, X[i]), k->maxX = std::max(k->maxX, X[i]);
    k->minY = std::min(k->minY, Y[i]), k->maxY = std::max(k->maxY, Y[i]);
  }
}

/* One side: the first position with the largest count (counts of 1 never
 * taken), walking from the outermost rotated coordinate toward the centre
 * (excluded) and stopping once a count above 25 is taken; and the side's
 * extreme sample when the walk has anything to scan. h counts the samples
 * per rotated coordinate from mn on. */
void Side(const int* v, const int* h, int n, int mn, int mx, int side, Candidate* k) {
  const bool low = side == 0 || side == 2;
  const int centre = (mn + mx) / 2;
  const int from = low ? mn : mx, step = low ? 1 : -1;
  int best = 0;
  for (int i = from; (centre - i) * step > 0; i += step) {
    const int c = h[i - mn];
    if (c != 1 && c > best) {
      best = c, k->pos[side] = i;
      if (c > 25) break;
    }
  }
  k->cnt[side] = best;
  k->extI[side] = -1;
  if ((centre - from) * step > 0)
    for (int i = 0; i < n; ++i)
      if (v[i] == from) {
        k->extI[side] = i, k->ext[side] = from;
        break;
      }
}

/* Side positions (starting from the crop range), extremes and band count
 * of candidate c; X and Y receive the rotated samples. hx and hy are
 * all-zero count arrays of at least `span` entries, left all-zero. */
void Evaluate(const MCDEdgeWork* w, double c, Candidate* k, int* X, int* Y, int* hx, int* hy, int64_t span) {
  const int n = w->n;
  k->c = c;
  Rotate(w, c, X, Y, k);
  const int s = w->serial_num;
  k->pos[0] = w->str_x[s], k->pos[1] = w->end_x[s], k->pos[2] = w->str_y[s], k->pos[3] = w->end_y[s];
  for (int j = 0; j < 4; ++j) k->extI[j] = -1, k->cnt[j] = 0;
  if (n > 0 && static_cast<int64_t>(k->maxX) - k->minX < span && static_cast<int64_t>(k->maxY) - k->minY < span) {
    for (int i = 0; i < n; ++i) ++hx[X[i] - k->minX], ++hy[Y[i] - k->minY];
    Side(X, hx, n, k->minX, k->maxX, 0, k);
    Side(X, hx, n, k->minX, k->maxX, 1, k);
    Side(Y, hy, n, k->minY, k->maxY, 2, k);
    Side(Y, hy, n, k->minY, k->maxY, 3, k);
    for (int i = 0; i < n; ++i) hx[X[i] - k->minX] = 0, hy[Y[i] - k->minY] = 0;
  }
  /* band count: samples within 2 pixels of each side */
  const int L = k->pos[0], R = k->pos[1], T = k->pos[2], B = k->pos[3];
  int band = 0;
  for (int i = 0; i < n; ++i)
    band += (X[i] > L - 3 && X[i] < L + 3) + (X[i] > R - 3 && X[i] < R + 3) + (Y[i] > T - 3 && Y[i] < T + 3) +
            (Y[i] > B - 3 && Y[i] < B + 3);
  k->count = band;
}

/* Widening of the kept extremes by a candidate's. */
void Widen(MCDEdgeWork* w, const Candidate& k) {
  for (int j = 0; j < 4; ++j) {
    if (w->extVal[j] == 0 || k.extI[j] < 0) continue;
    const bool outward = (j == 0 || j == 2) ? k.ext[j] < w->extVal[j] : k.ext[j] > w->extVal[j];
    if (outward) w->extVal[j] = k.ext[j], w->extIdx[j] = k.extI[j];
  }
}

void TakeExtremes(MCDEdgeWork* w, const Candidate& k) {
  for (int j = 0; j < 4; ++j) w->extVal[j] = k.ext[j], w->extIdx[j] = k.extI[j];
}

}  // namespace

void MCDEdgeRefineAngle(MCDEdgeWork* w) {
  const int s = w->serial_num;
  const bool light = w->BackgroundColor != 0;
  const int W = w->gray_width, H = w->gray_height;
  const double theta = -w->theta_final[s];
  double str = theta - 0.03, end = theta + 0.03;
  EDGE_LOG("\n  [%s:%d]  \n  theta_final[serial_num]=%f\n  RotateAngleStr=%f\n RotateAngleEnd=%f\n \n", kEdgeFile,
           __LINE__, w->theta_final[s], str, end);
  EDGE_LOG("\n  [%s:%d]  \n  AngleMaybeWrong=%d\n  IsIDCard=%d\n \n", kEdgeFile, __LINE__, w->choice.AngleMaybeWrong,
           w->IsIDCard);
  EDGE_LOG("\n  [%s:%d]  \n fabs(RotateAngleStr)=%f\n  fabs(RotateAngleEnd)=%f\n \n", kEdgeFile, __LINE__,
           std::fabs(str), std::fabs(end));
  EDGE_LOG("\n  [%s:%d]  \n abs(RotateAngleStr)=%f\n  abs(RotateAngleEnd)=%f\n \n", kEdgeFile, __LINE__,
           std::fabs(str), std::fabs(end));
  /* an identity card is also tried unrotated */
  if (w->IsIDCard == 1 && ((str >= 0 && end >= 0) || (str < 0 && end < 0))) {
    if (std::fabs(end) <= std::fabs(str))
      end = 0;
    else
      str = 0;
  }
  w->RotateAngleStr = str, w->RotateAngleEnd = end;
  const int qx = std::abs(w->SrcStrX - w->SrcEndX) >> 2, qy = std::abs(w->SrcStrY - w->SrcEndY) >> 2;
  int nB = 0, nR = 0, nRw = 0, nBw = 0, nLw = 0, nTw = 0;
  for (int i = 0; i < w->n; ++i) {
    const int x = w->sx[i], y = w->sy[i];
    nB += (y >= H - 3 && y <= H - 1);
    nR += (x >= W - 3 && x <= W - 1);
    nRw += (x >= w->SrcEndX - qx && x < w->SrcEndX);
    nBw += (y >= w->SrcEndY - qy && y < w->SrcEndY);
    nLw += (x >= 0 && x <= w->SrcStrX + qx);
    nTw += (y >= 0 && y <= w->SrcStrY + qy);
  }
  MCDAngleSearch st;
  double rho = theta;
  int pos[4] = {w->str_x[s], w->end_x[s], w->str_y[s], w->end_y[s]};
  for (int j = 0; j < 4; ++j) w->extIdx[j] = -1, w->extVal[j] = 0;

  /* the candidates, c advancing by 0.001 accumulated in double */
  int count = 0;
  /* an angle beyond any turn (or not a number) would never let c advance */
  if (std::fabs(theta) <= 8)
    for (double c = str; c <= end; c += 0.001) ++count;
  std::vector<Candidate> cand(static_cast<size_t>(count));
  {
    double c = str;
    for (int i = 0; i < count; ++i, c += 0.001) cand[static_cast<size_t>(i)].c = c;
  }
  /* each candidate alone, in parallel, with count arrays of its thread:
   * samples on the page lie less than W + H apart in any direction */
  const int64_t span = static_cast<int64_t>(W) + H + 2;
  const int threads = std::max(1, omp_get_max_threads());
  std::vector<int> counts(static_cast<size_t>(threads) * 2 * static_cast<size_t>(span), 0);
#pragma omp parallel for schedule(static) num_threads(threads) if (count > 1 && w->n > 0)
  for (int i = 0; i < count; ++i) {
    int X[kMaxSamples], Y[kMaxSamples];
    int* hx = counts.data() + static_cast<size_t>(omp_get_thread_num()) * 2 * static_cast<size_t>(span);
    Evaluate(w, cand[static_cast<size_t>(i)].c, &cand[static_cast<size_t>(i)], X, Y, hx, hx + span, span);
  }
  /* the decisions, in order */

  /* the accepted candidate's side positions, with the reference values of
   * the path: the crop range (light) or the candidate's extremes (dark) */
  int copied = -1; /* the dark path keeps the turned samples of this one */
  auto take = [&](const Candidate& k) {
    const double d = std::fabs(k.c - theta);
    rho = k.c;
    TakeExtremes(w, k);
    const int Rl = light ? w->str_x[s] : k.minX, Rr = light ? w->end_x[s] : k.maxX;
    const int Rt = light ? w->str_y[s] : k.minY, Rb = light ? w->end_y[s] : k.maxY;
    int L = k.pos[0];
    if (nLw > 10 && std::abs(L - Rl) > qx && d < 0.1 && L > Rl) L = Rl;
    int T = k.pos[2];
    if (nTw > 10 && std::abs(T - Rt) > qy && d < 0.1 && T > Rt) T = Rt;
    auto far = [&](int v, int ref, int nEdge, int nWin, int q, int span) {
      if (nEdge >= 26 && std::abs(v - ref) > span) return (d < 0.1 && v < ref) ? ref : v;
      if (nWin > 10 && std::abs(v - ref) > q && d < 0.1 && v < ref) return ref;
      return v;
    };
    const int R = far(k.pos[1], Rr, nR, nRw, qx, (k.maxX - k.minX) / 20);
    const int B = far(k.pos[3], Rb, nB, nBw, qy, (k.maxY - k.minY) / 20);
    pos[0] = L, pos[1] = R, pos[2] = T, pos[3] = B;
  };

  for (int i = 0; i < count; ++i) {
    const Candidate& k = cand[static_cast<size_t>(i)];
    /* a side's first extreme is kept until an accepted candidate replaces it */
    for (int j = 0; j < 4; ++j)
      if (w->extIdx[j] < 0 && k.extI[j] >= 0) w->extVal[j] = k.ext[j], w->extIdx[j] = k.extI[j];
    switch (MCDEdgeAngleDecision(&st, k.count, std::fabs(k.c - theta), w->IsIDCard)) {
      case MCD_STEP_ACCEPT:
        take(k);
        copied = i;
        break;
      case MCD_STEP_LOCK: take(k); break; /* the copy stays as it was */
      case MCD_STEP_WIDEN: Widen(w, k); break;
      default: break;
    }
  }
  if (!light && copied >= 0) {
    Candidate k;
    Rotate(w, cand[static_cast<size_t>(copied)].c, w->Xb, w->Yb, &k);
    w->minXb = k.minX, w->maxXb = k.maxX, w->minYb = k.minY, w->maxYb = k.maxY;
  }
  if (std::fabs(rho) < 1e-9) rho = 0;
  EDGE_LOG("\n  [%s:%d]  \n angle=%f\n  \n", kEdgeFile, __LINE__, rho);
  if (light && w->IsIDCard == 1) {
    Candidate k;
    int X[kMaxSamples], Y[kMaxSamples];
    Evaluate(w, rho, &k, X, Y, counts.data(), counts.data() + span, span);
    if (!(k.count >= st.best) || st.lock) {
      if (std::abs(k.count - st.best) <= 49)
        Widen(w, k);
      else
        TakeExtremes(w, k);
    }
  }
  if (w->n == 0) {
    /* nothing to measure by: the first measurement stands, not the last
     * candidate of an empty search */
    rho = theta;
    pos[0] = w->str_x[s], pos[1] = w->end_x[s], pos[2] = w->str_y[s], pos[3] = w->end_y[s];
    for (int j = 0; j < 4; ++j) w->extIdx[j] = -1, w->extVal[j] = 0;
  }
  w->rho = rho;
  w->best = st.best;
  w->locked = st.lock;
  w->OriStrX = pos[0], w->OriEndX = pos[1], w->OriStrY = pos[2], w->OriEndY = pos[3];
}
