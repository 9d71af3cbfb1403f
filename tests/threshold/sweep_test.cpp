/*
 * sweep_test.cpp - DoScanEye on pages of edge sizes against the stages run
 * one after the other on whole-page planes
 *
 * The reference keeps a gray plane and a result plane of the page's size and
 * calls the thumbnail builder, the edge map, the pass of the tier and Gray2BW
 * in turn; DoScanEye works in bands of rows and packs as it goes. Widths and
 * heights around the cell sizes, the band and chunk sizes and the byte
 * boundaries of the output rows, gray and colour, rows with and without
 * padding, output rows with a pad. The output buffers are exactly as large
 * as the rows they hold, so an address sanitizer sees any write past them.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/pixel.h"
#include "frame/product.h"
#include "threshold/edgemap.h"
#include "threshold/gammathumb.h"
#include "threshold/papermean.h"
#include "threshold/passes.h"
#include "threshold/scaneye.h"
#include "threshold/state.h"

namespace {

struct SweepPage {
  uint32_t w, h, bpl;
  int bytes;
  std::vector<uint8_t> px;
};

/* Paper with some noise and dark strokes of random size: enough edges for
 * every kernel family on pages of a few cells. */
SweepPage MakePage(uint32_t w, uint32_t h, int bytes, uint32_t pad, uint32_t seed) {
  SweepPage p{w, h, w * uint32_t(bytes) + pad, bytes, {}};
  p.px.assign(size_t(p.bpl) * h, 0x77);
  uint32_t s = seed * 2654435761u + 7u;
  auto next = [&]() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  std::vector<uint8_t> g(size_t(w) * h);
  const int paper = 150 + int(next() % 90);
  for (auto& v : g) v = uint8_t(paper - int(next() % 16));
  const uint32_t strokes = 1 + (w * h) / 40;
  for (uint32_t k = 0; k < strokes; ++k) {
    const uint32_t x0 = next() % w, y0 = next() % h;
    const uint32_t sw = 1 + next() % 5, sh = 1 + next() % 12;
    const uint8_t ink = uint8_t(20 + next() % 100);
    const bool tall = next() & 1;
    for (uint32_t y = y0; y < std::min(h, y0 + (tall ? sh : sw)); ++y)
      for (uint32_t x = x0; x < std::min(w, x0 + (tall ? sw : sh)); ++x) g[size_t(y) * w + x] = ink;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < bytes; ++c) {
        const int v = g[size_t(y) * w + x] + (c == 0 ? 0 : int(next() % 7) - 3);
        p.px[size_t(y) * p.bpl + size_t(x) * bytes + c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
  return p;
}

NIDATA Record(const SweepPage& p, uint16_t dpi, uint16_t bwBpl, uint8_t background) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = p.bytes == 1 ? 2 : 4;
  ni.InImage.BitsPerPixel = uint8_t(8 * p.bytes);
  ni.InImage.SamplesPerPixel = uint8_t(p.bytes == 1 ? 1 : 3);
  ni.InImage.Pixel = p.w;
  ni.InImage.Line = p.h;
  ni.InImage.BytesPerLine = p.bpl;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Mode = 1;
  ni.OutImage.BW.Contrast = 20;
  ni.OutImage.BW.BytesPerLine = bwBpl;
  ni.OutImage.BW.BackgroundOut = background;
  return ni;
}

/* The method stage by stage on whole-page planes. */
std::vector<uint8_t> Reference(const SweepPage& p, NIDATA ni) {
  ResetDynamicThresholdState();
  const int L = ni.OutImage.BW.Contrast;
  nEdgeLevel = L;
  nEdgeHalfLevel = L >> 1;
  const long W = p.w, H = p.h, n = ThumbnailFactor(ni.InImage.XRes);
  uint8_t paper = 0, faint = 0;
  EXPECT_EQ(GetMean(p.px.data(), int(W), int(H), int(p.bpl), &paper, &faint, &ni), 0);
  if (faint) ProductSetting_Get(0, "", 41, &faint);
  const long tw = W / n, th = H / n;
  const size_t thumbSize = std::max<size_t>(1, size_t(tw) * size_t(th + 1));
  std::vector<uint8_t> gray(size_t(W) * H), dst(size_t(W) * H, 255), thumb(thumbSize, 0), edge(thumbSize, 0);
  uint8_t level = paper;
  switch (n) {
    case 2: Convert200dpiGamma(gray.data(), p.px.data(), thumb.data(), &ni, &level, 100, faint); break;
    case 3: Convert300dpiGamma(gray.data(), p.px.data(), thumb.data(), &ni, &level, 100, faint); break;
    case 4: Convert600dpiGamma(gray.data(), p.px.data(), thumb.data(), &ni, &level, 100, faint); break;
    default: ConvertNdpiGamma(gray.data(), p.px.data(), thumb.data(), &ni, &level, 100, 8, faint); break;
  }
  const int cut = GetGlobalCut(level, paper);
  int nClass = 30;
  if (th >= 3) {
    BuildEdgeMap(thumb.data(), edge.data(), tw, th, L);
    GetEdgeClass(edge.data(), &nClass, tw, th);
  }
  switch (n) {
    case 2: Threshold200dpi(thumb.data(), edge.data(), dst.data(), gray.data(), tw, th, &ni, cut, nClass, 0); break;
    case 3: Threshold300dpi(thumb.data(), edge.data(), dst.data(), gray.data(), tw, th, &ni, cut, nClass, 0); break;
    case 4: Threshold600dpi(thumb.data(), edge.data(), dst.data(), gray.data(), tw, th, &ni, cut, nClass, 0); break;
    default: ThresholdNdpi(thumb.data(), edge.data(), dst.data(), gray.data(), tw, th, &ni, cut, nClass, 8, 0); break;
  }
  const uint32_t bwBpl = ni.OutImage.BW.BytesPerLine ? ni.OutImage.BW.BytesPerLine : p.w / 8;
  std::vector<uint8_t> out(size_t(bwBpl) * H);
  if (!out.empty())
    Gray2BW(out.data(), dst.data(), uint32_t(H), p.w, bwBpl, 127, ni.OutImage.BW.BackgroundOut);
  return out;
}

/* DoScanEye into a buffer of exactly the output rows. */
std::vector<uint8_t> Run(const SweepPage& p, NIDATA ni, long* msg) {
  ResetDynamicThresholdState();
  const uint32_t bwBpl = ni.OutImage.BW.BytesPerLine ? ni.OutImage.BW.BytesPerLine : p.w / 8;
  const size_t size = size_t(bwBpl) * p.h;
  std::unique_ptr<uint8_t[]> out(new uint8_t[size ? size : 1]);
  memset(out.get(), 0xA5, size ? size : 1);
  long status = 0;
  *msg = DoScanEye(size ? out.get() : nullptr, p.px.data(), &ni, p.h, &status, 0);
  return std::vector<uint8_t>(out.get(), out.get() + size);
}

void Compare(const SweepPage& p, uint16_t dpi, uint16_t bwBpl, uint8_t background) {
  const NIDATA ni = Record(p, dpi, bwBpl, background);
  long msg = -1;
  const std::vector<uint8_t> got = Run(p, ni, &msg);
  const uint32_t outBpl = bwBpl ? bwBpl : p.w / 8;
  if (outBpl == 0) {
    /* narrower than one output byte: nothing to write, nothing written */
    return;
  }
  ASSERT_EQ(msg, 0) << p.w << " x " << p.h << " at " << dpi;
  EXPECT_EQ(got, Reference(p, ni)) << p.w << " x " << p.h << " x " << p.bytes << " bpl " << p.bpl << " at " << dpi
                                   << " dpi, output bpl " << bwBpl << " pad " << int(background);
}

class ScanEyeSweep : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { omp_set_num_threads(GetParam()); }
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }
};

TEST_P(ScanEyeSweep, SmallPagesMatchTheStagesOnWholePlanes) {
  const uint32_t widths[] = {1, 2, 7, 8, 9, 15, 17, 24, 25, 33, 63};
  const uint32_t heights[] = {1, 2, 5, 8, 9, 17, 24, 25, 56, 57, 65};
  const uint16_t dpis[] = {200, 300, 600, 1200};
  uint32_t seed = 1;
  for (uint16_t dpi : dpis)
    for (uint32_t w : widths)
      for (uint32_t h : heights) {
        const int bytes = (seed & 1) ? 1 : 3;
        const uint32_t pad = (seed % 3 == 0) ? 3 : 0;
        const SweepPage p = MakePage(w, h, bytes, pad, seed++);
        Compare(p, dpi, 0, 0);
        Compare(p, dpi, uint16_t(w / 8 + 1 + seed % 3), (seed & 2) ? 255 : 0x5A);
      }
}

/* Pages of several chunks of the main region, on enough pixels for threads. */
TEST_P(ScanEyeSweep, PagesOfSeveralChunksMatch) {
  const struct {
    uint32_t w, h;
    uint16_t dpi;
    int bytes;
    uint32_t pad;
  } cases[] = {{97, 410, 200, 1, 0},  {251, 300, 300, 3, 1}, {131, 1000, 600, 1, 0},
               {300, 333, 1200, 1, 5}, {67, 1100, 300, 1, 0}, {257, 262, 200, 3, 0}};
  uint32_t seed = 100;
  for (const auto& c : cases) {
    const SweepPage p = MakePage(c.w, c.h, c.bytes, c.pad, seed++);
    Compare(p, c.dpi, 0, 0);
    Compare(p, c.dpi, uint16_t(c.w / 8 + 2), 0xC3);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanEyeSweep, ::testing::Values(1, 4));

}  // namespace
