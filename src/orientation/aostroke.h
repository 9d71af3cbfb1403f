/*
 * aostroke.h - stroke and character records of the stroke-based orientation
 *              path for Chinese characters
 *
 *   Records       AOStroke (one stroke), AOWord (one character)
 *   Initialising  InitialStroke, InitialAOWord
 *   Filing        AOFileStroke (box, bow, slant, bend class, lists, best
 *                 strokes), AOFitLine (least-squares column against row)
 *
 * A character patch is described by an array of strokes and one summary
 * record. Coordinates are patch coordinates (row 0 the top row, column 0 the
 * left column) kept in single unsigned bytes, so patches stay below 256 rows
 * and columns.
 *
 * A stroke's `index` is its slot in its array: AOFileStroke finds the other
 * strokes of the character (for the best-stroke slots) through it. A
 * best-stroke slot holds 0 both when empty and when it names stroke 0; the
 * filing rules look at stroke 0 to tell the two apart.
 *
 * Every append is bounded: a stroke holds AO_STROKE_POINTS points, a list
 * AO_WORD_LIST_MAX indices and an array AO_STROKE_MAX strokes; what does not
 * fit is dropped (logged at debug level 2).
 */
#ifndef OV_ORIENTATION_AOSTROKE_H
#define OV_ORIENTATION_AOSTROKE_H

#include <cstdint>

#define AO_STROKE_POINTS 200     /* point slots of a stroke */
#define AO_STROKE_MAX_COUNT 199  /* most points of a stored stroke */
#define AO_STROKE_MAX 1000       /* strokes of one character */
#define AO_WORD_LIST_MAX 200     /* indices of one stroke list */
#define AO_STROKE_FEATURES 10

/* Stroke kinds (`type`). */
#define AO_STROKE_HORIZONTAL 1
#define AO_STROKE_VERTICAL 2
#define AO_STROKE_RISING 4  /* lower left to upper right */
#define AO_STROKE_FALLING 8 /* upper left to lower right */

/* Link bits: the kind of straight stroke met at an end and its side. */
#define AO_LINK_RIGHT 0x01 /* horizontal stroke on the right */
#define AO_LINK_ABOVE 0x04 /* vertical stroke above */
#define AO_LINK_LEFT 0x10  /* horizontal stroke on the left */
#define AO_LINK_BELOW 0x40 /* vertical stroke below */

/* Kind index of the zone grid and the border counters. */
#define AO_KIND_H 0
#define AO_KIND_V 1
#define AO_KIND_R 2
#define AO_KIND_F 3

/* Border index of the border counters. */
#define AO_BORDER_TOP 0
#define AO_BORDER_BOTTOM 1
#define AO_BORDER_LEFT 2
#define AO_BORDER_RIGHT 3

/* AOFitLine status. */
#define AO_FIT_DONE 0
#define AO_FIT_FLAT 90

typedef struct {
  uint8_t rows[AO_STROKE_POINTS];
  uint8_t cols[AO_STROKE_POINTS];
  uint8_t maxRow, maxCol, minRow, minCol;
  uint8_t type;
  uint8_t startLinks, endLinks;
  int32_t index;
  double slant;
  double bow;
  double bowOffset;
  int32_t bowRow, bowCol, bowIndex;
  uint8_t bendClass;
  int32_t featureRows[AO_STROKE_FEATURES];
  int32_t featureCols[AO_STROKE_FEATURES];
  int32_t featureCount;
  int32_t runLength;
  int32_t leftArea[AO_STROKE_POINTS];
  int32_t rightArea[AO_STROKE_POINTS];
  int32_t topArea[AO_STROKE_POINTS];
  int32_t bottomArea[AO_STROKE_POINTS];
  int32_t leftSteps[AO_STROKE_POINTS];
  int32_t rightSteps[AO_STROKE_POINTS];
  int32_t straightSteps[AO_STROKE_POINTS];
  int32_t thickness[AO_STROKE_POINTS];
  int32_t thickIndex;
  int32_t count;
} AOStroke;

typedef struct {
  int32_t listR1[AO_WORD_LIST_MAX]; /* rising strokes of bend class 1 */
  int32_t countR1;
  int32_t listF1[AO_WORD_LIST_MAX]; /* falling strokes of bend class 1 */
  int32_t countF1;
  int32_t listR[AO_WORD_LIST_MAX]; /* the other rising strokes */
  int32_t countR;
  int32_t listF[AO_WORD_LIST_MAX]; /* the other falling strokes */
  int32_t countF;
  int32_t bestH, bestV, bestR, bestF, bestAll;
  uint8_t zone[3][3][4];  /* [row zone][column zone][kind] */
  uint8_t border[4][4];   /* [top, bottom, left, right][kind] */
  int32_t rowMarks[2];    /* rows above which a third and two thirds of the ink lie */
  int32_t colMarks[2];    /* the same for columns */
} AOWord;

/* Box, kind, bend and bow cleared; minRow and minCol = value (callers pass
 * 200). Link bytes, points and profiles are left as they are. */
void InitialStroke(AOStroke* stroke, int value);

/* List counts and best-stroke slots 0; marks, grid and borders untouched. */
void InitialAOWord(AOWord* word);

/* Finishes a stroke whose points, `type`, `index`, `runLength` and profiles
 * are set: box and count, bow, bowOffset, slant, bend class of a slanted
 * stroke longer than 3 x penWidth, its list and the best-stroke slots.
 * 0, or -1 (nothing changed) for a null record, a count outside
 * 1..AO_STROKE_POINTS or an index outside the stroke array. */
int AOFileStroke(AOStroke* stroke, int maxRow, int maxCol, int minRow, int minCol, int count, int reserved,
                 AOWord* word, int patchWidth, int penWidth);

/* Least-squares slope of column against row over the first count points and
 * its intercept: AO_FIT_DONE, or AO_FIT_FLAT (slope 1000.0, intercept 0)
 * when all rows are equal (or there is no point). */
int AOFitLine(const AOStroke* stroke, int count, double* slope, double* intercept);

/* The word's best-stroke slot of a stroke kind (1, 2, 4, 8), or null. */
int32_t* AOWordBestSlot(AOWord* word, int type);

#endif
