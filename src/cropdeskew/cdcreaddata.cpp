/*
 * cdcreaddata.cpp - output window, output images and backing compensation
 *
 *   Window        cdcGetOutputImageSize
 *   Output        cdcGetOutputImage, cdcGetOutputImageWithBgSwitch
 *   Backing       cdcBgCompensation
 *
 * The deskewed frame: for an angle a (degrees) with r = a * 0.01745329,
 * sn = sin(-r) and cs = cos(r), a strip point (x, y) lies at
 * x' = cs x + sn y, y' = cs y - sn x. The output walk goes the other way in
 * Q11 fixed point: each deskewed pixel (x', y') of the window reads the
 * source at X = x' Qc - y' Qs, Y = y' Qc + x' Qs (Qc, Qs the Q11 cosine and
 * sine), with 7-bit bilinear weights and one shift by 14.
 *
 * The virtual source is a table of row addresses from -E to L + N: the E
 * carried rows above the strip, the L strip rows, the N requested rows below
 * it and one repeated last row, so that the lower neighbour of every row
 * exists. Nothing is copied together; absent blocks repeat their neighbour.
 * Column reads go through a column map with margins on both sides, which
 * also redirects bad sensor columns to their neighbours.
 *
 * Every walked pixel is computed on its own, so the render splits freely
 * over rows; only the repaint noise (rand()) depends on the thread count.
 */
#include "cropdeskew/cdcreaddata.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "background/bgppipeline.h"
#include "carriersheet/cdcsstate.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "cropdeskew/cdcparallel.h"
#include "cropdeskew/cdcresize.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/turnkernels.h"

namespace {

const char* const kUnit = "CDCReadData";

/* Owner of a block from cdcAllocInternal; frees on every path. */
struct CdcFree {
  void operator()(void* p) const { FreeMemoryInternal(p); }
};
template <class T>
using CdcBuf = std::unique_ptr<T, CdcFree>;

/* count elements of T, or null when the size does not fit below 4 GiB. */
template <class T>
T* CdcAllocArray(int64_t count, uint64_t* pBytes) {
  // A zero count still asks for one element, so an empty request gives a real block and null keeps
  // a single meaning, failure. The byte size is stored before any check, which lets the caller log
  // how much was wanted when the allocation fails.
  const uint64_t bytes = count <= 0 ? uint64_t(sizeof(T)) : uint64_t(count) * sizeof(T);
  *pBytes = bytes;
  if (count < 0 || bytes >= UINT64_C(0xFFFFFFFF)) return nullptr;
  return static_cast<T*>(cdcAllocInternal(nullptr, bytes));
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

/* Window coordinates beyond this cannot be walked in 32-bit Q11. */
const int kMaxWindowCoord = 1 << 18;

}  // namespace

/* ------------------------------------------------------------------------ */
/*                          Output window and size                           */
/* ------------------------------------------------------------------------ */

int cdcGetOutputImageSize(int nIsRearSide, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                          CDCOutputInfo* pOut, int lOrientationAngle, int nWidth, int nHeight,
                          int* pnOutWidth, int* pnOutHeight) {
  // Turns the four border points into a window in the deskewed frame, then chooses one of four
  // shapes from DoCrop and DoDeskew. It must run before an output call, which reads the window,
  // the output size, the orientation and the angle it leaves in pOut. With no usable document it
  // still fills in a complete window for the whole strip and returns 102, so rendering can go on.
  CDC_LOG(kUnit, 4, "In\n");
  if (!pIn || !pInfo || !pDoc || !pOut || nWidth < 0 || nHeight < 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const int side = nIsRearSide;
  // These are references into the records of the side, so resetting the angle or raising the
  // no-edge flag below stays visible to the later calls.
  double& dAngleLast = CDC_SIDE(pInfo, dAngleLast, side);
  int& nNoEdge = CDC_SIDE(pInfo, nNoEdge, side);
  double& dOutAngle = CDC_SIDE(pOut, dOutAngle, side);
  int& nBottomLeftPos = CDC_SIDE(pInfo, nLastImageBottomLeftPos, side);
  int& nBottomPos = CDC_SIDE(pInfo, nLastImageBottomPos, side);
  const double dMargin = CDC_SIDE(pInfo, dIDCardMargin, side);
  const int XRes = pIn->XResolution;
  const int YRes = pIn->YResolution;

  /* Orientation: 45 rounds up to 90, 315..359 go back to 0. */
  int turn = lOrientationAngle % 360;
  // The remainder of a negative angle is negative in C++, for example -90 stays -90; adding 360
  // gives 270 and keeps the table index below within 0..7.
  if (turn < 0) turn += 360;
  // The index is the angle divided by 45, so each quarter turn covers two entries: 44 gives index
  // 0 and no turn, 45 gives index 1 and 90, 134 gives index 2 and still 90, 135 gives index 3 and
  // 180.
  static const int kTurn[8] = {0, 90, 90, 180, 180, 270, 270, 0};
  pOut->nOrientation = kTurn[turn / 45];
  const bool upright = pOut->nOrientation == 0 || pOut->nOrientation == 180;

  int mx = 0, my = 0;
  // The margin scales with the resolution of each axis and is rounded: 0.1 at a resolution of 300
  // gives 30 pixels. It is applied at the very end, after the size checks, so it cannot rescue a
  // window that is too small.
  if (dMargin > 0) {
    mx = (int)(dMargin * XRes + 0.5);
    my = (int)(dMargin * YRes + 0.5);
  }

  // Without deskew, an angle this close to zero is treated as none, which makes the crop-only box
  // below equal to the document's own box. The zero is written back to the side's record.
  if (!pInfo->DoDeskew && dAngleLast > -0.04 && dAngleLast < 0.04) dAngleLast = 0;

  const int T = std::max(0, pIn->nTopLinesCarried);
  /* The whole strip with its carried lines must still be an int. */
  const int wholeHeight = int64_t(nHeight) + T > INT32_MAX ? INT32_MAX : nHeight + T;

  // A page must reach 0.8 of the resolution on each output side: at 300 that is 240 pixels.
  // Anything smaller, or above 65535, is not accepted as a document.
  const int minW = (int)((float)XRes * 0.8f);
  const int minH = (int)((float)YRes * 0.8f);
  auto sizeFails = [&](int64_t w, int64_t h) { return w < minW || w > 65535 || h < minH || h > 65535; };

  // Takes a size along the frame's axes and stores it along the output's axes; a quarter turn
  // makes the frame's height the output's width.
  auto setSize = [&](int64_t w, int64_t h) {
    if (upright) {
      pOut->OutWidth = (int)w;
      pOut->OutHeight = (int)h;
    } else {
      pOut->OutWidth = (int)h;
      pOut->OutHeight = (int)w;
    }
  };
  // The fallback window: no rotation, all strip columns, and rows from the carried lines above the
  // strip (negative positions) to its end. It serves the no-document case, a call with neither
  // crop nor deskew, and windows whose size fails the check.
  auto wholeStrip = [&]() {
    dOutAngle = 0;
    pOut->CropPosY_Beg = -T;
    pOut->CropPosY_End = nHeight;
    pOut->CropPosX_Beg = 0;
    pOut->CropPosX_End = nWidth;
    setSize(nWidth, wholeHeight);
  };

  int result = 1;
  bool noDocument = nNoEdge != 0;
  if (!noDocument) {
    const double a = dAngleLast;
    pDoc->dDocAngle = a;
    const double r = a * 0.01745329;
    const double sn = sin(-r), cs = cos(r);
    const int TopX = pInfo->nBorderPos_T_X, TopY = pInfo->nBorderPos_T_Y;
    const int LeftX = pInfo->nBorderPos_L_X, LeftY = pInfo->nBorderPos_L_Y;
    const int RightX = pInfo->nBorderPos_R_X, RightY = pInfo->nBorderPos_R_Y;
    const int BottomX = pInfo->nBorderPos_B_X, BottomY = pInfo->nBorderPos_B_Y;
    /* The window's sides in the deskewed frame, each rounded to the nearest
     * pixel: truncating them would pull the whole window up and to the left
     * by half a pixel on every turned page. */
    auto nearest = [](double v) { return (int)std::floor(v + 0.5); };
    // One point per side is enough, because a side of the document is a line of constant x' or y'
    // in the deskewed frame. Here the top and bottom points give the y' limits, and the left and
    // right points give the x' limits.
    const int Y0 = nearest(cs * TopY - sn * TopX);
    const int Y1 = nearest(cs * BottomY - sn * BottomX);
    const int X0 = nearest(cs * LeftX + sn * LeftY);
    const int X1 = nearest(cs * RightX + sn * RightY);
    pDoc->nDocHeight = Y1 - Y0;
    pDoc->nDocWidth = X1 - X0;
    const int Wp = upright ? pDoc->nDocWidth : pDoc->nDocHeight;
    const int Hp = upright ? pDoc->nDocHeight : pDoc->nDocWidth;
    // The flag is raised through the reference into pInfo, so a page of unusable size is from here
    // on the same as one without edges: it takes the whole-strip path and the result is 102.
    if (sizeFails(Wp, Hp)) nNoEdge = 1;
    const double sn2 = sn * sn, cs2 = cs * cs, sc = sn * cs;
    // This is the frame corner (X0, Y0) turned back into strip coordinates, x = cs X0 - sn Y0 and
    // y = cs Y0 + sn X0, with the border points put in directly so that the rounding of X0 and Y0
    // does not enter. The rectangle test of the background switch measures from this point.
    pDoc->nDocCornerX = (int)(TopX * sn2 + LeftX * cs2 + (LeftY - TopY) * sc);
    pDoc->nDocCornerY = (int)(TopY * cs2 + LeftY * sn2 + (LeftX - TopX) * sc);
    noDocument = nNoEdge != 0;

    if (!noDocument) {
      // The window for crop with deskew is written first; the branches for the other modes
      // overwrite it. The bottom positions below are derived from Y1 and X1 whichever mode
      // follows.
      dOutAngle = a;
      pOut->CropPosY_Beg = Y0;
      pOut->CropPosY_End = Y1;
      pOut->CropPosX_Beg = X0;
      pOut->CropPosX_End = X1;
      pOut->OutWidth = Wp;
      pOut->OutHeight = Hp;

      /* Where the bottom edge leaves the strip, from the bottom-right corner. */
      const double sn_b = sin(-r), cs_b = cos(r), tn_b = tan(r);
      // The bottom-right frame corner (X1, Y1) is turned back into the strip with the inverse
      // rotation.
      const int yBR = (int)(cs_b * Y1 + sn_b * X1);
      const int xBR = (int)(cs_b * X1 - sn_b * Y1);
      // Along the bottom edge y changes by -tan(r) per column, so going back xBR columns to column
      // 0 adds xBR * tan(r). The result is the row where the edge's line meets the strip's left
      // border.
      nBottomLeftPos = (int)(yBR + xBR * tn_b + 0.5);
      // The lowest corner is wanted. For a positive angle sn_b is negative and the edge drops
      // towards the left, so the bottom-left corner is lower by the page width times the sine;
      // otherwise the bottom-right corner is taken.
      nBottomPos = a > 0 ? (int)(yBR - pDoc->nDocWidth * sn_b + 0.5) : yBR;
      // Both positions are re-based from the strip's start to its end, plus the border shift in
      // rows. With 1000 rows, a resolution of 300 and a shift of 0.25, row 980 becomes 980 + 75 -
      // 1000 = 55.
      const int toEnd = (int)(YRes * pInfo->dBorderShift) - nHeight;
      nBottomLeftPos += toEnd;
      nBottomPos += toEnd;

      if (pInfo->DoCrop && pInfo->DoDeskew) {
        double longer;
        // The output sides are compared in units of resolution rather than pixels. After a quarter
        // turn the output's width runs along the frame's y axis, so the two resolutions change
        // places.
        if (upright)
          longer = pOut->OutWidth > pOut->OutHeight ? (double)pOut->OutWidth / XRes : (double)pOut->OutHeight / YRes;
        else
          longer = pOut->OutWidth > pOut->OutHeight ? (double)pOut->OutWidth / YRes : (double)pOut->OutHeight / XRes;
        if (longer < pInfo->dExtraCropCompensationDocMax) {
          // Widens the crop of a document shorter than the limit on all four sides. Dividing by
          // the cosine makes the extra grow slightly with the skew; at angle 0, a resolution of
          // 300 and a compensation of 0.02 it is 6 pixels per side.
          const int ex = (int)(XRes * pInfo->dExtraCropCompensation / cs + 0.5);
          const int ey = (int)(YRes * pInfo->dExtraCropCompensation / cs + 0.5);
          pOut->CropPosX_Beg -= ex;
          pOut->CropPosX_End += ex;
          pOut->CropPosY_Beg -= ey;
          pOut->CropPosY_End += ey;
          /* The frame's X extent is the output's height when it is turned. */
          pOut->OutWidth += 2 * (upright ? ex : ey);
          pOut->OutHeight += 2 * (upright ? ey : ex);
        }
      } else if (pInfo->DoDeskew) {
        // Deskew without crop keeps the whole strip: the window is the box around the strip's four
        // turned corners. The sign of the angle decides which corner is the outermost one on each
        // side. Carried rows above the strip are not counted in this box.
        dOutAngle = a;
        if (a < 0) {
          pOut->CropPosY_Beg = (int)(-sn * nWidth);
          pOut->CropPosY_End = (int)(cs * nHeight);
          pOut->CropPosX_Beg = 0;
          pOut->CropPosX_End = (int)(cs * nWidth + sn * nHeight);
        } else {
          pOut->CropPosY_Beg = 0;
          pOut->CropPosY_End = (int)(cs * nHeight - sn * nWidth);
          pOut->CropPosX_Beg = (int)(sn * nHeight);
          pOut->CropPosX_End = (int)(cs * nWidth);
        }
        const int64_t w = int64_t(pOut->CropPosX_End) - pOut->CropPosX_Beg;
        const int64_t h = int64_t(pOut->CropPosY_End) - pOut->CropPosY_Beg;
        // If the turned strip does not fit the limits, the plain strip goes out unrotated instead.
        // The result stays 1 and the document's measured size and corner are kept.
        if (sizeFails(upright ? w : h, upright ? h : w))
          wholeStrip();
        else
          setSize(w, h);
      } else if (pInfo->DoCrop) {
        // Crop without deskew takes the upright box around the tilted document: the frame corners
        // are turned back into the strip and the outermost one is used on each side. With a <= 0
        // the sine is not negative, so the top comes from (X0, Y0) and the left from (X0, Y1).
        dOutAngle = 0;
        if (a <= 0) {
          pOut->CropPosY_Beg = (int)(cs * Y0 + sn * X0);
          pOut->CropPosY_End = (int)(cs * Y1 + sn * X1);
          pOut->CropPosX_Beg = (int)(cs * X0 - sn * Y1);
          pOut->CropPosX_End = (int)(cs * X1 - sn * Y0);
        } else {
          pOut->CropPosY_Beg = (int)(cs * Y0 + sn * X1);
          pOut->CropPosY_End = (int)(cs * Y1 + sn * X0);
          pOut->CropPosX_Beg = (int)(cs * X0 - sn * Y0);
          pOut->CropPosX_End = (int)(cs * X1 - sn * Y1);
        }
        // Keeps the box to pixels that exist; the top may go up to the carried rows at -T, but not
        // beyond.
        if (pInfo->nDoCropWithinImage) {
          pOut->CropPosX_Beg = std::max(pOut->CropPosX_Beg, 0);
          pOut->CropPosX_End = std::min(pOut->CropPosX_End, nWidth);
          pOut->CropPosY_Beg = std::max(pOut->CropPosY_Beg, -T);
          pOut->CropPosY_End = std::min(pOut->CropPosY_End, nHeight);
        }
        // While the backing is being measured, the window may not reach up into the carried rows.
        if (pIn->nMeasureBackingNow) pOut->CropPosY_Beg = std::max(pOut->CropPosY_Beg, 0);
        const int64_t w = int64_t(pOut->CropPosX_End) - pOut->CropPosX_Beg;
        const int64_t h = int64_t(pOut->CropPosY_End) - pOut->CropPosY_Beg;
        if (sizeFails(upright ? w : h, upright ? h : w))
          wholeStrip();
        else
          setSize(w, h);
      } else {
        wholeStrip();
      }
    }
  }

  // Everything derived from the angle or the border is reset, so that later calls do not work with
  // the geometry of a page that was rejected. The recorded document becomes the whole strip,
  // carried lines included.
  if (noDocument) {
    dAngleLast = 0;
    pDoc->dDocAngle = 0;
    dOutAngle = 0;
    pDoc->nDocCornerX = 0;
    pDoc->nDocCornerY = 0;
    wholeStrip();
    pDoc->nDocWidth = nWidth;
    pDoc->nDocHeight = wholeHeight;
    nBottomLeftPos = 0;
    nBottomPos = 0;
    pInfo->dBorderShift = 0;
    CDC_LOG(kUnit, 1, "Warning!! No edge.\n");
    result = 102;
  }

  /* The identity-card margin goes on in the deskewed frame; the output's
   * sides follow the frame's axes through the turn. */
  pOut->CropPosY_Beg -= my;
  pOut->CropPosY_End += my;
  pOut->CropPosX_Beg -= mx;
  pOut->CropPosX_End += mx;
  pOut->OutWidth += 2 * (upright ? mx : my);
  pOut->OutHeight += 2 * (upright ? my : mx);
  if (pnOutWidth) *pnOutWidth = pOut->OutWidth;
  if (pnOutHeight) *pnOutHeight = pOut->OutHeight;

  CDC_LOG(kUnit, 4, "Out: CropPosY_Beg=%d\n", pOut->CropPosY_Beg);
  CDC_LOG(kUnit, 4, "Out: CropPosY_End=%d\n", pOut->CropPosY_End);
  CDC_LOG(kUnit, 4, "Out: CropPosX_Beg=%d\n", pOut->CropPosX_Beg);
  CDC_LOG(kUnit, 4, "Out: CropPosX_End=%d\n", pOut->CropPosX_End);
  CDC_LOG(kUnit, 4, "Out: OutWidth=%d\n", pOut->OutWidth);
  CDC_LOG(kUnit, 4, "Out: OutHeight=%d\n", pOut->OutHeight);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}

/* ------------------------------------------------------------------------ */
/*                               Output images                               */
/* ------------------------------------------------------------------------ */

namespace {

/* How a pixel inside the virtual source is judged in switch-background mode. */
enum ClassifyKind { kClassNone = 0, kClassRegion, kClassLinePair, kClassRect };

/* Everything the walk needs, fixed before the parallel region. */
struct RenderPlan {
  /* virtual source: entries of row 0 and column 0 */
  const uint8_t* const* rows;
  const uint8_t* const* irRows;
  int E, LN;  /* rows -E .. LN - 1 are inside; row LN repeats LN - 1 */
  int W;
  int sc;     /* bytes per source pixel */
  int sR, sG, sB;
  // Valid from -margin to W - 1 + margin, so reading the entry right of the last column needs no
  // check.
  const int32_t* map;
  int margin;         /* entries of the map left of column 0 and right of W - 1 */
  // Indexed like rows, from -E. Zero leaves the row alone, a positive flag applies the column's
  // shift as it is, and a negative one carries an extra shift in its low seven bits.
  const int8_t* rowFlag;
  // Right shift per source column: 0 means no correction, and from 8 on the correction vanishes
  // for 8-bit values.
  const uint8_t* colShift;
  bool shading;
  /* output */
  uint8_t* dst;
  int64_t dstBpl;
  int dc;
  int dR, dG, dB, dX; /* dX: the fourth byte, -1 without one */
  // One byte per output pixel, OW bytes per line: 0 outside the source or classified as backing, 1
  // walked but looking like dark backing, 255 otherwise. Null when no mask is wanted or its
  // allocation failed.
  uint8_t* mask;
  uint8_t* ir;
  int64_t irBpl;
  bool irPlane;       /* the side has IR rows (read by the mask) */
  int OW, OH, orient;
  int xBeg, yBeg, walkW, walkH;
  // Q11 factors: 2048 stands for 1.
  int Qs, Qc;
  uint8_t pad[3];
  bool darkKnown;
  int bgVal, bgDiff;
  /* switch-background classification */
  ClassifyKind kind;
  const uint8_t* const* roiRows; /* S + 1 rows */
  // S counts the usable sample rows. qx and qy are the inverse sample scales in Q11, fx12 the
  // horizontal one in Q12, and scaleOrigin is the sample row that strip row 0 falls on.
  int S, sampleW, scaleOrigin, qx, qy, fx12;
  const uint8_t* edge;
  int64_t edgeStride;
  const int* line1;
  const int* line2;
  int lpStep, lpCount, lpVote, lpSide;
  int cornerX, cornerY, docW, docH, rds, rdc;
};

/* Output placement of walked row v: start offset and step per u. */
inline void Placement(int orient, int OW, int OH, int64_t bpl, int bytes, int v, int64_t* pStart,
                      int64_t* pStep) {
  // A walked row becomes an output row, or an output column for quarter turns. At 90 with OW =
  // 100, row 0 fills column 99 from top to bottom and row 1 fills column 98, which is a clockwise
  // turn; at 270, row 0 fills column 0 from the bottom up. The same function places image, mask
  // and IR, so the three stay aligned.
  switch (orient) {
    case 180:
      *pStart = int64_t(OH - 1 - v) * bpl + int64_t(OW - 1) * bytes;
      *pStep = -bytes;
      break;
    case 90:
      *pStart = int64_t(OW - 1 - v) * bytes;
      *pStep = bpl;
      break;
    case 270:
      *pStart = int64_t(OH - 1) * bpl + int64_t(v) * bytes;
      *pStep = -bpl;
      break;
    default:
      *pStart = int64_t(v) * bpl;
      *pStep = bytes;
      break;
  }
}

// The weights add up to 2047, one less than the shift divides by, so the sum cannot pass 255; pure
// white comes out as 254.
inline int LumOf(int R, int G, int B) { return (612 * R + 1202 * G + 233 * B) >> 11; }

inline void WritePad(const RenderPlan& P, uint8_t* o) {
  if (P.dc == 1) {
    o[0] = P.pad[0];
  } else {
    o[P.dR] = P.pad[0];
    o[P.dG] = P.pad[1];
    o[P.dB] = P.pad[2];
    if (P.dX >= 0) o[P.dX] = 0;
  }
}

/* Source luminance (or gray) of row y, column j, for the line-pair vote. */
inline int SourceValue(const RenderPlan& P, const uint8_t* row, int j) {
  const uint8_t* p = row + int64_t(j) * P.sc;
  if (P.sc == 1) return p[0];
  return LumOf(p[P.sR], p[P.sG], p[P.sB]);
}

// A value counts as backing when it is closer than bgDiff to either of the two reference values of
// its source column j. Pass the mapped column here, so that value and reference belong to the same
// sensor column.
inline bool BackingLike(const RenderPlan& P, int v, int j) {
  return std::abs(P.line1[j] - v) < P.bgDiff || std::abs(P.line2[j] - v) < P.bgDiff;
}

/* Document (true) or backing, for a pixel inside the virtual source. */
inline bool IsDocument(const RenderPlan& P, int x0, int y0) {
  switch (P.kind) {
    case kClassRegion: {
      // Strip positions are scaled down to the mask: with a scale of 3, qy is 683 and row 300
      // gives (300 * 683) >> 11 = 100. Row S is allowed by the clamp because the row table holds
      // one more entry that repeats the last row; carried rows above the mask use row 0.
      int64_t rs = P.scaleOrigin + ((int64_t(y0) * P.qy) >> 11);
      int64_t cs = (int64_t(x0) * P.fx12) >> 12;
      rs = std::clamp<int64_t>(rs, 0, P.S);
      cs = std::clamp<int64_t>(cs, 0, P.sampleW - 1);
      return P.roiRows[rs][cs] != 0;
    }
    case kClassLinePair: {
      const int64_t ys = P.scaleOrigin + ((int64_t(y0) * P.qy) >> 11);
      const int64_t xq = int64_t(x0) * P.qx;
      const int64_t xs = xq >> 11;
      // Positions above or beside the sample planes have no edge data and count as backing.
      if (ys < 0 || xq < 0 || xs >= P.sampleW) return false;
      const uint8_t* row = P.rows[y0];
      // Below the sampled rows there is no edge plane to ask, so the full-resolution pixel is
      // compared with the backing itself; unlike it, the pixel is document at once.
      if (ys >= P.S) {
        const int j = P.map[x0];
        if (!BackingLike(P, SourceValue(P, row, j), j)) return true;
      } else if (P.edge[ys * P.edgeStride + xs] != 0) {
        return true;
      }
      // Without an edge at the pixel the neighbourhood decides: up to lpCount samples to each side
      // in the same row, lpStep columns apart, are counted when they look like backing.
      int a = 0, b = 0;
      for (int k = 1; k <= P.lpCount; ++k) {
        /* Past the map's margins the edge columns repeat anyway. */
        const int64_t reach = int64_t(k) * P.lpStep;
        const int jr = P.map[std::min<int64_t>(x0 + reach, int64_t(P.W) + P.margin - 1)];
        if (BackingLike(P, SourceValue(P, row, jr), jr)) ++a;
        const int jl = P.map[std::max<int64_t>(x0 - reach, -int64_t(P.margin))];
        if (BackingLike(P, SourceValue(P, row, jl), jl)) ++b;
      }
      // The pixel itself counts as one backing vote. It is document only if the total stays below
      // lpVote and neither side reaches lpSide on its own, so a backing stretch on one side is
      // enough to call it backing.
      const int n = P.lpCount < 1 ? 1 : a + b + 1;
      return n < P.lpVote && a < P.lpSide && b < P.lpSide;
    }
    case kClassRect: {
      // The offset from the document's corner is turned into the document's own axes, giving the
      // distance along its width (p) and height (q) in Q11. The sign is tested before the shift,
      // and the far sides are exclusive.
      const int64_t dx = int64_t(x0) - P.cornerX, dy = int64_t(y0) - P.cornerY;
      const int64_t p = P.rdc * dx + P.rds * dy;
      const int64_t q = P.rdc * dy - P.rds * dx;
      return p >= 0 && (p >> 11) < P.docW && q >= 0 && (q >> 11) < P.docH;
    }
    default:
      return true;
  }
}

/* Renders walked row v; returns true when a pixel outside (or backing) was met. */
template <bool kGray, bool kClassify>
bool RenderRow(const RenderPlan& P, int v) {
  int64_t o, os, m = 0, ms = 0, i = 0, is = 0;
  Placement(P.orient, P.OW, P.OH, P.dstBpl, P.dc, v, &o, &os);
  if (P.mask) Placement(P.orient, P.OW, P.OH, P.OW, 1, v, &m, &ms);
  if (P.ir) Placement(P.orient, P.OW, P.OH, P.irBpl, 1, v, &i, &is);
  const int y = P.yBeg + v;
  int x = P.xBeg;
  // Window start and extent are each limited to 2^18, so a coordinate stays within 2^19 and the
  // Q11 sums below fit a 32-bit int.
  int X = x * P.Qc - y * P.Qs;
  int Y = y * P.Qc + x * P.Qs;
  bool outside = false;
  // Stepping one pixel to the right adds (Qc, Qs) to the source position. These are exact integer
  // additions, so the positions equal those worked out directly from x and y in WalkedOutside and
  // PreparePlainRow.
  for (int u = 0; u < P.walkW; ++u, X += P.Qc, Y += P.Qs, o += os, m += ms, i += is) {
    const int x0 = X >> 11;
    const int y0 = Y >> 11;
    uint8_t* out = P.dst + o;
    // The test lets y0 reach LN - 1 and x0 reach W - 1; the interpolation then reads row LN and
    // map entry W, which both exist as repeats. Skipped pixels keep mask value 0 and IR value 255
    // from the fills made before the walk.
    if (X < 0 || x0 >= P.W || y0 < -P.E || y0 >= P.LN) {
      WritePad(P, out);
      outside = true;
      continue;
    }
    if (kClassify) {
      // The IR sample is copied before the classification, so a pixel judged to be backing loses
      // its colour but keeps its IR reading.
      if (P.ir) P.ir[i] = P.irRows[y0][x0];
      if (!IsDocument(P, x0, y0)) {
        WritePad(P, out);
        outside = true;
        continue;
      }
    }
    // The top seven of the eleven fraction bits become the weight: X = 5000 gives x0 = 2 and fx =
    // 312 - 256 = 56, which is 56/128 of the way to the next column.
    const int fx = (X >> 4) - x0 * 128;
    const int fy = (Y >> 4) - y0 * 128;
    const int gx = 128 - fx, gy = 128 - fy;
    const uint8_t* r0 = P.rows[y0];
    const uint8_t* r1 = P.rows[y0 + 1];
    const int64_t c0 = int64_t(P.map[x0]) * P.sc;
    const int64_t c1 = int64_t(P.map[x0 + 1]) * P.sc;
    int R, G, B;
    // The horizontal and vertical weights each add up to 128, so the products carry a factor of
    // 128 * 128 = 2^14. One shift at the end removes it, and the result stays within the range of
    // the four source values.
    if (kGray) {
      R = ((gx * r1[c0] + fx * r1[c1]) * fy + gy * (gx * r0[c0] + fx * r0[c1])) >> 14;
      G = B = R;
    } else {
      const int a = P.sR, b = P.sG, c = P.sB;
      R = ((gx * r1[c0 + a] + fx * r1[c1 + a]) * fy + gy * (gx * r0[c0 + a] + fx * r0[c1 + a])) >> 14;
      G = ((gx * r1[c0 + b] + fx * r1[c1 + b]) * fy + gy * (gx * r0[c0 + b] + fx * r0[c1 + b])) >> 14;
      B = ((gx * r1[c0 + c] + fx * r1[c1 + c]) * fy + gy * (gx * r0[c0 + c] + fx * r0[c1 + c])) >> 14;
    }
    if (P.shading) {
      // The correction is taken from the nearest source pixel, not blended, hence the half-pixel
      // 1024 before the shift. Rounding can step onto row LN, which has no correction of its own,
      // so the row is clamped; column W is covered by the map's margin.
      const int fr = std::clamp((Y + 1024) >> 11, -P.E, P.LN - 1);
      const int ry = P.rowFlag[fr];
      if (ry != 0) {
        int k = P.colShift[P.map[(X + 1024) >> 11]];
        if (k != 0) {
          // For a negative flag the low seven bits are added to the column's shift: a flag of -126
          // holds 2, so a column shift of 3 becomes 5 and the correction drops from 1/8 to 1/32.
          // At 8 nothing is taken off.
          if (ry < 0) k = k < 8 ? std::min(k + (ry & 127), 8) : 8;
          if (k < 8) {
            if (P.dc == 1) {
              // Takes off the fraction 1/2^k: 200 with k = 3 becomes 175.
              R -= R >> k;
            } else {
              // The amount comes from the luminance and is the same for all three channels, so the
              // pixel darkens while the differences between channels stay, unless one reaches 0.
              const int d = LumOf(R, G, B) >> k;
              R = std::max(R - d, 0);
              G = std::max(G - d, 0);
              B = std::max(B - d, 0);
            }
          }
        }
      }
    }
    if (P.dc == 1) {
      out[0] = uint8_t(R);
    } else {
      out[P.dR] = uint8_t(R);
      out[P.dG] = uint8_t(G);
      out[P.dB] = uint8_t(B);
      if (P.dX >= 0) out[P.dX] = 0;
    }
    if (!kClassify && P.ir) P.ir[i] = P.irRows[y0][x0];
    if (P.mask) {
      uint8_t mv = 255;
      if (P.darkKnown) {
        // Without an IR plane the reading counts as 0, which passes the limit, and the luminance
        // alone decides.
        const int irv = P.irPlane ? P.irRows[y0][x0] : 0;
        const int val = P.dc == 1 ? R : LumOf(R, G, B);
        // Only worked out for a known dark backing: a high IR reading, or a value closer than
        // bgDiff to the backing, marks the pixel 1. It must not become 0, because the repaint
        // takes 0 as pad.
        mv = (irv <= 175 && std::abs(val - P.bgVal) >= P.bgDiff) ? 255 : 1;
      }
      P.mask[m] = mv;
    }
  }
  return outside;
}

/* The common case without mask, IR, shading, bad columns or classification:
 * the same arithmetic with the pixel sizes fixed and the column map implied.
 * The source positions of a row lie on a line, so the pixels inside the
 * source form one run; the pixels before and after it take the pad colour,
 * and the run goes through the SIMD kernel (into a scratch line first where
 * the output column or order is turned). */
struct PlainRow {
  int64_t o, os; /* output offset of pixel 0, step per pixel */
  int X0, Y0;    /* source position of pixel 0 */
  int a, b;      /* the run inside the source */
};

template <int kDc>
PlainRow PreparePlainRow(const RenderPlan& P, int v) {
  PlainRow r;
  Placement(P.orient, P.OW, P.OH, P.dstBpl, kDc, v, &r.o, &r.os);
  const int y = P.yBeg + v;
  const int x = P.xBeg;
  const int Qc = P.Qc, Qs = P.Qs;
  r.X0 = x * Qc - y * Qs;
  r.Y0 = y * Qc + x * Qs;
  const int W = P.W, top = -P.E, LN = P.LN;
  /* Each of the four bounds holds on a prefix or a suffix of the row (the
   * positions are linear in u), so the pixels inside form one run, found by
   * halving on each bound instead of a test per pad pixel. */
  const int n = P.walkW;
  int a = 0, b = n;
  // Narrows [a, b) by one bound. If the bound holds at both ends of the row it holds everywhere
  // and nothing changes; if it fails at both ends the row has no inside pixel, since a condition
  // linear in u cannot turn true and then false again.
  auto clip = [&](auto holds) {
    if (n <= 0) return;
    const bool first = holds(0), last = holds(n - 1);
    if (first && last) return;
    if (!first && !last) {
      a = n;
      b = n;
      return;
    }
    int lo = 0, hi = n - 1; /* holds(lo) == first, holds(hi) == last */
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      (holds(mid) == first ? lo : hi) = mid;
    }
    // The halving ends with hi as the first pixel in the state of the row's end. If the bound held
    // at the start, hi is the first pixel outside: in a row of 10 holding for 0..6, hi = 7 becomes
    // the end of the run. Otherwise hi is the first pixel inside and becomes its start.
    if (first)
      b = std::min(b, hi);
    else
      a = std::max(a, hi);
  };
  // Together these four are the inside test of RenderRow; both must agree, or the plain path and
  // the general path would pad different pixels.
  clip([&](int u) { return r.X0 + u * Qc >= 0; });
  clip([&](int u) { return ((r.X0 + u * Qc) >> 11) < W; });
  clip([&](int u) { return ((r.Y0 + u * Qs) >> 11) >= top; });
  clip([&](int u) { return ((r.Y0 + u * Qs) >> 11) < LN; });
  // Bounds that exclude each other leave an empty run. Setting both ends to n lets the first pad
  // loop fill the whole row and the second none.
  if (a >= b) a = b = n;
  r.a = a;
  r.b = b;
  for (int u = 0; u < r.a; ++u) WritePad(P, P.dst + r.o + u * r.os);
  for (int u = r.b; u < P.walkW; ++u) WritePad(P, P.dst + r.o + u * r.os);
  return r;
}

/* Rows go out in small chunks to whichever thread is free: on a busy machine
 * a thread may be woken late or share its core, and a fixed share per thread
 * would make the whole walk wait for it. Each row is computed on its own, so
 * the order does not change a byte. */
template <class RowFn>
bool RenderRows(const RenderPlan& P, RowFn row) {
  // Threads only ever set the flag and it is read after the parallel loop, so relaxed stores are
  // enough.
  std::atomic<bool> outside{false};
  OvParallelForTeam(OvWholeTeam(), 0, P.walkH, 8, [&](int v) {
    if (row(P, v)) outside.store(true, std::memory_order_relaxed);
  });
  return outside.load();
}

/* One walked row: the pads, then the run through the kernel. */
template <int kSc, int kDc>
bool RenderRowPlain(const RenderPlan& P, const int* pick, int v) {
  const PlainRow r = PreparePlainRow<kDc>(P, v);
  if (r.b > r.a) {
    const int n = r.b - r.a;
    // The kernel starts at the first pixel inside the source, so its position is moved on by r.a
    // steps.
    const int Xa = r.X0 + r.a * P.Qc, Ya = r.Y0 + r.a * P.Qs;
    uint8_t* first = P.dst + r.o + int64_t(r.a) * r.os;
    // A step equal to the pixel size means the run lies in the output as contiguous, ascending
    // pixels, so the kernel can write there directly.
    if (r.os == kDc) {
      OVTurnBilinearRun(P.rows, P.W, kSc, Xa, Ya, P.Qc, P.Qs, n, pick, kDc, first);
    } else {
      // One scratch line per thread, kept between rows and enlarged when a run needs more. The
      // finished pixels are then scattered with the turned step, which may be negative or a whole
      // output line.
      thread_local std::vector<uint8_t> line;
      if (line.size() < size_t(n) * kDc) line.resize(size_t(n) * kDc);
      OVTurnBilinearRun(P.rows, P.W, kSc, Xa, Ya, P.Qc, P.Qs, n, pick, kDc, line.data());
      for (int u = 0; u < n; ++u) memcpy(first + u * r.os, line.data() + int64_t(u) * kDc, kDc);
    }
  }
  return r.a > 0 || r.b < P.walkW;
}

template <int kSc, int kDc>
bool RenderAllPlainT(const RenderPlan& P) {
  // Maps each output byte to the source byte it is made from. With a gray source all entries stay
  // 0, so every colour channel reads the one gray byte; -1 marks the fourth output byte, which has
  // no source.
  int pick[4] = {0, 0, 0, 0};
  if (kSc > 1) {
    pick[P.dR] = P.sR;
    pick[P.dG] = P.sG;
    pick[P.dB] = P.sB;
  }
  if (kDc == 4) pick[P.dX] = -1;
  return RenderRows(P, [&pick](const RenderPlan& Q, int v) { return RenderRowPlain<kSc, kDc>(Q, pick, v); });
}

template <bool kGray, bool kClassify>
bool RenderAll(const RenderPlan& P) {
  return RenderRows(P, RenderRow<kGray, kClassify>);
}

bool RenderAllPlain(const RenderPlan& P) {
  // The two digits are source and output channels, 13 being gray to three channels. OutputImage
  // rejects other combinations beforehand, so what reaches the default is four channels to four.
  switch (P.sc * 10 + P.dc) {
    case 11: return RenderAllPlainT<1, 1>(P);
    case 13: return RenderAllPlainT<1, 3>(P);
    case 14: return RenderAllPlainT<1, 4>(P);
    case 33: return RenderAllPlainT<3, 3>(P);
    case 34: return RenderAllPlainT<3, 4>(P);
    case 43: return RenderAllPlainT<4, 3>(P);
    default: return RenderAllPlainT<4, 4>(P);
  }
}

/* The arguments shared by both output calls. */
struct OutputArgs {
  CDCBgInfo* pBg;
  CDCInputInfo* pIn;
  CDCInfo* pInfo;
  CDCDocInfo* pDoc;
  CDCOutputInfo* pOut;
  unsigned char** pSrc;
  unsigned char* pDst;
  int lBitsPerChannel, nSrcChannels, lSrcChannelSeq, nDstChannels, lDstChannelSeq;
  int lSrcWidth, lSrcHeight, lSrcBytesPerLine, lDstBytesPerLine;
  unsigned char* pbyDstImagePadVal;
  int* pnDoPadDocBGColor;
  unsigned char* pIRSrc;
  unsigned char* pIRDst;
  int lIRSrcBytesPerLine, lIRDstBytesPerLine;
  unsigned char* pbyIRDstImagePadVal;
};

/* Pixels of the walk whose source lies outside the virtual source. */
inline bool WalkedOutside(const RenderPlan& P, int u, int v) {
  // The inside test of RenderRow for a single pixel, inverted. The repaint uses it to find the
  // padded pixels again without needing a mask, so a change to either test must be made in both.
  const int x = P.xBeg + u, y = P.yBeg + v;
  const int X = x * P.Qc - y * P.Qs;
  const int Y = y * P.Qc + x * P.Qs;
  const int x0 = X >> 11, y0 = Y >> 11;
  return X < 0 || x0 >= P.W || y0 < -P.E || y0 >= P.LN;
}

/* The sample planes, edge maps and region mask were made for the strip only;
 * the switch-background output first extends them over the requested rows
 * below it, as far as the spare sample rows reach. A failed step only warns:
 * rendering goes on with the sample state as it was. Returns whether an IR
 * step ran (the region refresh then looks at edges only). */
void ExtendSampleBelow(const OutputArgs& A, const char* fn, bool region, const uint8_t* pNext,
                       const uint8_t* pNextIR, int N, const int* comp, int* pS) {
#define RD_LOG(level, fmt, ...) CDC_LOG_AS(kUnit, level, fn, fmt __VA_OPT__(, ) __VA_ARGS__)
  CDCBgInfo* pBg = A.pBg;
  CDCInputInfo* pIn = A.pIn;
  CDCInfo* I = A.pInfo;
  const int side = pIn->nIsRearSide;
  auto warn = [&]() { RD_LOG(1, "Warning!! - Can't get the line pairs background info of bottom image.\n"); };

  int sw = 0, Rn = 0, Rn2 = 0, carried = 0;
  if (cdcGetResizeInfo(A.lSrcWidth, N, N, 0, &sw, &Rn, &Rn2, &carried, I->fSmpScaleX, I->fSmpScaleY) != 1) {
    warn();
    return;
  }
  // The planes have a limited number of spare rows after the strip's part, so fewer rows than
  // requested may be added. Having none is not a failure, and the function leaves without a
  // warning.
  const int Rs = std::min(I->SmpHeightExtra, Rn);
  if (Rs <= 0) return;
  const int SW = I->SampleWidth, SH = I->SampleHeight;
  const int cl = I->nSmpCutLeft, Wp = SW - cl - I->nSmpCutRight;
  // The writes below go to row SH and beyond, and start cl columns in, so planes, strides and cuts
  // must be usable before any pointer is formed.
  if (!I->pSmpImageOrg || !I->pSmpImageLum || !I->pEdgeOrigin || SW < 1 || SH < 0 || I->nSmpStride < SW ||
      I->nEdgeStride < SW || I->SmpHeightMemDiff < 0 || cl < 0 || Wp < 1) {
    warn();
    return;
  }
  const int64_t so = int64_t(SH) * I->nSmpStride;
  // The column map is handed on only if it covers the full source width; a narrower one would be
  // read past its end.
  const bool mapCovers = pIn->pPOIPos && pIn->nPOIWidth >= A.lSrcWidth;
  const uint16_t* map = mapCovers ? reinterpret_cast<const uint16_t*>(pIn->pPOIPos) : nullptr;
  int r = cdcResizeFromTwoInputs(0, nullptr, pNext, map, I->pSmpImageOrg + so, I->pSmpImageLum + so, nullptr, comp,
                                 I->fSmpScaleX, I->fSmpScaleY, 1, nullptr, nullptr, nullptr, nullptr,
                                 CDC_SIDE(pBg, backgroundWBCbStep, side), CDC_SIDE(pBg, backgroundWBCrStep, side), 8,
                                 A.nSrcChannels, A.lSrcChannelSeq, A.lSrcWidth, 0, N, A.lSrcBytesPerLine, SW, Rs,
                                 I->nSmpStride, 100);
  if (r <= 0) {
    warn();
    return;
  }

  const int SR = I->SampleResolution;
  const int DoDetectSideDiff = CDC_SIDE(pBg, DoDetectSideDiff, side);
  const int BackgroundVal = CDC_SIDE(pBg, BackgroundVal, side);
  const int LumDiff = CDC_SIDE(pBg, BackgroundLumDiff, side);
  // The edge steps work between the cuts: the pointers start at the first new row and the first
  // column after the left cut, with a width of Wp. The resize above wrote full-width rows.
  uint8_t* lum = I->pSmpImageLum + so + cl;
  uint8_t* edge = I->pEdgeOrigin + int64_t(SH) * I->nEdgeStride + cl;
  uint8_t* irEdge = I->pIREdgeOrigin ? I->pIREdgeOrigin + int64_t(SH) * I->nEdgeStride + cl : nullptr;
  CdcBuf<uint8_t> pScaledImageBIR;
  bool irStep = false;
  /* An IR-like plane of the new rows: the requested IR lines, or the inverse
   * of the new luminance rows. */
  auto irPlane = [&](bool fromIR) -> uint8_t* {
    uint64_t bytes = 0;
    pScaledImageBIR.reset(CdcAllocArray<uint8_t>(int64_t(I->nSmpStride) * Rs, &bytes));
    if (!pScaledImageBIR) return nullptr;
    uint8_t* p = pScaledImageBIR.get();
    int rr;
    if (fromIR)
      rr = pNextIR ? cdcResizeFromTwoInputs(0, nullptr, pNextIR, nullptr, p, p, nullptr, nullptr, I->fSmpScaleX,
                                            I->fSmpScaleY, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, 1, 0,
                                            A.lSrcWidth, 0, N, A.lIRSrcBytesPerLine, SW, Rs, I->nSmpStride, 100)
                   : -2;
    else
      rr = cdcConvertImageIntoIRImage(0, I->pSmpImageLum + so, nullptr, p, 8, SW, Rs, Rs, I->nSmpStride, 100, 0);
    // The pointer returned skips the left cut and points into pScaledImageBIR, which still owns
    // the memory; it is valid until that buffer is reset.
    return rr > 0 ? p + cl : nullptr;
  };
  auto irSteps = [&](const uint8_t* ir, int level) -> bool {
    if (!ir || !irEdge) return false;
    // Records that IR edges took part, which later decides one of the limits given to
    // cdcFillROIBorders.
    irStep = true;
    if (cdcGetDocIREdges(DoDetectSideDiff, 0, (int)(SR * 0.01 + 0.5), level, ir, Wp, Rs, I->nSmpStride, irEdge,
                         Wp, Rs, I->nEdgeStride) != 1)
      return false;
    // The IR edges are found in their own plane first and then merged into the common edge plane,
    // the one the line-pair test and the region refresh read.
    return cdcMergeIREdges(irEdge, edge, Wp, Rs, I->nEdgeStride) == 1;
  };

  const bool hasIR = CDC_SIDE(pIn, nHasIR, side) != 0;
  bool ok = true;
  if (I->nDoUseIREdgeOnly && A.pIRSrc) {
    ok = irSteps(irPlane(true), 176);
  } else {
    const int useLum = pBg->DoUseBackgroundLum, horizontal = CDC_SIDE(pBg, DoDetectHorizontal, side);
    // Three ways lead to the new rows' edges: IR alone, the vertical detector when neither
    // horizontal edges nor background luminance are asked for, or the full detector with the
    // per-column backing lines, where these exist.
    if (horizontal == 0 && useLum == 0)
      r = cdcGetDocEdgesV(lum, Wp, Rs, I->nSmpStride, edge, Wp, Rs, I->nEdgeStride,
                          CDC_SIDE(pBg, DoGetBackground, side), BackgroundVal, LumDiff,
                          CDC_SIDE(pBg, IsLinePair, side));
    else
      r = cdcGetDocEdges(useLum, horizontal, DoDetectSideDiff, 0, lum, Wp, Rs, I->nSmpStride, edge, Wp, Rs,
                         I->nEdgeStride, CDC_SIDE(pBg, DoGetBackground, side), BackgroundVal, LumDiff,
                         CDC_SIDE(pBg, BackgroundLumVDiff, side), CDC_SIDE(pBg, BackgroundValL, side),
                         CDC_SIDE(pBg, BackgroundValR, side), CDC_SIDE(pBg, IsLinePair, side),
                         I->pnSmpLineBg ? I->pnSmpLineBg + cl : nullptr,
                         I->pnSmpLineComBg ? I->pnSmpLineComBg + cl : nullptr);
    ok = r == 1;
    if (ok && pBg->doGetBackgroundRegionEdge)
      ok = cdcGetDocBGRegionEdgesOnly((int)(SR * 0.5), (int)(SR * 0.08), (int)(SR * 0.5), (int)(SR * 0.08), Wp, Rs,
                                      edge, I->nEdgeStride, 0.7, 0.7, edge, I->nEdgeStride) == 1;
    if (ok) {
      int nonuniform = 0;
      cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, &nonuniform);
      // Real IR rows are preferred; the inverted luminance stands in only for a nonuniform black
      // backing.
      if (hasIR && A.pIRSrc) {
        ok = irSteps(irPlane(true), 176);
      } else if (nonuniform) {
        RD_LOG(5, "cdcConvertImageIntoIRImage for nonuniform black BG\n");
        /* The IR-like plane is 255 - luminance: the level that keeps what
         * lies LumDiff above the backing, as the strip's own rows were read
         * (BackgroundVal + LumDiff on this plane would take every page
         * darker than 255 - BackgroundVal - LumDiff for backing). */
        const int x = 255 - BackgroundVal - LumDiff;
        // The level does not go below LumDiff: a backing of 20 with a difference of 30 gives 205,
        // whereas 240 with 20 would give -5 and uses 20 instead.
        ok = irSteps(irPlane(false), x >= LumDiff ? x : LumDiff);
      }
    }
  }
  if (pScaledImageBIR) {
    RD_LOG(9, "In: Free memory-pScaledImageBIR=%p\n", (void*)pScaledImageBIR.get());
    pScaledImageBIR.reset();
  }
  // On failure the heights are still untouched, so whatever was already written to the spare rows
  // stays out of use.
  if (!ok) {
    warn();
    return;
  }

  // Only after all steps succeeded do the new rows become part of the sample. They are taken off
  // the spare rows, so a further extension would continue behind them, and the caller's row count
  // is updated as well.
  I->SampleHeight += Rs;
  I->SmpHeightMemDiff = 0;
  I->SmpHeightExtra -= Rs;
  *pS = I->SampleHeight;
  DebugSaveImage(5, I->pEdgeOrigin, SW, I->SampleHeight, I->nEdgeStride, 2, SR, SR, "OVCDC_edge_w_Bottom.tif");
  if (hasIR && I->pIREdgeOrigin)
    DebugSaveImage(5, I->pIREdgeOrigin, SW, I->SampleHeight, I->nEdgeStride, 2, SR, SR, "OVCDC_edge_IR_w_Bottom.tif");

  if (region) {
    /* The new mask rows start as the strip's rows did: document between the
     * cuts, so that the refresh can only take away what the edges allow. */
    for (int y = SH; y < I->SampleHeight; ++y) {
      uint8_t* row = I->pROIOrigin + int64_t(y) * I->nROIStride;
      memset(row, 0, size_t(SW));
      if (Wp > 0) memset(row + cl, 0xff, size_t(Wp));
    }
    r = cdcFillROIBorders(-16, 0, I->pSmpImageLum, I->nSmpStride, I->pEdgeOrigin, I->nEdgeStride, I->pROIOrigin,
                          I->nROIStride, irStep ? 0.0 : 0.02, SW, I->SampleHeight, SR, A.pIRSrc ? 0 : 1,
                          BackgroundVal + 6, 0, 0, 0, 0);
    if (r <= 0) warn();
  }
#undef RD_LOG
}

// Does the work of both output calls: check the arguments, build the row and column tables of the
// virtual source, choose the pad colour, render, optionally repaint the pad with the page's own
// colour, and copy back if the output shares the strip's memory. With bgSwitch, pixels inside the
// source are also judged, and backing is padded like the outside. Expects pOut as
// cdcGetOutputImageSize left it.
int OutputImage(const OutputArgs& A, bool bgSwitch) {
  const char* const fn = bgSwitch ? "cdcGetOutputImageWithBgSwitch" : "cdcGetOutputImage";
#define RD_LOG(level, fmt, ...) CDC_LOG_AS(kUnit, level, fn, fmt __VA_OPT__(, ) __VA_ARGS__)
  RD_LOG(4, "In\n");
  CDCBgInfo* pBg = A.pBg;
  CDCInputInfo* pIn = A.pIn;
  CDCInfo* pInfo = A.pInfo;
  CDCDocInfo* pDoc = A.pDoc;
  CDCOutputInfo* pOut = A.pOut;
  // Without these records neither the side nor the pad colour can be looked up, so the outputs are
  // set here by hand instead of through finish.
  if (!pBg || !pIn || !pInfo || !pDoc || !pOut) {
    RD_LOG(1, "Error!! Wrong parameters.\n");
    if (A.pnDoPadDocBGColor) *A.pnDoPadDocBGColor = 0;
    if (A.pbyIRDstImagePadVal) *A.pbyIRDstImagePadVal = 255;
    RD_LOG(4, "MSGOut: %d\n", -2);
    return -2;
  }
  const int side = pIn->nIsRearSide;
  int& nNoEdge = CDC_SIDE(pInfo, nNoEdge, side);
  const int DoGetBackground = CDC_SIDE(pBg, DoGetBackground, side);
  const int BackgroundVal = CDC_SIDE(pBg, BackgroundVal, side);
  const int BackgroundLumDiff = CDC_SIDE(pBg, BackgroundLumDiff, side);
  const int nHasIR = CDC_SIDE(pIn, nHasIR, side);
  const int XRes = pIn->XResolution;
  const int YRes = pIn->YResolution;
  uint8_t* const pTopEx = side ? pIn->pTopExImageB : pIn->pTopExImageA;
  uint8_t* const pTopExIR = side ? pIn->pTopExIRImageB : pIn->pTopExIRImageA;
  const int E = std::max(0, side ? pIn->nTopExImageBLines : pIn->nTopExImageALines);
  uint8_t* const pNext = side ? pIn->pTopImageBNext : pIn->pTopImageANext;
  uint8_t* const pNextIR = side ? pIn->pTopIRImageBNext : pIn->pTopIRImageANext;
  const int N = std::max(0, side ? pIn->nTopImageBNextLines : pIn->nTopImageANextLines);
  const double dOutAngle = CDC_SIDE(pOut, dOutAngle, side);

  uint8_t pad[3];
  if (A.nDstChannels == 1) {
    // A gray output gets the luminance of the pad colour, repeated in all three entries so that
    // the reported value reads the same in each.
    const int g = Clamp255((int)(0.299 * pBg->PaddedColorR + 0.587 * pBg->PaddedColorG +
                                 0.114 * pBg->PaddedColorB + 0.5));
    pad[0] = pad[1] = pad[2] = uint8_t(g);
  } else {
    pad[0] = pBg->PaddedColorR;
    pad[1] = pBg->PaddedColorG;
    pad[2] = pBg->PaddedColorB;
  }
  int doPadDocBG = 0;

  /* Work buffers, freed on every return. */
  CdcBuf<int32_t> pnRGBMem, pnBgPixelComp;
  CdcBuf<uint8_t> pCalLOI, pTmpDstImage, pIRLineTrue, pScaledImageBIR;
  CdcBuf<int32_t> pPOIPos;
  CdcBuf<const uint8_t*> pSrcLine, pROILine;

  auto finish = [&](int result) {
    if (A.pnDoPadDocBGColor) {
      *A.pnDoPadDocBGColor = doPadDocBG;
      RD_LOG(4, "Out: Has outImage Pad color pnDoPadDocBGColor[0]=%d\n", doPadDocBG);
    } else {
      RD_LOG(4, "Out: Has outImage Pad color pnDoPadDocBGColor: Invalid pointer\n");
    }
    if (A.pbyDstImagePadVal) {
      memcpy(A.pbyDstImagePadVal, pad, 3);
      RD_LOG(4, "Out: OutImage Pad color pbyDstImagePadVal-[0]=%d, [1]=%d, [2]=%d\n", pad[0], pad[1], pad[2]);
    } else {
      RD_LOG(4, "Out: OutImage Pad color pbyDstImagePadVal: Invalid pointer\n");
    }
    if (A.pbyIRDstImagePadVal) {
      *A.pbyIRDstImagePadVal = 255;
      RD_LOG(4, "Out: OutImage Pad IR color pbyIRDstImagePadVal-%d\n", 255);
    } else {
      RD_LOG(4, "Out: OutImage Pad IR color pbyIRDstImagePadVal: Invalid pointer\n");
    }
    auto drop = [&](auto& buf, const char* name) {
      if (buf) {
        RD_LOG(9, "In: Free memory-%s=%p\n", name, (void*)buf.get());
        buf.reset();
      }
    };
    drop(pnRGBMem, "pnRGBMem");
    drop(pCalLOI, "pCalLOI");
    drop(pPOIPos, "pPOIPos");
    drop(pTmpDstImage, "pTmpDstImage");
    drop(pSrcLine, "pSrcLine");
    drop(pIRLineTrue, "pIRLineTrue");
    drop(pnBgPixelComp, "pnBgPixelComp");
    drop(pScaledImageBIR, "pScaledImageBIR");
    drop(pROILine, "pROILine");
    int& bl = CDC_SIDE(pInfo, nLastImageBottomLeftPos, side);
    int& bp = CDC_SIDE(pInfo, nLastImageBottomPos, side);
    // The size call counted these positions from the strip's end. With N rows given below it, the
    // end lies N rows further down. This runs on every way out through finish, so each output call
    // needs a size call of its own before it, or the shift adds up.
    if (pNext && N > 0) {
      bl -= N;
      bp -= N;
    }
    RD_LOG(4, "Out: pInfo->nLastImageBottomLeftPos=%d\n", bl);
    RD_LOG(4, "Out: pInfo->nLastImageBottomPos=%d\n", bp);
    RD_LOG(4, "MSGOut: %d\n", result);
    return result;
  };
  // Besides the result code, a failed check leaves the side marked as having no edge. A memory
  // failure goes through memFail instead and leaves the flag as it was.
  auto fail = [&](int result) {
    nNoEdge = 1;
    return finish(result);
  };
  auto memFail = [&](uint64_t bytes) {
    RD_LOG(1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)bytes);
    return finish(-9);
  };

  /* Checks, all before anything is written. */
  const int OW = pOut->OutWidth, OH = pOut->OutHeight;
  if (pInfo->IsNoOutput) {
    RD_LOG(1, "Error!! No output image.\n");
    return fail(-102);
  }
  if (A.lSrcWidth < 1) {
    RD_LOG(1, "Error!! Wrong parameters.\n");
    return fail(-2);
  }
  if (OW < 1 || OH < 1) {
    RD_LOG(1, "Error!! No output image.\n");
    return fail(-7);
  }
  if (!A.pDst || A.lDstBytesPerLine < 1) {
    RD_LOG(1, "Error!! Bad output image.\n");
    return fail(-2);
  }
  // IR pointer and line length come as a pair: both or neither. The next check ties them to the
  // side's IR flag.
  if ((A.pIRSrc && A.lIRSrcBytesPerLine < 1) || (!A.pIRSrc && A.lIRSrcBytesPerLine >= 1)) {
    RD_LOG(1, "Error!! Bad IR image.\n");
    return fail(-2);
  }
  if ((A.lIRSrcBytesPerLine >= 1) != (nHasIR != 0)) {
    RD_LOG(1, "Error!! Wrong parameters.\n");
    return fail(-2);
  }
  if ((A.pIRDst != nullptr) != (A.lIRDstBytesPerLine >= 1)) {
    RD_LOG(1, "Error!! Bad IR image.\n");
    return fail(-2);
  }
  // When the IR output is the IR source buffer itself, no IR is rendered, since writing there
  // would destroy rows still to be read.
  const bool irOut = nHasIR && A.pIRDst && A.lIRDstBytesPerLine >= 1 && A.pIRDst != A.pIRSrc;
  /* Pixel formats and strides that the walk relies on. */
  const bool channelsOk = (A.nSrcChannels == 1 || A.nSrcChannels == 3 || A.nSrcChannels == 4) &&
                          (A.nDstChannels == 3 || A.nDstChannels == 4 ||
                           (A.nDstChannels == 1 && A.nSrcChannels == 1));
  if (!channelsOk || A.lBitsPerChannel != 8 ||
      int64_t(A.nSrcChannels) * A.lSrcWidth > int64_t(A.lSrcBytesPerLine)) {
    RD_LOG(1, "Error!! Wrong parameters.\n");
    return fail(-2);
  }
  if (int64_t(A.nDstChannels) * OW > int64_t(A.lDstBytesPerLine)) {
    RD_LOG(1, "Error!! Bad output image.\n");
    return fail(-2);
  }
  if ((irOut && A.lIRDstBytesPerLine < OW) || (A.pIRSrc && A.lIRSrcBytesPerLine < A.lSrcWidth)) {
    RD_LOG(1, "Error!! Bad IR image.\n");
    return fail(-2);
  }
  // A missing strip counts as zero rows; the carried and requested rows can still fill the window.
  const int L = (A.pSrc && A.lSrcHeight >= 1) ? A.lSrcHeight : 0;
  for (int y = 0; y < L; ++y) {
    if (!A.pSrc[y]) {
      RD_LOG(1, "Error!! Wrong parameters.\n");
      return fail(-2);
    }
  }
  // These limits keep the Q11 positions of the walk and the indices of the row table within 32
  // bits.
  if (std::abs(pOut->CropPosX_Beg) > kMaxWindowCoord || std::abs(pOut->CropPosY_Beg) > kMaxWindowCoord ||
      OW > kMaxWindowCoord || OH > kMaxWindowCoord || int64_t(E) + L + N + 1 > INT32_MAX / 2) {
    RD_LOG(1, "Error!! Wrong parameters.\n");
    return fail(-2);
  }

  int srcPos[4] = {0, 1, 2, 3}, dstPos[4] = {0, 1, 2, 3};
  if (!(A.nSrcChannels == 1 && A.nDstChannels == 1)) {
    int r = cdcGetRGBChannelSequence(A.nSrcChannels, A.lSrcChannelSeq, srcPos);
    if (r >= 1) r = cdcGetRGBChannelSequence(A.nDstChannels, A.lDstChannelSeq, dstPos);
    if (r < 1) return fail(r);
  }
  // A gray source has one byte per pixel, so all three channels read offset 0 whatever the
  // sequence call returned.
  if (A.nSrcChannels == 1) srcPos[0] = srcPos[1] = srcPos[2] = 0;

  /* Rendering into the first strip row would overwrite source still to be read. */
  uint8_t* target = A.pDst;
  if (L > 0 && A.pSrc[0] == A.pDst) {
    uint64_t bytes = 0;
    pTmpDstImage.reset(CdcAllocArray<uint8_t>(int64_t(A.lDstBytesPerLine) * OH, &bytes));
    if (!pTmpDstImage) return memFail(bytes);
    target = pTmpDstImage.get();
  }

  // The mask belongs to pOut and survives the call for later steps; the one from an earlier output
  // is released here before a new one may be made.
  if (pOut->pbyOutMaskROI) {
    RD_LOG(9, "In: Free memory-pOut->pbyOutMaskROI=%p\n", (void*)pOut->pbyOutMaskROI);
    FreeMemoryInternal(pOut->pbyOutMaskROI);
    pOut->pbyOutMaskROI = nullptr;
  }
  pOut->nOutMaskROIWidth = 0;

  /* Zero line: IR of rows without IR data, and image rows that exist nowhere. */
  const int irMargin = std::max(0, XRes);
  // The zero line stands in for image rows as well as IR rows, so it has to be as long as the
  // longer of the two.
  const int64_t zeroBytes = std::max<int64_t>(int64_t(A.lSrcBytesPerLine), A.lSrcWidth);
  {
    uint64_t bytes = 0;
    pIRLineTrue.reset(CdcAllocArray<uint8_t>(2 * int64_t(irMargin) + zeroBytes, &bytes));
    if (!pIRLineTrue) return memFail(bytes);
    memset(pIRLineTrue.get(), 255, size_t(irMargin));
    memset(pIRLineTrue.get() + irMargin, 0, size_t(zeroBytes));
    memset(pIRLineTrue.get() + irMargin + zeroBytes, 255, size_t(irMargin));
  }
  const uint8_t* const zeroLine = pIRLineTrue.get() + irMargin;

  /* Row tables of the virtual source (image and IR), rows -E .. L + N. */
  const int64_t nRows = int64_t(E) + L + N + 1;
  {
    uint64_t bytes = 0;
    pSrcLine.reset(CdcAllocArray<const uint8_t*>(2 * nRows, &bytes));
    if (!pSrcLine) return memFail(bytes);
  }
  const uint8_t** rowTab = pSrcLine.get();
  const uint8_t** irTab = pSrcLine.get() + nRows;
  // Moving the base by E lets the tables be indexed with virtual row numbers: with E = 3, rows[-3]
  // is the first entry and rows[0] the first strip row.
  const uint8_t** rows = rowTab + E;
  const uint8_t** irRows = irTab + E;
  const bool irPlane = nHasIR && A.pIRSrc;
  for (int y = -E; y < 0; ++y) {
    if (pTopEx) {
      rows[y] = pTopEx + int64_t(y + E) * A.lSrcBytesPerLine;
      irRows[y] = (irPlane && pTopExIR) ? pTopExIR + int64_t(y + E) * A.lIRSrcBytesPerLine : zeroLine;
    } else {
      // Carried lines that are counted but have no data repeat the first strip row; their IR reads
      // as zero.
      rows[y] = L > 0 ? A.pSrc[0] : zeroLine;
      irRows[y] = zeroLine;
    }
  }
  for (int y = 0; y < L; ++y) {
    rows[y] = A.pSrc[y];
    irRows[y] = irPlane ? A.pIRSrc + int64_t(y) * A.lIRSrcBytesPerLine : zeroLine;
  }
  for (int y = L; y < L + N; ++y) {
    if (pNext) {
      rows[y] = pNext + int64_t(y - L) * A.lSrcBytesPerLine;
      irRows[y] = (irPlane && pNextIR) ? pNextIR + int64_t(y - L) * A.lIRSrcBytesPerLine : zeroLine;
    } else {
      // Requested rows without data repeat the row above, which was set one step earlier, so this
      // loop must run upwards and after the strip's rows are in place.
      rows[y] = y - 1 >= -E ? rows[y - 1] : zeroLine;
      irRows[y] = zeroLine;
    }
  }
  // The extra entry that the interpolation reads as lower neighbour of the last row. With no rows
  // at all it falls back to the zero line.
  rows[L + N] = L + N - 1 >= -E ? rows[L + N - 1] : zeroLine;
  irRows[L + N] = L + N - 1 >= -E ? irRows[L + N - 1] : zeroLine;

  /* Calibration tables: row flags over the virtual rows, column shifts over the
   * strip. The detection call made row flags only for the carried rows it
   * used, the strip and a tail below it; other rows have none. */
  const int P0 = std::max(XRes, 8);
  const int lp = (int)(XRes * 0.006 + 0.5);
  const int lpStep = std::max(lp, 1);
  const int lpCount = (int)(XRes * 0.05 + 0.5);
  const int margin = P0;
  {
    uint64_t bytes = 0;
    pCalLOI.reset(CdcAllocArray<uint8_t>(nRows + A.lSrcWidth, &bytes));
    if (!pCalLOI) return memFail(bytes);
    memset(pCalLOI.get(), 0, size_t(nRows + A.lSrcWidth));
  }
  // One zeroed block holds both tables: the row flags first, with their base moved by E like the
  // row table, then the column shifts. Rows not filled below keep 0, meaning no correction.
  int8_t* rowFlag = reinterpret_cast<int8_t*>(pCalLOI.get()) + E;
  uint8_t* colShift = pCalLOI.get() + nRows;
  bool shading = false;
  if (pIn->pCalLLOI && pIn->pCalLineFlags && pIn->pCalColumnShift && pIn->nPOIWidth >= A.lSrcWidth) {
    const int u = std::clamp(pIn->nTopExLinesUsed, 0, E);
    // The flags below the strip reach as far as the larger of nPOIWidth and 20 times the
    // resolution, 6000 rows at 300; the loop stops there or at the last requested row, whichever
    // comes first.
    const int64_t tail = std::max<int64_t>(pIn->nPOIWidth, (int64_t)(YRes * 20 + 0.5));
    const int64_t last = std::min<int64_t>(int64_t(L) + tail, int64_t(L) + N);
    bool anyRow = false, anyCol = false;
    for (int64_t y = -u; y < last; ++y) {
      rowFlag[y] = int8_t(pIn->pCalLineFlags[y]);
      anyRow |= rowFlag[y] != 0;
    }
    for (int j = 0; j < A.lSrcWidth; ++j) {
      colShift[j] = pIn->pCalColumnShift[j];
      anyCol |= colShift[j] != 0;
    }
    // A correction needs both a row flag and a column shift. If either table is all zero no pixel
    // would change, and leaving shading off keeps the faster plain path open.
    shading = anyRow && anyCol;
  }

  /* Column map with margins; bad columns read their neighbours. */
  {
    uint64_t bytes = 0;
    pPOIPos.reset(CdcAllocArray<int32_t>(int64_t(A.lSrcWidth) + 2 * int64_t(margin), &bytes));
    if (!pPOIPos) return memFail(bytes);
  }
  int32_t* map = pPOIPos.get() + margin;
  for (int j = -margin; j < 0; ++j) map[j] = 0;
  for (int j = 0; j < A.lSrcWidth; ++j) map[j] = j;
  for (int j = A.lSrcWidth; j < A.lSrcWidth + margin; ++j) map[j] = A.lSrcWidth - 1;
  // For a page tilted by less than half a degree whose height differs from the strip's by less
  // than half the resolution, or is not known, the bad columns are not redirected and the map
  // stays the identity.
  const bool nearlyStraight =
      std::fabs(pDoc->dDocAngle) < 0.5 &&
      (pDoc->nDocHeight <= 0 || std::abs(A.lSrcHeight - pDoc->nDocHeight) < (int)(YRes * 0.5 + 0.5));
  bool identityMap = true;
  if (!nearlyStraight && pIn->pPOIPos && pInfo->DoFillBadPixels && pIn->nPOIWidth >= A.lSrcWidth) {
    // The SIMD path reads columns directly and knows no map, so any redirection has to go through
    // the general walk.
    identityMap = false;
    for (int j = 0; j < A.lSrcWidth; ++j) map[j] = std::clamp<int>(pIn->pPOIPos[j], 0, A.lSrcWidth - 1);
  }

  /* Pad mode. */
  bool makeMask = false, repaint = false;
  // Mode 0 pads with the backing's measured value, if there is one; mode 2 starts with the
  // configured colour and may replace it later by the page's own; other modes keep the configured
  // colour.
  if (pBg->DoPadColor == 0) {
    if (DoGetBackground) pad[0] = pad[1] = pad[2] = uint8_t(Clamp255(BackgroundVal));
  } else if (pBg->DoPadColor == 2) {
    makeMask = true;
    const int erode = pInfo->DoErodeDarkBorder;
    if (bgSwitch || !(erode == 1 || erode == 2 || erode == 5)) {
      repaint = true;
      uint64_t bytes = 0;
      pnRGBMem.reset(CdcAllocArray<int32_t>(288, &bytes));
      if (!pnRGBMem) return memFail(bytes);
      // A clamp table from -16 to 271. The noise added to a channel is at most 6 either way, so
      // the repaint can look up the result without range checks.
      for (int k = -16; k < 272; ++k) pnRGBMem.get()[k + 16] = Clamp255(k);
    }
  }
  if (pInfo->doDetectDocCutCorners) makeMask = true;
  if (makeMask) {
    const uint64_t bytes = uint64_t(OW) * uint64_t(OH);
    pOut->pbyOutMaskROI = bytes < UINT64_C(0xFFFFFFFF) ? static_cast<uint8_t*>(cdcAllocInternal(nullptr, bytes)) : nullptr;
    if (pOut->pbyOutMaskROI) {
      // Starting from zero matters: the walk writes the mask only for pixels it takes from the
      // source, so what stays 0 is pad. If the allocation fails, the output continues without a
      // mask.
      memset(pOut->pbyOutMaskROI, 0, size_t(bytes));
      pOut->nOutMaskROIWidth = OW;
    } else {
      RD_LOG(1, "Warning!! - CDCOut.pbyOutMaskROI Memory allocated failed. AllocatedSize=%u\n", (unsigned)bytes);
      pOut->nOutMaskROIWidth = 0;
    }
  }

  /* The plan of the walk. */
  RenderPlan P{};
  P.rows = rows;
  P.irRows = irRows;
  P.E = E;
  P.LN = L + N;
  P.W = A.lSrcWidth;
  P.sc = A.nSrcChannels;
  P.sR = srcPos[0];
  P.sG = srcPos[1];
  P.sB = srcPos[2];
  P.map = map;
  P.margin = margin;
  P.rowFlag = rowFlag;
  P.colShift = colShift;
  P.shading = shading;
  P.dst = target;
  P.dstBpl = A.lDstBytesPerLine;
  P.dc = A.nDstChannels;
  P.dR = dstPos[0];
  P.dG = dstPos[1];
  P.dB = dstPos[2];
  /* The fourth byte is the one position the colours leave free. */
  P.dX = A.nDstChannels == 4 ? 6 - (dstPos[0] + dstPos[1] + dstPos[2]) : -1;
  P.mask = pOut->pbyOutMaskROI;
  P.ir = irOut ? A.pIRDst : nullptr;
  P.irBpl = A.lIRDstBytesPerLine;
  P.irPlane = irPlane;
  P.OW = OW;
  P.OH = OH;
  P.orient = pOut->nOrientation;
  // Window sides are in frame axes and output sides in output axes; Wf and Hf are the output's
  // sides as the walk sees them.
  const bool upright = P.orient != 90 && P.orient != 270;
  const int Wf = upright ? OW : OH, Hf = upright ? OH : OW;
  P.xBeg = pOut->CropPosX_Beg;
  P.yBeg = pOut->CropPosY_Beg;
  // The walk covers the smaller of window and output side, so it cannot write past the output when
  // the two disagree, and a reversed window gives 0.
  P.walkW = (int)std::clamp<int64_t>(std::min<int64_t>(pOut->CropPosX_End, int64_t(P.xBeg) + Wf) - P.xBeg, 0, Wf);
  P.walkH = (int)std::clamp<int64_t>(std::min<int64_t>(pOut->CropPosY_End, int64_t(P.yBeg) + Hf) - P.yBeg, 0, Hf);
  const double r = dOutAngle * 0.01745329;
  // The factors are cut towards zero: one degree gives Qs = -35 and Qc = 2047, while angle 0 gives
  // exactly 0 and 2048, a plain copy of the source pixels.
  P.Qs = (int)(sin(-r) * 2048);
  P.Qc = (int)(cos(r) * 2048);
  memcpy(P.pad, pad, 3);
  // The mask can tell backing from page only when the backing was measured and is dark; otherwise
  // all rendered pixels are marked 255.
  P.darkKnown = DoGetBackground && BackgroundVal < 65;
  P.bgVal = BackgroundVal;
  P.bgDiff = BackgroundLumDiff;
  P.kind = kClassNone;

  if (bgSwitch) {
    /* Sample-resolution views of the page, for telling backing from paper. */
    int S0 = pInfo->SampleHeight + ((pNext && N > 0) ? 0 : pInfo->SmpHeightMemDiff);
    const int* line1 = CDC_SIDE(pBg, pBgLine, side);
    const int* line2 = CDC_SIDE(pBg, pBgLineComp, side);
    const int lineSize = CDC_SIDE(pBg, nBgLineSize, side);
    // The line-pair test needs both reference lines over the full source width and an edge plane,
    // and is left out with a carrier sheet.
    const bool linePair = cdcsGetIsCarrierSheet() == 0 && CDC_SIDE(pBg, IsLinePair, side) && line1 && line2 &&
                          lineSize >= A.lSrcWidth && pInfo->pEdgeOrigin && pInfo->SampleWidth > 0 &&
                          pInfo->SampleHeight > 0 && pInfo->SampleWidth <= pInfo->nEdgeStride;
    const bool regionAsked = pInfo->DoSwitchBackgroundNow && pInfo->pROIOrigin && pInfo->nROIStride > 0;
    /* The compensation added when sampling the requested rows. */
    const int* comp = CDC_SIDE(pBg, pBgPixelComp, side);
    // The resize of the requested rows wants one compensation per column; a missing or too narrow
    // table is replaced by zeros, which add nothing.
    if (!comp || CDC_SIDE(pBg, nBgPixelCompWidth, side) < A.lSrcWidth) {
      uint64_t bytes = 0;
      pnBgPixelComp.reset(CdcAllocArray<int32_t>(A.lSrcWidth, &bytes));
      if (!pnBgPixelComp) return memFail(bytes);
      memset(pnBgPixelComp.get(), 0, size_t(A.lSrcWidth) * sizeof(int32_t));
      comp = pnBgPixelComp.get();
    }
    if ((linePair || regionAsked) && pNext && N > 0)
      ExtendSampleBelow(A, fn, regionAsked, pNext, pNextIR, N, comp, &S0);
    // Decided after the extension on purpose, because S0 may have grown there and the row table
    // below is built from it.
    const bool region = regionAsked && pInfo->SampleWidth > 0 && pInfo->SampleWidth <= pInfo->nROIStride && S0 > 0;
    const float sx = pInfo->fSmpScaleX, sy = pInfo->fSmpScaleY;
    // A scale of 0 is taken as 1:1, which avoids the division.
    P.qx = sx == 0 ? 2048 : (int)(2048 / sx + 0.5);
    P.qy = sy == 0 ? 2048 : (int)(2048 / sy + 0.5);
    P.fx12 = sx == 0 ? 4096 : (int)(4096.0f / sx);
    P.S = S0;
    P.sampleW = pInfo->SampleWidth;
    P.scaleOrigin = pInfo->nScaleOriginPos;
    if (region) {
      P.kind = kClassRegion;
      uint64_t bytes = 0;
      pROILine.reset(CdcAllocArray<const uint8_t*>(int64_t(S0) + 1, &bytes));
      if (!pROILine) return memFail(bytes);
      for (int k = 0; k < S0; ++k) pROILine.get()[k] = pInfo->pROIOrigin + int64_t(k) * pInfo->nROIStride;
      // The repeated last row backs the clamp in IsDocument, which may ask for row S.
      pROILine.get()[S0] = pROILine.get()[S0 - 1];
      P.roiRows = pROILine.get();
    } else if (linePair) {
      P.kind = kClassLinePair;
      P.edge = pInfo->pEdgeOrigin;
      P.edgeStride = pInfo->nEdgeStride;
      P.line1 = line1;
      P.line2 = line2;
      P.lpStep = lpStep;
      P.lpCount = lpCount;
      // At a resolution of 300 the step is 2 and the count 15 per side, so 26 of the 31 votes, or
      // 14 of the 15 on one side, make a pixel backing.
      P.lpVote = (int)((2 * lpCount + 1) * 0.85 + 0.5);
      P.lpSide = (int)(lpCount * 0.95 + 0.5);
    } else {
      P.kind = kClassRect;
      // This uses the document's angle and not the output's: when cropping without deskew the
      // output angle is 0 although the page still lies tilted in the strip.
      const double rd = pDoc->dDocAngle * 0.01745329;
      P.rds = (int)(sin(-rd) * 2048);
      P.rdc = (int)(cos(rd) * 2048);
      P.cornerX = pDoc->nDocCornerX;
      P.cornerY = pDoc->nDocCornerY;
      P.docW = pDoc->nDocWidth;
      P.docH = pDoc->nDocHeight;
    }
  }

  /* Output pixels the walk never reaches (a frame wider than the window) take
   * the pad colour rather than whatever the buffer held. */
  if (P.walkW < Wf || P.walkH < Hf) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < OH; ++y) {
      uint8_t* o = target + int64_t(y) * A.lDstBytesPerLine;
      for (int x = 0; x < OW; ++x) WritePad(P, o + int64_t(x) * P.dc);
    }
  }
  // The walk does not write IR for pixels outside the source, so 255 is laid down first.
  if (irOut) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < OH; ++y) memset(A.pIRDst + int64_t(y) * A.lIRDstBytesPerLine, 255, size_t(OW));
  }

  bool outside;
  const bool gray = A.nSrcChannels == 1;
  // The plain path leaves out everything optional, so one feature in use is enough to need the
  // general walk. Classification and gray are template parameters there, which keeps those tests
  // out of the inner loop.
  if (P.kind == kClassNone && !P.mask && !P.ir && !P.shading && identityMap)
    outside = RenderAllPlain(P);
  else if (P.kind == kClassNone)
    outside = gray ? RenderAll<true, false>(P) : RenderAll<false, false>(P);
  else
    outside = gray ? RenderAll<true, true>(P) : RenderAll<false, true>(P);

  /* The page's own background colour for the padded pixels, with a little noise. */
  if (repaint) {
    // The colour is measured on the finished output, so this has to follow the render. The mask,
    // if there is one, is passed along with it.
    BGPDetectParams params;
    memset(&params, 0, sizeof(params));
    params.lMode = 3;
    params.lPerformanceMode = 2;
    BGPCOIInfo colour[1];
    memset(colour, 0, sizeof(colour));
    int32_t count = 0;
    const uint8_t* mask = pOut->pbyOutMaskROI;
    const int r2 = OVBGPColorDetection(&params, &count, 1, colour, target, 8, A.nDstChannels, A.lDstChannelSeq,
                                       OW, OH, A.lDstBytesPerLine, XRes, YRes, 50, mask ? 1 : 0, mask,
                                       mask ? OW : 0, 1, nullptr, 0);
    // Without a detected colour the pad already written stays, and the caller is told through
    // doPadDocBG = 0 that the page's colour was not used.
    if (r2 < 1 || r2 == 2 || count < 1) {
      RD_LOG(1, "Warning!! - Detect document background failed!\n");
    } else {
      pBg->DocBGColorR = uint8_t(Clamp255(colour[0].lRGB[0]));
      pBg->DocBGColorG = uint8_t(Clamp255(colour[0].lRGB[1]));
      pBg->DocBGColorB = uint8_t(Clamp255(colour[0].lRGB[2]));
      pBg->nHasDocBGColor = 1;
      // pad itself is replaced, so finish also reports the page's colour to the caller.
      if (A.nDstChannels == 1) {
        const int g = Clamp255((int)(0.299 * pBg->DocBGColorR + 0.587 * pBg->DocBGColorG +
                                     0.114 * pBg->DocBGColorB + 0.5));
        pad[0] = pad[1] = pad[2] = uint8_t(g);
      } else {
        pad[0] = pBg->DocBGColorR;
        pad[1] = pBg->DocBGColorG;
        pad[2] = pBg->DocBGColorB;
      }
      // For 8 bits n is 6, and rand() % 13 - 6 gives noise from -6 to 6, drawn separately for each
      // channel.
      const int n = (int)(std::pow(2.0, A.lBitsPerChannel) * 6 / 256 + 0.5);
      const int* table = pnRGBMem.get() + 16;
      const int dcn = A.nDstChannels;
      const int pos[3] = {dcn == 1 ? 0 : P.dR, P.dG, P.dB};
      const int chans = dcn == 1 ? 1 : 3;
      auto paint = [&](uint8_t* o) {
        for (int c = 0; c < chans; ++c) o[pos[c]] = uint8_t(table[pad[c] + (rand() % (2 * n + 1)) - n]);
      };
      // Outside pixels can be recomputed from their position, so this mode needs no mask. When the
      // walk met none, nothing is painted.
      if (!bgSwitch && outside) {
#pragma omp parallel for schedule(static)
        for (int v = 0; v < P.walkH; ++v) {
          int64_t o, os;
          Placement(P.orient, OW, OH, P.dstBpl, P.dc, v, &o, &os);
          for (int u = 0; u < P.walkW; ++u, o += os)
            if (WalkedOutside(P, u, v)) paint(target + o);
        }
      } else if (bgSwitch && outside && mask) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < OH; ++y) {
          uint8_t* o = target + int64_t(y) * A.lDstBytesPerLine;
          // With background switch the judged backing has to be painted too, which position alone
          // cannot tell; mask value 0 covers both cases, and pixels marked 1 are left as rendered.
          const uint8_t* mrow = mask + int64_t(y) * OW;
          for (int x = 0; x < OW; ++x)
            if (mrow[x] == 0) paint(o + int64_t(x) * dcn);
        }
      }
      doPadDocBG = 1;
    }
  }

  // Copies only the pixel bytes of each line back over the strip's memory; the bytes after the
  // last pixel of a line are not touched.
  if (target != A.pDst) {
    const size_t rowBytes = size_t(std::min<int64_t>(int64_t(A.nDstChannels) * OW, A.lDstBytesPerLine));
    for (int y = 0; y < OH; ++y)
      memcpy(A.pDst + int64_t(y) * A.lDstBytesPerLine, target + int64_t(y) * A.lDstBytesPerLine, rowBytes);
  }
  // A rendered output clears the flag, also when the size call had raised it and the whole strip
  // went out.
  nNoEdge = 0;
  return finish(1);
#undef RD_LOG
}

}  // namespace

// Pads only pixels whose source position lies outside the strip with its carried and requested
// rows; backing inside that area is kept as scanned.
int cdcGetOutputImage(CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                      CDCOutputInfo* pOut, unsigned char** pSrc, unsigned char* pDst,
                      int lBitsPerChannel, int nSrcChannels, int lSrcChannelSeq, int nDstChannels,
                      int lDstChannelSeq, int lSrcWidth, int lSrcHeight, int lSrcBytesPerLine,
                      int lDstBytesPerLine, unsigned char* pbyDstImagePadVal, int* pnDoPadDocBGColor,
                      unsigned char* pIRSrc, unsigned char* pIRDst, int lIRSrcBytesPerLine,
                      int lIRDstBytesPerLine, unsigned char* pbyIRDstImagePadVal) {
  const OutputArgs A{pBg, pIn, pInfo, pDoc, pOut, pSrc, pDst, lBitsPerChannel, nSrcChannels, lSrcChannelSeq,
                     nDstChannels, lDstChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lDstBytesPerLine,
                     pbyDstImagePadVal, pnDoPadDocBGColor, pIRSrc, pIRDst, lIRSrcBytesPerLine,
                     lIRDstBytesPerLine, pbyIRDstImagePadVal};
  return OutputImage(A, false);
}

// Pads what cdcGetOutputImage pads and also the backing inside the source. The judgement uses the
// region mask if it was asked for and is usable, else the line pair, else the document's
// rectangle.
int cdcGetOutputImageWithBgSwitch(CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                                  CDCOutputInfo* pOut, unsigned char** pSrc, unsigned char* pDst,
                                  int lBitsPerChannel, int nSrcChannels, int lSrcChannelSeq,
                                  int nDstChannels, int lDstChannelSeq, int lSrcWidth, int lSrcHeight,
                                  int lSrcBytesPerLine, int lDstBytesPerLine,
                                  unsigned char* pbyDstImagePadVal, int* pnDoPadDocBGColor,
                                  unsigned char* pIRSrc, unsigned char* pIRDst, int lIRSrcBytesPerLine,
                                  int lIRDstBytesPerLine, unsigned char* pbyIRDstImagePadVal) {
  const OutputArgs A{pBg, pIn, pInfo, pDoc, pOut, pSrc, pDst, lBitsPerChannel, nSrcChannels, lSrcChannelSeq,
                     nDstChannels, lDstChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lDstBytesPerLine,
                     pbyDstImagePadVal, pnDoPadDocBGColor, pIRSrc, pIRDst, lIRSrcBytesPerLine,
                     lIRDstBytesPerLine, pbyIRDstImagePadVal};
  return OutputImage(A, true);
}

/* ------------------------------------------------------------------------ */
/*                        Backing value compensation                         */
/* ------------------------------------------------------------------------ */

int cdcBgCompensation(CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, unsigned char** pSrc,
                      int lBitsPerChannel, int nSrcChannels, int lSrcChannelSeq, int lSrcWidth,
                      int lSrcHeight, int lSrcBytesPerLine, unsigned char* pIRSrc,
                      int lIRSrcBytesPerLine) {
  // Refreshes the backing values from the strip itself: a small patch above the document's top
  // point is read as luminance, its backing-like pixels are averaged, and the mean is blended into
  // the stored values. Needs the border point, sample scales and backing difference already in the
  // records.
  CDC_LOG(kUnit, 4, "In\n");
  if (!pBg || !pIn || !pInfo) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const int side = pIn->nIsRearSide;
  int& BackgroundVal = CDC_SIDE(pBg, BackgroundVal, side);
  int& BackgroundValL = CDC_SIDE(pBg, BackgroundValL, side);
  int& BackgroundValR = CDC_SIDE(pBg, BackgroundValR, side);
  const int BackgroundLumDiff = CDC_SIDE(pBg, BackgroundLumDiff, side);

  CdcBuf<uint8_t> pBgRegion, pPOINowLocal;
  auto finish = [&](int result) {
    if (pBgRegion) {
      CDC_LOG(kUnit, 9, "In: Free memory-pBgRegion=%p\n", (void*)pBgRegion.get());
      pBgRegion.reset();
    }
    if (pPOINowLocal) {
      CDC_LOG(kUnit, 9, "In: Free memory-pPOINow=%p\n", (void*)pPOINowLocal.get());
      pPOINowLocal.reset();
    }
    CDC_LOG(kUnit, 4, "Out: pBg->backgroundVal=%d\n", BackgroundVal);
    CDC_LOG(kUnit, 4, "Out: pBg->backgroundValL=%d\n", BackgroundValL);
    CDC_LOG(kUnit, 4, "Out: pBg->backgroundValR=%d\n", BackgroundValR);
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
    return result;
  };
  auto noBackground = [&]() {
    CDC_LOG(kUnit, 1, "Warning!! No background.\n");
    return finish(103);
  };

  const int TopX = pInfo->nBorderPos_T_X, TopY = pInfo->nBorderPos_T_Y;
  // In these cases the stored values are left as they are, which counts as success and not as a
  // missing background.
  if (CDC_SIDE(pBg, IsLinePair, side) || pIn->nMeasureBackingNow || pIn->IsPageMode || pIn->SzEOPGap <= 0.35)
    return finish(1);
  if (pIn->YResolution < 1) return noBackground();
  // The patch needs enough room above the page. With a resolution of 300, a top at row 60 and a
  // gap of 0.4, the sum is 0.2 + 0.4 = 0.6 and nothing is measured.
  if ((double)TopY / pIn->YResolution + pIn->SzEOPGap <= 0.7) return finish(1);

  if (!(nSrcChannels == 1 || nSrcChannels == 3 || nSrcChannels == 4) || lSrcWidth < 1 ||
      int64_t(nSrcChannels) * lSrcWidth > int64_t(lSrcBytesPerLine))
    return noBackground();
  int pos[4] = {0, 0, 0, 0};
  const int rs = cdcGetRGBChannelSequence(nSrcChannels, lSrcChannelSeq, pos);
  if (rs < 1) return finish(rs);

  /* The usability table counts only when it covers the strip. */
  const uint8_t* poi = pIn->pPOINow;
  // A table narrower than the strip would be read past its end, so it is replaced by one that
  // admits all columns.
  if (!poi || pIn->nPOIWidth < lSrcWidth) {
    uint64_t bytes = 0;
    pPOINowLocal.reset(CdcAllocArray<uint8_t>(lSrcWidth, &bytes));
    if (!pPOINowLocal) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)bytes);
      return finish(-9);
    }
    memset(pPOINowLocal.get(), 255, size_t(lSrcWidth));
    poi = pPOINowLocal.get();
  }

  const int SR = pInfo->SampleResolution;
  // Half the patch's width and its height in strip pixels: a sample resolution of 100 and scales
  // of 3 give Hw = 240 and K = 45.
  int Hw = (int)(pInfo->fSmpScaleX * 0.8 * SR + 0.5);
  int K = (int)(SR * pInfo->fSmpScaleY * 0.15 + 0.5);
  if (Hw == 0 || K == 0) return noBackground();

  const int side_E = side ? pIn->nTopExImageBLines : pIn->nTopExImageALines;
  const uint8_t* pTopEx = side ? pIn->pTopExImageB : pIn->pTopExImageA;
  const int E = pTopEx ? std::max(0, side_E) : 0;
  const int lines = (pSrc && lSrcHeight >= 1) ? lSrcHeight : 0;
  for (int y = 0; y < lines; ++y)
    if (!pSrc[y]) return noBackground();

  int x0 = TopX - Hw;
  // At the left border the half width shrinks to TopX, which keeps the patch centred on the top
  // point: TopX = 100 gives columns 0 to 199. At the right border the patch is cut to what fits
  // from x0.
  if (x0 < 0) {
    x0 = 0;
    Hw = TopX;
  }
  if (lSrcWidth < int64_t(x0) + 2 * int64_t(Hw)) Hw = (lSrcWidth - x0) / 2;
  // Rows are counted from the first carried line, hence the added E. The patch ends a distance
  // above the top point: with E = 0, TopY = 300, K = 45 and no shift, 75 rows are left free and
  // the patch covers rows 180 to 224.
  int64_t y0 = int64_t(E) + TopY - K - (int)(SR * (pInfo->dBorderShift + 0.25) * pInfo->fSmpScaleY + 0.5);
  int64_t K64 = K;
  // The part above the first available row is cut off the height, so the lower end of the patch
  // stays where it was.
  if (y0 < 0) {
    K64 += y0;
    y0 = 0;
  }
  K64 = std::min<int64_t>(K64, int64_t(E) + lines - y0);
  if (K64 <= 0 || Hw <= 0) return noBackground();
  K = (int)K64;
  const int width = 2 * Hw;

  {
    uint64_t bytes = 0;
    pBgRegion.reset(CdcAllocArray<uint8_t>(int64_t(width) * K, &bytes));
    if (!pBgRegion) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)bytes);
      return finish(-9);
    }
  }
  uint8_t* region = pBgRegion.get();
  const int y0i = (int)y0;
#pragma omp parallel for schedule(static)
  for (int k = 0; k < K; ++k) {
    // Row numbers below E are carried lines, the others strip rows, so the patch may span both.
    const int rr = y0i + k;
    const uint8_t* row =
        rr < E ? pTopEx + int64_t(rr) * lSrcBytesPerLine : pSrc[rr - E];
    uint8_t* o = region + int64_t(k) * width;
    if (nSrcChannels == 1) {
      memcpy(o, row + x0, size_t(width));
    } else {
      for (int j = 0; j < width; ++j) {
        const uint8_t* p = row + int64_t(x0 + j) * nSrcChannels;
        // The weights add up to 1023 for a shift by 10, so white gives 254 and the byte cannot
        // overflow.
        o[j] = uint8_t((306 * p[pos[0]] + 601 * p[pos[1]] + 116 * p[pos[2]]) >> 10);
      }
    }
  }

  // A band in the middle of the strip is left out: at a sample resolution of 100 and a scale of 3
  // it is 150 columns wide, which in a strip of 2550 is columns 1200 to 1349.
  const int b = (int)(SR * pInfo->fSmpScaleX * 0.5 + 0.5);
  const int c0 = (lSrcWidth >> 1) - (b >> 1);
  const int bgOld = BackgroundVal;
  int64_t sum = 0, count = 0;
#pragma omp parallel
  {
    // Each thread adds up its own rows and joins the totals once at the end. The sums are
    // integers, so the result does not depend on the number of threads.
    int64_t s = 0, n = 0;
#pragma omp for schedule(static)
    for (int k = 0; k < K; ++k) {
      const uint8_t* row = region + int64_t(k) * width;
      for (int j = 0; j < width; ++j) {
        const int col = x0 + j;
        if ((col >= c0 && col < c0 + b) || poi[col] == 0) continue;
        // Only values near the old backing value are averaged, so paper or marks inside the patch
        // do not pull the mean away.
        if (std::abs(bgOld - row[j]) < BackgroundLumDiff + 6) {
          s += row[j];
          ++n;
        }
      }
    }
#pragma omp atomic
    sum += s;
#pragma omp atomic
    count += n;
  }
  // With no matching pixel the old values stay. Otherwise 60 percent of the new mean and 40
  // percent of the old value are joined: old 20 and mean 40 give 8 + 24 = 32. The left and right
  // values are moved towards the same mean, each from its own old value.
  if (count > 0) {
    const int64_t mean = sum / count;
    const double m = 0.6 * mean;
    BackgroundVal = (int)(0.4 * BackgroundVal + m + 0.5);
    BackgroundValL = (int)(0.4 * BackgroundValL + m + 0.5);
    BackgroundValR = (int)(0.4 * BackgroundValR + m + 0.5);
  }
  return finish(1);
}
