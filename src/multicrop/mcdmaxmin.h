/*
 * mcdmaxmin.h - extreme of three for the edge fit of multi-crop-deskew
 *
 *   MCDMaxMinOfThree   the largest (mode 1) or smallest (any other mode)
 *                      of three integers
 */
#ifndef OV_MULTICROP_MCDMAXMIN_H
#define OV_MULTICROP_MCDMAXMIN_H

/* d is carried for the caller's convenience (a length in pixels) and never
 * changes the result. */
int MCDMaxMinOfThree(int a, int b, int c, int d, int mode);

#endif
