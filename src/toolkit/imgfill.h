/*
 * imgfill.h - masked-pixel fill and typed-plane smoothing of the img kit
 *
 *   Fill            imgFillMaskedPixels
 *   Smoothing       imgSmoothPlane121
 *
 * imgFillMaskedPixels replaces every pixel marked in the mask (non-zero
 * byte) by the mean of the nearest unmarked pixels straight up, down, left
 * and right, each weighted by the sum of the other three distances. Modes:
 * 2 and 4 one byte per pixel, 8 bytes 0-2 of four, 16 bytes 1-3 of four;
 * others are refused with -4003.
 *
 * imgSmoothPlane121 smooths a plane of IMG_ELEMENT_* elements with the
 * [1 2 1] x [1 2 1] kernel, renormalised where the edge cuts it, in 32-bit
 * integer arithmetic. out null or *out == plane: in place; *out another
 * plane: the result goes there; *out null: a new plane is returned there
 * (FreeMemory) and the source serves as the second buffer of the passes.
 * Results: 0, -4001 memory, -4003 a type or mode outside the set, a null
 * pointer, sizes below 2 (smoothing) or not positive (fill), a negative
 * pass count.
 */
#ifndef OV_TOOLKIT_IMGFILL_H
#define OV_TOOLKIT_IMGFILL_H

#include <cstdint>

#define IMG_ELEMENT_U8 1
#define IMG_ELEMENT_U8_ALT 0x10000001
#define IMG_ELEMENT_S16 2
#define IMG_ELEMENT_U16 0x10000002
#define IMG_ELEMENT_S32 3
#define IMG_ELEMENT_S32_ALT 0x10000003
#define IMG_ELEMENT_S64 4
#define IMG_ELEMENT_S64_ALT 0x10000004
#define IMG_ELEMENT_F32 5
#define IMG_ELEMENT_F64 6

int imgFillMaskedPixels(uint8_t* image, const uint8_t* mask, int width, int height, int mode);
int imgSmoothPlane121(void* plane, int width, int height, int passes, int32_t elementType, void** out);

#endif
