/*
 * mrzrender.cpp - machine-readable-zone text rendered from the OCR-B font
 *
 *   MRZRandom        xoshiro256** seeded through splitmix64
 *   MRZFont          FreeType face, cell advance
 *   MRZDrawText      glyphs placed cell by cell along a turned baseline
 *   MRZFinish        coverage to gray pixels
 *   MRZRenderLine    both in one
 *
 * Each glyph is rendered anti-aliased by FreeType with the line's turn and
 * scale in its transform and its sub-pixel origin in the transform's delta,
 * so positions keep their fractions. The em is chosen so that the font's
 * monospaced advance is 0.96 of the 2.54 mm pitch, close to the zone's
 * printed size. A glyph's ink box is where its own coverage reaches one half.
 */
#include "mrzrender.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Adds an odd constant to the state, then scrambles a copy of it with shifts and odd
// multiplications. Every step can be undone, so different states give different outputs.
uint64_t SplitMix(uint64_t* x) {
  uint64_t z = (*x += UINT64_C(0x9E3779B97F4A7C15));
  z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
  z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
  return z ^ (z >> 31);
}

// k must lie in 1..63: at 0 the right shift would be by the full 64 bits, which C++ leaves
// undefined. The callers pass 7 and 45.
inline uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kPi = 3.14159265358979323846;

// Works in place with tmp as scratch. An empty kernel means no blur, so the image then stays as it
// is.
void GaussianBlur(std::vector<float>* img, int width, int height, double sigma) {
  const std::vector<double> k = MRZBlurKernel(sigma);
  if (k.empty()) return;
  std::vector<float> tmp(img->size());
  MRZBlurPlanes(img->data(), tmp.data(), width, height, 1, k);
}

}  // namespace

// The radius is three sigma rounded up, beyond which the bell is close to zero. Sigma 0.5 gives
// radius 2 and five taps, with about 0.787 of the weight on the middle one.
std::vector<double> MRZBlurKernel(double sigma) {
  if (sigma < 0.25) return {};
  const int radius = static_cast<int>(std::ceil(sigma * 3));
  std::vector<double> k(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += (k[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma)));
  // Dividing by the sum makes the taps add up to one, so an evenly covered area keeps its level
  // through the blur.
  for (double& v : k) v /= sum;
  return k;
}

// Four successive SplitMix outputs are four different words, so at most one is zero. That keeps
// the generator out of the all-zero state, which xoshiro could never leave; a seed of 0 therefore
// works like any other.
MRZRandom::MRZRandom(uint64_t seed) {
  uint64_t x = seed;
  for (uint64_t& s : s_) s = SplitMix(&x);
}

uint64_t MRZRandom::Next() {
  // The result is taken from the state before it advances, and t keeps the old s_[1] shifted,
  // because s_[1] is overwritten before t is used. The order of the lines below is part of the
  // sequence: swapping them changes every image rendered from a seed.
  const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The largest
// result is 1 - 2^-53, so 1 is never returned.
double MRZRandom::Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

// For n of 1 or less the answer is 0 and no draw is taken, so such a call does not shift the
// values that follow.
int MRZRandom::Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }

// Takes exactly two draws per call and drops the second normal that Box-Muller could give.
// MRZFinishPixels and MRZFinishRect count on this when they skip pixels with two Next calls each;
// caching a spare value here would break their match with MRZFinish.
double MRZRandom::Normal() {
  double u1 = Uniform();
  const double u2 = Uniform();
  // Uniform can return 0, whose logarithm is infinite. Its smallest other value is 2^-53, so only
  // an exact zero is raised here.
  if (u1 < 1e-300) u1 = 1e-300;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// A failure leaves face_ null, which ok() reports; a library already opened stays in library_ for
// the destructor to release.
MRZFont::MRZFont(const std::string& path) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return;
  face_ = face;
  // Unscaled loading gives the advance in font units, so dividing by units_per_EM yields a share
  // of the em that holds at any size. One digit stands for all characters because the font is
  // monospaced. If the load fails, the member's default stays.
  if (FT_Load_Char(face, '0', FT_LOAD_NO_SCALE) == 0 && face->units_per_EM > 0)
    advanceEm_ = static_cast<double>(face->glyph->advance.x) / face->units_per_EM;
}

MRZFont::~MRZFont() {
  // The face goes first: FT_Done_FreeType also destroys the library's remaining faces, and
  // releasing one after that would touch freed memory.
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Merges the text into cover and appends one box per character, so a box's place among those added
// is its index in text. Without a face nothing is drawn or appended. The size and transform are
// set on the font's shared face, so two calls must not use one font at the same time.
void MRZDrawText(const MRZFont& font, const std::string& text, const MRZRenderStyle& style, std::vector<float>* cover,
                 int width, int height, double originX, double originY, std::vector<MRZGlyphBox>* glyphs) {
  FT_Face face = static_cast<FT_Face>(font.face());
  if (face == nullptr) return;
  const double pitch = MRZPitch(style.dpi) * style.scale;
  const double em = pitch * 0.96 / font.advanceEm();
  // At 72 dpi a point equals a pixel, so the em passes as pixels in 26.6 fixed point. At 300 dpi
  // and scale 1 the pitch is 30 px and the advance 28.8 px; with an advanceEm of 0.723 the em is
  // about 39.8 px, passed as 2549.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
  const double advance = em * font.advanceEm();
  const double a = style.angleDeg * kPi / 180.0, ca = std::cos(a), sa = std::sin(a);
  /* Clockwise on the page is a turn by -a in FreeType's upward y. */
  FT_Matrix m;
  m.xx = static_cast<FT_Fixed>(std::lround(ca * 65536));
  m.xy = static_cast<FT_Fixed>(std::lround(sa * 65536));
  m.yx = static_cast<FT_Fixed>(std::lround(-sa * 65536));
  m.yy = static_cast<FT_Fixed>(std::lround(ca * 65536));
  const double capHeight = em * 0.72;
  for (size_t i = 0; i < text.size(); ++i) {
    MRZGlyphBox box;
    box.ch = text[i];
    const double along = (static_cast<double>(i) + 0.5) * pitch;
    const double bx = originX + along * ca, by = originY + along * sa;
    /* Cell centre: half a capital above the baseline, across the turn. */
    box.cellX = bx + (capHeight / 2) * sa;
    box.cellY = by - (capHeight / 2) * ca;
    // A space, or a glyph that fails to load or render, still gets its box with the cell centre.
    // Its ink box keeps right < left, which marks it empty.
    if (text[i] == ' ') {
      if (glyphs) glyphs->push_back(box);
      continue;
    }
    // Centres the advance in its cell. With a pitch of 30 and an advance of 28.8, the first
    // glyph's origin lies 15 - 14.4 = 0.6 px along the baseline.
    const double ox = originX + (along - advance / 2) * ca, oy = originY + (along - advance / 2) * sa;
    const double fx = std::floor(ox), fy = std::floor(oy);
    FT_Vector delta;
    delta.x = static_cast<FT_Pos>(std::lround((ox - fx) * 64));
    // The page's y runs down and FreeType's up, so the fraction below the whole row fy is passed
    // as a negative shift.
    delta.y = static_cast<FT_Pos>(std::lround(-(oy - fy) * 64));
    FT_Set_Transform(face, &m, &delta);
    if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      if (glyphs) glyphs->push_back(box);
      continue;
    }
    FT_GlyphSlot slot = face->glyph;
    // The loaded outline is already scaled and turned, so the growth is in canvas pixels whatever
    // the text size. It has to come before rendering for the bitmap and the ink box to include it.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && style.embolden != 0)
      FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(std::lround(style.embolden * 64)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
      if (glyphs) glyphs->push_back(box);
      continue;
    }
    const FT_Bitmap& bm = slot->bitmap;
    const int x0 = static_cast<int>(fx) + slot->bitmap_left, y0 = static_cast<int>(fy) - slot->bitmap_top;
    int l = width, t = height, r = -1, b = -1;
    for (unsigned yy = 0; yy < bm.rows; ++yy)
      for (unsigned xx = 0; xx < bm.width; ++xx) {
        const int x = x0 + static_cast<int>(xx), y = y0 + static_cast<int>(yy);
        // Parts off the canvas are dropped, so the ink box of a clipped glyph covers just its
        // visible part.
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const uint8_t v = bm.buffer[static_cast<size_t>(yy) * bm.pitch + xx];
        if (v == 0) continue;
        float& c = (*cover)[static_cast<size_t>(y) * width + x];
        // Taking the larger value keeps coverage within 0..1 where glyphs overlap and preserves
        // what earlier calls drew; adding could pass full ink.
        c = std::max(c, v / 255.0f);
        if (v >= 128) {
          l = std::min(l, x);
          r = std::max(r, x);
          t = std::min(t, y);
          b = std::max(b, y);
        }
      }
    if (r >= l) {
      box.left = l;
      box.right = r;
      box.top = t;
      box.bottom = b;
    }
    if (glyphs) glyphs->push_back(box);
  }
  // The transform stays on the face between loads, so it is cleared to keep this line's turn from
  // reaching later users of the face.
  FT_Set_Transform(face, nullptr, nullptr);
}

// The order matters: gamma reshapes the glyph edges before the blur spreads them, and noise comes
// last so that it is not smoothed. Noise runs in raster order, pixel i using draws 2i and 2i + 1
// of the seed, and the two partial versions below reproduce that numbering. They need the same
// change whenever a step here changes.
void MRZFinish(const std::vector<float>& cover, int width, int height, const MRZRenderStyle& style,
               std::vector<uint8_t>* pixels) {
  std::vector<float> c(cover);
  if (style.gamma != 1.0)
    for (float& v : c) v = MRZGammaCover(v, style.gamma);
  GaussianBlur(&c, width, height, style.blur);
  MRZRandom rng(style.noiseSeed);
  pixels->resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < c.size(); ++i) {
    // Coverage mixes the two levels linearly: paper 240, ink 30 and coverage 0.5 give 135.
    double v = style.paper - (style.paper - style.ink) * c[i];
    if (style.noise > 0) v += style.noise * rng.Normal();
    (*pixels)[i] = MRZRoundToByte(v);
  }
}

// Blurs across only in the columns that are wanted, then down only at the wanted pixels. The
// ascending order of wanted is needed twice: its first and last entries bound the rows, and the
// noise stream can only move forward.
void MRZFinishPixels(const std::vector<float>& cover, int width, int height, const MRZRenderStyle& style,
                     const std::vector<size_t>& wanted, std::vector<uint8_t>* pixels) {
  pixels->assign(static_cast<size_t>(width) * height, MRZRoundToByte(style.paper));
  if (wanted.empty()) return;
  /* Rows and columns of the wanted pixels, and the rows the blur reaches
   * from them. */
  const std::vector<double> k = MRZBlurKernel(style.blur);
  const int radius = k.empty() ? 0 : static_cast<int>(k.size() / 2);
  std::vector<int> cols;
  for (size_t i : wanted) cols.push_back(static_cast<int>(i % width));
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  const int rowFrom = std::max(0, static_cast<int>(wanted.front() / width) - radius);
  const int rowTo = std::min(height - 1, static_cast<int>(wanted.back() / width) + radius);
  auto covered = [&](int y, int x) {
    const float v = cover[static_cast<size_t>(y) * width + x];
    return style.gamma != 1.0 ? MRZGammaCover(v, style.gamma) : v;
  };
  /* The first pass of the blur at the wanted columns (as GaussianBlur sums
   * it), rows rowFrom..rowTo. */
  const size_t nc = cols.size();
  std::vector<float> across(static_cast<size_t>(rowTo - rowFrom + 1) * nc);
  for (int y = rowFrom; y <= rowTo; ++y)
    for (size_t ci = 0; ci < nc; ++ci) {
      const int x = cols[ci];
      float v;
      if (k.empty()) {
        v = covered(y, x);
      } else {
        double acc = 0;
        for (int i = 0; i <= 2 * radius; ++i) acc += k[i] * covered(y, std::clamp(x - radius + i, 0, width - 1));
        // Rounded to float between the passes because GaussianBlur's scratch image holds floats;
        // keeping the double could change the last bits and so a rounded gray level.
        v = static_cast<float>(acc);
      }
      across[static_cast<size_t>(y - rowFrom) * nc + ci] = v;
    }
  MRZRandom rng(style.noiseSeed);
  size_t drawn = 0; /* pixels whose noise draws are taken */
  for (size_t i : wanted) {
    const int y = static_cast<int>(i / width), x = static_cast<int>(i % width);
    const size_t ci = static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), x) - cols.begin());
    float c;
    if (k.empty()) {
      c = across[static_cast<size_t>(y - rowFrom) * nc + ci];
    } else {
      double acc = 0;
      for (int t = -radius; t <= radius; ++t)
        acc += k[t + radius] * across[static_cast<size_t>(std::clamp(y + t, 0, height - 1) - rowFrom) * nc + ci];
      c = static_cast<float>(acc);
    }
    double v = style.paper - (style.paper - style.ink) * c;
    if (style.noise > 0) {
      // Uses up the draws of the pixels passed over, without computing their normals. For wanted
      // pixels 3 and 5, six draws are dropped before pixel 3 and two more, those of pixel 4,
      // before pixel 5.
      for (; drawn < i; ++drawn) {
        rng.Next();
        rng.Next();
      }
      v += style.noise * rng.Normal();
      ++drawn;
    }
    (*pixels)[i] = MRZRoundToByte(v);
  }
}

// The rectangle is cut to the canvas first; if nothing remains, the result is all paper. The end
// row rowTo is exclusive here, whereas in MRZFinishPixels it is inclusive.
void MRZFinishRect(const std::vector<float>& cover, int width, int height, const MRZRenderStyle& style, int x0,
                   int y0, int x1, int y1, std::vector<uint8_t>* pixels) {
  pixels->assign(static_cast<size_t>(width) * height, MRZRoundToByte(style.paper));
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x0 >= x1 || y0 >= y1) return;
  const std::vector<double> k = MRZBlurKernel(style.blur);
  const int radius = k.empty() ? 0 : static_cast<int>(k.size() / 2);
  const int cw = x1 - x0;
  /* Rows the blur reaches from the rectangle, through gamma and the first
   * pass (as GaussianBlur sums them) over the rectangle's columns. */
  const int rowFrom = std::max(0, y0 - radius), rowTo = std::min(height, y1 + radius);
  std::vector<float> across(static_cast<size_t>(rowTo - rowFrom) * cw);
  std::vector<double> padded(static_cast<size_t>(cw) + 2 * radius), acc(cw);
  for (int y = rowFrom; y < rowTo; ++y) {
    const float* row = cover.data() + static_cast<size_t>(y) * width;
    // Gathers the row with radius extra samples on both sides, edge pixels repeated, so the tap
    // loop needs no clamping and gamma runs once per sample. With x0 = 10 and radius 2, padded[0]
    // holds column 8, which tap 0 reads for output column 10.
    for (int x = x0 - radius; x < x1 + radius; ++x) {
      const float v = row[std::clamp(x, 0, width - 1)];
      padded[x - x0 + radius] = style.gamma != 1.0 ? MRZGammaCover(v, style.gamma) : v;
    }
    float* out = across.data() + static_cast<size_t>(y - rowFrom) * cw;
    if (k.empty()) {
      for (int x = 0; x < cw; ++x) out[x] = static_cast<float>(padded[x]);
      continue;
    }
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int i = 0; i <= 2 * radius; ++i) {
      const double ki = k[i];
      const double* src = padded.data() + i;
      for (int x = 0; x < cw; ++x) acc[x] += ki * src[x];
    }
    for (int x = 0; x < cw; ++x) out[x] = static_cast<float>(acc[x]);
  }
  std::vector<float> blurred(cw);
  MRZRandom rng(style.noiseSeed);
  size_t drawn = 0; /* pixels whose noise draws are taken */
  for (int y = y0; y < y1; ++y) {
    if (k.empty()) {
      memcpy(blurred.data(), across.data() + static_cast<size_t>(y - rowFrom) * cw, sizeof(float) * cw);
    } else {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (int i = -radius; i <= radius; ++i) {
        const double ki = k[i + radius];
        const float* src = across.data() + static_cast<size_t>(std::clamp(y + i, 0, height - 1) - rowFrom) * cw;
        for (int x = 0; x < cw; ++x) acc[x] += ki * src[x];
      }
      for (int x = 0; x < cw; ++x) blurred[x] = static_cast<float>(acc[x]);
    }
    uint8_t* out = pixels->data() + static_cast<size_t>(y) * width;
    for (int x = x0; x < x1; ++x) {
      double v = style.paper - (style.paper - style.ink) * blurred[x - x0];
      if (style.noise > 0) {
        const size_t i = static_cast<size_t>(y) * width + x;
        // Also covers the gap between rows: on a canvas 100 wide with columns 10 to 19 wanted, 90
        // pixels or 180 draws are dropped from one row to the next.
        for (; drawn < i; ++drawn) {
          rng.Next();
          rng.Next();
        }
        v += style.noise * rng.Normal();
        ++drawn;
      }
      out[x] = MRZRoundToByte(v);
    }
  }
}

// If the font has no face, the glyph list comes back empty and the pixels show paper with the
// style's noise.
MRZLineImage MRZRenderLine(const MRZFont& font, const std::string& text, const MRZRenderStyle& style, int width,
                           int height, double originX, double originY) {
  MRZLineImage out;
  out.width = width;
  out.height = height;
  out.pitch = MRZPitch(style.dpi) * style.scale;
  // Repeats the em and capital height worked out in MRZDrawText, so the factors must change in
  // both places. At 200 dpi and scale 1, with an advanceEm of 0.723, this is 20 * 0.96 / 0.723 *
  // 0.72, about 19.1 px.
  out.capHeight = out.pitch * 0.96 / font.advanceEm() * 0.72;
  std::vector<float> cover(static_cast<size_t>(width) * height, 0.0f);
  MRZDrawText(font, text, style, &cover, width, height, originX, originY, &out.glyphs);
  MRZFinish(cover, width, height, style, &out.pixels);
  return out;
}
