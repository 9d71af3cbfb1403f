/*
 * flranalyse.h - analysis of whole and partial components (FLR)
 *
 *   Page           FLRAnalyseObjects
 *   Components     FLRCheckWholeObject, FLRCheckPartialObject
 *   Parts          FLRProjectPart, FLRThinPartEnds
 *
 * Every black component of the work image is visited once (the scan starts
 * components only at value 0) and ends labelled 16, 32 or 64, or stays 1
 * when its analysis is given up (black in the output).
 */
#ifndef OV_CONTOUR_FORMLINES_FLRANALYSE_H
#define OV_CONTOUR_FORMLINES_FLRANALYSE_H

#include <cstdint>

#include "contour/formlines/flrextract.h"
#include "contour/formlines/flrtypes.h"

/* A component skipped by the analysis. */
#define FLR_SKIPPED (-4000)

int FLRAnalyseObjects(ZRImage* pImage, FLRParams* pParams, const FLRRequest* pRequest, FLRObjectList* pList);
int FLRCheckWholeObject(ZRImage* pImage, FLRCandidateTable* pTable, FLRParams* pParams, int32_t iSeedX,
                        int32_t iSeedY, FLRObject* pObject, uint8_t byLabel, FLRObjectList* pList,
                        const FLRRequest* pRequest, FLRWorkBuffers* pWork);
int FLRCheckPartialObject(ZRImage* pImage, FLRCandidateTable* pTable, FLRParams* pParams, const FLRRequest* pRequest,
                          FLRObject* pPart, uint8_t byFindLabel, uint8_t byNewLabel, FLRObject* pParent,
                          int iAngleIndex, int32_t* piPartCounter, FLRWorkBuffers* pWork);
/* Directions: 1 over x, 2 over y, 3 both. The touching profiles count
 * pixels labelled 32 or 64 next to a pixel of the label. */
int FLRProjectPart(const ZRImage* pImage, const ZRBox* pBox, int32_t iAngle, uint8_t byLabel, ZRBuffer* pProjHor,
                   ZRBuffer* pTouchHor, ZRBuffer* pShiftHor, ZRBuffer* pProjVer, ZRBuffer* pTouchVer,
                   ZRBuffer* pShiftVer, int iDirections);
int FLRThinPartEnds(const ZRImage* pImage, FLRObject* pPart, const FLRCandidateTable* pTable, const FLRParams* pParams,
                    uint8_t byLabel, FLREndPoint* pA, FLREndPoint* pB, int iDirection);

#endif
