/*
 * cdcdarkcut.h - the dark band left inside the found document borders
 *
 *   cdcCutDarkBorder    sample lines to cut at each of the four sides
 *   cdcCutBorderIndep   the measurement of one side
 *
 * The borders are found on edges, so the paper's own dark rim, its shadow
 * or a sliver of dark backing can remain inside them. The cut counts the
 * lines next to a border that are dark along most of the side; the flow
 * then moves each border inward by its count.
 */
#ifndef OV_CROPDESKEW_CDCDARKCUT_H
#define OV_CROPDESKEW_CDCDARKCUT_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* pnDoCutSize: top, left, right, bottom. With nUseFlags only the sides whose
 * pnSideFlags entry is set are measured (the others get 0). 1, 2 too small
 * a sample (sizes not written), -2 wrong arguments, or the first failure of
 * a side. */
int cdcCutDarkBorder(int nUseFlags, CDCInfo* pInfo, const int* pnSideFlags, int* pnDoCutSize, int nQBits,
                     double dAngle);

/* One side: (nX0, nY0) the border point in (along, across) coordinates,
 * positions nStart .. nEnd - 1 along it, nDir +1 when the document lies
 * towards larger across coordinates. */
int cdcCutBorderIndep(int* pnCutLength, const uint8_t* pPlane, int nX0, int nY0, int nStart, int nEnd,
                      int nFirstLine, int nDir, double dAngle, int nAlongStep, int nAcrossStep, int nLength,
                      int nDepth, int nExtent, int nQBits, int nCloseSteps, int nMinRun, int nMaxCut);

#endif
