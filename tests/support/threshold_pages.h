/*
 * threshold_pages.h - gray and colour pages with a ground-truth ink mask
 *
 *   ThPageSpec            size, resolution, paper, ink, photo block, backing, layout
 *   ThPage                pixels (rows bpl bytes apart) and truth (0 paper,
 *                         1 ink, 2 not judged) one byte a pixel
 *   MakeThresholdPage     builds a page from its spec
 *   ThScore               share of judged pixels right, ink found, paper kept
 *   ScoreBitmap           scores a 1-bit result (1 = white) against the truth,
 *                         on the whole page or in its shade
 *
 * Text is glyph-like: stems, bars and bowls of strokes about 0.25 mm wide
 * at the page's resolution, in lines and words between margins. Paper may
 * be white, tinted or lit unevenly (a light falling off across the page);
 * a faint page carries pencil-like strokes 80 levels below the paper. A
 * photo block and a dark scanner backing around the sheet are not judged.
 * A shade darkens the sheet softly, as real scans do: a smudge over the
 * right margin and the text beside it, or a book gutter along the left
 * edge; the pixels it darkens by a third or more are marked in shade. A
 * mottled shade is patchy, lighter and darker by a third across it.
 * The page is blurred a little, as a scanner's optics do, and a small
 * deterministic noise covers everything (stronger on request, as a
 * sensor's and JPEG's on a real scan).
 */
#ifndef OV_TESTS_THRESHOLD_PAGES_H
#define OV_TESTS_THRESHOLD_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

enum class ThPaper { White, Tinted, Uneven };
enum class ThInk { Text, Pencil };
enum class ThShade { None, Smudge, Gutter };

struct ThPageSpec {
  uint32_t w = 600, h = 800, dpi = 300;
  ThPaper paper = ThPaper::White;
  ThInk ink = ThInk::Text;
  bool photo = false;
  bool darkBacking = false;
  ThShade shade = ThShade::None;
  int pencilDepth = 80;  /* levels of pencil strokes below the paper */
  int noise = 5;         /* sensor noise: uniform, this many levels either way */
  bool mottle = false;   /* the shade is patchy, as a smeared smudge is */
  int bytes = 1;         /* 1 gray, 3 RGB, 4 RGBX */
  uint32_t extraBpl = 0; /* padding bytes after each row */
  uint32_t seed = 1;
};

struct ThPage {
  uint32_t w = 0, h = 0, bpl = 0;
  int bytes = 1;
  std::vector<uint8_t> px;
  std::vector<uint8_t> truth;
  std::vector<uint8_t> shade; /* 1 where a shade darkens the sheet by a third or more */
};

namespace thpage_detail {

struct Lcg {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

inline int PaperLevel(const ThPageSpec& s, uint32_t x, uint32_t y) {
  switch (s.paper) {
    case ThPaper::White: return 232;
    case ThPaper::Tinted: return 198;
    case ThPaper::Uneven:
      return 238 - static_cast<int>(70.0 * x / s.w) - static_cast<int>(12.0 * y / s.h);
  }
  return 232;
}

}  // namespace thpage_detail

inline ThPage MakeThresholdPage(const ThPageSpec& s) {
  using namespace thpage_detail;
  ThPage p;
  p.w = s.w;
  p.h = s.h;
  p.bytes = s.bytes;
  p.bpl = s.w * static_cast<uint32_t>(s.bytes) + s.extraBpl;
  std::vector<int> gray(static_cast<size_t>(s.w) * s.h);
  p.truth.assign(static_cast<size_t>(s.w) * s.h, 0);
  auto G = [&](long x, long y) -> int& { return gray[static_cast<size_t>(y) * s.w + x]; };
  auto T = [&](long x, long y) -> uint8_t& { return p.truth[static_cast<size_t>(y) * s.w + x]; };

  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) G(x, y) = PaperLevel(s, x, y);

  const double in = s.dpi;
  const long margin = static_cast<long>(0.45 * in) + (s.darkBacking ? static_cast<long>(0.3 * in) : 0);
  const long stroke = std::max(2L, static_cast<long>(in / 100));
  const long xh = static_cast<long>(0.11 * in), lineStep = static_cast<long>(0.30 * in);
  const long glyphW = static_cast<long>(0.085 * in), gap = static_cast<long>(0.03 * in);
  Lcg rng{s.seed * 2654435761u + 17u};

  /* photo block (not judged) */
  long px0 = 0, py0 = 0, px1 = 0, py1 = 0;
  if (s.photo) {
    px0 = static_cast<long>(s.w * 0.5);
    py0 = static_cast<long>(s.h * 0.3);
    px1 = std::min<long>(s.w - margin, px0 + static_cast<long>(1.2 * in));
    py1 = std::min<long>(s.h - margin, py0 + static_cast<long>(1.2 * in));
  }
  auto inPhoto = [&](long x, long y) { return s.photo && x >= px0 - gap && x < px1 + gap && y >= py0 - gap && y < py1 + gap; };

  auto ink = [&](long x, long y) {
    if (x < 0 || y < 0 || x >= static_cast<long>(s.w) || y >= static_cast<long>(s.h) || inPhoto(x, y)) return;
    G(x, y) = s.ink == ThInk::Pencil ? PaperLevel(s, x, y) - s.pencilDepth : 50;
    T(x, y) = 1;
  };
  auto rect = [&](long x0, long y0, long x1, long y1) {
    for (long y = y0; y < y1; ++y)
      for (long x = x0; x < x1; ++x) ink(x, y);
  };

  for (long base = margin + xh; base + xh / 2 < static_cast<long>(s.h) - margin; base += lineStep) {
    long x = margin + rng.range(0, static_cast<int>(gap));
    while (x + glyphW < static_cast<long>(s.w) - margin) {
      const int kind = rng.range(0, 5);
      const long top = base - xh, asc = base - xh - xh / 2;
      switch (kind) {
        case 0: /* n-like: two stems and a bar */
          rect(x, top, x + stroke, base);
          rect(x + glyphW - stroke, top, x + glyphW, base);
          rect(x, top, x + glyphW, top + stroke);
          break;
        case 1: /* l-like: a tall stem */
          rect(x + glyphW / 3, asc, x + glyphW / 3 + stroke, base);
          break;
        case 2: /* o-like: a box */
          rect(x, top, x + glyphW, top + stroke);
          rect(x, base - stroke, x + glyphW, base);
          rect(x, top, x + stroke, base);
          rect(x + glyphW - stroke, top, x + glyphW, base);
          break;
        case 3: /* e-like: box with middle bar, open right below */
          rect(x, top, x + glyphW, top + stroke);
          rect(x, (top + base) / 2, x + glyphW, (top + base) / 2 + stroke);
          rect(x, base - stroke, x + glyphW, base);
          rect(x, top, x + stroke, base);
          break;
        case 4: /* t-like: stem and cross bar */
          rect(x + glyphW / 2 - stroke / 2, asc, x + glyphW / 2 + stroke - stroke / 2, base);
          rect(x, top, x + glyphW, top + stroke);
          break;
        default: /* word gap */
          break;
      }
      x += glyphW + gap;
    }
  }

  if (s.photo)
    for (long y = py0; y < py1; ++y)
      for (long x = px0; x < px1; ++x) {
        const double fx = double(x - px0) / double(px1 - px0), fy = double(y - py0) / double(py1 - py0);
        G(x, y) = 40 + static_cast<int>(150 * fx * fy + 30 * ((x / 7 + y / 5) % 3));
        T(x, y) = 2;
      }
  if (s.photo)
    for (long y = std::max(0L, py0 - gap); y < std::min<long>(s.h, py1 + gap); ++y)
      for (long x = std::max(0L, px0 - gap); x < std::min<long>(s.w, px1 + gap); ++x) T(x, y) = 2;

  if (s.darkBacking) {
    const long b = static_cast<long>(0.3 * in);
    for (long y = 0; y < static_cast<long>(s.h); ++y)
      for (long x = 0; x < static_cast<long>(s.w); ++x)
        if (x < b || y < b || x >= static_cast<long>(s.w) - b || y >= static_cast<long>(s.h) - b) {
          G(x, y) = 34;
          T(x, y) = 2;
        } else if (x < b + 3 || y < b + 3 || x >= static_cast<long>(s.w) - b - 3 || y >= static_cast<long>(s.h) - b - 3) {
          T(x, y) = 2; /* the sheet's edge */
        }
  }

  /* shade: a smudge (a soft ellipse down to 45 % of the light) or a
   * gutter (light falling to 25 % at the left edge, over a third of an
   * inch) */
  p.shade.assign(static_cast<size_t>(s.w) * s.h, 0);
  if (s.shade != ThShade::None)
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x) {
        double dark = 0;
        if (s.shade == ThShade::Smudge) {
          const double ex = (x - 0.8 * s.w) / (0.28 * s.w), ey = (y - 0.5 * s.h) / (0.18 * s.h);
          const double t = 1 - std::min(1.0, ex * ex + ey * ey);
          dark = 0.55 * t * t * (3 - 2 * t);
        } else {
          const double d = double(x) / (0.33 * in);
          dark = 0.75 * (d < 8 ? std::exp(-d) : 0.0);
        }
        if (s.mottle)
          dark *= 1 + 0.25 * std::sin(x / (0.05 * in)) * std::sin(y / (0.06 * in) + 0.7 * std::sin(x / (0.13 * in)));
        G(x, y) = static_cast<int>(G(x, y) * (1 - dark));
        p.shade[size_t(y) * s.w + x] = dark >= 1.0 / 3;
      }

  /* the scanner's optics: a [1 2 1] / 4 blur, twice from 300 dpi on */
  for (int pass = 0; pass < (s.dpi >= 300 ? 2 : 1); ++pass) {
    std::vector<int> tmp(gray);
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 1; x + 1 < s.w; ++x) tmp[size_t(y) * s.w + x] = (G(x - 1, y) + 2 * G(x, y) + G(x + 1, y) + 2) / 4;
    for (uint32_t y = 1; y + 1 < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x)
        G(x, y) = (tmp[size_t(y - 1) * s.w + x] + 2 * tmp[size_t(y) * s.w + x] + tmp[size_t(y + 1) * s.w + x] + 2) / 4;
  }

  p.px.assign(static_cast<size_t>(p.bpl) * s.h, 0x5A);
  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) {
      const int v = std::clamp(G(x, y) + rng.range(-s.noise, s.noise), 0, 255);
      uint8_t* q = p.px.data() + static_cast<size_t>(y) * p.bpl + static_cast<size_t>(x) * s.bytes;
      if (s.bytes == 1) {
        q[0] = static_cast<uint8_t>(v);
      } else {
        /* a warm tint for colour pages: (3R + 6G + B) / 10 stays near v */
        q[0] = static_cast<uint8_t>(std::clamp(v + 8, 0, 255));
        q[1] = static_cast<uint8_t>(v);
        q[2] = static_cast<uint8_t>(std::clamp(v - 20, 0, 255));
        if (s.bytes == 4) q[3] = 0x33;
      }
    }
  return p;
}

struct ThScore {
  double right = 0, inkFound = 0, paperKept = 0;
};

/* bits: rows of bwBpl bytes, first pixel in the most significant bit, 1 = white.
 * inShade: only the pixels that the page's shade darkens. */
inline ThScore ScoreBitmap(const ThPage& p, const uint8_t* bits, uint32_t bwBpl, bool inShade = false) {
  uint64_t judged = 0, right = 0, inkN = 0, inkB = 0, paperN = 0, paperW = 0;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w && x < bwBpl * 8; ++x) {
      const uint8_t t = p.truth[static_cast<size_t>(y) * p.w + x];
      if (t == 2 || (inShade && !p.shade[static_cast<size_t>(y) * p.w + x])) continue;
      const bool black = !(bits[static_cast<size_t>(y) * bwBpl + x / 8] & (0x80u >> (x % 8)));
      ++judged;
      if (t == 1) {
        ++inkN;
        if (black) ++inkB, ++right;
      } else {
        ++paperN;
        if (!black) ++paperW, ++right;
      }
    }
  ThScore s;
  s.right = judged ? double(right) / judged : 0;
  s.inkFound = inkN ? double(inkB) / inkN : 1;
  s.paperKept = paperN ? double(paperW) / paperN : 1;
  return s;
}

#endif
