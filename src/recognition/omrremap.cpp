/*
 * omrremap.cpp - redraw of one grid cell of a corrected form
 *
 *   OMRRemapCell, OMRRemapCellFrom   12-bit bilinear sampling along a walk
 *   OMRRemapCellFloat                the same walk, double weights
 *   OMRSplatCell                     forward splatting into accumulators
 *
 * A cell is known by its four corners in the output and the four matching
 * points in the page. The redraw walks the cell's longest output edge one
 * pixel at a time and, from each point of it, the opposite edge one pixel
 * at a time, sampling the page at the linearly interpolated position, so
 * that the cell is a bilinear patch whose corners follow the caller's
 * transform. Cells whose walked edge has no extent are skipped.
 */
#include <cmath>
#include <cstdint>

#include "recognition/omr.h"

namespace {

struct Pt {
  double x, y;
};

inline Pt Lerp(Pt a, Pt b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

/* The point k / n of the way from a to b; the product comes first, so
 * integer corners give exact positions wherever they can. */
inline Pt Step(Pt a, Pt b, int64_t k, int64_t n) {
  const double kk = static_cast<double>(k), nn = static_cast<double>(n);
  return {a.x + (b.x - a.x) * kk / nn, a.y + (b.y - a.y) * kk / nn};
}

inline int64_t Sq(int64_t v) { return v * v; }

/* Which edge is walked: 0 top, 1 bottom, 2 left, 3 right. */
int ChooseEdge(const int d[8]) {
  const int64_t top = Sq(d[2] - d[0]) + Sq(d[3] - d[1]);
  const int64_t bottom = Sq(d[6] - d[4]) + Sq(d[7] - d[5]);
  const int64_t left = Sq(d[4] - d[0]) + Sq(d[5] - d[1]);
  const int64_t right = Sq(d[6] - d[2]) + Sq(d[7] - d[3]);
  if (top >= left && top >= right && top >= bottom) return 0;
  if (bottom >= top && bottom >= left) return 1;
  if (left >= top && left >= bottom && left >= right) return 2;
  return 3;
}

/* Walks the cell and calls put(output x, output y, source x, source y) for
 * every output pixel of the walk. Corners in s and d: TL, TR, BL, BR. */
template <class Put>
void WalkCell(const int s[8], const int d[8], Put put, bool parallel = false) {
  auto dp = [&](int i) { return Pt{static_cast<double>(d[2 * i]), static_cast<double>(d[2 * i + 1])}; };
  auto sp = [&](int i) { return Pt{static_cast<double>(s[2 * i]), static_cast<double>(s[2 * i + 1])}; };
  enum { TL = 0, TR = 1, BL = 2, BR = 3 };
  const int edge = ChooseEdge(d);
  /* Walked edge w0 -> w1, counterpart c0 -> c1; horizontal: the walk moves
   * along x and the inner walk along y; dir: the inner walk's direction. */
  int w0, w1, c0, c1, dir;
  bool horizontal;
  switch (edge) {
    case 0: w0 = TL, w1 = TR, c0 = BL, c1 = BR, horizontal = true, dir = 1; break;
    case 1: w0 = BL, w1 = BR, c0 = TL, c1 = TR, horizontal = true, dir = -1; break;
    case 2: w0 = TL, w1 = BL, c0 = TR, c1 = BR, horizontal = false, dir = 1; break;
    default: w0 = TR, w1 = BR, c0 = TL, c1 = BL, horizontal = false, dir = -1; break;
  }
  const int start = horizontal ? d[2 * w0] : d[2 * w0 + 1];
  const int end = horizontal ? d[2 * w1] : d[2 * w1 + 1];
  const int64_t steps = static_cast<int64_t>(end) - start;
  if (steps <= 0) return;
  /* In a cell that is an upright rectangle of the output every step of the
   * walk paints its own column (or row), so the steps may run side by side
   * with the same result. */
  const bool upright = d[0] == d[4] && d[2] == d[6] && d[1] == d[3] && d[5] == d[7];
#pragma omp parallel for schedule(dynamic, 16) if (parallel && upright && steps >= 64)
  for (int64_t k = 0; k <= steps; ++k) {
    const Pt ow = Step(dp(w0), dp(w1), k, steps), oc = Step(dp(c0), dp(c1), k, steps);
    const Pt sw = Step(sp(w0), sp(w1), k, steps), sc = Step(sp(c0), sp(c1), k, steps);
    /* Inner walk along the minor coordinate, from the walked edge. */
    const double wm = horizontal ? ow.y : ow.x, cm = horizontal ? oc.y : oc.x;
    const int64_t inner = dir > 0 ? static_cast<int64_t>(cm) - static_cast<int64_t>(wm) + 1
                                  : static_cast<int64_t>(wm) - static_cast<int64_t>(cm) + 1;
    if (inner <= 0) continue;
    const int64_t first = static_cast<int64_t>(wm + 0.5);
    const double wa = horizontal ? ow.x : ow.y, ca = horizontal ? oc.x : oc.y;
    for (int64_t j = 0; j < inner; ++j) {
      const int64_t span = inner > 1 ? inner - 1 : 1;
      const int64_t minor = first + dir * j;
      const int64_t major =
          static_cast<int64_t>(wa + (ca - wa) * static_cast<double>(j) / static_cast<double>(span) + 0.5);
      const Pt src = Step(sw, sc, j, span);
      if (horizontal)
        put(major, minor, src.x, src.y);
      else
        put(minor, major, src.x, src.y);
    }
  }
}

inline bool Sampleable(double sx, double sy, int pixel, int line) {
  return !(sx < 0 || sx > pixel - 1 || sy < 0 || sy > line - 2);
}

}  // namespace

int OMRRemapCellFrom(const OMRSource& src, int pixel, int line, const int s[8], const int d[8], uint8_t* out,
                     int outWidth, int outHeight) {
  if (src.data == nullptr || out == nullptr || pixel <= 0 || line <= 0 || outWidth <= 0 || outHeight <= 0)
    return -4003;
  const int channels = src.channels;
  WalkCell(s, d, [&](int64_t ox, int64_t oy, double sx, double sy) {
    if (ox < 0 || ox >= outWidth || oy < 0 || oy >= outHeight) return;
    if (!Sampleable(sx, sy, pixel, line)) return;
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const uint64_t fx = static_cast<uint64_t>((sx - ix) * 4096);
    const uint64_t fy = static_cast<uint64_t>((sy - iy) * 4096);
    const uint8_t* p0 = src.data + iy * src.stride + static_cast<int64_t>(ix) * src.bpp + src.offset;
    const uint8_t* p1 = p0 + src.stride;
    const bool right = ix + 1 < pixel;
    uint8_t* o = out + (oy * outWidth + ox) * channels;
    for (int c = 0; c < channels; ++c) {
      uint64_t v = p0[c] * (4096 - fx) * (4096 - fy) + p1[c] * (4096 - fx) * fy;
      if (right) v += p0[c + src.bpp] * fx * (4096 - fy) + p1[c + src.bpp] * fx * fy;
      o[c] = static_cast<uint8_t>(v >> 24);
    }
  }, true);
  return 0;
}

int OMRRemapCell(const uint8_t* src, int pixel, int line, uint8_t mode, int reserved, int sTLx, int sTLy, int sTRx,
                 int sTRy, int sBLx, int sBLy, int sBRx, int sBRy, int dTLx, int dTLy, int dTRx, int dTRy, int dBLx,
                 int dBLy, int dBRx, int dBRy, uint8_t** out, int outWidth, int outHeight) {
  (void)reserved;
  if (mode != 2 && mode != 4) return -4002;
  if (out == nullptr) return -4003;
  const int bpp = mode == 2 ? 1 : 3;
  const OMRSource source{src, static_cast<int64_t>(pixel) * bpp, bpp, 0, bpp};
  const int s[8] = {sTLx, sTLy, sTRx, sTRy, sBLx, sBLy, sBRx, sBRy};
  const int d[8] = {dTLx, dTLy, dTRx, dTRy, dBLx, dBLy, dBRx, dBRy};
  return OMRRemapCellFrom(source, pixel, line, s, d, *out, outWidth, outHeight);
}

int OMRRemapCellFloat(const uint8_t* src, int pixel, int line, uint8_t mode, int reserved, int sTLx, int sTLy,
                      int sTRx, int sTRy, int sBLx, int sBLy, int sBRx, int sBRy, int dTLx, int dTLy, int dTRx,
                      int dTRy, int dBLx, int dBLy, int dBRx, int dBRy, uint8_t** out, int outWidth, int outHeight) {
  (void)reserved;
  if (mode != 2 && mode != 4) return -4002;
  if (src == nullptr || out == nullptr || *out == nullptr || pixel <= 0 || line <= 0 || outWidth <= 0 ||
      outHeight <= 0)
    return -4003;
  const int bpp = mode == 2 ? 1 : 3;
  const int64_t stride = static_cast<int64_t>(pixel) * bpp;
  const int s[8] = {sTLx, sTLy, sTRx, sTRy, sBLx, sBLy, sBRx, sBRy};
  const int d[8] = {dTLx, dTLy, dTRx, dTRy, dBLx, dBLy, dBRx, dBRy};
  uint8_t* dst = *out;
  WalkCell(s, d, [&](int64_t ox, int64_t oy, double sx, double sy) {
    if (ox < 0 || ox >= outWidth || oy < 0 || oy >= outHeight) return;
    if (!Sampleable(sx, sy, pixel, line)) return;
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const double fx = sx - ix, fy = sy - iy;
    const uint8_t* p0 = src + iy * stride + static_cast<int64_t>(ix) * bpp;
    const uint8_t* p1 = p0 + stride;
    const bool right = ix + 1 < pixel;
    uint8_t* o = dst + (oy * outWidth + ox) * bpp;
    for (int c = 0; c < bpp; ++c) {
      const double p10 = right ? p0[c + bpp] : 0.0, p11 = right ? p1[c + bpp] : 0.0;
      const double v = (1 - fy) * ((1 - fx) * p0[c] + fx * p10) + fy * ((1 - fx) * p1[c] + fx * p11);
      o[c] = static_cast<uint8_t>(static_cast<int>(v));
    }
  });
  return 0;
}

int OMRSplatCell(const uint8_t* src, int pixel, int line, uint8_t mode, int reserved, int sTLx, int sTLy, int sTRx,
                 int sTRy, int sBLx, int sBLy, int sBRx, int sBRy, int dTLx, int dTLy, int dTRx, int dTRy, int dBLx,
                 int dBLy, int dBRx, int dBRy, double* values, double* weights, int outWidth, int outHeight) {
  (void)reserved;
  if (mode != 2 && mode != 4) return -4002;
  if (src == nullptr || values == nullptr || weights == nullptr || pixel <= 0 || line <= 0 || outWidth <= 0 ||
      outHeight <= 0)
    return -4003;
  const int bpp = mode == 2 ? 1 : 3;
  const int64_t stride = static_cast<int64_t>(pixel) * bpp;
  const Pt sTL{double(sTLx), double(sTLy)}, sTR{double(sTRx), double(sTRy)};
  const Pt sBL{double(sBLx), double(sBLy)}, sBR{double(sBRx), double(sBRy)};
  const Pt dTL{double(dTLx), double(dTLy)}, dTR{double(dTRx), double(dTRy)};
  const Pt dBL{double(dBLx), double(dBLy)}, dBR{double(dBRx), double(dBRy)};
  const int64_t leftLen = Sq(dBLx - dTLx) + Sq(dBLy - dTLy), rightLen = Sq(dBRx - dTRx) + Sq(dBRy - dTRy);
  const int64_t topLen = Sq(dTRx - dTLx) + Sq(dTRy - dTLy), bottomLen = Sq(dBRx - dBLx) + Sq(dBRy - dBLy);
  const int64_t yFirst = rightLen > leftLen ? dTRy : dTLy, yLast = rightLen > leftLen ? dBRy : dBLy;
  const int64_t xFirst = topLen >= bottomLen ? dTLx : dBLx, xLast = topLen >= bottomLen ? dTRx : dBRx;
  const int64_t rows = yLast - yFirst, cols = xLast - xFirst;
  for (int64_t i = 0; i <= rows; ++i) {
    const double t = rows > 0 ? static_cast<double>(i) / static_cast<double>(rows) : 0.0;
    const Pt oL = Lerp(dTL, dBL, t), oR = Lerp(dTR, dBR, t);
    const Pt sL = Lerp(sTL, sBL, t), sR = Lerp(sTR, sBR, t);
    for (int64_t j = 0; j <= cols; ++j) {
      const double u = cols > 0 ? static_cast<double>(j) / static_cast<double>(cols) : 0.0;
      const Pt sp = Lerp(sL, sR, u), op = Lerp(oL, oR, u);
      if (!(sp.x >= 0 && sp.x < pixel - 1 && sp.y >= 0 && sp.y < line - 1)) continue;
      if (!(op.x >= 0 && op.x < outWidth - 1 && op.y >= 0 && op.y < outHeight - 1)) continue;
      const int ix = static_cast<int>(sp.x), iy = static_cast<int>(sp.y);
      const uint64_t fx = static_cast<uint64_t>((sp.x - ix) * 4096);
      const uint64_t fy = static_cast<uint64_t>((sp.y - iy) * 4096);
      const uint8_t* p0 = src + iy * stride + static_cast<int64_t>(ix) * bpp;
      const uint8_t* p1 = p0 + stride;
      const int ox = static_cast<int>(op.x), oy = static_cast<int>(op.y);
      const double fu = op.x - ox, fv = op.y - oy;
      const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
      const int64_t at[4] = {int64_t(oy) * outWidth + ox, int64_t(oy) * outWidth + ox + 1,
                             int64_t(oy + 1) * outWidth + ox, int64_t(oy + 1) * outWidth + ox + 1};
      for (int c = 0; c < bpp; ++c) {
        const uint64_t v = p0[c] * (4096 - fx) * (4096 - fy) + p0[c + bpp] * fx * (4096 - fy) +
                           p1[c] * (4096 - fx) * fy + p1[c + bpp] * fx * fy;
        const double sample = static_cast<double>((v >> 24) & 0xFF);
        for (int q = 0; q < 4; ++q) values[at[q] * bpp + c] += sample * w[q];
      }
      for (int q = 0; q < 4; ++q) weights[at[q]] += w[q];
    }
  }
  return 0;
}
