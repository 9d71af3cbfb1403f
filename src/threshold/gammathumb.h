/*
 * gammathumb.h - gamma-corrected work copy, thumbnail and black point
 *
 *   Convert100dpiGamma .. Convert600dpiGamma   1:1, 2:1, 3:1 and 4:1 thumbnails
 *   ConvertNdpiGamma                           n:1 thumbnail
 *   BuildPaperGamma                            the gamma table of a paper level
 *
 * One pass over the page writes a full-resolution gray copy (pGray, Pixel
 * bytes a row) and a thumbnail of the whole n x n blocks (each cell the
 * truncated mean of its block), and counts the thumbnail into a histogram
 * from which the black point is read. When the paper is darker than 165, or
 * when forced, the gray values go through a gamma curve that maps the paper
 * level to 165.
 *
 * *pLevel holds the paper level on entry and the black point on return;
 * lRate is the share of the page the black point counts, in 1/100 %.
 * pGray holds Pixel * Line bytes, pThumb (Pixel / n) * (Line / n).
 */
#ifndef OV_THRESHOLD_GAMMATHUMB_H
#define OV_THRESHOLD_GAMMATHUMB_H

#include <cstdint>

#include "orvane.h"

void BuildPaperGamma(uint8_t paper, uint8_t* table);

void Convert100dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void Convert200dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void Convert300dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void Convert600dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void ConvertNdpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                      uint8_t* pLevel, int lRate, int lScale, uint8_t bForceGamma);

#endif
