/*
 * contour_ref_test.cpp - contour extraction against OpenCV findContours
 *
 * contour_ref.py draws text tiles in six Hershey fonts and lists their
 * contours by findContours (RETR_CCOMP, CHAIN_APPROX_NONE). For contours of
 * 10 to 900 points both sides must hold the same outer and hole contours
 * with the same boxes and lengths (ours repeat the first point at the end).
 *
 * One difference is by design: no cell starts two traces, so a hole whose
 * every boundary cell already lies on the glyph's outer boundary (a stroke
 * one cell thick all round it) is not traced. Such holes are accepted as
 * missing only when every one of their cells is a point of a recorded outer
 * contour; the tiles use strokes of 2 to 4 pixels, where this is rare.
 * Holes whose inside is a channel one cell wide (a box 3 cells across)
 * are left out on both sides: OpenCV reads the ground 4-connected and
 * splits such channels where the 8-connected trace runs on.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "orientation/aoengine.h"
#include "support/run_paths.h"

namespace {

using Key = std::tuple<int, int, int, int, int, int>;  // kind, points, minX, minY, maxX, maxY

std::string TempDir() {
  char tmpl[] = "/tmp/ov_aoref_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

}  // namespace

TEST(ContourReference, AgreesWithOpenCVOnTextTiles) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string cmd = std::string("/usr/bin/python3 ") + OvRunPath("OV_CONTOUR_REF") + " " + dir + " > /dev/null";
  const int rc = system(cmd.c_str());
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "python3 with OpenCV not available";
  ASSERT_EQ(rc, 0);
  std::vector<uint8_t> map(AO_MAP_CELLS), visited(AO_MAP_CELLS);
  std::vector<ZRPoint> points(AO_STORE_CAPACITY);
  std::vector<AOContour> outerItems(AO_LIST_CAPACITY), holeItems(AO_LIST_CAPACITY);
  int32_t offsets[8];
  AOP_DirectionOffsets(offsets);
  int compared = 0;
  for (int k = 0; k < 6; ++k) {
    const std::string base = dir + "/tile" + std::to_string(k);
    FILE* f = fopen((base + ".raw").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(map.data(), 1, map.size(), f), map.size());
    fclose(f);
    std::map<Key, int> want, got;
    std::map<Key, std::vector<std::pair<int, int>>> cells;
    std::ifstream in(base + ".txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      int kind, n, x, y, w, h;
      if (!(fields >> kind >> n >> x >> y >> w >> h)) continue;
      if (n < 10 || n > 900) continue;
      const Key key{kind, n, x, y, x + w - 1, y + h - 1};
      ++want[key];
      int px, py;
      while (fields >> px >> py) cells[key].push_back({px, py});
    }
    std::fill(visited.begin(), visited.end(), 0);
    AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
    AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
    AOP_ExtractContours(map.data(), offsets, visited.data(), &store, &outers, &holes);
    ASSERT_LT(outers.count, AO_LIST_CAPACITY);
    ASSERT_LT(holes.count, AO_LIST_CAPACITY);
    for (int list = 0; list < 2; ++list) {
      const AOContourList& l = list ? holes : outers;
      for (int i = 0; i < l.count; ++i) {
        const AOContour& c = l.items[i];
        EXPECT_EQ(c.points[0].iX, c.points[c.count - 1].iX);
        EXPECT_EQ(c.points[0].iY, c.points[c.count - 1].iY);
        const int len = c.count - 1;
        if (len >= 10 && len <= 900) ++got[Key{list, len, c.minX, c.minY, c.maxX, c.maxY}];
      }
    }
    std::set<std::pair<int, int>> onOuter;
    for (int i = 0; i < outers.count; ++i)
      for (int p = 0; p < outers.items[i].count; ++p) onOuter.insert({outers.items[i].points[p].iX, outers.items[i].points[p].iY});
    EXPECT_GT(want.size(), 50u) << k;
    auto channel = [](const Key& key) {
      return std::get<0>(key) == 1 && (std::get<4>(key) - std::get<2>(key) < 3 || std::get<5>(key) - std::get<3>(key) < 3);
    };
    for (auto& [key, count] : want) {
      if (channel(key)) continue;
      if (std::get<0>(key) == 1 && !got.count(key)) {
        bool shared = true;
        for (auto& c : cells[key]) shared = shared && onOuter.count(c);
        EXPECT_TRUE(shared) << "tile " << k << " hole with a cell off the outer boundary missing";
        ++compared;
        continue;
      }
      EXPECT_EQ(got.count(key) ? got[key] : 0, count) << "tile " << k << " kind " << std::get<0>(key) << " points " << std::get<1>(key)
                                 << " box " << std::get<2>(key) << "," << std::get<3>(key) << "," << std::get<4>(key) << "," << std::get<5>(key);
      ++compared;
    }
    for (auto& [key, count] : got)
      if (!channel(key)) {
        EXPECT_EQ(want.count(key) ? want[key] : 0, count)
          << "extra: tile " << k << " kind " << std::get<0>(key) << " points " << std::get<1>(key) << " box "
          << std::get<2>(key) << "," << std::get<3>(key) << "," << std::get<4>(key) << "," << std::get<5>(key);
      }
  }
  EXPECT_GT(compared, 300);
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}
