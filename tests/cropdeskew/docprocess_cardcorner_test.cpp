// ID-1 cards through the corner kit, called in the order and with the
// values the corner-fill worker uses (a harness standing in for it), and
// cut corners of deskewed pages' output masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdccorner.h"

namespace {

// The corner-fill worker's flow over the kit: ranges of 0.16 inch at the
// card's working resolution R, a side test, detection, the shape check of
// the type and the fill. Returns the corners filled (bit k for corner k).
int FillCorners(int type, uint8_t* img, int ch, int seq, int W, int H, int bpl, int R, const uint8_t rgb[3]) {
  int pos[4] = {0, 0, 0, 0};
  if (cdcGetRGBChannelSequence(ch, seq, pos) < 1) return -1;
  uint8_t fill[4] = {0, 0, 0, 0};
  if (ch == 1)
    fill[0] = uint8_t(std::min(255.0, std::trunc(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] + 0.5)));
  else
    fill[pos[0]] = rgb[0], fill[pos[1]] = rgb[1], fill[pos[2]] = rgb[2];
  int range = int(std::trunc(0.16 * R + 0.5));
  range = std::clamp(range, int(std::trunc(0.08 * R + 0.5)), int(std::trunc(R + 0.5)));
  const int halo = std::max(8, int(std::trunc(0.4 * R + 0.5)));
  const int slice = range + 2 * halo;
  std::vector<int> block(size_t(5) * slice, 0);
  int* prof[4];
  for (int k = 0; k < 4; ++k) prof[k] = block.data() + size_t(k) * slice + halo;
  int* filter = block.data() + size_t(4) * slice + halo;
  int enabled[4] = {1, 1, 1, 1}, detected[4] = {0, 0, 0, 0}, checked[4] = {0, 0, 0, 0};
  // Side test: top, bottom, left, right.
  struct SideDef {
    int c1, c2;
    uint8_t* first;
    long along, inward;
    int length, extent;
  } sides[4] = {
      {0, 1, img, ch, bpl, W, H},
      {2, 3, img + long(H - 1) * bpl, ch, -bpl, W, H},
      {0, 2, img, bpl, ch, H, W},
      {1, 3, img + long(W - 1) * ch, bpl, -ch, H, W},
  };
  for (const SideDef& s : sides) {
    if (range >= s.extent || (!enabled[s.c1] && !enabled[s.c2])) continue;
    const int r = cdcCheckBorderColor(&enabled[s.c1], &enabled[s.c2], s.first, ch, pos, range, s.length, s.inward, 0.8,
                                      s.along, R, R, int(std::trunc(0.9 * range + 0.5)),
                                      int(std::trunc(0.85 * s.length + 0.5)));
    if (r < 0) return r;
  }
  if (!enabled[0] && !enabled[1] && !enabled[2] && !enabled[3]) return 0;
  for (int k = 0; k < 4; ++k) if (!enabled[k]) checked[k] = 1;
  struct CornerDef {
    uint8_t* p;
    long along, inward;
  } corners[4] = {
      {img, ch, bpl},
      {img + long(W - 1) * ch, -ch, bpl},
      {img + long(H - 1) * bpl, ch, -bpl},
      {img + long(H - 1) * bpl + long(W - 1) * ch, -ch, -bpl},
  };
  for (int k = 0; k < 4; ++k) {
    if (!enabled[k]) continue;
    const int r = cdcDetectCornerOfImage(&detected[k], type, prof[k], corners[k].p, ch, pos, W, H, corners[k].along,
                                         corners[k].inward, R, R, range, halo, range, halo);
    if (r < 0) return r;
  }
  int chosen[4] = {0, 0, 0, 0};
  if (type == 0) {
    for (int k = 0; k < 4; ++k) chosen[k] = detected[k];
  } else {
    const int f = int(std::trunc(0.04 * R + 0.5)), g = int(std::trunc(0.01 * R + 0.5));
    const int m = std::min(halo, int(std::trunc(0.06 * R + 0.5)));
    int count = 0;
    for (int k = 0; k < 4; ++k) {
      if (!detected[k]) continue;
      if (cdcCreateCornerFilter(type, filter, prof[k], range, halo, range, f, f) < 0) return -2;
      if (cdcCheckCorner(&checked[k], type, prof[k], range, range, filter, g, g, 1.0, m, m, std::max(g, 0),
                         std::max(g, 0), 70, 80) < 0)
        return -2;
      count += checked[k];
    }
    if (count >= 3) {
      for (int k = 0; k < 4; ++k) chosen[k] = detected[k];
    } else if (count == 2 && !(checked[0] == checked[3] && checked[1] == checked[2])) {
      for (int k = 0; k < 4; ++k) chosen[k] = detected[k] && checked[k];
    }
  }
  int filled = 0;
  const int s = std::min(halo, int(std::trunc(0.005 * R + 0.5)));
  for (int k = 0; k < 4; ++k) {
    if (!chosen[k]) continue;
    if (cdcFillCornerOfImage(prof[k], corners[k].p, ch, W, H, corners[k].along, corners[k].inward, range, fill, s) < 1)
      return -3;
    filled |= 1 << k;
  }
  return filled;
}

enum Cut { kIntact, kRound, kStraight };

// Card 3.37 x 2.13 inch at res dpi on a dark backing: backing shows where a
// corner is rounded (radius 3.2 mm) or cut straight (legs 0.1 inch).
struct Card {
  int W, H, ch;
  std::vector<uint8_t> img;
  std::vector<uint8_t> backing;  // 1 where the backing shows
};

Card MakeCard(int res, int ch, const Cut cuts[4], unsigned seed) {
  Card c;
  c.W = int(3.37 * res + 0.5), c.H = int(2.13 * res + 0.5), c.ch = ch;
  c.img.assign(size_t(c.W) * c.H * ch, 0);
  c.backing.assign(size_t(c.W) * c.H, 0);
  std::mt19937 rng(seed);
  const double rad = 3.2 / 25.4 * res, leg = 0.1 * res;
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x) {
      const int k = (y < c.H / 2 ? 0 : 2) + (x < c.W / 2 ? 0 : 1);
      const double cx = (k & 1) ? c.W - x - 0.5 : x + 0.5, cy = (k & 2) ? c.H - y - 0.5 : y + 0.5;
      bool back = false;
      if (cuts[k] == kRound && cx < rad && cy < rad) back = std::hypot(rad - cx, rad - cy) > rad;
      if (cuts[k] == kStraight) back = cx + cy < leg;
      c.backing[size_t(y) * c.W + x] = back;
      const int n = int(rng() % 7) - 3;
      uint8_t* p = &c.img[(size_t(y) * c.W + x) * ch];
      if (back) {
        for (int i = 0; i < ch; ++i) p[i] = uint8_t(20 + n);
      } else {
        const uint8_t paper[3] = {232, 228, 220};
        for (int i = 0; i < ch; ++i) p[i] = uint8_t(paper[i % 3] + n);
      }
    }
  // A few text-like lines away from the corners.
  for (int l = 0; l < 6; ++l)
    for (int y = c.H / 4 + l * c.H / 12; y < c.H / 4 + l * c.H / 12 + res / 30; ++y)
      for (int x = c.W / 5; x < c.W * 4 / 5; ++x)
        if ((x / 4) % 3)
          for (int i = 0; i < ch; ++i) c.img[(size_t(y) * c.W + x) * ch + i] = 40;
  return c;
}

// Distance (in pixels, chessboard) of each pixel from the backing, capped.
std::vector<int> DistanceToBacking(const Card& c, int cap) {
  std::vector<int> d(c.backing.size(), cap);
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x)
      if (c.backing[size_t(y) * c.W + x])
        for (int dy = -cap; dy <= cap; ++dy)
          for (int dx = -cap; dx <= cap; ++dx) {
            const int yy = y + dy, xx = x + dx;
            if (yy < 0 || xx < 0 || yy >= c.H || xx >= c.W) continue;
            int& v = d[size_t(yy) * c.W + xx];
            v = std::min(v, std::max(std::abs(dx), std::abs(dy)));
          }
  return d;
}

TEST(CdcCardCorners, ID1CardsThroughTheKit) {
  struct Case {
    int res, ch, type;
    Cut cuts[4];
    int expectFilled;
  } cases[] = {
      {300, 3, 1, {kRound, kRound, kRound, kRound}, 15},
      {300, 1, 1, {kRound, kRound, kRound, kRound}, 15},
      {600, 3, 1, {kRound, kRound, kRound, kRound}, 15},
      {300, 3, 2, {kStraight, kStraight, kStraight, kStraight}, 15},
      {300, 3, 1, {kRound, kRound, kIntact, kIntact}, 3},   // two adjacent corners
      {300, 3, 1, {kRound, kIntact, kIntact, kRound}, 0},   // a diagonal pair is left
      {300, 3, 0, {kRound, kIntact, kStraight, kIntact}, 15},
  };
  const uint8_t fill[3] = {250, 250, 250};
  int idx = 0;
  for (const Case& cs : cases) {
    Card c = MakeCard(cs.res, cs.ch, cs.cuts, 3u + unsigned(idx));
    const auto before = c.img;
    const int filled = FillCorners(cs.type, c.img.data(), cs.ch, cs.ch == 1 ? 0 : 1, c.W, c.H, c.W * cs.ch, cs.res, fill);
    ASSERT_GE(filled, 0) << idx;
    if (cs.type != 0) {
      EXPECT_EQ(filled, cs.expectFilled) << idx;
    }
    const auto dist = DistanceToBacking(c, 2);
    uint8_t want[3];
    for (int i = 0; i < 3; ++i) want[i] = fill[i];
    if (cs.ch == 1) want[0] = uint8_t(std::trunc(0.299 * 250 + 0.587 * 250 + 0.114 * 250 + 0.5));
    for (int k = 0; k < 4; ++k) {
      int64_t back = 0, took = 0;
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          const int kk = (y < c.H / 2 ? 0 : 2) + (x < c.W / 2 ? 0 : 1);
          if (kk != k || !c.backing[size_t(y) * c.W + x]) continue;
          ++back;
          took += c.img[(size_t(y) * c.W + x) * cs.ch] == want[0];
        }
      if ((filled >> k) & 1) {
        EXPECT_GE(double(took), 0.95 * double(back)) << idx << " corner " << k;
      } else if (cs.cuts[k] != kIntact) {
        EXPECT_EQ(took, 0) << idx << " corner " << k;
      }
    }
    // Nothing 2 or more pixels inside the card changes; intact corners stay.
    int64_t changed = 0;
    for (size_t i = 0; i < c.backing.size(); ++i)
      if (!c.backing[i] && dist[i] >= 2 && memcmp(&before[i * cs.ch], &c.img[i * cs.ch], size_t(cs.ch)) != 0) ++changed;
    EXPECT_EQ(changed, 0) << idx;
    ++idx;
  }
}

TEST(CdcCardCorners, DarkBorderIsNoCorner) {
  // A card whose whole top border shows the backing: the side test clears
  // both top corners and nothing there is filled.
  const Cut cuts[4] = {kIntact, kIntact, kIntact, kIntact};
  Card c = MakeCard(300, 3, cuts, 9);
  for (int y = 0; y < 60; ++y) memset(&c.img[size_t(y) * c.W * 3], 15, size_t(c.W) * 3);
  const auto before = c.img;
  const uint8_t fill[3] = {250, 250, 250};
  EXPECT_EQ(FillCorners(1, c.img.data(), 3, 1, c.W, c.H, c.W * 3, 300, fill), 0);
  EXPECT_EQ(c.img, before);
}

TEST(CdcCardCorners, OutputMaskOfDeskewedPages) {
  // A letter page at 100 dpi; the mask has a backing-like rim of one pixel
  // (1) along its edges, and optionally a 0.7-inch cut corner outside the
  // source (0).
  const int res = 100, W = 850, H = 1100;
  for (int corner = -1; corner < 4; ++corner) {
    std::vector<uint8_t> mask(size_t(W) * H, 255);
    for (int x = 0; x < W; ++x) mask[x] = mask[size_t(H - 1) * W + x] = 1;
    for (int y = 0; y < H; ++y) mask[size_t(y) * W] = mask[size_t(y) * W + W - 1] = 1;
    if (corner >= 0)
      for (int k = 0; k < 70; ++k)
        for (int x = 0; x < 70 - k; ++x) {
          const int yy = corner >= 2 ? H - 1 - k : k, xx = (corner & 1) ? W - 1 - x : x;
          mask[size_t(yy) * W + xx] = 0;
        }
    int cut = -1;
    ASSERT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), W, H, W, int(0.57 * res + 0.5), int(0.57 * res + 0.5),
                                            0.8),
              1);
    EXPECT_EQ(cut, corner >= 0 ? 1 : 0) << corner;
  }
}

}  // namespace
