/*
 * mrddriver.h - the zone reader's driver and its result
 *
 *   Driver       MachineReadableDetectionMain, MachineReadableDetectionWatched
 *   Work record  MRDWorkDataRelease
 *   Result       MRDMeasureResult, MRDTransformResult
 */
#ifndef OV_RECOGNITION_MRDDRIVER_H
#define OV_RECOGNITION_MRDDRIVER_H

#include <cstdint>

#include "recognition/mrdresult.h"

/* 0, or -4001 (memory), -4002 (no zone, no form), -4003 (a page that cannot
 * be brought to 200 dpi), -4005 (networks not loaded). */
int MachineReadableDetectionMain(const char* pSrc, int Pixel, int Line, uint16_t XRes, uint8_t ScanMode,
                                 MRDResult* pDes);
/* MachineReadableDetectionMain that also hands the filled work record of
 * each of its reads, before the transform, to observer (with context);
 * measuring tools look at every position's reading. Null: nobody. */
typedef void (*MRDWorkObserverFn)(const MRDWorkData* work, void* context);
int MachineReadableDetectionWatched(const char* pSrc, int Pixel, int Line, uint16_t XRes, uint8_t ScanMode,
                                    MRDResult* pDes, MRDWorkObserverFn observer, void* context);
void MRDWorkDataRelease(MRDWorkData* work);
void MRDMeasureResult(MRDWorkData* work);
int MRDTransformResult(MRDWorkData* work, MRDResult* pDes);

#endif
