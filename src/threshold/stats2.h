/*
 * stats2.h - padded page, padded thumbnail and foreground statistics of
 *            the second threshold method
 *
 *   Channel     ScanEye2ChooseChannel
 *   Builders    PaddedThumbnail1, 2, 3, 4, 6
 *   Statistics  ScanEye2Statistics
 *
 * Every page row is widened by lPad copies of its first and last value; a
 * thumbnail cell is the mean of its n x n block (sum >> 2, sum / 9, sum >> 4,
 * sum / 36), its row padded the same way. Colour pixels give one value each:
 * (3 R + 6 G + B) / 10 for channel 0, the R, G or B byte for channel 1-3.
 */
#ifndef OV_THRESHOLD_STATS2_H
#define OV_THRESHOLD_STATS2_H

#include <cstdint>

#include "orvane.h"

/* pPage: start of the first page row (rows lWidth + 2 lPad apart); pThumb:
 * start of the first thumbnail row (rows lThumbStride apart). */
void PaddedThumbnail1(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest);
void PaddedThumbnail2(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest);
void PaddedThumbnail3(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest);
void PaddedThumbnail4(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest);
void PaddedThumbnail6(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest);

/* The channel a colour page is read through (0 weighted gray, 1 R, 2 G,
 * 3 B), from the modes of its channel histograms inside pRect; raises
 * nEdgeLevel by 5 when a single channel is chosen. Gray pages and a
 * non-zero ColorFilter give min(ColorFilter, 3) without a search. */
int ScanEye2ChooseChannel(const uint8_t* pSrc, const NIDATA* pNi, const int64_t* pRect, int lModes,
                          int* nPeakEnd);

/* InImage.Pixel and Line hold the padded size. Returns processmethod. */
uint32_t ScanEye2Statistics(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                            int* nPeakLevel, int* nPeakEnd, int lModes, uint8_t* pForeMean, int lPad,
                            const int64_t* pRect, int lReduce, uint32_t* pForeCount, uint8_t* pAbsBlack);

#endif
