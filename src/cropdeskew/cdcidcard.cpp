/*
 * cdcidcard.cpp - national identity card, front or rear
 *
 *   cdcTaiwanIDCard             card-sized colour image -> front, rear or none
 *   cdcCheckTaiwanIDCardRear    rear: black print structure, bands counted
 *   cdcCheckTaiwanIDCardFront   front: red print structure, bands weighed
 *   cdcGetDataLine              +1/-1 votes of a band of lines
 *   cdcGetIDCardTemplate        the five templates and acceptance sums
 *
 * Both checks read bands of w = 0.04 inch lines parallel to a card edge,
 * vote +1 for a marked and -1 for an unmarked pixel per position along the
 * band, and correlate the votes with a template laid along the card's long
 * side, at offsets within the card's margin. A card turned by 180 degrees
 * reads the same because the far edge is read backwards; a portrait card
 * is read along its columns. Where the card lies is measured from the
 * per-column and per-row counts of coloured cells: the tinted card stands
 * out from the neutral backing as a long run of columns (rows) whose count
 * is high.
 *
 * Fine rules of the front check (its own):
 *  - It reads the red-print mark 0x10 that the recogniser sets in the
 *    pattern mask (the recogniser's dilation and erosion keep that bit);
 *    no step sets 0x40 there, which the check would otherwise look for.
 *  - Directions: a landscape card from the top edge (read left to right)
 *    and then from the bottom edge (read right to left); a portrait card
 *    from the right edge (read top to bottom) and then from the left edge
 *    (read bottom to top): the same card turned by 90 degrees either way.
 *  - Per direction, every band from distance w - 1 inward to the middle of
 *    the card is correlated with F1 at offsets -V .. V + L - 1. A running
 *    threshold starts at F1's acceptance sum; every correlation reaching it
 *    is accepted, weighs its offset and band distance into correlation-
 *    weighted means, and raises the threshold to itself.
 *  - F2 and F3 are anchored on the same card edge as F1 (they share its
 *    offset): each must reach its acceptance sum in some band of the same
 *    direction at an offset within 0.08 inch of F1's mean offset. Their
 *    own running thresholds and means work the same way.
 *  - With all three found, the card's extent comes from the coloured-cell
 *    counts exactly as for the rear; where that run search fails along the
 *    band axis, the card spans the template length from F1's mean offset.
 *    A failing search across the band axis means no card.
 */
#include "cropdeskew/cdcidcard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcfixedsize.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcresize.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

const char kUnit[] = "CDCDocProcess";

inline int Out(const char* fn, int r) {
  CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", r);
  return r;
}

inline int R(double t, int res) { return static_cast<int>(t * res + 0.5); }

struct Range {
  double a, b;
  int v;
};

const Range kF1[] = {{0.1, 0.34, -1}, {0.34, 0.58, 4}, {0.58, 1.06, -1}, {1.06, 1.4, 1}, {1.4, 2.02, -1}};
const Range kF2[] = {{0.1, 0.58, 4}, {0.58, 1.06, -1}, {1.4, 2.02, -1}};
const Range kF3[] = {{0.2, 2.2, -1}, {2.2, 2.9, 2}};
const Range kRA[] = {{0.1, 0.26, -1}, {0.26, 1.87, 2}, {1.87, 2.06, -4}, {2.06, 2.8, 2}};
const Range kRB[] = {{0.1, 0.26, -1}, {0.26, 1.87, 2}, {1.87, 2.8, -4}};

/* Reading direction of a band: base pixel, step along, step inward. */
enum Dir { kBottomLR, kTopRL, kLeftTB, kRightBT, kTopLR, kBottomRL, kRightTB, kLeftBT };

struct Plane {
  const uint8_t* p;
  int W, H;
  long S;
};

struct View {
  const uint8_t* base;
  long along, inward;
  int len, across;
};

View MakeView(const Plane& pl, Dir d) {
  const uint8_t* tl = pl.p;
  const uint8_t* tr = pl.p + (pl.W - 1);
  const uint8_t* bl = pl.p + int64_t(pl.H - 1) * pl.S;
  const uint8_t* br = bl + (pl.W - 1);
  switch (d) {
    case kBottomLR: return {bl, 1, -pl.S, pl.W, pl.H};
    case kTopRL: return {tr, -1, pl.S, pl.W, pl.H};
    case kTopLR: return {tl, 1, pl.S, pl.W, pl.H};
    case kBottomRL: return {br, -1, -pl.S, pl.W, pl.H};
    case kLeftTB: return {tl, pl.S, 1, pl.H, pl.W};
    case kRightBT: return {br, -pl.S, -1, pl.H, pl.W};
    case kRightTB: return {tr, pl.S, -1, pl.H, pl.W};
    case kLeftBT: return {bl, -pl.S, 1, pl.H, pl.W};
  }
  return {tl, 1, pl.S, pl.W, pl.H};
}

/* Votes of the band at distance d (lines d - w + 1 .. d); false when the
 * band does not lie inside the plane. */
bool BandVotes(const View& v, int d, int w, uint8_t mask, std::vector<int>* votes) {
  votes->assign(size_t(v.len), 0);
  if (d - w + 1 < 0 || d >= v.across) return false;
  return cdcGetDataLine(votes->data(), v.len, v.base, d - w + 1, v.len, w, v.along, v.inward, mask) == 1;
}

int64_t Correlate(const std::vector<int>& votes, const std::vector<int>& t, int o) {
  int64_t s = 0;
  const int n = static_cast<int>(t.size()), len = static_cast<int>(votes.size());
  for (int l = std::max(0, -o); l < n && o + l < len; ++l) s += int64_t(votes[size_t(o + l)]) * t[size_t(l)];
  return s;
}

/* First offset in [lo, hi] whose correlation reaches acc, or INT32_MIN. */
int FirstMatch(const std::vector<int>& votes, const std::vector<int>& t, int lo, int hi, int64_t acc) {
  for (int o = lo; o <= hi; ++o)
    if (Correlate(votes, t, o) >= acc) return o;
  return INT32_MIN;
}

/* Run search on a count array from its start (forward) or its end: the
 * first entry above hi of the first run of entries above lo that holds one
 * and is longer than t, starting within the margin. -1 when none. */
int RunEnd(const int* cnt, int len, int lo, int hi, int t, int margin, bool forward) {
  int i = 0;
  auto at = [&](int k) { return cnt[forward ? k : len - 1 - k]; };
  while (i < len && i <= margin) {
    if (at(i) <= lo) {
      ++i;
      continue;
    }
    const int a = i;
    int firstHi = -1;
    while (i < len && at(i) > lo) {
      if (firstHi < 0 && at(i) > hi) firstHi = i;
      ++i;
    }
    if (i - a > t && firstHi >= 0 && firstHi <= margin) return forward ? firstHi : len - 1 - firstHi;
  }
  return -1;
}

struct CardArgs {
  int landscape, W, H;
  long S;
  int res;
  const uint8_t* pattern;
  const int *colColor, *rowColor;
  uint8_t mask;
  int band, szX, szY, mX, mY;
};

/* Card extent from the coloured-cell counts; false when a run is missing. */
bool Extent(const CardArgs& a, int V, int U, int* X, int* Y, int* SX, int* SY) {
  const int r = a.res, t = R(0.08, r);
  const int mV = V + t, mU = U + t;
  const int hiA = R(1.2, r), loA = R(0.8, r), hiB = R(0.9, r), loB = R(0.5, r);
  int x0, x1, y0, y1;
  if (a.landscape) {
    x0 = RunEnd(a.colColor, a.W, loA, hiA, t, mV, true);
    x1 = RunEnd(a.colColor, a.W, loA, hiA, t, mV, false);
    if (x0 < 0 || x1 < 0) return false;
    y0 = RunEnd(a.rowColor, a.H, loB, hiB, t, mU, true);
    y1 = RunEnd(a.rowColor, a.H, loB, hiB, t, mU, false);
  } else {
    y0 = RunEnd(a.rowColor, a.H, loA, hiA, t, mV, true);
    y1 = RunEnd(a.rowColor, a.H, loA, hiA, t, mV, false);
    if (y0 < 0 || y1 < 0) return false;
    x0 = RunEnd(a.colColor, a.W, loB, hiB, t, mU, true);
    x1 = RunEnd(a.colColor, a.W, loB, hiB, t, mU, false);
  }
  if (x0 < 0 || x1 < 0 || y0 < 0 || y1 < 0 || x1 < x0 || y1 < y0) return false;
  *X = x0, *Y = y0, *SX = x1 - x0 + 1, *SY = y1 - y0 + 1;
  return true;
}

int CheckArgs(const char* fn, const uint8_t* pattern, const int* a1, const int* a2, const int* a3, const int* a4,
              const int* f, const int* x, const int* y, const int* sx, const int* sy, int W, int H, int S, int res,
              int szX, int szY, int mX, int mY) {
  if (!pattern || !a1 || !a2 || !a3 || !a4 || !f || !x || !y || !sx || !sy || W < 1 || H < 1 || S < W || szX < 1 ||
      szY < 1) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (res < 50 || szX < R(0.8, res) || szY < R(0.8, res) || mX < 0 || mY < 0) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
    return -4;
  }
  return 1;
}

void LogOut(const char* fn, int found, int x, int y, int sx, int sy) {
  CDC_LOG_AS(kUnit, 5, fn, "Out: nIsIDCard=%d\n", found);
  CDC_LOG_AS(kUnit, 5, fn, "Out: X=%d\n", x);
  CDC_LOG_AS(kUnit, 5, fn, "Out: Y=%d\n", y);
  CDC_LOG_AS(kUnit, 5, fn, "Out: SizeX=%d\n", sx);
  CDC_LOG_AS(kUnit, 5, fn, "Out: SizeY=%d\n", sy);
}

}  // namespace

int cdcGetIDCardTemplate(int nIndex, int nRes, int nBand, int* pnTemplate, int nLen) {
  if (!pnTemplate || nLen < 1 || nRes < 1 || nIndex < 0 || nIndex > 4) return -2;
  const Range* ranges;
  int count;
  double share;
  switch (nIndex) {
    case CDC_IDCARD_F1: ranges = kF1, count = 5, share = 0.75; break;
    case CDC_IDCARD_F2: ranges = kF2, count = 3, share = 0.55; break;
    case CDC_IDCARD_F3: ranges = kF3, count = 2, share = 0.55; break;
    case CDC_IDCARD_RA: ranges = kRA, count = 4, share = 0.7; break;
    default: ranges = kRB, count = 3, share = 0.7; break;
  }
  memset(pnTemplate, 0, sizeof(int) * size_t(nLen));
  int64_t sumAbs = 0;
  for (int k = 0; k < count; ++k)
    for (int l = R(ranges[k].a, nRes); l < R(ranges[k].b, nRes) && l < nLen; ++l) pnTemplate[l] = ranges[k].v;
  for (int l = 0; l < nLen; ++l) sumAbs += std::abs(pnTemplate[l]);
  const int w = std::max(1, nBand);
  return static_cast<int>(share * w * static_cast<double>(sumAbs) + 0.5);
}

int cdcGetDataLine(int* pnVotes, int nCount, const uint8_t* pbyPlane, int nFirstLine, int nLineLength, int nLines,
                   long lPixelStep, long lLineStep, uint8_t byMask) {
  if (!pnVotes || !pbyPlane) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (nCount <= 0 || nLines <= 0 || nLineLength <= 0) return 1;
  const int n = std::min(nCount, nLineLength);
  for (int k = 0; k < nLines; ++k) {
    const uint8_t* line = pbyPlane + (int64_t(nFirstLine) + k) * lLineStep;
    for (int j = 0; j < n; ++j) pnVotes[j] += (line[int64_t(j) * lPixelStep] & byMask) ? 1 : -1;
  }
  return 1;
}

int cdcCheckTaiwanIDCardRear(double dCardX, double dCardY, double dMarginX, double dMarginY, int nLandscape, int nWidth,
                             int nHeight, int nStride, int nRes, const uint8_t* pbyPattern, const uint8_t* pbyEdge,
                             const uint8_t* pbyChroma, const int* pnColEdge, const int* pnRowEdge,
                             const int* pnColColor, const int* pnRowColor, uint8_t byMask, uint8_t byEdgeBit,
                             int nBand, int nSzX, int nSzY, int nMX, int nMY, int* pnFound, int* pnX, int* pnY,
                             int* pnSizeX, int* pnSizeY) {
  (void)dCardX, (void)dCardY, (void)dMarginX, (void)dMarginY, (void)pbyEdge, (void)pbyChroma, (void)byEdgeBit;
  static const char fn[] = "cdcCheckTaiwanIDCardRear";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  const int chk = CheckArgs(fn, pbyPattern, pnColEdge, pnRowEdge, pnColColor, pnRowColor, pnFound, pnX, pnY, pnSizeX,
                            pnSizeY, nWidth, nHeight, nStride, nRes, nSzX, nSzY, nMX, nMY);
  if (chk < 1) return Out(fn, chk);
  const int r = nRes;
  const int w = std::max(1, R(0.04, r)), s = std::max(1, R(0.02, r)), L = R(0.12, r);
  (void)nBand;
  const int n = nLandscape ? nSzX : nSzY;
  const int V = nLandscape ? nMX : nMY, U = nLandscape ? nMY : nMX;
  std::vector<int> RA(static_cast<size_t>(n)), RB(static_cast<size_t>(n)), votes;
  const int accA = cdcGetIDCardTemplate(CDC_IDCARD_RA, r, w, RA.data(), n);
  const int accB = cdcGetIDCardTemplate(CDC_IDCARD_RB, r, w, RB.data(), n);
  const int dist1 = L, need1 = static_cast<int>(0.4 * L + 0.5) / s;
  const int dist2 = R(0.18, r), need2 = static_cast<int>(0.65 * L + 0.5) / s, lim2 = R(0.28, r) + U;
  const Plane pl = {pbyPattern, nWidth, nHeight, nStride};
  const Dir dirs[2] = {nLandscape ? kBottomLR : kLeftTB, nLandscape ? kTopRL : kRightBT};
  *pnFound = 0, *pnX = 0, *pnY = 0, *pnSizeX = nWidth, *pnSizeY = nHeight;
  /* Bands counted from dist inward, s lines apart, until need match. */
  auto phase = [&](const View& v, const std::vector<int>& t, int64_t acc, int dist, int need, int limit) {
    int c = s, d = dist, count = 0;
    for (;;) {
      if (BandVotes(v, d, w, byMask, &votes) && FirstMatch(votes, t, -V, V + L - 1, acc) != INT32_MIN) ++count;
      if (count >= need) return true;
      if (c >= limit) return false;
      c += s, d += s;
    }
  };
  for (Dir d : dirs) {
    const View v = MakeView(pl, d);
    if (!phase(v, RA, accA, dist1, need1, L + U)) continue;
    if (!phase(v, RB, accB, dist2, need2, lim2)) continue;
    CardArgs a = {nLandscape, nWidth, nHeight, nStride, r, pbyPattern, pnColColor, pnRowColor, byMask, w,
                  nSzX, nSzY, nMX, nMY};
    int X, Y, SX, SY;
    if (Extent(a, V, U, &X, &Y, &SX, &SY)) *pnFound = 1, *pnX = X, *pnY = Y, *pnSizeX = SX, *pnSizeY = SY;
    break;
  }
  LogOut(fn, *pnFound, *pnX, *pnY, *pnSizeX, *pnSizeY);
  return Out(fn, 1);
}

int cdcCheckTaiwanIDCardFront(double dCardX, double dCardY, double dMarginX, double dMarginY, int nLandscape,
                              int nWidth, int nHeight, int nStride, int nRes, const uint8_t* pbyPattern,
                              const uint8_t* pbyEdge, const uint8_t* pbyChroma, const int* pnColEdge,
                              const int* pnRowEdge, const int* pnColColor, const int* pnRowColor, uint8_t byMask,
                              uint8_t byEdgeBit, int nBand, int nSzX, int nSzY, int nMX, int nMY, int* pnFound,
                              int* pnX, int* pnY, int* pnSizeX, int* pnSizeY) {
  (void)dCardX, (void)dCardY, (void)dMarginX, (void)dMarginY, (void)pbyEdge, (void)pbyChroma, (void)byEdgeBit;
  (void)nBand;
  static const char fn[] = "cdcCheckTaiwanIDCardFront";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  const int chk = CheckArgs(fn, pbyPattern, pnColEdge, pnRowEdge, pnColColor, pnRowColor, pnFound, pnX, pnY, pnSizeX,
                            pnSizeY, nWidth, nHeight, nStride, nRes, nSzX, nSzY, nMX, nMY);
  if (chk < 1) return Out(fn, chk);
  const int r = nRes;
  const int w = std::max(1, R(0.04, r)), L = R(0.12, r), near = R(0.08, r);
  const int n = nLandscape ? nSzX : nSzY, across = nLandscape ? nSzY : nSzX;
  const int V = nLandscape ? nMX : nMY, U = nLandscape ? nMY : nMX;
  std::vector<int> T[3];
  int64_t acc[3];
  for (int k = 0; k < 3; ++k) {
    T[k].resize(size_t(n));
    acc[k] = cdcGetIDCardTemplate(CDC_IDCARD_F1 + k, r, w, T[k].data(), n);
  }
  const Plane pl = {pbyPattern, nWidth, nHeight, nStride};
  const Dir dirs[2] = {nLandscape ? kTopLR : kRightTB, nLandscape ? kBottomRL : kLeftBT};
  *pnFound = 0, *pnX = 0, *pnY = 0, *pnSizeX = nWidth, *pnSizeY = nHeight;
  std::vector<int> votes;
  for (Dir d : dirs) {
    const View v = MakeView(pl, d);
    const int lastBand = std::min(v.across - 1, U + across / 2);
    /* Weighted mean offset of template k over offsets [lo, hi]. */
    auto weigh = [&](int k, int lo, int hi, double* meanO) {
      int64_t thr = acc[k];
      double sw = 0, so = 0;
      for (int dist = w - 1; dist <= lastBand; ++dist) {
        if (!BandVotes(v, dist, w, byMask, &votes)) continue;
        for (int o = lo; o <= hi; ++o) {
          const int64_t c = Correlate(votes, T[k], o);
          if (c < thr || c <= 0) continue;
          sw += double(c), so += double(c) * o;
          thr = c;
        }
      }
      if (sw <= 0) return false;
      *meanO = so / sw;
      return true;
    };
    double o1 = 0, o2 = 0, o3 = 0;
    if (!weigh(0, -V, V + L - 1, &o1)) continue;
    const int c1 = static_cast<int>(o1 + (o1 >= 0 ? 0.5 : -0.5));
    if (!weigh(1, c1 - near, c1 + near, &o2) || !weigh(2, c1 - near, c1 + near, &o3)) continue;
    CardArgs a = {nLandscape, nWidth, nHeight, nStride, r, pbyPattern, pnColColor, pnRowColor, byMask, w,
                  nSzX, nSzY, nMX, nMY};
    int X, Y, SX, SY;
    if (!Extent(a, V, U, &X, &Y, &SX, &SY)) {
      /* Along the band the template's own offset can stand in. */
      const int t = R(0.08, r);
      const int start = (d == kTopLR || d == kRightTB) ? c1 : v.len - c1 - n;
      int b0, b1;
      if (nLandscape) {
        b0 = RunEnd(pnRowColor, nHeight, R(0.5, r), R(0.9, r), t, U + t, true);
        b1 = RunEnd(pnRowColor, nHeight, R(0.5, r), R(0.9, r), t, U + t, false);
      } else {
        b0 = RunEnd(pnColColor, nWidth, R(0.5, r), R(0.9, r), t, U + t, true);
        b1 = RunEnd(pnColColor, nWidth, R(0.5, r), R(0.9, r), t, U + t, false);
      }
      if (b0 < 0 || b1 < b0) break;
      const int s0 = std::max(0, start), s1 = std::min(v.len, start + n);
      if (s1 <= s0) break;
      if (nLandscape)
        X = s0, SX = s1 - s0, Y = b0, SY = b1 - b0 + 1;
      else
        Y = s0, SY = s1 - s0, X = b0, SX = b1 - b0 + 1;
    }
    *pnFound = 1, *pnX = X, *pnY = Y, *pnSizeX = SX, *pnSizeY = SY;
    break;
  }
  LogOut(fn, *pnFound, *pnX, *pnY, *pnSizeX, *pnSizeY);
  return Out(fn, 1);
}

int cdcTaiwanIDCard(const uint8_t* pSrc, int nChannels, int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine,
                    int nXRes, int nYRes, int nWithBorder, int* pnDoGetDoc, int* pnDocType, int* pnX, int* pnY,
                    int* pnSizeX, int* pnSizeY) {
  static const char fn[] = "cdcTaiwanIDCard";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  int doGet = 0, type = 0, X = 0, Y = 0, SX = nWidth, SY = nHeight;
  auto finish = [&](int r) {
    if (r != 1 || !doGet) doGet = 0, type = 0, X = 0, Y = 0, SX = nWidth, SY = nHeight;
    if (pnDoGetDoc) {
      *pnDoGetDoc = doGet;
      CDC_LOG_AS(kUnit, 5, fn, "Out: DoGetDoc=%d\n", doGet);
    }
    if (pnDocType) {
      *pnDocType = type;
      CDC_LOG_AS(kUnit, 5, fn, "Out: DocType=%d\n", type);
    }
    if (pnX) {
      *pnX = X;
      CDC_LOG_AS(kUnit, 5, fn, "Out: X=%d\n", X);
    }
    if (pnY) {
      *pnY = Y;
      CDC_LOG_AS(kUnit, 5, fn, "Out: Y=%d\n", Y);
    }
    if (pnSizeX) {
      *pnSizeX = SX;
      CDC_LOG_AS(kUnit, 5, fn, "Out: SizeX=%d\n", SX);
    }
    if (pnSizeY) {
      *pnSizeY = SY;
      CDC_LOG_AS(kUnit, 5, fn, "Out: SizeY=%d\n", SY);
    }
    return Out(fn, r);
  };
  if (nChannelSeq < 1 || nChannelSeq > 5 || (nChannels != 3 && nChannels != 4) ||
      (nChannels == 3 && nChannelSeq == 5)) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Wrong parameters.\n");
    return finish(106);
  }
  if (!pSrc || !pnDoGetDoc || !pnDocType || !pnX || !pnY || !pnSizeX || !pnSizeY || nWidth < 1 || nHeight < 1 ||
      int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return finish(-2);
  }
  if (nXRes < 50 || nYRes < 50) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
    return finish(-4);
  }
  double dl = 0, ds = 0, ml = 0, ms = 0;
  int r = cdcGetLFSDocSize(1, nullptr, &dl, &ds, &ml, &ms, 0, 0, 0, 0);
  if (r < 1) return finish(r);
  const int landscape = nWidth >= nHeight ? 1 : 0;
  const double cardX = landscape ? dl : ds, cardY = landscape ? ds : dl;
  const double marX = landscape ? ml : ms, marY = landscape ? ms : ml;
  const int B = nWithBorder ? 10 : 4;
  const int szX = R(cardX, 100), szY = R(cardY, 100), mX = R(marX, 100) + B, mY = R(marY, 100) + B;
  const float fx = static_cast<float>(nXRes) / 100, fy = static_cast<float>(nYRes) / 100;
  int sW = 0, sH = 0, sH2 = 0, carried = 0;
  r = cdcGetResizeInfo(nWidth, nHeight, 0, 0, &sW, &sH, &sH2, &carried, fx, fy);
  if (r < 1) return finish(r);
  if (!(szX - 4 <= sW && (mX < 1 || sW < szX + 2 * (mX + 10)) && szY - 4 <= sH &&
        (mY < 1 || sH < szY + 2 * (mY + 10)))) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Not a card-sized image.\n");
    return finish(106);
  }
  const int P = ((R(marX + marY, 100) + 15) & ~7) + 4;
  const int64_t S = int64_t(sW) + 2 * P, rows = int64_t(sH) + 2 * P, plane = S * rows;
  OvBuffer<uint8_t> images(static_cast<uint8_t*>(cdcAllocInternal(nullptr, uint64_t(5 * plane))));
  if (!images) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(5 * plane));
    return finish(-9);
  }
  memset(images.get(), 0, size_t(5 * plane));
  uint8_t* rgb = images.get() + P * 3 * S + 3 * P;
  uint8_t* lum = images.get() + 3 * plane + P * S + P;
  uint8_t* chr = lum + plane;
  CDC_LOG_AS(kUnit, 5, fn, "pScaledImageRGB=%p\n", (void*)rgb);
  CDC_LOG_AS(kUnit, 5, fn, "pScaledImageLum=%p\n", (void*)lum);
  CDC_LOG_AS(kUnit, 5, fn, "pScaledImageChr=%p\n", (void*)chr);
  OvBuffer<uint8_t> masks(static_cast<uint8_t*>(cdcAllocInternal(nullptr, uint64_t(3 * plane))));
  if (!masks) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(3 * plane));
    return finish(-9);
  }
  memset(masks.get(), 0, size_t(3 * plane));
  uint8_t* edge = masks.get() + P * S + P;
  uint8_t* src = edge + plane;
  uint8_t* ptn = src + plane;
  CDC_LOG_AS(kUnit, 5, fn, "pEdgeImage=%p\n", (void*)edge);
  CDC_LOG_AS(kUnit, 5, fn, "pPtnSrcImage=%p\n", (void*)src);
  CDC_LOG_AS(kUnit, 5, fn, "pPtnImage=%p\n", (void*)ptn);
  const uint64_t projCount = uint64_t(szX) + 2 * uint64_t(sW) + 2 * uint64_t(sH) + szY + 4 * uint64_t(P);
  OvBuffer<int64_t> projMem(static_cast<int64_t*>(cdcAllocInternal(nullptr, projCount * 8)));
  if (!projMem) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(projCount * 8));
    return finish(-9);
  }
  memset(projMem.get(), 0, size_t(projCount * 8));
  int* colEdge = reinterpret_cast<int*>(projMem.get());
  int* rowEdge = colEdge + sW;
  int* colColor = rowEdge + sH;
  int* rowColor = colColor + sW;

  const int iS = static_cast<int>(S);
  r = cdcResizeRGB(pSrc, nullptr, rgb, 8, nChannels, nChannelSeq, nWidth, nHeight, fx, fy, nBytesPerLine, sW, sH,
                   3 * iS, 100);
  if (r < 1) return finish(r);
  r = cdcResizeFromTwoInputs(1, nullptr, pSrc, nullptr, lum, lum, chr, nullptr, fx, fy, 0, nullptr, nullptr, nullptr,
                             nullptr, 0, 0, 8, nChannels, nChannelSeq, nWidth, 0, nHeight, nBytesPerLine, sW, sH, iS,
                             100);
  if (r < 1) return finish(r);
  DebugSaveImage(7, rgb, sW, sH, 3 * iS, 4, 100, 100, "OVCDC_IDCard_ScaledImageRGB.tif");
  DebugSaveImage(7, lum, sW, sH, iS, 2, 100, 100, "OVCDC_IDCard_ScaledImageLum.tif");
  DebugSaveImage(7, chr, sW, sH, iS, 2, 100, 100, "OVCDC_IDCard_ScaledImageChr.tif");

  r = cdcGetDocEdges(0, 1, 0, 0, lum, sW, sH, iS, edge, sW, sH, iS, 0, 0, 12, 12, 0, 0, 0, nullptr, nullptr);
  if (r != 1) return finish(r);
  int held = 0;
  const int chrTh = (cdcGetIDCardResult(&held) && held <= 63) ? 6 : 9;
  r = cdcGetDocEdgesChrominance(chr, sW, sH, iS, edge, sW, sH, iS, chrTh);
  if (r != 1) return finish(r);
  DebugSaveImage(7, edge, sW, sH, iS, 2, 100, 100, "OVCDC_IDCard_edge.tif");

  /* Projections: strong edges once, coloured cells within two cells across. */
  for (int y = 0; y < sH; ++y)
    for (int x = 0; x < sW; ++x) {
      const uint8_t* e = edge + int64_t(y) * S + x;
      if (*e & 0x40) ++colEdge[x], ++rowEdge[y];
      bool col = false, row = false;
      for (int d = -2; d <= 2 && !col; ++d)
        if (y + d >= 0 && y + d < sH) col = (e[int64_t(d) * S] & 0x10) != 0;
      for (int d = -2; d <= 2 && !row; ++d)
        if (x + d >= 0 && x + d < sW) row = (e[d] & 0x10) != 0;
      colColor[x] += col;
      rowColor[y] += row;
    }

  int found = 0, cx = 0, cy = 0, csx = 0, csy = 0;
  /* Front: red print. */
  r = cdcGetRGBChEdges(rgb, ptn, 3, sW, sH, 3 * iS, iS, 1, 0x10, 80, 0, 255);
  if (r == 1) r = cdcDilateMask(ptn, ptn, sW, sH, iS, iS, 0x10, 5);
  if (r == 1) r = cdcErodeMask(ptn, ptn, sW, sH, iS, iS, 0x10, 4);
  if (r != 1) return finish(r);
  DebugSaveImage(7, ptn, sW, sH, iS, 2, 100, 100, "OVCDC_IDCard_FrontPattern.tif");
  r = cdcCheckTaiwanIDCardFront(cardX, cardY, marX, marY, landscape, sW, sH, iS, 100, ptn, edge, chr, colEdge,
                                rowEdge, colColor, rowColor, 0x10, 0x10, 4, szX, szY, mX, mY, &found, &cx, &cy, &csx,
                                &csy);
  if (r < 1) return finish(r);
  if (found) {
    type = 1;
  } else {
    /* Rear: black print inside the card's printed region. */
    memset(masks.get() + plane, 0, size_t(2 * plane));
    r = cdcGetRGBChEdges(rgb, src, 3, sW, sH, 3 * iS, iS, 0, 0x40, 60, 0, 56);
    if (r != 1) return finish(r);
    for (int y = 0; y < sH; ++y)
      for (int x = 0; x < sW; ++x) src[int64_t(y) * S + x] = (src[int64_t(y) * S + x] & 0x40) ? 0 : 0x40;
    r = cdcErodeMask(src, ptn, sW, sH, iS, iS, 0x40, 1);
    if (r == 1) r = cdcRemoveImageBorder(ptn, ptn, sW, sH, iS, iS, 0x40, 0);
    if (r == 1) r = cdcGetRGBChEdges(rgb, ptn, 3, sW, sH, 3 * iS, iS, 2, 0x40, 36, 0, 255);
    if (r == 1) r = cdcDilateMask(ptn, ptn, sW, sH, iS, iS, 0x40, 10);
    if (r == 1) r = cdcErodeMask(ptn, ptn, sW, sH, iS, iS, 0x40, 7);
    if (r != 1) return finish(r);
    DebugSaveImage(7, ptn, sW, sH, iS, 2, 100, 100, "OVCDC_IDCard_RearRegion.tif");
    r = cdcGetRGBChEdges(rgb, src, 3, sW, sH, 3 * iS, iS, 2, 0x40, 36, 0, 255);
    if (r != 1) return finish(r);
    for (int y = 0; y < sH; ++y)
      for (int x = 0; x < sW; ++x)
        if (!(ptn[int64_t(y) * S + x] & 0x40)) src[int64_t(y) * S + x] = 0;
    r = cdcDilateMask(src, src, sW, sH, iS, iS, 0x40, 7);
    if (r == 1) r = cdcErodeMask(src, src, sW, sH, iS, iS, 0x40, 7);
    if (r != 1) return finish(r);
    DebugSaveImage(7, src, sW, sH, iS, 2, 100, 100, "OVCDC_IDCard_RearPattern.tif");
    r = cdcCheckTaiwanIDCardRear(cardX, cardY, marX, marY, landscape, sW, sH, iS, 100, src, edge, chr, colEdge,
                                 rowEdge, colColor, rowColor, 0x40, 0x10, 4, szX, szY, mX, mY, &found, &cx, &cy, &csx,
                                 &csy);
    if (r < 1) return finish(r);
    if (found) type = 2;
  }
  if (found) {
    doGet = 1;
    X = static_cast<int>(static_cast<double>(static_cast<float>(cx) * fx) + 0.5);
    Y = static_cast<int>(static_cast<double>(static_cast<float>(cy) * fy) + 0.5);
    SX = static_cast<int>(static_cast<double>(static_cast<float>(csx) * fx) + 0.5);
    SY = static_cast<int>(static_cast<double>(static_cast<float>(csy) * fy) + 0.5);
    if (nWithBorder) {
      const int bx = R(0.1, nXRes), by = R(0.1, nYRes);
      X -= bx, Y -= by, SX += 2 * bx, SY += 2 * by;
    }
  }
  return finish(1);
}
