/*
 * chinaid_test.cpp - the identity card detector
 *
 * Synthetic cards (both sides, 300 and 600 dpi, gray and colour, upright and
 * turned) come from idcard_pages.py through Pillow with a Chinese font; a
 * blank card, a business card and text pages must not pass. The proxy
 * sizes, the small-proxy answer, row packing, the status of every path and
 * the gray conversion are tables of cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/chinaid.h"
#include "support/settings_files.h"
#include "support/run_paths.h"

namespace {

// Feeds page records and pixel buffers to DetectChinaIDCard and compares both its return value and
// its status, then checks the helpers ChinaIDProxySize and VNColor2Gray directly. Page() builds
// the record, with the row length left to the caller so that padded and unstated rows can be
// tried. Generated pages come from a script through Generate(); Pages() keeps the whole set, and
// SomePages() reuses it or makes just the pages a test needs. The failure test swaps the
// process-wide allocation functions and must put them back before other tests run.
NIDATA Page(int width, int lines, int channels, int bytesPerLine, int res = 300) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = channels == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(channels);
  ni.InImage.Pixel = width;
  ni.InImage.Line = lines;
  ni.InImage.BytesPerLine = bytesPerLine;
  ni.InImage.XRes = ni.InImage.YRes = res;
  return ni;
}

// The generator's list supplies expected, the value DetectChinaIDCard has to return for this page.
struct GeneratedPage {
  std::string name;
  int width = 0, height = 0, channels = 0, expected = 0;
  std::vector<char> pixels;
};

/* Runs the generator for the pages named (all of them when none is). */
std::vector<GeneratedPage> Generate(const std::vector<std::string>& names) {
  std::vector<GeneratedPage> pages;
  ScratchDir dir;
  std::string cmd = std::string("/usr/bin/python3 ") + OvRunPath("OV_IDCARD_SCRIPT") + " " + dir.path();
  for (const std::string& name : names) cmd += " " + name;
  cmd += " > " + dir.file("list.txt");
  if (system(cmd.c_str()) != 0) return pages;
  std::istringstream list(ReadTextFile(dir.file("list.txt")));
  GeneratedPage p;
  // Five fields make one entry, and reading stops at the first that does not parse. The same p
  // serves each round; assign replaces its old pixels before the copy is stored.
  while (list >> p.name >> p.width >> p.height >> p.channels >> p.expected) {
    std::ifstream in(dir.file(p.name + ".raw"), std::ios::binary);
    p.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    pages.push_back(p);
  }
  return pages;
}

/* Every page, made once for the whole program. */
bool allMade = false;
// The flag lives outside the function so that SomePages can test it without starting a full run.
// It is set even when generation fails, so the slow script is not run again.
const std::vector<GeneratedPage>& Pages() {
  static std::vector<GeneratedPage> pages;
  if (!allMade) pages = Generate({});
  allMade = true;
  return pages;
}

/* The pages named: taken from the whole set when it is made already, else
   made alone (a page comes out the same either way). */
std::vector<GeneratedPage> SomePages(const std::vector<std::string>& names) {
  if (!allMade) return Generate(names);
  std::vector<GeneratedPage> some;
  for (const GeneratedPage& p : Pages())
    for (const std::string& name : names)
      if (p.name == name) some.push_back(p);
  // These come in the order of the whole set, not of names, so callers should go by p.name rather
  // than by index.
  return some;
}

TEST(ChinaIDCard, SyntheticCardsAndOtherPages) {
  const std::vector<GeneratedPage>& pages = Pages();
  ASSERT_EQ(pages.size(), 20u) << "the page generator failed";
  for (const GeneratedPage& p : pages) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.pixels.size(), static_cast<size_t>(p.width) * p.height * p.channels);
    NIDATA ni = Page(p.width, p.height, p.channels, p.width * p.channels);
    long status = 99;
    EXPECT_EQ(DetectChinaIDCard(p.pixels.data(), nullptr, &ni, nullptr, &status), p.expected);
    EXPECT_EQ(status, 0);
  }
}

TEST(ChinaIDCard, PaddedAndUnstatedRowsArePacked) {
  const std::vector<GeneratedPage> pages = SomePages({"front_300_colour_upright", "rear_300_gray_turned"});
  ASSERT_EQ(pages.size(), 2u) << "the page generator failed";
  for (const GeneratedPage& p : pages) {
    SCOPED_TRACE(p.name);
    // Thirteen extra bytes are not a multiple of three: a reader that ignored the stride would
    // drift by 13 bytes a row and, in colour, mix up the channels too.
    const int packed = p.width * p.channels, stride = packed + 13;
    std::vector<char> padded(static_cast<size_t>(stride) * p.height, 0);
    for (int y = 0; y < p.height; ++y)
      memcpy(padded.data() + static_cast<size_t>(y) * stride, p.pixels.data() + static_cast<size_t>(y) * packed, packed);
    NIDATA ni = Page(p.width, p.height, p.channels, stride);
    long status = 99;
    EXPECT_EQ(DetectChinaIDCard(padded.data(), nullptr, &ni, nullptr, &status), 1);
    EXPECT_EQ(status, 0);
    ni = Page(p.width, p.height, p.channels, 0); /* below the pixel bytes: packed */
    EXPECT_EQ(DetectChinaIDCard(p.pixels.data(), nullptr, &ni, nullptr, &status), 1);
    EXPECT_EQ(status, 0);
  }
}

TEST(ChinaIDCard, ProxySizes) {
  struct Case {
    int pixel, line, width, height;
  };
  // The longer side goes to 500 whichever way the page lies, and smaller pages keep their size.
  // 12000 x 8000 shrinks only to a tenth, so its proxy stays above 500. Fractions are cut: 638 *
  // 500 / 1011 = 315.5 gives 315.
  const Case cases[] = {{1000, 630, 500, 315}, {300, 200, 300, 200}, {12000, 8000, 1200, 800},
                        {1000, 500, 500, 250}, {500, 500, 500, 500}, {630, 1000, 315, 500},
                        {1011, 638, 500, 315}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    // Starting at -1 shows that the 0 x 0 case really writes its zeros.
    int w = -1, h = -1;
    ChinaIDProxySize(c.pixel, c.line, &w, &h);
    EXPECT_EQ(w, c.width) << c.pixel << "x" << c.line;
    EXPECT_EQ(h, c.height) << c.pixel << "x" << c.line;
  }
}

TEST(ChinaIDCard, SmallProxiesAnswerNotACard) {
  /* The regions lie beyond these proxies: they are not read. */
  struct Case {
    int width, height, channels;
  };
  const Case cases[] = {{300, 200, 1}, {300, 200, 3}, {1000, 500, 1}, {1000, 500, 3}, {0, 0, 1}, {478, 400, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The extra byte keeps data() non-null for the 0 x 0 page, which would otherwise be able to
    // look like a null page and its error.
    std::vector<char> page(static_cast<size_t>(c.width) * c.height * c.channels + 1, 20);
    NIDATA ni = Page(c.width, c.height, c.channels, c.width * c.channels);
    long status = 99;
    // Not being a card is an answer, not an error: the return value and the status are both 0.
    EXPECT_EQ(DetectChinaIDCard(page.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
  }
}

// These four replace the whole set of memory hooks. Every request is refused, so there is nothing
// for the free function to release.
void* FailAlloc(size_t) { return nullptr; }
void NoFree(void*) {}
void* FailRealloc(void*, size_t) { return nullptr; }
size_t NoUsable(void*) { return 0; }

TEST(ChinaIDCard, StatusOfEveryFailure) {
  // Sized for three channels, so the one buffer serves the colour call at the end as well as the
  // gray ones.
  std::vector<char> page(1000 * 630 * 3, 200);
  struct Case {
    const char* name;
    bool nullSrc, nullNi;
    int mode;
    // Unsigned, to carry 0x80000000, one more than the largest 32-bit int, into the record
    // unchanged.
    uint32_t pixel;
    long msg, status;
  };
  // A null page and a null record share the message -4003; only the status, -1007 or -1013, tells
  // them apart.
  const Case cases[] = {{"null page", true, false, OV_MODE_GRAY, 1000, -4003, -1007},
                        {"null record", false, true, OV_MODE_GRAY, 1000, -4003, -1013},
                        {"black and white", false, false, OV_MODE_BW, 1000, -4002, -1014},
                        {"32-bit colour", false, false, OV_MODE_COLOR32, 1000, -4002, -1014},
                        {"width beyond int", false, false, OV_MODE_GRAY, 0x80000000u, -4003, -1007},
                        {"gray card-sized", false, false, OV_MODE_GRAY, 1000, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from a valid gray record and then changes the mode or width, so a case
    // fails for its own reason alone.
    NIDATA ni = Page(1000, 630, 1, 1000);
    ni.InImage.ScanMode = static_cast<uint8_t>(c.mode);
    ni.InImage.Pixel = c.pixel;
    long status = 99;
    EXPECT_EQ(DetectChinaIDCard(c.nullSrc ? nullptr : page.data(), nullptr, c.nullNi ? nullptr : &ni, nullptr, &status),
              c.msg);
    EXPECT_EQ(status, c.status);
  }
  /* Memory refused: -4001 with -1012, for gray and colour. */
  ASSERT_EQ(SetAllocFunctions(FailAlloc, NoFree, FailRealloc, NoUsable), 1);
  for (int channels : {1, 3}) {
    NIDATA ni = Page(1000, 630, channels, 1000 * channels);
    long status = 99;
    EXPECT_EQ(DetectChinaIDCard(page.data(), nullptr, &ni, nullptr, &status), -4001);
    EXPECT_EQ(status, -1012);
  }
  // Has to be reached, or later tests would run with refused memory; the loop above therefore uses
  // EXPECT, which does not leave the test.
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
}

TEST(ChinaIDCard, ColourToGray) {
  const uint8_t px[6] = {200, 100, 50, 10, 20, 250};
  struct Case {
    int wr, wg, wb, filter;
    uint8_t first, second;
  };
  // With filter 0 the result is the weighted mean, cut to a whole number: 3, 6, 1 on the first
  // pixel gives 1250 / 10 = 125, and 2, 1, 1 gives 550 / 4 = 137. Weights that sum to 0 must give
  // 0 rather than divide. Filters 2, 3 and 7 ignore the weights and take the second, third and
  // first byte.
  const Case cases[] = {{3, 6, 1, 0, (600 + 600 + 50) / 10, (30 + 120 + 250) / 10},
                        {1, 0, 0, 0, 200, 10},
                        {0, 1, 0, 0, 100, 20},
                        {0, 0, 1, 0, 50, 250},
                        {2, 1, 1, 0, (400 + 100 + 50) / 4, (20 + 20 + 250) / 4},
                        {0, 0, 0, 0, 0, 0},
                        {3, 6, 1, 2, 100, 20},
                        {3, 6, 1, 3, 50, 250},
                        {3, 6, 1, 7, 200, 10}};
  for (const Case& c : cases) {
    // Filled with 1 so that the case expecting zeros proves they were written.
    uint8_t out[2] = {1, 1};
    EXPECT_EQ(VNColor2Gray(out, px, c.wr, c.wg, c.wb, 24, c.filter, 2, 1), 0);
    EXPECT_EQ(out[0], c.first) << c.wr << c.wg << c.wb << " filter " << c.filter;
    EXPECT_EQ(out[1], c.second) << c.wr << c.wg << c.wb << " filter " << c.filter;
  }
  uint8_t copy[6] = {0};
  // At 8 bits there is nothing to convert: the 3 x 2 bytes come through unchanged, whatever the
  // weights.
  EXPECT_EQ(VNColor2Gray(copy, px, 3, 6, 1, 8, 0, 3, 2), 0);
  EXPECT_EQ(memcmp(copy, px, 6), 0);
}

}  // namespace
