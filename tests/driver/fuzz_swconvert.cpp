// Random conversion requests over buffers of exactly the declared sizes: the
// converter must never read or write outside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/swconvert.h"

namespace {

// Each draw folds up to four input bytes, high byte first, into one number and reduces it by a
// limit, so the request is filled field by field from the front of the input. What is left then
// becomes the source image, and the converter runs on it.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t Next(uint32_t limit) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && n; i++, n--) v = (v << 8) | *p++;
    return limit ? v % limit : v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  SCALE_GRAYTOLINEART_PARAMETER p{};
  p.S_wImageMode = static_cast<WORD>(r.Next(4));
  p.T_wImageMode = static_cast<WORD>(r.Next(6));
  p.S_dwPixelNum = r.Next(600);
  p.S_dwLineNum = r.Next(400);
  p.S_dwBufferSize = r.Next(1 << 15);
  // May exceed the size by one: a size of 10 gives 0 to 11, so a count past the buffer is tried
  // too.
  p.S_dwBufferBytes = r.Next(p.S_dwBufferSize + 2);
  // Limit 0 returns the raw 32 bits, so the cast can go negative: base lines run from -499 to 499.
  p.S_iBaseLine = static_cast<int32_t>(r.Next(0)) % 500;
  p.T_dwPixelNum = r.Next(800);
  p.T_dwLineNum = r.Next(600);
  p.T_dwBufferSize = r.Next(1 << 15);
  p.T_dwBufferBytes = r.Next(p.T_dwBufferSize + 2);
  p.T_iBaseLine = static_cast<int32_t>(r.Next(0)) % 700;
  p.lXRate = static_cast<int32_t>(r.Next(0)) % (1 << 12);
  p.lYRate = static_cast<int32_t>(r.Next(0)) % (1 << 12);
  gHalftoneIndex = r.Next(32);

  std::vector<uint8_t> source(2 * static_cast<size_t>(p.S_dwBufferSize));
  for (size_t i = 0; i < source.size(); i++) source[i] = r.n ? r.p[i % r.n] : static_cast<uint8_t>(i);
  std::vector<uint8_t> target(p.T_dwBufferSize);
  p.S_pbyBuffer = source.empty() ? nullptr : source.data();
  p.T_pbyBuffer = target.empty() ? nullptr : target.data();

  DWORD transferred = 0, error = 0;
  bool needMore = false;
  if (ScaleGrayToLineartCopy(&p, &transferred, &needMore, &error)) {
    // Summed in 64 bits, so that a wrapped 32-bit sum cannot hide an overrun.
    if (static_cast<uint64_t>(transferred) + p.T_dwBufferBytes > p.T_dwBufferSize) __builtin_trap();
  }
  GrayToHalftone(nullptr, 0, 0, 0, 0);
  GrayToErrDiffusion(nullptr, 0, 0, 0, 0);
  return 0;
}
