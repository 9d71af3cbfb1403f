/*
 * resolution_test.cpp - automatic resolution: DoAutoResolution and the
 *                       AutoResolution export
 *
 * The worked cases (the 157-mm boundary, A4 sizes, black-and-white line
 * length, colour from gray, refused modes), padded rows, null arguments,
 * and the output against a bilinear resample written here on the same grid
 * (source position k x S / D) on generated A4 pages with text, a photo block
 * and a coloured ground; black and white read back from the TIFF dump.
 */
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "orientation/aoresolution.h"
#include "orvane.h"

namespace {

// For 8 and 24 bits a row is w x bits / 8 bytes. The test of refused combinations fills a Page by
// hand, because there the depth can also be 1, 16 or 32.
struct Page {
  int w, h, bits;
  std::vector<uint8_t> px; /* packed */
};

/* Text lines, a photo block and a coloured ground, deterministic. */
Page MakePage(int w, int h, int bits) {
  // bits has to be 8 or 24: with 1 the division gives 0 and the buffer would be empty.
  Page p{w, h, bits, std::vector<uint8_t>(static_cast<size_t>(w) * h * (bits / 8))};
  const int bpp = bits / 8;
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c[3] = {235, 225, 200}; /* cream ground */
      // Cells of 18 x 60 pixels hold marks 10 wide and 24 high, with a notch at column 8 and one
      // cell in seven left blank like a space. Text stays in the top half and the photo block
      // below it, so the two never overlap.
      const bool text = (y % 60) >= 20 && (y % 60) < 44 && (x % 18) >= 3 && (x % 18) < 13 && y < h / 2 &&
                        ((x / 18 + y / 60) % 7) != 0 && (x % 18 != 8 || y % 60 > 30);
      if (text) c[0] = c[1] = c[2] = 25;
      if (y > h / 2 && y < h * 3 / 4 && x > w / 8 && x < w * 7 / 8) {
        // The seed advances only inside the photo block and in row order, so a given page size
        // yields the same pixels at either depth.
        seed = seed * 1103515245u + 12345u;
        const int n = static_cast<int>((seed >> 16) % 31) - 15;
        // n runs from -15 to 15. Adding 256 before the remainder keeps the dividend positive,
        // since % on a negative int would give a negative result.
        c[0] = (x * 255 / w + n + 256) % 256;
        c[1] = (y * 255 / h + 2 * n + 256) % 256;
        c[2] = ((x + y) * 255 / (w + h) + 256) % 256;
      }
      uint8_t* d = &p.px[(static_cast<size_t>(y) * w + x) * bpp];
      // Integer weights 3, 6 and 1 over 10, truncated: the cream ground gives (705 + 1350 + 200) /
      // 10 = 225. GrayOf uses the same formula, so the two must change together.
      if (bpp == 1) d[0] = static_cast<uint8_t>((3 * c[0] + 6 * c[1] + c[2]) / 10);
      else
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(c[k]);
    }
  return p;
}

// Describes a 300 dpi page. A bytesPerLine of 0 means packed rows.
NIDATA Record(const Page& p, uint16_t outMode, uint32_t bytesPerLine = 0) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(p.bits);
  ni.InImage.ScanMode = p.bits == 8 ? OV_MODE_GRAY : p.bits == 24 ? OV_MODE_COLOR : p.bits == 1 ? OV_MODE_BW : OV_MODE_COLOR32;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = bytesPerLine;
  ni.InImage.XRes = 300;
  ni.InImage.YRes = 300;
  ni.OutImage.OutMode = outMode;
  // A marker value: calls that get as far as the resolution step set Option to 0, while
  // combinations refused earlier leave 0x55 in place.
  ni.OutImage.Option = 0x55;
  return ni;
}

/* Bilinear sample of channel c at destination (k, j) on the grid
 * source = k x S / D. */
double Ref(const uint8_t* src, int sw, int sh, int bpp, int c, int dw, int dh, int k, int j) {
  // For A4 width, k = 1 lands on 1 x 2480 / 1653 = 1.5003, so x0 is 1 and fx about 0.5: the sample
  // is nearly the mean of columns 1 and 2.
  const double px = static_cast<double>(k) * sw / dw, py = static_cast<double>(j) * sh / dh;
  const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
  // Clamped so that a position in the last column or row uses that pixel twice instead of reading
  // beyond the image.
  const int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
  const double fx = px - x0, fy = py - y0;
  auto at = [&](int x, int y) { return static_cast<double>(src[(static_cast<size_t>(y) * sw + x) * bpp + c]); };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// Colour is reduced to gray before the reference resample, with truncation, so the reference
// starts from whole gray values.
std::vector<uint8_t> GrayOf(const Page& p) {
  if (p.bits == 8) return p.px;
  std::vector<uint8_t> g(static_cast<size_t>(p.w) * p.h);
  for (size_t i = 0; i < g.size(); ++i)
    g[i] = static_cast<uint8_t>((3 * p.px[3 * i] + 6 * p.px[3 * i + 1] + p.px[3 * i + 2]) / 10);
  return g;
}

// Owns the buffer of one call and frees it on destruction, also when an ASSERT leaves the test
// early. des therefore has to be null or a buffer the export returned, and one Call serves one
// resample: a second would overwrite the pointer.
struct Call {
  long msg = 0, status = 0;
  char* des = nullptr;
  NIDATA ni;
  ~Call() { FreeMemory(des); }
};

// Fills the record afresh and calls the export. src replaces the pixels of the page, with bpl as
// its line length, for tests that lay the rows out differently. The const_cast is there because
// the export takes a plain char pointer.
void Resample(Call* c, const Page& p, uint16_t outMode, const uint8_t* src = nullptr, uint32_t bpl = 0) {
  c->ni = Record(p, outMode, bpl);
  c->msg = AutoResolution(reinterpret_cast<char*>(const_cast<uint8_t*>(src ? src : p.px.data())), &c->des, &c->ni,
                          nullptr, &c->status);
}

TEST(AutoResolution, ResolutionByHeight) {
  // 157 mm at 300 dpi is 157 x 300 / 25.4 = 1854.3 lines. So 1855 is above the boundary and goes
  // to 200 dpi, with 1855 x 200 / 300 = 1236 lines after truncation, while 1854 stays at 300.
  struct {
    int h;
    long dpi;
    int outH;
  } cases[] = {{1855, 200, 1236}, {1854, 300, 1854}};
  for (const auto& cs : cases) {
    const Page p = MakePage(64, cs.h, 8);
    Call c;
    Resample(&c, p, OV_MODE_GRAY);
    EXPECT_EQ(c.msg, 0);
    EXPECT_EQ(c.status, cs.dpi);
    EXPECT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageHeight), static_cast<uint32_t>(cs.outH));
    EXPECT_EQ(static_cast<int>(c.ni.OutImage.Option), 0);
    // Keeping 300 dpi still hands back a buffer of its own, which must equal the source byte for
    // byte.
    if (cs.dpi == 300) {
      ASSERT_NE(c.des, nullptr);
      EXPECT_EQ(memcmp(c.des, p.px.data(), p.px.size()), 0);
    }
  }
}

TEST(AutoResolution, GrayAndColourMatchABilinearResampleOnA4) {
  for (int bits : {8, 24}) {
    const Page p = MakePage(2480, 3508, bits);
    for (uint16_t mode : {uint16_t{OV_MODE_GRAY}, uint16_t{OV_MODE_COLOR}}) {
      // Colour output from a gray page is not resampled; ColourFromGrayComesBackUnchanged covers
      // that pair.
      if (bits == 8 && mode == OV_MODE_COLOR) continue;
      Call c;
      Resample(&c, p, mode);
      ASSERT_EQ(c.msg, 0);
      EXPECT_EQ(c.status, 200);
      // Both sizes are truncated: 2480 x 200 / 300 = 1653.3 and 3508 x 200 / 300 = 2338.7 give
      // 1653 x 2338.
      ASSERT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageWidth), 1653u);
      ASSERT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageHeight), 2338u);
      const std::vector<uint8_t> src = mode == OV_MODE_GRAY ? GrayOf(p) : p.px;
      const int bpp = mode == OV_MODE_GRAY ? 1 : 3;
      int worst = 0;
      for (int j = 0; j < 2338; ++j)
        for (int k = 0; k < 1653; ++k)
          for (int ch = 0; ch < bpp; ++ch) {
            const double r = Ref(src.data(), 2480, 3508, bpp, ch, 1653, 2338, k, j);
            const int d = std::abs(static_cast<uint8_t>(c.des[(static_cast<size_t>(j) * 1653 + k) * bpp + ch]) -
                                   static_cast<int>(std::lround(r)));
            worst = std::max(worst, d);
          }
      // Two gray levels leave room for rounding differences between the export and the
      // floating-point reference. A grid shifted by part of a pixel would exceed that at the sharp
      // text edges.
      EXPECT_LE(worst, 2) << bits << " bits, mode " << mode;
    }
  }
}

TEST(AutoResolution, BlackAndWhiteIsTheGrayResampleThresholdedAndDumped) {
  // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/ov_autores_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const uint32_t savedLevel = nDebugLevel;
  char savedPath[sizeof DebugPath];
  // The path and the level are process-wide, so both are saved here and put back straight after
  // the call, before the first ASSERT on its result could leave the test.
  memcpy(savedPath, DebugPath, sizeof DebugPath);
  snprintf(DebugPath, sizeof DebugPath, "%s/", folder);
  nDebugLevel = OV_DEBUG_IMAGES | 1;
  const Page p = MakePage(1700, 2200, 24);
  Call c;
  Resample(&c, p, OV_MODE_BW);
  nDebugLevel = savedLevel;
  memcpy(DebugPath, savedPath, sizeof DebugPath);
  ASSERT_EQ(c.msg, 0);
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageWidth), 1133u);
  // 1700 x 200 / 300 gives 1133 pixels, and (1133 + 7) / 8 gives 142 bytes: lines are padded to a
  // whole byte and no further.
  EXPECT_EQ(static_cast<int>(c.ni.OutImage.BW.BytesPerLine), 142);
  EXPECT_EQ(static_cast<int>(c.ni.OutImage.Option), 0);
  const int ow = 1133, oh = static_cast<int>(c.ni.OutImage.ImageHeight);
  EXPECT_EQ(oh, 2200 * 200 / 300);
  const std::vector<uint8_t> gray = GrayOf(p);
  int mismatches = 0, decided = 0;
  for (int j = 0; j < oh; ++j)
    for (int k = 0; k < ow; ++k) {
      const double r = Ref(gray.data(), 1700, 2200, 1, 0, ow, oh, k, j);
      // Near the threshold of 128 a rounding difference may flip the bit either way, so pixels
      // within 2 levels of it are not judged.
      if (std::fabs(r - 128) <= 2) continue;
      ++decided;
      // The leftmost pixel is the high bit: k = 10 reads byte 1 shifted right by 5. A set bit
      // means gray of 128 or more.
      const int bit = (static_cast<uint8_t>(c.des[static_cast<size_t>(j) * 142 + k / 8]) >> (7 - k % 8)) & 1;
      if (bit != (r >= 128 ? 1 : 0)) ++mismatches;
    }
  // Guards the skip above: if most pixels fell near the threshold, zero mismatches would prove
  // little.
  EXPECT_GT(decided, ow * oh / 2);
  EXPECT_EQ(mismatches, 0);
  /* The dump holds the same bits. */
  const std::string path = std::string(folder) + "/AutoResolution_out.tif";
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint32_t tw = 0, th = 0;
  uint16_t bps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &th);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  EXPECT_EQ(tw, 1133u);
  EXPECT_EQ(th, static_cast<uint32_t>(oh));
  EXPECT_EQ(bps, 1);
  // Keeps a defined value in case the file carries no photometric tag; the loop below then
  // compares the bits as they are.
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  int differ = 0;
  for (uint32_t y = 0; y < th; ++y) {
    ASSERT_EQ(TIFFReadScanline(t, row.data(), y), 1);
    for (int b = 0; b < 142; ++b) {
      uint8_t v = row[b];
      if (photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(~v); /* 1 is white in *pDes */
      /* Only the bits of the image, not the pad. */
      const uint8_t mask = b == 141 ? static_cast<uint8_t>(0xFF << (8 - (1133 - 141 * 8))) : 0xFF;
      // Byte 141 holds the last 1133 - 1128 = 5 pixels, so its mask is 0xF8. The other three bits
      // are padding, and inverting the row flips them too.
      if ((v & mask) != (static_cast<uint8_t>(c.des[static_cast<size_t>(y) * 142 + b]) & mask)) ++differ;
    }
  }
  TIFFClose(t);
  EXPECT_EQ(differ, 0);
  std::string in = std::string(folder) + "/AutoResolution_in.tif";
  EXPECT_EQ(access(in.c_str(), F_OK), 0);
  // rmdir removes only an empty folder, so both dumps have to go first.
  unlink(in.c_str());
  unlink(path.c_str());
  rmdir(folder);
}

TEST(AutoResolution, ColourFromGrayComesBackUnchanged) {
  // 2000 lines lie above the 157-mm boundary and would normally mean 200 dpi. Here the status is
  // 300 and the page comes back at full size, together with an error code: a caller must free the
  // buffer although the call reports failure.
  const Page p = MakePage(120, 2000, 8);
  Call c;
  Resample(&c, p, OV_MODE_COLOR);
  EXPECT_EQ(c.msg, ERR_NOTSUPPORT);
  EXPECT_EQ(c.status, 300);
  EXPECT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageWidth), 120u);
  EXPECT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageHeight), 2000u);
  ASSERT_NE(c.des, nullptr);
  EXPECT_EQ(memcmp(c.des, p.px.data(), p.px.size()), 0);
}

TEST(AutoResolution, UnsupportedCombinationsAreRefusedBeforeAnything) {
  struct {
    int bits;
    uint16_t mode;
  } cases[] = {{8, 3}, {8, 8}, {24, 3}, {24, 8}, {24, 0}, {32, OV_MODE_GRAY}, {32, OV_MODE_COLOR},
               {32, OV_MODE_BW}, {1, OV_MODE_BW}, {1, OV_MODE_GRAY}, {16, OV_MODE_GRAY}};
  for (const auto& cs : cases) {
    // Rows are rounded up to whole bytes, so 40 pixels at 1 bit take 5 bytes.
    Page p{40, 2000, cs.bits, std::vector<uint8_t>(static_cast<size_t>((40 * cs.bits + 7) / 8) * 2000, 200)};
    Call c;
    c.ni = Record(p, cs.mode);
    // Another marker, which must survive the refusal. The export is called directly because
    // Resample would rebuild the record and wipe it.
    c.ni.OutImage.ImageWidth = 77;
    const uint32_t before = MemoryUsage_GetCurrent();
    c.msg = AutoResolution(reinterpret_cast<char*>(p.px.data()), &c.des, &c.ni, nullptr, &c.status);
    EXPECT_EQ(c.msg, ERR_NOTSUPPORT) << cs.bits << " " << cs.mode;
    EXPECT_EQ(c.status, SS_MODULENOTSUPPORT) << cs.bits << " " << cs.mode;
    EXPECT_EQ(c.des, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(c.ni.OutImage.ImageWidth), 77u);
    EXPECT_EQ(static_cast<int>(c.ni.OutImage.Option), 0x55); /* not reached */
    EXPECT_EQ(MemoryUsage_GetCurrent(), before);
  }
}

TEST(AutoResolution, PaddedRowsGiveThePackedResult) {
  for (int bits : {8, 24}) {
    const Page p = MakePage(301, 1900, bits);
    const uint32_t packed = static_cast<uint32_t>(301 * bits / 8), padded = packed + 9;
    // The filler 0xAB fills the 9 extra bytes of each row; if they were read as pixels, the output
    // would differ from that of the packed page.
    std::vector<uint8_t> pad(static_cast<size_t>(padded) * 1900, 0xAB);
    for (int y = 0; y < 1900; ++y) memcpy(&pad[static_cast<size_t>(y) * padded], &p.px[static_cast<size_t>(y) * packed], packed);
    for (uint16_t mode : {uint16_t{OV_MODE_BW}, uint16_t{OV_MODE_GRAY}}) {
      Call a, b, s;
      Resample(&a, p, mode);
      Resample(&b, p, mode, pad.data(), padded);
      Resample(&s, p, mode, nullptr, packed - 1); /* below the packed line: packed */
      ASSERT_EQ(a.msg, 0);
      ASSERT_EQ(b.msg, 0);
      ASSERT_EQ(s.msg, 0);
      // The byte count follows the output mode: 301 pixels shrink to 200, which is 25 bytes a row
      // in black and white and 200 in gray.
      const size_t n = mode == OV_MODE_BW ? static_cast<size_t>((a.ni.OutImage.ImageWidth + 7) / 8) * a.ni.OutImage.ImageHeight
                                          : static_cast<size_t>(a.ni.OutImage.ImageWidth) * a.ni.OutImage.ImageHeight;
      EXPECT_EQ(memcmp(a.des, b.des, n), 0) << bits << " " << mode;
      EXPECT_EQ(memcmp(a.des, s.des, n), 0) << bits << " " << mode;
    }
  }
}

TEST(AutoResolution, RefusalsAndTheirCodes) {
  const Page p = MakePage(32, 32, 8);
  long status = 1;
  char* des = nullptr;
  NIDATA ni = Record(p, OV_MODE_GRAY);
  EXPECT_EQ(AutoResolution(nullptr, &des, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(AutoResolution(reinterpret_cast<char*>(const_cast<uint8_t*>(p.px.data())), &des, nullptr, nullptr, &status),
            ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  // The page itself is valid, so the refusal comes from the resolution alone. The loop below
  // rebuilds the record, which also restores 300.
  ni.InImage.XRes = 150;
  EXPECT_EQ(AutoResolution(reinterpret_cast<char*>(const_cast<uint8_t*>(p.px.data())), &des, &ni, nullptr, &status),
            ERR_NOTSUPPORT);
  EXPECT_EQ(status, SS_MODULENOTSUPPORT);
  // The first pass clears Line and the second Pixel; either one at zero is refused as illegal
  // data.
  for (int zero = 0; zero < 2; ++zero) {
    ni = Record(p, OV_MODE_GRAY);
    (zero ? ni.InImage.Pixel : ni.InImage.Line) = 0;
    EXPECT_EQ(AutoResolution(reinterpret_cast<char*>(const_cast<uint8_t*>(p.px.data())), &des, &ni, nullptr, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
  }
  EXPECT_EQ(des, nullptr);
  /* The worker on its own: nulls and a record that disagrees. */
  uint32_t w = 0, h = 0;
  long st = 0;
  ni = Record(p, OV_MODE_GRAY);
  EXPECT_EQ(DoAutoResolution(nullptr, 32, 32, 300, 8, 0, &des, &w, &h, 2, &ni, &st), ERR_BADVALUE);
  // The width passed is 33 while the record says 32. The next call keeps the size and passes a
  // resolution of 0 against the 300 of the record.
  EXPECT_EQ(DoAutoResolution(reinterpret_cast<const char*>(p.px.data()), 33, 32, 300, 8, 0, &des, &w, &h, 2, &ni, &st),
            ERR_BADVALUE);
  EXPECT_EQ(DoAutoResolution(reinterpret_cast<const char*>(p.px.data()), 32, 32, 0, 8, 0, &des, &w, &h, 2, &ni, &st),
            ERR_BADVALUE);
  EXPECT_EQ(des, nullptr);
}

TEST(AutoResolution, OutputWidthTooSmallIsRefused) {
  /* One pixel wide and tall enough for 200 dpi: 1 x 200 / 300 = 0. */
  const Page p = MakePage(1, 1900, 8);
  // The height alone would be fine, 1900 x 200 / 300 = 1266, so the refusal rests on the width. No
  // buffer may be left in des.
  Call c;
  Resample(&c, p, OV_MODE_GRAY);
  EXPECT_EQ(c.msg, ERR_BADVALUE);
  EXPECT_EQ(c.status, SS_ILLEGALDATA);
  EXPECT_EQ(c.des, nullptr);
}

TEST(AutoResolution, SameResultWithOneAndEightThreads) {
  // 1900 lines are above the boundary, so both runs really resample, to 826 x 1266, and do not
  // merely copy the page.
  const Page p = MakePage(1240, 1900, 24);
  for (uint16_t mode : {uint16_t{OV_MODE_BW}, uint16_t{OV_MODE_GRAY}, uint16_t{OV_MODE_COLOR}}) {
    Call a, b;
    omp_set_num_threads(1);
    Resample(&a, p, mode);
    omp_set_num_threads(8);
    Resample(&b, p, mode);
    ASSERT_EQ(a.msg, 0);
    ASSERT_EQ(b.msg, 0);
    const size_t w = a.ni.OutImage.ImageWidth, h = a.ni.OutImage.ImageHeight;
    // Byte count for each mode: 826 pixels take 104 bytes a row in black and white, 826 in gray
    // and 2478 in colour.
    const size_t n = mode == OV_MODE_BW ? (w + 7) / 8 * h : mode == OV_MODE_GRAY ? w * h : 3 * w * h;
    EXPECT_EQ(memcmp(a.des, b.des, n), 0) << mode;
  }
}

}  // namespace
