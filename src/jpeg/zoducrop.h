/*
 * zoducrop.h - cropping a page without rotation in the JPEG domain
 *
 *   JPGZEZoduCrop          the document's bounding rectangle of a JPEG or
 *                          raw page, as a JPEG stream joined from 128-line
 *                          strips or as raw lines, optionally centred on a
 *                          canvas of a fixed size
 *   jpgPositionHistogram   changed pixels of one strip into the column and
 *                          row histograms
 *   jpgGetPosition         the document range along one axis
 *   JPGZEZoduCropStrip     the same, one output strip per call, over the
 *                          input strips collected under a JpegCrop id
 *   jpgParallelRowCopy     rows copied in even bands over the threads
 *
 * The page is walked in strips of 128 lines, so the decoded page is never
 * held whole. Results are Msg codes (0 or -40xx) with a status, as the
 * library's exports return them.
 */
#ifndef OV_JPEG_ZODUCROP_H
#define OV_JPEG_ZODUCROP_H

#include <cstdint>

int64_t JPGZEZoduCrop(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                      uint8_t* pSrc, uint64_t ulJpegSizeSrc, int64_t lBitsPerPixel, int64_t lChannelSeq,
                      int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                      int64_t lYResolution, int64_t lDoOutputJpeg, int64_t lQuality, uint8_t** pDes,
                      uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq, const int64_t* plDesImagePadVal,
                      int64_t* plDesWidth, int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus);

struct JpgCropRecord;

/* One output strip per call: the cropped lines of one input strip (an
 * input image of the id). Status -1036 while more follow, 0 with the last;
 * the rectangle and the read and write positions live in the record. A
 * failed call leaves the read position as it was, so it can be repeated. */
int64_t JPGZEZoduCropStrip(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                           JpgCropRecord* pJPGCrop, int64_t lDoOutputJpeg, int64_t lMaxDesStripHeight,
                           int64_t lQuality, uint8_t** pDes, uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq,
                           const int64_t* plDesImagePadVal, int64_t* plDesStripHeight, int64_t* plDesWidth,
                           int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus);

/* One strip of decoded lines: lines nFirstLine .. nFirstLine + nLines - 1 of
 * a page of nHeight lines. The reference row (may be null) is built from the
 * strip that starts at line 0 and used by every later strip. Returns 1, -2
 * for bad arguments or the channel-position lookup's failure. */
int jpgPositionHistogram(const uint8_t* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                         int64_t lBytesPerLine, int nXResolution, int nYResolution, int nFirstLine, int nLines, int k,
                         int32_t* pColHist, int32_t* pRowHist, int32_t* pRefRow);

/* [*pnPos1, *pnPos2): the indices whose window sum over i-k .. i+k reaches
 * the threshold; the whole axis when none does or the range is shorter than
 * nMinLength. Returns 1 or -2. */
int jpgGetPosition(const int32_t* pHist, int n, int k, int nThreshold, int nMinLength, int* pnPos1, int* pnPos2);

void jpgParallelRowCopy(uint8_t* pDst, const uint8_t* pSrc, int64_t lRows, int64_t lRowBytes, int64_t lPitch);

/* Resolution class of a Y resolution: window half-width and threshold factor. */
void jpgCropClass(int nYResolution, int* pk, double* pv);

#endif
