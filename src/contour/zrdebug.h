/*
 * zrdebug.h - dumps, file names, timers and message formatting (ZR)
 *
 *   Timer          ZRIntervalElapsed, ZRSetIntervalClock
 *   File names     ZRDebugFileName
 *   Dumps          ZRSaveImageTiff, ZRDumpScaledGray, ZRDumpZRImage,
 *                  ZRSaveChartTiff, ZRSetChartDumpCallback,
 *                  ZRSetImageDumpCallback
 *   Formatting     ZRFormatEscapePercent, ZRFormatEscapePercentW
 *   Charts         ZRDrawChart, ZRDrawChartBig5
 *   Text logs      ZRLogLine, ZRLog, ZRLogLineW, ZRLogW, ZRClockStamp
 *   Stubs          ZRNoOp, ZRStubNotInit
 *
 * Dump and log files live in the debug folder; a name that does not fit its
 * buffer gives an empty name, and nothing is written under an empty name.
 */
#ifndef OV_CONTOUR_ZRDEBUG_H
#define OV_CONTOUR_ZRDEBUG_H

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "contour/zrtypes.h"

/* 1 when more than n milliseconds of wall time passed since the slot's
 * previous reading (slot 0 or 1), else 0; the slot then holds the current
 * reading. -4 for another slot. */
int ZRIntervalElapsed(int iSlot, int32_t n);
/* Replaces the monotonic clock (microseconds) of the timer; null restores
 * it. For tests. */
typedef int64_t (*ZRClockFn)();
void ZRSetIntervalClock(ZRClockFn pClock);

/* Kind 1 "<folder><name>", 2 "<folder>_<name>", 4 and 8
 * "<folder><number:04>_<name>"; the folder is joined with a '/' when it does
 * not end in one. Another kind leaves the buffer as it was. */
char* ZRDebugFileName(char* pBuffer, size_t size, int iKind, int iNumber, const char* pName);

typedef int (*ZRImageDumpFn)(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution,
                             int32_t iBits, int iKind, int iNumber, const char* pName);
typedef int (*ZRChartDumpFn)(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution,
                             int32_t iBits, const void* p1, const void* p2, const void* p3);

int ZRSaveImageTiff(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution, int32_t iBits,
                    int iKind, int iNumber, const char* pName);
int ZRSaveChartTiff(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution, int32_t iBits,
                    const void* p1, const void* p2, const void* p3);
ZRImageDumpFn ZRSetImageDumpCallback(ZRImageDumpFn pFn);
ZRChartDumpFn ZRSetChartDumpCallback(ZRChartDumpFn pFn);
int ZRDumpZRImage(const ZRImage* pImage, int iKind, int iNumber, const char* pName);

/* -5 when iOn is not 1; -2 when the copy cannot be had; else 0. */
int ZRDumpScaledGray(int iOn, int iPool, const uint8_t* pGray, uint8_t** ppCopy, int32_t iWidth, int32_t iHeight,
                     int32_t iResolution, uint8_t bySpecial, uint8_t bySpecialOut, int32_t iScale, int iCopyMode,
                     const char* pName, int64_t lTag);

/* Formats, then copies doubling every '%', at most size - 1 characters and
 * a terminating zero; the copy stops at the first character (or doubled
 * '%') without room. Null for size 0. */
char* ZRFormatEscapePercent(char* pDest, size_t size, const char* pFormat, ...)
    __attribute__((format(printf, 3, 4)));
wchar_t* ZRFormatEscapePercentW(wchar_t* pDest, size_t size, const wchar_t* pFormat, ...);

/* Appends to a bare file name (no '/', no "..") in the debug folder, opened
 * without following links, created with mode 0600. 0, -4 name refused,
 * -15 the file cannot be opened. */
int ZRLogLine(const char* pFile, const char* pTag, int iWithTag, const char* pFormat, ...)
    __attribute__((format(printf, 4, 5)));
int ZRLog(const char* pFile, const char* pTag, int iWithTag, const char* pFormat, ...)
    __attribute__((format(printf, 4, 5)));
/* Wide twins: the message is wide text; the debug folder's name must
 * convert from Big5 (-17 no converter, -18 conversion failed). */
int ZRLogLineW(const char* pFile, const char* pTag, int iWithTag, const wchar_t* pFormat, ...);
int ZRLogW(const char* pFile, const char* pTag, int iWithTag, const wchar_t* pFormat, ...);

/* A bar chart of int32 values handed to the chart-dump callback (with the
 * name as its first further value). -20 when iOn is 0, -11 for a zero
 * size, -2 memory. */
int ZRDrawChart(int iOn, int iPool, int32_t iWidth, int32_t iHeight, int iSizeOptions, int32_t iXStep,
                int32_t iYStep, int iGridOptions, uint8_t byGridGray, const int32_t* piValues, int32_t iValueCount,
                int32_t iFirst, int32_t iLast, int iColumnOptions, int32_t iLow, int32_t iHigh, int iRangeOptions,
                const char* pName);
/* The same with a Big5 name, converted to wide characters first (at most
 * 1040 bytes; -17, -18 as above). */
int ZRDrawChartBig5(int iOn, int iPool, int32_t iWidth, int32_t iHeight, int iSizeOptions, int32_t iXStep,
                    int32_t iYStep, int iGridOptions, uint8_t byGridGray, const int32_t* piValues,
                    int32_t iValueCount, int32_t iFirst, int32_t iLast, int iColumnOptions, int32_t iLow,
                    int32_t iHigh, int iRangeOptions, const char* pName);

/* Kinds 1 start, 2 end, 8 end then 4, 4 append the interval in seconds. */
int ZRClockStamp(int iOn, int64_t* plStamps, int iKind, const char* pFile, const char* pLabel);

int ZRNoOp();
int ZRStubNotInit();

#endif
