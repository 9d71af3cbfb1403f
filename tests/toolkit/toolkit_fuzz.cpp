/*
 * toolkit_fuzz.cpp - DoFilter and OVScaling on windows and sizes chosen by
 * the fuzzer, over buffers exactly as long as the calls may read, so any
 * read or write past them shows under the address sanitizer.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "toolkit/scaling.h"

namespace {

// The first input byte's low bit picks the filter or the scaling call; a cursor over the rest
// supplies the parameters, then the pixels, up to two bytes a draw. Once the input runs out, draws
// give 0, so a short input still makes a complete call. Draw order is the input format: adding or
// moving one changes what saved inputs mean.
struct Reader {
  const uint8_t* p;
  size_t n;
  // The pair is read high byte first: bytes 1 and 44 make 300, so Take(70) gives 20.
  uint32_t Take(uint32_t range) {
    uint32_t v = 0;
    for (int i = 0; i < 2 && n > 0; ++i, ++p, --n) v = (v << 8) | *p;
    return range ? v % range : 0;
  }
};

void FuzzDoFilter(Reader& r) {
  static const uint8_t kModes[] = {1, 2, 4, 8, 16, 0x82, 3};
  static const uint8_t kBits[] = {8, 24, 32, 16, 1};
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = kModes[r.Take(sizeof kModes)];
  ni.InImage.BitsPerPixel = kBits[r.Take(sizeof kBits)];
  ni.InImage.x = static_cast<uint16_t>(r.Take(9));
  ni.InImage.y = static_cast<uint16_t>(r.Take(9));
  ni.InImage.Pixel = r.Take(70);
  ni.InImage.Line = r.Take(40);
  ni.InImage.BytesPerLine = r.Take(300);
  ni.InImage.XRes = static_cast<uint16_t>(r.Take(1300));
  ni.InImage.YRes = static_cast<uint16_t>(r.Take(1300));
  ni.OutImage.FilterType = static_cast<uint8_t>(r.Take(5));
  ni.OutImage.FilterLevel = static_cast<uint8_t>(r.Take(40));
  const uint64_t bpp = ni.InImage.BitsPerPixel;
  // A stride shorter than a packed row counts as the packed length here, though ni keeps the
  // stated value.
  const uint64_t line = std::max<uint64_t>(ni.InImage.BytesPerLine, (ni.InImage.Pixel * bpp + 7) / 8);
  // The last row ends at its pixels, without padding: x 3, y 2, 10 pixels, 5 lines, 24 bits and
  // stride 40 give 6 * 40 + 9 + 30 = 279.
  const uint64_t size = ni.InImage.Line == 0 ? 1
                                              : (ni.InImage.y + ni.InImage.Line - 1) * line +
                                                    (ni.InImage.x * bpp + 7) / 8 + (ni.InImage.Pixel * bpp + 7) / 8;
  std::vector<char> src(size ? size : 1);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<char>(r.Take(256));
  char* out = nullptr;
  long status = 0;
  DoFilter(src.data(), &out, &ni, nullptr, &status);
  if (out) FreeMemory(out);
}

void FuzzScaling(Reader& r) {
  static const int kBits[] = {8, 24, 32, 16};
  static const int kModes[] = {2, 4, 8, 16};
  const int bpp = kBits[r.Take(4)];
  const int srcMode = kModes[r.Take(4)], dstMode = kModes[r.Take(4)];
  const int sw = 1 + static_cast<int>(r.Take(60)), sh = 1 + static_cast<int>(r.Take(60));
  const int dw = 1 + static_cast<int>(r.Take(90)), dh = 1 + static_cast<int>(r.Take(90));
  const int B = bpp / 8;
  const int sbpl = sw * B + static_cast<int>(r.Take(3));
  // 32-bit input going to mode 4 gets a stride for three bytes a pixel: dw 10 makes dbpl 30 to 32.
  const int dB = (bpp == 32 && dstMode == 4) ? 3 : B;
  const int dbpl = dw * dB + static_cast<int>(r.Take(3));
  const int method = static_cast<int>(r.Take(5));
  std::vector<unsigned char> src(static_cast<size_t>(sbpl) * sh);
  for (auto& b : src) b = static_cast<unsigned char>(r.Take(256));
  char* out = nullptr;
  OVScaling(src.data(), sw, sh, sbpl, srcMode, &out, dw, dh, dbpl, dstMode, bpp, method);
  if (out) FreeMemory(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Reader r{data + 1, size - 1};
  if (data[0] & 1)
    FuzzDoFilter(r);
  else
    FuzzScaling(r);
  return 0;
}
