/*
 * tiff.h - TIFF writer, reader and the diagnostic dumps
 *
 *   Writer     SaveTiff, SaveTiffByMode, SaveTiff2, SaveTiffByMode2
 *   Reader     LoadTiff, LoadTiff2
 *   Dumps      DebugSaveImage, DebugSaveImage2D, DebugSaveData, DebugSaveTiff
 *   Host       IsBigEndianHost
 *
 * Every file written here is an uncompressed baseline TIFF with one strip and
 * a fixed 168-byte header of 11 directory entries, so the pixels always start
 * at byte 168. Three layouts: 1-bit (1 = white), 8-bit gray and 24-bit colour
 * (bytes in memory order, labelled RGB).
 *
 * Dumps go into the debug folder and are gated by debug bit 30 and the low 16
 * bits of the debug level; data dumps by the low 28 bits.
 */
#ifndef OV_FRAME_TIFF_H
#define OV_FRAME_TIFF_H

#include <cstdint>

#include "orvane.h"

#define OV_TIFF_HEADER_SIZE 168

int IsBigEndianHost();

/* 0 (also when the file cannot be created), -4003 for a null image or a
 * width, height or bytes per line below 1, -4002 for an unsupported layout. */
long SaveTiff(const void* pPixels, int width, int height, int bytesPerLine, int bitsPerPixel,
              int samplesPerPixel, int xRes, int yRes, const char* path);
/* mode code 1, 2 or 4 (else -4003); one resolution for both axes. */
long SaveTiffByMode(const void* pPixels, int width, int height, int bytesPerLine, int mode, int res,
                    const char* path);
long SaveTiff2(const void* pPixels, int width, int height, int bytesPerLine, int bitsPerPixel,
               int samplesPerPixel, int xRes, int yRes, const char* path);
long SaveTiffByMode2(const void* pPixels, int width, int height, int bytesPerLine, int mode, int res,
                     const char* path);

/* Reads an uncompressed TIFF: fills the InImage fields of *pNi and stores a
 * new block (FreeMemory) in *ppBuffer. 0, or -1 on any fault of the file. */
long LoadTiff(const char* path, NIDATA* pNi, unsigned char** ppBuffer);
long LoadTiff2(const char* path, NIDATA* pNi, unsigned char** ppBuffer);

void DebugSaveImage(uint32_t level, const void* pImage, int width, int height, int bytesPerLine, int mode,
                    int xRes, int yRes, const char* name);
void DebugSaveImage2D(uint32_t level, const unsigned char* const* ppLines, int width, int height,
                      int bytesPerLine, int mode, int xRes, int yRes, const char* name);
void DebugSaveData(uint32_t level, const void* pBytes, uint32_t length, const char* name);
/* The writer behind DebugSaveImage, without a gate of its own. */
long DebugSaveTiff(const void* pImage, int width, int height, int bytesPerLine, int mode, int xRes,
                   int yRes, const char* name);

#endif
