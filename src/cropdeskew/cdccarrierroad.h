/*
 * cdccarrierroad.h - the engine's seam for the carrier-sheet pass
 *
 *   Seam     CDCCarrierRoad, cdcSetCarrierRoad, cdcGetCarrierRoad
 *
 * The detect-only run of a carrier-sheet page goes through the carrier-
 * sheet pass, which itself drives the engine; the pass's module sits above
 * the engine, so it installs its entries here instead of the engine naming
 * them. Without an installed road the run takes the engine's own road.
 */
#ifndef OV_CROPDESKEW_CDCCARRIERROAD_H
#define OV_CROPDESKEW_CDCCARRIERROAD_H

#include <cstdint>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"

struct CDCCarrierRoad {
  /* The carrier-sheet type the module keeps (read only). */
  int (*getType)(void);
  /* One face through the pass, one-face mode (the arguments of
   * OVCropDeskewCont_2D, with the sheet type). */
  int (*pass)(int64_t lType, const CDCParams* pParams, const CDCSideParams* pSide, unsigned char** pSrc,
              int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine, int nXResolution,
              int nYResolution, unsigned char* pIRSrc, int nIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
              float* pfSkewedAngle, long* plOriginX, long* plOriginY, long* plOutWidth, long* plOutHeight);
  /* Its read (the arguments of OVReadCDCImage_2D). */
  int (*read)(unsigned char** pSrc, unsigned char* pDst, int64_t* plDstImagePadVal, int nChannels, int nChannelSeq,
              int nWidth, int nHeight, int nSrcBytesPerLine, int nDstBytesPerLine, unsigned char* pIRSrc,
              unsigned char* pbyIRDstImagePadVal, int nIRSrcBytesPerLine, long* plDoPadDocBGColor,
              long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plHaveCutCorners);
};

void cdcSetCarrierRoad(const CDCCarrierRoad* pRoad);
/* The installed road, or null. */
const CDCCarrierRoad* cdcGetCarrierRoad(void);

#endif
