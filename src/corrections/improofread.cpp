/*
 * improofread.cpp - measurement of a scanned magnification chart
 *
 *   Proofread_Main and its steps (see improofread.h), the module state and
 *   its reset, the observer seam
 *
 * The chart carries dark grid lines 24 mm apart. The origin is the
 * crossing of the first vertical and horizontal line near a start point
 * fixed per chart type and resolution; from there the lines are followed
 * one pitch at a time along a row and a column half a pitch inside the
 * first block, each time taking the darkest pixel of the next stretch.
 * The line positions cut the page into blocks (with partial blocks at the
 * four edges); the block corners are marked 0 in a work copy, and every
 * block's height is found by tracing downwards from its corner to the mark
 * of the block below. The standard block size is the pitch rounded down or
 * up, whichever the majority of blocks is closer to; the variations are the
 * differences from it.
 *
 * A stretch of the chart without any pixel below 255 ends a walk where it
 * is (a blank stretch would otherwise hold the walk in place); charts too
 * small for the searches are refused before any search.
 */
#include "corrections/improofread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

// The format is pasted onto the "[%s:%d] " prefix, so it must be a string literal. __VA_OPT__
// drops the comma when there are no arguments, and the do/while wrapper keeps the macro one
// statement under an unbraced if. Arguments are evaluated only while nDebugLevel is not 0, so they
// must have no side effects.
#define PR_LOG(fmt, ...)                                                                                    \
  do {                                                                                                      \
    if (nDebugLevel != 0)                                                                                   \
      DebugLogPrintf(0x80000001u, "", "", "[%s:%d] " fmt, "IMProofread", __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

namespace {

// The position in this list is the index into g.per and into the start points of SetInitSeat, so
// all three must keep the same order and length.
constexpr int kResolutions[5] = {150, 200, 300, 400, 600};
constexpr int kKinds = 6;  // BIX, BIY, BWX, BHY, HVD, VVD
// These index the second dimension of PerResolution::tables, so they must stay consecutive from 0
// and match kKinds.
enum { kBIX, kBIY, kBWX, kBHY, kHVD, kVVD };

// The counts, u and total stay after a call until the next measurement at this resolution or a
// reset. The tables live only while Proofread_Main runs.
struct PerResolution {
  int X = 0, Y = 0, N = 0, u = 0;
  int64_t total = 0;
  // First index is the image channel minus 1, second the table kind. Null means not allocated,
  // which Release_Memory relies on.
  int32_t* tables[3][kKinds] = {};
};

/* The module's process-wide state: the values of the current call, and
 * what survives between calls. */
struct IMProofreadState {
  int chartType = 0, pitchMm = 24, height = 0, width = 0, resolution = 0, channel = 0;
  int w = 0;  // search window
  int Xo = 0, Yo = 0, pitch = 0, X = 0, Y = 0, N = 0, rightEdge = 0, bottomEdge = 0;
  int32_t *cornerX = nullptr, *cornerY = nullptr, *columns = nullptr, *rows = nullptr;
  PerResolution per[5];
} g;

// Kept outside g so that IMProofreadReset does not remove the observer.
IMProofreadObserver gObserver = nullptr;

// Returns -1 for an unsupported resolution. Proofread_Main refuses those early, which is why
// several steps below index g.per without testing the result.
int ResIndex(int res) {
  for (int i = 0; i < 5; ++i)
    if (kResolutions[i] == res) return i;
  return -1;
}

int HalfSpan(int res) { return int(res / 25.4 * 24) / 2; }

/* Darkest pixel of a run: strictly below everything seen, from 255. */
struct Darkest {
  int lowest = 255;
  // Stays -1 when every pixel seen was 255, which callers take as "no line here". Because the
  // comparison is strict, the first of equally dark pixels wins: 200, 90, 90 at positions 10, 11,
  // 12 gives 11.
  int at = -1;
  void See(int value, int pos) {
    if (value < lowest) {
      lowest = value;
      at = pos;
    }
  }
};

int SetLocalSearchMask() {
  PR_LOG("SetLocalSearchMask start\n");
  int r = 0;
  switch (g.resolution) {
    case 150:
    case 200: g.w = 3; break;
    case 300: g.w = 5; break;
    case 400: g.w = 7; break;
    case 600: g.w = 9; break;
    default:
      PR_LOG("no support dpi!\n");
      r = -4002;
  }
  PR_LOG("SetLocalSearchMask end\n");
  return r;
}

// Picks the start point by resolution index and chart type minus 1, for example (134, 213) for 300
// dpi and type 1. On an error sx and sy are left untouched.
int SetInitSeat(int* sx, int* sy) {
  PR_LOG("SetInitSeat start\n");
  static const int starts[5][2][2] = {{{80, 100}, {96, 110}},   {{108, 136}, {128, 153}}, {{134, 213}, {204, 227}},
                                      {{186, 285}, {256, 293}}, {{302, 428}, {420, 481}}};
  const int i = ResIndex(g.resolution);
  int r = 0;
  if (i < 0) {
    PR_LOG("no support dpi!\n");
    r = -4002;
  } else if (g.chartType != 1 && g.chartType != 2) {
    PR_LOG("no chart tpye error!\n");
    r = -4002;
  } else {
    *sx = starts[i][g.chartType - 1][0];
    *sy = starts[i][g.chartType - 1][1];
  }
  PR_LOG("SetInitSeat end\n");
  return r;
}

/* 0, or -4003 when the chart is too small for the origin search. */
int InitPreprocess(const uint8_t* chart) {
  PR_LOG("InitPreprocess start\n");
  SetLocalSearchMask();
  int sx = 0, sy = 0;
  SetInitSeat(&sx, &sy);
  // Both searches cover S start positions and are made S pixels away from the start point in the
  // other direction, so that the row scanned for the vertical line is not the one on which the
  // horizontal line is being sought.
  const int S = HalfSpan(g.resolution);
  // Bounds every read of the two loops below, which do no checks of their own. For 300 dpi and
  // type 1, S is 141 and w is 5, so the chart needs at least 134 + 141 + 5 = 280 columns and 213 +
  // 141 + 5 = 359 rows.
  if (int64_t(sx) + S + g.w > g.width || int64_t(sy) + S + g.w > g.height) {
    PR_LOG("chart too small for the origin search: %dx%d\n", g.width, g.height);
    PR_LOG("InitPreprocess end\n");
    return -4003;
  }
  const int64_t W = g.width;
  Darkest dx;
  for (int x = sx; x < sx + S; ++x)
    for (int k = 0; k < g.w; ++k) dx.See(chart[int64_t(sy + S) * W + x + k], x + k);
  if (dx.at >= 0) g.Xo = dx.at;
  Darkest dy;
  for (int y = sy; y < sy + S; ++y)
    for (int k = 0; k < g.w; ++k) dy.See(chart[int64_t(y + k) * W + sx + S], y + k);
  if (dy.at >= 0) g.Yo = dy.at;
  PR_LOG("Origin: Xo=%d, Yo=%d\n", g.Xo, g.Yo);
  PR_LOG("InitPreprocess end\n");
  return 0;
}

void ComputeStandardData() {
  PR_LOG("ComputeStandardData start\n");
  // Rounded up to whole pixels: 283.46 becomes 284 at 300 dpi. The walks and traces use this value
  // and its half, while the block votes compare against the unrounded pitch.
  g.pitch = int(std::ceil(g.resolution / 25.4 * 24));
  PR_LOG("ComputeStandardData end\n");
}

/* One walk along the lines: the positions found and where it stopped.
 * along: length of the walked direction; at: the fixed row (or column). */
void Walk(const uint8_t* chart, bool columns, std::vector<int>* found, int* stop) {
  const int h = g.pitch / 2;
  const int64_t W = g.width;
  const int length = columns ? g.width : g.height;
  // Neither this row nor this column is checked here; Proofread_Main makes sure that Xo + h and Yo
  // + h lie inside the chart before the first walk.
  const int fixed = columns ? g.Yo + h : g.Xo + h;
  int j = (columns ? g.Xo : g.Yo) + h;
  found->clear();
  // The stretch includes its far end j + pitch, hence the strict comparison with the length. At
  // 300 dpi with Xo = 150 the walk starts at 292 and searches 292 to 576; a line found at 434
  // makes the next start 576.
  while (int64_t(j) + g.pitch < length) {
    Darkest d;
    for (int p = j; p <= j + g.pitch; ++p) d.See(columns ? chart[int64_t(fixed) * W + p] : chart[int64_t(p) * W + fixed], p);
    if (d.at < 0) break;  // a blank stretch ends the walk
    found->push_back(d.at);
    // Restarting from the line actually found, not from a computed position, keeps small pitch
    // errors from adding up. It also moves j on by at least h, so the loop ends.
    j = d.at + h;
  }
  *stop = j;
}

int ComputeStandardBlockCnt(const uint8_t* chart) {
  PR_LOG("ComputeStandardBlockCnt start\n");
  std::vector<int> found;
  int stop = 0;
  Walk(chart, true, &found, &stop);
  // The two extra columns are the page edge at 0 and the origin line, so three lines found give X
  // = 5. The rows are counted the same way. N must be known before Creat_Memory and the corner
  // arrays are sized.
  g.X = 2 + int(found.size());
  Walk(chart, false, &found, &stop);
  g.Y = 2 + int(found.size());
  g.N = g.X * g.Y;
  const int i = ResIndex(g.resolution);
  g.per[i].X = g.X;
  g.per[i].Y = g.Y;
  g.per[i].N = g.N;
  PR_LOG("XCnt = %d, YCnt = %d, N = %d\n", g.X, g.Y, g.N);
  PR_LOG("ComputeStandardBlockCnt end\n");
  return 0;
}

// Frees the tables of the current g.resolution only and nulls the pointers, so calling it twice
// does no harm.
void Release_Memory() {
  const int i = ResIndex(g.resolution);
  if (i < 0) return;
  for (auto& set : g.per[i].tables)
    for (auto& t : set) {
      if (t) FreeMemory(t);
      t = nullptr;
    }
}

// Makes the tables for all three channels, whichever one is measured. Old pointers are overwritten
// without being freed, so the previous set must have been released. If one allocation fails, those
// already made are freed again.
int Creat_Memory() {
  PR_LOG("Creat_Memory start\n");
  const int i = ResIndex(g.resolution);
  const uint64_t bytes = uint64_t(g.N > 0 ? g.N : 1) * sizeof(int32_t);
  for (auto& set : g.per[i].tables)
    for (auto& t : set) {
      t = static_cast<int32_t*>(AllocateMemory(nullptr, bytes, 0));
      if (t == nullptr) {
        Release_Memory();
        PR_LOG("allocate memory failed!\n");
        PR_LOG("Creat_Memory end\n");
        return -4001;
      }
      memset(t, 0, bytes);
    }
  PR_LOG("Creat_Memory end\n");
  return 0;
}

void SettingStandardBlockCnt(const uint8_t* chart) {
  PR_LOG("SettingStandardBlockCnt start\n");
  const int h = g.pitch / 2;
  const int64_t W = g.width;
  std::vector<int> found;
  int stop = 0;
  // Repeats the walk of ComputeStandardBlockCnt on the same chart, so it finds the same lines;
  // this time the positions are kept. The k + 2 bound keeps the writes inside the array sized from
  // that first count.
  Walk(chart, true, &found, &stop);
  g.columns[0] = 0;
  g.columns[1] = g.Xo;
  for (size_t k = 0; k < found.size() && k + 2 < size_t(g.X); ++k) g.columns[k + 2] = found[k];
  Darkest right;
  // The remainder after the walk is shorter than a full stretch or has no line in its next one;
  // its darkest pixel becomes the page's right edge, against which the last blocks are measured.
  for (int x = stop; x < g.width; ++x) right.See(chart[int64_t(g.Yo + h) * W + x], x);
  if (right.at >= 0) g.rightEdge = right.at;
  Walk(chart, false, &found, &stop);
  g.rows[0] = 0;
  g.rows[1] = g.Yo;
  for (size_t k = 0; k < found.size() && k + 2 < size_t(g.Y); ++k) g.rows[k + 2] = found[k];
  Darkest bottom;
  for (int y = stop; y < g.height; ++y) bottom.See(chart[int64_t(y) * W + g.Xo + h], y);
  if (bottom.at >= 0) g.bottomEdge = bottom.at;
  // Corners are stored row by row, so n + 1 is the right-hand neighbour except at the end of a
  // row, where x falls back to 0. ComputeBlockVariationData detects row ends by that drop.
  for (int r = 0; r < g.Y; ++r)
    for (int c = 0; c < g.X; ++c) {
      g.cornerX[r * g.X + c] = g.columns[c];
      g.cornerY[r * g.X + c] = g.rows[r];
    }
  PR_LOG("SettingStandardBlockCnt end\n");
}

void PrintPointData(const uint8_t* chart, uint8_t* work) {
  PR_LOG("PrintPointData start\n");
  const int64_t W = g.width;
  memcpy(work, chart, size_t(W) * g.height);
  for (int n = 0; n < g.N; ++n) {
    if (g.cornerY[n] >= g.height || g.cornerX[n] >= g.width) break;
    work[int64_t(g.cornerY[n]) * W + g.cornerX[n]] = 0;
  }
  PR_LOG("PrintPointData end\n");
}

// Joins the grid positions with lines of 255, clipped to the picture by put. It overwrites the 0
// marks at the corners, so it must be given a copy and not the plane that is traced afterwards.
void DrawGridLines(uint8_t* pic) {
  const int64_t W = g.width, H = g.height;
  auto put = [&](int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < W && y < H) pic[y * W + x] = 255;
  };
  int prevY = 0;
  for (int r = 0; r < g.Y; ++r) {
    const int y = g.rows[r];
    int prevX = 0;
    for (int c = 0; c < g.X; ++c) {
      const int x = g.columns[c];
      if (prevY <= y)
        for (int64_t yy = prevY; yy <= y; ++yy) put(x, yy);
      if (prevX <= x)
        for (int64_t xx = prevX; xx <= x; ++xx) put(xx, y);
      prevX = x;
    }
    for (int64_t xx = prevX; xx < W; ++xx) put(xx, y);
    prevY = y;
  }
  if (g.X > 0)
    for (int64_t yy = prevY; yy < H; ++yy) put(g.columns[g.X - 1], yy);
}

// Null for a channel outside 1 to 3. The setters then skip their writes, so the measurement still
// runs and gives counts and u, but no tables.
int32_t* Table(int kind) {
  const int i = ResIndex(g.resolution);
  if (i < 0) {
    PR_LOG("no support dpi!\n");
    return nullptr;
  }
  if (g.channel < 1 || g.channel > 3) {
    PR_LOG("no support ImageChannel\n");
    return nullptr;
  }
  return g.per[i].tables[g.channel - 1][kind];
}

int SetTotalBlockCnt() {
  const int i = ResIndex(g.resolution);
  if (i >= 0) g.per[i].N = g.N;
  return g.N;
}

void SetBlockPosition(int n, int x, int y) {
  int32_t* bix = Table(kBIX);
  int32_t* biy = Table(kBIY);
  if (bix) bix[n] = x;
  if (biy) biy[n] = y;
}

void SetBlockSize(int n, int width, int height) {
  int32_t* bwx = Table(kBWX);
  int32_t* bhy = Table(kBHY);
  if (bwx) bwx[n] = width;
  if (bhy) bhy[n] = height;
}

int64_t ComputeStandardBlockSize(double P, int wide, int tall, int narrow, int shortCount) {
  // Widths and heights vote together, and a tie goes to the larger size. At 300 dpi, 19 votes
  // above the pitch against 25 not above it give 283; 22 against 22 give 284.
  const int u = wide + tall < narrow + shortCount ? int(P) : int(P) + 1;
  const int i = ResIndex(g.resolution);
  if (i >= 0) g.per[i].u = u;
  return int64_t(u) * u;
}

void SetBlockVariation(int n, int width, int height, int u) {
  int32_t* hvd = Table(kHVD);
  int32_t* vvd = Table(kVVD);
  // Positive means larger than standard: with u = 283 a width of 285 stores 2 and a height of 280
  // stores -3. Partial edge blocks give large negative values, such as -133 for a width of 150.
  if (hvd) hvd[n] = width - u;
  if (vvd) vvd[n] = height - u;
}

void GetNewTotalPixelCnt(int u) {
  PR_LOG("GetNewTotalPixelCnt start\n");
  const int i = ResIndex(g.resolution);
  // The cast comes first so that the whole product is computed in 64 bits.
  if (i >= 0) g.per[i].total = int64_t(g.N) * u * u;
  PR_LOG("GetNewTotalPixelCnt end\n");
}

/* A 0 pixel in the window c - m .. c + m of row r; a window whose first
 * column lies outside is not looked at. */
bool MarkInWindow(const uint8_t* work, int64_t r, int64_t c, int m) {
  const int64_t W = g.width;
  // For a corner in column 0 the window starts at -m, so its mark is never found; TwoColumnTrace
  // then depends on the right-hand corner.
  if (c - m < 0 || c - m >= W) return false;
  for (int64_t x = c - m; x <= c + m && x < W; ++x)
    if (work[r * W + x] == 0) return true;
  return false;
}

// Looks down the columns of the block's own corner and of its right neighbour for the next marks,
// and returns the distance to the nearer one. With y = 150 and both marks in row 434 the height is
// 284.
int TwoColumnTrace(const uint8_t* work, int x, int y, int xn, int yn, int h, int m) {
  bool haveLeft = false, haveRight = false;
  int64_t left = 0, right = 0, bottom = yn;
  // Starting more than half a pitch down skips the marks of the block's own row.
  for (int64_t r = int64_t(yn) + h + 1; r < g.height; ++r) {
    if (!haveLeft && MarkInWindow(work, r, x, m)) {
      haveLeft = true;
      left = std::max<int64_t>(y, r);
    }
    if (!haveRight && MarkInWindow(work, r, xn, m)) {
      haveRight = true;
      right = std::max<int64_t>(yn, r);
    }
    if (haveLeft && haveRight) break;
  }
  if (haveLeft && haveRight) bottom = std::min(left, right);
  else bottom = haveRight ? right : yn;
  return int(bottom - y);
}

// Used for the last column, which has no right neighbour to trace. Returns 0 when no mark lies
// below.
int OneColumnTrace(const uint8_t* work, int x, int y, int h, int m) {
  for (int64_t r = int64_t(y) + h + 1; r < g.height; ++r)
    if (MarkInWindow(work, r, x, m)) return int(r - y);
  return 0;
}

void ComputeBlockVariationData(const uint8_t* work) {
  PR_LOG("ComputeBlockVariationData start\n");
  const double P = g.resolution / 25.4 * 24;
  const int h = g.pitch / 2, m = g.w / 2;
  const int N = SetTotalBlockCnt();
  int wide = 0, narrow = 0, tall = 0, shortCount = 0;
  int prevW = 0, prevH = 0;
  // Sizes are kept here as well as in the tables, because u is known only after every block has
  // voted and the tables may be missing for an unsupported channel.
  std::vector<int> widths(size_t(N > 0 ? N : 1)), heights(size_t(N > 0 ? N : 1));
  for (int n = 0; n < N; ++n) {
    const int x = g.cornerX[n], y = g.cornerY[n];
    const bool hasNext = n + 1 < N;
    const int xn = hasNext ? g.cornerX[n + 1] : 0, yn = hasNext ? g.cornerY[n + 1] : 0;
    // Near means within about one and a half pitches of the edge. At 300 dpi h is 142, so with the
    // right edge at 2400 a corner at 1990 is near (2416) and one at 1706 is not (2132).
    const bool nearRight = int64_t(x) + 3 * h > g.rightEdge;
    const bool nearBottom = int64_t(y) + 3 * h > g.bottomEdge;
    const bool nextRight = hasNext && x < xn;
    int bw = prevW, bh = prevH;
    bool store = true;
    // The four cases are the bottom row, the bottom right corner, the inner blocks and the right
    // column. Sizes toward a near edge are measured to that edge; the others use the next corner
    // or the trace.
    if (nearBottom && !nearRight && nextRight) {
      bw = xn - x;
      bh = g.bottomEdge - y;
    } else if (nearBottom && nearRight) {
      bw = g.rightEdge - x;
      bh = g.bottomEdge - y;
    } else if (!nearBottom && !nearRight && nextRight) {
      bw = xn - x;
      bh = TwoColumnTrace(work, x, y, xn, yn, h, m);
    } else if (!nearBottom && nearRight && (!hasNext || x > xn)) {
      bw = g.rightEdge - x;
      bh = OneColumnTrace(work, x, y, h, m);
    } else {
      // A block that fits no case repeats the size of the block before it, and its position
      // entries stay 0 from Creat_Memory. It still takes part in the vote.
      store = false;
    }
    if (store) SetBlockPosition(n, x, y);
    SetBlockSize(n, bw, bh);
    widths[size_t(n)] = bw;
    heights[size_t(n)] = bh;
    prevW = bw;
    prevH = bh;
    (bw > P ? wide : narrow) += 1;
    (bh > P ? tall : shortCount) += 1;
  }
  ComputeStandardBlockSize(P, wide, tall, narrow, shortCount);
  const int u = g.per[ResIndex(g.resolution)].u;
  for (int n = 0; n < N; ++n) SetBlockVariation(n, widths[size_t(n)], heights[size_t(n)], u);
  GetNewTotalPixelCnt(u);
  PR_LOG("ComputeBlockVariationData end\n");
}

// Copies everything into the result's own vectors, so the observer does not depend on the arrays
// that Proofread_Main frees right afterwards. It must run before that release.
void Notify() {
  if (gObserver == nullptr) return;
  IMProofreadResult r;
  const int i = ResIndex(g.resolution);
  r.Xo = g.Xo;
  r.Yo = g.Yo;
  r.searchWindow = g.w;
  r.pitch = g.pitch;
  r.X = g.X;
  r.Y = g.Y;
  r.N = g.N;
  r.rightEdge = g.rightEdge;
  r.bottomEdge = g.bottomEdge;
  r.u = g.per[i].u;
  r.totalPixels = g.per[i].total;
  r.columns.assign(g.columns, g.columns + g.X);
  r.rows.assign(g.rows, g.rows + g.Y);
  r.cornerX.assign(g.cornerX, g.cornerX + g.N);
  r.cornerY.assign(g.cornerY, g.cornerY + g.N);
  if (g.channel >= 1 && g.channel <= 3) {
    int32_t* const* t = g.per[i].tables[g.channel - 1];
    r.BIX.assign(t[kBIX], t[kBIX] + g.N);
    r.BIY.assign(t[kBIY], t[kBIY] + g.N);
    r.BWX.assign(t[kBWX], t[kBWX] + g.N);
    r.BHY.assign(t[kBHY], t[kBHY] + g.N);
    r.HVD.assign(t[kHVD], t[kHVD] + g.N);
    r.VVD.assign(t[kVVD], t[kVVD] + g.N);
  }
  gObserver(r);
}

}  // namespace

void IMProofreadSetObserver(IMProofreadObserver fn) { gObserver = fn; }

void IMProofreadReset() {
  for (int i = 0; i < 5; ++i) {
    // Release_Memory selects its set through g.resolution, so each supported value is put there in
    // turn.
    const int keep = g.resolution;
    g.resolution = kResolutions[i];
    Release_Memory();
    g.resolution = keep;
  }
  // Also clears the origin and edge positions, which a search over an entirely blank stretch
  // leaves unchanged. The corner, column and row pointers are dropped without being freed;
  // Proofread_Main has already released them by the time it returns.
  g = IMProofreadState();
}

int Proofread_Main(const unsigned char* chart, int width, int height, int ImageChannel, int resolution,
                   unsigned char ChartType) {
  PR_LOG("Proofread_Main start\n");
  if (ChartType != 1 && ChartType != 2) {
    PR_LOG("no chart tpye error!\n");
    return -4002;
  }
  g.chartType = ChartType;
  g.pitchMm = 24;
  g.height = height;
  g.width = width;
  g.resolution = resolution;
  g.channel = ImageChannel;
  // Must come before InitPreprocess, which ignores the error results of its two setup steps.
  if (ResIndex(resolution) < 0) {
    PR_LOG("no support dpi!\n");
    PR_LOG("Proofread_Main end\n");
    return -4002;
  }
  if (chart == nullptr || width <= 0 || height <= 0) {
    PR_LOG("Proofread_Main end\n");
    return -4003;
  }
  if (InitPreprocess(chart) != 0) {
    PR_LOG("Proofread_Main end\n");
    return -4003;
  }
  ComputeStandardData();
  const int h = g.pitch / 2;
  // The walks read row Yo + h and column Xo + h without checking them, so this test has to come
  // first.
  if (int64_t(g.Xo) + h >= width || int64_t(g.Yo) + h >= height) {
    PR_LOG("chart too small for the line walks: Xo=%d, Yo=%d\n", g.Xo, g.Yo);
    PR_LOG("Proofread_Main end\n");
    return -4003;
  }
  ComputeStandardBlockCnt(chart);
  // A failure is not returned at once: the other allocations are still tried, and the shared
  // cleanup below then frees whatever was obtained.
  const int created = Creat_Memory();
  int result = 0;
  const uint64_t plane = uint64_t(width) * uint64_t(height);
  uint8_t* work = static_cast<uint8_t*>(AllocateMemory(nullptr, plane, 0));
  g.cornerX = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(g.N) * 4, 0));
  g.cornerY = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(g.N) * 4, 0));
  g.columns = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(g.X) * 4, 0));
  g.rows = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(g.Y) * 4, 0));
  if (created != 0 || work == nullptr || g.cornerX == nullptr || g.cornerY == nullptr || g.columns == nullptr ||
      g.rows == nullptr) {
    PR_LOG("allocate memory failed!\n");
    result = -4001;
  } else {
    memset(g.cornerX, 0, size_t(g.N) * 4);
    memset(g.cornerY, 0, size_t(g.N) * 4);
    memset(g.columns, 0, size_t(g.X) * 4);
    memset(g.rows, 0, size_t(g.Y) * 4);
    SettingStandardBlockCnt(chart);
    // The marks need the corner positions from the step before, and the height traces in
    // ComputeBlockVariationData need the marks.
    PrintPointData(chart, work);
    if (nDebugLevel & OV_DEBUG_IMAGES) {
      uint8_t* pic = static_cast<uint8_t*>(AllocateMemory(nullptr, plane, 0));
      if (pic) {
        memcpy(pic, work, plane);
        DrawGridLines(pic);
        char name[64];
        snprintf(name, sizeof name, "PrintPointImage%d.tif", resolution);
        DebugSaveImage(0, pic, width, height, width, 2, resolution, resolution, name);
        FreeMemory(pic);
      }
    }
    ComputeBlockVariationData(work);
    PR_LOG("WriteIMPData start\n");
    PR_LOG("WriteIMPData end\n");
    PR_LOG("WriteIMVData start\n");
    PR_LOG("WriteIMVData end\n");
    Notify();
  }
  // Reached on success and on failed allocation alike. If Creat_Memory failed, the tables are
  // already null and this does nothing.
  Release_Memory();
  if (work) FreeMemory(work);
  for (int32_t** a : {&g.cornerX, &g.cornerY, &g.columns, &g.rows}) {
    if (*a) FreeMemory(*a);
    *a = nullptr;
  }
  PR_LOG("Proofread_Main end\n");
  return result;
}
