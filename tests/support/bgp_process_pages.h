/*
 * bgp_process_pages.h - pages for background removal and colour snap
 *
 *   BgpProcPaper     white, yellowish, pink or light blue paper
 *   BgpProcSpec      size, resolution, paper, pixel layout (3 or 4 bytes,
 *                    channel order), what is printed
 *   BgpProcPage      pixels, and per pixel its label: paper, black ink,
 *                    coloured ink, highlighter band or photo
 *   MakeBgpProcPage  builds a page from its spec
 *   NearInk          true when a pixel lies within r pixels of ink or photo
 *                    (or of the band, when asked)
 *   NearInkMap       the same for every pixel at once (1 = near)
 *
 * Text is lines of stems and bars in black and, every third glyph, dark
 * red or dark blue; the band is a wide yellow bar with no text on it; the
 * photo is a dark textured block (every channel below 70), so a fixed
 * threshold always takes it for foreground. Paper, band and ink carry a
 * small deterministic noise (+-2); the photo's texture is its own. In a
 * four-byte pixel the extra byte is a pattern of its own (x ^ y).
 */
#ifndef OV_TESTS_BGP_PROCESS_PAGES_H
#define OV_TESTS_BGP_PROCESS_PAGES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

enum class BgpProcPaper { White, Yellowish, Pink, Blue };

enum BgpProcLabel : uint8_t { kProcPaper, kProcInk, kProcColourInk, kProcBand, kProcPhoto };

struct BgpProcSpec {
  double wIn = 2.0, hIn = 2.5;
  int dpi = 200;
  BgpProcPaper paper = BgpProcPaper::Yellowish;
  int channels = 3;   /* 1, 3 or 4 */
  int seq = 1;        /* 1 RGB, 3 BGR, 2 RGBA, 4 BGRA, 5 ARGB */
  bool text = true, band = true, photo = true;
  int padBytes = 0;   /* extra bytes at the end of every line */
};

struct BgpProcPage {
  int w = 0, h = 0, bpl = 0, dpi = 0, channels = 3, seq = 1;
  int pos[4] = {0, 1, 2, 3};  /* byte of R, G, B and the extra byte */
  int paper[3] = {0, 0, 0};
  std::vector<uint8_t> px;
  std::vector<uint8_t> label;
  uint8_t L(int x, int y) const { return label[size_t(y) * w + x]; }
  const uint8_t* At(int x, int y) const { return px.data() + size_t(y) * bpl + size_t(x) * channels; }
};

inline void BgpProcPositions(int channels, int seq, int* pos) {
  pos[0] = 0, pos[1] = 1, pos[2] = 2, pos[3] = 3;
  if (channels == 1) return;
  if (seq == 3 || seq == 4) pos[0] = 2, pos[2] = 0;
  if (seq == 5) pos[0] = 1, pos[1] = 2, pos[2] = 3, pos[3] = 0;
}

inline BgpProcPage MakeBgpProcPage(const BgpProcSpec& s) {
  BgpProcPage p;
  p.dpi = s.dpi;
  p.channels = s.channels;
  p.seq = s.seq;
  BgpProcPositions(s.channels, s.seq, p.pos);
  p.w = int(s.wIn * s.dpi);
  p.h = int(s.hIn * s.dpi);
  p.bpl = p.w * s.channels + s.padBytes;
  p.px.assign(size_t(p.bpl) * p.h, 0x5A);
  p.label.assign(size_t(p.w) * p.h, kProcPaper);
  auto Lab = [&](int x, int y) -> uint8_t& { return p.label[size_t(y) * p.w + x]; };
  const int d = s.dpi;
  const int bandTop = p.h * 11 / 20, bandBottom = bandTop + d * 3 / 10;
  if (s.band)
    for (int y = bandTop; y < bandBottom; ++y)
      for (int x = d / 5; x < p.w - d / 5; ++x) Lab(x, y) = kProcBand;
  const int photoX0 = p.w / 2, photoX1 = p.w - d / 5, photoY0 = p.h * 3 / 4, photoY1 = p.h - d / 5;
  if (s.photo)
    for (int y = photoY0; y < photoY1; ++y)
      for (int x = photoX0; x < photoX1; ++x) Lab(x, y) = kProcPhoto;
  std::vector<uint8_t> glyphColour(size_t(p.w) * p.h, 0);
  if (s.text) {
    const int stroke = std::max(1, d / 100), lineH = d / 6, glyphW = d / 12;
    uint32_t seed = 4242;
    auto rnd = [&](int n) {
      seed = seed * 1664525u + 1013904223u;
      return int((seed >> 8) % uint32_t(n));
    };
    int glyph = 0;
    for (int top = d / 5; top + lineH < p.h - d / 5; top += lineH * 2) {
      if (s.band && top + lineH > bandTop && top < bandBottom) continue;
      if (s.photo && top + lineH > photoY0) break;
      for (int x0 = d / 5; x0 + glyphW < p.w - d / 5; x0 += glyphW + d / 40) {
        if (rnd(7) == 0) continue;
        const int kind = rnd(3);
        const uint8_t colour = uint8_t(++glyph % 3);
        for (int y = top; y < top + lineH; ++y)
          for (int x = x0; x < x0 + glyphW; ++x) {
            const bool stem = x - x0 < stroke || (kind == 1 && x0 + glyphW - x <= stroke);
            const bool bar = (kind != 0 && (y - top < stroke || top + lineH - y <= stroke)) ||
                             (kind == 2 && std::abs(y - (top + lineH / 2)) < (stroke + 1) / 2);
            if (stem || bar) {
              Lab(x, y) = colour == 0 ? kProcColourInk : kProcInk;
              glyphColour[size_t(y) * p.w + x] = colour;
            }
          }
      }
    }
  }
  int paper[3] = {236, 236, 232};
  if (s.paper == BgpProcPaper::Yellowish) paper[0] = 240, paper[1] = 232, paper[2] = 190;
  if (s.paper == BgpProcPaper::Pink) paper[0] = 244, paper[1] = 204, paper[2] = 214;
  if (s.paper == BgpProcPaper::Blue) paper[0] = 200, paper[1] = 222, paper[2] = 246;
  std::copy(paper, paper + 3, p.paper);
  const int ink[3] = {28, 28, 32}, red[3] = {150, 24, 24}, blue[3] = {24, 30, 140}, band[3] = {250, 236, 80};
  uint32_t noise = 777;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t k = Lab(x, y);
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        noise = noise * 1103515245u + 12345u;
        const int n = int((noise >> 16) % 5) - 2;
        int v;
        switch (k) {
          case kProcInk: v = ink[c]; break;
          case kProcColourInk: v = ((x / 7 + y / 7) % 2 ? red : blue)[c]; break;
          case kProcBand: v = band[c]; break;
          case kProcPhoto: v = 10 + ((x * (c + 3) + y * (5 - c)) % 57); break;
          default: v = paper[c]; break;
        }
        rgb[c] = std::clamp(k == kProcPhoto ? v : v + n, 0, 255);
      }
      uint8_t* o = p.px.data() + size_t(y) * p.bpl + size_t(x) * s.channels;
      if (s.channels == 1) {
        o[0] = uint8_t((rgb[0] + rgb[1] + rgb[2]) / 3);
      } else {
        for (int c = 0; c < 3; ++c) o[p.pos[c]] = uint8_t(rgb[c]);
        if (s.channels == 4) o[p.pos[3]] = uint8_t(x ^ (y * 3));
      }
    }
  return p;
}

/* True when an ink, colour-ink or photo pixel (or, with band set, a band
 * pixel) lies within r pixels. */
inline bool NearInk(const BgpProcPage& p, int x, int y, int r, bool band = false) {
  for (int j = std::max(0, y - r); j <= std::min(p.h - 1, y + r); ++j)
    for (int i = std::max(0, x - r); i <= std::min(p.w - 1, x + r); ++i) {
      const uint8_t k = p.L(i, j);
      if (k == kProcInk || k == kProcColourInk || k == kProcPhoto || (band && k == kProcBand)) return true;
    }
  return false;
}

inline std::vector<uint8_t> NearInkMap(const BgpProcPage& p, int r, bool band = false) {
  std::vector<uint8_t> hit(size_t(p.w) * p.h), rows(hit.size()), out(hit.size());
  for (size_t i = 0; i < hit.size(); ++i) {
    const uint8_t k = p.label[i];
    hit[i] = k == kProcInk || k == kProcColourInk || k == kProcPhoto || (band && k == kProcBand);
  }
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint8_t v = 0;
      for (int i = std::max(0, x - r); i <= std::min(p.w - 1, x + r) && !v; ++i) v = hit[size_t(y) * p.w + i];
      rows[size_t(y) * p.w + x] = v;
    }
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint8_t v = 0;
      for (int j = std::max(0, y - r); j <= std::min(p.h - 1, y + r) && !v; ++j) v = rows[size_t(j) * p.w + x];
      out[size_t(y) * p.w + x] = v;
    }
  return out;
}

#endif
