/*
 * aoengine.h - the orientation engine: run, tiling, vote decision, tile
 *              threshold, binary map, contours, text-line angle, tile
 *              recognition
 *
 *   Run            AOP_Main (AOP_RunPasses: the passes over a filled context)
 *   Tiling         AOP_TileGrid, AOP_TileGridOverlap
 *   Decision       AOP_VoteDecision, AOP_ResetResults
 *   Threshold      AOP_TileThreshold, AOP_SmoothHistogram, AOP_FindPeaks,
 *                  AOP_PeakExtent, AOP_BinaryMap
 *   Contours       AOP_TraceContour, AOP_PointBox, AOP_ExtractContours,
 *                  AOP_ExtractContoursRows, AOP_ExtractContoursPartial,
 *                  AOP_ReorderEntries
 *   Text line      AOP_TextLineAngle
 *   Tile           AOP_RecognizeTile
 *
 * A page is cut into square tiles of 600 x s pixels, each sampled every s
 * pixels into one 600 x 600 binary map; glyph contours traced there vote,
 * through the recognisers, into 360 one-degree bins (AOVotes) shared by every
 * tile and pass of a run. Angles grow clockwise on the page (y downwards).
 *
 * The run state of the recognisers is process-wide (their result lists and
 * the template table), so AOP_Main holds one process-wide mutex for the whole
 * run: concurrent callers are served one after the other.
 *
 * Work memory comes from AllocateMemoryInternal and is released on every
 * path; the tile array likewise (FreeMemoryInternal).
 */
#ifndef OV_ORIENTATION_AOENGINE_H
#define OV_ORIENTATION_AOENGINE_H

#include <cstdint>

#include "contour/zrtypes.h"

#define AO_MAP_SIZE 600
#define AO_MAP_CELLS (AO_MAP_SIZE * AO_MAP_SIZE)
#define AO_STORE_CAPACITY 360000
#define AO_LIST_CAPACITY 1000
#define AO_MAX_COMPONENTS 1000
#define AO_PROFILE_LENGTH 1200
#define AO_VOTE_BINS 360
#define AO_VOTE_THRESHOLD 60
#define AO_NO_EARLY_STOP 10000000
#define AO_WORK_LARGE 19602
#define AO_WORK_SMALL 1000

/* Pixel codes of the engine. */
#define AO_PIXEL_BW 1
#define AO_PIXEL_GRAY 2
#define AO_PIXEL_RGB 4
#define AO_PIXEL_RGBX 8
#define AO_PIXEL_XRGB 16

/* Engine mode bits. */
#define AO_MODE_NOSTOP 1
#define AO_MODE_AREA 2
#define AO_MODE_EXCLUDE 4
#define AO_MODE_SWEEP 8

/* Tile kinds. */
#define AO_TILE_WHOLE 0
#define AO_TILE_PARTIAL 1
#define AO_TILE_SKIPPED 2

#define AO_BINARYMAP_REFUSED 3

/* A tile that did not end the run (the only failure of the tile step). */
#define AO_TILE_UNDECIDED (-4005)

typedef int32_t AOVotes[AO_VOTE_BINS];

typedef struct {
  ZRPoint* points;
  int32_t count;
  int32_t capacity;
} AOPointStore;

typedef struct {
  ZRPoint* points; /* into the store; the chain ends with its first cell */
  int32_t count;
  int32_t minX, maxX, minY, maxY;
  int32_t centreX, centreY;
  int32_t width, height;
} AOContour;

typedef struct {
  AOContour* items;
  int32_t count;
  int32_t capacity;
} AOContourList;

typedef struct {
  AOContour* contour;
  uint8_t reserved[8];
  int32_t holes;
  int32_t width, height;
  int32_t minX, maxX, minY, maxY;
  int32_t centreX, centreY;
} AOComponent;

/* The glyph candidate of an outer contour with `holes` holes inside its
 * box: its box and centre copied, the reserved bytes zero. */
inline AOComponent AOComponentOf(AOContour* contour, int32_t holes) {
  AOComponent comp{};
  comp.contour = contour;
  comp.holes = holes;
  comp.width = contour->width;
  comp.height = contour->height;
  comp.minX = contour->minX;
  comp.maxX = contour->maxX;
  comp.minY = contour->minY;
  comp.maxY = contour->maxY;
  comp.centreX = contour->centreX;
  comp.centreY = contour->centreY;
  return comp;
}

typedef struct {
  AOContour* outer;
  int32_t holeCount;
  AOContour* holes[20];
} AOGlyphContours;

typedef struct {
  int32_t left, top, right, bottom;
  int32_t centreX, centreY;
  int32_t kind;
  int32_t shift;
  int32_t thresholdLow, thresholdHigh;
  int32_t histogram[256];
} AOTile;

typedef struct {
  const uint8_t* image;
  int32_t width, height, bytesPerRow, xRes, pixelCode;
  int32_t scale;
  int32_t areaLeft, areaTop, areaRight, areaBottom;
  int32_t exclLeft, exclTop, exclRight, exclBottom;
  int32_t minSize, maxSize;
  int32_t voteThreshold;
  AOPointStore store;
  AOContourList outers;
  AOContourList holes;
  uint8_t* visited;
  int32_t offsets[8];
  uint8_t* map;
  int32_t lineAngle;
  AOComponent* components;
  int32_t* projection;
  int32_t* profile;
  int32_t profileLength;
  void* templateTable;
  int32_t* workLarge[2];
  int32_t* workSmall[2];
  AOGlyphContours* glyphs;
  int32_t componentCount; /* of the last tile: components, glyphs */
  int32_t glyphCount;
  int32_t* votes;
  double* degree;
  int32_t* success;
  int32_t reserved;
  AOTile* tiles;
  int32_t tileCount;
  int32_t tileIndex;
  int32_t low, high;
  uint8_t polarity;
} AOTileContext;

/* The run: 0, -4001 when work memory cannot be had, -4003 for a null image
 * or result. *pDegree: whole degrees 0..359, -1.0 undecided, 0.0 after a
 * failure. */
long AOP_Main(const uint8_t* image, int width, int height, int xRes, int pixelCode, int bytesPerRow, int reserved,
              int mode, int areaLeft, int areaTop, int areaRight, int areaBottom, int exclLeft, int exclTop,
              int exclRight, int exclBottom, double* pDegree);

/* The passes of a run over a filled context (tiles built, votes as they
 * are): first pass, inverted pass, sweeps with mode bit 8. 1 when a tile
 * ended the run, else 0. */
int AOP_RunPasses(AOTileContext* ctx, int mode);

/* The run's least and greatest glyph size in map cells (1 mm and 15 mm at
 * the page's resolution). */
void AOP_GlyphSizeLimits(int xRes, int32_t* minSize, int32_t* maxSize);

/* Work buffers of a run's context (maps, store, lists, arrays), zero-filled;
 * 0 or -4001 (nothing kept). AOP_FreeContext releases them and the tiles. */
int AOP_AllocContext(AOTileContext* ctx);
void AOP_FreeContext(AOTileContext* ctx);

int AOP_TileGrid(int width, int height, int xRes, int areaLeft, int areaTop, int areaRight, int areaBottom,
                 int exclLeft, int exclTop, int exclRight, int exclBottom, int* pScale, AOTile** ppTiles,
                 int* pCount);
int AOP_TileGridOverlap(int width, int height, int xRes, int areaLeft, int areaTop, int areaRight, int areaBottom,
                        int exclLeft, int exclTop, int exclRight, int exclBottom, int* pScale, AOTile** ppTiles,
                        int* pCount);
void AOP_ResetResults(void);
int AOP_VoteDecision(const int32_t* votes, int* pBin);

int AOP_TileThreshold(const uint8_t* image, int width, int height, int xRes, int pixelCode, int bytesPerRow,
                      int scale, int left, int top, int right, int bottom, int32_t* histogram, int32_t* pLow,
                      int32_t* pHigh);
void AOP_SmoothHistogram(int32_t* h);
void AOP_FindPeaks(const int32_t* h, int32_t* peaks, int* peakCount, int32_t* valleys, int* valleyCount,
                   int* highest);
void AOP_PeakExtent(const int32_t* h, const int32_t* valleys, int valleyCount, int peak, int* pLeft, int* pRight);
int AOP_BinaryMap(const uint8_t* image, int width, int height, int pixelCode, int bytesPerRow, int scale, int left,
                  int top, int right, int bottom, uint8_t* map, int low, int high, const int32_t* histogram,
                  int polarity);

/* The map's eight neighbour offsets, directions 0..7 clockwise from the upper left. */
void AOP_DirectionOffsets(int32_t* offsets);
int AOP_TraceContour(int x, int y, const uint8_t* map, int startDir, const int32_t* offsets, uint8_t* visited,
                     AOPointStore* store);
int AOP_PointBox(const ZRPoint* points, int count, int32_t* maxX, int32_t* minX, int32_t* maxY, int32_t* minY,
                 int32_t* centreX, int32_t* centreY, int32_t* width, int32_t* height);
int AOP_ExtractContours(const uint8_t* map, const int32_t* offsets, uint8_t* visited, AOPointStore* store,
                        AOContourList* outers, AOContourList* holes);
/* As AOP_ExtractContours when the map holds no ink from row `rows` on: the
 * scan ends there (a trace only steps on ink). */
int AOP_ExtractContoursRows(const uint8_t* map, const int32_t* offsets, uint8_t* visited, int rows,
                            AOPointStore* store, AOContourList* outers, AOContourList* holes);
int AOP_ExtractContoursPartial(const uint8_t* map, const int32_t* offsets, uint8_t* visited, int tileLeft,
                               int tileTop, int scale, int areaLeft, int areaTop, int areaRight, int areaBottom,
                               int exclLeft, int exclTop, int exclRight, int exclBottom, AOPointStore* store,
                               AOContourList* outers, AOContourList* holes);

/* The list reorder that nothing calls: entries of a pointer and nine int32. */
typedef struct {
  void* item;
  int32_t values[9];
} AOReorderEntry;
typedef struct {
  AOReorderEntry* entries;
  int32_t count;
} AOReorderList;
int AOP_ReorderEntries(AOReorderList* list);

int AOP_TextLineAngle(const AOComponent* components, int n, int32_t* projection, int32_t* profile,
                      int profileLength, int32_t* pAngle);

/* Band score of the component centres across direction m (the profile
 * test of the text-line angle). */
int64_t AOP_LineProfileScore(const AOComponent* components, int n, int m, int32_t* projection, int32_t* profile,
                             int profileLength);

/* The run's area and excluded rectangles from the mode bits: area[4] and
 * excl[4] in page pixels (left, top, right, bottom). */
void AOP_RunRectangles(int mode, int width, int height, int areaLeft, int areaTop, int areaRight, int areaBottom,
                       int exclLeft, int exclTop, int exclRight, int exclBottom, int* area, int* excl);

long AOP_RecognizeTile(AOTileContext* ctx);

#endif
