/*
 * orvane_barcode.h - the interface of an outside barcode decoder
 *
 *   OrvaneBarcodeEngineFn      the decoder entry, exported as "BarcodeEngineHook"
 *   OrvaneBarcodeRecognizeFn   an alternative recognizer, exported (optionally)
 *                              as "BarcodeRecognizeHook"
 *   The answer block           what the decoder entry returns
 *
 * liborvane.so decodes no barcode itself. The first BarcodeDetection of a
 * process reads the key "BarcodeDecoder" of section "Orvane" in "Orvane.ini"
 * (an absolute path, or a bare file name looked up in the folder of
 * liborvane.so), opens that shared library and takes the two entries above.
 *
 * The decoder entry gets a device-independent bitmap (the 40-byte
 * BITMAPINFOHEADER, the palette for 8- and 1-bit pages, the rows bottom-up,
 * each padded to 4 bytes, 24-bit pixels as B, G, R), its size, 0, the search
 * rectangle (left, top, right, bottom, in pixels), the wanted symbologies
 * (BarcodeRequest.Type, unchanged), a pointer to the bitmap size, the number
 * 240, two empty texts and the number 20. It returns null when it found
 * nothing, else an answer block allocated with malloc, which the library
 * releases with free:
 *
 *   int32 count (at most 1024)
 *   count times:
 *     int32 format
 *     int32 text length n (at most 65536), then n bytes of text (no terminator)
 *     int32 point count k (1 to 64), then k points of two float32 (x, y)
 *
 * All numbers in the host's byte order. An answer outside these bounds, or
 * one whose counts announce more bytes than its block holds (the block's
 * usable size as malloc reports it), gives no results.
 *
 * The alternative recognizer is called only when no decoder entry is
 * exported; it fills the BarcodeResult block itself and its result code is
 * the result of BarcodeDetection.
 */
#ifndef ORVANE_BARCODE_H
#define ORVANE_BARCODE_H

#include <stdint.h>

#include "orvane.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANE_BARCODE_MAX_RESULTS 1024
#define ORVANE_BARCODE_MAX_TEXT    65536
#define ORVANE_BARCODE_MAX_POINTS  64

typedef void* (*OrvaneBarcodeEngineFn)(const void* pBitmap, uint64_t ulBitmapSize, int32_t lReserved,
                                       int32_t lLeft, int32_t lTop, int32_t lRight, int32_t lBottom,
                                       int32_t lType, uint64_t* pulBitmapSize, int32_t lNumber240,
                                       const char* pText1, const char* pText2, int32_t lNumber20);

typedef int (*OrvaneBarcodeRecognizeFn)(const void* pBitmap, int** ppResult, NIDATA* pNi,
                                        BarcodeRequest* pRequest, long* pStatus);

#ifdef __cplusplus
}
#endif

#endif
