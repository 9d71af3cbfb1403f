/*
 * zrcontours.h - raster contours, contour groups, histograms and point lists (ZR)
 *
 *   Tracing       ZRRasterContours, ZRFreeRasterContours
 *   Grouping      ZRGroupContours, ZRFreeContourGroups
 *   Histograms    ZRImageHistogram
 *   Point lists   ZRPointsToList, ZRFreePointList
 *
 * The tracer follows the borders of the 8-connected regions of set bits of
 * a 1-bit image (8 pixels a byte, most significant bit first; every bit of
 * a row counts, bytes per line x 8 pixels): each region gives one outer
 * contour, each hole in it (a 4-connected region of clear bits that it
 * encloses) one hole contour. Points are the border pixels in tracing
 * order, the start pixel first; a lone pixel is a contour of one point.
 */
#ifndef OV_CONTOUR_ZRCONTOURS_H
#define OV_CONTOUR_ZRCONTOURS_H

#include <cstdint>

#include "contour/zrtypes.h"
#include "toolkit/points.h"

/* Records and their coordinate arrays come from the frame allocator and
 * belong to the caller (ZRFreeRasterContours). Every output may be null.
 * 0, -2 (memory; nothing is handed out), -4 (bad arguments). */
int ZRRasterContours(const uint8_t* pPixels, int32_t iBytesPerLine, int32_t iRows, ZRContour** ppOuter,
                     int32_t* piOuterCount, int32_t* piLargestOuter, ZRContour** ppHoles, int32_t* piHoleCount,
                     int32_t* piLargestHole);
void ZRFreeRasterContours(ZRContour* pContours, int32_t iCount);

/* Outer contours whose box spans at most the maxima, each with the selected
 * holes inside its box (the first ZR_GROUP_HOLES of them). */
int ZRGroupContours(int iPool, ZRContourGroup** ppGroups, int32_t* piGroupCount, const ZRContour* pOuter,
                    int32_t iOuterCount, int32_t iMaxWidth, int32_t iMaxHeight, const ZRContour* pHoles,
                    int32_t iHoleCount, int32_t iMaxHoleWidth, int32_t iMaxHoleHeight);
void ZRFreeContourGroups(ZRContourGroup** ppGroups, int32_t iCount);

/* Histograms of 256 entries or more; on 24 bits a missing histogram 2
 * skips the third byte. 0, -4, -13. */
int ZRImageHistogram(const ZRImage* pImage, int32_t* piHist0, int32_t iLen0, int32_t* piHist1, int32_t iLen1,
                     int32_t* piHist2, int32_t iLen2);

OVPointNode* ZRPointsToList(const ZRPoint* pPoints, int32_t iCount);
void ZRFreePointList(OVPointNode** ppHead);

#endif
