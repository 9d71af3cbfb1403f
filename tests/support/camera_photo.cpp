/*
 * camera_photo.cpp - generated camera photos of an A4 document on a table
 *
 * Every photo pixel is mapped back onto the page (inverse turn, then the
 * inverse of the trapezoid that stands for the perspective) and takes the
 * page's colour there, or the table's outside the page.
 *
 * Emulated floating point is slow, so the pixels take what they can once:
 * a row's and a column's terms, the word boxes of a line, and the noise's
 * log, root and cos from fixed-point tables wherever those round the
 * sample as the library's functions would (the rare sample within reach
 * of a rounding boundary takes the functions themselves). Every pixel
 * comes out as the plain per-pixel formulas give it.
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
  /* 53 random bits; Uniform is them over 2^53 */
  uint64_t Bits() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (s >> 11) & ((1ull << 53) - 1);
  }
  static double Uniform(uint64_t bits) { return static_cast<double>(bits) / static_cast<double>(1ull << 53); }
  /* Gauss's value for the bits of its two uniforms */
  static double Gauss(uint64_t bitsU, uint64_t bitsV) {
    const double u = std::max(Uniform(bitsU), 1e-12), v = Uniform(bitsV);
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

/* Gauss's value from tables in fixed point: sqrt(-2 log u) by octaves of
 * u (4096 linear steps over [1/2, 1), 256 over each lower octave down to
 * 2^-25) and cos over a turn in 4096 steps, read from the uniforms' bits.
 * The steps miss sqrt(-2 log u) by under 3e-6 (up to u = 1 - 2^-8, where
 * it bends hardest) and cos by under 3e-7, so the value lies within
 * 3e-6 + 7.4 * 3e-7 + 1e-8 < 6e-6 of the exact one; outside those ranges
 * of u, Approx says so (false). */
class GaussTables {
 public:
  GaussTables() {
    for (int k = 0; k <= kTop; ++k) top_[k] = Fixed(std::sqrt(-2 * std::log(0.5 + 0.5 * k / kTop)), kRootBits);
    for (int o = 1; o <= kOctaves; ++o)
      for (int k = 0; k <= kLow; ++k) {
        const double u = std::ldexp(1.0 + double(k) / kLow, -o - 1);
        low_[o - 1][k] = Fixed(std::sqrt(-2 * std::log(u)), kRootBits);
      }
    for (int k = 0; k <= kTop; ++k) cos_[k] = Fixed(std::cos(6.283185307179586 * k / kTop), kCosBits);
  }
  bool Approx(uint64_t bitsU, uint64_t bitsV, double* gauss) const {
    if (bitsU < (1ull << 28)) return false;
    const int lead = 63 - __builtin_clzll(bitsU); /* u in [2^(lead-53), 2^(lead-52)) */
    const uint64_t below = bitsU - (1ull << lead);
    int64_t root;
    if (lead == 52) {
      const int i = static_cast<int>(below >> 40);
      if (i >= kTop - kTop / 128) return false; /* u > 1 - 2^-8 */
      root = Lerp(top_[i], top_[i + 1], (below >> 20) & kFracMask);
    } else {
      const int o = 52 - lead;
      if (o > kOctaves) return false;
      const int i = static_cast<int>(below >> (lead - 8));
      root = Lerp(low_[o - 1][i], low_[o - 1][i + 1], (below >> (lead - 28)) & kFracMask);
    }
    const int j = static_cast<int>(bitsV >> 41);
    const int64_t c = Lerp(cos_[j], cos_[j + 1], (bitsV >> 21) & kFracMask);
    *gauss = static_cast<double>(root * c) * 0x1p-58;
    return true;
  }

 private:
  static constexpr int kTop = 4096, kLow = 256, kOctaves = 24, kRootBits = 28, kCosBits = 30;
  static constexpr uint64_t kFracMask = (1u << 20) - 1;
  static int64_t Fixed(double x, int bits) { return std::llround(std::ldexp(x, bits)); }
  static int64_t Lerp(int64_t a, int64_t b, uint64_t frac) {
    return a + (((b - a) * static_cast<int64_t>(frac)) >> 20);
  }
  int64_t top_[kTop + 1], low_[kOctaves][kLow + 1], cos_[kTop + 1];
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

/* The word boxes of the first lines of text, each from its start (pos) to
 * pos + len, as far as the wider measure (0.90) reaches: words of 2 to 9 %
 * of the width, gaps of 1 %. */
struct Word {
  double pos, len;
};
constexpr int kWordLines = 48;

const std::vector<std::vector<Word>>& Words() {
  static const std::vector<std::vector<Word>> words = [] {
    std::vector<std::vector<Word>> w(kWordLines);
    for (int line = 0; line < kWordLines; ++line) {
      double pos = 0.10;
      for (int k = 0; pos < 0.90; ++k) {
        const double len = 0.02 + 0.07 * Hash(line, k);
        w[line].push_back({pos, len});
        pos += len + 0.01;
      }
    }
    return w;
  }();
  return words;
}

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
    if (inLine < lineH && line >= 0 && line < kWordLines) {
      /* the line's words, left to right */
      for (const Word& w : Words()[line]) {
        if (!(w.pos < uEnd) || u < w.pos) break;
        if (u < std::min(w.pos + w.len, uEnd)) return ink;
      }
    } else if (inLine < lineH) {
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

/* A dark wooden table: planks with grain. The terms of a row are taken
 * once per row (TableRow), the grain per pixel. */
struct TableRow {
  double wave, plankPhase, joint, tone;
};

TableRow TableRowAt(double y, double scale) {
  const double ys = y / scale;
  const int plank = static_cast<int>(std::floor(ys / 180.0));
  return {4 * std::sin(ys * 0.012 + plank), plank * 1.7, std::fmod(ys, 180.0) < 3 ? -25.0 : 0.0,
          8 * (Hash(plank, 7) - 0.5)};
}

Rgb TableColour(double x, const TableRow& row, double scale) {
  const double xs = x / scale;
  const double grain = 10 * std::sin(xs * 0.045 + row.wave + row.plankPhase);
  const double joint = row.joint, tone = row.tone;
  return {72 + grain + joint + tone, 50 + 0.7 * grain + joint + tone, 34 + 0.5 * grain + joint + tone};
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); }

/* Clamp(base + sigma * Gauss) for the bits of the draw's uniforms. The
 * tables' value, within 6e-6 sigma of the exact sum, rounds as the exact
 * sum does wherever it lies farther than 1e-4 (1 + sigma) from a half:
 * only the rest takes the library's log and cos. */
uint8_t NoisySample(double base, double sigma, uint64_t bitsU, uint64_t bitsV) {
  static const GaussTables tables;
  double approx;
  if (tables.Approx(bitsU, bitsV, &approx)) {
    const double q = std::min(255.0, std::max(0.0, base + sigma * approx));
    const double whole = std::floor(q), part = q - whole;
    if (std::fabs(part - 0.5) > 1e-4 * (1 + std::fabs(sigma))) return static_cast<uint8_t>(whole + (part > 0.5));
  }
  return Clamp(base + sigma * Rng::Gauss(bitsU, bitsV));
}

}  // namespace

namespace {

CameraPhoto DrawCameraPhoto(const CameraPhotoSpec& spec) {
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
  /* the terms of a column, taken once (the same doubles as per pixel) */
  std::vector<double> xCos(spec.width), xSin(spec.width), nx06(spec.width), nxSq(spec.width);
  for (int i = 0; i < spec.width; ++i) {
    const double X = i + 0.5 - cx, nx = (i + 0.5) / W;
    xCos[i] = X * c, xSin[i] = X * s;
    nx06[i] = 0.6 * nx, nxSq[i] = (nx - 0.5) * (nx - 0.5);
  }
  for (int j = 0; j < spec.height; ++j) {
    const TableRow tableRow = TableRowAt(j, tableScale);
    const double Y = j + 0.5 - cy, ySin = Y * s, yCos = Y * c;
    const double ny = (j + 0.5) / H, ny04 = 0.4 * ny, nySq = (ny - 0.5) * (ny - 0.5);
    for (int i = 0; i < spec.width; ++i) {
      const double x = xCos[i] + ySin, y = -xSin[i] + yCos;
      const double v = y / p.docH + 0.5;
      const double u = x / (p.docW * (1 - persp * (1 - v))) + 0.5;
      Rgb col = u >= 0 && u < 1 && v >= 0 && v < 1 ? PageColour(u, v, aspect) : TableColour(i, tableRow, tableScale);
      const double r2 = nxSq[i] + nySq;
      const double light = 1 - spec.shading * (nx06[i] + ny04) - 0.15 * r2;
      const double ch[3] = {col.r * light, col.g * light, col.b * light};
      uint8_t level[3];
      for (int k = 0; k < 3; ++k) {
        const uint64_t bitsU = rng.Bits(), bitsV = rng.Bits();
        level[k] = NoisySample(ch[k], spec.noiseSigma, bitsU, bitsV);
      }
      uint8_t* out = &p.pixels[(static_cast<size_t>(j) * spec.width + i) * p.channels];
      if (p.channels == 3) {
        out[0] = level[0], out[1] = level[1], out[2] = level[2];
      } else {
        const int r = level[0], g = level[1], b = level[2];
        out[0] = static_cast<uint8_t>((306 * r + 601 * g + 116 * b + 512) >> 10);
      }
    }
  }
  return p;
}

}  // namespace

/* A gray photo is the luma of the colour photo of the same spec, pixel for
 * pixel (the same draws either way): the last colour photo is kept, and a
 * gray photo is taken from it, so a test that asks for both draws it once. */
CameraPhoto MakeCameraPhoto(const CameraPhotoSpec& spec) {
  static CameraPhotoSpec keptSpec;
  static CameraPhoto kept;
  auto same = [](const CameraPhotoSpec& a, const CameraPhotoSpec& b) {
    return a.width == b.width && a.height == b.height && a.quarter == b.quarter && a.skewDeg == b.skewDeg &&
           a.perspective == b.perspective && a.shading == b.shading && a.noiseSigma == b.noiseSigma &&
           a.fill == b.fill && a.seed == b.seed;
  };
  if (kept.pixels.empty() || !same(keptSpec, spec)) {
    keptSpec = spec;
    keptSpec.channels = 3;
    kept = DrawCameraPhoto(keptSpec);
  }
  if (spec.channels != 1) return kept;
  CameraPhoto gray;
  gray.width = kept.width, gray.height = kept.height, gray.channels = 1;
  gray.angleDeg = kept.angleDeg, gray.docW = kept.docW, gray.docH = kept.docH;
  std::copy(&kept.corners[0][0], &kept.corners[0][0] + 8, &gray.corners[0][0]);
  gray.pixels.resize(static_cast<size_t>(gray.width) * gray.height);
  const uint8_t* q = kept.pixels.data();
  for (size_t i = 0; i < gray.pixels.size(); ++i, q += 3)
    gray.pixels[i] = static_cast<uint8_t>((306 * q[0] + 601 * q[1] + 116 * q[2] + 512) >> 10);
  return gray;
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
