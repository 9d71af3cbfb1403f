/*
 * aomain.h - entries of the orientation engine
 *
 *   DetectAngleReserved    the engine interface's second entry (fills the
 *                          second orientation slot; returns 0)
 *
 * The life cycle puts these entries into the orientation slots of the frame
 * (frame/lifecycle.h) at the first initialisation; callers reach the engine
 * only through those slots.
 */
#ifndef OV_ORIENTATION_AOMAIN_H
#define OV_ORIENTATION_AOMAIN_H

long DetectAngleReserved(void);

#endif
