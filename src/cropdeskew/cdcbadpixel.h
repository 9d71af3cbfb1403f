/*
 * cdcbadpixel.h - bad sensor columns of a strip
 *
 *   cdcGetBadPixels_8u   marks streak columns not to be sampled and points
 *                        each at a usable neighbour; counts the bad runs
 */
#ifndef OV_CROPDESKEW_CDCBADPIXEL_H
#define OV_CROPDESKEW_CDCBADPIXEL_H

#include <cstdint>

/* pbyPOI and pPOIPos hold nWidth entries from column 0; nothing outside
 * columns 0 .. nWidth-1 is read or written. No result: a refused input or
 * missing work memory leaves both tables as they were and a zero count. */
void cdcGetBadPixels_8u(int nBadPixelsAdaptiveMode, unsigned char byBadPixelsRegion, int* pnBadPixelsCount,
                        int IsPageMode, int DoDetectSideDiff, int nSideRange, unsigned char** ppRows,
                        unsigned char* pbyPOI, int16_t* pPOIPos, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                        int nCutLeft, int nCutRight, int nRows, int nBytesPerLine, int nXRes, int nYRes, int nThr,
                        int nPOIRange);

#endif
