/*
 * paperedge.cpp - scanner backing and the paper rectangle of a page
 *
 *   DetectBackgroundColor, DetectPaperEdge, DetectContentBox, DetectContentBox2
 *
 * Backing: the first and the last sample row show the scanner backing above
 * and below the document. Each is cut into five segments (the middle one is
 * left out, the document's leading edge may cross it); segments vote for one
 * another when their lowest or highest levels lie within 4, and the winners
 * of one row give the backing range.
 *
 * Paper: on a dark backing the backing is peeled off the sample image from
 * the borders inward, first row by row from the bottom up, then from the top
 * down to where the bottom-up pass stopped, then column by column; a sample
 * is peeled while it lies in the backing range or continues the texture of
 * the row already peeled next to it. The peeled area may then narrow to the
 * dark content inside it. On a light backing the content box is the first
 * rows and columns, from each side, holding two neighbouring samples outside
 * the backing range.
 */
#include "threshold/paperedge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "threshold/histmode.h"
#include "threshold/state.h"
#include "threshold/thlog.h"

namespace {

// Marks a peeled sample. DetectPaperEdge stores a real level of 128 as 127, so in the working copy
// this value can only mean removed.
constexpr int kRemoved = 128;

int BytesPerPixelOf(const NIDATA* pNi) {
  if (pNi->InImage.BitsPerPixel < 24) return 1;
  return pNi->InImage.BitsPerPixel == 24 ? 3 : 4;
}

/* The peel works on the second copy of the sample image. */
struct Peel {
  uint8_t* P;         /* peeled copy */
  const uint8_t* T;   /* samples as taken */
  int S, R;
  // H counts the kept samples by level and kept is their total. remove() updates both together
  // with P, so after the peel they describe what is left of the page.
  uint32_t* H;
  uint32_t kept;
  int lo, hi;

  // Outside the image the result is -1, which kept_at, inRange and within10 all refuse, so callers
  // can look past a border without a check.
  int at(int y, int x) const {
    if (y < 0 || y >= R || x < 0 || x >= S) return -1;
    return P[static_cast<size_t>(y) * S + x];
  }
  bool kept_at(int y, int x) const {
    int v = at(y, x);
    return v >= 0 && v != kRemoved;
  }
  bool inRange(int v) const { return v >= 0 && lo <= v && v <= hi; }
  static bool within10(int c, int d) { return d >= 0 && std::abs(c - d) <= 10; }
  void remove(int y, int x) {
    int v = at(y, x);
    // The passes overlap; without this test a sample met twice would be counted out of kept twice.
    if (v < 0 || v == kRemoved) return;
    H[v]--;
    kept--;
    P[static_cast<size_t>(y) * S + x] = kRemoved;
  }
};

// Passes start from an inverted area (left = S, right = 0), so that min and max can grow it from
// the first row on.
struct Area {
  int left, top, right, bottom;
};

/* One row of a pass. `ny` is the row already peeled (below for the
 * bottom-up pass, above for the top-down one), `oy` the other neighbour.
 * Returns the left stop k and the right stop a; sets the through flags. */
struct RowResult {
  int k, a;
  bool leftThrough, rightThrough;
};

// Peels from both ends towards the middle band mL .. mR-1 and leaves the band itself to
// FollowThrough. A sample stops the scan only when it is both doubtful and ending; columns k ..
// a-1 are then what remains between the stops.
RowResult PeelRow(Peel& pp, int y, int ny, int oy, int mL, int mR, bool bottomUp) {
  const int last = pp.S - 1;
  RowResult r{};
  // A sample whose neighbours above and below are both gone is peeled whatever its level.
  // Otherwise it is doubtful when it lies outside the range, or when the sample in ny is kept and
  // the next one inward in ny is within 10 of it. The bottom-up pass does not count level 0 as too
  // dark.
  auto doubtful = [&](int c, int x, int dx) {
    const bool nk = pp.kept_at(ny, x), ok = pp.kept_at(oy, x);
    if (!(nk || ok)) return false;
    const bool lowTest = bottomUp ? (c > 0 && c < pp.lo) : (c < pp.lo);
    return c > pp.hi || lowTest || (nk && Peel::within10(c, pp.at(ny, x + dx)));
  };
  // A doubtful sample still passes if it is at most 5 outside the range, its inner neighbour is in
  // range and the sample in ny is gone. With a range of 20 to 40, a 44 can pass beside a 30, a 46
  // cannot.
  auto ends = [&](int c, int x, int dx) {
    if (c > pp.hi + 5 || c < pp.lo - 5) return true;
    return !(pp.inRange(pp.at(y, x + dx)) && !pp.kept_at(ny, x));
  };

  pp.remove(y, 0);
  int k = 1;
  r.leftThrough = true;
  for (; k < mL; ++k) {
    const int c = pp.at(y, k);
    if (c < 0 || c == kRemoved) continue;
    if (doubtful(c, k, +1) && ends(c, k, +1)) {
      r.leftThrough = false;
      break;
    }
    pp.remove(y, k);
  }
  if (r.leftThrough) k = mL;

  pp.remove(y, last);
  int j = last - 1;
  r.rightThrough = true;
  for (; j >= mR; --j) {
    const int c = pp.at(y, j);
    if (c < 0 || c == kRemoved) continue;
    if (doubtful(c, j, -1) && ends(c, j, -1)) {
      r.rightThrough = false;
      break;
    }
    pp.remove(y, j);
  }
  r.k = k;
  r.a = r.rightThrough ? mR : j + 1;
  return r;
}

/* Follows a side that ran through past the middle (step d of a pass). */
void FollowThrough(Peel& pp, int y, int ny, int mL, int mR, RowResult& r, int& state) {
  // When neither side ran through, state keeps its value from an earlier row, and the stop tests
  // in PeelBacking still act on it.
  if (!r.leftThrough && !r.rightThrough) return;
  for (int x = mL; x < mR; ++x) pp.remove(y, x);
  if (r.leftThrough && !r.rightThrough) {
    int k = mR;
    // The side that ran through goes on towards the other side's stop under a stricter test than
    // in PeelRow: one sample outside the range ends it.
    while (k < r.a) {
      const int c = pp.at(y, k);
      if (!pp.inRange(c) || (pp.kept_at(ny, k) && Peel::within10(c, pp.at(ny, k + 1)))) break;
      pp.remove(y, k);
      ++k;
    }
    r.k = k;
    state = 1;
  } else if (r.rightThrough && !r.leftThrough) {
    int j = mL - 1;
    while (j > r.k) {
      const int c = pp.at(y, j);
      if (!pp.inRange(c) || (pp.kept_at(ny, j) && Peel::within10(c, pp.at(ny, j - 1)))) break;
      pp.remove(y, j);
      --j;
    }
    r.a = j + 1;
    state = 2;
  } else {
    state = 2;
  }
}

// The area comes from the stops of the two row passes alone. The column walks that follow change
// the samples, H and kept, but not the returned left and right.
Area PeelBacking(Peel& pp, int pad) {
  const int S = pp.S, R = pp.R;
  const int half = S / 2, last = S - 1;
  const int mL = half - pad, mR = half + pad;
  Area ar{S, R, 0, 0};

  for (int x = 0; x < S; ++x) pp.remove(R - 1, x);

  /* Bottom-up pass. */
  int state = 0, pk = S, pa = 0, stopRow = R - 1;
  for (int y = R - 2; y >= 1; --y) {
    RowResult r = PeelRow(pp, y, y + 1, y - 1, mL, mR, true);
    // Taken before FollowThrough moves the stops, so a row cleared far past the middle does not
    // distort the area.
    ar.left = std::min({ar.left, r.k, r.a});
    ar.right = std::max({ar.right, r.k, r.a});
    if (!(r.k == mL && r.a == mR)) {
      // The top moves two rows at a time: if row 10 is the first with something left, rows 10, 9
      // and 8 give 9, 9 and 7. It thus lies on the last such row or one above it.
      if (y < ar.top) ar.top = y - 1;
      if (y > ar.bottom) ar.bottom = y + 1;
    }
    FollowThrough(pp, y, y + 1, mL, mR, r, state);
    // The pass ends when a stop jumps inward: in state 1 the left stop passes a previous one that
    // lay before mR, in state 2 the right stop passes one that lay beyond mL. The start values S
    // and 0 keep the first row from ending it.
    if ((state == 1 && pk < mR && r.k > pk) || (state == 2 && pa > mL && r.a < pa)) {
      stopRow = y;
      break;
    }
    pk = r.k;
    pa = r.a;
  }
  if (ar.bottom == R - 1) ar.bottom = R;

  /* Top-down pass, down to where the bottom-up pass stopped. */
  for (int x = 0; x < S; ++x) pp.remove(0, x);
  state = 0;
  pk = S;
  pa = 0;
  // If the bottom-up pass broke off, the limit keeps the row below the current one untouched by
  // it. If it did not, these rows are read a second time.
  for (int y = 1; y <= stopRow - 2; ++y) {
    RowResult r = PeelRow(pp, y, y - 1, y + 1, mL, mR, false);
    ar.left = std::min({ar.left, r.k, r.a});
    ar.right = std::max({ar.right, r.k, r.a});
    if (!(r.k == mL && r.a == mR)) {
      if (y + 1 < ar.top) ar.top = y;
      if (ar.bottom <= y) ar.bottom = y + 1;
    }
    FollowThrough(pp, y, y - 1, mL, mR, r, state);
    // The new stop must still lie outside the middle band, so unlike in the bottom-up pass a row
    // cleared right through does not end this one.
    if ((state == 1 && pk < r.k && r.k < mL) || (state == 2 && pa > r.a && r.a > mR)) break;
    pk = r.k;
    pa = r.a;
  }

  /* Columns, from both sides inward. */
  if (ar.top == 1) ar.top = 0;
  const int y0 = std::max(ar.top, 0), y1 = std::min(ar.bottom, R); /* rows y0 .. y1-1 */
  for (int y = y0; y < y1; ++y) {
    pp.remove(y, 0);
    pp.remove(y, last);
  }
  // Each of the four column walks returns true only if it stopped on its first row or there are no
  // rows. Passing samples that were already removed counts as progress.
  auto leftDown = [&](int c) {
    for (int y = y0; y < y1; ++y) {
      const int v = pp.at(y, c);
      if (v == kRemoved) continue;
      if (pp.kept_at(y, c - 1)) return y == y0;
      if (pp.inRange(v) || pp.inRange(pp.at(y, c + 1)) || pp.inRange(pp.at(y + 1, c)))
        pp.remove(y, c);
      else
        return y == y0;
    }
    return y1 <= y0;
  };
  // From below, a kept outer neighbour does not end the walk at once: a sample in range is still
  // peeled unless it continues the texture on its outer side.
  auto leftUp = [&](int c) {
    for (int y = y1 - 1; y >= y0; --y) {
      const int v = pp.at(y, c);
      if (v == kRemoved) continue;
      bool stop;
      if (!pp.kept_at(y, c - 1))
        stop = !pp.inRange(v) && pp.kept_at(y, c + 1);
      else
        stop = !pp.inRange(v) || (pp.kept_at(y, c - 2) && Peel::within10(v, pp.at(y - 1, c - 1)));
      if (stop) return y == y1 - 1;
      pp.remove(y, c);
    }
    return y1 <= y0;
  };
  auto rightDown = [&](int c) {
    for (int y = y0; y < y1; ++y) {
      const int v = pp.at(y, c);
      if (v == kRemoved) continue;
      if (pp.kept_at(y, c + 1)) return y == y0;
      if (pp.inRange(v) || pp.inRange(pp.at(y, c - 1)) || pp.inRange(pp.at(y + 1, c)))
        pp.remove(y, c);
      else
        return y == y0;
    }
    return y1 <= y0;
  };
  // Not the mirror of leftUp: here a sample outside the range ends the walk even when its outer
  // and inner neighbours are gone.
  auto rightUp = [&](int c) {
    for (int y = y1 - 1; y >= y0; --y) {
      const int v = pp.at(y, c);
      if (v == kRemoved) continue;
      if (!pp.inRange(v) ||
          (pp.kept_at(y, c + 1) && pp.kept_at(y, c + 2) && Peel::within10(v, pp.at(y - 1, c + 1))))
        return y == y1 - 1;
      pp.remove(y, c);
    }
    return y1 <= y0;
  };
  // The results are stored before they are tested, so all four walks run in each round; inside the
  // && a false one would skip the rest. Each side may cross the whole width.
  for (int cL = 1, cR = last - 1; cL < last; ++cL, --cR) {
    const bool a = leftDown(cL), b = leftUp(cL), c = rightDown(cR), d = rightUp(cR);
    if (a && b && c && d) break;
  }
  return ar;
}

/* Sample units to page pixels (right and bottom exclusive). */
void ToPixels(const Area& a, int step, int R, long Pw, long Ph, int64_t* out) {
  out[0] = static_cast<int64_t>(step) * a.left;
  // With step 4, top 5 becomes pixel 17, just past sample row 4 at pixel 16, and bottom 20 becomes
  // 77, just past sample row 19 at pixel 76.
  out[1] = a.top == 0 ? 0 : std::max<int64_t>(0, static_cast<int64_t>(step) * (a.top - 1) + 1);
  out[2] = std::min<int64_t>(static_cast<int64_t>(step) * a.right, Pw);
  out[3] = (a.bottom == R) ? std::min<int64_t>(static_cast<int64_t>(step) * R, Ph)
                           : std::min<int64_t>(static_cast<int64_t>(step) * (a.bottom - 1) + 1, Ph);
}

// Works in place, so each mean already includes the two smoothed bins before it. A lone 100 in bin
// 10 turns into 20, 24, 28, 10, 7 in bins 8 to 12 after the first pass. Bins 0, 1 and 253 to 255
// are not changed.
void SmoothHistogram(uint32_t* H) {
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i <= 250; ++i) {
      const uint64_t s = uint64_t(H[i]) + H[i + 1] + H[i + 2] + H[i + 3] + H[i + 4];
      H[i + 2] = static_cast<uint32_t>(s / 5);
    }
}

// Each side is searched on its own and written only when found, so pRect must come in holding the
// fallback. S is also the row stride of pSample, so the size and W must be those it was built
// with.
void ContentBoxImpl(const uint8_t* pSample, uint8_t B, int64_t* pRect, long lWidth, long lHeight, int W,
                    int p) {
  const int step = 2 * W;
  const long S = lWidth / step, R = lHeight / step;
  int o, t;
  // bkmax 0 stands for no measured range; then B itself is widened by 15. A bound that ends at 0
  // or 255 switches off the test on that side.
  if (B == 255 || B == 128) {
    o = 128;
    t = 250;
  } else if (bkmax != 0) {
    o = bkmin <= 9 ? 0 : bkmin - 10;
    t = bkmax > 245 ? 255 : bkmax + 10;
  } else {
    o = B <= 14 ? 0 : B - 15;
    t = B > 240 ? 255 : B + 15;
  }
  const long half = S / 2;
  if (half - 4L * p <= 0 || R <= 0) return;
  auto content = [&](long y, long x) {
    const int v = pSample[y * S + x];
    return v < o || v > t;
  };
  /* Horizontal parts of a row and vertical parts of a column, clipped to the image. */
  const long xa0 = std::max(0L, long(p)), xa1 = std::min(S - 1, half - 3L * p - 1);
  // A margin of p columns at each end and 3p on either side of the middle are left out: S 100 and
  // p 4 give columns 4 to 37 and 62 to 95.
  const long xb0 = std::max(0L, half + 3L * p), xb1 = std::min(S - 1, 2 * half - p - 1);
  const long ya0 = std::max(0L, long(p)), ya1 = std::min(R - 1, R / 2 - 3L * p);
  const long yb0 = std::max(0L, R / 2 + 3L * p), yb1 = std::min(R - 1, 2 * (R / 2) - p);
  auto rowHas = [&](long y) {
    for (long x = xa0; x + 1 <= xa1; ++x)
      if (content(y, x) && content(y, x + 1)) return true;
    for (long x = xb0; x + 1 <= xb1; ++x)
      if (content(y, x) && content(y, x + 1)) return true;
    return false;
  };
  auto colHas = [&](long x) {
    for (long y = ya0; y + 1 <= ya1; ++y)
      if (content(y, x) && content(y + 1, x)) return true;
    for (long y = yb0; y + 1 <= yb1; ++y)
      if (content(y, x) && content(y + 1, x)) return true;
    return false;
  };
  for (long i = 0; i < R; ++i)
    if (rowHas(i)) {
      pRect[1] = int64_t(step) * i;
      break;
    }
  for (long i = R - 1; i >= 1; --i)
    if (rowHas(i)) {
      pRect[3] = int64_t(step) * i;
      break;
    }
  // Left is sought only in the left half and right only in the right half, so the two cannot
  // cross.
  for (long k = 0; k < half; ++k)
    if (colHas(k)) {
      pRect[0] = int64_t(step) * k;
      break;
    }
  for (long k = S - 1; k >= half + 1; --k)
    if (colHas(k)) {
      pRect[2] = int64_t(step) * k;
      break;
    }
}

}  // namespace

void DetectBackgroundColor(const uint8_t* pSrc, const uint8_t* pSample, NIDATA* pNi, long lSampleWidth,
                           long lSampleLines, long lUnused, long lPad) {
  (void)lUnused;
  TH_LOG("DetectBackgroundColor in\n");
  // Cleared ahead of every return, so that a range from an earlier page cannot remain.
  bkmin = bkmax = 0;
  if (!pNi) return;
  const long S = std::max(0L, lSampleWidth), R = std::max(0L, lSampleLines);
  const long w = S / 5;
  // Numbers 0 to 4 are the fifths of the first row, 5 to 9 those of the last; 2 and 7 are the
  // middle ones.
  static const int kSeg[8] = {0, 1, 3, 4, 5, 6, 8, 9};
  int minbk[8], maxbk[8];
  for (int s = 0; s < 8; ++s) {
    const int idx = kSeg[s];
    uint32_t hist[256] = {};
    if (pSample && R > 0 && w > 0) {
      const long row = idx <= 4 ? 0 : R - 1;
      const long x0 = (idx % 5) * w;
      for (long x = x0; x < x0 + w; ++x) hist[pSample[row * S + x]]++;
    }
    // An empty histogram leaves 0 and 0, which the test below takes for black. No samples, or
    // fewer than 5 columns, therefore end in BackgroundColor 0.
    int mn = 0, mx = 0;
    for (int v = 0; v < 256; ++v)
      if (hist[v]) {
        mn = v;
        break;
      }
    if (hist[255])
      mx = 255;
    else
      for (int v = 254; v >= 1; --v)
        if (hist[v]) {
          mx = v;
          break;
        }
    minbk[s] = mn;
    maxbk[s] = mx;
  }

  // One purely black segment is enough, and black is tested before white. Both returns leave bkmin
  // and bkmax at 0.
  for (int s = 0; s < 8; ++s)
    if (minbk[s] == 0 && maxbk[s] == 0) {
      pNi->InImage.BackgroundColor = 0;
      TH_LOG("DetectBackgroundColor out - ((maxbk[0] != 0) || (minbk[0] != 0))\n");
      return;
    }
  for (int s = 0; s < 8; ++s)
    if (minbk[s] == 255 && maxbk[s] == 255) {
      pNi->InImage.BackgroundColor = 255;
      TH_LOG("DetectBackgroundColor out - ((maxbk[255] != 0) || (minbk[255] != 0))\n");
      return;
    }

  int maxSeg = -1, minSeg = -1, bestMax = 0, bestMin = 0;
  for (int s = 0; s < 8; ++s) {
    int mv = 0, nv = 0;
    for (int t = 0; t < 8; ++t) {
      if (t == s) continue;
      if (std::abs(maxbk[s] - maxbk[t]) <= 4) ++mv;
      if (std::abs(minbk[s] - minbk[t]) <= 4) ++nv;
    }
    // Strictly more votes are needed, so on a tie the lower segment stays, and a segment with no
    // votes cannot win.
    if (mv > bestMax) {
      bestMax = mv;
      maxSeg = s;
    }
    if (nv > bestMin) {
      bestMin = nv;
      minSeg = s;
    }
  }
  if (maxSeg < 0 || minSeg < 0 || (kSeg[maxSeg] <= 4) != (kSeg[minSeg] <= 4)) {
    pNi->InImage.BackgroundColor = 0;
    TH_LOG("DetectBackgroundColor out - array[2]=7\n");
    return;
  }

  const int K = maxbk[maxSeg], L = minbk[minSeg];
  // The level already in pNi is an input: it decides which end of a wide range is kept and,
  // further down, whether the measured level replaces it.
  int B = pNi->InImage.BackgroundColor;
  if (K - L > 2 * nEdgeLevel) {
    if (B >= 128) {
      bkmin = std::max(K - nEdgeLevel, 127);
      bkmax = std::max(0, bkmin + nEdgeLevel + nEdgeHalfLevel);
    } else {
      // If nEdgeLevel were 20 and nEdgeHalfLevel 10, L 30 and K 90 would be too wide (60 > 40) and
      // give the range 20 to 50.
      bkmax = std::min(L + nEdgeLevel, 127);
      bkmin = std::max(0, bkmax - nEdgeLevel - nEdgeHalfLevel);
    }
  } else {
    // The last matching segment decides. When none matches both levels, the bounds stay 0, which
    // counts as no range below.
    for (int s = 0; s < 8; ++s)
      if (std::abs(maxbk[s] - K) <= 4 && std::abs(minbk[s] - L) <= 4) {
        bkmax = std::max(K, maxbk[s]);
        bkmin = std::min(L, minbk[s]);
      }
  }

  /* A coloured backing is no backing: look at a run of pixels of the
   * segment's row. The run stays inside the page and inside its row. */
  const int mode = pNi->InImage.ScanMode & 0x7F;
  if ((mode == 4 || mode == 8 || mode == 16) && pSrc) {
    const int idx = std::max(kSeg[maxSeg], kSeg[minSeg]);
    const long bpl = pNi->InImage.BytesPerLine;
    const long Ph = long(pNi->InImage.Line) - 2 * lPad;
    const long Pw = long(pNi->InImage.Pixel) - 2 * lPad;
    const long rowBytes = std::min<long>(bpl, Pw * BytesPerPixelOf(pNi));
    long line, col;
    if (idx <= 4) {
      // A byte offset from the start of the first row. For segment 4 it runs past the row's end,
      // hence the split into line and column.
      const long off = w / 2 + ((idx + 1) * bpl) / 5;
      line = bpl > 0 ? off / bpl : 0;
      col = bpl > 0 ? off % bpl : 0;
    } else {
      // Segments 5 to 8 give Ph - 1 and segment 9 gives Ph, which the limit below brings back to
      // the last row.
      line = Ph + (idx - 4) / 5 - 1;
      col = w / 2;
    }
    line = std::min(line, Ph - 1);
    const int stride = mode == 4 ? 3 : 4;
    const int lead = mode == 16 ? 1 : 0;
    int count = 0;
    if (line >= 0 && bpl > 0 && rowBytes > 0) {
      const uint8_t* row = pSrc + line * bpl;
      // At most w / 4 pixels are read and more than 5 must be coloured, so a segment of fewer than
      // 24 samples cannot count as coloured.
      for (long m = 0; m < w / 4; ++m) {
        const long q = col + lead + m * stride;
        if (q + 2 >= rowBytes) break;
        const int a = row[q], b = row[q + 1], c = row[q + 2];
        if (std::abs(a - b) > 15 || std::abs(a - c) > 15 || std::abs(b - c) > 15) ++count;
      }
    }
    if (count > 5) {
      pNi->InImage.BackgroundColor = 0;
      TH_LOG("DetectBackgroundColor out - (count > 5)\n");
      return;
    }
  }

  if (bkmax != 0 && bkmax - bkmin <= 29) {
    // A range of 30 to 50 with B 0 on entry gives B 40. With B 100 on entry it does not fit, and B
    // wins with a range of 95 to 105.
    if (B == 0 || B == 255 || (bkmax <= B + 29 && bkmin >= B - 29)) {
      B = (bkmax + bkmin) / 2;
    } else {
      bkmax = B + 5;
      bkmin = B - 5;
    }
    // A result of 0 would send DetectPaperEdge down the path without a peel, so a narrow dark
    // range is reported as at least 16.
    if (B <= 16) {
      B = 16;
      bkmax = 26;
    }
  } else if (B >= 128) {
    if (B != 255) {
      // B keeps its level here, but the range is made to reach at least 5 to each side of it, up
      // to 255.
      if (bkmax <= B + 4) bkmax = B > 250 ? 255 : B + 5;
      if (bkmin >= B - 4 || bkmin == 0) bkmin = B - 5;
    }
  } else {
    B = 0;
  }
  pNi->InImage.BackgroundColor = static_cast<uint8_t>(B);
  TH_LOG("DetectBackgroundColor out, Background=%d, bkmax=%d, bkmin=%d\n", B, bkmax, bkmin);
}

void DetectContentBox(const uint8_t* pSample, uint8_t byBackground, int64_t* pRect, long lWidth, long lHeight,
                      int lReduce, int lPad) {
  if (!pSample || !pRect || lReduce < 1) return;
  ContentBoxImpl(pSample, byBackground, pRect, lWidth, lHeight, lReduce, lPad);
}

void DetectContentBox2(const uint8_t* pSample, uint8_t byBackground, int64_t* pRect, long lWidth,
                       long lHeight, int lReduce, int lPad) {
  // Unlike DetectContentBox, background 0 ends the search here and pRect stays as it came.
  if (!pSample || !pRect || lReduce < 1 || byBackground == 0) return;
  ContentBoxImpl(pSample, byBackground, pRect, lWidth, lHeight, lReduce, lPad);
}

// pWork must hold 2 * S * R bytes: the samples as taken, then the copy that is peeled. The page
// size comes from pNi less the pad; lWidth and lHeight serve only the final fallback. pRect is
// written on return 0 and -1003, not on the argument errors.
long DetectPaperEdge(const uint8_t* pSrc, uint8_t* pWork, NIDATA* pNi, long lWidth, long lHeight,
                     int lReduce, int64_t* pRect, int lPad, int* nPeakLevel, int* nPeakEnd) {
  TH_LOG("DetectPaperEdge in\n");
  if (!pSrc || !pWork || !pNi || !pRect || !nPeakLevel || !nPeakEnd || lReduce < 1) {
    TH_LOG("DetectPaperEdge out: %d\n", -4003);
    return -4003;
  }
  const int bpp = pNi->InImage.BitsPerPixel;
  if (bpp != 8 && bpp != 24 && bpp != 32) {
    TH_LOG("DetectPaperEdge out: %d\n", -4002);
    return -4002;
  }
  const int step = 2 * lReduce;
  const long Pw = long(pNi->InImage.Pixel) - 2L * lPad, Ph = long(pNi->InImage.Line) - 2L * lPad;
  const int S = Pw > 0 ? int(Pw / step) : 0, R = Ph > 0 ? int(Ph / step) : 0;
  const size_t SR = size_t(S) * size_t(R);
  uint8_t* taken = pWork;
  uint8_t* peeled = pWork + SR;
  uint32_t H[257] = {};

  /* Step 1: the sample image. */
  const long bpl = pNi->InImage.BytesPerLine;
  const int bytes = bpp / 8;
  const int lead = (bytes > 1 && bytes == 4 && (pNi->InImage.ScanMode & 16)) ? 1 : 0;
  for (int y = 0; y < R; ++y) {
    const uint8_t* row = pSrc + long(y) * step * bpl;
    for (int x = 0; x < S; ++x) {
      int v;
      if (bytes == 1) {
        v = row[long(x) * step];
      } else {
        const uint8_t* px = row + long(x) * step * bytes + lead;
        // The middle channel counts double: 10, 20, 30 give 80 >> 2 = 20.
        v = (px[0] + 2 * px[1] + px[2]) >> 2;
      }
      if (v == kRemoved) v = 127;
      taken[size_t(y) * S + x] = static_cast<uint8_t>(v);
      H[v]++;
    }
  }

  /* Step 2: the backing. */
  DetectBackgroundColor(pSrc, taken, pNi, S, R, 0, lPad);
  const int B = pNi->InImage.BackgroundColor;
  // B 40 with a measured range of 30 to 50 gives hi 55 (50 + 5, as 50 exceeds B + 5) and lo 25,
  // the lower of 30 and 25.
  const int hi = (B + 5 < bkmax) ? (bkmax > 250 ? 255 : bkmax + 5) : (B > 245 ? 255 : B + 10);
  const int lo = std::min(B < 10 ? 0 : B - 10, bkmin < 5 ? 0 : bkmin - 5);

  int64_t rect[4] = {0, 0, Pw, Ph};
  bool peelPath = false;
  int highest = 0;
  if (B >= 128 || B == 0) {
    SmoothHistogram(H);
    FindPaperModes(H, static_cast<uint32_t>(SR), nPeakLevel, nPeakEnd, &highest);
    if (B >= 128) DetectContentBox(taken, static_cast<uint8_t>(B), rect, Pw, Ph, lReduce, lPad);
  } else {
    /* Dark backing: peel it off a copy. */
    if (SR) memcpy(peeled, taken, SR);
    Peel pp{peeled, taken, S, R, H, static_cast<uint32_t>(SR), lo, hi};
    Area ar = (S > 0 && R > 0) ? PeelBacking(pp, lPad) : Area{S, R, 0, 0};
    // Must follow the peel: remove() counts single samples out of H, which no longer works on
    // smoothed bins.
    SmoothHistogram(H);
    FindPaperModes(H, pp.kept, nPeakLevel, nPeakEnd, &highest);

    // peelPath stays false in this case, so the peeled copy is replaced by the samples as taken at
    // the end.
    if (std::abs(nPeakLevel[highest] - B) <= 9) {
      /* The peak is the backing itself: the peel went wrong, take the page. */
      rect[0] = rect[1] = 0;
      rect[2] = Pw;
      rect[3] = Ph;
    } else {
      peelPath = true;
      int cutAt = 128;
      if (highest != 0) {
        // Midway between the highest peak and the one before it, at most 128: levels 40 and 160
        // give 100, levels 60 and 220 give 128 instead of 140.
        cutAt = (nPeakLevel[highest] + nPeakLevel[highest - 1]) >> 1;
        if (cutAt >= 128) cutAt = 128;
      }
      Area box{ar.right, ar.bottom, ar.left, ar.top}; /* minCol, minRow, maxCol, maxRow */
      if (ar.right > ar.left) {
        const int rEnd = std::min(ar.bottom, R);
        for (int r = std::max(ar.top, 0); r < rEnd; ++r) {
          int s = ar.left;
          while (s < ar.right && !pp.kept_at(r, s)) ++s;
          int e = 2;
          for (int x = ar.right; x >= 3; --x)
            if (pp.kept_at(r, x)) {
              e = x;
              break;
            }
          auto takenAt = [&](int x) { return (x >= 0 && x < S) ? int(taken[size_t(r) * S + x]) : 256; };
          // a and b become the first and last sample darker than cutAt. With no dark sample both
          // equal e and the row is skipped, as is a row where b is less than a + 3.
          int a = e;
          for (int x = s; x < e; ++x)
            if (takenAt(x) < cutAt) {
              a = x;
              break;
            }
          int b = a;
          for (int x = e; x > a; --x)
            if (takenAt(x) < cutAt) {
              b = x;
              break;
            }
          if (a + 2 >= b || !(e > a && s < b)) continue;
          auto maxStep = [&](int x0, int x1) {
            int m = 0;
            for (int x = x0; x < x1; ++x) {
              const int u = pp.at(r, x), v = pp.at(r, x + 1);
              if (u >= 0 && v >= 0) m = std::max(m, std::abs(v - u));
            }
            return m;
          };
          // Rows more than 24 from the top and bottom of the area count outright. Nearer ones
          // must, on each side, either span more than 24 columns from the kept edge to the far end
          // of the dark run or show a level step above 5, so a flat dark strip along the border
          // does not count.
          bool take = (ar.top + 24 < r && r < ar.bottom - 24) ||
                      ((b > s + 24 || maxStep(s, b - 1) > 5) && (e > a + 24 || maxStep(a + 1, b - 1) > 5));
          if (take) {
            box.left = std::min(box.left, a);
            box.right = std::max(box.right, b);
            box.top = std::min(box.top, r);
            box.bottom = std::max(box.bottom, r);
          }
        }
      }
      // The box must be less than half the area in both directions: against a width of 200, 90
      // qualifies and 100 does not.
      const bool replace = box.bottom > box.top && box.right > box.left &&
                           ar.right - ar.left > 2 * (box.right - box.left) &&
                           ar.bottom - ar.top > 2 * (box.bottom - box.top);
      int64_t boxPx[4];
      ToPixels(box, step, R, Pw, Ph, boxPx);
      if (replace) {
        // The peeled copy is rebuilt from the box alone. The peaks were found before this and are
        // not recomputed.
        memset(peeled, kRemoved, SR);
        for (int y = box.top; y < box.bottom; ++y)
          memcpy(peeled + size_t(y) * S + box.left, taken + size_t(y) * S + box.left,
                 size_t(box.right - box.left));
      }
      // When no row was taken, box is still inverted. The caller then gets the inverted rectangle
      // with -1003, ahead of the fallback below.
      if (boxPx[0] > boxPx[2] && boxPx[1] > boxPx[3]) {
        memcpy(pRect, boxPx, sizeof boxPx);
        TH_LOG("DetectPaperEdge out: %d\n", -1003);
        return -1003;
      }
      ToPixels(replace ? box : ar, step, R, Pw, Ph, rect);
    }
  }

  /* Final check, on every path. */
  if (rect[0] + 2 * lPad > rect[2] || rect[1] + 2 * lPad > rect[3]) {
    // A rectangle narrower or lower than twice the pad gives way to the caller's full size.
    rect[0] = rect[1] = 0;
    rect[2] = lWidth;
    rect[3] = lHeight;
  }
  // Without a usable peel the second half of pWork still gets valid samples, so it is filled on
  // each return of 0.
  if (!peelPath && SR) memcpy(peeled, taken, SR);
  memcpy(pRect, rect, sizeof rect);
  TH_LOG("Image area: (%d, %d), (%d, %d), area define by(W/B):%d\n", int(rect[0]), int(rect[1]), int(rect[2]),
         int(rect[3]), B < 128 ? 255 : 0);
  TH_LOG("DetectPaperEdge out: %d\n", 0);
  return 0;
}
