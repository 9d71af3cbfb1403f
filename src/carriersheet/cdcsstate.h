/*
 * cdcsstate.h - carrier-sheet state, the store of a sheet's two faces and
 *               the merge layout
 *
 *   Records           CDCSState, CDCSSideImage, CDCSMergeLayout, CDCSRunOffLook
 *   State             cdcsGetState, cdcsGetIsCarrierSheet
 *   Faces             cdcsFreeSideImage
 *
 * Everything the carrier-sheet pass knows about the current sheet lives in
 * one process-wide record; the two faces wait in it until the merge joins
 * them. This unit needs only the frame, so that the crop-and-deskew engine's
 * output step can ask whether the last pass recognised a sheet without the
 * engine depending on the pass (which drives the engine itself). One job
 * runs at a time: the record is unguarded.
 */
#ifndef OV_CARRIERSHEET_CDCSSTATE_H
#define OV_CARRIERSHEET_CDCSSTATE_H

#include <cstdint>

/* One stored face. pbyImage and pbyIRImage point into pbyBuffer, the one
 * block the record owns. */
struct CDCSSideImage {
  int nIsReady;
  unsigned char* pbyBuffer;
  unsigned char* pbyImage;
  unsigned char* pbyIRImage;
  int nImageWidth;
  int nImageHeight;
  int nBytesPerLine;
  int nIRBytesPerLine;
  int nDoPadDocBGColor;
  int nPadVal[3];
  unsigned char byIRPadVal;
  /* margin trimmed from each side of the face when it was stored: the most
   * it may widen into within its own block */
  int nTrimX;
  int nTrimY;
};

/* Merged size and one block of fourteen values per face (first, second). */
struct CDCSMergeFace {
  int nBandX;
  int nBandY;
  int nColBegin;
  int nRowBegin;
  int nColEnd;
  int nRowEnd;
  int nSrcX;
  int nSrcY;
  int nSrcColStep;
  int nSrcRowStep;
  int nIRColStep;
  int nIRRowStep;
  int nBandWidth;
  int nBandHeight;
};

struct CDCSMergeLayout {
  int nWidth;
  int nHeight;
  CDCSMergeFace face[2];
};
static_assert(sizeof(CDCSMergeLayout) == 30 * sizeof(int32_t), "thirty 32-bit integers");

/* A face without a sheet, read on its own, whose paper ran off its strip's
 * end: what the read's second look over the lines below the strip needs of
 * the pass (the engine keeps the rest). */
struct CDCSRunOffLook {
  int nPending;
  int nSide;
  int nDarkMode;
  int nCutFlags[4];
  int nCropWithin;
  int nWidth;
  int nStripRows;
};

struct CDCSState {
  int nIsTwoSides;
  int nIsNotTopAlignedDoc;
  int nChannels;
  int nChannelSeq;
  int nDepth;
  int nResolutionX;
  int nResolutionY;
  int nFrontRotateAngle;
  int nRearRotateAngle;
  int nRotateAngle;
  int nFrontVerticalNoFlip;
  int nDoGetBackgroundA;
  int nDoGetBackgroundB;
  int nBackgroundValA;
  int nBackgroundValB;
  int nDoSetPaddedColor;
  int byFillR;
  int byFillG;
  int byFillB;
  int nIsNoDocument;
  int IsCarrierSheet;
  int IsCSInvert;
  int CSLeftX;
  int CSLeftY;
  int CSRightX;
  int CSRightY;
  int nCSFrontOffset;
  double CSPtnHeight;
  int nDoErodeDarkBorder;
  double dEdgeFill_Top;
  double dEdgeFill_Left;
  double dEdgeFill_Right;
  double dEdgeFill_Bottom;
  CDCSRunOffLook runOff;
  CDCSSideImage front;
  CDCSSideImage rear;
  CDCSMergeLayout layout;
};

/* The process-wide record (never null). */
CDCSState* cdcsGetState();

/* Sheet code the last pass recognised, 0 for none; no side effect. */
int cdcsGetIsCarrierSheet();

/* Releases the face's block and clears every field; a null record is
 * ignored. */
void cdcsFreeSideImage(CDCSSideImage* pImage);

/* Clears the fields before the two faces (not the faces, not the layout). */
void cdcsClearStateFields();

#endif
