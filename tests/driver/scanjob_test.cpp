/*
 * scanjob_test.cpp - scan jobs against the emulator: every delivered byte is
 * checked against the emulated scanner's page pattern
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "driver/swconvert.h"

namespace {

using scanemu::ScannerModel;

/* The page the application should receive: `pixels` x `lines` of a window
 * `windowBytes` wide, cut to `appBytes` per line. */
std::vector<uint8_t> ExpectedPage(uint32_t sheet, int side, uint32_t lines, uint32_t appBytes) {
  std::vector<uint8_t> v(static_cast<size_t>(lines) * appBytes);
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t x = 0; x < appBytes; ++x) v[static_cast<size_t>(y) * appBytes + x] = ScannerModel::PatternByte(sheet, side, y, x);
  return v;
}

/* Reads a whole page with ReadScanEx in requests of `step` bytes. */
std::vector<uint8_t> ReadPageEx(CQT5820& d, size_t pageBytes, size_t step, bool* shortPage = nullptr) {
  std::vector<uint8_t> page;
  std::vector<uint8_t> buf(step);
  while (page.size() < pageBytes) {
    IO_STATUS s;
    memset(&s, 0, sizeof(s));
    s.pBuffer = buf.data();
    s.dwRequestedBytes = static_cast<DWORD>(std::min(step, pageBytes - page.size()));
    EXPECT_TRUE(d.ReadScanEx(&s));
    page.insert(page.end(), buf.begin(), buf.begin() + s.dwEffectiveBytes);
    if (s.dwEffectiveBytes < s.dwRequestedBytes) {
      if (shortPage) *shortPage = true;
      break;
    }
  }
  return page;
}

TEST(ScanJob, FlatbedGrayPage) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  SCANPARAMETER p = GrayRequest(300, 200);
  ASSERT_TRUE(d.SetScanParameter(&p));
  EXPECT_TRUE(d.StartScanJob(true)); /* changes nothing */
  EXPECT_FALSE(d.JobStarted());
  ASSERT_TRUE(d.StartScan());
  EXPECT_TRUE(d.JobStarted());
  EXPECT_EQ(d.DriverBufferSize(), 1048576u / 600 * 600);
  std::vector<uint8_t> page = ReadPageEx(d, 300 * 200, 7777);
  EXPECT_EQ(page, ExpectedPage(0, 0, 200, 300));
  /* The whole page was read: a further request is beyond the page. */
  IO_STATUS s;
  memset(&s, 0, sizeof(s));
  BYTE one;
  s.pBuffer = &one;
  s.dwRequestedBytes = 1;
  EXPECT_FALSE(d.ReadScanEx(&s));
  EXPECT_EQ(StatusOf(d).first, 2999);
  ASSERT_TRUE(d.StopScan());
  EXPECT_FALSE(d.JobStarted()); /* flatbed: one page per job */
  std::vector<uint16_t> ops = e.model.OpCodes();
  /* Job set-up, page, image reads, release, leave PC mode. */
  std::vector<uint16_t> head(ops.begin() + 5, ops.begin() + 11);
  EXPECT_EQ(head, (std::vector<uint16_t>{0x1003, 0x0018, 0x0024, 0x0025, 0x0016, 0x001B}));
  EXPECT_EQ(ops.back(), 0x0019);
  std::vector<uint8_t> gamma = e.model.LastWrite(0x0025, 0);
  ASSERT_EQ(gamma.size(), 512u);
  EXPECT_EQ(gamma[2 * 77], 77);
  std::array<uint8_t, 64> window = e.model.Window();
  EXPECT_EQ(memcmp(window.data(), &d.ScanWindow(), 64), 0);
}

TEST(ScanJob, FeederSimplexColourUntilPaperRunsOut) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(3);
  SCANPARAMETER p = GrayRequest(120, 90, 300, 1);
  p.ScanMode = 4;
  p.BitsPerPixel = 24;
  ASSERT_TRUE(d.SetScanParameter(&p));
  for (uint32_t sheet = 0; sheet < 3; ++sheet) {
    SCOPED_TRACE(sheet);
    ASSERT_TRUE(d.StartScan());
    std::vector<uint8_t> page(360 * 90);
    ASSERT_TRUE(d.ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())));
    EXPECT_EQ(page, ExpectedPage(sheet, 0, 90, 360));
    ASSERT_TRUE(d.StopScan());
    EXPECT_EQ(d.JobStarted(), sheet < 2);
  }
  EXPECT_EQ(e.model.PaperLeft(), 0);
}

TEST(ScanJob, PagesPerJobEndsTheJob) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(5);
  SCANPARAMETER p = GrayRequest(64, 10, 300, 1);
  p.byTotalpages = 2;
  ASSERT_TRUE(d.SetScanParameter(&p));
  for (int page = 1; page <= 2; ++page) {
    ASSERT_TRUE(d.StartScan());
    std::vector<uint8_t> b(640);
    ASSERT_TRUE(d.ReadScan(nullptr, b.data(), 640));
    ASSERT_TRUE(d.StopScan());
  }
  EXPECT_FALSE(d.JobStarted());
  EXPECT_EQ(e.model.PaperLeft(), 3);
}

TEST(ScanJob, InterlacedDuplex) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(2);
  SCANPARAMETER p = GrayRequest(100, 80, 300, 4);
  ASSERT_TRUE(d.SetScanParameter(&p));
  for (uint32_t page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    size_t before = e.model.Commands().size();
    ASSERT_TRUE(d.StartScan());
    if (page % 2 == 0) {
      EXPECT_EQ(e.model.Commands().size(), before); /* rear from memory */
    }
    std::vector<uint8_t> got = ReadPageEx(d, 100 * 80, 3000);
    EXPECT_EQ(got, ExpectedPage((page - 1) / 2, page % 2 == 0 ? 1 : 0, 80, 100));
    if (page % 2 == 0) {
      EXPECT_EQ(e.model.Commands().size(), before);
    }
    ASSERT_TRUE(d.StopScan());
    /* After the front of the last sheet the feeder is empty, yet the rear is still to come. */
    EXPECT_EQ(d.JobStarted(), page < 4);
  }
}

TEST(ScanJob, EarlyEndOfPagePadsNeverStale) {
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    DeviceOnEmulator e;
    CQT5820& d = *e.device;
    e.model.SetPaper(1);
    e.model.SetPageLines(60, 60);
    SCANPARAMETER p = GrayRequest(50, 100, 300, 1);
    if (bits == 24) {
      p.ScanMode = 4;
      p.BitsPerPixel = 24;
    }
    const uint32_t lineBytes = 50u * bits / 8;
    ASSERT_TRUE(d.SetScanParameter(&p));
    ASSERT_TRUE(d.StartScan());
    std::vector<uint8_t> page(lineBytes * 100, 0xEE);
    ASSERT_TRUE(d.ReadScan(nullptr, page.data(), lineBytes * 40));
    ASSERT_TRUE(d.ReadScan(nullptr, page.data() + lineBytes * 40, lineBytes * 40));
    ASSERT_TRUE(d.ReadScan(nullptr, page.data() + lineBytes * 80, lineBytes * 20));
    std::vector<uint8_t> want = ExpectedPage(0, 0, 60, lineBytes);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), page.begin()));
    /* White padding: entry 220 of the (identity) gamma tables. */
    for (size_t i = want.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 220) << i;
    ASSERT_TRUE(d.StopScan());
  }
}

TEST(ScanJob, EarlyEndOfPageThroughReadScanEx) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPageLines(30, 30);
  SCANPARAMETER p = GrayRequest(64, 100);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  std::vector<uint8_t> b(64 * 100, 0xEE);
  IO_STATUS s;
  memset(&s, 0, sizeof(s));
  s.pBuffer = b.data();
  s.dwRequestedBytes = 64 * 50;
  ASSERT_TRUE(d.ReadScanEx(&s));
  EXPECT_EQ(+s.dwEffectiveBytes, 64u * 30);
  EXPECT_EQ(+s.dwEffectiveLines, 30u);
  for (size_t i = 64 * 30; i < b.size(); ++i) ASSERT_EQ(b[i], 0xEE);
  s.dwRequestedBytes = 64;
  EXPECT_FALSE(d.ReadScanEx(&s));
  EXPECT_EQ(StatusOf(d).first, 2999);
  d.StopScan();
}

/* A job on four sheets whose page takes two driver chunks, so the device is
 * still sending after the page's first 40 lines, which are read into b. */
void StartTwoChunkPage(DeviceOnEmulator& e, std::vector<uint8_t>* b) {
  CQT5820& d = *e.device;
  e.model.SetPaper(4);
  SCANPARAMETER p = GrayRequest(2000, 1000, 300, 1);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  b->assign(2000 * 40, 0);
  ASSERT_TRUE(d.ReadScan(nullptr, b->data(), static_cast<DWORD>(b->size())));
}

TEST(ScanJob, CancelHalfWayEjectsPaper) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  std::vector<uint8_t> b;
  ASSERT_NO_FATAL_FAILURE(StartTwoChunkPage(e, &b));
  ASSERT_TRUE(d.StopScan()); /* stops reading a page the device still sends */
  EXPECT_FALSE(d.JobStarted());
  std::vector<uint16_t> ops = e.model.OpCodes();
  EXPECT_NE(std::find(ops.begin(), ops.end(), 0x001A), ops.end());
  EXPECT_EQ(e.model.PaperLeft(), 0);

  /* An explicit cancel takes effect at the next StopScan. */
  e.model.SetPaper(4);
  ASSERT_TRUE(d.StartScan());
  std::vector<uint8_t> whole(2000 * 1000);
  ASSERT_TRUE(d.ReadScan(nullptr, whole.data(), static_cast<DWORD>(whole.size())));
  d.DoCancel();
  ASSERT_TRUE(d.StopScan());
  EXPECT_FALSE(d.JobStarted());
}

/* The application's cancel button runs on a thread of its own while the scan
 * thread reads a page and then stops it: the cancel is seen by that StopScan
 * (paper ejected, job over). Nothing orders the two threads until the join,
 * so the ThreadSanitizer build of this program sees any unguarded flag. */
TEST(ScanJob, CancelFromAnotherThreadWhileAPageRuns) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  std::vector<uint8_t> b;
  ASSERT_NO_FATAL_FAILURE(StartTwoChunkPage(e, &b));
  std::thread button([&d] { d.DoCancel(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(d.ReadScan(nullptr, b.data(), static_cast<DWORD>(b.size())));
  ASSERT_TRUE(d.StopScan());
  button.join();
  EXPECT_FALSE(d.JobStarted());
  EXPECT_EQ(e.model.PaperLeft(), 0);
}

TEST(ScanJob, DiscardedPixels) {
  std::vector<uint8_t> info = scanemu::DefaultDeviceInformation();
  /* Gray pixel boundary 8: patch tag 12's value. */
  for (size_t at = 0; at + 12 <= info.size();) {
    uint32_t tag = info[at] | info[at + 1] << 8;
    uint32_t size = info[at + 4] | info[at + 5] << 8;
    if (tag == 12) info[at + 12] = 8;
    at += 12 + size;
  }
  DeviceOnEmulator e(true, info);
  CQT5820& d = *e.device;
  SCANPARAMETER p = GrayRequest(201, 50);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.DiscardPixel());
  EXPECT_EQ(+d.ScanWindow().Width, 208u);
  ASSERT_TRUE(d.StartScan());
  std::vector<uint8_t> page;
  std::vector<uint8_t> buf(201 * 7);
  for (DWORD lines : {7, 7, 7, 7, 7, 7, 7, 1}) {
    IO_STATUS s;
    memset(&s, 0, sizeof(s));
    s.pBuffer = buf.data();
    s.dwRequestedBytes = 201 * lines;
    ASSERT_TRUE(d.ReadScanEx(&s));
    EXPECT_EQ(+s.dwEffectiveLines, lines);
    EXPECT_EQ(+s.dwEffectiveBytes, lines * 201);
    page.insert(page.end(), buf.begin(), buf.begin() + s.dwEffectiveBytes);
  }
  EXPECT_EQ(page, ExpectedPage(0, 0, 50, 201));
  d.StopScan();
}

TEST(ScanJob, PaddingRules) {
  {
    /* Colour padding of 10 bytes: three triplets, the 10th byte untouched. */
    DeviceOnEmulator e;
    SCANPARAMETER p = GrayRequest(10, 10);
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    BYTE g[256];
    for (int i = 0; i < 256; ++i) g[i] = static_cast<BYTE>(i / 2);
    ASSERT_TRUE(e.device->SetGammaTable(g, 3, 256));
    ASSERT_TRUE(e.device->SetScanParameter(&p));
    ASSERT_TRUE(e.device->StartScan());
    BYTE r, gg, b;
    e.device->PaddingColour(&r, &gg, &b);
    EXPECT_EQ(r, 220);
    EXPECT_EQ(gg, 220);
    EXPECT_EQ(b, 110);
    BYTE buf[10];
    memset(buf, 0xEE, sizeof(buf));
    e.device->EOPPadding(buf, 10);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(buf[i], i % 3 == 2 ? 110 : 220) << i;
    EXPECT_EQ(buf[9], 0xEE);
    e.device->StopScan();
  }
  {
    /* Black padding on the flatbed (capability bit 4); line art pads 0xFF then. */
    DeviceOnEmulator e(true, {}, {0x10, 0x00});
    SCANPARAMETER p = GrayRequest(64, 10);
    p.ScanMode = 0;
    p.BitsPerPixel = 1;
    ASSERT_TRUE(e.device->SetScanParameter(&p));
    EXPECT_EQ(+e.device->ScanWindow().ImageMode, 0); /* the device makes line art */
    ASSERT_TRUE(e.device->StartScan());
    BYTE buf[4] = {1, 2, 3, 4};
    e.device->EOPPadding(buf, 4);
    for (BYTE v : buf) EXPECT_EQ(v, 0xFF);
    std::vector<uint8_t> page(8 * 10);
    ASSERT_TRUE(e.device->ReadScan(nullptr, page.data(), 80));
    EXPECT_EQ(page, ExpectedPage(0, 0, 10, 8));
    e.device->StopScan();
  }
  {
    /* White line-art padding is 0x00 (a set bit is black). */
    DeviceOnEmulator e;
    e.model.SetPageLines(5, 5);
    SCANPARAMETER p = GrayRequest(64, 10);
    p.ScanMode = 0;
    p.BitsPerPixel = 1;
    ASSERT_TRUE(e.device->SetScanParameter(&p));
    ASSERT_TRUE(e.device->StartScan());
    std::vector<uint8_t> page(80, 0xEE);
    ASSERT_TRUE(e.device->ReadScan(nullptr, page.data(), 80));
    for (size_t i = 40; i < 80; ++i) ASSERT_EQ(page[i], 0x00) << i;
    e.device->StopScan();
  }
}

TEST(ScanJob, LineArtConvertedInSoftware) {
  std::vector<uint8_t> info;
  scanemu::AppendTagText(&info, 2, "EMU", 8);
  scanemu::AppendTagU16s(&info, 7, {300, 600});
  scanemu::AppendTagU16s(&info, 8, {300, 600});
  scanemu::AppendTagU16s(&info, 9, {0});
  scanemu::AppendTagU16s(&info, 10, {1, 2, 3, 5});
  scanemu::AppendTagU16s(&info, 16, {2550});
  scanemu::AppendTagU16s(&info, 17, {3508});
  DeviceOnEmulator e(true, info);
  CQT5820& d = *e.device;
  SCANPARAMETER p = GrayRequest(64, 40);
  p.ScanMode = 0;
  p.BitsPerPixel = 1;
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.SoftwareConversion());
  EXPECT_EQ(+d.ScanWindow().ImageMode, 2);
  ASSERT_TRUE(d.StartScan());
  std::vector<uint8_t> page(8 * 40, 0xEE);
  IO_STATUS s;
  memset(&s, 0, sizeof(s));
  s.pBuffer = page.data();
  s.dwRequestedBytes = 3; /* the converter makes whole lines only */
  EXPECT_FALSE(d.ReadScanEx(&s));
  EXPECT_EQ(StatusOf(d).first, 2005);
  s.dwRequestedBytes = 8 * 40;
  ASSERT_TRUE(d.ReadScanEx(&s));
  EXPECT_EQ(+s.dwEffectiveBytes, 8u * 40);
  /* At rate 1:1 every target pixel is its source pixel, black below 128. */
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      bool black = ScannerModel::PatternByte(0, 0, y, x) < 128;
      bool set = (page[y * 8 + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(set, black) << x << "," << y;
    }
  d.StopScan();
}

TEST(ScanJob, DeviceFailureMidPageAndBadRequests) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(2);
  SCANPARAMETER p = GrayRequest(100, 100, 300, 1);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  EXPECT_FALSE(d.ReadScanEx(nullptr));
  IO_STATUS s;
  memset(&s, 0, sizeof(s));
  s.dwRequestedBytes = 10;
  EXPECT_FALSE(d.ReadScanEx(&s)); /* no buffer */
  std::vector<uint8_t> b(100 * 100 + 1);
  s.pBuffer = b.data();
  s.dwRequestedBytes = 100 * 100 + 1;
  EXPECT_FALSE(d.ReadScanEx(&s)); /* more than the page */
  EXPECT_EQ(StatusOf(d).first, 2999);
  e.model.faults().typeBStatus = 3003; /* a jam on the next command */
  s.dwRequestedBytes = 100;
  EXPECT_FALSE(d.ReadScanEx(&s));
  EXPECT_EQ(StatusOf(d), std::make_pair(3003L, 191));
  /* The failure stays with the job: StopScan ends it. */
  EXPECT_TRUE(d.StopScan());
  EXPECT_FALSE(d.JobStarted());
  /* And the device is usable again. */
  BYTE v;
  EXPECT_TRUE(d.GetLightStatus(&v));
}

TEST(ScanJob, SilentDeviceMidPageEndsWithTimeout) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  SCANPARAMETER p = GrayRequest(100, 100);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  e.model.faults().silentIn = true;
  std::vector<uint8_t> b(100 * 100);
  EXPECT_FALSE(d.ReadScan(nullptr, b.data(), 5000));
  EXPECT_EQ(StatusOf(d).first, 2023);
  EXPECT_FALSE(scanemu::HangDetected());
  e.model.faults().silentIn = false;
  d.StopScan();
  EXPECT_FALSE(d.JobStarted());
}

/* A device read that fails part-way through a page: the device is silent,
 * gone, jams in the data phase or keeps cutting it short, while the driver
 * reads the page's middle chunk or its last one. The request fails with the
 * device's code, and so does every later request of that page, through both
 * read calls: the application is never handed padding or the device's later
 * lines as the rest of the page. StopScan then ends the job. */
struct MidPageFault {
  const char* name;
  void (*arm)(ScannerModel&);
  long code;
};
const MidPageFault kMidPageFaults[] = {
    {"silent", [](ScannerModel& m) { m.faults().silentAfterReads = 0; }, 2023},
    {"unplugged", [](ScannerModel& m) { m.faults().unplugAfterReads = 0; }, 2023},
    {"jam in the data phase", [](ScannerModel& m) { m.faults().typeBInData = 3003; }, 3003},
    {"short phases beyond the retries",
     [](ScannerModel& m) {
       m.faults().shortPhases = 20;
       m.faults().shortPhaseBytes = 100;
     },
     2023},
};

TEST(ScanJob, FailedDeviceReadEndsThePageForEveryLaterRequest) {
  /* 2000-byte lines: a driver chunk is 524 lines, so the second chunk of a
   * 600-line page is its last and that of a 1200-line page lies between. */
  for (WORD lines : {WORD(600), WORD(1200)}) {
    for (const MidPageFault& f : kMidPageFaults) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << lines << " lines");
      DeviceOnEmulator e;
      CQT5820& d = *e.device;
      SCANPARAMETER p = GrayRequest(2000, lines);
      ASSERT_TRUE(d.SetScanParameter(&p));
      ASSERT_TRUE(d.StartScan());
      const DWORD part = 2000 * 500;
      std::vector<uint8_t> b(part);
      ASSERT_TRUE(d.ReadScan(nullptr, b.data(), part));
      f.arm(e.model);
      EXPECT_FALSE(d.ReadScan(nullptr, b.data(), 2000 * 50));
      EXPECT_EQ(StatusOf(d).first, f.code);
      EXPECT_FALSE(d.ReadScan(nullptr, b.data(), 2000 * 10));
      EXPECT_EQ(StatusOf(d).first, f.code);
      IO_STATUS s;
      memset(&s, 0, sizeof(s));
      s.pBuffer = b.data();
      s.dwRequestedBytes = 2000;
      EXPECT_FALSE(d.ReadScanEx(&s));
      EXPECT_EQ(StatusOf(d).first, f.code);
      EXPECT_FALSE(scanemu::HangDetected());
      d.StopScan();
      EXPECT_FALSE(d.JobStarted());
    }
  }
}

TEST(ScanJob, StartFailsWithoutPaper) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(0);
  SCANPARAMETER p = GrayRequest(100, 100, 300, 1);
  ASSERT_TRUE(d.SetScanParameter(&p));
  EXPECT_FALSE(d.StartScan());
  EXPECT_EQ(StatusOf(d), std::make_pair(2012L, 4));
  EXPECT_FALSE(d.JobStarted());
  /* The exchange lock was given back with the job. */
  EXPECT_TRUE(d.LampOn());
}

TEST(ScanJob, TerminateStopsARunningJob) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(3);
  SCANPARAMETER p = GrayRequest(100, 100, 300, 1);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  EXPECT_TRUE(d.TerminateDriver());
  EXPECT_FALSE(d.JobStarted());
  std::vector<uint16_t> ops = e.model.OpCodes();
  EXPECT_EQ(ops.back(), 0x0019);
}

}  // namespace

namespace {

TEST(ScanJob, StatusQueriesDuringAJobStayOffTheBus) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(2);
  SCANPARAMETER p = GrayRequest(64, 10, 300, 1);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  size_t before = e.model.Commands().size();
  BYTE v = 0;
  ASSERT_TRUE(d.GetLightStatus(&v));
  EXPECT_EQ(v, 1);
  v = 0;
  ASSERT_TRUE(d.GetADFStatus(&v));
  EXPECT_EQ(v, 1);
  SCANPARAMETER other = GrayRequest(128, 20, 600, 0);
  EXPECT_TRUE(d.SetScanParameter(&other)); /* ignored while the job runs */
  EXPECT_EQ(+d.ScanWindow().Width, 64u);
  EXPECT_EQ(e.model.Commands().size(), before);
  std::vector<uint8_t> b(640);
  ASSERT_TRUE(d.ReadScan(nullptr, b.data(), 640));
  ASSERT_TRUE(d.EndScanJob());
  EXPECT_FALSE(d.JobStarted());
  EXPECT_EQ(e.model.OpCodes().back(), 0x0019);
  EXPECT_TRUE(d.LampOn()); /* the exchange lock came back with the job */
}

}  // namespace

namespace {

TEST(ScanJob, SyntheticDocumentPages) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetContent(ScannerModel::Content::Document);
  e.model.SetPaper(1);
  SCANPARAMETER p = GrayRequest(200, 300, 300, 1);
  p.ScanMode = 4;
  p.BitsPerPixel = 24;
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.StartScan());
  std::vector<uint8_t> page(600 * 300);
  ASSERT_TRUE(d.ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())));
  d.StopScan();
  size_t backing = 0, paper = 0, ink = 0;
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 600; ++x) {
      uint8_t v = page[y * 600 + x];
      ASSERT_EQ(v, ScannerModel::DocumentByte(0, 0, y, x, 200, 300, 5)) << x << "," << y;
      if (x % 3 == 0) {
        backing += v == 60;
        paper += v == 240;
        ink += v == 20;
      }
    }
  /* A document with text on a backing: all three are there. */
  EXPECT_GT(backing, 5000u);
  EXPECT_GT(paper, 20000u);
  EXPECT_GT(ink, 1000u);
}

/* Each sheet's document is turned, not sheared: its left edge and its top
 * edge lean by the sheet's angle (both ways over the sheets), so a deskew
 * has a real angle to find and the text lines lean with the page. */
TEST(ScanJob, SyntheticDocumentIsTurnedBySheetAngle) {
  const uint32_t width = 800, length = 1000;
  auto paper = [&](uint32_t sheet, uint32_t x, uint32_t y) {
    return ScannerModel::DocumentByte(sheet, 0, y, x, width, length, 4) > 150;
  };
  /* First paper column of a line, first paper line of a column, counting in
   * from the backing. */
  auto leftEdge = [&](uint32_t sheet, uint32_t y) {
    uint32_t x = 0;
    while (x < width && !paper(sheet, x, y)) ++x;
    return static_cast<double>(x);
  };
  auto topEdge = [&](uint32_t sheet, uint32_t x) {
    uint32_t y = 0;
    while (y < length && !paper(sheet, x, y)) ++y;
    return static_cast<double>(y);
  };
  bool clockwise = false, anticlockwise = false;
  for (uint32_t sheet = 0; sheet < 8; ++sheet) {
    const double angle = ScannerModel::DocumentAngle(sheet);
    EXPECT_GE(std::fabs(angle), 0.2) << sheet;
    EXPECT_LE(std::fabs(angle), 8.0) << sheet;
    EXPECT_EQ(angle, ScannerModel::DocumentAngle(sheet + 8)) << "the angles repeat, the same in every run";
    clockwise |= angle > 0;
    anticlockwise |= angle < 0;
    const double rad = angle * M_PI / 180.0;
    /* Clockwise on the image: the left edge moves left going down, the top
     * edge moves down going right. */
    const double left = std::atan2(leftEdge(sheet, 300) - leftEdge(sheet, 700), 400.0);
    const double top = std::atan2(topEdge(sheet, 550) - topEdge(sheet, 250), 300.0);
    EXPECT_NEAR(left, rad, 0.004) << "sheet " << sheet;
    EXPECT_NEAR(top, rad, 0.005) << "sheet " << sheet;
  }
  EXPECT_TRUE(clockwise && anticlockwise);
}

}  // namespace

namespace {

TEST(ScanJob, LowResolutionFeederPageIsScaledInSoftware) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  e.model.SetPaper(1);
  SCANPARAMETER p = GrayRequest(100, 50, 150, 1);
  ASSERT_TRUE(d.SetScanParameter(&p));
  ASSERT_TRUE(d.SoftwareConversion());
  EXPECT_EQ(+d.ScanWindow().XRes, 300);
  EXPECT_EQ(d.XRate(), 512);
  EXPECT_EQ(d.YRate(), 512);
  ASSERT_TRUE(d.StartScan());
  std::vector<uint8_t> page(100 * 50, 0xEE);
  IO_STATUS s;
  memset(&s, 0, sizeof(s));
  s.pBuffer = page.data();
  s.dwRequestedBytes = 100 * 10;
  for (int strip = 0; strip < 5; ++strip) {
    s.pBuffer = page.data() + strip * 1000;
    ASSERT_TRUE(d.ReadScanEx(&s));
    EXPECT_EQ(+s.dwEffectiveBytes, 1000u);
  }
  /* Whole-number rates land on source pixels: every second pixel of every
   * second line. */
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 100; ++x)
      ASSERT_EQ(page[y * 100 + x], ScannerModel::PatternByte(0, 0, 2 * y, 2 * x)) << x << "," << y;
  d.StopScan();
}

}  // namespace
