/*
 * zrcontours.cpp - raster contours, contour groups, histograms and point lists (ZR)
 *
 *   Tracing       ZRRasterContours, ZRFreeRasterContours
 *   Grouping      ZRGroupContours, ZRFreeContourGroups
 *   Histograms    ZRImageHistogram
 *   Point lists   ZRPointsToList, ZRFreePointList
 *
 * Tracing is topological border following (Suzuki and Abe) on a byte plane
 * with a one-pixel clear frame: 0 clear, 1 set and not yet on a border,
 * 2 on a traced border, 3 on a traced border whose right neighbour is clear
 * (no hole border may start there again). A raster scan starts an outer
 * border at a set pixel (value 1) whose left neighbour is clear and a hole
 * border at a set pixel (1 or 2) whose right neighbour is clear; each border
 * is followed once around with the 8-neighbourhood searched counter-
 * clockwise. The result is every outer and hole border of the 8-connected
 * set regions; the plane costs one byte a pixel for the length of the call.
 *
 * Records are filed per kind in arrays of 300 that grow by 100, each kind
 * remembering its record of largest box area (the first of equal ones).
 */
#include "contour/zrcontours.h"

#include <cstring>

#include "contour/zrpool.h"
#include "frame/memory.h"

namespace {

// Directions run counter-clockwise on screen, with y growing downwards: 0 is east, 2 north, 4
// west, 6 south. Adding 4 modulo 8 gives the opposite direction.
const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

struct Kind {
  ZRContour* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t largest = 0;
  // Starts below any real box area, so the first record filed becomes the largest. With no
  // records, largest stays 0, so read it only when count is above 0.
  int64_t largestArea = -1;
};

// State of one tracing call. Follow collects a border in xs and ys through Push, and File copies
// it into an exactly sized record, so the scratch is reused from border to border.
struct Tracer {
  uint8_t* plane = nullptr;
  int64_t stride = 0;
  int32_t* xs = nullptr; /* scratch of the border being followed */
  int32_t* ys = nullptr;
  int64_t scratch = 0;
  Kind kinds[2]; /* [ZR_CONTOUR_HOLE], [ZR_CONTOUR_OUTER] */

  bool Push(int64_t n, int32_t x, int32_t y) {
    if (n >= scratch) {
      const int64_t grown = scratch ? scratch * 2 : 1024;
      // Capacity doubles from 1024, and the limit stops it at 2^29 entries: 2^30 entries of 4
      // bytes would no longer fit in 32 bits.
      if (uint64_t(grown) * 4 > UINT32_MAX) return false;
      int32_t* nx = static_cast<int32_t*>(AllocateMemory(xs, uint64_t(grown) * 4, 0));
      if (!nx) return false;
      // Stored before ys is grown, so that Release frees the current block if the second
      // allocation fails. scratch changes only once both arrays have the new size.
      xs = nx;
      int32_t* ny = static_cast<int32_t*>(AllocateMemory(ys, uint64_t(grown) * 4, 0));
      if (!ny) return false;
      ys = ny;
      scratch = grown;
    }
    xs[n] = x;
    ys[n] = y;
    return true;
  }

  // Appends the first n scratch points as a record of the given kind. The record owns its two
  // coordinate arrays; on failure count is unchanged and neither array is left allocated.
  bool File(uint32_t kind, int64_t n) {
    Kind& k = kinds[kind];
    if (k.count == k.capacity) {
      const int64_t grown = int64_t{k.capacity} + 100;
      if (grown > INT32_MAX || uint64_t(grown) * sizeof(ZRContour) > UINT32_MAX) return false;
      ZRContour* items = static_cast<ZRContour*>(AllocateMemory(k.items, uint64_t(grown) * sizeof(ZRContour), 0));
      if (!items) return false;
      std::memset(items + k.capacity, 0, sizeof(ZRContour) * 100);
      k.items = items;
      k.capacity = static_cast<int32_t>(grown);
    }
    if (n > INT32_MAX) return false;
    ZRContour& c = k.items[k.count];
    c.piX = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(n) * 4, 0));
    c.piY = c.piX ? static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(n) * 4, 0)) : nullptr;
    if (!c.piY) {
      c.piX = static_cast<int32_t*>(FreeMemoryBlock(c.piX));
      return false;
    }
    std::memcpy(c.piX, xs, size_t(n) * 4);
    std::memcpy(c.piY, ys, size_t(n) * 4);
    int32_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int64_t i = 1; i < n; ++i) {
      if (xs[i] < minX) minX = xs[i];
      if (xs[i] > maxX) maxX = xs[i];
      if (ys[i] < minY) minY = ys[i];
      if (ys[i] > maxY) maxY = ys[i];
    }
    c.iMinX = minX;
    c.iMinY = minY;
    c.iMaxX = maxX;
    c.iMaxY = maxY;
    c.uKind = kind;
    // Box sides count both end pixels: x from 3 to 7 and y from 2 to 4 give 5 by 3, an area of 15.
    c.iWidth = maxX - minX + 1;
    c.iHeight = maxY - minY + 1;
    c.iPointCount = static_cast<int32_t>(n);
    const int64_t area = int64_t{c.iWidth} * c.iHeight;
    if (area > k.largestArea) {
      k.largestArea = area;
      k.largest = k.count;
    }
    // Counted only when complete, because Release and ZRFreeRasterContours free the arrays of
    // counted records only.
    ++k.count;
    return true;
  }

  /* Follows one border from (x0, y0), whose clear neighbour lies in
   * direction `from`. Plane coordinates are one more than image ones. */
  bool Follow(int64_t x0, int64_t y0, int from, uint32_t kind) {
    // The clear frame of the plane lets all eight neighbours be read without bounds tests, even
    // for pixels on the image edge.
    uint8_t* p0 = plane + y0 * stride + x0;
    int d1 = -1;
    // Searches clockwise from the clear neighbour. The set pixel found first is the one the border
    // comes back from at its end, which the stop test below relies on.
    for (int k = 1; k <= 8; ++k) {
      const int d = (from - k) & 7;
      if (p0[kDy[d] * stride + kDx[d]] != 0) {
        d1 = d;
        break;
      }
    }
    // An isolated pixel has no neighbour to walk to, so it is filed as a border of one point.
    if (d1 < 0) {
      *p0 = 3;
      if (!Push(0, int32_t(x0 - 1), int32_t(y0 - 1))) return false;
      return File(kind, 1);
    }
    const uint8_t* p1 = p0 + kDy[d1] * stride + kDx[d1];
    int64_t x3 = x0, y3 = y0, n = 0;
    int prev = d1; /* direction from the current pixel to the previous one */
    for (;;) {
      uint8_t* p3 = plane + y3 * stride + x3;
      bool eastClear = false;
      int d4 = prev;
      // The counter-clockwise search starts just after the previous pixel and reaches that pixel
      // itself at k = 8, so a set neighbour is always found and the walk turns back at the tip of
      // a thin line.
      for (int k = 1; k <= 8; ++k) {
        const int d = (prev + k) & 7;
        if (p3[kDy[d] * stride + kDx[d]] != 0) {
          d4 = d;
          break;
        }
        // East counts as clear only if this search passed over it. A clear east neighbour not met
        // here lies on another border, which must still be able to start at this pixel.
        if (d == 0) eastClear = true;
      }
      // A 3 is never lowered to 2 when a later pass crosses the pixel again; otherwise the scan
      // could start the same hole border twice.
      if (eastClear)
        *p3 = 3;
      else if (*p3 == 1)
        *p3 = 2;
      if (!Push(n++, int32_t(x3 - 1), int32_t(y3 - 1))) return false;
      const int64_t x4 = x3 + kDx[d4], y4 = y3 + kDy[d4];
      // Being back at the start is not enough, since a border can cross its start pixel several
      // times; the step must also come from p1. A horizontal run of three pixels gives x = 0, 1,
      // 2, 1: four points, the middle one listed twice.
      if (x4 == x0 && y4 == y0 && p3 == p1) break;
      x3 = x4;
      y3 = y4;
      prev = (d4 + 4) & 7;
    }
    return File(kind, n);
  }

  // Frees everything the tracer holds and serves the failure paths. After a successful trace the
  // record arrays pass to the caller or are freed one by one instead.
  void Release() {
    for (Kind& k : kinds) {
      ZRFreeRasterContours(k.items, k.count);
      k.items = nullptr;
      k.count = 0;
    }
    plane = static_cast<uint8_t*>(FreeMemoryBlock(plane));
    xs = static_cast<int32_t*>(FreeMemoryBlock(xs));
    ys = static_cast<int32_t*>(FreeMemoryBlock(ys));
  }
};

}  // namespace

// Unpacks the bitmap into the plane, then scans it and follows each border where it is first met.
// On an error return none of the output arguments has been written. Arrays handed out belong to
// the caller, who frees them with ZRFreeRasterContours and the matching count.
int ZRRasterContours(const uint8_t* pPixels, int32_t iBytesPerLine, int32_t iRows, ZRContour** ppOuter,
                     int32_t* piOuterCount, int32_t* piLargestOuter, ZRContour** ppHoles, int32_t* piHoleCount,
                     int32_t* piLargestHole) {
  // The upper limit keeps iBytesPerLine * 8 + 2 within int32, so the casts of x coordinates in
  // Follow cannot overflow.
  if (!pPixels || iBytesPerLine <= 0 || iRows <= 0 || iBytesPerLine > (INT32_MAX - 2) / 8) return ZR_PARAERROR;
  const int64_t W = int64_t{iBytesPerLine} * 8, H = iRows;
  const int64_t stride = W + 2;
  const uint64_t planeBytes = uint64_t(stride) * uint64_t(H + 2);
  Tracer t;
  t.stride = stride;
  for (Kind& k : t.kinds) {
    k.items = static_cast<ZRContour*>(AllocateMemory(nullptr, 300 * sizeof(ZRContour), OV_ALLOC_ZEROFILL));
    k.capacity = 300;
  }
  t.plane = static_cast<uint8_t*>(AllocateMemory(nullptr, planeBytes, OV_ALLOC_ZEROFILL));
  if (!t.kinds[0].items || !t.kinds[1].items || !t.plane) {
    t.Release();
    return ZR_LOWMEMORY;
  }
  for (int64_t y = 0; y < H; ++y) {
    const uint8_t* src = pPixels + y * int64_t{iBytesPerLine};
    // Image pixel (0, 0) lands at plane position (1, 1), which leaves the frame clear.
    uint8_t* row = t.plane + (y + 1) * stride + 1;
    for (int64_t b = 0; b < iBytesPerLine; ++b) {
      const uint8_t v = src[b];
      if (v == 0) continue;
      // The top bit is the leftmost pixel: 0xA0 sets the first and third pixel of its eight. All
      // bits of a line count as pixels, including any padding at its end.
      for (int k = 0; k < 8; ++k) row[b * 8 + k] = (v >> (7 - k)) & 1u;
    }
  }
  for (int64_t y = 1; y <= H; ++y) {
    uint8_t* row = t.plane + y * stride;
    for (int64_t x = 1; x <= W; ++x) {
      // Read afresh at each pixel, since Follow rewrites labels ahead of the scan. In a 3 by 3
      // ring with a clear centre, the first pixel starts an outer border of 8 points and leaves
      // the middle left pixel at 2; there the scan finds the centre clear and follows a hole
      // border of 4 points.
      const uint8_t f = row[x];
      if (f == 0) continue;
      bool ok = true;
      if (f == 1 && row[x - 1] == 0)
        ok = t.Follow(x, y, 4, ZR_CONTOUR_OUTER);
      else if (f <= 2 && row[x + 1] == 0)
        ok = t.Follow(x, y, 0, ZR_CONTOUR_HOLE);
      if (!ok) {
        t.Release();
        return ZR_LOWMEMORY;
      }
    }
  }
  t.plane = static_cast<uint8_t*>(FreeMemoryBlock(t.plane));
  t.xs = static_cast<int32_t*>(FreeMemoryBlock(t.xs));
  t.ys = static_cast<int32_t*>(FreeMemoryBlock(t.ys));

  Kind& outer = t.kinds[ZR_CONTOUR_OUTER];
  Kind& holes = t.kinds[ZR_CONTOUR_HOLE];
  // Counts and largest indices are reported even when the matching list is not asked for. A list
  // that is asked for is allocated even when its count is 0 and still has to be freed.
  if (piOuterCount) *piOuterCount = outer.count;
  if (piLargestOuter) *piLargestOuter = outer.largest;
  if (piHoleCount) *piHoleCount = holes.count;
  if (piLargestHole) *piLargestHole = holes.largest;
  if (ppOuter)
    *ppOuter = outer.items;
  else
    ZRFreeRasterContours(outer.items, outer.count);
  if (ppHoles)
    *ppHoles = holes.items;
  else
    ZRFreeRasterContours(holes.items, holes.count);
  return ZR_SUCCESS;
}

// iCount must be the count returned with the array, as the coordinate arrays of records beyond it
// would not be freed.
void ZRFreeRasterContours(ZRContour* pContours, int32_t iCount) {
  if (!pContours) return;
  for (int32_t i = 0; i < iCount; ++i) {
    pContours[i].piX = static_cast<int32_t*>(FreeMemoryBlock(pContours[i].piX));
    pContours[i].piY = static_cast<int32_t*>(FreeMemoryBlock(pContours[i].piY));
  }
  FreeMemoryBlock(pContours);
}

namespace {

// Turns the separate x and y arrays into one point array. iCount stays 0 until the points exist,
// so a failed copy never announces points it lacks; the copy itself remains the caller's to free.
ZRContourCopy* CopyInto(ZRContourCopy* copy, const ZRContour& c) {
  copy->iCount = 0;
  copy->iMinX = c.iMinX;
  copy->iMaxX = c.iMaxX;
  copy->iMinY = c.iMinY;
  copy->iMaxY = c.iMaxY;
  const int32_t n = c.iPointCount > 0 && c.piX && c.piY ? c.iPointCount : 0;
  // Allocates at least one point, so a null pPoints means failure and not an empty contour.
  copy->pPoints = static_cast<ZRPoint*>(AllocateMemory(nullptr, uint64_t(n > 0 ? n : 1) * sizeof(ZRPoint), 0));
  if (!copy->pPoints) return nullptr;
  for (int32_t i = 0; i < n; ++i) copy->pPoints[i] = ZRPoint{c.piX[i], c.piY[i]};
  copy->iCount = n;
  return copy;
}

// Compares boxes only, not shapes, with equal edges allowed. This matters because hole borders run
// on the set pixels around the hole: in a 3 by 3 ring both boxes are 3 by 3.
bool Inside(const ZRContour& hole, const ZRContour& outer) {
  return hole.iMinX >= outer.iMinX && hole.iMaxX <= outer.iMaxX && hole.iMinY >= outer.iMinY &&
         hole.iMaxY <= outer.iMaxY;
}

}  // namespace

// Selects outers and holes by size, makes one group per selected outer, and copies into it the
// holes whose box lies within the outer's. A hole may go to several groups. The selection arrays
// are released under lTag on return, while the groups come from AllocateMemory and outlive the
// call.
int ZRGroupContours(int iPool, ZRContourGroup** ppGroups, int32_t* piGroupCount, const ZRContour* pOuter,
                    int32_t iOuterCount, int32_t iMaxWidth, int32_t iMaxHeight, const ZRContour* pHoles,
                    int32_t iHoleCount, int32_t iMaxHoleWidth, int32_t iMaxHoleHeight) {
  ZR_ROUTINE_TAG(lTag);
  if (iOuterCount <= 0 || !pOuter || !ppGroups || !piGroupCount || iHoleCount < 0 || (iHoleCount > 0 && !pHoles))
    return ZR_PARAERROR;
  if (iOuterCount > (INT32_MAX >> 2) || iHoleCount > (INT32_MAX >> 2)) return ZR_LOWMEMORY;
  int32_t* outerSel = static_cast<int32_t*>(
      ZRGroupAlloc(iPool, nullptr, uint32_t(iOuterCount) * 4u, 0, lTag, __LINE__, __FILE_NAME__));
  int32_t* holeSel = outerSel ? static_cast<int32_t*>(ZRGroupAlloc(
                                    iPool, nullptr, uint32_t(iHoleCount > 0 ? iHoleCount : 1) * 4u, 0, lTag,
                                    __LINE__, __FILE_NAME__))
                              : nullptr;
  if (!holeSel) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
  int32_t outers = 0, holes = 0;
  for (int32_t i = 0; i < iOuterCount; ++i) {
    const ZRContour& c = pOuter[i];
    // The difference is one less than the pixel width, so a limit of 20 admits a box of 21 pixels.
    // The subtraction is done in 64 bits so that extreme coordinates cannot overflow.
    if (int64_t{c.iMaxX} - c.iMinX <= iMaxWidth && int64_t{c.iMaxY} - c.iMinY <= iMaxHeight) outerSel[outers++] = i;
  }
  // No outer within the limits is a success with a null list, not an error.
  if (outers == 0) {
    *ppGroups = nullptr;
    *piGroupCount = 0;
    return ZRGroupRelease(iPool, ZR_SUCCESS, lTag);
  }
  for (int32_t i = 0; i < iHoleCount; ++i) {
    const ZRContour& c = pHoles[i];
    if (int64_t{c.iMaxX} - c.iMinX <= iMaxHoleWidth && int64_t{c.iMaxY} - c.iMinY <= iMaxHoleHeight)
      holeSel[holes++] = i;
  }
  ZRContourGroup* groups = static_cast<ZRContourGroup*>(
      AllocateMemory(nullptr, uint64_t(outers) * sizeof(ZRContourGroup), OV_ALLOC_ZEROFILL));
  // Up to this point a failure leaves the outputs unwritten. Later failures leave a partly built
  // list, which the caller must free with ZRFreeContourGroups.
  if (!groups) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
  *ppGroups = groups;
  *piGroupCount = 0;
  for (int32_t g = 0; g < outers; ++g) {
    ZRContourCopy* copy = static_cast<ZRContourCopy*>(AllocateMemory(nullptr, sizeof(ZRContourCopy), OV_ALLOC_ZEROFILL));
    if (!copy) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
    // Attached before the points are copied, so that the caller's free reaches the copy even if
    // CopyInto fails.
    groups[g].pOuter = copy;
    *piGroupCount = g + 1; /* what is built so far is the caller's */
    if (!CopyInto(copy, pOuter[outerSel[g]])) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
  }
  /* Count, then copy: a group keeps the first ZR_GROUP_HOLES holes it holds. */
  for (int32_t h = 0; h < holes; ++h)
    for (int32_t g = 0; g < outers; ++g)
      if (Inside(pHoles[holeSel[h]], pOuter[outerSel[g]]) && groups[g].iHoleCount < ZR_GROUP_HOLES)
        ++groups[g].iHoleCount;
  for (int32_t g = 0; g < outers; ++g) {
    if (groups[g].iHoleCount == 0) continue;
    ZRContourCopy* block = static_cast<ZRContourCopy*>(
        AllocateMemory(nullptr, uint64_t(groups[g].iHoleCount) * sizeof(ZRContourCopy), OV_ALLOC_ZEROFILL));
    if (!block) {
      groups[g].iHoleCount = 0;
      return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
    }
    // All hole copies of a group share one block, so only apHoles[0] may be passed to
    // FreeMemoryBlock.
    for (int32_t k = 0; k < groups[g].iHoleCount; ++k) groups[g].apHoles[k] = block + k;
  }
  for (int32_t h = 0; h < holes; ++h)
    for (int32_t g = 0; g < outers; ++g) {
      ZRContourGroup& grp = groups[g];
      // Visits holes in the same order and with the same test as the counting pass, so it fills
      // exactly the holes counted there and skips those above the cap.
      if (grp.iHolesFilled >= grp.iHoleCount || !Inside(pHoles[holeSel[h]], pOuter[outerSel[g]])) continue;
      if (!CopyInto(grp.apHoles[grp.iHolesFilled], pHoles[holeSel[h]])) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
      ++grp.iHolesFilled;
    }
  return ZRGroupRelease(iPool, ZR_SUCCESS, lTag);
}

// Also takes the partial result of a failed ZRGroupContours, given the count that call stored.
void ZRFreeContourGroups(ZRContourGroup** ppGroups, int32_t iCount) {
  if (!ppGroups || !*ppGroups) return;
  ZRContourGroup* groups = *ppGroups;
  for (int32_t g = 0; g < iCount; ++g) {
    if (groups[g].pOuter) {
      FreeMemoryBlock(groups[g].pOuter->pPoints);
      FreeMemoryBlock(groups[g].pOuter);
    }
    // The pointers can be null although the count is not: holes are counted for all groups before
    // the blocks are allocated.
    for (int32_t k = 0; k < groups[g].iHoleCount && k < ZR_GROUP_HOLES; ++k)
      if (groups[g].apHoles[k]) FreeMemoryBlock(groups[g].apHoles[k]->pPoints);
    FreeMemoryBlock(groups[g].apHoles[0]); /* the block that holds the copies */
  }
  FreeMemoryBlock(groups);
  *ppGroups = nullptr;
}

// Adds to the counters without clearing them, so the caller zeroes them first and may sum several
// images. Pixels are read as one contiguous run of width times height, with no padding between
// rows.
int ZRImageHistogram(const ZRImage* pImage, int32_t* piHist0, int32_t iLen0, int32_t* piHist1, int32_t iLen1,
                     int32_t* piHist2, int32_t iLen2) {
  // Bins are indexed by a byte value, so each buffer passed needs 256 entries. This is tested
  // before the image pointer.
  if ((piHist0 && iLen0 < 256) || (piHist1 && iLen1 < 256) || (piHist2 && iLen2 < 256)) return ZR_BUFSMALL;
  if (!pImage) return ZR_PARAERROR;
  const int bits = pImage->byBitsPerPixel;
  // Other depths return success and leave the histograms untouched.
  if (bits != 8 && bits != 24) return ZR_SUCCESS;
  if (pImage->iWidth < 0 || pImage->iHeight < 0) return ZR_PARAERROR;
  const uint64_t pixels = uint64_t(uint32_t(pImage->iWidth)) * uint32_t(pImage->iHeight);
  if (pixels > 0 && !pImage->cpData) return ZR_PARAERROR;
  const uint8_t* p = pImage->cpData;
  if (bits == 8) {
    if (!piHist0) return ZR_PARAERROR;
    for (uint64_t i = 0; i < pixels; ++i) ++piHist0[p[i]];
    return ZR_SUCCESS;
  }
  // With three bytes per pixel, each histogram takes the byte at its own position. The second and
  // third are optional once piHist0 is given.
  if (piHist0) {
    for (uint64_t i = 0; i < pixels; ++i) {
      ++piHist0[p[3 * i]];
      if (piHist1) ++piHist1[p[3 * i + 1]];
      if (piHist2) ++piHist2[p[3 * i + 2]];
    }
    return ZR_SUCCESS;
  }
  // Without piHist0 only the middle byte of each pixel is counted, into piHist1; piHist2 is not
  // filled.
  if (!piHist1) return ZR_PARAERROR;
  for (uint64_t i = 0; i < pixels; ++i) ++piHist1[p[3 * i + 1]];
  return ZR_SUCCESS;
}

// Builds the list in array order. Null stands for empty input as well as for failed memory, so a
// caller that must tell them apart checks iCount itself.
OVPointNode* ZRPointsToList(const ZRPoint* pPoints, int32_t iCount) {
  if (iCount <= 0 || !pPoints) return nullptr;
  OVPointNode* head = nullptr;
  OVPointNode** link = &head;
  for (int32_t i = 0; i < iCount; ++i) {
    OVPointNode* node = static_cast<OVPointNode*>(AllocateMemory(nullptr, sizeof(OVPointNode), 0));
    if (!node) {
      ZRFreePointList(&head);
      return nullptr;
    }
    node->x = pPoints[i].iX;
    node->y = pPoints[i].iY;
    // Nodes are not zero-filled; ending the list here before linking keeps it walkable for
    // ZRFreePointList if the next allocation fails.
    node->next = nullptr;
    *link = node;
    // link addresses the pointer to fill next, first head and then the last node's next, so the
    // first node needs no special case.
    link = &node->next;
  }
  return head;
}

void ZRFreePointList(OVPointNode** ppHead) {
  if (!ppHead) return;
  OVPointNode* p = *ppHead;
  while (p) {
    // Read before the node is freed, as its memory must not be touched afterwards.
    OVPointNode* next = p->next;
    FreeMemoryBlock(p);
    p = next;
  }
  *ppHead = nullptr;
}
