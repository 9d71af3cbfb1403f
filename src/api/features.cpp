/*
 * features.cpp - exported continuous form paper and despeckle
 *
 *   Exports   ContFormPaper, DoDespeckle
 *
 * ContFormPaper chooses the scan side from the record, the channel orders
 * from the scan and output modes, and hands one strip of the endless
 * fan-fold image to the continuous-form unit, which keeps each side's rows
 * across calls and gives back at most one page per call. DoDespeckle hands
 * a black-and-white page to the despeckle filter.
 *
 * Both read the caller's rows at the larger of InImage.BytesPerLine and the
 * packed row length; the modules take packed rows, so padded rows are
 * copied first.
 */
#include <algorithm>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "features/cfp.h"
#include "features/despeckle.h"
#include "frame/identify.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

bool g_cuttingRead = false;
long g_disableCutting = 0;

}  // namespace

extern "C" ORVANE_API long ContFormPaper(char* pSrc, char** pDes, NIDATA* pNi, long* plDoGetImage, long* pStatus,
                                         long lFinished, float fPaperLength, long lHolesNum, float fOverlappedT,
                                         float fOverlappedB) try {
  OvKeepCallerPin();
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  OV_LOG(kLevel, "In\n");
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    OV_LOG(kLevel, "Out: Msg=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
    return msg;
  };
  if (pNi == nullptr) {
    OV_LOG(kLevel, "Reset both side.\n");
    cfpReset(0, &status);
    msg = cfpReset(1, &status);
    return out();
  }
  NIINIMAGE& in = pNi->InImage;
  const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
  const uint64_t dist = std::max<uint64_t>(in.BytesPerLine, packed);
  if (pSrc != nullptr) {
    const uint64_t extent = (static_cast<uint64_t>(in.y) + (in.Line ? in.Line - 1u : 0u)) * dist +
                            ((static_cast<uint64_t>(in.x) + in.Pixel) * in.BitsPerPixel + 7) / 8;
    if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) return out();
    msg = MemoryAllocationTest(pSrc, 1, static_cast<int>(std::min<uint64_t>(extent, INT32_MAX)), &status);
    if (msg < 0) return out();
  }
  OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, plDoGetImage=%p\n", static_cast<void*>(pSrc),
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(plDoGetImage));
  OV_LOG(kLevel, "In: lFinished=%d, fPaperLength=%f, lHolesNum=%d, fOverlappedT=%f, fOverlappedB=%f\n",
         static_cast<int>(lFinished), static_cast<double>(fPaperLength), static_cast<int>(lHolesNum),
         static_cast<double>(fOverlappedT), static_cast<double>(fOverlappedB));
  OV_LOG(kLevel, "In: pNi->OutImage.OutMode=%d\n", static_cast<int>(pNi->OutImage.OutMode));
  pNi->OutImage.ImageWidth = 0;
  pNi->OutImage.ImageHeight = 0;
  if (plDoGetImage) *plDoGetImage = 0;

  long side = 0;
  if (in.ScanType == 2)
    side = (in.CurPages % 2 == 0) ? 1 : 0;
  else if (in.ScanType == 3)
    side = 1;

  if (in.ScanMode & JPEGACCESS) {
    OV_LOG(kLevel, "Unsupported mode! \n");
    status = SS_ILLEGALDATA;
    msg = ERR_NOTSUPPORT;
    return out();
  }
  if (!g_cuttingRead) {
    g_cuttingRead = true;
    char section[OV_MATCHED_DEVICE_SIZE + 1];
    SettingsSectionOf(pNi->PIDVID, section);
    int value = 0;
    int size = sizeof value;
    if (ReadScannerSettings(OV_INI_FILENAME, section, "CFPDisableCutting", &value, &size, 'i') == 0)
      g_disableCutting = value != 0;
  }
  if (pSrc == nullptr && pDes == nullptr) {
    OV_LOG(kLevel, "Function resets. lIsRearSide=%d\n", static_cast<int>(side));
    msg = cfpReset(side, &status);
    return out();
  }
  if (pDes == nullptr) return out();

  const int scanMode = in.ScanMode & 0x7F;
  const int bits = ModePixelBits(static_cast<uint8_t>(scanMode));
  if (bits != 0 && bits != 1 && bits != in.BitsPerPixel) {
    status = SS_BITSUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  if ((pNi->OutImage.OutMode & 0x7F) == 0)
    pNi->OutImage.OutMode = static_cast<uint16_t>((pNi->OutImage.OutMode & ~0x7F) | scanMode);
  long srcSeq = 0, dstSeq = 0;
  if (in.BitsPerPixel != 8) {
    srcSeq = scanMode == OV_MODE_COLOR32 ? 2 : (scanMode == OV_MODE_COLOR32R ? 5 : 1);
    switch (pNi->OutImage.OutMode & 0x7F) {
      case OV_MODE_COLOR32: dstSeq = 2; break;
      case OV_MODE_COLOR32R: dstSeq = 5; break;
      case OV_MODE_COLOR: dstSeq = 1; break;
      default: dstSeq = srcSeq; break;
    }
  }

  char* window = pSrc;
  OvBuffer<char> copy;
  if (pSrc != nullptr) {
    const uint64_t skip = (static_cast<uint64_t>(in.x) * in.BitsPerPixel + 7) / 8;
    window = pSrc + static_cast<uint64_t>(in.y) * dist + skip;
    // The window starts at the first whole byte at or after x; with fewer
    // than 8 bits a pixel its last line may then reach a byte past the
    // page's last one, where the caller's buffer may end: it is copied as
    // far as the page goes and filled with 0 beyond.
    const uint64_t lastHeld = ((static_cast<uint64_t>(in.x) + in.Pixel) * in.BitsPerPixel + 7) / 8 - skip;
    if ((dist != packed || lastHeld < packed) && in.Line > 0) {
      copy = OvAlloc<char>(packed * in.Line, false);
      if (!copy) {
        status = SS_LOWMEMORY;
        msg = ERR_LOWMEMORY;
        return out();
      }
      for (uint32_t r = 0; r + 1 < in.Line; ++r) memcpy(copy.get() + r * packed, window + r * dist, packed);
      char* last = copy.get() + (in.Line - 1u) * packed;
      memcpy(last, window + (in.Line - 1u) * dist, std::min(packed, lastHeld));
      if (lastHeld < packed) memset(last + lastHeld, 0, packed - lastHeld);
      window = copy.get();
    }
  }
  long doGet = 0, width = 0, height = 0, bytesPerLine = 0;
  msg = cfpContFormPaper(side, lFinished, pNi->OutImage.AutoCrop & 1, g_disableCutting, window, pDes,
                         in.BitsPerPixel, srcSeq, dstSeq, in.Pixel, in.Line, static_cast<long>(packed), in.XRes,
                         in.YRes, &doGet, &width, &height, &bytesPerLine, fPaperLength, lHolesNum, fOverlappedT,
                         fOverlappedB, &status);
  if (plDoGetImage && *pDes && width > 0 && height > 0 && bytesPerLine > 0) {
    *plDoGetImage = doGet;
    pNi->OutImage.ImageWidth = static_cast<uint32_t>(width);
    pNi->OutImage.ImageHeight = static_cast<uint32_t>(height);
  }
  return out();
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long DoDespeckle(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  OV_LOG(kLevel, "DoDespeckle in\n");
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    OV_LOG(kLevel, "DoDespeckle out\n");
    return msg;
  };
  if (pNi == nullptr) {
    status = SS_NORECORD;
    msg = ERR_BADVALUE;
    return out();
  }
  if (pSrc == nullptr || pDes == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
    return out();
  }
  NIINIMAGE& in = pNi->InImage;
  if (in.ScanMode > 1 || in.BitsPerPixel != 1) {
    status = SS_BITSUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  /* 1-bit rows from the page's first byte */
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &msg, &status))
    return out();
  const uint64_t packed = (static_cast<uint64_t>(in.Pixel) + 7) / 8;
  const uint64_t dist = std::max<uint64_t>(in.BytesPerLine, packed);
  const int polarity = pNi->OutImage.DespeckleInvert != 0 ? 1 : 0;
  int result;
  if (dist == packed || in.Line == 0) {
    result = Despeckle(pSrc, pDes, in.Pixel, in.Line, pNi->OutImage.DespeckleWindow, pNi->OutImage.DespeckleCount,
                       'b', polarity);
  } else {
    /* Padded rows: the filter works on a packed copy, and the caller's rows
     * are complemented afterwards when the polarity asks for it. */
    OvBuffer<char> copy = OvAlloc<char>(packed * in.Line, false);
    if (!copy) {
      result = -2;
    } else {
      for (uint32_t r = 0; r < in.Line; ++r) memcpy(copy.get() + r * packed, pSrc + r * dist, packed);
      const bool inPlace = *pDes == pSrc;
      char* target = inPlace ? copy.get() : *pDes;
      result = Despeckle(copy.get(), &target, in.Pixel, in.Line, pNi->OutImage.DespeckleWindow,
                         pNi->OutImage.DespeckleCount, 'b', polarity);
      if (result == 0) {
        if (inPlace) {
          memcpy(pSrc, copy.get(), packed * in.Line);
        } else {
          *pDes = target;
          if (polarity == 0)
            for (uint32_t r = 0; r < in.Line; ++r) {
              uint8_t* row = reinterpret_cast<uint8_t*>(pSrc) + r * dist;
              for (uint64_t i = 0; i < packed; ++i) row[i] = static_cast<uint8_t>(~row[i]);
            }
        }
      } else if (!inPlace) {
        *pDes = target;
      }
    }
  }
  pNi->OutImage.ImageWidth = in.Pixel;
  pNi->OutImage.ImageHeight = in.Line;
  pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(packed & 0x1FFF);
  if (result == -2) {
    status = SS_LOWMEMORY;
    msg = ERR_LOWMEMORY;
  } else if (result == -4) {
    status = SS_ILLEGALDATA;
    msg = ERR_NODATA;
  }
  return out();
} catch (...) {
  return OvCaughtCodes(pStatus);
}
