/*
 * autocolor.cpp - exported colour / non-colour decision
 *
 *   Export          AutoColorDetection
 *   Worker          AutoColor: the decision of the colour module, then for
 *                   a page that is not colour its gray or black-and-white
 *                   form through the library's own exports
 *
 * The caller's output pointer travels by address all the way down: when
 * the black-and-white page is G4-coded, the coded block replaces the
 * caller's block and the caller receives it, never a released pointer.
 */
#include <algorithm>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "blankpage/g4encode.h"
#include "color/autocolor.h"
#include "color/colorrules.h"
#include "frame/log.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

#define AC_OUT(fmt, ...)                                                                              \
  do {                                                                                                \
    if (nDebugLevel != 0)                                                                             \
      DebugLogPrintf(1, "", "", "%d:[%s:%d] " fmt, 0, __FILE_NAME__, __LINE__ __VA_OPT__(, ) \
                         __VA_ARGS__);                                                                \
  } while (0)

}  // namespace

long AutoColor(const char* pSrc, char** pDes, NIDATA* pNi, long colorthreshold, long* pStatus) {
  long status = SS_SUCCESS;
  auto finish = [&](long result) {
    if (pStatus) *pStatus = status;
    return result;
  };
  const long decided = AutoColorDecide(reinterpret_cast<const unsigned char*>(pSrc), pNi, colorthreshold);
  if (decided < 0) {
    status = SS_LOWMEMORY;
    return finish(decided);
  }
  if (decided == 1) {
    status = SS_COLOR;
    return finish(0);
  }
  status = SS_NOTCOLOR;
  const uint32_t W = pNi->InImage.Pixel, H = pNi->InImage.Line;
  if (pDes == nullptr || *pDes == nullptr) {
    AC_OUT("AutoColor out - !Des\n");
    return finish(0);
  }
  const uint16_t outMode = pNi->OutImage.OutMode;
  long result = 0;
  if (outMode & 2) {
    result = GrayQuality(pSrc, pDes, pNi, nullptr, &status);
    pNi->OutImage.ImageWidth = W;
    pNi->OutImage.ImageHeight = H;
  } else if (outMode & 1) {
    if (pNi->OutImage.BW.Mode != 0) {
      result = lThreshold(pSrc, pDes, pNi, nullptr, &status);
    } else {
      const uint16_t bpl = pNi->OutImage.BW.BytesPerLine;
      CRColorToBW(reinterpret_cast<unsigned char*>(*pDes), reinterpret_cast<const unsigned char*>(pSrc),
                  pNi->InImage.BytesPerLine, pNi, H, bpl, pNi->OutImage.BW.Threshold, pNi->OutImage.BW.BackgroundOut,
                  pNi->OutImage.BW.ColorFilter);
      uint32_t width = 8u * bpl, height = H;
      pNi->OutImage.ImageWidth = width;
      pNi->OutImage.ImageHeight = height;
      const uint8_t compression = pNi->OutImage.BW.Compression;
      if (compression == 1 || compression == 2)
        result = SaveBWToG4Tiff(*pDes, &width, &height, bpl, pNi->InImage.XRes, pNi->InImage.YRes, pNi, pDes);
    }
    if (result != 0) status = SS_MEMORYTEST;
    pNi->OutImage.ImageWidth = 8u * pNi->OutImage.BW.BytesPerLine;
    pNi->OutImage.ImageHeight = H;
  }
  AC_OUT("AutoColor out - BW, out: %d, status: %d\n", static_cast<int>(result), static_cast<int>(status));
  return finish(result);
}

extern "C" ORVANE_API long AutoColorDetection(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                              long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  OV_LOG(1 | OV_DEBUG_TIMESTAMP, "In\n");
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    OV_LOG(1, "Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
    return msg;
  };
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
  if ((in.ScanMode & 0x7F) < 4) {
    status = SS_COLORONLY;
    msg = ERR_BADVALUE;
    return out();
  }
  if (in.BitsPerPixel != 24) {
    status = SS_BITSUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) return out();
  // Rows must hold their pixels; the work image holds two bytes per page byte.
  if (in.Pixel == 0 || in.Line == 0 || uint64_t{in.BytesPerLine} < 3 * uint64_t{in.Pixel}) {
    status = SS_ILLEGALDATA;
    msg = ERR_BADVALUE;
    return out();
  }
  OV_LOG(1, "ACThreshold=%d\n", pNi->OutImage.ACThreshold);
  msg = AutoColor(pSrc, pDes, pNi, pNi->OutImage.ACThreshold, &status);
  if (msg < 0) msg = ERR_NODATA;
  // The copy of a colour page: its lines as they lie in the caller's buffer,
  // the last one up to its last pixel, which is where the buffer may end.
  if (status == SS_COLOR && pDes != nullptr && *pDes != nullptr) {
    const uint64_t held = (uint64_t{in.y} + in.Line - 1) * in.BytesPerLine + (uint64_t{in.x} + in.Pixel) * 3;
    memcpy(*pDes, pSrc, std::min(uint64_t{in.Line} * in.BytesPerLine, held));
  }
  return out();
} catch (...) {
  return OvCaughtCodes(pStatus);
}
