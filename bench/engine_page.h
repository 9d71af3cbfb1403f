// engine_page.h - one feeder page through the engine's strip road: the
// detection call and the output call over the page's rows, as a scanning
// application makes them (page mode 1: the page in one go). The output is
// the caller's, released with FreeMemoryInternal.
#ifndef OV_BENCH_ENGINE_PAGE_H
#define OV_BENCH_ENGINE_PAGE_H

#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "support/feeder_page.h"

inline unsigned char* EnginePage(const FeederPage& p, unsigned char** rows, int pageMode, long* w, long* h) {
  float angle = 0;
  long req = 0, st = 0, type = 0;
  const long bits = 8L * p.channels;
  *w = *h = 0;
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcCropDeskewCont_2D(0, 0, rows, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, pageMode, 0, 0, 0, 0, 0, 0, 1,
                       1, 0, bits, p.seq, p.w, p.h, p.bpl, p.dpiX, p.dpiY, nullptr, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, nullptr, &angle, &req, w, h, &st);
  unsigned char* out = nullptr;
  cdcReadImage_2D(rows, nullptr, &out, bits, p.seq, p.channels == 1 ? 0 : 1, p.w, p.h, 0, p.bpl, p.dpiX, p.dpiY,
                  nullptr, nullptr, nullptr, 0, 0, &type, w, h, &st);
  return out;
}

#endif
