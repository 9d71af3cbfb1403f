/*
 * regions2.h - region method of the second threshold method
 *
 *   Separation   BackgroundSeparation (flat map and gray plane of the grid)
 *   Components   ScanEye2LabelComponents, ComponentThreshold
 *   Records      ScanEye2TextRec, ScanEye2BlankRec
 *   Pixels       AroundPixelValue, ProcessThresholdFast
 *   Method       ScanEye2RegionMethod
 *
 * The half-resolution grid is labelled into blank and text components
 * (8-connected); each text component of more than 36 cells is thresholded
 * from the histogram of its gray cells, and every pixel is then decided
 * from its component threshold, its edge class and its local mean.
 */
#ifndef OV_THRESHOLD_REGIONS2_H
#define OV_THRESHOLD_REGIONS2_H

#include <cstdint>

#include "orvane.h"
#include "threshold/scaneye2.h"

struct ScanEye2TextRec {
  int32_t root;
  int32_t count;
  int32_t hole;   /* root label of the blank component it encloses, 0 none */
  uint8_t th;     /* lowest flat value met, finally the threshold */
  uint8_t spare[3];
  uint32_t* hist; /* 256 counters, null until handed out */
  uint8_t spare2[8];
};
static_assert(sizeof(ScanEye2TextRec) == 32, "a text record is 32 bytes");

struct ScanEye2BlankRec {
  int32_t root;
  int32_t count;
  int32_t above; /* text label above the component's first cell */
};
static_assert(sizeof(ScanEye2BlankRec) == 12, "a blank record is 12 bytes");

/* pSource: the peeled sample image as the grid's gray plane (rewritten in
 * place), pFlat: the flat map, both hw x hh (hh = grid rows) rows hw apart.
 * InImage.Pixel and Line hold the padded size. */
void BackgroundSeparation(uint8_t* pSource, uint8_t* pFlat, const uint8_t* pThumbnail, long TW, const NIDATA* pNi,
                          int n, const int* nPeakLevel, const int* nPeakEnd, int p, uint8_t absBlack, long hw,
                          long hh);

/* Returns the component's threshold byte (16 to 116), or th itself for a
 * flat histogram of more than 144 cells. pHist is smoothed in place. */
uint8_t ComponentThreshold(uint32_t* pHist, int32_t count, uint8_t th, int32_t holes);

/* Local means of page rows y0 .. y0 + rows - 1 (window 2p, integer) into
 * pLong, rows Wp entries apart. */
void AroundPixelValue(const uint8_t* pBuffer, uint32_t* pLong, long W, long p, long y0, long rows);

/* Labels the grid's blank and text components (F at pFlat, gray plane
 * behind it), thresholds every text component of more than 36 cells and
 * fills pRegion. False, with pRegion untouched, when a label would pass
 * the tables, the text labels pass K or a histogram finds no free slot. */
bool ScanEye2LabelComponents(ScanEye2Work& w);

/* The region method after the edge classes; writes pDes (when OutMode has
 * bit 0), OutImage.ImageWidth and ImageHeight and restores Pixel and Line.
 * Returns 0, -4001 when a fill seed could not be kept, -4004 when the
 * local-mean band does not fit. */
long ScanEye2RegionMethod(ScanEye2Work& w, uint8_t* pDes, NIDATA* pNi, long lFlag, const int* nPeakLevel,
                          const int* nPeakEnd, uint8_t absBlack, uint8_t foreMean, const int64_t* pRect);

#endif
