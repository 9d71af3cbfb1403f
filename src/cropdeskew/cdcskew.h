/*
 * cdcskew.h - skew angle of the document by tangent voting
 *
 *   Angle     cdcGetSkewedAngle   border points of the edge map, voted into
 *                                 angle bins; the strongest window's centre
 *   Voting    cdcGetTanMtx        one vote per pair of points of a border
 *             cdcMakeTanMtx       Q14 tangents of the bin limits
 *             cdcGetTanPeak       the strongest window of bins as an angle
 *
 * The angle is in degrees; positive means the top border rises toward the
 * right (and the side borders lean right going down), that is the document
 * is turned counter-clockwise as displayed.
 */
#ifndef OV_CROPDESKEW_CDCSKEW_H
#define OV_CROPDESKEW_CDCSKEW_H

#include "cropdeskew/cdcinfo.h"

/* Measures the skew of the document inside the initial box of pInfo.
 * byMask selects the edge bits, nSeam is the half-width of the rows skipped
 * around the seam between carried and new rows, nPointsPerLine the border
 * points taken per sampled line, nWindow the half-width of the peak window,
 * nMinVotes the least number of votes and fStep the angle step in degrees.
 * 1 and *pdAngle written when an angle was found, else 0 (*pdAngle kept).
 * The jitter of the sampled lines comes from rand(), seeded with the box's
 * top row on every call, so the same map and box give the same angle. */
int cdcGetSkewedAngle(unsigned char byMask, CDCInfo* pInfo, int nSeam, double* pdAngle, int nPointsPerLine,
                      int nWindow, int nMinVotes, float fStep);

/* Adds the votes of the nPoints points (pnFirst[i], pnSecond[i]) to the
 * histogram pnHist (pointer to bin 0, bins -N..N) by the tangent table
 * pnTanMtx (pointer to entry 0, entries -N-1..N+1, Q14). Pairs closer than
 * nMinDist along the first coordinate do not vote. Level pairs with both
 * second coordinates in [nRangeLow, nRangeHigh] lie along the map's own edge
 * and count 15 %. */
void cdcGetTanMtx(const int* pnFirst, const int* pnSecond, int nPoints, int* pnHist, const int* pnTanMtx, int N,
                  int nMinDist, int nRangeLow, int nRangeHigh);

/* Fills the tangent table (pointer to entry 0, entries -N-1..N+1): entry i
 * is the Q14 tangent of i * 45 / N degrees, entry N + 1 that of 45 + fStep. */
void cdcMakeTanMtx(int* pnTanMtx, int N, float fStep);

/* Angle of the strongest window of 2E + 1 bins of pnHist (pointer to bin 0,
 * bins -N..N), rounded to fStep and limited to +-45 degrees. 1 and *pdAngle
 * written when that window holds more than nMinVotes votes, else 0. */
int cdcGetTanPeak(const int* pnHist, int N, int E, int nMinVotes, float fStep, double* pdAngle);

#endif
