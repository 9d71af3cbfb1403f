/*
 * cdcflow.h - skew and border detection of one detection call
 *
 *   Flow           cdcCropDeskew
 *   Bottom corner  cdcFindBottomCorner
 *   Sample grid    cdcSampleToSource, kCDCSampleCentre, cdcSampleCentreToSource,
 *                  cdcPointToSource, cdcBordersToSource
 *
 * cdcCropDeskew runs after the preprocessing has built the sample planes,
 * the edge map and the initial document box in CDCInfo: it finds the skew
 * (or takes minus the front's for a rear side), the four borders with their
 * shadows, the ROI mask of the background switch and the dark-border cut,
 * applies the shadow, inset and extra-crop distances, and, in context 0,
 * converts the border points to full-resolution strip coordinates. Any
 * failure falls back to the initial box, so the caller always gets borders.
 *
 * Results: 1 done; 2 too small a document; -9 memory; -2 when a step found
 * its arguments unusable (detection went on); any other result of a step.
 */
#ifndef OV_CROPDESKEW_CDCFLOW_H
#define OV_CROPDESKEW_CDCFLOW_H

#include "cropdeskew/cdcinfo.h"

int cdcCropDeskew(int nDoGetBackground, int BackgroundVal, int nContext, int nDetectCornerTop,
                  int nDetectCornerBottom, int nNewBackground, int nIsRearSide, int IsPageMode,
                  double SzEOPGap, int nHasIR, int DoDetectHorizontal, int DoDetectSide,
                  int nDoDetectSideDiff, const int* pnDarkBorderSides, CDCInfo* pInfo,
                  int* plRequestHeight, int nSrcWidth, int nFirstLine, int nEndLine);

/* Sample to source coordinates. A point of the sample grid (100 dpi)
 * becomes a full-resolution strip coordinate as (int)(v f + 0.5), product
 * and sum in single precision, with f = fSmpScaleX or fSmpScaleY, the
 * resolution over 100. The cast truncates toward zero: for v f >= 0 this is
 * v f rounded half up (v f itself at every whole multiple of 100 dpi); for
 * a point in the lines carried above the strip (v < 0) it lands one pixel
 * nearer 0 whenever v f is whole. */
inline int cdcSampleToSource(int v, float f) { return static_cast<int>(static_cast<float>(v) * f + 0.5f); }

/* The crop window's edges are counted between pixels (pixel i spans
 * [i, i + 1)). Sample v is, at every scale, the 2 x 2 mean of the source
 * pixels floor(v f) and floor(v f) + 1 on each axis (cdcresize), so it
 * stands for the boundary between those two, one pixel past floor(v f):
 * one pixel past the converted coordinate wherever v f is whole (at every
 * multiple of 100 dpi), within a pixel of it elsewhere. A border point that
 * bounds the window takes this step after the conversion; nothing rounds it
 * a second time. */
constexpr int kCDCSampleCentre = 1;
inline int cdcSampleCentreToSource(int v, float f) { return cdcSampleToSource(v, f) + kCDCSampleCentre; }

/* A point of the sample grid to source coordinates, its row counted below
 * the lines carried above the strip (nTopExSmpLines); step is
 * kCDCSampleCentre for a point that bounds the window, else 0. */
inline void cdcPointToSource(const CDCInfo* pInfo, int* x, int* y, int step) {
  *x = cdcSampleToSource(*x, pInfo->fSmpScaleX) + step;
  *y = cdcSampleToSource(*y - pInfo->nTopExSmpLines, pInfo->fSmpScaleY) + step;
}

/* The four border points of pInfo so. */
inline void cdcBordersToSource(CDCInfo* pInfo, int step) {
  cdcPointToSource(pInfo, &pInfo->nBorderPos_T_X, &pInfo->nBorderPos_T_Y, step);
  cdcPointToSource(pInfo, &pInfo->nBorderPos_L_X, &pInfo->nBorderPos_L_Y, step);
  cdcPointToSource(pInfo, &pInfo->nBorderPos_R_X, &pInfo->nBorderPos_R_Y, step);
  cdcPointToSource(pInfo, &pInfo->nBorderPos_B_X, &pInfo->nBorderPos_B_Y, step);
}

/* Lines by which the rotated bottom corner of the document reaches below
 * the nHeight given lines, plus 2 (0 for skews under 1.5 degrees). */
void cdcFindBottomCorner(double dAngle, CDCInfo* pInfo, int* pnRequestHeight, int nWidth, int nHeight);

#endif
