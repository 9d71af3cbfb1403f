/*
 * cdcengine.h - the crop-and-deskew engine's job lock, requests and resets
 *
 *   Job lock          cdcRun, cdcStop, CDCJobGuard
 *   Requests          cdcSetPageMode, cdcGetPageMode,
 *                     cdcSetSwitchBgMode, cdcGetSwitchBgMode
 *   Output size       cdcSetOutputSizePair, cdcGetOutputSizePair
 *   Side settings     cdcAdjustBgSettings, OVCDCAdjustBgSettings, cdcGetBgSteps,
 *                     cdcSetBadPixelsSettings, cdcGetBadPixelsSettings
 *   Side results      cdcSetSideResult, cdcClearSideResult, cdcGetSideResult
 *   Defaults          OVCDCSetDefaultBackgroundColor, OVCDCSetDefaultBackgroundLumDiff
 *   Resets            cdcResetCDC, OVResetCDC
 *   Carrier size      cdcGetCSOutputImageSize
 *   Page pass-through cdcResetCDCPage_2D, cdcResetCDCPage
 *
 * One page arrives in many calls, so the engine keeps its state in
 * process-wide variables and serves one job at a time: a job takes the busy
 * flag with cdcRun (an atomic exchange, polled every 10 ms while another job
 * holds it) and gives it back with cdcStop on every path; CDCJobGuard does
 * the latter in C++ code. Everything else here is unprotected and belongs to
 * the job that holds the flag.
 *
 * The two request flags (page mode, background switch) are meant for the
 * next detection or output call only: both calls clear them whatever their
 * result, and so does the full reset.
 */
#ifndef OV_CROPDESKEW_CDCENGINE_H
#define OV_CROPDESKEW_CDCENGINE_H

#include <cstdint>

int cdcRun(void);
void cdcStop(void);

/* Holds the engine from construction to destruction. */
class CDCJobGuard {
 public:
  CDCJobGuard() { cdcRun(); }
  ~CDCJobGuard() { cdcStop(); }
  CDCJobGuard(const CDCJobGuard&) = delete;
  CDCJobGuard& operator=(const CDCJobGuard&) = delete;
};

void cdcSetPageMode(int nMode);
int cdcGetPageMode(void);
void cdcSetSwitchBgMode(int nMode);
int cdcGetSwitchBgMode(void);

/* The output size found by the last detection call, for the output call. */
void cdcSetOutputSizePair(int64_t lWidth, int64_t lHeight);
void cdcGetOutputSizePair(int64_t* plWidth, int64_t* plHeight);

/* Background-detection steps of a side (0 front, else rear). */
void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep);
void OVCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep,
                           int nBlackLumDiffStep, int nBlackLumVDiffStep, int nChrDiffStep);
struct CDCBgSteps {
  int nLumDiffStep;
  int nLumVDiffStep;
  int nBlackLumDiffStep;
  int nBlackLumVDiffStep;
  int nChrDiffStep;
};
CDCBgSteps cdcGetBgSteps(int nIsRearSide);

void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptive, int nThreshold);
void cdcGetBadPixelsSettings(int nIsRearSide, int* pnAdaptive, uint8_t* pbyThreshold);

void cdcSetSideResult(int nIsRearSide);
void cdcClearSideResult(int nIsRearSide);
int cdcGetSideResult(int nIsRearSide);

void OVCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor,
                                    int nUserDefinedBGColor, int nNonuniformBlackBG);
void OVCDCSetDefaultBackgroundLumDiff(int nDepth, int nEnableBGLumDiff, int nBGLumDiff);

/* Full engine reset: the current context, both holders, the side settings
 * and the request flags. The busy flag and the side-processed flags stay. */
void cdcResetCDC(void);
/* Resets both sides of the current context, then selects context 0. 1. */
int OVResetCDC(void);

/* Output size of a carrier-sheet job on the current context: the crop-within-
 * image switch replaced for the call, orientation 0 with nNoRotation; a rear
 * side referring to the front takes the front's kept size. */
int cdcGetCSOutputImageSize(int nNoRotation, int nWidth, int nHeight, int nDoCropWithinImage, int nOrientation,
                            int* pnOutWidth, int* pnOutHeight);

/* A page without a document handed on unchanged (channel order converted)
 * and the current context emptied for the next page. 1, -2, -4 or -9. */
int cdcResetCDCPage_2D(unsigned char** pSrc, unsigned char* pDst, int nDepth, int nChannels, int nSrcChannelSeq,
                       int nDstChannelSeq, int nWidth, int nHeight, int nSrcBytesPerLine, int nDstBytesPerLine,
                       const unsigned char* pIRSrc, unsigned char* pIRDst, int nIRSrcBytesPerLine,
                       int nIRDstBytesPerLine);
int cdcResetCDCPage(unsigned char* pSrc, unsigned char* pDst, int nDepth, int nChannels, int nSrcChannelSeq,
                    int nDstChannelSeq, int nWidth, int nHeight, int nSrcBytesPerLine, int nDstBytesPerLine,
                    const unsigned char* pIRSrc, unsigned char* pIRDst, int nIRSrcBytesPerLine,
                    int nIRDstBytesPerLine);

#endif
