/*
 * cropids.h - JpegCrop ids and the collection of a page's input strips
 *
 *   JpgImage               one stretch of the page: a JPEG stream whose
 *                          restart intervals are the strips, or raw lines
 *   JpgCropRecord          the record of one id (pJPGCrop)
 *   jpgOVAssignedImageId   takes the lowest free id
 *   jpgOVReset             releases one id or all, with what they hold
 *   jpgOVGetCrop           the record of an id (1-8), or null
 *   jpgOVCreateImage       a new input image in an id's list
 *   jpgOVDoJpegResize      room for more bytes in an input image
 *   jpgOVSetInput          adds one strip (JPEG or raw) to an id's page
 *   jpgOVFinishInput       encodes the raw lines still waiting
 *
 * Equal-height JPEG strips are joined without decoding: the end marker
 * between two strips becomes RSTn and the frame height grows. Raw lines are
 * stored as they come until the page reaches 32 inches (or compact storage
 * is asked); from then on they are encoded in chunks of at most 65535
 * blocks per component, so a long page is never held uncompressed.
 */
#ifndef OV_JPEG_CROPIDS_H
#define OV_JPEG_CROPIDS_H

#include <cstdint>

#define JPGCROP_MAX_ID 8

struct JpgImage {
  int32_t nStrips;
  int32_t nClosed;
  uint8_t* pMemory;
  int32_t nMemorySize;
  int32_t nImageSize;
  int32_t nLines;
  int32_t nStripLines;
  int32_t nHeightOffset;
  JpgImage* pNext;
};

struct JpgCropRecord {
  JpgImage* pFirst;
  int32_t nIsJpeg;
  int32_t nDoDirectJpegOut;
  int32_t nChannels;
  int32_t nDepth;
  int32_t nChannelSeq;
  int32_t nResolutionX;
  int32_t nResolutionY;
  int32_t nImageWidth;
  int32_t nImageHeight;
  int32_t nImageWidthStep;
  int32_t nImageStripNum;
  int32_t nCropTop, nCropLeft, nCropRight, nCropBottom;
  int32_t nDesTop, nDesLeft, nDesRight;
  int32_t nCropHeight;
  int32_t nDesWidth, nDesHeight, nDesBytesPerLine;
  int32_t nNowPosOfImage;
  int32_t nNowPosOfPage;
  uint8_t* pTail;
  int32_t nTailHeight;
  int32_t nTailMaxHeight;
  /* The page's first caller strip (the record itself turns JPEG once raw
   * chunks are converted): kind 1 raw, 2 JPEG; its bits and width. */
  int32_t nFirstKind, nFirstBits, nFirstWidth;
  /* Layout of the raw lines waiting in pTail: bits, channel sequence, pitch. */
  int32_t nTailBits, nTailChannelSeq, nTailWidthStep;
};

void jpgOVReset(uint8_t* pbyJPGImageId, int nAll);
int64_t jpgOVAssignedImageId(uint8_t* pbyJPGImageId, int64_t* pStatus);
JpgCropRecord* jpgOVGetCrop(uint8_t byJPGImageId);
JpgImage* jpgOVCreateImage(uint8_t byJPGImageId, int32_t nImageSize, JpgImage* pImage);
int jpgOVDoJpegResize(JpgImage* pImage, int32_t nAddSize);
int64_t jpgOVSetInput(uint8_t* pbyId, int64_t lIsRearSide, int64_t lIsJpeg, int64_t lDoDirectJpegOut,
                      int64_t lIsCompactMode, int64_t lIsJpegOut, uint8_t byJpegQuality, const uint8_t* pSrc,
                      uint64_t ulSrcJFIFSize, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                      int64_t lHeight, int64_t lWidthStep, int64_t lResolutionX, int64_t lResolutionY,
                      int64_t* pStatus);
int64_t jpgOVFinishInput(uint8_t* pbyId, int64_t lIsRearSide, int64_t lIsJpegOut, uint8_t byJpegQuality,
                         int64_t* pStatus);

#endif
