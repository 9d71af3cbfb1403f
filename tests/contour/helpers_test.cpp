/*
 * helpers_test.cpp - flood fill, image shear, edge markers, value ranges
 * and thinning, lightly: nothing in the system calls them yet
 *
 * The flood fill is compared with OpenCV's floodFill (8-connected) and the
 * Sobel marks with OpenCV's Sobel (ref_contour.py).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "contour/zrhelpers.h"
#include "contour/zrpool.h"
#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = OvRunPath("OV_CONTOUR_REF");
const char kTag = 0;
const int64_t T = reinterpret_cast<intptr_t>(&kTag);

// Draws 40 discs of radius 1 to 5, clipped at the borders, in value 200 on 0. Discs may overlap,
// which gives irregular regions, and a given seed repeats the same picture.
std::vector<uint8_t> Blobs(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w) * h, 0);
  for (int b = 0; b < 40; ++b) {
    const int cx = rng() % w, cy = rng() % h, r = 1 + rng() % 5;
    for (int y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y)
      for (int x = std::max(0, cx - r); x < std::min(w, cx + r + 1); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) px[size_t(y) * w + x] = 200;
  }
  return px;
}

TEST(Helpers, FloodFillAndSobelMatchOpenCV) {
  const int w = 80, h = 60;
  const auto img = Blobs(w, h, 3);
  std::vector<std::pair<int, int>> seeds;
  // A step of 397 is 4 * 80 + 77, so successive probes move three columns left with wrap-around
  // and do not stay in one column. At most four hits on a disc become seeds.
  for (size_t i = 0; i < img.size() && seeds.size() < 4; i += 397)
    if (img[i] == 200) seeds.push_back({int(i % w), int(i / w)});
  ASSERT_FALSE(seeds.empty());
  PyBatch batch;
  for (auto [x, y] : seeds)
    batch.Add("floodfill", img, std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(x) + " " + std::to_string(y));
  // Added after the fills, so its output index is seeds.size().
  batch.Add("sobel", img, std::to_string(w) + " " + std::to_string(h) + " 300");
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  void *qa = nullptr, *qb = nullptr;
  int32_t sa = 0, sb = 0;
  for (size_t k = 0; k < seeds.size(); ++k) {
    auto mine = img;
    ZRRegionInfo r{};
    ASSERT_EQ(ZRFloodFill(1, mine.data(), w, h, seeds[k].first, seeds[k].second, 77, &r, &qa, &sa, &qb, &sb, 1, T), 0);
    const auto raw = batch.Output(int(k));
    // The reference holds one int32 for each pixel and then four box values: (4800 + 4) * 4 =
    // 19216 bytes.
    ASSERT_EQ(raw.size(), (img.size() + 4) * 4);
    std::vector<int32_t> ref(img.size() + 4);
    std::memcpy(ref.data(), raw.data(), raw.size());
    for (size_t i = 0; i < img.size(); ++i) ASSERT_EQ(int32_t(mine[i]), ref[i]) << "seed " << k << " at " << i;
    EXPECT_EQ(r.iMinX, ref[img.size()]);
    EXPECT_EQ(r.iMinY, ref[img.size() + 1]);
    EXPECT_EQ(r.iBoxWidth, ref[img.size() + 2]);
    EXPECT_EQ(r.iBoxHeight, ref[img.size() + 3]);
    // The seed pixel already has the new value 77 from the fill above, so there is nothing to do
    // and ZR_NODATA comes back.
    EXPECT_EQ(ZRFloodFill(1, mine.data(), w, h, seeds[k].first, seeds[k].second, 77, &r, &qa, &sa, &qb, &sb, 8, T),
              ZR_NODATA);
  }
  EXPECT_GE(sa, w * 16);
  uint8_t* marks = nullptr;
  ASSERT_EQ(ZRMarkSobelEdges(1, img.data(), w, h, &marks, 300, T), 0);
  EXPECT_EQ(std::vector<uint8_t>(marks, marks + img.size()), batch.Output(int(seeds.size())));
  ZRGroupFree(1, T);
}

TEST(Helpers, FloodFillWorkedCases) {
  std::vector<uint8_t> px = {5, 0, 0, 0, 5, 0, 0, 0, 9};
  ZRRegionInfo r{};
  // The fill starts at the upper left 5 and reaches the centre 5 across a corner, so two pixels
  // change. The 9 differs from the seed value and stays, which leaves it as a region of one for
  // the next fill.
  ASSERT_EQ(ZRFloodFill(1, px.data(), 3, 3, 0, 0, 7, &r, nullptr, nullptr, nullptr, nullptr, 8, T), 0);
  EXPECT_EQ(px[4], 7); /* corner neighbours join */
  EXPECT_EQ(r.iPixelCount, 2);
  ASSERT_EQ(ZRFloodFill(1, px.data(), 3, 3, 2, 2, 1, &r, nullptr, nullptr, nullptr, nullptr, 8, T), 0);
  EXPECT_EQ(r.iPixelCount, 1);
  EXPECT_EQ(r.iBoxWidth, 1);
  EXPECT_EQ(r.iMinX, 2);
  EXPECT_EQ(ZRFloodFill(1, px.data(), 3, 3, 2, 2, 1, &r, nullptr, nullptr, nullptr, nullptr, 8, T), ZR_NODATA);
  EXPECT_EQ(ZRFloodFill(1, px.data(), 3, 3, 0, 0, 3, &r, nullptr, nullptr, nullptr, nullptr, 2, T), ZR_PARAERROR);
}

TEST(Helpers, ShearImage) {
  const int w = 6, h = 4;
  std::vector<uint8_t> img(size_t(w) * h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i + 1);
  uint8_t* out = nullptr;
  int32_t* table = nullptr;
  int32_t outSize = 0, tableSize = 0, ow = 0, oh = 0;
  // At -45000 column x moves down by x rows, so the height grows from 4 to 4 + 6 = 10. The last
  // pixel, x = 5 and y = 3 with value 24, lands in row 8.
  ASSERT_EQ(ZRShearImage(1, img.data(), w, h, -45000, &out, &outSize, 1, &ow, &oh, &table, &tableSize, 1, 0, T), 0);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h + w);
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(table[x], x);
    for (int y = 0; y < h; ++y) EXPECT_EQ(out[size_t(y + x) * w + x], img[size_t(y) * w + x]);
  }
  std::vector<uint8_t> flat(size_t(w) * h);
  int32_t flatSize = int32_t(flat.size()), none = 0;
  ASSERT_EQ(ZRShearImage(1, img.data(), w, h, 0, flat.data(), &flatSize, 2, &ow, &oh, nullptr, &none, 8, 0, T), 0);
  EXPECT_EQ(flat, img);
  // Handling 2 writes into the caller's buffer, so the size must state its real capacity. The
  // image needs 6 * 4 = 24 bytes, and 3 gives ZR_LOWMEMORY.
  flatSize = 3;
  EXPECT_EQ(ZRShearImage(1, img.data(), w, h, 0, flat.data(), &flatSize, 2, &ow, &oh, nullptr, &none, 8, 0, T),
            ZR_LOWMEMORY);
  EXPECT_EQ(ZRShearImage(1, img.data(), w, h, 0, flat.data(), &flatSize, 3, &ow, &oh, nullptr, &none, 8, 0, T),
            ZR_PARAERROR);
  ZRGroupFree(1, T);
}

TEST(Helpers, MarkersAndRanges) {
  const std::vector<uint8_t> flat(25, 90);
  uint8_t* m = nullptr;
  // A flat image has gradient 0, and threshold 0 leaves it unmarked, so a mark needs more than the
  // threshold.
  ASSERT_EQ(ZRMarkSobelEdges(1, flat.data(), 5, 5, &m, 0, T), 0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(m[i], 0);
  std::vector<uint8_t> step = {0, 0, 100, 100, 0, 0, 100, 100, 0, 0, 100, 100};
  uint8_t* d = nullptr;
  // The window at column 1 spans the step in two rows, 100 + 100 = 200, which is over 150. At
  // column 0 the window is flat.
  ASSERT_EQ(ZRMarkDifferences2x2(1, step.data(), 4, 3, &d, 150, T), 0);
  EXPECT_EQ(d[1], 255);
  EXPECT_EQ(d[0], 0);
  uint8_t* band = nullptr;
  ASSERT_EQ(ZRMarkDifferenceBand2x2(1, step.data(), 4, 3, &band, 1, 100, T), 0);
  EXPECT_EQ(band[1], 0); /* 200 lies outside, then 0 outside, 0 outside */
  const int16_t k2[4] = {1, -1, 0, 0};
  uint8_t* k = nullptr;
  ASSERT_EQ(ZRMarkKernel2x2(1, step.data(), 4, 3, &k, k2, 1, 50, T), 0);
  EXPECT_EQ(k[1], 255);
  EXPECT_EQ(k[0], 0);
  const int16_t k3[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
  uint8_t* k9 = nullptr;
  // The mark belongs to the centre pixel, row 1 and column 1. Its right column weighs (1 + 2 + 1)
  // * 100 = 400 in size against a left column of 0, well over 100.
  ASSERT_EQ(ZRMarkKernel3x3(1, step.data(), 4, 3, &k9, k3, 1, 100, T), 0);
  EXPECT_EQ(k9[4 + 1], 255);

  std::vector<uint8_t> line(10, 7);
  line[3] = 200;
  uint8_t* bits = nullptr;
  int32_t bpl = 0;
  ASSERT_EQ(ZRValueToBitPlane(1, &bits, &bpl, line.data(), 10, 1, 7, 7, T), 0);
  EXPECT_EQ(bpl, 2);
  // The leftmost pixel is the highest bit. Only pixel 3 is out of range, giving 1110 1111; pixels
  // 8 and 9 fill the top two bits of the second byte.
  EXPECT_EQ(bits[0], 0xEF);
  EXPECT_EQ(bits[1], 0xC0); /* the six low bits beyond the line are 0 */

  std::vector<uint8_t> img(49, 0);
  img[3 * 7 + 3] = 50;
  img[0] = 50; /* a lone in-range corner */
  const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t* dil = nullptr;
  ASSERT_EQ(ZRDilateValueRange(1, img.data(), &dil, 7, 7, 40, 60, 9, ones, 3, T), 0);
  int marked = 0;
  for (int i = 0; i < 49; ++i) marked += dil[i] == 9;
  EXPECT_EQ(dil[2 * 7 + 2], 9);
  EXPECT_EQ(dil[4 * 7 + 4], 9);
  EXPECT_EQ(dil[0], 0); /* the corner itself is not marked */
  EXPECT_EQ(dil[1], 9);
  // The centre pixel marks its full 3 by 3 square, 9 pixels including itself. The corner adds only
  // its three neighbours inside the image, and the two groups do not overlap.
  EXPECT_EQ(marked, 9 + 3);
  uint8_t* outside = nullptr;
  // The range 0..0 makes the two pixels of value 50 the outside ones. Position (2, 2) touches the
  // centre one; (5, 5) touches neither.
  ASSERT_EQ(ZRMarkOutsideValueRange(1, img.data(), &outside, 7, 7, 0, 0, ones, 3, T), 0);
  EXPECT_EQ(outside[2 * 7 + 2], 255);
  EXPECT_EQ(outside[5 * 7 + 5], 0);
  ZRGroupFree(1, T);
}

TEST(Helpers, ThinningSquareToItsCentre) {
  std::vector<uint8_t> img(49, 255);
  for (int y = 1; y <= 5; ++y)
    for (int x = 1; x <= 5; ++x) img[size_t(y) * 7 + x] = 0;
  uint8_t* out = nullptr;
  // Ink is 0 and paper is 255. The square covers 1 to 5 both ways, so its centre is (3, 3); the
  // count and the position together rule out stray pixels.
  ASSERT_EQ(ZRThinImage(img.data(), 7, 7, &out), 0);
  int ink = 0;
  for (int i = 0; i < 49; ++i) ink += out[i] == 0;
  EXPECT_EQ(ink, 1);
  EXPECT_EQ(out[3 * 7 + 3], 0);
  FreeMemoryBlock(out);
  const std::vector<uint8_t> white(20, 255);
  out = nullptr;
  ASSERT_EQ(ZRThinImage(white.data(), 5, 4, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 20), white);
  FreeMemoryBlock(out);
  EXPECT_EQ(ZRThinImage(white.data(), 5, 4, nullptr), ZR_PARAERROR);
}

TEST(Helpers, ThinningAgreesWithScikitImage) {
  const int w = 40, h = 30;
  auto blobs = Blobs(w, h, 9);
  std::vector<uint8_t> img(blobs.size());
  // Blobs draws 200 on 0, while thinning expects ink as 0 on 255, so the picture is inverted
  // before both sides receive it.
  for (size_t i = 0; i < img.size(); ++i) img[i] = blobs[i] ? 0 : 255;
  PyBatch batch;
  batch.Add("zhang", img, std::to_string(w) + " " + std::to_string(h));
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with scikit-image (skeletonize) not available";
  ASSERT_EQ(rc, 0);
  uint8_t* out = nullptr;
  ASSERT_EQ(ZRThinImage(img.data(), w, h, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + img.size()), batch.Output(0));
  FreeMemoryBlock(out);
}

}  // namespace
