/*
 * cdcoutput.h - the output call of the strip protocol
 *
 *   Entry     cdcReadImage_2D, cdcReadImage
 *   Driver    OVReadCDCImage_2D, OVReadCDCImage
 *   Limits    cdcMaxLinesBelowStrip, cdcOutputBitsOfSeq (the page it draws)
 *
 * After a detection call has reported the output size and the further
 * source lines it needs, the output call draws the deskewed, cropped page
 * from the strip and those lines: the entry checks its arguments, allocates
 * or adopts the output, runs the driver on the current context and maps its
 * result; in fixed-size mode it places the drawing into an output of the
 * size the caller asked for, padding the rest. The driver keeps the
 * requested lines for the drawing stage, draws (normally or with the
 * backing switched), applies the fixed-size search and the card inset,
 * erodes the dark rim, detects cut corners, lets the stored backing follow
 * the page and ends the page for its context.
 */
#ifndef OV_CROPDESKEW_CDCOUTPUT_H
#define OV_CROPDESKEW_CDCOUTPUT_H

#include <cstdint>

/* The most lines below a strip that the output call takes: half the
 * strip's width. The driver drops the rest with a warning; the detection
 * asks for no more for a second look, and the second look joins no more. */
inline int64_t cdcMaxLinesBelowStrip(int64_t lWidth) { return lWidth / 2; }

/* Bits per pixel of the output call's page for a destination channel
 * sequence: 8 for 0, 24 for 1 and 3, 32 for 2, 4 and 5, 0 for any other.
 * Whatever the source's pixel size, this is what the call delivers. */
inline int cdcOutputBitsOfSeq(long lDstChannelSeq) {
  if (lDstChannelSeq == 0) return 8;
  if (lDstChannelSeq == 1 || lDstChannelSeq == 3) return 24;
  if (lDstChannelSeq >= 2 && lDstChannelSeq <= 5) return 32;
  return 0;
}

long cdcReadImage_2D(unsigned char** pSrc, unsigned char** pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                     long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                     long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                     unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine,
                     int nDoFixedSizeCrop, long* plDetectedDocType, long* plDstWidth, long* plDstHeight,
                     long* plStatus);

long cdcReadImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                  long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                  long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                  unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                  long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plStatus);

/* pIRSrcReq: the IR lines of the request, contiguous, nIRSrcBytesPerLine
 * apart. plDstImagePadVal: three values R, G, B. */
int OVReadCDCImage_2D(unsigned char** pSrc, unsigned char** pSrcReq, unsigned char* pDst,
                      int64_t* plDstImagePadVal, int nDepth, int nChannels, int nSrcChannelSeq, int nDstChannelSeq,
                      int nWidth, int nHeight, int nHeightReq, int nSrcBytesPerLine, int nDstBytesPerLine,
                      unsigned char* pIRSrc, unsigned char* pIRSrcReq, unsigned char* pIRDst,
                      unsigned char* pbyIRDstImagePadVal, int nIRSrcBytesPerLine, int nIRDstBytesPerLine,
                      long* plDoPadDocBGColor, long* plDetectedDocType, long* plDstWidth, long* plDstHeight,
                      long* plHaveCutCorners);

int OVReadCDCImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char* pDst, int64_t* plDstImagePadVal,
                   int nDepth, int nChannels, int nSrcChannelSeq, int nDstChannelSeq, int nWidth, int nHeight,
                   int nHeightReq, int nSrcBytesPerLine, int nDstBytesPerLine, unsigned char* pIRSrc,
                   unsigned char* pIRSrcReq, unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal,
                   int nIRSrcBytesPerLine, int nIRDstBytesPerLine, long* plDoPadDocBGColor, long* plDetectedDocType,
                   long* plDstWidth, long* plDstHeight, long* plHaveCutCorners);

#endif
