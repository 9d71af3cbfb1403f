/*
 * bptransition.cpp - quadrant transition criteria of the legacy blank-page method
 *
 *   gray, color
 *   GrayCountTransitionNumber, ColorCountTransitionNumber
 *   BPBitTest, BPBitTest2
 *
 * Method. A transition is a pixel lighter than its neighbour `jump` pixels
 * away by more than a step (gray_point, or color_point on the channel sum).
 * Transitions are counted in windows of h_ref x w_ref pixels; a window whose
 * count, as a share of the window's area scaled by 65536, reaches a limit
 * rejects the page. Windows are laid first along two bands across the page
 * (near the bottom and near the top), searched from both edges towards the
 * middle, then along horizontal and vertical lines that approach the outer
 * edges of each quadrant level by level, halving their distance each time.
 *
 * Gray and colour differ only in what a pixel is; one body serves both
 * through a small pixel description. Windows, bands and neighbours are
 * held inside the page: a pixel or neighbour beyond it never counts.
 */
#include "blankpage/bptransition.h"

#include <algorithm>

#include "blankpage/bplog.h"
#include "blankpage/bpstate.h"
#include "frame/memory.h"

namespace {

// Decides whether a gray or colour page is blank by looking for windows with too many
// light-to-dark steps. gray and color enter Criterion, which gets the background level from
// find_ground, derives its limits from it, tests the two bands and then calls CountQuadrant for
// quadrants 1 to 4; the first rejection ends the run with 0. The quadrants share a row view and
// flag cache held in globals, so they must run in that order on one unchanged image. The content
// box in istr, iend, jstr and jend must be set beforehand.
const char kBPSource[] = "BPtransition";

// The four tests CountQuadrant and Criterion need from a pixel type. Steps is strict: with a step
// of 25, 200 against 175 does not count, 201 does.
struct GrayPixel {
  static constexpr int kBytes = 1;
  static bool Above(const uint8_t* p, int v) { return p[0] > v; }
  static bool Below(const uint8_t* p, int v) { return p[0] < v; }
  static bool Steps(const uint8_t* p, const uint8_t* q, int step) { return p[0] > q[0] + step; }
  static bool Outside(const uint8_t* p, int lo, int hi) { return p[0] < lo || p[0] > hi; }
};

// Above, Below and Outside hold as soon as one channel meets them, so a pixel can be both Above
// and Below the same value. Steps compares channel sums, so a step of 65 is about 22 per channel.
struct ColourPixel {
  static constexpr int kBytes = 3;
  static bool Above(const uint8_t* p, int v) { return p[0] > v || p[1] > v || p[2] > v; }
  static bool Below(const uint8_t* p, int v) { return p[0] < v || p[1] < v || p[2] < v; }
  static bool Steps(const uint8_t* p, const uint8_t* q, int step) {
    return p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + step;
  }
  static bool Outside(const uint8_t* p, int lo, int hi) {
    return p[0] < lo || p[0] > hi || p[1] < lo || p[1] > hi || p[2] < lo || p[2] > hi;
  }
};

// At does no range check, so a coordinate that may leave the page has to pass Inside first.
struct Img {
  const uint8_t* data;
  int64_t width, high;
  int bytes;
  const uint8_t* At(int64_t row, int64_t col) const { return data + (row * width + col) * bytes; }
  bool Inside(int64_t row, int64_t col) const { return row >= 0 && row < high && col >= 0 && col < width; }
};

/* The quadrant row views of the two counters: made by quadrant 1, kept for
 * the next three and released by quadrant 4 or the release call. */
OvBuffer<const uint8_t*> g_grayView, g_colourView;

/* Transition flags of the page, one bit per pixel and neighbour direction,
 * made when a first window is counted and kept with the row view, so the
 * four quadrants of a page share them. The key guards against a call with
 * another page or other parameters. */
struct FlagCache {
  OvBuffer<uint64_t> bits[2]; /* neighbour to the right, to the left */
  const uint8_t* image = nullptr;
  uint64_t width = 0, high = 0;
  int background = 0, point = 0, jump = 0, noCheck = 0;
  int64_t is = 0, ie = 0, js = 0, je = 0;

  // Clearing image is enough to invalidate the key, since the next Key call with a real page then
  // differs whatever the other fields hold.
  void Reset() {
    bits[0].reset();
    bits[1].reset();
    image = nullptr;
  }
  // Drops the flags if anything they were computed from has changed. Window size and limits are
  // not part of the key because the flags do not depend on them. Only the image pointer is
  // compared, not the pixels.
  void Key(const uint8_t* im, uint64_t w, uint64_t h, int bg, int pt, int jp, int nc, int64_t a, int64_t b, int64_t c,
           int64_t d) {
    if (im == image && w == width && h == high && bg == background && pt == point && jp == jump && nc == noCheck &&
        a == is && b == ie && c == js && d == je)
      return;
    Reset();
    image = im;
    width = w;
    high = h;
    background = bg;
    point = pt;
    jump = jp;
    noCheck = nc;
    is = a;
    ie = b;
    js = c;
    je = d;
  }
};
FlagCache g_grayFlags, g_colourFlags;

// Share of the window area in units of 1/65536, rounded down. A count of 30 in an area of 3000
// gives 655, which equals the limit derived from 0.01 and therefore rejects. The product is formed
// in 64 bits; an area of 0 or less yields 0.
inline uint32_t TrVar(uint64_t count, int area) {
  return area > 0 ? static_cast<uint32_t>(count * 65536u / static_cast<uint32_t>(area)) : 0;
}

template <class Px>
int CountQuadrant(OvBuffer<const uint8_t*>& view, FlagCache& flags, const uint8_t* image, uint64_t width, uint64_t high, int background,
                  int limit_point, int point, int cordMode, int user_define, double line, int no_check1, int back,
                  int h_ref, int w_ref, int area, int jump, int64_t istr, int64_t iend, int64_t jstr, int64_t jend,
                  int freeView, const char* name) {
  // A release call looks at no other argument, so it also works when nothing is held.
  if (freeView == 1) {
    view.reset();
    flags.Reset();
    BP_LOG(9, "", "<--[%s:%d] %s out(Not to do GrayCountTransitionNumber)\n", name);
    return 1;
  }
  if (cordMode == 1) {
    // The key cannot notice a new page loaded into the same buffer, so quadrant 1 discards the old
    // flags explicitly.
    flags.Reset();
    view = OvAlloc<const uint8_t*>(high == 0 ? 1 : high, false);
    if (!view) {
      BP_LOG(1, "", "<--[%s:%d] %s out(out of memory)\n", name);
      return 2;
    }
    for (uint64_t r = 0; r < high; ++r) view.get()[r] = image + r * width * Px::kBytes;
  }
  // Quadrants 2 to 4 depend on the view from quadrant 1 and return 2 without it. The view points
  // into that call's image, which must still be alive and the same.
  if (!view) return 2;
  const Img img{image, static_cast<int64_t>(width), static_cast<int64_t>(high), Px::kBytes};
  const uint8_t* const* rows = view.get();
  auto px = [&](int64_t r, int64_t c) { return rows[r] + c * Px::kBytes; };
  // Levels within 50 of the background count as paper, clamped to the byte range: 200 gives 150 to
  // 250, and 230 gives 180 to 255.
  const int lo = background > 50 ? static_cast<uint8_t>(background - 50) : 0;
  const int hi = background <= 204 ? static_cast<uint8_t>(background + 50) : 255;
  const uint32_t intLine = static_cast<uint32_t>(line * 65536);
  // D and A are the outer row and column that the lines approach, kept w_ref and 2 * w_ref short
  // of the page size. They turn negative on a page smaller than that.
  const int64_t D = static_cast<int64_t>(high) - w_ref, A = static_cast<int64_t>(width) - 2 * static_cast<int64_t>(w_ref);
  // Scales the first distance: in quadrant 1 the lines start half of D and A away from the outer
  // edge, in the others a quarter.
  const int am = cordMode == 1 ? 4 : 2;
  const bool bottomQ = cordMode == 1 || cordMode == 2; /* outer row edge D */
  const bool rightQ = cordMode == 1 || cordMode == 4;  /* outer column edge A */
  // A passing quadrant keeps the view and flags for the next one; only quadrant 4 gives them up. A
  // rejecting quadrant releases nothing, which is why Criterion makes a release call.
  auto pass = [&]() {
    BP_LOG(9, "", "<--[%s:%d] %s out(Blank page)\n", name);
    if (cordMode == 4) {
      view.reset();
      flags.Reset();
    }
    return 1;
  };
  // Content box and no_check1 margin both apply, with inclusive ends. Inside is still needed: with
  // no_check1 = 0 the margin test alone would admit row high.
  auto inRange = [&](int64_t r, int64_t c) {
    return r >= no_check1 && r <= static_cast<int64_t>(high) - no_check1 && r >= istr && r <= iend && c >= no_check1 &&
           c <= static_cast<int64_t>(width) - no_check1 && c >= jstr && c <= jend && img.Inside(r, c);
  };
  /* A pixel counts against its neighbour jump columns to the right (or,
   * for the left-going lines, to the left); windows count by population
   * over the words of the flag rows. */
  const uint64_t words = (width + 63) / 64;
  flags.Key(image, width, high, background, point, jump, no_check1, istr, iend, jstr, jend);
  // Builds the flags of one direction on first use. Vertical lines use the right-hand set in all
  // quadrants; the left-hand set serves only the horizontal lines of quadrants 2 and 3. Column 130
  // is bit 2 of word 2.
  auto flagRows = [&](int dir) -> const uint64_t* {
    OvBuffer<uint64_t>& bits = flags.bits[dir > 0 ? 0 : 1];
    if (bits) return bits.get();
    bits = OvAlloc<uint64_t>(words * (high == 0 ? 1 : high), true);
    if (!bits) return nullptr;
    for (int64_t r = 0; r < static_cast<int64_t>(high); ++r) {
      uint64_t* row = bits.get() + static_cast<uint64_t>(r) * words;
      for (int64_t c = 0; c < static_cast<int64_t>(width); ++c) {
        const int64_t cn = c + dir * jump;
        // The pixel must lie in the checked range, its neighbour only inside the page.
        if (!inRange(r, c) || !img.Inside(r, cn)) continue;
        const uint8_t* q = px(r, cn);
        // The step alone is not enough: the darker neighbour must also lie outside the paper
        // range, so shading within the background does not count.
        if (Px::Steps(px(r, c), q, point) && Px::Outside(q, lo, hi)) row[c >> 6] |= UINT64_C(1) << (c & 63);
      }
    }
    return bits.get();
  };
  // windowCount can only return a number, so it reports a failed allocation here. Each caller
  // tests it right after the call, before a count of 0 could pass for a clean window.
  bool noMemory = false;
  auto outOfMemory = [&]() {
    BP_LOG(1, "", "<--[%s:%d] %s out(out of memory)\n", name);
    view.reset();
    flags.Reset();
    return 2;
  };
  /* Count of a window [r0, r1] x [c0, c1]; the neighbour lies dir x jump away. */
  auto windowCount = [&](int64_t r0, int64_t r1, int64_t c0, int64_t c1, int dir) {
    // A window is clipped to the page, but its count is still divided by the full area, so a
    // clipped window reaches the limit less easily.
    r0 = std::max<int64_t>(r0, 0);
    c0 = std::max<int64_t>(c0, 0);
    r1 = std::min<int64_t>(r1, static_cast<int64_t>(high) - 1);
    c1 = std::min<int64_t>(c1, static_cast<int64_t>(width) - 1);
    uint64_t count = 0;
    if (r1 < r0 || c1 < c0) return count;
    const uint64_t* bits = flagRows(dir);
    if (bits == nullptr) {
      noMemory = true;
      return count;
    }
    const uint64_t w0 = static_cast<uint64_t>(c0) >> 6, w1 = static_cast<uint64_t>(c1) >> 6;
    // m0 keeps the bits from c0 up, m1 those up to c1. For columns 70 to 130, word 1 gives bits 6
    // to 63 and word 2 bits 0 to 2, together 61 columns.
    const uint64_t m0 = ~UINT64_C(0) << (c0 & 63), m1 = ~UINT64_C(0) >> (63 - (c1 & 63));
    for (int64_t r = r0; r <= r1; ++r) {
      const uint64_t* row = bits + static_cast<uint64_t>(r) * words;
      // With both ends in one word the masks must be combined; counting the word once per mask
      // would count bits twice.
      if (w0 == w1) {
        count += static_cast<uint64_t>(__builtin_popcountll(row[w0] & m0 & m1));
        continue;
      }
      count += static_cast<uint64_t>(__builtin_popcountll(row[w0] & m0));
      for (uint64_t k = w0 + 1; k < w1; ++k) count += static_cast<uint64_t>(__builtin_popcountll(row[k]));
      count += static_cast<uint64_t>(__builtin_popcountll(row[w1] & m1));
    }
    return count;
  };
  /* Pixels darker than `back` in a window, for the log only. */
  auto darkerCount = [&](int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
    uint64_t n = 0;
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t c = c0; c <= c1; ++c)
        if (inRange(r, c) && Px::Below(px(r, c), back)) ++n;
    return n;
  };
  // Tells page from a dark border: the searches below use it to find where light pixels begin near
  // an edge.
  auto paperAt = [&](int64_t r, int64_t c) { return img.Inside(r, c) && Px::Above(px(r, c), limit_point); };

  // Seeds the stop test with the position of the first line, so a page too small for even that
  // line passes at once.
  int64_t lastRow, lastCol;
  switch (cordMode) {
    case 1: lastRow = D / 2; lastCol = A / 2; break;
    case 2: lastRow = 3 * D / 4; lastCol = A / 4; break;
    case 3: lastRow = D / 4; lastCol = A / 4; break;
    default: lastRow = D / 4; lastCol = 3 * A / 4; break;
  }
  // Each level halves the distance to the edge until one direction is within a window of it. In
  // quadrant 1 with D = 3200 and h_ref = 150, the rows are 1600, 2400, 2800, 3000 and 3100; the
  // next level then sees 100 left and passes, if the columns have not ended it earlier.
  for (int L = 2; L < 64; ++L) {
    const bool rowOk = bottomQ ? (D - lastRow > h_ref) : (lastRow > h_ref);
    const bool colOk = rightQ ? (A - lastCol > w_ref) : (lastCol > w_ref);
    if (!rowOk || !colOk) return pass();
    const int s = L + 1;
    // The negative case is cut to 0 so that no negative value is shifted.
    const int64_t a = D > 0 ? (am * D) >> s : 0, b = A > 0 ? (am * A) >> s : 0;
    const int64_t hRow = bottomQ ? D - a : a;
    const int64_t vCol = rightQ ? A - b : b;
    /* Vertical lines of this level: user_define of them at the finest. */
    const bool finest = (am >> (L - 1)) == 1;
    // The finest test holds at one level only: L = 3 in quadrant 1 (4 >> 2) and L = 2 in the
    // others (2 >> 1). A user_define of 0 still gives one line there, a negative one none.
    const int64_t nLines = finest ? (user_define < 0 ? 0 : user_define == 0 ? 1 : user_define) : 1;
    for (int64_t k = 1; k <= nLines; ++k) {
      // Spreads the lines evenly over this quadrant's half. With A = 2400 and user_define = 3, the
      // right half gets columns 1500, 1800 and 2100, the left half 300, 600 and 900.
      const int64_t col = !finest ? vCol
                          : rightQ ? (A + k * A / (user_define + 1)) / 2
                                   : (k * A / (user_define + 1)) / 2;
      // First light row among the top h_ref rows; if there is none, the search starts below them.
      int64_t topEnd = h_ref;
      for (int64_t r = 0; r < h_ref; ++r)
        if (paperAt(r, col)) {
          topEnd = r;
          break;
        }
      int64_t botEnd = D - h_ref;
      for (int64_t r = D; r >= D - h_ref + 1; --r)
        if (paperAt(r, col)) {
          botEnd = r;
          break;
        }
      int64_t start, end;
      // The lower quadrants start at the previous level's line, D - 2 * a, or at the top end when
      // that is row 0. The upper ones span from the top end to 2 * a.
      if (bottomQ) {
        start = D - 2 * a == 0 ? topEnd : D - 2 * a;
        end = botEnd;
      } else {
        start = topEnd;
        end = 2 * a;
      }
      if (!(start < end)) continue;
      const bool down = bottomQ;
      // Lower quadrants walk down, upper ones up, so both move towards the outer edge.
      for (int64_t p = down ? start : end; down ? p < end : p > start;) {
        // Paper pixels are passed one at a time; a window is laid only where the line meets a
        // pixel outside the paper range.
        if (!img.Inside(p, col) || !Px::Outside(px(p, col), lo, hi)) {
          p += down ? 1 : -1;
          continue;
        }
        // The window starts h_ref columns left of the line, not half its width, and the edge test
        // uses the same h_ref.
        const int64_t c0 = col - h_ref, c1 = c0 + w_ref - 1;
        const bool leaves = rightQ ? (A < col + h_ref) : (col < h_ref);
        bool ok = !leaves && (down ? p + h_ref <= D : p >= h_ref);
        if (ok) {
          const int64_t r0 = down ? p : p - h_ref + 1, r1 = down ? p + h_ref - 1 : p;
          const uint64_t count = windowCount(r0, r1, c0, c1, 1);
          if (noMemory) return outOfMemory();
          const uint32_t tr = TrVar(count, area);
          if (tr >= intLine) {
            BP_LOG(9, "", "<--[%s:%d] %s out(Not blank page)\n", name);
            if (nDebugLevel != 0)
              DebugLogPrintf(9, "", "",
                             bottomQ ? "[%s:%d] 1&2: tr_count=%d,tr_count2=%d,tr_var=%d,Intline=%d\n"
                                     : "[%s:%d] 3&4: tr_count=%d,tr_count2=%d,tr_var=%d,Intline=%d\n",
                             kBPSource, __LINE__, static_cast<int>(count),
                             static_cast<int>(darkerCount(r0, r1, c0, c1)),
                             static_cast<int>(tr), static_cast<int>(intLine));
            return 0;
          }
        }
        // Moves past the window and one more row, whether or not it was counted: from p = 100 with
        // h_ref = 50, rows 100 to 149 are covered and the search resumes at 151.
        p += down ? h_ref + 1 : -(h_ref + 1);
      }
    }
    /* The horizontal line. */
    {
      const int64_t row = hRow;
      int64_t leftEnd = w_ref;
      for (int64_t c = 0; c < w_ref; ++c)
        if (paperAt(row, c)) {
          leftEnd = c;
          break;
        }
      int64_t rightEnd = A - w_ref;
      for (int64_t c = A; c >= A - w_ref + 1; --c)
        if (paperAt(row, c)) {
          rightEnd = c;
          break;
        }
      int64_t start, end;
      if (rightQ) {
        // As for the rows, the span begins at the previous level's column, or at the first light
        // column when that is 0.
        start = A - 2 * b == 0 ? leftEnd : A - 2 * b;
        end = rightEnd;
      } else {
        start = leftEnd;
        end = 2 * b;
      }
      // Windows are centred on the line, so half of h_ref must fit beyond it; otherwise none on
      // this line is counted.
      const bool rowsLeave = bottomQ ? (D < row + h_ref / 2) : (row < h_ref / 2);
      if (start < end) {
        for (int64_t p = rightQ ? start : end - 1; rightQ ? p < end : p > start;) {
          if (!img.Inside(row, p) || !Px::Outside(px(row, p), lo, hi)) {
            p += rightQ ? 1 : -1;
            continue;
          }
          const bool ok = !rowsLeave && (rightQ ? p + w_ref <= A : p >= w_ref + 1);
          if (ok) {
            const int64_t r0 = row - h_ref / 2, r1 = r0 + h_ref - 1;
            const int64_t c0 = rightQ ? p : p - w_ref + 1, c1 = rightQ ? p + w_ref - 1 : p;
            // The neighbour lies in the direction of the search, so quadrants 2 and 3 compare to
            // the left.
            const uint64_t count = windowCount(r0, r1, c0, c1, rightQ ? 1 : -1);
            if (noMemory) return outOfMemory();
            const uint32_t tr = TrVar(count, area);
            if (tr >= intLine) {
              BP_LOG(9, "", "<--[%s:%d] %s out(Not blank page)\n", name);
              if (nDebugLevel != 0)
                DebugLogPrintf(9, "", "",
                               rightQ ? "[%s:%d] 1&4: tr_count=%d,tr_var=%d,Intline=%d\n"
                                      : "[%s:%d] 2&3: tr_count=%d,tr_var=%d,Intline=%d\n",
                               kBPSource, __LINE__, static_cast<int>(count), static_cast<int>(tr),
                               static_cast<int>(intLine));
              return 0;
            }
          }
          p += rightQ ? w_ref + 1 : -(w_ref + 1);
        }
      }
    }
    // The next level's stop test measures how close these lines came to the edge.
    lastRow = hRow;
    lastCol = vCol;
  }
  return pass();
}

// limit_point finds the light page edge, W is the level below which a band pixel may open a
// window, and point is the transition step. line limits the quadrant windows and line2 the bands,
// both as shares of area. back only feeds a logged count.
struct CriterionParams {
  int limit_point, W, point, back;
  double line, line2;
};

template <class Px>
int Criterion(const uint8_t* image, uint64_t width, uint64_t high, int resolution, int mode, int no_check, int h_ref,
              int w_ref, double user, double gamma, double threshold, int area, const char* name) {
  // Preset because find_ground can return without writing either output. A level of -1 then takes
  // the branches for a dark background.
  uint64_t trimmedHigh = high;
  uint8_t groundWidth = 58; /* find_ground leaves it when it measures none */
  ground_level = find_ground(image, width, high, mode, &trimmedHigh, &groundWidth);
  const bool colour = Px::kBytes == 3;
  CriterionParams p{};
  // Only a gamma of exactly 1 lets threshold scale the limits; otherwise they are fixed. At
  // threshold = 0.01 both give the same line and line2.
  const bool g1 = gamma == 1;
  if (!colour) {
    p.limit_point = g1 ? (ground_level < 166 ? 137 : 190) : 127;
    p.W = g1 ? 180 : 205;
    // Without gamma 1, a bright background with a narrow peak has little noise, so a smaller step
    // of 15 already counts.
    p.point = g1 ? (ground_level < 166 ? 25 : 57) : ((ground_level > 205 && groundWidth <= 30) ? 15 : 25);
    p.back = g1 ? 135 : 165;
    if (resolution <= 350) {
      p.line = g1 ? threshold : 0.01;
      p.line2 = g1 ? 4 * threshold : 0.04;
    } else if (resolution < 600) {
      p.line = g1 ? 0.5 * threshold : 0.005;
      p.line2 = g1 ? 0.8 * threshold : 0.008;
    } else {
      p.line = g1 ? 0.4 * threshold : 0.004;
      p.line2 = g1 ? 0.7 * threshold : 0.007;
    }
  } else {
    p.limit_point = 137;
    p.W = g1 ? 140 : 180;
    p.point = g1 ? 70 : 65;
    p.back = g1 ? 135 : 165;
    if (resolution >= 351 && resolution <= 599) {
      p.line = g1 ? 0.7 * threshold : 0.007;
      p.line2 = g1 ? 2 * threshold : 0.02;
    } else {
      p.line = g1 ? threshold : 0.01;
      p.line2 = g1 ? 5 * threshold : 0.05;
    }
  }
  const uint32_t intLine2 = static_cast<uint32_t>(p.line2 * 65536);
  const int jump = resolution < 300 ? 1 : 2;
  const int64_t W = static_cast<int64_t>(width), Hh = static_cast<int64_t>(high);
  const int64_t mid = W / 2;
  // Turns the spacing share into a number of lines: 0.25 gives 3 lines, which cut each half into
  // quarters. Zero would divide by zero and instead asks for W / 2 lines, less than a column
  // apart.
  const int user_define = user != 0 ? BPRoundHalfUp((1 - user) / user) : static_cast<int>(W / 2);
  const Img img{image, W, Hh, Px::kBytes};

  /* Bands: rows kept inside the page. */
  const int64_t limit = background_value != 0 ? static_cast<int64_t>(trimmedHigh) : iend;
  const int64_t bottom0 = limit - h_ref - no_check;
  const int64_t top0 = background_value != 0 ? h_ref : istr + h_ref;
  for (int band = 0; band < 2; ++band) {
    // Clipping can shorten a band or leave it empty; an empty one is skipped without a verdict.
    const int64_t b0 = std::max<int64_t>(band == 0 ? bottom0 : top0, 0);
    const int64_t b1 = std::min<int64_t>((band == 0 ? bottom0 : top0) + h_ref - 1, Hh - 1);
    if (b1 < b0) continue;
    /* Steps of the band's pixels against the pixel jump to the right (0)
     * and to the left (1), one bit each, counted by words. */
    const uint64_t words = (width + 63) / 64;
    const uint64_t bandRows = static_cast<uint64_t>(b1 - b0 + 1);
    // One block holds two planes, all right-hand rows first and then all left-hand rows, which is
    // how bandCount finds its side.
    OvBuffer<uint64_t> steps = OvAlloc<uint64_t>(2 * words * bandRows, true);
    if (!steps) {
      BP_LOG(1, "", "<-[%s:%d] %s out(OutofMemory)\n", name);
      return 2;
    }
    for (int64_t k = b0; k <= b1; ++k) {
      uint64_t* right = steps.get() + static_cast<uint64_t>(k - b0) * words;
      uint64_t* left = right + words * bandRows;
      for (int64_t x = 0; x < W; ++x) {
        // Unlike the quadrant flags, a band step needs no neighbour outside the paper range and
        // ignores the content box.
        if (x + jump < W && Px::Steps(img.At(k, x), img.At(k, x + jump), p.point)) right[x >> 6] |= UINT64_C(1) << (x & 63);
        if (x - jump >= 0 && Px::Steps(img.At(k, x), img.At(k, x - jump), p.point)) left[x >> 6] |= UINT64_C(1) << (x & 63);
      }
    }
    auto bandCount = [&](int side, int64_t c0, int64_t c1) {
      c0 = std::max<int64_t>(c0, 0);
      c1 = std::min<int64_t>(c1, W - 1);
      uint64_t n = 0;
      if (c1 < c0) return n;
      const uint64_t w0 = static_cast<uint64_t>(c0) >> 6, w1 = static_cast<uint64_t>(c1) >> 6;
      const uint64_t m0 = ~UINT64_C(0) << (c0 & 63), m1 = ~UINT64_C(0) >> (63 - (c1 & 63));
      for (uint64_t k = 0; k < bandRows; ++k) {
        const uint64_t* row = steps.get() + (side * bandRows + k) * words;
        if (w0 == w1) {
          n += static_cast<uint64_t>(__builtin_popcountll(row[w0] & m0 & m1));
          continue;
        }
        n += static_cast<uint64_t>(__builtin_popcountll(row[w0] & m0));
        for (uint64_t i = w0 + 1; i < w1; ++i) n += static_cast<uint64_t>(__builtin_popcountll(row[i]));
        n += static_cast<uint64_t>(__builtin_popcountll(row[w1] & m1));
      }
      return n;
    };
    /* Left search. */
    int64_t s = jstr;
    for (int64_t j = b0; j <= b1; ++j) {
      for (int64_t c = std::max<int64_t>(jstr, 0); c < mid; ++c)
        if (Px::Above(img.At(j, c), p.limit_point)) {
          s = c;
          break;
        }
      if (s >= mid) continue;
      // Starts anew for each row j and adds up all windows opened along it, each spanning the full
      // band height. The sum is compared with the area of one window, so several weak windows can
      // reject together.
      uint64_t count = 0;
      for (int64_t q = s; q < mid; q += w_ref + 1) {
        if (q < 0 || !Px::Below(img.At(j, q), p.W)) continue;
        count += bandCount(0, q, q + w_ref - 1);
      }
      const uint32_t tr = TrVar(count, area);
      if (tr >= intLine2) {
        BP_LOG(1, "", "<-[%s:%d] %s out(false)\n", name);
        BP_LOG(1, "", band == 0 ? "[%s:%d] base_left(R): j_str=%d tr_var=%d Intline2=%d\n"
                                : "[%s:%d] top_left(R): j_str=%d tr_var=%d Intline2=%d\n",
               static_cast<int>(s), static_cast<int>(tr), static_cast<int>(intLine2));
        return 0;
      }
    }
    /* Right search. */
    int64_t e = jend;
    for (int64_t j = b0; j <= b1; ++j) {
      for (int64_t c = std::min<int64_t>(jend, W - 1); c >= mid + 1; --c)
        if (Px::Above(img.At(j, c), p.limit_point)) {
          e = c;
          break;
        }
      uint64_t count = 0;
      // Mirrors the left search from the page end towards the middle. With q = 2000 and w_ref = 40
      // the window is columns 1961 to 1999, leaving out q itself.
      for (int64_t q = band == 0 ? e - 1 : e; q > mid; q -= w_ref + 1) {
        if (q >= 0 && q < W && Px::Below(img.At(j, q), p.W)) count += bandCount(1, q - w_ref + 1, q - 1);
        if (q <= w_ref) break;
      }
      const uint32_t tr = TrVar(count, area);
      if (tr >= intLine2) {
        BP_LOG(1, "", "<-[%s:%d] %s out(false)\n", name);
        BP_LOG(1, "", band == 0 ? "[%s:%d] base_right(R): j_end=%d tr_var=%d Intline2=%d\n"
                                : "[%s:%d] top_right(R): j_end=%d tr_var=%d Intline2=%d\n",
               static_cast<int>(e), static_cast<int>(tr), static_cast<int>(intLine2));
        return 0;
      }
    }
  }

  static const char* const kQ[4] = {"4Q", "3Q", "2Q", "1Q"};
  for (int q = 1; q <= 4; ++q) {
    OvBuffer<const uint8_t*>& view = colour ? g_colourView : g_grayView;
    FlagCache& flags = colour ? g_colourFlags : g_grayFlags;
    const int r = CountQuadrant<Px>(view, flags, image, width, high, ground_level, p.limit_point, p.point, q, user_define,
                                    p.line, no_check, p.back, h_ref, w_ref, area, jump, istr, iend, jstr, jend, 0,
                                    colour ? "ColorCountTransitionNumber" : "GrayCountTransitionNumber");
    BP_LOG(1, "", "[%s:%d] %s : iTransitionReturn=%d\n", kQ[q - 1], r);
    // A rejecting quadrant leaves the view and flags in the globals, so they are released here
    // before returning.
    if (r == 0) {
      CountQuadrant<Px>(view, flags, image, width, high, ground_level, p.limit_point, p.point, q, user_define, p.line, no_check,
                        p.back, h_ref, w_ref, area, jump, istr, iend, jstr, jend, 1, "release");
      return 0;
    }
    // No release call is needed, as CountQuadrant has dropped both before it returns 2.
    if (r == 2) return 2;
  }
  BP_LOG(1, "", colour ? "[%s:%d] Color result is blank page.\n" : "[%s:%d] Gray result is blank page.\n");
  return 1;
}

}  // namespace

// Returns 1 for blank, 0 for not blank and 2 when memory runs out. Rows must be packed, width
// bytes apart. If the box globals still hold their initial zeros, the quadrants see a single pixel
// and count next to nothing.
int gray(const uint8_t* image, uint64_t width, uint64_t high, int resolution, int mode, int no_check, int h_ref,
         int w_ref, double user, double gamma, double threshold, int area) {
  return Criterion<GrayPixel>(image, width, high, resolution, mode, no_check, h_ref, w_ref, user, gamma, threshold,
                              area, "gray");
}

// As gray, with three bytes per pixel; mode must be 24 so that find_ground reads the same layout.
int color(const uint8_t* image, uint64_t width, uint64_t high, int resolution, int mode, int no_check, int h_ref,
          int w_ref, double user, double gamma, double threshold, int area) {
  return Criterion<ColourPixel>(image, width, high, resolution, mode, no_check, h_ref, w_ref, user, gamma, threshold,
                                area, "color");
}

// Runs one quadrant with an explicit box instead of the globals. Call it with cordMode 1 to 4 in
// order, and with free = 1 after a 0, since the row view otherwise stays allocated.
int GrayCountTransitionNumber(const uint8_t* image, uint64_t width, uint64_t high, int background, int limit_point,
                              int gray_point, int cordMode, int user_define, double line, int no_check1, int back,
                              int h_ref, int w_ref, int area, int jump, int64_t is, int64_t ie, int64_t js, int64_t je,
                              int free) {
  return CountQuadrant<GrayPixel>(g_grayView, g_grayFlags, image, width, high, background, limit_point, gray_point, cordMode,
                                  user_define, line, no_check1, back, h_ref, w_ref, area, jump, is, ie, js, je, free,
                                  "GrayCountTransitionNumber");
}

// Keeps its own view and flags, so a colour run does not disturb a gray one.
int ColorCountTransitionNumber(const uint8_t* image, uint64_t width, uint64_t high, int background, int limit_point,
                               int color_point, int cordMode, int user_define, double line, int no_check1, int back,
                               int h_ref, int w_ref, int area, int jump, int64_t is, int64_t ie, int64_t js,
                               int64_t je, int free) {
  return CountQuadrant<ColourPixel>(g_colourView, g_colourFlags, image, width, high, background, limit_point, color_point, cordMode,
                                    user_define, line, no_check1, back, h_ref, w_ref, area, jump, is, ie, js, je, free,
                                    "ColorCountTransitionNumber");
}

// Bit 0 is the lowest, and n wraps at 8: n = 10 tests bit 2.
int BPBitTest(uint8_t byte, int n) { return (byte >> (n & 7)) & 1; }
int BPBitTest2(uint8_t byte, int n) { return (byte >> (n & 7)) & 1; }
