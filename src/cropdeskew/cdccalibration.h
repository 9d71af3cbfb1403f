/*
 * cdccalibration.h - calibration stripe on a dark backing
 *
 *   cdcDetectBGCalibrationLine   finds the bright stripe near mid-width in
 *                                the backing rows, takes its columns out of
 *                                sampling and, when asked, builds the row
 *                                flags and column shifts that darken it away
 */
#ifndef OV_CROPDESKEW_CDCCALIBRATION_H
#define OV_CROPDESKEW_CDCCALIBRATION_H

#include <cstdint>

/* pbyPOI, pPOIPos and pCalColumnShift hold nWidth entries from column 0;
 * pCalLineFlags holds nPrevRows entries before its entry 0 (the carried rows)
 * and nRows from it. pPrevRows, when given with nPrevRows > 0, holds the
 * carried rows at nBytesPerLine. No result: *nDoGetCalibrationLine is 1 when
 * a line was found and marked. */
void cdcDetectBGCalibrationLine(int nFromTop, int DoFillCalibrationLine, unsigned char* pPrevRows,
                                unsigned char** ppRows, unsigned char* pbyPOI, int16_t* pPOIPos,
                                unsigned char* pCalLineFlags, unsigned char* pCalColumnShift, int nDepth,
                                int nChannels, int nChannelSeq, int nWidth, int nRows, int nPrevRows,
                                int nBytesPerLine, int nXRes, int nYRes, int BackgroundVal, int BackgroundLumDiff,
                                int* nDoGetCalibrationLine);

#endif
