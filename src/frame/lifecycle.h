/*
 * lifecycle.h - process-wide state that the life cycle sets and the modules read
 *
 *   IsMarlisle                   customer-model flag ("CustomerModel" of "Orvane")
 *   ReadCustomerModel            reads it from "Orvane.ini"
 *   pDetectAngleSlot,            the orientation engine's entries, installed at
 *   pDetectAngleReservedSlot     the first initialisation; null means none
 *   GetInitializeCount           nested initialisations not yet terminated
 */
#ifndef OV_FRAME_LIFECYCLE_H
#define OV_FRAME_LIFECYCLE_H

#include <cstdint>

extern int IsMarlisle;

typedef long (*OvDetectAngleFn)(char* pSrc, long* Angle, uint8_t bitsPerPixel, long iWidth, long iHeight,
                                long bytes, long XRes, long* pResultWidth, long* pResultHeight,
                                int AOAngleType, int AOMode, int AreaLeft, int AreaTop, int AreaRight,
                                int AreaBottom);
typedef long (*OvDetectAngleReservedFn)(void);

extern OvDetectAngleFn pDetectAngleSlot;
extern OvDetectAngleReservedFn pDetectAngleReservedSlot;

int GetInitializeCount();
int ReadCustomerModel();

#endif
