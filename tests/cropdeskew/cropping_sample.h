/*
 * cropping_sample.h - the border steps on a generated feeder scan
 *
 *   PageCase      scan, document, skew, backing; drawn shadow and dark rim
 *   MakeSample    the 100-dpi sample, edge map and initial box of a scan
 *                 (box mean, gradient and backing difference, edge extent:
 *                 stand-ins for the engine's own sample stages)
 *   RunBorders    border runs, left and right, top, bottom, ROI and dark
 *                 cut in the order and with the values of the engine's
 *                 skew-and-border flow
 */
#ifndef OV_TESTS_CROPPING_SAMPLE_H
#define OV_TESTS_CROPPING_SAMPLE_H

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcdarkcut.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/cdcskew.h"
#include "cropdeskew/cropping_fixture.h"
#include "support/feeder_page.h"


struct PageCase {
  int dpi;
  double angle;  // clockwise on screen
  int backing;
  double docW = 3.0, docH = 4.0, scanW = 4.0, scanH = 5.5;
  double cx = -1, cy = -1;
  double shadowIn = 0;  // a shadow drawn along the top and bottom edges
  int darkLines = 0;    // a dark band inside the top paper edge, sample lines
  int paper = 240;
  bool engineEdges = false;  // the engine's edge map and initial box
};

struct Sample : SamplePlanes {
  FeederPage page;
  double scale;
  Sample(const FeederPage& p, int w, int h) : SamplePlanes(w, h), page(p), scale(p.dpiX / 100.0) {}
};

inline Sample MakeSample(const PageCase& c) {
  FeederPageSpec scan;
  scan.dpi = c.dpi;
  scan.scanWIn = c.scanW, scan.scanHIn = c.scanH;
  scan.docWIn = c.docW, scan.docHIn = c.docH;
  scan.docCxIn = c.cx, scan.docCyIn = c.cy;
  scan.angleDeg = c.angle;
  scan.backing = c.backing;
  scan.paper = c.paper;
  scan.noiseSigma = 3.0;
  scan.seed = (unsigned)(c.dpi * 7 + (int)(c.angle * 10) + c.backing);
  FeederPage p = MakeFeederPage(scan);
  const double s = c.dpi / 100.0;
  // shadows on the backing just outside the top and bottom edges, a dark
  // rim just inside the top edge
  if (c.shadowIn > 0 || c.darkLines > 0) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        double d = p.SignedDistance(x + 0.5, y + 0.5) / p.dpiX;  // inches, + inside
        double u, v;
        p.ToDocument(x + 0.5, y + 0.5, &u, &v);
        bool nearTB = std::fabs(v) < 0.3 || std::fabs(v - c.docH) < 0.3;
        if (c.shadowIn > 0 && d < 0 && d > -c.shadowIn && nearTB && u > 0.05 && u < c.docW - 0.05)
          p.Row(y)[x] = (uint8_t)(c.backing - (int)(80.0 * (1.0 + d / c.shadowIn)));  // darkest at the paper
        if (c.darkLines > 0 && d > 0 && v > 0 && v < c.darkLines / 100.0 && u > 0 && u < c.docW)
          p.Row(y)[x] = 30;
      }
  }
  const int W = (int)(p.w / s), H = (int)(p.h / s);
  Sample sm(p, W, H);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      int x0 = (int)std::floor(i * s), x1 = std::max(x0 + 1, (int)std::floor((i + 1) * s));
      int y0 = (int)std::floor(j * s), y1 = std::max(y0 + 1, (int)std::floor((j + 1) * s));
      int sum = 0, n = 0;
      for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x) sum += p.Row(y)[x], ++n;
      sm.l(j, i) = sm.o(j, i) = (uint8_t)(sum / std::max(n, 1));
    }
  if (c.engineEdges) {
    cdcGetDocEdges(1, 1, 0, 0, sm.lum.data(), W, H, W, sm.E(), W, H, sm.stride(), 1, c.backing, 18, 18, c.backing,
                   c.backing, 0, nullptr, nullptr);
    cdcFindInitPositions(&sm.info);
  } else {
    // edge stand-in: gradient (medium edge) and difference from the backing
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        auto L = [&](int y, int x) { return (int)sm.l(std::clamp(y, 0, H - 1), std::clamp(x, 0, W - 1)); };
        int g = std::max(std::abs(L(j, i + 1) - L(j, i - 1)), std::abs(L(j + 1, i) - L(j - 1, i)));
        uint8_t v = 0;
        if (g > 30) v |= 0x80;
        if (std::abs(L(j, i) - c.backing) > 30) v |= 0x20;
        sm.e(j, i) = v;
      }
    // initial box: rows and columns holding a few edge pixels
    int top = H, bottom = -1, left = W, right = -1;
    for (int j = 0; j < H; ++j) {
      int n = 0;
      for (int i = 0; i < W; ++i) n += sm.e(j, i) != 0;
      if (n > 5) top = std::min(top, j), bottom = std::max(bottom, j);
    }
    for (int i = 0; i < W; ++i) {
      int n = 0;
      for (int j = 0; j < H; ++j) n += sm.e(j, i) != 0;
      if (n > 5) left = std::min(left, i), right = std::max(right, i);
    }
    sm.info.nDocPos_Top = top, sm.info.nDocPos_Bottom = bottom;
    sm.info.nDocPos_Left = left, sm.info.nDocPos_Right = right;
  }
  sm.info.fSmpScaleX = sm.info.fSmpScaleY = (float)s;
  return sm;
}

// What the flow does around the border steps (page mode, a new backing,
// two-direction edges, corners allowed, no extra crop, shadows measured).
struct Borders {
  int rc[8] = {};
  int found[4] = {}, shadow[4] = {}, cut[4] = {};
  int points[8] = {};  // as found, before shadows and cuts
  double angle = 0;
  bool angleFound = false;  // by the engine's voting, not the truth
  std::vector<uint8_t> roi;
};

inline Borders RunBorders(Sample& sm, int backing, double truthAngle, bool useTruth) {
  CDCInfo* I = &sm.info;
  Borders b;
  const int r = 100, Ws = sm.W, Hs = sm.H;
  const bool dark = backing <= 96, bright = !dark;
  double angle = 0;
  b.angleFound = !useTruth && cdcGetSkewedAngle(0xF0, I, 5, &angle, 2, 3, 72, 0.1f) == 1;
  if (!b.angleFound) angle = -truthAngle;
  b.angle = angle;
  const double s = std::sin(-angle * 0.01745329), c = std::cos(angle * 0.01745329), t = s / c;
  const bool shortDoc = (double)Hs / r < 7 || (double)(I->nDocPos_Bottom - I->nDocPos_Top) / r < 6;
  const double F = shortDoc ? (dark ? (double)0.8f : (double)0.4f) : (double)0.8f;
  const double G = dark ? 1.0 : 0.6, P = 0.32, hor = 0.4, kh = (double)Hs / r < 7 ? 0.4 : 1.0;
  auto rnd = [](double x) { return (int)(x + 0.5); };
  const int E4 = 4, E5 = 5, E6 = 6, E8 = 8, E12 = 12, E15 = 15, E24 = 24, E16 = rnd((double)0.16f * r), EB = r;
  const int EP = rnd(r * F * P * E8), EF = rnd(r * F * 0.4 * E8), EF12 = rnd(EF * 0.12),
            EX = rnd(EF * E24 * G / E8), ES = std::max(2, rnd(0.5 * E8)),
            ES9 = (int)(ES * 0.9 * (double)0.8f * r), EH = rnd(kh * rnd(r * hor * E8 * (double)0.8f));
  const int M = 2 * (int)(0.3 * r), MW = Ws + M, MH = Hs + M;
  const int kS = 1, kT = bright ? 1 : 0, bigE = bright ? E12 : E4, notBright = dark ? 1 : 0;

  std::vector<int> comp(2 * (size_t)(Ws + Hs), 0);
  int* cT = comp.data();
  int* cL = cT + Ws;
  int* cR = cL + Hs;
  int* cB = cR + Hs;
  b.rc[0] = cdcCompensateRotatedBorder(I->pEdgeOrigin, Ws, Hs, I->nEdgeStride, cT, cL, cR, cB, angle, 3,
                                       (int)(0.1 * r), (int)(0.6 * r));
  int check = 0;
#pragma omp parallel sections
  {
#pragma omp section
    b.rc[1] = cdcCroppingLeft(0xF0, 0, I, &b.found[1], &b.shadow[1], kS, cL, 12, angle, t, 0.1f, 0.0, 0.3, 0.6, MH,
                              ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40);
#pragma omp section
    b.rc[2] = cdcCroppingRightDeferred(0xF0, 0, I, &b.found[2], &b.shadow[2], kS, cR, 12, angle, t, 0.1f, 0.0, 0.3,
                                       0.6, MH, ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40, &check);
  }
  cdcCheckRightWidth(I, &b.found[2], &b.shadow[2], check);
  b.rc[3] = cdcCroppingTop(0xF0, I, b.found, b.shadow, 0, 0, kT, 1, c, t, 1, 0, 0, notBright, E4, cT, 12, MW, 3, EB,
                           E8, E8, 0, EP, E16, EF12, E24, EX, E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4, 10, 18, 16,
                           40, 3);
  b.rc[4] = cdcCroppingBottom(0xF0, I, b.found, b.shadow, 0, kT, 1, 1, c, t, 0.0, 0.3, 0, 0, notBright, E4, cB, 12,
                              MW, 3, E8, E8, 0, EF, E16, EF12, E24, EX, E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4,
                              10, 18, 16, 40, 3);
  std::memcpy(b.points, &I->nBorderPos_T_X, sizeof(b.points));
  std::fill(sm.roi.begin(), sm.roi.end(), 255);
  b.rc[5] = cdcSetROIBorders(0xF0, 0, I->pEdgeOrigin, I->nEdgeStride, I->pROIOrigin, I->nROIStride, Ws, Hs, t, 0.02,
                             r, b.found, &I->nBorderPos_T_X, &I->nBorderPos_T_Y);
  if (b.rc[5] == 1)
    b.rc[6] = cdcFillROIBorders(0xF0, 0, I->pSmpImageLum, I->nSmpStride, I->pEdgeOrigin, I->nEdgeStride,
                                I->pROIOrigin, I->nROIStride, 0.02, Ws, Hs, r, 1, backing + 6, b.shadow[0], 0, 0,
                                b.shadow[3]);
  b.roi = sm.roi;
  const int sides[4] = {1, 1, 1, 1};
  b.rc[7] = cdcCutDarkBorder(0, I, sides, b.cut, 12, angle);
  return b;
}

#endif
