/*
 * zrshear.cpp - angled projections and sheared copies of a box (ZR)
 *
 *   Shear          ZRShearBox
 *   Projections    ZRAngledProjection, ZRAngledProjectionRaw
 *   Stepping       ZRAdvancePoint
 *
 * Shifts: the step per row (or column) is the integer part of 100000 x the
 * tangent (near horizontal) or cotangent (near vertical), so never more
 * than one pixel. An accumulator starts one step below zero and gains a
 * step per index; past 99999 it gives up 100000 and the whole shift grows by
 * one; the shift of an index is that whole shift, plus one when the
 * accumulator is past 49999 (halves go up).
 *
 * Size: a box of W x H sheared near horizontally needs W x |t| more rows
 * (rounded); the lead is the offset of the first column when the shear goes
 * upwards (positive tangent). Near vertically the same holds for columns
 * with H / t. Every write is checked against the target's size.
 */
#include "contour/zrshear.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "contour/zrpool.h"
#include "frame/memory.h"
#include "toolkit/mathutil.h"

namespace {

// Brings the angle into 0 .. 179999. The remainder keeps the sign of a negative input, so half a
// turn is added back: -30000 becomes 150000, the same line.
int32_t NormAngle(int32_t a) {
  int32_t d = a % 180000;
  if (d < 0) d += 180000;
  return d;
}

// Expects an angle already reduced by NormAngle; a raw -90000 would be classed as near horizontal.
bool NearVertical(int32_t d) { return d >= 45000 && d <= 134999; }

/* Lead, bins beyond the box for a negative slope (m) and a positive (l). */
struct Spread {
  // The defaults stand for no slant at all: with m 1 and l 0 a profile gets exactly as many bins
  // as the box has columns or rows.
  int32_t lead = 0, m = 1, l = 0;
};

// Turns the signed total slant v into a lead and two bin terms. Whichever sign v has, m + l is the
// rounded size of v plus one: -2.6 gives lead 0, m 3, l 1, and 2.6 gives lead 3, m 1, l 3. The
// lead has to match the sign later passed to FillShifts, so that shifted indices start at or above
// zero.
Spread SpreadOf(double v) {
  Spread s;
  if (v < 0) {
    s.lead = 0;
    s.m = static_cast<int32_t>(0.5 - v);
    s.l = 1;
  } else {
    s.lead = s.l = static_cast<int32_t>(v + 0.5);
    s.m = 1;
  }
  return s;
}

/* out[k] = lead + sign * shift(k) for k < n. */
void FillShifts(int32_t step, int32_t lead, int sign, int64_t n, int32_t* out) {
  // Starting one step low makes index 0 land on an accumulator of 0 and so on shift 0. With step
  // 40000 the shifts run 0, 0, 1, 1, 2, 2, the rounded multiples of 0.4.
  int64_t acc = -int64_t{step}, whole = 0;
  for (int64_t k = 0; k < n; ++k) {
    acc += step;
    // A single subtraction per index is enough just because the step stays within 0 .. 100000; a
    // larger step would let the accumulator run away. Callers negate a negative slope first and
    // pass the direction in sign.
    if (acc > 99999) {
      acc -= 100000;
      ++whole;
    }
    const int64_t shift = whole + (acc > 49999 ? 1 : 0);
    out[k] = static_cast<int32_t>(lead + sign * shift);
  }
}

// Corners are inclusive, hence the strict comparison of the maxima with w and h. A null box is
// refused here, so callers need no test of their own.
bool BoxInside(const ZRBox* b, int64_t w, int64_t h) {
  return b && b->iMinX >= 0 && b->iMinY >= 0 && b->iMinX <= b->iMaxX && b->iMinY <= b->iMaxY && b->iMaxX < w &&
         b->iMaxY < h;
}

// ZRShearBox applies this to the target and the optional shift buffer before it changes either of
// them.
bool TypeOk(const ZRBuffer* b) { return b->iAllocType == ZR_ALLOC_TRACKED || b->iAllocType == ZR_ALLOC_PLAIN; }

}  // namespace

// Copies the box into a new raster, moving whole rows sideways when the angle is near vertical and
// whole columns up or down otherwise. The shift table holds, per row or column, the position of
// its first pixel in the target; when pShifts is given, that table is also a result for the
// caller.
int ZRShearBox(int iPool, const ZRImage* pSource, const ZRBox* pBox, int32_t iAngle, ZRImageBuffer* pTarget,
               ZRBuffer* pShifts, uint8_t byFill) {
  ZR_ROUTINE_TAG(lTag);
  if (!pTarget || !pSource) return ZR_PARAERROR;
  /* 24-bit rows would not fit the 8-bit target: refused like other depths. */
  if (pSource->byBitsPerPixel != 8) return ZR_NOTINIT;
  if (!pSource->cpData || pSource->iBytesPerLine < pSource->iWidth ||
      !BoxInside(pBox, pSource->iWidth, pSource->iHeight))
    return ZR_PARAERROR;
  if (!TypeOk(&pTarget->buffer) || (pShifts && !TypeOk(pShifts))) return ZR_PARAERROR;
  const int32_t d = NormAngle(iAngle);
  const double t = OVTanDeg(d / 1000.0);
  // Widened to 64 bits before subtracting; the + 1 is for the inclusive corners, so 10 .. 19 is 10
  // pixels wide.
  const int64_t W = int64_t{pBox->iMaxX} - pBox->iMinX + 1, H = int64_t{pBox->iMaxY} - pBox->iMinY + 1;
  const bool vertical = NearVertical(d);
  int32_t lead, extra;
  // Total slant over the box, in pixels. With W 100 and t 0.25 it is 25: 25 extra rows and lead
  // 25, so column 0 starts at row 25 and column 99, shifted by 25, at row 0. With t -0.25 the lead
  // is 0 and column 99 starts at row 25.
  const double s = vertical ? static_cast<double>(H) / t : static_cast<double>(W) * t;
  if (s < 0) {
    lead = 0;
    extra = static_cast<int32_t>(0.5 - s);
  } else {
    lead = extra = static_cast<int32_t>(s + 0.5);
  }
  const int64_t tw = vertical ? W + extra : W, th = vertical ? H : H + extra;
  const int64_t nShifts = vertical ? H : W;
  const uint64_t pixels = uint64_t(tw) * uint64_t(th);
  // The pixel count is stored in int32 fields of the buffer below, so a larger target is reported
  // as lack of memory.
  if (pixels > INT32_MAX) return ZR_LOWMEMORY;

  int32_t* shifts;
  if (pShifts) {
    const int code = ZRBufferReserve(iPool, pShifts, uint64_t(nShifts) * 4, true, true);
    if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lTag);
    // Clearing matters: at 0 and 90000 neither FillShifts call below runs, and the zeros left here
    // are the shift table.
    std::memset(pShifts->cpBuf, 0, size_t(pShifts->iBufSize));
    pShifts->iDataNumber = pShifts->iBufSize / 4;
    shifts = reinterpret_cast<int32_t*>(pShifts->cpBuf);
  } else {
    // Without a caller's buffer the table is a temporary under the routine's tag, the tag that the
    // later returns hand to ZRGroupRelease. Zero fill serves the same two angles as the memset
    // above.
    shifts = static_cast<int32_t*>(ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(nShifts * 4), OV_ALLOC_ZEROFILL,
                                                lTag, __LINE__, __FILE_NAME__));
    if (!shifts) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lTag);
  }
  ZRBuffer& buf = pTarget->buffer;
  int code = ZRBufferReserve(iPool, &buf, pixels, true, true);
  if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lTag);
  // Pixels of the target that no source pixel reaches keep this value, which forms the slanted
  // margins.
  std::memset(buf.cpBuf, byFill, pixels);
  buf.iDataNumber = buf.iBufSize = static_cast<int32_t>(pixels);
  ZRImage& img = pTarget->image;
  // The image header points into the buffer and owns nothing itself, so it has to be set after the
  // reserve and is valid only while that block stays in place. Rows are packed, which is why the
  // copy below can use tw as its stride.
  img.cpData = reinterpret_cast<uint8_t*>(buf.cpBuf);
  img.iWidth = img.iBytesPerLine = static_cast<int32_t>(tw);
  img.iHeight = static_cast<int32_t>(th);
  img.byBitsPerPixel = 8;
  img.wXResolution = pSource->wXResolution;
  img.wYResolution = pSource->wYResolution;

  // The step passed on is positive in all four cases. A negative tangent or cotangent adds the
  // shift to a lead of 0, a positive one subtracts it from the lead.
  if (!vertical) {
    if (d > 134999)
      FillShifts(static_cast<int32_t>(-100000 * t), lead, 1, W, shifts);
    else if (d > 0)
      FillShifts(static_cast<int32_t>(100000 * t), lead, -1, W, shifts);
  } else if (d > 90000) {
    FillShifts(static_cast<int32_t>(-100000 / t), lead, 1, H, shifts);
  } else if (d < 90000) {
    FillShifts(static_cast<int32_t>(100000 / t), lead, -1, H, shifts);
  }
  uint8_t* out = img.cpData;
  for (int64_t j = 0; j < H; ++j) {
    const uint8_t* row = pSource->cpData + (pBox->iMinY + j) * int64_t{pSource->iBytesPerLine} + pBox->iMinX;
    if (vertical) {
      const int64_t at = shifts[j];
      // A row moves as one piece, so one range test covers all its pixels. In the other branch
      // neighbouring columns have different shifts, and each pixel is tested by itself.
      if (at < 0 || at + W > tw) continue;
      std::memcpy(out + j * tw + at, row, size_t(W));
    } else {
      for (int64_t k = 0; k < W; ++k) {
        const int64_t r = j + shifts[k];
        if (r >= 0 && r < th) out[r * tw + k] = row[k];
      }
    }
  }
  return ZRGroupRelease(iPool, ZR_SUCCESS, lTag);
}

namespace {

/* Sizes and shifts of both profiles, and the counting over a raster. */
struct Plan {
  // d is the near-horizontal angle and e the near-vertical one, perpendicular to each other.
  // Profile A uses e with one shift per row, profile B uses d with one shift per column.
  int32_t d = 0, e = 0;
  int64_t W = 0, H = 0;
  Spread a, b;
  int64_t binsA = 0, binsB = 0;
};

// Fixes all sizes before anything is allocated, so the same plan serves both projection routines.
// The shift tables need H entries for A and W for B.
Plan PlanOf(const ZRBox* box, int32_t angle) {
  Plan p;
  p.d = NormAngle(angle);
  p.e = (p.d + 90000) % 180000;
  // After the swap d is near horizontal and e near vertical for any input. Angles 30000 and 120000
  // therefore give the same plan, d 30000 and e 120000, and profiles A and B do not trade places.
  if (NearVertical(p.d)) std::swap(p.d, p.e);
  p.W = int64_t{box->iMaxX} - box->iMinX + 1;
  p.H = int64_t{box->iMaxY} - box->iMinY + 1;
  // At 90000 the rows need no shift, so the default spread stays and the cotangent is not formed.
  if (p.e != 90000) p.a = SpreadOf(static_cast<double>(p.H) / OVTanDeg(p.e / 1000.0));
  // The corner difference is one less than the width, and m + l supplies that one plus the slant.
  // A box 100 wide with a slant of -2.6 gets 99 + 3 + 1 = 103 bins.
  p.binsA = (int64_t{box->iMaxX} - box->iMinX) + p.a.m + p.a.l;
  p.b = SpreadOf(static_cast<double>(p.W) * OVTanDeg(p.d / 1000.0));
  if (p.d == 0) p.b = Spread{};
  p.binsB = (int64_t{box->iMaxY} - box->iMinY) + p.b.m + p.b.l;
  return p;
}

// Writes one horizontal shift per box row. The sign choice must agree with the lead SpreadOf
// picked from the same cotangent: beyond 90000 it is negative, the lead is 0 and shifts add up;
// below 90000 they count down from the lead.
void ShiftsA(const Plan& p, int32_t* sh) {
  if (p.e == 90000) {
    std::memset(sh, 0, size_t(p.H) * 4);
    return;
  }
  const double tu = OVTanDeg(p.e / 1000.0);
  if (p.e > 90000)
    FillShifts(static_cast<int32_t>(-100000 / tu), p.a.lead, 1, p.H, sh);
  else
    FillShifts(static_cast<int32_t>(100000 / tu), p.a.lead, -1, p.H, sh);
}

// The counterpart of ShiftsA for columns: W entries, from the tangent of d. Since d is near
// horizontal, a value above 134999 is what marks a negative tangent.
void ShiftsB(const Plan& p, int32_t* sh) {
  if (p.d == 0) {
    std::memset(sh, 0, size_t(p.W) * 4);
    return;
  }
  const double td = OVTanDeg(p.d / 1000.0);
  if (p.d > 134999)
    FillShifts(static_cast<int32_t>(-100000 * td), p.b.lead, 1, p.W, sh);
  else
    FillShifts(static_cast<int32_t>(100000 * td), p.b.lead, -1, p.W, sh);
}

// The predicate is a template argument so that one loop serves the mask tests and the equality
// tests. A null profile is skipped, but a profile that is given needs its shift table filled
// first. A pixel at column 5 of a row with shift 3 counts in bin 8 of profile A; an index outside
// the bins is dropped.
template <class Counts>
void CountPixels(const Plan& p, const uint8_t* px, int64_t stride, const ZRBox* box, Counts counts,
                 int32_t* profA, const int32_t* shA, int32_t* profB, const int32_t* shB) {
  for (int64_t i = 0; i < p.H; ++i) {
    const uint8_t* row = px + (box->iMinY + i) * stride + box->iMinX;
    for (int64_t k = 0; k < p.W; ++k) {
      if (!counts(row[k])) continue;
      if (profA) {
        const int64_t bin = k + shA[i];
        if (bin >= 0 && bin < p.binsA) ++profA[bin];
      }
      if (profB) {
        const int64_t bin = i + shB[k];
        if (bin >= 0 && bin < p.binsB) ++profB[bin];
      }
    }
  }
}

}  // namespace

int ZRAngledProjection(int iPool, const ZRImage* pImage, const ZRBox* pBox, int32_t iAngle, uint8_t byMask,
                       int iType, ZRBuffer* pProfileA, ZRBuffer* pShiftsA, ZRBuffer* pProfileB, ZRBuffer* pShiftsB,
                       int iFlags) {
  if (!pImage || !pImage->cpData || !BoxInside(pBox, pImage->iWidth, pImage->iHeight)) return ZR_PARAERROR;
  // The buffers of a profile that was not asked for may be null, as they are not touched.
  if ((iFlags & 1) && (!pProfileA || !pShiftsA)) return ZR_PARAERROR;
  if ((iFlags & 2) && (!pProfileB || !pShiftsB)) return ZR_PARAERROR;
  const Plan p = PlanOf(pBox, iAngle);
  int32_t *profA = nullptr, *shA = nullptr, *profB = nullptr, *shB = nullptr;
  if (iFlags & 1) {
    if (ZRBufferReserve(iPool, pProfileA, uint64_t(p.binsA) * 4, false, false) != ZR_SUCCESS ||
        ZRBufferReserve(iPool, pShiftsA, uint64_t(p.H) * 4, false, false) != ZR_SUCCESS)
      return ZR_LOWMEMORY;
    profA = reinterpret_cast<int32_t*>(pProfileA->cpBuf);
    shA = reinterpret_cast<int32_t*>(pShiftsA->cpBuf);
    std::memset(profA, 0, size_t(p.binsA) * 4);
    pProfileA->iDataNumber = static_cast<int32_t>(p.binsA);
    pShiftsA->iDataNumber = static_cast<int32_t>(p.H);
    ShiftsA(p, shA);
  }
  if (iFlags & 2) {
    // Failing here leaves profile A with its new size and shifts but no counts, so outputs are
    // meaningful only on success.
    if (ZRBufferReserve(iPool, pProfileB, uint64_t(p.binsB) * 4, false, false) != ZR_SUCCESS ||
        ZRBufferReserve(iPool, pShiftsB, uint64_t(p.W) * 4, false, false) != ZR_SUCCESS)
      return ZR_LOWMEMORY;
    profB = reinterpret_cast<int32_t*>(pProfileB->cpBuf);
    shB = reinterpret_cast<int32_t*>(pShiftsB->cpBuf);
    std::memset(profB, 0, size_t(p.binsB) * 4);
    pProfileB->iDataNumber = static_cast<int32_t>(p.binsB);
    pShiftsB->iDataNumber = static_cast<int32_t>(p.W);
    ShiftsB(p, shB);
  }
  // With neither flag set the call succeeds without reading a pixel.
  if (!profA && !profB) return ZR_SUCCESS;
  const int64_t stride = pImage->iWidth; /* rows are iWidth bytes apart here */
  // Any other type also returns success, with the requested shifts filled and the profiles all
  // zero. With mask 0, type 1 counts nothing and type 2 counts the whole box.
  if (iType == 1)
    CountPixels(p, pImage->cpData, stride, pBox, [byMask](uint8_t v) { return (v & byMask) != 0; }, profA, shA,
                profB, shB);
  else if (iType == 2)
    CountPixels(p, pImage->cpData, stride, pBox, [byMask](uint8_t v) { return (v & byMask) == 0; }, profA, shA,
                profB, shB);
  return ZR_SUCCESS;
}

namespace {

/* One raw output: grown under the tag (1), the caller's (2, 4), or a
 * temporary of the call (8) filed under tempTag. */
int RawArray(int pool, ZRIntArrayArg* a, int64_t count, int64_t tag, int64_t tempTag, int32_t** out) {
  if (!a || !a->ppiData || !a->piCount) return ZR_PARAERROR;
  const uint64_t bytes = uint64_t(count) * 4;
  if (bytes > INT32_MAX) return ZR_LOWMEMORY;
  switch (a->iMode) {
    case 1: {
      if (!a->piCapacity) return ZR_PARAERROR;
      // An array that is already large enough is kept, so repeated calls reuse it. The caller's
      // pointer and capacity change only once the allocation has succeeded. Old contents are not
      // cleared here; ZRAngledProjectionRaw does that.
      if (!*a->ppiData || *a->piCapacity < count) {
        void* block = tag == ZR_TAG_PLAIN ? AllocateMemory(*a->ppiData, bytes, 0)
                                          : ZRGroupAlloc(pool, *a->ppiData, static_cast<uint32_t>(bytes), 0, tag,
                                                         __LINE__, __FILE_NAME__);
        if (!block) return ZR_LOWMEMORY;
        *a->ppiData = static_cast<int32_t*>(block);
        *a->piCapacity = static_cast<int32_t>(count);
      }
      break;
    }
    case 2:
    case 4:
      // Fixed arrays are never grown; a missing array or missing capacity is reported like one
      // that is too short.
      if (!*a->ppiData || !a->piCapacity || *a->piCapacity < count) return ZR_BUFSMALL;
      break;
    // Only the count goes back to the caller; *ppiData is left as it was, because the block
    // belongs to the call. This mode lets a caller request a profile without keeping its shifts.
    case 8: {
      void* block = ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes ? bytes : 4), 0, tempTag, __LINE__,
                                 __FILE_NAME__);
      if (!block) return ZR_LOWMEMORY;
      *out = static_cast<int32_t*>(block);
      *a->piCount = static_cast<int32_t>(count);
      return ZR_SUCCESS;
    }
    default:
      return ZR_PARAERROR;
  }
  *out = *a->ppiData;
  *a->piCount = static_cast<int32_t>(count);
  return ZR_SUCCESS;
}

}  // namespace

int ZRAngledProjectionRaw(int iPool, const uint8_t* pPixels, int32_t iBytesPerLine, const ZRBox* pBox,
                          int32_t iAngle, uint8_t byValue, int iType, ZRIntArrayArg* pProfileA,
                          ZRIntArrayArg* pShiftsA, ZRIntArrayArg* pProfileB, ZRIntArrayArg* pShiftsB, int iFlags,
                          int64_t lTag) {
  ZR_ROUTINE_TAG(lOwnTag);
  // No image height is passed in, so the caller must make sure that rows up to iMaxY exist. The
  // stride test covers the columns.
  if (!pPixels || !pBox || iBytesPerLine <= pBox->iMaxX || pBox->iMinX < 0 || pBox->iMinY < 0 ||
      pBox->iMinX > pBox->iMaxX || pBox->iMinY > pBox->iMaxY)
    return ZR_PARAERROR;
  const Plan p = PlanOf(pBox, iAngle);
  int32_t *profA = nullptr, *shA = nullptr, *profB = nullptr, *shB = nullptr;
  int code = ZR_SUCCESS;
  if (iFlags & 1) {
    // Two tags separate lifetimes: grown arrays go under the caller's lTag and outlive the call,
    // temporaries go under lOwnTag and are given up at each return from here on.
    code = RawArray(iPool, pProfileA, p.binsA, lTag, lOwnTag, &profA);
    if (code == ZR_SUCCESS) code = RawArray(iPool, pShiftsA, p.H, lTag, lOwnTag, &shA);
  }
  if (code == ZR_SUCCESS && (iFlags & 2)) {
    code = RawArray(iPool, pProfileB, p.binsB, lTag, lOwnTag, &profB);
    if (code == ZR_SUCCESS) code = RawArray(iPool, pShiftsB, p.W, lTag, lOwnTag, &shB);
  }
  if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lOwnTag);
  // Testing the profile alone is enough: its shift array was obtained under the same flag, and any
  // failure has already returned.
  if (profA) {
    std::memset(profA, 0, size_t(p.binsA) * 4);
    ShiftsA(p, shA);
  }
  if (profB) {
    std::memset(profB, 0, size_t(p.binsB) * 4);
    ShiftsB(p, shB);
  }
  if (iType == 1)
    CountPixels(p, pPixels, iBytesPerLine, pBox, [byValue](uint8_t v) { return v == byValue; }, profA, shA, profB,
                shB);
  else if (iType == 2)
    CountPixels(p, pPixels, iBytesPerLine, pBox, [byValue](uint8_t v) { return v != byValue; }, profA, shA, profB,
                shB);
  return ZRGroupRelease(iPool, ZR_SUCCESS, lOwnTag);
}

int ZRAdvancePoint(const ZRPoint* pStart, ZRPoint* pEnd, int32_t iResolution, int32_t iAngle, int32_t iLength) {
  if (!pStart || !pEnd) return ZR_PARAERROR;
  // Millimetres to pixels at iResolution dots per inch, with 25.4 scaled by ten to stay in
  // integers. 25 mm at 300 gives 75000 / 254 = 295, the fraction dropped.
  const int64_t n = (int64_t{10} * iResolution * iLength) / 254;
  const double a = iAngle / 1000.0;
  const int64_t dx = static_cast<int64_t>(static_cast<double>(n) * OVCosDeg(a) + 0.5);
  const int64_t dy = static_cast<int64_t>(static_cast<double>(n) * OVSinDeg(a) + 0.5);
  // Widened before taking the absolute value, because the lowest int32 has no positive counterpart
  // in 32 bits.
  const int32_t b = static_cast<int32_t>(std::llabs(int64_t{iAngle}) % 180000);
  int64_t ci = 0, cf = 0, ti = 0, tf = 0;
  /* At 0 the cotangent is infinite; that branch is never taken there
   * (|dx| >= |dy|), so its parts stay 0. */
  if (b != 90000 && b != 0) {
    const double c = 1.0 / OVTanDeg(b / 1000.0);
    ci = std::llabs(static_cast<int64_t>(c));
    cf = std::llabs(static_cast<int64_t>((c - static_cast<double>(ci)) * 10000));
  }
  if (b != 0 && b != 90000) {
    const double t = OVTanDeg(b / 1000.0);
    ti = std::llabs(static_cast<int64_t>(t));
    tf = std::llabs(static_cast<int64_t>((t - static_cast<double>(ti)) * 10000));
  }
  int64_t x, y;
  if (std::llabs(dx) >= std::llabs(dy)) {
    x = pStart->iX + dx;
    y = pStart->iY + dx * ti + (dx * tf) / 10000;
  } else {
    x = pStart->iX + dy * ci + (dy * cf) / 10000;
    y = pStart->iY + dy;
  }
  // Both coordinates are complete before either is stored, so pStart and pEnd may be the same
  // point.
  pEnd->iX = static_cast<int32_t>(x);
  pEnd->iY = static_cast<int32_t>(y);
  return ZR_SUCCESS;
}
