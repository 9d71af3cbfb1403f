/*
 * cdcedgeclean.h - edge clean-up and fixed-size cropping of a cropped page
 *
 *   Edge clean-up     cdcEdgeClean (argument layer), OVEdgeClean (worker)
 *   Fixed size        cdcLaminatorFixedSize, cdcGetLaminatorFixedSize
 *                     (argument layers), OVLaminatorFixedSize (worker)
 *
 * Both services work on one image the caller holds, outside the strip
 * protocol: no engine context or record is touched, so they may run between
 * pages. The argument layers answer with export codes (Msg and status) and
 * allocate the destination with AllocateMemory when the caller gives none;
 * the workers answer with engine results.
 */
#ifndef OV_CROPDESKEW_CDCEDGECLEAN_H
#define OV_CROPDESKEW_CDCEDGECLEAN_H

#include <cstdint>

long cdcEdgeClean(long lAdaptiveMode, long lDoStrongDetect, unsigned char* pSrc, unsigned char** pDst,
                  long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                  long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                  long lResolutionY, unsigned char* pIRImage, long lIRBytesPerLine, double dEdgeFill_Top,
                  double dEdgeFill_Bottom, double dEdgeFill_Left, double dEdgeFill_Right, long* plStatus);

int OVEdgeClean(int nAdaptiveMode, int nDoStrongDetect, unsigned char* pSrc, int nDepth, int nChannels,
                int nChannelSeq, int nWidth, int nHeight, double dEdgeFill_Top, double dEdgeFill_Left,
                double dEdgeFill_Right, double dEdgeFill_Bottom, int nBytesPerLine, int nResolutionX,
                int nResolutionY, unsigned char* pIRImage, int nIRBytesPerLine);

long cdcLaminatorFixedSize(unsigned char* pSrc, unsigned char** pDst, long lSrcBitsPerPixel, long lSrcChannelSeq,
                           long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine, long lDstChannelSeq,
                           long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long* plDstWidth,
                           long* plDstHeight, long lResolutionX, long lResolutionY, long lType, long lDoSetSize,
                           long lSetWidth, long lSetHeight, double dDocLong, double dDocShort,
                           double dDetectBorderL, double dDetectBorderS, long* plStatus);

long cdcGetLaminatorFixedSize(unsigned char* pSrc, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                              long lSrcHeight, long lSrcBytesPerLine, long* plDoGetDoc, long* plDstX, long* plDstY,
                              long* plDstSizeX, long* plDstSizeY, long lResolutionX, long lResolutionY,
                              long lDoClip, long lType, double dDocLong, double dDocShort, double dDetectBorderL,
                              double dDetectBorderS, long* plStatus);

/* nUnused is not read. pnDocType may be null. */
int OVLaminatorFixedSize(unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                         int nBytesPerLine, int nXResolution, double dDocLong, double dDocShort,
                         double dDetectBorderL, double dDetectBorderS, int nYResolution, int nUnused,
                         int* pnDoGetDoc, int* pnDocType, int* pnX, int* pnY, int* pnSizeX, int* pnSizeY,
                         int nDoClip, int lType);

#endif
