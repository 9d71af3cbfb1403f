/*
 * cdcscarriersheet.cpp - entry points of the carrier-sheet store and merge
 *
 *   OVCheckHasCDCSMergeIRImage, cdcsResetCDCS, cdcsSetCSImage_2D,
 *   OVReadCDCSMergeImage
 */
#include "carriersheet/cdcscarriersheet.h"

#include <cstdint>
#include <cstring>

#include "carriersheet/cdcsreaddata.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcedgeclean.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdclog.h"

namespace {
const char* const kUnitSheet = "CDCSCarrierSheet";
const char* const kUnitSettings = "CDCSInfoSettings";
}  // namespace

// The answer is 1 only when both faces are ready and both have an IR plane; an IR plane on one
// face alone counts as none, as OVReadCDCSMergeImage also needs the pair.
int OVCheckHasCDCSMergeIRImage() {
  CDC_LOG(kUnitSheet, 3, "In\n");
  cdcSetContext(1);
  const CDCSState* s = cdcsGetState();
  const int nDoHasIRImage = (s->front.nIsReady && s->rear.nIsReady && s->front.pbyIRImage != nullptr &&
                             s->rear.pbyIRImage != nullptr)
                                ? 1
                                : 0;
  cdcSetContext(0);
  CDC_LOG(kUnitSheet, 3, "Out: nDoHasIRImage=%d\n", nDoHasIRImage);
  return nDoHasIRImage;
}

int cdcsResetCDCS() {
  cdcSetContext(1);
  // The engine's result is kept and returned at the end; the clearing of the carrier-sheet state
  // that follows does not alter it.
  const int result = OVResetCDC(); /* selects context 0 again */
  CDCSState* s = cdcsGetState();
  cdcsClearStateFields();
  cdcsFreeSideImage(&s->front);
  cdcsFreeSideImage(&s->rear);
  std::memset(&s->layout, 0, sizeof(s->layout));
  cdcSetContext(0);
  return result;
}

// Image and IR plane share one block, the IR rows directly behind the image rows. With 1000 rows,
// an image pitch of 2400 and an IR pitch of 800 the block has 3,200,000 bytes and the IR plane
// starts at 2,400,000.
int cdcsSetCSImage_2D(CDCSSideImage* pInImage, unsigned char** ppSrc, int nChannels, int width, int height,
                      int bytesPerLine, unsigned char* pIRImage, int IRBytesPerLine) {
  CDC_LOG(kUnitSettings, 4, "In\n");
  int result = 1;
  // The face's old content goes before the arguments are checked, so a refused call leaves the
  // face empty and not with its previous image.
  cdcsFreeSideImage(pInImage);
  if (pInImage == nullptr || ppSrc == nullptr || nChannels <= 0) {
    CDC_LOG(kUnitSettings, 1, "Error!! Wrong parameters.\n");
    result = -2;
  } else if (width <= 0 || height <= 0) {
    CDC_LOG(kUnitSettings, 1, "Error!! No output image.\n");
    result = -102;
  } else if (bytesPerLine <= 0 || (int64_t)bytesPerLine < (int64_t)nChannels * width) {
    /* every row copies channels x width bytes into a row of this pitch */
    CDC_LOG(kUnitSettings, 1, "Error!! Wrong parameters.\n");
    result = -2;
  } else if (pIRImage != nullptr && (IRBytesPerLine <= 0 || IRBytesPerLine < width)) {
    CDC_LOG(kUnitSettings, 1, "Error!! Wrong IR image.\n");
    result = -2;
  } else {
    // All row pointers are checked before anything is allocated, because the copy loop below has
    // no way to stop at a bad row.
    bool rowsOk = true;
    for (int i = 0; i < height; ++i)
      if (ppSrc[i] == nullptr) rowsOk = false;
    if (!rowsOk) {
      CDC_LOG(kUnitSettings, 1, "Error!! Wrong parameters.\n");
      result = -2;
    }
  }
  if (result == 1) {
    // Without an IR plane the pitch counts as 0, so the size covers the image alone. The sum and
    // product are formed in 64 bits, as pitch times height can exceed an int.
    const int64_t irPitch = pIRImage != nullptr ? IRBytesPerLine : 0;
    const uint64_t size = (uint64_t)height * (uint64_t)((int64_t)bytesPerLine + irPitch);
    unsigned char* block = (unsigned char*)cdcAllocInternal(nullptr, size);
    if (block == nullptr) {
      CDC_LOG(kUnitSettings, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
      result = -9;
    } else {
      pInImage->pbyBuffer = block;
      pInImage->pbyImage = block;
      pInImage->pbyIRImage = pIRImage != nullptr ? block + (int64_t)height * bytesPerLine : nullptr;
      pInImage->nImageWidth = width;
      pInImage->nImageHeight = height;
      pInImage->nBytesPerLine = bytesPerLine;
      pInImage->nIRBytesPerLine = (int)irPitch;
      const size_t rowBytes = (size_t)nChannels * (size_t)width;
      unsigned char* const ir = pInImage->pbyIRImage;
#pragma omp parallel for schedule(static) if ((uint64_t)height * rowBytes >= (1u << 18))
      // Each pass writes its own row, so the rows can be shared among threads; below 262,144 bytes
      // of pixels the loop runs on one thread. Padding between rowBytes and the pitch is not
      // copied.
      for (int i = 0; i < height; ++i) {
        std::memcpy(block + (int64_t)i * bytesPerLine, ppSrc[i], rowBytes);
        if (ir != nullptr) std::memcpy(ir + (int64_t)i * irPitch, pIRImage + (int64_t)i * irPitch, (size_t)width);
      }
      // Set after the last row is in place, since the merge takes this flag as proof that the face
      // is complete.
      pInImage->nIsReady = 1;
    }
  }
  if (result != 1) cdcsFreeSideImage(pInImage);
  CDC_LOG(kUnitSettings, 5, "Out: pInImage->nIsReady=%d\n", pInImage != nullptr ? pInImage->nIsReady : 0);
  CDC_LOG(kUnitSettings, 4, "MSGOut: %d\n", result);
  return result;
}

int OVReadCDCSMergeImage(unsigned char* pDst, int64_t* plDstImagePadVal, int64_t lDstChannelSeq,
                         int64_t lDstBytesPerLine, unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal,
                         int64_t lIRDstBytesPerLine, int64_t* plDoPadDocBGColor, int64_t* plDstWidth,
                         int64_t* plDstHeight) {
  CDC_LOG(kUnitSheet, 3, "In\n");
  cdcSetContext(1);
  CDCInfo* info = cdcGetCDCInfo();
  CDCSState* s = cdcsGetState();
  // The size is read before the checks so that it can be reported on failures too.
  const int nWidth = s->layout.nWidth, nHeight = s->layout.nHeight;
  int result = 1;
  int dstChannels = 1;
  // Inversion swaps the order in which the faces are merged, and with it the face whose pad values
  // are handed out.
  CDCSSideImage* first = s->IsCSInvert ? &s->rear : &s->front;
  CDCSSideImage* second = s->IsCSInvert ? &s->front : &s->rear;
  // The order of the tests decides which code a caller sees when several things are wrong: mode,
  // channel sequence, buffers, then stored faces.
  if (s->nIsTwoSides == 0) {
    CDC_LOG(kUnitSheet, 1, "Error!! Wrong calling sequence.\n");
    result = -6;
  } else if (s->nChannels == 1 ? lDstChannelSeq != 0 : (lDstChannelSeq < 1 || lDstChannelSeq > 5)) {
    CDC_LOG(kUnitSheet, 1, "Error!! Wrong parameters.\n");
    result = -4;
  } else if (pDst == nullptr || lDstBytesPerLine <= 0 || lDstBytesPerLine > INT32_MAX ||
             (pIRDst == nullptr) != (lIRDstBytesPerLine <= 0) || lIRDstBytesPerLine > INT32_MAX) {
    // The IR pointer and its pitch must come together; one without the other is refused.
    CDC_LOG(kUnitSheet, 1, "Error!! Wrong parameters.\n");
    result = -2;
  } else if (!s->front.nIsReady || !s->rear.nIsReady) {
    CDC_LOG(kUnitSheet, 1, "Error!! No output image.\n");
    result = -102;
  }
  if (result == 1) {
    // Sequences 1 and 3 write three bytes per pixel, 2, 4 and 5 write four; a one-channel source
    // keeps one.
    if (s->nChannels != 1) dstChannels = (lDstChannelSeq == 1 || lDstChannelSeq == 3) ? 3 : 4;
    if (plDoPadDocBGColor != nullptr) *plDoPadDocBGColor = first->nDoPadDocBGColor != 0 ? 1 : 0;
    if (plDstImagePadVal != nullptr)
      for (int k = 0; k < 3; ++k) plDstImagePadVal[k] = first->nPadVal[k];
    if (pbyIRDstImagePadVal != nullptr) *pbyIRDstImagePadVal = first->byIRPadVal;
    unsigned char* irDst = nullptr;
    if (pIRDst != nullptr) {
      if (lIRDstBytesPerLine >= nWidth) {
        // The IR output is filled with 255 first, so it has defined content even when a face has
        // no IR plane and the merge gets no IR buffer.
        std::memset(pIRDst, 255, (size_t)(lIRDstBytesPerLine * nHeight));
        if (first->pbyIRImage != nullptr && second->pbyIRImage != nullptr) irDst = pIRDst;
      } else {
        irDst = pIRDst; /* refused by the copy below */
      }
    }
    CDC_LOG(kUnitSheet, 4, "cdcsGetCSMergeImage\n");
    result = cdcsGetCSMergeImage(pDst, dstChannels, (int)lDstChannelSeq, (int)lDstBytesPerLine, irDst,
                                 irDst != nullptr ? (int)lIRDstBytesPerLine : 0, s, first, second, &s->layout);
    // Both faces are released whether or not the merge worked, so another call stops at -102 until
    // new faces are stored.
    cdcsFreeSideImage(&s->front);
    cdcsFreeSideImage(&s->rear);
    // Edge cleaning works on the merged output, hence after the merge and only if it succeeded.
    // Mode 5 differs from 1 and 2 by the flag passed on.
    if (result > 0 && (s->nDoErodeDarkBorder == 1 || s->nDoErodeDarkBorder == 2 || s->nDoErodeDarkBorder == 5))
      result = OVEdgeClean(info->AdaptiveMode, s->nDoErodeDarkBorder == 5 ? 1 : 0, pDst, 8, dstChannels,
                           (int)lDstChannelSeq, nWidth, nHeight, s->dEdgeFill_Top, s->dEdgeFill_Left,
                           s->dEdgeFill_Right, s->dEdgeFill_Bottom, (int)lDstBytesPerLine, s->nResolutionX,
                           s->nResolutionY, pIRDst, pIRDst != nullptr ? (int)lIRDstBytesPerLine : 0);
  }
  if (plDstWidth != nullptr) *plDstWidth = nWidth;
  if (plDstHeight != nullptr) *plDstHeight = nHeight;
  CDC_LOG(kUnitSheet, 3, "DstWidth=%d\n", nWidth);
  CDC_LOG(kUnitSheet, 3, "DstHeight=%d\n", nHeight);
  cdcSetContext(0);
  CDC_LOG(kUnitSheet, 3, "MSGOut: %d\n", result);
  return result;
}
