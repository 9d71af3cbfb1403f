/*
 * punchhole_pages.h - punched pages of known hole positions and sizes
 *
 *   PunchSpec, PunchHole, PunchPage    what to draw and what was drawn
 *   MakePunchPage                      the page, the same page unpunched,
 *                                      and the mask of the hole pixels
 *   PunchRow                           n holes along one edge at a pitch
 *
 * Paper is light (white or tinted) with a little deterministic noise, text
 * lines from 25 mm inside the edges and optional margin notes ("o", "i.",
 * page numbers) between the holes. A hole shows the backing's level.
 * Shapes: round, square, slot (stadium) and double (two overlapping
 * circles). Sizes and places are in millimetres; the truth is in pixels.
 */
#ifndef OV_TESTS_SUPPORT_PUNCHHOLE_PAGES_H
#define OV_TESTS_SUPPORT_PUNCHHOLE_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace punch {

enum Shape { kRound, kSquare, kSlot, kDouble };

struct PunchHole {
  Shape shape = kRound;
  double cxMm = 0, cyMm = 0;  /* centre */
  double wMm = 6, hMm = 6;    /* diameter / side; slot: its extent; double: one circle's diameter in wMm */
  double pairMm = 0;          /* double: distance of the second centre (along y when vertical) */
  bool vertical = true;       /* double: second circle below the first; otherwise to the right */
};

struct PunchSpec {
  double widthMm = 210, heightMm = 297;
  int dpi = 200;
  int mode = 2;  /* 2 gray, 4 RGB, 8 RGB pad, 16 pad RGB */
  uint8_t paper[3] = {235, 235, 235};
  uint8_t backing = 20;
  bool text = true;
  bool notes = false;
  bool photo = false;  /* a photo (smooth shades with detail) inside the 25 mm margins */
  int noise = 3;  /* +- levels on the paper */
  std::vector<PunchHole> holes;
};

struct Box {
  int left, top, right, bottom;
};

struct PunchPage {
  int width = 0, height = 0, bpp = 1, mode = 2, dpi = 200;
  std::vector<uint8_t> pixels;  /* punched */
  std::vector<uint8_t> clean;   /* the same page without holes */
  std::vector<uint8_t> hole;    /* 1 on hole pixels */
  std::vector<Box> boxes;       /* per hole: the box of its pixels (a double: both circles) */
  std::vector<Box> boxes2;      /* double holes: the second circle's box */
};

inline int BppOf(int mode) { return mode == 2 ? 1 : (mode == 4 ? 3 : 4); }
inline int FirstChannel(int mode) { return mode == 16 ? 1 : 0; }

inline bool InDisc(double x, double y, double cx, double cy, double d) {
  const double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= d * d / 4;
}

/* Whether page pixel (x, y) (its centre) lies inside the hole, in pixels. */
inline bool InHole(const PunchHole& h, double px, double py, double mmToPx) {
  const double cx = h.cxMm * mmToPx, cy = h.cyMm * mmToPx, w = h.wMm * mmToPx, hh = h.hMm * mmToPx;
  const double x = px + 0.5, y = py + 0.5;
  switch (h.shape) {
    case kRound: return InDisc(x, y, cx, cy, w);
    case kSquare: return std::fabs(x - cx) <= w / 2 && std::fabs(y - cy) <= hh / 2;
    case kSlot: {
      if (w < hh) {
        const double r = w / 2, span = hh / 2 - r;
        if (std::fabs(x - cx) <= r && std::fabs(y - cy) <= span) return true;
        return InDisc(x, y, cx, cy - span, w) || InDisc(x, y, cx, cy + span, w);
      }
      const double r = hh / 2, span = w / 2 - r;
      if (std::fabs(y - cy) <= r && std::fabs(x - cx) <= span) return true;
      return InDisc(x, y, cx - span, cy, hh) || InDisc(x, y, cx + span, cy, hh);
    }
    case kDouble: {
      const double p = h.pairMm * mmToPx;
      return InDisc(x, y, cx, cy, w) || (h.vertical ? InDisc(x, y, cx, cy + p, w) : InDisc(x, y, cx + p, cy, w));
    }
  }
  return false;
}

inline uint32_t Lcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

inline PunchPage MakePunchPage(const PunchSpec& s) {
  PunchPage p;
  const double k = s.dpi / 25.4;
  p.width = static_cast<int>(std::lround(s.widthMm * k));
  p.height = static_cast<int>(std::lround(s.heightMm * k));
  p.dpi = s.dpi;
  p.mode = s.mode;
  p.bpp = BppOf(s.mode);
  const int first = FirstChannel(s.mode), channels = s.mode == 2 ? 1 : 3;
  const size_t n = static_cast<size_t>(p.width) * p.height;
  p.clean.assign(n * p.bpp, 0);
  p.hole.assign(n, 0);
  uint32_t seed = 12345;
  const int margin = static_cast<int>(25 * k), lineH = std::max(2, static_cast<int>(2.2 * k)),
            pitch = std::max(4, static_cast<int>(6 * k));
  std::vector<uint8_t> ink(n, 0);
  if (s.text) {
    for (int y = margin; y + lineH < p.height - margin; y += pitch) {
      int x = margin;
      while (x < p.width - margin) {
        const int word = static_cast<int>((4 + Lcg(seed) % 14) * k);
        for (int yy = y; yy < y + lineH; ++yy)
          for (int xx = x; xx < std::min(x + word, p.width - margin); ++xx)
            if ((xx / std::max(1, static_cast<int>(k / 2))) % 3 != 2) ink[static_cast<size_t>(yy) * p.width + xx] = 1;
        x += word + static_cast<int>(2.5 * k);
      }
    }
  }
  if (s.notes) {
    /* "o", "i." and a page number between the holes on the left and top. */
    auto ring = [&](double cxMm, double cyMm, double dMm) {
      const double cx = cxMm * k, cy = cyMm * k, r = dMm * k / 2, t = std::max(1.0, 0.35 * k);
      for (int y = static_cast<int>(cy - r - 2); y <= cy + r + 2; ++y)
        for (int x = static_cast<int>(cx - r - 2); x <= cx + r + 2; ++x) {
          if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
          const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
          if (d <= r && d >= r - t) ink[static_cast<size_t>(y) * p.width + x] = 1;
        }
    };
    auto block = [&](double xMm, double yMm, double wMm, double hMm) {
      for (int y = static_cast<int>(yMm * k); y < (yMm + hMm) * k && y < p.height; ++y)
        for (int x = static_cast<int>(xMm * k); x < (xMm + wMm) * k && x < p.width; ++x)
          ink[static_cast<size_t>(y) * p.width + x] = 1;
    };
    ring(14, 60, 2.2);
    block(12, 150, 0.4, 2.0);
    block(12, 149, 0.4, 0.4);
    block(13, 151.6, 0.5, 0.5);
    block(s.widthMm / 2 - 3, s.heightMm - 10, 1.2, 2.5);
    block(s.widthMm / 2 - 1, s.heightMm - 10, 1.2, 2.5);
    ring(s.widthMm / 2 + 2, s.heightMm - 8.8, 2.4);
    ring(60, 12, 2.0);
  }
  const int px0 = margin, py0 = margin + static_cast<int>(20 * k);
  const int px1 = p.width - margin, py1 = std::min(p.height - margin, py0 + static_cast<int>(90 * k));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      if (s.photo && x >= px0 && x < px1 && y >= py0 && y < py1) {
        uint8_t* px = &p.clean[i * p.bpp];
        if (p.bpp == 4) px[first == 1 ? 0 : 3] = 0x5A;
        for (int c = 0; c < channels; ++c) {
          const double v = 128 + 90 * std::sin((x - px0) / (7.0 * k) + c) * std::cos((y - py0) / (11.0 * k)) +
                           20 * std::sin((x + y) / (1.3 * k));
          px[first + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        continue;
      }
      const int noise = s.noise > 0 ? static_cast<int>(Lcg(seed) % (2 * s.noise + 1)) - s.noise : 0;
      uint8_t* px = &p.clean[i * p.bpp];
      if (p.bpp == 4) px[first == 1 ? 0 : 3] = 0x5A; /* the pad byte */
      for (int c = 0; c < channels; ++c) {
        const int base = ink[i] ? 40 : s.paper[c];
        const int v = base + noise;
        px[first + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  p.pixels = p.clean;
  for (const PunchHole& h : s.holes) {
    Box b{p.width, p.height, -1, -1}, b2{p.width, p.height, -1, -1};
    const double reach = (std::max(h.wMm, h.hMm) + h.pairMm) * k + 4;
    const int x0 = std::max(0, static_cast<int>(h.cxMm * k - reach)), y0 = std::max(0, static_cast<int>(h.cyMm * k - reach));
    const int x1 = std::min(p.width - 1, static_cast<int>(h.cxMm * k + reach)),
              y1 = std::min(p.height - 1, static_cast<int>(h.cyMm * k + reach));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (!InHole(h, x, y, k)) continue;
        const size_t i = static_cast<size_t>(y) * p.width + x;
        p.hole[i] = 1;
        for (int c = 0; c < channels; ++c) p.pixels[i * p.bpp + first + c] = s.backing;
        Box* t = &b;
        if (h.shape == kDouble) {
          const double cx = h.cxMm * k, cy = h.cyMm * k, w = h.wMm * k, q = h.pairMm * k;
          const bool second = h.vertical ? InDisc(x + 0.5, y + 0.5, cx, cy + q, w) && (y + 0.5 > cy + q / 2)
                                         : InDisc(x + 0.5, y + 0.5, cx + q, cy, w) && (x + 0.5 > cx + q / 2);
          if (second) t = &b2;
        }
        t->left = std::min(t->left, x);
        t->top = std::min(t->top, y);
        t->right = std::max(t->right, x);
        t->bottom = std::max(t->bottom, y);
      }
    p.boxes.push_back(b);
    p.boxes2.push_back(b2);
  }
  return p;
}

/* n holes of one shape along an edge: 'L'eft, 'R'ight, 'T'op or 'B'ottom,
 * centred on the edge's middle, at the given distance from the edge. */
inline std::vector<PunchHole> PunchRow(const PunchSpec& s, char edge, int n, double pitchMm, double fromEdgeMm,
                                       double dMm, Shape shape = kRound) {
  std::vector<PunchHole> out;
  const bool vertical = edge == 'L' || edge == 'R';
  const double len = vertical ? s.heightMm : s.widthMm;
  const double start = len / 2 - pitchMm * (n - 1) / 2;
  for (int i = 0; i < n; ++i) {
    PunchHole h;
    h.shape = shape;
    h.wMm = h.hMm = dMm;
    const double along = start + i * pitchMm;
    if (vertical) {
      h.cyMm = along;
      h.cxMm = edge == 'L' ? fromEdgeMm : s.widthMm - fromEdgeMm;
    } else {
      h.cxMm = along;
      h.cyMm = edge == 'T' ? fromEdgeMm : s.heightMm - fromEdgeMm;
    }
    out.push_back(h);
  }
  return out;
}

}  // namespace punch

#endif
