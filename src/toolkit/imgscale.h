/*
 * imgscale.h - scaling and quarter turns of the img kit, with colour-mode
 *              conversion in the same pass
 *
 *   Scaling         imgScaleNearest, imgScaleBilinear
 *   Quarter turns   imgRotate90 (clockwise), imgRotate180,
 *                   imgRotate270 (counter-clockwise)
 *
 * Modes: 2 gray, 4 R G B, 8 R G B pad, 16 pad R G B; packed rows. Gray of
 * a colour pixel is (10 R + 19 G + 3 B) >> 5. The scalers never write the
 * pad byte of a 32-bit destination; the turns write 0 from a 24-bit source
 * and carry the pad byte over from a 32-bit one.
 *
 * Output: the scalers need out (-4003 when null); a null *out is allocated
 * zero-filled (FreeMemory), a given *out is written. The turns work in
 * place when out is null or *out is the source (equal modes only),
 * allocate a null *out and otherwise write into *out. A given *out that
 * shares bytes with the source (other than the turns' in-place form) is
 * refused. Results: 0; -4003 a mode outside 2, 4, 8, 16, a gray source
 * with a colour destination, a null pointer, a size that is not positive
 * or does not fit, an overlapping output, or different modes in place;
 * -4001 memory.
 */
#ifndef OV_TOOLKIT_IMGSCALE_H
#define OV_TOOLKIT_IMGSCALE_H

#include <cstdint>

int imgScaleNearest(const uint8_t* src, int width, int height, int srcMode, int dstWidth, int dstHeight, int dstMode,
                    uint8_t** out);
/* 7-bit weights per axis, corner-aligned, the last columns and rows
 * repeating the source's last. */
int imgScaleBilinear(const uint8_t* src, int width, int height, int srcMode, int dstWidth, int dstHeight, int dstMode,
                     uint8_t** out);
int imgRotate90(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out);
int imgRotate180(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out);
int imgRotate270(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out);

#endif
