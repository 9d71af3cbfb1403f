/*
 * mrdblock.h - the zone reader's block method: lines and character cells
 *
 *   Profiles        MRDGapClosedProfile, MRDSmoothProfile, MRDFindProfilePeaks
 *   Straightening   MRDStraighten
 *   Spacing         MRDNormalizeCharSpacing
 *   Block method    MRDBlockImagePreprocess
 *
 * Strips are W x H bytes with nothing between rows: black and white (0 paper,
 * 255 ink) and gray. The gap mask marks with 128 the columns without ink
 * inside a line band.
 */
#ifndef OV_RECOGNITION_MRDBLOCK_H
#define OV_RECOGNITION_MRDBLOCK_H

#include <cstdint>

#include "recognition/mrdresult.h"

/* Row profile of bw after closing paper runs shorter than 2 x modalWidth
 * between two ink pixels of a row; the closed image goes into work. */
void MRDGapClosedProfile(const uint8_t* bw, int width, int height, int modalWidth, uint8_t* work, uint32_t* profile);
void MRDSmoothProfile(uint32_t* profile, uint32_t* scratch, int passes, int n);
/* Peaks (at most n) in increasing order. */
void MRDFindProfilePeaks(const uint32_t* profile, int n, int32_t* peaks, int32_t* count);

/* Straightens both strips along two or three baseline curves (W doubles
 * each) with line centres m[]. 0 or -4001. */
int MRDStraighten(uint8_t* bw, uint8_t* gray, int width, int height, int lines, const double* m,
                  const double* const* curves);

int MRDNormalizeCharSpacing(uint8_t* mask, uint8_t* gray, uint8_t* bw, int width, int height, int top1,
                            int bottom1, int top2, int bottom2);

/* The twelve outputs: per line left, right, top, bottom. */
struct MRDLineExtent {
  int32_t* left;
  int32_t* right;
  int32_t* top;
  int32_t* bottom;
};

int MRDBlockImagePreprocess(uint8_t* bw, uint8_t* gray, int width, int height, int modalWidth, int modalHeight,
                            MRDLine* lines, int32_t* left1, int32_t* right1, int32_t* top1, int32_t* bottom1,
                            int32_t* left2, int32_t* right2, int32_t* top2, int32_t* bottom2, int32_t* left3,
                            int32_t* right3, int32_t* top3, int32_t* bottom3, const uint8_t* thirdLine);

#endif
