/*
 * com.h - common image helpers shared by the processing modules
 *
 *   Channel order       comGetRGBChannelSequence
 *   Allocation          comAlloc, comAllocInternal, OVCOMFreeMemory
 *   Resampling          comGetPosition, comScaleRGB
 *   Gray conversions    comConvertRGBtoGray, comConvertGraytoRGB
 *   Masked 3x3 work     comErode3x3_C1M, comDilate3x3_C1M, comOpen3x3_C1M,
 *                       comClose3x3_C1M, comGaussianFilter3x3_C1M, comSub_M
 *   Edges and regions   cdcEdgeDetection_C1M, comGetROIFromEdge_C1M
 *
 * Channel-sequence codes (byte positions of red, green, blue, fourth byte):
 *   0, 1 RGB   2 RGB + fourth   3 BGR   4 BGR + fourth   5 fourth + RGB
 *
 * Masks of the _C1M/_M functions: a pixel is processed where its mask byte is
 * non-zero; a null mask (or a mask line length of 0 or less) selects every
 * pixel.
 *
 * Result codes of the helpers: 1 success, -2 wrong parameters, -9 memory
 * exhausted.
 */
#ifndef OV_TOOLKIT_COM_H
#define OV_TOOLKIT_COM_H

#include <cstdint>

#define COM_SUCCESS 1
#define COM_ERR_PARAMETER (-2)
#define COM_ERR_MEMORY (-9)

/* Region found by comGetROIFromEdge_C1M, in pixels (16 bytes). */
struct COMRegion {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

/* Positions of red, green, blue and the fourth byte for 1, 3 or 4 channels
 * and a code 0-5; one channel writes only entry 0. Returns 1 or -2. */
int comGetRGBChannelSequence(int channels, unsigned int channelSeq, int* pPositions);

/* Work buffers (released with FreeMemoryInternal) and buffers handed to a
 * caller (released with FreeMemory). */
void* comAllocInternal(void* pPrev, int size);
void* comAlloc(void* pPrev, uint64_t size);
void OVCOMFreeMemory(void* ptr);

/* Nearest-neighbour source index per destination pixel, fixed point with
 * the given shift. pTable points at entry 0; entries -border .. -1 and
 * dstCount .. dstCount + border - 1 must exist (they repeat the ends). */
int comGetPosition(int* pTable, int dstRes, int srcRes, int dstCount, int srcCount, int border,
                   int shift);

/* Nearest-neighbour resampling with channel reordering (8-bit samples). */
int comScaleRGB(const uint8_t* pSrc, uint8_t* pDst, int depth, int srcChannels, int srcChannelSeq,
                int srcWidth, int srcHeight, int srcBytesPerLine, int srcXRes, int srcYRes,
                int dstChannels, int dstChannelSeq, int dstWidth, int dstHeight, int dstBytesPerLine,
                int dstXRes, int dstYRes);

/* (76 R + 150 G + 29 B + 128) >> 8; white gives 254. */
int comConvertRGBtoGray(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int channelSeq,
                        int width, int height, int srcBytesPerLine, int dstBytesPerLine);
/* Gray written to the red, green and blue bytes; a fourth byte is kept. */
int comConvertGraytoRGB(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int channelSeq,
                        int width, int height, int srcBytesPerLine, int dstBytesPerLine);

/* Masked saturated difference A - B. */
int comSub_M(const uint8_t* pA, const uint8_t* pB, const uint8_t* pMask, uint8_t* pDst, int channels,
             int width, int height, int aBytesPerLine, int bBytesPerLine, int maskBytesPerLine,
             int dstBytesPerLine);

/* Masked 3x3 morphology; source and destination may be the same plane. */
int comErode3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                    int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations);
int comDilate3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                     int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations);
int comOpen3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                   int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations);
int comClose3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                    int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations);

/* Masked 1 2 1 / 2 4 2 / 1 2 1 smoothing; may run in place. */
int comGaussianFilter3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width,
                             int height, int srcBytesPerLine, int dstBytesPerLine,
                             int maskBytesPerLine);

/* ORs byValue into the destination where the 3x3 gradient exceeds
 * 3 x threshold; inner pixels only. */
int cdcEdgeDetection_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width,
                         int height, int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine,
                         int threshold, uint8_t byValue);

/* Regions of dense edges. A null *ppRegions receives a block from comAlloc
 * (the caller frees it with FreeMemory); a given array must hold the count
 * found (at most maxCount when maxCount > 0). Lengths are in inches. */
int comGetROIFromEdge_C1M(int* pCount, COMRegion** ppRegions, int maxCount, const uint8_t* pEdge,
                          uint8_t* pDst, int width, int height, int bytesPerLine, int dstBytesPerLine,
                          int resolution, int minDensity, double mergeDistance, double margin,
                          double smallestSize, double largestSize, double largestArea);

#endif
