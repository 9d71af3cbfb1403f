/*
 * cropsettings.h - "Orvane.ini" tuning of the crop-and-deskew exports
 *
 *   Record     CropSettings (one value per key, per-side values [0] front, [1] rear)
 *   Filling    CropSettingsInit, CropSettingsFill, CropSettingsTakeBadPixels
 *
 * The strip exports and the two-side merge each keep one instance. An
 * instance starts at its defaults and is filled once in the life of the
 * process, at the first call that passes its argument checks, from the
 * settings section of that call's device; later calls naming another
 * device keep those values. Neither the reset request nor the life cycle
 * empties an instance again.
 *
 * The merge instance reads "M2SResetSettings" instead of
 * "CDCResetSettings", does not read "KeepShadow", "PageMode" and
 * "UseBackgroundChr", and takes the bad-pixel bits of the record for both
 * sides; its owner takes those bits again at every first scan of a batch
 * (CropSettingsTakeBadPixels), so a new batch's record is heeded.
 *
 * Filling cannot fail: a missing file or key leaves the default. The
 * carrier-sheet type is only collected here (bHasCarrierSheetType); the
 * owner hands it to the carrier-sheet module.
 */
#ifndef OV_API_CROPSETTINGS_H
#define OV_API_CROPSETTINGS_H

#include <cstdint>

#include "orvane.h"

struct CropSettings {
  int nIsMergeInstance;  /* set by CropSettingsInit, chooses the key set */
  int nSettingsRead;     /* 0 until filled */

  int nResetSettings;    /* "CDCResetSettings" ("M2SResetSettings" in the merge instance) */
  int nAdaptiveMode;     /* "DocumentAnalysisAdaptiveMode" */
  int nDisableCropWithCornersT[2];
  int nDisableCropWithCornersB[2];
  int nKeepShadow;
  int nSwitchBackground;
  int nPageMode;
  int nIsDummyImage;
  int nUserDefinedBGColor;
  int nNonuniformBlackBG;
  int nDetectBGOnBottomOnly;
  int nUseBackgroundLum;
  int nUseBackgroundChr;
  int nFillBadPixels;
  int nEnableAutoTear;   /* "EdgeCleanup_EnableAutoTear" */
  int64_t lExtraAdjCrop_Top, lExtraAdjCrop_Left, lExtraAdjCrop_Right, lExtraAdjCrop_Bottom;
  int64_t lExtraAdjCropCompensationDocMax, lExtraAdjCropCompensation;
  int64_t lShadow_Top[2], lShadow_Left[2], lShadow_Right[2], lShadow_Bottom[2];
  int64_t lEdgeCleanup_Top, lEdgeCleanup_Left, lEdgeCleanup_Right, lEdgeCleanup_Bottom;
  int nDetectTaiwanIDCardBorder;
  int nSupportCropTaiwanIDCardBorder;
  int64_t lBackgroundLumDiffStep, lBackgroundLumVDiffStep;
  int64_t lBlackBackgroundLumDiffStep, lBlackBackgroundLumVDiffStep;
  int64_t lBackgroundChrDiffStep;
  int bHasCarrierSheetType;
  int64_t lCarrierSheetType;
  int nCSNotTopAlignedDoc;
  int nBadPixelsAdaptiveMode[2];
  uint8_t byBadPixelsSetRegionThr[2];
  int64_t lDetectSideRange[2];
};

/* Defaults of the strip instance (nIsMergeInstance 0) or the merge instance. */
void CropSettingsInit(CropSettings* pSettings, int nIsMergeInstance);

/* Fills the instance from the section of pNi's device (its PIDVID, else
 * the identified scanner) for a call on side nSide (0 front, 1 rear), and
 * marks it read. Does nothing for a null argument. */
void CropSettingsFill(CropSettings* pSettings, const NIDATA* pNi, int nSide);

/* The record's bad-pixel bits (OutImage.BadPixels: bit 0 fill, bit 1
 * adaptive mode) into the instance, for side nSide or, in the merge
 * instance, both sides; only for library versions above 1.2.66.0. The
 * filling above starts with this step. */
void CropSettingsTakeBadPixels(CropSettings* pSettings, const NIDATA* pNi, int nSide);

#endif
