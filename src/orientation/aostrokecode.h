/*
 * aostrokecode.h - stroke codes, class types and debug sketches
 *
 *   Codes          AOStrokeCode, AssignCodeOri, OnlyStrokeIntegrate,
 *                  StrokeIntegrate, CrossTemplate (AOCodeTemplate)
 *   Measures       CheckOverlap, strokeAnalysis, strokeAnalysisEx,
 *                  FindClassType, TakePStrokeCheck, AOCutStrokeTail,
 *                  AOVerticalMeetsRising, StrokeAnalysis
 *   Sketches       DrawStrokeSection, AODrawMatchBox, AODrawStrokeSketch,
 *                  AOStrokeCodeReset
 *
 * A template-based reading of a character from its strokes: pairs of strokes
 * forming a typical junction become codes whose bits say on which side of
 * the junction each stroke lies. Nothing in the library calls these yet.
 * The sketches are image dumps into the debug folder, made only while image
 * dumps are on.
 */
#ifndef OV_ORIENTATION_AOSTROKECODE_H
#define OV_ORIENTATION_AOSTROKECODE_H

#include <cstdint>

#include "orientation/aostroke.h"

typedef struct {
  uint8_t flags;  /* code bits of the pair */
  uint8_t mark;   /* 255: slot not filled */
  uint8_t row, col; /* the junction */
  uint8_t kind;   /* 1 stroke pair, 0 the falling-stroke code */
  int32_t weight; /* 30, 40 or 50 */
  uint8_t maxRow, maxCol, minRow, minCol; /* box of the pair */
} AOStrokeCode;

typedef struct {
  uint8_t code;
  int32_t value;
} AOCodeTemplate;

/* Code bits of a stroke seen from the point (row, col). */
#define AO_CODE_RIGHT 1
#define AO_CODE_RISING_LEFT 2
#define AO_CODE_ABOVE 4
#define AO_CODE_FALLING_LEFT 8
#define AO_CODE_LEFT 16
#define AO_CODE_RISING_RIGHT 32
#define AO_CODE_BELOW 64
#define AO_CODE_FALLING_RIGHT 128
#define AO_CODE_CROSS 0x62

void AssignCodeOri(int row, int col, int maxRow, int maxCol, int minRow, int minCol, AOStrokeCode* code, int kind);
/* 1 when the boxes share at least one row and one column. */
int CheckOverlap(const AOStroke* s1, const AOStroke* s2);
/* 1 and the inner point farthest from the chord (points on the box count a
 * fifth more), or 0 when every inner point lies on the chord. */
int strokeAnalysis(const AOStroke* stroke, int* index);
int strokeAnalysisEx(const AOStroke* stroke, int* index, int pos);
/* 0, 1 (vertical partner), 3 (falling partner) or 5 (a falling stroke's
 * down-left partner); the partner's position in the array. */
int FindClassType(const AOStroke* stroke, const AOStroke* strokes, int n, int* partner);
int TakePStrokeCheck(const AOStroke* stroke, int width, int height);
/* Codes of the stroke set into codes[0..capacity-1] (one slot stays for the
 * end mark); the number written goes to *codeCount. */
int OnlyStrokeIntegrate(const AOStroke* strokes, int* count, AOStrokeCode* codes, int capacity, int* codeCount,
                        int width, int height);
int StrokeIntegrate(int reserved, const uint8_t* patch, const AOStroke* strokes, int* count, AOStrokeCode* codes,
                    int capacity, int* codeCount, int width, int height);
/* 1 when an entry of code 0x62 exists (its value added to values[index]). */
int CrossTemplate(const AOCodeTemplate* templates, int n, int index, int32_t* values);
/* 2 when the tail from the paper change near pos was painted 255 in the
 * target, else 0. */
int AOCutStrokeTail(const uint8_t* patch, uint8_t* target, const AOStroke* stroke, int reserved1, int reserved2,
                    int stride, int* pos);
int AOVerticalMeetsRising(const AOStroke* strokes, const AOWord* word, int n);
/* Direction codes 30, 60, 90, 120 of the 255-pixels. 0, -2 memory, -4. */
int StrokeAnalysis(const uint8_t* image, uint8_t* out, int width, int height, int stride);

void DrawStrokeSection(const uint8_t* patch, const uint8_t* mask, int width, int height, int stride);
void AODrawMatchBox(const uint8_t* patch, int top, int left, int bottom, int right, int width, int height, int stride,
                    int mode, int colour);
void AODrawStrokeSketch(const uint8_t* patch, const AOStroke* strokes, int n, int width, int height, int stride,
                        int number, int mode);
/* Releases the sketch images and clears the code flag. */
void AOStrokeCodeReset();

#endif
