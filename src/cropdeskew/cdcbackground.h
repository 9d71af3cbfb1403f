/*
 * cdcbackground.h - the backing behind the page: band, levels, thresholds
 *
 *   Band            cdcGetBackground
 *   Line pairs      cdcIsLinePairsBGImage, cdcGetLinePairsBackground,
 *                   cdcCompensateLinePairsBg, cdcGetBgCompensatedLine
 *   Colour          cdcFindBackgroundColor, cdcGetWBPoint,
 *                   cdcCheckBlackBackground
 *   Thresholds      cdcGetBackgroundValue, cdcGetBackgroundValueSide
 *
 * On a side's first document the detection driver measures the backing
 * from the rows the sensor saw before the document arrived: the band of
 * bare backing, its level and side levels, the luminance and chrominance
 * steps that its own texture does not reach, its white-balance point, and
 * for a backing of thin lines one level per column. Results: 1 done, 103 no
 * usable backing (not an error), -2 wrong arguments, -4 unsupported pixel
 * layout, -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCBACKGROUND_H
#define OV_CROPDESKEW_CDCBACKGROUND_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* Row j of the candidate band is pSrc + j * nSrcBytesPerLine (a negative
 * stride walks upward, for a band below a document). pDst holds
 * max(nBgMemHeight, (int)(0.04 * nYRes + 0.5)) rows of nDstBytesPerLine. */
int cdcGetBackground(const unsigned char* pSrc, unsigned char* pDst, int nWidth, int nHeight, int nDepth,
                     int nChannels, int nChannelSeq, int nSrcBytesPerLine, int nXRes, int nYRes, int nBgMemHeight,
                     int nDstBytesPerLine, int nLumDiff, int nChrDiff, int* pnBgHeight, int* pnIsBlackDoc);

int cdcIsLinePairsBGImage(unsigned char** ppRows, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nRows,
                          int nBytesPerLine, int nXRes, int nYRes, int* pnIsLinePair);
/* Adds rows nStartRow .. nStartRow + nRowCount - 1 (within nRows) to pBgLine
 * and turns the sums into their means: the line must be zero on entry. */
int cdcGetLinePairsBackground(int* pBgLine, int LineSize, unsigned char** ppRows, int nDepth, int nChannels,
                              int nChannelSeq, int nRows, int nBytesPerLine, int nXRes, int nYRes, int nStartRow,
                              int nRowCount);
int cdcCompensateLinePairsBg(const int* pBgLineIn, int* pBgLineOut, unsigned char** ppRows, int nDepth, int nChannels,
                             int nChannelSeq, int nWidth, int nRows, int nBytesPerLine, int nXRes, int nYRes,
                             int nMinRows, int nDiffThr);
int cdcGetBgCompensatedLine(int* pComp, int nWidth, const unsigned char* pSrc, int nDepth, int nChannels,
                            int nChannelSeq, int nRows, int nBytesPerLine, int nXRes, int nYRes, int nTarget);

int cdcGetWBPoint(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nLines,
                  int nBytesPerLine, int nXRes, int nYRes, int* CbStep, int* CrStep);
int cdcCheckBlackBackground(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                            int nLines, int nBytesPerLine, int nXRes, float fRimInch, float fDarkRatio, int nYRes,
                            int* pnDoGetBackground, int* pnBackgroundVal, int* pnBackgroundValL,
                            int* pnBackgroundValR, int nBlackLevel, int nBlackMargin);

/* Measures one side and stores it through cdcSetBackgroundInfo: 1 (its
 * result) when stored, 103 when there is no backing to store. */
int cdcFindBackgroundColor(CDCBgInfo* pBg, CDCInputInfo* pIn, int IsRearSide, int nDoUseBackgroundLum,
                           int nDoUseBackgroundChr, int nDoDetectSide, int IsLinePair,
                           const unsigned char* pBackground, const unsigned char* pBackgroundLines, int nDepth,
                           int nChannels, int nChannelSeq, int nWidth, int nBytesPerLine, int LineSize,
                           int nLineBytesPerLine, int nLines, int nXRes, int nYRes, int DoPadColor,
                           const unsigned char* PaddedColor);

/* pBackground (nWidth pixels a row) feeds the chrominance search,
 * pBackgroundLines (LineSize pixels) the level and luminance search; every
 * output is written (start values first). */
int cdcGetBackgroundValue(int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDoDetectSide, int nCbStep,
                          int nCrStep, const unsigned char* pBackground, const unsigned char* pBackgroundLines,
                          int nDepth, int nChannels, int nChannelSeq, int nWidth, int nBytesPerLine, int LineSize,
                          int nLineBytesPerLine, int nLines, int nXRes, int nYRes, int* DoDetectHorizontal,
                          int* DoGetBackground, int* BackgroundVal, int* BackgroundValL, int* BackgroundValR,
                          int* BackgroundLumDiff, int* BackgroundLumVDiff, int* BackgroundChrDiff);
int cdcGetBackgroundValueSide(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                              int nBytesPerLine, int nLines, int nXRes, int nYRes, int BackgroundVal, int* nFound,
                              int* ValL, int* DiffL, int* ValR, int* DiffR);

#endif
