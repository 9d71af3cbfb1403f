/*
 * state.h - process-wide state of the dynamic threshold
 *
 *   nEdgeLevel, nEdgeHalfLevel, nEdgeDoubleLevel   edge levels of the running method
 *   bkmin, bkmax                                   gray range of the scanner backing
 *   ResetDynamicThresholdState                     back to the values of a fresh process
 *
 * The methods set the edge levels on entry and the background search settles
 * the backing range; later stages of the same call read them. This state is
 * why the module is not reentrant: the library's callers serialise calls.
 */
#ifndef OV_THRESHOLD_STATE_H
#define OV_THRESHOLD_STATE_H

extern int nEdgeLevel;
extern int nEdgeHalfLevel;
extern int nEdgeDoubleLevel;
extern int bkmin;
extern int bkmax;

void ResetDynamicThresholdState();

#endif
