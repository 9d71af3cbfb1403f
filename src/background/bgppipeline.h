/*
 * bgppipeline.h - background and colour pipelines
 *
 *   Settings      BGPDetectParams
 *   Pipelines     OVBGPBackgroundProcessing, OVBGPColorDetection, OVBGPAutoThreshold
 *   Serialising   bgpDynamicThresholdLock
 *
 * Results: 1 done, 2 too small document (under one inch, or over 65535
 * pixels), -2 wrong parameters, -4 not supported, -9 not enough memory;
 * a callee's result of 0 or less is passed on.
 *
 * The dynamic threshold keeps process-wide state, so the pipelines hold
 * bgpDynamicThresholdLock while it runs: two background or colour calls
 * may run at once, but never both inside the threshold.
 */
#ifndef OV_BACKGROUND_BGPPIPELINE_H
#define OV_BACKGROUND_BGPPIPELINE_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "background/bgpcluster.h"

#pragma pack(push, 1)
/* Settings of both colour pipelines; callers clear it before filling. */
struct BGPDetectParams {
  int32_t lMode;
  int32_t lDoRemoveAll;
  int32_t lDisableHatchRemoval;
  int32_t lPerformanceMode;
  uint8_t byThreshold;
  int32_t lHasColorCorrection;
  int32_t lPadWithBG;
  int32_t byFillR, byFillG, byFillB;
  int32_t lRegionSize100In2;
  uint8_t byForegroundSensitivity;
  uint8_t byBackgroundSensitivity;
  int32_t lColorDetectRange;
  int32_t lErosionIterations;
};
#pragma pack(pop)
static_assert(sizeof(BGPDetectParams) == 51, "BGPDetectParams is packed");
static_assert(offsetof(BGPDetectParams, lHasColorCorrection) == 17, "no gap after byThreshold");

#define BGP_TOO_SMALL 2

std::mutex& bgpDynamicThresholdLock();

/* Strength handed to the dynamic threshold for a sensitivity 0-20. */
int bgpDynamicStrength(int foregroundSensitivity);

int OVBGPBackgroundProcessing(const BGPDetectParams* pParams, const uint8_t* pSrc, uint8_t* pDst, int depth,
                              int channels, int channelSeq, int width, int height, int srcBytesPerLine,
                              int dstBytesPerLine, int xRes, int yRes);

int OVBGPColorDetection(const BGPDetectParams* pParams, int32_t* pColorCount, int maxCount, BGPCOIInfo* pList,
                        const uint8_t* pSrc, int depth, int channels, int channelSeq, int width, int height,
                        int bytesPerLine, int xRes, int yRes, int detectRes, int callerMask,
                        const uint8_t* pCallerMask, int callerMaskBytesPerLine, int detectForegroundOnly,
                        uint8_t* pROIMask, int roiBytesPerLine);

int OVBGPAutoThreshold(const uint8_t* pSrc, int depth, int channels, int channelSeq, int width, int height,
                       int bytesPerLine, int xRes, int yRes, int darkExclusion, int darkLevel, int32_t* pFound,
                       int32_t* pThreshold);

#endif
