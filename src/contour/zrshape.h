/*
 * zrshape.h - point sets and shape descriptors of the ZR toolkit
 *
 *   Centroids        ZRPointCentroid, ZRPointListCentroid
 *   Signatures       ZRCentroidDistances, ZRCentroidDistancesInt,
 *                    ZRPointDistances, ZRPointListDistances
 *   Resampling       ZRResampleSequence, ZRResampleIntSequence,
 *                    ZRResampleArray, ZRResampleArrayInt
 *   Descriptors      ZRComplexMagnitudes, ZRFourierDescriptors
 *   Placement        ZRRotatePoints, ZRPointsBoundingBox, ZRContourScatter
 *
 * A glyph descriptor is: centroid -> centroid-distance signature -> 128
 * samples normalised to a maximum of 128 -> forward transform -> magnitudes
 * divided by the first one. Stored orientation models were trained on this
 * arithmetic, so every step is fixed to the bit (fused multiply-adds where
 * shown, truncation toward zero).
 */
#ifndef OV_CONTOUR_ZRSHAPE_H
#define OV_CONTOUR_ZRSHAPE_H

#include <cstdint>

#include "contour/zrtypes.h"
#include "toolkit/points.h"

int ZRPointCentroid(const ZRPoint* pPoints, int iCount, ZRCentroid* pCentroid);
int ZRPointListCentroid(const OVPointNode* pFirst, ZRCentroid* pCentroid);

int ZRCentroidDistances(int iPool, const ZRPoint* pPoints, int iCount, ZRCentroid* pCentroid, ZRSequence* pOut);
int ZRCentroidDistancesInt(int iPool, const ZRPoint* pPoints, int iCount, ZRCentroid* pCentroid,
                           ZRIntSequence* pOut);
/* pdCentre holds the centre, or -1.0 in either coordinate to have it
 * computed (and stored there). */
int ZRPointDistances(int iPool, const ZRPoint* pPoints, int iCount, double* pdCentre, double** ppdOut,
                     int64_t lTag);
int ZRPointListDistances(int iPool, const OVPointNode* pFirst, double* pdCentre, int* piCount, double** ppdOut,
                         int64_t lTag);

/* Types: 4 maximum, 2 range, other with bit 0 length normalisation, 8 none. */
int ZRResampleSequence(int iPool, ZRSequence* pDst, const ZRSequence* pSrc, int iType);
int ZRResampleIntSequence(int iPool, ZRIntSequence* pDst, const ZRIntSequence* pSrc, int iType);
int ZRResampleArray(double* pdDst, int iDstCount, int iTarget, const double* pdSrc, int iSrcCount);
int ZRResampleArrayInt(int32_t* piDst, int iDstCount, int iTarget, const double* pdSrc, int iSrcCount, int iScale);

int ZRComplexMagnitudes(int iPool, const ZRComplexBuffer* pIn, ZRBuffer* pOut);
int ZRFourierDescriptors(int iPool, const ZRComplexBuffer* pIn, ZRBuffer* pOut, double dScale);

int ZRRotatePoints(int iPool, const ZRPoint* pPoints, int iCount, ZRDoublePoint** ppOut, int64_t lTag,
                   double dAngle);
int ZRPointsBoundingBox(const ZRDoublePoint* pPoints, int iCount, double* pdMinY, double* pdMaxY, double* pdMinX,
                        double* pdMaxX);
int ZRContourScatter(ZRPointList** ppList, const double* pdCentre, ZRSecondMoments* pOut);

#endif
