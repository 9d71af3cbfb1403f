/*
 * scaling.h - resize of 8-, 24- and 32-bit images with colour-mode change
 *
 *   OVScaling     nearest neighbour (method 1), nearest with rounding (2),
 *                 bilinear with 11-bit weights (3); 32-bit pixels may become
 *                 24-bit RGB on the way (destination mode 4)
 *
 * Modes are the OV_MODE_* codes: 2 gray, 4 RGB, 8 RGB + pad, 16 pad + RGB.
 * A null *dst is allocated here (dstBytesPerLine x dstHeight, zero-filled,
 * released with FreeMemory). Results: 0, -1006 bits per pixel not 8, 24 or
 * 32, -1007 a 32-bit mode pair that cannot be converted or an image that
 * cannot be read or written as described, -1012 memory exhausted.
 */
#ifndef OV_TOOLKIT_SCALING_H
#define OV_TOOLKIT_SCALING_H

#include <cstdint>

int OVScaling(const unsigned char* src, int srcWidth, int srcHeight, int srcBytesPerLine, int srcMode, char** dst,
              int dstWidth, int dstHeight, int dstBytesPerLine, int dstMode, int bitsPerPixel, int method);

#endif
