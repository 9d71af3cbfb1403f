/*
 * croproad.h - the two roads of the strip crop-and-deskew exports
 *
 *   Detection    CropRoadDetect
 *   Image        CropRoadReadImage, CropRoadReadMergedImage
 *   Carrier      CropRoadSetCarrierSheetType, CropRoadIsCarrierSheet,
 *                CropRoadResetCarrier
 *
 * A page goes either straight to the crop-and-deskew engine or through the
 * carrier-sheet pass, which recognises a carrier sheet, crops the document
 * inside it and keeps the front of a two-side merge. This unit is the one
 * place where the exports meet the carrier-sheet module.
 */
#ifndef OV_API_CROPROAD_H
#define OV_API_CROPROAD_H

#include "api/cropparams.h"

/* Out-values of a detection call. */
struct CropRoadResult {
  long lBadPixelsCount;
  float fSkewedAngle;
  long lSrcRequestLines;
  long lDstWidth;
  long lDstHeight;
};

/* Detection on the strip pSrc (the caller's buffer, lSrcOffset not yet
 * applied) by the road pParams->nUseCarrierPass selects. */
long CropRoadDetect(const CDCExportParams* pParams, unsigned char* pSrc, CropRoadResult* pResult, long* plStatus);

/* Image call; nUseCarrierPass selects the road, arguments as the engine's. */
long CropRoadReadImage(int nUseCarrierPass, unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst,
                       long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution,
                       long lYResolution, int nDoFixedSizeCrop, long* plDetectedDocType, long* plDstWidth,
                       long* plDstHeight, long* plStatus);

/* The merged image of a held front and the current rear. */
long CropRoadReadMergedImage(unsigned char** pDst, long lDstBitsPerPixel, long lDstChannelSeq, int nDoFixedSizeCrop,
                             long* plDstWidth, long* plDstHeight, long* plStatus);

int CropRoadSetCarrierSheetType(int nDoSet, long lType);
int CropRoadIsCarrierSheet(void);
void CropRoadResetCarrier(void);

#endif
