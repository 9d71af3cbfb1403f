/*
 * zoducrop_reference_test.cpp - the reference row of the changed-pixel count
 *
 *   a gray strip at 50 x 100 dpi (M8 = 40, M6 = 30, a twentieth of an inch
 *   = 5 lines) whose first lines are built column by column: the zones'
 *   means and variances decide the common level, and probe columns of every
 *   level from 160 to 239 show which level was taken (a probe further than
 *   23 from it is marked -1).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "jpeg/zoducrop.h"

namespace {

const int kW = 300, kLines = 16, kK = 3, kXRes = 50, kYRes = 100;

/* Zone A is columns 40..119, zone B 180..259. */
struct Strip {
  std::vector<int> top = std::vector<int>(kW, 200); /* level of each column in the first lines */
  std::vector<int> rest = std::vector<int>(kW, -1); /* level below line 5 (-1: as above) */
  Strip() {
    for (int x = 0; x < 40; ++x) top[size_t(x)] = 160 + x;              /* probes 160..199 */
    for (int x = 260; x < 300; ++x) top[size_t(x)] = 200 + (x - 260);   /* probes 200..239 */
  }
  void Zone(int first, int mean, int spread12, int spread11) {
    /* 80 columns about mean: spread12 of them at +-12, spread11 at +-11,
     * the rest at mean, alternating up and down. */
    for (int j = 0; j < 80; ++j) {
      const int sign = (j % 2) ? 1 : -1;
      top[size_t(first + j)] = mean + (j < spread12 ? 12 * sign : j < spread12 + spread11 ? 11 * sign : 0);
    }
  }
  std::vector<uint8_t> Pixels(int width) const {
    std::vector<uint8_t> px(size_t(width) * kLines);
    for (int y = 0; y < kLines; ++y)
      for (int x = 0; x < width; ++x)
        px[size_t(y) * width + x] = uint8_t(y >= 5 && rest[size_t(x)] >= 0 ? rest[size_t(x)] : top[size_t(x)]);
    return px;
  }
};

struct Result {
  std::vector<int32_t> col, row, ref;
};

Result Count(const Strip& s, int width = kW) {
  Result r{std::vector<int32_t>(size_t(width) + 32, 0), std::vector<int32_t>(kLines + 32, 0),
           std::vector<int32_t>(size_t(width) + 32, 0)};
  const std::vector<uint8_t> px = s.Pixels(width);
  EXPECT_EQ(jpgPositionHistogram(px.data(), 8, 1, 0, width, 64, width, kXRes, kYRes, 0, kLines, kK, r.col.data() + 16,
                                 r.row.data() + 16, r.ref.data() + 16),
            1);
  r.col.erase(r.col.begin(), r.col.begin() + 16), r.col.resize(size_t(width));
  r.ref.erase(r.ref.begin(), r.ref.begin() + 16), r.ref.resize(size_t(width));
  return r;
}

/* The level the probes show: -1 when every probe kept its value. */
int ProbeLevel(const Result& r) {
  int lo = 1000, hi = -1;
  bool marked = false;
  for (int x = 0; x < kW; ++x) {
    if (x >= 40 && x < 260) continue;
    const int v = x < 40 ? 160 + x : 200 + (x - 260);
    if (r.ref[size_t(x)] == -1) {
      marked = true;
      continue;
    }
    EXPECT_EQ(r.ref[size_t(x)], v) << x;
    lo = std::min(lo, v), hi = std::max(hi, v);
  }
  if (!marked) return -1;
  EXPECT_EQ(hi - lo, 46) << "kept probes " << lo << ".." << hi;
  return lo + 23;
}

TEST(JpegPositionHistogram, ReferenceLevelFromTheTwoZones) {
  struct Case {
    const char* what;
    int meanA, s12A, s11A, meanB, s12B, s11B;
    int level;
  } cases[] = {
      {"both steady, means 10 apart", 200, 0, 0, 210, 0, 0, 205},
      {"means 23 apart: their mean", 190, 0, 0, 213, 0, 0, 201},
      {"means 24 apart: zone A", 190, 0, 0, 214, 0, 0, 190},
      {"zone A at variance 139, B at 140: zone A", 200, 62, 18, 210, 66, 14, 200},
      {"zone A at variance 140: zone B", 200, 66, 14, 210, 62, 18, 210},
      {"both at variance 140: no level", 200, 66, 14, 210, 66, 14, -1},
  };
  for (const Case& c : cases) {
    Strip s;
    s.Zone(40, c.meanA, c.s12A, c.s11A);
    s.Zone(180, c.meanB, c.s12B, c.s11B);
    EXPECT_EQ(ProbeLevel(Count(s)), c.level) << c.what;
  }
}

TEST(JpegPositionHistogram, ReferenceIsTheRoundedMeanOfTheFirstTwentieth) {
  /* Column 150 holds 200, 200, 201, 201, 201 in lines 0-4 (mean 200.6: 201),
   * then 201 (no change against it or k lines below). */
  Strip s;
  std::vector<uint8_t> px = s.Pixels(kW);
  const uint8_t col[kLines] = {200, 200, 201, 201, 201, 201, 201, 201, 201, 201, 201, 201, 201, 201, 201, 201};
  for (int y = 0; y < kLines; ++y) px[size_t(y) * kW + 150] = col[y];
  std::vector<int32_t> colH(kW + 32, 0), rowH(kLines + 32, 0), ref(kW + 32, 0);
  ASSERT_EQ(jpgPositionHistogram(px.data(), 8, 1, 0, kW, 64, kW, kXRes, kYRes, 0, kLines, kK, colH.data() + 16,
                                 rowH.data() + 16, ref.data() + 16),
            1);
  EXPECT_EQ(ref[16 + 150], 201);
  /* A later strip keeps the row as it is. */
  std::vector<int32_t> again = ref;
  ASSERT_EQ(jpgPositionHistogram(px.data(), 8, 1, 0, kW, 64, kW, kXRes, kYRes, 16, kLines, kK, colH.data() + 16,
                                 rowH.data() + 16, ref.data() + 16),
            1);
  EXPECT_EQ(ref, again);
}

TEST(JpegPositionHistogram, DocumentInTheFirstTwentiethCountsOnlyAgainstLinesBelow) {
  /* Zones steady at 200 (level 200). Column 150 is document (120) in lines
   * 0-4 and backing (200) below: marked -1, it counts only where the line
   * k below differs (lines 2-4), not the eleven lines below against 120.
   * Column 151 (185, then 200) keeps its reference, and a step of 15 is
   * below both limits. Column 153 (200, then 140) counts lines 5-15 against
   * its reference and lines 2-4 against the lines below. */
  Strip s;
  s.top[150] = 120, s.rest[150] = 200;
  s.top[151] = 185, s.rest[151] = 200;
  s.top[153] = 200, s.rest[153] = 140;
  const Result r = Count(s);
  EXPECT_EQ(r.ref[150], -1);
  EXPECT_EQ(r.ref[151], 185);
  EXPECT_EQ(r.ref[153], 200);
  EXPECT_EQ(r.col[150], 3);
  EXPECT_EQ(r.col[151], 0);  /* a step of 15 is below both limits */
  EXPECT_EQ(r.col[153], 3 + 11);
  EXPECT_EQ(r.col[149], 0);
}

TEST(JpegPositionHistogram, NarrowPageKeepsEveryColumn) {
  /* 220 columns is not wider than 2 x M6 + 4 x M8: no level, no marks. */
  Strip s;
  for (int x = 0; x < 220; ++x) s.top[size_t(x)] = x == 100 ? 20 : 200;
  const Result r = Count(s, 220);
  EXPECT_EQ(r.ref[100], 20);
  for (int x = 0; x < 220; ++x) EXPECT_GE(r.ref[size_t(x)], 0) << x;
  /* 221 columns: the dark column is marked. */
  Strip t;
  for (int x = 0; x < 221; ++x) t.top[size_t(x)] = x == 100 ? 20 : 200;
  EXPECT_EQ(Count(t, 221).ref[100], -1);
}

}  // namespace
