/*
 * feeder_page.cpp - generated feeder scans with their ground truth
 *
 * The content is laid out in document inches and rasterised once into a
 * palette raster at the scan's finer resolution; every scan pixel maps
 * back into the document through the inverse turn and reads its nearest
 * raster cell. The outline is blended with a coverage of clamp(d + 1/2)
 * from the signed distance d, then blur and noise follow.
 */
#include "support/feeder_page.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

/* splitmix64: a small generator whose sequence is the same everywhere. */
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double a, double b) { return a + (b - a) * ((Next() >> 11) * (1.0 / 9007199254740992.0)); }
  /* Irwin-Hall of four uniforms, scaled to unit variance. */
  double Normal() {
    const uint64_t r = Next();
    /* the integer sum is below 2^18: exact, as the sum of the four doubles is */
    const double sum = double((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + ((r >> 48) & 0xFFFF));
    return (sum / 65536.0 - 2.0) * 1.7320508075688772;
  }
};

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

/* [1 2 1] / 4 with rounding along one axis of one byte lane, edges replicated. */
void BlurLane(uint8_t* base, int n, ptrdiff_t step, std::vector<uint8_t>& tmp) {
  if (n < 2) return;
  tmp.resize(n);
  for (int i = 0; i < n; ++i) tmp[i] = base[i * step];
  for (int i = 0; i < n; ++i) {
    const int a = tmp[std::max(i - 1, 0)], c = tmp[std::min(i + 1, n - 1)];
    base[i * step] = static_cast<uint8_t>((a + 2 * tmp[i] + c + 2) >> 2);
  }
}

/* BlurLane down every column of one lane, taken row by row: the rows above
 * and at y are kept as they were before the pass. */
void BlurColumns(uint8_t* px, int w, int h, int channels, size_t bpl, int lane) {
  if (h < 2) return;
  std::vector<uint8_t> above(w), here(w);
  for (int i = 0; i < w; ++i) here[i] = px[size_t(i) * channels + lane];
  above = here;
  for (int j = 0; j < h; ++j) {
    uint8_t* row = px + size_t(j) * bpl + lane;
    const uint8_t* below = j + 1 < h ? row + bpl : nullptr;
    for (int i = 0; i < w; ++i) {
      const int b = here[i], c = below ? below[size_t(i) * channels] : b;
      row[size_t(i) * channels] = static_cast<uint8_t>((above[i] + 2 * b + c + 2) >> 2);
    }
    if (below) {
      above.swap(here);
      for (int i = 0; i < w; ++i) here[i] = below[size_t(i) * channels];
    }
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
    for (int j = j0; j < j1; ++j) std::fill(raster.begin() + size_t(j) * rw + i0, raster.begin() + size_t(j) * rw + i1, idx);
  }

  pg.px.assign(static_cast<size_t>(pg.bpl) * pg.h, 0);
  int pr, pgp, pb;
  Positions(pg.channels, pg.seq, &pr, &pgp, &pb);
  const int bk = std::clamp(s.backing, 0, 255);
  std::vector<double> dxs(pg.w);
  for (int i = 0; i < pg.w; ++i) dxs[i] = (i + 0.5 - pg.cx) / pg.dpiX;
  for (int j = 0; j < pg.h; ++j) {
    uint8_t* row = pg.Row(j);
    const double dy = (j + 0.5 - pg.cy) / pg.dpiY;
    for (int i = 0; i < pg.w; ++i) {
      uint8_t* p = row + static_cast<size_t>(i) * pg.channels;
      if (pg.channels == 4) p[0] = p[1] = p[2] = p[3] = 255;
      double u, v;
      DocumentPoint(pg, dxs[i], dy, &u, &v);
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
  std::vector<uint8_t> tmp;
  for (int pass = 0; pass < s.blurPasses; ++pass)
    for (int l = 0; l < nl; ++l) {
      for (int j = 0; j < pg.h; ++j) BlurLane(pg.Row(j) + lanes[l], pg.w, pg.channels, tmp);
      BlurColumns(pg.px.data(), pg.w, pg.h, pg.channels, static_cast<size_t>(pg.bpl), lanes[l]);
    }

  if (s.noiseSigma > 0) {
    Rng rng(s.seed);
    for (int j = 0; j < pg.h; ++j) {
      uint8_t* row = pg.Row(j);
      for (int i = 0; i < pg.w; ++i)
        for (int l = 0; l < nl; ++l) {
          uint8_t& q = row[static_cast<size_t>(i) * pg.channels + lanes[l]];
          q = static_cast<uint8_t>(ClampByte(q + s.noiseSigma * rng.Normal()));
        }
    }
  }
  return pg;
}
