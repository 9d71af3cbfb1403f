/*
 * g4encode.h - CCITT T.6 (G4) coding of black-and-white pages
 *
 *   SaveBWToG4Tiff     code a 1-bit page and hand the code back in place of
 *                      the page: raw G4 or a one-strip G4 TIFF file image
 *
 * Source pages: rows BytesPerLine apart, first pixel in the most significant
 * bit, a set bit is white.
 */
#ifndef OV_BLANKPAGE_G4ENCODE_H
#define OV_BLANKPAGE_G4ENCODE_H

#include <cstdint>

#include "orvane.h"

/* Largest output whose size fits the record's three G4 size bytes. */
constexpr uint32_t G4_MAX_OUTPUT_SIZE = 0xFFFFFF;

/* Codes the w x h page (*pWidth, *pHeight; both may point into a packed
 * record) as asked by pNi->OutImage.BW.Compression (1 TIFF, 2 raw G4).
 * On success *pDes holds a new block from AllocateMemory with the output,
 * the block it held before (normally SrcBWRawData itself) has been released,
 * and the output size is in the record's G4 size bytes.
 * Results: 0; -4002 for another compression value; -4003 for a null pointer,
 * a width or height of 0 or above 2^31 - 1, or BytesPerLine below
 * ceil(w / 8) or above 2^31 - 1; -4001 when memory runs out or the output
 * would be 16 MiB or more. On failure the page, *pDes and the record are as
 * they were. */
int32_t SaveBWToG4Tiff(const char* SrcBWRawData, const uint32_t* pWidth, const uint32_t* pHeight,
                       uint32_t BytesPerLine, uint32_t Xresolution, uint32_t Yresolution,
                       NIDATA* pNi, char** pDes);

#endif
