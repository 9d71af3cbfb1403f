/*
 * cameracrop.cpp - camera-photo crop and deskew: shared routines and the
 *                  geometry kit
 *
 *   CDFCColor2Gray, CDFCDeskewOnly, CDFCMinFirst, CDFCFitLine,
 *   CDFCLineAngle, CDFCFitSamples, CDFCTraceContour, CDFCTraceAllContours,
 *   CDFCWarpQuad
 *
 * The rotation maps every output pixel back into the source, x' = x cos -
 * y sin and y' = x sin + y cos in units of 1/2048 pixel, and mixes the four
 * neighbours with 22-bit weight products; pixels whose neighbourhood leaves
 * the source keep what the caller put there. The boundary tracer walks
 * clockwise around the 255 region, starting each step from the neighbour
 * it came from, until it returns to its start or runs 12 x (width +
 * height) steps; an unfinished trace is undone.
 */
#include "corrections/cameracrop.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

// Pixel and geometry helpers for straightening photos: gray conversion, rotation, line fitting,
// boundary tracing and a four-corner warp. They keep no state between calls; what they share is
// pNi, from which they read the layout and into which the gray conversion writes the output size
// and the rotation a default OutMode. The band method takes the smallest rotated corner from
// CDFCMinFirst and passes it to CDFCDeskewOnly as the offset, so that the turned window starts at
// output pixel (0, 0). Both contour entries run on Tracer: they blank the mark image, walk a
// boundary, then either count it or undo its marks.
#define CDFC_LOG(fmt, ...)                                                                                  \
  do {                                                                                                      \
    if (nDebugLevel != 0)                                                                                   \
      DebugLogPrintf(1, "", "", "[%s:%d] %s " fmt, "CropDeskewForCamera", __LINE__, __func__ __VA_OPT__(, ) \
                     __VA_ARGS__);                                                                          \
  } while (0)

namespace {

/* Clockwise from the pixel above. */
const int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Rows grow downward, so 0 is above, 2 right, 4 below and 6 left. Neighbours k and k + 1 touch
// along a side; Trace needs this to express one as a direction from the other.
const int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Borrows image and mark, both width x height bytes without row padding, and frees neither.
struct Tracer {
  const uint8_t* image;
  int width, height;
  uint8_t* mark;
  // Returning 0 outside the image lets callers probe any neighbour unchecked. It also keeps the
  // walk inside, since a step is taken only onto a 255, so the mark index stays in range.
  int Value(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : image[static_cast<int64_t>(y) * width + x];
  }
  // Inverse of the kDx/kDy tables; -1 for an offset that is no neighbour, (0, 0) included.
  static int Direction(int dx, int dy) {
    for (int k = 0; k < 8; ++k)
      if (kDx[k] == dx && kDy[k] == dy) return k;
    return -1;
  }
  /* Initial back-track: the first neighbour, clockwise from above, brighter
   * than the one before it; -1 when there is none. */
  int FirstRise(int x, int y) const {
    for (int k = 0; k < 8; ++k) {
      // k + 7 masked with 7 is the neighbour before k, wrapping from 0 to 7.
      const int p = (k + 7) & 7;
      if (Value(x + kDx[k], y + kDy[k]) > Value(x + kDx[p], y + kDy[p])) return k;
    }
    return -1;
  }
  /* Traces from (x, y); label marks reached pixels, list receives their
   * positions from index first. Returns the steps, *closed whether it came
   * back before the limit. */
  int64_t Trace(int x, int y, uint8_t label, std::vector<int32_t>& list, size_t first, bool* closed, size_t* listed) {
    const int64_t limit = 12LL * (width + height);
    size_t n = first;
    *closed = false;
    // Equal neighbours all round, as inside the region, offer no boundary to follow, and the walk
    // does not start.
    int back = FirstRise(x, y);
    if (back < 0) {
      *listed = n;
      return -1;
    }
    int cx = x, cy = y;
    int64_t steps = 0;
    while (steps < limit) {
      int found = -1, before = back;
      for (int i = 0; i < 8; ++i) {
        // Clockwise from the back-track, the first 255 is the next boundary pixel; before ends as
        // the neighbour tested just ahead of it.
        const int k = (back + i) & 7;
        if (Value(cx + kDx[k], cy + kDy[k]) == 255) {
          found = k;
          break;
        }
        before = k;
      }
      // Counted even when no neighbour is 255 and the position stays put, so a lone pixel closes
      // after one step.
      ++steps;
      if (found >= 0) {
        const int bx = cx + kDx[before], by = cy + kDy[before];
        cx += kDx[found], cy += kDy[found];
        // Re-expresses the last rejected neighbour as seen from the new position. Example: found 2
        // (right) with before 1 (above right) gives offset (0, -1), so back becomes 0. If the very
        // first neighbour tested is 255, before equals found, the offset is (0, 0), and the search
        // restarts from above.
        const int d = Direction(bx - cx, by - cy);
        back = d >= 0 ? d : 0;
        uint8_t& m = mark[static_cast<int64_t>(cy) * width + cx];
        // Only unreached pixels are labelled and listed. A pixel passed twice is listed once, and
        // pixels of earlier contours keep their label and are out of Undo's reach.
        if (m == 255) {
          m = label;
          if (n < list.size()) list[n++] = cy * width + cx;
        }
      }
      // The first return to the start ends the walk, whatever side it came from. A return on the
      // last permitted step still counts as unfinished.
      if (cx == x && cy == y) {
        *closed = steps < limit;
        break;
      }
    }
    *listed = n;
    return steps;
  }
  // Resets the listed pixels in [from, to) to unreached; correct only because Trace lists just
  // pixels that held 255 before.
  void Undo(const std::vector<int32_t>& list, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) mark[list[i]] = 255;
  }
};

}  // namespace

// Gray from 3-byte pixels, either one channel chosen by ColorFilter or a weighted mean of bytes 0,
// 1 and 2. Weights 3, 6, 1 turn (100, 200, 50) into 1550 / 10 = 155. With a null dst or src only
// the output size is set.
int CDFCColor2Gray(uint8_t* dst, const uint8_t* src, int a, int b, int c, NIDATA* pNi) {
  if (pNi == nullptr) return 0;
  const int64_t pixels = static_cast<int64_t>(pNi->InImage.Pixel) * pNi->InImage.Line;
  CDFC_LOG("In: filter=%d, lines=%d, pixels=%d\n", pNi->OutImage.Gray.ColorFilter, static_cast<int>(pNi->InImage.Line),
           static_cast<int>(pNi->InImage.Pixel));
  if (pNi->InImage.BitsPerPixel == 8) {
    if (dst != nullptr && src != nullptr) memcpy(dst, src, static_cast<size_t>(pixels));
    pNi->OutImage.ImageWidth = pNi->InImage.Pixel;
    pNi->OutImage.ImageHeight = pNi->InImage.Line;
    CDFC_LOG("Out: Success - 8 bit input so bypass\n");
    return 0;
  }
  if (dst != nullptr && src != nullptr) {
    const int filter = pNi->OutImage.Gray.ColorFilter;
    // The weights need no fixed total, as the division normalises them; a total of 0 gives black
    // instead of a division by zero.
    const int sum = a + b + c;
    for (int64_t i = 0; i < pixels; ++i) {
      const uint8_t* p = src + i * 3;
      int v;
      if (filter != 0)
        v = filter == 3 ? p[2] : filter == 2 ? p[1] : p[0];
      else
        v = sum == 0 ? 0 : (a * p[0] + b * p[1] + c * p[2]) / sum;
      dst[i] = static_cast<uint8_t>(v);
    }
  }
  pNi->OutImage.ImageWidth = pNi->InImage.Pixel;
  pNi->OutImage.ImageHeight = pNi->InImage.Line;
  CDFC_LOG("Out: Success\n");
  return 0;
}

// Walks the output box and fetches each pixel from the source, so the result has no holes. dst is
// packed, boxWidth - firstColumn pixels per row, and must be filled with the background
// beforehand.
int CDFCDeskewOnly(const uint8_t* src, uint64_t srcWidth, uint64_t srcHeight, int firstColumn, int firstRow,
                   int boxWidth, int boxHeight, uint8_t* dst, double angle, int type, int offsetX, int offsetY,
                   NIDATA* pNi) {
  CDFC_LOG("in: \n");
  if (src == nullptr || dst == nullptr || pNi == nullptr) return 0;
  int inBpp = 0, inOffset = 0;
  // The scan mode outranks the type argument for 4-byte layouts. In mode 16 the colour starts at
  // byte 1, in mode 8 at byte 0.
  switch (pNi->InImage.ScanMode & 0x7F) {
    case 8: inBpp = 4, type = 4; break;
    case 16: inBpp = 4, inOffset = 1, type = 4; break;
    case 4: inBpp = 3; break;
    default: break;
  }
  if (type == 3 && inBpp == 0) inBpp = 3; /* a colour type reads 3-byte pixels */
  // This default is written back to pNi, so the caller sees it after the call.
  if (pNi->OutImage.OutMode == 0) pNi->OutImage.OutMode = pNi->InImage.ScanMode;
  const int outMode = pNi->OutImage.OutMode & 0x7F;
  const int outBpp = outMode == 4 ? 3 : (outMode == 8 || outMode == 16) ? 4 : 0;
  const int64_t outW = static_cast<int64_t>(boxWidth) - firstColumn;
  const bool colour = type == 3 || type == 4;
  // Same size and no movement: types 1 and 3 are copied whole. Interpolation would leave out the
  // last row and column, which have no neighbour beyond them.
  if (angle == 0 && offsetX == 0 && offsetY == 0 && static_cast<int64_t>(srcWidth) == outW &&
      static_cast<int64_t>(srcHeight) == static_cast<int64_t>(boxHeight) - firstRow) {
    if (type == 3) memcpy(dst, src, srcWidth * srcHeight * 3);
    if (type == 1) memcpy(dst, src, srcWidth * srcHeight);
    CDFC_LOG("out(Success): \n");
    return 0;
  }
  // Truncated to 1/2048. For 0.1 radian CQ is 2037 and SQ 204, so output (100, 50) gives sx =
  // 193500 and sy = 122250: source pixel (94, 59) with fractions 988 and 1418.
  const int64_t CQ = static_cast<int64_t>(std::cos(angle) * 2048), SQ = static_cast<int64_t>(std::sin(angle) * 2048);
  const int64_t W = static_cast<int64_t>(srcWidth), H = static_cast<int64_t>(srcHeight);
  const int64_t rows = static_cast<int64_t>(boxHeight) - firstRow;
  if (outW <= 0 || rows <= 0 || W < 2 || H < 2) return 0;
  for (int64_t yy = 0; yy < rows; ++yy) {
    const int64_t y = static_cast<int64_t>(offsetY) + firstRow + yy;
    int64_t x = static_cast<int64_t>(offsetX) + firstColumn;
    int64_t sx = x * CQ - y * SQ, sy = x * SQ + y * CQ;
    // Moving one column right adds CQ and SQ; in integers this equals the full product, with no
    // drift along the row.
    for (int64_t xx = 0; xx < outW; ++xx, sx += CQ, sy += SQ) {
      // The shift rounds down, so -1 becomes pixel -1 and is rejected below; a division would
      // round it to 0 and let it in.
      const int64_t ix = sx >> 11, iy = sy >> 11, fx = sx & 2047, fy = sy & 2047;
      // Pixel (ix + 1, iy + 1) is read too, hence the limits W - 2 and H - 2.
      if (ix < 0 || iy < 0 || ix > W - 2 || iy > H - 2) continue;
      const int64_t w00 = (2048 - fx) * (2048 - fy), w10 = fx * (2048 - fy), w01 = (2048 - fx) * fy, w11 = fx * fy;
      if (!colour) {
        const uint8_t* p = src + iy * W + ix;
        // The four weights add up to 2048 x 2048 = 2^22, so the shift by 22 brings the sum back to
        // 0..255.
        const int64_t v = fy == 0 ? w00 * p[0] + w10 * p[1] : w00 * p[0] + w10 * p[1] + w01 * p[W] + w11 * p[W + 1];
        dst[yy * outW + xx] = static_cast<uint8_t>(v >> 22);
        continue;
      }
      const uint8_t* p = src + (iy * W + ix) * inBpp + inOffset;
      const int64_t rowBytes = W * inBpp;
      uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) {
        const int64_t v = fy == 0 ? w00 * p[c] + w10 * p[c + inBpp]
                                  : w00 * p[c] + w10 * p[c + inBpp] + w01 * p[c + rowBytes] +
                                        w11 * p[c + rowBytes + inBpp];
        rgb[c] = static_cast<uint8_t>(v >> 22);
      }
      uint8_t* o = dst + (yy * outW + xx) * outBpp;
      if (outMode == 4) {
        o[0] = rgb[0], o[1] = rgb[1], o[2] = rgb[2];
      } else if (outMode == 16) {
        o[0] = 0, o[1] = rgb[0], o[2] = rgb[1], o[3] = rgb[2];
      } else if (outMode == 8) {
        o[0] = rgb[0], o[1] = rgb[1], o[2] = rgb[2], o[3] = 0;
      }
    }
  }
  CDFC_LOG("out(Success): \n");
  return 0;
}

// Takes exactly four values and moves the smallest to the front, sliding those before it one place
// back. {7, 3, 9, 3} becomes {3, 7, 3, 9}; on a tie the later pair wins.
int CDFCMinFirst(int32_t* v) {
  if (v == nullptr) return 0;
  const int m01 = v[0] < v[1] ? 0 : 1;
  const int m23 = v[2] <= v[3] ? 2 : 3;
  const int k = v[m01] < v[m23] ? m01 : m23;
  const int32_t smallest = v[k];
  for (int i = k; i > 0; --i) v[i] = v[i - 1];
  v[0] = smallest;
  return 0;
}

// Least-squares line a x + b y + c = 0. Bit 2 of mode fits y on x with b = 1, bit 1 fits x on y
// with a = 1. Points (0,0), (1,2), (2,4) give -2x + y = 0 the first way and x - 0.5y = 0 the
// second.
int CDFCFitLine(const int32_t* x, const int32_t* y, int count, double* a, double* b, double* c, int mode,
                int64_t* quality) {
  if (x == nullptr || y == nullptr || count <= 1 || mode < 1 || mode > 3) return -1;
  int64_t Sx = 0, Sy = 0;
  double Sxy = 0, Sxx = 0, Syy = 0;
  for (int i = 0; i < count; ++i) {
    Sx += x[i], Sy += y[i];
    Sxy += static_cast<double>(static_cast<int64_t>(x[i]) * y[i]);
    Sxx += static_cast<double>(static_cast<int64_t>(x[i]) * x[i]);
    Syy += static_cast<double>(static_cast<int64_t>(y[i]) * y[i]);
  }
  const double n = count, sx = static_cast<double>(Sx), sy = static_cast<double>(Sy);
  double a1 = 0, b1 = 0, c1 = 0, r1 = 0, a2 = 0, b2 = 0, c2 = 0, r2 = 0;
  bool vertical = false, flat = false;
  if (mode & 2) {
    const double D = n * Sxx - sx * sx;
    // All x are equal, so y on x has no solution; the line x = x[0] is exact and its error stays
    // 0.
    if (D == 0) {
      vertical = true;
      a1 = 1, b1 = 0, c1 = -x[0];
    } else {
      a1 = (sx * sy - n * Sxy) / D, b1 = 1, c1 = (Sxy * sx - Sxx * sy) / D;
      for (int i = 0; i < count; ++i) {
        const double e = a1 * x[i] + y[i] + c1;
        r1 += e * e;
      }
      r1 /= n;
    }
  }
  if (mode & 1) {
    const double D = n * Syy - sy * sy;
    if (D == 0) {
      flat = true;
      a2 = 0, b2 = 1, c2 = -y[0];
    } else {
      a2 = 1, b2 = (sx * sy - n * Sxy) / D, c2 = (Sxy * sy - Syy * sx) / D;
      for (int i = 0; i < count; ++i) {
        const double e = x[i] + b2 * y[i] + c2;
        r2 += e * e;
      }
      r2 /= n;
    }
  }
  double ka, kb, kc, r;
  if (mode == 1) {
    ka = a2, kb = b2, kc = c2, r = r2;
  } else if (mode == 2) {
    ka = a1, kb = b1, kc = c1, r = r1;
  } else {
    // Every point is the same one, so no direction can be told.
    if (vertical && flat) return -1;
    // r1 is measured along y and r2 along x, so a steep scattered line tends to go to x on y; a
    // tie goes to y on x.
    if (vertical || r1 <= r2)
      ka = a1, kb = b1, kc = c1, r = r1;
    else
      ka = a2, kb = b2, kc = c2, r = r2;
  }
  if (a) *a = ka;
  if (b) *b = kb;
  if (c) *c = kc;
  if (quality) {
    // Quality falls 5 points per unit of mean squared error: 2.5 gives 87, and 20 or more gives 0.
    r = std::fabs(r);
    *quality = r >= 20 ? 0 : r == 0 ? 100 : static_cast<int64_t>(static_cast<int>(100 - 5 * r));
  }
  return 0;
}

int CDFCLineAngle(double* angle, double a, double b) {
  if (angle == nullptr) return -4003;
  *angle = b == 0 ? 90 : std::atan(-a / b) * 57.29577951308232;
  return 0;
}

// Fits y = slope x + intercept through bytes taken every stride positions. x 0, 10, 20 with y 5,
// 25, 45 gives slope 2, intercept 5. Without two different x values, or without data, it returns
// 90 with slope 1000.
int CDFCFitSamples(const uint8_t* x, const uint8_t* y, int stride, int count, double* slope, double* intercept) {
  int64_t Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
  for (int i = 0; i < count && x != nullptr && y != nullptr; ++i) {
    const int64_t xi = x[static_cast<int64_t>(i) * stride], yi = y[static_cast<int64_t>(i) * stride];
    Sx += xi, Sy += yi, Sxx += xi * xi, Sxy += xi * yi;
  }
  // Integer sums make the test for equal x values exact.
  const int64_t D = static_cast<int64_t>(count) * Sxx - Sx * Sx;
  if (count <= 0 || D == 0 || x == nullptr || y == nullptr) {
    if (slope) *slope = 1000.0;
    if (intercept) *intercept = 0;
    return 90;
  }
  const double s = static_cast<double>(static_cast<int64_t>(count) * Sxy - Sx * Sy) / static_cast<double>(D);
  if (slope) *slope = s;
  if (intercept) *intercept = (static_cast<double>(Sy) - s * static_cast<double>(Sx)) / count;
  return 0;
}

// Traces one boundary from a given start. count is added to, not set, so the caller must
// initialise it. A start outside the image leaves mark blank and both results untouched.
int CDFCTraceContour(const uint8_t* image, int width, int height, int startX, int startY, uint8_t* mark,
                     int32_t* count, int32_t* length) {
  if (image == nullptr || mark == nullptr || count == nullptr || length == nullptr || width <= 0 || height <= 0)
    return 0;
  memset(mark, 255, static_cast<size_t>(width) * height);
  if (startX < 0 || startY < 0 || startX >= width || startY >= height) return 0;
  mark[static_cast<int64_t>(startY) * width + startX] = 1;
  Tracer t{image, width, height, mark};
  std::vector<int32_t> list(static_cast<size_t>(12LL * (width + height) + 10));
  bool closed = false;
  size_t listed = 0;
  const int64_t steps = t.Trace(startX, startY, 1, list, 0, &closed, &listed);
  if (steps < 0) { /* no rise around the start */
    *length = 1;
    if (static_cast<int64_t>(startY) * width + startX == 0) ++*count;
    return 0;
  }
  *length = static_cast<int32_t>(steps);
  if (closed)
    ++*count;
  else
    t.Undo(list, 0, listed);
  return 0;
}

// Scans row by row for left edges of solid areas and traces each boundary once under its own
// label. count must come in as 0 to stay in step with the labels; length keeps the steps of the
// last trace only.
int CDFCTraceAllContours(const uint8_t* image, int width, int height, int startX, int startY, uint8_t* mark,
                         int32_t* count, int32_t* length) {
  (void)startX;
  (void)startY;
  if (image == nullptr || mark == nullptr || count == nullptr || length == nullptr || width <= 0 || height <= 0)
    return 0;
  memset(mark, 255, static_cast<size_t>(width) * height);
  Tracer t{image, width, height, mark};
  std::vector<int32_t> list(static_cast<size_t>(12LL * (width + height) + 10));
  int label = 1;
  if (width <= 4) return 0;
  for (int r = 0; r < height; ++r)
    for (int j = 0; j <= width - 5; ++j) {
      // Stops after label 254, because 255 means unreached in mark.
      if (*count > 253) return 0;
      if (t.Value(j, r) != 0) continue;
      bool pattern = true;
      // A start needs a 0 followed by four 255 pixels, with the last three columns solid for two
      // more rows. Thin strokes and specks fail, as does anything in the bottom two rows.
      for (int k = 1; k <= 4 && pattern; ++k) pattern = t.Value(j + k, r) == 255;
      for (int dy = 1; dy <= 2 && pattern; ++dy)
        for (int k = 2; k <= 4 && pattern; ++k) pattern = t.Value(j + k, r + dy) == 255;
      // An already marked pixel belongs to a boundary traced earlier.
      if (!pattern || mark[static_cast<int64_t>(r) * width + j + 1] != 255) continue;
      /* The trace starts at the pattern pixel it found. */
      const int sx = j + 1, sy = r;
      // The start takes slot 0 and Trace fills from 1, so that an undo clears the start as well.
      list[0] = sy * width + sx;
      mark[static_cast<int64_t>(sy) * width + sx] = static_cast<uint8_t>(label);
      bool closed = false;
      size_t listed = 1;
      const int64_t steps = t.Trace(sx, sy, static_cast<uint8_t>(label), list, 1, &closed, &listed);
      *length = static_cast<int32_t>(steps < 0 ? 1 : steps);
      if (closed) {
        ++*count;
        ++label;
      } else {
        // The label was not advanced, so the next boundary reuses it.
        t.Undo(list, 0, listed);
      }
    }
  return 0;
}

// Maps each output pixel into the quadrilateral and blends four source pixels. A buffer passed in
// *out is reused and must hold 1172 x 1046 x 3 bytes; with null one is allocated. resolution only
// reaches the debug image.
int CDFCWarpQuad(const uint8_t* src, int srcWidth, int unused, uint16_t resolution, int32_t x0, int32_t x1, int32_t x2,
                 int32_t x3, int32_t y0, int32_t y1, int32_t y2, int32_t y3, uint8_t** out, uint32_t* outWidth,
                 int32_t* outHeight, NIDATA* pNi) {
  (void)unused;
  constexpr int kW = 1172, kH = 1046;
  if (src == nullptr || out == nullptr || outWidth == nullptr || outHeight == nullptr || pNi == nullptr ||
      srcWidth <= 0)
    return -4003;
  if (pNi->InImage.BitsPerPixel != 24) return -4002;
  *outWidth = kW;
  *outHeight = kH;
  if (*out == nullptr) {
    *out = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(kW) * kH * 3, 0));
    if (*out == nullptr) return -4001;
  }
  const int64_t W = srcWidth, H = pNi->InImage.Line;
  // A is the step per output row, B per column.
  const double A = (x2 - x0) / 1046.0, B = (x1 - x0) / 1172.0;
  // C is the corner's deviation from a parallelogram, x3 - x1 - x2 + x0, over 1172 x 1046 =
  // 1225912; it is 0 when opposite sides are parallel.
  const double C = (x3 - 1172 * B - 1046 * A - x0) / 1225912.0;
  const double At = (y2 - y0) / 1046.0, Bt = (y1 - y0) / 1172.0;
  const double Ct = (y3 - 1172 * Bt - 1046 * At - y0) / 1225912.0;
  uint8_t* o = *out;
  for (int i = 0; i < kH; ++i)
    for (int j = 0; j < kW; ++j) {
      const double x = x0 + A * i + B * j + C * i * j, y = y0 + At * i + Bt * j + Ct * i * j;
      const double fx = x - static_cast<int64_t>(x), fy = y - static_cast<int64_t>(y);
      const int64_t ix = static_cast<int64_t>(x), iy = static_cast<int64_t>(y);
      auto px = [&](int64_t xx, int64_t yy, int c) -> double {
        // Neighbours beyond the source blend in as black, so corners may lie outside the photo.
        return xx < 0 || yy < 0 || xx >= W || yy >= H ? 0.0 : src[(yy * W + xx) * 3 + c];
      };
      uint8_t* p = o + (static_cast<int64_t>(i) * kW + j) * 3;
      for (int c = 0; c < 3; ++c) {
        const double v = (1 - fx) * (1 - fy) * px(ix, iy, c) + fx * (1 - fy) * px(ix + 1, iy, c) +
                         (1 - fx) * fy * px(ix, iy + 1, c) + fx * fy * px(ix + 1, iy + 1, c);
        p[c] = static_cast<uint8_t>(static_cast<int>(v));
      }
    }
  DebugSaveImage(0, o, kW, kH, kW * 3, 4, resolution, resolution, "CropDeskewForCamera_out.tif");
  return 0;
}
