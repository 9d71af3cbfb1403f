/*
 * cdcedges.h - edge maps of the sample image, their clean-up, byte masks
 *
 *   Document edge maps     cdcGetDocEdges            luminance edges, not-backing marks
 *                          cdcGetDocEdgesV           single-direction variant
 *                          cdcGetDocEdgesChrominance coloured marks
 *                          cdcGetDocBGRegionEdgesOnly  drops edges inside the backing
 *                          cdcMergeIREdges           keeps what the IR map confirms
 *   IR and black backing   cdcGetDocIREdges, cdcGetBlackBackgroundEdge
 *   Backing band, colour   cdcGetEdges, cdcGetEdgesChrominance, cdcGetRGBChEdges
 *   Clean-up               cdcRemoveLastEdgeBottom, cdcSeekAndRemoveEdgeBottom,
 *                          cdcRemoveEdgeSide
 *   Byte masks             cdcDilateMask, cdcErodeMask, cdcRemoveImageBorder
 *
 * An edge map holds one byte per sample pixel: 0x80 medium edge, 0x40 strong
 * edge (IR edges set both), 0x20 not backing, 0x10 coloured; the low four
 * bits are the callers'. The fillers only set bits, so the caller clears the
 * map first; cdcGetDocBGRegionEdgesOnly, cdcMergeIREdges and the clean-up
 * operations clear.
 *
 * Results: 1 done, -2 wrong parameters, -9 memory. Maps and planes smaller
 * than 3 x 3 cells are refused (-2): the passes read the neighbours of the
 * first and last rows and columns.
 */
#ifndef OV_CROPDESKEW_CDCEDGES_H
#define OV_CROPDESKEW_CDCEDGES_H

#include <cstdint>

int cdcGetDocEdges(int doUseBackground, int doTwoDirections, int doSideDiff, int nSideRange, const uint8_t* pSrc,
                   int nSrcWidth, int nSrcHeight, int nSrcStride, uint8_t* pEdge, int nWidth, int nHeight,
                   int nEdgeStride, int doGetBackground, int nBackgroundVal, int nLumDiff, int nLumVDiff,
                   int nBackgroundValL, int nBackgroundValR, int IsLinePair, const int* pnSmpLineBg,
                   const int* pnSmpLineComBg);

int cdcGetDocEdgesV(const uint8_t* pSrc, int nSrcWidth, int nSrcHeight, int nSrcStride, uint8_t* pEdge, int nWidth,
                    int nHeight, int nEdgeStride, int doGetBackground, int nBackgroundVal, int nLumDiff,
                    int IsLinePair);

/* The chroma plane's size drives the loops; the map must be at least as large. */
int cdcGetDocEdgesChrominance(const uint8_t* pChr, int nWidth, int nHeight, int nChrStride, uint8_t* pEdge,
                              int nEdgeWidth, int nEdgeHeight, int nEdgeStride, int nThreshold);

/* In place when the two maps are the same. */
int cdcGetDocBGRegionEdgesOnly(int nOuterH, int nInnerH, int nOuterV, int nInnerV, int nWidth, int nHeight,
                               const uint8_t* pSrcEdge, int nSrcStride, double dRatioH, double dRatioV,
                               uint8_t* pDstEdge, int nDstStride);

int cdcMergeIREdges(const uint8_t* pIREdge, uint8_t* pEdge, int nWidth, int nHeight, int nStride);

int cdcGetDocIREdges(int doSideDiff, int nSideRange, int nRadius, int nIRLevel, const uint8_t* pIR, int nSrcWidth,
                     int nSrcHeight, int nSrcStride, uint8_t* pEdge, int nWidth, int nHeight, int nEdgeStride);

int cdcGetBlackBackgroundEdge(uint8_t byInside, uint8_t byOutside, int doSideDiff, int nSideRange,
                              const uint8_t* pLum, const uint8_t* pROI, uint8_t* pEdge, int nWidth, int nHeight,
                              int nLumStride, int nROIStride, int nEdgeStride, int nBackgroundVal, int nLumDiff,
                              uint8_t byMark);

int cdcGetEdges(int doSideLevel, int doVertical, const uint8_t* pSrc, uint8_t* pEdge, int nWidth, int nHeight,
                int nSrcStride, int nEdgeStride, int nLumDiff, int nLevelL, int nLevelR);

int cdcGetEdgesChrominance(const uint8_t* pChr, uint8_t* pEdge, int nWidth, int nHeight, int nChrStride,
                           int nEdgeStride, int nThreshold);

int cdcGetRGBChEdges(const uint8_t* pRGB, uint8_t* pMask, int nBytesPerPixel, int nWidth, int nHeight, int nStride,
                     int nMaskStride, int nRule, uint8_t byMark, int nThreshold, uint8_t byLow, uint8_t byHigh);

void cdcRemoveLastEdgeBottom(uint8_t* pEdge, int nWidth, int nHeight, int nStride, int nResolution, int nLineRow,
                             int nRowLimit, double dAngle, double dMargin);

void cdcSeekAndRemoveEdgeBottom(uint8_t* pEdge, int nWidth, int nHeight, int nStride, int nPivotCol, int nPivotRow,
                                int nRange, int nBlockWidth, double dAngle, int nBandHeight, int nBlockLimit,
                                int nCellLimit);

void cdcRemoveEdgeSide(uint8_t* pEdge, int nWidth, int nHeight, int nStride, int nX0, int nY0, double dAngle);

int cdcDilateMask(const uint8_t* pSrc, uint8_t* pDst, int nWidth, int nHeight, int nSrcStride, int nDstStride,
                  uint8_t byBit, int nPasses);

int cdcErodeMask(const uint8_t* pSrc, uint8_t* pDst, int nWidth, int nHeight, int nSrcStride, int nDstStride,
                 uint8_t byBit, int nPasses);

int cdcRemoveImageBorder(const uint8_t* pSrc, uint8_t* pDst, int nWidth, int nHeight, int nSrcStride,
                         int nDstStride, uint8_t byBit, uint8_t byValue);

#endif
