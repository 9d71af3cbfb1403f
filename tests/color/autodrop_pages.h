// Generated forms for the automatic colour dropout: rules, boxes and label
// bars in one or more ink colours, black text strokes, on a paper colour,
// with soft edges (half ink, half paper) and a little noise; the masks of
// the form-colour core, the text core and the open paper come with them.
#ifndef OV_TESTS_COLOR_AUTODROP_PAGES_H
#define OV_TESTS_COLOR_AUTODROP_PAGES_H

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <vector>

namespace acd {

struct Rgb {
  int r, g, b;
};

const Rgb kRed = {205, 45, 40}, kGreen = {40, 150, 55}, kBlue = {35, 85, 170};
const Rgb kWhite = {246, 245, 243}, kCream = {240, 230, 205}, kBluish = {230, 235, 245};

struct Form {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> form;   // form-colour core, away from text
  std::vector<uint8_t> text;   // text core
  std::vector<uint8_t> paper;  // open paper
  std::vector<int> ink;        // per pixel: -1 paper, 0.. ink index, 100 text
};

/* A w x h form; inks[k] draws rules, a box and label bars of its own. */
inline Form DrawForm(int w, int h, int dpi, Rgb paper, std::vector<Rgb> inks, unsigned seed) {
  Form f;
  f.w = w;
  f.h = h;
  const size_t n = size_t(w) * h;
  f.ink.assign(n, -1);
  const int stroke = std::max(3, dpi / 60), glyph = dpi * 11 / 72 * 7 / 10, pitch = glyph * 3;
  auto put = [&](int x, int y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) f.ink[size_t(y) * w + x] = v;
  };
  for (size_t k = 0; k < inks.size(); ++k) {
    const int kk = int(k);
    // Rules across the page, shifted per ink.
    for (int y = pitch / 2 + kk * pitch / 3; y < h - 8; y += pitch)
      for (int x = 6; x < w - 6; ++x)
        for (int t = 0; t < stroke; ++t) put(x, y + t, kk);
    // A box, and label bars inside it.
    const int x0 = 10 + kk * w / 4, x1 = std::min(w - 10, x0 + w / 3), y0 = 12 + kk * 7, y1 = h - 12 - kk * 5;
    for (int y = y0; y < y1; ++y)
      for (int t = 0; t < stroke; ++t) {
        put(x0 + t, y, kk);
        put(x1 - t, y, kk);
      }
    for (int y = y0 + pitch; y + glyph / 2 < y1; y += 2 * pitch)
      for (int dy = 0; dy < glyph / 2; ++dy)
        for (int x = x0 + stroke + 4; x < x0 + stroke + 4 + glyph * 2 && x < x1; ++x) put(x, y + dy, kk);
  }
  std::mt19937 rng(seed);
  for (int y = pitch / 2 + stroke + 5; y + glyph < h - 8; y += pitch)
    for (int x = 20; x + glyph < w - 20;) {
      const int gw = glyph / 2 + int(rng() % unsigned(glyph / 2 + 1));
      for (int dy = 0; dy < glyph; ++dy)
        for (int dx = 0; dx < gw; ++dx)
          if (dx < stroke || dy < stroke || (dx >= gw - stroke && dy < glyph / 2)) put(x + dx, y + dy, 100);
      x += gw + glyph / 3 + (rng() % 5 == 0 ? glyph : 0);
    }
  std::normal_distribution<double> noise(0, 4.0);
  std::uniform_real_distribution<double> unit(0, 1);
  double strength[64];
  for (double& v : strength) v = unit(rng);
  auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  auto colourOf = [&](int v) {
    if (v < 0) return paper;
    if (v == 100) return Rgb{28, 26, 30};
    return inks[size_t(v)];
  };
  f.rgb.resize(3 * n);
  f.form.assign(n, 0);
  f.text.assign(n, 0);
  f.paper.assign(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const int v = f.ink[i];
      // Soft edge: paper next to ink or text mixes half and half.
      int other = v;
      bool edge = false;
      for (int d = 0; d < 4 && v < 0 && !edge; ++d) {
        const int xx = x + (d == 0) - (d == 1), yy = y + (d == 2) - (d == 3);
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        other = f.ink[size_t(yy) * w + xx];
        edge = other >= 0;
      }
      Rgb c = colourOf(v);
      // Ink laid down unevenly: its strength varies along the stroke.
      if (v >= 0 && v != 100) {
        const double s = 0.8 + 0.2 * strength[size_t((x / 7 + y / 5) % 64)];
        c = {int(paper.r + s * (c.r - paper.r)), int(paper.g + s * (c.g - paper.g)),
             int(paper.b + s * (c.b - paper.b))};
      }
      if (edge) {
        const Rgb o = colourOf(other);
        c = {(c.r + o.r) / 2, (c.g + o.g) / 2, (c.b + o.b) / 2};
      }
      f.rgb[3 * i] = clamp(c.r + noise(rng));
      f.rgb[3 * i + 1] = clamp(c.g + noise(rng));
      f.rgb[3 * i + 2] = clamp(c.b + noise(rng));
    }
  // Masks: text and form-colour cores are pixels whose 3 x 3 neighbourhood
  // is of their class (for the form colour, no text within 2 pixels
  // either), open paper has a 5 x 5 neighbourhood of paper.
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      const size_t i = size_t(y) * w + x;
      const int v = f.ink[i];
      bool same3 = true, same5 = true, textNear = false;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int u = f.ink[size_t(y + dy) * w + x + dx];
          if (u != v) {
            same5 = false;
            if (std::abs(dx) <= 1 && std::abs(dy) <= 1) same3 = false;
          }
          if (u == 100) textNear = true;
        }
      if (v < 0 && same5) f.paper[i] = 1;
      else if (v == 100 && same3) f.text[i] = 1;
      else if (v >= 0 && v != 100 && same3 && !textNear) f.form[i] = 1;
    }
  return f;
}

/* The same page with 4 bytes per pixel: mode 8 (R, G, B, pad) or 16 (pad, R, G, B). */
inline std::vector<uint8_t> To32(const std::vector<uint8_t>& rgb, int mode) {
  const size_t n = rgb.size() / 3;
  std::vector<uint8_t> out(4 * n, 0x5A);
  const int o = mode == 16 ? 1 : 0;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) out[4 * i + o + c] = rgb[3 * i + c];
  return out;
}

}  // namespace acd

#endif
