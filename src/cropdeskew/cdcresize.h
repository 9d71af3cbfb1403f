/*
 * cdcresize.h - the engine's sample image: downscalers of 8-bit strips
 *
 *   Sizes           cdcGetResizeInfo
 *   One plane       cdcResize             gray mean, or luma of a colour image
 *                   cdcResizeRGB          3-byte R, G, B plane
 *                   cdcResizeChrominance  chroma magnitude (one pixel, no mean)
 *   Sample image    cdcResizeFromTwoInputs, cdcResizeFromTwoInputs_2D
 *                                         Org, Lum and Chr planes in one pass
 *                                         from the carried rows over the strip
 *   IR-like plane   cdcConvertImageIntoIRImage
 *
 * Factors fx and fy are source pixels per sample pixel. Whole factors (to two
 * decimals) step by whole pixels, others by Q12 steps; sample (i, j) reads the
 * 2 x 2 neighbourhood at ((i * stepY) >> shift, (j * stepX) >> shift), with
 * the last row and column read twice at the edge. Column tables (u16 per
 * source column) let the caller redirect defective sensor columns.
 *
 * Results: 1 done, -2 wrong parameters, -4 not supported, -7 no sample size,
 * -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCRESIZE_H
#define OV_CROPDESKEW_CDCRESIZE_H

#include <cstdint>

/* Sample sizes of a W x H source (and of a second source height, and of the
 * carried rows on top of it) for factors fx, fy. */
int cdcGetResizeInfo(int nSrcWidth, int nSrcHeight, int nSrcHeight2, int nCarriedRows, int* pnSmpWidth,
                     int* pnSmpHeight, int* pnSmpHeight2, int* pnCarriedSmpRows, float fx, float fy);

int cdcResize(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nBitDepth, int nChannels,
              int nChannelSeq, int nSrcWidth, int nSrcHeight, float fx, float fy, int nSrcStride, int nSmpWidth,
              int nSmpHeight, int nDstStride, int nCheck);

int cdcResizeRGB(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nBitDepth, int nChannels,
                 int nChannelSeq, int nSrcWidth, int nSrcHeight, float fx, float fy, int nSrcStride, int nSmpWidth,
                 int nSmpHeight, int nDstStride, int nCheck);

/* Gray or other non-colour input leaves the destination unchanged and
 * returns 1. Positions are kept inside the source. */
int cdcResizeChrominance(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nCbOffset,
                         int nCrOffset, int nBitDepth, int nChannels, int nChannelSeq, float fx, float fy,
                         int nSrcWidth, int nSrcHeight, int nSrcStride, int nSmpWidth, int nSmpHeight,
                         int nDstStride, int nCheck);

/* Org (plain mean), Lum (mean plus pnPixelComp per source column; equal to
 * Org without it) and, for colour with doChroma, Chr, from nRows1 rows of the
 * first input (the carried rows; none, or a null first input, repeats the
 * second input's first row) over nRows2 rows of the second. With IsLinePair
 * one source column is read per sample (a vertical pair), and the backing
 * line and its working copy, when all four arrays are given, are resampled
 * to sample columns. */
int cdcResizeFromTwoInputs(int doChroma, const uint8_t* pSrc1, const uint8_t* pSrc2, const uint16_t* pColumnMap,
                           uint8_t* pOrg, uint8_t* pLum, uint8_t* pChr, const int* pnPixelComp, float fx, float fy,
                           int IsLinePair, const int* pnLineBg, int* pnSmpLineBg, const int* pnLineComBg,
                           int* pnSmpLineComBg, int nCbOffset, int nCrOffset, int nBitDepth, int nChannels,
                           int nChannelSeq, int nSrcWidth, int nRows1, int nRows2, int nSrcStride, int nSmpWidth,
                           int nSmpHeight, int nDstStride, int nCheck);

/* The same with the second input given as nRows2 row pointers; the stride
 * then applies to the first input only. */
int cdcResizeFromTwoInputs_2D(int doChroma, const uint8_t* pSrc1, const uint8_t* const* ppSrc2,
                              const uint16_t* pColumnMap, uint8_t* pOrg, uint8_t* pLum, uint8_t* pChr,
                              const int* pnPixelComp, float fx, float fy, int IsLinePair, const int* pnLineBg,
                              int* pnSmpLineBg, const int* pnLineComBg, int* pnSmpLineComBg, int nCbOffset,
                              int nCrOffset, int nBitDepth, int nChannels, int nChannelSeq, int nSrcWidth,
                              int nRows1, int nRows2, int nSrcStride, int nSmpWidth, int nSmpHeight, int nDstStride,
                              int nCheck);

/* 255 - luminance over nTotalRows rows (at least nHeight); with doMask the
 * first nHeight rows become 0 where the mask reaches nMaskThreshold. */
int cdcConvertImageIntoIRImage(int doMask, const uint8_t* pLum, const uint8_t* pMask, uint8_t* pIR, int nBitDepth,
                               int nWidth, int nHeight, int nTotalRows, int nStride, int nCheck, int nMaskThreshold);

#endif
