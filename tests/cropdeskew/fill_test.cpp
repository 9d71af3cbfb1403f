// Corner filling of card-sized pages and bad-column filling of streaked pages.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcbadpixel.h"
#include "cropdeskew/cdcfill.h"
#include "frame/memory.h"

namespace {

constexpr uint8_t kPaper = 230, kBacking = 20;

/* A card page: paper with dark backing showing in its corners. Each corner
 * has a shape: 0 none, 1 rounded with radius a, 2 a triangle with leg a
 * along the top/bottom edge and depth b. */
struct Card {
  int w, h, bpp;
  int64_t stride;
  std::vector<uint8_t> px;
  Card(int w_, int h_, int bpp_) : w(w_), h(h_), bpp(bpp_), stride(int64_t(w_) * bpp_), px(size_t(stride) * h_, kPaper) {}
  uint8_t* at(int x, int y) { return px.data() + y * stride + int64_t(x) * bpp; }
  void Dark(int x, int y) {
    for (int c = 0; c < bpp; ++c) at(x, y)[c] = kBacking;
  }
  /* Corner k (0 TL, 1 TR, 2 BL, 3 BR): pixel at column i from the corner
   * along the edge and depth j into the page. */
  void Corner(int k, int i, int j) { Dark((k & 1) ? w - 1 - i : i, k >= 2 ? h - 1 - j : j); }
  void Rounded(int k, int r) {
    for (int i = 0; i < r; ++i) {
      const double d = r - std::sqrt(double(r) * r - double(r - i) * (r - i));
      for (int j = 0; j < int(d + 0.5); ++j) Corner(k, i, j);
    }
  }
  void Triangle(int k, int leg, int depth) {
    for (int i = 0; i < leg; ++i) {
      const int d = int(depth * (1.0 - double(i) / leg) + 0.5);
      for (int j = 0; j < d; ++j) Corner(k, i, j);
    }
  }
  bool IsDark(int x, int y) { return at(x, y)[0] == kBacking; }
};

struct Out {
  long msg = 0, status = 0;
  unsigned char* dst = nullptr;
  ~Out() {
    if (dst) FreeMemoryBlock(dst);
  }
};

/* cdcFillCorner with a packed destination of the source's layout. */
long FillCorner(Card& c, Out& o, long type, double range, long resX, long resY, long fixedShape = 0,
                uint8_t r = 255, uint8_t g = 255, uint8_t b = 255, long dstSeq = -1) {
  const long seq = c.bpp == 1 ? 0 : (c.bpp == 3 ? 1 : 2);
  o.msg = cdcFillCorner(type, fixedShape, c.px.data(), &o.dst, c.bpp * 8, seq, dstSeq < 0 ? seq : dstSeq, c.w, c.h,
                        c.stride, 0, 0, resX, resY, range, range, range, range, r, g, b, &o.status);
  return o.msg;
}

bool SameAsSource(const Card& c, const unsigned char* dst) {
  return dst && std::memcmp(c.px.data(), dst, c.px.size()) == 0;
}

}  // namespace

TEST(FillCorner, CardSizesAndWorkingResolution) {
  // A shallow triangle 40 pixels along the edge at every corner; with 0.01
  // inch asked, the range is raised to trunc(0.08 R + 0.5) columns, so the
  // last painted column of the top edge shows R.
  struct Case {
    int w, h;
    long rx, ry;
    long msg, status;
    int range;  // painted columns on the top edge, 0: page unchanged
  } cases[] = {
      {1011, 638, 300, 300, 0, 0, 24},       // ID-1 at 300 dpi: R = 300
      {638, 1011, 300, 300, 0, 0, 24},       // upright card
      {1011, 638, 0, 0, 0, 0, 24},           // no resolution: R from the perimeter, 300
      {1011, 682, 300, 320, 0, 0, 25},       // ratio 1.067: R = 310
      {1011, 724, 300, 340, -4002, -1014, 0},  // ratio 1.133 refused
      {2550, 3300, 300, 300, 0, -1024, 0},   // letter: not a card
  };
  for (const Case& k : cases) {
    Card c(k.w, k.h, 1);
    for (int corner = 0; corner < 4; ++corner) c.Triangle(corner, 40, 20);
    Out o;
    EXPECT_EQ(FillCorner(c, o, 0, 0.01, k.rx, k.ry), k.msg) << k.w << "x" << k.h;
    EXPECT_EQ(o.status, k.status) << k.w << "x" << k.h;
    if (k.msg != 0) {
      EXPECT_EQ(o.dst, nullptr);
      continue;
    }
    ASSERT_NE(o.dst, nullptr);
    if (k.range == 0) {
      EXPECT_TRUE(SameAsSource(c, o.dst));
      continue;
    }
    const uint8_t* row0 = o.dst;
    EXPECT_EQ(row0[k.range - 1], 255) << k.w << "x" << k.h << " " << k.rx << "x" << k.ry;
    EXPECT_EQ(row0[k.range], kBacking) << k.w << "x" << k.h << " " << k.rx << "x" << k.ry;
    EXPECT_EQ(row0[k.w - k.range], 255);
    EXPECT_EQ(row0[k.w - 1 - k.range], kBacking);
    const uint8_t* last = o.dst + int64_t(k.h - 1) * k.w;
    EXPECT_EQ(last[k.range - 1], 255);
    EXPECT_EQ(last[k.range], kBacking);
  }
}

TEST(FillCorner, A4PassesTheAspectTestWithItsOwnR) {
  // 2480 x 3508 fails the size test but keeps the card's aspect within 0.12:
  // R = trunc((2480 + 3508) / 5.5 + 0.5) = 1089, so 0.16 inch is 174 columns.
  Card c(2480, 3508, 1);
  c.Triangle(0, 200, 60);
  Out o;
  EXPECT_EQ(FillCorner(c, o, 0, 0.16, 300, 300), 0);
  EXPECT_EQ(o.status, 0);
  ASSERT_NE(o.dst, nullptr);
  EXPECT_EQ(o.dst[173], 255);
  EXPECT_EQ(o.dst[174], kBacking);
}

TEST(FillCorner, RangesRaisedAndLowered) {
  // 2 inch at R = 300 is lowered to 300 columns; a triangle 350 long keeps
  // its far end.
  Card c(1011, 638, 1);
  c.Triangle(0, 350, 350);
  Out o;
  EXPECT_EQ(FillCorner(c, o, 0, 2.0, 300, 300), 0);
  EXPECT_EQ(o.status, 0);
  ASSERT_NE(o.dst, nullptr);
  EXPECT_EQ(o.dst[299], 255);
  EXPECT_EQ(o.dst[300], kBacking);
  EXPECT_EQ(o.dst[int64_t(290) * 1011], 255);  // depth limited to the range too
  EXPECT_EQ(o.dst[int64_t(301) * 1011], kBacking);
}

TEST(FillCorner, RoundedCardCornersTakeTheFillColour) {
  // An ID-1 card at 300 dpi with its 0.125-inch rounded corners on dark
  // backing, as the edge clean-up calls it (type 1 and type 0, 0.16 inch).
  for (int bpp : {1, 3, 4})
    for (long type : {1L, 0L}) {
      Card c(1011, 638, bpp);
      for (int k = 0; k < 4; ++k) c.Rounded(k, 38);
      Out o;
      EXPECT_EQ(FillCorner(c, o, type, 0.16, 300, 300, 0, 200, 100, 50), 0) << bpp << " " << type;
      EXPECT_EQ(o.status, 0);
      ASSERT_NE(o.dst, nullptr);
      int left = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const uint8_t* p = o.dst + y * c.stride + int64_t(x) * bpp;
          if (c.IsDark(x, y)) {
            if (p[0] == kBacking) ++left;
            continue;
          }
          for (int ch = 0; ch < bpp; ++ch)
            if (p[ch] != kPaper && (y < 40 || y >= c.h - 40) && (x < 40 || x >= c.w - 40)) {
              // Paper next to the arc may be painted by the smoothed profile.
            } else if (p[ch] != kPaper) {
              ADD_FAILURE() << "paper changed at " << x << "," << y;
              y = c.h;
              x = c.w;
              break;
            }
        }
      EXPECT_LE(left, 20) << bpp << " " << type;
      // The colour in pixel order: gray for 8 bits, R G B for sequence 1,
      // extra byte 0 for a 32-bit page (sequence 2: R G B and the extra byte).
      const uint8_t* p = o.dst;
      if (bpp == 1) {
        EXPECT_EQ(p[0], 124);
      } else if (bpp == 3) {
        EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{200, 100, 50}));
      } else {
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{200, 100, 50, 0}));
      }
    }
}

TEST(FillCorner, DiagonalPairRule) {
  struct Case {
    int type;
    int detected[4], checked[4];
    int fill[4];
  } cases[] = {
      {1, {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}},  // top-left and bottom-right: a diagonal pair
      {1, {1, 1, 1, 1}, {0, 1, 1, 0}, {0, 0, 0, 0}},  // the other diagonal
      {1, {1, 1, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 0}},  // two on one side
      {1, {1, 1, 1, 1}, {1, 0, 1, 0}, {1, 0, 1, 0}},
      {1, {1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}},  // three checked: all detected
      {2, {1, 1, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}},
      {1, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}},  // one: nothing
      {1, {0, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},  // corners 0 and 3 not enabled count as checked
      {1, {1, 1, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},  // 2 and 3 not enabled: all flags equal, a "pair"
      {0, {1, 0, 1, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}},  // type 0: every detected corner
  };
  for (const Case& k : cases) {
    int fill[4] = {-1, -1, -1, -1};
    cdcChooseCornersToFill(k.type, k.detected, k.checked, fill);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fill[i], k.fill[i]) << "case " << (&k - cases) << " corner " << i;
  }
}

TEST(FillCorner, NothingToDoCopiesThePage) {
  Card c(1011, 638, 3);
  for (int k = 0; k < 4; ++k) c.Rounded(k, 38);
  {
    Out o;  // all ranges 0
    EXPECT_EQ(FillCorner(c, o, 1, 0.0, 300, 300), 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(SameAsSource(c, o.dst));
  }
  {
    Out o;  // negative ranges count as 0
    EXPECT_EQ(FillCorner(c, o, 1, -0.5, 300, 300), 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(SameAsSource(c, o.dst));
  }
  {
    Out o;  // the fixed shape is not supported: success, nothing painted
    EXPECT_EQ(FillCorner(c, o, 1, 0.16, 300, 300, 1), 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(SameAsSource(c, o.dst));
  }
  {
    // A side dark all along is backing, not corners: the top band of a card
    // with a dark strip across it stays as it is.
    Card d(1011, 638, 1);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < d.w; ++x) d.Dark(x, y);
    Out o;
    EXPECT_EQ(FillCorner(d, o, 0, 0.16, 300, 300), 0);
    EXPECT_TRUE(SameAsSource(d, o.dst));
  }
}

TEST(FillCorner, InPlaceAndChannelConversion) {
  Card c(1011, 638, 3);
  for (int k = 0; k < 4; ++k) c.Rounded(k, 38);
  Card ref = c;
  Out o;
  EXPECT_EQ(FillCorner(ref, o, 0, 0.16, 300, 300, 0, 10, 20, 30), 0);
  unsigned char* dst = c.px.data();
  long status = -1;
  EXPECT_EQ(cdcFillCorner(0, 0, c.px.data(), &dst, 24, 1, 1, c.w, c.h, c.stride, 0, 0, 300, 300, 0.16, 0.16, 0.16,
                          0.16, 10, 20, 30, &status),
            0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dst, c.px.data());
  EXPECT_EQ(std::memcmp(c.px.data(), o.dst, c.px.size()), 0);
  // 24-bit source to a 32-bit destination of sequence 2 (R, G, B, extra).
  Card s(1011, 638, 3);
  for (int k = 0; k < 4; ++k) s.Rounded(k, 38);
  Out q;
  EXPECT_EQ(FillCorner(s, q, 0, 0.16, 300, 300, 0, 10, 20, 30, 2), 0);
  ASSERT_NE(q.dst, nullptr);
  EXPECT_EQ(std::vector<int>(q.dst, q.dst + 4), (std::vector<int>{10, 20, 30, 0}));
  const uint8_t* mid = q.dst + (319 * 1011 + 500) * 4;
  EXPECT_EQ(std::vector<int>(mid, mid + 4), (std::vector<int>{kPaper, kPaper, kPaper, kPaper}));
}

TEST(FillCorner, BadArguments) {
  Card c(1011, 638, 1);
  struct Case {
    long type;
    bool src, dst;
    long bits, srcSeq, dstSeq, w, h, bpl, doSet, setBpl, rx;
    long msg, status;
  } cases[] = {
      {0, false, true, 8, 0, 0, 1011, 638, 1011, 0, 0, 300, -4003, -1013},
      {0, true, false, 8, 0, 0, 1011, 638, 1011, 0, 0, 300, -4003, -1013},
      {0, true, true, 16, 0, 0, 1011, 638, 2022, 0, 0, 300, -4002, -1006},
      {0, true, true, 8, 6, 0, 1011, 638, 1011, 0, 0, 300, -4002, -1006},
      {0, true, true, 8, 0, 0, 0, 638, 1011, 0, 0, 300, -4003, -1007},
      {0, true, true, 8, 0, 0, 1011, 0, 1011, 0, 0, 300, -4003, -1007},
      {0, true, true, 8, 0, 0, 1011, 638, 1010, 0, 0, 300, -4003, -1007},
      {0, true, true, 8, 0, 0, 1011, 638, 1011, 1, 1000, 300, -4003, -1007},
      {0, true, true, 8, 0, 1, 1011, 638, 1011, 0, 0, 300, -4002, -1006},
      {0, true, true, 24, 1, 0, 337, 638, 1011, 0, 0, 300, -4002, -1006},
      {3, true, true, 8, 0, 0, 1011, 638, 1011, 0, 0, 300, -4003, -1007},  // type refused by the worker
  };
  for (const Case& k : cases) {
    unsigned char* dst = nullptr;
    long status = 1;
    const long msg = cdcFillCorner(k.type, 0, k.src ? c.px.data() : nullptr, k.dst ? &dst : nullptr, k.bits, k.srcSeq,
                                   k.dstSeq, k.w, k.h, k.bpl, k.doSet, k.setBpl, k.rx, k.rx, 0.16, 0.16, 0.16, 0.16,
                                   255, 255, 255, &status);
    EXPECT_EQ(msg, k.msg) << "case " << (&k - cases);
    EXPECT_EQ(status, k.status) << "case " << (&k - cases);
    EXPECT_EQ(dst, nullptr) << "case " << (&k - cases);
  }
  unsigned char* dst = nullptr;
  EXPECT_EQ(cdcFillCorner(0, 0, c.px.data(), &dst, 8, 0, 0, c.w, c.h, c.w, 0, 0, 300, 300, 0.16, 0.16, 0.16, 0.16,
                          0, 0, 0, nullptr),
            -4003);
  EXPECT_EQ(dst, nullptr);
  const int64_t colour[4] = {0, 0, 0, 0};
  EXPECT_EQ(OVFillCorner(0, 0, c.px.data(), 8, 2, 0, c.w, c.h, .16, .16, .16, .16, c.w, 300, 300, colour), -4);
  EXPECT_EQ(OVFillCorner(0, 0, c.px.data(), 8, 1, 0, c.w, c.h, .16, .16, .16, .16, c.w, 300, 300, nullptr), -2);
  EXPECT_EQ(OVFillCorner(0, 0, c.px.data(), 8, 1, 0, c.w, c.h, .16, .16, .16, .16, c.w - 1, 300, 300, colour), -2);
}

TEST(FillCorner, ThreadCountDoesNotMatter) {
  Card c(1011, 638, 3);
  for (int k = 0; k < 4; ++k) c.Rounded(k, 38);
  c.Triangle(1, 60, 30);
  std::vector<uint8_t> first;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    Out o;
    EXPECT_EQ(FillCorner(c, o, 1, 0.16, 300, 300), 0);
    std::vector<uint8_t> got(o.dst, o.dst + c.px.size());
    if (first.empty())
      first = got;
    else
      EXPECT_EQ(got, first);
  }
  omp_set_num_threads(omp_get_num_procs());
}

namespace {

/* Backing rows, then plain paper, with sensor streaks in some columns. */
struct Streaked {
  int w, h, ch;
  std::vector<uint8_t> px;
  std::vector<unsigned char*> rows;
  Streaked(int w_, int h_, int ch_, std::initializer_list<int> streaks) : w(w_), h(h_), ch(ch_), px(size_t(w_) * h_ * ch_) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < ch; ++c) px[(size_t(y) * w + x) * ch + c] = uint8_t(y < 60 ? 128 : 235 - (x * 7 + c) % 5);
    for (int b : streaks)
      for (int y = 0; y < h; ++y)
        for (int c = 0; c < ch; ++c) px[(size_t(y) * w + b) * ch + c] = 158;
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + size_t(y) * w * ch);
  }
};

}  // namespace

TEST(FillBadPixel, StreakColumnsTakeTheirMappedColumns) {
  for (int ch : {1, 3, 4}) {
    Streaked s(600, 300, ch, {200, 201, 400});
    // The detector's own answer on the same page, as the reference.
    std::vector<uint8_t> poi(s.w, 255);
    std::vector<int16_t> pos(s.w);
    for (int i = 0; i < s.w; ++i) pos[i] = int16_t(i);
    int refCount = -1;
    cdcGetBadPixels_8u(0, 0, &refCount, 1, 1, 0, s.rows.data(), poi.data(), pos.data(), 8, ch, 0, s.w, 0, 0, s.h,
                       s.w * ch, 300, 300, 12, 300);
    ASSERT_GT(refCount, 0);
    for (int b : {200, 201, 400}) EXPECT_EQ(poi[b], 0) << b;
    unsigned char* dst = nullptr;
    long count = -1, status = -1;
    const long seq = ch == 1 ? 0 : (ch == 3 ? 1 : 2);
    EXPECT_EQ(cdcFillBadPixel_2D(0, 0, s.rows.data(), &dst, ch * 8, seq, seq, s.w, s.h, s.w * ch, 0, 0, 300, 300,
                                 &count, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, refCount);
    ASSERT_NE(dst, nullptr);
    int replaced = 0;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const int from = poi[x] == 0 ? pos[x] : x;
        replaced += from != x && y == 0;
        ASSERT_EQ(std::memcmp(dst + (size_t(y) * s.w + x) * ch, s.rows[y] + size_t(from) * ch, ch), 0)
            << ch << " " << x << "," << y;
      }
    EXPECT_GE(replaced, 3);
    FreeMemoryBlock(dst);

    // The contiguous variant, in place.
    std::vector<uint8_t> copy = s.px;
    dst = copy.data();
    EXPECT_EQ(cdcFillBadPixel(0, 0, copy.data(), &dst, ch * 8, seq, seq, s.w, s.h, s.w * ch, 0, 0, 300, 300, &count,
                              &status),
              0);
    EXPECT_EQ(dst, copy.data());
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const int from = poi[x] == 0 ? pos[x] : x;
        ASSERT_EQ(std::memcmp(copy.data() + (size_t(y) * s.w + x) * ch, s.rows[y] + size_t(from) * ch, ch), 0);
      }
  }
}

TEST(FillBadPixel, CleanPageIsCopiedUnchanged) {
  Streaked s(600, 300, 3, {});
  std::vector<uint8_t> dst(s.px.size() + 600 * 3, 7);
  int count = -1;
  // Wider destination lines: the copy stops at the pixels.
  EXPECT_EQ(OVFillBadPixel_2D(0, 0, s.rows.data(), dst.data(), 8, 3, 1, s.w, s.h, s.w * 3, s.w * 3 + 6, 300, 300,
                              &count),
            1);
  EXPECT_EQ(count, 0);
  for (int y = 0; y < s.h; ++y) {
    EXPECT_EQ(std::memcmp(dst.data() + size_t(y) * (s.w * 3 + 6), s.rows[y], s.w * 3), 0);
    EXPECT_EQ(dst[size_t(y) * (s.w * 3 + 6) + s.w * 3], 7);
  }
}

TEST(FillBadPixel, BadArgumentsAndThreads) {
  Streaked s(600, 300, 1, {300});
  struct Case {
    bool src, dst;
    long bits, srcSeq, dstSeq, w, h, bpl, doSet, setBpl, res;
    long msg, status;
  } cases[] = {
      {false, true, 8, 0, 0, 600, 300, 600, 0, 0, 300, -4003, -1013},
      {true, false, 8, 0, 0, 600, 300, 600, 0, 0, 300, -4003, -1013},
      {true, true, 16, 0, 0, 600, 300, 600, 0, 0, 300, -4002, -1006},
      {true, true, 8, 6, 0, 600, 300, 600, 0, 0, 300, -4002, -1006},
      {true, true, 8, 0, 0, 0, 300, 600, 0, 0, 300, -4003, -1007},
      {true, true, 8, 0, 0, 600, 300, 599, 0, 0, 300, -4003, -1007},
      {true, true, 8, 0, 0, 600, 300, 600, 1, 599, 300, -4003, -1007},
      {true, true, 8, 0, 2, 600, 300, 600, 0, 0, 300, -4002, -1006},
      {true, true, 8, 0, 0, 600, 300, 600, 0, 0, 49, -4002, -1014},  // the worker refuses 49 dpi
  };
  for (const Case& k : cases) {
    unsigned char* dst = nullptr;
    long status = 1, count = 5;
    const long msg = cdcFillBadPixel_2D(0, 0, k.src ? s.rows.data() : nullptr, k.dst ? &dst : nullptr, k.bits,
                                        k.srcSeq, k.dstSeq, k.w, k.h, k.bpl, k.doSet, k.setBpl, k.res, k.res, &count,
                                        &status);
    EXPECT_EQ(msg, k.msg) << "case " << (&k - cases);
    EXPECT_EQ(status, k.status) << "case " << (&k - cases);
    EXPECT_EQ(count, 0) << "case " << (&k - cases);
    EXPECT_EQ(dst, nullptr) << "case " << (&k - cases);
  }
  unsigned char* dst = nullptr;
  long status = 0;
  EXPECT_EQ(cdcFillBadPixel(0, 0, nullptr, &dst, 8, 0, 0, 600, 300, 600, 0, 0, 300, 300, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
  EXPECT_EQ(cdcFillBadPixel_2D(0, 0, s.rows.data(), &dst, 8, 0, 0, 600, 300, 600, 0, 0, 300, 300, nullptr, nullptr),
            -4003);
  EXPECT_EQ(OVFillBadPixel_2D(0, 0, s.rows.data(), s.px.data(), 8, 2, 0, 600, 300, 600, 600, 300, 300, nullptr), -4);
  EXPECT_EQ(OVFillBadPixel_2D(0, 0, s.rows.data(), s.px.data(), 8, 3, 1, 600, 300, 600, 1800, 300, 300, nullptr), -2);

  std::vector<uint8_t> first;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    std::vector<uint8_t> out(s.px.size());
    EXPECT_EQ(OVFillBadPixel(0, 0, s.px.data(), out.data(), 8, 1, 0, 600, 300, 600, 600, 300, 300, nullptr), 1);
    if (first.empty())
      first = out;
    else
      EXPECT_EQ(out, first);
  }
  omp_set_num_threads(omp_get_num_procs());
}
