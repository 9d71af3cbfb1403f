/*
 * loadtiff_fuzz.cpp - the TIFF reader on arbitrary file contents
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frame/memory.h"
#include "frame/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[64] = "";
  if (!path[0]) {
    snprintf(path, sizeof path, "/tmp/ovfuzz_tiff_%d.tif", static_cast<int>(getpid()));
  }
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  NIDATA ni{};
  unsigned char* buffer = nullptr;
  if (LoadTiff(path, &ni, &buffer) == 0) {
    // The buffer holds every line the record now describes.
    volatile uint8_t sink = buffer[uint64_t{ni.InImage.BytesPerLine} * ni.InImage.Line - 1];
    (void)sink;
    FreeMemoryInternal(buffer);
  }
  return 0;
}
