/*
 * cdcsmergetwosides.h - the merge-two-sides entry points and the carrier-
 *                       sheet type store
 *
 *   Type store      m2sSetCarrierSheetType, m2sIsCarrierSheet
 *   Reset           m2sResetM2S
 *   Whole pages     M2SMergeArgs, m2sMergeTwoSides_2D, m2sMergeTwoSides
 *   Strips          M2SCarrierArgs, m2sCarrierSheet_2D, m2sCarrierSheet,
 *                   m2sCSReadImage_2D, m2sCSReadImage, m2sCSReadMergedImage
 *   Fitting         m2sFitImage
 *   Result codes    m2sMapPassResult, m2sMapReadResult
 *
 * The whole-page merge runs the carrier-sheet pass on the front, then on
 * the rear in two-side mode, merges the two stored faces and fits the
 * result into the caller's output (unchanged, or cut or padded to a fixed
 * size, the added margin in the pad colour and, where the merge reports a
 * padded document background, roughened by rand() noise). The strip entry
 * points run the pass once per call of the strip protocol and read one face
 * or the merged pair. All answer with a Msg code and write a status.
 *
 * A caller's output buffer (*pDst, *pIRDst not null) is grown or reused
 * through AllocateMemory to the size the output needs and is never freed
 * here; an output this call allocated is freed and nulled on failure.
 */
#ifndef OV_CARRIERSHEET_CDCSMERGETWOSIDES_H
#define OV_CARRIERSHEET_CDCSMERGETWOSIDES_H

#include <cstdint>

int m2sSetCarrierSheetType(int nDoSet, unsigned int nType);
int m2sIsCarrierSheet(void);
void m2sResetM2S(void);

/* The 87 arguments of the whole-page merge, in their order. */
struct M2SMergeArgs {
  uint16_t wVID, wPID;
  unsigned char** ppSrcA;  /* row pointers (the _2D form) */
  unsigned char** ppSrcB;
  unsigned char** pDst;
  int nAdaptiveMode, nIsFirstScan;
  int nDoCrop, nDoCropReferFront, nDoCropWithinImage;
  int nDisableCropWithCornersT_F, nDisableCropWithCornersB_F, nDisableCropWithCornersT_R, nDisableCropWithCornersB_R;
  int nDoDeskew, nDoDeskewReferFront;
  int nCheckCarrierSheet, nIsA5Sheet, nDoVerticalMerge, nDisableSideRecognize, nDoSideInvert, nIsNotTopAlignedDoc;
  int nDoSwitchBackground, nDoSetPaddedColor, nDoFillBadPixels, nDoErodeDarkBorder, nDoDetectDocType;
  int nIsPageMode, nDoUseIREdgeOnly, nIsDummyImage;
  int nEnableBGColor, nBGColorA, nBGColorB, nUserDefinedBGColor, nNonuniformBlackBG;
  int nDoUseBgLum, nDoDetectBGOnBottomOnly, nKeepShadow;
  int nFrontRotateAngle, nRearRotateAngle, nFrontVerticalNoFlip;
  int nGetRotateAngle, nRotateAngle;
  long lShadow_F_Top, lShadow_F_Bottom, lShadow_F_Left, lShadow_F_Right;
  long lShadow_R_Top, lShadow_R_Bottom, lShadow_R_Left, lShadow_R_Right;
  long lDetectSideRange_F, lDetectSideRange_R;
  long lBitsPerPixel, lSrcChannelSeq, lDstChannelSeq;
  long lWidth, lHeight, lBytesPerLine, lXResolution, lYResolution;
  unsigned char* pIRSrcA;
  unsigned char* pIRSrcB;
  unsigned char** pIRDst;
  long lIRSrcBytesPerLine;
  long* plIRDstBytesPerLine;
  long lResolutionUnit;
  long lExtraCrop_Top, lExtraCrop_Bottom, lExtraCrop_Left, lExtraCrop_Right;
  long lExtraCropCompensationDocMax, lExtraCropCompensation;
  long lEdgeFill_Top, lEdgeFill_Bottom, lEdgeFill_Left, lEdgeFill_Right;
  uint8_t byFillR, byFillG, byFillB;
  int nDoFixedSizeCrop;
  long* plBadPixelsCountA;
  long* plBadPixelsCountB;
  long* plDstWidth;
  long* plDstHeight;
  long* plDstBytesPerLine;
  long* plStatus;
};

long m2sMergeTwoSides_2D(const M2SMergeArgs* a);
/* The same with plain source buffers of lHeight rows of lBytesPerLine
 * bytes; ppSrcA / ppSrcB of a are ignored. */
long m2sMergeTwoSides(const M2SMergeArgs* a, unsigned char* pSrcA, unsigned char* pSrcB);

/* The 75 arguments of one strip-protocol call of the carrier-sheet road. */
struct M2SCarrierArgs {
  uint16_t wVID, wPID;
  unsigned char** ppSrc;  /* row pointers (the _2D form) */
  int nIsDuplex, nIsRearSide;
  int nDoInternalSettings, nAdaptiveMode, nIsFirstDoc;
  int nDoCropping, nDoCropReferFront, nDoCropWithinImage, nDisableCropWithCornersT, nDisableCropWithCornersB;
  int nDoDeskewing, nDoDeskewReferFront, nDoKeepShadow, nDoSwitchBackground, nDoSetPaddedColor;
  int nDoFillBadPixels, nDoErodeDarkBorder, nDoDetectDocType, nIsPageMode, nDoUseIREdgeOnly, nIsDummyImage;
  int nEnableBGColor, nBGColor, nUserDefinedBGColor, nNonuniformBlackBG;
  int nDoUseBackgroundLum, nDoUseBackgroundChr, nDoDetectBGOnBottomOnly;
  int nIsA5Sheet, nIsMergeMode, nIsVerticalMerge, nDisableSideRecognize, nDoSideInvert, nIsNotTopAlignedDoc;
  int nFrontRotateAngle, nRearRotateAngle, nFrontVerticalNoFlip;
  long lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lXResolution, lYResolution;
  unsigned char* pIRImage;
  long lIRBytesPerLine;
  long lResolutionUnit;
  long lExtraCrop_Top, lExtraCrop_Bottom, lExtraCrop_Left, lExtraCrop_Right;
  long lExtraCropCompensationDocMax, lExtraCropCompensation;
  long lShadow_Top, lShadow_Bottom, lShadow_Left, lShadow_Right;
  long lEdgeFill_Top, lEdgeFill_Bottom, lEdgeFill_Left, lEdgeFill_Right;
  long lDetectSideRange, lOrientationAngle;
  uint8_t byFillR, byFillG, byFillB;
  long* plBadPixelsCount;
  float* pfSkewedAngle;
  long* plSrcRequestLines;
  long* plDstWidth;
  long* plDstHeight;
  long* plStatus;
};

long m2sCarrierSheet_2D(const M2SCarrierArgs* a);
long m2sCarrierSheet(const M2SCarrierArgs* a, unsigned char* pSrc);

long m2sCSReadImage_2D(unsigned char** pSrc, unsigned char** pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                       long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                       long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                       unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                       long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plStatus);
long m2sCSReadImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                    long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                    long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                    unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                    long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plStatus);
long m2sCSReadMergedImage(unsigned char** pDst, long lDstBitsPerPixel, long lDstChannelSeq, unsigned char** pIRDst,
                          int nDoFixedSizeCrop, long* plDstWidth, long* plDstHeight, long* plStatus);

/* Places a W x H image (stride S) into an outW x outH output (stride D):
 * centred across or cut at the centre, top kept; the rest is the pad colour
 * with rand() noise when noise is set. IR alike with b = 1, no noise. The
 * image and the output may be the same buffer. 1, -9 memory, -5 a channel
 * order that cannot be looked up. */
int m2sFitImage(const unsigned char* pMerged, int64_t S, int W, int H, unsigned char* pOut, int64_t D, int outW,
                int outH, int b, int lDstChannelSeq, const int64_t pad[3], int noise, const unsigned char* pIRMerged,
                int64_t iS, unsigned char* pIROut, int64_t iD, unsigned char irPad);

/* The Msg and status of a pass result on the strip road (2 and 102: Msg 0,
 * status -1024; other positive results 0, 0), and of a read step's result
 * (*pnFit: the image goes on to the fitting; *pnClear: the saved size is
 * dropped; nHaveOutput: an output buffer and a positive saved size). */
void m2sMapPassResult(int r, long* plMsg, long* plStatus);
void m2sMapReadResult(int r, int nHaveOutput, long* plMsg, long* plStatus, int* pnFit, int* pnClear);

/* Output bits per pixel of a channel sequence 0..5 (8, 24 or 32). */
int m2sDepthOfSeq(long lDstChannelSeq);

#endif
