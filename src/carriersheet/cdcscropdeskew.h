/*
 * cdcscropdeskew.h - from the carrier sheet's borders to the document's
 *
 *   cdcsCSRemoveEdge        blanks the edge map outside where the document
 *                           can lie inside the sheet
 *   cdcsCheckCSBackground   does the strip beside a border look like the
 *                           sheet's own background
 */
#ifndef OV_CARRIERSHEET_CDCSCROPDESKEW_H
#define OV_CARRIERSHEET_CDCSCROPDESKEW_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* X and Y: the four border points in the order top, left, right, bottom.
 * angle in degrees. The result is that of clearing the top, left, right and
 * bottom areas one after another (rows are split over the threads). */
void cdcsCSRemoveEdge(const uint8_t* pSmpImageLum, uint8_t* pEdgeOrigin, int width, int height, int lumBytesPerLine,
                      int edgeBytesPerLine, int resolution, int cropLeft, double angle, int cropRight,
                      int cropBottom, const int X[4], const int Y[4], int leftX, int leftY, int rightX, int rightY,
                      int clearSideMarks, int level, int tolerance);

/* Clears *left / *right (and *outLeft / *outRight when given) when the
 * strip inside (outside) that border differs from level by tolerance or
 * more. Strips with no counted pixel leave the flags alone. */
void cdcsCheckCSBackground(const CDCInfo* info, int doCheck, int level, int tolerance, int* left, int* right,
                           int* outLeft, int* outRight, int offset, int width);

#endif
