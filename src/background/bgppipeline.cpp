/*
 * bgppipeline.cpp - background and colour pipelines
 *
 *   Background    OVBGPBackgroundProcessing
 *   Colours       OVBGPColorDetection
 *   Threshold     OVBGPAutoThreshold
 *   Shared        bgpDynamicStrength, bgpDynamicThresholdLock
 *
 * Background processing separates the foreground, reduces the page to a
 * working resolution and to 50 dpi, clusters the background colours there,
 * chooses the padding colour and then either paints every background
 * region with the fill colour or snaps background pixels to their colour.
 * Colour detection clusters the colours of the page, or of its foreground,
 * at the caller's detection resolution.
 *
 * Work images carry a border of 8 pixels on every side and are passed at
 * pixel (0, 0). Every buffer is owned here and freed on every path.
 */
#include "background/bgppipeline.h"

#include <algorithm>
#include <cstring>

#include "background/bgplog.h"
#include "background/bgpmask.h"
#include "background/bgppeak.h"
#include "background/bgpplanes.h"
#include "background/bgpsnap.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

constexpr const char* kSource = "BGPBackgroundProcessingLib";

// Logs a pipeline's result on the way out and returns it unchanged, so every exit can be written
// as return Out(...). A value that already came from one of the failure helpers below has been
// logged and is returned bare.
int Out(int r) {
  BGP_LOG(kSource, 3, "MSGOut: %d\n", r);
  return r;
}

int WrongParameters() {
  BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
  return Out(BGP_ERR_PARAMETER);
}

int NotSupported() {
  BGP_LOG(kSource, 1, "Error!! Not support mode.\n");
  return Out(BGP_ERR_NOTSUPPORT);
}

int MemoryFailed(uint64_t bytes) {
  BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
  return Out(BGP_ERR_MEMORY);
}

// Refuses a size of 0 or one beyond 32 bits before the cast to uint32_t could truncate it. The
// caller sees an empty buffer in that case, the same as when the allocator fails, and reports not
// enough memory.
OvBuffer<uint8_t> WorkAlloc(uint64_t bytes, bool zero) {
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return OvBuffer<uint8_t>();
  return OvBuffer<uint8_t>(
      static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t(bytes), zero ? OV_ALLOC_ZEROFILL : 0)));
}

// The page must measure at least one inch each way: at 300 dpi, 299 pixels across is too small and
// 300 is enough. The callers rely on this afterwards, since a page that passes never scales to a
// side shorter than the working resolution, so the reduced images cannot be empty.
bool TooSmall(int width, int height, int xRes, int yRes) {
  if (width < xRes || height < yRes || width > 65535 || height > 65535) {
    BGP_LOG(kSource, 1, "Too small document.\n");
    return true;
  }
  return false;
}

/* A three-byte pixel cannot be read in the four-byte order 5 (ARGB): its
 * blue byte would lie past the pixel, past the line at the line's end. */
bool Unsupported(int depth, int channels, int channelSeq, int xRes, int yRes) {
  // The lower limit of 50 dpi on both axes means that the 50 dpi analysis size is never an
  // enlargement of the page.
  return depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5 ||
         (channels == 3 && channelSeq == 5) || xRes < 50 || yRes < 50;
}

/* A bordered plane: its block and the pointer to pixel (0, 0). */
struct Plane {
  OvBuffer<uint8_t> block;
  uint8_t* p = nullptr;
  int bpl = 0;
  // pad is the total for both sides, so half of it lies before pixel (0, 0) in each direction.
  // With width 100, pad 16 and one byte per pixel, a row is 116 bytes and p is 8 * 116 + 8 = 936
  // bytes into the block. With pad 0, p is the start of the block. The size is stored before the
  // attempt so that the caller can report it on failure.
  bool Allocate(int width, int height, int bytesPerPixel, int pad, bool zero, uint64_t* pBytes) {
    bpl = (width + pad) * bytesPerPixel;
    *pBytes = uint64_t(bpl) * uint64_t(height + pad);
    block = WorkAlloc(*pBytes, zero);
    if (!block) return false;
    p = block.get() + int64_t(pad / 2) * bpl + int64_t(pad / 2) * bytesPerPixel;
    return true;
  }
};

/* Three RGB planes, three LCC planes and the background ROI at one size. */
struct DetectPlanes {
  // The pointer arrays repeat the p of each plane because the scaling and clustering calls take
  // arrays of plane pointers. They must change together with the blocks that own the memory.
  Plane rgb[3], lcc[3], roi;
  uint8_t* rgbp[3] = {};
  uint8_t* lccp[3] = {};
  // All seven planes start at zero, guards included, and all are allocated even for a grey page.
  // On failure the result has already been logged, and the blocks obtained so far are freed with
  // the object.
  int Allocate(int width, int height) {
    uint64_t bytes = 0;
    for (int k = 0; k < 3; ++k) {
      if (!rgb[k].Allocate(width, height, 1, 16, true, &bytes)) return MemoryFailed(bytes);
      if (!lcc[k].Allocate(width, height, 1, 16, true, &bytes)) return MemoryFailed(bytes);
      rgbp[k] = rgb[k].p;
      lccp[k] = lcc[k].p;
    }
    if (!roi.Allocate(width, height, 1, 16, true, &bytes)) return MemoryFailed(bytes);
    return BGP_SUCCESS;
  }
  // Clears the pointers along with the blocks, so that Dump skips the freed planes and no stale
  // address is left. The ROI stays, because the later background steps still read it.
  void FreeColourPlanes() {
    for (int k = 0; k < 3; ++k) rgb[k].block.reset(), lcc[k].block.reset(), rgbp[k] = lccp[k] = nullptr;
  }
  void Dump(uint32_t level, int height) const {
    static const char* rgbNames[3] = {"OVBGP_C_RGBImage0.tif", "OVBGP_C_RGBImage1.tif", "OVBGP_C_RGBImage2.tif"};
    static const char* lccNames[3] = {"OVBGP_C_LCCImage0.tif", "OVBGP_C_LCCImage1.tif", "OVBGP_C_LCCImage2.tif"};
    for (int k = 0; k < 3; ++k) {
      // The whole row length is passed as the width, so each saved row runs on through the right
      // guard and into the left guard of the next row. The guard rows below the image keep the
      // last row inside the block.
      if (rgbp[k]) DebugSaveImage(level, rgbp[k], rgb[k].bpl, height, rgb[k].bpl, 2, 0, 0, rgbNames[k]);
      if (lccp[k]) DebugSaveImage(level, lccp[k], lcc[k].bpl, height, lcc[k].bpl, 2, 0, 0, lccNames[k]);
    }
  }
};

void DumpMask(uint32_t level, const uint8_t* p, int bpl, int height, int xRes, int yRes, const char* name) {
  DebugSaveImage(level, p, bpl, height, bpl, 2, xRes, yRes, name);
}

}  // namespace

std::mutex& bgpDynamicThresholdLock() {
  // A function-local static is constructed once, on first use, even when several threads arrive
  // together, so all callers share one mutex.
  static std::mutex lock;
  return lock;
}

int bgpDynamicStrength(int s) {
  // Three straight pieces, steeper as the sensitivity falls, that meet at 10 and at 5: 20 gives 2,
  // 10 gives 23, 5 gives 46 and 0 gives 84. Within 0-20 the cap of 100 is therefore not reached;
  // it only bounds values below that range.
  const int d = 20 - s;
  int v;
  if (d <= 10) v = int(d * 2.1 + 0.5) + 2;
  else if (d <= 15) v = int((10 - s) * 4.5 + 0.5) + 23;
  else v = int((5 - s) * 7.5 + 0.5) + 46;
  return std::min(v, 100);
}

int OVBGPBackgroundProcessing(const BGPDetectParams* pParams, const uint8_t* pSrc, uint8_t* pDst, int depth,
                              int channels, int channelSeq, int width, int height, int srcBytesPerLine,
                              int dstBytesPerLine, int xRes, int yRes) {
  BGP_LOG(kSource, 3, "In\n");
  if (!pParams || !pSrc || !pDst || xRes <= 0 || yRes <= 0) return WrongParameters();
  if (Unsupported(depth, channels, channelSeq, xRes, yRes)) return NotSupported();
  const BGPDetectParams& P = *pParams;
  // Computed in 64 bits so that a huge width cannot wrap and slip past the line length checks.
  // Those checks also reject negative line lengths, as the row size is positive there.
  const int64_t rowBytes = int64_t(channels) * width;
  if (width <= 0 || height <= 0 || rowBytes > srcBytesPerLine || rowBytes > dstBytesPerLine) return WrongParameters();
  if (P.byForegroundSensitivity > 20 || P.byBackgroundSensitivity > 20 || P.lMode < 0 || P.lMode > 2)
    return WrongParameters();
  // The unsigned cast turns a negative value into a very large one, so a single comparison covers
  // both ends of 0-255. In mode 0 the fill colour is not checked.
  if (P.lMode != 0 && (uint32_t(P.byFillR) > 255 || uint32_t(P.byFillG) > 255 || uint32_t(P.byFillB) > 255))
    return WrongParameters();
  // Removing all regions and padding with the background colour are accepted in mode 1 only, which
  // lets later code test lDoRemoveAll without meeting it in another mode.
  if (P.lMode != 1 && (P.lDoRemoveAll != 0 || P.lPadWithBG != 0)) return WrongParameters();
  if (P.lPerformanceMode < 0 || P.lPerformanceMode > 2 || P.lRegionSize100In2 < 50) return WrongParameters();

  // The destination receives the page before any analysis, so an exit for a small page, for no
  // colours found or for a later error before painting leaves an unchanged copy there. memmove
  // allows the two images to overlap within a row.
  if (pDst != pSrc)
    for (int y = 0; y < height; ++y)
      memmove(pDst + int64_t(y) * dstBytesPerLine, pSrc + int64_t(y) * srcBytesPerLine, size_t(rowBytes));
  if (TooSmall(width, height, xRes, yRes)) return Out(BGP_TOO_SMALL);

  const int strength = bgpDynamicStrength(P.byForegroundSensitivity);
  // Integer scaling of 0-20 to 0-25, rounded down: 10 gives 12. It is not const because
  // bgpSetPaddingColor gets its address, and bgpColorSnap uses whatever value is left in it.
  int32_t snapStrength = 25 * P.byBackgroundSensitivity / 20;
  // Remove-all value 2 works at the page's own horizontal resolution, everything else at 150 dpi.
  const int R = (P.lMode == 1 && P.lDoRemoveAll == 2) ? xRes : 150;

  /* In place, the page is read from a packed copy. */
  const uint8_t* src = pSrc;
  int srcBpl = srcBytesPerLine;
  OvBuffer<uint8_t> packed;
  // The final step reads the source while it writes the destination, so an in-place call needs its
  // own copy. From here on src and srcBpl must be used together, because the packed rows have no
  // padding.
  if (pDst == pSrc) {
    const uint64_t bytes = uint64_t(rowBytes) * uint64_t(height);
    packed = WorkAlloc(bytes, false);
    if (!packed) return MemoryFailed(bytes);
    for (int y = 0; y < height; ++y)
      memcpy(packed.get() + int64_t(y) * rowBytes, pSrc + int64_t(y) * srcBytesPerLine, size_t(rowBytes));
    src = packed.get();
    srcBpl = int(rowBytes);
  }

  // A four-channel page is also reduced to three planes. In later calls on the reduced image,
  // colorFlag takes the place of the channel order: 0 for grey, 1 for colour.
  const int planes = channels == 1 ? 1 : 3;
  const int colorFlag = channels != 1 ? 1 : 0;
  // Each axis is scaled by its own resolution, so the reduced image has square pixels. A 2550 x
  // 6600 page at 300 x 600 dpi becomes 1275 x 1650 at 150 dpi.
  const int sW = int(int64_t(R) * width / xRes), sH = int(int64_t(R) * height / yRes);
  // In performance mode 0 the reduced image has no border and its rows are packed; the other modes
  // get 8 pixels on each side.
  const int pad = P.lPerformanceMode != 0 ? 16 : 0;
  Plane reduced, mask;
  uint64_t bytes = 0;
  if (!reduced.Allocate(sW, sH, planes, pad, false, &bytes)) return MemoryFailed(bytes);
  if (!mask.Allocate(width, height, 1, 16, false, &bytes)) return MemoryFailed(bytes);
  int r = bgpScaleRGB(src, reduced.p, 8, channels, channelSeq, width, height, srcBpl, xRes, yRes, planes, colorFlag,
                      sW, sH, reduced.bpl, R, P.lDisableHatchRemoval);
  if (r <= 0) return Out(r);
  DebugSaveImage(5, reduced.p, sW, sH, reduced.bpl, planes == 1 ? 2 : 4, R, R, "OVBGP_A_pForeImage.tif");

  if (P.lPerformanceMode == 0) {
    BGP_LOG(kSource, 4, "bgpExtractForegroundDT\n");
    // The lock lives only as long as this block, so other calls wait for the threshold alone and
    // not for the rest of the pipeline.
    std::lock_guard<std::mutex> hold(bgpDynamicThresholdLock());
    // With hatch removal disabled the foreground is taken from the full page; otherwise it comes
    // from the reduced image. Either way the mask has the full page size. The values 255, 0 are in
    // the reverse order to those in colour detection, so masks of the two pipelines are not
    // interchangeable.
    if (P.lDisableHatchRemoval)
      r = bgpExtractForegroundDT(src, mask.p, 8, channels, channelSeq, width, height, srcBpl, xRes, yRes, width,
                                 height, mask.bpl, xRes, 255, 0, uint8_t(strength), 127);
    else
      r = bgpExtractForegroundDT(reduced.p, mask.p, 8, planes, colorFlag, sW, sH, reduced.bpl, R, R, width, height,
                                 mask.bpl, xRes, 255, 0, uint8_t(strength), 127);
  } else {
    // Mode 1 uses the caller's threshold as it is. Mode 2 tries to detect one and keeps the
    // caller's value when detection fails or finds nothing; such a failure does not end the call,
    // since r is overwritten by bgpThreshold.
    uint8_t threshold = P.byThreshold;
    if (P.lPerformanceMode == 2) {
      const bool cc = P.lHasColorCorrection == 1;
      int32_t found = 0;
      uint8_t t = P.byThreshold;
      r = bgpDetectDocThreshold(0, 0, src, 8, channels, channelSeq, width, height, 0.2, srcBpl, xRes, yRes, 100,
                                P.byThreshold, cc ? 256 : 224, cc ? 64 : 48, cc ? 56 : 32, 16, &found, &t);
      if (r > 0 && found) threshold = t;
    }
    BGP_LOG(kSource, 4, "bgpThreshold\n");
    r = bgpThreshold(src, mask.p, 8, channels, channelSeq, width, height, srcBpl, xRes, yRes, width, height,
                     mask.bpl, xRes, 255, 0, threshold);
  }
  if (r <= 0) return Out(r);
  DumpMask(5, mask.p, width, height, xRes, yRes, "OVBGP_A_ForeROI.tif");

  const int sW50 = int(int64_t(50) * width / xRes), sH50 = int(int64_t(50) * height / yRes);
  DetectPlanes dp;
  // Returned without Out, because MemoryFailed has already logged the result.
  if ((r = dp.Allocate(sW50, sH50)) <= 0) return r;
  // Must equal the bpl of the planes just allocated: one byte per pixel plus 8 guard pixels on
  // each side.
  const int pbpl = sW50 + 16;
  BGP_LOG(kSource, 4, "bgpScaleToRGBLCC\n");
  int32_t analysed = 0;
  // Colours come from the reduced image while the mask is still at page size; both are brought to
  // 50 dpi here.
  r = bgpScaleToRGBLCC(reduced.p, mask.p, dp.rgbp, dp.lccp, dp.roi.p, &analysed, 8, planes, colorFlag, sW, sH,
                       reduced.bpl, R, R, width, height, mask.bpl, xRes, sW50, sH50, pbpl, pbpl, 50, 1, 1, 2, 1, 80);
  if (r <= 0) return Out(r);
  dp.Dump(7, sH50);

  BGP_LOG(kSource, 4, "bgpColorDetect\n");
  BGPCOIInfo coi[BGP_COI_SLOTS];
  memset(coi, 0, sizeof coi);
  int32_t count = 0;
  const int32_t lccWidth[3] = {32, 16, 16}, halfRange[3] = {8, 6, 6};
  // The setting counts hundredths of a square inch, and a square inch is 50 * 50 pixels at this
  // size. A setting of 100 gives 100 * 0.88 * 2500 / 100 = 2200 pixels; the smallest accepted
  // setting, 50, gives 1100.
  const int minRegion = int(double(P.lRegionSize100In2) * 0.88 * 50 * 50 / 100);
  // A lower sensitivity gives a higher percentage: 20 gives 86, 10 gives 100 and 0 gives 114.
  const int rangePercent = 86 + int((20 - P.byBackgroundSensitivity) * 1.4 + 0.5);
  r = bgpColorDetect(dp.rgbp, dp.lccp, dp.roi.p, planes, sW50, sH50, pbpl, pbpl, 0.05, 0.01, 1.0f, 50, 5, minRegion,
                     rangePercent, 4, 6, 8, 4, 16, lccWidth, halfRange, 20, 4, 6, 2, &count, coi, &analysed);
  if (r <= 0) return Out(r);
  DumpMask(5, dp.roi.p, pbpl, sH50, 50, 50, "OVBGP_C_BGROI.tif");
  // Without a background colour there is nothing to paint or snap to. The destination already
  // holds the page, so the call ends with the successful result.
  if (count <= 0) return Out(r);

  // The colour planes are not used after clustering, so their memory is released before the
  // full-size steps.
  dp.FreeColourPlanes();
  BGP_LOG(kSource, 4, "bgpSetPaddingColor\n");
  const int32_t fill[3] = {P.byFillR, P.byFillG, P.byFillB};
  const int32_t triple[3] = {16, 4, 4}, limits[3] = {90, 80, 0}, steps[3] = {-4, -2, 0};
  // The count, the colour table and the snap strength are passed so that this step can update
  // them, which is why it has to run before painting or snapping. It also gets the ROI before
  // dilation.
  r = bgpSetPaddingColor(P.lMode, P.lDoRemoveAll, 1, 1, P.lPadWithBG, fill, &count, coi, &snapStrength, dp.roi.p,
                         sW50, sH50, pbpl, triple, 1, limits, steps);
  if (r <= 0) return Out(r);

  BGP_LOG(kSource, 4, "bgpMaskDilation\n");
  if ((r = bgpMaskDilation(mask.p, width, height, mask.bpl, 0)) <= 0) return Out(r);
  if ((r = bgpMaskDilation(dp.roi.p, sW50, sH50, pbpl, 0)) <= 0) return Out(r);
  DumpMask(5, mask.p, width, height, xRes, yRes, "OVBGP_D_ForeROI.tif");
  DumpMask(5, dp.roi.p, pbpl, sH50, 50, 50, "OVBGP_D_BGROI_Dilate.tif");

  if (P.lMode == 1 && P.lDoRemoveAll == 2) {
    int32_t colour[3] = {P.byFillR, P.byFillG, P.byFillB};
    // Slot 1 is read only when at least one colour remains; otherwise the caller's fill colour
    // stands.
    if (P.lPadWithBG && count >= 1) memcpy(colour, coi[1].lRGB, sizeof colour);
    BGP_LOG(kSource, 4, "bgpRemoveAllRegion\n");
    r = bgpRemoveAllRegion(colour, 8, channels, channelSeq, src, pDst, width, height, srcBpl, dstBytesPerLine, xRes,
                           yRes, mask.p, width, height, mask.bpl, xRes);
  } else {
    BGP_LOG(kSource, 4, "bgpColorSnap\n");
    const int32_t interior[3] = {16, 4, 4}, edge[3] = {24, 4, 4};
    r = bgpColorSnap(count, coi, 8, channels, channelSeq, src, pDst, width, height, srcBpl, dstBytesPerLine, xRes,
                     yRes, reduced.p, planes, colorFlag, sW, sH, reduced.bpl, R, mask.p, width, height, mask.bpl,
                     xRes, dp.roi.p, sW50, sH50, pbpl, 50, 6, 2, snapStrength, interior, edge, 64, 6, 0.8f);
  }
  return Out(r);
}

int OVBGPColorDetection(const BGPDetectParams* pParams, int32_t* pColorCount, int maxCount, BGPCOIInfo* pList,
                        const uint8_t* pSrc, int depth, int channels, int channelSeq, int width, int height,
                        int bytesPerLine, int xRes, int yRes, int detectRes, int callerMask,
                        const uint8_t* pCallerMask, int callerMaskBytesPerLine, int detectForegroundOnly,
                        uint8_t* pROIMask, int roiBytesPerLine) {
  BGP_LOG(kSource, 3, "In\n");
  // A negative count becomes 0 and is rejected below. A count above BGP_MAX_COLORS is cut down,
  // and list entries past that limit are neither cleared nor offered to bgpSetColor.
  const int maxColors = std::clamp(maxCount, 0, BGP_MAX_COLORS);
  // Clearing comes before the parameter checks, so a rejected call still leaves no old colours in
  // the list.
  if (maxCount > 0 && pList) memset(pList, 0, sizeof(BGPCOIInfo) * size_t(maxColors));
  if (!pParams || !pColorCount || !pList || maxColors == 0 || !pSrc || xRes <= 0 || yRes <= 0 || detectRes < 50)
    return WrongParameters();
  if (Unsupported(depth, channels, channelSeq, xRes, yRes)) return NotSupported();
  const BGPDetectParams& P = *pParams;
  if (width <= 0 || height <= 0 || int64_t(bytesPerLine) < int64_t(channels) * width) return WrongParameters();
  if (callerMask && (!pCallerMask || callerMaskBytesPerLine < width)) return WrongParameters();
  if (detectForegroundOnly && !callerMask && P.byForegroundSensitivity > 20) return WrongParameters();
  // Pointer and line length must agree: a given ROI needs rows of at least width bytes, and a
  // missing one must come with a shorter length, such as 0. A null ROI with a full line length is
  // rejected.
  if (detectForegroundOnly && (pROIMask ? roiBytesPerLine < width : roiBytesPerLine >= width))
    return WrongParameters();
  const int code = P.lMode;
  // Colour detection takes modes 3-8 and background processing 0-2, so settings meant for one
  // pipeline are refused by the other. The detection range is checked and used from mode 4
  // upwards.
  if (code < 3 || code > 8) return WrongParameters();
  if (code >= 4 && uint32_t(P.lColorDetectRange) > 255) return WrongParameters();
  if (P.lPerformanceMode < 0 || P.lPerformanceMode > 2 || P.lRegionSize100In2 < 0) return WrongParameters();
  *pColorCount = 0;
  if (TooSmall(width, height, xRes, yRes)) return Out(BGP_TOO_SMALL);

  Plane mask;
  uint64_t bytes = 0;
  if (!mask.Allocate(width, height, 1, 16, true, &bytes)) return MemoryFailed(bytes);
  // Copies only the width bytes of each row, leaving the padding of the caller's rows alone. It
  // runs before erosion and the colour check, so the caller's ROI gets the mask as first extracted
  // or supplied.
  auto copyToROI = [&]() {
    if (!pROIMask) return;
    for (int y = 0; y < height; ++y)
      memcpy(pROIMask + int64_t(y) * roiBytesPerLine, mask.p + int64_t(y) * mask.bpl, size_t(width));
  };
  int r = BGP_SUCCESS;
  if (callerMask) {
    for (int y = 0; y < height; ++y)
      memcpy(mask.p + int64_t(y) * mask.bpl, pCallerMask + int64_t(y) * callerMaskBytesPerLine, size_t(width));
    if (detectForegroundOnly) copyToROI();
  } else if (detectForegroundOnly) {
    if (P.lPerformanceMode == 0) {
      BGP_LOG(kSource, 4, "bgpExtractForegroundDT\n");
      std::lock_guard<std::mutex> hold(bgpDynamicThresholdLock());
      r = bgpExtractForegroundDT(pSrc, mask.p, 8, channels, channelSeq, width, height, bytesPerLine, xRes, yRes,
                                 width, height, mask.bpl, xRes, 0, 255,
                                 uint8_t(bgpDynamicStrength(P.byForegroundSensitivity)), 127);
    } else {
      uint8_t threshold = P.byThreshold;
      if (P.lPerformanceMode == 2) {
        const bool cc = P.lHasColorCorrection == 1;
        int32_t found = 0;
        uint8_t t = P.byThreshold;
        // Mode 8 also passes its range to the threshold search; other modes pass 0. The separate
        // r2 keeps a failed search from ending the call: the caller's threshold is used instead.
        const int r2 = bgpDetectDocThreshold(code == 8, code == 8 ? P.lColorDetectRange : 0, pSrc, 8, channels,
                                             channelSeq, width, height, 0.2, bytesPerLine, xRes, yRes, 100,
                                             P.byThreshold, cc ? 256 : 224, cc ? 64 : 48, cc ? 56 : 32, 16, &found,
                                             &t);
        if (r2 > 0 && found) threshold = t;
      }
      BGP_LOG(kSource, 4, "bgpThreshold\n");
      r = bgpThreshold(pSrc, mask.p, 8, channels, channelSeq, width, height, bytesPerLine, xRes, yRes, width, height,
                       mask.bpl, xRes, 0, 255, threshold);
    }
    if (r <= 0) return Out(r);
    copyToROI();
  } else {
    // Without a foreground restriction the whole page is analysed. Only the page pixels are set to
    // 255; the border keeps the zeros from allocation.
    for (int y = 0; y < height; ++y) memset(mask.p + int64_t(y) * mask.bpl, 255, size_t(width));
  }
  DumpMask(5, mask.p, width, height, xRes, yRes, "OVBGP_A_ForeROI.tif");

  BGP_LOG(kSource, 4, "bgpPatternErosion\n");
  const int32_t erosions = P.lErosionIterations;  // packed record: read by value
  // Erosion runs in place, and a negative iteration count is treated as 0.
  r = bgpPatternErosion(mask.p, mask.p, width, height, mask.bpl, mask.bpl, 0, 255, erosions > 0 ? erosions : 0);
  if (r <= 0) return Out(r);
  DumpMask(5, mask.p, width, height, xRes, yRes, "OVBGP_B_EroseForeROI.tif");
  BGP_LOG(kSource, 4, "bgpCheckImageCOI\n");
  r = bgpCheckImageCOI(pSrc, mask.p, 8, channels, channelSeq, width, height, bytesPerLine, width, height, mask.bpl,
                       code, 0, 255, code >= 4 ? P.lColorDetectRange : 0);
  if (r <= 0) return Out(r);
  DumpMask(5, mask.p, width, height, xRes, yRes, "OVBGP_B_ForeROI_AfterCheckCOI.tif");

  const int sW = int(int64_t(detectRes) * width / xRes), sH = int(int64_t(detectRes) * height / yRes);
  DetectPlanes dp;
  if ((r = dp.Allocate(sW, sH)) <= 0) return r;
  const int pbpl = sW + 16;
  BGP_LOG(kSource, 4, "bgpScaleToRGBLCC\n");
  int32_t analysed = 0;
  r = bgpScaleToRGBLCC(pSrc, mask.p, dp.rgbp, dp.lccp, dp.roi.p, &analysed, 8, channels, channelSeq, width, height,
                       bytesPerLine, xRes, yRes, width, height, mask.bpl, xRes, sW, sH, pbpl, pbpl, detectRes, 0, 1,
                       2, 1, 80);
  if (r <= 0) return Out(r);
  dp.Dump(7, sH);

  // The minimum region shrinks with the share of the page that was analysed. At 100 dpi a setting
  // of 50 is 100 * 50 * 100 / 100 = 5000 pixels; if a quarter of the page was analysed, 1250
  // remain. The floor of 1 covers a setting of 0, which is accepted here.
  const float ratio = float(analysed) / float(int64_t(sW) * sH);
  const int64_t area = int64_t(detectRes) * P.lRegionSize100In2 * detectRes / 100;
  const int minRegion = std::max(1, int(double(ratio * float(area)) + 0.5));
  BGP_LOG(kSource, 4, "bgpColorDetect\n");
  BGPCOIInfo coi[BGP_COI_SLOTS];
  memset(coi, 0, sizeof coi);
  int32_t count = 0;
  const int32_t lccWidth[3] = {32, 16, 16}, halfRange[3] = {8, 6, 6};
  r = bgpColorDetect(dp.rgbp, dp.lccp, dp.roi.p, channels == 1 ? 1 : 3, sW, sH, pbpl, pbpl, 0.0025, 0.0005, 1.0f,
                     detectRes, 1, minRegion, 100, maxColors, maxColors, 8, 4, 16, lccWidth, halfRange, 20, 4, 6, 2,
                     &count, coi, &analysed);
  if (r <= 0) return Out(r);
  DumpMask(5, dp.roi.p, pbpl, sH, detectRes, detectRes, "OVBGP_D_BGROI.tif");

  BGP_LOG(kSource, 4, "bgpSetColor\n");
  // The caller's count has been 0 since validation and is handed on only here, so a failure in an
  // earlier step reports no colours.
  r = bgpSetColor(count, pColorCount, maxColors, coi, pList);
  if (r <= 0) return Out(r);
  if (detectForegroundOnly && pROIMask) {
    BGP_LOG(kSource, 4, "bgpMarkROIColor\n");
    // Works on the caller's ROI, which already holds the page-size mask from copyToROI, using the
    // ROI found at detection resolution. A failure here is returned although the colour list has
    // already been handed over.
    r = bgpMarkROIColor(count, dp.roi.p, sW, sH, pbpl, detectRes, pROIMask, width, height, roiBytesPerLine, xRes);
    DumpMask(5, pROIMask, roiBytesPerLine, height, xRes, yRes, "OVBGP_E_MaskROI.tif");
  }
  return Out(r);
}

int OVBGPAutoThreshold(const uint8_t* pSrc, int depth, int channels, int channelSeq, int width, int height,
                       int bytesPerLine, int xRes, int yRes, int darkExclusion, int darkLevel, int32_t* pFound,
                       int32_t* pThreshold) {
  BGP_LOG(kSource, 3, "In\n");
  if (!pFound || !pThreshold || !pSrc || xRes <= 0 || yRes <= 0) return WrongParameters();
  if (Unsupported(depth, channels, channelSeq, xRes, yRes)) return NotSupported();
  if (width <= 0 || height <= 0 || int64_t(bytesPerLine) < int64_t(channels) * width) return WrongParameters();
  // The dark level is checked only when dark exclusion is on.
  if (darkExclusion && (darkLevel < 0 || darkLevel > 255)) return WrongParameters();
  if (TooSmall(width, height, xRes, yRes)) return Out(BGP_TOO_SMALL);
  int32_t found = 0;
  uint8_t t = 127;
  // Both the starting value of t and the threshold passed in are 127. The shared dynamic threshold
  // lock is not taken, because bgpExtractForegroundDT is not called on this path.
  const int r = bgpDetectDocThreshold(darkExclusion != 0, darkLevel, pSrc, 8, channels, channelSeq, width, height, 0.2,
                                      bytesPerLine, xRes, yRes, 100, 127, 256, 0, 0, 0, &found, &t);
  // The outputs are written only for a result of exactly 1. After a small page or an error they
  // keep the caller's values, so the result has to be checked before they are read.
  if (r == 1) {
    *pFound = found ? 1 : 0;
    *pThreshold = t;
    BGP_LOG(kSource, 4, "Do get threshold: %d\n", int(*pFound));
    BGP_LOG(kSource, 4, "Threshold: %d\n", int(*pThreshold));
  }
  return Out(r);
}
