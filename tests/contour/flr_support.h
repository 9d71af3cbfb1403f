/*
 * flr_support.h - small fixtures of the form-lines removal tests
 *
 *   WorkImage      an 8-bit labelled raster with its ZRImage record
 *   DrawBar        a straight bar at an angle, optionally with ragged edges
 *   Measure        region box and the angled projections of a component
 *   PoolGuard      frees pool 1 after a case
 *   FailAlloc      a frame allocator that refuses after n blocks
 */
#ifndef OV_TESTS_CONTOUR_FLR_SUPPORT_H
#define OV_TESTS_CONTOUR_FLR_SUPPORT_H

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "contour/formlines/flrrecords.h"
#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "contour/zrshear.h"
#include "frame/memory.h"

namespace flrtest {

inline int64_t Tag() {
  static const char anchor = 0;
  return reinterpret_cast<intptr_t>(&anchor);
}

struct WorkImage {
  int w, h;
  std::vector<uint8_t> px;
  ZRImage img{};
  WorkImage(int width, int height, int res = 300, uint8_t fill = 128) : w(width), h(height), px(size_t(width) * height, fill) {
    img.cpData = px.data();
    img.iWidth = w;
    img.iHeight = h;
    img.wXResolution = img.wYResolution = static_cast<uint16_t>(res);
    img.byBitsPerPixel = 8;
    img.iBytesPerLine = w;
    img.iAllocType = 0;
  }
  uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
  void Set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < w && y < h) at(x, y) = v;
  }
  void Rect(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, v);
  }
};

/* A bar of the given length and thickness along deg (y downwards), centred
 * at (cx, cy). Ragged: each edge moves by up to one pixel now and then. */
inline void DrawBar(WorkImage& im, double cx, double cy, double length, double thick, double deg, uint8_t v,
                    uint32_t ragged = 0) {
  const double a = deg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  std::mt19937 rng(ragged);
  const int steps = static_cast<int>(length * 4) + 1;
  std::vector<int> jitterTop(steps, 0), jitterBottom(steps, 0);
  if (ragged) {
    int jt = 0, jb = 0;
    for (int i = 0; i < steps; ++i) {
      if (rng() % 24 == 0) jt = int(rng() % 3) - 1;
      if (rng() % 24 == 0) jb = int(rng() % 3) - 1;
      jitterTop[i] = jt;
      jitterBottom[i] = jb;
    }
  }
  const double r = std::hypot(length, thick) / 2 + 3;
  for (int y = int(cy - r); y <= int(cy + r); ++y)
    for (int x = int(cx - r); x <= int(cx + r); ++x) {
      const double dx = x - cx, dy = y - cy;
      const double u = dx * c + dy * s, n = -dx * s + dy * c;
      if (u < -length / 2 || u >= length / 2) continue;
      const int i = std::min(steps - 1, std::max(0, int((u + length / 2) * 4)));
      if (n >= -thick / 2 + jitterTop[i] * 0.5 && n < thick / 2 + jitterBottom[i] * 0.5) im.Set(x, y, v);
    }
}

/* Grows the component at the seed with label 1 into the object and projects
 * it along the angle over both axes. */
inline int Measure(WorkImage& im, FLRObject* o, int sx, int sy, int32_t angle, uint8_t from = 0) {
  ZRBuffer q1, q2;
  ZRBufferInit(&q1, nullptr, 0, 0, Tag(), 1);
  ZRBufferInit(&q2, nullptr, 0, 0, Tag(), 1);
  ZRRegionInfo r{};
  int rc = ZRRegionGrow(1, &im.img, sx, sy, 1, &r, &q1, &q2);
  if (rc != 0) return rc;
  o->iMinX = r.iMinX;
  o->iMaxX = r.iMaxX;
  o->iMinY = r.iMinY;
  o->iMaxY = r.iMaxY;
  o->iPixelCount = r.iPixelCount;
  o->iBoxWidth = r.iBoxWidth;
  o->iBoxHeight = r.iBoxHeight;
  ZRBox box{r.iMinX, r.iMaxX, r.iMinY, r.iMaxY};
  return ZRAngledProjection(1, &im.img, &box, angle, 1, 1, &o->zr_s_ProjectToHorAxis, &o->zr_s_RowShift,
                            &o->zr_s_ProjectToVerAxis, &o->zr_s_ColumnShift, 3);
}

inline void SetInts(ZRBuffer* b, const std::vector<int32_t>& v) {
  ZRBufferReserve(1, b, v.size() * 4, false, false);
  for (size_t i = 0; i < v.size(); ++i) reinterpret_cast<int32_t*>(b->cpBuf)[i] = v[i];
  b->iDataNumber = int32_t(v.size());
}

inline int g_allowed = 1 << 30;
inline void* CountingAlloc(size_t n) { return g_allowed-- > 0 ? malloc(n) : nullptr; }
inline void* CountingRealloc(void* p, size_t n) { return g_allowed-- > 0 ? realloc(p, n) : nullptr; }
inline size_t Usable(void* p) { return malloc_usable_size(p); }

/* Allocation refused after n more blocks while alive. */
struct FailAlloc {
  explicit FailAlloc(int n) {
    g_allowed = n;
    SetAllocFunctions(CountingAlloc, free, CountingRealloc, Usable);
  }
  ~FailAlloc() {
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    g_allowed = 1 << 30;
  }
};

struct PoolGuard {
  ~PoolGuard() { ZRGroupFree(1, ZR_TAG_THREAD); }
};

}  // namespace flrtest

#endif
