/*
 * cdcflow.cpp - skew and border detection of one detection call
 *
 *   cdcCropDeskew, cdcFindBottomCorner
 *
 * All distances are fixed by the sample resolution r (100 dpi): inch
 * lengths become pixels once, up front, and the border searches get them as
 * integers. Some factors are single-precision constants widened to double
 * (0.8f, 0.9f, ...): their exact values decide truncations such as
 * trunc(0.9f * 100) = 89, so they stay float literals.
 *
 * Carrier-sheet pass (context 1): the borders stay in sample pixels, the
 * edge map is restored after the call (the searches erase parts of it), and
 * nSideBorderWork keeps three copies of the left and right points:
 *   [0..1]  L_X, R_X after the side searches
 *   [2..5]  L_X, L_Y, R_X, R_Y before the bottom search
 *   [6..9]  L_X, L_Y, R_X, R_Y after the bottom search
 *
 * After the bottom search the flow notes whether paper lies below the
 * bottom line found (nDocRunsOffEnd): then the line is where the document
 * leaves the strip, not its edge, and the detection driver asks for lines
 * to look again (on the carrier-sheet context, for a document without a
 * sheet).
 */
#include "cropdeskew/cdcflow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcdarkcut.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcskew.h"
#include "frame/memory.h"
#include "frame/team.h"
#include "frame/tiff.h"

namespace {

const char* const kUnit = "CDCCropping";

/* x + 0.5 truncated toward zero, also for negative x. */
inline int Rnd(double x) { return static_cast<int>(x + 0.5); }
inline int Trunc(double x) { return static_cast<int>(x); }

// Index order shared by found, shadow and cut, and by the px and py arrays handed to
// cdcSetROIBorders. Changing it means changing those arrays with it.
enum { kTop = 0, kLeft = 1, kRight = 2, kBottom = 3 };

/* The configured shadow distance S wins over the measured width m when both
 * point the same way, S reaches further and m is beyond the tolerance. */
int ShadowRule(int S, int m, int tol) {
  // With S = 3 and tol = 1, a measured 1 gives 3, while a measured 0 stays 0. With tol = 0 even an
  // unmeasured border (m = 0) takes S. S = -4 against m = -6 returns -6, because the measurement
  // reaches further.
  if (S > 0 && std::abs(m) < std::abs(S) && m >= tol) return S;
  if (S < 0 && std::abs(m) < std::abs(S) && m <= -tol) return S;
  return m;
}

struct Point {
  int x, y;
};

/* Whether the paper goes on below the bottom border found (sample
 * coordinates, slope t of the skewed lines). A border search stops about a
 * sample outside the paper, so below the bottom line lies backing; where
 * the document runs off the strip's end, the line lies where the strip ends
 * and paper lies below it. Counted: the cells between the side lines, less
 * a margin, from a little below the bottom line down to the strip's last
 * sample row, for not-backing and colour marks (ink on a dark backing is
 * not marked, so text only lowers the count); a third of them marked is
 * paper. When the line lies too close to the strip's end to leave cells
 * below it, the last sample row counts instead, and must be paper all but a
 * tenth of its span. */
bool PaperBelowBottomLine(const CDCInfo* I, double t, int r) {
  const int Ws = I->SampleWidth, Hs = I->SampleHeight;
  const int m = Rnd(0.03 * r);
  // Side lines run at right angles to the top and bottom lines, so x falls by t for each row
  // downward: with t = 0.1, 50 rows below the border point the line lies 5 samples further left.
  // Rounding goes inward before the margin m is added. x0 may end up beyond x1, which leaves the
  // row empty.
  auto lineEnds = [&](int y, int* x0, int* x1) {
    const double xl = I->nBorderPos_L_X - t * (y - I->nBorderPos_L_Y);
    const double xr = I->nBorderPos_R_X - t * (y - I->nBorderPos_R_Y);
    *x0 = std::max(0, static_cast<int>(std::ceil(xl)) + m);
    *x1 = std::min(Ws - 1, static_cast<int>(std::floor(xr)) - m);
  };
  // yl and yr are the heights of the sloped bottom line at the first and last column. The scan
  // starts from the smaller one, so no row under the higher end is missed, and the test inside the
  // loop drops the cells still above the line elsewhere.
  const double yl = I->nBorderPos_B_Y + (0 - I->nBorderPos_B_X) * t;
  const double yr = I->nBorderPos_B_Y + (Ws - 1 - I->nBorderPos_B_X) * t;
  int64_t cells = 0, marked = 0;
  for (int y = std::max(0, static_cast<int>(std::floor(std::min(yl, yr))) + m); y < Hs; ++y) {
    int x0, x1;
    lineEnds(y, &x0, &x1);
    // The row offset is computed in 64 bits so that row times stride cannot overflow int.
    const uint8_t* row = I->pEdgeOrigin + static_cast<int64_t>(y) * I->nEdgeStride;
    for (int x = x0; x <= x1; ++x) {
      if (y < I->nBorderPos_B_Y + (x - I->nBorderPos_B_X) * t + m) continue;
      ++cells;
      if (row[x] & 0x30) ++marked;
    }
  }
  // At 100 dpi 5 cells are enough to decide. The ratio is compared in integers: of 5 cells, 2
  // marked pass (6 >= 5) and 1 does not (3 < 5).
  if (cells >= Rnd(0.05 * r)) return 3 * marked >= cells;
  int x0, x1;
  lineEnds(Hs - 1, &x0, &x1);
  // A last row with less than 0.8 inch between the side lines is too narrow to judge. This also
  // catches an empty or reversed span before it is counted.
  if (x1 - x0 < Trunc(0.8 * r)) return false;
  const uint8_t* row = I->pEdgeOrigin + static_cast<int64_t>(Hs - 1) * I->nEdgeStride;
  marked = 0;
  for (int x = x0; x <= x1; ++x)
    if (row[x] & 0x30) ++marked;
  // A span of 100 samples needs at least 90 marked ones.
  return 10 * marked >= 9 * static_cast<int64_t>(x1 - x0 + 1);
}

/* Intersection of the top border line through T and the left border line
 * through L, both along the skew (sine s, cosine c). */
Point TopLeftCorner(Point T, Point L, double s, double c) {
  // Solves y = T.y + (x - T.x) * t and x = L.x - (y - L.y) * t with t = s / c. Multiplying through
  // by c * c removes the division. Without skew (s = 0, c = 1) the result is simply (L.x, T.y).
  Point p;
  p.x = Trunc(T.x * s * s + L.x * c * c + (L.y - T.y) * s * c);
  p.y = Trunc(T.y * c * c + L.y * s * s + (L.x - T.x) * s * c);
  return p;
}

}  // namespace

// Works out how many more lines are needed to reach the lowest page corner, by intersecting the
// bottom line with the side line that meets it there. dAngle is in degrees, and the border points
// must be in the same pixels as nWidth and nHeight. Angles within 1.5 degrees of zero request
// nothing, which also keeps tb away from zero in the division below.
void cdcFindBottomCorner(double dAngle, CDCInfo* pInfo, int* pnRequestHeight, int nWidth, int nHeight) {
  CDC_LOG(kUnit, 4, "In\n");
  int count = 0;
  if (pInfo && (dAngle >= 1.5 || dAngle <= -1.5)) {
    // tb is the slope of the bottom line, the same tan(-angle) that cdcCropDeskew uses as t. ts is
    // the slope of the side lines at right angles to it.
    const double tb = tan(-dAngle * 0.01745329);
    const double ts = -1.0 / tb;
    // The bottom point moves 25 pixels outward and the side point 10, held inside the image, so
    // that the requested height has some reserve.
    double by = pInfo->nBorderPos_B_Y + 25;
    if (by >= nHeight) by = nHeight - 1;
    double bx, sx, sy;
    // For a positive angle the bottom line climbs toward the right, so the lower left corner is
    // the deepest and the left line is used. For a negative angle it is the lower right corner and
    // the right line.
    if (dAngle > 0) {
      bx = pInfo->nBorderPos_B_X + 25;
      if (bx >= nWidth) bx = nWidth - 1;
      sx = pInfo->nBorderPos_L_X <= 10 ? 0 : pInfo->nBorderPos_L_X - 10;
      sy = pInfo->nBorderPos_L_Y;
    } else {
      bx = pInfo->nBorderPos_B_X <= 25 ? 0 : pInfo->nBorderPos_B_X - 25;
      sx = pInfo->nBorderPos_R_X + 10;
      if (sx >= nWidth) sx = nWidth - 1;
      sy = pInfo->nBorderPos_R_Y;
    }
    // Both lines are written as y = slope * x + offset and x is eliminated. The divisor is tb + 1
    // / tb, which cannot be zero.
    const double y = (tb * (sy - ts * sx) - ts * (by - tb * bx)) / (tb - ts);
    const int iy = Trunc(y);
    if (iy > nHeight) count = iy - nHeight + 2;
  }
  if (pnRequestHeight) *pnRequestHeight = count;
  CDC_LOG(kUnit, 4, "Out\n");
}

// Runs the skew measurement, the four border searches, the optional ROI mask and dark-border cut,
// then the size checks. Each stage narrows what the next one uses: the angle gives s, c and t, the
// side points guide the top and bottom searches, and the shadows found there set the final insets.
// Context 0 leaves the borders in source pixels, context 1 in sample pixels. The result starts at
// 1; 2 means too small a document, and zero or less reports a failed step.
int cdcCropDeskew(int nDoGetBackground, int BackgroundVal, int nContext, int nDetectCornerTop,
                  int nDetectCornerBottom, int nNewBackground, int nIsRearSide, int IsPageMode,
                  double SzEOPGap, int nHasIR, int DoDetectHorizontal, int DoDetectSide,
                  int nDoDetectSideDiff, const int* pnDarkBorderSides, CDCInfo* pInfo,
                  int* plRequestHeight, int nSrcWidth, int nFirstLine, int nEndLine) {
  (void)nFirstLine;
  if (!pInfo) return -10;
  CDCInfo* const I = pInfo;
  const bool rear = nIsRearSide != 0;
  const bool cs = nContext != 0;
  // angleLast and failed are references into pInfo, so assigning them stores the angle and the
  // no-edge flag of the side being processed.
  double& angleLast = rear ? I->dAngleLastB : I->dAngleLastA;
  int& failed = rear ? I->nNoEdgeB : I->nNoEdgeA;

  CDC_LOG(kUnit, 4, "In.\n");
  double angle = 0.0;
  int requestHeight = 0;
  I->dBorderShift = 0.0;
  int found[4] = {0, 0, 0, 0};
  int shadow[4] = {0, 0, 0, 0};
  int result = 1;

  const int r = I->SampleResolution;
  const int Ws = I->SampleWidth;
  const int Hs = I->SampleHeight;

  /* Context constants. */
  const double kLR = cs ? 1.0 : static_cast<double>(0.8f);
  // The float literals matter for the minimum sizes: at 100 dpi kTB truncates to 80 rows on
  // context 0 but to 89 on context 1.
  const double kTB = cs ? static_cast<double>(0.9f) : static_cast<double>(0.8f);
  const double k16 = cs ? 0.2 : static_cast<double>(0.16f);
  const double kSkew = cs ? static_cast<double>(1.45f) : static_cast<double>(1.2f);

  /* Derived values. */
  const int docRows = I->nDocPos_Bottom - I->nDocPos_Top;
  // Integer division makes these whole-inch tests: at 100 dpi 699 rows count as 6 inches and are
  // short, 700 are not. r is validated only inside the do block, hence the r > 0 guards up here.
  const bool isShort = r > 0 && ((Hs / r < 7) || (docRows / r < 6));
  // Without a requested background both flags are false, so dark and bright are not opposites. A
  // value of exactly 96 is dark.
  const bool dark = nDoGetBackground && BackgroundVal <= 96;
  const bool bright = nDoGetBackground && BackgroundVal > 96;
  const double F = isShort ? (dark ? static_cast<double>(0.8f) : static_cast<double>(0.4f)) : kLR;
  const double G = dark ? 1.0 : 0.6;
  const double P = (IsPageMode && nNewBackground) ? 0.32 : 0.4;
  const double hor = DoDetectHorizontal ? 0.4 : 0.25;
  const double kh = (r > 0 && Hs / r < 7) ? 0.4 : 1.0;
  // At 100 dpi the tolerance is 1 sample, and only for a requested background of 64 or darker.
  // Otherwise it is 0, which lets ShadowRule accept any measurement in the right direction, zero
  // included.
  const int tol = (nDoGetBackground && BackgroundVal <= 64) ? Rnd(0.01 * r) : 0;
  // On context 0 at 100 dpi this is 108 samples, or 72 when the document box is under 6 inches
  // high.
  const int skewLength =
      (r > 0 && docRows / r < 6) ? Trunc(kSkew * 0.6 * r) : Trunc(kSkew * 0.9 * r);
  const int E4 = Rnd(0.04 * r), E5 = Rnd(0.05 * r), E6 = Rnd(0.06 * r), E8 = Rnd(0.08 * r);
  const int E12 = Rnd(0.12 * r), E15 = Rnd(0.15 * r), E24 = Rnd(0.24 * r);
  const int E16 = Rnd(k16 * r);
  const int EB = Rnd((nNewBackground ? 1.0 : 0.3) * r);
  // EP, EF and EH multiply a length by the depth E8, both in samples, so they are areas and grow
  // with the square of r. For a long document on context 0 at 100 dpi, EF = 100 * 0.8 * 0.4 * 8 =
  // 256.
  const int EP = Rnd(r * F * P * E8);
  const int EF = Rnd(r * F * 0.4 * E8);
  const int EF12 = Rnd(EF * 0.12);
  // Rescales EF from depth E8 to depth E24: 256 * 24 * 0.6 / 8 gives 461. E8 rounds to 0 when r is
  // 6 or less, and r has not been checked yet, so the division needs its guard.
  const int EX = E8 > 0 ? Rnd(EF * E24 * G / E8) : 0;
  const int ES = std::max(2, Rnd(0.5 * E8));
  const int ES9 = Trunc(ES * 0.9 * kTB * r);
  // With DoDetectHorizontal off, context 0 and 100 dpi this is 160; a strip under 7 inches high
  // reduces it to 64.
  const int EH = Rnd(kh * Rnd(r * hor * E8 * kTB));
  // The gap plus 0.3 inch is added for both ends: a gap of 0.2 at 100 dpi gives M = 100 samples.
  const int M = 2 * Trunc((SzEOPGap + 0.3) * r);
  const int MW = Ws + M;
  const int MH = Hs + M;
  // Q2 and P2 are both 2 at 100 dpi, but one truncates and the other rounds, so they part at other
  // resolutions: r = 140 gives 2 and 3.
  const int Q2 = Trunc(0.02 * r);
  const int N2 = Trunc(-0.02 * r);
  const int P2 = Rnd(0.02 * r);
  /* A border search stops on the outermost sample of the border's edge band
   * (central differences mark the samples on both sides of the paper's
   * edge), about a sample outside the paper: the page's inset is counted
   * from the sample inside it. A shadow measured on the side (its width is
   * negative) already takes that sample in. */
  auto NB = [&](int measuredShadow) { return measuredShadow != 0 ? N2 : N2 - 1; };
  const int ST = Trunc(r * I->ShadowT), SL = Trunc(r * I->ShadowL);
  const int SR = Trunc(r * I->ShadowR), SB = Trunc(r * I->ShadowB);
  const int erode = I->DoErodeDarkBorder;
  // Modes 1, 2 and 5 act through the keep-shadow flags of the searches, while modes 3 and 4 cut
  // the border later with cdcCutDarkBorder.
  const bool erodeRim = erode == 1 || erode == 2 || erode == 5;
  // The side searches keep shadows for any requested background, the top and bottom searches only
  // for a bright one. Outside these cases the configured KeepShadow decides.
  const int kS = (erodeRim || nDoGetBackground) ? 1 : I->KeepShadow;
  const int kT = (erodeRim || bright) ? 1 : I->KeepShadow;
  const int bigE = (bright && DoDetectHorizontal) ? E12 : E4;
  const int notBright = (BackgroundVal <= 96 || !nDoGetBackground) ? 1 : 0;

  /* Front/rear bookkeeping of the referred angle. */
  int keepFront = 0;
  // nHasFrontAngle says that dAngleLastA may stand in for a measurement. A new background
  // invalidates it, except for a rear call with DoDeskewReferFront set, which may still use the
  // front's angle.
  if (!I->DoDeskewReferFront) {
    if (nNewBackground) {
      I->nLastRefSide = 0;
      I->nHasFrontAngle = 0;
    }
  } else if (nNewBackground) {
    I->nLastRefSide = 0;
    keepFront = rear ? 0 : 1;
    if (!rear) I->nHasFrontAngle = 0;
  } else {
    // On an unchanged background a call for the same side as nLastRefSide drops the stored angle,
    // so a rear call keeps it only while nLastRefSide is 0. keepFront lets a front call record a
    // fresh one.
    keepFront = (I->nLastRefSide != 0 && !rear) ? 1 : 0;
    if (!keepFront && (rear ? 1 : 0) == I->nLastRefSide) I->nHasFrontAngle = 0;
  }

  // Both buffers start as null so that the clean-up after the loop can tell which were allocated,
  // whichever step broke out.
  uint8_t* pEdgeBackup = nullptr;
  int* pCompBorder = nullptr;
  double s = 0.0, c = 1.0, t = 0.0;
  bool lrOk = false, tbOk = false;
  int* const work = I->nSideBorderWork;

  // The loop body runs once. A break skips the remaining steps but still reaches the clean-up, the
  // fallback box and the saving of the front borders below, so steps in here must break rather
  // than return.
  do {
    if (Ws < 1 || Hs < 1 || r < 1 || !I->pEdgeOrigin || I->nEdgeStride < 1) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      failed = 1;
      result = -2;
      break;
    }
    if (cs) {
      // A negative plane size would turn into a huge unsigned value, so it is raised to 0 first.
      // The clean-up uses the same bound when it copies the plane back.
      const uint64_t size = static_cast<uint64_t>(std::max(I->nEdgePlaneSize, 0));
      pEdgeBackup = static_cast<uint8_t*>(cdcAllocInternal(nullptr, size));
      if (!pEdgeBackup || !I->pEdge) {
        CDC_LOG(kUnit, 1, "Error!! - MemoryAllocatedSize=%u\n", static_cast<unsigned>(size));
        failed = 1;
        result = -9;
        break;
      }
      std::memcpy(pEdgeBackup, I->pEdge, size);
    }

    /* Skew angle. */
    bool angleFound = false;
    // The other face sees the skew mirrored, hence the negated angle. Clearing the flag makes one
    // front measurement serve a single call.
    if (I->DoDeskewReferFront && I->nHasFrontAngle) {
      angle = -I->dAngleLastA;
      I->nHasFrontAngle = 0;
      angleFound = true;
    } else {
      CDC_LOG(kUnit, 4, "cdcGetSkewedAngle\n");
      angleFound = cdcGetSkewedAngle(DoDetectHorizontal ? 0xF0 : 0xC0, I, Trunc(0.05 * r), &angle, 2,
                                     3, skewLength, 0.1f) > 0;
      if (keepFront) I->nHasFrontAngle = angleFound ? 1 : 0;
    }
    CDC_LOG(kUnit, 4, "Ing: Deskewing-Angle=%f\n", angle);
    if (angleFound) {
      // The sign is turned here: 5 degrees gives t = -0.087. From now on top and bottom lines
      // change by t rows per column, and side lines by -t columns per row.
      s = sin(-angle * 0.01745329);
      c = cos(angle * 0.01745329);
      t = s / c;
    } else {
      // Whatever the failed measurement left in angle is discarded, and s, c and t describe an
      // upright page.
      angle = 0.0;
      s = 0.0;
      t = 0.0;
      c = 1.0;
    }

    // One block holds four runs of per-line offsets: top (Ws), left (Hs), right (Hs) and bottom
    // (Ws). Without an angle they stay zero, so the memset is needed for the searches that read
    // them.
    const uint64_t compCount = 2 * (static_cast<uint64_t>(Ws) + static_cast<uint64_t>(Hs));
    pCompBorder = static_cast<int*>(cdcAllocInternal(nullptr, compCount * sizeof(int)));
    if (!pCompBorder) {
      failed = 1;
      CDC_LOG(kUnit, 1, "Error!! - MemoryAllocatedSize=%u\n",
              static_cast<unsigned>(compCount * sizeof(int)));
      result = -9;
      break;
    }
    std::memset(pCompBorder, 0, compCount * sizeof(int));
    int* const compTop = pCompBorder;
    int* const compLeft = compTop + Ws;
    int* const compRight = compLeft + Hs;
    int* const compBottom = compRight + Hs;

    if (angleFound) {
      CDC_LOG(kUnit, 4, "cdcCompensateRotatedBorder\n");
      const int rc = cdcCompensateRotatedBorder(I->pEdgeOrigin, Ws, Hs, I->nEdgeStride, compTop, compLeft,
                                                compRight, compBottom, angle, 3, Trunc(0.1 * r),
                                                Trunc(0.6 * r));
      // A return of -2 does not stop the flow: it is remembered in result, and the check after the
      // bottom search lets it pass. Other values of zero or less end the detection.
      if (rc <= 0 && rc != -2) {
        failed = 1;
        result = rc;
        break;
      }
      if (rc == -2) result = -2;
    }

    /* Left and right borders: the right sweep beside the left one, its
     * width test after both have returned. */
    const bool skipSides = !DoDetectHorizontal && nDetectCornerTop && nDetectCornerBottom;
    // A rear side that takes over the front's borders needs only its top and left borders to align
    // the corner, so the right search is left out. Its right point is overwritten from the front's
    // borders below.
    const bool skipRight = rear && I->DoCropReferFront && I->nLastRefSide == 0;
    int rl = 1, rr = 1, checkWidth = 0;
    const double dEOP = SzEOPGap;
    // Task 0 handles the left side and task 1 the right, each with its own found and shadow slots,
    // return variable and offset run. Keep them separate when changing the calls, since the two
    // may run at the same time.
    OvParallelForTeam(std::min(2, OvWholeTeam()), 0, 2, 1, [&](int side) {
      if (side == 0) {
        if (skipSides) {
          // With both corners given and no horizontal detection the sides come from the document
          // box, at its mid-height. Their found flags stay 0.
          I->nBorderPos_L_X = I->nDocPos_Left;
          I->nBorderPos_L_Y = (I->nDocPos_Top + I->nDocPos_Bottom) / 2;
        } else {
          CDC_LOG(kUnit, 4, "cdcCroppingLeft\n");
          rl = cdcCroppingLeft(0xF0, 0, I, &found[kLeft], &shadow[kLeft], kS, compLeft, 12, angle, t, 0.1f,
                               dEOP, 0.3, 0.6, MH, ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40);
        }
      } else {
        if (!skipRight) {
          if (skipSides) {
            I->nBorderPos_R_X = I->nDocPos_Right;
            I->nBorderPos_R_Y = (I->nDocPos_Top + I->nDocPos_Bottom) / 2;
          } else {
            CDC_LOG(kUnit, 4, "cdcCroppingRight\n");
            rr = cdcCroppingRightDeferred(0xF0, 0, I, &found[kRight], &shadow[kRight], kS, compRight, 12,
                                          angle, t, 0.1f, dEOP, 0.3, 0.6, MH, ES, ES9, 3, E8, E24, 0, EH,
                                          E8, 2, E4, E4, 18, 16, 40, &checkWidth);
          }
        }
      }
    });
    // This compares both sides, so it has to wait for the end of the parallel section; checkWidth
    // carries over what the right search decided.
    if (!skipRight && !skipSides) cdcCheckRightWidth(I, &found[kRight], &shadow[kRight], checkWidth);
    // Only failures are copied, so a later success does not hide an earlier one. When several
    // searches fail, the last one checked gives the code.
    if (rl <= 0) result = rl;
    if (rr <= 0) result = rr;
    // The top search receives the whole found array, so the side results are noted here for the
    // carrier pass to restore before its bottom search.
    const int foundAfterSidesL = found[kLeft], foundAfterSidesR = found[kRight];

    if (cs) {
      work[0] = I->nBorderPos_L_X;
      work[1] = I->nBorderPos_R_X;
    }
    CDC_LOG(kUnit, 4, "cdcCroppingTop\n");
    const int rt = cdcCroppingTop(0xF0, I, found, shadow, (IsPageMode && !nNewBackground) ? 1 : 0,
                                  I->KeepShadow, kT, nDetectCornerTop, c, t, DoDetectHorizontal, DoDetectSide,
                                  nDoDetectSideDiff, notBright, E4, compTop, 12, MW, 3, EB, E8, E8, 0, EP, E16,
                                  EF12, E24, EX, E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4, 10, 18, 16, 40,
                                  3);
    if (rt <= 0) result = rt;
    // Here the X positions must stay those of the side step, so they are put back; the Y positions
    // remain as the top search left them.
    if (cs && !DoDetectHorizontal && nDetectCornerTop && nDetectCornerBottom) {
      I->nBorderPos_L_X = work[0];
      I->nBorderPos_R_X = work[1];
    }

    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_T_X=%d\n", I->nBorderPos_T_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_T_Y=%d\n", I->nBorderPos_T_Y);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_L_X=%d\n", I->nBorderPos_L_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_L_Y=%d\n", I->nBorderPos_L_Y);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_R_X=%d\n", I->nBorderPos_R_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_R_Y=%d\n", I->nBorderPos_R_Y);

    /* Rear side taking over the front's borders. */
    if (rear && I->DoCropReferFront && I->nLastRefSide == 0) {
      const int Wr = cs ? Ws : nSrcWidth;
      const double sy = cs ? 1.0 : static_cast<double>(I->fSmpScaleY);
      const int* fb = I->nFrontBorderPos; /* T_X, L_X, R_X, B_X, T_Y, L_Y, R_Y, B_Y */
      // Mirroring x swaps the sides, so the rear's left point comes from the front's right one.
      // With Wr = 850, front borders at 100 and 700 become 150 and 750.
      Point mT{Wr - fb[0], fb[4]}, mL{Wr - fb[2], fb[6]}, mR{Wr - fb[1], fb[5]}, mB{Wr - fb[3], fb[7]};
      int dx = 0, dy = 0;
      // If this side found neither a top nor a left border, dx and dy stay 0 and the mirrored
      // front borders are used as they are.
      if (found[kTop] || found[kLeft]) {
        Point T = found[kTop] ? Point{I->nBorderPos_T_X, I->nBorderPos_T_Y} : mT;
        Point L = found[kLeft] ? Point{I->nBorderPos_L_X, I->nBorderPos_L_Y} : mL;
        int STp = ST, SLp = SL;
        if (!I->KeepShadow) {
          STp = ShadowRule(ST, shadow[kTop], tol);
          SLp = L.x > P2 ? ShadowRule(SL, shadow[kLeft], tol) : SL;
        }
        T.y -= NB(shadow[kTop]) + STp;
        L.x -= NB(shadow[kLeft]) + SLp;
        if (!cs) {
          cdcPointToSource(I, &T.x, &T.y, kCDCSampleCentre);
          cdcPointToSource(I, &L.x, &L.y, kCDCSampleCentre);
        }
        if (result > 0) {
          // Both corners use the same skew, so their difference is a plain shift between this side
          // and the mirrored front.
          const Point a = TopLeftCorner(T, L, s, c);
          const Point b = TopLeftCorner(mT, mL, s, c);
          dx = a.x - b.x;
          dy = a.y - b.y;
          // An offset beyond 0.4 inch is taken as a mismatch and dropped, each axis on its own.
          // With a scale of 3 at 100 dpi the limit is 120 pixels, so dx = 121 becomes 0 while dy
          // may still apply.
          if (std::abs(dx) > Rnd(I->fSmpScaleX * 0.4f * r)) dx = 0;
          if (std::abs(dy) > Rnd(I->fSmpScaleY * 0.4f * r)) dy = 0;
        }
      }
      I->nBorderPos_T_X = mT.x + dx;
      I->nBorderPos_T_Y = mT.y + dy;
      I->nBorderPos_L_X = mL.x + dx;
      I->nBorderPos_L_Y = mL.y + dy;
      I->nBorderPos_R_X = mR.x + dx;
      I->nBorderPos_R_Y = mR.y + dy;
      I->nBorderPos_B_X = mB.x + dx;
      I->nBorderPos_B_Y = mB.y + dy;
      // The shift is in inches: dy = 30 source pixels at scale 3 and 100 dpi adds -0.1 to the
      // front's value.
      I->dBorderShift = -dy / (r * sy) + I->dFrontBorderShift;
      if (!cs) {
        CDC_LOG(kUnit, 4, "cdcFindBottomCorner\n");
        cdcFindBottomCorner(angle, I, &requestHeight, nSrcWidth, nEndLine);
      }
      // The front's flag applies here too. If the front found no edges, the fallback below
      // replaces the mirrored borders with the initial box.
      failed = I->nNoEdgeA;
      if (cs) {
        work[6] = I->nBorderPos_L_X;
        work[7] = I->nBorderPos_L_Y;
        work[8] = I->nBorderPos_R_X;
        work[9] = I->nBorderPos_R_Y;
      }
      break;
    }

    /* Edge cleaning near a long end-of-page gap. */
    const double g = SzEOPGap;
    if (g > 0.2 && !IsPageMode) {
      // The limit is the angle at which a line across the strip width rises by the gap less 0.35
      // inch. A 0.6 inch gap at 100 dpi over 850 samples gives about 1.7 degrees; smaller gaps use
      // 1 degree.
      const double lim =
          Trunc((g - 0.35) * r) >= 1 ? atan((g - 0.35) * r / Ws) * 57.2957805 : 1.0;
      // Cleaning starts 0.35 inch below the side point: on the left for a positive angle, on the
      // right for a negative one.
      if (angle > lim) {
        CDC_LOG(kUnit, 4, "cdcRemoveEdgeSide\n");
        cdcRemoveEdgeSide(I->pEdgeOrigin, Ws, Hs, I->nEdgeStride, I->nBorderPos_L_X,
                          I->nBorderPos_L_Y + Trunc(0.35 * r), angle);
      } else if (angle < -lim) {
        CDC_LOG(kUnit, 4, "cdcRemoveEdgeSide\n");
        cdcRemoveEdgeSide(I->pEdgeOrigin, Ws, Hs, I->nEdgeStride, I->nBorderPos_R_X,
                          I->nBorderPos_R_Y + Trunc(0.35 * r), angle);
      }
    }
    const int G1 = Trunc(std::max(g, 0.0) * r);
    int shift;
    if (angle > 0) {
      // x2 is where the left line reaches the strip's end. If that lies right of the middle, the
      // seek column moves right by the difference, at most one inch: x2 = 500 with Ws = 850 gives
      // a shift of 75.
      const int x2 = Rnd(Rnd(I->nBorderPos_L_X + I->nBorderPos_L_Y * t) - Hs * t);
      shift = std::min(std::max(x2 - Ws / 2, 0), r);
    } else {
      const int x2 = Rnd(Rnd((Ws - 1 - I->nBorderPos_R_X) + I->nBorderPos_R_Y * t) - Hs * t);
      const int v = (Ws - 1) - x2;
      shift = std::max(std::min(v - Ws / 2, 0), -r);
    }
    // At 100 dpi strips of up to 601 samples keep the seek column in the middle.
    if (Trunc(3.0 * r) >= Ws / 2) shift = 0;
    int gapLines = 0;
    // Page mode takes the whole gap. Otherwise 0.35 inch is held back, and gaps of 0.4 inch or
    // less are left alone.
    if (IsPageMode)
      gapLines = G1;
    else if (g > 0.4)
      gapLines = Trunc((g - 0.35) * r);
    if (gapLines > 0) {
      // gapLines above zero implies G1 >= 1, so m cannot go negative.
      const int m = std::min(Trunc(0.3 * r), G1 - 1);
      CDC_LOG(kUnit, 4, "cdcSeekAndRemoveEdgeBottom\n");
      cdcSeekAndRemoveEdgeBottom(I->pEdgeOrigin, Ws, Hs, I->nEdgeStride, Ws / 2 + shift, Hs - gapLines, G1,
                                 12, angle, m, std::min(m, 4), 4);
    }

    /* Carrier pass: the bottom search starts from the side points of the
     * side searches, not from what the top search traced. */
    int foundTopL = 0, foundTopR = 0, shadowTopL = 0, shadowTopR = 0;
    if (cs) {
      // The points, flags and shadows after the top search are set aside here, because the merge
      // after the bottom search needs both versions.
      work[2] = I->nBorderPos_L_X;
      work[3] = I->nBorderPos_L_Y;
      work[4] = I->nBorderPos_R_X;
      work[5] = I->nBorderPos_R_Y;
      I->nBorderPos_L_X = work[0];
      I->nBorderPos_R_X = work[1];
      foundTopL = found[kLeft];
      foundTopR = found[kRight];
      shadowTopL = shadow[kLeft];
      shadowTopR = shadow[kRight];
      found[kLeft] = foundAfterSidesL;
      found[kRight] = foundAfterSidesR;
    }

    CDC_LOG(kUnit, 4, "cdcCroppingBottom\n");
    const int rb = cdcCroppingBottom(0xF0, I, found, shadow, I->KeepShadow, kT, nDetectCornerBottom,
                                     DoDetectHorizontal, c, t, SzEOPGap, 0.3, DoDetectSide, nDoDetectSideDiff,
                                     notBright, E4, compBottom, 12, MW, 3, E8, E8, 0, EF, E16, EF12, E24, EX,
                                     E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4, 10, 18, 16, 40, 3);
    if (rb <= 0) result = rb;
    // The paper test is bounded by the side lines, so it is run only when both were found. The
    // flag is only ever set here; when the test fails it keeps the value it had before the call.
    if (found[kLeft] && found[kRight] && PaperBelowBottomLine(I, t, r)) {
      I->nDocRunsOffEnd = 1;
      I->dRunOffAngle = angle;
      // These points are still in sample pixels, taken before the shadow insets, the dark-border
      // cut and the conversion to source pixels.
      const int pts[6] = {I->nBorderPos_T_X, I->nBorderPos_T_Y, I->nBorderPos_L_X,
                          I->nBorderPos_L_Y, I->nBorderPos_R_X, I->nBorderPos_R_Y};
      std::memcpy(I->nRunOffBorder, pts, sizeof(pts));
    }

    if (cs) {
      work[6] = I->nBorderPos_L_X;
      work[7] = I->nBorderPos_L_Y;
      work[8] = I->nBorderPos_R_X;
      work[9] = I->nBorderPos_R_Y;
      /* left */
      if (foundTopL && found[kLeft]) {
        const int v = work[2] - Rnd((I->nBorderPos_L_Y - work[3]) * t);
        if (!DoDetectHorizontal || I->nBorderPos_L_X > v) I->nBorderPos_L_X = v;
      } else if (foundTopL) {
        found[kLeft] = foundTopL;
        shadow[kLeft] = shadowTopL;
        I->nBorderPos_L_X = work[2];
      } else if (!found[kLeft]) {
        // Neither search found the side, so the position held before the bottom search stands. A
        // side found only by the bottom search keeps that search's point.
        I->nBorderPos_L_X = work[2];
        found[kLeft] = 0;
      }
      /* right */
      if (foundTopR && found[kRight]) {
        const int v = work[4] - Rnd((I->nBorderPos_R_Y - work[5]) * t);
        if (!DoDetectHorizontal || I->nBorderPos_R_X < v) I->nBorderPos_R_X = v;
      } else if (foundTopR) {
        found[kRight] = foundTopR;
        shadow[kRight] = shadowTopR;
        I->nBorderPos_R_X = work[4];
      } else if (!found[kRight]) {
        I->nBorderPos_R_X = work[4];
        found[kRight] = 0;
      }
    }
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_B_X=%d\n", I->nBorderPos_B_X);
    CDC_LOG(kUnit, 4, "Ing: Cropping-Info->nBorderPos_B_Y=%d\n", I->nBorderPos_B_Y);

    /* Shadow distances. */
    int STp = ST, SLp = SL, SRp = SR, SBp = SB;
    // A side border within 2 samples (at 100 dpi) of the strip's edge keeps the configured
    // distance, since the measured shadow is only consulted beyond that.
    if (!I->KeepShadow) {
      STp = ShadowRule(ST, shadow[kTop], tol);
      SBp = ShadowRule(SB, shadow[kBottom], tol);
      SLp = I->nBorderPos_L_X > P2 ? ShadowRule(SL, shadow[kLeft], tol) : SL;
      SRp = Ws - I->nBorderPos_R_X > P2 ? ShadowRule(SR, shadow[kRight], tol) : SR;
    }

    if (result <= 0 && result != -2) {
      failed = 1;
      break;
    }

    /* Mask of the background switch. */
    if (I->DoSwitchBackgroundNow && I->pEdgeOrigin && I->nEdgeStride > 0 && I->pROIOrigin &&
        I->nROIStride > 0) {
      const int px[4] = {I->nBorderPos_T_X, I->nBorderPos_L_X, I->nBorderPos_R_X, I->nBorderPos_B_X};
      const int py[4] = {I->nBorderPos_T_Y, I->nBorderPos_L_Y, I->nBorderPos_R_Y, I->nBorderPos_B_Y};
      const double near = nHasIR ? 0.0 : 0.02;
      // A return of 1 goes on to fill the mask, zero or less fails, and any other value only warns
      // and resets result to 1 without filling.
      const int rroi = cdcSetROIBorders(0xF0, 0, I->pEdgeOrigin, I->nEdgeStride, I->pROIOrigin, I->nROIStride,
                                        Ws, Hs, t, near, r, found, px, py);
      if (rroi <= 0) {
        failed = 1;
        result = rroi;
      } else if (rroi == 1) {
        const int rf = cdcFillROIBorders(0xF0, 0, I->pSmpImageLum, I->nSmpStride, I->pEdgeOrigin,
                                         I->nEdgeStride, I->pROIOrigin, I->nROIStride, near, Ws, Hs, r,
                                         nHasIR ? 0 : 1, BackgroundVal + 6, STp, 0, 0, SBp);
        if (rf <= 0) {
          failed = 1;
          result = rf;
        }
      } else {
        CDC_LOG(kUnit, 1, "Warning!! - Reset warning. Continue...\n");
        result = 1;
      }
      if (I->pROIOrigin && I->nROIStride > 0)
        DebugSaveImage(0x80000005u, I->pROIOrigin, Ws, Hs + I->SmpHeightMemDiff, I->nROIStride, 2, r, r,
                       "OVCDC_BorderROI.tif");
      if (result <= 0) break;
    }

    /* Dark-border cut. */
    if (erode == 3 || erode == 4) {
      CDC_LOG(kUnit, 4, "cdcCutDarkBorder\n");
      int cut[4] = {0, 0, 0, 0};
      const int rc = cdcCutDarkBorder(erode == 4 ? 1 : 0, I, pnDarkBorderSides, cut, 12, angle);
      // The cut's return replaces result entirely, including a -2 carried along from the border
      // compensation.
      result = rc;
      if (rc <= 0) {
        failed = 1;
        break;
      }
      // Positive cut values move every border inward. The carrier copies follow in X, so that they
      // still describe the same sides.
      I->nBorderPos_T_Y += cut[kTop];
      I->nBorderPos_L_X += cut[kLeft];
      I->nBorderPos_R_X -= cut[kRight];
      I->nBorderPos_B_Y -= cut[kBottom];
      if (cs) {
        work[0] += cut[kLeft];
        work[2] += cut[kLeft];
        work[6] += cut[kLeft];
        work[1] -= cut[kRight];
        work[4] -= cut[kRight];
        work[8] -= cut[kRight];
      }
    }

    /* Size checks and the final borders. */
    I->dBorderShift = 0.0;
    {
      const int dxTB = I->nBorderPos_T_X - I->nBorderPos_B_X;
      const int dyTB = I->nBorderPos_T_Y - I->nBorderPos_B_Y;
      const float d = sqrtf(static_cast<float>(dyTB * dyTB + dxTB * dxTB));
      // The distance is measured between the two border points before insets are applied. tbOk and
      // lrOk are judged separately, so one pair can be kept while the other falls back.
      if (Trunc(d) >= Trunc(kTB * r)) {
        tbOk = true;
        // NB is negative and moves the border inward, a positive shadow distance moves it outward.
        // At 100 dpi without any shadow, B_Y 900 becomes 897, T_Y 50 becomes 53 and the shift is
        // 0.03 inch.
        I->nBorderPos_B_Y = I->nBorderPos_B_Y + NB(shadow[kBottom]) + SBp;
        I->nBorderPos_T_Y = I->nBorderPos_T_Y - NB(shadow[kTop]) - STp;
        I->dBorderShift = -static_cast<double>(NB(shadow[kBottom]) + SBp) / r;
        if (!cs) {
          const int ETp = Trunc(r * I->ExtraCropT), EBp = Trunc(r * I->ExtraCropB);
          // Negative extras shrink the page, so both are applied together only if the minimum
          // height remains. The points move along the page's own vertical, (-s, c) for the bottom,
          // rather than straight down.
          if ((EBp + I->nBorderPos_B_Y) - (I->nBorderPos_T_Y - ETp) >= Trunc(kTB * r)) {
            I->nBorderPos_B_Y += Rnd(EBp * c);
            I->nBorderPos_B_X -= Rnd(EBp * s);
            I->nBorderPos_T_X += Rnd(ETp * s);
            I->nBorderPos_T_Y -= Rnd(ETp * c);
            I->dBorderShift -= static_cast<double>(Rnd(EBp * c)) / r;
          }
          // A skewed line may pass beyond the strip at one end but not leave it altogether. For
          // angle >= 0 the top line may rise no higher than corner (0, 0) and the bottom line sink
          // no lower than (Ws - 1, Hs - 1); negative angles use the other two corners.
          if (angle >= 0) {
            I->nBorderPos_T_Y = std::max(I->nBorderPos_T_Y, Rnd(I->nBorderPos_T_X * t));
            I->nBorderPos_B_Y =
                std::min(I->nBorderPos_B_Y, Rnd((Hs - 1) + (I->nBorderPos_B_X - (Ws - 1)) * t));
          } else {
            I->nBorderPos_T_Y = std::max(I->nBorderPos_T_Y, Rnd((I->nBorderPos_T_X - (Ws - 1)) * t));
            I->nBorderPos_B_Y = std::min(I->nBorderPos_B_Y, Rnd((Hs - 1) + I->nBorderPos_B_X * t));
          }
          // Conversion comes last, since the clamps above work with sample sizes.
          cdcPointToSource(I, &I->nBorderPos_T_X, &I->nBorderPos_T_Y, kCDCSampleCentre);
          cdcPointToSource(I, &I->nBorderPos_B_X, &I->nBorderPos_B_Y, kCDCSampleCentre);
        }
      }
    }
    {
      const int dxLR = I->nBorderPos_L_X - I->nBorderPos_R_X;
      const int dyLR = I->nBorderPos_L_Y - I->nBorderPos_R_Y;
      const float d = sqrtf(static_cast<float>(dyLR * dyLR + dxLR * dxLR));
      if (Trunc(d) >= Trunc(r * kLR)) {
        lrOk = true;
        // A border lying within Q2 of the strip's edge gets no inset.
        if (I->nBorderPos_L_X >= Q2) I->nBorderPos_L_X -= NB(shadow[kLeft]);
        if (I->nBorderPos_R_X < Ws - Q2) I->nBorderPos_R_X += NB(shadow[kRight]);
        if (!cs) {
          I->nBorderPos_L_X -= SLp;
          I->nBorderPos_R_X += SRp;
          const int ELp = Trunc(r * I->ExtraCropL), ERp = Trunc(r * I->ExtraCropR);
          // The same all-or-nothing rule as for top and bottom, here along the page's horizontal
          // (c, s).
          if ((ERp + I->nBorderPos_R_X) - (I->nBorderPos_L_X - ELp) >= Trunc(r * kLR)) {
            I->nBorderPos_L_X -= Rnd(ELp * c);
            I->nBorderPos_L_Y -= Rnd(ELp * s);
            I->nBorderPos_R_X += Rnd(ERp * c);
            I->nBorderPos_R_Y += Rnd(ERp * s);
          }
          // For angle >= 0 the left line is held at corner (0, Hs - 1) and the right line at (Ws -
          // 1, 0), the ends where each would leave the strip last.
          if (angle >= 0) {
            I->nBorderPos_L_X = std::max(I->nBorderPos_L_X, Rnd((I->nBorderPos_L_Y - (Hs - 1)) * (-t)));
            I->nBorderPos_R_X = std::min(I->nBorderPos_R_X, Rnd((Ws - 1) + I->nBorderPos_R_Y * (-t)));
          } else {
            I->nBorderPos_L_X = std::max(I->nBorderPos_L_X, Rnd(I->nBorderPos_L_Y * (-t)));
            I->nBorderPos_R_X =
                std::min(I->nBorderPos_R_X, Rnd((Ws - 1) + (I->nBorderPos_R_Y - (Hs - 1)) * (-t)));
          }
          cdcPointToSource(I, &I->nBorderPos_L_X, &I->nBorderPos_L_Y, kCDCSampleCentre);
          cdcPointToSource(I, &I->nBorderPos_R_X, &I->nBorderPos_R_Y, kCDCSampleCentre);
        } else {
          // Each saved copy is tested by its own position, so copies of one side may get different
          // insets and shadow distances.
          for (int k : {0, 2, 6})
            if (work[k] >= Q2) work[k] -= NB(shadow[kLeft]);
          for (int k : {1, 4, 8})
            if (work[k] < Ws - Q2) work[k] += NB(shadow[kRight]);
          I->nBorderPos_L_X -= SLp;
          I->nBorderPos_R_X += SRp;
          for (int k : {0, 2, 6}) work[k] -= work[k] > P2 ? SLp : SL;
          for (int k : {1, 4, 8}) work[k] += Ws - work[k] > P2 ? SRp : SR;
        }
      }
    }
    // Only now are all points in source pixels, which the corner calculation needs on context 0.
    if (tbOk && lrOk) {
      if (!cs) {
        CDC_LOG(kUnit, 4, "cdcFindBottomCorner\n");
        cdcFindBottomCorner(angle, I, &requestHeight, nSrcWidth, nEndLine);
      }
      failed = 0;
    } else {
      failed = 1;
      result = 2;
      CDC_LOG(kUnit, 1, "Warning!! Too small document.\n");
    }
  } while (false);

  /* Clean-up. */
  if (cs && pEdgeBackup && I->pEdge)
    std::memcpy(I->pEdge, pEdgeBackup, static_cast<size_t>(std::max(I->nEdgePlaneSize, 0)));
  if (pEdgeBackup) {
    CDC_LOG(kUnit, 9, "In: Free memory-pEdgeBackup=%p\n", static_cast<void*>(pEdgeBackup));
    FreeMemoryInternal(pEdgeBackup);
  }
  // Stored on each way out of the loop, then overwritten with 0 if the fallback applies.
  angleLast = angle;
  if (pCompBorder) {
    CDC_LOG(kUnit, 9, "In: Free memory-pCompBorder=%p\n", static_cast<void*>(pCompBorder));
    FreeMemoryInternal(pCompBorder);
  }

  /* Fallback to the initial box. */
  if (failed) {
    // Only the pair that failed its check is replaced. The box is in sample pixels, so context 0
    // scales it up, while the carrier pass scales the source sizes down instead: 3300 lines at
    // scale 3 give a middle row of 550.
    if (!lrOk) {
      if (!cs) {
        I->nBorderPos_L_X = Trunc(I->nDocPos_Left * I->fSmpScaleX);
        I->nBorderPos_R_X = Trunc(I->nDocPos_Right * I->fSmpScaleX);
        I->nBorderPos_L_Y = I->nBorderPos_R_Y = nEndLine / 2;
      } else {
        I->nBorderPos_L_X = I->nDocPos_Left;
        I->nBorderPos_R_X = I->nDocPos_Right;
        I->nBorderPos_L_Y = I->nBorderPos_R_Y = I->fSmpScaleY != 0 ? Trunc(nEndLine / I->fSmpScaleY * 0.5) : 0;
        // The copies get the fallback box too, so that they do not keep positions from a rejected
        // search.
        for (int k : {0, 2, 6}) work[k] = I->nBorderPos_L_X;
        for (int k : {1, 4, 8}) work[k] = I->nBorderPos_R_X;
        work[3] = work[5] = work[7] = work[9] = I->nBorderPos_L_Y;
      }
    }
    if (!tbOk) {
      I->dBorderShift = 0.0;
      if (!cs) {
        I->nBorderPos_T_X = I->nBorderPos_B_X = nSrcWidth / 2;
        I->nBorderPos_T_Y = Trunc(I->nDocPos_Top * I->fSmpScaleY);
        I->nBorderPos_B_Y = Trunc(I->nDocPos_Bottom * I->fSmpScaleY);
      } else {
        I->nBorderPos_T_Y = I->nDocPos_Top;
        I->nBorderPos_B_Y = I->nDocPos_Bottom;
        I->nBorderPos_T_X = I->nBorderPos_B_X = I->fSmpScaleX != 0 ? Trunc(nSrcWidth / I->fSmpScaleX * 0.5) : 0;
      }
    }
    // The box is upright, so the angle found must not be applied to it, and no extra lines are
    // requested.
    angle = 0.0;
    angleLast = 0.0;
    requestHeight = 0;
    // The mask belongs to the rejected borders. It is freed and its pointers and stride cleared,
    // so that nothing can read it afterwards.
    if (I->pROI) {
      CDC_LOG(kUnit, 9, "In: Free memory-pInfo->pROI=%p\n", static_cast<void*>(I->pROI));
      FreeMemoryInternal(I->pROI);
    }
    I->pROI = nullptr;
    I->pROIOrigin = nullptr;
    I->nROIStride = 0;
  }
  if (plRequestHeight) *plRequestHeight = requestHeight;

  // Saved after the fallback, so the rear side receives the final front borders. The order is X of
  // top, left, right, bottom, then Y in the same order, as the rear takeover above reads them.
  if (!rear && I->DoCropReferFront) {
    I->nFrontBorderPos[0] = I->nBorderPos_T_X;
    I->nFrontBorderPos[1] = I->nBorderPos_L_X;
    I->nFrontBorderPos[2] = I->nBorderPos_R_X;
    I->nFrontBorderPos[3] = I->nBorderPos_B_X;
    I->nFrontBorderPos[4] = I->nBorderPos_T_Y;
    I->nFrontBorderPos[5] = I->nBorderPos_L_Y;
    I->nFrontBorderPos[6] = I->nBorderPos_R_Y;
    I->nFrontBorderPos[7] = I->nBorderPos_B_Y;
    I->nFrontRequestHeight = requestHeight;
    I->dFrontBorderShift = I->dBorderShift;
  }

  CDC_LOG(kUnit, 4, "Out: Deskewing-Angle=%f\n", angle);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_T_X=%d\n", I->nBorderPos_T_X);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_T_Y=%d\n", I->nBorderPos_T_Y);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_L_X=%d\n", I->nBorderPos_L_X);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_L_Y=%d\n", I->nBorderPos_L_Y);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_R_X=%d\n", I->nBorderPos_R_X);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_R_Y=%d\n", I->nBorderPos_R_Y);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_B_X=%d\n", I->nBorderPos_B_X);
  CDC_LOG(kUnit, 4, "Out: Cropping-Info->nBorderPos_B_Y=%d\n", I->nBorderPos_B_Y);
  CDC_LOG(kUnit, 4, "Out: RequestHeightLast=%d\n", requestHeight);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}
