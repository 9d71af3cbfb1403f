/*
 * pageroad.h - pieces shared by the whole-page crop exports
 *
 *   Settings       PageRoadReadKey (a key of the record's settings section)
 *   Input          PageRoadSourceExtent
 *   Orientation    PageRoadDescribeOutput, PageRoadAutoOrientation (the card
 *                  orientation step)
 *   Edge clean-up  INT_EdgeCleanup, PageRoadFillLevels
 *
 * The orientation step of card-sized documents turns the cropped page
 * upright with the orientation export (INT_AutoOrientation), in place.
 */
#ifndef OV_API_PAGEROAD_H
#define OV_API_PAGEROAD_H

#include <cstdint>

#include "orvane.h"

/* Looks up key in the section named by pNi->PIDVID (the identified
 * scanner's when empty). true and *pValue set when the key is present. */
bool PageRoadReadKey(const NIDATA* pNi, const char* key, int32_t* pValue);

/* Bytes of the caller's buffer the record's window reaches. */
int64_t PageRoadSourceExtent(const NIINIMAGE& in);

/* The record of the orientation step: pNi's copy describing the output in
 * *pDes as the strip road delivered it (its sequence by cdcxOutputFormat,
 * pixels of that sequence's size, OutImage.ImageWidth x ImageHeight,
 * packed rows), asking for a turn
 * without another orientation pass of its own. */
void PageRoadDescribeOutput(const NIDATA* pNi, NIDATA* pCopy);

/* Card orientation after a crop (the caller's record and its output in
 * *pDes). Runs only when the record asks for it and the page is at most
 * 4 inches each way; *pRan tells whether it ran. Returns the Msg of the
 * orientation, or pass through of msg when it did not run. */
long PageRoadAutoOrientation(const char* fn, char** pDes, NIDATA* pNi, long msg, long* pStatus, int* pRan);

/* The gray and black-and-white fill levels of a fill colour: the gray
 * level of (R, G, B), and white (0xFF) when that is above 127, else 0. */
inline void PageRoadFillLevels(const uint8_t rgb[3], uint8_t* pbyGray, uint8_t* pbyBW) {
  const double g = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] + 0.5;
  const int gray = g >= 255 ? 255 : static_cast<int>(g);
  *pbyGray = static_cast<uint8_t>(gray);
  *pbyBW = gray > 127 ? 0xFF : 0;
}

long INT_EdgeCleanup(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);

#endif
