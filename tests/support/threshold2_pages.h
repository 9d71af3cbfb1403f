/*
 * threshold2_pages.h - pages for the region method of the second threshold
 *
 *   RgPageSpec      size, resolution, paper, text size, inverse block, depth
 *   MakeRegionPage  builds a ThPage (pixels and truth: 0 paper, 1 ink,
 *                   2 not judged) from its spec
 *
 * Paper may be white, shaded (light falling off towards one corner) or
 * coloured (a light blue sheet, or pastel blocks behind the text). Text is
 * made of glyph-like strokes; a busy page sets thousands of small glyphs.
 * An inverse block is a dark panel with light glyphs: the panel counts as
 * ink, its glyphs as paper. The page is blurred like a scanner's optics and
 * covered with a small deterministic noise. Uses ThPage and ScoreBitmap of
 * threshold_pages.h.
 */
#ifndef OV_TESTS_THRESHOLD2_PAGES_H
#define OV_TESTS_THRESHOLD2_PAGES_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/threshold_pages.h"

enum class RgPaper { White, Shaded, Blue, Blocks };

struct RgPageSpec {
  uint32_t w = 800, h = 1000, dpi = 300;
  RgPaper paper = RgPaper::White;
  double xHeightInch = 0.11; /* 0.05 makes a busy page */
  bool inverse = false;      /* a dark panel with light text */
  bool darkBacking = false;
  int bytes = 1; /* 1 gray, 3 RGB, 4 with a trailing byte */
  uint32_t seed = 3;
};

inline ThPage MakeRegionPage(const RgPageSpec& s) {
  using thpage_detail::Lcg;
  ThPage p;
  p.w = s.w;
  p.h = s.h;
  p.bytes = s.bytes;
  p.bpl = s.w * uint32_t(s.bytes);
  const size_t N = size_t(s.w) * s.h;
  std::vector<int> R(N), G(N), B(N);
  p.truth.assign(N, 0);
  auto at = [&](long x, long y) { return size_t(y) * s.w + size_t(x); };
  const long W = s.w, H = s.h;
  const double in = s.dpi;

  auto paperAt = [&](long x, long y, int& r, int& g, int& b) {
    switch (s.paper) {
      case RgPaper::White: r = g = b = 235; break;
      case RgPaper::Shaded: r = g = b = 240 - int(60.0 * x / W) - int(35.0 * y / H); break;
      case RgPaper::Blue: r = 190; g = 212; b = 246; break;
      case RgPaper::Blocks: {
        const int band = int((y * 4) / H);
        static const int kTone[4][3] = {{236, 236, 236}, {250, 226, 170}, {196, 232, 200}, {236, 200, 214}};
        r = kTone[band][0];
        g = kTone[band][1];
        b = kTone[band][2];
        break;
      }
    }
  };
  for (long y = 0; y < H; ++y)
    for (long x = 0; x < W; ++x) paperAt(x, y, R[at(x, y)], G[at(x, y)], B[at(x, y)]);

  const long margin = long(0.4 * in) + (s.darkBacking ? long(0.3 * in) : 0);
  const long xh = std::max(6L, long(s.xHeightInch * in));
  const long stroke = std::max(2L, xh / 6);
  const long glyphW = std::max(5L, long(xh * 0.8)), gap = std::max(2L, xh / 4), lineStep = xh * 2 + xh / 2;
  Lcg rng{s.seed * 2654435761u + 5u};

  /* the inverse panel: the right half of the page's middle third */
  long ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
  if (s.inverse) {
    ix0 = W / 2;
    ix1 = W - margin;
    iy0 = H / 3;
    iy1 = std::min(H - margin, iy0 + long(1.0 * in));
  }
  auto inPanel = [&](long x, long y) { return s.inverse && x >= ix0 && x < ix1 && y >= iy0 && y < iy1; };
  const long ring = std::max(3L, stroke);
  if (s.inverse)
    for (long y = iy0; y < iy1; ++y)
      for (long x = ix0; x < ix1; ++x) {
        R[at(x, y)] = G[at(x, y)] = B[at(x, y)] = 40;
        const bool edge = x < ix0 + ring || x >= ix1 - ring || y < iy0 + ring || y >= iy1 - ring;
        p.truth[at(x, y)] = edge ? 2 : 1;
      }
  auto nearPanel = [&](long x, long y) {
    return s.inverse && x >= ix0 - ring && x < ix1 + ring && y >= iy0 - ring && y < iy1 + ring && !inPanel(x, y);
  };

  auto ink = [&](long x, long y) {
    if (x < 0 || y < 0 || x >= W || y >= H || nearPanel(x, y)) return;
    const size_t i = at(x, y);
    if (inPanel(x, y)) {
      if (p.truth[i] == 2) return;
      R[i] = G[i] = B[i] = 225;
      p.truth[i] = 0;
    } else {
      if (s.bytes == 1) {
        R[i] = G[i] = B[i] = 45;
      } else {
        R[i] = 30;
        G[i] = 36;
        B[i] = 96;
      }
      p.truth[i] = 1;
    }
  };
  auto rect = [&](long x0, long y0, long x1, long y1) {
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) ink(x, y);
  };
  for (long base = margin + xh + xh / 2; base + xh / 2 < H - margin; base += lineStep) {
    long x = margin + rng.range(0, int(gap));
    while (x + glyphW < W - margin) {
      const long top = base - xh, asc = base - xh - xh / 2;
      switch (rng.range(0, 5)) {
        case 0:
          rect(x, top, x + stroke, base);
          rect(x + glyphW - stroke, top, x + glyphW, base);
          rect(x, top, x + glyphW, top + stroke);
          break;
        case 1: rect(x + glyphW / 3, asc, x + glyphW / 3 + stroke, base); break;
        case 2:
          rect(x, top, x + glyphW, top + stroke);
          rect(x, base - stroke, x + glyphW, base);
          rect(x, top, x + stroke, base);
          rect(x + glyphW - stroke, top, x + glyphW, base);
          break;
        case 3:
          rect(x, top, x + glyphW, top + stroke);
          rect(x, (top + base) / 2, x + glyphW, (top + base) / 2 + stroke);
          rect(x, base - stroke, x + glyphW, base);
          rect(x, top, x + stroke, base);
          break;
        case 4:
          rect(x + glyphW / 2 - stroke / 2, asc, x + glyphW / 2 + stroke - stroke / 2, base);
          rect(x, top, x + glyphW, top + stroke);
          break;
        default: break;
      }
      x += glyphW + gap;
    }
  }

  if (s.darkBacking) {
    const long b = long(0.3 * in);
    for (long y = 0; y < H; ++y)
      for (long x = 0; x < W; ++x) {
        const size_t i = at(x, y);
        if (x < b || y < b || x >= W - b || y >= H - b) {
          R[i] = G[i] = B[i] = 30;
          p.truth[i] = 2;
        } else if (x < b + 4 || y < b + 4 || x >= W - b - 4 || y >= H - b - 4) {
          p.truth[i] = 2;
        }
      }
  }

  /* Pixels next to a change of tone are not judged: the optics blur them. */
  std::vector<uint8_t> t2(p.truth);
  for (long y = 1; y + 1 < H; ++y)
    for (long x = 1; x + 1 < W; ++x) {
      const uint8_t c = p.truth[at(x, y)];
      if (c == 2) continue;
      for (int d = 0; d < 4; ++d) {
        const long xx = x + (d == 0) - (d == 1), yy = y + (d == 2) - (d == 3);
        const uint8_t o = p.truth[at(xx, yy)];
        if (o != 2 && o != c) t2[at(x, y)] = 2;
      }
    }
  p.truth.swap(t2);

  for (std::vector<int>* ch : {&R, &G, &B}) {
    std::vector<int>& c = *ch;
    std::vector<int> tmp(c);
    for (long y = 0; y < H; ++y)
      for (long x = 1; x + 1 < W; ++x) tmp[at(x, y)] = (c[at(x - 1, y)] + 2 * c[at(x, y)] + c[at(x + 1, y)] + 2) / 4;
    for (long y = 1; y + 1 < H; ++y)
      for (long x = 0; x < W; ++x)
        c[at(x, y)] = (tmp[at(x, y - 1)] + 2 * tmp[at(x, y)] + tmp[at(x, y + 1)] + 2) / 4;
  }

  p.px.assign(size_t(p.bpl) * H, 0);
  for (long y = 0; y < H; ++y)
    for (long x = 0; x < W; ++x) {
      const int nz = rng.range(-4, 4);
      uint8_t* q = p.px.data() + size_t(y) * p.bpl + size_t(x) * s.bytes;
      const size_t i = at(x, y);
      if (s.bytes == 1) {
        q[0] = uint8_t(std::clamp((3 * R[i] + 6 * G[i] + B[i]) / 10 + nz, 0, 255));
      } else {
        q[0] = uint8_t(std::clamp(R[i] + nz, 0, 255));
        q[1] = uint8_t(std::clamp(G[i] + nz, 0, 255));
        q[2] = uint8_t(std::clamp(B[i] + nz, 0, 255));
        if (s.bytes == 4) q[3] = 0x77;
      }
    }
  return p;
}

#endif
