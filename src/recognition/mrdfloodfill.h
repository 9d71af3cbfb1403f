/*
 * mrdfloodfill.h - 8-connected components of the zone reader's ink
 *
 *   Records      MRDComponent, MRDComponentList, MRDFloodFillContext
 *   Labelling    MRDFloodFillCreate, MRDFloodFillLabel, MRDFloodFillRelease
 *   Unused       MRDFloodFillTest, MRDComponentMoveToFront,
 *                MRDComponentFirstPixel
 *
 * Provisional labels are given per run; the label map ends up holding each
 * component's smallest provisional label, and components are numbered 1..count
 * in raster order of their first run.
 */
#ifndef OV_RECOGNITION_MRDFLOODFILL_H
#define OV_RECOGNITION_MRDFLOODFILL_H

#include <cstdint>

struct MRDComponent {
  int32_t label;       /* the value the label map holds for its pixels */
  int32_t pixelCount;
  int32_t left, top, right, bottom;
  int32_t width, height;
  int32_t prev, next;  /* list links (table indices, 0 = none) */
};

struct MRDComponentList {
  int32_t head, tail;  /* table indices, 0 = empty */
};

struct MRDFloodFillContext {
  MRDComponent* pComponents; /* capacity records; index 0 holds none */
  MRDComponentList used, freeList;
  int32_t capacity;
  int32_t count;
  int32_t* pLabels;          /* W x H, 0 background */
  int32_t* pParent;          /* provisional label -> an equivalent smaller one */
  int32_t* pNumber;          /* provisional representative -> component number */
  int32_t width, height;
};

/* 0, or -4001 (logged, everything released); -4003 for a size below 1. */
int MRDFloodFillCreate(MRDFloodFillContext* ctx, int width, int height);
/* Labels the pixels whose byte ANDed with mask is non-zero. 0, or -4003
 * when the context was made for another size or the image is missing. */
int MRDFloodFillLabel(MRDFloodFillContext* ctx, const uint8_t* image, int width, int height, uint8_t mask);
void MRDFloodFillRelease(MRDFloodFillContext* ctx);

int MRDFloodFillTest(const uint8_t* gray, int width, int height);
void MRDComponentMoveToFront(MRDFloodFillContext* ctx, int32_t index, MRDComponentList* from,
                             MRDComponentList* to);
void MRDComponentFirstPixel(int32_t* col, int32_t* row, const MRDComponent* comp, const MRDFloodFillContext* ctx);

#endif
