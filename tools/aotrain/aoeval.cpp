/*
 * aoeval.cpp - orientation accuracy on generated pages, beside Leptonica
 *
 *   aoeval [--quick]   prints, per page kind, the share of right answers,
 *                      wrong turns and undecided pages of AutoOrientation
 *                      (detect only) and of Leptonica's pixOrientDetect
 *
 * Pages: running text in DejaVu Sans and Serif and Liberation Sans and
 * Serif at 9 to 12 pt, 200 and 300 dpi, as 8-, 24- and 1-bit rows, and a
 * page of numbers, each turned by 0, 90, 180 and 270 degrees; blank and
 * photo pages must never be turned. Leptonica sees the same page as 1 bit
 * (its detector works on binary text) and decides with pixOrientDecision's
 * defaults.
 */
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aopage.h"
#include "aorecord.h"
#include "orvane.h"

namespace {

const char* const kFonts[][2] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVuSerif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"},
    {"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
    {"LiberationSerif", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
};

/* The status of a page turned clockwise by q quarter turns (the angle by
 * which the page is turned, which the export turns back). */
long Expected(int q) {
  switch (q) {
    case 0: return SS_AO_0;
    case 1: return SS_AO_90;
    case 2: return SS_AO_180;
    default: return SS_AO_270;
  }
}

long Engine(const AOPageImage& img, int dpi) {
  NIDATA ni = AOPageRecord(img, dpi, 6);
  long status = 0;
  char* des = nullptr;
  AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(img.pixels.data())), &des, &ni, nullptr, &status);
  FreeMemory(des);
  return status;
}

/* Leptonica's answer as the status of the same meaning. */
long Leptonica(const AOPageImage& bw) {
  PIX* pix = pixCreate(bw.width, bw.height, 1);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < bw.height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const uint8_t* row = bw.pixels.data() + static_cast<size_t>(y) * bw.bytesPerLine;
    for (int x = 0; x < bw.width; ++x)
      if (!(row[x >> 3] & (0x80 >> (x & 7)))) SET_DATA_BIT(line, x); /* 1 is black in Leptonica */
  }
  l_float32 upconf = 0, leftconf = 0;
  l_int32 orient = L_TEXT_ORIENT_UNKNOWN;
  long status = SS_NOTDETECTED;
  if (pixOrientDetect(pix, &upconf, &leftconf, 0, 0) == 0 &&
      makeOrientDecision(upconf, leftconf, 0, 0, &orient, 0) == 0) {
    /* Orientation of the text as found: UP upright, LEFT text turned to
     * the left (the page turned counter-clockwise, 270 clockwise), DOWN
     * upside down, RIGHT turned clockwise. */
    switch (orient) {
      case L_TEXT_ORIENT_UP: status = SS_AO_0; break;
      case L_TEXT_ORIENT_LEFT: status = SS_AO_270; break;
      case L_TEXT_ORIENT_DOWN: status = SS_AO_180; break;
      case L_TEXT_ORIENT_RIGHT: status = SS_AO_90; break;
      default: break;
    }
  }
  pixDestroy(&pix);
  return status;
}

struct Tally {
  int right = 0, wrong = 0, undecided = 0, total = 0;
  void Add(long got, long want) {
    ++total;
    if (got == want) ++right;
    else if (got == SS_NOTDETECTED) ++undecided;
    else ++wrong;
  }
  void Print(const char* who, const std::string& what) const {
    printf("%-10s %-28s right %3d/%-3d (%5.1f%%)  wrong %3d (%4.1f%%)  undecided %3d\n", who, what.c_str(), right,
           total, 100.0 * right / (total ? total : 1), wrong, 100.0 * wrong / (total ? total : 1), undecided);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && !strcmp(argv[1], "--quick");
  InitializeLib("aoeval");
  setLeptDebugOK(0);
  Tally engineAll, leptAll;
  for (const auto& font : kFonts) {
    Tally engine, lept;
    for (double pt : {9.0, 10.0, 11.0, 12.0}) {
      for (int dpi : {200, 300}) {
        const AOGrayPage page = AOTextPage(font[1], pt, dpi, 4.0, 5.0, false);
        for (int q = 0; q < 4; ++q) {
          const AOGrayPage turned = AOTurnPage(page, q);
          const AOPageImage bw = AOPageBits(turned, 1);
          for (int bits : {8, 24, 1}) {
            const long got = Engine(bits == 1 ? bw : AOPageBits(turned, bits), dpi);
            engine.Add(got, Expected(q));
          }
          lept.Add(Leptonica(bw), Expected(q));
        }
        if (quick) break;
      }
    }
    engine.Print("ours", font[0]);
    lept.Print("leptonica", font[0]);
    engineAll.total += engine.total; engineAll.right += engine.right; engineAll.wrong += engine.wrong;
    engineAll.undecided += engine.undecided;
    leptAll.total += lept.total; leptAll.right += lept.right; leptAll.wrong += lept.wrong;
    leptAll.undecided += lept.undecided;
  }
  {
    Tally engine, lept;
    for (int dpi : {200, 300}) {
      const AOGrayPage page = AOTextPage(kFonts[2][1], 11, dpi, 4.0, 5.0, true);
      for (int q = 0; q < 4; ++q) {
        const AOGrayPage turned = AOTurnPage(page, q);
        const AOPageImage bw = AOPageBits(turned, 1);
        for (int bits : {8, 24, 1}) engine.Add(Engine(bits == 1 ? bw : AOPageBits(turned, bits), dpi), Expected(q));
        lept.Add(Leptonica(bw), Expected(q));
      }
    }
    engine.Print("ours", "numbers (LiberationSans 11pt)");
    lept.Print("leptonica", "numbers (LiberationSans 11pt)");
    engineAll.total += engine.total; engineAll.right += engine.right; engineAll.wrong += engine.wrong;
    engineAll.undecided += engine.undecided;
    leptAll.total += lept.total; leptAll.right += lept.right; leptAll.wrong += lept.wrong;
    leptAll.undecided += lept.undecided;
  }
  engineAll.Print("ours", "all text and number pages");
  leptAll.Print("leptonica", "all text and number pages");
  /* Pages without text: never turned. */
  int turnedBlank = 0, cases = 0;
  for (int dpi : {200, 300}) {
    AOGrayPage blank;
    blank.width = 4 * dpi;
    blank.height = 5 * dpi;
    blank.pixels.assign(static_cast<size_t>(blank.width) * blank.height, 250);
    const AOGrayPage photo = AOPhotoPage(4 * dpi, 5 * dpi, 99);
    for (const AOGrayPage* p : {static_cast<const AOGrayPage*>(&blank), &photo})
      for (int bits : {8, 24, 1}) {
        const long s = Engine(AOPageBits(*p, bits), dpi);
        ++cases;
        if (s != SS_NOTDETECTED && s != SS_AO_0) ++turnedBlank;
      }
  }
  printf("blank and photo pages turned: %d of %d\n", turnedBlank, cases);
  TerminateLib();
  return 0;
}
