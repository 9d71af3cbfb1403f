/*
 * bgpplanes.h - foreground masks, reduced copies and colour planes
 *
 *   Foreground masks    bgpThreshold, bgpExtractForegroundDT
 *   Document threshold  bgpDetectDocThreshold
 *   Reduction           bgpScaleRGB, bgpScaleToRGBLCC
 *   LCC conversions     bgpRGB2LCCInt, bgpLCC2RGBInt, bgpRGB2LCC, bgpLCC2RGB
 *   Tables              bgpGetPosition, bgpGetChannelSequence
 *
 * The luminance/chroma space LCC: L = (R + G + B) / 3,
 * C1 = ((R - B) >> 1) + 128, C2 = ((2G - R - B) >> 2) + 128, 128 being
 * neutral chroma. Masks and planes are one byte per pixel with their own
 * bytes per line; the pipelines give them a border of 8 pixels and pass
 * pixel (0, 0).
 *
 * Results: 1 (or a positive callee result) done, -2 wrong parameters,
 * -4 not supported, -7 dynamic threshold failed, -9 not enough memory.
 */
#ifndef OV_BACKGROUND_BGPPLANES_H
#define OV_BACKGROUND_BGPPLANES_H

#include <cstdint>

/* Fixed threshold: mask pixel = A or B by the source pixel it maps onto
 * (depth code 8: byte or R + 2G + B against 4 x threshold; depth code 1:
 * set bit = A). */
int bgpThreshold(const uint8_t* pSrc, uint8_t* pMask, int depthCode, int channels, int channelSeq, int width,
                 int height, int bytesPerLine, int xRes, int yRes, int maskWidth, int maskHeight,
                 int maskBytesPerLine, int maskRes, uint8_t byValueA, uint8_t byValueB, uint8_t byThreshold);

/* Foreground by the edge-guided dynamic threshold: paper A, ink B. */
int bgpExtractForegroundDT(const uint8_t* pSrc, uint8_t* pMask, int depth, int channels, int channelSeq, int width,
                           int height, int bytesPerLine, int xRes, int yRes, int maskWidth, int maskHeight,
                           int maskBytesPerLine, int maskRes, uint8_t byValueA, uint8_t byValueB,
                           uint8_t byStrength, uint8_t byThreshold);

/* Threshold between a bright document or backing and its content, from the
 * smoothed histogram sampled at analysisRes. Outs written on success only. */
int bgpDetectDocThreshold(int darkExclusion, int darkLevel, const uint8_t* pSrc, int depth, int channels,
                          int channelSeq, int width, int height, double areaFactor, int bytesPerLine, int xRes,
                          int yRes, int analysisRes, uint8_t byStartThreshold, int posLimitHigh, int posLimitLow,
                          int edgeLimit, int edgeLimit2, int32_t* pFound, uint8_t* pThreshold);

/* Reduced copy at dstRes: nearest pixel, or the mean of nine pixels v apart
 * (v = (xRes / dstRes) >> 1 within 1-8). A gray source into three channels
 * writes its byte three times; a colour source into one channel writes
 * (R + G + B) / 3. */
int bgpScaleRGB(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int channelSeq, int width, int height,
                int bytesPerLine, int xRes, int yRes, int dstChannels, int dstChannelSeq, int dstWidth,
                int dstHeight, int dstBytesPerLine, int dstRes, int nearest);

/* RGB planes, LCC planes and background ROI at detectRes, with the number
 * of analysed pixels (mask byte 255); planes blurred when blurStrength > 0.
 * The fill radius is at most 8 (the tables' guards). */
int bgpScaleToRGBLCC(const uint8_t* pSrc, const uint8_t* pMask, uint8_t* const* ppRGB, uint8_t* const* ppLCC,
                     uint8_t* pROI, int32_t* pCount, int depth, int channels, int channelSeq, int width, int height,
                     int bytesPerLine, int xRes, int yRes, int maskWidth, int maskHeight, int maskBytesPerLine,
                     int maskRes, int detectWidth, int detectHeight, int planeBytesPerLine, int roiBytesPerLine,
                     int detectRes, int fill, int fillRadius, int blurType, int blurSize, int blurStrength);

void bgpRGB2LCCInt(int32_t r, int32_t g, int32_t b, int32_t* pL, int32_t* pC1, int32_t* pC2);
void bgpLCC2RGBInt(int32_t l, int32_t c1, int32_t c2, int32_t* pR, int32_t* pG, int32_t* pB);
/* One 3-byte pixel, results modulo 256. */
void bgpRGB2LCC(const uint8_t* pRGB, uint8_t* pLCC);
void bgpLCC2RGB(const uint8_t* pLCC, uint8_t* pRGB);

/* comGetPosition that refuses resolutions of 0 or less (shift 12, 8 guards
 * expected by the callers here). */
int bgpGetPosition(int* pTable, int dstRes, int srcRes, int dstCount, int srcCount, int border, int shift);
/* Byte positions of R, G, B and the fourth byte. */
int bgpGetChannelSequence(int channels, int channelSeq, int* pPositions);

#endif
