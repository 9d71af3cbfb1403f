/*
 * autodrop.h - automatic colour dropout
 *
 *   Listed colours   DoDropColor                 up to six ink colours dropped
 *                                                against the paper colour
 *                    DDCLineNormals, DDCDistances  its fixed-point lines and
 *                                                distance image
 *                    DDCLevels                   high and low level of the
 *                                                distance histogram
 *   Helpers          AutoColorDropout_Color2Gray, AutoColorDropout_SimpleCrop,
 *                    AutoColorDropout_SimpleCropBinary, AutoColorDropout_MaxCombine
 *   Automatic        AutoColorDropout            paper and ink colours found
 *                                                on the page, a family dropped
 *                    ACDReduceFactor, ACDDropLevel, ACDInfraredCut,
 *                    ACDPaperClass, ACDLineTest  its decisions, one by one
 *
 * The listed colours are DropColorEntry records: only Drop_R, Drop_G and
 * Drop_B are read. Everything runs on the calling thread.
 */
#ifndef OV_COLOR_AUTODROP_H
#define OV_COLOR_AUTODROP_H

#include <cstdint>

#include "background/bgpentry.h"
#include "orvane.h"

/* ---- Listed-colour dropout ---- */

/* Number of drop lines of the six slots (R, G, B): up to the last colour
 * slot, or all six (empty slots as lines to black) when an empty slot lies
 * below a colour. */
int DDCLineCount(const int slots[6][3]);
/* Normals (x1024) and offsets of the n drop lines through the paper colour
 * P; slots hold the six colours (R, G, B), keep is the keep colour. */
void DDCLineNormals(const int slots[6][3], int n, const int P[3], const int keep[3], int N[6][3], int off[6]);
/* Distance of one pixel from line i, and the smallest over n lines. */
int DDCLineDistance(const int N[3], int off, int r, int g, int b);
/* Distance image (count ints) and 500-bin histogram of a page read at bpp
 * bytes per pixel with the R byte at o; every distance at most cap. */
void DDCDistances(const uint8_t* pSrc, uint64_t count, int bpp, int o, const int N[6][3], const int off[6], int n,
                  int cap, int32_t* pDist, int32_t* pHist);
/* High and low level of the distance histogram; *pRawHigh gets the high bin
 * before the cap correction. */
void DDCLevels(const int32_t* pHist, uint64_t count, int cap, int* pHigh, int* pLow, int* pRawHigh);
/* Gray value of a distance: 0 at or above high, 255 at or below low, the
 * stretch between (scale used only when high > low). */
int DDCGrayValue(int d, int high, int low, int scale);
/* The 0x20 gray rule: high + low - d limited to 0..255. */
int DDCAdvDropValue(int d, int high, int low);
/* Darkening by step k: a value neither white nor at most k loses k. */
int DDCDarken(int v, int k);

/* 0 done, 1 every listed colour equals the paper (nothing written), -4001,
 * -4002 colour count 0 or above 6, -4003 / -4007 bad arguments. */
int DoDropColor(const uint8_t* pSrc, int lWidth, int lHeight, uint16_t usR, int colorFilter, const uint8_t* pColorMap,
                int maskLabel, DropColorEntry* pList, int colorCount, int BackGround_R, int BackGround_G,
                int BackGround_B, int Keep_R, int Keep_G, int Keep_B, int dropLevel, uint8_t** pDes,
                uint32_t* plWidth, uint32_t* plHeight, NIDATA* pNi, long* pStatus);

/* ---- Helpers ---- */

/* Sets the bits beyond width in every line of a 1-bit page (white). */
void ACDWhitePadBits(uint8_t* pImage, uint32_t width, uint32_t lines, uint32_t bytesPerLine);

int AutoColorDropout_Color2Gray(uint8_t* pDes, const uint8_t* pSrc, int wR, int wG, int wB, NIDATA* pNi);
int AutoColorDropout_SimpleCrop(const uint8_t* pImage, int W, int H, int unused, int* pFirst, int* pLast,
                                const NIDATA* pNi);
int AutoColorDropout_SimpleCropBinary(const uint8_t* pPlane, int W, int H, int unused, int* pFirst, int* pLast);
int AutoColorDropout_MaxCombine(const uint8_t* a, int W, int H, const uint8_t* b, uint8_t** pOut, int unused);

/* ---- Automatic colour dropout ---- */

int AutoColorDropout(const uint8_t* pSrc, int lWidth, int lHeight, const uint8_t* pIR, int lBytesPerLine, int width,
                     int height, uint16_t usR, int mode, int speed, const uint8_t* pColors, uint8_t** pDes,
                     uint32_t* plWidth, uint32_t* plHeight, NIDATA* pNi, long* pStatus);

/* Reduction factor of the working copy. */
int ACDReduceFactor(int lWidth, int lHeight);
/* Drop threshold t of the output kind to (t written back, contrast, L). */
void ACDDropLevel(int speed, int t, int* pT, int* pContrast, int* pL);
/* Cut of the reduced infrared plane from its 256-bin histogram. */
int ACDInfraredCut(const int32_t* pHist);
/* Paper class 0 neutral, 1 red, 2 green, 3 blue. */
int ACDPaperClass(int R, int G, int B);
/* Turns shades of the paper P and paper-black mixtures among the n records
 * gray; returns the paper class, 4 for a paper that is dark or strongly
 * tinted. */
int ACDNeutralisePaperShades(BGPColorInfo* pRecs, int n, const int P[3]);
/* Classes of the records visited (share 2 or more, in order), the mask
 * label (254 when none), and for the dominant colour the red, green and
 * blue share sums and the first class (0 none). */
struct ACDClasses {
  int label = 254;
  bool labelTaken = false;
  int first = 0;
  int64_t share6 = 0;
  int64_t sum[3] = {0, 0, 0};
};
void ACDClassify(BGPColorInfo* pRecs, int n, const int P[3], int paperClass, ACDClasses* pOut);
/* Up to five detected colours of a family (0 red, 1 green, 2 blue) into
 * the list; 0 when none qualifies. */
int ACDSelectFamily(const BGPColorInfo* pRecs, int n, int family, DropColorEntry* pList);
/* The line test: d of the line through paper P and colour Q (|d| < 30
 * holds). */
int ACDLineTest(const int P[3], const int Q[3]);

#endif
