// Generated A4 faces for the two-side merge: page-filling lines of "text"
// and a colour photo (smooth hues) with sensor noise, and the clockwise
// quarter turns and pastes that a merge of two faces stored whole must
// reproduce.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace layout_test {

struct Img {
  int w = 0, h = 0, c = 1;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y, int k) const { return px[((size_t)y * w + x) * c + k]; }
  uint8_t* row(int y) { return &px[(size_t)y * w * c]; }
};

// c = 1 (gray), 3 (RGB) or 4 (RGBX, X = 255); A4 unless told otherwise.
// The photo covers the middle third of the page; everything else is paper with lines of word boxes.
// With a border (inches), the page lies in the middle of a larger scan on a
// backing of the given level.
//
// A face is drawn once as R, G, B and gray per pixel (the noise draws do
// not depend on the channels); the last two drawn are kept, and each
// channel count takes its bytes from them.
struct FaceKey {
  int dpi;
  unsigned seed;
  double border;
  int backing;
  double wIn, hIn;
  bool operator==(const FaceKey& o) const {
    return dpi == o.dpi && seed == o.seed && border == o.border && backing == o.backing && wIn == o.wIn && hIn == o.hIn;
  }
};

// (int)(100 * sin(x)) (cos with quarter) from a table of sin over a turn
// in 4096 linear steps, which miss sin by under 3e-7: 100 times that lies
// within 3e-5 of 100 sin x, so wherever it keeps 1e-3 clear of a whole
// number it truncates as the library's value does; elsewhere the library
// decides.
class HueSteps {
 public:
  HueSteps() {
    for (int k = 0; k <= kSteps; ++k) sin_[k] = std::sin(6.283185307179586 * k / kSteps);
  }
  int Sin100(double x) const { return Level(x, 0.0, false); }
  int Cos100(double x) const { return Level(x, 0.25, true); }

 private:
  static constexpr int kSteps = 4096;
  int Level(double x, double quarter, bool cosine) const {
    const double turns = x * 0.15915494309189535 + quarter;
    const double a = (turns - std::floor(turns)) * kSteps;
    const int i = std::min((int)a, kSteps - 1);
    const double v = 100 * (sin_[i] + (a - i) * (sin_[i + 1] - sin_[i]));
    if (std::fabs(v - std::floor(v + 0.5)) > 1e-3) return (int)v;
    return (int)(100 * (cosine ? std::cos(x) : std::sin(x)));
  }
  double sin_[kSteps + 1];
};

inline Img DrawFaceRgbY(const FaceKey& k) {
  static const HueSteps hue;
  const int dpi = k.dpi, backing = k.backing;
  const unsigned seed = k.seed;
  const double wIn = k.wIn, hIn = k.hIn;
  Img m;
  const int bx = (int)(k.border * dpi), pw = (int)(wIn * dpi), ph = (int)(hIn * dpi);
  m.w = pw + 2 * bx;
  m.h = ph + 2 * bx;
  m.c = 4;
  m.px.resize((size_t)m.w * m.h * 4);
  uint32_t rnd = seed * 2654435761u + 17;
  const int lineH = dpi / 6, wordGap = dpi / 12;
  std::vector<double> xis((size_t)m.w);
  for (int x = 0; x < m.w; ++x) xis[(size_t)x] = (double)(x - bx) / dpi;
  for (int y = 0; y < m.h; ++y) {
    const double yi = (double)(y - bx) / dpi;
    for (int x = 0; x < m.w; ++x) {
      const double xi = xis[(size_t)x];
      int r = 240, g = 238, b = 232;  // paper
      if (x < bx || y < bx || x >= bx + pw || y >= bx + ph) {
        r = g = b = backing;
      } else if (yi > 3.9 && yi < 7.8 && xi > 1.0 && xi < 7.2) {
        // the photo: smooth hues that differ per face
        const double t = 0.9 * xi + 0.4 * yi + seed;
        r = 128 + hue.Sin100(t);
        g = 128 + hue.Sin100(1.3 * t + 0.7 * yi);
        b = 128 + hue.Cos100(0.8 * xi - 1.1 * yi + seed);
      } else if (xi > 0.6 && xi < wIn - 0.6 && yi > 0.6 && yi < hIn - 0.6) {
        const int line = (y - bx) / lineH, inLine = (y - bx) % lineH, xx = x - bx;
        const int word = (xx + line * 37 + (int)seed * 11) / (dpi / 2 + (line % 3) * 7);
        const bool gap = (xx + line * 37 + (int)seed * 11) % (dpi / 2 + (line % 3) * 7) < wordGap;
        if (inLine > lineH / 4 && inLine < lineH * 3 / 4 && !gap && (word + line) % 7 != 0) r = g = b = 35;
      }
      rnd = rnd * 1664525u + 1013904223u;
      const int n = (int)(rnd >> 29) - 4;  // sensor noise, -4..3
      uint8_t* p = &m.px[((size_t)y * m.w + x) * 4];
      auto cl = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = cl(r + n);
      p[1] = cl(g + n);
      p[2] = cl(b + n);
      p[3] = cl((299 * r + 587 * g + 114 * b) / 1000 + n);
    }
  }
  return m;
}

inline Img A4Face(int dpi, int c, unsigned seed, double border = 0, int backing = 20, double wIn = 8.27,
                  double hIn = 11.69) {
  static std::vector<std::pair<FaceKey, Img>> kept;
  const FaceKey key{dpi, seed, border, backing, wIn, hIn};
  const Img* rgby = nullptr;
  for (const auto& k : kept)
    if (k.first == key) rgby = &k.second;
  if (rgby == nullptr) {
    if (kept.size() >= 2) kept.erase(kept.begin());
    kept.emplace_back(key, DrawFaceRgbY(key));
    rgby = &kept.back().second;
  }
  Img m;
  m.w = rgby->w;
  m.h = rgby->h;
  m.c = c;
  const size_t n = (size_t)m.w * m.h;
  m.px.resize(n * c);
  const uint8_t* q = rgby->px.data();
  uint8_t* p = m.px.data();
  for (size_t i = 0; i < n; ++i, q += 4, p += c) {
    if (c == 1) {
      p[0] = q[3];
    } else {
      p[0] = q[0], p[1] = q[1], p[2] = q[2];
      if (c == 4) p[3] = 255;
    }
  }
  return m;
}

// Clockwise quarter turns.
inline Img Turn(const Img& s, int deg) {
  deg = ((deg % 360) + 360) % 360;
  if (deg == 0) return s;
  Img d;
  d.w = deg == 180 ? s.w : s.h;
  d.h = deg == 180 ? s.h : s.w;
  d.c = s.c;
  d.px.resize(s.px.size());
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      int sx, sy;
      if (deg == 90) sx = y, sy = s.h - 1 - x;
      else if (deg == 180) sx = s.w - 1 - x, sy = s.h - 1 - y;
      else sx = s.w - 1 - y, sy = x;
      uint8_t* to = &d.px[((size_t)y * d.w + x) * s.c];
      const uint8_t* from = &s.px[((size_t)sy * s.w + sx) * s.c];
      for (int k = 0; k < s.c; ++k) to[k] = from[k];
    }
  return d;
}

// Both faces pasted at the top-left of their bands, the rest the fill
// (a pad pixel of four bytes carries 0 in its fourth byte).
inline Img Paste(const Img& a, const Img& b, bool stacked, const uint8_t fill[3]) {
  Img d;
  d.w = stacked ? std::max(a.w, b.w) : a.w + b.w;
  d.h = stacked ? a.h + b.h : std::max(a.h, b.h);
  d.c = a.c;
  d.px.resize((size_t)d.w * d.h * d.c);
  for (size_t i = 0; i < (size_t)d.w * d.h; ++i) {
    uint8_t* p = &d.px[i * d.c];
    if (d.c == 1) {
      p[0] = fill[0];
    } else {
      p[0] = fill[0], p[1] = fill[1], p[2] = fill[2];
      if (d.c == 4) p[3] = 0;
    }
  }
  auto put = [&](const Img& s, int ox, int oy) {
    for (int y = 0; y < s.h; ++y)
      std::memcpy(&d.px[((size_t)(y + oy) * d.w + ox) * d.c], &s.px[(size_t)y * s.w * s.c], (size_t)s.w * s.c);
  };
  put(a, 0, 0);
  put(b, stacked ? 0 : a.w, stacked ? a.h : 0);
  return d;
}

}  // namespace layout_test
