/*
 * blankpage.cpp - exported blank-page detection
 *
 *   Exports    BlankPageDetection, BlankPageDetectionIR
 *
 * Each export checks its buffers and record, dumps the input and hands the
 * page to one method: the main method (with the infrared plane in the IR
 * export) or, for the customer model, the legacy method. The method's
 * answer becomes the codes: 1 blank (status -1003), 0 not blank, 2 low
 * memory (Msg -4001), anything else a failure (Msg -4000); the status stays
 * 0 on failures.
 *
 * 32-bit pages (ScanMode 8 and 16) reach both methods as 32 bits per pixel,
 * so that they are read by their own byte layout.
 */
#include "api/exportguard.h"
#include "api/sourceread.h"
#include "blankpage/bpimage.h"
#include "blankpage/bplegacy.h"
#include "blankpage/bpmain.h"
#include "blankpage/bpstate.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

int ModeBits(uint8_t scanMode) {
  switch (scanMode) {
    case OV_MODE_GRAY: return 8;
    case OV_MODE_COLOR: return 24;
    case OV_MODE_COLOR32:
    case OV_MODE_COLOR32R: return 32;
    default: return scanMode;
  }
}

/* Both methods read the page in the layout BPMakePage gives the size they
 * are handed (ModeBits) and the mode's low bits, from its first byte (x and
 * y do not apply), rows at the larger of BytesPerLine and the packed row. A
 * page it has no layout for (a size the legacy method does not know, or a
 * mode such as 0x20 that names no colour layout) they refuse without
 * reading anything, so it is theirs to answer. */
bool ReadRefused(const char* fn, const NIDATA* pNi, bool legacy, long* msg, long* status) {
  const NIINIMAGE& in = pNi->InImage;
  const int bits = ModeBits(in.ScanMode);
  if (legacy && bits != 1 && bits != 8 && bits != 24 && bits != 32) return false;
  BPPage layout;
  if (!BPMakePage(nullptr, 0, 1, 1, bits, pNi, &layout)) return false;
  SourceRead how;
  how.by = PixelBy::kMode;
  how.window = false;
  how.modeBits = layout.pixelBytes == 0 ? 1 : 8 * layout.pixelBytes;
  return SourceReadRefused(__FILE_NAME__, __LINE__, fn, in, how, ERR_BADVALUE, msg, status);
}

int ClampInt(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

void DumpInput(const char* pSrc, const NIDATA* pNi, const char* name) {
  const NIINIMAGE& in = pNi->InImage;
  const int mode = in.ScanMode & 0x7F;
  if (mode != OV_MODE_BW && mode != OV_MODE_GRAY && mode != OV_MODE_COLOR) return;
  DebugSaveImage(1, pSrc, ClampInt(in.Pixel), ClampInt(in.Line), ClampInt(in.BytesPerLine), mode, in.XRes, in.YRes,
                 name);
}

long MapResult(int result, long* status) {
  switch (result) {
    case 0:
      *status = SS_SUCCESS;
      OV_LOG(kLevel, "out(Success-Not blank) \n");
      return ERR_SUCCESS;
    case 1:
      *status = SS_BLANKPAGE;
      OV_LOG(kLevel, "out(Success-blank) \n");
      return ERR_SUCCESS;
    case 2:
      OV_LOG(kLevel, "out(Fail-low memory) \n");
      return ERR_LOWMEMORY;
    default:
      OV_LOG(kLevel, "out(Fail-unknow) \n");
      return ERR_FAILURE;
  }
}

/* The customer-model road of both exports, after their entry line: the
 * dump, the checks and the legacy method. */
long Legacy(const char* fn, char* pSrc, NIDATA* pNi, long* status, bool ir) {
  if (pNi != nullptr && pSrc != nullptr) DumpInput(pSrc, pNi, "Blank_in.tif");
  if (pSrc == nullptr) {
    *status = SS_ILLEGALINPUTBUFFER;
    return ERR_ILLEGALINPUTBUFFER;
  }
  if (pNi == nullptr) {
    *status = SS_NORECORD;
    return ERR_BADVALUE;
  }
  const NIINIMAGE& in = pNi->InImage;
  long msg = ERR_SUCCESS;
  if (ReadRefused(fn, pNi, true, &msg, status)) return msg;
  *status = SS_SUCCESS;
  BackgroundColor(in.BackgroundColor);
  if (ir) DoG4Processing(pNi->OutImage.RefBlankSize);
  const double user = 0.5 - pNi->OutImage.BlankPageTH / 200.0;
  const int result = blank_page(reinterpret_cast<const uint8_t*>(pSrc), in.BytesPerLine, in.Pixel, in.Line, in.XRes,
                                ModeBits(in.ScanMode), pNi, user, 1.0);
  return MapResult(static_cast<uint8_t>(result), status);
}

int32_t AsInt32(uint32_t v) { return v > INT32_MAX ? -1 : static_cast<int32_t>(v); }

}  // namespace

extern "C" ORVANE_API long BlankPageDetection(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pDes;
  (void)pReserved;
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    OV_LOG(kLevel, "Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
    return msg;
  };
  OV_LOG(kLevel, "In\n");
  if (IsMarlisle) {
    if (pNi != nullptr) OV_LOG(1, "in(Marlisle): TH= %d \n", pNi->OutImage.BlankPageTH);
    msg = Legacy(__func__, pSrc, pNi, &status, false);
    return out();
  }
  if (pSrc == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
    return out();
  }
  if (pNi == nullptr) {
    status = SS_ILLEGALDATA;
    msg = ERR_BADVALUE;
    return out();
  }
  const NIINIMAGE& in = pNi->InImage;
  if (ReadRefused(__func__, pNi, false, &msg, &status)) return out();
  OV_LOG(1, "in(new): TH= %d \n", pNi->OutImage.BlankPageTH);
  DumpInput(pSrc, pNi, "Blank_in.tif");
  status = SS_SUCCESS;
  const int result = blank_page_main(reinterpret_cast<const uint8_t*>(pSrc), AsInt32(in.BytesPerLine),
                                     AsInt32(in.Pixel), AsInt32(in.Line), in.XRes,
                                     static_cast<uint8_t>(ModeBits(in.ScanMode)), pNi,
                                     static_cast<double>(pNi->OutImage.BlankPageTH));
  msg = MapResult(result, &status);
  return out();
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long BlankPageDetectionIR(char* pSrc, char* pSrcIR, void* pReserved, NIDATA* pNi,
                                                long lReserved1, long lReserved2, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  (void)lReserved1;
  (void)lReserved2;
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    OV_LOG(kLevel, "Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
    return msg;
  };
  OV_LOG(kLevel, "In\n");
  if (IsMarlisle) {
    if (pNi != nullptr) OV_LOG(1, "in(Marlisle): TH= %d \n", pNi->OutImage.BlankPageTH);
    msg = Legacy(__func__, pSrc, pNi, &status, true);
    return out();
  }
  if (pSrc == nullptr || pSrcIR == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
    return out();
  }
  if (pNi == nullptr) {
    status = SS_ILLEGALDATA;
    msg = ERR_BADVALUE;
    return out();
  }
  const NIINIMAGE& in = pNi->InImage;
  if (ReadRefused(__func__, pNi, false, &msg, &status)) return out();
  DebugSaveImage(1, pSrcIR, ClampInt(in.Pixel), ClampInt(in.Line), ClampInt(in.Pixel), OV_MODE_GRAY, in.XRes, in.YRes,
                 "Blank_IR_in.tif");
  OV_LOG(1, "in(new)(IR): TH= %d \n", pNi->OutImage.BlankPageTH);
  DumpInput(pSrc, pNi, "Blank_in.tif");
  status = SS_SUCCESS;
  const int result = blank_page_main_IR(
      reinterpret_cast<const uint8_t*>(pSrc), AsInt32(in.BytesPerLine), AsInt32(in.Pixel), AsInt32(in.Line),
      reinterpret_cast<const uint8_t*>(pSrcIR), AsInt32(in.BytesPerLine), AsInt32(in.Pixel), AsInt32(in.Line),
      static_cast<double>(pNi->OutImage.BlankPageTH), in.XRes, static_cast<uint8_t>(ModeBits(in.ScanMode)),
      pNi);
  msg = MapResult(result, &status);
  return out();
} catch (...) {
  return OvCaughtCodes(pStatus);
}
