/*
 * swconvert.h - software scaling and conversion of scanned lines
 *
 *   Scaling and copy     ScaleGrayToLineartCopy (8.8 fixed-point bilinear resampling
 *                        into the application's buffer, then the bitonal conversions)
 *   Bitonal conversions  GrayToBW (fixed threshold 128), GrayToHalftone (8 x 8 ordered
 *                        dither), GrayToErrDiffusion (Floyd-Steinberg, edge-aware)
 *   Halftone patterns    gHalftoneTbl, gHalftoneIndex
 *
 * When the device cannot scan what the application asked for, the scan job
 * scans gray or colour and converts each chunk here while the application
 * reads. In every 1-bit output a set bit is a black pixel, most significant
 * bit first. The two dither converters keep work areas (and error diffusion its
 * two error rows) from one call to the next so that a page converts seamlessly
 * chunk by chunk; a call with a null buffer frees them, and the scan job makes
 * that call at every page end.
 */
#ifndef SCANDRV_SWCONVERT_H
#define SCANDRV_SWCONVERT_H

#include "driver/krtypes.h"

/* One conversion request; "S" is the scanned source, "T" the application's target. */
struct SCALE_GRAYTOLINEART_PARAMETER {
  DWORD S_dwPixelNum;     /* pixels per source line */
  DWORD S_dwLineNum;      /* source lines of the page */
  WORD S_wImageMode;      /* 1 gray, 2 colour (RGB) */
  BYTE* S_pbyBuffer;      /* double buffer: previous chunk, then current chunk */
  DWORD S_dwBufferSize;   /* size of one half */
  DWORD S_dwBufferBytes;  /* valid bytes of the current chunk */
  int32_t S_iBaseLine;    /* page line of the current chunk's first line */
  DWORD T_dwPixelNum;     /* pixels per target line */
  DWORD T_dwLineNum;      /* target lines of the page */
  WORD T_wImageMode;      /* 0 line art, 1 gray, 2 colour, 3 halftone, 4 error diffusion */
  BYTE* T_pbyBuffer;      /* the application's buffer */
  DWORD T_dwBufferSize;   /* bytes asked for */
  DWORD T_dwBufferBytes;  /* bytes already placed; the call writes from there */
  int32_t T_iBaseLine;    /* page line of the next target line */
  int64_t lYRate;         /* source lines per target line x 256 */
  int64_t lXRate;         /* source pixels per target pixel x 256 */
};

/* Error code of a request the converter cannot serve (bad mode or layout). */
constexpr DWORD SWCONVERT_BAD_REQUEST = 123;

/* Converts as many whole target lines as fit and as the chunk allows. FALSE
 * with *errorCode 123 for a request it cannot serve, 2006 without memory. */
BOOL ScaleGrayToLineartCopy(SCALE_GRAYTOLINEART_PARAMETER* p, DWORD* transferred, bool* needMore,
                            DWORD* errorCode);

/* Packs count gray pixels, black below 128; a final group of fewer than 8
 * pixels is not stored. */
void GrayToBW(BYTE* gray, BYTE* bits, DWORD count, DWORD unused);

/* Convert `lines` gray lines of `pixels` bytes at the start of buffer into
 * 1-bit lines of lineBytes bytes over the start of the same buffer; baseLine
 * is the page line of the first. A null buffer frees the work areas. False
 * only when a work area cannot be had. */
bool GrayToHalftone(BYTE* buffer, DWORD lineBytes, DWORD baseLine, DWORD pixels, DWORD lines);
bool GrayToErrDiffusion(BYTE* buffer, DWORD lineBytes, DWORD baseLine, DWORD pixels, DWORD lines);

/* 16 ordered-dither patterns [pattern][row][column]. */
extern const BYTE gHalftoneTbl[16][8][8];
/* Pattern of GrayToHalftone, 0..15, chosen with the scan parameters. */
extern DWORD gHalftoneIndex;

#endif /* SCANDRV_SWCONVERT_H */
