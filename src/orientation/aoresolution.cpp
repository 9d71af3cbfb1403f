/*
 * aoresolution.cpp - automatic resolution of a 300-dpi scan
 *
 *   DoAutoResolution   resolution by page height, linear resample, output
 *                      as black and white, gray or colour
 *
 * The 157-mm rule is compared in floating point (height x 25.4 against
 * 157 x resolution); output sizes are 64-bit products divided by the input
 * resolution. Black and white is made from the resampled gray page with
 * threshold 128 and pad 255. The gray conversion writes the input size into
 * the record's output size, so the output size is written again after it.
 *
 * No state and no threads of its own; the resampler's rows do not depend on
 * the number of threads.
 */
#include "orientation/aoresolution.h"

#include <cstring>

#include "frame/memory.h"
#include "frame/pixel.h"
#include "toolkit/scaling.h"

namespace {

constexpr uint64_t kIntMax = 0x7FFFFFFF;

}  // namespace

int DoAutoResolution(const char* pSrc, int width, int height, uint16_t xRes, int bitsPerPixel, int curPages,
                     char** pDes, uint32_t* pOutWidth, uint32_t* pOutHeight, uint16_t outMode, NIDATA* pNi,
                     long* pStatus) {
  (void)curPages;
  if (pSrc == nullptr || pDes == nullptr || pNi == nullptr || pOutWidth == nullptr || pOutHeight == nullptr)
    return ERR_BADVALUE;
  const bool supported =
      (bitsPerPixel == 8 || bitsPerPixel == 24) && (outMode == OV_MODE_BW || outMode == OV_MODE_GRAY ||
                                                    outMode == OV_MODE_COLOR);
  if (!supported) return ERR_NOTSUPPORT;
  if (width < 1 || height < 1 || xRes == 0) return ERR_BADVALUE;
  /* Color2Gray reads the page's size and depth from the record. */
  if (pNi->InImage.Pixel != static_cast<uint32_t>(width) || pNi->InImage.Line != static_cast<uint32_t>(height) ||
      pNi->InImage.BitsPerPixel != bitsPerPixel)
    return ERR_BADVALUE;

  const uint64_t W = static_cast<uint64_t>(width), H = static_cast<uint64_t>(height);
  const uint64_t bpp = static_cast<uint64_t>(bitsPerPixel) / 8;
  const long dpi = static_cast<double>(height) * 25.4 >= 157.0 * xRes ? 200 : 300;
  const uint64_t outW = W * static_cast<uint64_t>(dpi) / xRes, outH = H * static_cast<uint64_t>(dpi) / xRes;
  const bool grayFromColour = bitsPerPixel == 24 && outMode != OV_MODE_COLOR;
  const bool copyOnly = bitsPerPixel == 8 && outMode == OV_MODE_COLOR;
  /* Every buffer and stride below must fit the allocator and the
   * resampler's int arguments. */
  const uint64_t outBytes = outMode == OV_MODE_BW ? (outW + 7) / 8 : outMode == OV_MODE_GRAY ? outW : 3 * outW;
  if (outW < 1 || outH < 1 || W * bpp > kIntMax || outW * bpp > kIntMax || W * H * bpp > UINT32_MAX ||
      outW * outH * (grayFromColour ? 1 : bpp) > UINT32_MAX || outBytes * outH > UINT32_MAX)
    return ERR_BADVALUE;

  if (pNi->OutImage.Option != 0) pNi->OutImage.Option = 0;
  const int srcMode = pNi->InImage.ScanMode;

  OvBuffer<uint8_t> gray;
  if (grayFromColour && outMode == OV_MODE_BW) {
    gray = OvAlloc<uint8_t>(W * H, false);
    if (!gray) return ERR_LOWMEMORY;
    const long r = Color2Gray(gray.get(), reinterpret_cast<const unsigned char*>(pSrc), pNi);
    if (r != 0) return static_cast<int>(r);
  }

  *pStatus = dpi;
  if (copyOnly) {
    *pOutWidth = static_cast<uint32_t>(W);
    *pOutHeight = static_cast<uint32_t>(H);
    *pStatus = 300;
    char* dst = static_cast<char*>(AllocateMemory(*pDes, W * H, 0));
    if (dst == nullptr) return ERR_LOWMEMORY;
    *pDes = dst;
    memmove(dst, pSrc, W * H);
    return ERR_NOTSUPPORT;
  }
  *pOutWidth = static_cast<uint32_t>(outW);
  *pOutHeight = static_cast<uint32_t>(outH);

  if (outMode == OV_MODE_BW) {
    const unsigned char* from = gray ? gray.get() : reinterpret_cast<const unsigned char*>(pSrc);
    OvBuffer<uint8_t> scaled = OvAlloc<uint8_t>(outW * outH, false);
    if (!scaled) return ERR_LOWMEMORY;
    char* tmp = reinterpret_cast<char*>(scaled.get());
    int r = OVScaling(from, width, height, width, srcMode, &tmp, static_cast<int>(outW), static_cast<int>(outH),
                      static_cast<int>(outW), outMode, 8, 3);
    gray.reset();
    if (r != 0) return r;
    char* dst = static_cast<char*>(AllocateMemory(*pDes, outBytes * outH, 0));
    if (dst == nullptr) return ERR_LOWMEMORY;
    *pDes = dst;
    r = static_cast<int>(Gray2BW(reinterpret_cast<unsigned char*>(dst), scaled.get(), static_cast<uint32_t>(outH),
                                 static_cast<uint32_t>(outW), static_cast<uint32_t>(outBytes), 128, 255));
    if (r != 0) return r;
    pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(outBytes & 0x1FFF);
    return 0;
  }

  const unsigned char* from = reinterpret_cast<const unsigned char*>(pSrc);
  int depth = bitsPerPixel;
  if (grayFromColour) {
    gray = OvAlloc<uint8_t>(W * H, false);
    if (!gray) return ERR_LOWMEMORY;
    const long r = Color2Gray(gray.get(), from, pNi);
    *pOutWidth = static_cast<uint32_t>(outW);
    *pOutHeight = static_cast<uint32_t>(outH);
    if (r != 0) return static_cast<int>(r);
    from = gray.get();
    depth = 8;
  }
  const uint64_t px = static_cast<uint64_t>(depth) / 8;
  char* dst = static_cast<char*>(AllocateMemory(*pDes, outW * px * outH, 0));
  if (dst == nullptr) return ERR_LOWMEMORY;
  *pDes = dst;
  return OVScaling(from, width, height, static_cast<int>(W * px), srcMode, pDes, static_cast<int>(outW),
                   static_cast<int>(outH), static_cast<int>(outW * px), outMode, depth, 3);
}
