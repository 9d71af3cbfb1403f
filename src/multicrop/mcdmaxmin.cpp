/*
 * mcdmaxmin.cpp - extreme of three for the edge fit of multi-crop-deskew
 *
 *   MCDMaxMinOfThree   the largest (mode 1) or smallest (any other mode)
 *                      of three integers, in two comparisons
 */
#include "multicrop/mcdmaxmin.h"

int MCDMaxMinOfThree(int a, int b, int c, int d, int mode) {
  (void)d;
  if (mode == 1) {
    if (a > b) return a > c ? a : c;
    return b > c ? b : c;
  }
  if (a < b) return a < c ? a : c;
  return b < c ? b : c;
}
