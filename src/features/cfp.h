/*
 * cfp.h - continuous form (fan-fold) paper cut into pages
 *
 *   Side state     CFPSideState, CFPInfo, cfpSideState
 *   Entry          cfpContFormPaper, cfpReset, cfpCheckImage
 *   Core           OVCFPContFormPaper, OVCFPReset, OVCFPCheckImage, cfpImageShift
 *   Profiles       cfpPositionHistogram, cfpGetPosition, cfpHolesHistogram,
 *                  cfpSeekHolePos, cfpEdgeHistogram, cfpErodeLine, cfpDilateLine
 *   Searches       cfpTopSearch, cfpPageSearch
 *
 * The endless image of each scan side (0 front, 1 rear) arrives strip by
 * strip; the side's rows are kept across calls in a process-wide record
 * until a page has been cut from them. The records are not locked: calls
 * for one side must be serialised by the caller (the two sides may run
 * side by side, they touch different records).
 *
 * Core results: 1 success (with or without a page), -2 wrong parameters or
 * a failed step, -4 unsupported format, -9 out of memory.
 */
#ifndef OV_FEATURES_CFP_H
#define OV_FEATURES_CFP_H

#include <cstdint>

struct CFPSideState {
  int32_t nImageStatus;
  int32_t nPageCount;
  int32_t nTopFound;
  uint8_t* pBuffer;
  uint8_t* pOrigin;
  int32_t nChannels;
  int32_t nColorSeq;
  int32_t nWidth;
  int32_t nWidthStep;
  int32_t nTopLines;
  int32_t nLines;
  int32_t nMaxLines;
  /* Room of the buffer in rows (all of it) and its Y(2) head, kept so that
   * growing never depends on the overlaps of a later call. */
  int32_t nBufferRows;
  int32_t nHeadRows;
};

struct CFPInfo {
  int32_t nSide;
  int32_t nIsFinished;
  int32_t nPaperLength;
  int32_t nHolesNum;
  int32_t nOverlappedT;
  int32_t nOverlappedB;
  int32_t nDoCrop;
  int32_t nDisableCutting;
};

/* A length of centi hundredths of an inch at r dpi, rounded half up
 * (exact: the fractions are decimals). */
int cfpLen(int centi, int r);

CFPSideState* cfpSideState(int nSide);

/* ---- profiles ---- */
int cfpPositionHistogram(const uint8_t* pRows, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
                         int nWidthStep, int* pColProfile, int* pRowProfile);
/* pProfile points at entry 0; entries -n .. -1 and count .. count + n - 1 must exist. */
int cfpGetPosition(const int* pProfile, int nCount, int n, int nThreshold, int nMinLength, int* pFound, int* pStart,
                   int* pEnd);
/* The caller keeps every pixel the scan can reach (span + scan length in
 * the direction) inside the row. */
int cfpHolesHistogram(const uint8_t* pStrip, int nDepth, int nChannels, int nColorSeq, int nSpan, int nRows,
                      int nWidthStep, int nDirection, int nScanLength, int nPaperLevel, int nDarkLevel, int nTolerance,
                      int nShortest, int nLongest, int* pProfile);
int cfpSeekHolePos(const int* pProfile, int nCount, int nHolesNum, int nLevel, int nShortest, int nLongest,
                   int* pFound, int* pPosition, int* pSize);
/* Columns step to the left of pRows and step past nWidth are read too. */
int cfpEdgeHistogram(const uint8_t* pRows, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
                     int nWidthStep, int nPaperLevel, int nMargin, int nStep, int nLevelDiff, int nChannelDiff,
                     int* pProfile);
int cfpErodeLine(const int* pSrc, int* pDst, int nCount, int nIterations);
int cfpDilateLine(const int* pSrc, int* pDst, int nCount, int nIterations);

/* ---- searches ---- */
/* Lower end re-counted from the new first row. Returns 1, -9 (no memory) or a failure. */
int cfpTopSearch(const CFPSideState* pState, const CFPInfo* pInfo, int rx, int ry, int* pFound, int* pFirstRow,
                 int* pLowerEnd);
/* pLowerEnd/pLowerFound carry the top search's lower end in, the bottom's out. */
int cfpPageSearch(const CFPSideState* pState, const CFPInfo* pInfo, int rx, int ry, int nHoleDetection, int* pLeft,
                  int* pWidth, int* pCut, int* pLowerEnd, int* pLowerFound);

/* ---- core ---- */
int OVCFPReset(int nSide);
int OVCFPCheckImage(int nSide);
int cfpImageShift(CFPSideState* pState, CFPInfo* pInfo, int nShift);
/* nDesMaxRows: rows the page buffer *pDes holds (0: *pDes is null and the
 * core obtains one of the page's size). No page taller is written. */
int OVCFPContFormPaper(CFPInfo* pInfo, const uint8_t* pSrc, int nDepth, int nChannels, int nColorSeq, int nWidth,
                       int nHeight, int nWidthStep, int nResolutionX, int nResolutionY, int nColorSeqDes,
                       int* pnDoGetDesImage, char** pDes, int* pnDesWidth, int* pnDesHeight, int* pnDesWidthStep,
                       int nDesMaxRows);

/* ---- entry ---- */
long cfpTranslate(int result, long* pStatus);
long cfpReset(long lSide, long* pStatus);
long cfpCheckImage(long lSide);
long cfpContFormPaper(long lSide, long lDoFinished, long lDoCrop, long lDisableCutting, const char* pSrc, char** pDst,
                      long lBitsPerPixel, long lChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                      long lBytesPerLine, long lXResolution, long lYResolution, long* plDoGetDstImage,
                      long* plDstWidth, long* plDstHeight, long* plDstBytesPerLine, float fPaperLength, long lHolesNum,
                      float fOverlappedT, float fOverlappedB, long* pStatus);

#endif
