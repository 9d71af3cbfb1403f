/*
 * aoglyph.cpp - glyph samples for the contour-position templates
 *
 *   AOGlyphFont::Render, AORenderMicr, AOTraceSample, AONormaliseSample,
 *   AOSampleAccepted, AOFreeTypeVersion
 *
 * Fonts are rendered without hinting, so the samples depend only on the
 * outlines and FreeType's rasteriser, not on a hinting engine's choices. The
 * size is chosen from the glyph's unscaled box so that the box, not the em,
 * has the asked height.
 *
 * The magnetic-ink digits follow the E-13B design: strokes on a grid of
 * 0.013-inch units, 9 units high. Each digit is a union of whole grid
 * cells, drawn by 4 x 4 supersampling into gray.
 */
#include "aoglyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "contour/zrpool.h"
#include "contour/zrshape.h"
#include "orientation/aocontourpos.h"
#include "orientation/aoengine.h"

namespace {

/* The glyph (gray, w x h) set several times in a row with margins: the
 * engine's threshold samples every third pixel and wants ten text samples,
 * which one small glyph alone does not give. Copies sit at whole-pixel
 * offsets, so each traces the same. */
AOGlyphImage Compose(const std::vector<uint8_t>& glyph, int w, int h, int cells) {
  AOGlyphImage img;
  // The gap around and between copies is half the glyph height but at least 8 pixels: 8 for cells
  // = 12, 20 for cells = 40.
  const int margin = cells / 2 > 8 ? cells / 2 : 8;
  // Four copies are tried first and dropped one by one until the row fits the map. With w = 20 and
  // cells = 24 the margin is 12 and the width 4 * 32 + 12 = 140. The loop stops at one copy even
  // if that is still too wide; AOGlyphMap then refuses an image larger than AO_MAP_SIZE.
  int copies = 4;
  while (copies > 1 && copies * (w + margin) + margin > AO_MAP_SIZE - 2) --copies;
  img.width = copies * (w + margin) + margin;
  img.height = h + 2 * margin;
  img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
  for (int c = 0; c < copies; ++c)
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        img.pixels[static_cast<size_t>(r + margin) * img.width + margin + c * (w + margin) + x] =
            glyph[static_cast<size_t>(r) * w + x];
  return img;
}

// Reversing the whole pixel array is a half turn, because rows are stored without padding: index y
// * w + x moves to (h - 1 - y) * w + (w - 1 - x). Width and height stay as they are, and with an
// odd pixel count the middle pixel keeps its place.
AOGlyphImage Turn(AOGlyphImage img) {
  const size_t n = img.pixels.size();
  for (size_t i = 0; i < n / 2; ++i) std::swap(img.pixels[i], img.pixels[n - 1 - i]);
  return img;
}

/* E-13B digits 1..9 on their unit grid, row 0 at the top. */
const char* const kMicr[9][9] = {
    {".##..", ".##..", ".##..", ".##..", ".##..", ".####", ".####", "#####", "#####"},
    {".#####", ".#####", "....##", "....##", "######", "###...", "###...", "###...", "#####."},
    {"#####.", "....#.", "....#.", "..####", "....##", "....##", "....##", "######", "######"},
    {"##....", "##....", "##....", "##..##", "######", "######", "....##", "....##", "....##"},
    {"#####.", "#####.", "##....", "##....", "######", "...###", "...###", "...###", ".#####"},
    {"##....", "##....", "##....", "##....", "######", "##..##", "##..##", "######", "######"},
    {"######", "######", "....##", "....##", "...##.", "..##..", "..##..", "..##..", "..##.."},
    {".####.", ".#..#.", ".#..#.", ".####.", "######", "##..##", "##..##", "##..##", "######"},
    {"######", "##..##", "##..##", "######", "######", "....##", "....##", "....##", "....##"},
};

}  // namespace

AOGlyphFont::AOGlyphFont(const std::string& path) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  // Stored before the face is opened, so the destructor releases the library even when the font
  // file cannot be loaded.
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return;
  face_ = face;
}

AOGlyphFont::~AOGlyphFont() {
  // The face goes first: FT_Done_FreeType also destroys the faces that belong to the library, and
  // FT_Done_Face would then work on a freed one.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

AOGlyphImage AOGlyphFont::Render(uint32_t charcode, int cells, bool turned) const {
  AOGlyphImage img;
  if (!face_ || cells < 2) return img;
  FT_Face face = static_cast<FT_Face>(face_);
  const FT_UInt index = FT_Get_Char_Index(face, charcode);
  // Index 0 is the font's missing-glyph shape. Refusing it keeps an empty box from passing as a
  // sample of a character the font lacks.
  if (index == 0) return img;
  // This first load is only for measuring, in font units. The control box includes off-curve
  // points, so a glyph whose control points stick out beyond its curves can render a little lower
  // than the asked height.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) return img;
  FT_BBox box;
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  const long unitsHigh = box.yMax - box.yMin;
  // A glyph without height, such as a space, stops here, which also keeps the division below from
  // dividing by zero.
  if (unitsHigh <= 0) return img;
  /* The em in pixels that makes the box `cells` high, in 26.6. */
  const long em64 = std::lround(64.0 * cells * face->units_per_EM / static_cast<double>(unitsHigh));
  // At 72 dpi a point is a pixel, so the 26.6 size is in pixels. For cells = 24, a box 1400 units
  // high and 2048 units per em, em64 is 2247, an em of about 35.1 pixels.
  if (FT_Set_Char_Size(face, 0, em64, 72, 72) != 0) return img;
  // The glyph is loaded again at the real size, replacing the unscaled outline in the slot.
  // FT_LOAD_NO_BITMAP keeps an embedded bitmap from taking the place of the outline.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return img;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return img;
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  std::vector<uint8_t> glyph(static_cast<size_t>(w) * h);
  // FreeType gives coverage, 255 for full ink, while the images here have white paper at 255,
  // hence the inversion. Rows are stepped by pitch, which can differ from the width. The bitmap
  // belongs to the face and is overwritten by the next load, so it is copied out.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      glyph[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(255 - bm.buffer[static_cast<long>(r) * bm.pitch + c]);
  img = Compose(glyph, w, h, cells);
  return turned ? Turn(std::move(img)) : img;
}

std::string AOFreeTypeVersion() {
  FT_Library lib = nullptr;
  // No font is needed for this. The version asked for is that of the library in use at run time,
  // not the one in the headers' macros.
  if (FT_Init_FreeType(&lib) != 0) return "FreeType unknown";
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(lib, &major, &minor, &patch);
  FT_Done_FreeType(lib);
  char text[64];
  snprintf(text, sizeof text, "FreeType %d.%d.%d", major, minor, patch);
  return text;
}

AOGlyphImage AORenderMicr(int digit, int cells, bool turned) {
  AOGlyphImage img;
  // The grid has no digit 0, and digit d is found at kMicr[d - 1].
  if (digit < 1 || digit > 9 || cells < 2) return img;
  const char* const* rows = kMicr[digit - 1];
  // The width is read from the row itself because digit 1 is 5 units wide and the others 6.
  const int units = static_cast<int>(strlen(rows[0]));
  const double unit = cells / 9.0;
  // Rounded up so that a partly covered last column is kept: digit 1 at cells = 24 has units of
  // 2.67 pixels, is 13.33 pixels wide and gets 14 columns. Samples past the grid in that column
  // fail the ux < units test and count as paper.
  const int w = static_cast<int>(std::ceil(units * unit)), h = cells;
  std::vector<uint8_t> glyph(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          // Samples lie at the centres of the sub-cells, at 0.125, 0.375, 0.625 and 0.875 of a
          // pixel, and dividing by the unit size gives the grid cell they fall in.
          const int ux = static_cast<int>((x + (sx + 0.5) / 4.0) / unit);
          const int uy = static_cast<int>((y + (sy + 0.5) / 4.0) / unit);
          if (ux < units && uy < 9 && rows[uy][ux] == '#') ++inside;
        }
      // The 8 rounds to the nearest level: 16 hits give 0, 8 hits give 255 - 128 = 127, and no hit
      // gives 255.
      glyph[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(255 - (255 * inside + 8) / 16);
    }
  img = Compose(glyph, w, h, cells);
  return turned ? Turn(std::move(img)) : img;
}

bool AOGlyphMap(const AOGlyphImage& image, std::vector<uint8_t>* map) {
  // The image is mapped as a single tile from the origin, so one larger than the map is refused
  // rather than cropped.
  if (map == nullptr || image.width < 3 || image.height < 3 || image.width > AO_MAP_SIZE ||
      image.height > AO_MAP_SIZE)
    return false;
  // The threshold step fills the histogram and the two levels, and the binary map then takes all
  // three, so the two calls must stay in this order and share these variables.
  std::vector<int32_t> histogram(256, 0);
  int32_t low = 0, high = 0;
  const int right = AO_MAP_SIZE - 1, bottom = AO_MAP_SIZE - 1;
  if (AOP_TileThreshold(image.pixels.data(), image.width, image.height, 300, AO_PIXEL_GRAY, image.width, 1, 0, 0,
                        right, bottom, histogram.data(), &low, &high) != 0)
    return false;
  /* The binary map writes every cell of a map it draws; a refused tile's
   * map is not read. */
  map->resize(AO_MAP_CELLS);
  return AOP_BinaryMap(image.pixels.data(), image.width, image.height, AO_PIXEL_GRAY, image.width, 1, 0, 0, right,
                       bottom, map->data(), low, high, histogram.data(), 0) == 0;
}

// The page is turned before it is thresholded, so each turn is binarised afresh, as a scanned page
// in that position would be. A page larger than the map gives false.
bool AOTurnedPageMap(const AOGrayPage& page, int quarters, std::vector<uint8_t>* map) {
  const AOGrayPage turned = AOTurnPage(page, quarters);
  AOGlyphImage tile;
  tile.width = turned.width;
  tile.height = turned.height;
  tile.pixels = turned.pixels;
  return AOGlyphMap(tile, map);
}

AOGlyphImage AOTurnQuarter(const AOGlyphImage& image, int quarters) {
  // Masking keeps the two low bits, so -1 means three quarters and 5 means one.
  quarters &= 3;
  if (quarters == 0) return image;
  AOGlyphImage out;
  const int w = image.width, h = image.height;
  // Quarter turns swap the sides. A 3 x 2 image turned once becomes 2 x 3, and its top right pixel
  // (2, 0) lands at (h - 1 - 0, 2) = (1, 2), the bottom right, which is clockwise.
  out.width = quarters == 2 ? w : h;
  out.height = quarters == 2 ? h : w;
  out.pixels.assign(image.pixels.size(), 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int nx, ny;
      if (quarters == 1) {
        nx = h - 1 - y;
        ny = x;
      } else if (quarters == 2) {
        nx = w - 1 - x;
        ny = h - 1 - y;
      } else {
        nx = y;
        ny = w - 1 - x;
      }
      out.pixels[static_cast<size_t>(ny) * out.width + nx] = image.pixels[static_cast<size_t>(y) * w + x];
    }
  return out;
}

bool AOTraceSample(const AOGlyphImage& image, AOTracedGlyph* out) {
  /* The work areas of a whole map are kept per thread, as in TraceMap; the
   * image's rows are the map's only rows with ink. */
  static thread_local std::vector<ZRPoint> points(AO_STORE_CAPACITY);
  static thread_local std::vector<AOContour> outerItems(AO_LIST_CAPACITY), holeItems(AO_LIST_CAPACITY);
  static thread_local std::vector<uint8_t> map;
  if (out == nullptr) return false;
  if (!AOGlyphMap(image, &map)) return false;
  const int rows = std::min(image.height, AO_MAP_SIZE);
  // Cleared marks are fetched after AOGlyphMap has succeeded and just before tracing. The buffer
  // is shared by the tracing functions of this thread, so the pointer is good only until the next
  // AOVisitedMarks call.
  uint8_t* visited = AOVisitedMarks(rows);
  AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
  AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
  int32_t offsets[8];
  AOP_DirectionOffsets(offsets);
  AOP_ExtractContoursRows(map.data(), offsets, visited, rows, &store, &outers, &holes);
  int best = -1;
  int64_t bestArea = 0;
  for (int i = 0; i < outers.count; ++i) {
    const int64_t area = static_cast<int64_t>(outers.items[i].width) * outers.items[i].height;
    // The contour with the largest box wins. The strict comparison takes the first of several
    // equal copies, and a contour with an empty box is not chosen because bestArea starts at 0.
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  if (best < 0) return false;
  const AOContour& c = outers.items[best];
  // The points are copied because the contour refers to the thread's point store, which the next
  // call overwrites. Clearing first lets the caller reuse the same output.
  out->xs.clear();
  out->ys.clear();
  for (int i = 0; i < c.count; ++i) {
    out->xs.push_back(c.points[i].iX);
    out->ys.push_back(c.points[i].iY);
  }
  out->holes = 0;
  for (int i = 0; i < holes.count; ++i) {
    const AOContour& h = holes.items[i];
    // A hole counts when its box lies within the chosen contour's box. Holes of the other copies
    // fall outside, since the copies stand a margin apart.
    if (h.minX >= c.minX && h.maxX <= c.maxX && h.minY >= c.minY && h.maxY <= c.maxY) ++out->holes;
  }
  return true;
}

bool AONormaliseSample(const AOTracedGlyph& glyph, AONormalised* out, int angle) {
  if (out == nullptr || glyph.xs.empty() || glyph.xs.size() != glyph.ys.size()) return false;
  std::vector<ZRPoint> pts(glyph.xs.size());
  for (size_t i = 0; i < pts.size(); ++i) pts[i] = ZRPoint{glyph.xs[i], glyph.ys[i]};
  // Only the points and their count are filled in; the remaining fields stay zero.
  AOContour c{};
  c.points = pts.data();
  c.count = static_cast<int32_t>(pts.size());
  /* Work areas per thread: the normaliser writes what it reads back. */
  static thread_local std::vector<int32_t> rotX(AO_CONTOUR_MAX_POINTS), rotY(AO_CONTOUR_MAX_POINTS);
  static thread_local std::vector<int32_t> xs(AO_CONTOUR_MAX_OUTLINE), ys(AO_CONTOUR_MAX_OUTLINE);
  int32_t n = 0;
  if (!NormaliseContourOutline(&c, angle, rotX.data(), rotY.data(), xs.data(), ys.data(), &n, &out->sw, &out->sh))
    return false;
  // Only the first n entries belong to this outline; the rest of the thread's buffers may hold
  // values from an earlier call.
  out->xs.assign(xs.begin(), xs.begin() + n);
  out->ys.assign(ys.begin(), ys.begin() + n);
  // The depth profiles come from the normalised outline and the classes from the profiles, so the
  // order is fixed. The hole count cannot be read from a single outline and is carried over from
  // the trace.
  ComputeDepthProfiles(out->xs.data(), out->ys.data(), n, out->sw, out->sh, out->depth[0], out->depth[1],
                       out->depth[2], out->depth[3]);
  for (int i = 0; i < 4; ++i) out->classes[i] = ClassifyDepthProfile(out->depth[i]);
  out->holes = glyph.holes;
  return true;
}

// Tells whether a sample would be matched by template row 1 to 35. The hole count, the depth rule
// and the path must all agree, and the first that fails ends the test.
bool AOSampleAccepted(const AONormalised& s, int row, const ContourTemplatePath* path, bool turned) {
  if (path == nullptr || row < 1 || row > 35) return false;
  // Rows 1 to 27 want no hole, 28 to 34 one, and 35 two. Row 35 also needs a depth of at most 9 at
  // position 5 in the first two profiles.
  const int holes = row <= 27 ? 0 : row <= 34 ? 1 : 2;
  if (s.holes != holes) return false;
  if (row == 35 && !(s.depth[0][5] <= 9 && s.depth[1][5] <= 9)) return false;
  const int32_t* const depth[4] = {s.depth[0], s.depth[1], s.depth[2], s.depth[3]};
  const int32_t n = static_cast<int32_t>(s.xs.size());
  if (!AOContourRuleHolds(row, turned ? 0 : 1, depth, s.classes, s.xs.data(), s.ys.data(), n)) return false;
  return MatchContourTemplate(s.xs.data(), s.ys.data(), n, path) != 0;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

/* A cell whose 3 x 3 neighbourhood holds no ink stays empty either way: only
 * the ink's box, one cell wider on each side, is worked (a glyph fills a small
 * part of the map). The 3 x 3 test is taken in two steps, across each row and
 * then down the columns. */
void Morph(std::vector<uint8_t>* map, bool grow) {
  uint8_t* m = map->data();
  // The box starts inside out. On an empty map it stays so, top ends up greater than bottom, and
  // the filtering below is skipped.
  int x0 = AO_MAP_SIZE, x1 = -1, y0 = AO_MAP_SIZE, y1 = -1;
  for (int y = 0; y < AO_MAP_SIZE; ++y) {
    const uint8_t* row = m + static_cast<size_t>(y) * AO_MAP_SIZE;
    int first = 0;
    // Blank cells are skipped eight at a time. The memcpy reads the word without alignment or
    // aliasing trouble, and the byte loop after it finds the exact first cell or the end of the
    // row.
    while (first + 8 <= AO_MAP_SIZE) {
      uint64_t word;
      std::memcpy(&word, row + first, sizeof word);
      if (word != 0) break;
      first += 8;
    }
    while (first < AO_MAP_SIZE && row[first] == 0) ++first;
    if (first == AO_MAP_SIZE) continue;
    // The backward scan needs no lower bound, because the row is known to hold a non-zero cell by
    // now.
    int last = AO_MAP_SIZE - 1;
    while (row[last] == 0) --last;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, y);
    y1 = y;
  }
  // Clamping to 1 .. AO_MAP_SIZE - 2 keeps the neighbours on each side inside the map.
  const int top = std::max(1, y0 - 1), bottom = std::min(AO_MAP_SIZE - 2, y1 + 1);
  const int left = std::max(1, x0 - 1), right = std::min(AO_MAP_SIZE - 2, x1 + 1);
  if (top <= bottom && left <= right) {
    /* Per row top - 1 .. bottom + 1 and column left .. right: any / all of
     * the three cells across, from the map before the change. */
    const int cols = right - left + 1, rows = bottom - top + 3;
    static thread_local std::vector<uint8_t> across;
    across.resize(static_cast<size_t>(cols) * rows);
    for (int r = 0; r < rows; ++r) {
      const uint8_t* row = m + static_cast<size_t>(top - 1 + r) * AO_MAP_SIZE;
      uint8_t* out = across.data() + static_cast<size_t>(r) * cols;
      for (int x = left; x <= right; ++x) {
        const bool a = row[x - 1] != 0, b = row[x] != 0, c = row[x + 1] != 0;
        out[x - left] = grow ? (a || b || c) : (a && b && c);
      }
    }
    // Row y - top of the buffer holds map row y - 1, so up, mid and down are the rows around y.
    // Any of three rows of any of three cells equals any of the nine, and likewise for all.
    // Reading from the buffer lets the map be overwritten in place.
    for (int y = top; y <= bottom; ++y) {
      const uint8_t* up = across.data() + static_cast<size_t>(y - top) * cols;
      const uint8_t* mid = up + cols;
      const uint8_t* down = mid + cols;
      uint8_t* out = m + static_cast<size_t>(y) * AO_MAP_SIZE + left;
      for (int x = 0; x < cols; ++x)
        out[x] = (grow ? (up[x] | mid[x] | down[x]) : (up[x] & mid[x] & down[x])) ? 255 : 0;
    }
  }
  // The frame lies outside the worked range, so it is cleared here whatever it held before.
  for (int i = 0; i < AO_MAP_SIZE; ++i) {
    m[i] = m[static_cast<size_t>(AO_MAP_SIZE - 1) * AO_MAP_SIZE + i] = 0;
    m[static_cast<size_t>(i) * AO_MAP_SIZE] = m[static_cast<size_t>(i) * AO_MAP_SIZE + AO_MAP_SIZE - 1] = 0;
  }
}

}  // namespace

AOFaceSet::AOFaceSet(const std::vector<std::pair<std::string, int>>& files) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  lib_ = lib;
  for (const auto& f : files) {
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib, f.first.c_str(), f.second, &face) != 0) face = nullptr;
    // A file that fails to open still gets a null entry, so an index into faces_ matches the index
    // in the list of files.
    faces_.push_back(face);
  }
}

AOFaceSet::~AOFaceSet() {
  for (void* f : faces_)
    if (f) FT_Done_Face(static_cast<FT_Face>(f));
  if (lib_) FT_Done_FreeType(static_cast<FT_Library>(lib_));
}

// Renders a turned, skewed and possibly worn character and binarises it. Mode 0 leaves the map
// alone, 2 thins it, 3 thickens it twice, and other values thicken it once. Thinning takes one
// cell off each side of a stroke.
bool AOFaceSet::Map(size_t face, uint32_t code, int em, int quarters, double skew, int mode, std::vector<uint8_t>* map,
                    const AODegrade* wear, int* inkRows) {
    if (!ok(face)) return false;
    FT_Face f = static_cast<FT_Face>(faces_[face]);
    const FT_UInt index = FT_Get_Char_Index(f, code);
    if (index == 0) return false;
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) != 0) return false;
    /* Clockwise on the page is clockwise in FreeType's y-up plane too once
     * the bitmap is read top row first: rotate by -angle. */
    double c = 1.0, s = 0.0;
    // Quarter turns use exact sines and cosines, so with no skew the matrix holds only 0 and plus
    // or minus 1. For one quarter, (1, 0) goes to (0, -1), pointing down in the y-up plane, which
    // is clockwise.
    switch (quarters & 3) {
      case 1: c = 0.0; s = -1.0; break;
      case 2: c = -1.0; s = 0.0; break;
      case 3: c = 0.0; s = 1.0; break;
      default: break;
    }
    const double r = -skew * kPi / 180.0;
    const double cr = std::cos(r), sr = std::sin(r);
    // The angle-sum formulas join the quarter turn and the skew into one rotation, so the outline
    // is transformed once and rasterised once.
    const double C = c * cr - s * sr, S = s * cr + c * sr;
    FT_Matrix m;
    // FT_Matrix is 16.16 fixed point, where 65536 stands for 1.0.
    m.xx = static_cast<FT_Fixed>(std::lround(C * 65536.0));
    m.xy = static_cast<FT_Fixed>(std::lround(-S * 65536.0));
    m.yx = static_cast<FT_Fixed>(std::lround(S * 65536.0));
    m.yy = static_cast<FT_Fixed>(std::lround(C * 65536.0));
    FT_Set_Transform(f, &m, nullptr);
    const FT_Error err = FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // The transform stays with the face until it is reset, so it is removed before the error
    // check; otherwise a failed load would leave later glyphs turned.
    FT_Set_Transform(f, nullptr, nullptr);
    if (err != 0) return false;
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = f->glyph->bitmap;
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (w <= 0 || h <= 0) return false;
    const int margin = std::max(em / 2, 8);
    AOGlyphImage img;
    // Three copies are set in a row, and unlike in Compose none is dropped when they do not fit:
    // the character is refused. For em = 32 and w = 20 the margin is 16 and the width 3 * 36 + 16
    // = 124.
    img.width = 3 * (w + margin) + margin;
    img.height = h + 2 * margin;
    if (img.width > AO_MAP_SIZE || img.height > AO_MAP_SIZE) return false;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          img.pixels[static_cast<size_t>(y + margin) * img.width + margin + k * (w + margin) + x] =
              static_cast<uint8_t>(255 - bm.buffer[static_cast<long>(y) * bm.pitch + x]);
    // Wear is applied to the gray pixels before the threshold, so it changes which cells become
    // ink.
    if (wear != nullptr) AODegradeGray(img.pixels.data(), img.width, img.height, *wear);
    if (!AOGlyphMap(img, map)) return false;
    if (mode != 0) Morph(map, mode != 2);
    if (mode == 3) Morph(map, true);
    // The two extra rows leave room for the two cells that mode 3 can add. The caller hands this
    // number to TraceMap to limit the rows it works on.
    if (inkRows != nullptr) *inkRows = std::min(AO_MAP_SIZE, img.height + 2);
    return true;
  }

uint8_t* AOVisitedMarks(int inkRows) {
  static thread_local std::vector<uint8_t> visited(AO_MAP_CELLS, 0);
  static thread_local int marked = AO_MAP_SIZE;
  const int rows = std::clamp(inkRows, 0, AO_MAP_SIZE);
  // Clears the rows asked for now and those marked last time. After a call with 60 rows, one with
  // 40 clears rows 0 to 59 and remembers 40. This holds only if the tracer marks no row beyond the
  // number passed here.
  std::fill(visited.begin(), visited.begin() + static_cast<ptrdiff_t>(std::max(rows, marked)) * AO_MAP_SIZE, 0);
  marked = rows;
  return visited.data();
}

// Does for a finished map what AOTraceSample does for an image. inkRows must cover all rows with
// ink, because only that many are passed to the tracer.
bool TraceMap(const std::vector<uint8_t>& map, Traced* out, int inkRows) {
  static thread_local std::vector<ZRPoint> points(AO_STORE_CAPACITY);
  static thread_local std::vector<AOContour> outerItems(AO_LIST_CAPACITY), holeItems(AO_LIST_CAPACITY);
  if (out == nullptr || map.size() != AO_MAP_CELLS) return false;
  uint8_t* visited = AOVisitedMarks(inkRows);
  AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
  AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
  int32_t offsets[8];
  AOP_DirectionOffsets(offsets);
  AOP_ExtractContoursRows(map.data(), offsets, visited, inkRows, &store, &outers, &holes);
  int best = -1;
  int64_t bestArea = 0;
  for (int i = 0; i < outers.count; ++i) {
    const int64_t area = int64_t{outers.items[i].width} * outers.items[i].height;
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  if (best < 0) return false;
  const AOContour& c = outers.items[best];
  out->points.assign(c.points, c.points + c.count);
  out->holes = 0;
  for (int i = 0; i < holes.count; ++i) {
    const AOContour& h = holes.items[i];
    if (h.minX >= c.minX && h.maxX <= c.maxX && h.minY >= c.minY && h.maxY <= c.maxY) ++out->holes;
  }
  return true;
}

AOComponent AOTileGlyph::Component() {
  // The contour copied in AOTileCandidates still points into the thread's store, and copying a
  // glyph gives its points a new address, so the pointer is set again on each call.
  contour.points = points.data();
  return AOComponentOf(&contour, holes);
}

std::vector<AOTileGlyph> AOTileCandidates(const std::vector<uint8_t>& map, int dpi) {
  static thread_local std::vector<ZRPoint> points(AO_STORE_CAPACITY);
  static thread_local std::vector<AOContour> outerItems(AO_LIST_CAPACITY), holeItems(AO_LIST_CAPACITY);
  std::vector<AOTileGlyph> out;
  if (map.size() != AO_MAP_CELLS) return out;
  uint8_t* visited = AOVisitedMarks(AO_MAP_SIZE);
  AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
  AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
  int32_t offsets[8];
  AOP_DirectionOffsets(offsets);
  AOP_ExtractContours(map.data(), offsets, visited, &store, &outers, &holes);
  int32_t least = 0, most = 0;
  AOP_GlyphSizeLimits(dpi, &least, &most);
  for (int i = 0; i < outers.count && static_cast<int>(out.size()) < AO_MAX_COMPONENTS; ++i) {
    const AOContour& c = outers.items[i];
    // Both limits are inclusive and depend on the resolution, and width and height must each pass.
    const bool sized = least <= c.width && c.width <= most && least <= c.height && c.height <= most;
    /* A glyph cut by the tile's border reaches the ring next to the frame. */
    const bool ring = c.minX == 1 || c.maxX == AO_MAP_SIZE - 2 || c.minY == 1 || c.maxY == AO_MAP_SIZE - 2;
    if (!sized || ring) continue;
    int inside = 0;
    for (int h = 0; h < holes.count; ++h) {
      const AOContour& o = holes.items[h];
      inside += o.minX >= c.minX && o.maxX <= c.maxX && o.minY >= c.minY && o.maxY <= c.maxY;
    }
    // A contour with up to 20 holes is kept; more drop it.
    if (inside > 20) continue;
    AOTileGlyph g;
    // The glyph gets its own points, since the store is reused by the next call. The pointer
    // inside the copied contour is put right by Component().
    g.points.assign(c.points, c.points + c.count);
    g.contour = c;
    g.holes = inside;
    out.push_back(std::move(g));
  }
  return out;
}

void AONamedTemplateTable(const uint8_t (*centres)[AO_CONTOUR_CHECKPOINTS][2], ContourTemplateTable* table) {
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
    ContourTemplate& t = table->templates[i];
    // The weight serves as the template's number. It starts at 1 so that a vote from template 0
    // differs from no vote; AOTemplateVote takes the 1 off again, so template 12 votes 13 and is
    // returned as 12.
    t.weight = i + 1;
    std::memset(t.name, 0, sizeof t.name);
    AOContourPathFromCentres(centres[i], &t.paths[0], &t.paths[1]);
  }
}

int AOTemplateVote(AOTileGlyph& glyph, int angle, const ContourTemplateTable& named, int* bin) {
  static thread_local std::vector<int32_t> outX(AO_CONTOUR_MAX_OUTLINE), outY(AO_CONTOUR_MAX_OUTLINE);
  static thread_local std::vector<int32_t> rotX(AO_CONTOUR_MAX_POINTS), rotY(AO_CONTOUR_MAX_POINTS);
  const AOComponent comp = glyph.Component();
  // The upright bin undoes the angle: 90 gives up = 270 and down = 90, and 0 gives 0 and 180.
  const int up = (360 - angle) % 360, down = (up + 180) % 360;
  int32_t votes[AO_VOTE_BINS] = {0};
  /* No early stop: the magnetic-ink matches are then never applied. */
  RecognizeContourPosition(angle, up, down, &comp, 1, 10000000, outX.data(), outY.data(), rotX.data(), rotY.data(),
                           &named, votes);
  // The upright bin is looked at first and wins if both have votes. Reading a weight back as a
  // number relies on passing a single component, as summed weights would name another template.
  // Without a vote the result is -1 and bin is left untouched.
  for (const int b : {up, down})
    if (votes[b] > 0) {
      if (bin != nullptr) *bin = b;
      return votes[b] - 1;
    }
  return -1;
}

void AOContourCentroidDistances(const ZRPoint* points, int count, AOCentroidDistances* out) {
  out->centroid = ZRCentroid{};
  out->centroid.iScale = 128;
  ZRPointCentroid(points, count, &out->centroid);
  // A count of zero or less gives an empty list instead of a huge size from the conversion.
  out->values.assign(static_cast<size_t>(count > 0 ? count : 0), 0.0);
  out->sequence = ZRSequence{};
  // The sequence writes straight into values, so values must not be resized while the sequence is
  // used, and a copy of the structure would still point at the first one's storage. The buffer
  // size is in bytes.
  out->sequence.cpBuf = reinterpret_cast<char*>(out->values.data());
  out->sequence.iBufSize = static_cast<int32_t>(out->values.size() * sizeof(double));
  out->sequence.dScale = 1.0;
  out->sequence.iAllocType = 3; /* the caller's storage, large enough */
  ZRCentroidDistances(ZR_POOL_ORIENTATION, points, count, &out->centroid, &out->sequence);
}

// Subtracts from the model's descNormSq the part explained by the best scaling of the probe, so
// the probe's overall scale does not matter. With probe (1, 2), model (2, 4) and descNormSq 20, E
// is 5 and dot 10, giving 20 - 100 / 5 = 0.
double AOShapeResidual(const AOShapeModel& probe, const AOShapeModel& model) {
  uint32_t E = 0, dot = 0;
  for (int j = 0; j < AO_SHAPE_DESC; ++j) {
    E += uint32_t(probe.desc[j]) * uint32_t(probe.desc[j]);
    dot += uint32_t(probe.desc[j]) * uint32_t(model.desc[j]);
  }
  // An all-zero probe has no direction and gets a huge residual, which also avoids dividing by
  // zero. dot becomes a double before it is squared, because the square may not fit in 32 bits.
  return E == 0 ? 1e30 : model.descNormSq - double(dot) * double(dot) / double(E);
}
