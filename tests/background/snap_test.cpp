// Remove-all and colour snap: the fill of a page without foreground, the
// extra byte of four-byte pixels, foreground restored byte for byte; snap
// decisions with the edge band's wider tolerance, runs of output columns
// and repeated lines over one reduced pixel, foreground never touched, and
// the same output for 1 and 8 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "background/bgpsnap.h"

namespace {

// pad adds unused bytes to each line, so bpl can exceed the pixel bytes. at() works from the
// vector itself, which makes a copied Image fully independent of its source.
struct Image {
  int w, h, ch, bpl;
  std::vector<uint8_t> v;
  Image(int width, int height, int channels, int pad = 0)
      : w(width), h(height), ch(channels), bpl(width * channels + pad) {
    v.assign(size_t(bpl) * h, 0);
  }
  uint8_t* at(int x, int y) { return v.data() + size_t(y) * bpl + size_t(x) * ch; }
};

TEST(RemoveAllRegion, FillsBackgroundKeepsForegroundAndEachExtraByte) {
  struct Case {
    int channels, seq;
  } cases[] = {{1, 0}, {3, 1}, {3, 3}, {4, 2}, {4, 4}, {4, 5}};
  for (const Case& c : cases) {
    Image src(40, 30, c.channels, 5);
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x)
        for (int k = 0; k < c.channels; ++k) src.at(x, y)[k] = uint8_t(x * 7 + y * 3 + k * 50);
    Image dst = src;  // the pipeline hands over a copy of the source
    Image mask(40, 30, 1, 16);
    memset(mask.v.data(), 255, mask.v.size());
    for (int x = 10; x < 20; ++x) *mask.at(x, 12) = 0;
    const int32_t fill[3] = {11, 22, 33};
    ASSERT_EQ(bgpRemoveAllRegion(fill, 8, c.channels, c.seq, src.v.data(), dst.v.data(), 40, 30, src.bpl, dst.bpl,
                                 300, 300, mask.v.data(), 40, 30, mask.bpl, 300),
              1);
    // Gives the byte offset of R, G, B and the extra byte. Sequences 3 and 4 swap R and B, and 5
    // puts the extra byte first, so R moves to offset 1. pos[3] is read for four-byte pixels only.
    int pos[4] = {0, 1, 2, 3};
    if (c.seq == 3 || c.seq == 4) {
      pos[0] = 2, pos[2] = 0;
    } else if (c.seq == 5) {
      pos[0] = 1, pos[1] = 2, pos[2] = 3, pos[3] = 0;
    }
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint8_t* s = src.at(x, y);
        const uint8_t* o = dst.at(x, y);
        const bool fg = y == 12 && x >= 10 && x < 20;
        if (c.channels == 1) {
          // A gray page takes only the first fill value, 11.
          ASSERT_EQ(o[0], fg ? s[0] : 11) << x << "," << y;
          continue;
        }
        for (int k = 0; k < 3; ++k) ASSERT_EQ(o[pos[k]], fg ? s[pos[k]] : fill[k]) << x << "," << y;
        if (c.channels == 4) {
          ASSERT_EQ(o[pos[3]], s[pos[3]]) << "extra byte at " << x << "," << y;
        }
      }
  }
  // One small buffer serves as source, output and mask, which is enough because each call below is
  // expected to be refused.
  Image a(4, 4, 3);
  const int32_t fill[3] = {0, 0, 0};
  EXPECT_EQ(bgpRemoveAllRegion(fill, 8, 2, 1, a.v.data(), a.v.data(), 4, 4, 12, 12, 300, 300, a.v.data(), 4, 4, 4,
                               300),
            -2);
  // Order 5 (ARGB) names a fourth byte that a three-byte pixel lacks.
  EXPECT_EQ(bgpRemoveAllRegion(fill, 8, 3, 5, a.v.data(), a.v.data(), 4, 4, 12, 12, 300, 300, a.v.data(), 4, 4, 4,
                               300),
            -2);
  EXPECT_EQ(bgpRemoveAllRegion(nullptr, 8, 3, 1, a.v.data(), a.v.data(), 4, 4, 12, 12, 300, 300, a.v.data(), 4, 4,
                               4, 300),
            -2);
  EXPECT_EQ(bgpRemoveAllRegion(fill, 8, 3, 1, a.v.data(), a.v.data(), 4, 4, 12, 12, 300, 300, a.v.data(), 4, 4, 4,
                               0),
            -2);
}

/* A gray page at 600 dpi over a 150 dpi reduced copy and ROI. */
struct GraySnap {
  // The sizes appear again as literals in the next line, so both lines must change together. 64 by
  // 48 against 16 by 12 gives four output pixels to a reduced one in each direction.
  int w = 64, h = 48, rw = 16, rh = 12;
  Image src{64, 48, 1}, dst{64, 48, 1}, mask{64, 48, 1}, reduced{16, 12, 1}, roi{16, 12, 1};
  BGPCOIInfo coi[BGP_COI_SLOTS];
  GraySnap() {
    memset(coi, 0, sizeof coi);
    // Colours start at slot 1, and slot 0 stays zero. A gray page needs only the first component:
    // the colour spans 200 to 210 and is written out as 255.
    coi[1].lIndex = 1;
    coi[1].lLCC[0] = 205;
    coi[1].lLCCRangeL[0] = 200;
    coi[1].lLCCRangeH[0] = 210;
    coi[1].lRGB[0] = 255;
    memset(mask.v.data(), 255, mask.v.size());
    memset(roi.v.data(), 1, roi.v.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) *src.at(x, y) = uint8_t(100 + (x + y) % 50);
  }
  int Run(int count = 1) {
    // The output starts as a copy because pixels that are not snapped keep what it already holds;
    // this also lets a test call Run again.
    dst = src;
    const int32_t interior[3] = {16, 4, 4}, edge[3] = {24, 4, 4};
    return bgpColorSnap(count, coi, 8, 1, 0, src.v.data(), dst.v.data(), w, h, src.bpl, dst.bpl, 600, 600,
                        reduced.v.data(), 1, 0, rw, rh, reduced.bpl, 150, mask.v.data(), w, h, mask.bpl, 600,
                        roi.v.data(), rw, rh, roi.bpl, 150, 6, 2, 10, interior, edge, 64, 6, 0.01f);
  }
};

TEST(ColorSnap, GrayDecisionsRunsAndRepeatedLines) {
  GraySnap t;
  // Reduced value 230: beyond 210 + 16 inside, within 210 + 24 in the edge band.
  memset(t.reduced.v.data(), 230, t.reduced.v.size());
  *t.reduced.at(8, 6) = 205;
  *t.mask.at(32, 22) = 0;  // foreground inside the run of reduced column 8
  ASSERT_EQ(t.Run(), 1);
  // Edge band of 0.01 inch at 600 dpi: 6 pixels.
  EXPECT_EQ(*t.dst.at(0, 20), 255);
  EXPECT_EQ(*t.dst.at(20, 5), 255);
  EXPECT_EQ(*t.dst.at(20, 20), *t.src.at(20, 20));
  // Reduced pixel (8, 6) covers output columns 30-33 and lines 22-25
  // (index (i + 2) / 4). Line 22 is decided afresh: column 32 is foreground
  // there, so 32 and 33 are not snapped; lines 23-25 repeat line 22.
  for (int y = 22; y <= 25; ++y)
    for (int x = 30; x <= 33; ++x) {
      const bool kept = x >= 32;
      EXPECT_EQ(*t.dst.at(x, y), kept ? *t.src.at(x, y) : 255) << x << "," << y;
    }
  EXPECT_EQ(*t.dst.at(29, 24), *t.src.at(29, 24));
  EXPECT_EQ(*t.dst.at(34, 24), *t.src.at(34, 24));
  EXPECT_EQ(*t.dst.at(30, 21), *t.src.at(30, 21));
  EXPECT_EQ(*t.dst.at(30, 26), *t.src.at(30, 26));
  // No colour: untouched.
  GraySnap none;
  // 205 would match the colour exactly, so only the count of 0 keeps the page unchanged.
  memset(none.reduced.v.data(), 205, none.reduced.v.size());
  ASSERT_EQ(none.Run(0), 1);
  EXPECT_EQ(none.dst.v, none.src.v);
}

TEST(ColorSnap, GrayCandidateByDistanceWithoutLabel) {
  GraySnap t;
  // With no label in the ROI the colour has to be chosen by the reduced value alone: 125 goes to
  // the second colour and 207 to the first.
  memset(t.roi.v.data(), 255, t.roi.v.size());  // analysed, no colour
  t.coi[2] = t.coi[1];
  t.coi[2].lIndex = 2;
  t.coi[2].lLCC[0] = 120;
  t.coi[2].lLCCRangeL[0] = 110;
  t.coi[2].lLCCRangeH[0] = 130;
  t.coi[2].lRGB[0] = 99;
  memset(t.reduced.v.data(), 125, t.reduced.v.size());
  *t.reduced.at(3, 3) = 207;
  *t.reduced.at(4, 3) = 40;  // far from both colours
  ASSERT_EQ(t.Run(2), 1);
  EXPECT_EQ(*t.dst.at(30, 30), 99);
  EXPECT_EQ(*t.dst.at(12, 12), 255);
  // Column 16 reads reduced column (16 + 2) / 4 = 4, whose 40 lies 70 below the nearest range, so
  // it is not forced onto the closer colour.
  EXPECT_EQ(*t.dst.at(16, 12), *t.src.at(16, 12));
}

TEST(ColorSnap, ColourPageSnapsOnlyMatchingBackgroundAndKeepsExtraBytes) {
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    const int w = 400, h = 200;  // enough pixels for the threads to share
    Image src(w, h, 4), mask(w, h, 1), reduced(200, 100, 3), roi(67, 33, 1);
    memset(mask.v.data(), 255, mask.v.size());
    memset(roi.v.data(), 1, roi.v.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = src.at(x, y);
        // (240, 232, 190) gives L = 662 / 3 = 220, C1 = 25 + 128 = 153 and C2 = 8 + 128 = 136, the
        // centre of the colour set up below. The extra byte varies so that a misplaced copy shows.
        p[0] = 240, p[1] = 232, p[2] = 190, p[3] = uint8_t(x + y);
      }
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        uint8_t* p = reduced.at(x, y);
        const bool blue = x >= 100;  // a different colour on the right half
        // Only the reduced copy turns blue; the source stays yellowish and the ROI still says
        // colour 1. The right half is kept because the reduced value decides, and its L of 116 is
        // far below 210 - 24.
        p[0] = blue ? 60 : 240, p[1] = blue ? 90 : 232, p[2] = blue ? 200 : 190;
      }
    for (int x = 20; x < 40; ++x) *mask.at(x, 100) = 0;
    BGPCOIInfo coi[BGP_COI_SLOTS];
    memset(coi, 0, sizeof coi);
    // Yellowish paper: L 220, C1 153, C2 136, a chromatic colour.
    coi[1].lIndex = 1;
    coi[1].lFeatureType = 1;
    coi[1].lLCC[0] = 220, coi[1].lLCC[1] = 153, coi[1].lLCC[2] = 136;
    coi[1].lLCCRangeL[0] = 210, coi[1].lLCCRangeL[1] = 148, coi[1].lLCCRangeL[2] = 132;
    coi[1].lLCCRangeH[0] = 230, coi[1].lLCCRangeH[1] = 158, coi[1].lLCCRangeH[2] = 140;
    coi[1].lC1C2Ratio = 153 * 100 / 136;
    coi[1].lRGB[0] = 255, coi[1].lRGB[1] = 254, coi[1].lRGB[2] = 253;
    Image dst = src;
    const int32_t interior[3] = {16, 4, 4}, edge[3] = {24, 4, 4};
    ASSERT_EQ(bgpColorSnap(1, coi, 8, 4, 2, src.v.data(), dst.v.data(), w, h, src.bpl, dst.bpl, 300, 300,
                           reduced.v.data(), 3, 1, 200, 100, reduced.bpl, 150, mask.v.data(), w, h, mask.bpl, 300,
                           roi.v.data(), 67, 33, roi.bpl, 50, 6, 2, 10, interior, edge, 64, 6, 0.8f),
              1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* s = src.at(x, y);
        const uint8_t* o = dst.at(x, y);
        ASSERT_EQ(o[3], s[3]);
        const bool fg = y == 100 && x >= 20 && x < 40;
        // Column 198 reads reduced column 99 and snaps; column 199 already reads 100, the first
        // blue one, and is kept.
        const bool blue = (x + 1) / 2 >= 100;  // output column x reads reduced column (x + 1) / 2
        if (fg || blue) {
          ASSERT_EQ(memcmp(o, s, 3), 0) << x << "," << y;
        } else {
          ASSERT_EQ(o[0], 255) << x << "," << y;
          ASSERT_EQ(o[2], 253) << x << "," << y;
        }
      }
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(ColorSnap, WrongArguments) {
  GraySnap t;
  const int32_t tri[3] = {16, 4, 4};
  // Each of the four calls has one wrong argument: two channels on the page, no colour table, no
  // ROI, and two channels in the reduced copy.
  EXPECT_EQ(bgpColorSnap(1, t.coi, 8, 2, 0, t.src.v.data(), t.dst.v.data(), 64, 48, 64, 64, 600, 600,
                         t.reduced.v.data(), 1, 0, 16, 12, 16, 150, t.mask.v.data(), 64, 48, 64, 600, t.roi.v.data(),
                         16, 12, 16, 150, 6, 2, 10, tri, tri, 64, 6, 0.8f),
            -2);
  EXPECT_EQ(bgpColorSnap(1, nullptr, 8, 1, 0, t.src.v.data(), t.dst.v.data(), 64, 48, 64, 64, 600, 600,
                         t.reduced.v.data(), 1, 0, 16, 12, 16, 150, t.mask.v.data(), 64, 48, 64, 600, t.roi.v.data(),
                         16, 12, 16, 150, 6, 2, 10, tri, tri, 64, 6, 0.8f),
            -2);
  EXPECT_EQ(bgpColorSnap(1, t.coi, 8, 1, 0, t.src.v.data(), t.dst.v.data(), 64, 48, 64, 64, 600, 600,
                         t.reduced.v.data(), 1, 0, 16, 12, 16, 150, t.mask.v.data(), 64, 48, 64, 600, nullptr, 16, 12,
                         16, 150, 6, 2, 10, tri, tri, 64, 6, 0.8f),
            -2);
  EXPECT_EQ(bgpColorSnap(1, t.coi, 8, 1, 0, t.src.v.data(), t.dst.v.data(), 64, 48, 64, 64, 600, 600,
                         t.reduced.v.data(), 2, 0, 16, 12, 16, 150, t.mask.v.data(), 64, 48, 64, 600, t.roi.v.data(),
                         16, 12, 16, 150, 6, 2, 10, tri, tri, 64, 6, 0.8f),
            -2);
}

}  // namespace
