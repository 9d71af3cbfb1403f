/*
 * labels.h - connected-component labelling of byte images
 *
 *   Map             imgLabelMapInit, imgLabelMapFree
 *   Labelling       imgLabelComponents (pixels equal to a value, 8-connected),
 *                   imgLabelRuns (runs with or without given bits)
 *   Neighbours      imgDirectionFromOffset, imgNeighbourOffsets
 *
 * imgLabelComponents numbers the components 1..n in raster order of their
 * first pixels; the record of component k is second[k] (record 0 is not
 * used) and secondCount is n. imgLabelRuns keeps its regions in first
 * (runs carrying the bits, labels from 1) and second (runs without them,
 * labels from 0x50000000); a record carries its label, which after merges
 * no longer follows its position. Results: 0, -4001 memory, -4003 a null
 * pointer or a size that is not positive or does not fit.
 */
#ifndef OV_TOOLKIT_LABELS_H
#define OV_TOOLKIT_LABELS_H

#include <cstdint>

#define IMG_RUNS_WITH_BITS 0x00000001
#define IMG_RUNS_WITHOUT_BITS 0x50000000
#define IMG_RUN_LABEL_WITHOUT 0x50000000

struct imgComponent {
  int32_t label;
  int32_t xmin, ymin;
  int32_t xmax, ymax;  /* pixel labeller only */
  int32_t width, height;
  int32_t count;
  int32_t firstX, firstY;  /* pixel labeller only */
};

struct imgLabelMap {
  imgComponent* first;
  int32_t firstCount;
  int32_t firstCapacity;
  imgComponent* second;
  int32_t secondCount;
  int32_t secondCapacity;
  int32_t* labels;  /* width x height, 0 = unlabelled */
  int32_t width;
  int32_t height;
};

int imgLabelMapInit(imgLabelMap* map, int width, int height);
void imgLabelMapFree(imgLabelMap* map);
int imgLabelComponents(const uint8_t* image, int width, int height, uint8_t value, imgLabelMap* map);
int imgLabelRuns(const uint8_t* image, int width, int height, uint32_t flags, uint8_t bits, imgLabelMap* map);

/* Direction 0..7 (clockwise from the upper left) of a neighbour offset;
 * 8 for (0, 0). */
int imgDirectionFromOffset(int dx, int dy);
void imgNeighbourOffsets(int32_t stride, int32_t offsets[8]);

#endif
