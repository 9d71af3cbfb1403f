/*
 * photogray.cpp - photo-mode gray enhancement: driver and tone tables
 *
 *   PhotoGray      work image, corner and band clean-up, analysis, the
 *                  decision tree of cases A1 .. C5, the page mapped in place
 *   auto_level     black and white points from the histogram: full stretch,
 *                  shadow stretch, or the table left alone
 *   highlight_up   a level (or a clear valley above it) lifted to white
 *   FinalColor     one table lookup per page byte
 *   SetCrop        the crop flag read by the border check
 *
 * The decision reads the smoothed histogram of the work image: one
 * dominant level (case B: a page of mostly one tone), a strong highlight
 * peak apart from the main peak (case C) or a weak one (case A). Cases
 * that apply two tables map the page through the first, then build the
 * second from the identity on the histogram of the unchanged work image.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "color/colorlog.h"
#include "color/photogray.h"
#include "frame/lifecycle.h"
#include "frame/tiff.h"
#include "toolkit/matrix.h"

// Counts calls of PhotoGray, including those rejected for a null pointer, and numbers the debug
// images.
int PGPageCount = 0;
// Only the value 1 has an effect: CheckEdge then reports no borders.
int IsCrop = 0;

void SetCrop(unsigned flag) {
  PG_LOG(9, "[%s:%d] set=%d\n", flag);
  IsCrop = static_cast<int>(flag);
  PG_LOG(9, "[%s:%d] %s out(IsCrop=%d)\n", "SetCrop", IsCrop);
}

// The lookup goes byte by byte, so output and input may be the same buffer, as Apply uses it. The
// count is size, the bytes of the page; work, new_size and option are only logged.
void FinalColor(uint8_t* output, const uint8_t* input, const uint8_t* work, const uint8_t* table, int64_t size,
                uint64_t new_size, int option) {
  PG_LOG(9, "[%s:%d] work=%p, new_size=%d, option=%d\n", static_cast<const void*>(work),
         static_cast<int>(new_size), option);
  for (int64_t i = 0; i < size; ++i) output[i] = table[input[i]];
}

// Mode 0 makes the given level white. Any other mode first looks above it for a valley and,
// finding none, leaves the table as it is. The histogram is moved along with the table, because
// FindMax and auto_level read it next and must see the lifted levels.
void highlight_up(uint8_t* table, uint64_t* nr, int level, uint8_t mode) {
  int a = level < 0 ? 0 : (level > 255 ? 255 : level);
  auto lift = [table](int at) {
    // Levels up to the chosen one move up by a constant amount and lighter ones become 255. From
    // the identity with at = 230, level 200 becomes 225 and 0 becomes 25, so black is raised too.
    for (int k = 0; k < 256; ++k) table[k] = k <= at ? static_cast<uint8_t>((table[k] + 255 - at) & 0xFF) : 255;
  };
  if (mode == 0) {
    lift(a);
  } else {
    const int floor = HighlightFloor();
    // Levels holding no more than a hundredth of the start level's count are treated as flat and
    // cannot form a valley.
    const uint64_t c = nr[a] / 100;
    int cls[256];
    for (int k = 0; k < 256; ++k) {
      const uint64_t v = nr[k], p = k > 0 ? nr[k - 1] : 0, q = k < 255 ? nr[k + 1] : nr[255];
      if (k < floor || v <= c)
        cls[k] = 0;
      else if (v >= p && v >= q)
        cls[k] = 2;
      else if (p < v && v < q)
        cls[k] = 1;
      else if (p > v && v > q)
        cls[k] = -1;
      else
        cls[k] = -2;
    }
    int found = -1;
    for (int j = a + 1; j < 256 && found < 0; ++j) {
      if (cls[j] != -2) continue;
      bool ok = j >= 5;
      // A valley must have five falling levels before it and five rising ones after it. Level 255
      // is never classed as rising, so 249 is the highest level that can pass.
      for (int d = 1; d <= 5 && ok; ++d) ok = cls[j - d] == -1 && cls[j + d > 255 ? 255 : j + d] == 1;
      if (ok) found = j;
    }
    if (found >= 0) {
      lift(found);
      a = found;
    } else {
      // With no valley only bin 255 is pooled below, and the other bins are placed by the
      // unchanged table.
      a = 255;
    }
  }
  // The counts are copied first because the targets overlap the source bins. Everything from level
  // a upwards is gathered in bin 255.
  uint32_t copy[256];
  for (int k = 0; k < 256; ++k) copy[k] = static_cast<uint32_t>(nr[k]);
  memset(nr, 0, 256 * sizeof(uint64_t));
  uint64_t rest = 0;
  for (int k = 0; k < 256; ++k) {
    if (k < a)
      nr[table[k]] = copy[k];
    else
      rest += copy[k];
  }
  nr[255] = rest;
}

// Finds a black point begin and a white point end, then composes the stretch with the table it is
// given. Option 0 stretches only when both ends carry enough pixels, 1 chooses between full and
// shadow stretch by the tonal range, 2 stretches in full, and a negative value is a head start for
// the dark pixel count, followed by a shadow stretch. With top at 10 or below, or no stretch
// chosen, table and histogram stay unchanged.
void auto_level(uint64_t new_size, uint8_t* table, uint64_t* nr, uint8_t OriTop, uint8_t OriTopHigh, uint8_t top,
                uint8_t top_highlight, int option, int displacement) {
  const uint64_t n = new_size;
  const int M = IsMarlisle ? 30 : 35;
  // The threshold base shrinks by a factor of 4 for each step of displacement; a displacement of 2
  // leaves a sixteenth. The mask keeps the shift count below 64.
  const uint64_t np = n >> ((2 * static_cast<unsigned>(displacement)) & 63);
  if (top <= 10) {
    PG_LOG(8, "[%s:%d] top <= 10\n");
    PG_LOG(8, "<-[%s:%d] %s out (tag=%d)\n\n", "auto_level", 1);
    return;
  }
  int markBegin = -1, markEnd = -1;
  for (int j = 0; j < 255 && markBegin < 0; ++j)
    if (nr[j] == 0 && nr[j + 1] != 0) markBegin = j + 1;
  for (int j = 1; j < 256 && markEnd < 0; ++j)
    if (nr[j - 1] != 0 && nr[j] == 0) markEnd = j - 1;
  uint64_t S = 0;
  for (int j = 250; j < 256; ++j) S += nr[j];
  int oriBeg = markBegin < 0 ? 0 : markBegin;
  // When bin 0 is filled, a first refill after a gap in the light half is not the start of the
  // page's tones, so the range begins at 0.
  if (nr[0] != 0 && oriBeg > 128) oriBeg = 0;
  int oriEnd;
  if (markEnd < 0 || nr[255] != 0) {
    oriEnd = 255;
  } else {
    oriEnd = markEnd;
    // The first filled level met from white downwards ends the range, even if there are gaps below
    // it.
    for (int j = 255; j > markEnd; --j)
      if (nr[j] == 0 && nr[j - 1] != 0) {
        oriEnd = j - 1;
        break;
      }
  }
  PG_LOG(9, "[%s:%d] OriBeg= %d%26sOriEnd= %d\n", oriBeg, "", oriEnd);
  int begin = oriBeg, end = oriEnd;
  const double tenThousandth = static_cast<double>(np) * 0.0001;
  if (option == 0 || option == 2) {
    const uint64_t base = static_cast<uint64_t>(tenThousandth);
    // With np = 1400000 the base is 140 and the threshold 28; it never falls below 10, so single
    // stray pixels do not set an end point.
    const uint64_t thr = base / 5 > 10 ? base / 5 : 10;
    uint64_t acc = base;
    begin = 0;
    for (int i = oriBeg; i < 256; ++i) {
      acc += nr[i];
      // Below 10000 pixels in np the base is 0 and the second comparison holds at once, so begin
      // is simply oriBeg.
      if (nr[i] >= thr || nr[i] >= acc) {
        begin = i;
        break;
      }
    }
    uint64_t s1 = 0;
    int c1 = 0;
    const int top1 = begin + M < 255 ? begin + M : 255;
    for (int i = begin; i <= top1; ++i) {
      s1 += nr[i];
      if (nr[i] <= 50) ++c1;
    }
    // A thin window above begin marks a stray tail: 20 or more levels with at most 50 pixels, or
    // fewer pixels in total than the base. begin then jumps to the next level holding more than
    // 100.
    if (c1 >= 20 || static_cast<double>(s1) < tenThousandth)
      for (int i = begin + 1; i < 256; ++i)
        if (nr[i] > 100) {
          begin = i;
          break;
        }
    end = 0;
    if (oriEnd != 0) {
      // The light end is found the same way from oriEnd downwards, except that here levels count
      // as thin only up to 10 pixels.
      acc = base;
      for (int i = oriEnd; i >= 0; --i) {
        acc += nr[i];
        if (nr[i] >= thr || nr[i] >= acc) {
          end = i;
          break;
        }
      }
    }
    uint64_t s2 = 0;
    int c2 = 0;
    if (end >= M)
      for (int i = end - M; i <= end; ++i) {
        s2 += nr[i];
        if (nr[i] <= 10) ++c2;
      }
    if (c2 >= 20 || static_cast<double>(s2) < tenThousandth)
      for (int i = end - 1; i >= 0; --i)
        if (nr[i] > 100) {
          end = i;
          break;
        }
  }
  PG_LOG(9, "[%s:%d] begin = %d%26send= %d\n", begin, "", end);

  // Moves begin up to where the darkest half percent ends and end down to
  // where the lightest half percent starts, within M levels.
  auto adjust = [&](uint64_t a0) {
    uint64_t acc = a0;
    const int last = begin + M < 255 ? begin + M : 255;
    bool reached = false;
    for (int i = begin; i <= last; ++i) {
      acc += nr[i];
      // The limit is taken from n, not from the reduced np: 1400000 pixels need 7000. A head start
      // a0 makes begin stop earlier.
      if (200 * acc >= n) {
        begin = i;
        reached = true;
        break;
      }
    }
    // The window ends at 255; begin stays a level.
    if (!reached && acc > 0) begin = begin + M < 255 ? begin + M : 255;
    if (end >= M) {
      uint64_t acc2 = 0;
      for (int j = end; j >= end - M; --j) {
        acc2 += nr[j];
        if (200 * acc2 >= n) {
          // The white point must stay above the black point, or the span of the stretch would not
          // be positive.
          if (j > begin) end = j;
          break;
        }
      }
    }
    PG_LOG(9, "[%s:%d] option=%ld, AdjustBegin=%ld, AdjustEnd=%ld\n", static_cast<long>(option),
           static_cast<long>(begin), static_cast<long>(end));
  };
  // FULL maps begin to 0 and end to 255. SHADOW maps begin to 0 but keeps end and everything
  // lighter in place.
  enum { NONE, FULL, SHADOW } stretch = NONE;
  if (option == 0) {
    uint64_t A = 0, B = 0;
    const int last = begin + M < 255 ? begin + M : 255;
    for (int i = begin; i <= last; ++i) {
      const int m = end - (i - begin);
      A += nr[i];
      // When bin 255 holds at least two thirds of the main peak, bin 254 is counted in its place,
      // so a large white bin cannot satisfy the light end alone.
      if (i <= end) B += (m == 255 && 3 * nr[255] >= 2 * nr[top]) ? nr[254] : nr[m];
      const int range = end - begin;
      // Either both ends hold half a percent over a range of at least 100 levels, or one end holds
      // a tenth over a range of at least 170.
      if ((200 * A >= np && 200 * B >= np && range >= 100) || (range >= 170 && (10 * A >= np || 10 * B >= np))) {
        stretch = FULL;
        break;
      }
    }
    if (stretch == FULL) adjust(0);
  } else if (option == 1) {
    const int r2 = oriEnd - oriBeg;
    // Pages with at least four fifths of this near-white sum must span more than 83 levels, others
    // more than 62, or they are left alone.
    const bool whiteHeavy = static_cast<double>(n) * 0.8 <= static_cast<double>(S + nr[255]);
    if (!(whiteHeavy ? r2 <= 83 : r2 <= 62)) {
      int e = oriEnd;
      // The two peaks have merged since the first analysis, so the white point is taken where the
      // counts have fallen to an eighth of bin 254.
      if (top == top_highlight && OriTop != OriTopHigh) {
        for (int j = 254; j >= 0; --j)
          if (nr[j] <= nr[254] / 8) {
            e = j;
            break;
          }
      }
      begin = oriBeg;
      if (e - oriBeg <= 169) {
        end = e;
        stretch = SHADOW;
      } else {
        uint64_t A = 0, B = 0;
        // Over a wide range a full stretch needs half a percent of np within M levels at both
        // ends; otherwise only the shadows are stretched.
        const double need = static_cast<double>(np) * 0.005;
        bool passed = false;
        for (int k = 0; k <= M; ++k) {
          if (oriBeg + k <= 255) A += nr[oriBeg + k];
          if (oriEnd - k >= 0) B += nr[oriEnd - k];
          if (static_cast<double>(A) >= need && static_cast<double>(B) >= need) {
            passed = true;
            break;
          }
        }
        end = oriEnd;
        if (passed) {
          adjust(0);
          stretch = FULL;
        } else {
          stretch = SHADOW;
        }
      }
    }
  } else if (option == 2) {
    adjust(0);
    stretch = FULL;
  } else if (option < 0) {
    adjust(static_cast<uint64_t>(-static_cast<int64_t>(option)));
    stretch = SHADOW;
  }
  if (stretch == NONE) {
    PG_LOG(9, "<-[%s:%d] %s out (tag=%d)\n\n", "auto_level", 1);
    return;
  }
  const int d = end - begin;
  for (int k = 0; k < 256; ++k) {
    const int v = table[k];
    int t;
    // The stretch acts on the table's values, so an earlier lift is kept. With begin 20 and end
    // 220, a value of 120 becomes 100 * 255 / 200 = 127 in full mode and 100 * 220 / 200 = 110 in
    // shadow mode.
    if (stretch == FULL)
      t = v <= begin ? 0 : (v >= end ? 255 : (v - begin) * 255 / d);
    else
      t = v >= end ? v : (v <= begin ? 0 : (v - begin) * end / d);
    table[k] = static_cast<uint8_t>(t);
  }
  // From the first entry that reaches white, all lighter levels are white too, so the table cannot
  // fall back after 255.
  for (int k = 1; k < 256; ++k)
    if (table[k] == 255) {
      for (int j = k; j < 256; ++j) table[j] = 255;
      break;
    }
  uint64_t copy[256];
  memcpy(copy, nr, sizeof copy);
  memset(nr, 0, 256 * sizeof(uint64_t));
  for (int k = begin; k <= end; ++k) {
    uint64_t v = copy[k];
    // The tails cut off at both ends are added to the two end bins, so no pixel is lost there, and
    // each bin then moves to its new level.
    if (k == begin) {
      v = 0;
      for (int j = 0; j <= begin; ++j) v += copy[j];
    } else if (k == end) {
      v = 0;
      for (int j = end; j < 256; ++j) v += copy[j];
    }
    nr[table[k]] = v;
  }
  PG_LOG(9, "<-[%s:%d] %s out (tag=%d)\n\n", "auto_level", 0);
}

namespace {

// The hook runs after the first analysis and before the decision. It gets the live structure, so
// whatever it writes there changes the course of the page.
void (*g_analysisHook)(PGAnalysis*) = nullptr;

}  // namespace

void PGSetAnalysisHook(void (*hook)(PGAnalysis*)) { g_analysisHook = hook; }

// Chooses the option by dark share. With tmp2 = 1000, a tmp of 101 gives 2, 50 gives 1, 30 gives 0
// and 0 gives 1.
int PGOptionB1(uint64_t tmp, uint64_t tmp2) { return tmp2 < 10 * tmp ? 2 : (tmp == 0 || 3 * tmp2 < 100 * tmp ? 1 : 0); }

// Differs from PGOptionB1 only for tmp = 0, which gives 0 here as long as tmp2 is not zero.
int PGOptionB221b(uint64_t tmp, uint64_t tmp2) { return tmp2 < 10 * tmp ? 2 : (3 * tmp2 < 100 * tmp ? 1 : 0); }

// The factor is positive for a reduction and negative for an enlargement, as ReduceEnlarge
// expects. The result is false for an empty page or when the short side vanishes: 5000 x 3 is
// divided by 5 and leaves no row.
bool PGWorkSize(uint64_t width, uint64_t height, uint64_t* pNewW, uint64_t* pNewH, int64_t* pFactor,
                int* pDisplacement) {
  // The displacement uses the natural logarithm: a width of 2000 gives 0.693 / 0.301, cut to 2.
  // Widths up to 1000 give 0.
  const double ratio = static_cast<double>(width) / 1000.0;
  *pDisplacement = static_cast<int>(std::log(ratio > 1.0 ? ratio : 1.0) / 0.301);
  *pNewW = *pNewH = 0;
  *pFactor = 0;
  if (width == 0 || height == 0) return false;
  const uint64_t L = width >= height ? width : height;
  const uint64_t times = L / 1000;
  if (times >= 1) {
    *pNewW = width / times;
    *pNewH = height / times;
    *pFactor = static_cast<int64_t>(times);
  } else {
    // A long side of 500 is enlarged by 4 to exactly 2000; 900 would reach only 1800 with 2, so it
    // takes 3 and becomes 2700.
    uint64_t t = 2000 / L;
    if (t >= 2 && L * t < 2000) ++t;
    *pNewW = width * t;
    *pNewH = height * t;
    *pFactor = -static_cast<int64_t>(t);
  }
  return *pNewW != 0 && *pNewH != 0;
}

namespace {

void Dump(const uint8_t* image, uint64_t w, uint64_t h, const char* stem) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || w > INT32_MAX || h > INT32_MAX) return;
  char name[101];
  snprintf(name, sizeof name, "%s_%d.tif", stem, PGPageCount);
  DebugSaveImage(0, image, static_cast<int>(w), static_cast<int>(h), static_cast<int>(w), 2, 200, 200, name);
}

void LogTime(uint64_t start) {
  if (nDebugLevel == 0) return;
  uint64_t now = 0;
  DebugGetTickMs(&now);
  PG_LOG(0x80000002, "[%s:%d] Time= %ld ms\n", static_cast<long>(now - start));
}

/* The analysis and decision of one call; false when CheckWord ran out of
 * memory before the page was mapped. */
class PhotoCall {
 public:
  PhotoCall(uint8_t* input, uint64_t size, uint8_t* work, uint64_t new_w, uint64_t new_h, int displacement,
            int resolutionOption)
      : in_(input), size_(size), work_(work), w_(new_w), h_(new_h), n_(new_w * new_h),
        displacement_(displacement), resOpt_(resolutionOption) {}

  bool Decide();

 private:
  uint64_t* nr() { return s_.nr; }
  void Init(int mode) {
    Initial(s_.table, s_.nr, work_, w_, h_, &s_.top, &s_.top_highlight, &s_.LevelBeg, &s_.LevelEnd, &s_.OriTopHigh,
            &s_.OriTop, &s_.insert_h, mode);
  }
  void AL(int option) {
    auto_level(n_, s_.table, s_.nr, s_.OriTop, s_.OriTopHigh, s_.top, s_.top_highlight, option, displacement_);
  }
  void HU(int p, uint8_t m) { highlight_up(s_.table, s_.nr, p, m); }
  void FM() { FindMax(s_.nr, &s_.top, &s_.top_highlight); }
  int MOI() { return MarkOnIt(s_.nr, &markLow_, &markTop_, &whiteMark_, s_.top_highlight, s_.top); }
  int CW(uint8_t v) { return CheckWord(work_, w_, h_, s_.insert_h, v, resOpt_); }
  // The page is overwritten by each call, so a second call maps values that the first has already
  // changed.
  void Apply() { FinalColor(in_, in_, work_, s_.table, static_cast<int64_t>(size_), n_, 0); }
  // The table is the identity again, but the peaks keep their earlier values as a starting point.
  // Initial can therefore place the new main peak at most ten levels below the old one.
  void Second() {
    Init(1);
    ScaleSum(s_.nr, &tmp_, &tmp2_);
  }
  void Case(const char* name) { PG_LOG(8, "[%s:%d] Case %s\n", name); }

  uint8_t* in_;
  uint64_t size_;
  uint8_t* work_;
  uint64_t w_, h_, n_;
  int displacement_, resOpt_;
  PGAnalysis s_{};
  int markLow_ = 0, markTop_ = 0, whiteMark_ = 0;
  uint64_t tmp_ = 0, tmp2_ = 0;

};

// Compares the two peaks to choose case B, C or A, in that order. In each branch the CheckWord
// call comes before the first Apply; keeping that order is what guarantees that false leaves the
// page unmapped.
bool PhotoCall::Decide() {
  // Initial replaces these values only by comparison, so they start at the opposite ends of the
  // range.
  s_.top = 0;
  s_.top_highlight = 255;
  s_.LevelBeg = 255;
  s_.LevelEnd = 0;
  s_.OriTop = 0;
  s_.OriTopHigh = 0;
  s_.insert_h = 0;
  Init(0);
  if (g_analysisHook) g_analysisHook(&s_);
  // R is the tonal range and T the distance between the peaks, both signed. E and D are the
  // smoothed counts at the main and highlight peak, W the white bin derived from level 254.
  const int R = static_cast<int>(s_.LevelEnd) - static_cast<int>(s_.LevelBeg);
  const int T = static_cast<int>(s_.top_highlight) - static_cast<int>(s_.top);
  const uint64_t E = nr()[s_.top], D = nr()[s_.top_highlight], W = nr()[255];
  int r;
  if (s_.top == s_.top_highlight) {
    if (W > E / 2) {
      Case("B1");
      if ((r = CW(s_.top)) < 0) return false;
      // Without text the table is still the identity, and Apply leaves the page as it is.
      if (r == 1) {
        ScaleSum(nr(), &tmp_, &tmp2_);
        AL(PGOptionB1(tmp_, tmp2_));
      }
      Apply();
      return true;
    }
    // The foot of the hill is reached where a count drops below an eighth of the peak, or just
    // before two successive levels that are both higher than the last one, where another hill
    // begins. If neither happens, the limits 1 and 254 stand.
    const uint64_t eighth = E / 8;
    int right = 254, left = 1;
    if (s_.top < 254) {
      uint64_t c = nr()[s_.top];
      for (int j = s_.top + 1; j <= 254; ++j) {
        if (nr()[j] > c && nr()[j + 1] > c) {
          right = j - 1;
          break;
        }
        if (j == 254) break;
        if (nr()[j] < eighth) {
          right = j;
          break;
        }
        c = nr()[j];
      }
    }
    if (s_.top > 1) {
      uint64_t c = nr()[s_.top];
      for (int i = s_.top - 1; i >= 1; --i) {
        if (nr()[i] > c && nr()[i - 1] > c) {
          left = i + 1;
          break;
        }
        if (i == 1) break;
        if (nr()[i] < eighth) {
          left = i;
          break;
        }
        c = nr()[i];
      }
    }
    PG_LOG(8, "[%s:%d] LeftofHill=%d RightofHill=%d\n", left, right);
    // One hill covering at least half of a wide range is stretched twice, the second time in full
    // when more than 3 percent of the pixels are dark.
    if (R >= 127 && right - left >= R / 2) {
      Case("B21");
      AL(0);
      Apply();
      Second();
      AL(static_cast<double>(tmp_) > 0.03 * static_cast<double>(tmp2_) ? 2 : 0);
      Apply();
      return true;
    }
    int point = MOI();
    PG_LOG(8, "[%s:%d] MarkLow=%d,MarkTop=%d,WhiteMark=%d,Point=%d\n", markLow_, markTop_, whiteMark_, point);
    if (point != 0) {
      // A start level with less than three times the white bin is moved halfway to white, for
      // example from 230 to 242, so fewer tones are lost.
      if (nr()[point] < 3 * nr()[255]) point = (point + 255) / 2;
      HU(point, 0);
      // The lift has moved the histogram, so the peaks must be found again before CheckWord and
      // auto_level use them.
      FM();
      if ((r = CW(s_.top_highlight)) < 0) return false;
      if (r == 0) {
        Case("B221a");
        Apply();
        return true;
      }
      Case("B221b");
      AL(1);
      Apply();
      Second();
      AL(PGOptionB221b(tmp_, tmp2_));
      Apply();
      return true;
    }
    if (E < 10 * W) {
      Case("B222A");
      if ((r = CW(s_.top_highlight)) < 0) return false;
      if (r == 0)
        HU(s_.top_highlight, 0);
      else
        AL(R <= 127 ? 1 : 0);
      Apply();
      return true;
    }
    int farPeak = 0;
    uint64_t best = 0;
    for (int j = s_.top_highlight + 10; j <= 254; ++j)
      if (nr()[j] > best) {
        best = nr()[j];
        farPeak = j;
      }
    const uint64_t a = nr()[s_.top_highlight], b = nr()[farPeak];
    const uint64_t diff = a > b ? a - b : b - a;
    PG_LOG(8, "[%s:%d] diff=%d (%d)\n", static_cast<int>(diff), farPeak);
    // The far peak must come within a fifth of the main peak: with E = 1000 a count of 801 passes
    // and 800 does not. With no level left to search farPeak is 0 and fails the distance test.
    if (5 * diff < E && R >= 190 && farPeak >= s_.top_highlight + 15) {
      Case("B222B1");
      AL(0);
      Apply();
      return true;
    }
    Case("B222B2");
    // The white point is set beyond the peak, so the peak's own tone is not clipped: 190 becomes
    // 215 and the lift adds only 40. The limits keep the sum within a byte.
    if (!IsMarlisle) {
      if (s_.top_highlight <= 200) s_.top_highlight = static_cast<uint8_t>(s_.top_highlight + 25);
    } else if (s_.top_highlight <= 170) {
      s_.top_highlight = static_cast<uint8_t>(s_.top_highlight + 30);
    }
    HU(s_.top_highlight, 0);
    FM();
    if ((r = CW(s_.top_highlight)) < 0) return false;
    if (r == 1) {
      AL(1);
      Apply();
      Init(1);
      // Dark pixels are counted in the work image, which Apply does not change.
      int64_t dark = 0;
      for (uint64_t i = 0; i < n_; ++i)
        if (work_[i] < 50) ++dark;
      ScaleSum(nr(), &tmp_, &tmp2_);
      const double t = static_cast<double>(tmp_), t2 = static_cast<double>(tmp2_);
      // Up to 3 percent of dark pixels, the negated count goes in as a head start for the black
      // point. A count of 0 turns into option 0 and takes that branch of auto_level.
      AL(t > 0.1 * t2 ? 2 : (t > 0.03 * t2 ? 1 : static_cast<int>(-dark)));
    }
    Apply();
    return true;
  }
  if (D >= E / 4) {
    const int point = MOI();
    PG_LOG(8, "[%s:%d] MarkLow=%d,MarkTop=%d,WhiteMark=%d\n", markLow_, markTop_, whiteMark_);
    // No table is built here, so the page comes out unchanged.
    if (T <= 9 && R <= 126) {
      Case("C1");
    } else if (W > E / 2) {
      Case("C1");
      if (R >= 190) AL(2);
    } else if (markLow_ == 1) {
      Case("C2");
      HU(point, 1);
      FM();
      AL(0);
    } else if (markTop_ == 1) {
      Case("C3");
      // The old highlight level is saved first, because FM replaces it.
      const int t = s_.top_highlight;
      HU(point, 0);
      // FM overrides this estimate whenever a level below 255 is filled.
      s_.top = static_cast<uint8_t>((s_.top + 255 - t) & 0xFF);
      FM();
      AL(1);
      Apply();
      Second();
      AL(static_cast<double>(tmp_) > 0.05 * static_cast<double>(tmp2_) ? 2 : 0);
    } else if (R > 170 && s_.top_highlight > 200) {
      Case("C4");
      HU(s_.top_highlight, 0);
      FM();
      AL(0);
    } else {
      Case("C5");
      AL(0);
    }
    Apply();
    return true;
  }
  if ((W > E / 2 || D < E / 16) && s_.top_highlight <= 199) {
    Case("A1");
    // Below a range of 158 the table stays the identity.
    if (R >= 190)
      AL(2);
    else if (R >= 158)
      AL(0);
    Apply();
    return true;
  }
  const int point = MOI();
  if (point != 0) {
    Case("A21");
    HU(point, 0);
    FM();
    AL(0);
  } else {
    Case("A22");
    AL(0);
  }
  Apply();
  return true;
}

}  // namespace

// The page is mapped inside input and then copied, so input is overwritten even when output is
// another buffer. Returns 0 on success, and 1 for a null pointer, a work image that cannot be had
// or a CheckWord without memory; in the last two cases output still receives the unchanged page.
int PhotoGray(uint8_t* output, uint8_t* input, uint64_t width, uint64_t height) {
  uint64_t start = 0;
  if (nDebugLevel != 0) DebugGetTickMs(&start);
  ++PGPageCount;
  if (output == nullptr || input == nullptr) return 1;
  const uint64_t size = width * height;
  auto copyOut = [&] {
    // memmove allows the two buffers to overlap.
    if (output != input && size != 0) memmove(output, input, size);
  };
  Dump(input, width, height, "PGInput");
  PG_LOG_PLAIN(2, "Page: %d \n", PGPageCount);
  PG_LOG(2, "=>[%s:%d] %s in \n", "PhotoGray");

  // CheckWord only logs this value.
  const int resolutionOption = width < 1000 || height < 1000 ? -1 : 0;
  uint64_t new_w, new_h;
  int64_t factor;
  int displacement;
  // A strip whose short side vanishes in the reduction has nothing to
  // analyse: it comes back as it is.
  if (!PGWorkSize(width, height, &new_w, &new_h, &factor, &displacement)) {
    copyOut();
    PG_LOG(2, "<=[%s:%d] %s out(return value=0)\n", "PhotoGray");
    return 0;
  }
  const uint64_t new_size = new_w * new_h;
  uint8_t* work = nullptr;
  // The allocator takes an int, so larger work images are refused before the cast.
  if (new_size > INT32_MAX || !OVAllocByteBuffer(static_cast<int>(new_size), &work)) {
    copyOut();
    PG_LOG(2, "<=[%s:%d] %s out(return value=1) \n", "PhotoGray");
    LogTime(start);
    return 1;
  }
  ReduceEnlarge(input, work, width, height, new_w, new_h, factor);
  Dump(work, new_w, new_h, "PGReduceEnlarge");
  uint64_t corners[4][2];
  if (CutCorner(work, corners, new_h, new_w) == 0) CutCornerBlack(work, corners, new_h, new_w);
  const uint64_t band = new_h / 10;
  for (uint64_t row = 0; row < new_h; ++row) {
    if (row >= band && row < new_h - band) continue;
    uint8_t* p = work + row * new_w;
    // In the top and bottom tenth the levels 250 to 254 are merged into 250, while pure white
    // stays. Near-white margins therefore do not fill bin 254, from which Initial derives the
    // white bin. Below 10 rows the band is 0 and nothing changes.
    for (uint64_t x = 0; x < new_w; ++x)
      if (p[x] >= 250 && p[x] <= 254) p[x] = 250;
  }
  PhotoCall call(input, size, work, new_w, new_h, displacement, resolutionOption);
  const bool mapped = call.Decide();
  // The copy has to follow Decide, which leaves its result in input.
  copyOut();
  if (mapped)
    PG_LOG(2, "<=[%s:%d] %s out(return value=0)\n", "PhotoGray");
  else
    PG_LOG(2, "<=[%s:%d] %s out(return value=1)\n", "PhotoGray");
  Dump(output, width, height, "PGOutput");
  LogTime(start);
  OVFreeByteBuffer(&work);
  return mapped ? 0 : 1;
}
