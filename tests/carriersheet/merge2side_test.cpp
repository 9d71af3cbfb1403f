// The two-side merge export: the record's translation (turns, rear bits,
// stacked merges, fill by depth, crop off switching the background), the
// refusals with their Msg/status pairs, the reset request, and whole runs
// on generated faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/merge2side.h"
#include "cropdeskew/cdcengine.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/feeder_page.h"

namespace {

// Builds the valid 24-, 8- or 32-bit record that each case then edits. The memset matters because
// fields not set here must read as zero. The gray background (11) differs from the three colour
// values (21, 22, 23), so a fill taken from the wrong place shows up.
NIDATA Record(int bits, int w, int h) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.ScanMode = bits == 8 ? OV_MODE_GRAY : bits == 32 ? 8 : 4;
  ni.InImage.BitsPerPixel = (uint8_t)bits;
  ni.InImage.Pixel = (uint32_t)w;
  ni.InImage.Line = (uint32_t)h;
  // Rows are tight, with no padding: 100 pixels at 24 bits give 300 bytes. WholeFaces overwrites
  // this with the pitch of its generated page.
  ni.InImage.BytesPerLine = (uint32_t)(w * bits / 8);
  ni.InImage.XRes = ni.InImage.YRes = 150;
  ni.InImage.CurPages = 1;
  ni.OutImage.Merge2Side = 0x01;
  // With the low bit clear, crop counts as off, and the translation must then switch the
  // background. Cases that need crop on put 0x11 or 0x01 here.
  ni.OutImage.AutoCrop = 0x10;
  ni.OutImage.Gray.BackgroundOut = 11;
  ni.OutImage.BackgroundR = 21;
  ni.OutImage.BackgroundG = 22;
  ni.OutImage.BackgroundB = 23;
  return ni;
}

TEST(Merge2SideExport, Translation) {
  CropSettings s;
  CropSettingsInit(&s, 1);
  // The first three members go into the record and the rest are the expected arguments. In the
  // table, Rotate 3, 4 and 5 give 90, 270 and 180, and bit 0x20 moves that turn from the whole
  // merge to the front. Bits 0x02 and 0x04 turn the rear by 90 and 270, and both together by 180.
  // Bit 0x80 stacks the faces and adds half turns, unless 0x40 asks for no flip.
  struct Case {
    uint8_t merge, rotate, autoCrop;
    int rot, front, rear, get, noFlip, vertical;
  } cases[] = {
      {0x01, 3, 0x11, 90, 0, 0, 1, 0, 0},   {0x21, 3, 0x11, 0, 90, 0, 1, 0, 0},  {0x01, 4, 0x11, 270, 0, 0, 1, 0, 0},
      {0x01, 5, 0x11, 180, 0, 0, 1, 0, 0},  {0x03, 0, 0x10, 0, 0, 90, 0, 0, 0},  {0x05, 0, 0x10, 0, 0, 270, 0, 0, 0},
      {0x07, 0, 0x10, 0, 0, 180, 0, 0, 0},  {0x81, 0, 0x10, 0, 180, 180, 0, 0, 1}, {0xC1, 0, 0x10, 0, 0, 0, 0, 1, 1},
      {0x81, 3, 0x11, 270, 180, 180, 1, 0, 1}, {0xA1, 3, 0x11, 180, 90, 0, 1, 1, 1}, {0x01, 2, 0x11, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "merge 0x" << std::hex << (int)c.merge << " rotate " << std::dec
                                      << (int)c.rotate);
    NIDATA ni = Record(24, 100, 80);
    ni.OutImage.Merge2Side = c.merge;
    ni.OutImage.Rotate = c.rotate;
    ni.OutImage.AutoCrop = c.autoCrop;
    M2SMergeArgs a;
    long seq = -1;
    m2sxTranslate(&ni, &s, 1, nullptr, nullptr, &a, &seq);
    EXPECT_EQ(a.nRotateAngle, c.rot);
    EXPECT_EQ(a.nFrontRotateAngle, c.front);
    EXPECT_EQ(a.nRearRotateAngle, c.rear);
    EXPECT_EQ(a.nGetRotateAngle, c.get);
    EXPECT_EQ(a.nFrontVerticalNoFlip, c.noFlip);
    EXPECT_EQ(a.nDoVerticalMerge, c.vertical);
  }
  // fill by depth, crop off switching the background
  const struct {
    // An 8-bit record repeats its single gray background in all three channels, 24-bit uses the
    // record's R, G and B, and 32-bit gets white whatever the record holds.
    int bits;
    int r, g, b;
  } fills[] = {{8, 11, 11, 11}, {24, 21, 22, 23}, {32, 255, 255, 255}};
  for (const auto& f : fills) {
    NIDATA ni = Record(f.bits, 100, 80);
    M2SMergeArgs a;
    long seq = -1;
    m2sxTranslate(&ni, &s, 1, nullptr, nullptr, &a, &seq);
    EXPECT_EQ(a.byFillR, f.r);
    EXPECT_EQ(a.byFillG, f.g);
    EXPECT_EQ(a.byFillB, f.b);
    EXPECT_EQ(a.nDoSwitchBackground, 1);
    EXPECT_EQ(a.nIsPageMode, 1);
    EXPECT_EQ(a.nCheckCarrierSheet, 0);
  }
  NIDATA ni = Record(24, 100, 80);
  // With crop on, the switch is no longer forced to 1 but follows the settings. Rotate 1 together
  // with the low crop bit also turns on the carrier-sheet check.
  ni.OutImage.AutoCrop = 0x01;
  ni.OutImage.Rotate = 1;
  M2SMergeArgs a;
  long seq = -1;
  m2sxTranslate(&ni, &s, 1, nullptr, nullptr, &a, &seq);
  EXPECT_EQ(a.nDoSwitchBackground, s.nSwitchBackground);
  EXPECT_EQ(a.nCheckCarrierSheet, 1);
  EXPECT_EQ(a.nDoCropReferFront, 1);
  EXPECT_EQ(a.nDoDeskewReferFront, 1);
}

// Each case spoils one thing in an otherwise valid call, so the returned message and the status
// can be tied to that one cause.
TEST(Merge2SideExport, Refusals) {
  std::vector<char> a(100 * 80 * 3, 100), b = a;
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*edit)(NIDATA&);
    bool nullDes, nullRear;
    long msg, status;
  } cases[] = {
      {"window offset", [](NIDATA& n) { n.InImage.x = 1; }, false, false, -4002, -1007},
      {"no rear", [](NIDATA&) {}, false, true, -4007, -1018},
      {"no output pointer", [](NIDATA&) {}, true, false, -4007, -1018},
      {"mode", [](NIDATA& n) { n.InImage.ScanMode = 1; }, false, false, -4003, -1006},
      {"merge bit", [](NIDATA& n) { n.OutImage.Merge2Side = 0x02; }, false, false, -4003, -1015},
      {"simplex", [](NIDATA& n) { n.InImage.ScanType = 1; }, false, false, -4002, -1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NIDATA ni = Record(24, 100, 80);
    c.edit(ni);
    char* des = nullptr;
    long status = 0;
    EXPECT_EQ(Merge2Side(a.data(), c.nullDes ? nullptr : &des, &ni, c.nullRear ? nullptr : b.data(), &status), c.msg);
    EXPECT_EQ(status, c.status);
    // A refused call must leave the caller's pointer null, so there is no block to free.
    EXPECT_EQ(des, nullptr);
  }
  long status = 0;
  // A null record has its own status, -1013, although the front and rear pointers are given.
  EXPECT_EQ(Merge2Side(a.data(), nullptr, nullptr, b.data(), &status), -4003);
  EXPECT_EQ(status, -1013);
  NIDATA ni = Record(24, 100, 80);
  // Status still holds -1013 from the call above, so the zero checked next must have been written
  // by this one.
  EXPECT_EQ(Merge2Side(nullptr, nullptr, &ni, nullptr, &status), 0);  // the reset request
  EXPECT_EQ(status, 0);
}

// Two A4 faces at 150 dpi, crop off (the background is switched): side by
// side, the rear turned by the record's bits, the merged size the sum.
TEST(Merge2SideExport, WholeFaces) {
  FeederPageSpec spec;
  // At 150 dpi, 8.27 by 11.69 inches is about 1240 by 1753 pixels, and the document fills the
  // scan.
  spec.dpi = 150;
  spec.scanWIn = 8.27;
  spec.scanHIn = 11.69;
  spec.docWIn = 8.27;
  spec.docHIn = 11.69;
  spec.channels = 3;
  spec.seq = 1;
  spec.backing = 240;
  const FeederPage A = MakeFeederPage(spec);
  spec.seed = 2;
  const FeederPage B = MakeFeederPage(spec);
  struct Case {
    uint8_t merge;
    bool turned, stacked;
  } cases[] = {{0x01, false, false}, {0x03, true, false}, {0x81, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "merge 0x" << std::hex << (int)c.merge);
    NIDATA ni = Record(24, A.w, A.h);
    ni.InImage.BytesPerLine = (uint32_t)A.bpl;
    ni.OutImage.Merge2Side = c.merge;
    // The merge takes non-const pixel pointers, so each case works on fresh copies and the
    // generated pages stay intact.
    std::vector<uint8_t> a = A.px, b = B.px;
    char* des = nullptr;
    long status = 0;
    ASSERT_EQ(Merge2Side(reinterpret_cast<char*>(a.data()), &des, &ni, reinterpret_cast<char*>(b.data()), &status),
              0);
    ASSERT_NE(des, nullptr);
    // The merged size comes back in the record itself, so it is read only after the call.
    const long w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
    if (c.stacked) {
      EXPECT_NEAR(w, A.w, A.w / 20);
      EXPECT_NEAR(h, 2 * A.h, A.h / 10);
    } else {
      // With the rear turned, its height becomes its width: about 1240 + 1753 = 2993 across, with
      // the longer side as the height. The tolerances leave room for small changes of size by the
      // merge.
      EXPECT_NEAR(w, c.turned ? A.w + A.h : 2 * A.w, A.w / 10);
      EXPECT_NEAR(h, c.turned ? std::max(A.w, A.h) : A.h, A.h / 20);
    }
    // The merge uses page mode and background switching while it works, and both must be off again
    // afterwards or they would carry over into the next use of the engine.
    EXPECT_EQ(cdcGetPageMode(), 0);
    EXPECT_EQ(cdcGetSwitchBgMode(), 0);
    FreeMemoryBlock(des);
  }
}

}  // namespace
