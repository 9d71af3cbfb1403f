/*
 * process_fuzz.cpp - background processing and colour detection entries on
 * arbitrary small pages and settings
 *
 * The first bytes choose the page (width and height of one to two inches at
 * 50 dpi, gray, colour or four-byte pixels, line padding) and the settings
 * of both entries (mode, remove-all, padding, how the foreground is found,
 * sensitivities, fill colour, colour-detection mode and range, erosions,
 * ROI mask); the rest are the pixels, repeated as needed. Background
 * processing runs into a new output and in place; colour detection runs
 * with and without the ROI mask.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "background/bgpentry.h"
#include "frame/memory.h"
#include "orvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const int w = 50 + data[0] % 51, h = 50 + data[1] % 51;
  const int bytesPerPixel = (data[2] % 3 == 0) ? 1 : (data[2] % 3 == 1 ? 3 : 4);
  const long bits = 8L * bytesPerPixel;
  const long seq = bytesPerPixel == 1 ? 0 : data[3] % 6;
  const int bpl = w * bytesPerPixel + data[4] % 5;
  const uint8_t* px = data + 16;
  const size_t n = size - 16;
  std::vector<uint8_t> page(size_t(bpl) * h);
  for (size_t i = 0; i < page.size(); ++i) page[i] = n ? px[(i * 13) % n] : uint8_t(i);

  const long mode = data[5] & 1, removeAll = (data[5] >> 1) % 3, pad = (data[5] >> 3) & 1,
             hatch = (data[5] >> 4) & 1, perf = (data[5] >> 5) % 3;
  const unsigned char fg = data[6] % 21, bg = data[7] % 21;
  long status = 0;
  char* out = nullptr;
  bgpBackgroundProcess(reinterpret_cast<const char*>(page.data()), &out, bits, seq, w, h, bpl, 50, 50, data[8] & 1,
                       mode, removeAll, pad, hatch, perf, data[9], 50 + data[10], fg, bg, data[11], data[12],
                       data[13], &status);
  FreeMemory(out);
  std::vector<uint8_t> inPlace = page;
  char* same = reinterpret_cast<char*>(inPlace.data());
  bgpBackgroundProcess(reinterpret_cast<const char*>(inPlace.data()), &same, bits, seq, w, h, bpl, 50, 50, 0, mode,
                       removeAll, pad, hatch, perf, data[9], 50 + data[10], fg, bg, data[11], data[12], data[13],
                       &status);

  BGPColorInfo colours[16];
  long count = 0;
  std::vector<uint8_t> roi(size_t(w) * h);
  const bool withRoi = data[14] & 1;
  bgpColorDetection(&count, 1 + data[14] % 16, colours, reinterpret_cast<const char*>(page.data()), bits, seq, w, h,
                    bpl, 50, 50, data[8] & 1, 50, data[15] % 6, (data[14] >> 1) & 1, perf, data[9], fg,
                    data[10], (data[14] >> 2) % 3, withRoi ? roi.data() : nullptr, withRoi ? w : 0, &status);
  return 0;
}
