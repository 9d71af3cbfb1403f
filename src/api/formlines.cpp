/*
 * formlines.cpp - the form-lines removal export
 *
 *   Exports   FormLinesRemoval
 *
 * Hands a black-and-white page to FLRmain and maps its codes: -2 low
 * memory (-1012/-4001), -4 bad arguments (-1007/-4005), any other negative
 * code passed on as both status and Msg. The line type of the record (1
 * form, 2 horizontal, 3 vertical) becomes the module's direction bits (3,
 * 1, 2). A page counter, restarted after a pause of five seconds, numbers
 * the input and output dumps ("FLR_%.4d_IN.tif", "FLR_%.4d_OUT.tif").
 *
 * The dumps are written straight to the debug folder whenever the debug
 * level is not 0, without touching the process-wide level.
 */
#include <climits>
#include <cstdio>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "contour/formlines/flrmain.h"
#include "contour/zrdebug.h"
#include "frame/log.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 1;
int g_page = 0;

#define FLR_LOG(fmt, ...) DebugLogPrintf(kLevel, "", "", "[FLR] (%d): " fmt, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

void RemoveDumps(const char* suffix) {
  char path[1024];
  for (int n = 1; n < 100000; ++n) {
    snprintf(path, sizeof path, "%sFLR_%.4d_%s.tif", DebugPath, n, suffix);
    if (remove(path) != 0) break;
  }
}

void Dump(const void* px, const NIDATA* ni, int bpl, const char* suffix) {
  char name[64];
  snprintf(name, sizeof name, "FLR_%.4d_%s.tif", g_page, suffix);
  DebugSaveTiff(px, static_cast<int>(ni->InImage.Pixel), static_cast<int>(ni->InImage.Line), bpl, OV_MODE_BW,
                ni->InImage.XRes, ni->InImage.YRes, name);
}

int Clamp(uint32_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

extern "C" ORVANE_API long FormLinesRemoval(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  FLR_LOG("IN  ===> \n");
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    return msg;
  };
  if (pSrc == nullptr) {
    FLR_LOG("SS_ILLEGALINPUTBUFFER: OUT  <=== \n");
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
    return out();
  }
  if (pNi == nullptr) {
    status = SS_NORECORD;
    msg = ERR_BADVALUE;
    return out();
  }
  g_page = ZRIntervalElapsed(1, 5000) == 1 ? 1 : g_page + 1;
  FLR_LOG("nDebugLevel= %d  siCurrentPage=%d\n", static_cast<int>(nDebugLevel), g_page);
  NIINIMAGE& in = pNi->InImage;
  if (in.ScanMode != OV_MODE_BW) {
    FLR_LOG("SS_BITSUNSUPPORTED: OUT  <=== \n");
    status = SS_BITSUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  /* 1-bit rows from the page's first byte, whatever BitsPerPixel says */
  if (!SourceReadFits(in, SourceRead{PixelBy::kMode, false, false, 1})) {
    FLR_LOG("SS_BITSUNSUPPORTED: OUT  <=== \n");
    status = SS_BITSUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  if (nDebugLevel != 0) {
    if (g_page == 1) {
      RemoveDumps("IN");
      RemoveDumps("OUT");
    }
    Dump(pSrc, pNi, Clamp(in.BytesPerLine), "IN");
  }
  FLR_LOG("pSrc = 0x%p\n[FLR] (%d): InWidth = %d\n[FLR] (%d): InHeight = %d\n[FLR] (%d): InBytesPerLine = %d\n"
          "[FLR] (%d): Resolution = %d\n",
          static_cast<void*>(pSrc), __LINE__, Clamp(in.Pixel), __LINE__, Clamp(in.Line), __LINE__,
          Clamp(in.BytesPerLine), __LINE__, in.XRes);
  const uint8_t type = pNi->OutImage.LineTypeBeRemoved;
  const int16_t length = pNi->OutImage.LinePixelLengthIn300dpi;
  FLR_LOG("LineTypeBeRemoved = %d(1:form, 2:hor, 3:ver)\n[FLR] (%d): LinePixelLengthIn300dpi = %d\n", type,
          __LINE__, length);
  uint8_t lineType = 0;
  switch (type) {
    case 1: lineType = 3; break;
    case 2: lineType = 1; break;
    case 3: lineType = 2; break;
    default: break;
  }
  if (lineType == 0 || length < -1) {
    FLR_LOG("SS_ILLEGALDATA: OUT  <=== \n");
    status = SS_ILLEGALDATA;
    msg = ERR_NODATA;
    return out();
  }
  int16_t outBpl = 0;
  uint8_t** dst = reinterpret_cast<uint8_t**>(pDes);
  const int rc = FLRmain(reinterpret_cast<const uint8_t*>(pSrc), Clamp(in.Pixel), Clamp(in.Line),
                         Clamp(in.BytesPerLine), in.XRes, dst, &outBpl, lineType, length);
  pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(outBpl);
  pNi->OutImage.ImageWidth = in.Pixel;
  pNi->OutImage.ImageHeight = in.Line;
  FLR_LOG("pDes = 0x%p\n[FLR] (%d): OutWidth = %d\n[FLR] (%d): OutHeight = %d\n[FLR] (%d): OutBytesPerLine = %d\n",
          pDes ? static_cast<void*>(*pDes) : nullptr, __LINE__, Clamp(in.Pixel), __LINE__, Clamp(in.Line), __LINE__,
          outBpl);
  if (rc == -2) {
    FLR_LOG("SS_LOWMEMORY: OUT  <=== \n");
    status = SS_LOWMEMORY;
    msg = ERR_LOWMEMORY;
  } else if (rc == -4) {
    FLR_LOG("SS_ILLEGALDATA: OUT  <=== \n");
    status = SS_ILLEGALDATA;
    msg = ERR_NODATA;
  } else if (rc < 0) {
    FLR_LOG("Other ERROR: %d OUT  <=== \n", rc);
    status = rc;
    msg = rc;
  } else {
    if (nDebugLevel != 0 && pDes && *pDes) Dump(*pDes, pNi, outBpl, "OUT");
    FLR_LOG("Success: OUT  <=== \n");
  }
  return out();
} catch (...) {
  return OvCaughtCodes(pStatus);
}
