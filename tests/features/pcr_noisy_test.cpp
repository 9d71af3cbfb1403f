/*
 * pcr_noisy_test.cpp - patch codes read from degraded pages
 *
 *   RoundTrip     every type drawn by PatchCode at 200 dpi (a few at 300,
 *                 400 and 600), turned by 1.5 degrees, blurred, with noise
 *                 and through JPEG at quality 75, read back by PatchCode in
 *                 1, 8, 24 and 32 bits (sequences 0, 1, 2, 5), upright and
 *                 turned by 180 degrees, with 1 and 8 threads
 *   Independent   the ten patterns drawn here (elements of 1/16 and 1/8
 *                 inch, 3/16 inch per bar and space) with other bar lengths,
 *                 places and labels, turned up to 1.5 degrees, noisy and
 *                 blurred: all read right
 *   NoCode        text pages and ruled pages give no type
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "orvane.h"
#include "support/jpeg_pages.h"
#include "support/normal_draws.h"

namespace {

using jpegpages::Page;

/* Pattern (bit 3 = bar 1) of caption number n. */
const uint32_t kPattern[11] = {0, 12, 9, 10, 6, 5, 3, 14, 13, 11, 7};

struct Degrade {
  double angle = 0;   // degrees
  double sigma = 0;   // blur, in pixels at 200 dpi
  double noise = 0;   // standard deviation of added noise
  bool jpeg = false;  // quality 75 round trip
};

/* std::lround of v in 0..255 without the library call: v - t is the exact
   fraction. */
inline uint8_t Clamp(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  const long t = long(v);
  return uint8_t(t + (v - double(t) >= 0.5));
}

/* Turn about the centre by bilinear sampling; outside is white. The
 * terms of a column and of a row are taken once (the same doubles as per
 * pixel); where the four samples hold one level the blend is within a
 * rounding of it, and gives it. */
Page Turn(const Page& p, double degrees) {
  if (degrees == 0) return p;
  Page o = p;
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double cx = p.width / 2.0, cy = p.height / 2.0;
  std::vector<double> xc(size_t(p.width)), xs(size_t(p.width));
  for (int x = 0; x < p.width; ++x) xc[size_t(x)] = (x - cx) * c, xs[size_t(x)] = -(x - cx) * s;
  for (int y = 0; y < p.height; ++y) {
    const double ys = (y - cy) * s, yc = (y - cy) * c;
    for (int x = 0; x < p.width; ++x) {
      const double u = xc[size_t(x)] + ys + cx, v = xs[size_t(x)] + yc + cy;
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      for (int k = 0; k < p.channels; ++k) {
        auto at = [&](int xx, int yy) -> int {
          if (xx < 0 || yy < 0 || xx >= p.width || yy >= p.height) return 255;
          return p.px[(size_t(yy) * p.width + xx) * p.channels + k];
        };
        const int q00 = at(x0, y0), q10 = at(x0 + 1, y0), q01 = at(x0, y0 + 1), q11 = at(x0 + 1, y0 + 1);
        uint8_t& out = o.px[(size_t(y) * p.width + x) * p.channels + k];
        if (q00 == q10 && q00 == q01 && q00 == q11) {
          out = uint8_t(q00);
          continue;
        }
        const double val = (1 - fy) * ((1 - fx) * double(q00) + fx * double(q10)) +
                           fy * ((1 - fx) * double(q01) + fx * double(q11));
        out = Clamp(val);
      }
    }
  }
  return o;
}

/* One pass of a separable Gaussian blur over a line of n levels, step
 * apart, edges repeated. A window of one level gives what that level gives
 * everywhere: worked out once per level (most of a sheet is blank paper);
 * the runs of one level tell which windows hold only one. */
void BlurLine(const uint8_t* in, size_t step, int n, uint8_t* out, size_t outStep, const std::vector<double>& k,
              int r, const int* flat, std::vector<int>& runStart, std::vector<int>& runEnd) {
  runStart.resize(size_t(n));
  runEnd.resize(size_t(n));
  for (int x = 0; x < n; ++x)
    runStart[size_t(x)] = x > 0 && in[size_t(x) * step] == in[size_t(x - 1) * step] ? runStart[size_t(x - 1)] : x;
  for (int x = n - 1; x >= 0; --x)
    runEnd[size_t(x)] = x < n - 1 && in[size_t(x) * step] == in[size_t(x + 1) * step] ? runEnd[size_t(x + 1)] : x;
  for (int x = 0; x < n; ++x) {
    const int q = in[size_t(x) * step];
    if (runStart[size_t(x)] <= std::max(x - r, 0) && runEnd[size_t(x)] >= std::min(x + r, n - 1)) {
      out[size_t(x) * outStep] = uint8_t(flat[q]);
      continue;
    }
    double v = 0;
    for (int i = -r; i <= r; ++i) v += k[size_t(i + r)] * in[size_t(std::min(std::max(x + i, 0), n - 1)) * step];
    out[size_t(x) * outStep] = Clamp(v);
  }
}

Page Blur(const Page& p, double sigma) {
  if (sigma <= 0) return p;
  const int r = int(std::ceil(3 * sigma));
  std::vector<double> k(size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  int flat[256];
  for (int q = 0; q < 256; ++q) {
    double v = 0;
    for (int i = -r; i <= r; ++i) v += k[size_t(i + r)] * q;
    flat[q] = Clamp(v);
  }
  Page t = p, o = p;
  const int n = p.channels;
  const size_t rowStep = size_t(p.width) * n;
  std::vector<int> runStart, runEnd;
  for (int y = 0; y < p.height; ++y)
    for (int c = 0; c < n; ++c)
      BlurLine(&p.px[size_t(y) * rowStep + c], size_t(n), p.width, &t.px[size_t(y) * rowStep + c], size_t(n), k, r,
               flat, runStart, runEnd);
  for (int x = 0; x < p.width; ++x)
    for (int c = 0; c < n; ++c)
      BlurLine(&t.px[size_t(x) * n + c], rowStep, p.height, &o.px[size_t(x) * n + c], rowStep, k, r, flat, runStart,
               runEnd);
  return o;
}

Page Apply(Page p, const Degrade& d, int res, uint32_t seed) {
  if (d.angle != 0) p = Turn(p, d.angle);
  if (d.sigma * res / 200.0 > 0) p = Blur(p, d.sigma * res / 200.0);
  if (d.noise > 0) {
    std::mt19937 rng(seed);
    NormalDraws n(0, d.noise);
    std::vector<double> noise(p.px.size());
    n.Fill(rng, noise.data(), noise.size());
    for (size_t i = 0; i < noise.size(); ++i) p.px[i] = Clamp(p.px[i] + noise[i]);
  }
  if (d.jpeg) {
    Page back = jpegpages::RefDecode(jpegpages::RefEncode(p, 75, 2, 2, 0), false);
    EXPECT_EQ(back.width, p.width);
    if (back.width == p.width) p = back;
  }
  return p;
}

/* A gray or RGB page into the export's layout for a mode. */
std::vector<char> Pack(const Page& p, int mode, int* bpl) {
  const int bits = mode == 1 ? 1 : (mode == 2 ? 8 : (mode == 4 ? 24 : 32));
  *bpl = (bits * p.width + 7) / 8;
  std::vector<char> out(size_t(*bpl) * p.height, 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* q = &p.px[(size_t(y) * p.width + x) * p.channels];
      const uint8_t r = q[0], g = p.channels == 3 ? q[1] : q[0], b = p.channels == 3 ? q[2] : q[0];
      const uint8_t yv = uint8_t((77 * r + 150 * g + 29 * b) >> 8);
      char* row = &out[size_t(y) * *bpl];
      if (bits == 1) {
        if (yv >= 128) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
      } else if (bits == 8) {
        row[x] = char(yv);
      } else if (bits == 24) {
        row[3 * x] = char(r), row[3 * x + 1] = char(g), row[3 * x + 2] = char(b);
      } else {
        const int o = mode == 16 ? 1 : 0;
        row[4 * x + o] = char(r), row[4 * x + o + 1] = char(g), row[4 * x + o + 2] = char(b);
        row[4 * x + (mode == 16 ? 0 : 3)] = char(0x5A);
      }
    }
  return out;
}

Page Turn180(const Page& p) {
  Page o = p;
  const size_t n = size_t(p.width) * p.height;
  for (size_t i = 0; i < n; ++i)
    memcpy(&o.px[(n - 1 - i) * p.channels], &p.px[i * p.channels], size_t(p.channels));
  return o;
}

void Describe(NIDATA& ni, int mode, int w, int h, int bpl, int res) {
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = uint8_t(mode);
  ni.InImage.BitsPerPixel = uint8_t(mode == 1 ? 1 : (mode == 2 ? 8 : (mode == 4 ? 24 : 32)));
  ni.InImage.Pixel = uint32_t(w);
  ni.InImage.Line = uint32_t(h);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
}

/* Reads a page through the export: its status. */
long Read(const Page& p, int mode, int res) {
  int bpl = 0;
  std::vector<char> buf = Pack(p, mode, &bpl);
  NIDATA ni;
  Describe(ni, mode, p.width, p.height, bpl, res);
  long st = 1;
  EXPECT_EQ(PatchCode(buf.data(), nullptr, &ni, nullptr, &st), 0);
  return st;
}

/* A sheet of caption number n drawn by the export, as gray or RGB. */
Page DrawSheet(int n, int w, int h, int res, int channels) {
  NIDATA ni;
  Describe(ni, channels == 1 ? 2 : 4, w, h, 0, res);
  char* des = nullptr;
  long st = 1, type = -1024 - n;
  Page p;
  EXPECT_EQ(PatchCode(nullptr, &des, &ni, &type, &st), 0);
  if (des == nullptr) return p;
  p.width = w;
  p.height = h;
  p.channels = channels;
  p.px.assign(reinterpret_cast<uint8_t*>(des), reinterpret_cast<uint8_t*>(des) + size_t(w) * h * channels);
  FreeMemory(des);
  return p;
}

/* One case per thread count and resolution (8 threads read only at 200 dpi):
 * ctest runs them side by side. */
class PcrDegradedAt : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PcrDegradedAt, DrawnSheetsReadBack) {
  const Degrade kinds[] = {
      {1.5, 0, 0, false},
      {0, 1.0, 0, false},
      {0, 0, 12, false},
      {0, 0, 0, true},
      {-1.5, 0.8, 10, true},
  };
  {
    const auto [threads, res] = GetParam();
    omp_set_num_threads(threads);
    {
      const int w = int(3.6 * res), h = int(3.5 * res);
      for (int n = 1; n <= 10; ++n) {
        // every type at 200 dpi, one at each larger size; 8 threads on a few
        if (res > 200 && n != (res == 300 ? 6 : (res == 400 ? 10 : 9))) continue;
        if (threads == 8 && (res > 200 || n % 3 != 1)) continue;
        for (int channels : {1, 3}) {
          if ((channels == 1 && threads == 8) || (channels == 3 && res == 600)) continue;
          const Page sheet = DrawSheet(n, w, h, res, channels);
          ASSERT_EQ(int(sheet.px.size()), w * h * channels);
          for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
            const Degrade& d = kinds[k];
            if ((res > 300 || channels == 1) && k != 4) continue;  // combined damage only, at 400 and 600 and in gray
            const Page page = Apply(sheet, d, res, uint32_t(n * 31 + k));
            const int modes1[] = {1, 2}, modes3[] = {4, 8, 16};
            const int* modes = channels == 1 ? modes1 : modes3;
            const int count = channels == 1 ? 2 : 3;
            for (int m = 0; m < count; ++m) {
              EXPECT_EQ(Read(page, modes[m], res), -1024 - n)
                  << "type " << n << " res " << res << " mode " << modes[m] << " damage " << k << " threads "
                  << threads;
              if (k == 4 || (k == 0 && m == 0)) {
                EXPECT_EQ(Read(Turn180(page), modes[m], res), -1024 - n)
                    << "turned: type " << n << " res " << res << " mode " << modes[m] << " damage " << k;
              }
            }
          }
        }
      }
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndResolutions, PcrDegradedAt,
                         testing::Values(std::make_tuple(1, 200), std::make_tuple(1, 300), std::make_tuple(1, 400),
                                         std::make_tuple(1, 600), std::make_tuple(8, 200)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "Threads" +
                                  std::to_string(std::get<1>(info.param)) + "Dpi";
                         });

// ---- Sheets drawn here ----

struct Layout {
  double left, length;  // bars, inches from the left edge
  double top;           // top of bar 1, inches
  double unit;          // one narrow element, inches
  bool label;           // a line of "text" below the bars
};

/* Coverage of a rectangle (inches, unturned) at pixel (x, y) turned by a
 * about the page centre, by 3 x 3 subsamples. */
Page DrawIndependent(uint32_t pattern, const Layout& L, double wIn, double hIn, int res, double degrees) {
  Page p;
  p.width = int(wIn * res);
  p.height = int(hIn * res);
  p.channels = 1;
  p.px.assign(size_t(p.width) * p.height, 250);
  struct Rect {
    double x0, y0, x1, y1;
  };
  std::vector<Rect> rects;
  double y = L.top;
  for (int bar = 0; bar < 4; ++bar) {
    const bool wide = (pattern >> (3 - bar)) & 1;
    const double t = wide ? 2 * L.unit : L.unit;
    rects.push_back({L.left, y, L.left + L.length, y + t});
    y += 3 * L.unit;  // bar and its space
  }
  if (L.label) {
    // words of small blocks one third of an inch below the code
    const double base = y + 0.35;
    for (double x = L.left; x + 0.1 < L.left + L.length; x += 0.14)
      if (int(x * 37) % 5 != 0) rects.push_back({x, base, x + 0.09, base + 0.12});
  }
  double vmin = 1e9, vmax = -1e9, umin = 1e9, umax = -1e9;
  for (const Rect& r : rects) vmin = std::min(vmin, r.y0), vmax = std::max(vmax, r.y1);
  for (const Rect& r : rects) umin = std::min(umin, r.x0), umax = std::max(umax, r.x1);
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double cx = p.width / 2.0, cy = p.height / 2.0;
  const double margin = 2.0 / res;
  /* A pixel whose centre lies a pixel or more inside a shape, or a pixel or
   * more off every shape, has all its subsamples (within half a pixel of the
   * centre) on that side: hit 9 or 0 times, without the subsamples. */
  const double sure = 1.0 / res;
  for (int py = 0; py < p.height; ++py)
    for (int px = 0; px < p.width; ++px) {
      const double v0 = (-(px + 0.5 - cx) * s + (py + 0.5 - cy) * c + cy) / res;
      if (v0 < vmin - margin || v0 > vmax + margin) continue;  // far from every shape
      const double u0 = ((px + 0.5 - cx) * c + (py + 0.5 - cy) * s + cx) / res;
      if (u0 < umin - margin || u0 > umax + margin) continue;
      int hits = 0;
      bool near = false, inside = false;
      for (const Rect& r : rects) {
        if (u0 < r.x0 - sure || u0 >= r.x1 + sure || v0 < r.y0 - sure || v0 >= r.y1 + sure) continue;
        if (u0 >= r.x0 + sure && u0 < r.x1 - sure && v0 >= r.y0 + sure && v0 < r.y1 - sure) {
          inside = true;
          break;
        }
        near = true;
      }
      if (inside || !near) {
        p.px[size_t(py) * p.width + px] = uint8_t(250 - (250 - 15) * (inside ? 9 : 0) / 9);
        continue;
      }
      for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 3; ++sx) {
          const double X = px + (sx + 0.5) / 3 - cx, Y = py + (sy + 0.5) / 3 - cy;
          const double u = (X * c + Y * s + cx) / res, v = (-X * s + Y * c + cy) / res;
          for (const Rect& r : rects)
            if (u >= r.x0 && u < r.x1 && v >= r.y0 && v < r.y1) {
              ++hits;
              break;
            }
        }
      p.px[size_t(py) * p.width + px] = uint8_t(250 - (250 - 15) * hits / 9);
    }
  return p;
}

TEST(PcrIndependent, TenPatternsInTheReadersGeometry) {
  omp_set_num_threads(1);  // the threads' agreement is checked above
  const Layout layouts[] = {
      {0.5, 3.0, 0.6, 1.0 / 16, false},
      {0.3, 2.4, 1.2, 1.0 / 16, true},
      {1.0, 2.6, 0.3, 1.0 / 16, true},
      {0.2, 3.6, 2.0, 1.0 / 16, false},
  };
  const double angles[] = {0, 1.5, -1.0, 0.7};
  for (int n = 1; n <= 10; ++n) {
    for (size_t l = 0; l < 4; ++l) {
      const int res = (n + int(l)) % 2 ? 200 : 300;
      Page page = DrawIndependent(kPattern[n], layouts[l], 4.0, 3.8, res, angles[(size_t(n) + l) % 4]);
      Degrade d;
      d.sigma = l % 2 ? 0.8 : 0;
      d.noise = l >= 2 ? 10 : 4;
      page = Apply(std::move(page), d, res, uint32_t(100 * n + l));
      EXPECT_EQ(Read(page, 2, res), -1024 - n) << "type " << n << " layout " << l << " res " << res;
      page.channels = 1;
      EXPECT_EQ(Read(page, 1, res), -1024 - n) << "1-bit: type " << n << " layout " << l << " res " << res;
    }
  }
}

TEST(PcrIndependent, TextAndRuledPagesHaveNoCode) {
  omp_set_num_threads(1);
  for (int res : {200, 300}) {
    const int w = int(4.2 * res), h = int(4.0 * res);
    Page text, ruled;
    text.width = ruled.width = w;
    text.height = ruled.height = h;
    text.channels = ruled.channels = 1;
    text.px.assign(size_t(w) * h, 245);
    ruled.px.assign(size_t(w) * h, 245);
    std::mt19937 rng{uint32_t(res)};
    const int glyph = res / 12, line = res / 5, stroke = std::max(1, res / 100);
    for (int by = res / 3; by + glyph < h - res / 3; by += line)
      for (int x = res / 3; x + glyph < w - res / 3; x += glyph + glyph / 4) {
        const unsigned m = rng() | 1u;
        if (m % 7 == 0) continue;  // spaces between words
        for (int y = by; y < by + glyph; ++y)
          for (int xx = x; xx < x + glyph; ++xx) {
            const int dx = xx - x, dy = y - by;
            if (((m & 2) && dx < stroke) || ((m & 4) && dy < stroke) || ((m & 8) && dy >= glyph - stroke) ||
                ((m & 16) && dx >= glyph - stroke) || ((m & 32) && std::abs(dx - dy) < stroke))
              text.px[size_t(y) * w + xx] = 20;
          }
      }
    for (int y = res / 4; y < h; y += res / 3)
      for (int t = 0; t < std::max(2, res / 100); ++t)
        for (int x = 0; x < w && y + t < h; ++x) ruled.px[size_t(y + t) * w + x] = 30;
    for (int mode : {1, 2}) {
      EXPECT_EQ(Read(text, mode, res), -1024) << res << " " << mode;
      EXPECT_EQ(Read(ruled, mode, res), -1024) << res << " " << mode;
      Degrade d;
      d.noise = 10;
      d.jpeg = true;
      EXPECT_EQ(Read(Apply(text, d, res, 9), mode, res), -1024) << res << " " << mode;
    }
  }
}

}  // namespace
