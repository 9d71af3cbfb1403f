/*
 * log_test.cpp - logger, debug folder, version text
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/log.h"
#include "support/frame_files.h"

namespace {

using ov_test::CountOf;
using ov_test::ReadFile;
using ov_test::TempDebugFolder;

// The low part of the message level is compared with that of the debug level, and bit 31 of the
// message asks for a time stamp. Bit 30 of the debug level does not count: 0x40000002 admits 2 but
// not 3. With bit 31 set in the debug level too, stamped messages pass whatever their level, so
// 0x8000000F is written at 0x80000001 while a plain 5 is not.
TEST(Log, LevelsDecideWhatIsWrittenAndWhatIsStamped) {
  struct Case {
    uint32_t debugLevel;
    uint32_t message;
    bool written;
    bool stamped;
  };
  const Case cases[] = {
      {3, 1, true, false},          {3, 3, true, false},
      {3, 5, false, false},         {3, 0x80000001, true, true},
      {3, 0x80000003, true, true},  {3, 0x80000004, false, false},
      {0x80000001, 0x8000000F, true, true}, {0x80000001, 5, false, false},
      {0x80000001, 1, true, false}, {0x40000002, 0x80000002, true, true},
      {0x40000002, 0x80000003, false, false},
  };
  TempDebugFolder folder;
  int i = 0;
  for (const Case& c : cases) {
    // A file per case keeps one case's output from satisfying the next.
    const std::string name = "levels" + std::to_string(i++) + ".log";
    nDebugLevel = c.debugLevel;
    DebugLogPrintf(c.message, name.c_str(), "", "message %u\n", c.message);
    const std::string text = ReadFile(folder.path + "/" + name);
    SCOPED_TRACE(name);
    EXPECT_EQ(text.find("message ") != std::string::npos, c.written);
    EXPECT_EQ(text.find(" => message") != std::string::npos, c.stamped);
  }
}

TEST(Log, NothingWhenDebuggingIsOff) {
  TempDebugFolder folder;
  nDebugLevel = 0;
  // Even a stamped message is dropped at level zero, and its file is not created.
  DebugLogPrintf(0x80000001, "off.log", "", "x\n");
  struct stat st;
  EXPECT_NE(stat((folder.path + "/off.log").c_str(), &st), 0);
}

TEST(Log, EachFileGetsOneHeaderPerProcess) {
  TempDebugFolder folder;
  nDebugLevel = 1;
  DebugLogPrintf(1, "first.log", "", "one\n");
  DebugLogPrintf(1, "second.log", "pre:", "two\n");
  // Returning to the first file after writing another must not bring a second header, so the
  // logger has to remember more than the last name.
  DebugLogPrintf(1, "first.log", "", "three\n");
  const std::string a = ReadFile(folder.path + "/first.log");
  const std::string b = ReadFile(folder.path + "/second.log");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(a.rfind("\nStart time:\t", 0), 0u) << a;
  EXPECT_EQ(CountOf(a, "Start time:"), 1);
  EXPECT_EQ(CountOf(b, "Start time:"), 1);
  // asctime's own newline plus the header's: an empty line before the text.
  EXPECT_NE(a.find("\n\none\nthree\n"), std::string::npos) << a;
  EXPECT_NE(b.find("\n\npre:two\n"), std::string::npos) << b;
}

TEST(Log, EmptyNameIsDebugLogAndLongNamesAreDropped) {
  TempDebugFolder folder;
  nDebugLevel = 1;
  DebugLogPrintf(1, "", "", "default\n");
  EXPECT_NE(ReadFile(folder.path + "/DebugLog.Log").find("default\n"), std::string::npos);
  // 45 characters plus ".log" make 49, the longest name accepted; ".logx" makes 50, and that
  // message is dropped instead of going to a shortened name.
  const std::string name49(45, 'n');
  const std::string ok = name49 + ".log";     // 49 characters
  const std::string tooLong = name49 + ".logx";  // 50 characters
  DebugLogPrintf(1, ok.c_str(), "", "kept\n");
  DebugLogPrintf(1, tooLong.c_str(), "", "dropped\n");
  EXPECT_NE(ReadFile(folder.path + "/" + ok).find("kept"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat((folder.path + "/" + tooLong).c_str(), &st), 0);
}

TEST(Log, LargeFileRestartsAtFirstMessageOnly) {
  TempDebugFolder folder;
  nDebugLevel = 1;
  const std::string big = folder.path + "/big.log";
  const std::string edge = folder.path + "/edge.log";
  // 33554432 is 32 * 1024 * 1024, so the first file is one byte over the limit and the second
  // exactly on it. Extending with truncate gives the size without writing the data.
  ASSERT_EQ(truncate(ov_test::Touch(big).c_str(), 33554433), 0);
  ASSERT_EQ(truncate(ov_test::Touch(edge).c_str(), 33554432), 0);
  DebugLogPrintf(1, "big.log", "", "after\n");
  DebugLogPrintf(1, "edge.log", "", "after\n");
  const std::string text = ReadFile(big);
  EXPECT_EQ(text.rfind("Delete the previous log data.\n\nStart time:\t", 0), 0u);
  // A small size proves that the old 32 MiB are gone and that the notice was not just added to
  // them.
  EXPECT_LT(text.size(), 200u);
  struct stat st;
  ASSERT_EQ(stat(edge.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 33554432);  // exactly 32 MiB is kept and appended to
  // A later message of the same process never restarts the file.
  ASSERT_EQ(truncate(big.c_str(), 33554433), 0);
  DebugLogPrintf(1, "big.log", "", "again\n");
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  // Only the 6 bytes of "again\n" are added: neither a restart nor another header.
  EXPECT_EQ(st.st_size, 33554433 + 6);
}

TEST(Log, FullNameTableDropsNewNames) {
  // The child starts afresh, so the table holds no name of earlier tests.
#ifdef OV_TEST_UNDER_EMULATION
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  // This style runs the test program anew for the child; a plain fork would inherit the names
  // already in the table.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  EXPECT_EXIT(
      {
        TempDebugFolder folder;
        nDebugLevel = 1;
        for (int i = 0; i < 60; ++i) {
          // Sixty names are offered and exactly 50 files must appear: the table takes 50, and
          // messages for further names are dropped without an error.
          const std::string name = "t" + std::to_string(i) + ".log";
          DebugLogPrintf(1, name.c_str(), "", "x\n");
        }
        struct stat st;
        int present = 0;
        for (int i = 0; i < 60; ++i)
          present += stat((folder.path + "/t" + std::to_string(i) + ".log").c_str(), &st) == 0;
        std::exit(present == 50 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The link's target must stay empty, so the logger may not follow links. Opening a fifo for
// writing normally waits for a reader, and a logger that did so would hang its caller.
TEST(Log, SymbolicLinksAndOtherFilesAreNotWritten) {
  TempDebugFolder folder;
  nDebugLevel = 1;
  const std::string target = folder.path + "/target.txt";
  ov_test::Touch(target);
  ASSERT_EQ(symlink(target.c_str(), (folder.path + "/link.log").c_str()), 0);
  ASSERT_EQ(mkfifo((folder.path + "/fifo.log").c_str(), 0600), 0);
  DebugLogPrintf(1, "link.log", "", "through the link\n");
  DebugLogPrintf(1, "fifo.log", "", "into the fifo\n");  // must not block without a reader
  EXPECT_EQ(ReadFile(target), "");
}

TEST(Log, DebugFolderIsCreatedPrivateAndOnlyWhileDebugging) {
  TempDebugFolder folder;
  const std::string sub = folder.path + "/sub";
  // At level zero the path is stored but no folder is made; the same call with level 1 creates it,
  // open to the owner only.
  SetDebugSettings(0, sub.c_str());
  struct stat st;
  EXPECT_NE(stat(sub.c_str(), &st), 0);
  EXPECT_STREQ(DebugPath, sub.c_str());
  SetDebugSettings(1, sub.c_str());
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(nDebugLevel, 1u);
  // Source and destination are the same buffer here, so clearing or overwriting it before reading
  // would lose the path.
  SetDebugPath(DebugPath);  // its own buffer: kept
  EXPECT_STREQ(DebugPath, sub.c_str());
}

TEST(Log, ConcurrentMessagesStayWhole) {
  TempDebugFolder folder;
  nDebugLevel = 1;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) DebugLogPrintf(1, "mt.log", "", "thread %d line %03d end\n", t, i);
    });
  for (auto& th : threads) th.join();
  std::istringstream in(ReadFile(folder.path + "/mt.log"));
  std::string line;
  int whole = 0;
  while (std::getline(in, line))
    if (line.rfind("thread ", 0) == 0 && line.size() >= 20 && line.compare(line.size() - 4, 4, " end") == 0) ++whole;
  // 8 threads with 200 messages each; a lost or split line lowers the total.
  EXPECT_EQ(whole, 1600);
}

TEST(Log, TickCounterOnlyWhileDebugging) {
  uint64_t ms = 12345;
  // The level is shared by the whole process, so it is put back at the end.
  const uint32_t saved = nDebugLevel;
  nDebugLevel = 0;
  DebugGetTickMs(&ms);
  // With debugging off the caller's value stays untouched, so it must not be taken for a fresh
  // time.
  EXPECT_EQ(ms, 12345u);
  nDebugLevel = 1;
  DebugGetTickMs(&ms);
  EXPECT_NE(ms, 12345u);
  DebugGetTickMs(nullptr);
  nDebugLevel = saved;
}

TEST(Version, FormatVersionString) {
  struct Case {
    int length;
    const char* text;
    int result;
  };
  // The result is the number of characters written, limited by the length. With 9 the text fits
  // exactly and gets no terminator; with 20 the 11 bytes after it are zeroed.
  const Case cases[] = {{4, "1.2.", 4}, {20, "1.2.202.0", 9}, {9, "1.2.202.0", 9}, {1, "1", 1}};
  for (const Case& c : cases) {
    char buf[32];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(FormatVersionString(c.length, buf), c.result);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(c.result)), c.text);
    // Exactly length bytes are touched: zero-filled up to length, not beyond.
    for (int k = c.result; k < c.length; ++k) EXPECT_EQ(buf[k], 0);
    EXPECT_EQ(buf[c.length], 'Z');
  }
  char buf[4] = "abc";
  // Unusable arguments give 0 here and leave the buffer alone, whereas the exported
  // GetOrvaneVersion answers them with ERR_BADVALUE.
  EXPECT_EQ(FormatVersionString(0, buf), 0);
  EXPECT_EQ(FormatVersionString(-3, buf), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(FormatVersionString(10, nullptr), 0);
}

TEST(Version, CompareVersion) {
  struct Case {
    int a, b, c, d, result;
  };
  const Case cases[] = {{1, 2, 202, 1, 0}, {1, 2, 66, 0, 1}, {1, 2, 202, 0, 1}, {1, 3, 0, 0, 0},
                        {0, 9, 999, 9, 1}, {2, 0, 0, 0, 0}, {1, 2, 203, 0, 0}, {-1, 0, 0, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CompareVersion(c.a, c.b, c.c, c.d), c.result) << c.a << "." << c.b << "." << c.c << "." << c.d;
}

TEST(Frame, HomeDirectoryAndUnsupportedOs) {
  char home[260] = "x";
  GetHomeDirectory(home);
  // For root the buffer is emptied, which the initial "x" makes visible.
  if (getuid() == 0) {
    EXPECT_STREQ(home, "");
  } else {
    EXPECT_NE(home[0], 0);
  }
  GetHomeDirectory(nullptr);

  char message[64];
  long status = 0;
  // The return value is 0 even though the call reports a failure; the error is found only in the
  // status, and each pointer may be null.
  EXPECT_EQ(ReportUnsupportedOS(message, nullptr, &status), 0);
  EXPECT_STREQ(message, "This code does not support this not Windows OS.");
  EXPECT_EQ(status, -1014);
  EXPECT_EQ(ReportUnsupportedOS(nullptr, nullptr, nullptr), 0);
}

}  // namespace
