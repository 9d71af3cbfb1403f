/*
 * mcdedge.cpp - edge points and side lines of one document
 *
 *   MCDDetectEdgePartition    the measurement of one traced area, stage by
 *                             stage
 *   MCDEdgeInit               the work record from the arguments
 *   MCDEdgeExtremePoints      the eight extreme points of the area
 *   MCDEdgeFitSides           one boundary segment per side, sampled and fitted
 *   MCDEdgeRawPoints          the points on the full-resolution gray page,
 *                             sharpened in a 2 mm window
 *   MCDEdgeSideAngles         side angles and the perpendicularity products
 *
 * The area was found on the ~100-dpi marking; its extreme points bound the
 * document's sides. A tilted document's side runs diagonally between two of
 * them, an upright one shows as a row or column run; which segment a side
 * samples follows from the widths between the points. The gray page is read
 * only inside the window of each point, with every read kept inside the page.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame/log.h"
#include "multicrop/mcdedge.h"
#include "multicrop/mcdedgeinternal.h"

/* ---- work record ---- */

void MCDEdgeInit(MCDEdgeWork* w) {
  // serial_num picks this area's entry in the caller's box arrays; x0..x1 and y0..y1 are
  // label-image pixels, and the later scans treat both ends as inside the box.
  const int s = w->serial_num;
  w->x0 = w->min_x[s];
  w->x1 = w->max_x[s];
  w->y0 = w->min_y[s];
  w->y1 = w->max_y[s];
  // The midpoint is truncated: x0 = 10 and x1 = 21 give 10 + 5.5, so 15. Stage 1 searches up to
  // but not including this row or column from either side.
  w->xm = static_cast<int>(w->x0 + (w->x1 - w->x0) * 0.5);
  w->ym = static_cast<int>(w->y0 + (w->y1 - w->y0) * 0.5);
  // Whole pixels per millimetre, rounded down: 300 dpi gives 11, and anything below 26 dpi gives
  // 0, which leaves Refine an empty window so that it keeps the converted point.
  w->mm_x = static_cast<int>(w->resolution_X / 25.4);
  w->mm_y = static_cast<int>(w->resolution_Y / 25.4);
  if (w->BackgroundColor != 0) {
    // The band may reach below 0 or above 255 (a level of 10 gives -10..30). That needs no
    // clamping, because Gray::Band compares it with pixel values as plain ints.
    w->lo = w->background_level - 20;
    w->hi = w->background_level + 20;
  } else {
    w->lo = 0;
    w->hi = 50;
  }
}

/* ---- stage 1: extreme points ---- */

namespace {

// Read-only view of the label image that decides which pixels belong to the document. With tracer
// set, any value other than 255 counts; otherwise only the colour of this area does, so
// neighbouring areas are ignored.
struct Label {
  const MCDEdgeWork* w;
  long W, H;
  bool Doc(long x, long y) const {
    // Positions outside the image count as not document, so Row and Col may be given box edges
    // that lie beyond it.
    if (x < 0 || y < 0 || x >= W || y >= H) return false;
    const unsigned char v = w->label_image[y * W + x];
    return w->tracer != 0 ? v != 255 : static_cast<int>(v) == w->area_color[w->serial_num];
  }
  /* first document pixel along a row (x from a to b, either way) */
  bool Row(long y, long a, long b, int* ox) const {
    // The step follows the order of a and b, so swapping the two arguments makes the scan approach
    // from the other side. Both ends are tested, a == b tests a single pixel, and the output stays
    // untouched when nothing is found.
    const long d = a <= b ? 1 : -1;
    for (long x = a;; x += d) {
      if (Doc(x, y)) {
        *ox = static_cast<int>(x);
        return true;
      }
      if (x == b) return false;
    }
  }
  bool Col(long x, long a, long b, int* oy) const {
    const long d = a <= b ? 1 : -1;
    for (long y = a;; y += d) {
      if (Doc(x, y)) {
        *oy = static_cast<int>(y);
        return true;
      }
      if (y == b) return false;
    }
  }
};

// Indexed by the `missing` value of MCDEdgeExtremePoints, so the order must stay pt[0], pt2[0],
// pt[1], pt2[1] and so on.
const char* const kMissing[8] = {
    "Didn't find out pt_x[0] point!", "Didn't find out pt2_x[0] point!", "Didn't find out pt_x[1] point!",
    "Didn't find out pt2_x[1] point!", "Didn't find out pt_x[2] point!", "Didn't find out pt2_x[2] point!",
    "Didn't find out pt_x[3] point!", "Didn't find out pt2_x[3] point!"};

}  // namespace

// Walks inward from each box edge, top, right, bottom and left, and stops at the first row or
// column holding a document pixel. pt and pt2 are the two ends of that line: on top pt[0] is its
// leftmost and pt2[0] its rightmost document pixel. Returns 0 when all eight are found, otherwise
// -1.
int MCDEdgeExtremePoints(MCDEdgeWork* w) {
  const Label L{w, static_cast<long>(w->label_width), static_cast<long>(w->label_height)};
  const long x0 = w->x0, x1 = w->x1, y0 = w->y0, y1 = w->y1, xm = w->xm, ym = w->ym;
  // Index of the first point that was not found, or -1. Once it is set, the loop conditions skip
  // the remaining searches, so the log names the first failure.
  int missing = -1;
  bool found = false;
  /* pt[0], pt2[0]: rows y0 .. ym-1 */
  for (long y = y0; y <= ym - 1 && !found; ++y)
    if (L.Row(y, x0, x1, &w->pt_x[0])) w->pt_y[0] = static_cast<int>(y), found = true;
  if (!found) missing = 0;
  found = false;
  // The same rows are read from the right instead of the left, so this stops on the same row as
  // pt[0], and pt2_y[0] equals pt_y[0].
  for (long y = y0; missing < 0 && y <= ym - 1 && !found; ++y)
    if (L.Row(y, x1, x0, &w->pt2_x[0])) w->pt2_y[0] = static_cast<int>(y), found = true;
  if (missing < 0 && !found) missing = 1;
  /* pt[1], pt2[1]: columns x1 .. xm+1 */
  found = false;
  for (long x = x1; missing < 0 && x >= xm + 1 && !found; --x)
    if (L.Col(x, y0, y1, &w->pt_y[1])) w->pt_x[1] = static_cast<int>(x), found = true;
  if (missing < 0 && !found) missing = 2;
  found = false;
  for (long x = x1; missing < 0 && x >= xm + 1 && !found; --x)
    if (L.Col(x, y1, y0, &w->pt2_y[1])) w->pt2_x[1] = static_cast<int>(x), found = true;
  if (missing < 0 && !found) missing = 3;
  /* pt[2], pt2[2]: rows y1 .. ym+1 */
  found = false;
  for (long y = y1; missing < 0 && y >= ym + 1 && !found; --y)
    if (L.Row(y, x1, x0, &w->pt_x[2])) w->pt_y[2] = static_cast<int>(y), found = true;
  if (missing < 0 && !found) missing = 4;
  found = false;
  for (long y = y1; missing < 0 && y >= ym + 1 && !found; --y)
    if (L.Row(y, x0, x1, &w->pt2_x[2])) w->pt2_y[2] = static_cast<int>(y), found = true;
  if (missing < 0 && !found) missing = 5;
  /* pt[3], pt2[3]: columns x0 .. xm-1 */
  found = false;
  for (long x = x0; missing < 0 && x <= xm - 1 && !found; ++x)
    if (L.Col(x, y1, y0, &w->pt_y[3])) w->pt_x[3] = static_cast<int>(x), found = true;
  if (missing < 0 && !found) missing = 6;
  found = false;
  for (long x = x0; missing < 0 && x <= xm - 1 && !found; ++x)
    if (L.Col(x, y0, y1, &w->pt2_y[3])) w->pt2_x[3] = static_cast<int>(x), found = true;
  if (missing < 0 && !found) missing = 7;

  if (missing >= 0) {
    const int s = w->serial_num;
    // The end lies far below the start, so the failed area is left with an inverted, empty range
    // in the caller's arrays instead of old values.
    w->str_x[s] = -1000;
    w->str_y[s] = -1000;
    w->end_x[s] = -10000;
    w->end_y[s] = -10000;
    EDGE_LOG("\n  [%s:%d]  \n  %s\n", kEdgeFile, __LINE__, kMissing[missing]);
    return -1;
  }
  EDGE_LOG("\n  [%s:%d]  \n  ( pt_x[0]  , pt_y[0]  ) : ( %d , %d )\n  ( pt2_x[0] , pt2_y[0] ) : ( %d , %d )\n"
           "  ( pt_x[1]  , pt_y[1]  ) : ( %d , %d )\n  ( pt2_x[1] , pt2_y[1] ) : ( %d , %d )\n"
           "  ( pt_x[2]  , pt_y[2]  ) : ( %d , %d )\n  ( pt2_x[2] , pt2_y[2] ) : ( %d , %d )\n"
           "  ( pt_x[3]  , pt_y[3]  ) : ( %d , %d )\n  ( pt2_x[3] , pt2_y[3] ) : ( %d , %d )\n",
           kEdgeFile, __LINE__, w->pt_x[0], w->pt_y[0], w->pt2_x[0], w->pt2_y[0], w->pt_x[1], w->pt_y[1],
           w->pt2_x[1], w->pt2_y[1], w->pt_x[2], w->pt_y[2], w->pt2_x[2], w->pt2_y[2], w->pt_x[3], w->pt_y[3],
           w->pt2_x[3], w->pt2_y[3]);
  return 0;
}

/* ---- stages 2 and 3: edge widths and the four side fits ---- */

namespace {

// The box edge a scan starts from. Row sampling uses the two X values and column sampling the two
// Y values; the side must be the one the document edge faces, or the scan would hit the opposite
// edge of the document.
enum ScanFrom { FROM_X0, FROM_X1, FROM_Y0, FROM_Y1 };

/* One segment sampled across its extent w: positions start+s, start+2s, ...
 * while below end-s; each scan runs from a box edge to the first document
 * pixel. */
int SampleSegment(const MCDEdgeWork* w, bool rows, long start, long end, long width, ScanFrom from, int cap,
                  int* vx, int* vy) {
  const Label L{w, static_cast<long>(w->label_width), static_cast<long>(w->label_height)};
  // The step is 5 % of the extent, rounded down: a width of 100 gives 5 and samples at 5, 10, ...
  // 90 from the start. One step is left out at both ends, which keeps the samples away from the
  // corners.
  const long s = static_cast<long>(width * 0.05);
  int n = 0;
  // A width under 20 rounds to a step of 0, and the loop below would then not advance.
  if (s <= 0) return 0;
  for (long p = start + s; p < end - s; p += s) {
    int hit = 0;
    bool ok;
    if (rows) {
      ok = from == FROM_X0 ? L.Row(p, w->x0, w->x1, &hit) : L.Row(p, w->x1, w->x0, &hit);
      if (ok) vx[n] = hit, vy[n] = static_cast<int>(p), ++n;
    } else {
      ok = from == FROM_Y0 ? L.Col(p, w->y0, w->y1, &hit) : L.Col(p, w->y1, w->y0, &hit);
      if (ok) vx[n] = static_cast<int>(p), vy[n] = hit, ++n;
    }
    // Because of the rounding a width of 59 still steps by 2 and would yield 28 samples. With a
    // cap of 22 sampling stops there, and the far part of the segment is not used. Scans that hit
    // nothing add no sample and do not count.
    if (n >= cap) break;
  }
  return n;
}

// What ChooseSegment decides for one side: which pair of extreme points bounds it, and how
// SampleSegment should walk between them. The defaults describe a side without samples.
struct Segment {
  int flag = 0;
  int *p1x = nullptr, *p1y = nullptr, *p2x = nullptr, *p2y = nullptr; /* null: the four end values 0 */
  bool sample = false;
  bool rows = false;
  long start = 0, end = 0, width = 0;
  ScanFrom from = FROM_X0;
  // Must stay below 36, the size of the sample arrays in MCDEdgeFitSides; SampleSegment has no
  // other limit.
  int cap = 22;
  const char* name = nullptr; /* the segment line, where the side writes one */
};

// Stores pointers into the work record, not copies, so MCDLeastSquare is handed the extreme points
// themselves.
void Ends(Segment* g, int* p1x, int* p1y, int* p2x, int* p2y) {
  g->p1x = p1x, g->p1y = p1y, g->p2x = p2x, g->p2y = p2y;
}
// Leaves cap at its default, so a different cap has to be set separately. In the calls below width
// equals end - start, which SampleSegment relies on for its step.
void Sample(Segment* g, bool rows, long start, long end, long width, ScanFrom from) {
  g->sample = true, g->rows = rows, g->start = start, g->end = end, g->width = width, g->from = from;
}

// Picks the boundary segment for one side. A tilted document has a diagonal cut in each box
// corner, and the longer of its two extents is sampled, giving the finer spread of points. An
// upright one has cuts of at most 40 pixels, and the straight run between pt and pt2 is used. If
// that is short too, most sides try the next corner. Example for side 0: extents 300 and 120 give
// flag 0, rows every 15 pixels; 3 and 5 with a top run of 600 give flag 2, columns every 30.
Segment ChooseSegment(MCDEdgeWork* w, int side) {
  const int* we = w->edge_width;
  int *px = w->pt_x, *py = w->pt_y, *qx = w->pt2_x, *qy = w->pt2_y;
  Segment g;
  switch (side) {
    case 0:
      // Extents of 40 pixels or less are treated as too short to carry a line. For side 0 the
      // top-left cut comes first, then the top run, then the top-right cut.
      if (we[0] > 40 && we[0] > we[1]) {
        g.flag = 0, Ends(&g, &px[0], &py[0], &qx[3], &qy[3]);
        Sample(&g, true, w->y0, qy[3], we[0], FROM_X0), g.cap = 35, g.name = "LST : pt_x[0] -> pt2_x[3]";
      } else if (we[0] > 40 || we[1] > 40) {
        // Here we[1] is at least we[0] and therefore above 40, so the extent being sampled is the
        // long one; equal extents end up here.
        g.flag = 1, Ends(&g, &qx[3], &qy[3], &px[0], &py[0]);
        Sample(&g, false, w->x0, px[0], we[1], FROM_Y0), g.name = "LST : pt2_x[3] -> pt_x[0]";
      } else if (we[2] > 40) {
        g.flag = 2, Ends(&g, &px[0], &py[0], &qx[0], &qy[0]);
        Sample(&g, false, px[0], qx[0], we[2], FROM_Y0), g.name = "LST : pt_x[0] -> pt2_x[0]";
      } else if (we[3] > 40 && we[3] > we[4]) {
        g.flag = 3, Ends(&g, &qx[0], &qy[0], &px[1], &py[1]);
        Sample(&g, false, qx[0], w->x1, we[3], FROM_Y0), g.name = "LST : pt2_x[0] -> pt_x[1]";
      } else if (we[4] > 40) {
        g.flag = 3, Ends(&g, &qx[0], &qy[0], &px[1], &py[1]);
        Sample(&g, true, w->y0, py[1], we[4], FROM_X1), g.name = "LST : pt2_x[0] -> pt_x[1]";
      } else {
        // Nothing is long enough: the end points are still passed on, but sample stays false and
        // the fit gets zero points.
        g.flag = 0, Ends(&g, &px[0], &py[0], &qx[3], &qy[3]), g.name = "LST : pt_x[0] -> pt2_x[3]";
      }
      break;
    case 1:
      // The top-right cut, tested with the comparison reversed from side 0: equal extents are
      // sampled by columns here, but by rows in side 0.
      if ((we[3] > 40 || we[4] > 40) && we[3] < we[4]) {
        g.flag = 3, Ends(&g, &qx[0], &qy[0], &px[1], &py[1]);
        Sample(&g, true, w->y0, py[1], we[4], FROM_X1);
      } else if (we[3] > 40 || we[4] > 40) {
        g.flag = 3, Ends(&g, &qx[0], &qy[0], &px[1], &py[1]);
        Sample(&g, false, qx[0], w->x1, we[3], FROM_Y0);
      } else if (we[5] > 40) {
        g.flag = 4, Ends(&g, &px[1], &py[1], &qx[1], &qy[1]);
        Sample(&g, true, py[1], qy[1], we[5], FROM_X1);
      } else if (we[6] > 40 && we[7] < we[6]) {
        g.flag = 5, Ends(&g, &qx[1], &qy[1], &px[2], &py[2]);
        Sample(&g, true, qy[1], w->y1, we[6], FROM_X1);
      } else if (we[7] > 40) {
        g.flag = 6, Ends(&g, &px[2], &py[2], &qx[1], &qy[1]);
        Sample(&g, false, px[2], w->x1, we[7], FROM_Y1);
      } else {
        // No end points are set, so p1x stays null and MCDEdgeFitSides substitutes four zeros.
        // Side 2 does the same, while sides 0 and 3 fall back to pt[0] and pt2[3].
        g.flag = 0, g.name = "LST : pt2_x[0] -> pt_x[1]";
      }
      break;
    case 2:
      if ((we[6] > 40 || we[7] > 40) && we[6] < we[7]) {
        g.flag = 6, Ends(&g, &px[2], &py[2], &qx[1], &qy[1]);
        Sample(&g, false, px[2], w->x1, we[7], FROM_Y1);
      } else if (we[6] > 40 || we[7] > 40) {
        g.flag = 5, Ends(&g, &qx[1], &qy[1], &px[2], &py[2]);
        Sample(&g, true, qy[1], w->y1, we[6], FROM_X1);
      } else if (we[8] > 40) {
        g.flag = 7, Ends(&g, &qx[2], &qy[2], &px[2], &py[2]);
        Sample(&g, false, qx[2], px[2], we[8], FROM_Y1);
      } else if (we[9] > 40 && we[9] > we[10]) {
        g.flag = 8, Ends(&g, &px[3], &py[3], &qx[2], &qy[2]);
        Sample(&g, false, w->x0, qx[2], we[9], FROM_Y1);
      } else if (we[10] > 40) {
        g.flag = 8, Ends(&g, &px[3], &py[3], &qx[2], &qy[2]);
        Sample(&g, true, py[3], w->y1, we[10], FROM_X0);
      } else {
        g.flag = 0, g.name = "LST : pt2_x[1] -> pt_x[2]";
      }
      break;
    default:
      // Side 3 tries the bottom-left cut, then the left run, then the top-left cut that side 0
      // tries first.
      if ((we[9] > 40 || we[10] > 40) && we[9] < we[10]) {
        g.flag = 8, Ends(&g, &px[3], &py[3], &qx[2], &qy[2]);
        Sample(&g, true, py[3], w->y1, we[10], FROM_X0);
      } else if (we[9] > 40 || we[10] > 40) {
        g.flag = 8, Ends(&g, &px[3], &py[3], &qx[2], &qy[2]);
        Sample(&g, false, w->x0, qx[2], we[9], FROM_Y1);
      } else if (we[11] > 40) {
        g.flag = 9, Ends(&g, &qx[3], &qy[3], &px[3], &py[3]);
        Sample(&g, true, qy[3], py[3], we[11], FROM_X0);
      } else if (we[0] > 40 && we[0] > we[1]) {
        // Same segment as in side 0, but with the default cap of 22 instead of 35, so the two
        // sides can fit a different number of samples from it.
        g.flag = 0, Ends(&g, &px[0], &py[0], &qx[3], &qy[3]);
        Sample(&g, true, w->y0, qy[3], we[0], FROM_X0), g.name = "LST : pt_x[0] -> pt2_x[3]";
      } else if (we[0] > 40 || we[1] > 40) {
        g.flag = 1, Ends(&g, &qx[3], &qy[3], &px[0], &py[0]);
        Sample(&g, false, w->x0, px[0], we[1], FROM_Y0), g.name = "LST : pt2_x[3] -> pt_x[0]";
      } else {
        g.flag = 0, Ends(&g, &px[0], &py[0], &qx[3], &qy[3]), g.name = "LST : pt_x[0] -> pt2_x[3]";
      }
      break;
  }
  return g;
}

}  // namespace

void MCDEdgeFitSides(MCDEdgeWork* w) {
  // Extents in label pixels, clockwise from the top-left corner: cut height and width (0, 1), top
  // run (2), top-right cut (3, 4), right run (5), bottom-right cut (6, 7), bottom run (8),
  // bottom-left cut (9, 10), left run (11). They must be taken before MCDEdgeRawPoints, which
  // overwrites the same points with gray-page coordinates.
  int* we = w->edge_width;
  we[0] = w->pt2_y[3] - w->y0;
  we[1] = w->pt_x[0] - w->x0;
  we[2] = w->pt2_x[0] - w->pt_x[0];
  we[3] = w->x1 - w->pt2_x[0];
  we[4] = w->pt_y[1] - w->y0;
  we[5] = w->pt2_y[1] - w->pt_y[1];
  we[6] = w->y1 - w->pt2_y[1];
  we[7] = w->x1 - w->pt_x[2];
  we[8] = w->pt_x[2] - w->pt2_x[2];
  we[9] = w->pt2_x[2] - w->x0;
  we[10] = w->y1 - w->pt_y[3];
  we[11] = w->pt_y[3] - w->pt2_y[3];
  EDGE_LOG("\n  [%s:%d]  \n  edge_width[0]: %d\n  edge_width[1]: %d\n  edge_width[2]: %d\n  edge_width[3]: %d\n"
           "  edge_width[4]: %d\n  edge_width[5]: %d\n  edge_width[6]: %d\n  edge_width[7]: %d\n"
           "  edge_width[8]: %d\n  edge_width[9]: %d\n  edge_width[10]: %d\n  edge_width[11]: %d\n",
           kEdgeFile, __LINE__, we[0], we[1], we[2], we[3], we[4], we[5], we[6], we[7], we[8], we[9], we[10],
           we[11]);

  for (int side = 0; side < 4; ++side) {
    Segment g = ChooseSegment(w, side);
    // One entry more than the largest cap, 35, set in ChooseSegment.
    int vx[36] = {}, vy[36] = {};
    int n = 0;
    if (g.sample) n = SampleSegment(w, g.rows, g.start, g.end, g.width, g.from, g.cap, vx, vy);
    w->flag_pt[side] = g.flag;
    w->samples[side] = n;
    // 1 for rows, 0 for columns, -1 for no sampling. flag_pt alone does not tell, since flags 3
    // and 8 are used with either direction.
    w->sampledRows[side] = g.sample ? (g.rows ? 1 : 0) : -1;
    EDGE_LOG("\n  [%s:%d]  \n  flag_pt : %d\n", kEdgeFile, __LINE__, g.flag);
    if ((nDebugLevel & 3u) != 0 && g.name != nullptr) EDGE_LOG("\n  [%s:%d]  \n  %s\n", kEdgeFile, __LINE__, g.name);
    int zero[4] = {0, 0, 0, 0};
    if (g.p1x == nullptr) Ends(&g, &zero[0], &zero[1], &zero[2], &zero[3]);
    w->slope[side] = MCDLeastSquare(vx, vy, n, &w->intercept[side], &w->error[side], g.p1x, g.p1y, g.p2x, g.p2y);
  }
}

/* ---- stage 4: the points on the gray page ---- */

namespace {

// The gray page as one byte per pixel with rows packed at exactly W bytes, together with the
// background band. At does no range check; Refine limits its windows so that the neighbouring
// pixels read below stay inside too.
struct Gray {
  const unsigned char* img;
  long W, H;
  int lo, hi;
  int At(long x, long y) const { return img[y * W + x]; }
  bool Band(int v) const { return v >= lo && v <= hi; }
};

/* The walk of one point's window: lines along an axis stepping inward (dl),
 * pixels along each line stepping from the corner's outside (dp). */
struct Walk {
  bool rows;  /* outer lines are rows (else columns) */
  int dl, dp; /* +1 or -1 */
};

/* pixel of line l, position p */
inline int Px(const Gray& g, const Walk& k, long l, long p) { return k.rows ? g.At(p, l) : g.At(l, p); }

/* background: in the band and not more than 36 above the previous pixel */
inline bool Background(const Gray& g, const Walk& k, long l, long p) {
  // The previous pixel along the line is read as well, so p must not be the first position in the
  // walking direction. With a band of 0..50, a pixel of 45 after one of 5 rises by 40 and is not
  // background although it lies in the band; a drop of any size still is.
  const int v = Px(g, k, l, p);
  return g.Band(v) && v - Px(g, k, l, p - k.dp) <= 36;
}

// Requires the same position on the next line inward to be non-background too, so a mark one line
// thick does not count. This reads line l + dl, which must exist.
inline bool Document(const Gray& g, const Walk& k, long l, long p) {
  return !Background(g, k, l, p) && !Background(g, k, l + k.dl, p);
}

/* Range from the outer end to the inner end (excluded), kept inside [lo, hi]. */
void Range(long centre, int mm, int step, long lo, long hi, long* first, long* last) {
  // With centre 500 and mm 11, a step of +1 covers 489..510 and a step of -1 covers 511..490: 22
  // pixels, starting from the outside either way. Clamping can leave first beyond last, which the
  // caller has to check.
  long a = step > 0 ? centre - mm : centre + mm;           /* outer end */
  long b = step > 0 ? centre + mm - 1 : centre - mm + 1;   /* last before the inner end */
  if (step > 0) {
    *first = std::max(a, lo);
    *last = std::min(b, hi);
  } else {
    *first = std::min(a, hi);
    *last = std::max(b, lo);
  }
}

// Moves one point, already in gray-page pixels, to where the document starts within its window. If
// no line qualifies, X and Y keep their incoming values.
void Refine(const MCDEdgeWork* w, const Walk& k, bool bottomLeft, int* X, int* Y) {
  const Gray g{w->gray_image, w->gray_width, w->gray_height, w->lo, w->hi};
  const long lineSize = k.rows ? g.H : g.W, alongSize = k.rows ? g.W : g.H;
  const long lc = k.rows ? *Y : *X, pc = k.rows ? *X : *Y;
  // The millimetre sizes are swapped along with the axes, since X and Y resolution may differ.
  const int lmm = k.rows ? w->mm_y : w->mm_x, pmm = k.rows ? w->mm_x : w->mm_y;
  long l0, l1, p0, p1;
  /* the line one further in and the previous pixel along stay in the page */
  Range(lc, lmm, k.dl, k.dl < 0 ? 1 : 0, k.dl > 0 ? lineSize - 2 : lineSize - 1, &l0, &l1);
  Range(pc, pmm, k.dp, k.dp > 0 ? 1 : 0, k.dp < 0 ? alongSize - 2 : alongSize - 1, &p0, &p1);
  // An empty window, either from clamping at the page border or from a size of 0 mm pixels. The
  // loops below end only on reaching l1 and p1 exactly, so they would run past the page if the
  // order were wrong.
  if ((l1 - l0) * k.dl < 0 || (p1 - p0) * k.dp < 0) return;
  if (!bottomLeft) {
    // Lines are tried from the outside inward, so the outermost line with a long enough run wins.
    for (long l = l0;; l += k.dl) {
      int count = 0;
      for (long p = p0;; p += k.dp) {
        if (Document(g, k, l, p)) {
          // Six document pixels in a row are needed, and the point is put on the sixth: a run
          // starting at 100 and walking upward gives 105.
          if (++count == 6) {
            *X = static_cast<int>(k.rows ? p : l);
            *Y = static_cast<int>(k.rows ? l : p);
            return;
          }
        } else {
          // A single background pixel restarts the run, so scattered specks do not add up to six.
          count = 0;
        }
        if (p == p1) break;
      }
      if (l == l1) break;
    }
    return;
  }
  /* the left end of the bottom row: counts per row without restarts */
  const int need = 3 * w->resolution_X / 100;
  // Starts at 0, so the first row can be accepted only through `need`, not through growth over a
  // previous row.
  int prev = 0;
  for (long l = l0;; l += k.dl) {
    int count = 0;
    long cand = -1;
    for (long p = p0;; p += k.dp) {
      if (Document(g, k, l, p)) {
        // The leftmost document pixel of the row becomes the point, unlike the sixth of a run
        // above.
        if (count == 0) cand = p;
        ++count;
      }
      if (p == p1) break;
    }
    // A row is accepted when it holds enough document pixels or when it grows by more than 2 over
    // a row that already had some. At 300 dpi need is 9: counts of 4 then 7 pass, 4 then 6 do not.
    // The count > 0 test matters at low resolutions, where need rounds to 0 and cand could still
    // be -1.
    if (count > 0 && (count >= need || (prev >= 1 && count > prev + 2))) {
      *X = static_cast<int>(cand);
      *Y = static_cast<int>(l);
      return;
    }
    prev = count;
    if (l == l1) break;
  }
}

}  // namespace

void MCDEdgeRawPoints(MCDEdgeWork* w) {
  // Same order as kWalks and as the search in stage 1; index 5, passed to Refine as bottomLeft, is
  // therefore pt2[2].
  int* xs[8] = {&w->pt_x[0], &w->pt2_x[0], &w->pt_x[1], &w->pt2_x[1],
                &w->pt_x[2], &w->pt2_x[2], &w->pt_x[3], &w->pt2_x[3]};
  int* ys[8] = {&w->pt_y[0], &w->pt2_y[0], &w->pt_y[1], &w->pt2_y[1],
                &w->pt_y[2], &w->pt2_y[2], &w->pt_y[3], &w->pt2_y[3]};
  // Each walk repeats the direction in which stage 1 found that point, for example pt[1] by
  // columns from the right, each read from top to bottom.
  static const Walk kWalks[8] = {{true, 1, 1},   {true, 1, -1},  {false, -1, 1}, {false, -1, -1},
                                 {true, -1, -1}, {true, -1, 1},  {false, 1, -1}, {false, 1, 1}};
  // Signed copies, so that W - 3 and H - 3 go negative for a tiny label image instead of wrapping
  // round.
  const long W = static_cast<long>(w->label_width), H = static_cast<long>(w->label_height);
  for (int i = 0; i < 8; ++i) {
    double x = *xs[i], y = *ys[i];
    /* a document touching the analysed area continues through the cut margin */
    if (x <= 2)
      x -= std::floor(w->left_margin);
    else if (x >= W - 3)
      x += std::floor(w->right_margin);
    if (y <= 2)
      y -= std::floor(w->top_margin);
    else if (y >= H - 3)
      y += std::floor(w->bottom_margin);
    // Label pixels become page pixels by adding the cut margin and scaling. With a left margin of
    // 4.5 and a ratio of 3, x = 100 gives 313; x = 1 has 4 taken off first and gives 4, close to
    // the page border.
    long X = static_cast<long>((x + w->left_margin) * w->ScaleRatio_X);
    long Y = static_cast<long>((y + w->top_margin) * w->ScaleRatio_Y);
    // The margin shift and scaling can land outside the page; clamping keeps the point valid even
    // when Refine leaves it as it is.
    X = std::clamp(X, 0L, static_cast<long>(w->gray_width) - 1);
    Y = std::clamp(Y, 0L, static_cast<long>(w->gray_height) - 1);
    int rx = static_cast<int>(X), ry = static_cast<int>(Y);
    Refine(w, kWalks[i], i == 5, &rx, &ry);
    *xs[i] = rx;
    *ys[i] = ry;
  }
  EDGE_LOG("\n  [%s:%d]  \n  coordinate based on raw_image:\n  ( pt_x[0]  , pt_y[0]  ) : ( %d , %d )\n"
           "  ( pt2_x[0] , pt2_y[0] ) : ( %d , %d )\n  ( pt_x[1]  , pt_y[1]  ) : ( %d , %d )\n"
           "  ( pt2_x[1] , pt2_y[1] ) : ( %d , %d )\n  ( pt_x[2]  , pt_y[2]  ) : ( %d , %d )\n"
           "  ( pt2_x[2] , pt2_y[2] ) : ( %d , %d )\n  ( pt_x[3]  , pt_y[3]  ) : ( %d , %d )\n"
           "  ( pt2_x[3] , pt2_y[3] ) : ( %d , %d )\n",
           kEdgeFile, __LINE__, w->pt_x[0], w->pt_y[0], w->pt2_x[0], w->pt2_y[0], w->pt_x[1], w->pt_y[1],
           w->pt2_x[1], w->pt2_y[1], w->pt_x[2], w->pt_y[2], w->pt2_x[2], w->pt2_y[2], w->pt_x[3], w->pt_y[3],
           w->pt2_x[3], w->pt2_y[3]);
}

/* ---- stage 5: side angles ---- */

void MCDEdgeSideAngles(MCDEdgeWork* w) {
  const double kQuarter = 3.141592653589793 / 4, kHalf = 3.141592653589793 / 2;
  for (int k = 0; k < 4; ++k) {
    // Folding by 90 degrees brings horizontal and vertical sides to one skew angle within 45
    // degrees either way. A slope of -0.02 gives 0.02, and a slope of 50 gives -1.5508 + 1.5708,
    // also about 0.02.
    double t = std::atan(-w->slope[k]);
    if (t > kQuarter)
      t -= kHalf;
    else if (t < -kQuarter)
      t += kHalf;
    // Less than 0.001 rad counts as straight. A slope of 1000 folds to just under that limit and
    // so becomes exactly 0.
    if (std::fabs(t) < 0.001) t = 0;
    w->theta[k] = t;
  }
  for (int k = 0; k < 4; ++k) {
    // Neighbouring sides, with side 3 paired with side 0 by the mask. Perpendicular lines have
    // slopes whose product is -1.
    const double a = w->slope[k], b = w->slope[(k + 1) & 3];
    // With a slope of exactly 1000 the product says nothing about the angle: 1000 and 0.004 would
    // give 4. Such a pair with a nearly flat partner is set to -1, as perpendicular.
    if ((a == 1000 && std::fabs(b) < 0.006) || (b == 1000 && std::fabs(a) < 0.006))
      w->multi[k] = -1;
    else
      w->multi[k] = a * b;
  }
  EDGE_LOG("\n  [%s:%d]  \n  multi[0]: %f\n  multi[1]: %f\n  multi[2]: %f\n  multi[3]: %f\n", kEdgeFile, __LINE__,
           w->multi[0], w->multi[1], w->multi[2], w->multi[3]);
  EDGE_LOG("\n  [%s:%d]  \n  theta[0]: %f\n  theta[1]: %f\n  theta[2]: %f\n  theta[3]: %f\n", kEdgeFile, __LINE__,
           w->theta[0], w->theta[1], w->theta[2], w->theta[3]);
  EDGE_LOG("\n  [%s:%d]  \n  slope[0]: %f\n  slope[1]: %f\n  slope[2]: %f\n  slope[3]: %f\n", kEdgeFile, __LINE__,
           w->slope[0], w->slope[1], w->slope[2], w->slope[3]);
  EDGE_LOG("\n  [%s:%d]  \n  error[0]: %f\n  error[1]: %f\n  error[2]: %f\n  error[3]: %f\n", kEdgeFile, __LINE__,
           w->error[0], w->error[1], w->error[2], w->error[3]);
}

/* ---- the whole measurement ---- */

int MCDDetectEdgePartition(const unsigned char* label_image, unsigned long label_width, unsigned long label_height,
                           int* max_x, int* max_y, int* min_x, int* min_y, int serial_num, double ScaleRatio_X,
                           double ScaleRatio_Y, double left_margin, double top_margin, double right_margin,
                           double bottom_margin, const int* area_color, double* theta_final, double* point_x,
                           double* point_y, int* str_x, int* str_y, int* end_x, int* end_y, double* slope,
                           double* intercept, int option, uint16_t resolution_X, uint16_t resolution_Y,
                           const unsigned char* gray_image, int gray_width, int gray_height, long /*unused31*/,
                           uint8_t background_in, uint8_t tracer, int idCardMarking, int background_level,
                           int IsIDCard, const NIDATA* pNi, int Diff_gradient_upper, int Diff_gradient,
                           int whiteTracer) {
  /* every array is indexed by serial_num, the label image and the gray page
   * are read: without them there is nothing to measure */
  if (label_image == nullptr || max_x == nullptr || max_y == nullptr || min_x == nullptr || min_y == nullptr ||
      area_color == nullptr || theta_final == nullptr || point_x == nullptr || point_y == nullptr ||
      str_x == nullptr || str_y == nullptr || end_x == nullptr || end_y == nullptr || slope == nullptr ||
      intercept == nullptr || gray_image == nullptr || pNi == nullptr || serial_num < 0 || gray_width < 2 ||
      gray_height < 2 || label_width == 0 || label_height == 0 || label_width > (1ul << 20) ||
      label_height > (1ul << 20))
    return -1;

  // Lives only for this call. The caller's arrays are held by pointer, so the stages write their
  // results straight into them at serial_num, which must be within their length; only a negative
  // value is rejected above.
  MCDEdgeWork w;
  DebugGetTickMs(&w.startMs);
  EDGE_LOG("\n  =>In %s <MCDDetect> \n  [%s:%d]  \n", "MCDDetectEdgePartition", kEdgeFile, __LINE__);
  EDGE_LOG("\n  [%s:%d]  \n  (serial_num) : %d\n", kEdgeFile, __LINE__, serial_num);
  EDGE_LOG("\n[%s]\n", "DetectEdge in");

  w.label_image = label_image;
  w.label_width = label_width;
  w.label_height = label_height;
  w.max_x = max_x, w.max_y = max_y, w.min_x = min_x, w.min_y = min_y;
  w.serial_num = serial_num;
  w.ScaleRatio_X = ScaleRatio_X, w.ScaleRatio_Y = ScaleRatio_Y;
  w.left_margin = left_margin, w.top_margin = top_margin;
  w.right_margin = right_margin, w.bottom_margin = bottom_margin;
  w.area_color = area_color;
  w.theta_final = theta_final;
  w.point_x = point_x, w.point_y = point_y;
  w.str_x = str_x, w.str_y = str_y, w.end_x = end_x, w.end_y = end_y;
  w.out_slope = slope, w.out_intercept = intercept;
  w.option = option;
  w.resolution_X = resolution_X, w.resolution_Y = resolution_Y;
  w.gray_image = gray_image, w.gray_width = gray_width, w.gray_height = gray_height;
  w.background_in = background_in;
  w.tracer = tracer;
  w.idCardMarking = idCardMarking;
  w.background_level = background_level;
  w.IsIDCard = IsIDCard;
  w.BackgroundColor = pNi->InImage.BackgroundColor;
  w.Diff_gradient_upper = Diff_gradient_upper, w.Diff_gradient = Diff_gradient;
  w.whiteTracer = whiteTracer;
  // Needs the box arrays, serial_num, resolution, BackgroundColor and background_level filled in,
  // so it comes after the assignments.
  MCDEdgeInit(&w);

  if (MCDEdgeExtremePoints(&w) != 0) {
    EDGE_LOG("\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", "MCDDetectEdgePartition", kEdgeFile, __LINE__);
    EdgeTimeLine(w.startMs, __LINE__);
    return -1;
  }
  // The order matters: the fit reads the extreme points in label coordinates, the next stage
  // replaces them with page coordinates, and the angles are computed from the fitted slopes.
  MCDEdgeFitSides(&w);
  MCDEdgeRawPoints(&w);
  MCDEdgeSideAngles(&w);
  MCDEdgeFinalLines(&w);
  // A nonzero result ends the measurement early but still returns 0, so the caller does not see it
  // as a failure; the sampling, angle refinement and final box stages are skipped.
  if (MCDEdgeCornersAndRange(&w) != 0) return 0;

  /* edge samples on the gray page and the re-measured skew */
  MCDEdgeSearchWindow(&w);
  // This block only feeds the log; gx and gy are not used by the stages that follow.
  if (w.resolution_X > 100) {
    const int gx = (w.SrcEndX - w.SrcStrX + 1) / 100 + 1, gy = (w.SrcEndY - w.SrcStrY + 1) / 100 + 1;
    EDGE_LOG("\n  [%s:%d]  \n  SrcStrX=%d\n  SrcStrY=%d\n SrcEndX=%d\n SrcEndY=%d\n", kEdgeFile, __LINE__, w.SrcStrX,
             w.SrcStrY, w.SrcEndX, w.SrcEndY);
    EDGE_LOG("\n  [%s:%d]  \n  GapX=%d\n  GapY=%d\n SrcEndX_diff=%d\n SrcEndY_diff=%d\n", kEdgeFile, __LINE__, gx, gy,
             std::abs(w.SrcEndX - 15 * gx), std::abs(w.SrcEndY - 15 * gy));
  }
  EDGE_LOG("\n[%s]\n", "DetectEdge in (L15472)");
  MCDEdgeSamples(&w);
  MCDEdgeRefineAngle(&w);
  // Runs only for background colour 0 and when IsIDCard is not 1, after the angle refinement and
  // before the final box.
  if (w.BackgroundColor == 0 && w.IsIDCard != 1) MCDEdgeOutlierRescue(&w);
  EDGE_LOG("\n  [%s:%d]  \n  -angle=%f\n  ", kEdgeFile, __LINE__, -w.rho);
  EDGE_LOG("\n  [%s:%d]  \n  OriStrX=%d\n  ", kEdgeFile, __LINE__, w.OriStrX);
  EDGE_LOG("\n  [%s:%d]  \n  OriStrY=%d\n  ", kEdgeFile, __LINE__, w.OriStrY);
  EDGE_LOG("\n  [%s:%d]  \n  OriEndX=%d\n  ", kEdgeFile, __LINE__, w.OriEndX);
  EDGE_LOG("\n  [%s:%d]  \n  OriEndY=%d\n  ", kEdgeFile, __LINE__, w.OriEndY);
  EDGE_LOG("\n[%s]\n", "DetectEdge in (L16050)");
  MCDEdgeFinalBox(&w);

  EdgeTimeLine(w.startMs, __LINE__);
  EDGE_LOG("\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", "MCDDetectEdgePartition", kEdgeFile, __LINE__);
  EDGE_LOG("\n[%s]\n", "DetectEdge out");
  return 0;
}
