/*
 * bgpmask.h - mask operations, colour list and ROI marking
 *
 *   Mask morphology   bgpPatternErosion, bgpMaskDilation
 *   Mask values       bgpCheckImageCOI, bgpMaskFillValue
 *   Colour list       bgpSetPaddingColor, bgpSetColor
 *   ROI marking       bgpMarkROIColor
 *
 * Masks are one byte per pixel with their own bytes per line. The COI list
 * is the clustering's (bgpcluster.h): slots 1 to the count, a colour's ROI
 * label being its lIndex, never its slot.
 *
 * Results: 1 done, -2 wrong parameters, -9 not enough memory.
 */
#ifndef OV_BACKGROUND_BGPMASK_H
#define OV_BACKGROUND_BGPMASK_H

#include <cstdint>

#include "background/bgpcluster.h"

/* Cross erosion: a pixel stays keepValue when it is not clearValue and its
 * four neighbours hold keepValue; outermost lines and columns are cleared.
 * Source and destination may be the same. Iterations below 1 copy. */
int bgpPatternErosion(const uint8_t* pSrc, uint8_t* pDst, int width, int height, int srcBytesPerLine,
                      int dstBytesPerLine, uint8_t byClear, uint8_t byKeep, int iterations);

/* Clears (to byClear) the mask pixels whose source colour does not fit the
 * colour-detection mode code 3-8. On a gray page the three channels are
 * one value, so codes 4-7 (channel differences) clear every pixel. */
int bgpCheckImageCOI(const uint8_t* pSrc, uint8_t* pMask, int depth, int channels, int channelSeq, int width,
                     int height, int bytesPerLine, int maskWidth, int maskHeight, int maskBytesPerLine, int code,
                     uint8_t byClear, uint8_t byFill, int range);

/* Cross dilation of byValue by one pixel, from the mask as it was on entry. */
int bgpMaskDilation(uint8_t* pMask, int width, int height, int bytesPerLine, uint8_t byValue);

/* Destination pixels whose source pixel is byValue become byNewValue. */
int bgpMaskFillValue(const uint8_t* pSrc, uint8_t* pDst, int width, int height, int srcBytesPerLine,
                     int dstBytesPerLine, uint8_t byValue, uint8_t byNewValue);

/* Keeps or drops colours after clustering, chooses the padding colour and
 * tunes the snap strength (see bgpmask.cpp). pTriple is not read. */
int bgpSetPaddingColor(int mode, int removeAll, int darkDrop, int tone, int padWithBG, const int32_t* pFill,
                       int32_t* pColorCount, BGPCOIInfo* pCOI, int32_t* pSnapStrength, uint8_t* pROI, int roiWidth,
                       int roiHeight, int roiBytesPerLine, const int32_t* pTriple, int singleGroupLimit,
                       const int32_t* pAreaLimits, const int32_t* pSnapSteps);

/* Copies the COI list's colours, largest area first, into pList[0 ..]. */
int bgpSetColor(int colorCount, int32_t* pDstCount, int maxCount, const BGPCOIInfo* pCOI, BGPCOIInfo* pList);

/* Writes the background ROI's colour numbers into the foreground (non-zero)
 * pixels of a full-size mask. */
int bgpMarkROIColor(int colorCount, const uint8_t* pROI, int roiWidth, int roiHeight, int roiBytesPerLine,
                    int roiRes, uint8_t* pMask, int maskWidth, int maskHeight, int maskBytesPerLine, int maskRes);

#endif
