/*
 * cdcflow.h - skew and border detection of one detection call
 *
 *   Flow           cdcCropDeskew
 *   Bottom corner  cdcFindBottomCorner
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

/* Lines by which the rotated bottom corner of the document reaches below
 * the nHeight given lines, plus 2 (0 for skews under 1.5 degrees). */
void cdcFindBottomCorner(double dAngle, CDCInfo* pInfo, int* pnRequestHeight, int nWidth, int nHeight);

#endif
