/*
 * mrdprepare.h - the zone reader's page preparation
 *
 *   Scaling         MRDScaleImage (any resolution to 200 dpi, bilinear)
 *   Binarisation    MRDBinarize (mean of a 100 x 100 window less 25)
 *   Rotation        MRDRotateImage
 *   Preparation     MRDPreprocessImage: gray, black and white, components,
 *                   the zone's edge, turn and skew, the 200-row strips and
 *                   the block method
 *   Unused          MRDRebinarizeCells
 *
 * Images are 8-bit planes (colour: 3 bytes a pixel) with rows back to back.
 */
#ifndef OV_RECOGNITION_MRDPREPARE_H
#define OV_RECOGNITION_MRDPREPARE_H

#include <cstdint>

#include "recognition/mrdresult.h"

#define MRD_STRIP_ROWS 200

/* 0, -4001, -4002 (mode neither 2 nor 4), or -4003 (no page, a resolution
 * of 0, or a 200-dpi size below 2 x 2). *out is a new block. */
int MRDScaleImage(const uint8_t* page, int width, int height, int resolution, uint8_t scanMode, uint8_t** out,
                  int* outWidth, int* outHeight);
int MRDBinarize(const uint8_t* gray, uint8_t* bw, int width, int height);
int MRDRotateImage(const uint8_t* image, uint8_t** out, int width, int height, int* outWidth, int* outHeight,
                   double angle);
int MRDRebinarizeCells(uint8_t* gray, int width, int height, const MRDWorkData* work);

struct MRDFloodFillContext;

/* The edge that holds the zone, from the page's character-sized
 * components: 0 top, 1 left, 2 bottom, 3 right; the skew to rotate by
 * (degrees) and the modal character size, both as seen after the turn that
 * brings the band to the bottom. Small specks are erased from bw on the way
 * (bw may be null). */
struct MRDZoneBand {
  int band;
  double angle;
  int charWidth, charHeight;
  int scores[4];
};
int MRDChooseZoneBand(const MRDFloodFillContext* ff, uint8_t* bw, int width, int height, MRDZoneBand* zone);

/* Passports: only a 200-pixel band along the edges of a page over 400 x 400
 * keeps its ink. */
void MRDClearPageInterior(uint8_t* bw, int width, int height);
/* Adds to a strip's black-and-white image the ink of its gray one by the
 * gray's own local contrast (see mrdprepare.cpp). 0 or -4003. */
int MRDStripInk(const uint8_t* gray, uint8_t* bw, int width, int height);

struct MRDPrepared {
  uint8_t* bwStrip;
  uint8_t* grayStrip;
  int stripWidth, stripHeight;
  uint8_t* rotatedGray;
  int rotatedWidth, rotatedHeight;
};

/* The twelve line positions: for lines 1-3 left, right, top, bottom (top and
 * bottom as rows of the rotated page). */
int MRDPreprocessImage(const uint8_t* scaled, int width, int height, uint8_t scanMode, MRDPrepared* out,
                       MRDWorkData* work, int32_t positions[12], const uint8_t* thirdLine);
void MRDPreparedRelease(MRDPrepared* prepared);

#endif
