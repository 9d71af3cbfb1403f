/*
 * filter.h - blur, sharpen and unsharp-mask filters of 8-bit planes and
 *            24- or 32-bit colour images
 *
 *   Entries          fBlur, fSharpen, fUnsharpMask (Msg and status codes)
 *   Plane filters    OVFBlur_8u_C1/_C3, OVFSharpen_8u_C1/_C3,
 *                    OVFUnsharpMask_8u_C1/_C3, OVFUnblurMask_8u_C1/_C3
 *   Dispatchers      OVFBlur, OVFSharpen, OVFUnsharpMask, OVFUnblurMask
 *   Kernel, colour   fGetFixedFilter, fConvolveAtCenter_8u,
 *                    fConvertRGBToYCbCr_8u_C3, fConvertYCbCrToRGB_8u_C3
 *
 * Internal results: 1 success, -2 wrong parameters, -4 unsupported
 * combination, -9 memory exhausted, -10 null pointer. Source and destination
 * may be the same buffer everywhere.
 */
#ifndef OV_TOOLKIT_FILTER_H
#define OV_TOOLKIT_FILTER_H

#include <cstdint>

#define OVF_SUCCESS 1
#define OVF_ERR_PARAMETER (-2)
#define OVF_ERR_UNSUPPORTED (-4)
#define OVF_ERR_MEMORY (-9)
#define OVF_ERR_NULL (-10)

#define OVF_KERNEL_BOX 1
#define OVF_KERNEL_SMOOTH 2
#define OVF_MAX_KERNEL 225

/* Entries: byFilter is the level 0-15; *pDst null is allocated here
 * (lHeight x lBytesPerLine bytes through AllocateMemory). */
long fBlur(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
           unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
           unsigned char byFilter, unsigned long* pStatus);
long fSharpen(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
              unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
              unsigned char byFilter, unsigned long* pStatus);
long fUnsharpMask(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
                  unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                  unsigned char byFilter, unsigned long* pStatus);

/* Plane filters. Strength is a percentage (blur 0-100, sharpen 0-400);
 * the masks take a threshold 0-256 and an amount 0-400. */
int OVFBlur_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength);
int OVFBlur_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength);
int OVFSharpen_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                     int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius,
                     int strength);
int OVFSharpen_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                     int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius,
                     int strength);
int OVFUnsharpMask_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                         int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind,
                         int radius, int threshold, int amount);
int OVFUnsharpMask_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                         int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind,
                         int radius, int threshold, int amount);
int OVFUnblurMask_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                        int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind,
                        int radius, int threshold, int amount);
int OVFUnblurMask_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                        int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind,
                        int radius, int threshold, int amount);

/* Dispatchers by channel count. The region pointer and start column only
 * refuse a start column at or beyond the width; the value after the
 * pointer is not read. */
int OVFBlur(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
            int height, int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int regionValue,
            int regionStartColumn, int kind, int radius, int strength);
int OVFSharpen(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
               int height, int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int regionValue,
               int regionStartColumn, int kind, int radius, int strength);
int OVFUnsharpMask(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                   int height, int srcBytesPerLine, int dstBytesPerLine, const void* pRegion,
                   int regionValue, int regionStartColumn, int kind, int radius, int threshold, int amount);
int OVFUnblurMask(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int regionValue,
                  int regionStartColumn, int kind, int radius, int threshold, int amount);

/* Square smoothing kernel of (2 radius + 1)^2 weights (array of at least
 * 225), normalised to 2^shift. */
int fGetFixedFilter(int* pKernel, int* pWidth, int* pHeight, int* pCount, int kind, int radius, int shift);

/* Convolution of the one channel at pSrc (pixels channels bytes apart) with
 * border replication, into the same channel position at pDst. */
int fConvolveAtCenter_8u(const uint8_t* pSrc, uint8_t* pDst, const int* pKernel, int kernelWidth,
                         int kernelHeight, int count, int depth, int channels, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine, int shift);

/* JFIF YCbCr in bytes 0-2 of every pixel, whatever the channel sequence. */
int fConvertRGBToYCbCr_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                             int width, int height, int srcBytesPerLine, int dstBytesPerLine, int shift);
int fConvertYCbCrToRGB_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                             int width, int height, int srcBytesPerLine, int dstBytesPerLine, int shift);

#endif
