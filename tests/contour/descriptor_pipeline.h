/*
 * descriptor_pipeline.h - the glyph descriptor as auto orientation forms it
 *
 * centroid (scale 128) -> centroid distances -> 128 samples normalised to a
 * maximum of 128 -> forward transform of 7 stages -> descriptors of scale
 * 10000, of which the first 16 are kept, truncated. Also the drawing and
 * tracing of the test shapes.
 */
#ifndef OV_TESTS_CONTOUR_DESCRIPTOR_PIPELINE_H
#define OV_TESTS_CONTOUR_DESCRIPTOR_PIPELINE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "contour/zrcontours.h"
#include "contour/zrfourier.h"
#include "contour/zrpool.h"
#include "contour/zrshape.h"

struct DescriptorRun {
  std::vector<double> samples; /* the 128 normalised samples */
  std::vector<double> descriptors;
  int code = 0;
};

inline DescriptorRun RunDescriptor(const std::vector<ZRPoint>& pts) {
  static const char anchor = 0;
  const int64_t tag = reinterpret_cast<intptr_t>(&anchor);
  const double one = 1.0, zero = 0.0, top = 128.0;
  DescriptorRun run;
  ZRCentroid c{};
  c.iScale = 128;
  ZRSequence sig, samples;
  ZRSequenceInit(&sig, nullptr, 0, 0, &one, &zero, &top, 5, tag, 1);
  ZRSequenceInit(&samples, nullptr, 0, 128, &one, &zero, &top, 5, tag, 1);
  ZRBuffer spectrum{nullptr, 0, 0, tag, 1}, cs{nullptr, 0, 0, tag, 1}, sn{nullptr, 0, 0, tag, 1},
      work{nullptr, 0, 0, tag, 1}, desc{nullptr, 0, 0, tag, 1};
  run.code = ZRPointCentroid(pts.data(), int(pts.size()), &c);
  if (!run.code) run.code = ZRCentroidDistances(0, pts.data(), int(pts.size()), &c, &sig);
  if (!run.code) run.code = ZRResampleSequence(0, &samples, &sig, 4);
  if (!run.code) run.code = ZRFourierTransform(0, &samples, &spectrum, 7, 1, 1, &cs, &sn, &work);
  if (!run.code) run.code = ZRFourierDescriptors(0, &spectrum, &desc, 10000.0);
  if (!run.code) {
    const double* s = reinterpret_cast<const double*>(samples.cpBuf);
    const double* d = reinterpret_cast<const double*>(desc.cpBuf);
    run.samples.assign(s, s + 128);
    run.descriptors.assign(d, d + desc.iDataNumber);
  }
  ZRGroupFree(0, tag);
  return run;
}

inline std::vector<int> First16(const DescriptorRun& run) {
  std::vector<int> out;
  for (size_t k = 0; k < 16 && k < run.descriptors.size(); ++k) out.push_back(static_cast<int>(run.descriptors[k]));
  return out;
}

/* A packed 1-bit page with set bits where inside(x, y) holds. */
template <class F>
std::vector<uint8_t> DrawBits(int w, int h, F inside) {
  const int bpl = (w + 7) / 8;
  std::vector<uint8_t> px(size_t(bpl) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (inside(x, y)) px[size_t(y) * bpl + x / 8] |= uint8_t(0x80 >> (x % 8));
  return px;
}

/* The points of the largest outer contour of a packed page. */
inline std::vector<ZRPoint> LargestOuter(const uint8_t* bits, int bpl, int rows) {
  ZRContour* outer = nullptr;
  int32_t count = 0, largest = 0;
  std::vector<ZRPoint> pts;
  if (ZRRasterContours(bits, bpl, rows, &outer, &count, &largest, nullptr, nullptr, nullptr) != 0) return pts;
  if (count > 0) {
    const ZRContour& c = outer[largest];
    for (int i = 0; i < c.iPointCount; ++i) pts.push_back(ZRPoint{c.piX[i], c.piY[i]});
  }
  ZRFreeRasterContours(outer, count);
  return pts;
}

#endif
