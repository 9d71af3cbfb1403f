/*
 * bpmain.h - main and infrared blank-page methods
 *
 *   blank_page_main       histogram peaks, backing removal and information
 *                         areas on a copy reduced to about 50 dpi
 *   blank_page_main_IR    the same, helped by an infrared plane
 *   BPMainParameters      thresholds derived from TH and the resolution
 *   BPIRThreshold         the infrared level above which a pixel is paper
 *   main_page_count, ir_page_count   dump counters of the two methods
 *
 * Results: 1 blank, 0 not blank, 2 out of memory and 3 mode error (G4-size
 * criterion and unknown pixel layouts), -4000 no usable histogram or no page
 * left after trimming, -4001 a work buffer could not be had, -4007 empty
 * page or resolution under 50 dpi.
 */
#ifndef OV_BLANKPAGE_BPMAIN_H
#define OV_BLANKPAGE_BPMAIN_H

#include <cstdint>

#include "orvane.h"

extern int32_t main_page_count;
extern int32_t ir_page_count;

struct BPMainParams {
  int TransitionTH;
  int InfoEdgeTH;
  int AreaTH;
  int ThresholdOfGradation;
  int DensityScale;
  int MaxInfoPoints;
  int MinWidth;
  int TwentyMM;
};

BPMainParams BPMainParameters(double TH, int32_t width, int32_t height, int32_t resolution, uint16_t xres);

/* Rows of 8-bit gray, 24-bit R,G,B or 32-bit pixels (InImage.ScanMode 8 or
 * 16) lie bytesPerLine apart (at least the packed row); 1-bit rows likewise,
 * set bit black. */
int blank_page_main(const uint8_t* data, int32_t bytesPerLine, int32_t width, int32_t height, int32_t resolution,
                    uint8_t mode, NIDATA* pNi, double TH);
/* The infrared plane has irWidth x irHeight bytes, rows irWidth apart;
 * irBytesPerLine is not read. */
int blank_page_main_IR(const uint8_t* data, int32_t bytesPerLine, int32_t width, int32_t height,
                       const uint8_t* irData, int32_t irBytesPerLine, int32_t irWidth, int32_t irHeight, double TH,
                       int32_t resolution, uint8_t mode, NIDATA* pNi);

/* IRThreshold of a reduced infrared plane of n pixels (the histogram is
 * taken over the first n - 1). */
int BPIRThreshold(const uint8_t* ri, uint64_t n);

/* Helpers kept with the unit; nothing calls them. */
int BPIntLess(int a, int b);
int BPIntDiff(int a, int b);
int BPAlwaysOne();

#endif
