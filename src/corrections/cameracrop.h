/*
 * cameracrop.h - camera-photo crop and deskew: shared routines and the
 *                geometry kit of the module
 *
 *   Photo methods   CropDeskewForCameraFindArea (projection),
 *                   CropDeskewForCameraFindArea2 (band), CDFCFillEdge;
 *                   orientation seam CDFCOrientation
 *   Shared          CDFCColor2Gray, CDFCDeskewOnly, CDFCMinFirst
 *   Geometry        CDFCFitLine, CDFCLineAngle, CDFCFitSamples,
 *                   CDFCTraceContour, CDFCTraceAllContours, CDFCWarpQuad
 *
 * A photograph of a document becomes an upright, cropped document image.
 * The rotation works in 11-bit fixed point with bilinear weights; the
 * tracers follow the boundary of the 255 region of an 8-bit image into a
 * mark image (255 = not reached, else the boundary's label). Positions
 * outside an image count as background.
 */
#ifndef OV_CORRECTIONS_CAMERACROP_H
#define OV_CORRECTIONS_CAMERACROP_H

#include <cstdint>

#include "orvane.h"

/* The orientation engine as the photo method calls it; the default is
 * AOP_Main. Tests replace it to answer a known angle. */
typedef long (*CDFCOrientationFn)(const uint8_t* image, int width, int height, int xRes, int pixelCode,
                                  int bytesPerRow, int reserved, int mode, int areaLeft, int areaTop, int areaRight,
                                  int areaBottom, int exclLeft, int exclTop, int exclRight, int exclBottom,
                                  double* pDegree);
extern CDFCOrientationFn CDFCOrientation;

/* Upright, cropped document out of a photo of iW x iH pixels (8- or 24-bit
 * by InImage.BitsPerPixel). *ucppDesImg receives a new block (FreeMemory):
 * 3 bytes per pixel (OutMode 4), 4 for OutMode 8 or 16 on entry, 1 for
 * 8-bit input (OutMode 2). */
int CropDeskewForCameraFindArea(const uint8_t* pSrc, int iW, int iH, uint16_t usR, uint8_t** ucppDesImg,
                                uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNi);

/* The band method: the document window on a larger proxy, the angle in
 * 0.2-degree steps within 4.8 degrees of the engine's, the crop, then
 * CDFCFillEdge on the rotated crop. The output keeps the photo's depth (3
 * bytes per pixel for 24-bit, 1 for 8-bit); OutMode ends as
 * InImage.ScanMode and InImage.Pixel / Line / BytesPerLine describe the
 * image handed to CDFCFillEdge. The ninth argument has no effect. */
int CropDeskewForCameraFindArea2(const uint8_t* pSrc, int iW, int iH, uint16_t usR, uint8_t** ucppDesImg,
                                 uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNi, int64_t unused);

/* Crops an upright width x height image (InImage.BitsPerPixel 8 or 24) to
 * the region of the colour at its centre, into des (at least width x height
 * pixels); the crop size goes to *desW, *desH. */
int CDFCFillEdge(const uint8_t* src, int width, int height, uint16_t usR, uint8_t* des, uint32_t* desW,
                 uint32_t* desH, NIDATA* pNi);

/* Reduction factor of the proxy: the shorter side / 300, at least 1, and
 * 10 once it would pass 20. */
int CDFCScaleRatio(int width, int height);

int CDFCColor2Gray(uint8_t* dst, const uint8_t* src, int a, int b, int c, NIDATA* pNi);
/* Rotates src into the output box (first column and row, box width and
 * height) by angle radians; type 1 gray, 3 or 4 colour. */
int CDFCDeskewOnly(const uint8_t* src, uint64_t srcWidth, uint64_t srcHeight, int firstColumn, int firstRow,
                   int boxWidth, int boxHeight, uint8_t* dst, double angle, int type, int offsetX, int offsetY,
                   NIDATA* pNi);
int CDFCMinFirst(int32_t* values);

/* mode 1 x on y, 2 y on x, 3 the better of both. */
int CDFCFitLine(const int32_t* x, const int32_t* y, int count, double* a, double* b, double* c, int mode,
                int64_t* quality);
int CDFCLineAngle(double* angle, double a, double b);
int CDFCFitSamples(const uint8_t* x, const uint8_t* y, int stride, int count, double* slope, double* intercept);
int CDFCTraceContour(const uint8_t* image, int width, int height, int startX, int startY, uint8_t* mark,
                     int32_t* count, int32_t* length);
int CDFCTraceAllContours(const uint8_t* image, int width, int height, int startX, int startY, uint8_t* mark,
                         int32_t* count, int32_t* length);
/* Corners (x0, y0) top left, (x1, y1) top right, (x2, y2) bottom left,
 * (x3, y3) bottom right onto a 1172 x 1046 RGB image; the source is
 * srcWidth x InImage.Line pixels of InImage.BitsPerPixel 24. */
int CDFCWarpQuad(const uint8_t* src, int srcWidth, int unused, uint16_t resolution, int32_t x0, int32_t x1, int32_t x2,
                 int32_t x3, int32_t y0, int32_t y1, int32_t y2, int32_t y3, uint8_t** out, uint32_t* outWidth,
                 int32_t* outHeight, NIDATA* pNi);

#endif
