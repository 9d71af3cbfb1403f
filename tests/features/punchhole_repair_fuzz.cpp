/*
 * punchhole_repair_fuzz.cpp - PHRPunchHoleRepair with edited box buffers
 *
 * Input: page width and height (1 byte each), resolution step, mode, the
 * four counts (signed bytes, scaled), then boxes (4 signed 16-bit values
 * each, repeated). The record comes from a detection, as an application
 * gets it. The repair must answer 0, copy the page outside every box plus
 * its 2-pixel ring, and release the record.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/punchhole.h"
#include "frame/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int w = 1 + data[0], h = 1 + data[1];
  const uint16_t res = static_cast<uint16_t>(50 + 50 * (data[2] % 12));
  static const uint8_t modes[4] = {2, 4, 8, 16};
  const uint8_t mode = modes[data[3] % 4];
  const int bpp = mode == 2 ? 1 : (mode == 4 ? 3 : 4);
  int32_t counts[4];
  for (int k = 0; k < 4; ++k) counts[k] = static_cast<int8_t>(data[4 + k]) * 4;
  data += 8;
  size -= 8;
  std::vector<uint8_t> page(static_cast<size_t>(w) * h * bpp);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
  PHRBoxBuffer rec;
  if (PHRPunchHoleDetection(page.data(), w, h, res, mode, 255, 255, 255, 50, &rec) != 0) abort();
  auto next = [&](size_t i) -> int32_t {
    if (size < 2) return 0;
    const size_t j = (2 * i) % (size - 1);
    return static_cast<int16_t>(data[j] | data[j + 1] << 8) % 600;
  };
  size_t idx = 0;
  auto fill = [&](PHRBox& b) {
    b.left = next(idx++);
    b.top = next(idx++);
    b.right = next(idx++);
    b.bottom = next(idx++);
  };
  for (int i = 0; i < PHR_MAX_HOLES; ++i) {
    fill(rec.pSquare[i]);
    fill(rec.pCircle[i]);
    fill(rec.pEllipse[i]);
    fill(rec.pDouble[i].Box[0]);
    fill(rec.pDouble[i].Box[1]);
  }
  rec.nSquare = counts[0];
  rec.nCircle = counts[1];
  rec.nEllipse = counts[2];
  rec.nDouble = counts[3];
  uint8_t* out = nullptr;
  if (PHRPunchHoleRepair(page.data(), w, h, res, mode, 255, 255, 255, 50, &rec, &out) != 0) abort();
  if (rec.pSquare || rec.pCircle || rec.pEllipse || rec.pDouble) abort();
  if (PHRPunchHoleRepair(page.data(), w, h, res, mode, 255, 255, 255, 50, &rec, &out) != -4005) abort();
  FreeMemoryInternal(out);
  return 0;
}
