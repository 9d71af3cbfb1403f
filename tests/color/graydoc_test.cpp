// Document-mode gray enhancement: the worked cases as tables, the uniform
// pages, the limits, the colour filters, in-place use, the exact page mean,
// and a second model of the level search in numpy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "color/graydoc.h"
#include "frame/pixel.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

// The numpy script that the last test hands to its batch. The directory is looked up during static
// initialisation, before any test runs.
const std::string kRef = std::string(OvRunPath("OV_COLOR_TEST_DIR")) + "/graydoc_ref.py";

// Zeroing the whole record leaves BackgroundLevel and ColorFilter at 0, so a test sets just the
// fields it is about. Rows are packed: 64 pixels take 64, 192 or 256 bytes at 8, 24 or 32 bits.
NIDATA GrayNi(uint32_t w, uint32_t h, uint8_t bits = 8, uint8_t mode = 2) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = mode;
  ni.InImage.BitsPerPixel = bits;
  ni.InImage.SamplesPerPixel = bits == 8 ? 1 : 3;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = w * (bits / 8);
  return ni;
}

/* Values lo..hi repeated in pixel order. */
std::vector<uint8_t> Spread(int w, int h, int lo, int hi) {
  // Level counts differ by at most one: 121 x 50 pixels over 215..225 give 550 pixels at each of
  // 11 levels. Where the width equals the number of levels, as 55 for 200..254, column x holds lo
  // + x in every row, and tests use this to find the output of a given level. hi must not lie
  // below lo, as hi = lo - 1 would make the modulus 0.
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(lo + i % (hi - lo + 1));
  return v;
}

/* A noisy two-level document: paper with text blocks. */
std::vector<uint8_t> Document(int w, int h, int paper, int text, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Ink fills rows 6 to 11 of each 18 and the first 15 of each 20 columns, with about a tenth
      // of the width left as paper on both sides.
      const bool ink = (y / 6) % 3 == 1 && (x / 5) % 4 != 3 && x > w / 10 && x < w - w / 10;
      // One noise value is drawn per pixel in row order, so a seed fixes the page for a given
      // standard library. The standard does not fix the sequence of std::normal_distribution, so
      // tests compare results of the same page with each other and name no pixel values.
      const double g = (ink ? text : paper) + noise(rng);
      v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g + 0.5));
    }
  return v;
}

// ni is the record as the call left it, from which tests read the output size; the caller's own
// record is not touched.
struct Result {
  long result;
  std::vector<uint8_t> out;
  NIDATA ni;
};

Result Enhance(const std::vector<uint8_t>& page, NIDATA ni, long percent = 100, long gamma = 100, long autoc = 0) {
  Result r;
  r.ni = ni;
  // The fill 0x5A makes pixels that were not written stand out from a white or black result. One
  // byte per pixel is enough for colour sources too, since the output is gray.
  r.out.assign(static_cast<size_t>(ni.InImage.Pixel) * ni.InImage.Line, 0x5A);
  r.result = GrayDocument(page.data(), r.out.data(), &r.ni, percent, 100, 100, gamma, autoc);
  return r;
}

// The sum is collected in 64-bit integers, so no rounding enters the mean that the level search
// derives from it, however large the page.
std::vector<uint64_t> Histogram(const std::vector<uint8_t>& page, uint64_t* pSum) {
  std::vector<uint64_t> h(256, 0);
  *pSum = 0;
  for (uint8_t v : page) {
    ++h[v];
    *pSum += v;
  }
  return h;
}

// Runs the level search alone, without a record or an output page. It passes on a histogram, the
// sum and the count, so the order of the values does not matter and a test may hand in a plain
// list of any length.
int Levels(const std::vector<uint8_t>& page, long percent, long gamma, long autoc, uint8_t bg, int* hi, int* sh) {
  uint64_t sum = 0;
  auto h = Histogram(page, &sum);
  return GrayDocLevels(h.data(), sum, page.size(), percent, gamma, autoc, bg, hi, sh);
}

TEST(GrayDocument, PercentOutsideItsRangeActsAsOneHundred) {
  const int w = 120, h = 90;
  auto page = Document(w, h, 190, 90, 3);
  const NIDATA ni = GrayNi(w, h);
  const Result ref = Enhance(page, ni, 100);
  ASSERT_EQ(ref.result, 0);
  // The other tests use percents from 1 to 9999 and get results that follow them, so 0 and 10000
  // are the first values beyond each end.
  for (long percent : {0L, 10000L, 65636L, 65536L + 100L}) {
    const Result r = Enhance(page, ni, percent);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, ref.out) << "percent " << percent;
  }
  // And a percent inside the range does change the points.
  int hi1, sh1, hi2, sh2;
  Levels(page, 100, 100, 0, 0, &hi1, &sh1);
  Levels(page, 3000, 100, 0, 0, &hi2, &sh2);
  // Packs both points into one number, which is unambiguous because a shadow stays below 1000. The
  // check passes as soon as either point moves.
  EXPECT_NE(hi1 * 1000 + sh1, hi2 * 1000 + sh2);
}

TEST(GrayDocument, UniformPages) {
  const int w = 40, h = 30;
  const NIDATA ni = GrayNi(w, h);
  // Starting from -1 shows that the zeros below were written by the search and not left over.
  int hi = -1, sh = -1;
  // All 255: nothing found above, mean 255, points 0 and 0: white output.
  auto white = std::vector<uint8_t>(w * h, 255);
  EXPECT_EQ(Levels(white, 100, 100, 0, 0, &hi, &sh), GD_TONE);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(sh, 0);
  Result r = Enhance(white, ni);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, std::vector<uint8_t>(w * h, 255));
  // The braces copy the field into a temporary, so gtest, which takes its arguments by reference,
  // does not bind to the member of the record itself.
  EXPECT_EQ(uint64_t{r.ni.OutImage.ImageWidth}, 40u);
  EXPECT_EQ(uint64_t{r.ni.OutImage.ImageHeight}, 30u);
  // All 0: a black page.
  auto black = std::vector<uint8_t>(w * h, 0);
  EXPECT_EQ(Levels(black, 100, 100, 0, 0, &hi, &sh), GD_BLACK);
  r = Enhance(black, ni);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, std::vector<uint8_t>(w * h, 0));
  EXPECT_EQ(uint64_t{r.ni.OutImage.ImageWidth}, 40u);
  // One single value from 15 to 254: a lone spike, points 0 and 0, white.
  for (int v = 15; v <= 254; ++v) {
    auto flat = std::vector<uint8_t>(w * h, static_cast<uint8_t>(v));
    ASSERT_EQ(Levels(flat, 100, 100, 0, 0, &hi, &sh), GD_TONE) << v;
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(sh, 0);
    r = Enhance(flat, ni);
    EXPECT_EQ(r.out, std::vector<uint8_t>(w * h, 255)) << "value " << v;
  }
}

TEST(GrayDocument, EvenBandNearWhite) {
  const int w = 121, h = 50;
  auto page = Spread(w, h, 215, 225);
  int hi, sh;
  // gamma 220 asks for the white-page test.
  EXPECT_EQ(Levels(page, 100, 220, 0, 0, &hi, &sh), GD_WHITE);
  Result r = Enhance(page, GrayNi(w, h), 100, 220);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, std::vector<uint8_t>(w * h, 255));
  // gamma 100: stretched from 0 (the shadow bin lies above 164) to 225.
  ASSERT_EQ(Levels(page, 100, 100, 0, 0, &hi, &sh), GD_TONE);
  EXPECT_EQ(hi, 225);
  EXPECT_EQ(sh, 0);
  r = Enhance(page, GrayNi(w, h), 100, 100);
  // The expected page is rebuilt in two steps: the tone curve for the points 225 and 0, then the
  // S-curve applied to its result. Swapping the two lookups would give another page.
  unsigned char table[256];
  BuildToneCurve(table, 100, 100, 225, 0, 100, 0);
  for (size_t i = 0; i < page.size(); ++i) ASSERT_EQ(r.out[i], GrayDocSCurve[table[page[i]]]);
  // The first pixel is 215, and 215 * 255 / 225 = 243 after truncation, which is then the index
  // into the S-curve. This checks the table itself against plain arithmetic.
  EXPECT_EQ(r.out[0], GrayDocSCurve[215 * 255 / 225]);
}

TEST(GrayDocument, HighlightCapByBackgroundLevel) {
  const int w = 55, h = 40;
  auto page = Spread(w, h, 200, 254);  // every bin above the cut: highlight 254
  struct {
    uint8_t level;
    int want;
  } cases[] = {{0, 230}, {255, 254}, {240, 240}, {220, 220}};
  // The page's own highlight is 254 and the level acts as an upper limit on it: 240 and 220 cut it
  // down, 255 leaves it at 254. Level 0 does not mean a limit of 0 but the default limit 230.
  for (const auto& c : cases) {
    int hi, sh;
    ASSERT_EQ(Levels(page, 100, 100, 0, c.level, &hi, &sh), GD_TONE);
    EXPECT_EQ(hi, c.want) << "BackgroundLevel " << int(c.level);
  }
  // The byte of the record is what counts.
  NIDATA ni = GrayNi(w, h);
  ni.OutImage.Gray.BackgroundLevel = 255;
  Result r = Enhance(page, ni);
  unsigned char table[256];
  int hi, sh;
  Levels(page, 100, 100, 0, 255, &hi, &sh);
  BuildToneCurve(table, 100, 100, hi, sh, 100, 0);
  // Index 53 of the first row is the pixel of value 253. With the limit 255 it lies just below the
  // highlight 254 and so stays short of white; with the default limit 230 it would lie above the
  // highlight.
  EXPECT_EQ(r.out[253 - 200], GrayDocSCurve[table[253]]);
  EXPECT_LT(r.out[253 - 200], 255);
}

TEST(GrayDocument, AutoContrastOnFlatHistogram) {
  // Every level equally filled: no hill tops on either side.
  const int w = 256, h = 8;
  auto page = Spread(w, h, 0, 255);
  int hi, sh;
  // With no hill top found, both peaks stand at 128. The highlight is 128 - 15 = 113; the shadow
  // would be 128 + 5 = 133 and is limited to 96.
  ASSERT_EQ(Levels(page, 100, 100, 51, 0, &hi, &sh), GD_TONE);
  EXPECT_EQ(hi, 113);
  EXPECT_EQ(sh, 96);  // 133 exceeds the highlight
  // The percent shifts both offsets; beyond their limits 60 and 40.
  struct {
    long percent;
    int hi, sh;
  } cases[] = {{300, 128 - 35, 96}, {560, 68, 96}, {9999, 68, 96}, {50, 128 - 10, 96}};
  // Both offsets grow by (percent - 100) / 10. For the highlight, 300 gives 15 + 20 = 35, 50 gives
  // 15 - 5 = 10, and 560 would give 61 but stops at 60, hence 68. The shadow's limit of 96 is a
  // fixed number and applies in each row, also where the highlight is 93 or 68. The autoc value 1
  // selects the same rule as 51.
  for (const auto& c : cases) {
    ASSERT_EQ(Levels(page, c.percent, 100, 1, 0, &hi, &sh), GD_TONE);
    EXPECT_EQ(hi, c.hi) << c.percent;
    EXPECT_EQ(sh, c.sh) << c.percent;
  }
  // The auto-contrast table is the plain tone curve, no S-curve.
  Result r = Enhance(page, GrayNi(w, h), 100, 100, 51);
  unsigned char table[256];
  BuildToneCurve(table, 100, 100, 113, 96, 100, 0);
  // The first row of the 256-wide page holds 0 to 255 in order, so out[k] is the answer for level
  // k.
  for (int k = 0; k < 256; ++k) EXPECT_EQ(r.out[k], table[k]);
}

TEST(GrayDocument, AutoContrastFindsHillTops) {
  // Paper hill at 200, text hill at 60: highlight 185, shadow 65.
  std::vector<uint8_t> page;
  // The middle count is the strict maximum with filled neighbours on both sides, which makes 200
  // and 60 hill tops. The points follow as 200 - 15 = 185 and 60 + 5 = 65, far enough apart that
  // the shadow is not limited to 96.
  const int counts[5] = {30, 60, 100, 60, 30};
  for (int k = 0; k < 5; ++k) {
    page.insert(page.end(), counts[k] * 10, static_cast<uint8_t>(198 + k));
    page.insert(page.end(), counts[k] * 3, static_cast<uint8_t>(58 + k));
  }
  int hi, sh;
  ASSERT_EQ(Levels(page, 100, 100, 51, 0, &hi, &sh), GD_TONE);
  EXPECT_EQ(hi, 185);
  EXPECT_EQ(sh, 65);
  // A small percent must not push the shadow below black.
  std::vector<uint8_t> dark;
  // The top of this hill is level 2. C++ division truncates toward zero, so -99 / 10 is -9 and the
  // offset is -4; 2 - 4 would be -2, and the shadow has to stop at 0.
  for (int k = 0; k < 5; ++k) dark.insert(dark.end(), counts[k], static_cast<uint8_t>(k));
  dark.insert(dark.end(), 500, 200);
  ASSERT_EQ(Levels(dark, 1, 100, 51, 0, &hi, &sh), GD_TONE);
  EXPECT_EQ(sh, 0);  // peak 2, offset (1 - 100) / 10 + 5 = -4
}

TEST(GrayDocument, ColourFilters) {
  const int w = 17, h = 9;
  std::mt19937 rng(5);
  std::vector<uint8_t> rgb(w * h * 3), rgbx(w * h * 4), xrgb(w * h * 4);
  for (auto& b : rgb) b = static_cast<uint8_t>(rng());
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) {
      // The fourth byte of each 32-bit pixel, last in mode 8 and first in mode 16, keeps its
      // initial 0. Reading it as a colour would change the gray value and show up against the
      // reference.
      rgbx[4 * i + c] = rgb[3 * i + c];
      xrgb[4 * i + 1 + c] = rgb[3 * i + c];
    }
  for (int filter : {0, 1, 2, 3, 9}) {
    std::vector<uint8_t> gray(w * h);
    // Filter values above 3 act as blue, so 9 must give the page of filter 3.
    const int f = filter > 3 ? 3 : filter;
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* p = &rgb[3 * i];
      gray[i] = f == 0 ? static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10) : p[f - 1];
    }
    // The colour pages must come out exactly like this gray page, reduced by hand beforehand. That
    // pins down both the reduction and the fact that the levels are searched on the reduced
    // values.
    const Result ref = Enhance(gray, GrayNi(w, h));
    NIDATA ni = GrayNi(w, h, 24, 4);
    ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(filter);
    EXPECT_EQ(Enhance(rgb, ni).out, ref.out) << "filter " << filter;
    ni = GrayNi(w, h, 32, 8);
    ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(filter);
    EXPECT_EQ(Enhance(rgbx, ni).out, ref.out) << "rgbx filter " << filter;
    ni = GrayNi(w, h, 32, 16);
    ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(filter);
    EXPECT_EQ(Enhance(xrgb, ni).out, ref.out) << "xrgb filter " << filter;
  }
}

TEST(GrayDocument, InPlaceAndPaddedRows) {
  const int w = 64, h = 48;
  auto page = Document(w, h, 200, 110, 9);
  NIDATA ni = GrayNi(w, h);
  const Result ref = Enhance(page, ni);
  auto inplace = page;
  // Source and destination are the same buffer, so the levels have to be taken from the whole page
  // before the first pixel is overwritten.
  ASSERT_EQ(GrayDocument(inplace.data(), inplace.data(), &ni, 100, 100, 100, 100, 0), 0);
  EXPECT_EQ(inplace, ref.out);
  // Rows 70 bytes apart give the packed result.
  std::vector<uint8_t> padded(70 * h, 7);
  for (int y = 0; y < h; ++y) std::memcpy(&padded[70 * y], &page[w * y], w);
  std::vector<uint8_t> out(w * h);
  // ni still says 64 bytes per line; the row length passed as an argument is the one that counts.
  ASSERT_EQ(GrayDocumentRows(padded.data(), 70, out.data(), &ni, 100, 100, 100, 100, 0), 0);
  EXPECT_EQ(out, ref.out);
  // A row of 63 bytes cannot hold 64 pixels.
  EXPECT_EQ(GrayDocumentRows(padded.data(), 63, out.data(), &ni, 100, 100, 100, 100, 0), ERR_BADVALUE);
}

TEST(GrayDocument, RefusesWhatItCannotRead) {
  NIDATA ni = GrayNi(4, 4);
  std::vector<uint8_t> page(16, 100), out(16);
  EXPECT_EQ(GrayDocument(nullptr, out.data(), &ni, 100, 100, 100, 100, 0), ERR_BADVALUE);
  EXPECT_EQ(GrayDocument(page.data(), nullptr, &ni, 100, 100, 100, 100, 0), ERR_BADVALUE);
  EXPECT_EQ(GrayDocument(page.data(), out.data(), nullptr, 100, 100, 100, 100, 0), ERR_BADVALUE);
  ni.InImage.Line = 0;
  EXPECT_EQ(GrayDocument(page.data(), out.data(), &ni, 100, 100, 100, 100, 0), ERR_BADVALUE);
}

TEST(GrayDocument, DarkPages) {
  int hi, sh;
  // Mostly black with one clear dark hill: not a black page.
  std::vector<uint8_t> page(20000, 0);
  // The hill has 1560 of the 20000 pixels, under 8 percent, on levels 26 to 34 with its top at 30.
  // The rest stays black.
  const int hill[9] = {20, 60, 150, 300, 500, 300, 150, 60, 20};
  size_t at = 0;
  for (int k = 0; k < 9; ++k)
    for (int n = 0; n < hill[k]; ++n) page[at++] = static_cast<uint8_t>(26 + k);
  EXPECT_EQ(Levels(page, 100, 100, 0, 0, &hi, &sh), GD_TONE);
  // Black with sparse noise (no hill reaches the tenth of the cut count).
  std::vector<uint8_t> noise(20000, 0);
  // The step 997 hits 21 pixels, and since 997 % 40 is 37, each lands on a different level between
  // 5 and 44. No level gets more than one pixel, so nothing resembles a hill.
  for (size_t i = 0; i < noise.size(); i += 997) noise[i] = static_cast<uint8_t>(5 + i % 40);
  EXPECT_EQ(Levels(noise, 100, 100, 0, 0, &hi, &sh), GD_BLACK);
}

TEST(GrayDocument, ExactMeanOnLargePages) {
  // A4 at 300 dpi, levels 197..211 evenly: mean 204, half-way bin 197, so
  // gamma 220 recognises a white page. A single-precision running sum puts
  // the mean far above 200 and the page would be stretched instead.
  const int w = 2480, h = 3508;
  // The sum is about 1.77 billion, while a float counts whole numbers exactly only up to 2^24,
  // which is passed after some 82000 of the 8.7 million pixels.
  auto page = Spread(w, h, 197, 211);
  int hi, sh;
  EXPECT_EQ(Levels(page, 100, 220, 0, 0, &hi, &sh), GD_WHITE);
  NIDATA ni = GrayNi(w, h);
  std::vector<uint8_t> out(page.size(), 1);
  ASSERT_EQ(GrayDocument(page.data(), out.data(), &ni, 100, 100, 100, 220, 0), 0);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[out.size() - 1], 255);
  EXPECT_EQ(std::count(out.begin(), out.end(), 255), static_cast<long>(out.size()));
}

/* Generated pages of many kinds for the second model. */
std::vector<uint8_t> ModelPage(int kind, unsigned seed, int w, int h) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  auto clamp = [](double g) { return static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g + 0.5)); };
  std::normal_distribution<double> n1(0, 1);
  std::uniform_real_distribution<double> u(0, 1);
  // Drawn once per page, so the pages of one kind still differ between seeds: paper 150 to 240,
  // ink 10 to 130, noise 1 to 7, ink share 5 to 45 percent.
  const double paper = 150 + 90 * u(rng), ink = 10 + 120 * u(rng), sig = 1 + 6 * u(rng);
  const double share = 0.05 + 0.4 * u(rng);
  for (auto& p : v) {
    switch (kind % 6) {
      case 0:  // document
        p = clamp((u(rng) < share ? ink : paper) + sig * n1(rng));
        break;
      case 1:  // dark page with faint hills
        p = u(rng) < 0.7 ? 0 : clamp(8 + 30 * u(rng) * u(rng) + 2 * n1(rng));
        break;
      case 2:  // photograph-like
        p = clamp(40 + 180 * u(rng) * u(rng) + sig * n1(rng));
        break;
      case 3:  // narrow light band
        p = clamp(205 + paper / 8 + 3 * n1(rng));
        break;
      case 5:  // black with sparse noise
        p = u(rng) < 0.995 ? 0 : clamp(60 * u(rng));
        break;
      default:  // dark document
        p = clamp((u(rng) < share ? 4 : 40 + 10 * u(rng)) + n1(rng));
        break;
    }
  }
  // Both models get these same bytes, so a library whose distributions draw differently still
  // compares like with like.
  return v;
}

TEST(GrayDocument, LevelSearchAgreesWithSecondModel) {
  const int w = 97, h = 83;
  struct Job {
    std::vector<uint8_t> page;
    long percent, gamma, autoc;
    uint8_t bg;
  };
  std::vector<Job> jobs;
  const long percents[] = {100, 250, 37, 1000, 9999};
  for (int i = 0; i < 20; ++i) {
    Job j;
    j.page = ModelPage(i, 100 + i, w, h);
    j.percent = percents[i % 5];
    // Gamma 220, which asks for the white-page test, falls on kinds 0 and 3, the documents and the
    // narrow light bands. Percent and autoc run in cycles of 5 and 4 against the 6 kinds, so the
    // settings mix.
    j.gamma = i % 3 == 0 || i % 6 == 3 ? 220 : 100;
    j.autoc = i % 4 == 3 ? 51 : 0;
    j.bg = static_cast<uint8_t>(i % 6 == 5 ? 200 : 0);
    jobs.push_back(j);
  }
  PyBatch batch;
  // The script receives width, height, percent, gamma, autoc and background level in this order.
  // All pages are queued first and handled in a single run.
  for (const Job& j : jobs)
    batch.Add("levels", j.page,
              std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(j.percent) + " " +
                  std::to_string(j.gamma) + " " + std::to_string(j.autoc) + " " + std::to_string(j.bg));
  const int rc = batch.Run(kRef);
  // Exit code 77 means that the second model could not run at all, which skips the test; another
  // non-zero code is a failure.
  if (rc == 77) GTEST_SKIP() << "python3 with numpy missing";
  ASSERT_EQ(rc, 0);
  int outcomes[3] = {0, 0, 0};
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto raw = batch.Output(static_cast<int>(i));
    ASSERT_EQ(raw.size(), 12u);
    // Each answer is three 32-bit integers: outcome, highlight and shadow. The outcome is compared
    // directly, so the script has to number it like the GD_ constants.
    int32_t want[3];
    std::memcpy(want, raw.data(), 12);
    int hi = 0, sh = 0;
    const int got = Levels(jobs[i].page, jobs[i].percent, jobs[i].gamma, jobs[i].autoc, jobs[i].bg, &hi, &sh);
    EXPECT_EQ(got, want[0]) << "page " << i;
    if (got == GD_TONE && want[0] == GD_TONE) {
      EXPECT_EQ(hi, want[1]) << "page " << i;
      EXPECT_EQ(sh, want[2]) << "page " << i;
    }
    // An outcome beyond 0 to 2 is counted under 0, which keeps the index inside the array; the
    // comparison above has already judged it.
    ++outcomes[got < 0 || got > 2 ? 0 : got];
  }
  // The points are compared for GD_TONE pages alone, so agreement would mean little if hardly any
  // page reached that outcome. Changes to the page kinds or settings must keep enough of them.
  EXPECT_GE(outcomes[GD_TONE], 10);
  EXPECT_GE(outcomes[GD_BLACK] + outcomes[GD_WHITE], 1);
}

}  // namespace
