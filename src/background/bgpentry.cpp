/*
 * bgpentry.cpp - entries of background processing and colour detection
 *
 *   Entries     bgpBackgroundProcess, bgpColorDetection
 *   Hooks       bgpBeginBGP, bgpResetBGP
 *   Mapping     pipeline result to Msg and status
 *
 * Every size is checked in 64 bits before the pipelines, which count in
 * 32 bits, see it: a page whose numbers do not fit, or whose output would
 * reach 4 GiB, is refused as a wrong parameter before anything is
 * allocated. An output the entry allocated is released again whenever the
 * call fails; an output the caller gave is never released.
 */
#include "background/bgpentry.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "background/bgplog.h"
#include "background/bgppeak.h"
#include "background/bgppipeline.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

// Stands in the square brackets of each log line from both entries, next to the line number.
constexpr const char* kSource = "BGPBackgroundProcessing";

// Outcome of one pipeline run: msg is what the entry returns, status is what it stores through
// pStatus.
struct Mapped {
  long msg, status;
};

// Turns a pipeline result into the caller's two codes. The named codes are matched first, any
// other negative value counts as an unknown failure, and zero or a positive value is success.
// BGP_TOO_SMALL is a success message with a "not detected" status, so a caller has to read the
// status to tell the two apart.
Mapped MapResult(int r) {
  switch (r) {
    case BGP_TOO_SMALL: return {ERR_SUCCESS, SS_NOTDETECTED};
    // Gives the same pair that the entries return themselves for a null page pointer.
    case -10: return {ERR_BADVALUE, SS_NORECORD};
    case BGP_ERR_MEMORY: return {ERR_LOWMEMORY, SS_LOWMEMORY};
    case BGP_ERR_NOTSUPPORT: return {ERR_NOTSUPPORT, SS_MODULENOTSUPPORT};
    case -3: return {ERR_MEMORYTEST, SS_MODULEFAILURE};
    case BGP_ERR_PARAMETER: return {ERR_BADVALUE, SS_ILLEGALDATA};
    default: break;
  }
  // Only codes without a case above get here, so a new pipeline error reports ERR_FAILURE until it
  // is given its own case.
  if (r < 0) {
    BGP_LOG(kSource, 1, "Error!! Unknown.\n");
    return {ERR_FAILURE, SS_ILLEGALDATA};
  }
  return {ERR_SUCCESS, SS_SUCCESS};
}

// Guards the int() casts made before the pipeline calls: where long has 64 bits, a larger value
// would lose its upper half there without notice.
bool FitsInt(long v) { return v >= INT_MIN && v <= INT_MAX; }

/* Width, height and bytes per line of a page: positive, fitting the
 * pipelines' 32-bit counts, lines long enough. */
bool SizesOk(long bits, long width, long height, long bytesPerLine) {
  // The line length is only tested for its range here. Zero and negative lengths fail the last
  // comparison, because a width of at least 1 needs at least one byte.
  if (width <= 0 || height <= 0 || !FitsInt(width) || !FitsInt(height) || !FitsInt(bytesPerLine)) return false;
  // Rounds up to whole bytes in 64 bits: 101 pixels of 24 bits are 2424 bits, and (2424 + 7) / 8
  // gives 303 bytes.
  const int64_t need = (int64_t(bits) * width + 7) / 8;
  return int64_t(bytesPerLine) >= need;
}

}  // namespace

void bgpBeginBGP() {}
void bgpResetBGP() {}

// Checks the arguments, allocates the output if the caller gave none, fills a zeroed settings
// record and runs the pipeline. The output has the line length and height of the source. From the
// first check on, each return goes through the leave lambda, which keeps buffer, status and log in
// step.
long bgpBackgroundProcess(const char* pSrc, char** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                          long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                          long lHasColorCorrection, long lMode, long lDoRemoveAll, long lPadWithBG,
                          long lDisableHatchRemoval, long lPerformanceMode, unsigned char byThreshold,
                          long lRegionSize100In2, unsigned char byForegroundSensitivity,
                          unsigned char byBackgroundSensitivity, unsigned char byFillR, unsigned char byFillG,
                          unsigned char byFillB, long* pStatus) {
  BGP_LOG(kSource, 2, "In\n");
  BGP_LOG(kSource, 2, "In: pSrc=%p\n", static_cast<const void*>(pSrc));
  BGP_LOG(kSource, 2, "In: pDst=%p\n", static_cast<void*>(pDst));
  BGP_LOG(kSource, 2, "In: lBitsPerPixel=%d\n", int(lBitsPerPixel));
  BGP_LOG(kSource, 2, "In: lChannelSeq=%d\n", int(lChannelSeq));
  BGP_LOG(kSource, 2, "In: lWidth=%d\n", int(lWidth));
  BGP_LOG(kSource, 2, "In: lHeight=%d\n", int(lHeight));
  BGP_LOG(kSource, 2, "In: lBytesPerLine=%d\n", int(lBytesPerLine));
  BGP_LOG(kSource, 2, "In: lXResolution=%d\n", int(lXResolution));
  BGP_LOG(kSource, 2, "In: lYResolution=%d\n", int(lYResolution));
  BGP_LOG(kSource, 2, "In: lHasColorCorrection=%d\n", int(lHasColorCorrection));
  BGP_LOG(kSource, 2, "In: lMode=%d\n", int(lMode));
  BGP_LOG(kSource, 2, "In: lDoRemoveAll=%d\n", int(lDoRemoveAll));
  BGP_LOG(kSource, 2, "In: lPadWithBG=%d\n", int(lPadWithBG));
  BGP_LOG(kSource, 2, "In: lDisableHatchRemoval=%d\n", int(lDisableHatchRemoval));
  BGP_LOG(kSource, 2, "In: lPerformanceMode=%d\n", int(lPerformanceMode));
  BGP_LOG(kSource, 2, "In: byThreshold=%d\n", int(byThreshold));
  BGP_LOG(kSource, 2, "In: lRegionSize100In2=%d\n", int(lRegionSize100In2));
  BGP_LOG(kSource, 2, "In: byForegroundSensitivity=%d\n", int(byForegroundSensitivity));
  BGP_LOG(kSource, 2, "In: byBackgroundSensitivity=%d\n", int(byBackgroundSensitivity));
  BGP_LOG(kSource, 2, "In: byFillR=%d\n", int(byFillR));
  BGP_LOG(kSource, 2, "In: byFillG=%d\n", int(byFillG));
  BGP_LOG(kSource, 2, "In: byFillB=%d\n", int(byFillB));
  BGP_LOG(kSource, 2, "In: pStatus=%p\n", static_cast<void*>(pStatus));

  // Becomes true only once this call has obtained the buffer; leave relies on it to spare a buffer
  // that belongs to the caller.
  bool allocated = false;
  // Common exit. wrongLine adds the parameter error to the log; storeStatus is false only for the
  // return taken when pStatus is null.
  auto leave = [&](long msg, long status, bool wrongLine, bool storeStatus = true) -> long {
    if (wrongLine) BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    // Only a negative message releases the buffer. After BGP_TOO_SMALL the message is ERR_SUCCESS,
    // so an allocated output stays and passes to the caller.
    if (msg < 0 && allocated) {
      FreeMemory(*pDst);
      *pDst = nullptr;
    }
    // pDst is tested because the null pointer check also leaves through here. The line comes after
    // the release, so it shows null for a buffer that was just freed.
    if (msg < 0 && pDst) BGP_LOG(kSource, 2, "Out: *pDst=%p\n", static_cast<void*>(*pDst));
    if (pStatus && storeStatus) {
      *pStatus = status;
      BGP_LOG(kSource, 2, "Out: *pStatus=%d\n", int(status));
    }
    BGP_LOG(kSource, 2, "MSGOut: %d\n", int(msg));
    return msg;
  };

  // Has to come first: without pStatus there is nowhere to store a status, and the message code
  // alone carries the failure.
  if (!pStatus) return leave(ERR_BADVALUE, 0, false, false);
  if (!pSrc || !pDst) return leave(ERR_BADVALUE, SS_NORECORD, true);
  // These depths are 1, 3 and 4 whole bytes per pixel, which keeps the later division by 8 exact.
  if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)
    return leave(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true);
  // Must precede the size product below. Once it has passed, line length and height are both from
  // 1 to INT_MAX, so the 64-bit product cannot overflow.
  if (!SizesOk(lBitsPerPixel, lWidth, lHeight, lBytesPerLine)) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  /* The output is lBytesPerLine x lHeight bytes: below 4 GiB or refused. */
  const uint64_t outBytes = uint64_t(lBytesPerLine) * uint64_t(lHeight);
  // 65536 bytes per line with 65535 lines still pass; one line more makes exactly 4294967296 bytes
  // and is refused.
  if (outBytes > 0xFFFFFFFFull) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  // A missing or negative resolution becomes 200 before the range check, so only one that is too
  // large is refused.
  if (lXResolution <= 0) lXResolution = 200;
  if (lYResolution <= 0) lYResolution = 200;
  if (!FitsInt(lXResolution) || !FitsInt(lYResolution)) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  // The region size is checked only when a mode is set. In mode 0 any value gets through, which is
  // why it is clamped when it is stored in the record.
  if (lMode != 0 && lRegionSize100In2 < 50) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  // The unsigned cast turns a negative value into a huge one, so a single comparison admits just
  // 0, 1 and 2.
  if (uint64_t(lDoRemoveAll) > 2) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  if (byBackgroundSensitivity > 20 || byForegroundSensitivity > 20) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);

  // A null *pDst asks for an allocation. A buffer given by the caller must hold lBytesPerLine x
  // lHeight bytes, as no capacity is passed in to check against.
  if (*pDst == nullptr) {
    *pDst = static_cast<char*>(AllocateMemory(nullptr, outBytes, 0));
    // allocated is still false here, so leave reports the failure without trying to free anything.
    if (*pDst == nullptr) {
      BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%d\n", int(outBytes));
      return leave(ERR_LOWMEMORY, SS_LOWMEMORY, false);
    }
    allocated = true;
  }
  // From here on a refusal may follow an allocation. It must go through leave, since a plain
  // return would keep a new buffer in *pDst on failure.
  if (uint64_t(lChannelSeq) > 5) return leave(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false);

  BGPDetectParams params;
  // Fields not assigned below keep 0. Mode 0 depends on this: its mode, remove-all and padding
  // fields are not written at all.
  memset(&params, 0, sizeof params);
  params.byFillR = byFillR;
  params.byFillG = byFillG;
  params.byFillB = byFillB;
  // Clamped rather than cast, because mode 0 accepts values beyond 32 bits: a plain cast would
  // turn 4294967296 into 0.
  params.lRegionSize100In2 = int32_t(std::clamp<long>(lRegionSize100In2, INT32_MIN, INT32_MAX));
  params.byForegroundSensitivity = byForegroundSensitivity;
  params.byBackgroundSensitivity = byBackgroundSensitivity;
  // 0 is valid too and needs no assignment, as the record is already zeroed; other values are
  // refused by the next branch.
  if (lPerformanceMode == 1 || lPerformanceMode == 2) params.lPerformanceMode = int32_t(lPerformanceMode);
  else if (lPerformanceMode != 0) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  params.byThreshold = byThreshold;
  // Flags are reduced to 0 or 1, so any non-zero argument counts as set.
  params.lDisableHatchRemoval = lDisableHatchRemoval != 0;
  params.lHasColorCorrection = lHasColorCorrection != 0;
  // The removal settings reach the pipeline in mode 1 only. In mode 0 lDoRemoveAll is still
  // range-checked above but then has no effect.
  if (lMode == 1) {
    params.lMode = 1;
    params.lDoRemoveAll = int32_t(lDoRemoveAll);
    // Padding with the background colour is passed on only together with remove-all; on its own
    // the flag is dropped.
    params.lPadWithBG = lDoRemoveAll != 0 && lPadWithBG != 0;
  } else if (lMode != 0) {
    // Modes other than 0 and 1 end here, after the allocation, and leave frees the buffer again.
    return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  }

  // The casts lose nothing: sizes and resolutions were checked against int, the channel order is
  // 0-5, and the depth becomes 1, 3 or 4 bytes. Source and output share one line length.
  const int r = OVBGPBackgroundProcessing(&params, reinterpret_cast<const uint8_t*>(pSrc),
                                          reinterpret_cast<uint8_t*>(*pDst), 8, int(lBitsPerPixel / 8),
                                          int(lChannelSeq), int(lWidth), int(lHeight), int(lBytesPerLine),
                                          int(lBytesPerLine), int(lXResolution), int(lYResolution));
  // A pipeline error that maps to a negative message also makes leave free an output allocated
  // above, so no partly written page is handed out.
  const Mapped m = MapResult(r);
  return leave(m.msg, m.status, false);
}

// Checks the arguments, lets the pipeline fill a local list of at most 16 records and copies
// those, widened to 64 bits, into the caller's array. Nothing is allocated here, so leave only has
// to deal with status and log.
long bgpColorDetection(long* plColorCount, long MaxColorCount, BGPColorInfo* pColor, const char* pSrc,
                       long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight, long lBytesPerLine,
                       long lXResolution, long lYResolution, long lHasColorCorrection, long DetectResolution,
                       long lMode, long lDetectForegroundOnly, long lPerformanceMode, unsigned char byThreshold,
                       unsigned char byForegroundSensitivity, long lColorDetectRange, long lErosionIterations,
                       unsigned char* pMaskROI, long lROIBytesPerLine, long* pStatus) {
  BGP_LOG(kSource, 2, "In\n");
  BGP_LOG(kSource, 2, "In: plColorCount=%p\n", static_cast<void*>(plColorCount));
  BGP_LOG(kSource, 2, "In: MaxColorCount=%d\n", int(MaxColorCount));
  BGP_LOG(kSource, 2, "In: pColor=%p\n", static_cast<void*>(pColor));
  BGP_LOG(kSource, 2, "In: pSrc=%p\n", static_cast<const void*>(pSrc));
  BGP_LOG(kSource, 2, "In: lBitsPerPixel=%d\n", int(lBitsPerPixel));
  BGP_LOG(kSource, 2, "In: lChannelSeq=%d\n", int(lChannelSeq));
  BGP_LOG(kSource, 2, "In: lWidth=%d\n", int(lWidth));
  BGP_LOG(kSource, 2, "In: lHeight=%d\n", int(lHeight));
  BGP_LOG(kSource, 2, "In: lBytesPerLine=%d\n", int(lBytesPerLine));
  BGP_LOG(kSource, 2, "In: lXResolution=%d\n", int(lXResolution));
  BGP_LOG(kSource, 2, "In: lYResolution=%d\n", int(lYResolution));
  BGP_LOG(kSource, 2, "In: lHasColorCorrection=%d\n", int(lHasColorCorrection));
  BGP_LOG(kSource, 2, "In: DetectResolution=%d\n", int(DetectResolution));
  BGP_LOG(kSource, 2, "In: lMode=%d\n", int(lMode));
  BGP_LOG(kSource, 2, "In: lDetectForegroundOnly=%d\n", int(lDetectForegroundOnly));
  BGP_LOG(kSource, 2, "In: lPerformanceMode=%d\n", int(lPerformanceMode));
  BGP_LOG(kSource, 2, "In: byThreshold=%d\n", int(byThreshold));
  BGP_LOG(kSource, 2, "In: byForegroundSensitivity=%d\n", int(byForegroundSensitivity));
  BGP_LOG(kSource, 2, "In: lColorDetectRange=%d\n", int(lColorDetectRange));
  BGP_LOG(kSource, 2, "In: lErosionIterations=%d\n", int(lErosionIterations));
  BGP_LOG(kSource, 2, "In: pMaskROI=%p\n", static_cast<void*>(pMaskROI));
  BGP_LOG(kSource, 2, "In: lROIBytesPerLine=%p\n", reinterpret_cast<void*>(lROIBytesPerLine));
  BGP_LOG(kSource, 2, "In: pStatus=%p\n", static_cast<void*>(pStatus));

  auto leave = [&](long msg, long status, bool wrongLine, bool storeStatus = true) -> long {
    if (wrongLine) BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    if (pStatus && storeStatus) {
      *pStatus = status;
      BGP_LOG(kSource, 2, "Out: *pStatus=%d\n", int(status));
    }
    BGP_LOG(kSource, 2, "MSGOut: %d\n", int(msg));
    return msg;
  };
  // Sets the count to 0 for the three early returns below. The pointer is tested because one of
  // them is taken when plColorCount itself is null.
  auto noColours = [&]() {
    if (plColorCount) *plColorCount = 0;
  };

  // With no room for a colour the call succeeds whatever the other arguments are. Even a null
  // pStatus is accepted, since leave tests it before storing.
  if (MaxColorCount <= 0) {
    noColours();
    return leave(ERR_SUCCESS, SS_SUCCESS, false);
  }
  if (!pStatus) {
    noColours();
    return leave(ERR_BADVALUE, 0, false, false);
  }
  if (!pSrc || !pColor || !plColorCount) {
    noColours();
    return leave(ERR_BADVALUE, SS_NORECORD, true);
  }
  if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)
    return leave(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true);
  /* The whole array is cleared: a capacity no array can have is refused. */
  if (!SizesOk(lBitsPerPixel, lWidth, lHeight, lBytesPerLine) || lErosionIterations < 0 || !FitsInt(MaxColorCount))
    return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  if (lXResolution <= 0) lXResolution = 200;
  if (lYResolution <= 0) lYResolution = 200;
  // DetectResolution gets no default: zero and negative values are passed on as they are, and only
  // the 32-bit range is checked.
  if (!FitsInt(lXResolution) || !FitsInt(lYResolution) || !FitsInt(DetectResolution))
    return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  // The unsigned cast also refuses negative modes, leaving 0-5.
  if (uint64_t(lMode) > 5) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  if (byForegroundSensitivity > 20) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  // Mask and line length must tell the same story: with a mask a line holds at least the page
  // width, without one the length must be below it. For a width of 1000, a null mask with length 0
  // passes and a null mask with length 1000 is refused.
  if (lDetectForegroundOnly != 0) {
    const bool agree = pMaskROI ? lROIBytesPerLine >= lWidth : lROIBytesPerLine < lWidth;
    if (!agree) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
    /* The mask is written line by line: its line length must be a count. */
    if (pMaskROI && !FitsInt(lROIBytesPerLine)) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  }
  if (uint64_t(lChannelSeq) > 5) return leave(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false);

  BGPDetectParams params;
  memset(&params, 0, sizeof params);
  if (lPerformanceMode == 1 || lPerformanceMode == 2) params.lPerformanceMode = int32_t(lPerformanceMode);
  else if (lPerformanceMode != 0) return leave(ERR_BADVALUE, SS_ILLEGALDATA, true);
  params.byThreshold = byThreshold;
  params.byForegroundSensitivity = byForegroundSensitivity;
  params.lColorDetectRange = int32_t(lColorDetectRange);
  // Negative counts were refused above, so only the upper end needs a limit.
  params.lErosionIterations = int32_t(std::min<long>(lErosionIterations, INT32_MAX));
  params.lHasColorCorrection = lHasColorCorrection != 0;
  // Page modes 0-5 become 3-8, apart from the values 0 and 1 that bgpBackgroundProcess stores in
  // the same field.
  params.lMode = int32_t(lMode + 3);

  // Filled from slot 0, unlike the COI list, whose slot 0 stays empty. It is zeroed so that
  // unwritten records read as 0.
  BGPCOIInfo list[BGP_MAX_COLORS];
  memset(list, 0, sizeof list);
  int32_t count = 0;
  // Never more than the local list holds: a capacity of 100 gives 16, a capacity of 5 gives 5.
  const int maxCount = int(std::min<long>(MaxColorCount, BGP_MAX_COLORS));
  // With a mask in foreground-only mode the length has already been checked. Without a mask it may
  // be any value below the width, so it is clamped.
  const int roiBpl = pMaskROI ? int(lROIBytesPerLine) : int(std::clamp<long>(lROIBytesPerLine, INT_MIN, INT_MAX));
  const int r = OVBGPColorDetection(&params, &count, maxCount, list, reinterpret_cast<const uint8_t*>(pSrc), 8,
                                    int(lBitsPerPixel / 8), int(lChannelSeq), int(lWidth), int(lHeight),
                                    int(lBytesPerLine), int(lXResolution), int(lYResolution), int(DetectResolution),
                                    0, nullptr, 0, lDetectForegroundOnly != 0, pMaskROI,
                                    lDetectForegroundOnly != 0 ? roiBpl : 0);
  const Mapped m = MapResult(r);
  // The failures that have their own case in MapResult. Apart from BGP_TOO_SMALL, they leave the
  // caller's array untouched.
  const bool listed = r == BGP_TOO_SMALL || r == BGP_ERR_MEMORY || r == BGP_ERR_NOTSUPPORT || r == -3 ||
                      r == BGP_ERR_PARAMETER || r == -10;
  if (r == BGP_TOO_SMALL || r >= 0 || !listed) {
    // Clears the full capacity and not just the colours found, so entries past the count read as
    // 0. The caller's array must really have MaxColorCount entries.
    memset(pColor, 0, sizeof(BGPColorInfo) * size_t(MaxColorCount));
    // Keeps the loop inside both the local list and the caller's array, whatever count came back.
    const int n = std::clamp<int32_t>(count, 0, maxCount);
    for (int k = 0; k < n; ++k) {
      const BGPCOIInfo& c = list[k];
      BGPColorInfo& o = pColor[k];
      o.lIndex = c.lIndex;
      o.lColorIndex = c.lColorIndex;
      o.lFeatureType = c.lFeatureType;
      o.lRegionSizeRatio = c.lRegionSizeRatio;
      o.lC1C2Ratio = c.lC1C2Ratio;
      for (int ch = 0; ch < 3; ++ch) {
        // Clamped before narrowing: a cast alone would turn 256 into 0.
        o.RGB[ch] = uint8_t(std::clamp<int32_t>(c.lRGB[ch], 0, 255));
        o.LCC[ch] = c.lLCC[ch];
        o.lLCCRangeL[ch] = c.lLCCRangeL[ch];
        o.lLCCRangeH[ch] = c.lLCCRangeH[ch];
      }
      BGP_LOG(kSource, 3, "\tColor Count: ID=%d\n", k);
      BGP_LOG(kSource, 3, "\t\tlIndex=%d, lColorIndex=%d, lFeatureType=%d\n", int(o.lIndex), int(o.lColorIndex),
              int(o.lFeatureType));
      BGP_LOG(kSource, 3, "\t\tlRegionSizeRatio=%d, lC1C2Ratio=%d\n", int(o.lRegionSizeRatio), int(o.lC1C2Ratio));
      BGP_LOG(kSource, 3, "\t\tRGB=(%d, %d, %d)\n", o.RGB[0], o.RGB[1], o.RGB[2]);
      BGP_LOG(kSource, 3, "\t\tLCC=(%d, %d, %d)\n", int(o.LCC[0]), int(o.LCC[1]), int(o.LCC[2]));
      BGP_LOG(kSource, 3, "\t\tlLCCRangeL=(%d, %d, %d)\n", int(o.lLCCRangeL[0]), int(o.lLCCRangeL[1]),
              int(o.lLCCRangeL[2]));
      BGP_LOG(kSource, 3, "\t\tlLCCRangeH=(%d, %d, %d)\n", int(o.lLCCRangeH[0]), int(o.lLCCRangeH[1]),
              int(o.lLCCRangeH[2]));
    }
  }
  *plColorCount = count;
  return leave(m.msg, m.status, false);
}
