/*
 * settings_test.cpp - "Orvane.ini" lookup, module folder, line reader,
 * number parsing, Debug.conf rules, identification and product settings.
 *
 * This program lives in a folder of its own, so that a settings file put
 * "beside the library" (for a static build: beside the program) is seen by
 * it alone. Every test runs in a fresh scratch folder as current directory.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/identify.h"
#include "frame/log.h"
#include "frame/product.h"
#include "frame/settings.h"
#include "orvane.h"
#include "support/settings_files.h"

namespace {

// Shared stands in three sections with the values 1, 2 and 3, so the number a lookup returns tells
// which section answered. ModelSeries=SeriesA ties scanner 12340638 to [SeriesA] for the fallback
// tests. The tests below expect these exact values and this order of lines.
const char kIni[] =
    "; settings of the test scanners\n"
    "[Orvane]\n"
    "GlobalOnly=11\n"
    "Shared=1\n"
    "Text=global text\n"
    "[ 12340638 ]\n"
    "Inside=1\n"
    "   [12340638]   \n"
    "ModelSeries=SeriesA\n"
    "Shared=2\n"
    "Spaced =5\n"
    "lower=7\n"
    "Signs=ab-+7\n"
    "Neg=x-15\n"
    "NoDigits=abc\n"
    "NoDigits=42\n"
    "Hex=0x1F\n"
    "HexUpper=0XffFFffFF\n"
    "Dec64=123\n"
    "Long=abcdefghijklmnop\n"
    "Eq=a=b\n"
    "Empty=\n"
    "Empty=second\n"
    "  ; Commented=9\n"
    "Tabbed\t=\t3\t\r\n"
    "Wrapped=-2147483649\n"
    "[SeriesA]\n"
    "SeriesOnly=33\n"
    "Shared=3\n"
    "[OtherScanner]\n"
    "OtherOnly=44\n"
    "[NoClose\n"
    "Trailing=1\n";

class SettingsTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test reads or writes settings from
  // a folder it did not mean to use. The scratch folder is both the current directory and the
  // application's folder, so both places of the search name the same file.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    WriteTextFile(dir_.file(OV_INI_FILENAME), kIni);
    SetIniFolder(dir_.path().c_str());
  }
  // The settings folder, debug level and log path are global to the process and would leak into
  // the next test. The directory change comes here because dir_ is destroyed only after TearDown,
  // and by then the process must have left that folder.
  void TearDown() override {
    SetIniFolder(nullptr);
    nDebugLevel = 0;
    DebugPath[0] = 0;
    if (chdir("/") != 0) ADD_FAILURE();
  }
  ScratchDir dir_;
};

struct IntCase {
  const char* section;
  const char* key;
  long result;
  int32_t value;
};

TEST_F(SettingsTest, IntegerKeysFollowTheParserRules) {
  // "ab-+7" gives 7 because the plus stands last, and "x-15" gives -15 because text before the
  // sign is passed over. For Wrapped, -2147483649 plus 4294967296 is 2147483647, the value kept in
  // 32 bits. The value column counts only where the result is 0.
  const IntCase cases[] = {
      {"Orvane", "GlobalOnly", 0, 11},
      {"12340638", "Shared", 0, 2},
      {"12340638", "Inside", SS_NOTFOUND, 0},    /* "[ 12340638 ]" is another section */
      {"12340638", "Spaced", SS_NOTFOUND, 0},    /* blank before "=" */
      {"12340638", "LOWER", 0, 7},                /* names ignore case */
      {"12340638", "Signs", 0, 7},                /* the last sign counts */
      {"12340638", "Neg", 0, -15},
      {"12340638", "NoDigits", 0, 42},            /* a value without digits is passed over */
      {"12340638", "Eq", SS_NOTFOUND, 0},         /* the name runs to the last "=" */
      {"12340638", "Commented", SS_NOTFOUND, 0},
      {"12340638", "Wrapped", 0, 2147483647},     /* 32-bit wrap of -2147483649 */
      {"12340638", "OtherOnly", SS_NOTFOUND, 0},  /* the next header ends the section */
      {"12340638", "SeriesOnly", SS_NOTFOUND, 0},
      {"SERIESA", "SeriesOnly", 0, 33},           /* section names ignore case */
      {"NoClose", "Trailing", SS_NOTFOUND, 0},    /* "[NoClose" is no header */
      {"OtherScanner", "Trailing", 0, 1},         /* ... so its keys stay in the section above */
      {"Missing", "Shared", SS_NOTFOUND, 0},
  };
  for (const IntCase& c : cases) {
    int32_t value = 0;
    int size = 4;
    EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, c.section, c.key, &value, &size, 'i'), c.result)
        << c.section << "/" << c.key;
    if (c.result == 0) {
      EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
      EXPECT_EQ(size, 4);
    }
  }
  int32_t value = 0;
  int size = 4;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Eq=a", &value, &size, 'i'), SS_NOTFOUND);  /* "b": no digit */
  char text[16];
  size = sizeof text;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Eq=a", text, &size, 's'), 0);
  EXPECT_STREQ(text, "b");
  // The tab before "=" counts as part of the name, just like the blank in "Spaced =5", so plain
  // "Tabbed" finds nothing.
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Tabbed", &value, &size, 'd'), SS_NOTFOUND);
}

TEST_F(SettingsTest, NumbersTextsAndWrongTypes) {
  uint64_t wide = 0;
  int size = 8;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Hex", &wide, &size, 'x'), 0);
  EXPECT_EQ(wide, 0x1Fu);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "HexUpper", &wide, &size, 'X'), 0);
  EXPECT_EQ(wide, 0xFFFFFFFFu);
  // Type x reads a value without the 0x prefix as decimal: 123 stays 123 and does not become
  // 0x123, which is 291.
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Dec64", &wide, &size, 'x'), 0);
  EXPECT_EQ(wide, 123u);
  // Type x fills eight bytes, so a size of 4 is refused even though the key exists and the
  // variable behind the pointer is large enough.
  size = 4;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Hex", &wide, &size, 'x'), ERR_BADVALUE);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Hex", &wide, &size, 'q'), ERR_BADVALUE);
  // The unknown type letter q gave ERR_BADVALUE for a key that exists, yet an absent key gives
  // SS_NOTFOUND. Callers thus learn that a key is missing whatever type they asked for.
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Absent", &wide, &size, 'q'), SS_NOTFOUND);

  char text[5];
  // The size goes in as the capacity and comes back as the text length without the terminator.
  // Five bytes hold "abcd" and a NUL, so a cut text still returns 0 with size 4. Because the call
  // overwrites it, size must be set again before each text lookup.
  size = sizeof text;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Long", text, &size, 's'), 0);
  EXPECT_STREQ(text, "abcd");
  EXPECT_EQ(size, 4);
  char empty[16];
  size = sizeof empty;
  // The first Empty line has nothing after "=", so it is passed over and the second one answers,
  // much as NoDigits does for integers.
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "12340638", "Empty", empty, &size, 's'), 0);
  EXPECT_STREQ(empty, "second");
  size = sizeof empty;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Text", empty, &size, 's'), 0);
  EXPECT_STREQ(empty, "global text");
}

TEST_F(SettingsTest, ArgumentChecksAndSectionOnlyLookups) {
  int32_t value;
  int size = 4;
  EXPECT_EQ(ReadIniFile(nullptr, "Orvane", "Shared", &value, &size, 'i'), ERR_BADVALUE);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Shared", nullptr, &size, 'i'), ERR_BADVALUE);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Shared", &value, nullptr, 'i'), ERR_BADVALUE);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, nullptr, nullptr, nullptr, nullptr, 'i'), ERR_BADVALUE);
  EXPECT_EQ(ReadIniFile("", "Orvane", "Shared", &value, &size, 'i'), 0);  /* empty name: the default file */
  EXPECT_EQ(value, 1);
  // With a null key the call only asks whether the section exists, so null output pointers and
  // type 0 are accepted here, while the same nulls with a key are an error.
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "SeriesA", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "NoSuch", nullptr, nullptr, nullptr, 0), SS_NOTFOUND);
  /* A key without a section is searched across headers. */
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, nullptr, "OtherOnly", &value, &size, 'i'), 0);
  EXPECT_EQ(value, 44);
}

TEST_F(SettingsTest, ScannerLookupFallsBackToSeriesThenGlobal) {
  // The lookup stops at the first section that has the key: Shared gives 2 and never reaches the 3
  // of SeriesA or the 1 of Orvane. OtherScanner has no ModelSeries line, so SeriesOnly is out of
  // its reach and the global section lacks it too.
  struct Case {
    const char* pidvid;
    const char* key;
    long result;
    int32_t value;
  } cases[] = {
      {"12340638", "Shared", 0, 2},        /* scanner section */
      {"12340638", "SeriesOnly", 0, 33},   /* its model series */
      {"12340638", "GlobalOnly", 0, 11},   /* the global section */
      {"", "Shared", 0, 1},
      {nullptr, "Shared", 0, 1},
      {"FFFF0000", "Shared", 0, 1},        /* no section of that scanner */
      {"12340638", "Missing", SS_NOTFOUND, 0},
      {"OtherScanner", "SeriesOnly", SS_NOTFOUND, 0},
  };
  for (const Case& c : cases) {
    int32_t value = -1;
    int size = 4;
    EXPECT_EQ(ReadScannerSettings(OV_INI_FILENAME, c.pidvid, c.key, &value, &size, 'i'), c.result)
        << (c.pidvid ? c.pidvid : "(null)") << "/" << c.key;
    if (c.result == 0) {
      EXPECT_EQ(value, c.value) << c.key;
    }
  }
  int32_t value;
  int size = 4;
  // Null arguments give ERR_ILLEGALINPUTBUFFER here, not the ERR_BADVALUE that ReadIniFile returns
  // for the same mistake, so callers of the two must test for different codes.
  EXPECT_EQ(ReadScannerSettings(OV_INI_FILENAME, "12340638", nullptr, &value, &size, 'i'), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(ReadScannerSettings(OV_INI_FILENAME, "12340638", "Shared", nullptr, &size, 'i'), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(ReadScannerSettings(OV_INI_FILENAME, "12340638", "Shared", &value, nullptr, 'i'), ERR_ILLEGALINPUTBUFFER);
  /* A text buffer keeps its size through the fallbacks. */
  char text[8];
  // Text is found only in the third place searched. "global text" has 11 characters and is cut to
  // 7 plus the terminator; had a miss on the way changed size, the cut would fall elsewhere.
  size = sizeof text;
  EXPECT_EQ(ReadScannerSettings(OV_INI_FILENAME, "12340638", "Text", text, &size, 's'), 0);
  EXPECT_STREQ(text, "global ");
}

TEST_F(SettingsTest, LogsEveryPathWhenDebugging) {
  ScratchDir logs;
  nDebugLevel = 0x8000000F;
  snprintf(DebugPath, sizeof DebugPath, "%s", logs.path().c_str());
  int32_t value;
  uint64_t wide;
  char text[32];
  int size = 4;
  // The results of these calls are ignored, since only the log text matters. Each call takes
  // another way through the lookup: a hit in the series section, a 64-bit number, a text from the
  // global section, a miss, and two calls with bad arguments.
  ReadScannerSettings(OV_INI_FILENAME, "12340638", "SeriesOnly", &value, &size, 'i');
  size = 8;
  ReadScannerSettings(OV_INI_FILENAME, "12340638", "Hex", &wide, &size, 'x');
  size = sizeof text;
  ReadScannerSettings(OV_INI_FILENAME, "12340638", "Text", text, &size, 's');
  ReadScannerSettings(OV_INI_FILENAME, "12340638", "Missing", text, &size, 's');
  ReadIniFile("", "Orvane", "Shared", &value, &size, 'q');
  ReadIniFile(nullptr, "Orvane", "Shared", &value, &size, 'i');
  nDebugLevel = 0;
  std::string log = ReadTextFile(logs.file("DebugLog.Log"));
  EXPECT_NE(log.find("Open INI file succeed! Path="), std::string::npos);
  // The log line names the scanner that was asked for, although the 33 was found in its series
  // section.
  EXPECT_NE(log.find("strPIDVID=12340638, strKeyName=SeriesOnly, cType=i, nDoGetKey=1, nKeyValue=33"),
            std::string::npos);
  EXPECT_NE(log.find("nKeyValue=0x1F"), std::string::npos);
  EXPECT_NE(log.find("nKeyValue=global text"), std::string::npos);
  EXPECT_NE(log.find("Using the wrong parameter."), std::string::npos);
  EXPECT_NE(log.find("Warning!! No INI filename! Use default name."), std::string::npos);
}

/* Folder of the application, then beside the program, then the current directory. */
TEST(SettingsSearch, FolderThenModuleThenCurrentDirectory) {
  char moduleDir[320];
  ASSERT_GT(GetModuleDirectory(sizeof moduleDir, moduleDir), 0u);
  // GetModuleDirectory returns the folder with its closing slash, so the file name is appended
  // without a separator.
  const std::string besideModule = std::string(moduleDir) + OV_INI_FILENAME;
  ScratchDir folder, current;
  ASSERT_EQ(chdir(current.path().c_str()), 0);
  WriteTextFile(besideModule, "[Orvane]\nWhere=2\n");
  WriteTextFile(current.file(OV_INI_FILENAME), "[Orvane]\nWhere=3\n");

  // Every place holds a different number in Where, so the result shows which file was read. When
  // the lookup fails, its code is returned in place of the value.
  auto where = []() {
    int32_t value = 0;
    int size = 4;
    long r = ReadIniFile(OV_INI_FILENAME, "Orvane", "Where", &value, &size, 'i');
    return r == 0 ? static_cast<long>(value) : r;
  };
  EXPECT_EQ(SetIniFolder(folder.path().c_str()), static_cast<int>(folder.path().size()));
  EXPECT_EQ(where(), 2);  /* the folder has no file: the one beside the library */
  WriteTextFile(folder.file(OV_INI_FILENAME), "[Orvane]\nWhere=1\n");
  EXPECT_EQ(where(), 1);
  // The files are removed in the order of the search, each removal uncovering the next place:
  // first the 1 of the folder, then the 2 beside the program, which leaves 3, and at last nothing.
  // The file beside the program lies outside the scratch folders, so it has to be deleted by hand.
  unlink(folder.file(OV_INI_FILENAME).c_str());
  unlink(besideModule.c_str());
  EXPECT_EQ(where(), 3);
  unlink(current.file(OV_INI_FILENAME).c_str());
  EXPECT_EQ(where(), ERR_NODATA);

  /* Other file names ignore the application's folder. */
  WriteTextFile(folder.file("other.ini"), "[Orvane]\nWhere=1\n");
  WriteTextFile(current.file("other.ini"), "[Orvane]\nWhere=3\n");
  int32_t value = 0;
  int size = 4;
  EXPECT_EQ(ReadIniFile("other.ini", "Orvane", "Where", &value, &size, 'i'), 0);
  EXPECT_EQ(value, 3);

  /* A symbolic link named like the settings file is not followed. */
  WriteTextFile(current.file("real.ini"), "[Orvane]\nWhere=4\n");
  // By now neither the program's folder nor the current directory has a file of the default name,
  // so the link is the only candidate. Following it would give 4, and ERR_NODATA shows that it was
  // passed over.
  ASSERT_EQ(symlink(current.file("real.ini").c_str(), folder.file(OV_INI_FILENAME).c_str()), 0);
  EXPECT_EQ(where(), ERR_NODATA);
  // The global folder is cleared and the scratch directory left before both ScratchDir objects go
  // out of scope.
  SetIniFolder(nullptr);
  ASSERT_EQ(chdir("/"), 0);
}

TEST(SettingsSearch, IniFolderSeparatorsAndLimits) {
  EXPECT_EQ(SetIniFolder("/some/where"), 11);
  EXPECT_EQ(SetIniFolder("C:\\where\\"), 9);
  EXPECT_EQ(SetIniFolder(""), 0);
  // The result is the length of the accepted folder, and 259 characters are the most it takes.
  // Clearing with an empty text or null also returns 0, so a caller cannot tell a refusal from a
  // clear by the result alone.
  EXPECT_EQ(SetIniFolder(std::string(259, 'a').c_str()), 259);
  EXPECT_EQ(SetIniFolder(std::string(260, 'a').c_str()), 0);  /* refused, never cut */
  EXPECT_EQ(SetIniFolder(nullptr), 0);
}

TEST_F(SettingsTest, SectionCacheServesFiveAndScansTheRest) {
  std::string text;
  for (int i = 1; i <= 7; ++i) text += "[S" + std::to_string(i) + "]\nK=" + std::to_string(i) + "\n";
  WriteTextFile(dir_.file(OV_INI_FILENAME), text);
  // The second round asks for sections that have all been looked up before. Each K equals the
  // number of its section, so a position remembered for the wrong section would show up as another
  // number. Lower-case names also check that remembered sections are matched without regard to
  // case.
  for (int round = 0; round < 2; ++round)
    for (int i = 1; i <= 7; ++i) {
      int32_t value = 0;
      int size = 4;
      ASSERT_EQ(ReadIniFile(OV_INI_FILENAME, ("s" + std::to_string(i)).c_str(), "K", &value, &size, 'i'), 0);
      EXPECT_EQ(value, i);
    }
}

TEST_F(SettingsTest, SectionCacheFollowsTheFile) {
  auto read = [](const char* section) {
    int32_t value = 0;
    int size = 4;
    long r = ReadIniFile(OV_INI_FILENAME, section, "K", &value, &size, 'i');
    return r == 0 ? static_cast<long>(value) : r;
  };
  const std::string path = dir_.file(OV_INI_FILENAME);
  // [A] takes 8 bytes here, so [B] starts at offset 8 of a 16-byte file. Reading both sections
  // gives the library positions that the next rewrites make wrong.
  WriteTextFile(path, "[A]\nK=1\n[B]\nK=2\n");
  EXPECT_EQ(read("B"), 2);
  EXPECT_EQ(read("A"), 1);

  /* A new file of another size: B now lies before its old offset. */
  WriteTextFile(path, "[B]\nK=20\n[A]\nK=10\n");
  // The file is now 18 bytes long, with [B] at offset 0 and [A] at 9. A search for B that started
  // from the old offset 8 would already be past its header.
  EXPECT_EQ(read("B"), 20);
  EXPECT_EQ(read("A"), 10);

  /* Same size, other layout, other modification time: A now lies before its old offset. */
  WriteTextFile(path, "[A]\nK=11\n[B]\nK=21\n");
  // This file has 18 bytes like the one before, so its size cannot reveal the change. The time is
  // set by hand because two writes in quick succession could carry the same time stamp, and then
  // nothing would mark the file as new.
  struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(read("A"), 11);
  EXPECT_EQ(read("B"), 21);

  /* Another folder with its own file. */
  ScratchDir other;
  WriteTextFile(other.file(OV_INI_FILENAME), "[B]\nK=5\n");
  SetIniFolder(other.path().c_str());
  EXPECT_EQ(read("B"), 5);
  // The current directory still has a file with [A], but the search settles on the first file it
  // finds and does not go on to the next place when a section is missing there.
  EXPECT_EQ(read("A"), SS_NOTFOUND);
}

TEST_F(SettingsTest, OverlongLinesMissingBracketsAndBinaryBytes) {
  std::string text = "[Orvane]\n";
  text += std::string(600, 'A') + "\n";                       /* several pieces, none a key */
  text += ";" + std::string(300, 'c') + "Hidden=9\n";          /* an overlong comment is skipped whole */
  // A piece holds at most 259 characters, so the run of x fills the first one exactly and
  // "Split=5" begins the second. One x more or less would change the name that is seen.
  text += std::string(259, 'x') + "Split=5\n";                 /* the second piece is a line of its own */
  text += "[" + std::string(400, 'S') + "]\n";                 /* an overlong header is no header */
  text += "Key=" + std::string(500, '7') + "\n";
  // This key follows an overlong header and an overlong value. Finding it under Orvane shows that
  // the header did not end the section and that reading picks up again at the next line feed.
  text += "After=8\n";
  WriteTextFile(dir_.file(OV_INI_FILENAME), text);
  int32_t value = 0;
  int size = 4;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Hidden", &value, &size, 'i'), SS_NOTFOUND);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Split", &value, &size, 'i'), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "After", &value, &size, 'i'), 0);
  EXPECT_EQ(value, 8);
  char small[4];
  size = sizeof small;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Key", small, &size, 's'), 0);
  EXPECT_STREQ(small, "777");

  /* Binary bytes with NULs, no line feed at the end, brackets and equals signs. */
  unsigned seed = 12345;
  static const char kHead[] = "[Orvane]\nGood=6\nK\0ey=1\n[Bin\0]\n";
  // The length is passed because the head contains NUL bytes, and a string built from the pointer
  // alone would end after the first "K". The minus one leaves out the literal's own terminator.
  std::string binary(kHead, sizeof kHead - 1);
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>(seed >> 16);
    // Structural characters are forced in at steps of 97, 89 and 83 to make broken headers and
    // keys frequent. Where steps coincide the later line wins, so index 0 ends up as "]". The
    // fixed seed gives the same bytes on every run.
    if (i % 97 == 0) c = '[';
    if (i % 89 == 0) c = '=';
    if (i % 83 == 0) c = ']';
    binary.push_back(c);
  }
  WriteTextFile(dir_.file(OV_INI_FILENAME), binary);
  size = 4;
  EXPECT_EQ(ReadIniFile(OV_INI_FILENAME, "Orvane", "Good", &value, &size, 'i'), 0);
  EXPECT_EQ(value, 6);
  // "K" and "ey" are the two halves of the key split by a NUL in the head. The results below are
  // not checked, because the point is that lookups over such bytes return at all.
  const char* keys[] = {"K", "ey", "Zz", ""};
  for (const char* key : keys)
    for (char type : {'i', 'x', 's'}) {
      char out[300];
      size = type == 'x' ? 8 : sizeof out;
      ReadIniFile(OV_INI_FILENAME, "Bin", key, out, &size, type);
      size = type == 'x' ? 8 : sizeof out;
      ReadIniFile(OV_INI_FILENAME, nullptr, key, out, &size, type);
    }
}

TEST(ModuleDirectory, IsTheProgramFolder) {
  char exe[4096];
  // readlink adds no terminator, so one byte is kept free for the NUL written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string folder(exe);
  folder = folder.substr(0, folder.rfind('/') + 1);
  char out[320];
  EXPECT_EQ(GetModuleDirectory(sizeof out, out), folder.size());
  EXPECT_EQ(std::string(out), folder);
  char tiny[5];
  // A folder that does not fit is cut to size - 1 characters and terminated, and the result is the
  // length written, not the length needed. A full-looking buffer therefore does not prove that the
  // path is complete.
  EXPECT_EQ(GetModuleDirectory(sizeof tiny, tiny), 4u);
  EXPECT_EQ(std::string(tiny), folder.substr(0, 4));
  EXPECT_EQ(GetModuleDirectory(0, out), 0u);
  EXPECT_EQ(GetModuleDirectory(10, nullptr), 0u);
}

TEST(PipeLine, CutsJoinsAndEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char data[] = "abc\nlonglinexxxx\n\nlast";
  ASSERT_EQ(write(fds[1], data, sizeof data - 1), static_cast<ssize_t>(sizeof data - 1));
  // The write end must be closed before reading, or the reader would wait for more data after
  // "last" and never see the end.
  close(fds[1]);
  // Four characters fit in a line, so "longlinexxxx" comes back as three pieces. The last piece is
  // exactly full, yet the line feed after it adds no empty piece: the one empty entry expected
  // below comes from the blank line.
  char line[5], buffer[4];
  // The position starts as null and is handed back on each call together with the same buffer,
  // since bytes read ahead for the next line stay there between calls.
  char* pos = nullptr;
  std::vector<std::string> lines;
  long r;
  while ((r = ReadPipeLine(fds[0], line, sizeof line, buffer, sizeof buffer, &pos)) == 0) lines.push_back(line);
  close(fds[0]);
  // An unterminated last line is still delivered with result 0; only the call after it returns -1.
  EXPECT_EQ(r, -1);
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "long", "line", "xxxx", "", "last"}));
  EXPECT_EQ(ReadPipeLine(-1, line, 0, buffer, sizeof buffer, &pos), -1);
}

TEST(ParseNumber, Table) {
  // A result of 0 stands for the number zero as well as for any refused text, so callers cannot
  // tell them apart. "04294967295" is refused although its value fits in 32 bits, and trailing
  // letters spoil the whole number instead of ending it.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"0", 0},          {"123", 123},       {"4294967295", 4294967295u}, {"4294967296", 0},
      {"04294967295", 0}, {"12a", 0},        {"0x1F", 31},                {"0XaBcD", 0xABCD},
      {"0xFFFFFFFF", 0xFFFFFFFFu},           {"0x1FFFFFFFF", 0},          {"0x", 0},
      {"0xG1", 0},       {"", 0},            {"-1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
  EXPECT_EQ(ParseNumber(nullptr), 0u);
}

class DebugConfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("Debug.conf");
    WriteTextFile(path_, "Level 123\nname   hello   more\n\n   \n  indented 5\nHEX 0x10\nneg -7\n");
    // The mode is set explicitly because the reader ignores files that group or others may write,
    // and the mode of a new file depends on the umask of whoever runs the tests.
    chmod(path_.c_str(), 0644);
  }
  ScratchDir dir_;
  std::string path_;
};

TEST_F(DebugConfTest, ReadsKeysByType) {
  // The fourth argument picks the type: 0 a signed decimal, 1 a text, 2 a hexadecimal number,
  // where 0x10 gives 16. Starting from -1 makes sure that a later 0 was written by the call.
  int32_t number = -1;
  EXPECT_EQ(ReadDebugConfFile(path_.c_str(), "level", &number, 0, sizeof number), 0);
  EXPECT_EQ(number, 123);
  EXPECT_EQ(ReadDebugConfFile(path_.c_str(), "neg", &number, 0, sizeof number), 0);
  EXPECT_EQ(number, -7);
  uint32_t hex = 0;
  EXPECT_EQ(ReadDebugConfFile(path_.c_str(), "hex", &hex, 2, sizeof hex), 0);
  EXPECT_EQ(hex, 16u);
  char text[8];
  EXPECT_EQ(ReadDebugConfFile(path_.c_str(), "NAME", text, 1, sizeof text), 0);
  // A text value is one word: the blanks after the key are skipped and "more" is dropped.
  EXPECT_STREQ(text, "hello");
  char small[5];
  // "hello" needs six bytes with its terminator. Unlike ReadIniFile, this reader reports a cut
  // text as a failure, though it still leaves the terminated "hell" in the buffer.
  EXPECT_EQ(ReadDebugConfFile(path_.c_str(), "name", small, 1, sizeof small), SS_MODULEFAILURE);
  EXPECT_STREQ(small, "hell");
  number = -1;
  EXPECT_EQ(ReadDebugConfFile(path_.c_str(), "missing", &number, 0, sizeof number), 0);
  EXPECT_EQ(number, 0);  /* zero-filled */
  EXPECT_EQ(ReadDebugConfFile(dir_.file("absent").c_str(), "level", &number, 0, sizeof number), 0);
  EXPECT_EQ(number, 0);
}

TEST_F(DebugConfTest, IgnoresFilesOthersCouldWrite) {
  // An ignored file looks like a missing key, so 0 here means refused and 123 means read.
  auto level = [](const std::string& path) {
    int32_t number = -1;
    ReadDebugConfFile(path.c_str(), "level", &number, 0, sizeof number);
    return number;
  };
  ASSERT_EQ(level(path_), 123);
  chmod(path_.c_str(), 0664);
  EXPECT_EQ(level(path_), 0);
  chmod(path_.c_str(), 0646);
  EXPECT_EQ(level(path_), 0);
  // Going back to 0600 makes the file readable again, so a refusal is not remembered. It also
  // leaves the link below pointing at an acceptable file, so only the link itself can be the
  // reason for the 0.
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(level(path_), 123);
  const std::string link = dir_.file("link.conf");
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  EXPECT_EQ(level(link), 0);
  // Nothing ever writes to this pipe, so a reader that opened it in the ordinary blocking way
  // would hang the test.
  mkfifo(dir_.file("fifo").c_str(), 0600);
  EXPECT_EQ(level(dir_.file("fifo")), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);  /* nobody */
    EXPECT_EQ(level(path_), 0);
  }
}

/* --- identification ------------------------------------------------------------ */

std::vector<OvUsbId> g_fakeDevices;
// Counting the calls lets tests prove that a device was identified without touching the bus.
int g_enumerations = 0;
bool FakeUsb(std::vector<OvUsbId>* devices) {
  ++g_enumerations;
  *devices = g_fakeDevices;
  return true;
}

class IdentifyTest : public SettingsTest {
 protected:
  void SetUp() override {
    // The base class comes first because identification looks for sections in the settings file it
    // writes. The matches are cleared afterwards, since the library keeps them for the whole
    // process.
    SettingsTest::SetUp();
    g_enumerations = 0;
    g_fakeDevices.clear();
    SetMatchedDevice(nullptr, 0, 0);
    SetLastMatchedDevice(nullptr);
  }
  std::string Matched() {
    // The extra zero byte ends the text even when the call fills all OV_MATCHED_DEVICE_SIZE bytes.
    // Last() has no such byte and bounds its length with strnlen instead.
    char out[OV_MATCHED_DEVICE_SIZE + 1] = {0};
    GetMatchedDevice(out, OV_MATCHED_DEVICE_SIZE);
    return out;
  }
  std::string Last() {
    char out[OV_MATCHED_DEVICE_SIZE];
    GetLastMatchedDevice(out);
    return std::string(out, strnlen(out, sizeof out));
  }
};

TEST_F(IdentifyTest, DeviceTextWithSectionNeedsNoUsb) {
  IdentifyConnectedDeviceWith("vid_0638&pid_1234", OV_IDENTIFY_PRIORITY, FakeUsb);
  EXPECT_EQ(g_enumerations, 0);
  // The identifier puts the product before the vendor: vid_0638 and pid_1234 become 12340638,
  // which is also the section name.
  EXPECT_EQ(Matched(), "12340638");
  int32_t value = 0;
  int size = 4;
  char device[OV_MATCHED_DEVICE_SIZE];
  GetMatchedDevice(device, sizeof device);
  EXPECT_EQ(ReadScannerSettings(OV_INI_FILENAME, device, "SeriesOnly", &value, &size, 'i'), 0);
  EXPECT_EQ(value, 33);
}

TEST_F(IdentifyTest, EnumerationTakesTheFirstDeviceWithASection) {
  // Each pair is vendor, then product. The first two have no section of their own, the third gives
  // 12340638, and the fourth stands behind it to show that the walk takes the first match.
  g_fakeDevices = {{0x1111, 0x2222}, {0x0000, 0x1234}, {0x0638, 0x1234}, {0x0638, 0x5678}};
  EXPECT_EQ(DeviceMatchWith(0, nullptr, 0, nullptr, FakeUsb), 255);
  EXPECT_EQ(g_enumerations, 1);
  EXPECT_EQ(Last(), "12340638");
  /* A device text without a section falls back to the walk. */
  SetLastMatchedDevice(nullptr);
  EXPECT_EQ(DeviceMatchWith(0, "", 0, "vid_9999&pid_9999", FakeUsb), 255);
  EXPECT_EQ(Last(), "12340638");
  /* Nothing with a section: the last match stays empty. */
  SetLastMatchedDevice(nullptr);
  g_fakeDevices = {{0x1111, 0x2222}};
  IdentifyConnectedDeviceWith(nullptr, OV_IDENTIFY_PRIORITY, FakeUsb);
  EXPECT_EQ(Matched(), "");
}

TEST_F(IdentifyTest, PatternsSearchAVendor) {
  g_fakeDevices = {{0x1111, 0x2222}, {0x0638, 0x9999}};
  EXPECT_EQ(DeviceMatchWith(0, "vid_0638", 8, nullptr, FakeUsb), 1);
  EXPECT_EQ(Last(), "99990638");  /* taken even without a section */
  SetLastMatchedDevice(nullptr);
  EXPECT_EQ(DeviceMatchWith(0, "vid_0638&pid_1234", 17, nullptr, FakeUsb), 0);  /* that product is absent */
  EXPECT_EQ(Last(), "");
  EXPECT_EQ(DeviceMatchWith(0, "VID_0638&PID_1234", 17, "vid_0638&pid_1234", FakeUsb), 1);  /* simulated */
  EXPECT_EQ(Last(), "12340638");
  SetLastMatchedDevice(nullptr);
  // The result 1 only says that the search was carried out: neither fake device has a section, so
  // the last match stays empty.
  EXPECT_EQ(DeviceMatchWith(0, "vid_zzzz", 8, nullptr, FakeUsb), 1);  /* no vendor: any device with settings */
  EXPECT_EQ(Last(), "");
}

TEST_F(IdentifyTest, MatchedDevicePriorities) {
  // The arguments are text, length and priority. A lower priority such as 3 is refused with 0
  // while 64 holds, but an equal one replaces the match. The length limits what is taken, and 40
  // characters are cut to 24.
  EXPECT_EQ(SetMatchedDevice("12340638", 8, 64), 8);
  EXPECT_EQ(SetMatchedDevice("AAAABBBB", 8, 3), 0);
  EXPECT_EQ(Matched(), "12340638");
  EXPECT_EQ(SetMatchedDevice("AAAABBBB", 4, 64), 4);
  EXPECT_EQ(Matched(), "AAAA");
  EXPECT_EQ(SetMatchedDevice(std::string(40, 'C').c_str(), 40, 64), 24);
  char out[OV_MATCHED_DEVICE_SIZE];
  EXPECT_EQ(GetMatchedDevice(out, sizeof out), 24);
  EXPECT_EQ(GetMatchedDevice(out, 8), 8);
  EXPECT_EQ(SetMatchedDevice(nullptr, 8, 64), 0);
  EXPECT_EQ(Matched(), "");
  EXPECT_EQ(SetMatchedDevice("12340638", 8, 3), 8);  /* cleared: priority starts over */
  EXPECT_EQ(SetLastMatchedDevice("123456789ABC"), 8);
  EXPECT_EQ(Last(), "12345678");
}

TEST_F(IdentifyTest, RetryReturnsTheFirstMatchOrGivesUp) {
  // DeviceMatchRetry takes no enumerator, so unlike the tests above this one does not use the fake
  // devices. Empty and null patterns, a count of 0 and a null list all end with 0.
  const char* none[] = {"", nullptr};
  EXPECT_EQ(DeviceMatchRetry(2, none), 0);
  EXPECT_EQ(DeviceMatchRetry(0, none), 0);
  EXPECT_EQ(DeviceMatchRetry(1, nullptr), 0);
  const char* anyDevice[] = {"", "vid_zzzz"};  /* no vendor: a search for any device, result 1 */
  EXPECT_EQ(DeviceMatchRetry(2, anyDevice), 1);
  const char* absent[] = {"vid_fffe&pid_fffe"};  /* no such device: six passes, then 0 */
  EXPECT_EQ(DeviceMatchRetry(1, absent), 0);
}

TEST(ProductSettings, DefaultsByIndex) {
  ProductSetting_Get(0, nullptr, 0, nullptr);
  struct Case {
    unsigned index;
    uint64_t value;
  } bytes[] = {{1, 20}, {2, 25}, {3, 0}, {4, 0}, {5, 50}, {6, 50}, {8, 37}, {40, 20}};
  for (const Case& c : bytes) {
    // The filler covers all eight bytes, so a default written with fewer would leave part of it
    // and fail the comparison.
    uint64_t out = 0xDEADBEEFDEADBEEFull;
    EXPECT_EQ(ProductSetting_Get(0, nullptr, c.index, &out), 0);
    EXPECT_EQ(out, c.value) << c.index;
  }
  for (unsigned index = 35; index <= 39; ++index) {
    double out = 0;
    ProductSetting_Get(0, nullptr, index, &out);
    EXPECT_EQ(out, index == 39 ? 12.7 : 2.0) << index;
  }
  uint8_t one[2] = {0xAA, 0xAA};
  ProductSetting_Get(0, nullptr, 41, one);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1], 0xAA);  /* a single byte */
  // These indexes have no default, and the output must stay as the caller left it, so a caller has
  // to set its variable beforehand.
  for (unsigned index : {7u, 42u, 1000u}) {
    uint64_t out = 77;
    ProductSetting_Get(0, nullptr, index, &out);
    EXPECT_EQ(out, 77u) << index;
  }
  int32_t same = -1;
  ProductSetting_Get(0, "12340638", 34, &same);
  EXPECT_EQ(same, 0);
  ProductSetting_Get(0, "1", 34, &same);  /* short identifiers are read within their length */
  EXPECT_EQ(same, 0);
  EXPECT_EQ(ProductSetting_Get(0, nullptr, 1, nullptr), 0);
}

TEST(SmallEntries, DeviceValueAndByteReversal) {
  uint8_t out[6] = {1, 2, 3, 4, 5, 6};
  // The call succeeds and zeroes just the four bytes asked for; the 5 and 6 behind them show that
  // it stays within the length.
  EXPECT_EQ(ReadDeviceValue("k", "n", out, 0, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0, 0, 0, 5, 6}));
  uint8_t bytes[5] = {1, 2, 3, 4, 5};
  ReverseBytes(bytes, 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{5, 4, 3, 2, 1}));
  // Only the first four of 5, 4, 3, 2, 1 are turned round, giving 2, 3, 4, 5, and the last 1 stays
  // in place.
  ReverseBytes(bytes, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{2, 3, 4, 5, 1}));
  ReverseBytes(nullptr, 4);
}

}  // namespace
