/*
 * cdcfill.h - cut-corner and bad-column filling of a finished page
 *
 *   Corner filling      cdcFillCorner (argument layer), OVFillCorner (worker)
 *                       cdcChooseCornersToFill (the choice rule of the worker)
 *   Bad-column filling  cdcFillBadPixel_2D, cdcFillBadPixel (argument layers)
 *                       OVFillBadPixel_2D, OVFillBadPixel (workers)
 *
 * Both services work on one image outside the strip protocol: no engine
 * context is read or written. The argument layers answer with export codes
 * (Msg, status through plStatus) and allocate the destination with
 * AllocateMemory when *pDst is null; the workers answer with engine results
 * (1 done, 2 page refused as not a card, -2 bad arguments, -4 unsupported
 * format or resolution, -9 memory, or a failing primitive's result).
 *
 * Corners are numbered 0 top-left, 1 top-right, 2 bottom-left,
 * 3 bottom-right in every array here.
 */
#ifndef OV_CROPDESKEW_CDCFILL_H
#define OV_CROPDESKEW_CDCFILL_H

#include <cstdint>

long cdcFillCorner(long lType, long lFillFixedShape, unsigned char* pSrc, unsigned char** pDst,
                   long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                   long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                   long lResolutionY, double dEdgeFill_Top, double dEdgeFill_Bottom, double dEdgeFill_Left,
                   double dEdgeFill_Right, unsigned char byFillR, unsigned char byFillG, unsigned char byFillB,
                   long* plStatus);

/* plFillColor: red, green, blue, extra byte. */
int OVFillCorner(int nType, int nDoFillFixedShape, unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq,
                 int nWidth, int nHeight, double dRangeTopLeft, double dRangeTopRight, double dRangeBottomLeft,
                 double dRangeBottomRight, int nBytesPerLine, int nResolutionX, int nResolutionY,
                 const int64_t* plFillColor);

/* Which corners a run of type nType paints, from the corners' detected and
 * checked flags (a corner that was never enabled counts as checked).
 * Writes pnToFill[4]; returns the number of detected corners checked. */
int cdcChooseCornersToFill(int nType, const int* pnDetected, const int* pnChecked, int* pnToFill);

long cdcFillBadPixel_2D(long lAdaptiveMode, long lBadPixelsThreshold, unsigned char** pSrc2D, unsigned char** pDst,
                        long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                        long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                        long lResolutionX, long lResolutionY, long* plBadPixelsCount, long* plStatus);

long cdcFillBadPixel(long lAdaptiveMode, long lBadPixelsThreshold, unsigned char* pSrc, unsigned char** pDst,
                     long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                     long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                     long lResolutionY, long* plBadPixelsCount, long* plStatus);

/* Source lines and destination share one pixel format; only the strides may
 * differ. pnBadPixelsCount may be null. */
int OVFillBadPixel_2D(int nAdaptiveMode, unsigned char byBadPixelsThreshold, unsigned char** ppSrc,
                      unsigned char* pDst, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                      int nSrcBytesPerLine, int nDstBytesPerLine, int nResolutionX, int nResolutionY,
                      int* pnBadPixelsCount);

int OVFillBadPixel(int nAdaptiveMode, unsigned char byBadPixelsThreshold, unsigned char* pSrc, unsigned char* pDst,
                   int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight, int nSrcBytesPerLine,
                   int nDstBytesPerLine, int nResolutionX, int nResolutionY, int* pnBadPixelsCount);

#endif
