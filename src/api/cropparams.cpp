/*
 * cropparams.cpp - NIDATA of the strip crop-and-deskew exports in the engine's terms
 *
 *   Pieces        cdcxBackgroundColor, cdcxChannelSeq, cdcxParseDeviceId,
 *                 cdcxExtraCrop, cdcxEdgeFill, cdcxOrientationAngle,
 *                 cdcxRotation, cdcxDetectSide, cdcxImageSide, cdcxFixedSize,
 *                 cdcxOutputFormat, cdcxOutputMode, cdcxSourceOffset
 *   Detection     cdcxTranslate
 *
 * The record speaks in pixels of the page and in option bits; the engine
 * takes lengths in 1/300 inch, one flag per option and the settings of
 * the side it works on. The roundings below are part of the result: crop
 * adjustments round half away from zero, edge widths add one half and
 * truncate.
 */
#include "api/cropparams.h"

#include <cmath>
#include <cstring>

#include "frame/log.h"

namespace {

// Builds the engine's parameters from one NIDATA record, the crop settings and the side counter,
// all within cdcxTranslate. It fixes the side first, because an unknown scan type ends the call
// and the side later indexes the per-side settings. Crop flags, turn, merge options, colours and
// lengths follow, and later steps read fields that earlier ones stored in the same
// CDCExportParams. The small helpers keep no state between calls. cdcxImageSide, cdcxOutputFormat
// and cdcxOutputMode are not part of that path; they answer the same kind of questions for the
// image call.
constexpr uint32_t kLevel = 0x80000001;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* Four characters as hexadecimal digits; other characters add nothing. */
unsigned int ParseHex4(const char* p) {
  unsigned int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = HexDigit(p[i]);
    v <<= 4;
    // The shift has already happened, so a bad character still takes up a digit position as zero:
    // "1G23" gives 0x1023.
    if (d >= 0) v |= static_cast<unsigned int>(d);
  }
  return v & 0xFFFFu;
}

}  // namespace

int cdcxBackgroundColor(uint8_t byBackgroundColor, int* pnBGColor) {
  // Values 64 to 239 count as unknown: 200 stores 0 and returns 0, while 240 stores 240 and
  // returns 1. A stored 0 can therefore also mean a known black; the return value tells the two
  // apart.
  const int known = byBackgroundColor < 64 || byBackgroundColor >= 240;
  if (pnBGColor) *pnBGColor = known ? byBackgroundColor : 0;
  return known ? 1 : 0;
}

long cdcxChannelSeq(int nMode) {
  switch (nMode) {
    case OV_MODE_COLOR: return 1;
    case OV_MODE_COLOR32: return 2;
    case OV_MODE_COLOR32R: return 5;
    default: return 0;
  }
}

void cdcxParseDeviceId(const char* pPIDVID, unsigned int* pwVID, unsigned int* pwPID) {
  // No terminator is needed, as ParseHex4 reads exactly four characters from each half. The zero
  // fill makes missing characters count as zero digits, so "12" gives wPID 0x1200 and wVID 0.
  char text[8];
  memset(text, 0, sizeof text);
  if (pPIDVID) {
    /* The text may be shorter than eight characters: stop at its end. */
    for (int i = 0; i < 8 && pPIDVID[i]; ++i) text[i] = pPIDVID[i];
  }
  if (pwPID) *pwPID = ParseHex4(text);
  if (pwVID) *pwVID = ParseHex4(text + 4);
}

long cdcxExtraCrop(int64_t lSetting, int nAdjust, int nResolution) {
  // Without a resolution the pixel adjustment cannot be converted, so it is dropped and the
  // setting stands alone.
  if (nResolution == 0) return static_cast<long>(lSetting);
  // The setting is already in 1/300 inch; only the adjustment is scaled. At 200 dpi an adjustment
  // of 10 adds 15, and 1 gives 1.5, which rounds to 2 (-1 gives -2).
  const double units = static_cast<double>(nAdjust) / nResolution * 300;
  return static_cast<long>(lSetting + static_cast<int64_t>(std::round(units)));
}

long cdcxEdgeFill(int nWidth, int nResolution) {
  if (nResolution == 0) return 0;
  // A width of 1 at 200 dpi is 1.5, plus 0.5 is 2; a width of 5 at 400 dpi is 3.75, plus 0.5 is
  // 4.25, cut to 4.
  return static_cast<long>(static_cast<double>(nWidth) / nResolution * 300 + 0.5);
}

long cdcxOrientationAngle(long lResult, long lAngle) {
  if (lResult < 0 || lAngle < 0) return 0;
  // Integer division drops the fraction of a degree: 11600 / 128 is 90, returned as -90. A full
  // turn, 46080, comes back as 0.
  return -((lAngle / 128) % 360);
}

// Codes 2 and 6 leave the angle at 0 because cdcxTranslate replaces it with the detected one. The
// fixed turns are positive, whereas detected angles come out as zero or negative. Each output
// pointer may be null.
void cdcxRotation(int nRotate, int* pnDoDeskewing, int* pnUseDetectAngle, long* plFixedAngle) {
  int deskew = 0, detect = 0;
  long angle = 0;
  switch (nRotate) {
    case 1: deskew = 1; break;
    case 2: deskew = 1; detect = 1; break;
    case 3: deskew = 1; angle = 90; break;
    case 4: deskew = 1; angle = 270; break;
    case 5: deskew = 1; angle = 180; break;
    case 6: detect = 1; break;
    default: break; /* 0 and 7 up: neither deskew nor turn */
  }
  if (pnDoDeskewing) *pnDoDeskewing = deskew;
  if (pnUseDetectAngle) *pnUseDetectAngle = detect;
  if (plFixedAngle) *plFixedAngle = angle;
}

int cdcxDetectSide(int nScanType, int nImageNum) {
  switch (nScanType) {
    case 1: return 0;
    case 3: return 1;
    // The counter has already been stepped, so duplex sides run 1 front, 2 rear, 3 front.
    case 2: return (nImageNum % 2 == 0) ? 1 : 0;
    default: return -1;
  }
}

int cdcxImageSide(int nScanType, int nCurPages) {
  switch (nScanType) {
    case 1: return 0;
    case 3: return 1;
    case 2: return (nCurPages % 2 == 0) ? 1 : 0;
    default: return -1;
  }
}

int cdcxFixedSize(const NIDATA* pNi) {
  if (!(pNi->OutImage.AutoCrop & 0x04)) return 0;
  // One missing dimension is enough to switch the mode off; the request is logged and ignored, and
  // the call does not fail.
  if (pNi->OutImage.ImageWidth != 0 && pNi->OutImage.ImageHeight != 0) return 1;
  OV_LOG(kLevel, "Warning!!Wrong parameter settings. pNi->OutImage.ImageWidth=%d, pNi->OutImage.ImageHeight=%d\n",
         static_cast<int>(pNi->OutImage.ImageWidth), static_cast<int>(pNi->OutImage.ImageHeight));
  OV_LOG(kLevel, "Warning!!Disable fix size cropping mode.\n");
  return 0;
}

void cdcxOutputFormat(int nInBitsPerPixel, long lInChannelSeq, int nOutMode, long* plOutBitsPerPixel,
                      long* plOutChannelSeq) {
  long bits = nInBitsPerPixel, seq = lInChannelSeq;
  // An 8-bit source keeps its format whatever the output mode asks for. For other depths the low
  // seven bits of the mode decide, and an unlisted mode also keeps the source format.
  if (nInBitsPerPixel != 8) {
    switch (nOutMode & 0x7F) {
      case OV_MODE_COLOR32: bits = 32; seq = 2; break;
      case OV_MODE_COLOR32R: bits = 32; seq = 5; break;
      case OV_MODE_COLOR: bits = 24; seq = 1; break;
      default: break;
    }
  }
  if (plOutBitsPerPixel) *plOutBitsPerPixel = bits;
  if (plOutChannelSeq) *plOutChannelSeq = seq;
}

int cdcxOutputMode(long lBitsPerPixel, long lChannelSeq) {
  switch (lBitsPerPixel) {
    case 8: return OV_MODE_GRAY;
    case 24: return OV_MODE_COLOR;
    // Only sequence 5 selects COLOR32R; any other 32-bit sequence is reported as COLOR32.
    case 32: return lChannelSeq == 5 ? OV_MODE_COLOR32R : OV_MODE_COLOR32;
    default: return 0;
  }
}

void cdcxSourceOffset(const NIDATA* pNi, int64_t* plBytesPerLine, int64_t* plOffset) {
  const NIINIMAGE& in = pNi->InImage;
  // Rows are rounded up to whole bytes, and the products are formed in 64 bits so that large pages
  // do not overflow. 2480 pixels of 24 bits pack to 7440 bytes; a stated BytesPerLine of 0 then
  // gives 7440, and a window at x 10, y 2 starts at 14880 + 30 = 14910.
  const int64_t packed = (static_cast<int64_t>(in.BitsPerPixel) * in.Pixel + 7) / 8;
  const int64_t bpl = in.BytesPerLine > packed ? static_cast<int64_t>(in.BytesPerLine) : packed;
  if (plBytesPerLine) *plBytesPerLine = bpl;
  if (plOffset) *plOffset = static_cast<int64_t>(in.y) * bpl + (static_cast<int64_t>(in.x) * in.BitsPerPixel + 7) / 8;
}

long cdcxTranslate(const NIDATA* pNi, const CropSettings* s, int nImageNum, int nForceFirstDoc,
                   OvDetectAngleFn detect, char* pStrip, CDCExportParams* p, long* pStatus) {
  // Several fields below are set only on some branches (merge options, document type, border
  // erosion) and rely on this zero fill. Both p and s must be non-null.
  memset(p, 0, sizeof *p);
  const NIINIMAGE& in = pNi->InImage;
  const NIOUTIMAGE& out = pNi->OutImage;

  /* Side and first document. */
  const int side = cdcxDetectSide(in.ScanType, nImageNum);
  p->nSide = side;
  // Must come before any use of side as an array index. On this exit the parameters are all zero
  // except nSide, which is -1.
  if (side < 0) {
    if (pStatus) *pStatus = SS_ILLEGALDATA;
    return ERR_NOTSUPPORT;
  }
  const int duplex = in.ScanType == 2;
  p->nIsRearSide = side;
  p->nIsDuplex = duplex;
  // In duplex both faces of the first sheet, counters 1 and 2, belong to the first document;
  // otherwise only the first image does.
  p->nFirstDocument = duplex ? nImageNum <= 2 : nImageNum <= 1;
  if (nForceFirstDoc) p->nFirstDocument = 1;

  /* Image description and identity. */
  p->lSrcChannelSeq = cdcxChannelSeq(in.ScanMode & 0x7F);
  cdcxParseDeviceId(pNi->PIDVID, &p->wVID, &p->wPID);
  p->nEnableBGColor = cdcxBackgroundColor(in.BackgroundColor, &p->nBGColor);

  /* Crop requests. */
  const uint8_t autoCrop = out.AutoCrop;
  p->nDoCropping = autoCrop & 0x01;
  // Front-side reference needs duplex, cropping switched on and bit 0x40 clear. The flag is set
  // for both faces, and deskewing reuses it below.
  const int referFront = duplex && p->nDoCropping && !(autoCrop & 0x40);
  p->nDoCropReferFront = referFront;
  p->nDoCropWithinImage = (autoCrop & 0x02) && out.Rotate == 0 ? 1 : 0;
  p->nDoFixedSizeCrop = cdcxFixedSize(pNi);
  // This bit and 0x08 work in reverse: clear means on. An AutoCrop of 0 thus selects the carrier
  // pass and the A5 sheet.
  p->nUseCarrierPass = (autoCrop & 0x10) ? 0 : 1;
  p->nIsNotTopAlignedDoc = (autoCrop & 0x80) || s->nCSNotTopAlignedDoc ? 1 : 0;
  p->nIsA5Sheet = (autoCrop & 0x08) ? 0 : 1;

  /* Deskew and orientation. */
  int useDetect = 0;
  cdcxRotation(out.Rotate, &p->nDoDeskewing, &useDetect, &p->lOrientationAngle);
  p->nDoDeskewReferFront = p->nDoDeskewing ? referFront : 0;
  // Overrides the zero angle left by cdcxRotation. With no detector, or with a failed detection,
  // the page is not turned, but the deskew flag stays as set.
  if (useDetect) {
    long angle = 0;
    if (detect != nullptr) {
      OV_LOG(0x80000002, "AO: DetectAngle In\n");
      const long result = detect(pStrip, &angle, in.BitsPerPixel, in.Pixel, in.Line, in.BytesPerLine, in.XRes,
                                 nullptr, nullptr, 1, out.AOMode, out.AOArea.Left, out.AOArea.Top, out.AOArea.Right,
                                 out.AOArea.Bottom);
      OV_LOG(0x80000002, "AO: DetectAngle Out\n");
      p->lOrientationAngle = cdcxOrientationAngle(result, angle);
    } else {
      p->lOrientationAngle = 0;
    }
  }

  /* Two-side merge options of the duplex carrier road. */
  if (duplex && p->nUseCarrierPass) {
    // Reads lOrientationAngle, so the orientation step has to be finished by now. For example,
    // 0x99 sets merge, vertical merge, disabled side recognition and side inversion; with bits
    // 0x20 and 0x40 clear, no-flip stays 0.
    const uint8_t m = out.Merge2Side;
    p->nIsMergeMode = m & 0x01;
    p->nIsVerticalMerge = (m >> 7) & 1;
    if ((m & 0x09) == 0x09) {
      p->nDisableSideRecognize = 1;
      p->nDoSideInvert = (m >> 4) & 1;
    }
    // Bit 0x20 forces no-flip; without it bit 0x40 decides.
    if (p->nIsVerticalMerge) p->nFrontVerticalNoFlip = (m & 0x20) ? 1 : ((m >> 6) & 1);
    if (m & 0x20) {
      if (side == 0)
        p->nFrontRotateAngle = p->lOrientationAngle;
      else
        p->nRearRotateAngle = p->lOrientationAngle;
    }
    p->nIsMergeFront = p->nIsMergeMode && side == 0;
  }

  /* Fill colour and dark-border clean-up. */
  if (in.BitsPerPixel == 8) {
    p->byFillR = p->byFillG = p->byFillB = out.Gray.BackgroundOut;
  } else {
    p->byFillR = out.BackgroundR;
    p->byFillG = out.BackgroundG;
    p->byFillB = out.BackgroundB;
  }
  p->nDoSetPaddedColor = 1;
  const uint8_t edge = out.EdgeCleanup;
  if ((edge & EDGE_AUTOMODE) && (edge & EDGE_FIXMODE)) {
    OV_LOG(kLevel,
           "Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. Disable EDGE_AUTOMODE.\n");
    p->nDoErodeDarkBorder = 0;
  } else if ((edge & EDGE_AUTOTEARMODE) == EDGE_AUTOTEARMODE) {
    p->nDoErodeDarkBorder = 5;
    p->nDoSetPaddedColor = 2;
  } else if (edge & EDGE_AUTOMODE) {
    p->nDoErodeDarkBorder = 1;
    p->nDoSetPaddedColor = 2;
  }
  if ((edge & EDGE_TAIWANIDCARDBORDER) == EDGE_TAIWANIDCARDBORDER)
    p->nDetectDocType = 3;
  else if (edge & EDGE_TAIWANIDCARD)
    p->nDetectDocType = 1;

  /* Settings with the record's own bits. */
  p->nUserDefinedBGColor = s->nUserDefinedBGColor || (in.BackgroundFlags & 1) ? 1 : 0;
  p->nNonuniformBlackBG = s->nNonuniformBlackBG || (in.BackgroundFlags & 2) ? 1 : 0;
  p->nDoDetectBGOnBottomOnly = s->nDetectBGOnBottomOnly || (in.BackgroundFlags & 4) ? 1 : 0;
  // Upgrades only a border mode of 1; the padded-colour value is already 2 by then.
  if (s->nEnableAutoTear && p->nDoErodeDarkBorder == 1) {
    OV_LOG(kLevel, "Enable EDGE_AUTOTEARMODE by INI settings.\n");
    p->nDoErodeDarkBorder = 5;
  }
  if (s->nDetectTaiwanIDCardBorder) p->nDetectDocType = 3;
  // Runs after the line above on purpose: with both settings on, the type goes to 3 and then to 1.
  // A 3 that came from the record is lowered as well.
  if (s->nSupportCropTaiwanIDCardBorder && p->nDetectDocType == 3) p->nDetectDocType = 1;

  /* Lengths in 1/300 inch. */
  p->lResolutionUnit = 300;
  // Vertical lengths use YRes and horizontal ones XRes, which matters when the two resolutions
  // differ.
  p->lExtraCrop_Top = cdcxExtraCrop(s->lExtraAdjCrop_Top, out.AdjCrop.Top, in.YRes);
  p->lExtraCrop_Bottom = cdcxExtraCrop(s->lExtraAdjCrop_Bottom, out.AdjCrop.Bottom, in.YRes);
  p->lExtraCrop_Left = cdcxExtraCrop(s->lExtraAdjCrop_Left, out.AdjCrop.Left, in.XRes);
  p->lExtraCrop_Right = cdcxExtraCrop(s->lExtraAdjCrop_Right, out.AdjCrop.Right, in.XRes);
  p->lExtraCropCompensationDocMax = static_cast<long>(s->lExtraAdjCropCompensationDocMax);
  p->lExtraCropCompensation = static_cast<long>(s->lExtraAdjCropCompensation);
  p->lShadow_Top = static_cast<long>(s->lShadow_Top[side]);
  p->lShadow_Bottom = static_cast<long>(s->lShadow_Bottom[side]);
  p->lShadow_Left = static_cast<long>(s->lShadow_Left[side]);
  p->lShadow_Right = static_cast<long>(s->lShadow_Right[side]);
  p->lDetectSideRange = static_cast<long>(s->lDetectSideRange[side]);
  p->nDisableCropWithCornersT = s->nDisableCropWithCornersT[side];
  p->nDisableCropWithCornersB = s->nDisableCropWithCornersB[side];
  // One non-zero width in the record replaces all four settings. With only Top at 20 and 200 dpi,
  // the top becomes 30 and the other sides 0, whatever the settings hold.
  if (out.Edge.Top || out.Edge.Bottom || out.Edge.Left || out.Edge.Right) {
    p->lEdgeFill_Top = cdcxEdgeFill(out.Edge.Top, in.YRes);
    p->lEdgeFill_Bottom = cdcxEdgeFill(out.Edge.Bottom, in.YRes);
    p->lEdgeFill_Left = cdcxEdgeFill(out.Edge.Left, in.XRes);
    p->lEdgeFill_Right = cdcxEdgeFill(out.Edge.Right, in.XRes);
  } else {
    p->lEdgeFill_Top = static_cast<long>(s->lEdgeCleanup_Top);
    p->lEdgeFill_Bottom = static_cast<long>(s->lEdgeCleanup_Bottom);
    p->lEdgeFill_Left = static_cast<long>(s->lEdgeCleanup_Left);
    p->lEdgeFill_Right = static_cast<long>(s->lEdgeCleanup_Right);
  }
  int64_t bpl = 0;
  cdcxSourceOffset(pNi, &bpl, &p->lSrcOffset);

  /* The rest of the engine's arguments. */
  p->nDoInternalSettings = 1;
  p->nAdaptiveMode = s->nAdaptiveMode;
  // The reset setting affects only the value given to the engine; nFirstDocument keeps the batch's
  // real state.
  p->nIsFirstDoc = s->nResetSettings ? 1 : p->nFirstDocument;
  p->nDoKeepShadow = s->nKeepShadow;
  p->nDoSwitchBackground = s->nSwitchBackground;
  p->nDoFillBadPixels = s->nFillBadPixels;
  p->nIsPageMode = s->nPageMode;
  p->nDoUseIREdgeOnly = 1;
  p->nIsDummyImage = s->nIsDummyImage;
  p->nDoUseBackgroundLum = s->nUseBackgroundLum;
  p->nDoUseBackgroundChr = s->nUseBackgroundChr;
  p->lSrcBitsPerPixel = in.BitsPerPixel;
  p->lSrcWidth = static_cast<long>(in.Pixel);
  p->lSrcHeight = static_cast<long>(in.Line);
  // The same row length that lSrcOffset was computed with, so window start and row steps agree.
  p->lSrcBytesPerLine = static_cast<long>(bpl);
  p->lXResolution = in.XRes;
  p->lYResolution = in.YRes;
  p->lEOPGap = 0;
  if (pStatus) *pStatus = SS_SUCCESS;
  return ERR_SUCCESS;
}
