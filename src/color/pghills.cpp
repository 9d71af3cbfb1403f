/*
 * pghills.cpp - photo gray: hills of the histogram's light side
 *
 *   MarkOnIt   classify levels (rising, falling, peak, valley), iron out
 *              small wiggles, measure each peak's and valley's extent, and
 *              look from white down for the level where highlights begin
 *
 * Levels below a sixteenth of the highlight peak are flat (class 0); they
 * end the extent walks unless they lie below the peak being measured.
 */
#include <cstring>

#include "color/colorlog.h"
#include "color/photogray.h"

namespace {

enum { FLAT = 0, RISE = 1, FALL = -1, PEAK = 2, VALLEY = -2 };

// Ends outside 0..255 are clipped.
void SetRun(int* cls, int from, int to, int value) {
  for (int i = from; i <= to; ++i)
    if (i >= 0 && i < 256) cls[i] = value;
}

/* One step of the ironing pass at level k. */
void Iron(int* cls, int k) {
  // The neighbours are read before anything is rewritten, so the decisions below rest on one
  // state. The reach of three levels on either side limits k to 3..252.
  const int a = cls[k - 3], b = cls[k - 2], p = cls[k - 1], n = cls[k + 1], m = cls[k + 2], q = cls[k + 3];
  auto up = [&] {
    if (a == RISE) SetRun(cls, k - 2, k + 1, RISE);
  };
  auto down = [&] {
    if (m == FALL && a == FALL) SetRun(cls, k - 2, k + 1, FALL);
  };
  auto byB = [&] {
    if (b == RISE) {
      if (m == RISE)
        SetRun(cls, k - 1, k + 1, RISE);
      else if (q == RISE)
        SetRun(cls, k - 1, k + 2, RISE);
      else
        down();
    } else if (b == FALL) {
      if (m == FALL)
        SetRun(cls, k - 1, k + 1, FALL);
      else if (q == FALL)
        SetRun(cls, k - 1, k + 2, FALL);
      else if (m == RISE)
        up();
    } else if (m == RISE) {
      up();
    } else {
      down();
    }
  };
  if (cls[k] == PEAK) {
    if (p == RISE && n == FALL) return;
    // A one-step dip on a rising flank disappears: RISE, PEAK, VALLEY, RISE around k becomes four
    // rises.
    if (p == RISE && m == RISE) {
      SetRun(cls, k, k + 1, RISE);
    } else if (p != RISE && n == FALL && b == FALL) {
      SetRun(cls, k - 1, k, FALL);
    } else {
      byB();
    }
  } else if (cls[k] == VALLEY) {
    if (p == FALL && b == RISE) return;
    if (p == RISE && m == RISE) {
      SetRun(cls, k, k + 1, RISE);
    } else if (n == FALL && b == FALL) {
      SetRun(cls, k - 1, k, FALL);
    } else {
      byB();
    }
  }
}

}  // namespace

// Returns the level where the highlights begin, with MarkTop set for a peak or MarkLow for a
// valley, or 0 with both flags clear. WhiteMark is only ever raised here, so the caller must clear
// it beforehand. The histogram is expected smoothed, as Initial leaves it.
int MarkOnIt(const uint64_t* nr, int* MarkLow, int* MarkTop, int* WhiteMark, uint8_t top_highlight, uint8_t top) {
  const int floor = HighlightFloor();
  int tp = top;
  for (int i = top - 2; i <= top + 2; ++i)
    if (i >= 0 && i < 256 && nr[i] > nr[tp]) tp = i;
  int hp = top_highlight;
  {
    // The highlight peak may move by two levels but not down to the floor or below: with floor 173
    // and top_highlight 175 the search starts at 174.
    const int lo = top_highlight - 2 > floor + 1 ? top_highlight - 2 : floor + 1;
    const int hi = top_highlight + 2 < 255 ? top_highlight + 2 : 255;
    for (int i = lo; i <= hi; ++i)
      if (nr[i] > nr[hp]) hp = i;
  }
  *MarkLow = 0;
  *MarkTop = 0;
  const uint64_t c = nr[hp] / 16;

  int cls[256];
  for (int k = 0; k < 256; ++k) {
    const uint64_t cur = nr[k];
    // Level 255 is compared with itself, so it can only become FALL or FLAT. The ironing writes no
    // further than level 254 and leaves it that way.
    const uint64_t next = k == 255 ? cur : nr[k + 1];
    if (cur < c)
      cls[k] = FLAT;
    else if (k == 0)
      cls[k] = cur < next ? RISE : FALL;
    else if (cur < next)
      cls[k] = nr[k - 1] <= cur ? RISE : VALLEY;
    else
      cls[k] = nr[k - 1] < cur && cur > next ? PEAK : FALL;
  }
  // The steps run upwards, so each one sees its left neighbours already ironed.
  for (int k = 3; k <= 252; ++k) Iron(cls, k);

  uint64_t up[256], dn[256];
  memset(up, 0, sizeof up);
  memset(dn, 0, sizeof dn);
  int tops = 0;
  uint64_t lastUp = 0, lastDown = 0;
  for (int i = 0; i < 256; ++i) {
    if (cls[i] == PEAK) {
      // The walk to the left stops at the main peak for lighter peaks and at level 0 for the main
      // peak itself. Peaks darker than the main peak get no left extent at all.
      const int stop = i == tp ? 0 : (i > tp ? tp : i);
      for (int j = i - 1; j >= stop && i >= tp; --j) {
        // A level that does not rise is still walked over while its count stays below that of the
        // peak.
        if (cls[j] != RISE && nr[j] >= nr[i]) break;
        ++up[i];
      }
      for (int j = i + 1; j < 256; ++j) {
        if (cls[j] != FALL && nr[j] <= nr[i]) break;
        ++dn[i];
      }
      ++tops;
    } else if (cls[i] == VALLEY) {
      for (int j = i - 1; j >= 0; --j) {
        if (cls[j] != FALL && nr[j] <= nr[i]) break;
        ++up[i];
      }
      for (int j = i + 1; j < 256; ++j) {
        if (cls[j] != RISE && nr[j] >= nr[i]) break;
        ++dn[i];
      }
    } else {
      continue;
    }
    lastUp = up[i];
    lastDown = dn[i];
  }
  PG_LOG(9, "[%s:%d] CountUp=%d,CountDown=%d,CountTops=%d\n", static_cast<int>(lastUp), static_cast<int>(lastDown),
         tops);

  int point = 0;
  // When main and highlight peak coincide, the search goes down to that peak. Otherwise it covers
  // only the lighter half of the range above hp: hp = 201 gives lower = 227, and 228 is the last
  // level tried.
  const int lower = tp == hp ? hp : (hp + 255) / 2 - 1;
  for (int k = 255; k > lower; --k) {
    // The first match coming from white wins. A peak needs 20 levels of extent, with more than 2
    // on both sides unless it lies above 251, where little room is left towards white.
    if (cls[k] == PEAK && up[k] + dn[k] >= 20 && ((up[k] > 2 && dn[k] > 2) || k > 251)) {
      *MarkTop = 1;
      *MarkLow = 0;
      point = k;
      break;
    }
    // A valley is accepted with less extent than a peak: 8 levels in total.
    if (cls[k] == VALLEY && up[k] > 2 && dn[k] > 2 && up[k] + dn[k] > 7) {
      *MarkLow = 1;
      *MarkTop = 0;
      point = k;
      break;
    }
  }
  // Two peaks and no usable start of the highlights between them and white raise WhiteMark.
  if (*MarkLow == 0 && *MarkTop == 0 && tops == 2) *WhiteMark = 1;
  PG_LOG(9, "[%s:%d] nr[128]=%d\n%25sMarkLow=%d\n%25sMarkTop=%d\n%25sWhiteMark=%d\n", static_cast<int>(nr[128]), "",
         *MarkLow, "", *MarkTop, "", *WhiteMark);
  // Level 0 is never searched, so 0 is free to mean that nothing was found.
  return point;
}
