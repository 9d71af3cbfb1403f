/*
 * edgemap.h - edge map, edge-density class and global cut of a thumbnail
 *
 *   BuildEdgeMap     edge-direction codes of a thumbnail
 *   EdgeStepCodes    the marks of one step (cell and its two neighbours)
 *   GetEdgeClass     edge-density class of an edge map
 *   ThumbnailFactor  reduction of the resolution tier (2, 3, 4 or 8)
 *   GetGlobalCut     cut of the cells without edges
 *
 * Edge codes, one byte a thumbnail cell: the high nibble carries horizontal
 * steps, the low nibble vertical ones; 0xE/0xC (steep, two-step) are strong
 * (bits 0x44), 0xA/0x8 (moderate, faint) are not. A step is marked on its
 * darker side.
 */
#ifndef OV_THRESHOLD_EDGEMAP_H
#define OV_THRESHOLD_EDGEMAP_H

#include <cstdint>

/* Edge codes of the cells (x, y), y 2..th-1, x 1..tw-1, ORed into pEdge
 * (all 0 on entry) for the edge level L. */
void BuildEdgeMap(const uint8_t* pThumb, uint8_t* pEdge, long lThumbWidth, long lThumbHeight, int L);

/* Marks of the step from N2, N1 (first and second neighbour before the
 * cell) to the cell c at edge level L, as nibble codes (0xE, 0xC, 0xA, 0x8
 * or 0): codes[0] for the cell, codes[1] for N1, codes[2] for N2. */
void EdgeStepCodes(int c, int n1, int n2, int L, uint8_t codes[3]);

/* 1, 30 or 40; also stored through pClass. */
int GetEdgeClass(const uint8_t* pEdge, int* pClass, long lThumbWidth, long lThumbHeight);

int ThumbnailFactor(unsigned xRes);

/* Half way between black point and paper level when the black point lies
 * below the paper, else the paper level; at most 128. */
int GetGlobalCut(int black, int paper);

/* Shading among the cells that the global cut would clear (no edge code,
 * thumbnail below the cut): each 4-connected region of such cells is
 * shading when its rim is mostly soft (cells without edge code at or above
 * the cut on a slope rising less than the edge level L over two cells from
 * the region) or darker marks (ink lying on it), and ink when its rim is
 * mostly marks as light as the region or lighter, or unmarked cells beside
 * a rise of L or more within two cells (the rim of a dark shape). pShade (tw x th bytes) receives 1 for the cells of shading
 * regions, another value elsewhere; pWork holds tw x th cell indices.
 * Returns the number of shading regions. */
int FindShadedCells(const uint8_t* pThumb, const uint8_t* pEdge, long lThumbWidth, long lThumbHeight, int cut,
                    int L, uint8_t* pShade, uint32_t* pWork);

#endif
