/*
 * mcdtrace.cpp - the documents of a marked page traced and measured
 *
 *   MCDBoundaryFollowingAlgorithm                     dark backing
 *   MCDBoundaryFollowingAlgorithm_ForWhiteBackground  light backing
 *
 * Both run one routine. Contours are followed clockwise (Moore neighbours,
 * east first) from the left end of a marked run; a closed contour longer
 * than the minimum is labelled in label_image, a shorter or open one is
 * undone from the pixels it recorded. The areas are boxed in one raster
 * pass; boxes inside others, dark strips along the border and, beside an
 * ID-1 card, specks are dropped; single-document mode unites the boxes.
 * Each area is then measured by MCDDetectEdgePartition in raw coordinates
 * and the results are reconciled (mcdreconcile.cpp).
 *
 * Every neighbour read is bounds-checked, so a marking without its zero
 * frame is traced as if the frame were there. Loops over the documents
 * write their own elements only; nothing here depends on the thread count.
 */
#include "multicrop/mcdtrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "frame/log.h"
#include "multicrop/mcdedge.h"
#include "multicrop/mcdinternal.h"

namespace {

const char kFile[] = "MCDBoundaryFollowingAlgorithm";

// Takes at least one argument after the format, because a bare format would leave a trailing
// comma. With nDebugLevel at 0 the arguments are not evaluated, so they must not carry side
// effects the code needs.
#define BFA_LOG(fmt, ...)                                                   \
  do {                                                                      \
    if (nDebugLevel != 0) DebugLogPrintf(2, "", "", fmt, __VA_ARGS__);      \
  } while (0)

// Filled by position from MCD_BFA_ARGS, so a field added or moved here must be added or moved
// there too. The int** and double** members are the caller's handles: Run may allocate through
// them, and its failure paths release them.
struct Args {
  const unsigned char* E;
  unsigned long W, H;
  int **max_x, **max_y, **min_x, **min_y;
  unsigned char* label;
  double SRX, SRY, left, up, right, down;
  double between;
  double ratioX300, ratioY300;
  double **point_x, **point_y;
  int* area_num;
  int **str_x, **str_y, **end_x, **end_y;
  double **angle, **slope, **intercept;
  int** area_color;
  int option;
  int resX, resY;
  const unsigned char* gray;
  long gw, gh;
  uint64_t *mem, *peak;
  long debug;
  uint8_t background_in, tracer;
  const unsigned char* scale;
  int scaleW, scaleH;
  int adjTop, adjBottom, adjLeft, adjRight;
  int idCardMarking, background_level, IsIDCard;
  const NIDATA* pNi;
  int upper, lower;
  int resampled, whiteTracer;
};

void Raise(const Args& a) {
  if (a.mem != nullptr && a.peak != nullptr && *a.mem > *a.peak) *a.peak = *a.mem;
}

// Releases the result arrays through the caller's handles, whether Need allocated them or the
// caller supplied them. The label image and Run's own contour and flag2 buffers are not among
// them.
void FreeAll(const Args& a) {
  MCDFreeIntArray(a.area_color);
  MCDFreeIntArray(a.max_x);
  MCDFreeIntArray(a.max_y);
  MCDFreeIntArray(a.min_x);
  MCDFreeIntArray(a.min_y);
  MCDFreeIntArray(a.str_x);
  MCDFreeIntArray(a.str_y);
  MCDFreeIntArray(a.end_x);
  MCDFreeIntArray(a.end_y);
  MCDFreeDoubleArray(a.angle);
  MCDFreeDoubleArray(a.slope);
  MCDFreeDoubleArray(a.intercept);
  MCDFreeDoubleArray(a.point_x);
  MCDFreeDoubleArray(a.point_y);
}

// Makes sure a result array exists. An array the caller already supplied is kept as it is and its
// size is not checked, so it must hold at least count elements.
template <class T>
bool Need(T** handle, int64_t count) {
  if (*handle != nullptr) return true;
  *handle = static_cast<T*>(MCDAlloc(MCDBytes(count, sizeof(T), 1)));
  return *handle != nullptr;
}

// Logs the milliseconds since *last and then moves *last to now, so successive calls time
// successive stages. With logging off *last stays untouched. The format must take a string, an int
// and a long, in that order.
void TimeLine(bool on, const char* fmt, uint64_t* last) {
  if (!on || nDebugLevel == 0) return;
  uint64_t t = *last;
  DebugGetTickMs(&t);
  DebugLogPrintf(0x80000000u, "", "", fmt, kFile, __LINE__, static_cast<long>(t - *last));
  *last = t;
}

/* Clockwise from east: E, SE, S, SW, W, NW, N, NE. */
const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Image rows grow downward, so +1 is south. In this order adding one to a direction turns 45
// degrees clockwise, and masking with 7 wraps from NE back to E.
const int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
/* direction of a unit step (dx, dy) at (dy + 1) * 3 + dx + 1 */
const int kDir[9] = {5, 6, 7, 4, -1, 0, 3, 2, 1};

// Bounds are inclusive on all four sides.
struct Box {
  int64_t l, t, r, b;
  // Grows the box to take in (x, y) and reports whether a side moved; a point already inside
  // returns false.
  bool Widen(int64_t x, int64_t y) {
    bool w = false;
    if (x < l) l = x, w = true;
    if (x > r) r = x, w = true;
    if (y < t) t = y, w = true;
    if (y > b) b = y, w = true;
    return w;
  }
};

inline int Abs(int v) { return v < 0 ? -v : v; }

// Returns 0 on success, 1 for unusable arguments or when no document is left, and 2 when memory
// runs out. The argument check returns before anything is allocated or freed; the later failure
// exits release the result arrays, so the caller must not expect partial results.
int Run(const Args& a, bool white) {
  const char* name = white ? "MCDBoundaryFollowingAlgorithm_ForWhiteBackground" : "MCDBoundaryFollowingAlgorithm";
  const bool timing = !white;
  const int64_t W = static_cast<int64_t>(a.W), H = static_cast<int64_t>(a.H);
  // Upper limit on the steps of one contour, also the size of its record: a 1000 by 800 image
  // allows 21600 steps.
  const uint64_t cap64 = (a.W + a.H) * 12u;
  // The size limits protect the arithmetic below. With both sides at most INT32_MAX / 32 the step
  // limit fits 32 bits, and with the pixel count at most INT32_MAX each pixel index fits the
  // int32_t entries of contour.
  if (a.E == nullptr || a.label == nullptr || a.area_num == nullptr || a.max_x == nullptr || a.max_y == nullptr ||
      a.min_x == nullptr || a.min_y == nullptr || a.point_x == nullptr || a.point_y == nullptr ||
      a.str_x == nullptr || a.str_y == nullptr || a.end_x == nullptr || a.end_y == nullptr || a.angle == nullptr ||
      a.slope == nullptr || a.intercept == nullptr || a.area_color == nullptr || a.pNi == nullptr ||
      a.W > static_cast<unsigned long>(INT32_MAX / 32) || a.H > static_cast<unsigned long>(INT32_MAX / 32) ||
      MCDBytes(W, H, 1) > INT32_MAX)
    return 1;
  const int64_t cap = static_cast<int64_t>(cap64);

  /* 1. entry */
  const uint64_t contourBytes = MCDBytes(cap + 10, 4, 1);
  int32_t* contour = static_cast<int32_t*>(MCDAlloc(contourBytes));
  if (contour == nullptr) {
    FreeAll(a);
    return 2;
  }
  // 256 entries suffice because tracing starts a contour only while n < 254. Labels therefore run
  // from 1 to 254 and cannot collide with 255, which means unlabelled.
  int32_t startX[256] = {}, startY[256] = {}, labels[256] = {};
  BFA_LOG("\n[%s]\n", "Boundary in");
  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  uint64_t last = t0;
  const int bg = a.pNi->InImage.BackgroundColor;
  // Minimum contour length in steps, first matching case wins. With tracer other than 1, SRX of
  // 1.0 and resX of 300 it is 1500, and a contour of exactly 1500 steps is still refused.
  int L;
  if (!white && a.whiteTracer == 1) L = 700;
  else if (a.tracer == 1 && a.option == 20 && bg >= 200) L = 15;
  else if (a.tracer == 1) L = 30;
  else if (a.SRX == 1.0) L = 5 * a.resX;
  else L = 500;
  BFA_LOG("\n =>In %s <MCDBFA> \n [%s:%d]  \n", name, kFile, __LINE__);
  if (a.mem != nullptr) *a.mem += contourBytes;
  Raise(a);
  std::memset(a.label, 255, static_cast<size_t>(W * H));

  /* 2. tracing */
  int n = 0;
  int c = 1;
  // Union box of the contours accepted so far, used as a test on light backing only. The empty
  // initial box is replaced by the first start pixel.
  Box running{0, 0, -1, -1};
  bool runningSet = false;
  auto E = [&](int64_t x, int64_t y) -> int {
    return x < 0 || y < 0 || x >= W || y >= H ? 0 : a.E[y * W + x];
  };
  if (W > 4) {
    for (int64_t y = 0; y < H; ++y) {
      const unsigned char* er = a.E + y * W;
      for (int64_t x = 0; x <= W - 5; ++x) {
        // A start needs a background pixel directly to the west and must not be labelled yet. The
        // right-hand side of a hole meets this as well, so an inner rim can be traced as its own
        // contour; the containment step later drops it when its box lies inside the outer one.
        if (!(er[x] == 0 && er[x + 1] == 255 && a.label[y * W + x + 1] == 255 && n < 254)) continue;
        const int64_t sx = x + 1, sy = y;
        if (!runningSet) {
          running = Box{sx, sy, sx, sy};
          runningSet = true;
        }
        // Works on a copy so that a refused contour leaves the running box unchanged; only
        // acceptance writes it back.
        Box copy = running;
        bool widened = false;
        a.label[sy * W + sx] = static_cast<unsigned char>(c);
        contour[0] = static_cast<int32_t>(sy * W + sx);
        int64_t px = sx, py = sy;
        int dirB = 4; /* the background pixel to the west */
        int64_t steps = 0;
        bool closed = false;
        // Each turn looks clockwise from the known background neighbour for the next marked pixel.
        // An isolated pixel finds none, stays where it is and so counts as closed after one step.
        while (steps < cap) {
          ++steps;
          int found = -1;
          for (int i = 0; i < 8; ++i) {
            const int d = (dirB + i) & 7;
            if (E(px + kDx[d], py + kDy[d]) == 255) {
              found = i;
              break;
            }
          }
          if (found >= 0) {
            // prev is the last direction examined before the hit, hence a background pixel. dirB
            // itself always points at background, so the hit cannot be at i = 0 and prev is well
            // defined.
            const int d = (dirB + found) & 7, prev = (dirB + found + 7) & 7;
            const int64_t qx = px + kDx[d], qy = py + kDy[d];
            const int64_t bx = px + kDx[prev], by = py + kDy[prev];
            // Re-expresses that background pixel as a direction seen from the new position. For a
            // move east, prev is NE at (1, -1); seen from (1, 0) it lies at (0, -1), table index
            // 1, which gives 6, north. The next search starts there.
            dirB = kDir[(by - qy + 1) * 3 + (bx - qx + 1)];
            unsigned char& lq = a.label[qy * W + qx];
            // Only pixels still unlabelled are claimed and recorded. Pixels of an earlier contour
            // keep their label, so undoing this contour cannot erase them.
            if (lq == 255) {
              lq = static_cast<unsigned char>(c);
              contour[steps] = static_cast<int32_t>(qy * W + qx);
            }
            px = qx;
            py = qy;
            if (white && copy.Widen(px, py)) widened = true;
          }
          // The first return to the start pixel ends the walk, whatever direction it came from.
          if (px == sx && py == sy) {
            closed = true;
            break;
          }
        }
        // A contour that closes only on the last permitted step is refused too. On light backing
        // it must also reach outside the union box of the earlier ones, so a contour lying wholly
        // within that box is undone.
        const bool accept = closed && steps > L && steps < cap && (!white || widened);
        if (accept) {
          startX[n] = static_cast<int32_t>(sx);
          startY[n] = static_cast<int32_t>(sy);
          labels[n] = c;
          ++n;
          ++c;
          if (white) running = copy;
        } else {
          for (int64_t k = 0; k <= steps; ++k) a.label[contour[k]] = 255;
        }
        // Steps onto already labelled pixels leave their entry unwritten, so the used part must be
        // zero again before the next contour. A stale index would let a later undo wipe the label
        // of an accepted contour.
        std::memset(contour, 0, static_cast<size_t>(steps + 1) * sizeof(int32_t));
      }
    }
  }

  /* 3. count */
  *a.area_num = n;
  BFA_LOG("\n [%s:%d] \n (*area_num): %d\n", kFile, __LINE__, n);
  TimeLine(timing, "\n[%s:%d] Time(1)=%ld ms\n", &last);
  if (nDebugLevel > 1)
    for (int k = 0; k < n; ++k)
      BFA_LOG("\n [%s:%d] \n start_point_x: %d\n start_point_y: %d\n", kFile, __LINE__, startX[k], startY[k]);
  // Shared exit for an empty result. The format must take a string, an int and a string. It does
  // not release flag2, so callers that have allocated it free it first.
  auto none = [&](const char* fmt) {
    MCDFreeByteImage(reinterpret_cast<unsigned char**>(&contour));
    FreeAll(a);
    *a.area_num = 0;
    BFA_LOG(fmt, kFile, __LINE__, "Didn't find out any doc!:");
    return 1;
  };
  if (n == 0) return none("\n [%s:%d] \n %s \n ");

  /* 4. labels and boxes */
  MCDFreeByteImage(reinterpret_cast<unsigned char**>(&contour));
  int* flag2 = nullptr;
  auto nomem = [&]() {
    MCDFreeByteImage(reinterpret_cast<unsigned char**>(&contour));
    MCDFreeIntArray(&flag2);
    FreeAll(a);
    *a.area_num = 0;
    return 2;
  };
  if (!Need(a.area_color, n)) return nomem();
  int* area_color = *a.area_color;
  if (white) {
    for (int k = 0; k < n; ++k) area_color[k] = labels[k];
  } else {
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) area_color[k] = labels[k];
  }
  if (!Need(a.max_x, n) || !Need(a.max_y, n) || !Need(a.min_x, n) || !Need(a.min_y, n) || !Need(&flag2, n))
    return nomem();
  int *min_x = *a.min_x, *max_x = *a.max_x, *min_y = *a.min_y, *max_y = *a.max_y;
  // Needed because Need may have kept arrays the caller filled earlier.
  std::memset(min_x, 0, sizeof(int) * n);
  std::memset(max_x, 0, sizeof(int) * n);
  std::memset(min_y, 0, sizeof(int) * n);
  std::memset(max_y, 0, sizeof(int) * n);
  std::memset(flag2, 0, sizeof(int) * n);

  /* 5. box scan: the first area (in list order) of each label */
  int first[256];
  // -1 marks label values without an area, among them 255 for unlabelled pixels, so the scan skips
  // those with one lookup.
  for (int& v : first) v = -1;
  for (int k = n - 1; k >= 0; --k)
    if (area_color[k] >= 0 && area_color[k] < 256) first[area_color[k]] = k;
  for (int64_t y = 0; y < H; ++y) {
    const unsigned char* lr = a.label + y * W;
    for (int64_t x = 0; x < W; ++x) {
      const int k = first[lr[x]];
      if (k < 0) continue;
      // The first pixel met of a label seeds the box from the recorded start point; the following
      // ones widen it. Bounds are inclusive.
      if (flag2[k] == 0) {
        min_x[k] = max_x[k] = startX[k];
        min_y[k] = max_y[k] = startY[k];
        flag2[k] = 1;
      } else {
        if (x < min_x[k]) min_x[k] = static_cast<int>(x);
        if (x > max_x[k]) max_x[k] = static_cast<int>(x);
        if (y < min_y[k]) min_y[k] = static_cast<int>(y);
        if (y > max_y[k]) max_y[k] = static_cast<int>(y);
      }
    }
  }
  if (nDebugLevel > 1)
    for (int k = 0; k < n; ++k)
      BFA_LOG("\n [%s:%d] \n flag2: %d\n min_x: %d\n min_y: %d\n max_x: %d\n max_y: %d\n", kFile, __LINE__, flag2[k],
              min_x[k], min_y[k], max_x[k], max_y[k]);
  std::memset(flag2, 0, sizeof(int) * n);

  // d points at the same arrays as the local names, so a removal made through d is seen by the
  // min_x to max_y tests below. From here on d.n is the current count, and n is only the count
  // traced.
  MCDTraceDocs d;
  d.n = n;
  d.area_color = area_color;
  d.min_x = min_x, d.max_x = max_x, d.min_y = min_y, d.max_y = max_y;

  /* 6. boxes inside boxes (only the labels and boxes exist yet) */
  auto inBox = [&](int j, int i) {
    return min_x[j] >= min_x[i] - 1 && min_y[j] >= min_y[i] - 1 && max_x[j] <= max_x[i] + 1 &&
           max_y[j] <= max_y[i] + 1;
  };
  for (int j = 1; j < d.n;) {
    bool removed = false;
    for (int i = 0; i < j; ++i) {
      if (inBox(j, i)) {
        MCDRemoveDocument(&d, j);
        removed = true;
        break;
      }
      if (inBox(i, j)) {
        MCDRemoveDocument(&d, i);
        removed = true;
        break;
      }
    }
    if (!removed) ++j;
  }
  *a.area_num = d.n;
  BFA_LOG("\n [%s:%d] \n %s \n (*area_num): %d\n", kFile, __LINE__, "Find doc cantain to another 1 :", d.n);
  if (d.n == 0) {
    MCDFreeIntArray(&flag2);
    return none("\n [%s:%d] \n %s \n ");
  }

  /* 7. output arrays */
  const int64_t m = d.n;
  // Slope, intercept and corner arrays hold four values per document, the others one. They are
  // sized after the containment step; the steps up to the measurement can only lower the count, so
  // index 4 * k + 3 stays in range.
  if (!Need(a.angle, m) || !Need(a.slope, 4 * m) || !Need(a.intercept, 4 * m) || !Need(a.point_x, 4 * m) ||
      !Need(a.point_y, 4 * m) || !Need(a.str_x, m) || !Need(a.str_y, m) || !Need(a.end_x, m) || !Need(a.end_y, m))
    return nomem();
  d.angle = *a.angle, d.slope = *a.slope, d.intercept = *a.intercept, d.point_x = *a.point_x,
  d.point_y = *a.point_y, d.str_x = *a.str_x, d.str_y = *a.str_y, d.end_x = *a.end_x, d.end_y = *a.end_y;

  /* 8. dark strips along the border */
  {
    // Width of the border band, 7 mm in image pixels. At 300 dpi and a scale ratio of 1 it is 2100
    // / 25.4 = 82.67, cut to 82, so a box ending at column 81 is a strip and one ending at 82 is
    // not.
    const int mx = static_cast<int>(a.resX * 7 / 25.4 / a.SRX), my = static_cast<int>(a.resY * 7 / 25.4 / a.SRY);
    const int64_t l = static_cast<int64_t>(a.left), u = static_cast<int64_t>(a.up);
    // Maps a label-image position into the scale image by adding the crop offset less one. A
    // missing image or a position outside it counts as dark, so a strip that cannot be checked is
    // dropped.
    auto bright = [&](int64_t x, int64_t y) {
      const int64_t sx = x - 1 + l, sy = y - 1 + u;
      if (a.scale == nullptr || sx < 0 || sy < 0 || sx >= a.scaleW || (a.scaleH > 0 && sy >= a.scaleH)) return false;
      return a.scale[sy * a.scaleW + sx] > 40;
    };
    for (int k = 0; k < d.n;) {
      const bool strip = (min_x[k] < mx && max_x[k] < mx) || (min_x[k] > W - 1 - mx && max_x[k] > W - 1 - mx) ||
                         (min_y[k] < my && max_y[k] < my) || (min_y[k] > H - 1 - my && max_y[k] > H - 1 - my);
      if (!strip) {
        ++k;
        continue;
      }
      // Only the middle row and middle column of the box are sampled, and a single pixel above 40
      // on either keeps it. The far ends are excluded, so a box of one pixel has no samples and
      // goes.
      const int64_t ym = (static_cast<int64_t>(min_y[k]) + max_y[k]) / 2;
      const int64_t xm = (static_cast<int64_t>(min_x[k]) + max_x[k]) / 2;
      bool lit = false;
      for (int64_t x = min_x[k]; x < max_x[k] && !lit; ++x) lit = bright(x, ym);
      for (int64_t y = min_y[k]; y < max_y[k] && !lit; ++y) lit = bright(xm, y);
      if (lit) ++k;
      else MCDRemoveDocument(&d, k);
    }
  }

  /* 9. specks beside an identity card */
  if (a.option == 20 && bg < 200) {
    // The upper limits are about twice as large on light backing, while the lower ones are shared.
    // Both sides must exceed 181 and one must exceed 307: spans of 340 by 215 sum to 555 and pass,
    // 200 by 200 sums to 400 and fails.
    const int big = white ? 865 : 432, sumHi = white ? 1613 : 806;
    bool card = false;
    for (int k = 0; k < d.n && !card; ++k) {
      const int dx = Abs(max_x[k] - min_x[k]), dy = Abs(max_y[k] - min_y[k]);
      card = dx <= big && dy <= big && dx > 181 && dx + dy >= 489 && dx + dy <= sumHi &&
             (dy > 307 || (dy > 181 && dx > 307));
    }
    if (card)
      for (int k = 0; k < d.n;) {
        // Both spans must be at most 26. The card itself cannot match, since its width span
        // exceeds 181. After a removal k stays put, because another document may now hold that
        // position.
        if (Abs(max_x[k] - min_x[k]) <= 26 && Abs(max_y[k] - min_y[k]) <= 26) MCDRemoveDocument(&d, k);
        else ++k;
      }
  }

  /* 10. single- or multi-document rules */
  int tracerNow = a.tracer;
  if (a.tracer != 0) {
    // Document 0 takes the union box but keeps its own label value, and that pair is what the edge
    // measurement receives. Entries after it are ignored once the count is 1.
    if (a.IsIDCard == 0 && d.n >= 1) {
      for (int k = 1; k < d.n; ++k) {
        if (min_x[k] < min_x[0]) min_x[0] = min_x[k];
        if (min_y[k] < min_y[0]) min_y[0] = min_y[k];
        if (max_x[k] > max_x[0]) max_x[0] = max_x[k];
        if (max_y[k] > max_y[0]) max_y[0] = max_y[k];
      }
      d.n = 1;
    } else if (a.IsIDCard != 0 && d.n > 1) {
      const int lim = white ? 866 : 433, perim = white ? 3228 : 1614;
      // This may remove every box. The remaining steps then run over zero documents and the final
      // count check reports an empty result.
      for (int k = 0; k < d.n;) {
        if (Abs(max_x[k] - min_x[k]) > lim || Abs(max_y[k] - min_y[k]) > lim) MCDRemoveDocument(&d, k);
        else ++k;
      }
      if (d.n > 1) {
        auto per = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
          return 2 * ((x1 - x0 < 0 ? x0 - x1 : x1 - x0) + (y1 - y0 < 0 ? y0 - y1 : y1 - y0));
        };
        // Starts from box 1 when box 0 alone is already over the perimeter limit; d.n > 1
        // guarantees that box 1 exists.
        const int s = per(min_x[0], min_y[0], max_x[0], max_y[0]) > perim ? 1 : 0;
        int64_t bx0 = min_x[s], by0 = min_y[s], bx1 = max_x[s], by1 = max_y[s];
        const int64_t P = per(bx0, by0, bx1, by1);
        // Boxes are joined greedily while the union stays within the limit. On dark backing, 300
        // by 190 joined to a piece reaching x = 330 gives 1040, within 1614. A box that would
        // exceed the limit replaces the result only if its own perimeter beats P, which stays that
        // of the starting box.
        for (int k = s; k < d.n; ++k) {
          const int64_t ux0 = bx0 < min_x[k] ? bx0 : min_x[k], uy0 = by0 < min_y[k] ? by0 : min_y[k];
          const int64_t ux1 = bx1 > max_x[k] ? bx1 : max_x[k], uy1 = by1 > max_y[k] ? by1 : max_y[k];
          if (per(ux0, uy0, ux1, uy1) <= perim) {
            bx0 = ux0, by0 = uy0, bx1 = ux1, by1 = uy1;
          } else if (per(min_x[k], min_y[k], max_x[k], max_y[k]) > P) {
            bx0 = min_x[k], by0 = min_y[k], bx1 = max_x[k], by1 = max_y[k];
          }
        }
        min_x[0] = static_cast<int>(bx0), min_y[0] = static_cast<int>(by0);
        max_x[0] = static_cast<int>(bx1), max_y[0] = static_cast<int>(by1);
        d.n = 1;
      }
    }
  } else if (d.n == 1) {
    // Tells the edge measurement that multi-document mode found a single document. Reconciliation
    // still receives the original a.tracer.
    tracerNow = 2;
  }
  TimeLine(timing, "\n[%s:%d] Time(2)=%ld ms\n", &last);

  /* 11. edge measurement, corner 0 the one nearest the origin; the
   * measurement's own rows, refused, end the run as a refused array does */
  try {
    const uint16_t edgeResX = a.resampled == 1 ? 600 : static_cast<uint16_t>(a.resX);
    const uint16_t edgeResY = a.resampled == 1 ? 600 : static_cast<uint16_t>(a.resY);
    for (int k = 0; k < d.n; ++k) {
      MCDDetectEdgePartition(a.label, a.W, a.H, max_x, max_y, min_x, min_y, k, a.SRX, a.SRY, a.left, a.up, a.right,
                             a.down, area_color, d.angle, d.point_x, d.point_y, d.str_x, d.str_y, d.end_x, d.end_y,
                             d.slope, d.intercept, a.option, edgeResX, edgeResY, a.gray, static_cast<int>(a.gw),
                             static_cast<int>(a.gh), a.debug, a.background_in, static_cast<uint8_t>(tracerNow),
                             a.idCardMarking, a.background_level, a.IsIDCard, a.pNi, a.upper, a.lower,
                             a.whiteTracer);
      double* px = d.point_x + 4 * k;
      double* py = d.point_y + 4 * k;
      int best = 0;
      // Sums are cut to whole numbers before comparing, and a tie keeps the lower index.
      int64_t bestSum = static_cast<int64_t>(px[0] + py[0]);
      for (int q = 1; q < 4; ++q) {
        const int64_t s = static_cast<int64_t>(px[q] + py[q]);
        if (s < bestSum) bestSum = s, best = q;
      }
      if (best != 0) {
        // Exchanges two corners rather than rotating all four, so the cyclic order may change.
        // Slopes and intercepts are left in the order they were measured.
        std::swap(px[0], px[best]);
        std::swap(py[0], py[best]);
      }
      // Only corner 0 is cut to whole pixels, toward zero: (12.9, 7.8) becomes (12, 7). The other
      // three keep their fractions.
      px[0] = static_cast<double>(static_cast<int64_t>(px[0]));
      py[0] = static_cast<double>(static_cast<int64_t>(py[0]));
    }
    TimeLine(timing, "\n[%s:%d] Time(3)=%ld ms\n", &last);

    /* 12. reconciliation */
    d.between_two_doc_dist_mm = a.between;
    d.ratioX300 = a.ratioX300;
    d.ratioY300 = a.ratioY300;
    d.resolution_X = a.resX;
    d.resolution_Y = a.resY;
    d.gray_width = a.gw;
    d.gray_height = a.gh;
    d.tracer = a.tracer;
    d.AdjCrop_Top = a.adjTop, d.AdjCrop_Bottom = a.adjBottom, d.AdjCrop_Left = a.adjLeft,
    d.AdjCrop_Right = a.adjRight;
    d.resampled = a.resampled;
    d.timing = timing;
    // The stage clock goes in here and is read back after the call, so the next timing line counts
    // from whatever tick reconciliation leaves.
    d.lastMs = last;
    MCDReconcileDocuments(&d);
  } catch (const std::bad_alloc&) {
    return nomem();
  }
  last = d.lastMs;

  /* 13. exit */
  if (d.n == 0) {
    MCDFreeIntArray(&flag2);
    return none("\n [%s:%d] \n %s \n");
  }
  MCDFreeIntArray(&flag2);
  if (a.mem != nullptr) *a.mem -= static_cast<uint64_t>(4) * d.n;
  Raise(a);
  *a.area_num = d.n;
  BFA_LOG("\n <=Out %s <MCDBFA> \n [%s:%d]  \n", name, kFile, __LINE__);
  TimeLine(timing, "\n[%s:%d] Time(5)=%ld ms\n", &last);
  // Uses its own copy of the entry tick, so the total covers the whole run. It is logged for both
  // backings, whereas the stage times appear for dark backing only.
  uint64_t total = t0;
  TimeLine(true, "\n[%s:%d] Time=%ld ms\n", &total);
  BFA_LOG("\n[%s]\n", "Boundary out");
  return 0;
}

}  // namespace

// One list keeps both entry points at the same signature. The two MCDSpare16 parameters and
// IsAutoCrop are unnamed, accepted and ignored.
#define MCD_BFA_PARAMS                                                                                              \
  const unsigned char *Erosion_image, unsigned long W, unsigned long H, int **max_x, int **max_y, int **min_x,      \
      int **min_y, unsigned char *label_image, double ScaleRatio_X, double ScaleRatio_Y, double left, double up,    \
      double right, double down, double between_two_doc_dist_mm, double ratioX300, MCDSpare16, MCDSpare16,          \
      double **point_x, double **point_y, int *area_num, int **str_x, int **str_y, int **end_x, int **end_y,        \
      double **angle, double **slope, double **intercept, int **area_color, int /*IsAutoCrop*/, int option,         \
      uint16_t resolution_X, uint16_t resolution_Y, const unsigned char *gray_image, long gray_width,               \
      long gray_height, uint64_t *memory_size, uint64_t *max_memory_size, long debugLevel, uint8_t background_in,  \
      uint8_t tracer, const unsigned char *scale_image, int scale_Width, int scale_Height, int AdjCrop_Top,         \
      int AdjCrop_Bottom, int AdjCrop_Left, int AdjCrop_Right, int idCardMarking, int background_level,             \
      int IsIDCard, const NIDATA *pNi, int Diff_gradient_upper, int Diff_gradient, int resampled, int whiteTracer, \
      double ratioY300

// The order follows Args, not the parameter list: ratioY300 comes last in the parameters but sits
// beside ratioX300 here. Swapping neighbours of the same type would compile without complaint.
#define MCD_BFA_ARGS                                                                                              \
  Args {                                                                                                          \
    Erosion_image, W, H, max_x, max_y, min_x, min_y, label_image, ScaleRatio_X, ScaleRatio_Y, left, up, right,    \
        down, between_two_doc_dist_mm, ratioX300, ratioY300, point_x, point_y, area_num, str_x, str_y, end_x,     \
        end_y, angle, slope, intercept, area_color, option, resolution_X, resolution_Y, gray_image, gray_width,   \
        gray_height, memory_size, max_memory_size, debugLevel, background_in, tracer, scale_image, scale_Width,  \
        scale_Height, AdjCrop_Top, AdjCrop_Bottom, AdjCrop_Left, AdjCrop_Right, idCardMarking, background_level, \
        IsIDCard, pNi, Diff_gradient_upper, Diff_gradient, resampled, whiteTracer                                 \
  }

int MCDBoundaryFollowingAlgorithm(MCD_BFA_PARAMS) { return Run(MCD_BFA_ARGS, false); }

int MCDBoundaryFollowingAlgorithm_ForWhiteBackground(MCD_BFA_PARAMS) { return Run(MCD_BFA_ARGS, true); }
