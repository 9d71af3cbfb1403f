/*
 * cdccropping.cpp - document borders on the 100-dpi sample of a strip
 *
 *   Shadow bands       cdcDetectShadowTB, cdcDetectShadowLR
 *   Border runs        cdcCompensateRotatedBorder, cdcDetectBottomCorner
 *   Left and right     cdcCroppingLeft, cdcCroppingRight,
 *                      cdcCroppingRightDeferred, cdcCheckRightWidth
 *   Top and bottom     cdcCroppingTop, cdcCroppingBottom
 *   ROI mask           cdcSetROIBorders, cdcFillROIBorders
 *
 * Method. Each border search sweeps a line tilted by the skew from outside
 * the document inwards; at every position it counts the columns (rows) in
 * which the line meets an edge, looks a few pixels further outward for the
 * edge itself, and stops where a short window of counts exceeds a limit.
 * The tilt is an offset table (2^(q-1) + d*k) >> q with k the tangent in
 * fixed point, the same table for the search and for the shadow profile.
 *
 * The shadow detectors average the luminance along the found line, one
 * average per step across it, and run a small rule machine over the step to
 * step differences: a darkening band followed by a brightening is a shadow.
 *
 * Where a skewed document runs off the scanned area its edge lies along the
 * image's outermost line; cdcCompensateRotatedBorder counts those stretches
 * once per page so that the searches can add them where their line leaves
 * the image.
 *
 * Guards added to the plain method (each keeps points inside the map
 * unchanged): the score windows of the searches are refused when a caller
 * asks for more entries than they hold; the right search's width test waits
 * for the left result (see the header); the ROI cuts clamp their skew-table
 * index and walk starts to the map, so border points outside the map (the
 * carrier-sheet pass moves sides outward) never lead outside the mask or
 * the 16-pixel edge view. A run of edge columns that tracks an end border
 * to its corner ends in the column after its last hit, also where the line
 * skipped columns on its way (the centre band left out of the counts on a
 * dark backing): the first column after that band lay up to 0.08 inch
 * beyond a corner just short of the middle, and the side border moved out
 * onto the backing.
 */
#include "cropdeskew/cdccropping.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcparallel.h"
#include "frame/memory.h"

namespace {

const char kUnit[] = "CDCCropping";

/* A work block from the engine allocator, released (and logged) on every
 * path out of the function that took it. */
class WorkBlock {
 public:
  // Only the two pointers are kept, not the text, so both strings must outlive the object.
  // Literals and __func__ do, which is what the callers pass.
  WorkBlock(const char* func, const char* name) : m_func(func), m_name(name) {}
  ~WorkBlock() { release(); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;

  /* count elements of elemSize bytes; false when the size does not fit or
   * memory is short. */
  bool take(uint64_t count, uint64_t elemSize) {
    // A count of 0 is raised to 1 so that the request is never empty. The size test divides
    // instead of multiplying, so it cannot wrap; with 4-byte ints it admits at most 1073741823
    // elements. Call this once per object: a second call would overwrite m_p and lose the first
    // block.
    if (count == 0) count = 1;
    if (count > UINT64_C(0xFFFFFFFF) / elemSize) return false;
    m_bytes = count * elemSize;
    m_p = cdcAllocInternal(nullptr, m_bytes);
    return m_p != nullptr;
  }
  // Clearing m_p makes a repeated call do nothing, so a function may release early and still let
  // the destructor run. The functions below do so in order that the "Free memory" log line comes
  // before their closing "MSGOut" line.
  void release() {
    if (m_p) {
      CDC_LOG_AS(kUnit, 9, m_func, "In: Free memory-%s=%p\n", m_name, m_p);
      FreeMemoryInternal(m_p);
      m_p = nullptr;
    }
  }
  template <class T>
  T* as() const {
    return static_cast<T*>(m_p);
  }
  uint64_t bytes() const { return m_bytes; }

 private:
  const char* m_func;
  const char* m_name;
  void* m_p = nullptr;
  uint64_t m_bytes = 0;
};

/* (int)(slope * 2^q + 0.5), refused when q or the product is out of range. */
bool fixedTangent(double slope, int qBits, int* k) {
  // 30 is the largest shift that keeps 1 << qBits inside a 32-bit int. On a refusal *k keeps its
  // old value, so callers must test the result before they use it.
  if (qBits < 1 || qBits > 30 || !std::isfinite(slope)) return false;
  // Example with 12 bits: slope 0.02 gives 81.92 + 0.5 = 82.42, stored as 82. The conversion cuts
  // towards zero, so -0.02 gives -81.42 and is stored as -81, not -82.
  double v = slope * (double)(1 << qBits) + 0.5;
  // The range is tested before the cast because converting a double that does not fit an int is
  // undefined in C++.
  if (!(v > (double)INT_MIN && v < (double)INT_MAX)) return false;
  *k = (int)v;
  return true;
}

/* (2^(q-1) + d*k) >> q, an arithmetic shift on 64 bits. */
inline int skewOffset(int64_t d, int k, int qBits) {
  // The shift rounds to the nearest whole number on both sides of zero. With k = 82 and 12 bits, d
  // = 100 gives (2048 + 8200) >> 12 = 2, and d = -100 gives (2048 - 8200) >> 12 = -2. A division
  // would cut the negative case towards zero and put a kink in the line at the reference point.
  int64_t v = ((int64_t)1 << (qBits - 1)) + d * (int64_t)k;
  v >>= qBits;
  // Limiting the offset to a quarter of the int range leaves room to add a position and a step to
  // it later.
  if (v > INT_MAX / 4) v = INT_MAX / 4;
  if (v < INT_MIN / 4) v = INT_MIN / 4;
  return (int)v;
}

/* (int)(x) of a double that may be far out of range. */
inline int truncInt(double x) {
  // Both tests are written negated so that a NaN fails the first one and returns the low limit
  // instead of reaching the cast, which would be undefined for it.
  if (!(x > -1e9)) return -1000000000;
  if (!(x < 1e9)) return 1000000000;
  return (int)x;
}

/* x rounded to the nearest whole number, halves up: the rounding of the
 * sweep line's own offsets (skewOffset), so that a border point reported on
 * the line lies where the line met the border, on either side of the
 * reference row or column. */
inline int roundInt(double x) { return truncInt(std::floor(x)); }

// Holds a border position to a quarter of the int range, so that sums and differences of two such
// values still fit an int.
inline int clampInt64(int64_t v) {
  return (int)std::max<int64_t>(INT_MIN / 4, std::min<int64_t>(INT_MAX / 4, v));
}

/* ---------------------------------------------------------------- shadows */

/* The averaged profile across a found border. d[] holds the step-to-step
 * differences from index i0 + 1 on (index i at d[i + nBefore]); the entry of
 * i0 itself still holds its sum, as the differences replace the sums. */
int shadowProfile(const char* func, bool tb, int dir, const uint8_t* lum, int W, int H, int stride, int n,
                  int base, const int* list, const int* table, int nMinSamples, int nAfter, int nBefore,
                  WorkBlock& mem, int** pd, int** pavg, int* pi0) {
  // One block holds three arrays of equal length: sums, averages and counts. It belongs to the
  // caller's WorkBlock because pd and pavg point into it; they are valid only until the caller
  // releases that block.
  int64_t len = (int64_t)nBefore + nAfter;
  if (!mem.take((uint64_t)len * 3, sizeof(int))) {
    CDC_LOG_AS(kUnit, 1, func, "Error!! - Memory allocated. AllocatedSize=%u\n",
               (unsigned)((uint64_t)len * 3 * sizeof(int)));
    return -9;
  }
  int* sum = mem.as<int>();
  int* avg = sum + len;
  int* cnt = avg + len;
  std::memset(sum, 0, (size_t)len * 3 * sizeof(int));

  // Only the middle nMinSamples entries of the list are sampled, away from the corners. With n =
  // 100 and 20 samples these are entries 40 to 59; with n = 30 they are entries 5 to 24. The
  // callers have already refused n < nMinSamples, so the window stays inside the list.
  int first = nMinSamples < n / 2 ? n / 2 - nMinSamples / 2 : (n - nMinSamples) / 2;
  int64_t any = 0;
  for (int e = first; e < first + nMinSamples; ++e) {
    int v = list[e];
    if (tb ? (v < 0 || v >= W) : (v < 0 || v >= H)) continue;
    for (int i = -nBefore; i < nAfter; ++i) {
      int64_t x, y;
      // The two orientations use the table with opposite signs, as in the searches: a row is base
      // + table[column], a column is base - table[row]. Step i runs along dir, so with the
      // directions passed by the searches a negative i lies outside the border and a positive i
      // inside the document.
      if (tb) {
        x = v;
        y = (int64_t)base + table[v] + (int64_t)i * dir;
      } else {
        y = v;
        x = (int64_t)base - table[v] + (int64_t)i * dir;
      }
      // Steps that leave the image are left out sample by sample, so each step has its own count
      // and must be averaged by it.
      if (x < 0 || x >= W || y < 0 || y >= H) continue;
      sum[i + nBefore] += lum[y * stride + x];
      cnt[i + nBefore] += 1;
      ++any;
    }
  }
  if (any == 0) return 105;
  // The profile starts at the outermost step that has samples, and that step must lie on the
  // border or outside it. If there is none up to step 0, there is no outer brightness to compare
  // with and the answer is 105.
  int i0 = INT_MIN;
  for (int i = -nBefore; i <= 0 && i < nAfter; ++i) {
    if (cnt[i + nBefore] > 0) {
      i0 = i;
      break;
    }
  }
  if (i0 == INT_MIN) return 105;
  avg[i0 + nBefore] = sum[i0 + nBefore] / cnt[i0 + nBefore];
  // Must run in ascending order: each pass turns sum[k] into an average first and only then
  // replaces it by the difference to the average before it. Averages of 90, 80 and 95 give
  // differences of -10 and +15, so a negative entry means darker further in.
  for (int j = i0 + 1; j < nAfter; ++j) {
    int k = j + nBefore;
    avg[k] = cnt[k] > 0 ? sum[k] / cnt[k] : sum[k];
    sum[k] = avg[k] - avg[k - 1];
  }
  *pd = sum;
  *pavg = avg;
  *pi0 = i0;
  return 1;
}

// Common argument check of both detectors. *out is set to 0 on every path where it exists, so a
// caller that goes on after an early exit reads "no shadow" rather than an old value.
int shadowEntry(const char* func, int* out, const uint8_t* lum, int W, int H, int stride, int nAfter,
                int nBefore) {
  CDC_LOG_AS(kUnit, 4, func, "In\n");
  if (!out || !lum || W < 1 || H < 1 || stride < W || nAfter < 1 || nBefore < 0 ||
      (int64_t)nAfter + nBefore > INT_MAX / 4) {
    if (out) *out = 0;
    CDC_LOG_AS(kUnit, 1, func, "Error!! - Wrong parameters\n");
    return -2;
  }
  *out = 0;
  return 1;
}

// 105 is positive on purpose of the callers' test: the searches stop only on results of 0 or
// below, so with 105 they go on with a shadow width of 0 and can hand the 105 back as their own
// result.
int shadowDone(const char* func, int rc) {
  if (rc == 105) CDC_LOG_AS(kUnit, 1, func, "Warning!! No shadow.\n");
  CDC_LOG_AS(kUnit, 4, func, "MSGOut: %d\n", rc);
  return rc;
}

}  // namespace

int cdcDetectShadowTB(int nDir, int* pnOut, const uint8_t* pLum, int nWidth, int nHeight, int nStride, int n,
                      int nBase, const int* pnList, const int* pnOffset, int nMinSamples, int nEndMargin,
                      int nAfter, int nBefore, int nQuiet, int nMinRun, int nMaxRun, int tRunSum,
                      int tRunSumHigh, int tStep, int tStrong, int tSmall) {
  const char* fn = __func__;
  int rc = shadowEntry(fn, pnOut, pLum, nWidth, nHeight, nStride, nAfter, nBefore);
  if (rc != 1) return shadowDone(fn, rc);
  // The profile needs nMinSamples listed columns; with fewer there is no shadow to report, which
  // is not an error.
  if (!pnList || !pnOffset || n < nMinSamples || nMinSamples < 1) return shadowDone(fn, 105);

  WorkBlock mem(fn, "pnMemory");
  int *d = nullptr, *avg = nullptr, i0 = 0;
  rc = shadowProfile(fn, true, nDir, pLum, nWidth, nHeight, nStride, n, nBase, pnList, pnOffset, nMinSamples,
                     nAfter, nBefore, mem, &d, &avg, &i0);
  if (rc != 1) {
    mem.release();
    return shadowDone(fn, rc);
  }
  auto D = [&](int j) { return d[j + nBefore]; };

  /* END(v): the shadow ends v steps inside the border */
  int result = 0;
  bool ended = false;
  // Results are zero or negative: the width of the band is stored as minus its number of steps. An
  // end at step 6 gives -6, and an end outside the border (v below 0) gives 0.
  auto END = [&](int v) {
    result = v < 0 ? 0 : -v;
    ended = true;
  };
  // Sharp steps are judged on their own only before this limit. nAfter = 20 with a margin of 5
  // gives 15; the top and bottom searches pass the same value for both, so there the limit covers
  // all steps.
  const int limit = std::max(nAfter - nEndMargin, nEndMargin);
  // L and S are the length and brightness sum of the current run of gentle brightening steps,
  // those from tSmall up to below tStep. Q counts quiet steps that do not brighten. M remembers a
  // sharp darkening just passed, -2 for a strong and -1 for a moderate one. B records that gentle
  // brightening had begun at or outside the border.
  int L = 0, S = 0, Q = 0, M = 0;
  bool B = false;
  for (int j = i0 + 1; j < nAfter && !ended; ++j) {
    int g = D(j);
    if (j < limit) {
      // A strong drop directly after a brightening above tSmall ends the shadow at once. Otherwise
      // the drop is taken as the start of the dark band: the run is dropped and M = -2 waits.
      // Further strong drops keep it waiting, and the first step that is not one ends the shadow
      // there.
      if (g <= -tStrong) {
        if (j > i0 && D(j - 1) > tSmall) {
          END(j);
          break;
        }
        L = S = 0;
        M = -2;
        continue;
      } else if (M != -2 && g <= -tStep) {
        if (j > i0 && D(j - 1) > tSmall) {
          END(j);
          break;
        }
        L = S = 0;
        M = -1;
        continue;
      } else if (g >= tStep) {
        END(j);
        break;
      }
    }
    // The gentle run is broken here. It counts as the far side of a shadow if it was long enough
    // and rose by more than tRunSum, or if it rose by more than tRunSumHigh at whatever length. If
    // not, the run starts afresh, and unless B is set the quiet steps are counted on.
    if (g < tSmall || g >= tStep) {
      if ((L >= nMinRun && S > tRunSum) || (L > 0 && S > tRunSumHigh)) {
        END(j);
        break;
      } else if (B) {
        L = S = 0;
      } else if (g <= 0) {
        Q += 1;
        L = S = 0;
      } else if (Q >= nQuiet) {
        END(j);
        break;
      } else {
        Q = 0;
        L = S = 0;
      }
    } else {
      S += g;
      L += 1;
      // B stays set for the rest of the walk and switches the quiet rule off. Without B, a gentle
      // brightening that follows nQuiet quiet steps marks the end of the shadow.
      if (j <= 0) {
        B = true;
      } else if (!B) {
        if (Q >= nQuiet) {
          END(j);
          break;
        }
        Q = 0;
      }
    }
    if (M == -2) {
      END(j);
      break;
    }
    // After a moderate drop the rest of the profile decides. The next step that brightens by tStep
    // ends the shadow one step before it, a second drop of tStep ends it at that drop, and if
    // neither comes the shadow ends at j.
    if (M == -1) {
      for (int k = j + 1;; ++k) {
        if (k >= nAfter) {
          END(j);
          break;
        }
        if (D(k) >= tStep) {
          END(k - 1);
          break;
        }
        if (D(k) <= -tStep) {
          END(k);
          break;
        }
      }
      break;
    }
    // The run may have passed its minimum length before its sum was high enough, so the end is
    // moved back to the step where it reached nMinRun. With nMinRun = 3 and L = 5 at j = 8 the end
    // is 8 - 2 = 6.
    if (L >= nMinRun && S >= tRunSumHigh) {
      END(std::max(j - std::max(L - nMinRun, 0), 0));
      break;
    }
    if (L >= nMaxRun && j > 0) break; /* a long gentle slope: no shadow */
    M = 0;
  }
  *pnOut = result;
  mem.release();
  return shadowDone(fn, 1);
}

int cdcDetectShadowLR(int nDir, int nFlag, int* pnOut, const uint8_t* pLum, int nWidth, int nHeight, int nStride,
                      int n, int nBase, const int* pnList, const int* pnXPos, int nEndMargin, int nMinSamples,
                      int nAfter, int nBefore, int nMinRun, int nQuiet, int tRunSumHigh, int tStep,
                      int tStrong) {
  const char* fn = __func__;
  int rc = shadowEntry(fn, pnOut, pLum, nWidth, nHeight, nStride, nAfter, nBefore);
  if (rc != 1) return shadowDone(fn, rc);
  if (!pnList || !pnXPos || n < nMinSamples || nMinSamples < 1) return shadowDone(fn, 105);

  WorkBlock mem(fn, "pnMemory");
  int *d = nullptr, *avg = nullptr, i0 = 0;
  rc = shadowProfile(fn, false, nDir, pLum, nWidth, nHeight, nStride, n, nBase, pnList, pnXPos, nMinSamples,
                     nAfter, nBefore, mem, &d, &avg, &i0);
  if (rc != 1) {
    mem.release();
    return shadowDone(fn, rc);
  }
  auto D = [&](int j) { return d[j + nBefore]; };
  auto AVG = [&](int j) { return avg[j + nBefore]; };

  const int limit = std::max(nAfter - nEndMargin, nEndMargin);
  // L and S describe the current run of slight steps as in the top and bottom detector. F counts
  // flat steps and A sums their averages, so A / F is the brightness of the flat stretch. M again
  // holds a sharp drop just passed, and P is the step at which the shadow ends.
  int L = 0, S = 0, F = 0, A = 0, M = 0;
  // With nFlag set, most endings report 0 and only an end after a flat stretch keeps its step.
  // nFlag is 0 for the side searches and 1 when endSearch measures a side again near a corner.
  int P = 0, j = i0 + 1;
  bool finished = false, flatForced = false;
  /* a bright flat stretch before the brightening is paper, not a shadow */
  auto brightFlat = [&]() { return nFlag == 0 && F > 0 && A / F > 101; };
  for (; j < nAfter; ++j) {
    int g = D(j);
    if (j < limit) {
      if (g <= -tStrong) {
        L = S = 0;
        M = -2;
        continue;
      } else if (M != -2 && g <= -tStep) {
        L = S = 0;
        M = -1;
        continue;
      } else if (g >= tStep) {
        P = nFlag ? 0 : std::max(j, 0);
        finished = true;
        break;
      }
    }
    // A slight darkening normally counts as one more flat step and closes the run. Only when the
    // run, this step included, is nMinRun long and still sums to tRunSumHigh does it end the
    // shadow, at the step before the run began.
    if (g < 0) {
      bool flat = g <= -tStep;
      if (!flat) {
        L += 1;
        flat = (g + S < tRunSumHigh) || (L < nMinRun);
      }
      if (flat) {
        F += 1;
        A += AVG(j);
        L = S = 0;
      } else {
        P = nFlag ? 0 : std::max(j - L, 0);
        finished = true;
        // Reached only from the limit on, since before it such a step has already ended the walk.
        // After fewer than nQuiet flat steps it is ignored and the state starts anew; otherwise
        // the shadow ends one step before the brightening, or at 0 when the flat stretch was
        // bright.
        break;
      }
    } else if (g >= tStep) {
      if (F < nQuiet) {
        A = S = F = L = 0;
      } else {
        P = brightFlat() ? 0 : (j < 2 ? 0 : j - 1);
        flatForced = F >= 1;
        finished = true;
        break;
      }
    } else {
      L += 1;
      S += g;
      // A step of exactly 0 is counted as flat while the run is short, but clears the flat stretch
      // once the run has reached nMinRun. A rising step ends the shadow when enough flat steps
      // came before it, and otherwise clears them.
      if (g == 0) {
        if (L >= nMinRun) {
          A = F = 0;
        } else {
          A += AVG(j);
          F += 1;
        }
      } else if (F >= nQuiet) {
        P = brightFlat() ? 0 : (j < 2 ? 0 : j - 1);
        finished = true;
        break;
      } else {
        A = F = 0;
      }
    }
    if (M == -2) {
      P = nFlag ? 0 : j;
      finished = true;
      break;
    }
    if (M == -1) {
      for (int k = j + 1;; ++k) {
        if (k >= nAfter) {
          P = j;
          break;
        }
        if (D(k) >= tStep) {
          P = k - 1;
          break;
        }
        if (D(k) <= -tStep) {
          P = k;
          break;
        }
      }
      if (nFlag) P = 0;
      finished = true;
      break;
    }
    // The end is the last step before the run: with L = 4 at j = 9 the run covers steps 6 to 9 and
    // P becomes 5.
    if (L >= nMinRun && S >= tRunSumHigh) {
      P = nFlag ? 0 : std::max(j - L, 0);
      finished = true;
      break;
    }
    M = 0;
  }
  // No rule applied within the profile. j is set to the full depth because the flat test below
  // uses it as the width of a shadow that fills the whole look.
  if (!finished) {
    j = nAfter;
    P = 0;
  }
  int result = P;
  // A flat stretch that was still open, or that was closed by a sharp brightening, gets a last
  // test. With nFlag 0 an average of at most 101 makes the band a shadow up to step j; with nFlag
  // 1 only a profile that ran to its end does. Both conditions imply F >= 1, so the division has a
  // divisor.
  if ((F > 0 && L == 0) || flatForced) {
    int m = A / F;
    if (m <= 101 && nFlag == 0)
      result = j;
    else if (nFlag == 1 && j >= nAfter)
      result = j;
  }
  *pnOut = result < 0 ? 0 : -result;
  mem.release();
  return shadowDone(fn, 1);
}

/* ------------------------------------------------------------ border runs */

namespace {

/* One outer line of the edge map: runs of non-zero bytes (gaps of at most
 * maxGap zeros inside), and for each run longer than minRun the edge count
 * of depth lines inward, stored at the run's start or end. */
void runsOfLine(const uint8_t* line, ptrdiff_t along, int len, ptrdiff_t inward, int depth, int* arr,
                int maxGap, int minRun, bool atStart) {
  int p = 0;
  while (p < len) {
    if (line[p * along] == 0) {
      ++p;
      continue;
    }
    // The run length includes the bridged zeros. For the bytes 1 1 0 1 0 0 0 with maxGap = 2, the
    // single zero is bridged and the run is 4 long; the third zero at the end breaks it.
    int run = 1, gap = 0;
    if (p < len - 1) {
      for (int q = p + 1; q < len; ++q) {
        if (line[q * along] == 0) {
          if (++gap > maxGap) break;
        } else {
          run += gap + 1;
          gap = 0;
        }
      }
    }
    // Must be longer than minRun, not equal to it. Finding a run accepts any non-zero byte, but
    // the count stored for it takes only bytes with one of the upper four bits set, summed over
    // the run's length times depth lines inward. The other entries of arr keep the zeros the
    // caller put there.
    if (run > minRun) {
      int s = atStart ? p : p + run - 1;
      int dir = atStart ? 1 : -1;
      arr[s] = 0;
      for (int l = 0; l < depth; ++l)
        for (int q = 0; q < run; ++q)
          if (line[l * inward + (ptrdiff_t)(s + dir * q) * along] & 0xF0) arr[s] += 1;
    }
    if (p >= len - 1) break;
    p = p + run + gap + 1;
  }
}

}  // namespace

int cdcCompensateRotatedBorder(const uint8_t* pEdge, int nWidth, int nHeight, int nStride, int* pnTop,
                               int* pnLeft, int* pnRight, int* pnBottom, double dAngle, int nDepth,
                               int nMaxGap, int nMinRun) {
  CDC_LOG(kUnit, 4, "In\n");
  if (!pnTop || !pnLeft || !pnRight || !pnBottom) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
    return -10;
  }
  // The tables are cleared before the angle and image tests, so that a page which is nearly
  // straight, or a refused image, leaves zeros behind and the searches add nothing.
  if (nWidth > 0) {
    std::memset(pnTop, 0, (size_t)nWidth * sizeof(int));
    std::memset(pnBottom, 0, (size_t)nWidth * sizeof(int));
  }
  if (nHeight > 0) {
    std::memset(pnLeft, 0, (size_t)nHeight * sizeof(int));
    std::memset(pnRight, 0, (size_t)nHeight * sizeof(int));
  }
  // A tilt below 0.1 either way needs no compensation; the cleared tables are the complete and
  // successful answer.
  if (dAngle > 0 ? dAngle < 0.1 : dAngle > -0.1) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  if (!pEdge || nWidth < nMinRun || nHeight < nMinRun || nWidth < 1 || nHeight < 1 || nStride < nWidth) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad edge image.\n");
    return -2;
  }
  // Together with the size test above this keeps runsOfLine inside the map: the depth is smaller
  // than nMinRun, and nMinRun is at most the width and the height, so the inward lines exist on
  // each side.
  if (!(nMinRun > nDepth && nMinRun > nMaxGap)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // The sign of the tilt chooses the end of a run that gets its count. For a positive angle the
  // top and right tables use the start of the run, the bottom and left tables its last pixel; for
  // a negative angle it is the other way round. The sections only read the map and write one table
  // each, so they need no lock.
  const bool pos = dAngle > 0;
  const int W = nWidth, H = nHeight;
  const ptrdiff_t st = nStride;
  const int depth = std::max(0, nDepth);
  /* A few thousand cells on a sample map: waking a team would cost more
   * than the four lines, which then run one after the other. */
#pragma omp parallel sections if (2 * (static_cast<int64_t>(W) + H) * (depth + 1) >= (int64_t{1} << 18))
  {
#pragma omp section
    runsOfLine(pEdge, 1, W, st, depth, pnTop, nMaxGap, nMinRun, pos);
#pragma omp section
    runsOfLine(pEdge + (ptrdiff_t)(H - 1) * st, 1, W, -st, depth, pnBottom, nMaxGap, nMinRun, !pos);
#pragma omp section
    runsOfLine(pEdge, st, H, 1, depth, pnLeft, nMaxGap, nMinRun, !pos);
#pragma omp section
    runsOfLine(pEdge + (W - 1), st, H, -1, depth, pnRight, nMaxGap, nMinRun, pos);
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

// Follows the bottom border already stored in pInfo from left to right and looks for edges close
// to it. The start of the first long run of hits is the left corner, the end of the last long run
// the right one. A side border that lies inside such a corner, or was not found, is then moved to
// pass through it. pnBorderFound is indexed top, left, right, bottom.
int cdcDetectBottomCorner(int nMask, CDCInfo* pInfo, int* pnBorderFound, const uint8_t* pEdge, int nWidth,
                          int nHeight, int nStride, int nQBits, double dSlope, int nHalfWindow, int nMinRun) {
  CDC_LOG(kUnit, 4, "In\n");
  int k = 0;
  if (!pInfo || !pnBorderFound || !pEdge || nWidth < 1 || nHeight < 1 || nStride < nWidth ||
      !fixedTangent(dSlope, nQBits, &k)) {
    CDC_LOG(kUnit, 1, "Error!! - Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -2);
    return -2;
  }
  const int W = nWidth, H = nHeight;
  WorkBlock mem(__func__, "pnPosShiftB");
  if (!mem.take((uint64_t)W, sizeof(int))) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)((uint64_t)W * sizeof(int)));
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -9);
    return -9;
  }
  int* shift = mem.as<int>();
  // Offsets are taken from the column of the bottom point, so that the line passes through that
  // point exactly.
  for (int x = 0; x < W; ++x) shift[x] = skewOffset((int64_t)x - pInfo->nBorderPos_B_X, k, nQBits);

  int run = 0, firstRun = 0;
  bool firstLong = false, haveRight = false;
  int lx = 0, ly = 0, candX = 0, candY = 0, rx = 0, ry = 0;
  for (int x = 0; x < W; ++x) {
    int64_t t = (int64_t)pInfo->nBorderPos_B_Y + shift[x];
    int hit = -1;
    if (nHalfWindow > 0) {
      // The window covers the rows from t - nHalfWindow to t + nHalfWindow - 1, cut to the map.
      // The topmost edge row in it is the hit.
      int64_t j0 = std::max<int64_t>(t - nHalfWindow, 0);
      int64_t j1 = std::min<int64_t>(t + nHalfWindow, H);
      for (int64_t j = j0; j < j1; ++j)
        if (pEdge[j * nStride + x] & nMask) {
          hit = (int)j;
          break;
        }
    }
    if (hit >= 0) {
      // The first column of a run is only a candidate until the run is longer than nMinRun. With
      // nMinRun = 5 the sixth hit in a row confirms it, and the corner is the column of the first
      // hit. After that the left corner no longer changes.
      if (!firstLong) {
        if (firstRun == 0) {
          candX = x;
          candY = hit;
        }
        ++firstRun;
        if (firstRun > nMinRun) {
          firstLong = true;
          lx = candX;
          ly = candY;
        }
      }
      ++run;
      // Each later long run overwrites the right corner, so the last one wins. When the run
      // breaks, the corner moves to the column after the last hit and takes the row of the line,
      // as there is no hit in that column.
      if (run > nMinRun) {
        rx = x;
        ry = hit;
        haveRight = true;
      }
    } else {
      if (run > nMinRun) {
        rx = x;
        ry = clampInt64(t);
        haveRight = true;
      }
      run = 0;
      firstRun = 0;
    }
  }
  if (firstLong) {
    // e is where the left border passes at the corner's row. With L_X = 50, L_Y = 300, slope 0.02
    // and a corner at column 30 in row 800, e is 50 - 10 = 40. The corner lies further out, so L_X
    // becomes 30 - (-9) = 39, while L_Y stays and the border keeps its tilt.
    int e = pInfo->nBorderPos_L_X - truncInt(dSlope * ((double)ly - pInfo->nBorderPos_L_Y) + 0.5);
    if (lx < e || !pnBorderFound[1]) {
      pInfo->nBorderPos_L_X = lx - truncInt(dSlope * ((double)pInfo->nBorderPos_L_Y - ly) + 0.5);
      pnBorderFound[1] = 1;
    }
  }
  if (haveRight) {
    // Mirror of the left case: the right border moves only if the corner lies beyond it, or if no
    // right border had been found.
    int e = pInfo->nBorderPos_R_X - truncInt(dSlope * ((double)ry - pInfo->nBorderPos_R_Y) + 0.5);
    if (rx > e || !pnBorderFound[2]) {
      pInfo->nBorderPos_R_X = rx - truncInt(dSlope * ((double)pInfo->nBorderPos_R_Y - ry) + 0.5);
      pnBorderFound[2] = 1;
    }
  }
  mem.release();
  CDC_LOG(kUnit, 4, "MsgOut: %d\n", 1);
  return 1;
}

/* --------------------------------------------------------- left and right */

namespace {

// A borrowed look at the edge map through a bit mask. at() does not test its coordinates, so the
// loops that call it must first cut rows and columns to the map.
struct EdgeView {
  const uint8_t* e;
  ptrdiff_t stride;
  int mask;
  bool at(int y, int x) const { return (e[(ptrdiff_t)y * stride + x] & mask) != 0; }
};

// Must hold before an EdgeView is built from the record: the map exists, its lines are at least as
// long as the width, and the resolution is positive.
bool edgeOfInfo(const CDCInfo* p) {
  return p->pEdgeOrigin && p->SampleWidth > 0 && p->SampleHeight > 0 && p->nEdgeStride >= p->SampleWidth &&
         p->SampleResolution > 0;
}

// One search for both sides; "right" mirrors the sweep direction, the outward look and the signs.
// It tests first whether the document covers the outermost columns, then sweeps the tilted line
// inwards, then measures the shadow, and stores a point on the border last. Finding no border is
// still a result of 1, so callers must read *pnFound.
int sideSearch(bool right, const char* fn, int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow,
               int nKeepShadow, const int* pnCompSide, int nQBits, double dAngle, double dSlope,
               float fAngleTolerance, double dExtra, double dBelow, double dTouchShare, int nListReserve,
               int nEdgeCols, int nTouchMin, int nCompRows, int nDepth, int nMinSamples, int nSideOffset,
               int nLimit, int nAfter, int nBefore, int nMinRun, int nQuiet, int tRunSumHigh, int tStep,
               int tStrong, int* pnCheckWidth) {
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  if (pnCheckWidth) *pnCheckWidth = 0;
  int k = 0;
  // nDepth is held to 64 because the window below has that many entries.
  if (!pInfo || !pnFound || !pnShadow || nDepth < 1 || nDepth > 64 || nMinSamples < 1 || !edgeOfInfo(pInfo) ||
      !fixedTangent(dSlope, nQBits, &k)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Wrong parameters.\n");
    CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", -2);
    return -2;
  }
  *pnFound = 0;
  *pnShadow = 0;
  const int W = pInfo->SampleWidth, H = pInfo->SampleHeight, R = pInfo->SampleResolution;
  const EdgeView ev{pInfo->pEdgeOrigin, pInfo->nEdgeStride, nMask};
  const EdgeView ev2{pInfo->pEdgeOrigin, pInfo->nEdgeStride, nMask2};
  const int docTop = pInfo->nDocPos_Top, docBottom = pInfo->nDocPos_Bottom;

  /* one list entry per row at most, whatever the reserve says */
  const int cap = std::max(nListReserve, H);
  WorkBlock mem(fn, "pnMemory");
  if (!mem.take((uint64_t)cap + H, sizeof(int))) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
               (unsigned)(((uint64_t)cap + H) * sizeof(int)));
    CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", -9);
    return -9;
  }
  int* list = mem.as<int>();
  int* off = list + cap;

  /* rows searched: from the document's far end on the side the skew moves
   * away from, and never the strip's last (extra + below) inch */
  const int m = truncInt((double)R * (dExtra + dBelow));
  // ref is the row at which the line has no offset. With H = 1000, a box from row 100 to 900 and m
  // = 50, the search from the bottom takes ref = 950 and rows 100 to 949; the other one takes ref
  // = 100 and the same rows. If the limits cross, rows is 0 and the loops do nothing.
  const bool fromBottom = right ? dAngle < 0 : dAngle > 0;
  int ref, r0, r1;
  if (fromBottom) {
    ref = clampInt64((int64_t)docBottom + m);
    if (ref >= H) ref = H - 1;
    r0 = docTop;
    r1 = std::min(std::max(H - m, 0), ref + 1);
  } else {
    ref = docTop;
    if (ref >= H) ref = H - 1;
    r0 = std::max(ref, 0);
    r1 = std::max(H - m, 0);
  }
  r0 = std::max(r0, 0);
  r1 = std::min(r1, H);
  const int rows = std::max(r1 - r0, 0);
  auto comp = [&](int r) { return pnCompSide ? pnCompSide[r] : 0; };
  int result = 1;

  /* touch test: the document covers the image's outermost columns */
  {
    const int c0 = right ? std::max(W - nEdgeCols, 0) : 0;
    const int c1 = right ? W : std::min(std::max(nEdgeCols, 0), W);
    // The number of edge pixels needed in the outermost columns: for 800 rows, a share of 0.5 and
    // 3 columns it is 1200, and it is not allowed below nTouchMin.
    const int T = std::max(truncInt((double)rows * dTouchShare * nEdgeCols), nTouchMin);
    int64_t count = 0;
    int n = 0;
    for (int r = r0; r < r1; ++r) {
      int c = 0;
      for (int x = c0; x < c1; ++x) c += ev.at(r, x);
      if (c) list[n++] = r;
      count += c;
    }
    if (count > T) {
      const double tol = (double)fAngleTolerance;
      /* the skew decides which end of the touching stretch is the corner */
      const bool firstComp = right ? dAngle >= tol : dAngle <= -tol;
      const bool lastComp = right ? dAngle <= -tol : dAngle >= tol;
      int y = list[n / 2];
      if (firstComp) {
        y = list[n / 4];
        for (int r = 0; r < H; ++r)
          if (comp(r) > 0) {
            y = r;
            break;
          }
      } else if (lastComp) {
        y = list[(3 * n) / 4];
        for (int r = H - 1; r >= 0; --r)
          if (comp(r) > 0) {
            y = r;
            break;
          }
      }
      // The border is put on the outermost column itself. No shadow is measured on this path and
      // the width check is not asked for, since *pnCheckWidth stays 0.
      if (right) {
        pInfo->nBorderPos_R_X = W - 1;
        pInfo->nBorderPos_R_Y = y;
      } else {
        pInfo->nBorderPos_L_X = 0;
        pInfo->nBorderPos_L_Y = y;
      }
      *pnFound = 1;
      mem.release();
      CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", 1);
      return 1;
    }
  }

  // The table covers all H rows, not only those searched, because the shadow profile and the
  // fallback row H / 2 index it by row as well.
  for (int r = 0; r < H; ++r) off[r] = skewOffset((int64_t)r - ref, k, nQBits);

  int window[64];
  std::memset(window, 0, sizeof(window));
  // The right sweep runs down to the left side of the document box, the left sweep up to its right
  // side. Neither reads the border found by the other, so the two searches do not depend on each
  // other's result.
  const int lo = right ? std::max(pInfo->nDocPos_Left, 0) : 0;
  const int Lend = std::min(W, pInfo->nDocPos_Right); /* left sweep: columns below this */
  bool found = false;
  int fdx = 0, span = 0, n = 0;
  const int dxFirst = right ? W - 1 : 0;
  const int dxStep = right ? -1 : 1;
  // At sweep position dx the line crosses row r at column dx - off[r]. list and n are started
  // again at each position, so after the loop they describe the position at which it stopped.
  for (int dx = dxFirst; right ? dx >= lo : dx < Lend; dx += dxStep) {
    int count = 0, runSum = 0, m2 = 0, lookSpan = 0;
    n = 0;
    for (int r = r0; r < r1; ++r) {
      const int64_t x64 = (int64_t)dx - off[r];
      int x, d;
      if (right) {
        // The outward look is cut at the image side. On the right it may reach the last column; on
        // the left x is at least 1 and d at most x, so column 0 is not read by the sweep.
        if (x64 < lo || x64 >= W) continue;
        x = (int)x64;
        d = std::min(nDepth, W - x);
      } else {
        if (x64 >= Lend || x64 <= 0) continue;
        x = (int)x64;
        d = x >= nDepth ? nDepth : x;
      }
      if (ev.at(r, x)) ++count;
      bool met = false;
      // The first edge met going outwards puts the row on the list once. With a second mask the
      // look goes on over the full depth, since all its pixels are counted in m2; without one it
      // can stop there.
      for (int i = 0; i < d; ++i) {
        const int xx = right ? x + i : x - i;
        if (!met && ev.at(r, xx)) {
          met = true;
          if (n < cap) list[n++] = r;
          if (nMask2 == 0) break;
        }
        if (nMask2 && ev2.at(r, xx)) ++m2;
      }
      // Compensation counts are added only when the outward look comes within nCompRows columns of
      // the image side. lookSpan then keeps the length of the look, and the final border is moved
      // out by it.
      const bool nearSide = right ? (int64_t)x + nDepth - 1 >= (int64_t)W - nCompRows
                                  : (int64_t)x - (nDepth - 1) < nCompRows;
      if (met && nearSide && comp(r) > 0) {
        runSum += comp(r);
        lookSpan = d - 1;
      }
    }
    // window holds the counts of the last nDepth positions, newest first, so a border spread over
    // several neighbouring columns still adds up. Pixels of the second mask enter with three
    // quarters of their number: 10 of them add 30 >> 2 = 7. The score must be above nLimit, not
    // equal to it.
    std::memmove(window + 1, window, (size_t)(nDepth - 1) * sizeof(int));
    window[0] = count;
    int64_t score = runSum;
    for (int i = 0; i < nDepth; ++i) score += window[i];
    score += (3 * (int64_t)m2) >> 2;
    if (score <= nLimit) continue;
    found = true;
    fdx = dx;
    span = lookSpan;
    break;
  }

  // Falls back to the side of the document box at the middle of its height. *pnFound stays 0,
  // which tells the caller that this is an assumed position.
  if (!found) {
    if (right) {
      pInfo->nBorderPos_R_X = pInfo->nDocPos_Right;
      pInfo->nBorderPos_R_Y = (docTop + docBottom) / 2;
    } else {
      pInfo->nBorderPos_L_X = pInfo->nDocPos_Left;
      pInfo->nBorderPos_L_Y = (docTop + docBottom) / 2;
    }
    mem.release();
    CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", 1);
    return 1;
  }

  // The window can pass the limit on earlier positions or on the second mask alone, so the list
  // may be empty here. It is then filled from the second mask, and failing that with the middle
  // row, because list[n / 2] is read below.
  if (n == 0 && nMask2) {
    for (int r = r0; r < r1 && n < cap; ++r) {
      const int64_t x64 = (int64_t)fdx - off[r];
      if (right ? (x64 < lo || x64 >= W) : (x64 >= Lend || x64 <= 0)) continue;
      const int x = (int)x64;
      const int d = right ? std::min(nDepth, W - x) : (x >= nDepth ? nDepth : x);
      for (int i = 0; i < d; ++i)
        if (ev2.at(r, right ? x + i : x - i)) {
          list[n++] = r;
          break;
        }
    }
  }
  if (n == 0) list[n++] = H / 2;
  if (!nKeepShadow) {
    result = cdcDetectShadowLR(right ? -1 : 1, 0, pnShadow, pInfo->pSmpImageLum, W, H, pInfo->nSmpStride, n, fdx,
                               list, off, nDepth, nMinSamples, nAfter, nBefore, nMinRun, nQuiet, tRunSumHigh,
                               tStep, tStrong);
    // A failure leaves before the border is written: *pnFound is still 0 and the position in pInfo
    // is unchanged.
    if (result <= 0) {
      mem.release();
      CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", result);
      return result;
    }
  }
  const int y = list[n / 2];
  // This is the line's offset at row y, rounded as in the table. With ref = 100, y = 500 and slope
  // 0.02 it is floor(0.5 + 8) = 8, so the line crosses that row at fdx - 8. The look length and
  // nSideOffset are then applied outwards, and the result is held inside the image.
  const int corr = roundInt(0.5 - ((double)ref - y) * dSlope);
  if (right) {
    int64_t x = (int64_t)fdx - corr + span + nSideOffset;
    pInfo->nBorderPos_R_X = x >= W ? W - 1 : clampInt64(x);
    pInfo->nBorderPos_R_Y = y;
    if (pnCheckWidth) *pnCheckWidth = 1;
  } else {
    int64_t x = (int64_t)fdx - corr - span - nSideOffset;
    pInfo->nBorderPos_L_X = x < 0 ? 0 : clampInt64(x);
    pInfo->nBorderPos_L_Y = y;
  }
  *pnFound = 1;
  mem.release();
  CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", result);
  return result;
}

}  // namespace

int cdcCroppingLeft(int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow, int nKeepShadow,
                    const int* pnCompSide, int nQBits, double dAngle, double dSlope, float fAngleTolerance,
                    double dExtra, double dBelow, double dTouchShare, int nListReserve, int nEdgeCols,
                    int nTouchMin, int nCompRows, int nDepth, int nMinSamples, int nSideOffset, int nLimit,
                    int nAfter, int nBefore, int nMinRun, int nQuiet, int tRunSumHigh, int tStep, int tStrong) {
  return sideSearch(false, __func__, nMask, nMask2, pInfo, pnFound, pnShadow, nKeepShadow, pnCompSide, nQBits,
                    dAngle, dSlope, fAngleTolerance, dExtra, dBelow, dTouchShare, nListReserve, nEdgeCols,
                    nTouchMin, nCompRows, nDepth, nMinSamples, nSideOffset, nLimit, nAfter, nBefore, nMinRun,
                    nQuiet, tRunSumHigh, tStep, tStrong, nullptr);
}

// The right search without its width test. It does not need the left border; the test does, so the
// caller keeps *pnCheckWidth and passes it to cdcCheckRightWidth once the left border is stored.
int cdcCroppingRightDeferred(int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow,
                             int nKeepShadow, const int* pnCompSide, int nQBits, double dAngle, double dSlope,
                             float fAngleTolerance, double dExtra, double dBelow, double dTouchShare,
                             int nListReserve, int nEdgeCols, int nTouchMin, int nCompRows, int nDepth,
                             int nMinSamples, int nSideOffset, int nLimit, int nAfter, int nBefore, int nMinRun,
                             int nQuiet, int tRunSumHigh, int tStep, int tStrong, int* pnCheckWidth) {
  int check = 0;
  int rc = sideSearch(true, "cdcCroppingRight", nMask, nMask2, pInfo, pnFound, pnShadow, nKeepShadow, pnCompSide,
                      nQBits, dAngle, dSlope, fAngleTolerance, dExtra, dBelow, dTouchShare, nListReserve,
                      nEdgeCols, nTouchMin, nCompRows, nDepth, nMinSamples, nSideOffset, nLimit, nAfter, nBefore,
                      nMinRun, nQuiet, tRunSumHigh, tStep, tStrong, &check);
  if (pnCheckWidth) *pnCheckWidth = check;
  return rc;
}

void cdcCheckRightWidth(CDCInfo* pInfo, int* pnFound, int* pnShadow, int nCheckWidth) {
  if (!pInfo || !pnFound || !pnShadow || !nCheckWidth) return;
  const int64_t dx = (int64_t)pInfo->nBorderPos_R_X - pInfo->nBorderPos_L_X;
  const int64_t dy = (int64_t)pInfo->nBorderPos_R_Y - pInfo->nBorderPos_L_Y;
  const int64_t lim = truncInt(0.8 * pInfo->SampleResolution);
  if (dx * dx + dy * dy <= lim * lim) {
    *pnShadow = 0;
    pInfo->nBorderPos_R_X = pInfo->nDocPos_Right;
    pInfo->nBorderPos_R_Y = (pInfo->nDocPos_Top + pInfo->nDocPos_Bottom) / 2;
    *pnFound = 0;
  }
}

// Search and width test in one call. The left border must already be in pInfo, because the test
// compares against it.
int cdcCroppingRight(int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow, int nKeepShadow,
                     const int* pnCompSide, int nQBits, double dAngle, double dSlope, float fAngleTolerance,
                     double dExtra, double dBelow, double dTouchShare, int nListReserve, int nEdgeCols,
                     int nTouchMin, int nCompRows, int nDepth, int nMinSamples, int nSideOffset, int nLimit,
                     int nAfter, int nBefore, int nMinRun, int nQuiet, int tRunSumHigh, int tStep, int tStrong) {
  int check = 0;
  int rc = cdcCroppingRightDeferred(nMask, nMask2, pInfo, pnFound, pnShadow, nKeepShadow, pnCompSide, nQBits,
                                    dAngle, dSlope, fAngleTolerance, dExtra, dBelow, dTouchShare, nListReserve,
                                    nEdgeCols, nTouchMin, nCompRows, nDepth, nMinSamples, nSideOffset, nLimit,
                                    nAfter, nBefore, nMinRun, nQuiet, tRunSumHigh, tStep, tStrong, &check);
  cdcCheckRightWidth(pInfo, pnFound, pnShadow, check);
  return rc;
}

/* --------------------------------------------------------- top and bottom */

namespace {

// All settings of a top or bottom search, so that endSearch can serve both. The two entry
// functions start from a zeroed record: the top search leaves extraBelow and below at 0, and the
// bottom search leaves checkAbove and startAbove at 0.
struct EndParams {
  bool bottom;
  const char* fn;
  int mask;
  CDCInfo* info;
  int* found;
  int* shadow;
  int checkAbove, keepShadow, noSideShadow, traceCorners;
  double cosine, slope;
  int sideMode, traceOn, traceOff, excludeCentre, excludeHalf;
  const int* comp;
  int qBits, listReserve, compRows, startAbove;
  double extraBelow, below;
  // Three limits with different reach: exceedLimit is compared with single positions and arms the
  // top search, recentLimit with the last depth scores, and windowLimit with the total kept over
  // the window of 2N positions.
  int minShadowCols, depth, offset, recentLimit, cornerRun, exceedLimit, N, windowLimit, keepDistance;
  int sideStart, sideBefore, endBefore, gapBudget, margin, minSideShadow, sideBand;
  int nMinRun, nMaxRun, nQuiet, sideMinRun, tRunSum, tRunSumHigh, tStep, tStrong, tSmall;
};

/* What one sweep position of an end search sees, column by column: the
 * position's counts, its listed columns and the corner points it moves
 * (set* tell which; the points keep their earlier values otherwise). A
 * position depends on nothing swept before it, so positions can be scanned
 * ahead and in parallel and then decided in order. */
struct EndScan {
  // lx, ly and rx, ry hold values only when setL or setR is true, so read the flags first.
  // leftFrozen says that a run longer than cornerRun was seen, which is what makes the left point
  // a corner.
  int count, centre, runSum, lookSpan, n;
  bool setL, setR, leftFrozen;
  int lx, ly, rx, ry;
};

// The constants of one sweep, shared read-only by the threads. ex0 to ex1 is the band of columns
// left out and cb0 to cb1 the central band; both exclude their upper end, so ex0 = ex1 = 0 leaves
// nothing out.
struct EndGeometry {
  int W, H, depth, cap, ex0, ex1, cb0, cb1, stop;
  bool bottom;
  const int* off;
};

/* list (when given) receives the listed columns. */
void scanEndPosition(const EndParams& a, const EdgeView& ev, const EndGeometry& g, int p, int* list, EndScan* o) {
  const int W = g.W, H = g.H, depth = g.depth;
  const bool bottom = g.bottom;
  const int* off = g.off;
  o->setL = o->setR = false;
  int count = 0, centre = 0, runSum = 0, lookSpan = 0, run = 0, runLast = -1, n = 0;
  bool leftFrozen = false;
  for (int x = 0; x < W; ++x) {
    // Skipped columns neither count as a hit nor break a run, so an edge that crosses the excluded
    // band stays one run.
    if (x >= g.ex0 && x < g.ex1) continue;
    const int64_t y64 = (int64_t)p + off[x];
    if (y64 < 0 || y64 >= H || (bottom && y64 < g.stop)) continue;
    const int y = (int)y64;
    // Limits the outward look to the image. For the top with y = 3 and depth 8 it is 4 rows, 3
    // down to 0; for the bottom it stops at the last row.
    const int d = bottom ? std::min(depth, H - y) : (y >= depth ? depth : y + 1);
    if (ev.at(y, x)) {
      ++count;
      if (x >= g.cb0 && x < g.cb1) ++centre;
    }
    int kk = -1;
    for (int i = 0; i < d; ++i)
      if (ev.at(bottom ? y + i : y - i, x)) {
        kk = i;
        break;
      }
    if (kk >= 0) {
      if (n < g.cap) {
        if (list) list[n] = x;
        ++n;
      }
      // The count for edges lying along the image's outer row is added only where the outward look
      // comes within compRows rows of it. lookSpan then tells how far outside the line the border
      // really lies.
      const bool nearEdge = bottom ? y + d - 1 >= H - a.compRows : y - d + 1 < a.compRows;
      if (nearEdge && a.comp && a.comp[x] > 0) {
        runSum += a.comp[x];
        lookSpan = d - 1;
      }
    }
    if (a.traceCorners) {
      int hitRow = -1;
      if (kk >= 0) {
        hitRow = bottom ? y + kk : y - kk;
      } else {
        // With no edge on the line or outside it, the look is repeated inwards over d - 1 rows.
        // Such a hit keeps a corner run alive but is not counted and not listed.
        for (int i = 1; i < d; ++i) {
          const int yy = bottom ? y - i : y + i;
          if (yy < 0 || yy >= H) break;
          if (ev.at(yy, x)) {
            hitRow = yy;
            break;
          }
        }
      }
      if (hitRow >= 0) {
        // Each new run moves the left point to its start until one run becomes longer than
        // cornerRun; after that the point is fixed. The left point is therefore the start of the
        // first long run.
        if (run == 0 && !leftFrozen) {
          o->setL = true;
          o->lx = x;
          o->ly = hitRow;
        }
        ++run;
        runLast = x;
        if (run > a.cornerRun) {
          leftFrozen = true;
          // Only a hit on the line or outside it moves the right point; a hit found inwards
          // lengthens the run without moving it.
          if (kk >= 0) {
            o->setR = true;
            o->rx = x;
            o->ry = hitRow;
          }
        }
      } else {
        if (run > a.cornerRun) {
          /* the run ends in the column after its last hit: columns the
           * line skipped (the excluded centre band) lie between that one
           * and this one, and are no part of the edge */
          o->setR = true;
          // Example: the last hit is at column 430, columns 431 to 569 are left out and column 570
          // misses. The point is set to column 431, with the row the line has there, cut to the
          // image.
          o->rx = runLast + 1;
          o->ry = o->rx == x ? y : (int)std::clamp<int64_t>((int64_t)p + off[o->rx], 0, H - 1);
        }
        run = 0;
      }
    }
  }
  o->count = count;
  o->centre = centre;
  o->runSum = runSum;
  o->lookSpan = lookSpan;
  o->n = n;
  o->leftFrozen = leftFrozen;
}

int endSearch(const EndParams& a) {
  const char* fn = a.fn;
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  int k = 0;
  /* the score window holds 2N entries and the recent sum reads depth of
   * them: larger requests are refused before anything is written */
  if (!a.info || !a.found || !a.shadow || a.minShadowCols < 1 || a.depth < 1 || a.N < 1 || a.N > 128 ||
      a.depth > 2 * a.N || !edgeOfInfo(a.info) || !fixedTangent(a.slope, a.qBits, &k)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Wrong parameters.\n");
    CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", -2);
    return -2;
  }
  CDCInfo* I = a.info;
  const bool bottom = a.bottom;
  const int side = bottom ? 3 : 0;
  // Only the search's own entry is reset. The entries of the two sides hold earlier results, which
  // the corner step below reads and may change.
  a.found[side] = 0;
  a.shadow[side] = 0;
  const int W = I->SampleWidth, H = I->SampleHeight, R = I->SampleResolution;
  const EdgeView ev{I->pEdgeOrigin, I->nEdgeStride, a.mask};
  const int depth = a.depth, N = a.N, WN = 2 * a.N;

  // One block for four arrays: the listed columns, the offset of each column, the rows for a side
  // shadow and their offsets by row. cap is at least W, so each column fits on the list even when
  // the reserve is smaller.
  const int cap = std::max(a.listReserve, W);
  WorkBlock mem(fn, "pnMemory");
  if (!mem.take((uint64_t)cap + W + depth + H, sizeof(int))) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
               (unsigned)(((uint64_t)cap + W + depth + H) * sizeof(int)));
    CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", -9);
    return -9;
  }
  int* list = mem.as<int>();
  int* off = list + cap;
  int* rowList = off + W;
  int* xpos = rowList + depth;

  int win[256];
  std::memset(win, 0, sizeof(win));
  int offMin = INT_MAX, offMax = INT_MIN;
  for (int x = 0; x < W; ++x) {
    // Offsets are zero at the middle column, so a sweep position is the row of the line at W / 2.
    // The extremes found here tell how far outside the image a position may lie before its line
    // misses it altogether.
    off[x] = skewOffset((int64_t)x - W / 2, k, a.qBits);
    offMin = std::min(offMin, off[x]);
    offMax = std::max(offMax, off[x]);
  }
  /* the central inch, weighted 1.4 in the top score */
  int cb0 = 0, cb1 = W;
  if (W >= R) {
    cb0 = (W - R) >> 1;
    cb1 = cb0 + R;
  }
  int ex0 = 0, ex1 = 0;
  if (a.excludeCentre) {
    ex0 = std::max(W / 2 - a.excludeHalf, 0);
    ex1 = std::min(W / 2 + a.excludeHalf, W);
  }
  const int e8 = truncInt(0.8 * R);
  const int docTop = I->nDocPos_Top, docBottom = I->nDocPos_Bottom;
  const bool longDoc = (int64_t)docBottom - docTop > truncInt(4.0 * R);

  bool armed = true;
  if (!bottom && a.checkAbove && e8 > 0) {
    /* edges above the strip: the search waits until the line has left them */
    for (int p = -e8; p < 0 && armed; ++p) {
      // Scores each position above the strip over the last depth positions. If one sum passes
      // exceedLimit the search starts disarmed. The window is cleared afterwards because the real
      // sweep must not inherit these scores.
      int score = 0;
      for (int x = 0; x < W; ++x) {
        int64_t y = (int64_t)p + off[x];
        if (y >= depth && y < H && ev.at((int)y, x)) ++score;
      }
      std::memmove(win + 1, win, (size_t)(depth - 1) * sizeof(int));
      win[0] = score;
      int64_t sum = 0;
      for (int i = 0; i < depth; ++i) sum += win[i];
      if (sum > a.exceedLimit) armed = false;
    }
    std::memset(win, 0, sizeof(win));
  }

  /* sweep range; positions whose line misses the image entirely only slide
   * zeros through the window, so an absurd start is pulled in to 2N + 1 of
   * them without changing the outcome */
  int64_t pFirst, pLast; /* pLast exclusive */
  int stop = 0;
  if (!bottom) {
    // The top border must leave 0.8 inch before the end of the strip and, for a box longer than 4
    // inches, before the box's lower side as well. A range that ends too early is widened to
    // nearly the whole strip.
    int end = longDoc ? std::min(docBottom - e8, H - e8) : H - e8;
    if (end < e8) end = H - 1;
    pFirst = -(int64_t)a.startAbove;
    pFirst = std::max<int64_t>(pFirst, -(int64_t)offMax - WN - 1);
    pLast = end;
  } else {
    // The bottom sweep runs upwards and ends 0.8 inch below the top of a long document box, or of
    // the strip. scanEndPosition also uses this row to ignore the part of a tilted line that
    // reaches above it.
    stop = longDoc ? std::max(e8, docTop + e8) : e8;
    if (H - e8 < stop) stop = 1;
    pFirst = (int64_t)H + truncInt((a.extraBelow + a.below) * R);
    pFirst = std::min<int64_t>(pFirst, (int64_t)H - offMin + WN + 1);
    pLast = stop;
  }
  // 0.4 in the fixed point of skewOffset, 1638 for 12 bits. With 50 hits in the central band the
  // top score gets (2048 + 50 * 1638) >> 12 = 20 on top of its count, which gives those hits their
  // weight of 1.4.
  const int k04 = (int)(0.4 * (double)(1 << a.qBits) + 0.5);

  int lx = 0, ly = 0, rx = 0, ry = 0;
  bool leftFrozen = false, rightExists = false, hit = false;
  int64_t total = 0;
  int fp = 0, recent = 0, A = 0, span = 0, n = 0;
  /* A position's scan depends on nothing swept before it; the decision
   * (the window, the running total, arming) goes in sweep order. With
   * enough work the team scans positions ahead, each thread taking the next
   * one free, while the first thread also decides every position whose
   * scan is ready, in order, until the border is found; it then scans the
   * found position once more for its columns. No thread waits for another:
   * the decider scans what it needs itself when no scan of it is ready. */
  const EndGeometry geo{W, H, depth, cap, ex0, ex1, cb0, cb1, stop, bottom, off};
  const int64_t positions = std::max<int64_t>(0, bottom ? pFirst - pLast : pLast - pFirst);
  auto posAt = [&](int64_t idx) { return static_cast<int>(bottom ? pFirst - idx : pFirst + idx); };
  /* Decides position idx from its scan; true when the border lies there. */
  auto decide = [&](int64_t idx, const EndScan& sc, int* scanList) {
    const int p = posAt(idx);
    const int leaving = win[WN - 1];
    std::memmove(win + 1, win, (size_t)(WN - 1) * sizeof(int));
    win[0] = 0;
    bool exceeded = false;
    int aEx = 0;
    // Finds how many positions back the border was first plain: the oldest entry of the window
    // above exceedLimit, where 1 means the current position and 2 the one before. If there is
    // none, the highest count of the last N positions is used; on equal counts the older one wins.
    for (int age = WN - 1; age >= 1; --age)
      if (win[age] > a.exceedLimit) {
        aEx = age + 1;
        exceeded = true;
        break;
      }
    int oldMax = INT_MIN, aMax = 1;
    for (int age = N - 1; age >= 1; --age)
      if (win[age] > oldMax) {
        oldMax = win[age];
        aMax = age + 1;
      }

    const int count = sc.count, centre = sc.centre, runSum = sc.runSum, lookSpan = sc.lookSpan;
    n = sc.n;
    leftFrozen = sc.leftFrozen;
    rightExists = sc.setR;
    if (sc.setL) lx = sc.lx, ly = sc.ly;
    if (sc.setR) rx = sc.rx, ry = sc.ry;
    int score = count;
    if (!bottom) score += skewOffset(centre, k04, a.qBits);
    win[0] = score;
    total = total - leaving + count;
    if (count > oldMax) aMax = 1;
    if (!exceeded && count > a.exceedLimit) {
      aEx = 1;
      exceeded = true;
    }
    A = exceeded ? aEx : aMax;
    int64_t rec = runSum;
    for (int i = 0; i < depth; ++i) rec += win[i];
    recent = clampInt64(rec);
    // A disarmed search waits until the recent sum has fallen to exceedLimit. It then starts with
    // an empty window, so the edges it has just left cannot trigger it; the position that arms it
    // is not judged itself.
    if (!armed) {
      if (rec <= a.exceedLimit) {
        std::memset(win, 0, sizeof(win));
        total = 0;
        armed = true;
      }
      return false;
    }
    // Two ways to a border: a clear edge within the last depth positions, or many faint counts
    // spread over the long window. The second kind is recognised later by recent not being above
    // recentLimit.
    if (rec <= a.recentLimit && total <= a.windowLimit) return false;
    hit = true;
    fp = p;
    span = lookSpan;
    list = scanList;
    return true;
  };
  /* the sweep usually stops near the first box's edge: the work is that
   * far (and a window beyond), about half a nanosecond a cell */
  const int64_t expected =
      std::min<int64_t>(positions, std::max<int64_t>(0, bottom ? pFirst - docBottom : (int64_t)docTop - pFirst) + WN);
  const int team = CdcTeam(expected * W * depth / 2);
  if (team <= 1) {
    EndScan sc;
    for (int64_t idx = 0; idx < positions; ++idx) {
      // Alone, one thread scans and decides each position in turn and writes the columns straight
      // into list, so no second scan is needed.
      scanEndPosition(a, ev, geo, posAt(idx), list, &sc);
      if (decide(idx, sc, list)) break;
    }
  } else {
    std::vector<EndScan> scans(static_cast<size_t>(positions));
    // ready[i] is set with release order after scans[i] is written and read with acquire order, so
    // whoever sees the flag also sees the complete scan.
    std::vector<std::atomic<bool>> ready(static_cast<size_t>(positions));
    for (auto& r : ready) r.store(false, std::memory_order_relaxed);
    const int64_t ahead = 4 * static_cast<int64_t>(team); /* how far scans may run ahead of the decisions */
    std::atomic<int64_t> next{0}, decided{0};
    std::atomic<bool> done{false};
    int64_t foundAt = -1;
    // Called by role 0 only. That role is the sole writer of decided, hence the relaxed read, and
    // the only one to touch the window and corner state behind decide.
    auto drain = [&]() {
      int64_t d = decided.load(std::memory_order_relaxed);
      while (d < positions && ready[static_cast<size_t>(d)].load(std::memory_order_acquire)) {
        if (decide(d, scans[static_cast<size_t>(d)], list)) {
          foundAt = d;
          done.store(true, std::memory_order_release);
          return;
        }
        decided.store(++d, std::memory_order_release);
      }
      if (d >= positions) done.store(true, std::memory_order_release);
    };
    auto claim = [&](int64_t idx) {
      // The exchange succeeds only while next still equals idx, so a position is claimed by one
      // thread. The scan gets no list here, because several threads scan at once and list is a
      // single buffer.
      if (!next.compare_exchange_strong(idx, idx + 1, std::memory_order_relaxed)) return false;
      scanEndPosition(a, ev, geo, posAt(idx), nullptr, &scans[static_cast<size_t>(idx)]);
      ready[static_cast<size_t>(idx)].store(true, std::memory_order_release);
      return true;
    };
    OvRunTeamRoles(team, [&](int k) {
      if (k == 0) {
        /* decides, and never waits: the position it needs next, when
         * nobody has scanned it yet, it scans itself (a thread that took it
         * may not be running; its later scan is simply not read) */
        for (;;) {
          drain();
          if (done.load(std::memory_order_acquire)) break;
          const int64_t d = decided.load(std::memory_order_relaxed);
          if (next.load(std::memory_order_relaxed) == d && claim(d)) continue;
          if (ready[static_cast<size_t>(d)].load(std::memory_order_acquire)) continue;
          // Scanned into a local record, not into scans[d]: the thread that claimed d may be
          // writing there at this moment.
          EndScan own;
          scanEndPosition(a, ev, geo, posAt(d), nullptr, &own);
          if (decide(d, own, list)) {
            foundAt = d;
            done.store(true, std::memory_order_release);
            break;
          }
          decided.store(d + 1, std::memory_order_release);
          if (d + 1 >= positions) done.store(true, std::memory_order_release);
        }
      } else {
        for (;;) {
          if (done.load(std::memory_order_acquire)) break;
          const int64_t idx = next.load(std::memory_order_relaxed);
          // A helper that has run 4 * team positions ahead returns from its role instead of
          // waiting. Scans beyond the border would be wasted, and the deciding thread can finish
          // the sweep without help.
          if (idx >= positions || idx >= decided.load(std::memory_order_acquire) + ahead) break;
          claim(idx);
        }
      }
    });
    // The threads scanned without a list, so the position found is scanned again to fill it. The
    // scan depends only on the position, so it yields the same n columns that decide stored.
    if (foundAt >= 0) {
      EndScan sc;
      scanEndPosition(a, ev, geo, posAt(foundAt), list, &sc);
    }
  }

  int result = 1;
  // Falls back to the document box and leaves found[side] at 0. For a document that is not the
  // first, the top is not placed above nTopExSmpLines.
  if (!hit) {
    a.shadow[side] = 0;
    if (!bottom) {
      I->nBorderPos_T_Y = docTop;
      I->nBorderPos_T_X = (I->nDocPos_Left + I->nDocPos_Right) / 2;
      if (I->nIsNotFirstDoc && docTop < I->nTopExSmpLines) I->nBorderPos_T_Y = I->nTopExSmpLines;
    } else {
      I->nBorderPos_B_Y = docBottom;
      I->nBorderPos_B_X = (I->nDocPos_Left + I->nDocPos_Right) / 2;
    }
    mem.release();
    CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", result);
    return result;
  }

  // A border that only the long window noticed is too faint for a brightness profile, so its
  // shadow is not measured. It is moved outwards by A further down, back to the position where it
  // first showed.
  const bool weak = recent <= a.recentLimit;
  if (!weak && !a.keepShadow) {
    result = cdcDetectShadowTB(bottom ? -1 : 1, &a.shadow[side], I->pSmpImageLum, W, H, I->nSmpStride, n, fp, list,
                               off, a.minShadowCols, depth, depth, a.endBefore, a.nQuiet, a.nMinRun, a.nMaxRun,
                               a.tRunSum, a.tRunSumHigh, a.tStep, a.tStrong, a.tSmall);
    if (result <= 0) {
      mem.release();
      CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", result);
      return result;
    }
  }
  // The reported point should lie on a column where an edge was met. The bottom takes the middle
  // entry of the list, the top the listed column nearest to the image centre; an empty list leaves
  // the centre column.
  int bx = W / 2;
  if (n > 0) {
    bx = list[n / 2];
    if (!bottom)
      for (int i = 0; i < n; ++i)
        if (std::abs(list[i] - W / 2) < std::abs(bx - W / 2)) bx = list[i];
  }
  const int corr = roundInt(0.5 - ((double)(W / 2) - bx) * a.slope);
  if (!bottom) {
    // Row of the line at bx, then outwards by the look length, the fixed offset and A for a faint
    // border. With corr = 2, fp = 120, span = 0, offset 1 and A = 3 the top lies at 118. It is cut
    // at row 0, the bottom at the last row.
    int64_t y = (int64_t)corr + fp - span - a.offset - (weak ? A : 0);
    I->nBorderPos_T_X = bx;
    I->nBorderPos_T_Y = y < 0 ? 0 : clampInt64(y);
  } else {
    int64_t y = (int64_t)corr + fp + span + a.offset + (weak ? A : 0);
    I->nBorderPos_B_X = bx;
    I->nBorderPos_B_Y = y >= H ? H - 1 : clampInt64(y);
    // Reads the top border from the record, so the top search has to run before the bottom search.
    const int64_t dx = (int64_t)I->nBorderPos_B_X - I->nBorderPos_T_X;
    const int64_t dy = (int64_t)I->nBorderPos_B_Y - I->nBorderPos_T_Y;
    if (dx * dx + dy * dy <= (int64_t)e8 * e8) {
      /* closer than 0.8 inch to the top: not a bottom border */
      a.shadow[side] = 0;
      I->nBorderPos_B_Y = docBottom;
      I->nBorderPos_B_X = (I->nDocPos_Left + I->nDocPos_Right) / 2;
      mem.release();
      CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", result);
      return result;
    }
  }
  a.found[side] = 1;

  if (a.traceCorners) {
    // In side mode a side border moves only if the corner lies more than this many columns outside
    // it; otherwise one column is enough. Tracing is done whenever side mode is off, and in side
    // mode only with traceOn set and traceOff clear.
    const int sm = a.sideMode ? truncInt(a.margin * a.cosine + 0.5) : 0;
    const bool traces = !a.sideMode || (a.traceOn != 0 && a.traceOff == 0);

    /* follows the found edge sideways from (x0, y0) to where it ends */
    auto trace = [&](bool toRight, int x0, int y0, int* pxe, int* pye) {
      // r and yy0 are the last edge pixel the trace stood on. Each further column expects the edge
      // at yy0 plus the tilt between the two columns, so the trace follows the real edge and not
      // the line first found.
      int r = x0, yy0 = y0, budget = a.gapBudget, last = x0;
      const int step = toRight ? 1 : -1;
      for (int x = x0 + step; toRight ? x < W : x >= 0; x += step) {
        const int64_t e = (int64_t)yy0 + off[x] - off[r];
        bool acc = false;
        if (e >= 0 && e < H && ev.at((int)e, x)) {
          acc = true;
          r = x;
          yy0 = (int)e;
        } else {
          const bool ahead = toRight ? a.gapBudget > 1 : budget > 1;
          if (ahead) {
            // Looks ahead for the edge behind a gap, in the expected row and the rows next to it.
            // A hit accepts the column but leaves r and yy0 alone, as the pixel itself was not
            // reached yet.
            const int cnt = toRight ? std::min(a.gapBudget - 1, W - 1 - x) : std::min(budget - 1, x);
            for (int c = 1; c <= cnt && !acc; ++c) {
              const int xx = x + step * c;
              for (int dr = 0; dr < 3 && !acc; ++dr) {
                const int64_t rr = e + (dr == 0 ? 0 : dr == 1 ? 1 : -1);
                if (rr >= 0 && rr < H && ev.at((int)rr, xx)) acc = true;
              }
            }
          }
          // Then tries rows 2 to N - 1 away in the same column. A hit here becomes the new
          // standing point, which lets the trace follow a step in the edge.
          for (int dd = 2; dd < N && !acc; ++dd) {
            for (int o = 0; o < 2 && !acc; ++o) {
              /* the top trace tries below first, the bottom trace above */
              const int sgn = (o == 0) != bottom ? 1 : -1;
              const int64_t rr = e + (int64_t)sgn * dd;
              if (rr >= 0 && rr < H && ev.at((int)rr, x)) {
                acc = true;
                r = x;
                yy0 = (int)rr;
              }
            }
          }
        }
        // The budget counts misses in a row and is refilled by each accepted column: with a budget
        // of 3 the third miss ends the trace. The end reported is the column after the last
        // accepted one, so it can be W on the right or -1 on the left.
        if (acc) {
          last = x;
          budget = a.gapBudget;
        } else if (--budget <= 0) {
          break;
        }
      }
      *pxe = last + step;
      *pye = yy0;
    };

    /* moves a side border out to a traced or tracked end point */
    auto finalise = [&](bool rightSide, int xe, int ye) -> int {
      const int si = rightSide ? 2 : 1;
      int& BX = rightSide ? I->nBorderPos_R_X : I->nBorderPos_L_X;
      int& BY = rightSide ? I->nBorderPos_R_Y : I->nBorderPos_L_Y;
      // The column of the side border at the corner's row. A border that was found and is not
      // passed by the corner stays as it is, together with its shadow.
      const int expected = BX - truncInt(a.slope * ((double)ye - BY) + 0.5);
      const bool wasFound = a.found[si] != 0;
      const bool outward = rightSide ? (int64_t)xe > (int64_t)expected + sm : (int64_t)xe < (int64_t)expected - sm;
      if (!outward && wasFound) return 1;
      // With no earlier border and side mode off, the corner itself becomes the border point.
      // Otherwise the stored row is kept and the column is shifted so that the tilted border runs
      // through the corner.
      if (!a.sideMode && !wasFound) {
        BX = xe;
        BY = ye;
      } else {
        BX = xe - truncInt(a.slope * ((double)BY - ye) + 0.5);
      }
      // Shadow widths are zero or negative, so both forms measure from the inner end of the old
      // shadow. That shadow is kept only for a border found before, when the distance is below
      // keepDistance and not between minSideShadow and sideBand; otherwise it is dropped.
      const int64_t g = std::llabs((int64_t)xe - (rightSide ? (int64_t)expected + a.shadow[si]
                                                            : (int64_t)expected - a.shadow[si]));
      const bool keep = g < a.keepDistance && wasFound && (g < a.minSideShadow || g >= a.sideBand);
      int rc = 1;
      if (!keep) {
        a.shadow[si] = 0;
        if (!a.noSideShadow && a.sideMode) {
          // Picks depth rows going from the corner into the document, past sideStart + endBefore
          // rows, to measure the side's shadow anew. A scale of 2.0 gives a step of 4 rows. If one
          // of them lies outside the image no measurement is made and the shadow stays 0.
          const int step = 2 * (int)std::fabs(I->fSmpScaleY + 0.5);
          const int64_t first = bottom ? (int64_t)ye - ((int64_t)a.sideStart + a.endBefore)
                                       : (int64_t)ye + a.sideStart + a.endBefore;
          bool inside = true;
          for (int i = 0; i < depth; ++i) {
            const int64_t r = first + (bottom ? -1 : 1) * (int64_t)i * step;
            if (r < 0 || r >= H) {
              inside = false;
              break;
            }
            rowList[i] = (int)r;
            // Only the entries of the listed rows are filled. That is enough, because the profile
            // reads the table at listed rows only.
            xpos[r] = truncInt(((double)r - ye) * a.slope + 0.5);
          }
          if (inside) {
            int w = 0;
            rc = cdcDetectShadowLR(rightSide ? -1 : 1, 1, &w, I->pSmpImageLum, W, H, I->nSmpStride, depth, xe,
                                   rowList, xpos, depth, depth, depth, a.sideBefore, a.sideMinRun, a.nQuiet,
                                   a.tRunSumHigh, a.tStep, a.tStrong);
            if (rc <= 0) return rc;
            // Bands narrower than minSideShadow are ignored: with a minimum of 4, a result of -3
            // is dropped and -6 is stored.
            if (w <= -a.minSideShadow) a.shadow[si] = w;
          }
        }
      }
      a.found[si] = 1;
      return rc;
    };

    for (int s = 0; s < 2; ++s) {
      const bool rightSide = s == 1;
      // A corner is used only if its run was longer than cornerRun. For the left leftFrozen says
      // so; on the right the point is not set before that length is reached.
      if (rightSide ? !rightExists : !leftFrozen) continue;
      int xe = rightSide ? rx : lx, ye = rightSide ? ry : ly;
      if (traces) trace(rightSide, xe, ye, &xe, &ye);
      const int rc = finalise(rightSide, xe, ye);
      if (rc <= 0) {
        mem.release();
        CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", rc);
        return rc;
      }
      if (rc != 1) result = rc;
    }
  }
  mem.release();
  CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", result);
  return result;
}

}  // namespace

int cdcCroppingTop(int nMask, CDCInfo* pInfo, int* pnBorderFound, int* pnShadowWidth, int nCheckAbove,
                   int nKeepShadow, int nNoSideShadow, int nTraceCorners, double dCosine, double dSlope,
                   int nSideMode, int nTraceOn, int nTraceOff, int nExcludeCentre, int nExcludeHalf,
                   const int* pnCompTop, int nQBits, int nListReserve, int nCompRows, int nStartAbove,
                   int nMinShadowCols, int nDepth, int nTopOffset, int nRecentLimit, int nCornerRun,
                   int nAboveLimit, int N, int nWindowLimit, int nKeepDistance, int nSideStart, int nSideBefore,
                   int nTopBefore, int nGapBudget, int nMargin, int nMinSideShadow, int nSideBand, int nMinRun,
                   int nMaxRun, int nQuiet, int tRunSum, int tRunSumHigh, int tStep, int tStrong, int tSmall) {
  // Zeroing the record first matters: the fields that only the bottom search sets must read as 0
  // in endSearch.
  EndParams a{};
  a.bottom = false;
  a.fn = __func__;
  a.mask = nMask;
  a.info = pInfo;
  a.found = pnBorderFound;
  a.shadow = pnShadowWidth;
  a.checkAbove = nCheckAbove;
  a.keepShadow = nKeepShadow;
  a.noSideShadow = nNoSideShadow;
  a.traceCorners = nTraceCorners;
  a.cosine = dCosine;
  a.slope = dSlope;
  a.sideMode = nSideMode;
  a.traceOn = nTraceOn;
  a.traceOff = nTraceOff;
  a.excludeCentre = nExcludeCentre;
  a.excludeHalf = nExcludeHalf;
  a.comp = pnCompTop;
  a.qBits = nQBits;
  a.listReserve = nListReserve;
  a.compRows = nCompRows;
  a.startAbove = nStartAbove;
  a.minShadowCols = nMinShadowCols;
  a.depth = nDepth;
  a.offset = nTopOffset;
  a.recentLimit = nRecentLimit;
  a.cornerRun = nCornerRun;
  a.exceedLimit = nAboveLimit;
  a.N = N;
  a.windowLimit = nWindowLimit;
  a.keepDistance = nKeepDistance;
  a.sideStart = nSideStart;
  a.sideBefore = nSideBefore;
  a.endBefore = nTopBefore;
  a.gapBudget = nGapBudget;
  a.margin = nMargin;
  a.minSideShadow = nMinSideShadow;
  a.sideBand = nSideBand;
  a.nMinRun = nMinRun;
  a.nMaxRun = nMaxRun;
  a.nQuiet = nQuiet;
  // The top search measures a traced side with the same minimum run as its own shadow, unlike the
  // bottom search.
  a.sideMinRun = nMinRun;
  a.tRunSum = tRunSum;
  a.tRunSumHigh = tRunSumHigh;
  a.tStep = tStep;
  a.tStrong = tStrong;
  a.tSmall = tSmall;
  return endSearch(a);
}

// The argument order differs from cdcCroppingTop: nSideMode comes before the cosine and nQuiet
// before the two run lengths. These are all plain numbers, so the compiler will not notice
// arguments copied from a call of the other function.
int cdcCroppingBottom(int nMask, CDCInfo* pInfo, int* pnBorderFound, int* pnShadowWidth, int nKeepShadow,
                      int nNoSideShadow, int nTraceCorners, int nSideMode, double dCosine, double dSlope,
                      double dExtraBelow, double dBelow, int nTraceOn, int nTraceOff, int nExcludeCentre,
                      int nExcludeHalf, const int* pnCompBottom, int nQBits, int nListReserve, int nCompRows,
                      int nMinShadowCols, int nDepth, int nBottomOffset, int nRecentLimit, int nCornerRun,
                      int nExceedLimit, int N, int nWindowLimit, int nKeepDistance, int nSideStart,
                      int nSideBefore, int nBottomBefore, int nGapBudget, int nMargin, int nMinSideShadow,
                      int nSideBand, int nQuiet, int nMinRun, int nMaxRun, int tRunSum, int tRunSumHigh, int tStep,
                      int tStrong, int tSmall) {
  EndParams a{};
  a.bottom = true;
  a.fn = __func__;
  a.mask = nMask;
  a.info = pInfo;
  a.found = pnBorderFound;
  a.shadow = pnShadowWidth;
  a.keepShadow = nKeepShadow;
  a.noSideShadow = nNoSideShadow;
  a.traceCorners = nTraceCorners;
  a.cosine = dCosine;
  a.slope = dSlope;
  a.sideMode = nSideMode;
  a.traceOn = nTraceOn;
  a.traceOff = nTraceOff;
  a.excludeCentre = nExcludeCentre;
  a.excludeHalf = nExcludeHalf;
  a.comp = pnCompBottom;
  a.qBits = nQBits;
  a.listReserve = nListReserve;
  a.compRows = nCompRows;
  a.extraBelow = dExtraBelow;
  a.below = dBelow;
  a.minShadowCols = nMinShadowCols;
  a.depth = nDepth;
  a.offset = nBottomOffset;
  a.recentLimit = nRecentLimit;
  a.cornerRun = nCornerRun;
  a.exceedLimit = nExceedLimit;
  a.N = N;
  a.windowLimit = nWindowLimit;
  a.keepDistance = nKeepDistance;
  a.sideStart = nSideStart;
  a.sideBefore = nSideBefore;
  a.endBefore = nBottomBefore;
  a.gapBudget = nGapBudget;
  a.margin = nMargin;
  a.minSideShadow = nMinSideShadow;
  a.sideBand = nSideBand;
  a.nMinRun = nMinRun;
  a.nMaxRun = nMaxRun;
  a.nQuiet = nQuiet;
  /* a traced side's shadow is measured with the short (0.04 inch) run,
   * which the bottom search receives as its longest gentle run */
  a.sideMinRun = nMaxRun;
  a.tRunSum = tRunSum;
  a.tRunSumHigh = tRunSumHigh;
  a.tStep = tStep;
  a.tStrong = tStrong;
  a.tSmall = tSmall;
  return endSearch(a);
}

/* ---------------------------------------------------------------- ROI mask */

namespace {

// Must stay at least as large as the limit in nearWidth, since the tests of NearEdge read up to u
// - 1 pixels past the map.
const int kMargin = 16;

/* The edge map seen through a view that reaches 16 rows and columns past
 * every side: the map itself when its margin is there, else a zero-padded
 * copy. */
class PaddedEdge {
 public:
  PaddedEdge(const char* fn) : m_copy(fn, "pInMem") {}
  /* 1, or -9 when the copy cannot be allocated */
  int open(const uint8_t* edge, int stride, int W, int H) {
    // A map whose lines are at least 32 bytes longer than the width is used in place. Only the
    // stride is tested here; the caller must provide readable margins, 16 rows above and below
    // included.
    if ((int64_t)stride - W >= 2 * kMargin) {
      m_view = edge;
      m_stride = stride;
      return 1;
    }
    // For a map of 850 by 1100 pixels the copy has 882 by 1132 bytes, 998424 in all. It is cleared
    // first, so the margin reads as "no edge".
    const int64_t vs = (int64_t)W + 2 * kMargin;
    const uint64_t size = (uint64_t)vs * ((uint64_t)H + 2 * kMargin);
    if (!m_copy.take(size, 1)) return -9;
    uint8_t* buf = m_copy.as<uint8_t>();
    std::memset(buf, 0, (size_t)size);
    for (int y = 0; y < H; ++y)
      std::memcpy(buf + (y + kMargin) * vs + kMargin, edge + (ptrdiff_t)y * stride, (size_t)W);
    // The view points at pixel (0, 0) inside the copy, so rows and columns from -16 on can be
    // addressed with the same indices as in the map.
    m_view = buf + kMargin * vs + kMargin;
    m_stride = vs;
    return 1;
  }
  const uint8_t* row(int y) const { return m_view + (ptrdiff_t)y * m_stride; }
  ptrdiff_t stride() const { return m_stride; }
  uint64_t copyBytes(int W, int H) const { return ((uint64_t)W + 2 * kMargin) * ((uint64_t)H + 2 * kMargin); }
  void release() { m_copy.release(); }

 private:
  WorkBlock m_copy;
  const uint8_t* m_view = nullptr;
  ptrdiff_t m_stride = 0;
};

// Tests whether an edge is near a pixel. u is the first distance not looked at: u = 4 looks 1 to 3
// pixels away. With u of 1 or less, alongRow and alongColumn test only the pixel itself and cross
// finds nothing.
struct NearEdge {
  const PaddedEdge* v;
  int mask;
  int u;
  bool at(int y, int x) const { return (v->row(y)[x] & mask) != 0; }
  /* the pixel or one at distance 1 .. u-1 along the row */
  bool alongRow(int y, int x) const {
    const uint8_t* r = v->row(y);
    if (r[x] & mask) return true;
    for (int i = 1; i < u; ++i)
      if ((r[x - i] | r[x + i]) & mask) return true;
    return false;
  }
  /* the pixel or one at distance 1 .. u-1 along the column */
  bool alongColumn(int y, int x) const {
    if (at(y, x)) return true;
    for (int i = 1; i < u; ++i)
      if (((v->row(y - i)[x]) | (v->row(y + i)[x])) & mask) return true;
    return false;
  }
  /* an edge at distance 1 .. u-1 on the cross through the pixel */
  bool cross(int y, int x) const {
    const uint8_t* r = v->row(y);
    for (int i = 1; i < u; ++i)
      if ((r[x - i] | r[x + i] | v->row(y - i)[x] | v->row(y + i)[x]) & mask) return true;
    return false;
  }
};

// Inches to pixels: 100 dpi and 0.04 give 4.5, cut to 4. The result is held to 16 so that the
// tests reach at most 15 pixels and stay in the margin of the view; a NaN also ends up at 16.
int nearWidth(int R, double c) {
  const double v = (double)R * c + 0.5;
  if (!(v < 16.0)) return 16;
  return v > -1e9 ? std::min((int)v, 16) : -1000000000;
}

}  // namespace

// Paints the part of the mask outside each found border. Without an edge map it cuts along the
// tilted line; with one, the line is only the starting place and the fill runs up to the real
// edge. The three arrays are indexed top, left, right, bottom, and sides with pnFound of 0 are
// left alone.
int cdcSetROIBorders(int nMask, uint8_t byFill, const uint8_t* pEdge, int nEdgeStride, uint8_t* pROI,
                     int nROIStride, int nWidth, int nHeight, double dSlope, double dNear, int nRes,
                     const int* pnFound, const int* pnX, const int* pnY) {
  const char* fn = __func__;
  CDC_LOG(kUnit, 4, "In\n");
  if (!pnFound || !pnX || !pnY) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -2);
    return -2;
  }
  if (!pROI || nROIStride < 1 || nWidth < 1 || nHeight < 1 || nRes <= 49) {
    CDC_LOG(kUnit, 1, "Warning!! - Too small image. Disable function. Msg=%d\n", 2);
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", 2);
    return 2;
  }
  const bool guided = pEdge && nEdgeStride >= 1;
  int k = 0;
  if (nROIStride < nWidth || (guided && nEdgeStride < nWidth) || !fixedTangent(dSlope, 12, &k)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -2);
    return -2;
  }
  const int W = nWidth, H = nHeight;
  const uint8_t fill = byFill;
  auto roi = [&](int y, int x) -> uint8_t& { return pROI[(ptrdiff_t)y * nROIStride + x]; };

  PaddedEdge view(fn);
  if (guided && view.open(pEdge, nEdgeStride, W, H) != 1) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)view.copyBytes(W, H));
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -9);
    return -9;
  }
  const NearEdge ne{&view, nMask, nearWidth(nRes, dNear)};

  /* the skew table over signed distances |i| < 2 max(W, H); a distance
   * beyond it (a point far outside the map) reads its last entry */
  const int64_t M2 = 2 * (int64_t)std::max(W, H);
  WorkBlock shiftMem(fn, "pnPosShiftMem");
  if (!shiftMem.take((uint64_t)(2 * M2 - 1), sizeof(int))) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n",
            (unsigned)((uint64_t)(2 * M2 - 1) * sizeof(int)));
    view.release();
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -9);
    return -9;
  }
  int* S0 = shiftMem.as<int>() + (M2 - 1);
  S0[0] = 0;
  for (int64_t i = 1; i < M2; ++i) {
    // The negative half mirrors the positive one, so halves round away from zero here. With k =
    // 64, distance 32 gives (2048 + 2048) >> 12 = 1 and -32 gives -1, where skewOffset would give
    // 0.
    S0[i] = clampInt64((i * k + 2048) >> 12);
    S0[-i] = -S0[i];
  }
  auto S = [&](int64_t i) -> int64_t { return S0[std::max(-(M2 - 1), std::min(M2 - 1, i))]; };

  const int xT = pnX[0], xL = pnX[1], xR = pnX[2], xB = pnX[3];
  const int yT = pnY[0], yL = pnY[1], yR = pnY[2], yB = pnY[3];

  if (pnFound[0]) { /* top */
    if (!guided) {
      // The offset only rises or only falls with x, so the smaller of the line's two end rows
      // bounds the rows that lie wholly outside; those are set a line at a time. The loop over
      // columns then fills the wedge that remains. A negative bound fills nothing.
      const int64_t whole = std::min<int64_t>(std::min(yT + S(-(int64_t)xT), yT + S((int64_t)W - 1 - xT)), H);
      for (int64_t y = 0; y < whole; ++y) std::memset(&roi((int)y, 0), fill, (size_t)W);
      for (int x = 0; x < W; ++x) {
        const int64_t n = std::min<int64_t>(yT + S((int64_t)x - xT), H);
        for (int64_t y = 0; y < n; ++y) roi((int)y, x) = fill;
      }
    } else {
      for (int x = 0; x < W; ++x) {
        // Starts at the line and first backs out of any edge it stands in or near, so that the
        // walk inwards meets that edge from outside. n can equal H, one row past the map, which
        // the margin of the view covers.
        int n = (int)std::max<int64_t>(std::min<int64_t>(yT + S((int64_t)x - xT), H), 0);
        while (n >= 0 && ne.alongRow(n, x)) --n;
        if (n < 0) n = 0;
        for (int y = 0; y < n; ++y) roi(y, x) = fill;
        for (int y = n; y < H; ++y) {
          // Pixels filled earlier are passed over without an edge test. A new pixel is filled
          // before it is tested, so the first pixel near an edge still belongs to the border; a
          // column without an edge is filled down to the last row.
          if (roi(y, x) == fill) continue;
          roi(y, x) = fill;
          if (ne.alongRow(y, x)) break;
        }
      }
    }
  }
  if (pnFound[1]) { /* left */
    if (!guided) {
      const int64_t whole =
          std::min<int64_t>(std::max<int64_t>(std::min(xL - S(-(int64_t)yL), xL - S((int64_t)H - 1 - yL)), 0), W);
      for (int y = 0; y < H; ++y) {
        if (whole > 0) std::memset(&roi(y, 0), fill, (size_t)whole);
        const int64_t m = std::min<int64_t>(xL - S((int64_t)y - yL), W);
        for (int64_t x = 0; x < m; ++x) roi(y, (int)x) = fill;
      }
    } else {
      for (int y = 0; y < H; ++y) {
        // A line left of the map gives a negative m and the walk starts at column 0. Near edges
        // are sought along the column here, parallel to the border, so that small breaks in a
        // vertical edge do not let the fill through.
        const int64_t m = std::min<int64_t>(xL - S((int64_t)y - yL), W);
        int g = 0;
        if (m >= 0) {
          int x = (int)m;
          while (x >= 0 && ne.alongColumn(y, x)) --x;
          g = std::max(x, 0);
        }
        for (int x = 0; x < g; ++x) roi(y, x) = fill;
        for (int x = g; x < W; ++x) {
          if (roi(y, x) == fill) continue;
          roi(y, x) = fill;
          if (ne.alongColumn(y, x)) break;
        }
      }
    }
  }
  if (pnFound[2]) { /* right */
    if (!guided) {
      // Held to W - 1, so the last column is filled in each row even when the border lies beyond
      // the image. The border's own column is filled too, while the left cut stops before its
      // column.
      int64_t p = std::max(xR - S(-(int64_t)yR), xR - S((int64_t)H - 1 - yR));
      if (p >= W) p = W - 1;
      if (p < 0) p = 0;
      for (int y = 0; y < H; ++y) {
        std::memset(&roi(y, (int)p), fill, (size_t)(W - p));
        const int64_t o = std::max<int64_t>(xR - S((int64_t)y - yR), 0);
        for (int64_t x = o; x < W; ++x) roi(y, (int)x) = fill;
      }
    } else {
      for (int y = 0; y < H; ++y) {
        // Clamped to the last column before the walk, then moved outwards past the edge it stands
        // on. If it runs off the map it starts again at W - 1. Column h is filled by the first
        // loop, so the walk inwards passes over it untested.
        int x = (int)std::min<int64_t>(std::max<int64_t>(xR - S((int64_t)y - yR), 0), W - 1);
        while (x < W && ne.alongColumn(y, x)) ++x;
        const int h = x >= W ? W - 1 : x;
        for (int xx = h; xx < W; ++xx) roi(y, xx) = fill;
        for (int xx = h; xx >= 0; --xx) {
          if (roi(y, xx) == fill) continue;
          roi(y, xx) = fill;
          if (ne.alongColumn(y, xx)) break;
        }
      }
    }
  }
  if (pnFound[3]) { /* bottom */
    if (!guided) {
      // The row of the border itself is kept and the filling starts one row below it, hence the +
      // 1 here and in the loop over columns.
      const int64_t q = std::max<int64_t>(std::max(yB + S(-(int64_t)xB), yB + S((int64_t)W - 1 - xB)) + 1, 0);
      for (int64_t y = q; y < H; ++y) std::memset(&roi((int)y, 0), fill, (size_t)W);
      for (int x = 0; x < W; ++x) {
        const int64_t z = std::max<int64_t>(yB + S((int64_t)x - xB), 0);
        for (int64_t y = z + 1; y < H; ++y) roi((int)y, x) = fill;
      }
    } else {
      for (int x = 0; x < W; ++x) {
        // The same walk as for the top, turned round: down past a near edge, fill all below, then
        // up until a pixel near an edge has been filled.
        int y = (int)std::min<int64_t>(std::max<int64_t>(yB + S((int64_t)x - xB), 0), H - 1);
        while (y < H && ne.alongRow(y, x)) ++y;
        const int z = y >= H ? H - 1 : y;
        for (int yy = z + 1; yy < H; ++yy) roi(yy, x) = fill;
        for (int yy = z; yy >= 0; --yy) {
          if (roi(yy, x) == fill) continue;
          roi(yy, x) = fill;
          if (ne.alongRow(yy, x)) break;
        }
      }
    }
  }
  shiftMem.release();
  view.release();
  CDC_LOG(kUnit, 4, "MsgOut: %d\n", 1);
  return 1;
}

// Lets the filled border grow into the mask until it comes near an edge, then optionally widens it
// over dark shadow pixels. It needs pixels already holding byFill to start from, so it belongs
// after cdcSetROIBorders.
int cdcFillROIBorders(int nMask, uint8_t byFill, const uint8_t* pLum, int nLumStride, const uint8_t* pEdge,
                      int nEdgeStride, uint8_t* pROI, int nROIStride, double dNear, int nWidth, int nHeight,
                      int nRes, int nDoShadow, int nDark, int nTopExtent, int nLeftExtent, int nRightExtent,
                      int nBottomExtent) {
  const char* fn = __func__;
  CDC_LOG(kUnit, 4, "In\n");
  if (!pROI || nROIStride < 1 || nWidth < 1 || nHeight < 1 || nRes <= 49) {
    CDC_LOG(kUnit, 1, "Warning!! - Too small image. Disable function. Msg=%d\n", 2);
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", 2);
    return 2;
  }
  // Without an edge map nothing would stop the growth, so the mask is left as it is and the call
  // still counts as done.
  if (!pEdge || nEdgeStride < 1) {
    CDC_LOG(kUnit, 1, "Warning!! - No input image. Disable function.\n");
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", 1);
    return 1;
  }
  if (nROIStride < nWidth || nEdgeStride < nWidth) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -2);
    return -2;
  }
  const int W = nWidth, H = nHeight;
  const uint8_t fill = byFill;
  auto roi = [&](int y, int x) -> uint8_t& { return pROI[(ptrdiff_t)y * nROIStride + x]; };

  PaddedEdge view(fn);
  if (view.open(pEdge, nEdgeStride, W, H) != 1) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)view.copyBytes(W, H));
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -9);
    return -9;
  }
  const NearEdge ne{&view, nMask, nearWidth(nRes, dNear)};

  /* depth-first growth with an explicit stack of 4 R^2 entries; a pixel
   * reached while the stack is full is filled but not remembered */
  const uint64_t G = (uint64_t)(4.0 * (double)nRes * (double)nRes + 0.5);
  WorkBlock stackMem(fn, "pnPosRecorded");
  if (!stackMem.take(G * 2 + 2, sizeof(int))) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)((G * 2 + 2) * sizeof(int)));
    view.release();
    CDC_LOG(kUnit, 4, "MsgOut: %d\n", -9);
    return -9;
  }
  int* stack = stackMem.as<int>();
  // The bounds are tested first because roi() does not check its indices. A pixel must also keep u
  // - 1 pixels of distance from edges on its row and column, which stops the growth from slipping
  // through narrow gaps.
  auto grows = [&](int y, int x) {
    return x >= 0 && x < W && y >= 0 && y < H && roi(y, x) != fill && !ne.at(y, x) &&
           !(ne.u >= 2 && ne.cross(y, x));
  };
  static const int kDx[4] = {-1, 1, 0, 0};
  static const int kDy[4] = {0, 0, -1, 1};
  for (int y0 = 0; y0 < H; ++y0) {
    for (int x0 = 0; x0 < W; ++x0) {
      // Each filled pixel that is not on an edge is a possible seed, including those filled by
      // earlier growth. The work still ends, because a step of growth needs an unfilled pixel and
      // fills it.
      if (roi(y0, x0) != fill || ne.at(y0, x0)) continue;
      uint64_t sp = 0;
      stack[0] = x0;
      stack[1] = y0;
      sp = 1;
      int cx = x0, cy = y0;
      bool pushed = true;
      for (;;) {
        int d = 0;
        for (; d < 4; ++d)
          if (grows(cy + kDy[d], cx + kDx[d])) break;
        if (d < 4) {
          cx += kDx[d];
          cy += kDy[d];
          roi(cy, cx) = fill;
          // pushed tells whether the current pixel is the top entry of the stack. With a full
          // stack the walk goes on from the new pixel but cannot come back to it.
          pushed = sp < G;
          if (pushed) {
            stack[2 * sp] = cx;
            stack[2 * sp + 1] = cy;
            ++sp;
          }
          continue;
        }
        // A dead end. If the current pixel is on the stack it is removed and the walk returns to
        // the one before; if it was not remembered, the top entry is the place to return to and
        // must stay.
        if (pushed) --sp;
        if (sp == 0) break;
        cx = stack[2 * (sp - 1)];
        cy = stack[2 * (sp - 1) + 1];
        pushed = true;
      }
    }
  }
  stackMem.release();
  view.release();

  const bool anyExtent = nTopExtent < 0 || nLeftExtent < 0 || nRightExtent < 0 || nBottomExtent < 0;
  // The extents are shadow widths as the detectors report them, negative for a shadow. The step is
  // skipped without a luminance image, for a dark limit of 23 or less, or when no side has a
  // shadow.
  if (nDoShadow && nDark > 23 && pLum && nLumStride >= W && anyExtent) {
    WorkBlock tmp(fn, "pROITmpMem");
    if (!tmp.take((uint64_t)W * H, 1)) {
      // The shadow step is optional: when memory is short the grown mask stands as it is and the
      // call still returns 1.
      CDC_LOG(kUnit, 1, "Warning!! Memory allocation failed. Skip shadow filling.\n");
    } else {
      /* tests read the grown mask, writes go to the copy: a filled pixel
       * never starts a further fill */
      uint8_t* cp = tmp.as<uint8_t>();
      for (int y = 0; y < H; ++y) std::memcpy(cp + (ptrdiff_t)y * W, &roi(y, 0), (size_t)W);
      auto lum = [&](int y, int x) { return (int)pLum[(ptrdiff_t)y * nLumStride + x]; };
      // An extent of -5 allows 4 pixels, while -1 and above do nothing. From each dark filled
      // pixel the band walks in the given direction over dark unfilled pixels and stops at the
      // first bright or filled one, so it covers only shadow that touches the border.
      auto band = [&](int extent, int dy, int dx) {
        if (extent >= -1) return;
        const int64_t reach = -(int64_t)extent - 1;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            if (roi(y, x) != fill || lum(y, x) >= nDark) continue;
            int yy = y, xx = x;
            for (int64_t t = 0; t < reach; ++t) {
              yy += dy;
              xx += dx;
              if (yy < 0 || yy >= H || xx < 0 || xx >= W) break;
              if (roi(yy, xx) == fill || lum(yy, xx) >= nDark) break;
              cp[(ptrdiff_t)yy * W + xx] = fill;
            }
          }
      };
      // Each call reads the same unchanged mask and only adds to the copy, so the order of the
      // four sides does not matter.
      band(nTopExtent, 1, 0);
      band(nBottomExtent, -1, 0);
      band(nLeftExtent, 0, 1);
      band(nRightExtent, 0, -1);
      // Copied back line by line because the copy has no padding while the mask has its own
      // stride; bytes beyond the width are not touched.
      for (int y = 0; y < H; ++y) std::memcpy(&roi(y, 0), cp + (ptrdiff_t)y * W, (size_t)W);
      tmp.release();
    }
  }
  CDC_LOG(kUnit, 4, "MsgOut: %d\n", 1);
  return 1;
}
