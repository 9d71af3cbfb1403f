/*
 * aostroke2.h - second-generation stroke helpers and the connecting tracers
 *
 *   Copying        CopyStroke, CopyStrokeEx
 *   Orientation    AssignStroke, AssignStrokeOri, FirstCheckConnectOri
 *   Corners        strokePointCheck
 *   Tracers        strokeConnectByUnClock, strokeConnectByUnClockEx,
 *                  StrokeDecomposeMaxDist
 *   Filing         AOFileStrokeRange, AOFitLineRange
 *   Geometry       AOChordDeviation, AOChordsParallel, AOLongerSlantedSet,
 *                  AOCompareDescending, AOPassThrough, AONoResult
 *
 * They work on the AOStroke and AOWord records (aostroke.h) and are kept
 * beside the extraction; nothing in the library calls them yet. Edge maps
 * hold 255 at cells not yet traced and 128 at traced ones; the tracers mark
 * a chain's start 60 and a start that led nowhere 20.
 */
#ifndef OV_ORIENTATION_AOSTROKE2_H
#define OV_ORIENTATION_AOSTROKE2_H

#include <cstdint>

#include "orientation/aostroke.h"

/* The row and column histograms of strokeConnectByUnClock: a chain ends
 * when it would span more rows or columns. */
#define AO_CHAIN_SPAN 50

/* Copies count points, the box, type, slant and count. */
void CopyStroke(AOStroke* dst, const AOStroke* src);
/* Points start..end of `points` to the front of stroke, with their box, then
 * AssignStroke. end < start (or a range outside the point slots) copies
 * nothing and leaves count 0. */
void CopyStrokeEx(AOStroke* stroke, const AOStroke* points, int start, int end);
void AssignStroke(AOStroke* stroke, int maxRow, int maxCol, int minRow, int minCol, int count, int pos);
/* slant = row difference over column difference of two points, and type. */
void AssignStrokeOri(AOStroke* stroke, int pos);
/* 1 when point pos may stay inside the stroke, 0 when it should be cut. */
int strokePointCheck(const AOStroke* stroke, int pos);
/* 1 when cos^2 of the angle between (r2 - r1, c2 - c1) and (r4 - r3, c4 - c3)
 * is at least threshold; 0 also for a zero vector. */
int FirstCheckConnectOri(int r1, int c1, int r2, int c2, int r3, int c3, int r4, int c4, double threshold);

/* Traces the chain of 255-cells of the edge map (columns x rows cells, row
 * stride `stride`) from (row, col): 0 no stroke, 1 one stroke, 2 the chain
 * was cut and its rest set back to 255. */
int strokeConnectByUnClock(uint8_t* edgeMap, int row, int col, int columns, int rows, int stride, AOStroke* stroke);
/* Traces from (row, col) into strokes[strokesSoFar], joining the chain to an
 * earlier stroke whose last point it touches: 1 new stroke, 0 joined or
 * nothing traced. The patch has the edge map's layout. */
int strokeConnectByUnClockEx(const uint8_t* patch, uint8_t* edgeMap, int row, int col, int columns, int rows,
                             int stride, AOStroke* strokes, int strokesSoFar, AOWord* word);
/* Every 255-cell in row order through strokeConnectByUnClockEx; strokes of
 * more than one point are kept, at most AO_STROKE_MAX (the array's size). */
void StrokeDecomposeMaxDist(const uint8_t* patch, uint8_t* edgeMap, AOStroke* strokes, int* count, AOWord* word,
                            int columns, int rows, int stride);

/* AOFileStroke over the points start..end (moved to the front, profiles
 * re-based on the point before start); the best stroke of its kind is the
 * one with more points (the later one on equal counts). 0, or -1. */
int AOFileStrokeRange(AOStroke* stroke, int start, int end, int maxRow, int maxCol, int minRow, int minCol,
                      int count, int reserved, AOWord* word, int patchWidth, int penWidth);
/* AOFitLine over the points start..end. */
int AOFitLineRange(const AOStroke* stroke, int start, int end, double* slope, double* intercept);

/* |(a - e)(d - g) - (b - g)(c - e)| */
int64_t AOChordDeviation(int a, int b, int c, int d, int e, int g);
/* 1 when the chords (first to last point) have cos^2 of their angle above 0.7. */
int AOChordsParallel(const AOStroke* s1, const AOStroke* s2);
const AOStroke* AOLongerSlantedSet(const AOStroke* set1, int count1, const AOStroke* set2, int count2);
/* qsort comparator of unsigned 32-bit values, largest first. */
int AOCompareDescending(const void* a, const void* b);
const void* AOPassThrough(const void* p, int n);
int AONoResult();

#endif
