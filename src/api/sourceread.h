/*
 * sourceread.h - the part of the caller's page an export reads
 *
 *   Pixel sizes    ModePixelBits
 *   Extents        SourceBufferBytes, SourceReadBytes, SourceReadFits
 *   Entry check    SourceReadRefused, OV_SOURCE_READ_REFUSED
 *
 * The record describes the caller's buffer: rows of the larger of
 * BytesPerLine and the row's pixels at BitsPerPixel, y + Line of them (and
 * at least up to the end of the window's last row). Most exports read
 * exactly that; some take their pixel size from ScanMode instead, ignore x
 * and y, read packed rows whatever BytesPerLine says, or read a copy the
 * export packed at BitsPerPixel. Each page export names what it reads
 * before any work, and a record whose read would leave the buffer (or the
 * packed copy) is refused instead of read. Only the bytes decide: a pixel
 * read larger than BitsPerPixel states is fine where the lines hold it.
 */
#ifndef OV_API_SOURCEREAD_H
#define OV_API_SOURCEREAD_H

#include <cstdint>

#include "orvane.h"

/* The field an export takes the size of the pixels it reads from. */
enum class PixelBy : uint8_t {
  kBits, /* InImage.BitsPerPixel */
  kMode, /* InImage.ScanMode (or the size the export gives for its mode) */
};

struct SourceRead {
  PixelBy by = PixelBy::kBits;
  bool window = true;  /* InImage.x and InImage.y apply */
  bool packed = false; /* rows follow each other directly, BytesPerLine not read */
  int modeBits = 0;    /* with kMode: the pixel size the export reads for its
                          mode when that is not the mode table's; 0 the table's */
  bool linesByBits = false; /* the line distance and the window's first byte
                               by BitsPerPixel, whatever size the pixels are
                               read at (else by the size read) */
  bool wholeBytes = false;  /* a pixel is read as (size + 7) / 8 whole bytes */
  bool packedCopy = false;  /* with packed: the rows read are a copy the export
                               packed at BitsPerPixel, not the caller's lines */
};

/* Bits per pixel of a mode code (bits 0-6): 1, 8, 24, 32, or 0 for a code
 * that names no pixel. */
int ModePixelBits(uint8_t scanMode);

/* Bytes of the caller's buffer the record describes, with pixels of `bits`;
 * UINT64_MAX when that does not fit in 64 bits. */
uint64_t SourceBufferBytes(const NIINIMAGE& in, uint64_t bits);

/* Bytes from the buffer's first byte that the export reads; UINT64_MAX when
 * that does not fit in 64 bits. */
uint64_t SourceReadBytes(const NIINIMAGE& in, const SourceRead& how);

/* Whether the read lies inside the buffer (or the packed copy). A
 * BitsPerPixel of 0 (unset) stands for the size the export reads. */
bool SourceReadFits(const NIINIMAGE& in, const SourceRead& how);

/* The entry check of a page export: false when the read fits; else logs
 * the refusal under the export's name, writes Status -1008 through pStatus
 * (when given) and returns true with *pMsg = badBitsMsg. */
bool SourceReadRefused(const char* file, int line, const char* fn, const NIINIMAGE& in, const SourceRead& how,
                       long badBitsMsg, long* pMsg, long* pStatus);

#define OV_SOURCE_READ_REFUSED(in, how, badBitsMsg, pMsg, pStatus) \
  SourceReadRefused(__FILE_NAME__, __LINE__, __func__, (in), (how), (badBitsMsg), (pMsg), (pStatus))

#endif
