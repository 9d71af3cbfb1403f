/*
 * cdcholders.cpp - the ID-card and fixed-size result holders
 *
 * Plain process-wide words: the engine runs one job at a time (its job
 * lock), and the holders belong to that job.
 */
#include "cropdeskew/cdcholders.h"

namespace {
int gIDCardFlag = 0;
int gIDCardValue = 0;
int gFixedSizeValue1 = 0;
int gFixedSizeValue2 = 0;
}  // namespace

int cdcGetIDCardResult(int* pnValue) {
  if (gIDCardFlag == 0) return 0;
  if (pnValue) *pnValue = gIDCardValue;
  return 1;
}

void cdcSetIDCardResult(int nFlag, int nValue) {
  gIDCardFlag = nFlag != 0 ? 1 : 0;
  gIDCardValue = nFlag != 0 ? nValue : 0;
}

void cdcClearIDCardResult(void) {
  gIDCardFlag = 0;
  gIDCardValue = 0;
}

void cdcGetFixedSizeResult(int* pnValue1, int* pnValue2) {
  if (pnValue1) *pnValue1 = gFixedSizeValue1;
  if (pnValue2) *pnValue2 = gFixedSizeValue2;
}

void cdcSetFixedSizeResult(int nValue1, int nValue2) {
  gFixedSizeValue1 = nValue1;
  gFixedSizeValue2 = nValue2;
}

void cdcClearFixedSizeResult(void) {
  gFixedSizeValue1 = 0;
  gFixedSizeValue2 = 0;
}
