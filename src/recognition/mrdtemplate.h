/*
 * mrdtemplate.h - the zone reader's line templates and template method
 *
 *   Templates        QUIL_GEO_POINT, MRDLineTemplate, MRDLineTemplateSet,
 *                    MRDTemplateCreate, MRDTemplateFree
 *   Measures         MRDEstimateCharPitch, MRDDetectDocumentLetter
 *   Method           MRDMethodTemplate
 *
 * A template is a comb for one line length (44, 36 or 30 characters) and one
 * overall length in pixels: where character centres stand and where no ink
 * may stand. The method slides the combs whose pitch fits the measured pitch
 * along the gap mask and confirms the best offsets by reading the first
 * letter of the zone.
 */
#ifndef OV_RECOGNITION_MRDTEMPLATE_H
#define OV_RECOGNITION_MRDTEMPLATE_H

#include <cstdint>

#include "recognition/mrdresult.h"

#define MRD_GAP 128

struct QUIL_GEO_POINT {
  int32_t x, y;
};

struct MRDLineTemplate {
  int32_t* NoCharRoundAddress;
  QUIL_GEO_POINT* NoCharRoundPoint;
  int32_t NoCharRoundSize;
  int32_t* CharRoundAddress;
  QUIL_GEO_POINT* CharRoundPoint;
  int32_t CharRoundSize;
  int32_t TemplateLength;
  int32_t CharPitch;
};

struct MRDLineTemplateSet {
  int32_t count44, count36, count30;
  MRDLineTemplate family44[88];
  MRDLineTemplate family36[72];
  MRDLineTemplate family30[60];
};

/* The set must start cleared. 0, or -4001 (arrays made so far stay). */
int MRDTemplateCreate(MRDLineTemplateSet* set);
int MRDTemplateFree(MRDLineTemplateSet* set);

/* Pitch from the gap runs of up to three rows (negative rows skipped). The
 * mask's height is given too, so no row outside it is read. */
int MRDEstimateCharPitch(const uint8_t* mask, int width, int height, int row1, int row2, int row3, int32_t* pitch);

/* 1 P, 2 V, 3 A/C/I into *code; other letters leave it. */
int MRDDetectDocumentLetter(const uint8_t* gray, int width, int height, int left, int top, int right, int bottom,
                            uint8_t* code);

/* 0 with the cells written, -4002 when no template fits, -4003 for unusable
 * arguments. */
int MRDMethodTemplate(const uint8_t* mask, const uint8_t* gray, int width, int height, int centre1, int centre2,
                      int centre3, int top1, int bottom1, int top2, int bottom2, int top3, int bottom3,
                      const MRDLineTemplateSet* set, MRDLine* lines, const uint8_t* thirdLine, uint8_t letterCode,
                      int32_t anchor);

#endif
