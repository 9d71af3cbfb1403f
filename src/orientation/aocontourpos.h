/*
 * aocontourpos.h - the contour-position recogniser of the orientation engine
 *
 *   Outline        NormaliseContourOutline, ComputeDepthProfiles,
 *                  ClassifyDepthProfile
 *   Templates      ContourTemplate, ContourTemplateTable,
 *                  AOContourPathFromCentres, MatchContourTemplate,
 *                  GetContourTemplateTable, BuildContourTemplateTable
 *   Recognition    RecognizeContourPosition, CheckFiveShapeUpright,
 *                  CheckFiveShapeTurned
 *
 * A glyph's outer contour is turned into its text line, scaled into a 0..99
 * square and filled up to an outline of unit steps; four depth profiles (the
 * glyph's top profile seen from each side) and their classes choose which
 * templates to try. A template is a chain of 21 checkpoints along an upright
 * sample outline; an outline matches when it reaches them in order without
 * leaving the corridors between them. paths[0] holds the upright chain,
 * paths[1] the same turned by 180 degrees, so one outline tests both ways.
 *
 * The table keeps per template only its weight, name and 21 checkpoint
 * centres (contour_templates_data.cpp, made by tools/aotrain); target boxes,
 * corridors and the terminator are derived when the table is built.
 */
#ifndef OV_ORIENTATION_AOCONTOURPOS_H
#define OV_ORIENTATION_AOCONTOURPOS_H

#include <cstdint>

#include "orientation/aoengine.h"

#define AO_CONTOUR_TEMPLATES 61
#define AO_CONTOUR_CHECKPOINTS 21 /* centres 0..20; 20 repeats 0 */
#define AO_CONTOUR_PATH_LENGTH 22 /* and the terminator */
#define AO_CONTOUR_MAX_POINTS 1000
#define AO_CONTOUR_MAX_OUTLINE 19602
#define AO_DEFERRED_MAX 100

/* Profile classes. */
#define AO_CLASS_OTHER 0
#define AO_CLASS_OPEN 1
#define AO_CLASS_SHALLOW 16
#define AO_CLASS_FLAT 48
#define AO_CLASS_APEX 256

typedef struct {
  int32_t targetMinX[AO_CONTOUR_PATH_LENGTH];
  int32_t targetMaxX[AO_CONTOUR_PATH_LENGTH];
  int32_t targetMinY[AO_CONTOUR_PATH_LENGTH];
  int32_t targetMaxY[AO_CONTOUR_PATH_LENGTH];
  int32_t corridorMinX[AO_CONTOUR_PATH_LENGTH];
  int32_t corridorMaxX[AO_CONTOUR_PATH_LENGTH];
  int32_t corridorMinY[AO_CONTOUR_PATH_LENGTH];
  int32_t corridorMaxY[AO_CONTOUR_PATH_LENGTH];
} ContourTemplatePath;

/* Paths 2 and 3 of the record never carry data and are left out. */
typedef struct {
  int32_t weight;
  char name[52];
  ContourTemplatePath paths[2];
} ContourTemplate;

typedef struct {
  ContourTemplate templates[AO_CONTOUR_TEMPLATES];
} ContourTemplateTable;

/* The stored form of one template. */
typedef struct {
  int32_t weight;
  const char* name;
  uint8_t centres[AO_CONTOUR_CHECKPOINTS][2]; /* (x, y), 0..99 */
} ContourTemplateSeed;

extern const ContourTemplateSeed kContourTemplateSeeds[AO_CONTOUR_TEMPLATES];

/* Table positions of the templates the rules address. */
enum {
  AO_T_NUM_2_ARIAL = 0, AO_T_NUM_3_ARIAL, AO_T_NUM_4_ARIAL, AO_T_NUM_5_ARIAL, AO_T_NUM_7_ARIAL,
  AO_T_NUM_2_TIMES, AO_T_NUM_3_TIMES, AO_T_NUM_4_TIMES, AO_T_NUM_5_TIMES, AO_T_NUM_7_TIMES,
  AO_T_NUM_1_MICR, AO_T_NUM_2_MICR, AO_T_NUM_3_MICR, AO_T_NUM_4_MICR, AO_T_NUM_5_MICR, AO_T_NUM_6_MICR,
  AO_T_NUM_7_MICR, AO_T_NUM_8_MICR, AO_T_NUM_9_MICR,
  AO_T_ENG_A_ARIAL, AO_T_ENG_C_ARIAL, AO_T_ENG_E_ARIAL, AO_T_ENG_F_ARIAL, AO_T_ENG_G_ARIAL, AO_T_ENG_J_ARIAL,
  AO_T_ENG_K_ARIAL, AO_T_ENG_L_ARIAL, AO_T_ENG_M_ARIAL, AO_T_ENG_R_ARIAL, AO_T_ENG_T_ARIAL, AO_T_ENG_W_ARIAL,
  AO_T_ENG_A_TIMES, AO_T_ENG_C_TIMES, AO_T_ENG_E_TIMES, AO_T_ENG_F_TIMES, AO_T_ENG_G_TIMES, AO_T_ENG_J_TIMES,
  AO_T_ENG_K_TIMES, AO_T_ENG_L_TIMES, AO_T_ENG_M_TIMES, AO_T_ENG_R_TIMES, AO_T_ENG_T_TIMES, AO_T_ENG_W_TIMES,
  AO_T_ENG_a_ARIAL, AO_T_ENG_e_ARIAL, AO_T_ENG_f_ARIAL, AO_T_ENG_h_ARIAL, AO_T_ENG_k_ARIAL, AO_T_ENG_m_ARIAL,
  AO_T_ENG_r_ARIAL, AO_T_ENG_t_ARIAL, AO_T_ENG_y_ARIAL,
  AO_T_ENG_a_TIMES, AO_T_ENG_e_TIMES, AO_T_ENG_f_TIMES, AO_T_ENG_h_TIMES, AO_T_ENG_k_TIMES, AO_T_ENG_m_TIMES,
  AO_T_ENG_r_TIMES, AO_T_ENG_t_TIMES, AO_T_ENG_y_TIMES
};

/* Turns, scales and resamples an outer contour. 1 accepted (n, sw, sh
 * written), 0 skipped: no points, more than 1000, a shape the filter
 * refuses, a null argument, or an outline that would pass the 19602
 * entries of outX/outY (nothing is then written past either buffer). */
int NormaliseContourOutline(const AOContour* contour, int32_t a, int32_t* rotX, int32_t* rotY, int32_t* outX,
                            int32_t* outY, int32_t* pN, int32_t* pSw, int32_t* pSh);

/* depth[0..3] = depthTop, depthBottom, depthLeft, depthRight (11 each). */
void ComputeDepthProfiles(const int32_t* outX, const int32_t* outY, int32_t n, int32_t sw, int32_t sh,
                          int32_t* depthTop, int32_t* depthBottom, int32_t* depthLeft, int32_t* depthRight);
int32_t ClassifyDepthProfile(const int32_t* depth);

/* Both paths of a template from its 21 centres (20 repeating 0). */
void AOContourPathFromCentres(const uint8_t centres[AO_CONTOUR_CHECKPOINTS][2], ContourTemplatePath* upright,
                              ContourTemplatePath* turned);

/* 1 when the closed outline passes every checkpoint of the path in order. */
int32_t MatchContourTemplate(const int32_t* xs, const int32_t* ys, int32_t count, const ContourTemplatePath* path);

/* Mode 0 get (building on first use; null when the build failed), 1 free,
 * others the current pointer. */
ContourTemplateTable* GetContourTemplateTable(int32_t mode);
int32_t BuildContourTemplateTable(ContourTemplateTable** table);

/* 0 when a vote was added (or a bin passed the threshold), 1 when none. */
int32_t RecognizeContourPosition(int32_t lineAngle, int32_t upBin, int32_t downBin, const AOComponent* components,
                                 int32_t count, int32_t threshold, int32_t* outX, int32_t* outY, int32_t* rotX,
                                 int32_t* rotY, const ContourTemplateTable* table, int32_t* votes);

/* The rule row (1..35) that tries the template at a table position; 0 for
 * none. */
int32_t AOContourTemplateRow(int32_t index);

/* One rule of a row on a normalised outline: up 1 the upright rule, 0 the
 * turned one. depth: top, bottom, left, right profiles; classes likewise. */
int32_t AOContourRuleHolds(int32_t row, int32_t up, const int32_t* const depth[4], const int32_t classes[4],
                           const int32_t* xs, const int32_t* ys, int32_t n);

int32_t CheckFiveShapeUpright(const int32_t* xs, const int32_t* ys, int32_t n);
int32_t CheckFiveShapeTurned(const int32_t* xs, const int32_t* ys, int32_t n);

#endif
