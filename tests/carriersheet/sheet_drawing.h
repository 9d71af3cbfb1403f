// A carrier sheet drawn with its printed type-1 band, holding a smaller
// document flush under the band, turned and optionally mirrored, on a given
// backing: RGB pixels with a little scanner noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace carrier_test {

struct Sheet {
  int w, h, dpi;
  std::vector<uint8_t> px;  // RGB
  double docW, docH;        // inches
};

// Type 1 band: 68 cells of 0.125 in, 0.835 in high, light cells of line A
// 0.345 in and of line B 0.69 in below the band top.
inline Sheet Draw(double angleDeg, uint8_t backing, bool mirrored, int dpi, double docW, double docH) {
  const double SW = 9.0, SH = 13.5, scanW = 9.6, scanH = 14.2;
  Sheet s{(int)(scanW * dpi), (int)(scanH * dpi), dpi, {}, docW, docH};
  s.px.assign((size_t)s.w * s.h * 3, backing);
  const double band = 68 * 0.125 + 0.093, bandH = 0.835;
  const double u0 = (SW - band) / 2, du = (SW - docW) / 2;
  bool A[68] = {}, B[68] = {};
  for (int i : {6, 29, 52, 63, 64, 65, 66, 67}) A[i] = true;
  B[61] = true;
  const double th = angleDeg * M_PI / 180, c = std::cos(th), sn = std::sin(th);
  const double cx = scanW / 2, cy = scanH / 2;
  uint32_t rnd = 12345;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      // scan inches -> sheet inches (the sheet centred in the scan, turned)
      const double X = (x + 0.5) / dpi - cx, Y = (y + 0.5) / dpi - cy;
      double u = X * c + Y * sn + SW / 2, v = -X * sn + Y * c + SH / 2;
      if (u < 0 || u >= SW || v < 0 || v >= SH) {
        // the bare backing with its bell-shaped sensor noise (-6..6): never
        // flat to within a few levels, as no scanner's backing rows are
        rnd = rnd * 1664525u + 1013904223u;
        const int n = (int)((rnd >> 8) % 5) + (int)((rnd >> 16) % 5) + (int)((rnd >> 24) % 5) - 6;
        const int val = backing + n < 0 ? 0 : backing + n > 255 ? 255 : backing + n;
        uint8_t* p = &s.px[((size_t)y * s.w + x) * 3];
        p[0] = p[1] = p[2] = (uint8_t)val;
        continue;
      }
      if (mirrored) u = SW - u;
      int val = 215;  // the sleeve, light translucent grey
      if (v < bandH && u >= u0 && u < u0 + band) {
        val = 40;
        const int k = (int)((u - u0) / 0.125);
        if (k < 68 && ((A[k] && v >= 0.285 && v < 0.445) || (B[k] && v >= 0.63 && v < 0.79))) val = 225;
      } else if (v >= bandH && v < bandH + docH && u >= du && u < du + docW) {
        val = 248;  // the document, with lines of text
        const double dv = v - bandH - 0.5, duu = u - du - 0.5;
        if (dv > 0 && dv < docH - 1.0 && duu > 0 && duu < docW - 1.0 && std::fmod(dv, 0.25) < 0.08 &&
            std::fmod(duu, 0.6) < 0.45)
          val = 30;
      }
      rnd = rnd * 1664525u + 1013904223u;
      val += (int)(rnd >> 29) - 4;
      val = val < 0 ? 0 : val > 255 ? 255 : val;
      uint8_t* p = &s.px[((size_t)y * s.w + x) * 3];
      p[0] = p[1] = p[2] = (uint8_t)val;
    }
  return s;
}

}  // namespace carrier_test
