/*
 * cdcdetect.cpp - the detection call of the strip protocol
 *
 *   cdcCropDeskewCont_2D, cdcCropDeskewCont     checks, records, result map
 *   OVCropDeskewCont_2D, OVCropDeskewCont       the detection driver
 *   OVGetSkewedAngle
 *   cdcSnapOrientation, cdcAdjustEdgeFill
 *
 * Backing measurement (first document of a side, a reset side, or a side
 * whose last call found nothing): k = 0.3 inch of lines from the top of the
 * scan area are tested for a line-pair calibration pattern, then measured as
 * full lines from the top, from the bottom (reversed, so the measuring stage
 * always walks away from the page edge), and finally as two partial bands
 * beside a half-inch centre gap, where a document fed off-centre leaves the
 * backing visible.
 *
 * A document whose paper goes on to the strip's end (a card off to one side
 * of the feeder, whose corner alone passed the paper sensor that ended the
 * strip) shows no bottom edge: the call asks for the lines that its lowest
 * corner would need were it as tall as it is wide (at most the half width
 * the output call takes), and keeps its settings so that the output call
 * can run the same pass again over the strip and those lines, down to the
 * backing under the document (cdcDetectAgainBelowStrip): a feeder's next
 * page may follow in them. Pages that end inside their strip keep the
 * request the bottom corner gives.
 */
#include "cropdeskew/cdcdetect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcflow.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcpagecopy.h"
#include "cropdeskew/cdcmodel.h"
#include "cropdeskew/cdcoutput.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/cdcreaddata.h"
#include "cropdeskew/cdcscanarea.h"
#include "frame/memory.h"

namespace {

// Log unit of this code, except for the carrier form of cdcIDCardLengthAndMargin, which logs under
// its own unit name.
const char* const kUnit = "CDCCropDeskew";

// Rounds half up for values of zero or more: 2.6 becomes 3.1 and is cut to 3. The cast cuts
// towards zero, so negative values do not round to the nearest number: -1.6 gives -1.
inline int Rnd(double x) { return static_cast<int>(x + 0.5); }

/* Owns one block of the engine's internal allocator (a kept work block
 * goes back to its context). */
struct InternalBlock {
  void* p = nullptr;
  // The destructor frees the block on each early return of MeasureBacking. An InternalBlock must
  // not be copied, because both holders would then free the same block.
  ~InternalBlock() { reset(); }
  // p is cleared after the release, so a second reset, or the destructor after a reset, finds
  // nothing to free.
  void reset() {
    if (p) cdcFreeWorkBlock(p);
    p = nullptr;
  }
};

}  // namespace

// Maps an angle in degrees to the nearest quarter turn, where the lower bound of each range
// belongs to the upper turn: 44 gives 0, 45 gives 90, 314 gives 270, and 315 wraps back to 0.
int cdcSnapOrientation(int64_t lOrientationAngle) {
  // The remainder of a negative number is negative in C++, so 360 is added before the second
  // remainder. For -90 this gives -90, then 270, then 270; for 450 it gives 90, then 450, then 90.
  const int64_t a = ((lOrientationAngle % 360) + 360) % 360;
  if (a < 45) return 0;
  if (a < 135) return 90;
  if (a < 225) return 180;
  if (a < 315) return 270;
  return 0;
}

// Reduces the edge fill of a side whose extra crop and shadow together already move the border far
// enough. The three arrays share the order top, left, right, bottom, and plEdgeFill is changed in
// place. With 1000 units per inch, a top fill of 50 and a sum of -60 give 50 - 20 = 30; a sum of
// -59 leaves the fill at 50.
void cdcAdjustEdgeFill(int64_t lResolutionUnit, int64_t* plEdgeFill, const int64_t* plExtraCrop,
                       const int64_t* plShadow) {
  static const char* const kNames[4] = {"lEdgeFill_Top", "lEdgeFill_Left", "lEdgeFill_Right",
                                        "lEdgeFill_Bottom"};
  const double u = static_cast<double>(lResolutionUnit);
  const int64_t c = static_cast<int64_t>(u * 0.02);
  const int64_t limTB = -static_cast<int64_t>(u * 0.06);
  const int64_t limLR = -static_cast<int64_t>(u * 0.04);
  // Entries 0 and 3 are top and bottom and use the limit of 0.06 inch; the left and right entries
  // between them use 0.04 inch.
  for (int k = 0; k < 4; ++k) {
    const int64_t sum = plExtraCrop[k] + plShadow[k];
    const int64_t lim = (k == 0 || k == 3) ? limTB : limLR;
    // The test sum < 0 matters for small units: with lResolutionUnit 10 both limits are cut to 0,
    // and a sum of 0 would otherwise pass the comparison with lim.
    if (plEdgeFill[k] > c && sum < 0 && sum <= lim) {
      // The fill never drops below c: with c = 20, a fill of 30 becomes 20 and not 10. Fills at or
      // below c do not get here.
      plEdgeFill[k] = std::max(c, plEdgeFill[k] - c);
      CDC_LOG_AS(kUnit, 2, "cdcCropDeskewCont_2D", "In: Adjust EdgeFill range: %s=%d\n", kNames[k],
                 static_cast<int>(plEdgeFill[k]));
    }
  }
}

// Picks the stored angle by the side in the input record. The detection call may report another
// angle through pfSkewedAngle when a document runs off the strip; cdcGetRunOffPass returns that
// one while its pass is pending.
double OVGetSkewedAngle(void) {
  const CDCInputInfo* pIn = cdcGetInputInfo();
  const CDCInfo* pInfo = cdcGetCDCInfo();
  const double a = pIn->nIsRearSide ? pInfo->dAngleLastB : pInfo->dAngleLastA;
  CDC_LOG(kUnit, 4, "pCDCInfo->dAngleLast: %f\n", a);
  return a;
}

/* ------------------------------------------------------------------ */
/* Detection driver                                                    */
/* ------------------------------------------------------------------ */

namespace {

/* Everything the driver measures of the backing of the call's side. */
int MeasureBacking(const CDCParams* P, int side, unsigned char** pSrc, int nChannels, int nChannelSeq,
                   int nWidth, int nBytesPerLine, int nXRes, int nYRes, int top, int bottom, int* pnIsBlackDoc,
                   CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc, CDCOutputInfo* pOut,
                   int series, int modeFlags) {
  // The result is 1 both when a backing colour was measured and when only the padding colour could
  // be set; callers tell the two apart by the side's DoGetBackground. Zero or less is the failure
  // of a step. The code 103 from cdcGetBackground or cdcFindBackgroundColor is no failure and
  // leads to the next try or to the padding colour.
  const int nDoInternal = P->nDoInternalSettings != 0;
  CDC_LOG(kUnit, 4, "cdcCheckModelBg\n");
  cdcCheckModelBg(nDoInternal, P->wVID, P->wPID, series, &pBg->DoUseBackgroundLum, &pBg->DoUseBackgroundChr);
  CDC_LOG(kUnit, 4, "cdcResetInfo\n");
  cdcResetInfo(side, pBg, pIn, pInfo, pDoc, pOut);
  // The driver fills both card holders again after cdcCheckModel, from the backing values that
  // this call leaves in pBg.
  cdcClearIDCardResult();
  cdcClearFixedSizeResult();

  const int areaRows = bottom - top;
  // At 200 dpi k is 60 rows. A scan area of 40 rows limits it to 40, so no row outside the area is
  // read.
  const int k = std::min(Rnd(nYRes * 0.3), areaRows);
  const uint8_t padR = static_cast<uint8_t>(P->byFillR), padG = static_cast<uint8_t>(P->byFillG),
                padB = static_cast<uint8_t>(P->byFillB);
  const int padMode = static_cast<int>(P->nDoSetPaddedColor);

  CDC_LOG(kUnit, 4, "cdcIsLinePairsBGImage\n");
  int isLinePair = 0;
  int rc = cdcIsLinePairsBGImage(pSrc + top, 8, nChannels, nChannelSeq, nWidth, k, nBytesPerLine, nXRes, nYRes,
                                 &isLinePair);
  if (rc <= 0) return rc;

  InternalBlock background;
  // These starting values describe a full-line measurement. The partial tries replace width,
  // offset and fullLine, and cdcFindBackgroundColor later reads whichever band was tried last, so
  // the values must stay in step with the rows that gave bgHeight.
  int bgHeight = 0;
  int bandWidth = nWidth;
  int bandOffset = 0;
  int fullLine = 1;
  int measured = 0;
  // Kept in 64 bits so that the products of rows and bytes per line below are not computed in int.
  const uint64_t bpl = static_cast<uint64_t>(nBytesPerLine);
  /* A row pointer may start inside its line (a window x pixels in): only
   * the window's own pixels are there to read; the rest of the copy's line
   * is left zero. */
  const uint64_t rowBytes = std::min<uint64_t>(bpl, static_cast<uint64_t>(nWidth) * nChannels);
  auto copyRow = [&](uint8_t* dst, int row) {
    std::memcpy(dst, pSrc[row], rowBytes);
    if (rowBytes < bpl) std::memset(dst + rowBytes, 0, bpl - rowBytes);
  };
  // With the calibration pattern, the first k rows of the area are taken as they are. They skip
  // cdcGetBackground, and all of them count as backing rows.
  if (isLinePair) {
    const uint64_t size = static_cast<uint64_t>(k) * bpl;
    background.p = cdcTakeWorkBlock(CDC_WORK_BACKING, size);
    if (!background.p) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
      return -9;
    }
    for (int i = 0; i < k; ++i) copyRow(static_cast<uint8_t*>(background.p) + i * bpl, top + i);
    bgHeight = k;
    measured = 1;
  } else {
    // k is the number of backing rows asked for and n the number of rows handed over to search, up
    // to 64 more: at 200 dpi, 60 and 124. The area's height limits n as well, which keeps both
    // copy helpers inside the area.
    const int n = std::min(k + 64, areaRows);
    // The block holds two equal halves of n lines: the copied rows in buf and the work space that
    // starts at work.
    const uint64_t size = 2 * static_cast<uint64_t>(n) * bpl;
    background.p = cdcTakeWorkBlock(CDC_WORK_BACKING, size);
    if (!background.p) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
      return -9;
    }
    uint8_t* const buf = static_cast<uint8_t*>(background.p);
    uint8_t* const work = buf + static_cast<uint64_t>(n) * bpl;
    const int lumDiff = cdcDefaultBackgroundLumDiff(0, 8, 0, 0);
    const bool bottomOnly = (static_cast<uint32_t>(modeFlags) & CDC_MODE_BG_ON_BOTTOM_ONLY) != 0;
    auto copyTop = [&]() {
      for (int i = 0; i < n; ++i) copyRow(buf + i * bpl, top + i);
    };
    // Row 0 of the copy is the last row of the area and the index runs upwards from there. Since n
    // is at most areaRows, bottom - 1 - i does not go above top.
    auto copyBottom = [&]() {
      for (int i = 0; i < n; ++i) copyRow(buf + i * bpl, bottom - 1 - i);
    };
    // 103 stands for "no backing in this try". Starting from it makes the bottom try run when the
    // top one is left out, and lets each later try run when the one before found nothing. A
    // failure code of zero or less skips the remaining tries and is returned below.
    rc = 103;
    if (!bottomOnly) {
      copyTop();
      CDC_LOG(kUnit, 4, "cdcGetBackground : Full line - Top\n");
      rc = cdcGetBackground(buf, work, nWidth, n, 8, nChannels, nChannelSeq, nBytesPerLine, nXRes, nYRes, k,
                            nBytesPerLine, lumDiff, 12, &bgHeight, pnIsBlackDoc);
    }
    if (rc == 103 || bottomOnly) {
      copyBottom();
      CDC_LOG(kUnit, 4, "cdcGetBackground : Full line - Bottom\n");
      rc = cdcGetBackground(buf, work, nWidth, n, 8, nChannels, nChannelSeq, nBytesPerLine, nXRes, nYRes, k,
                            nBytesPerLine, lumDiff, 12, &bgHeight, pnIsBlackDoc);
    }
    if (rc == 103) {
      // After the full-line tries buf holds the bottom rows, so the top rows have to be copied
      // again before the bands are cut from them. In bottom-only mode the bands are taken from the
      // bottom rows instead.
      if (bottomOnly)
        copyBottom();
      else
        copyTop();
      // b is the centre gap, a the width of each band and c the first pixel of the gap. For 2550
      // pixels at 300 dpi, b = 150, a = min(300, 1200) = 300 and c = 1275 - 75 = 1200, so the left
      // band covers pixels 900 to 1199 and the right one 1350 to 1649.
      const int b = Rnd(0.5 * nXRes);
      const int a = std::min(Rnd(static_cast<double>(nXRes)), (nWidth - b) >> 1);
      const int c = (nWidth >> 1) - (b >> 1);
      // The bands ask for far fewer rows than the full-line tries: 0.04 inch, or 12 rows at 300
      // dpi, limited by the area and by the rows copied.
      const int wanted = std::min({areaRows, Rnd(0.04 * nYRes), n});
      // On a strip no wider than the gap a is zero or negative. The bands are then skipped, rc
      // stays 103 and the padding colour is used.
      if (a > 0 && a < nWidth) {
        fullLine = 0;
        bandWidth = a;
        bandOffset = c - a;
        CDC_LOG(kUnit, 4, "cdcGetBackground : Partial line - Top-left\n");
        // The band is addressed by moving the start pointer while the line step stays
        // nBytesPerLine. No black-document flag is asked for here, so the one from the full-line
        // tries stands.
        rc = cdcGetBackground(buf + static_cast<uint64_t>(bandOffset) * nChannels, work, a, n, 8, nChannels,
                              nChannelSeq, nBytesPerLine, nXRes, nYRes, wanted, nBytesPerLine, lumDiff, 12,
                              &bgHeight, nullptr);
        // The right band is tried when the left one found nothing. bandOffset is moved with it
        // because the colour step below reads the band at that offset.
        if (rc == 103) {
          bandOffset = c + b;
          CDC_LOG(kUnit, 4, "cdcGetBackground : Partial line - Top-right\n");
          rc = cdcGetBackground(buf + static_cast<uint64_t>(bandOffset) * nChannels, work, a, n, 8, nChannels,
                                nChannelSeq, nBytesPerLine, nXRes, nYRes, wanted, nBytesPerLine, lumDiff, 12,
                                &bgHeight, nullptr);
        }
      }
    }
    if (rc <= 0) return rc;
    // A try that succeeds with no rows also counts as unmeasured; there would be nothing to take a
    // colour from.
    measured = rc != 103 && bgHeight >= 1;
  }

  if (measured && bgHeight >= 1) {
    CDC_LOG(kUnit, 4, "cdcFindBackgroundColor\n");
    const uint8_t pad[3] = {padR, padG, padB};
    /* The rows as measured are those of the measured band: a partial band
     * exists because the rest of the line shows the document. */
    const uint8_t* const band = static_cast<uint8_t*>(background.p) + static_cast<uint64_t>(bandOffset) * nChannels;
    rc = cdcFindBackgroundColor(pBg, pIn, side, pBg->DoUseBackgroundLum, pBg->DoUseBackgroundChr, fullLine,
                                isLinePair, band, band, 8, nChannels, nChannelSeq, bandWidth, nBytesPerLine,
                                bandWidth, nBytesPerLine, bgHeight, nXRes, nYRes, padMode, pad);
    // A failure here also empties the call's four records, unlike the earlier failures in this
    // function, which return without touching them again. pBg is not among those deleted.
    if (rc <= 0) {
      cdcDeleteInputInfo(pIn);
      cdcDeleteCDCInfo(pInfo);
      cdcDeleteDocInfo(pDoc);
      cdcDeleteOutputInfo(pOut);
      CDC_LOG(kUnit, 9, "In: Free memory-pBackground=%p\n", background.p);
      return rc;
    }
    // The rows were measured but gave no usable colour. The padding colour takes over and the
    // function still returns 1.
    if (rc == 103) {
      CDC_LOG(kUnit, 4, "cdcSetPaddingInfo\n");
      cdcSetPaddingInfo(pBg, padMode, padR, padG, padB);
    }
  } else {
    CDC_LOG(kUnit, 4, "cdcSetPaddingInfo\n");
    cdcSetPaddingInfo(pBg, padMode, padR, padG, padB);
  }
  // This line only logs. The block goes back when background leaves its scope, which covers the
  // early returns too.
  CDC_LOG(kUnit, 9, "In: Free memory-pBackground=%p\n", background.p);
  return 1;
}

/* Whether a document found running off its strip's end gets a second
 * look: not on a page the caller passed whole (nothing follows below it),
 * with an IR plane (the look draws no IR lines), on a side that takes its
 * crop or its angle from the front, or where the scan area ends above the
 * strip's end. On the carrier-sheet context the pass adds its own
 * conditions (cdcGetRunOffPass). */
bool RunOffLookAllowed(const CDCInfo* pInfo, bool pageAsked, bool hasIR, int cropReferFront, int deskewReferFront,
                       int scanBottom, int stripRows) {
  return pInfo->nDocRunsOffEnd && !pageAsked && !hasIR && !cropReferFront && !deskewReferFront &&
         scanBottom == stripRows;
}

/* The side lines and the lowest corner of a document that runs off the
 * strip's end, from the border points its searches found. */
void RunOffGeometry(const CDCInfo* pInfo, CDCRunOffSides* o) {
  const CDCInputInfo* pIn = cdcGetInputInfo();
  const double fx = pInfo->fSmpScaleX, fy = pInfo->fSmpScaleY;
  const int* b = pInfo->nRunOffBorder; /* T_X, T_Y, L_X, L_Y, R_X, R_Y (samples) */
  auto X = [&](int v) { return static_cast<double>(cdcSampleToSource(v, pInfo->fSmpScaleX)); };
  // nTopExSmpLines is taken off before scaling, so the result counts from the strip's own first
  // row. The comparison with nHeight in the driver depends on that.
  auto Y = [&](int v) {
    return static_cast<double>(cdcSampleToSource(v - pInfo->nTopExSmpLines, pInfo->fSmpScaleY));
  };
  // The factor turns degrees into radians. sn carries the negated angle, the same convention
  // DetectOverRows uses for the crop origin.
  const double r = pInfo->dRunOffAngle * 0.01745329;
  const double sn = std::sin(-r), cs = std::cos(r);
  o->leftX = X(b[2]);
  o->leftY = Y(b[3]);
  o->rightX = X(b[4]);
  o->rightY = Y(b[5]);
  // Change of x per source row along a side; RowsToDocumentEnd evaluates the sides as x = leftX -
  // slope * (y - leftY). The quotient fx / fy allows for different sampling of the two axes. At
  // angle 0 the slope is 0 and the sides are vertical.
  o->slope = sn / cs * fx / fy;
  // x0, x1 and y0 are the left side, the right side and the top edge in axes turned with the
  // document, so their differences are true lengths even when the page is skewed.
  const double x0 = cs * o->leftX + sn * o->leftY, x1 = cs * o->rightX + sn * o->rightY;
  const double y0 = cs * Y(b[1]) - sn * X(b[0]);
  // Takes the document to be as tall as it is wide, converted from pixels to rows: a width of 1700
  // pixels at 200 by 300 dpi gives 2550 rows. The maximum with 1 keeps the divisor from being
  // zero.
  const double tall = (x1 - x0) * pIn->YResolution / std::max(pIn->XResolution, 1);
  // Turns both assumed bottom corners back into strip rows and keeps the lower one. With no skew,
  // sides at 200 and 1900, the top at row 50 and 200 dpi on both axes, tall is 1700 and lowest
  // 1750; with the margin of 20 rows, need becomes 1770.
  const double lowest = std::max(sn * x0, sn * x1) + cs * (y0 + tall);
  // The limit of 1e9 is applied before the cast, since converting a double beyond the int range is
  // undefined. A tenth of an inch is added below the corner.
  o->need = static_cast<int>(std::min(std::ceil(lowest), 1e9)) + Rnd(0.1 * pIn->YResolution);
}

/* Where, in the rows given below a strip, the document that ran off the
 * strip's end ends: the first band of rows, 0.03 inch high, whose pixels
 * between the document's side lines (widened by 0.03 inch) all look like
 * the measured backing. Returns the rows to use, down to 0.1 inch below
 * that band, or nGiven when none is found or the backing is not known. A
 * feeder's next page may follow in those rows; the second look must not
 * take it for the same document. */
int RowsToDocumentEnd(const CDCRunOffPass& ro, unsigned char** ppRows, int nStripRows, int nGiven) {
  const CDCStripPass& P = ro.pass;
  const CDCBgInfo* pBg = cdcGetBgInfo();
  // Without a known backing colour paper cannot be told from backing, so all the given rows are
  // used.
  if (!CDC_SIDE(pBg, DoGetBackground, P.side)) return nGiven;
  const int V = CDC_SIDE(pBg, BackgroundVal, P.side);
  // A difference of 20 gives a tolerance of 44 grey levels; from 32 upwards the cap of 56 applies.
  const int tol = std::min(CDC_SIDE(pBg, BackgroundLumDiff, P.side) + 24, 56); /* the edge maps' pixel tolerance */
  int pos[4] = {0, 0, 0, 0};
  // pos receives the places of the colour channels inside a pixel. If the sequence cannot be
  // resolved, the search is given up and all the rows are used.
  if (P.nChannels != 1 && cdcGetRGBChannelSequence(P.nChannels, P.nChannelSeq, pos) < 1) return nGiven;
  const CDCRunOffSides& g = ro.sides;
  const int widen = Rnd(0.03 * P.nXResolution);
  const int band = std::max(1, Rnd(0.03 * P.nYResolution));
  int clear = 0;
  // The loop starts at the first row below the strip, so a clear band must lie wholly in the given
  // rows. y counts from the top of the strip because the side lines were stored that way.
  for (int i = 0; i < nGiven; ++i) {
    const int y = nStripRows + i;
    // Both ends are moved outwards by widen and then held inside the line. On a strongly skewed
    // page x1 can fall below x0; the inner loop then reads nothing and the row counts as clear.
    const int x0 = std::max(0, static_cast<int>(g.leftX - g.slope * (y - g.leftY)) - widen);
    const int x1 = std::min(P.nWidth - 1, static_cast<int>(g.rightX - g.slope * (y - g.rightY)) + widen);
    const uint8_t* row = ppRows[y];
    // Counts the pixels that differ from the backing. Up to one in a hundred is allowed: in a span
    // of 1700 pixels, 17 keep the row clear and 18 reset the count, so the clear rows of a band
    // have to follow each other without a break.
    int paper = 0;
    for (int x = x0; x <= x1; ++x) {
      const uint8_t* px = row + static_cast<int64_t>(x) * P.nChannels;
      // Colour pixels are reduced to a grey value with the second channel counted twice: 200, 100,
      // 40 give (200 + 200 + 40) / 4 = 110.
      const int v = P.nChannels == 1 ? px[0] : (px[pos[0]] + 2 * px[pos[1]] + px[pos[2]]) / 4;
      if (std::abs(v - V) > tol) ++paper;
    }
    /* a few stray pixels (noise, dust) do not make paper */
    clear = (x1 < x0 || 100 * paper <= x1 - x0 + 1) ? clear + 1 : 0;
    // i + 1 - band is the first row of the clear band. At 200 dpi band is 6: if rows 40 to 45 are
    // clear, i is 45 and the result is 40 + 20 = 60 rows, or nGiven if that is less.
    if (clear >= band) return std::min(nGiven, i + 1 - band + Rnd(0.1 * P.nYResolution));
  }
  return nGiven;
}

/* The sample image, the skew and borders and the output window of rows
 * 0..nHeight-1 (scan area top..bottom), once the call's settings are in the
 * records. stage is the result of the steps before (1 to go on). Returns
 * the result; a failure deletes the call's records and leaves no size. */
int DetectOverRows(const CDCStripPass& P, int stage, CDCBadPixelInfo* pBadPixelInfo, unsigned char** pSrc,
                   int nHeight, int bottom, int* pnRequest, int* pnOutWidth, int* pnOutHeight, int64_t* pOriginX,
                   int64_t* pOriginY) {
  // The records are shared by the whole call and already hold its settings. The first pass and the
  // second look over the extended rows both come through here, so what differs between them must
  // arrive as an argument or in P.
  CDCBgInfo* pBg = cdcGetBgInfo();
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  CDCDocInfo* pDoc = cdcGetDocInfo();
  CDCOutputInfo* pOut = cdcGetOutputInfo();
  const int side = P.side;
  const int nWidth = P.nWidth;
  const int nXResolution = P.nXResolution, nYResolution = P.nYResolution;
  const bool hasIR = P.pIRSrc != nullptr && P.nIRBytesPerLine > 0;
  const int DoCropReferFront = P.doCropReferFront, DoDeskewReferFront = P.doDeskewReferFront;
  const int orientation = P.orientation;
  int result = 1;
  int outWidth = 0, outHeight = 0;
  *pnRequest = 0;
  *pOriginX = *pOriginY = 0;

  // Runs once; each break leads to the common end, which writes the sizes. A path that fails must
  // therefore set both sizes to zero first.
  do {
    if (stage == 1) {
      CDC_LOG(kUnit, 4, "cdcPreprocessing\n");
      int adaptive = 0;
      uint8_t threshold = 0;
      cdcGetBadPixelsSettings(side, &adaptive, &threshold);
      stage = cdcPreprocessing(pBadPixelInfo, pBg, pIn, pInfo, P.nonuniformBG, adaptive, threshold, pSrc,
                               P.sideRange, 8, P.nChannels, P.nChannelSeq, nWidth, 0, 0, P.top, bottom, nHeight,
                               P.nBytesPerLine, hasIR ? P.pIRSrc : nullptr, hasIR ? P.nIRBytesPerLine : 0);
    }
    // When size and angle both come from the front, the results 2 and 102 of the earlier steps
    // still go on to cdcCropDeskew. Otherwise they become the result as they are; being above
    // zero, they pass the failure test and the output size is still worked out.
    const bool referBoth = DoCropReferFront && DoDeskewReferFront;
    if (stage == 1 || ((stage == 2 || stage == 102) && referBoth)) {
      CDC_LOG(kUnit, 4, "cdcCropDeskew\n");
      int request = 0;
      // The side-difference setting is passed as 0 when the side search itself is off, so a stale
      // value in pBg has no effect.
      result = cdcCropDeskew(CDC_SIDE(pBg, DoGetBackground, side), CDC_SIDE(pBg, BackgroundVal, side),
                             cdcGetContext(), P.cornerTop, P.cornerBottom, P.newBackground, side, pIn->IsPageMode,
                             pIn->SzEOPGap, hasIR ? 1 : 0, CDC_SIDE(pBg, DoDetectHorizontal, side),
                             CDC_SIDE(pBg, DoDetectSide, side),
                             CDC_SIDE(pBg, DoDetectSide, side) ? CDC_SIDE(pBg, DoDetectSideDiff, side) : 0,
                             P.noShadow, pInfo, &request, nWidth, P.top, bottom);
      *pnRequest = request;
    } else {
      result = stage;
    }

    // A failure leaves the sizes and the origin at zero. The driver turns this into "no edge
    // found" for the side and hands back the input size.
    if (result <= 0) {
      cdcDeleteInputInfo(pIn);
      cdcDeleteCDCInfo(pInfo);
      outWidth = outHeight = 0;
      break;
    }

    /* Identity-card modes end where the cropped length shows a larger page. */
    if (cdcGetContext() == 0)
      cdcIDCardLengthAndMargin(CDC_IDCARD_STRIP_ROAD, pInfo, side, nXResolution, nYResolution);

    /* The carrier pass keeps sample coordinates; the size step wants pixels. */
    int savedBorders[8];
    const bool carrier = cdcGetContext() == 1;
    if (carrier) {
      // Treats the border fields as one array of eight ints from nBorderPos_T_X on, so in CDCInfo
      // these fields must stay together and in order. The saved copy is put back both when the
      // size step fails and at the normal end, so the carrier pass keeps its sample coordinates.
      int* b = &pInfo->nBorderPos_T_X;
      std::memcpy(savedBorders, b, sizeof(savedBorders));
      cdcBordersToSource(pInfo, 0);
    }

    CDC_LOG(kUnit, 4, "cdcGetOutputImageSize\n");
    const int rsz = cdcGetOutputImageSize(side, pIn, pInfo, pDoc, pOut, orientation, nWidth, nHeight, &outWidth,
                                          &outHeight);
    if (rsz <= 0) {
      result = rsz;
      outWidth = outHeight = 0;
      if (carrier) std::memcpy(&pInfo->nBorderPos_T_X, savedBorders, sizeof(savedBorders));
      cdcDeleteInputInfo(pIn);
      cdcDeleteCDCInfo(pInfo);
      break;
    }

    /* Front reference of the crop size. */
    if (DoCropReferFront) {
      // The front leaves its size together with whether its orientation was upright (0 or 180) or
      // a quarter turn (90 or 270); the rear needs both to compare like with like.
      if (side == 0) {
        pOut->nFrontOutWidth = outWidth;
        pOut->nFrontOutHeight = outHeight;
        pOut->nFrontSizeUpright = (orientation % 180 == 0) ? 1 : 0;
      } else if (pInfo->nLastRefSide == 0) {
        // nLastRefSide is 0 here when the last call that referred to the front was for the front
        // side. If a rear call came last, the stored front size is taken as not belonging to this
        // sheet and the rear keeps its own size.
        const int upright = (orientation % 180 == 0) ? 1 : 0;
        int w = pOut->nFrontOutWidth, h = pOut->nFrontOutHeight;
        // If one side is upright and the other turned by a quarter, width and height trade places:
        // a front of 1000 by 2000 becomes 2000 by 1000 for the rear.
        if (upright != pOut->nFrontSizeUpright) std::swap(w, h);
        // The window keeps its start and moves its end by the difference, so window and size still
        // agree. A rear found as 980 by 1990 against a front of 1000 by 2000 moves its end by 20
        // and 10.
        pOut->CropPosX_End += w - outWidth;
        pOut->CropPosY_End += h - outHeight;
        outWidth = w;
        outHeight = h;
        pOut->OutWidth = w;
        pOut->OutHeight = h;
      }
    }

    /* Angle and origin of the crop. */
    const double angle = side ? pInfo->dAngleLastB : pInfo->dAngleLastA;
    // The window's first corner lies in the turned axes. The two formulas below turn it back into
    // strip pixels, with the same inverse turn as in RunOffGeometry. At angle 0 the origin is
    // simply the corner, rounded.
    const double tr = angle * 0.01745329;
    const double sn = sin(-tr), cs = cos(tr);
    const double x0 = pOut->CropPosX_Beg, y0 = pOut->CropPosY_Beg;
    *pOriginX = static_cast<int64_t>(cs * x0 - sn * y0 + 0.5);
    *pOriginY = static_cast<int64_t>(sn * x0 + cs * y0 + 0.5);
    if (carrier) std::memcpy(&pInfo->nBorderPos_T_X, savedBorders, sizeof(savedBorders));
  } while (false);

  *pnOutWidth = outWidth;
  *pnOutHeight = outHeight;
  return result;
}

}  // namespace

// Checks the arguments, unpacks the mode word into local switches, finds the scan area, measures
// the backing when needed, applies the model rules, stores the settings and then runs
// DetectOverRows. The order matters: the model rules may change nearly all the switches, so the
// records and the kept pass are filled after them. Results above zero are successes of different
// kinds, -2, -4, -6, -9 and -102 are set here, and other negative ones come from the steps.
int OVCropDeskewCont_2D(const CDCParams* pParams, const CDCSideParams* pSide, unsigned char** pSrc, int nDepth,
                        int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine,
                        int nXResolution, int nYResolution, unsigned char* pIRSrc, int nIRBytesPerLine,
                        CDCBadPixelInfo* pBadPixelInfo, float* pfSkewedAngle, long* plRequestLines,
                        long* plOriginX, long* plOriginY, long* plOutWidth, long* plOutHeight) {
  CDCBgInfo* pBg = cdcGetBgInfo();
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  CDCDocInfo* pDoc = cdcGetDocInfo();
  CDCOutputInfo* pOut = cdcGetOutputInfo();
  CDC_LOG(kUnit, 3, "In\n");

  // A record that is already enabled keeps the count the caller put in it; one that is not enabled
  // is switched on and starts at zero.
  if (pBadPixelInfo && pBadPixelInfo->nEnable != 1) {
    pBadPixelInfo->nEnable = 1;
    pBadPixelInfo->nBadPixelCount = 0;
  }
  if (pfSkewedAngle) *pfSkewedAngle = 0.0f;

  // The records are emptied before the arguments are checked, so a refused call leaves no earlier
  // result behind. The measuring flags, nNoEdge and the last angle are read from pIn and pInfo
  // further down, so these functions must leave that history in place.
  cdcDeleteInputInfo(pIn);
  cdcDeleteCDCInfo(pInfo);
  cdcDeleteDocInfo(pDoc);
  cdcDeleteOutputInfo(pOut);
  // A pending second look belongs to the strip of the call before and must not be applied to this
  // one.
  cdcClearRunOffPass();

  int result = 1;
  int side = 0;
  bool sideKnown = false; /* a failed call marks the side from here on */
  int outWidth = 0, outHeight = 0, requestLines = 0;
  int64_t originX = 0, originY = 0;
  bool doCropReferFront = false, doDeskewReferFront = false;
  double runOffAngle = 0.0; /* the skew found for a document that runs off the strip */
  bool reportRunOffAngle = false;

  // Each break ends at the common exit below, which fills all the output arguments, also for
  // refused calls.
  do {
    if (!pParams || !pSide || !pSrc || nWidth <= 0 || nHeight <= 0 || nBytesPerLine <= 0 || !plOutWidth ||
        !plOutHeight) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    // The IR plane and its line length must be given together or not at all; one without the other
    // is refused with -2.
    if ((pIRSrc != nullptr) != (nIRBytesPerLine > 0)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad pIRImage.\n");
      result = -2;
      break;
    }
    // Unsupported formats get -4 and not -2, which cdcCropDeskewCont_2D maps to a different
    // message.
    if (nDepth != 8 || nChannelSeq < 0 || nChannelSeq > 5 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -4;
      break;
    }
    if (nXResolution < 50 || nYResolution < 50) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -4;
      break;
    }
    // Exactly 1 means rear; other values count as front.
    side = pSide->nIsRearSide == 1 ? 1 : 0;
    const bool hasIR = pIRSrc != nullptr && nIRBytesPerLine > 0;

    /* Orientation, side range, shadow-zero flags and the series. */
    const int orientation = cdcSnapOrientation(pParams->lOrientationAngle);
    int series = 0;
    CDC_LOG(kUnit, 4, "cdcCheckSeries\n");
    cdcCheckSeries(pParams->wVID, pParams->wPID, &series);
    // The unit divides all the lengths below, so it is refused before the first division.
    if (pParams->lResolutionUnit < 1) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    // Refusals above this line leave the side's nNoEdge alone. From here on a call that ends
    // without a size sets it, and the next call for the side measures the backing again.
    sideKnown = true;
    const double unit = static_cast<double>(pParams->lResolutionUnit);
    // Lengths arrive in units per inch and are used in inches. With a unit of 1000, a range of 50
    // would be 0.05 inch and is raised to 0.06.
    double sideRange = std::max(0.06, pSide->lDetectSideRange / unit);
    // Order top, left, right, bottom. The flags look at the caller's integers and not at the inch
    // values, which cdcCheckModel may change later.
    int noShadow[4] = {pSide->lShadow_Top == 0, pSide->lShadow_Left == 0, pSide->lShadow_Right == 0,
                       pSide->lShadow_Bottom == 0};

    /* Switches of the mode word. */
    const uint32_t mode = static_cast<uint32_t>(pParams->nModeFlags);
    auto bit = [mode](uint32_t b) { return (mode & b) ? 1 : 0; };
    int nDoUseIREdgeOnly = bit(CDC_MODE_IR_EDGE_ONLY);
    if (nDoUseIREdgeOnly && !hasIR) {
      CDC_LOG(kUnit, 1, "Warning!! No IR image. Disable edge detection with IR image only.\n");
      nDoUseIREdgeOnly = 0;
    }
    int DoCrop = bit(CDC_MODE_CROP), DoDeskew = bit(CDC_MODE_DESKEW);
    int DoKeepShadow = bit(CDC_MODE_KEEP_SHADOW), DoSwitchBackground = bit(CDC_MODE_SWITCH_BACKGROUND);
    int IsPageMode = bit(CDC_MODE_PAGE);
    /* Page mode the caller asked for: a whole page, nothing below it. Page
     * mode the resolution rule switches on still reports the rows a strip
     * needs below it. */
    const int pageModeAsked = IsPageMode;
    int DoUseBackgroundLum = bit(CDC_MODE_USE_BG_LUM), DoUseBackgroundChr = bit(CDC_MODE_USE_BG_CHR);
    const int IsNoOutput = bit(CDC_MODE_NO_OUTPUT);
    const int DoDeskewReferFront = bit(CDC_MODE_DESKEW_REFER_FRONT);
    const int DoCropReferFront = bit(CDC_MODE_CROP_REFER_FRONT);
    doCropReferFront = DoCropReferFront != 0;
    doDeskewReferFront = DoDeskewReferFront != 0;
    const int doGetBackgroundRegionEdge = bit(CDC_MODE_BG_REGION_EDGE);
    const int doDetectDocCutCorners = bit(CDC_MODE_DETECT_CUT_CORNERS);
    const int DoFillCalibrationLine = bit(CDC_MODE_FILL_CALIBRATION_LINE);
    int DoFillBadPixels = bit(CDC_MODE_FILL_BAD_PIXELS);
    int DisableDetectBadPixels = DoFillBadPixels ? 0 : 1;
    int DoDetectCornerTop = bit(CDC_MODE_NO_CORNERS_TOP) ? 0 : 1;
    int DoDetectCornerBottom = bit(CDC_MODE_NO_CORNERS_BOTTOM) ? 0 : 1;
    int DoCropWithinImage = 0;
    // Cropping within the image needs cropping without deskewing, and it gives way when bit 0 of
    // DetectDocType asks for a card search.
    if (!DoDeskew && bit(CDC_MODE_CROP) && bit(CDC_MODE_CROP_WITHIN_IMAGE)) {
      if (pParams->DetectDocType & 1)
        CDC_LOG(kUnit, 1,
                "Warning!! Disable DoCropWithinImage mode because of Taiwan ID card recognition.\n");
      else
        DoCropWithinImage = 1;
    }
    int DoErodeDarkBorder = 0;
    // The numbered flags are tested in the order 3, 4, 5 and the first one set wins. With none of
    // them the value is 1.
    if (bit(CDC_MODE_ERODE_DARK_BORDER)) {
      if (bit(CDC_MODE_ERODE_3))
        DoErodeDarkBorder = 3;
      else if (bit(CDC_MODE_ERODE_4))
        DoErodeDarkBorder = 4;
      else if (bit(CDC_MODE_ERODE_5))
        DoErodeDarkBorder = 5;
      else
        DoErodeDarkBorder = 1;
    }
    // Eroding is kept when both cropping and deskewing were asked for. The test uses the caller's
    // switches, before cdcCheckModel can change them.
    if (!(DoCrop && DoDeskew)) DoErodeDarkBorder = 0;
    int DoDetectScanArea = (IsPageMode && pSide->nIsDummyImage == 0) ? 1 : 0;

    /* Lengths in inches. */
    const double SzEOPGapIn = pParams->lEOPGap < 1 ? 0.04 : pParams->lEOPGap / unit;
    double ExtraCropT = pParams->lExtraCrop_Top / unit, ExtraCropL = pParams->lExtraCrop_Left / unit;
    double ExtraCropR = pParams->lExtraCrop_Right / unit, ExtraCropB = pParams->lExtraCrop_Bottom / unit;
    const double CompDocMax = pParams->lExtraCropCompensationDocMax / unit;
    const double Comp = pParams->lExtraCropCompensation / unit;
    double ShadowT = pSide->lShadow_Top / unit, ShadowL = pSide->lShadow_Left / unit;
    double ShadowR = pSide->lShadow_Right / unit, ShadowB = pSide->lShadow_Bottom / unit;
    // Holds each fill between 0.02 and 0.5 inch: with a unit of 1000, a fill of 10 is raised to
    // 0.02 and one of 600 lowered to 0.5.
    auto fill = [unit](int64_t v) { return std::min(0.5, std::max(0.02, v / unit)); };
    const double EdgeFillT = fill(pParams->lEdgeFill_Top), EdgeFillL = fill(pParams->lEdgeFill_Left);
    const double EdgeFillR = fill(pParams->lEdgeFill_Right), EdgeFillB = fill(pParams->lEdgeFill_Bottom);

    /* Scan area. */
    int top = 0, bottom = nHeight;
    bool areaFound = false;
    if (IsPageMode && DoDetectScanArea) {
      // The search for each end is given a depth of two inches of rows, 400 at 200 dpi.
      const int depth = static_cast<int>(2.0f * static_cast<float>(nYResolution) + 0.5f);
      int row = 0;
      CDC_LOG(kUnit, 4, "cdcDetectScanAreaVertical for top\n");
      /* No uniformity pre-check: a page padded with flat rows must still
       * have its band found. */
      if (cdcDetectScanAreaVertical(pSrc, 8, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, 1, 0, depth,
                                    &row) == 1) {
        top = row;
        areaFound = true;
        CDC_LOG(kUnit, 4, "nDetectScanAreaHeightT=%d\n", top);
      } else {
        top = 0;
        CDC_LOG(kUnit, 1, "Detect the top of height of scan area failed. Use the original height.\n");
      }
      CDC_LOG(kUnit, 4, "cdcDetectScanAreaVertical for bottom\n");
      if (cdcDetectScanAreaVertical(pSrc, 8, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, 0, 0, depth,
                                    &row) == 1) {
        bottom = row;
        areaFound = true;
        CDC_LOG(kUnit, 4, "nDetectScanAreaHeightB=%d\n", bottom);
      } else {
        bottom = nHeight;
        CDC_LOG(kUnit, 1, "Detect the bottom of height of scan area failed. Use the original height.\n");
      }
      // If the two ends cross, the whole image is used. areaFound may stay set; nScannedHeight
      // then comes out as nHeight again.
      if (bottom <= top) {
        top = 0;
        bottom = nHeight;
      }
    }

    /* Default backing colour settings. */
    int enableBG = 0, userBG = 0, nonuniformBG = 0;
    const int defaultBG = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, &enableBG, &userBG, &nonuniformBG);

    /* Backing decision and measurement. */
    int newBackground = 0;
    int isBlackDoc = 0;
    // These flags are the side's memory from earlier calls: a requested measurement, or a last
    // call that ended without a size. Either has the same effect as a first document.
    const int measureSide = side ? pIn->nMeasureBackingB : pIn->nMeasureBackingA;
    const int noEdgeSide = side ? pInfo->nNoEdgeB : pInfo->nNoEdgeA;
    if (pParams->nIsFirstDoc || measureSide || noEdgeSide) {
      // The measurement resets the side's records, so a side with a non-zero cdcGetSideResult is
      // refused with -6 before anything is reset.
      if (cdcGetSideResult(side)) {
        CDC_LOG(kUnit, 1, "Error!! Wrong calling procedure.\n");
        result = -6;
        break;
      }
      const int rc = MeasureBacking(pParams, side, pSrc, nChannels, nChannelSeq, nWidth, nBytesPerLine,
                                    nXResolution, nYResolution, top, bottom, &isBlackDoc, pBg, pIn, pInfo, pDoc,
                                    pOut, series, static_cast<int>(mode));
      if (rc <= 0) {
        result = rc;
        break;
      }
      newBackground = 1;

      /* Backing adjustment of the side. */
      const CDCBgSteps steps = cdcGetBgSteps(side);
      // These are references into pBg, so the steps and the lower limits below change the record
      // that later calls for the side use again.
      int& lumDiff = CDC_SIDE(pBg, BackgroundLumDiff, side);
      int& lumVDiff = CDC_SIDE(pBg, BackgroundLumVDiff, side);
      int& chrDiff = CDC_SIDE(pBg, BackgroundChrDiff, side);
      const int measured = CDC_SIDE(pBg, DoGetBackground, side);
      // A measured backing of 64 or darker has its own luminance steps. An unmeasured one takes
      // the normal steps, even if the default colour block below gives it a dark value afterwards.
      if (measured && CDC_SIDE(pBg, BackgroundVal, side) <= 64) {
        lumDiff += steps.nBlackLumDiffStep;
        lumVDiff += steps.nBlackLumVDiffStep;
      } else {
        lumDiff += steps.nLumDiffStep;
        lumVDiff += steps.nLumVDiffStep;
      }
      chrDiff += steps.nChrDiffStep;
      // The lower limits are 8, 10 and 6: a lumDiff of 5 becomes 8, while 9 stays. A value exactly
      // at the limit is set to itself and also logs the warning.
      if (lumDiff < 9) {
        lumDiff = 8;
        CDC_LOG(kUnit, 1,
                "Warning!!BackgroundLumDiff is too small. Set with the default minimum vlaue. IsRearSide=%d, "
                "BackgroundLumDiff=%d\n",
                side, lumDiff);
      }
      if (lumVDiff < 11) {
        lumVDiff = 10;
        CDC_LOG(kUnit, 1,
                "Warning!!BackgroundLumVDiff is too small. Set with the default minimum vlaue. IsRearSide=%d, "
                "BackgroundLumVDiff=%d\n",
                side, lumVDiff);
      }
      if (chrDiff < 7) {
        chrDiff = 6;
        CDC_LOG(kUnit, 1,
                "Warning!!BackgroundChrDiff is too small. Set with the default minimum vlaue. IsRearSide=%d, "
                "BackgroundChrDiff=%d\n",
                side, chrDiff);
      }
      // This judges the range as the caller gave it; cdcCheckModel receives sideRange by address
      // later and can still change it.
      if (sideRange > 0.06) {
        CDC_LOG(kUnit, 1,
                "Warning!!dDetectSideRange is bigger than default value. Set not to detect SideDiff. "
                "IsRearSide=%d\n",
                side);
        CDC_SIDE(pBg, DoDetectSideDiff, side) = 0;
      }
      CDC_LOG(kUnit, 4, "cdcCheckModelBgAdjust\n");
      cdcCheckModelBgAdjust(side, pParams->nDoInternalSettings != 0, pParams->wVID, pParams->wPID, series,
                            static_cast<int>(pParams->nDoRoughCrop), static_cast<int>(pParams->DoRoughCropForCS),
                            pBg);
      // The configured default colour stands in for a backing that could not be measured, but only
      // near the ends of the scale. A default of 10 is taken for a black document, a user colour
      // or a nonuniform backing; 245 needs a user colour on a uniform backing; 128 is not taken at
      // all. The same value then serves for the whole line and its left and right parts.
      if (!CDC_SIDE(pBg, DoGetBackground, side) && enableBG) {
        bool take = false;
        if (defaultBG < 24 && (isBlackDoc || userBG || nonuniformBG)) take = true;
        if (!take && defaultBG > 239 && userBG && !nonuniformBG) take = true;
        if (take) {
          CDC_SIDE(pBg, BackgroundVal, side) = defaultBG;
          CDC_SIDE(pBg, BackgroundValL, side) = defaultBG;
          CDC_SIDE(pBg, BackgroundValR, side) = defaultBG;
          CDC_SIDE(pBg, DoGetBackground, side) = 1;
        }
      }
      CDC_LOG(kUnit, 3, "Background information: IsRearSide=%d, nDoGetBackground=%d\n", side,
              CDC_SIDE(pBg, DoGetBackground, side));
      CDC_LOG(kUnit, 3, "nDoUseBackgroundLum=%d, nDoUseBackgroundChr=%d\n", pBg->DoUseBackgroundLum,
              pBg->DoUseBackgroundChr);
      CDC_LOG(kUnit, 3, "nDoGetBackground=%d, backgroundValL=%d, backgroundValR=%d\n",
              CDC_SIDE(pBg, DoGetBackground, side), CDC_SIDE(pBg, BackgroundValL, side),
              CDC_SIDE(pBg, BackgroundValR, side));
      CDC_LOG(kUnit, 3, "backgroundLumDiff=%d, backgroundLumVDiff=%d, backgroundChrDiff=%d\n", lumDiff, lumVDiff,
              chrDiff);
      CDC_LOG(kUnit, 3, "backgroundWBCbStep=%d, backgroundWBCrStep=%d\n", CDC_SIDE(pBg, backgroundWBCbStep, side),
              CDC_SIDE(pBg, backgroundWBCrStep, side));
      CDC_LOG(kUnit, 3, "nDoDetectHorizontal=%d, nDoDetectSide=%d, nDoDetectSideDiff=%d\n",
              CDC_SIDE(pBg, DoDetectHorizontal, side), CDC_SIDE(pBg, DoDetectSide, side),
              CDC_SIDE(pBg, DoDetectSideDiff, side));
    }

    /* Per-model rules. */
    CDC_LOG(kUnit, 4, "cdcCheckModel\n");
    // Runs on each call that gets this far, not only after a measurement. The switches and lengths
    // go in by address, so cdcSetScanInfo and the kept pass must read them after this point.
    // pageModeAsked was copied earlier and still shows what the caller asked for.
    cdcCheckModel(pParams->nDoInternalSettings != 0, pParams->wVID, pParams->wPID, series,
                  static_cast<int>(pParams->nIsFirstDoc), side, pBg, 8, nChannels, nXResolution, nYResolution,
                  static_cast<int>(pParams->nDoRoughCrop), static_cast<int>(pParams->DoRoughCropForCS), &DoCrop,
                  &DoDeskew, &DoKeepShadow, &DoSwitchBackground, &DisableDetectBadPixels, &DoFillBadPixels,
                  &IsPageMode, &DoUseBackgroundLum, &DoUseBackgroundChr, &DoDetectCornerTop,
                  &DoDetectCornerBottom, &DoDetectScanArea, &sideRange, &ExtraCropT, &ExtraCropB, &ExtraCropL,
                  &ExtraCropR, &ShadowT, &ShadowB, &ShadowL, &ShadowR);

    /* Holders for the card searches. */
    if (CDC_SIDE(pBg, DoGetBackground, side))
      cdcSetIDCardResult(1, CDC_SIDE(pBg, BackgroundVal, side));
    else
      cdcSetIDCardResult(0, 0);
    // The fixed-size search receives the two colour steps of this side; like the card holder
    // above, it is set on each call because the sides can differ.
    cdcSetFixedSizeResult(CDC_SIDE(pBg, backgroundWBCbStep, side), CDC_SIDE(pBg, backgroundWBCrStep, side));

    /* Settings of the call. */
    CDC_LOG(kUnit, 4, "cdcSetScanInfo\n");
    int rs = cdcSetScanInfo(side, pParams->nAdaptiveMode != 0, nDoUseIREdgeOnly, DoCrop, DoCropWithinImage,
                            DoDeskew, DoSwitchBackground, DoKeepShadow, SzEOPGapIn, ExtraCropT, ExtraCropB,
                            ExtraCropL, ExtraCropR, CompDocMax, Comp, ShadowT, IsPageMode, hasIR ? 1 : 0,
                            DoUseBackgroundLum, DoUseBackgroundChr, doGetBackgroundRegionEdge,
                            doDetectDocCutCorners, IsNoOutput, DoCropReferFront, DoDeskewReferFront,
                            DisableDetectBadPixels, DoFillBadPixels, DoFillCalibrationLine, DoErodeDarkBorder,
                            noShadow, pBg, pIn, pInfo, nWidth, nBytesPerLine, nXResolution, nYResolution,
                            hasIR ? nIRBytesPerLine : 0, ShadowB, ShadowL, ShadowR, EdgeFillT, EdgeFillB,
                            EdgeFillL, EdgeFillR, static_cast<int>(pParams->DetectDocType), pParams->DetectDocLong,
                            pParams->DetectDocShort, pParams->DetectDocBorderL, pParams->DetectDocBorderS);
    // Must follow cdcSetScanInfo, which fills the same record. With a scan area found in page
    // mode, the next lines lower it to the rows of that area.
    pIn->nScannedHeight = nHeight;
    // The switches are tested again because cdcCheckModel may have turned them off since the area
    // was searched.
    if (rs == 1 && DoDetectScanArea && areaFound && IsPageMode) {
      pIn->nScannedHeight = bottom - top;
      CDC_LOG(kUnit, 4, "pCDCIn->nScannedHeight=%d\n", pIn->nScannedHeight);
    }
    // A result other than 1 skips cdcSetTopExImageNext and travels as stage into DetectOverRows,
    // which handles it together with the failures of its own steps.
    int stage = rs;
    if (rs == 1) {
      CDC_LOG(kUnit, 4, "cdcSetTopExImageNext\n");
      const uint8_t* irTop = hasIR ? pIRSrc + static_cast<int64_t>(top) * nIRBytesPerLine : nullptr;
      // The image and IR rows both start at top, so the two planes stay aligned. The rows may be
      // windows into longer lines, hence the separate count of nWidth * nChannels bytes.
      stage = cdcSetTopExImageNext(pIn, pSrc + top, nWidth, bottom - top, nBytesPerLine, nWidth * nChannels, irTop,
                                   hasIR ? nIRBytesPerLine : 0);
    }
    // Gathers what DetectOverRows needs besides the rows themselves. The copy in the run-off
    // record outlives this call, but its IR pointer is null there, because RunOffLookAllowed
    // refuses calls with an IR plane.
    CDCStripPass pass;
    pass.side = side;
    pass.orientation = orientation;
    pass.newBackground = newBackground;
    pass.cornerTop = DoDetectCornerTop;
    pass.cornerBottom = DoDetectCornerBottom;
    pass.nonuniformBG = nonuniformBG;
    pass.doCropReferFront = DoCropReferFront;
    pass.doDeskewReferFront = DoDeskewReferFront;
    std::memcpy(pass.noShadow, noShadow, sizeof(pass.noShadow));
    pass.sideRange = sideRange;
    pass.nChannels = nChannels;
    pass.nChannelSeq = nChannelSeq;
    pass.nWidth = nWidth;
    pass.nBytesPerLine = nBytesPerLine;
    pass.nXResolution = nXResolution;
    pass.nYResolution = nYResolution;
    pass.pIRSrc = hasIR ? pIRSrc : nullptr;
    pass.nIRBytesPerLine = hasIR ? nIRBytesPerLine : 0;
    pass.top = top;
    /* The side's history that the pass reads and rewrites (the last page's
     * angle and bottom), for a second pass of the output call. */
    const double angleBefore = CDC_SIDE(pInfo, dAngleLast, side);
    const int bottomLeftBefore = CDC_SIDE(pInfo, nLastImageBottomLeftPos, side);
    const int bottomBefore = CDC_SIDE(pInfo, nLastImageBottomPos, side);
    int request = 0;
    result = DetectOverRows(pass, stage, pBadPixelInfo, pSrc, nHeight, bottom, &request, &outWidth, &outHeight,
                            &originX, &originY);
    // A page passed whole by the caller asks for nothing below it, whatever the bottom corner
    // gave.
    requestLines = pageModeAsked ? 0 : request;
    if (result <= 0 || outWidth < 1 || outHeight < 1) break;

    /* A document whose paper goes on to the strip's end has no bottom edge
     * in the strip: the call asks for the lines it would need were it as
     * tall as it is wide (no more than the output call takes, half the
     * strip's width), and the output call looks again over the strip and
     * the lines it is given. Not for a whole page, an IR plane or sides
     * that refer to the front. On the carrier-sheet context the pass
     * decides (a document without a sheet, one face) and asks for the
     * lines itself (cdcGetRunOffPass). */
    if (RunOffLookAllowed(pInfo, pageModeAsked != 0, hasIR, DoCropReferFront, DoDeskewReferFront, bottom, nHeight)) {
      CDCRunOffSides sides;
      RunOffGeometry(pInfo, &sides);
      // With need = 1770 and a strip of 1500 rows, 270 more lines are wanted, unless the limit for
      // the strip's width is lower. The difference is negative when the assumed corner lies inside
      // the strip; the larger of it and the normal request is then used, and nRequest is held at
      // zero.
      const int runOffLines = std::min<int>(sides.need - nHeight, static_cast<int>(cdcMaxLinesBelowStrip(nWidth)));
      requestLines = std::max(requestLines, runOffLines);
      runOffAngle = pInfo->dRunOffAngle;
      reportRunOffAngle = true;
      CDC_LOG(kUnit, 3, "The document runs off the strip's end. Request lines: %d\n", requestLines);
      // valid marks the second look as pending. The strip's row count is stored so that
      // cdcDetectAgainBelowStrip can refuse other rows, and the history values are those from
      // before this pass, so the second one can start from the same state.
      CDCRunOffPass& ro = *cdcGetRunOffInfo();
      ro.valid = 1;
      ro.nRequest = std::max(runOffLines, 0);
      ro.angle = runOffAngle;
      ro.pass = pass;
      ro.nStripRows = nHeight;
      ro.nScannedHeight = pIn->nScannedHeight;
      ro.angleBefore = angleBefore;
      ro.bottomLeftBefore = bottomLeftBefore;
      ro.bottomBefore = bottomBefore;
      ro.sides = sides;
    }
  } while (false);

  /* End of the call. */
  if (doCropReferFront || doDeskewReferFront) pInfo->nLastRefSide = side;
  // Without a usable size the caller still gets a consistent answer: the input size, origin 0 and
  // no request. A result of 1 becomes -102, while others such as 2 or a failure code are passed
  // on.
  if (outWidth < 1 || outHeight < 1) {
    if (sideKnown) CDC_SIDE(pInfo, nNoEdge, side) = 1;
    outWidth = nWidth;
    outHeight = nHeight;
    requestLines = 0;
    originX = originY = 0;
    if (result == 1) {
      CDC_LOG(kUnit, 1, "Error!! No output image.\n");
      result = -102;
    }
  }
  // For a document that ran off the strip's end, the angle of its run-off search is reported in
  // place of the stored one.
  if (pfSkewedAngle)
    *pfSkewedAngle = static_cast<float>(reportRunOffAngle ? runOffAngle
                                                           : (side ? pInfo->dAngleLastB : pInfo->dAngleLastA));
  if (plRequestLines) *plRequestLines = requestLines;
  if (plOriginX) *plOriginX = static_cast<long>(originX);
  if (plOriginY) *plOriginY = static_cast<long>(originY);
  if (plOutWidth) *plOutWidth = outWidth;
  if (plOutHeight) *plOutHeight = outHeight;
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  return result;
}

// Same detection for an image in one block: builds an array of row pointers, calls
// OVCropDeskewCont_2D and frees the array. The image itself stays the caller's.
int OVCropDeskewCont(const CDCParams* pParams, const CDCSideParams* pSide, unsigned char* pSrc, int nDepth,
                     int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine, int nXResolution,
                     int nYResolution, unsigned char* pIRSrc, int nIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
                     float* pfSkewedAngle, long* plRequestLines, long* plOriginX, long* plOriginY,
                     long* plOutWidth, long* plOutHeight) {
  // Checked here because the row pointers are computed from these three values before
  // OVCropDeskewCont_2D can check the rest.
  if (nHeight <= 0 || nBytesPerLine <= 0 || !pSrc) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  const uint64_t size = static_cast<uint64_t>(nHeight) * sizeof(unsigned char*);
  unsigned char** rows = cdcMakeLinePointers(pSrc, nHeight, nullptr, 0, nBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
    return -9;
  }
  const int rc = OVCropDeskewCont_2D(pParams, pSide, rows, nDepth, nChannels, nChannelSeq, nWidth, nHeight,
                                     nBytesPerLine, nXResolution, nYResolution, pIRSrc, nIRBytesPerLine,
                                     pBadPixelInfo, pfSkewedAngle, plRequestLines, plOriginX, plOriginY, plOutWidth,
                                     plOutHeight);
  FreeMemoryInternal(rows);
  return rc;
}

/* ------------------------------------------------------------------ */
/* Entry of the detection call                                         */
/* ------------------------------------------------------------------ */

void cdcClearRunOffPass(void) { *cdcGetRunOffInfo() = CDCRunOffPass(); }

// Only looks: the pending pass stays pending until cdcClearRunOffPass or cdcDetectAgainBelowStrip
// ends it.
int cdcRunOffPassPending(void) { return cdcGetRunOffInfo()->valid; }

// Writes 0 and 0.0 when nothing is pending, so the caller need not clear its variables. Reading
// does not use the pass up, and either pointer may be null.
int cdcGetRunOffPass(int* pnRequestLines, double* pdAngle) {
  const CDCRunOffPass& ro = *cdcGetRunOffInfo();
  const int pending = ro.valid ? 1 : 0;
  if (pnRequestLines) *pnRequestLines = pending ? ro.nRequest : 0;
  if (pdAngle) *pdAngle = pending ? ro.angle : 0.0;
  return pending;
}

// Runs the detection once more over the strip and the rows below it, with the settings kept by the
// first pass. Returns 0 when it does not run, in which case the outputs are not written, a
// negative failure code, or 1. ppRows must hold the strip's rows followed at once by the nGiven
// rows below it.
int cdcDetectAgainBelowStrip(unsigned char** ppRows, int nStripRows, int nGiven, int nWidth, int nBytesPerLine,
                             int nChannels, int nChannelSeq, int nXResolution, int nYResolution, int* pnUsed,
                             long* plOutWidth, long* plOutHeight) {
  // Taken as a copy, because the next line clears the shared record and P refers into this copy.
  // Clearing first means that a pass is used at most once, even when the checks below refuse it.
  const CDCRunOffPass ro = *cdcGetRunOffInfo();
  cdcClearRunOffPass();
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  const CDCStripPass& P = ro.pass;
  // The stored side lines and settings are in pixels and rows of the first strip, so each
  // dimension, the format and the side must match before they can be applied.
  if (!ro.valid || !ppRows || nGiven < 1 || !pnUsed || !plOutWidth || !plOutHeight ||
      (pIn->nIsRearSide != 0 ? 1 : 0) != P.side || nStripRows != ro.nStripRows || nWidth != P.nWidth ||
      nBytesPerLine != P.nBytesPerLine || nChannels != P.nChannels || nChannelSeq != P.nChannelSeq ||
      nXResolution != P.nXResolution || nYResolution != P.nYResolution || !pInfo->pEdge)
    return 0;
  // Added in 64 bits and checked against the limit before nRows is formed in int.
  const int64_t rows = static_cast<int64_t>(nStripRows) + nGiven;
  if (rows > kCDCMaxStripLines) return 0;
  const int nUsed = RowsToDocumentEnd(ro, ppRows, nStripRows, nGiven);
  const int nRows = nStripRows + nUsed;
  CDC_LOG(kUnit, 3, "In: the document ran off the strip's end; again over %d rows (%d of %d given)\n", nRows,
          nUsed, nGiven);

  /* The side's history as the first pass found it. */
  const int side = P.side;
  // The first pass has already overwritten these values with its own findings. Without putting
  // them back, the second pass would take the same page's first result for the page before.
  CDC_SIDE(pInfo, dAngleLast, side) = ro.angleBefore;
  CDC_SIDE(pInfo, nLastImageBottomLeftPos, side) = ro.bottomLeftBefore;
  CDC_SIDE(pInfo, nLastImageBottomPos, side) = ro.bottomBefore;
  CDC_SIDE(pInfo, nNoEdge, side) = 0;
  // The height grows by the rows used, not by all the rows given.
  pIn->nScannedHeight = ro.nScannedHeight + nUsed;
  // Only the document and output records are emptied. The input and detection records hold the
  // call's settings, which the second pass needs.
  cdcDeleteDocInfo(cdcGetDocInfo());
  cdcDeleteOutputInfo(cdcGetOutputInfo());

  int request = 0, outWidth = 0, outHeight = 0;
  int64_t originX = 0, originY = 0;
  // Enters with stage 1 because the settings are already stored. The area's bottom is the last row
  // used, so the added rows are searched like the strip's own, and no bad-pixel record is passed.
  int result = DetectOverRows(P, 1, nullptr, ppRows, nRows, nRows, &request, &outWidth, &outHeight, &originX,
                              &originY);
  /* The last bottom counts from the end of all the rows given: the next
   * strip of the side starts there. */
  CDC_SIDE(pInfo, nLastImageBottomLeftPos, side) -= nGiven - nUsed;
  // With 300 rows given and 200 used, both positions go down by 100. This happens before the
  // result is looked at.
  CDC_SIDE(pInfo, nLastImageBottomPos, side) -= nGiven - nUsed;
  *pnUsed = nUsed;
  // As in the first call, a success without a size becomes -102 and marks the side, so its next
  // detection call measures the backing again.
  if (result > 0 && (outWidth < 1 || outHeight < 1)) {
    CDC_SIDE(pInfo, nNoEdge, side) = 1;
    CDC_LOG(kUnit, 1, "Error!! No output image.\n");
    result = -102;
  }
  *plOutWidth = outWidth;
  *plOutHeight = outHeight;
  CDC_LOG(kUnit, 3, "Out: OutWidth=%d, OutHeight=%d\n", outWidth, outHeight);
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  // The different success codes are folded into 1, since 0 already tells the caller that no second
  // pass ran.
  return result < 0 ? result : 1;
}

// Joins the strip's rows and the rows below it into one array of pointers and hands it to look.
// Returns 1 with the array in pJoined, 0 when there was nothing to join, -9 when the array could
// not be allocated, or the other result of look. pJoined is emptied at the start, so it holds an
// array only after a 1.
int cdcLookAgainOverLinesBelow(unsigned char** ppSrc, long lStripRows, unsigned char** ppBelow, long lBelow,
                               long lWidth, bool bHasIR, CDCLookAgainFn look, CDCJoinedRows* pJoined,
                               long* plOutWidth, long* plOutHeight) {
  *pJoined = CDCJoinedRows();
  const long given = ppBelow ? std::min<long>(lBelow, static_cast<long>(cdcMaxLinesBelowStrip(lWidth))) : 0;
  // With nothing to join, look is still called once with no rows below. A look that passes this on
  // to cdcDetectAgainBelowStrip has its pending pass dropped there, and nothing is detected again.
  if (!ppSrc || lStripRows < 1 || given < 1 || bHasIR || lStripRows + given > kCDCMaxStripLines) {
    int used = 0;
    look(ppSrc, static_cast<int>(std::min<long>(lStripRows, kCDCMaxStripLines)), 0, &used, plOutWidth,
         plOutHeight);
    return 0;
  }
  const uint64_t bytes = static_cast<uint64_t>(lStripRows + given) * sizeof(unsigned char*);
  // Only pointers are copied, not pixels, so both blocks of rows must stay valid as long as the
  // joined array is in use.
  unsigned char** rows = static_cast<unsigned char**>(cdcAllocInternal(nullptr, bytes));
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    // As above, look is called without extra rows so that it can finish with the pending pass; its
    // result is not used and -9 is returned.
    int used = 0;
    look(ppSrc, static_cast<int>(lStripRows), 0, &used, plOutWidth, plOutHeight);
    return -9;
  }
  std::memcpy(rows, ppSrc, static_cast<size_t>(lStripRows) * sizeof(unsigned char*));
  std::memcpy(rows + lStripRows, ppBelow, static_cast<size_t>(given) * sizeof(unsigned char*));
  int used = 0;
  const int result = look(rows, static_cast<int>(lStripRows), static_cast<int>(given), &used, plOutWidth,
                          plOutHeight);
  // The array is kept only for a result of 1; in all other cases it is freed here and pJoined
  // stays empty.
  if (result != 1) {
    FreeMemoryInternal(rows);
    return result;
  }
  // The array passes to the caller, who has to free it with FreeMemoryInternal. nUsed tells how
  // many of the nGiven rows belong to the document.
  pJoined->ppRows = rows;
  pJoined->nGiven = static_cast<int>(given);
  pJoined->nUsed = used;
  return 1;
}

// Switches the card modes off when the cropped area is too long for a card, then sets the side's
// card margin from the mode that is left. The borders must be in source pixels, because they are
// divided by the resolution.
void cdcIDCardLengthAndMargin(CDCIDCardForm form, CDCInfo* pInfo, int nIsRearSide, int nXResolution,
                              int nYResolution) {
  const bool carrier = form == CDC_IDCARD_CARRIER_PASS;
  /* each road logs the rule as its own step */
  const char* const unit = carrier ? "CDCSCarrierSheet" : kUnit;
  const int level = carrier ? 3 : 4;
  // The carrier form looks at the two low bits only, while the strip form compares the whole word.
  // A value of 5 is therefore mode 1 for the carrier and no card mode for the strip.
  auto cardMode = [&]() { return carrier ? (pInfo->DetectDocType & 3) : pInfo->DetectDocType; };
  const double lx = (pInfo->nBorderPos_R_X - pInfo->nBorderPos_L_X) / static_cast<double>(nXResolution);
  const double ly = (pInfo->nBorderPos_B_Y - pInfo->nBorderPos_T_Y) / static_cast<double>(nYResolution);
  // The longer side decides, and crossed borders count as length 0. At 300 dpi, 1300 pixels are
  // 4.33 inches and end the card mode; 1100 pixels are 3.67 inches and keep it.
  const double len = std::max(lx > 0 ? lx : 0.0, ly > 0 ? ly : 0.0);
  if (len >= 4.2) {
    if (cardMode() == 1) {
      CDC_LOG_AS(unit, level, __func__, "Disable CDCLFS_TaiwanID mode. dCroppedImageLength=%f\n", len);
      pInfo->DetectDocType &= ~1;
    } else if (cardMode() == 3) {
      CDC_LOG_AS(unit, level, __func__, "Disable CDCLFS_TaiwanIDwBorder mode. dCroppedImageLength=%f\n", len);
      pInfo->DetectDocType &= ~3;
    }
  }
  // A reference into the side's record, so the margin is raised in place. A larger margin already
  // stored is kept.
  double& margin = CDC_SIDE(pInfo, dIDCardMargin, nIsRearSide);
  // Read again after the length test: a mode switched off above no longer raises the margin.
  const int mode = cardMode();
  if (mode == 1)
    margin = std::max(margin, 0.04);
  else if (mode == 3)
    margin = std::max(margin, 0.1);
  if (carrier) {
    // Written as a negated comparison, so a margin that is not a number becomes 0 as well; the
    // strip form below resets negative margins only.
    if (!(margin > 0)) margin = 0.0;
  } else if (mode != 1 && mode != 3 && margin < 0) {
    margin = 0.0;
  }
}

// Turns the long argument list into CDCParams, CDCSideParams and a mode word, calls
// OVCropDeskewCont_2D and translates its result into a message (the return value) and a status.
// The outputs are collected in locals first and written at one place, so a refused call reports
// zeros. Apart from a null plStatus, all paths reach that place.
long cdcCropDeskewCont_2D(unsigned int wVID, unsigned int wPID, unsigned char** pSrc, int nIsRearSide,
                          int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                          int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                          int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                          int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor,
                          int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
                          int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor, int nBGColor,
                          int nUserDefinedBGColor, int nNonuniformBlackBG, int nDoUseBackgroundLum,
                          int nDoUseBackgroundChr, int nDoDetectBGOnBottomOnly, long lSrcBitsPerPixel,
                          long lSrcChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine,
                          long lXResolution, long lYResolution, unsigned char* pIRImage,
                          long lIRBytesPerLine, long lEOPGap, long lResolutionUnit, long lExtraCrop_Top,
                          long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right,
                          long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
                          long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top,
                          long lEdgeFill_Bottom, long lEdgeFill_Left, long lEdgeFill_Right,
                          long lDetectSideRange, long lOrientationAngle, unsigned int byFillR,
                          unsigned int byFillG, unsigned int byFillB, long* plBadPixelsCount,
                          float* pfSkewedAngle, long* plSrcRequestLines, long* plDstWidth, long* plDstHeight,
                          long* plStatus) {
  const char* const fn = "cdcCropDeskewCont_2D";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: wVID=0x%4x\n", wVID);
  CDC_LOG_AS(kUnit, 2, fn, "In: wPID=0x%4x\n", wPID);
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrc=%p\n", static_cast<void*>(pSrc));
  CDC_LOG_AS(kUnit, 2, fn, "In: nIsRearSide=%d\n", nIsRearSide);
  CDC_LOG_AS(kUnit, 2, fn, "In: nIsFirstDoc=%d\n", nIsFirstDoc);
  CDC_LOG_AS(kUnit, 2, fn, "In: nDoCropping=%d, nDoDeskewing=%d\n", nDoCropping, nDoDeskewing);
  CDC_LOG_AS(kUnit, 2, fn, "In: nSwitchBgMode=%d, nCDCPageMode=%d\n", cdcGetSwitchBgMode(), cdcGetPageMode());
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBitsPerPixel=%ld, lSrcChannelSeq=%ld\n", lSrcBitsPerPixel, lSrcChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcWidth=%ld, lSrcHeight=%ld, lSrcBytesPerLine=%ld\n", lSrcWidth, lSrcHeight,
             lSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lXResolution=%ld, lYResolution=%ld\n", lXResolution, lYResolution);
  CDC_LOG_AS(kUnit, 2, fn, "In: pIRImage=%p, lIRBytesPerLine=%ld\n", static_cast<void*>(pIRImage),
             lIRBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lEOPGap=%ld, lResolutionUnit=%ld\n", lEOPGap, lResolutionUnit);

  CDCParams params;
  CDCSideParams sideParams;
  CDCBadPixelInfo badPixels;
  // Fields not assigned below stay zero, among them the rough-crop switches and the card lengths
  // and borders that the driver reads from pParams.
  std::memset(&params, 0, sizeof(params));
  std::memset(&sideParams, 0, sizeof(sideParams));
  std::memset(&badPixels, 0, sizeof(badPixels));
  // Already enabled, so the driver leaves the zero count as it is and does not prepare the record
  // again.
  badPixels.nEnable = 1;
  float angle = 0.0f;
  long request = 0, outW = 0, outH = 0;
  // Cleared at once, so a call that is refused does not leave the size pair of an earlier one.
  cdcSetOutputSizePair(0, 0);

  // Without a place for the status the call ends here, before the image or the other arguments are
  // looked at.
  if (!plStatus) return -4003;

  long msg = 0, status = 0;
  bool reset = false;
  do {
    if (!pSrc || !plSrcRequestLines || !plDstWidth || !plDstHeight) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    // The cast turns negative values into very large ones, so one comparison refuses both -1 and
    // 2.
    auto bin = [](int v) { return static_cast<unsigned>(v) <= 1u; };
    if (!bin(nIsRearSide) || !bin(nDoCropping) || !bin(nDoDeskewing) || !bin(nDoKeepShadow) ||
        !bin(nDoSwitchBackground) || static_cast<unsigned>(nDoSetPaddedColor) > 2u || !bin(nDoFillBadPixels) ||
        !bin(nIsFirstDoc)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      break;
    }
    /* Sizes the engine's int arithmetic can hold. */
    const int64_t minBpl = (static_cast<int64_t>(lSrcBitsPerPixel) * lSrcWidth + 7) >> 3;
    // A line must hold at least its pixels, rounded up to whole bytes: 1001 pixels of 24 bits need
    // 3003. The width limit of 0x7FFFFFF keeps four channels per pixel, 536870908 bytes, inside an
    // int.
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || lSrcBytesPerLine < minBpl || lXResolution <= 0 ||
        lYResolution <= 0 || lSrcWidth > 0x7FFFFFF || lSrcHeight > 0x7FFFFFF || lSrcBytesPerLine > 0x7FFFFFFF ||
        lXResolution > 0xFFFF || lYResolution > 0xFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    // The line length must also fit an int, because it is cast to one for the driver.
    if ((pIRImage != nullptr) != (lIRBytesPerLine > 0) || lIRBytesPerLine > 0x7FFFFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters - Bad pIRImage.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    if (lSrcChannelSeq < 0 || lSrcChannelSeq > 5) {
      msg = -4002;
      status = -1006;
      break;
    }

    /* Mode word. */
    uint32_t mode = nDoUseIREdgeOnly ? CDC_MODE_IR_EDGE_ONLY : 0u;
    // Cropping within the image is passed on only without deskewing; the driver applies the same
    // condition to the bits.
    if (nDoCropping) {
      mode |= CDC_MODE_CROP;
      if (nDoCropWithinImage && !nDoDeskewing) mode |= CDC_MODE_CROP_WITHIN_IMAGE;
    }
    if (nDoDeskewing) mode |= CDC_MODE_DESKEW;
    if (nDoKeepShadow) mode |= CDC_MODE_KEEP_SHADOW;
    // Either the argument or the mode stored by an earlier setter switches this on; page mode on
    // the next line works the same way.
    if (nDoSwitchBackground || cdcGetSwitchBgMode()) mode |= CDC_MODE_SWITCH_BACKGROUND;
    if (nIsPageMode || cdcGetPageMode()) mode |= CDC_MODE_PAGE;
    if (nDoUseBackgroundLum) mode |= CDC_MODE_USE_BG_LUM;
    if (nDoUseBackgroundChr) mode |= CDC_MODE_USE_BG_CHR;
    if (nDoDetectBGOnBottomOnly) mode |= CDC_MODE_BG_ON_BOTTOM_ONLY;
    if (nDoFillBadPixels) mode |= CDC_MODE_FILL_BAD_PIXELS;
    // Case 1 sets no numbered flag, and the driver reads that as 1. A value of 2, like others not
    // listed, gives no eroding. The calibration-line flag is set in all the cases.
    switch (nDoErodeDarkBorder) {
      case 1: mode |= CDC_MODE_ERODE_DARK_BORDER | CDC_MODE_FILL_CALIBRATION_LINE; break;
      case 3: mode |= CDC_MODE_ERODE_DARK_BORDER | CDC_MODE_ERODE_3 | CDC_MODE_FILL_CALIBRATION_LINE; break;
      case 4: mode |= CDC_MODE_ERODE_DARK_BORDER | CDC_MODE_ERODE_4 | CDC_MODE_FILL_CALIBRATION_LINE; break;
      case 5: mode |= CDC_MODE_ERODE_DARK_BORDER | CDC_MODE_ERODE_5 | CDC_MODE_FILL_CALIBRATION_LINE; break;
      default: mode |= CDC_MODE_FILL_CALIBRATION_LINE; break;
    }
    if (nDoCropReferFront) mode |= CDC_MODE_CROP_REFER_FRONT;
    if (nDisableCropWithCornersT) mode |= CDC_MODE_NO_CORNERS_TOP;
    if (nDisableCropWithCornersB) mode |= CDC_MODE_NO_CORNERS_BOTTOM;
    if (nDoDeskewReferFront) mode |= CDC_MODE_DESKEW_REFER_FRONT;

    params.wVID = static_cast<uint16_t>(wVID);
    params.wPID = static_cast<uint16_t>(wPID);
    params.nDoInternalSettings = nDoInternalSettings != 0;
    params.nAdaptiveMode = nAdaptiveMode != 0;
    params.nIsFirstDoc = nIsFirstDoc;
    // Goes through int32_t, so a set top bit is extended by the sign; the driver casts back to
    // uint32_t and recovers the same 32 bits.
    params.nModeFlags = static_cast<int64_t>(static_cast<int32_t>(mode));
    params.lResolutionUnit = lResolutionUnit;
    // About a thirtieth of an inch, rounded: a unit of 1000 gives 33.3 + 0.5, cut to 33.
    params.lEOPGap = static_cast<int64_t>(lResolutionUnit * 0.0333 + 0.5);
    params.nDoSetPaddedColor = nDoSetPaddedColor;
    params.byFillR = byFillR & 0xFF;
    params.byFillG = byFillG & 0xFF;
    params.byFillB = byFillB & 0xFF;
    params.lOrientationAngle = lOrientationAngle;
    params.lExtraCrop_Top = lExtraCrop_Top;
    params.lExtraCrop_Left = lExtraCrop_Left;
    params.lExtraCrop_Right = lExtraCrop_Right;
    params.lExtraCrop_Bottom = lExtraCrop_Bottom;
    params.lExtraCropCompensationDocMax = lExtraCropCompensationDocMax;
    params.lExtraCropCompensation = lExtraCropCompensation;
    // The three arrays must keep the order top, left, right, bottom that cdcAdjustEdgeFill
    // expects, although the argument list has bottom second.
    int64_t fills[4] = {lEdgeFill_Top, lEdgeFill_Left, lEdgeFill_Right, lEdgeFill_Bottom};
    const int64_t extra[4] = {lExtraCrop_Top, lExtraCrop_Left, lExtraCrop_Right, lExtraCrop_Bottom};
    const int64_t shadows[4] = {lShadow_Top, lShadow_Left, lShadow_Right, lShadow_Bottom};
    cdcAdjustEdgeFill(lResolutionUnit, fills, extra, shadows);
    params.lEdgeFill_Top = fills[0];
    params.lEdgeFill_Left = fills[1];
    params.lEdgeFill_Right = fills[2];
    params.lEdgeFill_Bottom = fills[3];
    // Keeps the two low bits when they are 1 or 3 and turns the rest into 0: 5 gives 1, 7 gives 3
    // and 2 gives 0.
    params.DetectDocType = (nDetectDocType & 3) == 1 ? 1 : (nDetectDocType & 3) == 3 ? 3 : 0;

    sideParams.nIsRearSide = nIsRearSide;
    sideParams.lShadow_Top = lShadow_Top;
    sideParams.lShadow_Left = lShadow_Left;
    sideParams.lShadow_Right = lShadow_Right;
    sideParams.lShadow_Bottom = lShadow_Bottom;
    sideParams.lDetectSideRange = lDetectSideRange;
    sideParams.nIsDummyImage = nIsDummyImage != 0;

    // Has to come before the driver, which asks for the default backing colour during the same
    // call.
    OVCDCSetDefaultBackgroundColor(8, nEnableBGColor, nBGColor, nUserDefinedBGColor, nNonuniformBlackBG);

    // 8, 24 and 32 bits per pixel become 1, 3 and 4 channels of 8 bits. The crop origin is not
    // wanted here, so both pointers are null.
    const int rc = OVCropDeskewCont_2D(&params, &sideParams, pSrc, 8, static_cast<int>(lSrcBitsPerPixel / 8),
                                       static_cast<int>(lSrcChannelSeq), static_cast<int>(lSrcWidth),
                                       static_cast<int>(lSrcHeight), static_cast<int>(lSrcBytesPerLine),
                                       static_cast<int>(lXResolution), static_cast<int>(lYResolution), pIRImage,
                                       static_cast<int>(lIRBytesPerLine), &badPixels, &angle, &request, nullptr,
                                       nullptr, &outW, &outH);
    // A 2 is a success with a status of its own; other results of zero or more give 0 and 0.
    // Negative codes without a case, such as -6 and -102, share -4000 and -1007. Each negative
    // result also asks for a reset.
    switch (rc) {
      case 2: msg = 0; status = -1024; break;
      case -2: msg = -4003; status = -1007; reset = true; break;
      case -3: msg = -4004; status = -1015; reset = true; break;
      case -4: msg = -4002; status = -1014; reset = true; break;
      case -9: msg = -4001; status = -1012; reset = true; break;
      case -10: msg = -4003; status = -1013; reset = true; break;
      default:
        if (rc < 0) {
          msg = -4000;
          status = -1007;
          reset = true;
        } else {
          msg = 0;
          status = 0;
        }
        break;
    }
  } while (false);

  // Reached by refused calls too, which then store and report a size of 0 by 0.
  cdcSetOutputSizePair(outW, outH);
  if (plBadPixelsCount) {
    *plBadPixelsCount = static_cast<long>(badPixels.nBadPixelCount);
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plBadPixelsCount=%ld\n", *plBadPixelsCount);
  }
  if (pfSkewedAngle) {
    *pfSkewedAngle = angle;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *pfSkewedAngle=%f\n", static_cast<double>(angle));
  }
  if (plSrcRequestLines) {
    *plSrcRequestLines = request;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plSrcRequestLines=%ld\n", request);
  }
  if (plDstWidth) {
    *plDstWidth = outW;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plDstWidth=%ld\n", outW);
  }
  if (plDstHeight) {
    *plDstHeight = outH;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plDstHeight=%ld\n", outH);
  }
  // Only failures of the driver lead here; arguments refused above leave the engine's state as it
  // is. The outputs are already written from locals, so the reset cannot change them.
  if (reset) {
    CDC_LOG_AS(kUnit, 2, fn, "Reset CDC function.\n");
    OVResetCDC();
  }
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  // The stored page and switch-background modes hold for one call and must be set again before the
  // next.
  cdcSetPageMode(0);
  cdcSetSwitchBgMode(0);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Same call for an image in one block: makes the row pointers, passes all the arguments on in the
// same order and frees the pointers afterwards. Because the list is long and mostly of equal
// types, a parameter added or moved in cdcCropDeskewCont_2D has to be changed here too, or the
// values shift without a compiler error.
long cdcCropDeskewCont(unsigned int wVID, unsigned int wPID, unsigned char* pSrc, int nIsRearSide,
                       int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                       int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                       int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                       int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
                       int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode, int nDoUseIREdgeOnly,
                       int nIsDummyImage, int nEnableBGColor, int nBGColor, int nUserDefinedBGColor,
                       int nNonuniformBlackBG, int nDoUseBackgroundLum, int nDoUseBackgroundChr,
                       int nDoDetectBGOnBottomOnly, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                       unsigned char* pIRImage, long lIRBytesPerLine, long lEOPGap, long lResolutionUnit,
                       long lExtraCrop_Top, long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right,
                       long lExtraCropCompensationDocMax, long lExtraCropCompensation, long lShadow_Top,
                       long lShadow_Bottom, long lShadow_Left, long lShadow_Right, long lEdgeFill_Top,
                       long lEdgeFill_Bottom, long lEdgeFill_Left, long lEdgeFill_Right, long lDetectSideRange,
                       long lOrientationAngle, unsigned int byFillR, unsigned int byFillG, unsigned int byFillB,
                       long* plBadPixelsCount, float* pfSkewedAngle, long* plSrcRequestLines, long* plDstWidth,
                       long* plDstHeight, long* plStatus) {
  // Checks what the row pointers need; the height limit is the same as in cdcCropDeskewCont_2D and
  // bounds the size of the array. The remaining checks are left to that function.
  if (lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || !pSrc || lSrcHeight > 0x7FFFFFF) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (plStatus) *plStatus = -1013;
    return -4003;
  }
  const uint64_t size = static_cast<uint64_t>(lSrcHeight) * sizeof(unsigned char*);
  unsigned char** rows = cdcMakeLinePointers(pSrc, lSrcHeight, nullptr, 0, lSrcBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
    if (plStatus) *plStatus = -1012;
    return -4001;
  }
  // The inner call gets a local status, so plStatus may be null here even though
  // cdcCropDeskewCont_2D refuses a null one.
  long status = 0;
  const long msg = cdcCropDeskewCont_2D(
      wVID, wPID, rows, nIsRearSide, nDoInternalSettings, nAdaptiveMode, nIsFirstDoc, nDoCropping,
      nDoCropReferFront, nDoCropWithinImage, nDisableCropWithCornersT, nDisableCropWithCornersB, nDoDeskewing,
      nDoDeskewReferFront, nDoKeepShadow, nDoSwitchBackground, nDoSetPaddedColor, nDoFillBadPixels,
      nDoErodeDarkBorder, nDetectDocType, nIsPageMode, nDoUseIREdgeOnly, nIsDummyImage, nEnableBGColor, nBGColor,
      nUserDefinedBGColor, nNonuniformBlackBG, nDoUseBackgroundLum, nDoUseBackgroundChr, nDoDetectBGOnBottomOnly,
      lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lXResolution, lYResolution,
      pIRImage, lIRBytesPerLine, lEOPGap, lResolutionUnit, lExtraCrop_Top, lExtraCrop_Bottom, lExtraCrop_Left,
      lExtraCrop_Right, lExtraCropCompensationDocMax, lExtraCropCompensation, lShadow_Top, lShadow_Bottom,
      lShadow_Left, lShadow_Right, lEdgeFill_Top, lEdgeFill_Bottom, lEdgeFill_Left, lEdgeFill_Right,
      lDetectSideRange, lOrientationAngle, byFillR, byFillG, byFillB, plBadPixelsCount, pfSkewedAngle,
      plSrcRequestLines, plDstWidth, plDstHeight, &status);
  // Frees the array of pointers only; the pixel block belongs to the caller.
  FreeMemoryInternal(rows);
  if (plStatus) *plStatus = status;
  return msg;
}
