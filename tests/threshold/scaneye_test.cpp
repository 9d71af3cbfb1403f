/*
 * scaneye_test.cpp - DoScanEye as the module entry
 *
 * Record write-backs, refused records, the log lines and dumps of a call,
 * and the source page left untouched, on the static module.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/product.h"
#include "support/threshold_pages.h"
#include "threshold/scaneye.h"
#include "threshold/state.h"

namespace {

// Builds the gray or 24-bit record of a page for packed one-bit output. Contrast, background and
// output row length stay 0, so the values a test finds there afterwards were written by DoScanEye.
// dpi is passed apart from the page and must match the one it was made with.
NIDATA RecordOf(const ThPage& p, uint16_t dpi) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = p.bytes == 1 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.bytes);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.bytes == 1 ? 1 : 3);
  ni.InImage.Pixel = p.w;
  ni.InImage.Line = p.h;
  ni.InImage.BytesPerLine = p.bpl;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Mode = 1;
  return ni;
}

ThPage Page(uint32_t w, uint32_t h, uint32_t dpi, int bytes = 1) {
  ThPageSpec s;
  s.w = w;
  s.h = h;
  s.dpi = dpi;
  s.bytes = bytes;
  return MakeThresholdPage(s);
}

class ScanEye : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store outlives a test, and DefaultsWrittenIntoTheRecord puts 31 into its contrast, so it
    // is loaded again before each test.
    ProductSetting_Get(0, "", 0, nullptr); /* the store's defaults: contrast 20 */
    nDebugLevel = 0;
  }
};

TEST_F(ScanEye, DefaultsWrittenIntoTheRecord) {
  const ThPage p = Page(1001, 400, 300);
  NIDATA ni = RecordOf(p, 300);
  // Output rows hold whole bytes only: 1001 / 8 = 125 bytes carry 125 * 8 = 1000 pixels, so the
  // last column is dropped and the width below is 1000.
  std::vector<uint8_t> out(125 * 400);
  long status = 7;
  ASSERT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), 0);
  EXPECT_EQ(status, 7); /* untouched on success */
  EXPECT_EQ(+ni.OutImage.BW.Contrast, 20);
  EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 125);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 1000u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 400u);
  EXPECT_EQ(nEdgeLevel, 20);
  EXPECT_EQ(nEdgeHalfLevel, 10);
  EXPECT_EQ(+ni.InImage.BackgroundColor, 232); /* the white paper seen as backing */

  /* a product whose contrast is 31 */
  ProductSettingStore()->contrast = 31;
  // The first call left contrast 20 in ni; a fresh record holds 0 again and lets the store's 31
  // through. Its half level truncates: 31 / 2 = 15.
  NIDATA again = RecordOf(p, 300);
  ASSERT_EQ(DoScanEye(out.data(), p.px.data(), &again, p.h, &status, 0), 0);
  EXPECT_EQ(again.OutImage.BW.Contrast, 31);
  EXPECT_EQ(nEdgeHalfLevel, 15);
}

// Each edit breaks one rule of a valid 300 x 200 gray record. For example 299 bytes cannot hold
// 300 gray pixels, and 36 output bytes are one short of 300 / 8 = 37.
TEST_F(ScanEye, RefusedRecordsLeaveStatusAndMsg) {
  const ThPage p = Page(300, 200, 200);
  std::vector<uint8_t> out(40 * 200, 0x5A);
  struct Case {
    const char* name;
    void (*edit)(NIDATA&);
    long msg, status;
  } cases[] = {
      {"FourSamples", [](NIDATA& n) { n.InImage.SamplesPerPixel = 4; }, -4002, -1008},
      {"OneBit", [](NIDATA& n) { n.InImage.BitsPerPixel = 1; }, -4002, -1008},
      {"RowsTooShort", [](NIDATA& n) { n.InImage.BytesPerLine = 299; }, -4003, -1007},
      {"OutputRowsTooShort", [](NIDATA& n) { n.OutImage.BW.BytesPerLine = 36; }, -4003, -1007},
      {"ColourRowsTooShort", [](NIDATA& n) { n.InImage.BitsPerPixel = 24; }, -4003, -1007},
      {"Empty", [](NIDATA& n) { n.InImage.Line = 0; }, -4005, -1007},
      {"HugeWidth", [](NIDATA& n) { n.InImage.Pixel = 0x80000000u; n.InImage.BytesPerLine = 0xFFFFFFFFu; }, -4003, -1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NIDATA ni = RecordOf(p, 200);
    c.edit(ni);
    // Copied after the edit, so the comparison below finds only what the call itself wrote.
    const NIDATA before = ni;
    long status = 0;
    EXPECT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(memcmp(&ni, &before, sizeof ni), 0) << "the record changed";
    EXPECT_EQ(out[0], 0x5A);
  }
  NIDATA ni = RecordOf(p, 200);
  long status = 0;
  EXPECT_EQ(DoScanEye(nullptr, p.px.data(), &ni, p.h, &status, 0), -4007);
  EXPECT_EQ(DoScanEye(out.data(), nullptr, &ni, p.h, &status, 0), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(DoScanEye(out.data(), p.px.data(), nullptr, p.h, &status, 0), -4003);
  // A null status pointer is accepted. This call succeeds and fills in ni, which the next call
  // uses again.
  EXPECT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, nullptr, 0), 0);
  /* without packing no destination is needed */
  ni.OutImage.OutMode = 2;
  EXPECT_EQ(DoScanEye(nullptr, p.px.data(), &ni, p.h, &status, 0), 0);
  // The full width is reported here, where packed rows would give 37 * 8 = 296.
  EXPECT_EQ(+ni.OutImage.ImageWidth, 300u);
}

TEST_F(ScanEye, TiersGiveTheSamePageAtTheirBoundaries) {
  /* the resolution chooses the reduction; near each boundary the text still comes out */
  for (uint16_t dpi : {100, 249, 250, 499, 500, 899, 900}) {
    // The reduction is 2 up to 249 dpi, 3 from 250, 4 from 500 and 8 from 900, so the list holds
    // the last and first resolution around each change.
    const ThPage p = Page(dpi < 300 ? 500 : 900, dpi < 300 ? 400 : 700, dpi);
    NIDATA ni = RecordOf(p, dpi);
    // The record leaves the output row length at 0 and the call sets it to w / 8, so the buffer
    // and the score must use the same length: 500 pixels give 62 bytes.
    std::vector<uint8_t> out((p.w / 8) * p.h);
    long status = 0;
    ASSERT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), 0) << dpi;
    const ThScore s = ScoreBitmap(p, out.data(), p.w / 8);
    EXPECT_GE(s.right, 0.97) << dpi;
    EXPECT_GE(s.inkFound, 0.85) << dpi;
  }
}

TEST_F(ScanEye, LogLinesAndDumps) {
  // mkdtemp writes the final name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/ovthXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  SetDebugSettings(0x40000001, folder);
  const ThPage p = Page(200, 160, 200);
  std::vector<uint8_t> out(25 * 160);
  long status = 0;
  NIDATA ni = RecordOf(p, 200);
  EXPECT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), 0);
  nDebugLevel = 0;
  const std::string dir(folder);
  std::ifstream log(dir + "/DebugLog.Log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string t = text.str();
  // Only the fixed parts of a line are searched for; what stands between the prefix and the
  // closing bracket is left open.
  EXPECT_NE(t.find("0:[lThreshold:"), std::string::npos);
  EXPECT_NE(t.find("] DoScanEye In"), std::string::npos);
  EXPECT_NE(t.find("] GetMean out: 0"), std::string::npos);
  EXPECT_NE(t.find("] DetectBackgroundColor in"), std::string::npos);
  // This stage name depends on the page's 200 dpi, which selects the 2:1 reduction.
  EXPECT_NE(t.find("] Convert200dpiGamma out"), std::string::npos);
  EXPECT_NE(t.find("] DoScanEye out: 0, status: 0"), std::string::npos);
  for (const char* dump : {"/dynamic_in.tif", "/dynamic_bw.tif"}) {
    std::ifstream f(dir + dump, std::ios::binary);
    EXPECT_TRUE(f.good()) << dump;
  }
  // rmdir removes only an empty folder, so the dump that is not checked above is deleted too.
  // Unlinking a file that does not exist does no harm.
  for (const char* name : {"/DebugLog.Log", "/dynamic_in.tif", "/dynamic_bw.tif", "/dropbw_out.tif"})
    unlink((dir + name).c_str());
  rmdir(folder);
}

/* Allocation hooks that fail the n-th request of a call. */
int g_allocsLeft = -1;
int g_allocsMade = 0;
// With -1 no request fails. Otherwise the counter runs down to 0 and stays there, so with 2 the
// first two requests succeed and the third and all later ones return null.
void* FailingAlloc(size_t n) {
  ++g_allocsMade;
  if (g_allocsLeft == 0) return nullptr;
  if (g_allocsLeft > 0) --g_allocsLeft;
  return malloc(n);
}

TEST_F(ScanEye, EveryFailedAllocationIsLowMemory) {
  const ThPage p = Page(240, 200, 300);
  std::vector<uint8_t> out(30 * 200);
  // FailingAlloc takes its blocks from malloc, so the C library's own free, realloc and size
  // functions fit them.
  ASSERT_EQ(SetAllocFunctions(FailingAlloc, free, realloc, malloc_usable_size), 1);
  g_allocsLeft = -1;
  g_allocsMade = 0;
  NIDATA ni = RecordOf(p, 300);
  long status = 0;
  ASSERT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), 0);
  /* gray, result, sample buffer, thumbnail, edge map, shading mask and its
   * work list */
  const int needed = g_allocsMade;
  EXPECT_EQ(needed, 7);
  // The counting run above gives the number of requests; each pass then fails one position later,
  // from the first to the last. The record is rebuilt so that every pass starts from the same
  // input.
  for (int k = 0; k < needed; ++k) {
    g_allocsLeft = k;
    ni = RecordOf(p, 300);
    status = 0;
    EXPECT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), -4001) << k;
    EXPECT_EQ(status, -1012) << k;
  }
  // The counter stands at 0 after the loop. With the hook still in place the huge page would get
  // -4001 from a failed request, whatever its size.
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);

  /* planes of 4 GiB or more are refused before the page is read */
  NIDATA huge = RecordOf(p, 300);
  // 70000 * 70000 is 4,900,000,000, above 2^32 = 4,294,967,296. The buffers passed are far smaller
  // than this record claims, so the call must return before touching them.
  huge.InImage.Pixel = 70000;
  huge.InImage.Line = 70000;
  huge.InImage.BytesPerLine = 70000;
  status = 0;
  EXPECT_EQ(DoScanEye(out.data(), p.px.data(), &huge, 70000, &status, 0), -4001);
  EXPECT_EQ(status, -1012);
}

}  // namespace
