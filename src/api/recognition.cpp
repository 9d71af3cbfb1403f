/*
 * recognition.cpp - exported recognition services
 *
 *   Exports    DetectChinaIDCard, BarcodeDetection
 *
 * Checks the page, the record and the request, then hands them to the
 * worker, whose result passes through. The identity-card detector reads
 * packed rows: a page whose rows are longer than their pixels is packed
 * into a copy first. It reads only gray (mode 2) and colour (mode 4) pages,
 * one and three bytes a pixel whatever BitsPerPixel says; any other mode it
 * refuses before reading, so only those two are checked against the page.
 * DetectChinaIDCard writes its status on every path.
 */
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "recognition/barcode.h"
#include "recognition/chinaid.h"
#include "frame/team.h"

extern "C" ORVANE_API long DetectChinaIDCard(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                             long* pStatus) try {
  OvKeepCallerPin();
  (void)pDes;
  (void)pReserved;
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  if (pNi == nullptr) {
    if (pStatus) *pStatus = SS_NORECORD;
    return ERR_BADVALUE;
  }
  const NIINIMAGE& in = pNi->InImage;
  const bool read = in.ScanMode == OV_MODE_GRAY || in.ScanMode == OV_MODE_COLOR;
  const uint64_t channels = in.ScanMode == OV_MODE_COLOR ? 3 : 1;
  const uint64_t packed = static_cast<uint64_t>(in.Pixel) * channels;
  /* The reader takes 3 bytes a pixel for mode 4 and one for mode 2, rows
   * from the page's first byte. */
  if (pSrc != nullptr && read &&
      OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kMode, false, false, static_cast<int>(channels * 8)}),
                             ERR_BADVALUE, &msg, pStatus))
    return msg;
  if (pSrc == nullptr || in.Pixel > INT32_MAX / 3 || in.Line > INT32_MAX) {
    msg = ERR_BADVALUE;
  } else {
    /* the dump's lines as the record describes them where the detector
     * reads nothing */
    const uint64_t line = read ? packed : (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    const uint64_t distance = in.BytesPerLine >= line ? in.BytesPerLine : line;
    DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel), static_cast<int>(in.Line),
                   static_cast<int>(distance > INT32_MAX ? INT32_MAX : distance), in.ScanMode & 0x7F, in.XRes,
                   in.YRes, "DetectChinaIDCard_in.tif");
    const char* page = pSrc;
    OvBuffer<char> copy;
    /* A BytesPerLine below the pixel bytes (0 included) means packed rows. */
    if ((in.ScanMode == OV_MODE_GRAY || in.ScanMode == OV_MODE_COLOR) && in.BytesPerLine > packed && in.Line > 0) {
      copy = OvAlloc<char>(packed * in.Line, false);
      if (!copy) {
        msg = ERR_LOWMEMORY;
      } else {
        for (uint64_t y = 0; y < in.Line; ++y) memcpy(copy.get() + y * packed, pSrc + y * in.BytesPerLine, packed);
        page = copy.get();
      }
    }
    if (msg == ERR_SUCCESS)
      msg = DetectChinaIDCardMain(page, static_cast<int>(in.Pixel), static_cast<int>(in.Line), in.XRes, pStatus, pNi);
  }
  switch (msg) {
    case 0:
    case 1: status = SS_SUCCESS; break;
    case ERR_LOWMEMORY: status = SS_LOWMEMORY; break;
    case ERR_NOTSUPPORT: status = SS_MODULENOTSUPPORT; break;
    default: status = SS_ILLEGALDATA; break;
  }
  if (pStatus) *pStatus = status;
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long BarcodeDetection(const char* pSrc, int** ppResult, NIDATA* pNi, BarcodeRequest* pRequest,
                                            long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(1, "in\n");
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  if (pSrc == nullptr || ppResult == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
  } else if (pNi == nullptr || pRequest == nullptr) {
    status = SS_NORECORD;
    msg = ERR_BADVALUE;
  } else if ((pRequest->Pixel != -1 && static_cast<int64_t>(pRequest->Pixel) > pNi->InImage.Pixel) ||
             (pRequest->Line != -1 && static_cast<int64_t>(pRequest->Line) > pNi->InImage.Line)) {
    status = SS_ILLEGALDATA;
    msg = ERR_BADVALUE;
  } else if (!OV_SOURCE_READ_REFUSED(pNi->InImage, SourceRead{}, ERR_BADVALUE, &msg, &status)) {
    msg = BarcodeRecognize(pSrc, ppResult, pNi, pRequest, &status);
  }
  if (pStatus) *pStatus = status;
  OV_LOG(1, "out\n");
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
