/*
 * chinese_fuzz.cpp - the stroke path on small random tiles with random
 *                    contour lists
 *
 * Input: width, height (1 byte each), pixel kind, line angle, offsets, then
 * contour descriptions (kind byte: single points, boxes that may reach far
 * beyond the tile, long thin shapes, random outlines) and the pixels
 * (repeated). Only bins 0, 90, 180 and 270 may change.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "orientation/aochinese.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int w = 1 + data[0] % 96, h = 1 + data[1] % 96;
  const int kinds[3] = {AO_PIXEL_BW, AO_PIXEL_RGB, AO_PIXEL_GRAY};
  const int kind = kinds[data[2] % 3];
  const double angle = (data[3] % 4 == 0) ? 0.0 : data[3] * 359.0 / 255.0;
  const int rowOffset = static_cast<int8_t>(data[4]) / 8, colOffset = static_cast<int8_t>(data[5]) / 8;
  const int ncont = data[6] % 12;
  data += 7;
  size -= 7;
  size_t at = 0;
  auto next = [&]() -> int { return size ? data[at++ % size] : 0; };

  std::vector<std::vector<ZRPoint>> pts(static_cast<size_t>(ncont));
  std::vector<AOContour> cs(static_cast<size_t>(ncont));
  for (int i = 0; i < ncont; ++i) {
    std::vector<ZRPoint>& p = pts[static_cast<size_t>(i)];
    const int k = next() % 5;
    const int x = next() % 128 - 32, y = next() % 128 - 32;
    if (k == 0) {
      p.push_back({x, y});
    } else if (k <= 3) {
      /* moderate boxes, boxes far larger than the tile, long thin shapes */
      int bw = k == 1 ? 2 + next() % 64 : k == 2 ? 1 + next() * 2 : 1 + next() % 3;
      int bh = k == 1 ? 2 + next() % 64 : k == 2 ? 1 + next() * 2 : 1 + next();
      if (k == 3 && (next() & 1)) std::swap(bw, bh);
      for (int t = 0; t < bw; t += 3) p.push_back({x + t, y}), p.push_back({x + t, y + bh - 1});
      for (int t = 0; t < bh; t += 3) p.push_back({x, y + t}), p.push_back({x + bw - 1, y + t});
    } else {
      const int n = 1 + next() % 40;
      for (int t = 0; t < n; ++t) p.push_back({next() % 120 - 10, next() % 120 - 10});
    }
    AOContour& c = cs[static_cast<size_t>(i)];
    c.points = p.data();
    c.count = static_cast<int32_t>(p.size());
    c.minX = c.maxX = p[0].iX;
    c.minY = c.maxY = p[0].iY;
    for (const ZRPoint& q : p) {
      c.minX = std::min(c.minX, q.iX), c.maxX = std::max(c.maxX, q.iX);
      c.minY = std::min(c.minY, q.iY), c.maxY = std::max(c.maxY, q.iY);
    }
  }
  const int bpl = kind == AO_PIXEL_BW ? (w + 7) / 8 : kind == AO_PIXEL_RGB ? w * 3 : w;
  std::vector<uint8_t> page(static_cast<size_t>(bpl) * h);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(next());
  AOContourList list{cs.data(), ncont, ncont};
  int32_t votes[AO_VOTE_BINS] = {0};
  AOChineseProc(reinterpret_cast<const char*>(page.data()), rowOffset, colOffset, nullptr, &list, w, h, bpl, angle,
                kind, 0, votes);
  for (int b = 0; b < AO_VOTE_BINS; ++b)
    if (b % 90 != 0 && votes[b] != 0) abort();
  return 0;
}
