/*
 * autocolor.h - colour / non-colour decision
 *
 *   AutoColorRgbToHsv    percent hue (0..360), saturation and value
 *   AutoColorHsvImage    hue/saturation/value image, histograms and the
 *                        page's dominant colour
 *   AutoColorBounds      the detection bounds of a colour threshold
 *   AutoColorDecide      colour or not, by weighted runs of confirmed
 *                        chromatic pixels
 */
#ifndef OV_COLOR_AUTOCOLOR_H
#define OV_COLOR_AUTOCOLOR_H

#include <cstdint>

#include "orvane.h"

struct AutoColorParams {
  int hueTol, svFloor, vHigh, sHigh, sLow, vLow;
};

void AutoColorRgbToHsv(int r, int g, int b, int* h, int* s, int* v);
void AutoColorHsvImage(const unsigned char* src, uint16_t* hsv, const NIDATA* pNi, int* domHue, int* domSat,
                       int* domValue, int bytesPerPixel);
/* The colour threshold in use: colorthreshold when 1..99, else the product
 * setting 8 capped at 117. */
int AutoColorThreshold(long colorthreshold);
AutoColorParams AutoColorBounds(int ct, bool backgroundRelative, int domSat, int domValue);

/* The decision: 1 colour, 0 not colour, -4001 when the work memory cannot
 * be had. Writes the output size for a colour page (and, while debugging,
 * for every page). */
long AutoColorDecide(const unsigned char* src, NIDATA* pNi, long colorthreshold);

#endif
