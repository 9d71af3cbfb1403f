/*
 * omr.cpp - exported optical-mark form correction
 *
 *   Exports   OMRCorrection
 *
 * Checks the page and hands it with the template path to the worker, whose
 * Msg and status pass through. The output (template size, gray for an
 * 8-bit page, RGB otherwise) comes from AllocateMemory and is released by
 * the caller with FreeMemory; OutImage.OutMode tells which, also after a
 * failure. The record's colour mode tells where the colour bytes of a
 * 32-bit pixel lie; a bit depth that does not match the mode is refused.
 */
#include <climits>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "frame/log.h"
#include "orvane.h"
#include "recognition/omr.h"
#include "frame/team.h"

namespace {
constexpr uint32_t kLog = 0x80000001u;

bool DepthMatchesMode(unsigned mode, unsigned bits) {
  switch (mode) {
    case 2: return bits == 8;
    case 4: return bits == 24;
    case 8:
    case 16: return bits == 32;
    default: return true; /* mixed mode bits: the worker reads the row layout */
  }
}
}  // namespace

extern "C" ORVANE_API long OMRCorrection(const char* pSrc, void** pDes, NIDATA* pNi, const char* pTemplatePath,
                                         long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(kLog, "In\n");
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  if (pNi == nullptr) {
    status = SS_NORECORD;
    msg = ERR_BADVALUE;
  } else if (pSrc == nullptr || pDes == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
  } else {
    const NIINIMAGE& in = pNi->InImage;
    const unsigned mode = in.ScanMode & 0x7F;
    if (mode <= 1) {
      status = SS_MODEUNSUPPORTED;
      msg = ERR_BADVALUE;
    } else if ((mode & 0x1E) == 0 || !DepthMatchesMode(mode, in.BitsPerPixel)) {
      status = SS_BITSUNSUPPORTED;
      msg = ERR_BADVALUE;
    } else if (in.Pixel == 0 || in.Line == 0 || in.Pixel > INT_MAX || in.Line > INT_MAX ||
               in.BytesPerLine > INT_MAX) {
      status = SS_ILLEGALDATA;
      msg = ERR_BADVALUE;
    } else if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &msg,
                                      &status)) {
    } else {
      int width = static_cast<int>(pNi->OutImage.ImageWidth > INT_MAX ? 0 : pNi->OutImage.ImageWidth);
      int height = static_cast<int>(pNi->OutImage.ImageHeight > INT_MAX ? 0 : pNi->OutImage.ImageHeight);
      msg = OMRCorrectMain(reinterpret_cast<const uint8_t*>(pSrc), in.XRes, 0, static_cast<int>(in.Pixel),
                           static_cast<int>(in.Line), static_cast<int>(in.BytesPerLine), pDes, &width, &height,
                           pTemplatePath, &status, static_cast<int>(mode));
      pNi->OutImage.ImageWidth = static_cast<uint32_t>(width < 0 ? 0 : width);
      pNi->OutImage.ImageHeight = static_cast<uint32_t>(height < 0 ? 0 : height);
    }
    pNi->OutImage.OutMode = in.BitsPerPixel <= 8 ? 2 : 4;
  }
  if (pStatus) *pStatus = status;
  OV_LOG(kLog, "Out=%ld\n", msg);
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
