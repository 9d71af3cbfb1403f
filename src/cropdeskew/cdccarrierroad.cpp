/*
 * cdccarrierroad.cpp - the engine's seam for the carrier-sheet pass
 *
 *   cdcSetCarrierRoad, cdcGetCarrierRoad
 */
#include "cropdeskew/cdccarrierroad.h"

namespace {
const CDCCarrierRoad* g_road = nullptr;
}

void cdcSetCarrierRoad(const CDCCarrierRoad* pRoad) { g_road = pRoad; }

const CDCCarrierRoad* cdcGetCarrierRoad(void) { return g_road; }
