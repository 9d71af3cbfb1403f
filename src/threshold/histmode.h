/*
 * histmode.h - modes of a 256-level histogram
 *
 *   FindMode             one mode: its maximum, the end of its descent, the valley
 *   FindPaperModes       up to ten modes, each clearly above the previous valley
 *   GetHistogramLevels   black level, dark limit and cut level of a foreground histogram
 *
 * A histogram here is 257 unsigned counters, levels 0-255 and a level 256
 * that stays 0. A mode is walked from dark to light: a climb to a local
 * maximum that stands above a floor, then a descent to the next valley deep
 * enough below the maximum (a quarter of the maximum, at most Q/2000, where
 * Q is the number of samples counted); a narrow spike is extended past its
 * valley. The level 256 in a list marks a mode that ran off the top.
 */
#ifndef OV_THRESHOLD_HISTMODE_H
#define OV_THRESHOLD_HISTMODE_H

#include <cstdint>

/* One mode from lStart (raised past *pValley when the valley lies above it),
 * with floor lFloor and unit lUnit = Q/1000. Writes the maximum, the end and
 * the valley (*pValley is read as the valley so far). */
void FindMode(const uint32_t* pHist, int* pPeak, int* pEnd, int* pValley, int lStart, uint32_t lFloor,
              uint32_t lUnit);

/* The mode list of the paper-edge search: ten levels and ten ends; returns
 * the number of accepted modes and stores the index of the highest mode
 * (largest count at its maximum, the first of equals; 0 with none). */
int FindPaperModes(const uint32_t* pHist, uint32_t lCount, int* nPeakLevel, int* nPeakEnd, int* pHighest);

/* nPeakLevel holds lModes ints, nPeakEnd lModes + 1. On return *pBlack is
 * the black level, nPeakEnd[lModes - 1] the dark limit and nPeakEnd[lModes]
 * the cut level; *pMean (in: a mean level of the image) may be replaced by
 * the black level. pRect is not read. Returns 0x80000000. */
int GetHistogramLevels(const uint32_t* pHist, uint32_t lCount, int* nPeakLevel, int* nPeakEnd, int lModes,
                       uint8_t* pMean, const int64_t* pRect, uint8_t byBackground, uint8_t* pBlack);

#endif
