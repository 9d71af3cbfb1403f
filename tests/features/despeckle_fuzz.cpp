/*
 * despeckle_fuzz.cpp - Despeckle on arbitrary pages
 *
 * Input: width (1 byte + 2 bits), height (1 byte), window, threshold,
 * polarity, then the page bytes (repeated). The result must equal a
 * brute-force count over the clipped window.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "features/despeckle.h"
#include "frame/memory.h"

// Decodes six header bytes, tiles the rest over a packed 1-bit page, runs Despeckle once and
// recounts each pixel. A nonzero return or a differing pixel aborts, which the fuzzer reports as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // Nine bits give widths 1 to 512: bytes 255 and 1 make 1 + 511.
  const int w = 1 + (data[0] | (data[1] & 1) << 8);
  const int h = 1 + data[2] % 128;
  const int b = data[3] % 10, a = data[4];
  const int polarity = data[5] & 1;
  data += 6;
  size -= 6;
  const int stride = (w + 7) / 8;
  std::vector<char> page(static_cast<size_t>(stride) * h);
  // A six-byte input leaves size 0, so the test avoids a modulo by zero.
  for (size_t i = 0; i < page.size(); ++i) page[i] = size ? static_cast<char>(data[i % size]) : 0;
  // Polarity 0 complements the source, so the recount needs page untouched.
  std::vector<char> src = page;
  char* des = nullptr;
  if (Despeckle(src.data(), &des, w, h, b, a, 'b', polarity) != 0) abort();
  auto bit = [&](const std::vector<char>& p, int x, int y) {
    const int v = (static_cast<uint8_t>(p[y * stride + x / 8]) >> (7 - x % 8)) & 1;
    return polarity ? v : v ^ 1;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int want = bit(page, x, y);
      if (!want) {
        int z = 0;
        for (int yy = std::max(0, y - b); yy <= std::min(h - 1, y + b); ++yy)
          for (int xx = std::max(0, x - b); xx <= std::min(w - 1, x + b); ++xx) z += bit(page, xx, yy) == 0;
        // z includes the pixel itself, so a = 0 clears nothing.
        if (z <= a) want = 1;
      }
      // Output is 1 for white under either polarity, hence no flip here.
      const int got = (static_cast<uint8_t>(des[y * stride + x / 8]) >> (7 - x % 8)) & 1;
      if (got != want) abort();
    }
  FreeMemoryInternal(des);
  return 0;
}
