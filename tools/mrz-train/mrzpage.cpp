/*
 * mrzpage.cpp - data pages of machine-readable travel documents, for tests
 *
 *   Zone text        MRZCheckDigit, MRZRandomZone
 *   Pages            MRZMakePage
 *
 * The page is drawn upright in floating point (tint, photo block, printed
 * fields, zone), then turned by the skew about its centre (bilinear, a light
 * backing outside), then by the quarter turns, then blurred and given noise.
 * Glyph boxes follow the same mapping (the box of the mapped corners).
 *
 * Degraded pages add, in the order a document meets them: security lines
 * printed under the zone, print texture that breaks the glyphs or ink that
 * spreads, faint ink; a keystone and a bowed page (a photograph); uneven
 * light and laminate glare; blur, sensor noise and a JPEG round trip.
 */
#include "mrzpage.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct FormSize {
  double wmm, hmm;
  int lines, length;
};
const FormSize kForms[4] = {{125, 88, 2, 44}, {120, 80, 2, 44}, {105, 74, 2, 36}, {85.6, 54, 3, 30}};

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
/* Codes of the reader's country table. */
const char* const kCountries[] = {"DEU", "FRA", "GBR", "NLD", "ITA", "ESP", "CAN", "USA", "JPN", "CHN", "BRA", "XXA"};

std::string Letters(MRZRandom* rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kLetters[rng->Below(26)];
  return s;
}
std::string Digits(MRZRandom* rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng->Below(10));
  return s;
}
std::string Alnum(MRZRandom* rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += rng->Uniform() < 0.5 ? kLetters[rng->Below(26)] : static_cast<char>('0' + rng->Below(10));
  return s;
}
std::string Pad(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  while (s.size() < n) s += '<';
  return s;
}
/* The draws of one expression are taken one statement each: the order in
 * which a call's arguments (or a sum's operands) are evaluated differs
 * between compilers, and the zone must not. */
std::string Date(MRZRandom* rng) {
  const unsigned day = 1u + static_cast<unsigned>(rng->Below(28)) % 28u;
  const unsigned month = 1u + static_cast<unsigned>(rng->Below(12)) % 12u;
  const unsigned year = static_cast<unsigned>(rng->Below(100)) % 100u;
  char b[16];
  snprintf(b, sizeof b, "%02u%02u%02u", year, month, day);
  return b;
}
std::string Names(MRZRandom* rng, size_t n) {
  const std::string given = Letters(rng, 3 + rng->Below(7));
  const std::string primary = Letters(rng, 3 + rng->Below(8));
  std::string s = primary + "<<" + given;
  if (rng->Uniform() < 0.5) s += "<" + Letters(rng, 3 + rng->Below(6));
  return Pad(s, n);
}
std::string Optional(MRZRandom* rng, int n) {
  const int used = rng->Uniform() < 0.3 ? 0 : 1 + rng->Below(n);
  return Pad(Alnum(rng, used), static_cast<size_t>(n));
}

/* Float planes that every pass writes whole before reading: sized without
 * being cleared first (page-sized planes, cleared only to be overwritten). */
template <class T>
struct Unset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unset<U>;
  };
  Unset() = default;
  template <class U>
  Unset(const Unset<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Plane = std::vector<float, Unset<float>>;

/* Bilinear sample of a multi-channel float image; outside gives fill. */
float Sample(const Plane& img, int w, int h, int ch, int k, double x, double y, float fill) {
  if (x < 0 || y < 0 || x > w - 1 || y > h - 1) return fill;
  int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  x0 = std::min(x0, w - 2);
  y0 = std::min(y0, h - 2);
  const double fx = x - x0, fy = y - y0;
  auto P = [&](int yy, int xx) { return img[(static_cast<size_t>(yy) * w + xx) * ch + k]; };
  return static_cast<float>(P(y0, x0) * (1 - fx) * (1 - fy) + P(y0, x0 + 1) * fx * (1 - fy) +
                            P(y0 + 1, x0) * (1 - fx) * fy + P(y0 + 1, x0 + 1) * fx * fy);
}

void Blur(Plane* img, int w, int h, int ch, double sigma) {
  const std::vector<double> k = MRZBlurKernel(sigma);
  if (k.empty()) return;
  /* Kept from page to page (a page-sized plane faulted in afresh for each
   * page costs more than the blur under a sanitizer's allocator). */
  static thread_local Plane tmp;
  tmp.resize(img->size());
  MRZBlurPlanes(img->data(), tmp.data(), w, h, ch, k);
}

/* A smooth random field in [0, 1]: bilinear over a coarse grid of cells
 * about cell pixels wide. */
std::vector<float> SmoothField(int w, int h, double cell, MRZRandom* rng) {
  const int gw = static_cast<int>(w / cell) + 2, gh = static_cast<int>(h / cell) + 2;
  std::vector<float> grid(static_cast<size_t>(gw) * gh);
  for (float& v : grid) v = static_cast<float>(rng->Uniform());
  std::vector<float> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double gx = x / cell, gy = y / cell;
      const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
      const double fx = gx - ix, fy = gy - iy;
      auto G = [&](int yy, int xx) { return grid[static_cast<size_t>(yy) * gw + xx]; };
      out[static_cast<size_t>(y) * w + x] = static_cast<float>(
          G(iy, ix) * (1 - fx) * (1 - fy) + G(iy, ix + 1) * fx * (1 - fy) + G(iy + 1, ix) * (1 - fx) * fy +
          G(iy + 1, ix + 1) * fx * fy);
    }
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void JpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

}  // namespace

/* Here rather than beside the line renderer: this unit is built optimised
 * even in the sanitizer build, and the pages' blur is its heaviest loop. */
void MRZBlurPlanes(float* img, float* tmp, int w, int h, int ch, const std::vector<double>& k) {
  const int radius = static_cast<int>(k.size() / 2);
  const size_t rowValues = static_cast<size_t>(w) * ch;
  std::vector<double> padded(static_cast<size_t>(w + 2 * radius) * ch), acc(rowValues);
  for (int y = 0; y < h; ++y) {
    const float* row = img + static_cast<size_t>(y) * rowValues;
    for (int x = -radius; x < w + radius; ++x)
      for (int c = 0; c < ch; ++c)
        padded[static_cast<size_t>(x + radius) * ch + c] = row[static_cast<size_t>(std::clamp(x, 0, w - 1)) * ch + c];
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int i = 0; i <= 2 * radius; ++i) {
      const double ki = k[i];
      const double* src = padded.data() + static_cast<size_t>(i) * ch;
      for (size_t j = 0; j < rowValues; ++j) acc[j] += ki * src[j];
    }
    float* out = tmp + static_cast<size_t>(y) * rowValues;
    for (size_t j = 0; j < rowValues; ++j) out[j] = static_cast<float>(acc[j]);
  }
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int i = -radius; i <= radius; ++i) {
      const double ki = k[i + radius];
      const float* src = tmp + static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * rowValues;
      for (size_t j = 0; j < rowValues; ++j) acc[j] += ki * src[j];
    }
    float* out = img + static_cast<size_t>(y) * rowValues;
    for (size_t j = 0; j < rowValues; ++j) out[j] = static_cast<float>(acc[j]);
  }
}

void MRZJpegRoundTrip(std::vector<uint8_t>* pixels, int width, int height, int bpp, int quality) {
  if (quality <= 0 || width <= 0 || height <= 0) return;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  {
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    if (setjmp(err.jump)) {
      jpeg_destroy_compress(&c);
      free(buffer);
      return;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = bpp;
    c.in_color_space = bpp == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = pixels->data() + static_cast<size_t>(c.next_scanline) * width * bpp;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  }
  {
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&d);
      free(buffer);
      return;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, buffer, size);
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels->data() + static_cast<size_t>(d.output_scanline) * width * bpp;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  free(buffer);
}

MRZPageSpec MRZDegradedSpec(int form, MRZRandom* rng) {
  MRZPageSpec s;
  s.form = form;
  const bool photo = rng->Uniform() < 0.5;
  s.dpi = photo ? rng->Uniform(150, 320) : rng->Uniform(150, 600);
  s.colour = rng->Uniform() < 0.5;
  s.turn = rng->Uniform() < 0.25 ? 90 * (1 + rng->Below(3)) : 0;
  s.skewDeg = rng->Uniform(-3.0, 3.0);
  const double px = s.dpi / 200.0;
  s.blur = (photo ? rng->Uniform(0.5, 1.6) : rng->Uniform(0.3, 1.1)) * px;
  s.noise = photo ? rng->Uniform(3, 10) : rng->Uniform(2, 7);
  MRZDegrade& d = s.degrade;
  if (rng->Uniform() < 0.6) d.guilloche = rng->Uniform(0.15, 0.5);
  if (rng->Uniform() < (photo ? 0.5 : 0.2)) d.glare = rng->Uniform(0.3, 0.75);
  if (rng->Uniform() < (photo ? 0.8 : 0.3)) d.light = rng->Uniform(0.1, 0.45);
  if (photo) {
    d.perspective = rng->Uniform(-0.04, 0.04);
    d.curl = rng->Uniform(-1.0, 1.0);
  }
  const double ink = rng->Uniform();
  if (ink < 0.25)
    d.inkLevel = rng->Uniform(80, 140);
  else if (ink < 0.45)
    d.embolden = rng->Uniform(0.3, 1.0) * px;
  if (rng->Uniform() < 0.3) d.breaks = rng->Uniform(0.05, 0.25);
  if (rng->Uniform() < 0.7) d.jpeg = 60 + rng->Below(31);
  s.seed = rng->Next();
  return s;
}

int MRZLineLength(int form) { return kForms[form].length; }
int MRZLineCount(int form) { return kForms[form].lines; }

int MRZCheckDigit(const std::string& text) {
  static const int weights[3] = {7, 3, 1};
  int sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0);
    sum += v * weights[i % 3];
  }
  return sum % 10;
}

std::vector<std::string> MRZRandomZone(int form, MRZRandom* rng) {
  const std::string state = kCountries[rng->Below(12)], nat = kCountries[rng->Below(12)];
  const std::string doc = rng->Uniform() < 0.3 ? Pad(Alnum(rng, 7 + rng->Below(2)), 9) : Alnum(rng, 9);
  const std::string dob = Date(rng), doe = Date(rng);
  const char sex = "MF<"[rng->Below(3)];
  auto cd = [](const std::string& s) { return static_cast<char>('0' + MRZCheckDigit(s)); };
  std::vector<std::string> lines;
  if (form == kMRZTD1) {
    const std::string opt1 = Optional(rng, 15), opt2 = Optional(rng, 11);
    const std::string l1 = "I<" + state + doc + cd(doc) + opt1;
    std::string l2 = dob + cd(dob) + sex + doe + cd(doe) + nat + opt2;
    const std::string composite = l1.substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11);
    l2 += cd(composite);
    lines = {l1, l2, Names(rng, 30)};
  } else if (form == kMRZTD3) {
    const std::string personal = Optional(rng, 14);
    const std::string l1 = "P<" + state + Names(rng, 39);
    std::string l2 = doc + cd(doc) + nat + dob + cd(dob) + sex + doe + cd(doe) + personal + cd(personal);
    const std::string composite = l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 22);
    l2 += cd(composite);
    lines = {l1, l2};
  } else {
    const int n = kForms[form].length;
    const std::string l1 = "V<" + state + Names(rng, static_cast<size_t>(n - 5));
    const std::string l2 = doc + cd(doc) + nat + dob + cd(dob) + sex + doe + cd(doe) + Optional(rng, n == 44 ? 16 : 8);
    lines = {l1, l2};
  }
  return lines;
}

MRZPage MRZMakePage(const MRZFont& font, const MRZPageSpec& spec, const std::vector<std::string>& zone) {
  MRZRandom rng(spec.seed);
  const FormSize& f = kForms[spec.form];
  const double mm = spec.dpi / 25.4;
  const int W = static_cast<int>(std::lround(f.wmm * mm)), H = static_cast<int>(std::lround(f.hmm * mm));
  const int ch = 3;

  /* Upright page: tint with a soft pattern. */
  /* The page's planes are kept from page to page by the thread (see Blur). */
  static thread_local Plane page, turned;
  static thread_local std::vector<float> fields, mrz;
  page.resize(static_cast<size_t>(W) * H * ch);
  const double tint[3] = {rng.Uniform(215, 245), rng.Uniform(220, 248), rng.Uniform(205, 240)};
  const double wave = rng.Uniform(4, 12);
  /* The pattern runs along x + 2y: one value per diagonal and channel. */
  std::vector<float> diagonal(static_cast<size_t>(W + 2 * H) * ch);
  for (int d = 0; d < W + 2 * H; ++d)
    for (int c = 0; c < ch; ++c)
      diagonal[static_cast<size_t>(d) * ch + c] =
          static_cast<float>(tint[c] - wave * (0.5 + 0.5 * std::sin(d / (3.0 * mm) + c)));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < ch; ++c)
        page[(static_cast<size_t>(y) * W + x) * ch + c] = diagonal[static_cast<size_t>(x + 2 * y) * ch + c];

  const MRZDegrade& dg = spec.degrade;
  MRZRandom drng(spec.seed ^ UINT64_C(0x6465677261646521));
  if (dg.guilloche > 0) {
    /* Families of fine wavy lines, as security printing draws them. */
    const double colour[3] = {drng.Uniform(60, 200), drng.Uniform(60, 200), drng.Uniform(60, 200)};
    /* ICAO 9303 keeps the zone's clear area free of print that disturbs
     * reading: the lines run on under the zone at a third of their
     * contrast. */
    const double clearTop =
        H - (f.lines == 3 ? 3.8 : 4.5) * mm - (f.lines - 1) * 4.3 * mm - 4.0 * mm;
    for (int fam = 0; fam < 3; ++fam) {
      const double period = drng.Uniform(0.6, 1.5) * mm, amp = drng.Uniform(1.0, 4.0) * mm;
      const double wave = drng.Uniform(4, 15) * mm, phase = drng.Uniform(0, 2 * kPi);
      const double dirA = drng.Uniform(0, kPi), ca0 = std::cos(dirA), sa0 = std::sin(dirA);
      const double width = drng.Uniform(0.08, 0.2);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const double u = x * ca0 + y * sa0, v = -x * sa0 + y * ca0;
          const double t = (v + amp * std::sin(u / wave * 2 * kPi + phase)) / period;
          const double frac = t - std::floor(t);
          const double dist = std::min(frac, 1 - frac);
          const double clear = std::clamp((y - clearTop) / mm, 0.0, 1.0);
          const double line =
              dg.guilloche * (1 - 0.65 * clear) * std::exp(-(dist * dist) / (2 * width * width * 0.25));
          for (int c = 0; c < ch; ++c) {
            float& p = page[(static_cast<size_t>(y) * W + x) * ch + c];
            p = static_cast<float>(p * (1 - line) + colour[c] * line);
          }
        }
    }
  }

  /* Photo block: left, above the zone. */
  const int px0 = static_cast<int>(5 * mm), py0 = static_cast<int>(8 * mm);
  const int px1 = static_cast<int>((f.wmm * 0.3) * mm), py1 = static_cast<int>((f.hmm - (f.lines == 3 ? 22 : 20)) * mm);
  /* Its waves: sin along x per channel, cos along y, taken once each. */
  std::vector<double> photoSin(static_cast<size_t>(std::max(0, px1 - px0)) * ch), photoCos(std::max(0, py1 - py0));
  for (int x = px0; x < px1; ++x)
    for (int c = 0; c < ch; ++c) photoSin[static_cast<size_t>(x - px0) * ch + c] = std::sin(x / (2.0 * mm) + c);
  for (int y = py0; y < py1; ++y) photoCos[y - py0] = std::cos(y / (3.0 * mm));
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x)
      for (int c = 0; c < ch; ++c)
        page[(static_cast<size_t>(y) * W + x) * ch + c] = static_cast<float>(
            110 + 40 * photoSin[static_cast<size_t>(x - px0) * ch + c] * photoCos[y - py0] + 20 * c);

  /* Printed fields and the zone, as coverage. */
  fields.assign(static_cast<size_t>(W) * H, 0.0f);
  mrz.assign(static_cast<size_t>(W) * H, 0.0f);
  MRZRenderStyle fieldStyle;
  fieldStyle.dpi = spec.dpi;
  fieldStyle.scale = 0.75;
  const double pitch = MRZPitch(spec.dpi), linePitch = 4.3 * mm;
  const double left = (W - f.length * pitch) / 2.0;
  const double lastBaseline = H - (f.lines == 3 ? 3.8 : 4.5) * mm;
  /* Fields stay clear of the zone: their baselines end 6 mm above its top. */
  const double zoneTop = lastBaseline - (f.lines - 1) * linePitch - 2.5 * mm;
  for (int i = 0; i < 5 && (12 + 7.5 * i) * mm < zoneTop - 6 * mm; ++i) {
    std::string text = Letters(&rng, 4 + rng.Below(8)) + " " + Digits(&rng, 2 + rng.Below(4));
    MRZDrawText(font, text, fieldStyle, &fields, W, H, px1 + 4 * mm, (12 + 7.5 * i) * mm, nullptr);
  }
  MRZRenderStyle zoneStyle;
  zoneStyle.dpi = spec.dpi;
  zoneStyle.embolden = dg.embolden;
  std::vector<MRZGlyphBox> glyphs;
  for (int l = 0; l < f.lines; ++l) {
    const double baseline = lastBaseline - (f.lines - 1 - l) * linePitch;
    MRZDrawText(font, zone[l], zoneStyle, &mrz, W, H, left, baseline, &glyphs);
  }
  double inkColour[3] = {rng.Uniform(10, 50), rng.Uniform(10, 50), rng.Uniform(20, 60)};
  if (dg.inkLevel >= 0)
    for (double& c : inkColour) c = dg.inkLevel + drng.Uniform(-10, 10);
  if (dg.breaks > 0) {
    /* Print texture: a fine random field takes its share of the ink. */
    const std::vector<float> field = SmoothField(W, H, std::max(1.5, 0.12 * mm), &drng);
    for (size_t i = 0; i < mrz.size(); ++i) {
      const double keep = std::clamp((field[i] - dg.breaks) / 0.12 + 0.5, 0.0, 1.0);
      mrz[i] = static_cast<float>(mrz[i] * keep);
    }
  }
  for (size_t i = 0; i < mrz.size(); ++i)
    for (int c = 0; c < ch; ++c) {
      float& v = page[i * ch + c];
      v = static_cast<float>(v * (1 - fields[i]) + 60 * fields[i]);
      v = static_cast<float>(v * (1 - mrz[i]) + inkColour[c] * mrz[i]);
    }

  /* Skew about the centre, then the quarter turn. */
  const double a = spec.skewDeg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
  const int SW = static_cast<int>(std::ceil(std::fabs(W * ca) + std::fabs(H * sa))) + 2;
  const int SH = static_cast<int>(std::ceil(std::fabs(W * sa) + std::fabs(H * ca))) + 2;
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, scx = (SW - 1) / 2.0, scy = (SH - 1) / 2.0;
  const float backing = 238;
  /* Keystone and bow: where a point of the flat page lies on the upright
   * photograph, and back. */
  const double keystone = dg.perspective, bow = dg.curl * mm;
  auto distort = [&](double x, double y, double* ux, double* uy) {
    const double r = (x - cx) / (W / 2.0);
    *ux = cx + (x - cx) * (1 + keystone * (y - cy) / H);
    *uy = y + bow * (1 - r * r);
  };
  auto undistort = [&](double ux, double uy, double* x, double* y) {
    *x = ux;
    *y = uy;
    for (int it = 0; it < 6; ++it) {
      const double r = (*x - cx) / (W / 2.0);
      *y = uy - bow * (1 - r * r);
      *x = cx + (ux - cx) / (1 + keystone * (*y - cy) / H);
    }
  };
  const bool warped = keystone != 0 || bow != 0;
  auto skewMap = [&](double x, double y, double* ox, double* oy) {
    if (warped) distort(x, y, &x, &y);
    const double dx = x - cx, dy = y - cy;
    *ox = scx + dx * ca - dy * sa;
    *oy = scy + dx * sa + dy * ca;
  };
  const int turn = ((spec.turn % 360) + 360) % 360 / 90;
  const int TW = turn % 2 ? SH : SW, TH = turn % 2 ? SW : SH;
  turned.resize(static_cast<size_t>(TW) * TH * ch);
  auto turnMap = [&](double x, double y, double* ox, double* oy) {
    switch (turn) {
      case 1: *ox = SH - 1 - y; *oy = x; break;            /* clockwise */
      case 2: *ox = SW - 1 - x; *oy = SH - 1 - y; break;
      case 3: *ox = y; *oy = SW - 1 - x; break;
      default: *ox = x; *oy = y; break;
    }
  };
  /* Each pixel of the skewed page goes straight to its place on the turned
   * one (the turn moves whole pixels). */
  for (int y = 0; y < SH; ++y)
    for (int x = 0; x < SW; ++x) {
      /* Output (x, y) comes from the upright page turned back. */
      const double dx = x - scx, dy = y - scy;
      double sx = cx + dx * ca + dy * sa, sy = cy - dx * sa + dy * ca;
      if (warped) undistort(sx, sy, &sx, &sy);
      double ox, oy;
      turnMap(x, y, &ox, &oy);
      float* to = turned.data() + (static_cast<size_t>(oy) * TW + static_cast<size_t>(ox)) * ch;
      for (int c = 0; c < ch; ++c) to[c] = Sample(page, W, H, ch, c, sx, sy, backing);
    }
  Blur(&turned, TW, TH, ch, spec.blur);
  if (dg.light > 0 || dg.glare > 0) {
    const double dir = drng.Uniform(0, 2 * kPi), lx = std::cos(dir), ly = std::sin(dir);
    const double span = std::fabs(TW * lx) + std::fabs(TH * ly);
    /* Glare near the zone: around a random glyph of it. */
    double gx = drng.Uniform(0, TW), gy = drng.Uniform(0, TH);
    if (!glyphs.empty()) {
      const MRZGlyphBox& g = glyphs[static_cast<size_t>(drng.Below(static_cast<int>(glyphs.size())))];
      double sx, sy;
      skewMap(g.cellX, g.cellY, &sx, &sy);
      turnMap(sx, sy, &gx, &gy);
      gx += drng.Uniform(-5, 5) * mm;
      gy += drng.Uniform(-3, 3) * mm;
    }
    const double rx = drng.Uniform(6, 20) * mm, ry = drng.Uniform(3, 10) * mm;
    for (int y = 0; y < TH; ++y)
      for (int x = 0; x < TW; ++x) {
        const double t = ((x - TW / 2.0) * lx + (y - TH / 2.0) * ly) / span + 0.5;
        const double shade = 1 - dg.light * std::clamp(t, 0.0, 1.0);
        const double ex = (x - gx) / rx, ey = (y - gy) / ry;
        const double glare = dg.glare * std::exp(-(ex * ex + ey * ey));
        for (int c = 0; c < ch; ++c) {
          float& p = turned[(static_cast<size_t>(y) * TW + x) * ch + c];
          const double v = p * shade;
          p = static_cast<float>(v + (255 - v) * glare);
        }
      }
  }

  MRZPage out;
  out.width = TW;
  out.height = TH;
  out.bpp = spec.colour ? 3 : 1;
  out.lines = zone;
  out.pixels.resize(static_cast<size_t>(TW) * TH * out.bpp);
  for (size_t i = 0; i < static_cast<size_t>(TW) * TH; ++i) {
    double rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = turned[i * 3 + c] + spec.noise * rng.Normal();
    if (spec.colour) {
      for (int c = 0; c < 3; ++c) out.pixels[i * 3 + c] = MRZRoundToByte(rgb[c]);
    } else {
      const double g = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
      out.pixels[i] = MRZRoundToByte(g);
    }
  }
  MRZJpegRoundTrip(&out.pixels, TW, TH, out.bpp, dg.jpeg);
  for (const MRZGlyphBox& g : glyphs) {
    MRZGlyphBox m = g;
    if (g.right >= g.left) {
      double xs[4] = {double(g.left), double(g.right), double(g.left), double(g.right)};
      double ys[4] = {double(g.top), double(g.top), double(g.bottom), double(g.bottom)};
      double l = 1e9, r = -1e9, t = 1e9, b = -1e9;
      for (int k = 0; k < 4; ++k) {
        double sx, sy, tx, ty;
        skewMap(xs[k], ys[k], &sx, &sy);
        turnMap(sx, sy, &tx, &ty);
        l = std::min(l, tx);
        r = std::max(r, tx);
        t = std::min(t, ty);
        b = std::max(b, ty);
      }
      m.left = static_cast<int>(std::floor(l));
      m.right = static_cast<int>(std::ceil(r));
      m.top = static_cast<int>(std::floor(t));
      m.bottom = static_cast<int>(std::ceil(b));
    }
    double sx, sy;
    skewMap(g.cellX, g.cellY, &sx, &sy);
    turnMap(sx, sy, &m.cellX, &m.cellY);
    out.glyphs.push_back(m);
  }
  return out;
}
