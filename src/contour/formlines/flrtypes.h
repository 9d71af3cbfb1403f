/*
 * flrtypes.h - records and label values of form-lines removal (FLR)
 *
 *   Labels          FLR_LABEL_* values of the 8-bit work image, FLR_MASK_*
 *   Parameters      FLRRequest, FLRParams
 *   Component       FLRObject
 *   Candidate table FLRCandidateLine, FLRCandidateBlock, FLRCandidateTable
 *   Work buffers    FLRWorkBuffers
 *   Pool lists      FLRObjectEntry/FLRObjectList, FLRSpanList,
 *                   FLRBarcodeLine/FLRBarcodeLineList, FLRListHead,
 *                   FLRBarEntry, FLRBarcodeGroup, FLRBarcodePoolElement
 *
 * Every stage writes labels into one 8-bit copy of the page; what a pixel
 * becomes in the output follows from its label alone (0 .. 32 stay black).
 * Records live on the stack of the stage that creates them; only their
 * buffers, further chunks and further blocks come from ZR pool 1, under the
 * creating stage's owner tag, so the stage's ZRGroupRelease frees them all.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRTYPES_H
#define OV_CONTOUR_FORMLINES_FLRTYPES_H

#include <cstdint>

#include "contour/zrtypes.h"

/* Labels of the work image. */
#define FLR_LABEL_BLACK 0       /* black, not analysed yet */
#define FLR_LABEL_OBJECT 1      /* the component under analysis */
#define FLR_LABEL_PART 2        /* a part, first level */
#define FLR_LABEL_PART_NESTED 4 /* a part, nested level */
#define FLR_LABEL_KEPT 16       /* black, kept: not a line or too short */
#define FLR_LABEL_UNASKED 32    /* a line of a direction not asked for: black */
#define FLR_LABEL_REMOVED 64    /* a removed line: white */
#define FLR_LABEL_WHITE 128

#define FLR_MASK_ANALYSING 15 /* 1 .. 15 */
#define FLR_MASK_LINEWORK 111 /* 1, 2, 4, 8, 32, 64 */
#define FLR_MASK_DONE 112     /* 16, 32, 64 */

/* Angles are int32 in 1/1000 degree, 0 .. 179999. */
#define FLR_NO_ANGLE 16777216
#define FLR_MAX_ANGLES 12
#define FLR_ANGLE_LIST_MIN 96 /* room the caller gives the angle estimates */
#define FLR_HISTOGRAM_BINS 80

/* Line directions and the request bits. */
#define FLR_DIR_HORIZONTAL 1
#define FLR_DIR_VERTICAL 2

struct FLRRequest {
  uint8_t byLineType;     /* 1 horizontal, 2 vertical, 3 both */
  int32_t iMinLineLength; /* pixels at this resolution; -1 the default */
};

/* Thresholds from the resolution d: d*k/254 truncated (k in 1/10 mm), or
 * rounded as (d*k + 127)/254 where noted. */
struct FLRParams {
  int32_t iMaxSmallObjWidth;       /* 14 mm */
  int32_t iMaxSmallObjHeight;      /* 14 mm */
  int32_t iThicknessMargin;        /* 1.5 mm */
  int32_t iMinLineSpacing;         /* 2 mm */
  int32_t iMinThickLineWidth;      /* 1 mm, rounded */
  int32_t iMaxLineThickness;       /* (3 * rounded 1 mm + 1) / 2 */
  int32_t iMinLengthToWidthTenths; /* 80 */
  int32_t iMaxPieceWidth;          /* 2 mm, rounded */
  int32_t iMinCandidateLength;     /* 4 mm */
  int32_t iMinLineLength;          /* 8 mm */
  int32_t iWidthTolerance;         /* 1 mm, rounded */
  int32_t iMaxWidthRatioTenths;    /* 20 */
  int32_t iMaxJoinGap;             /* 3.2 mm, rounded */
  int32_t iMaxNeighbourAngleDiff;  /* 3200 */
  int32_t iMaxEdgeAngleDiff;       /* 3600 */
  int32_t iMinFitScore;            /* 86 */
  int32_t iGoodFitScore;           /* 90 */
  int32_t iMaxOverlapGap;          /* 0 */
  int32_t iNearInkRadiusMm;        /* 2 */
  int32_t iMaxParts;               /* 3000 */
  int32_t iMinBarWidth;            /* 3 mm */
  /* Working fields of the stroke-width peak search. */
  int32_t iMainWidthHigh;
  int32_t iMainWidthLow;
  int32_t iSecondWidthHigh;
  int32_t iSecondWidthLow;
  int32_t iMainWidthHighMax;
  int32_t iMainWidthLowMin;
  int32_t iSecondWidthHighMax;
  int32_t iSecondWidthLowMin;
  int32_t iMaxShortLineLength; /* 32 mm */
  int32_t iMaxShortLineWidth;  /* 3.6 mm */
};

/* One component, or one part of it. */
struct FLRObject {
  int32_t iMinX, iMaxX, iMinY, iMaxY, iPixelCount, iBoxWidth, iBoxHeight;
  int32_t iLineDirection; /* 0, 1, 2, 4 wide, 8 tall, 16 large, 32 thick */
  int32_t iMinSide;       /* 65536 after a reset */
  int32_t iLinePixelNumber;
  int32_t byBorderFlags; /* a byte kept in an int32 */
  int16_t wFlags;        /* 2 parallel lines searched, 4 large object searched */
  int32_t iAngle[FLR_MAX_ANGLES];
  int32_t iNumOfAngles;
  ZRBuffer zr_s_ProjectToHorAxis; /* int32 per column position */
  ZRBuffer zr_s_ProjectToVerAxis; /* int32 per row position */
  ZRBuffer zr_s_FilteredProjectToHorAxis;
  ZRBuffer zr_s_FilteredProjectToVerAxis;
  ZRBuffer zr_s_RowShift;    /* per row: shift of the projection onto the horizontal axis */
  ZRBuffer zr_s_ColumnShift; /* per column: shift of the projection onto the vertical axis */
  ZRBuffer zr_s_BitmapOfCandidateLinePixLocation_HorAxis; /* bytes */
  ZRBuffer zr_s_BitmapOfCandidateLinePixLocation_VerAxis; /* bytes */
  int32_t iNumOfCandidateLines_ProjectToHorAxis;
  int32_t iNumOfCandidateLines_ProjectToVerAxis;
  int32_t iNumOfFullLines_HorAxis, iNumOfFullLines_VerAxis;
  int32_t iMaxGap_HorAxis, iMaxGap_VerAxis;
  int32_t iMinGap_HorAxis, iMinGap_VerAxis;
  int32_t iExtent_Hor, iExtent_Ver;
  ZRBuffer zr_s_Work[4]; /* scratch of the crossing test */
  uint16_t wRunLengthHistogram[FLR_HISTOGRAM_BINS];
  int64_t lOwner;
  int32_t iAllocType;
};

/* The buffers an FLRObject owns, in member order. */
#define FLR_OBJECT_BUFFERS 12

/* One candidate line segment: a stretch of positions of one class. */
struct FLRCandidateLine {
  int32_t iInUse;
  int32_t iWalkState; /* 16 absorbed, 32 other class/visited, 64 end, 2 removal */
  int32_t iLength;
  int32_t iStart, iEnd; /* positions (coordinates along the line) */
  int32_t iAngleOfStarts, iAngleOfEnds;
  int32_t iFitScoreOfStarts, iFitScoreOfEnds;
  int32_t iWidthUpper, iWidthLower, iWidthMean;
  uint16_t wFlags; /* 1 straight, 2 regular, 0x10 touches lines, 0x80 remove, 0x100/0x200 keep */
  uint8_t byClass;
  FLRCandidateLine* pNext; /* creation order, across blocks */
  FLRCandidateLine* pPrev;
  FLRCandidateLine* pNextInList; /* class list or sorted list */
};

#define FLR_BLOCK_RECORDS 100

struct FLRCandidateBlock {
  FLRCandidateLine aRecords[FLR_BLOCK_RECORDS];
  int32_t iUsed;
  FLRCandidateBlock* pNext;
};

/* Class bits of a position. */
#define FLR_CLASS_EMPTY 1
#define FLR_CLASS_GAP 2 /* a second run after a gap */
#define FLR_CLASS_MAIN 4
#define FLR_CLASS_SECOND 8
#define FLR_CLASS_THIN 16
#define FLR_CLASS_BETWEEN 32
#define FLR_CLASS_THICK 64
#define FLR_CLASS_WIDE 128

/* Decision flags of a record. */
#define FLR_LINE_STRAIGHT 0x1
#define FLR_LINE_REGULAR 0x2
#define FLR_LINE_TOUCHES 0x10
#define FLR_LINE_REMOVE 0x80
#define FLR_LINE_KEEP 0x100
#define FLR_LINE_KEEP_UNASKED 0x200

/* The runs of one line object, one per position, and its segments. */
struct FLRCandidateTable {
  uint16_t wMode;      /* 0 single line, 1 first pass, 2 second pass */
  uint8_t* cpClass;    /* class bits per position */
  int32_t* ipRunFirst; /* firsts; the lasts follow iNumOfPositions entries on */
  int32_t iCapacity;   /* positions allocated */
  int32_t iNumOfPositions;
  int32_t iSpanStart, iSpanEnd;
  FLRCandidateBlock first;
  FLRCandidateBlock* pCurrent;
  /* Class lists: 1 thin classes (4, 8, 16, 32), 2 class 128, 3 class 64. */
  FLRCandidateLine* pThinCursor;
  FLRCandidateLine* pThinHead;
  FLRCandidateLine* pWideCursor;
  FLRCandidateLine* pWideHead;
  FLRCandidateLine* pThickCursor;
  FLRCandidateLine* pThickHead;
  uint16_t wRunLengthHistogram[FLR_HISTOGRAM_BINS];
  int16_t wNumOfLongRuns; /* runs longer than 79 */
  int32_t iAngle;
  int64_t lOwner;
  int32_t iAllocType;
};

/* Nine buffers: two region-growing queues, five profile-filter buffers. */
#define FLR_WORK_BUFFERS 9
struct FLRWorkBuffers {
  ZRBuffer aBuf[FLR_WORK_BUFFERS];
  int64_t lOwner;
};

/* Chunked pool lists: a few nodes inline, further chunks from the pool. */
template <typename Node>
struct FLRChunk {
  Node* pNodes;
  int32_t iCapacity;
  int32_t iUsed;
  FLRChunk* pNext;
};

template <typename Node, int N>
struct FLRPoolList {
  Node aNodes[N];
  Node* pHead;
  Node* pTail;
  FLRChunk<Node> first;
  FLRChunk<Node>* pCurrent;
  int32_t iCount;
  int32_t iValid; /* 1 once initialised */
  int64_t lOwner;
  int32_t iAllocType;
};

/* A short removed line (nothing reads the list once it is filled). */
struct FLRObjectEntry {
  int32_t iAngle, iLinePixelNumber, iSeedX, iSeedY, iMinX, iMaxX, iMinY, iMaxY;
  FLRObjectEntry* pNext;
};
#define FLR_OBJECT_LIST_INLINE 100
typedef FLRPoolList<FLRObjectEntry, FLR_OBJECT_LIST_INLINE> FLRObjectList;

#define FLR_SPAN_LIST_INLINE 5
typedef FLRPoolList<ZRSpan, FLR_SPAN_LIST_INLINE> FLRSpanList;

struct FLRBarcodeLine {
  int64_t aPayload[6];
  FLRBarcodeLine* pNext;
};
static_assert(sizeof(FLRBarcodeLine) == 56, "barcode line node is 56 bytes");
#define FLR_BARCODE_LIST_INLINE 100
struct FLRBarcodeLineList : FLRPoolList<FLRBarcodeLine, FLR_BARCODE_LIST_INLINE> {
  FLRBarcodeLineList* pNextList; /* chain under an FLRListHead */
};

/* Head of a chain of barcode line lists or of barcode groups. */
struct FLRListHead {
  void* pFirst;
  void* pLast;
  int64_t lOwner;
  int32_t iAllocType;
};

struct FLRBarEntry {
  int32_t iFlags;
  int32_t iX;
  int32_t iY;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iReserved;
  int64_t aReserved[3];
};
static_assert(sizeof(FLRBarEntry) == 48, "bar entry is 48 bytes");

struct FLRBarcodeGroup {
  int32_t iAngle;
  FLRBarEntry* pBars;
  int32_t iNumOfBars;
  ZRBox box;
  FLRSpanList spans;
  ZRBuffer zr_s_Shift;
  FLRBarcodeGroup* pNext;
};

/* An element of the two-level pool: five line lists and a span list head. */
#define FLR_POOL_ELEMENT_LISTS 5
struct FLRBarcodePoolElement {
  FLRBarcodeLineList aLists[FLR_POOL_ELEMENT_LISTS];
  FLRSpanList spans;
  FLRBarcodePoolElement* pNext;
};

#endif
