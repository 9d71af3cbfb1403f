/*
 * fuzz_jpeg_decode.cpp - libFuzzer target for the own JPEG decoder
 *
 * Every input goes through the header query, a whole-image decode (when the
 * image is small enough to decode quickly), a strip-wise decode, the Exif
 * reader and the strip joiner. No input may crash or trip a sanitizer.
 * Small chunks of entropy-coded data let even short inputs take the
 * speculative split of restart-free data among threads.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg/codec.h"
#include "jpeg/jobs.h"
#include "jpeg/joiner.h"
#include "jpeg/service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static const bool smallChunks = (jpgSetSplitChunkBytes(48), true);
  (void)smallChunks;
  int64_t v[10];
  if (OVJPGWriteJFIF(nullptr, data, size, 1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]) ==
          1 &&
      v[1] * v[2] <= (1 << 18)) {
    for (int strips = 0; strips < 2; ++strips) {
      int32_t id = 0;
      int64_t bits = 0, w = 0, h = 0;
      if (OVJPGWriteJFIF(&id, data, size, 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != 1)
        break;
      const int64_t bpp = bits == 8 ? 1 : 4;
      std::vector<uint8_t> out(static_cast<size_t>(w * h * bpp + 64));
      const int64_t lines = strips ? 16 : h;
      for (int64_t y = 0; y < h && id != 0; y += lines)
        if (OVJPGJpegDecoderStrip(&id, out.data() + y * w * bpp, bpp * 8, bpp == 1 ? 0 : 5, y, lines, w * bpp) <= 0)
          break;
      OVJPGResetJpeg(&id);
    }
  }
  uint8_t info[576];
  memset(info, 0, sizeof(info));
  OVJPGReadEXIFImageInfo(info, data, size);
  std::vector<uint8_t> joined(2 * size + 4096);
  JFIFJoinRecord r;
  memset(&r, 0, sizeof(r));
  r.pJFIF = joined.data();
  r.nBufferSize = static_cast<int32_t>(joined.size());
  r.nBitsPerPixel = 24;
  r.nWidth = 64;
  r.nHeight = 32;
  r.nStripHeight = 16;
  r.nRestartInterval = -1;
  if (jpgJFIFWrite(&r, data, static_cast<int32_t>(size), 0) == 1) {
    jpgJFIFWrite(&r, data, static_cast<int32_t>(size), 0);
    jpgJFIFWrite(&r, nullptr, 0, 1);
  }
  jpgJFIFFree(&r);
  return 0;
}
