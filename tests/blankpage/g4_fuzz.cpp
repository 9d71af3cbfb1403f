/*
 * g4_fuzz.cpp - G4 coder on arbitrary pages
 *
 * Input: width (2 bytes), height (1 byte), extra bytes per line (1 byte),
 * compression (1 byte), then the page bytes (repeated to fill the page).
 * Every page the coder accepts must decode with libtiff to itself.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blankpage/g4encode.h"
#include "frame/memory.h"
#include "support/g4_libtiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t w = (uint32_t{data[0]} | uint32_t{data[1]} << 8) % 2100;
  const uint32_t h = data[2] % 64;
  /* bit 7 of the fourth byte asks for a line one byte too short */
  const uint32_t rowBytes = (w + 7) / 8 + data[3] % 4;
  const uint32_t bpl = (data[3] & 0x80) && rowBytes > 0 ? rowBytes - 1 : rowBytes;
  const uint8_t compression = data[4] % 4;
  data += 5;
  size -= 5;
  const size_t pageBytes = static_cast<size_t>(bpl) * h;
  char* page = static_cast<char*>(AllocateMemory(nullptr, pageBytes ? pageBytes : 1, 0));
  if (!page) return 0;
  for (size_t i = 0; i < pageBytes; ++i) page[i] = size ? static_cast<char>(data[i % size]) : '\xff';
  std::vector<uint8_t> copy(page, page + pageBytes);

  NIDATA ni{};
  ni.OutImage.BW.Compression = compression;
  char* des = page;
  const int32_t r = SaveBWToG4Tiff(page, &w, &h, bpl, 300, 300, &ni, &des);
  const bool valid = w > 0 && h > 0 && bpl >= (w + 7) / 8 && (compression == 1 || compression == 2);
  if (r != 0) {
    if (valid || des != page) abort();
    FreeMemoryInternal(page);
    return 0;
  }
  if (!valid) abort();
  const uint32_t outSize = uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16 |
                           uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8 | ni.OutImage.BW.G4SizeLowByte;
  if (compression == 1) {
    uint32_t dw = 0, dh = 0;
    std::vector<uint8_t> rows;
    if (!LibtiffDecodeStrip(reinterpret_cast<uint8_t*>(des), outSize, &dw, &dh, &rows)) abort();
    if (dw != w || dh != h) abort();
    const uint32_t rb = (w + 7) / 8;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool black = !(copy[static_cast<size_t>(y) * bpl + x / 8] & (0x80 >> (x % 8)));
        const bool got = rows[static_cast<size_t>(y) * rb + x / 8] & (0x80 >> (x % 8));
        if (black != got) abort();
      }
  }
  FreeMemoryInternal(des);
  return 0;
}
