/*
 * flrspans.cpp - free bands and crossing spans in a sheared component (FLR)
 *
 *   Scans          FLRScanRuns, FLRScanFreeBands
 *   Span algebra   FLRIntersectSpans, FLRKeepCrossedSpans, FLRFreeSpans,
 *                  FLRZeroRuns
 *   Mapping        FLRBoxToImage
 *
 * Every scan is clipped to the image it reads: a band position or a span
 * that lies off the copy reads nothing.
 */
#include "contour/formlines/flrspans.h"

#include <algorithm>

#include "contour/formlines/flrprojection.h"
#include "contour/zrpool.h"

namespace {

// Pixels are addressed as one byte each, so a line must hold at least iWidth bytes. This also
// turns away a negative line step.
bool ImageOk(const ZRImage* img) {
  return img && img->cpData && img->iWidth > 0 && img->iHeight > 0 && img->iBytesPerLine >= img->iWidth;
}

// Adds the span a to b in a chunk size matching the list. If no node comes back although the
// status reads success, it still reports ZR_LOWMEMORY, so a lost span cannot pass unnoticed.
int Append(ZRSpanList* list, int64_t a, int64_t b) {
  int status = ZR_SUCCESS;
  ZRSpan* s = ZRSpanListAppend(ZR_POOL_FORMLINES, list, 2, ZR_SPAN_INLINE, &status);
  if (!s) return status == ZR_SUCCESS ? ZR_LOWMEMORY : status;
  s->iStart = static_cast<int32_t>(a);
  s->iEnd = static_cast<int32_t>(b);
  return ZR_SUCCESS;
}

// Does no bounds check; callers clip both coordinates first.
inline uint8_t Px(const ZRImage* img, int64_t x, int64_t y) { return img->cpData[y * img->iBytesPerLine + x]; }

}  // namespace

// Walks the pixels once, skipping to the start of a run and then to its end. The runs are added to
// the list, which is not cleared first. A count of 0 or less finds nothing and succeeds, and any
// failed append is reported as ZR_LOWMEMORY.
int FLRScanRuns(int32_t origin, const uint8_t* first, int32_t count, int64_t step, uint8_t value, int mode,
                int32_t minRun, ZRSpanList* list) {
  if (mode != 1 && mode != 2) return ZR_PARAERROR;
  if (!list || (count > 0 && !first)) return ZR_PARAERROR;
  // Mode 2 inverts the comparison, so a single loop serves both kinds of run.
  auto in = [&](int32_t k) { return (first[k * step] == value) == (mode == 1); };
  int32_t k = 0;
  while (k < count) {
    while (k < count && !in(k)) ++k;
    if (k >= count) break;
    const int32_t i = k;
    while (k < count && in(k)) ++k;
    if (k < count) {
      if (k - i >= minRun && Append(list, int64_t{origin} + i, int64_t{origin} + k) != ZR_SUCCESS)
        return ZR_LOWMEMORY;
    } else if (count - i > minRun) {
      if (Append(list, int64_t{origin} + i, int64_t{origin} + count - 1) != ZR_SUCCESS) return ZR_LOWMEMORY;
    }
  }
  return ZR_SUCCESS;
}

// Picks up to two positions across the lines, mostly at thirds of the gaps, and collects in A and
// B the stretches free of the value there. The line spans must be in ascending order, as the gaps
// are taken between neighbours in the list. An empty line list gives ZR_NODATA before the other
// arguments are checked.
int FLRScanFreeBands(const ZRImage* img, const ZRBox* box, const ZRSpanList* lines, uint8_t value,
                     const FLRParams* prm, const FLRRequest* req, int dir, ZRSpanList* A, ZRSpanList* B) {
  if (!lines || !lines->pHead || lines->iCount <= 0) return ZR_NODATA;
  if (!ImageOk(img) || !box || !prm || !req || !A || !B || (dir != 1 && dir != 2)) return ZR_PARAERROR;
  const int32_t minRun = std::max(req->iMinLineLength, prm->iMinLineLength);
  // Missing entries stay null, which lets the choice below cope with a list shorter than its count
  // says.
  const ZRSpan* s[4] = {lines->pHead, nullptr, nullptr, nullptr};
  for (int i = 1; i < 4 && s[i - 1]; ++i) s[i] = s[i - 1]->pNext;
  const int64_t low = dir == 1 ? box->iMinY : box->iMinX, high = dir == 1 ? box->iMaxY : box->iMaxX;
  const int n = lines->iCount;
  int64_t a = -1, b = -1;
  bool scan = true;
  if (n == 1) {
    if (s[0]->iStart - low < high - s[0]->iEnd) {
      a = (high + 2 * int64_t{s[0]->iEnd}) / 3;
      b = (s[0]->iEnd + 2 * high) / 3;
    } else {
      a = (s[0]->iStart + 2 * low) / 3;
      b = (low + 2 * int64_t{s[0]->iStart}) / 3;
    }
  } else if (n == 2 || n >= 5 || !s[2] || (n == 4 && !s[3])) {
    // Both positions fall into the first gap, at one and two thirds. With the first line ending at
    // 10 and the second starting at 40 they are 20 and 30.
    a = (s[1]->iStart + 2 * int64_t{s[0]->iEnd}) / 3;
    b = (s[0]->iEnd + 2 * int64_t{s[1]->iStart}) / 3;
  } else if (n == 3) {
    // Three lines have two gaps, and each gets one position.
    a = (s[1]->iStart + 2 * int64_t{s[0]->iEnd}) / 3;
    b = (s[1]->iEnd + 2 * int64_t{s[2]->iStart}) / 3;
  } else {
    // With four lines the narrowest gap decides where b goes: into the second gap if that is the
    // narrowest, into the first if an outer one is. If the smallest width occurs twice, as in 10,
    // 10, 20, nothing is scanned and the call succeeds with A and B unchanged.
    const int64_t w0 = s[1]->iStart - s[0]->iEnd, w1 = s[2]->iStart - s[1]->iEnd, w2 = s[3]->iStart - s[2]->iEnd;
    a = (s[1]->iStart + 2 * int64_t{s[0]->iEnd}) / 3;
    if (w1 < w0 && w1 < w2)
      b = (s[1]->iEnd + 2 * int64_t{s[2]->iStart}) / 3;
    else if ((w0 < w1 && w0 < w2) || (w2 < w0 && w2 < w1))
      b = (s[0]->iEnd + 2 * int64_t{s[1]->iStart}) / 3;
    else
      scan = false;
  }
  if (!scan) return ZR_SUCCESS;
  /* The scan runs along the box, clipped to the image. */
  const int64_t from = std::max<int64_t>(dir == 1 ? box->iMinX : box->iMinY, 0);
  const int64_t to = std::min<int64_t>(dir == 1 ? box->iMaxX : box->iMaxY, (dir == 1 ? img->iWidth : img->iHeight) - 1);
  const int64_t across = dir == 1 ? img->iHeight : img->iWidth;
  auto scanAt = [&](int64_t pos, ZRSpanList* out) {
    // A position off the image, or a box that does not meet it, leaves the output list as it was.
    if (pos < 0 || pos >= across || from > to) return;
    const uint8_t* first = dir == 1 ? img->cpData + pos * img->iBytesPerLine + from
                                    : img->cpData + from * img->iBytesPerLine + pos;
    FLRScanRuns(static_cast<int32_t>(from), first, static_cast<int32_t>(to - from + 1),
                dir == 1 ? 1 : img->iBytesPerLine, value, 2, minRun, out);
  };
  scanAt(a, A);
  scanAt(b, B);
  return ZR_SUCCESS;
}

// Compares each span of P with each of Q. Ends are inclusive, so 10 to 20 and 20 to 30 share the
// span 20 to 20. The output must be a list of its own, because the loops would otherwise meet the
// spans being appended.
int FLRIntersectSpans(const ZRSpanList* P, const ZRSpanList* Q, ZRSpanList* out) {
  if (!P || !Q || !out) return ZR_PARAERROR;
  for (const ZRSpan* p = P->pHead; p; p = p->pNext)
    for (const ZRSpan* q = Q->pHead; q; q = q->pNext)
      if (p->iEnd >= q->iStart && q->iEnd >= p->iStart)
        if (Append(out, std::max(p->iStart, q->iStart), std::min(p->iEnd, q->iEnd)) != ZR_SUCCESS)
          return ZR_LOWMEMORY;
  return ZR_SUCCESS;
}

// Keeps a span only if each line is really inked along it. Survivors are copied whole, not trimmed
// to the ink.
int FLRKeepCrossedSpans(const ZRImage* img, uint8_t mask, const ZRSpanList* spans, const ZRSpanList* lines,
                        ZRSpanList* out, int dir) {
  if (dir != 1 && dir != 2) return ZR_PARAERROR;
  if (!ImageOk(img) || !spans || !lines || !out) return ZR_PARAERROR;
  const int64_t along = dir == 1 ? img->iWidth : img->iHeight, across = dir == 1 ? img->iHeight : img->iWidth;
  int64_t partly = 0;
  for (const ZRSpan* p = spans->pHead; p; p = p->pNext) {
    const int64_t w = int64_t{p->iEnd} - p->iStart + 1;
    // The tolerance is a share of the width or 8 pixels, whichever asks for less ink. A width of
    // 100 needs 80 for a full row and 40 for a partial one; a width of 20 needs 12 and 8. At 8
    // pixels or fewer the full limit is 0 or less, so every row passes.
    const int64_t full = std::min(w * 8 / 10, w - 8), half = std::min(w * 4 / 10, w - 8);
    bool drop = false;
    for (const ZRSpan* L = lines->pHead; L && !drop; L = L->pNext) {
      int64_t covered = 0;
      for (int64_t r = L->iStart; r <= L->iEnd; ++r) {
        int64_t count = 0;
        if (r >= 0 && r < across)
          for (int64_t c = std::max<int64_t>(p->iStart, 0); c <= std::min<int64_t>(p->iEnd, along - 1); ++c)
            if ((dir == 1 ? Px(img, c, r) : Px(img, r, c)) & mask) ++count;
        if (count >= full)
          ++covered;
        else if (count >= half)
          ++partly;
      }
      // Half of the line's thickness, rounded down, has to be covered. For a thickness of 1 this
      // is 0, so such a line never drops a span. Partial rows help only when at least one row is
      // full.
      const int64_t h = (int64_t{L->iEnd} - L->iStart + 1) / 2;
      if (covered < h && (covered == 0 || covered + partly < h)) drop = true;
    }
    if (!drop && Append(out, p->iStart, p->iEnd) != ZR_SUCCESS) return ZR_LOWMEMORY;
  }
  return ZR_SUCCESS;
}

// Replaces the list by the stretches of zero counts. With origin 50 the counts 0, 0, 3, 0 give 50
// to 51 and 53 to 53. A missing buffer leaves the list empty and is no error.
int FLRZeroRuns(ZRSpanList* list, int32_t origin, const ZRBuffer* counts) {
  if (!list || !counts) return ZR_PARAERROR;
  ZRSpanListClear(list);
  const int32_t n = counts->cpBuf ? std::min(counts->iDataNumber, counts->iBufSize / 2) : 0;
  const int16_t* c = reinterpret_cast<const int16_t*>(counts->cpBuf);
  for (int32_t j = 0; j < n;) {
    if (c[j] != 0) {
      ++j;
      continue;
    }
    int32_t k = j;
    while (k + 1 < n && c[k + 1] == 0) ++k;
    if (Append(list, int64_t{origin} + j, int64_t{origin} + k) != ZR_SUCCESS) return ZR_LOWMEMORY;
    j = k + 1;
  }
  return ZR_SUCCESS;
}

// Narrows the spans in place, band after band: the result of one band is the input of the next, so
// what remains is free in all of them.
int FLRFreeSpans(const ZRImage* img, const ZRBox* box, const ZRSpanList* bands, ZRSpanList* spans, ZRBuffer* counts,
                 uint8_t value, int dir) {
  if (!counts || (counts->iAllocType != ZR_ALLOC_TRACKED && counts->iAllocType != ZR_ALLOC_PLAIN))
    return ZR_UNSUPPORT;
  if (!spans || !spans->pHead) return ZR_NODATA;
  if (!ImageOk(img) || !box || !bands || (dir != 1 && dir != 2)) return ZR_PARAERROR;
  const int64_t lo = dir == 1 ? box->iMinX : box->iMinY, hi = dir == 1 ? box->iMaxX : box->iMaxY;
  const int64_t n = hi - lo + 1;
  if (n <= 0 || n > INT32_MAX / 4) return ZR_PARAERROR;
  if (ZRBufferReserve(ZR_POOL_FORMLINES, counts, uint64_t(n) * 2, false, true) != ZR_SUCCESS) return ZR_LOWMEMORY;
  counts->iDataNumber = static_cast<int32_t>(n);
  int16_t* c = reinterpret_cast<int16_t*>(counts->cpBuf);
  const int64_t along = dir == 1 ? img->iWidth : img->iHeight, across = dir == 1 ? img->iHeight : img->iWidth;
  for (const ZRSpan* R = bands->pHead; R; R = R->pNext) {
    // Positions outside the current spans get -1 and those inside 0. Only the latter can come out
    // as zero runs, so a band never adds new ground.
    std::fill(c, c + n, int16_t{-1});
    for (const ZRSpan* s = spans->pHead; s; s = s->pNext)
      for (int64_t p = std::max<int64_t>(s->iStart, lo); p <= std::min<int64_t>(s->iEnd, hi); ++p) c[p - lo] = 0;
    // The first and last row of the band are left out: a band 10 to 14 reads rows 11 to 13, and
    // one of fewer than three rows reads nothing.
    for (int64_t r = int64_t{R->iStart} + 1; r <= int64_t{R->iEnd} - 1; ++r) {
      if (r < 0 || r >= across) continue;
      // Overlapping spans may count a pixel twice, which does no harm since only zero or not zero
      // matters. The count stops at INT16_MAX so that it cannot wrap.
      for (const ZRSpan* s = spans->pHead; s; s = s->pNext)
        for (int64_t p = std::max<int64_t>({s->iStart, lo, 0}); p <= std::min<int64_t>({s->iEnd, hi, along - 1}); ++p)
          if ((dir == 1 ? Px(img, p, r) : Px(img, r, p)) == value && c[p - lo] < INT16_MAX) ++c[p - lo];
    }
    const int rc = FLRZeroRuns(spans, static_cast<int32_t>(lo), counts);
    if (rc != ZR_SUCCESS) return rc;
  }
  return ZR_SUCCESS;
}

// Undoes the two shears for a box and returns a box in image coordinates. Direction 1 takes off
// the row shift first and looks up the column shift at the x so found; direction 2 goes the other
// way round.
int FLRBoxToImage(const FLRObject* o, const ZRImage* img, const int32_t* box, int32_t* out, const ZRBuffer* colShift,
                  const ZRBuffer* rowShift, int dir) {
  if (dir != 1 && dir != 2) return ZR_PARAERROR;
  if (!o || !img || !box || !out || img->iWidth <= 0 || img->iHeight <= 0) return ZR_PARAERROR;
  const int32_t nc = FLRIntCount(colShift), nr = FLRIntCount(rowShift);
  const int32_t* cs = nc > 0 ? reinterpret_cast<const int32_t*>(colShift->cpBuf) : nullptr;
  const int32_t* rs = nr > 0 ? reinterpret_cast<const int32_t*>(rowShift->cpBuf) : nullptr;
  auto at = [](const int32_t* t, int32_t n, int64_t i) -> int64_t {
    if (!t || n <= 0) return 0;
    // A position beyond the table takes the shift of the nearest end, and a missing table means no
    // shift.
    return t[std::clamp<int64_t>(i, 0, n - 1)];
  };
  const int64_t x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  int64_t ox0, oy0, ox1, oy1;
  if (dir == 1) {
    const int64_t sa = at(rs, nr, y0), sb = at(rs, nr, y1);
    // The larger shift is taken off the low side and the smaller off the high side, so the box
    // grows rather than cuts. For x 10 to 50 with shifts 2 and 5 it becomes 5 to 48.
    ox0 = x0 - std::max(sa, sb);
    ox1 = x1 - std::min(sa, sb);
    const int64_t idx[4] = {x0 - sa, x0 - sb, x1 - sa, x1 - sb};
    oy0 = INT64_MAX, oy1 = INT64_MIN;
    for (int64_t i : idx) {
      oy0 = std::min(oy0, y0 - at(cs, nc, i));
      oy1 = std::max(oy1, y1 - at(cs, nc, i));
    }
  } else {
    const int64_t sa = at(cs, nc, x0), sb = at(cs, nc, x1);
    oy0 = y0 - std::max(sa, sb);
    oy1 = y1 - std::min(sa, sb);
    const int64_t idx[4] = {y0 - sa, y0 - sb, y1 - sa, y1 - sb};
    ox0 = INT64_MAX, ox1 = INT64_MIN;
    for (int64_t i : idx) {
      ox0 = std::min(ox0, x0 - at(rs, nr, i));
      ox1 = std::max(ox1, x1 - at(rs, nr, i));
    }
  }
  // The object's origin is added last because the shift tables are indexed relative to the object.
  ox0 += o->iMinX, ox1 += o->iMinX, oy0 += o->iMinY, oy1 += o->iMinY;
  // A box wholly off the image collapses onto its border instead of being reported.
  out[0] = static_cast<int32_t>(std::clamp<int64_t>(ox0, 0, img->iWidth - 1));
  out[1] = static_cast<int32_t>(std::clamp<int64_t>(oy0, 0, img->iHeight - 1));
  out[2] = static_cast<int32_t>(std::clamp<int64_t>(ox1, 0, img->iWidth - 1));
  out[3] = static_cast<int32_t>(std::clamp<int64_t>(oy1, 0, img->iHeight - 1));
  return ZR_SUCCESS;
}
