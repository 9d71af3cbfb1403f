/*
 * export_params_test.cpp - NIDATA of the strip exports in the engine's terms,
 * and the crop settings read from "Orvane.ini"
 *
 * The translation pieces as tables of worked cases (backing colour, crop
 * adjustments, edge widths, orientation answers, the Rotate table, sides,
 * output formats), the whole translation over the record's option bits
 * with a stand-in orientation engine, and the settings record filled from
 * scratch files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "api/cropparams.h"
#include "api/cropsettings.h"
#include "frame/settings.h"
#include "support/settings_files.h"

namespace {

// Baseline record for the whole suite: a gray page of one side, 400 by 500 pixels at 200 dpi, with
// a test changing just the fields it is about. The memset matters, because the tables count on
// unset options, such as EdgeCleanup, Merge2Side and the window origin x and y, being 0.
NIDATA Record(int scanType = 1, int mode = OV_MODE_GRAY, int bits = 8) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = static_cast<uint8_t>(scanType);
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.Pixel = 400;
  ni.InImage.Line = 500;
  ni.InImage.XRes = ni.InImage.YRes = 200;
  // Kept in step with the depth, multiplying before dividing: 400 bytes for 8 bits, 1200 for 24
  // and 1600 for 32.
  ni.InImage.BytesPerLine = 400u * bits / 8u;
  ni.InImage.CurPages = 1;
  // 128 lies in the range where the backing colour counts as unknown, so a test that wants a known
  // one has to set it, as the settings test does with 20.
  ni.InImage.BackgroundColor = 128;
  // Bit 0 asks for cropping and bit 4 keeps the record off the carrier pass. A test that
  // overwrites AutoCrop has to restate both bits if it still wants them.
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  return ni;
}

// Initialises without calling CropSettingsFill, so the translation tests that use it do not depend
// on a settings file.
CropSettings Defaults() {
  CropSettings s;
  CropSettingsInit(&s, 0);
  return s;
}

// Runs the whole translation on a copy of the record, so one NIDATA can be changed and translated
// again. The parameters come back whatever the outcome, and the message is seen only through
// msgOut. A test that expects a refusal therefore calls cdcxTranslate itself, where it can also
// read the status.
CDCExportParams Translate(const NIDATA& ni, const CropSettings& s, int imageNum = 1, int force = 0,
                          OvDetectAngleFn detect = nullptr, long* msgOut = nullptr) {
  CDCExportParams p;
  // Starts at a value other than 0, so that the check after a successful call proves that the
  // translation wrote the status.
  long status = 99;
  NIDATA copy = ni;
  // The record's own copy stands in for the strip, just to have an address to pass. It holds no
  // pixels, so an orientation function given to this helper must not read any.
  const long msg = cdcxTranslate(&copy, &s, imageNum, force, detect, reinterpret_cast<char*>(&copy), &p, &status);
  if (msgOut) *msgOut = msg;
  if (msg == 0) {
    EXPECT_EQ(status, 0);
  }
  return p;
}

// The rows sit on both sides of each limit: 63 and 240 are known, 64 and 239 are not. The colour
// starts at -1, so an unknown level has to write 0 and may not leave the output alone.
TEST(ExportParams, BackgroundColourIsKnownBelow64AndFrom240) {
  struct { int level, enable, colour; } cases[] = {
      {0, 1, 0}, {20, 1, 20}, {63, 1, 63}, {64, 0, 0}, {128, 0, 0}, {239, 0, 0}, {240, 1, 240}, {255, 1, 255}};
  for (auto& c : cases) {
    int colour = -1;
    EXPECT_EQ(cdcxBackgroundColor(static_cast<uint8_t>(c.level), &colour), c.enable) << c.level;
    EXPECT_EQ(colour, c.colour) << c.level;
  }
}

// The adjustment is converted to 300ths of an inch and rounded by itself, and the setting is added
// afterwards. For 10, -3 and 200 dpi, -3 * 300 / 200 is -4.5, which rounds to -5 and gives 5;
// rounding the sum 5.5 would give 6. A resolution of 0 leaves the setting alone, as in the row
// that yields 7.
TEST(ExportParams, CropAdjustmentRoundsHalfAwayFromZero) {
  struct { long setting; int adjust, dpi; long expected; } cases[] = {
      {0, -3, 200, -5}, {0, 3, 200, 5}, {10, -3, 200, 5}, {0, 1, 600, 1}, {0, -1, 600, -1},
      {0, 100, 300, 100}, {7, 25, 0, 7}, {-4, 2, 400, -2}, {0, -32768, 100, -98304}};
  for (auto& c : cases)
    EXPECT_EQ(cdcxExtraCrop(c.setting, c.adjust, c.dpi), c.expected) << c.adjust << " at " << c.dpi;
}

// The width is scaled by 300 / dpi, then 0.5 is added and the fraction dropped. One pixel at 600
// dpi is 0.5 + 0.5 = 1, while at 700 dpi it is about 0.43 + 0.5 = 0.93, hence 0. A resolution of 0
// gives 0, and the largest 16-bit width at 50 dpi gives 65535 * 6 = 393210, so the result needs
// more than 16 bits.
TEST(ExportParams, EdgeWidthsAddAHalfAndTruncate) {
  struct { int width, dpi; long expected; } cases[] = {
      {100, 300, 100}, {0, 300, 0}, {1, 600, 1}, {1, 700, 0}, {5, 0, 0}, {20, 200, 30}, {65535, 50, 393210}};
  for (auto& c : cases) EXPECT_EQ(cdcxEdgeFill(c.width, c.dpi), c.expected) << c.width << " at " << c.dpi;
}

// The engine's angle counts 128ths of a degree. 400 * 128 is 400 degrees, 40 after the modulo, and
// is returned as -40; 270 * 128 + 64 is 270.5 degrees and loses its half. A negative result code
// or a negative angle gives 0, while a positive code such as 1 still lets the angle through.
TEST(ExportParams, OrientationAnswerBecomesMinusWholeDegreesModulo360) {
  struct { long result, angle, expected; } cases[] = {
      {0, 400 * 128, -40}, {0, 90 * 128, -90}, {0, 0, 0}, {0, 127, 0}, {0, 270 * 128 + 64, -270},
      {0, 360 * 128, 0}, {-4005, 90 * 128, 0}, {0, -128, 0}, {1, 180 * 128, -180}};
  for (auto& c : cases)
    EXPECT_EQ(cdcxOrientationAngle(c.result, c.angle), c.expected) << c.result << " " << c.angle;
}

// Values beyond the table, here 7 and 200, behave like 0. Values 2 and 6 leave the angle at 0 and
// raise detect, since their angle comes from the orientation engine later in the translation.
TEST(ExportParams, RotateTable) {
  struct { int rotate, deskew, detect; long angle; } cases[] = {
      {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 0, 90}, {4, 1, 0, 270},
      {5, 1, 0, 180}, {6, 0, 1, 0}, {7, 0, 0, 0}, {200, 0, 0, 0}};
  for (auto& c : cases) {
    // All three outputs start at -1, which no row expects, so an unknown Rotate value must still
    // write each of them.
    int deskew = -1, detect = -1;
    long angle = -1;
    cdcxRotation(c.rotate, &deskew, &detect, &angle);
    EXPECT_EQ(deskew, c.deskew) << c.rotate;
    EXPECT_EQ(detect, c.detect) << c.rotate;
    EXPECT_EQ(angle, c.angle) << c.rotate;
  }
}

// Scan type 1 is side 0 and type 3 is side 1 whatever the counter says. Type 2 alternates with the
// counter, odd for side 0 and even for side 1, so images 3 and 4 repeat the sides of 1 and 2.
// Other types give -1, which the translation turns into a refusal.
TEST(ExportParams, SidesOfBothCalls) {
  struct { int scanType, counter, detectSide, imageSide; } cases[] = {
      {1, 1, 0, 0}, {1, 2, 0, 0}, {3, 1, 1, 1}, {2, 1, 0, 0}, {2, 2, 1, 1},
      {2, 3, 0, 0}, {2, 4, 1, 1}, {0, 1, -1, -1}, {4, 1, -1, -1}, {255, 2, -1, -1}};
  for (auto& c : cases) {
    EXPECT_EQ(cdcxDetectSide(c.scanType, c.counter), c.detectSide) << c.scanType << "/" << c.counter;
    EXPECT_EQ(cdcxImageSide(c.scanType, c.counter), c.imageSide) << c.scanType << "/" << c.counter;
  }
}

// The output follows the requested mode only between the colour formats; gray input stays gray.
// The row with 0x80 added to the mode gives the same answer as plain OV_MODE_COLOR, so the top bit
// must be masked off before the mode is compared.
TEST(ExportParams, OutputFormatTable) {
  struct { int inBits; long inSeq; int outMode; long bits, seq; int mode; } cases[] = {
      {8, 0, OV_MODE_GRAY, 8, 0, OV_MODE_GRAY},
      {8, 0, OV_MODE_COLOR, 8, 0, OV_MODE_GRAY},       /* gray stays gray */
      {8, 0, OV_MODE_COLOR32, 8, 0, OV_MODE_GRAY},
      {24, 1, OV_MODE_COLOR32, 32, 2, OV_MODE_COLOR32},
      {24, 1, OV_MODE_COLOR32R, 32, 5, OV_MODE_COLOR32R},
      {32, 2, OV_MODE_COLOR, 24, 1, OV_MODE_COLOR},
      {32, 5, OV_MODE_COLOR | 0x80, 24, 1, OV_MODE_COLOR},
      {24, 1, OV_MODE_GRAY, 24, 1, OV_MODE_COLOR},     /* any other: as the input */
      {32, 5, 0, 32, 5, OV_MODE_COLOR32R},
      {32, 2, OV_MODE_BW, 32, 2, OV_MODE_COLOR32}};
  for (auto& c : cases) {
    long bits = -1, seq = -1;
    cdcxOutputFormat(c.inBits, c.inSeq, c.outMode, &bits, &seq);
    EXPECT_EQ(bits, c.bits) << c.inBits << " " << c.outMode;
    EXPECT_EQ(seq, c.seq) << c.inBits << " " << c.outMode;
    // Maps the pair just computed back to a mode. Depth alone cannot do that, because both 32-bit
    // modes share it: sequence 2 means OV_MODE_COLOR32 and 5 means OV_MODE_COLOR32R.
    EXPECT_EQ(cdcxOutputMode(bits, seq), c.mode) << c.inBits << " " << c.outMode;
  }
}

TEST(ExportParams, ChannelSequenceAndDeviceText) {
  EXPECT_EQ(cdcxChannelSeq(OV_MODE_GRAY), 0);
  EXPECT_EQ(cdcxChannelSeq(OV_MODE_COLOR), 1);
  EXPECT_EQ(cdcxChannelSeq(OV_MODE_COLOR32), 2);
  EXPECT_EQ(cdcxChannelSeq(OV_MODE_COLOR32R), 5);
  // The first four characters are the PID and the next four the VID, read as hex digits of either
  // case. A missing or invalid character counts as a zero digit in its own place: "12" becomes
  // 0x1200, and "12G4" becomes 0x1204.
  struct { const char* text; unsigned vid, pid; } cases[] = {
      {"1234ABCD", 0xABCD, 0x1234}, {"0638abcd", 0xABCD, 0x0638}, {"", 0, 0},
      {"12", 0, 0x1200}, {"12G4ZZ0F", 0x000F, 0x1204}};
  for (auto& c : cases) {
    unsigned vid = 1, pid = 1;
    cdcxParseDeviceId(c.text, &vid, &pid);
    EXPECT_EQ(vid, c.vid) << c.text;
    EXPECT_EQ(pid, c.pid) << c.text;
  }
}

// The offset is y lines plus x pixels in bytes. Ten 24-bit pixels pack into (240 + 7) / 8 = 30
// bytes, so the window at x 3, y 2 starts at 2 * 30 + 9 = 69. With a stored line length of 40 it
// starts at 89.
TEST(ExportParams, SourceWindowOffset) {
  NIDATA ni = Record(1, OV_MODE_COLOR, 24);
  ni.InImage.x = 3;
  ni.InImage.y = 2;
  ni.InImage.Pixel = 10;
  ni.InImage.BytesPerLine = 0; /* the packed length wins */
  int64_t bpl = 0, offset = 0;
  cdcxSourceOffset(&ni, &bpl, &offset);
  EXPECT_EQ(bpl, 30);
  EXPECT_EQ(offset, 2 * 30 + 9);
  ni.InImage.BytesPerLine = 40;
  cdcxSourceOffset(&ni, &bpl, &offset);
  EXPECT_EQ(bpl, 40);
  EXPECT_EQ(offset, 2 * 40 + 9);
  ni.InImage.Pixel = 0xFFFFFFFFu; /* 64-bit arithmetic, no wrap */
  // Back to 0, so that the packed length is computed from the huge width; the stored 40 would
  // otherwise still be in the record.
  ni.InImage.BytesPerLine = 0;
  cdcxSourceOffset(&ni, &bpl, &offset);
  EXPECT_EQ(bpl, (int64_t{0xFFFFFFFF} * 24 + 7) / 8);
}

/* Stand-in orientation engine: records what it was given, answers as told. */
struct DetectCall {
  // Counted so that a test can also show that the engine was not asked at all.
  int calls = 0;
  char* src = nullptr;
  long bits = 0, width = 0, height = 0, bytes = 0, xres = 0;
  int type = 0, mode = 0, left = 0, top = 0, right = 0, bottom = 0;
  long answer = 0, result = 0;
} g_detect;

long FakeDetectAngle(char* pSrc, long* Angle, uint8_t bitsPerPixel, long iWidth, long iHeight, long bytes, long XRes,
                     long* pResultWidth, long* pResultHeight, int AOAngleType, int AOMode, int AreaLeft, int AreaTop,
                     int AreaRight, int AreaBottom) {
  // The translation has no use for the size of the turned image and must pass null for both
  // outputs.
  EXPECT_EQ(pResultWidth, nullptr);
  EXPECT_EQ(pResultHeight, nullptr);
  ++g_detect.calls;
  g_detect.src = pSrc;
  g_detect.bits = bitsPerPixel;
  g_detect.width = iWidth;
  g_detect.height = iHeight;
  g_detect.bytes = bytes;
  g_detect.xres = XRes;
  g_detect.type = AOAngleType;
  g_detect.mode = AOMode;
  g_detect.left = AreaLeft;
  g_detect.top = AreaTop;
  g_detect.right = AreaRight;
  g_detect.bottom = AreaBottom;
  *Angle = g_detect.answer;
  // The angle has already been written even when this code is an error, so the translation itself
  // has to discard it. The row with -4005 and 90 degrees checks that by expecting 0.
  return g_detect.result;
}

// Follows Rotate through the whole translation. Values 2 and 6 ask the engine once and differ in
// deskewing only; 1 and 3 never ask, and 3 brings its fixed 90. A failed or negative answer leaves
// the angle at 0 and does not fail the call.
TEST(ExportParams, OrientationEngineIsAskedForRotate2And6) {
  struct { int rotate; long answer, result; int calls, deskew; long angle; } cases[] = {
      {2, 400 * 128, 0, 1, 1, -40}, {2, 90 * 128, 0, 1, 1, -90}, {6, 180 * 128, 0, 1, 0, -180},
      {6, 90 * 128, -4005, 1, 0, 0}, {2, -1, 0, 1, 1, 0}, {1, 90 * 128, 0, 0, 1, 0}, {3, 0, 0, 0, 1, 90}};
  for (auto& c : cases) {
    NIDATA ni = Record();
    ni.InImage.x = 5;
    ni.InImage.y = 7;
    ni.OutImage.Rotate = static_cast<uint8_t>(c.rotate);
    ni.OutImage.AOMode = 3;
    ni.OutImage.AOArea = {1, 2, 3, 4};
    // Clears the previous row's record; without it the call count would add up over the rows and
    // old arguments could pass for new ones.
    g_detect = DetectCall();
    g_detect.answer = c.answer;
    g_detect.result = c.result;
    CDCExportParams p;
    long status = 0;
    char strip[4];
    const CropSettings s = Defaults();
    // A fatal check, since the parameters examined below mean nothing after a refusal.
    ASSERT_EQ(cdcxTranslate(&ni, &s, 1, 0, FakeDetectAngle, strip, &p, &status), 0);
    EXPECT_EQ(g_detect.calls, c.calls) << c.rotate;
    EXPECT_EQ(p.nDoDeskewing, c.deskew) << c.rotate;
    EXPECT_EQ(p.lOrientationAngle, c.angle) << c.rotate << " " << c.answer;
    if (c.calls) {
      EXPECT_EQ(g_detect.src, strip); /* the strip itself, no window offset */
      EXPECT_EQ(g_detect.bits, 8);
      EXPECT_EQ(g_detect.width, 400);
      EXPECT_EQ(g_detect.height, 500);
      EXPECT_EQ(g_detect.bytes, 400);
      EXPECT_EQ(g_detect.xres, 200);
      EXPECT_EQ(g_detect.type, 1);
      EXPECT_EQ(g_detect.mode, 3);
      // Packs the four borders into one number, one digit each: 1 + 2 * 10 + 3 * 100 + 4 * 1000 =
      // 4321. Two swapped borders would change it.
      EXPECT_EQ(g_detect.left + g_detect.top * 10 + g_detect.right * 100 + g_detect.bottom * 1000, 4321);
    }
  }
  /* An empty slot: angle 0, the call goes on. */
  NIDATA ni = Record();
  ni.OutImage.Rotate = 2;
  long msg = -1;
  CDCExportParams p = Translate(ni, Defaults(), 1, 0, nullptr, &msg);
  EXPECT_EQ(msg, 0);
  EXPECT_EQ(p.lOrientationAngle, 0);
  EXPECT_EQ(p.nDoDeskewing, 1);
}

// A refusal shows in three places: the returned message, the status and side -1. The fuzz target
// traps if a refusal names any other side.
TEST(ExportParams, UnknownScanTypeIsRefused) {
  for (int scanType : {0, 4, 9}) {
    NIDATA ni = Record(scanType);
    CDCExportParams p;
    long status = 0;
    CropSettings s = Defaults();
    EXPECT_EQ(cdcxTranslate(&ni, &s, 1, 0, nullptr, nullptr, &p, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(p.nSide, -1);
  }
}

// The duplex rows use image 2, the rear. Referring to the front for the crop takes duplex,
// cropping on and bit 6 clear; doing so for the deskew also takes a Rotate value that deskews.
// 0x51 is 0x11 plus bit 6, so both references go while the cropping stays.
TEST(ExportParams, CropBitsAndReferFront) {
  struct { int scanType, autoCrop, rotate, imageNum; int crop, referCrop, referDeskew, within, carrier, a5, notTop; } cases[] = {
      {1, 0x11, 1, 1, 1, 0, 0, 0, 0, 1, 0},  /* single sides never refer to the front */
      {2, 0x11, 1, 2, 1, 1, 1, 0, 0, 1, 0},
      {2, 0x51, 1, 2, 1, 0, 0, 0, 0, 1, 0},  /* bit 6: the rear stands alone */
      {2, 0x10, 1, 2, 0, 0, 0, 0, 0, 1, 0},  /* no crop, no refer-front */
      {1, 0x13, 0, 1, 1, 0, 0, 1, 0, 1, 0},  /* within the image only without deskew */
      {1, 0x13, 1, 1, 1, 0, 0, 0, 0, 1, 0},
      {1, 0x01, 1, 1, 1, 0, 0, 0, 1, 1, 0},  /* bit 4 clear: the carrier pass */
      {1, 0x89, 1, 1, 1, 0, 0, 0, 1, 0, 1},  /* bit 3 set: no A5 sheet; bit 7: not top-aligned */
      {2, 0x11, 6, 2, 1, 1, 0, 0, 0, 1, 0},  /* Rotate 6 does not deskew: no deskew refer-front */
  };
  for (auto& c : cases) {
    NIDATA ni = Record(c.scanType);
    ni.OutImage.AutoCrop = static_cast<uint8_t>(c.autoCrop);
    ni.OutImage.Rotate = static_cast<uint8_t>(c.rotate);
    CDCExportParams p = Translate(ni, Defaults(), c.imageNum);
    SCOPED_TRACE(testing::Message() << "scan " << c.scanType << " crop 0x" << std::hex << c.autoCrop);
    EXPECT_EQ(p.nDoCropping, c.crop);
    EXPECT_EQ(p.nDoCropReferFront, c.referCrop);
    EXPECT_EQ(p.nDoDeskewReferFront, c.referDeskew);
    EXPECT_EQ(p.nDoCropWithinImage, c.within);
    EXPECT_EQ(p.nUseCarrierPass, c.carrier);
    EXPECT_EQ(p.nIsA5Sheet, c.a5);
    EXPECT_EQ(p.nIsNotTopAlignedDoc, c.notTop);
  }
}

// 0x15 is the usual 0x11 plus bit 2, the request for a fixed size. The bit counts only when width
// and height are both other than 0. The check after the loop is the reverse case, with both sizes
// given and the bit clear.
TEST(ExportParams, FixedSizeNeedsBothSizes) {
  struct { uint32_t w, h; int fixed; } cases[] = {{1000, 800, 1}, {0, 800, 0}, {1000, 0, 0}, {0, 0, 0}};
  for (auto& c : cases) {
    NIDATA ni = Record();
    ni.OutImage.AutoCrop = 0x15;
    ni.OutImage.ImageWidth = c.w;
    ni.OutImage.ImageHeight = c.h;
    EXPECT_EQ(cdcxFixedSize(&ni), c.fixed) << c.w << "x" << c.h;
    EXPECT_EQ(Translate(ni, Defaults()).nDoFixedSizeCrop, c.fixed);
  }
  NIDATA ni = Record();
  ni.OutImage.ImageWidth = 1000;
  ni.OutImage.ImageHeight = 800;
  EXPECT_EQ(cdcxFixedSize(&ni), 0); /* bit 2 clear */
}

// In EdgeCleanup bit 0 is the fixed fill, bit 1 the automatic one and bit 7 the tear variant of
// the automatic one. Automatic alone gives erode 1 and padding 2, and with tear erode 5. Bit 2
// selects document type 1, and bit 3 raises it to 3 but does nothing alone. The detect setting
// gives type 3 even without edge bits, while the support setting brings 3 back to 1, as the 0x0C
// row shows.
TEST(ExportParams, EdgeCleanupBitsAndIdentityCards) {
  struct { int edge, autoTear, detectBorder, supportBorder; int erode, padded, docType; } cases[] = {
      {0x00, 0, 0, 0, 0, 1, 0}, {0x01, 0, 0, 0, 0, 1, 0}, {0x02, 0, 0, 0, 1, 2, 0}, {0x82, 0, 0, 0, 5, 2, 0},
      {0x03, 0, 0, 0, 0, 1, 0}, /* automatic with fixed: automatic dropped */
      {0x83, 0, 0, 0, 0, 1, 0}, {0x02, 1, 0, 0, 5, 2, 0}, /* the settings turn automatic into tear mode */
      {0x03, 1, 0, 0, 0, 1, 0}, {0x04, 0, 0, 0, 0, 1, 1}, {0x0C, 0, 0, 0, 0, 1, 3}, {0x08, 0, 0, 0, 0, 1, 0},
      {0x00, 0, 1, 0, 0, 1, 3}, {0x0C, 0, 0, 1, 0, 1, 1}, {0x04, 0, 1, 1, 0, 1, 1}, {0x06, 0, 0, 0, 1, 2, 1}};
  for (auto& c : cases) {
    NIDATA ni = Record();
    ni.OutImage.EdgeCleanup = static_cast<uint8_t>(c.edge);
    CropSettings s = Defaults();
    s.nEnableAutoTear = c.autoTear;
    s.nDetectTaiwanIDCardBorder = c.detectBorder;
    s.nSupportCropTaiwanIDCardBorder = c.supportBorder;
    CDCExportParams p = Translate(ni, s);
    SCOPED_TRACE(testing::Message() << "edge 0x" << std::hex << c.edge << " tear " << c.autoTear);
    EXPECT_EQ(p.nDoErodeDarkBorder, c.erode);
    EXPECT_EQ(p.nDoSetPaddedColor, c.padded);
    EXPECT_EQ(p.nDetectDocType, c.docType);
  }
}

// The two resolutions differ so that a mix-up of the axes shows. Top -3 at 200 dpi is -4.5,
// rounded to -5, plus the setting 4 makes -1. Left 10 at 300 dpi stays 10, plus 1 makes 11; with
// the vertical resolution it would have been 16.
TEST(ExportParams, LengthsInThreeHundredthsOfAnInch) {
  NIDATA ni = Record();
  ni.InImage.XRes = 300;
  ni.InImage.YRes = 200;
  ni.OutImage.AdjCrop.Top = -3;
  ni.OutImage.AdjCrop.Bottom = 3;
  ni.OutImage.AdjCrop.Left = 10;
  ni.OutImage.AdjCrop.Right = -1;
  CropSettings s = Defaults();
  s.lExtraAdjCrop_Top = 4;
  s.lExtraAdjCrop_Left = 1;
  s.lEdgeCleanup_Top = 11;
  s.lEdgeCleanup_Bottom = 12;
  s.lEdgeCleanup_Left = 13;
  s.lEdgeCleanup_Right = 14;
  // Index 0 holds the front's value and index 1 the rear's. Each side gets a different number, so
  // reading the wrong entry shows.
  s.lShadow_Top[0] = 21;
  s.lShadow_Top[1] = 31;
  s.lDetectSideRange[1] = 9;
  CDCExportParams p = Translate(ni, s);
  EXPECT_EQ(p.lResolutionUnit, 300);
  EXPECT_EQ(p.lExtraCrop_Top, 4 - 5);
  EXPECT_EQ(p.lExtraCrop_Bottom, 5);
  EXPECT_EQ(p.lExtraCrop_Left, 11);
  EXPECT_EQ(p.lExtraCrop_Right, -1);
  /* All four edge widths 0: the settings. */
  EXPECT_EQ(p.lEdgeFill_Top, 11);
  EXPECT_EQ(p.lEdgeFill_Bottom, 12);
  EXPECT_EQ(p.lEdgeFill_Left, 13);
  EXPECT_EQ(p.lEdgeFill_Right, 14);
  EXPECT_EQ(p.lShadow_Top, 21);
  EXPECT_EQ(p.lDetectSideRange, 0);
  /* One edge width given: the settings count for none of the four. */
  ni.OutImage.Edge.Top = 100;
  // At 300 dpi the width of 100 passes through unchanged; at the earlier 200 it would come out as
  // 150.
  ni.InImage.YRes = 300;
  p = Translate(ni, s);
  EXPECT_EQ(p.lEdgeFill_Top, 100);
  EXPECT_EQ(p.lEdgeFill_Bottom, 0);
  EXPECT_EQ(p.lEdgeFill_Left, 0);
  EXPECT_EQ(p.lEdgeFill_Right, 0);
  /* The rear takes the rear's settings. */
  ni.InImage.ScanType = 3;
  p = Translate(ni, s);
  EXPECT_EQ(p.nIsRearSide, 1);
  EXPECT_EQ(p.lShadow_Top, 31);
  EXPECT_EQ(p.lDetectSideRange, 9);
}

// Gray pages take one fill level for all three channels, 3 * 200 = 600, and ignore the separate R,
// G and B values. Colour pages use those three, checked as the digits of 123 so that their order
// counts as well.
TEST(ExportParams, FillColourAndBackingFlags) {
  NIDATA ni = Record();
  ni.OutImage.Gray.BackgroundOut = 200;
  ni.OutImage.BackgroundR = 1;
  ni.OutImage.BackgroundG = 2;
  ni.OutImage.BackgroundB = 3;
  ni.InImage.BackgroundFlags = 0x05;
  CDCExportParams p = Translate(ni, Defaults());
  EXPECT_EQ(p.byFillR + p.byFillG + p.byFillB, 600u);
  EXPECT_EQ(p.nUserDefinedBGColor, 1);
  EXPECT_EQ(p.nNonuniformBlackBG, 0);
  EXPECT_EQ(p.nDoDetectBGOnBottomOnly, 1);
  NIDATA colour = Record(1, OV_MODE_COLOR32R, 32);
  colour.OutImage.BackgroundR = 1;
  colour.OutImage.BackgroundG = 2;
  colour.OutImage.BackgroundB = 3;
  CropSettings s = Defaults();
  // This record has no background flags set, so the setting alone must be able to raise the
  // non-uniform black flag.
  s.nNonuniformBlackBG = 1;
  p = Translate(colour, s);
  EXPECT_EQ(p.byFillR * 100 + p.byFillG * 10 + p.byFillB, 123u);
  EXPECT_EQ(p.lSrcChannelSeq, 5);
  EXPECT_EQ(p.lSrcBitsPerPixel, 32);
  EXPECT_EQ(p.nNonuniformBlackBG, 1);
  EXPECT_EQ(p.nUserDefinedBGColor, 0);
}

// On a duplex scan images 1 and 2 are the two sides of the first sheet, so both count as first; on
// the other types only image 1 does. Forcing raises both flags, whereas the reset setting raises
// just the one for the engine, nIsFirstDoc, and leaves nFirstDocument at 0.
TEST(ExportParams, FirstDocumentsOfABatch) {
  struct { int scanType, imageNum, force, reset; int first, engineFirst; } cases[] = {
      {1, 1, 0, 0, 1, 1}, {1, 2, 0, 0, 0, 0}, {3, 1, 0, 0, 1, 1}, {3, 5, 0, 0, 0, 0},
      {2, 1, 0, 0, 1, 1}, {2, 2, 0, 0, 1, 1}, {2, 3, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0},
      {1, 7, 1, 0, 1, 1}, /* first call of the process, or no initialisation */
      {1, 7, 0, 1, 0, 1}, /* "CDCResetSettings": every document is a first one */
  };
  for (auto& c : cases) {
    NIDATA ni = Record(c.scanType);
    CropSettings s = Defaults();
    s.nResetSettings = c.reset;
    CDCExportParams p = Translate(ni, s, c.imageNum, c.force);
    EXPECT_EQ(p.nFirstDocument, c.first) << c.scanType << "/" << c.imageNum;
    EXPECT_EQ(p.nIsFirstDoc, c.engineFirst) << c.scanType << "/" << c.imageNum;
  }
}

// Merge options count only when bit 0 of Merge2Side is set on a duplex scan with AutoCrop bit 4
// clear. 0x19 is bits 0, 3 and 4: merge, no side recognition and inversion. In 0xA1, bit 7 asks
// for a vertical merge, and Rotate 3 lands as 90 on the front. The 0x21 row is image 2, so its 270
// goes to the rear and the front stays 0.
TEST(ExportParams, TwoSideMergeOptionsOfTheDuplexCarrierRoad) {
  struct { int scanType, autoCrop, merge, imageNum, rotate; int mergeMode, vertical, noRecognize, invert, noFlip;
           long front, rear; int mergeFront; } cases[] = {
      {2, 0x01, 0x01, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1},
      {2, 0x01, 0x01, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {2, 0x01, 0x19, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1},
      {2, 0x01, 0x09, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1},
      {2, 0x01, 0xC1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1},
      {2, 0x01, 0x81, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1},
      {2, 0x01, 0xA1, 1, 3, 1, 1, 0, 0, 1, 90, 0, 1},
      {2, 0x01, 0x21, 2, 4, 1, 0, 0, 0, 0, 0, 270, 0},
      {2, 0x11, 0xFF, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},  /* engine road: no merge options */
      {1, 0x01, 0xFF, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},  /* single side: none either */
  };
  for (auto& c : cases) {
    NIDATA ni = Record(c.scanType);
    ni.OutImage.AutoCrop = static_cast<uint8_t>(c.autoCrop);
    ni.OutImage.Merge2Side = static_cast<uint8_t>(c.merge);
    ni.OutImage.Rotate = static_cast<uint8_t>(c.rotate);
    CDCExportParams p = Translate(ni, Defaults(), c.imageNum);
    // std::hex stays in force for the rest of the stream, so std::dec is needed before the image
    // number.
    SCOPED_TRACE(testing::Message() << "merge 0x" << std::hex << c.merge << std::dec << " side " << c.imageNum);
    EXPECT_EQ(p.nIsMergeMode, c.mergeMode);
    EXPECT_EQ(p.nIsVerticalMerge, c.vertical);
    EXPECT_EQ(p.nDisableSideRecognize, c.noRecognize);
    EXPECT_EQ(p.nDoSideInvert, c.invert);
    EXPECT_EQ(p.nFrontVerticalNoFlip, c.noFlip);
    EXPECT_EQ(p.nFrontRotateAngle, c.front);
    EXPECT_EQ(p.nRearRotateAngle, c.rear);
    EXPECT_EQ(p.nIsMergeFront, c.mergeFront);
    // Depends on the scan type alone: the duplex row on the engine road still reports 1 although
    // its merge options are all 0.
    EXPECT_EQ(p.nIsDuplex, c.scanType == 2 ? 1 : 0);
  }
}

// Values are chosen to differ from the defaults wherever possible, so 0 for the flags that default
// to 1, such as nAdaptiveMode. A field that is not carried over then fails its check.
TEST(ExportParams, EngineValuesFromTheSettings) {
  NIDATA ni = Record(1, OV_MODE_COLOR, 24);
  ni.InImage.BackgroundColor = 20;
  memcpy(ni.PIDVID, "0638ABCD", 8);
  CropSettings s = Defaults();
  s.nAdaptiveMode = 0;
  s.nKeepShadow = 1;
  s.nSwitchBackground = 1;
  s.nPageMode = 1;
  s.nIsDummyImage = 1;
  s.nUseBackgroundLum = 1;
  s.nUseBackgroundChr = 0;
  s.nFillBadPixels = 0;
  // One corner flag is set for the front and the other for the rear. The call is for the front, so
  // only the top flag may arrive.
  s.nDisableCropWithCornersT[0] = 1;
  s.nDisableCropWithCornersB[1] = 1;
  s.lExtraAdjCropCompensationDocMax = 17;
  s.lExtraAdjCropCompensation = -2;
  CDCExportParams p = Translate(ni, s);
  EXPECT_EQ(p.wPID, 0x0638u);
  EXPECT_EQ(p.wVID, 0xABCDu);
  EXPECT_EQ(p.nEnableBGColor, 1);
  EXPECT_EQ(p.nBGColor, 20);
  EXPECT_EQ(p.nDoInternalSettings, 1);
  EXPECT_EQ(p.nAdaptiveMode, 0);
  EXPECT_EQ(p.nDoKeepShadow, 1);
  EXPECT_EQ(p.nDoSwitchBackground, 1);
  EXPECT_EQ(p.nIsPageMode, 1);
  EXPECT_EQ(p.nIsDummyImage, 1);
  EXPECT_EQ(p.nDoUseBackgroundLum, 1);
  EXPECT_EQ(p.nDoUseBackgroundChr, 0);
  EXPECT_EQ(p.nDoFillBadPixels, 0);
  EXPECT_EQ(p.nDoUseIREdgeOnly, 1);
  EXPECT_EQ(p.nDisableCropWithCornersT, 1);
  EXPECT_EQ(p.nDisableCropWithCornersB, 0);
  EXPECT_EQ(p.lExtraCropCompensationDocMax, 17);
  EXPECT_EQ(p.lExtraCropCompensation, -2);
  EXPECT_EQ(p.lSrcChannelSeq, 1);
  EXPECT_EQ(p.lSrcWidth, 400);
  EXPECT_EQ(p.lSrcHeight, 500);
  EXPECT_EQ(p.lSrcBytesPerLine, 1200);
  EXPECT_EQ(p.lEOPGap, 0);
}

/* ---- the settings record ---- */

class CropSettingsFile : public ::testing::Test {
 protected:
  // The settings folder is redirected before any fill. If the scratch folder could not be made,
  // the fatal check ends SetUp and the test body is skipped, so no test reads settings from
  // elsewhere.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    SetIniFolder(dir_.path().c_str());
  }
  // The folder setting outlives the fixture. It is changed here, before dir_ is destroyed, so that
  // later tests are not pointed at a scratch folder that is gone.
  void TearDown() override { SetIniFolder(nullptr); }
  // A second call in the same test has to replace the first text. The last part of the section
  // test relies on that, since the old device section would otherwise still switch the border
  // detection on.
  void Write(const std::string& text) { WriteTextFile(dir_.file(OV_INI_FILENAME), text); }
  ScratchDir dir_;
};

TEST_F(CropSettingsFile, DefaultsWithoutAFile) {
  NIDATA ni = Record();
  memcpy(ni.PIDVID, "12340638", 8);
  // Bit 0 has to be set here, or the fill of bad pixels would be off despite its default of 1.
  ni.OutImage.BadPixels = 0x01;
  CropSettings s;
  CropSettingsInit(&s, 0);
  CropSettingsFill(&s, &ni, 0);
  EXPECT_EQ(s.nSettingsRead, 1);
  EXPECT_EQ(s.nAdaptiveMode, 1);
  EXPECT_EQ(s.nUseBackgroundChr, 1);
  EXPECT_EQ(s.nFillBadPixels, 1);
  EXPECT_EQ(s.nResetSettings + s.nKeepShadow + s.nPageMode + s.nSwitchBackground + s.nUseBackgroundLum, 0);
  EXPECT_EQ(s.lExtraAdjCrop_Top + s.lEdgeCleanup_Top + s.lShadow_Top[0] + s.lDetectSideRange[1], 0);
  EXPECT_EQ(s.bHasCarrierSheetType, 0);
  EXPECT_EQ(s.nBadPixelsAdaptiveMode[0] + s.nBadPixelsAdaptiveMode[1], 0);
  /* The record's bit 0 clear turns the bad-pixel fill off. */
  ni.OutImage.BadPixels = 0;
  // Initialised again so that nothing from the first fill, including nSettingsRead, carries over
  // into the second.
  CropSettingsInit(&s, 0);
  CropSettingsFill(&s, &ni, 0);
  EXPECT_EQ(s.nFillBadPixels, 0);
}

// A device's section is named after the eight characters in PIDVID. Its keys are read together
// with those of the global section, and the sections of other devices are left out.
TEST_F(CropSettingsFile, KeysOfTheDevicesSection) {
  Write(
      "[Orvane]\n"
      "KeepShadow=1\n"
      "[12340638]\n"
      "CDCResetSettings=5\n"
      "DocumentAnalysisAdaptiveMode=0\n"
      "DisableCropWithCornersTop=1\n"
      "DisableCropWithCornersTop_R=0\n"
      "DisableCropWithCornersBottom_R=1\n"
      "BadPixelsSetRegionThr_F=300\n"
      "BadPixelsSetRegionThr_R=200\n"
      "DetectTaiwanIDCardBorder=2\n"
      "SupportCropTaiwanIDCardBorder=-1\n"
      "ExtraAdjCrop_Top=-7\n"
      "ShadowAdjCropRear_Left=4\n"
      "EdgeCleanup_Right=9\n"
      "BackgroundChrDiffStep=3\n"
      "CarrierSheetType=6\n"
      "DetectSideRange_R=12\n"
      "UseBackgroundChr=0\n"
      "M2SResetSettings=1\n"
      "[99990638]\n"
      "PageMode=1\n");
  NIDATA ni = Record();
  memcpy(ni.PIDVID, "12340638", 8);
  // Bit 0 keeps the fill of bad pixels on and bit 1 asks for its adaptive mode. The earlier test
  // with 0x01 alone expects that mode to stay 0.
  ni.OutImage.BadPixels = 0x03;
  CropSettings s;
  CropSettingsInit(&s, 0);
  CropSettingsFill(&s, &ni, 0);
  EXPECT_EQ(s.nResetSettings, 1); /* flags store 1 */
  EXPECT_EQ(s.nAdaptiveMode, 0);
  EXPECT_EQ(s.nKeepShadow, 1);    /* from the global section */
  EXPECT_EQ(s.nPageMode, 0);      /* another device's section */
  EXPECT_EQ(s.nDisableCropWithCornersT[0], 1);
  EXPECT_EQ(s.nDisableCropWithCornersT[1], 0);
  EXPECT_EQ(s.nDisableCropWithCornersB[0], 0);
  EXPECT_EQ(s.nDisableCropWithCornersB[1], 1);
  // 300 does not fit in the byte and is dropped to 0, not cut down to 44; the rear's 200 fits and
  // is kept.
  EXPECT_EQ(s.byBadPixelsSetRegionThr[0], 0);
  EXPECT_EQ(s.byBadPixelsSetRegionThr[1], 200);
  EXPECT_EQ(s.nDetectTaiwanIDCardBorder, 1);
  // A negative value leaves a flag at 0, while the 2 of the key checked just above counts as 1.
  EXPECT_EQ(s.nSupportCropTaiwanIDCardBorder, 0);
  EXPECT_EQ(s.lExtraAdjCrop_Top, -7);
  EXPECT_EQ(s.lShadow_Left[1], 4);
  EXPECT_EQ(s.lEdgeCleanup_Right, 9);
  EXPECT_EQ(s.lBackgroundChrDiffStep, 3);
  // Presence is kept apart from the value, so a missing key can be told from one that is set to 0.
  EXPECT_EQ(s.bHasCarrierSheetType, 1);
  EXPECT_EQ(s.lCarrierSheetType, 6);
  EXPECT_EQ(s.lDetectSideRange[1], 12);
  EXPECT_EQ(s.nUseBackgroundChr, 0);
  /* The record's bad-pixel bits for the call's side only. */
  EXPECT_EQ(s.nFillBadPixels, 1);
  EXPECT_EQ(s.nBadPixelsAdaptiveMode[0], 1);
  EXPECT_EQ(s.nBadPixelsAdaptiveMode[1], 0);

  /* The merge instance: its own reset key, no KeepShadow, PageMode or
   * UseBackgroundChr, and the bad-pixel bits for both sides. */
  CropSettings m;
  CropSettingsInit(&m, 1);
  CropSettingsFill(&m, &ni, 0);
  EXPECT_EQ(m.nResetSettings, 1);
  EXPECT_EQ(m.nKeepShadow, 0);
  EXPECT_EQ(m.nUseBackgroundChr, 0);
  EXPECT_EQ(m.nBadPixelsAdaptiveMode[0], 1);
  EXPECT_EQ(m.nBadPixelsAdaptiveMode[1], 1);

  /* "-1" and "0" leave the identity-card border off. */
  Write("[Orvane]\nDetectTaiwanIDCardBorder=-1\nBadPixelsSetRegionThr_F=-1\n");
  CropSettingsInit(&s, 0);
  // The last argument is the side of the call. It is 1 this time, so the adaptive mode must land
  // in the rear's entry only, the reverse of the first fill.
  CropSettingsFill(&s, &ni, 1);
  EXPECT_EQ(s.nDetectTaiwanIDCardBorder, 0);
  EXPECT_EQ(s.byBadPixelsSetRegionThr[0], 0);
  EXPECT_EQ(s.nBadPixelsAdaptiveMode[0], 0);
  EXPECT_EQ(s.nBadPixelsAdaptiveMode[1], 1);
}

}  // namespace
