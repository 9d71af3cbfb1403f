/*
 * settings.h - "Orvane.ini" and the model-specific lookup
 *
 *   ReadIniFile            one key of one section, or whether a section exists
 *   ReadScannerSettings    scanner section -> its "ModelSeries" section -> "Orvane"
 *   GetModuleDirectory     the folder of liborvane.so, from /proc/<pid>/maps
 *   ReadDebugConf          keys of /tmp/RodAza/Debug.conf
 *
 * Value types (cType): 'i'/'d' int32, 'x'/'X' 64-bit number (size 8), 's' text.
 * Results: 0 found, -1009 not found, -4003 bad arguments, -4005 no file,
 * -4007 null value, size or key (ReadScannerSettings).
 */
#ifndef OV_FRAME_SETTINGS_H
#define OV_FRAME_SETTINGS_H

#include <cstdint>

long ReadIniFile(const char* fileName, const char* section, const char* key, void* value, int* size,
                 char cType);
long ReadScannerSettings(const char* fileName, const char* pidvid, const char* key, void* value,
                         int* size, char cType);
unsigned GetModuleDirectory(unsigned size, char* out);
long ReadDebugConf(const char* key, void* out, int type, int size);
uint32_t ParseNumber(const char* text);

#endif
