/*
 * debug_test.cpp - timer, file names, percent escaping, dumps and text logs
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "contour/zrdebug.h"
#include "contour/zrpool.h"
#include "frame/log.h"

namespace {

// Time in microseconds: 5000000 below is the 5 s that matches a limit of 5000 ms. The tests step
// it by hand, so the results do not depend on real delays.
int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

TEST(IntervalTimer, BothSidesOfTheThreshold) {
  ZRSetIntervalClock(FakeClock);
  g_now = 10000000;
  EXPECT_EQ(ZRIntervalElapsed(1, 5000), 1); /* compared with the slot's 0 */
  g_now += 4000000;
  EXPECT_EQ(ZRIntervalElapsed(1, 5000), 0);
  // The previous call returned 0 and yet restarted the slot. Measured from the last 1, the time
  // would be 4 + 5 = 9 s and the answer 1; 0 is right only if each call stores the current time.
  g_now += 5000000; /* exactly 5 s: not more */
  EXPECT_EQ(ZRIntervalElapsed(1, 5000), 0);
  g_now += 5000001;
  EXPECT_EQ(ZRIntervalElapsed(1, 5000), 1);
  // Slot 0 has not been used in this test, so the calls on slot 1 leave its older stamp alone and
  // the limit is well exceeded.
  EXPECT_EQ(ZRIntervalElapsed(0, 5000), 1); /* slots are separate */
  EXPECT_EQ(ZRIntervalElapsed(2, 5000), ZR_PARAERROR);
  // Null brings back the built-in clock. Leaving FakeClock in place would freeze time for later
  // tests.
  ZRSetIntervalClock(nullptr);
  /* Wall time: a pause of the process counts. */
  ZRIntervalElapsed(1, 0);
  usleep(20000);
  EXPECT_EQ(ZRIntervalElapsed(1, 10), 1);
}

TEST(EscapePercent, DoublesAndDrops) {
  char out[16];
  // Each percent sign in the formatted text is doubled, giving a%%b, which needs five bytes with
  // the terminator. Four bytes keep a%% and cut the rest.
  EXPECT_STREQ(ZRFormatEscapePercent(out, 4, "%s", "a%b"), "a%%");
  // The doubled sign would need two places and only one is left before the terminator. The pair is
  // dropped whole, since half of it would be a lone percent sign in a later format string.
  EXPECT_STREQ(ZRFormatEscapePercent(out, 4, "ab%s", "%"), "ab");
  EXPECT_STREQ(ZRFormatEscapePercent(out, 16, "%s_Result.tif", ""), "_Result.tif");
  // Formatting comes first and turns %d%% into 50%; the escaping then doubles that one sign.
  EXPECT_STREQ(ZRFormatEscapePercent(out, 16, "%d%%", 50), "50%%");
  out[0] = 'q';
  // With no room even for a terminator, the call returns null and must leave the buffer untouched.
  EXPECT_EQ(ZRFormatEscapePercent(out, 0, "x"), nullptr);
  EXPECT_EQ(out[0], 'q');
  std::string longText(400, 'z');
  char big[512];
  ZRFormatEscapePercent(big, sizeof big, "%s", longText.c_str());
  EXPECT_EQ(strlen(big), 255u); /* the 256-byte formatter cuts, never overflows */
  wchar_t w[8];
  EXPECT_STREQ(ZRFormatEscapePercentW(w, 4, L"%ls", L"a%b"), L"a%%");
  EXPECT_STREQ(ZRFormatEscapePercentW(w, 4, L"ab%%"), L"ab");
}

// Gives each test its own temporary folder and points the global DebugPath at it. The old path is
// saved before it is overwritten and restored before the folder is removed.
class DebugFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ovzr-XXXXXX";
    // mkdtemp replaces the X characters in tmpl and returns that same local array, so the name is
    // copied into dir_ before SetUp ends.
    dir_ = mkdtemp(tmpl);
    std::snprintf(saved_, sizeof saved_, "%s", DebugPath);
    std::snprintf(DebugPath, sizeof DebugPath, "%s", dir_.c_str()); /* no separator at the end */
  }
  void TearDown() override {
    std::snprintf(DebugPath, sizeof DebugPath, "%s", saved_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  std::string dir_;
  char saved_[512];
};

// The third argument selects the form: 4 pads the number to four digits, 2 leaves only the
// underscore and 1 gives the bare name.
TEST_F(DebugFolder, FileNamesJoinTheFolder) {
  char buf[256] = {0};
  EXPECT_EQ(std::string(ZRDebugFileName(buf, sizeof buf, 4, 7, "x.tif")), dir_ + "/0007_x.tif");
  EXPECT_EQ(std::string(ZRDebugFileName(buf, sizeof buf, 8, 12345, "y")), dir_ + "/12345_y");
  EXPECT_EQ(std::string(ZRDebugFileName(buf, sizeof buf, 2, 0, "x.tif")), dir_ + "/_x.tif");
  EXPECT_EQ(std::string(ZRDebugFileName(buf, sizeof buf, 1, 0, "x.tif")), dir_ + "/x.tif");
  std::strcpy(buf, "kept");
  // 3 is not a known form, so the buffer keeps its earlier text.
  EXPECT_STREQ(ZRDebugFileName(buf, sizeof buf, 3, 0, "x.tif"), "kept");
  char small[12];
  EXPECT_STREQ(ZRDebugFileName(small, sizeof small, 4, 7, "x.tif"), ""); /* does not fit: no name */
  // A folder that already ends in a separator must not get a second one.
  std::snprintf(DebugPath, sizeof DebugPath, "%s/", dir_.c_str());
  EXPECT_EQ(std::string(ZRDebugFileName(buf, sizeof buf, 4, 7, "x.tif")), dir_ + "/0007_x.tif");
}

TEST_F(DebugFolder, ScaledGrayDumpReadsBackWithLibtiff) {
  const uint8_t gray[4] = {64, 128, 0, 255};
  uint8_t* copy = nullptr;
  // The address of a static object is unique within the process, so this tag cannot match another
  // group's.
  static const char anchor = 0;
  const int64_t tag = reinterpret_cast<intptr_t>(&anchor);
  // With the first argument 0 the dump is off: no copy is handed out and no file appears.
  EXPECT_EQ(ZRDumpScaledGray(0, 1, gray, &copy, 4, 1, 300, 64, 255, 500, 2, "_Result.tif", tag), ZR_NODATA);
  EXPECT_EQ(copy, nullptr);
  struct stat st;
  // The number form adds one underscore and the suffix starts with another, hence the two in the
  // name.
  EXPECT_NE(stat((dir_ + "/0000__Result.tif").c_str(), &st), 0);
  ASSERT_EQ(ZRDumpScaledGray(1, 1, gray, &copy, 4, 1, 300, 64, 255, 500, 2, "_Result.tif", tag), 0);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 4), (std::vector<uint8_t>{255, 64, 0, 127}));
  TIFF* t = TIFFOpen((dir_ + "/0000__Result.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 1u);
  uint8_t row[4] = {};
  ASSERT_EQ(TIFFReadScanline(t, row, 0, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{255, 64, 0, 127}));
  TIFFClose(t);
  // The copy is released through the tag it was made with, not with free, so it must not be read
  // after this.
  ZRGroupFree(1, tag);
  /* A name that does not fit writes nothing. */
  std::string longName(300, 'n');
  EXPECT_EQ(ZRSaveImageTiff(gray, 4, 1, 300, 8, 4, 1, longName.c_str()), 0);
  EXPECT_NE(stat((dir_ + "/0001_" + longName).c_str(), &st), 0);
}

TEST_F(DebugFolder, TextLogsTakeBareNamesOnly) {
  // ZRLogLine puts the tag in front and ends the line. ZRLog with an empty tag appends the bare
  // text, so the file ends in tail without a newline.
  ASSERT_EQ(ZRLogLine("zr.log", "tag", 1, "value %d", 5), 0);
  ASSERT_EQ(ZRLog("zr.log", "", 0, "%s", "tail"), 0);
  FILE* f = std::fopen((dir_ + "/zr.log").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[64] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text, n), "[tag_y] value 5\ntail");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/zr.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A log name may not contain a folder part, whether it leads upwards or down.
  EXPECT_EQ(ZRLogLine("../escape.log", "", 0, "x"), ZR_PARAERROR);
  EXPECT_EQ(ZRLogLine("a/b.log", "", 0, "x"), ZR_PARAERROR);
  // symlink succeeds even if its target does not exist. The name itself is valid here, so the
  // refusal comes as a file error and not a parameter error.
  ASSERT_EQ(symlink("/tmp/ovzr-elsewhere", (dir_ + "/link.log").c_str()), 0);
  EXPECT_EQ(ZRLogLine("link.log", "", 0, "x"), ZR_FILEERROR); /* links are not followed */
  int64_t stamps[2] = {0, 0};
  EXPECT_EQ(ZRClockStamp(0, stamps, 1, "t.log", "x"), ZR_NODATA);
  EXPECT_EQ(ZRClockStamp(1, stamps, 1, "t.log", "x"), 0);
  EXPECT_EQ(ZRClockStamp(1, stamps, 8, "t.log", "run"), 0);
  EXPECT_EQ(stat((dir_ + "/t.log").c_str(), &st), 0);
  EXPECT_EQ(ZRClockStamp(1, stamps, 3, "t.log", "x"), ZR_PARAERROR);
  EXPECT_EQ(ZRNoOp(), 0);
  EXPECT_EQ(ZRStubNotInit(), ZR_NOTINIT);
}

std::vector<uint8_t> g_chart;
int g_chartW = 0, g_chartH = 0;
/* The name is copied during the call: its block is the caller's, released
 * when the call returns. */
bool g_chartNameWide = false;
std::string g_chartName;
std::wstring g_chartNameW;
// Keeps a copy of the chart for the test to inspect, taking the rows as w bytes each with no
// padding. The name arrives untyped, so g_chartNameWide must be set before the call to match the
// variant used; a wrong setting would read the text with the wrong character size.
int CaptureChart(const uint8_t* px, int32_t w, int32_t h, int32_t, int32_t, const void* name, const void*, const void*) {
  g_chart.assign(px, px + size_t(w) * h);
  g_chartW = w;
  g_chartH = h;
  if (g_chartNameWide)
    g_chartNameW = static_cast<const wchar_t*>(name);
  else
    g_chartName = static_cast<const char*>(name);
  return 0;
}

TEST_F(DebugFolder, ChartsAndWideLogs) {
  ZRSetChartDumpCallback(CaptureChart);
  const int32_t values[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZRDrawChart(0, 1, 4, 10, 4, 0, 0, 0, 128, values, 4, 0, 3, 1, 0, 9, 0, "c"), ZR_DISABLED);
  // Differs from the working call below in its fifth argument, 0 instead of 4, and in the name; a
  // chart without width is refused.
  EXPECT_EQ(ZRDrawChart(1, 1, 0, 10, 0, 0, 0, 0, 128, values, 4, 0, 3, 1, 0, 9, 0, "c"), ZR_UNSUPPORT);
  ASSERT_EQ(ZRDrawChart(1, 1, 0, 10, 4, 0, 0, 0, 128, values, 4, 0, 3, 1, 0, 9, 0, "chart"), 0);
  ASSERT_EQ(g_chartW, 4);
  ASSERT_EQ(g_chartH, 10);
  EXPECT_EQ(g_chartName, "chart");
  for (int x = 0; x < 4; ++x) {
    int bar = 0;
    // Counts black pixels upwards from the bottom row, so a value of 3 must blacken rows 9, 8 and
    // 7. The test on y comes first, which stops the index before it drops below row 0.
    for (int y = 9; y >= 0 && g_chart[size_t(y) * 4 + x] == 0; --y) ++bar;
    EXPECT_EQ(bar, values[x]) << x;
  }
  g_chartNameWide = true;
  ASSERT_EQ(ZRDrawChartBig5(1, 1, 0, 10, 4, 0, 0, 0, 128, values, 4, 0, 3, 1, 0, 9, 0, "abc"), 0);
  EXPECT_EQ(g_chartNameW, L"abc");
  // These two bytes are not a valid Big5 character, so converting the name fails.
  EXPECT_EQ(ZRDrawChartBig5(1, 1, 0, 10, 4, 0, 0, 0, 128, values, 4, 0, 3, 1, 0, 9, 0, "\xff\xff"),
            ZR_ICONVERROR);
  g_chartNameWide = false;
  ZRSetChartDumpCallback(nullptr);
  ASSERT_EQ(ZRDrawChart(1, 1, 0, 10, 4, 0, 0, 0, 128, values, 4, 0, 3, 1, 0, 9, 0, "chart"), 0); /* default */

  ASSERT_EQ(ZRLogLineW("w.log", "t", 1, L"%d wide", 3), 0);
  FILE* f = std::fopen((dir_ + "/w.log").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[64] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  // The wide text ends up in the file as plain single bytes, with the same tag form and line end
  // as the narrow log.
  EXPECT_EQ(std::string(text, n), "[t_y] 3 wide\n");
  EXPECT_EQ(ZRLogW("../w.log", "", 0, L"x"), ZR_PARAERROR);
}

}  // namespace
