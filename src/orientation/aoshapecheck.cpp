/*
 * aoshapecheck.cpp - match verification of the shape-model recogniser
 *
 *   AOShapeCheckAngleSignature   how the direction from the centroid turns
 *                                along the outline, against the model's
 *   AOShapeCheckAspect           width / height of the glyph turned so that
 *                                its start point lies straight below
 *   AOContourAngleSequence       cumulative angle around the centroid
 *   AOAngleSequenceShift         the sequence re-based at another point
 *   AOAngleSequenceToBytes       resampled to 64 bytes of 4 pi / 127
 *   AOContourAngleSequenceFixed  integer form (nothing calls it)
 *   AOShapeCheckPairDirection    two-contour direction test (nothing calls it)
 *
 * A point on the centroid has no direction: it continues the angle of the
 * point before it (the start point of the sequence counts 0 there), and a
 * trial point of the aspect test on the centroid is skipped. Arguments of
 * acos are clamped to [-1, 1], so rounding never produces NaN.
 *
 * Work buffers are tracked in ZR pool 0 under each check's own tag and
 * released when it returns; a check that cannot run (memory, a degenerate
 * start) answers 0, as a failed check.
 */
#include <cmath>
#include <cstring>

#include "contour/zrpool.h"
#include "contour/zrshape.h"
#include "orientation/aoshape.h"
#include "toolkit/mathutil.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFourPi = 4.0 * kPi;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr int kPool = ZR_POOL_ORIENTATION;

// The negated test also catches NaN, which compares false with everything; it becomes 1.0 and so
// angle 0, while anything below -1 becomes -1.
inline double ClampedAcos(double v) {
  if (!(v >= -1.0)) v = v != v ? 1.0 : -1.0;
  if (v > 1.0) v = 1.0;
  return std::acos(v);
}

// The % operator keeps the sign of its left operand, so n is added and % taken again: Wrap(-3, 10)
// goes -3, 7, 7. Offsets larger than n work too.
inline int Wrap(int64_t i, int64_t n) { return static_cast<int>(((i % n) + n) % n); }

// Starts without storage. AOContourAngleSequence and AOAngleSequenceShift reserve it when they
// fill the sequence, and the tag ties it to the group the check releases on return.
ZRSequence EmptySequence(int64_t tag) {
  ZRSequence s;
  const double one = 1.0, zero = 0.0, target = 128.0;
  ZRSequenceInit(&s, nullptr, 0, 0, &one, &zero, &target, 5, tag, ZR_ALLOC_TRACKED);
  return s;
}

}  // namespace

// Sums the signed steps in direction from one point to the next, so the result is not reduced to
// one turn: an outline that circles the centroid once ends near its first value plus or minus 2
// pi. AOAngleSequenceShift and AOAngleSequenceToBytes rely on that when they close the cycle.
int AOContourAngleSequence(const ZRPoint* points, int count, const ZRCentroid* centroid, ZRSequence* out, int start,
                           int startUp, double turn) {
  if (!points || !centroid || !out || count < 0) return ZR_PARAERROR;
  if (count == 0) return ZR_NODATA;
  if (start < 0 || start >= count) return ZR_PARAERROR;
  const int code = ZRBufferReserve(kPool, out, uint64_t(count) * sizeof(double), true, false);
  if (code != ZR_SUCCESS) return code;
  out->iDataNumber = count;
  double* q = reinterpret_cast<double*>(out->cpBuf);
  const double c = OVCosDeg(turn), s = OVSinDeg(turn);
  const double kx = centroid->dX, ky = centroid->dY;
  /* theta of point P; prev when P lies on the centroid. */
  auto theta = [&](const ZRPoint& p, double prev) {
    const double dx = p.iX - kx, dy = p.iY - ky;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (!(r > 0.0)) return prev;
    // With turn 0, a point at smaller y than the centroid has angle 0, one at larger x pi / 2, one
    // at larger y pi. acos covers only half a circle, so the next line mirrors the other half into
    // pi to 2 pi.
    double t = ClampedAcos(-(s * dx + c * dy) / r);
    if (c * dx < s * dy) t = kTwoPi - t;
    return t;
  };
  double prev = theta(points[start], 0.0);
  if (prev >= 7.0 * kPi / 4.0) prev -= kTwoPi;
  // Only the starting value depends on startUp; the real direction of the start point enters
  // solely through the first difference.
  double value = startUp == 1 ? 0.0 : kPi;
  q[0] = value;
  for (int j = 1; j < count; ++j) {
    const double t = theta(points[(start + j) % count], prev);
    double delta = t - prev;
    // Takes the shorter way round across the 0 / 2 pi seam: from 6.2 to 0.1 the raw step is -6.1,
    // which becomes about +0.18. One correction is enough because both angles span little more
    // than one turn.
    if (delta > kPi)
      delta -= kTwoPi;
    else if (delta < -kPi)
      delta += kTwoPi;
    value += delta;
    q[j] = value;
    prev = t;
  }
  return ZR_SUCCESS;
}

// Makes point shift the new start without recomputing angles. Everything from shift on moves by b,
// so the new sequence again begins with q[0]; the points before shift now follow the old end and
// need the full turns of the outline added as well. The output must be a separate sequence, since
// the input is still read while it is written.
int AOAngleSequenceShift(const ZRSequence* sequence, int shift, ZRSequence* out) {
  if (!out || !sequence || !sequence->cpBuf || sequence->iDataNumber <= 0) return ZR_PARAERROR;
  const int n = sequence->iDataNumber;
  if (shift < 0 || shift >= n || out == sequence) return ZR_PARAERROR;
  const int code = ZRBufferReserve(kPool, out, uint64_t(n) * sizeof(double), true, false);
  if (code != ZR_SUCCESS) return code;
  out->iDataNumber = n;
  const double* q = reinterpret_cast<const double*>(sequence->cpBuf);
  double* o = reinterpret_cast<double*>(out->cpBuf);
  const double b = q[0] - q[shift];
  const double a = q[0], z = q[n - 1];
  const double q4 = kPi / 4.0;
  double g = b;
  // Net winding is judged from last value against first, with pi / 4 of slack, and allows for one
  // or two turns either way. For 0, pi/2, pi, 3pi/2 and shift 1, b is -pi/2 and g is 3pi/2, giving
  // 0, pi/2, pi, 3pi/2 again.
  if (a > z + q4) {
    if (z + q4 > a - kTwoPi)
      g = b - kTwoPi;
    else if (z + q4 > a - kFourPi)
      g = b - kFourPi;
  } else if (z > a + q4) {
    if (a + q4 > z - kTwoPi)
      g = b + kTwoPi;
    else if (a + q4 > z - kFourPi)
      g = b + kFourPi;
  }
  o[0] = q[0];
  for (int j = 1; j <= n - shift - 1; ++j) o[j] = q[shift + j] + b;
  for (int i = 0; i < shift; ++i) o[n - shift + i] = q[i] + g;
  return ZR_SUCCESS;
}

// Resamples the closed sequence to length values by linear interpolation, then scales each one,
// with separate scales for positive and negative angles.
int AOAngleSequenceToBytes(uint8_t* bytes, int length, double posScale, double posFactor, double negScale,
                           double negFactor, const ZRSequence* sequence) {
  if (length <= 0 || !bytes || !sequence || !sequence->cpBuf || sequence->iDataNumber <= 0) return ZR_PARAERROR;
  const int64_t n = sequence->iDataNumber, L = length;
  const double* v = reinterpret_cast<const double*>(sequence->cpBuf);
  auto store = [&](int64_t j, double A) {
    // Adding 0.5 before truncation rounds to nearest: with factor 127 and scale 4 pi, an angle of
    // pi gives 31.75 and is stored as 32. The range test below keeps the integer conversion
    // defined, and only the low eight bits are kept.
    const double scaled = A >= 0.0 ? posFactor * A / posScale : negFactor * A / negScale;
    const double r = scaled + 0.5;
    int64_t b = 0;
    if (r > 0.0 && r < 9.2e18) b = static_cast<int64_t>(r); /* NaN and negatives give 0 */
    bytes[j] = static_cast<uint8_t>(b & 0xFF);
  };
  if (n == L) {
    for (int64_t j = 0; j < L; ++j) store(j, v[j]);
    return ZR_SUCCESS;
  }
  // Integer stepping keeps i + m / L equal to j * n / L without rounding drift. For n = 100 and L
  // = 64, step is 1 and rest 36; at j = 2, m reaches 72, which carries to i = 3, m = 8, and 200 /
  // 64 is 3.125.
  const int64_t step = n / L, rest = n % L;
  const int64_t lastClosed = n < L ? (L * (n - 1)) / n : L; /* later outputs close the cycle */
  int64_t i = 0, m = 0;
  for (int64_t j = 0; j < L; ++j) {
    if (j > 0) {
      i += step;
      m += rest;
      if (m >= L) {
        m -= L;
        i += 1;
      }
    }
    const double t = v[i];
    double u = (j > lastClosed || i + 1 >= n) ? v[0] : v[i + 1];
    const double delta = t - u;
    int wrap = 0;
    // A gap this wide is the jump from the end of the cycle back to v[0], so u is lifted by one or
    // two turns before blending. From t = 6.0 to u = 0, u becomes 6.28 and the halfway value is
    // 6.14 instead of 3.0.
    if (delta > 7.0 * kPi / 4.0) {
      u += delta >= 15.0 * kPi / 4.0 ? kFourPi : kTwoPi;
      wrap = 1;
    } else if (delta < -7.0 * kPi / 4.0) {
      u -= delta <= -15.0 * kPi / 4.0 ? kFourPi : kTwoPi;
      wrap = -1;
    }
    double A = (t * static_cast<double>(L - m) + u * static_cast<double>(m)) / static_cast<double>(L);
    if (wrap > 0 && A >= kFourPi) A -= kFourPi;
    if (wrap < 0 && A < -kFourPi) A += kFourPi;
    store(j, A);
  }
  return ZR_SUCCESS;
}

// Tries up to three centres and, for each, seven start points around the given one; the first
// combination within the limits accepts. This tolerates small errors in both centroid and start
// point.
int AOShapeCheckAngleSignature(const ZRPoint* points, int count, const ZRCentroid* centroid, int start,
                               const AOShapeModel* model) {
  ZR_ROUTINE_TAG(lTag);
  if (!points || !centroid || !model || count <= 0 || start < 0 || start >= count) return 0;
  const int64_t D = model->angleLimit, H = D / 2;
  ZRSequence seq = EmptySequence(lTag), shifted = EmptySequence(lTag);
  ZRCentroid k = *centroid;
  const double dx = points[start].iX - centroid->dX, dy = points[start].iY - centroid->dY;
  uint8_t probe[AO_SHAPE_ANGLE_BYTES];
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) {
      // The other two centres lie on the line from the centroid to the start point, which does not
      // exist when they coincide. Dividing by the larger component keeps the move to one unit on
      // that axis and at most one on the other: for dx = 10, dy = 5 they are (-1, -0.5) and (+1,
      // +0.5).
      if (dx == 0.0 && dy == 0.0) break;
      const double sign = pass == 1 ? -1.0 : 1.0;
      if (std::fabs(dx) >= std::fabs(dy)) {
        k.dX = centroid->dX + sign;
        k.dY = centroid->dY + sign * (dy / dx);
      } else {
        k.dX = centroid->dX + sign * (dx / dy);
        k.dY = centroid->dY + sign;
      }
    }
    if (AOContourAngleSequence(points, count, &k, &seq, start, model->startUp, 0.0) != ZR_SUCCESS) break;
    // The angles are computed once per centre; each neighbouring start point only needs a re-based
    // copy.
    for (int shift = -3; shift <= 3; ++shift) {
      if (AOAngleSequenceShift(&seq, Wrap(shift, count), &shifted) != ZR_SUCCESS) return ZRGroupRelease(kPool, 0, lTag);
      AOAngleSequenceToBytes(probe, AO_SHAPE_ANGLE_BYTES, kFourPi, 127.0, kFourPi, 127.0, &shifted);
      int64_t q[4] = {0, 0, 0, 0};
      for (int b = 0; b < AO_SHAPE_ANGLE_BYTES; ++b) {
        const int64_t d = int64_t{model->angleSignature[b]} - probe[b];
        // Squared differences are collected separately for each run of 16 bytes, so the test can
        // see where along the outline the error sits.
        q[b / 16] += d * d;
      }
      const int64_t sum = q[0] + q[1] + q[2] + q[3];
      int64_t top = -1, second = -1;
      for (int64_t v : q) {
        if (v > top) {
          second = top;
          top = v;
        } else if (v > second) {
          second = v;
        }
      }
      // The two worst quarters together must stay below half the limit, which rejects error
      // concentrated in one stretch. With a limit of 1000, quarters of 300, 250, 10 and 10 total
      // 570 but fail, as 550 is not below 500. Both tests are strict, so a limit under 2 rejects
      // even an exact match.
      if (sum < D && top + second < H) return ZRGroupRelease(kPool, 1, lTag);
    }
  }
  return ZRGroupRelease(kPool, 0, lTag);
}

int AOShapeCheckAspect(const ZRPoint* points, int count, double cx, double cy, int start, const AOShapeModel* model) {
  ZR_ROUTINE_TAG(lTag);
  if (!points || !model || count <= 0 || start < 0 || start >= count) return 0;
  // A value of -1 in either coordinate asks for the mean of the outline points, and then both
  // coordinates are replaced.
  if (cx == -1.0 || cy == -1.0) {
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < count; ++i) {
      sx += points[i].iX;
      sy += points[i].iY;
    }
    cx = sx / count;
    cy = sy / count;
  }
  // The given start point is tried first, then its neighbours at growing distance on alternating
  // sides.
  static const int kOffsets[7] = {0, -1, 1, -2, 2, -3, 3};
  ZRDoublePoint* turned = nullptr;
  for (int o : kOffsets) {
    const ZRPoint& p = points[Wrap(int64_t{start} + o, count)];
    const double dx = p.iX - cx, dy = p.iY - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (!(r > 0.0)) continue; /* on the centroid: no direction to turn to */
    // Degrees from straight below: a point there gives 0, one at smaller x 90, one at larger x
    // 270. Turning by -t cancels this. The centre of rotation does not affect the result, since
    // only the box's width and height are used.
    double t = ClampedAcos(dy / r) * kDegreesPerRadian;
    if (dx > 0.0) t = 360.0 - t;
    if (ZRRotatePoints(kPool, points, count, &turned, lTag, -t) != ZR_SUCCESS) break;
    double minY, maxY, minX, maxX;
    if (ZRPointsBoundingBox(turned, count, &minY, &maxY, &minX, &maxX) != ZR_SUCCESS) break;
    const double w = maxX - minX, h = maxY - minY;
    if (w < 2.0 || h < 2.0) continue;
    // The ratio limits are in ten-thousandths, compared by multiplication rather than division. A
    // box 30 wide and 40 high gives 300000, which lies between 7000 * 40 and 8000 * 40, so limits
    // of 7000 and 8000 accept it.
    if (model->ratioMin * h <= w * 10000.0 && w * 10000.0 <= model->ratioMax * h)
      return ZRGroupRelease(kPool, 1, lTag);
  }
  return ZRGroupRelease(kPool, 0, lTag);
}

// Follows the same steps as AOContourAngleSequence, with angles in units of 1/1024 radian: 3217
// stands for pi and 6434 for a full turn. Points are multiplied by iScale to match the scaled
// centroid, and the sine and cosine carry a factor of 128 that theta divides out again.
int AOContourAngleSequenceFixed(const ZRPoint* points, int count, const ZRCentroid* centroid, ZRBuffer* out,
                                int start, int startUp, double turn) {
  if (!points || !centroid || !out || count < 0) return ZR_PARAERROR;
  if (count == 0) return ZR_NODATA;
  if (start < 0 || start >= count) return ZR_PARAERROR;
  const int code = ZRBufferReserve(kPool, out, uint64_t(count) * sizeof(int32_t), true, false);
  if (code != ZR_SUCCESS) return code;
  out->iDataNumber = count;
  int32_t* q = reinterpret_cast<int32_t*>(out->cpBuf);
  const int64_t c = static_cast<int64_t>(128.0 * OVCosDeg(turn)), s = static_cast<int64_t>(128.0 * OVSinDeg(turn));
  const int64_t scale = centroid->iScale, kx = centroid->iScaledX, ky = centroid->iScaledY;
  auto theta = [&](const ZRPoint& p, int64_t prev) {
    const int64_t dx = scale * p.iX - kx, dy = scale * p.iY - ky;
    const double r = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (!(r > 0.0)) return prev;
    const double num = -static_cast<double>(s * dx + c * dy) / 128.0;
    int64_t t = static_cast<int64_t>(ClampedAcos(num / r) * 1024.0);
    if (c * dx < s * dy) t = 6434 - t;
    return t;
  };
  int64_t prev = theta(points[start], 0);
  if (prev > 5627) prev -= 6434;
  int64_t value = startUp == 1 ? 0 : 3217;
  q[0] = static_cast<int32_t>(value);
  for (int j = 1; j < count; ++j) {
    const int64_t t = theta(points[(start + j) % count], prev);
    int64_t delta = t - prev;
    if (delta > 3217)
      delta -= 6434;
    else if (delta < -3217)
      delta += 6434;
    value += delta;
    q[j] = static_cast<int32_t>(value);
    prev = t;
  }
  return ZR_SUCCESS;
}

// Accepts when the line joining the two contour centres runs roughly along direction and point is
// no farther from either centre than the centres are from each other. A centre is the mean of the
// contour's points.
int AOShapeCheckPairDirection(const AOContourPair* pair, const double* direction, const double* point) {
  if (!pair || !direction || !point || pair->count != 2) return 0;
  double centre[2][2];
  for (int k = 0; k < 2; ++k) {
    const ZRPointList* list = pair->lists[k];
    if (!list || !list->pPoints || list->iCount <= 0) return 0;
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < list->iCount; ++i) {
      sx += list->pPoints[i].iX;
      sy += list->pPoints[i].iY;
    }
    centre[k][0] = sx / list->iCount;
    centre[k][1] = sy / list->iCount;
  }
  if (direction[0] == 0.0 && direction[1] == 0.0) return 0;
  const double vx = centre[0][0] - centre[1][0], vy = centre[0][1] - centre[1][1];
  const double length = std::sqrt(vx * vx + vy * vy);
  const double projection = std::fabs(vx * direction[0] + vy * direction[1]);
  // For a direction of unit length this allows about 45 degrees of deviation. With direction (1,
  // 0), a centre difference of (8, 6) passes, as 8 exceeds 7.07, while (6, 8) fails. The absolute
  // value makes the order of the contours irrelevant.
  if (projection < 0.707 * length) return 0;
  for (int k = 0; k < 2; ++k) {
    const double px = point[0] - centre[k][0], py = point[1] - centre[k][1];
    if (std::sqrt(px * px + py * py) > length) return 0;
  }
  return 1;
}
