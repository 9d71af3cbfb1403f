/*
 * region_test.cpp - 1-bit and gray conversion, region growing, value boxes
 *
 * Region growing is compared with OpenCV's connectedComponentsWithStats
 * (8-connected; ref_contour.py): the same pixel sets, counts and boxes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = OvRunPath("OV_CONTOUR_REF");
const char kTag = 0;
const int64_t T = reinterpret_cast<intptr_t>(&kTag);

// The two work lists that a region grow fills and reuses from call to call. They start without
// memory and are tracked under T; the destructor frees that tag in pool 1, so the calls that use
// them must name pool 1.
struct Lists {
  ZRBuffer cur{nullptr, 0, 0, T, ZR_ALLOC_TRACKED}, next{nullptr, 0, 0, T, ZR_ALLOC_TRACKED};
  ~Lists() { ZRGroupFree(1, T); }
};

TEST(TwoValueGray, WorkedRowBothPolarities) {
  for (int keep : {1, 0}) {
    uint8_t bits[2] = {0x80, 0x40}; /* 1000 0000 01 */
    ZRImage src{bits, 10, 1, 300, 300, 1, 2, 0, 0};
    // The target has no block and no size. Its owner and type let the converter allocate the
    // pixels under T and fill in the rest.
    ZRImage dst{nullptr, 0, 0, 0, 0, 0, 0, T, ZR_ALLOC_TRACKED};
    ASSERT_EQ(ZRBWTo2ValueGray(1, &src, &dst, 12, keep), 0);
    EXPECT_EQ(dst.iWidth, 10);
    EXPECT_EQ(dst.byBitsPerPixel, 8);
    EXPECT_EQ(dst.iBytesPerLine, 12);
    // Bits 0 and 9 are set. With keep they become 128 and the others 0; without it the source bits
    // are inverted first, so the values swap. The two padding bytes up to the row length of 12 are
    // 0 either way.
    const uint8_t hi = keep ? 128 : 0, lo = keep ? 0 : 128;
    const std::vector<uint8_t> want = {hi, lo, lo, lo, lo, lo, lo, lo, lo, hi, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(dst.cpData, dst.cpData + 12), want);
    if (!keep) {
      EXPECT_EQ(bits[0], 0x7F); /* the source stays inverted */
      EXPECT_EQ(bits[1], 0xBF);
    }
  }
  ZRGroupFree(1, T);
  uint8_t b = 0xFF;
  ZRImage rgbSrc{&b, 2, 1, 300, 300, 1, 1, 0, 0};
  std::vector<uint8_t> rgb(6, 9);
  ZRImage rgbDst{rgb.data(), 0, 0, 0, 0, 0, 0, 0, 0};
  // Two pixels of three bytes fill the 6-byte row. The target is caller memory of type 0, preset
  // to 9 so that a byte left out would show.
  ASSERT_EQ(ZRBWTo2ValueRGB(1, &rgbSrc, &rgbDst, 6, 1), 0);
  EXPECT_EQ(rgb, std::vector<uint8_t>(6, 128));
  EXPECT_EQ(ZRBWTo2ValueGray(1, nullptr, &rgbDst, 6, 1), ZR_PARAERROR);
}

TEST(GrayToBW, RowModesAndRefusals) {
  const uint8_t gray[4] = {128, 0, 32, 33};
  uint8_t* out = nullptr;
  // With a threshold of 32 a pixel must be above it to become 1: 33 gives 1 and 32 gives 0. The
  // bits after the fourth pixel are ones up to the row length of 2 bytes.
  ASSERT_EQ(ZRGrayToBW_V2(1, gray, 4, 1, 4, 2, 0, 32, &out, 0, 1, T), 0);
  EXPECT_EQ(out[0], 0x9F); /* 1 0 0 1 then ones */
  EXPECT_EQ(out[1], 0xFF);
  uint8_t buf[3] = {1, 2, 3};
  // Types 2 and 4 take the buffer itself where type 1 takes the address of a pointer. One row of 4
  // bytes does not fit into 3, and the refusal comes before the first write.
  EXPECT_EQ(ZRGrayToBW_V2(1, gray, 4, 1, 4, 4, 0, 32, buf, 3, 2, T), ZR_BUFSMALL);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[2], 3);
  ASSERT_EQ(ZRGrayToBW_V2(1, gray, 4, 1, 4, 3, 0, 32, buf, 3, 4, T), 0);
  EXPECT_EQ(buf[0], 0x9F);
  EXPECT_EQ(ZRGrayToBW_V2(1, gray, 4, 1, 4, 3, 0, 32, buf, 3, 3, T), ZR_PARAERROR);
  uint8_t* plain = nullptr;
  ASSERT_EQ(ZRGrayToBW_V2(1, gray, 4, 1, 4, 1, 0, 32, &plain, 0, 1, ZR_TAG_PLAIN), 0);
  // Under the plain tag the block belongs to the caller, and the release of T below would not
  // reach it.
  FreeMemoryBlock(plain);
  ZRGroupFree(1, T);
}

// Gray and back must give the same bytes. None of the widths is a multiple of 8, so each row ends
// in a partly used byte. The padding is set to ones beforehand because the way back fills it with
// ones; random padding would not compare equal.
TEST(GrayToBW, RoundTripOfRandomPages) {
  std::mt19937 rng(5);
  for (int w : {1, 13, 29, 61}) {
    const int h = 17, bpl = (w + 7) / 8;
    std::vector<uint8_t> page(size_t(bpl) * h);
    for (auto& b : page) b = uint8_t(rng());
    for (int y = 0; y < h; ++y)
      if (w % 8) page[size_t(y) * bpl + bpl - 1] |= uint8_t(0xFF >> (w % 8)); /* padding bits are white */
    // The converter works on a copy, as it may invert its source. With keep = 1 it must not, which
    // the last check of the loop confirms.
    auto source = page;
    ZRImage src{source.data(), w, h, 300, 300, 1, bpl, 0, 0};
    ZRImage gray{nullptr, 0, 0, 0, 0, 0, 0, T, ZR_ALLOC_TRACKED};
    ASSERT_EQ(ZRBWTo2ValueGray(1, &src, &gray, w, 1), 0);
    uint8_t* back = nullptr;
    ASSERT_EQ(ZRGrayToBW_V2(1, gray.cpData, w, h, uint16_t(w), uint16_t(bpl), 0, 32, &back, 0, 1, T), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + page.size()), page) << "width " << w;
    EXPECT_EQ(source, page);
  }
  ZRGroupFree(1, T);
}

TEST(RegionGrow, DiagonalSeedAndRelabel) {
  Lists l;
  std::vector<uint8_t> px(25, 0);
  px[0] = px[6] = px[12] = 128; /* a diagonal, 8-connected only */
  px[4] = 128;
  ZRImage img{px.data(), 5, 5, 300, 300, 8, 5, 0, 0};
  ZRRegionInfo r{};
  // The seed is the middle of the diagonal, so the region has to grow up-left and down-right. The
  // pixel at (4, 0) touches none of the three and keeps its 128.
  ASSERT_EQ(ZRRegionGrow(1, &img, 1, 1, 7, &r, &l.cur, &l.next), 0);
  EXPECT_EQ(r.iPixelCount, 3);
  EXPECT_EQ(r.iBoxWidth, 3);
  EXPECT_EQ(r.iBoxHeight, 3);
  EXPECT_EQ(r.iMinX, 0);
  EXPECT_EQ(r.iMaxY, 2);
  EXPECT_EQ(px[12], 7);
  EXPECT_EQ(px[4], 128);
  // Seed (0, 0) now holds label 7 instead of 128. That is how a scan over the image tells that a
  // region has been taken.
  EXPECT_EQ(ZRRegionGrow(1, &img, 0, 0, 7, &r, &l.cur, &l.next), ZR_SEEDTAKEN);
  ZRBuffer foreign{nullptr, 0, 0, T, 0};
  // A work list of type 0 without memory cannot grow, so the call is refused.
  EXPECT_EQ(ZRRegionGrow(1, &img, 4, 0, 9, &r, &foreign, &l.next), ZR_UNSUPPORT);
  EXPECT_EQ(ZRRegionGrow(1, &img, 5, 0, 9, &r, &l.cur, &l.next), ZR_PARAERROR);

  std::vector<uint8_t> m = {0x80, 0x90, 0x01, 0xFF, 0x7F, 0x81};
  ZRImage mi{m.data(), 6, 1, 300, 300, 8, 6, 0, 0};
  // The mask 0x80 selects pixels with bit 7 set, and their whole value is replaced, so 0x80 and
  // 0x90 both become 0x40. The 0x01 beside them stops the growth before 0xFF.
  ASSERT_EQ(ZRRegionRelabel(1, &mi, 0, 0, 0x80, 0x40, &r, &l.cur, &l.next), 0);
  EXPECT_EQ(m, (std::vector<uint8_t>{0x40, 0x40, 0x01, 0xFF, 0x7F, 0x81}));
  EXPECT_EQ(r.iPixelCount, 2);
  ASSERT_EQ(ZRRegionRelabel(1, &mi, 3, 0, 0x80, 0x40, &r, &l.cur, &l.next), 0);
  EXPECT_EQ(m[3], 0x40);
  EXPECT_EQ(m[5], 0x81); /* not connected: 0x7F has no bit 7 */
  // The new label 0x81 has the mask bit itself, so a relabelled pixel would still match and could
  // be taken again.
  EXPECT_EQ(ZRRegionRelabel(1, &mi, 5, 0, 0x80, 0x81, &r, &l.cur, &l.next), ZR_UNSUPPORT);
  EXPECT_EQ(ZRRegionRelabel(1, &mi, 2, 0, 0x80, 0x40, &r, &l.cur, &l.next), ZR_SEEDTAKEN);
}

TEST(RegionGrow, MatchesOpenCVComponents) {
  struct Case {
    int w, h;
    std::vector<uint8_t> px;
  };
  std::vector<Case> cases;
  std::mt19937 rng(11);
  for (int k = 0; k < 3; ++k) {
    Case c{90 + 7 * k, 70, {}};
    c.px.assign(size_t(c.w) * c.h, 0);
    for (int b = 0; b < 60; ++b) {
      const int cx = rng() % c.w, cy = rng() % c.h, r = 1 + rng() % 6;
      // Discs are clipped at the image border, and about one pixel in seven is left out, which
      // gives ragged edges and small gaps. The fixed seed makes the pictures the same in each run.
      for (int y = std::max(0, cy - r); y < std::min(c.h, cy + r + 1); ++y)
        for (int x = std::max(0, cx - r); x < std::min(c.w, cx + r + 1); ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && (rng() % 7)) c.px[size_t(y) * c.w + x] = 1;
    }
    cases.push_back(c);
  }
  PyBatch batch;
  for (const Case& c : cases) batch.Add("components", c.px, std::to_string(c.w) + " " + std::to_string(c.h));
  const int rc = batch.Run(kRef);
  // The script returns 77 when its Python modules are missing; that skips the case instead of
  // failing it.
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  Lists l;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto raw = batch.Output(int(i));
    const size_t n = size_t(c.w) * c.h;
    // The output is one 32-bit label per pixel, then the component count, then five 32-bit figures
    // per component. Once the count is known, the total size is checked exactly.
    ASSERT_GE(raw.size(), n * 4 + 4);
    std::vector<int32_t> labels(n);
    std::memcpy(labels.data(), raw.data(), n * 4);
    int32_t count;
    std::memcpy(&count, raw.data() + n * 4, 4);
    std::vector<int32_t> stats(size_t(count) * 5); /* x, y, w, h, area per label 1.. */
    ASSERT_EQ(raw.size(), n * 4 + 4 + stats.size() * 4);
    std::memcpy(stats.data(), raw.data() + n * 4 + 4, stats.size() * 4);

    std::vector<uint8_t> gray(n);
    for (size_t p = 0; p < n; ++p) gray[p] = c.px[p] ? 128 : 0;
    ZRImage img{gray.data(), c.w, c.h, 300, 300, 8, c.w, 0, 0};
    int found = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // Labelled pixels are no longer 128, so each region is seeded once, at its first pixel in
        // row order. That is why the number of grows must equal the reference count.
        if (gray[size_t(y) * c.w + x] != 128) continue;
        ZRRegionInfo r{};
        ASSERT_EQ(ZRRegionGrow(1, &img, x, y, 1, &r, &l.cur, &l.next), 0);
        ++found;
        const int32_t ref = labels[size_t(y) * c.w + x];
        ASSERT_GT(ref, 0);
        // Label 0 is the background and has no entry in the figures, so label 1 is at index 0.
        const int32_t* s = &stats[size_t(ref - 1) * 5];
        EXPECT_EQ(r.iMinX, s[0]);
        EXPECT_EQ(r.iMinY, s[1]);
        EXPECT_EQ(r.iBoxWidth, s[2]);
        EXPECT_EQ(r.iBoxHeight, s[3]);
        EXPECT_EQ(r.iPixelCount, s[4]);
        /* The pixel set: every pixel this grow labelled carries the
         * reference label of the seed. */
        int mine = 0;
        for (int yy = r.iMinY; yy <= r.iMaxY; ++yy)
          for (int xx = r.iMinX; xx <= r.iMaxX; ++xx) {
            uint8_t& v = gray[size_t(yy) * c.w + xx];
            if (v != 1) continue;
            EXPECT_EQ(labels[size_t(yy) * c.w + xx], ref);
            // Boxes of different regions can overlap. Marking counted pixels with 2 keeps them out
            // of the next region's count, which looks for label 1 again.
            v = 2;
            ++mine;
          }
        EXPECT_EQ(mine, r.iPixelCount);
      }
    EXPECT_EQ(found, count) << "case " << i;
  }
}

TEST(FindValueBox, PinnedPartialBoxes) {
  auto run = [](const std::vector<const char*>& rows, ZRBox* out) {
    const int h = int(rows.size()), w = int(strlen(rows[0]));
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = rows[y][x] == '#' ? 5 : 0;
    ZRImage img{px.data(), w, h, 300, 300, 8, w, 0, 0};
    ZRBox search{0, w - 1, 0, h - 1};
    // Type 1 looks for pixels equal to the value, here the 5 drawn for each '#', and the search
    // covers the full picture.
    return ZRFindValueBox(&img, &search, out, 5, 1);
  };
  ZRBox b{};
  ASSERT_EQ(run({"..........", "..########", ".........."}, &b), 0);
  EXPECT_EQ(b.iMinX, 2);
  EXPECT_EQ(b.iMaxX, 2); /* a segment gives its left end alone */
  EXPECT_EQ(b.iMinY, 1);
  EXPECT_EQ(b.iMaxY, 1);
  ASSERT_EQ(run({"......", ".#####", ".#....", ".#....", "......"}, &b), 0);
  EXPECT_EQ(b.iMinX, 1); /* bar along the top, stem down the left: full box */
  EXPECT_EQ(b.iMaxX, 5);
  EXPECT_EQ(b.iMinY, 1);
  EXPECT_EQ(b.iMaxY, 3);
  // Covers the same columns 1 to 5 and rows 1 to 3 as the shape before, yet gives a narrower box.
  // The result therefore depends on where the pixels lie and must not be taken for a full bounding
  // box.
  ASSERT_EQ(run({"......", ".#....", ".#....", ".#####", "......"}, &b), 0);
  EXPECT_EQ(b.iMinX, 1); /* an L with its foot in the bottom row: the stem */
  EXPECT_EQ(b.iMaxX, 1);
  EXPECT_EQ(b.iMinY, 1);
  EXPECT_EQ(b.iMaxY, 3);
  ASSERT_EQ(run({".....", "...#.", ".....", "#....", "....."}, &b), 0);
  EXPECT_EQ(b.iMinX, 0); /* the lower match lies left of the first */
  EXPECT_EQ(b.iMaxX, 3);
  ZRBox untouched{9, 9, 9, 9};
  EXPECT_EQ(run({"...", "..."}, &untouched), ZR_NODATA);
  EXPECT_EQ(untouched.iMinX, 9);
  uint8_t px[6] = {};
  ZRImage rgb{px, 2, 1, 300, 300, 24, 6, 0, 0};
  ZRBox s{0, 1, 0, 0};
  EXPECT_EQ(ZRFindValueBox(&rgb, &s, &b, 0, 1), ZR_PARAERROR);
  ZRImage g{px, 6, 1, 300, 300, 8, 6, 0, 0};
  // Type 3 is refused. Type 2 in the next call matches the zeros, because they differ from 7.
  EXPECT_EQ(ZRFindValueBox(&g, &s, &b, 0, 3), ZR_PARAERROR);
  EXPECT_EQ(ZRFindValueBox(&g, &s, &b, 7, 2), 0); /* type 2: different from 7 */
}

}  // namespace
