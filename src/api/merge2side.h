/*
 * merge2side.h - exported two-side merge
 *
 *   Translation   m2sxTranslate
 *   Settings      m2sxSettings
 *
 * The export Merge2Side itself is declared in orvane.h.
 */
#ifndef OV_API_MERGE2SIDE_H
#define OV_API_MERGE2SIDE_H

#include "api/cropsettings.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "orvane.h"

/* The record and the merge settings in the merge module's terms (the output
 * pointers of *a are left null). pSrc / pSrc2 feed the orientation engine
 * when the record asks for it. 0. */
long m2sxTranslate(const NIDATA* pNi, const CropSettings* pSettings, int nIsFirstScan, char* pSrc, char* pSrc2,
                   M2SMergeArgs* a, long* plDstChannelSeq);

/* The export's own crop settings (the merge instance), read from
 * "Orvane.ini" at the first call of the process. */
CropSettings& m2sxSettings();

#endif
