/*
 * settings.h - "Orvane.ini" and the model-specific lookup
 *
 *   ReadIniFile            one key of one section, or whether a section exists
 *   ReadScannerSettings    scanner section -> its "ModelSeries" section -> "Orvane"
 *   SetIniFolder           the application's folder of "Orvane.ini" (SetOrvaneINIPath)
 *   GetModuleDirectory     the folder of liborvane.so, from /proc/<pid>/maps
 *   ReadPipeLine           line reader over a file descriptor
 *   ParseNumber            decimal or "0x" hexadecimal text to 32 bits
 *   ReadDebugConf          keys of /tmp/RodAza/Debug.conf
 *   ReadDeviceValue        per-device value store (empty on this platform)
 *   ReverseBytes           byte order of a buffer reversed in place
 *
 * Value types (cType): 'i'/'d' int32, 'x'/'X' 64-bit number (size 8), 's' text.
 * Results: 0 found, -1009 not found, -4003 bad arguments, -4005 no file,
 * -4007 null value, size or key (ReadScannerSettings).
 */
#ifndef OV_FRAME_SETTINGS_H
#define OV_FRAME_SETTINGS_H

#include <cstdint>

#define OV_INI_FILENAME "Orvane.ini"
#define OV_DEBUG_CONF_PATH "/tmp/RodAza/Debug.conf"

long ReadIniFile(const char* fileName, const char* section, const char* key, void* value, int* size,
                 char cType);
long ReadScannerSettings(const char* fileName, const char* pidvid, const char* key, void* value,
                         int* size, char cType);
int SetIniFolder(const char* folder);
unsigned GetModuleDirectory(unsigned size, char* out);
long ReadPipeLine(int fd, char* line, int lineSize, char* readBuf, int readSize, char** ppPos);
long ReadDebugConf(const char* key, void* out, int type, int size);
long ReadDebugConfFile(const char* path, const char* key, void* out, int type, int size);
uint32_t ParseNumber(const char* text);
long ReadDeviceValue(const char* key, const char* name, void* out, long unused, int length);
void ReverseBytes(uint8_t* buffer, long length);

#endif
