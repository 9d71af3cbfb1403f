// Automatic colour dropout through liborvane.so: generated forms with red,
// green or blue rules, boxes and labels plus black text, on white, cream
// and bluish paper, at 200 and 300 dpi, in fast (0x41) and quality (0x81)
// mode, gray and 1-bit, measured against the generator's masks; the
// dominant colour, 32-bit and padded pages, the 300-dpi road of a 600-dpi
// page, an infrared plane marking a dark backing, widths that are not a
// multiple of 8, and G4 output.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "autodrop_pages.h"
#include "orvane.h"

namespace {

using acd::Form;
using acd::Rgb;

NIDATA Record(const Form& f, int dpi, uint16_t outMode, uint8_t advDrop, uint8_t filter) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = uint32_t(f.w);
  ni.InImage.Line = uint32_t(f.h);
  ni.InImage.BytesPerLine = uint32_t(3 * f.w);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
  ni.OutImage.OutMode = outMode;
  if (outMode == 1) {
    ni.OutImage.BW.AdvDrop = advDrop;
    ni.OutImage.BW.ColorFilter = filter;
  } else {
    ni.OutImage.Gray.AdvDrop = advDrop;
    ni.OutImage.Gray.ColorFilter = filter;
  }
  return ni;
}

struct Score {
  double formLight = 0, textDark = 0, paperLight = 0;
  long form = 0, text = 0;
};

bool Light(const uint8_t* out, const NIDATA& ni, int x, int y) {
  if (ni.OutImage.OutMode == 1) {
    const uint32_t bpl = ni.OutImage.BW.BytesPerLine;
    return (out[size_t(y) * bpl + size_t(x) / 8] >> (7 - x % 8)) & 1;
  }
  return out[size_t(y) * ni.OutImage.ImageWidth + size_t(x)] >= 200;
}

bool Dark(const uint8_t* out, const NIDATA& ni, int x, int y) {
  if (ni.OutImage.OutMode == 1) return !Light(out, ni, x, y);
  return out[size_t(y) * ni.OutImage.ImageWidth + size_t(x)] < 128;
}

/* Shares over the masks, within columns [x0, x1). */
Score Measure(const Form& f, const uint8_t* out, const NIDATA& ni, int x0 = 0, int x1 = -1) {
  if (x1 < 0) x1 = f.w;
  long form = 0, formLight = 0, text = 0, textDark = 0, paper = 0, paperLight = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = size_t(y) * f.w + x;
      if (f.form[i]) {
        ++form;
        formLight += Light(out, ni, x, y);
      } else if (f.text[i]) {
        ++text;
        textDark += Dark(out, ni, x, y);
      } else if (f.paper[i]) {
        ++paper;
        paperLight += Light(out, ni, x, y);
      }
    }
  Score s;
  s.formLight = form ? double(formLight) / form : 1;
  s.textDark = text ? double(textDark) / text : 1;
  s.paperLight = paper ? double(paperLight) / paper : 1;
  s.form = form;
  s.text = text;
  return s;
}

struct Result {
  long msg = 0, status = 0;
  NIDATA ni{};
  char* des = nullptr;
  Score score;
};

enum Entry { DROP2, DROP2_IR, DROP3 };

Result Drop(const Form& f, int dpi, uint16_t outMode, uint8_t advDrop, uint8_t filter, Entry entry = DROP2,
            const uint8_t* ir = nullptr, const std::vector<uint8_t>* page = nullptr, uint8_t scanMode = 4,
            uint32_t bytesPerLine = 0) {
  Result r;
  r.ni = Record(f, dpi, outMode, advDrop, filter);
  if (page != nullptr) {
    r.ni.InImage.ScanMode = scanMode;
    r.ni.InImage.BitsPerPixel = scanMode == 4 ? 24 : 32;
    r.ni.InImage.BytesPerLine = bytesPerLine;
  }
  const char* src = reinterpret_cast<const char*>(page ? page->data() : f.rgb.data());
  switch (entry) {
    case DROP2: r.msg = AdvColorDrop2(src, &r.des, &r.ni, nullptr, &r.status); break;
    case DROP2_IR:
      r.msg = AdvColorDrop2_IR(src, reinterpret_cast<const char*>(ir), &r.des, &r.ni, nullptr, nullptr, &r.status);
      break;
    case DROP3: {
      CustomColorStructure cc{nullptr, 0};
      r.msg = AdvColorDrop3(src, &r.des, &r.ni, &cc, &r.status);
      break;
    }
  }
  if (r.msg == 0 && r.des != nullptr) r.score = Measure(f, reinterpret_cast<uint8_t*>(r.des), r.ni);
  return r;
}

void Release(Result* r) {
  if (r->des) FreeMemory(r->des);
  r->des = nullptr;
}

const char* PaperName(const Rgb& p) { return p.b == 205 ? "cream" : p.b == 245 ? "bluish" : "white"; }

/* Every paper and ink, fast and quality, gray and 1-bit, at 200 and 300 dpi. */
TEST(AutoColorDropoutForms, DropsTheFamilyAndKeepsText) {
  const Rgb papers[3] = {acd::kWhite, acd::kCream, acd::kBluish};
  const Rgb inks[3] = {acd::kRed, acd::kGreen, acd::kBlue};
  for (int dpi : {200, 300})
    for (int p = 0; p < 3; ++p)
      for (int k = 0; k < 3; ++k) {
        const Form f = acd::DrawForm(dpi * 2, dpi * 3 / 2, dpi, papers[p], {inks[k]}, unsigned(10 * p + k));
        for (uint16_t outMode : {2, 1}) {
          if (dpi == 300 && outMode == 1 && p != 0) continue;  // a sample of the 1-bit runs at 300 dpi
          Result fast = Drop(f, dpi, outMode, 0x41, uint8_t(k + 1));
          Result quality = Drop(f, dpi, outMode, 0x81, uint8_t(k + 1));
          const std::string what = std::to_string(dpi) + " dpi " + PaperName(papers[p]) + " ink " +
                                   std::to_string(k + 1) + (outMode == 1 ? " 1-bit" : " gray");
          ASSERT_EQ(fast.msg, 0) << what;
          ASSERT_EQ(quality.msg, 0) << what;
          EXPECT_EQ(uint32_t(fast.ni.OutImage.ImageWidth), uint32_t(f.w));
          EXPECT_EQ(uint32_t(fast.ni.OutImage.ImageHeight), uint32_t(f.h));
          EXPECT_GT(fast.score.form, 2000) << what;
          EXPECT_GT(fast.score.text, 1000) << what;
          EXPECT_GE(fast.score.formLight, 0.95) << what << " fast";
          EXPECT_GE(fast.score.textDark, 0.98) << what << " fast";
          EXPECT_GE(quality.score.formLight, 0.95) << what << " quality";
          EXPECT_GE(quality.score.textDark, 0.98) << what << " quality";
          // The quality mode is at least as clean as the fast mode.
          EXPECT_GE(quality.score.formLight + 0.005, fast.score.formLight) << what;
          EXPECT_EQ(fast.ni.OutImage.BW.Threshold, 128);
          // The measure sees ink: another family's drop keeps this form.
          if (dpi == 200 && outMode == 2) {
            Result other = Drop(f, dpi, outMode, 0x41, uint8_t((k + 1) % 3 + 1));
            ASSERT_EQ(other.msg, 0) << what;
            EXPECT_LT(other.score.formLight, 0.5) << what;
            Release(&other);
          }
          Release(&fast);
          Release(&quality);
        }
      }
}

/* Filters 1, 2, 3 and 5 of every export, fast and quality. */
TEST(AutoColorDropoutForms, EveryExportAndFilter) {
  const Form f = acd::DrawForm(400, 300, 200, acd::kCream, {acd::kBlue}, 41);
  for (Entry e : {DROP2, DROP2_IR, DROP3})
    for (uint8_t adv : {0x41, 0x81, 0xC1})
      for (uint8_t filter : {3, 5}) {
        Result r = Drop(f, 200, 2, adv, filter, e);
        ASSERT_EQ(r.msg, 0) << e << "/" << int(adv) << "/" << int(filter);
        EXPECT_GE(r.score.formLight, 0.95) << e << "/" << int(adv) << "/" << int(filter);
        EXPECT_GE(r.score.textDark, 0.98) << e << "/" << int(adv) << "/" << int(filter);
        Release(&r);
      }
  // Red and green filters leave the blue form dark.
  for (uint8_t filter : {1, 2}) {
    Result r = Drop(f, 200, 1, 0x81, filter);
    ASSERT_EQ(r.msg, 0);
    EXPECT_LT(r.score.formLight, 0.5) << int(filter);
    EXPECT_GE(r.score.textDark, 0.98) << int(filter);
    Release(&r);
  }
}

/* Filter 5 drops the dominant colour of the page: a red form with a small
 * blue label keeps the blue, a blue form with a small red label the red. */
TEST(AutoColorDropoutForms, DominantColour) {
  for (int k = 0; k < 3; ++k) {
    const Rgb inks[3] = {acd::kRed, acd::kGreen, acd::kBlue};
    const Form f = acd::DrawForm(400, 300, 200, acd::kWhite, {inks[k]}, unsigned(50 + k));
    for (uint8_t adv : {0x41, 0x81})
      for (uint16_t outMode : {2, 1}) {
        Result r = Drop(f, 200, outMode, adv, 5);
        ASSERT_EQ(r.msg, 0);
        EXPECT_GE(r.score.formLight, 0.95) << k << "/" << int(adv) << "/" << outMode;
        EXPECT_GE(r.score.textDark, 0.98) << k << "/" << int(adv) << "/" << outMode;
        Release(&r);
      }
  }
  // Two inks: the larger one goes, the smaller one stays.
  Form f = acd::DrawForm(400, 300, 200, acd::kWhite, {acd::kRed}, 61);
  long stamp = 0;
  for (int y = 100; y < 140; ++y)
    for (int x = 300; x < 380; ++x) {
      const size_t i = size_t(y) * f.w + x;
      if (f.ink[i] != -1) continue;
      f.rgb[3 * i] = uint8_t(acd::kBlue.r);
      f.rgb[3 * i + 1] = uint8_t(acd::kBlue.g);
      f.rgb[3 * i + 2] = uint8_t(acd::kBlue.b);
      f.paper[i] = 0;
      f.text[i] = (y > 102 && y < 137 && x > 302 && x < 377) ? 1 : 0;  // measured as content
      stamp += f.text[i];
    }
  ASSERT_GT(stamp, 2000);
  Result r = Drop(f, 200, 2, 0x81, 5);
  ASSERT_EQ(r.msg, 0);
  EXPECT_GE(r.score.formLight, 0.95);
  EXPECT_GE(r.score.textDark, 0.98);
  Release(&r);
}

/* 32-bit pages (pad after, pad before) and a padded 24-bit page give the
 * packed page's result byte for byte, on 1 and 8 threads. */
TEST(AutoColorDropoutForms, LayoutsAndThreads) {
  const Form f = acd::DrawForm(300, 200, 200, acd::kBluish, {acd::kGreen}, 71);
  for (uint8_t adv : {0x41, 0x81})
    for (uint16_t outMode : {2, 1}) {
      omp_set_num_threads(1);
      Result base = Drop(f, 200, outMode, adv, 2);
      ASSERT_EQ(base.msg, 0);
      const size_t size = outMode == 2 ? size_t(f.w) * f.h : size_t((f.w + 7) / 8) * f.h;
      omp_set_num_threads(8);
      Result eight = Drop(f, 200, outMode, adv, 2);
      ASSERT_EQ(eight.msg, 0);
      EXPECT_EQ(0, std::memcmp(base.des, eight.des, size)) << "threads " << int(adv) << "/" << outMode;
      Release(&eight);
      for (uint8_t mode : {8, 16}) {
        const std::vector<uint8_t> px = acd::To32(f.rgb, mode);
        Result r = Drop(f, 200, outMode, adv, 2, DROP2, nullptr, &px, mode, uint32_t(4 * f.w));
        ASSERT_EQ(r.msg, 0) << int(mode) << " status " << r.status << " adv " << int(adv) << " out " << outMode;
        EXPECT_EQ(0, std::memcmp(base.des, r.des, size)) << "mode " << int(mode) << " " << int(adv) << "/" << outMode;
        Release(&r);
      }
      std::vector<uint8_t> padded(size_t(3 * f.w + 9) * f.h, 0x11);
      for (int y = 0; y < f.h; ++y)
        std::memcpy(&padded[size_t(y) * (3 * f.w + 9)], &f.rgb[size_t(y) * 3 * f.w], size_t(3 * f.w));
      Result r = Drop(f, 200, outMode, adv, 2, DROP2, nullptr, &padded, 4, uint32_t(3 * f.w + 9));
      ASSERT_EQ(r.msg, 0);
      EXPECT_EQ(0, std::memcmp(base.des, r.des, size)) << "padded " << int(adv) << "/" << outMode;
      Release(&r);
      Release(&base);
    }
}

/* A 600-dpi page goes through the 300-dpi road and comes back at its size. */
TEST(AutoColorDropoutForms, ThreeHundredDpiRoad) {
  const Form f = acd::DrawForm(1000, 700, 600, acd::kWhite, {acd::kRed}, 81);
  for (uint16_t outMode : {2, 1})
    for (uint8_t adv : {0x41, 0x81}) {
      Result r;
      r.ni = Record(f, 600, outMode, adv, 1);
      if (outMode == 1) r.des = static_cast<char*>(std::calloc(size_t((f.w + 7) / 8) * f.h, 1));
      char* given = r.des;
      r.msg = AdvColorDrop2(reinterpret_cast<const char*>(f.rgb.data()), &r.des, &r.ni, nullptr, &r.status);
      ASSERT_EQ(r.msg, 0) << outMode;
      EXPECT_EQ(uint32_t(r.ni.OutImage.ImageWidth), uint32_t(f.w));
      EXPECT_EQ(uint32_t(r.ni.OutImage.ImageHeight), uint32_t(f.h));
      const Score s = Measure(f, reinterpret_cast<uint8_t*>(r.des), r.ni);
      EXPECT_GE(s.formLight, 0.95) << outMode << "/" << int(adv);
      EXPECT_GE(s.textDark, 0.95) << outMode << "/" << int(adv);
      if (given) {
        EXPECT_EQ(r.des, given);
        std::free(r.des);
        r.des = nullptr;
      }
      Release(&r);
    }
}

/* A dark backing around the document, marked bright in the infrared plane:
 * with the plane the paper estimate ignores the backing and the document
 * area meets the thresholds of the page without backing. */
TEST(AutoColorDropoutForms, InfraredBacking) {
  const int w = 600, h = 300, x0 = 180, x1 = 420;
  Form f = acd::DrawForm(w, h, 200, acd::kCream, {acd::kRed}, 91);
  std::vector<uint8_t> ir(size_t(w) * h, 70);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x >= x0 && x < x1) continue;
      const size_t i = size_t(y) * w + x;
      for (int c = 0; c < 3; ++c) f.rgb[3 * i + c] = uint8_t(45 + (x + y) % 5);
      ir[i] = 240;
    }
  for (uint8_t adv : {0x41, 0x81})
    for (uint16_t outMode : {2, 1}) {
      Result r = Drop(f, 200, outMode, adv, 1, DROP2_IR, ir.data());
      ASSERT_EQ(r.msg, 0);
      const Score s = Measure(f, reinterpret_cast<uint8_t*>(r.des), r.ni, x0 + 4, x1 - 4);
      EXPECT_GE(s.formLight, 0.95) << int(adv) << "/" << outMode;
      EXPECT_GE(s.textDark, 0.98) << int(adv) << "/" << outMode;
      EXPECT_GE(s.paperLight, 0.98) << int(adv) << "/" << outMode;
      Release(&r);
    }
}

/* Widths that are not a multiple of 8 keep their last columns. */
TEST(AutoColorDropoutForms, LastColumnsKept) {
  Form f = acd::DrawForm(405, 240, 200, acd::kWhite, {acd::kRed}, 101);
  // A black bar in the last four columns, lines 40 to 200.
  for (int y = 40; y < 200; ++y)
    for (int x = f.w - 4; x < f.w; ++x) {
      const size_t i = size_t(y) * f.w + x;
      f.rgb[3 * i] = f.rgb[3 * i + 1] = f.rgb[3 * i + 2] = 20;
    }
  for (uint8_t adv : {0x41, 0x81})
    for (uint8_t filter : {1, 5}) {
      Result r = Drop(f, 200, 1, adv, filter);
      ASSERT_EQ(r.msg, 0);
      EXPECT_EQ(uint32_t(r.ni.OutImage.BW.BytesPerLine), 51u);
      EXPECT_EQ(uint32_t(r.ni.OutImage.ImageWidth), 405u);
      const uint8_t* o = reinterpret_cast<uint8_t*>(r.des);
      int dark = 0;
      for (int y = 50; y < 190; ++y) {
        const uint8_t last = o[size_t(y) * 51 + 50];
        EXPECT_EQ(last & 0x07, 0x07) << "pad bits white, line " << y;
        dark += (last & 0x78) == 0;
      }
      EXPECT_GE(dark, 135) << int(adv) << "/" << int(filter);
      Release(&r);
    }
}

/* A caller's 1-bit buffer whose lines are too short for the page is
 * refused, not overrun. */
TEST(AutoColorDropoutForms, ShortCallerLinesRefused) {
  const Form f = acd::DrawForm(405, 240, 200, acd::kWhite, {acd::kRed}, 102);
  NIDATA ni = Record(f, 200, 1, 0x41, 1);
  ni.OutImage.BW.BytesPerLine = 50;  // 405 >> 3
  std::vector<char> buffer(size_t(50) * f.h);
  char* des = buffer.data();
  long status = 0;
  EXPECT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(f.rgb.data()), &des, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_ILLEGALDATA);
  EXPECT_EQ(des, buffer.data());
}

/* 1-bit output coded as G4 in a TIFF. */
TEST(AutoColorDropoutForms, G4Output) {
  const Form f = acd::DrawForm(400, 300, 200, acd::kWhite, {acd::kRed}, 111);
  NIDATA ni = Record(f, 200, 1, 0x81, 1);
  ni.OutImage.BW.Compression = 1;
  char* des = nullptr;
  long status = 0;
  ASSERT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(f.rgb.data()), &des, &ni, nullptr, &status), 0);
  ASSERT_NE(des, nullptr);
  EXPECT_TRUE((des[0] == 'I' && des[1] == 'I') || (des[0] == 'M' && des[1] == 'M'));
  const long size = ni.OutImage.BW.G4SizeHighByte << 16 | ni.OutImage.BW.G4SizeMedianByte << 8 |
                    ni.OutImage.BW.G4SizeLowByte;
  EXPECT_GT(size, 8);
  FreeMemory(des);
}

}  // namespace
