/*
 * bgpentry.h - entries of background processing and colour detection
 *
 *   Records     BGPColorInfo
 *   Entries     bgpBackgroundProcess, bgpColorDetection
 *   Hooks       bgpBeginBGP, bgpResetBGP
 *
 * The entries take a page as plain arguments, check them, fill the
 * pipelines' settings record and map the pipeline's result onto the
 * library's Msg code (returned) and status code (through pStatus).
 * Sizes are checked in 64 bits; a background output of 4 GiB or more is
 * refused (-4003 / -1007) before anything is allocated.
 */
#ifndef OV_BACKGROUND_BGPENTRY_H
#define OV_BACKGROUND_BGPENTRY_H

#include <cstddef>
#include <cstdint>

/* One colour of a page, 120 bytes. */
struct BGPColorInfo {
  int64_t lIndex;
  int64_t lColorIndex;
  int64_t lFeatureType;
  int64_t lRegionSizeRatio;
  int64_t lC1C2Ratio;
  uint8_t RGB[3];
  int64_t LCC[3];
  int64_t lLCCRangeL[3];
  int64_t lLCCRangeH[3];
};
static_assert(sizeof(BGPColorInfo) == 120, "BGPColorInfo is 120 bytes");
static_assert(offsetof(BGPColorInfo, RGB) == 40, "RGB at 40");
static_assert(offsetof(BGPColorInfo, LCC) == 48, "LCC at 48");

long bgpBackgroundProcess(const char* pSrc, char** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                          long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                          long lHasColorCorrection, long lMode, long lDoRemoveAll, long lPadWithBG,
                          long lDisableHatchRemoval, long lPerformanceMode, unsigned char byThreshold,
                          long lRegionSize100In2, unsigned char byForegroundSensitivity,
                          unsigned char byBackgroundSensitivity, unsigned char byFillR, unsigned char byFillG,
                          unsigned char byFillB, long* pStatus);

long bgpColorDetection(long* plColorCount, long MaxColorCount, BGPColorInfo* pColor, const char* pSrc,
                       long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight, long lBytesPerLine,
                       long lXResolution, long lYResolution, long lHasColorCorrection, long DetectResolution,
                       long lMode, long lDetectForegroundOnly, long lPerformanceMode, unsigned char byThreshold,
                       unsigned char byForegroundSensitivity, long lColorDetectRange, long lErosionIterations,
                       unsigned char* pMaskROI, long lROIBytesPerLine, long* pStatus);

/* The module keeps no state between calls: both hooks do nothing. */
void bgpBeginBGP();
void bgpResetBGP();

#endif
