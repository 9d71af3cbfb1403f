/*
 * passes.h - full-resolution passes of the edge-guided method
 *
 *   Threshold200dpi, Threshold300dpi, Threshold600dpi   2:1, 3:1, 4:1 cells
 *   ThresholdNdpi                                       n:1 cells
 *   Threshold100dpi                                     1:1 cells (not used by DoScanEye)
 *   GetGrayBlackPoint                                   1 % black point of a histogram
 *
 * A pass clears (to 0) the pixels of the result plane pDst (Pixel x Line,
 * all 255 on entry) that lie below their local thresholds. Main region, cell
 * rows 3 to th - 4: marked cells go to the kernel of the edge-density class,
 * other cells are compared with the global cut. Top and bottom bands (3n +
 * Line mod n rows each): thresholds per column group, taken from the row
 * next to the main region as the main region left it.
 */
#ifndef OV_THRESHOLD_PASSES_H
#define OV_THRESHOLD_PASSES_H

#include <cstdint>

#include "orvane.h"

void Threshold100dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag);
void Threshold200dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag);
void Threshold300dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag);
void Threshold600dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag);
void ThresholdNdpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                   long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lScale,
                   int lFlag);

/* Band threshold of a column group from its reference pixels' lowest kept
 * (white) gray value W and highest black one B: B + 15 when W is 255, else
 * W - 20 when that lies above B + 14, else B + 15; at most 255. */
int BandThreshold(int lowestWhite, int highestBlack);

/* A pass taken apart, so that its main region can run band by band on
 * planes that hold only the rows a band reaches. */
struct ThPass {
  const uint8_t* thumb = nullptr;
  const uint8_t* edge = nullptr;
  long n = 0, W = 0, L = 0, tw = 0, th = 0;
  int cut = 0, family = 0, flag = 0;
  bool walk = false; /* the main region, cell rows 3 to th - 4, is walked */
  long bottom = 0;   /* first row of the bottom band */
  long K = 0;        /* rows of a band */
  /* 1 for the cells without edge code that lie in shading (FindShadedCells):
   * the cut leaves them white; none: the cut takes every such cell */
  const uint8_t* shade = nullptr;
};

/* The pass of a page; false when the arguments describe none. */
bool ThPassOf(ThPass* p, const uint8_t* pThumb, const uint8_t* pEdge, long tw, long th, const NIDATA* pNi,
              long byCut, int nClass, long n, int lFlag);
/* Rows [*pLo, *pHi) that cell rows j0 .. j1 - 1 of the main region read or
 * write. */
void ThPassMainRowSpan(const ThPass& p, long j0, long j1, long* pLo, long* pHi);
/* Cell rows j0 .. j1 - 1 of the main region. pGray and pDst hold page row
 * r0 first, Pixel bytes a row, and every row of ThPassMainRowSpan. */
void ThPassMainRows(const ThPass& p, long j0, long j1, const uint8_t* pGray, uint8_t* pDst, long r0);
/* Rows [*pLo, *pHi) that a band from row first with reference row ref
 * reads or writes. */
void ThPassBandRowSpan(const ThPass& p, long first, long ref, long* pLo, long* pHi);
/* A band (p.K rows from row first, clipped to the page) thresholded from
 * reference row ref; pGray and pDst as for ThPassMainRows. */
void ThPassBand(const ThPass& p, long first, long ref, const uint8_t* pGray, uint8_t* pDst, long r0);

/* First level at which the histogram, summed from 0, exceeds 1 % of
 * lPixels, plus 1 (as a byte); 1 when it never does. */
uint8_t GetGrayBlackPoint(const uint32_t* pHist, uint64_t lPixels);

#endif
