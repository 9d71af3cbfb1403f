/*
 * swconvert.cpp - software scaling and conversion of scanned lines
 *
 *   Scaling and copy     ScaleGrayToLineartCopy
 *   Bitonal conversions  GrayToBW, GrayToHalftone, GrayToErrDiffusion
 *   Halftone patterns    gHalftoneTbl, gHalftoneIndex
 *
 * Resampling is bilinear in 8.8 fixed point: a target pixel x of target line t
 * samples the source at (x * lXRate, t * lYRate) / 256; each byte costs two
 * interpolations along x (each cut to 8 bits) and one along y, all integer.
 * Source lines come from a double buffer that holds the previous chunk before
 * the current one, so the line below a chunk boundary is still at hand.
 *
 * Error diffusion pulls the Floyd-Steinberg weights 7/16 (left), 1/16, 5/16
 * and 3/16 (upper left, above, upper right) from pixels already decided, and
 * carries no error across a strong edge: when the activity of the 2 x 2 block
 * at the pixel exceeds 70, the pixel is decided on its own value. The two error
 * rows alternate by page line parity and survive between calls.
 *
 * A request is checked before anything is touched: source and target must
 * agree on the number of channels, a bitonal target must have a whole number
 * of bytes per line, and every source row read lies inside the double buffer;
 * the temporary gray buffer of the bitonal modes is sized to the lines that
 * are actually produced, not to the space the application offers. Only the
 * received lines of the current chunk are interpolated, never the stale tail
 * of a chunk that the device ended early.
 */
#include "driver/swconvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

/* Work areas of the dither converters; process-wide, one conversion at a time. */
struct DitherWork {
  std::vector<BYTE> halftoneBlock;
  std::vector<BYTE> diffusionBlock;
  std::vector<int16_t> errorRow[2];
};
DitherWork gWork;

bool EnsureSize(std::vector<BYTE>& v, uint64_t size) {
  try {
    if (v.size() < size) v.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool IsBitonal(WORD mode) { return mode == 0 || mode == 3 || mode == 4; }

/* Horizontal sampling of one target pixel: byte offsets of its two source
 * pixels and the weight of the second, 0..255. */
struct Column {
  uint64_t at0, at1;
  int32_t fx;
};

/* One target line: per byte two interpolations along x, each cut to 8 bits,
 * then one along y with weight fy. */
template <unsigned kChannels>
void ScaleRow(BYTE* __restrict out, const BYTE* __restrict r0, const BYTE* __restrict r1,
              const Column* __restrict columns, uint64_t pixels, int32_t fy) {
  for (uint64_t x = 0; x < pixels; x++) {
    const uint64_t at0 = columns[x].at0, at1 = columns[x].at1;
    const int32_t fx = columns[x].fx;
    for (unsigned ch = 0; ch < kChannels; ch++) {
      int32_t top = ((r0[at0 + ch] * (256 - fx) + r0[at1 + ch] * fx) >> 8) & 0xFF;
      int32_t bottom = ((r1[at0 + ch] * (256 - fx) + r1[at1 + ch] * fx) >> 8) & 0xFF;
      out[x * kChannels + ch] = static_cast<BYTE>((top * (256 - fy) + bottom * fy) >> 8);
    }
  }
}

}  // namespace

DWORD gHalftoneIndex = 0;

const BYTE gHalftoneTbl[16][8][8] = {
    {{127, 201, 174, 147, 120, 46, 73, 100},
     {103, 83, 56, 110, 137, 157, 184, 130},
     {53, 19, 26, 90, 194, 228, 221, 151},
     {76, 39, 32, 63, 164, 208, 215, 178},
     {117, 46, 70, 97, 124, 201, 171, 144},
     {140, 161, 188, 134, 107, 86, 59, 113},
     {194, 228, 221, 154, 53, 19, 26, 93},
     {167, 208, 215, 181, 80, 39, 32, 66}},
    {{127, 140, 130, 144, 134, 147, 124, 137},
     {154, 167, 157, 171, 161, 174, 151, 164},
     {181, 194, 184, 198, 188, 201, 178, 191},
     {208, 221, 211, 225, 215, 228, 205, 218},
     {19, 32, 22, 36, 26, 39, 16, 29},
     {46, 59, 49, 63, 53, 66, 43, 56},
     {73, 86, 76, 90, 80, 93, 70, 83},
     {100, 113, 103, 117, 107, 120, 97, 110}},
    {{127, 154, 181, 208, 19, 46, 73, 100},
     {140, 167, 194, 221, 32, 59, 86, 113},
     {130, 157, 184, 211, 22, 49, 76, 103},
     {144, 171, 198, 225, 36, 63, 90, 117},
     {134, 161, 188, 215, 26, 53, 80, 107},
     {147, 174, 201, 228, 39, 66, 93, 120},
     {124, 151, 178, 205, 16, 43, 70, 97},
     {137, 164, 191, 218, 29, 56, 83, 110}},
    {{127, 46, 154, 26, 134, 53, 161, 19},
     {73, 208, 100, 188, 80, 215, 120, 181},
     {167, 32, 140, 66, 174, 39, 147, 59},
     {113, 194, 86, 228, 120, 201, 93, 221},
     {134, 53, 161, 19, 127, 46, 154, 26},
     {80, 215, 120, 181, 73, 208, 100, 188},
     {174, 39, 147, 59, 167, 32, 140, 66},
     {120, 201, 93, 221, 113, 194, 86, 228}},
    {{124, 137, 97, 110, 124, 137, 97, 110},
     {29, 151, 83, 16, 29, 151, 83, 16},
     {43, 164, 70, 56, 43, 164, 70, 56},
     {191, 178, 218, 205, 191, 178, 218, 205},
     {124, 137, 97, 110, 124, 137, 97, 110},
     {29, 151, 83, 16, 29, 151, 83, 16},
     {43, 164, 70, 56, 43, 164, 70, 56},
     {191, 178, 218, 205, 191, 178, 218, 205}},
    {{124, 97, 56, 137, 124, 97, 56, 137},
     {83, 43, 178, 110, 83, 43, 178, 110},
     {29, 164, 205, 70, 29, 164, 205, 70},
     {151, 191, 218, 16, 151, 191, 218, 16},
     {124, 97, 56, 137, 124, 97, 56, 137},
     {83, 43, 178, 110, 83, 43, 178, 110},
     {29, 164, 205, 70, 29, 164, 205, 70},
     {151, 191, 218, 16, 151, 191, 218, 16}},
    {{191, 70, 124, 178, 191, 70, 124, 178},
     {205, 151, 97, 218, 205, 151, 97, 218},
     {83, 29, 43, 164, 83, 29, 43, 164},
     {137, 16, 56, 110, 137, 16, 56, 110},
     {191, 70, 124, 178, 191, 70, 124, 178},
     {205, 151, 97, 218, 205, 151, 97, 218},
     {83, 29, 43, 164, 83, 29, 43, 164},
     {137, 16, 56, 110, 137, 16, 56, 110}},
    {{45, 155, 234, 237, 81, 165, 233, 236},
     {194, 217, 240, 244, 200, 220, 240, 243},
     {229, 235, 111, 175, 231, 235, 135, 185},
     {238, 241, 206, 223, 238, 242, 211, 227},
     {98, 170, 233, 236, 63, 160, 234, 237},
     {203, 221, 239, 243, 197, 218, 240, 245},
     {232, 235, 147, 189, 230, 235, 122, 180},
     {238, 242, 214, 228, 238, 241, 208, 225}},
    /* 8 to 12 repeat patterns 3, 4, 5, 6 and 0 */
    {{127, 46, 154, 26, 134, 53, 161, 19},
     {73, 208, 100, 188, 80, 215, 120, 181},
     {167, 32, 140, 66, 174, 39, 147, 59},
     {113, 194, 86, 228, 120, 201, 93, 221},
     {134, 53, 161, 19, 127, 46, 154, 26},
     {80, 215, 120, 181, 73, 208, 100, 188},
     {174, 39, 147, 59, 167, 32, 140, 66},
     {120, 201, 93, 221, 113, 194, 86, 228}},
    {{124, 137, 97, 110, 124, 137, 97, 110},
     {29, 151, 83, 16, 29, 151, 83, 16},
     {43, 164, 70, 56, 43, 164, 70, 56},
     {191, 178, 218, 205, 191, 178, 218, 205},
     {124, 137, 97, 110, 124, 137, 97, 110},
     {29, 151, 83, 16, 29, 151, 83, 16},
     {43, 164, 70, 56, 43, 164, 70, 56},
     {191, 178, 218, 205, 191, 178, 218, 205}},
    {{124, 97, 56, 137, 124, 97, 56, 137},
     {83, 43, 178, 110, 83, 43, 178, 110},
     {29, 164, 205, 70, 29, 164, 205, 70},
     {151, 191, 218, 16, 151, 191, 218, 16},
     {124, 97, 56, 137, 124, 97, 56, 137},
     {83, 43, 178, 110, 83, 43, 178, 110},
     {29, 164, 205, 70, 29, 164, 205, 70},
     {151, 191, 218, 16, 151, 191, 218, 16}},
    {{191, 70, 124, 178, 191, 70, 124, 178},
     {205, 151, 97, 218, 205, 151, 97, 218},
     {83, 29, 43, 164, 83, 29, 43, 164},
     {137, 16, 56, 110, 137, 16, 56, 110},
     {191, 70, 124, 178, 191, 70, 124, 178},
     {205, 151, 97, 218, 205, 151, 97, 218},
     {83, 29, 43, 164, 83, 29, 43, 164},
     {137, 16, 56, 110, 137, 16, 56, 110}},
    {{127, 201, 174, 147, 120, 46, 73, 100},
     {103, 83, 56, 110, 137, 157, 184, 130},
     {53, 19, 26, 90, 194, 228, 221, 151},
     {76, 39, 32, 63, 164, 208, 215, 178},
     {117, 46, 70, 97, 124, 201, 171, 144},
     {140, 161, 188, 134, 107, 86, 59, 113},
     {194, 228, 221, 154, 53, 19, 26, 93},
     {167, 208, 215, 181, 80, 39, 32, 66}},
    {{202, 194, 186, 178, 74, 66, 58, 50},
     {210, 250, 242, 170, 82, 10, 2, 42},
     {218, 226, 234, 162, 90, 18, 26, 34},
     {130, 138, 146, 154, 98, 106, 114, 122},
     {78, 70, 62, 54, 206, 198, 190, 182},
     {86, 14, 6, 46, 214, 254, 246, 174},
     {94, 22, 30, 38, 222, 230, 238, 166},
     {102, 110, 118, 126, 134, 142, 150, 158}},
    {{82, 178, 98, 50, 90, 186, 106, 58},
     {146, 2, 226, 194, 154, 10, 234, 202},
     {210, 34, 66, 130, 218, 42, 74, 138},
     {114, 242, 162, 18, 122, 250, 170, 26},
     {94, 190, 110, 62, 86, 182, 102, 54},
     {158, 14, 238, 206, 150, 6, 230, 198},
     {222, 46, 78, 142, 214, 38, 70, 134},
     {126, 254, 174, 30, 118, 246, 166, 22}},
    {{6, 238, 62, 222, 10, 226, 50, 210},
     {134, 70, 190, 126, 138, 74, 178, 114},
     {38, 198, 22, 254, 42, 202, 26, 242},
     {166, 102, 150, 86, 170, 106, 154, 90},
     {14, 230, 54, 214, 2, 234, 58, 218},
     {142, 78, 182, 118, 130, 66, 186, 122},
     {46, 206, 30, 246, 34, 194, 18, 250},
     {174, 110, 158, 94, 162, 98, 146, 82}},
};

void GrayToBW(BYTE* gray, BYTE* bits, DWORD count, DWORD) {
  if (!gray || !bits) return;
  /* Branch-free: scanned pages are noisy, so a test per pixel mispredicts. */
  for (DWORD byte = 0; byte < count / 8; byte++) {
    const BYTE* g = gray + static_cast<uint64_t>(byte) * 8;
    unsigned acc = 0;
    for (int k = 0; k < 8; k++) acc |= static_cast<unsigned>(g[k] < 128) << (7 - k);
    bits[byte] = static_cast<BYTE>(acc);
  }
}

bool GrayToHalftone(BYTE* buffer, DWORD lineBytes, DWORD baseLine, DWORD pixels, DWORD lines) {
  if (!buffer) {
    std::vector<BYTE>().swap(gWork.halftoneBlock);
    return true;
  }
  /* The output lines replace the input lines in place, so they must not be longer. */
  if (lineBytes > pixels) return false;
  uint64_t blockBytes = static_cast<uint64_t>(lineBytes) * lines;
  if (!EnsureSize(gWork.halftoneBlock, blockBytes)) return false;
  BYTE* out = gWork.halftoneBlock.data();
  if (blockBytes) memset(out, 0, blockBytes);
  const BYTE(*pattern)[8] = gHalftoneTbl[gHalftoneIndex & 15];
  DWORD usable = std::min<uint64_t>(pixels, static_cast<uint64_t>(lineBytes) * 8);
  for (DWORD i = 0; i < lines; i++) {
    const BYTE* in = buffer + static_cast<uint64_t>(i) * pixels;
    BYTE* o = out + static_cast<uint64_t>(i) * lineBytes;
    const BYTE* row = pattern[(static_cast<uint64_t>(baseLine) + i) & 7];
    for (DWORD j = 0; j < usable; j++)
      o[j / 8] |= static_cast<BYTE>(static_cast<unsigned>(in[j] < row[j & 7]) << (7 - (j & 7)));
  }
  if (blockBytes) memcpy(buffer, out, blockBytes);
  return true;
}

bool GrayToErrDiffusion(BYTE* buffer, DWORD lineBytes, DWORD baseLine, DWORD pixels, DWORD lines) {
  if (!buffer) {
    std::vector<BYTE>().swap(gWork.diffusionBlock);
    std::vector<int16_t>().swap(gWork.errorRow[0]);
    std::vector<int16_t>().swap(gWork.errorRow[1]);
    return true;
  }
  if (lineBytes > pixels) return false;
  uint64_t blockBytes = static_cast<uint64_t>(lineBytes) * lines;
  if (!EnsureSize(gWork.diffusionBlock, blockBytes)) return false;
  /* Error rows live from the first call of a page to the freeing call; a
   * different line width starts them afresh. */
  try {
    for (auto& row : gWork.errorRow) {
      if (row.size() != static_cast<size_t>(pixels) + 1) row.assign(static_cast<size_t>(pixels) + 1, 0);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  BYTE* out = gWork.diffusionBlock.data();
  if (blockBytes) memset(out, 0, blockBytes);
  const uint64_t total = static_cast<uint64_t>(pixels) * lines;
  auto at = [&](uint64_t idx) -> int { return buffer[idx]; };
  auto next = [&](uint64_t idx) -> int { return idx + 1 < total ? buffer[idx + 1] : buffer[idx]; };
  DWORD usable = std::min<uint64_t>(pixels, static_cast<uint64_t>(lineBytes) * 8);

  for (DWORD i = 0; i < lines; i++) {
    uint64_t pageLine = static_cast<uint64_t>(baseLine) + i;
    int16_t* cur = gWork.errorRow[(pageLine & 1) ? 0 : 1].data();
    const int16_t* up = gWork.errorRow[(pageLine & 1) ? 1 : 0].data();
    uint64_t lineStart = static_cast<uint64_t>(i) * pixels;
    uint64_t belowStart = (i + 1 < lines) ? lineStart + pixels : lineStart;
    BYTE* o = out + static_cast<uint64_t>(i) * lineBytes;
    int eL = 0;
    for (DWORD j = 0; j < pixels; j++) {
      uint64_t pos = lineStart + j;
      int v = at(pos);
      int r = next(pos);
      int a = at(belowStart + j);
      int b = next(belowStart + j);
      int s = std::abs(v - r) + std::abs(b - a) + std::abs(v - a) + std::abs(b - r);
      int eUL = up[j];
      int eU = (j + 1 < pixels) ? up[j + 1] : eUL;
      int eUR = (j + 1 < pixels) ? up[j + 2] : eUL;
      int e = (s > 70) ? 0 : (7 * eL + eUL + 5 * eU + 3 * eUR) >> 4;
      int w = v + e;
      int err;
      bool black;
      if (w <= 0) {
        black = true;
        err = 0;
      } else {
        w = std::min(w, 255);
        if (w <= 127) {
          black = true;
          err = w;
        } else {
          black = false;
          err = w - 255;
        }
      }
      cur[j + 1] = static_cast<int16_t>(err);
      eL = err;
      if (black && j < usable) o[j / 8] |= static_cast<BYTE>(0x80u >> (j & 7));
    }
  }
  if (blockBytes) memcpy(buffer, out, blockBytes);
  return true;
}

BOOL ScaleGrayToLineartCopy(SCALE_GRAYTOLINEART_PARAMETER* p, DWORD* transferred, bool* needMore,
                            DWORD* errorCode) {
  if (!transferred || !needMore || !errorCode) return FALSE;
  *needMore = false;
  *transferred = 0;
  *errorCode = 0;
  auto refuse = [&](DWORD code) {
    *errorCode = code;
    return FALSE;
  };
  if (!p || p->S_wImageMode > 2 || p->T_wImageMode > 4) return refuse(SWCONVERT_BAD_REQUEST);

  const uint64_t srcChannels = p->S_wImageMode == 2 ? 3 : 1;
  const uint64_t c = p->T_wImageMode == 2 ? 3 : 1;
  const bool bitonal = IsBitonal(p->T_wImageMode);
  if (srcChannels != c || (bitonal && p->T_dwPixelNum % 8 != 0) || !p->S_pbyBuffer || !p->T_pbyBuffer ||
      p->S_dwPixelNum == 0 || p->T_dwPixelNum == 0 || p->S_dwBufferBytes > p->S_dwBufferSize ||
      p->T_dwBufferBytes > p->T_dwBufferSize || p->S_iBaseLine < 0 || p->T_iBaseLine < 0 || p->lXRate < 0 ||
      p->lYRate < 0 || p->lXRate > (int64_t{1} << 24) || p->lYRate > (int64_t{1} << 24))
    return refuse(SWCONVERT_BAD_REQUEST);

  const uint64_t sbpl = srcChannels * p->S_dwPixelNum;
  const uint64_t tbpl = bitonal ? p->T_dwPixelNum / 8 : c * p->T_dwPixelNum;
  const uint64_t half = p->S_dwBufferSize;
  /* Each half of the double buffer must hold at least one source line. */
  if (half < sbpl) return refuse(SWCONVERT_BAD_REQUEST);
  const BYTE* src = p->S_pbyBuffer;
  const uint64_t space = p->T_dwBufferSize - p->T_dwBufferBytes;
  const uint64_t k = space / tbpl;
  const bool sameSize = p->S_dwPixelNum == p->T_dwPixelNum && p->S_dwLineNum == p->T_dwLineNum;

  const int64_t linesPerHalf = static_cast<int64_t>(half / sbpl);
  /* A line can be interpolated only when the line below it is at hand; in a
   * chunk that ends the page early, the lines after the received bytes are
   * stale buffer contents and must not reach the application. */
  const int64_t validLines = std::min<int64_t>(linesPerHalf, p->S_dwBufferBytes / sbpl);
  const int64_t lastUsable = static_cast<int64_t>(p->S_iBaseLine) + validLines - 1;

  /* Gray bytes this call will produce, at most; the bitonal modes stage them. */
  uint64_t produce = 0;
  uint64_t copyFrom = 0;
  if (sameSize) {
    int64_t lineOffset = static_cast<int64_t>(p->T_iBaseLine) - p->S_iBaseLine;
    if (lineOffset < 0) return refuse(SWCONVERT_BAD_REQUEST);
    copyFrom = static_cast<uint64_t>(lineOffset) * sbpl;
    uint64_t avail = copyFrom < p->S_dwBufferBytes ? p->S_dwBufferBytes - copyFrom : 0;
    produce = k * sbpl;
    if (avail < produce) {
      produce = avail;
      *needMore = true;
    }
  } else {
    uint64_t linesLeft = p->T_dwLineNum > static_cast<DWORD>(p->T_iBaseLine)
                             ? p->T_dwLineNum - static_cast<DWORD>(p->T_iBaseLine)
                             : 0;
    /* Target lines t with t * lYRate / 256 below the last usable source line. */
    uint64_t linesFromChunk = linesLeft;
    if (p->lYRate > 0) {
      int64_t endLine = lastUsable <= 0 ? 0 : (lastUsable * 256 - 1) / p->lYRate + 1;
      linesFromChunk = endLine > p->T_iBaseLine ? static_cast<uint64_t>(endLine - p->T_iBaseLine) : 0;
    }
    produce = std::min({k, linesLeft, linesFromChunk}) * c * p->T_dwPixelNum;
  }

  std::unique_ptr<BYTE[]> staging;
  BYTE* dest = p->T_pbyBuffer + p->T_dwBufferBytes;
  if (bitonal) {
    staging.reset(new (std::nothrow) BYTE[std::max<uint64_t>(produce, 1)]);
    if (!staging) return refuse(QUOX_OUT_OF_MEMORY);
    dest = staging.get();
  }

  uint64_t written = 0;
  if (sameSize) {
    if (produce) memcpy(dest, src + half + copyFrom, produce);
    written = produce;
  } else {
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(p->T_iBaseLine) + static_cast<int64_t>(k),
                                          p->T_dwLineNum);
    const uint64_t lastPixel = p->S_dwPixelNum - 1;
    /* The horizontal sampling is the same on every line: positions and weights once per call. */
    std::unique_ptr<Column[]> columns(new (std::nothrow) Column[p->T_dwPixelNum]);
    if (!columns) return refuse(QUOX_OUT_OF_MEMORY);
    for (uint64_t x = 0; x < p->T_dwPixelNum; x++) {
      int64_t sx = static_cast<int64_t>(x) * p->lXRate;
      uint64_t x0 = std::min<uint64_t>(static_cast<uint64_t>(sx >> 8), lastPixel);
      uint64_t x1 = x0 < lastPixel ? x0 + 1 : x0;
      /* Past the last source pixel both samples are the same pixel, and
       * (a * (256 - fx) + a * fx) >> 8 is a for any fx: the weight can be 0. */
      int32_t fx = x1 == x0 ? 0 : static_cast<int32_t>(sx - 256 * static_cast<int64_t>(x0));
      columns[x] = {x0 * c, x1 * c, fx};
    }
    BYTE* out = dest;
    for (int64_t t = p->T_iBaseLine; t < end; t++) {
      int64_t sy = t * p->lYRate;
      int64_t y0 = sy >> 8;
      int64_t fy = sy - 256 * y0;
      if (y0 >= lastUsable) {
        *needMore = true;
        break;
      }
      uint64_t row0;
      if (y0 >= p->S_iBaseLine) {
        row0 = static_cast<uint64_t>(y0 - p->S_iBaseLine) * sbpl + half;
      } else {
        int64_t back = p->S_iBaseLine - y0;
        row0 = back > linesPerHalf ? 0 : static_cast<uint64_t>(linesPerHalf - back) * sbpl;
      }
      uint64_t row1 = row0 + sbpl;
      if (row1 + sbpl > 2 * half) row1 = row0;
      const BYTE* r0 = src + row0;
      const BYTE* r1 = src + row1;
      if (c == 1)
        ScaleRow<1>(out, r0, r1, columns.get(), p->T_dwPixelNum, static_cast<int32_t>(fy));
      else
        ScaleRow<3>(out, r0, r1, columns.get(), p->T_dwPixelNum, static_cast<int32_t>(fy));
      out += c * p->T_dwPixelNum;
    }
    written = static_cast<uint64_t>(out - dest);
  }

  if (bitonal) {
    BYTE* target = p->T_pbyBuffer + p->T_dwBufferBytes;
    if (p->T_wImageMode == 0) {
      GrayToBW(staging.get(), target, static_cast<DWORD>(written), 0);
    } else {
      DWORD lines = static_cast<DWORD>((written / 8) / tbpl);
      bool ok = p->T_wImageMode == 3
                    ? GrayToHalftone(staging.get(), static_cast<DWORD>(tbpl), static_cast<DWORD>(p->T_iBaseLine),
                                     p->T_dwPixelNum, lines)
                    : GrayToErrDiffusion(staging.get(), static_cast<DWORD>(tbpl),
                                         static_cast<DWORD>(p->T_iBaseLine), p->T_dwPixelNum, lines);
      if (!ok) return refuse(QUOX_OUT_OF_MEMORY);
      memcpy(target, staging.get(), written / 8);
    }
    written /= 8;
  }
  *transferred = static_cast<DWORD>(written);
  return TRUE;
}
