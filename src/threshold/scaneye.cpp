/*
 * scaneye.cpp - edge-guided dynamic threshold
 *
 *   DoScanEye
 *
 * The method: the paper level of the page (GetMean); a gamma-corrected gray
 * copy, a thumbnail reduced by the resolution tier (2:1 below 250 dpi, 3:1
 * to 499, 4:1 to 899, 8:1 above) and the black point; the global cut, half
 * way between black point and paper, at most 128; the edge map of the
 * thumbnail and its class; the full-resolution pass of the tier; packing of
 * the result plane at 127.
 *
 * The page is only read. Its sizes are checked before anything is written
 * into the record: rows at least as long as their pixels, output rows at
 * least Pixel / 8 bytes, sizes that fit the work buffers.
 *
 * Work memory stays small: no gray copy and no result plane of the page's
 * size are kept. The thumbnail reads the gray rows band by band; the main
 * region runs in chunks of cell rows on threads, each with the gray rows
 * its kernels reach (the page's own rows when they are its gray values,
 * else made again) and result rows of its own, which are packed into the
 * output rows at the end of the chunk. Chunks overlap by the reach of the
 * kernels; the overlapping rows are merged by AND (a pixel once black stays
 * black), and even and odd chunks take turns, so the result is the same on
 * any number of threads.
 */
#include "threshold/scaneye.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/product.h"
#include "frame/tiff.h"
#include "threshold/edgemap.h"
#include "threshold/gammathumb.h"
#include "threshold/papermean.h"
#include "threshold/passes.h"
#include "threshold/scaneye2.h"
#include "threshold/state.h"
#include "threshold/thlog.h"
#include "toolkit/parallel.h"

namespace {

struct Tier {
  int n;
  const char* builder; /* the thumbnail builder of the tier, for the log */
};

Tier TierOf(unsigned xRes) {
  /* the same boundaries as ThumbnailFactor */
  if (xRes < 250) return {2, "Convert200dpiGamma"};
  if (xRes < 500) return {3, "Convert300dpiGamma"};
  if (xRes < 900) return {4, "Convert600dpiGamma"};
  return {8, "ConvertNdpiGamma"};
}

/* Cell rows of the main region a thread takes at a time: about a hundred
 * pixel rows, so that its gray and result rows stay in the cache. */
long ChunkCells(long n) { return std::max(4L, 96 / n); }

/* The result at one bit a pixel (1 = white, the first pixel in the most
 * significant bit): the output rows themselves when they are packed, else
 * rows of its own. When the output rows end before the page's last pixels
 * (Pixel / 8 bytes for a width that is not a multiple of 8), those pixels
 * keep their bits in one side byte a row. */
struct BitRows {
  uint8_t* rows = nullptr;
  uint64_t bpl = 0;    /* bytes a row */
  uint64_t bytes = 0;  /* bytes of a row the page's pixels reach: (Pixel + 7) / 8 */
  uint8_t* side = nullptr;

  uint8_t& At(uint64_t y, uint64_t k) const { return k < bpl ? rows[y * bpl + k] : side[y]; }
};

/* Eight result bytes (0 or 255) to one byte of bits. */
inline uint8_t PackEight(const uint8_t* d) {
  static_assert(std::endian::native == std::endian::little, "bit packing by multiplication");
  uint64_t v;
  memcpy(&v, d, 8);
  /* the top bit of every byte, the first pixel to the top of the byte */
  return static_cast<uint8_t>((((v >> 7) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

/* One result row into the bit rows; bits past the page stay 1. Rows that
 * a neighbouring band also writes are merged by AND: a pixel once black
 * stays black, so the order of the bands does not matter. */
void PackRow(const uint8_t* d, const BitRows& out, uint64_t y, uint64_t width, bool merge) {
  const uint64_t whole = std::min(width / 8, out.bpl);
  uint8_t* row = out.rows + y * out.bpl;
  if (merge)
    for (uint64_t k = 0; k < whole; ++k) row[k] &= PackEight(d + 8 * k);
  else
    for (uint64_t k = 0; k < whole; ++k) row[k] = PackEight(d + 8 * k);
  for (uint64_t k = whole; k < out.bytes; ++k) {
    const uint64_t x0 = 8 * k, x1 = std::min(width, x0 + 8);
    uint8_t byte = 0xFF;
    for (uint64_t x = x0; x < x1; ++x)
      if (!d[x]) byte = static_cast<uint8_t>(byte & ~(0x80u >> (x - x0)));
    uint8_t& at = out.At(y, k);
    at = merge ? static_cast<uint8_t>(at & byte) : byte;
  }
}

/* A row of bits back to result bytes (0 or 255). */
void UnpackRow(const BitRows& in, uint64_t y, uint8_t* d, uint64_t width) {
  for (uint64_t x = 0; x < width; ++x) d[x] = (in.At(y, x >> 3) & (0x80u >> (x & 7))) ? 255 : 0;
}

}  // namespace

namespace {

long ScanEye(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
             unsigned long lFlag);

}  // namespace

/* Every block of the road has an owner, so scratch of a thread that could
 * not be made (the thumbnail's and the edge map's rows) ends the call as a
 * block refused by the allocator does. */
long DoScanEye(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
               unsigned long lFlag) {
  try {
    return ScanEye(pDes, pSrc, pNi, lLines, pStatus, lFlag);
  } catch (const std::bad_alloc&) {
    if (pStatus) *pStatus = SS_LOWMEMORY;
    TH_LOG("DoScanEye out: %d, status: %d\n", int(ERR_LOWMEMORY), int(SS_LOWMEMORY));
    return ERR_LOWMEMORY;
  }
}

namespace {

long ScanEye(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
             unsigned long lFlag) {
  (void)lLines;
  long status = 0, result = 0;
  auto refuse = [&](long msg, long st) {
    result = msg;
    status = st;
    if (pStatus) *pStatus = st;
    return result;
  };
  auto fail = [&](long msg, long st) {
    refuse(msg, st);
    TH_LOG("DoScanEye out: %d, status: %d\n", int(result), int(pStatus ? *pStatus : status));
    return result;
  };
  if (!pNi) return refuse(ERR_BADVALUE, SS_NORECORD);
  /* The second method answers for itself; this road writes no line of the
   * edge-guided method. */
  if (pNi->OutImage.BW.Mode == 10) return DoScanEye2(pDes, pSrc, pNi, pNi->InImage.Line, pStatus, lFlag);
  NIINIMAGE& in = pNi->InImage;
  if (in.SamplesPerPixel >= 4) return fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24 && in.BitsPerPixel != 32)
    return fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
  const bool pack = (pNi->OutImage.OutMode & 1) != 0;
  if (!pSrc || (pack && !pDes)) return fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
  const uint64_t width = in.Pixel, lines = in.Line;
  if (width == 0 || lines == 0) return fail(ERR_NODATA, SS_ILLEGALDATA);
  if (width > 0x7FFFFFFF || lines > 0x7FFFFFFF) return fail(ERR_BADVALUE, SS_ILLEGALDATA);
  const uint64_t rowBytes = width * (in.BitsPerPixel / 8);
  if (in.BytesPerLine < rowBytes) return fail(ERR_BADVALUE, SS_ILLEGALDATA);
  const uint64_t bwBytes = pNi->OutImage.BW.BytesPerLine ? pNi->OutImage.BW.BytesPerLine : width / 8;
  if (bwBytes < width / 8 || bwBytes > 0xFFFF) return fail(ERR_BADVALUE, SS_ILLEGALDATA);

  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "\n%d:[%s:%d] DoScanEye In\n", 0, "lThreshold", __LINE__);
  {
    const int mode = in.ScanMode & 0x7F;
    uint64_t dumpBpl = 0;
    if (mode == 1) dumpBpl = (width + 7) / 8;
    if (mode == 2) dumpBpl = width;
    if (mode == 4) dumpBpl = 3 * width;
    if (dumpBpl && dumpBpl <= in.BytesPerLine)
      DebugSaveImage(0, pSrc, int(width), int(lines), int(dumpBpl), mode, in.XRes, in.YRes, "dynamic_in.tif");
  }
  TH_LOG("ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, Background=%d\n",
         in.ScanMode, in.BitsPerPixel, int(in.BytesPerLine), int(in.Pixel), int(in.Line), in.BackgroundColor);

  if (pNi->OutImage.BW.Contrast == 0) {
    uint64_t contrast = 20;
    ProductSetting_Get(0, "", 40, &contrast);
    pNi->OutImage.BW.Contrast = static_cast<uint8_t>(contrast & 0xFF);
  }
  const int L = pNi->OutImage.BW.Contrast;
  if (pNi->OutImage.BW.BytesPerLine == 0) pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(bwBytes);

  nEdgeLevel = L;
  nEdgeHalfLevel = L >> 1;

  /* Work planes. No gray copy of the page is kept: the gray rows a band
   * needs are the page's own rows, or are made again from them, in a
   * thread's slot beside the band's result rows; the result goes into a
   * plane of one bit a pixel. A plane of the page's size must still fit
   * where a gray copy would. */
  const Tier tier = TierOf(in.XRes);
  const long n = tier.n;
  const uint64_t planeSize = width * lines;
  if (planeSize > UINT64_C(0xFFFFFFFF)) return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
  const long chunk = ChunkCells(n);
  const uint64_t bandRows = std::min<uint64_t>(lines, uint64_t(n * (chunk + 2) + 4));
  const uint64_t slot = 2 * bandRows * width;
  const int slots = std::max(1, omp_get_max_threads());
  BitRows bits;
  bits.bytes = (width + 7) / 8;
  bits.bpl = pack ? bwBytes : bits.bytes;
  OvBuffer<uint8_t> gray = OvAlloc<uint8_t>(slot * uint64_t(slots), false);
  /* the result: the side bytes beside the output rows, or rows of its own */
  OvBuffer<uint8_t> dst = gray ? OvAlloc<uint8_t>(pack ? lines : bits.bpl * lines, false) : OvBuffer<uint8_t>();
  if (!gray || !dst) return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
  bits.rows = pack ? pDes : dst.get();
  if (pack) bits.side = dst.get();
  const bool parallel = OvWorthThreads(int64_t(planeSize));

  uint8_t paper = 0, faint = 0;
  if (GetMean(pSrc, int(width), int(lines), int(in.BytesPerLine), &paper, &faint, pNi) != 0)
    return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
  if (faint) ProductSetting_Get(0, "", 41, &faint);

  const long tw = long(width / n), th = long(lines / n);
  const uint64_t thumbSize = uint64_t(tw) * uint64_t(th + 1);
  OvBuffer<uint8_t> thumb = OvAlloc<uint8_t>(thumbSize ? thumbSize : 1);
  OvBuffer<uint8_t> edge = thumb ? OvAlloc<uint8_t>(thumbSize ? thumbSize : 1) : OvBuffer<uint8_t>();
  if (!thumb || !edge) return fail(ERR_LOWMEMORY, SS_LOWMEMORY);

  TH_LOG("%s in\n", tier.builder);
  ThGrayRoad road;
  ThGrayRoadOf(&road, pSrc, pNi, paper, faint);
  const uint8_t level = ThBuildThumbnail(road, int(n), nullptr, gray.get(), thumb.get(), 100, pNi);
  TH_LOG("%s out\n", tier.builder);
  const int cut = GetGlobalCut(level, paper);

  int nClass = 30;
  OvBuffer<uint8_t> shade;
  if (th >= 3) {
    BuildEdgeMap(thumb.get(), edge.get(), tw, th, L);
    GetEdgeClass(edge.get(), &nClass, tw, th);
    /* Cells without edges that lie in a shadow, a smudge or a gutter are
     * paper however dark: the cut leaves them white (the kernels still
     * treat the ink on them). */
    shade = OvAlloc<uint8_t>(thumbSize, false);
    OvBuffer<uint32_t> work = shade ? OvAlloc<uint32_t>(uint64_t(tw) * uint64_t(th), false) : OvBuffer<uint32_t>();
    if (!shade || !work) return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    FindShadedCells(thumb.get(), edge.get(), tw, th, cut, L, shade.get(), work.get());
  }

  {
    /* the page starts white */
    const uint64_t used = std::min(bits.bytes, bits.bpl);
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t y = 0; y < int64_t(lines); ++y) memset(bits.rows + uint64_t(y) * bits.bpl, 0xFF, used);
    if (bits.bytes > bits.bpl) memset(bits.side, 0xFF, lines);
  }
  ThPass pass;
  ThPassOf(&pass, thumb.get(), edge.get(), tw, th, pNi, cut, nClass, n, static_cast<int>(static_cast<int32_t>(lFlag)));
  pass.shade = shade.get();
  /* a band's gray rows: the page's own when they are its gray values and
   * lie Pixel bytes apart, as the passes address them */
  const bool direct = road.Direct() && in.BytesPerLine == width;
  auto grayRows = [&](long lo, long hi, uint8_t* buffer) -> const uint8_t* {
    if (direct) return pSrc + uint64_t(lo) * width;
    for (long y = lo; y < hi; ++y) road.Row(uint64_t(y), buffer + uint64_t(y - lo) * width);
    return buffer;
  };
  if (pass.walk) {
    const long j0 = 3, j1 = th - 3;
    const long chunks = (j1 - j0 + chunk - 1) / chunk;
    /* even chunks, then odd ones: chunks at work together share no row */
    for (long round = 0; round < 2; ++round) {
#pragma omp parallel for schedule(dynamic) if (parallel)
      for (long c = round; c < chunks; c += 2) {
        const long a = j0 + c * chunk, b = std::min(j1, a + chunk);
        long lo, hi;
        ThPassMainRowSpan(pass, a, b, &lo, &hi);
        uint8_t* mine = gray.get() + slot * uint64_t(omp_get_thread_num());
        const uint8_t* g = grayRows(lo, hi, mine);
        uint8_t* d = mine + bandRows * width;
        memset(d, 255, uint64_t(hi - lo) * width);
        ThPassMainRows(pass, a, b, g, d, lo);
        /* rows that no neighbouring chunk reaches are this chunk's alone */
        const long ownLo = n * (a + 1) + 2, ownHi = n * (b - 1) - 2;
        for (long y = lo; y < hi; ++y)
          PackRow(d + uint64_t(y - lo) * width, bits, uint64_t(y), width, y < ownLo || y >= ownHi);
      }
    }
  }
  /* the bottom band, then the top band, from the result as the main region
   * left it */
  for (const long first : {pass.bottom, 0L}) {
    const long ref = first == 0 ? 3 * n : pass.bottom - 1;
    long lo, hi;
    ThPassBandRowSpan(pass, first, ref, &lo, &hi);
    uint8_t* d = gray.get() + bandRows * width;
    const uint8_t* g = grayRows(lo, hi, gray.get());
    for (long y = lo; y < hi; ++y) UnpackRow(bits, uint64_t(y), d + uint64_t(y - lo) * width, width);
    ThPassBand(pass, first, ref, g, d, lo);
    for (long y = lo; y < hi; ++y) PackRow(d + uint64_t(y - lo) * width, bits, uint64_t(y), width, false);
  }

  pNi->OutImage.ImageHeight = in.Line;
  if (pack) {
    Bits2BW(pDes, pDes, in.Line, in.Pixel, bits.bpl, pNi->OutImage.BW.BytesPerLine, 127,
            pNi->OutImage.BW.BackgroundOut);
    pNi->OutImage.ImageWidth = 8u * pNi->OutImage.BW.BytesPerLine;
  } else {
    pNi->OutImage.ImageWidth = in.Pixel;
  }
  if (pack)
    DebugSaveImage(0, pDes, int(pNi->OutImage.ImageWidth), int(lines), int(pNi->OutImage.ImageWidth / 8), 1,
                   in.XRes, in.YRes, "dynamic_bw.tif");
  TH_LOG("DoScanEye out: %d, status: %d\n", 0, int(pStatus ? *pStatus : 0));
  return 0;
}

}  // namespace
