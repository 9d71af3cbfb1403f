/*
 * export_test.cpp - AutoOrientation over the engine in its slot
 *
 * Until the recognisers arrive every page is undecided: it comes back as
 * status -1024 and copied unturned. A stand-in engine in the slot checks
 * the turn and the 32-bit refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orientation/aocontourpos.h"
#include "orientation/aomain.h"
#include "orvane.h"

long INT_AutoOrientation(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus);

namespace {

// Fills both engine slots on construction and empties them on destruction, so each test gets a
// working detector just for the scope that holds a Slots object. A test that wants another engine
// overwrites the slot after this object is built.
struct Slots {
  Slots() {
    pDetectAngleSlot = DetectAngle;
    pDetectAngleReservedSlot = DetectAngleReserved;
    /* The template table lives until termination: built here, so that the
     * memory a call leaves behind is measured without it. */
    GetContourTemplateTable(0);
  }
  ~Slots() {
    pDetectAngleSlot = nullptr;
    pDetectAngleReservedSlot = nullptr;
  }
};

// Switches the debug level to memory accounting for one scope. The member initialiser of saved
// runs before the constructor body, so it captures the level that the destructor puts back.
struct Accounting {
  uint32_t saved = nDebugLevel;
  Accounting() { nDebugLevel = OV_DEBUG_MEMORY; }
  ~Accounting() { nDebugLevel = saved; }
};

// packed is the byte length of a row without padding, and px holds packed x h bytes.
struct Image {
  int bits, w, h;
  uint64_t packed;
  std::vector<uint8_t> px;
};

/* kind 0 text blocks, 1 blank, 2 photo-like gradient with noise. */
Image Make(int bits, int w, int h, int kind) {
  // Rounds a row up to whole bytes: 261 pixels at 1 bit give (261 + 7) / 8 = 33 bytes, with three
  // spare bits at the end.
  Image im{bits, w, h, (static_cast<uint64_t>(w) * bits + 7) / 8, {}};
  // At 1 bit a set bit is white. The loop below clears bits for x < w alone, so the spare bits of
  // a row stay set.
  im.px.assign(im.packed * h, bits == 1 ? 0xFF : 250);
  unsigned seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int g = 250;
      if (kind == 0) {
        // Cells of 24 x 40 pixels each carry a 14 x 20 mark. The margin of 20 pixels drops the
        // marks of the first column, so the leftmost one starts at x = 28.
        const bool glyph = (y % 40) >= 10 && (y % 40) < 30 && (x % 24) >= 4 && (x % 24) < 18 && x > 20 &&
                           x < w - 20 && y > 20 && y < h - 20;
        g = glyph ? 20 : 245;
      } else if (kind == 2) {
        // Unsigned arithmetic wraps by definition, and the seed is fixed, so each run produces the
        // same noise of 0 to 39.
        seed = seed * 1103515245u + 12345u;
        g = (x * 255 / w + y * 128 / h + static_cast<int>((seed >> 16) % 40)) % 256;
      }
      uint8_t* row = im.px.data() + static_cast<uint64_t>(y) * im.packed;
      if (bits == 1) {
        // The leftmost pixel is the high bit: x = 10 clears 0x80 >> 2 = 0x20 in byte 1.
        if (g < 128) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      } else {
        // Byte 1 of a multi-byte pixel holds the inverse of the others, so a copy shifted by one
        // byte does not pass as equal. At 8 bits b is only 0 and the value stays plain gray.
        for (int b = 0; b < bits / 8; ++b) row[x * (bits / 8) + b] = static_cast<uint8_t>(b == 1 ? 255 - g : g);
      }
    }
  return im;
}

// The record is zeroed first, so the output sizes start at 0 and a test can tell whether the call
// filled them.
NIDATA Record(const Image& im, uint32_t bytesPerLine, uint8_t rotate = 2) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(im.bits);
  ni.InImage.Pixel = static_cast<uint32_t>(im.w);
  ni.InImage.Line = static_cast<uint32_t>(im.h);
  ni.InImage.BytesPerLine = bytesPerLine;
  ni.InImage.XRes = 200;
  ni.InImage.YRes = 200;
  ni.InImage.CurPages = 1;
  ni.OutImage.Rotate = rotate;
  return ni;
}

// Spreads the rows to bpl bytes, which must be at least packed. The gap holds 0xA5, so padding
// that leaks into a result shows up in the memcmp against px.
std::vector<uint8_t> Padded(const Image& im, uint64_t bpl) {
  std::vector<uint8_t> out(bpl * im.h, 0xA5);
  for (int y = 0; y < im.h; ++y) memcpy(out.data() + y * bpl, im.px.data() + y * im.packed, im.packed);
  return out;
}

long g_fakeAngle = 0;
// Reports g_fakeAngle and success whatever it is given; the test sets the global before each call.
long FakeEngine(char*, long* Angle, uint8_t, long, long, long, long, long*, long*, int, int, int, int, int, int) {
  *Angle = g_fakeAngle;
  return 0;
}

}  // namespace

TEST(AutoOrientation, UndecidedPagesAreCopiedUnturned) {
  Slots slots;
  Accounting acc;
  for (int bits : {1, 8, 24, 32}) {
    for (int kind : {0, 1, 2}) {
      const Image im = Make(bits, 260 + bits, 190, kind);
      for (uint64_t extra : {uint64_t{0}, uint64_t{13}}) {
        // Taken before the call and compared after the result is freed, so a working buffer left
        // behind by the call fails the test.
        const uint32_t before = MemoryUsage_GetCurrent();
        std::vector<uint8_t> src = extra ? Padded(im, im.packed + extra) : im.px;
        NIDATA ni = Record(im, static_cast<uint32_t>(im.packed + extra));
        char* des = nullptr;
        long status = 1;
        EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), 0)
            << bits << " " << kind;
        EXPECT_EQ(status, SS_NOTDETECTED);
        ASSERT_NE(des, nullptr);
        // The comparison is with the packed pixels even when the source had 13 extra bytes per
        // row: the result drops the padding.
        EXPECT_EQ(memcmp(des, im.px.data(), im.px.size()), 0) << bits << " " << kind << " " << extra;
        EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), static_cast<uint32_t>(im.w));
        EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageHeight), static_cast<uint32_t>(im.h));
        if (bits == 1) {
          EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.BW.BytesPerLine), im.packed);
        }
        FreeMemory(des);
        EXPECT_EQ(MemoryUsage_GetCurrent(), before);
      }
    }
  }
}

TEST(AutoOrientation, ZeroOrShortLineLengthMeansPackedRows) {
  Slots slots;
  const Image im = Make(8, 120, 80, 0);
  // A row of 120 gray pixels needs 120 bytes, so 0 and 50 are both too short. Stepping through the
  // source by 50 would skew the copy and fail the memcmp.
  for (uint32_t bpl : {0u, 50u}) {
    std::vector<uint8_t> src = im.px;
    NIDATA ni = Record(im, bpl);
    char* des = nullptr;
    long status = 1;
    EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_NOTDETECTED);
    ASSERT_NE(des, nullptr);
    EXPECT_EQ(memcmp(des, im.px.data(), im.px.size()), 0);
    FreeMemory(des);
  }
}

TEST(AutoOrientation, DetectOnlyLeavesTheDestination) {
  Slots slots;
  const Image im = Make(24, 200, 150, 0);
  std::vector<uint8_t> src = im.px;
  NIDATA ni = Record(im, static_cast<uint32_t>(im.packed), 6);
  char marker = 0;
  // Points at a local, so an unchanged pointer proves that no buffer was stored. It must not go to
  // FreeMemory.
  char* des = &marker;
  long status = 1;
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, SS_NOTDETECTED);
  EXPECT_EQ(des, &marker);
  EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), 0u);
  /* Detect only needs no destination at all. */
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), nullptr, &ni, nullptr, &status), 0);
}

TEST(AutoOrientation, Refusals) {
  const Image im = Make(8, 64, 64, 1);
  std::vector<uint8_t> src = im.px;
  NIDATA ni = Record(im, 64);
  char* des = nullptr;
  long status = 1;
  /* Never initialised: the slots are empty. */
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), ERR_NOTSUPPORT);
  EXPECT_EQ(status, SS_MODULENOTSUPPORT);
  // Built only now, because the call above needs the slots empty; the checks below need them
  // filled to get past that refusal.
  Slots slots;
  EXPECT_EQ(AutoOrientation(nullptr, &des, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, nullptr, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  // Rotate is 2 here, which asks for an image, so a null destination is refused; with 6 it is
  // accepted.
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), nullptr, &ni, nullptr, &status),
            ERR_ILLEGALINPUTBUFFER);
  for (int side = 0; side < 2; ++side) {
    // Works on a copy so that ni stays valid for the later cases. Side 0 clears Pixel and side 1
    // clears Line.
    NIDATA zero = ni;
    (side ? zero.InImage.Line : zero.InImage.Pixel) = 0;
    EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &zero, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
  }
  NIDATA sixteen = ni;
  sixteen.InImage.BitsPerPixel = 16;
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &sixteen, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  EXPECT_EQ(des, nullptr);
}

TEST(AutoOrientation, TurnsByTheDetectedAngleAndRefusesTurned32Bit) {
  Slots slots;
  pDetectAngleSlot = FakeEngine;
  const Image im = Make(8, 30, 20, 2);
  // Angles count 128 to the degree: 11520 / 128 = 90. Quarter turns swap 30 x 20 to 20 x 30, and
  // -1 is undecided yet still returns a copy.
  struct Case {
    long angle, status;
    uint32_t w, h;
  } cases[] = {{0, SS_AO_0, 30, 20}, {11520, SS_AO_90, 20, 30}, {23040, SS_AO_180, 30, 20},
               {34560, SS_AO_270, 20, 30}, {-1, SS_NOTDETECTED, 30, 20}};
  for (const Case& c : cases) {
    g_fakeAngle = c.angle;
    std::vector<uint8_t> src = im.px;
    NIDATA ni = Record(im, 30);
    char* des = nullptr;
    long status = 1;
    EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), c.w);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageHeight), c.h);
    if (c.angle == 23040) {
      // After a half turn the first output pixel is the last source pixel, index 30 * 20 - 1 =
      // 599.
      EXPECT_EQ(static_cast<uint8_t>(des[0]), im.px[30 * 20 - 1]);
    }
    FreeMemory(des);
  }
  // At 32 bits only a real turn is refused; angle 0 succeeds in the in-place call below.
  const Image c32 = Make(32, 16, 8, 2);
  for (long angle : {11520L, 23040L, 34560L}) {
    g_fakeAngle = angle;
    std::vector<uint8_t> src = c32.px;
    NIDATA ni = Record(c32, static_cast<uint32_t>(c32.packed));
    char* des = nullptr;
    long status = 1;
    EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(src.data()), &des, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    EXPECT_EQ(des, nullptr);
  }
  /* In place (the card road): *pDes is the source itself. */
  g_fakeAngle = 0;
  std::vector<uint8_t> src = c32.px;
  NIDATA ni = Record(c32, static_cast<uint32_t>(c32.packed));
  // The buffer belongs to the vector, so it is not freed here. The call has to leave both the
  // pointer and the pixels as they were.
  char* des = reinterpret_cast<char*>(src.data());
  long status = 1;
  EXPECT_EQ(AutoOrientation(des, &des, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, SS_AO_0);
  EXPECT_EQ(des, reinterpret_cast<char*>(src.data()));
  EXPECT_EQ(src, c32.px);
}
