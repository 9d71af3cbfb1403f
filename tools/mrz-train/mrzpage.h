/*
 * mrzpage.h - data pages of machine-readable travel documents, for tests
 *
 *   MRZPageSpec      form, resolution, turn, skew, blur, noise, colour, seed
 *   MRZPage          the page, its zone text and every zone glyph's box
 *   MRZMakePage      renders one page
 *   MRZRandomZone    zone text of a form with random fields and true
 *                    check digits
 *
 * Forms (ICAO 9303 sizes): TD3 passport 125 x 88 mm, two lines of 44; MRV-A
 * visa 120 x 80 mm, two of 44; MRV-B visa 105 x 74 mm, two of 36; TD1 card
 * 85.6 x 54 mm, three of 30. The zone is OCR-B at its true size (pitch
 * 2.54 mm, line pitch 4.3 mm) at the page's foot; above it a photo block,
 * printed fields and a tinted background.
 */
#ifndef OV_TOOLS_MRZPAGE_H
#define OV_TOOLS_MRZPAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "mrzrender.h"

enum MRZForm { kMRZTD3 = 0, kMRZMRVA = 1, kMRZMRVB = 2, kMRZTD1 = 3 };

struct MRZPageSpec {
  int form = kMRZTD3;
  double dpi = 300;
  int turn = 0;          /* 0, 90, 180, 270: clockwise turn of the page */
  double skewDeg = 0;    /* small turn, clockwise */
  double blur = 0.5;
  double noise = 4;
  bool colour = false;
  uint64_t seed = 1;
};

struct MRZPage {
  int width = 0, height = 0, bpp = 1;
  std::vector<uint8_t> pixels;       /* rows of width x bpp bytes */
  std::vector<std::string> lines;    /* the zone's text */
  std::vector<MRZGlyphBox> glyphs;   /* zone glyphs in reading order, page coordinates */
};

int MRZLineLength(int form);
int MRZLineCount(int form);

/* The ICAO 7-3-1 check digit of a text ('<' = 0, A = 10 ...). */
int MRZCheckDigit(const std::string& text);

/* Random zone lines of a form, with valid check digits. */
std::vector<std::string> MRZRandomZone(int form, MRZRandom* rng);

MRZPage MRZMakePage(const MRZFont& font, const MRZPageSpec& spec, const std::vector<std::string>& zone);

#endif
