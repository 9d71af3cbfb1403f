// Carrier sheets of the three printed kinds, drawn at any resolution: the
// type 1/2 band (68 cells, 0.835 in high) and the type 3/4 bar (one solid
// bar, 0.475 in high) on a 9-inch sheet with a 12.59-inch pocket, and the
// type 5 band (68 cells, its own light cells) like the type 1/2 one, the
// type 6 band (24 cells) on a sheet under 3.713 x 6.073 inches with a
// 4.07-inch pocket. The sheet is a light translucent grey (the backing
// shows through it: light on a white backing, dark on a black one); the
// document lies square and flush under the band (or skewed and lower), the
// whole sheet turned about the scan's centre, on a given backing. The rear face
// shows the sheet mirrored and the document's back at the mirrored place.
// The document carries a dark frame line 0.25 inch inside its edges, so
// that its edges and its skew can be measured on any output.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace sheet_kinds {

enum Kind { kBand12 = 12, kBar34 = 34, kBand6 = 6, kBand5 = 5 };

struct SheetSpec {
  Kind kind = kBand12;
  int dpi = 300;
  double angle = 0;      // whole sheet, degrees clockwise
  int backing = 235;
  bool rear = false;
  double docW = 5.83, docH = 8.27;  // inches
  double docAngle = 0;   // the document inside the sheet, degrees clockwise
  double docDrop = 0;    // inches below the band
  double docShift = 0;   // inches right of the centred place (front frame)
  double sheetShift = 0; // inches right of the scan's centre (the sheet's centre)
  double scanExtraW = 0; // inches of backing added to the scan's width
};

struct Sheet {
  int w = 0, h = 0, dpi = 0;
  std::vector<uint8_t> px;  // RGB
};

const double kFrameInset = 0.25, kFrameWidth = 0.03;

struct Geometry {
  double SW, SH, scanW, scanH, bandLen, bandH, bandTop;
  int cells;
};

inline Geometry GeometryOf(Kind k) {
  if (k == kBand6) return {3.65, 5.9, 4.2, 6.6, 24 * 0.125 - 0.087, 0.835, 0.0, 24};
  if (k == kBar34) return {9.0, 13.2, 9.6, 13.9, 8.593, 0.475, 0.02, 0};
  return {9.0, 13.5, 9.6, 14.2, 68 * 0.125 + 0.093, 0.835, 0.0, 68};
}

// The level of pixel (x, y) before the noise, and whether it lies on the
// sheet, by the geometry.
inline int SheetLevel(const SheetSpec& sp, const Geometry& g, int x, int y, double cx, double cy, double c,
                      double sn, double dc, double ds, double dcx, double dcy, double u0, const bool* A,
                      const bool* B, double L1, double L2, bool* onSheetOut) {
      const double X = (x + 0.5) / sp.dpi - cx, Y = (y + 0.5) / sp.dpi - cy;
      double u = X * c + Y * sn + g.SW / 2, v = -X * sn + Y * c + g.SH / 2;
      int val = sp.backing;
      const bool onSheet = u >= 0 && u < g.SW && v >= 0 && v < g.SH;
      if (onSheet) {
        if (sp.rear) u = g.SW - u;  // the sheet turned over
        val = 40 + sp.backing * 3 / 4;  // translucent: the backing shows through
        const bool inBand = u >= u0 && u < u0 + g.bandLen && v >= g.bandTop && v < g.bandH;
        // document inches (front frame; the rear mirrors them back)
        const double du = u - dcx, dv = v - dcy;
        double a = du * dc + dv * ds + sp.docW / 2, b = -du * ds + dv * dc + sp.docH / 2;
        if (sp.rear) a = sp.docW - a;
        if (inBand) {
          val = sp.kind == kBar34 ? 10 : 40;
          if (sp.kind != kBar34) {
            const int k = (int)((u - u0) / 0.125);
            // light cells around the probe lines, clear of the band-level box
            const double lo = sp.kind == kBand6 ? 0.01 : 0.06, hi = sp.kind == kBand6 ? 0.07 : 0.1;
            if (k < g.cells && ((A[k] && v >= L1 - lo && v < L1 + hi) || (B[k] && v >= L2 - lo && v < L2 + hi)))
              val = 225;
          }
        } else if (a >= 0 && a < sp.docW && b >= 0 && b < sp.docH) {
          val = 248;
          const double fa = std::fabs(a - kFrameInset - kFrameWidth / 2), fb = std::fabs(b - kFrameInset - kFrameWidth / 2);
          const double ga = std::fabs(sp.docW - kFrameInset - kFrameWidth / 2 - a);
          const double gb = std::fabs(sp.docH - kFrameInset - kFrameWidth / 2 - b);
          const bool inFrame = a >= kFrameInset && a < sp.docW - kFrameInset && b >= kFrameInset &&
                               b < sp.docH - kFrameInset;
          if (inFrame && (fa < kFrameWidth / 2 || fb < kFrameWidth / 2 || ga < kFrameWidth / 2 || gb < kFrameWidth / 2))
            val = 30;
          // a few lines of text in the middle, different on the back
          const double ta = a - sp.docW * 0.3, tb = b - sp.docH * (sp.rear ? 0.55 : 0.35);
          if (ta > 0 && ta < sp.docW * 0.4 && tb > 0 && tb < sp.docH * 0.15 && std::fmod(tb, 0.2) < 0.07 &&
              std::fmod(ta, 0.5) < 0.38)
            val = 45;
        }
      }
      *onSheetOut = onSheet;
      return val;
}

inline Sheet DrawSheet(const SheetSpec& sp) {
  Geometry g = GeometryOf(sp.kind);
  g.scanW += sp.scanExtraW;
  Sheet s;
  s.dpi = sp.dpi;
  s.w = (int)(g.scanW * sp.dpi);
  s.h = (int)(g.scanH * sp.dpi);
  s.px.assign((size_t)s.w * s.h * 3, 0);
  const double u0 = (g.SW - g.bandLen) / 2;
  bool A[68] = {}, B[68] = {};
  double L1 = 0.345, L2 = 0.69;
  if (sp.kind == kBand12) {
    for (int i : {6, 29, 52, 63, 64, 65, 66, 67}) A[i] = true;
    B[61] = true;
  } else if (sp.kind == kBand6) {
    for (int i : {5, 16, 17, 18, 20, 21, 22}) A[i] = true;
    for (int i : {16, 17, 18, 19, 20, 21, 22}) B[i] = true;
    L1 = 0.335, L2 = 0.551;
  } else if (sp.kind == kBand5) {
    for (int i : {6, 28, 50}) A[i] = true;
    for (int i : {13, 14, 17, 18, 19}) B[i] = true;
    L1 = 0.236, L2 = 0.472;
  }
  const double th = sp.angle * M_PI / 180, c = std::cos(th), sn = std::sin(th);
  const double dth = sp.docAngle * M_PI / 180, dc = std::cos(dth), ds = std::sin(dth);
  const double cx = g.scanW / 2 + sp.sheetShift, cy = g.scanH / 2;
  // the document's centre in sheet inches (front frame)
  const double dcx = g.SW / 2 + sp.docShift, dcy = g.bandTop + g.bandH + sp.docDrop + sp.docH / 2;
  uint32_t rnd = 12345u + (sp.rear ? 777u : 0u) + (uint32_t)sp.kind;
  // Along a row, pixels a few pixels clear of every outline take their
  // level without the geometry: the regions (the sheet, the band, the
  // document, its frame, its text) as quadrilaterals in scan pixels, grown
  // or shrunk by 2 pixels, crossed by the row's centre line. The rest take
  // the geometry pixel by pixel; the noise is drawn for every pixel in turn.
  const double m = 2.0 / sp.dpi;
  // a sheet point (u before the rear's mirror) -> pixel centre coordinates
  auto toPixel = [&](double u, double v, double* px, double* py) {
    const double U = u - g.SW / 2, V = v - g.SH / 2;
    *px = (U * c - V * sn + cx) * sp.dpi;
    *py = (U * sn + V * c + cy) * sp.dpi;
  };
  using Quad = std::array<std::array<double, 2>, 4>;
  // a rectangle of the sheet's own (mirrored on the rear) frame
  auto sheetQuad = [&](double u0, double u1, double v0, double v1, double grow) {
    u0 -= grow, u1 += grow, v0 -= grow, v1 += grow;
    if (sp.rear) std::swap(u0, u1), u0 = g.SW - u0, u1 = g.SW - u1;
    const double us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    Quad q;
    for (int k = 0; k < 4; ++k) toPixel(us[k], vs[k], &q[k][0], &q[k][1]);
    return q;
  };
  // a rectangle of the document's frame (a after the rear's mirror)
  auto docQuad = [&](double a0, double a1, double b0, double b1, double grow) {
    a0 -= grow, a1 += grow, b0 -= grow, b1 += grow;
    if (sp.rear) std::swap(a0, a1), a0 = sp.docW - a0, a1 = sp.docW - a1;
    const double as[4] = {a0, a1, a1, a0}, bs[4] = {b0, b0, b1, b1};
    Quad q;
    for (int k = 0; k < 4; ++k) {
      const double A = as[k] - sp.docW / 2, B = bs[k] - sp.docH / 2;
      double um = A * dc - B * ds + dcx;
      const double v = A * ds + B * dc + dcy;
      if (sp.rear) um = g.SW - um;
      toPixel(um, v, &q[k][0], &q[k][1]);
    }
    return q;
  };
  struct Region {
    Quad grown, shrunk;
    bool hasCore;
  };
  auto region = [&](const Quad& grown, const Quad& shrunk, bool hasCore) { return Region{grown, shrunk, hasCore}; };
  const double fi = kFrameInset, fw = kFrameWidth;
  const double tbOff = sp.docH * (sp.rear ? 0.55 : 0.35);
  const Region regions[6] = {
      region(sheetQuad(0, g.SW, 0, g.SH, m), sheetQuad(0, g.SW, 0, g.SH, -m), true),
      region(sheetQuad(u0, u0 + g.bandLen, g.bandTop, g.bandH, m), Quad{}, false),
      region(docQuad(0, sp.docW, 0, sp.docH, m), docQuad(0, sp.docW, 0, sp.docH, -m), true),
      region(docQuad(fi, sp.docW - fi, fi, sp.docH - fi, m), Quad{}, false),
      region(Quad{}, docQuad(fi + fw, sp.docW - fi - fw, fi + fw, sp.docH - fi - fw, -m),
             sp.docW > 2 * (fi + fw + m) && sp.docH > 2 * (fi + fw + m)),
      region(docQuad(0.3 * sp.docW, 0.7 * sp.docW, tbOff, tbOff + 0.15 * sp.docH, m), Quad{}, false),
  };
  enum { kSheet, kBand, kDoc, kFrame, kInner, kText };
  // where the line yc crosses a convex quadrilateral: [lo, hi], or lo > hi
  auto crossing = [](const Quad& q, double yc, double* lo, double* hi) {
    *lo = 1e300, *hi = -1e300;
    for (int k = 0; k < 4; ++k) {
      const auto& a = q[k];
      const auto& b = q[(k + 1) % 4];
      if (yc < std::min(a[1], b[1]) || yc > std::max(a[1], b[1])) continue;
      const double x = a[1] == b[1] ? a[0] : a[0] + (yc - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      const double x2 = a[1] == b[1] ? b[0] : x;
      *lo = std::min({*lo, x, x2});
      *hi = std::max({*hi, x, x2});
    }
  };
  for (int y = 0; y < s.h; ++y) {
    // per region: pixels [may0, may1) may lie inside, [in0, in1) surely do
    int may0[6], may1[6], in0[6], in1[6];
    for (int r = 0; r < 6; ++r) {
      double lo, hi;
      may0[r] = may1[r] = in0[r] = in1[r] = 0;
      if (r != kInner) {
        crossing(regions[r].grown, y + 0.5, &lo, &hi);
        if (lo <= hi) {
          may0[r] = (int)std::clamp(std::floor(lo) - 2.0, 0.0, (double)s.w);
          may1[r] = (int)std::clamp(std::ceil(hi) + 2.0, (double)may0[r], (double)s.w);
        }
      }
      if (regions[r].hasCore) {
        crossing(regions[r].shrunk, y + 0.5, &lo, &hi);
        if (lo <= hi) {
          in0[r] = (int)std::clamp(std::ceil(lo) + 1.0, 0.0, (double)s.w);
          in1[r] = (int)std::clamp(std::floor(hi) - 1.0, (double)in0[r], (double)s.w);
        }
      }
    }
    const int translucent = 40 + sp.backing * 3 / 4;
    // the row's runs between the regions' edges, each of one kind
    int cuts[26];
    int nc = 0;
    cuts[nc++] = 0;
    cuts[nc++] = s.w;
    for (int r = 0; r < 6; ++r) cuts[nc++] = may0[r], cuts[nc++] = may1[r], cuts[nc++] = in0[r], cuts[nc++] = in1[r];
    std::sort(cuts, cuts + nc);
    int run = 0, runEnd = 0, runVal = -1;
    bool runOnSheet = true;
    for (int x = 0; x < s.w; ++x) {
      if (x >= runEnd) {
        while (cuts[run] <= x) ++run;
        runEnd = cuts[run];
        auto may = [&](int r) { return x >= may0[r] && x < may1[r]; };
        auto in = [&](int r) { return x >= in0[r] && x < in1[r]; };
        runVal = -1, runOnSheet = true;
        if (!may(kSheet)) {
          runVal = sp.backing, runOnSheet = false;
        } else if (in(kSheet) && !may(kBand)) {
          if (!may(kDoc))
            runVal = translucent;
          else if (in(kDoc) && !may(kText) && (!may(kFrame) || in(kInner)))
            runVal = 248;
        }
      }
      int val = runVal;
      bool onSheet = runOnSheet;
      if (val < 0) val = SheetLevel(sp, g, x, y, cx, cy, c, sn, dc, ds, dcx, dcy, u0, A, B, L1, L2, &onSheet);
      rnd = rnd * 1664525u + 1013904223u;
      // the bare backing's sensor noise is bell-shaped (-6..6): a scanner's
      // backing rows are never flat to within a few levels
      val += onSheet ? (int)(rnd >> 29) - 4
                     : (int)((rnd >> 8) % 5) + (int)((rnd >> 16) % 5) + (int)((rnd >> 24) % 5) - 6;
      val = val < 0 ? 0 : val > 255 ? 255 : val;
      uint8_t* p = &s.px[((size_t)y * s.w + x) * 3];
      p[0] = p[1] = p[2] = (uint8_t)val;
    }
  }
  return s;
}

// The frame of one document face inside an RGB output region: the
// positions (sub-pixel, by the centroid of darkness) of its four frame
// lines, and the skew of its top line.
struct Frame {
  double left = -1, right = -1, top = -1, bottom = -1, skewDeg = 99;
  bool found = false;
};

inline Frame FindFrame(const uint8_t* px, int stride, int x0, int x1, int y0, int y1, int dpi) {
  Frame f;
  auto dark = [&](int x, int y) { return 255 - (int)px[(size_t)y * stride + (size_t)x * 3]; };
  const int w = x1 - x0, h = y1 - y0;
  if (w < dpi / 2 || h < dpi / 2) return f;
  // a line crossing the whole region: the first and last column (row)
  // whose darkness along the middle half exceeds half of the best
  auto lines = [&](bool vertical, double* first, double* last) {
    const int n = vertical ? w : h;
    std::vector<double> prof(n, 0);
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      const int m0 = vertical ? y0 + h / 4 : x0 + w / 4, m1 = vertical ? y1 - h / 4 : x1 - w / 4;
      for (int j = m0; j < m1; j += 2) sum += vertical ? dark(x0 + i, j) : dark(j, y0 + i);
      prof[i] = sum / ((m1 - m0 + 1) / 2);
    }
    // frame lines are dark over nearly the whole middle half; a line's
    // place is the centroid of its run of dark entries
    auto centroid = [&](int from, int dir) {
      int i = from;
      while (i >= 0 && i < n && prof[i] <= 150) i += dir;
      if (i < 0 || i >= n) return -1.0;
      int a = i, b = i;
      while (a - 1 >= 0 && prof[a - 1] > 60) --a;
      while (b + 1 < n && prof[b + 1] > 60) ++b;
      double s = 0, sw = 0;
      for (int k = a; k <= b; ++k) s += prof[k] * k, sw += prof[k];
      return s / sw;
    };
    *first = centroid(0, 1);
    *last = centroid(n - 1, -1);
  };
  double l, r, t, b;
  lines(true, &l, &r);
  lines(false, &t, &b);
  if (l < 0 || r < 0 || t < 0 || b < 0 || r - l < dpi / 2 || b - t < dpi / 2) return f;
  f.left = l, f.right = r, f.top = t, f.bottom = b;
  // skew: the top line's centre row at two columns near its ends
  auto rowAt = [&](int xc) {
    double s = 0, sw = 0;
    for (int y = (int)t - dpi / 10; y <= (int)t + dpi / 10; ++y) {
      if (y < 0 || y >= h) continue;
      double d = 0;
      for (int x = xc - 3; x <= xc + 3; ++x) d += dark(x0 + x, y0 + y);
      d /= 7;
      if (d < 60) continue;
      s += d * y, sw += d;
    }
    return sw > 0 ? s / sw : t;
  };
  const int xa = (int)(l + (r - l) * 0.15), xb = (int)(l + (r - l) * 0.85);
  f.skewDeg = std::atan2(rowAt(xb) - rowAt(xa), xb - xa) * 180 / M_PI;
  f.found = true;
  return f;
}

}  // namespace sheet_kinds
