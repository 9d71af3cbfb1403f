/*
 * cdcidcard.h - national identity card, front or rear
 *
 *   Recogniser        cdcTaiwanIDCard
 *   Checks            cdcCheckTaiwanIDCardFront, cdcCheckTaiwanIDCardRear
 *   Band votes        cdcGetDataLine
 *   Templates         cdcGetIDCardTemplate
 *
 * The checks correlate the marks of a band of lines parallel to a card edge
 * with fixed one-dimensional templates of the card's printed structure, at
 * 100 dpi; planes are addressed at their pixel (0, 0) with a row stride.
 *
 * Engine results: 1 done (found or not), 106 not a card-sized colour image,
 * -2 wrong arguments, -4 not supported, -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCIDCARD_H
#define OV_CROPDESKEW_CDCIDCARD_H

#include <cstdint>

/* Templates of the checks, by index. */
#define CDC_IDCARD_F1 0
#define CDC_IDCARD_F2 1
#define CDC_IDCARD_F3 2
#define CDC_IDCARD_RA 3
#define CDC_IDCARD_RB 4

/* Fills pnTemplate[0 .. nLen - 1] with template nIndex at nRes dpi (entries
 * [r(a), r(b)) of each inch range, r(t) = (int)(t x nRes + 0.5)) and returns
 * its acceptance sum for bands of nBand lines, or -2. */
int cdcGetIDCardTemplate(int nIndex, int nRes, int nBand, int* pnTemplate, int nLen);

int cdcGetDataLine(int* pnVotes, int nCount, const uint8_t* pbyPlane, int nFirstLine, int nLineLength, int nLines,
                   long lPixelStep, long lLineStep, uint8_t byMask);

int cdcCheckTaiwanIDCardRear(double dCardX, double dCardY, double dMarginX, double dMarginY, int nLandscape, int nWidth,
                             int nHeight, int nStride, int nRes, const uint8_t* pbyPattern, const uint8_t* pbyEdge,
                             const uint8_t* pbyChroma, const int* pnColEdge, const int* pnRowEdge,
                             const int* pnColColor, const int* pnRowColor, uint8_t byMask, uint8_t byEdgeBit,
                             int nBand, int nSzX, int nSzY, int nMX, int nMY, int* pnFound, int* pnX, int* pnY,
                             int* pnSizeX, int* pnSizeY);

int cdcCheckTaiwanIDCardFront(double dCardX, double dCardY, double dMarginX, double dMarginY, int nLandscape,
                              int nWidth, int nHeight, int nStride, int nRes, const uint8_t* pbyPattern,
                              const uint8_t* pbyEdge, const uint8_t* pbyChroma, const int* pnColEdge,
                              const int* pnRowEdge, const int* pnColColor, const int* pnRowColor, uint8_t byMask,
                              uint8_t byEdgeBit, int nBand, int nSzX, int nSzY, int nMX, int nMY, int* pnFound,
                              int* pnX, int* pnY, int* pnSizeX, int* pnSizeY);


int cdcTaiwanIDCard(const uint8_t* pSrc, int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine,
                    int nXRes, int nYRes, int nWithBorder, int* pnDoGetDoc, int* pnDocType, int* pnX, int* pnY,
                    int* pnSizeX, int* pnSizeY);

#endif
