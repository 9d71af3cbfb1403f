/*
 * cdcspass.h - the carrier-sheet pass over one face
 *
 *   Records   CDCSCarrierParams
 *   Pass      OVCarrierSheet_2D, OVCarrierSheet
 *   Read      OVReadCDCSImage_2D, OVReadCDCSImage
 *   Below     cdcsLookAgainBelowStrip, cdcsRunOffLookPending, cdcsKeepRowsBelow
 *   Angles    cdcsSnapAngle
 *   Pair      cdcsEvenOutPair
 *
 * The pass runs the crop-and-deskew engine's detection on its carrier-sheet
 * context (1), lets the recognisers find the sheet's band, turns the sheet's
 * borders into the document's, sizes the output, and either reports one
 * face or stores it until the other face of the pair arrives; with both
 * stored it lays out their merge. Every entry selects context 0 again
 * before it returns. The pass is not reentrant: its state is the process-
 * wide CDCSState.
 *
 * Results of the pass: 1 done; 104 two-side mode and the rear is still
 * missing; 2 (or an engine code) for a single face without a document;
 * 0 or below a failure.
 */
#ifndef OV_CARRIERSHEET_CDCSPASS_H
#define OV_CARRIERSHEET_CDCSPASS_H

#include <cstdint>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"
#include "carriersheet/cdcsstate.h"

struct CDCSCarrierParams {
  int64_t nIsDuplex;
  int64_t nRearRotateAngle;
  int64_t CarrierSheetType;
  int64_t nFrontVerticalNoFlip;
  int64_t nFrontRotateAngle;
};

/* Any angle to 0, 90, 180 or 270; halfway goes clockwise (45 -> 90). */
int cdcsSnapAngle(int64_t angle);

/* Evens out the two stored faces of a pair (stacked: the narrower face
 * wider, the first to the left, the second to the right; side by side: the
 * lower face higher at the bottom), each only into the margin trimmed from
 * that face when it was stored (nTrimX, nTrimY): a face stored whole is
 * never widened beyond its block. */
void cdcsEvenOutPair(const CDCSState* s, CDCSSideImage* first, CDCSSideImage* second, int stacked);

int OVCarrierSheet_2D(const CDCSCarrierParams* pCarrier, const CDCParams* pParams, const CDCSideParams* pSide,
                      unsigned char** ppSrc, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                      int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lXResolution,
                      int64_t lYResolution, unsigned char* pIRImage, int64_t lIRBytesPerLine, int64_t* plOutputReady,
                      CDCBadPixelInfo* pBadPixels, float* pfSkewedAngle, int64_t* plSrcRequestLines,
                      int64_t* plOriginX, int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight);

int OVCarrierSheet(const CDCSCarrierParams* pCarrier, const CDCParams* pParams, const CDCSideParams* pSide,
                   unsigned char* pSrc, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                   int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lXResolution,
                   int64_t lYResolution, unsigned char* pIRImage, int64_t lIRBytesPerLine, int64_t* plOutputReady,
                   CDCBadPixelInfo* pBadPixels, float* pfSkewedAngle, int64_t* plSrcRequestLines, int64_t* plOriginX,
                   int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight);

/* One face of a one-face pass; -6 in two-side mode. */
int OVReadCDCSImage_2D(unsigned char** ppSrc, unsigned char** ppSrcReq, unsigned char* pDst,
                       int64_t* plDstImagePadVal, int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq,
                       int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcHeightReq,
                       int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine, unsigned char* pIRImage,
                       unsigned char* pIRImageReq, unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal,
                       int64_t lIRBytesPerLine, int64_t lIRDstBytesPerLine, int64_t* plDoPadDocBGColor,
                       int64_t* plDetectedDocType, int64_t* plDstWidth, int64_t* plDstHeight,
                       int64_t* pnHaveCutCorners);

/* Second look at a face without a sheet whose paper ran off its strip's
 * end, read on its own: when the pass asked for lines below the strip for
 * that, the engine looks again over the strip and the lGiven rows given
 * below it (ppRows: lStripRows strip rows, then those), down to a little
 * below the document's end (*plUsed of them), and the pass sizes the face
 * again; the new size goes to the outs, and the read draws the rows used as
 * part of the strip. Returns 1 when it ran, 0 when there was nothing to look
 * at again (the pass's size stands), or a failure. Used once; a pass call
 * forgets it. */
int cdcsLookAgainBelowStrip(unsigned char** ppRows, int64_t lStripRows, int64_t lGiven, int64_t lSrcWidth,
                            int64_t lSrcBytesPerLine, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lXResolution,
                            int64_t lYResolution, int64_t* plUsed, int64_t* plDstWidth, int64_t* plDstHeight);

/* 1 while such a second look waits for the read. */
int cdcsRunOffLookPending(void);

/* After a read that drew the rows given below its strip as part of it: the
 * next call of the side finds them above its own first row, as it finds the
 * rows a read is given (none in page mode). */
void cdcsKeepRowsBelow(unsigned char** ppRows, int64_t lRows, int64_t lBytesPerLine, int64_t lRowBytes);

int OVReadCDCSImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char* pDst, int64_t* plDstImagePadVal,
                    int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lDstChannelSeq,
                    int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcHeightReq, int64_t lSrcBytesPerLine,
                    int64_t lDstBytesPerLine, unsigned char* pIRImage, unsigned char* pIRImageReq,
                    unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal, int64_t lIRBytesPerLine,
                    int64_t lIRDstBytesPerLine, int64_t* plDoPadDocBGColor, int64_t* plDetectedDocType,
                    int64_t* plDstWidth, int64_t* plDstHeight, int64_t* pnHaveCutCorners);

#endif
