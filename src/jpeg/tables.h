/*
 * tables.h - constant tables of baseline JPEG shared by the coder and the joiner
 *
 *   jpgStdQuantLuma, jpgStdQuantChroma        ITU-T T.81 K.1 and K.2 (natural order)
 *   jpgStd{Dc,Ac}{Luma,Chroma}{Bits,Values}   ITU-T T.81 K.3 - K.6
 *   jpgAANScale                               AAN scale factors in units of 2^-14
 */
#ifndef OV_JPEG_TABLES_H
#define OV_JPEG_TABLES_H

#include <cstdint>

extern const uint8_t jpgStdQuantLuma[64];
extern const uint8_t jpgStdQuantChroma[64];
extern const uint8_t jpgStdDcLumaBits[16];
extern const uint8_t jpgStdDcLumaValues[12];
extern const uint8_t jpgStdDcChromaBits[16];
extern const uint8_t jpgStdDcChromaValues[12];
extern const uint8_t jpgStdAcLumaBits[16];
extern const uint8_t jpgStdAcLumaValues[162];
extern const uint8_t jpgStdAcChromaBits[16];
extern const uint8_t jpgStdAcChromaValues[162];
extern const int32_t jpgAANScale[64];

#endif
