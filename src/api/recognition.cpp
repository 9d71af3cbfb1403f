/*
 * recognition.cpp - exported recognition services
 *
 *   Exports    BarcodeDetection
 *
 * Checks the page, the record and the request, then hands them to the
 * worker, whose result passes through.
 */
#include "frame/log.h"
#include "orvane.h"
#include "recognition/barcode.h"

extern "C" ORVANE_API long BarcodeDetection(const char* pSrc, int** ppResult, NIDATA* pNi, BarcodeRequest* pRequest,
                                            long* pStatus) {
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
  } else {
    msg = BarcodeRecognize(pSrc, ppResult, pNi, pRequest, &status);
  }
  if (pStatus) *pStatus = status;
  OV_LOG(1, "out\n");
  return msg;
}
