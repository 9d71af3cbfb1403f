/*
 * contourlist.h - second contour tracer with linked contour lists, and the
 *                 block pool its nodes come from
 *
 *   Context         imgContourListInit, imgContourListFree
 *   Tracing         imgTraceContourList, imgFollowBorderMarked
 *   Lists           imgContourListAdd, imgContourListRemove,
 *                   imgContourListBoxes, imgContourListPaint
 *   Block pool      imgBlockPoolInit, imgBlockPoolAddBlock, imgBlockPoolReset,
 *                   imgBlockPoolFree, imgBlockPoolAlloc, imgBlockPoolRelease
 *
 * The tracer works on a plane padded by one pixel on every side: bit 0
 * marks foreground, bit 1 a pixel that a trace has examined. Outer borders
 * are kind 1, hole borders kind 5; the nodes of each kind form a list from
 * the oldest to the newest. Results: 0, -4001 memory, -4003 a null pointer
 * or a size that is not positive or does not fit.
 */
#ifndef OV_TOOLKIT_CONTOURLIST_H
#define OV_TOOLKIT_CONTOURLIST_H

#include <cstdint>

#include "toolkit/points.h"

#define IMG_POOL_DEFAULT_BLOCK 26214400
#define IMG_CONTOUR_POOL_BLOCK 131072

struct imgBlock {
  uint8_t* data;
  uint32_t used;
  uint32_t size;
  uint32_t live;  /* allocations not yet released */
  imgBlock* next;
};

struct imgBlockPool {
  imgBlock* head;
  imgBlock* tail;
  int32_t blockSize;
};

struct imgContourNode {
  OVPoint* points;
  int32_t count;
  uint8_t kind;
  int32_t xmin, ymin, xmax, ymax;
  int32_t cx, cy;
  uint32_t width, height;
  imgContourNode* older;
  imgContourNode* newer;
};

struct imgContourList {
  OVPoint* points;
  int32_t pointCount;
  int32_t pointCapacity;
  imgContourNode* outerFirst;
  imgContourNode* outerLast;
  int32_t outerCount;
  imgContourNode* innerFirst;
  imgContourNode* innerLast;
  int32_t innerCount;
  uint8_t* plane;
  uint32_t planeWidth;   /* width + 2 */
  uint32_t planeHeight;  /* height + 2 */
  imgBlockPool pool;
};

int imgContourListInit(imgContourList* ctx, int32_t pointCapacity, int width, int height);
void imgContourListFree(imgContourList* ctx);
/* Foreground: pixels with any bit of selector, or pixels equal to 0 when
 * selector is 0. */
int imgTraceContourList(const uint8_t* image, int width, int height, uint8_t selector, imgContourList* ctx);
/* Follows one border of the padded plane and stores at most capacity
 * points; returns the number of points of the border (which may exceed
 * capacity, then only the first capacity points are stored). */
int64_t imgFollowBorderMarked(int64_t x, int64_t y, uint8_t startDirection, uint8_t* plane, int64_t stride,
                              const int32_t offsets[8], OVPoint* out, int64_t capacity);
int imgContourListAdd(OVPoint* first, int32_t count, uint8_t kind, imgContourList* ctx);
void imgContourListRemove(imgContourNode* node, imgContourList* ctx);
/* Fills box, centre and size of the outer nodes. */
void imgContourListBoxes(imgContourList* ctx);
void imgContourListPaint(uint8_t* image, int width, int unused, const uint8_t outerColour[3],
                         const uint8_t holeColour[3], const imgContourList* ctx);

void imgBlockPoolInit(imgBlockPool* pool, int32_t blockSize);
int imgBlockPoolAddBlock(imgBlockPool* pool, uint32_t size);
void imgBlockPoolReset(imgBlockPool* pool);
void imgBlockPoolFree(imgBlockPool* pool);
void* imgBlockPoolAlloc(imgBlockPool* pool, uint32_t size);
void imgBlockPoolRelease(imgBlockPool* pool, void* pointer);

#endif
