/*
 * cdcedges.cpp - edge maps of the sample image, their clean-up, byte masks
 *
 *   cdcGetDocEdges, cdcGetDocEdgesV, cdcGetDocEdgesChrominance
 *   cdcGetDocBGRegionEdgesOnly, cdcMergeIREdges
 *   cdcGetDocIREdges, cdcGetBlackBackgroundEdge
 *   cdcGetEdges, cdcGetEdgesChrominance, cdcGetRGBChEdges
 *   cdcRemoveLastEdgeBottom, cdcSeekAndRemoveEdgeBottom, cdcRemoveEdgeSide
 *   cdcDilateMask, cdcErodeMask, cdcRemoveImageBorder
 *
 * Horizontal document edges are differences between the row above and the
 * row below, summed over three neighbouring columns (and over a spread of
 * columns x-2, x, x+2 to catch weak, slightly blurred edges); vertical edges
 * the same turned. A pixel is "not backing" when its neighbourhood differs
 * from the measured backing level; in the side bands, where the backing
 * level at the scanner's edges may differ, blocks are compared with the
 * side levels instead and no vertical edge is searched.
 *
 * Every pass is one OpenMP region over rows whose threads write disjoint
 * rows and read only planes or copies taken before the pass, so results do
 * not depend on the number of threads (nor on which thread takes a row:
 * rows go out a few at a time, with one thread per share of work). The side bands are kept within half
 * the map so that their blocks never read past its edges, and the erasers
 * clip every cleared rectangle to the map.
 */
#include "cropdeskew/cdcedges.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcparallel.h"
#include "frame/memory.h"
#include "toolkit/samplekernels.h"

namespace {

// Fills and edits byte maps whose bits are separate marks: 0x40 and 0x80 for brightness edges,
// 0x20 for cells unlike the backing, 0x10 for colour. The builders OR their bits in, so several
// can be layered on one map, and old marks stay until the caller clears them. The filters then
// take edges out where no 0x20 or 0x10 marks support them or where the infrared map is empty, and
// the erasers wipe one side of a slanted line. Nothing is remembered between calls except what the
// maps hold.
constexpr const char* kUnit = "CDCEdgeProcessing";
// The angles come in degrees, while std::tan and std::cos take radians.
constexpr double kDegToRad = 0.01745329;

/* A work block of one call, freed (and its release logged) on every path. */
class CdcBlock {
 public:
  // Both texts are kept as pointers, so they must outlive the block; string literals and __func__
  // do.
  CdcBlock(const char* func, const char* name) : func_(func), name_(name) {}
  // Lets the functions return early after a failure without freeing by hand.
  ~CdcBlock() { Release(); }
  // A copy would own the same memory and free it a second time.
  CdcBlock(const CdcBlock&) = delete;
  CdcBlock& operator=(const CdcBlock&) = delete;
  // Overwrites p_, so a block that is still held must be released before it is allocated again. A
  // null failMessage selects the standard text with the size.
  bool Allocate(uint64_t bytes, const char* failMessage) {
    p_ = cdcAllocInternal(nullptr, bytes);
    if (p_ == nullptr) {
      if (failMessage)
        CDC_LOG_AS(kUnit, 1, func_, "%s", failMessage);
      else
        CDC_LOG_AS(kUnit, 1, func_, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
      return false;
    }
    return true;
  }
  // Clearing p_ makes a second call harmless, so the destructor does nothing after an explicit
  // Release.
  void Release() {
    if (p_ != nullptr) {
      CDC_LOG_AS(kUnit, 9, func_, "In: Free memory-%s=%p\n", name_, p_);
      FreeMemoryInternal(p_);
      p_ = nullptr;
    }
  }
  template <class T>
  T* As() const {
    return static_cast<T*>(p_);
  }

 private:
  const char* func_;
  const char* name_;
  void* p_ = nullptr;
};

/* trunc toward zero, saturated to int (NaN gives 0) */
int SatInt(double v) {
  // NaN is the one value that differs from itself. It has to be caught here because the
  // comparisons below would both be false and the cast of a NaN to int is undefined.
  if (!(v == v)) return 0;
  // A double outside the range of int must not reach the cast either, as its result would be
  // undefined.
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// Three rising cut-offs for one gradient: up to lo there is no edge, above hi there is one, and
// the range between is for weak edges. They are in order for a noise value of 0 or more and a
// positive factor.
struct Thresholds {
  int lo, mid, hi;
};
// With v = 10 and f = 1.8 this gives lo = 11, mid = 20 and hi = 29. For v up to 4 lo is 0, so it
// cannot turn negative.
Thresholds Gradient(int v, double f) {
  Thresholds t;
  t.lo = v <= 4 ? 0 : SatInt(f * (v - 4.0) + 0.5);
  t.mid = SatInt(f * (v + 1.0) + 0.5);
  t.hi = SatInt(f * (v + 6.0) + 0.5);
  return t;
}

/* Side band width: 2 with the side-agreement flag, else the side range (at
 * least 2); never more than half the map, so band blocks stay inside. */
int SideBand(int doSideDiff, int nSideRange, int w) {
  // A range of 0 still gives 2, and a range of 10 on a map 8 wide gives 4. On a map 3 wide half
  // the width is 1, which the next line accepts.
  const int g = doSideDiff ? 2 : std::max(nSideRange, 2);
  return std::max(1, std::min(g, w / 2));
}

// Multiplies in the wider type: row 40000 with a stride of 60000 would already overflow an int.
inline ptrdiff_t Off(int64_t y, int stride) { return static_cast<ptrdiff_t>(y) * stride; }

/* Clears the cells of rows y0..y1 and columns x0..x1 (inclusive) that lie
 * inside the map. */
void ClearRect(uint8_t* e, int w, int h, int stride, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  x0 = std::max<int64_t>(x0, 0), x1 = std::min<int64_t>(x1, w - 1);
  y0 = std::max<int64_t>(y0, 0), y1 = std::min<int64_t>(y1, h - 1);
  // An empty column range has to leave here, because x1 - x0 + 1 could be negative and turn into a
  // huge size for memset. An empty row range just ends the loop.
  if (x0 > x1) return;
  for (int64_t y = y0; y <= y1; ++y) std::memset(e + Off(y, stride) + x0, 0, static_cast<size_t>(x1 - x0 + 1));
}

// Does not compare the stride with the width; the callers test that themselves.
bool BadPlane(const void* p, int w, int h, int stride) { return p == nullptr || w <= 0 || h <= 0 || stride <= 0; }

/* Bytes of a w x h work copy, or a size the allocator refuses when the
 * product would not fit (margins come from the caller's distances). */
uint64_t WorkBytes(int64_t w, int64_t h) {
  // Divides instead of multiplying, so the test itself cannot overflow. For w = 2^20 the limit is
  // 4096 rows, and 8192 rows give UINT64_MAX.
  if (w <= 0 || h <= 0 || w > (INT64_C(1) << 32) || h > (INT64_C(1) << 32) / w) return UINT64_MAX;
  return static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

int Fail(const char* func, int rc) {
  CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
  CDC_LOG_AS(kUnit, 4, func, "MSGOut: %d\n", rc);
  return rc;
}

}  // namespace

/* ---------------- document edge maps ---------------- */

int cdcGetDocEdges(int doUseBackground, int doTwoDirections, int doSideDiff, int nSideRange, const uint8_t* pSrc,
                   int nSrcWidth, int nSrcHeight, int nSrcStride, uint8_t* pEdge, int W, int H, int nEdgeStride,
                   int doGetBackground, int V, int l, int m, int VL, int VR, int IsLinePair, const int* pnSmpLineBg,
                   const int* pnSmpLineComBg) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "srcImage=%p\n", static_cast<const void*>(pSrc));
  CDC_LOG(kUnit, 5, "dstImage=%p\n", static_cast<void*>(pEdge));
  // The three-cell sums need at least three columns, and edges need a row on both sides. With
  // IsLinePair both level arrays are read for W columns, so neither may be null.
  if (BadPlane(pSrc, nSrcWidth, nSrcHeight, nSrcStride) || BadPlane(pEdge, W, H, nEdgeStride) || W < 3 || H < 3 ||
      nSrcWidth < W || nSrcHeight < H || nSrcStride < W || nEdgeStride < W ||
      (IsLinePair && (pnSmpLineBg == nullptr || pnSmpLineComBg == nullptr)))
    return Fail(__func__, -2);

  // Differences between rows use l with factor 1.8, differences between columns use m with factor
  // 2.6. The sums compared with them cover three cells, hence factors above 1.
  const Thresholds th = Gradient(l, 1.8), tv = Gradient(m, 2.6);
  const int G = SideBand(doSideDiff, nSideRange, W);
  // Columns where vertical edges are tested: outside the side bands and at least two cells from
  // the ends, for the reach of x-2 and x+2. With W = 100, G = 5 gives 5 to 94 and G = 2 gives 2 to
  // 97.
  const int vx0 = std::max(G, 2), vx1 = std::min(W - G - 1, W - 3);
  const int ss = nSrcStride, es = nEdgeStride;

  const int hT[3] = {th.lo, th.mid, th.hi}, vT[3] = {tv.lo, tv.mid, tv.hi};
  /* no vertical tests: an empty column range */
  const int vFirst = doTwoDirections ? vx0 : 1, vLast = doTwoDirections ? vx1 : 0;

  /* The luminance edges of row y (rows 1 .. H-2). */
  auto edgeRow = [&](int y) {
    const uint8_t* a = pSrc + Off(y - 1, ss);
    const uint8_t* c = pSrc + Off(y + 1, ss);
    uint8_t* e = pEdge + Off(y, es);
    // Signed difference between the row above and the row below in one column; summing before
    // taking the absolute value lets noise of opposite sign cancel.
    auto D = [&](int x) { return static_cast<int>(a[x]) - static_cast<int>(c[x]); };
    // An end column lacks one neighbour, so it counts twice to keep the sum at three cells. With l
    // = 10, where hi is 29, D(0) = 10 and D(1) = 12 give 32 and set the mark.
    if (std::abs(2 * D(0) + D(1)) > th.hi) e[0] |= 0x40;
    if (std::abs(D(W - 2) + 2 * D(W - 1)) > th.hi) e[W - 1] |= 0x40;
    // The second and the last but one column have both neighbours but no room for the x-2, x, x+2
    // spread, so they must pass the strong threshold alone.
    if (std::abs(D(0) + D(1) + D(2)) > th.hi) e[1] |= 0x40;
    if (std::abs(D(W - 3) + D(W - 2) + D(W - 1)) > th.hi) e[W - 2] |= 0x40;
    // The row kernel covers columns 2 to W-3, which exist only from a width of 5 on.
    if (W >= 5) OVSampleEdgeRow(a, pSrc + Off(y, ss), c, e, 2, W - 3, hT, vT, vFirst, vLast);
  };

  /* The not-backing marks of row y, when the backing is known. */
  const bool border = doUseBackground && doGetBackground;
  // Tolerance for the sum of two pixels, hence the factor 2: l = 10 allows 28, and the cap of 56
  // per pixel allows at most 112.
  const int64_t TL = 2 * std::min<int64_t>(static_cast<int64_t>(l) + 4, 56);
  // Tolerance for the sum of six pixels. With l = 10, V = 80 gives 6 * 40 = 240 and V = 120 gives
  // 6 * 36 = 216; the cap is 6 * 48 = 288.
  const int64_t tolB = 6 * std::min<int64_t>((V <= 91 ? 30 : 26) + static_cast<int64_t>(l), 48);
  // Tolerance for a single pixel, used in the middle of the row: l = 10 allows 34, never more than
  // 56.
  const int64_t tolP = std::min<int64_t>(static_cast<int64_t>(l) + 24, 56);
  // The levels are scaled to six pixels so that block sums can be compared without dividing and
  // rounding.
  const int64_t V6 = 6 * static_cast<int64_t>(V), VL6 = 6 * static_cast<int64_t>(VL),
                VR6 = 6 * static_cast<int64_t>(VR);
  auto linePairRow = [&](int y) {
    // Row 0 has no row above it and takes rows 0 and 1 instead, so the sum covers two neighbouring
    // rows there too.
    const uint8_t* a = pSrc + Off(y == 0 ? 0 : y - 1, ss);
    const uint8_t* b = pSrc + Off(y == 0 ? 1 : y, ss);
    uint8_t* e = pEdge + Off(y, es);
    for (int x = 0; x < W; ++x) {
      const int64_t s2 = a[x] + b[x];
      // The pair must be far from both levels of its column. A pair close to either one counts as
      // backing and gets no mark.
      if (std::llabs(s2 - 2 * static_cast<int64_t>(pnSmpLineBg[x])) > TL &&
          std::llabs(s2 - 2 * static_cast<int64_t>(pnSmpLineComBg[x])) > TL)
        e[x] |= 0x20;
    }
  };
  /* top and bottom rows: blocks of two rows against the backing */
  auto endRow = [&](int y, const uint8_t* a, const uint8_t* b) {
    uint8_t* e = pEdge + Off(y, es);
    for (int x = G; x <= W - G - 1; ++x) {
      // Two rows by three columns make six pixels, the same count as in the side blocks, so tolB
      // serves both.
      const int B = a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1];
      if (std::llabs(V6 - B) > tolB) e[x] |= 0x20;
    }
  };
  auto backingRow = [&](int y) {
    // The first and last row lack a neighbour row, so they are judged from the two rows at that
    // end. This handles columns G to W-G-1 and leaves the corners unmarked.
    if (y == 0) return endRow(0, pSrc, pSrc + ss);
    if (y == H - 1) return endRow(H - 1, pSrc + Off(H - 2, ss), pSrc + Off(H - 1, ss));
    const uint8_t* a = pSrc + Off(y - 1, ss);
    const uint8_t* b = pSrc + Off(y, ss);
    const uint8_t* c = pSrc + Off(y + 1, ss);
    uint8_t* e = pEdge + Off(y, es);
    for (int x = 0; x < G; ++x) {
      // The left band pairs x with x+1 and the right band below pairs x with x-1, so neither block
      // leaves the map. They are held against VL and VR instead of V.
      const int B = a[x] + a[x + 1] + b[x] + b[x + 1] + c[x] + c[x + 1];
      if (std::llabs(VL6 - B) > tolB) e[x] |= 0x20;
    }
    OVSampleFarRow(a, b, c, e, G, W - G - 1, V, static_cast<int>(tolP));
    for (int x = W - G; x < W; ++x) {
      const int B = a[x - 1] + a[x] + b[x - 1] + b[x] + c[x - 1] + c[x];
      if (std::llabs(VR6 - B) > tolB) e[x] |= 0x20;
    }
  };

  /* Both passes in one region over rows, a few rows at a time to whichever
   * thread is free: every row's marks come from the source plane alone, so
   * the passes need no order between them. */
  CDC_LOG(kUnit, 5, "Get the edge points of the image besides of the border parts.\n");
  CDC_LOG(kUnit, 5, "In - OpenMP.\n");
  CdcParallelFor(int64_t{W} * H * 6 / 5, 0, H, CdcRowChunk, [&](int y) {
    // The first and last row are skipped because edgeRow reads the row above and the row below.
    if (y >= 1 && y < H - 1) edgeRow(y);
    if (border) {
      if (IsLinePair)
        linePairRow(y);
      else
        backingRow(y);
    }
  });
  CDC_LOG(kUnit, 5, "Out - OpenMP.\n");
  if (border) {
    CDC_LOG(kUnit, 5, "Find the edge points of the borders of the image.\n");
    if (!IsLinePair) {
      CDC_LOG(kUnit, 5, "Top side\n");
      CDC_LOG(kUnit, 5, "Main side\n");
      CDC_LOG(kUnit, 5, "Bottom side\n");
    }
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

// A simpler edge pass for row differences only: it compares single pixels rather than sums of
// three, so its factor is 0.9, half of the 1.8 in cdcGetDocEdges. Columns at the map's ends need
// no special case, as no neighbouring column is read.
int cdcGetDocEdgesV(const uint8_t* pSrc, int nSrcWidth, int nSrcHeight, int nSrcStride, uint8_t* pEdge, int W, int H,
                    int nEdgeStride, int doGetBackground, int V, int l, int IsLinePair) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pSrc, nSrcWidth, nSrcHeight, nSrcStride) || BadPlane(pEdge, W, H, nEdgeStride) || W < 3 || H < 3 ||
      nSrcWidth < W || nSrcHeight < H || nSrcStride < W || nEdgeStride < W)
    return Fail(__func__, -2);
  const Thresholds t = Gradient(l, 0.9);
  const bool notBacking = doGetBackground && !IsLinePair;
  // Here just brighter pixels count as not backing. V = 40 with l = 10 gives a level of 88, while
  // V = 20 with l = 5 would give 63 and is raised to 78.
  const int64_t level = std::max<int64_t>(78, static_cast<int64_t>(V) + l + 38);
  const int ss = nSrcStride, es = nEdgeStride;
  CDC_LOG(kUnit, 5, "Get the edge points of the image.\n");
  CDC_LOG(kUnit, 5, "Edge detection on V direction.\n");
  CdcParallelFor(int64_t{W} * H, 1, H - 1, CdcRowChunk, [&](int y) {
    const uint8_t* a = pSrc + Off(y - 1, ss);
    const uint8_t* b = pSrc + Off(y, ss);
    const uint8_t* c = pSrc + Off(y + 1, ss);
    uint8_t* e = pEdge + Off(y, es);
    for (int x = 0; x < W; ++x) {
      const int d = std::abs(a[x] - c[x]);
      // With l = 10 the cut-offs are 5, 10 and 14: a difference of 8 sets nothing, 12 sets 0x80
      // and 15 sets 0x40. The test against lo lets flat pixels leave early.
      if (d > t.lo) {
        if (d > t.hi)
          e[x] |= 0x40;
        else if (d > t.mid)
          e[x] |= 0x80;
      }
      if (notBacking && b[x] > level) e[x] |= 0x20;
    }
  });
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

int cdcGetDocEdgesChrominance(const uint8_t* pChr, int W, int H, int nChrStride, uint8_t* pEdge, int nEdgeWidth,
                              int nEdgeHeight, int nEdgeStride, int T) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pChr, W, H, nChrStride) || BadPlane(pEdge, nEdgeWidth, nEdgeHeight, nEdgeStride) || W < 3 || H < 3 ||
      nEdgeWidth < W || nEdgeHeight < H || nChrStride < W || nEdgeStride < W)
    return Fail(__func__, -2);
  const int cs = nChrStride, es = nEdgeStride;
  CdcParallelFor(int64_t{W} * H / 4, 0, H, CdcRowChunk, [&](int y) {
    // A missing row above or below is replaced by the row itself, so the first and last row can be
    // marked too.
    const uint8_t* a = pChr + Off(y == 0 ? 0 : y - 1, cs);
    const uint8_t* b = pChr + Off(y, cs);
    const uint8_t* c = pChr + Off(y == H - 1 ? y : y + 1, cs);
    uint8_t* e = pEdge + Off(y, es);
    auto over = [T](uint8_t v) { return static_cast<int>(v) > T ? 1 : 0; };
    /* the end columns have three neighbours and need a support of 3 */
    for (int x : {0, W - 1}) {
      // A cell that has the mark already, or is not above T itself, needs no count.
      if ((e[x] & 0x10) || !over(b[x])) continue;
      const int n = x == 0 ? 1 : x - 1;
      // Counts the cell, one for above or below together, and the three cells of the inner column.
      // In the first or last row the repeated row adds to the count, so there a single inner
      // neighbour above T in the same row already gives 1 + 1 + 2 = 4.
      const int support = 1 + ((over(a[x]) || over(c[x])) ? 1 : 0) + over(a[n]) + over(b[n]) + over(c[n]);
      if (support >= 3) e[x] |= 0x10;
    }
    OVSampleChromaRow(a, b, c, e, 1, W - 2, T);
  });
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

// Removes the 0xC0 edge bits from cells that have too few 0x20 or 0x10 marks to the left, right,
// above and below. One side with enough marks is sufficient to keep the edge.
int cdcGetDocBGRegionEdgesOnly(int nOuterH, int nInnerH, int nOuterV, int nInnerV, int W, int H,
                               const uint8_t* pSrcEdge, int nSrcStride, double dRatioH, double dRatioV,
                               uint8_t* pDstEdge, int nDstStride) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pSrcEdge, W, H, nSrcStride) || BadPlane(pDstEdge, W, H, nDstStride) || nSrcStride < W ||
      nDstStride < W)
    return Fail(__func__, -2);
  // Minimum number of marks per side: an outer reach of 20 with a ratio of 0.3 gives 6.
  const int hThr = SatInt(nOuterH * dRatioH + 0.5), vThr = SatInt(nOuterV * dRatioV + 0.5);
  // With both thresholds at 0 or below no side can count as clean, so a plain copy is the result.
  if (hThr <= 0 && vThr <= 0 && pSrcEdge != pDstEdge) {
    for (int y = 0; y < H; ++y) std::memmove(pDstEdge + Off(y, nDstStride), pSrcEdge + Off(y, nSrcStride), W);
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  /* windows of the cell and `outer` further cells; the inner window is kept
   * inside the whole one */
  const int64_t oh = std::max(nOuterH, 0), ov = std::max(nOuterV, 0);
  // The windows start at the cell itself, so a reach of oh spans oh + 1 cells and the inner window
  // may not be longer than that.
  const int64_t ih = std::min<int64_t>(nInnerH, oh + 1), iv = std::min<int64_t>(nInnerV, ov + 1);
  // The margin is wider than the reach, so the window loops can step past the map without testing
  // for its borders.
  const int64_t mx = oh + 1, my = ov + 1;
  const int64_t ww = W + 2 * mx, wh = H + 2 * my;
  CdcBlock work(__func__, "pTmpImage");
  if (!work.Allocate(WorkBytes(ww, wh), nullptr)) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -9);
    return -9;
  }
  uint8_t* t = work.As<uint8_t>();
  // Zero cells outside the map count as unmarked, so an edge near the border finds no support on
  // that side.
  std::memset(t, 0, static_cast<size_t>(ww * wh));
  for (int y = 0; y < H; ++y)
    std::memcpy(t + static_cast<size_t>((y + my) * ww + mx), pSrcEdge + Off(y, nSrcStride), W);

  /* a side is clean when its inner window holds no mark, or its whole
   * window fewer marks than the threshold; a threshold <= 0 is never met */
  auto clean = [&](const uint8_t* p, ptrdiff_t step, int64_t inner, int64_t outer, int thr) {
    if (thr <= 0) return false;
    if (inner > 0) {
      bool any = false;
      // Marks right beside the cell decide first: if there are none, the side is clean however
      // many lie further out.
      for (int64_t k = 0; k < inner && !any; ++k) any = (p[k * step] & 0x30) != 0;
      if (!any) return true;
    }
    int64_t n = 0;
    // With a reach of 20 and a threshold of 6, five marks among the 21 cells leave the side clean
    // and six do not.
    for (int64_t k = 0; k <= outer; ++k) n += (p[k * step] & 0x30) != 0;
    return n < thr;
  };
  CdcParallelFor(int64_t{W} * H, 0, H, CdcRowChunk, [&](int y) {
    const uint8_t* src = pSrcEdge + Off(y, nSrcStride);
    uint8_t* dst = pDstEdge + Off(y, nDstStride);
    const uint8_t* row = t + (y + my) * ww + mx;
    for (int x = 0; x < W; ++x) {
      // Cells without an edge bit have nothing to lose, so the window counts are saved.
      if (!(row[x] & 0xC0)) continue;
      const uint8_t* p = row + x;
      // The step selects the direction: one cell left or right, or one padded row up or down. The
      // marks are read from the copy t, so clearing cells in place does not disturb the threads
      // working on other rows. Cells that stay are not written.
      if (clean(p, -1, ih, oh, hThr) && clean(p, 1, ih, oh, hThr) && clean(p, -static_cast<ptrdiff_t>(ww), iv, ov, vThr) &&
          clean(p, static_cast<ptrdiff_t>(ww), iv, ov, vThr))
        dst[x] = static_cast<uint8_t>(src[x] & ~0xC0);
    }
  });
  work.Release();
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

// Uses the infrared map as a filter as well as a source. Where it is 0 the cell is emptied, and
// elsewhere the bits are joined: 0x20 with 0x40 gives 0x60, while 0 with 0x40 gives 0. Both maps
// must share the stride nStride.
int cdcMergeIREdges(const uint8_t* pIREdge, uint8_t* pEdge, int W, int H, int nStride) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "pIREdge=%p\n", static_cast<const void*>(pIREdge));
  CDC_LOG(kUnit, 5, "pEdge=%p\n", static_cast<void*>(pEdge));
  if (pIREdge == nullptr || BadPlane(pEdge, W, H, nStride) || nStride < W) return Fail(__func__, -2);
  CdcParallelFor(int64_t{W} * H, 0, H, CdcRowChunk, [&](int y) {
    const uint8_t* ir = pIREdge + Off(y, nStride);
    uint8_t* e = pEdge + Off(y, nStride);
    for (int x = 0; x < W; ++x) e[x] = ir[x] ? static_cast<uint8_t>(ir[x] | e[x]) : 0;
  });
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

/* ---------------- IR and black-backing maps ---------------- */

int cdcGetDocIREdges(int doSideDiff, int nSideRange, int r, int nIRLevel, const uint8_t* pIR, int nSrcWidth,
                     int nSrcHeight, int nSrcStride, uint8_t* pEdge, int W, int H, int nEdgeStride) {
  CDC_LOG(kUnit, 4, "In\n");
  CDC_LOG(kUnit, 5, "srcImage=%p\n", static_cast<const void*>(pIR));
  CDC_LOG(kUnit, 5, "dstImage=%p\n", static_cast<void*>(pEdge));
  if (BadPlane(pIR, nSrcWidth, nSrcHeight, nSrcStride) || BadPlane(pEdge, W, H, nEdgeStride) || W < 3 || H < 3 ||
      nSrcWidth < W || nSrcHeight < H || nSrcStride < W || nEdgeStride < W || r < 0)
    return Fail(__func__, -2);
  // Keeps the low byte of the level, so values outside 0 to 255 wrap: 300 becomes 44.
  const int L = nIRLevel & 0xFF;
  const int L6 = 6 * L;
  const int G = SideBand(doSideDiff, nSideRange, W);
  const int ss = nSrcStride, es = nEdgeStride;
  // A difference counts only when at least one of the two pixels is below the level. Variation
  // within the bright area therefore yields 0 and makes no edges.
  auto gd = [L](int a, int b) { return (a < L || b < L) ? a - b : 0; };

  CdcParallelFor(int64_t{W} * H, 1, H - 1, CdcRowChunk, [&](int y) {
    const uint8_t* a = pIR + Off(y - 1, ss);
    const uint8_t* b = pIR + Off(y, ss);
    const uint8_t* c = pIR + Off(y + 1, ss);
    uint8_t* e = pEdge + Off(y, es);
    auto d = [&](int x) { return gd(a[x], c[x]); };
    for (int x = 0; x < W; ++x) {
      int v;
      if (x == 0)
        v = 2 * d(0) + d(1);
      else if (x == W - 1)
        v = d(W - 2) + 2 * d(W - 1);
      else
        v = d(x - 1) + d(x) + d(x + 1);
      // The limit applies to a sum of three differences, which is about 26 per cell. A hit sets
      // both edge bits and skips the column test, as it could add nothing.
      if (std::abs(v) > 77) {
        e[x] |= 0xC0;
        continue;
      }
      // No vertical edges are searched in the side bands; this also keeps x-1 and x+1 inside the
      // map for the next line.
      if (x < G || x > W - G - 1) continue;
      const int h = gd(a[x + 1], a[x - 1]) + gd(b[x + 1], b[x - 1]) + gd(c[x + 1], c[x - 1]);
      if (std::abs(h) > 77) e[x] |= 0xC0;
    }
  });

  CDC_LOG(kUnit, 5, "Top side\n");
  for (int x = G; x <= W - G - 1; ++x) {
    const uint8_t* a = pIR;
    const uint8_t* b = pIR + ss;
    // Only darker blocks count as not backing here. Comparing the sum with 6 * L avoids a
    // division.
    if (a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1] < L6) pEdge[x] |= 0x20;
  }
  CDC_LOG(kUnit, 5, "Main side\n");
  CdcParallelFor(int64_t{W} * H, 1, H - 1, CdcRowChunk, [&](int y) {
    const uint8_t* a = pIR + Off(y - 1, ss);
    const uint8_t* b = pIR + Off(y, ss);
    const uint8_t* c = pIR + Off(y + 1, ss);
    uint8_t* e = pEdge + Off(y, es);
    for (int x = 0; x < G; ++x)
      if (a[x] + a[x + 1] + b[x] + b[x + 1] + c[x] + c[x + 1] < L6) e[x] |= 0x20;
    for (int x = G; x <= W - G - 1; ++x) {
      // A pixel must be below the level itself and have at least 4 of its 8 neighbours below it,
      // so isolated dark specks get no mark.
      if (b[x] >= L) continue;
      const int n = (a[x - 1] < L) + (a[x] < L) + (a[x + 1] < L) + (b[x - 1] < L) + (b[x + 1] < L) + (c[x - 1] < L) +
                    (c[x] < L) + (c[x + 1] < L);
      if (n >= 4) e[x] |= 0x20;
    }
    for (int x = W - G; x < W; ++x)
      if (a[x - 1] + a[x] + b[x - 1] + b[x] + c[x - 1] + c[x] < L6) e[x] |= 0x20;
  });
  CDC_LOG(kUnit, 5, "Bottom side\n");
  for (int x = G; x <= W - G - 1; ++x) {
    const uint8_t* a = pIR + Off(H - 2, ss);
    const uint8_t* b = pIR + Off(H - 1, ss);
    if (a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1] < L6) pEdge[Off(H - 1, es) + x] |= 0x20;
  }

  /* confirmation: an edge stands only with not-backing cells at distance r
   * above or below, and left or right */
  CDC_LOG(kUnit, 5, "Allocate memory.\n");
  // A margin of r cells on each side lets the test at distance r read beyond the map. Those cells
  // are zero and never confirm an edge.
  const int64_t tw = W + 2 * static_cast<int64_t>(r), th = H + 2 * static_cast<int64_t>(r);
  CdcBlock work(__func__, "pTmpImage");
  if (!work.Allocate(WorkBytes(tw, th), nullptr)) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -9);
    return -9;
  }
  uint8_t* t = work.As<uint8_t>();
  std::memset(t, 0, static_cast<size_t>(tw * th));
  // The confirmation needs the marks as they are now. It empties cells in pEdge, and other cells
  // would otherwise look at places already wiped.
  for (int y = 0; y < H; ++y) std::memcpy(t + static_cast<size_t>((y + r) * tw + r), pEdge + Off(y, es), W);
  CdcParallelFor(int64_t{W} * H, 0, H, CdcRowChunk, [&](int y) {
    const uint8_t* row = t + (y + r) * tw + r;
    uint8_t* e = pEdge + Off(y, es);
    const ptrdiff_t up = -static_cast<ptrdiff_t>(r) * tw, dn = static_cast<ptrdiff_t>(r) * tw;
    for (int x = 0; x < W; ++x) {
      if (!(row[x] & 0xC0)) continue;
      const uint8_t* p = row + x;
      const bool vert = (p[up] & 0x20) || (p[dn] & 0x20);
      const bool horz = (p[-r] & 0x20) || (p[r] & 0x20);
      // The whole cell is emptied, including its 0x20 mark, not just the edge bits. With r = 0 the
      // cell's own 0x20 mark decides.
      if (!(vert && horz)) e[x] = 0;
    }
  });
  work.Release();
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

// Marks cells that differ from the level h of a dark backing, brighter or darker, and leaves out
// the cells that the mask gives the value byOutside. The method is that of the not-backing marks
// in cdcGetDocEdges, with one level for both sides and the middle.
int cdcGetBlackBackgroundEdge(uint8_t byInside, uint8_t byOutside, int doSideDiff, int nSideRange,
                              const uint8_t* pLum, const uint8_t* pROI, uint8_t* pEdge, int W, int H, int nLumStride,
                              int nROIStride, int nEdgeStride, int h, int l, uint8_t byMark) {
  CDC_LOG(kUnit, 4, "In\n");
  // A level above 69 is not treated as a black backing; the map stays as it is and the call
  // succeeds, before the pointers are even looked at.
  if (h > 69) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  CDC_LOG(kUnit, 5, "pLumImage=%p\n", static_cast<const void*>(pLum));
  CDC_LOG(kUnit, 5, "pROI=%p\n", static_cast<const void*>(pROI));
  CDC_LOG(kUnit, 5, "pEdge=%p\n", static_cast<void*>(pEdge));
  const bool ownMask = pROI == nullptr || nROIStride <= 0;
  if (pLum == nullptr || pEdge == nullptr || W < 3 || H < 3 || nLumStride <= 0 || nEdgeStride <= 0 ||
      nLumStride < W || nEdgeStride < W || (!ownMask && nROIStride < W))
    return Fail(__func__, -2);
  // Darker backings get the wider tolerance. With l = 10, h = 20 gives 6 * 34 = 204 per block and
  // 30 per pixel, while h = 40 gives 6 * 26 = 156 and 22.
  const int margin = h <= 23 ? 24 : 16, offset = h <= 23 ? 20 : 12;
  const int64_t tolB = 6 * std::min<int64_t>(static_cast<int64_t>(l) + margin, 48);
  const int64_t tolP = std::min<int64_t>(static_cast<int64_t>(l) + offset, 56);
  const int64_t h6 = 6 * static_cast<int64_t>(h);
  const int G = SideBand(doSideDiff, nSideRange, W);
  const int ls = nLumStride, es = nEdgeStride;

  CdcBlock maskRow(__func__, "pMaskROIMem");
  const uint8_t* mask0 = nullptr; /* row 0 of the mask */
  ptrdiff_t ms = 0;               /* its stride (0: one row for all) */
  if (ownMask) {
    // Without a mask, one row is built to stand for the whole map, with margin extra cells at both
    // ends.
    if (!maskRow.Allocate(static_cast<uint64_t>(W) + 2 * static_cast<uint64_t>(margin), nullptr)) {
      CDC_LOG(kUnit, 4, "MSGOut: %d\n", -9);
      return -9;
    }
    uint8_t* mr = maskRow.As<uint8_t>();
    std::memset(mr, byOutside, margin);
    std::memset(mr + margin, byInside, W);
    std::memset(mr + margin + W, byOutside, margin);
    // Column 0 of the mask lies after the left margin, so columns 0 to W-1 read byInside. As ms
    // stays 0, ms * y is 0 and the same line answers for each row.
    mask0 = mr + margin;
  } else {
    mask0 = pROI;
    ms = nROIStride;
  }
  auto skip = [&](int y, int x) { return mask0[ms * y + x] == byOutside; };
  auto far = [&](int p) { return std::llabs(static_cast<int64_t>(h) - p) > tolP; };

  CDC_LOG(kUnit, 5, "Top side\n");
  for (int x = G; x <= W - G - 1; ++x) {
    if (skip(0, x)) continue;
    const uint8_t* a = pLum;
    const uint8_t* b = pLum + ls;
    const int B = a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1];
    if (std::llabs(h6 - B) > tolB) pEdge[x] |= byMark;
  }
  CDC_LOG(kUnit, 5, "Main side\n");
  CdcParallelFor(int64_t{W} * H, 1, H - 1, CdcRowChunk, [&](int y) {
    const uint8_t* a = pLum + Off(y - 1, ls);
    const uint8_t* b = pLum + Off(y, ls);
    const uint8_t* c = pLum + Off(y + 1, ls);
    uint8_t* e = pEdge + Off(y, es);
    for (int x = 0; x < G; ++x) {
      if (skip(y, x)) continue;
      const int B = a[x] + a[x + 1] + b[x] + b[x + 1] + c[x] + c[x + 1];
      if (std::llabs(h6 - B) > tolB) e[x] |= byMark;
    }
    for (int x = G; x <= W - G - 1; ++x) {
      // The cheap tests come first: a masked or marked cell, or one near the backing level, is
      // left before its neighbours are read.
      if (skip(y, x) || (e[x] & byMark) || !far(b[x])) continue;
      const int n = 1 + far(a[x - 1]) + far(a[x]) + far(a[x + 1]) + far(b[x - 1]) + far(b[x + 1]) + far(c[x - 1]) +
                    far(c[x]) + far(c[x + 1]);
      // The count begins with the cell itself, so four of its eight neighbours must be far from
      // the backing level too.
      if (n >= 5) e[x] |= byMark;
    }
    for (int x = W - G; x < W; ++x) {
      if (skip(y, x)) continue;
      const int B = a[x - 1] + a[x] + b[x - 1] + b[x] + c[x - 1] + c[x];
      if (std::llabs(h6 - B) > tolB) e[x] |= byMark;
    }
  });
  CDC_LOG(kUnit, 5, "Bottom side\n");
  for (int x = G; x <= W - G - 1; ++x) {
    if (skip(H - 1, x)) continue;
    const uint8_t* a = pLum + Off(H - 2, ls);
    const uint8_t* b = pLum + Off(H - 1, ls);
    const int B = a[x - 1] + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1];
    if (std::llabs(h6 - B) > tolB) pEdge[Off(H - 1, es) + x] |= byMark;
  }
  maskRow.Release();
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

/* ---------------- backing band and colour masks ---------------- */

int cdcGetEdges(int doSideLevel, int doVertical, const uint8_t* pSrc, uint8_t* pEdge, int W, int H, int nSrcStride,
                int nEdgeStride, int o, int nLevelL, int nLevelR) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pSrc, W, H, nSrcStride) || BadPlane(pEdge, W, H, nEdgeStride) || W < 3 || nSrcStride < W ||
      nEdgeStride < W)
    return Fail(__func__, -2);
  // With o = 10 these are 22 and 12. For o below 4 lo is no longer positive, so weak gradients go
  // on to the spread test as well.
  const int hi = SatInt(2.0 * (o + 1.0) + 0.5), lo = SatInt(2.0 * (o - 4.0) + 0.5);
  // Tolerance for the six-pixel blocks at the sides: o = 10 allows 6 * 22 = 132, and the cap is 6
  // * 84 = 504.
  const int64_t T6 = 6 * std::min<int64_t>(static_cast<int64_t>(o) + 12, 84);
  const int64_t L6 = 6 * static_cast<int64_t>(nLevelL), R6 = 6 * static_cast<int64_t>(nLevelR);
  const int ss = nSrcStride, es = nEdgeStride;
  CdcParallelFor(int64_t{W} * H, 1, H - 1, CdcRowChunk, [&](int y) {
    const uint8_t* a = pSrc + Off(y - 1, ss);
    const uint8_t* b = pSrc + Off(y, ss);
    const uint8_t* c = pSrc + Off(y + 1, ss);
    uint8_t* e = pEdge + Off(y, es);
    auto vs = [&](int x) { return (a[x - 1] + a[x] + a[x + 1]) - (c[x - 1] + c[x] + c[x + 1]); };
    auto hs = [&](int x) {
      // Without doVertical this part is 0, so grad rests on the row difference alone.
      return doVertical ? (a[x + 1] + b[x + 1] + c[x + 1]) - (a[x - 1] + b[x - 1] + c[x - 1]) : 0;
    };
    auto grad = [&](int x) { return std::max(std::abs(vs(x)), std::abs(hs(x))); };
    // Only the outermost column on each side is compared with a side level; it gets 0x20 because
    // no gradient can be centred on it.
    if (doSideLevel && std::llabs(L6 - (a[0] + a[1] + b[0] + b[1] + c[0] + c[1])) > T6) e[0] |= 0x20;
    if (grad(1) > hi) e[1] |= 0x80;
    for (int x = 2; x <= W - 3; ++x) {
      const int g = grad(x);
      // A gradient up to lo is dropped and one above hi is marked. In between, with o = 10 for
      // instance 15, the sum over the cells two apart must exceed hi, which catches edges blurred
      // over several pixels.
      if (g <= lo) continue;
      if (g > hi) {
        e[x] |= 0x80;
        continue;
      }
      const int sv = (a[x - 2] + a[x] + a[x + 2]) - (c[x - 2] + c[x] + c[x + 2]);
      const int sh = doVertical ? (a[x + 2] + b[x + 2] + c[x + 2]) - (a[x - 2] + b[x - 2] + c[x - 2]) : 0;
      if (std::abs(sv) > hi || std::abs(sh) > hi) e[x] |= 0x80;
    }
    if (grad(W - 2) > hi) e[W - 2] |= 0x80;
    if (doSideLevel && std::llabs(R6 - (a[W - 2] + a[W - 1] + b[W - 2] + b[W - 1] + c[W - 2] + c[W - 1])) > T6)
      e[W - 1] |= 0x20;
  });
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

int cdcGetEdgesChrominance(const uint8_t* pChr, uint8_t* pEdge, int W, int H, int nChrStride, int nEdgeStride,
                           int T) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pChr, W, H, nChrStride) || BadPlane(pEdge, W, H, nEdgeStride) || nChrStride < W || nEdgeStride < W)
    return Fail(__func__, -2);
  const int cs = nChrStride, es = nEdgeStride;
  // The border rows and columns are left out, unlike in cdcGetDocEdgesChrominance, so all eight
  // neighbours exist.
  CdcParallelFor(int64_t{W} * H, 1, H - 1, CdcRowChunk, [&](int y) {
    const uint8_t* a = pChr + Off(y - 1, cs);
    const uint8_t* b = pChr + Off(y, cs);
    const uint8_t* c = pChr + Off(y + 1, cs);
    uint8_t* e = pEdge + Off(y, es);
    auto over = [T](uint8_t v) { return static_cast<int>(v) > T ? 1 : 0; };
    for (int x = 1; x < W - 1; ++x) {
      if (!over(b[x])) continue;
      // The cells directly above and below count as one together. A line one pixel wide therefore
      // gets no mark: a vertical one reaches 2 and a horizontal one 3, both under the 4 required.
      const int support = 1 + ((over(a[x]) || over(c[x])) ? 1 : 0) + over(a[x - 1]) + over(a[x + 1]) +
                          over(b[x - 1]) + over(b[x + 1]) + over(c[x - 1]) + over(c[x + 1]);
      if (support >= 4) e[x] |= 0x10;
    }
  });
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

int cdcGetRGBChEdges(const uint8_t* pRGB, uint8_t* pMask, int nBytesPerPixel, int W, int H, int nStride,
                     int nMaskStride, int nRule, uint8_t byMark, int nThreshold, uint8_t byLow, uint8_t byHigh) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pRGB, W, H, nStride) || BadPlane(pMask, W, H, nMaskStride) || nRule < 0 || nRule > 3 ||
      byLow > byHigh)
    return Fail(__func__, -2);
  // Other pixel sizes return success with the mask untouched. This comes before the stride check,
  // which assumes 3 or 4 bytes per pixel.
  if (nBytesPerPixel != 3 && nBytesPerPixel != 4) {
    CDC_LOG(kUnit, 1, "Warnign!! Only support RGB/RGBA images.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  if (static_cast<int64_t>(nStride) < static_cast<int64_t>(W) * nBytesPerPixel || nMaskStride < W)
    return Fail(__func__, -2);
  for (int y = 0; y < H; ++y) {
    const uint8_t* p = pRGB + Off(y, nStride);
    uint8_t* m = pMask + Off(y, nMaskStride);
    for (int x = 0; x < W; ++x, p += nBytesPerPixel) {
      const int p0 = p[0], p1 = p[1], p2 = p[2];
      bool mark;
      if (nRule == 0) {
        // The three differences add up to twice the span of the channels: 100, 110, 130 give 10 +
        // 20 + 30 = 60. A channel below byLow or at least byHigh also sets the mark, so byLow
        // itself is still inside the band and byHigh is not.
        mark = std::abs(p0 - p1) + std::abs(p1 - p2) + std::abs(p2 - p0) >= nThreshold || p0 < byLow || p1 < byLow ||
               p2 < byLow || p0 >= byHigh || p1 >= byHigh || p2 >= byHigh;
      } else {
        // Rules 1 to 3 choose the first, second or third byte as the leading channel d and take
        // the other two as a and b.
        const int d = nRule == 1 ? p0 : nRule == 2 ? p1 : p2;
        const int a = nRule == 1 ? p1 : p0;
        const int b = nRule == 3 ? p1 : p2;
        // The leading channel may not be below either of the others, and its two leads are added:
        // with rule 1, 200, 120, 100 gives 80 + 100 = 180. Ties pass, so a threshold of 0 would
        // mark grey pixels too.
        mark = d - a >= 0 && d - b >= 0 && (d - a) + (d - b) >= nThreshold;
      }
      if (mark) m[x] |= byMark;
    }
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

/* ---------------- clean-up of edge maps ---------------- */

void cdcRemoveLastEdgeBottom(uint8_t* pEdge, int W, int H, int nStride, int nResolution, int c, int d, double theta,
                             double dMargin) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pEdge, W, H, nStride) || nStride < W) {
    CDC_LOG(kUnit, 4, "Out\n");
    return;
  }
  // The ranges computed below may leave the map or be empty; ClearRect cuts them, so the branches
  // need no limits of their own.
  auto clear = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) { ClearRect(pEdge, W, H, nStride, x0, x1, y0, y1); };
  const int64_t B = SatInt(nResolution * dMargin);
  // cp is the row of the line at column 0 and dp the row that limits the clearing downward; both
  // are moved down by the margin B.
  const int64_t cp = static_cast<int64_t>(c) + B;
  const int64_t dp = std::min<int64_t>(static_cast<int64_t>(d) + B, H);
  // Slope in rows per column, scaled by 4096. For theta = 5 it is -357, so at column 100 the line
  // lies at cp + ((2048 - 35700) >> 12) = cp - 9. Adding 2048 before the shift rounds to the
  // nearest row.
  const int64_t m = SatInt(std::tan(-theta * kDegToRad) * 4096 + 0.5);
  auto line = [&](int64_t k) { return cp + ((2048 + k * m) >> 12); };
  if (theta > -1 && theta < 1) {
    // Below one degree the line is taken as level, and the rows above it are cleared across the
    // full width.
    clear(0, W - 1, 0, std::min(cp, dp) - 1);
  } else if (theta >= 1 && theta < 25) {
    int64_t prev = std::min(cp, dp);
    // The line climbs to the right. At each column the rows between the previous and the new
    // position are cleared from column 0 up to here, which lies above the line. What remains above
    // its highest point is cleared after the loop.
    for (int64_t n = 1; n <= W; ++n) {
      int64_t r = line(n - 1);
      if (r < 0) {
        if (prev <= 0) break;
        r = 0;
      }
      if (r >= dp) {
        prev = dp;
        // The line is still below the limit dp, so nothing is cleared yet and the clearing will
        // begin from dp.
        continue;
      }
      clear(0, n - 1, r, std::max(prev - 1, r));
      prev = r;
    }
    clear(0, W - 1, 0, std::min(prev, dp) - 1);
  } else if (theta > -25 && theta <= -1) {
    int64_t prev = std::min(dp, std::max<int64_t>(cp, 0));
    // The line falls to the right, so the rows above its start are free at full width first. The
    // loop then adds the rows it descends through, from the current column to the right end.
    clear(0, W - 1, 0, prev - 1);
    for (int64_t j = 0; j < W; ++j) {
      int64_t r = line(j);
      if (r < 0) {
        prev = 0;
        continue;
      }
      if (r >= dp) {
        // Once the previous position has reached dp the line can only go further down, so the
        // remaining columns have nothing to add.
        if (dp <= prev) break;
        r = dp;
      }
      clear(j, W - 1, std::min(prev + 1, r), r);
      prev = r;
    }
  } else if (theta >= 25 || theta <= -25) {
    const double cs = std::cos(theta * kDegToRad);
    // For steep lines the cleared width per row is limited. Measured from the column where the
    // line meets row dp, each column adds 1 / cos² cells, which is the distance between the line
    // and its perpendicular through that point. At 45 degrees this is two cells per column.
    const int64_t t = SatInt(4096 / (cs * cs) + 0.5);
    // Column at which the line crosses row dp; w below is the scaled distance from it.
    const int64_t u = SatInt((dp - cp) / std::tan(-theta * kDegToRad));
    if (theta >= 25) {
      int64_t w = 2048 - u * t, prev = std::min(cp, dp);
      for (int64_t j = 0; j < W; ++j, w += t) {
        int64_t r = line(j);
        if (r < 0) {
          if (prev <= 0) break;
          r = 0;
        }
        if (r >= dp) {
          prev = dp;
          continue;
        }
        // Ten columns past the crossing at 45 degrees give n = 20. The lower limit of 0 covers
        // columns before the crossing, and j keeps the strip from starting left of the map.
        const int64_t n = std::min(std::max<int64_t>(w >> 12, 0), j);
        clear(j - n, j - 1, r, std::max(prev - 1, r));
        prev = r;
      }
      clear(0, W - 1, 0, std::min(prev, dp) - 1);
    } else {
      int64_t prev = std::min(dp, std::max<int64_t>(cp, 0));
      clear(0, W - 1, 0, prev - 1);
      // The mirrored case: the line falls to the right, so the strip lies to the right of column j
      // and gets narrower as j approaches the crossing.
      int64_t w = u * t + 2048;
      for (int64_t j = 0; j < W; ++j, w -= t) {
        int64_t r = line(j);
        if (r < 0) {
          prev = 0;
          continue;
        }
        if (r >= dp) {
          if (dp <= prev) break;
          r = dp;
        }
        const int64_t n = std::min(std::max<int64_t>(w >> 12, 0), W - j);
        clear(j, j + n - 1, prev + 1, r);
        prev = r;
      }
    }
  }
  CDC_LOG(kUnit, 4, "Out\n");
}

void cdcSeekAndRemoveEdgeBottom(uint8_t* pEdge, int W, int H, int nStride, int n, int a, int R, int bw, double theta,
                                int bh, int nBlockLimit, int nCellLimit) {
  CDC_LOG(kUnit, 4, "In\n");
  // Besides bad planes, a search range no taller than one band of bh rows leaves the map as it is.
  if (BadPlane(pEdge, W, H, nStride) || nStride < W || R <= bh) {
    CDC_LOG(kUnit, 4, "Out\n");
    return;
  }
  n = std::clamp(n, 0, W - 1); /* a pivot outside the map would clear left of it */
  const int64_t o = SatInt(std::tan(-theta * kDegToRad) * 4096 + 0.5);
  auto step = [&](int64_t k) { return (2048 + k * o) >> 12; };
  // The given row a is the fallback. It stays in use when there are no blocks, when the counters
  // cannot be allocated or when the search finds no quiet band.
  int64_t pivot = a;

  // Number of whole blocks of bw cells; with W = 100 and bw = 10 this is 91 / 10 = 9, so the last
  // cells of a row may not be examined.
  const int nb = bw > 0 ? (W - bw + 1) / bw : 0;
  if (nb > 0) {
    CdcBlock counts(__func__, "pCount");
    if (counts.Allocate(static_cast<uint64_t>(nb) * sizeof(int32_t), nullptr)) {
      int32_t* cnt = counts.As<int32_t>();
      // Moves a band of bh rows up from the bottom, at most to row H - R, and stops at the first
      // one that is quiet enough.
      for (int64_t v = static_cast<int64_t>(H) - 1 - bh; v >= std::max(H - R, 0); --v) {
        std::fill_n(cnt, nb, 0);
        for (int64_t i = 0; i < bh; ++i)
          for (int j = 0; j < nb; ++j) {
            const int64_t y = v + i + step(j - n);
            // The slope can lift a block's row off the map; such rows add nothing to the count.
            if (y < 0 || y >= H) continue;
            const uint8_t* cell = pEdge + Off(y, nStride) + static_cast<ptrdiff_t>(j) * bw;
            int k = 0;
            for (int q = 0; q < bw; ++q) k += (cell[q] & 0xF0) != 0;
            // Counts, per block, the rows of the band with more than nCellLimit marked cells.
            if (k > nCellLimit) ++cnt[j];
          }
        const int32_t most = *std::max_element(cnt, cnt + nb);
        if (most <= nBlockLimit) {
          // The fullest block decides whether the band is quiet. The pivot is set a little above
          // it: v = 900 with most = 2 gives 890.
          pivot = std::max<int64_t>(v - 8 - most, 0);
          break;
        }
      }
      counts.Release();
    }
  }

  // Keeps the line's row inside the map, so prev and last remain usable as row numbers even where
  // the line runs off it.
  auto clampRow = [&](int64_t r) { return r < 0 ? 0 : (r >= H ? H - 1 : r); };
  auto clear = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) { ClearRect(pEdge, W, H, nStride, x0, x1, y0, y1); };
  int64_t last;
  if (theta > 0) {
    int64_t prev = pivot;
    for (int64_t x = n; x < W; ++x) {
      // For a positive angle the line climbs to the right of the pivot. Each step clears the newly
      // reached rows from this column to the right end, which is the area on and below the line.
      const int64_t r = clampRow(pivot + step(x - n));
      clear(x, W - 1, r, prev - 1);
      prev = r;
    }
    prev = pivot - 1;
    last = pivot - 1; /* rows from `pivot` on when no column lies left of the pivot */
    for (int64_t x = n - 1; x >= 0; --x) {
      // Left of the pivot the line goes down, so rows are added below the pivot row. Starting from
      // pivot - 1 makes the pivot row itself part of the cleared area.
      const int64_t r = clampRow(pivot - step(n - x));
      clear(x, W - 1, prev + 1, r);
      prev = r;
      last = r;
    }
  } else {
    int64_t prev = pivot;
    // Mirror image for zero and negative angles: the line climbs to the left, and the strips reach
    // from column 0 to the current one.
    for (int64_t x = n; x >= 0; --x) {
      const int64_t r = clampRow(pivot - step(n - x));
      clear(0, x - 1, r, prev - 1);
      prev = r;
    }
    prev = pivot - 1;
    last = pivot - 1;
    for (int64_t x = n + 1; x < W; ++x) {
      const int64_t r = clampRow(pivot + step(x - n));
      clear(0, x - 1, prev + 1, r);
      prev = r;
      last = r;
    }
  }
  // Rows below the lowest point of the line are cleared over the full width.
  clear(0, W - 1, last + 1, H - 1);
  CDC_LOG(kUnit, 4, "Out\n");
}

// Clears one side of a steep line through (x0, y0): left of it for a positive angle, and from it
// to the right end otherwise. An angle of 0 therefore removes columns x0 to W-1.
void cdcRemoveEdgeSide(uint8_t* pEdge, int W, int H, int nStride, int x0, int y0, double theta) {
  CDC_LOG(kUnit, 4, "In\n");
  if (BadPlane(pEdge, W, H, nStride) || nStride < W) {
    CDC_LOG(kUnit, 4, "Out\n");
    return;
  }
  const double t = std::tan(theta * kDegToRad);
  const int64_t o = SatInt(t * 4096 + 0.5);
  // Column of the line at row 0. With x0 = 50, y0 = 100 and theta = 10 it is 32; row 100 then adds
  // (72200 + 2048) >> 12 = 18 and comes back to 50.
  const int64_t base = SatInt(x0 - t * y0 + 0.5);
  CdcParallelFor(int64_t{W} * H, 0, H, CdcRowChunk, [&](int i) {
    const int64_t xi = base + ((i * o + 2048) >> 12);
    // In this example row 100 loses columns 0 to 49. Limiting xi to W, and the clipping in
    // ClearRect, cover rows where the line is outside the map.
    if (theta > 0)
      ClearRect(pEdge, W, H, nStride, 0, std::min<int64_t>(xi, W) - 1, i, i);
    else
      ClearRect(pEdge, W, H, nStride, xi, W - 1, i, i);
  });
  CDC_LOG(kUnit, 4, "Out\n");
}

/* ---------------- byte masks ---------------- */

namespace {

/* 8-neighbour dilation (or erosion) of one bit, pass after pass, in place in
 * the destination; three row copies hold the pass's source rows, each with
 * its edge cells repeated one cell beyond both ends. */
int MorphMask(const char* func, bool dilate, const uint8_t* pSrc, uint8_t* pDst, int W, int H, int ss, int ds,
              uint8_t bit, int passes) {
  CDC_LOG_AS(kUnit, 4, func, "In\n");
  if (pSrc == nullptr || pDst == nullptr || W <= 0 || H <= 0 || ss <= 0 || ds <= 0 || ss < W || ds < W) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    CDC_LOG_AS(kUnit, 4, func, "MSGOut: %d\n", -2);
    return -2;
  }
  if (pSrc != pDst)
    for (int y = 0; y < H; ++y) std::memmove(pDst + Off(y, ds), pSrc + Off(y, ss), W);
  // Zero passes make this a plain copy, while a negative count is treated as one pass.
  if (passes == 0) {
    CDC_LOG_AS(kUnit, 4, func, "MSGOut: %d\n", 1);
    return 1;
  }
  if (passes < 0) passes = 1;
  // One row copy plus a repeated cell at each end. The source stride is at least W, so W + 2 cells
  // fit.
  const int64_t slot = static_cast<int64_t>(ss) + 2;
  for (int pass = 0; pass < passes; ++pass) {
    CdcBlock work(func, "pTmpBuf");
    if (!work.Allocate(3 * static_cast<uint64_t>(ss) + 6, "Error!! Memory allocation failed.\n")) {
      CDC_LOG_AS(kUnit, 4, func, "MSGOut: %d\n", -9);
      // A failure in a later pass leaves the destination with the result of the passes already
      // finished.
      return -9;
    }
    uint8_t* buf = work.As<uint8_t>();
    auto load = [&](int slotIndex, int y) {
      uint8_t* s = buf + slotIndex * slot;
      const uint8_t* row = pDst + Off(y, ds);
      std::memcpy(s + 1, row, W);
      s[0] = row[0];
      s[W + 1] = row[W - 1];
    };
    /* slots rotate: above, current, below */
    int above = 0, cur = 1, below = 2;
    // Row 0 is loaded twice because it also stands for the missing row above it. Repeating the
    // border adds no foreign marks in a dilation and does not eat the mask from outside in an
    // erosion.
    load(above, 0);
    load(cur, 0);
    for (int y = 0; y < H; ++y) {
      // The row below is copied before row y is written, and row y itself was copied one step
      // earlier. The tests therefore see the state before this pass although it works in place.
      load(below, y + 1 < H ? y + 1 : H - 1);
      const uint8_t* A = buf + above * slot + 1;
      const uint8_t* C = buf + cur * slot + 1;
      const uint8_t* Bl = buf + below * slot + 1;
      uint8_t* out = pDst + Off(y, ds);
      for (int x = 0; x < W; ++x) {
        const bool has = C[x] & bit;
        if (dilate) {
          // Sets the bit when one of the eight neighbours has it; the other bits of the cell are
          // kept.
          if (!has && ((A[x - 1] | A[x] | A[x + 1] | C[x - 1] | C[x + 1] | Bl[x - 1] | Bl[x] | Bl[x + 1]) & bit))
            out[x] = static_cast<uint8_t>(out[x] | bit);
        } else if (has && !((A[x - 1] & A[x] & A[x + 1] & C[x - 1] & C[x + 1] & Bl[x - 1] & Bl[x] & Bl[x + 1] & bit) ==
                            bit)) {
          // A cell loses the bit as soon as one of its eight neighbours lacks it, again without
          // touching its other bits.
          out[x] = static_cast<uint8_t>(out[x] & ~bit);
        }
      }
      // Rotates the slot numbers instead of moving rows; the oldest slot is overwritten by the
      // next load.
      const int t = above;
      above = cur, cur = below, below = t;
    }
    work.Release();
  }
  CDC_LOG_AS(kUnit, 4, func, "MSGOut: %d\n", 1);
  return 1;
}

}  // namespace

// Each pass grows the marked area by one cell in all eight directions, so a single cell becomes a
// 5 x 5 square after two passes.
int cdcDilateMask(const uint8_t* pSrc, uint8_t* pDst, int W, int H, int nSrcStride, int nDstStride, uint8_t byBit,
                  int nPasses) {
  return MorphMask(__func__, true, pSrc, pDst, W, H, nSrcStride, nDstStride, byBit, nPasses);
}

// The reverse: two passes reduce a 5 x 5 square inside the map to its centre cell. An area that
// touches the border of the map is not worn away from that side.
int cdcErodeMask(const uint8_t* pSrc, uint8_t* pDst, int W, int H, int nSrcStride, int nDstStride, uint8_t byBit,
                 int nPasses) {
  return MorphMask(__func__, false, pSrc, pDst, W, H, nSrcStride, nDstStride, byBit, nPasses);
}

// Replaces the marked cells connected to the border in a straight line: from each end of each
// column and row it writes value until the first cell without the bit. Marked cells behind such a
// gap stay.
int cdcRemoveImageBorder(const uint8_t* pSrc, uint8_t* pDst, int W, int H, int ss, int ds, uint8_t bit,
                         uint8_t value) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pSrc == nullptr || pDst == nullptr || W <= 0 || H <= 0 || ss <= 0 || ds <= 0 || ss < W || ds < W)
    return Fail(__func__, -2);
  if (pSrc != pDst)
    for (int y = 0; y < H; ++y) std::memmove(pDst + Off(y, ds), pSrc + Off(y, ss), W);
  // Reads the source plane while put writes the destination. When both are one buffer, later runs
  // see the values that earlier runs have written.
  auto has = [&](int y, int x) { return (pSrc[Off(y, ss) + x] & bit) != 0; };
  auto put = [&](int y, int x) { pDst[Off(y, ds) + x] = value; };
  for (int x = 0; x < W; ++x) {
    // The bit is tested before the cell is written, so a run does not stop at its own output. A
    // fully marked column is replaced from top to bottom.
    for (int y = 0; y < H && has(y, x); ++y) put(y, x);
    for (int y = H - 1; y >= 0 && has(y, x); --y) put(y, x);
  }
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W && has(y, x); ++x) put(y, x);
    for (int x = W - 1; x >= 0 && has(y, x); --x) put(y, x);
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}
