/*
 * scaneye2_fuzz.cpp - the second threshold method on arbitrary pages
 *
 * The first bytes choose a small page (size, resolution tier, depth, row
 * padding, backing byte, edge level, colour filter, output row length, the
 * negative flag); the rest are its pixels, repeated as needed. Every buffer
 * is exactly as large as the record says, so any access outside it is
 * reported; the record must come back with its sizes and backing byte.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/product.h"
#include "threshold/scaneye2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  static bool once = [] {
    ProductSetting_Get(0, "", 0, nullptr);
    return true;
  }();
  (void)once;
  static const uint16_t kDpi[8] = {100, 199, 200, 300, 400, 600, 750, 1200};
  static const uint8_t kDepth[4] = {8, 24, 32, 32};
  const uint32_t w = 1 + (uint32_t(data[0]) | (uint32_t(data[1] & 1) << 8)) % 300;
  const uint32_t h = 1 + (uint32_t(data[2]) | (uint32_t(data[1] & 2) << 7)) % 300;
  const uint16_t dpi = kDpi[data[3] & 7];
  const uint8_t bpp = kDepth[(data[3] >> 3) & 3];
  const uint8_t mode = bpp == 8 ? 2 : (bpp == 24 ? 4 : ((data[3] & 0x40) ? 16 : 8));
  const uint32_t bpl = w * (bpp / 8) + (data[4] & 7);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = mode;
  ni.InImage.BitsPerPixel = bpp;
  ni.InImage.SamplesPerPixel = bpp == 8 ? 1 : 3;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.InImage.BytesPerLine = bpl;
  ni.InImage.BackgroundColor = data[5];
  ni.OutImage.OutMode = data[6] & 1;
  ni.OutImage.BW.Mode = 10;
  ni.OutImage.BW.Contrast = data[7];
  ni.OutImage.BW.ColorFilter = data[8] & 7;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(w / 8 + (data[9] & 3));
  const unsigned long flag = (data[10] & 1) ? 0xFFFFFFFFu : 0;

  const size_t body = size - 12;
  std::vector<uint8_t> page(size_t(bpl) * h);
  for (size_t i = 0; i < page.size(); ++i) page[i] = body ? data[12 + i % body] : uint8_t(i * 37);
  std::vector<uint8_t> out(size_t(ni.OutImage.BW.BytesPerLine) * h);
  long status = 0;
  NIDATA rec = ni;
  DoScanEye2(out.empty() ? nullptr : out.data(), page.data(), &rec, h, &status, flag);
  if (rec.InImage.Pixel != ni.InImage.Pixel || rec.InImage.Line != ni.InImage.Line ||
      rec.InImage.BackgroundColor != ni.InImage.BackgroundColor)
    abort();
  return 0;
}
