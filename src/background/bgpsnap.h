/*
 * bgpsnap.h - remove-all and colour snap, the last steps of background
 * processing
 *
 *   Remove-all    bgpRemoveAllRegion
 *   Colour snap   bgpColorSnap
 *
 * Both write into an output that already holds a copy of the source, and
 * change only colour bytes: the fourth byte of a four-byte pixel is the
 * pixel's own. The mask is full size, 0 = foreground; foreground pixels
 * always keep their source values.
 *
 * Results: 1 done, -2 wrong parameters, -9 not enough memory.
 */
#ifndef OV_BACKGROUND_BGPSNAP_H
#define OV_BACKGROUND_BGPSNAP_H

#include <cstdint>

#include "background/bgpcluster.h"

int bgpRemoveAllRegion(const int32_t* pFill, int depth, int channels, int channelSeq, const uint8_t* pSrc,
                       uint8_t* pDst, int width, int height, int srcBytesPerLine, int dstBytesPerLine, int xRes,
                       int yRes, const uint8_t* pMask, int maskWidth, int maskHeight, int maskBytesPerLine,
                       int maskRes);

int bgpColorSnap(int colorCount, const BGPCOIInfo* pCOI, int depth, int channels, int channelSeq,
                 const uint8_t* pSrc, uint8_t* pDst, int width, int height, int srcBytesPerLine,
                 int dstBytesPerLine, int xRes, int yRes, const uint8_t* pReduced, int reducedPlanes, int colorFlag,
                 int reducedWidth, int reducedHeight, int reducedBytesPerLine, int reducedRes, const uint8_t* pMask,
                 int maskWidth, int maskHeight, int maskBytesPerLine, int maskRes, const uint8_t* pROI,
                 int roiWidth, int roiHeight, int roiBytesPerLine, int roiRes, int classWide, int classTight,
                 int snapStrength, const int32_t* pInterior, const int32_t* pEdge, int distanceLimit,
                 int ratioBase, float edgeBandInch);

#endif
