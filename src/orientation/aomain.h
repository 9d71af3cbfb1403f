/*
 * aomain.h - entries of the orientation engine
 *
 *   DetectAngle            how far a page is turned from upright, in 1/128
 *                          degree (snapped to quarter turns or fine)
 *   DetectAngleReserved    the engine interface's second entry (fills the
 *                          second orientation slot; returns 0)
 *
 * The life cycle puts these entries into the orientation slots of the frame
 * (frame/lifecycle.h) at the first initialisation; callers reach the engine
 * only through those slots. Runs are serialised by the engine's own mutex.
 */
#ifndef OV_ORIENTATION_AOMAIN_H
#define OV_ORIENTATION_AOMAIN_H

#include <cstdint>

/* 0, -4001 (work memory), -4003 (bits per pixel not 1, 8, 24 or 32; Angle
 * untouched). Angle type 0 writes 0, 11520, 23040 or 34560, any other type
 * whole degrees x 128; both -1 when undecided (the fine type also for a
 * decided upright page). */
long DetectAngle(char* pSrc, long* Angle, uint8_t bitsPerPixel, long iWidth, long iHeight, long bytes, long XRes,
                 long* pResultWidth, long* pResultHeight, int AOAngleType, int AOMode, int AreaLeft, int AreaTop,
                 int AreaRight, int AreaBottom);
long DetectAngleReserved(void);

/* The conversion of the engine's degrees (-1 undecided) into Angle. */
long AODegreeToAngle(double degree, int angleType);

#endif
