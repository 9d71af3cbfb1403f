/*
 * aovotes.cpp - who votes on a page: every shape-model vote of a run, with
 * the gate it came through and the bounds it passed
 *
 *   aovotes --pgm FILE --dpi N [--turn Q] [--bits B] [--mode M]
 *        FILE an upright gray page (as aocompare --dump writes them), turned
 *        clockwise by Q x 90 degrees, handed on as B-bit rows (1, 8 or 24)
 *        at N dpi to the engine's entry with AOMode M
 *
 * Per tile the engine recognises, it prints the text-line angle, the
 * template that votes for each candidate (the recogniser run on that one
 * alone with weights that name the templates) and its bin, the votes the
 * contour templates added (per bin), and for every glyph a shape model
 * takes: the group, the gate (the group's nearest model by residual, its
 * residual and bound), the model that voted (residual, L1 distance and
 * their bounds, angle limit) and the bin; then the votes the shape
 * recogniser actually added (collected groups and the Latin agreement rule
 * included) and the page's answer.
 *
 * A debugging aid beside the trainer: the engine's own recogniser runs as
 * always; the tool reaches it through the linker (--wrap of the two
 * recognisers' entries), so nothing of it is in the library's path.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aoglyph.h"
#include "contour/zrshape.h"
#include "orientation/aocontourpos.h"
#include "orientation/aoengine.h"
#include "orientation/aomain.h"
#include "orientation/aoshape.h"

/* The engine's own entries, renamed by the linker. */
int32_t RealRecognizeContourPosition(int32_t, int32_t, int32_t, const AOComponent*, int32_t, int32_t, int32_t*,
                                     int32_t*, int32_t*, int32_t*, const ContourTemplateTable*, int32_t*) __asm__(
    "__real__Z24RecognizeContourPositioniiiPK11AOComponentiiPiS2_S2_S2_PK20ContourTemplateTableS2_");
int RealShapeRecognizeTile(const AOGlyphContours*, int, int32_t*, double, int) __asm__(
    "__real__Z20AOShapeRecognizeTilePK15AOGlyphContoursiPidi");
int32_t WrapRecognizeContourPosition(int32_t, int32_t, int32_t, const AOComponent*, int32_t, int32_t, int32_t*,
                                     int32_t*, int32_t*, int32_t*, const ContourTemplateTable*, int32_t*) __asm__(
    "__wrap__Z24RecognizeContourPositioniiiPK11AOComponentiiPiS2_S2_S2_PK20ContourTemplateTableS2_");
int WrapShapeRecognizeTile(const AOGlyphContours*, int, int32_t*, double, int) __asm__(
    "__wrap__Z20AOShapeRecognizeTilePK15AOGlyphContoursiPidi");

namespace {

const char* const kGroupNames[AO_SHAPE_GROUPS] = {"han", "kana", "hangul", "latin", "digit"};
int gTile = 0;

void PrintAdded(const char* who, const int32_t* before, const int32_t* after) {
  bool any = false;
  for (int b = 0; b < AO_VOTE_BINS; ++b) {
    if (after[b] == before[b]) continue;
    if (!any) printf("  %s added", who);
    any = true;
    printf(" %d:+%d", b, after[b] - before[b]);
  }
  if (any) printf("\n");
}

uint32_t L1(const AOShapeModel& a, const AOShapeModel& b) {
  uint32_t d = 0;
  for (int j = 0; j < AO_SHAPE_DESC; ++j) d += static_cast<uint32_t>(std::abs(a.desc[j] - b.desc[j]));
  return d;
}

/* The recogniser's steps on one glyph and group (as AOShapeAnalysis makes
 * them), printing the model that takes it. */
void TraceGlyph(int gi, const AOGlyphContours& glyph, double lineAngle) {
  const AOContour* outer = glyph.outer;
  if (!outer || !outer->points || glyph.holeCount < 0 || glyph.holeCount > AO_SHAPE_MAX_HOLES) return;
  const int n = outer->count;
  if (n < AO_SHAPE_MIN_POINTS) return;
  const int slot = glyph.holeCount > 11 ? 11 : glyph.holeCount;
  const ZRPoint* pts = outer->points;
  AOShapeModel probe;
  memset(&probe, 0, sizeof probe);
  if (AOShapeProbe(pts, n, &probe, nullptr) != 0) return;
  AOCentroidDistances cd;
  AOContourCentroidDistances(pts, n, &cd);
  for (int g = 0; g < AO_SHAPE_GROUPS; ++g) {
    const AOShapeModel* M = AOShapeModelGroups[g].models[slot];
    const int m = AOShapeModelGroups[g].modelCount[slot];
    if (!M || m <= 0) continue;
    AOShapeNearest nearest;
    int voted = -1;
    const int bin = AOShapeMatchGroup(M, m, &probe, pts, n, &cd.centroid, &cd.sequence, lineAngle, g, &nearest, &voted);
    if (bin < 0) continue;
    const AOShapeModel& gate = M[nearest.index];
    const AOShapeModel& model = M[voted];
    printf("    glyph %d (%dx%d, %d holes) %s: gate %s U+%04X r %.0f < %.0f; vote %s U+%04X#%d r %.0f/%.0f"
           " l1 %u/%d ang %d bin %d%s\n",
           gi, outer->width, outer->height, glyph.holeCount, kGroupNames[g], gate.label, gate.code, nearest.residual,
           gate.projLimit, model.label, model.code, voted, AOShapeResidual(probe, model), model.projLimit, L1(probe, model),
           model.descLimit, model.angleLimit, bin, voted == nearest.index ? " (own gate)" : "");
  }
}

}  // namespace

int32_t WrapRecognizeContourPosition(int32_t lineAngle, int32_t upBin, int32_t downBin, const AOComponent* comps,
                                     int32_t count, int32_t threshold, int32_t* w0, int32_t* w1, int32_t* w2,
                                     int32_t* w3, const ContourTemplateTable* table, int32_t* votes) {
  printf(" tile %d: line %d, %d components\n", gTile, lineAngle, count);
  /* Which template votes for each candidate: the recogniser on that one
   * alone, with weights that name the templates (no early stop). */
  if (table != nullptr && comps != nullptr) {
    static ContourTemplateTable named;
    named = *table;
    for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) named.templates[i].weight = i + 1;
    for (int32_t i = 0; i < count; ++i) {
      int32_t v[AO_VOTE_BINS] = {0};
      RealRecognizeContourPosition(lineAngle, upBin, downBin, &comps[i], 1, 10000000, w0, w1, w2, w3, &named, v);
      for (const int32_t b : {upBin, downBin})
        if (v[b] > 0)
          printf("    candidate %d (%dx%d, %d holes, at %d,%d): %s (weight %d) bin %d\n", i, comps[i].width,
                 comps[i].height, comps[i].holes, comps[i].minX, comps[i].minY, table->templates[v[b] - 1].name,
                 table->templates[v[b] - 1].weight, b);
    }
  }
  std::vector<int32_t> before(votes, votes + AO_VOTE_BINS);
  const int32_t r =
      RealRecognizeContourPosition(lineAngle, upBin, downBin, comps, count, threshold, w0, w1, w2, w3, table, votes);
  PrintAdded("templates", before.data(), votes);
  return r;
}

int WrapShapeRecognizeTile(const AOGlyphContours* glyphs, int glyphCount, int32_t* votes, double lineAngle,
                           int voteMode) {
  printf(" tile %d shapes: line %.0f, %d glyphs, vote mode %d\n", gTile, lineAngle, glyphCount, voteMode);
  for (int i = 0; i < glyphCount; ++i) TraceGlyph(i, glyphs[i], lineAngle);
  std::vector<int32_t> before(votes, votes + AO_VOTE_BINS);
  const int r = RealShapeRecognizeTile(glyphs, glyphCount, votes, lineAngle, voteMode);
  PrintAdded("shapes", before.data(), votes);
  ++gTile;
  return r;
}

int main(int argc, char** argv) {
  const char* pgm = nullptr;
  int dpi = 300, turn = 0, bits = 1, mode = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--pgm")) pgm = argv[i + 1];
    else if (!strcmp(argv[i], "--dpi")) dpi = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--turn")) turn = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--bits")) bits = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--mode")) mode = atoi(argv[i + 1]);
  }
  FILE* f = pgm ? fopen(pgm, "rb") : nullptr;
  AOGrayPage page;
  if (!f || fscanf(f, "P5 %d %d 255", &page.width, &page.height) != 2 || fgetc(f) == EOF || page.width <= 0 ||
      page.height <= 0 || page.width > 20000 || page.height > 20000) {
    fprintf(stderr, "usage: aovotes --pgm FILE --dpi N [--turn Q] [--bits B] [--mode M]\n");
    if (f) fclose(f);
    return 2;
  }
  page.pixels.resize(static_cast<size_t>(page.width) * page.height);
  const size_t got = fread(page.pixels.data(), 1, page.pixels.size(), f);
  fclose(f);
  if (got != page.pixels.size()) return 2;
  AOPageImage img = AOPageBits(AOTurnPage(page, turn), bits);
  long angle = -1, rw = 0, rh = 0;
  const long r = DetectAngle(reinterpret_cast<char*>(img.pixels.data()), &angle, static_cast<uint8_t>(img.bits),
                             img.width, img.height, img.bytesPerLine, dpi, &rw, &rh, 0, mode, 0, 0, 0, 0);
  if (angle < 0)
    printf("answer %ld, angle %ld (undecided)\n", r, angle);
  else
    printf("answer %ld, angle %ld (%ld degrees)\n", r, angle, angle / 128);
  return 0;
}
