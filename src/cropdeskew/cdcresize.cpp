/*
 * cdcresize.cpp - the engine's sample image: downscalers of 8-bit strips
 *
 *   cdcGetResizeInfo
 *   cdcResize, cdcResizeRGB, cdcResizeChrominance
 *   cdcResizeFromTwoInputs, cdcResizeFromTwoInputs_2D
 *   cdcConvertImageIntoIRImage
 *
 * Sampling is point sampling with a 2 x 2 floor mean: positions are integer
 * products and shifts, luma and chroma come from per-call tables of
 * k * coefficient, the chroma magnitude from a byte table of floor(sqrt(n)).
 * Positions are computed in 64 bits; they equal the 32-bit products for
 * every size the engine makes and cannot wrap for the others. A position
 * past the last row or column reads the last one (twice), and caller column
 * tables are trusted only up to the source's last column.
 *
 * The two-input functions see the carried rows and the new strip as one
 * image through a row table; rows past its end read its last row.
 */
#include "cropdeskew/cdcresize.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcparallel.h"
#include "frame/memory.h"
#include "toolkit/samplekernels.h"

namespace {

constexpr const char* kUnit = "CDCResizeImage";

/* the square-root table covers Cr'^2 + Cb'^2 up to this index */
constexpr int kSqrtLast = 33489;
// Valid indexes run from 0 to kSqrtLast inclusive, so the table needs one more byte than its last
// index: 33490 in all.
constexpr int kSqrtSize = kSqrtLast + 1;
constexpr int kSqrtTop = 182;

/* A work block of one call: freed, and its release logged, on every path. */
class CdcBlock {
 public:
  // Both strings are kept as bare pointers and used again when the block is released, so they must
  // outlive it. The callers here pass literals or __func__.
  CdcBlock(const char* func, const char* name) : func_(func), name_(name) {}
  ~CdcBlock() { Release(); }
  // Copying is ruled out because two blocks holding the same pointer would both free it.
  CdcBlock(const CdcBlock&) = delete;
  CdcBlock& operator=(const CdcBlock&) = delete;
  /* false (logged) when the block cannot be had */
  bool Allocate(uint64_t bytes) {
    // Meant to be called on an empty block: a second call would overwrite p_ and lose the earlier
    // buffer.
    p_ = cdcAllocInternal(nullptr, bytes);
    if (p_ == nullptr) {
      CDC_LOG_AS(kUnit, 1, func_, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
      return false;
    }
    return true;
  }
  void Release() {
    if (p_ != nullptr) {
      CDC_LOG_AS(kUnit, 9, func_, "In: Free memory-%s=%p\n", name_, p_);
      FreeMemoryInternal(p_);
      // Cleared so that a later Release, including the one in the destructor, finds nothing to
      // free.
      p_ = nullptr;
    }
  }
  template <class T>
  T* As() const {
    // Plain cast with no element construction, so it suits only simple types whose values the
    // caller fills in before reading. It yields null until Allocate has succeeded.
    return static_cast<T*>(p_);
  }

 private:
  const char* func_;
  const char* name_;
  void* p_ = nullptr;
};

/* Whole steps when both factors are whole to two decimals, else Q12. */
struct Steps {
  int64_t x = 1, y = 1;
  // Both axes share one shift, so a single fractional factor puts the other axis into Q12 as well.
  int shift = 0;
};

// The lower bound keeps steps from becoming zero: 0.01 still gives 40 in Q12, whereas a factor
// under 1/4096 would give 0 and every sample would land on position 0.
bool FactorOk(float f) { return f >= 0.01f && f <= 65536.0f; } /* also refuses NaN */

// Expects factors that passed FactorOk. For 1.5 and 2.0 the hundredths are 150 and 200, the first
// is not a multiple of 100, so the steps become 6144 and 8192 with shift 12. For 2.0 and 3.0 they
// are simply 2 and 3 with shift 0.
Steps MakeSteps(float fx, float fy) {
  Steps s;
  // Truncating to hundredths means digits beyond the second decimal are ignored in this test:
  // 2.005 gives 200 and is stepped as exactly 2.
  const int cx = static_cast<int>(fx * 100.0f), cy = static_cast<int>(fy * 100.0f);
  if (cx % 100 == 0 && cy % 100 == 0) {
    s.x = static_cast<int64_t>(fx);
    s.y = static_cast<int64_t>(fy);
    s.shift = 0;
  } else {
    s.x = static_cast<int64_t>(fx * 4096.0f);
    s.y = static_cast<int64_t>(fy * 4096.0f);
    s.shift = 12;
  }
  return s;
}


// Position of sample k, rounded down. With step 6144 and shift 12, sample 3 gives 18432 >> 12 = 4,
// the floor of 4.5.
inline int64_t At(int64_t k, int64_t step, int shift) { return (k * step) >> shift; }

/* Luma and chroma tables of k * coefficient. */
struct ColourTables {
  int yr[256], yg[256], yb[256];
  int cbr[256], cbg[256], cbb[256];
  int crr[256], crg[256], crb[256];
  void BuildLuma() {
    // The weights add up to 1023, not 1024, so a luma sum shifted by 10 cannot exceed 254: white
    // gives 255 * 1023 >> 10 = 254.
    for (int k = 0; k < 256; ++k) yr[k] = k * 306, yg[k] = k * 601, yb[k] = k * 116;
  }
  void BuildChroma() {
    for (int k = 0; k < 256; ++k) {
      // The Cb weights add up to 0 and the Cr weights to 1, so a neutral pixel of any brightness
      // yields 0 for both and its chroma magnitude depends on the offsets alone.
      cbr[k] = -172 * k, cbg[k] = -338 * k, cbb[k] = 510 * k;
      crr[k] = 512 * k, crg[k] = -429 * k, crb[k] = -82 * k;
    }
  }
  int Y(const uint8_t* p, int r, int g, int b) const { return (yr[p[r]] + yg[p[g]] + yb[p[b]]) >> 10; }
  int Cb(const uint8_t* p, int r, int g, int b) const { return (cbr[p[r]] + cbg[p[g]] + cbb[p[b]]) >> 10; }
  // The shift rounds negative sums towards minus infinity. Pure red gives Cr = 130560 >> 10 = 127
  // and Cb = -43860 >> 10 = -43.
  int Cr(const uint8_t* p, int r, int g, int b) const { return (crr[p[r]] + crg[p[g]] + crb[p[b]]) >> 10; }
};

/* floor(sqrt(n)) for n = 0 .. kSqrtLast, the last entry held at kSqrtTop */
void BuildSqrtTable(uint8_t* tb) {
  // The root only ever grows as n rises, so it is carried from entry to entry and no square root
  // is computed. For n = 10 it stands at 3, because 4 * 4 is already too large.
  int v = 0;
  for (int n = 0; n < kSqrtSize; ++n) {
    while ((v + 1) * (v + 1) <= n) ++v;
    // The limit matters for one entry only: 33489 is 183 squared, and its root is stored as 182.
    // Every smaller index has a root of 182 or less anyway.
    tb[n] = static_cast<uint8_t>(std::min(v, kSqrtTop));
  }
}

/* Indexes beyond the table (offsets far from zero on saturated colours)
 * read its last entry. */
inline uint8_t SqrtOf(const uint8_t* tb, int64_t cr, int64_t cb) {
  // The sum is formed in 64 bits because the caller's offsets are already inside cr and cb and may
  // be large. Pure red without offsets gives 127 * 127 + 43 * 43 = 17978, which reads 134.
  const int64_t n = cr * cr + cb * cb;
  return tb[n > kSqrtLast ? kSqrtLast : n];
}

/* Identity column table 0..W-1 followed by `extra` copies of W-1. */
void BuildColumnMap(uint16_t* t, int w, int extra) {
  // Entries are 16 bits wide, so w may be at most 65536. The callers check this before they build
  // a table.
  for (int i = 0; i < w; ++i) t[i] = static_cast<uint16_t>(i);
  for (int i = 0; i < extra; ++i) t[w + i] = static_cast<uint16_t>(w - 1);
}

/* The two source columns of the 2 x 2 neighbourhood at position x. */
inline void Columns(const uint16_t* t, int64_t x, int w, int* c0, int* c1) {
  // Needs x >= 0 and w >= 1. With w = 100, x = 98 reads entries 98 and 99, while x = 99 reads
  // entry 99 twice. No index above w - 1 is touched, so a caller's table needs just w entries.
  if (x + 1 >= w) {
    *c0 = *c1 = std::min<int>(t[w - 1], w - 1);
  } else {
    *c0 = std::min<int>(t[x], w - 1);
    *c1 = std::min<int>(t[x + 1], w - 1);
  }
}

/* The single source column of a line-pair sample at position x. */
inline int Column(const uint16_t* t, int64_t x, int w) { return std::min<int>(t[x >= w ? w - 1 : x], w - 1); }

inline int Clamp255(int64_t v) { return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

/* Byte offsets of a sample column's two source columns and twice the
 * compensation of those columns. */
struct SampleColumn {
  ptrdiff_t o0, o1;
  // Held in 64 bits because the compensation values come from the caller as full ints, and
  // doubling the sum of two of them can leave the 32-bit range.
  int64_t comp2;
};

/* Checks shared by cdcResize and cdcResizeRGB; 1 when the work may start. */
int CheckPlaneArgs(const char* func, const uint8_t* pSrc, const uint8_t* pDst, int nBitDepth, int nChannels,
                   int w, int h, float fx, float fy, int srcStride, int n, int m, int dstStride, int nCheck,
                   int dstBytesPerSample, bool needMap) {
  // The order of these checks decides which code a caller sees: sizes and pointers give -2 before
  // an unsupported bit depth gives -4.
  if (n <= 0 || m <= 0 || dstStride <= 0 || nCheck <= 0) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (pDst == nullptr || pSrc == nullptr) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  // Strides are compared with 64-bit products, so a huge width cannot wrap round and pass. The
  // width limit of 65536 applies only when the function has to build the 16-bit column table
  // itself.
  if (w <= 0 || h <= 0 || nChannels <= 0 || srcStride <= 0 ||
      static_cast<int64_t>(srcStride) < static_cast<int64_t>(w) * nChannels ||
      static_cast<int64_t>(dstStride) < static_cast<int64_t>(n) * dstBytesPerSample || !FactorOk(fx) ||
      !FactorOk(fy) || (needMap && w > 65536)) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (nBitDepth != 8) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Not support.\n");
    return -4;
  }
  return 1;
}

/* cdcResize (rgbOut false) and cdcResizeRGB (rgbOut true). */
int ResizePlane(const char* func, bool rgbOut, const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst,
                int nBitDepth, int nChannels, int nChannelSeq, int w, int h, float fx, float fy, int srcStride,
                int n, int m, int dstStride, int nCheck) {
  int rc = CheckPlaneArgs(func, pSrc, pDst, nBitDepth, nChannels, w, h, fx, fy, srcStride, n, m, dstStride, nCheck,
                          rgbOut ? 3 : 1, pColumnMap == nullptr);
  if (rc != 1) return rc;
  // The bit depth has been checked to be 8 by now, so this is true for exactly one channel.
  const bool gray = nBitDepth * nChannels == 8;
  int pos[4] = {0, 0, 0, 0};
  if (!gray) {
    // The positions are byte offsets inside a pixel, used below in red, green, blue order. A
    // negative code is handed to the caller unchanged.
    rc = cdcGetRGBChannelSequence(nChannels, nChannelSeq, pos);
    if (rc < 0) return rc;
  }
  CdcBlock mapBlock(func, "pPOINow");
  const uint16_t* T = pColumnMap;
  // A caller's table is used as it is and stays the caller's. Only the identity table made here
  // belongs to mapBlock, which frees it on return.
  if (T == nullptr) {
    if (!mapBlock.Allocate((static_cast<uint64_t>(w) + 1) * sizeof(uint16_t))) return -9;
    BuildColumnMap(mapBlock.As<uint16_t>(), w, 1);
    T = mapBlock.As<uint16_t>();
  }
  ColourTables tabs;
  if (!gray) tabs.BuildLuma();
  const Steps st = MakeSteps(fx, fy);
  const int pr = pos[0], pg = pos[1], pb = pos[2], ch = nChannels;

  // Rows can be worked on in any order or at once: each call writes only destination row i, and
  // the source, the tables and the steps are read only.
  CdcParallelFor(int64_t{n} * m * 4, 0, m, CdcRowChunk, [&](int i) {
    const int64_t y = At(i, st.y, st.shift);
    // On the last row both pointers name the same row, so the mean still covers four values. With
    // h = 10, y = 9 reads row 9 twice instead of a row 10.
    const int64_t y0 = y + 1 >= h ? h - 1 : y, y1 = y + 1 >= h ? h - 1 : y + 1;
    const uint8_t* r0 = pSrc + y0 * static_cast<ptrdiff_t>(srcStride);
    const uint8_t* r1 = pSrc + y1 * static_cast<ptrdiff_t>(srcStride);
    uint8_t* d = pDst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int j = 0; j < n; ++j) {
      int c0, c1;
      Columns(T, At(j, st.x, st.shift), w, &c0, &c1);
      const ptrdiff_t o0 = static_cast<ptrdiff_t>(c0) * ch, o1 = static_cast<ptrdiff_t>(c1) * ch;
      if (gray) {
        // The sum is divided by 4 and rounded down: 10, 11, 11 and 11 give 43 >> 2 = 10. The sum
        // of four bytes is at most 1020, so the result needs no clamp.
        const uint8_t v = static_cast<uint8_t>((r0[o0] + r0[o1] + r1[o0] + r1[o1]) >> 2);
        if (rgbOut)
          d[3 * j] = d[3 * j + 1] = d[3 * j + 2] = v;
        else
          d[j] = v;
      } else if (rgbOut) {
        // The output is written in red, green, blue order whatever the channel order of the
        // source, and each channel is averaged on its own.
        d[3 * j] = static_cast<uint8_t>((r0[o0 + pr] + r0[o1 + pr] + r1[o0 + pr] + r1[o1 + pr]) >> 2);
        d[3 * j + 1] = static_cast<uint8_t>((r0[o0 + pg] + r0[o1 + pg] + r1[o0 + pg] + r1[o1 + pg]) >> 2);
        d[3 * j + 2] = static_cast<uint8_t>((r0[o0 + pb] + r0[o1 + pb] + r1[o0 + pb] + r1[o1 + pb]) >> 2);
      } else {
        // Luma is rounded down per pixel and then once more for the mean. Averaging the channels
        // first would give slightly different values, so the order must stay.
        const int s = tabs.Y(r0 + o0, pr, pg, pb) + tabs.Y(r0 + o1, pr, pg, pb) + tabs.Y(r1 + o0, pr, pg, pb) +
                      tabs.Y(r1 + o1, pr, pg, pb);
        d[j] = static_cast<uint8_t>(s >> 2);
      }
    }
  });
  return 1;
}

/* The body of both two-input functions over a row table of E rows. */
int ResizeTwoInputs(const char* func, bool twoD, int doChroma, const uint8_t* pSrc1, const uint8_t* pSrc2,
                    const uint8_t* const* ppSrc2, const uint16_t* pColumnMap, uint8_t* pOrg, uint8_t* pLum,
                    uint8_t* pChr, const int* pnPixelComp, float fx, float fy, int IsLinePair, const int* pnLineBg,
                    int* pnSmpLineBg, const int* pnLineComBg, int* pnSmpLineComBg, int nCbOffset, int nCrOffset,
                    int nChannels, int nChannelSeq, int w, int rows1, int rows2, int srcStride, int n, int m,
                    int dstStride, int nCheck) {
  // nChannels and the row counts are not yet validated here; the checks that follow build on each
  // other and must keep their order.
  if (n <= 0 || m <= 0 || dstStride <= 0 || nCheck <= 0) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  // pLum is optional and is tested row by row further down. pChr is demanded only when chroma is
  // asked for on 3 or 4 channels.
  if (pOrg == nullptr || (doChroma && (nChannels == 3 || nChannels == 4) && pChr == nullptr)) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  /* the carried rows are used when given; the strip's rows always */
  if (rows1 < 0 || rows2 < 0) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  // Carried rows may be announced without a buffer. They still count in the row table, so the
  // strip's sample positions do not move.
  const bool useFirst = pSrc1 != nullptr && rows1 >= 1;
  // In the 2D form the table pointer and then each row pointer are tested, since the sampling loop
  // follows them without looking again.
  bool secondMissing = rows2 >= 1 && (twoD ? ppSrc2 == nullptr : pSrc2 == nullptr);
  if (!secondMissing && twoD && rows2 >= 1)
    for (int r = 0; r < rows2; ++r) secondMissing = secondMissing || ppSrc2[r] == nullptr;
  if (secondMissing || (!useFirst && rows2 < 1)) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  const int64_t rowBytes = static_cast<int64_t>(w) * (nChannels > 0 ? nChannels : 1);
  // The stride describes contiguous buffers only. A 2D strip without usable carried rows is
  // reached purely through its row pointers, so its stride is not checked.
  const bool strideUsed = useFirst || !twoD;
  if (w <= 0 || w > 65536 || nChannels <= 0 || (strideUsed && (srcStride <= 0 || srcStride < rowBytes)) ||
      static_cast<int64_t>(dstStride) < n || !FactorOk(fx) || !FactorOk(fy)) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  const bool colour = nChannels != 1;
  int pos[4] = {0, 0, 0, 0};
  if (colour) {
    const int rc = cdcGetRGBChannelSequence(nChannels, nChannelSeq, pos);
    if (rc < 0) return rc;
  }
  const bool chroma = colour && doChroma;
  const int64_t E = static_cast<int64_t>(rows1) + rows2;
  // The upper limit leaves room for the 32 guard entries while the total stays within the int
  // range.
  if (E < 1 || E > 0x7FFFFFFF - 32) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }

  // Declared together ahead of the first allocation, so each failing path below frees whatever was
  // already obtained.
  CdcBlock compBlock(func, "pnPixelComp"), mapBlock(func, "pPOINow"), rowBlock(func, "pSrcAll"),
      sqrtBlock(func, "pSqrtTb");
  const int* comp = pnPixelComp;
  // Without a compensation table an all-zero one stands in, which lets the code below add
  // compensation unconditionally.
  if (comp == nullptr) {
    if (!compBlock.Allocate(static_cast<uint64_t>(w) * sizeof(int))) return -9;
    std::fill_n(compBlock.As<int>(), w, 0);
    comp = compBlock.As<int>();
  }
  const uint16_t* T = pColumnMap;
  if (T == nullptr) {
    if (!mapBlock.Allocate((static_cast<uint64_t>(w) + 16) * sizeof(uint16_t))) return -9;
    BuildColumnMap(mapBlock.As<uint16_t>(), w, 16);
    T = mapBlock.As<uint16_t>();
  }
  if (!rowBlock.Allocate((static_cast<uint64_t>(E) + 32) * sizeof(const uint8_t*))) return -9;
  const uint8_t** all = rowBlock.As<const uint8_t*>();
  // rows points 16 entries into the allocation, so rows[-16] to rows[E + 15] are valid addresses
  // in the table.
  const uint8_t** rows = all + 16;
  {
    const uint8_t* secondFirst = rows2 >= 1 ? (twoD ? ppSrc2[0] : pSrc2) : nullptr;
    // Carried rows without a buffer all point at the strip's first row. That pointer exists here,
    // because the checks refused a call with neither carried rows nor strip rows.
    for (int64_t r = 0; r < rows1; ++r)
      rows[r] = useFirst ? pSrc1 + r * static_cast<ptrdiff_t>(srcStride) : secondFirst;
    for (int64_t r = 0; r < rows2; ++r)
      rows[rows1 + r] = twoD ? ppSrc2[r] : pSrc2 + r * static_cast<ptrdiff_t>(srcStride);
    // The first and last rows are repeated into the 16 guard entries at each end. This has to come
    // after both loops that fill the real rows.
    for (int k = 0; k < 16; ++k) all[k] = rows[0], rows[E + k] = rows[E - 1];
  }
  if (chroma) {
    if (!sqrtBlock.Allocate(kSqrtSize)) return -9;
    BuildSqrtTable(sqrtBlock.As<uint8_t>());
  }
  // Null when no chroma is wanted; the code that reads it runs only when chroma is set.
  const uint8_t* sq = sqrtBlock.As<uint8_t>();
  const Steps st = MakeSteps(fx, fy);

  // The per-column backgrounds are picked from the same source columns as the line-pair pixels
  // below, so value and background stay matched. The step is skipped unless all four arrays are
  // given.
  if (IsLinePair != 0 && pnLineBg && pnSmpLineBg && pnLineComBg && pnSmpLineComBg) {
    for (int j = 0; j < n; ++j) {
      const int c = Column(T, At(j, st.x, st.shift), w);
      pnSmpLineBg[j] = pnLineBg[c];
      pnSmpLineComBg[j] = pnLineComBg[c];
    }
  }

  ColourTables tabs;
  if (colour) tabs.BuildLuma();
  if (chroma) tabs.BuildChroma();
  const int pr = pos[0], pg = pos[1], pb = pos[2], ch = nChannels;
  const bool pair = IsLinePair != 0;
  // Doubled because the chroma sum below covers two pixels before it is halved. With an offset of
  // 3 and pixel values 10 and 11 the result is (6 + 10 + 11) >> 1 = 13.
  const int64_t cbTwice = 2 * static_cast<int64_t>(nCbOffset), crTwice = 2 * static_cast<int64_t>(nCrOffset);

  /* The columns of every sample column, and twice the compensation they
   * add, are the same on every row: worked out once. */
  std::vector<SampleColumn> cols;
  // The exception is turned into the same -9 as the other allocation failures, so callers see only
  // return codes.
  try {
    cols.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! - Memory allocated. AllocatedSize=%u\n",
               static_cast<unsigned>(static_cast<uint64_t>(n) * sizeof(SampleColumn)));
    return -9;
  }
  for (int j = 0; j < n; ++j) {
    const int64_t x = At(j, st.x, st.shift);
    int c0, c1;
    if (pair) {
      c0 = c1 = Column(T, x, w);
    } else {
      Columns(T, x, w, &c0, &c1);
    }
    SampleColumn& c = cols[static_cast<size_t>(j)];
    c.o0 = static_cast<ptrdiff_t>(c0) * ch;
    c.o1 = static_cast<ptrdiff_t>(c1) * ch;
    // Scaled to match the undivided pixel sum it is added to. A line pair sums two pixels of one
    // column; otherwise four pixels come from two columns, two from each. Compensations of 4 and 6
    // give 20, and a sum of 400 then becomes 420 >> 2 = 105 instead of 100.
    c.comp2 = pair ? 2 * static_cast<int64_t>(comp[c0])
                   : 2 * (static_cast<int64_t>(comp[c0]) + static_cast<int64_t>(comp[c1]));
  }
  const SampleColumn* col = cols.data();
  /* The colour samples go through the SIMD row kernel where its 32-bit
   * sums hold every value (always, for the engine's own offsets). */
  std::vector<int32_t> kernelCols;
  // The limits allow offsets of up to 2048 either way. A single sample column whose doubled
  // compensation exceeds 2^30 sends the whole image through the 64-bit loop instead.
  bool colourKernel = colour && !pair && std::llabs(cbTwice) <= 4096 && std::llabs(crTwice) <= 4096;
  for (int j = 0; colourKernel && j < n; ++j)
    colourKernel = std::llabs(cols[static_cast<size_t>(j)].comp2) <= (int64_t{1} << 30);
  if (colourKernel) {
    try {
      kernelCols.resize(3 * static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      // Running out of memory here is not an error, since the loop at the end of the row function
      // does the same work without this array.
      colourKernel = false;
    }
  }
  if (colourKernel)
    for (int j = 0; j < n; ++j) {
      // Three arrays of n entries lie one after the other: first column offsets, second column
      // offsets, doubled compensation. The kernel calls below rely on this order and spacing.
      kernelCols[static_cast<size_t>(j)] = static_cast<int32_t>(col[j].o0);
      kernelCols[static_cast<size_t>(n) + j] = static_cast<int32_t>(col[j].o1);
      kernelCols[2 * static_cast<size_t>(n) + j] = static_cast<int32_t>(col[j].comp2);
    }

  CdcParallelFor(int64_t{n} * m * 4, 0, m, CdcRowChunk, [&](int i) {
    const int64_t y = At(i, st.y, st.shift);
    const int64_t y0 = y + 1 >= E ? E - 1 : y, y1 = y + 1 >= E ? E - 1 : y + 1;
    const uint8_t* r0 = rows[y0];
    const uint8_t* r1 = rows[y1];
    uint8_t* org = pOrg + static_cast<ptrdiff_t>(i) * dstStride;
    uint8_t* lum = pLum ? pLum + static_cast<ptrdiff_t>(i) * dstStride : nullptr;
    // Stays null unless chroma is active, and serves from here on as the test for whether to
    // compute it.
    uint8_t* chr = chroma ? pChr + static_cast<ptrdiff_t>(i) * dstStride : nullptr;
    if (!colour && !pair) {
      /* the common gray case, in a loop of its own */
      for (int j = 0; j < n; ++j) {
        const ptrdiff_t o0 = col[j].o0, o1 = col[j].o1;
        const int s = r0[o0] + r0[o1] + r1[o0] + r1[o1];
        org[j] = static_cast<uint8_t>(s >> 2);
        // Only the compensated plane needs the clamp, because compensation can push the mean below
        // 0 or above 255. The plain mean in org always fits a byte.
        if (lum) lum[j] = static_cast<uint8_t>(Clamp255((s + col[j].comp2) >> 2));
      }
      return;
    }
    if (colourKernel) {
      const int32_t* kc = kernelCols.data();
      /* The kernel gathers its pixels, which the hardware does not follow
       * as a stream: one read of every line of both rows first, in order,
       * brings them in at streaming speed (the gathers then hit the cache). */
      int touched = 0;
      for (int64_t b = 0; b < rowBytes; b += 64) touched += r0[b] + r1[b];
      // The empty statement claims to use the sum, so the compiler cannot drop the reads above as
      // having no effect.
      asm volatile("" : : "r"(touched));
      if (!chr) {
        OVSampleColourRow(r0, r1, kc, kc + n, kc + 2 * static_cast<ptrdiff_t>(n), n, pr, pg, pb,
                          static_cast<int>(crTwice), static_cast<int>(cbTwice), kSqrtLast, rowBytes, org, lum,
                          nullptr);
        return;
      }
      /* With the chroma, the squared magnitudes go through a piece of the
       * row at a time on the stack (a worker allocates nothing; every
       * sample column is computed on its own). */
      constexpr int kPiece = 512;
      int32_t mag[kPiece];
      // A width of 1000 is handled as pieces of 512 and 488.
      for (int j0 = 0; j0 < n; j0 += kPiece) {
        const int k = std::min(kPiece, n - j0);
        // The three array starts still lie n apart, not k; only the position inside each array
        // moves by j0.
        OVSampleColourRow(r0, r1, kc + j0, kc + n + j0, kc + 2 * static_cast<ptrdiff_t>(n) + j0, k, pr, pg, pb,
                          static_cast<int>(crTwice), static_cast<int>(cbTwice), kSqrtLast, rowBytes, org + j0,
                          lum ? lum + j0 : nullptr, mag);
        // mag is used as an index without a further limit, so this depends on the kernel keeping
        // its values between 0 and kSqrtLast, the bound passed to it.
        for (int j = 0; j < k; ++j) chr[j0 + j] = sq[mag[j]];
      }
      return;
    }
    // Reached by line pairs, gray or colour, and by colour images that cannot use the kernel. Gray
    // images without line pairs have already returned.
    for (int j = 0; j < n; ++j) {
      const ptrdiff_t o0 = col[j].o0, o1 = col[j].o1;
      int64_t s;
      if (!colour) {
        // Gray at this point implies a line pair, so one column of two rows is summed and the
        // result is halved, not quartered, below.
        s = r0[o0] + r1[o0];
      } else if (pair) {
        s = tabs.Y(r0 + o0, pr, pg, pb) + tabs.Y(r1 + o0, pr, pg, pb);
      } else {
        s = tabs.Y(r0 + o0, pr, pg, pb) + tabs.Y(r0 + o1, pr, pg, pb) + tabs.Y(r1 + o0, pr, pg, pb) +
            tabs.Y(r1 + o1, pr, pg, pb);
      }
      if (pair) {
        org[j] = static_cast<uint8_t>(s >> 1);
        if (lum) lum[j] = static_cast<uint8_t>(Clamp255((s + col[j].comp2) >> 1));
      } else {
        org[j] = static_cast<uint8_t>(s >> 2);
        if (lum) lum[j] = static_cast<uint8_t>(Clamp255((s + col[j].comp2) >> 2));
      }
      if (chr) {
        // Chroma uses only the first column of both rows, even when luma averages four pixels.
        // Hence two values, the doubled offset and a shift by 1.
        const int64_t crp = (crTwice + tabs.Cr(r0 + o0, pr, pg, pb) + tabs.Cr(r1 + o0, pr, pg, pb)) >> 1;
        const int64_t cbp = (cbTwice + tabs.Cb(r0 + o0, pr, pg, pb) + tabs.Cb(r1 + o0, pr, pg, pb)) >> 1;
        chr[j] = SqrtOf(sq, crp, cbp);
      }
    }
  });
  return 1;
}

}  // namespace

// Fixes the sample sizes the resize functions are then called with. The sizes are written even
// when the function returns -7, so that code is what tells a caller not to use them.
int cdcGetResizeInfo(int nSrcWidth, int nSrcHeight, int nSrcHeight2, int nCarriedRows, int* pnSmpWidth,
                     int* pnSmpHeight, int* pnSmpHeight2, int* pnCarriedSmpRows, float fx, float fy) {
  CDC_LOG(kUnit, 4, "In\n");
  if (!FactorOk(fx) || !FactorOk(fy) || pnSmpWidth == nullptr || pnSmpHeight == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const Steps st = MakeSteps(fx, fy);
  /* trunc(size / factor) in float, kept inside int for absurd sizes */
  auto count = [](int size, float f) -> int64_t {
    const float q = static_cast<float>(size) / f;
    // A quotient outside the int range has no defined conversion, so it is caught while still a
    // float. The negated comparisons send NaN to the limit as well.
    if (!(q < 2147483647.0f)) return 0x7FFFFFFF;
    if (!(q > -2147483647.0f)) return -0x7FFFFFFF;
    return static_cast<int64_t>(q);
  };
  auto sized = [&](int size, float f, int64_t step) -> int {
    int64_t k = count(size, f);
    // Drops the last sample if it would start on the final row or column and have no neighbour to
    // average with. Size 100 at factor 1 gives 99, as sample 99 sits on column 99. Size 1001 at
    // factor 2 keeps 500, as its last sample starts at 998.
    if (At(k - 1, step, st.shift) >= static_cast<int64_t>(size) - 1) --k;
    return static_cast<int>(k);
  };
  const int nw = sized(nSrcWidth, fx, st.x);
  const int nh = sized(nSrcHeight, fy, st.y);
  *pnSmpWidth = nw;
  *pnSmpHeight = nh;
  if (pnSmpHeight2 != nullptr) *pnSmpHeight2 = nSrcHeight2 == nSrcHeight ? nh : sized(nSrcHeight2, fy, st.y);
  if (pnCarriedSmpRows != nullptr) {
    int64_t k = count(nCarriedRows, fy);
    // Adds the sample that begins after the last one counted by the truncated quotient. Ten
    // carried rows at factor 3 give 3, raised to 4 for the samples at rows 0, 3, 6 and 9. Two
    // carried rows give 0 and stay there.
    if (k > 0 && nCarriedRows > At(k - 1, st.y, st.shift)) ++k;
    *pnCarriedSmpRows = static_cast<int>(std::min<int64_t>(k, 0x7FFFFFFF));
  }
  if (nw <= 0 || nh <= 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong output parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -7);
    return -7;
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

// Writes one byte per sample: the gray mean, or luma for colour sources. A null pColumnMap means
// the columns are taken as they are.
int cdcResize(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nBitDepth, int nChannels,
              int nChannelSeq, int nSrcWidth, int nSrcHeight, float fx, float fy, int nSrcStride, int nSmpWidth,
              int nSmpHeight, int nDstStride, int nCheck) {
  CDC_LOG(kUnit, 4, "In\n");
  const int rc = ResizePlane(__func__, false, pSrc, pColumnMap, pDst, nBitDepth, nChannels, nChannelSeq, nSrcWidth,
                             nSrcHeight, fx, fy, nSrcStride, nSmpWidth, nSmpHeight, nDstStride, nCheck);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
  return rc;
}

// Writes three bytes per sample, so nDstStride must be at least three times nSmpWidth. Gray
// sources have their value repeated in all three.
int cdcResizeRGB(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nBitDepth, int nChannels,
                 int nChannelSeq, int nSrcWidth, int nSrcHeight, float fx, float fy, int nSrcStride, int nSmpWidth,
                 int nSmpHeight, int nDstStride, int nCheck) {
  CDC_LOG(kUnit, 4, "In\n");
  const int rc = ResizePlane(__func__, true, pSrc, pColumnMap, pDst, nBitDepth, nChannels, nChannelSeq, nSrcWidth,
                             nSrcHeight, fx, fy, nSrcStride, nSmpWidth, nSmpHeight, nDstStride, nCheck);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
  return rc;
}

// Takes one source pixel per sample with no averaging, so its values can differ from the chroma
// plane of the two-input functions, which averages two rows.
static int ResizeChrominance(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nCbOffset,
                             int nCrOffset, int nBitDepth, int nChannels, int nChannelSeq, float fx, float fy,
                             int w, int h, int srcStride, int n, int m, int dstStride, int nCheck) {
  const char* func = "cdcResizeChrominance";
  if (n <= 0 || m <= 0 || dstStride <= 0 || nCheck <= 0) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (pDst == nullptr) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  // Gray images count as done although pDst is left untouched, so a caller must not read it as a
  // result in that case. The source pointer is tested only after this.
  if (nBitDepth != 8 || (nChannels != 3 && nChannels != 4)) return 1;
  if (pSrc == nullptr) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  if (w <= 0 || h <= 0 || srcStride <= 0 || static_cast<int64_t>(srcStride) < static_cast<int64_t>(w) * nChannels ||
      dstStride < n || !FactorOk(fx) || !FactorOk(fy) || (pColumnMap == nullptr && w > 65536)) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! Wrong parameters.\n");
    return -2;
  }
  int pos[4] = {0, 0, 0, 0};
  const int rc = cdcGetRGBChannelSequence(nChannels, nChannelSeq, pos);
  if (rc < 0) return rc;
  CdcBlock mapBlock(func, "pPOINow"), sqrtBlock(func, "pSqrtTb");
  const uint16_t* T = pColumnMap;
  if (T == nullptr) {
    if (!mapBlock.Allocate((static_cast<uint64_t>(w) + 1) * sizeof(uint16_t))) return -9;
    BuildColumnMap(mapBlock.As<uint16_t>(), w, 1);
    T = mapBlock.As<uint16_t>();
  }
  if (!sqrtBlock.Allocate(kSqrtSize)) return -9;
  BuildSqrtTable(sqrtBlock.As<uint8_t>());
  const uint8_t* sq = sqrtBlock.As<uint8_t>();
  ColourTables tabs;
  tabs.BuildChroma();
  const Steps st = MakeSteps(fx, fy);
  const int pr = pos[0], pg = pos[1], pb = pos[2], ch = nChannels;
  const int64_t cbOff = nCbOffset, crOff = nCrOffset;

  CdcParallelFor(int64_t{n} * m * 4, 0, m, CdcRowChunk, [&](int i) {
    // Held at the last row, since a single row is read and no neighbour is needed.
    const int64_t y = std::min<int64_t>(At(i, st.y, st.shift), h - 1);
    const uint8_t* row = pSrc + y * static_cast<ptrdiff_t>(srcStride);
    uint8_t* d = pDst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int j = 0; j < n; ++j) {
      const int c = Column(T, At(j, st.x, st.shift), w);
      const uint8_t* p = row + static_cast<ptrdiff_t>(c) * ch;
      // One pixel is used, so the offsets are added once, not doubled as in the two-row version.
      d[j] = SqrtOf(sq, tabs.Cr(p, pr, pg, pb) + crOff, tabs.Cb(p, pr, pg, pb) + cbOff);
    }
  });
  return 1;
}

int cdcResizeChrominance(const uint8_t* pSrc, const uint16_t* pColumnMap, uint8_t* pDst, int nCbOffset,
                         int nCrOffset, int nBitDepth, int nChannels, int nChannelSeq, float fx, float fy,
                         int nSrcWidth, int nSrcHeight, int nSrcStride, int nSmpWidth, int nSmpHeight,
                         int nDstStride, int nCheck) {
  CDC_LOG(kUnit, 4, "In\n");
  const int rc = ResizeChrominance(pSrc, pColumnMap, pDst, nCbOffset, nCrOffset, nBitDepth, nChannels, nChannelSeq,
                                   fx, fy, nSrcWidth, nSrcHeight, nSrcStride, nSmpWidth, nSmpHeight, nDstStride,
                                   nCheck);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
  return rc;
}

// The strip is one contiguous block here and shares nSrcStride with the carried rows.
int cdcResizeFromTwoInputs(int doChroma, const uint8_t* pSrc1, const uint8_t* pSrc2, const uint16_t* pColumnMap,
                           uint8_t* pOrg, uint8_t* pLum, uint8_t* pChr, const int* pnPixelComp, float fx, float fy,
                           int IsLinePair, const int* pnLineBg, int* pnSmpLineBg, const int* pnLineComBg,
                           int* pnSmpLineComBg, int nCbOffset, int nCrOffset, int nBitDepth, int nChannels,
                           int nChannelSeq, int nSrcWidth, int nRows1, int nRows2, int nSrcStride, int nSmpWidth,
                           int nSmpHeight, int nDstStride, int nCheck) {
  CDC_LOG(kUnit, 4, "In\n");
  const int rc = ResizeTwoInputs(__func__, false, doChroma, pSrc1, pSrc2, nullptr, pColumnMap, pOrg, pLum, pChr,
                                 pnPixelComp, fx, fy, IsLinePair, pnLineBg, pnSmpLineBg, pnLineComBg, pnSmpLineComBg,
                                 nCbOffset, nCrOffset, nChannels, nChannelSeq, nSrcWidth, nRows1, nRows2, nSrcStride,
                                 nSmpWidth, nSmpHeight, nDstStride, nCheck);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
  return rc;
}

// The strip comes as one pointer per row, none of which may be null among the first nRows2.
// nSrcStride then applies to the carried rows alone.
int cdcResizeFromTwoInputs_2D(int doChroma, const uint8_t* pSrc1, const uint8_t* const* ppSrc2,
                              const uint16_t* pColumnMap, uint8_t* pOrg, uint8_t* pLum, uint8_t* pChr,
                              const int* pnPixelComp, float fx, float fy, int IsLinePair, const int* pnLineBg,
                              int* pnSmpLineBg, const int* pnLineComBg, int* pnSmpLineComBg, int nCbOffset,
                              int nCrOffset, int nBitDepth, int nChannels, int nChannelSeq, int nSrcWidth,
                              int nRows1, int nRows2, int nSrcStride, int nSmpWidth, int nSmpHeight, int nDstStride,
                              int nCheck) {
  CDC_LOG(kUnit, 4, "In\n");
  const int rc = ResizeTwoInputs(__func__, true, doChroma, pSrc1, nullptr, ppSrc2, pColumnMap, pOrg, pLum, pChr,
                                 pnPixelComp, fx, fy, IsLinePair, pnLineBg, pnSmpLineBg, pnLineComBg, pnSmpLineComBg,
                                 nCbOffset, nCrOffset, nChannels, nChannelSeq, nSrcWidth, nRows1, nRows2, nSrcStride,
                                 nSmpWidth, nSmpHeight, nDstStride, nCheck);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
  return rc;
}

// Inverts the luma plane, so a value of 30 becomes 225, and then blanks the masked pixels. All
// planes share nStride, and pLum and pIR need as many rows as the larger of nHeight and
// nTotalRows.
int cdcConvertImageIntoIRImage(int doMask, const uint8_t* pLum, const uint8_t* pMask, uint8_t* pIR, int nBitDepth,
                               int nWidth, int nHeight, int nTotalRows, int nStride, int nCheck, int nMaskThreshold) {
  CDC_LOG(kUnit, 4, "In\n");
  int rc = 1;
  if (nBitDepth != 8) {
    CDC_LOG(kUnit, 1, "Error!! Not support.\n");
    rc = -4;
  } else if (nWidth <= 0 || nHeight <= 0 || nStride <= 0 || nCheck <= 0 || nStride < nWidth) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    rc = -2;
  } else if (pLum == nullptr || pIR == nullptr || (doMask && pMask == nullptr)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
    rc = -2;
  }
  if (rc != 1) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
    return rc;
  }
  const int top = (1 << nBitDepth) - 1;
  const int total = nTotalRows < 0 ? 0 : nTotalRows;
  const ptrdiff_t stride = nStride;

  // Covers the first nHeight rows whatever nTotalRows says; the next pass continues from there up
  // to the total.
  CdcParallelFor(int64_t{nWidth} * total, 0, nHeight, CdcRowChunk, [&](int y) {
    const uint8_t* s = pLum + y * stride;
    uint8_t* d = pIR + y * stride;
    for (int x = 0; x < nWidth; ++x) d[x] = static_cast<uint8_t>(top - s[x]);
  });
  CdcParallelFor(int64_t{nWidth} * total, nHeight, total, CdcRowChunk, [&](int y) {
    const uint8_t* s = pLum + y * stride;
    uint8_t* d = pIR + y * stride;
    for (int x = 0; x < nWidth; ++x) d[x] = static_cast<uint8_t>(top - s[x]);
  });
  // Must follow the inversion, which would otherwise overwrite the zeros. The mask is read for the
  // first nHeight rows only, so any rows beyond them keep their inverted values.
  if (doMask) {
    CdcParallelFor(int64_t{nWidth} * nHeight, 0, nHeight, CdcRowChunk, [&](int y) {
      const uint8_t* k = pMask + y * stride;
      uint8_t* d = pIR + y * stride;
      for (int x = 0; x < nWidth; ++x)
        if (k[x] >= nMaskThreshold) d[x] = 0;
    });
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}
