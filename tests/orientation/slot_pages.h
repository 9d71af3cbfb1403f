/*
 * slot_pages.h - text documents on a backing for the callers of the
 *                orientation slot, and an upright check by geometry
 *
 *   SlotScan        a document of running text in its upper half, white
 *                   paper below, on a dark backing
 *   InkCentre       where the ink of an output lies
 *   ExpectUpright   the output has the upright document's size, its ink
 *                   centred across and in the upper half
 */
#ifndef OV_TESTS_ORIENTATION_SLOT_PAGES_H
#define OV_TESTS_ORIENTATION_SLOT_PAGES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "aopage.h"

/* A document of wIn x hIn inches: text in the upper half, white below; on
 * a backing of level 20 with marginIn inches all round. The backing carries
 * bell-shaped sensor noise (-6..6, fixed seed): a scanner's backing rows are
 * never flat to within a few levels, and flat rows at the ends of a page are
 * padding that the page-mode scan-area search cuts off. */
inline AOGrayPage SlotScan(const char* font, AOScript script, double points, int dpi, double wIn, double hIn,
                           double marginIn) {
  AOGrayPage doc = AOScriptPage(font, 0, script, points, dpi, wIn, hIn);
  for (int y = doc.height / 2; y < doc.height; ++y)
    std::fill_n(doc.pixels.begin() + static_cast<long>(y) * doc.width, doc.width, 255);
  const int m = static_cast<int>(marginIn * dpi);
  AOGrayPage scan;
  scan.width = doc.width + 2 * m;
  scan.height = doc.height + 2 * m;
  scan.pixels.resize(static_cast<size_t>(scan.width) * scan.height);
  uint32_t rnd = 12345u;
  for (uint8_t& p : scan.pixels) {
    rnd = rnd * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(20 + static_cast<int>((rnd >> 8) % 5) + static_cast<int>((rnd >> 16) % 5) +
                             static_cast<int>((rnd >> 24) % 5) - 6);
  }
  for (int y = 0; y < doc.height; ++y)
    std::copy_n(doc.pixels.begin() + static_cast<long>(y) * doc.width, doc.width,
                scan.pixels.begin() + static_cast<long>(y + m) * scan.width + m);
  return scan;
}

/* Where the ink of an output lies: its centre as shares of the width and
 * height. Dark pixels (below 100) are ink; a border of 4% all round is left
 * out, where backing may remain after a crop. */
struct Ink {
  double x = -1, y = -1;
};
inline Ink InkCentre(const uint8_t* px, long w, long h, int bytesPerPixel) {
  const long bx = w / 25, by = h / 25;
  double sx = 0, sy = 0, n = 0;
  for (long y = by; y < h - by; ++y)
    for (long x = bx; x < w - bx; ++x) {
      const uint8_t* p = px + (y * w + x) * bytesPerPixel;
      const int luma = bytesPerPixel == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3;
      if (luma < 100) {
        sx += x;
        sy += y;
        n += 1;
      }
    }
  Ink ink;
  if (n > 0) {
    ink.x = sx / n / w;
    ink.y = sy / n / h;
  }
  return ink;
}

/* The output is the upright document: its size within 8% of the expected
 * one, its ink centred across and in the upper half. */
inline void ExpectUpright(const uint8_t* px, long w, long h, int bytesPerPixel, long wantW, long wantH) {
  ASSERT_NE(px, nullptr);
  EXPECT_NEAR(w, wantW, wantW * 0.08);
  EXPECT_NEAR(h, wantH, wantH * 0.08);
  const Ink ink = InkCentre(px, w, h, bytesPerPixel);
  EXPECT_GT(ink.x, 0.4);
  EXPECT_LT(ink.x, 0.6);
  EXPECT_GT(ink.y, 0.1);
  EXPECT_LT(ink.y, 0.4);
}

#endif
