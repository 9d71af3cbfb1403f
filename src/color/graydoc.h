/*
 * graydoc.h - document-mode gray enhancement
 *
 *   GrayDocument       gray or colour page -> stretched 8-bit gray page,
 *                      with black- and white-page recognition
 *   GrayDocumentRows   the same over source rows at a given line distance
 *   GrayDocLevels      the level search alone, on a 256-bin histogram
 *   GrayDocSCurve      the fixed S-shaped contrast curve of the default mode
 *   GrayCopyRows       plain gray copy of a gray or 24-bit page read at a
 *                      line distance (the frame's colour-filter codes)
 */
#ifndef OV_COLOR_GRAYDOC_H
#define OV_COLOR_GRAYDOC_H

#include <cstdint>

#include "orvane.h"

extern const unsigned char GrayDocSCurve[256];

/* Outcomes of the level search. */
enum { GD_TONE = 0, GD_BLACK = 1, GD_WHITE = 2 };

/* Highlight and shadow of a page from its histogram (bin counts), the exact
 * sum of its gray values and its pixel count (not 0). percent and gamma as
 * GrayDocument takes them (low 16 bits), backgroundLevel the record's
 * OutImage.Gray.BackgroundLevel. Returns GD_TONE with both points set, or
 * GD_BLACK / GD_WHITE for a uniform result. */
int GrayDocLevels(const uint64_t hist[256], uint64_t sum, uint64_t pixels, long percent, long gamma,
                  long autocontrast, uint8_t backgroundLevel, int* pHighlight, int* pShadow);

/* src: InImage.Pixel x InImage.Line pixels, rows back to back (8-bit gray
 * when InImage.BitsPerPixel is below 24, else colour); dst: Pixel x Line
 * bytes, may be src for gray input. 0, -4001 when the gray copy of a colour
 * page cannot be had, -4003 for a null argument or an empty page. */
long GrayDocument(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long percent, int Brightness,
                  int Contrast, long gamma, long autocontrast);

/* As GrayDocument, the source rows lineDistance bytes apart (at least the
 * packed row length); the output stays packed. */
long GrayDocumentRows(const unsigned char* src, uint64_t lineDistance, unsigned char* dst, NIDATA* pNi,
                      long percent, int Brightness, int Contrast, long gamma, long autocontrast);

/* Packed 8-bit copy of the page the record describes (8-bit rows copied,
 * 24-bit pixels reduced by OutImage.Gray.ColorFilter: 0 luminance, 2 byte 1,
 * 3 byte 2, other byte 0), source rows lineDistance bytes apart. Writes
 * OutImage.ImageWidth / ImageHeight. 0, or -4003 for a null argument, a
 * depth other than 8 and 24 or a line distance below the packed row. */
long GrayCopyRows(unsigned char* dst, const unsigned char* src, uint64_t lineDistance, NIDATA* pNi);

#endif
