/*
 * cdcsrecognition.cpp - recognition of a carrier sheet by its printed band
 *
 *   cdcsCSRecognition_T1T2, cdcsCSRecognition_T5, cdcsCSRecognition_T6,
 *   cdcsCSRecognition_T3T4
 *
 * The band is read along lines that follow the skew: a column shift table
 * gives, for every sample column, the vertical offset of a line through a
 * reference column. The template recognisers sample two probe lines of
 * 0.125-inch cells into light/dark profiles and slide the stored two-line
 * templates over them, direct and mirrored; the projection recogniser looks
 * for one dark bar of known length.
 */
#include "carriersheet/cdcsrecognition.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"

namespace {

// Finds a carrier sheet's printed band in the reduced sample image and reports its type, its
// direction and the two ends of its top line. The template entries go through RunTemplate, which
// runs TemplatePass, publishes the result with WriteOutputs and may repeat with the second pass;
// cdcsCSRecognition_T3T4 measures a plain bar instead. They share the engine's CDCInfo: skew and
// borders are read from it, and a recognised band moves nBorderPos_T_Y, so a later call starts
// from the new top. On the rear of a duplex pair, the value already in *IsCarrierSheet can end a
// T1T2, T5 or T3T4 call early.
const char* const kUnit = "CDCSRecognition";

/* Cell templates: 1 light, -1 dark, 0 not compared. */
struct Template {
  // Cells compared from the start of each line. At 0.125 inch a cell, 68 cells span 8.5 inches and
  // 24 cells span 3 inches.
  int n;
  int a[68];
  int b[68];
};

// Cells start as dark and the lists then mark the exceptions. The zeros are applied after the
// ones, so a cell named in both lists ends up not compared.
Template MakeTemplate(int n, std::initializer_list<int> onesA, std::initializer_list<int> zerosA,
                      std::initializer_list<int> onesB, std::initializer_list<int> zerosB) {
  Template t;
  t.n = n;
  for (int i = 0; i < 68; ++i) t.a[i] = t.b[i] = -1;
  for (int i : onesA) t.a[i] = 1;
  for (int i : zerosA) t.a[i] = 0;
  for (int i : onesB) t.b[i] = 1;
  for (int i : zerosB) t.b[i] = 0;
  return t;
}

// The highest possible sum is the number of compared cells: 136 - 5 = 131 here, 136 - 12 = 124 for
// kT5 and 48 - 5 = 43 for kT6. The acceptance limits in TemplatePass are set against these
// numbers, so a change to a template needs a look at them too.
const Template kT12 = MakeTemplate(68, {6, 29, 52, 63, 64, 65, 66, 67}, {61, 62}, {61}, {60, 62, 63});
const Template kT5 = MakeTemplate(68, {6, 28, 50}, {0, 2, 10, 15, 65, 67}, {13, 14, 17, 18, 19}, {0, 6, 12, 16, 61, 67});
const Template kT6 = MakeTemplate(24, {5, 16, 17, 18, 20, 21, 22}, {15, 19, 23}, {16, 17, 18, 19, 20, 21, 22}, {15, 23});

// A cell that KeyScore weighs separately, because a plain sum over mostly dark cells would also be
// high for a band without its light marks.
struct Key {
  int pos;
  int lineB; /* 0: line A, 1: line B */
  int weight;
};
const Key kKeysT12[] = {{6, 0, 2}, {29, 0, 2}, {52, 0, 2}, {63, 0, 2}, {64, 0, 2}, {65, 0, 1}, {66, 0, 1}, {67, 0, 1}};
// The entry with position -1 is skipped by KeyScore but still counts in nKeys.
const Key kKeysT5[] = {{6, 0, 2}, {28, 0, 2}, {50, 0, 2}, {-1, 0, 2}, {14, 1, 2}, {17, 1, 1}, {18, 1, 1}, {19, 1, 1}};
const Key kKeysT6[] = {{5, 0, 2}, {17, 0, 2}, {20, 0, 1}, {21, 0, 1}, {22, 0, 2}};

/* What sets the three template recognisers apart. */
struct Kind {
  int type; /* 12, 5 or 6 */
  const char* name;
  const Template* tpl;
  const Key* keys;
  int nKeys;
  // Spare ints per profile beyond its cells. They have to hold the 12 in front and a template slid
  // past the last cell, so P must grow with n.
  int P;
  double edgeThr;   /* inches of edge marks along a row */
  double D;         /* depth of the band-level box */
  double L1, L2;    /* depths of the probe lines */
  int S1, S2, G;    /* candidate rules */
  int minBright, maxBright, maxTrans;
  double E0;        /* end of the band past the last cell */
};

const Kind kKindT12 = {12, "cdcsCSRecognition_T1T2", &kT12, kKeysT12, 8, 96, 2.0, 0.61, 0.345, 0.69, 7, 9, 6,
                       6, 27, 15, 0.093};
const Kind kKindT5 = {5, "cdcsCSRecognition_T5", &kT5, kKeysT5, 8, 96, 2.0, 0.392, 0.236, 0.472, 9, 11, 6,
                      6, 27, 15, 0.093};
const Kind kKindT6 = {6, "cdcsCSRecognition_T6", &kT6, kKeysT6, 5, 52, 1.4565, 0.471, 0.335, 0.551, 7, 9, 1,
                      6, 28, 12, -0.087};

/* The common start: skew, reference column, shift table, top of the band. */
struct Geometry {
  // s and c are the sine and cosine of the negated skew and m is their quotient, the rows a line
  // moves per column.
  double s, c, m;
  int xc;
  int yTop;
};

// Fixed point with 12 fraction bits: q is the slope times 4096, and 2048 rounds to the nearest
// row. A slope of 0.01 gives q = 41, and 200 columns from xc the shift is (8200 + 2048) >> 12 = 2.
void FillShift(int* shift, int width, int q, int xc) {
#pragma omp parallel for schedule(static) if (width >= 4096)
  for (int i = 0; i < width; ++i) shift[i] = (q * (i - xc) + 2048) >> 12;
}

// Turns the side's skew from degrees into a slope and moves the known top point along it to the
// reference column. With m = 0.02, a top point at column 150, row 40, and xc = 250, yTop is 40 +
// (int)(2 + 0.5) = 42.
Geometry StartGeometry(const CDCInfo* info, int side) {
  Geometry g;
  const double theta = side ? info->dAngleLastB : info->dAngleLastA;
  const double r = theta * 0.01745329;
  g.s = std::sin(-r);
  g.c = std::cos(r);
  g.m = g.s / g.c;
  g.xc = (info->nBorderPos_L_X + info->nBorderPos_R_X) >> 2;
  // The shift table is centred on xc, so a column outside the sample is replaced by the middle
  // one.
  if (g.xc < 0 || g.xc >= info->SampleWidth) g.xc = info->SampleWidth / 2;
  g.yTop = info->nBorderPos_T_Y + (int)(g.m * (g.xc - info->nBorderPos_T_X) + 0.5);
  return g;
}

// The loops index rows by stride and divide by the resolution, so these conditions must hold
// before StartGeometry's values are used.
bool SampleUsable(const CDCInfo* info) {
  return info->pSmpImageLum != nullptr && info->pEdgeOrigin != nullptr && info->SampleWidth > 0 &&
         info->SampleHeight > 0 && info->SampleResolution > 0 && info->nSmpStride >= info->SampleWidth &&
         info->nEdgeStride >= info->SampleWidth;
}

/* First row of [y0, y1) whose edge marks along the shifted line exceed thr. */
int FindEdgeRow(const CDCInfo* info, const int* shift, int y0, int y1, int thr) {
  // Points of the line outside the image count as unmarked, so y0 may be negative. The count must
  // exceed thr, not just reach it.
  const int W = info->SampleWidth, H = info->SampleHeight;
  for (int y = y0; y < y1; ++y) {
    int count = 0;
    for (int i = 0; i < W; ++i) {
      const int yy = y + shift[i];
      // Either of the two top bits marks an edge pixel.
      if (yy >= 0 && yy < H && (info->pEdgeOrigin[(int64_t)yy * info->nEdgeStride + i] & 0xC0) != 0) ++count;
    }
    if (count > thr) return y;
  }
  return -1;
}

// The defaults describe a band that was not found, at scale 1. T is the band's top row at the
// reference column and M its measured height relative to the nominal one.
struct Outputs {
  int code = 0;
  unsigned invert = 0, black = 0;
  int lx = 0, ly = 0, rx = 0, ry = 0;
  double M = 1.0;
  int T = 0;
  bool edgeFound = false;
};

/* Profile of one probe line; bright count and transitions add up. */
void ProfileLine(const CDCInfo* info, const Geometry& g, const int* shift, int* prof, int cells, int S, double M,
                 double L, int T, int t, bool type5, bool invert, int* bright, int* trans) {
  const int R = info->SampleResolution, W = info->SampleWidth, H = info->SampleHeight;
  // The probe line lies L inches below the band top, measured square to the skewed band and scaled
  // by M. Going down a tilted band also moves sideways, and o is that movement in 1/4096 pixel.
  const int yo = T + (int)(R * g.c * M * L + 0.5);
  const int o = (int)(g.s * M * L * R * 4096 + 0.5);
  // Limits the cells to those that fit the width. At 100 dpi without skew S is 51200, so 900
  // columns give 70 cells; later entries stay 0 and add nothing to a match.
  const int64_t n = ((int64_t)W * 4096 - S - 1) / S;
  const int count = (int)(n < cells ? n : cells);
  const uint8_t* lum = info->pSmpImageLum;
  const int st = info->nSmpStride;
  int last = 0, run = 0, longRuns = 0, lineBright = 0;
  for (int k = 0; k < count; ++k) {
    const int x = (int)(((int64_t)S / 2 + (int64_t)k * S - o + 2048) >> 12);
    // The means below read a neighbouring column and the row 4 further down, so cells too close to
    // the borders are passed over and stay 0.
    if (x < (type5 ? 1 : 0) || x >= W - 1) continue;
    const int y = yo + shift[x];
    if (y < 0 || y >= H - 4) continue;
    int v = 0;
    // The brighter of two spots 4 rows apart stands for the cell, so a dark speck on one of them
    // does not hide a light mark.
    for (int dy = 0; dy <= 4; dy += 4) {
      const uint8_t* p = lum + (int64_t)(y + dy) * st;
      const int mean = type5 ? (p[x - 1] + p[x + 1]) >> 1 : (p[x] + p[x + 1]) >> 1;
      if (mean > v) v = mean;
    }
    if (invert) v = 255 - v;
    if (v > t) {
      prof[k] = 1;
      ++lineBright;
      ++run;
      // For k = 0 this reads prof[-1], which lies in the zeroed margin in front of the profile; a
      // light first cell therefore counts as a transition.
      if (prof[k - 1] != 1) ++*trans;
    } else {
      if (prof[k - 1] == -1) {
        // Two dark cells that differ by more than 20 levels are too uneven to call: the earlier is
        // reset to 0, and the current one keeps the 0 it was cleared to.
        if (std::abs(v - last) > 20) {
          prof[k - 1] = 0;
          ++*trans;
        } else {
          prof[k] = -1;
        }
      } else {
        prof[k] = -1;
      }
      if (run >= 5) longRuns += run;
      run = 0;
    }
    last = v;
  }
  if (run >= 5) longRuns += run;
  // Light runs of 5 or more cells count for 8 cells together at most, so a run of 12 adds 8. This
  // keeps one wide light area from exceeding maxBright by itself.
  if (longRuns > 8) lineBright -= longRuns - 8;
  *bright += lineBright;
}

// Grades how well the light key cells are hit, with tolerance for a shift of one cell. For a key
// of weight 2, a light cell gives 2, a dark cell beside a light one 1, an undecided cell alone 1
// and a dark cell alone -2.
int KeyScore(const Key* keys, int nKeys, const Template* tp, const int* A, const int* B, int k, bool mirrored) {
  int score = 0;
  for (int q = 0; q < nKeys; ++q) {
    const int p = keys[q].pos;
    if (p < 0) continue;
    const int* prof = keys[q].lineB ? B : A;
    const int tv = keys[q].lineB ? tp->b[p] : tp->a[p];
    const int w = keys[q].weight;
    // Must be the same mapping as in the matching loop of TemplatePass; both read position p of a
    // mirrored template at k + n - p.
    const int idx = mirrored ? k + tp->n - p : k + p;
    const int v = prof[idx];
    if (v == 1)
      score += tv * w;
    else if (prof[idx - 1] == 1 || prof[idx + 1] == 1)
      score += tv * w - ((v == -1 && w == 2) ? 1 : 0);
    else
      score += v * tv * w + ((v == 0 && w == 2) ? 1 : 0);
  }
  return score;
}

/* One pass of a template recogniser. Returns 1 or -9; *skipped when the pass
 * wrote nothing. */
int TemplatePass(const Kind& K, int pass, int nIsRearSide, int nIsDuplex, int typeBits, double docW, double docH,
                 int* IsCarrierSheet, Outputs* out, bool* skipped, bool* memFail) {
  *skipped = true;
  *memFail = false;
  CDCInfo* info = cdcGetCDCInfo();
  CDCBgInfo* bg = cdcGetBgInfo();
  /* A side whose scan parameters the engine rejected is not read. */
  if (CDC_SIDE(info, nNoEdge, nIsRearSide)) return 1;
  if (!SampleUsable(info)) return 1;
  const Geometry g = StartGeometry(info, nIsRearSide);
  int b = 0;
  if (K.type == 12) {
    if (typeBits == 0) typeBits = 1;
    if ((typeBits & 3) == 0) {
      CDC_LOG_AS(kUnit, 4, K.name, "Skip the recognition of Type 1 & 2 of Carrier sheet.\n");
      return 1;
    }
    // Without bit 1 the comparison starts at cell 1 and leaves out cell 0 on both lines.
    b = (typeBits & 1) ? 0 : 1;
  } else if (K.type == 5) {
    if ((typeBits & 17) != 17) {
      CDC_LOG_AS(kUnit, 4, K.name, "Skip the recognition of Type 5 of Carrier sheet.\n");
      return 1;
    }
  } else {
    if ((typeBits & 32) == 0) {
      CDC_LOG_AS(kUnit, 4, K.name, "Skip the recognition of Type 6 of Carrier sheet.\n");
      return 1;
    }
    if (!(docW > 0 && docW < 3.713 && docH > 0 && docH < 6.073)) return 1;
  }
  // A rear face follows the value *IsCarrierSheet comes in with: 0 ends the pass with the outputs
  // untouched. Type 6 does not take this exit.
  if (K.type != 6 && nIsRearSide && nIsDuplex && IsCarrierSheet != nullptr && *IsCarrierSheet == 0) return 1;
  *skipped = false;
  const bool blackBacking = CDC_SIDE(bg, DoGetBackground, nIsRearSide) && CDC_SIDE(bg, BackgroundVal, nIsRearSide) <= 24;

  const int R = info->SampleResolution, W = info->SampleWidth, H = info->SampleHeight;
  const int N = K.tpl->n;
  const int cells = (int)((double)W / R / g.c * 8 + 0.5);
  // One block holds both profiles and the shift table. The matching reads from about 9 cells
  // before a profile to n cells past its end, which the 12 ints in front and the remaining P - 12
  // behind it cover.
  const uint64_t ints = (uint64_t)W + 2 * ((uint64_t)cells + K.P);
  int* mem = (int*)cdcAllocInternal(nullptr, ints * sizeof(int));
  if (mem == nullptr) {
    CDC_LOG_AS(kUnit, 1, K.name, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)(ints * sizeof(int)));
    *memFail = true;
    return -9;
  }
  std::memset(mem, 0, ints * sizeof(int));
  int* A = mem + 12;
  int* Bp = A + K.P + cells;
  int* shift = mem + 2 * (K.P + cells);
  FillShift(shift, W, (int)(g.m * 4096 + 0.5), g.xc);

  Outputs& o = *out;
  o.M = 1.0;
  o.T = g.yTop;
  const double h = 0.835 / g.c;
  int y0, y1;
  // Pass 0 looks for the lower edge of the band, expected 0.835 inch below the top, in a window of
  // about 0.42 to 1.25 inches without skew. Pass 1 searches around the assumed top for the upper
  // edge instead.
  if (pass == 0) {
    y0 = g.yTop + (int)(R * (0.835 - h / 2) / g.c + 0.5);
    y1 = g.yTop + (int)(R * (0.835 + h / 2) / g.c + 0.5);
  } else {
    y0 = g.yTop + (int)(R * (-h / 2) / g.c + 0.5);
    y1 = g.yTop + (int)(R * 0.668 / g.c + 0.5);
  }
  int result = 1;
  // Runs once; each break leaves with code 0 and still passes through the cleanup and the free
  // below.
  do {
    if (y0 >= y1) break;
    const int edge = FindEdgeRow(info, shift, y0, y1, (int)(R * K.edgeThr + 0.5));
    if (edge >= 0) {
      o.edgeFound = true;
      if (pass == 0) {
        // At 200 dpi without skew the nominal height is 167 rows, so an edge 184 rows below the
        // top gives M = 1.10. Later depths are stretched by it.
        o.M = (edge - g.yTop) / (h * R);
        o.T = edge - (int)(R * o.M * 0.835 / g.c + 0.5);
      } else {
        o.M = 1.0;
        o.T = edge;
      }
    }
    int B = 0;
    bool boxOk = false;
    for (int round = 0; round < 2; ++round) {
      const int by0 = o.T + (int)(R * g.c * o.M * K.D + 0.5);
      const int bh = (int)(R * o.M * 0.08 + 0.5);
      const int x0 = g.xc - (int)(R * g.s * o.M * K.D + 0.5);
      const int half = (int)(R * 0.2 + 0.5);
      int ya = by0 < 0 ? 0 : by0, yb = by0 + bh > H ? H : by0 + bh;
      int xa = x0 - half < 0 ? 0 : x0 - half, xb = x0 + half > W ? W : x0 + half;
      boxOk = ya < yb && xa < xb;
      if (!boxOk) break;
      int64_t sum = 0;
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) sum += info->pSmpImageLum[(int64_t)y * info->nSmpStride + x];
      B = (int)(sum / ((int64_t)(yb - ya) * (xb - xa)));
      // On a dark backing a dark box may mean that the assumed top lies above the sheet. The edge
      // is then kept and the scale dropped: with the edge at 184 rows and a nominal 167, T moves
      // down by 17, M returns to 1 and the box is measured once more.
      if (round == 0 && pass == 0 && blackBacking && edge >= 0 && B <= 24) {
        o.T = o.T + (int)(R * o.M * 0.835 / g.c + 0.5) - (int)(h * R + 0.5);
        o.M = 1.0;
        continue;
      }
      break;
    }
    if (!boxOk) break;
    int t;
    bool inv = false;
    if (K.type != 6) {
      t = B + (K.type == 5 ? 24 : 28);
      // With so light a band the light cells would not stand out clearly, so there is no match.
      if (t > 180) break;
    } else if (B <= 95) {
      t = B + 28;
    } else {
      // A light band is read inverted. For B = 200 the inverted level is 55, and adding the usual
      // 28 gives 83 = 283 - B.
      t = 283 - B;
      inv = true;
      o.black = 1;
    }
    // Cell width in 1/4096 pixel. It is a divisor in ProfileLine, so 0 has to leave here.
    const int S = (int)(g.c * 0.125 * R * 4096 + 0.5);
    if (S <= 0) break;
    int bright = 0, trans = 0;
    ProfileLine(info, g, shift, A, cells, S, o.M, K.L1, o.T, t, K.type == 5, inv, &bright, &trans);
    ProfileLine(info, g, shift, Bp, cells, S, o.M, K.L2, o.T, t, K.type == 5, inv, &bright, &trans);
    // Rejects bands with an implausible number of light cells or changes before the costlier
    // search.
    if (bright < K.minBright || bright > K.maxBright || trans > K.maxTrans) break;

    int bestSum = 0, bestValue = 0, bestK = 0;
    bool found = false, bestMirrored = false;
    for (int mir = 0; mir < 2; ++mir) {
      if (mir == 1 && K.type == 6 && o.black == 1) break;
      // Starting at -8 allows a band that begins up to an inch left of the sample; the cells
      // outside read as 0.
      for (int k = -8; k < cells; ++k) {
        int sum = 0;
        for (int i = b; i < N; ++i) {
          const int idx = mir ? k + N - i : k + i;
          sum += A[idx] * K.tpl->a[i] + Bp[idx] * K.tpl->b[i];
        }
        const int score = KeyScore(K.keys, K.nKeys, K.tpl, A, Bp, k, mir != 0);
        // A shift qualifies with a higher sum, or with a slightly lower one and stronger keys. For
        // type 12, sum 110 with score 8 has value 134; a later sum of 105 with score 12 has 141
        // and replaces it, which also lowers bestSum.
        if ((sum > bestSum && score > K.S1) || (sum >= bestSum - K.G && score > K.S2)) {
          const int value = sum + 3 * score;
          if (!found || value > bestValue) {
            found = true;
            bestValue = value;
            bestSum = sum;
            bestK = k;
            bestMirrored = mir != 0;
          }
        }
      }
    }
    // Leaving out cell 0 removes two comparisons, so the type 12 limit drops from 101 to 99 with
    // it.
    const int need = K.type == 12 ? 101 - 2 * b : K.type == 5 ? 100 : 34;
    if (!found || bestSum <= need) break;

    const double c = g.c;
    double aL = 0, aR = 0;
    // This variant's band is 0.197 inch shorter at the end where cell 0 lies, which is the right
    // end when mirrored.
    if (K.type == 12 && b == 1) {
      if (bestMirrored)
        aR = -0.197 * c;
      else
        aL = 0.197 * c;
    }
    // For type 12 at 100 dpi without skew, bestK = 2 gives lx = 31 and E = 70 * 0.125 + 0.093 =
    // 8.843 inches, so rx = 884.
    const double E = (bestK + N) * 0.125 + K.E0;
    o.lx = (int)(R * (c * 0.125 * (bestK + 0.5) + aL) + 0.5);
    o.rx = (int)(R * (c * E + aR) + 0.5);
    o.ly = o.T + (int)(g.m * (o.lx - g.xc) + 0.5);
    o.ry = o.T + (int)(g.m * (o.rx - g.xc) + 0.5);

    if (K.type != 5) {
      /* the sheet's side edge next to the band's end */
      const int X = bestMirrored ? o.lx : o.rx;
      const int Y = bestMirrored ? o.ly : o.ry;
      const int row = Y + (int)(R * c * o.M * 0.5 + 0.5);
      if (row >= 0 && row < H) {
        const int u = X - (int)(R * g.s * o.M * 0.5 + 0.5);
        int w = (int)(R * 0.03 + 0.5);
        if (w < 1) w = 1;
        const uint8_t* p = info->pSmpImageLum + (int64_t)row * info->nSmpStride;
        // A step below 16 levels is not taken for an edge, and the two sides must also fall on
        // different sides of t.
        int best = 16, bestOff = 0;
        bool got = false;
        const int lim = (int)(R * 0.1875 + 0.5);
        // Searches outwards in both directions up to 0.1875 inch. An equal step found later
        // replaces the earlier one.
        for (int l = 0; l < lim; ++l)
          for (int sgn = -1; sgn <= 1; sgn += 2) {
            const int x = u + sgn * l;
            if (x - w < 0 || x + w >= W) continue;
            int sl = 0, sr = 0;
            for (int d = 1; d <= w; ++d) sl += p[x - d], sr += p[x + d];
            int ml = (sl + w / 2) / w, mr = (sr + w / 2) / w;
            if (inv) ml = 255 - ml, mr = 255 - mr;
            const int diff = std::abs(ml - mr);
            if (((ml > t) != (mr > t)) && diff >= best) {
              best = diff;
              bestOff = x - u;
              got = true;
            }
          }
        if (got) {
          // Both ends move by the same amount, so the band keeps its length. At 100 dpi an edge 6
          // columns left of the estimate gives -6 + 4 = -2 for a direct match and -10 for a
          // mirrored one.
          const int off = bestOff + (bestMirrored ? -1 : 1) * (int)(R * 0.04 + 0.5);
          o.lx += off;
          o.rx += off;
          const int dy = (int)(g.m * off + 0.5);
          o.ly += dy;
          o.ry += dy;
        }
      }
    }
    o.code = K.type == 12 ? (typeBits & 3) : K.type == 5 ? 17 : 32;
    // The direct template of type 5 stands for the inverted sheet, the reverse of the other types.
    o.invert = K.type == 5 ? (bestMirrored ? 0u : 1u) : (bestMirrored ? 1u : 0u);
  } while (false);

  // M, T and edgeFound are kept, because RunTemplate still uses them to decide on a second pass
  // and to report the height.
  if (o.code == 0) {
    o.lx = o.ly = o.rx = o.ry = 0;
    o.invert = 0;
    o.black = 0;
  }
  FreeMemoryInternal(mem);
  CDC_LOG_AS(kUnit, 9, K.name, "Free pTemplateMemory\n");
  (void)result;
  return 1;
}

// Writes zeros as well when nothing was found, so values of an earlier call do not linger; each
// output pointer may be null. After a failed allocation the height is the one output left alone.
void WriteOutputs(const char* name, const Outputs& o, int result, bool isT6, int* IsCarrierSheet,
                  unsigned* IsCSInvert, unsigned* CheckIsBlackSheet, unsigned* CSLeftX, unsigned* CSLeftY,
                  unsigned* CSRightX, unsigned* CSRightY, double* CSPtnHeight, double height, int yTopLine) {
  if (IsCarrierSheet) *IsCarrierSheet = o.code;
  if (IsCSInvert) *IsCSInvert = o.invert;
  if (isT6 && CheckIsBlackSheet) *CheckIsBlackSheet = o.black;
  if (CSLeftX) *CSLeftX = (unsigned)o.lx;
  if (CSLeftY) *CSLeftY = (unsigned)o.ly;
  if (CSRightX) *CSRightX = (unsigned)o.rx;
  if (CSRightY) *CSRightY = (unsigned)o.ry;
  CDC_LOG_AS(kUnit, 5, name, "CS Recognition - IsCarrierSheet: %d\n", o.code);
  CDC_LOG_AS(kUnit, 5, name, "CS Recognition - IsCSInvert: %d\n", (int)o.invert);
  if (isT6) CDC_LOG_AS(kUnit, 5, name, "CS Recognition - CheckIsBlackSheet: %d\n", (int)o.black);
  CDC_LOG_AS(kUnit, 5, name, "CS Recognition - CSLeftX: %d\n", o.lx);
  CDC_LOG_AS(kUnit, 5, name, "CS Recognition - CSLeftY: %d\n", o.ly);
  CDC_LOG_AS(kUnit, 5, name, "CS Recognition - CSRightX: %d\n", o.rx);
  CDC_LOG_AS(kUnit, 5, name, "CS Recognition - CSRightY: %d\n", o.ry);
  if (result == 1 && CSPtnHeight) {
    *CSPtnHeight = height;
    CDC_LOG_AS(kUnit, 5, name, "CS Recognition - CSPtnHeight: %lf\n", height);
  }
  // The shared top border moves only for a recognised band, and only when the caller asked for the
  // type.
  if (IsCarrierSheet && o.code != 0) {
    CDCInfo* info = cdcGetCDCInfo();
    info->nBorderPos_T_Y = yTopLine;
    CDC_LOG_AS(kUnit, 5, name, "CS Recognition - New PosY of Top: %d\n", yTopLine);
  }
}

// Tries pass 0 and, if needed, calls itself once with pass 1, whose outputs then replace the first
// ones and whose result is returned. A skipped pass writes nothing.
int RunTemplate(const Kind& K, int pass, int nIsRearSide, int nIsDuplex, int typeBits, double docW, double docH,
                int* IsCarrierSheet, unsigned* IsCSInvert, unsigned* CheckIsBlackSheet, unsigned* CSLeftX,
                unsigned* CSLeftY, unsigned* CSRightX, unsigned* CSRightY, double* CSPtnHeight) {
  CDC_LOG_AS(kUnit, 4, K.name, "In\n");
  Outputs o;
  bool skipped = false, memFail = false;
  int result = TemplatePass(K, pass, nIsRearSide, nIsDuplex, typeBits, docW, docH, IsCarrierSheet, &o, &skipped,
                            &memFail);
  if (!skipped) {
    CDCInfo* info = cdcGetCDCInfo();
    // Computed before WriteOutputs can change nBorderPos_T_Y. The next line undoes the move to the
    // reference column, so the stored top belongs to nBorderPos_T_X again.
    const Geometry g = StartGeometry(info, nIsRearSide);
    const int yLine = o.T + (int)(g.m * (info->nBorderPos_T_X - g.xc) + 0.5);
    WriteOutputs(K.name, o, result, K.type == 6, IsCarrierSheet, IsCSInvert, CheckIsBlackSheet, CSLeftX, CSLeftY,
                 CSRightX, CSRightY, CSPtnHeight, o.M * 0.835, yLine);
  }
  if (pass == 0) {
    bool again;
    if (K.type == 6)
      again = o.code == 0 || !o.edgeFound;
    else
      again = o.code == 0 || (nIsRearSide && nIsDuplex && !o.edgeFound);
    if (again) {
      CDC_LOG_AS(kUnit, 4, K.name, "MSGOut: %d\n", result);
      return RunTemplate(K, 1, nIsRearSide, nIsDuplex, typeBits, docW, docH, IsCarrierSheet, IsCSInvert,
                         CheckIsBlackSheet, CSLeftX, CSLeftY, CSRightX, CSRightY, CSPtnHeight);
    }
  }
  CDC_LOG_AS(kUnit, 4, K.name, "MSGOut: %d\n", result);
  return result;
}

}  // namespace

// The document size matters to type 6 alone, so zeros are passed here, and there is no black-sheet
// output.
int cdcsCSRecognition_T1T2(int pass, int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet,
                           unsigned* IsCSInvert, unsigned* CSLeftX, unsigned* CSLeftY, unsigned* CSRightX,
                           unsigned* CSRightY, double* CSPtnHeight) {
  return RunTemplate(kKindT12, pass != 0, nIsRearSide, nIsDuplex, typeBits, 0, 0, IsCarrierSheet, IsCSInvert,
                     nullptr, CSLeftX, CSLeftY, CSRightX, CSRightY, CSPtnHeight);
}

int cdcsCSRecognition_T5(int pass, int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet,
                         unsigned* IsCSInvert, unsigned* CSLeftX, unsigned* CSLeftY, unsigned* CSRightX,
                         unsigned* CSRightY, double* CSPtnHeight) {
  return RunTemplate(kKindT5, pass != 0, nIsRearSide, nIsDuplex, typeBits, 0, 0, IsCarrierSheet, IsCSInvert,
                     nullptr, CSLeftX, CSLeftY, CSRightX, CSRightY, CSPtnHeight);
}

// Mind the parameter order: the document size stands between CSLeftX and CSLeftY, while
// RunTemplate takes it before the outputs.
int cdcsCSRecognition_T6(int pass, int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet,
                         unsigned* IsCSInvert, unsigned* CheckIsBlackSheet, unsigned* CSLeftX, double dDocWidth,
                         double dDocHeight, unsigned* CSLeftY, unsigned* CSRightX, unsigned* CSRightY,
                         double* CSPtnHeight) {
  return RunTemplate(kKindT6, pass != 0, nIsRearSide, nIsDuplex, typeBits, dDocWidth, dDocHeight, IsCarrierSheet,
                     IsCSInvert, CheckIsBlackSheet, CSLeftX, CSLeftY, CSRightX, CSRightY, CSPtnHeight);
}

// Looks for one dark bar of fixed length by column projection: rows vote for dark columns, and the
// bar is then slid along the resulting profile. There is a single pass, and the invert output is 0
// because a plain bar shows no direction.
int cdcsCSRecognition_T3T4(int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet, unsigned* IsCSInvert,
                           unsigned* CSLeftX, unsigned* CSLeftY, unsigned* CSRightX, unsigned* CSRightY,
                           double* CSPtnHeight) {
  CDC_LOG(kUnit, 4, "In\n");
  CDCInfo* info = cdcGetCDCInfo();
  if (CDC_SIDE(info, nNoEdge, nIsRearSide) || !SampleUsable(info)) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  const Geometry g = StartGeometry(info, nIsRearSide);
  double L;
  // Bits 1 and 4 together select the longer bar and win over bit 8 when that is set as well.
  if ((typeBits & 5) == 5) {
    L = 8.593;
  } else if (typeBits & 8) {
    L = 8.396;
  } else {
    CDC_LOG(kUnit, 4, "Skip the recognition of Type 3 & 4 of Carrier sheet.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  if (nIsRearSide && nIsDuplex && IsCarrierSheet != nullptr && *IsCarrierSheet == 0) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  const int R = info->SampleResolution, W = info->SampleWidth, H = info->SampleHeight;
  int* shift = (int*)cdcAllocInternal(nullptr, (uint64_t)W * sizeof(int));
  int* proj = (int*)cdcAllocInternal(nullptr, ((uint64_t)W + 16) * sizeof(int));
  Outputs o;
  o.T = g.yTop;
  int result = 1;
  if (shift == nullptr || proj == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n",
            (unsigned)(shift == nullptr ? W * sizeof(int) : (W + 16) * sizeof(int)));
    result = -9;
  } else {
    FillShift(shift, W, (int)(g.m * 4096 + 0.5), g.xc);
    std::memset(proj, 0, ((size_t)W + 16) * sizeof(int));
    int* pr = proj + 8;
    const double c = g.c;
    CDC_LOG(kUnit, 6, "Get the sample bar positions of Carrier sheet patterns.\n");
    // The lower edge is expected 0.475 inch below the top, give or take 0.04, with more than 2
    // inches of marks. Without it the top from the borders stands.
    const int edge = FindEdgeRow(info, shift, g.yTop + (int)(R * 0.435 / c + 0.5),
                                 g.yTop + (int)(R * 0.515 / c + 0.5), (int)(R * 2 + 0.5));
    if (edge >= 0) o.T = edge - (int)(R * 0.475 / c + 0.5);
    do {
      if (!(W > (int)(R * c * 6 + 0.5))) break;
      const int len = (int)(c * L * R + 0.5);
      CDC_LOG(kUnit, 4, "Get sample projection.\n");
      // Stays clear of the bar's upper and lower edges. At 200 dpi without skew this is rows 12 to
      // 82 below T, 71 rows.
      const int j0 = o.T + (int)(R * c * 0.06 + 0.5), j1 = o.T + (int)(R * c * 0.415 + 0.5);
      const int rows = j1 - j0;
      if (rows <= 0) break;
      int strong = 0;
      for (int j = j0; j < j1; ++j) {
        const int d = (int)(g.m * (j - o.T) + 0.5);
        const int xa = -d > 0 ? -d : 0, xb = W - d < W ? W - d : W;
        int count = 0;
        for (int x = xa; x < xb; ++x) {
          const int y = j + shift[x];
          if (y < 0 || y >= H) continue;
          if (info->pSmpImageLum[(int64_t)y * info->nSmpStride + x] <= 30) {
            ++pr[x];
            ++count;
          }
        }
        if (count > (int)(len * 0.9 + 0.5)) ++strong;
      }
      // For 71 rows Q is 60: at least 60 rows must be dark over more than 90 percent of the bar
      // length, and a column needs the same 60 dark rows to count as bar.
      const int Q = (int)(rows * 0.85 + 0.5);
      if (strong < Q) break;
      for (int x = 0; x < W; ++x) pr[x] = pr[x] >= Q ? 1 : -1;
      CDC_LOG(kUnit, 4, "Compare.\n");
      // Lets the bar run past the right border by about 5 percent of its length. At 200 dpi, len
      // 1719 and W 1800 give lEnd = 1808 - 1633 = 175.
      const int lEnd = W + 8 - (int)(len * 0.95 + 0.5);
      int bestV = 0, bestL = 0;
      bool any = false;
      for (int l = -8; l < lEnd; ++l) {
        int v = 0;
        for (int x = l; x < l + len; ++x)
          if (x >= 0 && x < W) v += pr[x];
        // The 8 columns on either side count against the bar, so a dark area longer than the bar
        // loses. With light neighbours a complete bar of 1719 columns scores 1735, and the limit
        // is 1633.
        for (int x = l - 8; x < l; ++x)
          if (x >= 0 && x < W) v -= pr[x];
        for (int x = l + len; x < l + len + 8; ++x)
          if (x >= 0 && x < W) v -= pr[x];
        // The first position is taken whatever its score, and later ones need a strictly higher
        // one, so ties go to the leftmost.
        if (!any || v > bestV) {
          any = true;
          bestV = v;
          bestL = l;
        }
      }
      if (!any || bestV <= (int)(len * 0.95 + 0.5)) break;
      o.code = typeBits & 13;
      o.lx = bestL;
      o.rx = bestL + len;
      o.ly = o.T + (int)(g.m * (o.lx - g.xc) + 0.5);
      o.ry = o.T + (int)(g.m * (o.rx - g.xc) + 0.5);
    } while (false);
  }
  // Tested one by one, since one allocation may have succeeded when the other failed.
  if (shift) FreeMemoryInternal(shift);
  if (proj) FreeMemoryInternal(proj);
  CDC_LOG(kUnit, 9, "Free pnPosShiftT, pTemplateMemory\n");
  if (o.code == 0) o.lx = o.ly = o.rx = o.ry = 0;
  WriteOutputs("cdcsCSRecognition_T3T4", o, result, false, IsCarrierSheet, IsCSInvert, nullptr, CSLeftX, CSLeftY,
               CSRightX, CSRightY, CSPtnHeight, 0.475, o.T + (int)(g.m * (info->nBorderPos_T_X - g.xc) + 0.5));
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}
