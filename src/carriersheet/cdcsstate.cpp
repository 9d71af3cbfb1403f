/*
 * cdcsstate.cpp - carrier-sheet state shared with the crop-and-deskew engine
 *
 *   cdcsGetIsCarrierSheet, cdcsSetIsCarrierSheet, cdcsResetIsCarrierSheet
 */
#include "carriersheet/cdcsstate.h"

namespace {
int nIsCarrierSheet = 0; /* sheet code of the current page; 0 = none */
}

int cdcsGetIsCarrierSheet() { return nIsCarrierSheet; }

void cdcsSetIsCarrierSheet(int nCode) { nIsCarrierSheet = nCode; }

void cdcsResetIsCarrierSheet() { nIsCarrierSheet = 0; }
