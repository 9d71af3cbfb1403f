/*
 * zrtypes.h - records and result codes of the ZR contour toolkit
 *
 *   Result codes    ZR_SUCCESS .. ZR_SHORTRUN
 *   Buffers         ZRBuffer, ZRSequence, ZRIntSequence, ZRComplexBuffer
 *   Points          ZRPoint, ZRPointList, ZRDoublePoint, ZRCentroid,
 *                   ZRSecondMoments
 *   Images, boxes   ZRImage, ZRBox, ZRRegionInfo
 *   Run lists       ZRSpan, ZRSpanChunk, ZRSpanList
 *   Contours        ZRContour, ZRContourCopy, ZRContourGroup
 *   Node pools      ZRNodePool
 *   Owner tags      ZR_ROUTINE_TAG
 *
 * This is the one header that owns the toolkit's records: form-lines
 * removal and auto orientation include it and use member names, never
 * offsets. Members keep their Hungarian prefixes (cpBuf, iDataNumber,
 * lOwner) because every caller reads them by those names.
 *
 * A record's iAllocType says who grows its storage: 1 the tracked pool under
 * lOwner, 2 the frame allocator, anything else the caller (used unchanged).
 */
#ifndef OV_CONTOUR_ZRTYPES_H
#define OV_CONTOUR_ZRTYPES_H

#include <cstddef>
#include <cstdint>

#define ZR_SUCCESS 0
#define ZR_FAILURE (-1)
#define ZR_LOWMEMORY (-2)
#define ZR_NOTINIT (-3)
#define ZR_PARAERROR (-4)
#define ZR_NODATA (-5)
#define ZR_ZEROVALUE (-6)
#define ZR_FEWDATA (-10)
#define ZR_UNSUPPORT (-11)
#define ZR_FLATDATA (-12)
#define ZR_BUFSMALL (-13)
#define ZR_FILEERROR (-15)
#define ZR_ICONVOPEN (-17)
#define ZR_ICONVERROR (-18)
#define ZR_DISABLED (-20)
#define ZR_SEEDTAKEN (-24)
#define ZR_SHORTRUN (-27)

/* Pools: auto orientation allocates in 0, form-lines removal in 1; 2 serves
 * orientation helpers that nothing calls. */
#define ZR_POOL_COUNT 3
#define ZR_POOL_ORIENTATION 0
#define ZR_POOL_FORMLINES 1

/* Reserved owner tags: 0 whole pool, 1 whole thread, 2 untracked. */
#define ZR_TAG_POOL 0
#define ZR_TAG_THREAD 1
#define ZR_TAG_PLAIN 2

/* Allocation types of a record's storage. */
#define ZR_ALLOC_TRACKED 1
#define ZR_ALLOC_PLAIN 2

/* An owner tag is the address of a static that belongs to the routine that
 * owns the blocks: unique per routine, never 0, 1 or 2, and free of any
 * registry. Use once at the top of a routine:  ZR_ROUTINE_TAG(lTag); */
#define ZR_ROUTINE_TAG(name)                    \
  static const char name##Anchor_ = 0;          \
  const int64_t name = static_cast<int64_t>(reinterpret_cast<intptr_t>(&name##Anchor_))

struct ZRBuffer {
  char* cpBuf;         /* the elements */
  int32_t iBufSize;    /* capacity in bytes */
  int32_t iDataNumber; /* elements in use */
  int64_t lOwner;      /* owner tag of tracked storage */
  int32_t iAllocType;  /* 1 tracked, 2 plain, else the caller's */
};

/* Pairs of doubles (real, imaginary); iDataNumber counts doubles. */
typedef ZRBuffer ZRComplexBuffer;

/* A contour signature: doubles with the scale and normalisation state. */
struct ZRSequence : ZRBuffer {
  double dScale;    /* factor applied to values written in (1.0) */
  double dRangeMin; /* lower end of range normalisation (0.0) */
  double dRangeMax; /* upper end / target maximum (128.0) */
  int32_t iNormFlags; /* 1 length, 2 range, 4 maximum normalisation (5) */
};

struct ZRIntSequence : ZRBuffer {
  int32_t iScale;
  int32_t iRangeMin;
  int32_t iRangeMax;
  int32_t iNormFlags;
};

struct ZRPoint {
  int32_t iX;
  int32_t iY;
};

struct ZRPointList {
  ZRPoint* pPoints;
  int32_t iCount;
};

struct ZRDoublePoint {
  double dX;
  double dY;
};

struct ZRCentroid {
  int32_t iValid; /* 1 once computed */
  int32_t iScale; /* set by the caller */
  double dX;
  double dY;
  int32_t iScaledX; /* iScale * dX, truncated toward zero */
  int32_t iScaledY;
};

/* Sum dx*dx, sum dx*dy (twice), sum dy*dy about the centre. */
struct ZRSecondMoments {
  double dXX;
  double dXY;
  double dYX;
  double dYY;
};

struct ZRImage {
  uint8_t* cpData;
  int32_t iWidth;
  int32_t iHeight;
  uint16_t wXResolution;
  uint16_t wYResolution;
  uint8_t byBitsPerPixel; /* 1, 8 or 24 */
  int32_t iBytesPerLine;
  int64_t lOwner;
  int32_t iAllocType;
};

/* Form-lines removal's work image: the image and a buffer beside it. */
struct ZRImageBuffer {
  ZRImage image;
  ZRBuffer buffer;
};

/* Inclusive box. */
struct ZRBox {
  int32_t iMinX;
  int32_t iMaxX;
  int32_t iMinY;
  int32_t iMaxY;
};

struct ZRRegionInfo : ZRBox {
  int32_t iPixelCount;
  int32_t iBoxWidth;
  int32_t iBoxHeight;
};

/* Chunked run list: nodes come from chunks and are never freed singly. */
struct ZRSpan {
  int32_t iStart;
  int32_t iEnd;
  ZRSpan* pNext;
};

struct ZRSpanChunk {
  ZRSpan* pNodes;
  int32_t iCapacity;
  int32_t iUsed;
  ZRSpanChunk* pNext;
};

#define ZR_SPAN_INLINE 10

struct ZRSpanList {
  ZRSpan aNodes[ZR_SPAN_INLINE]; /* the record's own nodes (first chunk) */
  ZRSpan* pHead;
  ZRSpan* pTail;
  ZRSpanChunk first;
  ZRSpanChunk* pCurrent;
  int32_t iCount;
  int32_t iValid; /* 1 once initialised */
  int64_t lOwner;
  int32_t iAllocType; /* 1 tracked, 2 plain */
};

/* One traced contour: box first, in the order min x, min y, max x, max y. */
struct ZRContour {
  int32_t iMinX;
  int32_t iMinY;
  int32_t iMaxX;
  int32_t iMaxY;
  uint32_t uKind; /* ZR_CONTOUR_OUTER or ZR_CONTOUR_HOLE */
  int32_t iWidth;
  int32_t iHeight;
  int32_t iPointCount;
  int32_t* piX;
  int32_t* piY;
};
static_assert(sizeof(ZRContour) == 48, "contour record is 48 bytes");
static_assert(offsetof(ZRContour, iMinX) == 0, "contour box comes first");

#define ZR_CONTOUR_HOLE 0u
#define ZR_CONTOUR_OUTER 1u

/* A copied contour of a group: points and box (min x, max x, min y, max y). */
struct ZRContourCopy {
  ZRPoint* pPoints;
  int32_t iCount;
  int32_t iMinX;
  int32_t iMaxX;
  int32_t iMinY;
  int32_t iMaxY;
};

#define ZR_GROUP_HOLES 20

struct ZRContourGroup {
  ZRContourCopy* pOuter;
  int32_t iHoleCount;   /* holes kept (at most ZR_GROUP_HOLES) */
  int32_t iHolesFilled; /* hole slots filled so far */
  ZRContourCopy* apHoles[ZR_GROUP_HOLES];
};

/* Header of a node pool; capacity nodes follow it in the same block. */
struct ZRNodePool {
  uint32_t uCapacity;
  uint32_t uInUse;
  uint32_t uElementSize;
  int32_t iLinkOffset; /* -1: elements are not chained */
  void* pFirst;
  void* pLast;
  void* pNextFree;
  void* pExtensions;
};

#endif
