/*
 * analysis_fuzz.cpp - peak search and colour clustering on arbitrary data
 *
 * The first bytes choose a small picture (width, height, gray or colour,
 * tuning of the clustering); the rest are its pixels, repeated as needed.
 * The picture goes through bgpScaleToRGBLCC and bgpColorDetect at 50 dpi
 * with bordered planes exactly as large as the pipelines make them; the
 * data read as counters also goes through the peak search.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "background/bgpcluster.h"
#include "background/bgppeak.h"
#include "background/bgpplanes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
  const int ch = (data[2] & 1) ? 3 : 1;
  const int minCount = data[3] % 40;
  const int colourLimit = 1 + data[4] % 16;
  const int minRatio = data[5] % 12;
  const uint8_t* px = data + 8;
  const size_t n = size - 8;

  std::vector<int32_t> hist(256 + 64, 0);
  for (size_t i = 0; i < n && i < 512; ++i) hist[32 + (i % 256)] += int32_t(px[i]) * (1 + (data[6] & 15));
  int32_t first, last, found, peaks, joined, pos, low, high, valley, joins, sf = 0, sp, sr;
  bgpGetCOIInfo(hist.data() + 32, 256, 1 + data[6], data[7] % 50, data[5], 15, data[2] & 2, data[4], 1, &first,
                &last, &found, &peaks, &joined, &pos, &low, &high, &valley, &joins, &sf, &sp, &sr);

  std::vector<uint8_t> src(size_t(w) * h * ch), mask(size_t(w) * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = n ? px[i % n] : 0;
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = (n && (px[(i * 7) % n] & 0x80)) ? 0 : 255;
  const int bpl = w + 16;
  std::vector<uint8_t> planes[7];
  uint8_t* p[7];
  for (int k = 0; k < 7; ++k) {
    planes[k].assign(size_t(bpl) * (h + 16), 0);
    p[k] = planes[k].data() + 8 * bpl + 8;
  }
  int32_t total = 0;
  if (bgpScaleToRGBLCC(src.data(), mask.data(), p, p + 3, p[6], &total, 8, ch, 0, w, h, w * ch, 50, 50, w, h, w, 50,
                       w, h, bpl, bpl, 50, data[2] & 4, 1, 1, 2, (data[2] & 8) ? 80 : 0) <= 0)
    return 0;
  BGPCOIInfo coi[BGP_COI_SLOTS];
  memset(coi, 0, sizeof(coi));
  int32_t count = 0;
  const int lim[3] = {32, 16, 16}, half[3] = {8, 6, 6};
  bgpColorDetect(p, p + 3, p[6], ch, w, h, bpl, bpl, 0.01, 0.002, 1.0f, 50, minRatio, minCount, 100, 4, colourLimit,
                 8, 4, 16, lim, half, 20, 4, 6, 2, &count, coi, &total);
  if (count < 0 || count > colourLimit) __builtin_trap();
  return 0;
}
