/*
 * cdcpreprocess.h - carried strips, the sample image and the first box
 *
 *   Carried rows     cdcSetTopExImageNext   tail of the strip for the next
 *                                           detection call of the side
 *                    cdcSetTopImageNext     rows the output call was given
 *                                           below the strip
 *   Sample image     cdcPreprocessing       strip and carried rows into the
 *                                           100-dpi sample planes, edge maps
 *                                           and the initial document box
 *   First box        cdcFindInitPositions   box around the document from
 *                                           the edge map
 *   Limits           kCDCMaxStripWidth, kCDCMaxStripLines
 *
 * Results follow the engine's codes: 1 done, 2 too small a strip, 102 no
 * edge found, -2 wrong parameters, -4 not supported, -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCPREPROCESS_H
#define OV_CROPDESKEW_CDCPREPROCESS_H

#include <cstdint>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"

/* The largest strip the preprocessing samples (a wider or taller one is
 * refused with -4): pixels across, and lines between the scan area's top
 * and bottom. A strip joined with lines below it for a second look stays
 * within it. */
constexpr int kCDCMaxStripWidth = 65535;
constexpr int kCDCMaxStripLines = 65535;

/* Keeps the last min(nRows, nWidth / 4) rows of the strip (ppRows from the
 * scan-area top) for the next detection call of the call's side; in page
 * mode, or without rows, nothing is kept. Each kept line is nBytesPerLine
 * long; only its first nRowBytes (the row's own pixels: a row pointer may
 * start inside its line) are read, the rest is zero. With the side's IR
 * plane the same rows of pIRRows are kept too. 1; -2 (old rows kept) when
 * the side records an IR plane and none is given, or a size is unusable;
 * -9 likewise when memory is short. */
int cdcSetTopExImageNext(CDCInputInfo* pIn, const uint8_t* const* ppRows, int nWidth, int nRows,
                         int nBytesPerLine, int nRowBytes, const uint8_t* pIRRows, int nIRBytesPerLine);

/* Keeps the nRows rows the output call was given below the strip (none in
 * page mode, unless nKeepInPageMode is set, or without rows), read as
 * cdcSetTopExImageNext reads them. Results as cdcSetTopExImageNext. */
int cdcSetTopImageNext(CDCInputInfo* pIn, const uint8_t* const* ppRows, int nRows, int nBytesPerLine,
                       int nRowBytes, const uint8_t* pIRRows, int nIRBytesPerLine, int nKeepInPageMode = 0);

/* The sample image, its edge maps and the initial box of a detection call
 * (records of the call, side nIsRearSide of pIn). ppSrc are the strip's
 * nHeight rows; nScanTop..nScanBottom the scan area (0 and nHeight outside
 * page mode); nCutLeft, nCutRight columns left out at each edge; pIRSrc the
 * contiguous IR rows of the strip when the side has an IR plane. */
int cdcPreprocessing(CDCBadPixelInfo* pBadPixelInfo, CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                     int nNonuniformBlackBG, int nBadPixelsAdaptiveMode, uint8_t byBadPixelsRegion,
                     const uint8_t* const* ppSrc, double dDetectSideRange, int nDepth, int nChannels,
                     int nChannelSeq, int nWidth, int nCutLeft, int nCutRight, int nScanTop, int nScanBottom,
                     int nHeight, int nBytesPerLine, const uint8_t* pIRSrc, int nIRBytesPerLine);

/* The initial box nDocPos_Top/Left/Right/Bottom from the edge plane of
 * pInfo (sample pixels). 1 found; 102 no edge (the box is the whole sample
 * image); -9 memory; -2 for a record without a usable plane. With
 * bIREdges the IR edge plane is dumped beside the edge plane. */
int cdcFindInitPositions(CDCInfo* pInfo, bool bIREdges = false);

#endif
