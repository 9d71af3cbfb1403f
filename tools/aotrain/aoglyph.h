/*
 * aoglyph.h - glyph samples for the contour-position templates
 *
 *   AOGlyphFont         a FreeType face opened from a font file
 *   AORenderGlyph       one character, anti-aliased, scaled so that its box
 *                       is a given number of map cells high
 *   AORenderMicr        one magnetic-ink (E-13B) digit from its rectangles
 *   AOTraceSample       the sample through the engine's threshold, map and
 *                       tracer; the glyph's outer contour and hole count
 *   AONormalisedSample  its normalised outline, profiles and classes
 *
 * Shared by the template generator and the tests that check the templates
 * against real glyphs. Images are 8-bit gray, white ground, dark glyph, with
 * a margin so that the engine's tile holds the glyph and some ground.
 */
#ifndef OV_TOOLS_AOGLYPH_H
#define OV_TOOLS_AOGLYPH_H

#include <cstdint>
#include <string>
#include <vector>

#include "aopage.h"
#include "contour/zrtypes.h"
#include "orientation/aocontourpos.h"
#include "orientation/aoshape.h"

struct AOGlyphImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; /* width x height, 255 ground */
};

class AOGlyphFont {
 public:
  explicit AOGlyphFont(const std::string& path);
  ~AOGlyphFont();
  AOGlyphFont(const AOGlyphFont&) = delete;
  AOGlyphFont& operator=(const AOGlyphFont&) = delete;
  bool ok() const { return face_ != nullptr; }
  /* The glyph of charcode with its box cells high; turned by 180 degrees
   * when asked. Empty image when the font has no such glyph. */
  AOGlyphImage Render(uint32_t charcode, int cells, bool turned) const;
  void* face() const { return face_; }

 private:
  void* library_ = nullptr;
  void* face_ = nullptr;
};

/* "FreeType x.y.z" of the library the tool runs with. */
std::string AOFreeTypeVersion();

/* E-13B digit 1..9 drawn from rectangles on the 0.013-inch grid, its box
 * cells high. */
AOGlyphImage AORenderMicr(int digit, int cells, bool turned);

/* The image through the engine's tile threshold into a 600 x 600 binary
 * map (text 255); false when the tile is refused or too large. */
bool AOGlyphMap(const AOGlyphImage& image, std::vector<uint8_t>* map);

/* A page of at most the map's size turned clockwise by quarters x 90
 * degrees and drawn as AOGlyphMap draws a glyph image. */
bool AOTurnedPageMap(const AOGrayPage& page, int quarters, std::vector<uint8_t>* map);

/* The image turned clockwise by quarters x 90 degrees (y downwards). */
AOGlyphImage AOTurnQuarter(const AOGlyphImage& image, int quarters);

/* A text line's worth of samples: the glyph's outer contour points (map
 * cells, tracer order) and holes. false when nothing was traced. */
struct AOTracedGlyph {
  std::vector<int32_t> xs, ys; /* the chain, first point repeated at the end */
  int holes = 0;
};
bool AOTraceSample(const AOGlyphImage& image, AOTracedGlyph* out);

struct AONormalised {
  std::vector<int32_t> xs, ys; /* the outline, 0..99 */
  int32_t sw = 0, sh = 0;
  int32_t depth[4][11] = {};
  int32_t classes[4] = {};
  int holes = 0;
};
/* Normalised at text-line angle `angle` (whole degrees); false when the
 * outline is skipped. */
bool AONormaliseSample(const AOTracedGlyph& glyph, AONormalised* out, int angle = 0);

/* Hole count, rule (the row's up rule upright, its down rule turned) and
 * path together. */
bool AOSampleAccepted(const AONormalised& sample, int row, const ContourTemplatePath* path, bool turned);

/* Faces opened by file and index (collections), rendered at an em size in
 * pixels, turned and skewed, three copies on a white tile, into the engine's
 * binary map. One set per thread: FreeType faces are not shared. */
class AOFaceSet {
 public:
  explicit AOFaceSet(const std::vector<std::pair<std::string, int>>& files);
  ~AOFaceSet();
  AOFaceSet(const AOFaceSet&) = delete;
  AOFaceSet& operator=(const AOFaceSet&) = delete;
  bool ok(size_t i) const { return i < faces_.size() && faces_[i] != nullptr; }
  /* Turned clockwise by quarters x 90 + skew degrees; mode 0 plain, 1 ink
   * grown, 2 ink shrunk by one map cell, 3 ink grown by two cells (filled
   * counters). With wear the gray tile is worn first (AODegradeGray: faint
   * or spread ink, broken strokes, blur, noise, JPEG). false when the face
   * lacks the glyph or the tile is refused. inkRows, when given, receives
   * a bound of the map's rows that can hold ink (the tile's rows and what
   * grown ink adds), for TraceMap and the tracers that scan no further. */
  bool Map(size_t face, uint32_t code, int em, int quarters, double skew, int mode, std::vector<uint8_t>* map,
           const AODegrade* wear = nullptr, int* inkRows = nullptr);

 private:
  void* lib_ = nullptr;
  std::vector<void*> faces_;
};

/* The glyph of a map as the model procedure sees it: the outer contour with
 * the largest box (tracer chain) and the holes inside its box. */
struct Traced {
  std::vector<ZRPoint> points;
  int holes = 0;
};
bool TraceMap(const std::vector<uint8_t>& map, Traced* out, int inkRows = AO_MAP_SIZE);

/* A glyph candidate of a tile as the engine's tile step keeps it for the
 * text-line angle and the contour-position recogniser: an outer contour
 * within the glyph size limits (map cells), off the ring next to the map's
 * frame, with at most 20 holes inside its box. Owns its points. */
struct AOTileGlyph {
  std::vector<ZRPoint> points;
  AOContour contour{}; /* its points pointer is set by Component */
  int holes = 0;
  /* The candidate record for the recogniser; valid while this glyph is. */
  AOComponent Component();
};
/* The candidates of a map traced as the engine traces a whole tile, with
 * the size limits of a page at dpi (AOP_GlyphSizeLimits). */
std::vector<AOTileGlyph> AOTileCandidates(const std::vector<uint8_t>& map, int dpi);

/* A template table from per-template centres whose weights name the
 * templates (index + 1), so that a vote tells which template gave it. */
void AONamedTemplateTable(const uint8_t (*centres)[AO_CONTOUR_CHECKPOINTS][2], ContourTemplateTable* table);
/* The engine's contour-position recogniser on one candidate at text-line
 * angle `angle`, with a named table: the index of the template that votes
 * and its bin, or -1 when none does (matches of the magnetic-ink digits,
 * which vote only four at a time, count as none). */
int AOTemplateVote(AOTileGlyph& glyph, int angle, const ContourTemplateTable& named, int* bin);

/* A contour's centroid (scale 128) and its points' distances from it, as
 * the shape recogniser computes them; `sequence` reads `values`, so the
 * record is filled in place and not copied. */
struct AOCentroidDistances {
  ZRCentroid centroid{};
  std::vector<double> values;
  ZRSequence sequence{};
};
void AOContourCentroidDistances(const ZRPoint* points, int count, AOCentroidDistances* out);

/* The residual of a probe (its descriptors) against a model, as the shape
 * recogniser computes it (1e30 for a probe without descriptors). */
double AOShapeResidual(const AOShapeModel& probe, const AOShapeModel& model);

/* The visited marks of the tracer, per thread, cleared over the rows a trace
 * of a map with inkRows can mark (and those the last trace marked). */
uint8_t* AOVisitedMarks(int inkRows);

#endif
