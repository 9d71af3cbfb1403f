/*
 * croproad.cpp - the two roads of the strip crop-and-deskew exports
 *
 *   CropRoadDetect, CropRoadReadImage, CropRoadReadMergedImage
 *   CropRoadSetCarrierSheetType, CropRoadIsCarrierSheet, CropRoadResetCarrier
 *
 * The carrier road stands on the engine road for now: a page that is no
 * carrier sheet leaves the pass exactly as the engine made it, and without
 * the pass no page is ever recognised as a sheet, so nothing is held for a
 * merge and the merged image is never asked for. The sheet type is kept
 * here so that the first call's choice survives until the pass takes it.
 */
#include "api/croproad.h"

#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcoutput.h"
#include "orvane.h"

namespace {

/* Carrier-sheet types the application or the settings chose (bit set). */
int g_carrierSheetType = 0;

long EngineDetect(const CDCExportParams* p, unsigned char* pSrc, CropRoadResult* r, long* plStatus) {
  return cdcCropDeskewCont(
      p->wVID, p->wPID, pSrc + p->lSrcOffset, p->nIsRearSide, p->nDoInternalSettings, p->nAdaptiveMode,
      p->nIsFirstDoc, p->nDoCropping, p->nDoCropReferFront, p->nDoCropWithinImage, p->nDisableCropWithCornersT,
      p->nDisableCropWithCornersB, p->nDoDeskewing, p->nDoDeskewReferFront, p->nDoKeepShadow,
      p->nDoSwitchBackground, p->nDoSetPaddedColor, p->nDoFillBadPixels, p->nDoErodeDarkBorder, p->nDetectDocType,
      p->nIsPageMode, p->nDoUseIREdgeOnly, p->nIsDummyImage, p->nEnableBGColor, p->nBGColor, p->nUserDefinedBGColor,
      p->nNonuniformBlackBG, p->nDoUseBackgroundLum, p->nDoUseBackgroundChr, p->nDoDetectBGOnBottomOnly,
      p->lSrcBitsPerPixel, p->lSrcChannelSeq, p->lSrcWidth, p->lSrcHeight, p->lSrcBytesPerLine, p->lXResolution,
      p->lYResolution, nullptr, 0, p->lEOPGap, p->lResolutionUnit, p->lExtraCrop_Top, p->lExtraCrop_Bottom,
      p->lExtraCrop_Left, p->lExtraCrop_Right, p->lExtraCropCompensationDocMax, p->lExtraCropCompensation,
      p->lShadow_Top, p->lShadow_Bottom, p->lShadow_Left, p->lShadow_Right, p->lEdgeFill_Top, p->lEdgeFill_Bottom,
      p->lEdgeFill_Left, p->lEdgeFill_Right, p->lDetectSideRange, p->lOrientationAngle, p->byFillR, p->byFillG,
      p->byFillB, &r->lBadPixelsCount, &r->fSkewedAngle, &r->lSrcRequestLines, &r->lDstWidth, &r->lDstHeight,
      plStatus);
}

/* The carrier-sheet pass. Its recognition is not connected yet: every page
 * counts as no carrier sheet, which the pass hands to the engine as is. */
long CarrierSheetDetect(const CDCExportParams* p, unsigned char* pSrc, CropRoadResult* r, long* plStatus) {
  return EngineDetect(p, pSrc, r, plStatus);
}

}  // namespace

long CropRoadDetect(const CDCExportParams* pParams, unsigned char* pSrc, CropRoadResult* pResult, long* plStatus) {
  if (pParams->nUseCarrierPass) return CarrierSheetDetect(pParams, pSrc, pResult, plStatus);
  return EngineDetect(pParams, pSrc, pResult, plStatus);
}

long CropRoadReadImage(int nUseCarrierPass, unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst,
                       long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution,
                       long lYResolution, int nDoFixedSizeCrop, long* plDetectedDocType, long* plDstWidth,
                       long* plDstHeight, long* plStatus) {
  /* Both roads draw through the engine while no page is a carrier sheet. */
  (void)nUseCarrierPass;
  return cdcReadImage(pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth, lSrcHeight,
                      lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution, nullptr, nullptr, nullptr, 0,
                      nDoFixedSizeCrop, plDetectedDocType, plDstWidth, plDstHeight, plStatus);
}

long CropRoadReadMergedImage(unsigned char** pDst, long lDstBitsPerPixel, long lDstChannelSeq, int nDoFixedSizeCrop,
                             long* plDstWidth, long* plDstHeight, long* plStatus) {
  /* Nothing is ever held for a merge yet, so there is nothing to join. */
  (void)pDst;
  (void)lDstBitsPerPixel;
  (void)lDstChannelSeq;
  (void)nDoFixedSizeCrop;
  if (plDstWidth) *plDstWidth = 0;
  if (plDstHeight) *plDstHeight = 0;
  if (plStatus) *plStatus = SS_MODULENOTSUPPORT;
  return ERR_NOTSUPPORT;
}

int CropRoadSetCarrierSheetType(int nDoSet, long lType) {
  if (nDoSet > 0) g_carrierSheetType = (lType >= 0 && lType < 64) ? static_cast<int>(lType) : 0;
  return g_carrierSheetType;
}

int CropRoadIsCarrierSheet(void) { return 0; }

void CropRoadResetCarrier(void) {}
