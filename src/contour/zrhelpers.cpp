/*
 * zrhelpers.cpp - spatial helpers on plain 8-bit arrays (ZR)
 *
 *   Fill           ZRFloodFill
 *   Shear          ZRShearImage
 *   Edge markers   ZRMarkKernel2x2, ZRMarkKernel3x3, ZRMarkSobelEdges,
 *                  ZRMarkDifferences2x2, ZRMarkDifferenceBand2x2
 *   Value ranges   ZRValueToBitPlane, ZRDilateValueRange,
 *                  ZRMarkOutsideValueRange
 *   Thinning       ZRThinImage
 *
 * The flood fill is the region growing of zrregion.cpp on a raw array, and
 * the image shear is the box shear of zrshear.cpp over the whole image:
 * the same runs, pushes, sizes and fixed-point shifts.
 */
#include "contour/zrhelpers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "contour/zrshear.h"
#include "frame/memory.h"

namespace {

bool ImageOk(const uint8_t* img, int32_t w, int32_t h) { return img && w > 0 && h > 0; }

/* The output of a marker: the caller's, or a new zero-filled block. */
uint8_t* Output(int pool, uint8_t** holder, uint64_t bytes, int64_t tag) {
  // A caller's block is used as it is, without clearing. The markers only write hits, so earlier
  // content stays wherever nothing is marked.
  if (*holder) return *holder;
  // The pool call takes a 32-bit size, so a larger request is refused before the cast could cut
  // it.
  if (bytes > UINT32_MAX) return nullptr;
  void* block = tag == ZR_TAG_PLAIN ? AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL)
                                    : ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL,
                                                   tag, __LINE__, __FILE_NAME__);
  *holder = static_cast<uint8_t*>(block);
  return *holder;
}

// Keeps the low 16 bits as a signed value: 40000 becomes -25536.
int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// The negation wraps as well, so -32768 maps to itself and stays negative.
int Abs16(int16_t v) { return Wrap16(v < 0 ? -int32_t{v} : v); }

}  // namespace

// Wraps the raw array in an image record without copying and lets ZRRegionGrow fill it. Handling 1
// lends the caller's two queues to the call and hands them back; handling 8 ignores those
// arguments and uses temporaries.
int ZRFloodFill(int iPool, uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t iSeedX, int32_t iSeedY,
                uint8_t byFill, ZRRegionInfo* pRegion, void** ppQueueA, int32_t* piSizeA, void** ppQueueB,
                int32_t* piSizeB, int iHandling, int64_t lTag) {
  ZR_ROUTINE_TAG(lOwnTag);
  if (iHandling != 1 && iHandling != 8) return ZR_PARAERROR;
  if (!ImageOk(pImage, iWidth, iHeight) || !pRegion || iSeedX < 0 || iSeedY < 0 || iSeedX >= iWidth ||
      iSeedY >= iHeight)
    return ZR_PARAERROR;
  if (pImage[int64_t{iSeedY} * iWidth + iSeedX] == byFill) return ZR_NODATA;
  // The default queues carry the routine's own tag, so the group release at the end covers them.
  ZRBuffer a{nullptr, 0, 0, lOwnTag, ZR_ALLOC_TRACKED}, b{nullptr, 0, 0, lOwnTag, ZR_ALLOC_TRACKED};
  if (iHandling == 1) {
    if (!ppQueueA || !piSizeA || !ppQueueB || !piSizeB || lTag == ZR_TAG_POOL || lTag == ZR_TAG_THREAD)
      return ZR_PARAERROR;
    const int32_t type = lTag == ZR_TAG_PLAIN ? ZR_ALLOC_PLAIN : ZR_ALLOC_TRACKED;
    // A null queue is entered with size 0 whatever *piSizeA says, so a stale size cannot pass for
    // usable space.
    a = ZRBuffer{static_cast<char*>(*ppQueueA), *ppQueueA ? *piSizeA : 0, 0, lTag, type};
    b = ZRBuffer{static_cast<char*>(*ppQueueB), *ppQueueB ? *piSizeB : 0, 0, lTag, type};
  }
  ZRImage img{pImage, iWidth, iHeight, 0, 0, 8, iWidth, 0, 0};
  const int code = ZRRegionGrow(iPool, &img, iSeedX, iSeedY, byFill, pRegion, &a, &b);
  // Written back before the result code is looked at: growing may have moved or enlarged a queue
  // even when the fill then failed, and the caller must not keep the old pointers.
  if (iHandling == 1) {
    *ppQueueA = a.cpBuf;
    *piSizeA = a.iBufSize;
    *ppQueueB = b.cpBuf;
    *piSizeB = b.iBufSize;
  }
  // A taken seed is reported with the same code as the early test on the seed pixel.
  return ZRGroupRelease(iPool, code == ZR_SEEDTAKEN ? ZR_NODATA : code, lOwnTag);
}

// Shears the whole image into temporaries first, because the result's size is known only
// afterwards, then delivers the shift table and the image by their handling types. pvOut and
// pvTable are holders (pointer to pointer) for handling 1 and plain buffers for 2 and 4.
int ZRShearImage(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t iAngle, void* pvOut,
                 int32_t* piOutSize, int iOutHandling, int32_t* piOutWidth, int32_t* piOutHeight, void* pvTable,
                 int32_t* piTableSize, int iTableHandling, uint8_t byFill, int64_t lTag) {
  ZR_ROUTINE_TAG(lOwnTag);
  auto handlingOk = [](int h) { return h == 1 || h == 2 || h == 4 || h == 8; };
  if (!handlingOk(iOutHandling) || !handlingOk(iTableHandling)) return ZR_PARAERROR;
  if (!ImageOk(pImage, iWidth, iHeight) || !piOutWidth || !piOutHeight) return ZR_PARAERROR;
  if ((iOutHandling != 8 && (!pvOut || !piOutSize)) || (iTableHandling != 8 && (!pvTable || !piTableSize)))
    return ZR_PARAERROR;
  ZRImage src{const_cast<uint8_t*>(pImage), iWidth, iHeight, 0, 0, 8, iWidth, 0, 0};
  // The box limits are inclusive, hence the minus one.
  const ZRBox box{0, iWidth - 1, 0, iHeight - 1};
  ZRImageBuffer work{};
  work.buffer = ZRBuffer{nullptr, 0, 0, lOwnTag, ZR_ALLOC_TRACKED};
  ZRBuffer shifts{nullptr, 0, 0, lOwnTag, ZR_ALLOC_TRACKED};
  int code = ZRShearBox(iPool, &src, &box, iAngle, &work, &shifts, byFill);
  if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lOwnTag);
  const int64_t outBytes = int64_t{work.image.iWidth} * work.image.iHeight;
  const int64_t tableBytes = int64_t{work.image.iWidth == iWidth ? iWidth : iHeight} * 4;
  // Delivers one result. Handling 8 drops it, 1 reallocates the holder's block to exactly the
  // bytes needed and updates the size, and 2 or 4 copy into the caller's buffer, leaving its size
  // value unchanged.
  auto place = [&](void* arg, int32_t* size, int handling, const void* data, int64_t bytes) -> int {
    if (handling == 8) return ZR_SUCCESS;
    void* dst;
    if (handling == 1) {
      void** holder = static_cast<void**>(arg);
      dst = lTag == ZR_TAG_PLAIN ? AllocateMemory(*holder, uint64_t(bytes), 0)
                                 : ZRGroupAlloc(iPool, *holder, static_cast<uint32_t>(bytes), 0, lTag, __LINE__,
                                                __FILE_NAME__);
      if (!dst) return ZR_LOWMEMORY;
      *holder = dst;
      *size = static_cast<int32_t>(bytes);
    } else {
      // A caller's buffer that is too small yields ZR_LOWMEMORY, the same code as a failed
      // allocation.
      if (*size < bytes) return ZR_LOWMEMORY;
      dst = arg;
    }
    std::memcpy(dst, data, size_t(bytes));
    return ZR_SUCCESS;
  };
  /* The table holds one shift per column (near horizontal) or per line. */
  const bool vertical = work.image.iHeight == iHeight && work.image.iWidth != iWidth;
  // A changed width with an unchanged height means lines were shifted. A 100 x 50 image that
  // becomes 120 x 50 has 50 entries (200 bytes); one that becomes 100 x 70 has 100 entries (400
  // bytes).
  const int64_t entries = vertical ? iHeight : iWidth;
  (void)tableBytes;
  code = place(pvTable, piTableSize, iTableHandling, shifts.cpBuf, entries * 4);
  // The table goes first, so it may already be delivered when the image fails. The output
  // dimensions are set only once both have succeeded.
  if (code == ZR_SUCCESS) code = place(pvOut, piOutSize, iOutHandling, work.image.cpData, outBytes);
  if (code == ZR_SUCCESS) {
    *piOutWidth = work.image.iWidth;
    *piOutHeight = work.image.iHeight;
  }
  return ZRGroupRelease(iPool, code, lOwnTag);
}

// Marks a pixel with 255 when the kernel's response over it and its right, lower and lower-right
// neighbours exceeds factor times threshold. The last line and column have no full window and are
// never marked.
int ZRMarkKernel2x2(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                    const int16_t* psKernel, int16_t sFactor, int16_t sThreshold, int64_t lTag) {
  if (!ppOut || !psKernel || !ImageOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  uint8_t* out = Output(iPool, ppOut, uint64_t(iWidth) * uint64_t(iHeight), lTag);
  if (!out) return ZR_LOWMEMORY;
  const int32_t limit = int32_t{sFactor} * sThreshold;
  for (int64_t y = 0; y + 1 < iHeight; ++y)
    for (int64_t x = 0; x + 1 < iWidth; ++x) {
      const uint8_t* p = pImage + y * iWidth + x;
      const int64_t r = int64_t{psKernel[0]} * p[0] + int64_t{psKernel[1]} * p[1] + int64_t{psKernel[2]} * p[iWidth] +
                        int64_t{psKernel[3]} * p[iWidth + 1];
      // The response is cut to 16 bits before its absolute value is taken, so a large one can
      // wrap: 51000 becomes -14536 and is compared as 14536.
      if (Abs16(Wrap16(r)) > limit) out[y * iWidth + x] = 255;
    }
  return ZR_SUCCESS;
}

// Takes two responses from one kernel: H from its left and right columns, V from its top and
// bottom rows. Corner weights count in both and the centre weight k[4] is never read. Signs are
// applied as given, so the kernel itself must carry them.
int ZRMarkKernel3x3(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                    const int16_t* psKernel, int16_t sFactor, int16_t sThreshold, int64_t lTag) {
  if (!ppOut || !psKernel || !ImageOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  uint8_t* out = Output(iPool, ppOut, uint64_t(iWidth) * uint64_t(iHeight), lTag);
  if (!out) return ZR_LOWMEMORY;
  const int32_t limit = int32_t{sFactor} * sThreshold;
  const int16_t* k = psKernel;
  for (int64_t y = 1; y + 1 < iHeight; ++y)
    for (int64_t x = 1; x + 1 < iWidth; ++x) {
      const uint8_t* m = pImage + y * iWidth + x;
      const int64_t TL = m[-iWidth - 1], TM = m[-iWidth], TR = m[-iWidth + 1], ML = m[-1], MR = m[1],
                    BL = m[iWidth - 1], BM = m[iWidth], BR = m[iWidth + 1];
      const int64_t H = k[0] * TL + k[3] * ML + k[6] * BL + k[2] * TR + k[5] * MR + k[8] * BR;
      const int64_t V = k[0] * TL + k[1] * TM + k[2] * TR + k[6] * BL + k[7] * BM + k[8] * BR;
      // Each response wraps to 16 bits on its own, but their sum is formed as int and does not
      // wrap.
      if (Abs16(Wrap16(H)) + Abs16(Wrap16(V)) > limit) out[y * iWidth + x] = 255;
    }
  return ZR_SUCCESS;
}

int ZRMarkSobelEdges(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                     int32_t iThreshold, int64_t lTag) {
  if (!ppOut || !ImageOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  uint8_t* out = Output(iPool, ppOut, uint64_t(iWidth) * uint64_t(iHeight), lTag);
  if (!out) return ZR_LOWMEMORY;
  for (int64_t y = 1; y + 1 < iHeight; ++y)
    for (int64_t x = 1; x + 1 < iWidth; ++x) {
      const uint8_t* m = pImage + y * iWidth + x;
      // Left column minus right column with weights 1, 2, 1; gy does the same for top and bottom
      // lines. A vertical step from 0 to 255 gives gx = -1020 and gy = 0. Nothing is wrapped to 16
      // bits here, unlike in the kernel markers.
      const int gx = (m[-iWidth - 1] + 2 * m[-1] + m[iWidth - 1]) - (m[-iWidth + 1] + 2 * m[1] + m[iWidth + 1]);
      const int gy = (m[-iWidth - 1] + 2 * m[-iWidth] + m[-iWidth + 1]) - (m[iWidth - 1] + 2 * m[iWidth] + m[iWidth + 1]);
      if (std::abs(gx) + std::abs(gy) > iThreshold) out[y * iWidth + x] = 255;
    }
  return ZR_SUCCESS;
}

namespace {

// Shared scan of the two difference markers. The test sees the absolute difference of lines, of
// columns and of diagonals in each 2 x 2 window, and one accepted difference marks the window's
// upper-left pixel.
template <class Test>
int MarkDifferences(int pool, const uint8_t* img, int32_t w, int32_t h, uint8_t** ppOut, int64_t tag, Test test) {
  if (!ppOut || !ImageOk(img, w, h)) return ZR_PARAERROR;
  uint8_t* out = Output(pool, ppOut, uint64_t(w) * uint64_t(h), tag);
  if (!out) return ZR_LOWMEMORY;
  for (int64_t y = 0; y + 1 < h; ++y)
    for (int64_t x = 0; x + 1 < w; ++x) {
      const uint8_t* p = img + y * w + x;
      const int a = p[0], b = p[1], c = p[w], e = p[w + 1];
      // With 100, 100 above 40, 40 the line difference is 120 and the other two are 0.
      if (test(std::abs(a + b - c - e)) || test(std::abs(a + c - b - e)) || test(std::abs(a + e - b - c)))
        out[y * w + x] = 255;
    }
  return ZR_SUCCESS;
}

}  // namespace

// The threshold is inclusive, unlike in the kernel and Sobel markers, so 0 marks every pixel that
// has a full window.
int ZRMarkDifferences2x2(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                         int32_t iThreshold, int64_t lTag) {
  return MarkDifferences(iPool, pImage, iWidth, iHeight, ppOut, lTag, [iThreshold](int d) { return d >= iThreshold; });
}

// Each difference is held against the band on its own, so one inside it is enough even if another
// lies above iHigh. A low limit of 0 also accepts flat windows, whose differences are 0.
int ZRMarkDifferenceBand2x2(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                            int32_t iLow, int32_t iHigh, int64_t lTag) {
  return MarkDifferences(iPool, pImage, iWidth, iHeight, ppOut, lTag,
                         [iLow, iHigh](int d) { return d >= iLow && d <= iHigh; });
}

int ZRValueToBitPlane(int iPool, uint8_t** ppOut, int32_t* piBytesPerLine, const uint8_t* pImage, int32_t iWidth,
                      int32_t iHeight, uint8_t byLow, uint8_t byHigh, int64_t lTag) {
  if (!ppOut || !piBytesPerLine || !ImageOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  // Rounds up to whole bytes: 10 pixels take 2 bytes per line.
  const int64_t bpl = (int64_t{iWidth} + 7) / 8;
  *piBytesPerLine = static_cast<int32_t>(bpl);
  uint8_t* out = Output(iPool, ppOut, uint64_t(bpl) * uint64_t(iHeight), lTag);
  if (!out) return ZR_LOWMEMORY;
  // The bits are ORed in below, so a caller's buffer must be cleared first; here, unlike in the
  // markers, old content does not survive.
  std::memset(out, 0, size_t(bpl) * size_t(iHeight));
  for (int64_t y = 0; y < iHeight; ++y)
    for (int64_t x = 0; x < iWidth; ++x) {
      const uint8_t v = pImage[y * iWidth + x];
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of its line.
      if (v >= byLow && v <= byHigh) out[y * bpl + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  return ZR_SUCCESS;
}

namespace {

/* The dilation scan shared by the in-range and out-of-range markers. */
template <class Hit>
int RangeScan(int pool, const uint8_t* img, uint8_t** ppOut, int32_t w, int32_t h, uint8_t mark,
              const int32_t* mask, int32_t n, int64_t tag, Hit hit) {
  if (!ppOut || !ImageOk(img, w, h) || !mask || n <= 0) return ZR_PARAERROR;
  uint8_t* out = Output(pool, ppOut, uint64_t(w) * uint64_t(h), tag);
  if (!out) return ZR_LOWMEMORY;
  // The mask is centred on entry (m, m). Size 3 reaches from x - 1 to x + 1, while an even size 4
  // reaches from x - 2 to x + 1.
  const int64_t m = n / 2;
  auto P = [&](int64_t x, int64_t y) { return img[y * w + x]; };
  for (int64_t y = m; y < h - m; ++y)
    for (int64_t x = m; x < w - m; ++x) {
      bool on = false;
      for (int64_t j = 0; j < n && !on; ++j)
        for (int64_t i = 0; i < n && !on; ++i) {
          const int64_t px = x - m + i, py = y - m + j;
          // A nonzero mask entry selects the pixel at its offset from the centre; the first hit
          // ends both loops.
          if (mask[j * n + i] && px >= 0 && py >= 0 && px < w && py < h && hit(P(px, py))) on = true;
        }
      if (on) out[y * w + x] = mark;
    }
  /* Borders: corners from their three neighbours, edges from the 3 x 2 or
   * 2 x 3 neighbourhood inside the image. */
  auto any = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t skipX, int64_t skipY) {
    for (int64_t y = y0; y <= y1; ++y)
      for (int64_t x = x0; x <= x1; ++x) {
        // Positions outside the image are skipped, which also covers images one pixel wide or
        // high. The skip position leaves a corner pixel out of its own test; edges pass -1, -1, so
        // their own pixel counts.
        if (x < 0 || y < 0 || x >= w || y >= h || (x == skipX && y == skipY)) continue;
        if (hit(P(x, y))) return true;
      }
    return false;
  };
  // The outermost pixels use this fixed neighbourhood instead of the mask. Like the scan above,
  // this one only adds marks.
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const bool top = y == 0, bottom = y == h - 1, left = x == 0, right = x == w - 1;
      if (!(top || bottom || left || right)) continue;
      bool on;
      if ((top || bottom) && (left || right))
        on = any(x - 1, x + 1, y - 1, y + 1, x, y);
      else if (top || bottom)
        on = any(x - 1, x + 1, top ? y : y - 1, top ? y + 1 : y, -1, -1);
      else
        on = any(left ? x : x - 1, left ? x + 1 : x, y - 1, y + 1, -1, -1);
      if (on) out[y * w + x] = mark;
    }
  return ZR_SUCCESS;
}

}  // namespace

// Writes byMark wherever a pixel within [byLow, byHigh] lies under the mask. If byLow is above
// byHigh, nothing matches.
int ZRDilateValueRange(int iPool, const uint8_t* pImage, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                       uint8_t byLow, uint8_t byHigh, uint8_t byMark, const int32_t* piMask, int32_t iMaskSize,
                       int64_t lTag) {
  return RangeScan(iPool, pImage, ppOut, iWidth, iHeight, byMark, piMask, iMaskSize, lTag,
                   [byLow, byHigh](uint8_t v) { return v >= byLow && v <= byHigh; });
}

// The complementary test with the mark fixed at 255. If byLow is above byHigh, every value counts
// as outside.
int ZRMarkOutsideValueRange(int iPool, const uint8_t* pImage, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                            uint8_t byLow, uint8_t byHigh, const int32_t* piMask, int32_t iMaskSize, int64_t lTag) {
  return RangeScan(iPool, pImage, ppOut, iWidth, iHeight, 255, piMask, iMaskSize, lTag,
                   [byLow, byHigh](uint8_t v) { return v < byLow || v > byHigh; });
}

// Zhang-Suen thinning: two alternating passes peel contour pixels until neither removes one. Value
// 0 is ink and everything else is background, written out as 255.
int ZRThinImage(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut) {
  if (!ppOut || !ImageOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  const int64_t W = iWidth, H = iHeight;
  if (uint64_t(W + 2) * uint64_t(H + 2) > UINT32_MAX) return ZR_LOWMEMORY;
  if (!*ppOut) {
    *ppOut = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t(W) * uint64_t(H), 0));
    if (!*ppOut) return ZR_LOWMEMORY;
  }
  uint8_t* out = *ppOut;
  // memmove allows *ppOut to be the input image itself.
  std::memmove(out, pImage, size_t(W * H));
  // The work copy has a one-pixel frame of 255, so pixels on the image edge read background
  // neighbours without bounds tests. load() refreshes only the inside and leaves the frame intact.
  const int64_t S = W + 2;
  uint8_t* work = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t(S) * uint64_t(H + 2), 0));
  if (!work) return ZR_LOWMEMORY;
  std::memset(work, 255, size_t(S * (H + 2)));
  auto load = [&]() {
    for (int64_t y = 0; y < H; ++y) std::memcpy(work + (y + 1) * S + 1, out + y * W, size_t(W));
  };
  /* Neighbours in the circular order up, up-right, right, down-right, down,
   * down-left, left, up-left; true is ink. */
  auto pass = [&](int step) {
    bool changed = false;
    for (int64_t y = 0; y < H; ++y)
      for (int64_t x = 0; x < W; ++x) {
        const uint8_t* c = work + (y + 1) * S + x + 1;
        if (*c != 0) {
          out[y * W + x] = 255;
          continue;
        }
        const bool n[8] = {c[-S] == 0, c[-S + 1] == 0, c[1] == 0, c[S + 1] == 0,
                           c[S] == 0,  c[S - 1] == 0,  c[-1] == 0, c[-S - 1] == 0};
        int ink = 0, transitions = 0;
        for (int k = 0; k < 8; ++k) {
          ink += n[k];
          // Counts steps from background to ink around the circle. Exactly one means the ink
          // neighbours form a single run, so removing the pixel cannot split them; ink only above
          // and below gives two, and the pixel stays.
          transitions += !n[k] && n[(k + 1) % 8];
        }
        const bool up = n[0], right = n[2], down = n[4], left = n[6];
        // Step 1 lets a pixel go when right or down is background, or both up and left are; step 2
        // mirrors this. Taking opposite sides in turn keeps a two-pixel-wide stroke from vanishing
        // in one pass.
        const bool cond = step == 1 ? (!(up && right && down) && !(right && down && left))
                                    : (!(up && right && left) && !(up && down && left));
        // Fewer than 2 ink neighbours is a line end or a lone pixel, and more than 6 is inside a
        // shape; both are kept.
        if (ink >= 2 && ink <= 6 && transitions == 1 && cond) {
          out[y * W + x] = 255;
          changed = true;
        } else {
          out[y * W + x] = 0;
        }
      }
    return changed;
  };
  for (;;) {
    // A pass reads the work copy and writes the output, so all its decisions rest on the same
    // state, whatever the scan order.
    load();
    const bool first = pass(1);
    // If the first pass removed nothing, the work copy still has the same ink pixels as the output
    // and needs no reload.
    if (first) load();
    const bool second = pass(2);
    // Passes only ever remove ink, so the loop must come to an end.
    if (!first && !second) break;
  }
  FreeMemoryBlock(work);
  return ZR_SUCCESS;
}
