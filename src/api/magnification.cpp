/*
 * magnification.cpp - exported magnification correction and chart reading
 *
 *   Exports   ImageMagnification, ImageMagnificationProofread
 *
 * Both check the record and the buffers and hand the page to their worker;
 * any worker result other than 0 becomes status -1015 and the Msg. The
 * correction writes into the caller's block at *pDes (width x height x
 * depth bytes, packed rows); a page whose rows are padded (BytesPerLine
 * above the pixel bytes) is packed first, a shorter BytesPerLine (0
 * included) means packed rows. The chart reading needs *pDes given but
 * writes nothing there.
 *
 * The export packs the rows by BitsPerPixel and the correction reads them
 * by ScanMode (2 one byte a pixel, 4 three): a mode whose pixel is larger
 * than the bits' would read past the packed rows, whatever BytesPerLine
 * holds (and write past the caller's block, sized by the bits); a smaller
 * one reads and writes inside them.
 */
#include <climits>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"

#include "corrections/immagnification.h"
#include "corrections/improofread.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLog = 0x80000001u;

/* Common checks; 0 when the call may go on, else the Msg (status set). */
long Check(const char* pSrc, char** pDes, NIDATA* pNi, const void* pParams, long* pStatus) {
  OV_LOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", static_cast<const void*>(pSrc),
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pStatus));
  if (pNi == nullptr || pStatus == nullptr) {
    if (pStatus) *pStatus = SS_NORECORD;
    OV_LOG(kLog, "Out: Error!!Bad value: pNi=%p, pStatus=%p\n", static_cast<void*>(pNi),
           static_cast<void*>(pStatus));
    return ERR_BADVALUE;
  }
  if (pSrc == nullptr || pDes == nullptr) {
    *pStatus = SS_ILLEGALINPUTBUFFER;
    OV_LOG(kLog, "Out: Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
           static_cast<void*>(pDes));
    return ERR_ILLEGALINPUTBUFFER;
  }
  const NIINIMAGE& in = pNi->InImage;
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24) {
    *pStatus = SS_BITSUNSUPPORTED;
    OV_LOG(kLog, "Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", in.BitsPerPixel);
    return ERR_NOTSUPPORT;
  }
  if (pParams == nullptr || in.Pixel == 0 || in.Line == 0 || in.Pixel > INT_MAX / 3 || in.Line > INT_MAX) {
    *pStatus = SS_ILLEGALDATA;
    OV_LOG(kLog, "Out: Error!!Bad value: pParams=%p, Pixel=%u, Line=%u\n", pParams, unsigned(in.Pixel),
           unsigned(in.Line));
    return ERR_BADVALUE;
  }
  return 0;
}

/* The page as packed rows: the caller's pixels, or a packed copy when its
 * rows are padded. *owned receives the copy to release. */
const uint8_t* Packed(const char* pSrc, const NIINIMAGE& in, uint8_t** owned, long* msg) {
  *owned = nullptr;
  const uint64_t row = uint64_t(in.Pixel) * (in.BitsPerPixel / 8);
  if (uint64_t(in.BytesPerLine) <= row) return reinterpret_cast<const uint8_t*>(pSrc);
  uint8_t* copy = static_cast<uint8_t*>(AllocateMemory(nullptr, row * in.Line, 0));
  if (copy == nullptr) {
    *msg = ERR_LOWMEMORY;
    return nullptr;
  }
  for (uint64_t y = 0; y < in.Line; ++y) memcpy(copy + y * row, pSrc + y * uint64_t(in.BytesPerLine), row);
  *owned = copy;
  return copy;
}

}  // namespace

extern "C" ORVANE_API long ImageMagnification(const char* pSrc, char** pDes, NIDATA* pNi,
                                              IMMagnificationParams* pParams, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long msg = Check(pSrc, pDes, pNi, pParams, pStatus);
  if (msg != 0) return msg;
  NIINIMAGE& in = pNi->InImage;
  /* The modes the correction knows; any other it refuses itself. */
  const SourceRead read{.by = PixelBy::kMode, .window = false, .packed = true, .packedCopy = true};
  if ((in.ScanMode == OV_MODE_GRAY || in.ScanMode == OV_MODE_COLOR) &&
      OV_SOURCE_READ_REFUSED(in, read, ERR_NOTSUPPORT, &msg, pStatus))
    return msg;
  uint8_t* owned = nullptr;
  const uint8_t* src = Packed(pSrc, in, &owned, &msg);
  if (src == nullptr) {
    *pStatus = SS_LOWMEMORY;
    OV_LOG(kLog, "IMImageMagnification failed error is %d\n", int(msg));
    return msg;
  }
  int outW = 0, outH = 0;
  const int r = IM_ImageMagnification(src, int(in.Pixel), int(in.Line), in.ScanMode, pParams->Resolution,
                                      pParams->AlgorithmID, pParams->CorrectionMode, pParams->ImgSide,
                                      reinterpret_cast<uint8_t*>(*pDes), &outW, &outH);
  if (owned) FreeMemory(owned);
  if (outW > 0) pNi->OutImage.ImageWidth = uint32_t(outW);
  if (outH > 0) pNi->OutImage.ImageHeight = uint32_t(outH);
  if (r != 0) {
    *pStatus = SS_MODULEFAILURE;
    OV_LOG(kLog, "IMImageMagnification failed error is %d\n", r);
    return r;
  }
  *pStatus = SS_SUCCESS;
  OV_LOG(kLog, "IMImageMagnification Success\n");
  return ERR_SUCCESS;
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long ImageMagnificationProofread(const char* pSrc, char** pDes, NIDATA* pNi,
                                                       IMProofreadParams* pParams, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long msg = Check(pSrc, pDes, pNi, pParams, pStatus);
  if (msg != 0) return msg;
  const NIINIMAGE& in = pNi->InImage;
  /* The chart is read as one byte a pixel of the packed rows. */
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, true, 0}), ERR_NOTSUPPORT, &msg, pStatus))
    return msg;
  uint8_t* owned = nullptr;
  const uint8_t* src = Packed(pSrc, in, &owned, &msg);
  if (src == nullptr) {
    *pStatus = SS_LOWMEMORY;
    OV_LOG(kLog, "IMImageMagnificationProofread failed error is %d\n", int(msg));
    return msg;
  }
  uint8_t chartType = 0;
  uint16_t channels = 0, resolution = 0;
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(pParams);
  memcpy(&chartType, rec + 8, 1);
  memcpy(&channels, rec + 9, 2);
  memcpy(&resolution, rec + 13, 2);
  const int r = Proofread_Main(src, int(in.Pixel), int(in.Line), channels, resolution, chartType);
  if (owned) FreeMemory(owned);
  if (r != 0) {
    *pStatus = SS_MODULEFAILURE;
    OV_LOG(kLog, "IMImageMagnificationProofread failed error is %d\n", r);
    return r;
  }
  *pStatus = SS_SUCCESS;
  OV_LOG(kLog, "IMImageMagnificationProofread Success\n");
  return ERR_SUCCESS;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
