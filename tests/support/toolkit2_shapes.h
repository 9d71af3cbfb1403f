/*
 * toolkit2_shapes.h - small bilevel shape images for the contour, labelling
 *                     and mask tests of the toolkit
 *
 *   Bitmap              width x height bytes, 0 background
 *   Bitmap::Rect/Ring/Disk  filled rectangle, rectangular ring, disc
 *   MakeShapePage       separated random rectangles, rings (>= 2 thick) and
 *                       discs, some nested in ring holes, on a clear frame
 *   MakeSpeckle         random pixels of a density, for labelling
 *   ToBytes             a plain byte vector of any trivially copyable array
 */
#ifndef OV_TESTS_TOOLKIT2_SHAPES_H
#define OV_TESTS_TOOLKIT2_SHAPES_H

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

struct Bitmap {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Bitmap(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  uint8_t* data() { return px.data(); }
  void Rect(int x0, int y0, int x1, int y1, uint8_t v = 255) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
  }
  void Ring(int x0, int y0, int x1, int y1, int t, uint8_t v = 255) {
    Rect(x0, y0, x1, y1, v);
    Rect(x0 + t, y0 + t, x1 - t, y1 - t, 0);
  }
  void Disk(int cx, int cy, int r, uint8_t v = 255) {
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) at(x, y) = v;
  }
};

/* Shapes placed in a grid of cells so that they never touch. */
inline Bitmap MakeShapePage(int cellsX, int cellsY, int cell, uint32_t seed) {
  Bitmap b(cellsX * cell + 2, cellsY * cell + 2);
  std::mt19937 rng(seed);
  for (int cy = 0; cy < cellsY; ++cy)
    for (int cx = 0; cx < cellsX; ++cx) {
      const int x0 = 1 + cx * cell + 1, y0 = 1 + cy * cell + 1;
      const int span = cell - 3;
      const int kind = static_cast<int>(rng() % 4);
      const int w = span / 2 + static_cast<int>(rng() % (span / 2)), h = span / 2 + static_cast<int>(rng() % (span / 2));
      if (kind == 0) {
        b.Rect(x0, y0, x0 + w, y0 + h);
      } else if (kind == 1) {
        b.Ring(x0, y0, x0 + w, y0 + h, 2 + static_cast<int>(rng() % 3));
      } else if (kind == 2) {
        const int r = std::min(w, h) / 2;
        b.Disk(x0 + r, y0 + r, r);
      } else {
        /* ring with an island in its hole */
        b.Ring(x0, y0, x0 + span, y0 + span, 2);
        b.Rect(x0 + 5, y0 + 5, x0 + span - 5, y0 + span - 5);
        if (span > 16) b.Rect(x0 + 8, y0 + 8, x0 + span - 8, y0 + span - 8, 0);
      }
    }
  return b;
}

inline Bitmap MakeSpeckle(int w, int h, double density, uint32_t seed, uint8_t v = 255) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (auto& p : b.px) p = u(rng) < density ? v : 0;
  return b;
}

template <class T>
std::vector<uint8_t> ToBytes(const T* p, size_t n) {
  std::vector<uint8_t> v(n * sizeof(T));
  if (n) std::memcpy(v.data(), p, v.size());
  return v;
}

#endif
