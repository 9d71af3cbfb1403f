/*
 * bptransition.h - quadrant transition criteria of the legacy blank-page method
 *
 *   gray, color                       first stage of blank_page: 0 not blank,
 *                                     1 blank candidate, 2 out of memory
 *   GrayCountTransitionNumber,        one quadrant of the page: 0 not blank,
 *   ColorCountTransitionNumber        1 nothing found (or view released),
 *                                     2 the row view could not be made
 *   BPBitTest, BPBitTest2             one-bit tests kept with the unit
 *
 * Images are packed: rows of width (gray) or 3 x width (colour) bytes.
 */
#ifndef OV_BLANKPAGE_BPTRANSITION_H
#define OV_BLANKPAGE_BPTRANSITION_H

#include <cstdint>

int gray(const uint8_t* image, uint64_t width, uint64_t high, int resolution, int mode, int no_check, int h_ref,
         int w_ref, double user, double gamma, double threshold, int area);
int color(const uint8_t* image, uint64_t width, uint64_t high, int resolution, int mode, int no_check, int h_ref,
          int w_ref, double user, double gamma, double threshold, int area);

int GrayCountTransitionNumber(const uint8_t* image, uint64_t width, uint64_t high, int background, int limit_point,
                              int gray_point, int cordMode, int user_define, double line, int no_check1, int back,
                              int h_ref, int w_ref, int area, int jump, int64_t istr, int64_t iend, int64_t jstr,
                              int64_t jend, int free);
int ColorCountTransitionNumber(const uint8_t* image, uint64_t width, uint64_t high, int background, int limit_point,
                               int color_point, int cordMode, int user_define, double line, int no_check1, int back,
                               int h_ref, int w_ref, int area, int jump, int64_t istr, int64_t iend, int64_t jstr,
                               int64_t jend, int free);

int BPBitTest(uint8_t byte, int n);
int BPBitTest2(uint8_t byte, int n);

#endif
