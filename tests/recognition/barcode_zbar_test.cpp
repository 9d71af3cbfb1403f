/*
 * barcode_zbar_test.cpp - the barcode hand-off with a real decoder
 *
 * Code 128, EAN-13 and QR symbols made by zint, turned slightly and pasted on
 * an A4 page at 300 dpi (barcode_pages.py), go through BarcodeDetection to a
 * thin zbar adapter (libzbaradapter.so, opened like a configured decoder):
 * every symbol comes back with its text, its corners within 3 px of its ink.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/barcode.h"
#include "support/settings_files.h"
#include "support/run_paths.h"

namespace {

// Compares the barcodes found on generated pages with the list the page generator printed. Made()
// runs the script, parses that list and loads the raw pixels; both tests share its result. The
// fixture opens the decoder before a test and resets the hooks after it. BarcodeDetection hands
// back one block, a count followed by items, which ItemAt copies out and FreeResult must release.
struct Symbol {
  std::string text;
  int x0, y0, x1, y1;
};

struct Pages {
  int width = 0, height = 0;
  std::vector<char> gray, colour;
  std::vector<Symbol> symbols;
};

// The flag is set before the work starts, so a failed run is not repeated: later calls get the
// same empty or partial pages, and the size checks in the tests report it.
const Pages& Made() {
  static Pages pages;
  static bool made = false;
  if (made) return pages;
  made = true;
  ScratchDir dir;
  const std::string cmd =
      std::string("/usr/bin/python3 ") + OvRunPath("OV_BARCODE_SCRIPT") + " " + dir.path() + " > " + dir.file("list.txt");
  if (system(cmd.c_str()) != 0) return pages;
  std::istringstream list(ReadTextFile(dir.file("list.txt")));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream f(line);
    std::string kind;
    f >> kind;
    if (kind == "page") {
      f >> pages.width >> pages.height;
    } else if (kind == "symbol") {
      /* The text may hold spaces: the four numbers are the last fields. */
      std::vector<std::string> words;
      std::string w;
      while (f >> w) words.push_back(w);
      if (words.size() < 5) continue;
      Symbol s;
      // Joins all but the last four words, with one space between: "AB 12 5 6 70 80" has six
      // words, so words 0 and 1 give "AB 12".
      for (size_t i = 0; i + 4 < words.size(); ++i) s.text += (i ? " " : "") + words[i];
      const size_t n = words.size();
      s.x0 = atoi(words[n - 4].c_str());
      s.y0 = atoi(words[n - 3].c_str());
      s.x1 = atoi(words[n - 2].c_str());
      s.y1 = atoi(words[n - 1].c_str());
      pages.symbols.push_back(s);
    }
  }
  auto load = [&](const char* name, std::vector<char>* out) {
    /* In one read: a page of tens of megabytes, byte by byte through a
     * stream iterator, took a good part of the test. */
    std::ifstream in(dir.file(name), std::ios::binary | std::ios::ate);
    // The file is opened at its end, so the position is its size. A file that cannot be opened
    // counts as 0 and leaves the vector empty.
    const std::streamsize size = in ? static_cast<std::streamsize>(in.tellg()) : 0;
    out->assign(static_cast<size_t>(size > 0 ? size : 0), 0);
    in.seekg(0);
    if (size > 0 && !in.read(out->data(), size)) out->clear();
  };
  load("page_gray.raw", &pages.gray);
  load("page_colour.raw", &pages.colour);
  return pages;
}

NIDATA Page(int width, int lines, int channels) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = channels == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(channels);
  ni.InImage.Pixel = width;
  ni.InImage.Line = lines;
  ni.InImage.BytesPerLine = width * channels;
  ni.InImage.XRes = ni.InImage.YRes = 300;
  return ni;
}

// Items start after the 4-byte count, 28 bytes apart: item 2 is at byte 4 + 56 = 60. Such an
// address need not suit a pointer member, hence the memcpy.
BarcodeResultItem ItemAt(const int* block, int i) {
  BarcodeResultItem item;
  memcpy(&item, reinterpret_cast<const uint8_t*>(block) + 4 + 28 * i, sizeof item);
  return item;
}

// Each text is its own allocation, reached only through the block, so the texts go first.
void FreeResult(int* block) {
  if (!block) return;
  for (int i = 0; i < block[0]; ++i) FreeMemoryInternal(ItemAt(block, i).pText);
  FreeMemoryInternal(block);
}

// Asks for a place inside the range widened by 3, not for one particular edge: 100 to 200 accepts
// 97 to 203.
bool Near(int v, int lo, int hi) { return v >= lo - 3 && v <= hi + 3; }

class ZbarDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    BarcodeResetHooks();
    ASSERT_EQ(BarcodeOpenDecoder(OvRunPath("OV_ZBARADAPTER_FILE")), 0);
  }
  void TearDown() override { BarcodeResetHooks(); }
};

TEST_F(ZbarDecoder, SymbolsOnAnA4Page) {
  const Pages& pages = Made();
  ASSERT_EQ(pages.symbols.size(), 3u) << "the page generator failed";
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels == 1 ? "gray" : "colour");
    const std::vector<char>& pixels = channels == 1 ? pages.gray : pages.colour;
    ASSERT_EQ(pixels.size(), static_cast<size_t>(pages.width) * pages.height * channels);
    NIDATA ni = Page(pages.width, pages.height, channels);
    BarcodeRequest req{0, 0, -1, -1, 0, 0};
    int* result = nullptr;
    // Starts at a value no check expects, so a call that leaves the status unwritten fails.
    long status = 99;
    ASSERT_EQ(BarcodeDetection(pixels.data(), &result, &ni, &req, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[0], 3);
    for (const Symbol& s : pages.symbols) {
      SCOPED_TRACE(s.text);
      bool found = false;
      for (int i = 0; i < result[0]; ++i) {
        const BarcodeResultItem r = ItemAt(result, i);
        // Items are matched by text, so their order in the block does not matter.
        if (s.text != r.pText) continue;
        found = true;
        EXPECT_TRUE(Near(r.x, s.x0, s.x1)) << r.x;
        EXPECT_TRUE(Near(r.y, s.y0, s.y1)) << r.y;
        EXPECT_TRUE(Near(r.x + r.width, s.x0, s.x1)) << r.width;
        EXPECT_TRUE(Near(r.y + r.height, s.y0, s.y1)) << r.height;
        EXPECT_NE(r.format, 0);
      }
      EXPECT_TRUE(found);
    }
    FreeResult(result);
  }
}

TEST_F(ZbarDecoder, RequestRectangleLimitsTheSearch) {
  const Pages& pages = Made();
  ASSERT_EQ(pages.symbols.size(), 3u);
  const Symbol& qr = pages.symbols[2];
  NIDATA ni = Page(pages.width, pages.height, 1);
  // Leaves 60 px on both sides of the QR ink: x0 = 1000 and x1 = 1300 give x = 940 and width 420,
  // ending at 1360. Only the top is bounded vertically, 60 px above the ink.
  BarcodeRequest req{qr.x0 - 60, qr.y0 - 60, qr.x1 - qr.x0 + 120, -1, 0, 0};
  int* result = nullptr;
  long status = 99;
  ASSERT_EQ(BarcodeDetection(pages.gray.data(), &result, &ni, &req, &status), 0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result[0], 1);
  const BarcodeResultItem r = ItemAt(result, 0);
  EXPECT_STREQ(r.pText, qr.text.c_str());
  // Positions are expected in page coordinates, although the search began at the rectangle's
  // corner.
  EXPECT_TRUE(Near(r.x, qr.x0, qr.x1));
  EXPECT_TRUE(Near(r.y, qr.y0, qr.y1));
  FreeResult(result);
}

}  // namespace
