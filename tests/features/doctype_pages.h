/*
 * doctype_pages.h - generated pages for the document-type tests
 *
 *   DtKind          text on white or tinted paper, full-page photo, text
 *                   with a photo, text with a colour chart
 *   MakeDtPage      a page of a kind, size in inches, resolution, 1 or 3
 *                   channels (RGB), deterministic for a seed; the gray
 *                   page is the luma of the colour one, and the last few
 *                   colour pages are kept for the next asks; the noise
 *                   of full-page photos is kept as well (the photos of a
 *                   seed share the start of one stream)
 *
 * "Text" is rows of glyph-sized stroke clusters; a "photo" is a smooth
 * field of several hues with sensor-like noise. Its waves come from a table
 * of sin wherever the noisy level truncates as the library's sin would make
 * it, so the pages are the same either way.
 */
#ifndef OV_TESTS_FEATURES_DOCTYPE_PAGES_H
#define OV_TESTS_FEATURES_DOCTYPE_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/normal_draws.h"

enum class DtKind { TextWhite, TextTinted, Photo, TextPhoto, TextChart };

inline const char* DtKindName(DtKind k) {
  switch (k) {
    case DtKind::TextWhite: return "text/white";
    case DtKind::TextTinted: return "text/tinted";
    case DtKind::Photo: return "photo";
    case DtKind::TextPhoto: return "text+photo";
    case DtKind::TextChart: return "text+chart";
  }
  return "?";
}

struct DtPage {
  int width = 0, height = 0, channels = 1, res = 0;
  std::vector<uint8_t> px;
  uint8_t* At(int x, int y) { return &px[(size_t(y) * width + x) * channels]; }
};

inline void DtSet(DtPage& p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* q = p.At(x, y);
  if (p.channels == 1) {
    q[0] = uint8_t((306 * r + 601 * g + 117 * b) >> 10);
  } else {
    q[0] = r;
    q[1] = g;
    q[2] = b;
  }
}

/* sin from a table over a turn in 4096 linear steps: within 3e-7 of the
 * library's (cos by a quarter turn). */
class DtSinSteps {
 public:
  DtSinSteps() {
    for (int k = 0; k <= kSteps; ++k) sin_[k] = std::sin(6.283185307179586 * k / kSteps);
  }
  double Sin(double x, double quarter = 0) const {
    const double turns = x * 0.15915494309189535 + quarter;
    const double a = (turns - std::floor(turns)) * kSteps;
    const int i = std::min(int(a), kSteps - 1);
    return sin_[i] + (a - i) * (sin_[i + 1] - sin_[i]);
  }

 private:
  static constexpr int kSteps = 4096;
  double sin_[kSteps + 1];
};

/* A photo level before its noise: base + scale * sin (or cos) of arg, with
 * the tables' value beside it, which misses it by under 3e-5 (scale 90 at
 * most); a level without a wave is exact. */
struct DtWave {
  double approx, base, scale, arg;
  bool cosine, exact;
  double Exact() const { return exact ? approx : base + scale * (cosine ? std::cos(arg) : std::sin(arg)); }
};

/* A photo over the rectangle; its noise from rng, or the values of drawn
 * (three a pixel, in the order the pixels take them) where given. */
inline void DtPhoto(DtPage& p, int x0, int y0, int x1, int y1, std::mt19937& rng, const double* drawn = nullptr) {
  static const DtSinSteps steps;
  NormalDraws noise(0, 6);
  const double fx = 6.2831853 / (x1 - x0), fy = 6.2831853 / (y1 - y0);
  /* the terms of one variable, per column and per row (the same doubles as
   * taken pixel by pixel) */
  std::vector<double> sinU(std::max(0, x1 - x0)), u06(sinU.size()), u05(sinU.size());
  for (int x = x0; x < x1; ++x) {
    const double u = (x - x0) * fx;
    sinU[x - x0] = 90 * std::sin(1.3 * u + 0.4);
    u06[x - x0] = 0.6 * u;
    u05[x - x0] = 0.5 * u;
  }
  for (int y = y0; y < y1; ++y) {
    const double v = (y - y0) * fy;
    const double cosV = std::cos(0.7 * v), v20 = 2.0 * v, v17 = 1.7 * v;
    for (int x = x0; x < x1; ++x) {
      const double r = 128 + sinU[x - x0] * cosV;
      const double ga = u06[x - x0] + v20 + 1.0, ba = v17 - u05[x - x0];
      const DtWave rw{r, 0, 0, 0, false, true};
      const DtWave gw{110 + 80 * steps.Sin(ga), 110, 80, ga, false, false};
      const DtWave bw{100 + 90 * steps.Sin(ba, 0.25), 100, 90, ba, true, false};
      /* the level plus its noise, truncated: from the tables' level where
       * the sum keeps 1e-3 clear of a whole number, else from the exact one */
      auto c = [&](const DtWave& w) {
        const double n = drawn != nullptr ? *drawn++ : noise(rng);
        double a = w.approx + n;
        if (!w.exact && std::fabs(a - std::floor(a + 0.5)) < 1e-3) a = w.Exact() + n;
        return uint8_t(a < 0 ? 0 : (a > 255 ? 255 : a));
      };
      DtSet(p, x, y, c(rw), c(gw), c(bw));
    }
  }
}

inline void DtText(DtPage& p, int x0, int y0, int x1, int y1, std::mt19937& rng) {
  const int glyph = std::max(4, p.res / 12), line = p.res / 5, stroke = std::max(1, p.res / 100);
  std::uniform_int_distribution<int> word(2, 9), bits(0, 15);
  for (int by = y0; by + glyph < y1; by += line) {
    int x = x0;
    while (true) {
      const int n = word(rng);
      if (x + n * glyph > x1) break;
      for (int i = 0; i < n; ++i, x += glyph) {
        const int m = bits(rng) | 1;
        for (int y = by; y < by + glyph; ++y)
          for (int xx = x; xx < x + glyph - stroke; ++xx) {
            const int dx = xx - x, dy = y - by;
            const bool on = ((m & 1) && dx < stroke) || ((m & 2) && dy < stroke) ||
                            ((m & 4) && dy >= glyph - stroke) || ((m & 8) && dx >= glyph - 2 * stroke);
            if (on) DtSet(p, xx, y, 25, 25, 30);
          }
      }
      x += glyph;
    }
  }
}

inline DtPage DrawDtPage(DtKind kind, double wIn, double hIn, int res, int channels, uint32_t seed) {
  DtPage p;
  p.width = int(wIn * res);
  p.height = int(hIn * res);
  p.channels = channels;
  p.res = res;
  p.px.assign(size_t(p.width) * p.height * channels, 0);
  std::mt19937 rng(seed);
  const bool tinted = kind == DtKind::TextTinted;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (tinted) DtSet(p, x, y, 238, 226, 188);
      else DtSet(p, x, y, 246, 246, 244);
  const int m = res / 2;
  switch (kind) {
    case DtKind::Photo:
      // a fresh engine: the start of the seed's stream, which every full-page
      // photo of the seed shares
      DtPhoto(p, 0, 0, p.width, p.height, rng, NormalDrawsFromSeed(seed, 0, 6, size_t(p.width) * p.height * 3));
      break;
    case DtKind::TextWhite:
    case DtKind::TextTinted: DtText(p, m, m, p.width - m, p.height - m, rng); break;
    case DtKind::TextPhoto:
      DtText(p, m, m, p.width - m, p.height - m, rng);
      DtPhoto(p, m, p.height / 3, p.width - m, p.height * 2 / 3, rng);
      break;
    case DtKind::TextChart: {
      DtText(p, m, m, p.width - m, p.height - m, rng);
      const uint8_t colours[6][3] = {{220, 30, 30}, {30, 160, 40}, {30, 60, 200},
                                     {240, 200, 20}, {200, 40, 180}, {20, 180, 200}};
      const int side = (p.width - 2 * m) / 6;
      for (int c = 0; c < 6; ++c)
        for (int y = p.height / 2; y < p.height / 2 + side && y < p.height; ++y)
          for (int x = m + c * side; x < m + (c + 1) * side; ++x)
            DtSet(p, x, y, colours[c][0], colours[c][1], colours[c][2]);
      break;
    }
  }
  return p;
}

/* A gray page is the luma of the colour page of the same kind, size,
 * resolution and seed, pixel for pixel (the drawing takes the same draws
 * either way): the last few colour pages made are kept, and a gray page
 * is taken from its colour page, so a test that asks for both draws the
 * page once. */
inline DtPage MakeDtPage(DtKind kind, double wIn, double hIn, int res, int channels, uint32_t seed) {
  struct Kept {
    DtKind kind;
    double wIn, hIn;
    int res;
    uint32_t seed;
    DtPage page;
  };
  static std::vector<Kept> kept;
  if (channels != 1 && channels != 3) return DrawDtPage(kind, wIn, hIn, res, channels, seed);
  const Kept* colour = nullptr;
  for (const Kept& k : kept)
    if (k.kind == kind && k.wIn == wIn && k.hIn == hIn && k.res == res && k.seed == seed) colour = &k;
  if (colour == nullptr) {
    if (kept.size() >= 3) kept.erase(kept.begin());
    kept.push_back({kind, wIn, hIn, res, seed, DrawDtPage(kind, wIn, hIn, res, 3, seed)});
    colour = &kept.back();
  }
  if (channels == 3) return colour->page;
  DtPage gray;
  gray.width = colour->page.width;
  gray.height = colour->page.height;
  gray.channels = 1;
  gray.res = res;
  gray.px.resize(size_t(gray.width) * gray.height);
  const uint8_t* q = colour->page.px.data();
  for (size_t i = 0; i < gray.px.size(); ++i, q += 3) gray.px[i] = uint8_t((306 * q[0] + 601 * q[1] + 117 * q[2]) >> 10);
  return gray;
}

#endif
