/*
 * jobs.h - codec job layer: numbered encoding and decoding jobs of the own codec
 *
 *   Ids            OVJPGResetJpeg, jpgAssignImageId
 *   Encoding       OVJPGJpegEncoder, OVJPGWriteStrip, OVJPGWriteImage,
 *                  OVJPGJpegEncoderImage, OVJPGReadJFIF
 *   Decoding       OVJPGWriteJFIF, OVJPGGetJFIFInfo, OVJPGJpegDecoderStrip,
 *                  OVJPGJpegDecoder
 *   Exif           OVJPGWriteEXIFImageInfo, OVJPGReadEXIFImageInfo
 *
 * Ids are 1-64 (0 none, -1 all for a reset). Results are the internal codes
 * of codec.h. A job releases its id by itself at the end of its chain and on
 * every failure.
 */
#ifndef OV_JPEG_JOBS_H
#define OV_JPEG_JOBS_H

#include <cstdint>

#include "jpeg/codec.h"

#define JPG_MAX_JOBS 64

int OVJPGResetJpeg(int32_t* pnJPGImageId);
int jpgAssignImageId(int32_t* pnJPGImageId);
/* The job record of an assigned id, or null (test and diagnostics use). */
OVJPGJob* jpgJobOf(int32_t id);

int OVJPGJpegEncoder(int32_t* pnJPGImageId, int64_t lCompactMode, int64_t lJpgSampling, int64_t lQuality,
                     int64_t bitsPerPixel, int64_t channelSeq, int64_t width, int64_t height, int64_t xResolution,
                     int64_t yResolution);
int OVJPGWriteStrip(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lPosY, int64_t lLinesNum,
                    int64_t lBytesPerLine, uint64_t* pulJFIFSize);
int OVJPGWriteImage(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lBytesPerLine, uint64_t* pulJFIFSize);
int OVJPGJpegEncoderImage(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lCompactMode, int64_t lJpgSampling,
                          int64_t lQuality, int64_t bitsPerPixel, int64_t channelSeq, int64_t width, int64_t height,
                          int64_t lBytesPerLine, int64_t xResolution, int64_t yResolution, uint64_t* pulJFIFSize);
int OVJPGReadJFIF(int32_t* pnJPGImageId, uint8_t* pJFIF, uint64_t ulJFIFSize);

int OVJPGWriteJFIF(int32_t* pnJPGImageId, const uint8_t* pJFIF, uint64_t ulJFIFSize, int nDoReadInfoOnly,
                   int64_t* bitsPerPixel, int64_t* width, int64_t* height, int64_t* xResolution, int64_t* yResolution,
                   int64_t* lMCUCount, int64_t* lStripCount, int64_t* lStripMCUCount, int64_t* lMCUWidth,
                   int64_t* lMCUHeight);
int OVJPGGetJFIFInfo(int32_t* pnJPGImageId, int64_t* bitsPerPixel, int64_t* width, int64_t* height,
                     int64_t* xResolution, int64_t* yResolution, int64_t* lMCUCount, int64_t* lStripCount,
                     int64_t* lStripMCUCount, int64_t* lMCUWidth, int64_t* lMCUHeight);
int OVJPGJpegDecoderStrip(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel, int64_t lImgChannelSeq,
                          int64_t lPosY, int64_t lLinesNum, int64_t lBytesPerLine);
int OVJPGJpegDecoder(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel, int64_t lImgChannelSeq,
                     int64_t lBytesPerLine);

/* pEXIFImageInfo: 576-byte work copy, Software at 0 and Artist at 256. */
int OVJPGWriteEXIFImageInfo(const uint8_t* pEXIFImageInfo, const uint8_t* pJFIFSrc, uint64_t ulJFIFSizeSrc,
                            uint8_t* pJFIFDst, uint64_t* pulJFIFSizeDst);
int OVJPGReadEXIFImageInfo(uint8_t* pEXIFImageInfo, const uint8_t* pJFIF, uint64_t ulJFIFSize);

#endif
