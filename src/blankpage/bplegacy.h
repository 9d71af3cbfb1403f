/*
 * bplegacy.h - legacy blank-page method of the customer-model path
 *
 *   blank_page     quadrant transition criteria, then a block-binarised
 *                  code-bit count on a copy reduced to about 200 dpi
 *   statistics     the code-bit count and its decision
 *   BPStatisticsCount   the count alone (tests)
 *   DoG4Coding     T.4 code lengths over the content box (kept, unused)
 *
 * Results of blank_page: 1 blank, 0 not blank, 2 out of memory, 3 mode
 * error; -4007 for a missing page or a zero size.
 */
#ifndef OV_BLANKPAGE_BPLEGACY_H
#define OV_BLANKPAGE_BPLEGACY_H

#include <cstdint>

#include "orvane.h"

/* mode: 1, 8, 24, or 32 laid out by InImage.ScanMode (8 or 16). Rows lie
 * bytesPerLine apart (at least the packed row). */
int blank_page(const uint8_t* data, uint64_t bytesPerLine, uint64_t width, uint64_t high, uint16_t resolution,
               int mode, NIDATA* pNi, double user, double gamma);

/* image: packed 8-bit *w x *h. 1 blank, 0 not blank (also when memory runs
 * out: nothing then speaks for a blank page). */
int statistics(const uint8_t* image, const uint64_t* w, const uint64_t* h, int resolution, int mode);

/* g4Code of statistics for an image (after its block binarisation); -1 when
 * memory runs out. */
int64_t BPStatisticsCount(const uint8_t* image, uint64_t w, uint64_t h);

/* Pieces of the method, named for their tests. */
struct BPLegacyParams {
  int no_check, h_ref, w_ref, area;
};
BPLegacyParams BPLegacyParameters(int resolution);
/* Reduction factor of stage 2: 0 for none (up to 200 dpi). */
int BPLegacyReduction(int resolution);
uint64_t BPStatisticsBlockSide(uint64_t w, uint64_t h);
int BPStatisticsDecision(uint64_t w, uint64_t h, int64_t g4Code);

/* Modified-Huffman code bits of the rows istr..iend, columns jstr..jend of
 * a 0/1 byte image (1 black). */
uint64_t DoG4Coding(const uint8_t* image, uint64_t width, uint64_t high);

#endif
