/*
 * chineseglyph_test.cpp - the stroke path on generated tiles of Han
 *                         characters
 *
 * Lines of common characters are drawn with FreeType (Noto Sans CJK SC and
 * WenQuanYi Zen Hei, em 40 pixels as at 300 dpi) onto a white tile, turned
 * by quarter turns, thresholded and traced by the engine's own contour
 * extraction, and handed to AOChineseProc one contour at a time. Votes may
 * land only in the bins 0, 90, 180 and 270 and must repeat exactly on a
 * second run; the share of characters whose largest bin names the turn of
 * their tile is printed (it is a measurement, with only a loose floor).
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aoglyph.h"
#include "orientation/aochinese.h"
#include "orientation/aoengine.h"

namespace {

// Draws lines of Han characters from a font, turns and traces them, and compares the recogniser's
// votes with the known turn or with votes recomputed here. Face opens the font, Tile renders
// sixteen characters, AOTurnQuarter turns the picture, and Contours traces it into lists that the
// recogniser reads. One test gathers statistics over two fonts, one rebuilds StrokeProc's result
// from the lower-level stroke functions, and one models the early stop from votes taken one
// contour at a time. The lists point into vectors owned by Contours, so that object has to outlive
// each call that uses them.
constexpr int kEm = 40;

/* 60 frequent characters of simplified Chinese text. */
const char32_t kChars[] = U"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长";

// Owns a FreeType library and one face of a font file. Failure leaves face null instead of raising
// an error, so callers check it before drawing.
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face(const char* path, const char* family) {
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_Face probe = nullptr;
    // Index -1 opens no particular face; it only makes num_faces available, which bounds the
    // search below.
    if (FT_New_Face(lib, path, -1, &probe) != 0) return;
    const long faces = probe->num_faces;
    FT_Done_Face(probe);
    for (long i = 0; i < faces && face == nullptr; ++i) {
      FT_Face f = nullptr;
      if (FT_New_Face(lib, path, i, &f) != 0) continue;
      // A null family takes the first face that opens. Otherwise a substring is enough, so "CJK
      // SC" picks one regional family out of a collection file.
      if (family == nullptr || (f->family_name && std::strstr(f->family_name, family)))
        face = f;
      else
        FT_Done_Face(f);
    }
    // Width 0 means the same as the height, giving a square em of 40 pixels.
    if (face) FT_Set_Pixel_Sizes(face, 0, kEm);
  }
  // The face goes first because it belongs to the library.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

/* A tile of 8 characters per line, 2 lines, white ground. */
AOGlyphImage Tile(const Face& f, int first) {
  AOGlyphImage img;
  // A cell is 52 pixels, so the tile is 8 * 52 + 32 = 448 wide and 136 high, and the gaps keep
  // neighbouring characters from touching and being traced as one.
  const int pitch = kEm + 12, perLine = 8, lines = 2, margin = 16;
  img.width = perLine * pitch + 2 * margin;
  img.height = lines * pitch + 2 * margin;
  img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
  // The terminating zero of the literal is not counted; the modulo below then wraps past the last
  // character.
  const int n = static_cast<int>(sizeof kChars / sizeof kChars[0]) - 1;
  for (int k = 0; k < perLine * lines; ++k) {
    const char32_t ch = kChars[(first + k) % n];
    // Outlines are rendered without hinting or embedded bitmaps, so the shapes come from the
    // font's curves alone. A character that fails to load leaves its cell white.
    if (FT_Load_Char(f.face, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    const FT_GlyphSlot g = f.face->glyph;
    const int ox = margin + (k % perLine) * pitch + g->bitmap_left;
    // The baseline lies 35 pixels below the top of the cell, and bitmap_top counts upwards from
    // it: in the first line a glyph with bitmap_top 30 starts at row 16 + 35 - 30 = 21.
    const int oy = margin + (k / perLine) * pitch + (kEm * 7 / 8) - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        const int x = ox + static_cast<int>(c), y = oy + static_cast<int>(r);
        if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
        uint8_t& px = img.pixels[static_cast<size_t>(y) * img.width + x];
        // Coverage is inverted to dark on white, and the darker value wins, so where two bitmaps
        // overlap the later one cannot erase ink.
        px = std::min<int>(px, 255 - g->bitmap.buffer[r * g->bitmap.pitch + c]);
      }
  }
  return img;
}

// Holds the storage for the traced points and contours together with the views the engine fills.
struct Contours {
  std::vector<ZRPoint> points;
  std::vector<AOContour> outers, holes;
  AOPointStore store{};
  AOContourList outerList{}, holeList{};
  // Returns false when the threshold step fails or the tracer reports a negative result. Every
  // call starts again with empty lists and a cleared visited map.
  bool Extract(const AOGlyphImage& img) {
    std::vector<uint8_t> map;
    if (!AOGlyphMap(img, &map)) return false;
    points.assign(AO_STORE_CAPACITY, ZRPoint{});
    outers.assign(AO_LIST_CAPACITY, AOContour{});
    holes.assign(AO_LIST_CAPACITY, AOContour{});
    // The views are set only after the vectors have their full size; resizing a vector later would
    // leave its view dangling.
    store = {points.data(), 0, AO_STORE_CAPACITY};
    outerList = {outers.data(), 0, AO_LIST_CAPACITY};
    holeList = {holes.data(), 0, AO_LIST_CAPACITY};
    std::vector<uint8_t> visited(AO_MAP_CELLS, 0);
    int32_t offsets[8];
    AOP_DirectionOffsets(offsets);
    return AOP_ExtractContours(map.data(), offsets, visited.data(), &store, &outerList, &holeList) >= 0;
  }
};

// Counts outer contours that pass the size test, so a character in two large separate parts counts
// twice. In hist the row is the tile's turn and the column the winning bin divided by 90; ties are
// left out.
struct Tally {
  int characters = 0, voted = 0, right = 0;
  int hist[4][4] = {};
};

// A failed ASSERT leaves only this function, so the caller still goes on to the next font.
void Measure(const char* path, const char* family, Tally* total) {
  Face f(path, family);
  ASSERT_NE(f.face, nullptr) << path;
  for (int tile = 0; tile < 2; ++tile) {
    // The first indices 0 and 16 give two tiles without a shared position in the character list.
    const AOGlyphImage upright = Tile(f, tile * 16);
    for (int q = 0; q < 4; ++q) {
      const AOGlyphImage img = AOTurnQuarter(upright, q);
      Contours cs;
      ASSERT_TRUE(cs.Extract(img));
      int32_t all[AO_VOTE_BINS] = {0}, again[AO_VOTE_BINS] = {0};
      const char* px = reinterpret_cast<const char*>(img.pixels.data());
      AOChineseProc(px, 0, 0, nullptr, &cs.outerList, img.width, img.height, img.width, 0.0, AO_PIXEL_GRAY, 0, all);
      AOChineseProc(px, 0, 0, nullptr, &cs.outerList, img.width, img.height, img.width, 0.0, AO_PIXEL_GRAY, 0, again);
      for (int b = 0; b < AO_VOTE_BINS; ++b) {
        EXPECT_EQ(all[b], again[b]) << b;
        if (b % 90 != 0) {
          EXPECT_EQ(all[b], 0) << b;
        }
      }
      /* Character by character. */
      for (int i = 0; i < cs.outerList.count; ++i) {
        const AOContour& c = cs.outerList.items[i];
        // The limit is 13 pixels and both sides must be below it, so a long thin stroke of 30 by 5
        // is still measured.
        if (c.width < kEm / 3 && c.height < kEm / 3) continue; /* dots and small parts */
        // A list of one that refers to the traced contour in place.
        AOContourList one{cs.outerList.items + i, 1, 1};
        int32_t v[AO_VOTE_BINS] = {0};
        AOChineseProc(px, 0, 0, nullptr, &one, img.width, img.height, img.width, 0.0, AO_PIXEL_GRAY, 0, v);
        ++total->characters;
        int best = -1, bestVotes = 0;
        bool tie = false;
        for (int b = 0; b < 360; b += 90) {
          // A larger bin clears an earlier tie: 3, 3, 6, 0 ends with 180 as the sole winner, while
          // 3, 3, 0, 0 stays tied. Without votes best remains -1 and matches no turn.
          if (v[b] > bestVotes) best = b, bestVotes = v[b], tie = false;
          else if (v[b] == bestVotes && bestVotes > 0) tie = true;
        }
        if (bestVotes > 0) ++total->voted;
        if (best == 90 * q && !tie) ++total->right;
        if (bestVotes > 0 && !tie) ++total->hist[q][best / 90];
      }
    }
  }
}

TEST(ChineseGlyphs, QuarterTurnsOfGeneratedTiles) {
  Tally t;
  Measure("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "CJK SC", &t);
  Measure("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", nullptr, &t);
  // Also keeps the division for the share away from zero.
  ASSERT_GT(t.characters, 100);
  EXPECT_GT(t.right, t.voted / 4); /* better than chance among the characters that voted */
  const double share = static_cast<double>(t.right) / t.characters;
  std::printf("stroke path: %d characters, %d with votes, %d (%.1f%%) with the largest bin on their turn\n",
              t.characters, t.voted, t.right, 100.0 * share);
  for (int q = 0; q < 4; ++q)
    std::printf("turn %3d: largest bin 0:%d 90:%d 180:%d 270:%d\n", 90 * q, t.hist[q][0], t.hist[q][1], t.hist[q][2],
                t.hist[q][3]);
  RecordProperty("share_percent", static_cast<int>(100.0 * share + 0.5));
}

/* Per character: StrokeProc against the four judgements made here. */
TEST(ChineseGlyphs, StrokeProcVotesThreePerRecognisedTurn) {
  Face f("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", nullptr);
  ASSERT_NE(f.face, nullptr);
  const AOGlyphImage img = AOTurnQuarter(Tile(f, 5), 1);
  Contours cs;
  ASSERT_TRUE(cs.Extract(img));
  AOChineseWork work;
  ASSERT_EQ(AOChinesePrepare(&work, reinterpret_cast<const char*>(img.pixels.data()), 0, 0, &cs.outerList, img.width,
                             img.height, img.width, 0.0, AO_PIXEL_GRAY),
            0);
  const int64_t D = work.D;
  std::vector<char> maps(static_cast<size_t>(10 * D * D));
  std::vector<AOStroke> s[4];
  // The stroke arrays get their full capacity up front, as the functions below receive bare
  // pointers.
  for (auto& a : s) a.assign(AO_STROKE_MAX, AOStroke{});
  int several = 0, recognised = 0;
  for (int i = 0; i < cs.outerList.count; ++i) {
    AOChinesePatch patch;
    if (!AOChineseCutCharacter(&work, &cs.outerList.items[i], &patch)) continue;
    char* plane0 = reinterpret_cast<char*>(work.work);
    AOWord word{};
    InitialAOWord(&word);
    const int pen = AOChinesePenWidth(plane0, patch.width, patch.height, work.D, &word);
    if (pen < 0) continue;
    const int W = patch.width + 2, H = patch.height + 2;
    /* The judgements, made on a copy of the patch before StrokeProc marks it. */
    std::vector<char> copy(plane0, plane0 + D * D);
    AOWord words[4] = {word, {}, {}, {}};
    int n = 0;
    AOExtractStrokes(copy.data(), maps.data(), s[0].data(), &n, &words[0], W, H, work.D, pen, i);
    // Each set is made from the one before, so s[3] has been turned three times. The extent passed
    // alternates between W and H because a quarter turn swaps the sides.
    AOTurnStrokes(s[0].data(), s[1].data(), &words[0], &words[1], n, 0, W);
    AOTurnStrokes(s[1].data(), s[2].data(), &words[1], &words[2], n, 0, H);
    AOTurnStrokes(s[2].data(), s[3].data(), &words[2], &words[3], n, 0, W);
    int32_t want[4] = {0, 0, 0, 0}, wantCode = 0, turns = 0;
    const int32_t codes[4] = {1, 4, 3, 2};
    for (int q = 0; q < 4; ++q) {
      int32_t X = -1;
      if (AOJudgeTurn(s[q].data(), &words[q], n, q % 2 ? H : W, q % 2 ? W : H, q, &X) == 1) {
        EXPECT_TRUE(X == 0 || X == 90 || X == 180 || X == 270) << X;
        // Combines the turn already applied with the judged angle into a bin index. For q = 1 and
        // X = 90 it is 180 / 90 = 2; for q = 3 and X = 270 the difference is -180, which the added
        // 360 brings back to 180, again index 2.
        want[((360 - 90 * q - X) % 360 + 360) % 360 / 90] += 3;
        // Votes add up over all recognised turns, but the code is overwritten: if q = 0 and q = 2
        // both hold, the expected code is 3. It stays 0 when none holds.
        wantCode = codes[q];
        ++turns;
      }
    }
    int32_t got[4] = {0, 0, 0, 0};
    const int32_t code = StrokeProc(plane0, plane0 + D * D, maps.data(), patch.width, patch.height, work.D, pen, W, H,
                                    work.D, &word, got, i);
    EXPECT_EQ(code, wantCode) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << i << " " << k;
    recognised += turns > 0;
    several += turns > 1;
  }
  // The loop above uses only EXPECT checks, so a mismatch there does not skip this release.
  AOChineseRelease(&work);
  // Without one recognised character the comparisons would hold trivially, with zeros on both
  // sides.
  EXPECT_GT(recognised, 0);
  std::printf("%d characters recognised, %d of them in several turns\n", recognised, several);
}

/* Bins passing 95 end the run: no later bin of the character, no later
 * character. Modelled here from the characters' own votes. */
TEST(ChineseGlyphs, RunStopsWhenABinPasses95) {
  Face f("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "CJK SC");
  ASSERT_NE(f.face, nullptr);
  const AOGlyphImage img = Tile(f, 0);
  Contours cs;
  ASSERT_TRUE(cs.Extract(img));
  const char* px = reinterpret_cast<const char*>(img.pixels.data());
  std::vector<std::array<int32_t, 4>> per;
  for (int i = 0; i < cs.outerList.count; ++i) {
    AOContourList one{cs.outerList.items + i, 1, 1};
    int32_t v[AO_VOTE_BINS] = {0};
    AOChineseProc(px, 0, 0, nullptr, &one, img.width, img.height, img.width, 0.0, AO_PIXEL_GRAY, 0, v);
    // Stored in the order 0, 270, 180, 90, matching bins below; the order matters because the stop
    // is tested after each bin.
    per.push_back({v[0], v[270], v[180], v[90]});
  }
  // From 93 or 94 a single vote of 3 passes the limit (96 or 97), so the stop comes early; from 0
  // the votes have to build up first.
  for (int start : {0, 93, 94}) {
    SCOPED_TRACE(start);
    int32_t want[AO_VOTE_BINS] = {0}, got[AO_VOTE_BINS] = {0};
    const int bins[4] = {0, 270, 180, 90};
    for (int b : bins) want[b] = got[b] = start;
    bool stop = false;
    for (size_t i = 0; i < per.size() && !stop; ++i) {
      if (per[i][0] + per[i][1] + per[i][2] + per[i][3] == 0) continue;
      for (int k = 0; k < 4 && !stop; ++k) {
        // The bin that passes the limit keeps its whole addition. Starting at 93 with votes 3, 0,
        // 0, 3, bin 0 becomes 96 and bin 90 stays at 93.
        want[bins[k]] += per[i][k];
        stop = want[bins[k]] > 95;
      }
    }
    // One call over the whole list, continuing from the preset bins, has to agree with the model.
    AOChineseProc(px, 0, 0, nullptr, &cs.outerList, img.width, img.height, img.width, 0.0, AO_PIXEL_GRAY, 0, got);
    for (int b : bins) EXPECT_EQ(got[b], want[b]) << b;
  }
}

}  // namespace
