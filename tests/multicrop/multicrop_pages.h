// Helpers of the MultiCropDeskew page tests and benchmarks: a generated
// flatbed page as a scan (gray or RGB, whole or in bands), one call with its
// results copied out and released, the error of a result against the drawn
// truth, OpenCV's threshold + findContours + minAreaRect beside it, and the
// upright check of a crop by tiles of the drawn document (matchTemplate).
#ifndef OV_TESTS_MULTICROP_PAGES_H
#define OV_TESTS_MULTICROP_PAGES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "multicrop/multicrop.h"
#include "support/flatbed_page.h"

namespace mcdpages {

struct Scan {
  int w = 0, h = 0, dpi = 0, mode = 2, P = 1, backing = 10;
  std::vector<uint8_t> px;
};

/* RGB pages carry a faint tint whose brightest channel is the gray value. */
inline Scan ToScan(const FlatbedPage& page, int mode) {
  Scan s;
  s.w = page.w, s.h = page.h, s.dpi = page.dpi, s.mode = mode, s.backing = page.backing;
  s.P = mode == 2 ? 1 : 3;
  if (mode == 2) {
    s.px = page.px;
    return s;
  }
  s.px.resize(page.px.size() * 3);
  for (size_t i = 0; i < page.px.size(); ++i) {
    const int v = page.px[i];
    s.px[3 * i] = static_cast<uint8_t>(v);
    s.px[3 * i + 1] = static_cast<uint8_t>(v * 15 / 16);
    s.px[3 * i + 2] = static_cast<uint8_t>(v * 7 / 8);
  }
  return s;
}

struct Options {
  double margin = 2.0, between = 12.7;
  int adjTop = 0, adjBottom = 0, adjLeft = 0, adjRight = 0;
  int isIdCard = 0;
  int bands = 0;         /* 0: the whole image; else that many bands (rows split evenly) */
  bool imageWithBands = true;
  int backgroundColor = -1; /* NIDATA InImage.BackgroundColor; -1: the scan's backing when gray, else 0 */
  int backgroundIn = -1;    /* -1: as BackgroundColor */
  double marginTop = -1, marginBottom = -1, marginLeft = -1, marginRight = -1;
};

struct Outcome {
  int rc = -1, count = 0;
  std::vector<uint64_t> w, h;
  std::vector<int64_t> x, y;
  std::vector<float> angle;
  std::vector<std::vector<uint8_t>> images;
  bool handlesNull = false; /* every handle null after the call */
};

inline Outcome RunMcd(const Scan& s, int option, int isAutoCrop, const Options& opt = Options()) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = static_cast<uint8_t>(s.mode);
  ni.InImage.XRes = static_cast<uint16_t>(s.dpi);
  ni.InImage.YRes = static_cast<uint16_t>(s.dpi);
  const int bgc = opt.backgroundColor >= 0 ? opt.backgroundColor : (s.backing > 50 ? s.backing : 0);
  ni.InImage.BackgroundColor = static_cast<uint8_t>(bgc);
  const int bgIn = opt.backgroundIn >= 0 ? opt.backgroundIn : bgc;
  ni.OutImage.AutoCrop = static_cast<uint8_t>(isAutoCrop);
  unsigned char** images = nullptr;
  uint64_t *widths = nullptr, *heights = nullptr;
  int64_t *xs = nullptr, *ys = nullptr;
  float* angles = nullptr;
  int count = 0;
  std::vector<MULTIBANDIMAGE> bands;
  if (opt.bands > 0) {
    bands.resize(static_cast<size_t>(opt.bands));
    const size_t row = static_cast<size_t>(s.w) * s.P;
    int y0 = 0;
    for (int k = 0; k < opt.bands; ++k) {
      std::memset(&bands[k], 0, sizeof bands[k]);
      const int y1 = k + 1 == opt.bands ? s.h : static_cast<int>(static_cast<int64_t>(s.h) * (k + 1) / opt.bands);
      bands[k].pBand = const_cast<uint8_t*>(s.px.data()) + row * y0;
      bands[k].Lines = static_cast<uint32_t>(y1 - y0);
      y0 = y1;
    }
  }
  auto m = [&](double v) { return v >= 0 ? v : opt.margin; };
  Outcome o;
  unsigned char* image = opt.bands > 0 && !opt.imageWithBands ? nullptr : const_cast<uint8_t*>(s.px.data());
  o.rc = MultiCropDeskew(static_cast<uint64_t>(s.w), static_cast<uint64_t>(s.h), image, s.mode,
                         static_cast<uint16_t>(s.dpi), static_cast<uint16_t>(s.dpi), option, 0, m(opt.marginTop),
                         m(opt.marginBottom), m(opt.marginLeft), m(opt.marginRight), opt.between, 0, 0, 0, &images,
                         &widths, &heights, isAutoCrop, static_cast<uint8_t>(bgIn), 0, &images, &widths, &heights,
                         &count, nullptr, &angles, opt.adjTop, opt.adjBottom, opt.adjLeft, opt.adjRight, &ni, &xs,
                         &ys, opt.isIdCard, opt.bands > 0 ? bands.data() : nullptr, opt.bands, 0);
  o.count = count;
  o.handlesNull = !images && !widths && !heights && !xs && !ys && !angles;
  if (o.rc == 0) {
    for (int i = 0; i < count; ++i) {
      o.w.push_back(widths ? widths[i] : 0);
      o.h.push_back(heights ? heights[i] : 0);
      o.x.push_back(xs ? xs[i] : 0);
      o.y.push_back(ys ? ys[i] : 0);
      o.angle.push_back(angles ? angles[i] : 0.0f);
      if (images && images[i] && widths && heights)
        o.images.emplace_back(images[i], images[i] + widths[i] * heights[i] * (s.mode == 2 ? 1 : 3));
      else
        o.images.emplace_back();
    }
  }
  MCDFreeImageArray(&images, count > 0 ? count : 0);
  MCDFreeSizeArray(&widths);
  MCDFreeSizeArray(&heights);
  MCDFreePositionArray(&xs);
  MCDFreePositionArray(&ys);
  MCDFreeAngleArray(&angles);
  return o;
}

/* The drawn corner with the smallest x + y. */
inline void TruthCorner0(const FlatbedTruth& t, double* x, double* y) {
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (t.corners[k][0] + t.corners[k][1] < t.corners[best][0] + t.corners[best][1]) best = k;
  *x = t.corners[best][0];
  *y = t.corners[best][1];
}

/* The result whose corner 0 lies nearest the drawn one (-1: none within
 * 10 mm). Result positions are pixel indices: index i stands at i + 0.5. */
inline int Nearest(const Outcome& o, const FlatbedTruth& t, int dpi = 300) {
  double tx, ty;
  TruthCorner0(t, &tx, &ty);
  int best = -1;
  double bd = 10.0 / 25.4 * dpi;
  for (int k = 0; k < o.count; ++k) {
    const double d = std::hypot(o.x[k] + 0.5 - tx, o.y[k] + 0.5 - ty);
    if (d < bd) bd = d, best = k;
  }
  return best;
}

struct Errors {
  double angle = 0, corner = 0, w = 0, h = 0;
};

inline Errors Compare(const Outcome& o, int k, const FlatbedTruth& t) {
  Errors e;
  double tx, ty;
  TruthCorner0(t, &tx, &ty);
  e.angle = std::fabs(o.angle[k] - t.angleDeg);
  e.corner = std::max(std::fabs(o.x[k] + 0.5 - tx), std::fabs(o.y[k] + 0.5 - ty));
  e.w = std::fabs(static_cast<double>(o.w[k]) - t.wPx);
  e.h = std::fabs(static_cast<double>(o.h[k]) - t.hPx);
  return e;
}

/* OpenCV's documents: the page thresholded against its backing, outer
 * contours of at least 10 x 10 mm, their minimum-area rectangles. */
struct CvFound {
  std::vector<cv::RotatedRect> docs;
};

inline cv::Mat Binary(const cv::Mat& gray, int backing) {
  cv::Mat bin;
  if (backing > 50) {
    cv::Mat lo, hi;
    cv::threshold(gray, hi, backing + 20, 255, cv::THRESH_BINARY);
    cv::threshold(gray, lo, backing - 20, 255, cv::THRESH_BINARY_INV);
    bin = hi | lo;
  } else {
    cv::threshold(gray, bin, backing + 15, 255, cv::THRESH_BINARY);
  }
  return bin;
}

inline CvFound OpenCvDocuments(const cv::Mat& gray, int backing, int dpi) {
  CvFound f;
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(Binary(gray, backing), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  const double minSide = 10.0 / 25.4 * dpi;
  for (const auto& c : contours) {
    if (cv::contourArea(c) < minSide * minSide) continue;
    f.docs.push_back(cv::minAreaRect(c));
  }
  return f;
}

inline CvFound OpenCvDocuments(const FlatbedPage& page) {
  cv::Mat g(page.h, page.w, CV_8UC1, const_cast<uint8_t*>(page.px.data()));
  return OpenCvDocuments(g, page.backing, page.dpi);
}

/* The rectangle nearest the drawn centre, read in the drawn document's
 * terms: angle (modulo a quarter turn), sides, the corner with the
 * smallest x + y (rectangle points put pixel centres on integers). */
inline Errors CompareCv(const CvFound& f, const FlatbedTruth& t) {
  Errors e{1e9, 1e9, 1e9, 1e9};
  int best = -1;
  double bd = 1e18;
  for (size_t i = 0; i < f.docs.size(); ++i) {
    const double d = std::hypot(f.docs[i].center.x + 0.5 - t.cx, f.docs[i].center.y + 0.5 - t.cy);
    if (d < bd) bd = d, best = static_cast<int>(i);
  }
  if (best < 0) return e;
  const cv::RotatedRect& r = f.docs[static_cast<size_t>(best)];
  for (int k = -2; k <= 2; ++k) {
    const double a = std::fabs(r.angle + 90.0 * k - t.angleDeg);
    if (a < e.angle) {
      e.angle = a;
      const bool swap = (k % 2) != 0;
      e.w = std::fabs((swap ? r.size.height : r.size.width) - t.wPx);
      e.h = std::fabs((swap ? r.size.width : r.size.height) - t.hPx);
    }
  }
  cv::Point2f p[4];
  r.points(p);
  int c = 0;
  for (int k = 1; k < 4; ++k)
    if (p[k].x + p[k].y < p[c].x + p[c].y) c = k;
  double tx, ty;
  TruthCorner0(t, &tx, &ty);
  e.corner = std::max(std::fabs(p[c].x + 0.5 - tx), std::fabs(p[c].y + 0.5 - ty));
  return e;
}

/* How well crop k shows the drawn document upright: the crop is brought to
 * the document's size, and each of 3 x 3 tiles of the document (less a
 * tenth on each side; flat paper tiles skipped) is searched near its place
 * with TM_CCOEFF_NORMED. The smallest tile maximum. */
inline double UprightScore(const Outcome& o, int k, int P, const FlatbedTruth& t) {
  if (o.images[k].empty() || o.w[k] < 9 || o.h[k] < 9) return -1;
  const int cw = static_cast<int>(o.w[k]), ch = static_cast<int>(o.h[k]);
  cv::Mat crop(ch, cw, P == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(o.images[k].data()));
  cv::Mat gray;
  if (P == 1) {
    gray = crop;
  } else {
    std::vector<cv::Mat> ch3;
    cv::split(crop, ch3);
    gray = ch3[0]; /* the brightest channel */
  }
  cv::Mat fit;
  cv::resize(gray, fit, cv::Size(t.wPx, t.hPx), 0, 0, cv::INTER_AREA);
  cv::Mat up(t.hPx, t.wPx, CV_8UC1, const_cast<uint8_t*>(t.upright.data()));
  double worst = 1.0;
  int tiles = 0;
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 3; ++tx) {
      const int x0 = t.wPx * tx / 3, x1 = t.wPx * (tx + 1) / 3, y0 = t.hPx * ty / 3, y1 = t.hPx * (ty + 1) / 3;
      const int mx = (x1 - x0) / 10, my = (y1 - y0) / 10;
      const cv::Rect tr(x0 + mx, y0 + my, x1 - x0 - 2 * mx, y1 - y0 - 2 * my);
      cv::Scalar mean, sd;
      cv::meanStdDev(up(tr), mean, sd);
      if (sd[0] < 5) continue;
      const cv::Rect sr(x0, y0, x1 - x0, y1 - y0);
      cv::Mat res;
      cv::matchTemplate(fit(sr), up(tr), res, cv::TM_CCOEFF_NORMED);
      double mn, mxv;
      cv::minMaxLoc(res, &mn, &mxv);
      worst = std::min(worst, mxv);
      ++tiles;
    }
  return tiles > 0 ? worst : -1;
}

}  // namespace mcdpages

#endif
