/*
 * settings.cpp - exported settings entries
 *
 *   SetOrvaneINIPath          folder of "Orvane.ini" chosen by the application
 *   SetAndroidAssetManager    asset access of another platform (no effect here)
 *   IdentifyProductSetting    resets the product-setting store
 */
#include "api/exportguard.h"
#include "frame/log.h"
#include "frame/product.h"
#include "frame/settings.h"
#include "orvane.h"
#include "frame/team.h"

/* No characters taken when the folder cannot be kept. */
extern "C" ORVANE_API int SetOrvaneINIPath(const char* pPath) {
  OvKeepCallerPin();
  return OvGuardValue(0, [&] { return SetIniFolder(pPath); });
}

extern "C" ORVANE_API long SetAndroidAssetManager(void* pAssetManager, long lValue) { return 0; }

extern "C" ORVANE_API long IdentifyProductSetting(const char* pIdentifier, const char* pDataFile, long* pStatus) try {
  OvKeepCallerPin();
  OvKeepCallerPin();
  OV_LOG(0x80000001, "In: ID=0x%s, DataFile=%s\n", pIdentifier ? pIdentifier : "(null)",
         pDataFile ? pDataFile : "(null)");
  ProductSetting_Reset(ProductSettingStore());
  if (pStatus) *pStatus = 0;
  OV_LOG(0x80000001, "Out: Success\n");
  return 0;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
