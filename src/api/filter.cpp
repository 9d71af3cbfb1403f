/*
 * filter.cpp - exported blur, sharpen and unsharp mask
 *
 *   Export    DoFilter
 *
 * A thin export: it checks the record, takes the processing window out of
 * the caller's buffer and hands it to one filter entry, whose Msg and status
 * it returns unchanged. The window's lines lie the larger of the given and
 * the computed line length apart, in the source and in the output alike.
 */
#include <algorithm>
#include <cstdio>

#include "api/exportguard.h"
#include "api/clamp.h"
#include "api/sourceread.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "toolkit/filter.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

/* "OVF_0007_pSrc.tif": the page counter in four digits. */
void DumpName(char* out, size_t size, unsigned page, const char* tail) {
  // Each digit is taken modulo 10, so a counter above 9999 keeps its last four digits: 12345 gives
  // OVF_2345_pSrc.tif, the name page 2345 also gets.
  snprintf(out, size, "OVF_%u%u%u%u_%s.tif", (page / 1000) % 10, (page / 100) % 10, (page / 10) % 10, page % 10,
           tail);
}


}  // namespace

extern "C" ORVANE_API long DoFilter(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  // The export carries its own try block instead of going through OvGuardExport, so it has to make
  // this call itself, ahead of any work.
  OvKeepCallerPin();
  (void)pReserved;
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  OV_LOG(kLevel, "In\n");
  // Captures by reference, so it reports the values status and msg hold at the moment of return.
  // Each return in the body goes through it; set both before calling it.
  auto out = [&]() {
    if (pStatus) *pStatus = status;
    OV_LOG(kLevel, "Out: Msg=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
    return msg;
  };
  if (pNi == nullptr) {
    OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
           static_cast<void*>(pNi));
    status = SS_NORECORD;
    OV_LOG(kLevel, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
    msg = ERR_BADVALUE;
    return out();
  }
  NIINIMAGE& in = pNi->InImage;
  const uint32_t extent = (static_cast<uint32_t>(in.y) + in.Line - 1u) * in.BytesPerLine +
                          ((static_cast<uint32_t>(in.x) + in.Pixel) * in.BitsPerPixel + 7u) / 8u;
  if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) return out();
  msg = MemoryAllocationTest(pSrc, 1, static_cast<int>(extent), &status);
  if (msg < 0) return out();
  OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
         static_cast<void*>(pNi));

  const int mode = in.ScanMode & 0x7F;
  const uint64_t bpp = in.BitsPerPixel;
  // Rounded up to whole bytes, in 64 bits so the product cannot wrap. 100 pixels of 24 bits need
  // 300 bytes: a BytesPerLine of 0 then yields a distance of 300, while 304 stays 304 and keeps
  // its padding.
  const uint64_t minLine = (static_cast<uint64_t>(in.Pixel) * bpp + 7) / 8;
  const uint64_t lineDistance = std::max<uint64_t>(in.BytesPerLine, minLine);
  // A null source is refused only further down, so the dump needs its own test.
  if (pSrc != nullptr) {
    char name[64];
    DumpName(name, sizeof name, in.CurPages, "pSrc");
    /* Whole input area, lines as far apart as the window reads them. */
    const uint64_t areaLine = std::max<uint64_t>(in.BytesPerLine, ((static_cast<uint64_t>(in.x) + in.Pixel) * bpp + 7) / 8);
    // The dump begins at pSrc rather than at the window, hence a width of x + Pixel and a height
    // of y + Line.
    DebugSaveImage(1, pSrc, ClampInt(static_cast<int64_t>(in.x) + in.Pixel), ClampInt(static_cast<int64_t>(in.y) + in.Line),
                   ClampInt(static_cast<int64_t>(areaLine)), mode, in.XRes, in.YRes, name);
  }
  OV_LOG(kLevel, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
  OV_LOG(kLevel, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n", in.CurPages,
         in.BackgroundColor);
  OV_LOG(kLevel, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x,
         in.y, static_cast<int>(in.Pixel), static_cast<int>(in.Line));
  OV_LOG(kLevel,
         "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
         "pNi->InImage.YRes=%d\n",
         in.BitsPerPixel, static_cast<int>(in.BytesPerLine), in.XRes, in.YRes);

  NIOUTIMAGE& outImage = pNi->OutImage;
  // On a refusal this logs the sizes the caller left in the record, since they are replaced only
  // after the switch.
  auto logSize = [&]() {
    OV_LOG(kLevel, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", static_cast<int>(outImage.ImageWidth),
           static_cast<int>(outImage.ImageHeight));
  };
  if (pSrc == nullptr || pDes == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    OV_LOG(kLevel, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<void*>(pSrc),
           static_cast<void*>(pDes));
    logSize();
    msg = ERR_ILLEGALINPUTBUFFER;
    // Either pointer may have led here, so pDes is tested before it is read through.
    if (pDes != nullptr) OV_LOG(kLevel, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
    return out();
  }
  // Tested before FilterType is looked at, so these modes are refused even when no filter is
  // selected.
  if (mode == 0 || mode == 1) {
    status = SS_MODEUNSUPPORTED;
    OV_LOG(kLevel, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
    logSize();
    OV_LOG(kLevel, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
    msg = ERR_BADVALUE;
    return out();
  }

  const unsigned long channelSeq = mode == OV_MODE_COLOR ? 1 : mode == OV_MODE_COLOR32 ? 2 : mode == OV_MODE_COLOR32R ? 5 : 0;
  // The x offset rounds up to a whole byte. At 24 bits, y 2, x 4 and a distance of 304 give 608 +
  // 12 = 620; at 4 bits, x 3 skips 2 bytes and so starts at pixel 4.
  char* window = pSrc + static_cast<uint64_t>(in.y) * lineDistance + (static_cast<uint64_t>(in.x) * bpp + 7) / 8;
  // Levels above 15 are lowered to 15, not refused.
  const unsigned char level = std::min<unsigned char>(outImage.FilterLevel, 15);
  /* A line distance beyond the entries' range is refused there. */
  const long entryLine = static_cast<long>(std::min<uint64_t>(lineDistance, static_cast<uint64_t>(INT64_MAX)));
  unsigned long entryStatus = 0;
  switch (outImage.FilterType) {
    case 1:
      msg = fBlur(window, pDes, static_cast<long>(bpp), channelSeq, in.Pixel, in.Line, entryLine, in.XRes, in.YRes,
                  level, &entryStatus);
      status = static_cast<long>(entryStatus);
      break;
    case 2:
      msg = fSharpen(window, pDes, static_cast<long>(bpp), channelSeq, in.Pixel, in.Line, entryLine, in.XRes,
                     in.YRes, level, &entryStatus);
      status = static_cast<long>(entryStatus);
      break;
    case 3:
      msg = fUnsharpMask(window, pDes, static_cast<long>(bpp), channelSeq, in.Pixel, in.Line, entryLine, in.XRes,
                         in.YRes, level, &entryStatus);
      status = static_cast<long>(entryStatus);
      break;
    // Any other type runs no filter and leaves *pDes as it was, yet the call succeeds.
    default:
      msg = ERR_SUCCESS;
      status = SS_SUCCESS;
      break;
  }
  // Set whatever the filter returned, so a filled-in size is no sign of success.
  outImage.ImageWidth = in.Pixel;
  outImage.ImageHeight = in.Line;
  logSize();
  OV_LOG(kLevel, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
  if (msg >= 0 && *pDes != nullptr) {
    char name[64];
    DumpName(name, sizeof name, in.CurPages, "pDes");
    /* The output's lines lie lineDistance apart, as the filter wrote them. */
    DebugSaveImage(1, *pDes, ClampInt(outImage.ImageWidth), ClampInt(outImage.ImageHeight),
                   ClampInt(static_cast<int64_t>(lineDistance)), mode, in.XRes, in.YRes, name);
  }
  return out();
} catch (...) {
  // The body's locals, out included, are gone in this handler; only the parameters remain, so the
  // status goes straight through pStatus.
  return OvCaughtCodes(pStatus);
}
