/*
 * service.h - JPEG service layer: the face of the JPEG module to the library
 *
 *   Results        jpgMapStatus (internal code -> Msg and Status)
 *   Quality        jpgQualityOf, jpgSamplingOf (the one-byte quality request)
 *   Backend use    jpgDoRunLibJPEG, jpgAltCodecAvailable
 *   Own codec      jpgEncoder, jpgDecoder, jpgGetJFIFImageInfo
 *   Exif           jpgWriteEXIFImageInfo, jpgReadEXIFImageInfo
 *
 * Every operation returns a Msg (0 or -40xx) and writes a Status through its
 * last argument when that is not null.
 */
#ifndef OV_JPEG_SERVICE_H
#define OV_JPEG_SERVICE_H

#include <cstdint>

#include "orvane.h"

int64_t jpgMapStatus(int32_t code, int64_t* pStatus);
/* Codec quality 20 + 78 q / 15 of the quality byte's index q. */
int64_t jpgQualityOf(int64_t lQuality);
/* Sampling code 32, 0, 16 or 48 of the quality byte, 255 when invalid. */
int64_t jpgSamplingOf(int64_t lQuality);

int jpgDoRunLibJPEG(int nStop);
int jpgAltCodecAvailable();

int64_t jpgEncoder(const uint8_t* pImage, uint8_t** pJFIF, int64_t lCompactMode, int64_t lQuality,
                   int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth, int64_t lHeight, int64_t lBytesPerLine,
                   int64_t lXResolution, int64_t lYResolution, uint64_t* pulJFIFSize, int64_t* pStatus);
int64_t jpgDecoder(uint8_t* pbyImageId, const uint8_t* pJFIF, uint64_t ulJFIFSize, uint8_t** pImage, int64_t lPosY,
                   int64_t lStripLines, int64_t lRGBChannelSeq, int64_t* plBitsPerPixel, int64_t* plWidth,
                   int64_t* plHeight, int64_t* plBytesPerLine, int64_t* plXResolution, int64_t* plYResolution,
                   int64_t* pStatus);
int64_t jpgGetJFIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, int64_t* plBitsPerPixel, int64_t* plWidth,
                            int64_t* plHeight, int64_t* plXResolution, int64_t* plYResolution, int64_t* plMCUCount,
                            int64_t* plStripCount, int64_t* plStripMCUCount, int64_t* plMCUWidth,
                            int64_t* plMCUHeight, int64_t* pStatus);
int64_t jpgWriteEXIFImageInfo(const uint8_t* pJFIFSrc, uint64_t ulJFIFSizeSrc, uint8_t** pJFIFDst,
                              uint64_t* pulJFIFSizeDst, const EXIFImageInfo* pInfo, int64_t* pStatus);
int64_t jpgReadEXIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, EXIFImageInfo* pInfo, int64_t* pStatus);

#endif
