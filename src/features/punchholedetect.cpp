/*
 * punchholedetect.cpp - punch-hole shape classification
 *
 *   PHRDetectHoles               candidate contours -> four hole lists
 *   PHRRegularizeHoleRow         a row of evenly spaced holes, completed
 *   PHRRegularizeHoleRowIfFive   the same for rows of five or more
 *
 * Until the shape tests arrive the classification finds nothing.
 */
#include "features/punchhole.h"

int32_t PHRDetectHoles(const uint8_t* gray, uint8_t* edgeMask, int32_t W, int32_t H, uint8_t bgGray,
                       int32_t SensitiveLevel, int32_t borderTop, int32_t borderBottom, int32_t borderLeft,
                       int32_t borderRight, const SCContourSet* contours, const PHRCircleTable* table,
                       PHRHoleBox* circleHoles, int32_t* nCircleHole, PHRHoleBox* squareHoles, int32_t* nSquareHole,
                       PHRDoubleHoleBox* doubleHoles, int32_t* nDoublePunchHole, PHRHoleBox* ellipseHoles,
                       int32_t* nEllipseHole, PHRParam param) {
  (void)gray, (void)edgeMask, (void)W, (void)H, (void)bgGray, (void)SensitiveLevel, (void)borderTop;
  (void)borderBottom, (void)borderLeft, (void)borderRight, (void)contours, (void)table, (void)circleHoles;
  (void)squareHoles, (void)doubleHoles, (void)ellipseHoles, (void)param;
  if (nCircleHole) *nCircleHole = 0;
  if (nSquareHole) *nSquareHole = 0;
  if (nDoublePunchHole) *nDoublePunchHole = 0;
  if (nEllipseHole) *nEllipseHole = 0;
  return 0;
}
