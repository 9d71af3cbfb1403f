/*
 * cdcsstate.cpp - carrier-sheet state, the store of a sheet's two faces and
 *                 the merge layout
 *
 *   cdcsGetState, cdcsGetIsCarrierSheet, cdcsFreeSideImage,
 *   cdcsClearStateFields
 */
#include "carriersheet/cdcsstate.h"

#include <cstddef>
#include <cstring>

#include "frame/memory.h"

namespace {
CDCSState gState; /* zero at load */
}

CDCSState* cdcsGetState() { return &gState; }

int cdcsGetIsCarrierSheet() { return gState.IsCarrierSheet; }

void cdcsFreeSideImage(CDCSSideImage* pImage) {
  if (pImage == nullptr) return;
  unsigned char* block = pImage->pbyBuffer;
  std::memset(pImage, 0, sizeof(*pImage));
  if (block != nullptr) FreeMemoryInternal(block);
}

void cdcsClearStateFields() {
  std::memset(&gState, 0, offsetof(CDCSState, front));
}
