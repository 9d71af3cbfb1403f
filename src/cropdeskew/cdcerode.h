/*
 * cdcerode.h - dark-rim erosion of a cropped page
 *
 *   Driver            cdcErodeDarkBorder
 *   Per side          cdcErodeDarkBorderIndep
 *   Helpers           cdcDetectDarkBorder, cdcDetectOutOfImage,
 *                     cdcDetectOutOfIRImage
 *   Colour analysis   cdcErodeIsMixedDoc, cdcErodeListThreshold,
 *                     cdcErodeAutoThresholdValue
 *
 * A cropped and deskewed page often keeps a thin rim of dark scanner
 * backing along its sides. The driver classifies the page (card, small,
 * normal), learns from colour detection whether the page has dark or mixed
 * content and how dark "dark" is, measures how deep an output or IR mask
 * shows the outside on each side, and runs the per-side erosion, which
 * paints the rim with the paper colour found just inside it.
 *
 * Engine results: 1 done, 2 too small or card-size (nothing done), -2 wrong
 * arguments, -4 not supported, -9 memory.
 */
#ifndef OV_CROPDESKEW_CDCERODE_H
#define OV_CROPDESKEW_CDCERODE_H

#include <cstdint>

int cdcErodeDarkBorder(int nAdaptiveMode, int nDoStrongDetect, const int* pnDoErodeSide, int nLimitToEdgeFill,
                       int nUseFillColor, const int* pnFillColor, uint8_t* pSrc, int nBitsPerChannel,
                       double dEdgeFill_Top, double dEdgeFill_Left, double dEdgeFill_Right,
                       double dEdgeFill_Bottom, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                       int nBytesPerLine, int nResolutionX, int nResolutionY, int nMaskIsIR,
                       const uint8_t* pbyMask, int nMaskBytesPerLine, int nDoGetBackground,
                       uint8_t byBackgroundVal, int nHasBGThreshold, uint8_t byBGThreshold);

/* Size class of a page for the erosion (card-size pages are left alone)
 * and the nominal resolutions its colour analysis runs at. 1 or -2. */
#define CDC_ERODE_CARD 0
#define CDC_ERODE_SMALL 1
#define CDC_ERODE_NORMAL 2
int cdcGetErodeSizeClass(int nWidth, int nHeight, int nResolutionX, int nResolutionY, int nAdaptiveMode,
                         int* pnClass, int* pnBGPResolutionX, int* pnBGPResolutionY);

/* The colour analysis of the driver. The colour list is that of the colour
 * detection (entry 0 the dominant colour). Mixed content (1) turns the
 * rim detection off unless it is strong. The threshold of the list's
 * dominant colour is 0-160, or -1 when the list sets none; the automatic
 * threshold t maps to 104 or below, or -1 when the next attempt is due. */
struct BGPCOIInfo;
int cdcErodeIsMixedDoc(const BGPCOIInfo* pList, int nCount, int nIsSmallDoc);
int cdcErodeListThreshold(const BGPCOIInfo* pColor);
int cdcErodeAutoThresholdValue(int nFound, int nThreshold);

int cdcDetectDarkBorder(int* pnIsDarkBorder, const uint8_t* pSrc, int nBitsPerChannel, int nChannels,
                        int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine, int nResolutionX,
                        int nResolutionY);

/* Run of mask bytes matching code from the start of each line: 0 and 255
 * match themselves, other codes match bytes other than 255 holding all the
 * code's bits. depths[i] is raised to the run length. */
int cdcDetectOutOfImage(int* pnDepths, const uint8_t* pbyMask, int nCount, int nLength, long lLineStep,
                        long lPixelStep, uint8_t byCode);
/* The same for an IR image: bytes above 175 are outside the document. */
int cdcDetectOutOfIRImage(int* pnDepths, const uint8_t* pbyIR, int nCount, int nLength, long lLineStep,
                          long lPixelStep);

/* One side: pbyEdge is the side's edge line, pnMaskDepth its mask depths
 * (entry 0 for position 0, at least one guard entry of 0 on each side) or
 * NULL. Pixel constants in pixels of the side (see the source). */
int cdcErodeDarkBorderIndep(int nDoStrongDetect, int nUseFillColor, const int* pnFillColor, int nHorizontal,
                            int nMaskIsIR, const int* pnMaskDepth, int nIsMixedDoc, int nDisableBorderDetect,
                            uint8_t* pbyEdge, int nChannels, const int* pnChannelPos, int nPositions,
                            long lStepAlong, int nDirection, long lStepInward, int nExtent, int nFill,
                            int nFillAlong, int nN1, int nC12a, int nC12x, const int* pnTR, const int* pnTG,
                            const int* pnTB, const int* pnTCb, const int* pnTCr, int nShift, int nBGThreshold,
                            int nLumMargin, int nR14, int nS, int nJ, int nW3, int nM2, int nL6, int nL1,
                            int nN1b, int nK4, int nJb, int nShare, int nGrayTolerance, int nM2b,
                            int nNoiseOffset);

#endif
