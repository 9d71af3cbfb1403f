/*
 * cdcscarriersheet.h - entry points of the carrier-sheet store and merge
 *
 *   OVCheckHasCDCSMergeIRImage   both stored faces carry an IR plane
 *   cdcsResetCDCS                clears the state, both faces and the layout
 *   cdcsSetCSImage_2D            stores a whole image as a face
 *   OVReadCDCSMergeImage         merges the stored pair into the caller's buffer
 *
 * These select the engine's carrier-sheet context (1) where they need it and
 * always give context 0 back, so the ordinary strip protocol never sees the
 * carrier-sheet one.
 */
#ifndef OV_CARRIERSHEET_CDCSCARRIERSHEET_H
#define OV_CARRIERSHEET_CDCSCARRIERSHEET_H

#include <cstdint>

#include "carriersheet/cdcsstate.h"

int OVCheckHasCDCSMergeIRImage();

/* Result of the engine's reset of context 1 (1). */
int cdcsResetCDCS();

/* 1, -102 empty image, -2 bad arguments, -9 memory. Rows shorter than
 * channels x width bytes are refused (-2), and so is an IR pitch below the
 * width. */
int cdcsSetCSImage_2D(CDCSSideImage* pInImage, unsigned char** ppSrc, int nChannels, int width, int height,
                      int bytesPerLine, unsigned char* pIRImage, int IRBytesPerLine);

/* Engine result: above 0 success; -6 not in two-side mode, -4 a channel
 * sequence that does not fit the source, -2 bad buffers, -102 a face not
 * stored (a pair merges once). The merged size is reported on every exit. */
int OVReadCDCSMergeImage(unsigned char* pDst, int64_t* plDstImagePadVal, int64_t lDstChannelSeq,
                         int64_t lDstBytesPerLine, unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal,
                         int64_t lIRDstBytesPerLine, int64_t* plDoPadDocBGColor, int64_t* plDstWidth,
                         int64_t* plDstHeight);

#endif
