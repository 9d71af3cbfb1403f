/*
 * lifecycle_test.cpp - initialise and terminate through liborvane.so
 *
 * Each case runs in a process of its own, so the library starts from its
 * load state. What the library did is read back from its debug log.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "orvane.h"
#include "support/settings_files.h"

namespace {

// Drives the library through its exported calls and judges it by the text it logs, with this
// message counted as the sign of a reset. A case writes its INI file first, because the settings
// are picked up during initialisation. Logging is turned on either by SetDebugMode, which sends it
// to logs_, or by debug keys in the INI file, which name a folder below dir_. The log is appended
// to across calls, so expected counts are running totals. Initialisations are paired with
// terminations to bring the library's count back to zero.
const char kReset[] = "Reset the algorithms (BGP, CDC, M2S, JPG, PCR, CFP) state.";

class LifeCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    SetOrvaneINIPath(dir_.path().c_str());
  }
  void TearDown() override {
    // The scratch folders are destroyed after TearDown, so the process must have left dir_ by
    // then.
    if (chdir("/") != 0) ADD_FAILURE();
  }
  void WriteIni(const std::string& text) { WriteTextFile(dir_.file("Orvane.ini"), text); }
  std::string Log(const std::string& folder) { return ReadTextFile(folder + "/DebugLog.Log"); }
  ScratchDir dir_;
  ScratchDir logs_;
};

// The count goes 1, 2, 1, 0, and the reset is logged only on reaching 1 from zero and on reaching
// 0, giving totals of 1, 1, 1 and 2.
TEST_F(LifeCycleTest, ResetsOnlyAtFirstInitialisationAndFinalTermination) {
  WriteIni("[Orvane]\nShared=1\n");
  SetDebugMode(3, logs_.path().c_str());
  EXPECT_EQ(InitializeLib("app"), 0);
  EXPECT_EQ(CountOccurrences(Log(logs_.path()), kReset), 1);
  EXPECT_EQ(InitializeLib("app"), 0);
  EXPECT_EQ(CountOccurrences(Log(logs_.path()), kReset), 1);
  EXPECT_NE(Log(logs_.path()).find("OVInitializeCount = 2"), std::string::npos);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(CountOccurrences(Log(logs_.path()), kReset), 1);
  EXPECT_NE(Log(logs_.path()).find("Out: TerminateLib, nOVInitializeCount = 1"), std::string::npos);
  EXPECT_EQ(TerminateLib(), 0);
  std::string log = Log(logs_.path());
  EXPECT_EQ(CountOccurrences(log, kReset), 2);
  EXPECT_NE(log.find(std::string(kReset) + " nOVInitializeCount = 0"), std::string::npos);
  /* A new first initialisation does everything again. */
  EXPECT_EQ(InitializeLibEx("app", nullptr), 0);
  EXPECT_EQ(CountOccurrences(Log(logs_.path()), kReset), 3);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(CountOccurrences(Log(logs_.path()), kReset), 4);
}

// The count stops at zero instead of going negative: both terminations log 0, and the
// initialisation after them logs 1.
TEST_F(LifeCycleTest, TerminateWithoutInitialisationIsFinal) {
  SetDebugMode(3, logs_.path().c_str());
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(TerminateLib(), 0);
  std::string log = Log(logs_.path());
  EXPECT_EQ(CountOccurrences(log, std::string(kReset) + " nOVInitializeCount = 0"), 2);
  EXPECT_EQ(InitializeLib(nullptr), 0);
  EXPECT_NE(Log(logs_.path()).find("Out: Success, OVInitializeCount = 1,"), std::string::npos);
  TerminateLib();
}

TEST(Version, TextAndBadArguments) {
  char text[20];
  memset(text, 'z', sizeof text);
  EXPECT_EQ(GetOrvaneVersion(sizeof text, text), 9);
  EXPECT_STREQ(text, "1.2.202.0");
  EXPECT_EQ(GetOrvaneVersion(4, text), 4);
  // Four bytes leave no room for a terminator, so exactly four characters are compared.
  EXPECT_EQ(std::string(text, 4), "1.2.");
  EXPECT_EQ(GetOrvaneVersion(0, text), ERR_BADVALUE);
  EXPECT_EQ(GetOrvaneVersion(-5, text), ERR_BADVALUE);
  EXPECT_EQ(GetOrvaneVersion(20, nullptr), ERR_BADVALUE);
}

TEST_F(LifeCycleTest, DebugSettingsComeFromTheGlobalSection) {
  const std::string folder = dir_.file("dbg");
  WriteIni("[Orvane]\nDEBUGLEVEL=0x40000002\nDEBUGPATH=" + folder + "\n");
  EXPECT_EQ(InitializeLib("app"), 0);
  std::string log = Log(folder);
  // A low part of 2 is raised to 3 while bit 30 stays set. Level 1 becomes 3 as well in a later
  // case, and 5 is left as it is.
  EXPECT_NE(log.find("DebugLevel = 0x40000003"), std::string::npos) << log;
  // The configured folder has no trailing slash; the library adds one.
  EXPECT_NE(log.find("HasReadFromINI=1, nDebugLevel=0x40000003, DebugPath=" + folder + "/"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The folder did not exist before, so these are the permissions the library created it with.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  TerminateLib();
}

TEST_F(LifeCycleTest, DebugImagesNeedALevel) {
  const std::string folder = dir_.file("dbg");
  WriteIni("[Orvane]\nDEBUGLEVEL=5\nDEBUGIMAGE=1\nDEBUGPATH=" + folder + "/\n");
  InitializeLib("app");
  // DEBUGIMAGE=1 contributes 0x40000000 to the configured level 5.
  EXPECT_NE(Log(folder).find("DebugLevel = 0x40000005"), std::string::npos);
  TerminateLib();
}

TEST_F(LifeCycleTest, SetDebugModeBeforeInitialisationKeepsItsFolder) {
  WriteIni("[Orvane]\nShared=1\n");
  EXPECT_EQ(SetDebugMode(1, logs_.path().c_str()), 0);
  InitializeLib("app");
  std::string log = Log(logs_.path());
  EXPECT_NE(log.find("***** Current Path : "), std::string::npos);
  EXPECT_NE(log.find("***** Orvane version: 1.2.202.0, OpenMP=1"), std::string::npos);
  EXPECT_NE(log.find("DebugLevel = 0x3\n"), std::string::npos);
  TerminateLib();
}

// The INI file names a level but no folder, so level 5 replaces the 1 set by the call while the
// log stays in the folder given there.
TEST_F(LifeCycleTest, IniLevelOverridesSetDebugMode) {
  WriteIni("[Orvane]\nDEBUGLEVEL=0x5\n");
  SetDebugMode(1, logs_.path().c_str());
  InitializeLib("app");
  EXPECT_NE(Log(logs_.path()).find("DebugLevel = 0x5\n"), std::string::npos);
  TerminateLib();
}

TEST_F(LifeCycleTest, ResultWordEndsAllOnes) {
  // Starting from 7 shows that the word is really written, not just left alone.
  uint32_t word = 7;
  EXPECT_EQ(InitializeLibEx2("app", nullptr, nullptr, 0, &word), 0);
  EXPECT_EQ(word, 0xFFFFFFFFu);
  word = 7;
  EXPECT_EQ(InitializeLibEx("app", &word), 0);
  EXPECT_EQ(word, 0xFFFFFFFFu);
  EXPECT_EQ(InitializeLibEx2("app", nullptr, nullptr, 0, nullptr), 0);
  // Three initialisations succeeded above, including the one with a null result word, so three
  // terminations are needed.
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(TerminateLib(), 0);
}

TEST_F(LifeCycleTest, DeviceTextIdentifiesTheScanner) {
  WriteIni("[Orvane]\nShared=1\n[12340638]\nShared=2\n");
  SetDebugMode(3, logs_.path().c_str());
  // The device text gives the vendor first, whereas the matched section name starts with the
  // product.
  EXPECT_EQ(InitializeLibEx2("app", "vid_0638&pid_1234", nullptr, 0, nullptr), 0);
  std::string log = Log(logs_.path());
  EXPECT_NE(log.find("Device matched INI settings. VIDPID=12340638"), std::string::npos);
  EXPECT_NE(log.find("Set matched device=12340638"), std::string::npos);
  TerminateLib();
}

TEST_F(LifeCycleTest, CustomerModelIsReadAtFirstInitialisation) {
  WriteIni("[Orvane]\nCustomerModel=1\n");
  SetDebugMode(3, logs_.path().c_str());
  InitializeLib("app");
  EXPECT_NE(Log(logs_.path()).find("Customer model: IsMarlisle=1"), std::string::npos);
  TerminateLib();
  // Changed only after the final termination, so the next initialisation is again a first one and
  // reads the new value.
  WriteIni("[Orvane]\nCustomerModel=0\n");
  InitializeLib("app");
  EXPECT_NE(Log(logs_.path()).find("Customer model: IsMarlisle=0"), std::string::npos);
  TerminateLib();
}

TEST_F(LifeCycleTest, SmallExports) {
  SetDebugMode(3, logs_.path().c_str());
  long status = 5;
  EXPECT_EQ(IdentifyProductSetting("12340638", nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(IdentifyProductSetting(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SetAndroidAssetManager(nullptr, 0), 0);
  // A null body with length -1 must still pass through and log both its entry and its exit, like
  // the call with a real body.
  Zephra_UploadData_Interface(nullptr, -1, nullptr, nullptr, nullptr, 0);
  Zephra_UploadData_Interface("body", 4, "type", "file", nullptr, 0);
  std::string log = Log(logs_.path());
  EXPECT_EQ(CountOccurrences(log, "Zephra_UploadData_Interface In"), 2);
  EXPECT_EQ(CountOccurrences(log, "Zephra_UploadData_Interface out"), 2);
  EXPECT_NE(log.find("In: ID=0x12340638, DataFile=(null)"), std::string::npos);
  EXPECT_EQ(SetOrvaneINIPath(nullptr), 0);
}

}  // namespace
