/*
 * state.cpp - process-wide state of the dynamic threshold
 */
#include "threshold/state.h"

int nEdgeLevel = 0;
int nEdgeHalfLevel = 0;
int nEdgeDoubleLevel = 0;
int bkmin = 0;
int bkmax = 0;

void ResetDynamicThresholdState() {
  nEdgeLevel = 0;
  nEdgeHalfLevel = 0;
  nEdgeDoubleLevel = 0;
  bkmin = 0;
  bkmax = 0;
}
