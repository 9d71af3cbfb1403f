// a4_page.h - the A4 feeder page the crop-and-deskew benchmarks turn: an A4
// sheet at 3 degrees on dark backing, a little sensor noise.
#ifndef OV_BENCH_A4_PAGE_H
#define OV_BENCH_A4_PAGE_H

#include "support/feeder_page.h"

inline FeederPageSpec A4FeederSpec(int dpi, int channels) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = 8.8;
  spec.scanHIn = 12.4;
  spec.docWIn = 8.27;
  spec.docHIn = 11.69;
  spec.angleDeg = 3.0;
  spec.backing = 20;
  spec.channels = channels;
  spec.seq = channels == 1 ? 0 : 1;
  spec.noiseSigma = 2.0;
  return spec;
}

#endif
