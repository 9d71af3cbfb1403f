/*
 * export_flow_test.cpp - orchestration of the strip exports over a scripted engine
 *
 * Refusals with their codes and without out-values, the reset request and
 * the side counter, the done marks (set by a good detection, cleared by
 * every failure of either call, both when the side is unknown), the busy
 * flag released on every path, the out-values of the detection call, the
 * output pointer (the engine never sees the caller's old block; *pDes is
 * replaced only by a produced image), the identity-card statuses and the
 * output dump in the output's own format.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/deskewcrop.h"
#include "cropdeskew/export_engine_double.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "support/settings_files.h"

namespace {

// Drives the two strip exports, INT_DeskewCropCont for detection and INT_GetDeskewCropContImage
// for the image, against a global engine double. Each test builds a small record, scripts the
// double's results in g_engine, calls an export, then compares the return code, status and
// out-values with what the double recorded. The fixture renews the double before each test and
// checks the busy flag after it. State carried between calls inside a test matters: the done
// marks, the reset count and the side counter all run on, so the order of calls is part of what is
// tested.
constexpr int kW = 40, kH = 30;

// Builds a zeroed record for a page as wide as a strip row. The line length follows the depth: 40
// pixels give 5 bytes at 1 bit, 40 at 8 bits, 120 at 24 and 160 at 32. A test that narrows Pixel
// afterwards must leave BytesPerLine at the full row.
NIDATA Record(int scanType = 1, int mode = OV_MODE_GRAY, int bits = 8, int curPages = 1) {
  NIDATA ni;
  // Fields not set below stay 0, so the window starts at x = y = 0 and OutMode is 0, which the
  // image call replaces with the input mode.
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = static_cast<uint8_t>(scanType);
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.Pixel = kW;
  ni.InImage.Line = kH;
  ni.InImage.XRes = ni.InImage.YRes = 200;
  ni.InImage.BytesPerLine = kW * bits / 8;
  ni.InImage.CurPages = static_cast<uint16_t>(curPages);
  // The tests switch to 0x15 for fixed-size cropping, which adds bit 0x04 to this value.
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  return ni;
}

// Gives each test a fresh engine double and a strip large enough for every pixel format used here.
class ExportFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    nOVInitializeCount = 1; /* initialised: first documents come from the batch */
    // The double is global, so without this the marks, call counts and scripted failures of one
    // test would leak into the next.
    g_engine = EngineDouble();
    g_engine.width = 20;
    g_engine.height = 10;
    g_engine.readWidth = 20;
    g_engine.readHeight = 10;
    // Sized for the widest format, 40 * 4 * 38 = 6080 bytes. The 8 spare rows leave room for a
    // window that starts below the first row, such as y = 3 with 30 lines.
    strip_.assign(static_cast<size_t>(kW) * 4 * (kH + 8), 100);
  }
  void TearDown() override {
    // Checked here so that refusals, failures and successes all have to release the flag.
    EXPECT_EQ(g_engine.busy, 0) << "busy flag left taken";
    nOVInitializeCount = 0;
  }
  char* Strip() { return reinterpret_cast<char*>(strip_.data()); }
  std::vector<uint8_t> strip_;
};

// One refused detection call. bothMarks is true where the side can't be told from the input, so
// the marks of both sides must go; otherwise only the front's is cleared.
struct DetectRefusal {
  const char* what;
  bool nullRecord, nullSrc, nullRequest;
  int scanType, mode;
  long msg, status;
  bool bothMarks;
};

TEST_F(ExportFlow, DetectionRefusalsWriteNoOutValuesAndClearMarks) {
  const DetectRefusal cases[] = {
      {"null record", true, false, false, 1, OV_MODE_GRAY, ERR_BADVALUE, SS_NORECORD, true},
      {"null request count", false, false, true, 1, OV_MODE_GRAY, ERR_BADVALUE, SS_NORECORD, true},
      {"null strip", false, true, false, 1, OV_MODE_GRAY, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, false},
      {"1-bit mode", false, false, false, 1, OV_MODE_BW, ERR_BADVALUE, SS_MODEUNSUPPORTED, false},
      {"flatbed", false, false, false, 0, OV_MODE_GRAY, ERR_NOTSUPPORT, SS_ILLEGALDATA, true},
      {"scan type 7", false, false, false, 7, OV_MODE_GRAY, ERR_NOTSUPPORT, SS_ILLEGALDATA, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both marks start set, so that a cleared one and a kept one can be told apart.
    g_engine.sideMark[0] = g_engine.sideMark[1] = 1;
    g_engine.detectCalls = 0;
    // The count runs on over the cases, so each case compares against its own starting value.
    const int resets = g_engine.resets;
    NIDATA ni = Record(c.scanType, c.mode, c.mode == OV_MODE_BW ? 1 : 8);
    ni.OutImage.ImageWidth = 1234;
    ni.OutImage.ImageHeight = 5678;
    DOCINFO doc = {7.5f, 77, {0, 0}};
    long request = -99, status = 1;
    char* des = reinterpret_cast<char*>(0x10);
    const long msg = INT_DeskewCropCont(c.nullSrc ? nullptr : Strip(), &des, c.nullRecord ? nullptr : &ni, &doc,
                                        &status, c.nullRequest ? nullptr : &request);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_engine.detectCalls, 0);
    EXPECT_EQ(request, -99);
    // The unary plus makes a copy: EXPECT_EQ binds references, which must not point at a
    // misaligned field of a packed record.
    EXPECT_EQ(+doc.SkewedAngle, 7.5f);
    EXPECT_EQ(+doc.BadPixelsCount, 77);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 1234u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 5678u);
    EXPECT_EQ(g_engine.resets, resets + 1);
    EXPECT_EQ(g_engine.sideMark[0], 0);
    EXPECT_EQ(g_engine.sideMark[1], c.bothMarks ? 0 : 1);
  }
}

TEST_F(ExportFlow, ResetRequestAndSideCounter) {
  NIDATA ni = Record(2, OV_MODE_GRAY, 8, 1);
  long request = 0, status = 5;
  g_engine.sideMark[0] = g_engine.sideMark[1] = 1;
  // A null strip together with a null output address is the reset request. A null strip with an
  // output address, as in the refusal table, is an error instead.
  EXPECT_EQ(INT_DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_engine.sideMark[0] + g_engine.sideMark[1], 0);
  EXPECT_EQ(g_engine.detectCalls, 0);
  // CurPages 1 starts the count at 1, whatever earlier tests left in it.
  EXPECT_EQ(DeskewCropContImageNum(), 1);
  /* The counter runs on with every call whose page counter is above 1, the reset request included. */
  ni.InImage.CurPages = 2;
  EXPECT_EQ(INT_DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);
  EXPECT_EQ(DeskewCropContImageNum(), 2);
  EXPECT_EQ(INT_DeskewCropCont(Strip(), nullptr, &ni, nullptr, &status, &request), 0);
  EXPECT_EQ(DeskewCropContImageNum(), 3);
  EXPECT_EQ(g_engine.isRearSide, 0); /* duplex: an odd side is a front */
  // This is the fourth side counted, and in duplex an even side is a rear.
  EXPECT_EQ(INT_DeskewCropCont(Strip(), nullptr, &ni, nullptr, &status, &request), 0);
  EXPECT_EQ(g_engine.isRearSide, 1);
  EXPECT_EQ(g_engine.isFirstDoc, 0);
  // A page counter of 0 restarts the count just as 1 does, taking it from 4 back to 1 and marking
  // a first document.
  ni.InImage.CurPages = 0;
  EXPECT_EQ(INT_DeskewCropCont(Strip(), nullptr, &ni, nullptr, &status, &request), 0);
  EXPECT_EQ(DeskewCropContImageNum(), 1);
  EXPECT_EQ(g_engine.isFirstDoc, 1);
}

TEST_F(ExportFlow, DetectionOutValuesAndDoneMark) {
  NIDATA ni = Record(3, OV_MODE_COLOR, 24);
  ni.InImage.x = 2;
  ni.InImage.y = 3;
  ni.InImage.Pixel = kW - 2;
  ni.InImage.BytesPerLine = kW * 3;
  g_engine.angle = 1.25f;
  g_engine.badPixels = -3;
  g_engine.requestLines = 17;
  // The reserved 9s are there to be found unchanged: their sum must still be 18 after the call.
  DOCINFO doc = {0, 5, {9, 9}};
  long request = 0, status = 7;
  EXPECT_EQ(INT_DeskewCropCont(Strip(), nullptr, &ni, &doc, &status, &request), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(request, 17);
  // The export reports the engine's angle with its sign turned, 1.25 becoming -1.25.
  EXPECT_FLOAT_EQ(+doc.SkewedAngle, -1.25f);
  EXPECT_EQ(+doc.BadPixelsCount, 0); /* negative counts are written as 0 */
  EXPECT_EQ(+doc.Reserved[0] + doc.Reserved[1], 18);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 20u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 10u);
  // Scan type 3 puts the page on side 1 even though its page counter is 1.
  EXPECT_EQ(g_engine.sideMark[1], 1);
  // The offset is 3 rows of 120 bytes plus 2 pixels of 3 bytes, 366 bytes in all.
  EXPECT_EQ(g_engine.detectSrc, strip_.data() + 3 * kW * 3 + 6); /* the window, no copy */
  EXPECT_EQ(g_engine.srcBytesPerLine, kW * 3);

  /* Fixed-size cropping keeps the wanted size. */
  ni.OutImage.AutoCrop = 0x15;
  // Differs from the 20 x 10 the engine reports, so an overwritten size would show.
  ni.OutImage.ImageWidth = 300;
  ni.OutImage.ImageHeight = 200;
  EXPECT_EQ(INT_DeskewCropCont(Strip(), nullptr, &ni, &doc, &status, &request), 0);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 300u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 200u);

  /* An engine failure: the out-values it reported, the mark cleared, a reset. */
  g_engine.detectMsg = ERR_NODATA;
  g_engine.detectStatus = SS_MODULEFAILURE;
  // Above the 32767 a 16-bit count can hold, so the export must limit it.
  g_engine.badPixels = 40000;
  g_engine.requestLines = 0;
  ni.OutImage.AutoCrop = 0x11;
  const int resets = g_engine.resets;
  EXPECT_EQ(INT_DeskewCropCont(Strip(), nullptr, &ni, &doc, &status, &request), ERR_NODATA);
  EXPECT_EQ(status, SS_MODULEFAILURE);
  EXPECT_EQ(request, 0);
  EXPECT_EQ(+doc.BadPixelsCount, INT16_MAX);
  EXPECT_EQ(g_engine.sideMark[1], 0);
  EXPECT_EQ(g_engine.resets, resets + 1);
}

// Like DetectRefusal, but with a null output address, which the image call refuses and detection
// accepts.
struct ImageRefusal {
  const char* what;
  bool nullRecord, nullSrc, nullDes;
  int scanType, mode;
  long msg, status;
  bool bothMarks;
};

TEST_F(ExportFlow, ImageRefusalsLeaveTheOutputAlone) {
  const ImageRefusal cases[] = {
      {"null record", true, false, false, 1, OV_MODE_GRAY, ERR_BADVALUE, SS_NORECORD, true},
      {"null strip", false, true, false, 1, OV_MODE_GRAY, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, false},
      {"null output address", false, false, true, 1, OV_MODE_GRAY, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER,
       false},
      {"1-bit mode", false, false, false, 1, OV_MODE_BW, ERR_BADVALUE, SS_MODEUNSUPPORTED, false},
      {"flatbed", false, false, false, 0, OV_MODE_GRAY, ERR_NOTSUPPORT, SS_ILLEGALDATA, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_engine.sideMark[0] = g_engine.sideMark[1] = 1;
    g_engine.readCalls = 0;
    NIDATA ni = Record(c.scanType, c.mode, c.mode == OV_MODE_BW ? 1 : 8);
    ni.OutImage.ImageWidth = 11;
    ni.OutImage.ImageHeight = 12;
    // A recognisable address that is no real block; it must come back unchanged from every
    // refusal.
    char* des = reinterpret_cast<char*>(0x10);
    long status = 1;
    const long msg = INT_GetDeskewCropContImage(c.nullSrc ? nullptr : Strip(), c.nullDes ? nullptr : &des,
                                                c.nullRecord ? nullptr : &ni, nullptr, &status, 0);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_engine.readCalls, 0);
    EXPECT_EQ(des, reinterpret_cast<char*>(0x10));
    EXPECT_EQ(+ni.OutImage.ImageWidth, 11u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 12u);
    EXPECT_EQ(g_engine.sideMark[0], 0);
    EXPECT_EQ(g_engine.sideMark[1], c.bothMarks ? 0 : 1);
  }
}

TEST_F(ExportFlow, CallersOldBlockNeverReachesTheEngine) {
  NIDATA ni = Record(1, OV_MODE_COLOR, 24);
  ni.InImage.BytesPerLine = kW * 3;
  /* A block the caller already freed: its address must neither be reused nor freed. */
  char* stale = reinterpret_cast<char*>(0x1000);
  char* des = stale;
  long status = 1;
  // No detection runs in this test, so the mark is set by hand to show the failed call clearing
  // it.
  g_engine.sideMark[0] = 1;
  g_engine.readMsg = ERR_NODATA;
  g_engine.readStatus = SS_MODULEFAILURE;
  EXPECT_EQ(INT_GetDeskewCropContImage(Strip(), &des, &ni, nullptr, &status, 0), ERR_NODATA);
  EXPECT_EQ(status, SS_MODULEFAILURE);
  EXPECT_EQ(g_engine.dstWasNull, 1);
  EXPECT_EQ(des, stale);
  EXPECT_EQ(g_engine.sideMark[0], 0); /* the failed image call clears the side */

  g_engine.readMsg = 0;
  g_engine.readStatus = 0;
  EXPECT_EQ(INT_GetDeskewCropContImage(Strip(), &des, &ni, nullptr, &status, 0), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_engine.dstWasNull, 1);
  // Stops the test here if the pointer was not replaced, since the last step would otherwise free
  // the made-up address.
  ASSERT_NE(des, stale);
  EXPECT_EQ(des, reinterpret_cast<char*>(g_engine.produced));
  EXPECT_EQ(+ni.OutImage.ImageWidth, 20u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 10u);
  EXPECT_EQ(+ni.OutImage.OutMode, OV_MODE_COLOR); /* 0 replaced by the input mode */
  // The produced block belongs to the caller, who must free it.
  FreeMemoryBlock(des);
}

TEST_F(ExportFlow, ImageCallArgumentsAndStatuses) {
  NIDATA ni = Record(2, OV_MODE_COLOR32R, 32, 4);
  ni.InImage.x = 3;
  ni.InImage.BytesPerLine = kW * 4;
  ni.InImage.Pixel = kW - 3;
  ni.OutImage.OutMode = OV_MODE_COLOR32;
  ni.OutImage.AutoCrop = 0x15;
  ni.OutImage.ImageWidth = 300;
  ni.OutImage.ImageHeight = 400;
  // Five further rows in the strip's own layout, so the same x offset, 3 pixels * 4 bytes = 12,
  // applies to both buffers.
  std::vector<uint8_t> request(static_cast<size_t>(kW) * 4 * 5, 1);
  // The card statuses come with a return value of 0: a nonzero status alone does not mean failure.
  struct { long docType, status; } cases[] = {{0, 0}, {1, SS_TAIWANIDCARDFRONT}, {2, SS_TAIWANIDCARDREAR}};
  for (auto& c : cases) {
    g_engine.docType = c.docType;
    g_engine.readWidth = 300;
    g_engine.readHeight = 400;
    char* des = nullptr;
    long status = 1;
    EXPECT_EQ(INT_GetDeskewCropContImage(Strip(), &des, &ni, reinterpret_cast<char*>(request.data()), &status, 5), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_engine.readSrc, strip_.data() + 12);
    EXPECT_EQ(g_engine.readReq, request.data() + 12);
    EXPECT_EQ(g_engine.readReqLines, 5);
    // The two 32-bit modes differ in sequence: COLOR32R input reaches the engine as 5, COLOR32
    // output as 2.
    EXPECT_EQ(g_engine.readSrcSeq, 5);
    EXPECT_EQ(g_engine.readDstSeq, 2);
    EXPECT_EQ(g_engine.fixedSize, 1);
    EXPECT_EQ(g_engine.wantedWidth, 300);
    EXPECT_EQ(g_engine.wantedHeight, 400);
    FreeMemoryBlock(des);
  }
  /* A negative request count counts as none. */
  char* des = nullptr;
  long status = 0;
  EXPECT_EQ(INT_GetDeskewCropContImage(Strip(), &des, &ni, nullptr, &status, -4), 0);
  EXPECT_EQ(g_engine.readReqLines, 0);
  FreeMemoryBlock(des);
}

TEST_F(ExportFlow, OutputDumpUsesTheOutputFormat) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The debug level and path are globals that outlive the test, so they are put back before the
  // next assertion can end it early.
  const uint32_t level = nDebugLevel;
  nDebugLevel = OV_DEBUG_IMAGES | 3;
  snprintf(DebugPath, sizeof DebugPath, "%s/", dir.path().c_str());
  /* A 32-bit page delivered as 24 bits: the dump must read 3 bytes a pixel. */
  NIDATA ni = Record(1, OV_MODE_COLOR32, 32, 12);
  ni.InImage.BytesPerLine = kW * 4;
  ni.OutImage.OutMode = OV_MODE_COLOR;
  g_engine.readWidth = 33;
  g_engine.readHeight = 21;
  char* des = nullptr;
  long status = 0;
  EXPECT_EQ(INT_GetDeskewCropContImage(Strip(), &des, &ni, nullptr, &status, 0), 0);
  nDebugLevel = level;
  DebugPath[0] = 0;
  ASSERT_NE(des, nullptr);
  NIDATA back;
  memset(&back, 0, sizeof back);
  unsigned char* pixels = nullptr;
  // The number in the file name is the record's page counter, 12.
  ASSERT_EQ(LoadTiff(dir.file("OVCDC_0012_pDes.tif").c_str(), &back, &pixels), 0);
  EXPECT_EQ(+back.InImage.BitsPerPixel, 24);
  EXPECT_EQ(+back.InImage.Pixel, 33u);
  EXPECT_EQ(+back.InImage.Line, 21u);
  ASSERT_NE(pixels, nullptr);
  // Compares the first row only, 33 * 3 = 99 bytes.
  EXPECT_EQ(memcmp(pixels, des, 33 * 3), 0);
  FreeMemoryBlock(pixels);
  FreeMemoryBlock(des);
}

}  // namespace
