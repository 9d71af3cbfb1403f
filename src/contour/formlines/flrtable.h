/*
 * flrtable.h - the candidate table of a line object (FLR)
 *
 *   Runs           FLRFillCandidateTable, FLRClassifyRuns
 *   Records        FLRCandidateTableReset, FLRLinkBlock, FLRAddCandidateLine,
 *                  FLRTouchesLinesAtBothEnds
 *   Lists          FLRBuildClassLists, FLRSortByLength
 *   Coverage       FLRCheckThinLineCover, FLRCheckThinLineCoverIfFirstPass
 *
 * Position i of a table stands for the coordinate iSpanStart + i along the
 * line (a column for horizontal lines, a row for vertical ones); its run is
 * the ink across the line there. Records and their iStart / iEnd hold
 * coordinates, not table indices.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRTABLE_H
#define OV_CONTOUR_FORMLINES_FLRTABLE_H

#include <cstdint>

#include "contour/formlines/flrtypes.h"

/* Band in projection positions across the line; label = the pixel value of
 * the ink. 0, -2, -4. */
int FLRFillCandidateTable(const ZRImage* pImage, FLRObject* pObject, FLRCandidateTable* pTable,
                          const FLRParams* pParams, int32_t iBandStart, int32_t iBandEnd, uint8_t byLabel,
                          int iDirection);
int FLRClassifyRuns(const FLRObject* pObject, FLRCandidateTable* pTable, const FLRParams* pParams, int iDirection);

void FLRCandidateTableReset(FLRCandidateTable* pTable);
void FLRLinkBlock(FLRCandidateLine* pRecords, int iCount);
/* Positions iFirst..iLast are coordinates inside the table's span. 0, -4, -2. */
int FLRAddCandidateLine(const ZRImage* pImage, FLRCandidateTable* pTable, const FLRParams* pParams, int32_t iFirst,
                        int32_t iLast, uint8_t byClass, int iDirection);
/* piFirst / piLast hold the runs of positions iFirst..iLast. */
int FLRTouchesLinesAtBothEnds(const ZRImage* pImage, const FLRCandidateTable* pTable, const FLRParams* pParams,
                              int32_t iFirst, int32_t iLast, const int32_t* piFirst, const int32_t* piLast,
                              uint8_t byMask, int iDirection);

int FLRBuildClassLists(FLRCandidateTable* pTable);
int FLRSortByLength(FLRCandidateLine** ppHead, FLRCandidateLine** ppResult);
void FLRCheckThinLineCover(FLRCandidateTable* pTable);
void FLRCheckThinLineCoverIfFirstPass(FLRCandidateTable* pTable);

#endif
