/*
 * cdcscropdeskew.h - from the carrier sheet's borders to the document's
 *
 *   cdcsCSCropDeskew        the sheet's borders turned into the document's
 *                           on the 100-dpi sample
 *   cdcsSetCSParameters     extra crop, minimum size, output scale and the
 *                           further source lines the output needs
 *   cdcsCSRemoveEdge        blanks the edge map outside where the document
 *                           can lie inside the sheet
 *   cdcsCheckCSBackground   does the strip beside a border look like the
 *                           sheet's own background
 *
 * All of them work on the engine context selected last (the carrier-sheet
 * pass selects context 1). The side's wrong-parameters flag is the engine's
 * nNoEdgeA / nNoEdgeB, its bottom allowance dBorderShift, and the engine's
 * three snapshots of the left and right points are nSideBorderWork
 * ([0..1] X after the first side search, [2..5] before and [6..9] after the
 * bottom search).
 */
#ifndef OV_CARRIERSHEET_CDCSCROPDESKEW_H
#define OV_CARRIERSHEET_CDCSCROPDESKEW_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* Results: 1 done, 2 too small (borders as on entry, the side flagged),
 * -6 no edge map, -9 memory, or an engine step's failure code. The edge
 * map is as on entry whatever the result. *pocketDistance: inches from the
 * detected bottom down to the pocket's end (0 when the bottom was searched
 * again). Band ends of a rear face are those stored in the front's frame. */
int cdcsCSCropDeskew(double* pocketDistance, int nIsRearSide, int nIsDuplex, int hasIR, int DoBlackBGPassCrop,
                     int isBlackBacking, int nIsA5Sheet, int nIsTwoSides, double dSideRange, double CSPtnHeight,
                     int IsCarrierSheet, int CheckIsBlackSheet, int nIsNotTopAlignedDoc, int CSLeftX, int CSLeftY,
                     int CSRightX, int CSRightY, int nCSFrontOffset);

/* pnDoCutSize: the four sides' cut flags of the dark-border cut. width and
 * height: the source image. 1, 2 too small, or the cut's failure code; the
 * borders are converted to the output scale on every path. */
int cdcsSetCSParameters(int nIsRearSide, int IsCarrierSheet, int IsCSInvert, int nIsTwoSides, int erodeMode,
                        const int* pnDoCutSize, int width, int height, double marginInches, int* nRequestHeight);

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
