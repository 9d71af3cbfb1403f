/*
 * colorrules.h - per-pixel colour dropout and keep rules
 *
 *   DropOutGray, KeepOnGray        colour page -> 8-bit gray, one colour
 *                                  dropped (or one custom colour kept)
 *   DropOutBW, KeepOnBW            the same to 1 bit per pixel
 *   MultiDropOutGray, MultiDropOutBW
 *                                  one custom colour of a list dropped
 *   RGBToHSV, BuildHsvRange, hsvRange
 *                                  hue, saturation, value on a 1536-step
 *                                  hue circle and the ranges built on it
 *   CRPercentHSV, CRInHueWindow    the percent HSV of the tolerance rules
 *   CRColorToGray, CRColorToBW     plain conversions of 24- and 32-bit pages
 *                                  read at a line distance
 */
#ifndef OV_COLOR_COLORRULES_H
#define OV_COLOR_COLORRULES_H

#include <cstdint>

#include "orvane.h"

#pragma pack(push, 1)
typedef struct {
  uint16_t wHueStart;
  uint16_t wHueEnd;
  uint8_t bySatStart;
  uint8_t bySatEnd;
  uint8_t byValueStart;
  uint8_t byValueEnd;
} hsvRange;
#pragma pack(pop)

void RGBToHSV(uint8_t r, uint8_t g, uint8_t b, int* h, int* s, int* v);
void BuildHsvRange(uint8_t r, uint8_t g, uint8_t b, uint8_t tol, hsvRange* range);
bool CRMatchesRange(const hsvRange& range, int h, int s, int v);

/* Percent hue 0..360, saturation and value 0..100. */
void CRPercentHSV(int r, int g, int b, int* h, int* s, int* v);
/* Whether a pixel of percent hue h and saturation s lies in the tolerance
 * window of reference hue href with tolerance t. A pixel without
 * saturation has no hue and lies in no window. */
bool CRInHueWindow(int h, int s, int href, int t);

/* Gray rules: dst holds InImage.Pixel x OutImage.ImageHeight bytes; 0. */
long DropOutGray(const unsigned char* src, unsigned char* dst, NIDATA* pNi);
long KeepOnGray(const unsigned char* src, unsigned char* dst, NIDATA* pNi);
long MultiDropOutGray(const unsigned char* src, unsigned char* dst, NIDATA* pNi, const DropColorEntry* entry);
/* Black-and-white rules: dst holds OutImage.BW.BytesPerLine x
 * OutImage.ImageHeight bytes; 0, or -4001 when the work image cannot be
 * had (dst untouched). */
long DropOutBW(const unsigned char* src, unsigned char* dst, NIDATA* pNi);
long KeepOnBW(const unsigned char* src, unsigned char* dst, NIDATA* pNi);
long MultiDropOutBW(const unsigned char* src, unsigned char* dst, NIDATA* pNi, const DropColorEntry* entry);

/* Plain conversions of the page InImage describes (8, 24 or 32 bits, the
 * pad byte first for mode 16), rows lineDistance bytes apart: packed gray
 * by OutImage.Gray.ColorFilter (0 luminance, 2 byte 1, 3 byte 2, other byte
 * 0), or 1 bit per pixel by a threshold on the byte or luminance of a
 * filter (1, 2, 3 or 0), fill bits from the fill value. 0 or -4003. */
long CRColorToGray(unsigned char* dst, const unsigned char* src, uint64_t lineDistance, NIDATA* pNi);
long CRColorToBW(unsigned char* dst, const unsigned char* src, uint64_t lineDistance, const NIDATA* pNi,
                 uint32_t lines, uint32_t outBytes, uint32_t threshold, uint32_t fill, uint32_t filter);

#endif
