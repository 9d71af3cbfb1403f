/*
 * passes.cpp - full-resolution passes of the edge-guided method
 *
 *   Threshold100dpi, Threshold200dpi, Threshold300dpi, Threshold600dpi,
 *   ThresholdNdpi, BandThreshold, GetGrayBlackPoint
 *
 * All members are one template over the cell size. Kernel choice: class 5
 * or less the class-1 family, 6 to 36 the class-30 family, 37 or more the
 * class-40 family; cell columns 0-2 the border variant of side 0, the last
 * three (every column from 3 on when the thumbnail is under 7 cells wide)
 * side 1, the inner variant between.
 *
 * The kernels reach three cells and two cell-sizes around a cell without
 * clamping, so the main region needs at least 7 cell rows and 3 cell
 * columns. The bands are clipped to the page: on a page too small for them
 * a band keeps to the rows that exist and takes its reference row from the
 * page's last row when the row it names lies below it.
 */
#include "threshold/passes.h"

#include <algorithm>

#include "threshold/kernels.h"

namespace {

enum Variant { kBorder0, kInnerCell, kBorder1 };

/* Kernel dispatch of a tier. */
template <int N>
struct Tier;

#define OV_TIER(N, SUFFIX)                                                                           \
  template <>                                                                                        \
  struct Tier<N> {                                                                                   \
    static void Run(int family, Variant v, const uint8_t* g, uint8_t* d, const uint8_t* t,           \
                    const uint8_t* e, uint64_t tw, uint64_t w, int) {                                \
      if (v == kInnerCell) {                                                                         \
        if (family == 1) Kernel1_##SUFFIX(g, d, t, e, tw, w);                                        \
        else if (family == 30) Kernel30_##SUFFIX(g, d, t, e, tw, w);                                 \
        else Kernel40_##SUFFIX(g, d, t, e, tw, w);                                                   \
      } else {                                                                                       \
        const int side = v == kBorder0 ? 0 : 1;                                                      \
        if (family == 1) Kernel1_##SUFFIX##Border(g, d, t, e, tw, w, side);                          \
        else if (family == 30) Kernel30_##SUFFIX##Border(g, d, t, e, tw, w, side);                   \
        else Kernel40_##SUFFIX##Border(g, d, t, e, tw, w, side);                                     \
      }                                                                                              \
    }                                                                                                \
  };

OV_TIER(2, 200dpi)
OV_TIER(3, 300dpi)
OV_TIER(4, 600dpi)

template <>
struct Tier<0> {
  static void Run(int family, Variant v, const uint8_t* g, uint8_t* d, const uint8_t* t, const uint8_t* e,
                  uint64_t tw, uint64_t w, int scale) {
    if (v == kInnerCell) {
      if (family == 1) Kernel1_Ndpi(g, d, t, e, tw, w, scale);
      else if (family == 30) Kernel30_Ndpi(g, d, t, e, tw, w, scale);
      else Kernel40_Ndpi(g, d, t, e, tw, w, scale);
    } else {
      const int side = v == kBorder0 ? 0 : 1;
      if (family == 1) Kernel1_NdpiBorder(g, d, t, e, tw, w, scale, side);
      else if (family == 30) Kernel30_NdpiBorder(g, d, t, e, tw, w, scale, side);
      else Kernel40_NdpiBorder(g, d, t, e, tw, w, scale, side);
    }
  }
};

/* The 1:1 pass has one kernel pair for every class. */
template <>
struct Tier<1> {
  static void Run(int, Variant v, const uint8_t* g, uint8_t* d, const uint8_t* t, const uint8_t* e, uint64_t tw,
                  uint64_t w, int) {
    if (v == kInnerCell)
      Kernel1_100dpi(g, d, t, e, tw, w);
    else
      Kernel1_100dpiBorder(g, d, t, e, tw, w, v == kBorder0 ? 0 : 1);
  }
};

template <int N>
void PassT(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray, long twIn,
           long thIn, const NIDATA* pNi, long cutIn, int nClass, int nRun, int lFlag) {
  if (!pThumb || !pEdge || !pDst || !pGray || !pNi) return;
  const long n = N > 0 ? N : nRun;
  if (n < 1) return;
  const long W = pNi->InImage.Pixel, L = pNi->InImage.Line;
  if (W <= 0 || L <= 0) return;
  const long tw = twIn, th = thIn;
  if (tw < 0 || th < 0 || tw > W / n || th > L / n) return;
  const int cut = static_cast<int>(cutIn & 0xFF);
  const int family = nClass <= 5 ? 1 : (nClass <= 36 ? 30 : 40);
  const uint64_t plane = uint64_t(W) * uint64_t(L);

  long R0 = 3 * n;
  const bool walk = !(pNi->OutImage.BW.Contrast & 0x80) && th > 6 && tw >= 3;
  if (walk) {
    for (long j = 3; j <= th - 4; ++j) {
      const uint64_t rowPix = uint64_t(j) * n * W;
      for (long i = 0; i < tw; ++i) {
        const uint64_t ci = uint64_t(j) * tw + i;
        const uint64_t pi = rowPix + uint64_t(i) * n;
        const uint8_t code = pEdge[ci];
        if (code) {
          Variant v = i <= 2 ? kBorder0 : ((tw >= 7 && i <= tw - 4) ? kInnerCell : kBorder1);
          Tier<N>::Run(family, v, pGray + pi, pDst + pi, pThumb + ci, pEdge + ci, uint64_t(tw), uint64_t(W),
                       int(n));
        } else if (lFlag >= 0 && pThumb[ci] < cut) {
          for (long dy = 0; dy < n; ++dy)
            for (long dx = 0; dx < n; ++dx) {
              const uint64_t p = pi + uint64_t(dy) * W + dx;
              if (pGray[p] < cut) pDst[p] = 0;
            }
        }
      }
      for (long dy = 0; dy < n; ++dy)
        for (long x = tw * n; x < W; ++x) {
          const uint64_t p = rowPix + uint64_t(dy) * W + x;
          if (pGray[p] < cut) pDst[p] = 0;
        }
    }
    R0 = n * (th - 3);
  }

  const long K = 3 * n + L % n;
  auto band = [&](long r0, long ref) {
    const long r1 = std::min(r0 + K, L);
    if (r0 >= r1) return;
    ref = std::clamp(ref, 0L, L - 1);
    const uint64_t refBase = uint64_t(ref) * W;
    const long groups = std::max(tw, 1L);
    int thr = 0;
    for (long k = 0; k < groups; ++k) {
      const long x0 = k * n, x1 = std::min(k * n + n, W);
      const long f0 = k == 0 ? 0 : k * n - 2, f1 = k == 0 ? 2 : k * n + 2;
      int lowestWhite = 255, highestBlack = 0;
      for (long f = f0; f <= f1; ++f) {
        const uint64_t p = refBase + uint64_t(f);
        if (p >= plane) break;
        if (pDst[p] != 0)
          lowestWhite = std::min<int>(lowestWhite, pGray[p]);
        else
          highestBlack = std::max<int>(highestBlack, pGray[p]);
      }
      thr = BandThreshold(lowestWhite, highestBlack);
      for (long y = r0; y < r1; ++y) {
        const uint64_t rowPix = uint64_t(y) * W;
        for (long x = x0; x < x1; ++x)
          if (pGray[rowPix + x] < thr) pDst[rowPix + x] = 0;
      }
    }
    for (long y = r0; y < r1; ++y) {
      const uint64_t rowPix = uint64_t(y) * W;
      for (long x = tw * n; x < W; ++x)
        if (pGray[rowPix + x] < thr) pDst[rowPix + x] = 0;
    }
  };
  band(R0, R0 - 1);
  band(0, 3 * n);
}

}  // namespace

int BandThreshold(int lowestWhite, int highestBlack) {
  int t;
  if (lowestWhite == 255)
    t = highestBlack + 15;
  else if (highestBlack + 14 < lowestWhite - 20)
    t = lowestWhite - 20;
  else
    t = highestBlack + 15;
  return std::min(t, 255);
}

uint8_t GetGrayBlackPoint(const uint32_t* pHist, uint64_t lPixels) {
  if (!pHist) return 1;
  uint64_t run = 0;
  for (int i = 0; i < 256; ++i) {
    run += pHist[i];
    if (run > lPixels / 100) return static_cast<uint8_t>(i + 1);
  }
  return 1;
}

void Threshold100dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag) {
  PassT<1>(pThumb, pEdge, pDst, pGray, lThumbWidth, lThumbHeight, pNi, byCut, nClass, 1, lFlag);
}
void Threshold200dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag) {
  PassT<2>(pThumb, pEdge, pDst, pGray, lThumbWidth, lThumbHeight, pNi, byCut, nClass, 2, lFlag);
}
void Threshold300dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag) {
  PassT<3>(pThumb, pEdge, pDst, pGray, lThumbWidth, lThumbHeight, pNi, byCut, nClass, 3, lFlag);
}
void Threshold600dpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                     long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lFlag) {
  PassT<4>(pThumb, pEdge, pDst, pGray, lThumbWidth, lThumbHeight, pNi, byCut, nClass, 4, lFlag);
}
void ThresholdNdpi(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray,
                   long lThumbWidth, long lThumbHeight, const NIDATA* pNi, long byCut, int nClass, int lScale,
                   int lFlag) {
  PassT<0>(pThumb, pEdge, pDst, pGray, lThumbWidth, lThumbHeight, pNi, byCut, nClass, lScale, lFlag);
}
