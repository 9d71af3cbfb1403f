/*
 * papermean.h - paper level of a page
 *
 *   GetMean         mean gray level of the paper and the faint-page flag
 *   GetMeanInRect   mean of a sample rectangle without its background ends
 *
 * The paper is what the paper-edge search keeps of the page's sample image
 * (every 2W-th pixel of every 2W-th line, W = 1, 2, 3 or 4 by resolution).
 */
#ifndef OV_THRESHOLD_PAPERMEAN_H
#define OV_THRESHOLD_PAPERMEAN_H

#include <cstdint>

#include "orvane.h"

/* Sample factor W of a resolution: 1 below 200 dpi, 2 to 249, 3 to 449, 4 from 450. */
int PaperSampleFactor(unsigned xRes);

/* lWidth and lHeight must equal InImage.Pixel and InImage.Line. Writes the
 * paper level to *pMean and 1 (faint page: at most 1 % of the paper below
 * 96) or 0 to *pFaint. Returns 0, -4001 when the sample buffer cannot be
 * had, -4003 for missing arguments. The page is only read; the call writes
 * InImage.BackgroundColor, bkmin and bkmax. */
long GetMean(const uint8_t* pSrc, int lWidth, int lHeight, int lBytesPerLine, uint8_t* pMean, uint8_t* pFaint,
             NIDATA* pNi);

/* Over the sample rows top..bottom and columns left..right (inclusive) of a
 * sample image lSampleWidth wide: each row loses, from both ends, the samples
 * inside the background range (bkmin - 10 .. bkmax + 10, or the background
 * byte +- 10 when bkmax is 0); the rest is averaged. *pMean gets the
 * truncated mean (0 with no sample left), *pCount the number of samples. */
void GetMeanInRect(const uint8_t* pSample, long lSampleWidth, long lSampleLines, long left, long top,
                   long right, long bottom, uint8_t byBackground, uint8_t* pMean, uint32_t* pCount);

#endif
