/*
 * cdcscropdeskew.cpp - from the carrier sheet's borders to the document's
 *
 *   cdcsCSCropDeskew, cdcsSetCSParameters, cdcsCSRemoveEdge,
 *   cdcsCheckCSBackground
 *
 * The engine's detection pass on the carrier-sheet context finds the
 * sheet: its top is the band, its bottom the pocket's end or the sheet's.
 * The band's height moves the top below the band; the pocket's length (6.2
 * or 12.59 inches, 4.07 for the small type-6 sheet) bounds where the
 * document can end; the sheet's own side and bottom edges are blanked from
 * the edge map, and the engine's border searches then run again inside the
 * sheet. The searches erase parts of the edge map, so it is copied first
 * and put back on every exit.
 *
 * The search settings not named for the sheet are those the engine's own
 * flow uses on this context (no corner tracing, no new backing).
 */
#include "carriersheet/cdcscropdeskew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcdarkcut.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcflow.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcskew.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {
const char* const kUnit = "CDCSCropDeskew";

/* Offset of a line of slope q (1/4096 pixel per pixel) d pixels along. */
inline int LineOffset(int64_t q, int64_t d) { return (int)((q * d + 2048) >> 12); }
}  // namespace

// Blanks the sheet's own edges so that later searches see what lies inside it. Four tilted lines
// are set up once in whole samples, then each row clears what lies beyond them. The side lines run
// at right angles to the top and bottom lines, so they use slope -q per row where the others use q
// per column.
void cdcsCSRemoveEdge(const uint8_t* pSmpImageLum, uint8_t* pEdgeOrigin, int width, int height, int lumBytesPerLine,
                      int edgeBytesPerLine, int resolution, int cropLeft, double angle, int cropRight,
                      int cropBottom, const int X[4], const int Y[4], int leftX, int leftY, int rightX, int rightY,
                      int clearSideMarks, int level, int tolerance) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pEdgeOrigin == nullptr || X == nullptr || Y == nullptr || width <= 0 || height <= 0 ||
      edgeBytesPerLine < width || resolution <= 0 ||
      (clearSideMarks && (pSmpImageLum == nullptr || lumBytesPerLine < width))) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "Out\n");
    return;
  }
  const int R = resolution;
  const int64_t q = (int64_t)(-std::tan(angle * 0.01745329) * 4096 + 0.5);
  const int e4 = (int)(R * 0.04 + 0.5), e8 = (int)(R * 0.08 + 0.5), e20 = (int)(R * 0.2 + 0.5);
  const int mid = width / 2;
  /* top and bottom lines; the side lines run across them (slope -q per row) */
  const int topX = X[0], topY = Y[0] + e4;
  // Both lines are moved 0.04 inch into the sheet (the top one down, this one up), so that the
  // sheet's edge itself is cleared even when its border is slightly off.
  const int botX = X[3], botY = Y[3] - e4;
  // The band's left end is carried along the tilt to the border's row, and the further right of
  // band end and border counts. It then moves 0.08 inch inward if this side is to be searched,
  // else 0.2 inch outward to spare the border's edge. At 200 dpi, band 100 and border 120 give 136
  // or 80.
  int xl0 = leftX + LineOffset(-q, (int64_t)Y[1] - leftY);
  if (xl0 < X[1]) xl0 = X[1];
  xl0 += cropLeft ? e8 : -e20;
  // Mirror of the left side: the smaller column counts and the signs are reversed.
  int xr0 = rightX + LineOffset(-q, (int64_t)Y[2] - rightY);
  if (xr0 > X[2]) xr0 = X[2];
  xr0 += cropRight ? -e8 : e20;

  /* The four areas overlap; clearing them row by row, each row by one
   * thread, gives exactly what clearing them one after another gives. */
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    uint8_t* e = pEdgeOrigin + (int64_t)y * edgeBytesPerLine;
    const uint8_t* lum = clearSideMarks ? pSmpImageLum + (int64_t)y * lumBytesPerLine : nullptr;
    /* left side */
    int xl = xl0 + LineOffset(-q, (int64_t)y - Y[1]);
    int xr = xr0 + LineOffset(-q, (int64_t)y - Y[2]);
    if (clearSideMarks) {
      // Between the side line and the middle, samples as bright as the sheet lose just the 0x30
      // bits; edges on other brightness stay. With level 200 and tolerance 52 this affects values
      // 149 to 251.
      for (int x = (xl + 1 < 0 ? 0 : xl + 1); x < mid && x < width; ++x)
        if (std::abs((int)lum[x] - level) < tolerance) e[x] &= (uint8_t)~0x30;
      for (int x = (xr - 1 >= width ? width - 1 : xr - 1); x > mid && x >= 0; --x)
        if (std::abs((int)lum[x] - level) < tolerance) e[x] &= (uint8_t)~0x30;
    }
    // The columns beyond each side line, and the line itself, lose all their bits.
    for (int x = 0; x <= xl && x < width; ++x) e[x] = 0;
    for (int x = xr < 0 ? 0 : xr; x < width; ++x) e[x] = 0;
    /* top: above the line; bottom: below it */
    for (int x = 0; x < width; ++x) {
      const int yt = topY + LineOffset(q, (int64_t)x - topX);
      if (y < yt) e[x] = 0;
      // When the bottom is not to be searched, the edges below it are left in place.
      if (cropBottom) {
        const int yb = botY + LineOffset(q, (int64_t)x - botX);
        if (y > yb) e[x] = 0;
      }
    }
  }
  CDC_LOG(kUnit, 4, "Out\n");
}

// Compares narrow strips beside the side borders with the sheet's level and clears the flag of a
// strip that differs. Flags are never set here, so callers preset them to 1. The outward strip is
// looked at only if the side's flag was non-zero on entry.
void cdcsCheckCSBackground(const CDCInfo* info, int doCheck, int level, int tolerance, int* left, int* right,
                           int* outLeft, int* outRight, int offset, int width) {
  CDC_LOG(kUnit, 4, "In\n");
  if (doCheck && info != nullptr && info->pSmpImageLum != nullptr && info->SampleWidth > 0 &&
      info->SampleHeight > 0 && info->nSmpStride >= info->SampleWidth && width > 0) {
    const int W = info->SampleWidth, H = info->SampleHeight;
    const bool mask = info->pROIOrigin != nullptr && info->nROIStride > 0;
    /* mean over five rows from y of columns x0, x0 + dir, ... (width of them) */
    auto mean = [&](int x0, int y0, int dir, int* out) {
      int64_t sum = 0, n = 0;
      for (int y = y0; y < y0 + 5; ++y) {
        if (y < 0 || y >= H) continue;
        for (int k = 0; k < width; ++k) {
          const int x = x0 + dir * k;
          if (x < 0 || x >= W) continue;
          // Samples outside the document mask do not count; without a mask all do.
          if (mask && info->pROIOrigin[(int64_t)y * info->nROIStride + x] == 0) continue;
          sum += info->pSmpImageLum[(int64_t)y * info->nSmpStride + x];
          ++n;
        }
      }
      // With no sample to judge, the flag keeps the caller's value.
      if (n == 0) return false;
      *out = (int)(sum / n);
      return true;
    };
    int v;
    // The flag is tested once on entry, so clearing it for the inner strip does not skip the outer
    // one. With level 210 and tolerance 40, a mean of 165 clears a flag and 175 leaves it.
    if (left != nullptr && *left) {
      if (mean(info->nBorderPos_L_X + offset, info->nBorderPos_L_Y, 1, &v) && std::abs(v - level) >= tolerance)
        *left = 0;
      if (outLeft != nullptr && mean(info->nBorderPos_L_X - offset, info->nBorderPos_L_Y, -1, &v) &&
          std::abs(v - level) >= tolerance)
        *outLeft = 0;
    }
    if (right != nullptr && *right) {
      if (mean(info->nBorderPos_R_X - offset, info->nBorderPos_R_Y, -1, &v) && std::abs(v - level) >= tolerance)
        *right = 0;
      if (outRight != nullptr && mean(info->nBorderPos_R_X + offset, info->nBorderPos_R_Y, 1, &v) &&
          std::abs(v - level) >= tolerance)
        *outRight = 0;
    }
  }
  CDC_LOG(kUnit, 4, "Out\n");
}

namespace {

// Rounds halves up for positive values; negative ones are cut toward zero after the half is added,
// so 2.5 gives 3 and -2.7 gives -2.
inline int Rnd(double x) { return (int)(x + 0.5); }

/* The eight border values in the order T_X, T_Y, L_X, L_Y, R_X, R_Y, B_X,
 * B_Y, with the bottom allowance. */
struct Borders {
  int v[8];
  double shift;
};

Borders SaveBorders(const CDCInfo* I) {
  return Borders{{I->nBorderPos_T_X, I->nBorderPos_T_Y, I->nBorderPos_L_X, I->nBorderPos_L_Y, I->nBorderPos_R_X,
                  I->nBorderPos_R_Y, I->nBorderPos_B_X, I->nBorderPos_B_Y},
                 I->dBorderShift};
}

// The allowance dBorderShift describes the bottom border, so it goes back together with it and not
// with the sides.
void RestoreTopBottom(CDCInfo* I, const Borders& b) {
  I->nBorderPos_T_X = b.v[0];
  I->nBorderPos_T_Y = b.v[1];
  I->nBorderPos_B_X = b.v[6];
  I->nBorderPos_B_Y = b.v[7];
  I->dBorderShift = b.shift;
}

void RestoreLeftRight(CDCInfo* I, const Borders& b) {
  I->nBorderPos_L_X = b.v[2];
  I->nBorderPos_L_Y = b.v[3];
  I->nBorderPos_R_X = b.v[4];
  I->nBorderPos_R_Y = b.v[5];
}

void RestoreAll(CDCInfo* I, const Borders& b) {
  RestoreTopBottom(I, b);
  RestoreLeftRight(I, b);
}

// Takes the caller's name so that the log lines appear under the method that finished.
void LogBorders(const char* fn, const CDCInfo* I) {
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_T_X=%d\n", I->nBorderPos_T_X);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_T_Y=%d\n", I->nBorderPos_T_Y);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_L_X=%d\n", I->nBorderPos_L_X);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_L_Y=%d\n", I->nBorderPos_L_Y);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_R_X=%d\n", I->nBorderPos_R_X);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_R_Y=%d\n", I->nBorderPos_R_Y);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_B_X=%d\n", I->nBorderPos_B_X);
  CDC_LOG_AS(kUnit, 4, fn, "Out: Cropping-Info->nBorderPos_B_Y=%d\n", I->nBorderPos_B_Y);
}

/* The configured allowance S wins over the measured shadow m when both
 * point the same way, S reaches further and m is beyond the tolerance n. */
int ShadowRule(int S, int m, int n) {
  // With S = 10 and n = 2, a measured 4 becomes 10, a measured 1 stays 1 and a measured 12 stays
  // 12. With n = 0 even a measured 0 gives way to S.
  if (S > 0 && std::abs(m) < std::abs(S) && m >= n) return S;
  if (S < 0 && std::abs(m) < std::abs(S) && m <= -n) return S;
  return m;
}

/* Mean of the luminance sample over rows [y0, y1) and the two strips. */
bool StripMean(const CDCInfo* I, int y0, int y1, int xa0, int xa1, int xb0, int xb1, int* mean) {
  const int H = I->SampleHeight, W = I->SampleWidth;
  // Rows and columns are cut to the sample, so strips may reach past its rim; if nothing remains
  // the result is false and the mean is not written.
  y0 = std::max(y0, 0);
  y1 = std::min(y1, H);
  int64_t sum = 0, n = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = I->pSmpImageLum + (int64_t)y * I->nSmpStride;
    for (int x = std::max(xa0, 0); x < std::min(xa1, W); ++x) sum += row[x], ++n;
    for (int x = std::max(xb0, 0); x < std::min(xb1, W); ++x) sum += row[x], ++n;
  }
  if (n == 0) return false;
  *mean = (int)((double)sum / (double)n + 0.5);
  return true;
}

/* Whether the strip just under the band, between the side borders, looks
 * unlike the sheet beside the document at the same rows: then the document
 * reaches up to the band. The rows follow the band's bottom line: through
 * the top point (already moved below the band) with the sheet's slope m. */
bool DocUnderBand(const CDCInfo* I, double m, int h5, int h6, int tol) {
  const int W = I->SampleWidth, H = I->SampleHeight, R = I->SampleResolution;
  const int TX = I->nBorderPos_T_X, TY = I->nBorderPos_T_Y, LX = I->nBorderPos_L_X, RX = I->nBorderPos_R_X;
  const int e4 = Rnd(R * 0.04);
  int64_t sumIn = 0, nIn = 0, sumOut = 0, nOut = 0;
  auto column = [&](int x, int64_t* sum, int64_t* n) {
    if (x < 0 || x >= W) return;
    // The first row follows the tilted band line in each column, 0.04 inch and one row below it,
    // so the band's own edge is not averaged in.
    const int y0 = TY - Rnd(m * (TX - x)) + e4 + 1;
    for (int y = std::max(y0, 0); y < std::min(y0 + h5, H); ++y) {
      *sum += I->pSmpImageLum[(int64_t)y * I->nSmpStride + x];
      ++*n;
    }
  };
  // Inner columns keep 0.06 inch away from both side borders. The outer ones form two strips of
  // 0.05 inch, starting the same distance outside, and are pooled into one mean.
  for (int x = LX + h6; x < RX - h6; ++x) column(x, &sumIn, &nIn);
  for (int x = LX - h6 - h5; x < LX - h6; ++x) column(x, &sumOut, &nOut);
  for (int x = RX + h6; x < RX + h6 + h5; ++x) column(x, &sumOut, &nOut);
  // If either region lies wholly outside the sample there is nothing to compare, and the caller
  // goes on with its normal top search.
  if (nIn == 0 || nOut == 0) return false;
  const int in = (int)(sumIn / nIn), out = (int)(sumOut / nOut);
  CDC_LOG(kUnit, 5, "Ing: under the band %d, beside the document %d\n", in, out);
  return std::abs(in - out) >= tol;
}

}  // namespace

// Works directly on the engine's border fields and edge map. Early exits leave the borders as the
// engine found them or take over the front's data; otherwise the borders are moved to the band and
// pocket, the sheet's edges are erased and the searches run again. A result other than 1 puts all
// borders back and sets the side's nNoEdge flag. Result 2 means too small a document. The front
// has to run before the rear when the rear refers to it.
int cdcsCSCropDeskew(double* pocketDistance, int nIsRearSide, int nIsDuplex, int hasIR, int DoBlackBGPassCrop,
                     int isBlackBacking, int nIsA5Sheet, int nIsTwoSides, double dSideRange, double CSPtnHeight,
                     int IsCarrierSheet, int CheckIsBlackSheet, int nIsNotTopAlignedDoc, int CSLeftX, int CSLeftY,
                     int CSRightX, int CSRightY, int nCSFrontOffset) {
  CDC_LOG(kUnit, 3, "In\n");
  CDCInfo* I = cdcGetCDCInfo();
  CDCBgInfo* bg = cdcGetBgInfo();
  CDCInputInfo* in = cdcGetInputInfo();
  const int side = nIsRearSide != 0 ? 1 : 0;
  // References into the record of this side: an assignment to wrong or angleLast changes the
  // engine's state at once.
  int& wrong = CDC_SIDE(I, nNoEdge, side);
  double& angleLast = CDC_SIDE(I, dAngleLast, side);
  double pocket = 0.0;

  /* 1. Setup. */
  double theta = angleLast;
  double s = std::sin(-theta * 0.01745329), c = std::cos(theta * 0.01745329), m = s / c;
  // The sheet's slope is kept apart because step 10 may replace m by the document's slope, while
  // the band still follows the sheet.
  const double mSheet = m;
  const int nDoGet = CDC_SIDE(bg, DoGetBackground, side);
  const int bgVal = CDC_SIDE(bg, BackgroundVal, side);
  const int D = CDC_SIDE(bg, BackgroundLumDiff, side);
  const int detectSide = CDC_SIDE(bg, DoDetectSide, side);
  const int R = I->SampleResolution;
  const int W = I->SampleWidth, H = I->SampleHeight;
  // Documents under 6 inches are measured with a shorter length: 192 samples at 200 dpi against
  // 288.
  const int angleLen =
      (R > 0 && (double)(I->nDocPos_Bottom - I->nDocPos_Top) / R < 6.0) ? (int)(R * 0.96) : (int)(R * 1.44);
  const double P = IsCarrierSheet == 32 ? 4.07 : 12.59;
  const Borders saved = SaveBorders(I);
  int nDoCropLeft = 1, nDoCropRight = 1;
  // A sheet with bit 32 counts as black only if the document is not top-aligned; other sheets need
  // just the black check.
  const int black = (CheckIsBlackSheet && !((IsCarrierSheet & 32) && !nIsNotTopAlignedDoc)) ? 1 : 0;
  int doTop = (nIsNotTopAlignedDoc || black) ? 1 : 0;
  int doBottom = 0;
  int result = 1;
  bool storeAngle = false;

  if (R <= 0 || W <= 0 || H <= 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    wrong = 1;
    if (pocketDistance != nullptr) *pocketDistance = 0.0;
    CDC_LOG(kUnit, 3, "MSGOut: %d\n", -2);
    return -2;
  }

  // A new front page drops the old front angle, so that its rear cannot pick up a value from an
  // earlier sheet.
  if (side == 0) I->nCSFrontDocAngleSet = 0;

  /* 2. The engine's left and right points after its bottom search. */
  if (IsCarrierSheet != 0) {
    // The copy in saved was taken before this, so a later failure brings back the columns from
    // before the replacement.
    I->nBorderPos_L_X = I->nSideBorderWork[6];
    I->nBorderPos_R_X = I->nSideBorderWork[8];
  }

  /* 3. Borders that stay. */
  bool leave = false;
  if (side == 1 && I->nCSTerminateState == 0 && I->DoCropReferFront) {
    // On this path the rear does no search of its own; the pocket distance and the edge flag come
    // from the front's run.
    pocket = I->dCSFrontPocketDistance;
    wrong = I->nNoEdgeA;
    /* the rear takes the front's borders mirrored, and so the angle of a
     * document measured inside the sheet on the front, mirrored */
    if (I->nCSFrontDocAngleSet && IsCarrierSheet != 0) angleLast = -I->dCSFrontDocAngle;
    // The front's angle serves one rear page and is then marked as used.
    I->nCSFrontDocAngleSet = 0;
    leave = true;
  } else if (IsCarrierSheet == 0 && nIsTwoSides) {
    leave = true;
  } else if (black && nDoGet && bgVal <= 24 && IsCarrierSheet != 32) {
    leave = true;
  }
  if (leave) {
    // Unless the side is flagged, the columns taken over in step 2 stay in force.
    if (wrong) RestoreAll(I, saved);
    if (pocketDistance != nullptr) *pocketDistance = pocket;
    LogBorders(__func__, I);
    CDC_LOG(kUnit, 3, "MSGOut: %d\n", 1);
    return 1;
  }

  /* 4. Work copies. */
  if (I->pEdge == nullptr || I->pEdgeOrigin == nullptr || I->nEdgeStride < W) {
    CDC_LOG(kUnit, 1, "Error!! - No CDCInfo.pEdge.\n");
    wrong = 1;
    RestoreAll(I, saved);
    if (pocketDistance != nullptr) *pocketDistance = 0.0;
    CDC_LOG(kUnit, 3, "MSGOut: %d\n", -6);
    return -6;
  }
  // A negative plane size is treated as 0 before the conversion to unsigned, which would otherwise
  // turn it into a huge request.
  const uint64_t edgeSize = (uint64_t)std::max(I->nEdgePlaneSize, 0);
  uint8_t* pEdgeBackup = (uint8_t*)cdcAllocInternal(nullptr, edgeSize);
  if (pEdgeBackup == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)edgeSize);
    wrong = 1;
    RestoreAll(I, saved);
    if (pocketDistance != nullptr) *pocketDistance = 0.0;
    CDC_LOG(kUnit, 3, "MSGOut: %d\n", -9);
    return -9;
  }
  // The whole plane is copied, from pEdge and not from pEdgeOrigin, because the same start and
  // size are used to put it back in step 16.
  std::memcpy(pEdgeBackup, I->pEdge, (size_t)edgeSize);
  {
    uint8_t* const e0 = I->pEdgeOrigin;
    const int es = I->nEdgeStride;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y) {
      uint8_t* e = e0 + (int64_t)y * es;
      // The low four bits are emptied first, since step 8 marks its edges with 0x01 and old marks
      // there would be taken for new ones. A value of 0x51 becomes 0x50.
      for (int x = 0; x < W; ++x) e[x] &= 0xF0;
    }
  }
  /* A not-top-aligned document has the engine keep only the edges at the
   * backing's region, which finds the sheet but drops the document's own
   * edges against the sheet: the searches below would then stop at the
   * first line printed on the page. Put the luminance edges back, as the
   * engine marks them without the backing, for this run only (the map is
   * restored from the copy on the way out). */
  const bool regionEdges = bg->DoUseBackgroundLum && bg->doGetBackgroundRegionEdge;
  if (regionEdges && I->pSmpImageLum != nullptr && I->nSmpStride >= W && W >= 3 && H >= 3) {
    CDC_LOG(kUnit, 4, "cdcGetDocEdges\n");
    cdcGetDocEdges(0, 1, 0, 0, I->pSmpImageLum, W, H, I->nSmpStride, I->pEdgeOrigin, W, H, I->nEdgeStride, 0, 0,
                   D, CDC_SIDE(bg, BackgroundLumVDiff, side), 0, 0, 0, nullptr, nullptr);
  }
  // Four int arrays are cut from this block, two of W and two of H entries. That is 2 * (W + H)
  // ints of 4 bytes, the same as (W + H) times 8.
  const uint64_t compBytes = ((uint64_t)W + (uint64_t)H) * sizeof(int64_t);
  int* pCompBorder = (int*)cdcAllocInternal(nullptr, compBytes);

  /* 5. Lengths. */
  const int h2 = Rnd(R * 0.2), h8 = Rnd(R * 0.08), h2p = Rnd(R * 0.02), h6 = Rnd(R * 0.06), h5 = Rnd(R * 0.05),
            h12 = Rnd(R * 0.12);
  // These masks name the edge bits the searches may use; an IR plane adds further bits to both.
  int flagLR = hasIR ? 0xF0 : 0x50;
  int flagTB = hasIR ? 0xE0 : 0x40;
  int level = 0;
  bool usable = false, haveLevel = false;
  int resetL = 0, resetR = 0;
  /* band ends in this face's frame */
  int bLX = CSLeftX, bLY = CSLeftY, bRX = CSRightX, bRY = CSRightY;
  if (side == 1 && nIsDuplex) {
    // Seen from the rear, the band's ends swap sides. With W = 1700, no offset and front ends at
    // 100 and 1500, the rear has them at 200 and 1600; the rows change places too.
    bLX = W + nCSFrontOffset - CSRightX;
    bRX = W + nCSFrontOffset - CSLeftX;
    bLY = CSRightY;
    bRY = CSLeftY;
  }

  // Runs once. Each break leads to step 16, so the edge map is restored and the buffers are freed
  // on failures as well.
  do {
    if (pCompBorder == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)compBytes);
      result = -9;
      break;
    }
    std::memset(pCompBorder, 0, (size_t)compBytes);

    /* 6. Band geometry. */
    if (IsCarrierSheet != 0) {
      // The top point moves by the band's height at right angles to the tilted top line, hence
      // partly in X. From here on it marks the lower side of the band.
      const int b = Rnd(CSPtnHeight * R);
      I->nBorderPos_T_Y += Rnd(c * b);
      I->nBorderPos_T_X -= Rnd(s * b);
      const int TX = I->nBorderPos_T_X, TY = I->nBorderPos_T_Y;
      // At 200 dpi, fewer than 240 rows between the band and the bottom end the attempt with
      // result 2.
      if (I->nBorderPos_B_Y - TY < (int)(R * 1.2)) {
        CDC_LOG(kUnit, 1, "Warning!! Too small document.\n");
        result = 2;
        break;
      }
      const int y6 = Rnd(R * 6.2), yP = Rnd(R * P);
      // Row at which a line y samples below the band, parallel to it, crosses the column of the
      // bottom point. Comparing there keeps the tilt out of the comparison.
      auto Yend = [&](int y) { return TY + Rnd(c * y) + Rnd(m * (I->nBorderPos_B_X - (TX - Rnd(s * y)))); };
      int pocketLen = yP;
      const int end6 = Yend(y6);
      // Skipped for the 4.07 inch sheet, whose end lies above the 6.2 inch one. Otherwise 4 inches
      // of sample below the short end mean the long pocket, else the bottom decides. At 200 dpi
      // without tilt and with TY = 100 the short end is row 1340: a bottom at 1290 gives the short
      // pocket, 1390 the long one, and 1350 is within 40 rows, so nIsA5Sheet decides.
      if (Yend(yP) > end6) {
        if (H - end6 >= 4 * R) {
          pocketLen = yP;
        } else {
          const int t = Rnd(h2 / std::fabs(c));
          if (I->nBorderPos_B_Y < end6 - t)
            pocketLen = y6;
          else if (I->nBorderPos_B_Y >= end6 + t)
            pocketLen = yP;
          else
            pocketLen = nIsA5Sheet ? y6 : yP;
        }
      }
      CDC_LOG(kUnit, 5, "Ing: pocket length=%d\n", pocketLen);
      // The reference point sits 0.2 inch before the pocket's end; a short pocket at 200 dpi gives
      // 1240 - 40 = 1200 samples below the top.
      const int peX = TX - Rnd(s * (pocketLen - h2)), peY = TY + Rnd(c * (pocketLen - h2));
      auto topLine = [&](int x) { return TY - Rnd(m * (TX - x)); };
      auto pocketLine = [&](int x) { return peY - Rnd(m * (peX - x)); };
      /* the side points against the band and the pocket */
      auto check = [&](int& X, int& Y, int snapX, int snapY, int& firstSnapX, int& reset) {
        // A side point above the band line or at or below the pocket line cannot belong to the
        // document. It is swapped for the earlier point in nSideBorderWork, and reset forces a new
        // search on that side.
        if (Y >= pocketLine(X) || Y < topLine(X)) {
          X = snapX;
          Y = snapY;
          reset = 1;
        } else {
          const int e = Y - topLine(X);
          if (e < b / 2) {
            // A point close under the band is slid down along the side, clear of the band. With b
            // = 60 and no tilt, a point 10 rows below the top moves by 30 + 10 = 40 and ends at
            // 50. The stored first column is shifted along with it for step 11.
            const int d = b / 2 + Rnd(e * c);
            X -= Rnd(s * d);
            Y += Rnd(c * d);
            firstSnapX -= Rnd(s * d);
          }
        }
      };
      // The arguments are references, so the engine's border fields and nSideBorderWork entries
      // themselves change.
      check(I->nBorderPos_L_X, I->nBorderPos_L_Y, I->nSideBorderWork[2], I->nSideBorderWork[3],
            I->nSideBorderWork[0], resetL);
      check(I->nBorderPos_R_X, I->nBorderPos_R_Y, I->nSideBorderWork[4], I->nSideBorderWork[5],
            I->nSideBorderWork[1], resetR);
      const int h3 = Rnd(R * 0.3);
      // Against a black backing just the sides with a replaced point are searched again.
      if (DoBlackBGPassCrop && isBlackBacking) {
        nDoCropLeft = resetL;
        nDoCropRight = resetR;
      } else {
        // A left border within 0.3 inch of the band's left end is taken for the sheet's edge, not
        // the document's, and has to be searched. At 200 dpi without tilt and a band end at 100,
        // this holds for columns below 160. The right side uses the mirrored test.
        nDoCropLeft = resetL || I->nBorderPos_L_X < bLX + Rnd(c * h3) - Rnd(m * (I->nBorderPos_L_Y - bLY - Rnd(s * h3)));
        nDoCropRight =
            resetR || I->nBorderPos_R_X >= bRX - Rnd(c * h3) - Rnd(m * (I->nBorderPos_R_Y - bRY - Rnd(s * h3)));
      }
      // A bottom above this line gives the pocket distance in inches: row 1100 against 1200 at 200
      // dpi is 0.5. A bottom on or below it is pulled up to the line and then searched for.
      const int expected = pocketLine(I->nBorderPos_B_X);
      if (I->nBorderPos_B_Y < expected) {
        pocket = (double)(expected - I->nBorderPos_B_Y) / R;
      } else {
        // The cut is added to the allowance in inches, so border and allowance still describe the
        // same page end.
        I->dBorderShift += (double)(I->nBorderPos_B_Y - expected) / R;
        I->nBorderPos_B_Y = expected;
        doBottom = 1;
      }
      // With the backing in use, the bottom is also searched when side detection is on, or when
      // the backing is above 64 and fewer than 0.13 inch of rows remain below the border.
      if (bg->DoUseBackgroundLum) {
        if (detectSide)
          doBottom = 1;
        else if (nDoGet && bgVal > 64 && (H - 1) - I->nBorderPos_B_Y < h5 + h8)
          doBottom = 1;
      }
      if (doBottom && regionEdges && I->nBorderPos_B_Y < expected) {
        /* the engine's bottom was found on the backing's region edges and may
         * be a line inside the document: search up from the pocket's end */
        I->dBorderShift += (double)(I->nBorderPos_B_Y - expected) / R;
        I->nBorderPos_B_Y = expected;
        // The old distance belonged to the bottom just given up.
        pocket = 0.0;
      }

      /* 7. The sheet's own level below the document. */
      if (detectSide == 0) {
        // Two strips of 0.1 inch lie on either side of the centre, 0.2 inch away from it. At 200
        // dpi and W = 1700 they cover columns 790 to 809 and 890 to 909; a sample too narrow for
        // them gives no level.
        const int w = Rnd(R * 0.1);
        const int cx = W / 2;
        if (2 * w + 2 * h2 < W) {
          const int Bc = I->nBorderPos_B_Y + Rnd(m * (W / 2 - I->nBorderPos_B_X));
          const int xa0 = cx - h2 - w, xa1 = cx - h2, xb0 = cx + h2, xb1 = cx + h2 + w;
          int first = 0, second = 0;
          bool haveFirst, haveSecond = false;
          // A bottom that stays is trusted as the document's end, so the rows just below it show
          // the sheet. One still to be searched may lie on either side of the true end, so both
          // sides of the line are measured.
          if (!doBottom) {
            haveFirst = StripMean(I, Bc + h8, Bc + h8 + h5, xa0, xa1, xb0, xb1, &first);
          } else {
            haveFirst = StripMean(I, Bc - h8 - h5, Bc - h8, xa0, xa1, xb0, xb1, &first);
            haveSecond = StripMean(I, Bc + h8, Bc + h8 + h5, xa0, xa1, xb0, xb1, &second);
            // If the rows below the line are past the sample's end, its last 0.02 inch serves
            // instead.
            if (!haveSecond && (H - 1) - Bc > h2p)
              haveSecond = StripMean(I, H - h2p, H, xa0, xa1, xb0, xb1, &second);
          }
          if (haveFirst) {
            haveLevel = true;
            // The value from above the line counts if it is at most 192 and, with a measured
            // backing, below bgVal + D. With bgVal 170 and D 20, a first value of 180 is used,
            // while 230 gives way to the second.
            if (haveSecond)
              level = (first <= 192 && (!nDoGet || first < bgVal + D)) ? first : second;
            else
              level = first;
          } else if (haveSecond) {
            haveLevel = true;
            level = second;
          }
        }
        if (haveLevel) {
          // A level 64 or more away from the backing is not used unless the sheet is black: 120
          // against 60 passes, 120 against 50 does not. Without a measured backing there is
          // nothing to compare.
          usable = nDoGet ? (std::abs(level - bgVal) < 64 || black) : true;
          if (usable && nDoGet && level < 30 && bgVal < 24) flagLR |= 0x20;
        }
        CDC_LOG(kUnit, 5, "Ing: sheet level=%d usable=%d\n", level, usable ? 1 : 0);
        if (usable && !(resetL && resetR)) {
          // The check can switch a side's search off when the strip inside its border does not
          // look like the sheet. Sides with a replaced point are switched on again afterwards,
          // because their border is a stand-by position and not a found edge.
          cdcsCheckCSBackground(I, 1, level, D + 20, &nDoCropLeft, &nDoCropRight, nullptr, nullptr, h6, h5);
          if (resetL) nDoCropLeft = 1;
          if (resetR) nDoCropRight = 1;
        }
        CDC_LOG(kUnit, 4, "Out: nDoCropLeft=%d\n", nDoCropLeft);
        CDC_LOG(kUnit, 4, "Out: nDoCropRight=%d\n", nDoCropRight);
      }
    } else {
      // Without a carrier sheet there is no pocket to bound the document, so the bottom is
      // searched in any case.
      doBottom = 1;
    }

    /* 8. Edges against a black backing or on a black sheet. */
    const bool darkLevel = usable && level < 91;
    if (darkLevel || black) {
      const int range = black ? Rnd(R * 0.06) : Rnd(R * dSideRange);
      // A black sheet without a usable dark level falls back to 64 with a tolerance of 6.
      const int lv = darkLevel ? level : 64, tol = darkLevel ? D + 20 : 6;
      CDC_LOG(kUnit, 4, "cdcGetBlackBackgroundEdge\n");
      const int rb = cdcGetBlackBackgroundEdge(255, 0, 1, range, I->pSmpImageLum, I->pROIOrigin, I->pEdgeOrigin, W, H,
                                               I->nSmpStride, I->nROIStride, I->nEdgeStride, lv, tol, 0x01);
      if (rb <= 0) {
        result = rb;
        break;
      }
      // The new marks carry bit 0x01, so both masks must include it or the searches would pass
      // over them.
      flagLR |= 0x01;
      flagTB |= 0x01;
      DebugSaveImage(0x80000005u, I->pEdgeOrigin, W, H, I->nEdgeStride, 2, R, R, "OVCDC_CDCS_edge_BlackCS.tif");
    }

    /* 9. The sheet's own edges. */
    {
      const int X[4] = {I->nBorderPos_T_X, I->nBorderPos_L_X, I->nBorderPos_R_X, I->nBorderPos_B_X};
      const int Y[4] = {I->nBorderPos_T_Y, I->nBorderPos_L_Y, I->nBorderPos_R_Y, I->nBorderPos_B_Y};
      CDC_LOG(kUnit, 4, "cdcsCSRemoveEdge\n");
      // Uses the sheet's angle and therefore comes before the skew is measured again. Without a
      // usable level the side marks are not cleared, as brightness could not tell the sheet from
      // the document.
      cdcsCSRemoveEdge(I->pSmpImageLum, I->pEdgeOrigin, W, H, I->nSmpStride, I->nEdgeStride, R, nDoCropLeft, theta,
                       nDoCropRight, doBottom, X, Y, bLX, bLY, bRX, bRY, usable ? 1 : 0, level, D + 32);
      DebugSaveImage(0x80000005u, I->pEdgeOrigin, W, H, I->nEdgeStride, 2, R, R, "OVCDC_CDCS_edge.tif");
    }

    /* 10. Skew measured again inside the sheet. */
    if (black || nIsNotTopAlignedDoc) {
      double a = theta;
      CDC_LOG(kUnit, 4, "cdcGetSkewedAngle\n");
      // With the sheet's edges gone, the angle comes from the document. If none is found, theta
      // and its slope remain those of the sheet.
      if (cdcGetSkewedAngle((unsigned char)flagTB, I, (int)(R * 0.05), &a, 2, 3, angleLen, 0.1f) > 0) {
        theta = a;
        s = std::sin(-theta * 0.01745329);
        c = std::cos(theta * 0.01745329);
        m = s / c;
        /* a document skewed inside a square sheet is turned by its own
         * angle, not the sheet's */
        if (black || nIsNotTopAlignedDoc) storeAngle = true;
        CDC_LOG(kUnit, 4, "Ing: Deskewing-Angle=%f\n", (float)theta);
      }
    }

    /* 11. Border searches, with the settings of the engine's own flow. */
    int remL = I->nBorderPos_L_X, remR = I->nBorderPos_R_X;
    // remL and remR are the columns to fall back on if step 12 rejects a new side border.
    if (doBottom) {
      if (nDoCropLeft) {
        remL = I->nSideBorderWork[0];
      } else if (I->nSideBorderWork[0] >= I->nBorderPos_L_X + h12) {
        remL = I->nSideBorderWork[0];
        nDoCropLeft = 1;
      }
      if (nDoCropRight) {
        remR = I->nSideBorderWork[1];
      } else if (I->nSideBorderWork[1] <= I->nBorderPos_R_X - h12) {
        remR = I->nSideBorderWork[1];
        nDoCropRight = 1;
      }
    }
    const int r = R;
    // Without a measured backing neither dark nor bright holds, and the thresholds below take
    // their neutral values.
    const bool dark = nDoGet && bgVal <= 96, bright = nDoGet && bgVal > 96;
    const int docRows = I->nDocPos_Bottom - I->nDocPos_Top;
    // Whole-inch division: at 200 dpi, 1399 rows give 6 and count as short, 1400 give 7. The
    // factor F then lowers the edge length that the searches ask for.
    const bool isShort = (H / r < 7) || (docRows / r < 6);
    const double F = isShort ? (dark ? (double)0.8f : (double)0.4f) : 1.0;
    const double G = dark ? 1.0 : 0.6;
    const int horiz = CDC_SIDE(bg, DoDetectHorizontal, side);
    const int sideDiff = CDC_SIDE(bg, DoDetectSideDiff, side);
    const double hor = horiz ? 0.4 : 0.25;
    const double kh = (H / r < 7) ? 0.4 : 1.0;
    const double kTB = (double)0.9f;
    const int E4 = Rnd(0.04 * r), E5 = Rnd(0.05 * r), E6 = Rnd(0.06 * r), E8 = Rnd(0.08 * r);
    const int E12 = Rnd(0.12 * r), E15 = Rnd(0.15 * r), E24 = Rnd(0.24 * r), E16 = Rnd(0.2 * r);
    const int EB = Rnd(0.3 * r);
    const int EP = Rnd(r * F * 0.4 * E8);
    const int EF = Rnd(r * F * 0.4 * E8);
    const int EF12 = Rnd(EF * 0.12);
    // E8 is 0 at very low resolutions, hence the test before the division.
    const int EX = E8 > 0 ? Rnd(EF * E24 * G / E8) : 0;
    const int ES = std::max(2, Rnd(0.5 * E8));
    const int ES9 = (int)(ES * 0.9 * kTB * r);
    const int EH = Rnd(kh * Rnd(r * hor * E8 * kTB));
    const double gap = in->SzEOPGap;
    const int Mg = 2 * (int)((gap + 0.3) * r);
    const int MW = W + Mg, MH = H + Mg;
    const int erode = I->DoErodeDarkBorder;
    const bool erodeRim = erode == 1 || erode == 2 || erode == 5;
    // Dark-rim erosion or a measured backing overrides the KeepShadow setting for the side
    // searches; for top and bottom it takes erosion or a bright backing.
    const int kS = (erodeRim || nDoGet) ? 1 : I->KeepShadow;
    const int kT = (erodeRim || bright) ? 1 : I->KeepShadow;
    const int bigE = (bright && horiz) ? E12 : E4;
    const int notBright = (bgVal <= 96 || !nDoGet) ? 1 : 0;
    // Each search has its own part of the block, in the order top, left, right, bottom, so the
    // left and right searches can run at the same time.
    int* const compTop = pCompBorder;
    int* const compLeft = compTop + W;
    int* const compRight = compLeft + H;
    int* const compBottom = compRight + H;
    int found[4] = {0, 0, 0, 0}, shadow[4] = {0, 0, 0, 0};
    int rl = 1, rr = 1, checkWidth = 0;
    // The 0xC0 bits are added for the top and bottom searches alone; skew and mask steps use
    // flagTB without them.
    const int fLR = flagLR, fTB = flagTB | 0xC0;
    const double ang = theta, slope = m;
#pragma omp parallel sections
    {
#pragma omp section
      {
        if (nDoCropLeft)
          rl = cdcCroppingLeft(fLR, 0, I, &found[1], &shadow[1], kS, compLeft, 12, ang, slope, 0.1f, gap, 0.3, 0.6,
                               MH, ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40);
      }
#pragma omp section
      {
        if (nDoCropRight)
          rr = cdcCroppingRightDeferred(fLR, 0, I, &found[2], &shadow[2], kS, compRight, 12, ang, slope, 0.1f, gap,
                                        0.3, 0.6, MH, ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40,
                                        &checkWidth);
      }
    }
    // Done once both sections have ended, when the left and right borders are both settled.
    if (nDoCropRight) cdcCheckRightWidth(I, &found[2], &shadow[2], checkWidth);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_L_X=%d\n", I->nBorderPos_L_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_L_Y=%d\n", I->nBorderPos_L_Y);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_R_X=%d\n", I->nBorderPos_R_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_R_Y=%d\n", I->nBorderPos_R_Y);
    // Keeps the first failing result, in the order left, right; a side that was not searched
    // counts as 1.
    int step = 1;
    if (rl <= 0) step = rl;
    if (step > 0 && rr <= 0) step = rr;
    // The tolerance follows D but stays between 12 and 24, so D = 8 gives 12 and D = 40 gives 24.
    if (doTop && nIsNotTopAlignedDoc && !black && DocUnderBand(I, mSheet, h5, h6, std::max(12, std::min(D, 24)))) {
      /* a document flush under the band has its top edge on the band's:
       * the top search would pass it and stop at the first line printed on
       * the page, so the top stays below the band */
      CDC_LOG(kUnit, 4, "Ing: The document lies flush under the band.\n");
      doTop = 0;
    }
    if (doTop) {
      CDC_LOG(kUnit, 4, "cdcCroppingTop\n");
      const int rt = cdcCroppingTop(fTB, I, found, shadow, 0, I->KeepShadow, kT, 0, c, m, horiz, detectSide, sideDiff,
                                    notBright, E4, compTop, 12, MW, 3, EB, E8, E8, 0, EP, E16, EF12, E24, EX, E8, E8,
                                    2, 5, E4, bigE, E5, E15, E4, E6, E4, 10, 18, 16, 40, 3);
      if (step > 0 && rt <= 0) step = rt;
    }
    if (doBottom) {
      CDC_LOG(kUnit, 4, "cdcCroppingBottom\n");
      const int rb = cdcCroppingBottom(fTB, I, found, shadow, I->KeepShadow, kT, 0, horiz, c, m, gap, 0.3, detectSide,
                                       sideDiff, notBright, E4, compBottom, 12, MW, 3, E8, E8, 0, EF, E16, EF12, E24,
                                       EX, E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4, 10, 18, 16, 40, 3);
      if (step > 0 && rb <= 0) step = rb;
    } else {
      CDC_LOG(kUnit, 4, "cdcDetectBottomCorner\n");
      step = cdcDetectBottomCorner(fTB, I, found, I->pEdgeOrigin, W, H, I->nEdgeStride, 12, m, h8, h2);
    }
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_T_X=%d\n", I->nBorderPos_T_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_T_Y=%d\n", I->nBorderPos_T_Y);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_B_X=%d\n", I->nBorderPos_B_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_B_Y=%d\n", I->nBorderPos_B_Y);

    /* 12. The strips beside the new side borders. */
    if (detectSide == 0) {
      // Sides are checked only if the search moved the border less than 0.17 inch from the
      // fallback; a border well inside the sheet is kept as it is.
      int nDoCheckLeft = (I->nBorderPos_L_X - remL < h12 + h5) ? 1 : 0;
      int nDoCheckRight = (remR - I->nBorderPos_R_X < h12 + h5) ? 1 : 0;
      int nDoCheckOutLeft = 1, nDoCheckOutRight = 1;
      if (usable) {
        cdcsCheckCSBackground(I, 1, level, D + 20, &nDoCheckLeft, &nDoCheckRight, &nDoCheckOutLeft,
                              &nDoCheckOutRight, h6, h5);
        CDC_LOG(kUnit, 4, "Out: nDoCheckLeft=%d\n", nDoCheckLeft);
        CDC_LOG(kUnit, 4, "Out: nDoCheckOutLeft=%d\n", nDoCheckOutLeft);
        CDC_LOG(kUnit, 4, "Out: nDoCheckRight=%d\n", nDoCheckRight);
        CDC_LOG(kUnit, 4, "Out: nDoCheckOutRight=%d\n", nDoCheckOutRight);
        // The strip outside the new border does not look like the sheet, so the search stopped
        // inside the document and the wider column is taken back.
        if (!nDoCheckOutLeft) I->nBorderPos_L_X = remL;
        if (!nDoCheckOutRight) I->nBorderPos_R_X = remR;
      }
    }

    /* 13. Shadows. */
    const int n = (nDoGet && bgVal <= 64) ? Rnd(R * 0.01) : 0;
    const int ST = (int)(R * I->ShadowT), SL = (int)(R * I->ShadowL), SR = (int)(R * I->ShadowR),
              SB = (int)(R * I->ShadowB);
    auto shadowOf = [&](int searched, int S, int measured, bool atEdge) {
      // An unsearched border gets no shadow allowance. With KeepShadow, or for a side within 0.02
      // inch of the sample's rim, the configured value applies unmeasured; otherwise ShadowRule
      // chooses.
      if (!searched) return 0;
      if (I->KeepShadow || atEdge) return S;
      return ShadowRule(S, measured, n);
    };
    const int shT = shadowOf(doTop, ST, shadow[0], false);
    const int shL = shadowOf(nDoCropLeft, SL, shadow[1], I->nBorderPos_L_X <= h2p);
    const int shR = shadowOf(nDoCropRight, SR, shadow[2], W - I->nBorderPos_R_X <= h2p);
    const int shB = shadowOf(doBottom, SB, shadow[3], false);

    /* 14. The document mask. */
    if (!(step > 0 || step == -2)) {
      // A step of -2 does not come here: it goes on with the borders at hand, while the other
      // results below 1 end the run.
      result = step;
      break;
    }
    if (bg->DoUseBackgroundLum && I->pROIOrigin != nullptr && I->nROIStride > 0) {
      const int X[4] = {I->nBorderPos_T_X, I->nBorderPos_L_X, I->nBorderPos_R_X, I->nBorderPos_B_X};
      const int Y[4] = {I->nBorderPos_T_Y, I->nBorderPos_L_Y, I->nBorderPos_R_Y, I->nBorderPos_B_Y};
      const double extra = hasIR ? 0.0 : 0.02;
      // Selects borders in the order top, left, right, bottom. The mask is cut in two passes
      // because sides and top/bottom use different edge bits.
      const int lr[4] = {0, 1, 1, 0}, tb[4] = {1, 0, 0, 1};
      CDC_LOG(kUnit, 4, "cdcSetROIBorders\n");
      const int r1 = cdcSetROIBorders(flagLR, 0, I->pEdgeOrigin, I->nEdgeStride, I->pROIOrigin, I->nROIStride, W, H,
                                      m, extra, R, lr, X, Y);
      if (r1 != 1) CDC_LOG(kUnit, 1, "Warning!! - Reset LR warning. Continue...\n");
      // If the first pass failed, the second is skipped and inherits its result.
      const int r2 = r1 <= 0 ? r1
                              : cdcSetROIBorders(flagTB, 0, I->pEdgeOrigin, I->nEdgeStride, I->pROIOrigin,
                                                 I->nROIStride, W, H, m, extra, R, tb, X, Y);
      if (r1 > 0 && r2 != 1) CDC_LOG(kUnit, 1, "Warning!! - Reset TB warning. Continue...\n");
      if (r1 <= 0 || r2 <= 0) {
        result = r1 <= 0 ? r1 : r2;
        break;
      }
      // One pass that returned 1 is enough for the fill; if both gave a warning, the mask is left
      // unfilled and the run continues.
      if (r1 != 1 && r2 != 1) {
        CDC_LOG(kUnit, 1, "Warning!! - Reset warning. Continue...\n");
      } else {
        CDC_LOG(kUnit, 4, "cdcFillROIBorders\n");
        const int rf = cdcFillROIBorders(241, 0, I->pSmpImageLum, I->nSmpStride, I->pEdgeOrigin, I->nEdgeStride,
                                         I->pROIOrigin, I->nROIStride, extra, W, H, R, hasIR ? 0 : 1, bgVal + 6,
                                         shT, 0, 0, shB);
        if (rf <= 0) {
          result = rf;
          break;
        }
      }
      DebugSaveImage(0x80000005u, I->pROIOrigin, W, H, I->nROIStride, 2, R, R, "OVCDC_BorderROI_CDCS.tif");
    }

    /* 15. Final borders. */
    if (I->nBorderPos_B_Y - I->nBorderPos_T_Y < (int)(R * 1.2)) {
      // The new top and bottom are too close together, so the engine's own come back while the
      // sides can keep their new columns.
      RestoreTopBottom(I, saved);
    } else {
      // The top moves 0.04 inch into the document even when it was not searched, and back out by
      // the shadow if it was. At 200 dpi with shT = 3 that is 8 - 3 = 5 rows down.
      I->nBorderPos_T_Y += (int)(R * 0.04);
      if (doTop) I->nBorderPos_T_Y -= shT;
      if (doBottom) {
        const int change = shB - (int)(R * 0.02);
        // At 200 dpi and shB = 3 the change is 3 - 4 = -1: the border goes up one row and the
        // allowance grows by 0.005 inch.
        I->nBorderPos_B_Y += change;
        I->dBorderShift -= (double)change / R;
      }
    }
    if (nDoCropLeft || nDoCropRight) {
      // Sides less than an inch apart are not believed, and both return to their values on entry.
      if (I->nBorderPos_R_X - I->nBorderPos_L_X < R) {
        RestoreLeftRight(I, saved);
      } else {
        if (nDoCropLeft) I->nBorderPos_L_X += (int)(R * 0.02) - shL;
        if (nDoCropRight) I->nBorderPos_R_X += shR - (int)(R * 0.02);
      }
    }
    result = 1;
  } while (false);

  /* 16. End: the edge map as it came, the buffers back. */
  std::memcpy(I->pEdge, pEdgeBackup, (size_t)edgeSize);
  FreeMemoryInternal(pEdgeBackup);
  CDC_LOG(kUnit, 9, "In: Free memory-pEdgeBackup\n");
  if (pCompBorder != nullptr) {
    FreeMemoryInternal(pCompBorder);
    CDC_LOG(kUnit, 9, "In: Free memory-pCompBorder\n");
  }
  // Result 2 counts here as well, so a too small document also gets its old borders and the flag.
  if (result != 1) {
    wrong = 1;
    RestoreAll(I, saved);
  } else if (storeAngle) {
    // The angle is written last, so a failed run leaves the sheet's angle in place.
    angleLast = theta;
  }
  // Kept for the rear even after a failure, but the angle is marked valid only if it was measured
  // and the run succeeded.
  if (side == 0 && I->DoCropReferFront) {
    I->dCSFrontPocketDistance = pocket;
    I->nCSFrontDocAngleSet = (result == 1 && storeAngle) ? 1 : 0;
    I->dCSFrontDocAngle = I->nCSFrontDocAngleSet ? theta : 0.0;
  }
  if (pocketDistance != nullptr) *pocketDistance = pocket;
  LogBorders(__func__, I);
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  return result;
}

// Turns the borders left by cdcsCSCropDeskew into the final window. Dark cuts, extra crop, limits
// and margin are applied in sample units, then the borders are converted to source pixels and the
// bottom corner is looked for. A rear page that refers to the front skips most of this and mirrors
// the stored result, so the front must have been handled first.
int cdcsSetCSParameters(int nIsRearSide, int IsCarrierSheet, int IsCSInvert, int nIsTwoSides, int erodeMode,
                        const int* pnDoCutSize, int width, int height, double marginInches, int* nRequestHeight) {
  (void)IsCSInvert;
  CDC_LOG(kUnit, 3, "In\n");
  CDCInfo* I = cdcGetCDCInfo();
  const int side = nIsRearSide != 0 ? 1 : 0;
  int& wrong = CDC_SIDE(I, nNoEdge, side);
  const int R = I->SampleResolution;
  const int W = I->SampleWidth, H = I->SampleHeight;
  const int margin = nIsTwoSides ? (int)(R * marginInches) : 0;
  const double theta = CDC_SIDE(I, dAngleLast, side);
  const double s = std::sin(-theta * 0.01745329), c = std::cos(theta * 0.01745329), m = s / c;
  const Borders saved = SaveBorders(I);
  int result = 1;
  int request = 0;
  /* the window's edges stand where the samples' centres do */
  auto toOutput = [&]() { cdcBordersToSource(I, kCDCSampleCentre); };

  if (R <= 0 || W <= 0 || H <= 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    wrong = 1;
    if (nRequestHeight != nullptr) *nRequestHeight = 0;
    CDC_LOG(kUnit, 3, "MSGOut: %d\n", -2);
    return -2;
  }

  if (side == 1 && I->nCSTerminateState == 0 && I->DoCropReferFront) {
    /* The rear takes the front's result, mirrored across the source. The
     * stored values already hold the front's margin; only borders of the
     * rear's own are pushed out by it. */
    if (IsCarrierSheet != 0) {
      const int* f = I->nCSFrontBorderPos; /* T_X, L_X, R_X, B_X, T_Y, L_Y, R_Y, B_Y */
      // Mirroring swaps left and right. With width 5000 and front sides at 300 and 4600, the rear
      // gets 400 and 4700, and the side rows change places in the same way.
      I->nBorderPos_T_X = width - f[0];
      I->nBorderPos_B_X = width - f[3];
      I->nBorderPos_L_X = width - f[2];
      I->nBorderPos_R_X = width - f[1];
      I->nBorderPos_T_Y = f[4];
      I->nBorderPos_B_Y = f[7];
      I->nBorderPos_L_Y = f[6];
      I->nBorderPos_R_Y = f[5];
      request = I->nCSFrontRequestHeight;
      I->dBorderShift = I->dCSFrontBorderShift;
      wrong = I->nNoEdgeA;
    } else {
      toOutput();
      // The borders are in source pixels by now while the margin was worked out in samples, so it
      // is scaled up first.
      const int mx = (int)((float)margin * I->fSmpScaleX);
      I->nBorderPos_T_Y -= mx;
      I->nBorderPos_L_X -= mx;
      I->nBorderPos_R_X += mx;
      I->nBorderPos_B_Y += mx;
    }
  } else {
    bool cutFailed = false;
    if (erodeMode == 3 || erodeMode == 4) {
      CDC_LOG(kUnit, 4, "cdcCutDarkBorder\n");
      int cut[4] = {0, 0, 0, 0};
      const int rc = pnDoCutSize != nullptr ? cdcCutDarkBorder(erodeMode == 4 ? 1 : 0, I, pnDoCutSize, cut, 12, theta)
                                            : -2;
      // The cuts come in the order top, left, right, bottom, and positive values move a border
      // inward. Without a size array this fails with -2.
      if (rc > 0) {
        I->nBorderPos_T_Y += cut[0];
        I->nBorderPos_L_X += cut[1];
        I->nBorderPos_R_X -= cut[2];
        I->nBorderPos_B_Y -= cut[3];
      } else {
        wrong = 1;
        RestoreAll(I, saved);
        // The failing code survives the size checks below, which replace positive results only.
        result = rc;
        cutFailed = true;
      }
    }
    /* height */
    const int Hmin = IsCarrierSheet != 0 ? (int)((float)R * 0.9f) : (int)((float)R * 0.8f);
    const int dxTB = I->nBorderPos_T_X - I->nBorderPos_B_X, dyTB = I->nBorderPos_T_Y - I->nBorderPos_B_Y;
    // Measures the distance between the top and bottom points, so their offset in X counts too.
    const bool heightOk = (int)sqrtf((float)(dxTB * dxTB + dyTB * dyTB)) >= Hmin;
    if (heightOk) {
      const int t = (int)(I->ExtraCropT * R), b = (int)(R * I->ExtraCropB);
      // The extra crop may be negative. It is applied only if the height left is still enough,
      // else both borders stay.
      if ((I->nBorderPos_B_Y + b) - (I->nBorderPos_T_Y - t) >= Hmin) {
        // Each point moves along the tilted normal, and the allowance shrinks as the bottom goes
        // down.
        I->nBorderPos_T_X += Rnd(s * t);
        I->nBorderPos_T_Y -= Rnd(c * t);
        I->nBorderPos_B_X -= Rnd(s * b);
        I->nBorderPos_B_Y += Rnd(c * b);
        I->dBorderShift -= (double)Rnd(c * b) / R;
      }
      if (theta >= 0) {
        // The tilted border line may leave the sample at one end but must still touch its first
        // row at the other. With m = -0.02 and T_X = 800 the top may stand at row -15, no higher.
        // The bottom is limited against the last row in the same way.
        I->nBorderPos_T_Y = std::max(I->nBorderPos_T_Y, Rnd(m * I->nBorderPos_T_X));
        I->nBorderPos_B_Y = std::min(I->nBorderPos_B_Y, Rnd(m * (I->nBorderPos_B_X - W + 1) + H - 1));
      } else {
        I->nBorderPos_T_Y = std::max(I->nBorderPos_T_Y, Rnd(m * (I->nBorderPos_T_X - W + 1)));
        I->nBorderPos_B_Y = std::min(I->nBorderPos_B_Y, Rnd(m * I->nBorderPos_B_X + H - 1));
      }
    }
    /* width */
    const int Wmin = IsCarrierSheet != 0 ? R : (int)((float)R * 0.8f);
    const int dxLR = I->nBorderPos_L_X - I->nBorderPos_R_X, dyLR = I->nBorderPos_L_Y - I->nBorderPos_R_Y;
    const bool widthOk = (int)sqrtf((float)(dxLR * dxLR + dyLR * dyLR)) >= Wmin;
    if (!widthOk) {
      wrong = 1;
      CDC_LOG(kUnit, 1, "Warning!! Too small document.\n");
      // Only the sides are put back when just the width fails; the adjusted top and bottom stay
      // unless they are too close as well.
      if (result > 0) result = 2;
      RestoreLeftRight(I, saved);
      if (!heightOk) RestoreTopBottom(I, saved);
    } else {
      const int l = (int)(R * I->ExtraCropL), r = (int)(R * I->ExtraCropR);
      if ((I->nBorderPos_R_X + r) - (I->nBorderPos_L_X - l) >= Wmin) {
        I->nBorderPos_L_X -= Rnd(c * l);
        I->nBorderPos_L_Y -= Rnd(s * l);
        I->nBorderPos_R_X += Rnd(c * r);
        I->nBorderPos_R_Y += Rnd(s * r);
      }
      if (theta >= 0) {
        // Same limit for the sides, with slope -m per row: the line has to touch the first or last
        // column at one end.
        I->nBorderPos_L_X = std::max(I->nBorderPos_L_X, Rnd(-m * (I->nBorderPos_L_Y - H + 1)));
        I->nBorderPos_R_X = std::min(I->nBorderPos_R_X, Rnd(-m * I->nBorderPos_R_Y + W - 1));
      } else {
        I->nBorderPos_L_X = std::max(I->nBorderPos_L_X, Rnd(-m * I->nBorderPos_L_Y));
        I->nBorderPos_R_X = std::min(I->nBorderPos_R_X, Rnd(-m * (I->nBorderPos_R_Y - H + 1) + W - 1));
      }
      if (!heightOk) {
        wrong = 1;
        CDC_LOG(kUnit, 1, "Warning!! Too small document.\n");
        if (result > 0) result = 2;
        RestoreTopBottom(I, saved);
      } else if (!cutFailed) {
        // Width, height and cut all passed, so the flag is cleared even if cdcsCSCropDeskew had
        // set it.
        wrong = 0;
      }
    }
    /* the two-side margin */
    const int mc = Rnd(c * margin), ms = Rnd(s * margin);
    // The margin is added after the limits, so the window may reach beyond the sample here.
    I->nBorderPos_T_Y -= mc;
    I->nBorderPos_L_X -= mc;
    I->nBorderPos_B_Y += mc;
    I->nBorderPos_R_X += mc;
    I->nBorderPos_T_X += ms;
    I->nBorderPos_R_Y += ms;
    I->nBorderPos_L_Y -= ms;
    I->nBorderPos_B_X -= ms;
    I->dBorderShift -= (double)mc / R;
    // The steps above count in samples and the ones below in source pixels, so nothing may be
    // moved across this call.
    toOutput();
    // Without valid borders no corner is sought, and the requested height stays 0.
    if (wrong == 0) {
      CDC_LOG(kUnit, 4, "cdcFindBottomCorner\n");
      cdcFindBottomCorner(theta, I, &request, width, height);
    }
    if (side == 0 && I->DoCropReferFront) {
      // Stored after margin and conversion, so the rear has only to mirror the values across its
      // width.
      I->nCSFrontBorderPos[0] = I->nBorderPos_T_X;
      I->nCSFrontBorderPos[1] = I->nBorderPos_L_X;
      I->nCSFrontBorderPos[2] = I->nBorderPos_R_X;
      I->nCSFrontBorderPos[3] = I->nBorderPos_B_X;
      I->nCSFrontBorderPos[4] = I->nBorderPos_T_Y;
      I->nCSFrontBorderPos[5] = I->nBorderPos_L_Y;
      I->nCSFrontBorderPos[6] = I->nBorderPos_R_Y;
      I->nCSFrontBorderPos[7] = I->nBorderPos_B_Y;
      I->nCSFrontRequestHeight = request;
      I->dCSFrontBorderShift = I->dBorderShift;
    }
  }
  if (nRequestHeight != nullptr) *nRequestHeight = request;
  CDC_LOG(kUnit, 4, "Out: Deskewing-Angle=%f\n", (double)(float)theta);
  LogBorders(__func__, I);
  CDC_LOG(kUnit, 4, "Out: nRequestHeight=%d\n", request);
  CDC_LOG(kUnit, 3, "MSGOut: %d\n", result);
  return result;
}
