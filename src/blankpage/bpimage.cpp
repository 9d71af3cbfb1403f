/*
 * bpimage.cpp - page access and image helpers of blank-page detection
 *
 *   BPMakePage, BPPage::Gray
 *   BPSubsample, BPPageToGray, BPBinaryCount
 *
 * The reduced copy of a gray or colour page is anchored at the page's last
 * row and column: output pixel (i, j) is page row h - 1 - (rh - 1 - i) x step,
 * column w - 1 - (rw - 1 - j) x step, so what does not fill a whole step is
 * dropped at the top and left.
 *
 * The grid is the toolkit's (OVSubsampleGray, OVSubsampleToGrayByMode), but
 * those read packed rows, while a page here keeps its caller's row distance
 * (bytesPerLine may exceed the packed row); so the reduction reads through
 * BPPage instead of packing a copy of the whole page first.
 */
#include "blankpage/bpimage.h"

#include <cstring>

namespace {

inline uint8_t GrayOf(const uint8_t* p) {
  return static_cast<uint8_t>((19595u * p[0] + 38470u * p[1] + 7471u * p[2]) >> 16);
}

inline uint64_t FromEnd(uint64_t size, uint64_t outSize, uint64_t i, uint64_t step) {
  return size - 1 - (outSize - 1 - i) * step;
}

}  // namespace

uint8_t BPPage::Gray(uint64_t x, uint64_t y) const {
  if (pixelBytes == 0) return Bit(x, y) ? 0 : 255;
  const uint8_t* p = Px(x, y);
  return pixelBytes == 1 ? p[0] : GrayOf(p);
}

bool BPMakePage(const void* data, uint64_t bytesPerLine, uint64_t width, uint64_t height, int mode,
                const NIDATA* pNi, BPPage* page) {
  BPPage p;
  p.data = static_cast<const uint8_t*>(data);
  p.width = width;
  p.height = height;
  const int scanMode = pNi != nullptr ? (pNi->InImage.ScanMode & 0x7F) : 0;
  if (mode == 1) {
    p.pixelBytes = 0;
  } else if (mode == 8) {
    p.pixelBytes = 1;
  } else if (mode == 24) {
    p.pixelBytes = 3;
  } else if (scanMode == OV_MODE_COLOR32) {
    p.pixelBytes = 4;
  } else if (scanMode == OV_MODE_COLOR32R) {
    p.pixelBytes = 4;
    p.colour = 1;
  } else if (scanMode == OV_MODE_COLOR && mode != 32) {
    p.pixelBytes = 3;
  } else {
    return false;
  }
  const uint64_t packed = p.pixelBytes == 0 ? (width + 7) / 8 : width * static_cast<uint64_t>(p.pixelBytes);
  p.stride = bytesPerLine > packed ? bytesPerLine : packed;
  *page = p;
  return true;
}

OvBuffer<uint8_t> BPSubsample(const BPPage& page, uint64_t step, uint64_t* outWidth, uint64_t* outHeight) {
  if (step < 1) step = 1;
  if (page.pixelBytes == 0) {
    const uint64_t nc = (page.width & ~UINT64_C(7)) / step, nr = page.height / step;
    OvBuffer<uint8_t> out = OvAlloc<uint8_t>(nr * nc == 0 ? 1 : nr * nc, true);
    if (!out) return out;
    for (uint64_t r = 0; r < nr; ++r)
      for (uint64_t c = 0; c < nc; ++c) out.get()[r * nc + c] = page.Bit(c * step, r * step) ? 255 : 0;
    *outWidth = nc;
    *outHeight = nr;
    return out;
  }
  const uint64_t nc = page.width / step, nr = page.height / step;
  OvBuffer<uint8_t> out = OvAlloc<uint8_t>(nr * nc == 0 ? 1 : nr * nc, true);
  if (!out) return out;
  for (uint64_t r = 0; r < nr; ++r) {
    const uint64_t y = FromEnd(page.height, nr, r, step);
    uint8_t* o = out.get() + r * nc;
    for (uint64_t c = 0; c < nc; ++c) {
      const uint8_t* p = page.Px(FromEnd(page.width, nc, c, step), y);
      o[c] = page.pixelBytes == 1 ? p[0] : GrayOf(p);
    }
  }
  if (page.pixelBytes == 1 && nr * nc >= 2) out.get()[0] = out.get()[1];
  *outWidth = nc;
  *outHeight = nr;
  return out;
}

OvBuffer<uint8_t> BPPageToGray(const BPPage& page) {
  OvBuffer<uint8_t> out = OvAlloc<uint8_t>(page.width * page.height == 0 ? 1 : page.width * page.height, false);
  if (!out) return out;
  for (uint64_t y = 0; y < page.height; ++y) {
    uint8_t* o = out.get() + y * page.width;
    if (page.pixelBytes == 1) {
      memcpy(o, page.Row(y), page.width);
    } else {
      for (uint64_t x = 0; x < page.width; ++x) o[x] = page.Gray(x, y);
    }
  }
  return out;
}

uint64_t BPBinaryCount(const BPPage& page) {
  uint64_t ones = 0;
  for (uint64_t y = 0; y < page.height; ++y) {
    for (uint64_t x = 0; x < page.width; ++x) {
      if (page.pixelBytes == 0) {
        ones += page.Bit(x, y);
      } else if (page.pixelBytes == 1) {
        ones += page.Px(x, y)[0] > 128;
      } else {
        const uint8_t* p = page.Px(x, y);
        ones += (static_cast<unsigned>(p[0]) + p[1] + p[2]) / 3 > 128;
      }
    }
  }
  return ones;
}
