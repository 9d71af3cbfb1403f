/*
 * deskewcrop.h - orchestration of the strip crop-and-deskew exports
 *
 *   INT_DeskewCropCont           detection call of one page side
 *   INT_GetDeskewCropContImage   image call of the same side
 *   DeskewCropContImageNum       the side counter of the current batch
 *
 * The exports DeskewCropCont and GetDeskewCropContImage add nothing to
 * these; the background switch, the whole-page crop and the JPEG crop call
 * them directly with the same contract.
 */
#ifndef OV_API_DESKEWCROP_H
#define OV_API_DESKEWCROP_H

#include "orvane.h"

long INT_DeskewCropCont(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus,
                        long* plSrcRequestLines);
long INT_GetDeskewCropContImage(char* pSrc, char** pDes, NIDATA* pNi, char* pSrcRequest, long* pStatus,
                                long lSrcRequestLines);

int DeskewCropContImageNum(void);

#endif
