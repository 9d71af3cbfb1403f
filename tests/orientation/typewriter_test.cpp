/*
 * typewriter_test.cpp - AutoOrientation on typewritten pages
 *
 * Hard-struck pica (12 pt, 10 characters and 6 lines to the inch) in a
 * squarish typewriter face, scanned in black and white at 400 and 1200 dpi,
 * in four turns, with AOMode 0 and 6: no page is turned the wrong way, and
 * nearly all come out upright. Fixed pitch sets the letters in columns as
 * well as lines, so a tile's text line can come out across the lines; the
 * o's of such a face, turned by a quarter, were taken by the Hangul ring
 * models for their glyph upright and decided the page, and so were its m's
 * by the Hangul models of U+314C, in other faces and wears too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "aopage.h"
#include "aorecord.h"
#include "orvane.h"

namespace {

const char* const kTypewriterLight = "/usr/share/fonts/truetype/cmu/cmunbtl.ttf";
const char* const kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
/* The Latin of Noto Sans Mono CJK: a sans-serif monospace face. */
const char* const kNotoMonoCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const int kNotoMonoFace = 5;

struct Library {
  Library() { InitializeLib("typewriter_test"); }
  ~Library() { TerminateLib(); }
};

const long kStatus[4] = {SS_AO_0, SS_AO_90, SS_AO_180, SS_AO_270};

long Detect(const AOPageImage& img, int dpi, int aoMode) {
  NIDATA ni = AOPageRecord(img, dpi, 6, aoMode);
  long status = 0;
  char* des = nullptr;
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(img.pixels.data())), &des, &ni, nullptr,
                            &status),
            0);
  FreeMemory(des);
  return status;
}

/* A typewritten page as a scanner gives it: type bars strike unevenly
 * (darkness and baseline per glyph), hard enough to spread the ink into
 * the counters or with a worn ribbon that breaks the strokes, a little blur
 * and sensor noise, then the scanner's threshold; the wear grows with the
 * resolution. */
AOGrayPage StruckPage(const char* face, bool hard, int dpi, unsigned seed, bool elite = false, int faceIndex = 0) {
  const int x = (dpi + 150) / 300;
  AOPageStyle style;
  style.inkLow = hard ? 200 : 180;
  style.inkHigh = 235;
  style.jitter = x;
  style.seed = seed;
  style.pitch = elite ? 12 : 10;
  style.lineInches = 1.0 / 6;
  AODegrade wear;
  wear.ink = hard ? 250 : 235;
  wear.paper = 250;
  wear.spread = hard ? x : 0;
  wear.breaks = hard ? 0 : 15;
  wear.blur = dpi >= 600 ? 2 : 1;
  wear.noise = hard ? 10 : 12;
  wear.seed = seed + 50;
  wear.speckScale = x;
  return AODegradePage(AOScriptPage(face, faceIndex, AO_LATIN, elite ? 10.0 : 12.0, dpi, 5.0, 5.0, style), wear);
}

/* Pica (or elite: 10 pt, 12 characters to the inch) in four turns, AOMode
 * 0 and 6: never turned the wrong way, and at least the given number of
 * turns upright in each mode. */
struct PicaPage {
  const char* face;
  bool hard;
  int dpi;
  unsigned seed;
  int leastRight;
  bool elite = false;
  int faceIndex = 0;
};

void ExpectNeverTurnedWrongly(const PicaPage& p) {
  const AOGrayPage page = StruckPage(p.face, p.hard, p.dpi, p.seed, p.elite, p.faceIndex);
  for (int mode : {0, 6}) {
    int right = 0;
    for (int q = 0; q < 4; ++q) {
      const long s = Detect(AOPageBits(AOTurnPage(page, q), 1), p.dpi, mode);
      EXPECT_TRUE(s == kStatus[q] || s == SS_NOTDETECTED) << p.face << (p.hard ? " hard-struck, " : " worn, ") << p.dpi
                                                          << " dpi, AOMode " << mode << ", turned by " << 90 * q
                                                          << ": status " << s;
      right += s == kStatus[q] ? 1 : 0;
    }
    EXPECT_GE(right, p.leastRight) << p.face << ", " << p.dpi << " dpi, AOMode " << mode;
  }
}

TEST(OrientationTypewriter, HardStruckPicaIsNeverTurnedWrongly) {
  Library lib;
  const PicaPage pages[] = {{kTypewriterLight, true, 400, 1112, 3}, {kTypewriterLight, true, 1200, 1115, 3}};
  for (const PicaPage& p : pages) ExpectNeverTurnedWrongly(p);
}

/* Struck letters turned by a quarter are no Han, kana or Hangul glyph
 * upright (an m turned so is, to the Hangul models, U+314C): on these pages
 * the first tiles' text line came out across the lines, and the East Asian
 * models' votes for the letters turned the page (Liberation Mono at 1200
 * dpi, turned by 270 degrees, read as upright; CMU Typewriter Light, worn,
 * at 400 dpi, upright read as turned by 90). */
TEST(OrientationTypewriter, StruckMIsNoHangulLetter) {
  Library lib;
  const PicaPage pages[] = {{kLiberationMono, true, 1200, 1235, 3}, {kTypewriterLight, false, 400, 1312, 3}};
  for (const PicaPage& p : pages) ExpectNeverTurnedWrongly(p);
}

/* Behind the gate of another Hangul model of U+314C (NotoSerifKR-R, whose
 * residual bound lets most contours of its slot through), NotoSansKR-R's
 * model took the m's of worn pica turned by a quarter, far beyond its own
 * residual bound, for its glyph upright: CMU Typewriter Light at 840 dpi,
 * upright read as turned by 90 and turned by 270 read as upright, and
 * Liberation Mono at 600 dpi (AOMode 0) and 1200 dpi (AOMode 6), turned by
 * 90 read as 180. */
TEST(OrientationTypewriter, StruckMIsNoHangulLetterBehindAnotherModelsGate) {
  Library lib;
  const PicaPage pages[] = {{kTypewriterLight, false, 840, 1214, 3},
                            {kLiberationMono, false, 600, 1333, 4},
                            {kLiberationMono, false, 1200, 1335, 4}};
  for (const PicaPage& p : pages) ExpectNeverTurnedWrongly(p);
}

/* A sans-serif monospace face has no serifs to tell a u, n or m turned by a
 * quarter from other letters: on worn elite at 300 dpi the first tile's
 * text line came out across the lines, and the D models of the typewriter
 * faces (a Latin glyph must lie along the line, so with the line across
 * every Latin vote is for a wrong quarter), the Arial C and the Hangul
 * models turned the page by a half or read it as upright. */
TEST(OrientationTypewriter, SansSerifEliteTurnedByAQuarterIsNeverTurnedWrongly) {
  Library lib;
  const PicaPage pages[] = {{kNotoMonoCollection, false, 300, 1326, 4, true, kNotoMonoFace},
                            {kNotoMonoCollection, false, 300, 1426, 4, true, kNotoMonoFace}};
  for (const PicaPage& p : pages) ExpectNeverTurnedWrongly(p);
}

}  // namespace
