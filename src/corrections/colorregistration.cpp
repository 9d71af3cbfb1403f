/*
 * colorregistration.cpp - colour-fringe removal of 24-bit pages
 *
 *   ColorRegistrationMain
 *
 * A scanner whose red, green and blue samples of a pixel come from slightly
 * different spots leaves thin coloured seams along dark strokes. Every pixel
 * inside a two-pixel frame is judged with its 3 x 3 neighbourhood: three
 * channel tests (for each channel that is the pixel's largest) look for the
 * pattern of a seam and, when one finds it, the pixel becomes its gray value.
 * The tests read output pixels already decided (above and to the left), so
 * the pass is sequential, row by row from the top, left to right.
 *
 * Rows are addressed at the larger of BytesPerLine and 3 x width, so a record
 * with too small a line length never makes rows overlap; the frame and each
 * row's trailing bytes are copied unchanged.
 */
#include "corrections/colorregistration.h"

#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

#define CR_LOG(fmt, ...) \
  DebugLogPrintf(1, "", "", "%d : [%s:%d]" fmt, 0, "ColorRegistration", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

using Px = const uint8_t*;

inline bool AllLE(Px p, int v) { return p[0] <= v && p[1] <= v && p[2] <= v; }
inline bool AllGE(Px p, int v) { return p[0] >= v && p[1] >= v && p[2] >= v; }
inline bool Dark(Px p) { return AllLE(p, 47); }
inline bool Black(Px p) { return AllLE(p, 31); }
inline bool Deep(Px p) { return AllLE(p, 63); }
inline bool Light(Px p) { return AllGE(p, 148); }
inline bool Bright(Px p) { return AllGE(p, 165); }
inline bool MidTone(Px p) { return !Light(p) && !Deep(p); }
inline bool Extreme(Px p) { return Deep(p) || Bright(p); }
inline bool Near(Px p) { return p[0] <= p[1] + 25 && p[0] <= p[2] + 25 && p[1] <= p[2] + 25; }

/* The tested channel k, its two others j1, j2, and M's other channels in
 * decreasing order s, t. */
struct Channels {
  int k, j1, j2, s, t;
};

inline bool Dominant(Px p, const Channels& c) { return p[c.k] > p[c.j1] + 25 && p[c.k] > p[c.j2] + 25; }
inline bool Above(Px p, const Channels& c, int d) { return p[c.j1] > p[c.k] + d || p[c.j2] > p[c.k] + d; }
inline bool Off(Px p, const Channels& c) { return Above(p, c, 25); }
inline bool Weak(Px p, const Channels& c) { return Above(p, c, 10); }
inline bool Poor(Px p, const Channels& c) { return Above(p, c, 48); }
inline bool Plain(Px p, const Channels& c) { return !Light(p) && !Deep(p) && !Poor(p, c); }
inline bool Ordered(Px p, const Channels& c) { return p[c.k] >= p[c.s] && p[c.k] >= p[c.t] && p[c.s] >= p[c.t]; }
inline bool LooselyOrdered(Px p, const Channels& c) {
  return p[c.k] >= p[c.s] && p[c.k] >= p[c.t] && p[c.s] + 10 >= p[c.t];
}

/* The neighbourhood of M: input pixels and finished output pixels. */
struct Hood {
  Px M, N, S, W, E, SW, SE;
  Px oN, oW, oNW, oNE;
};

bool FringePart1(const Hood& h, const Channels& c) {
  if (Dark(h.W) && (Dark(h.E) || Bright(h.E) || Weak(h.E, c))) return true;
  if (Dark(h.E) && (Bright(h.W) || Weak(h.W, c))) return true;
  if (Bright(h.W) && Bright(h.E)) return true;
  if ((Black(h.oW) || Black(h.E)) && h.M[0] < 128 && h.M[1] < 128 && h.M[2] < 128) return true;
  return false;
}

bool FringePart2(const Hood& h, const Channels& c) {
  if (Off(h.N, c) || Off(h.S, c)) {
    const bool spared = MidTone(h.oN) || (MidTone(h.S) && !Deep(h.oNW) && !Deep(h.oNE) && !Deep(h.W) &&
                                          !Deep(h.E) && !Deep(h.SW) && !Deep(h.SE));
    if (!spared) return true;
  }
  if (!Plain(h.W, c)) {
    const bool spared = MidTone(h.E) && !Deep(h.oNW) && !Deep(h.oN) && !Deep(h.oNE) && !Deep(h.SW) &&
                        !Deep(h.S) && !Deep(h.SE);
    if (!spared) return true;
  }
  if ((Off(h.N, c) || Extreme(h.N)) && (Off(h.S, c) || Extreme(h.S))) return true;
  if (Poor(h.W, c) && Poor(h.E, c)) {
    if (abs(h.W[c.k] - h.M[c.k]) > 25 || abs(h.E[c.k] - h.M[c.k]) > 25) return true;
    for (int j : {c.j1, c.j2})
      if (abs(h.W[j] - h.M[j]) > 26 || abs(h.E[j] - h.M[j]) > 26) return true;
  }
  if (Near(h.N) && (!Ordered(h.N, c) || Deep(h.oN))) return true;
  for (Px p : {h.S, h.W, h.E})
    if (Near(p) && (!Ordered(p, c) || Deep(p))) return true;
  if (!LooselyOrdered(h.N, c) && abs(h.N[c.k] - h.M[c.k]) > 20 && !LooselyOrdered(h.S, c) &&
      abs(h.S[c.k] - h.M[c.k]) > 20)
    return true;
  return false;
}

bool Fringe(const Hood& h, int k) {
  Channels c;
  c.k = k;
  c.j1 = k == 0 ? 1 : 0;
  c.j2 = k == 2 ? 1 : 2;
  /* s is the larger of M's other two; on a tie the earlier of red, green, blue. */
  if (h.M[c.j2] > h.M[c.j1]) {
    c.s = c.j2;
    c.t = c.j1;
  } else {
    c.s = c.j1;
    c.t = c.j2;
  }
  if (Dominant(h.N, c) || Dominant(h.S, c)) return FringePart1(h, c);
  return FringePart2(h, c);
}

inline uint8_t Gray(Px p) { return static_cast<uint8_t>((2 * p[0] + 5 * p[1] + p[2]) >> 3); }

inline void SetGray(uint8_t* p) { p[0] = p[1] = p[2] = Gray(p); }

/* After a fringe at (x, y): oNW becomes gray when it is coloured and at least
 * three of its finished neighbours are neutral and not light. */
void CleanNorthWest(uint8_t* out, size_t stride, size_t x, size_t y) {
  uint8_t* nw = out + (y - 1) * stride + (x - 1) * 3;
  if (nw[0] == nw[1] || nw[0] == nw[2]) return;
  static const int kAround[7][2] = {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {0, -1}, {-2, 0}, {-1, 0}};
  int count = 0;
  for (const auto& d : kAround) {
    const uint8_t* p = out + (y + d[1]) * stride + (x + d[0]) * 3;
    if (p[0] == p[1] && p[1] == p[2] && p[0] < 147) ++count;
  }
  if (count >= 3) SetGray(nw);
}

void Register(const uint8_t* src, uint8_t* out, size_t width, size_t height, size_t stride) {
  if (width < 5 || height < 5) {
    memcpy(out, src, height * stride);
    return;
  }
  memcpy(out, src, 2 * stride);
  for (size_t y = 2; y + 2 < height; ++y) {
    const uint8_t* row = src + y * stride;
    uint8_t* orow = out + y * stride;
    memcpy(orow, row, stride);
    for (size_t x = 2; x + 2 < width; ++x) {
      Hood h;
      h.M = row + x * 3;
      h.W = h.M - 3;
      h.E = h.M + 3;
      h.N = h.M - stride;
      h.S = h.M + stride;
      h.SW = h.S - 3;
      h.SE = h.S + 3;
      uint8_t* o = orow + x * 3;
      h.oW = o - 3;
      h.oN = o - stride;
      h.oNW = h.oN - 3;
      h.oNE = h.oN + 3;
      for (int k = 0; k < 3; ++k) {
        const int a = k == 0 ? 1 : 0, b = k == 2 ? 1 : 2;
        if (h.M[k] < h.M[a] || h.M[k] < h.M[b]) continue;
        if (!Fringe(h, k)) continue;
        o[0] = o[1] = o[2] = Gray(h.M);
        CleanNorthWest(out, stride, x, y);
      }
    }
  }
  memcpy(out + (height - 2) * stride, src + (height - 2) * stride, 2 * stride);
}

}  // namespace

long ColorRegistrationMain(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) {
  (void)pReserved;
  long localStatus = 0;
  if (pStatus == nullptr) pStatus = &localStatus;
  CR_LOG(" ColorRegistration in\n");
  if (pSrc == nullptr || pDes == nullptr) {
    *pStatus = SS_ILLEGALINPUTBUFFER;
    CR_LOG(" ColorRegistration out - SS_ILLEGALINPUTBUFFER\n");
    return ERR_ILLEGALINPUTBUFFER;
  }
  if (pNi == nullptr) {
    *pStatus = SS_ILLEGALDATA;
    CR_LOG(" ColorRegistration out - SS_ILLEGALDATA\n");
    return ERR_BADVALUE;
  }
  CR_LOG("\t\t*pDes=%p\n", static_cast<void*>(*pDes));
  const NIINIMAGE& in = pNi->InImage;
  const uint64_t width = in.Pixel, height = in.Line;
  uint64_t stride = width * 3;
  if (in.BytesPerLine > stride) stride = in.BytesPerLine;
  /* width < 2^32 and stride < 2^34 keep this product below 2^66 only in
   * theory: refuse before it can wrap. */
  uint8_t* out = nullptr;
  if (height == 0 || stride <= UINT64_MAX / height) {
    const uint64_t size = stride * height;
    if (size <= SIZE_MAX) out = static_cast<uint8_t*>(AllocateMemory(nullptr, size == 0 ? 1 : size, 0));
  }
  if (out == nullptr) {
    *pStatus = SS_LOWMEMORY;
    CR_LOG(" ColorRegistration out - SS_LOWMEMORY\n");
    return ERR_LOWMEMORY;
  }
  Register(reinterpret_cast<const uint8_t*>(pSrc), out, width, height, stride);
  if (*pDes == nullptr) {
    *pDes = reinterpret_cast<char*>(out);
  } else {
    memcpy(*pDes, out, stride * height);
    FreeMemoryBlock(out);
    out = reinterpret_cast<uint8_t*>(*pDes);
  }
  pNi->OutImage.ImageWidth = in.Pixel;
  pNi->OutImage.ImageHeight = in.Line;
  CR_LOG(" ColorRegistration out - Success\n");
  const auto clampInt = [](uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); };
  DebugSaveImage(0, out, clampInt(width), clampInt(height), clampInt(stride), OV_MODE_COLOR, in.XRes, in.YRes,
                 "colorregistration.tif");
  return 0;
}
