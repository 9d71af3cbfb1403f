/*
 * threshold.cpp - exported dynamic threshold
 *
 *   Export          lThreshold
 *   Orchestration   INT_lThreshold
 *
 * A gray or colour page becomes a 1-bit page (1 = white) in the caller's
 * buffer through the edge-guided method, then, when the record asks for it,
 * G4 code (bare or in a one-strip TIFF file) that replaces the caller's
 * buffer, which must then come from the library. A failed threshold is
 * returned as it is: no code is made from a page that was not written.
 */
#include "api/exportguard.h"
#include "api/sourceread.h"
#include "blankpage/g4encode.h"
#include "frame/log.h"
#include "orvane.h"
#include "threshold/scaneye.h"
#include "frame/team.h"

namespace {

long INT_lThreshold(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus) {
  (void)lReserved;
  auto setStatus = [&](long s) {
    if (pStatus) *pStatus = s;
  };
  long msg;
  OV_LOG(1 | OV_DEBUG_TIMESTAMP, "In\n");
  if (pNi == nullptr) {
    setStatus(SS_NORECORD);
    msg = ERR_BADVALUE;
  } else if (pSrc == nullptr || pDes == nullptr || *pDes == nullptr) {
    setStatus(SS_ILLEGALINPUTBUFFER);
    msg = ERR_ILLEGALINPUTBUFFER;
  } else if ((pNi->InImage.ScanMode & 0x7F) <= 1) {
    setStatus(SS_MODEUNSUPPORTED);
    msg = ERR_BADVALUE;
  } else if ((pNi->InImage.ScanMode & 0x1E) == 0) {
    setStatus(SS_BITSUNSUPPORTED);
    msg = ERR_BADVALUE;
  } else if (OV_SOURCE_READ_REFUSED(pNi->InImage, SourceRead{}, ERR_BADVALUE, &msg, pStatus)) {
  } else {
    setStatus(SS_SUCCESS);
    msg = DoScanEye(reinterpret_cast<uint8_t*>(*pDes), reinterpret_cast<const uint8_t*>(pSrc), pNi,
                    pNi->InImage.Line, pStatus, 0);
    const uint8_t compression = pNi->OutImage.BW.Compression;
    if (msg == ERR_SUCCESS && (compression == 1 || compression == 2)) {
      const uint32_t width = pNi->OutImage.ImageWidth, height = pNi->OutImage.ImageHeight;
      msg = SaveBWToG4Tiff(*pDes, &width, &height, pNi->OutImage.BW.BytesPerLine, pNi->InImage.XRes,
                           pNi->InImage.YRes, pNi, pDes);
      if (msg == ERR_LOWMEMORY) setStatus(SS_LOWMEMORY);
    }
  }
  OV_LOG(1 | OV_DEBUG_TIMESTAMP, "Out=%d\n", static_cast<int>(msg));
  return msg;
}

}  // namespace

extern "C" ORVANE_API long lThreshold(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                      long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  return INT_lThreshold(pSrc, pDes, pNi, 0, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
