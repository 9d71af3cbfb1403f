/*
 * cropparams.h - NIDATA of the strip crop-and-deskew exports in the engine's terms
 *
 *   Record        CDCExportParams (every argument of the detection call, the
 *                 carrier-sheet extras and the road flags)
 *   Detection     cdcxTranslate (record + settings + side counter -> params)
 *   Pieces        cdcxBackgroundColor, cdcxChannelSeq, cdcxParseDeviceId,
 *                 cdcxExtraCrop, cdcxEdgeFill, cdcxOrientationAngle,
 *                 cdcxRotation, cdcxDetectSide, cdcxImageSide,
 *                 cdcxFixedSize, cdcxOutputFormat, cdcxSourceOffset,
 *                 cdcxOutputMode
 *
 * Pure functions over the caller's record and the crop settings: no engine
 * state is read or changed, so the whole translation can be checked value
 * by value. Lengths handed to the engine are in 1/300 inch.
 *
 * Sides: 0 front, 1 rear, -1 unknown (a scan type other than 1, 2 or 3).
 */
#ifndef OV_API_CROPPARAMS_H
#define OV_API_CROPPARAMS_H

#include <cstdint>

#include "api/cropsettings.h"
#include "frame/lifecycle.h"
#include "orvane.h"

struct CDCExportParams {
  unsigned int wVID, wPID;
  int64_t lSrcOffset;  /* bytes from pSrc to the first pixel of the window */
  int nIsRearSide;
  int nDoInternalSettings;
  int nAdaptiveMode;
  int nIsFirstDoc;
  int nDoCropping, nDoCropReferFront, nDoCropWithinImage;
  int nDisableCropWithCornersT, nDisableCropWithCornersB;
  int nDoDeskewing, nDoDeskewReferFront;
  int nDoKeepShadow, nDoSwitchBackground;
  int nDoSetPaddedColor, nDoFillBadPixels, nDoErodeDarkBorder;
  int nDetectDocType;
  int nIsPageMode, nDoUseIREdgeOnly, nIsDummyImage;
  int nEnableBGColor, nBGColor;
  int nUserDefinedBGColor, nNonuniformBlackBG;
  int nDoUseBackgroundLum, nDoUseBackgroundChr, nDoDetectBGOnBottomOnly;
  long lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine;
  long lXResolution, lYResolution;
  long lEOPGap, lResolutionUnit;
  long lExtraCrop_Top, lExtraCrop_Bottom, lExtraCrop_Left, lExtraCrop_Right;
  long lExtraCropCompensationDocMax, lExtraCropCompensation;
  long lShadow_Top, lShadow_Bottom, lShadow_Left, lShadow_Right;
  long lEdgeFill_Top, lEdgeFill_Bottom, lEdgeFill_Left, lEdgeFill_Right;
  long lDetectSideRange;
  long lOrientationAngle;
  unsigned int byFillR, byFillG, byFillB;
  /* carrier-sheet pass only */
  int nIsDuplex, nIsA5Sheet, nIsMergeMode, nIsVerticalMerge;
  int nDisableSideRecognize, nDoSideInvert, nIsNotTopAlignedDoc;
  long nFrontRotateAngle, nRearRotateAngle;
  int nFrontVerticalNoFlip;
  /* roads */
  int nSide;             /* side index of the call */
  int nFirstDocument;    /* the batch's first document (before "CDCResetSettings") */
  int nDoFixedSizeCrop;  /* kept only with a non-zero wanted size */
  int nUseCarrierPass;   /* AutoCrop bit 4 clear */
  int nIsMergeFront;     /* a front held back for a two-side merge */
};

/* Known backing colour: below 64 or from 240 up. Returns nEnableBGColor. */
int cdcxBackgroundColor(uint8_t byBackgroundColor, int* pnBGColor);
/* Channel-sequence code of a mode: 4 -> 1, 8 -> 2, 16 -> 5, else 0. */
long cdcxChannelSeq(int nMode);
/* wPID from characters 0-3 and wVID from 4-7 of the device text, hex. */
void cdcxParseDeviceId(const char* pPIDVID, unsigned int* pwVID, unsigned int* pwPID);
/* Setting + round(adjust / resolution * 300), half away from zero. */
long cdcxExtraCrop(int64_t lSetting, int nAdjust, int nResolution);
/* width / resolution * 300 + 0.5, truncated; 0 for a resolution of 0. */
long cdcxEdgeFill(int nWidth, int nResolution);
/* The orientation engine's answer (1/128 degree) as the engine's angle:
 * minus ((angle / 128) modulo 360); 0 for a failure or a negative angle. */
long cdcxOrientationAngle(long lResult, long lAngle);
/* OutImage.Rotate: deskew flag, whether the orientation engine decides and
 * the fixed turn (degrees). */
void cdcxRotation(int nRotate, int* pnDoDeskewing, int* pnUseDetectAngle, long* plFixedAngle);
/* Side of a detection call from the scan type and the side counter. */
int cdcxDetectSide(int nScanType, int nImageNum);
/* Side of an image call from the scan type and the page counter. */
int cdcxImageSide(int nScanType, int nCurPages);
/* Fixed-size cropping asked for and given a usable size (warns otherwise). */
int cdcxFixedSize(const NIDATA* pNi);
/* Output bits per pixel and channel sequence of the image call. */
void cdcxOutputFormat(int nInBitsPerPixel, long lInChannelSeq, int nOutMode, long* plOutBitsPerPixel,
                      long* plOutChannelSeq);
/* Mode code of an output format (for dumps). */
int cdcxOutputMode(long lBitsPerPixel, long lChannelSeq);
/* Source line length and the byte offset of the window's first pixel. */
void cdcxSourceOffset(const NIDATA* pNi, int64_t* plBytesPerLine, int64_t* plOffset);

/* Everything the detection call hands the engine. nImageNum: the side
 * counter after this call's step; nForceFirstDoc: the first call of the
 * process or no initialisation; detect: the orientation slot (may be
 * null); pStrip: the strip the orientation engine reads. Returns 0, or
 * -4002 with status -1007 for an unknown scan type. */
long cdcxTranslate(const NIDATA* pNi, const CropSettings* pSettings, int nImageNum, int nForceFirstDoc,
                   OvDetectAngleFn detect, char* pStrip, CDCExportParams* pParams, long* pStatus);

#endif
