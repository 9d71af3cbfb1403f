// Generated identity-card scans: a card of 3.14 x 1.89 inch, tinted, with the
// red print of a front or the black bars of a rear, on a dark backing a
// little larger than the card. Pixels R, G, B; a few levels of noise.
#ifndef OV_TESTS_CROPDESKEW_IDCARD_SCANS_H
#define OV_TESTS_CROPDESKEW_IDCARD_SCANS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace cardscan {

inline int Px(double v) { return int(v + 0.5); }

struct Img {
  int W, H;
  std::vector<uint8_t> px;  // R, G, B
  void Fill(double x0, double y0, double x1, double y1, int res, const uint8_t c[3]) {
    for (int y = std::max(0, Px(y0 * res)); y < std::min(H, Px(y1 * res)); ++y)
      for (int x = std::max(0, Px(x0 * res)); x < std::min(W, Px(x1 * res)); ++x) memcpy(&px[(size_t(y) * W + x) * 3], c, 3);
  }
  Img Rotated(int quarter) const {  // 1: 90 degrees clockwise, 2: 180
    Img o;
    o.W = quarter == 2 ? W : H, o.H = quarter == 2 ? H : W;
    o.px.resize(px.size());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int nx, ny;
        if (quarter == 2) nx = W - 1 - x, ny = H - 1 - y;
        else nx = H - 1 - y, ny = x;
        memcpy(&o.px[(size_t(ny) * o.W + nx) * 3], &px[(size_t(y) * W + x) * 3], 3);
      }
    return o;
  }
};

inline Img Blank(double wIn, double hIn, int res, const uint8_t c[3], unsigned seed) {
  Img im;
  im.W = Px(wIn * res), im.H = Px(hIn * res);
  im.px.resize(size_t(im.W) * im.H * 3);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < im.px.size(); ++i) im.px[i] = uint8_t(std::clamp(int(c[i % 3]) + int(rng() % 5) - 2, 0, 255));
  return im;
}

inline const uint8_t kBacking[3] = {70, 70, 72};
inline const uint8_t kTint[3] = {195, 215, 240};
inline const uint8_t kRed[3] = {205, 35, 35};
inline const uint8_t kBlack[3] = {28, 28, 30};

// A 3.37 x 2.13 inch scan holding a card of cw x ch inch (3.14 x 1.89 the
// true size) at (ox, oy).
inline Img CardScan(int res, double ox, double oy, const uint8_t tint[3], unsigned seed, double cw = 3.14,
                    double ch = 1.89) {
  Img im = Blank(3.37, 2.13, res, kBacking, seed);
  im.Fill(ox, oy, ox + cw, oy + ch, res, tint);
  return im;
}

// A card front at (ox, oy) on a scan of sw x sh inch.
inline Img Front(int res, double ox = 0.12, double oy = 0.12, double sw = 3.37, double sh = 2.13) {
  Img im = Blank(sw, sh, res, kBacking, 21);
  im.Fill(ox, oy, ox + 3.14, oy + 1.89, res, kTint);
  auto span = [&](double r0, double r1, double a, double b) { im.Fill(ox + a, oy + r0, ox + b, oy + r1, res, kRed); };
  span(0.10, 0.14, 0.1, 0.58);
  span(0.20, 0.24, 0.34, 0.58);
  span(0.20, 0.24, 1.06, 1.4);
  span(0.40, 0.44, 2.2, 2.9);
  // Black text elsewhere does not disturb the red-print mask.
  for (int l = 0; l < 4; ++l) im.Fill(ox + 0.3, oy + 0.8 + 0.2 * l, ox + 1.9, oy + 0.85 + 0.2 * l, res, kBlack);
  return im;
}

inline Img Rear(int res, double cw = 3.14, double ch = 1.89) {
  const double ox = 0.12, oy = 2.13 - ch - 0.04;
  Img im = CardScan(res, ox, oy, kTint, 22, cw, ch);
  const double bottom = oy + ch;
  auto span = [&](double d0, double d1, double a, double b) {
    im.Fill(ox + a, bottom - d1, ox + b, bottom - d0, res, kBlack);
  };
  span(0.04, 0.11, 0.26, 1.87);
  span(0.04, 0.11, 2.06, 2.8);
  span(0.11, 0.22, 0.26, 1.87);
  return im;
}

}  // namespace cardscan

#endif
