/*
 * g4_pages.h - black-and-white test pages for the G4 coder
 *
 *   BWPage                 packed 1-bit page, set bit = white, MSB first
 *   BWPage::Set/Get        one pixel (black = true)
 *   MakeWhitePage, MakeBlackPage, MakeTextPage, MakeNoisePage,
 *   MakeCheckerPage, MakeLinesPage
 *   InvertedRows           the page as packed rows with 1 = black (the
 *                          form libtiff's fax coder reads and writes)
 *
 * The bytes after the w-th pixel of a row are filled with noise, so a coder
 * that reads them shows up as a mismatch.
 */
#ifndef OV_TESTS_G4_PAGES_H
#define OV_TESTS_G4_PAGES_H

#include <cstdint>
#include <random>
#include <vector>

struct BWPage {
  uint32_t w = 0, h = 0, bpl = 0;
  std::vector<uint8_t> bits;

  BWPage(uint32_t width, uint32_t height, uint32_t bytesPerLine = 0, uint32_t seed = 1)
      : w(width), h(height), bpl(bytesPerLine ? bytesPerLine : (width + 7) / 8),
        bits(static_cast<size_t>(bpl) * height, 0xFF) {
    /* noise in the bits and bytes that lie past the width */
    std::mt19937 rng(seed * 7919u + 13u);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = w; x < bpl * 8; ++x)
        if (rng() & 1) Set(x, y, true);
  }
  void Set(uint32_t x, uint32_t y, bool black) {
    uint8_t& b = bits[static_cast<size_t>(y) * bpl + x / 8];
    const uint8_t m = static_cast<uint8_t>(0x80u >> (x % 8));
    b = black ? static_cast<uint8_t>(b & ~m) : static_cast<uint8_t>(b | m);
  }
  bool Get(uint32_t x, uint32_t y) const {
    return !(bits[static_cast<size_t>(y) * bpl + x / 8] & (0x80u >> (x % 8)));
  }
  void FillRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool black) {
    for (uint32_t y = y0; y < y1 && y < h; ++y)
      for (uint32_t x = x0; x < x1 && x < w; ++x) Set(x, y, black);
  }
  const char* data() const { return reinterpret_cast<const char*>(bits.data()); }
};

inline BWPage MakeWhitePage(uint32_t w, uint32_t h, uint32_t bpl = 0) { return BWPage(w, h, bpl); }

inline BWPage MakeBlackPage(uint32_t w, uint32_t h, uint32_t bpl = 0) {
  BWPage p(w, h, bpl);
  p.FillRect(0, 0, w, h, true);
  return p;
}

/* Lines of glyph-like blobs: strokes of a few pixels, gaps between words,
 * margins, scaled to the resolution. */
inline BWPage MakeTextPage(uint32_t w, uint32_t h, uint32_t dpi = 300, uint32_t seed = 5, uint32_t bpl = 0) {
  BWPage p(w, h, bpl, seed);
  std::mt19937 rng(seed);
  const uint32_t line = dpi / 6 > 6 ? dpi / 6 : 6;   /* line pitch */
  const uint32_t glyphH = line * 3 / 5 > 3 ? line * 3 / 5 : 3;
  const uint32_t glyphW = glyphH * 2 / 3 > 2 ? glyphH * 2 / 3 : 2;
  const uint32_t stroke = dpi / 100 > 1 ? dpi / 100 : 1;
  const uint32_t margin = w / 12;
  for (uint32_t top = h / 14; top + glyphH < h - h / 14; top += line) {
    uint32_t x = margin;
    while (x + glyphW < w - margin) {
      if (rng() % 6 == 0) {  /* word gap */
        x += glyphW;
        continue;
      }
      /* a glyph: two or three strokes inside its cell */
      const uint32_t kind = rng() % 4;
      p.FillRect(x, top, x + stroke, top + glyphH, true);
      if (kind & 1) p.FillRect(x, top, x + glyphW - 1, top + stroke, true);
      if (kind & 2) p.FillRect(x + glyphW - 1 - stroke, top + glyphH / 2, x + glyphW - 1, top + glyphH, true);
      if (kind == 0) p.FillRect(x, top + glyphH - stroke, x + glyphW - 1, top + glyphH, true);
      x += glyphW + stroke + 1;
    }
  }
  return p;
}

/* Halftone-like noise: each pixel black with probability percent / 100. */
inline BWPage MakeNoisePage(uint32_t w, uint32_t h, uint32_t percent = 50, uint32_t seed = 3, uint32_t bpl = 0) {
  BWPage p(w, h, bpl, seed);
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.Set(x, y, rng() % 100 < percent);
  return p;
}

/* Fine checkerboard of cells of cell x cell pixels. */
inline BWPage MakeCheckerPage(uint32_t w, uint32_t h, uint32_t cell = 1, uint32_t bpl = 0) {
  BWPage p(w, h, bpl);
  if (cell == 1) { /* whole bytes at once: big pages stay quick to make */
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t i = 0; i < p.bpl; ++i) p.bits[static_cast<size_t>(y) * p.bpl + i] = (y & 1) ? 0x55 : 0xAA;
    return p;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.Set(x, y, ((x / cell) + (y / cell)) & 1);
  return p;
}

/* One-pixel horizontal and vertical lines, some touching the page edges. */
inline BWPage MakeLinesPage(uint32_t w, uint32_t h, uint32_t bpl = 0) {
  BWPage p(w, h, bpl);
  for (uint32_t y = 0; y < h; y += 7) p.FillRect(y % 5, y, w, y + 1, true);
  for (uint32_t x = 0; x < w; x += 11) p.FillRect(x, x % 3, x + 1, h, true);
  if (w > 1) p.FillRect(w - 1, 0, w, h, true);
  return p;
}

/* Packed rows of ceil(w / 8) bytes with 1 = black and zero padding. */
inline std::vector<uint8_t> InvertedRows(const BWPage& p) {
  const uint32_t rb = (p.w + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rb) * p.h, 0);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x)
      if (p.Get(x, y)) out[static_cast<size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  return out;
}

#endif
