/*
 * cdcfixedsize.h - documents of known size inside a larger outline
 *
 *   Sizes       cdcGetLFSDocSize
 *   Search      cdcBoundaryRemoveFixedSize
 *   Patterns    cdcSetLFSDocPattern, cdcDetectHistPosition
 *
 * Types: 0 and 2 a document of the caller's size, 1 and 3 the national
 * identity card (3.14 x 1.89 inch, 0.32-inch borders); 3 with its border.
 *
 * Engine results: 1 done, 106 the image does not fit the document size,
 * -2 wrong arguments, -4 not supported, -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCFIXEDSIZE_H
#define OV_CROPDESKEW_CDCFIXEDSIZE_H

#include <cstdint>

int cdcGetLFSDocSize(int lType, int* pnPatternNum, double* pdDocLong, double* pdDocShort, double* pdBorderL,
                     double* pdBorderS, double dLong, double dShort, double dBorderL, double dBorderS);


int cdcBoundaryRemoveFixedSize(int lType, const uint8_t* pSrc, int nChannels, int lChannelSeq, int nWidth,
                               int nHeight, int nBytesPerLine, int nXRes, double DetectDocLong,
                               double DetectDocShort, double DetectDocBorderL, double DetectDocBorderS, int nYRes,
                               int* pnDoGetDoc, int* pnX, int* pnY, int* pnSizeX, int* pnSizeY);

int cdcSetLFSDocPattern(int lType, int nIndex, int* pnPatternX, int nLenX, int* pnPatternY, int nLenY,
                        int nMinCount, double dRatio);

int cdcDetectHistPosition(const int* pnHist, const int* pnHist2, int nLen, int nSeq, const int* pnPattern,
                          int nSize, int nMaxShift, int nMargin, int nRes, int* pnDoFind, int* pnSeq, int* pnPos,
                          int* pnSize);

/* One axis of the search: the document's two edges in a profile of edge
 * counts (first within the band from the start, last within the band from
 * the end) and its extent, which must lie in [0.9 D, 1.1 D). 1 found, 0
 * not. */
int cdcFindFixedSizeEdges(const int* pnProfile, int nLen, int nThreshold, int nBand, int nDocSize, int* pnStart,
                          int* pnExtent);

#endif
