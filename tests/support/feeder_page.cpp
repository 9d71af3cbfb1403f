/*
 * feeder_page.cpp - generated feeder scans with their ground truth
 *
 * The content is laid out in document inches and rasterised once into a
 * palette raster at the scan's finer resolution; every scan pixel maps
 * back into the document through the inverse turn and reads its nearest
 * raster cell. The outline is blended with a coverage of clamp(d + 1/2)
 * from the signed distance d, then blur and noise follow.
 *
 * Emulated floating point is slow, so the pixel loop does only what a
 * pixel needs: along each row, pixels more than 2 pixels off the document
 * take the backing without a look, and pixels more than 2 pixels inside it
 * (and clear of rounded corners) read their raster cell without the
 * distance, a run of 16 at once where the cells between its ends hold one
 * colour; the blur rolls along rows and columns of all lanes at once; the
 * noise turns the sum of its uniforms into a rounded offset through a
 * table. Every pixel comes out as the plain per-pixel formulas give it.
 */
#include "support/feeder_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

/* the per-sample helpers, inlined also in the sanitizer builds' -O1 */
#define OV_FP_INLINE __attribute__((always_inline))

namespace {

/* splitmix64: a small generator whose sequence is the same everywhere. */
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  OV_FP_INLINE uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double a, double b) { return a + (b - a) * ((Next() >> 11) * (1.0 / 9007199254740992.0)); }
  /* Irwin-Hall of four uniforms, scaled to unit variance: NormalOf the
   * integer sum of four 16-bit uniforms (below 2^18: exact, as the sum of
   * the four doubles is). */
  OV_FP_INLINE static uint32_t UniformSum(uint64_t r) {
    return static_cast<uint32_t>((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + ((r >> 48) & 0xFFFF));
  }
  static double NormalOf(uint32_t sum) { return (double(sum) / 65536.0 - 2.0) * 1.7320508075688772; }
  double Normal() { return NormalOf(UniformSum(Next())); }
};
constexpr uint32_t kUniformSums = 4 * 0xFFFF + 1;

/* std::lround (halves away from zero) without the library call: v - t is
 * the exact fraction for the small values met here. */
long RoundHalfAway(double v) {
  const long t = static_cast<long>(v);
  const double f = v - static_cast<double>(t);
  return t + (f >= 0.5) - (f <= -0.5);
}

int ClampByte(double v) {
  const long r = RoundHalfAway(v);
  return static_cast<int>(std::clamp<long>(r, 0, 255));
}

int Luma(int r, int g, int b) { return (306 * r + 601 * g + 116 * b + 512) >> 10; }

bool Overlaps(const FeederBlock& a, const FeederBlock& b, double gap) {
  return a.u0 < b.u1 + gap && b.u0 < a.u1 + gap && a.v0 < b.v1 + gap && b.v0 < a.v1 + gap;
}

void Layout(const FeederPageSpec& s, std::vector<FeederBlock>* out) {
  Rng rng(s.seed * 7919u + 17u);
  const double m = s.contentMarginIn;
  const double u0 = m, u1 = s.docWIn - m, v0 = m, v1 = s.docHIn - m;
  if (u1 - u0 < 0.3 || v1 - v0 < 0.3) return;
  static const uint8_t kColours[4][3] = {{205, 45, 50}, {45, 80, 200}, {60, 165, 80}, {235, 205, 55}};
  std::vector<FeederBlock> colour;
  if (s.colourBlocks) {
    const int n = std::clamp(static_cast<int>((u1 - u0) * (v1 - v0) / 6.0) + 2, 2, 4);
    for (int k = 0, tries = 0; k < n && tries < 50; ++tries) {
      const double bw = std::min(rng.Uniform(0.35, 1.1), (u1 - u0) * 0.45);
      const double bh = std::min(rng.Uniform(0.25, 0.8), (v1 - v0) * 0.3);
      const double bu = rng.Uniform(u0, u1 - bw), bv = rng.Uniform(v0, v1 - bh);
      FeederBlock b{bu, bv, bu + bw, bv + bh, kColours[k % 4][0], kColours[k % 4][1], kColours[k % 4][2]};
      bool clash = false;
      for (const auto& c : colour) clash = clash || Overlaps(b, c, 0.1);
      if (clash) continue;
      colour.push_back(b);
      ++k;
    }
  }
  if (s.text) {
    const double lineH = 0.07, pitch = 0.16, wordGap = 0.06;
    int line = 0;
    for (double v = v0; v + lineH <= v1; v += pitch, ++line) {
      if (line % 7 == 6) continue; /* paragraph gap */
      const uint8_t ink = static_cast<uint8_t>(25 + rng.Next() % 20);
      const double end = u1 - ((line % 7 == 5) ? rng.Uniform(0.0, (u1 - u0) * 0.6) : 0.0);
      for (double u = u0 + ((line % 7 == 0) ? 0.2 : 0.0);;) {
        const double ww = rng.Uniform(0.12, 0.55);
        if (u + ww > end) break;
        FeederBlock b{u, v, u + ww, v + lineH, ink, ink, ink};
        bool clash = false;
        for (const auto& c : colour) clash = clash || Overlaps(b, c, 0.05);
        if (!clash) out->push_back(b);
        u += ww + wordGap;
      }
    }
  }
  out->insert(out->end(), colour.begin(), colour.end());
}

/* R, G, B positions of a channel-sequence code. */
void Positions(int channels, int seq, int* r, int* g, int* b) {
  if (channels == 1) {
    *r = *g = *b = 0;
    return;
  }
  if (channels == 3 && (seq == 2 || seq == 5)) seq = 0;
  if (channels == 3 && seq == 4) seq = 3;
  switch (seq) {
    case 3:
    case 4: *r = 2, *g = 1, *b = 0; break;
    case 5: *r = 1, *g = 2, *b = 3; break;
    default: *r = 0, *g = 1, *b = 2; break;
  }
}

/* [1 2 1] / 4 with rounding along each row, edges replicated, on every
 * byte of the row: a pixel's bytes blur with the same bytes of its
 * neighbours. The fourth byte of a 4-channel pixel is 255 throughout
 * before the blur, so blurring it leaves it 255. `tmp` holds the row as it
 * was before the pass. */
void BlurRows(uint8_t* px, int w, int h, int channels, size_t bpl) {
  if (w < 2) return;
  const size_t n = static_cast<size_t>(w) * channels, ch = static_cast<size_t>(channels);
  std::vector<uint8_t> tmp(n);
  for (int j = 0; j < h; ++j) {
    uint8_t* q = px + static_cast<size_t>(j) * bpl;
    std::copy(q, q + n, tmp.begin());
    const uint8_t* t = tmp.data();
    for (size_t k = 0; k < ch; ++k) q[k] = static_cast<uint8_t>((3 * t[k] + t[k + ch] + 2) >> 2);
    for (size_t k = ch; k + ch < n; ++k) q[k] = static_cast<uint8_t>((t[k - ch] + 2 * t[k] + t[k + ch] + 2) >> 2);
    for (size_t k = n - ch; k < n; ++k) q[k] = static_cast<uint8_t>((t[k - ch] + 3 * t[k] + 2) >> 2);
  }
}

/* The same down every column, taken row by row: `above` keeps the row
 * above as it was before the pass, `cur` the row itself. */
void BlurColumns(uint8_t* px, int w, int h, int channels, size_t bpl) {
  if (h < 2) return;
  const size_t n = static_cast<size_t>(w) * channels;
  std::vector<uint8_t> above(px, px + n), cur(n);
  for (int j = 0; j < h; ++j) {
    uint8_t* row = px + static_cast<size_t>(j) * bpl;
    const uint8_t* below = j + 1 < h ? row + bpl : row;
    std::copy(row, row + n, cur.begin());
    const uint8_t* up = above.data();
    for (size_t k = 0; k < n; ++k) row[k] = static_cast<uint8_t>((up[k] + 2 * row[k] + below[k] + 2) >> 2);
    above.swap(cur);
  }
}

/* Noise offsets by the sum of the uniforms, for one sigma.
 *
 * A sample q (an integer) takes ClampByte(q + n), n = sigma * NormalOf(sum).
 * With n = f + fr (f an integer, 0 <= fr < 1 exact), the rounding of q + n
 * half away from zero is q + f + (fr > 1/2) for q + n >= 0, and clamps to 0
 * the same as that sum does below 0; the double q + n is within 2^-44 of
 * the true sum, so that holds wherever fr keeps clear of 1/2. Such sums
 * store their offset; the rare ones near a half store kExactNoise, and their
 * samples take the expression itself. The table fills as sums turn up and
 * lives per thread, so the pages of a program share it. */
constexpr int16_t kUnknownNoise = INT16_MIN, kExactNoise = INT16_MIN + 1;

int16_t NoiseOffsetOf(double sigma, uint32_t sum) {
  const double n = sigma * Rng::NormalOf(sum);
  if (!(std::fabs(n) < 16000.0)) return kExactNoise;
  const double f = std::floor(n), fr = n - f;
  if (std::fabs(fr - 0.5) < 1e-9) return kExactNoise;
  return static_cast<int16_t>(static_cast<int>(f) + (fr > 0.5));
}

/* The offset grows with the sum (n does, its products correctly rounded
 * by positive factors), so a run of sums whose first and last share an
 * offset clear of a half all share it. The coarse table holds that offset
 * for each run of kNoiseRun sums, or kUnknownNoise where the run spans a
 * step; only those runs' sums look in the fine table. The coarse table
 * stays in the first level of the cache, the fine one would not. */
constexpr int kNoiseRunBits = 8;
constexpr uint32_t kNoiseRuns = ((kUniformSums - 1) >> kNoiseRunBits) + 1;

struct NoiseTables {
  std::vector<int16_t> coarse, fine;
};

NoiseTables& NoiseOffsets(double sigma) {
  thread_local NoiseTables t;
  thread_local double tableSigma = 0;
  if (t.fine.empty() || tableSigma != sigma) {
    t.fine.assign(kUniformSums, kUnknownNoise);
    t.coarse.assign(kNoiseRuns, kUnknownNoise);
    for (uint32_t k = 0; k < kNoiseRuns; ++k) {
      const uint32_t first = k << kNoiseRunBits;
      const uint32_t last = std::min(first + (1u << kNoiseRunBits) - 1, kUniformSums - 1);
      const int16_t a = NoiseOffsetOf(sigma, first), b = NoiseOffsetOf(sigma, last);
      if (a == b && a != kExactNoise) t.coarse[k] = a;
    }
    tableSigma = sigma;
  }
  return t;
}

/* one sample: the table's offset, clamped, or the expression itself */
OV_FP_INLINE inline void AddNoise(uint8_t* q, Rng& rng, const int16_t* coarse, int16_t* fine, double sigma) {
  const uint32_t sum = Rng::UniformSum(rng.Next());
  int o = coarse[sum >> kNoiseRunBits];
  if (o == kUnknownNoise) {
    o = fine[sum];
    if (o == kUnknownNoise) o = fine[sum] = NoiseOffsetOf(sigma, sum);
  }
  if (o != kExactNoise) {
    const int v = *q + o;
    *q = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  } else {
    *q = static_cast<uint8_t>(ClampByte(*q + sigma * Rng::NormalOf(sum)));
  }
}

/* The document point of a scan point and its signed distance to the outline,
 * in the arithmetic of ToDocument and SignedDistance. */
inline void DocumentPoint(const FeederPage& pg, double dx, double dy, double* u, double* v) {
  *u = pg.cosA * dx + pg.sinA * dy + pg.docWIn / 2;
  *v = -pg.sinA * dx + pg.cosA * dy + pg.docHIn / 2;
}

inline double DistanceInside(const FeederPage& pg, double u, double v) {
  const double ex = pg.docWIn / 2 - std::fabs(u - pg.docWIn / 2), ey = pg.docHIn / 2 - std::fabs(v - pg.docHIn / 2);
  const double r = pg.cornerRadiusIn;
  if (r > 0 && ex < r && ey < r) {
    /* inside the square of a rounded corner: the distance to its arc */
    const double cx = r - ex, cy = r - ey;
    if (cx > 0 && cy > 0) return (r - std::sqrt(cx * cx + cy * cy)) * pg.dpiX;
  }
  double d;
  if (ex < 0 && ey < 0)
    d = -std::sqrt(ex * ex + ey * ey);
  else
    d = std::min(ex, ey);
  return d * pg.dpiX;
}

}  // namespace

std::vector<const uint8_t*> FeederPage::RowPointers(int y0, int n) const {
  std::vector<const uint8_t*> rows;
  rows.reserve(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) rows.push_back(Row(y0 + i));
  return rows;
}

void FeederPage::ToDocument(double x, double y, double* u, double* v) const {
  DocumentPoint(*this, (x - cx) / dpiX, (y - cy) / dpiY, u, v);
}

double FeederPage::SignedDistance(double x, double y) const {
  double u, v;
  ToDocument(x, y, &u, &v);
  return DistanceInside(*this, u, v);
}

std::vector<std::pair<double, double>> FeederPage::Outline(double step) const {
  std::vector<std::pair<double, double>> pts;
  for (int k = 0; k < 4; ++k) {
    const double* a = corners[k];
    const double* b = corners[(k + 1) % 4];
    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    const int n = std::max(1, static_cast<int>(len / std::max(step, 0.01)));
    for (int i = 0; i < n; ++i) {
      const double f = double(i) / n;
      pts.emplace_back(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]));
    }
  }
  return pts;
}

bool FeederPage::Crossing(double y, double grow, double* x0, double* x1) const {
  const double gu = docWIn / 2 + grow / dpiX, gv = docHIn / 2 + grow / dpiX;
  if (gu <= 0 || gv <= 0) return false;
  double q[4][2];
  for (int k = 0; k < 4; ++k) {
    const double a = (k == 1 || k == 2) ? gu : -gu, b = k >= 2 ? gv : -gv;
    q[k][0] = cx + (cosA * a - sinA * b) * dpiX;
    q[k][1] = cy + (sinA * a + cosA * b) * dpiY;
  }
  *x0 = 1e300, *x1 = -1e300;
  for (int k = 0; k < 4; ++k) {
    const double* p = q[k];
    const double* r = q[(k + 1) % 4];
    if (y < std::min(p[1], r[1]) || y > std::max(p[1], r[1])) continue;
    if (p[1] == r[1]) {
      *x0 = std::min({*x0, p[0], r[0]});
      *x1 = std::max({*x1, p[0], r[0]});
      continue;
    }
    const double x = p[0] + (y - p[1]) * (r[0] - p[0]) / (r[1] - p[1]);
    *x0 = std::min(*x0, x);
    *x1 = std::max(*x1, x);
  }
  return *x0 <= *x1;
}

void FeederPage::EdgeBand(int j, int* a, int* b, int* c0, int* c1) const {
  double lo, hi;
  *a = w, *b = w, *c0 = 0, *c1 = 0;
  if (Crossing(j + 0.5, 2.5, &lo, &hi)) {
    *a = static_cast<int>(std::clamp(std::floor(lo) - 1.0, 0.0, double(w)));
    *b = static_cast<int>(std::clamp(std::ceil(hi) + 1.0, double(*a), double(w)));
  }
  if (Crossing(j + 0.5, 0.5 - cornerRadiusIn * dpiX, &lo, &hi)) {
    *c0 = static_cast<int>(std::clamp(std::ceil(lo) + 1.0, double(*a), double(*b)));
    *c1 = static_cast<int>(std::clamp(std::floor(hi) - 1.0, double(*c0), double(*b)));
  }
}

void FeederPage::ChannelPositions(int* r, int* g, int* b) const { Positions(channels, seq, r, g, b); }

void FeederPage::Get(int i, int j, int* r, int* g, int* b) const {
  int pr, pg, pb;
  ChannelPositions(&pr, &pg, &pb);
  const uint8_t* p = Row(j) + static_cast<size_t>(i) * channels;
  *r = p[pr], *g = p[pg], *b = p[pb];
}

void FeederPage::Put(int i, int j, int r, int g, int b) {
  int pr, pg, pb;
  ChannelPositions(&pr, &pg, &pb);
  uint8_t* p = Row(j) + static_cast<size_t>(i) * channels;
  if (channels == 1) {
    p[0] = static_cast<uint8_t>(Luma(r, g, b));
    return;
  }
  p[pr] = static_cast<uint8_t>(r), p[pg] = static_cast<uint8_t>(g), p[pb] = static_cast<uint8_t>(b);
}

FeederPage MakeFeederPage(const FeederPageSpec& s) {
  FeederPage pg;
  pg.channels = (s.channels == 3 || s.channels == 4) ? s.channels : 1;
  pg.seq = s.seq;
  if (pg.channels == 3 && (s.seq == 2 || s.seq == 5)) pg.seq = 0;
  if (pg.channels == 3 && s.seq == 4) pg.seq = 3;
  pg.dpiX = std::max(s.dpi, 1);
  pg.dpiY = s.dpiY > 0 ? s.dpiY : pg.dpiX;
  pg.w = std::max(1, static_cast<int>(std::lround(s.scanWIn * pg.dpiX)));
  pg.h = std::max(1, static_cast<int>(std::lround(s.scanHIn * pg.dpiY)));
  pg.bpl = pg.w * pg.channels;
  pg.angleDeg = s.angleDeg;
  pg.backing = s.backing;
  pg.paper = s.paper;
  pg.docWIn = s.docWIn;
  pg.docHIn = s.docHIn;
  pg.cornerRadiusIn = std::clamp(s.cornerRadiusIn, 0.0, std::min(s.docWIn, s.docHIn) / 2);
  const double cxIn = s.docCxIn >= 0 ? s.docCxIn : s.scanWIn / 2;
  const double cyIn = s.docCyIn >= 0 ? s.docCyIn : s.scanHIn / 2;
  pg.cx = cxIn * pg.dpiX;
  pg.cy = cyIn * pg.dpiY;
  const double t = s.angleDeg * M_PI / 180.0, ct = std::cos(t), st = std::sin(t);
  pg.cosA = ct, pg.sinA = st;
  const double cu[4] = {0, s.docWIn, s.docWIn, 0}, cv[4] = {0, 0, s.docHIn, s.docHIn};
  for (int k = 0; k < 4; ++k) {
    const double a = cu[k] - s.docWIn / 2, b = cv[k] - s.docHIn / 2;
    pg.corners[k][0] = (cxIn + ct * a - st * b) * pg.dpiX;
    pg.corners[k][1] = (cyIn + st * a + ct * b) * pg.dpiY;
  }
  Layout(s, &pg.blocks);

  /* palette raster of the document at the finer resolution */
  const int R = std::max(pg.dpiX, pg.dpiY);
  const int rw = std::max(1, static_cast<int>(std::ceil(s.docWIn * R)));
  const int rh = std::max(1, static_cast<int>(std::ceil(s.docHIn * R)));
  std::vector<uint8_t> raster(static_cast<size_t>(rw) * rh, 0);
  std::vector<std::array<uint8_t, 3>> palette;
  palette.push_back({static_cast<uint8_t>(s.paper), static_cast<uint8_t>(s.paper), static_cast<uint8_t>(s.paper)});
  for (const auto& b : pg.blocks) {
    const std::array<uint8_t, 3> c = {b.r, b.g, b.b};
    auto it = std::find(palette.begin(), palette.end(), c);
    if (it == palette.end()) {
      if (palette.size() >= 255) continue;
      palette.push_back(c);
      it = palette.end() - 1;
    }
    const uint8_t idx = static_cast<uint8_t>(it - palette.begin());
    const int i0 = std::max(0, static_cast<int>(std::ceil(b.u0 * R - 0.5)));
    const int i1 = std::min(rw, static_cast<int>(std::ceil(b.u1 * R - 0.5)));
    const int j0 = std::max(0, static_cast<int>(std::ceil(b.v0 * R - 0.5)));
    const int j1 = std::min(rh, static_cast<int>(std::ceil(b.v1 * R - 0.5)));
    for (int j = j0; j < j1 && i0 < i1; ++j) std::memset(raster.data() + size_t(j) * rw + i0, idx, size_t(i1 - i0));
  }

  pg.px.assign(static_cast<size_t>(pg.bpl) * pg.h, 0);
  int pr, pgp, pb;
  Positions(pg.channels, pg.seq, &pr, &pgp, &pb);
  const int bk = std::clamp(s.backing, 0, 255);
  /* the backing pixel, and the pixels of a row outside the span that may
   * reach the document */
  uint8_t backingPx[4] = {255, 255, 255, 255};
  if (pg.channels == 1)
    backingPx[0] = static_cast<uint8_t>(Luma(bk, bk, bk));
  else
    backingPx[pr] = backingPx[pgp] = backingPx[pb] = static_cast<uint8_t>(bk);
  /* a row of backing, and a run of kRun pixels of each palette colour */
  std::vector<uint8_t> backingRow(static_cast<size_t>(pg.bpl));
  for (size_t k = 0; k < backingRow.size(); ++k) backingRow[k] = backingPx[k % pg.channels];
  constexpr int kRun = 16;
  std::vector<uint8_t> colourRuns(palette.size() * kRun * pg.channels);
  for (size_t c = 0; c < palette.size(); ++c) {
    uint8_t bytes[4] = {255, 255, 255, 255};
    const auto& col = palette[c];
    if (pg.channels == 1)
      bytes[0] = static_cast<uint8_t>(Luma(col[0], col[1], col[2]));
    else
      bytes[pr] = col[0], bytes[pgp] = col[1], bytes[pb] = col[2];
    for (int k = 0; k < kRun * pg.channels; ++k) colourRuns[c * kRun * pg.channels + k] = bytes[k % pg.channels];
  }
  /* Along a row, pixels off the document's rectangle grown by 2 pixels
   * are backing (a pixel of the blend lies within half a pixel of the
   * outline; rounded corners lie inside), and pixels inside it shrunk by 2
   * pixels and the corners' radius are paper or content, without the
   * blend. */
  const double shrink = 2.0 + pg.cornerRadiusIn * pg.dpiX;
  const bool hasCore = s.docWIn * pg.dpiX > 2 * shrink && s.docHIn * pg.dpiX > 2 * shrink;
  /* the turn's products per column (u = cos dx + sin dy + W/2,
   * v = -sin dx + cos dy + H/2, as DocumentPoint takes them) */
  std::vector<double> cosDx(pg.w), negSinDx(pg.w);
  for (int i = 0; i < pg.w; ++i) {
    const double dx = (i + 0.5 - pg.cx) / pg.dpiX;
    cosDx[i] = pg.cosA * dx;
    negSinDx[i] = -pg.sinA * dx;
  }
  const double halfW = pg.docWIn / 2, halfH = pg.docHIn / 2;
  for (int j = 0; j < pg.h; ++j) {
    uint8_t* row = pg.Row(j);
    const double dy = (j + 0.5 - pg.cy) / pg.dpiY;
    const double sinDy = pg.sinA * dy, cosDy = pg.cosA * dy;
    /* columns [i0, i1) may reach the document, [k0, k1) lie well inside it
     * (pixel centres a pixel clear of the quadrilaterals' crossings) */
    const double yc = j + 0.5;
    double lo, hi;
    int i0 = pg.w, i1 = pg.w, k0 = 0, k1 = 0;
    if (pg.Crossing(yc, 2.0, &lo, &hi)) {
      i0 = static_cast<int>(std::clamp(std::floor(lo) - 2.0, 0.0, static_cast<double>(pg.w)));
      i1 = static_cast<int>(std::clamp(std::ceil(hi) + 2.0, static_cast<double>(i0), static_cast<double>(pg.w)));
    }
    if (hasCore) {
      if (pg.Crossing(yc, -shrink, &lo, &hi)) {
        k0 = static_cast<int>(std::clamp(std::ceil(lo) + 1.0, static_cast<double>(i0), static_cast<double>(i1)));
        k1 = static_cast<int>(std::clamp(std::floor(hi) - 1.0, static_cast<double>(k0), static_cast<double>(i1)));
      }
    }
    /* pixels [a, b) of the row copied from a run of pixels of one colour */
    auto fill = [&](int a, int b, const uint8_t* run) {
      if (a < b) std::memcpy(row + static_cast<size_t>(a) * pg.channels, run, static_cast<size_t>(b - a) * pg.channels);
    };
    fill(0, i0, backingRow.data());
    fill(i1, pg.w, backingRow.data());
    for (int i = i0; i < i1; ++i) {
      uint8_t* p = row + static_cast<size_t>(i) * pg.channels;
      if (i >= k0 && i < k1) {
        /* Inside, a run of pixels reads the raster cells between those of
         * its ends (the turned point moves monotonically along the row);
         * where all those cells hold one colour, the run takes it. */
        auto cell = [&](int x, int* ri, int* rj) {
          const double u = cosDx[x] + sinDy + halfW, v = negSinDx[x] + cosDy + halfH;
          *ri = std::clamp(static_cast<int>(std::floor(u * R)), 0, rw - 1);
          *rj = std::clamp(static_cast<int>(std::floor(v * R)), 0, rh - 1);
        };
        auto put = [&](int x, uint8_t idx) {
          uint8_t* q = row + static_cast<size_t>(x) * pg.channels;
          const auto& c = palette[idx];
          if (pg.channels == 1) {
            q[0] = static_cast<uint8_t>(Luma(c[0], c[1], c[2]));
            return;
          }
          if (pg.channels == 4) q[0] = q[1] = q[2] = q[3] = 255;
          q[pr] = c[0], q[pgp] = c[1], q[pb] = c[2];
        };
        for (int a = k0; a < k1;) {
          const int b = std::min(a + 15, k1 - 1);
          int ria, rja, rib, rjb;
          cell(a, &ria, &rja);
          cell(b, &rib, &rjb);
          const int c0 = std::min(ria, rib), c1 = std::max(ria, rib);
          const int r0 = std::min(rja, rjb), r1 = std::max(rja, rjb);
          const uint8_t idx = raster[static_cast<size_t>(r0) * rw + c0];
          bool one = true;
          for (int r = r0; r <= r1 && one; ++r) {
            const uint8_t* q = raster.data() + static_cast<size_t>(r) * rw;
            for (int c = c0; c <= c1; ++c)
              if (q[c] != idx) {
                one = false;
                break;
              }
          }
          if (one) {
            fill(a, b + 1, colourRuns.data() + static_cast<size_t>(idx) * kRun * pg.channels);
            a = b + 1;
            continue;
          }
          for (int x = a; x <= b; ++x) {
            int ri, rj;
            cell(x, &ri, &rj);
            put(x, raster[static_cast<size_t>(rj) * rw + ri]);
          }
          a = b + 1;
        }
        i = k1 - 1;
        continue;
      }
      if (pg.channels == 4) p[0] = p[1] = p[2] = p[3] = 255;
      const double u = cosDx[i] + sinDy + halfW, v = negSinDx[i] + cosDy + halfH;
      const double d = DistanceInside(pg, u, v);
      int rgb[3] = {bk, bk, bk};
      if (d > -0.5) {
        const int ri = std::clamp(static_cast<int>(std::floor(u * R)), 0, rw - 1);
        const int rj = std::clamp(static_cast<int>(std::floor(v * R)), 0, rh - 1);
        const auto& c = palette[raster[static_cast<size_t>(rj) * rw + ri]];
        const double cov = std::clamp(d + 0.5, 0.0, 1.0);
        if (cov == 1.0) /* the blend below gives c exactly */
          rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
        else
          for (int k = 0; k < 3; ++k) rgb[k] = ClampByte(cov * c[k] + (1.0 - cov) * bk);
      }
      if (pg.channels == 1) {
        p[0] = static_cast<uint8_t>(Luma(rgb[0], rgb[1], rgb[2]));
      } else {
        p[pr] = static_cast<uint8_t>(rgb[0]), p[pgp] = static_cast<uint8_t>(rgb[1]), p[pb] = static_cast<uint8_t>(rgb[2]);
      }
    }
  }

  const int lanes[3] = {pr, pgp, pb};
  const int nl = pg.channels == 1 ? 1 : 3;
  for (int pass = 0; pass < s.blurPasses; ++pass) {
    BlurRows(pg.px.data(), pg.w, pg.h, pg.channels, static_cast<size_t>(pg.bpl));
    BlurColumns(pg.px.data(), pg.w, pg.h, pg.channels, static_cast<size_t>(pg.bpl));
  }

  if (s.noiseSigma > 0) {
    Rng rng(s.seed);
    NoiseTables& tables = NoiseOffsets(s.noiseSigma);
    const int16_t* const coarse = tables.coarse.data();
    int16_t* const fine = tables.fine.data();
    const size_t ch = static_cast<size_t>(pg.channels);
    /* one sample: the table's offset, clamped, or the expression itself */
    auto noisy = [&](uint8_t* q) OV_FP_INLINE { AddNoise(q, rng, coarse, fine, s.noiseSigma); };
    for (int j = 0; j < pg.h; ++j) {
      uint8_t* q = pg.Row(j);
      uint8_t* const end = q + static_cast<size_t>(pg.w) * ch;
      if (nl == 1) {
        for (; q != end; ++q) noisy(q);
      } else {
        for (; q != end; q += ch) {
          noisy(q + lanes[0]);
          noisy(q + lanes[1]);
          noisy(q + lanes[2]);
        }
      }
    }
  }
  return pg;
}
