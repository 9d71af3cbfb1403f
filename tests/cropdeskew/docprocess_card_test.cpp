// Fixed-size document sizes, profile matching and edge search; the
// identity-card templates, band votes and the front and rear checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcfixedsize.h"
#include "cropdeskew/cdcidcard.h"

namespace {

TEST(CdcFixedSize, DocSizes) {
  double l = 0, s = 0, bl = 0, bs = 0;
  int n = 0;
  ASSERT_EQ(cdcGetLFSDocSize(3, &n, &l, &s, &bl, &bs, 9, 9, 9, 9), 1);
  EXPECT_DOUBLE_EQ(l, 3.14);
  EXPECT_DOUBLE_EQ(s, 1.89);
  EXPECT_DOUBLE_EQ(bl, 0.32);
  EXPECT_DOUBLE_EQ(bs, 0.32);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(cdcGetLFSDocSize(0, nullptr, &l, &s, &bl, &bs, 3.5, 0.99, 0.3, 0.3), -4);
  ASSERT_EQ(cdcGetLFSDocSize(2, nullptr, &l, &s, &bl, &bs, 3.5, 2.2, 0.039, 0.04), 1);
  EXPECT_DOUBLE_EQ(l, 3.5);
  EXPECT_DOUBLE_EQ(s, 2.2);
  EXPECT_EQ(bl, 0.0);
  EXPECT_DOUBLE_EQ(bs, 0.04);
  EXPECT_EQ(cdcGetLFSDocSize(4, nullptr, &l, &s, &bl, &bs, 3.5, 2.2, 0, 0), -2);
  EXPECT_EQ(cdcGetLFSDocSize(-1, nullptr, &l, &s, &bl, &bs, 3.5, 2.2, 0, 0), -2);
  EXPECT_EQ(cdcGetLFSDocSize(0, nullptr, &l, nullptr, &bl, &bs, 3.5, 2.2, 0, 0), -2);
}

TEST(CdcFixedSize, EdgeSearchOfOneAxis) {
  // A 3.5 x 2.2 inch card at 100 dpi in a 400-sample row: its vertical
  // edges are 220 cells tall, so the column profile is tested against
  // 0.7 x 220 = 154 (0.7 x 350 = 245 would find nothing).
  std::vector<int> col(400, 3);
  col[25] = 210;
  col[374] = 205;
  int start = -1, extent = -1;
  ASSERT_EQ(cdcFindFixedSizeEdges(col.data(), 400, int(220 * 0.7 + 0.5), 30, 350, &start, &extent), 1);
  EXPECT_EQ(start, 25);
  EXPECT_EQ(extent, 350);
  EXPECT_EQ(cdcFindFixedSizeEdges(col.data(), 400, int(350 * 0.7 + 0.5), 30, 350, &start, &extent), 0);
  // Extent limits: exactly (int)(1.1 D + 0.5) is refused, just below accepted.
  struct Case {
    int l, r, ok;
  } cases[] = {{0, 383, 1}, {0, 384, 0}, {0, 314, 1}, {0, 313, 0}};
  for (const Case& c : cases) {
    std::vector<int> p(420, 0);
    p[size_t(c.l)] = 200;
    p[size_t(c.r)] = 200;
    const int band = 420 - c.r;
    EXPECT_EQ(cdcFindFixedSizeEdges(p.data(), 420, 154, std::max(band, 1), 350, &start, &extent), c.ok) << c.r;
  }
  // Bands wider than the profile stay inside it.
  std::vector<int> tiny(5, 0);
  EXPECT_EQ(cdcFindFixedSizeEdges(tiny.data(), 5, 1, 50, 4, &start, &extent), 0);
}

TEST(CdcFixedSize, PatternAndMatcher) {
  std::vector<int> px(10, 7), py(6, 7);
  ASSERT_EQ(cdcSetLFSDocPattern(0, 3, px.data(), 10, py.data(), 6, 50, 20.0), 1);
  EXPECT_EQ(px[0], 120);
  EXPECT_EQ(px[9], 120);
  EXPECT_EQ(px[5], 0);
  EXPECT_EQ(py[0], 200);
  EXPECT_EQ(py[5], 200);
  ASSERT_EQ(cdcSetLFSDocPattern(1, 0, px.data(), 10, py.data(), 6, 50, 0.1), 1);
  EXPECT_EQ(px[0], 50);
  EXPECT_EQ(cdcSetLFSDocPattern(0, 0, px.data(), 10, py.data(), 6, 49, 1.0), -2);
  EXPECT_EQ(cdcSetLFSDocPattern(5, 0, px.data(), 10, py.data(), 6, 50, 1.0), -2);

  // A profile with borders at 20 and 20 + 99: found at shift 20 (forward),
  // and reversed input is found reversed.
  std::vector<int> hist(200, 0), pat(100, 0);
  pat[0] = pat[99] = 60;
  hist[20] = 80;
  hist[119] = 90;
  int f = -1, seq = 9, pos = 9, size = 0;
  ASSERT_EQ(cdcDetectHistPosition(hist.data(), nullptr, 200, 1, pat.data(), 100, 0, 0, 100, &f, &seq, &pos, &size), 1);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(seq, 1);
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(size, 100);
  std::vector<int> rev(hist.rbegin(), hist.rend());
  ASSERT_EQ(cdcDetectHistPosition(rev.data(), nullptr, 200, 0, pat.data(), 100, 0, 0, 100, &f, &seq, &pos, &size), 1);
  EXPECT_EQ(f, 1);
  // Nothing reaches the pattern: not found.
  std::vector<int> flat(200, 1);
  ASSERT_EQ(cdcDetectHistPosition(flat.data(), nullptr, 200, 0, pat.data(), 100, 0, 0, 100, &f, &seq, &pos, &size), 1);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(seq, 0);
  // A profile shorter than the pattern, within the margin: cells past its end
  // are never read (ASan watches the tight vector).
  std::vector<int> shortH(95, 100);
  ASSERT_EQ(cdcDetectHistPosition(shortH.data(), shortH.data(), 95, 1, pat.data(), 100, 0, 10, 100, &f, &seq, &pos,
                                  &size),
            1);
  EXPECT_EQ(cdcDetectHistPosition(shortH.data(), nullptr, 89, 1, pat.data(), 100, 0, 10, 100, &f, &seq, &pos, &size),
            -2);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(cdcDetectHistPosition(hist.data(), nullptr, 200, 2, pat.data(), 100, 0, 0, 100, &f, &seq, &pos, &size), -2);
  EXPECT_EQ(cdcDetectHistPosition(hist.data(), nullptr, 200, 1, pat.data(), 100, 0, 0, 49, &f, &seq, &pos, &size), -2);
}

// ---- identity card ----

TEST(CdcIDCard, TemplatesAndAcceptance) {
  std::vector<int> t(314);
  struct Case {
    int index, acc, at[4], val[4];
  } cases[] = {
      {CDC_IDCARD_F1, 792, {10, 40, 110, 300}, {-1, 4, 1, 0}},
      {CDC_IDCARD_F2, 664, {10, 57, 58, 120}, {4, 4, -1, 0}},
      {CDC_IDCARD_F3, 748, {15, 20, 219, 289}, {0, -1, -1, 2}},
      {CDC_IDCARD_RA, 1574, {25, 26, 190, 210}, {-1, 2, -4, 2}},
      {CDC_IDCARD_RB, 1988, {26, 186, 187, 279}, {2, 2, -4, -4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cdcGetIDCardTemplate(c.index, 100, 4, t.data(), 314), c.acc) << c.index;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t[size_t(c.at[k])], c.val[k]) << c.index << " at " << c.at[k];
    EXPECT_EQ(t[5], 0);
  }
  EXPECT_EQ(cdcGetIDCardTemplate(5, 100, 4, t.data(), 314), -2);
}

TEST(CdcIDCard, DataLineVotes) {
  const uint8_t plane[3][4] = {{0x40, 0, 0x41, 0}, {0x40, 0x40, 0, 0}, {0, 0, 0, 0x40}};
  int v[4] = {0, 0, 0, 0};
  ASSERT_EQ(cdcGetDataLine(v, 4, &plane[0][0], 0, 4, 2, 1, 4, 0x40), 1);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], -2);
  int w[2] = {0, 0};  // count limits the entries written
  ASSERT_EQ(cdcGetDataLine(w, 2, &plane[2][3], 0, 4, 1, -1, -4, 0x40), 1);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], -1);
  EXPECT_EQ(cdcGetDataLine(nullptr, 2, &plane[0][0], 0, 4, 1, 1, 4, 0x40), -2);
  EXPECT_EQ(cdcGetDataLine(w, 0, nullptr, 0, 4, 1, 1, 4, 0x40), -2);
}

// A card plane: marks laid out from the templates, coloured-cell counts of
// a tinted card on a neutral backing.
struct CardPlane {
  int W, H;
  std::vector<uint8_t> p;
  std::vector<int> colEdge, rowEdge, colColor, rowColor;
};

// rows: {distance from the card's top edge, first, end (x from the card's
// left edge)} painted with mark over 4 lines.
struct Marks {
  int row0, rows;
  std::vector<std::pair<int, int>> spans;
};

CardPlane MakeCard(int W, int H, int ox, int oy, uint8_t mark, const std::vector<Marks>& marks, bool rot180) {
  CardPlane c;
  c.W = W, c.H = H;
  c.p.assign(size_t(W) * H, 0);
  for (const Marks& m : marks)
    for (int y = m.row0; y < m.row0 + m.rows; ++y)
      for (auto [a, b] : m.spans)
        for (int x = a; x < b; ++x) c.p[size_t(oy + y) * W + ox + x] = mark;
  c.colEdge.assign(size_t(W), 0);
  c.rowEdge.assign(size_t(H), 0);
  c.colColor.assign(size_t(W), 0);
  c.rowColor.assign(size_t(H), 0);
  for (int x = ox; x < ox + 314; ++x) c.colColor[size_t(x)] = 189;
  for (int y = oy; y < oy + 189; ++y) c.rowColor[size_t(y)] = 314;
  if (rot180) {
    std::reverse(c.p.begin(), c.p.end());
    std::reverse(c.colColor.begin(), c.colColor.end());
    std::reverse(c.rowColor.begin(), c.rowColor.end());
  }
  return c;
}

int RunCheck(bool front, const CardPlane& c, uint8_t mask, int* X, int* Y, int* SX, int* SY) {
  int found = -1;
  auto fn = front ? cdcCheckTaiwanIDCardFront : cdcCheckTaiwanIDCardRear;
  const int r = fn(3.14, 1.89, 0.32, 0.32, 1, c.W, c.H, c.W, 100, c.p.data(), c.p.data(), c.p.data(), c.colEdge.data(),
                   c.rowEdge.data(), c.colColor.data(), c.rowColor.data(), mask, 0x10, 4, 314, 189, 36, 36, &found, X,
                   Y, SX, SY);
  EXPECT_EQ(r, 1);
  return found;
}

TEST(CdcIDCard, RearCheck) {
  // Rear: from the bottom edge, RA structure 9..14 lines up, RB 15..24.
  const std::vector<Marks> rear = {{189 - 15, 6, {{26, 187}, {206, 280}}}, {189 - 25, 10, {{26, 187}}}};
  for (bool rot : {false, true}) {
    CardPlane c = MakeCard(330, 205, 8, 6, 0x40, rear, rot);
    int X, Y, SX, SY;
    EXPECT_EQ(RunCheck(false, c, 0x40, &X, &Y, &SX, &SY), 1) << rot;
    EXPECT_EQ(X, rot ? 330 - 8 - 314 : 8);
    EXPECT_EQ(Y, rot ? 205 - 6 - 189 : 6);
    EXPECT_EQ(SX, 314);
    EXPECT_EQ(SY, 189);
  }
  // A blank card and a card whose print lacks the gap: not found.
  CardPlane blank = MakeCard(330, 205, 8, 6, 0x40, {}, false);
  int X, Y, SX, SY;
  EXPECT_EQ(RunCheck(false, blank, 0x40, &X, &Y, &SX, &SY), 0);
  EXPECT_EQ(SX, 330);
  EXPECT_EQ(SY, 205);
  CardPlane text = MakeCard(330, 205, 8, 6, 0x40, {{189 - 25, 16, {{26, 280}}}}, false);
  EXPECT_EQ(RunCheck(false, text, 0x40, &X, &Y, &SX, &SY), 0);
}

TEST(CdcIDCard, FrontCheck) {
  const std::vector<Marks> front = {{10, 4, {{10, 58}}}, {20, 4, {{34, 58}, {106, 140}}}, {40, 4, {{220, 290}}}};
  for (bool rot : {false, true}) {
    CardPlane c = MakeCard(330, 205, 8, 6, 0x10, front, rot);
    int X, Y, SX, SY;
    EXPECT_EQ(RunCheck(true, c, 0x10, &X, &Y, &SX, &SY), 1) << rot;
    EXPECT_EQ(X, rot ? 330 - 8 - 314 : 8);
    EXPECT_EQ(SX, 314);
    EXPECT_EQ(SY, 189);
  }
  // The rear's print is no front, and the front is no rear.
  const std::vector<Marks> rear = {{189 - 15, 6, {{26, 187}, {206, 280}}}, {189 - 25, 10, {{26, 187}}}};
  CardPlane r = MakeCard(330, 205, 8, 6, 0x10, rear, false);
  int X, Y, SX, SY;
  EXPECT_EQ(RunCheck(true, r, 0x10, &X, &Y, &SX, &SY), 0);
  CardPlane f = MakeCard(330, 205, 8, 6, 0x40, front, false);
  EXPECT_EQ(RunCheck(false, f, 0x40, &X, &Y, &SX, &SY), 0);
  // Arguments.
  int found;
  EXPECT_EQ(cdcCheckTaiwanIDCardFront(3.14, 1.89, .32, .32, 1, 330, 205, 330, 100, nullptr, nullptr, nullptr,
                                      f.colEdge.data(), f.rowEdge.data(), f.colColor.data(), f.rowColor.data(), 0x10,
                                      0x10, 4, 314, 189, 36, 36, &found, &X, &Y, &SX, &SY),
            -2);
  EXPECT_EQ(cdcCheckTaiwanIDCardRear(3.14, 1.89, .32, .32, 1, 330, 205, 330, 100, f.p.data(), nullptr, nullptr,
                                     f.colEdge.data(), f.rowEdge.data(), f.colColor.data(), f.rowColor.data(), 0x40,
                                     0x10, 4, 70, 189, 36, 36, &found, &X, &Y, &SX, &SY),
            -4);
}

}  // namespace
