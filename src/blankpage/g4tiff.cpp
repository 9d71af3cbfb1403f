/*
 * g4tiff.cpp - one-strip G4 TIFF file image in memory
 *
 *   WriteG4Tiff
 *
 * Layout (little-endian): "II", 42, directory at 8; 11 entries of 12 bytes
 * from offset 10; next-directory offset 0 at 142; X and Y resolution as
 * rationals at 146 and 154; three bits-per-sample values at 162 for 24-bit
 * images; the strip at 168. The directory is assembled in a zeroed record
 * and copied in one piece, so a reader never sees stale bytes in the gaps.
 */
#include "blankpage/g4tiff.h"

#include <cstring>

#include "orvane.h"

namespace {

constexpr uint32_t kDirOffset = 8;
constexpr uint32_t kDirSize = G4TIFF_HEADER_SIZE - kDirOffset; /* 160 */
constexpr uint32_t kXResAt = 146;
constexpr uint32_t kYResAt = 154;
constexpr uint32_t kBitsAt = 162;

enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

/* Entry k of the directory record (whose byte 0 is file offset 8). A single
 * SHORT sits in the first two bytes of the value field; values that do not
 * fit in four bytes are stored elsewhere and the field holds their offset. */
void PutEntry(uint8_t* dir, int k, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  uint8_t* e = dir + 2 + 12 * k;
  Put16(e, tag);
  Put16(e + 2, type);
  Put32(e + 4, count);
  if (type == kShort && count == 1)
    Put16(e + 8, static_cast<uint16_t>(value));
  else
    Put32(e + 8, value);
}

}  // namespace

int32_t WriteG4Tiff(const uint8_t* code, int32_t width, int32_t height, int32_t bytesPerLine,
                    int32_t bitsPerSample, int32_t samplesPerPixel, int32_t xResolution,
                    int32_t yResolution, uint8_t* out, uint32_t codeLength) {
  if (code == nullptr || out == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0)
    return ERR_BADVALUE;
  if ((samplesPerPixel != 1 && samplesPerPixel != 3) ||
      (bitsPerSample != 1 && bitsPerSample != 8 && bitsPerSample != 24))
    return ERR_NOTSUPPORT;

  /* A line shorter than the width needs is described by the width it holds. */
  uint32_t writtenWidth = static_cast<uint32_t>(width);
  const int64_t needed = (static_cast<int64_t>(width) * bitsPerSample + 7) / 8;
  if (bytesPerLine < needed)
    writtenWidth = static_cast<uint32_t>(static_cast<int64_t>(bytesPerLine) * 8 / bitsPerSample);
  const bool rgb = bitsPerSample == 24;

  uint8_t dir[kDirSize] = {};
  Put16(dir, 11);
  PutEntry(dir, 0, 254, kLong, 1, 0);
  PutEntry(dir, 1, 256, kLong, 1, writtenWidth);
  PutEntry(dir, 2, 257, kLong, 1, static_cast<uint32_t>(height));
  if (rgb)
    PutEntry(dir, 3, 258, kShort, 3, kBitsAt);
  else
    PutEntry(dir, 3, 258, kShort, 1, static_cast<uint32_t>(bitsPerSample));
  PutEntry(dir, 4, 259, kShort, 1, 4);
  PutEntry(dir, 5, 262, kShort, 1, rgb ? 2 : 0);
  PutEntry(dir, 6, 273, kLong, 1, G4TIFF_HEADER_SIZE);
  PutEntry(dir, 7, 277, kShort, 1, static_cast<uint32_t>(samplesPerPixel));
  PutEntry(dir, 8, 279, kLong, 1, codeLength);
  PutEntry(dir, 9, 282, kRational, 1, kXResAt);
  PutEntry(dir, 10, 283, kRational, 1, kYResAt);
  /* next-directory offset at 142 stays 0 */
  Put32(dir + (kXResAt - kDirOffset), static_cast<uint32_t>(xResolution));
  Put32(dir + (kXResAt - kDirOffset) + 4, 1);
  Put32(dir + (kYResAt - kDirOffset), static_cast<uint32_t>(yResolution));
  Put32(dir + (kYResAt - kDirOffset) + 4, 1);
  if (rgb)
    for (int i = 0; i < 3; ++i) Put16(dir + (kBitsAt - kDirOffset) + 2 * i, 8);

  const uint8_t head[kDirOffset] = {'I', 'I', 42, 0, kDirOffset, 0, 0, 0};
  memcpy(out, head, sizeof head);
  memcpy(out + kDirOffset, dir, kDirSize);
  if (codeLength != 0) memcpy(out + G4TIFF_HEADER_SIZE, code, codeLength);
  return ERR_SUCCESS;
}
