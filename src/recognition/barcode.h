/*
 * barcode.h - hand-off of a page to an outside barcode decoder
 *
 *   BarcodeRecognize          page -> bitmap -> decoder -> BarcodeResult block
 *   BarcodeBuildBitmap        the device-independent bitmap of a page
 *   BarcodeParseAnswer        the decoder's answer block, bounded
 *   BarcodeLoadDecoder        fills the hook slots once from "Orvane.ini"
 *   BarcodeSetHooks, BarcodeResetHooks   the two process-wide slots
 *
 * The library decodes nothing: without a decoder a call finds nothing.
 */
#ifndef OV_RECOGNITION_BARCODE_H
#define OV_RECOGNITION_BARCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "orvane.h"
#include "orvane_barcode.h"

/* Bitmap of the page (block from AllocateMemory, size in *pSize); null when
 * it cannot be allocated or the geometry is unusable. */
uint8_t* BarcodeBuildBitmap(const char* pSrc, const NIDATA* pNi, uint64_t* pSize);

struct BarcodeAnswerItem {
  int32_t format = 0;
  std::string text;
  std::vector<float> points;  /* x, y pairs */
};

/* Reads an answer block of size bytes; false (and no items) when it breaks
 * the bounds or announces more than the block holds. */
bool BarcodeParseAnswer(const void* pAnswer, size_t size, std::vector<BarcodeAnswerItem>* pItems);

long BarcodeRecognize(const char* pSrc, int** ppResult, NIDATA* pNi, BarcodeRequest* pRequest, long* pStatus);

/* Reads "BarcodeDecoder" and opens the decoder on the first call of the
 * process (or after BarcodeResetHooks); later calls do nothing. */
void BarcodeLoadDecoder();
/* Opens the decoder at path (absolute, or a bare name beside the library);
 * 0, or -4008 when it cannot be opened or exports no entry. */
long BarcodeOpenDecoder(const char* path);
void BarcodeSetHooks(OrvaneBarcodeEngineFn engine, OrvaneBarcodeRecognizeFn recognize);
void BarcodeResetHooks();

#endif
