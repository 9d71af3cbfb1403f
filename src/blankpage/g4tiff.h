/*
 * g4tiff.h - one-strip G4 TIFF file image in memory
 *
 *   WriteG4Tiff          168-byte header (one directory, 11 entries) + code
 *   G4TIFF_HEADER_SIZE   where the strip starts
 *
 * The header has the fixed layout of the library's uncompressed TIFF dumps,
 * with compression 4 (CCITT T.6); the code is the only strip.
 */
#ifndef OV_BLANKPAGE_G4TIFF_H
#define OV_BLANKPAGE_G4TIFF_H

#include <cstdint>

constexpr uint32_t G4TIFF_HEADER_SIZE = 168;

/* Writes the file image into out, which must hold 168 + codeLength bytes.
 * Returns 0; -4003 for a null code or out pointer or a width, height or
 * bytes per line below 1; -4002 for samples per pixel other than 1 or 3 or
 * bits per sample other than 1, 8 or 24. Nothing is written on failure. */
int32_t WriteG4Tiff(const uint8_t* code, int32_t width, int32_t height, int32_t bytesPerLine,
                    int32_t bitsPerSample, int32_t samplesPerPixel, int32_t xResolution,
                    int32_t yResolution, uint8_t* out, uint32_t codeLength);

#endif
