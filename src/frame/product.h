/*
 * product.h - the product-setting store
 *
 *   OvProductSettings          numeric defaults read by index
 *   ProductSetting_Reset       every default
 *   ProductSetting_Get         one value by index (index 0 resets)
 *   ProductSettingStore        the process-wide store
 *
 * Indexes: 1-6 colour-dropout pairs, 8 colour threshold, 34 identifier
 * comparison, 35-38 multi-crop margins (mm), 39 smallest gap (mm),
 * 40 contrast of the dynamic threshold, 41 its mean-calculation flag.
 * Byte values are written widened to 64 bits, except index 41 (one byte).
 */
#ifndef OV_FRAME_PRODUCT_H
#define OV_FRAME_PRODUCT_H

#include <cstdint>

struct OvProductSettings {
  uint8_t dropout[7];     /* indexes 1-6 (slot 0 unused) */
  uint8_t colorThreshold; /* index 8 */
  double margin[4];       /* indexes 35-38 */
  double minimumGap;      /* index 39 */
  uint8_t contrast;       /* index 40 */
  uint8_t meanCalculation; /* index 41 */
  char identifier[8];     /* nothing sets it */
};

OvProductSettings* ProductSettingStore();
void ProductSetting_Reset(OvProductSettings* store);
long ProductSetting_Get(long lReserved, const char* pIdentifier, unsigned uIndex, void* pOut);

#endif
