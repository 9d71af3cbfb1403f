/*
 * gammathumb.h - gamma-corrected work copy, thumbnail and black point
 *
 *   Convert100dpiGamma .. Convert600dpiGamma   1:1, 2:1, 3:1 and 4:1 thumbnails
 *   ConvertNdpiGamma                           n:1 thumbnail
 *   BuildPaperGamma                            the gamma table of a paper level
 *
 * One pass over the page writes a full-resolution gray copy (pGray, Pixel
 * bytes a row) and a thumbnail of the whole n x n blocks (each cell the
 * truncated mean of its block), and counts the thumbnail into a histogram
 * from which the black point is read. When the paper is darker than 165, or
 * when forced, the gray values go through a gamma curve that maps the paper
 * level to 165.
 *
 * *pLevel holds the paper level on entry and the black point on return;
 * lRate is the share of the page the black point counts, in 1/100 %.
 * pGray holds Pixel * Line bytes, pThumb (Pixel / n) * (Line / n).
 *
 * The threshold itself keeps no gray copy of the page: ThGrayRoad turns
 * any source row into its gray values again (or hands out the source row
 * when the two are the same), and ThBuildThumbnail builds the thumbnail
 * and black point from it, with a gray copy only when one is given.
 */
#ifndef OV_THRESHOLD_GAMMATHUMB_H
#define OV_THRESHOLD_GAMMATHUMB_H

#include <cstdint>

#include "orvane.h"

void BuildPaperGamma(uint8_t paper, uint8_t* table);

/* How a source row becomes gray: its layout, the road and the gamma table. */
struct ThGrayRoad {
  const uint8_t* src = nullptr;
  uint64_t bpl = 0;
  uint32_t width = 0, height = 0;
  int bytes = 1;   /* 1, 3 or 4 */
  int lead = 0;    /* 1 when a 32-bit pixel starts with its extra byte */
  int filter = 0;  /* OutImage.BW.ColorFilter */
  bool gamma = false, plainGray = false;
  uint8_t table[256] = {};

  /* the source bytes are the gray values */
  bool Direct() const { return bytes == 1 && !gamma; }
  /* row y's width gray values into out */
  void Row(uint64_t y, uint8_t* out) const;
  /* row y's gray values: the source row when Direct, else converted into out */
  const uint8_t* RowPtr(uint64_t y, uint8_t* out) const { return Direct() ? src + y * bpl : (Row(y, out), out); }
};

/* The road of a page (pNi's layout) whose paper level is paper. */
void ThGrayRoadOf(ThGrayRoad* road, const uint8_t* pSrc, const NIDATA* pNi, uint8_t paper, uint8_t bForceGamma);

/* Thumbnail of n x n cells and its histogram; returns the black point.
 * pGray, when not null, receives every gray row of the page; otherwise rows
 * that need converting go through pScratch, one slot of n * width bytes per
 * OpenMP thread (omp_get_max_threads() slots). */
uint8_t ThBuildThumbnail(const ThGrayRoad& road, int n, uint8_t* pGray, uint8_t* pScratch, uint8_t* pThumb,
                         int lRate, const NIDATA* pNi);

void Convert100dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void Convert200dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void Convert300dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void Convert600dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma);
void ConvertNdpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                      uint8_t* pLevel, int lRate, int lScale, uint8_t bForceGamma);

#endif
