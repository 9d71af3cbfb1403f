/*
 * cfp_fuzz.cpp - continuous form paper on arbitrary strip sequences
 *
 * Input: resolution, width, bits, orders, paper length, holes, overlaps,
 * flags (8 bytes), then records of (side, strip height, finished) followed
 * by the strip bytes (the input repeated). Every emitted page must lie in
 * the buffer the library handed out.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "features/cfp.h"
#include "frame/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const long res = 50 + data[0] % 100;
  const long width = 1 + (data[1] | (data[2] & 3) << 8);
  const long bits[3] = {8, 24, 32};
  const long bpp = bits[data[3] % 3];
  const long seq = bpp == 8 ? 0 : (bpp == 24 ? 1 + 2 * (data[3] >> 4 & 1) : 2 + 2 * (data[3] >> 4 & 1));
  const long dseq = bpp == 8 ? 0 : 1 + data[4] % 5;
  const float paper = 0.5f + (data[5] % 32) * 0.5f;
  const long holes = 4 + data[6] % 48;
  const float oT = (data[7] & 7) * 0.2f, oB = (data[7] >> 3 & 7) * 0.2f;
  const long crop = data[7] >> 6 & 1, disable = data[7] >> 7;
  const long bpl = (bpp * width + 7) / 8 + (data[4] >> 5);
  const uint8_t* body = data + 8;
  const size_t bodySize = size - 8;
  size_t pos = 0;
  for (int call = 0; call < 64 && pos + 3 <= bodySize; ++call) {
    const long side = body[pos] & 1;
    const long rows = body[pos + 1] * 4;
    const long finished = body[pos + 2] & 1;
    pos += 3;
    std::vector<uint8_t> strip(static_cast<size_t>(bpl) * rows + 1);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = bodySize ? body[(pos + i) % bodySize] : 0;
    pos += static_cast<size_t>(rows) % 97;
    char* dst = nullptr;
    long get = 0, w = 0, h = 0, obpl = 0, status = 0;
    cfpContFormPaper(side, finished, crop, disable, rows ? reinterpret_cast<char*>(strip.data()) : nullptr, &dst, bpp,
                     seq, dseq, width, rows, bpl, res, res, &get, &w, &h, &obpl, paper, holes, oT, oB, &status);
    if (dst) {
      /* touch every byte of the page: the sanitizer checks the extent */
      volatile uint8_t sum = 0;
      if (get)
        for (long i = 0; i < h * obpl; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(dst[i]));
      FreeMemoryInternal(dst);
    }
  }
  cfpReset(0, nullptr);
  cfpReset(1, nullptr);
  return 0;
}
