/*
 * export_test.cpp - lThreshold from end to end
 *
 * Generated pages at 200, 300 and 600 dpi (white, tinted and unevenly lit
 * paper, a faint pencil page, a photo block, a dark backing) go through the
 * export and are scored against the generator's ink mask; the G4 TIFF form
 * is decoded by libtiff and must equal the raw form. Every call must leave
 * the source page byte for byte as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/g4_libtiff.h"
#include "support/threshold_calls.h"
#include "support/threshold_pages.h"

namespace {

class LibEnv : public ::testing::Environment {
 public:
  void SetUp() override { InitializeLib("threshold-test"); }
  void TearDown() override { TerminateLib(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LibEnv);

NIDATA RecordFor(const ThPage& p, uint32_t dpi) { return ThresholdRecord(p, dpi, 1); }

struct PageCase {
  const char* name;
  ThPaper paper;
  ThInk ink;
  bool photo, backing;
  int bytes;
  double minRight, minInk;
};

const PageCase kCases[] = {
    {"WhiteGray", ThPaper::White, ThInk::Text, false, false, 1, 0.98, 0.90},
    {"TintedColour", ThPaper::Tinted, ThInk::Text, false, false, 3, 0.98, 0.90},
    {"UnevenGray", ThPaper::Uneven, ThInk::Text, false, false, 1, 0.98, 0.90},
    {"UnevenRGBX", ThPaper::Uneven, ThInk::Text, false, false, 4, 0.98, 0.90},
    {"PhotoBlock", ThPaper::White, ThInk::Text, true, false, 1, 0.98, 0.90},
    {"DarkBacking", ThPaper::White, ThInk::Text, false, true, 1, 0.98, 0.90},
    {"FaintPencil", ThPaper::White, ThInk::Pencil, false, false, 1, 0.98, 0.90},
};

class PageTest : public ::testing::TestWithParam<std::tuple<PageCase, uint32_t>> {};

TEST_P(PageTest, TextBlackPaperWhiteRawAndG4) {
  const PageCase& c = std::get<0>(GetParam());
  const uint32_t dpi = std::get<1>(GetParam());
  ThPageSpec s;
  /* about 2 x 2.4 inches, odd sizes so partial cells and bytes occur */
  s.w = 2 * dpi + 7;
  s.h = static_cast<uint32_t>(2.4 * dpi) + 3;
  s.dpi = dpi;
  s.paper = c.paper;
  s.ink = c.ink;
  s.photo = c.photo;
  s.darkBacking = c.backing;
  s.bytes = c.bytes;
  s.extraBpl = 5;
  s.seed = dpi + c.bytes;
  const ThPage page = MakeThresholdPage(s);
  const NIDATA ni = RecordFor(page, dpi);

  ThRun raw = Threshold(page, ni);
  ASSERT_EQ(raw.msg, 0);
  EXPECT_EQ(raw.status, SS_SUCCESS);
  EXPECT_EQ(+raw.ni.OutImage.BW.BytesPerLine, page.w / 8);
  EXPECT_EQ(+raw.ni.OutImage.ImageWidth, 8u * (page.w / 8));
  EXPECT_EQ(+raw.ni.OutImage.ImageHeight, page.h);
  EXPECT_EQ(+raw.ni.OutImage.BW.Contrast, 20);
  const ThScore score = ScoreBitmap(page, raw.out.data(), raw.ni.OutImage.BW.BytesPerLine);
  if (getenv("TH_SCORES")) printf("%s@%u right %.4f ink %.4f paper %.4f\n", c.name, dpi, score.right, score.inkFound, score.paperKept);
  EXPECT_GE(score.right, c.minRight) << c.name << " at " << dpi;
  EXPECT_GE(score.inkFound, c.minInk) << c.name << " at " << dpi;
  EXPECT_GE(score.paperKept, 0.98) << c.name << " at " << dpi;

  /* G4 in a TIFF file: libtiff decodes it to the raw bitmap. */
  ThRun tif = Threshold(page, ni, 1);
  ASSERT_EQ(tif.msg, 0);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rows;
  ASSERT_TRUE(LibtiffDecodeStrip(tif.out.data(), tif.out.size(), &w, &h, &rows));
  ASSERT_EQ(w, +raw.ni.OutImage.ImageWidth);
  ASSERT_EQ(h, page.h);
  const uint32_t bpl = raw.ni.OutImage.BW.BytesPerLine;
  ASSERT_EQ(rows.size(), static_cast<size_t>(bpl) * h);
  for (size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(~rows[i]), raw.out[i]) << "byte " << i;

  /* bare G4: the TIFF file's strip */
  ThRun g4 = Threshold(page, ni, 2);
  ASSERT_EQ(g4.msg, 0);
  ASSERT_GT(tif.out.size(), 168u);
  EXPECT_EQ(g4.out, std::vector<uint8_t>(tif.out.begin() + 168, tif.out.end()));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(200u, 300u, 600u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

ThPage SmallPage(int bytes = 1) {
  ThPageSpec s;
  s.w = 301;
  s.h = 260;
  s.bytes = bytes;
  return MakeThresholdPage(s);
}

TEST(LThresholdErrors, RefusedInputs) {
  const ThPage page = SmallPage();
  struct Case {
    const char* name;
    void (*edit)(NIDATA&);
    long msg, status;
  } cases[] = {
      {"BlackAndWhitePage", [](NIDATA& n) { n.InImage.ScanMode = OV_MODE_BW; }, ERR_BADVALUE, SS_MODEUNSUPPORTED},
      {"ModeByte32", [](NIDATA& n) { n.InImage.ScanMode = 32; }, ERR_BADVALUE, SS_BITSUNSUPPORTED},
      {"FourSamples", [](NIDATA& n) { n.InImage.SamplesPerPixel = 4; }, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED},
      {"SixteenBits", [](NIDATA& n) { n.InImage.BitsPerPixel = 16; }, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED},
      {"ShortInputRows", [](NIDATA& n) { n.InImage.BytesPerLine = n.InImage.Pixel - 1; }, ERR_BADVALUE,
       SS_ILLEGALDATA},
      {"ShortOutputRows", [](NIDATA& n) { n.OutImage.BW.BytesPerLine = static_cast<uint16_t>(n.InImage.Pixel / 8 - 1); },
       ERR_BADVALUE, SS_ILLEGALDATA},
      {"NoLines", [](NIDATA& n) { n.InImage.Line = 0; }, ERR_NODATA, SS_ILLEGALDATA},
      {"NoPixels", [](NIDATA& n) { n.InImage.Pixel = 0; }, ERR_NODATA, SS_ILLEGALDATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NIDATA ni = RecordFor(page, 300);
    c.edit(ni);
    for (uint8_t compression : {0, 1}) {
      ThRun r = Threshold(page, ni, compression);
      EXPECT_EQ(r.msg, c.msg);
      EXPECT_EQ(r.status, c.status);
      /* no G4 code replaced the buffer: it still holds the fill */
      EXPECT_EQ(r.out[0], 0xA5);
      EXPECT_EQ(r.ni.OutImage.BW.G4SizeLowByte, 0);
    }
  }
}

TEST(LThresholdErrors, NullPointers) {
  const ThPage page = SmallPage();
  NIDATA ni = RecordFor(page, 300);
  std::vector<char> out(page.h * (page.w / 8));
  char* des = out.data();
  long status = 0;
  EXPECT_EQ(lThreshold(nullptr, &des, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(lThreshold(reinterpret_cast<const char*>(page.px.data()), nullptr, &ni, nullptr, &status),
            ERR_ILLEGALINPUTBUFFER);
  char* none = nullptr;
  EXPECT_EQ(lThreshold(reinterpret_cast<const char*>(page.px.data()), &none, &ni, nullptr, &status),
            ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(lThreshold(reinterpret_cast<const char*>(page.px.data()), &des, nullptr, nullptr, &status),
            ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  /* a null status pointer is allowed */
  EXPECT_EQ(lThreshold(reinterpret_cast<const char*>(page.px.data()), &des, &ni, nullptr, nullptr), 0);
}

TEST(LThresholdRecord, WriteBacksAndOutputModes) {
  const ThPage page = SmallPage(3);
  NIDATA ni = RecordFor(page, 200);
  ni.OutImage.BW.Contrast = 0;
  ni.OutImage.BW.BytesPerLine = 0;
  ThRun r = Threshold(page, ni);
  ASSERT_EQ(r.msg, 0);
  EXPECT_EQ(+r.ni.OutImage.BW.Contrast, 20);
  EXPECT_EQ(+r.ni.OutImage.BW.BytesPerLine, 301 / 8);
  EXPECT_EQ(+r.ni.OutImage.ImageWidth, 296u);
  /* the record used again behaves as if the defaults had been given */
  ThRun again = Threshold(page, r.ni);
  EXPECT_EQ(again.out, r.out);

  /* wider output rows: the bits past the page take the background value */
  ni = RecordFor(page, 200);
  ni.OutImage.BW.BytesPerLine = 40;
  ni.OutImage.BW.BackgroundOut = 255;
  ThRun wide = Threshold(page, ni);
  ASSERT_EQ(wide.msg, 0);
  EXPECT_EQ(+wide.ni.OutImage.ImageWidth, 320u);
  for (uint32_t y = 0; y < page.h; ++y) {
    EXPECT_EQ(wide.out[y * 40 + 37] & 0x07, 0x07) << y; /* pixels 301-303 of byte 37 */
    EXPECT_EQ(wide.out[y * 40 + 38], 255);
    for (uint32_t x = 0; x < 296; ++x) {
      const bool a = wide.out[y * 40 + x / 8] & (0x80 >> (x % 8));
      const bool b = r.out[y * 37 + x / 8] & (0x80 >> (x % 8));
      ASSERT_EQ(a, b) << x << "," << y;
    }
  }

  /* no packing asked: the buffer stays, the width is the page's */
  ni = RecordFor(page, 200);
  ni.OutImage.OutMode = OV_MODE_GRAY;
  ThRun none = Threshold(page, ni);
  ASSERT_EQ(none.msg, 0);
  EXPECT_EQ(+none.ni.OutImage.ImageWidth, 301u);
  EXPECT_EQ(+none.ni.OutImage.ImageHeight, 260u);
  EXPECT_EQ(none.out[0], 0xA5);
  EXPECT_EQ(none.out[none.out.size() - 65], 0xA5);
}

TEST(LThresholdRecord, TinyPagesStayInside) {
  /* pages smaller than the bands and the kernels' reach: no fault, white paper */
  for (uint32_t w : {1u, 2u, 5u, 9u, 17u, 40u})
    for (uint32_t h : {1u, 2u, 7u, 13u, 30u})
      for (uint16_t dpi : {100, 300, 600, 1200}) {
        ThPage p;
        p.w = w;
        p.h = h;
        p.bpl = w;
        p.px.assign(size_t(w) * h, 230);
        p.truth.assign(size_t(w) * h, 0);
        p.px[0] = 20;
        NIDATA ni = RecordFor(p, dpi);
        ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((w + 7) / 8);
        ThRun r = Threshold(p, ni);
        ASSERT_EQ(r.msg, 0) << w << "x" << h << "@" << dpi;
      }
}

}  // namespace
