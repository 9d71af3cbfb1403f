/*
 * flrprojection.cpp - projections, candidate bitmaps and extents of a component (FLR)
 *
 *   Projections    FLRCopyProjection, FLRCopyHorProjection
 *   Bitmaps        FLRProfileToBitmap, FLRNextCandidateRun,
 *                  FLRCountCandidateRuns, FLRCandidateGaps
 *   Extents        FLRProjectionExtent, FLRBorderFlags, FLRCandidateSpans
 *   Shape tests    FLRProfileConcentrated, FLRHasEndPeaks,
 *                  FLRBothEndsTouchRemoved
 *   Pixels         FLRRelabelBox
 *
 * A component's projection along its angle is as long as the component
 * measured along the angle, scaled down by the cosine; the extents undo that
 * scaling. Single empty bins inside a projection are bridged, because a
 * sheared line of one pixel can leave one bin empty where its steps meet.
 *
 * Buffers are read only as far as their capacity reaches, whatever their
 * element count says, and every pixel walk is clipped to the image.
 */
#include "contour/formlines/flrprojection.h"

#include <algorithm>
#include <cstring>

#include "contour/zrpool.h"
#include "toolkit/mathutil.h"

namespace {

// The pixel routines treat the image as one byte per pixel, so a row must hold at least iWidth
// bytes. A packed 1-bit image fails this test whenever its rows are shorter than its width.
bool ImageOk(const ZRImage* img) {
  return img && img->cpData && img->iWidth > 0 && img->iHeight > 0 && img->iBytesPerLine >= img->iWidth;
}

// No bounds check is made here, so callers clip or validate first. The 64-bit coordinates keep y
// times the row length from overflowing.
inline uint8_t* Pixel(const ZRImage* img, int64_t x, int64_t y) {
  return img->cpData + y * img->iBytesPerLine + x;
}

const ZRBuffer* ProfileOf(const FLRObject* o, int axis) {
  return axis == FLR_AXIS_HOR ? &o->zr_s_ProjectToHorAxis : &o->zr_s_ProjectToVerAxis;
}

const ZRBuffer* BitmapOf(const FLRObject* o, int axis) {
  return axis == FLR_AXIS_HOR ? &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis
                              : &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis;
}

/* Positions of the candidate bitmap of an axis: the projection's count,
 * bounded by what the bitmap really holds. */
int32_t BitmapLength(const FLRObject* o, int axis) {
  return std::min(FLRIntCount(ProfileOf(o, axis)), FLRByteCount(BitmapOf(o, axis)));
}

// Angles are in thousandths of a degree. Folding measures the tilt from the nearest axis, so 88000
// and -2000 both give the cosine of 2 degrees. The folded angle stays within 0 to 45 degrees, so
// the result is at least about 0.707 and can be divided by.
double FoldedCos(int32_t angle) {
  int32_t a = angle % 90000;
  if (a < 0) a += 90000;
  if (a > 45000) a = 90000 - a;
  return OVCosDeg(a / 1000.0);
}

}  // namespace

// The capacity is in bytes and an entry takes four of them: a count of 10 in a buffer of 20 bytes
// reads as 5. A result above 0 also proves that cpBuf is not null, which the loops over the
// entries rely on.
int32_t FLRIntCount(const ZRBuffer* b) {
  if (!b || !b->cpBuf || b->iDataNumber <= 0 || b->iBufSize <= 0) return 0;
  return std::min(b->iDataNumber, b->iBufSize / 4);
}

int32_t FLRByteCount(const ZRBuffer* b) {
  if (!b || !b->cpBuf || b->iDataNumber <= 0 || b->iBufSize <= 0) return 0;
  return std::min(b->iDataNumber, b->iBufSize);
}

// The whole capacity is copied, not just the counted entries, and the destination is only ever
// grown. A source without a buffer copies nothing and leaves the destination with no usable
// entries.
int FLRCopyProjection(FLRObject* o, int axis) {
  if (!o || (axis != FLR_AXIS_HOR && axis != FLR_AXIS_VER)) return ZR_PARAERROR;
  const ZRBuffer* src = axis == FLR_AXIS_HOR ? &o->zr_s_ProjectToHorAxis : &o->zr_s_ProjectToVerAxis;
  ZRBuffer* dst = axis == FLR_AXIS_HOR ? &o->zr_s_FilteredProjectToHorAxis : &o->zr_s_FilteredProjectToVerAxis;
  const int32_t cap = src->cpBuf ? std::max(src->iBufSize, 0) : 0;
  if (dst->iBufSize < cap) {
    const int rc = ZRBufferReserve(ZR_POOL_FORMLINES, dst, uint64_t(cap), false, false);
    if (rc != ZR_SUCCESS) return rc;
  }
  if (cap > 0) std::memcpy(dst->cpBuf, src->cpBuf, size_t(cap));
  dst->iDataNumber = std::min(src->iDataNumber, cap / 4);
  return ZR_SUCCESS;
}

int FLRCopyHorProjection(FLRObject* o) { return FLRCopyProjection(o, FLR_AXIS_HOR); }

// The comparison is strict. With threshold 5, before 1 and after 2, a value of 9 at position 4
// marks positions 3 to 6, while a value of 5 marks nothing. Unlike the readers in this unit, a
// count larger than the capacity is refused here instead of being cut down.
int FLRProfileToBitmap(const ZRBuffer* p, ZRBuffer* bm, int32_t t, int32_t before, int32_t after) {
  if (!p || !bm || before < 0 || after < 0) return ZR_PARAERROR;
  if (!p->cpBuf || p->iDataNumber < 0 || int64_t{p->iDataNumber} * 4 > p->iBufSize) return ZR_UNSUPPORT;
  const int32_t n = p->iDataNumber;
  if (n == 0) return ZR_NODATA;
  if (bm->iBufSize < n || !bm->cpBuf) {
    const int rc = ZRBufferReserve(ZR_POOL_FORMLINES, bm, uint64_t(n), false, true);
    if (rc != ZR_SUCCESS) return rc;
  }
  bm->iDataNumber = n;
  uint8_t* out = reinterpret_cast<uint8_t*>(bm->cpBuf);
  // The bitmap may be reused from an earlier call, so old marks must go before new ones are set.
  std::memset(out, 0, size_t(n));
  const int32_t* v = reinterpret_cast<const int32_t*>(p->cpBuf);
  // When the spread window is at least as long as the profile, a single hit marks every position
  // and the scan can stop.
  const bool wide = int64_t{before} + after + 1 >= n;
  for (int32_t i = 0; i < n; ++i) {
    if (v[i] <= t) continue;
    if (wide) {
      std::memset(out, 1, size_t(n));
      break;
    }
    // The sums are made in 64 bits because a large spread added to the position could overflow 32
    // bits before it is clipped.
    const int64_t lo = std::max<int64_t>(0, int64_t{i} - before);
    const int64_t hi = std::min<int64_t>(n - 1, int64_t{i} + after);
    for (int64_t k = lo; k <= hi; ++k) out[k] = 1;
  }
  return ZR_SUCCESS;
}

// Finding no run is still ZR_SUCCESS, so callers must test first for -1. In the bitmap 0 1 1 0 1,
// start 0 gives 1..2 and start 3 gives 4..4. A start inside a run returns only the rest of that
// run.
int FLRNextCandidateRun(const FLRObject* o, int32_t start, int32_t* first, int32_t* last, int axis) {
  if (!o || !first || !last || (axis != FLR_AXIS_HOR && axis != FLR_AXIS_VER)) return ZR_PARAERROR;
  *first = *last = -1;
  const int32_t n = BitmapLength(o, axis);
  const uint8_t* bm = reinterpret_cast<const uint8_t*>(BitmapOf(o, axis)->cpBuf);
  int32_t i = std::max(start, 0);
  while (i < n && bm[i] != 1) ++i;
  if (i >= n) return ZR_SUCCESS;
  *first = i;
  while (i + 1 < n && bm[i + 1] == 1) ++i;
  *last = i;
  return ZR_SUCCESS;
}

// The runs are counted from the bitmap, but their heights come from the projection, so both must
// describe the same state of the component. BitmapLength bounds the index for both arrays.
int FLRCountCandidateRuns(FLRObject* o, int axis) {
  if (!o || (axis != FLR_AXIS_HOR && axis != FLR_AXIS_VER)) return ZR_PARAERROR;
  const int32_t n = BitmapLength(o, axis);
  const int32_t* prof = reinterpret_cast<const int32_t*>(ProfileOf(o, axis)->cpBuf);
  // A line seen on one axis runs along the other, so its peak is compared with 90 percent of the
  // other axis's extent. That extent must be set beforehand; 50 gives a limit of 45.
  const int32_t full = (axis == FLR_AXIS_HOR ? o->iExtent_Ver : o->iExtent_Hor) * 9 / 10;
  int32_t candidates = 0, fullLines = 0;
  // Restarting one past the end of each run visits every run once; the loop stops when the search
  // returns -1.
  for (int32_t s = 0, a, b; FLRNextCandidateRun(o, s, &a, &b, axis) == ZR_SUCCESS && a >= 0; s = b + 1) {
    ++candidates;
    if (b == n - 1) continue; /* cut by the end: never a full line */
    int32_t peak = prof[a];
    for (int32_t k = a + 1; k <= b; ++k) peak = std::max(peak, prof[k]);
    if (peak >= full) ++fullLines;
  }
  if (axis == FLR_AXIS_HOR) {
    o->iNumOfCandidateLines_ProjectToHorAxis = candidates;
    o->iNumOfFullLines_HorAxis = fullLines;
  } else {
    o->iNumOfCandidateLines_ProjectToVerAxis = candidates;
    o->iNumOfFullLines_VerAxis = fullLines;
  }
  return ZR_SUCCESS;
}

// Zeros before the first run are skipped, while zeros behind the last one count as a gap. The
// bitmap 0 0 1 1 0 0 0 1 0 has gaps of 3 and 1, so the minimum is 1 and the maximum 3. Without a
// gap both are stored as 0.
int FLRCandidateGaps(FLRObject* o, int axis) {
  if (!o || (axis != FLR_AXIS_HOR && axis != FLR_AXIS_VER)) return ZR_PARAERROR;
  const int32_t n = BitmapLength(o, axis);
  const uint8_t* bm = reinterpret_cast<const uint8_t*>(BitmapOf(o, axis)->cpBuf);
  int32_t minGap = 0, maxGap = 0;
  bool any = false;
  int32_t i = 0;
  while (i < n && bm[i] != 1) ++i;
  while (i < n) {
    while (i < n && bm[i] == 1) ++i;
    const int32_t g0 = i;
    while (i < n && bm[i] != 1) ++i;
    const int32_t gap = i - g0;
    if (gap > 0) {
      minGap = any ? std::min(minGap, gap) : gap;
      maxGap = any ? std::max(maxGap, gap) : gap;
      any = true;
    }
  }
  if (axis == FLR_AXIS_HOR) {
    o->iMinGap_HorAxis = minGap;
    o->iMaxGap_HorAxis = maxGap;
  } else {
    o->iMinGap_VerAxis = minGap;
    o->iMaxGap_VerAxis = maxGap;
  }
  return ZR_SUCCESS;
}

// The return value is the extent itself, not a status; only ZR_PARAERROR signals a failure.
// Counting starts at the first non-zero bin and ends at two empty bins in a row. For 0 3 5 0 4 0 0
// 2 the count is 4, since the bridged bin is included and the last 2 is not reached; at 30000 this
// becomes 4 / 0.866, rounded to 5.
int FLRProjectionExtent(FLRObject* o, int axis, int32_t angle) {
  if (!o || (axis != FLR_AXIS_HOR && axis != FLR_AXIS_VER)) return ZR_PARAERROR;
  const ZRBuffer* prof = ProfileOf(o, axis);
  const int32_t n = FLRIntCount(prof);
  const int32_t* v = reinterpret_cast<const int32_t*>(prof->cpBuf);
  int32_t* stored = axis == FLR_AXIS_HOR ? &o->iExtent_Hor : &o->iExtent_Ver;
  int32_t i = 0;
  while (i < n && v[i] == 0) ++i;
  // A projection without a non-zero bin keeps the stored extent as the count, and the division by
  // the cosine still applies to it.
  int64_t count = *stored;
  if (i < n) {
    count = 1;
    ++i;
    while (i < n) {
      if (v[i] != 0) {
        ++count;
        ++i;
      } else if (i + 1 < n && v[i + 1] != 0) {
        count += 2;
        i += 2;
      } else {
        break;
      }
    }
  }
  *stored = static_cast<int32_t>(double(count) / FoldedCos(angle) + 0.5);
  return *stored;
}

// Each side contributes exactly one bit of a pair: 1 or 2 for the top, 4 or 8 for the bottom, 0x10
// or 0x20 for the left, 0x40 or 0x80 for the right. The second of each pair means that a shift
// carries the box past the image, so 0x55 is a box inside on all sides.
int FLRBorderFlags(const ZRImage* img, FLRObject* o) {
  if (!img || !o) return ZR_PARAERROR;
  const int32_t nc = FLRIntCount(&o->zr_s_ColumnShift), nr = FLRIntCount(&o->zr_s_RowShift);
  const int32_t* cs = reinterpret_cast<const int32_t*>(o->zr_s_ColumnShift.cpBuf);
  const int32_t* rs = reinterpret_cast<const int32_t*>(o->zr_s_RowShift.cpBuf);
  // Just the first and last shifts are tested. A missing shift table counts as no shift.
  const int64_t cs0 = nc > 0 ? cs[0] : 0, csn = nc > 0 ? cs[nc - 1] : 0;
  const int64_t rs0 = nr > 0 ? rs[0] : 0, rsn = nr > 0 ? rs[nr - 1] : 0;
  const int64_t w = img->iWidth, h = img->iHeight;
  int flags = (o->iMinY - cs0 < 0 || o->iMinY - csn < 0) ? 2 : 1;
  flags += (o->iMaxY + cs0 < h && o->iMaxY + csn < h) ? 4 : 8;
  flags += (o->iMinX - rs0 < 0 || o->iMinX - rsn < 0) ? 0x20 : 0x10;
  flags += (o->iMaxX + rs0 < w && o->iMaxX + rsn < w) ? 0x40 : 0x80;
  o->byBorderFlags = flags;
  return ZR_SUCCESS;
}

// The number of runs comes from FLRCountCandidateRuns, which must have run on the current bitmap.
// Both lists are cleared first, and an error on the way can leave them partly filled.
int FLRCandidateSpans(FLRObject* o, const ZRBox* box, ZRSpanList* lines, ZRSpanList* gaps, int dir) {
  if (!o || !box || !lines || !gaps || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL))
    return ZR_PARAERROR;
  ZRSpanListClear(lines);
  ZRSpanListClear(gaps);
  const int axis = dir == FLR_DIR_HORIZONTAL ? FLR_AXIS_VER : FLR_AXIS_HOR;
  const int32_t n =
      dir == FLR_DIR_HORIZONTAL ? o->iNumOfCandidateLines_ProjectToVerAxis : o->iNumOfCandidateLines_ProjectToHorAxis;
  // Having no candidates is reported as ZR_NODATA for horizontal lines but as success with empty
  // lists for vertical ones.
  if (n == 0) return dir == FLR_DIR_HORIZONTAL ? ZR_NODATA : ZR_SUCCESS;
  const int32_t lo = dir == FLR_DIR_HORIZONTAL ? box->iMinY : box->iMinX;
  const int32_t hi = dir == FLR_DIR_HORIZONTAL ? box->iMaxY : box->iMaxX;

  auto append = [](ZRSpanList* list, int32_t a, int32_t b) -> int {
    int status = ZR_SUCCESS;
    ZRSpan* s = ZRSpanListAppend(ZR_POOL_FORMLINES, list, 2, ZR_SPAN_INLINE, &status);
    if (!s) return list->first.iUsed < list->first.iCapacity ? ZR_ZEROVALUE : ZR_LOWMEMORY;
    s->iStart = a;
    s->iEnd = b;
    return ZR_SUCCESS;
  };

  int32_t start = 0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t a, b;
    FLRNextCandidateRun(o, start, &a, &b, axis);
    // This ends the loop if the bitmap holds fewer runs than the stored count says.
    if (a < 0) break;
    const int rc = append(lines, a, b);
    if (rc != ZR_SUCCESS) return rc;
    start = b + 1;
  }
  if (!lines->pHead) return ZR_SUCCESS;
  if (dir == FLR_DIR_HORIZONTAL && (lines->pHead->iStart > hi || lines->pTail->iEnd < lo)) return ZR_UNSUPPORT;
  // The gaps fill what the lines leave of the box. With a box of 10..50 and runs 15..18 and 30..33
  // they are 10..14, 19..29 and 34..50. The line spans themselves are not clipped to the box.
  if (lo < lines->pHead->iStart) {
    const int rc = append(gaps, lo, lines->pHead->iStart - 1);
    if (rc != ZR_SUCCESS) return rc;
  }
  // Two runs are separated by at least one unmarked position, so a gap between them is never
  // empty.
  for (ZRSpan* s = lines->pHead; s && s->pNext; s = s->pNext) {
    const int rc = append(gaps, s->iEnd + 1, s->pNext->iStart - 1);
    if (rc != ZR_SUCCESS) return rc;
  }
  if (lines->pTail->iEnd < hi) {
    const int rc = append(gaps, lines->pTail->iEnd + 1, hi);
    if (rc != ZR_SUCCESS) return rc;
  }
  return ZR_SUCCESS;
}

// Tells whether some window of k neighbouring entries holds about 95 percent of the total. For 0 1
// 48 50 1 0 the target is 95, and a window of 2 reaches 98. An all-zero profile has target 0 and
// therefore passes for a positive k.
int FLRProfileConcentrated(const ZRBuffer* p, int32_t k) {
  const int32_t n = FLRIntCount(p);
  if (k >= n) return 1;
  if (k <= 0) return 0;
  const int32_t* v = reinterpret_cast<const int32_t*>(p->cpBuf);
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += v[i];
  const int64_t target = static_cast<int64_t>(0.95 * double(sum) + 0.5);
  int64_t window = 0;
  for (int32_t i = 0; i < n; ++i) {
    window += v[i];
    if (i >= k) window -= v[i - k];
    // Windows that are not yet k entries long are not judged.
    if (i >= k - 1 && window >= target) return 1;
  }
  return 0;
}

// Looks for a tall peak near each end of the profile, where tall means almost the full extent
// across the direction. Unusable arguments also give 0, so callers cannot tell them from a plain
// no.
int FLRHasEndPeaks(int32_t res, const ZRBuffer* hor, const ZRBuffer* ver, const FLRObject* o, const FLRParams* prm,
                   int dir) {
  if (!o || !prm || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL)) return 0;
  // One millimetre in pixels, rounded: 300 dpi gives 12. It is the slack allowed to the peaks, so
  // with a cross extent of 40 each must exceed 28.
  const int64_t b = (int64_t{res} * 10 + 127) / 254;
  const ZRBuffer* p = dir == FLR_DIR_HORIZONTAL ? hor : ver;
  const int64_t e1 = dir == FLR_DIR_HORIZONTAL ? o->iExtent_Hor : o->iExtent_Ver;
  const int64_t e2 = dir == FLR_DIR_HORIZONTAL ? o->iExtent_Ver : o->iExtent_Hor;
  // Only components no longer than half the minimum line length are considered.
  if (!(prm->iMinLineLength >= 2 * e1)) return 0;
  const int32_t n = FLRIntCount(p);
  const int32_t h = n / 2;
  // Fewer than three entries leave no second half to search. The halves 0..h and h+1..n-1 do not
  // overlap, so one peak cannot serve as both ends.
  if (n - 1 <= h) return 0;
  const int32_t* v = reinterpret_cast<const int32_t*>(p->cpBuf);
  int32_t left = 0, right = 0, seen = 0;
  // The limit of eight counts non-zero entries only; empty bins at the end do not use it up.
  for (int32_t i = 0; i <= h && seen < 8; ++i)
    if (v[i] != 0) {
      if (seen == 0 || v[i] > left) left = v[i];
      ++seen;
    }
  if (seen == 0) return 0;
  seen = 0;
  for (int32_t i = n - 1; i > h && seen < 8; --i)
    if (v[i] != 0) {
      if (seen == 0 || v[i] > right) right = v[i];
      ++seen;
    }
  if (seen == 0) return 0;
  return (left + b > e2 && right + b > e2) ? 1 : 0;
}

// The two ends are tested independently, so the removed pixels may lie in different rows or
// columns.
int FLRBothEndsTouchRemoved(const ZRImage* img, const ZRRegionInfo* r, int dir) {
  if (!ImageOk(img) || !r) return 0;
  // The loops clip only the moving coordinate. This check covers the fixed one, and an end outside
  // the image counts as not touching.
  auto removed = [&](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < img->iWidth && y < img->iHeight && *Pixel(img, x, y) == FLR_LABEL_REMOVED;
  };
  if (dir == FLR_DIR_HORIZONTAL) {
    bool a = false, b = false;
    for (int64_t y = std::max(r->iMinY, 0); y <= std::min(r->iMaxY, img->iHeight - 1); ++y) {
      a = a || removed(r->iMinX, y);
      b = b || removed(r->iMaxX, y);
    }
    return a && b ? 1 : 0;
  }
  if (dir == FLR_DIR_VERTICAL) {
    bool a = false, b = false;
    for (int64_t x = std::max(r->iMinX, 0); x <= std::min(r->iMaxX, img->iWidth - 1); ++x) {
      a = a || removed(x, r->iMinY);
      b = b || removed(x, r->iMaxY);
    }
    return a && b ? 1 : 0;
  }
  return 0;
}

// The box must lie wholly inside the image; it is refused, not clipped. Every matching pixel in it
// changes, including those of other components. A pixel matches when it shares any bit with the
// mask, so label 0 never does.
int FLRRelabelBox(ZRImage* img, const FLRObject* o, uint8_t mask, uint8_t value) {
  if (!ImageOk(img) || !o) return ZR_PARAERROR;
  if (o->iMinX > o->iMaxX || o->iMinY > o->iMaxY || o->iMinX < 0 || o->iMinY < 0 || o->iMaxX >= img->iWidth ||
      o->iMaxY >= img->iHeight)
    return ZR_PARAERROR;
  for (int64_t y = o->iMinY; y <= o->iMaxY; ++y) {
    uint8_t* row = Pixel(img, 0, y);
    for (int64_t x = o->iMinX; x <= o->iMaxX; ++x)
      if (row[x] & mask) row[x] = value;
  }
  return ZR_SUCCESS;
}
