/*
 * cdcdetect.h - the detection call of the strip protocol
 *
 *   Records        CDCParams, CDCModeFlags (CDC_MODE_*), CDCSideParams
 *   Entry          cdcCropDeskewCont_2D, cdcCropDeskewCont
 *   Driver         OVCropDeskewCont_2D, OVCropDeskewCont, OVGetSkewedAngle
 *   Second look    cdcDetectAgainBelowStrip, cdcRunOffPassPending,
 *                  cdcGetRunOffPass, cdcClearRunOffPass,
 *                  cdcLookAgainOverLinesBelow
 *   Identity card  cdcIDCardLengthAndMargin
 *   Helpers        cdcSnapOrientation, cdcAdjustEdgeFill
 *
 * For each new strip of one side of a page the export layer calls the entry,
 * which checks and packs the settings into CDCParams and CDCSideParams, runs
 * the driver on the current context and maps its internal result to Msg and
 * status codes. The driver measures the backing on a side's first document,
 * applies the model rules, keeps the strip's tail for the next call, builds
 * the sample image and runs the skew-and-border flow; it answers with the
 * angle, the further source lines the output call will need and the output
 * size, which the engine also keeps for the output call.
 *
 * Lengths given to the entry are in 1/lResolutionUnit inch (the export layer
 * passes 300); the driver works in inches.
 */
#ifndef OV_CROPDESKEW_CDCDETECT_H
#define OV_CROPDESKEW_CDCDETECT_H

#include <cstdint>

#include "cropdeskew/cdccontext.h"

/* Bits of the mode word (CDCModeFlags). */
enum : uint32_t {
  CDC_MODE_CROP = 1u << 0,
  CDC_MODE_DESKEW = 1u << 1,
  CDC_MODE_KEEP_SHADOW = 1u << 2,
  CDC_MODE_SWITCH_BACKGROUND = 1u << 3,
  CDC_MODE_PAGE = 1u << 4,
  CDC_MODE_USE_BG_LUM = 1u << 5,
  CDC_MODE_USE_BG_CHR = 1u << 6,
  CDC_MODE_NO_OUTPUT = 1u << 7,
  CDC_MODE_DESKEW_REFER_FRONT = 1u << 8,
  CDC_MODE_ERODE_DARK_BORDER = 1u << 12,
  CDC_MODE_FILL_BAD_PIXELS = 1u << 14,
  CDC_MODE_ERODE_3 = 1u << 15,
  CDC_MODE_CROP_REFER_FRONT = 1u << 16,
  CDC_MODE_NO_CORNERS_TOP = 1u << 20,
  CDC_MODE_NO_CORNERS_BOTTOM = 1u << 21,
  CDC_MODE_ERODE_4 = 1u << 22,
  CDC_MODE_CROP_WITHIN_IMAGE = 1u << 23,
  CDC_MODE_BG_REGION_EDGE = 1u << 26,
  CDC_MODE_DETECT_CUT_CORNERS = 1u << 27,
  CDC_MODE_FILL_CALIBRATION_LINE = 1u << 28,
  CDC_MODE_ERODE_5 = 1u << 29,
  CDC_MODE_IR_EDGE_ONLY = 1u << 30,
  CDC_MODE_BG_ON_BOTTOM_ONLY = 1u << 31,
};
typedef uint32_t CDCModeFlags;

struct CDCParams {
  uint16_t wVID;
  uint16_t wPID;
  int64_t nDoInternalSettings;
  int64_t nAdaptiveMode;
  int64_t nIsFirstDoc;
  int64_t nBackgroundOnly;  /* every builder sets 0: full detection */
  int64_t nModeFlags;       /* a CDCModeFlags word, sign-extended */
  int64_t lResolutionUnit;
  int64_t lEOPGap;
  int64_t nDoSetPaddedColor;
  int64_t byFillR;
  int64_t byFillG;
  int64_t byFillB;
  int64_t lOrientationAngle;
  int64_t lExtraCrop_Top;
  int64_t lExtraCrop_Left;
  int64_t lExtraCrop_Right;
  int64_t lExtraCrop_Bottom;
  int64_t lExtraCropCompensationDocMax;
  int64_t lExtraCropCompensation;
  int64_t nDoRoughCrop;
  int64_t DoRoughCropForCS;
  int64_t lEdgeFill_Top;
  int64_t lEdgeFill_Left;
  int64_t lEdgeFill_Right;
  int64_t lEdgeFill_Bottom;
  int64_t DetectDocType;
  double DetectDocLong;
  double DetectDocShort;
  double DetectDocBorderL;
  double DetectDocBorderS;
  int64_t nGetRotateAngle;  /* carrier-sheet pass: the merge turn came from detection */
};

struct CDCSideParams {
  int64_t nIsRearSide;
  int64_t lShadow_Top;
  int64_t lShadow_Left;
  int64_t lShadow_Right;
  int64_t lShadow_Bottom;
  int64_t lDetectSideRange;
  int64_t nIsDummyImage;
};

/* Output rotation snapped to 0, 90, 180 or 270 by 45-degree sectors. */
int cdcSnapOrientation(int64_t lOrientationAngle);

/* Edge fills of the record reduced where a widening extra crop and shadow
 * would otherwise fill into the document (top, left, right, bottom). */
void cdcAdjustEdgeFill(int64_t lResolutionUnit, int64_t* plEdgeFill, const int64_t* plExtraCrop,
                       const int64_t* plShadow);

long cdcCropDeskewCont_2D(unsigned int wVID, unsigned int wPID, unsigned char** pSrc, int nIsRearSide,
                          int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                          int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                          int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                          int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor,
                          int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
                          int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor, int nBGColor,
                          int nUserDefinedBGColor, int nNonuniformBlackBG, int nDoUseBackgroundLum,
                          int nDoUseBackgroundChr, int nDoDetectBGOnBottomOnly, long lSrcBitsPerPixel,
                          long lSrcChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine,
                          long lXResolution, long lYResolution, unsigned char* pIRImage,
                          long lIRBytesPerLine, long lEOPGap, long lResolutionUnit, long lExtraCrop_Top,
                          long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right,
                          long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
                          long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top,
                          long lEdgeFill_Bottom, long lEdgeFill_Left, long lEdgeFill_Right,
                          long lDetectSideRange, long lOrientationAngle, unsigned int byFillR,
                          unsigned int byFillG, unsigned int byFillB, long* plBadPixelsCount,
                          float* pfSkewedAngle, long* plSrcRequestLines, long* plDstWidth, long* plDstHeight,
                          long* plStatus);

long cdcCropDeskewCont(unsigned int wVID, unsigned int wPID, unsigned char* pSrc, int nIsRearSide,
                       int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                       int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                       int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                       int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
                       int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode, int nDoUseIREdgeOnly,
                       int nIsDummyImage, int nEnableBGColor, int nBGColor, int nUserDefinedBGColor,
                       int nNonuniformBlackBG, int nDoUseBackgroundLum, int nDoUseBackgroundChr,
                       int nDoDetectBGOnBottomOnly, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                       unsigned char* pIRImage, long lIRBytesPerLine, long lEOPGap, long lResolutionUnit,
                       long lExtraCrop_Top, long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right,
                       long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
                       long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top,
                       long lEdgeFill_Bottom, long lEdgeFill_Left, long lEdgeFill_Right, long lDetectSideRange,
                       long lOrientationAngle, unsigned int byFillR, unsigned int byFillG, unsigned int byFillB,
                       long* plBadPixelsCount, float* pfSkewedAngle, long* plSrcRequestLines, long* plDstWidth,
                       long* plDstHeight, long* plStatus);

int OVCropDeskewCont_2D(const CDCParams* pParams, const CDCSideParams* pSide, unsigned char** pSrc, int nDepth,
                        int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine,
                        int nXResolution, int nYResolution, unsigned char* pIRSrc, int nIRBytesPerLine,
                        CDCBadPixelInfo* pBadPixelInfo, float* pfSkewedAngle, long* plRequestLines,
                        long* plOriginX, long* plOriginY, long* plOutWidth, long* plOutHeight);

int OVCropDeskewCont(const CDCParams* pParams, const CDCSideParams* pSide, unsigned char* pSrc, int nDepth,
                     int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine, int nXResolution,
                     int nYResolution, unsigned char* pIRSrc, int nIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
                     float* pfSkewedAngle, long* plRequestLines, long* plOriginX, long* plOriginY,
                     long* plOutWidth, long* plOutHeight);

double OVGetSkewedAngle(void);

/* Second look at a document that ran off its strip's end. When the last
 * detection call found the paper going on to the strip's end (no bottom
 * edge in it) and asked for lines below for that, and the output call was
 * given some, the detection runs again over the strip and those lines as
 * one strip: ppRows are the strip's nStripRows rows followed by the nGiven
 * rows below it, in the strip's layout. Only the rows down to a little
 * below the document's end are used (*pnUsed of the nGiven; a next page in
 * the others stays out). The new window replaces the first call's and its
 * size is written to the two outs. Returns 1 when it ran, 0 when there was
 * nothing to look at again (the first window stands), or the pass's failure
 * (the call's records are gone). On the context of the detection call that
 * asked (on the carrier-sheet context the pass then sizes the document
 * itself); used once. */
int cdcDetectAgainBelowStrip(unsigned char** ppRows, int nStripRows, int nGiven, int nWidth, int nBytesPerLine,
                             int nChannels, int nChannelSeq, int nXResolution, int nYResolution, int* pnUsed,
                             long* plOutWidth, long* plOutHeight);

/* The second look's record is the current context's (cdcGetRunOffInfo):
 * a look one context asked for is never seen, used or cleared by the
 * other. */

/* 1 while a second look asked by a detection call on the current context
 * waits for its output call. */
int cdcRunOffPassPending(void);

/* 1 while a second look asked by a detection call on the current context
 * waits: the lines it needs below the strip (0 or more) and the skew found
 * (also where the size fallback dropped it) go to the outs, each may be
 * null; 0 and 0 without one. */
int cdcGetRunOffPass(int* pnRequestLines, double* pdAngle);

/* Forgets the current context's pending second look (its reset, every
 * detection call on it). */
void cdcClearRunOffPass(void);

/* A second look over a strip joined with lines below it: ppRows are the
 * strip's nStripRows rows followed by nGiven rows below it; nGiven 0 means
 * there is nothing to look at, and the waiting look is forgotten. Returns 1
 * when it ran (*pnUsed of the nGiven rows now belong to the strip, the outs
 * take the new output size), 0 when it did not, or a failure below 0. */
class CDCLookAgainFn {
 public:
  /* refers to f, a callable of that form (the caller's lambda), which must
   * outlive the call; nothing is copied or allocated */
  template <class F>
  CDCLookAgainFn(F& f)
      : obj_(&f), call_([](void* o, unsigned char** r, int s, int g, int* u, long* w, long* h) {
          return (*static_cast<F*>(o))(r, s, g, u, w, h);
        }) {}
  int operator()(unsigned char** ppRows, int nStripRows, int nGiven, int* pnUsed, long* plOutWidth,
                 long* plOutHeight) const {
    return call_(obj_, ppRows, nStripRows, nGiven, pnUsed, plOutWidth, plOutHeight);
  }

 private:
  void* obj_;
  int (*call_)(void*, unsigned char**, int, int, int*, long*, long*);
};

/* The strip's rows and the lines given below it, as joined for a second
 * look. */
struct CDCJoinedRows {
  unsigned char** ppRows = nullptr; /* strip rows, then the lines below; from cdcAllocInternal */
  int nGiven = 0;                   /* lines below joined (no more than the output call takes) */
  int nUsed = 0;                    /* of those, the lines the look took into the strip */
};

/* The output call's second look, on either road, once a look waits: takes
 * the lines given below the strip, up to cdcMaxLinesBelowStrip, joins them
 * after the strip's rows when there is no IR plane and the rows joined fit
 * one strip (kCDCMaxStripLines), and runs look over them; look is called
 * with no lines when they cannot be joined, so a waiting look is used once.
 * Returns look's result, or -9 when the row table cannot be had. On 1,
 * *pJoined holds the joined rows (the caller releases ppRows with
 * FreeMemoryInternal once the page is drawn) and the outs the new size;
 * otherwise nothing is held. */
int cdcLookAgainOverLinesBelow(unsigned char** ppSrc, long lStripRows, unsigned char** ppBelow, long lBelow,
                               long lWidth, bool bHasIR, CDCLookAgainFn look, CDCJoinedRows* pJoined,
                               long* plOutWidth, long* plOutHeight);

/* The identity-card rule after a positive detection: when the cropped
 * length (the larger of the border points' width and height, in inches,
 * each counted only when positive) is 4.2 inches or more, the card modes of
 * DetectDocType end; then the side's output margin (dIDCardMargin) is
 * raised to 0.04 inch in the card mode and to 0.1 inch in the card mode
 * with border. The two roads read the mode word and settle the margin each
 * its own way: */
enum CDCIDCardForm {
  /* the strip road: the card modes are DetectDocType 1 and 3 exactly; any
   * other margin that is negative becomes 0 */
  CDC_IDCARD_STRIP_ROAD,
  /* the carrier-sheet pass: the card modes are the word's low two bits 1
   * and 3; then a margin that is negative, 0 or not a number becomes 0 */
  CDC_IDCARD_CARRIER_PASS,
};
void cdcIDCardLengthAndMargin(CDCIDCardForm form, CDCInfo* pInfo, int nIsRearSide, int nXResolution,
                              int nYResolution);

#endif
