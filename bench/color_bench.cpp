/*
 * color_bench.cpp - gray enhancement on A4 pages
 *
 *   BM_GrayQualityDocument/dpi/bits   document mode (automatic points and
 *                                     S-curve) on a faded text page
 *   BM_GrayQualityPhoto/dpi/bits      photo mode on the same page
 *   BM_CvNormalize/dpi/bits           OpenCV min-max normalize (colour
 *                                     pages converted to gray first)
 *   BM_CvClahe/dpi/bits               OpenCV CLAHE, clip 2, 8 x 8 tiles
 *   BM_AdvColorDrop/dpi/colour/out    a form with red, green or blue rules
 *                                     and black text: colour 0-2 the
 *                                     primary filters, 3-5 one to three
 *                                     custom colours (AdvColorDrop3); out 0
 *                                     gray, 1 fixed and 2 dynamic 1-bit
 *   BM_CvHsvDrop/dpi/colours          OpenCV recipe: HSV, inRange per
 *                                     colour, the mask painted white, gray
 *   BM_AutoColorDetection/dpi/colour  a page with a red stamp (early exit)
 *                                     and a black-and-white page (full scan)
 *
 * One thread throughout: the enhancement is single-threaded and OpenCV is
 * held to one thread. Pages are A4 at 300 and 600 dpi, 8-bit gray or
 * 24-bit colour; bytes per second count the source bytes.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "orvane.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Packed rows of w * bits / 8 bytes; bits is 8 for gray or 24 for RGB, and an empty px marks a
// page still to be drawn.
struct A4 {
  int w = 0, h = 0, bits = 8;
  std::vector<uint8_t> px;
};

/* Paper 200 with blocks of text strokes at 110, noise of about 3 levels. */
const A4& Page(int dpi, int bits) {
  // The references handed out stay valid for the whole run because the slots are static.
  // Resolutions other than 600 share the first row, and depths other than 24 the first column.
  static A4 cache[2][2];
  A4& p = cache[dpi == 600][bits == 24];
  if (!p.px.empty()) return p;
  // Integer arithmetic gives 2481 x 3507 pixels at 300 dpi and 4962 x 7014 at 600.
  p.w = dpi * 827 / 100;
  p.h = dpi * 1169 / 100;
  p.bits = bits;
  const int ch = bits / 8;
  p.px.resize(static_cast<size_t>(p.w) * p.h * ch);
  // A fixed seed makes the page the same in every run. The generator is drawn from in scan order,
  // so splitting the loop over threads would change the noise.
  std::mt19937 rng(3);
  // The pattern scales with resolution: 10 pixels at 300 dpi, 20 at 600.
  const int unit = dpi / 30;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      // With a unit of 10, one band of 10 rows in 40 carries text. Words are 40 columns wide with
      // gaps of 10, cut into strokes of 10 on and 10 off that shift one pixel from band to band.
      const bool text = (y / unit) % 4 == 1 && (x / unit) % 5 != 4 && ((x + y / unit) % (2 * unit)) < unit;
      // The remainder 0 to 6 less 3 gives noise of -3 to 3, so ink stays within 107 to 113 and
      // paper within 197 to 203.
      const int g = (text ? 110 : 200) + static_cast<int>(rng() % 7) - 3;
      uint8_t* q = &p.px[(static_cast<size_t>(y) * p.w + x) * ch];
      if (ch == 1) {
        q[0] = static_cast<uint8_t>(g);
      } else {
        // A warm tint: gray 200 becomes 210, 200, 175. With g between 107 and 203 neither limit is
        // reached; they matter once the base levels are changed.
        q[0] = static_cast<uint8_t>(std::min(255, g + 10));
        q[1] = static_cast<uint8_t>(g);
        q[2] = static_cast<uint8_t>(std::max(0, g - 25));
      }
    }
  return p;
}

// Shared body of the two gray benchmarks; mode goes into Gray.Mode, 0 for document and 1 for
// photo. The record is filled once, before the timed loop.
void RunGray(benchmark::State& state, int mode) {
  const A4& p = Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = p.bits == 8 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(p.bits);
  ni.InImage.SamplesPerPixel = p.bits == 8 ? 1 : 3;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.w * p.bits / 8);
  ni.OutImage.Gray.Mode = static_cast<uint8_t>(mode);
  // One byte per pixel whatever the source depth, since the result is gray. The buffer belongs to
  // this function and is reused by every iteration.
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h);
  char* des = reinterpret_cast<char*>(out.data());
  for (auto _ : state) {
    long status = 0;
    const long msg = GrayQuality(reinterpret_cast<const char*>(p.px.data()), &des, &ni, nullptr, &status);
    if (msg != 0) state.SkipWithError("GrayQuality failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Source bytes are counted, so a colour page counts three times the bytes of a gray page of the
  // same size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void BM_GrayQualityDocument(benchmark::State& state) { RunGray(state, 0); }
void BM_GrayQualityPhoto(benchmark::State& state) { RunGray(state, 1); }

#ifdef OV_WITH_OPENCV
// A gray page comes back as a header over the cached pixels, without a copy, so callers must not
// write to it. A colour page is converted into a new matrix, and since callers do this inside
// their loops the conversion is timed.
cv::Mat GrayOf(const A4& p) {
  cv::Mat src(p.h, p.w, p.bits == 8 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(p.px.data()));
  if (p.bits == 8) return src;
  cv::Mat g;
  cv::cvtColor(src, g, cv::COLOR_RGB2GRAY);
  return g;
}

void BM_CvNormalize(benchmark::State& state) {
  cv::setNumThreads(1);
  const A4& p = Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat dst;
  for (auto _ : state) {
    cv::Mat g = GrayOf(p);
    // Stretches the darkest value to 0 and the brightest to 255. On the gray page, which runs from
    // 107 to 203, a value of 155 lands near the middle.
    cv::normalize(g, dst, 0, 255, cv::NORM_MINMAX);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void BM_CvClahe(benchmark::State& state) {
  cv::setNumThreads(1);
  const A4& p = Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Created once outside the loop, so its setup is not measured.
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  cv::Mat dst;
  for (auto _ : state) {
    cv::Mat g = GrayOf(p);
    clahe->apply(g, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}
#endif

/* A4 form: paper, rules and boxes in three inks, black text strokes. */
const A4& Form(int dpi) {
  static A4 cache[2];
  A4& p = cache[dpi == 600];
  if (!p.px.empty()) return p;
  p.w = dpi * 827 / 100;
  p.h = dpi * 1169 / 100;
  p.bits = 24;
  p.px.resize(static_cast<size_t>(p.w) * p.h * 3);
  std::mt19937 rng(5);
  // The same three inks are repeated as drop colours in BM_AdvColorDrop and as hues in
  // BM_CvHsvDrop; a change here has to be carried to both.
  const int ink[3][3] = {{215, 45, 50}, {40, 170, 60}, {45, 60, 200}};
  // Rules are 75 rows apart and 4 pixels thick at 300 dpi, 150 apart and 7 thick at 600.
  const int pitch = dpi / 4, stroke = dpi / 100 + 1;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      int c[3] = {246, 243, 236};
      // The ink changes with each pitch: at 300 dpi rows 0 to 74 are red, 75 to 149 green, 150 to
      // 224 blue, then red again. A vertical rule therefore changes colour on its way down.
      const int band = (y / pitch) % 3;
      if (y % pitch < stroke || x % (p.w / 4) < stroke)
        for (int k = 0; k < 3; ++k) c[k] = ink[band][k];
      // Text fills the middle third of each pitch, rows 26 to 49 of 75 at 300 dpi, with 8 of every
      // 20 columns inked. It is set after the rules, so black wins where it crosses a vertical
      // rule.
      if (y % pitch > pitch / 3 && y % pitch < 2 * pitch / 3 && (x / stroke) % 5 < 2) c[0] = c[1] = c[2] = 25;
      uint8_t* q = &p.px[(static_cast<size_t>(y) * p.w + x) * 3];
      for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>(std::clamp(c[k] + static_cast<int>(rng() % 7) - 3, 0, 255));
    }
  return p;
}

// Fills both the 1-bit and the gray settings, so one record serves either output; out picks
// between them. The caller still has to set the colour filter where it needs one.
NIDATA FormRecord(const A4& p, int out) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(3 * p.w);
  ni.InImage.XRes = ni.InImage.YRes = 300;
  // Gray output is 2 and 1-bit output is 1; for 1-bit, BW.Mode then separates fixed (0) from
  // dynamic (1).
  ni.OutImage.OutMode = out == 0 ? 2 : 1;
  ni.OutImage.BW.Mode = out == 2 ? 1 : 0;
  // Eight pixels to a byte, rounded up: 2481 pixels need 311 bytes.
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((p.w + 7) / 8);
  ni.OutImage.BW.Threshold = 128;
  ni.OutImage.BW.AdvDrop = ni.OutImage.Gray.AdvDrop = 1;
  ni.OutImage.BW.DropThreshold = ni.OutImage.Gray.DropThreshold = 40;
  ni.OutImage.Gray.BackgroundLevel = 250;
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.Gray.Mode = 2;
  return ni;
}

// Colours 0 to 2 go through AdvColorDrop with filters 1 to 3. Colours 3 to 5 go through
// AdvColorDrop3 with filter 4 and a list of custom colours.
void BM_AdvColorDrop(benchmark::State& state) {
  const A4& p = Form(static_cast<int>(state.range(0)));
  const int colour = static_cast<int>(state.range(1)), out = static_cast<int>(state.range(2));
  NIDATA ni = FormRecord(p, out);
  DropColorEntry e[3];
  std::memset(e, 0, sizeof e);
  const int ink[3][3] = {{215, 45, 50}, {40, 170, 60}, {45, 60, 200}};
  for (int i = 0; i < 3; ++i) {
    e[i].Drop_R = static_cast<uint8_t>(ink[i][0]);
    e[i].Drop_G = static_cast<uint8_t>(ink[i][1]);
    e[i].Drop_B = static_cast<uint8_t>(ink[i][2]);
    e[i].Tolerance = 40;
    e[i].BackgroundLevel = 255;
  }
  // Colour 3 passes one entry, 4 two and 5 three, taken in the order red, green, blue. Below 3 the
  // list is not handed to any call. It points into e, which must outlive the loop.
  CustomColorStructure cc{e, static_cast<uint8_t>(colour >= 3 ? colour - 2 : 1)};
  const uint8_t filter = static_cast<uint8_t>(colour < 3 ? colour + 1 : 4);
  ni.OutImage.BW.ColorFilter = ni.OutImage.Gray.ColorFilter = filter;
  // Sized for gray output at one byte per pixel, which more than covers the 1-bit rows.
  std::vector<uint8_t> dst(static_cast<size_t>(p.w) * p.h);
  char* des = reinterpret_cast<char*>(dst.data());
  for (auto _ : state) {
    long status = 0;
    const long msg = colour < 3 ? AdvColorDrop(reinterpret_cast<const char*>(p.px.data()), &des, &ni, nullptr, &status)
                                : AdvColorDrop3(reinterpret_cast<const char*>(p.px.data()), &des, &ni, &cc, &status);
    if (msg != 0) state.SkipWithError("AdvColorDrop failed");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void BM_AutoColorDetection(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  // The black-and-white page: the gray text page as neutral RGB.
  static A4 mono[2];
  // Built once per resolution and kept, so later runs skip the conversion.
  A4& m = mono[dpi == 600];
  if (m.px.empty()) {
    const A4& g = Page(dpi, 8);
    m.w = g.w, m.h = g.h, m.bits = 24;
    m.px.resize(g.px.size() * 3);
    // Equal channels leave the page without any colour, noise included, because the noise was
    // added before the gray value was copied.
    for (size_t i = 0; i < g.px.size(); ++i) m.px[3 * i] = m.px[3 * i + 1] = m.px[3 * i + 2] = g.px[i];
  }
  // Argument 1 selects the form with coloured rules, 0 the neutral page. FormRecord reads just the
  // width and height, so it suits both.
  const A4& p = state.range(1) ? Form(dpi) : m;
  NIDATA ni = FormRecord(p, 0);
  ni.OutImage.OutMode = 0;
  ni.OutImage.ACThreshold = 37;
  for (auto _ : state) {
    long status = 0;
    AutoColorDetection(reinterpret_cast<const char*>(p.px.data()), nullptr, &ni, nullptr, &status);
    // The decision arrives in status. Comparing it with the expected answer marks the run as
    // failed if the detector decides otherwise, so a time is not reported for the wrong path.
    if (status != (state.range(1) ? SS_COLOR : SS_NOTCOLOR)) state.SkipWithError("unexpected decision");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

#ifdef OV_WITH_OPENCV
void BM_CvHsvDrop(benchmark::State& state) {
  cv::setNumThreads(1);
  const A4& p = Form(static_cast<int>(state.range(0)));
  const int colours = static_cast<int>(state.range(1));
  cv::Mat src(p.h, p.w, CV_8UC3, const_cast<uint8_t*>(p.px.data()));
  const int hue[3] = {178, 64, 116};  // OpenCV hue (0..179) of the three inks
  cv::Mat hsv, mask, part, gray;
  for (auto _ : state) {
    cv::cvtColor(src, hsv, cv::COLOR_RGB2HSV);
    // Cleared on each pass because the loop below only adds to it; without this, matches would
    // pile up across iterations.
    mask = cv::Mat::zeros(p.h, p.w, CV_8UC1);
    for (int i = 0; i < colours; ++i) {
      const int lo = hue[i] - 10, hi = hue[i] + 10;
      // Hue may differ by 10 either way, cut to the 0 to 179 scale: green at 64 covers 54 to 74.
      // The minimum of 60 for saturation keeps out the nearly neutral paper, and for value the
      // black text, whose channels stay below 30.
      cv::inRange(hsv, cv::Scalar(std::max(lo, 0), 60, 60), cv::Scalar(std::min(hi, 179), 255, 255), part);
      mask |= part;
    }
    cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
    gray.setTo(255, mask);
    benchmark::DoNotOptimize(gray.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}
#endif

// Four runs, each resolution with gray and colour, in the argument order that Page expects: dpi,
// then bits.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int bits : {8, 24}) b->Args({dpi, bits});
  b->Unit(benchmark::kMillisecond);
}

// Two resolutions, six colour choices and three outputs make 36 runs.
void DropArgs(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int colour = 0; colour < 6; ++colour)
      for (int out = 0; out < 3; ++out) b->Args({dpi, colour, out});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GrayQualityDocument)->Apply(Sizes);
BENCHMARK(BM_AdvColorDrop)->Apply(DropArgs);
BENCHMARK(BM_AutoColorDetection)->ArgsProduct({{300, 600}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayQualityPhoto)->Apply(Sizes);
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_CvNormalize)->Apply(Sizes);
BENCHMARK(BM_CvClahe)->Apply(Sizes);
// The second argument is how many inks to drop, taken in order: 1 is red, 2 adds green, 3 adds
// blue.
BENCHMARK(BM_CvHsvDrop)->ArgsProduct({{300, 600}, {1, 2, 3}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
