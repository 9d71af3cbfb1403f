/*
 * joiner.h - joins separately coded JPEG strips into one stream
 *
 *   JFIFJoinRecord   the caller's record (zero-filled, then the "caller" fields)
 *   jpgJFIFWrite     appends a strip; with the finish flag completes the stream
 *   jpgJFIFGetDRI    MCUs in one strip (the restart interval)
 *   jpgJFIFFree      releases the joiner's buffer and zeroes the record
 *
 * The first strip's header is kept, every strip's entropy-coded data is
 * appended and the end marker between two strips becomes RSTn, so that the
 * strips are the restart intervals of the joined image. Results: 1, -2 bad
 * parameters, -4 one bit per pixel, -6 wrong calling sequence (or a full
 * caller buffer), -9 out of memory.
 */
#ifndef OV_JPEG_JOINER_H
#define OV_JPEG_JOINER_H

#include <cstdint>

struct JFIFJoinRecord {
  uint8_t* pJFIF;
  int32_t nJFIFSize;
  int32_t nBufferSize;
  int32_t nBitsPerPixel;
  int32_t nWidth;
  int32_t nHeight;
  int32_t nStripHeight;
  int32_t nXDensity;
  int32_t nYDensity;
  int32_t nSampling;
  int32_t nRestartInterval;
  int32_t nQuantOrder;
  const uint8_t* pQuantLuma;
  const uint8_t* pQuantChroma;
  int32_t nAdobe;
  uint8_t* pOwnBuffer;
  int32_t nHasHeader;
  int32_t nStripCount;
  int32_t nSOFHeightPos;
  int32_t nDRIPos;
};

int jpgJFIFWrite(JFIFJoinRecord* rec, const uint8_t* strip, int32_t length, int32_t finish);
int jpgJFIFGetDRI(int32_t sampling, int32_t bitsPerPixel, int32_t width, int32_t stripLines, int32_t* interval);
void jpgJFIFFree(JFIFJoinRecord* rec);

#endif
