/*
 * histmode.cpp - modes of a 256-level histogram
 *
 *   FindMode, FindPaperModes, GetHistogramLevels
 *
 * The one-mode step (ModeStep) alternates a climb and a descent until the
 * descent finds a valley deep enough below the maximum. A climb from level
 * j onwards moves the valley and the floor down with every level that lies
 * below the floor and the guard (the valley's count less two units); it ends
 * at the first local maximum at or above the floor. Counts are unsigned 32
 * bits and the guard wraps, exactly as the arithmetic is defined. Every read
 * past level 256 sees 0.
 */
#include "threshold/histmode.h"

#include <algorithm>

#include "threshold/state.h"

namespace {

struct HistView {
  const uint32_t* h;
  uint32_t operator()(int i) const { return (i >= 0 && i <= 256) ? h[i] : 0u; }
};

/* One mode from start s with peak P (= s), floor a and valley v (in/out).
 * Yields P and the end E. */
void ModeStep(const HistView& H, int s, int& P, uint32_t& a, int& v, uint32_t u, int& E) {
  const uint32_t u2 = u >> 1; /* floor(Q / 2000) */
  bool ranPast = false;

  auto climb = [&](int j0) -> int {
    uint32_t g = H(v) - 2u * u;
    for (int j = j0; j <= 255; ++j) {
      const uint32_t hj = H(j);
      if (hj < a) {
        if (hj < g) {
          v = j;
          a = hj + 2u * u;
          if (hj > 2u * u) g = std::max(g, hj - 2u * u);
        }
      } else if (H(j + 1) < hj && H(j + 2) < hj && H(j + 1) != 0) {
        if (hj > H(P)) P = j;
        ranPast = false;
        return j;
      }
    }
    P = 256;
    ranPast = true;
    return 256;
  };

  int jEnd = climb(std::max(s, 0));
  for (;;) {
    const uint32_t d = std::min(H(P) / 4u, u2);
    int t;
    if (ranPast && H(s) < H(s + 1)) {
      s += 2;
      t = s + 1;
    } else {
      t = jEnd + 1;
    }
    bool reclimb = false;
    for (;;) {
      if (t >= 256) t = 256;
      const uint32_t ht = H(t);
      if (ht != 0 && t < 256) {
        if (ht < H(t + 1) && ht < H(t + 2)) {
          /* a valley: judged below */
        } else if (H(t - 1) < ht) {
          reclimb = true;
          break;
        } else {
          ++t;
          continue;
        }
      }
      if (H(P) < d + ht) {
        reclimb = true;
        break;
      }
      E = t;
      break;
    }
    if (reclimb) {
      jEnd = climb(t);
      continue;
    }
    /* A narrow spike: lower the floor and climb on past it. */
    if (P <= 255 && E - P <= 2 && H(P) < d + H(E + 1)) {
      const uint32_t e = H(E);
      if (e > u)
        a = e / 2u;
      else
        a = std::max(u, std::min((e + H(E + 1)) / 2u, 2u * e));
      jEnd = climb(E + 1);
      continue;
    }
    return;
  }
}

}  // namespace

void FindMode(const uint32_t* pHist, int* pPeak, int* pEnd, int* pValley, int lStart, uint32_t lFloor,
              uint32_t lUnit) {
  if (!pHist || !pPeak || !pEnd || !pValley) return;
  HistView H{pHist};
  int v = *pValley;
  int s = lStart;
  if (v > s) s = v + 1;
  int P = s;
  uint32_t a = lFloor;
  int E = 256;
  if (s > 255) {
    P = E = 256;
  } else {
    ModeStep(H, s, P, a, v, lUnit, E);
  }
  *pPeak = P;
  *pEnd = E;
  *pValley = v;
}

int FindPaperModes(const uint32_t* pHist, uint32_t lCount, int* nPeakLevel, int* nPeakEnd, int* pHighest) {
  HistView H{pHist};
  const uint32_t u = lCount / 1000u;
  for (int k = 0; k < 10; ++k) nPeakLevel[k] = 0;
  nPeakEnd[0] = 0;
  int pe = -2, v = 0, i = 0;
  while (i < 10) {
    int s = pe + 2;
    if (s < v) s = v + 1;
    if (s > 255) {
      nPeakLevel[i] = nPeakEnd[i] = 256;
      break;
    }
    int P = s, E = 256;
    uint32_t a = H(nPeakEnd[i]);
    int valley = v;
    ModeStep(H, s, P, a, valley, u, E);
    nPeakLevel[i] = P;
    nPeakEnd[i] = E;
    if (P >= 255) break;
    if (i == 0 || H(P) >= H(nPeakEnd[i - 1]) + u) {
      if (i + 1 < 10) nPeakEnd[i + 1] = E;
      v = E;
      pe = E;
      ++i;
    } else {
      v = nPeakEnd[i - 1];
      pe = E;
    }
  }
  int highest = 0;
  for (int k = 1; k < i; ++k)
    if (H(nPeakLevel[k]) > H(nPeakLevel[highest])) highest = k;
  if (pHighest) *pHighest = highest;
  return i;
}

int GetHistogramLevels(const uint32_t* pHist, uint32_t lCount, int* nPeakLevel, int* nPeakEnd, int lModes,
                       uint8_t* pMean, const int64_t* pRect, uint8_t byBackground, uint8_t* pBlack) {
  (void)pRect;
  const int kMethod = static_cast<int>(0x80000000u);
  if (!pHist || !nPeakLevel || !nPeakEnd || !pMean || !pBlack || lModes < 3) return kMethod;
  HistView H{pHist};
  const uint32_t Q = lCount;
  const uint32_t u = Q / 1000u, u2 = Q / 2000u;
  const int g = std::min<int>(*pMean, 128);

  for (int k = 0; k < lModes; ++k) nPeakLevel[k] = 0;
  nPeakEnd[0] = 1;
  int pe = -2, v = 0, i = 0, n = 0;
  while (i <= lModes - 2) {
    int s = pe + 2;
    if (s < v) s = v + 1;
    if (s > 255) {
      nPeakLevel[i] = nPeakEnd[i] = 256;
      n = i + 1;
      break;
    }
    int P = s, E = 256;
    uint32_t a = std::max(H(nPeakEnd[i]), u);
    int valley = v;
    ModeStep(H, s, P, a, valley, u, E);
    nPeakLevel[i] = P;
    nPeakEnd[i] = E;
    if (P >= 255) {
      n = i + 1;
      break;
    }
    bool accept = (i == 0);
    if (!accept) {
      const int prevEnd = nPeakEnd[i - 1];
      accept = (H(P) >= H(prevEnd) + u2 || P > prevEnd + 15) &&
               (H(P) >= H(nPeakLevel[i - 1]) || P > prevEnd + 4);
    }
    if (accept) {
      nPeakEnd[i + 1] = E;
      v = E;
      pe = E;
      ++i;
      n = i;
    } else {
      if (H(E) < H(nPeakEnd[i - 1]) && E <= 255) {
        nPeakEnd[i - 1] = E;
        pe = E;
      } else {
        pe = P;
      }
      v = nPeakEnd[i - 1];
    }
  }

  int K = nPeakEnd[0] & 0xFF;
  int L = nPeakEnd[1];
  int m = 0;
  if (!(n <= 1 || nPeakLevel[1] > 255)) {
    for (int k = 1; k < n && nPeakLevel[k] <= 255; ++k)
      if (H(nPeakLevel[k]) > H(nPeakLevel[m])) m = k;
  }

  /* Dark search: the foot of the first mode. */
  if ((m == 0 && nPeakEnd[1] > 255) || K >= 128 || (m == 1 && nPeakLevel[1] > 128)) {
    auto search = [&](uint32_t N) -> bool {
      int lv = nPeakLevel[0];
      for (; lv >= 16; --lv)
        if (H(lv) < N + H(lv - 1) && H(lv) < N + H(lv - 2)) break;
      if (lv < 16) return false;
      L = K = lv;
      if (nPeakLevel[0] >= 128 && nPeakLevel[1] - nPeakLevel[0] <= 29) {
        uint64_t sum = 0;
        for (int j = 0; j < lv; ++j) {
          sum += H(j);
          if (sum > Q / 20u) {
            K = j;
            break;
          }
        }
      }
      return true;
    };
    bool found = search(0);
    if (!found) {
      if (Q >= 1000)
        found = search(u);
      else if (nPeakLevel[0] > 15)
        found = search(1);
    }
    if (n <= 2 && K >= 128) {
      uint64_t sum = 0;
      int j = 0;
      for (; j <= 126; ++j) {
        sum += H(j);
        if (sum > Q / 16u) break;
      }
      K = j; /* 127 when the sum never exceeds Q/16 */
    }
  }

  /* Cut level. */
  int cut;
  if (m >= 1) {
    cut = (nPeakEnd[m - 1] + nPeakLevel[m]) / 2;
  } else {
    int x = nPeakLevel[1];
    if (n > 1) {
      int best = 1;
      for (int k = 2; k < n; ++k)
        if (H(nPeakLevel[k]) > H(nPeakLevel[best])) best = k;
      x = nPeakLevel[best];
    }
    if (x > 128)
      cut = 128;
    else if (nPeakLevel[1] == 256)
      cut = K;
    else
      cut = (K + nPeakLevel[1]) / 2;
  }
  nPeakEnd[lModes] = cut;

  if (m == 1 && nPeakEnd[2] > 255) L = (g <= L) ? g : K;

  if (byBackground < 128) {
    if (K <= 126 && L > 255) L = 127;
  } else {
    if (m == 0 && nPeakLevel[0] > 127) {
      /* A light first mode: its foot sits 30 below it, never under 127. */
      K = L = (nPeakLevel[0] > 157) ? nPeakLevel[0] - 30 : 127;
      if (g + nEdgeHalfLevel > nPeakEnd[0]) *pMean = static_cast<uint8_t>(K);
    }
    if (K <= 126 && L > 255)
      L = 127;
    else if (L > 127 && L + nEdgeLevel > byBackground)
      L = std::max(L - nEdgeLevel, K);
  }
  if (K > 2 * nPeakLevel[0] && K - nPeakLevel[0] > 30) K = (K + nPeakLevel[0]) / 2;
  *pBlack = static_cast<uint8_t>(K);
  nPeakEnd[lModes - 1] = L;
  return kMethod;
}
