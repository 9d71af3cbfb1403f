/*
 * scaneye2.h - second dynamic threshold method (mode 10)
 *
 *   Entry          DoScanEye2
 *   Packing        GraySubArea2BW
 *   Plan           ScanEye2TierOf, PlanScanEye2
 *   Edge stages    ScanEye2EdgeMaps, ScanEye2EdgeCut, ScanEye2EdgeClasses
 *   Work block     ScanEye2Work (the carved buffers, shared with the region method)
 *
 * The page is padded by p pixels on every side and reduced n:1 into a padded
 * thumbnail; a half-resolution grid (one cell per 2 x 2 thumbnail cells
 * inside the pad) carries the flat map and its gray plane. All planes are
 * carved from one zero-filled block.
 *
 * Half-resolution layout: the grid has hw = tw / 2 columns and
 * hh = th / 2 + 1 rows. The flat map F takes the first hw * hh bytes at
 * pFlat, the gray plane the next hw * hh. The paper-edge search leaves its
 * peeled sample image (hh - 1 rows; sample row r is the top-left pixel of
 * grid row r) right behind its sample copy; it is moved into the gray
 * plane's place and its last row repeated into grid row hh - 1, so F row r,
 * gray row r and grid row r always describe the same thumbnail block.
 */
#ifndef OV_THRESHOLD_SCANEYE2_H
#define OV_THRESHOLD_SCANEYE2_H

#include <cstdint>

#include "orvane.h"

/* Work-memory budget: above it the local means are computed in bands. */
constexpr uint64_t kScanEye2Budget = 52428800u;
/* Faint print (the region method's per-pixel stage): the edge level whose
 * local-mean limits find ink only a few percent darker than the paper, and
 * the two levels whose limits tell that a page holds such ink. */
constexpr int kScanEye2FaintLevel = 4;
constexpr int kScanEye2FaintProofLevel = 12;
constexpr int kScanEye2FaintRefLevel = 20;

struct ScanEye2Tier {
  int pad;    /* p */
  int reduce; /* n */
  int minSize; /* m = 2p, also the local-mean window */
};
ScanEye2Tier ScanEye2TierOf(unsigned xRes);

/* Sizes of one call, all in 64 bits. */
struct ScanEye2Plan {
  uint64_t W, H, p, n;
  uint64_t Wp, Hp, tw, th, TW, TH, Q, I, hw, hh, Nh;
  uint64_t K;        /* record count after the size check (0: no tables) */
  uint64_t S0, size; /* block size */
  bool banded;       /* the local means work in bands */
};
ScanEye2Plan PlanScanEye2(uint64_t W, uint64_t H, int p, int n);

/* The carved block. */
struct ScanEye2Work {
  ScanEye2Plan plan;
  uint8_t* block;
  uint8_t* end;
  uint8_t* pBuffer;    /* padded page, rows Wp apart */
  uint8_t* pRegion;    /* region value per padded thumbnail cell */
  uint8_t* pThumbnail; /* padded thumbnail, rows TW apart */
  uint8_t* pEdge33;    /* 3 x 3 strength (16-bit), then byte plane: class */
  uint8_t* pGrayOut;   /* 5 x 5 strength, scratch, then the result plane */
  uint8_t* pLong;      /* local means; the tables below start here */
  int32_t* pBlood;
  uint8_t* pText;
  uint8_t* pBlank;
  int32_t* pLine;
  int32_t* pBlankLine;
  uint8_t* pHist;      /* histogram area */
  uint64_t histSlots;  /* 1024-byte histograms that fit before pFlat */
  uint64_t tableCap;   /* records of pText and of pBlank */
  uint8_t* pFlat;      /* F, then the gray plane */
  uint64_t K;
};

/* Returns 0 or a Msg code (status through pStatus): -4005/-1007 a page
 * below the tier's minimum size, -4001/-1012 low memory, -4004/-1011 a work
 * block that cannot be carved, -4002/-1008 a pixel depth other than 8, 24,
 * 32, -4003/-1007 rows or output rows shorter than the page, -4007/-1018
 * missing buffers, -4003/-1013 a missing record. InImage.Pixel, Line and
 * BackgroundColor hold their entry values on every return. */
long DoScanEye2(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
                unsigned long lFlag);

/* Packs lines rows of length values (plane rows length + 2 border apart,
 * starting border rows and columns in) at threshold: 1 (white) when the
 * value is at least the threshold. min(length / 8, outbytes) bytes a row. */
long GraySubArea2BW(uint8_t* pDes, const uint8_t* pPlane, long lines, long length, long outbytes, int threshold,
                    int BackgroundColor, long unused, long border);

/* Edge strength of the cells xs <= x < xe, ys <= y <= min(ye, TH - 1) into
 * the byte planes over pEdge33 and pEdge55 (16-bit on entry, cleared by the
 * caller); fills the two histograms and returns N, the cell count used by
 * the thresholds; *pMean33 and *pMean55 receive the rounded-up means. */
uint32_t ScanEye2EdgeMaps(const uint8_t* pThumb, uint8_t* pEdge33, uint8_t* pEdge55, long TW, long TH, long xs,
                          long ys, long xe, long ye, uint32_t* pHist33, uint32_t* pHist55, int* pMean33,
                          int* pMean55);
/* Cut of one edge histogram (smoothed in place); b55 chooses the 5 x 5 rule. */
int ScanEye2EdgeCut(uint32_t* pHist, uint32_t N, bool b55, int mean);
/* Classes 0xFE / 0x81 / 0x4D into the plane over pEdge33 and removal of
 * isolated edge cells. */
void ScanEye2EdgeClasses(uint8_t* pClass, const uint8_t* pEdge55, const uint8_t* pThumb, long TW, long xs,
                         long ys, long xe, long ye, int T33, int T55);

#endif
