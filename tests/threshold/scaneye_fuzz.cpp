/*
 * scaneye_fuzz.cpp - DoScanEye and the paper-edge search on arbitrary pages
 *
 * The first bytes choose a small page (size, resolution, depth, row
 * padding, backing byte, edge level, output row length, border); the rest
 * are its pixels. Every buffer is exactly as large as the record says, so
 * any access outside it is reported.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/product.h"
#include "threshold/paperedge.h"
#include "threshold/papermean.h"
#include "threshold/scaneye.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  static bool once = [] {
    ProductSetting_Get(0, "", 0, nullptr);
    return true;
  }();
  (void)once;
  static const uint16_t kDpi[8] = {75, 150, 200, 249, 300, 450, 600, 1200};
  static const uint8_t kDepth[4] = {8, 24, 32, 32};
  const uint32_t w = 1 + data[0] % 96, h = 1 + data[1] % 96;
  const uint16_t dpi = kDpi[data[2] & 7];
  const uint8_t bpp = kDepth[(data[2] >> 3) & 3];
  const uint8_t mode = bpp == 8 ? 2 : (bpp == 24 ? 4 : ((data[2] & 0x40) ? 16 : 8));
  const uint32_t pad = data[3] & 7;
  const uint32_t bpl = w * (bpp / 8) + pad;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = mode;
  ni.InImage.BitsPerPixel = bpp;
  ni.InImage.SamplesPerPixel = bpp == 8 ? 1 : 3;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.InImage.BytesPerLine = bpl;
  ni.InImage.BackgroundColor = data[4];
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Contrast = data[5];
  ni.OutImage.BW.ColorFilter = data[6] & 7;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(w / 8 + (data[7] & 3));
  ni.OutImage.BW.BackgroundOut = data[8];
  const int border = data[9] & 3;

  std::vector<uint8_t> page(size_t(bpl) * h);
  for (size_t i = 0; i < page.size(); ++i) page[i] = 10 + i < size ? data[10 + i] : static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> out(size_t(ni.OutImage.BW.BytesPerLine) * h);
  long status = 0;
  NIDATA rec = ni;
  DoScanEye(out.data(), page.data(), &rec, h, &status, (data[7] & 4) ? 0xFFFFFFFFu : 0);

  /* the search with a border, as the second method runs it */
  if (w > 2u * border && h > 2u * border) {
    NIDATA bordered = ni;
    const uint32_t pw = w - 2 * border, ph = h - 2 * border;
    bordered.InImage.Pixel = w;
    bordered.InImage.Line = h;
    const int W = PaperSampleFactor(dpi);
    std::vector<uint8_t> work(2 * size_t(pw / (2 * W)) * (ph / (2 * W)) + 1);
    int64_t rect[4];
    int levels[10], ends[10];
    DetectPaperEdge(page.data(), work.data(), &bordered, pw, ph, W, rect, border, levels, ends);
  }
  return 0;
}
