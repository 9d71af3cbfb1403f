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

/* What a real scan or photograph does to a document; all off by default. */
struct MRZDegrade {
  double guilloche = 0;   /* contrast (0-1) of fine security lines printed over the page, zone included */
  double glare = 0;       /* strength (0-1) of a laminate glare patch */
  double light = 0;       /* depth (0-1) of uneven light across the page */
  double perspective = 0; /* keystone: relative change of width from top to bottom */
  double curl = 0;        /* bow of the page in mm (vertical shift at its middle) */
  double inkLevel = -1;   /* gray of the zone's ink (faint ink: 90-150); below 0 the page's own */
  double embolden = 0;    /* stroke growth in pixels at the page's resolution (heavy ink) */
  double breaks = 0;      /* share of the ink lost to print texture (broken glyphs) */
  int jpeg = 0;           /* JPEG quality of a round trip (60-90), 0 none */
};

struct MRZPageSpec {
  int form = kMRZTD3;
  double dpi = 300;
  int turn = 0;          /* 0, 90, 180, 270: clockwise turn of the page */
  double skewDeg = 0;    /* small turn, clockwise */
  double blur = 0.5;
  double noise = 4;
  bool colour = false;
  uint64_t seed = 1;
  MRZDegrade degrade;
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

/* A page of a form as users scan and photograph it: resolution 150-600 dpi,
 * skew, and a random mix of the degradations above, blur and noise; scans
 * and photographs in about equal parts. Every draw from rng. */
MRZPageSpec MRZDegradedSpec(int form, MRZRandom* rng);

/* JPEG round trip of 8-bit gray or 24-bit pixels at a quality. */
void MRZJpegRoundTrip(std::vector<uint8_t>* pixels, int width, int height, int bpp, int quality);

MRZPage MRZMakePage(const MRZFont& font, const MRZPageSpec& spec, const std::vector<std::string>& zone);

#endif
