/*
 * aoresolution.h - automatic resolution of a 300-dpi scan
 *
 *   DoAutoResolution   200 dpi for pages at least 157 mm tall, else 300;
 *                      the page resampled linearly and delivered as black
 *                      and white, gray or colour
 *
 * Rows are read packed (width x bytes per pixel). Supported: 8- and 24-bit
 * input to output modes 1, 2 and 4; colour asked of a gray page is copied
 * unchanged at 300 dpi with -4002. Anything else is refused with -4002
 * before anything is allocated or written.
 */
#ifndef OV_ORIENTATION_AORESOLUTION_H
#define OV_ORIENTATION_AORESOLUTION_H

#include <cstdint>

#include "orvane.h"

/* 0, -4001 memory, -4002 not supported (or the gray-to-colour copy),
 * -4003 a bad argument or a size that does not fit, or the code of
 * Color2Gray, OVScaling or Gray2BW. *pStatus receives the chosen
 * resolution, *pOutWidth and *pOutHeight the output size. */
int DoAutoResolution(const char* pSrc, int width, int height, uint16_t xRes, int bitsPerPixel, int curPages,
                     char** pDes, uint32_t* pOutWidth, uint32_t* pOutHeight, uint16_t outMode, NIDATA* pNi,
                     long* pStatus);

#endif
