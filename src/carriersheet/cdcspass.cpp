/*
 * cdcspass.cpp - the carrier-sheet pass over one face
 *
 *   cdcsSnapAngle, OVCarrierSheet_2D, OVCarrierSheet, OVReadCDCSImage_2D,
 *   OVReadCDCSImage, cdcsLookAgainBelowStrip, cdcsRunOffLookPending,
 *   cdcsKeepRowsBelow
 *
 * Two-side margin. In two-side mode the crop inside the sheet pushes the
 * face's borders 2 inches outward (cdcsSetCSParameters), so the engine's
 * output-size step sizes and the read draws the face with that margin; the
 * margin lives only in the borders, never in the engine's output margin
 * (dIDCardMargin), so the output step does not add it a second time. The
 * pass trims it from the stored face (the block is not moved) and keeps,
 * per face, how much it trimmed: the evening out of the pair widens a face
 * only into what was trimmed from that face.
 *
 * A face without a sheet, read on its own, whose paper goes on to its
 * strip's end (a card off to one side of a feeder, its corner alone at the
 * paper sensor) has no bottom edge in the strip: the pass asks for the
 * lines the engine's look found it needs and keeps what its own steps need
 * (CDCSRunOffLook); the read, given those lines, has the engine look again
 * over the strip and them and sizes the face again with the same steps
 * (SizeFace), before it sizes its buffers.
 */
#include "carriersheet/cdcspass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "carriersheet/cdcscarriersheet.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "carriersheet/cdcscropdeskew.h"
#include "carriersheet/cdcsreaddata.h"
#include "carriersheet/cdcsrecognition.h"
#include "cropdeskew/cdccarrierroad.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "cropdeskew/cdcoutput.h"
#include "cropdeskew/cdcpreprocess.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

const char* const kUnit = "CDCSCarrierSheet";

// Weighted luma, rounded by the added 0.5 and clamped to 0..255. For example 200, 100, 50 gives
// 59.8 + 58.7 + 5.7 + 0.5 = 124.7, which truncates to 124.
int GrayOf(int r, int g, int b) {
  int v = (int)(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Turns the caller's fill colour into the pad values of a face. One-channel faces get the same
// gray in all three entries, so a reader may take any of them. Other faces get R, G, B in that
// order whatever the channel sequence is.
void SetFillPad(const CDCSState* s, int channels, int pad[3]) {
  if (channels == 1) {
    pad[0] = pad[1] = pad[2] = GrayOf(s->byFillR, s->byFillG, s->byFillB);
  } else {
    pad[0] = s->byFillR;
    pad[1] = s->byFillG;
    pad[2] = s->byFillB;
  }
}

/* The engine's detect-only run reaches the pass through its carrier seam. */
int RoadType(void) { return m2sSetCarrierSheetType(0, 0); }

// Adapts the engine's carrier seam to OVCarrierSheet_2D: it fixes the depth at 8 and narrows the
// 64-bit outputs to long for the engine's pointers.
int RoadPass(int64_t lType, const CDCParams* pParams, const CDCSideParams* pSide, unsigned char** pSrc, int nChannels,
             int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine, int nXResolution, int nYResolution,
             unsigned char* pIRSrc, int nIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo, float* pfSkewedAngle,
             long* plOriginX, long* plOriginY, long* plOutWidth, long* plOutHeight) {
  // Every carrier field but the sheet type is zero, so duplex is off here. Settings that ask for
  // two-side mode (0x400) are therefore refused by the pass with -2.
  const CDCSCarrierParams carrier{0, 0, lType, 0, 0};
  int64_t ready = 0, ox = 0, oy = 0, w = 0, h = 0;
  // The request-line pointer is null and the ready flag is read into a local and dropped, so a
  // caller on this road learns the origin and size but not how many more lines the pass wanted.
  const int r = OVCarrierSheet_2D(&carrier, pParams, pSide, pSrc, nWidth, nHeight, nBytesPerLine, 8, nChannels,
                                  nChannelSeq, nXResolution, nYResolution, pIRSrc, nIRBytesPerLine, &ready,
                                  pBadPixelInfo, pfSkewedAngle, nullptr, &ox, &oy, &w, &h);
  if (plOriginX != nullptr) *plOriginX = (long)ox;
  if (plOriginY != nullptr) *plOriginY = (long)oy;
  if (plOutWidth != nullptr) *plOutWidth = (long)w;
  if (plOutHeight != nullptr) *plOutHeight = (long)h;
  return r;
}

// Adapts the engine's read seam to OVReadCDCSImage_2D. One channel sequence serves as both source
// and destination order, and no rows below the strip and no IR output are passed.
int RoadRead(unsigned char** pSrc, unsigned char* pDst, int64_t* plDstImagePadVal, int nChannels, int nChannelSeq,
             int nWidth, int nHeight, int nSrcBytesPerLine, int nDstBytesPerLine, unsigned char* pIRSrc,
             unsigned char* pbyIRDstImagePadVal, int nIRSrcBytesPerLine, long* plDoPadDocBGColor,
             long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plHaveCutCorners) {
  int64_t pad = 0, doc = 0, w = 0, h = 0, cut = 0;
  const int r = OVReadCDCSImage_2D(pSrc, nullptr, pDst, plDstImagePadVal, 8, nChannels, nChannelSeq, nChannelSeq,
                                   nWidth, nHeight, 0, nSrcBytesPerLine, nDstBytesPerLine, pIRSrc, nullptr, nullptr,
                                   pbyIRDstImagePadVal, nIRSrcBytesPerLine, 0, &pad, &doc, &w, &h, &cut);
  // The caller's outputs are touched only after a positive result; after a failure they keep what
  // they held before.
  if (r > 0) {
    if (plDoPadDocBGColor != nullptr) *plDoPadDocBGColor = (long)pad;
    if (plDetectedDocType != nullptr) *plDetectedDocType = (long)doc;
    if (plDstWidth != nullptr) *plDstWidth = (long)w;
    if (plDstHeight != nullptr) *plDstHeight = (long)h;
    if (plHaveCutCorners != nullptr) *plHaveCutCorners = (long)cut;
  }
  return r;
}

/* A face without a sheet: its borders reach out to the left and right
 * points of the engine's side searches. */
void WidenToSideSearches(CDCInfo* I) {
  // Borders only ever move outward. A left border of 120 with a side search at 100 becomes 100,
  // while a search at 130 leaves it at 120; the right border mirrors this.
  if (I->nSideBorderWork[0] < I->nBorderPos_L_X) I->nBorderPos_L_X = I->nSideBorderWork[0];
  if (I->nSideBorderWork[1] > I->nBorderPos_R_X) I->nBorderPos_R_X = I->nSideBorderWork[1];
}

/* The face's final borders and the lines it needs below the rows (*pRequest),
 * the identity-card length and margin, and its output size (*pOw, *pOh,
 * 0 without one); the engine's terminate state is set for the face, and the
 * kept bottom positions and the angle are written back. Returns the size
 * step's result. */
int SizeFace(const CDCSState* s, int side, int darkMode, const int cutFlags[4], int W, int H, double twoSideMargin,
             int cropWithin, int xres, int yres, int keptBottomLeft, int keptBottom, double angle, int* pRequest,
             int* pOw, int* pOh) {
  // The steps below work on the engine's shared record, so the caller must already have context 1
  // set and the detection for this face finished.
  CDCInfo* I = cdcGetCDCInfo();
  /* 16. Final parameters. */
  CDC_LOG(kUnit, 4, "cdcsSetCSParameters\n");
  int req = 0;
  // The borders are settled here first, since the margin and the output-size steps that follow
  // work from the same engine record.
  cdcsSetCSParameters(side, s->IsCarrierSheet, s->IsCSInvert, s->nIsTwoSides, darkMode, cutFlags, W, H,
                      twoSideMargin, &req);
  *pRequest = req;

  /* 17. Identity-card length and margin. */
  cdcIDCardLengthAndMargin(CDC_IDCARD_CARRIER_PASS, I, side, xres, yres);

  /* 18. Output size. */
  CDC_LOG(kUnit, 4, "cdcGetCSOutputImageSize\n");
  int ow = 0, oh = 0;
  const int rs = cdcGetCSOutputImageSize(s->nIsTwoSides, W, H, cropWithin, s->nRotateAngle, &ow, &oh);
  // The terminate state is set before the three values below are written, so the caller's bottom
  // positions and angle stand whatever that call leaves in the record.
  cdcSetCSTerminateState(side);
  CDC_SIDE(I, nLastImageBottomLeftPos, side) = keptBottomLeft;
  CDC_SIDE(I, nLastImageBottomPos, side) = keptBottom;
  CDC_SIDE(I, dAngleLast, side) = angle;
  *pOw = ow;
  *pOh = oh;
  // The pass returns this result as its own for a single face. The second look ignores it and
  // judges by the width and height alone.
  return rs;
}

// The entries stand in the order type, pass, read. The table has static storage, so the pointer
// handed over in the initializer below stays valid for as long as the program runs.
const CDCCarrierRoad kRoad = {RoadType, RoadPass, RoadRead};
/* installed when this unit is part of the program */
const bool kRoadInstalled = (cdcSetCarrierRoad(&kRoad), true);

}  // namespace

int cdcsSnapAngle(int64_t angle) {
  static const int kSnap[8] = {0, 90, 90, 180, 180, 270, 270, 0};
  // C++ remainders keep the sign of the dividend, so a second add and remainder is needed to reach
  // 0..359 and a valid table index. For -500 the inner part gives -140, the outer 220, and 220 /
  // 45 = 4 selects 180.
  const int64_t n = ((angle + 360) % 360 + 360) % 360;
  return kSnap[n / 45];
}

// Brings the two faces of a pair to one width when stacked, or to one height when side by side, by
// giving the smaller face back some of its trimmed margin. No pixels are copied: only the image
// pointers, sizes and trim counts change.
void cdcsEvenOutPair(const CDCSState* s, CDCSSideImage* first, CDCSSideImage* second, int stacked) {
  // Both faces must be stored, so the call does nothing while only the front of a pair has been
  // passed.
  if (s == nullptr || first == nullptr || second == nullptr || !first->nIsReady || !second->nIsReady) return;
  if (stacked) {
    // With equal widths the second face is picked, but the difference is 0 and nothing changes.
    CDCSSideImage* narrow = first->nImageWidth < second->nImageWidth ? first : second;
    const int diff = std::abs(first->nImageWidth - second->nImageWidth);
    /* a face widens only into what was trimmed from it */
    const int grow = diff < narrow->nTrimX ? diff : narrow->nTrimX;
    // The growth is capped by the trimmed columns, so the faces may still differ afterwards.
    // Widths 2400 and 2500 with 400 trimmed grow by 100 and leave 300; with 30 trimmed the narrow
    // face stops at 2430.
    if (grow > 0) {
      if (narrow == first) { /* the first face widens to the left */
        // Stepping back by whole pixels uncovers the trimmed columns on the left. The row stride
        // is unchanged, and the IR plane moves by the same count at one byte per pixel. The second
        // face keeps its pointer and so grows to the right.
        narrow->pbyImage -= (int64_t)grow * s->nChannels;
        if (narrow->pbyIRImage != nullptr) narrow->pbyIRImage -= grow;
      }
      // Lowering the trim count keeps a repeated call from claiming the same columns twice.
      narrow->nTrimX -= grow;
      narrow->nImageWidth += grow;
    }
  } else {
    CDCSSideImage* low = first->nImageHeight < second->nImageHeight ? first : second;
    const int diff = std::abs(first->nImageHeight - second->nImageHeight);
    const int grow = diff < low->nTrimY ? diff : low->nTrimY;
    // The lower face grows downward only, so its pointer stays and the tops of both faces remain
    // aligned. Heights 3250 and 3300 with 30 rows trimmed end at 3280 and 3300.
    if (grow > 0) {
      low->nImageHeight += grow;
      low->nTrimY -= grow;
    }
  }
}

// Finds the document on one face, recognises a carrier sheet, and settles the output size. A
// single face is only sized here and drawn later by OVReadCDCSImage_2D; in two-side mode the face
// is drawn at once and stored in the shared state for the merge. Front must come before rear,
// since the rear builds on the front's recognition. Returns a positive result, or -2 or -4 for bad
// arguments, -9 for memory, -102 for no output, or the failing step's code.
int OVCarrierSheet_2D(const CDCSCarrierParams* pCarrier, const CDCParams* pParams, const CDCSideParams* pSide,
                      unsigned char** ppSrc, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                      int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lXResolution,
                      int64_t lYResolution, unsigned char* pIRImage, int64_t lIRBytesPerLine, int64_t* plOutputReady,
                      CDCBadPixelInfo* pBadPixels, float* pfSkewedAngle, int64_t* plSrcRequestLines,
                      int64_t* plOriginX, int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight) {
  CDC_LOG(kUnit, 3, "In\n");
  cdcSetContext(1);
  CDCSState* s = cdcsGetState();
  // A record not yet enabled is cleared and enabled; one already enabled goes to the engine with
  // its contents kept.
  if (pBadPixels != nullptr && pBadPixels->nEnable != 1) {
    std::memset(pBadPixels, 0, sizeof(*pBadPixels));
    pBadPixels->nEnable = 1;
  }
  if (pfSkewedAngle != nullptr) *pfSkewedAngle = 0.0f;
  s->nIsNoDocument = 0;
  // A second look noted by an earlier pass belongs to that pass's strip and must not survive into
  // this one.
  std::memset(&s->runOff, 0, sizeof(s->runOff));
  int64_t outReady = 0, request = 0, originX = 0, originY = 0, outW = 0, outH = 0;
  int result = 1;
  int side = 0;
  bool terminateDone = false;
  // Stays true until the arguments are accepted. The exit block then sets the terminate state for
  // side 0, because the side may not have been read yet.
  bool argError = true;
  const int64_t mode = pParams != nullptr ? pParams->nModeFlags : 0;
  const bool duplex = pCarrier != nullptr && pCarrier->nIsDuplex != 0;

  // The loop body runs once. Each break leads to the exit block, which must run on every path to
  // write the outputs and set context 0 again.
  do {
    /* 2. Checks. */
    if (pCarrier == nullptr || pParams == nullptr || pSide == nullptr || plDstWidth == nullptr ||
        plDstHeight == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad CDCInfo or bad output.\n");
      result = -2;
      break;
    }
    side = pSide->nIsRearSide != 0 ? 1 : 0;
    // The upper bounds matter because these values are narrowed to int further down.
    if (ppSrc == nullptr || lSrcWidth <= 0 || lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || lSrcWidth > INT32_MAX ||
        lSrcHeight > INT32_MAX || lSrcBytesPerLine > INT32_MAX) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad srcImage.\n");
      result = -2;
      break;
    }
    // The IR plane and its stride must be given together or not at all; one without the other is
    // refused.
    if ((pIRImage == nullptr) != (lIRBytesPerLine < 1) || lIRBytesPerLine > INT32_MAX) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad pIRImage.\n");
      result = -2;
      break;
    }
    // The unsigned cast rejects negative channel sequences along with those above 5.
    if (lDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || (uint64_t)lSrcChannelSeq > 5 ||
        lXResolution < 50 || lYResolution < 50 || lXResolution > INT32_MAX || lYResolution > INT32_MAX) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -4;
      break;
    }
    if ((mode & 0x400) && (mode & 0x80)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Wrong settings.\n");
      result = -4;
      break;
    }
    // Two-side mode needs both faces, so it is refused without the duplex flag.
    if ((mode & 0x400) && !duplex) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Wrong settings.\n");
      result = -2;
      break;
    }
    // The unit divides the side range and the edge fills below, so zero has to be stopped here.
    if (pParams->lResolutionUnit < 1) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    if ((int64_t)nChannels * lSrcWidth > lSrcBytesPerLine || (pIRImage != nullptr && lIRBytesPerLine < lSrcWidth)) {
      /* rows shorter than the width say */
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad srcImage.\n");
      result = -2;
      break;
    }
    argError = false;
    const int W = (int)lSrcWidth, H = (int)lSrcHeight, bpl = (int)lSrcBytesPerLine;
    const int ch = (int)nChannels, seq = (int)lSrcChannelSeq, xres = (int)lXResolution, yres = (int)lYResolution;
    const int irbpl = pIRImage != nullptr ? (int)lIRBytesPerLine : 0;
    const bool rear = side == 1;
    // True for the second face of a pair, the case in which the front's recognition and turns are
    // carried over.
    const bool pairRear = duplex && rear;

    /* 3. Side range. */
    double dSideRange = (double)pSide->lDetectSideRange / (double)pParams->lResolutionUnit;
    // A floor for the side search. With a unit of 300, a range of 12 gives 0.04 and is raised to
    // 0.06, while 30 gives 0.1 and stays.
    if (dSideRange < 0.06) dSideRange = 0.06;

    /* 4. Start of a pair. */
    if (!duplex || !rear) {
      // Reached for a front or a single face. A rear skips this block, because clearing the state
      // would lose the sheet found on the front and the front's stored face.
      if (pParams->nIsFirstDoc) {
        CDC_LOG(kUnit, 3, "Reset CDCS function.\n");
        const int rr = cdcsResetCDCS();
        // Context 1 is set again after the reset, since the rest of the pass works in it.
        cdcSetContext(1);
        if (rr <= 0) {
          result = rr;
          break;
        }
      }
      s->IsCarrierSheet = 0;
      s->IsCSInvert = 0;
      s->CSLeftX = s->CSLeftY = s->CSRightX = s->CSRightY = 0;
      s->nCSFrontOffset = 0;
      // Both stored faces go here, so a merged pair has to be read out before the next front is
      // passed.
      cdcsFreeSideImage(&s->front);
      cdcsFreeSideImage(&s->rear);
      std::memset(&s->layout, 0, sizeof(s->layout));
    }

    /* 5. Settings. */
    const bool crop = (mode & 0x1) != 0, deskew = (mode & 0x2) != 0, switchBg = (mode & 0x8) != 0;
    // Taken anew from the settings on each call. Step 14 may clear it for a pair without a sheet,
    // and the later steps and the read follow the stored flag rather than the mode bit.
    s->nIsTwoSides = (mode & 0x400) ? 1 : 0;
    int cropWithin = 0;
    if (crop && !deskew && (mode & 0x800000)) {
      if (pParams->DetectDocType & 1)
        CDC_LOG(kUnit, 1, "Warning!! Disable DoCropWithinImage mode because of Taiwan ID card recognition.\n");
      else
        cropWithin = 1;
    }
    s->nIsNotTopAlignedDoc = ((mode & 0x200) && (mode & 0x2000000)) ? 1 : 0;
    // The sheet types are a six-bit mask; a value outside 0..63 counts as no type given.
    int typeBits = (int)pCarrier->CarrierSheetType;
    if (pCarrier->CarrierSheetType > 63 || pCarrier->CarrierSheetType < 0) typeBits = 0;
    // The order of the tests decides when several bits are set. 0x20009000 fails the first test
    // because 0x20000000 must be clear there, fails the second for lack of 0x400000, and ends as
    // mode 5.
    int darkMode = 0;
    if ((mode & 0x20009000) == 0x9000)
      darkMode = 3;
    else if ((mode & 0x401000) == 0x401000)
      darkMode = 4;
    else if ((mode & 0x20001000) == 0x20001000)
      darkMode = 5;
    else if (mode & 0x1000)
      darkMode = 1;
    // Dark modes apply only when crop and deskew are both asked for.
    if (!(crop && deskew)) darkMode = 0;
    // These three stay 0 outside two-side mode, so the pair steps can test them without looking at
    // the mode bits again.
    int stacked = 0, sideRecog = 0, invertReq = 0;
    if (s->nIsTwoSides) {
      stacked = (mode & 0x800) ? 1 : 0;
      sideRecog = (mode & 0x40000) ? 1 : 0;
      invertReq = ((mode & 0x40000) && (mode & 0x80000)) ? 1 : 0;
    }
    s->nChannels = ch;
    s->nChannelSeq = seq;
    s->nDepth = 8;
    s->nResolutionX = xres;
    s->nResolutionY = yres;

    /* 6. Turns. */
    if (!s->nIsTwoSides || (duplex && !rear)) {
      // The turns are fixed on the front or on a single face, so both faces of a pair are laid out
      // by one set.
      s->nRotateAngle = cdcsSnapAngle(pParams->lOrientationAngle);
      s->nFrontRotateAngle = cdcsSnapAngle(pCarrier->nFrontRotateAngle);
      s->nRearRotateAngle = cdcsSnapAngle(pCarrier->nRearRotateAngle);
    } else if (pairRear) {
      // On a rear the shared turn is left as the front set it, except that it drops to 0 when bit
      // 0x20000 is set and a sheet was found. Only the rear's own angle is read again.
      if ((mode & 0x20000) && s->IsCarrierSheet != 0) s->nRotateAngle = 0;
      s->nRearRotateAngle = cdcsSnapAngle(pCarrier->nRearRotateAngle);
    }
    s->nFrontVerticalNoFlip = pCarrier->nFrontVerticalNoFlip != 0 ? 1 : 0;
    s->nDoSetPaddedColor = (int)pParams->nDoSetPaddedColor;
    s->byFillR = (int)(pParams->byFillR & 0xFF);
    s->byFillG = (int)(pParams->byFillG & 0xFF);
    s->byFillB = (int)(pParams->byFillB & 0xFF);
    // Of the dark modes only 1 and 5 are kept in the state; the others are stored as 0.
    s->nDoErodeDarkBorder = (darkMode == 1 || darkMode == 5) ? darkMode : 0;
    const double unit = (double)pParams->lResolutionUnit;
    s->dEdgeFill_Top = pParams->lEdgeFill_Top / unit;
    s->dEdgeFill_Left = pParams->lEdgeFill_Left / unit;
    s->dEdgeFill_Right = pParams->lEdgeFill_Right / unit;
    s->dEdgeFill_Bottom = pParams->lEdgeFill_Bottom / unit;

    /* 7. Model. */
    CDC_LOG(kUnit, 4, "cdcCheckSeries\n");
    int series = 0;
    cdcCheckSeries(pParams->wVID, pParams->wPID, &series);
    CDC_LOG(kUnit, 4, "cdcCheckModelCS\n");
    double gapMin = 0, gapMax = 0;
    int DoBlackBGPassCrop = 0;
    // The type mask is passed by address, so the model check can change it. The recognition below
    // uses the mask as it stands after this call.
    cdcCheckModelCS((int)pParams->nDoInternalSettings, pParams->wVID, pParams->wPID, series, &typeBits, &gapMin,
                    &gapMax, &DoBlackBGPassCrop);
    // Switching the background turns the outward margin off, and with it the trimming after the
    // read and the evening out of the pair.
    const double twoSideMargin = (s->nIsTwoSides && !switchBg) ? 2.0 : 0.0;

    CDCInfo* I = cdcGetCDCInfo();
    CDCBgInfo* bg = cdcGetBgInfo();
    bool noDocument = false;
    int detResult = 1;
    bool detected = false;
    int mx = 0, my = 0;
    int keptBottomLeft = 0, keptBottom = 0;
    double angle = 0.0;
    CDCSSideImage* face = rear ? &s->rear : &s->front;
    // A flag is set for each edge whose shadow is zero. The order is top, left, right, bottom and
    // must match what cdcsSetCSParameters is given in the second look.
    const int cutFlags[4] = {pSide->lShadow_Top == 0, pSide->lShadow_Left == 0, pSide->lShadow_Right == 0,
                             pSide->lShadow_Bottom == 0};
    /* A face without a sheet, read on its own, whose paper runs off the
     * strip's end (a card off to one side of the feeder, its corner alone
     * at the paper sensor): the pass asks for the lines the engine's look
     * found it needs, and the read looks again over the strip and them. */
    int runOffLines = 0;
    double runOffAngle = 0.0;
    bool runOff = false;
    // Stores what the second look needs to size the face again without the caller's settings. The
    // lambda captures by reference, so it takes the request and side as they stand when it is
    // called.
    auto keepRunOff = [&]() {
      // The larger need wins: a request of 40 with 200 run-off lines becomes 200.
      request = std::max<int64_t>(request, runOffLines);
      CDCSRunOffLook& look = s->runOff;
      look.nPending = 1;
      look.nSide = side;
      look.nDarkMode = darkMode;
      std::memcpy(look.nCutFlags, cutFlags, sizeof(look.nCutFlags));
      look.nCropWithin = cropWithin;
      // The width and row count identify the strip. cdcsLookAgainBelowStrip refuses rows that do
      // not match them.
      look.nWidth = W;
      look.nStripRows = H;
      if (pfSkewedAngle != nullptr) *pfSkewedAngle = (float)runOffAngle;
      CDC_LOG(kUnit, 3, "The document runs off the strip's end. Request lines: %d\n", (int)request);
    };

    /* 8. Neither crop nor deskew: nothing to find. */
    if (!switchBg && !crop && !deskew) noDocument = true;

    if (!noDocument) {
      /* 9. The engine's record. */
      CDCParams rec;
      // Zeroing the record first means that fields not set below reach the engine as 0.
      std::memset(&rec, 0, sizeof(rec));
      rec.wVID = pParams->wVID;
      rec.wPID = pParams->wPID;
      rec.nDoInternalSettings = 1;
      rec.nAdaptiveMode = pParams->nAdaptiveMode;
      rec.nIsFirstDoc = pParams->nIsFirstDoc;
      rec.nBackgroundOnly = pParams->nBackgroundOnly;
      // Only these bits pass straight to the engine. Two-side mode, stacking, side recognition and
      // the sheet bits are handled by the pass itself, and the dark-mode bits are added again
      // below for modes 1 and 5 only.
      const int64_t passBits = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x4000 | 0x10000 |
                               0x100000 | 0x200000 | 0x8000000 | 0x10000000 | 0x40000000;
      int64_t m = mode & passBits;
      if ((mode & 0x4000000) && (mode & 0x20) && s->nIsNotTopAlignedDoc) m |= 0x4000000;
      if (darkMode == 1) m |= 0x1000;
      if (darkMode == 5) m |= 0x20001000;
      rec.nModeFlags = m;
      rec.lResolutionUnit = pParams->lResolutionUnit;
      // About a thirtieth of the unit, rounded: a unit of 300 gives 9.99 + 0.5, so 10, and 1000
      // gives 33.
      rec.lEOPGap = (int64_t)(0.0333 * pParams->lResolutionUnit + 0.5);
      rec.nDoSetPaddedColor = pParams->nDoSetPaddedColor;
      rec.byFillR = pParams->byFillR;
      rec.byFillG = pParams->byFillG;
      rec.byFillB = pParams->byFillB;
      rec.lExtraCrop_Top = pParams->lExtraCrop_Top;
      rec.lExtraCrop_Left = pParams->lExtraCrop_Left;
      rec.lExtraCrop_Right = pParams->lExtraCrop_Right;
      rec.lExtraCrop_Bottom = pParams->lExtraCrop_Bottom;
      rec.lExtraCropCompensationDocMax = pParams->lExtraCropCompensationDocMax;
      rec.lExtraCropCompensation = pParams->lExtraCropCompensation;
      rec.lEdgeFill_Top = pParams->lEdgeFill_Top;
      rec.lEdgeFill_Left = pParams->lEdgeFill_Left;
      rec.lEdgeFill_Right = pParams->lEdgeFill_Right;
      rec.lEdgeFill_Bottom = pParams->lEdgeFill_Bottom;
      rec.DetectDocType = pParams->DetectDocType;
      rec.DetectDocLong = pParams->DetectDocLong;
      rec.DetectDocShort = pParams->DetectDocShort;
      rec.DetectDocBorderL = pParams->DetectDocBorderL;
      rec.DetectDocBorderS = pParams->DetectDocBorderS;
      // The turn is kept from the engine here because the pass applies its own through the state
      // when it computes the output size.
      rec.lOrientationAngle = 0;
      rec.nGetRotateAngle = 0;
      rec.nDoRoughCrop = 0;
      // Rough crop needs type bits 1 and 4 together, or bit 8 alone. A mask of 5 or 8 sets it, a
      // mask of 4 does not.
      rec.DoRoughCropForCS = ((typeBits & 5) == 5) ? 1 : ((typeBits & 8) ? 1 : 0);

      /* 10. Detection. */
      CDC_LOG(kUnit, 4, "OVCropDeskewCont_2D\n");
      // Stands in when the caller gives no bad-pixel record, so the engine has one to work with.
      CDCBadPixelInfo localBad{1, 0};
      long dReq = 0, dX = 0, dY = 0, dW = 0, dH = 0;
      detResult = OVCropDeskewCont_2D(&rec, pSide, ppSrc, 8, ch, seq, W, H, bpl, xres, yres, pIRImage, irbpl,
                                      pBadPixels != nullptr ? pBadPixels : &localBad, nullptr, &dReq, &dX, &dY, &dW,
                                      &dH);
      // The engine call may leave another context selected, so context 1 is set and both record
      // pointers are fetched again before they are used.
      cdcSetContext(1);
      I = cdcGetCDCInfo();
      bg = cdcGetBgInfo();
      detected = true;
      request = dReq;
      // The angle and bottom positions are copied out now because SizeFace writes them back after
      // the terminate state is set.
      angle = CDC_SIDE(I, dAngleLast, side);
      if (pfSkewedAngle != nullptr) *pfSkewedAngle = (float)angle;
      keptBottomLeft = CDC_SIDE(I, nLastImageBottomLeftPos, side);
      keptBottom = CDC_SIDE(I, nLastImageBottomPos, side);
      /* the engine asks for a second look only for a document it sized,
       * outside page mode and without an IR plane */
      runOff = cdcGetRunOffPass(&runOffLines, &runOffAngle) != 0 && s->IsCarrierSheet == 0;

      /* 11. Backing. */
      CDC_LOG(kUnit, 4, "cdcsGetCSParameters\n");
      const int measured = CDC_SIDE(bg, DoGetBackground, side), level = CDC_SIDE(bg, BackgroundVal, side);
      // The backing is kept per side, so measuring the rear does not overwrite the front's value.
      if (rear) {
        s->nDoGetBackgroundB = measured;
        s->nBackgroundValB = level;
      } else {
        s->nDoGetBackgroundA = measured;
        s->nBackgroundValA = level;
      }
      // A measured backing of 31 or more cancels the rough flag and so lets the T3T4 recognition
      // run. An unmeasured backing keeps the flag as the type mask set it.
      const int roughFlag = (measured && level >= 31) ? 0 : (int)rec.DoRoughCropForCS;
      // Without a sized document there is nothing to recognise. The margin is cleared so that no
      // earlier value remains for this side.
      if (detResult != 1 || dW <= 0 || dH <= 0) {
        noDocument = true;
        CDC_SIDE(I, dIDCardMargin, side) = 0.0;
      } else {
        /* 12. Recognition. */
        int code = s->IsCarrierSheet;
        unsigned inv = (unsigned)s->IsCSInvert, black = 0;
        unsigned lx = (unsigned)s->CSLeftX, ly = (unsigned)s->CSLeftY, rx = (unsigned)s->CSRightX,
                 ry = (unsigned)s->CSRightY;
        double ptn = s->CSPtnHeight;
        // With recognition off, the pattern height is this fixed value instead of the stored one,
        // though it is not saved to the state.
        if (!(mode & 0x200)) ptn = 0.835;
        if (mode & 0x200) {
          const int d1 = duplex ? 1 : 0;
          int rc = 1;
          // The recognisers run as a chain, each taking a face still at 0 or already carrying a
          // code of its own. A rear whose front gave 17 skips T6, runs T5 and, if the code stays
          // 17, skips the rest. A result of 0 or less stops the chain.
          if (code == 0 || code == 32) {
            CDC_LOG(kUnit, 4, "cdcsCSRecognition_T6\n");
            rc = cdcsCSRecognition_T6(0, side, d1, typeBits, &code, &inv, &black, &lx, (double)dW / xres,
                                      (double)dH / yres, &ly, &rx, &ry, &ptn);
          }
          if (rc > 0 && (code == 0 || code == 17)) {
            CDC_LOG(kUnit, 4, "cdcsCSRecognition_T5\n");
            rc = cdcsCSRecognition_T5(0, side, d1, typeBits, &code, &inv, &lx, &ly, &rx, &ry, &ptn);
          }
          if (rc > 0 && code == 0 && roughFlag == 0) {
            CDC_LOG(kUnit, 4, "cdcsCSRecognition_T3T4\n");
            rc = cdcsCSRecognition_T3T4(side, d1, typeBits, &code, &inv, &lx, &ly, &rx, &ry, &ptn);
          }
          if (rc > 0 && code <= 2) {
            CDC_LOG(kUnit, 4, "cdcsCSRecognition_T1T2\n");
            // This recogniser is given one type at most: a mask above 2 is cut to 1 if bit 1 is
            // set, otherwise to 2. So 63 becomes 1 and 6 becomes 2.
            const int bits12 = typeBits <= 2 ? typeBits : ((typeBits & 1) ? 1 : 2);
            rc = cdcsCSRecognition_T1T2(0, side, d1, bits12, &code, &inv, &lx, &ly, &rx, &ry, &ptn);
          }
          if (rc <= 0) {
            // Leaving here skips SizeFace, so the terminate state is still to be set in the exit
            // block.
            result = rc;
            outW = outH = originX = originY = outReady = 0;
            terminateDone = false;
            break;
          }
          // The rear sees the sheet mirrored, so the front's edges are reflected in the sample
          // width and the mean shift of both edges is kept. With width 1000, front edges 100 and
          // 900 and rear edges 110 and 906, the shifts are 10 and 6 and the offset is (16 + 1) >>
          // 1 = 8.
          if (pairRear && code != 0 && s->IsCarrierSheet != 0 && (code != 32 || black == 0))
            s->nCSFrontOffset = (((int)lx - (I->SampleWidth - s->CSRightX)) + ((int)rx - (I->SampleWidth - s->CSLeftX)) +
                                 1) >> 1;
          /* 13. Storing the recognition. */
          if (!pairRear) {
            // A front or single face always stores its findings, even a code of 0. The invert flag
            // has meaning only for a pair and is stored as 0 otherwise.
            s->IsCarrierSheet = code;
            s->IsCSInvert = s->nIsTwoSides ? (int)inv : 0;
            s->CSLeftX = (int)lx;
            s->CSLeftY = (int)ly;
            s->CSRightX = (int)rx;
            s->CSRightY = (int)ry;
          } else if ((typeBits & 32) && (code == 0 || code == 32)) {
            // A rear replaces the front's result only here, for type bit 32 with code 0 or 32. The
            // edges are turned back to the front's view: with width 1000, rear edges 110 and 906
            // and offset 8, left becomes 102 and right 898. The two Y values swap sides with them.
            s->IsCarrierSheet = code;
            s->CSLeftX = I->SampleWidth - (int)rx + s->nCSFrontOffset;
            s->CSRightX = I->SampleWidth - (int)lx + s->nCSFrontOffset;
            s->CSLeftY = (int)ry;
            s->CSRightY = (int)ly;
          }
          // Without a sheet the last pattern height is kept for later faces.
          if (s->IsCarrierSheet != 0) s->CSPtnHeight = ptn;
        }
        const int faceCode = code;
        const int pocketOpt = (faceCode != 32 && (mode & 0x2000)) ? 1 : 0;
        const int blackSheet = faceCode == 32 ? (int)black : 0;

        /* 14. Pair decisions. */
        if (mode & 0x20000) {
          // With bit 0x20000 a pair without a sheet falls back to single faces, so the rest of
          // this pass sizes the face instead of storing it. With a sheet, the front drops the
          // shared turn, as step 6 does for the rear.
          if (s->IsCarrierSheet == 0) {
            s->nIsTwoSides = 0;
            stacked = 0;
          } else if (!rear) {
            s->nRotateAngle = 0;
          }
        }
        if (s->nIsTwoSides) {
          // When the caller names the side order, it replaces the one recognised from the sheet.
          if (sideRecog) s->IsCSInvert = invertReq;
          // Adds a half turn for a stacked pair that is not inverted: 0 becomes 180, and 270
          // becomes (270 + 540) % 360 = 90. It is done on the front only, so the rear does not
          // turn the pair back.
          if (!rear && stacked && pParams->nGetRotateAngle && s->IsCSInvert == 0)
            s->nRotateAngle = (s->nRotateAngle + 540) % 360;
        }

        /* 15. The document inside the sheet. */
        if (s->IsCarrierSheet != 0) {
          // A measured backing below 24 counts as black, and the pocket option is then switched
          // off in the call below.
          const int blackBacking = (measured && level < 24) ? 1 : 0;
          double pocket = 0.0;
          CDC_LOG(kUnit, 4, "cdcsCSCropDeskew\n");
          const int rc = cdcsCSCropDeskew(&pocket, side, duplex ? 1 : 0, irbpl > 0 ? 1 : 0, DoBlackBGPassCrop,
                                          blackBacking, blackBacking ? 0 : pocketOpt, s->nIsTwoSides, dSideRange,
                                          s->CSPtnHeight, s->IsCarrierSheet, blackSheet, s->nIsNotTopAlignedDoc,
                                          s->CSLeftX, s->CSLeftY, s->CSRightX, s->CSRightY, s->nCSFrontOffset);
          if (rc <= 0) {
            result = rc;
            break;
          }
          if (!(mode & 0x10)) {
            // The pocket depth is turned into rows at the vertical resolution and added to the
            // kept bottom positions. Bit 0x10 leaves it out.
            const int grow = (int)(yres * pocket + 0.5);
            keptBottomLeft += grow;
            keptBottom += grow;
          }
          // A further fifth of the vertical resolution is added for any sheet: at 300 this is 60
          // rows.
          keptBottomLeft += (int)(yres * 0.2 + 0.5);
          keptBottom += (int)(yres * 0.2 + 0.5);
        } else {
          WidenToSideSearches(I);
        }

        /* 16 to 18. Final parameters, identity-card margin, output size. */
        int req = 0, ow = 0, oh = 0;
        const int rs = SizeFace(s, side, darkMode, cutFlags, W, H, twoSideMargin, cropWithin, xres, yres,
                                keptBottomLeft, keptBottom, angle, &req, &ow, &oh);
        // The request from the size step replaces the one from the detection, since the borders
        // have moved since then.
        request = req;
        // SizeFace has already set the terminate state, and a second call in the exit block could
        // undo the positions and angle it wrote back.
        terminateDone = true;
        double& margin = CDC_SIDE(I, dIDCardMargin, side);
        if (ow <= 0 || oh <= 0) {
          noDocument = true;
          margin = 0.0;
        } else if (!s->nIsTwoSides) {
          const CDCOutputInfo* out = cdcGetOutputInfo();
          // The crop position is turned by the skew angle, given in degrees, to find the origin.
          // At angle 0 it is simply X and Y rounded. With X 100, Y 50 and 2 degrees, the origin is
          // 102 and 46.
          const double a = angle * 0.01745329;
          const double X = out->CropPosX_Beg, Y = out->CropPosY_Beg;
          originX = (int64_t)(X * std::cos(a) - Y * std::sin(-a) + 0.5);
          originY = (int64_t)(X * std::sin(-a) + Y * std::cos(a) + 0.5);
          outW = ow;
          outH = oh;
          outReady = 1;
          result = rs;
          // The sizes found so far stand as they are; the call only adds the request and the note
          // that lets the read look again.
          if (runOff && s->IsCarrierSheet == 0) keepRunOff();
        } else {
          cdcsFreeSideImage(face);
          // One block holds the colour rows and, after them, the IR rows, both without padding
          // bytes. A 2400 x 3000 face of three channels with IR takes 3000 * (7200 + 2400) =
          // 28,800,000 bytes.
          const int64_t fbpl = (int64_t)ow * ch;
          const int64_t firbpl = irbpl > 0 ? ow : 0;
          const uint64_t size = (uint64_t)oh * (uint64_t)(fbpl + firbpl);
          unsigned char* block = (unsigned char*)cdcAllocInternal(nullptr, size);
          if (block == nullptr) {
            CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
            result = -9;
            // The face was freed above, so it holds no stale image when memory runs out.
            break;
          }
          face->pbyBuffer = block;
          face->pbyImage = block;
          face->pbyIRImage = firbpl > 0 ? block + (int64_t)oh * fbpl : nullptr;
          face->nImageWidth = ow;
          face->nImageHeight = oh;
          face->nBytesPerLine = (int)fbpl;
          face->nIRBytesPerLine = (int)firbpl;
          /* the merge cleans the edges instead of the read */
          const int keptErode = I->DoErodeDarkBorder;
          const double kT = I->EdgeFillT, kL = I->EdgeFillL, kR = I->EdgeFillR, kB = I->EdgeFillB;
          if (keptErode == 1 || keptErode == 2 || keptErode == 5) {
            I->DoErodeDarkBorder = 0;
            I->EdgeFillT = I->EdgeFillL = I->EdgeFillR = I->EdgeFillB = 0.0;
          }
          CDC_LOG(kUnit, 4, "OVReadCDCImage_2D\n");
          int64_t pad[3] = {0, 0, 0};
          unsigned char irPad = 255;
          long padDoc = 0, rw = 0, rh = 0;
          const int rr = OVReadCDCImage_2D(ppSrc, nullptr, face->pbyImage, pad, 8, ch, seq, seq, W, H, 0, bpl,
                                           (int)fbpl, pIRImage, nullptr, face->pbyIRImage, &irPad, irbpl,
                                           (int)firbpl, &padDoc, nullptr, &rw, &rh, nullptr);
          cdcSetContext(1);
          // The record pointer is fetched again so that the kept settings are put back into the
          // current record.
          I = cdcGetCDCInfo();
          face->byIRPadVal = irPad;
          for (int k = 0; k < 3; ++k) face->nPadVal[k] = (int)pad[k];
          face->nDoPadDocBGColor = padDoc != 0 ? 1 : 0;
          I->DoErodeDarkBorder = keptErode;
          I->EdgeFillT = kT, I->EdgeFillL = kL, I->EdgeFillR = kR, I->EdgeFillB = kB;
          if (rr <= 0) {
            // A face that could not be drawn is released, so the pair never uses a half-written
            // image.
            cdcsFreeSideImage(face);
            result = rr;
            break;
          }
          // The size the read reports replaces the computed one. The strides keep the allocated
          // width, so rows are still found correctly if the image is narrower.
          face->nImageWidth = (int)rw;
          face->nImageHeight = (int)rh;
          face->nIsReady = 1;
          if (ch != 4)
            DebugSaveImage(0x80000001u, face->pbyImage, face->nImageWidth, face->nImageHeight, face->nBytesPerLine,
                           ch == 1 ? 2 : 4, xres, yres,
                           rear ? "OVM2S_0002_pOutputSide.tif" : "OVM2S_0001_pOutputSide.tif");
          if (twoSideMargin > 0) {
            // The margin is cut from each of the four edges: at 300 per inch, 600 pixels a side.
            mx = (int)(xres * twoSideMargin);
            my = (int)(yres * twoSideMargin);
            /* never more than the face holds */
            if (2 * mx >= face->nImageWidth) mx = (face->nImageWidth - 1) / 2;
            if (2 * my >= face->nImageHeight) my = (face->nImageHeight - 1) / 2;
            if (mx < 0) mx = 0;
            if (my < 0) my = 0;
            face->nImageWidth -= 2 * mx;
            face->nImageHeight -= 2 * my;
            // Only the image pointer moves inward. The buffer pointer still marks the start of the
            // block, which is what has to be freed, and the trimmed pixels remain there for
            // cdcsEvenOutPair.
            face->pbyImage = face->pbyBuffer + (int64_t)mx * ch + (int64_t)my * face->nBytesPerLine;
            if (face->pbyIRImage != nullptr) face->pbyIRImage += (int64_t)mx + (int64_t)my * face->nIRBytesPerLine;
            face->nTrimX = mx;
            face->nTrimY = my;
          }
        }
      }
    }

    /* 19. No document. */
    if (noDocument) {
      // The sheet state is cleared as well, so a rear cannot carry on with a sheet from a front
      // whose document was not found.
      request = 0;
      s->IsCarrierSheet = 0;
      s->IsCSInvert = 0;
      s->CSLeftX = s->CSLeftY = s->CSRightX = s->CSRightY = 0;
      s->nCSFrontOffset = 0;
      s->nIsNoDocument = 1;
      // A single face without a document is given out as the whole strip, with origin 0.
      if (!s->nIsTwoSides) {
        outW = W;
        outH = H;
        originX = originY = 0;
        outReady = 1;
        // Detection that was skipped, or that ran well but gave no size, counts as success. Any
        // other detection result is passed on, such as 2.
        result = (!detected || detResult == 1) ? 1 : detResult;
        /* too little of it in the strip to size it: the whole strip stands
         * unless the read is given the lines below */
        if (runOff && detResult == 2) keepRunOff();
        break;
      }
      // In a pair the face must still exist for the merge, so it is set from the strip itself and
      // padded with the caller's fill colour.
      CDC_LOG(kUnit, 4, "cdcsSetCSImage_2D\n");
      const int rs = cdcsSetCSImage_2D(face, ppSrc, ch, W, H, bpl, pIRImage, irbpl);
      if (rs <= 0) {
        result = rs;
        break;
      }
      face->nDoPadDocBGColor = 0;
      SetFillPad(s, ch, face->nPadVal);
      face->byIRPadVal = 255;
      // Nothing was trimmed from this face, so evening out the pair cannot widen it past its own
      // pixels.
      face->nTrimX = face->nTrimY = 0;
    }

    /* 20. The pair. */
    if (s->nIsTwoSides) {
      // An inverted sheet puts the rear first. The order matters below: a narrow first face widens
      // to the left, a second one to the right.
      CDCSSideImage* first = s->IsCSInvert ? &s->rear : &s->front;
      CDCSSideImage* second = s->IsCSInvert ? &s->front : &s->rear;
      // This has to come before the size step, which lays out the pair from the sizes of the
      // faces.
      if (!switchBg) cdcsEvenOutPair(s, first, second, stacked);
      CDC_LOG(kUnit, 4, "cdcsGetCSSize\n");
      const int rl = cdcsGetCSSize(s, first, second, &s->layout, stacked);
      if (rl == 1) {
        outReady = 1;
        outW = s->layout.nWidth;
        outH = s->layout.nHeight;
        result = 1;
      } else {
        // Any other answer becomes the result with no size. For the front of a pair the exit block
        // accepts a positive one, because the rear is still to come.
        result = rl;
        outW = outH = 0;
      }
    }
  } while (false);

  /* 21. Exit. */
  if (!terminateDone) cdcSetCSTerminateState(argError ? 0 : side);
  // A failed pass leaves no second look pending, and without one the engine's own note is dropped
  // too, so the two stay in step.
  if (result <= 0) std::memset(&s->runOff, 0, sizeof(s->runOff));
  if (!s->runOff.nPending) cdcClearRunOffPass();
  // Bit 0x10 suppresses any request for more lines, whichever step made it.
  if (mode & 0x10) request = 0;
  if (outW <= 0 || outH <= 0) {
    outReady = 0;
    // A positive result without a size is normal for the front of a pair still in two-side mode.
    // For any other face it is turned into -102.
    const bool frontOfPair = s->nIsTwoSides && duplex && side == 0;
    if (result > 0 && !frontOfPair) {
      CDC_LOG(kUnit, 1, "Error!! No output image.\n");
      result = -102;
    }
  }
  if (result <= 0) outReady = 0;
  if (plOutputReady != nullptr) *plOutputReady = outReady;
  if (plSrcRequestLines != nullptr) *plSrcRequestLines = request;
  if (plOriginX != nullptr) *plOriginX = originX;
  if (plOriginY != nullptr) *plOriginY = originY;
  if (plDstWidth != nullptr) *plDstWidth = outW;
  if (plDstHeight != nullptr) *plDstHeight = outH;
  cdcSetContext(0);
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  return result;
}

// Builds a table of row pointers over a contiguous buffer and runs the row-pointer form on it. The
// pixels are not copied, so the buffer must stay valid during the call.
int OVCarrierSheet(const CDCSCarrierParams* pCarrier, const CDCParams* pParams, const CDCSideParams* pSide,
                   unsigned char* pSrc, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                   int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lXResolution,
                   int64_t lYResolution, unsigned char* pIRImage, int64_t lIRBytesPerLine, int64_t* plOutputReady,
                   CDCBadPixelInfo* pBadPixels, float* pfSkewedAngle, int64_t* plSrcRequestLines, int64_t* plOriginX,
                   int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight) {
  // Only what the table needs is checked here; the remaining arguments are left to the called
  // form. The outputs are not written on these early returns.
  if (pSrc == nullptr || lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || lSrcHeight > INT32_MAX) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  const uint64_t size = (uint64_t)lSrcHeight * sizeof(unsigned char*);
  unsigned char** rows = (unsigned char**)cdcAllocInternal(nullptr, size);
  if (rows == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
    return -9;
  }
  for (int64_t i = 0; i < lSrcHeight; ++i) rows[i] = pSrc + i * lSrcBytesPerLine;
  const int r = OVCarrierSheet_2D(pCarrier, pParams, pSide, rows, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lDepth,
                                  nChannels, lSrcChannelSeq, lXResolution, lYResolution, pIRImage, lIRBytesPerLine,
                                  plOutputReady, pBadPixels, pfSkewedAngle, plSrcRequestLines, plOriginX, plOriginY,
                                  plDstWidth, plDstHeight);
  // The table is released on success and failure alike.
  FreeMemoryInternal(rows);
  return r;
}

// Draws the single face sized by the last OVCarrierSheet_2D into the caller's buffer. It reads the
// shared state, so the pass for that face must have run first and the source must be the same
// strip.
int OVReadCDCSImage_2D(unsigned char** ppSrc, unsigned char** ppSrcReq, unsigned char* pDst,
                       int64_t* plDstImagePadVal, int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq,
                       int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcHeightReq,
                       int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine, unsigned char* pIRImage,
                       unsigned char* pIRImageReq, unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal,
                       int64_t lIRBytesPerLine, int64_t lIRDstBytesPerLine, int64_t* plDoPadDocBGColor,
                       int64_t* plDetectedDocType, int64_t* plDstWidth, int64_t* plDstHeight,
                       int64_t* pnHaveCutCorners) {
  CDC_LOG(kUnit, 3, "In\n");
  cdcSetContext(1);
  const CDCSState* s = cdcsGetState();
  int result;
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  // Faces of a pair were already drawn by the pass and are read through the merge, so the call is
  // refused with -6.
  if (s->nIsTwoSides) {
    CDC_LOG(kUnit, 1, "Error!! Wrong calling sequence.\n");
    result = -6;
  } else if (lDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || (uint64_t)lSrcChannelSeq > 5 ||
             (uint64_t)lDstChannelSeq > 5) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    result = -4;
  } else if (cdcGetCDCInfo()->IsNoOutput == 0 && (pDst == nullptr || lDstBytesPerLine <= 0)) {
    // Without a usable buffer the call answers 1 and writes no output, unless the engine is set to
    // give none.
    CDC_LOG(kUnit, 1, "Warning!! No output image buffer.\n");
    result = 1;
  } else if (!fits(lSrcWidth) || !fits(lSrcHeight) || !fits(lSrcHeightReq) || !fits(lSrcBytesPerLine) ||
             !fits(lDstBytesPerLine) || !fits(lIRBytesPerLine) || !fits(lIRDstBytesPerLine)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    result = -2;
  } else if (s->nIsNoDocument) {
    // The pass chose the whole strip, so the page reset road is taken instead of the engine's
    // read. Here the document type, size and corner outputs are not written; the caller goes by
    // the size from the pass.
    CDC_LOG(kUnit, 4, "cdcResetCDCPage_2D\n");
    result = cdcResetCDCPage_2D(ppSrc, pDst, 8, (int)nChannels, (int)lSrcChannelSeq, (int)lDstChannelSeq,
                                (int)lSrcWidth, (int)lSrcHeight, (int)lSrcBytesPerLine, (int)lDstBytesPerLine, pIRImage,
                                pIRDst, (int)lIRBytesPerLine, (int)lIRDstBytesPerLine);
    if (plDoPadDocBGColor != nullptr) *plDoPadDocBGColor = 0;
    int pad[3];
    SetFillPad(s, (int)nChannels, pad);
    if (plDstImagePadVal != nullptr)
      for (int k = 0; k < 3; ++k) plDstImagePadVal[k] = pad[k];
    if (pbyIRDstImagePadVal != nullptr) *pbyIRDstImagePadVal = 255;
  } else {
    CDC_LOG(kUnit, 4, "OVReadCDCImage_2D\n");
    // The engine writes through long pointers, so locals take its values and are copied to the
    // 64-bit outputs only when the read succeeds.
    long padDoc = 0, docType = 0, w = 0, h = 0, cut = 0;
    result = OVReadCDCImage_2D(ppSrc, ppSrcReq, pDst, plDstImagePadVal, 8, (int)nChannels, (int)lSrcChannelSeq,
                               (int)lDstChannelSeq, (int)lSrcWidth, (int)lSrcHeight, (int)lSrcHeightReq,
                               (int)lSrcBytesPerLine, (int)lDstBytesPerLine, pIRImage, pIRImageReq, pIRDst,
                               pbyIRDstImagePadVal, (int)lIRBytesPerLine, (int)lIRDstBytesPerLine, &padDoc, &docType,
                               &w, &h, &cut);
    if (result > 0) {
      if (plDoPadDocBGColor != nullptr) *plDoPadDocBGColor = padDoc;
      if (plDetectedDocType != nullptr) *plDetectedDocType = docType;
      if (plDstWidth != nullptr) *plDstWidth = w;
      if (plDstHeight != nullptr) *plDstHeight = h;
      // Any nonzero corner answer is reduced to 1.
      if (pnHaveCutCorners != nullptr) *pnHaveCutCorners = cut != 0 ? 1 : 0;
    }
  }
  cdcSetContext(0);
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  return result;
}

// The plain-buffer form of the read: it makes row pointers for the strip and for the rows below
// it, then calls the row-pointer form.
int OVReadCDCSImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char* pDst, int64_t* plDstImagePadVal,
                    int64_t lDepth, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lDstChannelSeq,
                    int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcHeightReq, int64_t lSrcBytesPerLine,
                    int64_t lDstBytesPerLine, unsigned char* pIRImage, unsigned char* pIRImageReq,
                    unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal, int64_t lIRBytesPerLine,
                    int64_t lIRDstBytesPerLine, int64_t* plDoPadDocBGColor, int64_t* plDetectedDocType,
                    int64_t* plDstWidth, int64_t* plDstHeight, int64_t* pnHaveCutCorners) {
  if (pSrc == nullptr || lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || lSrcHeight > INT32_MAX ||
      lSrcHeightReq > INT32_MAX) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // The rows below count only with both a buffer and a positive row count. If they disagree, all
  // of it is dropped, IR rows included, and the read goes on with the strip alone.
  if ((pSrcReq == nullptr) != (lSrcHeightReq <= 0)) {
    CDC_LOG(kUnit, 1, "Warning!! Wrong bottom image, set null image.\n");
    pSrcReq = nullptr;
    lSrcHeightReq = 0;
    pIRImageReq = nullptr;
  }
  // One allocation serves both parts: the strip's pointers first, then those of the rows below,
  // which use the same stride.
  const int64_t rowsN = lSrcHeight + (pSrcReq != nullptr ? lSrcHeightReq : 0);
  const uint64_t size = (uint64_t)rowsN * sizeof(unsigned char*);
  unsigned char** rows = (unsigned char**)cdcAllocInternal(nullptr, size);
  if (rows == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
    return -9;
  }
  for (int64_t i = 0; i < lSrcHeight; ++i) rows[i] = pSrc + i * lSrcBytesPerLine;
  unsigned char** req = pSrcReq != nullptr ? rows + lSrcHeight : nullptr;
  for (int64_t i = 0; req != nullptr && i < lSrcHeightReq; ++i) req[i] = pSrcReq + i * lSrcBytesPerLine;
  const int r = OVReadCDCSImage_2D(rows, req, pDst, plDstImagePadVal, lDepth, nChannels, lSrcChannelSeq,
                                   lDstChannelSeq, lSrcWidth, lSrcHeight, lSrcHeightReq, lSrcBytesPerLine,
                                   lDstBytesPerLine, pIRImage, pIRImageReq, pIRDst, pbyIRDstImagePadVal,
                                   lIRBytesPerLine, lIRDstBytesPerLine, plDoPadDocBGColor, plDetectedDocType, plDstWidth,
                                   plDstHeight, pnHaveCutCorners);
  FreeMemoryInternal(rows);
  return r;
}

// Repeats the search over the strip plus the rows given below it, then sizes the face again.
// Returns 1 with the rows used and the new size, 0 when no look is pending or the rows do not fit
// the noted strip, -102 when no size results, or the engine's own answer. The three outputs are
// written only on 1.
int cdcsLookAgainBelowStrip(unsigned char** ppRows, int64_t lStripRows, int64_t lGiven, int64_t lSrcWidth,
                            int64_t lSrcBytesPerLine, int64_t nChannels, int64_t lSrcChannelSeq, int64_t lXResolution,
                            int64_t lYResolution, int64_t* plUsed, int64_t* plDstWidth, int64_t* plDstHeight) {
  CDC_LOG(kUnit, 3, "In\n");
  CDCSState* s = cdcsGetState();
  // The note is copied and cleared at once, so each one serves a single attempt, whether or not it
  // succeeds.
  const CDCSRunOffLook look = s->runOff;
  std::memset(&s->runOff, 0, sizeof(s->runOff));
  cdcSetContext(1);
  // Rows of another strip would not match the borders the engine kept, so the width and the
  // strip's row count must equal those noted. The total is bounded by the engine's line limit.
  if (!look.nPending || ppRows == nullptr || lGiven < 1 || plUsed == nullptr || plDstWidth == nullptr ||
      plDstHeight == nullptr || lStripRows != look.nStripRows || lSrcWidth != look.nWidth ||
      lStripRows + lGiven > kCDCMaxStripLines || lSrcBytesPerLine > INT32_MAX || lXResolution > INT32_MAX ||
      lYResolution > INT32_MAX) {
    cdcClearRunOffPass();
    cdcSetContext(0);
    CDC_LOG(kUnit, 3, "MSGOut: %d\n", 0);
    return 0;
  }
  const int xres = (int)lXResolution, yres = (int)lYResolution, W = (int)lSrcWidth;
  int used = 0;
  long dw = 0, dh = 0;
  CDC_LOG(kUnit, 4, "cdcDetectAgainBelowStrip\n");
  int result = cdcDetectAgainBelowStrip(ppRows, (int)lStripRows, (int)lGiven, W, (int)lSrcBytesPerLine,
                                        (int)nChannels, (int)lSrcChannelSeq, xres, yres, &used, &dw, &dh);
  if (result == 1) {
    /* The pass's steps for a face without a sheet, over the rows used. */
    CDCInfo* I = cdcGetCDCInfo();
    const int side = look.nSide;
    // These are read before SizeFace, which sets the terminate state and then needs them to write
    // back.
    const double angle = CDC_SIDE(I, dAngleLast, side);
    const int keptBottomLeft = CDC_SIDE(I, nLastImageBottomLeftPos, side);
    const int keptBottom = CDC_SIDE(I, nLastImageBottomPos, side);
    WidenToSideSearches(I);
    int req = 0, ow = 0, oh = 0;
    // The height is the strip plus only the rows the engine used, not all that were given. The
    // two-side margin is 0 because a look is noted for single faces only.
    SizeFace(s, side, look.nDarkMode, look.nCutFlags, W, (int)lStripRows + used, 0.0, look.nCropWithin, xres, yres,
             keptBottomLeft, keptBottom, angle, &req, &ow, &oh);
    if (ow <= 0 || oh <= 0) {
      CDC_SIDE(I, dIDCardMargin, side) = 0.0;
      CDC_LOG(kUnit, 1, "Error!! No output image.\n");
      result = -102;
    } else {
      // The pass may have marked the face as having no document. Clearing that sends the following
      // read through the engine instead of the whole-strip road.
      s->nIsNoDocument = 0;
      *plUsed = used;
      *plDstWidth = ow;
      *plDstHeight = oh;
      CDC_LOG(kUnit, 3, "Out: %d of %d rows below used, OutWidth=%d, OutHeight=%d\n", used, (int)lGiven, ow, oh);
    }
  }
  cdcSetContext(0);
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  return result;
}

// Nonzero between a pass that noted a run-off and the second look, or the next pass, that takes
// the note away.
int cdcsRunOffLookPending(void) { return cdcsGetState()->runOff.nPending; }

// Hands the rows below the strip to the engine's input record as the top of the next image,
// without an IR plane. Null, empty or oversized input is ignored without an error, and the context
// is set to 0 afterwards.
void cdcsKeepRowsBelow(unsigned char** ppRows, int64_t lRows, int64_t lBytesPerLine, int64_t lRowBytes) {
  if (ppRows == nullptr || lRows < 1 || lRows > INT32_MAX || lBytesPerLine > INT32_MAX || lRowBytes > INT32_MAX)
    return;
  cdcSetContext(1);
  cdcSetTopImageNext(cdcGetInputInfo(), ppRows, (int)lRows, (int)lBytesPerLine, (int)lRowBytes, nullptr, 0);
  cdcSetContext(0);
}
