/*
 * matrix.h - buffers, one-block matrices and subsampling converters
 *
 *   Buffers         OVAllocByteBuffer, OVAllocBytes, OVAllocShortBuffer,
 *                   OVAllocIntBuffer, OVAllocLongBuffer, OVAllocLongArray,
 *                   OVAllocLongBuffer2
 *   Matrices        OVAllocByteMatrix, OVAllocIntMatrix, OVAllocLongMatrix,
 *                   OVAllocLongMatrix2, OVAllocLongMatrixU
 *   Row views       OVByteRowView, OVIntRowView, OVLongRowView
 *   Release         OVFree* (FreeMemory of the held pointer; returns 1)
 *   Converters      OVGetBit, OVSubsampleGray, OVSubsampleRGB, OVRGBToGray,
 *                   OVSubsampleRGBToGray, OVSubsampleToGrayByMode,
 *                   OV1BitToGray, OV1BitToMask, OVSubsample1BitToGray,
 *                   OVSubsample1BitToMask, OVSubsample1BitToBinaryMatrix
 *   Thresholds      OVAutoThresholdGray, OVAutoThresholdRGB,
 *                   OVGrayToBinaryMatrix, OVRGBToBinaryMatrix
 *
 * Every block is zero-filled and comes from AllocateMemory; the caller
 * releases it with the matching OVFree* wrapper. An OVMatrix is one block:
 * a table of row pointers followed by the rows, packed without gaps, so one
 * release frees it all.
 *
 * Results: 1 success, 0 allocation failure (nothing written), unless the
 * function says otherwise. Gray weighting (19595 R + 38470 G + 7471 B) >> 16.
 */
#ifndef OV_TOOLKIT_MATRIX_H
#define OV_TOOLKIT_MATRIX_H

#include <cstdint>

#include "orvane.h"

int OVAllocByteBuffer(int n, uint8_t** ppOut);
int OVAllocBytes(uint32_t n, uint8_t** ppOut);
int OVAllocShortBuffer(int n, int16_t** ppOut);
int OVAllocIntBuffer(int n, int32_t** ppOut);
int OVAllocLongBuffer(int n, int64_t** ppOut);
int OVAllocLongArray(int n, int64_t** ppOut);
int OVAllocLongBuffer2(int n, int64_t** ppOut);

int OVAllocByteMatrix(int rows, int cols, uint8_t*** pppOut);
int OVAllocIntMatrix(int rows, int cols, int32_t*** pppOut);
int OVAllocLongMatrix(int rows, int cols, int64_t*** pppOut);
int OVAllocLongMatrix2(int rows, int cols, int64_t*** pppOut);
int OVAllocLongMatrixU(int rows, uint32_t cols, int64_t*** pppOut);

/* Pointer tables into an image the caller owns; refused (0) when
 * imageRows x stride < viewRows x viewCols. Stride, columns and first
 * column count elements; bytesPerPixel has no effect. */
int OVByteRowView(uint8_t* pImage, int imageRows, int stride, uint8_t*** pppOut, int viewRows, int viewCols,
                  int bytesPerPixel, int firstRow, int firstCol);
int OVIntRowView(int32_t* pImage, int imageRows, int stride, int32_t*** pppOut, int viewRows, int viewCols,
                 int bytesPerPixel, int firstRow, int firstCol);
int OVLongRowView(int64_t* pImage, int imageRows, int stride, int64_t*** pppOut, int viewRows, int viewCols,
                  int bytesPerPixel, int firstRow, int firstCol);

/* Release wrappers: FreeMemory of *pp; the caller's pointer is not cleared. */
int OVFreeByteMatrix(uint8_t*** ppp);
int OVFreeLongMatrix(int64_t*** ppp);
int OVFreeByteBuffer(uint8_t** pp);
int OVFreeIntBuffer(int32_t** pp);
int OVFreeLongArray(int64_t** pp);
int OVFreeLongBuffer(int64_t** pp);
int OVFreeShortBuffer(int16_t** pp);
int OVFreeLongBuffer2(int64_t** pp);
int OVFreeIntMatrix(int32_t*** ppp);
int OVFreeLongMatrix2(int64_t*** ppp);
int OVFreeLongMatrixU(int64_t*** ppp);
int OVFreeRowView(void** pp);

/* Bit of the byte at that number, counted from the least significant. */
int OVGetBit(int bitNumber, uint8_t byte);

/* Bottom-right anchored subsampling: the last output row and column come
 * from the source's last row and column. */
int OVSubsampleGray(const uint8_t* pSrc, uint64_t rows, uint64_t rowLength, char** ppOut, uint64_t* pOutRows,
                    uint64_t* pOutCols, int step);
int OVSubsampleRGB(const uint8_t* pSrc, uint64_t rows, uint64_t width, char** ppOut, uint64_t* pOutRows,
                   uint64_t* pOutCols, int step);
int OVRGBToGray(const uint8_t* pSrc, char** ppOut, int width, int height);
int OVSubsampleRGBToGray(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height, uint64_t* pOutWidth,
                         uint64_t* pOutHeight, int step);
/* As OVSubsampleRGBToGray for InImage.ScanMode 4, 8 or 16; other modes give
 * -4002 with nothing written. */
int OVSubsampleToGrayByMode(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height,
                            uint64_t* pOutWidth, uint64_t* pOutHeight, int step, const NIDATA* pNi);

/* 1-bit (set = black) expansions, top-left anchored. */
int OV1BitToGray(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, int width, int height);
int OV1BitToMask(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, int width, int height);
int OVSubsample1BitToGray(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, uint64_t width,
                          uint64_t height, uint64_t* pOutWidth, uint64_t* pOutHeight, int step);
int OVSubsample1BitToMask(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                          uint64_t* pOutWidth, uint64_t* pOutHeight, int step);
int OVSubsample1BitToBinaryMatrix(const uint8_t* pSrc, int ignored, uint8_t*** pppOut, uint64_t width,
                                  uint64_t height, int16_t rowStep, int16_t colStep);

uint8_t OVAutoThresholdGray(const uint8_t* pSrc, uint64_t width, uint64_t height, int16_t rowStep, int16_t colStep);
uint8_t OVAutoThresholdRGB(const uint8_t* pSrc, uint64_t width, uint64_t height, int16_t rowStep, int16_t colStep);
/* 0/1 matrices: 1 where the value is above the threshold (0 = automatic). */
int OVGrayToBinaryMatrix(const uint8_t* pSrc, uint8_t*** pppOut, uint64_t width, uint64_t height, uint8_t threshold,
                         int16_t rowStep, int16_t colStep);
int OVRGBToBinaryMatrix(const uint8_t* pSrc, uint8_t*** pppOut, uint64_t width, uint64_t height, uint8_t threshold,
                        int16_t rowStep, int16_t colStep);

#endif
