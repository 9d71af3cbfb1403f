/*
 * jpeg_decode.h - the library's own JPEG decoder driven for the tests
 *
 *   KeptDecode   result codes and pixel buffer of one decode
 *   DecodeKeep   a stream decoded whole or in strips into padded lines, the
 *                buffer kept whatever the decoder returns (damaged streams
 *                fail part-way; what was written before that is compared too)
 */
#ifndef OV_TESTS_JPEG_DECODE_H
#define OV_TESTS_JPEG_DECODE_H

#include <cstdint>
#include <vector>

#include "jpeg/jobs.h"

namespace jpegpages {

struct KeptDecode {
  int header = 0;              /* reading the stream: 1 when it can be decoded */
  std::vector<int> codes;      /* each decode call's result, up to the first that is not 1 */
  std::vector<uint8_t> pixels; /* height lines of bytesPerLine, filled with 0x5A before the decode */
  int64_t bytesPerLine = 0;
  bool operator==(const KeptDecode&) const = default;
};

/* Decodes s at bpp bits per pixel in channel sequence seq into lines of the
 * packed length plus pad bytes: whole when strip is 0, else in strips of
 * strip lines. Nothing is decoded when the header is refused. */
inline KeptDecode DecodeKeep(const std::vector<uint8_t>& s, int bpp, int seq, int pad, int strip = 0) {
  KeptDecode k;
  int32_t id = 0;
  int64_t bits = 0, w = 0, h = 0;
  k.header = OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  if (k.header != 1) return k;
  k.bytesPerLine = w * (bpp / 8) + pad;
  k.pixels.assign(static_cast<size_t>(k.bytesPerLine * h), 0x5A);
  if (strip <= 0) {
    k.codes.push_back(OVJPGJpegDecoder(&id, k.pixels.data(), bpp, seq, k.bytesPerLine));
    return k;
  }
  for (int64_t y = 0; y < h; y += strip) {
    const int64_t lines = h - y < strip ? h - y : strip;
    k.codes.push_back(OVJPGJpegDecoderStrip(&id, k.pixels.data() + y * k.bytesPerLine, bpp, seq, y, lines,
                                            k.bytesPerLine));
    if (k.codes.back() != 1) break;
  }
  return k;
}

}  // namespace jpegpages

#endif
