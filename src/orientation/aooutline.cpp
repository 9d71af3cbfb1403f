/*
 * aooutline.cpp - outline normalisation, depth profiles and the template
 *                 matcher of the contour-position recogniser
 *
 *   NormaliseContourOutline     turn, scale to 0..99, resample to unit steps
 *   ComputeDepthProfiles        the glyph's top profile seen from each side
 *   ClassifyDepthProfile        open, apex, flat, shallow or other
 *   AOContourPathFromCentres    boxes, corridors and terminator of a chain
 *   MatchContourTemplate        one outline against one checkpoint chain
 *
 * Turned coordinates are in 1/1024 map cell. The normalised outline is a
 * ring of points whose neighbours differ by at most one in each coordinate,
 * so a matcher walking it cannot jump over a target box.
 *
 * The work buffers hold 1000 turned and 19602 resampled points; an outline
 * that would pass them is refused before anything is written, whatever the
 * contour it comes from.
 */
#include <cmath>
#include <cstdlib>

#include "orientation/aocontourpos.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// rotX and rotY serve twice: first they hold the turned points, then the same points scaled to
// 0..99, from which the outline is drawn. pN, pSw and pSh are written only on success. A
// single-point contour is accepted with *pN = 0, which MatchContourTemplate then refuses.
int NormaliseContourOutline(const AOContour* contour, int32_t a, int32_t* rotX, int32_t* rotY, int32_t* outX,
                            int32_t* outY, int32_t* pN, int32_t* pSw, int32_t* pSh) {
  if (contour == nullptr || rotX == nullptr || rotY == nullptr || outX == nullptr || outY == nullptr ||
      pN == nullptr || pSw == nullptr || pSh == nullptr)
    return 0;
  const int32_t p = contour->count;
  if (p < 1 || p > AO_CONTOUR_MAX_POINTS || contour->points == nullptr) return 0;

  const double rad = a * kPi / 180.0;
  // Fixed-point factors, truncated towards zero: 45 degrees gives 724 for both.
  const int64_t kc = static_cast<int64_t>(cos(rad) * 1024.0);
  const int64_t ks = static_cast<int64_t>(sin(rad) * 1024.0);
  int64_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  for (int32_t i = 0; i < p; ++i) {
    const int64_t x = contour->points[i].iX, y = contour->points[i].iY;
    // With y pointing down, a positive angle turns clockwise: at 90 degrees the point (1, 0)
    // becomes (0, 1024).
    const int64_t rx = kc * x - ks * y, ry = ks * x + kc * y;
    rotX[i] = static_cast<int32_t>(rx);
    rotY[i] = static_cast<int32_t>(ry);
    if (i == 0 || rx < xmin) xmin = rx;
    if (i == 0 || rx > xmax) xmax = rx;
    if (i == 0 || ry < ymin) ymin = ry;
    if (i == 0 || ry > ymax) ymax = ry;
  }
  const int64_t w = xmax - xmin, h = ymax - ymin;
  int64_t dx = 1, dy = 1;
  if (w > 0 && h > 0) {
    // Refuses shapes more than about three times as wide as high, or the reverse. The divisions
    // are whole-number ones: w = 3000 needs h of at least 1000, while w = 1000 still accepts h =
    // 3002.
    if (h < w / 3 || h / 3 > w) return 0;
    dx = w;
    dy = h;
  } else if (w > 0) {
    // A shape without height passes only up to 5 units of 1/1024 cell. The test for one without
    // width has the same limit, because h / 3 > 1 first holds at 6. The zero extent keeps its
    // divisor of 1, so the scaling never divides by zero.
    if (w > 5) return 0;
    dx = w;
  } else if (h > 0) {
    if (h / 3 > 1) return 0;
    dy = h;
  }
  for (int32_t i = 0; i < p; ++i) {
    // Each axis has its own divisor, so the glyph is stretched to the full square and its
    // proportions are lost. The least coordinate becomes 0 and the greatest exactly 99; an offset
    // of 1024 in an extent of 2048 becomes 49.
    rotX[i] = static_cast<int32_t>((rotX[i] - xmin) * 99 / dx);
    rotY[i] = static_cast<int32_t>((rotY[i] - ymin) * 99 / dy);
  }

  /* The length first, so that an outline too long for the buffers is
   * refused before a point is written. */
  int64_t n = 0;
  for (int32_t j = 0; j < p; ++j) {
    // The last point is joined back to the first, which closes the ring. The filling loop below
    // must take the same segments and lengths, or the size check would not cover what it writes.
    const int32_t k = j + 1 < p ? j + 1 : 0;
    const int64_t ex = rotX[k] - rotX[j], ey = rotY[k] - rotY[j];
    n += Abs64(ex) > Abs64(ey) ? Abs64(ex) : Abs64(ey);
  }
  if (n > AO_CONTOUR_MAX_OUTLINE) return 0;

  int32_t at = 0;
  for (int32_t j = 0; j < p; ++j) {
    const int32_t k = j + 1 < p ? j + 1 : 0;
    const int32_t ex = rotX[k] - rotX[j], ey = rotY[k] - rotY[j];
    const int32_t m = abs(ex) > abs(ey) ? abs(ex) : abs(ey);
    // A segment writes its start but not its end, which the next segment supplies. For ex = 4 and
    // ey = 2 there are four points with y offsets 0, 0, 1, 1. Repeated points give m = 0, so they
    // add nothing and the division is not reached.
    for (int32_t t = 0; t < m; ++t) {
      outX[at] = rotX[j] + t * ex / m;
      outY[at] = rotY[j] + t * ey / m;
      ++at;
    }
  }
  *pN = at;
  *pSw = static_cast<int32_t>(w * 99 / dx);
  *pSh = static_cast<int32_t>(h * 99 / dy);
  return 1;
}

void ComputeDepthProfiles(const int32_t* outX, const int32_t* outY, int32_t n, int32_t sw, int32_t sh,
                          int32_t* depthTop, int32_t* depthBottom, int32_t* depthLeft, int32_t* depthRight) {
  if (depthTop == nullptr || depthBottom == nullptr || depthLeft == nullptr || depthRight == nullptr) return;
  int32_t gridX[11], gridY[11];
  // Eleven sample lines per axis, at 0, 9, 19, 29 and so on up to 99 for a full extent. The
  // starting values make a line that no outline point touches read as full depth.
  for (int k = 0; k <= 10; ++k) {
    gridX[k] = k * sw / 10;
    gridY[k] = k * sh / 10;
    depthTop[k] = sh;
    depthBottom[k] = 0;
    depthLeft[k] = sw;
    depthRight[k] = 0;
  }
  if (outX != nullptr && outY != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = outX[i], y = outY[i];
      // The bottom and left profiles are stored in reverse (10 - k), so that each one reads left
      // to right as if its side had been turned to the top. No early exit is possible: with a zero
      // extent all the sample lines coincide, and one point counts for each of them.
      for (int k = 0; k <= 10; ++k) {
        if (x == gridX[k]) {
          if (y < depthTop[k]) depthTop[k] = y;
          if (y > depthBottom[10 - k]) depthBottom[10 - k] = y;
        }
        if (y == gridY[k]) {
          if (x < depthLeft[10 - k]) depthLeft[10 - k] = x;
          if (x > depthRight[k]) depthRight[k] = x;
        }
      }
    }
  }
  // Until here these two hold the farthest coordinate reached; now they become distances from
  // their own side, like the other two.
  for (int k = 0; k <= 10; ++k) {
    depthBottom[k] = sh - depthBottom[k];
    depthRight[k] = sw - depthRight[k];
  }
}

// The first rule that fits wins, so the order matters. A round top with a centre of 0 and deeper
// ends may also satisfy the flat test, but is reported as an apex.
int32_t ClassifyDepthProfile(const int32_t* P) {
  if (P == nullptr) return AO_CLASS_OTHER;
  const int32_t mid = P[5];
  if (mid > 50) return AO_CLASS_OPEN;
  // A middle depth of 31 to 50 is open only if it is deeper than the two outermost samples on both
  // sides; above 50 it needs no such comparison.
  if (mid >= 31 && mid > P[0] && mid > P[1] && mid > P[9] && mid > P[10]) return AO_CLASS_OPEN;
  if (mid <= 9 && mid < P[0] && mid < P[1] && mid < P[9] && mid < P[10]) return AO_CLASS_APEX;
  bool flat = true;
  // The ends are left out, so rounded corners do not spoil a flat side. The shallow test below
  // ignores only samples 0 and 10.
  for (int k = 2; k <= 8; ++k) flat = flat && P[k] <= 9;
  if (flat) return AO_CLASS_FLAT;
  bool shallow = true;
  for (int k = 1; k <= 9; ++k) shallow = shallow && P[k] <= 29;
  return shallow ? AO_CLASS_SHALLOW : AO_CLASS_OTHER;
}

void AOContourPathFromCentres(const uint8_t centres[AO_CONTOUR_CHECKPOINTS][2], ContourTemplatePath* up,
                              ContourTemplatePath* turned) {
  if (centres == nullptr || up == nullptr) return;
  for (int k = 0; k < AO_CONTOUR_CHECKPOINTS; ++k) {
    const int32_t cx = centres[k][0], cy = centres[k][1];
    // The matcher compares strictly, so a centre of 50 gives the box 40..60 and accepts 41 to 59.
    up->targetMinX[k] = cx - 10;
    up->targetMaxX[k] = cx + 10;
    up->targetMinY[k] = cy - 10;
    up->targetMaxY[k] = cy + 10;
  }
  // The walk may start outside the first box, so its corridor takes in the whole square.
  up->corridorMinX[0] = -1;
  up->corridorMaxX[0] = 101;
  up->corridorMinY[0] = -1;
  up->corridorMaxY[0] = 101;
  for (int k = 1; k < AO_CONTOUR_CHECKPOINTS; ++k) {
    const auto lo = [](int32_t a, int32_t b) { return a < b ? a : b; };
    const auto hi = [](int32_t a, int32_t b) { return a > b ? a : b; };
    // A corridor spans the previous and the current box plus 10 on each side: x centres 20 and 50
    // have boxes 10..30 and 40..60, giving 0..70.
    up->corridorMinX[k] = lo(up->targetMinX[k - 1], up->targetMinX[k]) - 10;
    up->corridorMaxX[k] = hi(up->targetMaxX[k - 1], up->targetMaxX[k]) + 10;
    up->corridorMinY[k] = lo(up->targetMinY[k - 1], up->targetMinY[k]) - 10;
    up->corridorMaxY[k] = hi(up->targetMaxY[k - 1], up->targetMaxY[k]) + 10;
  }
  const int t = AO_CONTOUR_PATH_LENGTH - 1;
  // With equal limits and strict comparisons no point can fall into this box, which keeps the
  // matcher's index from passing the terminator. Its corridor lets the rest of the outline
  // through.
  up->targetMinX[t] = up->targetMaxX[t] = up->targetMinY[t] = up->targetMaxY[t] = -1;
  up->corridorMinX[t] = -1;
  up->corridorMaxX[t] = 101;
  up->corridorMinY[t] = -1;
  up->corridorMaxY[t] = 101;
  if (turned == nullptr) return;
  for (int k = 0; k < AO_CONTOUR_PATH_LENGTH; ++k) {
    // Mirroring reverses the order, so least and greatest change places: 40..60 becomes 39..59.
    // The terminator's box becomes 100..100, still empty, and its corridor -2..100 still covers
    // the square.
    turned->targetMinX[k] = 99 - up->targetMaxX[k];
    turned->targetMaxX[k] = 99 - up->targetMinX[k];
    turned->targetMinY[k] = 99 - up->targetMaxY[k];
    turned->targetMaxY[k] = 99 - up->targetMinY[k];
    turned->corridorMinX[k] = 99 - up->corridorMaxX[k];
    turned->corridorMaxX[k] = 99 - up->corridorMinX[k];
    turned->corridorMinY[k] = 99 - up->corridorMaxY[k];
    turned->corridorMaxY[k] = 99 - up->corridorMinY[k];
  }
}

int32_t MatchContourTemplate(const int32_t* xs, const int32_t* ys, int32_t count, const ContourTemplatePath* path) {
  if (count < 1 || xs == nullptr || ys == nullptr || path == nullptr) return 0;
  const int32_t sx = (path->targetMinX[0] + path->targetMaxX[0]) >> 1;
  const int32_t sy = (path->targetMinY[0] + path->targetMaxY[0]) >> 1;
  int32_t start = -1;
  int64_t best = 0;
  // Looking at every second point is enough to find a start, as neighbours are at most one unit
  // apart per axis. On a tie the earlier point stays.
  for (int32_t i = 0; i < count; i += 2) {
    const int64_t dx = xs[i] - sx, dy = ys[i] - sy;
    const int64_t d = dx * dx + dy * dy;
    if (start < 0 || d < best) {
      start = i;
      best = d;
    }
  }
  // The nearest point may be at a squared distance of 200 at most, such as 10 off in both x and y.
  if (start < 0 || best >= 201) return 0;
  int k = 0;
  // Exactly one round of the ring, in the outline's own order.
  for (int32_t step = 0; step < count; ++step) {
    int32_t i = start + step;
    if (i >= count) i -= count;
    const int32_t x = xs[i], y = ys[i];
    // A point that reaches its box skips the corridor test and counts for one checkpoint only, so
    // overlapping boxes still need a point each.
    if (path->targetMinX[k] < x && x < path->targetMaxX[k] && path->targetMinY[k] < y && y < path->targetMaxY[k]) {
      ++k;
      continue;
    }
    if (x < path->corridorMinX[k] || x > path->corridorMaxX[k] || y < path->corridorMinY[k] ||
        y > path->corridorMaxY[k])
      return 0;
  }
  return k >= AO_CONTOUR_CHECKPOINTS ? 1 : 0;
}
