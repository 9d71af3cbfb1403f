/*
 * flrextract.cpp - candidate-line extraction and erasure (FLR)
 *
 *   Removal        FLRRemoveThinLine, FLRRemoveCandidateLines,
 *                  FLRRemoveListedBands, FLRRemoveLineSegments,
 *                  FLRSelectLineSegments
 *   Sheared lines  FLRExtractShearedLines, FLRJoinedSegmentLabel
 *   Tests          FLRCheckCandidateBand, FLRHasContentBetweenLines,
 *                  FLRIsDenseLinePattern, FLREndsMeetCrossingLines,
 *                  FLRHasKeptInkNearby, FLRSpeckLabel, FLRMeasureBitmapRuns
 *   Helpers        FLRNormaliseAngle, FLRLengthAtAngle, FLRPieceNormalAngle,
 *                  FLRLineLabel, FLRMinLineLength, FLRClearBitmapRange
 *   Barcode bars   FLRCollectBarcodeAreas, FLRFindBarcodeBars,
 *                  FLRRestoreBarcodeBars, FLRFindProfileBands
 *
 * A line band is cut into segments by the width class of its runs. Long
 * straight segments of even width are lines; short ones must join their
 * collinear neighbours into something long enough. Where a stroke crosses,
 * the runs are wider: that stretch is a segment of its own and, unless it is
 * selected too, keeps its pixels while the line goes on both sides of it.
 *
 * The barcode stages only ever see empty lists here (nothing fills the
 * barcode-area list), so they return at once.
 */
#include "contour/formlines/flrextract.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "contour/formlines/flrfit.h"
#include "contour/formlines/flrprojection.h"
#include "contour/formlines/flrrecords.h"
#include "contour/formlines/flrspans.h"
#include "contour/formlines/flrtable.h"
#include "contour/zrfourier.h"
#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "contour/zrshear.h"
#include "frame/log.h"
#include "toolkit/mathutil.h"

namespace {

// Printed as the source name in the message of FLRClearBitmapRange.
const char kUnit[] = "FLRExtract";

// Guards the raw arithmetic of Px. The stride may exceed the width, as with padded rows, but a
// smaller one would let a row run into the next.
bool ImageOk(const ZRImage* img) {
  return img && img->cpData && img->iWidth > 0 && img->iHeight > 0 && img->iBytesPerLine >= img->iWidth;
}

// No bounds are tested here, so callers check with Inside or clamp their ranges first. The 64-bit
// coordinates keep y times the stride from overflowing on large images.
inline uint8_t* Px(const ZRImage* img, int64_t x, int64_t y) { return img->cpData + y * img->iBytesPerLine + x; }
inline bool Inside(const ZRImage* img, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < img->iWidth && y < img->iHeight;
}

// The three verdicts a record can carry. A record with none of them is not painted by
// FLRRemoveLineSegments.
const uint16_t kMarks = FLR_LINE_REMOVE | FLR_LINE_KEEP | FLR_LINE_KEEP_UNASKED;
// Set once a record has been taken up by the selection loop or absorbed by a neighbour walk, so
// the loop does not judge it again. SetMark leaves this bit standing.
const uint16_t kVisited = 0x08;
// This and the next bit are provisional: a short record carries one while its neighbours are
// walked, and SetMark then swaps it for a verdict or for nothing.
const uint16_t kJoinedAsked = 0x20;
const uint16_t kJoinedUnasked = 0x40;

// Angles are in thousandths of a degree. The subtraction is done in 64 bits, so two far apart
// values cannot overflow.
int32_t AngleDiff(int32_t a, int32_t b) { return static_cast<int32_t>(std::llabs(int64_t{a} - b) % 360000); }

// All three widths must differ by strictly less than tol, so a tolerance of 0 matches nothing, not
// even equal records.
bool Matching(const FLRCandidateLine* a, const FLRCandidateLine* b, int32_t tol) {
  return std::abs(a->iWidthUpper - b->iWidthUpper) < tol && std::abs(a->iWidthLower - b->iWidthLower) < tol &&
         std::abs(a->iWidthMean - b->iWidthMean) < tol;
}
// The upper width may exceed the lower by at most 3: 5 and 8 pass, 5 and 9 do not.
bool Even(const FLRCandidateLine* r) { return r->iWidthLower + 3 >= r->iWidthUpper; }
bool Regular(const FLRCandidateLine* r) { return (r->wFlags & FLR_LINE_REGULAR) != 0; }
bool Straight(const FLRCandidateLine* r) { return (r->wFlags & FLR_LINE_STRAIGHT) != 0; }
// The low two bits are dropped, as when FLRRemoveLineSegments groups positions, so records compare
// by width class alone.
uint8_t ClassOf(const FLRCandidateLine* r) { return r->byClass & 0xFC; }
// Compares the slopes fitted to the two long edges of a piece; a wedge or a blot gives edges that
// diverge.
bool EdgesAgree(const FLRCandidateLine* r, int32_t limit) {
  return AngleDiff(r->iAngleOfStarts, r->iAngleOfEnds) < limit;
}
/* b follows a: the gap between them, less one, within the overlap limit. */
bool Adjacent(const FLRCandidateLine* a, const FLRCandidateLine* b, const FLRParams* p) {
  // This counts the positions strictly between the records: an end at 10 and a start at 14 give 3.
  // Overlapping records give a negative value, which passes any limit from 0 up.
  return int64_t{b->iStart} - a->iEnd - 1 <= p->iMaxOverlapGap;
}

// Replaces the verdict instead of adding to it, and drops the provisional bits. A mark of 0
// therefore withdraws the verdict, while the visited and shape flags stay.
void SetMark(FLRCandidateLine* r, uint16_t mark) {
  r->wFlags = static_cast<uint16_t>((r->wFlags & ~(kMarks | kJoinedAsked | kJoinedUnasked)) | mark);
}

// An empty profile counts as success and is left as it is. Work buffers 2 to 6 serve as scratch
// here; 0 and 1 belong to the region growing in FLRRemoveThinLine.
int FilterProfile(ZRBuffer* prof, FLRWorkBuffers* w) {
  if (!prof->cpBuf || prof->iDataNumber <= 0) return ZR_SUCCESS;
  return ZRFilterProfile(ZR_POOL_FORMLINES, prof, 6, 62, &w->aBuf[2], &w->aBuf[3], &w->aBuf[4], &w->aBuf[5],
                         &w->aBuf[6]);
}

}  // namespace

// A line's direction repeats every half turn, so the result lies in 0 to 179999. The remainder
// keeps the sign of its operand, hence the correction: -30000 becomes 150000.
int32_t FLRNormaliseAngle(int64_t a) {
  a %= 180000;
  if (a < 0) a += 180000;
  return static_cast<int32_t>(a);
}

// Gives the extent a line of length len covers along the axis nearer to its direction, so a length
// limit can be compared with pixel positions. For len 100 at 60000 the angle becomes -30000 and
// the result is 87. The reduction keeps the angle within 45 degrees of the axis, so the result
// never shrinks to nothing on steep lines.
int32_t FLRLengthAtAngle(int32_t len, int32_t angle) {
  int32_t a = FLRNormaliseAngle(angle);
  if (a >= 45000 && a < 135000) a -= 90000;
  return std::abs(static_cast<int32_t>(len * OVCosDeg(a / 1000.0) + 0.5));
}

// Turns the table's angle by 90 degrees only when it does not already suit the direction. An angle
// of 2000 gives 92000 for a horizontal piece and 2000 for a vertical one; an angle of 92000 gives
// the same two results.
int32_t FLRPieceNormalAngle(int32_t angle, int dir) {
  const int32_t a = FLRNormaliseAngle(angle);
  const bool steep = a >= 45000 && a < 135000;
  /* A horizontal piece's normal is near vertical and a vertical piece's
   * near horizontal, whichever lines the table's angle was taken from. */
  return steep == (dir == FLR_DIR_HORIZONTAL) ? a : FLRNormaliseAngle(int64_t{a} + 90000);
}

// The request's type bits are 1 for horizontal and 2 for vertical lines. Without a request nothing
// was asked for, so a line found gets the label that keeps it black.
uint8_t FLRLineLabel(const FLRRequest* r, int dir) {
  const int bit = dir == FLR_DIR_HORIZONTAL ? 1 : 2;
  return r && (r->byLineType & bit) ? FLR_LABEL_REMOVED : FLR_LABEL_UNASKED;
}

// A request length of -1 stands for the default of the parameters. Other values, 0 included, are
// taken as given.
int32_t FLRMinLineLength(const FLRRequest* r, const FLRParams* p) {
  return !r || r->iMinLineLength == -1 ? p->iMinLineLength : r->iMinLineLength;
}

// Writes v over the positions s to e, both included, so it can set as well as clear.
int FLRClearBitmapRange(ZRBuffer* bm, int32_t s, int32_t e, uint8_t v) {
  if (!bm) return ZR_PARAERROR;
  // A bad range is refused whole, not clamped, so the bitmap is either written in full or
  // untouched. Both the data count and the allocated size are tested because the loop writes
  // through the raw pointer.
  if (!bm->cpBuf || e < s || s < 0 || e >= bm->iDataNumber || e >= bm->iBufSize) {
    DebugLogPrintf(1, "", "",
                   "\n[%s:%d]\n zr_sp_BitmapOfCandidateLinePixLocation->zr_s_Buf.cpBuf = %p\n iStartIndex = %d\n, "
                   "iEndIndex = %d\n zr_sp_BitmapOfCandidateLinePixLocation->zr_s_Buf.iDataNumber = %d\n ",
                   kUnit, __LINE__, static_cast<void*>(bm->cpBuf), s, e, bm->iDataNumber);
    return ZR_UNSUPPORT;
  }
  for (int32_t i = s; i <= e; ++i) bm->cpBuf[i] = static_cast<char>(v);
  return ZR_SUCCESS;
}

// Treats a component as one line. It takes the component's main angle, projects the pixels along
// it and compares thickness with length. A component below the thickness limit is relabelled
// whole; a thicker one is cut into segments, provided its profile shows exactly one candidate
// band. The number of pixels counted as line is left in iLinePixelNumber.
int FLRRemoveThinLine(ZRImage* img, FLRCandidateTable* t, FLRParams* p, int32_t sx, int32_t sy, FLRObject* o,
                      uint8_t label, FLRObjectList* list, FLRWorkBuffers* w, int dir, const FLRRequest* req) {
  if (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL) return ZR_PARAERROR;
  if (!ImageOk(img) || !t || !p || !o || !w || !req) return ZR_PARAERROR;
  const uint8_t lineLabel = FLRLineLabel(req, dir);
  o->iLinePixelNumber = 0;
  double estimates[FLR_ANGLE_LIST_MIN];
  int n = 0;
  FLRObjectAngles(img, img->wXResolution, o, label, estimates, FLR_ANGLE_LIST_MIN, &n);
  FLRDistinctAngles(estimates, n, o->iAngle, &o->iNumOfAngles);
  // Only the first distinct angle is used from here on; the table takes it over for the later
  // stages.
  const int32_t angle = FLRNormaliseAngle(o->iAngle[0]);
  t->iAngle = angle;
  // The limit is scaled to the angle because it is compared with extents measured along an axis,
  // not along the line itself.
  const int32_t M = FLRLengthAtAngle(FLRMinLineLength(req, p), angle);
  // Mode 0 is set before any exit and becomes 1 once a single band is confirmed, which makes
  // FLRRemoveLineSegments run the cover check.
  t->wMode = 0;
  const ZRBox box{o->iMinX, o->iMaxX, o->iMinY, o->iMaxY};
  int rc = ZRAngledProjection(ZR_POOL_FORMLINES, img, &box, angle, label, 1, &o->zr_s_ProjectToHorAxis,
                              &o->zr_s_RowShift, &o->zr_s_ProjectToVerAxis, &o->zr_s_ColumnShift, 3);
  if (rc != ZR_SUCCESS) return rc;
  FLRProjectionExtent(o, FLR_AXIS_HOR, angle);
  FLRProjectionExtent(o, FLR_AXIS_VER, angle);
  // Seen from a horizontal line, the extent on the vertical axis is its thickness and the one on
  // the horizontal axis its length; for a vertical line the roles swap.
  const int32_t across = dir == FLR_DIR_HORIZONTAL ? o->iExtent_Ver : o->iExtent_Hor;
  const int32_t along = dir == FLR_DIR_HORIZONTAL ? o->iExtent_Hor : o->iExtent_Ver;
  if (across < p->iMinThickLineWidth) {
    ZRRegionInfo r{};
    // The component is refilled from its seed with one label: the line label if it is longer than
    // M, otherwise the kept label. A length equal to M is still too short.
    rc = ZRRegionGrow(ZR_POOL_FORMLINES, img, sx, sy, M < along ? lineLabel : FLR_LABEL_KEPT, &r, &w->aBuf[0],
                      &w->aBuf[1]);
    if (rc != ZR_SUCCESS && rc != ZR_SEEDTAKEN) return rc;
    // A thin component counts with all its pixels, also when it was too short and got the kept
    // label.
    o->iLinePixelNumber = o->iPixelCount;
  } else {
    std::fill(o->wRunLengthHistogram, o->wRunLengthHistogram + FLR_HISTOGRAM_BINS, uint16_t{0});
    // These limits live in the shared parameters, so values of an earlier component are replaced
    // by an empty range, high at -1 and low at 80, before this one is measured.
    p->iMainWidthHighMax = p->iSecondWidthHighMax = -1;
    p->iMainWidthLowMin = p->iSecondWidthLowMin = 80;
    if ((rc = FLRCopyProjection(o, FLR_AXIS_HOR)) != ZR_SUCCESS) return rc;
    if ((rc = FLRCopyProjection(o, FLR_AXIS_VER)) != ZR_SUCCESS) return rc;
    // The filter works on the copies made just above, so the unfiltered projections stay available
    // to later steps.
    if ((rc = FilterProfile(&o->zr_s_FilteredProjectToHorAxis, w)) != ZR_SUCCESS) return rc;
    if ((rc = FilterProfile(&o->zr_s_FilteredProjectToVerAxis, w)) != ZR_SUCCESS) return rc;
    FLRBorderFlags(img, o);
    // Eight millimetres in pixels, rounded: at 200 dots per inch this is 62.99 and so 63.
    const int32_t threshold = static_cast<int32_t>(8 * img->wXResolution / 25.4 + 0.5);
    // The pixels of a horizontal line pile up in the projection to the vertical axis, so its bands
    // are looked for there, and the other way round for vertical lines.
    const int axis = dir == FLR_DIR_HORIZONTAL ? FLR_AXIS_VER : FLR_AXIS_HOR;
    ZRBuffer* filtered = axis == FLR_AXIS_VER ? &o->zr_s_FilteredProjectToVerAxis : &o->zr_s_FilteredProjectToHorAxis;
    ZRBuffer* bitmap = axis == FLR_AXIS_VER ? &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis
                                            : &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis;
    rc = FLRProfileToBitmap(filtered, bitmap, threshold, 1, 1);
    if (rc != ZR_SUCCESS) return rc;
    FLRCountCandidateRuns(o, axis);
    const int32_t runs =
        axis == FLR_AXIS_VER ? o->iNumOfCandidateLines_ProjectToVerAxis : o->iNumOfCandidateLines_ProjectToHorAxis;
    // With no band, or several, the component is not a single line. It keeps its labels, gets no
    // list entry, and the mode stays 0; this is a normal result, not an error.
    if (runs != 1) return ZR_SUCCESS;
    t->wMode = 1;
    FLRRemoveCandidateLines(img, o, t, p, req, label, dir);
  }
  // Small components are recorded with angle, seed and box so that the caller can return to them.
  // The list is optional.
  if (list && along < p->iMaxShortLineLength && across < p->iMaxShortLineWidth) {
    int st = ZR_SUCCESS;
    FLRObjectEntry* e = FLRObjectListAppend(ZR_POOL_FORMLINES, list, 2, 0, &st);
    if (!e) return st;
    *e = FLRObjectEntry{angle, o->iLinePixelNumber, sx, sy, o->iMinX, o->iMaxX, o->iMinY, o->iMaxY, nullptr};
  }
  return ZR_SUCCESS;
}

namespace {

// Runs the stages for one band in the order they depend on each other: the table of runs, the
// width peaks of those runs, the class of each position, then the cutting and painting. If the
// table or the peaks cannot be had, this band keeps its pixels and the caller goes on with the
// next.
void RemoveBand(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                uint8_t label, int dir, int32_t first, int32_t last) {
  if (FLRFillCandidateTable(img, o, t, p, first, last, label, dir) != ZR_SUCCESS) return;
  if (FLRFindWidthPeaks(img->wXResolution, t, p) != ZR_SUCCESS) return;
  FLRClassifyRuns(o, t, p, dir);
  FLRRemoveLineSegments(img, o, t, p, req, label, dir);
}

}  // namespace

// Takes the candidate runs of the bitmap one by one and hands each to RemoveBand.
int FLRRemoveCandidateLines(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                            uint8_t label, int dir) {
  if (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL) return ZR_PARAERROR;
  if (!ImageOk(img) || !o || !t || !p) return ZR_PARAERROR;
  const int axis = dir == FLR_DIR_HORIZONTAL ? FLR_AXIS_VER : FLR_AXIS_HOR;
  int32_t a, b;
  // The search resumes just behind the last run, and a negative start means that no run is left.
  for (int32_t s = 0; FLRNextCandidateRun(o, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1)
    RemoveBand(img, o, t, p, req, label, dir, a, b);
  return ZR_SUCCESS;
}

// The same work as FLRRemoveCandidateLines, but on bands the caller has already chosen instead of
// those in the component's bitmap. An empty list changes nothing.
int FLRRemoveListedBands(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                         uint8_t label, int dir, const ZRSpanList* bands) {
  if (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL) return ZR_PARAERROR;
  if (!ImageOk(img) || !o || !t || !p || !bands) return ZR_PARAERROR;
  for (const ZRSpan* s = bands->pHead; s; s = s->pNext) RemoveBand(img, o, t, p, req, label, dir, s->iStart, s->iEnd);
  return ZR_SUCCESS;
}

// Turns the classified positions of one band into painted pixels. Neighbouring positions of equal
// class become records, the records are linked and sorted, FLRSelectLineSegments gives some of
// them a verdict, and the pixels under those are relabelled.
int FLRRemoveLineSegments(ZRImage* img, FLRObject* o, FLRCandidateTable* t, FLRParams* p, const FLRRequest* req,
                          uint8_t label, int dir) {
  if (!ImageOk(img) || !o || !t || !p || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL))
    return ZR_PARAERROR;
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  // The table is indexed by the distance from this start, so a position pos along the line has its
  // run at pos minus iSpanStart.
  t->iSpanStart = hor ? o->iMinX : o->iMinY;
  t->iSpanEnd = hor ? o->iMaxX : o->iMaxY;
  FLRCandidateTableReset(t);
  // The smallest of the three counts is taken so that neither the table nor the component's box is
  // overrun.
  const int32_t n = std::min({t->iNumOfPositions, t->iCapacity, t->iSpanEnd - t->iSpanStart + 1});
  if (n <= 0 || !t->cpClass || !t->ipRunFirst) return ZR_SUCCESS;
  // Groups equal classes into records and makes none for class 0. With the start at 100, the
  // classes 4 4 8 8 0 give one record over 100 to 101 and one over 102 to 103.
  for (int32_t i = 0; i < n;) {
    const uint8_t c = t->cpClass[i] & 0xFC;
    int32_t j = i;
    while (j + 1 < n && (t->cpClass[j + 1] & 0xFC) == c) ++j;
    if (c != 0) {
      const int rc = FLRAddCandidateLine(img, t, p, t->iSpanStart + i, t->iSpanStart + j, c, dir);
      // Lack of memory is the one result that stops the scan; after any other the next group is
      // tried.
      if (rc == ZR_LOWMEMORY) return rc;
    }
    i = j + 1;
  }
  int rc = FLRBuildClassLists(t);
  if (rc != ZR_SUCCESS) return rc;
  // Sorting comes before the selection because the order matters there: a record that already has
  // a verdict serves as an anchor for the short records judged after it.
  FLRSortByLength(&t->pThinHead, &t->pThinCursor);
  FLRSelectLineSegments(img, t, p, req, dir);
  // The cover check applies to a component that is a single band. It has to run between the
  // selection, which sets the marks, and the painting, which reads them.
  if (t->wMode == 1) FLRCheckThinLineCover(t);
  const bool asked = FLRLineLabel(req, dir) == FLR_LABEL_REMOVED;
  const int32_t* firsts = t->ipRunFirst;
  // One array holds the first positions of all runs followed by the last ones, so the second half
  // begins at iNumOfPositions and not at the possibly smaller n.
  const int32_t* lasts = t->ipRunFirst + t->iNumOfPositions;
  for (FLRCandidateBlock* b = &t->first; b && b->iUsed > 0; b = b->pNext)
    for (int k = 0; k < b->iUsed && k < FLR_BLOCK_RECORDS; ++k) {
      const FLRCandidateLine* r = &b->aRecords[k];
      // Without a verdict the segment keeps its label. This is how a wider stretch at a crossing
      // stroke survives while the line goes on both sides.
      if (!(r->wFlags & kMarks)) continue;
      // A record marked to be kept gets the unasked label even if its direction was asked for: it
      // was recognised as a line but falls short of the requested length.
      const uint8_t newLabel = asked && (r->wFlags & FLR_LINE_REMOVE) ? FLR_LABEL_REMOVED : FLR_LABEL_UNASKED;
      for (int64_t pos = r->iStart; pos <= r->iEnd; ++pos) {
        const int64_t i = pos - t->iSpanStart;
        // A negative first position means there is no run at this place, and a last one before the
        // first an empty run.
        if (i < 0 || i >= n || firsts[i] < 0 || lasts[i] < firsts[i]) continue;
        // At a position flagged as a gap the whole run is painted whatever its labels; elsewhere
        // just the pixels of this component change.
        const bool whole = (t->cpClass[i] & FLR_CLASS_GAP) != 0;
        for (int64_t v = firsts[i]; v <= lasts[i]; ++v) {
          const int64_t x = hor ? pos : v, y = hor ? v : pos;
          if (!Inside(img, x, y)) continue;
          uint8_t* px = Px(img, x, y);
          if (whole || *px == label) {
            *px = newLabel;
            ++o->iLinePixelNumber;
          }
        }
      }
    }
  return ZR_SUCCESS;
}

namespace {

struct Walk {
  const FLRCandidateTable* t;
  const FLRParams* p;
  const FLRRequest* req;
  int dir;
  bool asked;
};

/* A short straight record joined with its collinear neighbours. Returns
 * false when it is dropped; sets crossing when it met a marked record. */
bool JoinShort(FLRCandidateLine* r, const FLRParams* p, int64_t* s0, int64_t* s1, bool* crossing) {
  *crossing = false;
  // prev moves on even over records that do not match, so adjacency is tested from record to
  // record, while the join gap is measured from the joined start. With a join limit of 10, a
  // record at 100 to 120 takes in one at 80 to 95, after which one ending at 72 is only 8 away.
  const FLRCandidateLine* prev = r;
  for (FLRCandidateLine* q = r->pPrev; q && q->iInUse && Adjacent(q, prev, p) && *s0 - q->iEnd <= p->iMaxJoinGap;
       prev = q, q = q->pPrev) {
    // A record of another class or width is stepped over, not taken as the end. This lets the
    // search pass the wide stretch where a stroke crosses.
    if (ClassOf(q) != ClassOf(r) || !Matching(q, r, p->iWidthTolerance)) continue;
    // A record that already has a verdict extends the piece without another look at its edges, and
    // tells the caller that the piece continues a known line.
    if (q->wFlags & kMarks) {
      *s0 = std::min<int64_t>(*s0, q->iStart);
      *crossing = true;
    } else if (EdgesAgree(q, p->iMaxEdgeAngleDiff)) {
      *s0 = std::min<int64_t>(*s0, q->iStart);
    }
  }
  // The same search towards higher positions, starting again from the record itself but keeping
  // the start gained so far.
  prev = r;
  for (FLRCandidateLine* q = r->pNext; q && q->iInUse && Adjacent(prev, q, p) && q->iStart - *s1 <= p->iMaxJoinGap;
       prev = q, q = q->pNext) {
    if (ClassOf(q) != ClassOf(r) || !Matching(q, r, p->iWidthTolerance)) continue;
    if (q->wFlags & kMarks) {
      *s1 = std::max<int64_t>(*s1, q->iEnd);
      *crossing = true;
    } else if (EdgesAgree(q, p->iMaxEdgeAngleDiff)) {
      *s1 = std::max<int64_t>(*s1, q->iEnd);
    }
  }
  // The joined length must exceed both an absolute limit and a multiple of the width given in
  // tenths. With a ratio of 50 and a mean width of 6, the length has to be more than 30.
  const int64_t L = *s1 - *s0 + 1;
  return L > p->iMinCandidateLength && 10 * L > int64_t{p->iMinLengthToWidthTenths} * r->iWidthMean;
}

/* The neighbour walk of a marked record in one direction; absorbed
 * neighbours get state 16, the one that ends the walk 64. */
void NeighbourWalk(FLRCandidateLine* r, const FLRParams* p, bool backward, int64_t* s0, int64_t* s1) {
  // Walks outwards from r and widens s0 or s1 by each neighbour it absorbs. The states it leaves
  // are read afterwards by MarkAbsorbed, which needs them to repeat the same path.
  const FLRCandidateLine* prev = r;
  int counted = 0;
  int64_t countedDist = 0;
  bool lastWasCounted = false;
  // Both sides of the width comparison are kept in tenths: an upper width of 4 and a ratio of 15
  // give 60, so a neighbour of mean width 5, that is 50, is below it.
  const int64_t limit = int64_t{r->iWidthUpper} * p->iMaxWidthRatioTenths;
  for (FLRCandidateLine* q = backward ? r->pPrev : r->pNext; q; prev = q, q = backward ? q->pPrev : q->pNext) {
    if (!q->iInUse || !(backward ? Adjacent(q, prev, p) : Adjacent(prev, q, p))) {
      // The state 64 also stops MarkAbsorbed at this record. One that is not in use needs no
      // state, since MarkAbsorbed ends there by itself.
      if (q->iInUse) q->iWalkState = 64;
      break;
    }
    // Such records are passed over without ending the walk. Writing 32 also replaces a 16 left by
    // an earlier walk, so a record that belongs to another line does not receive this line's mark.
    if ((q->wFlags & kVisited) || ClassOf(q) != ClassOf(r)) {
      q->iWalkState = 32;
      lastWasCounted = false;
      continue;
    }
    // A poorly fitted, uneven or clearly wider neighbour is not absorbed but does not block those
    // behind it. The widths are bounded on one side only: a neighbour may be thinner than r by any
    // amount.
    if (q->iFitScoreOfStarts < p->iMinFitScore || q->iFitScoreOfEnds < p->iMinFitScore || !Regular(q) || !Even(q) ||
        q->iWidthUpper >= r->iWidthUpper + p->iWidthTolerance ||
        q->iWidthLower >= r->iWidthLower + p->iWidthTolerance ||
        q->iWidthMean >= r->iWidthMean + p->iWidthTolerance) {
      lastWasCounted = false;
      continue;
    }
    // Measured from the end of what is joined so far, not from r, so each absorbed piece carries
    // the reach further.
    const int64_t dist = backward ? *s0 - q->iEnd : q->iStart - *s1;
    // At the gap limit the walk ends, with one exception: a single suitable neighbour that was
    // counted but not absorbed, met just before and itself within the limit, may be bridged.
    if (dist >= p->iMaxJoinGap && !(counted == 1 && lastWasCounted && countedDist < p->iMaxJoinGap)) {
      q->iWalkState = 64;
      break;
    }
    // A neighbour of sufficient length is accepted on its fit alone; a shorter one must also have
    // nearly parallel edges.
    if (q->iLength >= p->iMinCandidateLength || EdgesAgree(q, p->iMaxNeighbourAngleDiff)) {
      const FLRCandidateLine* next = backward ? q->pPrev : q->pNext;
      // A neighbour too wide for the ratio is still absorbed if the record behind it reaches that
      // width as well.
      const bool absorb = int64_t{q->iWidthMean} * 10 < limit ||
                          (next && next->iInUse && int64_t{next->iWidthMean} * 10 >= limit);
      if (absorb) {
        // Marked as visited so that the selection loop does not judge it on its own length later.
        q->wFlags |= kVisited;
        q->iWalkState = 16;
        if (backward)
          *s0 = std::min<int64_t>(*s0, q->iStart);
        else
          *s1 = std::max<int64_t>(*s1, q->iEnd);
        lastWasCounted = false;
        continue;
      }
    }
    // Suitable but not absorbed: it adds nothing to the length and is remembered for the bridging
    // test at the gap limit.
    ++counted;
    countedDist = dist;
    lastWasCounted = true;
  }
}

// Repeats the path of NeighbourWalk and gives the verdict of r to the records in state 16. It
// passes over the others and stops at state 64, at an unused record or at the end of the chain.
void MarkAbsorbed(FLRCandidateLine* r, bool backward, uint16_t mark) {
  for (FLRCandidateLine* q = backward ? r->pPrev : r->pNext; q && q->iInUse; q = backward ? q->pPrev : q->pNext) {
    if (q->iWalkState == 64) break;
    if (q->iWalkState == 16) SetMark(q, mark);
  }
}

// The comparison is strict: with R at 100, a length of 100 is kept and 101 removed. An R of -1,
// which stands for no requested length, lets any length be removed. If the direction was not asked
// for, length plays no part.
uint16_t MarkByLength(bool asked, int32_t R, int64_t len, bool withVisit) {
  const uint16_t v = withVisit ? kVisited : 0;
  if (!asked) return FLR_LINE_KEEP_UNASKED | v;
  return (R < len ? FLR_LINE_REMOVE : FLR_LINE_KEEP) | v;
}

}  // namespace

// Gives the records of the thin list their verdicts. In mode 2 a record is judged by its direct
// neighbours or by what its ends run into. In the other modes a long record stands on its own and
// a short one must reach the length together with its collinear neighbours, and the verdict
// spreads to the records absorbed on the way.
void FLRSelectLineSegments(const ZRImage* img, FLRCandidateTable* t, const FLRParams* p, const FLRRequest* req,
                           int dir) {
  if (!t || !p || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL)) return;
  const bool asked = FLRLineLabel(req, dir) == FLR_LABEL_REMOVED;
  const bool defaultLength = !req || req->iMinLineLength == -1;
  for (FLRCandidateLine* r = t->pThinHead; r; r = r->pNextInList) {
    if (r->wFlags & kVisited) continue;
    // Set before any test, so a record that is dropped below is not taken up again, and walks
    // starting from other records pass over it.
    r->wFlags |= kVisited;
    // The mean of both edge slopes; the sum is taken in 64 bits to avoid overflow.
    const int32_t meanAngle = static_cast<int32_t>((int64_t{r->iAngleOfStarts} + r->iAngleOfEnds) / 2);
    // R is the requested length and decides between removing and keeping. tl, from the parameters,
    // separates long records from short ones that need joining. Both are scaled to the record's
    // own angle.
    const int32_t R = defaultLength ? -1 : FLRLengthAtAngle(req->iMinLineLength, meanAngle);
    const int32_t tl = FLRLengthAtAngle(p->iMinLineLength, meanAngle);
    if (t->wMode == 2) {
      // In mode 2 a record must have all of these properties; lacking one, it gets no verdict.
      if (!(Straight(r) && Regular(r) && EdgesAgree(r, p->iMaxEdgeAngleDiff) && (r->wFlags & FLR_LINE_TOUCHES)))
        continue;
      FLRCandidateLine* pv = r->pPrev && r->pPrev->iInUse ? r->pPrev : nullptr;
      FLRCandidateLine* nx = r->pNext && r->pNext->iInUse ? r->pNext : nullptr;
      // A neighbour counts as a line if it is already marked for removal or if its edges agree.
      const bool prevLine = pv && int64_t{r->iStart} - pv->iEnd < p->iMaxJoinGap &&
                            ((pv->wFlags & FLR_LINE_REMOVE) || EdgesAgree(pv, p->iMaxEdgeAngleDiff));
      const bool nextLine = nx && ((nx->wFlags & FLR_LINE_REMOVE) || EdgesAgree(nx, p->iMaxEdgeAngleDiff));
      if (prevLine || nextLine) {
        // With a line beside it the record must meet the stricter fit limit and be even, since no
        // further look at the image follows.
        if (r->iFitScoreOfStarts < p->iGoodFitScore || r->iFitScoreOfEnds < p->iGoodFitScore || !Even(r)) continue;
        // True when r is not wider than q by the tolerance or more, in each of the three widths. A
        // slightly wider r still passes.
        auto narrower = [&](const FLRCandidateLine* q) {
          return r->iWidthUpper < q->iWidthUpper + p->iWidthTolerance &&
                 r->iWidthLower < q->iWidthLower + p->iWidthTolerance &&
                 r->iWidthMean < q->iWidthMean + p->iWidthTolerance;
        };
        if (prevLine && narrower(pv)) r->wFlags |= MarkByLength(asked, R, r->iLength, true);
        // The following neighbour is consulted only if the preceding one has not already led to
        // removal.
        if (!(r->wFlags & FLR_LINE_REMOVE) && nextLine && narrower(nx))
          r->wFlags |= MarkByLength(asked, R, r->iLength, false);
      } else if (img) {
        // Both ends are used as indices into the run arrays, so a record reaching outside the
        // table is skipped.
        const int64_t i0 = int64_t{r->iStart} - t->iSpanStart, i1 = int64_t{r->iEnd} - t->iSpanStart;
        if (i0 < 0 || i1 >= t->iNumOfPositions) continue;
        const int32_t* f = t->ipRunFirst;
        const int32_t* l = t->ipRunFirst + t->iNumOfPositions;
        const int32_t normal = FLRPieceNormalAngle(t->iAngle, dir);
        // The middle of the run at each end puts the point on the centre of the stroke.
        const int32_t m0 = (f[i0] + l[i0]) / 2, m1 = (f[i1] + l[i1]) / 2;
        // The points lie half a mean width inside the ends: a record from 100 to 200 with width 6
        // is probed at 103 and 197.
        const int32_t a = r->iStart + r->iWidthMean / 2, b = r->iEnd - r->iWidthMean / 2;
        FLREndPoint e0, e1;
        if (dir == FLR_DIR_HORIZONTAL) {
          e0 = FLREndPoint{a, m0, dir, normal};
          e1 = FLREndPoint{b, m1, dir, normal};
        } else {
          e0 = FLREndPoint{m0, a, dir, normal};
          e1 = FLREndPoint{m1, b, dir, normal};
        }
        // A piece without line neighbours is accepted if linework crosses it at both ends, as a
        // cell border between two rules does.
        if (FLREndsMeetCrossingLines(img, p, r->iWidthMean, &e0, &e1, FLR_MASK_LINEWORK) == 1)
          r->wFlags |= MarkByLength(asked, R, r->iLength, false);
      }
      // Mode 2 ends here; joining and walking belong to the other modes.
      continue;
    }
    int64_t s0 = r->iStart, s1 = r->iEnd;
    bool shortOne = false;
    // A long record needs just the basic fit at this point. Evenness and regularity are tested
    // below, together for both kinds.
    if (r->iLength > tl) {
      if (r->iFitScoreOfStarts < p->iMinFitScore || r->iFitScoreOfEnds < p->iMinFitScore) continue;
    } else {
      // A short record has to pass all the shape tests before joining is even tried.
      if (!(Straight(r) && Regular(r) && EdgesAgree(r, p->iMaxEdgeAngleDiff) &&
            r->iFitScoreOfStarts >= p->iMinFitScore && r->iFitScoreOfEnds >= p->iMinFitScore && Even(r)))
        continue;
      bool crossing = false;
      if (!JoinShort(r, p, &s0, &s1, &crossing)) continue;
      // The piece continues a record that already has its verdict, so the joined length decides at
      // once and no neighbours are walked.
      if (crossing) {
        r->wFlags |= MarkByLength(asked, R, s1 - s0 + 1, true);
        continue;
      }
      shortOne = true;
    }
    if (!(Even(r) && Regular(r))) continue;
    if (shortOne) {
      // The verdict of a short record is put off until the walks show how long it becomes with its
      // neighbours.
      r->wFlags |= asked ? (kJoinedAsked | kVisited) : (kJoinedUnasked | kVisited);
      r->iWalkState = 16;
    } else if (!asked) {
      r->wFlags |= FLR_LINE_KEEP_UNASKED | kVisited;
      r->iWalkState = 16;
    } else if (R < r->iLength) {
      r->wFlags |= FLR_LINE_REMOVE | kVisited;
      r->iWalkState = 2;
    } else {
      r->wFlags |= FLR_LINE_KEEP | kVisited;
      r->iWalkState = 16;
    }
    // Both walks widen the same s0 and s1, so the forward one compares against what is already
    // joined.
    NeighbourWalk(r, p, true, &s0, &s1);
    // A following record that was visited earlier has been judged or absorbed already, so there is
    // no walk in that direction.
    if (!(r->pNext && (r->pNext->wFlags & kVisited))) NeighbourWalk(r, p, false, &s0, &s1);
    const int64_t J = s1 - s0 + 1;
    uint16_t mark = r->wFlags & kMarks;
    // With tl 80 and R 120, a joined length of 130 is removed, 100 is kept and 60 gets no verdict.
    // With the default R of -1 the first test reduces to tl, and the middle case cannot occur.
    if (r->wFlags & kJoinedAsked) {
      if (J >= std::max<int64_t>(R, tl))
        mark = FLR_LINE_REMOVE;
      else if (J >= tl && J < R)
        mark = FLR_LINE_KEEP;
      else
        mark = 0;
    } else if (r->wFlags & kJoinedUnasked) {
      mark = J >= R ? FLR_LINE_KEEP_UNASKED : 0;
    } else if ((r->wFlags & FLR_LINE_KEEP) && asked) {
      // A record too short by itself is promoted when its neighbours make up the length: 100 alone
      // against R 120 is kept, but joined to 125 it is removed.
      mark = J < R ? FLR_LINE_KEEP : FLR_LINE_REMOVE;
    }
    // From here the provisional bits are gone. With a mark of 0 nothing is passed on, and the
    // absorbed neighbours stay visited but unmarked.
    SetMark(r, mark);
    if (mark) {
      MarkAbsorbed(r, true, mark);
      MarkAbsorbed(r, false, mark);
    }
  }
}

// Decides on a segment by the length it reaches together with others of the list that lie within
// the join gap. The segment itself is not changed, so each piece of a broken line is judged by the
// longer whole.
int FLRJoinedSegmentLabel(const ZRSpan* seg, const ZRSpanList* segs, int32_t angle, const FLRParams* p,
                          const FLRRequest* req, int dirBit, uint8_t* label) {
  if (!seg || !p || !label) return ZR_PARAERROR;
  int64_t a = seg->iStart, b = seg->iEnd;
  if (segs)
    for (const ZRSpan* s = segs->pHead; s; s = s->pNext) {
      if (s == seg) continue;
      // The reach grows as the list is read. With a gap limit of 10, a segment from 100 to 150
      // takes in 155 to 200 and then 208 to 260.
      if (s->iStart > b && s->iStart - b <= p->iMaxJoinGap) b = std::max<int64_t>(b, s->iEnd);
      if (s->iEnd < a && a - s->iEnd <= p->iMaxJoinGap) a = std::min<int64_t>(a, s->iStart);
    }
  if (b - a + 1 < FLRLengthAtAngle(FLRMinLineLength(req, p), angle)) {
    *label = FLR_LABEL_KEPT;
    // Not a failure but the sign for too short; FLRExtractShearedLines then leaves the segment
    // unpainted.
    return ZR_SHORTRUN;
  }
  *label = req && (req->byLineType & dirBit) ? FLR_LABEL_REMOVED : FLR_LABEL_UNASKED;
  return ZR_SUCCESS;
}

// Finds lines in the sheared copy B, where they run parallel to an axis, and paints them in the
// image itself. Bands across the line direction come from the candidate spans; the segments along
// it come from combining free and crossed stretches. Each pairing of segment and band is a
// rectangle in B whose pixels are looked up one by one in the image.
int FLRExtractShearedLines(ZRImage* img, FLRObject* o, const ZRImage* B, const ZRBox* boxB, const ZRBuffer* rowShift,
                           const ZRBuffer* colShift, FLRCandidateTable* t, const FLRParams* p, const FLRRequest* req,
                           uint8_t mask, ZRSpanList* lines, ZRSpanList* gaps, ZRBuffer* counts, int dir,
                           ZRSpanList* segments) {
  ZR_ROUTINE_TAG(lTag);
  if (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL) return ZR_PARAERROR;
  if (!ImageOk(img) || !o || !ImageOk(B) || !boxB || !t || !p || !req || !lines || !gaps || !counts)
    return ZR_PARAERROR;
  int rc = FLRCandidateSpans(o, boxB, lines, gaps, dir);
  // Without candidates there is nothing to release yet, so this exit comes before the lists are
  // set up.
  if (rc != ZR_SUCCESS || !lines->pHead) return rc;
  ZRSpanList A, Bl, T;
  ZRSpanListInit(&A, lTag, ZR_ALLOC_TRACKED);
  ZRSpanListInit(&Bl, lTag, ZR_ALLOC_TRACKED);
  ZRSpanListInit(&T, lTag, ZR_ALLOC_TRACKED);
  const uint8_t value = FLR_LABEL_OBJECT;
  FLRScanFreeBands(B, boxB, lines, value, p, req, dir, &A, &Bl);
  // From here on exits go through the group release, which frees the lists under this tag and
  // passes the result code on.
  if ((rc = FLRIntersectSpans(&A, &Bl, &T)) != ZR_SUCCESS) return ZRGroupRelease(ZR_POOL_FORMLINES, rc, lTag);
  // A and Bl are used again as output lists, so each is emptied before its second use.
  ZRSpanListClear(&A);
  if ((rc = FLRKeepCrossedSpans(B, mask, &T, lines, &A, dir)) != ZR_SUCCESS)
    return ZRGroupRelease(ZR_POOL_FORMLINES, rc, lTag);
  ZRSpanListClear(&Bl);
  if ((rc = FLRIntersectSpans(&T, &A, &Bl)) != ZR_SUCCESS) return ZRGroupRelease(ZR_POOL_FORMLINES, rc, lTag);
  if (Bl.pHead) {
    rc = FLRFreeSpans(B, boxB, gaps, &Bl, counts, value, dir);
    // Only lack of memory ends the work; otherwise painting goes on with the segments now in Bl.
    if (rc == ZR_LOWMEMORY) return ZRGroupRelease(ZR_POOL_FORMLINES, rc, lTag);
  }
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  const int32_t nc = FLRIntCount(colShift), nr = FLRIntCount(rowShift);
  const int32_t* cs = nc > 0 ? reinterpret_cast<const int32_t*>(colShift->cpBuf) : nullptr;
  const int32_t* rs = nr > 0 ? reinterpret_cast<const int32_t*>(rowShift->cpBuf) : nullptr;
  // A missing table or an index outside it clears ok, and the pixel is then skipped instead of
  // being placed by a wrong shift.
  auto at = [](const int32_t* tab, int32_t n, int64_t i, bool* ok) -> int64_t {
    if (!tab || i < 0 || i >= n) {
      *ok = false;
      return 0;
    }
    return tab[i];
  };
  for (const ZRSpan* seg = Bl.pHead; seg; seg = seg->pNext) {
    // The caller gets copies because Bl is released at the end. They are made before the length
    // test, so segments too short to be painted are reported as well.
    if (segments) {
      int st;
      ZRSpan* copy = ZRSpanListAppend(ZR_POOL_FORMLINES, segments, 2, ZR_SPAN_INLINE, &st);
      if (copy) copy->iStart = seg->iStart, copy->iEnd = seg->iEnd;
    }
    uint8_t label = FLR_LABEL_KEPT;
    if (FLRJoinedSegmentLabel(seg, &Bl, t->iAngle, p, req, hor ? 1 : 2, &label) != ZR_SUCCESS) continue;
    for (const ZRSpan* L = lines->pHead; L; L = L->pNext) {
      // The order is left, top, right, bottom. For horizontal lines the segment gives the x range
      // and the band the y range; for vertical lines they swap.
      const int32_t boxInB[4] = {hor ? seg->iStart : L->iStart, hor ? L->iStart : seg->iStart,
                                 hor ? seg->iEnd : L->iEnd, hor ? L->iEnd : seg->iEnd};
      int32_t box[4];
      if (FLRBoxToImage(o, img, boxInB, box, colShift, rowShift, dir) != ZR_SUCCESS) continue;
      // Px tests no bounds, so this loop relies on the box lying inside the image.
      for (int64_t y = box[1]; y <= box[3]; ++y)
        for (int64_t x = box[0]; x <= box[2]; ++x) {
          uint8_t* px = Px(img, x, y);
          // Pixels without a bit of the mask, such as other labels or background, are left alone.
          if (!(*px & mask)) continue;
          bool ok = true;
          int64_t bx, by;
          if (hor) {
            // The second shift is looked up with the result of the first, so the order cannot be
            // swapped. With k 10, a row offset of 5, a column shift of 2 at 10 and a row shift of
            // 1 at 7, the pixel lands at row 7 and column 11 of B.
            const int64_t k = x - o->iMinX;
            by = (y - o->iMinY) + at(cs, nc, k, &ok);
            bx = k + at(rs, nr, by, &ok);
          } else {
            // For vertical lines the row shift comes first and the column shift is looked up with
            // the shifted column.
            const int64_t r = y - o->iMinY;
            bx = (x - o->iMinX) + at(rs, nr, r, &ok);
            by = r + at(cs, nc, bx, &ok);
          }
          if (!ok) continue;
          const int64_t along = hor ? bx : by, across = hor ? by : bx;
          // The upright box around a sheared rectangle also covers pixels beside the line, so each
          // pixel's place in B is tested against the segment and the band.
          if (along < seg->iStart || along > seg->iEnd || across < L->iStart || across > L->iEnd) continue;
          *px = label;
          ++o->iLinePixelNumber;
        }
    }
  }
  return ZRGroupRelease(ZR_POOL_FORMLINES, ZR_SUCCESS, lTag);
}

// Answers 1 when long runs of ink along the band cover more than an eighth of the component's
// length. Short runs, as text would leave, do not count.
int FLRCheckCandidateBand(const ZRImage* img, const FLRObject* o, int32_t bs, int32_t be, int32_t angle, uint8_t mask,
                          const ZRBuffer* shift, int dir, const FLRParams* p) {
  if (!ImageOk(img) || !o || !p || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL)) return 0;
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  const int64_t M = FLRLengthAtAngle(p->iMinLineLength, angle);
  const int64_t n = hor ? int64_t{o->iMaxX} - o->iMinX + 1 : int64_t{o->iMaxY} - o->iMinY + 1;
  if (n <= 0) return 0;
  const int32_t ns = FLRIntCount(shift);
  const int32_t* sh = ns > 0 ? reinterpret_cast<const int32_t*>(shift->cpBuf) : nullptr;
  const int64_t across = hor ? img->iHeight : img->iWidth, along = hor ? img->iWidth : img->iHeight;
  const int64_t origin = hor ? o->iMinY : o->iMinX;
  int64_t sum = 0, run = 0;
  // One step beyond the last position has no ink by definition, which closes a run that reaches
  // the end.
  for (int64_t k = 0; k <= n; ++k) {
    bool ink = false;
    if (k < n) {
      const int64_t pos = (hor ? o->iMinX : o->iMinY) + k;
      const int64_t s = sh && k < ns ? sh[k] : 0;
      // The band is given in sheared positions, so the shift is subtracted to get back to image
      // positions. Where the table has no entry the shift is taken as 0.
      const int64_t a = std::max<int64_t>(origin + bs - s, 0), b = std::min<int64_t>(origin + be - s, across - 1);
      if (pos >= 0 && pos < along)
        for (int64_t v = a; v <= b && !ink; ++v) ink = (*(hor ? Px(img, pos, v) : Px(img, v, pos)) & mask) != 0;
    }
    if (ink) {
      ++run;
    } else {
      // A run exactly as long as M is still dropped.
      if (run > M) sum += run;
      run = 0;
    }
  }
  // For a component 800 long the counted runs must add up to more than 100.
  return 8 * sum > n ? 1 : 0;
}

// Looks into the widest gap between the outer lines and compares two strips of it. Strips that are
// well filled, or that differ much from each other, mean content; blank strips, or ones crossed
// alike by the same strokes, mean an empty frame or grid.
int FLRHasContentBetweenLines(FLRObject* o, const ZRImage* S, const ZRBox* box, const ZRSpanList* lines,
                              const ZRSpanList* gaps, uint8_t label, int dir) {
  if (!o || !ImageOk(S) || !box || !lines || !gaps || !lines->pHead) return 0;
  const ZRSpan* widest = nullptr;
  // Only gaps strictly between the first and the last line count, so margins outside the frame are
  // ignored. Of equal gaps the first is taken.
  for (const ZRSpan* g = gaps->pHead; g; g = g->pNext)
    if (g->iStart > lines->pHead->iEnd && g->iEnd < lines->pTail->iStart &&
        (!widest || g->iEnd - g->iStart > widest->iEnd - widest->iStart))
      widest = g;
  if (!widest) return 0;
  const int64_t d = widest->iStart, c = widest->iEnd;
  // The strips cover the second and fourth fifth of the gap, away from the lines at its borders. A
  // gap from 100 to 200 gives 120 to 140 and 160 to 180.
  const int64_t strips[2][2] = {{(c + 4 * d) / 5, (2 * c + 3 * d) / 5}, {(3 * c + 2 * d) / 5, (4 * c + d) / 5}};
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  int32_t counts[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    ZRBox b = hor ? ZRBox{box->iMinX, box->iMaxX, int32_t(strips[k][0]), int32_t(strips[k][1])}
                  : ZRBox{int32_t(strips[k][0]), int32_t(strips[k][1]), box->iMinY, box->iMaxY};
    b.iMinX = std::max(b.iMinX, 0), b.iMinY = std::max(b.iMinY, 0);
    b.iMaxX = std::min(b.iMaxX, S->iWidth - 1), b.iMaxY = std::min(b.iMaxY, S->iHeight - 1);
    // A strip that lies outside the sheared image is empty after clamping, and there is nothing to
    // compare.
    if (b.iMinX > b.iMaxX || b.iMinY > b.iMaxY) return 0;
    /* The strips count every pixel that is neither white (128, also the
     * fill of the sheared copy) nor a removed line (64): the component's
     * own pixels, black not visited yet (0: other components, such as
     * text in the cells), kept strokes (16) and lines kept black (32). So
     * a frame whose interior holds text answers 1, whatever label the
     * text carries. */
    const uint8_t notInk = FLR_LABEL_REMOVED | FLR_LABEL_WHITE;
    (void)label;
    const int rc = hor ? ZRAngledProjection(ZR_POOL_FORMLINES, S, &b, 0, notInk, 2, &o->zr_s_Work[k],
                                            &o->zr_s_Work[2 + k], nullptr, nullptr, 1)
                       : ZRAngledProjection(ZR_POOL_FORMLINES, S, &b, 0, notInk, 2, nullptr, nullptr,
                                            &o->zr_s_Work[k], &o->zr_s_Work[2 + k], 2);
    if (rc != ZR_SUCCESS) return 0;
    counts[k] = FLRIntCount(&o->zr_s_Work[k]);
  }
  // The strips are compared position by position, which needs profiles of equal length.
  if (counts[0] != counts[1] || counts[0] == 0) return 0;
  const int32_t n = counts[0];
  const int32_t* p0 = reinterpret_cast<const int32_t*>(o->zr_s_Work[0].cpBuf);
  const int32_t* p1 = reinterpret_cast<const int32_t*>(o->zr_s_Work[1].cpBuf);
  int64_t empty0 = 0, empty1 = 0, max0 = 0, max1 = 0;
  for (int32_t i = 0; i < n; ++i) {
    empty0 += p0[i] == 0;
    empty1 += p1[i] == 0;
    max0 = std::max<int64_t>(max0, p0[i]);
    max1 = std::max<int64_t>(max1, p1[i]);
  }
  // Ink at more than half of the positions in either strip counts as content: of 100 positions, 49
  // empty ones give 1, while 50 go on to the comparison.
  if (2 * empty0 < n || 2 * empty1 < n) return 1;
  /* Two empty strips differ nowhere: without a maximum there is nothing
   * to differ by. */
  if (std::max(max0, max1) == 0) return 0;
  // A position differs when the counts are at least half of the highest count apart, so small
  // variations in stroke width do not matter.
  const int64_t half = std::max(max0, max1) / 2;
  int64_t differ = 0;
  for (int32_t i = 0; i < n; ++i) differ += std::llabs(int64_t{p0[i]} - p1[i]) >= half;
  // More than a quarter of the positions must differ, that is 26 out of 100.
  return 4 * differ > n ? 1 : 0;
}

// Collects count, smallest, largest and sum for the runs of ones and for the gaps between them.
// The bitmap 0 1 1 0 0 1 has runs of 2 and 1 and one gap of 2. Zeros before the first and after
// the last run are no gap. With n at 0 the result is all zero.
int FLRMeasureBitmapRuns(const uint8_t* bm, int32_t n, FLRBitmapRuns* r) {
  if (!r || (n > 0 && !bm)) return ZR_PARAERROR;
  *r = FLRBitmapRuns{};
  int64_t lastEnd = -1;
  for (int32_t i = 0; i < n;) {
    // Just the value 1 counts as set; any other byte belongs to a gap.
    if (bm[i] != 1) {
      ++i;
      continue;
    }
    const int32_t a = i;
    while (i < n && bm[i] == 1) ++i;
    const int32_t run = i - a;
    // The first run sets the minimum directly, since the initial 0 would otherwise win against
    // every length.
    r->iMinOnes = r->iNumOnes == 0 ? run : std::min(r->iMinOnes, run);
    r->iMaxOnes = std::max(r->iMaxOnes, run);
    r->lSumOnes += run;
    ++r->iNumOnes;
    // A lastEnd of -1 means no run has been seen yet, so there is no gap to measure.
    if (lastEnd >= 0) {
      const int32_t gap = static_cast<int32_t>(a - lastEnd - 1);
      r->iMinGap = r->iNumGaps == 0 ? gap : std::min(r->iMinGap, gap);
      r->iMaxGap = std::max(r->iMaxGap, gap);
      r->lSumGaps += gap;
      ++r->iNumGaps;
    }
    lastEnd = i - 1;
  }
  return ZR_SUCCESS;
}

// Recognises a component made of close parallel lines over nearly its whole length. The lines are
// looked for across the longer extent, and the answer rests on how thick they are and how near to
// each other.
int FLRIsDenseLinePattern(FLRObject* o, const FLRParams* p) {
  if (!o || !p) return 0;
  const bool wide = o->iExtent_Hor >= o->iExtent_Ver;
  const int axis = wide ? FLR_AXIS_VER : FLR_AXIS_HOR;
  const int64_t shorter = wide ? o->iExtent_Ver : o->iExtent_Hor;
  // The counters read on the next two lines are set by this call, so it has to come first.
  FLRCountCandidateRuns(o, axis);
  const int32_t all = wide ? o->iNumOfCandidateLines_ProjectToVerAxis : o->iNumOfCandidateLines_ProjectToHorAxis;
  const int32_t full = wide ? o->iNumOfFullLines_VerAxis : o->iNumOfFullLines_HorAxis;
  // At least one line must run the full length, and at most 4 candidates may fall short of it.
  if (full == 0 || all - full > 4) return 0;
  /* The widest candidate and the widest gap between candidates come from
   * the candidate bitmap; the widest gap between full-length candidates
   * from a bitmap of those alone. */
  const ZRBuffer* prof = wide ? &o->zr_s_ProjectToVerAxis : &o->zr_s_ProjectToHorAxis;
  const ZRBuffer* bits =
      wide ? &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis : &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis;
  const int32_t* v = reinterpret_cast<const int32_t*>(prof->cpBuf);
  const int32_t n = FLRIntCount(prof);
  const int32_t length = std::min(n, FLRByteCount(bits));
  // A line is full-length from nine tenths of the longer extent: 900 for an extent of 1000.
  const int64_t threshold = (wide ? int64_t{o->iExtent_Hor} : int64_t{o->iExtent_Ver}) * 9 / 10;
  std::vector<uint8_t> fullOnly;
  try {
    fullOnly.assign(static_cast<size_t>(std::max(length, 0)), 0);
  } catch (...) {
    return 0; /* no memory to tell: the component is treated as no pattern */
  }
  int32_t a, b;
  for (int32_t s = 0; FLRNextCandidateRun(o, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1) {
    int32_t peak = 0;
    for (int32_t k = a; k <= b && k < n; ++k) peak = std::max(peak, v[k]);
    // The highest profile value within the run decides whether it is full-length. A run that
    // reaches the last position of the profile is left out.
    if (b != n - 1 && peak >= threshold) std::fill(fullOnly.begin() + a, fullOnly.begin() + b + 1, uint8_t{1});
  }
  FLRBitmapRuns candidates, fullLines;
  FLRMeasureBitmapRuns(reinterpret_cast<const uint8_t*>(bits->cpBuf), length, &candidates);
  FLRMeasureBitmapRuns(fullOnly.data(), length, &fullLines);
  const int64_t widestRun = candidates.iMaxOnes, widestGap = candidates.iMaxGap, widestFullGap = fullLines.iMaxGap;
  // The thickest candidate must take up at least a twelfth of the shorter extent: 10 for an extent
  // of 120.
  if (widestRun * 12 < shorter) return 0;
  // One full line has no gap to another, so the gaps between all candidates are used instead.
  if (full == 1) return widestGap < p->iMinBarWidth ? 1 : 0;
  // With several full lines the widest gap must stay below the bar limit, and the shorter extent
  // below ten such gaps: under 150 for a gap of 15.
  return widestFullGap < p->iMinBarWidth && shorter < 10 * widestFullGap ? 1 : 0;
}

namespace {

/* Consecutive positions from the point along the normal that hold masked
 * ink within the band width of the moving centre. */
int64_t EndExtent(const ZRImage* img, const FLRParams* p, int32_t bw, const FLREndPoint* e, uint8_t mask) {
  const double rad = e->iNormalAngle / 1000.0;
  const double c = OVCosDeg(rad), s = OVSinDeg(rad);
  const bool hor = e->iDirection == FLR_DIR_HORIZONTAL;
  /* A horizontal piece: positions run along y, the centre moves in x. */
  const int64_t reach = static_cast<int64_t>(p->iMinLineLength * std::fabs(hor ? s : c));
  // The sideways drift per position is kept in units of 1/100000, so the centre follows the slope
  // in whole numbers.
  const int64_t step = static_cast<int64_t>(std::fabs(hor ? c : s) * 100000);
  const int sign = (hor ? c : s) < 0 ? -1 : 1;
  const int64_t along = hor ? img->iHeight : img->iWidth, across = hor ? img->iWidth : img->iHeight;
  const int64_t p0 = hor ? e->iY : e->iX, c0 = hor ? e->iX : e->iY;
  auto holds = [&](int64_t pos, int64_t centre) {
    if (pos < 0 || pos >= along) return false;
    for (int64_t v = std::max<int64_t>(centre - bw, 0); v <= std::min<int64_t>(centre + bw, across - 1); ++v)
      if (*(hor ? Px(img, v, pos) : Px(img, pos, v)) & mask) return true;
    return false;
  };
  // The point itself counts as 1 without being tested, and both directions add to the same total.
  int64_t extent = 1;
  for (int dirn = -1; dirn <= 1; dirn += 2) {
    // Starting at half a unit rounds the centre to the nearest pixel. For a horizontal piece with
    // its normal at 92000 the drift is 3489 per position, so the first sideways step comes at the
    // 15th.
    int64_t acc = 50000, centre = c0;
    for (int64_t k = 1; k <= reach; ++k) {
      acc += step;
      while (acc >= 100000) {
        acc -= 100000;
        // Backwards along the normal the drift has the opposite sign, so both halves lie on one
        // straight line.
        centre += dirn * sign;
      }
      // The first position without ink ends this direction; gaps are not bridged.
      if (!holds(p0 + dirn * k, centre)) break;
      ++extent;
    }
  }
  return extent;
}

}  // namespace

// Both ends must pass: a piece that meets a crossing line at one end alone gives 0.
int FLREndsMeetCrossingLines(const ZRImage* img, const FLRParams* p, int32_t bw, const FLREndPoint* a,
                             const FLREndPoint* b, uint8_t mask) {
  if (!ImageOk(img) || !p || !a || !b) return 0;
  return EndExtent(img, p, bw, a, mask) >= p->iMinCandidateLength &&
                 EndExtent(img, p, bw, b, mask) >= p->iMinCandidateLength
             ? 1
             : 0;
}

// Searches square rings of growing size around the point and returns at the first hit. The point
// itself is not tested, and parts of a ring outside the image count as no hit.
int FLRHasKeptInkNearby(const ZRImage* img, const ZRPoint* pt, int32_t mm, int32_t step, uint8_t mask, int unvisited) {
  if (!ImageOk(img) || !pt || step <= 0) return 0;
  // Converts millimetres to pixels with rounding: 2 mm at 300 dots per inch with a step of 1 give
  // a radius of 24.
  const int64_t radius = static_cast<int64_t>(mm * img->wXResolution / 25.4 + 0.5) / step;
  auto hit = [&](int64_t x, int64_t y) {
    if (!Inside(img, x, y)) return false;
    const uint8_t v = *Px(img, x, y);
    // An unvisited pixel has the value 0, which no mask can match, so it needs a test of its own.
    return (v & mask) != 0 || (unvisited && v == 0);
  };
  for (int64_t k = 1; k <= radius; ++k) {
    for (int64_t x = pt->iX - k; x <= pt->iX + k; ++x)
      if (hit(x, pt->iY - k) || hit(x, pt->iY + k)) return 1;
    for (int64_t y = pt->iY - k; y <= pt->iY + k; ++y)
      if (hit(pt->iX - k, y) || hit(pt->iX + k, y)) return 1;
  }
  return 0;
}

// Chooses the label a small spot should adopt from its surroundings: the masked value that borders
// its pixels most often. Without such a neighbour the answer is white, which makes the spot
// vanish.
int FLRSpeckLabel(const ZRImage* img, const ZRBox* box, uint8_t label, uint8_t mask) {
  if (!ImageOk(img) || !box) return FLR_LABEL_WHITE;
  uint8_t values[8];
  int64_t tally[8] = {};
  int kinds = 0;
  for (int64_t y = std::max(box->iMinY, 0); y <= std::min(box->iMaxY, img->iHeight - 1); ++y)
    for (int64_t x = std::max(box->iMinX, 0); x <= std::min(box->iMaxX, img->iWidth - 1); ++x) {
      if (*Px(img, x, y) != label) continue;
      // Each of the four direct contacts is one vote, so a neighbour that borders several pixels
      // of the spot weighs more than one touching it once.
      const int64_t nb[4][2] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
      for (auto& q : nb) {
        if (!Inside(img, q[0], q[1])) continue;
        const uint8_t raw = *Px(img, q[0], q[1]);
        const uint8_t v = raw & mask;
        /* White and unvisited neighbours give nothing to adopt. */
        if (raw == label || v == 0) continue;
        int k = 0;
        while (k < kinds && values[k] != v) ++k;
        if (k == kinds) {
          // The table has room for 8 different values; a further one is not counted.
          if (kinds == 8) continue;
          values[kinds++] = v;
        }
        ++tally[k];
      }
    }
  if (kinds == 0) return FLR_LABEL_WHITE;
  int best = 0;
  // The strict comparison lets the value met first win a tie.
  for (int k = 1; k < kinds; ++k)
    if (tally[k] > tally[best]) best = k;
  return values[best];
}

int FLRCollectBarcodeAreas(ZRImage* img, FLRListHead* areas, FLRListHead* groups) {
  if (!areas || !areas->pFirst) return ZR_SUCCESS;
  /* Nothing fills the area list: a list that is not empty is left alone. */
  return ZR_SUCCESS;
}

int FLRFindBarcodeBars(ZRImage* img, FLRListHead* groups) { return ZR_SUCCESS; }

int FLRRestoreBarcodeBars(ZRImage* img, FLRListHead* groups) { return ZR_SUCCESS; }

// Finds stretches of a profile made of at least 20 narrow peaks at close distance and appends one
// span for each to bands, without clearing what is already there. A profile without positive
// values adds nothing.
int FLRFindProfileBands(const int32_t* v, int32_t n, int32_t d, FLRSpanList* bands) {
  if (!bands || n < 0 || (n > 0 && !v) || d <= 0) return ZR_PARAERROR;
  int64_t sum = 0, count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (v[i] > 0) {
      sum += v[i];
      ++count;
    }
  if (count == 0) return ZR_SUCCESS;
  // The level is two fifths of the mean over the positive values: a sum of 1000 over 10 positions
  // gives 40, against a mean of 100.
  const int64_t level = 2 * sum / (5 * count);
  // The limits scale with d. For d 300 a bar may be 1 to 17 positions wide, and the gap between
  // two bars at most 17.
  const int64_t narrowest = int64_t{d} / 254, widest = int64_t{d} * 15 / 254, maxGap = int64_t{d} * 15 / 254;
  int32_t bars = 0;          /* bars of the current series */
  int32_t seriesStart = -1;  /* first position of the current series */
  int32_t lastEnd = -1;      /* last position of the series' last bar */
  ZRSpan* open = nullptr;    /* the series' span once it has 20 bars */
  for (int32_t i = 0; i < n;) {
    if (v[i] < level) {
      ++i;
      continue;
    }
    const int32_t a = i;
    while (i < n && v[i] >= level) ++i;
    const int32_t b = i - 1;
    const int64_t width = int64_t{b} - a + 1;
    if (width > widest) { /* no bar: the series ends here */
      bars = 0;
      open = nullptr;
      continue;
    }
    // A peak that is too narrow is ignored without ending the series, and its width then counts as
    // part of the gap to the next bar.
    if (width < narrowest) continue;
    // The first bar, or one too far from the last, starts a new series. The span of the old series
    // stays in the list as it was.
    if (bars == 0 || int64_t{a} - lastEnd - 1 > maxGap) {
      bars = 0;
      open = nullptr;
      seriesStart = a;
    }
    ++bars;
    lastEnd = b;
    // Once the span exists, each further bar just moves its end.
    if (open != nullptr) {
      open->iEnd = b;
    } else if (bars == 20) {
      // The span is created with the 20th bar but begins at the first one of the series, so
      // shorter series leave no trace in the list.
      int status = ZR_SUCCESS;
      open = FLRSpanListAppend(bands, 2, 0, &status);
      if (open == nullptr) return status != ZR_SUCCESS ? status : ZR_LOWMEMORY;
      open->iStart = seriesStart;
      open->iEnd = b;
    }
  }
  return ZR_SUCCESS;
}
