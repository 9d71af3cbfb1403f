/*
 * sourceread.cpp - the part of the caller's page an export reads
 *
 *   ModePixelBits, SourceBufferBytes, SourceReadBytes, SourceReadFits,
 *   SourceReadRefused
 *
 * Sizes are worked out in 128 bits and answered in 64: a record's fields
 * can describe more than 64 bits of bytes (2^32 lines of 2^37 bytes), and
 * such a record is refused rather than wrapped round. A read is refused only
 * where it would leave the buffer: pixels read at another size than
 * BitsPerPixel states are no fault in themselves.
 */
#include "api/sourceread.h"

#include <algorithm>

#include "frame/log.h"

namespace {

using Wide = unsigned __int128;

Wide Row(Wide pixels, Wide bits) { return (pixels * bits + 7) / 8; }

uint64_t Narrow(Wide v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); }

/* What a read reaches: rows at the line distance (or packed), from the
 * window's first row or the buffer's, the last one ending after the bytes
 * its pixels are read as. `read` is the size the pixels are read at, `bits`
 * the size the record states (the lines' and the window's, linesByBits). */
Wide Extent(const NIINIMAGE& in, Wide read, Wide bits, const SourceRead& how) {
  if (in.Line == 0 || in.Pixel == 0 || read == 0) return 0;
  const Wide take = how.wholeBytes ? Wide(in.Pixel) * ((read + 7) / 8) : Row(in.Pixel, read);
  if (how.packed) return take * in.Line;
  const Wide lineBits = how.linesByBits ? bits : read;
  const Wide distance = std::max<Wide>(in.BytesPerLine, Row(in.Pixel, lineBits));
  if (!how.window) return (Wide(in.Line) - 1) * distance + take;
  const Wide rows = (Wide(in.y) + in.Line - 1) * distance;
  /* a window of whole-byte reads starts at the byte its first pixel begins
   * in, rounded up as the exports count it */
  if (how.linesByBits || how.wholeBytes) return rows + Row(in.x, lineBits) + take;
  return rows + Row(Wide(in.x) + in.Pixel, read);
}

/* The buffer: y + Line rows of the line distance, and at least the whole
 * window (a window that starts x pixels in may end past a short line). */
Wide Buffer(const NIINIMAGE& in, Wide bits) {
  if (in.Line == 0 || in.Pixel == 0 || bits == 0) return 0;
  const Wide distance = std::max<Wide>(in.BytesPerLine, Row(in.Pixel, bits));
  return std::max<Wide>((Wide(in.y) + in.Line) * distance, Extent(in, bits, bits, SourceRead{}));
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
  const int read = ReadBits(in, how);
  const int bits = in.BitsPerPixel != 0 ? in.BitsPerPixel : read;
  return Narrow(Extent(in, static_cast<unsigned>(read), static_cast<unsigned>(bits), how));
}

/* Only the bytes decide: pixels read larger than the record states are
 * fine where its lines hold them. */
bool SourceReadFits(const NIINIMAGE& in, const SourceRead& how) {
  const int read = ReadBits(in, how);
  /* A mode that names no pixel is the worker's to refuse; it reads nothing. */
  if (how.by != PixelBy::kBits && read == 0) return true;
  const int bits = in.BitsPerPixel != 0 ? in.BitsPerPixel : read;
  const Wide buffer = Buffer(in, static_cast<unsigned>(bits));
  /* a packed copy holds the rows at BitsPerPixel, whatever the caller's
   * lines hold beyond them */
  const Wide held = how.packedCopy ? Row(in.Pixel, static_cast<unsigned>(bits)) * in.Line : buffer;
  const Wide reads = Extent(in, static_cast<unsigned>(read), static_cast<unsigned>(bits), how);
  return reads <= held && buffer <= UINT64_MAX;
}

bool SourceReadRefused(const char* file, int line, const char* fn, const NIINIMAGE& in, const SourceRead& how,
                       long badBitsMsg, long* pMsg, long* pStatus) {
  if (SourceReadFits(in, how)) return false;
  if (nDebugLevel != 0)
    DebugLogPrintf(0x80000001, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=%d\n", file, line,
                   fn, in.ScanMode);
  if (pStatus) *pStatus = SS_BITSUNSUPPORTED;
  *pMsg = badBitsMsg;
  return true;
}
