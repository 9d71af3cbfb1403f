/*
 * header_c.c - the public header compiled as C
 *
 * Sizes and offsets seen by a C compiler, for the C++ side of the test to
 * compare with the binding layout.
 */
#include "orvane.h"

size_t OvHeaderCLayout(int which) {
  switch (which) {
    case 0: return sizeof(NIDATA);
    case 1: return offsetof(NIDATA, OutImage.ImageWidth);
    case 2: return sizeof(MRDResult);
    case 3: return sizeof(CustomColorStructure);
    case 4: return sizeof(MULTIBANDIMAGE);
    case 5: return offsetof(BarcodeResult, Item);
    default: return 0;
  }
}
