/*
 * threshold_scans.h - scan-like text pages of the kinds that trouble a
 *                     dynamic threshold, with a ground-truth ink mask
 *
 *   ScanKind       shaded photocopy, smudged newspaper column, unevenly lit
 *                  curved catalogue page, faint newspaper page
 *   ScanSpec       kind, size, resolution, seed, JPEG quality, worn type,
 *                  the page without its text
 *   MakeScanPage   builds a gray ThPage (threshold_pages.h): pixels and
 *                  truth (0 paper, 1 ink, 2 not judged: a stroke's soft rim)
 *
 * Text is glyph-like (stems, bars and bowls) drawn with anti-aliased
 * edges, so that ink, rims and paper blend into one another as they do on
 * a real scan. Each kind then gets what its scans show:
 *   - shaded photocopy: paper darkening from about 230 at one side to about
 *     140 at the other, toner ink about 50, toner grain growing with the
 *     shading (specks and a mottle);
 *   - smudged newspaper column: paper about 230, smeared patches at about
 *     175, ink about 40, smears 1-3 mm wide at 100-150 dragged across the
 *     text, the fibres of newsprint;
 *   - curved catalogue page: paper lit from about 230 down to about 150
 *     towards the binding, where the lines bend and blur; ink about 25;
 *   - faint newspaper page: paper about 248, ink only 190-215, close lines;
 *     with `worn`, thin type (1.5-2 px at 300 dpi) that has lost ink in
 *     small holes, under a softer blur, so that the strokes lie only a few
 *     percent below the paper around them.
 * Then a scanner's blur, sensor noise and a JPEG round trip (libjpeg-turbo)
 * at the given quality. Everything follows from the seed.
 */
#ifndef OV_TESTS_THRESHOLD_SCANS_H
#define OV_TESTS_THRESHOLD_SCANS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/jpeg_pages.h"
#include "support/threshold_pages.h"

enum class ScanKind { ShadedCopy, SmudgedColumn, CurvedCatalogue, FaintNews };

struct ScanSpec {
  ScanKind kind = ScanKind::ShadedCopy;
  uint32_t w = 700, h = 800, dpi = 150;
  uint32_t seed = 1;
  int jpegQuality = 75; /* 0: no JPEG round trip */
  bool worn = false;    /* faint newspaper: thin, worn type under a softer blur */
  bool noText = false;  /* the page without its text (all the rest of the seed kept) */
};

namespace thscan_detail {

struct Rng {
  std::mt19937 e;
  explicit Rng(uint32_t seed) : e(seed) {}
  double uniform(double lo, double hi) { return lo + (hi - lo) * (double(e() >> 5) / double(1u << 27)); }
  int range(int lo, int hi) { return lo + int(e() % uint32_t(hi - lo + 1)); }
  /* a sum of four uniforms: near enough a normal draw of deviation sd */
  double normal(double sd) {
    double s = 0;
    for (int i = 0; i < 4; ++i) s += double(e() >> 8) / double(1u << 24);
    return (s - 2.0) * sd * 1.7320508;
  }
};

/* Smooth noise of about unit amplitude: a grid of random values every
 * `cell` pixels, blended with a smooth step in both directions. */
struct ValueNoise {
  long gw = 0, gh = 0;
  double cell = 1;
  std::vector<float> g;
  ValueNoise(Rng& rng, long w, long h, double cellPx) : cell(std::max(1.0, cellPx)) {
    gw = long(w / cell) + 3;
    gh = long(h / cell) + 3;
    g.resize(size_t(gw) * size_t(gh));
    for (float& v : g) v = float(rng.uniform(-1.7, 1.7));
  }
  double operator()(long x, long y) const {
    const double fx = x / cell, fy = y / cell;
    const long ix = long(fx), iy = long(fy);
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](long a, long b) { return double(g[size_t(b) * size_t(gw) + size_t(a)]); };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const double bot = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return top + (bot - top) * ty;
  }
};

/* Anti-aliased coverage plane: rectangles with fractional edges. */
struct Coverage {
  long w, h;
  std::vector<float> c;
  Coverage(long w_, long h_) : w(w_), h(h_), c(size_t(w_) * size_t(h_), 0.f) {}
  void rect(double x0, double y0, double x1, double y1) {
    const long xa = std::max(0L, long(std::floor(x0))), xb = std::min(w - 1, long(std::ceil(x1)));
    const long ya = std::max(0L, long(std::floor(y0))), yb = std::min(h - 1, long(std::ceil(y1)));
    for (long y = ya; y <= yb; ++y) {
      const double oy = std::min(y1, double(y + 1)) - std::max(y0, double(y));
      if (oy <= 0) continue;
      for (long x = xa; x <= xb; ++x) {
        const double ox = std::min(x1, double(x + 1)) - std::max(x0, double(x));
        if (ox <= 0) continue;
        float& v = c[size_t(y) * size_t(w) + size_t(x)];
        v = std::max(v, float(std::min(1.0, ox * oy)));
      }
    }
  }
};

/* Lines of glyph-like shapes between margins; dy(x) bends a line. */
template <typename Bend>
void DrawText(Coverage& cov, Rng& rng, double mx, double my, double xh, double step, double stroke, Bend dy) {
  const double gw = 0.8 * xh, gap = 0.3 * xh;
  for (double base = my + 1.5 * xh; base + 0.5 * xh < cov.h - my; base += step) {
    double x = mx + rng.uniform(0, gap);
    while (x + gw < cov.w - mx) {
      const int kind = rng.range(0, 6);
      const double b = base + dy(x), top = b - xh, asc = b - 1.5 * xh;
      switch (kind) {
        case 0:
          cov.rect(x, top, x + stroke, b);
          cov.rect(x + gw - stroke, top, x + gw, b);
          cov.rect(x, top, x + gw, top + stroke);
          break;
        case 1: cov.rect(x + gw / 3, asc, x + gw / 3 + stroke, b); break;
        case 2:
          cov.rect(x, top, x + gw, top + stroke);
          cov.rect(x, b - stroke, x + gw, b);
          cov.rect(x, top, x + stroke, b);
          cov.rect(x + gw - stroke, top, x + gw, b);
          break;
        case 3:
          cov.rect(x, top, x + gw, top + stroke);
          cov.rect(x, (top + b) / 2, x + gw, (top + b) / 2 + stroke);
          cov.rect(x, b - stroke, x + gw, b);
          cov.rect(x, top, x + stroke, b);
          break;
        case 4:
          cov.rect(x + gw / 2 - stroke / 2, asc, x + gw / 2 + stroke / 2, b);
          cov.rect(x, top, x + gw, top + stroke);
          break;
        case 5:
          cov.rect(x, top, x + stroke, b + 0.5 * xh);
          cov.rect(x, top, x + gw, top + stroke);
          cov.rect(x + gw - stroke, top, x + gw, (top + b) / 2);
          cov.rect(x, (top + b) / 2, x + gw, (top + b) / 2 + stroke);
          break;
        default: x += gw; break; /* a word gap */
      }
      x += gw + gap;
    }
  }
}

/* [1 2 1] / 4 in both directions, `passes` times, on a float plane. */
inline void Blur121(std::vector<float>& g, long w, long h, int passes) {
  std::vector<float> t(g.size());
  for (int p = 0; p < passes; ++p) {
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const float l = g[x > 0 ? i - 1 : i], r = g[x + 1 < w ? i + 1 : i];
        t[i] = 0.25f * (l + 2 * g[i] + r);
      }
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const float u = t[y > 0 ? i - size_t(w) : i], d = t[y + 1 < h ? i + size_t(w) : i];
        g[i] = 0.25f * (u + 2 * t[i] + d);
      }
  }
}

}  // namespace thscan_detail

inline ThPage MakeScanPage(const ScanSpec& s) {
  using namespace thscan_detail;
  const long W = s.w, H = s.h;
  const double in = s.dpi;
  Rng rng(s.seed * 7919u + uint32_t(s.kind) * 104729u + 11u);
  Coverage cov(W, H);
  std::vector<float> paper(size_t(W) * size_t(H)), inkLevel(size_t(W) * size_t(H));
  auto at = [&](long x, long y) { return size_t(y) * size_t(W) + size_t(x); };
  int blurPasses = 1;
  std::vector<float> extraBlur; /* share of a second, wider blur (the catalogue's binding) */

  switch (s.kind) {
    case ScanKind::ShadedCopy: {
      DrawText(cov, rng, 0.4 * in, 0.4 * in, 0.075 * in, rng.uniform(0.2, 0.24) * in, rng.uniform(0.012, 0.016) * in,
               [](double) { return 0.0; });
      const double left = rng.uniform(222, 236), right = rng.uniform(130, 150), gamma = rng.uniform(0.9, 1.5);
      const bool flip = rng.range(0, 1) == 1;
      const ValueNoise wave(rng, W, H, 0.8 * in), mottle(rng, W, H, 0.08 * in), inkN(rng, W, H, 0.03 * in);
      const ValueNoise grain(rng, W, H, 2.0);
      for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
          double t = double(flip ? W - 1 - x : x) / double(W) + 0.04 * wave(x, y);
          t = std::pow(std::clamp(t, 0.0, 1.0), gamma);
          double p = left + (right - left) * t + 3 * mottle(x, y);
          const double dark = std::clamp((230 - p) / 90, 0.0, 1.0);
          /* toner grain: a fine mottle growing with the shade */
          p += (4 + 10 * dark) * grain(x, y) + rng.normal(2 + 3 * dark);
          paper[at(x, y)] = float(p);
          inkLevel[at(x, y)] = float(50 + 6 * inkN(x, y));
        }
      /* and dark specks of toner, two pixels across */
      for (long y = 0; y + 1 < H; ++y)
        for (long x = 0; x + 1 < W; ++x) {
          const double dark = std::clamp((230 - paper[at(x, y)]) / 90.0, 0.0, 1.0);
          if (rng.uniform(0, 1) >= 0.04 * dark) continue;
          const float k = float(1 - rng.uniform(0.2, 0.45));
          for (long j = 0; j < 2; ++j)
            for (long i = 0; i < 2; ++i) paper[at(x + i, y + j)] *= k;
        }
      break;
    }
    case ScanKind::SmudgedColumn: {
      DrawText(cov, rng, 0.2 * in, 0.25 * in, 0.045 * in, rng.uniform(0.115, 0.13) * in, rng.uniform(0.008, 0.011) * in,
               [](double) { return 0.0; });
      const ValueNoise patch(rng, W, H, 0.35 * in), fibre(rng, W, H, 0.012 * in), inkN(rng, W, H, 0.02 * in);
      const double cut = rng.uniform(0.1, 0.5);
      for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
          const double t = std::clamp((patch(x, y) - cut) * 2.5, 0.0, 1.0);
          paper[at(x, y)] = float(230 - 55 * t * t * (3 - 2 * t) + 15 * fibre(x, y));
          inkLevel[at(x, y)] = float(40 + 5 * inkN(x, y));
        }
      /* smears: soft strokes 1-3 mm wide, dragged across the text */
      const int count = rng.range(4, 7);
      for (int k = 0; k < count; ++k) {
        const double x0 = rng.uniform(0, W), y0 = rng.uniform(0, H), ang = rng.uniform(0, 3.14159);
        const double len = rng.uniform(0.5, 1.5) * in, half = rng.uniform(1, 3) / 25.4 * in / 2;
        const double level = rng.uniform(100, 150), ca = std::cos(ang), sa = std::sin(ang);
        for (long y = 0; y < H; ++y)
          for (long x = 0; x < W; ++x) {
            const double u = (x - x0) * ca + (y - y0) * sa, v = -(x - x0) * sa + (y - y0) * ca;
            if (std::abs(u) > len / 2 || std::abs(v) > 2 * half) continue;
            const double q = v / half;
            const double body = std::exp(-q * q * q * q) * std::pow(1 - std::abs(u) / (len / 2), 0.3);
            float& p = paper[at(x, y)];
            p = float(p + (std::min(double(p), level) - p) * body);
          }
      }
      for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) paper[at(x, y)] += float(rng.normal(4));
      blurPasses = 2;
      break;
    }
    case ScanKind::CurvedCatalogue: {
      const bool bindLeft = rng.range(0, 1) == 1;
      const double reach = rng.uniform(0.35, 0.55), lift = rng.uniform(0.08, 0.16) * in;
      auto curl = [&](double x) {
        const double d = bindLeft ? x / W : 1 - x / W;
        const double c = std::clamp(1 - d / reach, 0.0, 1.0);
        return c * c;
      };
      DrawText(cov, rng, 0.45 * in, 0.5 * in, 0.065 * in, rng.uniform(0.17, 0.2) * in, rng.uniform(0.011, 0.014) * in,
               [&](double x) { return lift * curl(x); });
      const double hi = rng.uniform(222, 234), lo = rng.uniform(145, 160);
      const ValueNoise mottle(rng, W, H, 0.1 * in), inkN(rng, W, H, 0.03 * in);
      extraBlur.resize(size_t(W) * size_t(H));
      for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
          const double d = bindLeft ? double(x) / W : 1 - double(x) / W;
          const double shade = std::clamp(0.65 * curl(x) + 0.45 * (1 - d), 0.0, 1.0);
          paper[at(x, y)] = float((hi - (hi - lo) * shade) * (1 + 0.015 * mottle(x, y)) + rng.normal(3));
          inkLevel[at(x, y)] = float(25 + 4 * inkN(x, y));
          extraBlur[at(x, y)] = float(curl(x));
        }
      break;
    }
    case ScanKind::FaintNews: {
      const double pitch = rng.uniform(26, 32);
      const double stroke = s.worn ? rng.uniform(0.005, 0.0065) * in : rng.uniform(0.008, 0.01) * in;
      DrawText(cov, rng, 0.3 * in, 0.3 * in, pitch * 0.36, pitch, stroke, [](double) { return 0.0; });
      if (s.worn) {
        /* worn type: the thin strokes lose ink in small holes */
        const ValueNoise holes(rng, W, H, 1.5);
        for (long y = 0; y < H; ++y)
          for (long x = 0; x < W; ++x) cov.c[at(x, y)] *= float(std::clamp(0.8 * (holes(x, y) + 1.4), 0.0, 1.0));
        blurPasses = 2;
      }
      const double base = rng.uniform(244, 250), ink = rng.uniform(192, 212);
      const ValueNoise mottle(rng, W, H, 0.1 * in), inkN(rng, W, H, 0.06 * in);
      for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
          paper[at(x, y)] = float(base + 2 * mottle(x, y) + rng.normal(2.5));
          inkLevel[at(x, y)] = float(ink + 6 * inkN(x, y));
        }
      break;
    }
  }

  if (s.noText) std::fill(cov.c.begin(), cov.c.end(), 0.f);
  ThPage p;
  p.w = s.w;
  p.h = s.h;
  p.bytes = 1;
  p.bpl = s.w;
  p.truth.assign(size_t(W) * size_t(H), 0);
  p.shade.assign(size_t(W) * size_t(H), 0);
  std::vector<float> g(size_t(W) * size_t(H));
  for (size_t i = 0; i < g.size(); ++i) {
    const float c = cov.c[i];
    g[i] = paper[i] * (1 - c) + std::min(inkLevel[i], paper[i]) * c;
    p.truth[i] = c >= 0.5f ? 1 : (c > 0 ? 2 : 0);
  }
  /* the rim of a stroke, a pixel wide, is not judged */
  for (long y = 1; y + 1 < H; ++y)
    for (long x = 1; x + 1 < W; ++x)
      if (p.truth[at(x, y)] == 0 && (cov.c[at(x - 1, y)] >= 0.5f || cov.c[at(x + 1, y)] >= 0.5f ||
                                      cov.c[at(x, y - 1)] >= 0.5f || cov.c[at(x, y + 1)] >= 0.5f))
        p.truth[at(x, y)] = 2;
  if (!extraBlur.empty()) {
    std::vector<float> wide(g);
    Blur121(wide, W, H, 3);
    for (size_t i = 0; i < g.size(); ++i) g[i] += (wide[i] - g[i]) * extraBlur[i];
  }
  Blur121(g, W, H, blurPasses);
  jpegpages::Page page;
  page.width = int(W);
  page.height = int(H);
  page.channels = 1;
  page.px.resize(g.size());
  for (size_t i = 0; i < g.size(); ++i)
    page.px[i] = uint8_t(std::clamp(std::lround(g[i] + rng.normal(2)), 0L, 255L));
  if (s.jpegQuality > 0) page = jpegpages::RefDecode(jpegpages::RefEncode(page, s.jpegQuality, 1, 1, 0));
  p.px = page.px;
  return p;
}

#endif
