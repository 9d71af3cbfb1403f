/*
 * accuracy_test.cpp - AutoOrientation with the contour-position recogniser
 *                     on generated pages
 *
 * Running text in DejaVu Sans and Serif and Liberation Sans and Serif at 9
 * and 12 pt, 200 and 300 dpi, as 8-, 24- and 1-bit rows, and a page of
 * numbers, each turned by 0, 90, 180 and 270 degrees: at least 90% right
 * and at most 1 in 20 turned wrongly. Blank and photo pages are never
 * turned. Pages of Simplified and Traditional Chinese, Japanese and Korean
 * prose (WenQuanYi Zen Hei and Noto CJK) and of Latin text in four turns
 * come out upright with the status of their turn. (tools/aotrain/aoeval
 * measures the Latin grid beside Leptonica, aocompare every script beside
 * Tesseract.)
 */
#include <gtest/gtest.h>

#include <cstring>

#include "aopage.h"
#include "aorecord.h"
#include "orvane.h"

namespace {

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
};

struct Library {
  Library() { InitializeLib("accuracy_test"); }
  ~Library() { TerminateLib(); }
};

long Detect(const AOPageImage& img, int dpi) {
  NIDATA ni = AOPageRecord(img, dpi, 6);
  long status = 0;
  char* des = nullptr;
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(img.pixels.data())), &des, &ni, nullptr,
                            &status),
            0);
  FreeMemory(des);
  return status;
}

/* A page turned clockwise by q quarter turns reports that turn. */
const long kStatus[4] = {SS_AO_0, SS_AO_90, SS_AO_180, SS_AO_270};

TEST(OrientationAccuracy, TextAndNumberPagesInFourTurns) {
  Library lib;
  int right = 0, wrong = 0, total = 0;
  auto measure = [&](const AOGrayPage& page, int dpi) {
    for (int q = 0; q < 4; ++q) {
      const AOGrayPage turned = AOTurnPage(page, q);
      for (int bits : {8, 24, 1}) {
        const long s = Detect(AOPageBits(turned, bits), dpi);
        ++total;
        if (s == kStatus[q]) ++right;
        else if (s != SS_NOTDETECTED) ++wrong;
      }
    }
  };
  for (const char* font : kFonts)
    for (double pt : {9.0, 12.0})
      for (int dpi : {200, 300}) measure(AOTextPage(font, pt, dpi, 3.0, 3.0, false), dpi);
  for (int dpi : {200, 300}) measure(AOTextPage(kFonts[2], 11.0, dpi, 3.0, 3.0, true), dpi);
  EXPECT_GE(right * 10, total * 9) << right << " of " << total;
  EXPECT_LE(wrong * 20, total) << wrong << " of " << total;
}

TEST(OrientationAccuracy, BlankAndPhotoPagesAreNeverTurned) {
  Library lib;
  for (int dpi : {200, 300}) {
    AOGrayPage blank;
    blank.width = 3 * dpi;
    blank.height = 3 * dpi;
    blank.pixels.assign(static_cast<size_t>(blank.width) * blank.height, 250);
    const AOGrayPage photo = AOPhotoPage(3 * dpi, 3 * dpi, 99);
    for (const AOGrayPage* p : {static_cast<const AOGrayPage*>(&blank), &photo})
      for (int bits : {8, 24, 1}) {
        const long s = Detect(AOPageBits(*p, bits), dpi);
        EXPECT_TRUE(s == SS_NOTDETECTED || s == SS_AO_0) << dpi << " " << bits << " " << s;
      }
  }
}

/* The page turned upright into *pDes (Rotate 2): the status, and whether
 * the output holds the upright page pixel for pixel. */
long TurnUpright(const AOPageImage& img, int dpi, const AOPageImage& upright, bool* same) {
  NIDATA ni = AOPageRecord(img, dpi, 2);
  long status = 0;
  char* des = nullptr;
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(img.pixels.data())), &des, &ni, nullptr,
                            &status),
            0);
  *same = des != nullptr && ni.OutImage.ImageWidth == static_cast<uint32_t>(upright.width) &&
          ni.OutImage.ImageHeight == static_cast<uint32_t>(upright.height);
  /* Packed rows both; the last byte of a 1-bit row only within the width. */
  const size_t bpl = (static_cast<size_t>(upright.width) * upright.bits + 7) / 8;
  for (int y = 0; *same && y < upright.height; ++y) {
    const uint8_t* a = upright.pixels.data() + static_cast<size_t>(y) * upright.bytesPerLine;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(des) + static_cast<size_t>(y) * bpl;
    for (int x = 0; *same && x < upright.width; ++x)
      *same = upright.bits == 1 ? ((a[x >> 3] ^ b[x >> 3]) & (0x80 >> (x & 7))) == 0
                                : memcmp(a + x * upright.bits / 8, b + x * upright.bits / 8, upright.bits / 8) == 0;
  }
  FreeMemory(des);
  return status;
}

TEST(OrientationAccuracy, ScriptPagesComeOutUpright) {
  Library lib;
  struct Case {
    AOScript script;
    const char* font;
    int index, bits;
  } cases[] = {
      {AO_SIMPLIFIED, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, 8},
      {AO_TRADITIONAL, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 3, 1},
      {AO_JAPANESE, "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 0, 8},
      {AO_KOREAN, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, 24},
      {AO_LATIN, kFonts[1], 0, 8},
  };
  for (const Case& c : cases) {
    const AOGrayPage page = AOScriptPage(c.font, c.index, c.script, 10.5, 200, 3.0, 3.0);
    const AOPageImage upright = AOPageBits(page, c.bits);
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE(::testing::Message() << AOScriptName(c.script) << " " << c.bits << "-bit turned " << 90 * q);
      bool same = false;
      EXPECT_EQ(TurnUpright(AOPageBits(AOTurnPage(page, q), c.bits), 200, upright, &same), kStatus[q]);
      EXPECT_TRUE(same);
    }
  }
}

}  // namespace
