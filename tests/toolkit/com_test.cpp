/*
 * Checks the image helpers: channel orders, position tables, scaling, gray conversion, masked
 * subtraction, 3x3 filters, edges and regions. Small pictures have results worked out by hand,
 * while larger ones go through PyBatch to a Python script and are compared pixel by pixel. The
 * channel codes and position tables tested first explain the scaling tests, which pass such codes
 * and resolutions to comScaleRGB. The calls return 1 on success and -2 for refused arguments.
 * Tests that need Python are skipped when the batch returns 77.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "toolkit/com.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_image.py";

TEST(ComChannelSequence, TableOfCodes) {
  // Each row gives the byte positions of red, green, blue and the fourth byte. Codes without a
  // fourth byte store 0 there, and 3 and 4 channels give the same table.
  const int expected[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                              {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
  for (int channels : {3, 4}) {
    for (unsigned code = 0; code < 6; ++code) {
      int pos[4] = {-1, -1, -1, -1};
      ASSERT_EQ(comGetRGBChannelSequence(channels, code, pos), 1);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(pos[i], expected[code][i]) << channels << " " << code;
    }
  }
}

// With one channel the code has no influence, and the other three entries keep their -1, so a
// caller must not read them.
TEST(ComChannelSequence, OneChannelWritesOnlyFirstEntry) {
  int pos[4] = {-1, -1, -1, -1};
  ASSERT_EQ(comGetRGBChannelSequence(1, 4, pos), 1);
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(pos[1], -1);
  EXPECT_EQ(pos[3], -1);
}

TEST(ComChannelSequence, Refusals) {
  int pos[4];
  EXPECT_EQ(comGetRGBChannelSequence(3, 6, pos), -2);
  EXPECT_EQ(comGetRGBChannelSequence(2, 0, pos), -2);
  EXPECT_EQ(comGetRGBChannelSequence(0, 0, pos), -2);
  EXPECT_EQ(comGetRGBChannelSequence(3, 0, nullptr), -2);
}

/* Table with its guard entries around it. */
struct PositionTable {
  // Holds border entries, then count entries, then border entries again, all preset to -99 so that
  // an entry left unwritten is noticed.
  std::vector<int> store;
  int border;
  PositionTable(int count, int b) : store(count + 2 * b, -99), border(b) {}
  // Points at logical entry 0, so indexes from -border to count + border - 1 stay inside the
  // store.
  int* at0() { return store.data() + border; }
};

TEST(ComPosition, TableOfCases) {
  struct Case {
    int dstRes, srcRes, dstCount, srcCount;
    std::vector<int> expected;
  } cases[] = {
      {100, 300, 5, 15, {0, 3, 6, 9, 12}},                 /* resolution ratio */
      {0, 0, 10, 4, {0, 0, 1, 1, 2, 2, 2, 3, 3, 3}},       /* step 1638 */
      {200, 200, 4, 4, {0, 1, 2, 3}},                      /* identity */
      {0, 200, 4, 4, {0, 1, 2, 3}},                        /* size ratio, same sizes */
      {300, 100, 6, 2, {0, 0, 1, 1, 1, 1}},                /* enlarge, limited to the last */
      {100, 300, 4, 6, {0, 3, 5, 5}},                      /* ratio beyond the count */
  };
  for (const Case& c : cases) {
    PositionTable t(c.dstCount, 3);
    // Positions are rounded with 12 fraction bits and limited to the last source index. For 4
    // entries spread over 10 the step is 4 * 4096 / 10 = 1638. Entry 2 gives (3276 + 2048) >> 12 =
    // 1, and entry 9 gives 4, which is limited to 3.
    ASSERT_EQ(comGetPosition(t.at0(), c.dstRes, c.srcRes, c.dstCount, c.srcCount, 3, 12), 1);
    for (int i = 0; i < c.dstCount; ++i) EXPECT_EQ(t.at0()[i], c.expected[i]) << i;
    // The border entries repeat the first and the last position, so a filter may index beyond both
    // ends.
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(t.at0()[-i], c.expected.front());
      EXPECT_EQ(t.at0()[c.dstCount - 1 + i], c.expected.back());
    }
  }
}

TEST(ComPosition, Refusals) {
  PositionTable t(4, 1);
  EXPECT_EQ(comGetPosition(nullptr, 1, 1, 4, 4, 1, 12), -2);
  EXPECT_EQ(comGetPosition(t.at0(), 1, 1, 0, 4, 1, 12), -2);
  EXPECT_EQ(comGetPosition(t.at0(), 1, 1, 4, 0, 1, 12), -2);
  EXPECT_EQ(comGetPosition(t.at0(), 1, 1, 4, 4, -1, 12), -2);
  // A negative resolution is refused, whereas 0 is accepted above and selects the ratio of the
  // sizes.
  EXPECT_EQ(comGetPosition(t.at0(), -100, 300, 4, 4, 1, 12), -2);
}

TEST(ComScaleRGB, SameSizeReordersBgrToRgb) {
  Page src = MakeNoisePage(7, 5, 3, 11);
  Page dst(7, 5, 3, 0, 0);
  // Source code 3 has red at byte 2 and target code 1 has it at byte 0. With equal sizes and
  // resolutions the positions are the identity, so the order of the bytes is all that changes.
  ASSERT_EQ(comScaleRGB(src.data(), dst.data(), 8, 3, 3, 7, 5, 21, 100, 100, 3, 1, 7, 5, 21, 100, 100), 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(dst.at(x, y, 0), src.at(x, y, 2));
      EXPECT_EQ(dst.at(x, y, 1), src.at(x, y, 1));
      EXPECT_EQ(dst.at(x, y, 2), src.at(x, y, 0));
    }
}

TEST(ComScaleRGB, FourByteSourceWithPadFirst) {
  Page src = MakeNoisePage(4, 2, 4, 5);
  Page dst(2, 1, 3, 0, 0);
  // Source code 5 skips the leading byte, which is why channel c is compared with source byte c +
  // 1. Resolutions of 0 leave the ratio to the sizes, 4 to 2.
  ASSERT_EQ(comScaleRGB(src.data(), dst.data(), 8, 4, 5, 4, 2, 16, 0, 0, 3, 0, 2, 1, 6, 0, 0), 1);
  /* columns 0 and 2 of row 0 (rounded positions of step 2) */
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.at(x, 0, c), src.at(2 * x, 0, c + 1));
}

TEST(ComScaleRGB, IntegerShrinkAgreesWithOpenCV) {
  PyBatch batch;
  std::vector<uint8_t> ours[2];
  for (int ch : {1, 3}) {
    Page src = MakeTextPage(90, 60, ch, 3);
    Page dst(30, 20, ch);
    // 300 to 100 dpi and 90 to 30 columns both give a step of exactly 3, so no rounding can make
    // the two sides pick different pixels.
    ASSERT_EQ(comScaleRGB(src.data(), dst.data(), 8, ch, 0, 90, 60, 90 * ch, 300, 300, ch, 0, 30, 20, 30 * ch,
                          100, 100),
              1);
    // ch / 3 maps 1 to slot 0 and 3 to slot 1, the order in which the batch entries are added.
    ours[ch / 3] = dst.px;
    batch.Add("resize_nn", src.px, "90 60 " + std::to_string(ch) + " 30 20");
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(batch.Output(0), ours[0]);
  EXPECT_EQ(batch.Output(1), ours[1]);
}

// Each call spoils one argument of an otherwise plausible set. Both buffers can be the same array
// because the calls are expected to stop at their checks.
TEST(ComScaleRGB, Refusals) {
  uint8_t buf[64] = {};
  EXPECT_EQ(comScaleRGB(nullptr, buf, 8, 1, 0, 2, 2, 2, 0, 0, 1, 0, 2, 2, 2, 0, 0), -2);
  EXPECT_EQ(comScaleRGB(buf, buf, 16, 1, 0, 2, 2, 2, 0, 0, 1, 0, 2, 2, 2, 0, 0), -2);
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 2, 0, 2, 2, 4, 0, 0, 1, 0, 2, 2, 2, 0, 0), -2);
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 3, 6, 2, 2, 6, 0, 0, 3, 0, 2, 2, 6, 0, 0), -2);
  // Target code 2 places a fourth byte, which a 3-channel line does not have.
  // comGetRGBChannelSequence accepts the same pair, so the scaler is stricter than the table.
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 3, 0, 2, 2, 6, 0, 0, 3, 2, 2, 2, 6, 0, 0), -2);
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 3, 0, 2, 2, 5, 0, 0, 3, 0, 2, 2, 6, 0, 0), -2); /* line too short */
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 3, 0, 2, 2, 6, 0, 0, 1, 0, 2, 2, 2, 0, 0), -2); /* colour to one */
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 1, 0, 0, 2, 2, 0, 0, 1, 0, 2, 2, 2, 0, 0), -2);
  EXPECT_EQ(comScaleRGB(buf, buf, 8, 3, 5, 2, 2, 6, 0, 0, 3, 0, 2, 2, 6, 0, 0), -2); /* no fourth byte */
}

TEST(ComGray, WhiteGives254AndWeights) {
  struct Case {
    uint8_t r, g, b, gray;
  } cases[] = {{255, 255, 255, 254}, {0, 0, 0, 0}, {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29},
               {100, 150, 200, 140}};
  for (const Case& c : cases) {
    const uint8_t bgrx[4] = {c.b, c.g, c.r, 77};
    uint8_t g = 0;
    ASSERT_EQ(comConvertRGBtoGray(bgrx, &g, 8, 4, 4, 1, 1, 4, 1), 1);
    // The weights 76, 150 and 29 add up to 255, not 256, so white gives (255 * 255 + 128) >> 8 =
    // 254. For 100, 150, 200 the sum is 36028, and 36028 >> 8 = 140.
    EXPECT_EQ(g, (76 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
    EXPECT_EQ(g, c.gray);
  }
  const uint8_t gray[2] = {10, 200};
  // The fourth byte of each target pixel starts as 9 and must stay 9, since the expansion writes
  // the three colour bytes alone.
  uint8_t rgbx[8] = {1, 1, 1, 9, 1, 1, 1, 9};
  ASSERT_EQ(comConvertGraytoRGB(gray, rgbx, 8, 4, 2, 2, 1, 2, 8), 1);
  const uint8_t expect[8] = {10, 10, 10, 9, 200, 200, 200, 9};
  EXPECT_TRUE(std::equal(rgbx, rgbx + 8, expect));
  EXPECT_EQ(comConvertRGBtoGray(gray, rgbx, 8, 3, 6, 1, 1, 3, 1), -2);
}

TEST(ComSub, MaskedSaturatedDifference) {
  // 10 - 20 is limited to 0, 50 - 40 gives 10, and the third pixel keeps its 99 because its mask
  // is 0.
  const uint8_t a[4] = {10, 50, 200, 7}, b[4] = {20, 40, 100, 7}, mask[4] = {1, 1, 0, 1};
  uint8_t d[4] = {99, 99, 99, 99};
  ASSERT_EQ(comSub_M(a, b, mask, d, 1, 4, 1, 4, 4, 4, 4), 1);
  const uint8_t expect[4] = {0, 10, 99, 0};
  EXPECT_TRUE(std::equal(d, d + 4, expect));
  EXPECT_EQ(comSub_M(nullptr, b, mask, d, 1, 4, 1, 4, 4, 4, 4), -2);
}

TEST(ComMorphology, TwoByTwoErodesToMinimumAndZeroIterationsIsANoOp) {
  // In a 2 x 2 picture each 3x3 window covers all four pixels, so all become 3. Source and target
  // are the same buffer, so the erosion must not read values it has already replaced.
  uint8_t p[4] = {9, 3, 7, 5};
  ASSERT_EQ(comErode3x3_C1M(p, p, nullptr, 2, 2, 2, 2, 0, 1), 1);
  for (uint8_t v : p) EXPECT_EQ(v, 3);
  uint8_t q[4] = {9, 3, 7, 5};
  ASSERT_EQ(comErode3x3_C1M(q, q, nullptr, 2, 2, 2, 2, 0, 0), 1);
  EXPECT_EQ(q[0], 9);
  EXPECT_EQ(q[3], 5);
  EXPECT_EQ(comDilate3x3_C1M(nullptr, q, nullptr, 2, 2, 2, 2, 0, 1), -2);
}

TEST(ComMorphology, AgreesWithOpenCV) {
  struct Case {
    const char* op;
    int w, h, it;
  } cases[] = {{"erode", 37, 23, 1}, {"dilate", 37, 23, 1}, {"erode", 16, 9, 3}, {"dilate", 64, 2, 2}};
  PyBatch batch;
  std::vector<Page> ours;
  for (const Case& c : cases) {
    // Source and target have different line lengths, w + 5 and w + 3, so mixing up the two strides
    // would shift rows and show in the comparison.
    Page src = MakeTextPage(c.w, c.h, 1, 17, c.w + 5);
    src.Tail(3);
    Page dst(c.w, c.h, 1, c.w + 3, 0);
    const int r = std::string(c.op) == "erode"
                      ? comErode3x3_C1M(src.data(), dst.data(), nullptr, c.w, c.h, src.bpl, dst.bpl, 0, c.it)
                      : comDilate3x3_C1M(src.data(), dst.data(), nullptr, c.w, c.h, src.bpl, dst.bpl, 0, c.it);
    ASSERT_EQ(r, 1);
    ours.push_back(dst);
    std::vector<uint8_t> packed;
    // The script receives rows of exactly w bytes, so the padding has to be stripped first.
    for (int y = 0; y < c.h; ++y) packed.insert(packed.end(), src.line(y), src.line(y) + c.w);
    batch.Add(c.op, packed, std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.it));
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < ours.size(); ++i) {
    const Case& c = cases[i];
    std::vector<uint8_t> ref = batch.Output(static_cast<int>(i));
    // Stops here on a short reply, because the loops below index ref by y * w + x.
    ASSERT_EQ(ref.size(), static_cast<size_t>(c.w * c.h));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(ours[i].at(x, y), ref[y * c.w + x]) << c.op << " " << x << "," << y;
  }
}

TEST(ComMorphology, MaskKeepsUnmaskedPixelsOutOfPlay) {
  /* 1-line image: the unmasked middle pixel is neither changed nor seen */
  const uint8_t src[5] = {50, 40, 0, 60, 70};
  const uint8_t mask[5] = {1, 1, 0, 1, 1};
  uint8_t dst[5] = {9, 9, 9, 9, 9};
  // If the masked 0 took part, both of its neighbours would become 0. Instead pixel 1 is min(50,
  // 40) = 40 and pixel 3 is min(60, 70) = 60.
  ASSERT_EQ(comErode3x3_C1M(src, dst, mask, 5, 1, 5, 5, 5, 1), 1);
  const uint8_t expect[5] = {40, 40, 9, 60, 60};
  EXPECT_TRUE(std::equal(dst, dst + 5, expect));
  Page a = MakeTextPage(40, 30, 1, 5);
  Page m = MakeNoisePage(40, 30, 1, 8);
  // Reduces the noise to a mask of zeros and ones scattered over the page.
  for (auto& v : m.px) v = v & 1;
  Page closed(40, 30, 1, 0, 0), opened(40, 30, 1, 0, 0);
  ASSERT_EQ(comClose3x3_C1M(a.data(), closed.data(), m.data(), 40, 30, 40, 40, 40, 2), 1);
  ASSERT_EQ(comOpen3x3_C1M(a.data(), opened.data(), m.data(), 40, 30, 40, 40, 40, 2), 1);
  for (size_t i = 0; i < a.px.size(); ++i) {
    if (m.px[i] == 0) {
      EXPECT_EQ(closed.px[i], 0);
      EXPECT_EQ(opened.px[i], 0);
    } else {
      // Closing cannot lower a pixel and opening cannot raise one, so their order is known without
      // a reference. Pixels outside the mask keep the 0 the targets started with.
      EXPECT_GE(closed.px[i], opened.px[i]);
    }
  }
}

TEST(ComGaussian, ConstantStaysAndAgreesWithOpenCV) {
  // A flat page stays flat up to its edges if the weights are normalised and the border pixels get
  // full weight.
  Page c = MakeConstantPage(9, 6, 1, 173);
  Page out(9, 6, 1, 0, 0);
  ASSERT_EQ(comGaussianFilter3x3_C1M(c.data(), out.data(), nullptr, 9, 6, 9, 9, 0), 1);
  for (uint8_t v : out.px) EXPECT_EQ(v, 173);

  Page src = MakeTextPage(41, 27, 1, 9);
  // The filter runs on a copy in place while src keeps the input for the script. Reading
  // neighbours that are already filtered would make the results differ.
  Page inplace = src;
  ASSERT_EQ(comGaussianFilter3x3_C1M(inplace.data(), inplace.data(), nullptr, 41, 27, 41, 41, 0), 1);
  PyBatch batch;
  batch.Add("gauss3", src.px, "41 27");
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(batch.Output(0), inplace.px);
}

TEST(ComMorphology, ThreadCountDoesNotChangeResults) {
  Page src = MakeTextPage(400, 200, 1, 21);
  Page colour = MakeTextPage(400, 200, 3, 22);
  // First index the thread setting, second the output: filtered page, scaled page, edge map.
  std::vector<uint8_t> results[2][3];
  const int threads[2] = {1, 8};
  for (int i = 0; i < 2; ++i) {
    omp_set_num_threads(threads[i]);
    Page d(400, 200, 1, 0, 0), g(400, 200, 1, 0, 0), s(300, 280, 3, 0, 0), e(400, 200, 1, 0, 0);
    // Closing feeds the Gaussian and the Gaussian feeds the edge detection, so a difference in an
    // early stage also reaches the later ones.
    ASSERT_EQ(comClose3x3_C1M(src.data(), d.data(), nullptr, 400, 200, 400, 400, 0, 2), 1);
    ASSERT_EQ(comGaussianFilter3x3_C1M(d.data(), g.data(), nullptr, 400, 200, 400, 400, 0), 1);
    ASSERT_EQ(comScaleRGB(colour.data(), s.data(), 8, 3, 3, 400, 200, 1200, 0, 0, 3, 1, 300, 280, 900, 0, 0), 1);
    ASSERT_EQ(cdcEdgeDetection_C1M(g.data(), e.data(), nullptr, 400, 200, 400, 400, 0, 5, 0x80), 1);
    results[i][0] = g.px;
    results[i][1] = s.px;
    results[i][2] = e.px;
  }
  // Sets the thread count to the number of processors, so later tests do not inherit the 8.
  omp_set_num_threads(omp_get_num_procs());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(results[0][k], results[1][k]) << k;
}

TEST(ComEdges, GradientAboveThreeTimesThreshold) {
  Page src(6, 5, 1, 0, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 3; x < 6; ++x) src.at(x, y) = 100;
  Page dst(6, 5, 1, 0, 0x10);
  // The step of 100 counts in three rows, so columns 2 and 3 have a gradient of 300 against the
  // limit 3 * 50. Column 4 sees 100 on both sides and gets 0.
  ASSERT_EQ(cdcEdgeDetection_C1M(src.data(), dst.data(), nullptr, 6, 5, 6, 6, 0, 50, 0x01), 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inner = y >= 1 && y <= 3 && x >= 1 && x <= 4;
      const bool edge = inner && (x == 2 || x == 3); /* |Gx| = 300 > 150 */
      // The edge bit is ORed into the target: 0x10 becomes 0x11. Other pixels, the outermost ring
      // included, keep 0x10.
      EXPECT_EQ(dst.at(x, y), edge ? 0x11 : 0x10) << x << "," << y;
    }
  // Working in place is refused, unlike in the erosion and the Gaussian.
  EXPECT_EQ(cdcEdgeDetection_C1M(src.data(), src.data(), nullptr, 6, 5, 6, 6, 0, 50, 1), -2);
}

TEST(ComRegions, FindsADenseBlockAndAllocatesTheArray) {
  /* a 40 x 30 outline rectangle of edges at 100 dpi in a 200 x 150 map */
  Page edge(200, 150, 1, 0, 0);
  for (int x = 50; x < 90; ++x) edge.at(x, 60) = edge.at(x, 89) = 255;
  for (int y = 60; y < 90; ++y) edge.at(50, y) = edge.at(89, y) = 255;
  int count = -1;
  COMRegion* regions = nullptr;
  Page copy(200, 150, 1, 0, 0);
  ASSERT_EQ(comGetROIFromEdge_C1M(&count, &regions, 0, edge.data(), copy.data(), 200, 150, 200, 200, 100, 10,
                                  0.05, 0.02, 0.1, 1.0, 0.5),
            1);
  ASSERT_EQ(count, 1);
  ASSERT_NE(regions, nullptr);
  // The outline covers columns 50 to 89 and rows 60 to 89. The region reaches 2 pixels further on
  // each side: 48 to 91 is a width of 44, and 58 to 91 a height of 34.
  EXPECT_EQ(regions[0].left, 48);
  EXPECT_EQ(regions[0].top, 58);
  EXPECT_EQ(regions[0].width, 44);
  EXPECT_EQ(regions[0].height, 34);
  EXPECT_EQ(copy.at(50, 60), 255);
  // The array was allocated by the call, and the caller has to release it with this function.
  FreeMemoryInternal(regions);
  EXPECT_EQ(comGetROIFromEdge_C1M(&count, &regions, 0, edge.data(), nullptr, 200, 150, 200, 0, 49, 10, 0, 0, 0, 1,
                                  1),
            -2);
  // A refused call still writes the count, replacing the 1 found before.
  EXPECT_EQ(count, 0);
}

}  // namespace
