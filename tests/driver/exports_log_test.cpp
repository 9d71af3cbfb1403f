/*
 * exports_log_test.cpp - the entry and exit lines the exported functions
 * write into the driver log, against the emulator
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/debug.h"
#include "driver/usbiofile.h"
#include "driver_test_util.h"
#include "scandrv.h"
#include "scanner_model.h"

namespace {

// Turns on the driver log in a temporary folder, makes a series of exported calls against an
// emulator, then reads the log back and compares it with the expected lines in call order. The
// guard has to exist before the first export so that the log lands in its folder, and the log has
// to be read before the guard goes, because its destructor deletes that folder. Count serves the
// opposite check, that certain lines were not written.
size_t Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST(ExportLog, EntryAndExitLines) {
  DebugRootGuard guard("DebugLevel 1\n");
  // Gives the file owner-only access whatever the umask was, before InitializeDriver runs.
  chmod((guard.dir / "Debug.conf").c_str(), 0600);
  scanemu::ScannerModel model;
  model.SetCapability({0x00, 0x00});
  model.SetNVM({});
  scanemu::Attach(&model);
  // The timeout is a static setting that would outlast this test, so it is put back after the last
  // call.
  USBIOFile::SetTransferTimeout(40);

  ASSERT_TRUE(InitializeDriver());
  ASSERT_TRUE(InitializeScanner());
  std::vector<BYTE> gamma(256);
  for (int i = 0; i < 256; ++i) gamma[i] = static_cast<BYTE>(i);
  EXPECT_TRUE(SetGammaTable(gamma.data(), 0, 256));
  EXPECT_TRUE(ResetScanner(nullptr));
  EXPECT_TRUE(StartScanJob());
  EXPECT_TRUE(TuneScanLength(0, 600, 1));
  EXPECT_FALSE(SwitchStrip(1));
  EXPECT_TRUE(SendLockStatus(5));
  // The tag is logged in hexadecimal, so 20 appears below as 0x14.
  EXPECT_TRUE(SetNVRAMValue(nullptr, 0, 20));
  WORD out = 0;
  EXPECT_TRUE(GeneralOperation(1, 2, 7, 0, &out));
  EXPECT_TRUE(SendMFPPowerOFF(2));
  DWORD used = 0;
  // Expected to fail, which yields an exit line with ret=0.
  EXPECT_FALSE(SetMemberOfStructure(TAG_PRE_GAMMA, TAG_PRE_GAMMA_SAMPLE_LIST, &used, 0, &used));
  long status = 0;
  // This call accounts for the GetScannerStatusEx entry and exit lines expected below; the test
  // never calls that export itself.
  EXPECT_TRUE(GetLastStatusCode(nullptr, &status));
  EXPECT_TRUE(ResetPushButton());
  DoCancel();
  EXPECT_TRUE(TerminateDriver());
  EXPECT_FALSE(TerminateDriver());
  BYTE code = 0;
  EXPECT_TRUE(GetScannerStatus(nullptr, nullptr, nullptr, &code));
  scanemu::Attach(nullptr);
  USBIOFile::SetTransferTimeout(USBIOFile::kDefaultTimeoutMs);

  const std::string log = ReadWholeFile(guard.dir / "QT94000Log.txt");
  // The texts are compared byte for byte, uneven spacing included, and their order must follow the
  // calls above.
  const char* const lines[] = {
      "=> BOOL WINAPI InitializeDriver( void )",
      "<= BOOL WINAPI InitializeDriver( void ), ret=1",
      "=> BOOL WINAPI InitializeScanner( void )",
      "<= BOOL WINAPI InitializeScanner( void ), ret=1",
      "=> BOOL WINAPI SetGammaTable(BYTE* GammaTable ,BYTE Color ,WORD Size)",
      "<= BOOL WINAPI SetGammaTable, ret=1",
      "=> BOOL WINAPI ResetScanner(LPSCANPARAMETER pParam)",
      "<= BOOL WINAPI ResetScanner, ret=1",
      "=> BOOL WINAPI StartScanJob(void)",
      "<= BOOL WINAPI StartScanJob, ret=1",
      "DWORD  WINAPI  TuneScanLength(WORD wDirection, WORD wLines, BYTE byPortion)",
      "DWORD WINAPI  SwitchStrip(WORD wStripColor)",
      "=> BOOL WINAPI SendLockStatus( BYTE bLockStatus ) 5",
      "<= BOOL WINAPI SendLockStatus, ret=1",
      "=> BOOL WINAPI SetNVRAMValue( void* pBuffer, DWORD dwBufferSize, WORD wTag ) wTag = 0x14",
      "=> BOOL WINAPI GeneralOperation Tag=2, dataType=7",
      "=> BOOL WINAPI SendMFPPowerOFF Type=2",
      "BOOL  WINAPI  SetMemberOfStructure(...)",
      "<= BOOL WINAPI SetMemberOfStructure, ret=0",
      "=> BOOL WINAPI GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, long *ErrorCode)",
      "<= BOOL WINAPI GetScannerStatusEx, ret=1",
      "=> BOOL WINAPI ResetPushButton( void )",
      "<= BOOL WINAPI ResetPushButton( void ), ret=1",
      "=> void WINAPI DoCancel( void )",
      "<= void WINAPI DoCancel",
      "=> BOOL WINAPI TerminateDriver(void)",
      "<= BOOL WINAPI TerminateDriver, ret=1",
      "<= BOOL WINAPI TerminateDriver, ret=0",
      "=> BOOL WINAPI GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, LPBYTE ErrorCode)",
  };
  size_t from = 0;
  for (const char* text : lines) {
    // The tab and the line end pin both ends of the text, so an expected line cannot match as part
    // of a longer one.
    const std::string line = std::string("\t") + text + "\r\n";
    const size_t at = log.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << text;
    // After a miss the search position stays where it was, so one absent line does not make the
    // later ones fail too. The search resumes at the last hit itself, which works because no text
    // is listed twice.
    if (at != std::string::npos) from = at;
  }
  /* GetLastStatusCode writes no lines of its own; the status read-out
   * without a device object writes no exit line. */
  EXPECT_EQ(Count(log, "GetLastStatusCode"), 0u);
  EXPECT_EQ(Count(log, "<= BOOL WINAPI GetScannerStatus, ret="), 0u);
  EXPECT_EQ(code, 250);
}

}  // namespace
