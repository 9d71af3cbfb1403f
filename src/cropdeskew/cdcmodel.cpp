/*
 * cdcmodel.cpp - model series, per-model rules and default backing settings
 *
 *   cdcDefaultBackgroundColor, cdcDefaultBackgroundLumDiff
 *   cdcFindModel, cdcCheckSeries
 *   cdcCheckModelBg, cdcCheckModelBgAdjust, cdcCheckModel, cdcCheckModelCS
 *
 * The rules adjust a call's switches and thresholds to the model (its series
 * and flags from the table) and to the measured backing of the call's side:
 * how dark it is, whether it is a line pair, whether two-direction edges are
 * usable and whether the side values agree with the centre.
 *
 * The ceiling 2^depth - 1 of the defaults is formed in 64 bits; a depth of
 * 31 or more sets no ceiling.
 */
#include "cropdeskew/cdcmodel.h"

#include <algorithm>
#include <cstdint>

#include "cropdeskew/cdclog.h"

namespace {

// Looks a scanner up by its VID and PID and rewrites a call's settings in place through pointers
// and through the backing record of one side. Unknown models get series 0 and no flags, so the
// rules tied to a series or flag pass them by. The default colour and brightness threshold live in
// statics shared by all callers, and cdcCheckModelBgAdjust reads that threshold, so a new default
// must be set before it runs. The rules that depend on the backing read the measured fields of the
// side, which have to be filled in first.
constexpr const char* kUnit = "CDCInfoSettings";

int DefaultBackgroundColor = 255;
int nDefaultDoEnableBGColor = 0;
int nDefaultSetUserDefinedBGColor = 0;
int nDefaultIsNonuniformBlackBG = 0;
int nDefaultBGLumDiff = 18;
int nDefaultEnableBGLumDiff = 0;

/* min(value, 2^depth - 1) for depth > 0, without overflow. */
int LimitToDepth(int value, int depth) {
  // At depth 31 the ceiling would equal the largest int and limit nothing; beyond that the shift
  // would leave the 64-bit range sooner or later. At depth 8 a value of 300 becomes 255.
  if (depth >= 31) return value;
  const int64_t ceiling = (int64_t{1} << depth) - 1;
  return static_cast<int>(std::min<int64_t>(value, ceiling));
}

uint32_t ModelKey(int VID, int PID) {
  // VID fills the upper 16 bits and PID the lower, so 0x1234 and 0x5678 form 0x12345678. The masks
  // keep a negative or oversized PID from spilling into the VID half.
  return (static_cast<uint32_t>(VID & 0xFFFF) << 16) | static_cast<uint32_t>(PID & 0xFFFF);
}

uint32_t ModelFlags(int VID, int PID) {
  const CDCModelEntry* e = cdcFindModel(ModelKey(VID, PID));
  return e != nullptr ? e->flags : 0u;
}

}  // namespace

// Linear search in which the first matching entry wins. The pointer refers to the table itself, so
// there is nothing to release, and it is null for an unknown key.
const CDCModelEntry* cdcFindModel(uint32_t key) {
  for (int i = 0; i < cdcModelTableSize; ++i)
    if (cdcModelTable[i].key == key) return &cdcModelTable[i];
  return nullptr;
}

// Setter and getter in one: with nDoSetVal 0 the stored values are just reported, and null output
// pointers are skipped.
int cdcDefaultBackgroundColor(int nDoSetVal, int nDepth, int nEnableBGColor, int nBGColor,
                              int nUserDefinedBGColor, int nNonuniformBlackBG, int* pnEnableBGColor,
                              int* pnUserDefinedBGColor, int* pnNonuniformBlackBG) {
  if (nDoSetVal != 0) {
    nDefaultDoEnableBGColor = nEnableBGColor != 0 ? 1 : 0;
    // The two secondary switches are kept only together with the main one, so turning the colour
    // off also clears them.
    nDefaultSetUserDefinedBGColor = (nEnableBGColor != 0 && nUserDefinedBGColor != 0) ? 1 : 0;
    nDefaultIsNonuniformBlackBG = (nEnableBGColor != 0 && nNonuniformBlackBG != 0) ? 1 : 0;
    // Off, or a negative colour, returns to white, 255. A valid colour with a depth of 0 or less
    // leaves the stored colour as it was, although the three switches above have already changed.
    if (nEnableBGColor == 0 || nBGColor < 0)
      DefaultBackgroundColor = 255;
    else if (nDepth > 0)
      DefaultBackgroundColor = LimitToDepth(nBGColor, nDepth);
  }
  if (pnEnableBGColor != nullptr) *pnEnableBGColor = nDefaultDoEnableBGColor;
  if (pnUserDefinedBGColor != nullptr) *pnUserDefinedBGColor = nDefaultSetUserDefinedBGColor;
  if (pnNonuniformBlackBG != nullptr) *pnNonuniformBlackBG = nDefaultIsNonuniformBlackBG;
  CDC_LOG(kUnit, 9, "nDoSetVal=%d, nDefaultDoEnableBGColor=%d, DefaultBackgroundColor=%d\n", nDoSetVal,
          nDefaultDoEnableBGColor, DefaultBackgroundColor);
  CDC_LOG(kUnit, 9, "nDefaultSetUserDefinedBGColor=%d, nDefaultIsNonuniformBlackBG=%d\n",
          nDefaultSetUserDefinedBGColor, nDefaultIsNonuniformBlackBG);
  return DefaultBackgroundColor;
}

// Sets the threshold when nDoSetVal is not 0 and returns it in either case. Off or a value up to 0
// gives 18, 1 to 8 give 8, and from 9 on the value is kept up to the limit of the depth. So 5
// becomes 8 and 40 stays 40 at depth 8.
int cdcDefaultBackgroundLumDiff(int nDoSetVal, int nDepth, int nEnableBGLumDiff, int nBGLumDiff) {
  if (nDoSetVal != 0) {
    if (nEnableBGLumDiff != 0) nDefaultEnableBGLumDiff = 1;
    if (nEnableBGLumDiff == 0 || nBGLumDiff <= 0)
      nDefaultBGLumDiff = 18;
    else if (nBGLumDiff < 9)
      nDefaultBGLumDiff = 8;
    else if (nDepth > 0)
      nDefaultBGLumDiff = LimitToDepth(nBGLumDiff, nDepth);
  }
  CDC_LOG(kUnit, 9, "nDefaultEnableBGLumDiff=%d, nDefaultBGLumDiff=%d\n", nDefaultEnableBGLumDiff,
          nDefaultBGLumDiff);
  return nDefaultBGLumDiff;
}

void cdcCheckSeries(uint16_t wVID, uint16_t wPID, int* pnSeries) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "In: VID=0x%4x\n", wVID);
  CDC_LOG(kUnit, 5, "In: PID=0x%4x\n", wPID);
  const CDCModelEntry* e = cdcFindModel((static_cast<uint32_t>(wVID) << 16) | wPID);
  const int series = e != nullptr ? e->series : 0;
  // A null pointer is accepted; the series is then just logged.
  if (pnSeries != nullptr) *pnSeries = series;
  CDC_LOG(kUnit, 4, "Out: CheckSeries=%d\n", series);
}

// The model flags can switch the two planes on but never off, and act only under internal
// settings. What the caller had already switched on stays on.
void cdcCheckModelBg(int nDoInternalSettings, int VID, int PID, int ModelSeries,
                     int* pDoUseBackgroundLum, int* pDoUseBackgroundChr) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "In: VID=0x%4x\n", VID);
  CDC_LOG(kUnit, 5, "In: PID=0x%4x\n", PID);
  CDC_LOG(kUnit, 5, "In: ModelSeries=%d\n", ModelSeries);
  if (pDoUseBackgroundLum == nullptr || pDoUseBackgroundChr == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return;
  }
  if (nDoInternalSettings != 0) {
    const uint32_t flags = ModelFlags(VID, PID);
    if (flags & CDC_MODEL_FORCE_BG_CHR) *pDoUseBackgroundChr = 1;
    if (flags & CDC_MODEL_FORCE_BG_LUM) *pDoUseBackgroundLum = 1;
  }
  CDC_LOG(kUnit, 5, "Out: DoUseBackgroundLum=%d\n", *pDoUseBackgroundLum);
  CDC_LOG(kUnit, 5, "Out: DoUseBackgroundChr=%d\n", *pDoUseBackgroundChr);
}

// Lowers or raises the two brightness thresholds of the side in the record itself. The series 7
// steps are subtractions, so a second call on the same measurement lowers them again: with the
// default of 18, 24 becomes 18 and then 15.
void cdcCheckModelBgAdjust(int nIsRearSide, int nDoInternalSettings, int VID, int PID,
                           int ModelSeries, int nDoRoughCrop, int DoRoughCropForCS, CDCBgInfo* pBg) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "In: VID=0x%4x\n", VID);
  CDC_LOG(kUnit, 5, "In: PID=0x%4x\n", PID);
  CDC_LOG(kUnit, 5, "In: ModelSeries=%d\n", ModelSeries);
  if (pBg == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return;
  }
  int& lumDiff = CDC_SIDE(pBg, BackgroundLumDiff, nIsRearSide);
  int& lumVDiff = CDC_SIDE(pBg, BackgroundLumVDiff, nIsRearSide);
  const int H = CDC_SIDE(pBg, DoDetectHorizontal, nIsRearSide);
  const int got = CDC_SIDE(pBg, DoGetBackground, nIsRearSide);
  const int V = CDC_SIDE(pBg, BackgroundVal, nIsRearSide);
  // Both tests need a measured backing. An unmeasured one is never dark, so it falls under the
  // caps for light backings below.
  const bool dark = got != 0 && V <= 64;
  const bool veryDark = got != 0 && V < 25 && DoRoughCropForCS != 0;
  CDC_LOG(kUnit, 5, "In: BackgroundLumDiff=%d\n", lumDiff);
  CDC_LOG(kUnit, 5, "In: BackgroundLumVDiff=%d\n", lumVDiff);

  if (nDoInternalSettings != 0) {
    if (ModelSeries == 5) {
      if (!dark) {
        lumDiff = std::min(lumDiff, 38);
        lumVDiff = std::min(lumVDiff, 36);
      }
    } else if (ModelSeries == 7) {
      lumDiff -= 3;
      // The second step of 3 is taken only while the threshold is still at or above the default.
      // With 18 as the default, 24 goes to 21 and then 18, while 20 stops at 17. For a backing
      // that is not dark, 50 goes to 47, 44 and then the cap of 38.
      if (lumDiff >= nDefaultBGLumDiff) lumDiff -= 3;
      lumVDiff -= 3;
      if (lumVDiff >= nDefaultBGLumDiff) lumVDiff -= 3;
      if (!dark) {
        lumDiff = std::min(lumDiff, 38);
        lumVDiff = std::min(lumVDiff, 36);
      }
    }
  }
  // This comes after the series rules so that the minimum wins: a threshold that series 7 brought
  // down to 18 is lifted to 32 here. The second threshold gets its minimum of 35 only where
  // two-direction edges are in use.
  if (nDoRoughCrop != 0 || veryDark) {
    lumDiff = std::max(lumDiff, 32);
    if (H != 0 && lumVDiff <= 34) lumVDiff = 35;
  }
  CDC_LOG(kUnit, 5, "Out: BackgroundLumDiff=%d\n", lumDiff);
  CDC_LOG(kUnit, 5, "Out: BackgroundLumVDiff=%d\n", lumVDiff);
}

// Applies numbered rules in a fixed order, where a later rule may overrule an earlier one and sees
// the switches it changed. Besides the pointed-to settings it writes DoDetectHorizontal and
// DoDetectSideDiff of the side into the record. If any pointer is null it returns before changing
// anything.
void cdcCheckModel(int nDoInternalSettings, int VID, int PID, int ModelSeries, int IsFirstDoc,
                   int nIsRearSide, CDCBgInfo* pBg, int Depth, int nChannels, int ResolutionX,
                   int ResolutionY, int DoRoughCrop, int DoRoughCropForCS, int* pDoCrop,
                   int* pDoDeskew, int* pDoKeepShadow, int* pDoSwitchBackground,
                   int* pDisableDetectBadPixels, int* pDoFillBadPixels, int* pIsPageMode,
                   int* pDoUseBackgroundLum, int* pDoUseBackgroundChr, int* pDoDetectCornerTop,
                   int* pDoDetectCornerBottom, int* pDoDetectScanArea, double* pDetectSideRange,
                   double* pExtraCropT, double* pExtraCropB, double* pExtraCropL,
                   double* pExtraCropR, double* pShadowT, double* pShadowB, double* pShadowL,
                   double* pShadowR) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pBg == nullptr || pDoCrop == nullptr || pDoDeskew == nullptr || pDoKeepShadow == nullptr ||
      pDoSwitchBackground == nullptr || pDisableDetectBadPixels == nullptr ||
      pDoFillBadPixels == nullptr || pIsPageMode == nullptr || pDoUseBackgroundLum == nullptr ||
      pDoUseBackgroundChr == nullptr || pDoDetectCornerTop == nullptr ||
      pDoDetectCornerBottom == nullptr || pDoDetectScanArea == nullptr ||
      pDetectSideRange == nullptr || pExtraCropT == nullptr || pExtraCropB == nullptr ||
      pExtraCropL == nullptr || pExtraCropR == nullptr || pShadowT == nullptr ||
      pShadowB == nullptr || pShadowL == nullptr || pShadowR == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return;
  }
  CDC_LOG(kUnit, 5, "In: nDoInternalSettings=%d\n", nDoInternalSettings);
  CDC_LOG(kUnit, 5, "In: VID=0x%4x\n", VID);
  CDC_LOG(kUnit, 5, "In: PID=0x%4x\n", PID);
  CDC_LOG(kUnit, 5, "In: ModelSeries=%d\n", ModelSeries);
  CDC_LOG(kUnit, 5, "In: IsFirstDoc=%d\n", IsFirstDoc);
  CDC_LOG(kUnit, 5, "In: nIsRearSide=%d\n", nIsRearSide);
  CDC_LOG(kUnit, 5, "In: Depth=%d\n", Depth);
  CDC_LOG(kUnit, 5, "In: nChannels=%d\n", nChannels);
  CDC_LOG(kUnit, 5, "In: ResolutionX=%d\n", ResolutionX);
  CDC_LOG(kUnit, 5, "In: ResolutionY=%d\n", ResolutionY);
  CDC_LOG(kUnit, 5, "In: DoRoughCrop=%d\n", DoRoughCrop);
  CDC_LOG(kUnit, 5, "In: DoRoughCropForCS=%d\n", DoRoughCropForCS);
  CDC_LOG(kUnit, 5, "In: DoCrop=%d\n", *pDoCrop);
  CDC_LOG(kUnit, 5, "In: DoDeskew=%d\n", *pDoDeskew);
  CDC_LOG(kUnit, 5, "In: DoKeepShadow=%d\n", *pDoKeepShadow);
  CDC_LOG(kUnit, 5, "In: DoSwitchBackground=%d\n", *pDoSwitchBackground);
  CDC_LOG(kUnit, 5, "In: DisableDetectBadPixels=%d\n", *pDisableDetectBadPixels);
  CDC_LOG(kUnit, 5, "In: DoFillBadPixels=%d\n", *pDoFillBadPixels);
  CDC_LOG(kUnit, 5, "In: IsPageMode=%d\n", *pIsPageMode);
  CDC_LOG(kUnit, 5, "In: DoUseBackgroundLum=%d\n", *pDoUseBackgroundLum);
  CDC_LOG(kUnit, 5, "In: DoUseBackgroundChr=%d\n", *pDoUseBackgroundChr);
  CDC_LOG(kUnit, 5, "In: DoDetectCornerTop=%d\n", *pDoDetectCornerTop);
  CDC_LOG(kUnit, 5, "In: DoDetectCornerBottom=%d\n", *pDoDetectCornerBottom);
  CDC_LOG(kUnit, 5, "In: DoDetectScanArea=%d\n", *pDoDetectScanArea);
  CDC_LOG(kUnit, 5, "In: DetectSideRange=%f\n", *pDetectSideRange);
  CDC_LOG(kUnit, 5, "In: ExtraCropT=%f\n", *pExtraCropT);
  CDC_LOG(kUnit, 5, "In: ExtraCropB=%f\n", *pExtraCropB);
  CDC_LOG(kUnit, 5, "In: ExtraCropL=%f\n", *pExtraCropL);
  CDC_LOG(kUnit, 5, "In: ExtraCropR=%f\n", *pExtraCropR);
  CDC_LOG(kUnit, 5, "In: ShadowT=%f\n", *pShadowT);
  CDC_LOG(kUnit, 5, "In: ShadowB=%f\n", *pShadowB);
  CDC_LOG(kUnit, 5, "In: ShadowL=%f\n", *pShadowL);
  CDC_LOG(kUnit, 5, "In: ShadowR=%f\n", *pShadowR);

  const uint32_t flags = ModelFlags(VID, PID);
  // A reference into the record, while H further down is a local copy. A rule that forces
  // two-direction edges has to set both: sideH for later users of the record, H for the rules that
  // follow.
  int& sideH = CDC_SIDE(pBg, DoDetectHorizontal, nIsRearSide);
  const int got = CDC_SIDE(pBg, DoGetBackground, nIsRearSide);
  const int V = CDC_SIDE(pBg, BackgroundVal, nIsRearSide);
  // The three levels are nested: a backing of 20 is black, dark and grey, one of 50 is dark and
  // grey, one of 80 just grey. Without a measurement all three are false, so "not dark" also
  // covers "not measured".
  const bool black = got != 0 && V <= 24;
  const bool dark = got != 0 && V <= 64;
  const bool grey = got != 0 && V <= 96;
  const bool chr48 = CDC_SIDE(pBg, BackgroundChrDiff, nIsRearSide) <= 48;
  const bool LP = CDC_SIDE(pBg, IsLinePair, nIsRearSide) != 0;
  // True when side detection is on and the side agreement flag is still set. Rule 8 clears that
  // flag in the record, so a later call reads SD as false unless the flag has been set again in
  // between.
  const bool SD = CDC_SIDE(pBg, DoDetectSide, nIsRearSide) != 0 &&
                  CDC_SIDE(pBg, DoDetectSideDiff, nIsRearSide) != 0;
  bool H = sideH != 0;

  /* 1: above 400 dpi the strip path gives way to whole pages. */
  if (ResolutionX > 400 || ResolutionY > 400) *pIsPageMode = 1;

  /* 2: which backing planes to trust. */
  bool chrOff;
  // Remembers that the black case without two-direction edges has made its own choice on
  // brightness. A line pair at 20 with a colour difference of 60 gets DoUseBackgroundLum 0, and
  // the line-pair step below must not turn it back on.
  bool blackWithoutH = false;
  if (black && H) {
    *pDoUseBackgroundLum = 1;
    // Colour survives only for a backing that is no line pair and whose colour difference is at
    // most 48. It is not switched on here; the caller's value is left standing.
    chrOff = !(!LP && chr48);
  } else if (black) {
    blackWithoutH = true;
    chrOff = true;
    if (LP) *pDoUseBackgroundLum = chr48 ? 1 : 0;
  } else if (got != 0 && V > 24 && V <= 96 && SD && H) {
    *pDoUseBackgroundLum = 1;
    chrOff = !(!LP && chr48);
  } else if (got != 0) {
    // The remaining measured backings may keep colour only with two-direction edges as well. This
    // takes in light ones and those from 25 to 96 that lack edges or side agreement.
    chrOff = !(!LP && H && chr48);
  } else {
    chrOff = true;
  }
  if (chrOff) {
    *pDoUseBackgroundChr = 0;
    // Every branch above sets chrOff for a line pair, so this step reaches all of them. Looking
    // for bad columns and filling them are both turned off, since the pattern itself changes
    // strongly from column to column.
    if (LP) {
      *pDoFillBadPixels = 0;
      *pDisableDetectBadPixels = 1;
      if (dark && !blackWithoutH) *pDoUseBackgroundLum = 1;
    }
  }

  /* 3: a light backing whose sides disagree with its centre. */
  if (got != 0 && V > 96 && !SD) {
    *pDetectSideRange = std::max(*pDetectSideRange, 0.06);
    // Without two-direction edges such a light backing gets the bottom corner search, whatever the
    // caller asked for.
    if (!H) *pDoDetectCornerBottom = 1;
  }

  /* 4: series rules. */
  switch (ModelSeries) {
    case 4:
      // Leaves brightness on for line pairs and backings up to 96. Lighter ones lose it, and so do
      // unmeasured ones, for which grey is false.
      if (!(LP || grey)) *pDoUseBackgroundLum = 0;
      break;
    case 5:
      // The floor of 0.4 is above the 0.06 of rule 8, so the side agreement flag is cleared at the
      // end for this series unless the backing is dark.
      if (!dark) *pDetectSideRange = std::max(*pDetectSideRange, 0.4);
      if (!(LP || grey)) *pDoUseBackgroundLum = 0;
      break;
    case 9:
      // A black backing that is no line pair gets two-direction edges even if the measurement
      // denied them. Rule 2 has already run with the old H, so colour it switched off stays off;
      // rules 5 to 7 see the new value.
      if (black && !LP) {
        sideH = 1;
        H = true;
        *pDoUseBackgroundLum = 1;
      } else if (H) {
        *pDoUseBackgroundLum = 1;
      }
      break;
    case 10:
      if (!dark) *pDetectSideRange = std::max(*pDetectSideRange, 0.4);
      break;
    default:
      break;
  }

  /* 5: model flags. */
  if (flags & CDC_MODEL_NO_TOP_CORNER) *pDoDetectCornerTop = 0;
  if ((flags & CDC_MODEL_FORCE_BG_CHR) && DoRoughCropForCS != 0) *pDoDetectCornerTop = 0;
  // Has to follow rule 2, because it turns colour back on for light backings where that rule may
  // have cleared it. The range of at least 0.2 also makes rule 8 clear the side agreement.
  if ((flags & CDC_MODEL_WIDE_SIDE_RANGE) && H && got != 0 && V > 96) {
    *pDetectSideRange = std::max(*pDetectSideRange, 0.2);
    *pDoUseBackgroundChr = 1;
  }

  /* 6: internal settings only. */
  bool skipRule7 = false;
  if (nDoInternalSettings != 0) {
    if (ModelSeries == 1 && H) *pDoUseBackgroundLum = 1;
    // Line pairs are exempt and keep the edge setting they came with, even on a model that forces
    // two-direction edges.
    if ((flags & CDC_MODEL_FORCE_HORIZONTAL) && !LP) {
      sideH = 1;
      H = true;
      skipRule7 = true;
    }
  }

  /* 7: without two-direction edges bad columns are not looked for. */
  if (!skipRule7 && !H && *pDoFillBadPixels == 0) *pDisableDetectBadPixels = 1;

  /* 8: a wide side range makes the side agreement meaningless. */
  if (*pDetectSideRange > 0.06) CDC_SIDE(pBg, DoDetectSideDiff, nIsRearSide) = 0;

  // No rule above writes the crop, deskew, shadow, background-switch, scan-area or extra-crop
  // values, so their Out lines match the In lines. A difference there would point to a newly added
  // rule.
  CDC_LOG(kUnit, 5, "Out: DoCrop=%d\n", *pDoCrop);
  CDC_LOG(kUnit, 5, "Out: DoDeskew=%d\n", *pDoDeskew);
  CDC_LOG(kUnit, 5, "Out: DoKeepShadow=%d\n", *pDoKeepShadow);
  CDC_LOG(kUnit, 5, "Out: DoSwitchBackground=%d\n", *pDoSwitchBackground);
  CDC_LOG(kUnit, 5, "Out: DisableDetectBadPixels=%d\n", *pDisableDetectBadPixels);
  CDC_LOG(kUnit, 5, "Out: DoFillBadPixels=%d\n", *pDoFillBadPixels);
  CDC_LOG(kUnit, 5, "Out: IsPageMode=%d\n", *pIsPageMode);
  CDC_LOG(kUnit, 5, "Out: DoUseBackgroundLum=%d\n", *pDoUseBackgroundLum);
  CDC_LOG(kUnit, 5, "Out: DoUseBackgroundChr=%d\n", *pDoUseBackgroundChr);
  CDC_LOG(kUnit, 5, "Out: DoDetectCornerTop=%d\n", *pDoDetectCornerTop);
  CDC_LOG(kUnit, 5, "Out: DoDetectCornerBottom=%d\n", *pDoDetectCornerBottom);
  CDC_LOG(kUnit, 5, "Out: DoDetectScanArea=%d\n", *pDoDetectScanArea);
  CDC_LOG(kUnit, 5, "Out: DetectSideRange=%f\n", *pDetectSideRange);
  CDC_LOG(kUnit, 5, "Out: ExtraCropT=%f\n", *pExtraCropT);
  CDC_LOG(kUnit, 5, "Out: ExtraCropB=%f\n", *pExtraCropB);
  CDC_LOG(kUnit, 5, "Out: ExtraCropL=%f\n", *pExtraCropL);
  CDC_LOG(kUnit, 5, "Out: ExtraCropR=%f\n", *pExtraCropR);
  CDC_LOG(kUnit, 5, "Out: ShadowT=%f\n", *pShadowT);
  CDC_LOG(kUnit, 5, "Out: ShadowB=%f\n", *pShadowB);
  CDC_LOG(kUnit, 5, "Out: ShadowL=%f\n", *pShadowL);
  CDC_LOG(kUnit, 5, "Out: ShadowR=%f\n", *pShadowR);
  CDC_LOG(kUnit, 4, "Out: nDoDetectHorizontal=%d\n", sideH);
}

// Fills in a type and gap range where the caller gave none, using the vendor and the model flags.
// A type from 1 to 63 given by the caller is kept. All four pointers are required, otherwise
// nothing changes.
void cdcCheckModelCS(int nUnused, int VID, int PID, int ModelSeries, int* pCSType,
                     double* pCSBlackBgGapMin, double* pCSBlackBgGapMax, int* pDoBlackBGPassCrop) {
  (void)nUnused;
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "In: VID=0x%4x\n", VID);
  CDC_LOG(kUnit, 5, "In: PID=0x%4x\n", PID);
  CDC_LOG(kUnit, 5, "In: ModelSeries=%d\n", ModelSeries);
  if (pCSType == nullptr || pCSBlackBgGapMin == nullptr || pCSBlackBgGapMax == nullptr ||
      pDoBlackBGPassCrop == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return;
  }
  CDC_LOG(kUnit, 5, "In: CSType=%d\n", *pCSType);
  CDC_LOG(kUnit, 5, "In: CSBlackBgGapMin=%f\n", *pCSBlackBgGapMin);
  CDC_LOG(kUnit, 5, "In: CSBlackBgGapMax=%f\n", *pCSBlackBgGapMax);
  CDC_LOG(kUnit, 5, "In: DoBlackBGPassCrop=%d\n", *pDoBlackBGPassCrop);
  const uint32_t flags = ModelFlags(VID, PID);
  /* "No type given" is judged on the caller's value, so that the vendor's
   * default does not hide the carrier-sheet gaps of its chrominance models. */
  const bool noType = *pCSType < 1 || *pCSType > 63;
  if ((VID & 0xFFFF) == cdcVendorCSType25 && noType) *pCSType = 25;
  // On these models the black-background pass is switched off even when a type was given. With
  // type 7 the type and gaps stay and just DoBlackBGPassCrop becomes 0; with type 0 the type
  // becomes 25 and the gaps 0.12 to 0.32.
  if (flags & CDC_MODEL_FORCE_BG_CHR) {
    if (noType) {
      *pCSType = 25;
      *pCSBlackBgGapMin = 0.12;
      *pCSBlackBgGapMax = 0.32;
    }
    *pDoBlackBGPassCrop = 0;
  }
  // Sets the type alone; the gap limits remain the caller's unless the colour flag above has
  // replaced them.
  if ((flags & CDC_MODEL_FORCE_BG_LUM) && noType) *pCSType = 25;
  CDC_LOG(kUnit, 5, "Out: CSType=%d\n", *pCSType);
  CDC_LOG(kUnit, 5, "Out: CSBlackBgGapMin=%f\n", *pCSBlackBgGapMin);
  CDC_LOG(kUnit, 5, "Out: CSBlackBgGapMax=%f\n", *pCSBlackBgGapMax);
  CDC_LOG(kUnit, 5, "Out: DoBlackBGPassCrop=%d\n", *pDoBlackBGPassCrop);
}
