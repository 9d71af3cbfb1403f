/*
 * bookscandewarp.cpp - book-scan dewarping
 *
 *   BSCDewarpStage, BSCGetPageAngle, BSCGetPageGrids, BSCDewarpPages,
 *   BSCRemapPage, BSCDrawPageGrid, BSCQuadraticCurveTable,
 *   BSCBuildCurvedPageGrid
 *
 * The two pages are separated at the binding line. Each page's skew comes
 * from projection profiles of the contour points of its text, away from
 * the curved paper near the binding; in its deskewed frame the page is a
 * trapezoid from its outer edge to the binding, and both pages are made to
 * span the same stretch of binding. A 17 x 17 lattice per page maps the
 * trapezoid onto an upright rectangle, and the pages are laid out side by
 * side (stacked for a binding across the page) with 7-bit bilinear
 * sampling.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "corrections/bookscan.h"
#include "corrections/bookscanint.h"
#include "frame/log.h"
#include "frame/memory.h"


namespace {

using namespace bsc;

// 10-bit fixed-point rotation: Set truncates cosine and sine times 1024, and X and Y drop the ten
// bits with a flooring shift. Call Set first, since the fields start undefined. At 90 degrees rc
// is 0 and rs 1024, so (10, 0) goes to (0, 10). Rotating there and back can be off by a pixel or
// so.
struct Rotation {
  int64_t rc, rs;
  void Set(double degrees) {
    const double r = degrees * M_PI / 180;
    rc = static_cast<int64_t>(std::cos(r) * 1024);
    rs = static_cast<int64_t>(std::sin(r) * 1024);
  }
  int64_t X(int64_t x, int64_t y) const { return (x * rc - y * rs) >> 10; }
  int64_t Y(int64_t x, int64_t y) const { return (y * rc + x * rs) >> 10; }
};

// In grids from BSCGetPageGrids, i runs left to right and j top to bottom of the upright page,
// whichever way the binding lies.
inline const BSCGridPoint& Node(const BSCPageGrid& g, int i, int j) { return g.node[i * 17 + j]; }

// Subtracts in double, so extreme coordinates can't overflow int32; the length is truncated to
// whole pixels.
inline int64_t Distance(const BSCGridPoint& p, const BSCGridPoint& q) {
  const double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
  return static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

// Finds each page's skew by brute force: at every candidate angle the page's contour points are
// projected onto both rotated axes, and the angle with the tallest peaks wins, because straight
// rows of text then pile up in few bins. Missing input gives 0 with both angles 0; a failed
// profile allocation gives -4001.
int BSCGetPageAngle(int w, int h, const imgLine* line, const SCContourSet* contours, int32_t angles[2]) {
  angles[0] = angles[1] = 0;
  if (line == nullptr || contours == nullptr || w <= 0 || h <= 0) return 0;
  const int64_t a = line->a, b = line->b, c = line->c;
  // The line equation isn't normalised, so the distance limit of (w + h) / 8 pixels is multiplied
  // by the length of (a, b) instead of dividing every test value. For an 800 x 1000 work image the
  // limit is 225 pixels.
  const int64_t L = static_cast<int64_t>(std::floor(static_cast<double>(w + h) *
                                                    std::sqrt(static_cast<double>(a * a + b * b)) * 0.125));
  // Makes D * (a x + b y + c) positive on the origin's side of the line, where the value is just
  // c. Page 0 is therefore the side holding the top left corner, whatever sign the line came with.
  const int64_t D = c > 0 ? 1 : -1;
  /* Counted contours, by page. */
  std::vector<const SCContour*> pages[2];
  for (int64_t k = 0; k < contours->outerCount; ++k) {
    const SCContour& s = contours->outer[k];
    // Drops contours reaching into the outer 1/64 of the image, where scan borders would pull on
    // the angle. With w = 640, xmin must be at least 10 and xmax at most 630.
    if (s.xmin < (w >> 6) || s.xmax > ((63LL * w) >> 6) || s.ymin < (h >> 6) || s.ymax > ((63LL * h) >> 6)) continue;
    const int64_t xs[4] = {s.xmin, s.xmax, s.xmin, s.xmax}, ys[4] = {s.ymin, s.ymin, s.ymax, s.ymax};
    bool far = true;
    // All four corners of the bounding box must keep the distance; one corner in the curved zone
    // near the binding rules the contour out.
    for (int q = 0; q < 4 && far; ++q) {
      const int64_t v = a * xs[q] + b * ys[q] + c;
      far = (v < 0 ? -v : v) >= L;
    }
    if (!far) continue;
    pages[D * (a * s.cx + b * s.cy + c) > 0 ? 0 : 1].push_back(&s);
  }
  // M exceeds the image diagonal, so a rotated coordinate lies within -M to M - 1 and M plus that
  // coordinate is a valid index into 2 * M bins. The 8 * M entries hold an x and a y profile for
  // each of the two pages.
  const int64_t M = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h))) + 1;
  std::vector<int32_t> profiles;
  try {
    profiles.assign(static_cast<size_t>(8 * M), 0);
  } catch (...) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  int64_t best[2] = {0, 0};
  // Ninety one-degree steps are enough: a further quarter turn just swaps the roles of the two
  // profiles, so +45 would repeat -45.
  for (int t = -45; t <= 44; ++t) {
    int64_t rc, rs;
    if (t == -45) {
      rc = static_cast<int64_t>(0.7071067811865476 * 1024);
      rs = static_cast<int64_t>(-0.7071067811865475 * 1024);
    } else {
      rc = static_cast<int64_t>(std::cos(t * M_PI / 180) * 1024);
      rs = static_cast<int64_t>(std::sin(t * M_PI / 180) * 1024);
    }
    for (int p = 0; p < 2; ++p) {
      int32_t* px = profiles.data() + static_cast<size_t>(p) * 4 * M;
      int32_t* py = px + 2 * M;
      // Clears both profiles of this page at once, as py follows px directly.
      std::fill(px, px + 4 * M, 0);
      for (const SCContour* s : pages[p])
        for (int64_t k = 0; k < s->count; ++k) {
          const int64_t x = s->points[k].x, y = s->points[k].y;
          ++px[M + ((x * rc - y * rs) >> 10)];
          ++py[M + ((x * rs + y * rc) >> 10)];
        }
      // Summing both peaks lets text lines count whether they run along the rotated x or y axis.
      const int64_t score = *std::max_element(px, px + 2 * M) + *std::max_element(py, py + 2 * M);
      // The strict comparison keeps the lowest angle on a tie, and leaves a page without points at
      // 0 degrees because its score never exceeds 0.
      if (score > best[p]) {
        best[p] = score;
        angles[p] = t;
      }
    }
  }
  return 0;
}

// Works in a frame per page in which x grows from the outer edge to the binding and y runs along
// the binding, so one set of formulas serves both pages and both binding directions. It measures
// the page there, aligns the two pages at the binding, builds the lattice and rotates its nodes
// back to work-image coordinates. The pointers are used unchecked.
int BSCGetPageGrids(int w, int h, const uint8_t* edgeMask, const SCContourSet* contours, const imgLine* line,
                    const int32_t angles[2], BSCPageGrid grids[2], int32_t widths[2], int32_t heights[2]) {
  const int64_t a = line->a, b = line->b, c = line->c;
  // The steep flag picks the coefficient to divide by: a for an upright binding, b for one across
  // the page. The two points in e are where the line meets opposite image borders.
  const bool vertical = line->steep != 0;
  int64_t e[2][2];
  if (!vertical) {
    e[0][0] = 0, e[0][1] = Div(-c, b);
    e[1][0] = w - 1, e[1][1] = Div(-a * (w - 1) - c, b);
  } else {
    e[0][0] = Div(-c, a), e[0][1] = 0;
    e[1][0] = Div(-b * (h - 1) - c, a), e[1][1] = h - 1;
  }
  Rotation rot[2], inv[2];
  int64_t ap[2], bp[2], cp[2];
  int64_t x0[2], y0[2], y1[2];
  for (int p = 0; p < 2; ++p) {
    // Turns each page so that its binding side faces larger x. For an unskewed upright binding,
    // page 0 stays as it is and page 1 is turned by 180 degrees; across the page the turns are -90
    // and +90. The two frames thus differ by half a turn, apart from skew, and their y axes run in
    // opposite directions.
    const double m = vertical ? (p == 0 ? angles[0] : angles[1] + 180.0) : (p == 0 ? angles[0] - 90.0 : angles[1] + 90.0);
    rot[p].Set(m);
    inv[p].Set(-m);
    imgLine l;
    imgLineThroughPoints(static_cast<int32_t>(rot[p].X(e[0][0], e[0][1])), static_cast<int32_t>(rot[p].Y(e[0][0], e[0][1])),
                         static_cast<int32_t>(rot[p].X(e[1][0], e[1][1])), static_cast<int32_t>(rot[p].Y(e[1][0], e[1][1])), &l);
    ap[p] = l.a, bp[p] = l.b, cp[p] = l.c;
    // Starts the extents beyond any rotated coordinate, so the first point replaces them. If y1 is
    // still below y0 after the loop, the page received no point.
    x0[p] = y0[p] = w + h;
    y1[p] = -(static_cast<int64_t>(w) + h);
  }
  // Solves the rotated binding line for x at a given frame y.
  auto bindingX = [&](int p, int64_t y) { return Div(-bp[p] * y - cp[p], ap[p]); };
  /* Page extents in their frames. */
  for (int64_t k = 0; k < contours->outerCount; ++k) {
    const SCContour& s = contours->outer[k];
    const int64_t xs[4] = {s.xmin, s.xmax, s.xmin, s.xmax}, ys[4] = {s.ymin, s.ymin, s.ymax, s.ymax};
    for (int p = 0; p < 2; ++p) {
      bool belongs = false;
      // Bit 0 of the mask equals the page number. One box corner on the page is enough to look at
      // the contour, and each point is then tested by itself, so a contour crossing the binding
      // contributes to both pages.
      for (int q = 0; q < 4 && !belongs; ++q) belongs = (edgeMask[ys[q] * w + xs[q]] & 1) == p;
      if (!belongs) continue;
      for (int64_t i = 0; i < s.count; ++i) {
        const int64_t x = s.points[i].x, y = s.points[i].y;
        if ((edgeMask[y * w + x] & 1) != p) continue;
        const int64_t fx = rot[p].X(x, y), fy = rot[p].Y(x, y);
        x0[p] = std::min(x0[p], fx);
        y0[p] = std::min(y0[p], fy);
        y1[p] = std::max(y1[p], fy);
      }
    }
  }
  for (int p = 0; p < 2; ++p)
    if (y1[p] < y0[p]) return -4002; /* no contour point on this page */

  /* Both pages span the same stretch of binding. ends[p][0] is the end at
   * y0, ends[p][1] at y1, in the work image. */
  int64_t ends[2][2][2];
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 2; ++k) {
      // Takes the binding point level with each end of the page and rotates it back, as ends of
      // different pages can be compared only in the shared image coordinates.
      const int64_t Y = k == 0 ? y0[p] : y1[p], X = bindingX(p, Y);
      ends[p][k][0] = inv[p].X(X, Y);
      ends[p][k][1] = inv[p].Y(X, Y);
    }
  /* End A: page 0's first, page 1's second (right or upper end); end B the
   * other. The point further out wins, page 1's on a tie. */
  auto further = [&](const int64_t* p0, const int64_t* p1, bool endA) -> const int64_t* {
    // Further out means larger x for the right end and smaller x for the left; for an upright
    // binding it means smaller y at the top and larger y at the bottom.
    if (!vertical) {
      if (endA) return p0[0] > p1[0] ? p0 : p1;
      return p0[0] < p1[0] ? p0 : p1;
    }
    if (endA) return p0[1] < p1[1] ? p0 : p1;
    return p0[1] > p1[1] ? p0 : p1;
  };
  const int64_t* A = further(ends[0][0], ends[1][1], true);
  const int64_t* B = further(ends[0][1], ends[1][0], false);
  // Both pages take their y range from the same two points. End A sets y0 on page 0 but y1 on page
  // 1, because the frames run in opposite directions along the binding.
  y0[0] = rot[0].Y(A[0], A[1]);
  y1[1] = rot[1].Y(A[0], A[1]);
  y1[0] = rot[0].Y(B[0], B[1]);
  y0[1] = rot[1].Y(B[0], B[1]);

  for (int p = 0; p < 2; ++p) {
    // Must follow the new y range. dx1 and dx2 are the distances from outer edge to binding at the
    // two ends, the parallel sides of the trapezoid. With dx1 = 300, dx2 = 340 and dy = 500 the
    // upright page is 341 across and 501 along the binding; the + 1 counts both end pixels.
    const int64_t dx1 = bindingX(p, y0[p]) - x0[p], dx2 = bindingX(p, y1[p]) - x0[p], dy = y1[p] - y0[p];
    const int64_t across = std::max(dx1, dx2) + 1, along = dy + 1;
    if (across <= 0 || along <= 0 || across > INT32_MAX || along > INT32_MAX) return -4002;
    widths[p] = static_cast<int32_t>(vertical ? across : along);
    heights[p] = static_cast<int32_t>(vertical ? along : across);
    int64_t fx[17][17], fy[17][17];
    for (int i = 0; i <= 16; ++i) {
      // Here i goes from outer edge to binding and j along the binding. With dx1 = 320, dx2 = 400
      // and dy = 800, node (8, 4) has tx = 160 and bx = 200, giving (12 * 160 + 4 * 200) >> 4 =
      // 170 across and 200 along.
      const int64_t tx = (i * dx1) >> 4, bx = (i * dx2) >> 4;
      for (int j = 0; j <= 16; ++j) {
        if (j == 0) {
          fx[i][j] = tx, fy[i][j] = 0;
        } else if (j == 16) {
          fx[i][j] = bx, fy[i][j] = dy;
        } else {
          fx[i][j] = ((16 - j) * tx + j * bx) >> 4;
          fy[i][j] = (j * dy) >> 4;
        }
      }
    }
    for (int i = 0; i <= 16; ++i)
      for (int j = 0; j <= 16; ++j) {
        int fi, fj;
        // Undoes the frame turns in the indices, so that (0, 0) is the top left node of the output
        // page. On page 1 of an upright binding, for example, i = 0 picks frame column 16, the
        // binding.
        if (vertical) {
          fi = p == 0 ? i : 16 - i;
          fj = p == 0 ? j : 16 - j;
        } else {
          fi = p == 0 ? j : 16 - j;
          fj = p == 0 ? 16 - i : i;
        }
        const int64_t X = x0[p] + fx[fi][fj], Y = y0[p] + fy[fi][fj];
        grids[p].node[i * 17 + j] = BSCGridPoint{static_cast<int32_t>(inv[p].X(X, Y)), static_cast<int32_t>(inv[p].Y(X, Y))};
      }
  }
  return 0;
}

// Fills one page of the output by walking its 16 x 16 cells and interpolating a source position
// for each pixel from the cell's four nodes. Positions falling outside the output are skipped.
void BSCRemapPage(const uint8_t* image, int W, int H, int imageMode, int pageWidth, int pageHeight, int xOffset,
                  int yOffset, const BSCPageGrid* grid, int outputWidth, int outputHeight, int outputMode,
                  uint8_t* output) {
  if (image == nullptr || grid == nullptr || output == nullptr || pageWidth <= 0 || pageHeight <= 0) return;
  if (imageMode == 2 && outputMode != 2) return; /* a gray page gives only gray */
  const int ib = BytesPerPixel(imageMode), ob = BytesPerPixel(outputMode);
  // XRGB keeps its unused byte first, so its colour channels start one byte later.
  const int io = imageMode == 16 ? 1 : 0, oo = outputMode == 16 ? 1 : 0;
  const int channels = imageMode == 2 ? 1 : 3;
#pragma omp parallel for collapse(2) schedule(dynamic)
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      // A cell ends where the next begins, so threads write disjoint pixels and need no lock. A
      // page 100 wide is cut at 0, 6, 12 and so on, the last cell running from 93 to 100.
      const int64_t xa = xOffset + ((static_cast<int64_t>(i) * pageWidth) >> 4);
      const int64_t xb = xOffset + ((static_cast<int64_t>(i + 1) * pageWidth) >> 4);
      const int64_t ya = yOffset + ((static_cast<int64_t>(j) * pageHeight) >> 4);
      const int64_t yb = yOffset + ((static_cast<int64_t>(j + 1) * pageHeight) >> 4);
      const int64_t cw = xb - xa, ch = yb - ya;
      // Pages under 16 pixels in a direction have empty cells.
      if (cw <= 0 || ch <= 0) continue;
      const BSCGridPoint &n00 = Node(*grid, i, j), &n01 = Node(*grid, i, j + 1);
      const BSCGridPoint &n10 = Node(*grid, i + 1, j), &n11 = Node(*grid, i + 1, j + 1);
      for (int64_t t = 0; t < ch; ++t) {
        const int64_t y = ya + t;
        if (y < 0 || y >= outputHeight) continue;
        double lx, ly, rx, ry;
        // A single row or column sits on the first node, as the general formula would divide by
        // zero.
        if (ch == 1) {
          lx = n00.x, ly = n00.y, rx = n10.x, ry = n10.y;
        } else {
          // Interpolates down the left and right sides of the cell; the inner loop then goes from
          // one side to the other. The last row falls on the lower nodes.
          const double d = static_cast<double>(ch - 1), u0 = static_cast<double>(ch - 1 - t), u1 = static_cast<double>(t);
          lx = (u0 * n00.x + u1 * n01.x) / d, ly = (u0 * n00.y + u1 * n01.y) / d;
          rx = (u0 * n10.x + u1 * n11.x) / d, ry = (u0 * n10.y + u1 * n11.y) / d;
        }
        uint8_t* row = output + y * static_cast<int64_t>(outputWidth) * ob;
        for (int64_t k = 0; k < cw; ++k) {
          const int64_t x = xa + k;
          if (x < 0 || x >= outputWidth) continue;
          int64_t sx, sy;
          if (cw == 1) {
            sx = static_cast<int64_t>(lx * 128), sy = static_cast<int64_t>(ly * 128);
          } else {
            const double d = static_cast<double>(cw - 1), v0 = static_cast<double>(cw - 1 - k), v1 = static_cast<double>(k);
            sx = static_cast<int64_t>((v0 * lx + v1 * rx) * 128 / d);
            sy = static_cast<int64_t>((v0 * ly + v1 * ry) * 128 / d);
          }
          // Splits the position into whole pixel and 7-bit fraction: 1300 is pixel 10 plus 20/128.
          // The shift floors, so -5 becomes pixel -1 with fraction 123 and the fraction stays
          // within 0 to 127.
          const int64_t cx = sx >> 7, fx = sx & 127, cy = sy >> 7, fy = sy & 127;
          int64_t wc0 = 0, wc1 = 0, wr0 = 0, wr1 = 0;
          const bool c0in = cx >= 0 && cx < W, c1in = cx + 1 >= 0 && cx + 1 < W;
          const bool r0in = cy >= 0 && cy < H, r1in = cy + 1 >= 0 && cy + 1 < H;
          // With one neighbour outside the image, the other takes the full weight of 128, which
          // repeats the border pixel. With both outside the weights stay 0 and the result is
          // black. Rows follow the same rule.
          if (c0in && c1in) wc0 = 128 - fx, wc1 = fx;
          else if (c1in) wc1 = 128;
          else if (c0in) wc0 = 128;
          if (r0in && r1in) wr0 = 128 - fy, wr1 = fy;
          else if (r1in) wr1 = 128;
          else if (r0in) wr0 = 128;
          int v[3] = {0, 0, 0};
          for (int q = 0; q < channels; ++q) {
            // The zero-weight test comes before the read and keeps neighbours outside the image
            // from being accessed.
            auto px = [&](int64_t r, int64_t cc, int64_t wr, int64_t wcc) -> int64_t {
              return wr == 0 || wcc == 0 ? 0 : image[(r * W + cc) * ib + io + q];
            };
            const int64_t top = px(cy, cx, wr0, wc0) * wc0 + px(cy, cx + 1, wr0, wc1) * wc1;
            const int64_t bottom = px(cy + 1, cx, wr1, wc0) * wc0 + px(cy + 1, cx + 1, wr1, wc1) * wc1;
            // Column and row weights each sum to 128, so the products sum to 1 << 14 and the shift
            // restores the 0 to 255 range.
            v[q] = static_cast<int>((top * wr0 + bottom * wr1) >> 14);
          }
          uint8_t* o = row + x * ob;
          if (outputMode == 2) {
            // The gray weights 10, 19 and 3 sum to 32: (100, 200, 50) gives 4950 >> 5 = 154.
            o[0] = static_cast<uint8_t>(channels == 1 ? v[0] : (10 * v[0] + 19 * v[1] + 3 * v[2]) >> 5);
          } else {
            for (int q = 0; q < 3; ++q) o[oo + q] = static_cast<uint8_t>(v[q]);
          }
        }
      }
    }
}

// Keeps the pages in register at the binding: the gap between their corners there becomes an
// offset of one page along the binding. Width and height are reported before the allocation, so
// they are already set when -4001 is returned.
int BSCDewarpPages(const uint8_t* image, int W, int H, int imageMode, uint8_t vertical, const BSCPageGrid grids[2],
                   const int32_t widths[2], const int32_t heights[2], int outputMode, uint8_t** pDes, int* outWidth,
                   int* outHeight) {
  const BSCPageGrid &g0 = grids[0], &g1 = grids[1];
  int64_t s;
  if (vertical) {
    // Measures the offset at the end where page 0's outline is longer. The sign is positive when
    // page 1's corner lies further down, or further right for a binding across the page.
    const bool topLonger = Distance(Node(g0, 0, 0), Node(g0, 16, 0)) > Distance(Node(g0, 0, 16), Node(g0, 16, 16));
    const BSCGridPoint& p = topLonger ? Node(g0, 16, 0) : Node(g0, 16, 16);
    const BSCGridPoint& q = topLonger ? Node(g1, 0, 0) : Node(g1, 0, 16);
    s = Distance(p, q);
    if (q.y < p.y) s = -s;
  } else {
    const bool leftLonger = Distance(Node(g0, 0, 0), Node(g0, 0, 16)) > Distance(Node(g0, 16, 0), Node(g0, 16, 16));
    const BSCGridPoint& p = leftLonger ? Node(g0, 0, 16) : Node(g0, 16, 16);
    const BSCGridPoint& q = leftLonger ? Node(g1, 0, 0) : Node(g1, 16, 0);
    s = Distance(p, q);
    if (q.x < p.x) s = -s;
  }
  // One of the two shifts is 0, so neither page gets a negative origin. With s = -12 and two pages
  // 500 high, page 0 starts at row 12, page 1 at row 0, and the output is 512 high.
  const int64_t sm = std::max<int64_t>(-s, 0), sp = std::max<int64_t>(s, 0);
  int64_t width, height, x[2], y[2];
  if (vertical) {
    width = static_cast<int64_t>(widths[0]) + widths[1];
    height = std::max(heights[0] + sm, heights[1] + sp);
    x[0] = 0, y[0] = sm, x[1] = widths[0], y[1] = sp;
  } else {
    width = std::max(widths[0] + sm, widths[1] + sp);
    height = static_cast<int64_t>(heights[0]) + heights[1];
    x[0] = sm, y[0] = 0, x[1] = sp, y[1] = heights[0];
  }
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return -4002;
  *outWidth = static_cast<int>(width);
  *outHeight = static_cast<int>(height);
  /* A block the caller holds is kept or grown; never the page itself. */
  void* previous = *pDes == image ? nullptr : *pDes;
  uint8_t* out = static_cast<uint8_t*>(
      AllocateMemory(previous, static_cast<uint64_t>(width) * height * BytesPerPixel(outputMode), OV_ALLOC_ZEROFILL));
  if (out == nullptr) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  *pDes = out;
  for (int p = 0; p < 2; ++p)
    BSCRemapPage(image, W, H, imageMode, widths[p], heights[p], static_cast<int>(x[p]), static_cast<int>(y[p]),
                 &grids[p], static_cast<int>(width), static_cast<int>(height), outputMode, out);
  return 0;
}

// Runs the dewarping steps in order: trace contours on the edge mask, get the angles, build the
// grids at work size, scale them to the page image and remap. The contour set is owned here and
// released on each path after its creation succeeds.
int BSCDewarpStage(int w, int h, const uint8_t* edgeMask, const imgLine* line, int scale, const uint8_t* page,
                   int W, int H, int pageMode, int desColorMode, uint8_t** pDes, int* outWidth, int* outHeight) {
  if (edgeMask == nullptr || line == nullptr || page == nullptr || pDes == nullptr || w <= 0 || h <= 0) return -4003;
  // Rejected up front, because BSCRemapPage would return without drawing anything for this pair.
  if (pageMode == 2 && desColorMode != 2) return -4003;
  const int64_t n = static_cast<int64_t>(w) * h;
  OvBuffer<uint8_t> edges = OvAlloc<uint8_t>(static_cast<uint64_t>(n), false);
  if (!edges) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // The tracer gets the edge bits alone, since the side bit would make every pixel beyond the line
  // nonzero. edgeMask keeps that bit for BSCGetPageGrids.
  for (int64_t i = 0; i < n; ++i) edges.get()[i] = edgeMask[i] & 128;
  SCContourSet set{};
  if (SCCreateContourSet(&set, n, 1024, 1024) != 0) return -4001;
  const int64_t traced = SCTraceContours(edges.get(), w, h, 1, &set);
  if (traced != 0) {
    SCFreeContourSet(&set);
    return static_cast<int>(traced);
  }
  int32_t angles[2] = {0, 0};
  // A failed angle search isn't fatal: the pages are treated as straight.
  if (BSCGetPageAngle(w, h, line, &set, angles) != 0) {
    BSC_LOG(kLogWarning, "Warnning! Can not get page angle.\n");
    angles[0] = angles[1] = 0;
  }
  BSCPageGrid grids[2];
  int32_t widths[2], heights[2];
  const int r = BSCGetPageGrids(w, h, edgeMask, &set, line, angles, grids, widths, heights);
  // The grids hold plain coordinates, so the contours can go before the result is checked.
  SCFreeContourSet(&set);
  if (r != 0) return r;
  // 1024 stands for a factor of 1. With scale 3072 a width of 341 becomes 1023. Sizes and nodes
  // must be scaled together, as both describe the same page.
  if (scale != 0) {
    for (int p = 0; p < 2; ++p) {
      widths[p] = static_cast<int32_t>((static_cast<int64_t>(scale) * widths[p]) >> 10);
      heights[p] = static_cast<int32_t>((static_cast<int64_t>(scale) * heights[p]) >> 10);
      for (BSCGridPoint& q : grids[p].node) {
        q.x = static_cast<int32_t>((static_cast<int64_t>(scale) * q.x) >> 10);
        q.y = static_cast<int32_t>((static_cast<int64_t>(scale) * q.y) >> 10);
      }
    }
  }
  return BSCDewarpPages(page, W, H, pageMode, line->steep, grids, widths, heights, desColorMode, pDes, outWidth,
                        outHeight);
}

// Draws the lattice into packed 3-byte pixels, clipping each point to the image.
void BSCDrawPageGrid(uint8_t* rgb, int width, int height, const BSCPageGrid* grid, uint8_t b0, uint8_t b1,
                     uint8_t b2) {
  if (rgb == nullptr || grid == nullptr || width <= 0 || height <= 0) return;
  auto segment = [&](const BSCGridPoint& p, const BSCGridPoint& q) {
    const int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
    // One step per pixel of the longer axis leaves no gaps: from (0, 0) to (8, 3) there are 8
    // steps, and step 4 lands on (4, 1). Coinciding nodes give 0 steps and a single point.
    const int64_t steps = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    for (int64_t k = 0; k <= steps; ++k) {
      const int64_t x = p.x + (steps ? k * dx / steps : 0), y = p.y + (steps ? k * dy / steps : 0);
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      uint8_t* o = rgb + (y * width + x) * 3;
      o[0] = b0, o[1] = b1, o[2] = b2;
    }
  };
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 16; ++j) {
      // Each node draws just its links to the next i and next j, so no segment is drawn twice.
      if (i < 16) segment(Node(*grid, i, j), Node(*grid, i + 1, j));
      if (j < 16) segment(Node(*grid, i, j), Node(*grid, i, j + 1));
    }
}

// Tabulates y for each x from 0 to x2: flat at y0 up to x0, then a quadratic Bezier curve with
// (x1, y1) as control point, sampled at 32 steps and joined linearly.
void BSCQuadraticCurveTable(int x0, int y0, int x1, int y1, int x2, int y2, int32_t* table) {
  if (table == nullptr || x0 < 0 || x2 < x0) return;
  for (int x = 0; x <= x0; ++x) table[x] = y0;
  int64_t lastX = x0, lastY = y0;
  for (int k = 1; k <= 32; ++k) {
    // Repeated linear interpolation in integers. For x0 = 0, x1 = 16, x2 = 64 and k = 16, ax is 8,
    // bx is 40 and px is 24. At k = 32 the sample is exactly (x2, y2).
    const int64_t ax = ((32 - k) * x0 + k * x1) >> 5, ay = ((32 - k) * y0 + k * y1) >> 5;
    const int64_t bx = ((32 - k) * x1 + k * x2) >> 5, by = ((32 - k) * y1 + k * y2) >> 5;
    const int64_t px = ((32 - k) * ax + k * bx) >> 5, py = ((32 - k) * ay + k * by) >> 5;
    // Samples stepping back or past x2 are dropped, which keeps the table index in range. A sample
    // with px equal to lastX just overwrites that entry; the loop below is then empty and its
    // division by zero isn't reached.
    if (px < lastX || px > x2) continue;
    for (int64_t x = lastX + 1; x < px; ++x)
      table[x] = static_cast<int32_t>(lastY + (py - lastY) * (x - lastX) / (px - lastX));
    table[px] = static_cast<int32_t>(py);
    lastX = px, lastY = py;
  }
  for (int64_t x = lastX + 1; x <= x2; ++x) table[x] = static_cast<int32_t>(lastY);
}

// Places 17 nodes on the top edge and 17 on the bottom edge, then joins each pair by a straight
// column of evenly spaced nodes.
void BSCBuildCurvedPageGrid(int topBendX, int topBendY, int topEndX, int topEndY, int bottomBendX, int bottomBendY,
                            int bottomEndX, int bottomEndY, int outerHeight, BSCPageGrid* grid) {
  if (grid == nullptr) return;
  struct Edge {
    double xb, yb, xe, ye, k;
    double Y(double x) const { return x <= xb ? yb : yb + k * (x - xb) * (x - xb) * (x - xb); }
  };
  auto make = [](int xb, int yb, int xe, int ye) {
    Edge e{double(xb), double(yb), double(xe), double(ye), 0};
    const double d = e.xe - e.xb;
    // Chooses k so that the cubic passes through the end point. Bend (100, 10) and end (200, 30)
    // give k = 0.00002 and y = 12.5 at x = 150. The slope is 0 at the bend, so the flat part joins
    // smoothly. Equal bend and end x give k = 0.
    e.k = d != 0 ? (e.ye - e.yb) / (d * d * d) : 0;
    return e;
  };
  const Edge edges[2] = {make(topBendX, topBendY, topEndX, topEndY),
                         make(bottomBendX, bottomBendY, bottomEndX, bottomEndY)};
  double nx[2][17];
  // The edge reaching further in x gets evenly spaced nodes; the top edge wins a tie.
  const int longer = edges[0].xe >= edges[1].xe ? 0 : 1, other = 1 - longer;
  for (int i = 0; i <= 16; ++i) nx[longer][i] = edges[longer].xe * i / 16;
  /* The other edge: nodes of the flat part evenly spaced, those of the
   * bent part placed from the binding end backwards so that each chord
   * (with the lift of the curve's height) matches the even spacing. */
  const Edge& e = edges[other];
  const double spacing = e.xe / 16;
  nx[other][16] = e.xe;
  for (int i = 15; i >= 0; --i) {
    const double next = nx[other][i + 1];
    // Once the following node is on the flat part, the even position is used if it lies to the
    // left of that node; otherwise the node goes one spacing back, so the order along the edge
    // holds.
    if (next <= e.xb) {
      nx[other][i] = e.xe * i / 16 < next ? e.xe * i / 16 : next - spacing;
      continue;
    }
    double lo = 0, hi = next;
    // Bisection for the x whose chord to the next node equals the spacing. A chord that is too
    // long moves the lower bound up, towards the next node. Height differences count 1985/1024
    // times, so nodes move closer together where the curve is steep.
    for (int it = 0; it < 40; ++it) {
      const double mid = (lo + hi) / 2;
      const double chord = (next - mid) + 1985.0 / 1024 * std::fabs(std::fabs(e.Y(next)) - std::fabs(e.Y(mid)));
      if (chord > spacing)
        lo = mid;
      else
        hi = mid;
    }
    nx[other][i] = std::max(0.0, (lo + hi) / 2);
  }
  // Overrides the computed first nodes, so the outer edge stands exactly at x = 0. Its y range is
  // likewise fixed below at 0 to outerHeight - 1, whatever the two curves give there.
  nx[0][0] = nx[1][0] = 0;
  for (int i = 0; i <= 16; ++i) {
    const double tx = nx[0][i], ty = edges[0].Y(tx), bx = nx[1][i];
    const double by = i == 0 ? outerHeight - 1 : edges[1].Y(bx);
    const double top = i == 0 ? 0 : ty;
    for (int j = 0; j <= 16; ++j) {
      const double x = tx + (bx - tx) * j / 16, y = top + (by - top) * j / 16;
      grid->node[i * 17 + j] = BSCGridPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
  }
}
