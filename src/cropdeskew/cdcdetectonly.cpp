/*
 * cdcdetectonly.cpp - detection of a whole page without its image
 *
 *   cdcCropDeskewInfo_2D, cdcCropDeskewInfo     checks, result map, outputs
 *   OVCropDeskewInfo_2D, OVCropDeskewInfo       the run
 *
 * A carrier page runs the carrier-sheet pass, which the carrier-sheet
 * module installs in the engine's carrier seam (cdccarrierroad); without an
 * installed road it runs the ordinary engine road, which is what the pass
 * does for a page without a sheet.
 */
#include "cropdeskew/cdcdetectonly.h"

#include <cstring>

#include "cropdeskew/cdccarrierroad.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcpagecopy.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/memory.h"

namespace {

// Measures one complete page and hands back numbers only, with no picture. cdcCropDeskewInfo turns
// a flat buffer into row pointers and calls cdcCropDeskewInfo_2D, which checks the arguments,
// calls OVCropDeskewInfo_2D and translates its code into a message and a status. OVCropDeskewInfo
// is the flat-buffer way into the same run, returning the raw code. The run sets the engine's
// background defaults, makes one detection pass, reads the result back, then puts fixed defaults
// back and resets the engine. That order matters because the defaults and the per-side results are
// engine state shared with other callers.
const char* const kUnit = "CDCCropDeskewInfo";
// Bit 9 (0x200) is OR-ed in beside the CDC_MODE_ flags. It depends on lCarrierSheet alone, so it
// is set even when the run falls back to the ordinary road.
constexpr uint32_t kModeCarrierSheet = 1u << 9;

}  // namespace

// Returns 1 on success and otherwise a code that cdcCropDeskewInfo_2D translates. Results collect
// in locals and are copied out at the end on every path, so a failed run still overwrites the
// caller's outputs, with zeros if it stopped before the pass. Each output pointer may be null.
int OVCropDeskewInfo_2D(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                        long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                        long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                        unsigned char** pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                        long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                        unsigned char* pIRImage, long lIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
                        long* plDetectedDocType, float* pfSkewedAngle, long* plOriginX, long* plOriginY,
                        long* plDstWidth, long* plDstHeight, long* plHaveCorners) {
  const char* const fn = "OVCropDeskewInfo_2D";
  CDC_LOG_AS(kUnit, 3, fn, "In\n");
  long docType = 0, originX = 0, originY = 0, outW = 0, outH = 0, corners = 0;
  float angle = 0.0f;
  int result = 1;
  // Cleared only when both sides already have results, so that refusal leaves the background
  // defaults and the engine's context untouched.
  bool restore = true;

  // The loop body runs once; break serves as the jump to the shared restore and output code below.
  do {
    int side;
    const int front = cdcGetSideResult(0), rear = cdcGetSideResult(1);
    if (!front && !rear) {
      // The side follows from what the engine has already finished: nothing done gives 0, front
      // done and rear not gives 1.
      side = 0;
    } else if (front && !rear) {
      side = 1;
    } else if (front && rear) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong calling procedure.\n");
      // No side is left to measure when both have results. cdcCropDeskewInfo_2D has no case of its
      // own for -6, so it comes out as -4000 with status -1007.
      result = -6;
      restore = false;
      break;
    } else {
      side = 0; /* only the rear done: the front has not run yet */
    }
    // A record that arrives disabled is switched on and its count cleared; one already at 1 keeps
    // the count it came with. cdcCropDeskewInfo_2D passes a zeroed record with nEnable 1, so this
    // block is skipped for it.
    if (pBadPixelInfo && pBadPixelInfo->nEnable != 1) {
      pBadPixelInfo->nEnable = 1;
      pBadPixelInfo->nBadPixelCount = 0;
    }
    // The upper limits keep width, height, stride and resolutions within int, which the casts
    // further down rely on. A rejection here still goes through the restore step, so even a
    // refused call resets the engine.
    if (!pSrcImage || lDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || lSrcWidth <= 0 ||
        lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || lSrcResolutionX <= 0 || lSrcResolutionY <= 0 ||
        lSrcWidth > 0x7FFFFFF || lSrcHeight > 0x7FFFFFF || lSrcBytesPerLine > 0x7FFFFFFF ||
        lSrcResolutionX > 0xFFFF || lSrcResolutionY > 0xFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    // The infrared pointer and its stride must come together: a pointer with stride 0 is refused,
    // and so is a null pointer with stride 512. A null pointer with stride 0 means there is no
    // infrared image.
    if ((pIRImage != nullptr) != (lIRBytesPerLine > 0) || lIRBytesPerLine > 0x7FFFFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters - Bad pIRImage.\n");
      result = -2;
      break;
    }

    CDCParams params;
    std::memset(&params, 0, sizeof(params));
    uint32_t mode = CDC_MODE_CROP | CDC_MODE_DESKEW | CDC_MODE_PAGE | CDC_MODE_USE_BG_CHR;
    // An enabled colour sets this flag only up to 64: 64 sets it, 65 does not. The colour itself
    // still reaches the engine through the default background call below.
    if (lEnableBGColor && lBGColor <= 64) mode |= CDC_MODE_USE_BG_LUM;
    if (lCarrierSheet) mode |= kModeCarrierSheet;
    // Exactly one of the two flags is set. It matches the buffer further down, which is allocated
    // only when cut corners are wanted.
    mode |= lDoDetectCutCorners ? CDC_MODE_DETECT_CUT_CORNERS : CDC_MODE_NO_OUTPUT;
    if (lDoFillBadPixels) mode |= CDC_MODE_FILL_BAD_PIXELS;
    if (pIRImage) mode |= CDC_MODE_IR_EDGE_ONLY;
    if (lDoDetectBGOnBottomOnly) mode |= CDC_MODE_BG_ON_BOTTOM_ONLY;
    params.nDoInternalSettings = 1;
    params.nIsFirstDoc = 1;
    // Going through int32_t makes bit 31, if ever set, sign-extend into the 64-bit field instead
    // of leaving the upper half zero.
    params.nModeFlags = static_cast<int64_t>(static_cast<int32_t>(mode));
    params.lResolutionUnit = 300;
    CDCSideParams sideParams;
    std::memset(&sideParams, 0, sizeof(sideParams));
    sideParams.nIsRearSide = side;
    sideParams.nIsDummyImage = lIsDummyImage != 0;

    CDC_LOG_AS(kUnit, 4, fn, "OVCDCSetDefaultBackgroundColor\n");
    // These defaults are not part of params, so they have to be in place before the pass starts.
    // They are set even when the enable flags are 0, which replaces whatever an earlier caller
    // left.
    OVCDCSetDefaultBackgroundColor(8, static_cast<int>(lEnableBGColor), static_cast<int>(lBGColor),
                                   static_cast<int>(lUserDefinedBGColor), static_cast<int>(lNonuniformBlackBG));
    CDC_LOG_AS(kUnit, 4, fn, "OVCDCSetDefaultBackgroundLumDiff\n");
    OVCDCSetDefaultBackgroundLumDiff(8, static_cast<int>(lEnableBGLumDiff), static_cast<int>(lBGLumDiff));

    const int w = static_cast<int>(lSrcWidth), h = static_cast<int>(lSrcHeight);
    const int ch = static_cast<int>(nChannels), seq = static_cast<int>(lChannelSeq);
    // Looked up once and used for both the pass and the read, so the two steps take the same road.
    // It stays null when no carrier sheet was asked for or no road is installed.
    const CDCCarrierRoad* road = lCarrierSheet ? cdcGetCarrierRoad() : nullptr;
    if (road != nullptr) {
      CDC_LOG_AS(kUnit, 4, fn, "OVCarrierSheet_2D\n");
      result = road->pass(road->getType(), &params, &sideParams, pSrcImage, ch, seq, w, h,
                          static_cast<int>(lSrcBytesPerLine), static_cast<int>(lSrcResolutionX),
                          static_cast<int>(lSrcResolutionY), pIRImage, static_cast<int>(lIRBytesPerLine),
                          pBadPixelInfo, &angle, &originX, &originY, &outW, &outH);
    } else {
      CDC_LOG_AS(kUnit, 4, fn, "OVCropDeskewCont_2D\n");
      result = OVCropDeskewCont_2D(&params, &sideParams, pSrcImage, 8, ch, seq, w, h,
                                   static_cast<int>(lSrcBytesPerLine), static_cast<int>(lSrcResolutionX),
                                   static_cast<int>(lSrcResolutionY), pIRImage, static_cast<int>(lIRBytesPerLine),
                                   pBadPixelInfo, &angle, nullptr, &originX, &originY, &outW, &outH);
    }
    // Anything but 1 skips the read and goes back unchanged. That includes the non-negative code
    // 2, which cdcCropDeskewInfo_2D reports as message 0 with status -1024.
    if (result != 1) break;

    void* buffer = nullptr;
    int stride = 0;
    // Without a cut-corner request, or with an empty output size, buffer stays null and stride 0,
    // and the read below still runs to fetch the document type and size.
    if (lDoDetectCutCorners && outW > 0 && outH > 0) {
      // The product is formed in 64 bits. An output of 2480 x 3508 with 3 channels gives a stride
      // of 7440 and 26,099,520 bytes.
      const uint64_t bytes = static_cast<uint64_t>(outW) * ch * static_cast<uint64_t>(outH);
      buffer = cdcAllocInternal(nullptr, bytes);
      if (!buffer) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
        result = -9;
        break;
      }
      stride = static_cast<int>(outW * ch);
    }
    int64_t pad[3] = {0, 0, 0};
    uint8_t irPad = 0;
    // The read gets copies of the size, so the values from the pass survive if it does not return
    // 1.
    long padFlag = 0, readW = outW, readH = outH;
    int rr;
    if (road != nullptr) {
      CDC_LOG_AS(kUnit, 4, fn, "OVReadCDCSImage_2D\n");
      rr = road->read(pSrcImage, static_cast<unsigned char*>(buffer), pad, ch, seq, w, h,
                      static_cast<int>(lSrcBytesPerLine), stride, pIRImage, &irPad, static_cast<int>(lIRBytesPerLine),
                      &padFlag, &docType, &readW, &readH, &corners);
    } else {
      CDC_LOG_AS(kUnit, 4, fn, "OVReadCDCImage_2D\n");
      rr = OVReadCDCImage_2D(pSrcImage, nullptr, static_cast<unsigned char*>(buffer), pad, 8, ch, seq, seq,
                              w, h, 0, static_cast<int>(lSrcBytesPerLine), stride, pIRImage, nullptr, nullptr,
                              &irPad, static_cast<int>(lIRBytesPerLine), 0, &padFlag, &docType, &readW, &readH,
                              &corners);
    }
    // Only a read that returns 1 replaces the size. Any other rr keeps the size from the pass, and
    // result stays 1 either way.
    if (rr == 1) {
      outW = readW;
      outH = readH;
    }
    // No break lies between a successful allocation and this line, so the buffer is released
    // whatever the read returned.
    if (buffer) FreeMemoryInternal(buffer);
  } while (false);

  // The background defaults go back to fixed values, not to those in force before the call, so a
  // caller with its own defaults must set them again. The results are already in locals, so the
  // reset cannot disturb them.
  if (restore) {
    CDC_LOG_AS(kUnit, 4, fn, "OVCDCSetDefaultBackgroundColor\n");
    OVCDCSetDefaultBackgroundColor(8, 0, 255, 0, 0);
    CDC_LOG_AS(kUnit, 4, fn, "OVCDCSetDefaultBackgroundLumDiff\n");
    OVCDCSetDefaultBackgroundLumDiff(8, 0, 18);
    OVResetCDC();
  }
  if (plDetectedDocType) *plDetectedDocType = docType;
  if (pfSkewedAngle) *pfSkewedAngle = angle;
  if (plOriginX) *plOriginX = originX;
  if (plOriginY) *plOriginY = originY;
  if (plDstWidth) *plDstWidth = outW;
  if (plDstHeight) *plDstHeight = outH;
  if (plHaveCorners) *plHaveCorners = corners ? 1 : 0;
  CDC_LOG_AS(kUnit, 3, fn, "MSGOut: %d\n", result);
  return result;
}

// Flat-buffer form of OVCropDeskewInfo_2D. It builds a temporary table of row pointers, passes it
// on with everything else unchanged, and returns the run's code as it is.
int OVCropDeskewInfo(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                     long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                     long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                     unsigned char* pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                     long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                     unsigned char* pIRImage, long lIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
                     long* plDetectedDocType, float* pfSkewedAngle, long* plOriginX, long* plOriginY,
                     long* plDstWidth, long* plDstHeight, long* plHaveCorners) {
  // Checks only what the row table needs and leaves the rest to OVCropDeskewInfo_2D. A refusal
  // here comes before the engine is touched, so nothing is reset and no output is written.
  if (lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || !pSrcImage || lSrcHeight > 0x7FFFFFF) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // Used only in the log message; 3508 rows with 8-byte pointers make 28,064 bytes.
  const uint64_t size = static_cast<uint64_t>(lSrcHeight) * sizeof(unsigned char*);
  unsigned char** rows = cdcMakeLinePointers(pSrcImage, lSrcHeight, nullptr, 0, lSrcBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
    return -9;
  }
  const int rc = OVCropDeskewInfo_2D(lCarrierSheet, lIsDummyImage, lEnableBGColor, lBGColor, lEnableBGLumDiff,
                                     lBGLumDiff, lUserDefinedBGColor, lNonuniformBlackBG, lDoDetectBGOnBottomOnly,
                                     lDoDetectCutCorners, lDoFillBadPixels, rows, lDepth, nChannels, lChannelSeq,
                                     lSrcWidth, lSrcHeight, lSrcBytesPerLine, lSrcResolutionX, lSrcResolutionY,
                                     pIRImage, lIRBytesPerLine, pBadPixelInfo, plDetectedDocType, pfSkewedAngle,
                                     plOriginX, plOriginY, plDstWidth, plDstHeight, plHaveCorners);
  // Frees the pointer table only; the pixels stay with the caller.
  FreeMemoryInternal(rows);
  return rc;
}

// Gives its answer on two levels: the returned message is the broad class and *plStatus the
// detail, both 0 after a normal run. The checks run in order and the first failure decides the
// pair.
long cdcCropDeskewInfo_2D(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                          long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                          long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                          unsigned char** pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                          long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                          unsigned char* pIRImage, long lIRBytesPerLine, long* plBadPixelsCount,
                          long* plDetectedDocType, float* pfSkewedAngle, long* plOriginX, long* plOriginY,
                          long* plDstWidth, long* plDstHeight, long* plHaveCorners, long* plStatus) {
  const char* const fn = "cdcCropDeskewInfo_2D";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: lCarrierSheet=%ld\n", lCarrierSheet);
  CDC_LOG_AS(kUnit, 2, fn, "In: lIsDummyImage=%ld\n", lIsDummyImage);
  CDC_LOG_AS(kUnit, 2, fn, "In: lEnableBGColor=%ld, lBGColor=%ld\n", lEnableBGColor, lBGColor);
  CDC_LOG_AS(kUnit, 2, fn, "In: lEnableBGLumDiff=%ld, lBGLumDiff=%ld\n", lEnableBGLumDiff, lBGLumDiff);
  CDC_LOG_AS(kUnit, 2, fn, "In: lDoDetectCutCorners=%ld, lDoFillBadPixels=%ld\n", lDoDetectCutCorners,
             lDoFillBadPixels);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcWidth=%ld, lSrcHeight=%ld, lSrcBytesPerLine=%ld\n", lSrcWidth, lSrcHeight,
             lSrcBytesPerLine);
  CDCBadPixelInfo bad;
  std::memset(&bad, 0, sizeof(bad));
  bad.nEnable = 1;
  long docType = 0, originX = 0, originY = 0, outW = 0, outH = 0, corners = 0;
  float angle = 0.0f;
  // Without a place for the status the call ends here, before any output is written. Later
  // failures do write the outputs.
  if (!plStatus) return -4003;
  long msg = 0, status = 0;
  do {
    if (!pSrcImage || !pfSkewedAngle || !plOriginX || !plOriginY || !plDstWidth || !plDstHeight) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    if (lDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || lChannelSeq < 0 || lChannelSeq > 5) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1008;
      break;
    }
    // The stride must hold a full row of 8-bit samples: width 2480 with 3 channels needs at least
    // 2480 * 8 * 3 / 8 = 7440 bytes. Longer, padded rows are accepted.
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || lSrcBytesPerLine < lSrcWidth * 8 * nChannels / 8 ||
        lSrcResolutionX < 1 || lSrcResolutionY < 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    if ((pIRImage != nullptr) != (lIRBytesPerLine > 0)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters - Bad pIRImage.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    // A value is range-checked only when its enable flag is 1: colour 300 passes while disabled
    // and is refused when enabled.
    if (lEnableBGColor < 0 || lEnableBGColor > 1 || (lEnableBGColor && (lBGColor < 0 || lBGColor > 255)) ||
        lEnableBGLumDiff < 0 || lEnableBGLumDiff > 1 || (lEnableBGLumDiff && (lBGLumDiff < 0 || lBGLumDiff > 255))) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    // Sequence 0 is accepted for one-channel images only. The reverse is not required, so one
    // channel with sequence 3 passes.
    if (lChannelSeq == 0 && nChannels != 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1008;
      break;
    }
    const int rc = OVCropDeskewInfo_2D(lCarrierSheet, lIsDummyImage, lEnableBGColor, lBGColor, lEnableBGLumDiff,
                                       lBGLumDiff, lUserDefinedBGColor, lNonuniformBlackBG, lDoDetectBGOnBottomOnly,
                                       lDoDetectCutCorners, lDoFillBadPixels, pSrcImage, lDepth, nChannels,
                                       lChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lSrcResolutionX,
                                       lSrcResolutionY, pIRImage, lIRBytesPerLine, &bad, &docType, &angle, &originX,
                                       &originY, &outW, &outH, &corners);
    // Translates the run's code into the message and status pair. Code 1 falls to default and, not
    // being negative, leaves both at 0; negative codes without a case become -4000 with -1007.
    switch (rc) {
      case 2: msg = 0; status = -1024; break;
      case -2: msg = -4003; status = -1007; break;
      case -3: msg = -4004; status = -1015; break;
      case -4: msg = -4002; status = -1014; break;
      case -9: msg = -4001; status = -1012; break;
      case -10: msg = -4003; status = -1013; break;
      default:
        if (rc < 0) {
          msg = -4000;
          status = -1007;
        }
        break;
    }
  } while (false);
  // Failed checks arrive here too, so the outputs then receive zeros. The pointers are tested
  // again because a null one among them may be the very reason for the failure.
  if (plBadPixelsCount) {
    *plBadPixelsCount = static_cast<long>(bad.nBadPixelCount);
    CDC_LOG_AS(kUnit, 2, fn, "Out: *lBadPixelsCount=%ld\n", *plBadPixelsCount);
  }
  if (plDetectedDocType) *plDetectedDocType = docType;
  if (pfSkewedAngle) *pfSkewedAngle = angle;
  if (plOriginX) *plOriginX = originX;
  if (plOriginY) *plOriginY = originY;
  if (plDstWidth) *plDstWidth = outW;
  if (plDstHeight) *plDstHeight = outH;
  // Written only when cut corners were requested; otherwise the caller's variable keeps its old
  // value, unlike the other outputs.
  if (plHaveCorners && lDoDetectCutCorners) *plHaveCorners = corners;
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Flat-buffer form of cdcCropDeskewInfo_2D. plStatus may be null here, because the inner call
// always gets a local status that is copied out afterwards.
long cdcCropDeskewInfo(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                       long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                       long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                       unsigned char* pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                       unsigned char* pIRImage, long lIRBytesPerLine, long* plBadPixelsCount, long* plDetectedDocType,
                       float* pfSkewedAngle, long* plOriginX, long* plOriginY, long* plDstWidth, long* plDstHeight,
                       long* plHaveCorners, long* plStatus) {
  // Refused before any row table exists, so only the status is written and the other outputs stay
  // as they were. A height of 0 gives status -1013 here, but -1007 when passed straight to
  // cdcCropDeskewInfo_2D.
  if (lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || !pSrcImage || lSrcHeight > 0x7FFFFFF) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (plStatus) *plStatus = -1013;
    return -4003;
  }
  const uint64_t size = static_cast<uint64_t>(lSrcHeight) * sizeof(unsigned char*);
  unsigned char** rows = cdcMakeLinePointers(pSrcImage, lSrcHeight, nullptr, 0, lSrcBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
    // The same pair, -4001 with -1012, that the inner function gives when the run reports -9, so
    // callers see one answer for a failed allocation.
    if (plStatus) *plStatus = -1012;
    return -4001;
  }
  long status = 0;
  const long msg = cdcCropDeskewInfo_2D(lCarrierSheet, lIsDummyImage, lEnableBGColor, lBGColor, lEnableBGLumDiff,
                                        lBGLumDiff, lUserDefinedBGColor, lNonuniformBlackBG, lDoDetectBGOnBottomOnly,
                                        lDoDetectCutCorners, lDoFillBadPixels, rows, lDepth, nChannels, lChannelSeq,
                                        lSrcWidth, lSrcHeight, lSrcBytesPerLine, lSrcResolutionX, lSrcResolutionY,
                                        pIRImage, lIRBytesPerLine, plBadPixelsCount, plDetectedDocType, pfSkewedAngle,
                                        plOriginX, plOriginY, plDstWidth, plDstHeight, plHaveCorners, &status);
  // The table is needed only during the call above and is released whatever the outcome.
  FreeMemoryInternal(rows);
  CDC_LOG(kUnit, 2, "Out: *plStatus=%ld\n", status);
  if (plStatus) *plStatus = status;
  return msg;
}
