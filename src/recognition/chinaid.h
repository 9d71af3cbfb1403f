/*
 * chinaid.h - is a scan a Chinese resident identity card
 *
 *   DetectChinaIDCardMain    1 front or rear side (upright or turned), 0 not
 *   ChinaIDProxySize         the size of the measuring proxy
 *   VNColor2Gray             weighted or single-channel gray of 3-byte pixels
 */
#ifndef OV_RECOGNITION_CHINAID_H
#define OV_RECOGNITION_CHINAID_H

#include <cstdint>

#include "orvane.h"

/* 1 card, 0 not; -4003 bad input, -4002 scan mode not 2 or 4, -4001 no
 * memory. Rows are packed (pixel or 3 x pixel bytes). The status is not
 * written here. */
int DetectChinaIDCardMain(const char* pSrc, int pixel, int line, uint16_t xres, long* pStatus, NIDATA* pNi);

/* Proxy of about 500 pixels on the longer side (truncated). */
void ChinaIDProxySize(int pixel, int line, int* pWidth, int* pHeight);

int VNColor2Gray(uint8_t* pDst, const uint8_t* pSrc, int wR, int wG, int wB, int bitsPerPixel, int filter,
                 int pixels, int lines);

#endif
