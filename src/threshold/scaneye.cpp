/*
 * scaneye.cpp - edge-guided dynamic threshold
 *
 *   DoScanEye
 *
 * The method: the paper level of the page (GetMean); a gamma-corrected gray
 * copy, a thumbnail reduced by the resolution tier (2:1 below 250 dpi, 3:1
 * to 499, 4:1 to 899, 8:1 above) and the black point; the global cut, half
 * way between black point and paper, at most 128; the edge map of the
 * thumbnail and its class; the full-resolution pass of the tier; packing of
 * the result plane at 127.
 *
 * The page is only read. Its sizes are checked before anything is written
 * into the record: rows at least as long as their pixels, output rows at
 * least Pixel / 8 bytes, sizes that fit the work buffers.
 */
#include "threshold/scaneye.h"

#include <cstring>

#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/product.h"
#include "frame/tiff.h"
#include "threshold/gammathumb.h"
#include "threshold/papermean.h"
#include "threshold/passes.h"
#include "threshold/scaneye2.h"
#include "threshold/state.h"
#include "threshold/thlog.h"
#include "toolkit/parallel.h"

namespace {

struct Tier {
  int n;
  void (*build)(uint8_t*, const uint8_t*, uint8_t*, const NIDATA*, uint8_t*, int, uint8_t);
  void (*pass)(const uint8_t*, const uint8_t*, uint8_t*, const uint8_t*, long, long, const NIDATA*, long, int,
               int);
};

Tier TierOf(unsigned xRes) {
  /* the same boundaries as ThumbnailFactor */
  if (xRes < 250) return {2, Convert200dpiGamma, Threshold200dpi};
  if (xRes < 500) return {3, Convert300dpiGamma, Threshold300dpi};
  if (xRes < 900) return {4, Convert600dpiGamma, Threshold600dpi};
  return {8, nullptr, nullptr};
}

}  // namespace

long DoScanEye(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
               unsigned long lFlag) {
  (void)lLines;
  long status = 0, result = 0;
  auto refuse = [&](long msg, long st) {
    result = msg;
    status = st;
    if (pStatus) *pStatus = st;
    return result;
  };
  auto fail = [&](long msg, long st) {
    refuse(msg, st);
    TH_LOG("DoScanEye out: %d, status: %d\n", int(result), int(pStatus ? *pStatus : status));
    return result;
  };
  if (!pNi) return refuse(ERR_BADVALUE, SS_NORECORD);
  /* The second method answers for itself; this road writes no line of the
   * edge-guided method. */
  if (pNi->OutImage.BW.Mode == 10) return DoScanEye2(pDes, pSrc, pNi, pNi->InImage.Line, pStatus, lFlag);
  NIINIMAGE& in = pNi->InImage;
  if (in.SamplesPerPixel >= 4) return fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24 && in.BitsPerPixel != 32)
    return fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
  const bool pack = (pNi->OutImage.OutMode & 1) != 0;
  if (!pSrc || (pack && !pDes)) return fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
  const uint64_t width = in.Pixel, lines = in.Line;
  if (width == 0 || lines == 0) return fail(ERR_NODATA, SS_ILLEGALDATA);
  if (width > 0x7FFFFFFF || lines > 0x7FFFFFFF) return fail(ERR_BADVALUE, SS_ILLEGALDATA);
  const uint64_t rowBytes = width * (in.BitsPerPixel / 8);
  if (in.BytesPerLine < rowBytes) return fail(ERR_BADVALUE, SS_ILLEGALDATA);
  const uint64_t bwBytes = pNi->OutImage.BW.BytesPerLine ? pNi->OutImage.BW.BytesPerLine : width / 8;
  if (bwBytes < width / 8 || bwBytes > 0xFFFF) return fail(ERR_BADVALUE, SS_ILLEGALDATA);

  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "\n%d:[%s:%d] DoScanEye In\n", 0, "lThreshold", __LINE__);
  {
    const int mode = in.ScanMode & 0x7F;
    uint64_t dumpBpl = 0;
    if (mode == 1) dumpBpl = (width + 7) / 8;
    if (mode == 2) dumpBpl = width;
    if (mode == 4) dumpBpl = 3 * width;
    if (dumpBpl && dumpBpl <= in.BytesPerLine)
      DebugSaveImage(0, pSrc, int(width), int(lines), int(dumpBpl), mode, in.XRes, in.YRes, "dynamic_in.tif");
  }
  TH_LOG("ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, Background=%d\n",
         in.ScanMode, in.BitsPerPixel, int(in.BytesPerLine), int(in.Pixel), int(in.Line), in.BackgroundColor);

  if (pNi->OutImage.BW.Contrast == 0) {
    uint64_t contrast = 20;
    ProductSetting_Get(0, "", 40, &contrast);
    pNi->OutImage.BW.Contrast = static_cast<uint8_t>(contrast & 0xFF);
  }
  const int L = pNi->OutImage.BW.Contrast;
  if (pNi->OutImage.BW.BytesPerLine == 0) pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(bwBytes);

  nEdgeLevel = L;
  nEdgeHalfLevel = L >> 1;

  const uint64_t planeSize = width * lines;
  OvBuffer<uint8_t> gray = OvAlloc<uint8_t>(planeSize);
  OvBuffer<uint8_t> dst = gray ? OvAlloc<uint8_t>(planeSize) : OvBuffer<uint8_t>();
  if (!gray || !dst) return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
  {
    /* the page starts white; rows are set on as many threads as pay */
    uint8_t* d = dst.get();
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(planeSize)))
    for (int64_t y = 0; y < int64_t(lines); ++y) memset(d + uint64_t(y) * width, 255, width);
  }

  uint8_t paper = 0, faint = 0;
  if (GetMean(pSrc, int(width), int(lines), int(in.BytesPerLine), &paper, &faint, pNi) != 0)
    return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
  if (faint) ProductSetting_Get(0, "", 41, &faint);

  const Tier tier = TierOf(in.XRes);
  const long tw = long(width / tier.n), th = long(lines / tier.n);
  const uint64_t thumbSize = uint64_t(tw) * uint64_t(th + 1);
  OvBuffer<uint8_t> thumb = OvAlloc<uint8_t>(thumbSize ? thumbSize : 1);
  OvBuffer<uint8_t> edge = thumb ? OvAlloc<uint8_t>(thumbSize ? thumbSize : 1) : OvBuffer<uint8_t>();
  if (!thumb || !edge) return fail(ERR_LOWMEMORY, SS_LOWMEMORY);

  uint8_t level = paper;
  if (tier.build)
    tier.build(gray.get(), pSrc, thumb.get(), pNi, &level, 100, faint);
  else
    ConvertNdpiGamma(gray.get(), pSrc, thumb.get(), pNi, &level, 100, 8, faint);
  const int cut = GetGlobalCut(level, paper);

  int nClass = 30;
  if (th >= 3) {
    BuildEdgeMap(thumb.get(), edge.get(), tw, th, L);
    GetEdgeClass(edge.get(), &nClass, tw, th);
  }

  const int flag = static_cast<int>(static_cast<int32_t>(lFlag));
  if (tier.pass)
    tier.pass(thumb.get(), edge.get(), dst.get(), gray.get(), tw, th, pNi, cut, nClass, flag);
  else
    ThresholdNdpi(thumb.get(), edge.get(), dst.get(), gray.get(), tw, th, pNi, cut, nClass, 8, flag);

  pNi->OutImage.ImageHeight = in.Line;
  if (pack) {
    Gray2BW(pDes, dst.get(), in.Line, in.Pixel, pNi->OutImage.BW.BytesPerLine, 127, pNi->OutImage.BW.BackgroundOut);
    pNi->OutImage.ImageWidth = 8u * pNi->OutImage.BW.BytesPerLine;
  } else {
    pNi->OutImage.ImageWidth = in.Pixel;
  }
  if (pack)
    DebugSaveImage(0, pDes, int(pNi->OutImage.ImageWidth), int(lines), int(pNi->OutImage.ImageWidth / 8), 1,
                   in.XRes, in.YRes, "dynamic_bw.tif");
  TH_LOG("DoScanEye out: %d, status: %d\n", 0, int(pStatus ? *pStatus : 0));
  return 0;
}
