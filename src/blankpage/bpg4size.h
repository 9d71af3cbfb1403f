/*
 * bpg4size.h - the G4-size criterion of blank-page detection
 *
 *   statistics2          blank when a T.6 coding of the binarised page would
 *                        be smaller than OutImage.RefBlankSize
 *   BPStatistics2        the same on a page view (gray or 1-bit)
 *   BPG4SizeEstimate     the size estimate itself, for tests and the block
 *   blank_page2          the criterion's block in the main and IR methods
 *   BPSmallImageRule     pixel-count rule for pages under 200 x 100
 *   BPSmallThreshold     its pixel limit from the caller's threshold
 *   BPDumpInputBlank     the "BPInput_blank" dump of a blank page
 *
 * Size estimate: ((g4Code + 24) >> 3) + 187 bytes, g4Code being the code
 * bits of the page (no end-of-line codes, no fill), 24 the end-of-block code
 * and 187 a fixed file overhead. Counting stops once the reference is
 * passed; a reference under 187 is never reached and skips counting.
 */
#ifndef OV_BLANKPAGE_BPG4SIZE_H
#define OV_BLANKPAGE_BPG4SIZE_H

#include <cstdint>

#include "blankpage/bpimage.h"
#include "orvane.h"

/* src: 8-bit gray with *w bytes per row, or for mode 1 a 1-bit page (set
 * bit white) with rows of InImage.BytesPerLine bytes. 1 blank, 0 not. */
unsigned int statistics2(const uint8_t* src, const uint64_t* w, const uint64_t* h, int resolution, int mode,
                         NIDATA* pNi);
unsigned int BPStatistics2(const BPPage& page, int resolution, int mode, const NIDATA* pNi);

/* The estimate for a page under a reference size: 190 without counting when
 * the reference is under 187 or the page has no row. *thBin receives the
 * binarisation threshold when not null. */
uint32_t BPG4SizeEstimate(const BPPage& page, uint32_t refBlankSize, int* thBin);

/* The block of the main (name "blank_page2") and IR ("blank_page_IR")
 * methods: 1 blank, 0 not blank, 2 out of memory, 3 mode error. x is the
 * small-image threshold on the scale 0.5 - TH / 200. */
int blank_page2(const BPPage& page, int resolution, int mode, NIDATA* pNi, double x, const char* name,
                int pageNumber);

/* Pixel limit of the small-image rule: w x h when x is exactly 1, else
 * (2 x x x w x h truncated to an unsigned integer, 0 when negative) / 100. */
uint64_t BPSmallThreshold(double x, uint64_t w, uint64_t h);
/* 1 when the minority of the page's 0/1 matrix is at most the limit. */
int BPSmallImageRule(const BPPage& page, uint64_t rthreshold);

/* Dump of the input under "BPInput_blank_<n>.tif" (only with image dumps on)
 * and its log line. */
void BPDumpInputBlank(const BPPage& page, int resolution, int pageNumber, const char* baseName);
void BPDumpInput(const BPPage& page, int resolution, const char* baseName, int pageNumber);

#endif
