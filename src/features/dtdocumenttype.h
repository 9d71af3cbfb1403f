/*
 * dtdocumenttype.h - document type of a gray or colour page
 *
 *   Types       OVDTType_None .. OVDTType_Card, DTTallies
 *   Classifier  dtDTDocumentType          dominant colours of the page
 *               dtDecideDocumentType      the decision over the colours
 *               dtReadPaperPage           text or pictures on a page of paper
 *               dtDetectionResolution     the size class and the resolution
 *                                         the colour detection is told
 *   Variant     dtDTDocumentType_Marlisle photo or not, from the border band
 *               dtCheckPhoto              the variant's photo decision
 *   Test seam   dtSetColorDetection       the colour detection called
 *
 * Both classifiers write *plDocType and *plStatus whenever the pointers are
 * given; parameter failures write type 0. Msg codes are the library's
 * (-4003 bad value, -4002 not supported, -4001 low memory); the classifier
 * returns the colour detection's own result when that fails.
 */
#ifndef OV_FEATURES_DTDOCUMENTTYPE_H
#define OV_FEATURES_DTDOCUMENTTYPE_H

#include <cstdint>

#include "background/bgpentry.h"

enum {
  OVDTType_None = 0,
  OVDTType_Text = 1,
  OVDTType_Photo = 2,
  OVDTType_Mixed = 3,
  OVDTType_Card = 4,
};

/* Counts N and sums S of lRegionSizeRatio over the colours of one page. */
struct DTTallies {
  long Nb, Sb;  /* bright: Y > 191 */
  long Nd, Sd;  /* dark: Y <= 95 */
  long Nk, Sk;  /* black: Y <= 63 and neutral */
  long Nc, Sc;  /* chromatic */
};

long dtDTDocumentType(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                      long lBytesPerLine, long lXResolution, long lYResolution, long* plDocType, long* plStatus);

long dtDTDocumentType_Marlisle(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth,
                               long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                               unsigned long lPhotoThreshold, long* plDocType, long* plStatus);

/* Type decided from lCount colour records; pTallies (optional) receives the
 * tallies. bSmall is the small-page flag of the resolution steps. */
long dtDecideDocumentType(const BGPColorInfo* pColor, long lCount, bool bSmall, DTTallies* pTallies);

/* The class of a page from what lies on its paper, given the decision's
 * class lType of the same lCount records. Shares are percent of the page;
 * "unplaced" is what no record holds (100 minus their shares). A page of
 * paper (bright colours, Y > 191, over at least 40 %) whose content (the
 * other colours) is gray or dark is text; with pictures (chromatic content
 * from 5 %, content from 20 %, or unplaced from 20 %) it is mixed; blank
 * paper keeps lType, and so do the decision's text and mixed. A page
 * without paper that the decision left without a class is a photo when its
 * content in two colours or more, or its unplaced part, makes up half of
 * it. The out pointers (optional) receive content, chromatic content and
 * unplaced. */
long dtReadPaperPage(const BGPColorInfo* pColor, long lCount, long lType, long* pContent = nullptr,
                     long* pChromatic = nullptr, long* pUnplaced = nullptr);

/* The resolutions the colour detection is told for a page of lWidth x
 * lHeight pixels at *plX x *plY dpi (both changed in place); returns the
 * small flag. */
bool dtDetectionResolution(long lWidth, long lHeight, long* plX, long* plY);

/* Photo decision over a 256-level histogram of ulCount samples: 0 done
 * (*pnIsPhoto 0 or 1), -2 wrong parameters. pnSplit (optional) receives the
 * Otsu split, -1 when the histogram has fewer than two occupied levels. */
int dtCheckPhoto(const uint64_t* pulHist, long lHistBins, uint64_t ulCount, unsigned long lPhotoThreshold,
                 int* pnIsPhoto, int* pnSplit = nullptr);

typedef long (*DTColorDetectionFn)(long* plColorCount, long MaxColorCount, BGPColorInfo* pColor, const char* pSrc,
                                   long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                                   long lBytesPerLine, long lXResolution, long lYResolution,
                                   long lHasColorCorrection, long DetectResolution, long lMode,
                                   long lDetectForegroundOnly, long lPerformanceMode, unsigned char byThreshold,
                                   unsigned char byForegroundSensitivity, long lColorDetectRange,
                                   long lErosionIterations, unsigned char* pMaskROI, long lROIBytesPerLine,
                                   long* pStatus);
/* Null restores bgpColorDetection. */
void dtSetColorDetection(DTColorDetectionFn fn);

#endif
