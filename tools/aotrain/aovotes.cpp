/*
 * aovotes.cpp - which contour templates vote on a page, and on what
 *
 *   aovotes PGM DPI QUARTER [--mode N] [--draw]
 *
 * Turns a page (an upright 8-bit page as aocompare --dump writes it) by
 * QUARTER x 90 degrees clockwise, thresholds it to 1 bit as the measured
 * pages are, and runs the orientation engine on it at DPI. Every call of
 * the contour-position recogniser is caught on its way in (the link wraps
 * it; the library's own path is untouched): for each candidate of the tile
 * it lists the tile's text-line angle, the candidate's box and holes, and
 * the template that votes for it and the bin, found by running the
 * recogniser on that candidate alone with a table whose weights name the
 * templates; --draw sketches each voting candidate. Then the engine's
 * answer. A debugging aid for the trainer, not a measurement.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aoglyph.h"
#include "aopage.h"
#include "orientation/aocontourpos.h"
#include "orientation/aoengine.h"

#define AO_REAL_RECOGNIZE __real__Z24RecognizeContourPositioniiiPK11AOComponentiiPiS2_S2_S2_PK20ContourTemplateTableS2_
#define AO_WRAP_RECOGNIZE __wrap__Z24RecognizeContourPositioniiiPK11AOComponentiiPiS2_S2_S2_PK20ContourTemplateTableS2_

extern "C" int32_t AO_REAL_RECOGNIZE(int32_t, int32_t, int32_t, const AOComponent*, int32_t, int32_t, int32_t*,
                                     int32_t*, int32_t*, int32_t*, const ContourTemplateTable*, int32_t*);

namespace {

bool gDraw = false;
int gCalls = 0;

void Sketch(const AOContour& c) {
  const int w = 40, h = 20;
  std::vector<std::string> rows(h, std::string(w, ' '));
  for (int i = 0; i < c.count; ++i) {
    const int x = c.width > 1 ? (c.points[i].iX - c.minX) * (w - 1) / (c.width - 1) : 0;
    const int y = c.height > 1 ? (c.points[i].iY - c.minY) * (h - 1) / (c.height - 1) : 0;
    rows[y][x] = '#';
  }
  for (const std::string& r : rows) printf("      |%s|\n", r.c_str());
}

}  // namespace

extern "C" int32_t AO_WRAP_RECOGNIZE(int32_t lineAngle, int32_t upBin, int32_t downBin, const AOComponent* components,
                                     int32_t count, int32_t threshold, int32_t* outX, int32_t* outY, int32_t* rotX,
                                     int32_t* rotY, const ContourTemplateTable* table, int32_t* votes) {
  ++gCalls;
  if (table != nullptr && components != nullptr) {
    static ContourTemplateTable named;
    named = *table;
    for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) named.templates[i].weight = i + 1;
    for (int32_t i = 0; i < count; ++i) {
      int32_t v[AO_VOTE_BINS] = {0};
      AO_REAL_RECOGNIZE(lineAngle, upBin, downBin, &components[i], 1, 10000000, outX, outY, rotX, rotY, &named, v);
      for (const int b : {upBin, downBin})
        if (v[b] > 0) {
          const AOComponent& c = components[i];
          printf("  call %d line %d: %3dx%-3d holes %d at (%d,%d): %s (weight %d) votes bin %d\n", gCalls, lineAngle,
                 c.width, c.height, c.holes, c.minX, c.minY, table->templates[v[b] - 1].name,
                 table->templates[v[b] - 1].weight, b);
          if (gDraw) Sketch(*c.contour);
        }
    }
  }
  return AO_REAL_RECOGNIZE(lineAngle, upBin, downBin, components, count, threshold, outX, outY, rotX, rotY, table,
                           votes);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: aovotes PGM DPI QUARTER [--mode N] [--draw]\n");
    return 2;
  }
  int mode = 0;
  for (int i = 4; i < argc; ++i) {
    if (!strcmp(argv[i], "--mode") && i + 1 < argc) mode = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--draw")) gDraw = true;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == nullptr) return 1;
  AOGrayPage page;
  int maxval = 0;
  if (fscanf(f, "P5 %d %d %d", &page.width, &page.height, &maxval) != 3 || maxval != 255 || page.width <= 0 ||
      page.height <= 0 || page.width > 20000 || page.height > 20000) {
    fclose(f);
    return 1;
  }
  fgetc(f);
  page.pixels.resize(static_cast<size_t>(page.width) * page.height);
  const bool read = fread(page.pixels.data(), 1, page.pixels.size(), f) == page.pixels.size();
  fclose(f);
  if (!read) return 1;
  const AOPageImage img = AOPageBits(AOTurnPage(page, atoi(argv[3])), 1);
  double degree = -1;
  const long r = AOP_Main(img.pixels.data(), img.width, img.height, atoi(argv[2]), AO_PIXEL_BW,
                          static_cast<int>(img.bytesPerLine), 0, mode == 6 ? AO_MODE_SWEEP : 0, 0, 0, img.width - 1,
                          img.height - 1, 0, 0, 0, 0, &degree);
  printf("result %ld degree %.0f\n", r, degree);
  return 0;
}
