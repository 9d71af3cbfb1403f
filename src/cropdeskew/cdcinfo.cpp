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

#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "frame/memory.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kUnit = "CDCInfoSettings";

/* Frees a record's block, logs it under its record-qualified name and
 * leaves the pointer null. */
#define CDC_FREE(func, rec, field)                                                           \
  do {                                                                                       \
    if ((rec)->field != nullptr) {                                                           \
      CDC_LOG_AS(kUnit, 9, func, "In: Free memory-" #rec "->" #field "=%p\n",                \
                 static_cast<void*>((rec)->field));                                          \
      FreeMemoryInternal((rec)->field);                                                      \
      (rec)->field = nullptr;                                                                \
    }                                                                                        \
  } while (0)

}  // namespace

void cdcDeleteInputInfo(CDCInputInfo* pIn) {
  if (pIn == nullptr) return;
  CDC_FREE("cdcDeleteInputInfo", pIn, pCalLLOI);
  pIn->pCalLineFlags = nullptr;
  pIn->pCalColumnShift = nullptr;
  CDC_FREE("cdcDeleteInputInfo", pIn, pPOI);
  pIn->pPOINow = nullptr;
  pIn->pPOIPos = nullptr;
  pIn->nPOIWidth = 0;
  pIn->nScannedHeight = 0;
  pIn->nTopLinesCarried = 0;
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
  pInfo->fSmpScaleX = 1.0f;
  pInfo->fSmpScaleY = 1.0f;
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pnSmpLineBg);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pnSmpLineComBg);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pSmpImageOrg);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pSmpImageLum);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pEdge);
  CDC_FREE("cdcDeleteCDCInfo", pInfo, pROI);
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
  pInfo->nDocPos_Top = -1;
  pInfo->nDocPos_Left = -1;
  pInfo->nDocPos_Right = -1;
  pInfo->nDocPos_Bottom = -1;
  std::memset(pInfo->nSideBorderWork, 0, sizeof(pInfo->nSideBorderWork));
  CDC_LOG(kUnit, 7, "cdcDeleteCDCInfo: Out\n");
}

void cdcDeleteDocInfo(CDCDocInfo* pDoc) {
  if (pDoc == nullptr) return;
  pDoc->nDocWidth = 0;
  pDoc->nDocHeight = 0;
  pDoc->dDocAngle = 0.0;
  pDoc->nDocCornerX = 0;
  pDoc->nDocCornerY = 0;
  CDC_LOG(kUnit, 7, "cdcDeleteDocInfo: Out\n");
}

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

void cdcResetInfo(int nIsRearSide, CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                  CDCDocInfo* pDoc, CDCOutputInfo* pOut) {
  CDC_LOG(kUnit, 4, "In\n");
  cdcDeleteInputInfo(pIn);
  cdcDeleteCDCInfo(pInfo);
  cdcDeleteDocInfo(pDoc);
  cdcDeleteOutputInfo(pOut);
  const int lumDiff = cdcDefaultBackgroundLumDiff(0, 0, 0, 0);
  if (pBg != nullptr) {
    pBg->nHasDocBGColor = 0;
    pBg->DocBGColorR = pBg->DocBGColorG = pBg->DocBGColorB = 0;
    if (nIsRearSide == 0) {
      pBg->DoGetBackgroundA = 0;
      pBg->DoDetectSideA = 0;
      pBg->DoDetectHorizontalA = 1;
      CDC_FREE("cdcResetInfo", pBg, pBgPixelCompA);
      pBg->nBgPixelCompWidthA = 0;
      CDC_FREE("cdcResetInfo", pBg, pBgLineA);
      pBg->nBgLineSizeA = 0;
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
    pIn->nMeasureBackingNow = 1;
    pIn->XResolution = 0;
    pIn->YResolution = 0;
    if (nIsRearSide == 0) {
      pIn->nMeasureBackingA = 1;
      pIn->nHasIRA = 0;
      CDC_FREE("cdcResetInfo", pIn, pTopExImageANext);
      CDC_FREE("cdcResetInfo", pIn, pTopExIRImageANext);
      pIn->nTopExImageANextLines = 0;
      CDC_FREE("cdcResetInfo", pIn, pTopImageANext);
      CDC_FREE("cdcResetInfo", pIn, pTopIRImageANext);
      pIn->nTopImageANextLines = 0;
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

void cdcSetCSTerminateState(int state) {
  CDCInfo* pInfo = cdcGetCDCInfo();
  if (pInfo->DoCropReferFront != 0 || pInfo->DoDeskewReferFront != 0) pInfo->nCSTerminateState = state;
  CDC_LOG(kUnit, 4, "Out\n");
}
