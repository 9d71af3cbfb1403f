/*
 * bgp_pages.h - colour pages with known colours for background processing
 *
 *   BgpPlanes        seven bordered planes (R, G, B, L, C1, C2, ROI) as the
 *                    pipelines allocate them: 8 pixels of border, pointers
 *                    at pixel (0, 0)
 *   BgpPaper         white, yellowish or pink paper
 *   BgpPageSpec      size in inches, resolution, paper, highlighter band,
 *                    two-colour form
 *   BgpPage          RGB pixels and the ground truth: each colour painted,
 *                    with its share of the page in percent, and the label
 *                    of every pixel (an index into the truth)
 *   MakeBgpPage      builds a page from its spec
 *
 * Text is black strokes in lines between margins; the highlighter band is
 * a wide yellow bar with no text on it; the form has a light blue header
 * over the top third. A small deterministic noise (+-2) covers everything.
 */
#ifndef OV_TESTS_BGP_PAGES_H
#define OV_TESTS_BGP_PAGES_H

#include <algorithm>
#include <cstdint>
#include <vector>

struct BgpPlanes {
  int w, h, bpl;
  std::vector<uint8_t> buf[7];
  uint8_t* p[7];
  BgpPlanes(int width, int height) : w(width), h(height), bpl(width + 16) {
    for (int k = 0; k < 7; ++k) {
      buf[k].assign(size_t(bpl) * (h + 16), 0);
      p[k] = buf[k].data() + 8 * bpl + 8;
    }
  }
  BgpPlanes(const BgpPlanes&) = delete;
  uint8_t* const* rgb() { return p; }
  uint8_t* const* lcc() { return p + 3; }
  uint8_t* roi() { return p[6]; }
};

enum class BgpPaper { White, Yellowish, Pink };

struct BgpPageSpec {
  double wIn = 2.0, hIn = 2.5;
  int dpi = 200;
  BgpPaper paper = BgpPaper::White;
  bool band = false;
  bool form = false;
  bool text = true;
};

struct BgpTruthColour {
  int r, g, b;
  double percent;
};

struct BgpPage {
  int w = 0, h = 0, bpl = 0, dpi = 0;
  std::vector<uint8_t> px;
  std::vector<BgpTruthColour> truth; /* paper first */
  std::vector<uint8_t> label;        /* per pixel, index into truth */
};

inline BgpPage MakeBgpPage(const BgpPageSpec& s) {
  BgpPage p;
  p.dpi = s.dpi;
  p.w = int(s.wIn * s.dpi);
  p.h = int(s.hIn * s.dpi);
  p.bpl = p.w * 3;
  p.px.assign(size_t(p.bpl) * p.h, 0);
  enum : uint8_t { kPaper, kInk, kBand, kHeader };
  std::vector<uint8_t> label(size_t(p.w) * p.h, kPaper);
  auto L = [&](int x, int y) -> uint8_t& { return label[size_t(y) * p.w + x]; };
  const int d = s.dpi;
  const int headerEnd = s.form ? p.h / 3 : 0;
  for (int y = 0; y < headerEnd; ++y)
    for (int x = 0; x < p.w; ++x) L(x, y) = kHeader;
  const int bandTop = p.h * 11 / 20, bandBottom = bandTop + d * 3 / 10;
  if (s.band)
    for (int y = bandTop; y < bandBottom; ++y)
      for (int x = d / 5; x < p.w - d / 5; ++x) L(x, y) = kBand;
  if (s.text) {
    /* Lines of "words": vertical stems and bars 0.25 mm thick. */
    const int stroke = std::max(1, d / 100), lineH = d / 6, glyphW = d / 12;
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
      seed = seed * 1664525u + 1013904223u;
      return int((seed >> 8) % uint32_t(n));
    };
    for (int top = headerEnd + d / 5; top + lineH < p.h - d / 5; top += lineH * 2) {
      if (s.band && top + lineH > bandTop && top < bandBottom) continue;
      for (int x0 = d / 5; x0 + glyphW < p.w - d / 5; x0 += glyphW + d / 40) {
        if (rnd(7) == 0) continue; /* a space */
        const int kind = rnd(3);
        for (int y = top; y < top + lineH; ++y)
          for (int x = x0; x < x0 + glyphW; ++x) {
            const bool stem = x - x0 < stroke || (kind == 1 && x0 + glyphW - x <= stroke);
            const bool bar = (kind != 0 && (y - top < stroke || top + lineH - y <= stroke)) ||
                             (kind == 2 && std::abs(y - (top + lineH / 2)) < (stroke + 1) / 2 + 0);
            if (stem || bar) L(x, y) = kInk;
          }
      }
    }
  }
  int paper[3] = {236, 236, 232};
  if (s.paper == BgpPaper::Yellowish) paper[0] = 240, paper[1] = 232, paper[2] = 190;
  if (s.paper == BgpPaper::Pink) paper[0] = 244, paper[1] = 204, paper[2] = 214;
  const int ink[3] = {28, 28, 32}, band[3] = {250, 236, 80}, header[3] = {196, 216, 248};
  const int* colours[4] = {paper, ink, band, header};
  int64_t counts[4] = {0, 0, 0, 0};
  uint32_t noise = 777;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t k = L(x, y);
      ++counts[k];
      uint8_t* o = &p.px[size_t(y) * p.bpl + size_t(x) * 3];
      for (int c = 0; c < 3; ++c) {
        noise = noise * 1103515245u + 12345u;
        const int n = int((noise >> 16) % 5) - 2;
        o[c] = uint8_t(std::clamp(colours[k][c] + n, 0, 255));
      }
    }
  const double total = double(p.w) * p.h;
  int index[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && counts[k] == 0) continue;
    index[k] = int(p.truth.size());
    p.truth.push_back({colours[k][0], colours[k][1], colours[k][2], 100.0 * double(counts[k]) / total});
  }
  p.label.resize(label.size());
  for (size_t i = 0; i < label.size(); ++i) p.label[i] = uint8_t(index[label[i]]);
  return p;
}

#endif
