/*
 * backend.h - optional libjpeg backend opened at run time, and JPEG byte ids
 *
 *   Byte ids       jpgReset, jpgAssign
 *   Loading        jpgLibJPEGLoadLibrary, jpgLibJPEGIsLoaded,
 *                  jpgLibJPEGDefaultName, jpgLibJPEGFreeLibrary,
 *                  jpgSelectBackend (the choice made at initialisation)
 *   Encoding       jpgLibJPEGEncoderInitialize, jpgLibJPEGEncoderWriteStrip,
 *                  jpgLibJPEGEncoderFinish
 *   Decoding       jpgLibJPEGDecoderInitialize, jpgLibJPEGDecoderReadStrip,
 *                  jpgLibJPEGDecoderFinish, jpgLibJPEGDecoderGetImageInfo
 *
 * A byte id (1-64) names a job of the own codec and the backend slot of the
 * same number; the backend's strip operations take ids 1-8 only.
 */
#ifndef OV_JPEG_BACKEND_H
#define OV_JPEG_BACKEND_H

#include <cstdint>

void jpgReset(uint8_t* pbyId, int nAll);
int64_t jpgAssign(uint8_t* pbyId, int64_t* pStatus);

int64_t jpgLibJPEGLoadLibrary(const char* path, int64_t* pStatus);
int jpgLibJPEGIsLoaded();
/* 1 when the id names an open decompression of the backend. */
int jpgLibJPEGIsDecoding(uint8_t id);
int jpgLibJPEGDefaultName(char* buffer, int64_t size);
void jpgLibJPEGFreeLibrary();

/* Chooses the backend at the first initialisation: off when disabled by the
 * settings, else "libjpeg-turbo.so" in the library's own folder (absolute
 * path), else, when allowed, the default name in that folder and then by
 * soname through the system loader. Never a path relative to the current
 * folder. moduleDir ends with a slash. */
void jpgSelectBackend(const char* moduleDir, int disableLibJpeg, int loadWithDefaultName);

int64_t jpgLibJPEGEncoderInitialize(uint8_t* pbyId, int64_t lQuality, int64_t lChannelSeq, int64_t lBitsPerPixel,
                                    int64_t lWidth, int64_t lHeight, int64_t lResolutionX, int64_t lResolutionY,
                                    int64_t* pStatus);
int64_t jpgLibJPEGEncoderWriteStrip(uint8_t* pbyId, const uint8_t* pbyBuffer, int64_t lLinesNum,
                                    int64_t lBytesPerLine, int64_t* pStatus);
int64_t jpgLibJPEGEncoderFinish(uint8_t* pbyId, uint8_t** pbyJFIF, uint64_t* pulJFIFBufferSize, int64_t* pStatus);
int64_t jpgLibJPEGDecoderInitialize(uint8_t* pbyId, const uint8_t* pbyJFIF, uint64_t ulJFIFSize, int64_t lChannelSeq,
                                    int64_t* plBitsPerPixel, int64_t* plWidth, int64_t* plHeight,
                                    int64_t* plResolutionX, int64_t* plResolutionY, int64_t* pStatus);
int64_t jpgLibJPEGDecoderReadStrip(uint8_t* pbyId, uint8_t** pbyBuffer, int64_t lLinesNum, int64_t lBytesPerLine,
                                   int64_t* pStatus);
int64_t jpgLibJPEGDecoderFinish(uint8_t* pbyId, int64_t* pStatus);
int64_t jpgLibJPEGDecoderGetImageInfo(uint8_t* pbyId, const uint8_t* pbyJFIF, uint64_t ulJFIFSize,
                                      int64_t* plBitsPerPixel, int64_t* plWidth, int64_t* plHeight,
                                      int64_t* plResolutionX, int64_t* plResolutionY, int64_t* pStatus);

#endif
