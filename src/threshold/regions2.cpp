/*
 * regions2.cpp - region method of the second threshold method
 *
 *   BackgroundSeparation, ComponentThreshold, AroundPixelValue,
 *   ProcessThresholdFast, ScanEye2RegionMethod
 *
 * Separation: each grid cell takes the mean of the darker pixel of each of
 * its two thumbnail rows; backing (128) carried over from the peel stays
 * where it is not isolated; ink cells are quantised to the ends of the
 * foreground modes.
 *
 * Component threshold: the component's histogram is smoothed, its dark end
 * found where a hundredth of its mass has been passed, then its modes; the
 * threshold lies in the valley after the ink mode, tempered by the lowest
 * value of the component and the size of the blank area it encloses. The
 * result is kept between 16 and 116 before it is stored as a byte.
 *
 * Labels: a label number never exceeds the record tables and every
 * component that needs a histogram gets one of the area's slots; a page
 * that would need more takes the flat-colour road instead.
 */
#include "threshold/regions2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "threshold/flatcolor.h"
#include "threshold/state.h"
#include "threshold/thlog.h"

void BackgroundSeparation(uint8_t* pSource, uint8_t* pFlat, const uint8_t* pThumbnail, long TW, const NIDATA* pNi,
                          int n, const int* nPeakLevel, const int* nPeakEnd, int p, uint8_t absBlack, long hw,
                          long hh) {
  (void)n;
  if (!pSource || !pFlat || !pThumbnail || !pNi || hw <= 0 || hh <= 0) return;
  const long cols = hw, rows = hh;
  memcpy(pFlat, pSource, size_t(cols) * size_t(rows));
  uint8_t* G = pSource;
  auto t = [&](long x, long y) -> int { return pThumbnail[y * TW + x]; };
  for (long y = 0; y < rows; ++y)
    for (long x = 0; x < cols; ++x) {
      const int a = t(p + 2 * x, p + 2 * y), b = t(p + 2 * x + 1, p + 2 * y);
      const int c = t(p + 2 * x, p + 2 * y + 1), d = t(p + 2 * x + 1, p + 2 * y + 1);
      int gv = (std::min(a, b) + std::min(c, d)) / 2;
      if (gv == 128) gv = 129;
      uint8_t& cell = G[y * cols + x];
      if (cell == 128) {
        if (y == 0 || y == rows - 1) continue;
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const long xx = x + dx;
            if (xx < 0 || xx >= cols) continue;
            if (G[(y + dy) * cols + xx] == 128) ++k;
          }
        if (k > 1) continue;
      }
      cell = static_cast<uint8_t>(gv);
    }

  int E[11], P[10];
  for (int i = 0; i < 10; ++i) {
    E[i] = nPeakEnd[i];
    P[i] = nPeakLevel[i];
  }
  E[10] = 256;
  int m = 0;
  while (m < 10 && E[m] <= 127) ++m;
  if (E[0] < 16) E[0] = 15;
  int last;
  if (m == 0) {
    E[0] = P[0] < 64 ? 127 : absBlack;
    last = 0;
  } else {
    if (P[0] <= 128) {
      int k = 1;
      while (k < m && !(P[k] > 128)) ++k;
      const int j = k - 1;
      if (k <= 9 && E[k] < 256 && E[j] < 96 && P[k] > 163) {
        E[std::min(k + 1, 9)] = E[k];
        E[k] = 116 - nEdgeLevel;
        ++m;
      }
    }
    last = std::min(m - 1, 9);
  }
  const bool strict = (E[9] == 128 || E[9] <= E[8]) && 15 <= P[0] && P[0] <= 128;
  auto nextExists = [&](int i) {
    if (i + 1 > 9) return false;
    if (strict) return P[i + 1] < 128;
    return i == 0 || P[i + 1] <= 254;
  };
  const int b = pNi->InImage.BackgroundColor;
  for (long y = 0; y < rows; ++y) {
    uint8_t* F = pFlat + y * cols;
    const uint8_t* g = G + y * cols;
    const int e = (y == 0 || y == rows - 1) ? nEdgeHalfLevel : 5;
    auto run = [&](long x, long dx) -> long { /* returns the first cell of the middle part */
      while (x >= 0 && x < cols && g[x] == 128) {
        F[x] = 128;
        if (y > 0 && G[(y - 1) * cols + x] == 128) pFlat[(y - 1) * cols + x] = 128;
        if (y < rows - 1 && G[(y + 1) * cols + x] == 128) pFlat[(y + 1) * cols + x] = 128;
        x += dx;
      }
      if (x < 0 || x >= cols) return x;
      if (P[0] < b && b < 128 && P[0] < g[x] && g[x] + e < b) {
        F[x] = 128;
        x += dx;
        if (x >= 0 && x < cols && P[0] < g[x] && g[x] < 128) {
          F[x] = 128;
          x += dx;
        }
      }
      return x;
    };
    const long ms = run(0, 1);
    const long me = run(cols - 1, -1); /* the middle part ends at me inclusive */
    for (long x = ms; x <= me && x < cols; ++x) {
      if (x < 0) continue;
      const int v = g[x];
      if (v >= E[last] || v >= 128) {
        F[x] = v == 128 ? 128 : 255;
        continue;
      }
      int out = 255;
      for (int i = 0; i <= 4; ++i) {
        if (v <= E[i] && nextExists(i)) {
          out = E[i];
          break;
        }
        if (i == last) break;
      }
      F[x] = static_cast<uint8_t>(out);
    }
  }
}

uint8_t ComponentThreshold(uint32_t* pHist, int32_t count, uint8_t th, int32_t holes) {
  const int L = nEdgeLevel, Lh = nEdgeHalfLevel, Ld = nEdgeDoubleLevel;
  int64_t Hs[256];
  Hs[0] = 2 * int64_t(pHist[0]) + pHist[1];
  for (int k = 1; k <= 254; ++k) Hs[k] = int64_t(pHist[k - 1]) + pHist[k] + pHist[k + 1];
  Hs[255] = 0;
  for (int k = 0; k < 256; ++k) pHist[k] = static_cast<uint32_t>(Hs[k]);

  int64_t sum = 0;
  int nz = 0;
  for (int k = 1; k <= 163; ++k) {
    sum += Hs[k];
    if (Hs[k]) ++nz;
  }
  const int64_t avg = nz ? sum / nz + 1 : 2;
  int pk = 0;
  for (int k = 1; k <= 254; ++k)
    if (Hs[k] > Hs[pk]) pk = k;
  if (avg <= 3 && count > 144) return th;

  const int64_t S100 = sum / 100;
  int64_t budget = S100 > avg ? S100 : avg + 1;
  int64_t mP = std::min({Hs[pk] / 14, avg, S100 / 2, int64_t(36)});
  if (mP < 1) mP = 1;

  int D = 0, n = 0;
  int P[10] = {}, V[10] = {};
  int64_t dp = 0;
  bool seeking = true;
  for (int k = 1;;) {
    const int64_t a = Hs[k], b = Hs[k + 1], c = Hs[k + 2];
    if (D == 0) {
      budget -= a;
      if (budget < 0) D = k - 1;
    }
    bool resume = false; /* seeking resumes at k + 1 (item 5) */
    if (seeking) {
      const bool cand = a >= mP && a > b && a > c;
      if (!cand) {
        if (n >= 1 && a < Hs[V[n - 1]]) V[n - 1] = k;
      } else if (n >= 1 && a < Hs[V[n - 1]] + mP) {
        /* not a peak */
      } else {
        P[n] = k;
        dp = std::min(a / 4, mP);
        seeking = false;
      }
      if (k + 1 >= 164) break;
      ++k;
      continue;
    }
    const int64_t h = Hs[P[n]];
    if (h < a) {
      resume = true;
    } else if (D != 0 && ((a < b && b <= c) || (a == 0 && b == 0))) {
      if (a + dp >= h && b > h) {
        resume = true;
      } else if (k > P[n] + 3 && a + mP - 1 <= h) {
        if (n >= 1 && P[n] <= V[n - 1] + 2 && Hs[V[n - 1] + 1] < Hs[V[n - 1] - 1]) {
          V[n - 1] = k;
          P[n] = 0;
        } else {
          V[n] = k;
          ++n;
        }
        resume = true;
      }
    }
    if (resume) {
      seeking = true;
      if (k <= 163 && n <= 9) {
        ++k;
        continue;
      }
      break;
    }
    if (k + 1 >= 164) break;
    ++k;
  }
  if (n < 10 && P[n] != 0) {
    P[n] = 0;
    --n;
  }
  int hp = 0;
  if (n > 1)
    for (int i = 1; i < n; ++i)
      if (Hs[P[i]] > Hs[P[hp]]) hp = i;

  const int P0 = P[0], P1 = P[1], V0 = V[0], V1 = V[1];
  const int mid = (P0 + P1) / 2;
  const int T = th;
  auto walk = [&](int64_t B, int X) {
    if (X <= 0) return B <= 0;
    for (int i = 0; i < X && i < 256; ++i) {
      B -= Hs[i];
      if (B <= 0) return true;
    }
    return false;
  };
  auto min3 = [](int a, int b, int c) { return std::min(a, std::min(b, c)); };
  int r;
  if (P1 == 0) {
    if (V0 == 0) {
      r = holes > 1 ? 16 : std::min(std::max(Lh, T), L);
    } else if (T == 127) {
      if (L + D < P0)
        r = D;
      else if (holes <= 1)
        r = std::min(V0 + Lh, 126);
      else if (D + 30 < V0)
        r = V0;
      else
        r = std::min(V0 + L, 126);
    } else if (P0 <= 16) {
      r = P0 + Lh;
    } else if (D <= 16 || L + D < P0) {
      if (P0 >= D + Ld)
        r = D;
      else if (D <= 16 && T < P0 && L + D < T)
        r = (P0 >= D + Lh) ? L + D : std::min(L + P0, V0);
      else if (V0 > T && T > P0 && D + Ld <= T)
        r = L + D;
      else
        r = min3(L + P0, V0, T);
    } else {
      if (holes <= 1)
        r = (P0 <= D + Lh) ? V0 : std::min(T, V0);
      else if (P0 >= D + Lh)
        r = walk(8 * mP, P0) ? std::min(T, V0) : V0;
      else
        r = (n == 1) ? P0 + L : std::max(std::min(V0 + Ld, T), V0);
    }
  } else {
    enum Rule { B1, B2, B3, B4, B5, B6, B7, B8, B9, Done };
    Rule rule;
    if ((hp == 0 && n <= 2) || Lh + D > P0)
      rule = B1;
    else if (D <= 16)
      rule = B2;
    else if (mid > T)
      rule = B6;
    else if (mP > holes)
      rule = B7;
    else if (V0 + L > T)
      rule = B8;
    else
      rule = B7;
    r = 0;
    while (rule != Done) {
      switch (rule) {
        case B1:
          if (D <= 16) {
            rule = B2;
          } else if (hp != 0 && P0 > 16) {
            if (P1 - P0 >= L - L / 4 || D + L < P0) {
              r = V0;
              rule = Done;
            } else {
              rule = B4;
            }
          } else if (hp != 0) {
            rule = B3;
          } else if (D + L < P0) {
            r = V0;
            rule = Done;
          } else {
            rule = B4;
          }
          break;
        case B2:
          if (hp != 0 || P0 <= 16 || T <= 16)
            rule = B3;
          else if (D + L >= P0)
            rule = B4;
          else
            rule = B5;
          break;
        case B3:
          if (Hs[P0] > 2 * Hs[P1] && n == 2)
            r = (P1 >= P0 + L || V1 >= P1 + L || V0 >= P0 + Lh) ? std::min(D + L, V0) : std::max(D + L, V1);
          else
            r = std::min(D + L, V0);
          rule = Done;
          break;
        case B4:
          if (V0 - P0 >= L - L / 4) {
            rule = B5;
          } else {
            r = min3(V1, V0 + L, std::max(V0, T));
            rule = Done;
          }
          break;
        case B5:
          if (D > 16)
            r = V0;
          else if (hp == 0 && T < P0)
            r = std::min(T, D + L);
          else
            r = V0;
          rule = Done;
          break;
        case B6:
          if (mP < holes || P0 > T) {
            if (walk(4 * S100, T))
              r = min3(P0 + Ld, V0, T);
            else
              r = (P0 < L + D || P0 < L + T) ? std::min(P0 + Ld, V0) : min3(P0 + Ld, V0, T);
          } else if (Hs[V0] == 0 && T <= 19) {
            r = V1;
          } else if (P0 <= D + L) {
            r = V0;
          } else {
            r = D;
          }
          rule = Done;
          break;
        case B7:
          if (T == 127) {
            rule = B9;
            break;
          }
          if (n > 2)
            r = V0;
          else if (V0 <= D)
            r = L + D;
          else if (V0 >= D + Ld && P0 > L + D)
            r = L + D;
          else if (L + 45 < T || P1 >= T)
            r = V0;
          else if (P1 >= P0 + Lh + Lh / 2)
            r = V0;
          else
            r = std::min(P1 + L, T);
          rule = Done;
          break;
        case B8:
          if (T == 127) {
            rule = B9;
            break;
          }
          if (T > P1 + Ld)
            r = P1 + L;
          else
            r = walk(8 * S100, P0) ? min3(P0 + Ld, V0, T) : std::min(P0 + Ld, V0);
          rule = Done;
          break;
        case B9:
          r = (hp == 0 && n > 2) ? mid : std::min(V0, 127);
          rule = Done;
          break;
        case Done: break;
      }
    }
  }
  /* Kept in range before it becomes a byte, so no large level wraps dark. */
  return static_cast<uint8_t>(std::clamp(r, 16, 116));
}

void AroundPixelValue(const uint8_t* pBuffer, uint32_t* pLong, long W, long p, long y0, long rows) {
  const long Wp = W + 2 * p, win = 2 * p;
  TH_LOG("%s in - loopLine:%d\n", "AroundPixelValue", int(rows));
  /* Integral row j holds the sums of padded rows y0 + 1 .. y0 + j and of
   * padded columns 1 .. x; unsigned arithmetic, so a window's difference is
   * exact even where the totals wrap. */
  memset(pLong, 0, sizeof(uint32_t) * size_t(Wp));
  for (long j = 1; j < rows + win; ++j) {
    const uint8_t* src = pBuffer + (y0 + j) * Wp;
    const uint32_t* up = pLong + (j - 1) * Wp;
    uint32_t* cur = pLong + j * Wp;
    uint32_t run = 0;
    cur[0] = up[0];
    for (long x = 1; x < Wp; ++x) {
      run += src[x];
      cur[x] = up[x] + run;
    }
  }
  /* Means, in place: row i of the result replaces integral row i, which no
   * later row reads. */
  const uint32_t area = uint32_t(win * win);
  for (long i = 0; i < rows; ++i) {
    uint32_t* top = pLong + i * Wp;
    const uint32_t* bot = pLong + (i + win) * Wp;
    for (long x = 0; x < W; ++x) top[x] = (bot[x + win] - top[x + win] - bot[x] + top[x]) / area;
  }
  TH_LOG("%s out\n", "AroundPixelValue");
}

namespace {

/* Dark decisions of the decided range before the clean-up of lone dark
 * pixels, at two sets of local-mean limits: those of the reference level
 * (the limits in use when the edge level is at most that level) and those
 * of the proof level. */
struct DarkCounts {
  const uint8_t *refA, *refB, *proofA, *proofB;
  uint64_t ref = 0, proof = 0;
};

/* The local-mean limits of an edge level: tabA for strong edges, tabB for
 * the other edge classes. */
void LocalMeanLimits(int level, uint8_t* tabA, uint8_t* tabB) {
  const float fA = static_cast<float>((299.0 - level) / 300.0);
  const float fB = static_cast<float>((287.0 - level) / 300.0);
  for (int i = 0; i < 256; ++i) {
    const float a = static_cast<float>(i) * fA, b = static_cast<float>(i) * fB;
    tabA[i] = static_cast<uint8_t>(static_cast<long>(a) & 255);
    tabB[i] = static_cast<uint8_t>(static_cast<long>(b) & 255);
  }
}

void ProcessThresholdFast(ScanEye2Work& w, const uint32_t* pMeans, long y0, long rows, long left, long right,
                          const uint8_t* tabA, const uint8_t* tabB, DarkCounts* counts) {
  const ScanEye2Plan& pl = w.plan;
  const long W = long(pl.W), p = long(pl.p), n = long(pl.n), Wp = long(pl.Wp), TW = long(pl.TW);
  TH_LOG("%s in - length:%d\n", "ProcessThresholdFast", int(W));
  uint8_t* out = w.pGrayOut;
  for (long i = 0; i < rows; ++i) {
    const long y = y0 + i;
    const uint8_t* page = w.pBuffer + (y + p) * Wp + p;
    const uint32_t* lm = pMeans + i * Wp;
    uint8_t* o = out + y * W;
    const uint8_t* reg = w.pRegion + (y / n + p) * TW + p;
    const uint8_t* cls = w.pEdge33 + (y / n + p) * TW + p;
    const long xEnd = std::min(W, right);
    long x = 0;
    for (; x < left && x < W; ++x) o[x] = page[x];
    for (; x < xEnd; ++x) {
      const int S = page[x];
      const uint32_t LM = lm[x];
      const int R = reg[x / n], E = cls[x / n];
      const int lim = R == 0x7F ? 96 : R;
      int v;
      if (R == 0x80 || R == 0xFE) {
        v = S;
      } else if (E == 0xFE || LM > 255) {
        v = R == 0xFF ? 0xFF : (S < lim ? 0x40 : 0xA4);
      } else {
        const int M = E == 0x4D ? tabA[LM] : tabB[LM];
        if (S < M)
          v = 0;
        else if (R == 0xFF)
          v = 0xFF;
        else
          v = S < lim ? 0x20 : 0x81;
        if (counts) {
          const bool byRegion = R != 0xFF && S < lim;
          counts->ref += byRegion || S < (E == 0x4D ? counts->refA[LM] : counts->refB[LM]);
          counts->proof += byRegion || S < (E == 0x4D ? counts->proofA[LM] : counts->proofB[LM]);
        }
      }
      if (counts && v < 0x80 && (R == 0x80 || R == 0xFE || E == 0xFE || LM > 255)) {
        ++counts->ref;
        ++counts->proof;
      }
      o[x] = static_cast<uint8_t>(v);
      /* A dark pixel whose eight neighbours are all light is noise. */
      if (x >= 2 && y >= 2) {
        uint8_t* c = out + (y - 1) * W + (x - 1);
        if (!(*c & 0x80)) {
          bool allLight = true;
          for (int dy = -1; dy <= 1 && allLight; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if ((dx || dy) && !(c[dy * W + dx] & 0x80)) {
                allLight = false;
                break;
              }
          if (allLight) *c = 0xFF;
        }
      }
    }
    for (; x < W; ++x) o[x] = page[x];
  }
  TH_LOG("%s out\n", "ProcessThresholdFast");
}

uint32_t Root(const ScanEye2TextRec* t, int32_t l) {
  while (t[l].root != l) l = t[l].root;
  return uint32_t(l);
}
uint32_t Root(const ScanEye2BlankRec* b, int32_t l) {
  while (b[l].root != l) l = b[l].root;
  return uint32_t(l);
}

}  // namespace

bool ScanEye2LabelComponents(ScanEye2Work& w) {
  const long hw = long(w.plan.hw), hh = long(w.plan.hh), p = long(w.plan.p), TW = long(w.plan.TW);
  const int64_t cap = int64_t(w.tableCap);
  uint8_t* F = w.pFlat;
  const uint8_t* P2 = w.pFlat + hw * hh;
  auto* T = reinterpret_cast<ScanEye2TextRec*>(w.pText);
  auto* B = reinterpret_cast<ScanEye2BlankRec*>(w.pBlank);
  int32_t* lineT = w.pLine;
  int32_t* lineB = w.pBlankLine;
  memset(lineT, 0, sizeof(int32_t) * size_t(hw + 2));
  memset(lineB, 0, sizeof(int32_t) * size_t(hw + 2));
  memset(&T[0], 0, sizeof T[0]);
  memset(&B[0], 0, sizeof B[0]);
  int32_t nextT = 1, nextB = 1;

  for (long r = 0; r < hh; ++r) {
    int32_t aboveLeftT = 0, aboveLeftB = 0;
    for (long c = 0; c < hw; ++c) {
      const uint8_t f = F[r * hw + c];
      const bool blank = f == 0xFE || f == 0x80;
      int32_t* line = blank ? lineB : lineT;
      int32_t* other = blank ? lineT : lineB;
      const int32_t left = line[c], above = line[c + 1], aboveRight = line[c + 2];
      const int32_t aboveLeft = blank ? aboveLeftB : aboveLeftT;
      aboveLeftT = lineT[c + 1];
      aboveLeftB = lineB[c + 1];
      int32_t label = left ? left : above ? above : aboveRight ? aboveRight : aboveLeft;
      if (label == 0) {
        if (blank) {
          if (nextB >= cap) return false;
          label = nextB++;
          B[label] = ScanEye2BlankRec{label, 0, lineT[c + 1]};
        } else {
          if (nextT >= cap) return false;
          label = nextT++;
          T[label] = ScanEye2TextRec{};
          T[label].root = label;
          T[label].th = f;
        }
      } else {
        for (int32_t nb : {left, above, aboveRight, aboveLeft}) {
          if (nb == 0 || nb == label) continue;
          if (blank) {
            const int32_t ra = int32_t(Root(B, label)), rb = int32_t(Root(B, nb));
            if (ra != rb) B[std::max(ra, rb)].root = std::min(ra, rb);
          } else {
            const int32_t ra = int32_t(Root(T, label)), rb = int32_t(Root(T, nb));
            if (ra != rb) {
              const int32_t lo = std::min(ra, rb), hi = std::max(ra, rb);
              T[hi].root = lo;
              T[lo].th = std::min(T[lo].th, T[hi].th);
            }
          }
        }
      }
      int32_t* blood = w.pBlood + 2 * (r * hw + c);
      if (blank) {
        const int32_t root = int32_t(Root(B, label));
        blood[0] = 0;
        blood[1] = root;
        B[root].count++;
      } else {
        const int32_t root = int32_t(Root(T, label));
        blood[0] = root;
        blood[1] = 0;
        T[root].count++;
        if (f < T[root].th) T[root].th = f;
      }
      line[c + 1] = label;
      other[c + 1] = 0;
    }
  }
  if (int64_t(nextT) > int64_t(w.K)) return false;

  /* Blank records: the background is the largest root as first counted. */
  int32_t bg = 0;
  for (int32_t i = 0; i < nextB; ++i) {
    if (B[i].root == i) {
      if (B[i].count > B[bg].count) bg = i;
    } else {
      const int32_t r = int32_t(Root(B, i));
      B[i].root = r;
      B[r].count += B[i].count;
      B[i].count = 0;
    }
  }
  const int32_t bgRoot = int32_t(Root(B, bg));
  uint64_t slot = 0;
  auto giveHist = [&](ScanEye2TextRec& rec) {
    if (rec.hist) return true;
    if (slot >= w.histSlots) return false;
    rec.hist = reinterpret_cast<uint32_t*>(w.pHist + 1024 * slot++);
    memset(rec.hist, 0, 1024);
    return true;
  };
  for (int32_t i = 1; i < nextT; ++i) {
    if (T[i].root == i) {
      if (T[i].count > 36 && !giveHist(T[i])) return false;
    } else {
      const int32_t r = int32_t(Root(T, i));
      T[i].root = r;
      T[r].count += T[i].count;
      T[i].count = 0;
      if (T[r].count > 36 && !giveHist(T[r])) return false;
    }
    if (i < nextB) {
      const int32_t ri = int32_t(Root(B, i));
      if (ri != bgRoot && B[i].above != 0) {
        const int32_t R = int32_t(Root(T, B[i].above));
        if (T[R].hole != 0) B[i].count += B[T[R].hole].count;
        T[R].hole = ri;
      }
    }
  }
  for (long k = 0; k < hw * hh; ++k) {
    const int32_t l = w.pBlood[2 * k];
    if (l != 0 && T[l].count > 36 && T[l].hist) T[l].hist[P2[k]]++;
  }
  for (int32_t i = 1; i < nextT; ++i)
    if (T[i].hist) T[i].th = ComponentThreshold(T[i].hist, T[i].count, T[i].th, B[T[i].hole].count);

  for (long r = 0; r < hh; ++r)
    for (long c = 0; c < hw; ++c) {
      const int32_t l = w.pBlood[2 * (r * hw + c)];
      const uint8_t f = F[r * hw + c];
      const uint8_t v = l != 0 ? T[Root(T, l)].th : (f == 0x80 ? 0x80 : 0xFF);
      uint8_t* q = w.pRegion + (p + 2 * r) * TW + p + 2 * c;
      q[0] = q[1] = q[TW] = q[TW + 1] = v;
    }
  return true;
}

long ScanEye2RegionMethod(ScanEye2Work& w, uint8_t* pDes, NIDATA* pNi, long lFlag, const int* nPeakLevel,
                          const int* nPeakEnd, uint8_t absBlack, uint8_t foreMean, const int64_t* pRect) {
  const ScanEye2Plan& pl = w.plan;
  const long W = long(pl.W), H = long(pl.H), p = long(pl.p), n = long(pl.n), Wp = long(pl.Wp);
  const long TW = long(pl.TW), TH = long(pl.TH), hw = long(pl.hw), hh = long(pl.hh);
  const long left = long(pRect[0]), top = long(pRect[1]), right = long(pRect[2]), bottom = long(pRect[3]);

  /* 1. Regions. */
  if (int32_t(lFlag) < 0) {
    memset(w.pRegion, 0xFF, size_t(TW) * size_t(TH));
  } else {
    BackgroundSeparation(w.pFlat + hw * hh, w.pFlat, w.pThumbnail, TW, pNi, int(n), nPeakLevel, nPeakEnd, int(p),
                         absBlack, hw, hh);
    TH_LOG("Background Separation, absBlack=%d\n", absBlack);
    bool labelled = false;
    if (w.K > 0) {
      CloseBlankCells(w.pFlat, w.pGrayOut, hw, hh);
      TH_LOG("pBlood\n");
      labelled = ScanEye2LabelComponents(w);
    }
    if (!labelled) {
      const int64_t half[4] = {(left / n) >> 1, (top / n) >> 1, (right / n) >> 1, (bottom / n) >> 1};
      if (FlatColor(w.pFlat, w.pGrayOut, w.pRegion, w.pEdge33, w.pThumbnail, pNi->InImage.BackgroundColor, half,
                    TW, TH, int(p), nPeakEnd) != 0)
        return ERR_LOWMEMORY;
    }
  }

  /* 2. Edge-neighbour codes. */
  if (n < 4) MarkEdgeNeighbours(w.pEdge33, w.pGrayOut, TW, TH);

  /* 3. Result plane. */
  uint8_t* out = w.pGrayOut;
  for (long y = 0; y < std::min(top, H); ++y) memcpy(out + y * W, w.pBuffer + (y + p) * Wp + p, size_t(W));
  uint8_t tabA[256], tabB[256], refA[256], refB[256], proofA[256], proofB[256];
  LocalMeanLimits(nEdgeLevel, tabA, tabB);
  LocalMeanLimits(std::min(nEdgeLevel, kScanEye2FaintRefLevel), refA, refB);
  LocalMeanLimits(std::min(nEdgeLevel, kScanEye2FaintProofLevel), proofA, proofB);
  const uint64_t longBytes = uint64_t(w.end - w.pLong);
  const int64_t R = int64_t(longBytes / uint64_t(Wp));
  const int64_t k = (R / 4 - 2 * p - 1) / n;
  if (k < 1) return ERR_MEMORYTEST;
  const long loopLine = long(n * k);
  uint32_t* lg = reinterpret_cast<uint32_t*>(w.pLong);
  auto decide = [&](const uint8_t* limA, const uint8_t* limB, DarkCounts* counts) {
    for (long y0 = top; y0 < bottom; y0 += loopLine) {
      const long rows = std::min(loopLine, bottom - y0);
      AroundPixelValue(w.pBuffer, lg, W, p, y0, rows);
      ProcessThresholdFast(w, lg, y0, rows, left, right, limA, limB, counts);
    }
  };
  DarkCounts dark{refA, refB, proofA, proofB};
  decide(tabA, tabB, &dark);
  /* Faint print. Ink lighter than the middle of the range is paper to the
   * separation (every cell above 128 is), so such a page has no text
   * component and its pixels turn dark only below the local-mean limit
   * (component thresholds stay at 116 or below in any case). The limit lies
   * (1 + L) / 300 of the local mean below it, 7 % at the product's level
   * 20, which is below nearly every pixel of ink only a few percent darker
   * than its surroundings (pale, worn print on white newsprint): such a page
   * came out white and the call reported success. When the limits of level
   * 20 (of the edge level, when lower) keep next to nothing of the range
   * (under 1/64 of it) while the limits of level 12, the level of faint
   * pages, make four times as much dark and at least 1/64 of the range,
   * the page has ink those limits lose, and the range is decided again at
   * the limits of level 4. On noisy paper the limits of level 12 take some
   * noise for dark, but those of level 20 then take a good part of it too,
   * so noise alone does not set this off. Every other page keeps the
   * decision above. */
  const long cols = std::max(0L, std::min(W, right) - std::max(0L, left));
  const long lines = std::max(0L, std::min(H, bottom) - std::max(0L, top));
  const uint64_t area = uint64_t(cols) * uint64_t(lines);
  if (64 * dark.ref < area && dark.proof >= 4 * dark.ref && 64 * dark.proof >= area) {
    const int faintLevel = std::min(nEdgeLevel, kScanEye2FaintLevel);
    uint8_t faintA[256], faintB[256];
    LocalMeanLimits(faintLevel, faintA, faintB);
    TH_LOG("%s - faint print: limits of level %d\n", "ProcessThresholdFast", faintLevel);
    decide(faintA, faintB, nullptr);
  }
  for (long y = std::max(bottom, 0L); y < H; ++y) memcpy(out + y * W, w.pBuffer + (y + p) * Wp + p, size_t(W));

  /* 4. Packing. */
  pNi->InImage.Pixel = uint32_t(W);
  pNi->InImage.Line = uint32_t(H);
  TH_LOG("####################################### process gray result (std dev occupied)\n");
  pNi->OutImage.ImageHeight = uint32_t(H);
  const int threshold = foreMean <= 64 ? 65 : std::min<int>(foreMean, 128);
  if (pNi->OutImage.OutMode & 1) {
    GraySubArea2BW(pDes, out, H, W, pNi->OutImage.BW.BytesPerLine, threshold, pNi->InImage.BackgroundColor, 0, 0);
    pNi->OutImage.ImageWidth = 8u * pNi->OutImage.BW.BytesPerLine;
  } else {
    pNi->OutImage.ImageWidth = uint32_t(W);
  }
  return 0;
}
