// The colour-dropout exports through liborvane.so: drawn forms with red,
// green or blue rules and black text at 200 and 300 dpi (gray, fixed and
// dynamic black and white), keeping a red stamp, two and three custom
// colours, the first listed colour only, the 300-dpi road of a 600-dpi
// page, G4 output read back with libtiff, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "orvane.h"
#include "support/g4_libtiff.h"

namespace {

// The values index kInk and Form::form, and value + 1 is the ColorFilter number for the same
// colour, so they must stay 0, 1, 2.
enum Ink { RED = 0, GREEN = 1, BLUE = 2 };
// RGB of each ink before noise. The custom-colour tests put these same numbers in their lists, so
// a change here changes the drawing and the colour to drop together.
const int kInk[3][3] = {{215, 45, 50}, {40, 170, 60}, {45, 60, 200}};

// Masks have one byte per pixel, row by row as in rgb. A form mask stays all zero for an ink that
// was not drawn, and all masks stay empty when a test fills only rgb.
struct Form {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> form[3];  // form-colour pixels 2 px away from text
  std::vector<uint8_t> text;     // text core
  std::vector<uint8_t> paper;    // paper away from everything
};

/* Off-white paper; rules, boxes and label bars in the given colours; black
 * glyph strokes about 11 pt high; noise of about 3 levels. */
Form DrawForm(int dpi, std::initializer_list<Ink> inks, unsigned seed, bool chromaNoise = true) {
  Form f;
  // The page is 3 by 2 inches: 600 x 400 pixels at 200 dpi, 900 x 600 at 300 dpi.
  f.w = dpi * 3;
  f.h = dpi * 2;
  const size_t n = static_cast<size_t>(f.w) * f.h;
  // -1 marks a pixel without form colour, as 0 is already RED.
  std::vector<int8_t> colour(n, -1);
  std::vector<uint8_t> ink(n, 0);
  // Integer steps from left to right: at 200 dpi 2200 / 72 is 30, times 7 / 10 gives a glyph of
  // 21, a stroke of 2 and a pitch of 63. At 300 dpi they are 31, 3 and 93. The minimum of 2 takes
  // effect at 100 dpi.
  const int glyph = dpi * 11 / 72 * 7 / 10, stroke = std::max(2, dpi / 100), pitch = glyph * 3;
  int k = 0;
  for (Ink c : inks) {
    // Each further ink is shifted by a third of the pitch, so rules do not cover each other: at
    // 200 dpi they start at rows 31, 52 and 73. The second ink's rule then runs through the text
    // rows 37 to 57.
    for (int y = pitch / 2 + k * pitch / 3; y < f.h - 6; y += pitch)
      for (int x = 8; x < f.w - 8; ++x)
        for (int t = 0; t < stroke; ++t) colour[static_cast<size_t>(y + t) * f.w + x] = static_cast<int8_t>(c);
    // Vertical lines stand a third of the width apart, at columns 8, 208 and 408 for 600 pixels.
    // Where lines cross, the colour drawn later wins.
    for (int y = 8; y < f.h - 8; ++y)
      for (int t = 0; t < stroke; ++t) colour[static_cast<size_t>(y) * f.w + 8 + k * f.w / 3 + t] = static_cast<int8_t>(c);
    ++k;
  }
  // One generator serves glyph widths, gaps and noise in turn, so an extra draw in the text loop
  // also changes all the noise after it.
  std::mt19937 rng(seed);
  for (int y = pitch / 2 + stroke + 4; y + glyph < f.h - 8; y += pitch)
    for (int x = 30; x + glyph < f.w - 30;) {
      // Widths run from glyph / 2 to twice that: 10 to 20 pixels at 200 dpi.
      const int gw = glyph / 2 + static_cast<int>(rng() % (glyph / 2 + 1));
      for (int dy = 0; dy < glyph; ++dy)
        for (int dx = 0; dx < gw; ++dx) {
          // A glyph is a full left bar, a full top bar and the upper half of a right bar.
          const bool s = dx < stroke || dy < stroke || (dx >= gw - stroke && dy < glyph / 2);
          if (s) ink[static_cast<size_t>(y + dy) * f.w + x + dx] = 1;
        }
      // Moves past the glyph and a gap of a third of its height; about one time in six a whole
      // glyph height is added, like a space between words.
      x += gw + glyph / 3 + (rng() % 6 == 0 ? glyph : 0);
    }
  std::normal_distribution<double> noise(0, 3);
  // Adding 0.5 rounds to the nearest level. It cannot overflow: the largest value that gets there
  // is 255, and 255.5 is cut to 255.
  auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  f.rgb.resize(3 * n);
  for (auto& m : f.form) m.assign(n, 0);
  f.text.assign(n, 0);
  f.paper.assign(n, 0);
  // Looks through the square of radius r around a pixel for text and, with anyColour, for form
  // colour too. Positions off the page are skipped, so border pixels can be tested as well.
  auto near = [&](int x, int y, int r, bool anyColour) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= f.w || yy >= f.h) continue;
        const size_t j = static_cast<size_t>(yy) * f.w + xx;
        if (ink[j] || (anyColour && colour[j] >= 0)) return true;
      }
    return false;
  };
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      const size_t i = static_cast<size_t>(y) * f.w + x;
      int c[3] = {246, 243, 236};
      if (colour[i] >= 0)
        for (int j = 0; j < 3; ++j) c[j] = kInk[colour[i]][j];
      // Text goes on after the colour, so where a rule crosses a glyph the pixel is black.
      if (ink[i]) c[0] = c[1] = c[2] = 25;
      // Scanner noise: one luminance term, and per channel unless asked not to.
      const double common = chromaNoise ? 0.0 : noise(rng);
      for (int j = 0; j < 3; ++j) f.rgb[3 * i + j] = clamp(c[j] + (chromaNoise ? noise(rng) : common));
      // Colour within 2 pixels of text is left out, since a rule may cross a glyph and its edge
      // need not vanish there.
      if (colour[i] >= 0 && !ink[i] && !near(x, y, 2, false)) f.form[colour[i]][i] = 1;
      // The pixel and its four direct neighbours must be ink, and the bounds are tested before the
      // neighbours are read. The 2-pixel strokes at 200 dpi pass only where two bars meet; the
      // 3-pixel strokes at 300 dpi keep their middle line.
      if (ink[i] && x > 0 && x < f.w - 1 && y > 0 && y < f.h - 1 && ink[i - 1] && ink[i + 1] && ink[i - f.w] &&
          ink[i + f.w])
        f.text[i] = 1;
      if (!near(x, y, 3, true)) f.paper[i] = 1;
    }
  return f;
}

// Fills the gray and the black and white side alike, so a test picks the output by outMode alone.
// ColorFilter stays 0 and has to be set by each test.
NIDATA Record(const Form& f, int dpi, uint16_t outMode) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = static_cast<uint32_t>(f.w);
  ni.InImage.Line = static_cast<uint32_t>(f.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(3 * f.w);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.OutImage.OutMode = outMode;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((f.w + 7) / 8);
  ni.OutImage.BW.Threshold = 128;
  ni.OutImage.BW.AdvDrop = 1;
  ni.OutImage.BW.DropThreshold = 40;
  ni.OutImage.Gray.AdvDrop = 1;
  ni.OutImage.Gray.DropThreshold = 40;
  ni.OutImage.Gray.BackgroundLevel = 250;
  ni.OutImage.Gray.BackgroundOut = 255;
  // Mode 2 returns the gray dropout result without enhancement, so the tests judge the dropout
  // itself.
  ni.OutImage.Gray.Mode = 2;
  return ni;
}

// Works only on a record that a call has filled in, because the black and white row length comes
// from ImageWidth: 600 gives 75 bytes. Gray rows are taken to be w bytes long, so i indexes them
// directly. A set bit is light.
bool Light(const std::vector<uint8_t>& out, const NIDATA& ni, size_t i, int w) {
  const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
  if (ni.OutImage.OutMode == 1) {
    const int bpl = (static_cast<int>(ni.OutImage.ImageWidth) + 7) / 8;
    return (out[static_cast<size_t>(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
  }
  return out[i] >= 200;
}

double Share(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& out, const NIDATA& ni, int w, bool light) {
  long n = 0, hit = 0;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) {
      ++n;
      hit += Light(out, ni, i, w) == light;
    }
  // With no masked pixel the answer is 1.0: a lower bound then holds and an upper bound such as
  // 0.5 fails.
  return n ? static_cast<double>(hit) / n : 1.0;
}

// Takes an export by pointer, which works for AdvColorDrop and AdvColorKeep because they share
// this signature. The pointer handed over is local and refers to vector memory, so this is for
// uncompressed output only; the G4 test passes its own malloc buffer.
long Call(long (*fn)(const char*, char**, NIDATA*, void*, long*), const Form& f, NIDATA* ni,
          std::vector<uint8_t>* out, long* status) {
  // 0x5A is 90, below the light limit of 200, so gray pixels left unwritten count as dark and
  // cannot pass for dropped colour.
  out->assign(static_cast<size_t>(f.w) * f.h, 0x5A);
  char* des = reinterpret_cast<char*>(out->data());
  return fn(reinterpret_cast<const char*>(f.rgb.data()), &des, ni, nullptr, status);
}

TEST(AdvColorDrop, PrimaryFormColoursVanishTextStays) {
  for (int dpi : {200, 300})
    for (Ink c : {RED, GREEN, BLUE}) {
      // One ink per page, so the share measured is that of the colour named by the filter. The
      // seed differs per ink to vary text and noise.
      const Form f = DrawForm(dpi, {c}, 10 + c);
      struct {
        const char* name;
        uint16_t outMode;
        uint8_t bwMode;
      } kinds[] = {{"gray", 2, 0}, {"bw fixed", 1, 0}, {"bw dynamic", 1, 1}};
      for (const auto& k : kinds) {
        NIDATA ni = Record(f, dpi, k.outMode);
        ni.OutImage.BW.Mode = k.bwMode;
        ni.OutImage.BW.ColorFilter = ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(c + 1);
        std::vector<uint8_t> out;
        long status = 1;
        ASSERT_EQ(Call(AdvColorDrop, f, &ni, &out, &status), 0) << k.name;
        EXPECT_EQ(status, 0);
        EXPECT_GE(Share(f.form[c], out, ni, f.w, true), 0.98) << dpi << " ink " << c << " " << k.name;
        EXPECT_GE(Share(f.text, out, ni, f.w, false), 0.98) << dpi << " ink " << c << " " << k.name;
      }
    }
}

TEST(AdvColorKeep, RedStampAndTextStayBlueRulesGo) {
  // Neutral noise: the paper keeps its hue, far from red.
  const Form f = DrawForm(200, {RED, BLUE}, 20, false);
  struct {
    const char* name;
    uint16_t outMode;
    uint8_t bwMode;
  } kinds[] = {{"gray", 2, 0}, {"bw fixed", 1, 0}};
  for (const auto& k : kinds) {
    NIDATA ni = Record(f, 200, k.outMode);
    ni.OutImage.BW.Mode = k.bwMode;
    // Filter 1 names red as the colour to keep; the blue rules, as the other colour on the page,
    // must turn light like paper.
    ni.OutImage.BW.ColorFilter = ni.OutImage.Gray.ColorFilter = 1;
    std::vector<uint8_t> out;
    long status = 1;
    ASSERT_EQ(Call(AdvColorKeep, f, &ni, &out, &status), 0) << k.name;
    EXPECT_GE(Share(f.form[RED], out, ni, f.w, false), 0.98) << k.name;
    EXPECT_GE(Share(f.text, out, ni, f.w, false), 0.98) << k.name;
    EXPECT_GE(Share(f.form[BLUE], out, ni, f.w, true), 0.98) << k.name;
    EXPECT_GE(Share(f.paper, out, ni, f.w, true), 0.98) << k.name;
    // The record keeps the custom red the export made of filter 1.
    const auto& side = k.outMode == 1 ? ni.OutImage.BW.ColorFilter : ni.OutImage.Gray.ColorFilter;
    EXPECT_EQ(side, 4);
  }
}

TEST(AdvColorDrop3, TwoAndThreeCustomColours) {
  const Form f = DrawForm(200, {RED, GREEN, BLUE}, 30);
  // The page has all three inks in both rounds, so with two listed the third serves as the
  // control.
  for (int count : {2, 3}) {
    DropColorEntry e[3];
    std::memset(e, 0, sizeof e);
    for (int i = 0; i < count; ++i) {
      e[i].Drop_R = static_cast<uint8_t>(kInk[i][0]);
      e[i].Drop_G = static_cast<uint8_t>(kInk[i][1]);
      e[i].Drop_B = static_cast<uint8_t>(kInk[i][2]);
      e[i].Tolerance = 40;
      e[i].BackgroundLevel = 255;
    }
    // The cast is needed because braces do not allow an int variable to be narrowed to uint8_t.
    CustomColorStructure cc{e, static_cast<uint8_t>(count)};
    NIDATA ni = Record(f, 200, 2);
    ni.OutImage.Gray.ColorFilter = 4;
    std::vector<uint8_t> out(static_cast<size_t>(f.w) * f.h);
    char* des = reinterpret_cast<char*>(out.data());
    long status = 1;
    ASSERT_EQ(AdvColorDrop3(reinterpret_cast<const char*>(f.rgb.data()), &des, &ni, &cc, &status), 0);
    for (int i = 0; i < count; ++i) EXPECT_GE(Share(f.form[i], out, ni, f.w, true), 0.98) << count << "/" << i;
    // With only red and green listed, most of the blue must stay dark; this shows that the dropout
    // goes by the list and not by colour in general.
    if (count == 2) EXPECT_LT(Share(f.form[BLUE], out, ni, f.w, true), 0.5);
    EXPECT_GE(Share(f.text, out, ni, f.w, false), 0.98);
  }
}

TEST(AdvColorDrop2, OnlyTheFirstListedColour) {
  const Form f = DrawForm(200, {RED, BLUE}, 40);
  // The first six bytes are the red and the blue of kInk, and the page has both, so the two shares
  // below show which listed colour was used.
  const unsigned char list[15] = {215, 45, 50, 45, 60, 200, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  NIDATA ni = Record(f, 200, 2);
  ni.OutImage.Gray.ColorFilter = 4;
  std::vector<uint8_t> out(static_cast<size_t>(f.w) * f.h);
  char* des = reinterpret_cast<char*>(out.data());
  long status = 1;
  ASSERT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(f.rgb.data()), &des, &ni, list, &status), 0);
  EXPECT_GE(Share(f.form[RED], out, ni, f.w, true), 0.98);
  EXPECT_LT(Share(f.form[BLUE], out, ni, f.w, true), 0.5);
}

TEST(AdvColorDrop2, SixHundredDpiComesBackAtFullSize) {
  // 2480 x 3508 at 600 dpi: dropped at 1240 x 1754, returned at full size.
  Form f;
  f.w = 2480;
  f.h = 3508;
  f.rgb.assign(static_cast<size_t>(f.w) * f.h * 3, 240);
  // Rules are six rows thick, so three rows remain at half size. The last one starts at row 3460
  // and still fits into the 3508 rows.
  for (int y = 100; y < f.h; y += 120)
    for (int x = 0; x < f.w; ++x)
      for (int t = 0; t < 6; ++t) {
        uint8_t* p = &f.rgb[(static_cast<size_t>(y + t) * f.w + x) * 3];
        p[0] = 215, p[1] = 45, p[2] = 50;
      }
  for (uint16_t outMode : {2, 1}) {
    NIDATA ni = Record(f, 600, outMode);
    ni.OutImage.BW.ColorFilter = ni.OutImage.Gray.ColorFilter = 1;
    // Filled with 0, which is dark in both output kinds, so the light pixel checked below must
    // have been written by the call.
    std::vector<uint8_t> out(static_cast<size_t>(f.w) * f.h, 0);
    char* des = reinterpret_cast<char*>(out.data());
    long status = 1;
    ASSERT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(f.rgb.data()), &des, &ni, nullptr, &status), 0) << outMode;
    EXPECT_EQ(uint64_t{ni.OutImage.ImageWidth}, 2480u);
    EXPECT_EQ(uint64_t{ni.OutImage.ImageHeight}, 3508u);
    // 2480 / 8 bytes; the field is expected to hold the full-size row length in the gray round
    // too.
    EXPECT_EQ(uint64_t{ni.OutImage.BW.BytesPerLine}, 310);
    // The caller's buffer is filled in place and the pointer is not replaced.
    EXPECT_EQ(des, reinterpret_cast<char*>(out.data()));
    // The red rule is gone at full size.
    const size_t at = static_cast<size_t>(103) * f.w + 1000;
    if (outMode == 2)
      EXPECT_GE(out[at], 200);
    else
      EXPECT_EQ((out[103 * 310 + 125] >> 7) & 1, 1);
  }
}

TEST(AdvColorDrop2, ThirtyTwoBitPagesOnTheThreeHundredDpiRoad) {
  // The reduced page is 24-bit whatever the input: RGBX and XRGB at 600 dpi
  // give the result of the same page in RGB.
  const Form f = DrawForm(200, {RED}, 70);
  for (int mode : {8, 16}) {
    // The fourth byte of each pixel stays 0x11. The outputs must be equal, so this byte must not
    // affect the result.
    std::vector<uint8_t> px(static_cast<size_t>(f.w) * f.h * 4, 0x11);
    // In mode 16 the colour starts one byte later than in mode 8, hence the offset of 1.
    for (size_t i = 0; i < static_cast<size_t>(f.w) * f.h; ++i)
      for (int c = 0; c < 3; ++c) px[4 * i + (mode == 16 ? 1 : 0) + c] = f.rgb[3 * i + c];
    // The page is drawn at 200 dpi, but both records say 600, and that is what leads a small page
    // down the reducing road.
    NIDATA rgb = Record(f, 600, 2), wide = Record(f, 600, 2);
    rgb.OutImage.Gray.ColorFilter = wide.OutImage.Gray.ColorFilter = 1;
    wide.InImage.ScanMode = static_cast<uint8_t>(mode);
    wide.InImage.BitsPerPixel = 32;
    wide.InImage.BytesPerLine = static_cast<uint32_t>(4 * f.w);
    std::vector<uint8_t> a(static_cast<size_t>(f.w) * f.h), b(a.size());
    char* da = reinterpret_cast<char*>(a.data());
    char* db = reinterpret_cast<char*>(b.data());
    long status = 1;
    ASSERT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(f.rgb.data()), &da, &rgb, nullptr, &status), 0);
    ASSERT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(px.data()), &db, &wide, nullptr, &status), 0) << mode;
    EXPECT_EQ(a, b) << mode;
  }
}

TEST(AdvColorDrop, G4OutputDecodesToTheRawPage) {
  const Form f = DrawForm(200, {RED}, 50);
  NIDATA ni = Record(f, 200, 1);
  ni.OutImage.BW.ColorFilter = 1;
  const int bpl = ni.OutImage.BW.BytesPerLine;
  std::vector<uint8_t> raw;
  long status = 1;
  ASSERT_EQ(Call(AdvColorDrop, f, &ni, &raw, &status), 0);
  // Call allocates one byte per pixel; a packed page needs only bpl * h, here 75 * 400 = 30000,
  // and the decoded rows are compared with that size.
  raw.resize(static_cast<size_t>(bpl) * f.h);
  // The coder replaces the buffer: it must come from the library's allocator.
  NIDATA coded = Record(f, 200, 1);
  coded.OutImage.BW.ColorFilter = 1;
  coded.OutImage.BW.Compression = 1;
  char* des = static_cast<char*>(std::malloc(raw.size()));
  ASSERT_EQ(AdvColorDrop(reinterpret_cast<const char*>(f.rgb.data()), &des, &coded, nullptr, &status), 0);
  // The coded length is spread over three bytes, 24 bits in all: 1, 2, 3 stands for 65536 + 512 +
  // 3 = 66051.
  const uint32_t size = (uint32_t{coded.OutImage.BW.G4SizeHighByte} << 16) |
                        (uint32_t{coded.OutImage.BW.G4SizeMedianByte} << 8) | coded.OutImage.BW.G4SizeLowByte;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rows;
  ASSERT_TRUE(LibtiffDecodeStrip(reinterpret_cast<const uint8_t*>(des), size, &w, &h, &rows));
  // Freed only after decoding, since the decoder reads from des; rows is a separate vector and
  // stays valid.
  FreeMemory(des);
  EXPECT_EQ(w, static_cast<uint32_t>(f.w));
  EXPECT_EQ(h, static_cast<uint32_t>(f.h));
  ASSERT_EQ(rows.size(), raw.size());
  long differ = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      const size_t i = static_cast<size_t>(y) * bpl + x / 8;
      const int bit = 7 - x % 8;
      // Raw pages use 1 for white and decoded ones 1 for black, so equal bits are the mismatches
      // to count.
      differ += ((rows[i] >> bit) & 1) == ((raw[i] >> bit) & 1);  // decoded 1 = black
    }
  EXPECT_EQ(differ, 0);
}

TEST(ColourExports, Refusals) {
  const Form f = DrawForm(100, {RED}, 60);
  std::vector<uint8_t> out(static_cast<size_t>(f.w) * f.h * 4);
  char* des = reinterpret_cast<char*>(out.data());
  char* none = nullptr;
  const char* src = reinterpret_cast<const char*>(f.rgb.data());
  // edit spoils one field of a good record and may be null; record = false passes a null record
  // instead. One row describes one fault, so the expected codes can be tied to it.
  struct Case {
    const char* what;
    void (*edit)(NIDATA*);
    const char* src;
    char** des;
    bool record;
    long msg, status;
  };
  // A null pDes and a null *pDes are told apart: the first is an illegal buffer, the second counts
  // as lack of memory in both result and status.
  const Case cases[] = {
      {"null source", nullptr, nullptr, &des, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
      {"null record", nullptr, src, &des, false, ERR_BADVALUE, SS_NORECORD},
      {"null pDes", nullptr, src, nullptr, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
      {"null *pDes", nullptr, src, &none, true, ERR_LOWMEMORY, ERR_LOWMEMORY},
      {"gray page", [](NIDATA* n) { n->InImage.ScanMode = 2; }, src, &des, true, ERR_BADVALUE, SS_COLORONLY},
      {"no pixels", [](NIDATA* n) { n->InImage.Pixel = 0; }, src, &des, true, ERR_BADVALUE, SS_ILLEGALDATA},
      {"no lines", [](NIDATA* n) { n->InImage.Line = 0; }, src, &des, true, ERR_BADVALUE, SS_ILLEGALDATA},
      {"16 bits", [](NIDATA* n) { n->InImage.BitsPerPixel = 16; }, src, &des, true, ERR_BADVALUE,
       SS_BITSUNSUPPORTED},
  };
  for (const Case& c : cases) {
    for (int which = 0; which < 4; ++which) {
      // Built anew for each call, so neither an edit nor a change made by one export carries over
      // to the next.
      NIDATA ni = Record(f, 100, 2);
      ni.OutImage.Gray.ColorFilter = 1;
      if (c.edit) c.edit(&ni);
      long status = 1, msg = 0;
      NIDATA* rec = c.record ? &ni : nullptr;
      switch (which) {
        case 0: msg = AdvColorDrop(c.src, c.des, rec, nullptr, &status); break;
        case 1: msg = AdvColorDrop2(c.src, c.des, rec, nullptr, &status); break;
        // The second source and both lists are null here, yet the codes must equal those of the
        // other three exports.
        case 2: msg = AdvColorDrop2_IR(c.src, nullptr, c.des, rec, nullptr, nullptr, &status); break;
        default: msg = AdvColorKeep(c.src, c.des, rec, nullptr, &status); break;
      }
      EXPECT_EQ(msg, c.msg) << c.what << " export " << which;
      EXPECT_EQ(status, c.status) << c.what << " export " << which;
    }
  }
  // 32-bit pages: AdvColorDrop refuses, AdvColorDrop2 accepts.
  std::vector<uint8_t> rgbx(static_cast<size_t>(f.w) * f.h * 4);
  for (size_t i = 0; i < static_cast<size_t>(f.w) * f.h; ++i)
    for (int c = 0; c < 3; ++c) rgbx[4 * i + c] = f.rgb[3 * i + c];
  NIDATA ni = Record(f, 100, 2);
  ni.OutImage.Gray.ColorFilter = 1;
  ni.InImage.ScanMode = 8;
  ni.InImage.BitsPerPixel = 32;
  ni.InImage.BytesPerLine = static_cast<uint32_t>(4 * f.w);
  long status = 1;
  EXPECT_EQ(AdvColorDrop(reinterpret_cast<const char*>(rgbx.data()), &des, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  // The same record that AdvColorDrop has just refused is used again, so the refusal must leave it
  // fit for use.
  EXPECT_EQ(AdvColorDrop2(reinterpret_cast<const char*>(rgbx.data()), &des, &ni, nullptr, &status), 0);
  EXPECT_GE(Share(f.form[RED], out, ni, f.w, true), 0.98);
  // Refused combinations.
  struct {
    uint16_t outMode;
    uint8_t advDrop, filter;
  } refused[] = {{1, 0, 2}, {3, 1, 1}, {0, 1, 1}, {1, 0x40, 1}, {1, 0x80, 2}, {2, 0x20, 3}, {3, 0x41, 1}};
  for (const auto& r : refused) {
    NIDATA n2 = Record(f, 100, r.outMode);
    // Both sides get the same values, so the refusal does not depend on which side the export
    // reads for a given OutMode.
    n2.OutImage.BW.AdvDrop = n2.OutImage.Gray.AdvDrop = r.advDrop;
    n2.OutImage.BW.ColorFilter = n2.OutImage.Gray.ColorFilter = r.filter;
    // OutMode 0 is among these rows: the drivers below answer it with success, while the export
    // refuses it.
    EXPECT_EQ(AdvColorDrop2(src, &des, &n2, nullptr, &status), ERR_NOTSUPPORT) << r.outMode << "/" << int(r.advDrop);
    EXPECT_EQ(status, SS_MODULENOTSUPPORT);
  }
  // A null structure and more than three colours for AdvColorDrop3.
  EXPECT_EQ(AdvColorDrop3(src, &des, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_ILLEGALDATA);
  DropColorEntry four[4];
  std::memset(four, 0, sizeof four);
  CustomColorStructure cc{four, 4};
  NIDATA n3 = Record(f, 100, 2);
  n3.OutImage.Gray.ColorFilter = 4;
  // Four colours are refused at this level, whereas the custom-colour driver itself accepts the
  // count and makes a plain conversion.
  EXPECT_EQ(AdvColorDrop3(src, &des, &n3, &cc, &status), ERR_NOTSUPPORT);
  EXPECT_EQ(status, SS_MODULENOTSUPPORT);
}

}  // namespace
