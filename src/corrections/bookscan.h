/*
 * bookscan.h - book-scan correction: binding line, shadow removal, dewarping
 *
 *   Worker          BSCBookScanCorrectionMain
 *   Binding         BSCDetectBindingLine, BSCPointSideOfLine
 *   Shadow          BSCBuildGainMap, BSCEnlargeGainMap, BSCSmoothGainMap,
 *                   BSCApplyGainMap, BSCApplyGainRows
 *   Dewarping       BSCDewarpStage, BSCGetPageAngle, BSCGetPageGrids,
 *                   BSCDewarpPages, BSCRemapPage
 *   Not called      BSCDrawPageGrid, BSCQuadraticCurveTable,
 *                   BSCBuildCurvedPageGrid
 *
 * An open book scanned face down: two facing pages, the binding between
 * them, the paper near it darkened and curved. Analysis runs on an 8-bit
 * gray copy of at most 100 dpi; corrections are applied at full size.
 * Colour modes: 2 gray, 4 RGB, 8 RGBX, 16 XRGB, packed rows. Processing
 * mode: bit 0 shadow removal, bit 1 dewarping.
 *
 * Results: 0, -4001 memory, -4002 a page without any contour to dewarp,
 * -4003 a bad colour mode, no processing mode or an unsupported pair.
 */
#ifndef OV_CORRECTIONS_BOOKSCAN_H
#define OV_CORRECTIONS_BOOKSCAN_H

#include <cstdint>

#include "toolkit/contour.h"
#include "toolkit/geometry.h"

struct BSCGridPoint {
  int32_t x, y;
};

/* 17 x 17 lattice nodes, i-major: node (i, j) at [i * 17 + j]. */
struct BSCPageGrid {
  BSCGridPoint node[17 * 17];
};

int BSCBookScanCorrectionMain(const uint8_t* pSrc, int width, int height, int srcColorMode, int desColorMode,
                              int resolution, int mode, uint8_t** pDes, int* outWidth, int* outHeight);

int BSCDetectBindingLine(const uint8_t* gray, int w, int h, imgLine* line);
/* Edge bits (128) and the side beyond the line (bit 0) into a zero-filled
 * w x h mask. */
void BSCBuildEdgeMask(const uint8_t* gray, int w, int h, const imgLine* line, uint8_t* edge);
int BSCPointSideOfLine(int x, int y, const imgLine* line);

int BSCBuildGainMap(const uint8_t* gray, int w, int h, uint8_t* mask, const imgLine* line, int32_t** gain);
/* Work-size map to W x H with 7-bit weights; *out receives a new map. */
int BSCEnlargeGainMap(const int32_t* gain, int w, int h, int W, int H, int32_t** out);
/* 17-tap smoothing along the binding: rows when vertical is 0, columns
 * otherwise. */
int BSCSmoothGainMap(int32_t* gain, int W, int H, int vertical);
int BSCApplyGainMap(uint8_t* pixels, int width, int height, int mode, const int32_t* gain);
/* Enlargement, smoothing along the binding and application row by row: the
 * pixels of BSCEnlargeGainMap, BSCSmoothGainMap and BSCApplyGainMap in
 * turn without a full-size map. gain is w x h (used as it is when that is
 * W x H); vertical as for BSCSmoothGainMap. */
int BSCApplyGainRows(const int32_t* gain, int w, int h, int W, int H, int vertical, uint8_t* pixels, int mode);

/* The dewarping stage: edge mask and line at work size (w x h), page image
 * W x H in pageMode, scale u (10-bit) applied when scale is not 0. */
int BSCDewarpStage(int w, int h, const uint8_t* edgeMask, const imgLine* line, int scale, const uint8_t* page,
                   int W, int H, int pageMode, int desColorMode, uint8_t** pDes, int* outWidth, int* outHeight);
int BSCGetPageAngle(int w, int h, const imgLine* line, const SCContourSet* contours, int32_t angles[2]);
/* -4002 when a page holds no contour point. */
int BSCGetPageGrids(int w, int h, const uint8_t* edgeMask, const SCContourSet* contours, const imgLine* line,
                    const int32_t angles[2], BSCPageGrid grids[2], int32_t widths[2], int32_t heights[2]);
int BSCDewarpPages(const uint8_t* image, int W, int H, int imageMode, uint8_t vertical, const BSCPageGrid grids[2],
                   const int32_t widths[2], const int32_t heights[2], int outputMode, uint8_t** pDes,
                   int* outWidth, int* outHeight);
void BSCRemapPage(const uint8_t* image, int W, int H, int imageMode, int pageWidth, int pageHeight, int xOffset,
                  int yOffset, const BSCPageGrid* grid, int outputWidth, int outputHeight, int outputMode,
                  uint8_t* output);

void BSCDrawPageGrid(uint8_t* rgb, int width, int height, const BSCPageGrid* grid, uint8_t b0, uint8_t b1,
                     uint8_t b2);
/* table needs room for x2 + 1 entries. */
void BSCQuadraticCurveTable(int x0, int y0, int x1, int y1, int x2, int y2, int32_t* table);
/* Top and bottom edges: flat to (xb, yb), then y = yb + k (x - xb)^3 to
 * the end point (xe, ye); the outer edge runs straight at x = 0. */
void BSCBuildCurvedPageGrid(int topBendX, int topBendY, int topEndX, int topEndY, int bottomBendX,
                            int bottomBendY, int bottomEndX, int bottomEndY, int outerHeight, BSCPageGrid* grid);

#endif
