/*
 * magnification_export_test.cpp - ImageMagnification and
 * ImageMagnificationProofread: their codes, the caller's output block, the
 * packing of padded rows, the record's fields
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corrections/immagnification.h"
#include "corrections/improofread.h"
#include "corrections/magnification_tables.h"
#include "orvane.h"
#include "support/settings_files.h"

namespace {

// Drives the two exported correction calls with hand-made pages and checks the return value and
// the separate status written through the last argument. Every page is described to the calls by
// an NIDATA record that Describe zeroes and refills, so nothing carries over from the case before.
// The magnification cases also depend on table files in a scratch folder, set before the calls and
// cleared afterwards. The proofread result does not come back through the arguments checked here,
// so an observer copies it into a file-level variable that the test reads once the call returns.
void Describe(NIDATA& ni, int mode, int bits, int w, int h, int bpl) {
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = uint8_t(mode);
  ni.InImage.BitsPerPixel = uint8_t(bits);
  ni.InImage.Pixel = uint32_t(w);
  ni.InImage.Line = uint32_t(h);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.InImage.XRes = ni.InImage.YRes = 300;
}

TEST(MagnificationExport, Codes) {
  // Sized for the largest page described below, the 32-bit one: 1200 bytes per line times 200
  // rows.
  std::vector<char> src(300 * 200 * 4, 1), out(300 * 200 * 4, 0);
  char* des = out.data();
  IMMagnificationParams mp{3, 0, 300, 0};
  IMProofreadParams pp{};
  pp.ChartType = 1;
  pp.ImageChannel = 1;
  pp.Resolution = 300;
  NIDATA ni;
  long st = 1;
  // null record or status
  EXPECT_EQ(ImageMagnification(src.data(), &des, nullptr, &mp, nullptr, &st), -4003);
  EXPECT_EQ(st, -1013);
  Describe(ni, 2, 8, 300, 200, 300);
  // With no status pointer the return value alone reports the error.
  EXPECT_EQ(ImageMagnification(src.data(), &des, &ni, &mp, nullptr, nullptr), -4003);
  EXPECT_EQ(ImageMagnificationProofread(src.data(), &des, nullptr, &pp, nullptr, &st), -4003);
  EXPECT_EQ(st, -1013);
  // null buffers
  EXPECT_EQ(ImageMagnification(nullptr, &des, &ni, &mp, nullptr, &st), -4007);
  EXPECT_EQ(st, -1018);
  EXPECT_EQ(ImageMagnification(src.data(), nullptr, &ni, &mp, nullptr, &st), -4007);
  EXPECT_EQ(st, -1018);
  EXPECT_EQ(ImageMagnificationProofread(nullptr, &des, &ni, &pp, nullptr, &st), -4007);
  EXPECT_EQ(ImageMagnificationProofread(src.data(), nullptr, &ni, &pp, nullptr, &st), -4007);
  EXPECT_EQ(st, -1018);
  // 32-bit pages
  Describe(ni, 8, 32, 300, 200, 1200);
  EXPECT_EQ(ImageMagnification(src.data(), &des, &ni, &mp, nullptr, &st), -4002);
  EXPECT_EQ(st, -1008);
  EXPECT_EQ(ImageMagnificationProofread(src.data(), &des, &ni, &pp, nullptr, &st), -4002);
  EXPECT_EQ(st, -1008);
  // a null *pDes is the worker's -4001
  Describe(ni, 2, 8, 300, 200, 300);
  // Unlike the null pDes above, which gives -4007, the pointer here is valid and only the block it
  // points to is null.
  char* none = nullptr;
  EXPECT_EQ(ImageMagnification(src.data(), &none, &ni, &mp, nullptr, &st), -4001);
  // Status -1015 goes with each worker failure in this test, whether the return value is -4001,
  // -4002 or -4003.
  EXPECT_EQ(st, -1015);
  // a bad scan mode is the worker's -4002
  Describe(ni, 1, 8, 300, 200, 300);
  EXPECT_EQ(ImageMagnification(src.data(), &des, &ni, &mp, nullptr, &st), -4002);
  EXPECT_EQ(st, -1015);
  // chart type 3, resolution 250
  Describe(ni, 2, 8, 300, 200, 300);
  pp.ChartType = 3;
  EXPECT_EQ(ImageMagnificationProofread(src.data(), &des, &ni, &pp, nullptr, &st), -4002);
  EXPECT_EQ(st, -1015);
  // Made valid again so that the resolution is the only cause of the next -4002.
  pp.ChartType = 1;
  pp.Resolution = 250;
  EXPECT_EQ(ImageMagnificationProofread(src.data(), &des, &ni, &pp, nullptr, &st), -4002);
  // too small a chart
  pp.Resolution = 300;
  // The return value equals the one for a null record; only the status, -1015 against -1013, tells
  // the two apart.
  EXPECT_EQ(ImageMagnificationProofread(src.data(), &des, &ni, &pp, nullptr, &st), -4003);
  EXPECT_EQ(st, -1015);
}

TEST(MagnificationExport, PaddedRowsAndRecord) {
  ScratchDir dir;
  IM_SetTableFolder(dir.path().c_str());
  const int w = 200, h = 300, pad = 7;
  // a gap at columns 50 .. 99 of the top row shows that the tables were used
  WriteIMCounts(dir.file("PellamIMPD.ini"), 300, 2, 2, 100, 100, 4);
  IMTables t;
  // Resize zeroes all six tables. HVD and VVD stay zero, so no column or row is dropped or
  // inserted and written pixels keep their place.
  t.Resize(4);
  t.BIX = {0, 100, 0, 100};
  t.BIY = {0, 0, 100, 100};
  // Entries run row by row. Block 0 covers columns 0 to 49 and block 1 starts at 100, which leaves
  // the gap in rows 0 to 99.
  t.BWX = {50, 100, 100, 100};
  t.BHY = {100, 100, 200, 200};
  WriteIMTables(dir.file("PellamIMPD300.ini"), 300, t);
  for (int mode : {2, 4}) {
    const int depth = mode == 2 ? 1 : 3;
    // Gray rows take 207 bytes and colour rows 607, while the output holds 200 and 600 per row
    // with no padding.
    const int bpl = w * depth + pad;
    std::vector<char> src(size_t(bpl) * h, char(99)), out(size_t(w) * h * depth, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * depth; ++x) src[size_t(y) * bpl + x] = char(10 + (x + y) % 200);
    NIDATA ni;
    Describe(ni, mode, depth * 8, w, h, bpl);
    IMMagnificationParams mp{1, 0, 300, 0};
    char* des = out.data();
    // Starts nonzero, so the 0 expected below must have been written by the call.
    long st = 1;
    ASSERT_EQ(ImageMagnification(src.data(), &des, &ni, &mp, nullptr, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(des, out.data());  // the caller's block
    EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), uint32_t(w));  // packed fields read by value
    EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), uint32_t(h));
    // Starts below the top block row, because the gap there differs from the source.
    for (int y = 100; y < h; ++y)
      for (int x = 0; x < w * depth; ++x)
        ASSERT_EQ(out[size_t(y) * w * depth + x], src[size_t(y) * bpl + x]) << mode << " " << x << "," << y;
    // Row 10, column 60 lies in the gap. The source holds 80 there for gray and 200 for colour, so
    // neither fill value can be mistaken for a copied pixel.
    EXPECT_EQ(uint8_t(out[size_t(10) * w * depth + 60 * depth]), mode == 2 ? 255 : 0);
    // AlgorithmID 3: a packed copy
    mp.AlgorithmID = 3;
    ASSERT_EQ(ImageMagnification(src.data(), &des, &ni, &mp, nullptr, &st), 0);
    // Compares from row 0, since the copy must also overwrite the gap left in out by the previous
    // call.
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(0, memcmp(&out[size_t(y) * w * depth], &src[size_t(y) * bpl], size_t(w) * depth));
  }
  IM_SetTableFolder(nullptr);
}

// Holds a copy, so the result can be examined after the proofread call has returned.
IMProofreadResult gSeen;
void Observe(const IMProofreadResult& r) { gSeen = r; }

TEST(MagnificationExport, ProofreadReadsTheRecordAtItsOffsets) {
  // a chart at 200 dpi, type 2: lines every 189 pixels from (170, 200)
  const int w = 1000, h = 1000, bpl = 1003;
  std::vector<char> chart(size_t(bpl) * h, char(250));
  // The remainder is also 0 for negative multiples, so a horizontal line falls at y = 11 as well
  // (11 - 200 = -189), yet the expected origin is y = 200. No vertical line lies left of 170.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - 170) % 189 == 0 || (y - 200) % 189 == 0) chart[size_t(y) * bpl + x] = char(30);
  IMProofreadParams pp;
  // Fields left unset hold 0xEE bytes, so a read at a wrong offset meets junk instead of a
  // harmless zero.
  memset(&pp, 0xEE, sizeof pp);
  pp.ChartType = 2;
  pp.ImageChannel = 3;
  pp.Resolution = 200;
  NIDATA ni;
  Describe(ni, 2, 8, w, h, bpl);
  // Far smaller than the page and filled with 7, so it serves as a marker for stray writes.
  std::vector<char> out(16, 7);
  char* des = out.data();
  long st = 1;
  IMProofreadReset();
  IMProofreadSetObserver(Observe);
  ASSERT_EQ(ImageMagnificationProofread(chart.data(), &des, &ni, &pp, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(gSeen.Xo, 170);
  EXPECT_EQ(gSeen.Yo, 200);
  EXPECT_EQ(gSeen.searchWindow, 3);
  EXPECT_FALSE(gSeen.BIX.empty());  // channel 3 stores
  EXPECT_EQ(out, std::vector<char>(16, 7));  // nothing written to *pDes
  // Unhooks the observer so that later proofread calls do not change gSeen.
  IMProofreadSetObserver(nullptr);
}

}  // namespace
