/*
 * blank_pages.h - labelled test pages for blank-page detection
 *
 *   BlankKind            white, noise and dust, tinted, show-through, one
 *                        short line, signature, text page, photo
 *   MakeBlankTestPage    a page of a kind at a resolution and depth
 *                        (1, 8, 24 bits, 32 bits with the pad after or
 *                        before the colour bytes), rows padded on request
 *   SetBlankRecord       the NIDATA fields the blank-page exports read
 *
 * Pages are drawn in millimetres on a 70 x 100 mm sheet, so every kind has
 * the same content at every resolution. Noise comes from a fixed linear
 * congruential sequence, so pages are the same on every run.
 */
#ifndef OV_TESTS_BLANK_PAGES_H
#define OV_TESTS_BLANK_PAGES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvane.h"

enum class BlankKind { White, NoiseDust, Tinted, ShowThrough, ShortLine, Signature, Text, Photo };

inline const char* BlankKindName(BlankKind k) {
  static const char* const names[] = {"white", "noise", "tinted", "showthrough", "shortline", "signature", "text", "photo"};
  return names[static_cast<int>(k)];
}

inline bool BlankKindIsBlank(BlankKind k) {
  return k == BlankKind::White || k == BlankKind::NoiseDust || k == BlankKind::Tinted || k == BlankKind::ShowThrough;
}

struct BlankTestPage {
  std::vector<uint8_t> data;
  uint32_t width = 0, height = 0, bytesPerLine = 0;
  int bits = 8;       /* 1, 8, 24, 32 */
  int scanMode = 2;   /* InImage.ScanMode */
  int dpi = 300;
};

namespace blankpages {

struct Lcg {
  uint32_t s;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
  }
  int Noise(int amplitude) { return amplitude == 0 ? 0 : static_cast<int>(Next() % (2 * amplitude + 1)) - amplitude; }
};

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

/* RGB canvas. */
struct Canvas {
  int w, h;
  double pxPerMm;
  std::vector<uint8_t> rgb;
  Canvas(int w_, int h_, double ppm) : w(w_), h(h_), pxPerMm(ppm), rgb(static_cast<size_t>(w_) * h_ * 3) {}
  uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  void Fill(int r, int g, int b, int noise, uint32_t seed) {
    Lcg l{seed};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int n = l.Noise(noise);
        uint8_t* p = At(x, y);
        p[0] = Clamp(r + n);
        p[1] = Clamp(g + n);
        p[2] = Clamp(b + n);
      }
  }
  /* Rectangle in millimetres, drawn at a gray level (darkening only). */
  void RectMm(double x0, double y0, double x1, double y1, int level) {
    const int ax = static_cast<int>(x0 * pxPerMm), ay = static_cast<int>(y0 * pxPerMm);
    int bx = static_cast<int>(x1 * pxPerMm), by = static_cast<int>(y1 * pxPerMm);
    if (bx <= ax) bx = ax + 1;
    if (by <= ay) by = ay + 1;
    for (int y = ay; y < by && y < h; ++y)
      for (int x = ax; x < bx && x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          uint8_t* p = At(x, y);
          if (p[c] > level) p[c] = static_cast<uint8_t>(level);
        }
  }
  void DotMm(double cx, double cy, double r, int level) {
    const int x0 = static_cast<int>((cx - r) * pxPerMm), x1 = static_cast<int>((cx + r) * pxPerMm) + 1;
    const int y0 = static_cast<int>((cy - r) * pxPerMm), y1 = static_cast<int>((cy + r) * pxPerMm) + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const double dx = x / pxPerMm - cx, dy = y / pxPerMm - cy;
        if (dx * dx + dy * dy <= r * r)
          for (int c = 0; c < 3; ++c) At(x, y)[c] = static_cast<uint8_t>(std::min<int>(At(x, y)[c], level));
      }
  }
  /* A line of pseudo-glyphs, each 2.2 mm wide, 3 mm high, strokes 0.3 mm. */
  void TextLineMm(double x0, double y0, double length, int level, uint32_t seed) {
    Lcg l{seed};
    for (double x = x0; x + 2.2 <= x0 + length; x += 2.6) {
      const uint32_t shape = l.Next();
      if (shape % 7 == 0) continue; /* a space */
      RectMm(x, y0, x + 0.3, y0 + 3.0, level);
      if (shape & 2) RectMm(x, y0, x + 2.0, y0 + 0.3, level);
      if (shape & 4) RectMm(x, y0 + 1.4, x + 1.8, y0 + 1.7, level);
      if (shape & 8) RectMm(x, y0 + 2.7, x + 2.0, y0 + 3.0, level);
      if (shape & 16) RectMm(x + 1.7, y0, x + 2.0, y0 + 3.0, level);
    }
  }
};

}  // namespace blankpages

/* The drawn sheet of a kind at a resolution (R, G, B); the content keeps
 * its place in millimetres on a larger sheet. */
inline blankpages::Canvas DrawBlankCanvas(BlankKind kind, int dpi, double widthMm = 70, double heightMm = 100) {
  using namespace blankpages;
  const double ppm = dpi / 25.4;
  const int w = static_cast<int>(widthMm * ppm), h = static_cast<int>(heightMm * ppm);
  Canvas c(w, h, ppm);
  switch (kind) {
    case BlankKind::White: c.Fill(238, 238, 238, 1, 11); break;
    case BlankKind::NoiseDust:
      c.Fill(232, 232, 232, 5, 12);
      c.DotMm(20, 30, 0.25, 60);
      c.DotMm(50, 70, 0.2, 80);
      c.DotMm(35, 85, 0.15, 90);
      break;
    case BlankKind::Tinted: c.Fill(236, 222, 170, 2, 13); break;
    case BlankKind::ShowThrough:
      c.Fill(236, 236, 236, 2, 14);
      for (int line = 0; line < 12; ++line) c.TextLineMm(8, 10 + 7 * line, 52, 222, 100 + line);
      break;
    case BlankKind::ShortLine:
      c.Fill(236, 236, 236, 2, 15);
      c.TextLineMm(15, 45, 35, 30, 7);
      break;
    case BlankKind::Signature: {
      c.Fill(236, 236, 236, 2, 16);
      for (double t = 0; t < 40; t += 0.05) {
        const double x = 15 + t, y = 70 + 4 * std::sin(t * 0.9) + 2 * std::sin(t * 2.3);
        c.DotMm(x, y, 0.3, 40);
      }
      break;
    }
    case BlankKind::Text:
      c.Fill(236, 236, 236, 2, 17);
      for (int line = 0; line < 16; ++line) c.TextLineMm(6, 8 + 5.5 * line, 58, 25, 200 + line);
      break;
    case BlankKind::Photo: {
      /* A picture of dense detail: 2.5 mm patches of varied colour with
       * hard edges and some grain, over the whole sheet. */
      Lcg l{18};
      c.Fill(236, 236, 236, 2, 19);
      const double cell = 2.5;
      for (double y0 = 0; y0 < 100; y0 += cell)
        for (double x0 = 0; x0 < 70; x0 += cell) {
          const int base = 20 + static_cast<int>(l.Next() % 200);
          const int r = base, g = Clamp(base - 20 + static_cast<int>(l.Next() % 40)), b = Clamp(base - 40 + static_cast<int>(l.Next() % 40));
          for (int y = static_cast<int>(y0 * ppm); y < static_cast<int>((y0 + cell) * ppm) && y < h; ++y)
            for (int x = static_cast<int>(x0 * ppm); x < static_cast<int>((x0 + cell) * ppm) && x < w; ++x) {
              const int n = l.Noise(3);
              uint8_t* p = c.At(x, y);
              p[0] = Clamp(r + n);
              p[1] = Clamp(g + n);
              p[2] = Clamp(b + n);
            }
        }
      break;
    }
  }
  return c;
}

/* bits 32 takes scanMode 8 (pad after) unless padFirst. extraBytes pads
 * every row beyond the packed length (with 0xA5). */
inline BlankTestPage PageFromCanvas(const blankpages::Canvas& canvas, int dpi, int bits, bool padFirst = false,
                                    uint32_t extraBytes = 0) {
  using namespace blankpages;
  Canvas& c = const_cast<Canvas&>(canvas);
  const int w = c.w, h = c.h;
  BlankTestPage page;
  page.width = static_cast<uint32_t>(w);
  page.height = static_cast<uint32_t>(h);
  page.bits = bits;
  page.dpi = dpi;
  const int bpp = bits == 1 ? 0 : bits / 8;
  const uint32_t packed = bits == 1 ? (page.width + 7) / 8 : page.width * bpp;
  page.bytesPerLine = packed + extraBytes;
  page.data.assign(static_cast<size_t>(page.bytesPerLine) * h, 0xA5);
  page.scanMode = bits == 1 ? OV_MODE_BW : bits == 8 ? OV_MODE_GRAY : bits == 24 ? OV_MODE_COLOR
                                                                  : padFirst ? OV_MODE_COLOR32R : OV_MODE_COLOR32;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &page.data[static_cast<size_t>(y) * page.bytesPerLine];
    if (bits == 1) memset(row, 0, packed);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = c.At(x, y);
      const uint8_t g = static_cast<uint8_t>((19595u * p[0] + 38470u * p[1] + 7471u * p[2]) >> 16);
      switch (bits) {
        case 1:
          if (g < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
        case 8: row[x] = g; break;
        case 24: memcpy(row + 3 * x, p, 3); break;
        default:
          if (padFirst) {
            row[4 * x] = 0x5A;
            memcpy(row + 4 * x + 1, p, 3);
          } else {
            memcpy(row + 4 * x, p, 3);
            row[4 * x + 3] = 0x5A;
          }
      }
    }
  }
  return page;
}

inline BlankTestPage MakeBlankTestPage(BlankKind kind, int dpi, int bits, bool padFirst = false, uint32_t extraBytes = 0) {
  return PageFromCanvas(DrawBlankCanvas(kind, dpi), dpi, bits, padFirst, extraBytes);
}

/* Infrared plane of a page (one byte per pixel, width bytes per row): ink
 * (gray below 100, or a set bit) absorbs, paper and colour reflect. */
inline std::vector<uint8_t> MakeBlankIRPlane(const BlankTestPage& p) {
  std::vector<uint8_t> ir(static_cast<size_t>(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t* row = &p.data[static_cast<size_t>(y) * p.bytesPerLine];
      int g;
      switch (p.bits) {
        case 1: g = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255; break;
        case 8: g = row[x]; break;
        case 24: g = (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3; break;
        default: {
          const uint8_t* q = row + 4 * x + (p.scanMode == OV_MODE_COLOR32R ? 1 : 0);
          g = (q[0] + q[1] + q[2]) / 3;
        }
      }
      ir[static_cast<size_t>(y) * p.width + x] = g < 100 ? 40 : 240;
    }
  return ir;
}

/* The record fields the blank-page exports read. */
inline void SetBlankRecord(NIDATA* ni, const BlankTestPage& p, int th, uint8_t background = 255, uint32_t ref = 0) {
  memset(ni, 0, sizeof *ni);
  ni->InImage.ScanMode = static_cast<uint8_t>(p.scanMode);
  ni->InImage.BitsPerPixel = static_cast<uint8_t>(p.bits);
  ni->InImage.Pixel = p.width;
  ni->InImage.Line = p.height;
  ni->InImage.BytesPerLine = p.bytesPerLine;
  ni->InImage.XRes = static_cast<uint16_t>(p.dpi);
  ni->InImage.YRes = static_cast<uint16_t>(p.dpi);
  ni->InImage.BackgroundColor = background;
  ni->OutImage.BlankPageTH = static_cast<uint8_t>(th);
  ni->OutImage.RefBlankSize = ref;
}

#endif
