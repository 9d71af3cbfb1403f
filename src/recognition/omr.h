/*
 * omr.h - optical-mark form correction
 *
 *   Template        OMRReadTemplate, OMRWriteTemplate, OMRFreeMarkAreas,
 *                   OMRFreePickPoints
 *   Cell redraw     OMRRemapCell, OMRRemapCellFloat, OMRSplatCell
 *   Correction      OMRCorrectMain, OMRPrepareGray, OMRFindMarks,
 *                   OMRLabelComponents, OMRFilterComponents, OMROrderMarks,
 *                   OMRMapPoints, OMRBuildGrid, OMRDarkCoreFilter
 *
 * A form's template is a small text file: the corrected page's size, the
 * reference points of its printed marks ("sort"), pick points whose
 * "number" is the smallest mark size, and the mark areas. The correction
 * finds the solid marks on a scan, fits the perspective between the four
 * corner marks and the first four reference points, confirms the others
 * and redraws the page cell by cell in the template's geometry.
 *
 * Results: 0, -1 malformed template, -4001 memory, -4002 not supported or
 * not found, -4003 bad value, -4005 no marks, -4008 template missing.
 */
#ifndef OV_RECOGNITION_OMR_H
#define OV_RECOGNITION_OMR_H

#include <cstdint>

#include "frame/log.h"

/* "0:[unit:line] ..." lines of the form correction, at level 1. */
#define OMR_LOG(fmt, ...)                                                                            \
  do {                                                                                               \
    if (nDebugLevel != 0)                                                                            \
      DebugLogPrintf(1, "", "", "%d:[%s:%d] " fmt, 0, __FILE_NAME__, __LINE__ __VA_OPT__(, ) \
                     __VA_ARGS__);                                                                   \
  } while (0)

struct OMRPickPoint {
  int32_t x0, y0, x1, y1;
  int32_t x, y;
  int32_t number;
  OMRPickPoint* next;
};

/* A mark area (its "range" box, its "pos" entries as children), a pos entry,
 * the correction's search region or a mark found on the page. */
struct OMRNode {
  int32_t x0, y0, x1, y1;
  int32_t cx, cy;
  OMRNode* next;
  OMRNode* child;
};

struct OMRSortPoint {
  int32_t x, y;
};

/* One entry of the labelling's component table. */
struct OMRComponent {
  int32_t parent;
  int32_t count;
  int64_t minX, minY, maxX, maxY;
};

/* A mark-table point. */
struct OMRPoint {
  int32_t x, y;
};

/* ---- template ---- */
/* The mark list is built when both mark pointers are given, the pick list
 * when both pick pointers are; *minNumber is set to 0 by the caller. */
int OMRReadTemplate(const char* path, int* fullWidth, int* fullHeight, OMRNode** markHead, OMRNode** markTail,
                    OMRPickPoint** pickHead, OMRPickPoint** pickTail, OMRSortPoint** sort, int* sortCount,
                    int* minNumber);
/* Orders the boxes of the areas it writes (x0 <= x1, y0 <= y1) in place. */
int OMRWriteTemplate(const char* path, int fullWidth, int fullHeight, OMRNode* marks, const OMRPickPoint* picks,
                     const OMRSortPoint* sort, int sortCount);
/* Release a list built by the reader (mark areas with their pos entries). */
void OMRFreeMarkAreas(OMRNode* head);
void OMRFreePickPoints(OMRPickPoint* head);

/* ---- cell redraw ---- */
/* Corners: source TL, TR, BL, BR then output TL, TR, BL, BR (x, y each).
 * The source is pixel x line pixels of 1 (mode 2) or 3 (mode 4) packed
 * bytes. -4002 for another mode. */
int OMRRemapCell(const uint8_t* src, int pixel, int line, uint8_t mode, int reserved, int sTLx, int sTLy, int sTRx,
                 int sTRy, int sBLx, int sBLy, int sBRx, int sBRy, int dTLx, int dTLy, int dTRx, int dTRy, int dBLx,
                 int dBLy, int dBRx, int dBRy, uint8_t** out, int outWidth, int outHeight);
int OMRRemapCellFloat(const uint8_t* src, int pixel, int line, uint8_t mode, int reserved, int sTLx, int sTLy,
                      int sTRx, int sTRy, int sBLx, int sBLy, int sBRx, int sBRy, int dTLx, int dTLy, int dTRx,
                      int dTRy, int dBLx, int dBLy, int dBRx, int dBRy, uint8_t** out, int outWidth, int outHeight);
/* Adds bilinear splats into values (1 or 3 doubles a pixel) and weights. */
int OMRSplatCell(const uint8_t* src, int pixel, int line, uint8_t mode, int reserved, int sTLx, int sTLy, int sTRx,
                 int sTRy, int sBLx, int sBLy, int sBRx, int sBRy, int dTLx, int dTLy, int dTRx, int dTRy, int dBLx,
                 int dBLy, int dBRx, int dBRy, double* values, double* weights, int outWidth, int outHeight);

/* A page as the redraw reads it: rows of stride bytes, bpp bytes a pixel,
 * the colour (or gray) bytes from offset. */
struct OMRSource {
  const uint8_t* data;
  int64_t stride;
  int bpp;
  int offset;
  int channels; /* 1 gray, 3 colour */
};
/* OMRRemapCell over any source layout; writes channels bytes a pixel. */
int OMRRemapCellFrom(const OMRSource& src, int pixel, int line, const int s[8], const int d[8], uint8_t* out,
                     int outWidth, int outHeight);

/* ---- correction ---- */
/* scanMode 2, 4, 8 or 16 tells where the colour bytes lie; 0 takes the
 * bytes a pixel from bytesperline / pixel (4 bytes: colour bytes first). */
int OMRCorrectMain(const uint8_t* pSrc, int resolution, int direction, int pixel, int line, int bytesperline,
                   void** out, int* outWidth, int* outHeight, const char* templatePath, long* pStatus,
                   int scanMode = 0);
/* The work image and its threshold. colorOffset is the first colour byte of
 * a pixel of bpp 3 or 4 bytes. */
int OMRPrepareGray(const uint8_t* pSrc, int pixel, int line, int bytesperline, int bpp, int direction, int half,
                   uint8_t* work, int* workWidth, int* workHeight, uint8_t* threshold, int colorOffset = 0);
/* Marks are appended to region's children. Returns the components kept,
 * or -4005 when the page needs more labels than the table holds. */
int OMRFindMarks(uint8_t* work, int32_t* labelRow, OMRComponent* table, int64_t tableCapacity, int workWidth,
                 int workHeight, int threshold, int half, OMRNode* region, int minSize);
/* The next free label, or -1 when the table is full. */
int OMRLabelComponents(const uint8_t* image, OMRComponent* table, int32_t* labelRow, int workHeight, int workWidth,
                       int half, int threshold, int64_t tableCapacity);
int OMRFilterComponents(OMRComponent* table, int entries, int minSize);
int OMROrderMarks(const OMRNode* regions, OMRPoint* table, int capacity, int steps);
/* -4005 when the corners give no perspective (coincident or collinear). */
int OMRMapPoints(const int32_t tx[4], const int32_t ty[4], const int32_t sx[4], const int32_t sy[4], const double* x,
                 const double* y, double* outX, double* outY, int count);
int OMRBuildGrid(int width, int height, const OMRPoint* marks, const double* mappedX, const double* mappedY,
                 int count, const OMRSortPoint* sort, int sortCount, OMRPoint** grid, int* gridCount,
                 int* columns = nullptr);
void OMRDarkCoreFilter(uint8_t* image, uint8_t* second, int width, int height, int n, int threshold);

#endif
