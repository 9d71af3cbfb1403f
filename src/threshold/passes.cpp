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
 * Cells without edge code below the cut are cleared unless they lie in
 * shading (FindShadedCells): a region of such cells whose rim is soft, or
 * darker ink lying on it, is a shadow, a smudge or a gutter, not ink; the
 * cut would paint it black and bury the text on it.
 *
 * The kernels reach three cells and two cell-sizes around a cell without
 * clamping, so the main region needs at least 7 cell rows and 3 cell
 * columns. The bands are clipped to the page: on a page too small for them
 * a band keeps to the rows that exist and takes its reference row from the
 * page's last row when the row it names lies below it.
 */
#include "threshold/passes.h"

#include <algorithm>
#include <vector>

#include "threshold/edgemap.h"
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
void MainRowsT(const ThPass& p, long j0, long j1, const uint8_t* pGray, uint8_t* pDst, long r0) {
  const long n = N > 0 ? N : p.n;
  const long W = p.W, tw = p.tw;
  const int cut = p.cut;
  for (long j = j0; j < j1; ++j) {
    const uint64_t rowPix = uint64_t(j * n - r0) * W;
    const uint8_t* erow = p.edge + uint64_t(j) * tw;
    const uint8_t* trow = p.thumb + uint64_t(j) * tw;
    const uint8_t* srow = p.shade ? p.shade + uint64_t(j) * tw : nullptr;
    for (long i = 0; i < tw; ++i) {
      const uint64_t pi = rowPix + uint64_t(i) * n;
      const uint8_t code = erow[i];
      if (code) {
        Variant v = i <= 2 ? kBorder0 : ((tw >= 7 && i <= tw - 4) ? kInnerCell : kBorder1);
        Tier<N>::Run(p.family, v, pGray + pi, pDst + pi, trow + i, erow + i, uint64_t(tw), uint64_t(W), int(n));
      } else if (p.flag >= 0 && trow[i] < cut && !(srow && srow[i] == 1)) {
        for (long dy = 0; dy < n; ++dy) {
          const uint8_t* g = pGray + pi + uint64_t(dy) * W;
          uint8_t* d = pDst + pi + uint64_t(dy) * W;
          for (long dx = 0; dx < n; ++dx)
            if (g[dx] < cut) d[dx] = 0;
        }
      }
    }
    for (long dy = 0; dy < n; ++dy) {
      const uint8_t* g = pGray + rowPix + uint64_t(dy) * W;
      uint8_t* d = pDst + rowPix + uint64_t(dy) * W;
      for (long x = tw * n; x < W; ++x)
        if (g[x] < cut) d[x] = 0;
    }
  }
}

/* The widest reference pixel of a band group, from the reference row's start. */
inline long BandReach(const ThPass& p) { return std::max(2L, (std::max(p.tw, 1L) - 1) * p.n + 2); }

template <int N>
void PassT(const uint8_t* pThumb, const uint8_t* pEdge, uint8_t* pDst, const uint8_t* pGray, long tw, long th,
           const NIDATA* pNi, long cutIn, int nClass, int nRun, int lFlag) {
  if (!pDst || !pGray) return;
  ThPass p;
  if (!ThPassOf(&p, pThumb, pEdge, tw, th, pNi, cutIn, nClass, N > 0 ? N : nRun, lFlag)) return;
  /* the cells of shading that the cut leaves white, as DoScanEye finds them */
  std::vector<uint8_t> shade;
  std::vector<uint32_t> work;
  if (p.walk && p.flag >= 0) {
    shade.resize(size_t(p.tw) * size_t(p.th));
    work.resize(shade.size());
    FindShadedCells(pThumb, pEdge, p.tw, p.th, p.cut, pNi->OutImage.BW.Contrast, shade.data(), work.data());
    p.shade = shade.data();
  }
  if (p.walk) MainRowsT<N>(p, 3, p.th - 3, pGray, pDst, 0);
  ThPassBand(p, p.bottom, p.bottom - 1, pGray, pDst, 0);
  ThPassBand(p, 0, 3 * p.n, pGray, pDst, 0);
}

}  // namespace

bool ThPassOf(ThPass* p, const uint8_t* pThumb, const uint8_t* pEdge, long tw, long th, const NIDATA* pNi,
              long byCut, int nClass, long n, int lFlag) {
  if (!pThumb || !pEdge || !pNi || n < 1) return false;
  const long W = pNi->InImage.Pixel, L = pNi->InImage.Line;
  if (W <= 0 || L <= 0) return false;
  if (tw < 0 || th < 0 || tw > W / n || th > L / n) return false;
  p->thumb = pThumb;
  p->edge = pEdge;
  p->n = n;
  p->W = W;
  p->L = L;
  p->tw = tw;
  p->th = th;
  p->cut = static_cast<int>(byCut & 0xFF);
  p->family = nClass <= 5 ? 1 : (nClass <= 36 ? 30 : 40);
  p->flag = lFlag;
  /* The kernels reach three cells and two cell-sizes around a cell without
   * clamping: the main region needs 7 cell rows and 3 cell columns. */
  p->walk = !(pNi->OutImage.BW.Contrast & 0x80) && th > 6 && tw >= 3;
  p->bottom = p->walk ? n * (th - 3) : 3 * n;
  p->K = 3 * n + L % n;
  return true;
}

void ThPassMainRows(const ThPass& p, long j0, long j1, const uint8_t* pGray, uint8_t* pDst, long r0) {
  switch (p.n) {
    case 1: MainRowsT<1>(p, j0, j1, pGray, pDst, r0); break;
    case 2: MainRowsT<2>(p, j0, j1, pGray, pDst, r0); break;
    case 3: MainRowsT<3>(p, j0, j1, pGray, pDst, r0); break;
    case 4: MainRowsT<4>(p, j0, j1, pGray, pDst, r0); break;
    default: MainRowsT<0>(p, j0, j1, pGray, pDst, r0); break;
  }
}

void ThPassMainRowSpan(const ThPass& p, long j0, long j1, long* pLo, long* pHi) {
  *pLo = std::max(0L, p.n * (j0 - 1) - 2);
  *pHi = std::min(p.L, p.n * (j1 + 1) + 2);
}

void ThPassBandRowSpan(const ThPass& p, long first, long ref, long* pLo, long* pHi) {
  const long L = p.L, W = p.W;
  const long r1 = std::min(first + p.K, L);
  ref = std::clamp(ref, 0L, L - 1);
  const uint64_t plane = uint64_t(W) * uint64_t(L);
  const uint64_t last = std::min<uint64_t>(uint64_t(ref) * W + uint64_t(BandReach(p)), plane - 1);
  *pLo = std::min(first, ref);
  *pHi = std::max(r1, long(last / uint64_t(W)) + 1);
}

void ThPassBand(const ThPass& p, long first, long ref, const uint8_t* pGray, uint8_t* pDst, long r0) {
  const long L = p.L, W = p.W, n = p.n;
  const long r1 = std::min(first + p.K, L);
  if (first >= r1) return;
  ref = std::clamp(ref, 0L, L - 1);
  const uint64_t plane = uint64_t(W) * uint64_t(L);
  const uint64_t base = uint64_t(r0) * W;
  const uint64_t refBase = uint64_t(ref) * W;
  const long groups = std::max(p.tw, 1L);
  int thr = 0;
  for (long k = 0; k < groups; ++k) {
    const long x0 = k * n, x1 = std::min(k * n + n, W);
    const long f0 = k == 0 ? 0 : k * n - 2, f1 = k == 0 ? 2 : k * n + 2;
    int lowestWhite = 255, highestBlack = 0;
    for (long f = f0; f <= f1; ++f) {
      const uint64_t at = refBase + uint64_t(f);
      if (at >= plane) break;
      if (pDst[at - base] != 0)
        lowestWhite = std::min<int>(lowestWhite, pGray[at - base]);
      else
        highestBlack = std::max<int>(highestBlack, pGray[at - base]);
    }
    thr = BandThreshold(lowestWhite, highestBlack);
    for (long y = first; y < r1; ++y) {
      const uint64_t rowPix = uint64_t(y - r0) * W;
      for (long x = x0; x < x1; ++x)
        if (pGray[rowPix + x] < thr) pDst[rowPix + x] = 0;
    }
  }
  for (long y = first; y < r1; ++y) {
    const uint64_t rowPix = uint64_t(y - r0) * W;
    for (long x = p.tw * n; x < W; ++x)
      if (pGray[rowPix + x] < thr) pDst[rowPix + x] = 0;
  }
}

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
