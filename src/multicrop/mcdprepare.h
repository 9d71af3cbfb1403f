/*
 * mcdprepare.h - the page prepared for document tracing
 *
 *   MCDRGBToGray          colour (or colour bands) to the analysis gray
 *   MCDScaleImage         gray reduced to about 100 dpi (2 x 2 sampling)
 *   MCDScaleImage_300dpi  gray reduced to a size the caller gives
 *   MCDReduceTestArea     the margins cut off: the test area
 *   MCDMarkBackground     background level, document marked 255 on a
 *                         framed image, specks cleared
 *   MCDDilation, MCDErosion
 *                         the closing of the marking
 *
 * Images are 8-bit, rows packed. A framed image is (w + 2) x (h + 2) with a
 * border of one zero pixel around the w x h content. Pixel loops run over
 * OpenMP teams with disjoint destination rows; results never depend on the
 * number of threads. Results: 0 success; 3 a null pointer, a zero size or a
 * layout the function cannot read; 2 a destination that cannot be allocated;
 * -1 (test area) margins that leave less than 13 x 13 pixels; 1 (marking) no
 * background found.
 */
#ifndef OV_MULTICROP_MCDPREPARE_H
#define OV_MULTICROP_MCDPREPARE_H

#include <cstdint>

#include "orvane.h"

/* The smallest test area the background scans can read. */
constexpr uint64_t MCD_MIN_TEST_AREA = 13;

int MCDRGBToGray(const unsigned char* src, uint64_t width, uint64_t height, unsigned char* dst, const NIDATA* pNi,
                 int option, const MULTIBANDIMAGE* bands, int64_t bandNum);

/* *pDst is allocated (out width x out height, zero-filled) when null and the
 * size added to *memorySize (may be null). */
int MCDScaleImage(const unsigned char* src, uint64_t width, uint64_t height, uint16_t resX, uint16_t resY,
                  unsigned char** pDst, uint64_t* outWidth, uint64_t* outHeight, double* ratioX, double* ratioY,
                  uint64_t* memorySize);
int MCDScaleImage_300dpi(const unsigned char* src, uint64_t width, uint64_t height, uint16_t resX, uint16_t resY,
                         unsigned char** pDst, uint64_t dstWidth, uint64_t dstHeight, double ratioX, double ratioY,
                         uint64_t* memorySize);

/* *pArea, when null, becomes (out width + 2) x (out height + 2) bytes. */
int MCDReduceTestArea(const unsigned char* src, uint64_t width, uint64_t height, unsigned char** pArea,
                      uint64_t* outWidth, uint64_t* outHeight, int resX, int resY, double top_mm, double bottom_mm,
                      double left_mm, double right_mm, double ratio1, double ratio2, double* outLeft, double* outTop,
                      double* outRight, double* outBottom, uint64_t* memorySize);

/* framed: (w + 2) x (h + 2) bytes. upper/lower are written on a backing
 * other than black only. */
int MCDMarkBackground(const unsigned char* area, uint64_t w, uint64_t h, unsigned char* framed, int64_t debugLevel,
                      int idCard, int* background, const NIDATA* pNi, unsigned* upper, unsigned* lower,
                      int refineMode);

int MCDDilation(const unsigned char* src, uint64_t w, uint64_t h, unsigned char* dst);
int MCDErosion(const unsigned char* src, uint64_t w, uint64_t h, unsigned char* dst);

#endif
