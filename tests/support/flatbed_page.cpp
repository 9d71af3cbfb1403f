/*
 * flatbed_page.cpp - generated flatbed scans of several documents, with truth
 *
 * Upright documents are drawn with OpenCV primitives in document pixels,
 * turned onto the page by cv::warpAffine (bilinear) together with a mask
 * that gives the edge its coverage, then blurred and given noise.
 */
#include "support/flatbed_page.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double a, double b) { return a + (b - a) * ((Next() >> 11) * (1.0 / 9007199254740992.0)); }
  double Normal() {
    const uint64_t r = Next();
    /* the integer sum is below 2^18: exact, as the sum of the four doubles is */
    const double sum = double((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + ((r >> 48) & 0xFFFF));
    return (sum / 65536.0 - 2.0) * 1.7320508075688772;
  }
};

/* std::lround (halves away from zero) without the library call and without
 * branches: v - t is the exact fraction for the small values met here. */
long RoundHalfAway(double v) {
  const long t = static_cast<long>(v);
  const double f = v - static_cast<double>(t);
  return t + (f >= 0.5) - (f <= -0.5);
}

/* A float image over storage kept by the caller from page to page: pages
 * of tens of megabytes made one after another would each be mapped and
 * faulted in afresh. Every pixel of it is written before it is read. */
cv::Mat Scratch(std::vector<float>* store, int rows, int cols) {
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (store->size() < n) store->resize(n);
  return cv::Mat(rows, cols, CV_32FC1, store->data());
}

/* A float image of one value, filled row by row (cv::Mat's scalar fill is
 * slow on large images). */
cv::Mat Filled(std::vector<float>* store, int rows, int cols, float value) {
  cv::Mat m = Scratch(store, rows, cols);
  for (int y = 0; y < rows; ++y) std::fill_n(m.ptr<float>(y), cols, value);
  return m;
}

/* Lines of dark word boxes inside [x0, x1) x [y0, y1) of the document. */
void TextLines(cv::Mat& m, Rng& rng, int x0, int y0, int x1, int y1, int dpi, double lineIn, double pitchIn) {
  const int lineH = std::max(1, static_cast<int>(lineIn * dpi)), pitch = std::max(2, static_cast<int>(pitchIn * dpi));
  int line = 0;
  for (int y = y0; y + lineH <= y1; y += pitch, ++line) {
    if (line % 8 == 7) continue;
    const int ink = 25 + static_cast<int>(rng.Next() % 25);
    const int end = x1 - ((line % 8 == 6) ? static_cast<int>(rng.Uniform(0, (x1 - x0) * 0.5)) : 0);
    for (int x = x0;;) {
      const int ww = static_cast<int>(rng.Uniform(0.1, 0.5) * dpi);
      if (x + ww > end) break;
      cv::rectangle(m, cv::Rect(x, y, ww, lineH), cv::Scalar(ink), cv::FILLED);
      x += ww + static_cast<int>(0.06 * dpi);
    }
  }
}

cv::Mat Upright(const FlatbedDoc& d, int dpi, Rng& rng) {
  const int w = static_cast<int>(std::lround(d.wIn * dpi)), h = static_cast<int>(std::lround(d.hIn * dpi));
  cv::Mat m(h, w, CV_8UC1, cv::Scalar(d.paper));
  const int margin = static_cast<int>(0.4 * dpi);
  switch (d.kind) {
    case FlatbedDocKind::Text:
      TextLines(m, rng, margin, margin, w - margin, h - margin, dpi, 0.07, 0.17);
      cv::rectangle(m, cv::Rect(margin, h / 3, (w - 2 * margin) / 2, h / 6), cv::Scalar(150), cv::FILLED);
      break;
    case FlatbedDocKind::Photo: {
      /* a smooth scene over the whole print with a thin light border */
      const int b = static_cast<int>(0.08 * dpi);
      for (int y = b; y < h - b; ++y) {
        uint8_t* row = m.ptr<uint8_t>(y);
        for (int x = b; x < w - b; ++x) {
          const double u = double(x) / w, v = double(y) / h;
          const double s = 150 + 50 * std::sin(6.0 * u + 2.0 * v) + 30 * std::cos(9.0 * v - 3.0 * u);
          row[x] = static_cast<uint8_t>(std::clamp(s, 70.0, 230.0));
        }
      }
      for (int k = 0; k < 6; ++k) {
        const cv::Point c(static_cast<int>(rng.Uniform(0.2, 0.8) * w), static_cast<int>(rng.Uniform(0.2, 0.8) * h));
        cv::circle(m, c, static_cast<int>(rng.Uniform(0.05, 0.15) * std::min(w, h)),
                   cv::Scalar(static_cast<int>(rng.Uniform(80, 200))), cv::FILLED);
      }
      break;
    }
    case FlatbedDocKind::Card: {
      const int pw = w * 3 / 10, ph = h * 6 / 10;
      cv::rectangle(m, cv::Rect(w / 16, h / 4, pw, ph), cv::Scalar(110), cv::FILLED);
      TextLines(m, rng, w / 16 + pw + w / 20, h / 4, w - w / 16, h - h / 8, dpi, 0.05, 0.12);
      cv::rectangle(m, cv::Rect(0, h / 14, w, h / 10), cv::Scalar(170), cv::FILLED);
      break;
    }
    case FlatbedDocKind::Receipt:
      TextLines(m, rng, static_cast<int>(0.2 * dpi), margin, w - static_cast<int>(0.2 * dpi), h - margin, dpi, 0.05,
                0.12);
      break;
  }
  return m;
}

}  // namespace

FlatbedPage MakeFlatbedPage(const FlatbedSpec& spec) {
  FlatbedPage page;
  page.dpi = spec.dpi;
  page.backing = spec.backing;
  page.w = static_cast<int>(std::lround(spec.pageWIn * spec.dpi));
  page.h = static_cast<int>(std::lround(spec.pageHIn * spec.dpi));
  /* Work images per thread, reused by the next page. */
  static thread_local std::vector<float> accStore, turnedStore, maskStore, uprightStore, onesStore;
  cv::Mat acc = Filled(&accStore, page.h, page.w, static_cast<float>(spec.backing));
  Rng rng(spec.seed);
  for (const FlatbedDoc& d : spec.docs) {
    FlatbedTruth t;
    cv::Mat up = Upright(d, spec.dpi, rng);
    t.wPx = up.cols;
    t.hPx = up.rows;
    t.upright.assign(up.datastart, up.dataend);
    t.angleDeg = d.angleDeg;
    t.cx = (d.cxIn < 0 ? spec.pageWIn / 2 : d.cxIn) * spec.dpi;
    t.cy = (d.cyIn < 0 ? spec.pageHIn / 2 : d.cyIn) * spec.dpi;
    const double a = d.angleDeg * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double hw = up.cols / 2.0, hh = up.rows / 2.0;
    const double uv[4][2] = {{0, 0}, {double(up.cols), 0}, {double(up.cols), double(up.rows)}, {0, double(up.rows)}};
    for (int k = 0; k < 4; ++k) {
      const double du = uv[k][0] - hw, dv = uv[k][1] - hh;
      t.corners[k][0] = t.cx + c * du - s * dv;
      t.corners[k][1] = t.cy + s * du + c * dv;
    }
    /* only the document's bounding rectangle is warped */
    double bx0 = 1e9, by0 = 1e9, bx1 = -1e9, by1 = -1e9;
    for (const auto& q : t.corners)
      bx0 = std::min(bx0, q[0]), by0 = std::min(by0, q[1]), bx1 = std::max(bx1, q[0]), by1 = std::max(by1, q[1]);
    const int rx0 = std::max(0, static_cast<int>(std::floor(bx0)) - 2);
    const int ry0 = std::max(0, static_cast<int>(std::floor(by0)) - 2);
    const int rx1 = std::min(page.w, static_cast<int>(std::ceil(bx1)) + 2);
    const int ry1 = std::min(page.h, static_cast<int>(std::ceil(by1)) + 2);
    if (rx1 <= rx0 || ry1 <= ry0) {
      page.docs.push_back(std::move(t));
      continue;
    }
    /* OpenCV puts pixel centres on integers: shift by half a pixel both ways */
    const double tx = t.cx - 0.5 + c * (0.5 - hw) - s * (0.5 - hh) - rx0;
    const double ty = t.cy - 0.5 + s * (0.5 - hw) + c * (0.5 - hh) - ry0;
    cv::Mat M = (cv::Mat_<double>(2, 3) << c, -s, tx, s, c, ty);
    const cv::Size roi(rx1 - rx0, ry1 - ry0);
    cv::Mat turned = Scratch(&turnedStore, roi.height, roi.width), mask = Scratch(&maskStore, roi.height, roi.width);
    cv::Mat upf = Scratch(&uprightStore, up.rows, up.cols);
    up.convertTo(upf, CV_32FC1);
    cv::warpAffine(upf, turned, M, roi, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::warpAffine(Filled(&onesStore, up.rows, up.cols, 1.0f), mask, M, roi, cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    for (int y = 0; y < roi.height; ++y) {
      float* a = acc.ptr<float>(ry0 + y) + rx0;
      const float* d = turned.ptr<float>(y);
      const float* k = mask.ptr<float>(y);
      for (int x = 0; x < roi.width; ++x) a[x] = a[x] * (1.0f - k[x]) + d[x] * k[x];
    }
    page.docs.push_back(std::move(t));
  }
  if (spec.blurSigmaPx > 0) cv::GaussianBlur(acc, acc, cv::Size(0, 0), spec.blurSigmaPx);
  page.px.resize(static_cast<size_t>(page.w) * page.h);
  Rng noise(spec.seed * 31u + 7u);
  for (int y = 0; y < page.h; ++y) {
    const float* r = acc.ptr<float>(y);
    uint8_t* o = page.Row(y);
    for (int x = 0; x < page.w; ++x) {
      const double v = r[x] + (spec.noiseSigma > 0 ? spec.noiseSigma * noise.Normal() : 0.0);
      o[x] = static_cast<uint8_t>(std::clamp(RoundHalfAway(v), 0L, 255L));
    }
  }
  return page;
}
