/*
 * pixel.cpp - pixel-format helpers of the frame
 *
 *   Colour to gray       Color2Gray
 *   To black and white   Gray2BW, Color2BW
 *   Rotation             RotateImage90
 *   Tone curve           BuildToneCurve
 *   Band images          ConvertMULTIBANDToImage2D, ConvertMULTIBANDToImage2D_Offset
 *
 * Thresholding packs whole output bytes while eight pixels remain, then one
 * partial byte completed with background bits, then pads the rest of the
 * output line with the background value itself.
 *
 * Rotation maps every pixel to its place, so 1-bit pages keep each line and
 * column: a quarter turn gives ceil(height / 8) bytes per output line and a
 * half turn mirrors within the true width, whatever padding the lines carry.
 */
#include "frame/pixel.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

/* The bit of a packed line holding pixel k (most significant bit first). */
inline uint8_t BitMask(uint64_t k) { return static_cast<uint8_t>(0x80u >> (k & 7)); }

/* Packs one line of gray values into outBytes bytes (see the file header). */
void PackLine(uint8_t* out, const uint8_t* gray, uint32_t pixels, uint32_t outBytes, uint8_t thr, uint8_t bg) {
  // k counts pixels and o output bytes, and either can run out first: when the line has more
  // pixels than outBytes can hold, the surplus is dropped and the tail below is skipped.
  uint32_t o = 0, k = 0;
  for (; k + 8 <= pixels && o < outBytes; k += 8, ++o) {
    const uint8_t* p = gray + k;
    out[o] = static_cast<uint8_t>((p[0] >= thr) << 7 | (p[1] >= thr) << 6 | (p[2] >= thr) << 5 | (p[3] >= thr) << 4 |
                                  (p[4] >= thr) << 3 | (p[5] >= thr) << 2 | (p[6] >= thr) << 1 | (p[7] >= thr));
  }
  // With 10 pixels, outBytes 4, thr 128 and bg 200, byte 1 takes pixels 8 and 9 and then six 1
  // bits, because 200 >= 128, while bytes 2 and 3 become 200 as it stands. When the pixels end on
  // a byte boundary, rest is 0 and this byte is made of background bits alone.
  if (o < outBytes) {
    const uint32_t rest = pixels - k < 8 ? pixels - k : 0;
    uint8_t byte = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      const bool white = b < rest ? gray[k + b] >= thr : bg >= thr;
      if (white) byte |= static_cast<uint8_t>(0x80u >> b);
    }
    out[o++] = byte;
    for (; o < outBytes; ++o) out[o] = bg;
  }
}

/* PackLine for a line already at one bit a pixel. */
void PackBitsLine(uint8_t* out, const uint8_t* bits, uint32_t pixels, uint32_t outBytes, uint8_t thr, uint8_t bg) {
  // Source bits are copied as they are; thr only decides whether the background counts as a 1 bit.
  const uint32_t whole = pixels / 8 < outBytes ? pixels / 8 : outBytes;
  // The same pointer for both means packing in place: the whole bytes already stand, and memcpy
  // must not be given overlapping blocks.
  if (out != bits) memcpy(out, bits, whole);
  uint32_t o = whole;
  if (o < outBytes) {
    const uint32_t rest = pixels - 8 * o;
    // The cast keeps the low byte of the shifted value, which has its top rest bits set: rest 3
    // gives 0x1FE0, so 0xE0. For rest 0 it is 0, and the test below then avoids reading bits[o],
    // which may lie past the end of the source line.
    const uint8_t keep = static_cast<uint8_t>(0xFF00u >> rest);
    out[o] = static_cast<uint8_t>((rest ? bits[o] & keep : 0) | (bg >= thr ? ~keep : 0));
    ++o;
    if (o < outBytes) memset(out + o, bg, outBytes - o);
  }
}

/* Row and column that pixel (r, c) of a W x H image takes after a turn by
 * 90, 180 or 270 degrees. */
inline void TurnedPlace(int angle, uint64_t W, uint64_t H, uint64_t r, uint64_t c, uint64_t* orow, uint64_t* ocol) {
  // The 90 degree turn is counter-clockwise: in a 4 x 3 image the top right pixel (0, 3) goes to
  // (0, 0). The 270 degree turn sends the top left pixel to the end of the first output line. The
  // last branch takes any other angle as a half turn, so angle 0 has to be dealt with before
  // coming here.
  if (angle == OV_ANGLE_90) {
    *orow = W - 1 - c;
    *ocol = r;
  } else if (angle == OV_ANGLE_270) {
    *orow = c;
    *ocol = H - 1 - r;
  } else {
    *orow = H - 1 - r;
    *ocol = W - 1 - c;
  }
}

/* Moves every pixel of a W x H image to its place after the turn. */
template <int kBpp>
void TurnPixels(const uint8_t* src, uint64_t W, uint64_t H, uint64_t bpl, uint8_t* dst, uint64_t outBpl, int angle) {
  // Tiles keep both the read and the write side in cache on quarter turns.
  constexpr uint64_t kTile = 64;
  // Source and destination must be separate blocks, since pixels are written while others are
  // still to be read.
  for (uint64_t r0 = 0; r0 < H; r0 += kTile)
    for (uint64_t c0 = 0; c0 < W; c0 += kTile) {
      // Tiles at the right and bottom edges are cut to the image: for W = 100 the second tile
      // covers columns 64 to 99.
      const uint64_t r1 = r0 + kTile < H ? r0 + kTile : H, c1 = c0 + kTile < W ? c0 + kTile : W;
      for (uint64_t r = r0; r < r1; ++r) {
        const uint8_t* line = src + r * bpl;
        for (uint64_t c = c0; c < c1; ++c) {
          uint64_t orow, ocol;
          TurnedPlace(angle, W, H, r, c, &orow, &ocol);
          uint8_t* to = dst + orow * outBpl + ocol * kBpp;
          const uint8_t* from = line + c * kBpp;
          for (int b = 0; b < kBpp; ++b) to[b] = from[b];
        }
      }
    }
}

}  // namespace

// Lines are taken as packed without padding, width bytes each for 8-bit input and 3 * width for
// any other depth. The output size is written back to pNi only when pixels were produced.
long Color2Gray(unsigned char* pDes, const unsigned char* pSrc, NIDATA* pNi) {
  if (pNi == nullptr) return ERR_BADVALUE;
  const uint32_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line;
  const unsigned filter = pNi->OutImage.Gray.ColorFilter;
  OV_LOG(1, "In: filter=%d, lines=%d, pixels=%d\n", filter, lines, width);
  if (pNi->InImage.BitsPerPixel == 8) {
    // For 8-bit input a null pDes is accepted: the call succeeds, copies nothing and leaves the
    // output size alone.
    if (pDes != nullptr) {
      if (pSrc == nullptr) return ERR_BADVALUE;
      memcpy(pDes, pSrc, uint64_t{width} * lines);
      pNi->OutImage.ImageWidth = width;
      pNi->OutImage.ImageHeight = lines;
    }
    OV_LOG(1, "Out: Success - 8 bit input so bypass\n");
    return 0;
  }
  if (pDes == nullptr || pSrc == nullptr) return ERR_BADVALUE;
  const uint64_t count = uint64_t{width} * lines;
  if (filter == 0) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* px = pSrc + 3 * i;
      // The weights add up to 10, so white stays 255 and the sum cannot leave the byte range;
      // (100, 200, 50) gives 1550 / 10 = 155.
      pDes[i] = static_cast<uint8_t>((3 * px[0] + 6 * px[1] + px[2]) / 10);
    }
  } else {
    // Filters 2 and 3 pick the second and third byte of the pixel; 1 and all values above 3 pick
    // the first.
    const uint64_t channel = filter == 2 ? 1 : (filter == 3 ? 2 : 0);
    for (uint64_t i = 0; i < count; ++i) pDes[i] = pSrc[3 * i + channel];
  }
  pNi->OutImage.ImageWidth = width;
  pNi->OutImage.ImageHeight = lines;
  OV_LOG(1, "Out: Success\n");
  return 0;
}

// One input byte is one pixel, so inBytes serves both as the distance between lines and as the
// pixel count given to PackLine.
long Gray2BW(unsigned char* pDes, const unsigned char* pSrc, uint32_t lines, uint32_t inBytes, uint32_t outBytes,
             uint32_t threshold, uint32_t background) {
  OV_LOG(1, "In: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d\n", lines, inBytes, outBytes,
         threshold, background);
  // An empty image succeeds before the pointers are looked at, so null buffers are fine with it.
  if (lines == 0 || outBytes == 0) return 0;
  if (pDes == nullptr || pSrc == nullptr) return ERR_BADVALUE;
  for (uint32_t line = 0; line < lines; ++line)
    PackLine(pDes + uint64_t{line} * outBytes, pSrc + uint64_t{line} * inBytes, inBytes, outBytes,
             static_cast<uint8_t>(threshold), static_cast<uint8_t>(background));
  OV_LOG(1, "Out: Success\n");
  // The debug image takes its sizes as int, so it is skipped when the width in pixels, outBytes *
  // 8, or the line count would not fit.
  if (uint64_t{outBytes} * 8 <= INT32_MAX && lines <= INT32_MAX)
    DebugSaveImage(0, pDes, static_cast<int>(outBytes * 8), static_cast<int>(lines), static_cast<int>(outBytes),
                   OV_MODE_BW, 200, 200, "dropbw_out.tif");
  return 0;
}

// Packing in place needs outBytes equal to bitsBytesPerLine; with different distances a line's
// output would land on the source bits of other lines.
long Bits2BW(unsigned char* pDes, const unsigned char* pBits, uint32_t lines, uint32_t pixels,
             uint64_t bitsBytesPerLine, uint32_t outBytes, uint32_t threshold, uint32_t background) {
  OV_LOG(1, "In: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d\n", lines, pixels, outBytes,
         threshold, background);
  if (lines == 0 || outBytes == 0) return 0;
  if (pDes == nullptr || pBits == nullptr) return ERR_BADVALUE;
#pragma omp parallel for schedule(static) if (uint64_t{lines} * outBytes >= (uint64_t{1} << 16))
  // Each pass writes only its own outBytes bytes, so the lines can go to threads in any order.
  // Below 65536 output bytes the loop stays on the calling thread: 100 lines of 600 bytes do, 100
  // lines of 1000 do not.
  for (int64_t line = 0; line < int64_t{lines}; ++line)
    PackBitsLine(pDes + uint64_t(line) * outBytes, pBits + uint64_t(line) * bitsBytesPerLine, pixels, outBytes,
                 static_cast<uint8_t>(threshold), static_cast<uint8_t>(background));
  OV_LOG(1, "Out: Success\n");
  if (uint64_t{outBytes} * 8 <= INT32_MAX && lines <= INT32_MAX)
    DebugSaveImage(0, pDes, static_cast<int>(outBytes * 8), static_cast<int>(lines), static_cast<int>(outBytes),
                   OV_MODE_BW, 200, 200, "dropbw_out.tif");
  return 0;
}

long Color2BW(unsigned char* pDes, const unsigned char* pSrc, uint32_t lines, uint32_t inBytes, uint32_t outBytes,
              uint32_t threshold, uint32_t background, uint32_t filter) {
  OV_LOG(1, "In: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d, filter=%d\n", lines,
         inBytes, outBytes, threshold, background, filter);
  if (lines == 0 || outBytes == 0) return 0;
  if (pDes == nullptr || pSrc == nullptr) return ERR_BADVALUE;
  // inBytes is also the distance between source lines; bytes left over after the last full triple
  // are ignored, so 10 bytes give 3 pixels.
  const uint32_t pixels = inBytes / 3;
  // One line of gray is enough, as it is packed before the next line overwrites it.
  std::vector<uint8_t> gray(pixels);
  for (uint32_t line = 0; line < lines; ++line) {
    const uint8_t* row = pSrc + uint64_t{line} * inBytes;
    for (uint32_t k = 0; k < pixels; ++k) gray[k] = OvFilterValue(row + 3 * uint64_t{k}, filter);
    PackLine(pDes + uint64_t{line} * outBytes, gray.data(), pixels, outBytes, static_cast<uint8_t>(threshold),
             static_cast<uint8_t>(background));
  }
  OV_LOG(1, "Out: Success\n");
  return 0;
}

long RotateImage90(const unsigned char* pSrc, unsigned char** ppDes, int bitsPerPixel, long width, long height,
                   long bytesPerLine, int64_t* pOutBytesPerLine, int64_t* pOutWidth, int64_t* pOutHeight,
                   int angle) {
  // An unsupported depth or angle returns 0 with no output written, neither image nor sizes, so a
  // caller cannot tell from the result alone that nothing was turned.
  const bool quarter = angle == OV_ANGLE_90 || angle == OV_ANGLE_270;
  if ((bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) ||
      (!quarter && angle != 0 && angle != OV_ANGLE_180))
    return 0;
  if (pSrc == nullptr || ppDes == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0) return ERR_BADVALUE;
  const uint64_t W = static_cast<uint64_t>(width), H = static_cast<uint64_t>(height);
  const uint64_t bpl = static_cast<uint64_t>(bytesPerLine);
  // This is 0 for 1-bit images, which is why they get their own line size and their own loop
  // below.
  const uint64_t bpp = static_cast<uint64_t>(bitsPerPixel) / 8;
  // Bounding W first keeps the product with bitsPerPixel within 64 bits. The line distance may
  // exceed the pixels' bytes but not fall short of them.
  if (W > UINT32_MAX || H > UINT32_MAX || bpl < (W * static_cast<uint64_t>(bitsPerPixel) + 7) / 8)
    return ERR_BADVALUE;

  // Angle 0 and half turns keep the source's line distance, padding included; quarter turns
  // produce lines without spare bytes.
  uint64_t outW = W, outH = H, outBpl = bpl;
  if (quarter) {
    outW = H;
    outH = W;
    outBpl = bitsPerPixel == 1 ? (H + 7) / 8 : H * bpp;
  }
  const uint64_t n = outBpl * outH;
  bool inPlace = *ppDes == pSrc;
  auto writeSizes = [&] {
    if (pOutBytesPerLine) *pOutBytesPerLine = static_cast<int64_t>(outBpl);
    if (pOutWidth) *pOutWidth = static_cast<int64_t>(outW);
    if (pOutHeight) *pOutHeight = static_cast<int64_t>(outH);
  };
  if (inPlace && angle == 0) {
    writeSizes();
    return 0;
  }
  // A 1-bit quarter turn can need a little more room than the source had
  // (whole bytes per turned line); in place, that result goes to a new block
  // and the source stays as it was, rather than being overrun.
  const bool fresh = inPlace && n > bpl * H;
  // A 16 x 9 page at 2 bytes a line has 18 bytes, but turned it needs 16 lines of 2 bytes, 32 in
  // all. *ppDes then moves to the new block, so the caller must still hold the source pointer to
  // release it.
  if (fresh) inPlace = false;

  // A true in-place turn works in a scratch block, because turned pixels would overwrite ones not
  // yet read. The zero fill matters: the 1-bit loop only sets bits, and padding is not written by
  // a turn.
  uint8_t* dst =
      static_cast<uint8_t*>(AllocateMemory(inPlace || fresh ? nullptr : *ppDes, n, OV_ALLOC_ZEROFILL));
  if (dst == nullptr) {
    DebugLogPrintf(0x80000001, "", "", "[%s:%d] Allocate %d bytes memory fail!\n", __FILE_NAME__, __LINE__,
                   static_cast<int>(n));
    return SS_LOWMEMORY;
  }
  if (!inPlace) *ppDes = dst;

  if (angle == 0) {
    memcpy(dst, pSrc, n);
  } else if (bitsPerPixel == 1) {
    for (uint64_t r = 0; r < H; ++r) {
      const uint8_t* line = pSrc + r * bpl;
      for (uint64_t c = 0; c < W; ++c) {
        // Clear bits need no work, as the output starts out zero.
        if (!(line[c >> 3] & BitMask(c))) continue;
        uint64_t orow, ocol;
        TurnedPlace(angle, W, H, r, c, &orow, &ocol);
        dst[orow * outBpl + (ocol >> 3)] |= BitMask(ocol);
      }
    }
  } else if (bpp == 1) {
    TurnPixels<1>(pSrc, W, H, bpl, dst, outBpl, angle);
  } else {
    TurnPixels<3>(pSrc, W, H, bpl, dst, outBpl, angle);
  }

  // The result fits, since larger ones were sent to a new block. If it is smaller, the end of the
  // caller's block keeps old data: 5 x 4 gray pixels at 8 bytes a line fill 32 bytes, and a
  // quarter turn rewrites 20.
  if (inPlace) {
    memcpy(*ppDes, dst, n);
    FreeMemoryInternal(dst);
  }
  writeSizes();
  return 0;
}

// The steps build on each other in a fixed order: black and white points with contrast, then
// brightness, then gamma, then inversion. For brightness, contrast and gamma 100 is neutral.
void BuildToneCurve(unsigned char* table, int brightness, int contrast, unsigned white, unsigned black,
                    unsigned gamma, int invert) {
  if (table == nullptr) return;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<unsigned char>(v);
  // Settings from 0 to 200 map to -127 to 127, cut towards zero: 150 gives 63.
  const int c = (contrast - 100) * 127 / 100;
  const int b = (brightness - 100) * 127 / 100;
  const int wh = static_cast<int>(white & 0xFF), bl = static_cast<int>(black & 0xFF);
  int lo = bl, hi = wh;
  int q[256];
  bool stretch = true;
  if (c < 0) {
    // Lower contrast squeezes the output range around its middle: c = -63 maps 0 to 63 and 255 to
    // 192. The result is kept in q, since it applies after the stretch between the black and white
    // points.
    for (int j = 0; j < 256; ++j) q[j] = j * (2 * c + 255) / 255 - c;
  } else {
    // Higher contrast draws both points together: with black 0, white 255 and c = 63 they become
    // 63 and 192. Up to c = 127 each moves at most half the gap, so the out-of-range case below
    // needs a contrast setting above 200.
    const int o = c * (wh - bl) / 255;
    lo = bl + o;
    hi = wh - o;
    if (lo < 0 || hi > 255) {
      const int r = hi - lo;
      auto scaled = [r](int v) { return r == 0 ? 0 : v * 255 / r; };
      for (int v = 0; v < 256; ++v) {
        int t;
        if (hi > 255 && lo >= 0)
          t = v < lo ? 0 : scaled(v - lo);
        else if (lo < 0 && hi <= 255)
          t = v < hi ? scaled(v) - lo : 255;
        else
          t = scaled(v) - lo;
        table[v] = static_cast<unsigned char>(t);
      }
      stretch = false;
    }
  }
  if (stretch) {
    // With lo 63 and hi 192, level 100 gives 37 * 255 / 129 = 73. The division is reached only for
    // lo <= v < hi, so its divisor is positive; when hi is not above lo, the curve is a plain step
    // at lo.
    for (int v = 0; v < 256; ++v) {
      int t;
      if (v < lo)
        t = 0;
      else if (v < hi)
        t = (v - lo) * 255 / (hi - lo);
      else
        t = 255;
      table[v] = static_cast<unsigned char>(t);
    }
    if (c < 0)
      for (int v = 0; v < 256; ++v) table[v] = static_cast<unsigned char>(q[table[v]]);
  }
  if (b != 0)
    for (int v = 0; v < 256; ++v) {
      const int t = table[v] + b;
      table[v] = static_cast<unsigned char>(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
  // Gamma 0 would divide by zero below; it yields an all-zero table, whatever invert says.
  if (gamma == 0) {
    memset(table, 0, 256);
    return;
  }
  // Gamma above 100 brightens the middle tones: 200 gives the exponent 0.5, which takes 64 to 128,
  // or to 127 when inverted. Adding 0.5 rounds to the nearest level.
  const float p = 100.0f / static_cast<float>(gamma & 0xFFFF);
  for (int v = 0; v < 256; ++v) {
    const int t = static_cast<int>(std::pow(table[v] / 255.0, static_cast<double>(p)) * 255.0 + 0.5);
    table[v] = static_cast<unsigned char>(invert ? 255 - t : t);
  }
}

namespace {

/* Checks shared by both band converters; the total line count or -1. */
int64_t BandLines(long bandCount, const MULTIBANDIMAGE* pBands) {
  // The first band with a null pointer or no lines ends the check, so StackLines can use every
  // band without testing it again.
  int64_t total = 0;
  for (long i = 0; i < bandCount; ++i) {
    if (pBands[i].pBand == nullptr) {
      OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE band pointer. Issued Band No lId=%d\n", static_cast<int>(i));
      return -1;
    }
    if (pBands[i].Lines == 0) {
      OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE band line number. Issued Band No lId=%d\n", static_cast<int>(i));
      return -1;
    }
    total += pBands[i].Lines;
  }
  return total;
}

/* Pointer array over all lines of the stacked bands, from line first on. */
unsigned char** StackLines(long bandCount, const MULTIBANDIMAGE* pBands, int64_t total, int64_t first,
                           int64_t count, uint64_t bytesPerLine, uint64_t skip) {
  // The array has a slot for every line from first to the last band's end, even when count is
  // smaller; the zero fill leaves the slots past count null. The limit is there because the byte
  // size is passed on as 32 bits.
  const uint64_t slots = static_cast<uint64_t>(total - first);
  if (slots > UINT32_MAX / sizeof(unsigned char*)) {
    OV_LOG(1, "Error!!Allocate buffer failed!\n");
    return nullptr;
  }
  auto** lines = static_cast<unsigned char**>(
      AllocateMemoryInternal(nullptr, static_cast<uint32_t>(slots * sizeof(unsigned char*)), OV_ALLOC_ZEROFILL));
  if (lines == nullptr) {
    OV_LOG(1, "Error!!Allocate buffer failed!\n");
    return nullptr;
  }
  int64_t index = 0, filled = 0;
  for (long i = 0; i < bandCount && filled < count; ++i)
    for (uint32_t k = 0; k < pBands[i].Lines && filled < count; ++k, ++index)
      if (index >= first) lines[filled++] = pBands[i].pBand + uint64_t{k} * bytesPerLine + skip;
  OV_LOG(1, "Out: pImage2D=%p\n", static_cast<void*>(lines));
  return lines;
}

}  // namespace

unsigned char** ConvertMULTIBANDToImage2D(long bandCount, const MULTIBANDIMAGE* pBands, uint32_t lines,
                                          int bytesPerLine) {
  OV_LOG(1, "In\n");
  if (pBands == nullptr || lines == 0 || bandCount <= 0 || bytesPerLine < 0) {
    OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE band.\n");
    return nullptr;
  }
  const int64_t total = BandLines(bandCount, pBands);
  if (total < 0) return nullptr;
  // lines is only a minimum: the array returned covers all lines of the bands.
  if (total < lines) {
    OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE lines. Total Band Line=%d\n", static_cast<int>(total));
    return nullptr;
  }
  return StackLines(bandCount, pBands, total, 0, total, static_cast<uint64_t>(bytesPerLine), 0);
}

unsigned char** ConvertMULTIBANDToImage2D_Offset(long bandCount, const MULTIBANDIMAGE* pBands, int bitsPerPixel,
                                                 long x, long y, long width, long height, long bytesPerLine) {
  OV_LOG(1, "In\n");
  if (pBands == nullptr || bandCount <= 0 || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height || bytesPerLine < 0) {
    OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE band.\n");
    return nullptr;
  }
  const int64_t total = BandLines(bandCount, pBands);
  if (total < 0) return nullptr;
  if (total <= y) {
    OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE lines. Total Band Line=%d\n", static_cast<int>(total));
    return nullptr;
  }
  // The full height must be there from line y on: 150 lines with y = 120 leave 30, so a height of
  // 40 is refused.
  if (total - y < height) {
    OV_LOG(1, "Error!!Wrong MULTIBANDIMAGE lines. Total Band offseted Line=%d\n", static_cast<int>(total - y));
    return nullptr;
  }
  // The pointers start x pixels into each line, 30 bytes for x = 10 at 24 bits, so a reader has
  // only bytesPerLine - skip bytes left in it.
  const uint64_t skip = (static_cast<uint64_t>(x) * static_cast<uint64_t>(bitsPerPixel) + 7) / 8;
  return StackLines(bandCount, pBands, total, y, height, static_cast<uint64_t>(bytesPerLine), skip);
}
