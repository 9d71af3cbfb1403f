/*
 * formlines_export_test.cpp - the FormLinesRemoval export: its codes, the
 * output size fields, and the dumps it writes (only while debugging)
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "flr_support.h"
#include "frame/log.h"
#include "orvane.h"

namespace {

using namespace flrtest;

// Zeroing the whole record first means the output size fields start at 0, so a later match with
// the page size shows that the export filled them. Line type 1 takes out both directions, 2 only
// horizontal and 3 only vertical lines; a length of -1 is accepted, while -2 is refused.
NIDATA Record(int w, int h, int bpl, int dpi = 300) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_BW;
  ni.InImage.BitsPerPixel = 1;
  ni.InImage.SamplesPerPixel = 1;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = bpl;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.OutImage.LineTypeBeRemoved = 1;
  ni.OutImage.LinePixelLengthIn300dpi = -1;
  return ni;
}

// A set bit is white and the leftmost pixel is the high bit of its byte. The rule is one pixel
// high on row 40, columns 30 to 329, so callers need more than 40 rows and at least 42 bytes per
// row. For x = 30 the loop clears mask 0x02 in byte 3 of the row.
std::vector<char> RulePage(int w, int h, int bpl) {
  std::vector<char> page(size_t(bpl) * h, char(0xFF));
  for (int x = 30; x < 30 + 300; ++x) page[size_t(40) * bpl + x / 8] &= char(~(0x80 >> (x & 7)));
  return page;
}

// Ink is a zero bit. With 52 bytes per row, pixel (100, 40) is mask 0x08 in byte 2092.
bool Black(const char* page, int bpl, int x, int y) { return !(page[size_t(y) * bpl + x / 8] & (0x80 >> (x & 7))); }

TEST(FormLinesRemovalExport, RemovesARuleAndSetsTheOutputSize) {
  // 400 pixels need 50 bytes; the two extra ones make a stride worked out from the width land on
  // the wrong byte.
  const int w = 400, h = 80, bpl = 52; /* padded rows */
  auto page = RulePage(w, h, bpl);
  const auto before = page;
  NIDATA ni = Record(w, h, bpl);
  char* out = nullptr;
  // Starts at a value other than 0, so the check below proves that the export wrote it.
  long status = 99;
  ASSERT_EQ(FormLinesRemoval(page.data(), &out, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(Black(out, bpl, 100, 40));
  /* packed fields: read into locals, never bound by reference */
  const uint32_t outW = ni.OutImage.ImageWidth, outH = ni.OutImage.ImageHeight;
  const int outBpl = ni.OutImage.BW.BytesPerLine;
  EXPECT_EQ(outW, uint32_t(w));
  EXPECT_EQ(outH, uint32_t(h));
  EXPECT_EQ(outBpl, bpl);
  EXPECT_EQ(page, before); /* the source is read only */
  /* the same output block serves the next call */
  char* again = out;
  ni.OutImage.LineTypeBeRemoved = 3; /* vertical only: the rule stays */
  ASSERT_EQ(FormLinesRemoval(page.data(), &again, &ni, nullptr, &status), 0);
  EXPECT_EQ(again, out);
  // The first call had cleared this pixel in the same block, so finding it black shows the block
  // was written anew from the source.
  EXPECT_TRUE(Black(again, bpl, 100, 40));
  FreeMemory(again);
}

// Each case starts from a fresh valid record and spoils one thing, so the pair of codes can be
// traced to that one change. The return value and the status are separate codes: three different
// return values go with three different statuses here.
TEST(FormLinesRemovalExport, Codes) {
  const int w = 400, h = 80, bpl = 50;
  auto page = RulePage(w, h, bpl);
  struct Case {
    const char* what;
    void (*edit)(NIDATA*);
    bool nullSource;
    long msg, status;
  } cases[] = {
      {"gray mode", [](NIDATA* n) { n->InImage.ScanMode = OV_MODE_GRAY; }, false, -4003, -1008},
      {"line type 4", [](NIDATA* n) { n->OutImage.LineTypeBeRemoved = 4; }, false, -4005, -1007},
      {"line type 0", [](NIDATA* n) { n->OutImage.LineTypeBeRemoved = 0; }, false, -4005, -1007},
      {"length -2", [](NIDATA* n) { n->OutImage.LinePixelLengthIn300dpi = -2; }, false, -4005, -1007},
      {"null source", [](NIDATA*) {}, true, -4007, -1018},
      {"rows too short", [](NIDATA* n) { n->InImage.BytesPerLine = 10; }, false, -4005, -1007},
      {"no lines", [](NIDATA* n) { n->InImage.Line = 0; }, false, -4005, -1007},
  };
  for (const Case& c : cases) {
    NIDATA ni = Record(w, h, bpl);
    c.edit(&ni);
    char* out = nullptr;
    long status = 0;
    EXPECT_EQ(FormLinesRemoval(c.nullSource ? nullptr : page.data(), &out, &ni, nullptr, &status), c.msg) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    FreeMemory(out);
  }
  NIDATA ni = Record(w, h, bpl);
  long status = 0;
  EXPECT_EQ(FormLinesRemoval(page.data(), nullptr, &ni, nullptr, &status), -4005);
  // With both pointers null the code for the record wins over the -4005 for the missing output
  // pointer.
  EXPECT_EQ(FormLinesRemoval(page.data(), nullptr, nullptr, nullptr, &status), -4003);
  /* no memory for the work image: -1012 / -4001 */
  for (int allowed : {0, 1}) {
    char* out = nullptr;
    {
      // The inner braces end this object's life before the status is checked and the next pass
      // begins.
      FailAlloc none(allowed);
      EXPECT_EQ(FormLinesRemoval(page.data(), &out, &ni, nullptr, &status), -4001) << allowed;
    }
    EXPECT_EQ(status, -1012);
    FreeMemory(out);
  }
}

// Skipping names that start with a dot leaves out the "." and ".." entries. A directory that
// cannot be opened counts as 0.
int FilesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The three runs share one directory and go from no debugging to full dumps. The order matters:
// files stay behind, so the missing result dump and the single input dump must be checked before
// the last run.
TEST(FormLinesRemovalExport, DumpsOnlyWhileDebugging) {
  char tmpl[] = "/tmp/flrdump-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = std::string(tmpl) + "/";
  const uint32_t savedLevel = nDebugLevel;
  char savedPath[sizeof DebugPath];
  std::memcpy(savedPath, DebugPath, sizeof DebugPath);
  std::snprintf(DebugPath, sizeof DebugPath, "%s", dir.c_str());
  const int w = 400, h = 80, bpl = 50;
  auto page = RulePage(w, h, bpl);
  NIDATA ni = Record(w, h, bpl);
  long status = 0;
  char* out = nullptr;

  nDebugLevel = 0;
  ASSERT_EQ(FormLinesRemoval(page.data(), &out, &ni, nullptr, &status), 0);
  EXPECT_EQ(FilesIn(dir), 0);

  /* logs on, image dumps off: the export's dumps, not the result dump, and
   * the level is left alone */
  nDebugLevel = 1;
  ASSERT_EQ(FormLinesRemoval(page.data(), &out, &ni, nullptr, &status), 0);
  EXPECT_EQ(nDebugLevel, 1u);
  EXPECT_FALSE(Exists(dir + "0000__Result.tif"));
  int dumps = 0;
  // The number in the dump's name is not known beforehand, so names from FLR_0001_IN.tif to
  // FLR_0999_IN.tif are tried and exactly one must exist.
  for (int n = 1; n < 1000; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "FLR_%.4d_IN.tif", n);
    dumps += Exists(dir + name);
  }
  EXPECT_EQ(dumps, 1);

  // Keeps the low bit of the previous run and adds bit 30, which is what brings out the result
  // dump.
  nDebugLevel = 0x40000001u;
  ASSERT_EQ(FormLinesRemoval(page.data(), &out, &ni, nullptr, &status), 0);
  EXPECT_TRUE(Exists(dir + "0000__Result.tif"));
  FreeMemory(out);

  nDebugLevel = savedLevel;
  std::memcpy(DebugPath, savedPath, sizeof DebugPath);
  std::string cmd = "rm -rf '" + std::string(tmpl) + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
