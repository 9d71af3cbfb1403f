/*
 * cropsettings.cpp - "Orvane.ini" tuning of the crop-and-deskew exports
 *
 *   CropSettingsInit    defaults of an instance
 *   CropSettingsFill    one pass over the keys of a device's section
 *   CropSettingsTakeBadPixels  the record's bad-pixel bits
 *
 * Every key is an int of the model-specific lookup; only a lookup that
 * finds the key changes a value. The general corner keys are read before
 * the per-side ones, so the side keys win.
 */
#include "api/cropsettings.h"

#include <cstring>

#include "frame/identify.h"
#include "frame/log.h"
#include "frame/settings.h"

namespace {

/* One lookup in the section; true and the value when the key is there. */
bool ReadKey(const char* section, const char* key, int32_t* value) {
  int32_t v = 0;
  int size = sizeof v;
  // Zero from the lookup means the key was found. On any other result the function leaves before
  // touching *value, so callers may pass an uninitialised int as long as they use it only after a
  // true return.
  if (ReadScannerSettings(OV_INI_FILENAME, section, key, &v, &size, 'i') != 0) return false;
  *value = v;
  return true;
}

// Any nonzero value counts as on, so -1 gives 1 here but 0 in ReadPositiveFlag. A missing key
// leaves *out alone, which is how defaults and earlier steps survive.
void ReadFlag(const char* section, const char* key, int* out) {
  int32_t v;
  if (ReadKey(section, key, &v)) *out = v != 0 ? 1 : 0;
}

void ReadPositiveFlag(const char* section, const char* key, int* out) {
  int32_t v;
  if (ReadKey(section, key, &v)) *out = v > 0 ? 1 : 0;
}

// Widens the int with its sign and checks no range: -5 arrives as -5.
void ReadInteger(const char* section, const char* key, int64_t* out) {
  int32_t v;
  if (ReadKey(section, key, &v)) *out = v;
}

// A value outside 0..255 is stored as 0 instead of being clamped or ignored: 300 gives 0, where a
// bare cast would give 44.
void ReadThreshold(const char* section, const char* key, uint8_t* out) {
  int32_t v;
  if (ReadKey(section, key, &v)) *out = (v >= 0 && v <= 255) ? static_cast<uint8_t>(v) : 0;
}

}  // namespace

void CropSettingsInit(CropSettings* s, int nIsMergeInstance) {
  if (s == nullptr) return;
  // Zeroing also clears nSettingsRead and bHasCarrierSheetType, so the instance counts as
  // unfilled; only the nonzero defaults need setting below.
  memset(s, 0, sizeof *s);
  s->nIsMergeInstance = nIsMergeInstance ? 1 : 0;
  s->nAdaptiveMode = 1;
  // The merge instance skips this key in CropSettingsFill, so its 0 stays.
  s->nUseBackgroundChr = nIsMergeInstance ? 0 : 1;
  s->nFillBadPixels = 1;
}

void CropSettingsTakeBadPixels(CropSettings* s, const NIDATA* pNi, int nSide) {
  if (s == nullptr || pNi == nullptr) return;
  // Returning here keeps whatever the instance already holds, such as the fill default of 1.
  if (CompareVersion(1, 2, 66, 0) <= 0) return;
  const uint8_t bits = pNi->OutImage.BadPixels;
  // Both bits are copied whether set or clear, so a record can also switch filling off: bits = 2
  // gives fill 0 and adaptive mode 1.
  s->nFillBadPixels = bits & 1;
  if (s->nIsMergeInstance) {
    s->nBadPixelsAdaptiveMode[0] = s->nBadPixelsAdaptiveMode[1] = (bits >> 1) & 1;
  } else {
    // Only the side of this call changes; the other side keeps its value.
    s->nBadPixelsAdaptiveMode[nSide ? 1 : 0] = (bits >> 1) & 1;
  }
}

void CropSettingsFill(CropSettings* s, const NIDATA* pNi, int nSide) {
  if (s == nullptr || pNi == nullptr) return;
  const int side = nSide ? 1 : 0;

  /* The record's bad-pixel bits come first; the file overrides them. */
  CropSettingsTakeBadPixels(s, pNi, side);

  char section[OV_MATCHED_DEVICE_SIZE + 1];
  SettingsSectionOf(pNi->PIDVID, section);

  // While this is on, INT_DeskewCropCont applies the background and bad-pixel settings again at
  // each detection that gets that far, and clears the side's done mark instead of setting it.
  ReadFlag(section, s->nIsMergeInstance ? "M2SResetSettings" : "CDCResetSettings", &s->nResetSettings);
  ReadFlag(section, "DocumentAnalysisAdaptiveMode", &s->nAdaptiveMode);
  // ReadFlag writes only 0 or 1, so -1 can't be mistaken for a value from the file.
  int general = -1; /* stays -1 when the key is missing */
  ReadFlag(section, "DisableCropWithCornersTop", &general);
  if (general >= 0) s->nDisableCropWithCornersT[0] = s->nDisableCropWithCornersT[1] = general;
  // Without this second reset, a top key of 1 would also be applied to the bottom corners when the
  // bottom key is missing.
  general = -1;
  ReadFlag(section, "DisableCropWithCornersBottom", &general);
  if (general >= 0) s->nDisableCropWithCornersB[0] = s->nDisableCropWithCornersB[1] = general;
  // Each side key replaces one element only: with the general top key at 1 and the _R key at 0,
  // the top pair ends as {1, 0}.
  ReadFlag(section, "DisableCropWithCornersTop_F", &s->nDisableCropWithCornersT[0]);
  ReadFlag(section, "DisableCropWithCornersBottom_F", &s->nDisableCropWithCornersB[0]);
  ReadFlag(section, "DisableCropWithCornersTop_R", &s->nDisableCropWithCornersT[1]);
  ReadFlag(section, "DisableCropWithCornersBottom_R", &s->nDisableCropWithCornersB[1]);
  if (!s->nIsMergeInstance) ReadFlag(section, "KeepShadow", &s->nKeepShadow);
  ReadFlag(section, "SwitchBackground", &s->nSwitchBackground);
  if (!s->nIsMergeInstance) ReadFlag(section, "PageMode", &s->nPageMode);
  ReadFlag(section, "IsDummyImage", &s->nIsDummyImage);
  ReadFlag(section, "CDCUserDefinedBGColor", &s->nUserDefinedBGColor);
  ReadFlag(section, "CDCNonuniformBlackBG", &s->nNonuniformBlackBG);
  ReadFlag(section, "CDCDetectBGOnBottomOnly", &s->nDetectBGOnBottomOnly);
  ReadFlag(section, "UseBackgroundLum", &s->nUseBackgroundLum);
  if (!s->nIsMergeInstance) ReadFlag(section, "UseBackgroundChr", &s->nUseBackgroundChr);
  ReadFlag(section, "FillBadPixels", &s->nFillBadPixels);
  ReadFlag(section, "EdgeCleanup_EnableAutoTear", &s->nEnableAutoTear);
  ReadInteger(section, "ExtraAdjCrop_Top", &s->lExtraAdjCrop_Top);
  ReadInteger(section, "ExtraAdjCrop_Left", &s->lExtraAdjCrop_Left);
  ReadInteger(section, "ExtraAdjCrop_Right", &s->lExtraAdjCrop_Right);
  ReadInteger(section, "ExtraAdjCrop_Bottom", &s->lExtraAdjCrop_Bottom);
  ReadInteger(section, "ExtraAdjCropCompensationDocMax", &s->lExtraAdjCropCompensationDocMax);
  ReadInteger(section, "ExtraAdjCropCompensation", &s->lExtraAdjCropCompensation);
  ReadInteger(section, "ShadowAdjCropFront_Top", &s->lShadow_Top[0]);
  ReadInteger(section, "ShadowAdjCropFront_Left", &s->lShadow_Left[0]);
  ReadInteger(section, "ShadowAdjCropFront_Right", &s->lShadow_Right[0]);
  ReadInteger(section, "ShadowAdjCropFront_Bottom", &s->lShadow_Bottom[0]);
  ReadInteger(section, "ShadowAdjCropRear_Top", &s->lShadow_Top[1]);
  ReadInteger(section, "ShadowAdjCropRear_Left", &s->lShadow_Left[1]);
  ReadInteger(section, "ShadowAdjCropRear_Right", &s->lShadow_Right[1]);
  ReadInteger(section, "ShadowAdjCropRear_Bottom", &s->lShadow_Bottom[1]);
  ReadInteger(section, "EdgeCleanup_Top", &s->lEdgeCleanup_Top);
  ReadInteger(section, "EdgeCleanup_Left", &s->lEdgeCleanup_Left);
  ReadInteger(section, "EdgeCleanup_Right", &s->lEdgeCleanup_Right);
  ReadInteger(section, "EdgeCleanup_Bottom", &s->lEdgeCleanup_Bottom);
  ReadPositiveFlag(section, "DetectTaiwanIDCardBorder", &s->nDetectTaiwanIDCardBorder);
  ReadPositiveFlag(section, "SupportCropTaiwanIDCardBorder", &s->nSupportCropTaiwanIDCardBorder);
  // INT_DeskewCropCont narrows the five step values to int; nothing is lost, because ReadInteger
  // takes them from 32-bit values.
  ReadInteger(section, "BackgroundLumDiffStep", &s->lBackgroundLumDiffStep);
  ReadInteger(section, "BackgroundLumVDiffStep", &s->lBackgroundLumVDiffStep);
  ReadInteger(section, "BlackBackgroundLumDiffStep", &s->lBlackBackgroundLumDiffStep);
  ReadInteger(section, "BlackBackgroundLumVDiffStep", &s->lBlackBackgroundLumVDiffStep);
  ReadInteger(section, "BackgroundChrDiffStep", &s->lBackgroundChrDiffStep);
  {
    int32_t type;
    // The separate flag tells a type of 0 in the file from a missing key. INT_DeskewCropCont hands
    // the type on only when the flag is set, after the type it got from ReadDeviceValue, so the
    // file's type is the later one.
    if (ReadKey(section, "CarrierSheetType", &type)) {
      s->lCarrierSheetType = type;
      s->bHasCarrierSheetType = 1;
    }
  }
  ReadFlag(section, "CSNotTopAlignedDoc", &s->nCSNotTopAlignedDoc);
  // These must stay after CropSettingsTakeBadPixels, or the record's bit would overwrite the
  // file's value.
  ReadFlag(section, "BadPixelsAdaptiveMode_F", &s->nBadPixelsAdaptiveMode[0]);
  ReadFlag(section, "BadPixelsAdaptiveMode_R", &s->nBadPixelsAdaptiveMode[1]);
  ReadThreshold(section, "BadPixelsSetRegionThr_F", &s->byBadPixelsSetRegionThr[0]);
  ReadThreshold(section, "BadPixelsSetRegionThr_R", &s->byBadPixelsSetRegionThr[1]);
  ReadInteger(section, "DetectSideRange_F", &s->lDetectSideRange[0]);
  ReadInteger(section, "DetectSideRange_R", &s->lDetectSideRange[1]);

  // Set even when no key was found, so a device without a section is not looked up again by
  // INT_DeskewCropCont. A null argument returns earlier and leaves the instance unfilled.
  s->nSettingsRead = 1;
}
