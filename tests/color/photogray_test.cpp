// Photo-mode gray enhancement: work sizes, the reduction, the analysis
// helpers' edge cases, the decision cases reached from synthetic
// histograms (read back from the level-8 trace), the tone tables, and the
// fall-backs when memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "color/alloc_fail.h"
#include "color/photogray.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/frame_files.h"

namespace {

using ov_test::ReadFile;
using ov_test::TempDebugFolder;

std::vector<uint8_t> Noise(uint64_t w, uint64_t h, unsigned seed, int lo = 0, int hi = 255) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<uint8_t> v(w * h);
  for (auto& p : v) p = static_cast<uint8_t>(d(rng));
  return v;
}

TEST(PhotoGray, WorkSizes) {
  struct {
    uint64_t w, h, nw, nh;
    int64_t factor;
    int displacement;
  } cases[] = {
      {600, 400, 2400, 1600, -4, 0},   {500, 500, 2000, 2000, -4, 0},  {2000, 1500, 1000, 750, 2, 2},
      {1999, 1500, 1999, 1500, 1, 2},  {1000, 5000, 200, 1000, 5, 0},  {999, 10, 2997, 30, -3, 0},
      {1, 1, 2000, 2000, -2000, 0},    {4504, 100, 1126, 25, 4, 4},    {4505, 6000, 750, 1000, 6, 5},
      {1351, 100, 1351, 100, 1, 0},    {1352, 100, 1352, 100, 1, 1},   {2466, 100, 1233, 50, 2, 2},
      {2467, 3508, 822, 1169, 3, 3},
  };
  for (const auto& c : cases) {
    uint64_t nw, nh;
    int64_t factor;
    int displacement;
    EXPECT_TRUE(PGWorkSize(c.w, c.h, &nw, &nh, &factor, &displacement));
    EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
    EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
    EXPECT_EQ(factor, c.factor) << c.w << "x" << c.h;
    EXPECT_EQ(displacement, c.displacement) << c.w << "x" << c.h;
  }
  uint64_t nw, nh;
  int64_t factor;
  int displacement;
  EXPECT_FALSE(PGWorkSize(4000, 3, &nw, &nh, &factor, &displacement));
  EXPECT_FALSE(PGWorkSize(0, 30, &nw, &nh, &factor, &displacement));
}

TEST(PhotoGray, ReductionSmoothsEveryInteriorSample) {
  // times 1: every pixel is kept and averaged with its eight neighbours.
  const uint64_t w = 1999, h = 1500;
  auto page = Noise(w, h, 4);
  std::vector<uint8_t> work(w * h, 1);
  ReduceEnlarge(page.data(), work.data(), w, h, w, h, 1);
  for (uint64_t y : {0ull, 1ull, 700ull, 1498ull, 1499ull})
    for (uint64_t x : {0ull, 1ull, 999ull, 1997ull, 1998ull}) {
      const uint8_t p = page[y * w + x];
      if (y == 0 || x == 0 || y == h - 1 || x == w - 1) {
        EXPECT_EQ(work[y * w + x], p);
        continue;
      }
      unsigned s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dy || dx) s += page[(y + dy) * w + x + dx];
      EXPECT_EQ(work[y * w + x], (s / 8 + p) / 2) << x << "," << y;
    }
  // times 2 samples the even rows and columns.
  const uint64_t w2 = 2000, h2 = 1500;
  auto page2 = Noise(w2, h2, 5);
  std::vector<uint8_t> work2(1000 * 750);
  ReduceEnlarge(page2.data(), work2.data(), w2, h2, 1000, 750, 2);
  EXPECT_EQ(work2[0], page2[0]);
  const uint64_t y = 10, x = 20;  // work (5, 10)
  unsigned s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dy || dx) s += page2[(y + dy) * w2 + x + dx];
  EXPECT_EQ(work2[5 * 1000 + 10], (s / 8 + page2[y * w2 + x]) / 2);
  // Enlargement repeats pixels.
  const uint8_t small[6] = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> big(9 * 6);
  ReduceEnlarge(small, big.data(), 3, 2, 9, 6, -3);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 9; ++j) EXPECT_EQ(big[i * 9 + j], small[(i / 3) * 3 + j / 3]);
  // Depths other than 8 and 24 are refused and leave the output alone.
  std::vector<uint8_t> untouched(4, 9);
  ShrinkingOri(small, untouched.data(), 16, 3, 2, nullptr, nullptr, 1, 1, 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 9));
}

TEST(PhotoGray, PureBlackAndWhiteComesBackUnchanged) {
  const uint64_t w = 300, h = 200;
  std::vector<uint8_t> page(w * h);
  for (uint64_t i = 0; i < page.size(); ++i) page[i] = (i / 7 + i / w) % 3 ? 255 : 0;
  auto in = page;
  std::vector<uint8_t> out(page.size(), 3);
  EXPECT_EQ(PhotoGray(out.data(), in.data(), w, h), 0);
  EXPECT_EQ(out, page);
  EXPECT_EQ(in, page);
}

TEST(PhotoGray, StripWithoutWorkImageComesBackUnchanged) {
  const uint64_t w = 4000, h = 3;
  auto page = Noise(w, h, 8);
  auto in = page;
  std::vector<uint8_t> out(page.size());
  EXPECT_EQ(PhotoGray(out.data(), in.data(), w, h), 0);
  EXPECT_EQ(out, page);
  EXPECT_EQ(PhotoGray(in.data(), in.data(), 0, 5), 0);
}

/* ---- synthetic analyses ---- */

PGAnalysis g_fake;
void UseFake(PGAnalysis* s) {
  std::memcpy(s->nr, g_fake.nr, sizeof g_fake.nr);
  s->top = g_fake.top;
  s->top_highlight = g_fake.top_highlight;
  s->LevelBeg = g_fake.LevelBeg;
  s->LevelEnd = g_fake.LevelEnd;
  s->OriTop = g_fake.top;
  s->OriTopHigh = g_fake.top_highlight;
}

void Fake(int top, int th, int lb, int le) {
  std::memset(&g_fake, 0, sizeof g_fake);
  g_fake.top = static_cast<uint8_t>(top);
  g_fake.top_highlight = static_cast<uint8_t>(th);
  g_fake.LevelBeg = static_cast<uint8_t>(lb);
  g_fake.LevelEnd = static_cast<uint8_t>(le);
}

/* Runs PhotoGray with the fake analysis and returns its level-8 trace. */
std::string RunFake(std::vector<uint8_t>* pPage, uint64_t w, uint64_t h, int* pResult) {
  TempDebugFolder folder;
  nDebugLevel = 8;
  PGSetAnalysisHook(UseFake);
  std::vector<uint8_t> out(pPage->size());
  *pResult = PhotoGray(out.data(), pPage->data(), w, h);
  PGSetAnalysisHook(nullptr);
  EXPECT_EQ(out, *pPage);
  return ReadFile(folder.File("DebugLog.Log"));
}

void ShapeA1() {
  Fake(100, 180, 100, 180);
  g_fake.nr[100] = 1000;
  g_fake.nr[180] = 10;
}
void ShapeC1() {
  Fake(180, 185, 100, 200);
  g_fake.nr[180] = 1000;
  g_fake.nr[185] = 800;
}
/* Main peak at 100, highlight hill at 180 falling towards white. */
void LightSide(int lb, int le) {
  Fake(100, 180, lb, le);
  g_fake.nr[100] = 1000;
  for (int k = 101; k < 180; ++k) g_fake.nr[k] = 300;
}
void ShapeC2() {  // a clear valley at 245 below a rising tail
  LightSide(50, 250);
  for (int k = 180; k <= 245; ++k) g_fake.nr[k] = 600 - 7 * (k - 180);
  for (int k = 246; k <= 254; ++k) g_fake.nr[k] = 145 + 15 * (k - 245);
  g_fake.nr[255] = 290;
}
void ShapeC3() {  // a broad peak at 240
  LightSide(50, 250);
  for (int k = 180; k <= 220; ++k) g_fake.nr[k] = 600 - 10 * (k - 180);
  for (int k = 221; k <= 240; ++k) g_fake.nr[k] = 200 + 10 * (k - 220);
  for (int k = 241; k <= 255; ++k) g_fake.nr[k] = 400 - 20 * (k - 240);
}
void ShapeC5() {
  LightSide(50, 230);
  for (int k = 180; k <= 254; ++k) g_fake.nr[k] = 600 - 7 * (k - 180);
  g_fake.nr[255] = 80;
}
void ShapeB1() {
  Fake(200, 200, 50, 250);
  g_fake.nr[200] = 100;
  g_fake.nr[255] = 60;
}
void ShapeB21() {
  Fake(200, 200, 50, 250);
  for (int k = 60; k <= 254; ++k) g_fake.nr[k] = 1000 - 5 * (k > 200 ? k - 200 : 200 - k);
  g_fake.nr[255] = 10;
}
void ShapeB222(int far) {
  Fake(200, 200, 10, 250);
  g_fake.nr[199] = g_fake.nr[201] = 500;
  g_fake.nr[200] = 1000;
  g_fake.nr[230] = static_cast<uint64_t>(far);
}

TEST(PhotoGray, SyntheticHistogramsReachTheCases) {
  struct {
    const char* name;
    void (*shape)();
  } cases[] = {
      {"A1", ShapeA1},   {"C1", ShapeC1},   {"C2", ShapeC2},
      {"C3", ShapeC3},   {"C5", ShapeC5},   {"B1", ShapeB1},
      {"B21", ShapeB21}, {"B222B1", [] { ShapeB222(990); }}, {"B222B2", [] { ShapeB222(300); }},
  };
  const uint64_t w = 400, h = 300;
  for (const auto& c : cases) {
    c.shape();
    auto page = Noise(w, h, 11, 60, 200);
    int result = -1;
    const std::string log = RunFake(&page, w, h, &result);
    EXPECT_EQ(result, 0) << c.name;
    const std::string want = std::string("Case ") + c.name + "\n";
    EXPECT_NE(log.find(want), std::string::npos) << c.name << "\n" << log.substr(0, 2000);
    // Exactly one case line.
    size_t n = 0;
    for (size_t at = log.find("] Case "); at != std::string::npos; at = log.find("] Case ", at + 1)) ++n;
    EXPECT_EQ(n, 1u) << c.name;
  }
}

TEST(PhotoGray, TopAtMostTenLeavesThePageAlone) {
  // Case A1 with a wide range asks auto_level for a full stretch, which
  // a main peak at level 10 or below refuses.
  Fake(5, 180, 0, 250);
  g_fake.nr[5] = 1000;
  g_fake.nr[180] = 10;
  const uint64_t w = 300, h = 200;
  auto page = Noise(w, h, 12, 20, 230);
  const auto before = page;
  int result = -1;
  const std::string log = RunFake(&page, w, h, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.find("Case A1\n"), std::string::npos);
  EXPECT_NE(log.find("top <= 10\n"), std::string::npos);
  EXPECT_EQ(page, before);
}

/* ---- the tables the cases apply ---- */

/* The analysis state the fake hands over, replayed by hand: each case's
 * steps applied to an identity table through the public tone functions. */
struct Replay {
  uint64_t nr[256];
  uint8_t table[256];
  uint8_t top, th, oriTop, oriTopHigh;
  uint64_t n;
  int displacement;
  Replay(uint64_t w, uint64_t h) {
    std::memcpy(nr, g_fake.nr, sizeof nr);
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    top = oriTop = g_fake.top;
    th = oriTopHigh = g_fake.top_highlight;
    uint64_t nw = 0, nh = 0;
    int64_t factor = 0;
    EXPECT_TRUE(PGWorkSize(w, h, &nw, &nh, &factor, &displacement));
    n = nw * nh;
  }
  void AL(int option) { auto_level(n, table, nr, oriTop, oriTopHigh, top, th, option, displacement); }
  void HU(int p, uint8_t m) { highlight_up(table, nr, p, m); }
  void FM() { FindMax(nr, &top, &th); }
  int MOI() {
    int lo = 0, tp = 0, wm = 0;
    return MarkOnIt(nr, &lo, &tp, &wm, th, top);
  }
};

/* The same shape with every count multiplied: the case stays, and the
 * counts are large enough for auto_level's tests on a 3000000-pixel work
 * image. */
void Scaled(void (*shape)(), uint64_t k) {
  shape();
  for (auto& v : g_fake.nr) v *= k;
}

bool Identity(const uint8_t* t) {
  for (int k = 0; k < 256; ++k)
    if (t[k] != k) return false;
  return true;
}

/* Light side rising to white from 5 levels above th: MarkOnIt marks a top
 * and points at 254. Without the rise (rise false) it points nowhere. */
void LightHill(int top, int th, uint64_t E, uint64_t D, bool rise, uint64_t white) {
  Fake(top, th, 20, 250);
  g_fake.nr[top] = E;
  for (int k = top + 1; k < 180; ++k) g_fake.nr[k] = E / 10;
  for (int k = 180; k <= 254; ++k) {
    const int d = k > th ? k - th : th - k;
    g_fake.nr[k] = std::max<int64_t>(20, int64_t(D) - 3 * d);
  }
  if (rise)
    for (int k = th + 5; k <= 254; ++k) g_fake.nr[k] = 20 + 8 * (k - th - 5);
  g_fake.nr[255] = white;
}

/* A smooth picture without ink-like blocks: no text. */
std::vector<uint8_t> SmoothPage(uint64_t w, uint64_t h) {
  std::vector<uint8_t> page(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) page[y * w + x] = static_cast<uint8_t>(60 + (x + y) * 150 / (w + h));
  return page;
}

/* A page the text test finds text on: lines of dark marks on light
 * paper, both with noise, so that many levels pass through the table. */
std::vector<uint8_t> TextPage(uint64_t w, uint64_t h) {
  auto page = Noise(w, h, 21, 200, 250);
  std::mt19937 rng(22);
  std::uniform_int_distribution<int> ink(10, 50);
  for (uint64_t y = h / 4; y < 3 * h / 4; ++y)
    for (uint64_t x = w / 6; x < 5 * w / 6; ++x)
      if ((y / 4) % 3 == 0 && (x / 3) % 3 != 0) page[y * w + x] = static_cast<uint8_t>(ink(rng));
  return page;
}

TEST(PhotoGray, EachCaseAppliesItsTable) {
  const uint64_t w = 400, h = 300;
  enum Page { kNoise, kSmooth, kText };
  struct Case {
    const char* name;
    void (*shape)();
    Page page;                /* noise, a smooth picture (no text) or text */
    bool stays;               /* the case's table is the identity */
    bool second;              /* a second table, from the work image, follows */
    void (*replay)(Replay&);  /* the (first) table, step by step */
  };
  const Case cases[] = {
      /* top != top_highlight, a weak highlight (D < E/4) above 199 */
      {"A21", [] { LightHill(100, 215, 1000, 150, true, 30); }, kNoise, false, false,
       [](Replay& r) {
         const int p = r.MOI();
         EXPECT_EQ(p, 254);
         r.HU(p, 0);
         r.FM();
         r.AL(0);
       }},
      {"A22", [] { LightHill(100, 215, 100000, 15000, false, 3000); }, kNoise, false, false, [](Replay& r) { r.AL(0); }},
      /* counts too small for the window test: the page stays as it is */
      {"A22", [] { LightHill(100, 215, 1000, 150, false, 30); }, kNoise, true, false, [](Replay& r) { r.AL(0); }},
      /* a weak highlight at most 199: by the range, nothing, AL(0) or AL(2) */
      {"A1", ShapeA1, kNoise, true, false, [](Replay&) {}},
      {"A1",
       [] {
         ShapeA1();
         g_fake.LevelBeg = 10, g_fake.LevelEnd = 250;
         for (int k = 40; k <= 240; ++k) g_fake.nr[k] += 9;
       },
       kNoise, false, false, [](Replay& r) { r.AL(2); }},
      /* AL(0) whose window test fails on these small counts: unchanged */
      {"A1",
       [] {
         ShapeA1();
         g_fake.LevelBeg = 60, g_fake.LevelEnd = 220;
         for (int k = 40; k <= 240; ++k) g_fake.nr[k] += 9;
       },
       kNoise, true, false, [](Replay& r) { r.AL(0); }},
      /* a strong highlight (D >= E/4), wide range, no marks, th above 200 */
      {"C4", [] { LightHill(100, 215, 1000, 300, false, 30); }, kNoise, false, false,
       [](Replay& r) {
         r.HU(r.th, 0);
         r.FM();
         r.AL(0);
       }},
      {"C1", ShapeC1, kNoise, true, false, [](Replay&) {}},
      {"C2", [] { Scaled(ShapeC2, 1000); }, kNoise, false, false,
       [](Replay& r) {
         const int p = r.MOI();
         r.HU(p, 1);
         r.FM();
         r.AL(0);
       }},
      {"C3", [] { Scaled(ShapeC3, 1000); }, kNoise, false, true,
       [](Replay& r) {
         const int t = r.th, p = r.MOI();
         r.HU(p, 0);
         r.top = static_cast<uint8_t>((r.top + 255 - t) & 0xFF);
         r.FM();
         r.AL(1);
       }},
      {"C5", [] { Scaled(ShapeC5, 1000); }, kNoise, false, false, [](Replay& r) { r.AL(0); }},
      /* one dominant level with a rise to white: a point, lifted half way
       * to white when the white count is large */
      {"B221a", [] { LightHill(200, 200, 1000, 1000, true, 30); }, kSmooth, false, false,
       [](Replay& r) {
         int p = r.MOI();
         EXPECT_EQ(p, 254);
         if (r.nr[p] < 3 * r.nr[255]) p = (p + 255) / 2;
         r.HU(p, 0);
         r.FM();
       }},
      {"B221b", [] { LightHill(200, 200, 1000, 1000, true, 30); }, kText, false, true,
       [](Replay& r) {
         int p = r.MOI();
         if (r.nr[p] < 3 * r.nr[255]) p = (p + 255) / 2;
         r.HU(p, 0);
         r.FM();
         r.AL(1);
       }},
      /* one dominant level, no point, E < 10 W: text decides */
      {"B222A", [] { LightHill(200, 200, 1000, 1000, false, 150); }, kSmooth, false, false,
       [](Replay& r) { r.HU(r.th, 0); }},
      {"B222A",
       [] {
         LightHill(200, 200, 100000, 100000, false, 15000);
         for (int k = 60; k < 180; ++k) g_fake.nr[k] = 10000;
       },
       kText, false, false, [](Replay& r) { r.AL(0); }},
      /* a range of 127 or less: the highlight test, a shadow stretch */
      {"B222A",
       [] {
         LightHill(200, 200, 100000, 100000, false, 15000);
         for (int k = 100; k < 180; ++k) g_fake.nr[k] = 10000;
         g_fake.LevelBeg = 124;
       },
       kText, false, false, [](Replay& r) { r.AL(1); }},
      /* much white: text decides between nothing and the dark part's option */
      {"B1", ShapeB1, kSmooth, true, false, [](Replay&) {}},
      {"B1",
       [] {
         Scaled(ShapeB1, 1000);
         for (int k = 40; k < 190; ++k) g_fake.nr[k] = 2000;
       },
       kText, false, false,
       [](Replay& r) {
         uint64_t tmp = 0, tmp2 = 0;
         ScaleSum(r.nr, &tmp, &tmp2);
         r.AL(PGOptionB1(tmp, tmp2));
       }},
      {"B21", [] { Scaled(ShapeB21, 1000); }, kNoise, false, true, [](Replay& r) { r.AL(0); }},
      {"B222B1",
       [] {
         Scaled([] { ShapeB222(990); }, 1000);
         for (int k = 20; k <= 190; ++k) g_fake.nr[k] = 20000;
       },
       kNoise, false, false, [](Replay& r) { r.AL(0); }},
      /* the highlight raised by 25 and lifted; with text a second table */
      {"B222B2", [] { ShapeB222(300); }, kSmooth, false, false,
       [](Replay& r) {
         r.th = static_cast<uint8_t>(r.th + 25);
         r.HU(r.th, 0);
         r.FM();
       }},
      {"B222B2", [] { ShapeB222(300); }, kText, false, true,
       [](Replay& r) {
         r.th = static_cast<uint8_t>(r.th + 25);
         r.HU(r.th, 0);
         r.FM();
         r.AL(1);
       }},
  };
  for (const Case& c : cases) {
    c.shape();
    auto page = c.page == kText ? TextPage(w, h) : (c.page == kSmooth ? SmoothPage(w, h) : Noise(w, h, 11, 60, 200));
    const auto before = page;
    int result = -1;
    const std::string log = RunFake(&page, w, h, &result);
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_NE(log.find(std::string("Case ") + c.name + "\n"), std::string::npos) << c.name << " page " << c.page;
    Replay r(w, h);
    c.replay(r);
    EXPECT_EQ(Identity(r.table), c.stays) << c.name << " page " << c.page;
    if (!c.second) {
      size_t wrong = 0;
      for (size_t i = 0; i < page.size(); ++i) wrong += page[i] != r.table[before[i]];
      EXPECT_EQ(wrong, 0u) << c.name << " page " << c.page;
    } else {
      /* The second table is built from the work image again and maps the
       * page after the first: the result depends on the pixel only
       * through the first table. */
      int seen[256];
      std::fill(seen, seen + 256, -1);
      size_t clash = 0;
      for (size_t i = 0; i < page.size(); ++i) {
        int& s = seen[r.table[before[i]]];
        if (s < 0) s = page[i];
        clash += s != page[i];
      }
      EXPECT_EQ(clash, 0u) << c.name;
    }
  }
}

TEST(PGAutoLevel, WindowTestOfOptionZero) {
  auto identity = [](uint8_t* t) {
    for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k);
  };
  // Levels 50..50+range even: both ends hold n'/200 at once, so the range
  // alone decides. 100 levels or more: full stretch between the ends; 99:
  // the table stays.
  for (int range : {99, 100, 101, 150}) {
    const int b = 50, e = 50 + range;
    uint64_t nr[256] = {0};
    for (int k = b; k <= e; ++k) nr[k] = 1000;
    uint8_t t[256];
    identity(t);
    auto_level(uint64_t(range + 1) * 1000, t, nr, 100, 101, 100, 101, 0, 0);
    if (range < 100) {
      for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], k) << range;
      continue;
    }
    EXPECT_EQ(t[b], 0) << range;
    for (int k : {b + 1, (b + e) / 2, e - 1}) EXPECT_EQ(t[k], (k - b) * 255 / range) << range << " at " << k;
    EXPECT_EQ(t[e], 255) << range;
  }
  // A heavy dark end and a thin light one: only the wide-range rule (170
  // levels or more, one end holding n'/10) passes; at 169 nothing does.
  for (int light : {200, 189}) {
    uint64_t nr[256] = {0};
    nr[20] = 200000;
    for (int k = 21; k <= light; ++k) nr[k] = 25;
    uint8_t t[256];
    identity(t);
    auto_level(1000000, t, nr, 100, 101, 100, 101, 0, 0);
    if (light == 200) {
      EXPECT_EQ(t[20], 0);
      EXPECT_EQ(t[110], 90 * 255 / 180);
      EXPECT_EQ(t[200], 255);
    } else {
      for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], k) << k;
    }
  }
}

TEST(PGAutoLevel, HighlightTestOfOptionOne) {
  struct {
    bool whiteHeavy;
    int range;
    bool stretched;
  } cases[] = {{true, 83, false}, {true, 84, true}, {false, 62, false}, {false, 63, true}};
  for (const auto& c : cases) {
    uint64_t nr[256] = {0};
    uint64_t n = 1000;
    int beg, end;
    if (c.whiteHeavy) {  // white itself in the histogram: the range ends at 255
      end = 255;
      beg = 255 - c.range;
      for (int k = beg; k < 255; ++k) nr[k] = 1;
      nr[255] = 900;
    } else {
      beg = 100;
      end = 100 + c.range;
      for (int k = beg; k <= end; ++k) nr[k] = 10;
    }
    uint8_t t[256];
    for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k);
    auto_level(n, t, nr, 120, 121, 120, 121, 1, 0);
    if (!c.stretched) {
      for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], k) << c.range;
      continue;
    }
    // shadow stretch: up to begin black, from end on unchanged
    EXPECT_EQ(t[beg], 0) << c.range;
    EXPECT_EQ(t[beg - 10], 0) << c.range;
    const int mid = beg + c.range / 2;
    EXPECT_EQ(t[mid], (mid - beg) * end / c.range) << c.range;
    if (!c.whiteHeavy) {
      EXPECT_EQ(t[end], end);
      EXPECT_EQ(t[200], 200);
    }
  }
}

TEST(PGAutoLevel, ShadowStretchOfANegativeOption) {
  // The dark-pixel count starts the black point's accumulator: a large
  // count keeps begin at the first level, a small one moves it up to where
  // half a percent of the page lies below. The white point moves down to
  // half a percent from the top; levels above it stay as they are.
  struct {
    int option, begin;
  } cases[] = {{-1, 49}, {-400, 41}, {-600, 40}};
  for (const auto& c : cases) {
    uint64_t nr[256] = {0};
    for (int k = 40; k <= 220; ++k) nr[k] = 50;
    uint8_t t[256];
    for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k);
    auto_level(100000, t, nr, 120, 121, 120, 121, c.option, 0);
    const int end = 211;
    EXPECT_EQ(t[c.begin], 0) << c.option;
    EXPECT_EQ(t[c.begin + 1], 1 * end / (end - c.begin)) << c.option;
    EXPECT_EQ(t[100], (100 - c.begin) * end / (end - c.begin)) << c.option;
    EXPECT_EQ(t[end - 1], (end - 1 - c.begin) * end / (end - c.begin)) << c.option;
    EXPECT_EQ(t[end], end) << c.option;
    EXPECT_EQ(t[230], 230) << c.option;
  }
}

TEST(PGHighlightUp, ValleySearchLiftsAtTheValley) {
  // From level 180 (above the floor of 173) the counts fall to a valley at
  // 230 and rise after it: five falling levels below, five rising above
  // (each below the next).
  for (int rising : {6, 5}) {
    uint64_t nr[256] = {0};
    nr[100] = 5000;
    for (int k = 180; k <= 229; ++k) nr[k] = 1000 - 15 * (k - 180);
    nr[230] = 250;
    for (int k = 231; k <= 255; ++k) nr[k] = k - 230 <= rising ? 260 + 10 * (k - 231) : 200;
    uint64_t copy[256];
    std::memcpy(copy, nr, sizeof copy);
    uint8_t t[256];
    for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k);
    highlight_up(t, nr, 180, 1);
    if (rising == 5) {  // the fifth level above is a peak, not a slope: no valley
      for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], k);
      continue;
    }
    EXPECT_EQ(t[230], 255);
    EXPECT_EQ(t[229], 254);
    EXPECT_EQ(t[100], 125);
    EXPECT_EQ(t[231], 255);
    // the histogram through the lift: levels below 230 moved up by 25,
    // 230 and above summed into white
    EXPECT_EQ(nr[125], copy[100]);
    EXPECT_EQ(nr[205], copy[180]);
    uint64_t white = 0;
    for (int k = 230; k < 256; ++k) white += copy[k];
    EXPECT_EQ(nr[255], white);
    EXPECT_EQ(nr[100], 0u);
  }
}

TEST(PhotoGray, SecondTableOptions) {
  // B1 and B221b part at an empty dark side.
  EXPECT_EQ(PGOptionB1(0, 5000), 1);
  EXPECT_EQ(PGOptionB221b(0, 5000), 0);
  struct {
    uint64_t tmp, tmp2;
    int b1, b221b;
  } cases[] = {{600, 5000, 2, 2}, {500, 5000, 1, 1}, {151, 5000, 1, 1}, {150, 5000, 0, 0}, {0, 0, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PGOptionB1(c.tmp, c.tmp2), c.b1) << c.tmp;
    EXPECT_EQ(PGOptionB221b(c.tmp, c.tmp2), c.b221b) << c.tmp;
  }
}

TEST(PhotoGray, OutOfMemoryGivesAnExactCopy) {
  const uint64_t w = 300, h = 200;
  const auto page = Noise(w, h, 13, 40, 220);
  ShapeB1();  // reaches CheckWord
  PGSetAnalysisHook(UseFake);
  // 1: the work image, 2: the border scratch, 3 and 4: CheckWord's buffers.
  for (int failAt : {1, 3, 4}) {
    TempDebugFolder folder;
    nDebugLevel = OV_DEBUG_IMAGES | 1;
    auto in = page;
    std::vector<uint8_t> out(page.size(), 0);
    CgFailAllocation(failAt);
    const int result = PhotoGray(out.data(), in.data(), w, h);
    CgFailAllocation(0);
    EXPECT_EQ(result, 1) << failAt;
    EXPECT_EQ(out, page) << failAt;
    EXPECT_EQ(in, page) << failAt;
    const std::string outName = "PGOutput_" + std::to_string(PGPageCount) + ".tif";
    EXPECT_TRUE(std::filesystem::exists(folder.File("PGInput_" + std::to_string(PGPageCount) + ".tif")));
    // The work-image failure writes no output dump; CheckWord's does.
    EXPECT_EQ(std::filesystem::exists(folder.File(outName)), failAt != 1) << failAt;
    EXPECT_EQ(CgLiveAllocations(), 0) << failAt;
  }
  // Without a border scratch the analysis goes on as without bands.
  auto in = page;
  std::vector<uint8_t> out(page.size());
  CgFailAllocation(2);
  EXPECT_EQ(PhotoGray(out.data(), in.data(), w, h), 0);
  CgFailAllocation(0);
  PGSetAnalysisHook(nullptr);
}

TEST(PhotoGray, InPlaceEqualsSeparateBuffers) {
  const uint64_t w = 640, h = 480;
  std::vector<uint8_t> page(w * h);
  std::mt19937 rng(14);
  std::normal_distribution<double> n(0, 6);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const double g = 60 + 150.0 * (x + y) / (w + h) + n(rng);
      page[y * w + x] = static_cast<uint8_t>(std::clamp(g, 1.0, 254.0));
    }
  auto a = page, b = page;
  std::vector<uint8_t> out(page.size());
  EXPECT_EQ(PhotoGray(out.data(), a.data(), w, h), 0);
  EXPECT_EQ(PhotoGray(b.data(), b.data(), w, h), 0);
  EXPECT_EQ(out, b);
  EXPECT_EQ(a, b);  // the input is mapped too
}

/* ---- helpers ---- */

TEST(PGInitial, EdgeCases) {
  PGAnalysis s{};
  auto reset = [&s] {
    s.top = 0;
    s.top_highlight = 255;
    s.LevelBeg = 255;
    s.LevelEnd = 0;
    s.OriTop = s.OriTopHigh = 0;
    s.insert_h = 0;
  };
  // Only pure black and white: empty histogram.
  const uint64_t w = 40, h = 30;
  std::vector<uint8_t> bw(w * h);
  for (uint64_t i = 0; i < bw.size(); ++i) bw[i] = i % 2 ? 255 : 0;
  bw[bw.size() - 1] = 0;
  reset();
  Initial(s.table, s.nr, bw.data(), w, h, &s.top, &s.top_highlight, &s.LevelBeg, &s.LevelEnd, &s.OriTopHigh,
          &s.OriTop, &s.insert_h, 0);
  EXPECT_EQ(s.LevelBeg, 0);
  EXPECT_EQ(s.LevelEnd, 255);
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(s.top_highlight, 255);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(s.table[k], k);
  // Uniform bottom rows are counted.
  std::vector<uint8_t> page = Noise(w, h, 15, 20, 200);
  for (uint64_t y = h - 7; y < h; ++y) std::fill_n(&page[y * w], w, 90);
  reset();
  Initial(s.table, s.nr, page.data(), w, h, &s.top, &s.top_highlight, &s.LevelBeg, &s.LevelEnd, &s.OriTopHigh,
          &s.OriTop, &s.insert_h, 0);
  EXPECT_EQ(s.insert_h, 7u);
  // One tail byte differs: the caller's value stays.
  page[w * h - 12] = 91;
  reset();
  s.insert_h = 0;
  Initial(s.table, s.nr, page.data(), w, h, &s.top, &s.top_highlight, &s.LevelBeg, &s.LevelEnd, &s.OriTopHigh,
          &s.OriTop, &s.insert_h, 0);
  EXPECT_EQ(s.insert_h, 0u);
  // Smoothing of a single level: tails of three quarters and a half.
  std::vector<uint8_t> one(w * h, 255);
  std::fill_n(one.begin(), 400, 100);
  reset();
  Initial(s.table, s.nr, one.data(), w, h, &s.top, &s.top_highlight, &s.LevelBeg, &s.LevelEnd, &s.OriTopHigh,
          &s.OriTop, &s.insert_h, 1);
  // 99: v = (0 + 400) / 2, (200 + 400) / 2; 100: (400 + 0) / 2;
  // 101: v = (200 + 0) / 2, (100 + 0) / 2; 102: v = 25, 12.
  EXPECT_EQ(s.nr[98], 0u);
  EXPECT_EQ(s.nr[99], 300u);
  EXPECT_EQ(s.nr[100], 200u);
  EXPECT_EQ(s.nr[101], 50u);
  EXPECT_EQ(s.nr[102], 12u);
  EXPECT_EQ(s.top, 100);
  EXPECT_EQ(s.LevelBeg, 100);
}

TEST(PGInitial, DarkBottomBandIsWhitened) {
  const uint64_t w = 200, h = 160;
  std::vector<uint8_t> page(w * h, 200);
  for (uint64_t y = h - 12; y < h; ++y) std::fill_n(&page[y * w], w, 40);  // 16 levels away from paper
  uint64_t t, d, l, r;
  uint8_t mainColor, marked;
  CheckEdge(page.data(), h, w, &t, &d, &l, &r, &mainColor, &marked);
  EXPECT_EQ(d, 12u);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(mainColor, 200);
  EXPECT_EQ(marked, 40);
  PGAnalysis s{};
  s.top_highlight = 255;
  s.LevelBeg = 255;
  Initial(s.table, s.nr, page.data(), w, h, &s.top, &s.top_highlight, &s.LevelBeg, &s.LevelEnd, &s.OriTopHigh,
          &s.OriTop, &s.insert_h, 0);
  EXPECT_EQ(page[(h - 1) * w], 255);
  EXPECT_EQ(page[(h - 13) * w], 200);
  EXPECT_EQ(s.LevelBeg, 200);
  // The crop flag suppresses every band.
  SetCrop(1);
  CheckEdge(page.data(), h, w, &t, &d, &l, &r, &mainColor, &marked);
  SetCrop(0);
  EXPECT_EQ(d, 0u);
  // A band close to the page colour is no border.
  std::vector<uint8_t> near(w * h, 200);
  for (uint64_t y = h - 12; y < h; ++y) std::fill_n(&near[y * w], w, 165);
  CheckEdge(near.data(), h, w, &t, &d, &l, &r, &mainColor, &marked);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(marked, mainColor);
  // Fewer than 16 rows: no top or bottom band.
  std::vector<uint8_t> low(w * 15, 200);
  for (uint64_t y = 10; y < 15; ++y) std::fill_n(&low[y * w], w, 20);
  CheckEdge(low.data(), 15, w, &t, &d, &l, &r, &mainColor, &marked);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(t, 0u);
  // Without its scratch: no band.
  CgFailAllocation(1);
  CheckEdge(page.data(), h, w, &t, &d, &l, &r, &mainColor, &marked);
  CgFailAllocation(0);
  EXPECT_EQ(d, 0u);
}

TEST(PGFindMax, NeverPicksWhiteAndKeepsOnEmpty) {
  uint64_t nr[256] = {0};
  uint8_t top = 7, th = 9;
  FindMax(nr, &top, &th);
  EXPECT_EQ(top, 7);
  EXPECT_EQ(th, 9);
  nr[255] = 1000;
  nr[40] = 5;
  nr[180] = 3;
  nr[181] = 3;
  FindMax(nr, &top, &th);
  EXPECT_EQ(top, 40);
  EXPECT_EQ(th, 180);
  uint64_t tmp, tmp2;
  ScaleSum(nr, &tmp, &tmp2);
  EXPECT_EQ(tmp, 5u);
  EXPECT_EQ(tmp2, 1011u);
}

TEST(PGMarkOnIt, EdgeCases) {
  int low = 9, topm = 9, white = 0;
  // One smooth hill: no marks, no point.
  uint64_t nr[256] = {0};
  for (int k = 0; k < 256; ++k) nr[k] = static_cast<uint64_t>(std::max(0, 2000 - 3 * (k - 200) * (k - 200)));
  EXPECT_EQ(MarkOnIt(nr, &low, &topm, &white, 200, 200), 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(topm, 0);
  EXPECT_EQ(white, 0);
  // Two clear hills and nothing qualifying above: WhiteMark.
  uint64_t two[256] = {0};
  for (int k = 0; k < 256; ++k)
    two[k] = static_cast<uint64_t>(std::max(0, 900 - 9 * (k - 100) * (k - 100)) +
                                   std::max(0, 1000 - 10 * (k - 190) * (k - 190)));
  white = 0;
  EXPECT_EQ(MarkOnIt(two, &low, &topm, &white, 190, 100), 0);
  EXPECT_EQ(white, 1);
  // A wiggle in a rising slope is ironed away: one peak only.
  uint64_t wig[256] = {0};
  for (int k = 150; k <= 230; ++k) wig[k] = 100 + 10 * (k - 150);
  for (int k = 231; k < 256; ++k) wig[k] = wig[230] - 20 * (k - 230);
  wig[180] = wig[181] + 1;  // 1, 1, 2, 1, 1
  white = 0;
  EXPECT_EQ(MarkOnIt(wig, &low, &topm, &white, 230, 230), 0);
  EXPECT_EQ(white, 0);
  // A small peak at 253 qualifies with a right side of two levels, since
  // its extents add up to 20; the same peak at 250 does not.
  for (int at : {253, 250}) {
    uint64_t edge[256] = {0};
    for (int k = 190; k <= 210; ++k) edge[k] = static_cast<uint64_t>(1000 - 40 * std::abs(k - 200));
    for (int k = at - 13; k <= at; ++k) edge[k] = static_cast<uint64_t>(100 + 10 * (k - at + 13));
    edge[at + 1] = 150;
    edge[at + 2] = 120;
    EXPECT_EQ(MarkOnIt(edge, &low, &topm, &white, 200, 200), at == 253 ? 253 : 0) << at;
    EXPECT_EQ(topm, at == 253 ? 1 : 0);
    EXPECT_EQ(low, 0);
  }
}

TEST(PGCheckWord, TextAndPlainPictures) {
  const uint64_t w = 600, h = 450;
  // A smooth picture without ink-like blocks.
  std::vector<uint8_t> photo(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) photo[y * w + x] = static_cast<uint8_t>(60 + (x + y) * 150 / (w + h));
  EXPECT_EQ(CheckWord(photo.data(), w, h, 0, 200, 0), 0);
  // Text lines in the middle.
  std::vector<uint8_t> text(w * h, 230);
  for (uint64_t y = h / 4; y < 3 * h / 4; ++y)
    for (uint64_t x = w / 6; x < 5 * w / 6; ++x)
      if ((y / 4) % 3 == 0 && (x / 3) % 3 != 0) text[y * w + x] = 30;
  EXPECT_EQ(CheckWord(text.data(), w, h, 0, 200, 0), 1);
  // The same ink only in the top ninth weighs 1 per pixel.
  std::vector<uint8_t> top(w * h, 230);
  for (uint64_t y = 0; y < h / 9 - 1; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if ((y / 4) % 3 == 0 && (x / 3) % 3 != 0) top[y * w + x] = 30;
  EXPECT_EQ(CheckWord(top.data(), w, h, 0, 200, 0), 0);
  // Every row uniform at the bottom: nothing to look at.
  EXPECT_EQ(CheckWord(text.data(), w, h, h, 200, 0), 0);
  // Out of memory.
  CgFailAllocation(1);
  EXPECT_EQ(CheckWord(text.data(), w, h, 0, 200, 0), -1);
  CgFailAllocation(2);
  EXPECT_EQ(CheckWord(text.data(), w, h, 0, 200, 0), -1);
  EXPECT_EQ(CgLiveAllocations(), 0);
  CgFailAllocation(0);
}

TEST(PGCutCorner, RunsFromTheCorners) {
  const uint64_t w = 20, h = 10;
  std::vector<uint8_t> img(w * h, 128);
  for (uint64_t y = 0; y < 4; ++y)
    for (uint64_t x = 0; x < 6 - y; ++x) img[y * w + x] = 255;
  uint64_t c[4][2];
  EXPECT_EQ(CutCorner(img.data(), c, h, w), 1);
  EXPECT_EQ(c[0][0], 4u);
  EXPECT_EQ(c[0][1], 6u);
  EXPECT_EQ(c[3][0], 0u);
  EXPECT_EQ(CutCornerBlack(img.data(), c, h, w), 0);
  img[(h - 1) * w + w - 1] = 0;
  img[(h - 2) * w + w - 1] = 0;
  img[(h - 1) * w + w - 2] = 0;
  img[(h - 1) * w + w - 3] = 0;
  EXPECT_EQ(CutCornerBlack(img.data(), c, h, w), 8);
  EXPECT_EQ(c[3][0], 2u);
  EXPECT_EQ(c[3][1], 3u);
  EXPECT_EQ(c[0][0], 0u);
}

TEST(PGAutoLevel, NothingAboveTheFirstWhiteFallsBack) {
  std::mt19937 rng(16);
  for (int trial = 0; trial < 400; ++trial) {
    uint64_t nr[256];
    const int lo = static_cast<int>(rng() % 120), hi = 130 + static_cast<int>(rng() % 126);
    for (int k = 0; k < 256; ++k) nr[k] = k >= lo && k <= hi ? rng() % 3000 : 0;
    uint8_t table[256];
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    if (trial % 3 == 0) highlight_up(table, nr, 150 + static_cast<int>(rng() % 100), static_cast<uint8_t>(trial % 2));
    const int options[] = {0, 1, 2, -static_cast<int>(rng() % 5000), 3};
    const int option = options[trial % 5];
    const uint8_t top = static_cast<uint8_t>(11 + rng() % 240);
    auto_level(1000000, table, nr, top, static_cast<uint8_t>(top + 1), top, top, option, trial % 4);
    int first = -1;
    for (int k = 0; k < 256; ++k)
      if (table[k] == 255) {
        first = k;
        break;
      }
    if (first < 0) continue;
    for (int k = first; k < 256; ++k) ASSERT_EQ(table[k], 255) << "trial " << trial << " level " << k;
  }
}

TEST(PGAutoLevel, FullStretchBetweenTheOccupiedEnds) {
  // Levels 60..200 occupied evenly: option 2 stretches the table and
  // rewrites the histogram through it.
  uint64_t nr[256] = {0};
  for (int k = 60; k <= 200; ++k) nr[k] = 1000;
  uint8_t table[256];
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
  auto_level(141000, table, nr, 100, 101, 100, 100, 2, 0);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[60], 0);
  EXPECT_EQ(table[255], 255);
  EXPECT_EQ(table[200], 255);
  for (int k = 1; k < 256; ++k) EXPECT_GE(table[k], table[k - 1]);
  EXPECT_GT(table[130], 100);
  EXPECT_LT(table[130], 160);
  uint64_t total = 0;
  for (int k = 0; k < 256; ++k) total += nr[k];
  EXPECT_EQ(total, 141000u);
}

TEST(PGHighlightUp, LiftsAndRewrites) {
  uint8_t table[256];
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
  uint64_t nr[256] = {0};
  nr[100] = 10;
  nr[220] = 7;
  nr[240] = 5;
  highlight_up(table, nr, 230, 0);
  EXPECT_EQ(table[230], 255);
  EXPECT_EQ(table[100], 125);
  EXPECT_EQ(table[231], 255);
  EXPECT_EQ(nr[125], 10u);
  EXPECT_EQ(nr[245], 7u);
  EXPECT_EQ(nr[255], 5u);
  // Mode 1 without a clear valley keeps the table.
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
  highlight_up(table, nr, 180, 1);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(table[k], k);
}

}  // namespace

namespace {

TEST(PGLineResizers, ZoomingAndShrinking) {
  // 3 x 3 image of 8-bit rows: zoomed by 2 x 3, shrunk by 2 x 2.
  uint8_t rows[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  uint8_t* lines[3] = {rows[0], rows[1], rows[2]};
  PGLineImage in{lines, 8, 3, 3}, out{};
  ASSERT_EQ(Zooming(&in, &out, 2, 3, 0), 0);
  EXPECT_EQ(out.width, 9u);
  EXPECT_EQ(out.height, 6u);
  EXPECT_EQ(out.Data2[5][8], 90);
  EXPECT_EQ(out.Data2[2][3], 50);
  FreeMemoryInternal(out.Data2);
  PGLineImage small{};
  ASSERT_EQ(Shrinking(&in, &small, 2, 2, 0), 0);
  EXPECT_EQ(small.width, 2u);
  EXPECT_EQ(small.height, 2u);
  EXPECT_EQ(small.Data2[0][0], 10);  // border: copied
  EXPECT_EQ(small.Data2[1][1], 90);
  FreeMemoryInternal(small.Data2);
  uint8_t big[5][5];
  uint8_t* bl[5];
  for (int y = 0; y < 5; ++y) {
    bl[y] = big[y];
    for (int x = 0; x < 5; ++x) big[y][x] = static_cast<uint8_t>(10 * y + x);
  }
  PGLineImage b5{bl, 8, 5, 5}, s5{};
  ASSERT_EQ(Shrinking(&b5, &s5, 2, 2, 0), 0);
  EXPECT_EQ(s5.Data2[1][1], 22);  // mean of the 3 x 3 around (2, 2)
  FreeMemoryInternal(s5.Data2);
  // Other depths are refused and leave the output alone.
  PGLineImage deep{lines, 16, 3, 3}, none{};
  EXPECT_EQ(Zooming(&deep, &none, 2, 2, 0), -1);
  EXPECT_EQ(Shrinking(&deep, &none, 2, 2, 0), -1);
  EXPECT_EQ(none.Data2, nullptr);
}

}  // namespace
