/*
 * edges_fuzz.cpp - downscalers, edge maps, erasers and byte masks on
 * arbitrary small planes
 *
 * The first 16 bytes choose the sizes, factors, channel layout and the
 * parameters (thresholds, side ranges, radii, angles, rows, passes), often
 * out of their usual ranges; the rest are the pixels, repeated as needed.
 * Every buffer is exactly as large as the call's sizes say, so a read or
 * write past one is reported.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcresize.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a buffer of exactly n bytes by stepping through the input 7 bytes at a time and wrapping
// at np. The salt shifts both the start and the values, so planes made from the same input differ.
// With np = 10 and salt 1 the bytes read are 1, 8, 5, 2 and so on. An empty input gives zeros and
// avoids a modulo by zero.
Bytes Fill(size_t n, const uint8_t* px, size_t np, size_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = np ? static_cast<uint8_t>(px[(i * 7 + salt) % np] + salt) : 0;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly 16 bytes are enough: np is then 0 and the planes made by Fill are all zero.
  if (size < 16) return 0;
  // Sizes run from 1 to 48, so maps below 3 x 3, which the edge functions refuse, are tried too.
  const int w = 1 + data[0] % 48, h = 1 + data[1] % 48;
  static const int kCh[4] = {1, 3, 4, 2};
  const int ch = kCh[data[2] & 3];
  const int seq = (data[2] >> 2) % 7;
  static const float kF[8] = {1.0f, 1.5f, 2.0f, 3.0f, 2.5f, 0.5f, 4.0f, 6.0f};
  const float fx = kF[data[3] & 7], fy = kF[(data[3] >> 3) & 7];
  const int grow = (data[3] >> 6) & 3; /* sample sizes past the computed ones */
  // Read as signed, so the values run from -128 to 127 and push levels and positions below zero as
  // well as above their range.
  const int p1 = static_cast<int8_t>(data[4]), p2 = static_cast<int8_t>(data[5]);
  const int range = data[6] % 40 - 4;
  const double angle = (static_cast<int8_t>(data[7])) * 0.75;
  // Can be 0 or h, which leaves either the upper or the lower input of the two-input downscalers
  // empty.
  const int rows1 = data[8] % (h + 1);
  const int flags = data[9];
  const int radius = data[10] % 6 - 1;
  // Runs from -1 to 2; the mask functions take a negative count as one pass.
  const int passes = data[11] % 4 - 1;
  const int level = data[12];
  const int pivot = static_cast<int8_t>(data[13]);
  const int row = static_cast<int8_t>(data[14]);
  const int thr = data[15] % 64 - 8;
  const uint8_t* px = data + 16;
  const size_t np = size - 16;

  /* ---- downscalers ---- */
  const Bytes src = Fill(static_cast<size_t>(w) * h * ch, px, np, 0);
  int n = 0, m = 0, m2 = 0, k = 0;
  if (cdcGetResizeInfo(w, h, h - rows1, rows1, &n, &m, &m2, &k, fx, fy) == 1) {
    // The output buffers below are sized after this growth, but the source keeps its w x h size,
    // so the extra samples test how the downscalers limit their source reads.
    n += grow, m += grow;
    std::vector<uint16_t> map(w + 16);
    // Entries are either their own index or scattered 16-bit values; with p1 = -1 the first
    // scattered entry is 65535.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>((flags & 1) ? i : (i * 131 + p1) & 0xFFFF);
    const uint16_t* T = (flags & 2) ? map.data() : nullptr;
    Bytes d(static_cast<size_t>(n) * m), rgb(static_cast<size_t>(n) * m * 3), lum(d.size()), chr(d.size());
    cdcResize(src.data(), T, d.data(), 8, ch, seq, w, h, fx, fy, w * ch, n, m, n, 100);
    cdcResizeRGB(src.data(), T, rgb.data(), 8, ch, seq, w, h, fx, fy, w * ch, n, m, 3 * n, 100);
    cdcResizeChrominance(src.data(), T, chr.data(), p1, p2, 8, ch, seq, fx, fy, w, h, w * ch, n, m, n, 100);
    std::vector<int> comp(w), line(w), sl(n), sw(n);
    for (int i = 0; i < w; ++i) comp[i] = p1 * (i % 5), line[i] = p2 + i;
    const Bytes top = Fill(static_cast<size_t>(rows1) * w * ch, px, np, 3);
    const Bytes strip = Fill(static_cast<size_t>(h - rows1) * w * ch, px, np, 5);
    std::vector<Bytes> rows;
    std::vector<const uint8_t*> ptrs;
    // Each row is its own allocation, so a read past the end of one cannot land unnoticed in the
    // next. The pointers are collected once the list has stopped growing.
    for (int r = 0; r < h - rows1; ++r) rows.push_back(Fill(static_cast<size_t>(w) * ch, px, np, 11 + r));
    for (const auto& r : rows) ptrs.push_back(r.data());
    const int pair = (flags >> 2) & 1;
    cdcResizeFromTwoInputs(flags & 8, rows1 ? top.data() : nullptr, strip.empty() ? nullptr : strip.data(), T, d.data(),
                           lum.data(), chr.data(), (flags & 16) ? comp.data() : nullptr, fx, fy, pair, line.data(),
                           sl.data(), line.data(), sw.data(), p1, p2, 8, ch, seq, w, rows1, h - rows1, w * ch, n, m, n,
                           100);
    // The same job with the lower part given as row pointers, this time without a luminance output
    // or compensation line and with p1 and p2 swapped.
    cdcResizeFromTwoInputs_2D(flags & 8, rows1 ? top.data() : nullptr, ptrs.empty() ? nullptr : ptrs.data(), T,
                              d.data(), nullptr, chr.data(), nullptr, fx, fy, pair, line.data(), sl.data(), line.data(),
                              sw.data(), p2, p1, 8, ch, seq, w, rows1, h - rows1, w * ch, n, m, n, 100);
    Bytes ir(d.size());
    cdcConvertImageIntoIRImage(flags & 32, d.data(), chr.data(), ir.data(), 8, n, m, m, n, 1, level);
  }

  /* ---- edge maps on a w x h plane ---- */
  const Bytes p = Fill(static_cast<size_t>(w) * h, px, np, 1);
  // Both maps start clear and are then handed from call to call, so later functions work on marks
  // left by earlier ones.
  Bytes e(static_cast<size_t>(w) * h, 0), e2(e.size(), 0);
  std::vector<int> bg(w), com(w);
  for (int i = 0; i < w; ++i) bg[i] = level + p1 * (i & 1), com[i] = level - p2;
  cdcGetDocEdges(flags & 1, flags & 2, flags & 4, range, p.data(), w, h, w, e.data(), w, h, w, flags & 8, level, thr,
                 thr + p1 % 8, level + p2, level - p1, (flags >> 4) & 1, bg.data(), com.data());
  cdcGetDocEdgesV(p.data(), w, h, w, e2.data(), w, h, w, flags & 8, level, thr, (flags >> 4) & 1);
  cdcGetDocEdgesChrominance(p.data(), w, h, w, e.data(), w, h, w, thr);
  // The destination is either the source map itself or e2, which covers filtering in place and
  // between two maps.
  cdcGetDocBGRegionEdgesOnly(data[6] % 60 - 2, data[10] % 12 - 2, data[11] % 60 - 2, data[12] % 12 - 2, w, h,
                             e.data(), w, 0.1 * (data[13] % 12), 0.1 * (data[14] % 12), (flags & 32) ? e.data() : e2.data(),
                             w);
  cdcGetDocIREdges(flags & 4, range, radius, level + p1 * 4, p.data(), w, h, w, e2.data(), w, h, w);
  cdcMergeIREdges(e2.data(), e.data(), w, h, w);
  const Bytes roi = Fill(e.size(), px, np, 7);
  // The mask and its stride hang on separate flags, so a mask with stride 0 and a stride without a
  // mask both occur. The level goes up to 79 and so passes 70, where the function returns without
  // marking anything.
  cdcGetBlackBackgroundEdge(255, static_cast<uint8_t>(level), flags & 4, range, p.data(),
                            (flags & 64) ? roi.data() : nullptr, e.data(), w, h, w, (flags & 128) ? w : 0, w,
                            level % 80, thr, 1);
  cdcGetEdges(flags & 1, flags & 2, p.data(), e2.data(), w, h, w, w, thr, level + p1, level + p2);
  cdcGetEdgesChrominance(p.data(), e2.data(), w, h, w, w, thr);
  // Four bytes per pixel are enough for both channel counts used below, since the stride stays w *
  // 4. The rule runs from 0 to 4, and 4 is refused, as is a low limit above the high one.
  const Bytes colour = Fill(static_cast<size_t>(w) * h * 4, px, np, 9);
  cdcGetRGBChEdges(colour.data(), e2.data(), 3 + (flags & 1), w, h, w * 4, w, (flags >> 1) % 5, 0x40, thr,
                   static_cast<uint8_t>(p1), static_cast<uint8_t>(p2));

  /* ---- erasers and masks ---- */
  cdcRemoveLastEdgeBottom(e.data(), w, h, w, 100, row, row + p2 / 4, angle, 0.01 * (data[12] % 50));
  cdcSeekAndRemoveEdgeBottom(e.data(), w, h, w, pivot, row, data[6] % 60 - 5, data[10] % 16 - 2, angle,
                             data[11] % 20 - 3, data[12] % 5 - 1, data[13] % 6 - 1);
  cdcRemoveEdgeSide(e2.data(), w, h, w, pivot, row, angle);
  Bytes mask(e.size());
  cdcDilateMask(e.data(), mask.data(), w, h, w, w, static_cast<uint8_t>(1u << (flags & 7)), passes);
  // Erodes the dilated mask in place, on the same bit and with the same number of passes.
  cdcErodeMask(mask.data(), mask.data(), w, h, w, w, static_cast<uint8_t>(1u << (flags & 7)), passes);
  // data[9] is the flags byte again, so the bit cleared here is the one dilated and eroded above;
  // another flag chooses between working in place and reading from e.
  cdcRemoveImageBorder(mask.data(), (flags & 16) ? mask.data() : e.data(), w, h, w, w,
                       static_cast<uint8_t>(1u << (data[9] & 7)), static_cast<uint8_t>(level));
  // Return codes are not checked: a refused call is as valid an outcome as a finished one.
  return 0;
}
