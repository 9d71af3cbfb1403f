/*
 * sourceread.cpp - the part of the caller's page an export reads
 *
 *   ModePixelBits, SourceBufferBytes, SourceReadBytes, SourceReadFits,
 *   SourceReadRefused
 *
 * Sizes are worked out in 128 bits and answered in 64: a record's fields
 * can describe more than 64 bits of bytes (2^32 lines of 2^37 bytes), and
 * such a record is refused rather than wrapped round.
 */
#include "api/sourceread.h"

#include <algorithm>

#include "frame/log.h"

namespace {

using Wide = unsigned __int128;

Wide Row(Wide pixels, Wide bits) { return (pixels * bits + 7) / 8; }

uint64_t Narrow(Wide v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); }

/* What a read reaches: rows at the line distance (or packed), from the
 * window's first row or the buffer's, the last one ending after its pixels. */
Wide Extent(const NIINIMAGE& in, Wide bits, bool window, bool packed) {
  if (in.Line == 0 || in.Pixel == 0 || bits == 0) return 0;
  const Wide row = Row(in.Pixel, bits);
  if (packed) return row * in.Line;
  const Wide distance = std::max<Wide>(in.BytesPerLine, row);
  if (!window) return (Wide(in.Line) - 1) * distance + row;
  return (Wide(in.y) + in.Line - 1) * distance + Row(Wide(in.x) + in.Pixel, bits);
}

/* The buffer: y + Line rows of the line distance, and at least the whole
 * window (a window that starts x pixels in may end past a short line). */
Wide Buffer(const NIINIMAGE& in, Wide bits) {
  if (in.Line == 0 || in.Pixel == 0 || bits == 0) return 0;
  const Wide distance = std::max<Wide>(in.BytesPerLine, Row(in.Pixel, bits));
  return std::max<Wide>((Wide(in.y) + in.Line) * distance, Extent(in, bits, true, false));
}

/* The pixel size the export reads. */
int ReadBits(const NIINIMAGE& in, const SourceRead& how) {
  if (how.by == PixelBy::kBits) return in.BitsPerPixel;
  return how.modeBits != 0 ? how.modeBits : ModePixelBits(in.ScanMode);
}

}  // namespace

int ModePixelBits(uint8_t scanMode) {
  switch (scanMode & 0x7F) {
    case OV_MODE_BW: return 1;
    case OV_MODE_GRAY: return 8;
    case OV_MODE_COLOR: return 24;
    case OV_MODE_COLOR32:
    case OV_MODE_COLOR32R: return 32;
    default: return 0;
  }
}

uint64_t SourceBufferBytes(const NIINIMAGE& in, uint64_t bits) { return Narrow(Buffer(in, bits)); }

uint64_t SourceReadBytes(const NIINIMAGE& in, const SourceRead& how) {
  return Narrow(Extent(in, static_cast<unsigned>(ReadBits(in, how)), how.window, how.packed));
}

bool SourceReadFits(const NIINIMAGE& in, const SourceRead& how) {
  const int read = ReadBits(in, how);
  /* A mode that names no pixel is the worker's to refuse; it reads nothing. */
  if (how.by != PixelBy::kBits && read == 0) return true;
  const int bits = in.BitsPerPixel != 0 ? in.BitsPerPixel : read;
  if (how.by == PixelBy::kBoth && in.BitsPerPixel != 0 && read != bits) return false;
  if (read > bits) return false;
  const Wide buffer = Buffer(in, static_cast<unsigned>(bits));
  const Wide reads = Extent(in, static_cast<unsigned>(read), how.window, how.packed);
  return reads <= buffer && buffer <= UINT64_MAX;
}

bool SourceReadRefused(const char* file, int line, const char* fn, const NIINIMAGE& in, const SourceRead& how,
                       long badBitsMsg, long* pMsg, long* pStatus) {
  if (SourceReadFits(in, how)) return false;
  if (nDebugLevel != 0)
    DebugLogPrintf(0x80000001, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=%d\n", OvFileName(file),
                   line, fn, in.ScanMode);
  if (pStatus) *pStatus = SS_BITSUNSUPPORTED;
  *pMsg = badBitsMsg;
  return true;
}
