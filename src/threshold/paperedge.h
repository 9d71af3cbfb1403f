/*
 * paperedge.h - scanner backing and the paper rectangle of a page
 *
 *   DetectBackgroundColor   backing range (bkmin, bkmax) and background byte
 *   DetectPaperEdge         paper rectangle, histogram modes, blank answer
 *   DetectContentBox        content box of a page on a light backing
 *   DetectContentBox2       the same, idle for background 0 (not used)
 *
 * All of it works on a sample image: every 2W-th pixel of every 2W-th line,
 * one byte a sample (colour: (R + 2G + B) / 4 of the first three colour
 * bytes). A sample never takes the value 128, which marks a removed sample
 * in the peeled copy; a sampled 128 is stored as 127. The page itself is
 * only read.
 */
#ifndef OV_THRESHOLD_PAPEREDGE_H
#define OV_THRESHOLD_PAPEREDGE_H

#include <cstdint>

#include "orvane.h"

/* pSample: the sample image as taken, lSampleWidth x lSampleLines. Reads
 * InImage.ScanMode, BitsPerPixel, Pixel, Line, BytesPerLine and
 * BackgroundColor; writes InImage.BackgroundColor, bkmin and bkmax. */
void DetectBackgroundColor(const uint8_t* pSrc, const uint8_t* pSample, NIDATA* pNi, long lSampleWidth,
                           long lSampleLines, long lUnused, long lPad);

/* pWork holds at least 2 * S * R bytes (S = (Pixel - 2 lPad) / 2W samples a
 * row, R = (Line - 2 lPad) / 2W rows): the samples as taken, then the peeled
 * copy. pRect receives left, top, right, bottom in page pixels (right and
 * bottom exclusive); nPeakLevel and nPeakEnd ten modes each. Returns 0,
 * -1003 for a blank page, -4002 for bits per pixel other than 8, 24, 32,
 * -4003 for missing arguments or a sample factor below 1. */
long DetectPaperEdge(const uint8_t* pSrc, uint8_t* pWork, NIDATA* pNi, long lWidth, long lHeight,
                     int lReduce, int64_t* pRect, int lPad, int* nPeakLevel, int* nPeakEnd);

/* pRect is set by the caller to the whole page; the edges found move. */
void DetectContentBox(const uint8_t* pSample, uint8_t byBackground, int64_t* pRect, long lWidth, long lHeight,
                      int lReduce, int lPad);
void DetectContentBox2(const uint8_t* pSample, uint8_t byBackground, int64_t* pRect, long lWidth,
                       long lHeight, int lReduce, int lPad);

#endif
