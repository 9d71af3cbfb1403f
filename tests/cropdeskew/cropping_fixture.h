/*
 * cropping_fixture.h - hand-built sample planes for the border searches
 *
 *   SamplePlanes   an edge plane inside its 16-cell zero margin, luminance
 *                  and plain sample planes and a ROI mask of the same
 *                  geometry, attached to a CDCInfo record
 *   DrawLine, DrawQuad   edge outlines (any angle) into the edge plane
 */
#ifndef OV_TESTS_CROPPING_FIXTURE_H
#define OV_TESTS_CROPPING_FIXTURE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cropdeskew/cdcinfo.h"

struct SamplePlanes {
  static const int kM = 16;
  int W, H, R;
  std::vector<uint8_t> edge, lum, org, roi;
  CDCInfo info{};

  SamplePlanes(int w, int h, int r = 100) : W(w), H(h), R(r) {
    edge.assign((size_t)(W + 2 * kM) * (H + 2 * kM), 0);
    roi.assign(edge.size(), 255);
    lum.assign((size_t)W * H, 200);
    org.assign((size_t)W * H, 200);
    info.SampleWidth = W;
    info.SampleHeight = H;
    info.SampleResolution = R;
    info.nEdgeStride = W + 2 * kM;
    info.pEdgeOrigin = edge.data() + (size_t)kM * (W + 2 * kM) + kM;
    info.nROIStride = W + 2 * kM;
    info.pROIOrigin = roi.data() + (size_t)kM * (W + 2 * kM) + kM;
    info.pSmpImageLum = lum.data();
    info.pSmpImageOrg = org.data();
    info.nSmpStride = W;
    info.fSmpScaleX = info.fSmpScaleY = 1.0f;
    info.nDocPos_Top = 0;
    info.nDocPos_Left = 0;
    info.nDocPos_Right = W - 1;
    info.nDocPos_Bottom = H - 1;
  }
  int stride() const { return W + 2 * kM; }
  uint8_t* E() { return info.pEdgeOrigin; }
  uint8_t& e(int y, int x) { return info.pEdgeOrigin[(ptrdiff_t)y * stride() + x]; }
  uint8_t& m(int y, int x) { return info.pROIOrigin[(ptrdiff_t)y * stride() + x]; }
  uint8_t& l(int y, int x) { return lum[(size_t)y * W + x]; }
  uint8_t& o(int y, int x) { return org[(size_t)y * W + x]; }
  void Set(int y, int x, uint8_t v = 0xA0) {
    if (x >= 0 && x < W && y >= 0 && y < H) e(y, x) = v;
  }
  void DrawLine(double x0, double y0, double x1, double y1, uint8_t v = 0xA0) {
    int n = (int)std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= n; ++i) {
      double t = (double)i / n;
      Set((int)std::lround(y0 + t * (y1 - y0)), (int)std::lround(x0 + t * (x1 - x0)), v);
    }
  }
  /* corners in order, closed */
  void DrawQuad(const double c[4][2], uint8_t v = 0xA0) {
    for (int i = 0; i < 4; ++i) DrawLine(c[i][0], c[i][1], c[(i + 1) % 4][0], c[(i + 1) % 4][1], v);
  }
  /* a rectangle turned by deg (clockwise on screen) about its centre */
  void RotatedRect(double cx, double cy, double w, double h, double deg, double out[4][2]) {
    double a = deg * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    double pts[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (int i = 0; i < 4; ++i) {
      out[i][0] = cx + pts[i][0] * ca - pts[i][1] * sa;
      out[i][1] = cy + pts[i][0] * sa + pts[i][1] * ca;
    }
    DrawQuad(out);
  }
  int* Border() { return &info.nBorderPos_T_X; }
};

#endif
