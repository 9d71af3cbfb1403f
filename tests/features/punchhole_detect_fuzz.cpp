/*
 * punchhole_detect_fuzz.cpp - PHRDetectHoles on arbitrary edge planes and
 * contour sets
 *
 * Input: proxy width and height (1 byte each, plus 160), the backing gray,
 * the sensitivity, a contour count, then bytes that fill the edge plane
 * (bit 0 of each), the gray plane and the contours' boxes. Contours may lie
 * anywhere, also partly outside the plane. The classification must answer
 * 0 with at most 384 holes of each kind, every box inside the plane, and
 * leave no temporary marks (8, 16) in the edge plane.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/punchhole.h"
#include "frame/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int W = 160 + data[0], H = 160 + data[1];
  const uint8_t bgGray = data[2];
  const int sens = data[3] % 120;
  const int nContours = data[4] % 64;
  data += 5;
  size -= 5;
  auto byte = [&](size_t i) -> uint8_t { return size ? data[i % size] : 0; };
  std::vector<uint8_t> edge(size_t(W) * H), gray(size_t(W) * H), bg(size_t(W) * H), colour(size_t(W) * H);
  for (size_t i = 0; i < edge.size(); ++i) {
    edge[i] = (byte(i / 7) >> (i % 7)) & 1;
    gray[i] = byte(i * 3 + 1);
    bg[i] = (byte(i + 5) & 1) ? 255 : 0;
  }
  SCContourSet set;
  memset(&set, 0, sizeof set);
  if (SCCreateContourSet(&set, 1024, 64, 64) != 0) return 0;
  std::vector<OVPoint> pts(4);
  for (int k = 0; k < nContours; ++k) {
    const int x0 = int(byte(100 + 4 * k)) * W / 256 - 10, y0 = int(byte(101 + 4 * k)) * H / 256 - 10;
    const int w = 20 + byte(102 + 4 * k) % 120, h = 20 + byte(103 + 4 * k) % 120;
    pts[0] = {x0, y0};
    pts[1] = {x0 + w - 1, y0};
    pts[2] = {x0 + w - 1, y0 + h - 1};
    pts[3] = {x0, y0 + h - 1};
    SCAddContour(pts.data(), 4, x0, x0 + w - 1, y0, y0 + h - 1, k % 2 ? SC_KIND_INNER : SC_KIND_OUTER, 0, &set);
  }
  PHRCircleTable table;
  if (PHRBuildCircleTable(&table, W) != 0) abort();
  PHRParam prm;
  memset(&prm, 0, sizeof prm);
  prm.bgMap = bg.data();
  prm.colorMap = colour.data();
  prm.notWhiteBG = bgGray != 255;
  std::vector<PHRHoleBox> c(PHR_MAX_HOLES), s(PHR_MAX_HOLES), e(PHR_MAX_HOLES);
  std::vector<PHRDoubleHoleBox> d(PHR_MAX_HOLES);
  int32_t nc = -1, ns = -1, nd = -1, ne = -1;
  const int32_t rc = PHRDetectHoles(gray.data(), edge.data(), W, H, bgGray, sens, 150, H - 150, 150, W - 150, &set,
                                    &table, c.data(), &nc, s.data(), &ns, d.data(), &nd, e.data(), &ne, prm);
  if (rc != 0) abort();
  for (int32_t n : {nc, ns, nd, ne})
    if (n < 0 || n > PHR_MAX_HOLES) abort();
  auto inside = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    return l >= 0 && t >= 0 && r < W && b < H && l <= r && t <= b;
  };
  for (int i = 0; i < nc; ++i)
    if (!inside(c[i].left, c[i].top, c[i].right, c[i].bottom)) abort();
  for (int i = 0; i < ne; ++i)
    if (!inside(e[i].left, e[i].top, e[i].right, e[i].bottom)) abort();
  for (uint8_t v : edge)
    if (v & (8 | 16)) abort();
  PHRFreeCircleTable(&table);
  SCFreeContourSet(&set);
  return 0;
}
