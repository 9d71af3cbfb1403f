/*
 * exports_test.cpp - the exported functions of the driver built over the
 * emulator: life cycle of the device object, TRUE and FALSE defaults, and a
 * table of bad input to every export that takes a pointer or a size
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scandrv.h"
#include "scanner_model.h"

namespace {

// Calls the exports directly and checks return values, the stored status and the operation codes
// that reach the emulator. Each test uses the Driver fixture, which attaches its own model and, on
// leaving, terminates the driver and detaches. The device object belongs to the driver library and
// not to the fixture, so that cleanup is what keeps one test's state out of the next. Reading the
// status through LastStatus also clears it while a device object exists, so a check for 0 means
// that nothing was reported since the previous read.
long LastStatus() {
  long s = -1;
  EXPECT_TRUE(GetLastStatusCode(nullptr, &s));
  return s;
}

// The destructor body runs before the model member is destroyed, so the device object is gone and
// the emulator detached while the model still exists. The result of TerminateDriver is ignored
// because a test may already have terminated the driver itself.
struct Driver {
  scanemu::ScannerModel model;
  explicit Driver(bool initialise = true) {
    model.SetCapability({0x00, 0x00});
    scanemu::Attach(&model);
    if (initialise) {
      EXPECT_TRUE(InitializeDriver());
      EXPECT_TRUE(InitializeScanner());
    }
  }
  ~Driver() {
    TerminateDriver();
    scanemu::Attach(nullptr);
  }
};

TEST(Exports, LifeCycleOfTheDeviceObject) {
  // The result is ignored since an earlier test may or may not have left a device object; either
  // way the next call must find none.
  TerminateDriver();
  EXPECT_FALSE(TerminateDriver()) << "no device object";
  BYTE code = 0;
  EXPECT_TRUE(GetScannerStatus(nullptr, nullptr, nullptr, &code));
  EXPECT_EQ(code, 250);
  EXPECT_FALSE(LampOn());
  EXPECT_FALSE(ReadEdgeData(nullptr, 0)) << "even TRUE defaults need a device object";
  // Returns nothing, so the check is simply that it comes back when there is no device object.
  DoCancel();
  {
    Driver d;
    /* A second initialisation replaces the object and keeps working. */
    EXPECT_TRUE(InitializeDriver());
    EXPECT_TRUE(InitializeScanner());
    EXPECT_TRUE(LampOn());
    /* StartScanJob alone sends nothing. */
    d.model.ClearLog();
    // The log was cleared just before, so codes sent by the initialisation and LampOn cannot hide
    // in the check that follows.
    EXPECT_TRUE(StartScanJob());
    EXPECT_TRUE(d.model.OpCodes().empty());
    DoCancel();
    // The fixture's destructor will call TerminateDriver again, which then just returns FALSE.
    EXPECT_TRUE(TerminateDriver());
    EXPECT_FALSE(TerminateDriver());
  }
  long s = 0;
  // The first argument is not a usable address; the call has to succeed without following it.
  EXPECT_TRUE(GetLastStatusCode(reinterpret_cast<void*>(0x1), &s));
  EXPECT_EQ(s, 250);
}

TEST(Exports, DefaultsAndStubsLeaveTheirParametersAlone) {
  Driver d;
  LeadingSizeEdgeData edge;
  // A recognisable filler: a 16-bit field left untouched reads back as 0x5A5A.
  memset(&edge, 0x5A, sizeof(edge));
  EXPECT_TRUE(ReadEdgeData(&edge, 0));
  // The unary plus makes a temporary int. EXPECT_EQ takes its arguments by reference, and a
  // reference cannot be bound to a packed or bit-field member.
  EXPECT_EQ(+edge.LeadingEdgeFletbed, 0x5A5A);
  float mag = 2.5f, v = 1.5f, h = 3.5f;
  EXPECT_TRUE(SetImageVerticalMag(1.0f));
  // The getter does not return what was just set: mag keeps 2.5f and does not become 1.0f. The
  // value is exact in binary, so comparing with == is sound.
  EXPECT_TRUE(GetImageVerticalMag(&mag));
  EXPECT_EQ(mag, 2.5f);
  EXPECT_TRUE(GetImgSkewDegree(&v, &h));
  EXPECT_EQ(v, 1.5f);
  short lead = 7, side = 8;
  EXPECT_TRUE(SetAdjEdgeData(1, 2));
  // The same holds here: lead stays 7 although 1 was set.
  EXPECT_TRUE(GetAdjEdgeData(&lead, &side));
  EXPECT_EQ(lead, 7);
  EXPECT_TRUE(ReadPrintableArea(nullptr));
  EXPECT_TRUE(GetEOPStatus());
  EXPECT_TRUE(CheckPushButton(nullptr));
  EXPECT_TRUE(ResetPushButton());
  EXPECT_TRUE(SendControlRawData(nullptr, nullptr));
  EXPECT_TRUE(DoCalibration(0, 0, 0));
  EXPECT_EQ(LastStatus(), 0);

  /* Inherited FALSE defaults: failure without a status. */
  d.model.ClearLog();
  EXPECT_FALSE(SwitchStrip(1));
  EXPECT_FALSE(SetPrintPortMode(0));
  BYTE buf[8];
  EXPECT_FALSE(ReadNVRAMData(0, 8, buf));
  EXPECT_FALSE(CheckNVMData(nullptr));
  EXPECT_FALSE(MotorSpeedTest(1, 2, 3, 4, 5, 6, 0.5f));
  // Unlike SetGammaTable, a null table leaves no 2005 behind, since the status read below is 0.
  EXPECT_FALSE(SetGamma16BitTable(nullptr, 0, 256));
  EXPECT_FALSE(SendPrintableArea(nullptr));
  EXPECT_FALSE(GetLCDText(nullptr));
  EXPECT_EQ(LastStatus(), 0);
  // Covers the eight calls since ClearLog: none of them sent anything to the device.
  EXPECT_TRUE(d.model.OpCodes().empty());
}

TEST(Exports, TuneScanLengthAndMultifunctionByteCommands) {
  Driver d;
  EXPECT_TRUE(TuneScanLength(0, 600, 1));
  // Drops what the initialisation and TuneScanLength sent, so the comparison below sees only the
  // next two calls.
  d.model.ClearLog();
  EXPECT_TRUE(SendLockStatus(3));
  EXPECT_TRUE(SendMFPPowerOFF(1));
  // One operation code for each call, in call order: 0x004B for the lock status and 0x0053 for the
  // power-off.
  EXPECT_EQ(d.model.OpCodes(), (std::vector<uint16_t>{0x004B, 0x0053}));
  // The null output pointer is accepted here, so this export has no null case in the bad input
  // table.
  EXPECT_TRUE(GeneralOperation(2, 0x4016, 0, 0, nullptr));
}

/* Bad input: every export that takes a pointer or a size. Each case gives
 * FALSE and the status it names (2005 is the application's code of an
 * invalid argument), never a crash. */
TEST(Exports, BadInputTable) {
  // The device object is needed: without one the status would read 250 instead of the codes in the
  // table.
  Driver d;
  // Exactly the one table size SetGammaTable accepts. The case with 257 therefore claims a byte
  // more than the buffer holds and has to be refused before any copying.
  std::vector<BYTE> buf(256, 0);
  // The call is stored and not made while the table is built, so each one runs right before its
  // own status is read.
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    long status;
  };
  // Some lambdas hold buf by reference, so it has to outlive the table. The size 0xFFFFFFFF tests
  // the range check at its limit: adding even 1 to it in 32 bits wraps to 0, which would look
  // small.
  const std::vector<Case> cases = {
      {"GetScannerAbility null", [] { return GetScannerAbility(nullptr); }, 2005},
      {"GetScannerAbilityEx null", [] { return GetScannerAbilityEx(nullptr); }, 2005},
      {"SetScanParameter null", [] { return SetScanParameter(nullptr); }, 2005},
      {"GetADFStatus null", [] { return GetADFStatus(nullptr); }, 2005},
      {"GetLightStatus null", [] { return GetLightStatus(nullptr); }, 2005},
      {"SetGammaTable null", [] { return SetGammaTable(nullptr, 0, 256); }, 2005},
      {"SetGammaTable too small", [&] { return SetGammaTable(buf.data(), 0, 255); }, 2005},
      {"SetGammaTable too large", [&] { return SetGammaTable(buf.data(), 0, 257); }, 2005},
      {"SetGammaTable colour 4", [&] { return SetGammaTable(buf.data(), 4, 256); }, 2005},
      {"ReadScan null buffer", [] { return ReadScan(nullptr, nullptr, 100); }, 2005},
      {"ReadScanEx null", [] { return ReadScanEx(nullptr); }, 2005},
      {"ReadScanEx null buffer",
       [] {
         IO_STATUS s;
         memset(&s, 0, sizeof(s));
         // A non-zero request leaves the null data pointer as the fault under test.
         s.dwRequestedBytes = 100;
         return ReadScanEx(&s);
       },
       2005},
      {"ReadNVMData null", [] { return ReadNVMData(nullptr); }, 2005},
      {"WriteNVMData null", [] { return WriteNVMData(nullptr); }, 2005},
      {"InitializeNVM null", [] { return InitializeNVM(nullptr); }, 2005},
      {"ReadNVRAM null", [] { return ReadNVRAM(nullptr, 128); }, 2005},
      {"SetNVRAMValue null", [] { return SetNVRAMValue(nullptr, 2, 18); }, 2005},
      {"SetNVRAMValue too large", [&] { return SetNVRAMValue(buf.data(), 89, 18); }, 2005},
      {"SetNVRAMValue huge", [&] { return SetNVRAMValue(buf.data(), 0xFFFFFFFFu, 18); }, 2005},
      {"SendEdgeData null", [] { return SendEdgeData(nullptr, 0); }, 2005},
      {"SetMemberOfStructure null",
       [] { return SetMemberOfStructure(TAG_PRE_GAMMA, TAG_PRE_GAMMA_SAMPLE_LIST, nullptr, 0, nullptr); }, 2005},
      {"SendRawDataControl null", [] { return SendRawDataControl(nullptr); }, 2005},
      {"ReadFlashRAMInfo null", [] { return ReadFlashRAMInfo(nullptr); }, 2005},
      {"ReadFlashRAMData null", [] { return ReadFlashRAMData(nullptr, 100, 0); }, 2005},
      {"ReadFlashRAMData size 0", [&] { return ReadFlashRAMData(buf.data(), 0, 0); }, 2005},
      {"ReadFlashRAMData no format", [&] { return ReadFlashRAMData(buf.data(), 256, 0); }, 2005},
      {"WriteFlashRAMData null", [] { return WriteFlashRAMData(nullptr, 100, 0); }, 2005},
      {"GetRawDataInfo null", [] { return GetRawDataInfo(nullptr); }, 2005},
      {"ReadMFPSetting null", [] { return ReadMFPSetting(nullptr, 16, 0); }, 2005},
      {"MFPReadFlashRAMInfo null", [] { return MFPReadFlashRAMInfo(nullptr); }, 2005},
      {"MFPReadFlashRAMData null", [] { return MFPReadFlashRAMData(0, nullptr, 16); }, 2005},
      {"MFPWriteFlashRAMData null", [] { return MFPWriteFlashRAMData(0, nullptr, 16); }, 2005},
      {"ReadBackupInfo null", [] { return ReadBackupInfo(nullptr); }, 2005},
      {"ReadBackupData null", [] { return ReadBackupData(nullptr, 16); }, 2005},
      {"SendFaxBoardData null", [] { return SendFaxBoardData(1, 16, nullptr); }, 2005},
      {"ReadLcdInformation null", [] { return ReadLcdInformation(nullptr); }, 2005},
      {"SendApplistAndCheckSum null", [] { return SendApplistAndCheckSum(16, nullptr); }, 2005},
      /* The status read-outs have nowhere to write: FALSE, the status stays. */
      {"GetScannerStatus null", [] { return GetScannerStatus(nullptr, nullptr, nullptr, nullptr); }, 0},
      {"GetScannerStatusEx null", [] { return GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr); }, 0},
      {"GetLastStatusCode null", [] { return GetLastStatusCode(nullptr, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), FALSE);
    // Reading also clears the status for the next case. The last three cases expect 0, which would
    // fail if the 2005 of an earlier case were still stored.
    EXPECT_EQ(LastStatus(), c.status);
  }
  /* A status set before a failed read-out is still there afterwards. */
  EXPECT_FALSE(GetScannerAbility(nullptr));
  // With nowhere to deliver the status, this call must not consume it either.
  EXPECT_FALSE(GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(LastStatus(), 2005);

  /* A request larger than the page during a job. */
  SCANPARAMETER p;
  memset(&p, 0, sizeof(p));
  p.PixelNum = 64;
  p.LineNum = 10;
  p.ScanMode = 2;
  p.BitsPerPixel = 8;
  p.XRes = p.YRes = 300;
  ASSERT_TRUE(SetScanParameter(&p));
  ASSERT_TRUE(StartScan());
  // The page is 64 * 10 = 640 bytes at 8 bits per pixel, and the buffer really has 641. The
  // refusal therefore comes from the request exceeding the page, not from a short buffer.
  std::vector<BYTE> page(64 * 10 + 1);
  EXPECT_FALSE(ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())));
  // Only some non-zero status is required; the exact code is left open.
  EXPECT_NE(LastStatus(), 0);
  // A refused read does not end the scan, so StopScan still has to succeed.
  EXPECT_TRUE(StopScan());
}

}  // namespace
