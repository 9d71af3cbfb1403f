/*
 * cdcsreaddata.h - planning and copying of the front-and-rear merge
 *
 *   cdcsGetCSSize         lays out the merged image: bands, turns, steps
 *   cdcsGetCSMergeImage   the copy: turn, place, pad and reorder in one pass
 *   cdcsGetCSImage        one stored face copied out unturned
 *
 * Each face of a pair is shown in a band of the merged image, turned by its
 * own quarter turn and by the merge turn; nothing is turned in memory: a
 * band is filled row by row from one source base by signed byte steps. The
 * uncovered part of a band is pad.
 */
#ifndef OV_CARRIERSHEET_CDCSREADDATA_H
#define OV_CARRIERSHEET_CDCSREADDATA_H

#include "carriersheet/cdcsstate.h"

/* 1 laid out, 104 a face is not stored yet, -7 bad sizes or turn, -102
 * empty result (also for a merge turn other than 0/90/180/270). */
int cdcsGetCSSize(CDCSState* pState, CDCSSideImage* pFirst, CDCSSideImage* pSecond,
                  CDCSMergeLayout* pLayout, int nIsVerticalMerge);

/* 1, -2 (channels, short rows, a layout that does not fit a face) or -4
 * (gray to gray with a non-zero sequence). */
int cdcsGetCSMergeImage(unsigned char* pDst, int nDstChannels, int lDstChannelSeq, int lDstBytesPerLine,
                        unsigned char* pIRDst, int lIRDstBytesPerLine, CDCSState* pState, CDCSSideImage* pFirst,
                        CDCSSideImage* pSecond, CDCSMergeLayout* pLayout);

/* 1, or -2 for a missing buffer, short rows or a face not stored. */
int cdcsGetCSImage(CDCSSideImage* pImage, int nChannels, unsigned char* pDst, int nDstBytesPerLine,
                   unsigned char* pIRDst, int nIRDstBytesPerLine);

#endif
