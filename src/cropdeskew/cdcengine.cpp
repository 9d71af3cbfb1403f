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
 *
 * The busy flag is taken with an atomic exchange, so that two jobs that
 * arrive together cannot both see it clear; a job that finds it set logs
 * "Waiting..." once and polls it every 10 ms, without a time-out, as the
 * caller of a scan expects its page to be processed eventually.
 */
#include "cropdeskew/cdcengine.h"

#include <unistd.h>

#include <atomic>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"

namespace {

const char* const kUnit = "CDCEngine";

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

int SideIndex(int nIsRearSide) { return nIsRearSide != 0 ? 1 : 0; }

/* Keeps the sign and limits the magnitude; warns when it had to. */
int LimitStep(int value, int limit, const char* name, bool warn) {
  if (value > limit || value < -limit) {
    if (warn)
      CDC_LOG_AS(kUnit, 1, "OVCDCAdjustBgSettings",
                 "Warning!!%s is too big. Set with the maximum vlaue=%d\n", name, limit);
    return value > 0 ? limit : -limit;
  }
  return value;
}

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
  OVCDCAdjustBgSettings(SideIndex(nIsRearSide), nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep,
                        nBlackLumVDiffStep, nChrDiffStep);
}

void OVCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep,
                           int nBlackLumDiffStep, int nBlackLumVDiffStep, int nChrDiffStep) {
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
  CDCBgInfo* pBg = cdcGetBgInfo();
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  CDCDocInfo* pDoc = cdcGetDocInfo();
  CDCOutputInfo* pOut = cdcGetOutputInfo();
  CDC_LOG(kUnit, 3, "In\n");
  cdcSetContext(0);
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
