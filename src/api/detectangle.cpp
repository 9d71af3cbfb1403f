/*
 * detectangle.cpp - detection-only crop-and-deskew exports
 *
 *   Exports   DeskewCropOnlyDetectAngle, DeskewCropOnlyDetectAngle_MB
 *
 * Where the document on a feeder page lies, how large it is and how far it
 * is skewed, without an image: one detect-only run of the engine on the
 * whole page (contiguous, or stacked from bands), answered as the first
 * record of the caller's table. Flatbed pages, which may hold several
 * documents, are measured by the multi-document search (deskewcrop_flatbed.cpp).
 *
 * Each export reads its tuning keys once per process, at its first feeder
 * call; the band export does not read the extra crop adjustments. The crop
 * adjustments are summed in 1/300 inch and turned into pixels of each
 * axis before they move the engine's origin and size, so they mean the
 * same length at every resolution.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/exportguard.h"
#include "api/clamp.h"
#include "api/croproad.h"
#include "api/multiimage.h"
#include "api/pageroad.h"
#include "api/sourceread.h"
#include "cropdeskew/cdcdetectonly.h"
#include "cropdeskew/cdcengine.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/tiff.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

// One export's tuning keys, filled by ReadSettings at the first feeder call and reused for later
// pages. The read flag says whether that has happened.
struct DetectSettings {
  int read = 0;
  int32_t lumDiffStep = 0, lumVDiffStep = 0, blackLumDiffStep = 0, blackLumVDiffStep = 0, chrDiffStep = 0;
  int32_t enableLumDiff = 0, lumDiff = 0;
  int32_t dummy = 0, userDefined = 0, nonuniform = 0, bottomOnly = 0;
  int32_t extraTop = 0, extraLeft = 0, extraRight = 0, extraBottom = 0;
};

// Kept apart because the band export leaves out the ExtraAdjCrop keys. With one shared record, a
// band call coming first would set read, and the plain export would then run without its extra
// crop.
DetectSettings g_plainSettings, g_bandSettings;


// Fills the record from the page that happens to come first. The starting lumDiff follows that
// page's background level: 20 gives 32, 40 gives 24 and 200 gives 0. The choice then stands for
// the process, even if a later page has another background.
void ReadSettings(DetectSettings* s, const NIDATA* pNi, bool withExtraCrop) {
  const uint8_t bg = pNi->InImage.BackgroundColor;
  s->lumDiff = bg < 32 ? 32 : (bg < 64 ? 24 : 0);
  PageRoadReadKey(pNi, "BackgroundLumDiffStep", &s->lumDiffStep);
  PageRoadReadKey(pNi, "BackgroundLumVDiffStep", &s->lumVDiffStep);
  PageRoadReadKey(pNi, "BlackBackgroundLumDiffStep", &s->blackLumDiffStep);
  PageRoadReadKey(pNi, "BlackBackgroundLumVDiffStep", &s->blackLumVDiffStep);
  PageRoadReadKey(pNi, "BackgroundChrDiffStep", &s->chrDiffStep);
  PageRoadReadKey(pNi, "CDCEnableBGLumDiff", &s->enableLumDiff);
  // The key may replace the level-based lumDiff only when the enable key is on. Otherwise the
  // level-based value stays and goes to the engine with the enable argument false.
  if (s->enableLumDiff) PageRoadReadKey(pNi, "CDCBGLumDiff", &s->lumDiff);
  PageRoadReadKey(pNi, "IsDummyImage", &s->dummy);
  PageRoadReadKey(pNi, "CDCUserDefinedBGColor", &s->userDefined);
  PageRoadReadKey(pNi, "CDCNonuniformBlackBG", &s->nonuniform);
  PageRoadReadKey(pNi, "CDCDetectBGOnBottomOnly", &s->bottomOnly);
  if (withExtraCrop) {
    PageRoadReadKey(pNi, "ExtraAdjCrop_Top", &s->extraTop);
    PageRoadReadKey(pNi, "ExtraAdjCrop_Left", &s->extraLeft);
    PageRoadReadKey(pNi, "ExtraAdjCrop_Right", &s->extraRight);
    PageRoadReadKey(pNi, "ExtraAdjCrop_Bottom", &s->extraBottom);
  }
  s->read = 1;
}

/* Pixels of the record's adjustment in 1/300 inch: half away from zero. */
int64_t To300(int v, int res) {
  // A record without a resolution gives no adjustment instead of a division by zero.
  if (res == 0) return 0;
  const double q = static_cast<double>(v) * 300.0 / res;
  // The cast cuts toward zero, so the half is added with the sign of the value. At 200 dpi, 10
  // pixels are 15.0 and stay 15, while -1 pixel is -1.5 and becomes -2.
  return static_cast<int64_t>(q < 0 ? q - 0.5 : q + 0.5);
}

/* The feeder road shared by both exports: pSrc2D null for the plain one. */
long FeederRoad(bool band, char* pSrc, long lBandCount, MULTIBANDIMAGE* pBands, MCDDetectResult* pTable,
                NIDATA* pNi, long* pStatus) {
  CDCJobGuard job;
  NIINIMAGE& in = pNi->InImage;
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  unsigned char** lines = nullptr;
  // The loop runs once. A break from any check lands on the shared tail, which resets the engine
  // on a negative code, frees the line table and writes the status, so a new check should break
  // and not return.
  do {
    if (!band && OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
    const int64_t extent = PageRoadSourceExtent(in);
    msg = band ? MemoryAllocationTest(nullptr, 0, 0, &status)
               : MemoryAllocationTest(pSrc, 1, ClampInt(extent < 0 ? 0 : extent), &status);
    if (msg != 0) break;
    const int64_t computed = (static_cast<int64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    // The larger of the record's distance and the computed row is used, so a BytesPerLine of 0
    // still gives a usable line length. A row of 2550 pixels at 24 bits needs 7650 bytes.
    const int64_t lineLen = std::max<int64_t>(in.BytesPerLine, computed);
    if (!band) {
      char name[32];
      snprintf(name, sizeof name, "OVCDC_%04d_pSrc.tif", in.CurPages % 10000);
      if ((nDebugLevel & OV_DEBUG_IMAGES) && in.BitsPerPixel != 0)
        DebugSaveImage(1, pSrc, static_cast<int>(in.x + in.Pixel), static_cast<int>(in.y + in.Line),
                       ClampInt(lineLen), in.ScanMode & 0x7F, in.XRes, in.YRes, name);
      OV_LOG(kLevel, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
      OV_LOG(kLevel, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n",
             in.x, in.y, static_cast<int>(in.Pixel), static_cast<int>(in.Line));
      OV_LOG(kLevel, "In: pNi->OutImage.AutoCrop=0x%X, pNi->OutImage.Rotate=%d\n", pNi->OutImage.AutoCrop,
             pNi->OutImage.Rotate);
      OV_LOG(kLevel, "In: pNi->OutImage.Merge2Side=0x%X, pNi->OutImage.EdgeCleanup=0x%X\n",
             pNi->OutImage.Merge2Side, pNi->OutImage.EdgeCleanup);
    } else {
      if (in.x >= in.Pixel || in.y >= in.Line) {
        OV_LOG(kLevel, "Error!! Wrong offset value. pNi->InImage.x=%d, pNi->InImage.y=%d\n", in.x, in.y);
        status = SS_ILLEGALDATA;
        msg = ERR_BADVALUE;
        break;
      }
      // Builds the line table that the 2D engine call reads in place of one contiguous buffer. It
      // belongs to this function and is freed after the loop, on failures too.
      lines = ConvertMULTIBANDToImage2D_Offset(lBandCount, pBands, in.BitsPerPixel, in.x, in.y, in.Pixel, in.Line,
                                               static_cast<long>(lineLen));
      if (!lines) {
        OV_LOG(kLevel, "Error!!Convert MULTIBAND to Image2D failed!!\n");
        status = SS_ILLEGALINPUTBUFFER;
        msg = ERR_ILLEGALINPUTBUFFER;
        break;
      }
    }

    DetectSettings& s = band ? g_bandSettings : g_plainSettings;
    const uint8_t bg = in.BackgroundColor;
    // A background level counts as known when it is dark (below 64) or very bright (240 and up).
    // Level 50 is passed on as 50 with the switch on; level 128 turns the switch off and is passed
    // as 0.
    const long enableBG = (bg < 64 || bg >= 240) ? 1 : 0;
    const long bgColor = enableBG ? bg : 0;
    if (!s.read) ReadSettings(&s, pNi, !band);
    // For these three switches the record's flag bit and the process-wide key are joined by or.
    // Either one turns the switch on, and neither can turn off what the other has set.
    const long user = (in.BackgroundFlags & 0x01) || s.userDefined ? 1 : 0;
    const long nonuniform = (in.BackgroundFlags & 0x02) || s.nonuniform ? 1 : 0;
    const long bottomOnly = (in.BackgroundFlags & 0x04) || s.bottomOnly ? 1 : 0;
    const long fillBad = pNi->OutImage.BadPixels & 0x01;
    // The bit works in reverse: setting 0x10 in AutoCrop turns the carrier argument off.
    const long carrier = (pNi->OutImage.AutoCrop & 0x10) ? 0 : 1;

    // For bands these sums stay 0, and the block that would apply them is skipped too. The plain
    // export adds its process-wide extra crop to the record's own adjustment, both in the same
    // unit.
    int64_t top = 0, bottom = 0, left = 0, right = 0; /* 1/300 inch */
    if (!band) {
      top = s.extraTop + To300(pNi->OutImage.AdjCrop.Top, in.YRes);
      bottom = s.extraBottom + To300(pNi->OutImage.AdjCrop.Bottom, in.YRes);
      left = s.extraLeft + To300(pNi->OutImage.AdjCrop.Left, in.XRes);
      right = s.extraRight + To300(pNi->OutImage.AdjCrop.Right, in.XRes);
    }

    const int mode = in.ScanMode & 0x7F;
    long seq;
    // The mode has to match one of four values exactly. A combination such as 6 is refused and not
    // mapped to a default order, since the engine would otherwise read the channels by a guessed
    // layout.
    if (mode == 2) seq = 0;
    else if (mode == 4) seq = 1;
    else if (mode == 8) seq = 2;
    else if (mode == 16) seq = 5;
    else {
      status = mode == 1 ? SS_MODEUNSUPPORTED : SS_BITSUNSUPPORTED;
      msg = ERR_NOTSUPPORT;
      break;
    }
    /* The engine reads whole bytes, (BitsPerPixel + 7) / 8 of them a pixel,
     * from the window's first byte at the record's line distance: a pixel
     * of part bytes (1 bit beside the gray mode, 20 bits) reads more than
     * the record's pixels take, which only lines that hold it allow. (The
     * band road's line table takes 8, 24 and 32 bits only.) */
    if (!band && !SourceReadFits(in, SourceRead{.linesByBits = true, .wholeBytes = true})) {
      OV_LOG(kLevel, "Error!!Bad value: pNi->InImage.BitsPerPixel=%d\n", in.BitsPerPixel);
      status = SS_BITSUNSUPPORTED;
      msg = ERR_NOTSUPPORT;
      break;
    }

    // The engine gets either the fixed luminance difference or the step settings. With a positive
    // fixed difference the steps are set to zero for both sides; otherwise both sides receive the
    // same step values. The call is repeated for each page, so it does not rely on what an earlier
    // page set.
    if (s.enableLumDiff && s.lumDiff > 0) {
      cdcAdjustBgSettings(0, 0, 0, 0, 0, 0);
      cdcAdjustBgSettings(1, 0, 0, 0, 0, 0);
    } else {
      for (int side = 0; side < 2; ++side)
        cdcAdjustBgSettings(side, s.lumDiffStep, s.lumVDiffStep, s.blackLumDiffStep, s.blackLumVDiffStep,
                            s.chrDiffStep);
    }

    long badCount = 0, docType = 0, ox = 0, oy = 0, w = 0, h = 0, corners = 0;
    float angle = 0.0f;
    const long channels = (in.BitsPerPixel + 7) / 8;
    if (band) {
      msg = cdcCropDeskewInfo_2D(carrier, s.dummy != 0, enableBG, bgColor, s.enableLumDiff != 0, s.lumDiff, user,
                                 nonuniform, bottomOnly, 0, fillBad, lines, 8, channels, seq, in.Pixel, in.Line,
                                 static_cast<long>(lineLen), in.XRes, in.YRes, nullptr, 0, &badCount, &docType,
                                 &angle, &ox, &oy, &w, &h, &corners, &status);
    } else {
      // Moves to the first byte of the page window. With 24 bits, x 10, y 2 and lines of 7650
      // bytes, it starts 15300 + 30 = 15330 bytes into the buffer. The engine's origin is
      // therefore relative to the window, which is made good when the record is filled.
      unsigned char* window = reinterpret_cast<unsigned char*>(pSrc) + static_cast<int64_t>(in.y) * lineLen +
                              (static_cast<int64_t>(in.x) * in.BitsPerPixel + 7) / 8;
      msg = cdcCropDeskewInfo(carrier, s.dummy != 0, enableBG, bgColor, s.enableLumDiff != 0, s.lumDiff, user,
                              nonuniform, bottomOnly, 0, fillBad, window, 8, channels, seq, in.Pixel, in.Line,
                              static_cast<long>(lineLen), in.XRes, in.YRes, nullptr, 0, &badCount, &docType,
                              &angle, &ox, &oy, &w, &h, &corners, &status);
    }
    // The table is written for a result of exactly 0. A positive or negative code leaves the
    // caller's record as it was and keeps the engine's status, while success replaces that status
    // with 1.
    if (msg == 0) {
      status = 1;
      if (!band) {
        // The margins are lengthened by the cosine of the skew after conversion to pixels. 300
        // units at 600 dpi are 600 pixels; at 5 degrees this becomes 600 / 0.9962, about 602.3,
        // and is rounded to 602.
        const double c = std::cos(static_cast<double>(angle) * M_PI / 180.0);
        auto adjust = [&](int64_t v300, int res) {
          const double px = static_cast<double>(v300) * res / 300.0;
          return static_cast<int64_t>(std::trunc(px / c + 0.5));
        };
        const int64_t aTop = adjust(top, in.YRes), aBottom = adjust(bottom, in.YRes);
        const int64_t aLeft = adjust(left, in.XRes), aRight = adjust(right, in.XRes);
        // Positive adjustments grow the box outward. With 10 on the left and 5 on the right, the
        // origin moves 10 to the left and the width grows by 15, so the right edge ends 5 further
        // out.
        ox -= aLeft;
        oy -= aTop;
        w += aLeft + aRight;
        h += aTop + aBottom;
      }
      MCDDetectResult& r = pTable[0];
      r.index = 0;
      // The record holds the angle in 1/128 degree with the sign turned round, cut toward zero. An
      // engine angle of 1.5 degrees is stored as -192.
      r.angle = static_cast<int64_t>(-(static_cast<double>(angle) * 128.0));
      r.width = w;
      r.height = h;
      // Adding the window's offset turns the window-relative origin into a position on the whole
      // page. The log lines below still show the origin before this addition.
      r.x = ox + in.x;
      r.y = oy + in.y;
      OV_LOG(kLevel, "Out: SkewedAngle=%f\n", static_cast<double>(angle));
      OV_LOG(kLevel, "Out: lOriginX=%d, lOriginY=%d\n", static_cast<int>(ox), static_cast<int>(oy));
      OV_LOG(kLevel, "Out: lDstWidth=%d, lDstHeight=%d\n", static_cast<int>(w), static_cast<int>(h));
    }
  } while (false);
  if (msg < 0) {
    OV_LOG(kLevel, "Reset.\n");
    cdcResetCDC();
    CropRoadResetCarrier();
  }
  if (lines) FreeMemoryBlock(lines);
  *pStatus = status;
  return msg;
}

long Detect(bool band, char* pSrc, long lBandCount, MULTIBANDIMAGE* pBands, MCDDetectResult** pDes, NIDATA* pNi,
            long* plMaxPagesBufferIn, long* pStatus) {
  const time_t callTime = time(nullptr); /* names the diagnostic upload */
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  // A table without room for one record is refused before anything is logged. FeederRoad relies on
  // this check, because it writes pTable[0] without being told the capacity.
  if (plMaxPagesBufferIn == nullptr || *plMaxPagesBufferIn <= 0) {
    if (pStatus) *pStatus = SS_ILLEGALINPUTBUFFER;
    return ERR_ILLEGALINPUTBUFFER;
  }
  if (band)
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle_MB In\n");
  else
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle In\n");
  // The order of the checks matters: the record is tested for null before its scan mode and scan
  // type are read. Each refusal sets both codes and leaves through the common tail.
  do {
    if ((!band && pSrc == nullptr) || pDes == nullptr || *pDes == nullptr) {
      status = SS_ILLEGALINPUTBUFFER;
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    if (pNi == nullptr) {
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    if ((pNi->InImage.ScanMode & 0x7F) <= 1) {
      status = SS_MODEUNSUPPORTED;
      msg = ERR_BADVALUE;
      break;
    }
    if (band && (lBandCount <= 0 || pBands == nullptr)) {
      status = SS_ILLEGALINPUTBUFFER;
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    // Flatbed pages take the table's capacity along because the search may fill several records.
    // They leave before FeederRoad, so they do not trigger the one-time reading of the tuning keys
    // here.
    if (pNi->InImage.ScanType == 0) {
      msg = DetectAngleFlatbed(band ? nullptr : pSrc, lBandCount, pBands, *pDes, *plMaxPagesBufferIn, pNi, &status,
                                 callTime);
      break;
    }
    msg = FeederRoad(band, pSrc, lBandCount, pBands, *pDes, pNi, &status);
  } while (false);
  if (pStatus) *pStatus = status;
  OV_LOG(kLevel, "Out: Msg=%ld, Status=%ld\n", msg, status);
  return msg;
}

}  // namespace

// The function-level try turns an exception from the work below into return codes, so that it does
// not leave the exported function.
ORVANE_API long DeskewCropOnlyDetectAngle(char* pSrc, MCDDetectResult** pDes, NIDATA* pNi, long* plMaxPagesBufferIn,
                                          long* pStatus) try {
  OvKeepCallerPin();
  return Detect(false, pSrc, 0, nullptr, pDes, pNi, plMaxPagesBufferIn, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Passes a null source on purpose. The band flag makes Detect skip its test of pSrc and check the
// band count and band list instead.
ORVANE_API long DeskewCropOnlyDetectAngle_MB(long lBandCount, MULTIBANDIMAGE* pBands, MCDDetectResult** pDes,
                                             NIDATA* pNi, long* plMaxPagesBufferIn, long* pStatus) try {
  OvKeepCallerPin();
  return Detect(true, nullptr, lBandCount, pBands, pDes, pNi, plMaxPagesBufferIn, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
