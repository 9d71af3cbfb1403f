/*
 * product.cpp - the product-setting store
 *
 *   ProductSettingStore, ProductSetting_Reset, ProductSetting_Get
 *
 * One process-wide record of numeric defaults that several modules read by
 * index. It is zero until the first initialisation resets it.
 */
#include "frame/product.h"

#include <cstring>

namespace {

OvProductSettings g_productSettings;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Stores eight bytes whatever the setting's size, so the caller's buffer must hold 64 bits; memcpy
// lets it be unaligned.
void WriteWidened(void* out, uint8_t value) {
  uint64_t wide = value;
  memcpy(out, &wide, sizeof wide);
}

}  // namespace

OvProductSettings* ProductSettingStore() { return &g_productSettings; }

// Clearing the whole record first also zeroes the identifier and unused slot 0; the non-zero
// defaults are then filled in.
void ProductSetting_Reset(OvProductSettings* store) {
  if (store == nullptr) return;
  memset(store, 0, sizeof *store);
  store->dropout[1] = 20;
  store->dropout[2] = 25;
  store->dropout[3] = 0;
  store->dropout[4] = 0;
  store->dropout[5] = 50;
  store->dropout[6] = 50;
  store->colorThreshold = 37;
  for (double& m : store->margin) m = 2.0;
  store->minimumGap = 12.7;
  store->contrast = 20;
  store->meanCalculation = 0;
}

long ProductSetting_Get(long lReserved, const char* pIdentifier, unsigned uIndex, void* pOut) {
  OvProductSettings* store = &g_productSettings;
  // Handled before the check of pOut, so a reset works with a null output pointer.
  if (uIndex == 0) {
    ProductSetting_Reset(store);
    return 0;
  }
  if (pOut == nullptr) return 0;
  switch (uIndex) {
    case 1: case 2: case 3: case 4: case 5: case 6:
      WriteWidened(pOut, store->dropout[uIndex]);
      break;
    case 8:
      WriteWidened(pOut, store->colorThreshold);
      break;
    case 40:
      WriteWidened(pOut, store->contrast);
      break;
    case 41:
      *static_cast<uint8_t*>(pOut) = store->meanCalculation;
      break;
    case 35: case 36: case 37: case 38:
      // Index 35 maps to margin[0] and 38 to margin[3]; the full double is copied, so pOut needs 8
      // bytes here too.
      memcpy(pOut, &store->margin[uIndex - 35], sizeof(double));
      break;
    case 39:
      memcpy(pOut, &store->minimumGap, sizeof(double));
      break;
    case 34: {
      // The 32-bit answer is stored as 0 up front, so each early break below leaves "no match"
      // behind.
      int32_t result = 0;
      memcpy(pOut, &result, sizeof result);
      if (pIdentifier == nullptr) break;
      /* Characters past the end of a short identifier count as zero. */
      char id[8] = {0};
      memcpy(id, pIdentifier, strnlen(pIdentifier, sizeof id));
      bool meaningful = false;
      // One hex digit other than '0' is enough; "00000000" has none and stays at 0 without being
      // compared.
      for (char c : id)
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || (c >= '1' && c <= '9')) meaningful = true;
      if (!meaningful) break;
      bool same = true;
      // The halves are compared crosswise, ignoring ASCII case: "1234abcd" matches a stored
      // "ABCD1234".
      for (int i = 0; i < 4; ++i) {
        if (LowerAscii(id[i]) != LowerAscii(store->identifier[4 + i])) same = false;
        if (LowerAscii(id[4 + i]) != LowerAscii(store->identifier[i])) same = false;
      }
      if (same) {
        result = 1;
        memcpy(pOut, &result, sizeof result);
      }
      break;
    }
    // An unknown index leaves pOut untouched yet still returns 0, so the return value does not
    // tell whether anything was written.
    default:
      break;
  }
  return 0;
}
