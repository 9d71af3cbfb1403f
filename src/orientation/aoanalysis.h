/*
 * aoanalysis.h - gray and label-map analysis primitives of auto orientation
 *
 *   Maps and masks   ARGrowLabels, ARReserved, ARMergeMasks, ARCopyMasked,
 *                    ARAddInverted, ARQuantize, ARReplaceValue,
 *                    ARBlankNearReference, ARUniformPixels, AREdgePixels
 *   Histograms       ARHistogramClipRange, ARHistogramWidenWindow,
 *                    ARTwoLevels, ARCountStrongBins, ARHistogramPeaks,
 *                    ARCompactHistogram
 *   Blocks           ARBlankFlatBlocks, ARBlockDominantLevel, ARHasToneBlock,
 *                    ARHasToneBlockMasked, ARWindowProjections
 *   Drivers          ARIsToneRegion, ARCheckComponentHistograms
 *   Diagnostics      ARDumpImage, ARResetDumpCounter, ARMakeDebugFolder
 *
 * Small routines over 8-bit images (rows of width bytes), byte label maps and
 * 256-entry int32 histograms. The value 255 marks a pixel as removed, masked
 * or white. The histogram tests read the quantised levels 0, 8, ..., 248 only.
 * Nothing in the library calls the unit; the engine does not depend on it.
 *
 * Output planes passed as a null holder are allocated zero-filled in ZR pool
 * 2 under the caller's owner tag (tag 2: a plain frame block); some routines
 * then fill them with 255. Results: 0 success, -2 memory, -4 bad argument,
 * -5 nothing to do (or a share that cannot be reached), -11 wrong size.
 */
#ifndef OV_ORIENTATION_AOANALYSIS_H
#define OV_ORIENTATION_AOANALYSIS_H

#include <cstdint>

/* The ZR pool of the helpers that nothing calls. */
#define AR_POOL 2

/* Label growth in up to 10 passes; mode 1 grows label1, mode 2 label1 then
 * label2; mode 0 gives -5. */
int ARGrowLabels(const uint8_t* pMap, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int iMode, uint8_t byLabel1,
                 uint8_t byLabel2, int64_t lOwner);
int ARReserved();
/* out = 255 wherever a, b or c is non-zero. */
int ARMergeMasks(const uint8_t* pA, const uint8_t* pB, const uint8_t* pC, uint8_t** ppOut, int32_t iWidth,
                 int32_t iHeight, int64_t lOwner);
/* out (255 when allocated) takes the data value where the mask is 255. */
int ARCopyMasked(const uint8_t* pData, const uint8_t* pMask, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                 int64_t lOwner);
/* other = 255 - other; data = min(255, data + new other). */
int ARAddInverted(uint8_t* pData, uint8_t* pOther, int32_t iWidth, int32_t iHeight);
/* out (255 when allocated) = pixel with its lowest n bits cleared (n 0..8). */
int ARQuantize(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int iBits, int64_t lOwner);
/* Mode 1 only (else -4): every byte equal to from becomes to. */
int ARReplaceValue(uint8_t* pPlane, int64_t lLength, int iMode, uint8_t byFrom, uint8_t byTo);
/* Counts data values farther than the threshold from the reference; blanks
 * (255) the others. */
int ARBlankNearReference(uint8_t* pData, int32_t iWidth, int32_t iHeight, const uint8_t* pReference,
                         int32_t iThreshold, int32_t* piHistogram);
int ARUniformPixels(const uint8_t* pData, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int32_t* piHistogram,
                    int64_t lOwner);
int AREdgePixels(const uint8_t* pData, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int32_t* piHistogram,
                 int64_t lOwner);

/* The level range holding all but percent of the total. -4 for a total above
 * the histogram's sum, a negative entry or a percent outside 0..100. */
int ARHistogramClipRange(int32_t* piTotal, const int32_t* piHistogram, int32_t iBins, int32_t* piFirst,
                         int32_t* piLast, int32_t iPercent);
/* Widens start..end by one bin each way until it holds (100 - percent)% of
 * the total. -5 when the window already holds more than percent of the total
 * or the share cannot be reached inside the histogram; -4 as above. */
int ARHistogramWidenWindow(int32_t* piTotal, const int32_t* piHistogram, int32_t iBins, int32_t iStart,
                           int32_t iEnd, int32_t* piFirst, int32_t* piLast, int32_t iPercent);
/* Two neighbouring levels of the entries 0, 32, ..., 224 above total / 4. */
int ARTwoLevels(const int32_t* piHistogram, int32_t iTotal, int32_t iReserved1, uint8_t* pbyLevel1,
                uint8_t* pbyLevel2, int32_t iReserved2, int32_t iReserved3, int32_t* piFound);
int ARCountStrongBins(const int32_t* piBins32, int32_t iTotal, int32_t* piStrong, int32_t* piNonZero);
int ARHistogramPeaks(const int32_t* piHistogram, uint8_t* pbyFound, int16_t* psPeak1, int16_t* psPeak2);
/* 1 when the occupied levels form at most three runs, none wider than 40. */
int ARCompactHistogram(const int32_t* piHistogram);

int ARBlankFlatBlocks(uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piHistogram, int32_t iEntries);
/* -5 when the image holds no whole 8 x 8 block. */
int ARBlockDominantLevel(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                         int32_t* piOutWidth, int32_t* piOutHeight, int64_t lOwner);
int ARHasToneBlock(const uint8_t* pImage, int32_t iWidth, int32_t iHeight);
int ARHasToneBlockMasked(const uint8_t* pImage, int32_t iWidth, int32_t iHeight);

/* Sheared copies of ARWindowProjections: one block per slope -16..16, each
 * window height rows of 2 x window width bytes. */
#define AR_SHEAR_SLOPES 33
uint64_t ARWindowWorkSize(int32_t iWindowWidth, int32_t iWindowHeight);
/* Counts the 255-pixels of the window per column and row (capacities in
 * bytes), then fills the work buffer (ARWindowWorkSize bytes; allocated when
 * the holder is null) with the sheared copies. */
int ARWindowProjections(const uint8_t* pImage, int32_t iStride, int32_t iReserved, int32_t iLeft, int32_t iTop,
                        int32_t iWindowWidth, int32_t iWindowHeight, uint16_t* pwColumns, int32_t iColumnCapacity,
                        uint16_t* pwRows, int32_t iRowCapacity, uint8_t** ppWork, int64_t lOwner);

/* 1 tone region, 0 not, -2 memory, -4 bad argument. */
int ARIsToneRegion(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, const int32_t* piHistogram);
/* *piResult = 1 when a component's histogram is not compact, else 0 (also
 * when the plane has no component). */
int ARCheckComponentHistograms(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piResult);

/* Writes "<debug folder>/<index>/<counter>.tif" (the index folder made 0700)
 * when image dumps are on; 8 or 24 bits. 0, -4, -15 when the file cannot be
 * made; nothing written (0) with dumps off. */
int ARDumpImage(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iIndex, int32_t iBits);
void ARResetDumpCounter();
/* Makes the folder `name` (one component) in the debug folder, mode 0700,
 * unless it is there; a link in its place is refused. 0, -4, -15. */
int ARMakeDebugFolder(const char* pName);

#endif
