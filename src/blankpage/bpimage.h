/*
 * bpimage.h - page access and image helpers of blank-page detection
 *
 *   Page access      BPPage, BPMakePage (1-bit, gray, 24-bit, 32-bit by
 *                    InImage.ScanMode; rows bytesPerLine apart)
 *   Reduced copies   BPSubsample (gray anchored at the last row and column,
 *                    1-bit as a 0/255 ink mask from the top-left)
 *   Gray copies      BPPageToGray (a packed 8-bit copy of any page)
 *   0/1 matrices     BPBinaryCount (ones of a page thresholded at 128)
 *
 * Every reader here goes through BPPage, so a page is always read with its
 * own row distance and its own pixel layout: a 32-bit pixel is addressed by
 * the position of its colour bytes, never as three or one byte. Gray is
 * (19595 R + 38470 G + 7471 B) >> 16.
 */
#ifndef OV_BLANKPAGE_BPIMAGE_H
#define OV_BLANKPAGE_BPIMAGE_H

#include <cstdint>

#include "frame/memory.h"
#include "orvane.h"

/* A page as the blank-page methods read it. pixelBytes is 0 for 1-bit
 * pages (set bit black), 1 for gray, 3 or 4 for colour; colour is the
 * offset of R within a pixel. */
struct BPPage {
  const uint8_t* data = nullptr;
  uint64_t stride = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  int pixelBytes = 1;
  int colour = 0;

  const uint8_t* Row(uint64_t y) const { return data + y * stride; }
  /* First colour byte (or the gray byte) of pixel (x, y). */
  const uint8_t* Px(uint64_t x, uint64_t y) const {
    return data + y * stride + x * static_cast<uint64_t>(pixelBytes) + colour;
  }
  bool Bit(uint64_t x, uint64_t y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  uint8_t Gray(uint64_t x, uint64_t y) const;
  bool IsColour() const { return pixelBytes >= 3; }
};

/* Page of `mode` bits (1, 8, 24 or 32; other values as colour laid out by
 * InImage.ScanMode). The row distance is the larger of bytesPerLine and
 * the packed row. Returns false when the layout is unknown (a 32-bit or
 * other colour mode whose ScanMode names no colour layout). */
bool BPMakePage(const void* data, uint64_t bytesPerLine, uint64_t width, uint64_t height, int mode,
                const NIDATA* pNi, BPPage* page);

/* Reduced 8-bit copy with the given step: gray and colour pages give
 * (width / step) x (height / step) gray pixels taken at the last row and
 * column and every step before them (gray pages repeat pixel 1 in pixel 0);
 * 1-bit pages give ((width & ~7) / step) x (height / step) pixels from the
 * top-left, 255 for a set (ink) bit. Null when memory runs out. */
OvBuffer<uint8_t> BPSubsample(const BPPage& page, uint64_t step, uint64_t* outWidth, uint64_t* outHeight);

/* Packed gray copy of a gray or colour page (width bytes per row). */
OvBuffer<uint8_t> BPPageToGray(const BPPage& page);

/* The 0/1 matrix of the small-image rule, counted without being kept:
 * 1 for a set bit of a 1-bit page, a gray value above 128, or an integer
 * mean of R, G, B above 128. */
uint64_t BPBinaryCount(const BPPage& page);

#endif
