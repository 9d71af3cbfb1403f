/*
 * corrections.cpp - exported colour registration
 *
 *   Exports    ColorRegistration
 *
 * Checks the buffers, the record and the colour mode, then hands the page to
 * the colour-registration pass, whose result code and status pass through.
 * The pass reads every colour mode as 3-byte pixels from the page's first
 * byte, rows at the larger of BytesPerLine and the packed row; a record
 * whose BitsPerPixel states smaller pixels is refused.
 */
#include "api/exportguard.h"
#include "api/sourceread.h"
#include "corrections/colorregistration.h"
#include "frame/log.h"
#include "orvane.h"
#include "frame/team.h"

extern "C" ORVANE_API long ColorRegistration(const char* pSrc, char** pDes, NIDATA* pNi, void* pParam,
                                             long* pStatus) try {
  OvKeepCallerPin();
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  OV_LOG(1, "in\n");
  if (pSrc == nullptr || pDes == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
    OV_LOG(1, "out - SS_ILLEGALINPUTBUFFER\n");
  } else if (pNi == nullptr) {
    status = SS_ILLEGALDATA;
    msg = ERR_BADVALUE;
    OV_LOG(1, "out - SS_ILLEGALDATA\n");
  } else if ((pNi->InImage.ScanMode & 0x7F) < OV_MODE_COLOR) {
    status = SS_COLORONLY;
    msg = ERR_BADVALUE;
    OV_LOG(1, "out - SS_COLORONLY\n");
  } else if (OV_SOURCE_READ_REFUSED(pNi->InImage, (SourceRead{PixelBy::kMode, false, false, 24}), ERR_BADVALUE, &msg,
                                    &status)) {
    OV_LOG(1, "out - SS_BITSUNSUPPORTED\n");
  } else {
    msg = ColorRegistrationMain(pSrc, pDes, pNi, pParam, &status);
    OV_LOG(1, "out\n");
  }
  if (pStatus) *pStatus = status;
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
