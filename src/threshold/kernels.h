/*
 * kernels.h - threshold kernels of the edge-guided method
 *
 *   Local thresholds     LocalThreshold6x6, LocalThreshold5x5
 *   Plus clearing        ClearPlus100dpi, ClearPlus200dpi, ClearPlus300dpi,
 *                        ClearPlus600dpi, ClearPlusNdpi
 *   Class-1 kernels      Kernel1_{200,300,600}dpi[Border], Kernel1_Ndpi[Border]
 *   Class-30 kernels     Kernel30_{200,300,600}dpi[Border], Kernel30_Ndpi[Border]
 *   Class-40 kernels     Kernel40_{200,300,600}dpi[Border], Kernel40_Ndpi[Border]
 *   1:1 kernels          Kernel1_100dpi, Kernel1_100dpiBorder, Kernel30_100dpi, Kernel40_100dpi
 *   Further 2:1 kernels  Kernel1_200dpiCount7x7, KernelCross_200dpi
 *
 * A kernel is called for a marked cell (non-zero edge code) of the
 * thumbnail. pGray and pDst point at the cell's top-left pixel (rows lWidth
 * bytes apart), pThumb and pEdge at the cell's bytes (rows lThumbWidth
 * apart). Offsets are flat: nothing is clamped at the row ends, the caller
 * keeps every access inside its planes (cell rows 3 to th - 4, border
 * variants for the three first and last cell columns, one spare thumbnail
 * row). A kernel only ever writes 0 into pDst. The local threshold a
 * kernel applies must split its window into classes at least the edge
 * level apart (nEdgeLevel, at least 6): a narrower split is paper noise.
 *
 * nSide 0 leaves the cells (-3, -3..-1) out of the 7 x 7 edge window,
 * nSide 1 the cells (+3, +1..+3).
 */
#ifndef OV_THRESHOLD_KERNELS_H
#define OV_THRESHOLD_KERNELS_H

#include <cstdint>

/* 1 and *pThreshold when a threshold is found, else 0. */
int LocalThreshold6x6(const uint8_t* pGray, const uint8_t* pThumb, uint64_t lThumbWidth, uint64_t lWidth,
                      uint8_t* pThreshold);
int LocalThreshold5x5(const uint8_t* pGray, const uint8_t* pThumb, uint64_t lThumbWidth, uint64_t lWidth,
                      uint8_t* pThreshold);

void ClearPlus100dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T);
void ClearPlus200dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T);
void ClearPlus300dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T);
void ClearPlus600dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T);
void ClearPlusNdpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, int lScale, uint8_t T);

#define OV_KERNEL_ARGS \
  const uint8_t *pGray, uint8_t *pDst, const uint8_t *pThumb, const uint8_t *pEdge, uint64_t lThumbWidth, uint64_t lWidth

void Kernel1_200dpi(OV_KERNEL_ARGS);
void Kernel1_200dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel30_200dpi(OV_KERNEL_ARGS);
void Kernel30_200dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel40_200dpi(OV_KERNEL_ARGS);
void Kernel40_200dpiBorder(OV_KERNEL_ARGS, int nSide);

void Kernel1_300dpi(OV_KERNEL_ARGS);
void Kernel1_300dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel30_300dpi(OV_KERNEL_ARGS);
void Kernel30_300dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel40_300dpi(OV_KERNEL_ARGS);
void Kernel40_300dpiBorder(OV_KERNEL_ARGS, int nSide);

void Kernel1_600dpi(OV_KERNEL_ARGS);
void Kernel1_600dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel30_600dpi(OV_KERNEL_ARGS);
void Kernel30_600dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel40_600dpi(OV_KERNEL_ARGS);
void Kernel40_600dpiBorder(OV_KERNEL_ARGS, int nSide);

void Kernel1_Ndpi(OV_KERNEL_ARGS, int lScale);
void Kernel1_NdpiBorder(OV_KERNEL_ARGS, int lScale, int nSide);
void Kernel30_Ndpi(OV_KERNEL_ARGS, int lScale);
void Kernel30_NdpiBorder(OV_KERNEL_ARGS, int lScale, int nSide);
void Kernel40_Ndpi(OV_KERNEL_ARGS, int lScale);
void Kernel40_NdpiBorder(OV_KERNEL_ARGS, int lScale, int nSide);

void Kernel1_100dpi(OV_KERNEL_ARGS);
void Kernel1_100dpiBorder(OV_KERNEL_ARGS, int nSide);
void Kernel30_100dpi(OV_KERNEL_ARGS);
void Kernel40_100dpi(OV_KERNEL_ARGS);

/* Class-1 rule at 2:1 with the marked cells counted over the 7 x 7 window
 * only until three are found. */
void Kernel1_200dpiCount7x7(OV_KERNEL_ARGS);
/* Clears the plus of a 2:1 cell at its cross mean, whatever its window. */
void KernelCross_200dpi(OV_KERNEL_ARGS);

#endif
