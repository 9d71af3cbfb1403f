/*
 * contour.h - contour set and border following on bilevel byte images
 *
 *   Set             SCCreateContourSet, SCFreeContourSet, SCResetContourSet,
 *                   SCAddContour, SCRemoveContour, SCContourSetSummary
 *   Tracing         SCTraceContours, SCTraceContoursInArea, SCFollowBorder,
 *                   SCFollowBorderBounded
 *   Geometry        SCPointsBoundingBox, SCPointInContour, SCBuildContourTree
 *   Drawing         SCDrawContours
 *
 * Every byte that is not 0 is foreground; regions are 8-connected. Outer
 * borders are kind 1, hole borders kind 5. All counts and coordinates are
 * signed 64-bit; results 0, -1 (buffer full without growth), -4001 (memory),
 * -4003 (a null set, image or buffer pointer), -4005 (bounded follower: the
 * start is no border in the asked direction).
 */
#ifndef OV_TOOLKIT_CONTOUR_H
#define OV_TOOLKIT_CONTOUR_H

#include <cstdint>

#include "toolkit/points.h"

#define SC_KIND_OUTER 1
#define SC_KIND_INNER 5
#define SC_POINT_GROWTH 65536
#define SC_RECORD_GROWTH 1024

struct SCContour {
  uint8_t kind;
  OVPoint* points;  /* first point, inside the set's point buffer */
  int64_t count;
  int64_t xmin, xmax, ymin, ymax;
  int64_t cx, cy;   /* (min + max) >> 1 */
  int64_t width, height;
  SCContour** outerChildren;  /* filled by SCBuildContourTree */
  uint64_t outerChildCount;
  SCContour** innerChildren;
  uint64_t innerChildCount;
};

struct SCContourSet {
  OVPoint* points;
  int64_t pointCount;     /* points committed to stored contours */
  int64_t pointCapacity;
  SCContour* outer;
  int64_t outerCount;
  int64_t outerCapacity;
  SCContour* inner;
  int64_t innerCount;
  int64_t innerCapacity;
  SCContour** children;   /* all containment lists, one after another */
  int64_t childCount;
  int64_t childCapacity;
};

int64_t SCCreateContourSet(SCContourSet* set, int64_t pointCapacity, int64_t outerCapacity, int64_t innerCapacity);
int64_t SCFreeContourSet(SCContourSet* set);
int64_t SCResetContourSet(SCContourSet* set);
int64_t SCAddContour(OVPoint* first, int64_t count, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax,
                     uint8_t kind, uint8_t growth, SCContourSet* set);
/* Removes the given record, or the one at index when record is null; the
 * former last record takes its place. */
int64_t SCRemoveContour(uint8_t kind, int64_t index, SCContour* record, SCContourSet* set);
void SCPointsBoundingBox(const OVPoint* points, int64_t count, int64_t* xmin, int64_t* xmax, int64_t* ymin,
                         int64_t* ymax);
/* -1 inside, 0 on the contour, +1 outside. */
int64_t SCPointInContour(int64_t x, int64_t y, const OVPoint* points, int64_t count);
int64_t SCBuildContourTree(SCContourSet* set);

/* Follows one border from (x, y); offsets are the byte offsets of the eight
 * directions. The image's frame must be background. Stores the points
 * behind the set's committed points and returns their number. */
int64_t SCFollowBorder(int64_t x, int64_t y, const uint8_t* image, int64_t width, uint8_t* marks,
                       const int64_t offsets[8], uint8_t startDirection, uint8_t growth, SCContourSet* set);
/* The image's frame is cleared during the trace and restored afterwards. */
int64_t SCTraceContours(uint8_t* image, int64_t width, int64_t height, uint8_t growth, SCContourSet* set);
int64_t SCTraceContoursInArea(uint8_t* image, int64_t width, int64_t height, uint8_t growth, SCContourSet* set,
                              int64_t minPoints, int64_t maxPoints, int64_t outerMinWidth, int64_t outerMaxWidth,
                              int64_t outerMinHeight, int64_t outerMaxHeight, int64_t innerMinWidth,
                              int64_t innerMaxWidth, int64_t innerMinHeight, int64_t innerMaxHeight,
                              int64_t areaTop, int64_t areaBottom, int64_t areaLeft, int64_t areaRight,
                              int64_t exclTop, int64_t exclBottom, int64_t exclLeft, int64_t exclRight);
/* Stand-alone follower with coordinate checks into a caller's array (grown
 * with AllocateMemory when growth is allowed); the count includes the final
 * return to the start pixel. */
int64_t SCFollowBorderBounded(int64_t x, int64_t y, const uint8_t* image, int64_t width, int64_t height,
                              uint8_t startDirection, OVPoint** ppPoints, int64_t* pCount, int64_t* pCapacity,
                              uint8_t growth);
/* Paints the contours into a 24-bit image of packed rows; points outside
 * the given width are skipped. */
void SCDrawContours(uint8_t* image, int64_t width, int64_t unused, const SCContourSet* set, const uint8_t outerColour[3],
                    const uint8_t innerColour[3]);
void SCContourSetSummary(const SCContourSet* set, char* text, int64_t length);

#endif
