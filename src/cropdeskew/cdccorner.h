/*
 * cdccorner.h - corners and margins of a finished page
 *
 *   Cut corners of the output     cdcDetectOutOfDocumentCorners
 *   Corner-fill kit               cdcCheckBorderColor, cdcDetectCornerOfImage,
 *                                 cdcCreateCornerFilter, cdcCheckCorner,
 *                                 cdcFillCornerOfImage, cdcFillFixedCornerOfImage
 *   Fixed margins                 DoEdgeCleanup
 *
 * The kit addresses a corner from its corner pixel with a line step (along
 * the edge, away from the corner) and a pixel step (inward, away from the
 * edge); either may be negative, so one set of functions serves all four
 * corners. Profiles and filters are int arrays indexed by line, with
 * `margin` entries before entry 0 and after the last judged line.
 *
 * Engine results: 1 done, -2 wrong arguments, -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCCORNER_H
#define OV_CROPDESKEW_CDCCORNER_H

#include <cstdint>

#include "orvane.h"

int cdcDetectOutOfDocumentCorners(int* pnDoCutCorner, const uint8_t* pbyMask, int nWidth, int nHeight,
                                  int nBytesPerLine, int nLegX, int nLegY, double dShare);

int cdcCheckBorderColor(int* pnDoDetect1, int* pnDoDetect2, const uint8_t* pSrc, int nChannels,
                        const int* pnChannelOrder, int nLines, int nLength, long lLineStep,
                        double dNearWeight, long lPixelStep, int nUnused1, int nUnused2, int nMinLines,
                        int nMinDark);

int cdcDetectCornerOfImage(int* pnHasDetected, int nType, int* pnProfile, const uint8_t* pCorner,
                           int nChannels, const int* pnChannelOrder, int nAvailLines, int nAvailDepth,
                           long lLineStep, long lPixelStep, int nResolutionX, int nResolutionY, int nWidth,
                           int nMargin, int nFullDepth, int nLookAhead);

int cdcCreateCornerFilter(int nType, int* pnFilter, const int* pnProfile, int nWidth, int nMargin, int nDepth,
                          int nMinWidth, int nMinDepth);

int cdcCheckCorner(int* pnHasChecked, int nType, const int* pnProfile, int nWidth, int nDepth,
                   const int* pnFilter, int nCount, int nStep, double dWeight, int nShiftRange,
                   int nDepthRange, int nTailStart, int nMinDepth, int nMinFilterShare, int nMinProfileShare);

int cdcFillCornerOfImage(const int* pnProfile, uint8_t* pCorner, int nChannels, int nLines, int nMaxDepth,
                         long lLineStep, long lPixelStep, int nCount, const uint8_t* pbyColor, int nRadius);

/* As cdcFillCornerOfImage with the caller's shape; pnProfile (optional)
 * receives the smoothed shape that was painted. */
int cdcFillFixedCornerOfImage(const int* pnShape, int* pnProfile, uint8_t* pCorner, int nChannels, int nLines,
                              int nMaxDepth, long lLineStep, long lPixelStep, int nCount,
                              const uint8_t* pbyColor, int nRadius);

/* Copies src into dst and paints the four margins of pNi->OutImage.Edge
 * with the record's fill values. 0, or -4001 (status -1013) for a null
 * destination or source, -4003 (status -1007) for a line shorter than its
 * pixels. */
long DoEdgeCleanup(const unsigned char* pSrc, unsigned char* pDst, NIDATA* pNi, long* plStatus);

#endif
