/*
 * zrstats.cpp - pixel statistics and conversions (ZR)
 *
 *   Histograms     ZRHistogram256, ZRAddHistogram, ZRRangeHistogram,
 *                  ZRMaskedHistogram
 *   Projections    ZRRangeProjections
 *   Thresholds     ZRIterativeThreshold, ZRThresholdTwoValues
 *   Colour         ZRWeightedGray, ZRRGBToHSI
 *
 * The isodata threshold starts from the rounded-up mean, then moves to the
 * halved sum of the rounded-up means of the two sides, at most 15 times.
 */
#include "contour/zrstats.h"

#include <cmath>
#include <cstring>

#include "contour/zrpool.h"
#include "frame/memory.h"

namespace {

// The tag decides which allocator owns the block, and the block has to be freed through the same
// one, as ZRRangeProjections does. Sizes past 32 bits are refused because the group allocator
// takes a 32-bit size.
void* Block(int pool, void* old, uint64_t bytes, uint16_t flags, int64_t tag) {
  if (bytes > UINT32_MAX) return nullptr;
  return tag == ZR_TAG_PLAIN
             ? AllocateMemory(old, bytes, flags)
             : ZRGroupAlloc(pool, old, static_cast<uint32_t>(bytes), flags, tag, __LINE__, __FILE_NAME__);
}

// A null raster passes only when it has no pixels, in which case the loops below never read it.
bool SizeOk(const uint8_t* img, int32_t w, int32_t h) { return w >= 0 && h >= 0 && (img || int64_t{w} * h == 0); }

// Lets an empty class or an empty histogram count as mean 0 in ZRIterativeThreshold instead of
// dividing by zero.
int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

}  // namespace

// pvHist has two meanings: for handling 1 it is the address of an int32_t pointer that receives
// the block, for 2 and 4 it is the array itself. iSize is in bytes and is read only in the second
// case; 1024 is 256 counters of 4 bytes.
int ZRHistogram256(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, void* pvHist, int32_t iSize,
                   int iHandling, int64_t lTag) {
  if (!pvHist || !SizeOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  int32_t* hist;
  if (iHandling == 1) {
    int32_t** holder = static_cast<int32_t**>(pvHist);
    void* block = Block(iPool, *holder, 1024, OV_ALLOC_ZEROFILL, lTag);
    if (!block) return ZR_LOWMEMORY;
    *holder = static_cast<int32_t*>(block);
    hist = *holder;
  } else if (iHandling == 2 || iHandling == 4) {
    if (iSize < 1024) return ZR_BUFSMALL;
    hist = static_cast<int32_t*>(pvHist);
    std::memset(hist, 0, 1024);
  } else {
    return ZR_PARAERROR;
  }
  const int64_t n = int64_t{iWidth} * iHeight;
  for (int64_t i = 0; i < n; ++i) ++hist[pImage[i]];
  return ZR_SUCCESS;
}

// Adds to what piHist and piCount already hold, so several images can be summed; the caller clears
// both before the first one. The array needs 256 entries, since any byte value may index it.
int ZRAddHistogram(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piHist, int32_t* piCount) {
  if (!piHist || !SizeOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  const int64_t n = int64_t{iWidth} * iHeight;
  for (int64_t i = 0; i < n; ++i) ++piHist[pImage[i]];
  if (piCount) *piCount += static_cast<int32_t>(n);
  return ZR_SUCCESS;
}

// Also accumulates without clearing. Both limits are inclusive, and byLow above byHigh counts
// nothing.
int ZRRangeHistogram(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piHist, uint8_t byLow,
                     uint8_t byHigh) {
  if (!pImage || !piHist || iWidth < 0 || iHeight < 0) return ZR_PARAERROR;
  const int64_t n = int64_t{iWidth} * iHeight;
  for (int64_t i = 0; i < n; ++i)
    if (pImage[i] >= byLow && pImage[i] <= byHigh) ++piHist[pImage[i]];
  return ZR_SUCCESS;
}

// The mask is a packed raster of the same size as the image, and a pixel counts where its mask
// byte equals byKey. piCount grows by the selected pixels, not by the image size as in
// ZRAddHistogram.
int ZRMaskedHistogram(const uint8_t* pImage, const uint8_t* pMask, uint8_t byKey, int32_t iWidth, int32_t iHeight,
                      int32_t* piHist, int32_t* piCount) {
  if (!piHist || !SizeOk(pImage, iWidth, iHeight) || !SizeOk(pMask, iWidth, iHeight)) return ZR_PARAERROR;
  const int64_t n = int64_t{iWidth} * iHeight;
  for (int64_t i = 0; i < n; ++i)
    if (pMask[i] == byKey) {
      ++piHist[pImage[i]];
      if (piCount) ++*piCount;
    }
  return ZR_SUCCESS;
}

// Counts per column and per row the pixels within iLow .. iHigh. An array passed in is reused and
// must hold iWidth or iHeight entries, as no capacity is given; a null one is allocated and left
// to the caller.
int ZRRangeProjections(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t** ppiColumns,
                       int32_t** ppiLines, int32_t iLow, int32_t iHigh, int iFlags, int64_t lTag) {
  if (((iFlags & 1) && !ppiColumns) || ((iFlags & 2) && !ppiLines) || iLow > iHigh || iHigh < 0 || iLow > 255)
    return ZR_PARAERROR;
  if (!SizeOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  bool newColumns = false;
  // The 4 spare bytes keep the request above zero for an empty image; that extra entry is not
  // initialised.
  if ((iFlags & 1) && !*ppiColumns) {
    *ppiColumns = static_cast<int32_t*>(Block(iPool, nullptr, uint64_t(iWidth) * 4 + 4, 0, lTag));
    if (!*ppiColumns) return ZR_LOWMEMORY;
    newColumns = true;
  }
  if ((iFlags & 2) && !*ppiLines) {
    *ppiLines = static_cast<int32_t*>(Block(iPool, nullptr, uint64_t(iHeight) * 4 + 4, 0, lTag));
    if (!*ppiLines) {
      // Undoes only what this call allocated: a column array the caller brought along stays
      // untouched.
      if (newColumns) {
        if (lTag == ZR_TAG_PLAIN)
          FreeMemoryBlock(*ppiColumns);
        else
          ZRGroupFreeBlock(iPool, *ppiColumns);
        *ppiColumns = nullptr;
      }
      return ZR_LOWMEMORY;
    }
  }
  // Reached with nothing allocated when both bits are clear, since each allocation above needs its
  // own bit.
  if (!(iFlags & 3)) return ZR_PARAERROR;
  int32_t* cols = (iFlags & 1) ? *ppiColumns : nullptr;
  int32_t* lines = (iFlags & 2) ? *ppiLines : nullptr;
  if (cols) std::memset(cols, 0, size_t(iWidth) * 4);
  if (lines) std::memset(lines, 0, size_t(iHeight) * 4);
  // Limits may lie outside the byte range, so -5 .. 300 acts as 0 .. 255. Ranges wholly outside
  // were refused at the top.
  const int lo = iLow < 0 ? 0 : iLow, hi = iHigh > 255 ? 255 : iHigh;
  for (int64_t y = 0; y < iHeight; ++y) {
    const uint8_t* row = pImage + y * iWidth;
    for (int64_t x = 0; x < iWidth; ++x)
      if (row[x] >= lo && row[x] <= hi) {
        if (cols) ++cols[x];
        if (lines) ++lines[y];
      }
  }
  return ZR_SUCCESS;
}

// Levels below s form the lower class and levels from s upwards the upper one; n and s hold each
// class's count and its sum of level times count. A histogram of zeros gives 0.
int ZRIterativeThreshold(const int32_t* piHist, int32_t n) {
  if (!piHist || n <= 0) return 0;
  /* 64-bit sums: equal to 32-bit ones wherever those do not overflow. */
  int64_t s = n / 2, n0 = 0, s0 = 0, n1 = 0, s1 = 0;
  for (int64_t j = 0; j < n; ++j) {
    if (j < s)
      n0 += piHist[j], s0 += j * piHist[j];
    else
      n1 += piHist[j], s1 += j * piHist[j];
  }
  // Adding count - 1 before dividing rounds the mean up. With 3 pixels at level 1 and 1 at level
  // 6, n 8, the sum is 9 and T = (9 + 3) / 4 = 3.
  int64_t T = Div(s0 + s1 + n0 + n1 - 1, n0 + n1);
  for (int round = 0; round < 15; ++round) {
    if (T == s) return static_cast<int>(T);
    // Only the levels between the old and the new split change class, so the sums are adjusted
    // rather than rebuilt. This holds only while s names the split the sums describe, hence s = T
    // after the move and before the new T.
    if (T < s) {
      for (int64_t j = T < 0 ? 0 : T; j < s; ++j) {
        n0 -= piHist[j], s0 -= j * piHist[j];
        n1 += piHist[j], s1 += j * piHist[j];
      }
    } else {
      for (int64_t j = s; j < T && j < n; ++j) {
        n1 -= piHist[j], s1 -= j * piHist[j];
        n0 += piHist[j], s0 += j * piHist[j];
      }
    }
    s = T;
    // In the example above the class means are 1 and 6, so T = 7 / 2 = 3; that equals s and the
    // next round returns it.
    T = (Div(s0 + n0 - 1, n0) + Div(s1 + n1 - 1, n1)) / 2;
  }
  return static_cast<int>(T);
}

// A pixel equal to the threshold takes byBelow. The signed 16-bit threshold allows both extremes:
// -1 turns every pixel to byAbove, 255 every pixel to byBelow. An output passed in must hold
// iWidth x iHeight bytes and may be the image itself.
int ZRThresholdTwoValues(int iPool, const uint8_t* pImage, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                         int16_t sThreshold, uint8_t byBelow, uint8_t byAbove, int64_t lTag) {
  if (!ppOut || !SizeOk(pImage, iWidth, iHeight)) return ZR_PARAERROR;
  const int64_t n = int64_t{iWidth} * iHeight;
  if (!*ppOut) {
    *ppOut = static_cast<uint8_t*>(Block(iPool, nullptr, uint64_t(n ? n : 1), 0, lTag));
    if (!*ppOut) return ZR_LOWMEMORY;
  }
  for (int64_t i = 0; i < n; ++i) (*ppOut)[i] = pImage[i] > sThreshold ? byAbove : byBelow;
  return ZR_SUCCESS;
}

// Reads packed pixels of 3 bytes and writes one byte each. piSize is an optional result for
// handling 1, but the required capacity in bytes for 2 and 4.
int ZRWeightedGray(int iPool, const uint8_t* pImage, void* pvOut, int32_t* piSize, int iHandling, int32_t iWidth,
                   int32_t iHeight, int32_t iW0, int32_t iW1, int32_t iW2, int64_t lTag) {
  if (iW0 < 0 || iW1 < 0 || iW2 < 0 || !pvOut || iWidth < 0 || iHeight < 0 || (!pImage && iWidth && iHeight))
    return ZR_PARAERROR;
  const int64_t size = int64_t{iWidth} * iHeight;
  if (size > INT32_MAX) return ZR_LOWMEMORY;
  uint8_t* out;
  if (iHandling == 1) {
    if (piSize) *piSize = static_cast<int32_t>(size);
    uint8_t** holder = static_cast<uint8_t**>(pvOut);
    void* block = Block(iPool, *holder, uint64_t(size ? size : 1), 0, lTag);
    if (!block) return ZR_LOWMEMORY;
    *holder = static_cast<uint8_t*>(block);
    out = *holder;
  } else if (iHandling == 2 || iHandling == 4) {
    if (!piSize) return ZR_PARAERROR;
    if (*piSize < size) return ZR_BUFSMALL;
    out = static_cast<uint8_t*>(pvOut);
    std::memset(out, 0, size_t(size));
  } else {
    return ZR_PARAERROR;
  }
  // Dividing by the weight sum means the weights need no fixed total; half the sum is added to
  // round. Weights 1, 2, 1 on 10, 20, 33 give (83 + 2) / 4 = 21. The result cannot pass 255, and
  // weights that are all zero give 0.
  const int64_t sum = int64_t{iW0} + iW1 + iW2;
  for (int64_t i = 0; i < size; ++i) {
    const uint8_t* p = pImage + 3 * i;
    out[i] = sum == 0 ? 0 : static_cast<uint8_t>((iW0 * int64_t{p[0]} + iW1 * int64_t{p[1]} + iW2 * int64_t{p[2]} + sum / 2) / sum);
  }
  return ZR_SUCCESS;
}

int ZRRGBToHSI(uint8_t byR, uint8_t byG, uint8_t byB, double* pdHue, double* pdSaturation, double* pdIntensity) {
  if (!pdHue || !pdSaturation || !pdIntensity) return ZR_PARAERROR;
  const int R = byR, G = byG, B = byB;
  // q is zero only when the three components are equal and positive otherwise, so the test below
  // also protects the division by its root.
  const double q = std::fma(double(R - G), double(R - G), double((R - B) * (G - B)));
  double hue = 0.0; /* a gray pixel has no hue */
  if (q > 0.0) {
    double c = std::fma(-double(G + B), 0.5, double(R)) / std::sqrt(q);
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    const double theta = std::acos(c) * 180.0 / 3.141592653589793;
    // acos covers only 0 .. 180, so G < B selects the other half of the circle. Pure blue has c =
    // -0.5 and theta 120, hence hue 240.
    hue = G < B ? 360.0 - theta : theta;
  }
  // Black has sum 0 and gets saturation 0 without a division. Intensity is the plain mean, on a
  // scale of 0 .. 255, while saturation runs from 0 to 1.
  const int sum = R + G + B;
  const int mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
  *pdHue = hue;
  *pdSaturation = sum == 0 ? 0.0 : 1.0 - 3.0 * mn / sum;
  *pdIntensity = sum / 3.0;
  return ZR_SUCCESS;
}
