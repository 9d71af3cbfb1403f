// Colour dropout and keep drivers: the record restored on every path
// (success, null output, no memory, a failing threshold), the output
// kinds, the custom-colour list clean-up and combinations, and a drawn
// form whose red rules vanish while its black text stays.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "color/alloc_fail.h"
#include "color/colordrivers.h"
#include "color/colorrules.h"
#include "threshold/scaneye.h"

// Calls the drop and keep drivers on drawn pages and checks pixels, result codes and the NIDATA
// record. DrawForm makes a page with masks and FormNi a record for it; a driver fills the output,
// then Share judges the pixels and ExpectRestored the record. Two stages below the drivers pass
// through the linker's wrap option: a call from another object file lands in the __wrap_ function,
// which returns a forced failure or goes on to __real_. The forced answers are shared state, so a
// test that sets one must put it back to 0.
extern "C" long __real__Z9DoScanEyePhPKhP6NIDATAmPlm(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi,
                                                      unsigned long lLines, long* pStatus, unsigned long lFlag);
namespace {
// Zero lets the real threshold run; another value is returned in its place and the output stays
// unwritten.
long g_scanEyeAnswer = 0;
int g_scanEyeCalls = 0;
}  // namespace
extern "C" long __wrap__Z9DoScanEyePhPKhP6NIDATAmPlm(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi,
                                                      unsigned long lLines, long* pStatus, unsigned long lFlag) {
  // Counted before the answer is looked at, so forced failures count as well as real runs.
  ++g_scanEyeCalls;
  if (g_scanEyeAnswer != 0) {
    // The same status goes out with every forced answer, also with ERR_LOWMEMORY and ERR_BADVALUE.
    // StatusOfAFailingStage expects 0 for those two, which shows that a driver does not simply
    // hand this value on.
    if (pStatus) *pStatus = SS_MEMORYTEST;
    return g_scanEyeAnswer;
  }
  return __real__Z9DoScanEyePhPKhP6NIDATAmPlm(pDes, pSrc, pNi, lLines, pStatus, lFlag);
}

extern "C" int __real__Z9PhotoGrayPhS_mm(uint8_t* output, uint8_t* input, uint64_t width, uint64_t height);
namespace {
int g_photoGrayAnswer = 0;
int g_photoGrayCalls = 0;
}  // namespace
extern "C" int __wrap__Z9PhotoGrayPhS_mm(uint8_t* output, uint8_t* input, uint64_t width, uint64_t height) {
  ++g_photoGrayCalls;
  // PhotoGray has no status argument, so the returned number is all a driver learns about the
  // failure.
  if (g_photoGrayAnswer != 0) return g_photoGrayAnswer;
  return __real__Z9PhotoGrayPhS_mm(output, input, width, height);
}

namespace {

// rgb has three bytes per pixel and no row padding; the masks have one byte per pixel in the same
// order, so mask index i belongs to rgb[3 * i].
struct Form {
  int w, h;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> rule;  // red rule pixels away from text
  std::vector<uint8_t> text;  // text core
};

/* Off-white paper, red horizontal rules and boxes, black text strokes. */
Form DrawForm(int w, int h, unsigned seed) {
  Form f{w, h, {}, {}, {}};
  std::vector<uint8_t> red(static_cast<size_t>(w) * h, 0), ink(red.size(), 0);
  // Rules start at rows 20, 60, 100 and so on. Stopping 10 rows before the end leaves room for
  // their three rows of thickness.
  for (int y = 20; y < h - 10; y += 40)
    for (int x = 10; x < w - 10; ++x)
      for (int t = 0; t < 3; ++t) red[static_cast<size_t>(y + t) * w + x] = 1;
  // The right-hand line starts at w - 13 so that its three columns end at w - 11, the last column
  // of the horizontal rules.
  for (int y = 20; y < h - 10; ++y)
    for (int x : {10, w / 2, w - 13})
      for (int t = 0; t < 3; ++t) red[static_cast<size_t>(y) * w + x + t] = 1;
  // Strokes fill rows 28 to 41, between the rules at 20 to 22 and 60 to 62, and keep to the left
  // half from column 20 on, so none touches a red line.
  for (int y = 28; y + 14 < h - 10; y += 40)
    for (int x = 20; x < w / 2 - 10; x += 9)
      for (int dy = 0; dy < 14; ++dy)
        for (int dx = 0; dx < 3; ++dx) ink[static_cast<size_t>(y + dy) * w + x + dx] = 1;
  // A fixed seed repeats the page from run to run. The standard leaves the algorithm of
  // normal_distribution open, so another library may draw other noise.
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, 3);
  f.rgb.resize(red.size() * 3);
  f.rule.assign(red.size(), 0);
  f.text.assign(red.size(), 0);
  // Values must be cut to 0..255 before the cast, because converting a double that does not fit is
  // undefined. Paper at 245 with noise of 11 would already be too high.
  auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      double r = 245, g = 242, b = 235;
      if (red[i]) r = 215, g = 45, b = 50;
      if (ink[i]) r = g = b = 25;
      f.rgb[3 * i] = clamp(r + n(rng));
      f.rgb[3 * i + 1] = clamp(g + n(rng));
      f.rgb[3 * i + 2] = clamp(b + n(rng));
      bool nearInk = false;
      for (int dy = -2; dy <= 2 && !nearInk; ++dy)
        for (int dx = -2; dx <= 2 && !nearInk; ++dx) {
          const int yy = y + dy, xx = x + dx;
          nearInk = yy >= 0 && xx >= 0 && yy < h && xx < w && ink[static_cast<size_t>(yy) * w + xx];
        }
      f.rule[i] = red[i] && !nearInk;
      // Of a stroke three pixels wide only the middle column passes, 21 for columns 20 to 22.
      // Testing ink[i] first means that ink[i + 1] is read only beside a stroke, and no stroke
      // reaches the last column.
      f.text[i] = ink[i] && x > 0 && ink[i - 1] && ink[i + 1];
    }
  return f;
}

NIDATA FormNi(const Form& f, uint16_t outMode) {
  NIDATA ni;
  // Zeroing the whole record gives the fields set nowhere below a known value too, which matters
  // because ExpectRestored compares raw bytes.
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = static_cast<uint32_t>(f.w);
  ni.InImage.Line = static_cast<uint32_t>(f.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(f.w * 3);
  ni.InImage.XRes = ni.InImage.YRes = 200;
  ni.OutImage.OutMode = outMode;
  // Rounded up to whole bytes: 400 pixels need 50 bytes per row.
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((f.w + 7) / 8);
  ni.OutImage.BW.Threshold = 128;
  ni.OutImage.BW.Contrast = 50;
  ni.OutImage.BW.ColorFilter = 1;
  ni.OutImage.BW.DropThreshold = 40;
  ni.OutImage.BW.AdvDrop = 1;
  ni.OutImage.Gray.ColorFilter = 1;
  ni.OutImage.Gray.DropThreshold = 40;
  ni.OutImage.Gray.AdvDrop = 1;
  ni.OutImage.Gray.BackgroundLevel = 250;
  ni.OutImage.Gray.BackgroundOut = 255;
  // Marker sizes that fit no page drawn here, so a test can tell whether a driver wrote the output
  // size.
  ni.OutImage.ImageWidth = 0xABCD;
  ni.OutImage.ImageHeight = 0x1234;
  return ni;
}

/* Bytes of the record that may differ after a call: the output size. */
void ExpectRestored(const NIDATA& before, const NIDATA& after, const char* what) {
  NIDATA a = after;
  a.OutImage.ImageWidth = before.OutImage.ImageWidth;
  a.OutImage.ImageHeight = before.OutImage.ImageHeight;
  EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << what;
}

// Returns the part of the masked pixels that came out light or dark as asked. Black and white rows
// are packed with the leftmost pixel in the top bit and 1 meaning light: at w = 400, i = 40013 is
// x 13, y 100, so byte 100 * 50 + 1 and shift 2. In gray, 200 and above is light. An empty mask
// gives 0, so a lower bound fails on it.
double Share(const std::vector<uint8_t>& mask, const std::vector<uint8_t>& out, int w, bool bw, bool light) {
  long n = 0, hit = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    ++n;
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    const bool isLight = bw ? (out[static_cast<size_t>(y) * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1 : out[i] >= 200;
    if (isLight == light) ++hit;
  }
  return n ? static_cast<double>(hit) / n : 0;
}

TEST(ColorDrivers, RedRulesVanishTextStays) {
  const Form f = DrawForm(400, 300, 1);
  struct {
    const char* name;
    uint16_t outMode;
    uint8_t bwMode;
  } kinds[] = {{"gray", 2, 0}, {"bw fixed", 1, 0}, {"bw dynamic", 1, 1}};
  for (const auto& k : kinds) {
    NIDATA ni = FormNi(f, k.outMode);
    ni.OutImage.BW.Mode = k.bwMode;
    const NIDATA before = ni;
    const bool bw = k.outMode == 1;
    std::vector<uint8_t> out(bw ? static_cast<size_t>(ni.OutImage.BW.BytesPerLine) * f.h : f.rgb.size() / 3);
    // Starts at 1 so that the 0 expected below has to be written by the driver.
    long status = 1;
    ASSERT_EQ(DoAdvColorDrop(f.rgb.data(), out.data(), &ni, &status), 0) << k.name;
    EXPECT_EQ(status, 0);
    EXPECT_GE(Share(f.rule, out, f.w, bw, true), 0.98) << k.name;
    EXPECT_GE(Share(f.text, out, f.w, bw, false), 0.98) << k.name;
    NIDATA expect = before;
    // The dynamic threshold may leave another Contrast in the record, so its value is taken over
    // as found; the other fields must still match.
    if (k.bwMode == 1 && bw) {
      expect.OutImage.BW.Contrast = ni.OutImage.BW.Contrast;
    }
    ExpectRestored(expect, ni, k.name);
    EXPECT_EQ(uint64_t{ni.OutImage.ImageHeight}, static_cast<uint32_t>(f.h));
    // Fixed black and white reports the row capacity, 50 * 8, and the other kinds the pixel width;
    // on this page both are 400.
    EXPECT_EQ(uint64_t{ni.OutImage.ImageWidth}, bw && k.bwMode == 0 ? uint64_t{ni.OutImage.BW.BytesPerLine} * 8u : 400u);
  }
}

TEST(ColorDrivers, RecordRestoredOnEveryPath) {
  const Form f = DrawForm(160, 120, 2);
  std::vector<uint8_t> out(f.rgb.size());
  // Runs 36 mode combinations, each with a good buffer and with none. Contrast gets no exemption
  // here, so on this page it must come back as 50 even from the dynamic mode.
  for (auto driver : {DoAdvColorDrop, DoAdvColorKeep}) {
    for (uint16_t outMode : {0, 1, 2}) {
      for (uint8_t grayMode : {0, 1, 2}) {
        for (uint8_t bwMode : {0, 1}) {
          NIDATA ni = FormNi(f, outMode);
          ni.OutImage.Gray.Mode = grayMode;
          ni.OutImage.BW.Mode = bwMode;
          const NIDATA before = ni;
          long status = 1;
          EXPECT_EQ(driver(f.rgb.data(), out.data(), &ni, &status), 0);
          ExpectRestored(before, ni, "success");
          // OutMode 0 counts as success but produces no image, so the marker width from FormNi
          // must survive.
          if (outMode == 0) {
            EXPECT_EQ(uint64_t{ni.OutImage.ImageWidth}, 0xABCDu);
            EXPECT_EQ(status, 0);
          }
          // Null output.
          ni = before;
          // A missing buffer is reported as lack of memory in every mode, even in OutMode 0.
          EXPECT_EQ(driver(f.rgb.data(), nullptr, &ni, &status), ERR_LOWMEMORY);
          EXPECT_EQ(status, ERR_LOWMEMORY);
          ExpectRestored(before, ni, "null output");
        }
      }
    }
    // No work image on the dynamic path.
    NIDATA ni = FormNi(f, 1);
    ni.OutImage.BW.Mode = 1;
    const NIDATA before = ni;
    long status = 1;
    CgFailAllocation(1);
    EXPECT_EQ(driver(f.rgb.data(), out.data(), &ni, &status), ERR_LOWMEMORY);
    // Disarmed at once, so that the fault cannot reach the next case or the next driver.
    CgFailAllocation(0);
    EXPECT_EQ(status, ERR_LOWMEMORY);
    ExpectRestored(before, ni, "no memory");
    // A failing memory self-test in the threshold.
    ni = before;
    // The stub supplies both the answer and SS_MEMORYTEST. EXPECT rather than ASSERT is used on
    // the call, so the reset that follows is reached even when the check fails.
    g_scanEyeAnswer = ERR_MEMORYTEST;
    EXPECT_EQ(driver(f.rgb.data(), out.data(), &ni, &status), ERR_MEMORYTEST);
    g_scanEyeAnswer = 0;
    EXPECT_EQ(status, SS_MEMORYTEST);
    ExpectRestored(before, ni, "threshold failure");
  }
}

/* The status of a failing stage: the driver's own missing memory is -4001
 * with status -4001, but the photo enhancement failing (for want of
 * memory too) is -4005 with status 0, and a -4001 of the dynamic threshold
 * itself is passed on with status 0. */
TEST(ColorDrivers, StatusOfAFailingStage) {
  const Form f = DrawForm(160, 120, 5);
  DropColorEntry entries[1] = {{215, 45, 50, 30, 255, {}}};
  CustomColorStructure cc{entries, 1};
  // Gives the custom-colour driver the signature of the other two. It takes the address of the
  // local dst, so a pointer changed by the driver would not get back to the caller.
  auto custom = [&](const unsigned char* src, unsigned char* dst, NIDATA* pNi, long* pStatus) {
    pNi->OutImage.Gray.ColorFilter = pNi->OutImage.BW.ColorFilter = 4;
    return DoAdvColorDrop_CustomMode(src, &dst, &cc, pNi, pStatus);
  };
  struct {
    const char* stage;
    uint16_t outMode;
    int photo;   /* what PhotoGray answers */
    long scan;   /* what DoScanEye answers */
    long result, status;
  } cases[] = {
      {"photo gray fails", 2, 1, 0, ERR_NODATA, 0},
      {"photo gray fails otherwise", 2, 7, 0, ERR_NODATA, 0},
      {"threshold out of memory", 1, 0, ERR_LOWMEMORY, ERR_LOWMEMORY, 0},
      {"threshold self-test", 1, 0, ERR_MEMORYTEST, ERR_MEMORYTEST, SS_MEMORYTEST},
      {"threshold bad value", 1, 0, ERR_BADVALUE, ERR_BADVALUE, 0},
  };
  std::vector<uint8_t> out(f.rgb.size());
  int driverIndex = 0;
  // The lambda captures cc and so cannot become a plain function pointer; std::function holds it
  // beside the two real functions. The order sets driverIndex: 0 drop, 1 custom, 2 keep.
  for (auto driver : std::vector<std::function<long(const unsigned char*, unsigned char*, NIDATA*, long*)>>{
           DoAdvColorDrop, custom, DoAdvColorKeep}) {
    for (const auto& c : cases) {
      if (driverIndex == 2 && c.outMode == 2) continue;  // keep never enhances
      NIDATA ni = FormNi(f, c.outMode);
      ni.OutImage.Gray.Mode = 1;
      ni.OutImage.BW.Mode = 1;
      g_photoGrayAnswer = c.photo;
      g_scanEyeAnswer = c.scan;
      g_photoGrayCalls = g_scanEyeCalls = 0;
      long status = 1;
      EXPECT_EQ(driver(f.rgb.data(), out.data(), &ni, &status), c.result) << c.stage << " driver " << driverIndex;
      EXPECT_EQ(status, c.status) << c.stage << " driver " << driverIndex;
      // Exactly one of the two stages must run, and only once: PhotoGray for gray, DoScanEye for
      // black and white. A failure is therefore not retried.
      EXPECT_EQ(g_photoGrayCalls + g_scanEyeCalls, 1) << c.stage;
    }
    ++driverIndex;
  }
  g_photoGrayAnswer = 0;
  g_scanEyeAnswer = 0;
}

TEST(ColorDrivers, GrayModesAndKeep) {
  const Form f = DrawForm(120, 80, 3);
  NIDATA ni = FormNi(f, 2);
  std::vector<uint8_t> rule(f.rgb.size() / 3), out(rule.size());
  NIDATA direct = ni;
  // Without the driver in between, the test itself has to replace the marker height 0x1234, which
  // is 4660, with the page's 80 lines.
  direct.OutImage.ImageHeight = static_cast<uint32_t>(f.h);
  DropOutGray(f.rgb.data(), rule.data(), &direct);
  // Mode 2: the dropout result as it is.
  ni.OutImage.Gray.Mode = 2;
  long status;
  ASSERT_EQ(DoAdvColorDrop(f.rgb.data(), out.data(), &ni, &status), 0);
  EXPECT_EQ(out, rule);
  // Mode 0 enhances it.
  ni.OutImage.Gray.Mode = 0;
  ASSERT_EQ(DoAdvColorDrop(f.rgb.data(), out.data(), &ni, &status), 0);
  EXPECT_NE(out, rule);
  // Keep never enhances.
  std::vector<uint8_t> keep(rule.size());
  KeepOnGray(f.rgb.data(), keep.data(), &direct);
  // ni still asks for Gray.Mode 0, which made the drop driver enhance; equality with the bare
  // KeepOnGray result shows that keep ignores the mode.
  ASSERT_EQ(DoAdvColorKeep(f.rgb.data(), out.data(), &ni, &status), 0);
  EXPECT_EQ(out, keep);
}

TEST(ColorDrivers, CustomListCleanUpAndCombination) {
  const Form f = DrawForm(96, 64, 4);
  DropColorEntry entries[3];
  std::memset(entries, 0, sizeof entries);
  entries[0] = {215, 45, 50, 30, 255, {}};
  entries[2] = {40, 60, 200, 30, 255, {}};
  // A marker outside the colour bytes of the last entry, to see how much of an entry the clean-up
  // moves and clears.
  entries[2].Reserved[0] = 9;
  CustomColorStructure cc{entries, 3};
  NIDATA ni = FormNi(f, 2);
  ni.OutImage.Gray.ColorFilter = 4;
  ni.OutImage.Gray.Mode = 2;
  std::vector<uint8_t> out(f.rgb.size() / 3);
  unsigned char* dst = out.data();
  long status = 1;
  const NIDATA before = ni;
  ASSERT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), &dst, &cc, &ni, &status), 0);
  // Entry 1 was all zero and counts as empty, so the blue of entry 2 moves down and {red, empty,
  // blue} becomes {red, blue, empty}.
  EXPECT_EQ(cc.DropNum, 2);
  EXPECT_EQ(entries[1].Drop_R, 40);
  EXPECT_EQ(entries[1].Drop_B, 200);
  EXPECT_EQ(entries[2].Drop_R, 0);
  EXPECT_EQ(entries[2].Drop_B, 0);
  EXPECT_EQ(entries[2].Reserved[0], 9);  // only the five used bytes
  ExpectRestored(before, ni, "custom");
  // Red rules dropped to the entries' level.
  EXPECT_GE(Share(f.rule, out, f.w, false, true), 0.98);
  EXPECT_GE(Share(f.text, out, f.w, false, false), 0.98);
  // All entries empty: DropNum 0 and a plain conversion.
  DropColorEntry none[2];
  std::memset(none, 0, sizeof none);
  CustomColorStructure empty{none, 2};
  std::vector<uint8_t> plain(out.size()), conv(out.size());
  dst = plain.data();
  ASSERT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), &dst, &empty, &ni, &status), 0);
  EXPECT_EQ(empty.DropNum, 0);
  NIDATA c = ni;
  CRColorToGray(conv.data(), f.rgb.data(), static_cast<uint64_t>(f.w) * 3, &c);
  EXPECT_EQ(plain, conv);
  // DropNum 4: untouched list, plain conversion.
  DropColorEntry four[4];
  std::memset(four, 0, sizeof four);
  // A real colour is put in on purpose: had it been applied, the red rules would turn light and
  // differ from the plain conversion.
  four[0] = entries[0];
  CustomColorStructure many{four, 4};
  ASSERT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), &dst, &many, &ni, &status), 0);
  EXPECT_EQ(many.DropNum, 4);
  EXPECT_EQ(plain, conv);
  // Black and white, fixed: white where either colour is dropped.
  NIDATA bw = FormNi(f, 1);
  bw.OutImage.BW.ColorFilter = 4;
  const int bpl = bw.OutImage.BW.BytesPerLine;
  std::vector<uint8_t> one(static_cast<size_t>(bpl) * f.h), two(one.size()), both(one.size());
  // The three runs below reuse the list as the first call left it: entry 0 is red and entry 1 is
  // blue only after that clean-up. They also share one record, which relies on the driver
  // restoring it.
  CustomColorStructure first{entries, 1};
  dst = one.data();
  ASSERT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), &dst, &first, &bw, &status), 0);
  DropColorEntry blueOnly[1] = {entries[1]};
  CustomColorStructure second{blueOnly, 1};
  dst = two.data();
  ASSERT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), &dst, &second, &bw, &status), 0);
  CustomColorStructure pair{entries, 2};
  dst = both.data();
  ASSERT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), &dst, &pair, &bw, &status), 0);
  // A set bit is white, so OR joins the dropped areas of both colours.
  for (size_t i = 0; i < both.size(); ++i) ASSERT_EQ(both[i], one[i] | two[i]) << i;
  // Null output address.
  EXPECT_EQ(DoAdvColorDrop_CustomMode(f.rgb.data(), nullptr, &pair, &bw, &status), ERR_LOWMEMORY);
  EXPECT_EQ(status, ERR_LOWMEMORY);
}

}  // namespace
