/*
 * shear_test.cpp - sheared copies and angled projections of a box
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "contour/zrpool.h"
#include "contour/zrshear.h"

namespace {

// Checks ZRShearBox, both forms of the angled projection and ZRAdvancePoint on small synthetic
// images whose results can be worked out by hand. Angles go in as thousandths of a degree, and box
// bounds are inclusive, in the order left, right, top, bottom. Result memory carries the tag T,
// and the destructors of Target and Profiles release that whole group, so results must be read
// while their holder is still in scope.
const char kTag = 0;
// The address of kTag serves as the group number, so it differs from a tag taken the same way from
// another live object.
const int64_t T = reinterpret_cast<intptr_t>(&kTag);

struct Target : ZRImageBuffer {
  Target() : ZRImageBuffer{} {
    image.lOwner = buffer.lOwner = T;
    image.iAllocType = buffer.iAllocType = ZR_ALLOC_TRACKED;
  }
  // Frees by group, not by object: shift buffers filled under T go together with the image.
  ~Target() { ZRGroupFree(1, T); }
  uint8_t at(int x, int y) const { return image.cpData[size_t(y) * image.iBytesPerLine + x]; }
};

std::vector<uint8_t> Numbered(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h);
  // Values run from 1 to 250 and never reach 0; in the 12 x 9 page all 108 pixels differ, so a
  // copy displaced by one pixel shows.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(1 + i % 250);
  return px;
}

TEST(ShearBox, ZeroAndNinetyCopyTheBox) {
  auto px = Numbered(12, 9);
  ZRImage src{px.data(), 12, 9, 300, 200, 8, 12, 0, 0};
  // Columns 2 to 8 and rows 1 to 6, which gives the 7 x 6 result; output pixel (0, 0) must be
  // px[14], value 15.
  const ZRBox box{2, 8, 1, 6};
  // A right angle does not turn the picture: all four angles must give the same upright copy with
  // zero shifts.
  for (int angle : {0, 90000, 180000, -90000}) {
    Target t;
    ZRBuffer shifts{nullptr, 0, 0, T, ZR_ALLOC_TRACKED};
    ASSERT_EQ(ZRShearBox(1, &src, &box, angle, &t, &shifts, 0xEE), 0) << angle;
    ASSERT_EQ(t.image.iWidth, 7);
    ASSERT_EQ(t.image.iHeight, 6);
    EXPECT_EQ(t.image.wYResolution, 200);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(t.at(x, y), px[size_t(y + 1) * 12 + x + 2]) << angle;
    for (int k = 0; k < shifts.iDataNumber; ++k) EXPECT_EQ(reinterpret_cast<int32_t*>(shifts.cpBuf)[k], 0);
  }
}

TEST(ShearBox, FortyFiveDegreesMakesTheDiagonalVertical) {
  std::vector<uint8_t> px(100, 0);
  // Index i * 10 + i puts one bright pixel at x = y in each row.
  for (int i = 0; i < 10; ++i) px[size_t(i) * 10 + i] = 200;
  ZRImage src{px.data(), 10, 10, 300, 300, 8, 10, 0, 0};
  const ZRBox box{0, 9, 0, 9};
  Target t;
  ZRBuffer shifts{nullptr, 0, 0, T, ZR_ALLOC_TRACKED};
  ASSERT_EQ(ZRShearBox(1, &src, &box, 45000, &t, &shifts, 9), 0);
  // The 10 columns of the box plus 10 of shift, since at 45 degrees ten rows move by ten pixels.
  ASSERT_EQ(t.image.iWidth, 20);
  ASSERT_EQ(t.image.iHeight, 10);
  const int32_t* s = reinterpret_cast<int32_t*>(shifts.cpBuf);
  EXPECT_EQ(s[0], 10); /* the lead */
  for (int y = 0; y < 10; ++y) {
    // Row y starts at 10 - y, so its diagonal pixel lands at y + (10 - y) = 10 in every row.
    EXPECT_EQ(s[y], 10 - y);
    EXPECT_EQ(t.at(10, y), 200) << y;
    // This is the column just before the row's start: row 3 starts at 7, so column 6 must hold the
    // fill value 9.
    EXPECT_EQ(t.at(10 - y - 1 < 0 ? 19 : 10 - y - 1, y), 9); /* fill left of the row */
  }
}

TEST(ShearBox, NegativeAnglesAndRefusals) {
  auto px = Numbered(100, 20);
  ZRImage src{px.data(), 100, 20, 300, 300, 8, 100, 0, 0};
  const ZRBox box{3, 97, 2, 15};
  Target a, b;
  ASSERT_EQ(ZRShearBox(1, &src, &box, -1000, &a, nullptr, 0), 0);
  // -1 and 179 degrees describe the same line direction, so both calls must give identical pixels.
  ASSERT_EQ(ZRShearBox(1, &src, &box, 179000, &b, nullptr, 0), 0);
  // Equal heights are required before the memcmp, which takes its length from a alone.
  ASSERT_EQ(a.image.iHeight, b.image.iHeight);
  // The box has 14 rows; at a shallow angle the columns slide vertically, which makes the result
  // taller.
  EXPECT_GT(a.image.iHeight, 14);
  EXPECT_EQ(std::memcmp(a.image.cpData, b.image.cpData, size_t(a.image.iWidth) * a.image.iHeight), 0);
  std::vector<uint8_t> rgb(90);
  ZRImage colour{rgb.data(), 30, 1, 300, 300, 24, 90, 0, 0};
  const ZRBox one{0, 29, 0, 0};
  EXPECT_EQ(ZRShearBox(1, &colour, &one, 1000, &a, nullptr, 0), ZR_NOTINIT);
  EXPECT_EQ(ZRShearBox(1, &src, &box, 1000, nullptr, nullptr, 0), ZR_PARAERROR);
  // Bounds are inclusive, so in an image 100 wide column 99 is the last valid one and 100 is
  // refused.
  const ZRBox outside{3, 100, 2, 15};
  EXPECT_EQ(ZRShearBox(1, &src, &outside, 1000, &a, nullptr, 0), ZR_PARAERROR);
  Target foreign;
  // A target whose buffer is not marked as tracked is refused, even though its tag is right.
  foreign.buffer.iAllocType = 0;
  EXPECT_EQ(ZRShearBox(1, &src, &box, 1000, &foreign, nullptr, 0), ZR_PARAERROR);
}

// Holds two profiles, a and b, with their shift tables sa and sb. At angle 0, a has one bin per
// column and b one per row, while sa has an entry per row and sb one per column.
struct Profiles {
  ZRBuffer a{nullptr, 0, 0, T, 1}, sa{nullptr, 0, 0, T, 1}, b{nullptr, 0, 0, T, 1}, sb{nullptr, 0, 0, T, 1};
  ~Profiles() { ZRGroupFree(1, T); }
  std::vector<int32_t> A() const { return V(a); }
  std::vector<int32_t> B() const { return V(b); }
  std::vector<int32_t> SA() const { return V(sa); }
  std::vector<int32_t> SB() const { return V(sb); }
  static std::vector<int32_t> V(const ZRBuffer& r) {
    const int32_t* p = reinterpret_cast<const int32_t*>(r.cpBuf);
    // iDataNumber counts int32 elements, not bytes; a count of 0 yields an empty vector.
    return std::vector<int32_t>(p, p + r.iDataNumber);
  }
};

TEST(AngledProjection, ZeroGivesColumnAndRowCounts) {
  const int w = 9, h = 6;
  std::vector<uint8_t> px(size_t(w) * h, 0);
  std::vector<int32_t> cols(w, 0), rows(h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x * 3 + y * 5) % 4 == 0) {
        px[size_t(y) * w + x] = 0x80;
        ++cols[x];
        ++rows[y];
      }
  ZRImage img{px.data(), w, h, 300, 300, 8, w, 0, 0};
  const ZRBox box{0, w - 1, 0, h - 1};
  Profiles p;
  ASSERT_EQ(ZRAngledProjection(1, &img, &box, 0, 0x80, 1, &p.a, &p.sa, &p.b, &p.sb, 3), 0);
  EXPECT_EQ(p.A(), cols);
  EXPECT_EQ(p.B(), rows);
  EXPECT_EQ(p.SA(), std::vector<int32_t>(h, 0));
  EXPECT_EQ(p.SB(), std::vector<int32_t>(w, 0));
  Profiles q;
  ASSERT_EQ(ZRAngledProjection(1, &img, &box, 0, 0x80, 2, &q.a, &q.sa, &q.b, &q.sb, 1), 0);
  // Mode 2 counts the pixels mode 1 leaves out: column 0 is set in rows 0 and 4, so 6 - 2 = 4
  // remain.
  EXPECT_EQ(q.A()[0], h - cols[0]);
  EXPECT_EQ(q.b.iDataNumber, 0); /* not asked for */
}

TEST(AngledProjection, NearVerticalExchangesTheRoles) {
  const int w = 40, h = 30;
  std::vector<uint8_t> px(size_t(w) * h, 0);
  for (size_t i = 0; i < px.size(); i += 7) px[i] = 1;
  ZRImage img{px.data(), w, h, 300, 300, 8, w, 0, 0};
  const ZRBox box{2, 37, 1, 28};
  Profiles p, q;
  // 100 degrees is perpendicular to 10 degrees, so the same pair of directions is projected and
  // the profiles must agree.
  ASSERT_EQ(ZRAngledProjection(1, &img, &box, 100000, 1, 1, &p.a, &p.sa, &p.b, &p.sb, 3), 0);
  ASSERT_EQ(ZRAngledProjection(1, &img, &box, 10000, 1, 1, &q.a, &q.sa, &q.b, &q.sb, 3), 0);
  EXPECT_EQ(p.A(), q.A());
  EXPECT_EQ(p.B(), q.B());
  EXPECT_EQ(p.SB(), q.SB());
  EXPECT_GT(p.b.iDataNumber, 28); /* B runs along 10 degrees: sheared rows */
}

/* A line of the angle (degrees), `thick` pixels across its projection. */
TEST(AngledProjection, DrawnLinesCollapseIntoFewBins) {
  for (double deg : {0.5, 2.0, 30.0, 89.0}) {
    const int thick = 3, w = 300, h = 300;
    std::vector<uint8_t> px(size_t(w) * h, 128);
    const double r = deg * M_PI / 180.0;
    // Steep lines are stepped by row and the others by column, so each step adds its own `thick`
    // pixels and none is drawn twice.
    const bool vertical = deg > 45;
    for (int s = 0; s < 240; ++s)
      for (int k = 0; k < thick; ++k) {
        int x, y;
        if (!vertical) {
          x = 20 + s;
          y = 20 + int(std::floor(s * std::tan(r))) + k;
        } else {
          y = 20 + s;
          x = 20 + int(std::floor(s / std::tan(r))) + k;
        }
        if (x < w && y < h) px[size_t(y) * w + x] = 0;
      }
    ZRImage img{px.data(), w, h, 300, 300, 8, w, 0, 0};
    const ZRBox box{0, w - 1, 0, h - 1};
    Profiles p;
    ASSERT_EQ(ZRAngledProjection(1, &img, &box, int32_t(deg * 1000), 0x80, 2, &p.a, &p.sa, &p.b, &p.sb, 3), 0);
    // The bins that collect a line lie in a for the steep angle and in b for the shallow ones.
    const auto prof = vertical ? p.A() : p.B();
    int used = 0;
    int64_t total = 0;
    for (int32_t v : prof) {
      used += v > 0;
      total += v;
    }
    // One bin beyond the thickness is allowed for rounding of the slanted line to whole pixels.
    EXPECT_LE(used, thick + 1) << deg << " degrees";
    // Shearing may move pixels between bins but not lose them: 240 steps of 3 pixels make 720.
    EXPECT_EQ(total, 240 * thick) << deg;
  }
}

TEST(AngledProjection, RawTwinAndAdvancePoint) {
  const int w = 50, h = 20;
  std::vector<uint8_t> px(size_t(w) * h, 0);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = 9;
  ZRImage img{px.data(), w, h, 300, 300, 8, w, 0, 0};
  const ZRBox box{1, 48, 2, 17};
  Profiles p;
  ASSERT_EQ(ZRAngledProjection(1, &img, &box, 3000, 0xFF, 1, &p.a, &p.sa, &p.b, &p.sb, 3), 0);
  int32_t *a = nullptr, *b = nullptr, *sb = nullptr;
  int32_t capA = 0, capB = 0, capSB = 0, nA = 0, nSA = 0, nB = 0, nSB = 0;
  std::vector<int32_t> mine(h);
  int32_t* sa = mine.data();
  int32_t capSA = h;
  // The arrays differ in storage mode: sa is the caller's own, with room for 20 entries, while the
  // others start as null with capacity 0 and are filled in by the call.
  ZRIntArrayArg A{&a, &capA, &nA, 1}, SA{&sa, &capSA, &nSA, 2}, B{&b, &capB, &nB, 1}, SB{&sb, &capSB, &nSB, 8};
  // Here 0 and 2 are passed where the call above has 0xFF and 1, yet the profiles must match.
  ASSERT_EQ(ZRAngledProjectionRaw(1, px.data(), w, &box, 3000, 0, 2, &A, &SA, &B, &SB, 3, T), 0);
  EXPECT_EQ(std::vector<int32_t>(a, a + nA), p.A());
  EXPECT_EQ(std::vector<int32_t>(b, b + nB), p.B());
  EXPECT_EQ(std::vector<int32_t>(sa, sa + nSA), p.SA());
  // Three entries are too few for sa, so the call must report this instead of writing past them.
  capSA = 3;
  EXPECT_EQ(ZRAngledProjectionRaw(1, px.data(), w, &box, 3000, 0, 2, &A, &SA, &B, &SB, 3, T), ZR_BUFSMALL);

  ZRPoint start{10, 20}, end{};
  ASSERT_EQ(ZRAdvancePoint(&start, &end, 254, 0, 100), 0); /* 100 mm at 254 dpi: 1000 px */
  EXPECT_EQ(end.iX, 1010);
  EXPECT_EQ(end.iY, 20);
  ASSERT_EQ(ZRAdvancePoint(&start, &end, 254, 90000, 100), 0);
  EXPECT_EQ(end.iX, 10);
  EXPECT_EQ(end.iY, 1020);
  /* 707 along x; y from the tangent's whole and ten-thousandth parts (0, 9999). */
  ASSERT_EQ(ZRAdvancePoint(&start, &end, 254, 45000, 100), 0);
  EXPECT_EQ(end.iX, 717);
  // The integer division truncates 7069293 / 10000 to 706, so y ends at 726 and not 727.
  EXPECT_EQ(end.iY, 20 + 707 * 9999 / 10000);
  EXPECT_EQ(ZRAdvancePoint(nullptr, &end, 254, 0, 1), ZR_PARAERROR);
}

}  // namespace
