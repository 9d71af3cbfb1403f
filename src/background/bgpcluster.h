/*
 * bgpcluster.h - colour clustering into the COI list
 *
 *   Records         BGPCOIInfo, BGPChannelBox, bgpFindCOIByIndex, bgpPruneCOI
 *   Clustering      bgpColorDetect
 *   Marking         bgpMarkTargetColor
 *   Neighbourhood   bgpColorMergeAreaRatio
 *   Spare helpers   bgpCheckTexture, bgpDilateTargetColor, bgpColorMerge
 *
 * The COI list is 17 BGPCOIInfo records; slot 0 stays empty and
 * bgpColorDetect writes slots 1 to the count. A colour's number (lIndex) is
 * its label in the background ROI (one byte per pixel: 0 left out, 255
 * analysed without a colour, 1-16 the colour's number). The pruning at the
 * end may move records down, so a record is looked up by its lIndex,
 * never by its slot (bgpFindCOIByIndex).
 *
 * Results: 1 done, -2 wrong parameters, -9 not enough memory.
 */
#ifndef OV_BACKGROUND_BGPCLUSTER_H
#define OV_BACKGROUND_BGPCLUSTER_H

#include <cstddef>
#include <cstdint>

#define BGP_COI_SLOTS 17
#define BGP_MAX_COLORS 16

/* One colour: 64 signed 32-bit words, unnamed words 0. */
struct BGPCOIInfo {
  int32_t lInUse;            /* 0: 1 for a colour found */
  int32_t lIndex;            /* 1: colour number 1-16, its ROI label */
  int32_t lColorIndex;       /* 2: group number */
  int32_t lFeatureType;      /* 3: 1 chromatic, 2 neutral, 0 neither */
  int32_t lRegionSizeRatio;  /* 4: area in percent of the analysed pixels */
  int32_t lC1C2Ratio;        /* 5: C1 x 100 / C2 */
  int32_t lRGB[3];           /* 6-8 */
  int32_t lReserved9;
  int32_t lLCC[3];           /* 10-12: centre L, C1, C2 */
  int32_t lReserved13;
  int32_t lLCCRangeL[3];     /* 14-16: inclusive lower bounds */
  int32_t lReserved17;
  int32_t lLCCRangeH[3];     /* 18-20: exclusive upper bounds */
  int32_t lReserved[43];
};
static_assert(sizeof(BGPCOIInfo) == 256, "BGPCOIInfo is 64 words");
static_assert(offsetof(BGPCOIInfo, lRGB) == 6 * 4, "R, G, B at word 6");
static_assert(offsetof(BGPCOIInfo, lLCC) == 10 * 4, "L, C1, C2 at word 10");
static_assert(offsetof(BGPCOIInfo, lLCCRangeL) == 14 * 4, "range low at word 14");
static_assert(offsetof(BGPCOIInfo, lLCCRangeH) == 18 * 4, "range high at word 18");

/* Colour box: pixel inside for channel c when
 * centre - low <= value <= centre + high; selection 0-2 one channel, 3 all. */
struct BGPChannelBox {
  int32_t lSelect;
  int32_t lCentre[3];
  int32_t lLow[3];
  int32_t lHigh[3];
};

/* Drops the colour groups whose areas sum below minRatio from slots
 * 1 .. count (later records move down, numbers kept) and turns class 2 into
 * 0 when two or more neutral groups remain. Returns the new count. */
int bgpPruneCOI(BGPCOIInfo* pCOI, int count, int minRatio);

/* Slot (1 .. count) of the record with the given lIndex, or 0. */
int bgpFindCOIByIndex(const BGPCOIInfo* pCOI, int count, int lIndex);

int bgpColorDetect(uint8_t* const* ppRGB, uint8_t* const* ppLCC, uint8_t* pROI, int planes, int width, int height,
                   int planeBytesPerLine, int roiBytesPerLine, double highFactor, double lowFactor, float unused,
                   int detectRes, int minRatio, int minCount, int rangePercent, int groupLimit, int colorLimit,
                   int connectionStart, int connectionLimit, int rgbWidthLimit, const int* pLCCWidthLimit,
                   const int* pMinHalfRange, int rangeCap, int ratioTolerance, int chromaWide, int chromaTight,
                   int32_t* pColorCount, BGPCOIInfo* pCOI, int32_t* pTotal);

int bgpMarkTargetColor(int copy, uint8_t* const* ppPlanes, const uint8_t* pSrcMask, uint8_t* pDstMask,
                       uint8_t bySrcValue, const BGPChannelBox* pBox, int ratioFlag, int targetRatio,
                       int ratioTolerance, uint8_t byNewValue, int width, int height, int planeBytesPerLine,
                       int srcMaskBytesPerLine, int dstMaskBytesPerLine, int minCount, int32_t* pCount);

/* Contacts of colour byValue with the listed colours and its boundary
 * pixels. Writes a one-pixel frame around the mask: it needs a border. */
int bgpColorMergeAreaRatio(uint8_t byValue, int listLength, const int32_t* pList, uint8_t* pMask, int width,
                           int height, int bytesPerLine, int32_t* pContacts, int32_t* pBoundary);

int bgpCheckTexture(const uint8_t* pMask, uint8_t* pOut, uint8_t byValue, uint8_t byReplacement, int width,
                    int height, int bytesPerLine, int outBytesPerLine, float ratioLimit, int32_t* pTextured,
                    int32_t* pCount);
int bgpDilateTargetColor(const uint8_t* pMask, uint8_t* pOut, uint8_t bySrcValue, uint8_t byTargetValue, int width,
                         int height, int bytesPerLine, int outBytesPerLine, int32_t* pCount);
int bgpColorMerge(int colorA, int colorB, const BGPCOIInfo* pCOI, int channels, int32_t* pMerge,
                  int32_t* pDistance, int unused);

#endif
