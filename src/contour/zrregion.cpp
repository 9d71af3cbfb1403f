/*
 * zrregion.cpp - 1-bit and gray conversion, region growing and value boxes (ZR)
 *
 *   Conversions     ZRBWTo2ValueGray, ZRBWTo2ValueRGB, ZRGrayToBW_V2
 *   Regions         ZRRegionGrow, ZRRegionRelabel
 *   Boxes           ZRFindValueBox
 *
 * Region growing is a scan-line fill in generations: every seed of the
 * current list that still holds the region's value fills its run left and
 * right; each filled pixel pushes its upper and lower neighbours of the
 * region's value, and the pixel beyond each end of the run pushes its upper
 * and lower neighbours too, which joins diagonal neighbours (8-connected).
 * The pushes go to the next list, which becomes current once this one is
 * done. A pixel can be pushed more than once; only its first visit fills it.
 *
 * ZRFindValueBox is deliberately partial (form-lines removal relies on it):
 * the first match in row order, the lowest later row's leftmost match, then
 * columns to the left and right examined only in the rows above the bottom
 * row found. A horizontal segment gives its left end alone.
 */
#include "contour/zrregion.h"

#include <cstring>

#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace {

// Converts between packed 1-bit rows and 8-bit or 24-bit pixels, fills connected pixel regions and
// boxes the pixels that match a value. Both expansions run through ExpandBits, which takes its
// output storage from ImageStorage according to the target record's allocation type. The two
// region entry points check their arguments, then share Fill and differ only in the membership
// test and the mark they pass. Fill reads one caller-owned seed list while writing the other,
// swapping them after each generation, and Seeds grows their storage. Nothing is kept here between
// calls; what persists lives in the caller's records.
const char kUnit[] = "zrregion.cpp";

// The format must take the unit name first and the line second. Being a macro, it reports the line
// of its use, not of this definition.
#define ZR_TRACE(fmt) DebugLogPrintf(1, "", "", fmt, kUnit, __LINE__)

/* Storage of an image record: tracked (1), frame (2), else the caller's. */
uint8_t* ImageStorage(int pool, ZRImage* img, uint64_t bytes) {
  // Tested before the allocation type is looked at, because ZRGroupAlloc takes a 32-bit size and
  // the cast below would silently cut a larger one down to its low 32 bits.
  if (bytes > UINT32_MAX) return nullptr;
  if (img->iAllocType == ZR_ALLOC_TRACKED)
    return static_cast<uint8_t*>(
        ZRGroupAlloc(pool, img->cpData, static_cast<uint32_t>(bytes), 0, img->lOwner, __LINE__, __FILE_NAME__));
  if (img->iAllocType == ZR_ALLOC_PLAIN) return static_cast<uint8_t*>(AllocateMemory(img->cpData, bytes, 0));
  // Storage owned by the caller comes back as it is, so it must already hold height times line
  // length bytes; a null pointer here ends as ZR_PARAERROR in ExpandBits.
  return img->cpData;
}

// Accepts an empty image even without data, since no row will be read. Otherwise a row needs its
// width rounded up to whole bytes: 10 pixels give (10 + 7) / 8 = 2. The sum is 64-bit so that a
// width near INT32_MAX cannot overflow.
bool BitSourceOk(const ZRImage* s) {
  if (!s || s->iWidth < 0 || s->iHeight < 0) return false;
  const int64_t rowBytes = (int64_t{s->iWidth} + 7) / 8;
  if (s->iHeight > 0 && s->iWidth > 0 && (!s->cpData || s->iBytesPerLine < rowBytes)) return false;
  return true;
}

// Fills in the target's geometry, obtains storage for it, then writes 128 or 0 for each source
// bit. With keep equal to 0 the source itself is inverted in place, so the caller's 1-bit image is
// changed afterwards and a second such call flips it back.
int ExpandBits(int pool, ZRImage* src, ZRImage* dst, int32_t dstBpl, int keep, int bytesPerPixel,
               const char* name) {
  if (!BitSourceOk(src) || !dst || dstBpl < 0 || int64_t{dstBpl} < int64_t{src->iWidth} * bytesPerPixel)
    return ZR_PARAERROR;
  const int64_t bytes = int64_t{src->iHeight} * dstBpl;
  dst->iWidth = src->iWidth;
  dst->iHeight = src->iHeight;
  dst->wXResolution = src->wXResolution;
  dst->wYResolution = src->wYResolution;
  dst->byBitsPerPixel = static_cast<uint8_t>(8 * bytesPerPixel);
  dst->iBytesPerLine = dstBpl;
  uint8_t* out = ImageStorage(pool, dst, static_cast<uint64_t>(bytes));
  // A null result is an error only if there are bytes to store; an image without rows or with a
  // zero line length succeeds with whatever pointer came back.
  if (!out && bytes > 0) {
    if (dst->iAllocType == ZR_ALLOC_TRACKED || dst->iAllocType == ZR_ALLOC_PLAIN) {
      // The geometry fields already describe the new image at this point, so the null pointer is
      // what tells a caller that there are no pixels behind them.
      dst->cpData = nullptr;
      if (name) {
        ZR_TRACE("\n[%s:%d]\n Return ERROR (ZR_LOWMEMORY)!\n");
        DebugLogPrintf(1, "", "", "\n[%s:%d]\n %s <== Out\n", kUnit, __LINE__, name);
      }
      return ZR_LOWMEMORY;
    }
    return ZR_PARAERROR; /* the caller's storage is missing */
  }
  dst->cpData = out;
  // Clears whole lines, so the bytes between the last pixel and the line length are 0 as well.
  if (bytes > 0) std::memset(out, 0, static_cast<size_t>(bytes));
  const int64_t rowBytes = (int64_t{src->iWidth} + 7) / 8;
  for (int64_t y = 0; y < src->iHeight; ++y) {
    uint8_t* s = src->cpData + y * src->iBytesPerLine;
    // Works on whole bytes, so the unused bits after the last pixel of a row are inverted too. It
    // must come before the row's pixels are tested below.
    if (!keep)
      for (int64_t b = 0; b < rowBytes; ++b) s[b] = static_cast<uint8_t>(~s[b]);
    uint8_t* d = out + y * dstBpl;
    for (int64_t x = 0; x < src->iWidth; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
      const uint8_t v = (s[x >> 3] & (0x80u >> (x & 7))) ? 128 : 0;
      for (int k = 0; k < bytesPerPixel; ++k) d[x * bytesPerPixel + k] = v;
    }
  }
  return ZR_SUCCESS;
}

}  // namespace

// A parameter error leaves only the entry line in the log; running out of memory is logged by
// ExpandBits under the name passed here.
int ZRBWTo2ValueGray(int iPool, ZRImage* pSource, ZRImage* pTarget, int32_t iTargetBytesPerLine, int iKeep) {
  DebugLogPrintf(1, "", "", "\n[%s:%d]\n ZRBWTo2ValueGray ==> In\n", kUnit, __LINE__);
  const int code = ExpandBits(iPool, pSource, pTarget, iTargetBytesPerLine, iKeep, 1, "ZRBWTo2ValueGray");
  if (code == ZR_SUCCESS) DebugLogPrintf(1, "", "", "\n[%s:%d]\n ZRBWTo2ValueGray <== Out(Success)\n", kUnit, __LINE__);
  return code;
}

// Writes the same value to all three bytes of a pixel, so their channel order does not matter. The
// null name keeps ExpandBits from logging a failure.
int ZRBWTo2ValueRGB(int iPool, ZRImage* pSource, ZRImage* pTarget, int32_t iTargetBytesPerLine, int iKeep) {
  return ExpandBits(iPool, pSource, pTarget, iTargetBytesPerLine, iKeep, 3, nullptr);
}

// Clears the bit of each pixel whose gray value lies within byLow to byHigh, both included, and
// leaves the others set. If byLow exceeds byHigh nothing qualifies and the result is all ones.
int ZRGrayToBW_V2(int iPool, const uint8_t* pGray, int32_t iWidth, int32_t iHeight, uint16_t wGrayBytesPerLine,
                  uint16_t wTargetBytesPerLine, uint8_t byLow, uint8_t byHigh, void* pTarget, int32_t iTargetSize,
                  int iMode, int64_t lTag) {
  DebugLogPrintf(1, "", "", "\n[%s:%d]\n ZRGrayToBW_V2 ==> In\n", kUnit, __LINE__);
  if (iMode != 1 && iMode != 2 && iMode != 4) return ZR_PARAERROR;
  if (!pTarget || iWidth < 0 || iHeight < 0 || wGrayBytesPerLine < iWidth ||
      int64_t{wTargetBytesPerLine} * 8 < iWidth || (!pGray && iWidth > 0 && iHeight > 0))
    return ZR_PARAERROR;
  const uint64_t bytes = uint64_t(wTargetBytesPerLine) * uint64_t(iHeight);
  uint8_t* out;
  if (iMode == 1) {
    // A buffer already in the holder is used as it stands and iTargetSize is not consulted, so it
    // must have room for line length times height bytes.
    uint8_t** holder = static_cast<uint8_t**>(pTarget);
    if (!*holder) {
      void* block = lTag == ZR_TAG_PLAIN ? AllocateMemory(nullptr, bytes, 0)
                    : bytes > UINT32_MAX ? nullptr
                                         : ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(bytes), 0, lTag,
                                                        __LINE__, __FILE_NAME__);
      // On failure the holder is still null, because it is assigned only after this test.
      if (!block && bytes > 0) return ZR_LOWMEMORY;
      *holder = static_cast<uint8_t*>(block);
    }
    out = *holder;
  } else {
    // The sign is tested before the cast; -1 turned into an unsigned 64-bit number would pass as
    // an enormous buffer.
    if (iTargetSize < 0 || uint64_t(iTargetSize) < bytes) return ZR_BUFSMALL;
    out = static_cast<uint8_t*>(pTarget);
  }
  // Starting from all ones means the loop only has to clear bits, and the padding at the end of
  // each row stays set.
  if (bytes > 0) std::memset(out, 0xFF, bytes);
  for (int64_t y = 0; y < iHeight; ++y) {
    const uint8_t* g = pGray + y * wGrayBytesPerLine;
    uint8_t* d = out + y * wTargetBytesPerLine;
    for (int64_t x = 0; x < iWidth; ++x)
      if (g[x] >= byLow && g[x] <= byHigh) d[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
  }
  DebugLogPrintf(1, "", "", "\n[%s:%d]\n ZRGrayToBW_V2 <== Out\n", kUnit, __LINE__);
  return ZR_SUCCESS;
}

namespace {

// A view of a caller's record as a list of coordinate pairs, 8 bytes each. It owns nothing: block,
// size and count are written back to the record, which is how the storage survives for the next
// fill. Here iDataNumber counts pairs, not single integers.
struct Seeds {
  ZRBuffer* buf;
  int pool;
  int64_t grow; /* seeds added per growth: 2 x width */
  // Derives the address from cpBuf on each call. Push can replace the block, so a pointer from
  // here must not be held across a push.
  int32_t* at(int64_t i) { return reinterpret_cast<int32_t*>(buf->cpBuf) + 2 * i; }
  int64_t capacity() const { return buf->iBufSize / 8; }
  // Leaves pointer and size as they were when it fails. The limit is INT32_MAX because iBufSize is
  // a signed 32-bit field, and growth during Push relies on the allocator carrying the earlier
  // seeds over.
  bool Reserve(int64_t seeds) {
    if (capacity() >= seeds && buf->cpBuf) return true;
    const uint64_t bytes = uint64_t(seeds) * 8;
    if (bytes > INT32_MAX) return false;
    void* block = buf->iAllocType == ZR_ALLOC_TRACKED
                      ? ZRGroupAlloc(pool, buf->cpBuf, static_cast<uint32_t>(bytes), 0, buf->lOwner, __LINE__,
                                     __FILE_NAME__)
                      : AllocateMemory(buf->cpBuf, bytes, 0);
    if (!block) return false;
    buf->cpBuf = static_cast<char*>(block);
    buf->iBufSize = static_cast<int32_t>(bytes);
    return true;
  }
  // A full list grows by a fixed step: for an image 100 pixels wide, 200 seeds (1600 bytes) become
  // 400 (3200 bytes).
  bool Push(int32_t x, int32_t y) {
    const int64_t n = buf->iDataNumber;
    if (n >= capacity() && !Reserve(capacity() + grow)) return false;
    at(n)[0] = x;
    at(n)[1] = y;
    buf->iDataNumber = static_cast<int32_t>(n + 1);
    return true;
  }
};

/* The fill shared by growing and relabelling: `in` says whether a value
 * belongs to the region, `mark` is written to every pixel filled. */
template <class In>
int Fill(int pool, ZRImage* img, int32_t x0, int32_t y0, In in, uint8_t mark, ZRRegionInfo* r, ZRBuffer* cur,
         ZRBuffer* next) {
  // Coordinates are widened so that y * bpl is computed in 64 bits.
  const int64_t W = img->iWidth, H = img->iHeight, bpl = img->iBytesPerLine;
  uint8_t* px = img->cpData;
  auto P = [&](int64_t x, int64_t y) -> uint8_t& { return px[y * bpl + x]; };
  Seeds a{cur, pool, 2 * W}, b{next, pool, 2 * W};
  // Both lists get their first storage before any pixel is marked, so a failure here leaves the
  // image untouched. A failure during the fill returns with part of the region already marked and
  // the box sizes not set.
  if (!a.Reserve(2 * W) || !b.Reserve(2 * W)) return ZR_LOWMEMORY;
  cur->iDataNumber = 0;
  next->iDataNumber = 0;
  a.Push(x0, y0);
  r->iMinX = r->iMaxX = x0;
  r->iMinY = r->iMaxY = y0;
  r->iPixelCount = 0;
  Seeds* now = &a;
  Seeds* later = &b;
  for (;;) {
    for (int64_t i = 0; i < now->buf->iDataNumber; ++i) {
      const int64_t sx = now->at(i)[0], sy = now->at(i)[1];
      // Passes over seeds that an earlier run has filled since they were pushed. This works only
      // if the mark itself fails the membership test; otherwise the fill would never end, which is
      // why both callers check for it first.
      if (!in(P(sx, sy))) continue;
      /* Upper and lower neighbours of column x, when they belong. */
      auto pushAround = [&](int64_t x) -> bool {
        // The neighbour is tested but not marked yet. It belongs to the region and will be filled
        // in the next generation, so the box may take in its row now.
        if (sy > 0 && in(P(x, sy - 1))) {
          if (!later->Push(int32_t(x), int32_t(sy - 1))) return false;
          if (r->iMinY >= sy) r->iMinY = int32_t(sy - 1);
        }
        if (sy < H - 1 && in(P(x, sy + 1))) {
          if (!later->Push(int32_t(x), int32_t(sy + 1))) return false;
          if (sy >= r->iMaxY) r->iMaxY = int32_t(sy + 1);
        }
        return true;
      };
      // The leftward run includes the seed's own column and ends with x on the first column that
      // does not belong, or at -1.
      int64_t x = sx;
      for (; x >= 0 && in(P(x, sy)); --x) {
        P(x, sy) = mark;
        ++r->iPixelCount;
        if (!pushAround(x)) return ZR_LOWMEMORY;
      }
      // The last filled column is x + 1: a run over columns 5 to 9 stops with x = 4 and gives 5.
      if (x + 1 < r->iMinX) r->iMinX = int32_t(x + 1);
      // Column x is outside the run, yet a pixel above or below it touches the run's end
      // diagonally. Only if such a pixel was pushed does the box widen to x.
      if (x >= 0) {
        const int32_t before = r->iPixelCount;
        const int64_t mark0 = later->buf->iDataNumber;
        if (!pushAround(x)) return ZR_LOWMEMORY;
        if (later->buf->iDataNumber > mark0 && x < r->iMinX) r->iMinX = int32_t(x);
        (void)before;
      }
      // Starts beside the seed, whose column is already filled and counted. If nothing matches
      // there, x - 1 is the seed's own column.
      x = sx + 1;
      for (; x < W && in(P(x, sy)); ++x) {
        P(x, sy) = mark;
        ++r->iPixelCount;
        if (!pushAround(x)) return ZR_LOWMEMORY;
      }
      if (x - 1 > r->iMaxX) r->iMaxX = int32_t(x - 1);
      if (x < W) {
        const int64_t mark0 = later->buf->iDataNumber;
        if (!pushAround(x)) return ZR_LOWMEMORY;
        if (later->buf->iDataNumber > mark0 && x > r->iMaxX) r->iMaxX = int32_t(x);
      }
    }
    // Emptied before the swap because this list receives the next generation's pushes. When the
    // loop ends both lists are empty but keep their storage.
    now->buf->iDataNumber = 0;
    if (later->buf->iDataNumber == 0) break;
    Seeds* t = now;
    now = later;
    later = t;
  }
  // The limits are inclusive, hence the 1: columns 3 to 7 make a width of 5.
  r->iBoxWidth = r->iMaxX - r->iMinX + 1;
  r->iBoxHeight = r->iMaxY - r->iMinY + 1;
  return ZR_SUCCESS;
}

// Establishes what Fill takes for granted: one byte per pixel, a non-empty image and a seed inside
// it.
bool GrayOk(const ZRImage* img, int32_t x, int32_t y) {
  return img && img->cpData && img->byBitsPerPixel == 8 && img->iWidth > 0 && img->iHeight > 0 &&
         img->iBytesPerLine >= img->iWidth && x >= 0 && y >= 0 && x < img->iWidth && y < img->iHeight;
}

}  // namespace

// Fills the pixels that share the seed's value. The two lists must be different records, since
// pushing into the list being read would mix the generations.
int ZRRegionGrow(int iPool, ZRImage* pImage, int32_t iX, int32_t iY, uint8_t byLabel, ZRRegionInfo* pRegion,
                 ZRBuffer* pCurrent, ZRBuffer* pNext) {
  if (!GrayOk(pImage, iX, iY) || !pRegion || !pCurrent || !pNext || pCurrent == pNext) return ZR_PARAERROR;
  const uint8_t v = pImage->cpData[int64_t{iY} * pImage->iBytesPerLine + iX];
  // A seed that already has the label would still match after being marked, so the fill could not
  // finish.
  if (v == byLabel) return ZR_SEEDTAKEN;
  // The lists must be able to grow, which rules out storage that belongs to the caller.
  for (const ZRBuffer* list : {pCurrent, pNext})
    if (list->iAllocType != ZR_ALLOC_TRACKED && list->iAllocType != ZR_ALLOC_PLAIN) return ZR_UNSUPPORT;
  return Fill(iPool, pImage, iX, iY, [v](uint8_t p) { return p == v; }, byLabel, pRegion, pCurrent, pNext);
}

// Here a region is all connected pixels with some bit of byMask set, so it may span several
// values, which byNewValue replaces with one.
int ZRRegionRelabel(int iPool, ZRImage* pImage, int32_t iX, int32_t iY, uint8_t byMask, uint8_t byNewValue,
                    ZRRegionInfo* pRegion, ZRBuffer* pCurrent, ZRBuffer* pNext) {
  if (!GrayOk(pImage, iX, iY) || !pRegion || !pCurrent || !pNext || pCurrent == pNext) return ZR_PARAERROR;
  // The new value must fall outside the mask. With mask 0x80, a new value 0x81 would still count
  // as part of the region, while 0x01 does not.
  if (byNewValue & byMask) return ZR_UNSUPPORT;
  if (!(pImage->cpData[int64_t{iY} * pImage->iBytesPerLine + iX] & byMask)) return ZR_SEEDTAKEN;
  for (const ZRBuffer* list : {pCurrent, pNext})
    if (list->iAllocType != ZR_ALLOC_TRACKED && list->iAllocType != ZR_ALLOC_PLAIN) return ZR_UNSUPPORT;
  return Fill(iPool, pImage, iX, iY, [byMask](uint8_t p) { return (p & byMask) != 0; }, byNewValue, pRegion,
              pCurrent, pNext);
}

// The result is built in a local box and stored only on success, so ZR_NODATA and ZR_PARAERROR
// leave pResult unchanged.
int ZRFindValueBox(const ZRImage* pImage, const ZRBox* pSearch, ZRBox* pResult, uint8_t byValue, int iType) {
  if (!pImage || !pSearch || !pResult || pImage->byBitsPerPixel != 8 || (iType != 1 && iType != 2))
    return ZR_PARAERROR;
  if (!pImage->cpData || pImage->iBytesPerLine < pImage->iWidth) return ZR_PARAERROR;
  /* The search stays inside the image. */
  const int64_t x0 = pSearch->iMinX < 0 ? 0 : pSearch->iMinX;
  const int64_t y0 = pSearch->iMinY < 0 ? 0 : pSearch->iMinY;
  // Limits are inclusive: for an image 100 pixels wide, a search from -5 to 120 becomes 0 to 99. A
  // search lying wholly outside, or an image without pixels, ends up with its limits crossed.
  const int64_t x1 = pSearch->iMaxX >= pImage->iWidth ? pImage->iWidth - 1 : pSearch->iMaxX;
  const int64_t y1 = pSearch->iMaxY >= pImage->iHeight ? pImage->iHeight - 1 : pSearch->iMaxY;
  if (x0 > x1 || y0 > y1) return ZR_NODATA;
  const uint8_t* px = pImage->cpData;
  const int64_t bpl = pImage->iBytesPerLine;
  // Comparing the two truth values covers both types: type 2 makes the second one false and so
  // inverts the test.
  auto match = [&](int64_t x, int64_t y) { return (px[y * bpl + x] == byValue) == (iType == 1); };

  int64_t xt = -1, yt = -1;
  for (int64_t y = y0; y <= y1 && yt < 0; ++y)
    for (int64_t x = x0; x <= x1; ++x)
      if (match(x, y)) {
        xt = x, yt = y;
        break;
      }
  if (yt < 0) return ZR_NODATA;
  ZRBox r{int32_t(xt), int32_t(xt), int32_t(yt), int32_t(yt)};
  int64_t right = xt;
  // Searches upwards and stops short of the top match's row. If no lower row matches, the bottom
  // stays at yt and the column test below has no rows to look at.
  for (int64_t y = y1; y > yt; --y) {
    int64_t xb = -1;
    for (int64_t x = x0; x <= x1; ++x)
      if (match(x, y)) {
        xb = x;
        break;
      }
    if (xb < 0) continue;
    r.iMaxY = int32_t(y);
    if (xb < xt) r.iMinX = int32_t(xb);
    // Only one side can move here, as the bottom row contributes a single column. With the top
    // match at column 10 and the bottom one at 4, the left limit becomes 4 and right stays 10.
    if (xb > xt) {
      r.iMaxX = int32_t(xb);
      right = xb;
    }
    break;
  }
  auto columnHolds = [&](int64_t x) {
    for (int64_t y = yt; y < r.iMaxY; ++y)
      if (match(x, y)) return true;
    return false;
  };
  // Goes from the outer edge inwards, so the first column that matches is the farthest one and the
  // search can stop there. The loop on the right does the same from x1 down.
  for (int64_t x = x0; x < r.iMinX; ++x)
    if (columnHolds(x)) {
      r.iMinX = int32_t(x);
      break;
    }
  if (right < x1)
    for (int64_t x = x1; x > right; --x)
      if (columnHolds(x)) {
        r.iMaxX = int32_t(x);
        break;
      }
  *pResult = r;
  return ZR_SUCCESS;
}
