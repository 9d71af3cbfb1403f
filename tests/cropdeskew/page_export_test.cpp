// The whole-page exports through the library's own interface: edge clean-up
// (fixed margins, document colour, dark rims, card corners, in place), the
// background switch, the single-document crop, the identity-card pair and
// the detection-only record, with their codes for bad input.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "api/pageroad.h"
#include "idcard_scans.h"
#include "orvane.h"
#include "support/feeder_page.h"
#include "support/guard_block.h"

namespace {

// Builds a record for a page of packed pixels. The depth picks the mode (1 bit gives 1, 8 gives 2,
// 24 gives 4, any other depth 8) and OutMode repeats it, so by default a test asks for the format
// it sends. The row length is the caller's, so rows may carry padding or start before the window.
NIDATA Record(int bits, int w, int h, int bpl, int res = 300) {
  NIDATA ni;
  // The fields not set below stay 0: no clean-up step, no margins, window offset 0 and backing
  // colour 0. The tests rely on this and set just the fields they are about.
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = bits == 1 ? 1 : (bits == 8 ? 2 : (bits == 24 ? 4 : 8));
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  // One bit needs its own case, as 1 / 8 would give 0 samples; otherwise 8, 24 and 32 bits give 1,
  // 3 and 4.
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(bits == 1 ? 1 : bits / 8);
  ni.InImage.Pixel = static_cast<uint32_t>(w);
  ni.InImage.Line = static_cast<uint32_t>(h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(bpl);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(res);
  ni.InImage.CurPages = 1;
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  return ni;
}

// Reseeds rand on each call, so the same size and seed give the same bytes and a failing case can
// be repeated.
std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  srand(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rand() & 0xFF);
  return v;
}

// Holds the block an export hands out through &p and releases it at scope end, also when an ASSERT
// leaves the test early. A copy would release the block twice, and p must not be pointed at memory
// the library did not allocate.
struct Owned {
  char* p = nullptr;
  ~Owned() {
    if (p) FreeMemory(p);
  }
};

}  // namespace

// The document colour bit merely chooses the fill colour, so alone it counts as no step, just like
// 0. The call then succeeds without making a block, yet it still reports the page's size.
TEST(EdgeCleanupExport, NoStepNoImage) {
  std::vector<uint8_t> src(100 * 50, 200);
  NIDATA ni = Record(8, 100, 50, 100);
  for (uint8_t bits : {uint8_t{0}, uint8_t{EDGE_DETECTDOCUMENTCOLOR}}) {
    ni.OutImage.EdgeCleanup = bits;
    // A size the page does not have, so that the 100 and 50 expected below must have been written
    // by this call.
    ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 7;
    char* des = nullptr;
    long status = 5;
    EXPECT_EQ(EdgeCleanup(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(des, nullptr);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 100u);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 50u);
  }
}

// One cause of refusal per row, with the message and status it must give. Where the record or the
// status pointer is missing the expected status is 99, the starting value: this export leaves the
// status alone even if just the record is missing, unlike SwitchBackground and DeskewCrop, which
// answer -1013.
TEST(EdgeCleanupExport, BadInput) {
  // Four bytes a pixel, so the one buffer is large enough for the 32-bit row as well as for the
  // narrower ones.
  std::vector<uint8_t> src(100 * 50 * 4, 200);
  struct Case {
    int bits;
    bool src, des, status, ni;
    uint8_t scanModeOr, edge;
    uint16_t outMode;
    long msg, st;
  } cases[] = {
      {8, true, true, true, false, 0, EDGE_FIXMODE, 0, -4003, 99},
      {8, true, true, false, true, 0, EDGE_FIXMODE, 0, -4003, 99},
      {8, false, true, true, true, 0, EDGE_FIXMODE, 0, -4007, -1018},
      {8, true, false, true, true, 0, EDGE_FIXMODE, 0, -4007, -1018},
      {8, true, true, true, true, 0x80, EDGE_FIXMODE, 0, -4003, -1014},
      {8, true, true, true, true, 0, EDGE_FIXMODE, 0x82, -4003, -1014},
      {1, true, true, true, true, 0, EDGE_AUTOMODE, 0, -4003, -1006},
      {1, true, true, true, true, 0, EDGE_FILLCORNER, 0, -4003, -1006},
      {32, true, true, true, true, 0, EDGE_FIXMODE, 0, -4003, -1008},
  };
  for (const Case& k : cases) {
    NIDATA ni = Record(k.bits, 100, 50, (100 * k.bits + 7) / 8);
    // The bit is added to the mode Record chose, so the 8-bit row sends 2 | 0x80 = 0x82 and keeps
    // its valid mode underneath.
    ni.InImage.ScanMode |= k.scanModeOr;
    // Zero in the table means that Record's own OutMode stays.
    if (k.outMode) ni.OutImage.OutMode = k.outMode;
    ni.OutImage.EdgeCleanup = k.edge;
    char* des = nullptr;
    long status = 99;
    EXPECT_EQ(EdgeCleanup(k.src ? reinterpret_cast<char*>(src.data()) : nullptr, k.des ? &des : nullptr,
                          k.ni ? &ni : nullptr, nullptr, k.status ? &status : nullptr),
              k.msg)
        << "case " << (&k - cases);
    EXPECT_EQ(status, k.st) << "case " << (&k - cases);
    EXPECT_EQ(des, nullptr) << "case " << (&k - cases);
  }
}

namespace {

/* The fixed margins as the record describes them, on a packed copy. */
std::vector<uint8_t> FixedMarginsReference(const std::vector<uint8_t>& src, int bits, int w, int h, int bpl,
                                           const NIDATA& ni) {
  // The exports deliver rows without padding, so the reference is packed too. A row of 203 one-bit
  // pixels takes (203 + 7) / 8 = 26 bytes.
  const int packed = (w * bits + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(packed) * h);
  for (int y = 0; y < h; ++y) memcpy(&out[static_cast<size_t>(y) * packed], &src[static_cast<size_t>(y) * bpl], packed);
  int left = ni.OutImage.Edge.Left, right = ni.OutImage.Edge.Right;
  int top = ni.OutImage.Edge.Top, bottom = ni.OutImage.Edge.Bottom;
  // Margins that together exceed the page are cut so that they meet in the middle: 100 + 60 on a
  // width of 150 becomes 75 and 75, and 150 + 100 on 203 becomes 101 and 102, the odd pixel going
  // to the second side. No column or row is left between them, so the whole page takes the fill.
  if (left + right > w) left = w / 2, right = w - left;
  if (top + bottom > h) top = h / 2, bottom = h - top;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixels inside all four margins keep their source value. The test is made pixel by pixel,
      // slow but plain, so that it shares no shortcut with the export it checks.
      if (!(y < top || y >= h - bottom || x < left || x >= w - right)) continue;
      uint8_t* row = &out[static_cast<size_t>(y) * packed];
      if (bits == 1) {
        // The leftmost pixel is the highest bit of its byte: x = 10 lies in byte 1 under the mask
        // 0x80 >> 2 = 0x20.
        const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        // Just the top bit of BackgroundOut decides between setting and clearing the margin's
        // bits; the lower bits have no effect here.
        if (ni.OutImage.BW.BackgroundOut & 0x80)
          row[x >> 3] |= m;
        else
          row[x >> 3] &= static_cast<uint8_t>(~m);
      } else if (bits == 8) {
        row[x] = ni.OutImage.Gray.BackgroundOut;
      } else {
        // Colour pixels are stored red first, so the three fill values go in as R, G, B.
        row[x * 3] = ni.OutImage.BackgroundR;
        row[x * 3 + 1] = ni.OutImage.BackgroundG;
        row[x * 3 + 2] = ni.OutImage.BackgroundB;
      }
    }
  return out;
}

}  // namespace

// Compares the export with FixedMarginsReference on noise, where a margin off by one pixel or a
// row read at the wrong length shows up. The cases cover the three depths, rows with and without
// padding, zero margins and margins larger than the page.
TEST(EdgeCleanupExport, FixedMarginsBitExact) {
  struct Case {
    int bits, w, h, pad;
    uint16_t left, top, right, bottom;
  } cases[] = {
      {1, 203, 61, 0, 5, 3, 11, 7},     {1, 203, 61, 3, 9, 0, 1, 2},   {8, 150, 80, 0, 10, 4, 6, 12},
      {8, 150, 80, 5, 0, 1, 2, 0},      {24, 97, 40, 0, 3, 5, 7, 9},   {24, 97, 40, 7, 20, 2, 1, 30},
      {8, 150, 80, 0, 100, 50, 60, 40},  // wider and taller than the page: cut to half
      {1, 203, 61, 1, 150, 10, 100, 60}, {24, 97, 40, 0, 97, 40, 1, 1},
  };
  for (const Case& k : cases) {
    const int bpl = (k.w * k.bits + 7) / 8 + k.pad;
    std::vector<uint8_t> src = Noise(static_cast<size_t>(bpl) * k.h, static_cast<unsigned>(k.w + k.pad));
    const std::vector<uint8_t> keep = src;
    NIDATA ni = Record(k.bits, k.w, k.h, bpl);
    ni.OutImage.EdgeCleanup = EDGE_FIXMODE;
    ni.OutImage.Edge = {k.left, k.top, k.right, k.bottom};
    // The odd pads (1 and 3) ask for set bits in the black-and-white margins and the even ones for
    // cleared bits, so both fills are covered without another table column.
    ni.OutImage.BW.BackgroundOut = k.pad & 1 ? 0x80 : 0;
    ni.OutImage.Gray.BackgroundOut = 77;
    ni.OutImage.BackgroundR = 10, ni.OutImage.BackgroundG = 20, ni.OutImage.BackgroundB = 30;
    Owned des;
    long status = 9;
    ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(src.data()), &des.p, &ni, nullptr, &status), 0)
        << "case " << (&k - cases);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(src, keep) << "the input is only read";
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, static_cast<uint32_t>(k.w));
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, static_cast<uint32_t>(k.h));
    // Made after the call but from the source, which was just checked to be unchanged, and from
    // the margins and fill values in the record.
    const std::vector<uint8_t> ref = FixedMarginsReference(src, k.bits, k.w, k.h, bpl, ni);
    ASSERT_NE(des.p, nullptr);
    // The unused bits at the end of a row count as well. A 203-pixel row has 208 bits in its 26
    // bytes, and the reference carries the last 5 over from the source, so the export must do so
    // too.
    EXPECT_EQ(memcmp(des.p, ref.data(), ref.size()), 0) << "case " << (&k - cases);
  }
}

TEST(EdgeCleanupExport, DocumentColourFillsTheMargins) {
  // A colour page of (200, 100, 50) with noise in its margins: the colour
  // found on the page less its margins fills them.
  const int w = 300, h = 200;
  std::vector<uint8_t> src(static_cast<size_t>(w) * h * 3);
  // The record's own colour fields stay 0 from Record, so a fill that ignored the colour found on
  // the page would leave black in the corner checked below.
  for (size_t i = 0; i < src.size(); i += 3) src[i] = 200, src[i + 1] = 100, src[i + 2] = 50;
  NIDATA ni = Record(24, w, h, w * 3);
  ni.OutImage.EdgeCleanup = EDGE_FIXMODE | EDGE_DETECTDOCUMENTCOLOR;
  ni.OutImage.Edge = {12, 8, 12, 8};
  Owned des;
  long status = 9;
  ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(src.data()), &des.p, &ni, nullptr, &status), 0);
  const uint8_t* p = reinterpret_cast<uint8_t*>(des.p);
  EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{200, 100, 50}));
  // Gray page: the gray mean; black-and-white: the majority.
  std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 124);
  // The first row is dark but lies inside the 4-row top margin, so it must not count in the mean.
  // Counted in, the mean would be (300 * 3 + 59700 * 124) / 60000 = 123.4, and the fill would miss
  // the expected 124.
  for (int x = 0; x < w; ++x) gray[x] = 3;
  NIDATA g = Record(8, w, h, w);
  g.OutImage.EdgeCleanup = EDGE_FIXMODE | EDGE_DETECTDOCUMENTCOLOR;
  g.OutImage.Edge = {4, 4, 4, 4};
  // Differs from the 124 expected, so that a fill taken from the record instead of the page is
  // noticed.
  g.OutImage.Gray.BackgroundOut = 255;
  Owned gd;
  ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(gray.data()), &gd.p, &g, nullptr, &status), 0);
  EXPECT_EQ(static_cast<uint8_t>(gd.p[0]), 124);
  EXPECT_EQ(static_cast<uint8_t>(gd.p[w * 100]), 124);
  // 300 / 8 gives 37 bytes, so this page is 296 pixels wide and its rows end on a whole byte.
  std::vector<uint8_t> bw(static_cast<size_t>(w / 8) * h, 0x00);
  NIDATA b = Record(1, w / 8 * 8, h, w / 8);
  b.OutImage.EdgeCleanup = EDGE_FIXMODE | EDGE_DETECTDOCUMENTCOLOR;
  b.OutImage.Edge = {8, 4, 8, 4};
  b.OutImage.BW.BackgroundOut = 0x80;
  // The top row is white, but it lies in the margin and is also what gets overwritten: the first
  // byte turns from 0xFF to 0x00 only if the black majority found inside wins over the white asked
  // for in the record.
  for (int x = 0; x < w / 8; ++x) bw[x] = 0xFF;
  Owned bd;
  ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(bw.data()), &bd.p, &b, nullptr, &status), 0);
  EXPECT_EQ(static_cast<uint8_t>(bd.p[0]), 0x00) << "mostly black page: black margins";
}

TEST(EdgeCleanupExport, FillLevelsOfTheDocumentColour) {
  struct Case {
    uint8_t rgb[3];
    int gray, bw;
  } cases[] = {{{200, 100, 50}, 124, 0}, {{255, 255, 255}, 255, 255}, {{0, 0, 0}, 0, 0}, {{128, 128, 128}, 128, 255},
               {{127, 127, 127}, 127, 0}};
  for (const Case& k : cases) {
    // Neither start value is expected in any case, so both outputs must be written.
    uint8_t gray = 1, bw = 1;
    PageRoadFillLevels(k.rgb, &gray, &bw);
    EXPECT_EQ(gray, k.gray);
    EXPECT_EQ(bw, k.bw);
  }
}

namespace {

/* A cropped page: paper with text blocks, and a dark rim along two sides. */
struct RimPage {
  // Sizes and rim widths are in pixels; ch is the number of interleaved bytes a pixel, and px has
  // no row padding.
  int w, h, ch, rimLeft, rimTop;
  std::vector<uint8_t> px;
  RimPage(int w_, int h_, int ch_, int rimLeft_, int rimTop_)
      : w(w_), h(h_), ch(ch_), rimLeft(rimLeft_), rimTop(rimTop_), px(static_cast<size_t>(w_) * h_ * ch_) {
    srand(3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Paper of 234 to 236. The small noise keeps it from being perfectly flat while staying
        // far above the limit of 64 that the test uses for dark.
        int v = 235 + rand() % 3 - 1;
        // Text fills the middle three fifths of the width: one band of 12 rows in three, and in it
        // 27 dark columns out of 36. The outer fifths stay paper, which the test needs to tell rim
        // from text.
        const bool text = x > w / 5 && x < w * 4 / 5 && (y / 12) % 3 == 1 && (x / 9) % 4 != 3;
        if (text) v = 40;
        // Set after the text so that the rim wins where they overlap. Its values of 18 to 20 count
        // as dark in the test.
        if (x < rimLeft || y < rimTop) v = 18 + rand() % 3;
        for (int c = 0; c < ch; ++c) px[(static_cast<size_t>(y) * w + x) * ch + c] = static_cast<uint8_t>(v);
      }
  }
};

}  // namespace

// Checks two things on each page: hardly any dark is left along the rimmed sides, and nothing
// further inside has changed. A removal that is too timid fails the first check and one that is
// too eager the second.
TEST(EdgeCleanupExport, DarkRimIsRemoved) {
  struct Case {
    int res, ch;
    double rimL, rimT;
  } cases[] = {{100, 1, 0.05, 0.1}, {150, 3, 0.2, 0.08}, {100, 3, 0.1, 0.2}};
  for (const Case& k : cases) {
    // A page, not a card: cards are left to the corner fill.
    const int w = static_cast<int>(6.5 * k.res), h = static_cast<int>(8.5 * k.res);
    RimPage page(w, h, k.ch, static_cast<int>(k.rimL * k.res), static_cast<int>(k.rimT * k.res));
    NIDATA ni = Record(k.ch * 8, w, h, w * k.ch, k.res);
    ni.OutImage.EdgeCleanup = EDGE_AUTOMODE;
    // A quarter inch, more than the widest rim in the table (0.2 inch). A case with a wider rim
    // needs a larger reach, or the rim would be left standing.
    const uint16_t reach = static_cast<uint16_t>(k.res / 4);  // how far the removal may reach
    ni.OutImage.Edge = {reach, reach, reach, reach};
    Owned des;
    long status = 9;
    ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(page.px.data()), &des.p, &ni, nullptr, &status), 0)
        << status << " case " << (&k - cases);
    ASSERT_NE(des.p, nullptr);
    const uint8_t* out = reinterpret_cast<uint8_t*>(des.p);
    int worstL = 0, worstT = 0;
    // Starts below the top rim and measures the unbroken dark run from the left side of every
    // seventh row. In the rows under the rim, the run ends at the first paper pixel.
    for (int y = page.rimTop + 3; y < h - 3; y += 7) {
      int dark = 0;
      while (dark < w && out[(static_cast<size_t>(y) * w + dark) * k.ch] < 64) ++dark;
      worstL = std::max(worstL, dark);
    }
    // Stays in the columns left of the text, so that a dark run coming down from the top can be
    // rim and not letters.
    for (int x = page.rimLeft + 3; x < w / 5; x += 7) {
      int dark = 0;
      while (dark < h && out[(static_cast<size_t>(dark) * w + x) * k.ch] < 64) ++dark;
      worstT = std::max(worstT, dark);
    }
    // Up to 2 dark pixels may remain, as the border between rim and paper need not be found to the
    // pixel.
    EXPECT_LE(worstL, 2) << "case " << (&k - cases);
    EXPECT_LE(worstT, 2) << "case " << (&k - cases);
    // The text inside is untouched.
    size_t changed = 0;
    // The comparison begins a tenth of an inch inside the rims, leaving the removal some room
    // there. The first byte of each pixel is enough to compare, since the drawn pages are gray in
    // every channel.
    for (int y = page.rimTop + k.res / 10; y < h - k.res / 10; ++y)
      for (int x = page.rimLeft + k.res / 10; x < w - k.res / 10; ++x)
        changed += out[(static_cast<size_t>(y) * w + x) * k.ch] != page.px[(static_cast<size_t>(y) * w + x) * k.ch];
    EXPECT_EQ(changed, 0u) << "case " << (&k - cases);
  }
}

namespace {

/* An ID-1 card at 300 dpi with 0.125-inch rounded corners on dark backing. */
std::vector<uint8_t> Card(int ch) {
  // 85.6 x 53.98 mm at 300 dpi is 1011 x 638 pixels, and an eighth of an inch is 37.5, rounded up
  // to 38.
  const int w = 1011, h = 638, r = 38;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * ch, 230);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < r; ++i) {
      // The height of the dark corner in column i, from the circle's equation. At i = 0 it is the
      // full 38 pixels; at i = 37 it is 38 - sqrt(1443) = 0.01, which rounds to none.
      const double d = r - std::sqrt(double(r) * r - double(r - i) * (r - i));
      for (int j = 0; j < int(d + 0.5); ++j) {
        // The one corner is mirrored to the other three: bit 0 of k turns it to the right side,
        // and k of 2 or 3 to the bottom.
        const int x = (k & 1) ? w - 1 - i : i, y = k >= 2 ? h - 1 - j : j;
        for (int c = 0; c < ch; ++c) px[(static_cast<size_t>(y) * w + x) * ch + c] = 20;
      }
    }
  return px;
}

}  // namespace

// Runs both corner modes on gray and colour cards, with the margins left at 0. The fill levels
// 250, 240 and 230 differ from each other, so a swapped channel order would fail.
TEST(EdgeCleanupExport, CardCornersTakeTheFillColour) {
  for (int ch : {1, 3})
    for (uint8_t mode : {uint8_t{EDGE_FILLROUNDCORNER}, uint8_t{EDGE_FILLCORNER}}) {
      std::vector<uint8_t> card = Card(ch);
      NIDATA ni = Record(ch * 8, 1011, 638, 1011 * ch);
      ni.OutImage.EdgeCleanup = mode;
      ni.OutImage.Gray.BackgroundOut = 250;
      ni.OutImage.BackgroundR = 250, ni.OutImage.BackgroundG = 240, ni.OutImage.BackgroundB = 230;
      Owned des;
      long status = 9;
      ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(card.data()), &des.p, &ni, nullptr, &status), 0);
      EXPECT_EQ(status, 0);
      const uint8_t* p = reinterpret_cast<uint8_t*>(des.p);
      int dark = 0;
      for (size_t i = 0; i < card.size(); i += ch) dark += p[i] < 64;
      // The four corners together hold about 38 * 38 * (4 - pi) = 1240 dark pixels, so the limit
      // of 20 allows a few stray pixels on the arcs but not a corner left unfilled.
      EXPECT_LE(dark, 20) << ch << " " << int(mode);
      if (ch == 1) {
        EXPECT_EQ(p[0], 250);
      } else {
        EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{250, 240, 230}));
      }
    }
}

// The identity-card step cuts the card out of the page. On a duplex sheet
// the front's card size is kept for the rear, which is cut to it around its
// own card; AutoCrop bit 6 leaves each side to its own size, and every
// simplex call or front forgets the kept size.
TEST(EdgeCleanupExport, IdentityCardCutAndTheSizeSharedWithTheRear) {
  // The rear's card is given in inches: 3.04 * 300 = 912 and 1.84 * 300 = 552 pixels, the size its
  // own cut must have.
  const cardscan::Img front = cardscan::Front(300), rear = cardscan::Rear(300, 3.04, 1.84);
  struct Cut {
    long msg, status;
    uint32_t w, h;
    std::vector<uint8_t> px;
  };
  // Makes one EdgeCleanup call on a fresh copy of a scan and returns its codes, size and pixels.
  // The library remembers the front's size between calls, so the order in which the test calls
  // this is part of each case.
  auto cut = [&](const cardscan::Img& im, int scanType, int page, uint8_t autoCrop, uint8_t edge) {
    NIDATA ni = Record(24, im.W, im.H, im.W * 3);
    ni.InImage.ScanType = static_cast<uint8_t>(scanType);
    ni.InImage.CurPages = static_cast<uint16_t>(page);
    ni.OutImage.AutoCrop = autoCrop;
    ni.OutImage.EdgeCleanup = edge;
    std::vector<uint8_t> src = im.px;
    Owned des;
    Cut c{};
    c.status = 9;
    c.msg = EdgeCleanup(reinterpret_cast<char*>(src.data()), &des.p, &ni, nullptr, &c.status);
    c.w = ni.OutImage.ImageWidth;
    c.h = ni.OutImage.ImageHeight;
    // The pixels are copied out here because des releases the library's block when the lambda
    // returns.
    if (c.msg == 0 && des.p) c.px.assign(des.p, des.p + size_t{c.w} * c.h * 3);
    EXPECT_EQ(src, im.px) << "the input is only read";
    return c;
  };
  // The rear's card is smaller than the front's: 912 x 552 against 942 x 567.
  const Cut f = cut(front, 1, 1, 0, EDGE_TAIWANIDCARD), r = cut(rear, 1, 1, 0, EDGE_TAIWANIDCARD);
  // Both baselines were cut as simplex pages, so neither could borrow the other's size; f and r
  // are what the cases below are compared with.
  ASSERT_EQ(f.msg, 0);
  ASSERT_EQ(r.msg, 0);
  EXPECT_EQ(f.status, 0);
  ASSERT_EQ(std::vector<uint32_t>({f.w, f.h, r.w, r.h}), std::vector<uint32_t>({942, 567, 912, 552}));
  // Where the rear's own card lies: its cut is the scan's box there.
  auto box = [&](const cardscan::Img& im, int x0, int y0, uint32_t w, uint32_t h) {
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < h; ++y)
      px.insert(px.end(), im.px.begin() + (size_t(y0 + int(y)) * im.W + x0) * 3,
                im.px.begin() + (size_t(y0 + int(y)) * im.W + x0 + int(w)) * 3);
    return px;
  };
  int rx = -1, ry = -1;
  // Finds where the rear's own cut lies in its scan. The first row is compared on its own before
  // the costly comparison of the full box, and the outer loop ends as soon as rx is set.
  for (int y = 0; y + 552 <= rear.H && rx < 0; ++y)
    for (int x = 0; x + 912 <= rear.W; ++x)
      if (memcmp(&rear.px[(size_t(y) * rear.W + x) * 3], r.px.data(), 912 * 3) == 0 && box(rear, x, y, 912, 552) == r.px) {
        rx = x, ry = y;
        break;
      }
  // The shared box starts 15 pixels further left and 7 further up: (942 - 912) / 2 = 15 and (567 -
  // 552) / 2 = 7.5, cut to 7. With less room its start would lie outside the scan and box would
  // read before the row or the page.
  ASSERT_GE(rx, 15);
  ASSERT_GE(ry, 7);
  // The rear cut to the front's size, centred on its own card.
  const std::vector<uint8_t> shared = box(rear, rx - 15, ry - 7, 942, 567);
  enum Want { kOwn, kShared };
  // Each case sends the front scan with the pairs in before, then the rear scan with its own
  // settings. On a duplex sheet the odd pages are fronts and the even ones rears. The kept size
  // serves one rear: in "the second rear" the page before has already used it up.
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> before;  // scan type and page of the cuts before (of the front scan)
    int scanType, page;
    uint8_t autoCrop, edge;
    Want want;
  } cases[] = {
      {"duplex rear after its front", {{2, 1}}, 2, 2, 0, EDGE_TAIWANIDCARD, kShared},
      {"with the border bits", {{2, 1}}, 2, 2, 0, EDGE_TAIWANIDCARDBORDER, kShared},
      {"AutoCrop bit 6", {{2, 1}}, 2, 2, 0x40, EDGE_TAIWANIDCARD, kOwn},
      {"a simplex call between", {{2, 1}, {1, 1}}, 2, 2, 0, EDGE_TAIWANIDCARD, kOwn},
      {"the second rear", {{2, 1}, {2, 2}}, 2, 2, 0, EDGE_TAIWANIDCARD, kOwn},
      {"a rear without a front", {{1, 1}}, 2, 2, 0, EDGE_TAIWANIDCARD, kOwn},
      {"simplex after a front", {{2, 1}}, 1, 2, 0, EDGE_TAIWANIDCARD, kOwn},
      {"a later front", {{2, 1}}, 2, 3, 0, EDGE_TAIWANIDCARD, kOwn},
  };
  for (const auto& k : cases) {
    for (const auto& b : k.before) {
      // This also holds for the {2, 2} entry, where the front scan is sent as a rear: the kept
      // size is that of the same card, so the cut is the same either way.
      const Cut c = cut(front, b.first, b.second, k.autoCrop, k.edge);
      EXPECT_EQ(c.msg, 0) << k.name;
      EXPECT_EQ(c.px, f.px) << k.name << ": the front is cut to its own card";
    }
    const Cut c = cut(rear, k.scanType, k.page, k.autoCrop, k.edge);
    ASSERT_EQ(c.msg, 0) << k.name;
    EXPECT_EQ(c.status, 0) << k.name;
    if (k.want == kShared) {
      EXPECT_EQ(std::vector<uint32_t>({c.w, c.h}), std::vector<uint32_t>({942, 567})) << k.name;
      EXPECT_TRUE(c.px == shared) << k.name;
    } else {
      EXPECT_EQ(std::vector<uint32_t>({c.w, c.h}), std::vector<uint32_t>({912, 552})) << k.name;
      EXPECT_TRUE(c.px == r.px) << k.name;
    }
  }
  // A last simplex call leaves nothing kept for later tests.
  EXPECT_EQ(cut(rear, 1, 1, 0, EDGE_TAIWANIDCARD).w, 912u);
}

TEST(EdgeCleanupExport, InPlaceEveryStep) {
  // *pDes equal to pSrc: each step gives what it gives into a new block.
  struct Case {
    int ch;
    uint8_t mode;
  } cases[] = {{1, EDGE_FIXMODE}, {3, EDGE_FIXMODE}, {1, EDGE_FILLROUNDCORNER}, {3, EDGE_FILLCORNER},
               {3, EDGE_AUTOMODE}, {1, EDGE_FILLCORNER | EDGE_FIXMODE}};
  for (const Case& k : cases) {
    std::vector<uint8_t> card = Card(k.ch);
    // A dark strip 30 pixels wide along the left side, between the rounded corners, so the steps
    // meet a dark side as well as dark corners.
    for (int x = 0; x < 30; ++x)
      for (int y = 100; y < 538; ++y)
        for (int c = 0; c < k.ch; ++c) card[(static_cast<size_t>(y) * 1011 + x) * k.ch + c] = 20;
    NIDATA ni = Record(k.ch * 8, 1011, 638, 1011 * k.ch);
    ni.OutImage.EdgeCleanup = k.mode;
    ni.OutImage.Edge = {6, 5, 4, 3};
    ni.OutImage.Gray.BackgroundOut = 200;
    Owned ref;
    long status = 9;
    // The reference run gets its own copy, so that card still holds the original pixels when it is
    // cleaned in place.
    std::vector<uint8_t> copy = card;
    ASSERT_EQ(EdgeCleanup(reinterpret_cast<char*>(copy.data()), &ref.p, &ni, nullptr, &status), 0);
    // Source and destination are now the same address. The pointer must come back unchanged, and
    // it is not put in an Owned, since the vector owns the memory and FreeMemory must not see it.
    char* des = reinterpret_cast<char*>(card.data());
    ASSERT_EQ(EdgeCleanup(des, &des, &ni, nullptr, &status), 0) << "case " << (&k - cases);
    EXPECT_EQ(des, reinterpret_cast<char*>(card.data()));
    // The card's rows have no padding, so the page cleaned in place and the packed new block have
    // the same layout and can be compared whole.
    EXPECT_EQ(memcmp(card.data(), ref.p, card.size()), 0) << "case " << (&k - cases);
  }
}

// Goes through the refusals in turn with one null destination, so that des == nullptr near the
// middle and again at the end covers the refused calls before it.
TEST(SwitchBackgroundExport, CommonChecksFirst) {
  std::vector<uint8_t> src(100 * 50, 200);
  const std::vector<uint8_t> keep = src;
  NIDATA ni = Record(8, 100, 50, 100);
  char* des = nullptr;
  long status = 9;
  EXPECT_EQ(SwitchBackground(reinterpret_cast<char*>(src.data()), &des, nullptr, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
  status = 9;
  EXPECT_EQ(SwitchBackground(reinterpret_cast<char*>(src.data()), nullptr, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(SwitchBackground(nullptr, &des, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  // 13 is the row length of 100 one-bit pixels, (100 + 7) / 8, so the record is consistent and the
  // depth is the reason for the refusal.
  NIDATA bw = Record(1, 100, 50, 13);
  EXPECT_EQ(SwitchBackground(reinterpret_cast<char*>(src.data()), &des, &bw, nullptr, &status), -4003);
  EXPECT_EQ(status, -1006);
  EXPECT_EQ(des, nullptr);
  EXPECT_EQ(src, keep);
  // a flatbed page: without a dark backing the page comes back as it is;
  // a light backing and 32-bit pixels are refused
  NIDATA fb = ni;
  fb.InImage.ScanType = 0;
  EXPECT_EQ(SwitchBackground(reinterpret_cast<char*>(src.data()), &des, &fb, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_NE(des, nullptr);
  EXPECT_EQ(uint32_t{fb.OutImage.ImageWidth}, 100u);
  EXPECT_EQ(memcmp(des, src.data(), src.size()), 0);
  FreeMemory(des);
  // Cleared after the release so that the refused calls below can again be seen to leave it null.
  des = nullptr;
  fb.InImage.BackgroundColor = 200;
  EXPECT_EQ(SwitchBackground(reinterpret_cast<char*>(src.data()), &des, &fb, nullptr, &status), -4002);
  EXPECT_EQ(status, -1007);
  // The backing goes back to dark first, or the previous reason for refusal would still hold and
  // hide the one about the depth.
  fb.InImage.BackgroundColor = 0;
  fb.InImage.BitsPerPixel = 32;
  EXPECT_EQ(SwitchBackground(reinterpret_cast<char*>(src.data()), &des, &fb, nullptr, &status), -4003);
  EXPECT_EQ(status, -1008);
  EXPECT_EQ(des, nullptr);
  EXPECT_EQ(src, keep);
}

// The same common checks as for SwitchBackground, with the same codes: a missing source gives
// -4007 and -1018, a missing record -4003 and -1013, and one-bit pixels -4003 and -1006.
TEST(DeskewCropExport, BadInput) {
  std::vector<uint8_t> src(100 * 50, 200);
  NIDATA ni = Record(8, 100, 50, 100);
  char* des = nullptr;
  long status = 9;
  EXPECT_EQ(DeskewCrop(nullptr, &des, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(DeskewCrop(reinterpret_cast<char*>(src.data()), &des, nullptr, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
  NIDATA bw = Record(1, 100, 50, 13);
  EXPECT_EQ(DeskewCrop(reinterpret_cast<char*>(src.data()), &des, &bw, nullptr, &status), -4003);
  EXPECT_EQ(status, -1006);
  EXPECT_EQ(des, nullptr);
  // A flatbed page without a dark backing comes back whole, as its one
  // document; a null status is accepted.
  NIDATA fb = ni;
  fb.InImage.ScanType = 0;
  EXPECT_EQ(DeskewCrop(reinterpret_cast<char*>(src.data()), &des, &fb, nullptr, nullptr), 0);
  ASSERT_NE(des, nullptr);
  EXPECT_EQ(uint32_t{fb.OutImage.ImageWidth}, 100u);
  EXPECT_EQ(uint32_t{fb.OutImage.ImageHeight}, 50u);
  EXPECT_EQ(memcmp(des, src.data(), src.size()), 0);
  FreeMemory(des);
}

// A side counts as sent when its source is given, and then its destination is needed too. Both
// destinations are shared by the whole table and must stay null after each case, as no case may
// deliver an image.
TEST(TaiwanIDCardExport, BufferRules) {
  std::vector<uint8_t> a(100 * 50, 200), b(100 * 50, 200);
  char* s1 = reinterpret_cast<char*>(a.data());
  char* s2 = reinterpret_cast<char*>(b.data());
  char* d1 = nullptr;
  char* d2 = nullptr;
  NIDATA duplex = Record(8, 100, 50, 100);
  duplex.InImage.ScanType = 2;
  struct Case {
    char* src1;
    char* src2;
    char** des1;
    char** des2;
    int scanType;
    bool ni;
    uint8_t scanModeOr, merge, autoCrop;
    long msg, status;
  } cases[] = {
      {nullptr, nullptr, &d1, &d2, 2, true, 0, 0, 0, -4007, -1018},  // no source
      {s1, nullptr, nullptr, &d2, 2, true, 0, 0, 0, -4007, -1018},   // front without its destination
      {nullptr, s2, &d1, nullptr, 2, true, 0, 0, 0, -4007, -1018},   // rear without its destination
      {s1, s2, &d1, &d2, 2, false, 0, 0, 0, -4003, -1013},           // no record
      {s1, s2, &d1, &d2, 0, true, 0, 0, 0, -4002, -1014},            // flatbed
      {s1, s2, &d1, &d2, 1, true, 0, 0, 0, -4003, -1013},            // simplex with a pair
      {s1, s2, &d1, &d2, 3, true, 0, 0, 0, -4003, -1013},
      {s1, s2, &d1, &d2, 2, true, 0x80, 0, 0, -4002, -1007},         // JPEG input
      {s1, s2, &d1, &d2, 2, true, 0, 1, 0, -4002, -1007},            // merge asked
      {s1, s2, &d1, &d2, 2, true, 0, 0, 0x80, -4002, -1007},
  };
  for (const Case& k : cases) {
    // A fresh copy per case, because the mode bit is ORed in and would otherwise stay set for the
    // cases after it.
    NIDATA ni = duplex;
    ni.InImage.ScanType = static_cast<uint8_t>(k.scanType);
    ni.InImage.ScanMode |= k.scanModeOr;
    ni.OutImage.Merge2Side = k.merge;
    ni.OutImage.AutoCrop = k.autoCrop;
    long status = 9;
    EXPECT_EQ(TaiwanIDCard(k.src1, k.src2, k.des1, k.des2, k.ni ? &ni : nullptr, nullptr, &status), k.msg)
        << "case " << (&k - cases);
    EXPECT_EQ(status, k.status) << "case " << (&k - cases);
    EXPECT_EQ(d1, nullptr);
    EXPECT_EQ(d2, nullptr);
  }
}

/* The detection reads (BitsPerPixel + 7) / 8 whole bytes a pixel, its
 * channel order from the mode: a pixel of part bytes beside a gray or colour
 * mode is refused before anything is read (read as bytes it would leave the
 * rows the record describes). The band road's line table takes 8, 24 and
 * 32 bits only, and refuses the bands. */
TEST(DetectAngleExport, PixelsOfPartBytesRefused) {
  // None of these depths is a whole number of bytes, so rounding up to bytes would read more than
  // the rows hold.
  for (const int bits : {1, 4, 12, 20}) {
    SCOPED_TRACE(bits);
    constexpr int kW = 64, kH = 32;
    NIDATA ni = Record(8, kW, kH, 0);
    // Changed after Record has set the gray mode, so mode and depth disagree. This gets past the
    // refusal of black-and-white pages and reaches the depth check.
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.x = 35;
    // The row covers the 35 pixels before the window too. At 12 bits that is (99 * 12 + 7) / 8 =
    // 149 bytes, while 2 whole bytes a pixel would need 198, so a read by bytes would run past the
    // row and, in the last row, past the buffer.
    const size_t line = static_cast<size_t>(((kW + 35) * bits + 7) / 8);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(line);
    std::vector<uint8_t> src(line * kH, 200); /* exactly the rows described */
    MCDDetectResult table[1];
    // A pattern no real record would hold. If it is still in the index afterwards, the refused
    // calls did not write their record.
    memset(table, 0x5A, sizeof table);
    MCDDetectResult* t = table;
    long cap = 1, status = 9;
    EXPECT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(src.data()), &t, &ni, &cap, &status), -4002);
    EXPECT_EQ(status, -1008);
    MULTIBANDIMAGE band;
    memset(&band, 0, sizeof band);
    band.pBand = src.data();
    band.Lines = kH;
    // Reset so that the second export's status is seen to be its own. It refuses the same pixels
    // with other codes, -4007 and -1018.
    status = 9;
    EXPECT_EQ(DeskewCropOnlyDetectAngle_MB(1, &band, &t, &ni, &cap, &status), -4007);
    EXPECT_EQ(status, -1018);
    EXPECT_EQ(int64_t{table[0].index}, 0x5A5A5A5A5A5A5A5AL) << "nothing written";
  }
}

// The refused calls share one table filled with 0x5A, checked once after the last of them. The
// successful call at the end then writes into the same table and must leave its second record
// alone.
TEST(DetectAngleExport, BadInput) {
  std::vector<uint8_t> src(100 * 50, 200);
  NIDATA ni = Record(8, 100, 50, 100);
  MCDDetectResult table[2];
  memset(table, 0x5A, sizeof table);
  MCDDetectResult* t = table;
  long cap = 2, zero = 0, status = 9;
  char* s = reinterpret_cast<char*>(src.data());
  EXPECT_EQ(DeskewCropOnlyDetectAngle(s, &t, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  // A capacity of 0 is refused like a missing one: there would be no room for even one record.
  EXPECT_EQ(DeskewCropOnlyDetectAngle(s, &t, &ni, &zero, &status), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(DeskewCropOnlyDetectAngle(nullptr, &t, &ni, &cap, &status), -4007);
  EXPECT_EQ(DeskewCropOnlyDetectAngle(s, nullptr, &ni, &cap, &status), -4007);
  // The destination is given here but points to no table. The caller has to supply the table, as
  // this export does not allocate one the way the image exports do.
  MCDDetectResult* none = nullptr;
  EXPECT_EQ(DeskewCropOnlyDetectAngle(s, &none, &ni, &cap, &status), -4007);
  EXPECT_EQ(status, -1018);
  NIDATA bw = Record(1, 100, 50, 13);
  EXPECT_EQ(DeskewCropOnlyDetectAngle(s, &t, &bw, &cap, &status), -4003);
  EXPECT_EQ(status, -1006);
  MULTIBANDIMAGE band;
  memset(&band, 0, sizeof band);
  band.pBand = src.data();
  band.Lines = 50;
  EXPECT_EQ(DeskewCropOnlyDetectAngle_MB(0, &band, &t, &ni, &cap, &status), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(DeskewCropOnlyDetectAngle_MB(1, nullptr, &t, &ni, &cap, &status), -4007);
  NIDATA off = ni;
  // A window starting at pixel 100 and 100 pixels wide needs rows of 200 bytes, but the record
  // gives 100.
  off.InImage.x = 100;
  EXPECT_EQ(DeskewCropOnlyDetectAngle_MB(1, &band, &t, &off, &cap, &status), -4003);
  EXPECT_EQ(status, -1007);
  for (const MCDDetectResult& r : table) EXPECT_EQ(int64_t{r.index}, 0x5A5A5A5A5A5A5A5AL) << "nothing written";
  // a flatbed page without a dark backing is measured whole: one record
  NIDATA fb = ni;
  fb.InImage.ScanType = 0;
  EXPECT_EQ(DeskewCropOnlyDetectAngle(s, &t, &fb, &cap, &status), 0);
  // On success the status carries the number of records written, not 0 as with the image exports.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(int64_t{table[0].index}, 0);
  EXPECT_EQ(int64_t{table[0].width}, 100);
  EXPECT_EQ(int64_t{table[0].height}, 50);
  EXPECT_EQ(int64_t{table[1].index}, 0x5A5A5A5A5A5A5A5AL) << "nothing beyond the documents";
}

namespace {

// A drawn page together with the buffer and record that go to the exports. The record holds no
// pointer to the pixels, so a test passes buf.data() beside it; page keeps the true corners for
// comparison.
struct Scan {
  FeederPage page;
  std::vector<uint8_t> buf;  // the page inside a larger buffer at (offX, offY)
  int offX = 0, offY = 0, bpl = 0;
  NIDATA ni;
};

// Draws a document of 3.0 x 3.6 inches on a 4.0 x 5.0 inch scan and places it in a larger buffer.
// The tests take their expected sizes from these numbers, so a change here must be carried into
// them.
Scan MakeScan(int dpi, double angle, int backing, int channels, int offX = 0, int offY = 0) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = 4.0;
  spec.scanHIn = 5.0;
  spec.docWIn = 3.0;
  spec.docHIn = 3.6;
  spec.angleDeg = angle;
  spec.backing = backing;
  spec.channels = channels;
  spec.seq = channels == 3 ? 0 : 0;
  spec.seed = static_cast<unsigned>(dpi + backing);
  Scan s;
  s.page = MakeFeederPage(spec);
  s.offX = offX;
  s.offY = offY;
  // The 4 extra bytes make rows longer than the window, so code that works out the row length from
  // the width instead of using BytesPerLine goes wrong.
  s.bpl = (s.page.w + offX) * channels + 4;
  // The filler of 77 differs from the backings used (20 and 128), so bytes read from outside the
  // window do not pass for backing.
  s.buf.assign(static_cast<size_t>(s.bpl) * (s.page.h + offY), 77);
  for (int y = 0; y < s.page.h; ++y)
    memcpy(&s.buf[static_cast<size_t>(y + offY) * s.bpl + static_cast<size_t>(offX) * channels], s.page.Row(y),
           static_cast<size_t>(s.page.w) * channels);
  // Width and height are those of the window alone; x and y then say where it starts in the
  // buffer, in pixels and rows.
  s.ni = Record(channels * 8, s.page.w, s.page.h, s.bpl, dpi);
  s.ni.InImage.x = static_cast<uint16_t>(offX);
  s.ni.InImage.y = static_cast<uint16_t>(offY);
  s.ni.InImage.BackgroundColor = static_cast<uint8_t>(backing);
  s.ni.OutImage.AutoCrop = 0x01;
  s.ni.OutImage.Rotate = 1;
  return s;
}

// One drawn page: angle is the turn in degrees, and backing the gray level behind the document.
struct PageCase {
  int dpi;
  double angle;
  int backing, channels;
};

}  // namespace

class WholePage : public ::testing::TestWithParam<PageCase> {};

// Checks the crop's angle and size against what was drawn. The crop lies 0.02 inch inside the
// paper on each side, so at 200 dpi the width should be (3.0 - 0.04) * 200 = 592 pixels.
TEST_P(WholePage, DeskewCropMeetsTheStripTolerances) {
  const PageCase c = GetParam();
  Scan s = MakeScan(c.dpi, c.angle, c.backing, c.channels);
  Owned des;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  long status = 9;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(s.buf.data()), &des.p, &s.ni, &doc, &status), 0) << status;
  ASSERT_NE(des.p, nullptr);
  // The document information carries the turn that was drawn (the engine's skew, negated).
  EXPECT_NEAR(doc.SkewedAngle, c.angle, 0.1);
  // The tolerance grows with the resolution: 6 + 2 + 2 = 10 pixels at 200 dpi, and 18 + 2 + 6 = 26
  // at 600.
  const double tol = 0.015 * 2 * c.dpi + 2 + c.dpi / 100.0;
  EXPECT_NEAR(s.ni.OutImage.ImageWidth, (3.0 - 0.04) * c.dpi, tol);
  EXPECT_NEAR(s.ni.OutImage.ImageHeight, (3.6 - 0.04) * c.dpi, tol);
}

// The window starts 13 pixels in and 7 rows down, so offsets that are forgotten show in the
// result. The record's angle counts in steps of 1/128 degree: a turn of 3 degrees gives 384, and
// the 13 allowed are about a tenth of a degree.
TEST_P(WholePage, DetectOnlyRecord) {
  const PageCase c = GetParam();
  Scan s = MakeScan(c.dpi, c.angle, c.backing, c.channels, 13, 7);
  MCDDetectResult table[3];
  memset(table, 0x5A, sizeof table);
  MCDDetectResult* t = table;
  long cap = 3, status = 9;
  ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(s.buf.data()), &t, &s.ni, &cap, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(int64_t{table[0].index}, 0);
  // The record carries minus the engine's skew, which is minus the drawn turn.
  EXPECT_NEAR(static_cast<double>(table[0].angle), c.angle * 128, 13);
  const double tol = 0.015 * 2 * c.dpi + 2 + c.dpi / 100.0;
  EXPECT_NEAR(table[0].width, (3.0 - 0.04) * c.dpi, tol);
  EXPECT_NEAR(table[0].height, (3.6 - 0.04) * c.dpi, tol);
  // The position is compared for upright pages alone, where the crop's corner is the paper's
  // corner moved 0.02 inch inwards. It counts from the start of the buffer, hence the 13 and 7
  // added.
  if (c.angle == 0) {
    EXPECT_NEAR(table[0].x, s.page.corners[0][0] + 13 + 0.02 * c.dpi, tol);
    EXPECT_NEAR(table[0].y, s.page.corners[0][1] + 7 + 0.02 * c.dpi, tol);
  }
  EXPECT_EQ(int64_t{table[1].index}, 0x5A5A5A5A5A5A5A5AL) << "records past the first untouched";

  // The same page in three bands.
  std::vector<MULTIBANDIMAGE> bands(3);
  // The bands cover the buffer from its first row, including the 7 rows above the window, because
  // the record's y still counts from there.
  const int total = s.page.h + 7;
  int y0 = 0;
  for (int i = 0; i < 3; ++i) {
    memset(&bands[i], 0, sizeof bands[i]);
    // The last band takes what the division leaves over: 1007 rows would give 335, 335 and 337.
    const int n = i < 2 ? total / 3 : total - y0;
    // The bands point into the one buffer and nothing is copied, so s.buf must stay alive and in
    // place during the call.
    bands[i].pBand = s.buf.data() + static_cast<size_t>(y0) * s.bpl;
    bands[i].Lines = static_cast<uint32_t>(n);
    y0 += n;
  }
  MCDDetectResult mb[1];
  MCDDetectResult* pm = mb;
  long one = 1;
  ASSERT_EQ(DeskewCropOnlyDetectAngle_MB(3, bands.data(), &pm, &s.ni, &one, &status), 0);
  EXPECT_EQ(status, 1);
  // Compared byte by byte, so the band road has to reach exactly the same numbers; being within
  // the tolerance is not enough.
  EXPECT_EQ(memcmp(&mb[0], &table[0], sizeof mb[0]), 0) << "bands give the plain export's record";
}

// Turned pages of both signs, gray and colour, and two upright pages that also reach the position
// check, one of them on a mid-gray backing of 128.
INSTANTIATE_TEST_SUITE_P(Pages, WholePage,
                         ::testing::Values(PageCase{200, 3.0, 20, 1}, PageCase{300, -2.0, 20, 3},
                                           PageCase{200, 0.0, 128, 3}, PageCase{600, 0.0, 20, 1}));

TEST(DetectAngleExport, CropAdjustmentsInPixelsOfEachAxis) {
  // 0.1 inch more on the left: 30 pixels at 300 dpi, 60 at 600 dpi.
  for (int dpi : {300, 600}) {
    Scan s = MakeScan(dpi, 0.0, 20, 1);
    MCDDetectResult plain[1], adj[1];
    MCDDetectResult* t = plain;
    long cap = 1, status = 0;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(s.buf.data()), &t, &s.ni, &cap, &status), 0);
    // A positive value on the left moves the crop's left side outwards: x falls and the width
    // grows by the same amount, while y stays. Both calls measure the same scan, so the results
    // can be compared exactly.
    s.ni.OutImage.AdjCrop.Left = static_cast<int16_t>(dpi / 10);
    t = adj;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(s.buf.data()), &t, &s.ni, &cap, &status), 0);
    EXPECT_EQ(int64_t{adj[0].x}, plain[0].x - dpi / 10) << dpi;
    EXPECT_EQ(int64_t{adj[0].width}, plain[0].width + dpi / 10) << dpi;
    EXPECT_EQ(int64_t{adj[0].y}, int64_t{plain[0].y});
  }
}

TEST(SwitchBackgroundExport, FeederPageCropsAsDeskewCrop) {
  Scan s = MakeScan(200, 2.0, 20, 3);
  Owned a, b;
  long st = 0;
  // Each call writes its result size into the record it is given, so the two exports get separate
  // copies.
  NIDATA n1 = s.ni, n2 = s.ni;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(s.buf.data()), &a.p, &n1, nullptr, &st), 0);
  ASSERT_EQ(SwitchBackground(reinterpret_cast<char*>(s.buf.data()), &b.p, &n2, nullptr, &st), 0);
  EXPECT_NEAR(n2.OutImage.ImageWidth, n1.OutImage.ImageWidth, 2);
  EXPECT_NEAR(n2.OutImage.ImageHeight, n1.OutImage.ImageHeight, 2);
}

// Crops the same page with 1 and then 8 threads. The output must be the same to the byte, so the
// way rows are shared out among the workers must not reach the pixels.
TEST(DeskewCropExport, ThreadCountDoesNotMatter) {
  Scan s = MakeScan(200, 2.5, 20, 3);
  std::vector<uint8_t> first;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    NIDATA ni = s.ni;
    Owned des;
    long status = 0;
    ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(s.buf.data()), &des.p, &ni, nullptr, &status), 0);
    const size_t n = static_cast<size_t>(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight * 3;
    std::vector<uint8_t> got(des.p, des.p + n);
    if (first.empty())
      first = got;
    else
      EXPECT_EQ(got, first);
  }
  // The setting outlives the test, so the thread count goes back to the number of processors for
  // the tests that follow.
  omp_set_num_threads(omp_get_num_procs());
}

// The card orientation step reads the cropped page in the format the strip
// road delivered, whatever OutMode names: an 8-bit page stays 8-bit (OutMode
// 4, 8 or 16 would have it read three or four times past its block) and a
// colour page asked for gray or black and white stays colour. The page
// comes back in that format, as the plain crop made it or turned by the
// quarter the status names.
TEST(DeskewCropExport, CardOrientationReadsTheDeliveredFormat) {
  struct Case {
    int channels;
    uint16_t outMode;
    bool switchBackground;
  } cases[] = {{1, 4, false}, {1, 16, false}, {3, 2, false}, {1, 8, true}};
  InitializeLib("test"); /* installs the orientation engine */
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channels " << c.channels << " OutMode " << c.outMode
                                      << (c.switchBackground ? " SwitchBackground" : " DeskewCrop"));
    Scan s = MakeScan(75, 1.0, 20, c.channels);
    auto run = [&](NIDATA* ni, char** des, long* status) {
      return c.switchBackground ? SwitchBackground(reinterpret_cast<char*>(s.buf.data()), des, ni, nullptr, status)
                                : DeskewCrop(reinterpret_cast<char*>(s.buf.data()), des, ni, nullptr, status);
    };
    // Two copies of one record that differ just in Rotate: the plain crop is the reference the
    // turned page is checked against.
    NIDATA plain = s.ni, turned = s.ni;
    plain.OutImage.OutMode = turned.OutImage.OutMode = c.outMode;
    turned.OutImage.Rotate = 2;
    Owned a, b;
    long st = 0;
    ASSERT_EQ(run(&plain, &a.p, &st), 0) << st;
    // Overwrites the status of the plain crop, so st now names the turn of the second page, which
    // chooses the comparison below.
    ASSERT_EQ(run(&turned, &b.p, &st), 0) << st;
    // The bytes per pixel come from the input's channels and not from OutMode: for the gray cases
    // with mode 4, 8 or 16, the delivered page still has 1 byte a pixel.
    const size_t W = plain.OutImage.ImageWidth, H = plain.OutImage.ImageHeight, B = c.channels;
    ASSERT_GT(W * H, 0u);
    if (st == SS_AO_90 || st == SS_AO_270) {
      // A quarter turn swaps the sides, and the rows of the turned page are H pixels long, which
      // is why H is the row length in the lookup below.
      ASSERT_EQ(size_t{turned.OutImage.ImageWidth}, H);
      ASSERT_EQ(size_t{turned.OutImage.ImageHeight}, W);
      // a quarter turn counter-clockwise takes (x, y) to (y, W - 1 - x), clockwise to (H - 1 - y, x)
      for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
          // With W = 4 and H = 3, the pixel (1, 0) goes to (0, 2) in the counter-clockwise turn
          // and to (2, 1) in the clockwise one.
          const size_t tx = st == SS_AO_90 ? y : H - 1 - y, ty = st == SS_AO_90 ? W - 1 - x : x;
          ASSERT_EQ(memcmp(a.p + (y * W + x) * B, b.p + (ty * H + tx) * B, B), 0) << x << "," << y;
        }
    } else if (st == SS_AO_180) {
      ASSERT_EQ(size_t{turned.OutImage.ImageWidth}, W);
      ASSERT_EQ(size_t{turned.OutImage.ImageHeight}, H);
      for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x)
          ASSERT_EQ(memcmp(a.p + (y * W + x) * B, b.p + ((H - 1 - y) * W + (W - 1 - x)) * B, B), 0);
    } else {
      // Any other status means that the page was not turned, so it has to equal the plain crop
      // byte for byte.
      ASSERT_EQ(size_t{turned.OutImage.ImageWidth}, W);
      ASSERT_EQ(size_t{turned.OutImage.ImageHeight}, H);
      EXPECT_EQ(memcmp(a.p, b.p, W * H * B), 0) << "status " << st;
    }
  }
  TerminateLib();
}

// A page that starts x pixels into its rows, in a block that ends where its
// last row's window ends (an unreadable page right behind it): the backing
// measurement, from the top or from the bottom only, and the crop read the
// window's own bytes of every row, never a whole row length from the
// window's start.
namespace {

/* The scan's page x = 13, y = 7 pixels into rows of exactly the window's
 * end, in a block that ends with the last row's window. */
struct GuardedScan {
  // The block holds the pixels the exports read and ni describes that block, while s keeps the
  // drawn page. The unique_ptr lets the struct be returned by moving it, so the address from src()
  // stays valid as long as the struct lives.
  Scan s;
  std::unique_ptr<GuardBlock> block;
  NIDATA ni;
  char* src() const { return reinterpret_cast<char*>(block->data()); }
};

GuardedScan MakeGuardedScan(int channels) {
  GuardedScan g;
  g.s = MakeScan(75, 1.0, 20, channels);
  const int offX = 13, offY = 7;
  // Without the 4 padding bytes of MakeScan, each row ends with the window's last pixel, and so
  // the last row ends exactly where the block does.
  const size_t bpl = static_cast<size_t>(g.s.page.w + offX) * channels;
  g.block = std::make_unique<GuardBlock>(bpl * (g.s.page.h + offY));
  memset(g.block->data(), 77, g.block->size());
  for (int y = 0; y < g.s.page.h; ++y)
    memcpy(g.block->data() + (y + offY) * bpl + static_cast<size_t>(offX) * channels, g.s.page.Row(y),
           static_cast<size_t>(g.s.page.w) * channels);
  g.ni = g.s.ni;
  // These replace what MakeScan put in the record for its own buffer, which had offset 0 and
  // longer rows.
  g.ni.InImage.x = offX;
  g.ni.InImage.y = offY;
  g.ni.InImage.BytesPerLine = static_cast<uint32_t>(bpl);
  return g;
}

}  // namespace

// The same window through the other page exports that read it in place.
TEST(PageExports, WindowAtTheEndOfItsBlock) {
  // The result codes matter less here than the reading itself: one byte read past the window's
  // last row touches the unreadable page and ends the test program.
  for (int channels : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << "channels " << channels);
    long status = 9, request = 0;
    for (uint8_t edge : {uint8_t{EDGE_FIXMODE}, uint8_t{EDGE_AUTOMODE}, uint8_t{EDGE_TAIWANIDCARD},
                         uint8_t{EDGE_FILLROUNDCORNER}, uint8_t{EDGE_FILLCORNER},
                         uint8_t{EDGE_FILLCORNER | EDGE_DETECTDOCUMENTCOLOR}}) {
      SCOPED_TRACE(::testing::Message() << "EdgeCleanup 0x" << std::hex << int(edge));
      // Each mode gets a new block and record, so a step cannot be affected by what the one before
      // it wrote.
      GuardedScan g = MakeGuardedScan(channels);
      g.ni.OutImage.EdgeCleanup = edge;
      g.ni.OutImage.Edge.Left = g.ni.OutImage.Edge.Right = g.ni.OutImage.Edge.Top = g.ni.OutImage.Edge.Bottom = 4;
      Owned des;
      EXPECT_EQ(EdgeCleanup(g.src(), &des.p, &g.ni, nullptr, &status), 0) << status;
    }
    {
      SCOPED_TRACE("SwitchBackground");
      GuardedScan g = MakeGuardedScan(channels);
      // A call without source and destination starts a new batch, so what the library kept from
      // earlier pages does not stand in for reading this one.
      ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &g.ni, nullptr, &status, &request), 0);
      Owned des;
      EXPECT_EQ(SwitchBackground(g.src(), &des.p, &g.ni, nullptr, &status), 0) << status;
    }
    {
      SCOPED_TRACE("DeskewCropOnlyDetectAngle");
      GuardedScan g = MakeGuardedScan(channels);
      ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &g.ni, nullptr, &status, &request), 0);
      MCDDetectResult table[2];
      MCDDetectResult* t = table;
      long cap = 2;
      EXPECT_EQ(DeskewCropOnlyDetectAngle(g.src(), &t, &g.ni, &cap, &status), 0) << status;
    }
    {
      SCOPED_TRACE("TaiwanIDCard");
      // Both sides are built the same way with the same channels, so the front's record describes
      // the rear's block as well.
      GuardedScan front = MakeGuardedScan(channels), rear = MakeGuardedScan(channels);
      ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &front.ni, nullptr, &status, &request), 0);
      front.ni.InImage.ScanType = 2;
      Owned d1, d2;
      // The answer is deliberately not checked, since the drawn page is not an identity card; the
      // point is that both blocks are read within their bounds.
      TaiwanIDCard(front.src(), rear.src(), &d1.p, &d2.p, &front.ni, nullptr, &status);
      // Starts a new batch once more, so the duplex pair does not carry over into the next round
      // or a later test.
      ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &front.ni, nullptr, &status, &request), 0);
    }
  }
}

// Sends the guarded page down both roads with each combination of two AutoCrop values and two
// BackgroundFlags values, 16 runs in all. Besides staying inside the block, the crop must still
// have the right size, so a road that simply reads too little fails as well.
TEST(DeskewCropExport, WindowAtTheEndOfItsBlock) {
  for (int channels : {1, 3})
    for (uint8_t autoCrop : {uint8_t{0x01}, uint8_t{0x11}})
    for (uint8_t flags : {uint8_t{0}, uint8_t{4}})
    for (bool strips : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "channels " << channels << " AutoCrop " << int(autoCrop)
                                        << " BackgroundFlags " << int(flags) << (strips ? " strip road" : " DeskewCrop"));
      Scan s = MakeScan(75, 1.0, 20, channels);
      const int offX = 13, offY = 7;
      const size_t bpl = static_cast<size_t>(s.page.w + offX) * channels;
      GuardBlock block(bpl * (s.page.h + offY));
      ASSERT_NE(block.data(), nullptr);
      memset(block.data(), 77, block.size());
      for (int y = 0; y < s.page.h; ++y)
        memcpy(block.data() + (y + offY) * bpl + static_cast<size_t>(offX) * channels, s.page.Row(y),
               static_cast<size_t>(s.page.w) * channels);
      NIDATA ni = s.ni;
      ni.InImage.x = offX;
      ni.InImage.y = offY;
      ni.InImage.BytesPerLine = static_cast<uint32_t>(bpl);
      ni.InImage.BackgroundFlags = flags;
      ni.OutImage.AutoCrop = autoCrop;
      long status = 9, request = 0;
      // Needed in each round: the backing has to be measured again under the flags of this round
      // instead of being taken over from the one before.
      ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);  // a new batch
      Owned des;
      char* src = reinterpret_cast<char*>(block.data());
      if (strips) {
        // the whole page as one strip, then its image without further lines
        ASSERT_EQ(DeskewCropCont(src, &des.p, &ni, nullptr, &status, &request), 0) << status;
        ASSERT_EQ(GetDeskewCropContImage(src, &des.p, &ni, nullptr, &status, 0), 0) << status;
      } else {
        ASSERT_EQ(DeskewCrop(src, &des.p, &ni, nullptr, &status), 0) << status;
      }
      ASSERT_NE(des.p, nullptr);
      // At 75 dpi the crop should measure 2.96 * 75 = 222 by 3.56 * 75 = 267 pixels, with 6 pixels
      // allowed either way.
      EXPECT_NEAR(ni.OutImage.ImageWidth, (3.0 - 0.04) * 75, 6);
      EXPECT_NEAR(ni.OutImage.ImageHeight, (3.6 - 0.04) * 75, 6);
    }
}
