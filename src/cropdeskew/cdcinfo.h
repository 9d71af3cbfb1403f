/*
 * cdcinfo.h - the crop-and-deskew engine's context records
 *
 *   Records          CDCBgInfo      backing of each side, switches, pad colour
 *                    CDCInputInfo   side, resolutions, carried strips, calibration
 *                                   line and bad-column blocks
 *                    CDCInfo        settings of the call, sample image, edge maps,
 *                                   ROI, border points, per-side history
 *                    CDCDocInfo     deskewed document window
 *                    CDCOutputInfo  output size, crop window, output mask
 *                    CDCRunOffPass  a second look waiting for the output call
 *                                   (with CDCStripPass, CDCRunOffSides)
 *   Side access      CDC_SIDE
 *   Clearing         cdcDeleteInputInfo, cdcDeleteCDCInfo, cdcDeleteDocInfo,
 *                    cdcDeleteOutputInfo, cdcResetInfo
 *   Setting          cdcSetPaddingInfo, cdcSetCSTerminateState,
 *                    cdcSetScanInfo, cdcSetBackgroundInfo
 *
 * State kept per side is a field pair ending in A (front) and B (rear); the
 * side of a call is nIsRearSide of CDCInputInfo (0 front, else rear). Every
 * pointer owns a block from cdcAllocInternal and is released with
 * FreeMemoryInternal, after which it is null. All records are zero at load;
 * the two contexts holding them live in cdccontext.
 *
 * pBgPixelComp and pBgLine carry their entry counts (nBgPixelCompWidth,
 * nBgLineSize) so that a later, wider strip of the side is never sampled
 * past the measured line.
 */
#ifndef OV_CROPDESKEW_CDCINFO_H
#define OV_CROPDESKEW_CDCINFO_H

#include <cstdint>

/* The member of a pair "<field>A / <field>B" that belongs to a side (0 front,
 * else rear), as an lvalue. */
#define CDC_SIDE(rec, field, side) (*((side) != 0 ? &(rec)->field##B : &(rec)->field##A))

struct CDCBgInfo {
  int DoGetBackgroundA;
  int DoGetBackgroundB;
  int DoDetectSideA;
  int DoDetectSideB;
  int DoDetectHorizontalA;
  int DoDetectHorizontalB;
  int* pBgPixelCompA;
  int* pBgPixelCompB;
  int nBgPixelCompWidthA;  /* entries held in pBgPixelCompA */
  int nBgPixelCompWidthB;
  int IsLinePairA;
  int IsLinePairB;
  int* pBgLineA;           /* 2 x nBgLineSizeA entries: the line, then its working copy */
  int* pBgLineB;
  int nBgLineSizeA;        /* entries of the line in pBgLineA (its first half) */
  int nBgLineSizeB;
  int* pBgLineCompA;       /* into pBgLineA at entry nBgLineSizeA */
  int* pBgLineCompB;
  int BackgroundValA;
  int BackgroundValB;
  int BackgroundLumDiffA;
  int BackgroundLumDiffB;
  int BackgroundLumVDiffA;
  int BackgroundLumVDiffB;
  int backgroundWBCbStepA;
  int backgroundWBCbStepB;
  int backgroundWBCrStepA;
  int backgroundWBCrStepB;
  int BackgroundChrDiffA;  /* 128: none */
  int BackgroundChrDiffB;
  int DoDetectSideDiffA;
  int DoDetectSideDiffB;
  int BackgroundValLA;
  int BackgroundValLB;
  int BackgroundValRA;
  int BackgroundValRB;
  int DoPadColor;
  int DoUseBackgroundLum;
  int DoUseBackgroundChr;
  int doGetBackgroundRegionEdge;
  uint8_t PaddedColorR;
  uint8_t PaddedColorG;
  uint8_t PaddedColorB;
  int nHasDocBGColor;
  uint8_t DocBGColorR;
  uint8_t DocBGColorG;
  uint8_t DocBGColorB;
};

struct CDCInputInfo {
  double SzEOPGap;  /* inches */
  int IsPageMode;
  int nIsRearSide;
  int nMeasureBackingNow;
  int nMeasureBackingA;
  int nMeasureBackingB;
  int nHasIRA;
  int nHasIRB;
  uint8_t* pTopImageANext;
  uint8_t* pTopImageBNext;
  uint8_t* pTopIRImageANext;
  uint8_t* pTopIRImageBNext;
  uint8_t* pTopExImageA;
  uint8_t* pTopExImageB;
  uint8_t* pTopExImageANext;
  uint8_t* pTopExImageBNext;
  uint8_t* pTopExIRImageA;
  uint8_t* pTopExIRImageB;
  uint8_t* pTopExIRImageANext;
  uint8_t* pTopExIRImageBNext;
  int nScannedHeight;
  int nTopLinesCarried;
  int nTopImageANextLines;
  int nTopImageBNextLines;
  int nTopExImageALines;
  int nTopExImageBLines;
  int nTopExImageANextLines;
  int nTopExImageBNextLines;
  int nTopExLinesUsed;
  /* Row strides of the kept blocks, as their calls gave them: a later call of
   * the side with other strides must not read them at its own. */
  int nTopExImageANextStride;
  int nTopExImageBNextStride;
  int nTopExIRImageANextStride;
  int nTopExIRImageBNextStride;
  int nTopImageANextStride;
  int nTopImageBNextStride;
  int nTopIRImageANextStride;
  int nTopIRImageBNextStride;
  int XResolution;
  int YResolution;
  uint8_t* pCalLLOI;
  uint8_t* pCalLineFlags;    /* into pCalLLOI */
  uint8_t* pCalColumnShift;  /* into pCalLLOI */
  uint8_t* pPOI;
  uint8_t* pPOINow;          /* into pPOI: flag of column 0 */
  int16_t* pPOIPos;          /* into pPOI: map entry of column 0 */
  int nPOIWidth;
};

struct CDCInfo {
  int AdaptiveMode;
  int nDoUseIREdgeOnly;
  int DoCrop;
  int nDoCropWithinImage;
  int DoDeskew;
  int DoSwitchBackground;
  int KeepShadow;
  int IsNoOutput;
  int DoCropReferFront;
  int DoDeskewReferFront;
  int DisableDetectBadPixels;
  int DoFillBadPixels;
  int DoFillCalibrationLine;
  int DoErodeDarkBorder;
  int nNoShadowT;
  int nNoShadowL;
  int nNoShadowR;
  int nNoShadowB;
  int DoSwitchBackgroundNow;
  float fSmpScaleX;
  float fSmpScaleY;
  int* pnSmpLineBg;
  int* pnSmpLineComBg;
  uint8_t* pSmpImageOrg;
  uint8_t* pSmpImageLum;
  uint8_t* pEdge;
  uint8_t* pEdgeOrigin;    /* into pEdge */
  uint8_t* pIREdgeOrigin;  /* into pEdge */
  int SampleWidth;
  int SampleHeight;
  int nSmpCutLeft;
  int nSmpCutRight;
  int SmpHeightMemDiff;
  int SmpHeightExtra;
  int nScaleOriginPos;
  int SampleResolution;
  int nSmpStride;
  int nEdgeStride;
  int nEdgeOriginOffset;
  int nEdgePlaneSize;
  uint8_t* pROI;
  uint8_t* pROIOrigin;     /* into pROI */
  int nROIStride;
  int nIsNotFirstDoc;
  int nTopExSmpLines;
  int nFrontRequestHeight;
  int nCSFrontRequestHeight;
  int nLastRefSide;
  int nCSTerminateState;
  int nHasFrontAngle;
  double dAngleLastA;
  double dAngleLastB;
  int nLastImageBottomLeftPosA;
  int nLastImageBottomLeftPosB;
  int nLastImageBottomPosA;
  int nLastImageBottomPosB;
  int nBorderPos_T_X;
  int nBorderPos_L_X;
  int nBorderPos_R_X;
  int nBorderPos_B_X;
  int nBorderPos_T_Y;
  int nBorderPos_L_Y;
  int nBorderPos_R_Y;
  int nBorderPos_B_Y;
  int nFrontBorderPos[8];
  int nCSFrontBorderPos[8];
  int nSideBorderWork[10];
  int nDocPos_Top;
  int nDocPos_Left;
  int nDocPos_Right;
  int nDocPos_Bottom;
  int nDocRunsOffEnd;     /* the paper goes on below the bottom border found, to the strip's end */
  double dRunOffAngle;    /* the skew found for such a document, kept through a size fallback */
  int nRunOffBorder[6];   /* its top, left and right border points as searched (sample X, Y each) */
  double dBorderShift;
  double dFrontBorderShift;
  double dCSFrontBorderShift;
  double dCSFrontPocketDistance; /* inches: the front's pocket below its bottom, for the rear */
  double dCSFrontDocAngle;       /* degrees: the front's document measured inside the sheet */
  int nCSFrontDocAngleSet;       /* 1 when dCSFrontDocAngle holds the front's measure */
  double ExtraCropT;
  double ExtraCropL;
  double ExtraCropR;
  double ExtraCropB;
  double ShadowT;
  double ShadowL;
  double ShadowR;
  double ShadowB;
  double EdgeFillT;
  double EdgeFillL;
  double EdgeFillR;
  double EdgeFillB;
  double dExtraCropCompensationDocMax;
  double dExtraCropCompensation;
  int DetectDocType;
  double dIDCardMarginA;
  double dIDCardMarginB;
  double DetectDocLong;
  double DetectDocShort;
  double DetectDocBorderL;
  double DetectDocBorderS;
  int doDetectDocCutCorners;
  int nNoEdgeA;
  int nNoEdgeB;
};

struct CDCDocInfo {
  int nDocWidth;
  int nDocHeight;
  double dDocAngle;
  int nDocCornerX;
  int nDocCornerY;
};

struct CDCOutputInfo {
  int nOrientation;
  int nFrontSizeUpright;
  int nCSFrontSizeUpright;
  int OutWidth;
  int nFrontOutWidth;
  int nCSFrontOutWidth;
  int OutHeight;
  int nFrontOutHeight;
  int nCSFrontOutHeight;
  double dOutAngleA;
  double dOutAngleB;
  int CropPosY_Beg;
  int CropPosY_End;
  int CropPosX_Beg;
  int CropPosX_End;
  uint8_t* pbyOutMaskROI;
  int nOutMaskROIWidth;
  int nHasFrontTrimSize;
  int nFrontTrimWidth;
  int nFrontTrimHeight;
};

/* The settings of one detection call after the model rules, as a pass over
 * a strip's rows needs them beside the records above (the detection
 * driver's). */
struct CDCStripPass {
  int side = 0;
  int orientation = 0;
  int newBackground = 0;
  int cornerTop = 1, cornerBottom = 1;
  int nonuniformBG = 0;
  int doCropReferFront = 0, doDeskewReferFront = 0;
  int noShadow[4] = {0, 0, 0, 0};
  double sideRange = 0.06;
  int nChannels = 1, nChannelSeq = 0, nWidth = 0, nBytesPerLine = 0;
  int nXResolution = 0, nYResolution = 0;
  unsigned char* pIRSrc = nullptr;
  int nIRBytesPerLine = 0;
  int top = 0;
};

/* A document that runs off its strip's end, in strip pixels: its side
 * lines (a point on each, the slope in columns per row) and the row its
 * lowest corner would reach if it were as tall as it is wide, 0.1 inch
 * further down. */
struct CDCRunOffSides {
  double leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  double slope = 0;
  int need = 0;
};

/* The second look of a document that ran off its strip's end: the first
 * pass's settings and the side's history before it. One per context, beside
 * its five records: set by a detection call of the context that asked for
 * lines for it, used once by the output call that follows on the same
 * context, cleared by every detection call of the context and by its
 * reset. */
struct CDCRunOffPass {
  int valid = 0;
  int nRequest = 0; /* the lines asked for the second look */
  double angle = 0.0;
  CDCStripPass pass;
  int nStripRows = 0;
  int nScannedHeight = 0;
  double angleBefore = 0.0;
  int bottomLeftBefore = 0;
  int bottomBefore = 0;
  CDCRunOffSides sides;
};

/* Per-call clearing: what survives from call to call (kept tails and
 * requested rows of both sides, backing fields, per-side history, kept front
 * values) is left alone. Null records are ignored. */
void cdcDeleteInputInfo(CDCInputInfo* pIn);
void cdcDeleteCDCInfo(CDCInfo* pInfo);
void cdcDeleteDocInfo(CDCDocInfo* pDoc);
void cdcDeleteOutputInfo(CDCOutputInfo* pOut);

/* Clears the per-call state and returns one side to "no backing, measure on
 * the next detection call". */
void cdcResetInfo(int nIsRearSide, CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                  CDCDocInfo* pDoc, CDCOutputInfo* pOut);

void cdcSetPaddingInfo(CDCBgInfo* pBg, int DoPadColor, uint8_t PaddedColorR, uint8_t PaddedColorG,
                       uint8_t PaddedColorB);

/* On the current context's CDCInfo: takes the state only while a front
 * reference mode is on. */
void cdcSetCSTerminateState(int state);

/* Settings of a detection call and the join of the side's carried rows into
 * its top strip. 1; -2 when the IR presence differs from the side's first
 * document (or an argument is unusable); -9 on allocation failure. */
int cdcSetScanInfo(int nIsRearSide, int AdaptiveMode, int nDoUseIREdgeOnly, int DoCrop,
                   int nDoCropWithinImage, int DoDeskew, int DoSwitchBackground, int DoKeepShadow,
                   double SzEOPGap, double ExtraCropT, double ExtraCropB, double ExtraCropL,
                   double ExtraCropR, double dExtraCropCompensationDocMax,
                   double dExtraCropCompensation, double ShadowT, int IsPageMode, int nHasIR,
                   int DoUseBackgroundLum, int DoUseBackgroundChr, int doGetBackgroundRegionEdge,
                   int doDetectDocCutCorners, int IsNoOutput, int DoCropReferFront,
                   int DoDeskewReferFront, int DisableDetectBadPixels, int DoFillBadPixels,
                   int DoFillCalibrationLine, int DoErodeDarkBorder, const int* pnNoShadow,
                   CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, int Width, int WidthStep,
                   int XResolution, int YResolution, int IRWidthStep, double ShadowB,
                   double ShadowL, double ShadowR, double EdgeFillT, double EdgeFillB,
                   double EdgeFillL, double EdgeFillR, int DetectDocType, double DetectDocLong,
                   double DetectDocShort, double DetectDocBorderL, double DetectDocBorderS);

/* Stores one side's backing measurement. 1, -2 for null records, -9 on
 * allocation failure. */
int cdcSetBackgroundInfo(int nIsRearSide, int DoDetectSide, int DoDetectHorizontal,
                         int DoGetBackground, const int* pBgCompLine, int nWidth, int IsLinePair,
                         const int* pBgLine, int LineSize, CDCBgInfo* pBg, CDCInputInfo* pIn,
                         int BackgroundVal, int BackgroundLumDiff, int BackgroundLumVDiff,
                         int backgroundWBCbStep, int backgroundWBCrStep, int BackgroundChrDiff,
                         int BackgroundValL, int BackgroundValR, int DoPadColor,
                         uint8_t PaddedColorR, uint8_t PaddedColorG, uint8_t PaddedColorB);

#endif
