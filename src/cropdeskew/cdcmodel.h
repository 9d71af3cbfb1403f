/*
 * cdcmodel.h - model series, per-model rules and default backing settings
 *
 *   Defaults     cdcDefaultBackgroundColor, cdcDefaultBackgroundLumDiff
 *   Series       cdcCheckSeries
 *   Rules        cdcCheckModelBg, cdcCheckModelBgAdjust, cdcCheckModel,
 *                cdcCheckModelCS
 *   Table        CDCModelEntry, cdcModelTable, cdcModelTableSize,
 *                cdcFindModel, CDC_MODEL_* flags
 *
 * A model is keyed by (vendor << 16) | product. Its series and flags come
 * from one compiled table (cdcmodeltable.cpp); a key not in the table is
 * series 0 with no flags. The defaults are process-wide and unlocked: the
 * entry layers set them before a job, the job reads them.
 */
#ifndef OV_CROPDESKEW_CDCMODEL_H
#define OV_CROPDESKEW_CDCMODEL_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* Per-model flags of the table. */
#define CDC_MODEL_FORCE_BG_CHR      0x01u  /* chrominance backing use forced on; carrier-sheet defaults */
#define CDC_MODEL_FORCE_BG_LUM      0x02u  /* luminance backing use forced on */
#define CDC_MODEL_FORCE_HORIZONTAL  0x04u  /* two-direction edges unless line pair */
#define CDC_MODEL_NO_TOP_CORNER     0x08u  /* no top-corner detection */
#define CDC_MODEL_WIDE_SIDE_RANGE   0x10u  /* wider side range on a light backing */

struct CDCModelEntry {
  uint32_t key;    /* (vendor << 16) | product */
  int series;
  uint32_t flags;  /* CDC_MODEL_* */
};

extern const CDCModelEntry cdcModelTable[];
extern const int cdcModelTableSize;
/* Every product of this vendor gets carrier-sheet type 25 when none is given. */
extern const uint16_t cdcVendorCSType25;

/* Entry of a key, or null. */
const CDCModelEntry* cdcFindModel(uint32_t key);

/* Set (nDoSetVal non-zero) or read the default backing colour; the optional
 * outputs receive the enable, user-defined and nonuniform-black flags.
 * Returns the stored colour. */
int cdcDefaultBackgroundColor(int nDoSetVal, int nDepth, int nEnableBGColor, int nBGColor,
                              int nUserDefinedBGColor, int nNonuniformBlackBG, int* pnEnableBGColor,
                              int* pnUserDefinedBGColor, int* pnNonuniformBlackBG);

/* Set (nDoSetVal non-zero) or read the default luminance difference; returns
 * the stored value. */
int cdcDefaultBackgroundLumDiff(int nDoSetVal, int nDepth, int nEnableBGLumDiff, int nBGLumDiff);

void cdcCheckSeries(uint16_t wVID, uint16_t wPID, int* pnSeries);

void cdcCheckModelBg(int nDoInternalSettings, int VID, int PID, int ModelSeries,
                     int* pDoUseBackgroundLum, int* pDoUseBackgroundChr);

void cdcCheckModelBgAdjust(int nIsRearSide, int nDoInternalSettings, int VID, int PID,
                           int ModelSeries, int nDoRoughCrop, int DoRoughCropForCS, CDCBgInfo* pBg);

void cdcCheckModel(int nDoInternalSettings, int VID, int PID, int ModelSeries, int IsFirstDoc,
                   int nIsRearSide, CDCBgInfo* pBg, int Depth, int nChannels, int ResolutionX,
                   int ResolutionY, int DoRoughCrop, int DoRoughCropForCS, int* pDoCrop,
                   int* pDoDeskew, int* pDoKeepShadow, int* pDoSwitchBackground,
                   int* pDisableDetectBadPixels, int* pDoFillBadPixels, int* pIsPageMode,
                   int* pDoUseBackgroundLum, int* pDoUseBackgroundChr, int* pDoDetectCornerTop,
                   int* pDoDetectCornerBottom, int* pDoDetectScanArea, double* pDetectSideRange,
                   double* pExtraCropT, double* pExtraCropB, double* pExtraCropL,
                   double* pExtraCropR, double* pShadowT, double* pShadowB, double* pShadowL,
                   double* pShadowR);

void cdcCheckModelCS(int nUnused, int VID, int PID, int ModelSeries, int* pCSType,
                     double* pCSBlackBgGapMin, double* pCSBlackBgGapMax, int* pDoBlackBGPassCrop);

#endif
