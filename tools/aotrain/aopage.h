/*
 * aopage.h - generated text pages for orientation measurements
 *
 *   AOTextPage      lines of running text (or of numbers) set in one face
 *                   at a point size and resolution, 8-bit gray
 *   AOScriptPage    the same for one of the sample texts (Latin, numbers,
 *                   Simplified and Traditional Chinese, Japanese, Korean)
 *                   in a face of a collection
 *   AOPhotoPage     a smooth photo-like page with noise, no text
 *   AOTurnPage      the page turned clockwise by quarter turns
 *   AOPageBits      the page as 8-bit, 24-bit (tinted) or 1-bit rows
 *   AODegradePage   the wear of real pages: faded or spread ink, broken
 *                   strokes, blur, sensor noise, grey paper, JPEG coding
 *
 * Deterministic: fixed text, fixed seeds, no hinting.
 */
#ifndef OV_TOOLS_AOPAGE_H
#define OV_TOOLS_AOPAGE_H

#include <cstdint>
#include <string>
#include <vector>

struct AOGrayPage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; /* packed 8-bit rows */
};

/* Pages of widthInches x heightInches; numbers: lines of figures only. */
AOGrayPage AOTextPage(const std::string& fontPath, double points, int dpi, double widthInches, double heightInches,
                      bool numbers);
/* AO_OLD_LATIN: Latin prose as an 18th-century press set it, with the long
 * s and the f ligatures (letters the face lacks fall back to s, f, i, l). */
enum AOScript { AO_LATIN, AO_NUMBERS, AO_SIMPLIFIED, AO_TRADITIONAL, AO_JAPANESE, AO_KOREAN, AO_OLD_LATIN, AO_SCRIPTS };
/* "Latin", "numbers", "Simplified", "Traditional", "Japanese", "Korean",
 * "old Latin". */
const char* AOScriptName(AOScript script);
/* How the text is struck: the ink's darkness (0..255 below white) drawn
 * per glyph from inkLow..inkHigh, and each glyph moved up or down by up to
 * jitter pixels, as a typewriter's type bars strike unevenly. The default
 * is even ink 235 dark on a steady baseline. */
struct AOPageStyle {
  int inkLow = 235, inkHigh = 235;
  int jitter = 0;
  unsigned seed = 1;
  double leading = 1.4; /* line pitch in em */
  /* A typewriter's fixed pitch: every character and space advances
   * 1 / pitch inch (pica 10, elite 12); 0: the face's own advances. */
  double pitch = 0;
  /* Line pitch in inches (1 / 6 at six lines to the inch); 0: leading. */
  double lineInches = 0;
  /* Columns of text across the page, gutterInches apart (a newspaper's
   * two); the text runs on from one column to the next. */
  int columns = 1;
  double gutterInches = 0.2;
};
/* faceIndex picks the face of a collection (.ttc). Han and kana stand one
 * to a break unit; Latin and Hangul break at spaces. */
AOGrayPage AOScriptPage(const std::string& fontPath, int faceIndex, AOScript script, double points, int dpi,
                        double widthInches, double heightInches, const AOPageStyle& style = AOPageStyle());
AOGrayPage AOPhotoPage(int width, int height, unsigned seed);
AOGrayPage AOTurnPage(const AOGrayPage& page, int quarterTurnsClockwise);

struct AOPageImage {
  int width = 0, height = 0, bits = 8;
  uint32_t bytesPerLine = 0;
  std::vector<uint8_t> pixels;
};
/* Wear, applied in this order: ink faded to `ink` of its depth (255: as
 * drawn); paper darkened to `paper` (ink keeps its depth below it), and by
 * up to `shade` levels more towards one corner and in broad blotches (aged
 * or unevenly lit paper); strokes spread by `spread` pixels (filled glyphs) or
 * broken by white specks seeded at `breaks` per mille of the ink pixels
 * (fewer by the square of `speckScale`, as they are that much wider); a 3 x 3 box
 * blur `blur` times; noise of +-`noise` levels (sum of two uniform draws);
 * JPEG coding at `jpegQuality` (0: none). Deterministic for a seed. */
struct AODegrade {
  int ink = 255;
  int paper = 255;
  int shade = 0;
  int spread = 0;
  int breaks = 0;
  int blur = 0;
  int noise = 0;
  int jpegQuality = 0;
  unsigned seed = 1;
  /* Size of a speck of broken stroke in multiples of 2 to 3 pixels (a page
   * scanned at 1200 dpi has its ribbon wear four times as wide as at 300,
   * and a sixteenth as many specks per ink pixel). */
  int speckScale = 1;
};
AOGrayPage AODegradePage(const AOGrayPage& page, const AODegrade& wear);
/* The same on packed 8-bit rows in place (glyph tiles of the trainers). */
void AODegradeGray(uint8_t* pixels, int width, int height, const AODegrade& wear);

/* bits 8: as it is; 24: gray tinted into colour; 1: threshold 128, 1 white. */
AOPageImage AOPageBits(const AOGrayPage& page, int bits);

#endif
