/*
 * mrzrender.h - machine-readable-zone text rendered from the OCR-B font
 *
 *   MRZFont          a FreeType face of OCRB.otf (fonts-ocr-b)
 *   MRZRenderStyle   size, turn, stroke weight, blur, levels and noise
 *   MRZRenderLine    one line of zone text on a gray canvas, with every
 *                    glyph's ink box and cell
 *   MRZRandom        the generator every draw goes through (xoshiro256**)
 *   MRZBlurKernel, MRZBlurPlanes   the Gaussian blur of lines and pages
 *
 * Shared by the network trainer and the tests. Everything here is plain
 * doubles and integer draws from a seeded generator, so a given seed renders
 * the same pixels again on the same system.
 */
#ifndef OV_TOOLS_MRZRENDER_H
#define OV_TOOLS_MRZRENDER_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#define MRZ_FONT_PATH "/usr/share/fonts/opentype/ocr-b/OCRB.otf"

class MRZRandom {
 public:
  explicit MRZRandom(uint64_t seed);
  uint64_t Next();
  /* Uniform in [0, 1). */
  double Uniform();
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  /* Uniform integer in [0, n). */
  int Below(int n);
  /* Standard normal (Box-Muller). */
  double Normal();

 private:
  uint64_t s_[4];
};

class MRZFont {
 public:
  explicit MRZFont(const std::string& path = MRZ_FONT_PATH);
  ~MRZFont();
  MRZFont(const MRZFont&) = delete;
  MRZFont& operator=(const MRZFont&) = delete;
  bool ok() const { return face_ != nullptr; }
  void* face() const { return face_; }
  /* Advance of a character cell as a share of the em. */
  double advanceEm() const { return advanceEm_; }

 private:
  void* library_ = nullptr;
  void* face_ = nullptr;
  double advanceEm_ = 0.723;
};

struct MRZRenderStyle {
  double dpi = 200;
  double scale = 1.0;     /* size against the true 2.54 mm pitch */
  double angleDeg = 0;    /* turn of the line, clockwise on the page */
  double embolden = 0;    /* stroke growth in pixels (negative thins) */
  double gamma = 1.0;     /* coverage ^ gamma: above 1 lighter, below bolder */
  double blur = 0;        /* Gaussian sigma in pixels */
  double paper = 240, ink = 30;
  double noise = 0;       /* sigma of the gray noise */
  uint64_t noiseSeed = 1;
};

struct MRZGlyphBox {
  char ch = 0;
  int left = 0, top = 0, right = -1, bottom = -1; /* ink box, inclusive; empty when right < left */
  double cellX = 0, cellY = 0;                    /* centre of the character cell */
};

struct MRZLineImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; /* rows of width bytes */
  std::vector<MRZGlyphBox> glyphs;
  double pitch = 0;            /* character pitch in pixels */
  double capHeight = 0;        /* height of a capital in pixels */
};

/* Pitch of the zone at a resolution: 2.54 mm. */
inline double MRZPitch(double dpi) { return dpi / 10.0; }

/* The text on a canvas of the given size, its baseline starting at
 * (originX, originY). '<' fillers and letters alike; a space leaves a cell
 * empty. */
MRZLineImage MRZRenderLine(const MRZFont& font, const std::string& text, const MRZRenderStyle& style, int width,
                           int height, double originX, double originY);

/* Renders into an existing float coverage canvas (0 paper, 1 ink); boxes
 * appended. For page generators that place several lines. */
void MRZDrawText(const MRZFont& font, const std::string& text, const MRZRenderStyle& style, std::vector<float>* cover,
                 int width, int height, double originX, double originY, std::vector<MRZGlyphBox>* glyphs);

/* std::clamp(std::lround(v), 0, 255) without the library call: halves away
 * from zero, anything not above 0 (NaN too) as 0. */
inline uint8_t MRZRoundToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<uint8_t>(v - whole >= 0.5 ? whole + 1 : whole);
}

/* Coverage through a gamma (std::pow); no coverage and full coverage stay
 * as they are without the call. */
inline float MRZGammaCover(float v, double gamma) {
  if (gamma > 0 && (v == 0.0f || v == 1.0f)) return v == 0.0f ? 0.0f : 1.0f;
  return static_cast<float>(std::pow(static_cast<double>(v), gamma));
}

/* Coverage to gray: gamma, blur, levels and noise of the style. */
void MRZFinish(const std::vector<float>& cover, int width, int height, const MRZRenderStyle& style,
               std::vector<uint8_t>* pixels);

/* MRZFinish for the wanted pixels only (raster indices, ascending, none
 * twice): each gets the value MRZFinish gives it, the rest the paper's
 * level. For a reader that looks at a few pixels of the line. */
/* MRZFinish for the rectangle [x0, x1) x [y0, y1) only: its pixels get the
 * values MRZFinish gives them, the rest the paper's level. */
void MRZFinishRect(const std::vector<float>& cover, int width, int height, const MRZRenderStyle& style, int x0,
                   int y0, int x1, int y1, std::vector<uint8_t>* pixels);

void MRZFinishPixels(const std::vector<float>& cover, int width, int height, const MRZRenderStyle& style,
                     const std::vector<size_t>& wanted, std::vector<uint8_t>* pixels);

/* The Gaussian blur's taps (2 * radius + 1, summing to one); empty below a
 * quarter pixel, where there is no blur. */
std::vector<double> MRZBlurKernel(double sigma);
/* Blurs a w x h image of ch floats a pixel in place with the taps k, rows
 * then columns (tmp: w * h * ch floats of work). Each value's sum adds its
 * taps in kernel order from zero, the edge pixels repeated beyond the image;
 * a row's values are summed side by side, tap by tap over the whole row. */
void MRZBlurPlanes(float* img, float* tmp, int w, int h, int ch, const std::vector<double>& k);

#endif
