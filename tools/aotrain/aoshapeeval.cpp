/*
 * aoshapeeval.cpp - how the built-in shape models do on glyphs and noise
 *
 *   aoshapeeval [--manifest FILE]
 *
 *   own        each model's own rendering (face, em, ink variant of the
 *              manifest) in four quarter turns, with the line angle the tile
 *              would measure (0 or 90): the share of models whose rendering
 *              is accepted and votes its turn, and the wrong votes
 *   held-out   DejaVu Sans and Serif (Latin letters, digits) and WenQuanYi
 *              Zen Hei (Han, kana, Hangul) at em 42 and 56 in four turns:
 *              per group the renderings accepted with the right quarter and
 *              the wrong-quarter votes among the accepted
 *   noise      gradient-and-noise pages (the photo pages of the export
 *              tests and more seeds) through the whole engine: pages turned
 *
 * Exit status 0 when own >= 98%, wrong quarters <= 3% of the accepted in
 * every group and no noise page is turned; 1 otherwise. AO_EVAL_VERBOSE=1
 * lists the wrong-quarter results and the results on turned noise pages;
 * AO_EVAL_OWN=1 lists the models whose own rendering misses a turn, with the
 * votes per turn and, for each missed turn and glyph, the nearest model, the
 * three best by L1 distance and for each of them the start point, glyph
 * angle, window and both checks.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aoglyph.h"
#include "orientation/aoengine.h"
#include "orientation/aoshape.h"
#include "contour/zrshape.h"
#include "support/run_paths.h"

namespace {

struct Tile {
  std::vector<ZRPoint> points = std::vector<ZRPoint>(AO_STORE_CAPACITY);
  std::vector<AOContour> outerItems = std::vector<AOContour>(AO_LIST_CAPACITY);
  std::vector<AOContour> holeItems = std::vector<AOContour>(AO_LIST_CAPACITY);
  std::vector<AOGlyphContours> glyphs;

  void Load(const std::vector<uint8_t>& map) {
    glyphs.clear();
    std::vector<uint8_t> visited(AO_MAP_CELLS, 0);
    AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
    AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
    int32_t offsets[8];
    AOP_DirectionOffsets(offsets);
    AOP_ExtractContours(map.data(), offsets, visited.data(), &store, &outers, &holes);
    for (int i = 0; i < outers.count; ++i) {
      AOGlyphContours g{};
      g.outer = &outerItems[i];
      const AOContour& c = outerItems[i];
      for (int h = 0; h < holes.count && g.holeCount < 20; ++h) {
        const AOContour& o = holeItems[h];
        if (o.minX >= c.minX && o.maxX <= c.maxX && o.minY >= c.minY && o.maxY <= c.maxY)
          g.holes[g.holeCount++] = &holeItems[h];
      }
      if (g.holeCount < 20) glyphs.push_back(g);
    }
  }
};

/* Votes of the directory on one map, direct mode, with the line angle of a
 * page turned by quarters (0 or 90; the copies of a sample stand in a row
 * whatever the turn, so the angle the tile measures would say 0). */
double Vote(Tile& t, const std::vector<uint8_t>& map, int quarters, int32_t* votes) {
  t.Load(map);
  const double line = quarters % 2 ? 90.0 : 0.0;
  std::memset(votes, 0, sizeof(int32_t) * AO_VOTE_BINS);
  AOShapeAnalysis(AOShapeModelGroups, t.glyphs.data(), static_cast<int>(t.glyphs.size()), 10, 32, votes, line,
                  AO_NO_EARLY_STOP);
  return line;
}


/* Why a glyph of the tile is or is not accepted by a group (diagnosis). */
void Explain(Tile& t, double line, int g, int turn) {
  for (const AOGlyphContours& glyph : t.glyphs) {
    const int n = glyph.outer->count;
    if (n < 32 || glyph.holeCount > 10) continue;
    const ZRPoint* pts = glyph.outer->points;
    AOShapeModel probe{};
    AOShapeProbe(pts, n, &probe, nullptr);
    const int slot = glyph.holeCount;
    const AOShapeModel* M = AOShapeModelGroups[g].models[slot];
    const int m = AOShapeModelGroups[g].modelCount[slot];
    if (!M) { printf("    glyph n %d holes %d: no models\n", n, slot); continue; }
    AOShapeNearest nearest;
    AOShapeNearestModel(M, m, &probe, &nearest);
    printf("    glyph n %d holes %d box %d..%d x %d..%d: nearest %04X %s res %.0f limit %.0f\n", n, slot,
           glyph.outer->minX, glyph.outer->maxX, glyph.outer->minY, glyph.outer->maxY, M[nearest.index].code,
           M[nearest.index].label, nearest.residual, M[nearest.index].projLimit);
    AOShapeBest best[3];
    int bc = 0;
    AOShapeBestModels(M, m, &probe, best, 3, &bc);
    AOCentroidDistances cd;
    AOContourCentroidDistances(pts, n, &cd);
    const ZRCentroid& k = cd.centroid;
    const ZRSequence& dist = cd.sequence;
    for (int b = 0; b < bc; ++b) {
      const AOShapeModel& mo = M[best[b].index];
      const int s = AOShapeSignatureShift(&mo, &probe);
      const int start = AOShapeRefineStart(&dist, &mo, s * n / 128);
      double a = -1;
      AOShapeGlyphAngle(pts[start].iX, pts[start].iY, k.dX, k.dY, mo.startUp, &a);
      const bool off = AOShapeOffAxis(a, line, g);
      const int as = AOShapeCheckAngleSignature(pts, n, &k, start, &mo);
      const int asp = AOShapeCheckAspect(pts, n, k.dX, k.dY, start, &mo);
      printf("      best %d: %04X %s #%d dist %u limit %d; shift %d start %d angle %.1f (turn %d)%s angsig %d aspect %d\n",
             b, mo.code, mo.label, best[b].index, best[b].distance, mo.descLimit, s, start, a, turn * 90,
             off ? " OFF-AXIS" : "", as, asp);
    }
  }
}

struct FaceLine {
  std::string path;
  int index;
};

}  // namespace

int main(int argc, char** argv) {
  std::string manifest = OvRunPath("OV_SHAPE_MANIFEST");
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--manifest") manifest = argv[++i];
  std::ifstream in(manifest);
  if (!in) {
    fprintf(stderr, "aoshapeeval: no manifest %s\n", manifest.c_str());
    return 2;
  }
  std::map<std::string, size_t> faceIndex;
  std::vector<std::pair<std::string, int>> files;
  struct ModelLine {
    int group;
    uint32_t code;
    std::string label;
    int em, mode;
  };
  std::vector<ModelLine> models;
  std::string line;
  int group = 0;
  uint32_t code = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word == "face") {
      std::string label, where;
      s >> label >> where;
      const size_t hash = where.rfind('#');
      faceIndex[label] = files.size();
      files.emplace_back(where.substr(0, hash), atoi(where.c_str() + hash + 1));
    } else if (word == "glyph") {
      int slot;
      std::string hex;
      s >> group >> slot >> hex;
      code = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    } else if (line.rfind("  ", 0) == 0) {
      ModelLine m{group, code, word, 48, 0};
      std::string em;
      s >> em >> m.em;
      m.mode = line.find(" grown") != std::string::npos ? 1 : (line.find(" shrunk") != std::string::npos ? 2 : 0);
      models.push_back(m);
    }
  }
  int status = 0;
  Tile tile;
  int32_t votes[AO_VOTE_BINS];
  std::vector<uint8_t> map;

  /* Own renderings. */
  {
    AOFaceSet set(files);
    int passed = 0, wrong = 0;
    for (const ModelLine& m : models) {
      int turns = 0;
      for (int k = 0; k < 4; ++k) {
        if (!set.Map(faceIndex[m.label], m.code, m.em, k, 0.0, m.mode, &map)) continue;
        Vote(tile, map, k, votes);
        if (votes[90 * k] > 0) ++turns;
        for (int b = 0; b < AO_VOTE_BINS; ++b)
          if (b != 90 * k && votes[b]) wrong += votes[b] / AO_SHAPE_VOTE;
      }
      if (turns == 4) ++passed;
      else if (getenv("AO_EVAL_OWN")) {
        printf("own %04X %s em %d mode %d:", m.code, m.label.c_str(), m.em, m.mode);
        for (int k = 0; k < 4; ++k) {
          if (!set.Map(faceIndex[m.label], m.code, m.em, k, 0.0, m.mode, &map)) { printf(" [%d no map]", k); continue; }
          const double line = Vote(tile, map, k, votes);
          printf(" [%d L%g:", k, line);
          for (int b = 0; b < AO_VOTE_BINS; ++b) if (votes[b]) printf(" %d=%d", b, votes[b] / AO_SHAPE_VOTE);
          printf("]");
        }
        printf("\n");
        for (int k = 0; k < 4; ++k) {
          if (!set.Map(faceIndex[m.label], m.code, m.em, k, 0.0, m.mode, &map)) continue;
          const double line = Vote(tile, map, k, votes);
          if (votes[90 * k] > 0) continue;
          printf("  turn %d:\n", k);
          Explain(tile, line, m.group, k);
        }
      }
    }
    printf("own renderings: %d of %zu models vote all four turns (%.1f%%); wrong votes %d\n", passed, models.size(),
           100.0 * passed / models.size(), wrong);
    if (passed * 100 < static_cast<int>(models.size()) * 98) status = 1;
  }

  /* Held-out faces. */
  {
    const std::vector<std::pair<std::string, int>> held = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 0},
        {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0}};
    AOFaceSet set(held);
    std::map<int, std::vector<uint32_t>> codes;
    for (const ModelLine& m : models) {
      std::vector<uint32_t>& v = codes[m.group];
      if (v.empty() || v.back() != m.code) v.push_back(m.code);
    }
    const char* names[5] = {"Han", "kana", "Hangul", "Latin", "digits"};
    for (int g = 0; g < 5; ++g) {
      int renderings = 0, right = 0, acceptedRight = 0, wrongVotes = 0, allVotes = 0;
      for (size_t f = 0; f < held.size(); ++f) {
        if ((g >= 3) != (f < 2)) continue;
        for (uint32_t c : codes[g])
          for (int em : {42, 56})
            for (int k = 0; k < 4; ++k) {
              if (!set.Map(f, c, em, k, 0.0, 0, &map)) continue;
              ++renderings;
              const double line = Vote(tile, map, k, votes);
              bool any = false;
              for (int b = 0; b < AO_VOTE_BINS; ++b) {
                if (!votes[b]) continue;
                any = true;
                allVotes += votes[b] / AO_SHAPE_VOTE;
                if (b != 90 * k) wrongVotes += votes[b] / AO_SHAPE_VOTE;
              }
              if (getenv("AO_EVAL_VERBOSE")) {
                for (AOShapeGroup& gr : AOShapeModelGroups) std::memset(&gr.results, 0, sizeof gr.results);
                AOShapeAnalysis(AOShapeModelGroups, tile.glyphs.data(), static_cast<int>(tile.glyphs.size()), 10, 32,
                                votes + 0, line, 60);
                for (int gg = 0; gg < 5; ++gg)
                  for (int i = 0; i < AOShapeModelGroups[gg].results.resultCount; ++i)
                    if (AOShapeModelGroups[gg].results.resultBin[i] != 90 * k)
                      printf("  wrong %s %04X em %d turn %d: g%d %04X %s bin %d\n", names[g], c, em, k, gg,
                             AOShapeModelGroups[gg].results.resultCode[i], AOShapeModelGroups[gg].results.resultLabel[i],
                             AOShapeModelGroups[gg].results.resultBin[i]);
                for (AOShapeGroup& gr : AOShapeModelGroups) std::memset(&gr.results, 0, sizeof gr.results);
              }
              if (votes[90 * k] > 0) ++right;
              if (any && votes[90 * k] > 0) ++acceptedRight;
            }
      }
      const double share = renderings ? 100.0 * right / renderings : 0;
      const double wrongShare = allVotes ? 100.0 * wrongVotes / allVotes : 0;
      printf("held-out %-6s: %d renderings, %.1f%% accepted with the right quarter, wrong-quarter votes %.1f%% of %d\n",
             names[g], renderings, share, wrongShare, allVotes);
      if (wrongVotes * 100 > allVotes * 3) status = 1;
    }
  }

  /* Noise pages through the engine. */
  {
    int turned = 0, pages = 0;
    for (unsigned seed0 = 7; seed0 < 27; ++seed0)
      for (int w : {268, 292, 900}) {
        const int h = w == 900 ? 1200 : 190;
        std::vector<uint8_t> px(static_cast<size_t>(w) * h);
        unsigned seed = seed0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int g = (x * 255 / w + y * 128 / h + static_cast<int>((seed >> 16) % 40)) % 256;
            px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(g);
          }
        double deg = -1;
        AOP_Main(px.data(), w, h, 300, AO_PIXEL_GRAY, w, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &deg);
        ++pages;
        if (deg >= 0) ++turned;
        if (deg >= 0 && getenv("AO_EVAL_VERBOSE"))
          for (int g = 0; g < 5; ++g)
            for (int i = 0; i < AOShapeModelGroups[g].results.resultCount; ++i)
              printf("  noise %u %d: g%d %04X %s bin %d\n", seed0, w, g, AOShapeModelGroups[g].results.resultCode[i],
                     AOShapeModelGroups[g].results.resultLabel[i], AOShapeModelGroups[g].results.resultBin[i]);
      }
    printf("noise pages: %d of %d given an angle\n", turned, pages);
    if (turned > 0) status = 1;
  }
  return status;
}
