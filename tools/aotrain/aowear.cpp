/*
 * aowear.cpp - the wear of real pages on generated ones
 *
 *   AODegradePage, AODegradeGray
 *
 * Steps in the order a page meets them: grey or yellowed paper under the
 * ink, ink spread by a heavy strike or broken by a worn ribbon, the optics'
 * blur, the sensor's noise, and JPEG coding on the way to the file. Noise
 * and breaks come from one linear congruential generator seeded by the
 * caller, so every page is the same on every run; JPEG goes through
 * libjpeg at its default (islow) transform, which is exact integer code.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aopage.h"

namespace {

struct Lcg {
  unsigned s;
  int Next(int span) {
    s = s * 1103515245u + 12345u;
    return span > 0 ? static_cast<int>((s >> 16) % static_cast<unsigned>(span)) : 0;
  }
};

/* x mod d by multiplication (Lemire's direct remainder, exact for every
 * 32-bit x and d > 0): the noise draws two remainders a pixel. */
struct Modulus {
  uint32_t d;
  uint64_t m;
  explicit Modulus(uint32_t divisor) : d(divisor), m(UINT64_MAX / divisor + 1) {}
  uint32_t Of(uint32_t x) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(m * x) * d) >> 64);
  }
};

/* x mod d for every draw x < 65536 (the generator's high half), made once
 * per thread and d; null when d does not fit a byte. */
const uint8_t* RemainderTable(uint32_t d) {
  static thread_local std::vector<std::vector<uint8_t>> tables(257);
  if (d == 0 || d > 256) return nullptr;
  std::vector<uint8_t>& table = tables[d];
  if (table.empty()) {
    table.resize(65536);
    const Modulus m(d);
    for (uint32_t x = 0; x < 65536; ++x) table[x] = static_cast<uint8_t>(m.Of(x));
  }
  return table.data();
}

/* The 3 x 3 neighbourhood, cut at the image's edges, in two steps: across
 * each row (left, self, right), then down the columns of those rows. Inside
 * the image both steps take all three; the edges take what lies inside. */
template <class Op>
void Across(const uint8_t* in, int* out, int w, Op op) {
  if (w == 1) {
    out[0] = in[0];
    return;
  }
  out[0] = op(in[0], in[1]);
  for (int x = 1; x < w - 1; ++x) out[x] = op(op(in[x], in[x - 1]), in[x + 1]);
  out[w - 1] = op(in[w - 1], in[w - 2]);
}

/* Gray-level morphology: min (ink grows) or max (ink shrinks) over 3 x 3. */
void Spread(std::vector<uint8_t>* px, int w, int h, bool grow) {
  std::vector<int> rows(static_cast<size_t>(w) * h);
  auto pick = [grow](int a, int b) { return grow ? std::min(a, b) : std::max(a, b); };
  for (int y = 0; y < h; ++y)
    Across(px->data() + static_cast<size_t>(y) * w, rows.data() + static_cast<size_t>(y) * w, w, pick);
  for (int y = 0; y < h; ++y) {
    const int* mid = rows.data() + static_cast<size_t>(y) * w;
    const int* up = y > 0 ? mid - w : mid;
    const int* dn = y < h - 1 ? mid + w : mid;
    uint8_t* out = px->data() + static_cast<size_t>(y) * w;
    if (grow)
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(std::min(std::min(mid[x], up[x]), dn[x]));
    else
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(std::max(std::max(mid[x], up[x]), dn[x]));
  }
}

/* Mean over the 3 x 3 neighbourhood (as many pixels as lie inside),
 * rounded. */
void Blur(std::vector<uint8_t>* px, int w, int h) {
  std::vector<int> rows(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    Across(px->data() + static_cast<size_t>(y) * w, rows.data() + static_cast<size_t>(y) * w, w,
           [](int a, int b) { return a + b; });
  for (int y = 0; y < h; ++y) {
    const int* mid = rows.data() + static_cast<size_t>(y) * w;
    const int* up = y > 0 ? mid - w : nullptr;
    const int* dn = y < h - 1 ? mid + w : nullptr;
    const int across = 1 + (up ? 1 : 0) + (dn ? 1 : 0);
    uint8_t* out = px->data() + static_cast<size_t>(y) * w;
    auto edge = [&](int x) {
      const int sum = mid[x] + (up ? up[x] : 0) + (dn ? dn[x] : 0);
      const int n = across * (1 + (x > 0 ? 1 : 0) + (x < w - 1 ? 1 : 0));
      out[x] = static_cast<uint8_t>((sum + n / 2) / n);
    };
    if (up && dn && w > 2) {
      edge(0);
      for (int x = 1; x < w - 1; ++x) out[x] = static_cast<uint8_t>((mid[x] + up[x] + dn[x] + 4) / 9);
      edge(w - 1);
    } else {
      for (int x = 0; x < w; ++x) edge(x);
    }
  }
}

/* Aged or unevenly lit paper: darker by up to `shade` levels towards one
 * corner (which one and how far the slope reaches come from the seed) and
 * in broad blotches, ink and paper alike. Its draws come from a generator
 * of its own, so the noise and breaks of a page stay as they were. */
void Shade(std::vector<uint8_t>* px, int w, int h, int shade, unsigned seed) {
  Lcg rng{seed * 2654435761u + 0x5bd1e995u};
  const int corner = rng.Next(4);
  const double reach = 0.6 + rng.Next(50) / 100.0;
  double fx[3], fy[3], ph[3];
  for (int k = 0; k < 3; ++k) {
    fx[k] = (1 + rng.Next(3)) * 3.14159265358979 / w;
    fy[k] = (1 + rng.Next(3)) * 3.14159265358979 / h;
    ph[k] = rng.Next(628) / 100.0;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (corner & 1) ? 1.0 - static_cast<double>(x) / w : static_cast<double>(x) / w;
      const double v = (corner & 2) ? 1.0 - static_cast<double>(y) / h : static_cast<double>(y) / h;
      const double slope = std::min(1.0, std::sqrt(u * u + v * v) / (reach * 1.41421356237));
      double blot = 0;
      for (int k = 0; k < 3; ++k) blot += std::sin(fx[k] * x + ph[k]) * std::sin(fy[k] * y + 2 * ph[k]);
      const double f = std::clamp(0.65 * slope * slope + 0.35 * (0.5 + blot / 6.0), 0.0, 1.0);
      const int dark = static_cast<int>(shade * f);
      uint8_t& p = (*px)[static_cast<size_t>(y) * w + x];
      p = static_cast<uint8_t>(p * (255 - dark) / 255);
    }
}

void JpegRoundTrip(std::vector<uint8_t>* px, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = px->data() + static_cast<size_t>(c.next_scanline) * w;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, buf, size);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = px->data() + static_cast<size_t>(d.output_scanline) * w;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  free(buf);
}

}  // namespace

void AODegradeGray(uint8_t* pixels, int w, int h, const AODegrade& wear) {
  if (pixels == nullptr || w < 1 || h < 1) return;
  std::vector<uint8_t> px(pixels, pixels + static_cast<size_t>(w) * h);
  Lcg rng{wear.seed};
  if (wear.ink < 255)
    for (uint8_t& v : px) v = static_cast<uint8_t>(255 - (255 - v) * wear.ink / 255);
  if (wear.paper < 255)
    for (uint8_t& v : px) v = static_cast<uint8_t>(v * wear.paper / 255);
  if (wear.shade > 0) Shade(&px, w, h, wear.shade, wear.seed);
  for (int k = 0; k < wear.spread; ++k) Spread(&px, w, h, true);
  if (wear.breaks > 0) {
    /* Specks of ribbon wear: a speck lifts the ink of a 2 x 2 to 3 x 3
     * patch back to paper. Only ink pixels seed a speck. */
    const std::vector<uint8_t> src = px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (src[static_cast<size_t>(y) * w + x] > wear.paper - 60) continue;
        /* A speck s times as wide covers s x s times the area, so it is
         * seeded that much less often: a worn ribbon leaves the same share
         * of a letter blank at every scanning resolution. Seeded as often
         * as at 300 dpi, specks blanked most of each letter at 840 and 1200
         * dpi, and pages of such wear measured nothing but its pieces. */
        const int scale = std::max(1, wear.speckScale);
        if (rng.Next(1000 * scale * scale) >= wear.breaks) continue;
        const int size = (2 + rng.Next(2)) * scale;
        for (int dy = 0; dy < size && y + dy < h; ++dy)
          for (int dx = 0; dx < size && x + dx < w; ++dx)
            px[static_cast<size_t>(y + dy) * w + x + dx] = static_cast<uint8_t>(std::min(255, wear.paper));
      }
  }
  for (int k = 0; k < wear.blur; ++k) Blur(&px, w, h);
  if (wear.noise > 0) {
    /* The generator's draws of Lcg::Next(noise + 1), two a pixel. Two
     * pixels take four draws, each computed from the one four back (the
     * generator's step taken four times), so that the four do not wait on
     * each other; remainders come from a table. */
    const Modulus span(static_cast<uint32_t>(wear.noise) + 1u);
    const uint8_t* remainder = RemainderTable(span.d);
    unsigned s = rng.s;
    const size_t n = px.size();
    size_t i = 0;
    if (remainder != nullptr) {
      constexpr unsigned a = 1103515245u, c = 12345u;
      constexpr unsigned a2 = a * a, c2 = a * c + c;
      constexpr unsigned a4 = a2 * a2, c4 = a2 * c2 + c2;
      unsigned s1 = a * s + c, s2 = a * s1 + c, s3 = a * s2 + c, s4 = a * s3 + c;
      for (; i + 2 <= n; i += 2) {
        const int v0 = px[i] + remainder[s1 >> 16] + remainder[s2 >> 16] - wear.noise;
        const int v1 = px[i + 1] + remainder[s3 >> 16] + remainder[s4 >> 16] - wear.noise;
        px[i] = static_cast<uint8_t>(std::clamp(v0, 0, 255));
        px[i + 1] = static_cast<uint8_t>(std::clamp(v1, 0, 255));
        s = s4;
        s1 = a4 * s1 + c4;
        s2 = a4 * s2 + c4;
        s3 = a4 * s3 + c4;
        s4 = a4 * s4 + c4;
      }
    }
    for (; i < n; ++i) {
      s = s * 1103515245u + 12345u;
      const int a = static_cast<int>(span.Of(s >> 16));
      s = s * 1103515245u + 12345u;
      const int b = static_cast<int>(span.Of(s >> 16));
      px[i] = static_cast<uint8_t>(std::clamp(px[i] + (a + b - wear.noise), 0, 255));
    }
    rng.s = s;
  }
  if (wear.jpegQuality > 0) JpegRoundTrip(&px, w, h, wear.jpegQuality);
  std::memcpy(pixels, px.data(), px.size());
}

AOGrayPage AODegradePage(const AOGrayPage& page, const AODegrade& wear) {
  AOGrayPage out = page;
  AODegradeGray(out.pixels.data(), out.width, out.height, wear);
  return out;
}
