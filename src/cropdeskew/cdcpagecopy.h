/*
 * cdcpagecopy.h - what the engine's page services share
 *
 *   Layouts     cdcDstBitsForSeq          destination pixel size of a sequence
 *   Codes       cdcMapPageResult          engine result -> Msg and status
 *   Copy        CDCSrcLines, cdcCopyLinesToLayout
 *   Lines       cdcMakeLinePointers       line pointers over contiguous blocks
 *
 * The edge clean-up, fixed-size, corner and bad-column services hand their
 * page to the caller in the caller's layout: an 8-bit source stays 8-bit
 * (sequence 0 only), a colour source becomes 3 bytes per pixel for
 * sequences 1 and 3 and 4 bytes for 2, 4 and 5. A converted pixel puts the
 * source's red, green, blue and extra byte at the destination's positions;
 * a 3-byte source lends its first byte as the extra one, and the extra byte
 * is written first so that a shared position ends with the colour.
 */
#ifndef OV_CROPDESKEW_CDCPAGECOPY_H
#define OV_CROPDESKEW_CDCPAGECOPY_H

#include <cstdint>

/* Destination bits per pixel, or 0 when the sequence does not fit the source. */
int cdcDstBitsForSeq(long srcBits, long dstSeq);

/* The page services' map: 2, 102 and -102 are "unprocessed" (0, -1024). */
void cdcMapPageResult(int rc, long* msg, long* status);

/* Source lines: an array of line pointers, or one block stride bytes apart. */
struct CDCSrcLines {
  unsigned char* const* lines;
  unsigned char* base;
  int64_t stride;
  unsigned char* operator[](int64_t i) const { return lines ? lines[i] : base + i * stride; }
};

/* Copies h lines of w pixels into the destination layout (line i at
 * dst + i * dstStride), moving overlapping lines safely top-down when the
 * layouts agree. 1, or the failed position lookup's result. */
int cdcCopyLinesToLayout(const CDCSrcLines& lines, int srcBpp, int srcSeq, uint8_t* dst, long dstStride,
                         int dstBpp, int dstSeq, long w, long h);

/* n1 line pointers into pBase1 and n2 more into pBase2, bytesPerLine apart,
 * in one block of the engine's allocator (release with FreeMemoryInternal);
 * null when it cannot be had. */
unsigned char** cdcMakeLinePointers(unsigned char* pBase1, int64_t n1, unsigned char* pBase2, int64_t n2,
                                    int64_t bytesPerLine);

#endif
