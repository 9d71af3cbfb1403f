/*
 * kernels.cpp - threshold kernels of the edge-guided method
 *
 *   LocalThreshold6x6, LocalThreshold5x5, ClearPlus*, Kernel*
 *
 * A kernel, for a cell of size c:
 *   1. a strong cell (code bits 0x44) clears its plus at its cross mean;
 *   2. otherwise a strong cell in the edge window, or enough marked cells
 *      (class 1: 3 with the cell itself, class 30: 6; class 40: never),
 *      leads to the local threshold;
 *   3. the local threshold clears the block (class 1) or the plus.
 * The plus is the cell and its four edge neighbours, the block the 3 x 3
 * cells around it; the cross mean the truncated mean of the same five
 * thumbnail cells.
 *
 * Local threshold: an iterative two-class split of a small pixel window
 * (6 x 6 from two pixels above-left of the cell, or a centred 5 x 5),
 * started at the cross mean; at most three rounds, stopping when the split
 * moves by 4 or less. No threshold when the window is not split by the
 * cross mean, when the class means lie less than 6 apart, or when the dark
 * class averages below 1.
 *
 * A kernel asks more of the split: its class means must lie at least the
 * edge level apart (nEdgeLevel, the running method's; 6 when lower). A
 * weakly marked cell near text, or in a smudge or a shadow whose soft
 * slopes and mottle carry weak marks, has a window of paper and its noise:
 * sensor noise and JPEG alone split it into classes 8 to 12 levels apart,
 * and clearing the darker one painted the paper with black specks and
 * blotches. A split narrower than the edge level is no edge.
 */
#include "threshold/kernels.h"

#include <algorithm>
#include <cstddef>

#include "threshold/state.h"

namespace {

enum Family { kClass1 = 1, kClass30 = 30, kClass40 = 40 };
constexpr int kInner = -1;

inline int CrossMean(const uint8_t* t, ptrdiff_t tw) { return (t[-1] + t[0] + t[1] + t[-tw] + t[tw]) / 5; }

inline void ClearRect(const uint8_t* g, uint8_t* d, ptrdiff_t w, int r0, int r1, int c0, int c1, int T) {
  for (int dy = r0; dy <= r1; ++dy) {
    const uint8_t* gr = g + dy * w;
    uint8_t* dr = d + dy * w;
    for (int dx = c0; dx <= c1; ++dx) dr[dx] = gr[dx] <= T ? 0 : dr[dx];
  }
}

inline void ClearPlusC(const uint8_t* g, uint8_t* d, ptrdiff_t w, int c, int T) {
  ClearRect(g, d, w, -c, -1, 0, c - 1, T);         /* above */
  ClearRect(g, d, w, 0, c - 1, -c, 2 * c - 1, T);  /* left, the cell, right */
  ClearRect(g, d, w, c, 2 * c - 1, 0, c - 1, T);   /* below */
}

inline void ClearBlockC(const uint8_t* g, uint8_t* d, ptrdiff_t w, int c, int T) {
  ClearRect(g, d, w, -c, 2 * c - 1, -c, 2 * c - 1, T);
}

/* Window rows r0..r1 and columns c0..c1 around the top-left pixel; the
 * class means must lie at least minSpread apart. */
int LocalSplit(const uint8_t* g, ptrdiff_t w, int r0, int r1, int c0, int c1, int T0, uint8_t* out,
               int minSpread = 6) {
  const int N = (r1 - r0 + 1) * (c1 - c0 + 1);
  int px[36];
  int k = 0;
  unsigned S = 0;
  for (int dy = r0; dy <= r1; ++dy)
    for (int dx = c0; dx <= c1; ++dx) {
      px[k] = g[dy * w + dx];
      S += px[k++];
    }
  auto below = [&](int r, unsigned& n, unsigned& s) {
    n = 0;
    s = 0;
    for (int i = 0; i < N; ++i) {
      const unsigned in = px[i] <= r;
      n += in;
      s += in * unsigned(px[i]);
    }
  };
  unsigned n, s;
  below(T0, n, s);
  if (n == 0 || n == unsigned(N)) return 0;
  int r = T0, T = T0;
  for (int round = 0; round < 3; ++round) {
    below(r, n, s);
    const int lo = n ? int(s / n) : 0;
    const int hi = n != unsigned(N) ? int((S - s) / (N - n)) : 0;
    if (hi - lo < minSpread || lo == 0) return 0;
    T = (lo + hi) / 2;
    if (T - r <= 4 && r - T <= 4) break;
    r = T;
  }
  *out = static_cast<uint8_t>(T);
  return 1;
}

/* C > 0: cell size fixed; C == 0: the cell size is c. Side: kInner, 0 or 1.
 * Tiny (1:1) kernels use the centred 5 x 5 window. */
template <int C, int F, bool Tiny = false>
inline void KernelT(const uint8_t* g, uint8_t* d, const uint8_t* t, const uint8_t* e, uint64_t twU, uint64_t wU,
                    int cRun, int side) {
  const int c = C > 0 ? C : cRun;
  const ptrdiff_t tw = static_cast<ptrdiff_t>(twU), w = static_cast<ptrdiff_t>(wU);
  if (e[0] & 0x44) {
    ClearPlusC(g, d, w, c, CrossMean(t, tw));
    return;
  }
  /* The window only decides whether the cell goes on: a strong cell, or
   * enough marked ones, so the reading stops as soon as either is seen. */
  constexpr int kEnough = F == kClass1 ? 2 : (F == kClass30 ? 5 : 49);
  bool goOn = false;
  int marked = 0;
  for (int dy = -3; dy <= 3 && !goOn; ++dy) {
    const uint8_t* row = e + dy * tw;
    for (int dx = -3; dx <= 3; ++dx) {
      if (dy == 0 && dx == 0) continue;
      if (F == kClass30 && dx == 0 && (dy == -3 || dy == 3)) continue;
      if (side == 0 && dy == -3 && dx < 0) continue;
      if (side == 1 && dy == 3 && dx > 0) continue;
      const uint8_t code = row[dx];
      marked += code != 0;
      if ((code & 0x44) || marked >= kEnough) {
        goOn = true;
        break;
      }
    }
  }
  if (!goOn) return;
  uint8_t T;
  const int spread = std::max(6, nEdgeLevel);
  const int found = Tiny ? LocalSplit(g, w, -2, 2, -2, 2, CrossMean(t, tw), &T, spread)
                         : LocalSplit(g, w, -2, 3, -2, 3, CrossMean(t, tw), &T, spread);
  if (!found) return;
  if (F == kClass1)
    ClearBlockC(g, d, w, c, T);
  else
    ClearPlusC(g, d, w, c, T);
}

}  // namespace

int LocalThreshold6x6(const uint8_t* pGray, const uint8_t* pThumb, uint64_t lThumbWidth, uint64_t lWidth,
                      uint8_t* pThreshold) {
  uint8_t T;
  const int found = LocalSplit(pGray, ptrdiff_t(lWidth), -2, 3, -2, 3, CrossMean(pThumb, ptrdiff_t(lThumbWidth)), &T);
  if (found && pThreshold) *pThreshold = T;
  return found;
}

int LocalThreshold5x5(const uint8_t* pGray, const uint8_t* pThumb, uint64_t lThumbWidth, uint64_t lWidth,
                      uint8_t* pThreshold) {
  uint8_t T;
  const int found = LocalSplit(pGray, ptrdiff_t(lWidth), -2, 2, -2, 2, CrossMean(pThumb, ptrdiff_t(lThumbWidth)), &T);
  if (found && pThreshold) *pThreshold = T;
  return found;
}

void ClearPlus100dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T) {
  ClearPlusC(pGray, pDst, ptrdiff_t(lWidth), 1, T);
}
void ClearPlus200dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T) {
  ClearPlusC(pGray, pDst, ptrdiff_t(lWidth), 2, T);
}
void ClearPlus300dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T) {
  ClearPlusC(pGray, pDst, ptrdiff_t(lWidth), 3, T);
}
void ClearPlus600dpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, uint8_t T) {
  ClearPlusC(pGray, pDst, ptrdiff_t(lWidth), 4, T);
}
void ClearPlusNdpi(const uint8_t* pGray, uint8_t* pDst, uint64_t lWidth, int lScale, uint8_t T) {
  if (lScale >= 1) ClearPlusC(pGray, pDst, ptrdiff_t(lWidth), lScale, T);
}

#define OV_KERNEL_PASS pGray, pDst, pThumb, pEdge, lThumbWidth, lWidth

#define OV_FIXED_KERNELS(F, SUFFIX, C)                                                        \
  void Kernel##F##_##SUFFIX(OV_KERNEL_ARGS) { KernelT<C, F>(OV_KERNEL_PASS, C, kInner); }     \
  void Kernel##F##_##SUFFIX##Border(OV_KERNEL_ARGS, int nSide) {                             \
    KernelT<C, F>(OV_KERNEL_PASS, C, nSide == 0 ? 0 : 1);                                    \
  }

OV_FIXED_KERNELS(1, 200dpi, 2)
OV_FIXED_KERNELS(30, 200dpi, 2)
OV_FIXED_KERNELS(40, 200dpi, 2)
OV_FIXED_KERNELS(1, 300dpi, 3)
OV_FIXED_KERNELS(30, 300dpi, 3)
OV_FIXED_KERNELS(40, 300dpi, 3)
OV_FIXED_KERNELS(1, 600dpi, 4)
OV_FIXED_KERNELS(30, 600dpi, 4)
OV_FIXED_KERNELS(40, 600dpi, 4)

#define OV_SCALED_KERNELS(F)                                                                 \
  void Kernel##F##_Ndpi(OV_KERNEL_ARGS, int lScale) {                                        \
    if (lScale >= 1) KernelT<0, F>(OV_KERNEL_PASS, lScale, kInner);                          \
  }                                                                                          \
  void Kernel##F##_NdpiBorder(OV_KERNEL_ARGS, int lScale, int nSide) {                       \
    if (lScale >= 1) KernelT<0, F>(OV_KERNEL_PASS, lScale, nSide == 0 ? 0 : 1);              \
  }

OV_SCALED_KERNELS(1)
OV_SCALED_KERNELS(30)
OV_SCALED_KERNELS(40)

void Kernel1_100dpi(OV_KERNEL_ARGS) { KernelT<1, kClass1, true>(OV_KERNEL_PASS, 1, kInner); }
void Kernel1_100dpiBorder(OV_KERNEL_ARGS, int nSide) {
  KernelT<1, kClass1, true>(OV_KERNEL_PASS, 1, nSide == 0 ? 0 : 1);
}
void Kernel30_100dpi(OV_KERNEL_ARGS) { KernelT<1, kClass30, true>(OV_KERNEL_PASS, 1, kInner); }
void Kernel40_100dpi(OV_KERNEL_ARGS) { KernelT<1, kClass40, true>(OV_KERNEL_PASS, 1, kInner); }

void Kernel1_200dpiCount7x7(OV_KERNEL_ARGS) {
  const ptrdiff_t tw = ptrdiff_t(lThumbWidth), w = ptrdiff_t(lWidth);
  if (pEdge[0] & 0x44) {
    ClearPlusC(pGray, pDst, w, 2, CrossMean(pThumb, tw));
    return;
  }
  int marked = 1; /* the cell itself */
  for (int dy = -3; dy <= 3 && marked < 3; ++dy)
    for (int dx = -3; dx <= 3 && marked < 3; ++dx) {
      if (dy == 0 && dx == 0) continue;
      const uint8_t code = pEdge[dy * tw + dx];
      if (code & 0x44) marked = 3;
      else if (code) ++marked;
    }
  if (marked < 3) return;
  uint8_t T;
  if (LocalSplit(pGray, w, -2, 3, -2, 3, CrossMean(pThumb, tw), &T)) ClearBlockC(pGray, pDst, w, 2, T);
}

void KernelCross_200dpi(OV_KERNEL_ARGS) {
  ClearPlusC(pGray, pDst, ptrdiff_t(lWidth), 2, CrossMean(pThumb, ptrdiff_t(lThumbWidth)));
}
