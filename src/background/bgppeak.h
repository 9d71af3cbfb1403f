/*
 * bgppeak.h - histograms and their colours of interest
 *
 *   Histograms      bgpGetHistogram, bgpGetImageHistogram
 *   Smoothing       bgpGaussianBlur, bgpGaussianWeights
 *   Peak search     bgpGetCOIInfo (1-D), bgpGetCOIInfo2D (slice of a 2-D histogram)
 *
 * A histogram is 256 signed 32-bit counters addressed at bin 0; a smoothed
 * one carries guard counters on both sides (8 in the colour histograms, so
 * 272 counters in all). A 2-D histogram is 272 rows of 272 counters, 8
 * guard rows and 8 guard counters around 256 x 256 bins, addressed at row
 * 0, bin 0 (BGP_HIST2D_STRIDE counters from one row to the next).
 *
 * Results: 1 done, -2 wrong parameters, -9 not enough memory.
 */
#ifndef OV_BACKGROUND_BGPPEAK_H
#define OV_BACKGROUND_BGPPEAK_H

#include <cstdint>

#define BGP_SUCCESS 1
#define BGP_ERR_PARAMETER (-2)
#define BGP_ERR_NOTSUPPORT (-4)
#define BGP_ERR_DYNTHRESHOLD (-7)
#define BGP_ERR_MEMORY (-9)

#define BGP_HIST_GUARD 8
#define BGP_HIST_SIZE (256 + 2 * BGP_HIST_GUARD)
#define BGP_HIST2D_STRIDE BGP_HIST_SIZE

/* Adds 1 to the plane byte's counter for every pixel whose mask byte equals
 * byMaskValue; the histogram is not cleared. */
int bgpGetHistogram(const uint8_t* pPlane, const uint8_t* pMask, int32_t* pHist, uint8_t byMaskValue, int width,
                    int height, int planeBytesPerLine, int maskBytesPerLine);

/* Masked histograms of up to three RGB and three LCC planes, each smoothed
 * in place (guard 8). Either set (planes, histograms, sigma indices) may be
 * absent. */
int bgpGetImageHistogram(int clear, uint8_t* const* ppRGB, uint8_t* const* ppLCC, const uint8_t* pMask,
                         uint8_t byMaskValue, int32_t* const* ppRGBHist, int32_t* const* ppLCCHist, int planes,
                         int width, int height, int planeBytesPerLine, int maskBytesPerLine, const int* pRGBSigma,
                         const int* pLCCSigma, int smoothAll, int level);

/* Fixed-point Gaussian of sigma index k (sigma k / 2, k 1-8) over the 256
 * bins; the source's guards are cleared and read. Source and destination
 * may be the same. */
int bgpGaussianBlur(int32_t* pSrc, int32_t* pDst, int binCount, int guard, int sigmaIndex, int smoothAll,
                    int level);
/* The kernel of sigma index k (1-8): its tap count, or 0; weights into
 * pWeights[0 .. taps - 1] when given. */
int bgpGaussianWeights(int sigmaIndex, int32_t* pWeights);

/* Peak search in a histogram of binCount bins; see bgppeak.cpp. */
int bgpGetCOIInfo(const int32_t* pHist, int binCount, int peakLevel, int floorLevel, int minArea, int valleyRatio,
                  int targetMode, int targetBin, int firstLast, int32_t* pFirstPeak, int32_t* pLastPeak,
                  int32_t* pFound, int32_t* pPeakCount, int32_t* pJoinedCount, int32_t* pPosition,
                  int32_t* pLowWidth, int32_t* pHighWidth, int32_t* pValleySum, int32_t* pJoins,
                  int32_t* pSecondFound, int32_t* pSecondPosition, int32_t* pSecondRatio);

/* Search for the target bin in a band of a 2-D histogram: rows centre +-
 * half width summed per bin (rowSum set) or bins centre +- half width summed
 * per row (rowSum 0). */
int bgpGetCOIInfo2D(const int32_t* pHist2D, int rowSum, int target, int centre, int halfWidth, int sigmaIndex,
                    int widthLimit, int unused, int peakLevel, int floorLevel, int minArea, int32_t* pFound,
                    int32_t* pLow, int32_t* pHigh, int32_t* pJoins);

#endif
