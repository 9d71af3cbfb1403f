/*
 * magnification_test.cpp - magnification correction from per-block tables
 *
 *   Remap      the drop and insert rules of one block as tables: columns
 *              19, 38, 57, 76 of 100 dropped for h = 4, rows 19, 39, 59, 79
 *              (h = 0) and 19, 38, 57, 76 (h > 0) for v = 4, insertions,
 *              interpolated rows, plain copies, clipping at the plane
 *   Tables     border adjustments (BWX 100 and 0), two-band sizes, the
 *              probe key, unusable files passing the page through
 *   Page       pass-through cases, paper limits, what no block writes, the
 *              feeder height trim
 *   Grids      a ruled 24-mm grid scanned with known per-block stretches,
 *              corrected by the tables that undo them: grid lines on their
 *              nominal places within 1 px, gray and colour, feeder and
 *              flatbed, 300 and 600 dpi; beside cv2.remap through the same
 *              per-block maps
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bgalloc_fail.h"
#include "corrections/immagnification.h"
#include "corrections/magnification_tables.h"
#include "frame/log.h"
#include "support/frame_files.h"
#include "support/settings_files.h"
#include "support/run_paths.h"

namespace {

std::vector<uint8_t> Remap(const std::vector<uint8_t>& src, int w, int h, IMBlock b, int outW, int outH) {
  std::vector<uint8_t> out(size_t(outW) * outH, 7);
  (void)h;
  IM_RemapBlock(src.data(), out.data(), outW, outH, b);
  return out;
}

IMBlock Block(int64_t W, int64_t H, int64_t h, int64_t v, int64_t P = 100) {
  IMBlock b{};
  b.Wb = b.bwx = W;
  b.Hb = b.bhy = H;
  b.Pw = b.Ph = P;
  b.h = h;
  b.v = v;
  return b;
}

std::vector<int> Missing(const std::vector<uint8_t>& kept, int n) {
  std::vector<int> miss;
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    if (k < kept.size() && kept[k] == i) ++k;
    else miss.push_back(i);
  }
  return miss;
}

TEST(IMRemap, DropsAsTables) {
  // one row of 100 columns, values = column
  std::vector<uint8_t> row(100);
  for (int i = 0; i < 100; ++i) row[size_t(i)] = uint8_t(i);
  auto out = Remap(row, 100, 1, Block(100, 1, 4, 0), 100, 1);
  std::vector<uint8_t> kept(out.begin(), out.begin() + 96);
  EXPECT_EQ(Missing(kept, 100), (std::vector<int>{19, 38, 57, 76}));
  EXPECT_EQ(out[96], 7);  // 96 columns written
  // one column of 100 rows, values = row
  std::vector<uint8_t> col(100);
  for (int i = 0; i < 100; ++i) col[size_t(i)] = uint8_t(i);
  struct Case {
    int64_t h;
    std::vector<int> dropped;
  } cases[] = {{0, {19, 39, 59, 79}}, {1, {19, 38, 57, 76}}, {-1, {19, 38, 57, 76}}};
  for (const Case& c : cases) {
    IMBlock b = Block(1, 100, c.h, 4);
    b.Pw = 1;  // no column period: the column rule changes nothing
    out = Remap(col, 1, 100, b, 1, 100);
    kept.assign(out.begin(), out.begin() + 96);
    EXPECT_EQ(Missing(kept, 100), c.dropped) << "h " << c.h;
    EXPECT_EQ(out[96], 7);
  }
  // v = 1 with h = 0 drops row 49 (s = 50, period 49)
  out = Remap(col, 1, 100, Block(1, 100, 0, 1), 1, 100);
  kept.assign(out.begin(), out.begin() + 99);
  EXPECT_EQ(Missing(kept, 100), (std::vector<int>{49}));
}

TEST(IMRemap, InsertionsInterpolationAndCopies) {
  std::vector<uint8_t> row(100);
  for (int i = 0; i < 100; ++i) row[size_t(i)] = uint8_t(2 * i);
  // h = -4 on 100 destination columns: inserted at 19, 38, 57, 76 (a = 19)
  auto out = Remap(row, 100, 1, Block(100, 1, -4, 0), 100, 1);
  int k = 0;
  for (int j = 0; j < 100; ++j) {
    if (j == 19 || j == 38 || j == 57 || j == 76) {
      EXPECT_EQ(out[size_t(j)], (row[size_t(k - 1)] + row[size_t(k)]) >> 1) << j;
    } else {
      EXPECT_EQ(out[size_t(j)], row[size_t(k)]) << j;
      ++k;
    }
  }
  EXPECT_EQ(k, 96);
  // v = -4: rows 19, 38, 57, 76 of 100 interpolated (h = 0)
  std::vector<uint8_t> col(100 * 2);
  for (int i = 0; i < 100; ++i) col[size_t(2 * i)] = col[size_t(2 * i + 1)] = uint8_t(2 * i + (i % 2));
  out = Remap(col, 2, 100, Block(2, 100, 0, -4), 2, 100);
  k = 0;
  for (int j = 0; j < 100; ++j) {
    const uint8_t got = out[size_t(2 * j)];
    if (j == 19 || j == 38 || j == 57 || j == 76) {
      EXPECT_EQ(got, (col[size_t(2 * (k - 1))] + col[size_t(2 * k)]) >> 1) << j;
    } else {
      EXPECT_EQ(got, col[size_t(2 * k)]) << j;
      ++k;
    }
  }
  // both negative: an inserted pixel of an interpolated row is the mean of four
  std::vector<uint8_t> sq(10 * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) sq[size_t(y * 10 + x)] = uint8_t(10 * y + 3 * x);
  IMBlock b = Block(10, 10, -1, -1, 10);  // a = 4, w = 4
  out = Remap(sq, 10, 10, b, 10, 10);
  // destination row 4 is interpolated between source rows 3 and 4; column 4
  // inserted between source columns 3 and 4
  EXPECT_EQ(out[4 * 10 + 4], (sq[33] + sq[34] + sq[43] + sq[44]) >> 2);
  EXPECT_EQ(out[4 * 10 + 3], (sq[33] + sq[43]) >> 1);
  EXPECT_EQ(out[5 * 10 + 5], sq[4 * 10 + 4]);
  // a plain copy to another place, clipped at the plane
  std::vector<uint8_t> img(20 * 20);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i);
  IMBlock c = Block(8, 8, 0, 0);
  c.sx = 2, c.sy = 3, c.dx = 15, c.dy = 16;
  out = Remap(img, 20, 20, c, 20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 15 && y >= 16;
      EXPECT_EQ(out[size_t(y * 20 + x)], in ? img[size_t((y - 13) * 20 + (x - 13))] : 7) << x << "," << y;
    }
}

// ---- Files ----

class IMFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    IM_SetTableFolder(dir_.path().c_str());
    SetDebugSettings(3, logs_.path().c_str());
  }
  void TearDown() override {
    if (getenv("IM_SHOW_LOG")) printf("%s", Log().c_str());
    IM_SetTableFolder(nullptr);
    SetDebugSettings(0, "");
  }
  std::string Log() { return ReadTextFile(logs_.file("DebugLog.Log")); }
  void ClearLog() { std::remove(logs_.file("DebugLog.Log").c_str()); }
  ScratchDir dir_, logs_;
};

TEST_F(IMFiles, BorderAdjustmentsAndTwoBandSizes) {
  IMTables t;
  t.Resize(4);
  t.BIX = {0, 1900, 0, 2100};
  t.BIY = {0, 0, 500, 500};
  t.BWX = {50, 60, 70, 80};
  t.BHY = {11, 12, 13, 14};
  t.HVD = {1, 2, 3, 4};
  t.VVD = {5, 6, 7, 8};
  WriteIMTables(dir_.file("PellamIMPD300.ini"), 300, t);
  std::vector<int32_t> a[6];
  for (auto& v : a) v.assign(4, -99);
  ASSERT_EQ(IM_ReadIMPandVData(4, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), 300,
                               1, 2, 2, 2000, 900, dir_.path() + "/"),
            0);
  EXPECT_EQ(a[2], (std::vector<int32_t>{50, 100, 70, 0}));   // BWX: last column to the edge
  EXPECT_EQ(a[3], (std::vector<int32_t>{11, 12, 400, 400}));  // BHY: last row to the bottom
  EXPECT_EQ(a[4], (std::vector<int32_t>{0, 0, 0, 0}));        // HVD: first and last column
  EXPECT_EQ(a[5], (std::vector<int32_t>{0, 0, 0, 0}));        // VVD: first and last row
  // two-band sizes
  EXPECT_EQ(IM_LowerBandRows(300, 0), 1300);
  EXPECT_EQ(IM_LowerBandRows(300, 1), 1418);
  EXPECT_EQ(IM_LowerBandRows(600, 0), 2599);
  EXPECT_EQ(IM_LowerBandRows(600, 1), 2835);
  EXPECT_EQ(IM_BandVariation(250, 3000), 8);
  EXPECT_EQ(IM_BandVariation(-250, 3000), -7);
  // a missing key, an unknown class, a missing file: unusable
  WriteIMTables(dir_.file("PellamIMPD300.ini"), 300, t, 2);
  EXPECT_EQ(IM_ReadIMPandVData(4, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), 300,
                               1, 2, 2, 2000, 900, dir_.path() + "/"),
            IM_TABLES_UNUSABLE);
  EXPECT_EQ(IM_ReadIMPandVData(4, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), 250,
                               1, 2, 2, 2000, 900, dir_.path() + "/"),
            IM_TABLES_UNUSABLE);
  EXPECT_EQ(IM_ReadIMPandVData(4, a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), 300,
                               2, 2, 2, 2000, 900, dir_.path() + "/"),
            IM_TABLES_UNUSABLE);
}

/* A gray or colour page with a few features, its output and its codes. */
struct IMRun {
  int result = 0, outW = 0, outH = 0;
  std::vector<uint8_t> out;
};

std::vector<uint8_t> TestPage(int w, int h, int depth) {
  std::vector<uint8_t> p(size_t(w) * h * depth);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(60 + (i * 7 + i / 13) % 150);
  return p;
}

IMRun Magnify(const std::vector<uint8_t>& src, int w, int h, int mode, int res, int alg, int corr = 0, int side = 0) {
  IMRun r;
  r.out.assign(src.size(), 3);
  r.result = IM_ImageMagnification(src.data(), w, h, mode, res, alg, corr, side, r.out.data(), &r.outW, &r.outH);
  return r;
}

/* Identity tables of a 2 x 2 grid of 100-pixel blocks for a page 200
 * pixels wide: they cover the page (the last row reaches the bottom),
 * except (gap) columns 50 .. 99 of the top row when gap is set. Blocks
 * after the first column are SBCW wide. */
void IdentityFiles(const ScratchDir& d, const std::string& count, const std::string& table, int res, int w, int h,
                   bool gap) {
  WriteIMCounts(d.file(count), res, 2, 2, 100, 100, 4);
  IMTables t;
  t.Resize(4);
  t.BIX = {0, 100, 0, 100};
  t.BIY = {0, 0, 100, 100};
  t.BWX = {gap ? 50 : 100, w - 100, 100, w - 100};
  t.BHY = {100, 100, h - 100, h - 100};
  WriteIMTables(d.file(table), res, t);
}

TEST_F(IMFiles, PassThroughCases) {
  const int w = 200, h = 300;
  for (int mode : {2, 4}) {
    const int depth = mode == 2 ? 1 : 3;
    const auto src = TestPage(w, h, depth);
    for (const char* f : {"PellamIMPD.ini", "PellamIMPD300.ini", "PellamIMPDFB.ini", "PellamIMPDFB300.ini"})
      std::remove(dir_.file(f).c_str());
    // AlgorithmID 3: a byte copy
    IMRun r = Magnify(src, w, h, mode, 300, 3);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, src);
    EXPECT_EQ(r.outW, w);
    EXPECT_EQ(r.outH, h);
    // no files at all
    EXPECT_EQ(Magnify(src, w, h, mode, 300, 1).out, src);
    EXPECT_EQ(Magnify(src, w, h, mode, 300, 2).out, src);
    // Resolution 0: no class
    IdentityFiles(dir_, "PellamIMPD.ini", "PellamIMPD300.ini", 300, w, h, true);
    EXPECT_EQ(Magnify(src, w, h, mode, 0, 1).out, src);
    // a flatbed page at 250 dpi: no section, passes; the feeder takes the 300 tables
    IdentityFiles(dir_, "PellamIMPDFB.ini", "PellamIMPDFB300.ini", 300, w, h, true);
    EXPECT_EQ(Magnify(src, w, h, mode, 250, 2).out, src);
    EXPECT_NE(Magnify(src, w, h, mode, 250, 1).out, src);  // the gap is not written
    EXPECT_NE(Magnify(src, w, h, mode, 300, 2).out, src);
  }
  // counts and tables that cannot be used safely pass the page through
  const auto src = TestPage(w, h, 1);
  struct Bad {
    const char* what;
    int X, Y, SBCW, SBCH, N, skip;
  } bad[] = {
      {"N is not X x Y", 2, 2, 100, 100, 3, -1}, {"X is 0", 0, 2, 100, 100, 4, -1},
      {"SBCW past the page", 2, 2, 200, 100, 4, -1}, {"SBCH negative", 2, 2, 100, -5, 4, -1},
      {"a key missing", 2, 2, 100, 100, 4, 3},   {"N too large", 2, 6000, 100, 100, 12000, -1},
  };
  for (const Bad& b : bad) {
    std::remove(dir_.file("PellamIMPD.ini").c_str());
    IdentityFiles(dir_, "PellamIMPD.ini", "PellamIMPD300.ini", 300, w, h, true);
    std::remove(dir_.file("PellamIMPD.ini").c_str());
    WriteIMCounts(dir_.file("PellamIMPD.ini"), 300, b.X, b.Y, b.SBCW, b.SBCH, b.N);
    if (b.skip >= 0) {
      IMTables t;
      t.Resize(4);
      t.BIX = {0, 100, 0, 100};
      t.BIY = {0, 0, 100, 100};
      t.BWX = {50, 100, 100, 100};
      t.BHY = {100, 100, 200, 200};
      WriteIMTables(dir_.file("PellamIMPD300.ini"), 300, t, b.skip);
    }
    IMRun r = Magnify(src, w, h, 2, 300, 1);
    EXPECT_EQ(r.result, 0) << b.what;
    EXPECT_EQ(r.out, src) << b.what;
  }
  // the two-band layout needs four entries
  std::remove(dir_.file("PellamIMPD.ini").c_str());
  WriteIMCounts(dir_.file("PellamIMPD.ini"), 300, 3, 2, 100, 100, 6);
  IMTables t6;
  t6.Resize(6);
  t6.BIX = {0, 100, 200, 0, 100, 200};
  t6.BIY = {0, 0, 0, 100, 100, 100};
  t6.BWX = t6.BHY = {100, 100, 100, 100, 100, 100};
  t6.BWX[0] = 50;  // a gap: corrected pages differ from their source
  WriteIMTables(dir_.file("PellamIMPD300.ini"), 300, t6);
  EXPECT_NE(Magnify(src, w, h, 2, 300, 1, 0).out, src);
  EXPECT_EQ(Magnify(src, w, h, 2, 300, 1, 1).out, src);
}

TEST_F(IMFiles, PaperLimits) {
  struct Case {
    int alg, res, w, h;
    const char* line;
  } cases[] = {
      {1, 150, 1814, 300, "Check ADF paper size : OK"},  {1, 200, 2418, 300, "Check ADF paper size : Error"},
      {1, 200, 2410, 3600, "Check ADF paper size : OK"}, {1, 200, 2410, 3601, "Check ADF paper size : Error"},
      {2, 300, 2550, 300, "Check FB paper size : OK"},   {2, 300, 2560, 300, "Check FB paper size : Error"},
      {2, 300, 300, 3600, "Check FB paper size : OK"},   {2, 300, 300, 3616, "Check FB paper size : Error"},
      {2, 0, 300, 300, "Check FB paper size : Error"},
  };
  for (const Case& c : cases) {
    ClearLog();
    const auto src = TestPage(c.w, c.h, 1);
    IMRun r = Magnify(src, c.w, c.h, 2, c.res, c.alg);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, src);
    EXPECT_NE(Log().find(c.line), std::string::npos) << c.line << " " << c.w << "x" << c.h;
  }
}

TEST_F(IMFiles, ProbeKey) {
  const int w = 600, h = 300;
  const auto src = TestPage(w, h, 1);
  struct Case {
    int N, key;
  } cases[] = {{5, 2}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    std::remove(dir_.file("PellamIMPD.ini").c_str());
    WriteIMCounts(dir_.file("PellamIMPD.ini"), 300, std::max(c.N, 1), 1, 100, 100, c.N);
    for (int zeroAt : {c.key, -1}) {
      IMTables t;
      t.Resize(size_t(std::max(c.N, 1)));
      for (size_t n = 0; n < t.BIX.size(); ++n) {
        t.BIX[n] = int32_t(100 * n) + (int(n) == zeroAt ? 0 : 1);
        t.BIY[n] = 0;
        t.BWX[n] = 100;
        t.BHY[n] = h;
      }
      if (zeroAt >= 0) t.BIX[size_t(zeroAt)] = 0;
      WriteIMTables(dir_.file("PellamIMPD300.ini"), 300, t);
      ClearLog();
      Magnify(src, w, h, 2, 300, 1);
      const std::string want = zeroAt >= 0 ? "Check PellamIMPD300.ini : Error" : "Check PellamIMPD300.ini : OK";
      EXPECT_NE(Log().find(want), std::string::npos) << "N " << c.N << " zero at " << zeroAt;
    }
  }
}

TEST_F(IMFiles, UnwrittenPixelsAndTrim) {
  const int w = 200, h = 300;
  // feeder gray 255, colour 0, flatbed gray 255 where no block writes
  for (int alg : {1, 2}) {
    IdentityFiles(dir_, alg == 1 ? "PellamIMPD.ini" : "PellamIMPDFB.ini",
                  alg == 1 ? "PellamIMPD300.ini" : "PellamIMPDFB300.ini", 300, w, h, true);
    for (int mode : {2, 4}) {
      const int depth = mode == 2 ? 1 : 3;
      const auto src = TestPage(w, h, depth);
      IMRun r = Magnify(src, w, h, mode, 300, alg);
      ASSERT_EQ(r.result, 0);
      for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
          for (int k = 0; k < depth; ++k)
            ASSERT_EQ(r.out[size_t(y * w + x) * depth + k], mode == 2 ? 255 : 0) << alg << " " << x << "," << y;
      for (int y = 100; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < depth; ++k)
            ASSERT_EQ(r.out[size_t(y * w + x) * depth + k], src[size_t(y * w + x) * depth + k]);
    }
  }
  // feeder trim: 40 zero rows at the bottom at 300 dpi go, 600 stay
  std::remove(dir_.file("PellamIMPD.ini").c_str());
  for (int zeros : {40, 600}) {
    const int H = 800;
    std::remove(dir_.file("PellamIMPD.ini").c_str());
    IdentityFiles(dir_, "PellamIMPD.ini", "PellamIMPD300.ini", 300, w, H, false);
    for (int mode : {2, 4}) {
      const int depth = mode == 2 ? 1 : 3;
      auto src = TestPage(w, H, depth);
      std::fill(src.end() - ptrdiff_t(size_t(zeros) * w * depth), src.end(), 0);
      IMRun r = Magnify(src, w, H, mode, 300, 1);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.outH, zeros == 40 ? H - 40 : H) << mode;
      EXPECT_EQ(r.outW, w);
      EXPECT_EQ(r.out, src);
      // the flatbed never trims
      std::remove(dir_.file("PellamIMPDFB.ini").c_str());
      IdentityFiles(dir_, "PellamIMPDFB.ini", "PellamIMPDFB300.ini", 300, w, H, false);
      EXPECT_EQ(Magnify(src, w, H, mode, 300, 2).outH, H);
    }
  }
}

TEST_F(IMFiles, TwoBandCorrection) {
  // 10 inches at 300 dpi: the lower band is 1300 rows (ImgSide 0), 1418 (1)
  const int w = 600, h = 3000;
  std::vector<uint8_t> src(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[size_t(y) * w + x] = uint8_t(1 + (y * 7 + x / 50) % 250);
  WriteIMCounts(dir_.file("PellamIMPD.ini"), 300, 1, 4, 500, 500, 4);
  IMTables t;
  t.Resize(4);
  t.BIX = {0, 0, 0, 0};
  t.BIY = {0, 7, 9, 11};  // replaced by the band layout
  t.BWX = {w, w, w, w};
  t.BHY = {1, 1, 1, 1};
  t.VVD = {0, 250, -250, 0};  // parts per 100,000
  WriteIMTables(dir_.file("PellamIMPD300.ini"), 300, t);
  for (int side : {0, 1}) {
    const int Lb = side ? 1418 : 1300;
    const int upper = h - Lb, drop = int(std::ceil(250 / 100000.0 * upper));
    const int insert = int(std::ceil(-250 / 100000.0 * Lb));  // -3: three rows inserted
    IMRun r = Magnify(src, w, h, 2, 300, 1, 1, side);
    ASSERT_EQ(r.result, 0);
    // the upper band loses `drop` rows; the lower band starts that much higher
    const int top = upper - drop;
    EXPECT_EQ(0, memcmp(&r.out[size_t(top) * w], &src[size_t(upper) * w], size_t(w))) << side;
    EXPECT_EQ(0, memcmp(&r.out[0], &src[0], size_t(w)));
    // the lower band grows by the inserted rows: its last source row lands at
    // top + Lb - insert - 1
    const int last = top + Lb - insert - 1;
    ASSERT_LT(last, h);
    EXPECT_EQ(0, memcmp(&r.out[size_t(last) * w], &src[size_t(h - 1) * w], size_t(w))) << side;
    for (int y = last + 1; y < h; ++y) EXPECT_EQ(r.out[size_t(y) * w + 1], 255) << y;
    EXPECT_EQ(r.out[size_t(last + 1) * w], 0);  // the fourth entry's origin mark, not covered by a block
  }
}

/* A table file counts only as a regular file reached without a final link:
 * the settings reader that reads it afterwards takes no other, and a FIFO
 * planted under its name must not hold the page up. */
TEST(IMTableFiles, OnlyRegularFilesCount) {
  ov_test::TempDebugFolder dir;
  const std::string plain = ov_test::Touch(dir.File("PellamIMPD300.ini"), "[BIX300G]\n0=1\n");
  const std::string link = dir.File("linked.ini");
  ASSERT_EQ(symlink(plain.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("folder.ini").c_str(), 0700), 0);
  EXPECT_EQ(IM_FileExists(plain.c_str()), 1);
  EXPECT_EQ(IM_FileExists(dir.File("missing.ini").c_str()), 0);
  EXPECT_EQ(IM_FileExists(link.c_str()), 0);
  EXPECT_EQ(IM_FileExists(dir.File("folder.ini").c_str()), 0);
  EXPECT_EQ(IM_FileExists(nullptr), 0);
  ov_test::FifoTrap fifo(dir.File("fifo.ini"));
  ASSERT_TRUE(fifo.Made());
  EXPECT_EQ(IM_FileExists(dir.File("fifo.ini").c_str()), 0);
  EXPECT_FALSE(fifo.Released()) << "the check waited for a writer";
}

TEST(IMPage, Codes) {
  std::vector<uint8_t> src(100, 1);
  int ow = 0, oh = 0;
  EXPECT_EQ(IM_ImageMagnification(src.data(), 10, 10, 2, 300, 1, 0, 0, nullptr, &ow, &oh), -4001);
  std::vector<uint8_t> out(300);
  EXPECT_EQ(IM_ImageMagnification(src.data(), 10, 10, 8, 300, 1, 0, 0, out.data(), &ow, &oh), -4002);
  EXPECT_EQ(IM_ImageMagnification(src.data(), 10, 10, 1, 300, 1, 0, 0, out.data(), &ow, &oh), -4002);
}

/* Every allocation of a correction refused in turn, gray and colour, feeder
 * tables of a 2 x 2 grid: the tables, the colour planes and the corrected
 * block each give -4001; nothing is left allocated. */
TEST_F(IMFiles, EveryRefusedAllocation) {
  const int w = 200, h = 300;
  IdentityFiles(dir_, "PellamIMPD.ini", "PellamIMPD300.ini", 300, w, h, false);
  for (int mode : {2, 4}) {
    SCOPED_TRACE(mode);
    const auto src = TestPage(w, h, mode == 2 ? 1 : 3);
    BgFailAllocation(0);
    ASSERT_EQ(Magnify(src, w, h, mode, 300, 1).result, 0);
    const int total = BgFailAllocation(0);
    ASSERT_GE(total, mode == 2 ? 8 : 10) << "the tables, and for colour the planes";
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "refused " << n << " of " << total);
      BgFailAllocation(n);
      EXPECT_EQ(Magnify(src, w, h, mode, 300, 1).result, -4001);
      EXPECT_EQ(BgLiveAllocations(), 0);
    }
    BgFailAllocation(0);
  }
}

// ---- Stretched grids ----

struct GridScan {
  IMAxis ax, ay;
  int w = 0, h = 0, res = 0;
  double pitch = 0, x0 = 0, y0 = 0, half = 0;
  std::vector<uint8_t> gray;  // the scan, one plane
};

double Coverage(double n, double x0, double pitch, double half) {
  const double k = std::round((n - x0) / pitch);
  const double d = std::fabs(n - (x0 + k * pitch));
  return std::clamp(half + 0.5 - d, 0.0, 1.0);
}

GridScan MakeGridScan(int res, double wIn, double hIn, const std::vector<int>& ex, const std::vector<int>& ey) {
  GridScan g;
  g.res = res;
  g.w = int(wIn * res);
  g.h = int(hIn * res);
  g.pitch = res / 25.4 * 24;
  const int B = int(g.pitch);
  g.ax.Build(g.w, B, ex);
  g.ay.Build(g.h, B, ey);
  g.x0 = 0.37 * g.pitch;
  g.y0 = 0.61 * g.pitch;
  g.half = res / 150.0;
  g.gray.assign(size_t(g.w) * g.h, 255);
  std::vector<double> cx(size_t(g.w)), cy(size_t(g.h));
  for (int x = 0; x < g.w; ++x) cx[size_t(x)] = Coverage(g.ax.Nominal(x), g.x0, g.pitch, g.half);
  for (int y = 0; y < g.h; ++y) cy[size_t(y)] = Coverage(g.ay.Nominal(y), g.y0, g.pitch, g.half);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const double c = std::max(cx[size_t(x)], cy[size_t(y)]);
      g.gray[size_t(y) * g.w + x] = uint8_t(std::lround(250 - 220 * c));
    }
  return g;
}

void WriteStretchFiles(const ScratchDir& d, const GridScan& g, bool flatbed) {
  const IMTables t = StretchTables(g.ax, g.ay);
  std::remove(d.file(flatbed ? "PellamIMPDFB.ini" : "PellamIMPD.ini").c_str());
  WriteIMCounts(d.file(flatbed ? "PellamIMPDFB.ini" : "PellamIMPD.ini"), g.res, g.ax.count, g.ay.count, g.ax.B,
                g.ay.B, g.ax.count * g.ay.count);
  WriteIMTables(d.file(std::string(flatbed ? "PellamIMPDFB" : "PellamIMPD") + std::to_string(g.res) + ".ini"), g.res,
                t);
}

/* Worst distance of the corrected lines from their nominal places: the
 * centroid of darkness around every line, on rows (columns) between lines. */
double LineError(const uint8_t* plane, int w, int h, const GridScan& g, int stride, double paper) {
  double worst = 0;
  const int win = int(g.pitch / 4);
  for (double L = g.x0; L < w - win; L += g.pitch) {
    if (L < win) continue;
    for (double yb = g.y0 + g.pitch / 2; yb < h; yb += g.pitch) {
      const int y = int(yb);
      double s = 0, sx = 0;
      for (int x = int(L) - win; x <= int(L) + win; ++x) {
        const double d = paper - plane[(size_t(y) * w + x) * stride];
        if (d > 0) s += d, sx += d * x;
      }
      if (s > 0) worst = std::max(worst, std::fabs(sx / s - L));
    }
  }
  for (double L = g.y0; L < h - win; L += g.pitch) {
    if (L < win) continue;
    for (double xb = g.x0 + g.pitch / 2; xb < w; xb += g.pitch) {
      const int x = int(xb);
      double s = 0, sy = 0;
      for (int y = int(L) - win; y <= int(L) + win; ++y) {
        const double d = paper - plane[(size_t(y) * w + x) * stride];
        if (d > 0) s += d, sy += d * y;
      }
      if (s > 0) worst = std::max(worst, std::fabs(sy / s - L));
    }
  }
  return worst;
}

TEST_F(IMFiles, StretchedGridsComeBackOnPitch) {
  const std::vector<int> ex = {3, -2, 4, 0, -3, 2}, ey = {-2, 4, 1, -4, 3};
  for (int res : {300, 600}) {
    const double wIn = res == 300 ? 8.0 : 4.5, hIn = res == 300 ? 11.0 : 5.5;
    const GridScan g = MakeGridScan(res, wIn, hIn, ex, ey);
    const double before = LineError(g.gray.data(), g.w, g.h, g, 1, 250);
    EXPECT_GT(before, 3.0) << "the scan is not distorted enough to tell";
    for (bool flatbed : {false, true}) {
      if (flatbed && (wIn > 8.53 || hIn > 12.05)) continue;
      WriteStretchFiles(dir_, g, flatbed);
      for (int mode : {2, 4}) {
        std::vector<uint8_t> src = g.gray;
        if (mode == 4) {
          src.assign(size_t(g.w) * g.h * 3, 0);
          for (size_t i = 0; i < g.gray.size(); ++i) {
            src[3 * i] = g.gray[i];
            src[3 * i + 1] = uint8_t(g.gray[i] / 2 + 100);
            src[3 * i + 2] = uint8_t(255 - g.gray[i] / 3);
          }
        }
        IMRun r = Magnify(src, g.w, g.h, mode, res, flatbed ? 2 : 1);
        ASSERT_EQ(r.result, 0);
        if (mode == 2) {
          EXPECT_EQ(r.outH, g.h);  // unwritten gray rows are 255: no trim
          const double err = LineError(r.out.data(), g.w, g.h, g, 1, 250);
          EXPECT_LE(err, 1.0) << res << " dpi " << (flatbed ? "flatbed" : "feeder") << " (before " << before << ")";
        } else {
          EXPECT_LE(LineError(r.out.data(), g.w, g.h, g, 3, 250), 1.0) << res << " colour R";
          EXPECT_LE(LineError(r.out.data() + 1, g.w, g.h, g, 3, 225), 1.0) << res << " colour G";
        }
      }
    }
  }
}

TEST_F(IMFiles, BesideOpenCvRemap) {
  const std::vector<int> ex = {3, -2, 4, 0, -3, 2}, ey = {-2, 4, 1, -4, 3};
  const int res = 300;
  GridScan g = MakeGridScan(res, 5.0, 6.0, ex, ey);
  // a smooth page instead of the grid: one level per pixel along x + y
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const double s = g.ax.Nominal(x) + g.ay.Nominal(y);
      g.gray[size_t(y) * g.w + x] = uint8_t(std::lround(20 + std::fabs(std::fmod(s, 400.0) - 200) / 2 * 2 / 2));
    }
  WriteStretchFiles(dir_, g, false);
  IMRun r = Magnify(g.gray, g.w, g.h, 2, res, 1);
  ASSERT_EQ(r.result, 0);
  std::vector<float> mx(size_t(g.w) * g.h), my(size_t(g.w) * g.h);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      mx[size_t(y) * g.w + x] = float(g.ax.Scanned(x));
      my[size_t(y) * g.w + x] = float(g.ay.Scanned(y));
    }
  ScratchDir tmp;
  auto put = [&](const std::string& name, const void* data, size_t n) {
    FILE* f = fopen(tmp.file(name).c_str(), "wb");
    fwrite(data, 1, n, f);
    fclose(f);
  };
  put("scan.raw", g.gray.data(), g.gray.size());
  put("mx.raw", mx.data(), mx.size() * 4);
  put("my.raw", my.data(), my.size() * 4);
  const std::string cmd = std::string("/usr/bin/python3 '") + OvRunPath("OV_MAGNIFICATION_REF") + "' " + tmp.file("scan.raw") +
                          " " + tmp.file("mx.raw") + " " + tmp.file("my.raw") + " " + std::to_string(g.w) + " " +
                          std::to_string(g.h) + " " + tmp.file("out.raw");
  const int rc = access("/usr/bin/python3", X_OK) == 0 ? std::system(cmd.c_str()) : 77 << 8;
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "python3 with OpenCV missing";
  ASSERT_EQ(rc, 0);
  const std::vector<uint8_t> ref = [&] {
    std::string s = ReadTextFile(tmp.file("out.raw"));
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  ASSERT_EQ(ref.size(), r.out.size());
  // compare away from the right and bottom page edges (the scan ends there)
  int worst = 0;
  size_t over1 = 0, n = 0;
  for (int y = 0; y < g.h - g.ay.B; ++y)
    for (int x = 0; x < g.w - g.ax.B; ++x) {
      const int d = std::abs(int(ref[size_t(y) * g.w + x]) - int(r.out[size_t(y) * g.w + x]));
      worst = std::max(worst, d);
      over1 += d > 1;
      ++n;
    }
  printf("beside cv2.remap: worst %d levels, %.3f %% of pixels more than 1 level apart\n", worst,
         100.0 * double(over1) / double(n));
  EXPECT_LE(worst, 2);
  EXPECT_LT(double(over1) / double(n), 0.01);
}

}  // namespace
