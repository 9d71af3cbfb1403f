/*
 * cdcengine.cpp - job lock, request flags, side settings and resets of the
 *                 crop-and-deskew engine
 *
 *   cdcRun, cdcStop
 *   cdcSetPageMode, cdcGetPageMode, cdcSetSwitchBgMode, cdcGetSwitchBgMode
 *   cdcSetOutputSizePair, cdcGetOutputSizePair
 *   cdcAdjustBgSettings, OVCDCAdjustBgSettings, cdcGetBgSteps
 *   cdcSetBadPixelsSettings, cdcGetBadPixelsSettings
 *   cdcSetSideResult, cdcClearSideResult, cdcGetSideResult
 *   OVCDCSetDefaultBackgroundColor, OVCDCSetDefaultBackgroundLumDiff
 *   cdcResetCDC, OVResetCDC
 *   cdcGetCSOutputImageSize
 *   cdcResetCDCPage_2D, cdcResetCDCPage
 *
 * The busy flag is taken with an atomic exchange, so that two jobs that
 * arrive together cannot both see it clear; a job that finds it set logs
 * "Waiting..." once and polls it every 10 ms, without a time-out, as the
 * caller of a scan expects its page to be processed eventually.
 */
#include "cropdeskew/cdcengine.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <utility>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "cropdeskew/cdcpagecopy.h"
#include "cropdeskew/cdcpreprocess.h"
#include "frame/memory.h"
#include "cropdeskew/cdcreaddata.h"

namespace {

// Holds the state that outlives a single call of the engine and passes a page through when it has
// no document to process. The small setters reduce their arguments to a fixed range before storing
// them, so the getters can return the variables as they are. The full reset works in layers:
// cdcResetCDC has OVResetCDC reset the context records first and then clears the variables kept
// here. The page functions check their arguments, copy the lines, convert the channel order where
// needed and finally delete the records of the current context; the contiguous-buffer form only
// builds a line table for the other.
const char* const kUnit = "CDCEngine";

// 0 is free and 1 is taken. No owner is recorded, so the flag cannot tell which job holds it.
std::atomic<int> g_cdcBusy{0};
int nCDCPageMode = 0;
int nSwitchBgMode = 0;
int64_t g_cdcOutWidth = 0;
int64_t g_cdcOutHeight = 0;

int g_sideProcessed[2] = {0, 0};
int g_badPixelAdaptive[2] = {0, 0};
uint8_t g_badPixelThreshold[2] = {0, 0};
/* The black steps start at 12 and 16 until the first full reset. */
CDCBgSteps g_bgSteps[2] = {{0, 0, 12, 16, 0}, {0, 0, 12, 16, 0}};

// Folds each nonzero value, negative ones included, to 1, so the result can index the two-element
// side arrays without a further check.
int SideIndex(int nIsRearSide) { return nIsRearSide != 0 ? 1 : 0; }

/* Keeps the sign and limits the magnitude; warns when it had to. */
int LimitStep(int value, int limit, const char* name, bool warn) {
  // A value equal to the limit passes unchanged. With limit 24, 30 becomes 24, -30 becomes -24,
  // and 24 stays without a warning.
  if (value > limit || value < -limit) {
    if (warn)
      CDC_LOG_AS(kUnit, 1, "OVCDCAdjustBgSettings",
                 "Warning!!%s is too big. Set with the maximum vlaue=%d\n", name, limit);
    return value > 0 ? limit : -limit;
  }
  return value;
}

// Replaces all five steps of the side at once; a caller that wants to change one must pass the
// others again. The limits differ by kind: 24 for the plain luminance steps, 48 for the black ones
// and 16 for chrominance.
void StoreBgSteps(int side, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                  int nBlackLumVDiffStep, int nChrDiffStep, bool warn) {
  CDCBgSteps& s = g_bgSteps[side];
  s.nLumDiffStep = LimitStep(nLumDiffStep, 24, "nLumDiffStep", warn);
  s.nLumVDiffStep = LimitStep(nLumVDiffStep, 24, "nLumVDiffStep", warn);
  s.nBlackLumDiffStep = LimitStep(nBlackLumDiffStep, 48, "nBlackLumDiffStep", warn);
  s.nBlackLumVDiffStep = LimitStep(nBlackLumVDiffStep, 48, "nBlackLumVDiffStep", warn);
  s.nChrDiffStep = LimitStep(nChrDiffStep, 16, "nChrDiffStep", warn);
}

}  // namespace

// The exchange writes 1 whatever was there, and only the old value tells whether the flag was
// free. Its acquire order pairs with the release in cdcStop, so what the previous job wrote to the
// plain variables is visible here. It is not recursive: a thread that calls it twice without
// cdcStop in between waits for itself.
int cdcRun(void) {
  bool logged = false;
  while (g_cdcBusy.exchange(1, std::memory_order_acquire) != 0) {
    if (!logged) {
      CDC_LOG(kUnit, 1, "Waiting...\n");
      logged = true;
    }
    usleep(10000);
  }
  return 1;
}

// Clears the flag without checking that it was set, so call it only after an own cdcRun; otherwise
// a job still at work would lose its lock.
void cdcStop(void) { g_cdcBusy.store(0, std::memory_order_release); }

void cdcSetPageMode(int nMode) { nCDCPageMode = nMode != 0 ? 1 : 0; }
int cdcGetPageMode(void) { return nCDCPageMode; }
void cdcSetSwitchBgMode(int nMode) { nSwitchBgMode = nMode != 0 ? 1 : 0; }
int cdcGetSwitchBgMode(void) { return nSwitchBgMode; }

void cdcSetOutputSizePair(int64_t lWidth, int64_t lHeight) {
  g_cdcOutWidth = lWidth;
  g_cdcOutHeight = lHeight;
}

void cdcGetOutputSizePair(int64_t* plWidth, int64_t* plHeight) {
  if (plWidth) *plWidth = g_cdcOutWidth;
  if (plHeight) *plHeight = g_cdcOutHeight;
}

void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep) {
  // The side is normalised before the call, so the log of the callee shows 0 or 1 and not the raw
  // argument.
  OVCDCAdjustBgSettings(SideIndex(nIsRearSide), nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep,
                        nBlackLumVDiffStep, nChrDiffStep);
}

void OVCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep,
                           int nBlackLumDiffStep, int nBlackLumVDiffStep, int nChrDiffStep) {
  // The values are logged before they are limited, so the log shows what was asked for and
  // StoreBgSteps warns about what was cut.
  CDC_LOG(kUnit, 6, "nIsRearSide=%d\n", nIsRearSide);
  CDC_LOG(kUnit, 6, "nLumDiffStep=%d, nLumVDiffStep=%d\n", nLumDiffStep, nLumVDiffStep);
  CDC_LOG(kUnit, 6, "nBlackLumDiffStep=%d, nBlackLumVDiffStep=%d\n", nBlackLumDiffStep,
          nBlackLumVDiffStep);
  CDC_LOG(kUnit, 6, "nChrDiffStep=%d\n", nChrDiffStep);
  StoreBgSteps(SideIndex(nIsRearSide), nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep,
               nBlackLumVDiffStep, nChrDiffStep, true);
}

CDCBgSteps cdcGetBgSteps(int nIsRearSide) { return g_bgSteps[SideIndex(nIsRearSide)]; }

void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptive, int nThreshold) {
  const int side = SideIndex(nIsRearSide);
  g_badPixelAdaptive[side] = nAdaptive != 0 ? 1 : 0;
  // Keeps the low eight bits instead of limiting the value: 300 is stored as 44 and 256 as 0.
  g_badPixelThreshold[side] = static_cast<uint8_t>(nThreshold & 0xFF);
}

void cdcGetBadPixelsSettings(int nIsRearSide, int* pnAdaptive, uint8_t* pbyThreshold) {
  const int side = SideIndex(nIsRearSide);
  if (pnAdaptive) *pnAdaptive = g_badPixelAdaptive[side];
  if (pbyThreshold) *pbyThreshold = g_badPixelThreshold[side];
}

void cdcSetSideResult(int nIsRearSide) { g_sideProcessed[SideIndex(nIsRearSide)] = 1; }
void cdcClearSideResult(int nIsRearSide) { g_sideProcessed[SideIndex(nIsRearSide)] = 0; }
int cdcGetSideResult(int nIsRearSide) { return g_sideProcessed[SideIndex(nIsRearSide)]; }

void OVCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor,
                                    int nUserDefinedBGColor, int nNonuniformBlackBG) {
  CDC_LOG(kUnit, 1,
          "In: nDepth=%d, nEnableBGColor=%d, nBGColor=%d, nUserDefinedBGColor=%d, "
          "nNonuniformBlackBG=%d\n",
          nDepth, nEnableBGColor, nBGColor, nUserDefinedBGColor, nNonuniformBlackBG);
  cdcDefaultBackgroundColor(1, nDepth, nEnableBGColor, nBGColor, nUserDefinedBGColor,
                            nNonuniformBlackBG, nullptr, nullptr, nullptr);
}

void OVCDCSetDefaultBackgroundLumDiff(int nDepth, int nEnableBGLumDiff, int nBGLumDiff) {
  CDC_LOG(kUnit, 1, "In: nDepth=%d, nEnableBGLumDiff=%d, nBGLumDiff=%d\n", nDepth,
          nEnableBGLumDiff, nBGLumDiff);
  cdcDefaultBackgroundLumDiff(1, nDepth, nEnableBGLumDiff, nBGLumDiff);
}

int OVResetCDC(void) {
  // These pointers must be fetched before cdcSetContext(0) below. Fetched afterwards, they would
  // belong to context 0, and the context that was current on entry would keep its old records.
  CDCBgInfo* pBg = cdcGetBgInfo();
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  CDCDocInfo* pDoc = cdcGetDocInfo();
  CDCOutputInfo* pOut = cdcGetOutputInfo();
  CDC_LOG(kUnit, 3, "In\n");
  cdcClearRunOffPass(); /* the second look of the context whose records are reset */
  cdcSetContext(0);
  // One call per side on the same five records. The explicit defaults that follow must stay behind
  // both calls, or the resets could overwrite them.
  cdcResetInfo(1, pBg, pIn, pInfo, pDoc, pOut);
  cdcResetInfo(0, pBg, pIn, pInfo, pDoc, pOut);
  pBg->DoUseBackgroundLum = 1;
  pBg->DoUseBackgroundChr = 1;
  pBg->doGetBackgroundRegionEdge = 0;
  pIn->SzEOPGap = 0.04;
  pIn->IsPageMode = 0;
  pOut->nHasFrontTrimSize = 0;
  pOut->nFrontTrimWidth = 0;
  pOut->nFrontTrimHeight = 0;
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", 1);
  return 1;
}

void cdcResetCDC(void) {
  CDC_LOG(kUnit, 4, "In\n");
  // The context records go first; the holders, request flags and side settings follow. The result
  // needs no check because OVResetCDC has a single return value.
  OVResetCDC();
  cdcClearIDCardResult();
  cdcClearFixedSizeResult();
  cdcSetBadPixelsSettings(0, 0, 0);
  cdcSetBadPixelsSettings(1, 0, 0);
  nCDCPageMode = 0;
  nSwitchBgMode = 0;
  /* No image call may follow a reset without a detection call of its own. */
  g_cdcOutWidth = 0;
  g_cdcOutHeight = 0;
  StoreBgSteps(0, 0, 0, 0, 0, 0, false);
  StoreBgSteps(1, 0, 0, 0, 0, 0, false);
  CDC_LOG(kUnit, 4, "Out\n");
}

int cdcGetCSOutputImageSize(int nNoRotation, int nWidth, int nHeight, int nDoCropWithinImage, int nOrientation,
                            int* pnOutWidth, int* pnOutHeight) {
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  CDCDocInfo* pDoc = cdcGetDocInfo();
  CDCOutputInfo* pOut = cdcGetOutputInfo();
  CDC_LOG(kUnit, 4, "In\n");
  // The caller's switch is only borrowed: the old value is put back right after the size call,
  // whatever that call returned.
  const int kept = pInfo->nDoCropWithinImage;
  pInfo->nDoCropWithinImage = nDoCropWithinImage;
  const int orientation = nNoRotation ? 0 : nOrientation;
  int result = cdcGetOutputImageSize(pIn->nIsRearSide, pIn, pInfo, pDoc, pOut, orientation, nWidth, nHeight,
                                     pnOutWidth, pnOutHeight);
  pInfo->nDoCropWithinImage = kept;
  // 1 for orientations 0 and 180, 0 for 90 and 270. It is stored with the front size so that the
  // rear can tell whether the two sides are turned differently.
  const int upright = (orientation % 180 == 0) ? 1 : 0;
  if (pInfo->DoCropReferFront && pIn->nIsRearSide == 0) {
    pOut->nCSFrontOutWidth = pOut->OutWidth;
    pOut->nCSFrontOutHeight = pOut->OutHeight;
    pOut->nCSFrontSizeUpright = upright;
  } else if (pInfo->DoCropReferFront && pIn->nIsRearSide != 0 && pInfo->nCSTerminateState == 0) {
    int w = pOut->nCSFrontOutWidth, h = pOut->nCSFrontOutHeight;
    // A front kept as 1700 x 2200 upright serves a rear turned by 90 as 2200 x 1700.
    if (upright != pOut->nCSFrontSizeUpright) std::swap(w, h);
    // The crop end moves by the difference between the front's size and the rear's own, so window
    // and size stay in step. With an own width of 1690 and a front width of 1700 it moves by 10.
    // This must happen before OutWidth and OutHeight are overwritten below.
    pOut->CropPosX_End += w - pOut->OutWidth;
    pOut->CropPosY_End += h - pOut->OutHeight;
    pOut->OutWidth = w;
    pOut->OutHeight = h;
    if (pnOutWidth) *pnOutWidth = w;
    if (pnOutHeight) *pnOutHeight = h;
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}

int cdcResetCDCPage_2D(unsigned char** pSrc, unsigned char* pDst, int nDepth, int nChannels, int nSrcChannelSeq,
                       int nDstChannelSeq, int nWidth, int nHeight, int nSrcBytesPerLine, int nDstBytesPerLine,
                       const unsigned char* pIRSrc, unsigned char* pIRDst, int nIRSrcBytesPerLine,
                       int nIRDstBytesPerLine) {
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDC_LOG(kUnit, 4, "In\n");
  // Without a usable source the line count is 0. In the plain case the call then copies nothing
  // but still empties the context and returns 1.
  const int lines = (pSrc && nWidth > 0 && nHeight > 0 && nSrcBytesPerLine > 0) ? nHeight : 0;
  if (!pDst || nDstBytesPerLine <= 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (nDepth != 8) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -4;
  }
  if (nChannels != 1 && nChannels != 3 && nChannels != 4) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // An IR destination and its line length must be given together and need an IR source. A source
  // without a destination is accepted and ignored.
  if ((pIRDst != nullptr) != (nIRDstBytesPerLine > 0) ||
      (pIRDst && !(pIRSrc && nIRSrcBytesPerLine > 0))) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  int sp[4] = {0, 0, 0, 0}, dp[4] = {0, 0, 0, 0};
  int dstBpp = nChannels;
  // Gray pages and equal sequences are copied byte for byte, so their destination sequence is not
  // checked and the pixel size stays that of the source.
  const bool plain = nChannels == 1 || nSrcChannelSeq == nDstChannelSeq;
  if (!plain) {
    if (nDstChannelSeq < 1 || nDstChannelSeq > 5) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      return -4;
    }
    // Sequences 1 and 3 take three bytes per pixel, 2, 4 and 5 take four. The destination can
    // therefore be wider than the source.
    dstBpp = (nDstChannelSeq == 1 || nDstChannelSeq == 3) ? 3 : 4;
    int rc = cdcGetRGBChannelSequence(nChannels, nSrcChannelSeq, sp);
    if (rc < 1) return rc;
    rc = cdcGetRGBChannelSequence(dstBpp, nDstChannelSeq, dp);
    if (rc < 1) return rc;
    /* A destination line must hold its pixels. */
    if (static_cast<int64_t>(dstBpp) * nWidth > nDstBytesPerLine ||
        static_cast<int64_t>(nChannels) * nWidth > nSrcBytesPerLine) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      return -2;
    }
  }
  // Each refusal lies before this point, so a call that fails leaves the context as it was.
  cdcSetTopImageNext(pIn, nullptr, 0, 0, 0, nullptr, 0);
  if (plain) {
    /* A source line pointer may start inside its line (a window x pixels
     * in): only the window's pixels are read; the rest of the line length
     * copied is written as zero. */
    const size_t n = static_cast<size_t>(std::min(nSrcBytesPerLine, nDstBytesPerLine));
    // With 100 pixels of 3 channels, a source line of 304 bytes and a destination line of 320, n
    // is 304 and own is 300: 300 bytes are copied, 4 are zeroed and the last 16 keep their
    // content.
    const size_t own = std::min(n, static_cast<size_t>(nWidth) * static_cast<size_t>(nChannels));
#pragma omp parallel for schedule(static)
    for (int i = 0; i < lines; ++i) {
      unsigned char* d = pDst + static_cast<int64_t>(i) * nDstBytesPerLine;
      std::memcpy(d, pSrc[i], own);
      if (own < n) std::memset(d + own, 0, n - own);
    }
  } else {
#pragma omp parallel for schedule(static)
    for (int i = 0; i < lines; ++i) {
      const unsigned char* s = pSrc[i];
      unsigned char* d = pDst + static_cast<int64_t>(i) * nDstBytesPerLine;
      for (int x = 0; x < nWidth; ++x, s += nChannels, d += dstBpp) {
        if (dstBpp == 4) d[dp[3]] = s[sp[3]];
        d[dp[0]] = s[sp[0]];
        d[dp[1]] = s[sp[1]];
        d[dp[2]] = s[sp[2]];
      }
    }
  }
  if (pIRSrc && pIRDst && nIRSrcBytesPerLine > 0) {
    // IR lines have no pixel width of their own here, so the shorter of the two line lengths is
    // copied whole.
    const size_t n = static_cast<size_t>(std::min(nIRSrcBytesPerLine, nIRDstBytesPerLine));
#pragma omp parallel for schedule(static)
    for (int i = 0; i < lines; ++i)
      std::memcpy(pIRDst + static_cast<int64_t>(i) * nIRDstBytesPerLine,
                  pIRSrc + static_cast<int64_t>(i) * nIRSrcBytesPerLine, n);
  }
  cdcDeleteInputInfo(pIn);
  cdcDeleteCDCInfo(cdcGetCDCInfo());
  cdcDeleteDocInfo(cdcGetDocInfo());
  cdcDeleteOutputInfo(cdcGetOutputInfo());
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

int cdcResetCDCPage(unsigned char* pSrc, unsigned char* pDst, int nDepth, int nChannels, int nSrcChannelSeq,
                    int nDstChannelSeq, int nWidth, int nHeight, int nSrcBytesPerLine, int nDstBytesPerLine,
                    const unsigned char* pIRSrc, unsigned char* pIRDst, int nIRSrcBytesPerLine,
                    int nIRDstBytesPerLine) {
  // Stricter than the line-pointer form: a missing source is refused, since there is nothing to
  // build the line table from.
  if (nHeight <= 0 || nSrcBytesPerLine <= 0 || !pSrc) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  unsigned char** rows = cdcMakeLinePointers(pSrc, nHeight, nullptr, 0, nSrcBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n",
            static_cast<unsigned>(static_cast<uint64_t>(nHeight) * 8));
    return -9;
  }
  const int rc = cdcResetCDCPage_2D(rows, pDst, nDepth, nChannels, nSrcChannelSeq, nDstChannelSeq, nWidth, nHeight,
                                    nSrcBytesPerLine, nDstBytesPerLine, pIRSrc, pIRDst, nIRSrcBytesPerLine,
                                    nIRDstBytesPerLine);
  // Frees only the table; the lines it points to belong to the caller. It runs for error results
  // as well.
  FreeMemoryInternal(rows);
  return rc;
}
