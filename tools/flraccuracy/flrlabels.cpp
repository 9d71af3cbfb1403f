/*
 * flrlabels.cpp - one page through form-lines removal, keeping the labels
 *
 * usage: flrlabels <in> <out> <dpi> <line type bits> <minimal length at 300 dpi>
 *   in:  int32 width, height, then width*height bytes (0 black)
 *   out: width*height bytes, the label each pixel ends with (0 or 1 black
 *        never analysed or given up, 16 kept, 32 line kept, 64 line
 *        removed, 128 white), followed by the same page as FLRmain packs
 *        it (width*height bytes, 0 black, 255 white)
 *
 * The labels come from the same stages as FLRmain runs, on the same work
 * image, so that a measurement can tell why a pixel stayed black.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "contour/formlines/flranalyse.h"
#include "contour/formlines/flrmain.h"
#include "contour/formlines/flrrecords.h"
#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "frame/memory.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: flrlabels <in> <out> <dpi> <line type bits> <min length 300>\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  int32_t wh[2];
  if (std::fread(wh, 4, 2, f) != 2 || wh[0] <= 0 || wh[1] <= 0 || wh[0] > 20000 || wh[1] > 20000) return 1;
  const int w = wh[0], h = wh[1];
  std::vector<uint8_t> page(size_t(w) * h);
  if (std::fread(page.data(), 1, page.size(), f) != page.size()) return 1;
  std::fclose(f);
  const int dpi = std::atoi(argv[3]);
  const uint8_t type = uint8_t(std::atoi(argv[4]));
  const int16_t minLength = int16_t(std::atoi(argv[5]));
  const int bpl = (w + 7) / 8;
  std::vector<uint8_t> bits(size_t(bpl) * h, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (page[size_t(y) * w + x] == 0) bits[size_t(y) * bpl + x / 8] &= uint8_t(~(0x80 >> (x & 7)));

  ZR_ROUTINE_TAG(lTag);
  ZRMathInit();
  FLRRequest req;
  FLRParams prm;
  FLRRequestInit(&req, type, minLength, uint16_t(dpi));
  FLRParamsInit(&prm, uint16_t(dpi));
  ZRImage src{};
  src.cpData = bits.data();
  src.iWidth = w;
  src.iHeight = h;
  src.wXResolution = src.wYResolution = uint16_t(dpi);
  src.byBitsPerPixel = 1;
  src.iBytesPerLine = bpl;
  ZRImage work{};
  work.lOwner = lTag;
  work.iAllocType = ZR_ALLOC_TRACKED;
  int code = ZRBWTo2ValueGray(ZR_POOL_FORMLINES, &src, &work, w, 1);
  if (code == ZR_SUCCESS) code = FLRAnalyseObjects(&work, &prm, &req, nullptr);
  std::vector<uint8_t> out(size_t(w) * h * 2, 0);
  if (code == ZR_SUCCESS) std::memcpy(out.data(), work.cpData, size_t(w) * h);
  ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag);
  if (code != ZR_SUCCESS) std::fprintf(stderr, "analysis: %d\n", code);

  uint8_t* packed = nullptr;
  int16_t outBpl = 0;
  const int rc = FLRmain(bits.data(), w, h, bpl, uint16_t(dpi), &packed, &outBpl, type, minLength);
  if (rc != 0) std::fprintf(stderr, "FLRmain: %d\n", rc);
  if (packed) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[size_t(w) * h + size_t(y) * w + x] = (packed[size_t(y) * outBpl + x / 8] & (0x80 >> (x & 7))) ? 255 : 0;
    FreeMemoryInternal(packed);
  }
  f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) return 1;
  std::fclose(f);
  return code == ZR_SUCCESS && rc == 0 ? 0 : 1;
}
