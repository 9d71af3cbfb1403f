/*
 * flranalyse.cpp - analysis of whole and partial components (FLR)
 *
 *   Page           FLRAnalyseObjects
 *   Components     FLRCheckWholeObject, FLRCheckPartialObject
 *   Parts          FLRProjectPart, FLRThinPartEnds
 *
 * A component is measured along its main angle and sorted: small (kept),
 * thin (one line), a bar with parallel straight edges (one line), wide and
 * low or tall and narrow (a few parallel lines: frames, table rows), large
 * (ruled lines both ways), and whatever is left over is looked at again at
 * its other angles or part by part.
 *
 * The analysis of a component that it cannot place (too many candidate
 * lines in either direction) is given up: the component stays black and the
 * scan goes on with the next one.
 */
#include "contour/formlines/flranalyse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "contour/formlines/flrfit.h"
#include "contour/formlines/flrprojection.h"
#include "contour/formlines/flrrecords.h"
#include "contour/formlines/flrspans.h"
#include "contour/formlines/flrtable.h"
#include "contour/zrfourier.h"
#include "contour/zrgeom.h"
#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "contour/zrshear.h"
#include "frame/log.h"

namespace {

const char kUnit[] = "FLRAnalyse";

// The macro expands to one call without a closing semicolon, so it can stand as the only statement
// of an unbraced if that is followed by an else, as at the end of FLRAnalyseObjects.
#define FLR_TRACE(...) DebugLogPrintf(1, "", "", __VA_ARGS__)

// One byte per pixel, rows iBytesPerLine apart. There is no range check, so callers clamp or test
// x and y first. The 64-bit arguments keep the row offset from overflowing on big images.
inline uint8_t* Px(const ZRImage* img, int64_t x, int64_t y) { return img->cpData + y * img->iBytesPerLine + x; }

struct Lengths {
  int32_t L1, L16, L4, L10, L40;
  explicit Lengths(int32_t d) {
    L4 = static_cast<int32_t>(4 * d / 25.4 + 0.5);
    L10 = static_cast<int32_t>(10 * d / 25.4 + 0.5);
    L40 = 10 * L4;
    L1 = static_cast<int32_t>(d / 25.4) + 1;
    L16 = static_cast<int32_t>(1.6 * d / 25.4) + 1;
  }
};

/* Working records of one analysis, under one owner tag. */
struct Work {
  // The tag that every buffer and list below is set up with. Work has no destructor: its memory
  // goes back when the routine that called Init ends with ZRGroupRelease on the same tag.
  int64_t tag;
  ZRImageBuffer a, b;
  ZRBuffer shiftA, shiftB, counts;
  ZRSpanList lines, gaps, segments;
  // Must run before any other use, since the members have no initialisers of their own. The two
  // image records are zeroed first and given their owner afterwards; the other way round the
  // memset would wipe the owner.
  void Init(int64_t t) {
    tag = t;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    ZRImageBufferSetOwner(&a, t, ZR_ALLOC_TRACKED);
    ZRImageBufferSetOwner(&b, t, ZR_ALLOC_TRACKED);
    ZRBufferInit(&shiftA, nullptr, 0, 0, t, ZR_ALLOC_TRACKED);
    ZRBufferInit(&shiftB, nullptr, 0, 0, t, ZR_ALLOC_TRACKED);
    ZRBufferInit(&counts, nullptr, 0, 0, t, ZR_ALLOC_TRACKED);
    ZRSpanListInit(&lines, t, ZR_ALLOC_TRACKED);
    ZRSpanListInit(&gaps, t, ZR_ALLOC_TRACKED);
    ZRSpanListInit(&segments, t, ZR_ALLOC_TRACKED);
  }
};

// The horizontal resolution serves for both directions, so the millimetre limits for heights are
// derived from it as well.
int32_t Res(const ZRImage* img) { return img->wXResolution; }

// Turns what is left of a component under the mask into kept ink. When the line pixels already
// account for the whole component there is nothing left to relabel and the box is not walked.
void RelabelRest(ZRImage* img, const FLRObject* o, uint8_t mask = FLR_LABEL_OBJECT) {
  if (o->iLinePixelNumber < o->iPixelCount) FLRRelabelBox(img, o, mask, FLR_LABEL_KEPT);
}

// Filters the profile in place. An empty profile counts as success, so a component without bins
// does not end the analysis. Scratch buffers 2 to 6 are used here because 0 and 1 belong to the
// region growing.
int Filter(ZRBuffer* prof, FLRWorkBuffers* w) {
  if (!prof->cpBuf || prof->iDataNumber <= 0) return ZR_SUCCESS;
  return ZRFilterProfile(ZR_POOL_FORMLINES, prof, 6, 62, &w->aBuf[2], &w->aBuf[3], &w->aBuf[4], &w->aBuf[5],
                         &w->aBuf[6]);
}

// A maximum that cannot be taken reads as 0, so callers see a flat profile instead of an error.
int32_t MaxOf(const ZRBuffer* b) {
  int st = 0;
  const int v = ZRBufferMaxInt(b, &st);
  return st == ZR_SUCCESS ? v : 0;
}

/* Projection along the angle, both extents, filtered copies and maxima. */
struct Profiles {
  // SH and SV are the peaks of the filtered profiles on the horizontal and vertical axis, PH and
  // PV those of the raw ones. A peak on the horizontal axis counts ink stacked in one sheared
  // column, so a high SH or PH speaks for a vertical line and a high SV or PV for a horizontal
  // one. They stay 0 until Measure runs with filter set.
  int32_t SH = 0, SV = 0, PH = 0, PV = 0;
};

// Works in two stages. With filter false only the projections and the two extents are made and pr
// is left alone, which is enough for callers to turn an angle down. With filter true it projects
// again, then copies and filters both profiles, fills pr and sets the border flags. Code that
// reads the filtered profiles or pr needs the second form first.
int Measure(ZRImage* img, FLRObject* o, int32_t angle, uint8_t label, FLRWorkBuffers* w, Profiles* pr,
            bool filter) {
  const ZRBox box{o->iMinX, o->iMaxX, o->iMinY, o->iMaxY};
  int rc = ZRAngledProjection(ZR_POOL_FORMLINES, img, &box, angle, label, 1, &o->zr_s_ProjectToHorAxis,
                              &o->zr_s_RowShift, &o->zr_s_ProjectToVerAxis, &o->zr_s_ColumnShift, 3);
  if (rc != ZR_SUCCESS) return rc;
  FLRProjectionExtent(o, FLR_AXIS_HOR, angle);
  FLRProjectionExtent(o, FLR_AXIS_VER, angle);
  if (!filter) return ZR_SUCCESS;
  if ((rc = FLRCopyProjection(o, FLR_AXIS_HOR)) != ZR_SUCCESS) return rc;
  if ((rc = FLRCopyProjection(o, FLR_AXIS_VER)) != ZR_SUCCESS) return rc;
  if ((rc = Filter(&o->zr_s_FilteredProjectToHorAxis, w)) != ZR_SUCCESS) return rc;
  if ((rc = Filter(&o->zr_s_FilteredProjectToVerAxis, w)) != ZR_SUCCESS) return rc;
  pr->SH = MaxOf(&o->zr_s_FilteredProjectToHorAxis);
  pr->SV = MaxOf(&o->zr_s_FilteredProjectToVerAxis);
  pr->PH = MaxOf(&o->zr_s_ProjectToHorAxis);
  pr->PV = MaxOf(&o->zr_s_ProjectToVerAxis);
  FLRBorderFlags(img, o);
  return ZR_SUCCESS;
}

/* Two edges fitted and compared: 1 horizontal, 2 vertical, 0 none. */
int ParallelEdges(const ZRImage* img, const FLRObject* o, const FLRParams* p, const Profiles& pr, uint8_t label) {
  const int32_t T = p->iMaxLineThickness;
  // Fits a line a*x + b*y + c = 0 to points of one edge. It is refused when the fit fails, when
  // its score is below 80, or when the coefficient that the caller divides by is zero: a for the
  // left and right edges (type 1), b for the top and bottom ones (type 2).
  auto fit = [&](int edge, int type, double* a, double* b, double* c) {
    ZRPoint pts[FLR_EDGE_POINTS];
    int n = 0;
    FLRCollectEdgePoints(img, o->iMinX, o->iMaxX, o->iMinY, o->iMaxY, label, FLR_EDGE_POINTS, pts, &n, edge);
    int64_t score = 0;
    *a = *b = *c = 0;
    if (ZRFitLine(pts, n, a, b, c, type, &score) != ZR_SUCCESS) return false;
    return score >= 80 && (type == 1 ? *a != 0.0 : *b != 0.0);
  };
  double a1, b1, c1, a2, b2, c2;
  // Some column holds at least T pixels but no row does, so only a vertical line is possible. When
  // the columns stay below T a horizontal one is tried. With both peaks at T or more the shape is
  // no plain bar and the answer is 0.
  if (pr.PH >= T && pr.PV < T) {
    if (!fit(FLR_EDGE_LEFT, 1, &a1, &b1, &c1) || !fit(FLR_EDGE_RIGHT, 1, &a2, &b2, &c2)) return 0;
    auto x = [](double a, double b, double c, double y) { return -(b * y + c) / a; };
    // Both edges are straight, so their distance changes evenly from top to bottom and testing it
    // at the two ends covers everything between. With T = 10, distances of 4 and 6 pass, while 4
    // and 14 fail as a wedge.
    if (std::fabs(x(a1, b1, c1, o->iMinY) - x(a2, b2, c2, o->iMinY)) < T &&
        std::fabs(x(a1, b1, c1, o->iMaxY) - x(a2, b2, c2, o->iMaxY)) < T)
      return FLR_DIR_VERTICAL;
  } else if (pr.PH < T) {
    if (!fit(FLR_EDGE_TOP, 2, &a1, &b1, &c1) || !fit(FLR_EDGE_BOTTOM, 2, &a2, &b2, &c2)) return 0;
    auto y = [](double a, double b, double c, double x) { return -(a * x + c) / b; };
    if (std::fabs(y(a1, b1, c1, o->iMinX) - y(a2, b2, c2, o->iMinX)) < T &&
        std::fabs(y(a1, b1, c1, o->iMaxX) - y(a2, b2, c2, o->iMaxX)) < T)
      return FLR_DIR_HORIZONTAL;
  }
  return 0;
}

// What the caller does next with the component: kNextPixel is finished with it, kRemainder leaves
// the ink that is not yet a line to be looked at further, and kStop ends the scan with the code
// that was set.
enum Outcome { kNextPixel, kRemainder, kStop };

/* The second pass of a frame: the short sides across the long ones. */
void CrossPass(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req, uint8_t label,
               int dir, int64_t threshold) {
  // The crossing strokes run at right angles to dir, so their peaks stand on the other axis: for
  // horizontal long lines, vertical strokes are sought on the horizontal axis.
  const int crossDir = dir == FLR_DIR_HORIZONTAL ? FLR_DIR_VERTICAL : FLR_DIR_HORIZONTAL;
  const int axis = crossDir == FLR_DIR_HORIZONTAL ? FLR_AXIS_VER : FLR_AXIS_HOR;
  ZRBuffer* raw = axis == FLR_AXIS_HOR ? &o->zr_s_ProjectToHorAxis : &o->zr_s_ProjectToVerAxis;
  ZRBuffer* bm = axis == FLR_AXIS_HOR ? &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis
                                      : &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis;
  // The raw profile is used here, not the filtered one. The threshold comes from a 64-bit
  // difference and is clamped before the cast so that it cannot wrap. If the bitmap cannot be made
  // the pass is dropped without an error, and wMode keeps the value the caller gave it.
  if (FLRProfileToBitmap(raw, bm, static_cast<int32_t>(std::clamp<int64_t>(threshold, INT32_MIN, INT32_MAX)), 1,
                         1) != ZR_SUCCESS)
    return;
  FLRCountCandidateRuns(o, axis);
  // Also read by FLRAnalyseObjects, where a wMode of 1 means that the rest of the component is
  // kept as it is. Setting 2 here therefore sends the leftovers of a frame on to the search by
  // parts.
  t->wMode = 2;
  int32_t a, b;
  // Walks the runs of set bins from left to right; a negative start marks the end. A run whose
  // table or width peaks cannot be had is passed over and the next one still gets its turn.
  for (int32_t s = 0; FLRNextCandidateRun(o, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1) {
    if (FLRFillCandidateTable(img, o, t, p, a, b, label, crossDir) != ZR_SUCCESS) continue;
    if (FLRFindWidthPeaks(Res(img), t, p) != ZR_SUCCESS) continue;
    FLRClassifyRuns(o, t, p, crossDir);
    FLRRemoveLineSegments(img, o, t, p, req, label, crossDir);
  }
}

/* Shears the component's box along the angle into A and A across into B,
 * finds the box of the component in B and its run lists.
 *
 * A is always sheared along the lines' own direction (the angle, or the
 * angle turned by 90 degrees when the component's main angle is that of its
 * crossing strokes, as for a comb whose ticks gave the angle): the mapping
 * back from B undoes A's shift across the lines last, so A must hold the
 * column shifts for horizontal lines and the row shifts for vertical ones. */
int ShearBoth(ZRImage* img, FLRObject* o, int32_t angle, Work* wk, ZRBox* boxB, int dir) {
  const ZRBox box{o->iMinX, o->iMaxX, o->iMinY, o->iMaxY};
  // Angles are in thousandths of a degree, and from 45 up to but not including 135 degrees a
  // stroke counts as vertical. If that disagrees with dir the angle is turned: 90000 with
  // horizontal lines becomes 180000 before it is normalised. The sum is made in 64 bits so that it
  // cannot overflow.
  const bool steep = angle >= 45000 && angle < 135000;
  if (steep != (dir == FLR_DIR_VERTICAL)) angle = FLRNormaliseAngle(int64_t{angle} + 90000);
  int rc = ZRShearBox(ZR_POOL_FORMLINES, img, &box, angle, &wk->a, &wk->shiftA, FLR_LABEL_WHITE);
  if (rc != ZR_SUCCESS) return rc;
  const ZRBox whole{0, wk->a.image.iWidth - 1, 0, wk->a.image.iHeight - 1};
  // B is made from the whole of A, not from the image, so the two shifts add up. Going back from a
  // place in B needs both shift buffers, which is why they stay in the work record.
  rc = ZRShearBox(ZR_POOL_FORMLINES, &wk->a.image, &whole, FLRNormaliseAngle(int64_t{angle} + 90000), &wk->b,
                  &wk->shiftB, FLR_LABEL_WHITE);
  if (rc != ZR_SUCCESS) return rc;
  const ZRBox wholeB{0, wk->b.image.iWidth - 1, 0, wk->b.image.iHeight - 1};
  // No object pixel in B is reported as ZR_NODATA. SeveralLines stops the page on low memory only;
  // with this code it gives up the component or the angle.
  if (ZRFindValueBox(&wk->b.image, &wholeB, boxB, FLR_LABEL_OBJECT, 1) != ZR_SUCCESS) return ZR_NODATA;
  // Fills the line and gap lists from the candidate runs, placed relative to the component's box
  // in B. FLRHasContentBetweenLines reads them later, so the candidate bitmap must be final before
  // this call.
  return FLRCandidateSpans(o, boxB, &wk->lines, &wk->gaps, dir);
}

/* Shifts to map B back: row shifts shift columns, column shifts rows. */
void ShiftsOf(Work* wk, int dir, const ZRBuffer** rows, const ZRBuffer** cols) {
  if (dir == FLR_DIR_HORIZONTAL) {
    *cols = &wk->shiftA; /* A moved its columns' pixels down */
    *rows = &wk->shiftB; /* B moved A's rows right */
  } else {
    *rows = &wk->shiftA;
    *cols = &wk->shiftB;
  }
}

}  // namespace

/* Several parallel lines (step 10): wide is true for wide-and-low. Returns
 * kNextPixel, kRemainder or kStop with *code set. whole: the variant of
 * FLRCheckWholeObject (no band check, L1 gap limit, no request test),
 * where kNextPixel means "found" and kRemainder "try the next angle". */
static Outcome SeveralLines(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                            FLRObjectList* list, FLRWorkBuffers* w, Work* wk, const Profiles& pr, int32_t angle,
                            bool wide, bool whole, int32_t sx, int32_t sy, int* code) {
  const Lengths len(Res(img));
  const int dir = wide ? FLR_DIR_HORIZONTAL : FLR_DIR_VERTICAL;
  const int axis = wide ? FLR_AXIS_VER : FLR_AXIS_HOR;
  // Values 4 and 8 differ from the 1, 2 and 32 that FLRCheckWholeObject tests for. When it is
  // called from here it therefore starts without an extent test.
  o->iLineDirection = wide ? 4 : 8;
  // PartAtAngle reads this bit from the parent and then skips its own search for parallel lines
  // and for thin parts.
  o->wFlags |= 2;
  ZRBuffer* filtered = wide ? &o->zr_s_FilteredProjectToVerAxis : &o->zr_s_FilteredProjectToHorAxis;
  ZRBuffer* bm = wide ? &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis
                      : &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis;
  // Only profile places near the highest peak count as lines: 80 percent for horizontal ones, 90
  // percent for vertical ones. A peak of 500 gives 400 or 450.
  const int32_t threshold = wide ? pr.SV * 8 / 10 : pr.SH * 9 / 10;
  *code = FLRProfileToBitmap(filtered, bm, threshold, 1, 1);
  if (*code != ZR_SUCCESS) return kStop;
  FLRCountCandidateRuns(o, axis);
  // A reference to the object's own counter, so lowering runs below also changes what later calls
  // read from the object.
  int32_t& runs = wide ? o->iNumOfCandidateLines_ProjectToVerAxis : o->iNumOfCandidateLines_ProjectToHorAxis;
  if (!whole) {
    const ZRBuffer* shift = wide ? &o->zr_s_ColumnShift : &o->zr_s_RowShift;
    int32_t a, b;
    for (int32_t s = 0; FLRNextCandidateRun(o, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1) {
      // A candidate that is not confirmed as a band in the image is taken out of the bitmap and
      // off the count. The two must change together, because later steps walk the bitmap but
      // decide by the count. The walk goes on from b + 1, so clearing the run does not disturb it.
      if (FLRCheckCandidateBand(img, o, a, b, angle, FLR_LABEL_OBJECT, shift, dir, p)) continue;
      *code = FLRClearBitmapRange(bm, a, b, 0);
      if (*code != ZR_SUCCESS) return kStop;
      --runs;
    }
  }
  *code = ZR_SUCCESS;
  // No candidate is left at this angle. The whole-object variant is already trying the other
  // angles and asks for the next one; otherwise FLRCheckWholeObject is started to go through them.
  // Its FLR_SKIPPED answer is no error for the page, and whatever it left becomes kept ink.
  if (runs <= 0) {
    if (whole) return kRemainder;
    *code = FLRCheckWholeObject(img, t, p, sx, sy, o, FLR_LABEL_OBJECT, list, req, w);
    if (*code != ZR_SUCCESS && *code != FLR_SKIPPED) return kStop;
    *code = ZR_SUCCESS;
    RelabelRest(img, o);
    return kNextPixel;
  }
  if (runs >= 4) {
    if (wide)
      FLR_TRACE(whole ? "\n[%s:%d]\n flr_sp_TheWholeObj->iNumOfCandidateLines_ProjectToVerAxis = %d\n "
                      : "\n[%s:%d]\n flr_s_Object.iNumOfCandidateLines_ProjectToVerAxis  = %d\n ",
                kUnit, __LINE__, runs);
    else
      FLR_TRACE(whole ? "\n[%s:%d]\n flr_sp_TheWholeObj->iNumOfCandidateLines_ProjectToHorAxis = %d\n "
                      : "\n[%s:%d]\n flr_s_Object.iNumOfCandidateLines_ProjectToHorAxis = %d\n ",
                kUnit, __LINE__, runs);
    FLR_TRACE("\n[%s:%d]\n Return ERROR = %d\n", kUnit, __LINE__, FLR_SKIPPED);
    /* Given up either way: the component stays black (label 1). */
    return whole ? kRemainder : kNextPixel;
  }
  ZRBox boxB{};
  const int sh = ShearBoth(img, o, angle, wk, &boxB, dir);
  // Low memory ends the whole scan. The other failures concern this component only: it is kept, or
  // the next angle is tried.
  if (sh == ZR_LOWMEMORY) {
    *code = sh;
    return kStop;
  }
  if (sh != ZR_SUCCESS) {
    if (whole) return kRemainder;
    RelabelRest(img, o);
    return kNextPixel;
  }
  const ZRBuffer *rows, *cols;
  ShiftsOf(wk, dir, &rows, &cols);
  if (runs == 1) {
    // Bit 1 of byLineType asks for horizontal lines and bit 2 for vertical ones. A single line of
    // a kind that was not asked for goes to kept ink without being extracted.
    if (!whole && !(req->byLineType & (wide ? 1 : 2))) {
      FLRRelabelBox(img, o, FLR_LABEL_OBJECT, FLR_LABEL_KEPT);
      return kNextPixel;
    }
    // The line pixel count before extraction. The return code does not tell whether any ink was
    // taken, so a rise of this count is the test for success.
    const int32_t before = o->iLinePixelNumber;
    ZRSpanListClear(&wk->lines);
    ZRSpanListClear(&wk->gaps);
    *code = FLRExtractShearedLines(img, o, &wk->b.image, &boxB, rows, cols, t, p, req, FLR_LABEL_OBJECT, &wk->lines,
                                   &wk->gaps, &wk->counts, dir, nullptr);
    if (*code == ZR_LOWMEMORY) return kStop;
    *code = ZR_SUCCESS;
    if (whole) return o->iLinePixelNumber > before ? kNextPixel : kRemainder;
    // The length along the line and the thickness across it. A single line that is short and thin
    // enough is also entered in the list, with its angle, its line pixels so far, the seed pixel
    // and its box. Without a list this step is left out.
    const int32_t along = wide ? o->iExtent_Hor : o->iExtent_Ver, across = wide ? o->iExtent_Ver : o->iExtent_Hor;
    if (list && along < p->iMaxShortLineLength && across < p->iMaxShortLineWidth) {
      int st = ZR_SUCCESS;
      FLRObjectEntry* e = FLRObjectListAppend(ZR_POOL_FORMLINES, list, 2, 0, &st);
      if (!e) {
        *code = st;
        return kStop;
      }
      *e = FLRObjectEntry{angle, o->iLinePixelNumber, sx, sy, o->iMinX, o->iMaxX, o->iMinY, o->iMaxY, nullptr};
    }
    RelabelRest(img, o);
    return kNextPixel;
  }
  /* Two or three lines: a frame when the cells between them are empty. */
  FLRCandidateGaps(o, axis);
  // The widest gap between neighbouring candidates. It must reach the line spacing of the
  // parameters, or just 1 mm in the whole-object variant.
  const int32_t gap = wide ? o->iMaxGap_VerAxis : o->iMaxGap_HorAxis;
  const int32_t limit = whole ? len.L1 : p->iMinLineSpacing;
  // This test needs the spans that ShearBoth put in the two lists, so it has to come before they
  // are cleared for the extraction below.
  if (gap < limit ||
      FLRHasContentBetweenLines(o, &wk->b.image, &boxB, &wk->lines, &wk->gaps, FLR_LABEL_OBJECT, dir) == 1) {
    if (whole) return kRemainder;
    RelabelRest(img, o);
    return kNextPixel;
  }
  const int32_t before = o->iLinePixelNumber;
  // The candidate spans have served their purpose. They are dropped so that FLRRemoveListedBands,
  // which is handed the same list after the extraction, does not work on them again.
  ZRSpanListClear(&wk->lines);
  ZRSpanListClear(&wk->gaps);
  *code = FLRExtractShearedLines(img, o, &wk->b.image, &boxB, rows, cols, t, p, req, FLR_LABEL_OBJECT, &wk->lines,
                                 &wk->gaps, &wk->counts, dir, nullptr);
  if (*code == ZR_LOWMEMORY) return kStop;
  *code = ZR_SUCCESS;
  // Tells FLRAnalyseObjects that leftovers need no search by parts. The mark stands only if
  // nothing later overwrites it: CrossPass sets 2 once it has its bitmap, and FLRCheckWholeObject
  // sets 0 when there is a second angle to try.
  t->wMode = 1;
  FLRRemoveListedBands(img, o, t, p, req, FLR_LABEL_OBJECT, dir, &wk->lines);
  // Neither the extraction nor the listed bands took any ink at this angle. The other angles are
  // tried before the component is handed back; the whole-object variant leaves that to its own
  // loop.
  if (o->iLinePixelNumber == before) {
    if (whole) return kRemainder;
    *code = FLRCheckWholeObject(img, t, p, sx, sy, o, FLR_LABEL_OBJECT, list, req, w);
    if (*code != ZR_SUCCESS && *code != FLR_SKIPPED) return kStop;
    *code = ZR_SUCCESS;
    return kRemainder;
  }
  // A crossing stroke has to fill the gap up to about 1 mm, since ink next to the removed lines
  // may be gone. At 300 dpi the allowance is 300 * 10 / 254 = 11 pixels, so a gap of 120 gives a
  // threshold of 109.
  CrossPass(img, o, t, p, req, FLR_LABEL_OBJECT, dir, int64_t{gap} - int64_t{Res(img)} * 10 / 254);
  return whole ? kNextPixel : kRemainder;
}

/* Large objects (step 11): grids of ruled lines. */
static Outcome LargeObject(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                           const Profiles& pr, int32_t angle, bool whole, int* code) {
  const Lengths len(Res(img));
  *code = ZR_SUCCESS;
  // One direction needs a peak of 4 mm and the other one of 10 mm. At 300 dpi these are 47 and 118
  // pixels: peaks of 60 and 150 go on, while 60 and 100 are left for the search by parts.
  if (!((pr.SH >= len.L4 && pr.SV >= len.L10) || (pr.SH >= len.L10 && pr.SV >= len.L4))) return kRemainder;
  t->wMode = 0;
  o->wFlags |= 4;
  o->iLineDirection = 16;
  // Up to a peak of 40 mm the base is 4 mm, above it a tenth of the peak, so much shorter lines
  // beside a long one still count. At 300 dpi a horizontal-axis peak of 1000 gives base 100 and
  // threshold 90, and a vertical-axis peak of 400 gives base 47 and threshold 37. The two rules
  // meet at the switch, since 471 / 10 is also 47.
  const int64_t baseH = pr.SH > len.L40 ? pr.SH / 10 : len.L4, baseV = pr.SV > len.L40 ? pr.SV / 10 : len.L4;
  if ((*code = FLRProfileToBitmap(&o->zr_s_FilteredProjectToHorAxis, &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis,
                                  static_cast<int32_t>(baseH * 9 / 10), 1, 1)) != ZR_SUCCESS ||
      (*code = FLRProfileToBitmap(&o->zr_s_FilteredProjectToVerAxis, &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis,
                                  static_cast<int32_t>(baseV * 8 / 10), 1, 1)) != ZR_SUCCESS)
    return kStop;
  FLRCountCandidateRuns(o, FLR_AXIS_HOR);
  FLRCountCandidateRuns(o, FLR_AXIS_VER);
  // A grid needs at least two candidates on both axes. Anything less goes back as remainder with
  // its ink untouched.
  if (o->iNumOfCandidateLines_ProjectToHorAxis <= 1 || o->iNumOfCandidateLines_ProjectToVerAxis <= 1)
    return kRemainder;
  // A dense pattern is kept as a whole. The line pixel count is set to the full pixel count
  // although nothing was removed, so the later tests for leftover ink find the component finished.
  if (FLRIsDenseLinePattern(o, p)) {
    FLRRelabelBox(img, o, FLR_LABEL_OBJECT, FLR_LABEL_KEPT);
    o->iLinePixelNumber = o->iPixelCount;
    return kNextPixel;
  }
  // Peaks on the horizontal axis are vertical lines and go with the row shifts; those on the
  // vertical axis are horizontal lines and go with the column shifts. Mixing up the pairs would
  // check the bands at the wrong slant.
  for (int axis : {FLR_AXIS_HOR, FLR_AXIS_VER}) {
    const int dir = axis == FLR_AXIS_HOR ? FLR_DIR_VERTICAL : FLR_DIR_HORIZONTAL;
    ZRBuffer* bm = axis == FLR_AXIS_HOR ? &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis
                                        : &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis;
    const ZRBuffer* shift = axis == FLR_AXIS_HOR ? &o->zr_s_RowShift : &o->zr_s_ColumnShift;
    int32_t a, b;
    for (int32_t s = 0; FLRNextCandidateRun(o, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1)
      if (!FLRCheckCandidateBand(img, o, a, b, angle, FLR_LABEL_OBJECT, shift, dir, p)) {
        FLRClearBitmapRange(bm, a, b, 0);
        --(axis == FLR_AXIS_HOR ? o->iNumOfCandidateLines_ProjectToHorAxis : o->iNumOfCandidateLines_ProjectToVerAxis);
      }
  }
  // In the whole-object variant a direction that was not asked for is not tried at all. Otherwise
  // both directions are handed on together with the request.
  const bool hor = !whole || (req->byLineType & 1), ver = !whole || (req->byLineType & 2);
  if (hor && o->iNumOfCandidateLines_ProjectToVerAxis > 0)
    FLRRemoveCandidateLines(img, o, t, p, req, FLR_LABEL_OBJECT, FLR_DIR_HORIZONTAL);
  if (ver && o->iNumOfCandidateLines_ProjectToHorAxis > 0)
    FLRRemoveCandidateLines(img, o, t, p, req, FLR_LABEL_OBJECT, FLR_DIR_VERTICAL);
  // Also returned after lines were removed: the ink between them still has to be looked at.
  // FLRCheckWholeObject notices the success by the risen line pixel count instead.
  return kRemainder;
}

// Tries the component's other angles in order and stops at the first that yields lines. The loop
// starts at 1 because FLRAnalyseObjects has dealt with angle 0, so an object with a single angle
// returns at once with success and nothing changed.
int FLRCheckWholeObject(ZRImage* img, FLRCandidateTable* t, FLRParams* p, int32_t sx, int32_t sy, FLRObject* o,
                        uint8_t label, FLRObjectList* list, const FLRRequest* req, FLRWorkBuffers* w) {
  ZR_ROUTINE_TAG(lTag);
  if (!img || !t || !p || !o || !req || !w) return ZR_PARAERROR;
  if (o->iNumOfAngles <= 1) return ZR_SUCCESS;
  Work wk;
  wk.Init(lTag);
  const int32_t T = p->iMaxLineThickness;
  int code = ZR_SUCCESS;
  for (int k = 1; k < o->iNumOfAngles && k < FLR_MAX_ANGLES; ++k) {
    const int32_t angle = FLRNormaliseAngle(o->iAngle[k]);
    t->iAngle = angle;
    t->wMode = 0;
    Profiles pr;
    if (Measure(img, o, angle, label, w, &pr, false) != ZR_SUCCESS) continue;
    // An angle is worth a closer look only if it does not make the component clearly thicker than
    // the smallest side met so far. With a smallest side of 20 and a margin of 5, a thickness of
    // 30 is passed over, while 18 goes on and lowers the limit for the next angle to 23. Direction
    // 1 tests the vertical extent, 2 the horizontal one, and for 32 it is enough that one of them
    // fits.
    const int64_t margin = int64_t{o->iMinSide} + p->iThicknessMargin;
    if (o->iLineDirection == 1 || o->iLineDirection == 2) {
      const int32_t e = o->iLineDirection == 1 ? o->iExtent_Ver : o->iExtent_Hor;
      if (margin < e) continue;
      o->iMinSide = std::min(o->iMinSide, e);
    } else if (o->iLineDirection == 32) {
      if (margin < o->iExtent_Hor && margin < o->iExtent_Ver) continue;
      if (o->iExtent_Hor < o->iMinSide) o->iMinSide = o->iExtent_Hor;
      if (o->iExtent_Ver < o->iMinSide) o->iMinSide = o->iExtent_Ver;
    }
    // The projection is made again, this time with filtering, for an angle that passed the cheap
    // test. A failure here ends the loop with its code, while one in the first call only skips the
    // angle.
    if ((code = Measure(img, o, angle, label, w, &pr, true)) != ZR_SUCCESS) break;
    const int32_t before = o->iLinePixelNumber;
    const int edges = ParallelEdges(img, o, p, pr, label);
    // Two parallel straight edges settle the matter: the component is one line, the remaining ink
    // is kept, and no further angle is tried even if nothing was removed.
    if (edges) {
      FLRRemoveThinLine(img, t, p, sx, sy, o, label, list, w, edges, req);
      RelabelRest(img, o, label);
      break;
    }
    if (o->iExtent_Hor < T || o->iExtent_Ver < T) {
      const bool vertical = o->iExtent_Hor < T;
      if ((vertical ? o->iExtent_Ver : o->iExtent_Hor) < p->iMinCandidateLength) {
        FLRRelabelBox(img, o, label, FLR_LABEL_KEPT);
        continue;
      }
      FLRRemoveThinLine(img, t, p, sx, sy, o, label, list, w, vertical ? 2 : 1, req);
      // A thin shape that gave no line pixels at this angle may still give some at the next one,
      // so only a success ends the loop.
      if (o->iLinePixelNumber > before) break;
      continue;
    }
    const Lengths len(Res(img));
    Outcome out = kRemainder;
    // Less than 10 mm across and longer than the minimum line length means a few parallel lines.
    // The grid search is open only to components that came in with direction 32, those whose main
    // angle did not suit them.
    if (o->iExtent_Ver < len.L10 && o->iExtent_Hor > p->iMinLineLength)
      out = SeveralLines(img, o, t, p, req, list, w, &wk, pr, angle, true, true, sx, sy, &code);
    else if (o->iExtent_Hor < len.L10 && o->iExtent_Ver > p->iMinLineLength)
      out = SeveralLines(img, o, t, p, req, list, w, &wk, pr, angle, false, true, sx, sy, &code);
    else if (o->iLineDirection == 32)
      out = LargeObject(img, o, t, p, req, pr, angle, true, &code);
    if (out == kStop) break;
    if (o->iLinePixelNumber > before || out == kNextPixel) break;
  }
  return ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag);
}

// Projects the part and also counts, in the same bins, the pixels of lines already taken that
// touch it; those counts show where the part met a line. Bit 1 of dirs asks for the horizontal
// axis and bit 2 for the vertical one, and buffers of an axis that was not asked for may be null.
// The box must lie inside the image, as its pixels are read without a check.
int FLRProjectPart(const ZRImage* img, const ZRBox* box, int32_t angle, uint8_t label, ZRBuffer* projH,
                   ZRBuffer* touchH, ZRBuffer* shiftH, ZRBuffer* projV, ZRBuffer* touchV, ZRBuffer* shiftV,
                   int dirs) {
  if (!img || !box || (dirs & 3) == 0) return ZR_PARAERROR;
  if (((dirs & 1) && (!projH || !touchH || !shiftH)) || ((dirs & 2) && (!projV || !touchV || !shiftV)))
    return ZR_PARAERROR;
  for (ZRBuffer* b : {projH, touchH, shiftH, projV, touchV, shiftV})
    if (b && b->iAllocType != ZR_ALLOC_TRACKED && b->iAllocType != ZR_ALLOC_PLAIN) return ZR_UNSUPPORT;
  int rc = ZRAngledProjection(ZR_POOL_FORMLINES, img, box, angle, label, 1, projH, shiftH, projV, shiftV, dirs & 3);
  if (rc != ZR_SUCCESS) return rc;
  // True for a pixel already labelled as line, asked for or not, that has a pixel of the part to
  // its left, right, above or below. The neighbours are tested against the image because the box
  // may reach its border.
  auto touching = [&](int64_t x, int64_t y) {
    const uint8_t v = *Px(img, x, y);
    if (v != FLR_LABEL_UNASKED && v != FLR_LABEL_REMOVED) return false;
    const int64_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (auto& q : nb)
      if (q[0] >= 0 && q[1] >= 0 && q[0] < img->iWidth && q[1] < img->iHeight && *Px(img, q[0], q[1]) == label)
        return true;
    return false;
  };
  for (int axis = 1; axis <= 2; ++axis) {
    if (!(dirs & axis)) continue;
    ZRBuffer* proj = axis == 1 ? projH : projV;
    ZRBuffer* touch = axis == 1 ? touchH : touchV;
    const ZRBuffer* shift = axis == 1 ? shiftH : shiftV;
    const int32_t n = proj->iDataNumber;
    // One 32-bit count for each bin of the projection, so both profiles share their positions. At
    // least one is reserved, so an empty projection still gets a valid buffer.
    if ((rc = ZRBufferReserve(ZR_POOL_FORMLINES, touch, uint64_t(std::max(n, 1)) * 4, false, true)) != ZR_SUCCESS)
      return rc;
    touch->iDataNumber = n;
    int32_t* tp = reinterpret_cast<int32_t*>(touch->cpBuf);
    std::fill(tp, tp + n, 0);
    const int32_t ns = FLRIntCount(shift);
    const int32_t* sh = reinterpret_cast<const int32_t*>(shift->cpBuf);
    for (int64_t y = box->iMinY; y <= box->iMaxY; ++y)
      for (int64_t x = box->iMinX; x <= box->iMaxX; ++x) {
        if (!touching(x, y)) continue;
        const int64_t k = axis == 1 ? y - box->iMinY : x - box->iMinX;
        // The same shift as in the projection puts the pixel into its bin: with the box starting
        // at x = 100, a pixel at x = 105 in a row shifted by 2 goes to bin 7. A row or column
        // without a shift entry counts as unshifted, and bins outside the profile are dropped.
        const int64_t bin = (axis == 1 ? x - box->iMinX : y - box->iMinY) + (k < ns ? sh[k] : 0);
        if (bin >= 0 && bin < n) ++tp[bin];
      }
  }
  return ZR_SUCCESS;
}

// Finds the middle of a thin part near both of its ends, stores these points in e0 and e1, and
// returns whether they meet crossing lines. A 0 can also mean missing arguments or no candidate
// run. In that case e0 and e1 are not written, so they may be read only after a 1.
int FLRThinPartEnds(const ZRImage* img, FLRObject* part, const FLRCandidateTable* t, const FLRParams* p,
                    uint8_t label, FLREndPoint* e0, FLREndPoint* e1, int dir) {
  if (!img || !part || !t || !p || !e0 || !e1 || (dir != 1 && dir != 2)) return 0;
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  const int axis = hor ? FLR_AXIS_VER : FLR_AXIS_HOR;
  ZRBuffer* filtered = hor ? &part->zr_s_FilteredProjectToVerAxis : &part->zr_s_FilteredProjectToHorAxis;
  ZRBuffer* bm = hor ? &part->zr_s_BitmapOfCandidateLinePixLocation_VerAxis
                     : &part->zr_s_BitmapOfCandidateLinePixLocation_HorAxis;
  if (FLRProfileToBitmap(filtered, bm, MaxOf(filtered) * 9 / 10, 1, 1) != ZR_SUCCESS) return 0;
  int32_t s, e;
  // Only the first run above 90 percent of the peak is used; it gives the thickness of the line.
  FLRNextCandidateRun(part, 0, &s, &e, axis);
  if (s < 0) return 0;
  // The run's thickness less one, as both ends are inclusive; the full thickness d + 1 goes into
  // the final test.
  const int32_t d = e - s;
  /* The two positions (d - 1) / 2 inside the part's ends. */
  const int64_t lo = hor ? part->iMinX : part->iMinY, hi = hor ? part->iMaxX : part->iMaxY;
  const int64_t limit = (hor ? img->iWidth : img->iHeight) - 1;
  // For a part from x = 100 to 199 with a run over bins 10 to 16, d is 6 and (6 - 1) / 2 is 2, so
  // the slices lie at 102 and 197. The clamps keep them inside the image.
  const int64_t pos0 = std::min<int64_t>(lo + (d - 1) / 2, limit), pos1 = std::max<int64_t>(hi - (d - 1) / 2, 0);
  const int64_t c0 = hor ? part->iMinY : part->iMinX, c1 = hor ? part->iMaxY : part->iMaxX;
  // Looks across the line at one position, takes the first stretch of the part's label and returns
  // its middle: 20 to 26 gives 23. A stretch that runs up to the end of the box gives its start
  // instead, and a slice without the label gives 0.
  auto middle = [&](int64_t pos) -> int32_t {
    if (pos < 0 || pos > limit) return 0;
    int64_t v = std::max<int64_t>(c0, 0);
    const int64_t end = std::min<int64_t>(c1, (hor ? img->iHeight : img->iWidth) - 1);
    auto at = [&](int64_t u) { return *(hor ? Px(img, pos, u) : Px(img, u, pos)); };
    while (v <= end && at(v) != label) ++v;
    if (v > end) return 0;
    int64_t w = v;
    while (w + 1 <= end && at(w + 1) == label) ++w;
    if (w >= end) return static_cast<int32_t>(v);
    return static_cast<int32_t>((v + w) / 2);
  };
  const int32_t normal = FLRPieceNormalAngle(t->iAngle, dir);
  const int32_t m0 = middle(pos0), m1 = middle(pos1);
  if (hor) {
    *e0 = FLREndPoint{int32_t(pos0), m0, dir, normal};
    *e1 = FLREndPoint{int32_t(pos1), m1, dir, normal};
  } else {
    *e0 = FLREndPoint{m0, int32_t(pos0), dir, normal};
    *e1 = FLREndPoint{m1, int32_t(pos1), dir, normal};
  }
  return FLREndsMeetCrossingLines(img, p, d + 1, e0, e1, FLR_MASK_LINEWORK);
}

namespace {

/* One part at one angle; returns the pixels removed (relabelled as line). */
int32_t PartAtAngle(ZRImage* img, FLRObject* part, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                    uint8_t label, const FLRObject* parent, int32_t angle, int32_t* counter, FLRWorkBuffers* w,
                    Work* wk, ZRBuffer* touchH, ZRBuffer* touchV, int* code) {
  const Lengths len(Res(img));
  const int32_t d = Res(img);
  t->wMode = 0;
  t->iAngle = angle;
  // The same part comes here once for each angle tried, so the count starts afresh; the return
  // value is what this angle alone achieved.
  part->iLinePixelNumber = 0;
  const ZRBox box{part->iMinX, part->iMaxX, part->iMinY, part->iMaxY};
  // Like most failures below, this one returns 0 without setting the code, so the caller simply
  // goes on to the next angle.
  if (FLRProjectPart(img, &box, angle, label, &part->zr_s_ProjectToHorAxis, touchH, &part->zr_s_RowShift,
                     &part->zr_s_ProjectToVerAxis, touchV, &part->zr_s_ColumnShift, 3) != ZR_SUCCESS)
    return 0;
  const int32_t EH = FLRProjectionExtent(part, FLR_AXIS_HOR, angle);
  const int32_t EV = FLRProjectionExtent(part, FLR_AXIS_VER, angle);
  if (FLRCopyProjection(part, FLR_AXIS_HOR) != ZR_SUCCESS || FLRCopyProjection(part, FLR_AXIS_VER) != ZR_SUCCESS ||
      Filter(&part->zr_s_FilteredProjectToHorAxis, w) != ZR_SUCCESS ||
      Filter(&part->zr_s_FilteredProjectToVerAxis, w) != ZR_SUCCESS)
    return 0;
  const int32_t wmax = MaxOf(&part->zr_s_FilteredProjectToHorAxis), vmax = MaxOf(&part->zr_s_FilteredProjectToVerAxis);
  FLRBorderFlags(img, part);
  const bool severalSearched = (parent->wFlags & 2) != 0;
  const int64_t cm = int64_t{d} * 10 / 254;
  if (!severalSearched) {
    // Two or three parallel lines need a part between 4 and 10 mm across, at 300 dpi more than 47
    // and fewer than 118 pixels, and longer than the minimum line length. SeveralLines has already
    // made this search when the parent's flag is set, so it is not repeated then.
    const bool wideLow = p->iMinLineLength < EH && len.L4 < EV && EV < len.L10 && EV < EH;
    const bool tallNarrow = EH < len.L10 && len.L4 < EH && EH < EV && p->iMinLineLength < EV;
    if (wideLow || tallNarrow) {
      // Effort is counted here, not finds: 1 for this search and 2 for the piece or large-part
      // search below. FLRCheckPartialObject stops its scan once the sum reaches iMaxParts.
      ++*counter;
      const int dir = wideLow ? FLR_DIR_HORIZONTAL : FLR_DIR_VERTICAL;
      const int axis = wideLow ? FLR_AXIS_VER : FLR_AXIS_HOR;
      ZRBuffer* filtered = wideLow ? &part->zr_s_FilteredProjectToVerAxis : &part->zr_s_FilteredProjectToHorAxis;
      ZRBuffer* bm = wideLow ? &part->zr_s_BitmapOfCandidateLinePixLocation_VerAxis
                             : &part->zr_s_BitmapOfCandidateLinePixLocation_HorAxis;
      if (FLRProfileToBitmap(filtered, bm, wideLow ? vmax * 8 / 10 : wmax * 9 / 10, 1, 1) != ZR_SUCCESS) return 0;
      FLRCountCandidateRuns(part, axis);
      int32_t& runs = wideLow ? part->iNumOfCandidateLines_ProjectToVerAxis : part->iNumOfCandidateLines_ProjectToHorAxis;
      const ZRBuffer* shift = wideLow ? &part->zr_s_ColumnShift : &part->zr_s_RowShift;
      int32_t a, b;
      for (int32_t s = 0; FLRNextCandidateRun(part, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1)
        if (!FLRCheckCandidateBand(img, part, a, b, angle, label, shift, dir, p)) {
          const int rc = FLRClearBitmapRange(bm, a, b, 0);
          if (rc != ZR_SUCCESS) {
            if (wideLow) *code = rc;
            return 0;
          }
          --runs;
        }
      // One line is no frame and more than three are given up; both return 0. The message is
      // written only if candidates were left.
      if (runs < 2 || runs > 3) {
        if (runs > 0) {
          FLR_TRACE(wideLow ? "\n[%s:%d]\n flr_s_PartialObject.iNumOfCandidateLines_ProjectToVerAxis = %d\n "
                            : "\n[%s:%d]\n flr_s_PartialObject.iNumOfCandidateLines_ProjectToHorAxis = %d\n ",
                    kUnit, __LINE__, runs);
          FLR_TRACE("\n[%s:%d]\n Return ERROR = %d\n", kUnit, __LINE__, FLR_SKIPPED);
        }
        return 0;
      }
      FLRCandidateGaps(part, axis);
      const int32_t gap = wideLow ? part->iMaxGap_VerAxis : part->iMaxGap_HorAxis;
      // A single shear is enough here, because the lines are removed through the part's own
      // profiles and nothing has to be mapped back.
      if (ZRShearBox(ZR_POOL_FORMLINES, img, &box, angle, &wk->a, &wk->shiftA, FLR_LABEL_WHITE) != ZR_SUCCESS)
        return 0;
      const ZRBox whole{0, wk->a.image.iWidth - 1, 0, wk->a.image.iHeight - 1};
      ZRBox boxA{};
      if (ZRFindValueBox(&wk->a.image, &whole, &boxA, label, 1) != ZR_SUCCESS) return 0;
      FLRCandidateSpans(part, &boxA, &wk->lines, &wk->gaps, dir);
      if (gap < len.L1 || FLRHasContentBetweenLines(const_cast<FLRObject*>(parent), &wk->a.image, &boxA, &wk->lines,
                                                    &wk->gaps, label, dir) == 1)
        return 0;
      FLRRemoveCandidateLines(img, part, t, p, req, label, dir);
      const int32_t left = wideLow ? part->iNumOfCandidateLines_ProjectToVerAxis : part->iNumOfCandidateLines_ProjectToHorAxis;
      // The count is read again after the removal. With two or more lines the crossing strokes are
      // measured by the gap between them, with fewer by the whole extent. At 300 dpi a gap of 60
      // gives 60 - 11 = 49, and an extent of 90 gives 79.
      const int64_t base = left < 2 ? (wideLow ? EV : EH) : gap;
      CrossPass(img, part, t, p, req, label, dir, base - cm);
      return part->iLinePixelNumber;
    }
  }
  /* After a search for parallel lines (frames, table rows) only the short
   * piece and the large part are tried: a thin leftover of a frame stays. */
  const bool thinH = EV < len.L1 && EH > len.L4, thinV = EH < len.L1 && EV > len.L4;
  if (!severalSearched && (thinH || thinV)) {
    const int dir = (thinH && thinV) ? (EH >= EV ? FLR_DIR_HORIZONTAL : FLR_DIR_VERTICAL)
                                     : (thinH ? FLR_DIR_HORIZONTAL : FLR_DIR_VERTICAL);
    FLREndPoint e0, e1;
    if (FLRThinPartEnds(img, part, t, p, label, &e0, &e1, dir) == 1) {
      const int32_t along = dir == FLR_DIR_HORIZONTAL ? EH : EV;
      const bool asked = FLRLineLabel(req, dir) == FLR_LABEL_REMOVED;
      // A minimum length of -1 means that there is no limit. A line that was not asked for or is
      // too short still gets a line label of its own instead of being kept as plain ink, and its
      // pixels count as found either way.
      const bool longEnough = req->iMinLineLength == -1 || along >= FLRLengthAtAngle(req->iMinLineLength, angle);
      const uint8_t to = asked && longEnough ? FLR_LABEL_REMOVED : FLR_LABEL_UNASKED;
      FLRRelabelBox(img, part, label, to);
      return part->iPixelCount;
    }
  }
  // The opposite of the size test in LargeObject: without a 4 mm peak one way and a 10 mm peak the
  // other, the part can only be a short piece of a line.
  if ((wmax < len.L4 || vmax < len.L10) && (wmax < len.L10 || vmax < len.L4)) {
    *counter += 2;
    for (int dir : {FLR_DIR_HORIZONTAL, FLR_DIR_VERTICAL}) {
      const int32_t across = dir == FLR_DIR_HORIZONTAL ? EV : EH;
      if (!FLRHasEndPeaks(d, touchH, touchV, part, p, dir)) continue;
      // The thickness must agree with the widths recorded in the parameters, with 2 pixels to
      // spare on the main one: a main width of 6 admits 8 but not 9. While both still hold the -1
      // that FLRAnalyseObjects starts with, nothing thicker than 1 pixel passes.
      if (!((p->iSecondWidthHighMax < p->iMaxPieceWidth && p->iSecondWidthHighMax >= across) ||
            p->iMainWidthHighMax + 2 >= across))
        continue;
      if (!FLRProfileConcentrated(dir == FLR_DIR_HORIZONTAL ? &part->zr_s_ProjectToVerAxis : &part->zr_s_ProjectToHorAxis,
                                  len.L16))
        continue;
      // Only the box is filled in, for the test of the two ends.
      ZRRegionInfo r{};
      r.iMinX = part->iMinX, r.iMaxX = part->iMaxX, r.iMinY = part->iMinY, r.iMaxY = part->iMaxY;
      const bool asked = FLRLineLabel(req, dir) == FLR_LABEL_REMOVED;
      // A short piece is removed only if lines of its direction were asked for and both its ends
      // touch lines already removed. Otherwise it is marked as a line that was not asked for.
      const uint8_t to =
          asked && FLRBothEndsTouchRemoved(img, &r, dir) ? FLR_LABEL_REMOVED : FLR_LABEL_UNASKED;
      FLRRelabelBox(img, part, label, to);
      return part->iPixelCount;
    }
    return 0;
  }
  *counter += 2;
  // The same thresholds as for large objects, but one candidate in one direction is enough here
  // and the bands are not checked in the image first.
  const int64_t baseH = wmax > len.L40 ? wmax / 10 : len.L4, baseV = vmax > len.L40 ? vmax / 10 : len.L4;
  if (FLRProfileToBitmap(&part->zr_s_FilteredProjectToHorAxis, &part->zr_s_BitmapOfCandidateLinePixLocation_HorAxis,
                         static_cast<int32_t>(baseH * 9 / 10), 1, 1) != ZR_SUCCESS ||
      FLRProfileToBitmap(&part->zr_s_FilteredProjectToVerAxis, &part->zr_s_BitmapOfCandidateLinePixLocation_VerAxis,
                         static_cast<int32_t>(baseV * 8 / 10), 1, 1) != ZR_SUCCESS)
    return 0;
  FLRCountCandidateRuns(part, FLR_AXIS_HOR);
  FLRCountCandidateRuns(part, FLR_AXIS_VER);
  if (part->iNumOfCandidateLines_ProjectToVerAxis > 0)
    FLRRemoveCandidateLines(img, part, t, p, req, label, FLR_DIR_HORIZONTAL);
  if (part->iNumOfCandidateLines_ProjectToHorAxis > 0)
    FLRRemoveCandidateLines(img, part, t, p, req, label, FLR_DIR_VERTICAL);
  return part->iLinePixelNumber;
}

}  // namespace

// Scans the parent's box for pixels labelled find, grows each part under label and tries the
// parent's angles from index on. Parts without a line become kept ink, and the pixels found are
// added to the parent's count. It may call itself once more for the rest of a part. Ink that still
// carries a working label on return is for the caller to relabel.
int FLRCheckPartialObject(ZRImage* img, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req, FLRObject* part,
                          uint8_t find, uint8_t label, FLRObject* parent, int index, int32_t* counter,
                          FLRWorkBuffers* w) {
  /* One owner tag per level: the nested call releases its own blocks only,
   * never those of the level that called it. */
  static const char kLevelAnchors[4] = {0, 0, 0, 0};
  // The first call works with label 2 and the nested one with label 4, so the two get different
  // anchors and thereby different tags.
  const int level = label >= 4 ? 1 : 0;
  const int64_t lTag = static_cast<int64_t>(reinterpret_cast<intptr_t>(&kLevelAnchors[level]));
  if (!img || !t || !p || !req || !part || !parent || !counter || !w || index < 0) return ZR_PARAERROR;
  static const uint8_t kLevels[4] = {1, 2, 4, 8};
  Work wk;
  wk.Init(lTag);
  ZRBuffer touchH, touchV;
  ZRBufferInit(&touchH, nullptr, 0, 0, lTag, ZR_ALLOC_TRACKED);
  ZRBufferInit(&touchV, nullptr, 0, 0, lTag, ZR_ALLOC_TRACKED);
  const Lengths len(Res(img));
  int code = ZR_SUCCESS;
  const ZRBox scan{parent->iMinX, parent->iMaxX, parent->iMinY, parent->iMaxY};
  for (int64_t y = std::max(scan.iMinY, 0); y <= std::min(scan.iMaxY, img->iHeight - 1) && code == ZR_SUCCESS; ++y)
    for (int64_t x = std::max(scan.iMinX, 0); x <= std::min(scan.iMaxX, img->iWidth - 1); ++x) {
      // The limit on effort ends the scan with success; ink not yet visited keeps its label for
      // the caller to clear. The counter is shared with the other components, so once it is used
      // up the later ones return here at once too.
      if (*counter >= p->iMaxParts) return ZRGroupRelease(ZR_POOL_FORMLINES, ZR_SUCCESS, lTag);
      if (*Px(img, x, y) != find) continue;
      FLRObjectReset(part);
      ZRRegionInfo r{};
      // Growing relabels the part from find to label, so the scan does not start from the same
      // part twice.
      code = ZRRegionGrow(ZR_POOL_FORMLINES, img, int32_t(x), int32_t(y), label, &r, &w->aBuf[0], &w->aBuf[1]);
      if (code != ZR_SUCCESS) break;
      part->iMinX = r.iMinX, part->iMaxX = r.iMaxX, part->iMinY = r.iMinY, part->iMaxY = r.iMaxY;
      part->iPixelCount = r.iPixelCount, part->iBoxWidth = r.iBoxWidth, part->iBoxHeight = r.iBoxHeight;
      part->iMinSide = std::min(r.iBoxWidth, r.iBoxHeight);
      // Specks under 1 mm both ways skip the angle search. With no kept ink nearby a speck takes
      // the label that FLRSpeckLabel answers, white being turned into kept, and it counts as dealt
      // with. Near kept ink it just stays under its working label.
      if (r.iBoxWidth < len.L1 && r.iBoxHeight < len.L1) {
        ++*counter;
        const ZRPoint centre{(r.iMinX + r.iMaxX) / 2, (r.iMinY + r.iMaxY) / 2};
        if (!FLRHasKeptInkNearby(img, &centre, p->iNearInkRadiusMm, 1, FLR_LABEL_KEPT, 1)) {
          const int answer = FLRSpeckLabel(img, &r, label, FLR_MASK_DONE);
          FLRRelabelBox(img, part, label, answer == FLR_LABEL_WHITE ? FLR_LABEL_KEPT : uint8_t(answer));
          parent->iLinePixelNumber += r.iPixelCount;
          if (parent->iLinePixelNumber >= parent->iPixelCount) return ZRGroupRelease(ZR_POOL_FORMLINES, 0, lTag);
        }
        continue;
      }
      // Widened by one pixel inside the image, because the line pixels that touch the part lie
      // just outside its own box and FLRProjectPart looks only within the box it is given.
      part->iMinX = std::max(part->iMinX - 1, 0);
      part->iMinY = std::max(part->iMinY - 1, 0);
      part->iMaxX = std::min(part->iMaxX + 1, img->iWidth - 1);
      part->iMaxY = std::min(part->iMaxY + 1, img->iHeight - 1);
      int32_t removed = 0;
      // The angles are tried in turn until one finds line pixels; the part's remaining ink is not
      // tried at the later angles here but in the nested call below.
      for (int k = index; k < parent->iNumOfAngles && k < FLR_MAX_ANGLES && removed == 0; ++k) {
        part->iAngle[0] = parent->iAngle[k];
        removed = PartAtAngle(img, part, t, p, req, label, parent, FLRNormaliseAngle(parent->iAngle[k]), counter, w,
                              &wk, &touchH, &touchV, &code);
        if (code != ZR_SUCCESS) break;
      }
      if (code != ZR_SUCCESS) break;
      if (removed == 0) {
        FLRRelabelBox(img, part, label, FLR_LABEL_KEPT);
        continue;
      }
      // What is left of a part that gave lines is searched once more at the next angles. The
      // nested call carries label 4, so this condition fails there and the depth ends at two
      // levels.
      if (label == 2 && index + 1 < parent->iNumOfAngles) {
        FLRObject nested, sub;
        FLRObjectInit(&nested, lTag, ZR_ALLOC_TRACKED);
        /* The part as the nested level's parent, with buffers of its own. */
        FLRObjectInit(&sub, lTag, ZR_ALLOC_TRACKED);
        sub.iMinX = part->iMinX, sub.iMaxX = part->iMaxX, sub.iMinY = part->iMinY, sub.iMaxY = part->iMaxY;
        sub.iPixelCount = part->iPixelCount, sub.iBoxWidth = part->iBoxWidth, sub.iBoxHeight = part->iBoxHeight;
        // The nested level starts from the pixels already found and adds its own, so its total
        // replaces removed below. With 700 found here and 200 more there, the parent receives 900,
        // not 1600.
        sub.iLinePixelNumber = removed;
        sub.iNumOfAngles = parent->iNumOfAngles;
        std::copy(parent->iAngle, parent->iAngle + FLR_MAX_ANGLES, sub.iAngle);
        sub.wFlags = parent->wFlags;
        // The part's label becomes the one to find, and the new label is kLevels[2] = 4 when index
        // is 1. The nested level gets an object of its own, so the box in part is still valid for
        // the relabelling afterwards.
        code = FLRCheckPartialObject(img, t, p, req, &nested, label, kLevels[std::min(index + 1, 3)], &sub,
                                     index + 1, counter, w);
        // Clears both working labels at once: 2 | 4 covers ink that the nested scan did not reach
        // as well as ink that it left under its own label.
        FLRRelabelBox(img, part, label | kLevels[std::min(index + 1, 3)], FLR_LABEL_KEPT);
        if (code != ZR_SUCCESS) break;
        removed = sub.iLinePixelNumber;
      } else {
        FLRRelabelBox(img, part, label, FLR_LABEL_KEPT);
      }
      parent->iLinePixelNumber += removed;
      // With every pixel of the parent accounted for, the rest of the box need not be scanned.
      if (parent->iLinePixelNumber >= parent->iPixelCount) return ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag);
    }
  return ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag);
}

// Scans the page row by row. A black pixel starts a component, which is grown under a working
// label and so met only once, and then sorted from the cheapest test to the dearest. An error ends
// the scan with its code; the labels written up to then stay in the image.
int FLRAnalyseObjects(ZRImage* img, FLRParams* p, const FLRRequest* req, FLRObjectList* list) {
  ZR_ROUTINE_TAG(lTag);
  if (!img || !img->cpData || img->iWidth <= 0 || img->iHeight <= 0 || img->iBytesPerLine < img->iWidth || !p ||
      !req)
    return ZR_PARAERROR;
  FLRObject obj, partial;
  FLRObjectInit(&obj, lTag, ZR_ALLOC_TRACKED);
  FLRObjectInit(&partial, lTag, ZR_ALLOC_TRACKED);
  FLRCandidateTable* t = static_cast<FLRCandidateTable*>(
      ZRGroupAlloc(ZR_POOL_FORMLINES, nullptr, sizeof(FLRCandidateTable), 0, lTag, __LINE__, __FILE_NAME__));
  if (!t) return ZR_LOWMEMORY;
  FLRCandidateTableInit(t, lTag, ZR_ALLOC_TRACKED);
  FLRWorkBuffers w;
  FLRWorkBuffersInit(&w, lTag, ZR_ALLOC_TRACKED);
  Work wk;
  wk.Init(lTag);
  const Lengths len(Res(img));
  const int32_t T = p->iMaxLineThickness;
  // Not reset between components: the limit on parts holds for the whole page.
  int32_t counter = 0;
  int code = ZR_SUCCESS;
  for (int32_t y = 0; y < img->iHeight && code == ZR_SUCCESS; ++y)
    for (int32_t x = 0; x < img->iWidth && code == ZR_SUCCESS; ++x) {
      if (*Px(img, x, y) != FLR_LABEL_BLACK) continue;
      FLRObjectReset(&obj);
      ZRRegionInfo r{};
      code = ZRRegionGrow(ZR_POOL_FORMLINES, img, x, y, FLR_LABEL_OBJECT, &r, &w.aBuf[0], &w.aBuf[1]);
      if (code != ZR_SUCCESS) break;
      obj.iMinX = r.iMinX, obj.iMaxX = r.iMaxX, obj.iMinY = r.iMinY, obj.iMaxY = r.iMaxY;
      obj.iPixelCount = r.iPixelCount, obj.iBoxWidth = r.iBoxWidth, obj.iBoxHeight = r.iBoxHeight;
      obj.iMinSide = std::min(r.iBoxWidth, r.iBoxHeight);
      // Both sides must be below their limits; a long thin component passes on to the next test.
      if (r.iBoxWidth < p->iMaxSmallObjWidth && r.iBoxHeight < p->iMaxSmallObjHeight) {
        FLRRelabelBox(img, &obj, FLR_LABEL_OBJECT, FLR_LABEL_KEPT);
        continue;
      }
      // A box thinner than the thickest allowed line is one upright or level line already, so no
      // angle has to be estimated. If it is too short to be a candidate it becomes kept ink.
      if (r.iBoxWidth < T || r.iBoxHeight < T) {
        const bool vertical = r.iBoxWidth < T;
        if ((vertical ? r.iBoxHeight : r.iBoxWidth) < p->iMinCandidateLength) {
          FLRRelabelBox(img, &obj, FLR_LABEL_OBJECT, FLR_LABEL_KEPT);
          continue;
        }
        obj.iLineDirection = vertical ? 2 : 1;
        code = FLRRemoveThinLine(img, t, p, x, y, &obj, FLR_LABEL_OBJECT, list, &w, obj.iLineDirection, req);
        RelabelRest(img, &obj);
        continue;
      }
      obj.iLinePixelNumber = 0;
      double estimates[FLR_ANGLE_LIST_MIN];
      int n = 0;
      FLRObjectAngles(img, Res(img), &obj, FLR_LABEL_OBJECT, estimates, FLR_ANGLE_LIST_MIN, &n);
      FLRDistinctAngles(estimates, n, obj.iAngle, &obj.iNumOfAngles);
      const int32_t angle = FLRNormaliseAngle(obj.iAngle[0]);
      t->wMode = 0;
      t->iAngle = angle;
      Profiles pr;
      if (Measure(img, &obj, angle, FLR_LABEL_OBJECT, &w, &pr, false) != ZR_SUCCESS) continue;
      // If even the smaller extent at the main angle exceeds the smaller box side plus the margin,
      // the angle does not suit the component. For a box of 400 x 60 with margin 10 and extents of
      // 420 and 90, 70 is below 90, so the other angles are tried under direction 32.
      if (int64_t{obj.iMinSide} + p->iThicknessMargin < std::min(obj.iExtent_Hor, obj.iExtent_Ver)) {
        obj.iLineDirection = 32;
        code = FLRCheckWholeObject(img, t, p, x, y, &obj, FLR_LABEL_OBJECT, list, req, &w);
        if (code == FLR_SKIPPED) code = ZR_SUCCESS;
        RelabelRest(img, &obj);
        continue;
      }
      // The recorded line widths start afresh here, so that the parts of one component are not
      // judged by the line widths of the one before. The maxima start low and the minima high.
      p->iMainWidthHighMax = p->iSecondWidthHighMax = -1;
      p->iMainWidthLowMin = p->iSecondWidthLowMin = 80;
      if ((code = Measure(img, &obj, angle, FLR_LABEL_OBJECT, &w, &pr, true)) != ZR_SUCCESS) break;
      const int edges = ParallelEdges(img, &obj, p, pr, FLR_LABEL_OBJECT);
      if (edges) {
        obj.iLineDirection = edges;
        code = FLRRemoveThinLine(img, t, p, x, y, &obj, FLR_LABEL_OBJECT, list, &w, edges, req);
        RelabelRest(img, &obj);
        continue;
      }
      Outcome out = kRemainder;
      if (obj.iExtent_Hor < T || obj.iExtent_Ver < T) {
        const bool vertical = obj.iExtent_Hor < T;
        if ((vertical ? obj.iExtent_Ver : obj.iExtent_Hor) < p->iMinCandidateLength) {
          FLRRelabelBox(img, &obj, FLR_LABEL_OBJECT, FLR_LABEL_KEPT);
        } else {
          obj.iLineDirection = vertical ? 2 : 1;
          code = FLRRemoveThinLine(img, t, p, x, y, &obj, FLR_LABEL_OBJECT, list, &w, obj.iLineDirection, req);
          RelabelRest(img, &obj);
          continue;
        }
      } else if (obj.iExtent_Ver < len.L10 && obj.iExtent_Hor > p->iMinLineLength) {
        out = SeveralLines(img, &obj, t, p, req, list, &w, &wk, pr, angle, true, false, x, y, &code);
      } else if (obj.iExtent_Hor < len.L10 && obj.iExtent_Ver > p->iMinLineLength) {
        out = SeveralLines(img, &obj, t, p, req, list, &w, &wk, pr, angle, false, false, x, y, &code);
      } else {
        out = LargeObject(img, &obj, t, p, req, pr, angle, false, &code);
      }
      if (out == kStop) break;
      if (out == kNextPixel) continue;
      if (obj.iLinePixelNumber < obj.iPixelCount) {
        // With a wMode of 1 parallel lines were dealt with and the rest is kept as it stands.
        // Otherwise the rest is split into parts, starting with angle 1, as the main angle has
        // been used.
        if (t->wMode == 1) {
          FLRRelabelBox(img, &obj, FLR_MASK_ANALYSING, FLR_LABEL_KEPT);
        } else {
          code = FLRCheckPartialObject(img, t, p, req, &partial, FLR_LABEL_OBJECT, FLR_LABEL_PART, &obj, 1, &counter,
                                       &w);
          if (code != ZR_SUCCESS) break;
          // Parts that were skipped or not reached still carry working labels; they become kept
          // ink so that none of these labels is left for this component.
          if (obj.iLinePixelNumber < obj.iPixelCount) FLRRelabelBox(img, &obj, FLR_MASK_ANALYSING, FLR_LABEL_KEPT);
        }
      }
    }
  if (code == ZR_SUCCESS)
    FLR_TRACE("\n[%s:%d]\n Return ZR_SUCCESS!\n", kUnit, __LINE__);
  else
    FLR_TRACE("\n[%s:%d]\n Return ERROR = %d\n", kUnit, __LINE__, code);
  // Gives back what was allocated under this routine's tag: the table, both objects and all work
  // buffers. Returns after the table exists must therefore pass through here.
  return ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag);
}
