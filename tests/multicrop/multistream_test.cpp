// MultiStream and GetMultipleImage through the library's own interface: the
// gray and black-and-white images of a page, handed out by kind or in list
// order, the black-and-white line length, the dynamic threshold of the gray
// image against lThreshold, the G4 entry decoded by libtiff at its coded
// size, a failed step leaving nothing pending, and TerminateLib emptying
// the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/g4_libtiff.h"

namespace {

// Feeds generated pages to MultiStream and collects the images through GetMultipleImage, which
// hands out one pending image at a time and reports in status how many remain. Expected gray and
// packed images are computed here, and libtiff serves as the yardstick for the G4 coding. The
// pending list lives in the library between calls, and a successful MultiStream replaces it, so
// the order of calls matters in these cases. A block handed out belongs to the caller and goes
// back through FreeMemory, which Owned does when it leaves scope.
struct Owned {
  char* p = nullptr;
  ~Owned() {
    if (p) FreeMemory(p);
  }
};

// A colour page: a gradient with dark blocks of text-like strokes.
std::vector<uint8_t> ColourPage(uint32_t w, uint32_t h, unsigned seed = 7) {
  std::vector<uint8_t> v(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &v[(size_t{y} * w + x) * 3];
      seed = seed * 1103515245u + 12345u;
      const int n = static_cast<int>((seed >> 16) % 9) - 4;
      // Strokes cover 18 of every 30 columns in one band of 9 rows out of 27, away from the side
      // margins. The first band starts at row 9, so the top rows are plain paper, which the raw G4
      // comparison relies on.
      const bool ink = ((x / 6) % 5 < 3) && ((y / 9) % 3 == 1) && x > w / 10 && x < w - w / 10;
      // With noise of -4 to 4 no channel leaves the byte range. After gray conversion paper is at
      // least 187 and ink at most 47, so the fixed threshold of 128 separates them clearly.
      const int base = ink ? 40 : 200 + static_cast<int>(40 * x / w);
      p[0] = static_cast<uint8_t>(base + n);
      p[1] = static_cast<uint8_t>(ink ? base + n : base - 10 + n);
      p[2] = static_cast<uint8_t>(ink ? base + 30 + n : base - 30 + n);
    }
  return v;
}

// Weights of 3, 6 and 1 tenths with the fraction dropped; the gray images are compared byte for
// byte, so rounding would break the tests. For example 200, 190, 170 gives 1910 / 10 = 191.
std::vector<uint8_t> GrayOf(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> g(rgb.size() / 3);
  for (size_t i = 0; i < g.size(); ++i)
    g[i] = static_cast<uint8_t>((3 * rgb[3 * i] + 6 * rgb[3 * i + 1] + rgb[3 * i + 2]) / 10);
  return g;
}

// Fields not set here stay zero. A zero BW.BytesPerLine lets MultiStream choose the line length
// and write it back, and a zero BW.Compression keeps the black-and-white image uncompressed.
NIDATA Record(int bits, uint32_t w, uint32_t h) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = bits == 8 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(bits / 8);
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = w * (bits / 8);
  ni.InImage.XRes = ni.InImage.YRes = 200;
  ni.OutImage.BW.Threshold = 128;
  ni.OutImage.Gray.Mode = 2; /* plain conversion */
  return ni;
}

// Packs a gray page with a fixed threshold: 1 = white, MSB first.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& gray, uint32_t w, uint32_t h, uint32_t bpl, int thr) {
  // The row length may differ from the page width. Columns past bpl * 8 are dropped, so 203 pixels
  // in 25 bytes keep 200, and bits past the page stay 0, which means black.
  std::vector<uint8_t> out(size_t{bpl} * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w && x < bpl * 8; ++x)
      if (gray[size_t{y} * w + x] >= thr) out[size_t{y} * bpl + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

long Fetch(NIDATA* ni, uint16_t outMode, Owned* des, long* status) {
  // OutMode is both request and answer: a call with 0 writes the kind it found back into the
  // record, so the wanted kind is set afresh for each fetch.
  ni->OutImage.OutMode = outMode;
  return GetMultipleImage(nullptr, &des->p, ni, nullptr, status);
}

class MultiStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // nothing of one case stays pending for the next
    NIDATA ni = Record(24, 8, 8);
    Owned d;
    long st = 0;
    while (GetMultipleImage(nullptr, &d.p, &ni, nullptr, &st) == 0 && st > 0) {
    }
  }
};

}  // namespace

TEST_F(MultiStreamTest, ColourPageGivesGrayThenBlackAndWhiteByKind) {
  const uint32_t w = 203, h = 61;
  std::vector<uint8_t> page = ColourPage(w, h);
  NIDATA ni = Record(24, w, h);
  ni.OutImage.OutMode = 3;
  // A value no success would report, so the 2 checked below must have been written by the call.
  long status = 9;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 2);
  // 203 / 8 is 25 whole bytes: the last three columns are cut rather than padded, and the image is
  // 200 pixels wide.
  EXPECT_EQ(unsigned{ni.OutImage.BW.BytesPerLine}, w / 8);
  const std::vector<uint8_t> gray = GrayOf(page);

  Owned d;
  EXPECT_EQ(Fetch(&ni, 1, &d, &status), 0) << "the black-and-white image by its kind, before the gray";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, (w / 8) * 8);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, h);
  // The expected bits come from the gray conversion, not from the colour channels, since the
  // threshold works on the gray image.
  const std::vector<uint8_t> bw = Pack(gray, w, h, w / 8, 128);
  EXPECT_EQ(memcmp(d.p, bw.data(), bw.size()), 0);

  EXPECT_EQ(Fetch(&ni, 2, &d, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, w);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, h);
  EXPECT_EQ(memcmp(d.p, gray.data(), gray.size()), 0);

  // A second owner is needed because the failing call sets d.p to null; without it the address
  // would be lost and the block never freed.
  Owned kept;
  kept.p = d.p; /* the caller's block stays the caller's */
  EXPECT_EQ(Fetch(&ni, 2, &d, &status), -4005);
  EXPECT_EQ(status, -1009);
  EXPECT_EQ(d.p, nullptr) << "nothing pending: *pDes is null (the block stays the caller's)";
}

TEST_F(MultiStreamTest, OutModeZeroTakesTheHeadAndNamesItsKind) {
  const uint32_t w = 64, h = 20;
  std::vector<uint8_t> page = ColourPage(w, h);
  NIDATA ni = Record(24, w, h);
  ni.OutImage.OutMode = 3;
  long status = 0;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  Owned d;
  // With both images pending the gray one is at the head, so a request for 0 returns it and writes
  // 2 into OutMode.
  EXPECT_EQ(Fetch(&ni, 0, &d, &status), 0);
  EXPECT_EQ(int{ni.OutImage.OutMode}, 2);
  EXPECT_EQ(status, 1);
  // A wrong kind gives -4003, an empty list -4005; the status is -1009 in both cases, so the
  // return value has to tell them apart.
  EXPECT_EQ(Fetch(&ni, 4, &d, &status), -4003) << "no entry of the wanted kind";
  EXPECT_EQ(status, -1009);
  EXPECT_EQ(Fetch(&ni, 0, &d, &status), 0) << "the refused call kept the entry";
  EXPECT_EQ(int{ni.OutImage.OutMode}, 1);
  EXPECT_EQ(status, 0);
}

TEST_F(MultiStreamTest, GrayOnlyAndNeitherImage) {
  const uint32_t w = 40, h = 10;
  std::vector<uint8_t> page = ColourPage(w, h);
  NIDATA ni = Record(24, w, h);
  // For a colour page 1 asks for the black-and-white image, 2 for the gray one and 3 for both; the
  // 4 used further down asks for neither, yet the call succeeds with a count of 0.
  ni.OutImage.OutMode = 2;
  long status = 0;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 1);
  ni.OutImage.OutMode = 4;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 0) << "a page asked for neither image makes none, and the earlier one is gone";
  Owned d;
  EXPECT_EQ(Fetch(&ni, 0, &d, &status), -4005);
}

TEST_F(MultiStreamTest, GrayPageGivesOneBlackAndWhiteImage) {
  const uint32_t w = 1001, h = 30;
  std::vector<uint8_t> gray = GrayOf(ColourPage(w, h));
  NIDATA ni = Record(8, w, h);
  // Mode 2 would mean gray for a colour page; a page that is already gray yields its
  // black-and-white image instead.
  ni.OutImage.OutMode = 2;
  long status = 0;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(gray.data()), nullptr, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(int{ni.OutImage.BW.BytesPerLine}, 125) << "1001 pixels: 125 bytes written back";
  Owned d;
  EXPECT_EQ(Fetch(&ni, 0, &d, &status), 0);
  EXPECT_EQ(int{ni.OutImage.OutMode}, 1);
  // 125 bytes hold 1000 pixels, so the last of the 1001 columns is lost.
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 1000u);
  const std::vector<uint8_t> bw = Pack(gray, w, h, 125, 128);
  EXPECT_EQ(memcmp(d.p, bw.data(), bw.size()), 0);

  // the caller's line length: width BytesPerLine x 8
  ni.OutImage.BW.BytesPerLine = 130;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(gray.data()), nullptr, &ni, nullptr, &status), 0);
  // A preset line length is kept even when it exceeds the page: 130 bytes report 1040 pixels for a
  // page of 1001.
  EXPECT_EQ(Fetch(&ni, 1, &d, &status), 0);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 1040u);
}

// The dynamic threshold of a gray page, and of the gray image of a colour
// page, equals lThreshold of that gray page (the gray image is read at its
// own line length; a gray page asked for gray still gets its image).
TEST_F(MultiStreamTest, DynamicThresholdMatchesLThreshold) {
  const uint32_t w = 400, h = 300;
  std::vector<uint8_t> page = ColourPage(w, h, 11);
  std::vector<uint8_t> gray = GrayOf(page);
  NIDATA ref = Record(8, w, h);
  ref.OutImage.OutMode = 1;
  ref.OutImage.BW.Mode = 1;
  // lThreshold gets its line length of 400 / 8 = 50 bytes explicitly, while the MultiStream
  // records below leave theirs at zero and must arrive at the same one.
  ref.OutImage.BW.BytesPerLine = w / 8;
  std::vector<uint8_t> expect(size_t{w / 8} * h);
  // The call takes the address of a pointer; it points into the vector, so the result lands in
  // memory the test owns.
  char* e = reinterpret_cast<char*>(expect.data());
  long status = 0;
  ASSERT_EQ(lThreshold(reinterpret_cast<char*>(gray.data()), &e, &ref, nullptr, &status), 0);

  for (int bits : {8, 24}) {
    NIDATA ni = Record(bits, w, h);
    ni.OutImage.OutMode = bits == 8 ? 2 : 3;
    ni.OutImage.BW.Mode = 1;
    std::vector<uint8_t>& src = bits == 8 ? gray : page;
    ASSERT_EQ(MultiStream(reinterpret_cast<char*>(src.data()), nullptr, &ni, nullptr, &status), 0) << bits;
    EXPECT_EQ(status, bits == 8 ? 1 : 2);
    // For the colour page the threshold runs on an 8-bit intermediate, but the caller's record
    // must still describe the 24-bit page afterwards, with 1200 bytes per row.
    EXPECT_EQ(ni.InImage.BitsPerPixel, bits) << "restored after the threshold";
    EXPECT_EQ(unsigned{ni.InImage.BytesPerLine}, w * (bits / 8));
    Owned d;
    ASSERT_EQ(Fetch(&ni, 1, &d, &status), 0);
    EXPECT_EQ(memcmp(d.p, expect.data(), expect.size()), 0) << bits;
  }
}

TEST_F(MultiStreamTest, G4EntryDecodesToTheUncompressedImage) {
  const uint32_t w = 333, h = 97;
  std::vector<uint8_t> page = ColourPage(w, h, 5);
  // Mode 3 queues a gray image beside the coded one and mode 1 does not, so the coder is tried
  // with and without a neighbour in the list.
  for (uint16_t outMode : {uint16_t{3}, uint16_t{1}}) {
    SCOPED_TRACE(outMode);
    // The uncompressed run comes first and is fetched completely, because the coded run would
    // replace whatever was still pending.
    NIDATA plain = Record(24, w, h);
    plain.OutImage.OutMode = outMode;
    long status = 0;
    ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &plain, nullptr, &status), 0);
    Owned raw, gray;
    ASSERT_EQ(Fetch(&plain, 1, &raw, &status), 0);
    if (outMode == 3) {
      ASSERT_EQ(Fetch(&plain, 2, &gray, &status), 0);
    }

    NIDATA ni = Record(24, w, h);
    ni.OutImage.OutMode = outMode;
    // Compression 1 wraps the code in a TIFF file, which libtiff can open by itself; 2, used in
    // the next case, delivers the bare code.
    ni.OutImage.BW.Compression = 1;
    // sizes left in the record by an earlier page: the coder must not use them
    ni.OutImage.ImageWidth = 5000;
    ni.OutImage.ImageHeight = 7000;
    ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
    // The coded size comes back split over three bytes, high, median, low. For instance 0, 3, 200
    // means 3 * 256 + 200 = 968 bytes.
    const size_t coded = (size_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                         (size_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
    // A TIFF header alone takes 8 bytes, so a real file must be longer. The upper bound is the
    // plain image, 41 * 97 = 3977 bytes.
    ASSERT_GT(coded, 8u);
    ASSERT_LT(coded, size_t{w / 8} * h) << "the page compresses";
    Owned tif, g;
    ASSERT_EQ(Fetch(&ni, 1, &tif, &status), 0);
    uint32_t tw = 0, th = 0;
    std::vector<uint8_t> rows;
    ASSERT_TRUE(LibtiffDecodeStrip(reinterpret_cast<uint8_t*>(tif.p), coded, &tw, &th, &rows))
        << "a TIFF file of exactly the coded size";
    // The decoded width is 328, the cut width of the black-and-white image, not the page's 333.
    EXPECT_EQ(tw, (w / 8) * 8);
    EXPECT_EQ(th, h);
    ASSERT_EQ(rows.size(), size_t{w / 8} * h);
    // The library's images use 1 for white, so the decoded rows are inverted before the
    // comparison.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(~rows[i]); /* 1 = black there */
    EXPECT_EQ(memcmp(rows.data(), raw.p, rows.size()), 0);
    if (outMode == 3) {
      ASSERT_EQ(Fetch(&ni, 2, &g, &status), 0);
      // Compression applies to the black-and-white entry; its gray neighbour must match the one
      // from the uncompressed run.
      EXPECT_EQ(memcmp(g.p, gray.p, size_t{w} * h), 0) << "the gray entry is not coded";
    }
  }
}

TEST_F(MultiStreamTest, RawG4EntryHasTheCodedSize) {
  const uint32_t w = 256, h = 64;
  std::vector<uint8_t> page = ColourPage(w, h, 3);
  NIDATA ni = Record(24, w, h);
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Compression = 2;
  long status = 0;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  // Read before the reference run, whose own record carries no coded size.
  const size_t coded = (size_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                       (size_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
  NIDATA ref = Record(24, w, h);
  ref.OutImage.OutMode = 1;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ref, nullptr, &status), 0);
  Owned plain;
  ASSERT_EQ(Fetch(&ref, 1, &plain, &status), 0);
  std::vector<uint8_t> black(size_t{w / 8} * h);
  // The encoder helper expects 1 for black, the opposite of the library's image. At 256 pixels a
  // row fills exactly 32 bytes, so no padding bits are turned black by the inversion.
  for (size_t i = 0; i < black.size(); ++i) black[i] = static_cast<uint8_t>(~plain.p[i]);
  const std::vector<uint8_t> lib = LibtiffEncodeG4(black, w, h);
  ASSERT_FALSE(lib.empty());
  // row 0 is white, so T.6 leaves no choice: libtiff's code byte for byte
  ASSERT_EQ(coded, lib.size());
  // Run again because the uncompressed reference call replaced the coded image that was pending.
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  Owned d;
  ASSERT_EQ(Fetch(&ni, 1, &d, &status), 0);
  EXPECT_EQ(memcmp(d.p, lib.data(), coded), 0);
}

TEST_F(MultiStreamTest, NewCallReplacesPendingImages) {
  const uint32_t w = 48, h = 16;
  std::vector<uint8_t> a = ColourPage(w, h, 1), b = ColourPage(w, h, 2);
  NIDATA ni = Record(24, w, h);
  ni.OutImage.OutMode = 3;
  long status = 0;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(a.data()), nullptr, &ni, nullptr, &status), 0);
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(b.data()), nullptr, &ni, nullptr, &status), 0);
  // Two calls with two images each leave 2 pending, not 4: the second call discards the first
  // pair.
  EXPECT_EQ(status, 2);
  Owned d;
  ASSERT_EQ(Fetch(&ni, 2, &d, &status), 0);
  EXPECT_EQ(status, 1);
  const std::vector<uint8_t> gb = GrayOf(b);
  // The seeds differ, so the noise does too, and a leftover gray image of the first page would not
  // match.
  EXPECT_EQ(memcmp(d.p, gb.data(), gb.size()), 0);
  ASSERT_EQ(Fetch(&ni, 1, &d, &status), 0);
  EXPECT_EQ(status, 0);
  Owned kept;
  kept.p = d.p;
  EXPECT_EQ(Fetch(&ni, 0, &d, &status), -4005);
}

TEST_F(MultiStreamTest, RefusalsAndAFailedStep) {
  std::vector<uint8_t> page = ColourPage(80, 20);
  char* src = reinterpret_cast<char*>(page.data());
  // The function pointer holds a captureless lambda that spoils one thing in an otherwise valid
  // record, so each refusal can be traced to a single cause. For example 200 bytes per row are
  // fewer than the 80 * 3 = 240 needed, and a black-and-white line of 5 bytes is below 80 / 8 =
  // 10.
  struct Case {
    const char* name;
    void (*set)(NIDATA*);
    bool nullSrc, nullNi;
    long msg, status;
  } cases[] = {
      {"null source", [](NIDATA*) {}, true, false, -4007, -1018},
      {"null record", [](NIDATA*) {}, false, true, -4003, -1013},
      {"mode 1", [](NIDATA* n) { n->InImage.ScanMode = 1; }, false, false, -4003, -1009},
      {"mode 0", [](NIDATA* n) { n->InImage.ScanMode = 0; }, false, false, -4003, -1009},
      {"16 bits", [](NIDATA* n) { n->InImage.BitsPerPixel = 16; }, false, false, -4003, -1008},
      {"rows shorter than the pixels", [](NIDATA* n) { n->InImage.BytesPerLine = 200; }, false, false, -4003, -1007},
      {"no lines", [](NIDATA* n) { n->InImage.Line = 0; }, false, false, -4003, -1007},
      // the dynamic threshold refuses a line length below the page's
      {"failed threshold", [](NIDATA* n) { n->OutImage.BW.Mode = 1; n->OutImage.BW.BytesPerLine = 5; }, false,
       false, -4003, -1011},
  };
  for (const Case& c : cases) {
    NIDATA ok = Record(24, 80, 20);
    ok.OutImage.OutMode = 3;
    long status = 0;
    // Leaves two images pending, so that the failed threshold has something to clear; on an empty
    // list the check below would prove nothing.
    ASSERT_EQ(MultiStream(src, nullptr, &ok, nullptr, &status), 0);  // something pending before
    NIDATA ni = Record(24, 80, 20);
    ni.OutImage.OutMode = 3;
    c.set(&ni);
    // Preset to 9 so that a call returning early without setting status is noticed.
    status = 9;
    EXPECT_EQ(MultiStream(c.nullSrc ? nullptr : src, nullptr, c.nullNi ? nullptr : &ni, nullptr, &status), c.msg)
        << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // Checked for the step that fails after the arguments were accepted; for the early refusals
    // nothing is asserted about the list.
    if (c.status == -1011) {
      Owned d;
      EXPECT_EQ(Fetch(&ni, 0, &d, &status), -4005) << "a failed step leaves nothing pending";
    }
    // The same valid record must still work after the failure, which shows that no bad state
    // carries over into the next case.
    EXPECT_EQ(MultiStream(src, nullptr, &ok, nullptr, nullptr), 0) << "a null status is accepted";
  }
  NIDATA ni = Record(24, 80, 20);
  long status = 0;
  // A null destination address gives the same pair of codes as a null source in MultiStream, and a
  // null record below gives that function's codes as well.
  EXPECT_EQ(GetMultipleImage(nullptr, nullptr, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
  char* d = nullptr;
  EXPECT_EQ(GetMultipleImage(nullptr, &d, nullptr, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
}

TEST_F(MultiStreamTest, TerminateLibEmptiesTheList) {
  std::vector<uint8_t> page = ColourPage(32, 8);
  ASSERT_EQ(InitializeLib("multistream"), 0);
  NIDATA ni = Record(24, 32, 8);
  ni.OutImage.OutMode = 3;
  long status = 0;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(page.data()), nullptr, &ni, nullptr, &status), 0);
  ASSERT_EQ(status, 2);
  EXPECT_EQ(TerminateLib(), 0);
  Owned d;
  // After termination the fetch can still be called and answers just as it does for a list emptied
  // by fetching.
  EXPECT_EQ(Fetch(&ni, 0, &d, &status), -4005);
  EXPECT_EQ(status, -1009);
}

namespace {

// A gray page with its rows padded (BytesPerLine above the pixels): the
// fixed threshold reads each row at the caller's row length, so the image
// is that of the same page packed, not sheared by the padding.
TEST_F(MultiStreamTest, PaddedGrayRowsKeepTheirPlace) {
  const uint32_t w = 64, h = 40;
  const std::vector<uint8_t> gray = GrayOf(ColourPage(w, h));
  // Rows of 80 and of 67 bytes: the second is no multiple of 2 or 4, so an assumed row alignment
  // would show.
  for (uint32_t pad : {16u, 3u}) {
    SCOPED_TRACE(pad);
    // The padding is 0, darker than the threshold. Reading rows at 64 bytes would therefore place
    // black pixels in the paper as well as shift each row further.
    std::vector<uint8_t> padded(size_t{w + pad} * h, 0x00);
    for (uint32_t y = 0; y < h; ++y) memcpy(&padded[size_t{y} * (w + pad)], &gray[size_t{y} * w], w);
    NIDATA ni = Record(8, w, h);
    ni.InImage.BytesPerLine = w + pad;
    long status = 0;
    ASSERT_EQ(MultiStream(reinterpret_cast<char*>(padded.data()), nullptr, &ni, nullptr, &status), 0);
    ASSERT_EQ(status, 1);
    Owned d;
    ASSERT_EQ(Fetch(&ni, 1, &d, &status), 0);
    // The output line is 8 bytes, derived from the 64 pixels and not from the padded row length,
    // which would give 10.
    const std::vector<uint8_t> bw = Pack(gray, w, h, w / 8, 128);
    EXPECT_EQ(memcmp(d.p, bw.data(), bw.size()), 0);
  }
}

}  // namespace
