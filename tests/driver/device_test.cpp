/*
 * device_test.cpp - the device object: finding the scanner, status codes,
 * abilities, device operations and scan parameters, against the emulator
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "driver/swconvert.h"

namespace {

using scanemu::AppendTagText;
using scanemu::AppendTagU16s;

/* A device information stream with the given modes and resolutions. */
std::vector<uint8_t> Stream(std::vector<uint16_t> modes, std::vector<uint16_t> res = {150, 300, 600},
                            std::vector<uint16_t> sources = {0, 1, 2, 3}, uint16_t grayBoundary = 1) {
  std::vector<uint8_t> s;
  AppendTagText(&s, 1, "EMULATED", 12);
  AppendTagText(&s, 2, "EMU-5820", 20);
  AppendTagText(&s, 5, "1.02", 8);
  // One list serves both directions: tags 7 and 8 get the same resolutions, so a case cannot offer
  // different ones for x and y through this helper.
  AppendTagU16s(&s, 7, res);
  AppendTagU16s(&s, 8, res);
  AppendTagU16s(&s, 9, sources);
  AppendTagU16s(&s, 10, modes);
  AppendTagU16s(&s, 11, {1});
  // A grayBoundary of 8 makes the "pixel boundary" case widen a line of 2501 pixels to 2504.
  AppendTagU16s(&s, 12, {grayBoundary});
  AppendTagU16s(&s, 13, {8});
  AppendTagU16s(&s, 16, {2550});
  AppendTagU16s(&s, 17, {3508});
  AppendTagU16s(&s, 18, {2550});
  AppendTagU16s(&s, 19, {4200});
  AppendTagU16s(&s, 22, {600});
  return s;
}

TEST(Device, NoScannerReportsNotFoundOnce) {
  // The emulator must be detached before the object is made, because the constructor does the
  // search: m_bFound is read straight afterwards.
  scanemu::Attach(nullptr);
  CQT5820 d;
  EXPECT_EQ(d.m_bFound, 0);
  long dw = 0;
  // The dword and byte codes are stored apart and cleared apart. Reading 2019 here leaves the byte
  // code 129 pending for the other call below.
  d.GetScannerStatusEx(nullptr, nullptr, nullptr, &dw);
  EXPECT_EQ(dw, 2019);
  d.GetScannerStatusEx(nullptr, nullptr, nullptr, &dw);
  EXPECT_EQ(dw, 0);
  BYTE by = 0;
  d.GetScannerStatus(nullptr, nullptr, nullptr, &by);
  EXPECT_EQ(by, 129);
  d.GetScannerStatus(nullptr, nullptr, nullptr, &by);
  EXPECT_EQ(by, 0);
  EXPECT_FALSE(d.GetInternalAbility());
  EXPECT_TRUE(d.TerminateDriver());
}

TEST(Device, InitialisesAndBuildsAbilities) {
  // With false the fixture makes the device but skips both initialise calls, so their results and
  // commands can be checked here.
  DeviceOnEmulator e(false);
  CQT5820& d = *e.device;
  ASSERT_EQ(d.m_bFound, 1);
  EXPECT_EQ(d.m_wVID, scanemu::kEmulatorVID);
  EXPECT_EQ(d.m_wPID, scanemu::kEmulatorPID);
  EXPECT_TRUE(d.InitializeDriver());
  EXPECT_TRUE(d.InitializeScanner());
  EXPECT_EQ(StatusOf(d), std::make_pair(0L, 0));
  std::vector<uint16_t> ops = e.model.OpCodes();
  // The first load takes five commands: 0x0000 once, then 0x1001 and 0x1002 twice each. The second
  // initialisation raises the count by one, from 5 to 6, so the streams are not read again.
  EXPECT_EQ(ops, (std::vector<uint16_t>{0x0000, 0x1001, 0x1001, 0x1002, 0x1002}));
  /* Loaded once: a second initialisation only tests the unit. */
  EXPECT_TRUE(d.InitializeScanner());
  EXPECT_EQ(e.model.OpCodes().size(), 6u);

  SCANNERABILITY a, want;
  // The whole record is compared, so bytes not assigned below, such as the rest of a text field,
  // must come back as zero.
  memset(&want, 0, sizeof(want));
  memcpy(want.Model, "EMU-5820", 8);
  memcpy(want.FirmwareVersion, "1.02", 4);
  want.OpticalRes = 600;
  want.MaxXRes = want.MaxYRes = 600;
  want.DataWidth = 0x89;
  want.HasExtendAbility = 1;
  want.ImageType = 0xA0;
  want.ScanMethod = 0xE4;
  want.FlatbedMaxWidth = 2550;
  want.FlatbedMaxLength = 3508;
  want.ADFMaxWidth = 2550;
  want.ADFMaxLength = 4200;
  ASSERT_TRUE(d.GetScannerAbility(&a));
  EXPECT_EQ(memcmp(&a, &want, sizeof(a)), 0);

  SCANNERABILITYEX x, wx;
  memset(&wx, 0, sizeof(wx));
  memcpy(wx.VendorName, "EMULATED", 8);
  memcpy(wx.ModelName, "EMU-5820", 8);
  memcpy(wx.FirmwareVersion, "1.02", 4);
  memcpy(wx.PortType, "USB", 3);
  memcpy(wx.PortAddress, "None", 4);
  // The emulator's capability bytes are both zero here, so the value is made up of the fixed bits
  // 0x17000000 and the true gray bit 0x10.
  wx.ScannerCapability = 0x17000010;
  wx.DriverFunctionSupport = 0x02712BFF;
  wx.FlatbedMaxWidth = 2550;
  wx.FlatbedMaxLength = 3508;
  wx.ADFMaxWidth = 2550;
  wx.ADFMaxLength = 4200;
  wx.OpticalRes = 600;
  wx.MaxGrayXRes = wx.MaxGrayYRes = wx.MaxColorXRes = wx.MaxColorYRes = 600;
  wx.ImageType = 0xA0;
  wx.ScanMethod = 0x12E4;
  wx.ChannelsPerPixel = 0xC0;
  wx.BitsPerChannel = 0x98;
  wx.LineartPixelBound = 8;
  wx.GrayPixelBound = 1;
  wx.ColorPixelBound = 1;
  wx.HalftonePixelBound = 8;
  wx.ErrorDiffusionPixelBound = 8;
  wx.Gray4bitsPixelBound = 2;
  wx.ScannerCapability2 = 0x2182;
  wx.DriverFunctionSupport2 = 0x4;
  ASSERT_TRUE(d.GetScannerAbilityEx(&x));
  EXPECT_EQ(memcmp(&x, &wx, sizeof(x)), 0);
  EXPECT_FALSE(d.GetScannerAbility(nullptr));
}

TEST(Device, StreamSizesAreCheckedBeforeAllocation) {
  // The two sizes lie outside the accepted range at either end: nothing at all, and 1048577 bytes,
  // one more than 1 MiB. Both give 2023, unlike a stream of acceptable size with bad content,
  // which gives 2999.
  struct Case {
    size_t size;
    DWORD code;
  } cases[] = {{0, 2023}, {(1u << 20) + 1, 2023}};
  for (const Case& c : cases) {
    DeviceOnEmulator e(false);
    // The stream is set directly because the fixture ignores an empty info argument; the size 0
    // case would otherwise run with the emulator's default stream.
    e.model.SetDeviceInformation(std::vector<uint8_t>(c.size, 0));
    ASSERT_TRUE(e.device->InitializeDriver());
    EXPECT_FALSE(e.device->InitializeScanner());
    EXPECT_EQ(StatusOf(*e.device).first, static_cast<long>(c.code));
  }
  /* A malformed stream is a general failure, not a crash. */
  DeviceOnEmulator bad(false, std::vector<uint8_t>{1, 0, 0, 0, 200, 0, 0, 0, 3, 0, 0, 0});
  ASSERT_TRUE(bad.device->InitializeDriver());
  EXPECT_FALSE(bad.device->InitializeScanner());
  EXPECT_EQ(StatusOf(*bad.device).first, 2999);
}

TEST(Device, DeviceErrorsBecomeStatusCodes) {
  DeviceOnEmulator e(false);
  ASSERT_TRUE(e.device->InitializeDriver());
  // The fault is not reset by the test, so the successful retry below relies on it striking a
  // single time.
  e.model.faults().typeBStatus = 2012;
  EXPECT_FALSE(e.device->InitializeScanner());
  EXPECT_EQ(StatusOf(*e.device), std::make_pair(2012L, 4));
  /* The lock and the exchange were released: the next try works. */
  EXPECT_TRUE(e.device->InitializeScanner());
}

TEST(Device, TranslationTable) {
  // Internal codes and application codes are different number ranges. Internal 4 becomes 2009, but
  // 2009 used as an internal code is unknown and becomes 2999, so a translated code must not be
  // translated again.
  struct Row {
    DWORD internal, dword;
    BYTE byte;
  } rows[] = {{0, 0, 0},          {1, 0, 0},          {2, 3101, 187},     {3, 2022, 184},     {4, 2009, 164},
              {2000, 2000, 150},  {2005, 2005, 151},  {2012, 2012, 4},    {2019, 2019, 129},  {2023, 2023, 250},
              {2027, 2005, 151},  {2999, 2999, 123},  {3001, 3001, 189},  {3008, 3008, 188},  {3011, 3011, 123},
              {2009, 2999, 123},  {2022, 2999, 123},  {5, 2999, 123},     {2024, 2024, 123},  {2020, 2020, 7}};
  // Both translations are checked per row because they can part ways: 2024 keeps its dword value
  // but has no byte code of its own and falls back to 123. An unknown code such as 5 falls back in
  // both, to 2999 and 123.
  for (const Row& r : rows) {
    EXPECT_EQ(KRAPI_Driver_Interface::KRMFP2KRAPI_dwErrorCode(r.internal), r.dword) << r.internal;
    EXPECT_EQ(KRAPI_Driver_Interface::KRMFP2KRAPI_byErrorCode(r.internal), r.byte) << r.internal;
  }
}

TEST(Device, GammaTablesAndTuneLength) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  BYTE g[256];
  // An inverted table is easy to tell from the initial one: entry 10 becomes 245, while a table
  // that was not set still holds 10.
  for (int i = 0; i < 256; ++i) g[i] = static_cast<BYTE>(255 - i);
  ASSERT_TRUE(d.SetGammaTable(g, 2, 256));
  EXPECT_EQ(d.GammaTable(2)[10], 245);
  EXPECT_EQ(d.GammaTable(1)[10], 10);
  // Index 0 addresses all four tables at once, whereas index 2 above left table 1 alone.
  ASSERT_TRUE(d.SetGammaTable(g, 0, 256));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(memcmp(d.GammaTable(t), d.GammaTable(0), 512), 0);
  // An index past 3 and a length other than 256 are refused with the same code. StatusOf clears it
  // in between, so the second check cannot pass on the first failure's status.
  EXPECT_FALSE(d.SetGammaTable(g, 4, 256));
  EXPECT_EQ(StatusOf(d), std::make_pair(2005L, 151));
  EXPECT_FALSE(d.SetGammaTable(g, 1, 255));
  EXPECT_EQ(StatusOf(d), std::make_pair(2005L, 151));
  EXPECT_FALSE(d.SetGammaTable(nullptr, 1, 256));

  // The last argument picks the end, 1 for the head and 0 for the tail, and the length is stored
  // halved: 600 becomes 300 and 100 becomes 50.
  EXPECT_TRUE(d.TuneScanLength(0, 600, 1));
  EXPECT_EQ(+d.TuneSet().HeadLength, 300);
  EXPECT_TRUE(d.TuneScanLength(0, 100, 0));
  EXPECT_EQ(+d.TuneSet().TailLength, 50);
  KR_TuneScanSet before = d.TuneSet();
  // An unknown selector is reported as success but must leave both lengths as they were.
  EXPECT_TRUE(d.TuneScanLength(0, 100, 7));
  EXPECT_EQ(memcmp(&before, &d.TuneSet(), sizeof(before)), 0);
}

TEST(Device, LampFeederAndLock) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  // 9 is neither of the expected answers, so a call that returns TRUE without writing v is
  // noticed.
  BYTE v = 9;
  ASSERT_TRUE(d.LampOff());
  EXPECT_FALSE(e.model.LampOn());
  ASSERT_TRUE(d.GetLightStatus(&v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(d.LampOn());
  ASSERT_TRUE(d.GetLightStatus(&v));
  EXPECT_EQ(v, 1);
  // Paper set to 2 still reads as 1: the feeder status is a yes or no, not a count.
  e.model.SetPaper(2);
  ASSERT_TRUE(d.GetADFStatus(&v));
  EXPECT_EQ(v, 1);
  e.model.SetPaper(0);
  ASSERT_TRUE(d.GetADFStatus(&v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(d.SendFinishCmd());
  EXPECT_EQ(e.model.OpCodes().back(), 0x002A);
  EXPECT_TRUE(d.ResetScanner(nullptr));
  EXPECT_EQ(e.model.OpCodes().back(), 0x0010);
  EXPECT_FALSE(d.GetLightStatus(nullptr));

  /* Another holder of the device lock: busy, and nothing reaches the device. */
  size_t before = e.model.Commands().size();
  // Opening the same name as the device's own lock makes this object a rival holder, as another
  // process would be.
  Event other("Global\\CQT5820Event");
  ASSERT_TRUE(other.SeizeControl());
  // The shorter wait keeps the two refused calls below to about 30 ms each; the default is put
  // back once the rival has let go.
  d.DeviceLock()->SetWaitMs(30);
  EXPECT_FALSE(d.LampOn());
  EXPECT_FALSE(d.GetADFStatus(&v));
  other.ReleaseControl();
  d.DeviceLock()->SetWaitMs(Event::kDefaultWaitMs);
  // Both refused calls leave the one pending pair 2000 and 150. The unchanged command count then
  // shows that they gave up before talking to the scanner.
  EXPECT_EQ(StatusOf(d), std::make_pair(2000L, 150));
  EXPECT_EQ(e.model.Commands().size(), before);
}

/* The operations of the device object that only report success: TRUE, with
 * nothing sent to the scanner, their arguments untouched, the pending status
 * kept and no device lock taken. LeadingSideEdge and GetPRNU have no
 * interface slot; the others beside them are reached through it. */
TEST(Device, SuccessOnlyOperationsTouchNothing) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  BYTE lead = 0x5A, side = 0xA5;
  RAWDATAINFO prnu;
  memset(&prnu, 0x5A, sizeof(prnu));
  BYTE raw[4] = {1, 2, 3, 4};
  DWORD rawSize = 4;
  struct Case {
    const char* what;
    std::function<BOOL()> call;
  };
  const std::vector<Case> cases = {
      {"LeadingSideEdge", [&] { return d.LeadingSideEdge(&lead, &side); }},
      {"LeadingSideEdge null", [&] { return d.LeadingSideEdge(nullptr, nullptr); }},
      {"GetPRNU", [&] { return d.GetPRNU(&prnu); }},
      {"GetPRNU null", [&] { return d.GetPRNU(nullptr); }},
      {"SetConvolution", [&] { return static_cast<KRAPI_Driver_Interface&>(d).SetConvolution(1, 2, 3, 4, 5, 6); }},
      {"ReadPRNURaw", [&] { return static_cast<KRAPI_Driver_Interface&>(d).ReadPRNURaw(raw, &rawSize); }},
      {"ReadCaliFormat", [&] { return static_cast<KRAPI_Driver_Interface&>(d).ReadCaliFormat(nullptr); }},
  };
  /* A status left by an earlier failure stays for the application. */
  BYTE table[256] = {};
  // Index 4 is out of range, which plants 2005 and 151. The last check of the test expects that
  // pair to be still there after the calls.
  EXPECT_FALSE(d.SetGammaTable(table, 4, 256));
  const size_t before = e.model.Commands().size();
  Event other("Global\\CQT5820Event");
  // With the lock held elsewhere, an operation that needed it would time out and fail as LampOn
  // does in the test above, so TRUE speaks for no lock being used.
  ASSERT_TRUE(other.SeizeControl());
  d.DeviceLock()->SetWaitMs(30);
  for (const Case& c : cases) EXPECT_TRUE(c.call()) << c.what;
  other.ReleaseControl();
  d.DeviceLock()->SetWaitMs(Event::kDefaultWaitMs);
  EXPECT_EQ(e.model.Commands().size(), before);
  EXPECT_EQ(lead, 0x5A);
  EXPECT_EQ(side, 0xA5);
  // Looking at the raw bytes covers the whole structure, whatever its fields are.
  const BYTE* p = reinterpret_cast<const BYTE*>(&prnu);
  for (size_t i = 0; i < sizeof(prnu); ++i) EXPECT_EQ(p[i], 0x5A) << i;
  EXPECT_EQ(rawSize, 4u);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(StatusOf(d), std::make_pair(2005L, 151));
}

TEST(Device, FeederStatusWithoutFeeder) {
  std::vector<uint8_t> info = Stream({2, 5}, {300, 600}, {0});
  DeviceOnEmulator e(true, info);
  BYTE v = 9;
  // Counted after initialisation, so an increase could come from the status call alone. With
  // source 0 as the sole source the answer is 0 without asking the scanner.
  size_t before = e.model.Commands().size();
  ASSERT_TRUE(e.device->GetADFStatus(&v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(e.model.Commands().size(), before);
}

// One row of the table: what the scanner offers, the request, then the expected outcome. Rows that
// must fail end after dword; the defaults that fill the remaining members are not looked at,
// because the loop moves on once ok is FALSE.
struct ParamCase {
  const char* name;
  std::vector<uint16_t> modes;
  std::vector<uint16_t> res;
  std::vector<uint8_t> capability;
  uint16_t grayBoundary;
  SCANPARAMETER p;
  /* Expected. */
  BOOL ok;
  long dword;
  WORD xres = 0, yres = 0;
  DWORD xstart = 0, ystart = 0, width = 0, length = 0;
  WORD source = 0, mode = 0;
  bool convert = false, discard = false, duplex = false;
  DWORD maxPaper = 0;
};

// p is taken by value, so a shared request such as worked can be varied in many rows without being
// changed itself.
SCANPARAMETER With(SCANPARAMETER p, std::function<void(SCANPARAMETER&)> f) {
  f(p);
  return p;
}

TEST(ScanParameters, Table) {
  // The lists steer the choice of image mode. A gray request uses mode 4 where offered and mode 2
  // otherwise, and a red filter gives mode 1. Line art uses mode 0 if the scanner has it; without
  // it, mode 2 is scanned and converted.
  const std::vector<uint16_t> allModes = {0, 1, 2, 3, 4, 5};
  const std::vector<uint16_t> noTrueGray = {0, 1, 2, 3, 5};
  const std::vector<uint16_t> noLineArt = {1, 2, 3, 5};
  SCANPARAMETER worked = With(GrayRequest(2500, 3300, 300, 1), [](SCANPARAMETER& p) {
    p.Left = 150;
    p.Top = 300;
  });
  // Sizes grow with the resolution that is really scanned. 400 dpi becomes 600, so 1000 pixels
  // become 1000 * 600 / 400 = 1500. On the feeder 150 dpi becomes 300 and 1000 x 1500 doubles to
  // 2000 x 3000, while the flatbed scans 150 as asked. The 600 x 300 case needs both the request
  // flag 0x20 and the capability byte 0x02; its 1200 lines shrink to 600. Line art made by the
  // device asks for 2504 pixels, a multiple of the bound 8.
  const std::vector<ParamCase> cases = {
      {"worked example", noTrueGray, {300, 600}, {0, 0}, 1, worked, TRUE, 0, 300, 300, 150, 300, 2500, 3300, 1, 2,
       false, false, false, 0},
      {"true gray", allModes, {300, 600}, {0, 0}, 1, worked, TRUE, 0, 300, 300, 150, 300, 2500, 3300, 1, 4, false,
       false, false, 0},
      {"red filter", allModes, {300, 600}, {0, 0}, 1, With(worked, [](SCANPARAMETER& p) { p.ColorFilter = 1; }), TRUE,
       0, 300, 300, 150, 300, 2500, 3300, 1, 1, false, false, false, 0},
      {"line art made by the device", noTrueGray, {300, 600}, {0, 0}, 1,
       With(worked, [](SCANPARAMETER& p) { p.ScanMode = 0; p.BitsPerPixel = 1; p.PixelNum = 2504; }), TRUE, 0, 300,
       300, 150, 300, 2504, 3300, 1, 0, false, false, false, 0},
      {"line art converted", noLineArt, {300, 600}, {0, 0}, 1,
       With(worked, [](SCANPARAMETER& p) { p.ScanMode = 0; p.BitsPerPixel = 1; }), TRUE, 0, 300, 300, 150, 300, 2500,
       3300, 1, 2, true, false, false, 0},
      {"150 dpi on the feeder", allModes, {150, 300, 600}, {0, 0}, 1, GrayRequest(1000, 1500, 150, 1), TRUE, 0, 300,
       300, 0, 0, 2000, 3000, 1, 4, true, false, false, 0},
      {"150 dpi on the flatbed", allModes, {150, 300, 600}, {0, 0}, 1, GrayRequest(1000, 1500, 150, 0), TRUE, 0, 150,
       150, 0, 0, 1000, 1500, 0, 4, false, false, false, 0},
      {"400 dpi rounds up", allModes, {300, 600}, {0, 0}, 1, GrayRequest(1000, 1000, 400, 0), TRUE, 0, 600, 600, 0, 0,
       1500, 1500, 0, 4, true, false, false, 0},
      {"pixel boundary", allModes, {300, 600}, {0, 0}, 8, GrayRequest(2501, 100, 300, 0), TRUE, 0, 300, 300, 0, 0,
       2504, 100, 0, 4, false, true, false, 0},
      {"duplex", allModes, {300, 600}, {0, 0}, 1, GrayRequest(800, 100, 300, 4), TRUE, 0, 300, 300, 0, 0, 800, 100,
       3, 4, false, false, true, 0},
      {"rear side", allModes, {300, 600}, {0, 0}, 1, GrayRequest(800, 100, 300, 5), TRUE, 0, 300, 300, 0, 0, 800,
       100, 2, 4, false, false, false, 0},
      {"paper length", allModes, {300, 600}, {0, 0}, 1,
       With(GrayRequest(800, 100, 300, 1), [](SCANPARAMETER& p) { p.wPaperLength = 16800; }), TRUE, 0, 300, 300, 0,
       0, 800, 100, 1, 4, false, false, false, 4200},
      {"600 x 300", allModes, {300, 600}, {0x02, 0}, 1,
       With(GrayRequest(1200, 1200, 600, 0), [](SCANPARAMETER& p) { p.ExtScanParam = 0x20; }), TRUE, 0, 600, 300,
       0, 0, 1200, 600, 0, 4, true, false, false, 0},
      {"600 x 300 not offered", allModes, {300, 600}, {0x00, 0}, 1,
       With(GrayRequest(1200, 1200, 600, 0), [](SCANPARAMETER& p) { p.ExtScanParam = 0x20; }), FALSE, 2005},
      {"colour needs 24 bits", allModes, {300, 600}, {0, 0}, 1,
       With(worked, [](SCANPARAMETER& p) { p.ScanMode = 4; p.BitsPerPixel = 8; }), FALSE, 2005},
      {"gray needs 8 bits", allModes, {300, 600}, {0, 0}, 1,
       With(worked, [](SCANPARAMETER& p) { p.BitsPerPixel = 24; }), FALSE, 2005},
      {"line art needs 1 bit", allModes, {300, 600}, {0, 0}, 1,
       With(worked, [](SCANPARAMETER& p) { p.ScanMode = 0; }), FALSE, 2005},
      {"mode 3", allModes, {300, 600}, {0, 0}, 1, With(worked, [](SCANPARAMETER& p) { p.ScanMode = 3; }), FALSE,
       2005},
      {"filter 4", allModes, {300, 600}, {0, 0}, 1, With(worked, [](SCANPARAMETER& p) { p.ColorFilter = 4; }),
       FALSE, 2005},
      {"method 2", allModes, {300, 600}, {0, 0}, 1, With(worked, [](SCANPARAMETER& p) { p.ScanMethod = 2; }), FALSE,
       2005},
      {"zero resolution", allModes, {300, 600}, {0, 0}, 1, With(worked, [](SCANPARAMETER& p) { p.XRes = 0; }), FALSE,
       2005},
      {"zero pixels", allModes, {300, 600}, {0, 0}, 1, With(worked, [](SCANPARAMETER& p) { p.PixelNum = 0; }), FALSE,
       2005},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceOnEmulator e(true, Stream(c.modes, c.res, {0, 1, 2, 3}, c.grayBoundary), c.capability);
    CQT5820& d = *e.device;
    // Drops a status left over from initialisation, so the code read after the call belongs to
    // SetScanParameter.
    StatusOf(d);
    // The call takes a writable pointer and may alter the request, as the halftone test shows, so
    // it works on a copy of the row.
    SCANPARAMETER p = c.p;
    EXPECT_EQ(d.SetScanParameter(&p), c.ok);
    EXPECT_EQ(StatusOf(d).first, c.dword);
    if (!c.ok) continue;
    const KRMFP_ScanWindow& w = d.ScanWindow();
    EXPECT_EQ(+w.XRes, c.xres);
    EXPECT_EQ(+w.YRes, c.yres);
    EXPECT_EQ(+w.XStart, c.xstart);
    EXPECT_EQ(+w.YStart, c.ystart);
    EXPECT_EQ(+w.Width, c.width);
    EXPECT_EQ(+w.Length, c.length);
    // The request's ScanMethod is renumbered: 0 and 1 stay, 4 becomes source 3 for duplex, and 5
    // becomes source 2 for the rear side.
    EXPECT_EQ(+w.ImageSource, c.source);
    EXPECT_EQ(+w.ImageMode, c.mode);
    // The requested paper length of 16800 arrives as 4200, a quarter of it, at 300 dpi. Without a
    // request it stays 0.
    EXPECT_EQ(+w.MaxPaperLength, c.maxPaper);
    // Conversion is expected where the scan differs from the request in resolution, or where line
    // art must be made from gray.
    EXPECT_EQ(d.SoftwareConversion(), c.convert);
    // Set when the line was widened to meet the pixel bound: of 2504 scanned pixels, 3 are more
    // than the 2501 asked for.
    EXPECT_EQ(d.DiscardPixel(), c.discard);
    EXPECT_EQ(d.InterlaceDuplex(), c.duplex);
    // What is kept is the caller's request, not the adjusted window.
    EXPECT_EQ(memcmp(&d.ScanParameterKept(), &p, sizeof(p)), 0);
  }
}

TEST(ScanParameters, RatesHalftoneAndLamp) {
  {
    DeviceOnEmulator e(true, Stream({0, 1, 2, 3, 4, 5}), {0x02, 0});
    SCANPARAMETER p = GrayRequest(1200, 1200, 600, 0);
    p.ExtScanParam = 0x20;
    ASSERT_TRUE(e.device->SetScanParameter(&p));
    /* The horizontal rate stays the horizontal ratio: not stretched. */
    EXPECT_EQ(e.device->XRate(), 256);
    EXPECT_EQ(e.device->YRate(), 128);
  }
  {
    DeviceOnEmulator e(true, Stream({1, 2, 3, 4, 5}, {300, 600}));
    SCANPARAMETER p = GrayRequest(1000, 1000, 400, 0);
    ASSERT_TRUE(e.device->SetScanParameter(&p));
    EXPECT_EQ(e.device->XRate(), 384);
    EXPECT_EQ(e.device->YRate(), 384);
  }
  // Pattern 0 is written back to the caller as 1. The expected index matches (pattern - 1) modulo
  // 16: 5 gives 4, 17 starts again at 0, and 32 gives 15.
  struct Halftone {
    BYTE pattern, written;
    DWORD index;
  } halftones[] = {{0, 1, 0}, {1, 1, 0}, {5, 5, 4}, {17, 17, 0}, {32, 32, 15}};
  for (const Halftone& h : halftones) {
    DeviceOnEmulator e;
    SCANPARAMETER p = GrayRequest(800, 100);
    p.ScanMode = 1;
    p.BitsPerPixel = 1;
    p.HTPatternNo = h.pattern;
    // The index is a global that outlives the device object, so it is set to a value no row
    // expects before the call.
    gHalftoneIndex = 99;
    ASSERT_TRUE(e.device->SetScanParameter(&p));
    EXPECT_EQ(p.HTPatternNo, h.written);
    EXPECT_EQ(gHalftoneIndex, h.index);
    EXPECT_TRUE(e.device->SoftwareConversion());
  }
  {
    DeviceOnEmulator e;
    e.model.SetLampOn(false);
    // One lamp reading is to report "not ready" after switching on. The first call therefore fails
    // with the lamp off and turns it on, the second uses up that reading, and the third succeeds.
    e.model.SetLampWarmupReads(1);
    SCANPARAMETER p = GrayRequest(800, 100);
    EXPECT_FALSE(e.device->SetScanParameter(&p));
    EXPECT_EQ(StatusOf(*e.device), std::make_pair(2009L, 164));
    EXPECT_TRUE(e.model.LampOn()); /* switched on for the next try */
    EXPECT_FALSE(e.device->SetScanParameter(&p)); /* still warming up */
    EXPECT_EQ(StatusOf(*e.device), std::make_pair(2009L, 164));
    EXPECT_TRUE(e.device->SetScanParameter(&p));
  }
  {
    DeviceOnEmulator e;
    EXPECT_FALSE(e.device->SetScanParameter(nullptr));
    EXPECT_EQ(StatusOf(*e.device).first, 2005);
  }
}

TEST(ScanParameters, ResolutionSearch) {
  // The last entry has a bit set above the low 16, so matching 1200 shows that the upper part is
  // ignored.
  QWORD list[] = {150, 300, 600, 0x10000 | 1200};
  EXPECT_TRUE(CQT5820::FindRes(1200, list, 4)); /* low 16 bits */
  EXPECT_FALSE(CQT5820::FindRes(200, list, 4));
  // The search goes upwards, not to the nearest: 200 gives 300 although 150 is closer. Above the
  // list it settles for the largest entry, 1200, and an empty list gives 0.
  EXPECT_EQ(CQT5820::FindClosedRes(200, list, 4), 300);
  EXPECT_EQ(CQT5820::FindClosedRes(2400, list, 4), 1200);
  EXPECT_EQ(CQT5820::FindClosedRes(100, list, 0), 0);
  // The last argument says whether x and y may differ; without it 300 x 600 is refused even though
  // both values are in the lists.
  EXPECT_TRUE(CQT5820::FindXResYRes(300, 600, list, 4, list, 4, true));
  EXPECT_FALSE(CQT5820::FindXResYRes(300, 600, list, 4, list, 4, false));
  WORD x = 0, y = 0;
  // Each direction alone would round up to 300 and 600. Since they may not differ here, both take
  // the larger, 600; with true below, x stays at 300.
  CQT5820::FindClosedXResYRes(&x, &y, 200, 400, list, 4, list, 4, false);
  EXPECT_EQ(x, 600);
  EXPECT_EQ(y, 600);
  CQT5820::FindClosedXResYRes(&x, &y, 200, 400, list, 4, list, 4, true);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 600);
}

}  // namespace
