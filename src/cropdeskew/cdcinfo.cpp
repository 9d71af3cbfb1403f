/*
 * cdcinfo.cpp - clearing and setting the engine's context records
 *
 *   Clearing   cdcDeleteInputInfo, cdcDeleteCDCInfo, cdcDeleteDocInfo,
 *              cdcDeleteOutputInfo, cdcResetInfo
 *   Setting    cdcSetPaddingInfo, cdcSetCSTerminateState
 *              cdcSetScanInfo (with the join of the carried rows),
 *              cdcSetBackgroundInfo
 *
 * Only the kept tails and requested rows of both sides, the backing fields
 * and the per-side history survive from one call to the next; the deletes
 * free everything else a call built. A reset returns one side to the state
 * in which it has no backing and its next detection call measures one.
 *
 * The join puts the rows directly above the current strip into one block:
 * the tail of the side's previous strip, then the rows the previous output
 * call asked for below it. Rows are copied in OpenMP regions, split in
 * contiguous blocks; each row lands in one place whatever the thread count.
 */
#include "cropdeskew/cdcinfo.h"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "frame/memory.h"
#include "toolkit/parallel.h"

namespace {

// Each log line of this file carries this unit name. FreeBlock and JoinCarriedStrip log through
// CDC_LOG_AS with the name cdcSetScanInfo, so their messages appear under the public call that ran
// them.
constexpr const char* kUnit = "CDCInfoSettings";

/* Frees a record's block, logs it under its record-qualified name and
 * leaves the pointer null. */
#define CDC_FREE(func, rec, field)                                                           \
  do {                                                                                       \
    if ((rec)->field != nullptr) {                                                           \
      CDC_LOG_AS(kUnit, 9, func, "In: Free memory-" #rec "->" #field "=%p\n",                \
                 static_cast<void*>((rec)->field));                                          \
      cdcFreeWorkBlock((rec)->field);                                                        \
      (rec)->field = nullptr;                                                                \
    }                                                                                        \
  } while (0)

}  // namespace

// Frees what the last call built for input. The side comes from pIn->nIsRearSide, not from an
// argument, so this has to run before cdcSetScanInfo stores the new side there. The blocks whose
// names end in Next are left alone, because JoinCarriedStrip takes them over on the side's next
// call. A null record is accepted and does nothing.
void cdcDeleteInputInfo(CDCInputInfo* pIn) {
  if (pIn == nullptr) return;
  CDC_FREE("cdcDeleteInputInfo", pIn, pCalLLOI);
  // These two are nulled without a free, as are pPOINow and pPOIPos below, so none of them may be
  // the only holder of a block.
  pIn->pCalLineFlags = nullptr;
  pIn->pCalColumnShift = nullptr;
  CDC_FREE("cdcDeleteInputInfo", pIn, pPOI);
  pIn->pPOINow = nullptr;
  pIn->pPOIPos = nullptr;
  pIn->nPOIWidth = 0;
  pIn->nScannedHeight = 0;
  pIn->nTopLinesCarried = 0;
  // Only one side's joined strip goes. The other side's strip stays until a call for that side
  // replaces it or a reset frees it.
  if (pIn->nIsRearSide == 0) {
    CDC_FREE("cdcDeleteInputInfo", pIn, pTopExImageA);
    CDC_FREE("cdcDeleteInputInfo", pIn, pTopExIRImageA);
    pIn->nTopExImageALines = 0;
  } else {
    CDC_FREE("cdcDeleteInputInfo", pIn, pTopExImageB);
    CDC_FREE("cdcDeleteInputInfo", pIn, pTopExIRImageB);
    pIn->nTopExImageBLines = 0;
  }
  CDC_LOG(kUnit, 7, "cdcDeleteInputInfo: Out\n");
}

// Returns the detection record to its neutral state: switches off, measures zero, sample and edge
// blocks freed. The per-side history (dAngleLast, nLastImageBottomPos and the like),
// nCSTerminateState and nHasFrontAngle are left out on purpose of surviving to the next call; only
// cdcResetInfo puts those back. A new field that must not leak from one call into the next needs a
// line here.
void cdcDeleteCDCInfo(CDCInfo* pInfo) {
  if (pInfo == nullptr) return;
  pInfo->AdaptiveMode = 0;
  pInfo->nDoUseIREdgeOnly = 0;
  pInfo->DoCrop = 0;
  pInfo->nDoCropWithinImage = 0;
  pInfo->DoDeskew = 0;
  pInfo->DoSwitchBackground = 0;
  pInfo->KeepShadow = 0;
  pInfo->IsNoOutput = 0;
  pInfo->DoCropReferFront = 0;
  pInfo->DoDeskewReferFront = 0;
  pInfo->DisableDetectBadPixels = 0;
  pInfo->DoFillBadPixels = 0;
  pInfo->DoFillCalibrationLine = 0;
  pInfo->DoErodeDarkBorder = 0;
  pInfo->nNoShadowT = 0;
  pInfo->nNoShadowL = 0;
  pInfo->nNoShadowR = 0;
  pInfo->nNoShadowB = 0;
  pInfo->DoSwitchBackgroundNow = 0;
  // The neutral scale is 1, not 0, so a coordinate multiplied or divided by it before a sample
  // exists keeps its value.
  pInfo->fSmpScaleX = 1.0f;
  pInfo->fSmpScaleY = 1.0f;
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pnSmpLineBg);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pnSmpLineComBg);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pSmpImageOrg);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pSmpImageLum);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pEdge);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pROI);
  // The origin pointers are cleared together with the blocks freed above and are not freed
  // themselves, so they must not own memory.
  pInfo->pEdgeOrigin = nullptr;
  pInfo->pIREdgeOrigin = nullptr;
  pInfo->pROIOrigin = nullptr;
  pInfo->nROIStride = 0;
  pInfo->SampleWidth = 0;
  pInfo->SampleHeight = 0;
  pInfo->SmpHeightMemDiff = 0;
  pInfo->SmpHeightExtra = 0;
  pInfo->nScaleOriginPos = 0;
  pInfo->SampleResolution = 0;
  pInfo->nSmpStride = 0;
  pInfo->nEdgeStride = 0;
  pInfo->nEdgeOriginOffset = 0;
  pInfo->nEdgePlaneSize = 0;
  pInfo->nIsNotFirstDoc = 0;
  pInfo->nTopExSmpLines = 0;
  pInfo->nBorderPos_T_X = 0;
  pInfo->nBorderPos_L_X = 0;
  pInfo->nBorderPos_R_X = 0;
  pInfo->nBorderPos_B_X = 0;
  pInfo->nBorderPos_T_Y = 0;
  pInfo->nBorderPos_L_Y = 0;
  pInfo->nBorderPos_R_Y = 0;
  pInfo->nBorderPos_B_Y = 0;
  pInfo->dBorderShift = 0.0;
  pInfo->ExtraCropT = 0.0;
  pInfo->ExtraCropL = 0.0;
  pInfo->ExtraCropR = 0.0;
  pInfo->ExtraCropB = 0.0;
  pInfo->ShadowT = 0.0;
  pInfo->ShadowL = 0.0;
  pInfo->ShadowR = 0.0;
  pInfo->ShadowB = 0.0;
  pInfo->EdgeFillT = 0.0;
  pInfo->EdgeFillL = 0.0;
  pInfo->EdgeFillR = 0.0;
  pInfo->EdgeFillB = 0.0;
  pInfo->dExtraCropCompensationDocMax = 0.0;
  pInfo->dExtraCropCompensation = 0.0;
  pInfo->DetectDocType = 0;
  pInfo->DetectDocLong = 0.0;
  pInfo->DetectDocShort = 0.0;
  pInfo->DetectDocBorderL = 0.0;
  pInfo->DetectDocBorderS = 0.0;
  pInfo->doDetectDocCutCorners = 0;
  // Minus one cannot be mistaken for a position, whereas 0 is a valid row or column.
  pInfo->nDocPos_Top = -1;
  pInfo->nDocPos_Left = -1;
  pInfo->nDocPos_Right = -1;
  pInfo->nDocPos_Bottom = -1;
  pInfo->nDocRunsOffEnd = 0;
  pInfo->dRunOffAngle = 0.0;
  // The sizeof covers the whole member only while it is an array; turned into a pointer, it would
  // clear just the size of a pointer.
  std::memset(pInfo->nRunOffBorder, 0, sizeof(pInfo->nRunOffBorder));
  std::memset(pInfo->nSideBorderWork, 0, sizeof(pInfo->nSideBorderWork));
  CDC_LOG(kUnit, 7, "cdcDeleteCDCInfo: Out\n");
}

// The record holds plain values only, so clearing it frees nothing.
void cdcDeleteDocInfo(CDCDocInfo* pDoc) {
  if (pDoc == nullptr) return;
  pDoc->nDocWidth = 0;
  pDoc->nDocHeight = 0;
  pDoc->dDocAngle = 0.0;
  pDoc->nDocCornerX = 0;
  pDoc->nDocCornerY = 0;
  CDC_LOG(kUnit, 7, "cdcDeleteDocInfo: Out\n");
}

// pbyOutMaskROI is the one block this record gives back here; its width is zeroed with it so that
// no size outlives the pointer.
void cdcDeleteOutputInfo(CDCOutputInfo* pOut) {
  if (pOut == nullptr) return;
  pOut->nOrientation = 0;
  pOut->OutWidth = 0;
  pOut->OutHeight = 0;
  pOut->dOutAngleA = 0.0;
  pOut->dOutAngleB = 0.0;
  pOut->CropPosY_Beg = 0;
  pOut->CropPosY_End = 0;
  pOut->CropPosX_Beg = 0;
  pOut->CropPosX_End = 0;
  CDC_FREE("cdcDeleteOutputInfo", pOut, pbyOutMaskROI);
  pOut->nOutMaskROIWidth = 0;
  CDC_LOG(kUnit, 7, "cdcDeleteOutputInfo: Out\n");
}

// Runs the four deletes, then clears what they keep for the side named by nIsRearSide. Each record
// may be null and is then skipped. The padding colour set by cdcSetPaddingInfo is not touched, so
// it stays in force after a reset.
void cdcResetInfo(int nIsRearSide, CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                  CDCDocInfo* pDoc, CDCOutputInfo* pOut) {
  CDC_LOG(kUnit, 4, "In\n");
  cdcDeleteInputInfo(pIn);
  cdcDeleteCDCInfo(pInfo);
  cdcDeleteDocInfo(pDoc);
  cdcDeleteOutputInfo(pOut);
  // Both luminance limits restart from the library's default for all-zero arguments, so a side
  // without a measured backing still has defined thresholds.
  const int lumDiff = cdcDefaultBackgroundLumDiff(0, 0, 0, 0);
  if (pBg != nullptr) {
    pBg->nHasDocBGColor = 0;
    pBg->DocBGColorR = pBg->DocBGColorG = pBg->DocBGColorB = 0;
    if (nIsRearSide == 0) {
      pBg->DoGetBackgroundA = 0;
      // Side detection starts off while horizontal detection starts on; cdcSetBackgroundInfo
      // overwrites both with the caller's choice.
      pBg->DoDetectSideA = 0;
      pBg->DoDetectHorizontalA = 1;
      CDC_FREE("cdcResetInfo", pBg, pBgPixelCompA);
      pBg->nBgPixelCompWidthA = 0;
      CDC_FREE("cdcResetInfo", pBg, pBgLineA);
      pBg->nBgLineSizeA = 0;
      // pBgLineComp points into the second half of the pBgLine block, so it is only nulled;
      // freeing it would hand back an address inside a block already released.
      pBg->pBgLineCompA = nullptr;
      pBg->IsLinePairA = 0;
      pBg->BackgroundValA = 0;
      pBg->BackgroundLumDiffA = lumDiff;
      pBg->BackgroundLumVDiffA = lumDiff;
      pBg->backgroundWBCbStepA = 0;
      pBg->backgroundWBCrStepA = 0;
      pBg->BackgroundChrDiffA = 128;
      pBg->DoDetectSideDiffA = 0;
      pBg->BackgroundValLA = 0;
      pBg->BackgroundValRA = 0;
    } else {
      pBg->DoGetBackgroundB = 0;
      pBg->DoDetectSideB = 0;
      pBg->DoDetectHorizontalB = 1;
      CDC_FREE("cdcResetInfo", pBg, pBgPixelCompB);
      pBg->nBgPixelCompWidthB = 0;
      CDC_FREE("cdcResetInfo", pBg, pBgLineB);
      pBg->nBgLineSizeB = 0;
      pBg->pBgLineCompB = nullptr;
      pBg->IsLinePairB = 0;
      pBg->BackgroundValB = 0;
      pBg->BackgroundLumDiffB = lumDiff;
      pBg->BackgroundLumVDiffB = lumDiff;
      pBg->backgroundWBCbStepB = 0;
      pBg->backgroundWBCrStepB = 0;
      pBg->BackgroundChrDiffB = 128;
      pBg->DoDetectSideDiffB = 0;
      pBg->BackgroundValLB = 0;
      pBg->BackgroundValRB = 0;
    }
  }
  if (pIn != nullptr) {
    // The per-side flag set below is the one that lasts: cdcSetScanInfo copies it over
    // nMeasureBackingNow at its start of a call. Setting both keeps the record consistent until
    // then.
    pIn->nMeasureBackingNow = 1;
    pIn->XResolution = 0;
    pIn->YResolution = 0;
    if (nIsRearSide == 0) {
      pIn->nMeasureBackingA = 1;
      pIn->nHasIRA = 0;
      // The kept tail and the requested rows are dropped too, so the first strip after a reset
      // starts with nothing above it.
      CDC_FREE("cdcResetInfo", pIn, pTopExImageANext);
      CDC_FREE("cdcResetInfo", pIn, pTopExIRImageANext);
      pIn->nTopExImageANextLines = 0;
      CDC_FREE("cdcResetInfo", pIn, pTopImageANext);
      CDC_FREE("cdcResetInfo", pIn, pTopIRImageANext);
      pIn->nTopImageANextLines = 0;
      // cdcDeleteInputInfo above freed the strip of the side in pIn->nIsRearSide, which may be the
      // other one. Freeing it here by the argument makes sure that the reset side loses its strip;
      // if it is already null, CDC_FREE does nothing.
      CDC_FREE("cdcResetInfo", pIn, pTopExImageA);
      CDC_FREE("cdcResetInfo", pIn, pTopExIRImageA);
      pIn->nTopExImageALines = 0;
    } else {
      pIn->nMeasureBackingB = 1;
      pIn->nHasIRB = 0;
      CDC_FREE("cdcResetInfo", pIn, pTopExImageBNext);
      CDC_FREE("cdcResetInfo", pIn, pTopExIRImageBNext);
      pIn->nTopExImageBNextLines = 0;
      CDC_FREE("cdcResetInfo", pIn, pTopImageBNext);
      CDC_FREE("cdcResetInfo", pIn, pTopIRImageBNext);
      pIn->nTopImageBNextLines = 0;
      CDC_FREE("cdcResetInfo", pIn, pTopExImageB);
      CDC_FREE("cdcResetInfo", pIn, pTopExIRImageB);
      pIn->nTopExImageBLines = 0;
    }
  }
  if (pInfo != nullptr) {
    if (nIsRearSide == 0) {
      pInfo->dAngleLastA = 0.0;
      pInfo->dIDCardMarginA = 0.0;
      pInfo->nLastImageBottomLeftPosA = 0;
      pInfo->nLastImageBottomPosA = 0;
      pInfo->nNoEdgeA = 0;
      // These three fields are shared by both sides but restart only with the front. A rear reset
      // leaves them alone, so the state that links the rear to its front page survives it.
      pInfo->nLastRefSide = 1;
      pInfo->nCSTerminateState = 1;
      pInfo->nHasFrontAngle = 0;
    } else {
      pInfo->dAngleLastB = 0.0;
      pInfo->dIDCardMarginB = 0.0;
      pInfo->nLastImageBottomLeftPosB = 0;
      pInfo->nLastImageBottomPosB = 0;
      pInfo->nNoEdgeB = 0;
    }
  }
  CDC_LOG(kUnit, 7, "cdcResetInfo: Out\n");
}

// Stores the padding choice for both sides at once, as the record has one set of these fields. The
// last caller wins, whichever side it was working for.
void cdcSetPaddingInfo(CDCBgInfo* pBg, int DoPadColor, uint8_t PaddedColorR, uint8_t PaddedColorG,
                       uint8_t PaddedColorB) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pBg != nullptr) {
    pBg->DoPadColor = DoPadColor;
    pBg->PaddedColorR = PaddedColorR;
    pBg->PaddedColorG = PaddedColorG;
    pBg->PaddedColorB = PaddedColorB;
  }
  CDC_LOG(kUnit, 4, "Out\n");
}

// The state is kept only when the current settings refer to the front side for crop or deskew;
// otherwise the call is silently ignored. cdcDeleteCDCInfo clears both switches and cdcSetScanInfo
// sets them again, so this has an effect only after cdcSetScanInfo has stored at least one of
// them.
void cdcSetCSTerminateState(int state) {
  CDCInfo* pInfo = cdcGetCDCInfo();
  if (pInfo->DoCropReferFront != 0 || pInfo->DoDeskewReferFront != 0) pInfo->nCSTerminateState = state;
  CDC_LOG(kUnit, 4, "Out\n");
}

namespace {

/* Copies rows of one contiguous block into another; contiguous blocks of
 * rows per thread, so every byte lands in one place whatever the threads. */
void CopyRows(uint8_t* pDst, const uint8_t* pSrc, int64_t rows, int64_t stride) {
  // Zero or negative counts copy nothing, so the cast to size_t below never sees a negative
  // stride. Source and target share one stride and must not overlap, since rows are copied by
  // memcpy and in no fixed order.
  if (rows <= 0 || stride <= 0) return;
#pragma omp parallel for schedule(static) if (OvWorthThreads(rows * stride))
  for (int64_t r = 0; r < rows; ++r) std::memcpy(pDst + r * stride, pSrc + r * stride, static_cast<size_t>(stride));
}

// Takes the pointer by reference, so the record's own field becomes null and a second call on it
// is harmless. CDC_FREE cannot serve here because the fields are reached through aliases and the
// log needs the real name passed in.
void FreeBlock(uint8_t*& p, const char* name) {
  if (p == nullptr) return;
  CDC_LOG_AS(kUnit, 9, "cdcSetScanInfo", "In: Free memory-pIn->%s=%p\n", name, static_cast<void*>(p));
  cdcFreeWorkBlock(p);
  p = nullptr;
}

/* The rows above the current strip: the side's kept tail followed by the
 * rows the last output call asked for. 1 or -9. */
int JoinCarriedStrip(CDCInputInfo* pIn, CDCInfo* pInfo, int side, int nHasIR, int WidthStep,
                     int IRWidthStep) {
  // All names below that are references alias fields of pIn for one side. Assigning to top, tail
  // or req changes the record itself, which is how the blocks change owner without a copy.
  const bool rear = side != 0;
  uint8_t*& top = rear ? pIn->pTopExImageB : pIn->pTopExImageA;
  uint8_t*& topIR = rear ? pIn->pTopExIRImageB : pIn->pTopExIRImageA;
  int& topLines = rear ? pIn->nTopExImageBLines : pIn->nTopExImageALines;
  uint8_t*& tail = rear ? pIn->pTopExImageBNext : pIn->pTopExImageANext;
  uint8_t*& tailIR = rear ? pIn->pTopExIRImageBNext : pIn->pTopExIRImageANext;
  int& tailLines = rear ? pIn->nTopExImageBNextLines : pIn->nTopExImageANextLines;
  uint8_t*& req = rear ? pIn->pTopImageBNext : pIn->pTopImageANext;
  uint8_t*& reqIR = rear ? pIn->pTopIRImageBNext : pIn->pTopIRImageANext;
  int& reqLines = rear ? pIn->nTopImageBNextLines : pIn->nTopImageANextLines;
  const char* topName = rear ? "pTopExImageB" : "pTopExImageA";
  const char* topIRName = rear ? "pTopExIRImageB" : "pTopExIRImageA";
  const char* reqName = rear ? "pTopImageBNext" : "pTopImageANext";
  const char* reqIRName = rear ? "pTopIRImageBNext" : "pTopIRImageANext";

  /* Rows kept at another stride than this call's (a wider or narrower strip
   * of the side without a new measurement) cannot be joined: they are dropped. */
  const int tailStride = rear ? pIn->nTopExImageBNextStride : pIn->nTopExImageANextStride;
  const int tailIRStride = rear ? pIn->nTopExIRImageBNextStride : pIn->nTopExIRImageANextStride;
  const int reqStride = rear ? pIn->nTopImageBNextStride : pIn->nTopImageANextStride;
  const int reqIRStride = rear ? pIn->nTopIRImageBNextStride : pIn->nTopIRImageANextStride;
  // A mismatch in either plane drops both, since colour and IR rows have to stay paired line by
  // line. An example: a tail kept at stride 7650 is freed when this call comes with 7680.
  if (tailLines > 0 && tail != nullptr &&
      (tailStride != WidthStep || (tailIR != nullptr && tailIRStride != IRWidthStep))) {
    CDC_LOG_AS(kUnit, 1, "cdcSetScanInfo", "Warning!! - Kept rows of another line length dropped. %d != %d\n",
               tailStride, WidthStep);
    FreeBlock(tail, rear ? "pTopExImageBNext" : "pTopExImageANext");
    FreeBlock(tailIR, rear ? "pTopExIRImageBNext" : "pTopExIRImageANext");
    tailLines = 0;
  }
  if (reqLines > 0 && req != nullptr &&
      (reqStride != WidthStep || (reqIR != nullptr && reqIRStride != IRWidthStep))) {
    CDC_LOG_AS(kUnit, 1, "cdcSetScanInfo", "Warning!! - Requested rows of another line length dropped. %d != %d\n",
               reqStride, WidthStep);
    FreeBlock(req, reqName);
    FreeBlock(reqIR, reqIRName);
    reqLines = 0;
  }

  // cdcDeleteInputInfo has already freed the strip of the previous call's side. When the sides
  // alternate, this side still holds the one from its own last call, and it must go before the
  // pointer is overwritten.
  FreeBlock(top, topName);
  FreeBlock(topIR, topIRName);
  // The tail block is moved, not copied. The old fields have to be nulled, or two fields would own
  // one block and it would be freed twice.
  top = tail;
  topIR = tailIR;
  topLines = tailLines;
  tail = nullptr;
  tailIR = nullptr;
  tailLines = 0;

  // Without requested rows the tail alone is the strip above. Stray blocks with a zero count are
  // freed as well, and nTopLinesCarried keeps the 0 that cdcSetScanInfo stored before calling.
  if (reqLines <= 0 || req == nullptr) {
    FreeBlock(req, reqName);
    FreeBlock(reqIR, reqIRName);
    reqLines = 0;
    return 1;
  }
  // Counts only the requested rows, not the tail. With a tail of 40 rows and 12 requested, this
  // becomes 12 while topLines ends at 52.
  pIn->nTopLinesCarried = reqLines;

  // Without a tail the requested block becomes the strip as it is, again by moving ownership, so
  // no memory is allocated on this path.
  if (topLines <= 0 || top == nullptr) {
    FreeBlock(top, topName);
    FreeBlock(topIR, topIRName);
    top = req;
    topIR = reqIR;
    topLines = reqLines;
    req = nullptr;
    reqIR = nullptr;
    reqLines = 0;
    return 1;
  }

  // The sum is widened before adding and the byte size is computed in 64 bits, so large strips do
  // not overflow an int. WidthStep is known to be positive because cdcSetScanInfo refuses other
  // values.
  const int64_t lines = int64_t{topLines} + reqLines;
  const uint64_t size = static_cast<uint64_t>(WidthStep) * static_cast<uint64_t>(lines);
  auto* joined = static_cast<uint8_t*>(cdcAllocInternal(nullptr, size));
  if (joined == nullptr) {
    CDC_LOG_AS(kUnit, 1, "cdcSetScanInfo", "Error!! - Memory allocated. AllocatedSize=%u\n",
               static_cast<unsigned>(size));
    // On failure nNoEdge marks the side. The two parts stay in the record, which still owns them;
    // nothing has been half joined.
    CDC_SIDE(pInfo, nNoEdge, side) = 1;
    return -9;
  }
  uint8_t* joinedIR = nullptr;
  /* IR rows join only when both parts carry them; the kept blocks are made
   * with the side's IR presence, so a part without them is a lost plane. */
  const bool joinIR = nHasIR != 0 && IRWidthStep > 0 && topIR != nullptr && reqIR != nullptr;
  if (joinIR) {
    const uint64_t irSize = static_cast<uint64_t>(IRWidthStep) * static_cast<uint64_t>(lines);
    joinedIR = static_cast<uint8_t*>(cdcAllocInternal(nullptr, irSize));
    if (joinedIR == nullptr) {
      // The colour block is not yet stored in the record, so it has to be released here or it
      // would be lost.
      FreeMemoryInternal(joined);
      CDC_LOG_AS(kUnit, 1, "cdcSetScanInfo", "Error!! - Memory allocated. AllocatedSize=%u\n",
                 static_cast<unsigned>(irSize));
      CDC_SIDE(pInfo, nNoEdge, side) = 1;
      return -9;
    }
  } else if (nHasIR != 0) {
    CDC_LOG_AS(kUnit, 1, "cdcSetScanInfo", "Warning!! - IR rows missing, pTopExIRImage=%p, pTopIRImageNext=%p\n",
               static_cast<void*>(topIR), static_cast<void*>(reqIR));
  }

  CopyRows(joined, top, topLines, WidthStep);
  // The requested rows follow the tail directly, so the strip reads top to bottom and its last row
  // meets the first row of the current strip. With 40 tail rows at stride 7650 they start at byte
  // 306000; the offset is computed in 64 bits.
  CopyRows(joined + int64_t{topLines} * WidthStep, req, reqLines, WidthStep);
  if (joinedIR != nullptr) {
    CopyRows(joinedIR, topIR, topLines, IRWidthStep);
    CopyRows(joinedIR + int64_t{topLines} * IRWidthStep, reqIR, reqLines, IRWidthStep);
  }

  // The parts may be freed only now that their rows are copied, and before top is overwritten,
  // since top is the field that still owns the tail.
  FreeBlock(top, topName);
  FreeBlock(topIR, topIRName);
  FreeBlock(req, reqName);
  FreeBlock(reqIR, reqIRName);
  top = joined;
  // This is null when the IR rows could not be joined, even though topLines is positive. Whoever
  // reads the strip has to test the IR pointer on its own.
  topIR = joinedIR;
  topLines = static_cast<int>(lines);
  reqLines = 0;
  return 1;
}

}  // namespace

// Prepares all records for one detection call on one side: clears what the last call left, stores
// the settings, corrects those that contradict the backing data, and joins the carried rows. It
// reads what cdcSetBackgroundInfo stored for the side, so that call comes first when a backing is
// known. Returns 1, -2 for wrong arguments or a change of IR presence, or -9 when memory runs out.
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
                   double DetectDocShort, double DetectDocBorderL, double DetectDocBorderS) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "In: nIsRearSide=%d\n", nIsRearSide);
  CDC_LOG(kUnit, 5, "In: AdaptiveMode=%d\n", AdaptiveMode);
  CDC_LOG(kUnit, 5, "In: nDoUseIREdgeOnly=%d\n", nDoUseIREdgeOnly);
  CDC_LOG(kUnit, 5, "In: DoCrop=%d\n", DoCrop);
  CDC_LOG(kUnit, 5, "In: nDoCropWithinImage=%d\n", nDoCropWithinImage);
  CDC_LOG(kUnit, 5, "In: DoDeskew=%d\n", DoDeskew);
  CDC_LOG(kUnit, 5, "In: DoSwitchBackground=%d\n", DoSwitchBackground);
  CDC_LOG(kUnit, 5, "In: DoKeepShadow=%d\n", DoKeepShadow);
  CDC_LOG(kUnit, 5, "In: SzEOPGap=%f\n", SzEOPGap);
  CDC_LOG(kUnit, 5, "In: ExtraCropT=%f\n", ExtraCropT);
  CDC_LOG(kUnit, 5, "In: ExtraCropB=%f\n", ExtraCropB);
  CDC_LOG(kUnit, 5, "In: ExtraCropL=%f\n", ExtraCropL);
  CDC_LOG(kUnit, 5, "In: ExtraCropR=%f\n", ExtraCropR);
  CDC_LOG(kUnit, 5, "In: dExtraCropCompensationDocMax=%f\n", dExtraCropCompensationDocMax);
  CDC_LOG(kUnit, 5, "In: dExtraCropCompensation=%f\n", dExtraCropCompensation);
  CDC_LOG(kUnit, 5, "In: ShadowT=%f\n", ShadowT);
  CDC_LOG(kUnit, 5, "In: IsPageMode=%d\n", IsPageMode);
  CDC_LOG(kUnit, 5, "In: nHasIR=%d\n", nHasIR);
  CDC_LOG(kUnit, 5, "In: DoUseBackgroundLum=%d\n", DoUseBackgroundLum);
  CDC_LOG(kUnit, 5, "In: DoUseBackgroundChr=%d\n", DoUseBackgroundChr);
  CDC_LOG(kUnit, 5, "In: doGetBackgroundRegionEdge=%d\n", doGetBackgroundRegionEdge);
  CDC_LOG(kUnit, 5, "In: doDetectDocCutCorners=%d\n", doDetectDocCutCorners);
  CDC_LOG(kUnit, 5, "In: IsNoOutput=%d\n", IsNoOutput);
  CDC_LOG(kUnit, 5, "In: DoCropReferFront=%d\n", DoCropReferFront);
  CDC_LOG(kUnit, 5, "In: DoDeskewReferFront=%d\n", DoDeskewReferFront);
  CDC_LOG(kUnit, 5, "In: DisableDetectBadPixels=%d\n", DisableDetectBadPixels);
  CDC_LOG(kUnit, 5, "In: DoFillBadPixels=%d\n", DoFillBadPixels);
  CDC_LOG(kUnit, 5, "In: DoFillCalibrationLine=%d\n", DoFillCalibrationLine);
  CDC_LOG(kUnit, 5, "In: DoErodeDarkBorder=%d\n", DoErodeDarkBorder);
  CDC_LOG(kUnit, 5, "In: Width=%d\n", Width);
  CDC_LOG(kUnit, 5, "In: WidthStep=%d\n", WidthStep);
  CDC_LOG(kUnit, 5, "In: XResolution=%d\n", XResolution);
  CDC_LOG(kUnit, 5, "In: YResolution=%d\n", YResolution);
  CDC_LOG(kUnit, 5, "In: IRWidthStep=%d\n", IRWidthStep);
  CDC_LOG(kUnit, 5, "In: ShadowB=%f\n", ShadowB);
  CDC_LOG(kUnit, 5, "In: ShadowL=%f\n", ShadowL);
  CDC_LOG(kUnit, 5, "In: ShadowR=%f\n", ShadowR);
  CDC_LOG(kUnit, 5, "In: EdgeFillT=%f\n", EdgeFillT);
  CDC_LOG(kUnit, 5, "In: EdgeFillB=%f\n", EdgeFillB);
  CDC_LOG(kUnit, 5, "In: EdgeFillL=%f\n", EdgeFillL);
  CDC_LOG(kUnit, 5, "In: EdgeFillR=%f\n", EdgeFillR);
  CDC_LOG(kUnit, 5, "In: DetectDocType=%d\n", DetectDocType);
  CDC_LOG(kUnit, 5, "In: DetectDocLong=%f\n", DetectDocLong);
  CDC_LOG(kUnit, 5, "In: DetectDocShort=%f\n", DetectDocShort);
  CDC_LOG(kUnit, 5, "In: DetectDocBorderL=%f\n", DetectDocBorderL);
  CDC_LOG(kUnit, 5, "In: DetectDocBorderS=%f\n", DetectDocBorderS);

  // Checked before anything is changed, so a refusal here leaves the records as they were. An IR
  // stride of 0 is accepted only when there is no IR plane.
  if (pBg == nullptr || pIn == nullptr || pInfo == nullptr || pnNoShadow == nullptr || Width <= 0 ||
      WidthStep <= 0 || XResolution <= 0 || YResolution <= 0 || IRWidthStep < 0 ||
      (nHasIR != 0 && IRWidthStep <= 0)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const int side = nIsRearSide != 0 ? 1 : 0;

  /* 1: the top strip freed here is that of the previous call's side. */
  cdcDeleteInputInfo(pIn);
  // The clearing has to come before the settings are stored, because it zeroes most of the fields
  // that the steps below fill in.
  cdcDeleteCDCInfo(pInfo);

  /* 2 */
  const int got = CDC_SIDE(pBg, DoGetBackground, side);
  pBg->DoUseBackgroundChr = DoUseBackgroundChr;
  pBg->doGetBackgroundRegionEdge = 0;
  pBg->DoUseBackgroundLum = DoUseBackgroundLum;
  // Region edges need both a backing and its luminance reference; otherwise the 0 set above
  // stands.
  if (got != 0 && DoUseBackgroundLum != 0) pBg->doGetBackgroundRegionEdge = doGetBackgroundRegionEdge;

  /* 3: the column compensation covers the whole strip, also when the side
   * was measured on a narrower one. */
  int*& comp = CDC_SIDE(pBg, pBgPixelComp, side);
  int& compWidth = CDC_SIDE(pBg, nBgPixelCompWidth, side);
  // The block only grows: a narrower strip keeps the wider one. With 2480 columns measured and a
  // Width of 2550, the first 2480 values are kept and the last 70 are zero, the same value
  // cdcSetBackgroundInfo stores when it gets no compensation line.
  if (comp == nullptr || compWidth < Width) {
    const uint64_t size = uint64_t{4} * static_cast<uint64_t>(Width);
    auto* grown = static_cast<int*>(cdcAllocInternal(nullptr, size));
    if (grown == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
      // This return comes before step 11, so the side's nMeasureBacking flag is not used up and
      // still applies to the next call. The old, narrower block also stays in place.
      CDC_SIDE(pInfo, nNoEdge, side) = 1;
      CDC_LOG(kUnit, 4, "MSGOut: %d\n", -9);
      return -9;
    }
    std::memset(grown, 0, static_cast<size_t>(size));
    if (comp != nullptr) {
      if (compWidth > 0) std::memcpy(grown, comp, sizeof(int) * static_cast<size_t>(compWidth));
      CDC_LOG(kUnit, 9, "In: Free memory-pBg->pBgPixelComp=%p\n", static_cast<void*>(comp));
      FreeMemoryInternal(comp);
    }
    // comp and compWidth are references into pBg, so these two lines update the side's record.
    // They change together, as the width is the only record of the block's length.
    comp = grown;
    compWidth = Width;
  }

  /* 4: a backing whose ends stray from its centre does not serve as a
   * luminance reference (line pairs vary by design). */
  if (got != 0 && CDC_SIDE(pBg, IsLinePair, side) == 0) {
    const int v = CDC_SIDE(pBg, BackgroundVal, side);
    const int limit = CDC_SIDE(pBg, BackgroundLumDiff, side) + 11;
    // An example: BackgroundVal 30 and BackgroundLumDiff 20 give a limit of 31. An end at 61 is
    // still accepted, one at 62 switches the luminance reference off. One stray end is enough.
    if (std::abs(v - CDC_SIDE(pBg, BackgroundValL, side)) > limit ||
        std::abs(v - CDC_SIDE(pBg, BackgroundValR, side)) > limit)
      pBg->DoUseBackgroundLum = 0;
  }

  /* 5 */
  pIn->IsPageMode = IsPageMode;
  pIn->nIsRearSide = nIsRearSide;
  // Page mode has no gap. Otherwise 0.08 is the floor: 0.05 becomes 0.08, while 0.2 is kept.
  pIn->SzEOPGap = IsPageMode != 0 ? 0.0 : (SzEOPGap > 0.08 ? SzEOPGap : 0.08);

  /* 6 */
  pInfo->DoCrop = DoCrop;
  pInfo->DoDeskew = DoDeskew;
  pInfo->AdaptiveMode = AdaptiveMode != 0 ? 1 : 0;
  pInfo->nDoUseIREdgeOnly = nDoUseIREdgeOnly != 0 ? 1 : 0;
  // Deskew overrides the limit to the image, so nDoCropWithinImage takes effect only when deskew
  // is off.
  pInfo->nDoCropWithinImage = DoDeskew != 0 ? 0 : nDoCropWithinImage;

  /* 7 */
  if (nHasIR != 0)
    pInfo->DoSwitchBackgroundNow = DoSwitchBackground != 0 ? 1 : 0;
  else
    pInfo->DoSwitchBackgroundNow =
        (pBg->DoUseBackgroundLum != 0 && got != 0 && CDC_SIDE(pBg, BackgroundVal, side) <= 64)
            ? DoSwitchBackground
            : 0;

  /* 8 */
  pInfo->DoSwitchBackground = DoSwitchBackground;
  pInfo->KeepShadow = DoKeepShadow;
  pInfo->IsNoOutput = IsNoOutput;
  pInfo->DoCropReferFront = DoCropReferFront;
  pInfo->DoDeskewReferFront = DoDeskewReferFront;
  pInfo->DoFillCalibrationLine = DoFillCalibrationLine;
  pInfo->DoErodeDarkBorder = DoErodeDarkBorder;
  pInfo->DisableDetectBadPixels = DisableDetectBadPixels;
  // Filling needs the detection of bad pixels, so it is dropped when that is disabled. Only the
  // value 1 counts as disabled here.
  pInfo->DoFillBadPixels = DisableDetectBadPixels == 1 ? 0 : DoFillBadPixels;
  // pnNoShadow must hold four entries in the order top, left, right, bottom. This differs from the
  // crop, shadow and fill arguments, which come as top, bottom, left, right.
  pInfo->nNoShadowT = pnNoShadow[0];
  pInfo->nNoShadowL = pnNoShadow[1];
  pInfo->nNoShadowR = pnNoShadow[2];
  pInfo->nNoShadowB = pnNoShadow[3];
  pInfo->ExtraCropT = ExtraCropT;
  pInfo->ExtraCropB = ExtraCropB;
  pInfo->ExtraCropL = ExtraCropL;
  pInfo->ExtraCropR = ExtraCropR;
  pInfo->ShadowT = ShadowT;
  pInfo->ShadowB = ShadowB;
  pInfo->ShadowL = ShadowL;
  pInfo->ShadowR = ShadowR;
  pInfo->EdgeFillT = EdgeFillT;
  pInfo->EdgeFillB = EdgeFillB;
  pInfo->EdgeFillL = EdgeFillL;
  pInfo->EdgeFillR = EdgeFillR;
  pInfo->dExtraCropCompensationDocMax = dExtraCropCompensationDocMax;
  pInfo->DetectDocType = DetectDocType;
  pInfo->DetectDocLong = DetectDocLong;
  pInfo->DetectDocShort = DetectDocShort;
  pInfo->DetectDocBorderL = DetectDocBorderL;
  pInfo->DetectDocBorderS = DetectDocBorderS;
  pInfo->doDetectDocCutCorners = doDetectDocCutCorners;

  /* 9 */
  if (dExtraCropCompensation > -0.5 && dExtraCropCompensation < 0.5) {
    pInfo->dExtraCropCompensation = dExtraCropCompensation;
  } else {
    CDC_LOG(kUnit, 1,
            "Warning!! - ABS(pInfo->dExtraCropCompensation) > CDCExtraCroppingSize, set maximum default "
            "value. abs()=%f\n",
            0.5);
    pInfo->dExtraCropCompensation = dExtraCropCompensation >= 0.5 ? 0.5 : -0.5;
  }

  /* 10 */
  pIn->XResolution = XResolution;
  pIn->YResolution = YResolution;
  // Has to be zeroed before step 12, because JoinCarriedStrip writes it only when there are
  // requested rows.
  pIn->nTopLinesCarried = 0;

  /* 11: the first document of a side fixes whether its pages carry IR. */
  CDC_SIDE(pInfo, dIDCardMargin, side) = 0.0;
  CDC_SIDE(pInfo, nNoEdge, side) = 0;
  int& measure = CDC_SIDE(pIn, nMeasureBacking, side);
  int& hasIR = CDC_SIDE(pIn, nHasIR, side);
  // The side's flag works once: it is copied for this call and then cleared. The first call after
  // a reset or cdcSetBackgroundInfo therefore sees 1, the following ones 0.
  pIn->nMeasureBackingNow = measure;
  measure = 0;
  if (pIn->nMeasureBackingNow != 0) {
    hasIR = nHasIR != 0 ? 1 : 0;
  } else if ((nHasIR != 0) != (hasIR != 0)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_SIDE(pInfo, nNoEdge, side) = 1;
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }

  /* 12 */
  const int r = JoinCarriedStrip(pIn, pInfo, side, nHasIR, WidthStep, IRWidthStep);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", r);
  return r;
}

// Stores a caller's backing data for one side, for the next cdcSetScanInfo to use. Both input
// lines are copied, so the caller keeps its own; they must not point into the blocks of pBg, which
// are freed before the copying.
int cdcSetBackgroundInfo(int nIsRearSide, int DoDetectSide, int DoDetectHorizontal,
                         int DoGetBackground, const int* pBgCompLine, int nWidth, int IsLinePair,
                         const int* pBgLine, int LineSize, CDCBgInfo* pBg, CDCInputInfo* pIn,
                         int BackgroundVal, int BackgroundLumDiff, int BackgroundLumVDiff,
                         int backgroundWBCbStep, int backgroundWBCrStep, int BackgroundChrDiff,
                         int BackgroundValL, int BackgroundValR, int DoPadColor,
                         uint8_t PaddedColorR, uint8_t PaddedColorG, uint8_t PaddedColorB) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "In: nIsRearSide=%d\n", nIsRearSide);
  CDC_LOG(kUnit, 5, "In: DoDetectSide=%d\n", DoDetectSide);
  CDC_LOG(kUnit, 5, "In: DoDetectHorizontal=%d\n", DoDetectHorizontal);
  CDC_LOG(kUnit, 5, "In: DoGetBackground=%d\n", DoGetBackground);
  CDC_LOG(kUnit, 5, "In: pBgCompLine=%p\n", static_cast<const void*>(pBgCompLine));
  CDC_LOG(kUnit, 5, "In: nWidth=%d\n", nWidth);
  CDC_LOG(kUnit, 5, "In: IsLinePair=%d\n", IsLinePair);
  CDC_LOG(kUnit, 5, "In: pBgLine=%p\n", static_cast<const void*>(pBgLine));
  CDC_LOG(kUnit, 5, "In: LineSize=%d\n", LineSize);
  CDC_LOG(kUnit, 5, "In: BackgroundVal=%d\n", BackgroundVal);
  CDC_LOG(kUnit, 5, "In: BackgroundLumDiff=%d\n", BackgroundLumDiff);
  CDC_LOG(kUnit, 5, "In: BackgroundLumVDiff=%d\n", BackgroundLumVDiff);
  CDC_LOG(kUnit, 5, "In: backgroundWBCbStep=%d\n", backgroundWBCbStep);
  CDC_LOG(kUnit, 5, "In: backgroundWBCrStep=%d\n", backgroundWBCrStep);
  CDC_LOG(kUnit, 5, "In: BackgroundChrDiff=%d\n", BackgroundChrDiff);
  CDC_LOG(kUnit, 5, "In: BackgroundValL=%d\n", BackgroundValL);
  CDC_LOG(kUnit, 5, "In: BackgroundValR=%d\n", BackgroundValR);
  CDC_LOG(kUnit, 5, "In: DoPadColor=%d\n", DoPadColor);
  CDC_LOG(kUnit, 5, "In: PaddedColorR=%d\n", PaddedColorR);
  CDC_LOG(kUnit, 5, "In: PaddedColorG=%d\n", PaddedColorG);
  CDC_LOG(kUnit, 5, "In: PaddedColorB=%d\n", PaddedColorB);
  if (pBg == nullptr || pIn == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "Out=%d\n", -2);
    return -2;
  }
  const int side = nIsRearSide != 0 ? 1 : 0;

  /* 2: the ends of the band agree with its centre. */
  int sideDiff = 0;
  if (DoDetectSide != 0) {
    // The tolerance is 60 percent of the luminance limit, rounded, but at least 28. A
    // BackgroundLumDiff of 50 gives 30; one of 40 gives 24 and is raised to 28. A sideDiff of 1
    // means that both ends agree with the centre; it stays 0 when side detection is off.
    const int t = std::max(static_cast<int>(BackgroundLumDiff * 0.6 + 0.5), 28);
    sideDiff = (std::abs(BackgroundVal - BackgroundValL) <= t &&
                std::abs(BackgroundVal - BackgroundValR) <= t)
                   ? 1
                   : 0;
  }

  /* 3 */
  if (IsLinePair != 0 && (pBgLine == nullptr || LineSize <= 0)) {
    CDC_LOG(kUnit, 1,
            "Warning!! - Use the wrong line pairs background info, pBgLine=%p, nLineSize=%d\n",
            static_cast<const void*>(pBgLine), LineSize);
    // An incomplete line pair is downgraded instead of refused. It must happen before step 6,
    // which would otherwise copy from a null pointer, and before step 7 stores the flag.
    IsLinePair = 0;
  }

  /* 4 */
  CDC_SIDE(pIn, nMeasureBacking, side) = 1;
  CDC_SIDE(pBg, DoDetectSide, side) = DoDetectSide;
  CDC_SIDE(pBg, DoGetBackground, side) = DoGetBackground;
  CDC_SIDE(pBg, DoDetectHorizontal, side) = DoDetectHorizontal;

  /* 5 */
  int*& comp = CDC_SIDE(pBg, pBgPixelComp, side);
  if (comp != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-pBg->pBgPixelComp=%p\n", static_cast<void*>(comp));
    FreeMemoryInternal(comp);
    comp = nullptr;
  }
  // The width is zeroed with the pointer, so a failed allocation leaves a null block of width 0.
  // cdcSetScanInfo recognises that and builds a zeroed block; the same happens when nWidth is 0 or
  // negative.
  CDC_SIDE(pBg, nBgPixelCompWidth, side) = 0;
  if (nWidth > 0) {
    const uint64_t size = uint64_t{4} * static_cast<uint64_t>(nWidth);
    comp = static_cast<int*>(cdcAllocInternal(nullptr, size));
    if (comp == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
      CDC_LOG(kUnit, 4, "Out=%d\n", -9);
      return -9;
    }
    // pBgCompLine must hold nWidth entries when given. Without it the compensation is all zero.
    if (pBgCompLine != nullptr)
      std::memcpy(comp, pBgCompLine, static_cast<size_t>(size));
    else
      std::memset(comp, 0, static_cast<size_t>(size));
    CDC_SIDE(pBg, nBgPixelCompWidth, side) = nWidth;
  }

  /* 6: one block holds the line and its working copy. */
  int*& line = CDC_SIDE(pBg, pBgLine, side);
  if (line != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-pBg->pBgLine=%p\n", static_cast<void*>(line));
    FreeMemoryInternal(line);
    line = nullptr;
  }
  // The working copy lies inside the block just freed, so its pointer must not survive it.
  CDC_SIDE(pBg, pBgLineComp, side) = nullptr;
  CDC_SIDE(pBg, nBgLineSize, side) = 0;
  if (IsLinePair != 0) {
    // Eight bytes an entry make room for two ints. With a LineSize of 100 the block takes 800
    // bytes, and the working copy starts at entry 100.
    const uint64_t size = uint64_t{8} * static_cast<uint64_t>(LineSize);
    line = static_cast<int*>(cdcAllocInternal(nullptr, size));
    if (line == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
      // Without its line the side must not be taken for a line pair, so the flag is cleared here,
      // since step 7 is not reached.
      CDC_SIDE(pBg, IsLinePair, side) = 0;
      CDC_LOG(kUnit, 4, "Out=%d\n", -9);
      return -9;
    }
    std::memcpy(line, pBgLine, sizeof(int) * static_cast<size_t>(LineSize));
    std::memcpy(line + LineSize, pBgLine, sizeof(int) * static_cast<size_t>(LineSize));
    CDC_SIDE(pBg, pBgLineComp, side) = line + LineSize;
    CDC_SIDE(pBg, nBgLineSize, side) = LineSize;
  }

  /* 7 */
  CDC_SIDE(pBg, IsLinePair, side) = IsLinePair;
  CDC_SIDE(pBg, BackgroundVal, side) = BackgroundVal;
  CDC_SIDE(pBg, BackgroundLumDiff, side) = BackgroundLumDiff;
  CDC_SIDE(pBg, BackgroundLumVDiff, side) = BackgroundLumVDiff;
  CDC_SIDE(pBg, backgroundWBCbStep, side) = backgroundWBCbStep;
  CDC_SIDE(pBg, backgroundWBCrStep, side) = backgroundWBCrStep;
  CDC_SIDE(pBg, BackgroundChrDiff, side) = BackgroundChrDiff;
  CDC_SIDE(pBg, DoDetectSideDiff, side) = sideDiff;
  CDC_SIDE(pBg, BackgroundValL, side) = BackgroundValL;
  CDC_SIDE(pBg, BackgroundValR, side) = BackgroundValR;

  /* 8 */
  cdcSetPaddingInfo(pBg, DoPadColor, PaddedColorR, PaddedColorG, PaddedColorB);
  // The document colour belonged to the former backing, so it is forgotten. These fields are
  // shared, so this holds for both sides.
  pBg->nHasDocBGColor = 0;
  pBg->DocBGColorR = pBg->DocBGColorG = pBg->DocBGColorB = 0;

  CDC_LOG(kUnit, 4, "Out=%d\n", 1);
  return 1;
}
