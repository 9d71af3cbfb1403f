/*
 * mrd_template_test.cpp - where the zone's characters stand: the template
 * method's choices on drawn gap masks (family by normalised score and
 * document letter, the anchor's start column, boundary snapping, the wide
 * flag), the document-letter probe of the block method, and the spacing
 * step's segments.
 *
 * The classifier and the template method are wrapped (linker wraps): the
 * classifier answers a scripted letter for each box while a test sets a
 * script; the template method records what the block method hands it and,
 * while a test asks, ends the block method there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane.h"
#include "recognition/mrdblock.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdtemplate.h"

#define MRD_CLASSIFY_SYM _Z20MRDClassifyCharacterPKhiiiiiiPiPdS1_S2_S1_S1_P10MRDNetworkPKS4_h
#define MRD_METHOD_SYM _Z17MRDMethodTemplatePKhS0_iiiiiiiiiiiPK18MRDLineTemplateSetP7MRDLineS0_hi
#define MRD_CAT2(a, b) a##b
#define MRD_CAT(a, b) MRD_CAT2(a, b)

namespace {

/* The scripted classifier: the letter for a box's left column; empty: the
 * real classifier answers. */
std::function<char(int left)> g_letterAt;
std::vector<int> g_classifiedLefts;

struct MethodCall {
  uint8_t letterCode;
  int32_t anchor;
  int centre[3];
};
bool g_stopAtMethod = false;
std::vector<MethodCall> g_methodCalls;

}  // namespace

extern "C" int MRD_CAT(__real_, MRD_CLASSIFY_SYM)(const uint8_t*, int, int, int, int, int, int, int32_t*, double*,
                                                  int32_t*, double*, int32_t*, int32_t*, MRDNetwork*,
                                                  MRDNetwork* const*, uint8_t);
extern "C" int MRD_CAT(__wrap_, MRD_CLASSIFY_SYM)(const uint8_t* image, int width, int height, int left, int top,
                                                  int right, int bottom, int32_t* outClass, double* outScore,
                                                  int32_t* candClasses, double* candScores, int32_t* candVotes,
                                                  int32_t* candCount, MRDNetwork* single, MRDNetwork* const* table,
                                                  uint8_t mode) {
  if (!g_letterAt)
    return MRD_CAT(__real_, MRD_CLASSIFY_SYM)(image, width, height, left, top, right, bottom, outClass, outScore,
                                              candClasses, candScores, candVotes, candCount, single, table, mode);
  g_classifiedLefts.push_back(left);
  const char letter = g_letterAt(left);
  const char* at = std::strchr(kMRDAlphabet2, letter);
  *outClass = at != nullptr && letter != 0 ? static_cast<int32_t>(at - kMRDAlphabet2) : 0;
  *outScore = *outClass != 0 ? 1.0 : 0.0;
  if (candCount != nullptr) *candCount = *outClass != 0 ? 1 : 0;
  return 0;
}

extern "C" int MRD_CAT(__real_, MRD_METHOD_SYM)(const uint8_t*, const uint8_t*, int, int, int, int, int, int, int, int,
                                                int, int, int, const MRDLineTemplateSet*, MRDLine*, const uint8_t*,
                                                uint8_t, int32_t);
extern "C" int MRD_CAT(__wrap_, MRD_METHOD_SYM)(const uint8_t* mask, const uint8_t* gray, int width, int height,
                                                int centre1, int centre2, int centre3, int top1, int bottom1,
                                                int top2, int bottom2, int top3, int bottom3,
                                                const MRDLineTemplateSet* set, MRDLine* lines,
                                                const uint8_t* thirdLine, uint8_t letterCode, int32_t anchor) {
  g_methodCalls.push_back({letterCode, anchor, {centre1, centre2, centre3}});
  if (g_stopAtMethod) return ERR_NOTSUPPORT;
  return MRD_CAT(__real_, MRD_METHOD_SYM)(mask, gray, width, height, centre1, centre2, centre3, top1, bottom1, top2,
                                          bottom2, top3, bottom3, set, lines, thirdLine, letterCode, anchor);
}

namespace {

/* Every box reads as one letter while in scope. */
struct Script {
  explicit Script(std::function<char(int)> f) {
    g_letterAt = std::move(f);
    g_classifiedLefts.clear();
  }
  ~Script() { g_letterAt = nullptr; }
};

/* Boundary c of a comb of N characters and length L: (int)(c p) + 10. */
int Boundary(int L, int N, int c) { return static_cast<int>(c * (static_cast<double>(L - 20) / N)) + 10; }

/* The gap columns of a comb at an offset: margins and boundaries. */
void Comb(uint8_t* row, int offset, int L, int N) {
  for (int x = 0; x < 10; ++x) row[offset + x] = MRD_GAP, row[offset + L - 10 + x] = MRD_GAP;
  for (int c = 0; c <= N; ++c) row[offset + Boundary(L, N, c)] = MRD_GAP;
}

/* A two- or three-line zone's gap mask; line l has its top, centre and
 * bottom rows; the centre and top rows carry the combs. */
struct Zone {
  int W, H;
  int top[3], centre[3], bottom[3];
  bool three;
  std::vector<uint8_t> mask, gray;
  std::vector<MRDObject> objects;
  MRDLine lines[3];
  Zone(int w, int lineHeight, bool threeLines) : W(w), three(threeLines) {
    const int n = three ? 3 : 2;
    H = n * (lineHeight + 4);
    for (int l = 0; l < 3; ++l) {
      top[l] = l < n ? 2 + l * (lineHeight + 4) : 0;
      bottom[l] = l < n ? top[l] + lineHeight - 1 : 0;
      centre[l] = l < n ? (top[l] + bottom[l]) >> 1 : 0;
    }
    mask.assign(static_cast<size_t>(W) * H, 0);
    gray.assign(mask.size(), 128);
    objects.assign(3 * static_cast<size_t>(W), MRDObject{});
    for (int l = 0; l < 3; ++l) {
      lines[l] = MRDLine{};
      lines[l].pObjects = objects.data() + static_cast<size_t>(l) * W;
      lines[l].first = lines[l].last = -1;
    }
  }
  uint8_t* Row(int y) { return mask.data() + static_cast<size_t>(y) * W; }
  void AddComb(int offset, int L, int N) {
    for (int l = 0; l < (three ? 3 : 2); ++l) Comb(Row(centre[l]), offset, L, N), Comb(Row(top[l]), offset, L, N);
  }
  int Run(const MRDLineTemplateSet* set, uint8_t letterCode, int32_t anchor) {
    const uint8_t third = three ? 1 : 0;
    return MRDMethodTemplate(mask.data(), gray.data(), W, H, centre[0], centre[1], centre[2], top[0], bottom[0], top[1],
                             bottom[1], top[2], bottom[2], set, lines, &third, letterCode, anchor);
  }
};

class MRDTemplateMethod : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new MRDLineTemplateSet();
    std::memset(set_, 0, sizeof *set_);
    ASSERT_EQ(MRDTemplateCreate(set_), 0);
  }
  static void TearDownTestSuite() {
    MRDTemplateFree(set_);
    delete set_;
    set_ = nullptr;
  }
  static MRDLineTemplateSet* set_;
};
MRDLineTemplateSet* MRDTemplateMethod::set_ = nullptr;

/* A 44 comb of 724 (pitch 16) at column 20 and a 36 comb of 596 (pitch 16)
 * at column 774, each matching every position on both lines (normalised
 * score 1) unless spoilt; the letter read decides which families accept. */
TEST_F(MRDTemplateMethod, FamilyByNormalisedScoreAndLetter) {
  enum Comb44 { kNone44, kWhole44 };
  enum Comb36 { kNone36, kWhole36, kSpoilt36 };
  struct Case {
    const char* what;
    Comb44 c44;
    Comb36 c36;
    uint8_t code;
    char letter;
    int result, chars;
  };
  const Case cases[] = {
      {"equal scores: the 36 family", kWhole44, kWhole36, 2, 'V', 0, 36},
      {"equal scores, no letter code", kWhole44, kWhole36, 0, 'V', 0, 36},
      {"44 strictly higher", kWhole44, kSpoilt36, 2, 'V', 0, 44},
      {"only 36", kNone44, kWhole36, 0, 'V', 0, 36},
      {"P: the 36 family is never tried", kWhole44, kWhole36, 1, 'V', 0, 44},
      {"P without a 44 comb", kNone44, kWhole36, 1, 'V', ERR_NOTSUPPORT, 0},
      {"letter P read: only the 44 family accepts", kWhole44, kWhole36, 0, 'P', 0, 44},
      {"letter I read: no two-line family accepts", kWhole44, kWhole36, 0, 'I', ERR_NOTSUPPORT, 0},
      {"nothing read", kWhole44, kWhole36, 0, '?', ERR_NOTSUPPORT, 0},
  };
  const int o44 = 20, o36 = 774;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zone z(1400, 10, false);
    if (c.c44 == kWhole44) z.AddComb(o44, 724, 44);
    if (c.c36 != kNone36) z.AddComb(o36, 596, 36);
    if (c.c36 == kSpoilt36) z.Row(z.centre[1])[o36 + Boundary(596, 36, 5) + 8] = MRD_GAP; /* a centre on a gap */
    int32_t u = 0;
    MRDEstimateCharPitch(z.mask.data(), z.W, z.H, z.centre[0], z.centre[1], z.centre[2], &u);
    ASSERT_EQ(u, 16);
    Script script([&](int) { return c.letter; });
    ASSERT_EQ(z.Run(set_, c.code, -1), c.result);
    if (c.result != 0) {
      EXPECT_EQ(z.lines[0].first, -1);
      continue;
    }
    for (int l = 0; l < 2; ++l) {
      EXPECT_EQ(z.lines[l].count, c.chars);
      EXPECT_EQ(z.lines[l].first, 0);
      EXPECT_EQ(z.lines[l].last, c.chars - 1);
      EXPECT_EQ(z.lines[l].pObjects[0].left, (c.chars == 44 ? o44 : o36) + 10);
    }
    EXPECT_EQ(z.lines[2].first, -1);
    EXPECT_EQ(z.lines[2].last, -1);
  }
}

/* The search starts at the anchor less u + 10 (u = 16), never left of
 * column 0: a 36 comb at column 0 is found with an anchor up to 26. */
TEST_F(MRDTemplateMethod, AnchorNearTheLeftEdgeStartsAtColumnZero) {
  struct Case {
    int32_t anchor;
    int result;
  };
  for (const Case& c : {Case{-1, 0}, Case{5, 0}, Case{20, 0}, Case{26, 0}, Case{27, ERR_NOTSUPPORT},
                        Case{300, ERR_NOTSUPPORT}}) {
    SCOPED_TRACE(c.anchor);
    Zone z(636, 10, false);
    z.AddComb(0, 596, 36);
    Script script([](int) { return 'V'; });
    ASSERT_EQ(z.Run(set_, 2, c.anchor), c.result);
    if (c.result == 0) EXPECT_EQ(z.lines[0].pObjects[0].left, 10);
  }
}

/* Boundaries snap on the line's top row of the mask: onto a gap beside
 * them when only one side is a gap; a boundary on a gap, or with gaps or
 * ink on both sides, stays. */
TEST_F(MRDTemplateMethod, BoundariesSnapOnTheTopRow) {
  const int o = 20, L = 596, N = 36;
  Zone z(660, 10, false);
  z.AddComb(o, L, N);
  uint8_t* top = z.Row(z.top[0]);
  auto b = [&](int k) { return o + Boundary(L, N, k); };
  top[b(3)] = 0, top[b(3) + 1] = MRD_GAP;                          /* gap right only: one right */
  top[b(5)] = 0, top[b(5) - 1] = MRD_GAP;                          /* gap left only: one left */
  top[b(7)] = 0, top[b(7) - 1] = MRD_GAP, top[b(7) + 1] = MRD_GAP; /* both: stays */
  top[b(9)] = 0;                                                   /* neither: stays */
  Script script([](int) { return 'V'; });
  ASSERT_EQ(z.Run(set_, 2, -1), 0);
  struct Expect {
    int k, left, right;
  };
  const MRDObject* c = z.lines[0].pObjects;
  for (const Expect& e : {Expect{2, b(2), b(3) + 1}, Expect{3, b(3) + 1, b(4)}, Expect{4, b(4), b(5) - 1},
                          Expect{5, b(5) - 1, b(6)}, Expect{7, b(7), b(8)}, Expect{9, b(9), b(10)},
                          Expect{11, b(11), b(12)}}) {
    SCOPED_TRACE(e.k);
    EXPECT_EQ(c[e.k].left, e.left);
    EXPECT_EQ(c[e.k].right, e.right);
    EXPECT_EQ(c[e.k].width, e.right - e.left + 1);
    EXPECT_EQ(c[e.k].centreX, (e.left + e.right) / 2.0);
    EXPECT_EQ(c[e.k].top, z.top[0]);
    EXPECT_EQ(c[e.k].height, 10);
  }
  /* the second line's top row holds the plain comb: nothing moves */
  EXPECT_EQ(z.lines[1].pObjects[3].left, b(3));
  EXPECT_EQ(z.lines[1].pObjects[4].right, b(5));
}

/* One comb of 30 characters in the 30 family's first slot (the others
 * empty), at pitch p: cells are p + 1 wide. The wide flag needs a width
 * above 5 and below the line height. */
TEST(MRDTemplateWideFlag, NoFlagAtFivePixelsOrBelowTheHeight) {
  struct Case {
    int pitch, lineHeight;
    uint8_t wide;
  };
  for (const Case& c : {Case{4, 12, 0}, Case{5, 12, 1}, Case{16, 17, 0}, Case{16, 18, 1}}) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " height " << c.lineHeight);
    const int N = 30, L = 20 + c.pitch * N;
    std::vector<QUIL_GEO_POINT> no(N + 21), ch(N);
    std::vector<int32_t> noAddr(N + 21), chAddr(N);
    int at = 0;
    for (int x = 0; x < 10; ++x) no[at++] = {x, 0};
    for (int k = 0; k <= N; ++k) no[at++] = {Boundary(L, N, k), 0};
    for (int x = L - 10; x < L; ++x) no[at++] = {x, 0};
    for (int k = 0; k < N; ++k) ch[k] = {(no[10 + k].x + no[11 + k].x) >> 1, 0};
    for (int i = 0; i < N + 21; ++i) noAddr[i] = no[i].x;
    for (int k = 0; k < N; ++k) chAddr[k] = ch[k].x;
    auto set = std::make_unique<MRDLineTemplateSet>();
    std::memset(set.get(), 0, sizeof *set);
    set->count44 = 88, set->count36 = 72, set->count30 = 60;
    MRDLineTemplate& t = set->family30[0];
    t.NoCharRoundAddress = noAddr.data(), t.NoCharRoundPoint = no.data(), t.NoCharRoundSize = N + 21;
    t.CharRoundAddress = chAddr.data(), t.CharRoundPoint = ch.data(), t.CharRoundSize = N;
    t.TemplateLength = L, t.CharPitch = c.pitch;
    Zone z(L + 40, c.lineHeight, true);
    z.AddComb(20, L, N);
    Script script([](int) { return 'I'; });
    ASSERT_EQ(z.Run(set.get(), 0, -1), 0);
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(z.lines[l].count, N);
      for (int k = 0; k < N; ++k) {
        ASSERT_EQ(z.lines[l].pObjects[k].width, c.pitch + 1) << l << " " << k;
        ASSERT_EQ(z.lines[l].pObjects[k].wide, c.wide) << l << " " << k;
      }
    }
  }
}

/* The block method's document-letter probe on a two-line strip of 14 runs
 * (lefts 10, 30, ..., 270): runs are read in order until one reads P or V,
 * whose centre becomes the anchor; A, C and I set code 3 and go on. */
TEST(MRDDocumentLetterProbe, StopsAtPOrVNotAtI) {
  struct Case {
    std::string letters; /* by run; '?' beyond */
    uint8_t code;
    int32_t anchor;
    size_t reads;
  };
  const Case cases[] = {
      {"IIVP", 2, 56, 3}, {"BP", 1, 36, 2}, {"PV", 1, 16, 1}, {"IAC", 3, -1, 14},
      {"IB", 3, -1, 14},  {"", 0, -1, 14},  {"CCCCCCCCCCCCCV", 2, 276, 14},
  };
  const int w = 300, h = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 0), gray(bw.size(), 255);
    for (int r0 : {60, 100})
      for (int y = r0; y < r0 + 18; ++y)
        for (int x = 10; x < 290; ++x)
          if ((x - 10) % 20 < 14) bw[static_cast<size_t>(y) * w + x] = 255, gray[static_cast<size_t>(y) * w + x] = 0;
    std::vector<MRDObject> objs(3 * w);
    MRDLine lines[3] = {};
    for (int l = 0; l < 3; ++l) lines[l].pObjects = objs.data() + l * w, lines[l].first = lines[l].last = -1;
    int32_t out[12] = {0};
    const uint8_t third = 0;
    Script script([&](int left) {
      const size_t run = static_cast<size_t>((left - 10) / 20);
      return run < c.letters.size() ? c.letters[run] : '?';
    });
    g_methodCalls.clear();
    g_stopAtMethod = true;
    const int rc = MRDBlockImagePreprocess(bw.data(), gray.data(), w, h, 14, 18, lines, &out[0], &out[1], &out[2],
                                           &out[3], &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10],
                                           &out[11], &third);
    g_stopAtMethod = false;
    EXPECT_EQ(rc, ERR_NOTSUPPORT);
    ASSERT_EQ(g_methodCalls.size(), 1u);
    EXPECT_EQ(g_methodCalls[0].letterCode, c.code);
    EXPECT_EQ(g_methodCalls[0].anchor, c.anchor);
    ASSERT_EQ(g_classifiedLefts.size(), c.reads);
    for (size_t k = 0; k < c.reads; ++k) EXPECT_EQ(g_classifiedLefts[k], 10 + 20 * static_cast<int>(k)) << k;
  }
}

/* The spacing step on two identical lines of 10-pixel blocks whose
 * centres lie 20 and 22 apart in turn, with one gap of 40 in the middle:
 * the modal pitch is 21 (the gap runs), the mean regular pitch 20.89, so
 * every segment between matched blocks within 16.8 .. 26.25 becomes 20
 * long (not 21), and the 40 and the outer segments keep theirs. */
/* The block method's choice of lines: groups that span most of the strip
 * and stand about two character heights apart are taken first; only when
 * none qualifies do lines over 0.45 of the strip (three lines, 0.35 for
 * two) and up to 4.6 character heights from first to last (3.5 for two)
 * count, as a card cropped with margin, bowed or faintly printed gives them.
 * Each line: 18 rows of blocks 14 wide every 20 columns from column 10. */
TEST(MRDBlockLineGroups, LooseBoundsOnlyWhenNoGroupQualifies) {
  struct Line {
    int top, span; /* first row; columns covered, from column 10 */
  };
  struct Case {
    const char* what;
    std::vector<Line> lines;
    uint8_t third;
    int t;
    int centres[3]; /* -1: no group, the template method is not reached */
  };
  const int w = 400, h = 200;
  const Case cases[] = {
      {"three full lines, just over 4t from first to last", {{40, 370}, {76, 370}, {112, 370}}, 1, 18, {48, 84, 120}},
      {"three lines over 0.55 of the strip", {{40, 220}, {74, 220}, {108, 220}}, 1, 18, {48, 82, 116}},
      {"three lines over 0.35 of the strip", {{40, 140}, {74, 140}, {108, 140}}, 1, 18, {-1, -1, -1}},
      {"three lines 5t from first to last", {{30, 370}, {75, 370}, {120, 370}}, 1, 18, {-1, -1, -1}},
      {"a qualifying group wins over a loose one",
       {{11, 220}, {46, 370}, {81, 370}, {116, 370}}, 1, 18, {54, 89, 124}},
      {"two lines over 0.4 of the strip", {{60, 160}, {94, 160}}, 0, 18, {68, 102, 0}},
      {"two lines over 0.3 of the strip", {{60, 120}, {94, 120}}, 0, 18, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 0), gray(bw.size(), 255);
    for (const Line& l : c.lines)
      for (int y = l.top; y < l.top + 18; ++y)
        for (int x = 10; x < 10 + l.span; ++x)
          if ((x - 10) % 20 < 14) bw[static_cast<size_t>(y) * w + x] = 255, gray[static_cast<size_t>(y) * w + x] = 0;
    std::vector<MRDObject> objs(3 * w);
    MRDLine lines[3] = {};
    for (int l = 0; l < 3; ++l) lines[l].pObjects = objs.data() + l * w, lines[l].first = lines[l].last = -1;
    int32_t out[12] = {0};
    g_methodCalls.clear();
    g_stopAtMethod = true;
    Script script([](int) { return 'I'; });
    const int rc = MRDBlockImagePreprocess(bw.data(), gray.data(), w, h, 14, c.t, lines, &out[0], &out[1], &out[2],
                                           &out[3], &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10],
                                           &out[11], &c.third);
    g_stopAtMethod = false;
    if (c.centres[0] < 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(g_methodCalls.empty());
      continue;
    }
    EXPECT_EQ(rc, ERR_NOTSUPPORT);
    EXPECT_EQ(g_methodCalls.size(), 1u);
    if (g_methodCalls.size() != 1u) continue;
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(g_methodCalls[0].centre[l], c.centres[l], 1) << l;
  }
}

/* A two-line zone whose first line bows: its last short glyphs ('<' is
 * about half a character high) sit 3 rows lower than the others. The
 * straightening along the column runs brings them level with the short
 * glyphs before them, whatever the band the profile gives. Blocks 14 wide
 * every 20 columns; line 1: 9 full blocks (rows 60-77), 5 short ones (rows
 * 64-73), 4 short ones 3 rows lower; line 2: 18 full blocks (rows 100-117). */
TEST(MRDBlockStraightening, ShortGlyphsOfABowedLineEndComeLevel) {
  const int w = 400, h = 200;
  std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 0), gray(bw.size(), 255);
  auto block = [&](int k, int top, int height) {
    for (int y = top; y < top + height; ++y)
      for (int x = 10 + 20 * k; x < 24 + 20 * k; ++x)
        bw[static_cast<size_t>(y) * w + x] = 255, gray[static_cast<size_t>(y) * w + x] = 0;
  };
  for (int k = 0; k < 18; ++k) {
    block(k, k < 9 ? 60 : (k < 14 ? 64 : 67), k < 9 ? 18 : 10);
    block(k, 100, 18);
  }
  std::vector<MRDObject> objs(3 * w);
  MRDLine lines[3] = {};
  for (int l = 0; l < 3; ++l) lines[l].pObjects = objs.data() + l * w, lines[l].first = lines[l].last = -1;
  int32_t out[12] = {0};
  const uint8_t third = 0;
  g_methodCalls.clear();
  g_stopAtMethod = true;
  Script script([](int) { return 'V'; });
  EXPECT_EQ(MRDBlockImagePreprocess(bw.data(), gray.data(), w, h, 14, 18, lines, &out[0], &out[1], &out[2], &out[3],
                                    &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10], &out[11], &third),
            ERR_NOTSUPPORT);
  g_stopAtMethod = false;
  ASSERT_EQ(g_methodCalls.size(), 1u);
  /* Top and bottom ink rows of line 1 over the middle columns of block k. */
  auto rows = [&](int k, int* top, int* bottom) {
    *top = h, *bottom = -1;
    for (int y = 40; y < 90; ++y)
      for (int x = 14 + 20 * k; x < 20 + 20 * k; ++x)
        if (bw[static_cast<size_t>(y) * w + x] != 0) *top = std::min(*top, y), *bottom = std::max(*bottom, y);
  };
  int top0 = 0, bottom0 = 0;
  rows(11, &top0, &bottom0);
  ASSERT_LT(top0, h);
  for (int k = 14; k < 18; ++k) {
    int top = 0, bottom = 0;
    rows(k, &top, &bottom);
    EXPECT_NEAR(top, top0, 1) << k;
    EXPECT_NEAR(bottom, bottom0, 1) << k;
  }
}

/* A three-line zone whose line ends bow 4 rows down. Letters (18 rows)
 * shrink to their ink and carry their centre; fillers (12 x 10, too short
 * to take their ink box) carry the middle of their ink too, so the
 * straightening along the cells brings the fillers of the bowed ends level
 * with those before them instead of leaving them 4 rows low between level
 * letters. Cells 20 wide from column 40; in each line cells 0-9 letters,
 * then letters and fillers in turn, cells 20-29 four rows lower. */
TEST(MRDBlockStraightening, FillersOfABowedLineEndComeLevel) {
  const int w = 700, h = 200, tops[3] = {42, 78, 114};
  std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 0), gray(bw.size(), 255);
  for (int l = 0; l < 3; ++l)
    for (int c = 0; c < 30; ++c) {
      const bool filler = c >= 10 && c % 2 == 1;
      const int top = tops[l] + (filler ? 4 : 0) + (c >= 20 ? 4 : 0), rows = filler ? 10 : 18;
      for (int y = top; y < top + rows; ++y)
        for (int x = 44 + 20 * c; x < 56 + 20 * c; ++x)
          bw[static_cast<size_t>(y) * w + x] = 255, gray[static_cast<size_t>(y) * w + x] = 0;
    }
  std::vector<MRDObject> objs(3 * w);
  MRDLine lines[3] = {};
  for (int l = 0; l < 3; ++l) lines[l].pObjects = objs.data() + l * w, lines[l].first = lines[l].last = -1;
  int32_t out[12] = {0};
  const uint8_t third = 1;
  Script script([](int) { return 'I'; });
  ASSERT_EQ(MRDBlockImagePreprocess(bw.data(), gray.data(), w, h, 12, 19, lines, &out[0], &out[1], &out[2], &out[3],
                                    &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10], &out[11], &third),
            0);
  for (int l = 0; l < 3; ++l) ASSERT_EQ(lines[l].last - lines[l].first + 1, 30) << l;
  /* Top and bottom ink rows of line l over the middle columns of cell c. */
  auto rows = [&](int l, int c, int* top, int* bottom) {
    *top = h, *bottom = -1;
    for (int y = tops[l] - 10; y < tops[l] + 30; ++y)
      for (int x = 47 + 20 * c; x < 53 + 20 * c; ++x)
        if (bw[static_cast<size_t>(y) * w + x] != 0) *top = std::min(*top, y), *bottom = std::max(*bottom, y);
  };
  for (int l = 0; l < 3; ++l) {
    int top0 = 0, bottom0 = 0;
    rows(l, 13, &top0, &bottom0);
    ASSERT_LT(top0, h) << l;
    for (int c = 21; c < 30; c += 2) {
      int top = 0, bottom = 0;
      rows(l, c, &top, &bottom);
      EXPECT_NEAR(top, top0, 1) << l << " " << c;
      EXPECT_NEAR(bottom, bottom0, 1) << l << " " << c;
    }
  }
}

/* Cells shrink to the whole glyph, not to the part the page's threshold
 * kept. A three-line zone of 12 x 18 glyphs on a pitch of 20: in the
 * black-and-white strip every other glyph of line 2 is only its dark stem (4
 * columns), the rest of it paler in the gray strip (120 against a stem of 40
 * and a paper of 240, as a glare lifts part of a glyph). Those cells still
 * span the glyph's 12 columns; on a noisy paper (noise of 6 levels) the
 * cells of whole glyphs keep their box. */
TEST(MRDBlockCells, CellsTakeTheGlyphsFaintInk) {
  struct Case {
    const char* what;
    int faint;    /* gray of the part the threshold lost; 0: none lost */
    double noise; /* paper noise, levels */
  };
  const Case cases[] = {{"pale part", 120, 0}, {"pale part on noise", 120, 6}, {"whole glyphs on noise", 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int w = 700, h = 200, tops[3] = {42, 78, 114};
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 0), gray(bw.size(), 240);
    uint32_t seed = 12345;
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16 & 0x7fff; };
    for (uint8_t& g : gray) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += next() / 32768.0 - 0.5;
      g = static_cast<uint8_t>(std::min(255.0, 240 + c.noise * v * 1.73));
    }
    for (int l = 0; l < 3; ++l)
      for (int k = 0; k < 30; ++k) {
        const bool part = c.faint > 0 && l == 1 && k % 2 == 1;
        for (int y = tops[l]; y < tops[l] + 18; ++y)
          for (int x = 44 + 20 * k; x < 56 + 20 * k; ++x) {
            const bool stem = x < 48 + 20 * k;
            const size_t at = static_cast<size_t>(y) * w + x;
            gray[at] = static_cast<uint8_t>(part && !stem ? c.faint : 40);
            bw[at] = part && !stem ? 0 : 255;
          }
      }
    std::vector<MRDObject> objs(3 * w);
    MRDLine lines[3] = {};
    for (int l = 0; l < 3; ++l) lines[l].pObjects = objs.data() + l * w, lines[l].first = lines[l].last = -1;
    int32_t out[12] = {0};
    const uint8_t third = 1;
    Script script([](int) { return 'I'; });
    ASSERT_EQ(MRDBlockImagePreprocess(bw.data(), gray.data(), w, h, 12, 19, lines, &out[0], &out[1], &out[2], &out[3],
                                      &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10], &out[11], &third),
              0);
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(lines[l].last - lines[l].first + 1, 30) << l;
      for (int k = 0; k < 30; ++k) {
        const MRDObject& o = lines[l].pObjects[lines[l].first + k];
        EXPECT_NEAR(o.left, 44 + 20 * k, 1) << l << " " << k;
        EXPECT_NEAR(o.right, 55 + 20 * k, 1) << l << " " << k;
      }
    }
  }
}

TEST(MRDNormalizeCharSpacing, SegmentsWithinTheToleranceTakeTheMeanPitch) {
  const int W = 400, H = 40, top1 = 5, bottom1 = 14, top2 = 25, bottom2 = 34;
  const int centres[12] = {50, 70, 92, 112, 134, 154, 194, 214, 236, 256, 278, 298};
  std::vector<uint8_t> bw(static_cast<size_t>(W) * H, 0), gray(bw.size(), 255), mask(bw.size(), 0);
  for (int c : centres)
    for (int y : {top1, top2})
      for (int r = y; r < y + 10; ++r)
        for (int x = c - 5; x <= c + 4; ++x) bw[static_cast<size_t>(r) * W + x] = 255, gray[static_cast<size_t>(r) * W + x] = 0;
  for (int x = 0; x < W; ++x) {
    bool ink = false;
    for (int c : centres) ink = ink || (x >= c - 5 && x <= c + 4);
    if (ink) continue;
    for (int y = top1; y <= bottom1; ++y) mask[static_cast<size_t>(y) * W + x] = MRD_GAP;
    for (int y = top2; y <= bottom2; ++y) mask[static_cast<size_t>(y) * W + x] = MRD_GAP;
  }
  ASSERT_EQ(MRDNormalizeCharSpacing(mask.data(), gray.data(), bw.data(), W, H, top1, bottom1, top2, bottom2), 0);
  /* the blocks' centres on both lines' centre rows: the anchors 49, 69, ...
   * become 49, 69, 89, 109, 129, 149, then 189 (the 40 kept), ..., 289 */
  const int expected[12] = {49, 69, 89, 109, 129, 149, 189, 209, 229, 249, 269, 289};
  for (int row : {(top1 + bottom1) / 2, (top2 + bottom2) / 2}) {
    std::vector<double> found;
    const uint8_t* r = bw.data() + static_cast<size_t>(row) * W;
    for (int x = 0; x < W;) {
      if (r[x] == 0) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < W && r[x] != 0) ++x;
      found.push_back((x0 + x - 1) / 2.0);
    }
    ASSERT_EQ(found.size(), 12u) << row;
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(found[k], expected[k], 1.0) << row << " block " << k;
    /* the gap mask is rebuilt from the new image */
    for (int x = 0; x < W; ++x) EXPECT_EQ(mask[static_cast<size_t>(row) * W + x] == MRD_GAP, r[x] == 0) << x;
  }
  /* The segments shortened by one column each leave the columns after the
   * last one unwritten, and the last column is never written: paper in both
   * images (gray 255), never a black band beside the lines' ends. */
  for (int y = 0; y < H; ++y)
    for (int x = W - 7; x < W; ++x) {
      EXPECT_EQ(gray[static_cast<size_t>(y) * W + x], 255) << x << "," << y;
      EXPECT_EQ(bw[static_cast<size_t>(y) * W + x], 0) << x << "," << y;
    }
}

}  // namespace
