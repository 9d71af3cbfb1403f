/*
 * grayquality.cpp - exported gray enhancement
 *
 *   Exports         GrayQuality, AutoContrast
 *   Orchestration   INT_GrayQuality
 *
 * A gray or 24-bit page becomes an enhanced 8-bit page in the caller's
 * buffer *pDes: document mode stretches it between automatic shadow and
 * highlight points (AutoContrast: between the histogram's hill tops),
 * photo mode picks a tone curve for a photograph (after the custom-colour
 * dropout for a colour page with a custom colour filter), any other mode
 * is a plain gray conversion.
 *
 * The caller's rows are read at the larger of InImage.BytesPerLine and the
 * packed row length, and the source is never written: photo mode works on
 * its gray copy in *pDes, for 8-bit pages as for 24-bit ones. Photo mode
 * presents that copy as a gray page by rewriting four InImage fields and
 * restores them before it returns.
 */
#include <cstring>

#include "api/exportguard.h"
#include "api/pageroad.h"
#include "api/sourceread.h"
#include "color/graydoc.h"
#include "color/photogray.h"
#include "frame/log.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

void DumpGray(const char* name, const void* image, uint64_t width, uint64_t height, uint64_t bytesPerLine,
              int mode) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || width > INT32_MAX || height > INT32_MAX || bytesPerLine > INT32_MAX)
    return;
  DebugSaveImage(0, image, static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytesPerLine), mode,
                 0, 0, name);
}

long INT_GrayQuality(const char* pSrc, char** pDes, NIDATA* pNi, long* plMode, long* pStatus) {
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  OV_LOG(1, "in \n");
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    if (pNi != nullptr)
      OV_LOG(kLevel, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n",
             static_cast<int>(pNi->OutImage.ImageWidth), static_cast<int>(pNi->OutImage.ImageHeight));
    OV_LOG(kLevel, "Out: Msg=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
    return msg;
  };
  OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<const void*>(pSrc), static_cast<void*>(pDes),
         static_cast<void*>(pNi));
  if (pNi == nullptr) {
    OV_LOG(kLevel, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
    status = SS_NORECORD;
    msg = ERR_BADVALUE;
    return out();
  }
  NIINIMAGE& in = pNi->InImage;
  const uint64_t width = in.Pixel, lines = in.Line;
  const uint64_t packed = (width * in.BitsPerPixel + 7) / 8;
  const uint64_t distance = in.BytesPerLine > packed ? in.BytesPerLine : packed;
  if (pSrc != nullptr) DumpGray("gray_in.tif", pSrc, width, lines, distance, in.ScanMode & 0x7F);
  if (pSrc == nullptr || pDes == nullptr || *pDes == nullptr) {
    OV_LOG(kLevel, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
           static_cast<void*>(pDes));
    status = SS_ILLEGALINPUTBUFFER;
    msg = ERR_ILLEGALINPUTBUFFER;
    return out();
  }
  if ((in.ScanMode & 0x7F) <= 1) {
    OV_LOG(kLevel, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
    status = SS_MODEUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24) {
    status = SS_BITSUNSUPPORTED;
    msg = ERR_BADVALUE;
    return out();
  }
  if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) return out();
  if (width == 0 || lines == 0) {
    OV_LOG(kLevel, "Error!!Bad value: pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", static_cast<int>(width),
           static_cast<int>(lines));
    status = SS_ILLEGALDATA;
    msg = ERR_BADVALUE;
    return out();
  }
  const auto* src = reinterpret_cast<const unsigned char*>(pSrc);
  auto* dst = reinterpret_cast<unsigned char*>(*pDes);

  if (pNi->OutImage.Gray.Mode == 0) {
    OV_LOG(1, "Document Mode\n");
    int32_t percent = 100;
    if (!PageRoadReadKey(pNi, "AutoPercent", &percent)) percent = 100;
    const long autocontrast = plMode != nullptr && *plMode == 51 ? 51 : 0;
    msg = GrayDocumentRows(src, distance, dst, pNi, percent & 0xFFFF, 100, 100, 100, autocontrast);
    DumpGray("gray_out.tif", dst, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight, pNi->OutImage.ImageWidth, 2);
    return out();
  }

  if (pNi->OutImage.Gray.Mode == 1) {
    OV_LOG(1, "Photo Mode\n");
    if (in.BitsPerPixel == 24 && pNi->OutImage.Gray.ColorFilter == 4) {
      // The custom-colour dropout delivers the dropped page, enhanced by
      // the record's gray mode: its answer is the answer.
      msg = AdvColorDrop(pSrc, pDes, pNi, nullptr, &status);
      return out();
    }
    const uint8_t scanMode = in.ScanMode, bits = in.BitsPerPixel, samples = in.SamplesPerPixel;
    const uint32_t bytesPerLine = in.BytesPerLine;
    GrayCopyRows(dst, src, distance, pNi);
    in.ScanMode = 2;
    in.BitsPerPixel = 8;
    in.SamplesPerPixel = 1;
    in.BytesPerLine = static_cast<uint32_t>(width);
    OV_LOG(2, "pDest=%p,pSrc=%p,width=%d,height=%d\n", static_cast<void*>(dst), static_cast<const void*>(dst),
           static_cast<int>(width), static_cast<int>(lines));
    const int result = PhotoGray(dst, dst, width, lines);
    in.ScanMode = scanMode;
    in.BitsPerPixel = bits;
    in.SamplesPerPixel = samples;
    in.BytesPerLine = bytesPerLine;
    pNi->OutImage.ImageWidth = static_cast<uint32_t>(width);
    pNi->OutImage.ImageHeight = static_cast<uint32_t>(lines);
    if (result == 0) {
      OV_LOG(1, "out(Success)\n");
      DumpGray("gray_out.tif", dst, width, lines, width, 2);
      msg = ERR_SUCCESS;
    } else if (result == 1) {
      OV_LOG(1, "out of memory(Fail)\n");
      msg = ERR_LOWMEMORY;
    } else {
      msg = ERR_NODATA;
    }
    return out();
  }

  msg = GrayCopyRows(dst, src, distance, pNi);
  return out();
}

}  // namespace

extern "C" ORVANE_API long GrayQuality(const char* pSrc, char** pDes, NIDATA* pNi, long* plMode, long* pStatus) try {
  OvKeepCallerPin();
  return INT_GrayQuality(pSrc, pDes, pNi, plMode, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long AutoContrast(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                        long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long mode = 51;
  return INT_GrayQuality(pSrc, pDes, pNi, &mode, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
