// Fuzz target: arbitrary bytes as JPEG strips of one page, fed to the
// JpegCrop input collection; the first byte splits the data into two strips.
#include <cstddef>
#include <cstdint>

#include "jpeg/cropids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t cut = 1 + (data[0] * (size - 1)) / 255;
  uint8_t id = 0;
  int64_t status = 0;
  jpgOVSetInput(&id, 0, 1, 0, 0, 0, 0x0B, data + 1, cut - 1, 0, 0, 0, 0, 0, 0, 0, &status);
  jpgOVSetInput(&id, 0, 1, 0, 0, 0, 0x0B, data + cut, size - cut, 0, 0, 0, 0, 0, 0, 0, &status);
  jpgOVFinishInput(&id, 0, 0, 0x0B, &status);
  jpgOVReset(nullptr, 1);
  return 0;
}
