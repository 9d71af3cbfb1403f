/*
 * camera_photo.cpp - generated camera photos of an A4 document on a table
 *
 * Every photo pixel is mapped back onto the page (inverse turn, then the
 * inverse of the trapezoid that stands for the perspective) and takes the
 * page's colour there, or the table's outside the page.
 */
#include "support/camera_photo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kRad = 0.017453292519943295;

struct Rng {
  uint64_t s;
  explicit Rng(unsigned seed) : s(0x9E3779B97F4A7C15ull ^ seed) {}
  double Uniform() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>((s >> 11) & ((1ull << 53) - 1)) / static_cast<double>(1ull << 53);
  }
  double Gauss() {
    const double u = std::max(Uniform(), 1e-12), v = Uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

/* Deterministic hash of a few integers, 0..1. */
double Hash(int a, int b) {
  uint32_t h = static_cast<uint32_t>(a) * 374761393u + static_cast<uint32_t>(b) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

struct Rgb {
  double r, g, b;
};

const double kMarkU[2] = {0.06, 0.94}, kMarkV[2] = {0.04, 0.96};

/* Colour of the page at (u, v), both 0..1, aspect = width / height. */
Rgb PageColour(double u, double v, double aspect) {
  const Rgb paper{236, 232, 222}, ink{70, 70, 78};
  const double half = 0.02, halfV = 0.02 * aspect;
  for (double mu : kMarkU)
    for (double mv : kMarkV)
      if (std::fabs(u - mu) <= half && std::fabs(v - mv) <= halfV) return {12, 12, 12};
  if (u >= 0.18 && u <= 0.82 && v >= 0.075 && v <= 0.115) return {35, 45, 120}; /* heading */
  /* photo block: sky, sun, horizon, field */
  if (u >= 0.55 && u <= 0.90 && v >= 0.64 && v <= 0.86) {
    const double fy = (v - 0.64) / 0.22, fx = (u - 0.55) / 0.35;
    const double du = (fx - 0.7) * 0.35 * aspect, dv = (fy - 0.3) * 0.22;
    if (du * du + dv * dv < 0.03 * 0.03) return {250, 220, 90};
    if (fy < 0.6) return {110 + 60 * fy, 160 + 40 * fy, 230 - 20 * fy};
    return {70 + 30 * fx, 130 - 30 * (fy - 0.6), 60};
  }
  /* lines of word boxes: the full measure above the photo, the left column beside it */
  const double pitch = 0.022, lineH = 0.009;
  double uEnd = 0;
  if (v >= 0.16 && v <= 0.60) uEnd = 0.90;
  if (v >= 0.64 && v <= 0.86) uEnd = 0.50;
  if (uEnd > 0 && u >= 0.10 && u <= uEnd) {
    const int line = static_cast<int>((v - 0.16) / pitch);
    const double inLine = v - 0.16 - line * pitch;
    if (inLine < lineH) {
      /* words of 2 to 9 % of the width, gaps of 1 % */
      double pos = 0.10;
      for (int k = 0; pos < uEnd; ++k) {
        const double len = 0.02 + 0.07 * Hash(line, k);
        if (u >= pos && u < std::min(pos + len, uEnd)) return ink;
        pos += len + 0.01;
      }
    }
  }
  return paper;
}

/* A dark wooden table: planks with grain. */
Rgb TableColour(double x, double y, double scale) {
  const double xs = x / scale, ys = y / scale;
  const int plank = static_cast<int>(std::floor(ys / 180.0));
  const double grain = 10 * std::sin(xs * 0.045 + 4 * std::sin(ys * 0.012 + plank) + plank * 1.7);
  const double joint = std::fmod(ys, 180.0) < 3 ? -25 : 0;
  const double tone = 8 * (Hash(plank, 7) - 0.5);
  return {72 + grain + joint + tone, 50 + 0.7 * grain + joint + tone, 34 + 0.5 * grain + joint + tone};
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); }

}  // namespace

CameraPhoto MakeCameraPhoto(const CameraPhotoSpec& spec) {
  CameraPhoto p;
  p.width = spec.width;
  p.height = spec.height;
  p.channels = spec.channels == 1 ? 1 : 3;
  p.angleDeg = spec.quarter + spec.skewDeg;
  const double a = p.angleDeg * kRad, c = std::cos(a), s = std::sin(a);
  const double W = spec.width, H = spec.height, cx = W / 2, cy = H / 2;
  const double k = std::min(spec.fill * W / (210 * std::fabs(c) + 297 * std::fabs(s)),
                            spec.fill * H / (210 * std::fabs(s) + 297 * std::fabs(c)));
  p.docW = 210 * k;
  p.docH = 297 * k;
  const double persp = spec.perspective, aspect = 210.0 / 297.0;
  /* page (u, v) -> photo */
  auto forward = [&](double u, double v, double* X, double* Y) {
    const double x = (u - 0.5) * p.docW * (1 - persp * (1 - v)), y = (v - 0.5) * p.docH;
    *X = cx + x * c - y * s;
    *Y = cy + x * s + y * c;
  };
  const double cu[4] = {0, 1, 0, 1}, cv[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) forward(cu[i], cv[i], &p.corners[i][0], &p.corners[i][1]);

  const double tableScale = std::max(W, H) / 800.0;
  Rng rng(spec.seed);
  p.pixels.resize(static_cast<size_t>(spec.width) * spec.height * p.channels);
  for (int j = 0; j < spec.height; ++j)
    for (int i = 0; i < spec.width; ++i) {
      const double X = i + 0.5 - cx, Y = j + 0.5 - cy;
      const double x = X * c + Y * s, y = -X * s + Y * c;
      const double v = y / p.docH + 0.5;
      const double u = x / (p.docW * (1 - persp * (1 - v))) + 0.5;
      Rgb col = u >= 0 && u < 1 && v >= 0 && v < 1 ? PageColour(u, v, aspect) : TableColour(i, j, tableScale);
      const double nx = (i + 0.5) / W, ny = (j + 0.5) / H;
      const double r2 = (nx - 0.5) * (nx - 0.5) + (ny - 0.5) * (ny - 0.5);
      const double light = 1 - spec.shading * (0.6 * nx + 0.4 * ny) - 0.15 * r2;
      double ch[3] = {col.r * light, col.g * light, col.b * light};
      for (double& q : ch) q += spec.noiseSigma * rng.Gauss();
      uint8_t* out = &p.pixels[(static_cast<size_t>(j) * spec.width + i) * p.channels];
      if (p.channels == 3) {
        out[0] = Clamp(ch[0]), out[1] = Clamp(ch[1]), out[2] = Clamp(ch[2]);
      } else {
        const int r = Clamp(ch[0]), g = Clamp(ch[1]), b = Clamp(ch[2]);
        out[0] = static_cast<uint8_t>((306 * r + 601 * g + 116 * b + 512) >> 10);
      }
    }
  return p;
}

DocumentMarks FindDocumentMarks(const uint8_t* image, int width, int height, int bpp) {
  DocumentMarks m;
  if (image == nullptr || width < 8 || height < 8) return m;
  const size_t n = static_cast<size_t>(width) * height;
  auto dark = [&](size_t i) {
    const uint8_t* q = image + i * bpp;
    return q[0] < 30 && (bpp == 1 || (q[1] < 30 && q[2] < 30));
  };
  std::vector<int32_t> label(n, -1);
  struct Blob {
    double sx = 0, sy = 0, count = 0;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  };
  std::vector<Blob> blobs;
  std::vector<int32_t> stack;
  for (size_t start = 0; start < n; ++start) {
    if (label[start] >= 0 || !dark(start)) continue;
    const int id = static_cast<int>(blobs.size());
    blobs.emplace_back();
    Blob& b = blobs.back();
    label[start] = id;
    stack.assign(1, static_cast<int32_t>(start));
    while (!stack.empty()) {
      const int32_t at = stack.back();
      stack.pop_back();
      const int x = at % width, y = at / width;
      b.sx += x + 0.5, b.sy += y + 0.5, b.count += 1;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int d = 0; d < 4; ++d) {
        if (nx[d] < 0 || ny[d] < 0 || nx[d] >= width || ny[d] >= height) continue;
        const size_t q = static_cast<size_t>(ny[d]) * width + nx[d];
        if (label[q] < 0 && dark(q)) label[q] = id, stack.push_back(static_cast<int32_t>(q));
      }
    }
  }
  /* square blobs of 1.5 to 7 % of the shorter side, well filled */
  const double side = std::min(width, height);
  std::vector<const Blob*> marks;
  for (const Blob& b : blobs) {
    const double bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
    if (bw < 0.015 * side || bh < 0.015 * side || bw > 0.07 * side || bh > 0.07 * side) continue;
    if (bw > 1.6 * bh || bh > 1.6 * bw || b.count < 0.7 * bw * bh) continue;
    marks.push_back(&b);
  }
  if (marks.size() != 4) return m;
  double cxs = 0, cys = 0;
  for (const Blob* b : marks) cxs += b->sx / b->count, cys += b->sy / b->count;
  cxs /= 4, cys /= 4;
  bool seen[4] = {false, false, false, false};
  for (const Blob* b : marks) {
    const double x = b->sx / b->count, y = b->sy / b->count;
    const int q = (y > cys) * 2 + (x > cxs);
    if (seen[q]) return m;
    seen[q] = true;
    m.centre[q][0] = x, m.centre[q][1] = y;
  }
  const double(*c)[2] = m.centre;
  const double top = std::atan2(c[1][1] - c[0][1], c[1][0] - c[0][0]);
  const double bottom = std::atan2(c[3][1] - c[2][1], c[3][0] - c[2][0]);
  m.residualDeg = (top + bottom) / 2 / kRad;
  const double su = kMarkU[0] / (kMarkU[1] - kMarkU[0]), sv = kMarkV[0] / (kMarkV[1] - kMarkV[0]);
  const double leftTop = c[0][0] - su * (c[1][0] - c[0][0]), leftBottom = c[2][0] - su * (c[3][0] - c[2][0]);
  const double rightTop = c[1][0] + su * (c[1][0] - c[0][0]), rightBottom = c[3][0] + su * (c[3][0] - c[2][0]);
  const double topLeft = c[0][1] - sv * (c[2][1] - c[0][1]), topRight = c[1][1] - sv * (c[3][1] - c[1][1]);
  const double bottomLeft = c[2][1] + sv * (c[2][1] - c[0][1]), bottomRight = c[3][1] + sv * (c[3][1] - c[1][1]);
  m.edge[0] = std::min(leftTop, leftBottom);
  m.edge[1] = std::max(rightTop, rightBottom);
  m.edge[2] = std::min(topLeft, topRight);
  m.edge[3] = std::max(bottomLeft, bottomRight);
  m.pageW = std::max(rightTop - leftTop, rightBottom - leftBottom);
  m.pageH = m.edge[3] - m.edge[2];
  /* heading: dark under the top marks, paper at the mirrored place */
  auto bandMean = [&](double vFrac) {
    const double y = (c[0][1] + c[1][1]) / 2 + (vFrac - kMarkV[0]) / (kMarkV[1] - kMarkV[0]) *
                                                   ((c[2][1] + c[3][1]) / 2 - (c[0][1] + c[1][1]) / 2);
    const double x0 = c[0][0] + 0.25 * (c[1][0] - c[0][0]), x1 = c[0][0] + 0.75 * (c[1][0] - c[0][0]);
    double sum = 0, count = 0;
    for (int yy = static_cast<int>(y) - 1; yy <= static_cast<int>(y) + 1; ++yy)
      for (int xx = static_cast<int>(x0); xx <= static_cast<int>(x1); ++xx) {
        if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
        const uint8_t* q = image + (static_cast<size_t>(yy) * width + xx) * bpp;
        sum += bpp == 1 ? q[0] : (306 * q[0] + 601 * q[1] + 116 * q[2]) / 1024.0;
        count += 1;
      }
    return count > 0 ? sum / count : 0;
  };
  m.headingAtTop = bandMean(0.095) < 120 && bandMean(0.905) > 150;
  m.found = true;
  return m;
}
