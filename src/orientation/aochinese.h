/*
 * aochinese.h - stroke-based orientation of Chinese characters
 *
 *   Recogniser    AOChineseProc, AOChinesePrepare, AOChineseCutCharacter,
 *                 AOChinesePenWidth, AORenderRotatedPatch, AOChineseRelease,
 *                 AOLinearTable, AOProductTable          (aochinese.cpp)
 *   Extraction    AOExtractStrokes, AOTraceSlanted, AOFindEndLinks
 *                                                        (aostrokeextract.cpp)
 *   Decision      StrokeProc, AOTurnStrokes, AOJudgeTurn (aostrokejudge.cpp)
 *
 * A third recogniser beside the contour-position templates and the shape
 * models, which nothing in the library calls yet: every character of a tile
 * is cut from the page as a small upright black-and-white patch (0 ink, 255
 * paper, 128 outside the page), broken into horizontal, vertical, rising and
 * falling strokes, the ends of the slanted strokes are linked to the straight
 * strokes they meet, and the stroke layout is judged in the four quarter
 * turns of the patch; each recognised turn adds 3 votes to one of the bins
 * 0, 90, 180 and 270 of the page's vote array.
 *
 * Planes of the work buffer (side D, row stride D): plane 0 the patch (with
 * the end-link scratch window to its right), plane 1 handed on but not read,
 * plane 2 (10 D x D bytes) the nine maps of the extraction.
 */
#ifndef OV_ORIENTATION_AOCHINESE_H
#define OV_ORIENTATION_AOCHINESE_H

#include <cstdint>

#include "orientation/aoengine.h"
#include "orientation/aostroke.h"

/* Patch cells. */
#define AO_CELL_INK 0
#define AO_CELL_OUTSIDE 128
#define AO_CELL_PAPER 255

/* Limits of a character that is analysed: patch sides (with the two further
 * rows and columns) below AO_CHINESE_MAX_SIDE, runs below AO_PEN_RUNS. */
#define AO_CHINESE_MAX_SIDE 200
#define AO_PEN_RUNS 100
#define AO_PEN_DEFAULT 30

/* Preparation failures. */
#define AO_CHINESE_NO_LINEAR (-1000)
#define AO_CHINESE_NO_PRODUCT (-2000)
#define AO_CHINESE_NO_MASK (-3000)
#define AO_CHINESE_NO_GRAY (-4000)
#define AO_CHINESE_NO_WORK (-5000)

/* The stop of AOChineseProc: a bin holding more than this ends the run. */
#define AO_CHINESE_STOP_VOTES 95

/* The working set of one AOChineseProc call. */
typedef struct {
  const uint8_t* gray; /* working gray image (the input or grayCopy) */
  char* grayCopy;      /* owned copy for 1-bit and colour input */
  int64_t rowLength;   /* bytes per row of the working image */
  int64_t rows;
  double angle;        /* reduced angle, degrees */
  int32_t R, K;
  int32_t D;
  int64_t* linear;     /* sinT (K), cosT (K), rowT (rows + 1) */
  int64_t** product;   /* 129 x 256 */
  uint8_t* work;       /* 12 x D x D */
  int32_t rowOffset, columnOffset;
  double lineAngle;
} AOChineseWork;

/* One cut character: patch size, origin, threshold. */
typedef struct {
  int32_t width, height; /* W', H' */
  int64_t x0, y0;
  int32_t threshold;
} AOChinesePatch;

int32_t AOChineseProc(const char* image, int rowOffset, int columnOffset, void* reservedPointer,
                      const AOContourList* contours, int width, int height, int bytesPerLine, double lineAngle,
                      int pixelKind, int reservedInt, int32_t* votes);

int AOChinesePrepare(AOChineseWork* work, const char* image, int rowOffset, int columnOffset,
                     const AOContourList* contours, int width, int height, int bytesPerLine, double lineAngle,
                     int pixelKind);

/* 1 with the patch rendered into plane 0, 0 when the contour is passed over
 * (too elongated, no point on the page, beyond the limits). */
int AOChineseCutCharacter(AOChineseWork* work, const AOContour* contour, AOChinesePatch* patch);

/* The character's pen width; the thirds marks go into the word. -1 when a
 * run reaches AO_PEN_RUNS or the patch is larger than 256 x 256. */
int AOChinesePenWidth(const char* patch, int width, int height, int stride, AOWord* word);

void AORenderRotatedPatch(const AOChineseWork* work, const AOChinesePatch* patch, char* plane);

void AOChineseRelease(AOChineseWork* work);

void AOLinearTable(int64_t* table, int64_t count, int64_t step);
void AOProductTable(int64_t** rowsOfTable, int count, int n);

/* The reduced angle: lineAngle - 270 from 270 on. */
double AOChineseReducedAngle(double lineAngle);

/* Turned box of a contour in page coordinates (top, bottom, left, right)
 * with the 1024-scaled cosine and sine; false for an empty contour. */
bool AOChineseTurnedBox(const AOContour* contour, int rowOffset, int columnOffset, double lineAngle,
                        int64_t* top, int64_t* bottom, int64_t* left, int64_t* right);

/* ---- extraction ---- */

/* Strokes of the patch into strokes[0 ..] (an array of AO_STROKE_MAX); the
 * count into *strokeCount. Always 0. */
int AOExtractStrokes(char* patch, char* maps, AOStroke* strokes, int* strokeCount, AOWord* word,
                     int W, int H, int D, int penWidth, int characterIndex);

/* The maps of a patch as the extraction sees them (for tests): the nine
 * planes EL, ET, EB, ELL, EUL, RH, RV, RR, RF of H rows, stride D. */
enum { AO_MAP_EL, AO_MAP_ET, AO_MAP_EB, AO_MAP_ELL, AO_MAP_EUL, AO_MAP_RH, AO_MAP_RV, AO_MAP_RR, AO_MAP_RF };
void AOBuildStrokeMaps(const uint8_t* patch, uint8_t* maps, int W, int H, int D);

/* The link byte of one end of a slanted stroke. */
void AOFindEndLinks(const uint8_t* patch, const uint8_t* RH, const uint8_t* RV, const uint8_t* RR, const uint8_t* RF,
                    int D, int W, int H, const AOStroke* strokes, int j, const AOStroke* stroke, int endRow,
                    int endCol, int windowTop, int windowLeft, int windowRows, int windowCols, uint8_t* linkByte,
                    uint8_t* scratch);

/* ---- decision ---- */

int32_t StrokeProc(char* patch, char* otherPlane, char* maps, int patchWidth, int patchHeight, int stride,
                   int penWidth, int W, int H, int D, AOWord* word, int32_t* result, int characterIndex);

void AOTurnStrokes(const AOStroke* strokes, AOStroke* turnedStrokes, const AOWord* word, AOWord* turnedWord,
                   int strokeCount, int reserved, int width);

/* Index of the result array that turn q answering angle X votes for: the
 * page angle (90 q + X) mod 360, entry k standing for (360 - 90 k) mod 360. */
int AOTurnVoteIndex(int q, int X);

int AOJudgeTurn(const AOStroke* strokes, const AOWord* word, int strokeCount, int A, int B, int turnIndex,
                int32_t* angle);

#endif
