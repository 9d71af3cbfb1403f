/*
 * com.cpp - common image helpers shared by the processing modules
 *
 *   Channel order       comGetRGBChannelSequence
 *   Allocation          comAlloc, comAllocInternal, OVCOMFreeMemory
 *   Resampling          comGetPosition, comScaleRGB
 *   Gray conversions    comConvertRGBtoGray, comConvertGraytoRGB
 *   Masked 3x3 work     comErode3x3_C1M, comDilate3x3_C1M, comOpen3x3_C1M,
 *                       comClose3x3_C1M, comGaussianFilter3x3_C1M, comSub_M
 *   Edges and regions   cdcEdgeDetection_C1M, comGetROIFromEdge_C1M
 *
 * The 3x3 morphology and the smoothing keep three line buffers whatever the
 * height: each source line is reduced horizontally once (H(r, x)), and a
 * destination line is the vertical minimum, maximum or weighted sum of three
 * buffers. Because a destination line is written only after the line below
 * it has been read into a buffer, the passes may run in place.
 *
 * Pixels outside the mask take no part: in the morphology an unmasked pixel
 * counts as the neutral value (255 for the minimum, 0 for the maximum) and
 * an unmasked horizontal neighbour is left out.
 *
 * Code 5 names a fourth byte before the colour bytes; 3-byte pixels have
 * none, so that pairing is refused rather than read past the pixel.
 *
 * Resampling goes through position tables in 12-bit fixed point with guard
 * entries, so table lookups never need a bound test.
 */
#include "toolkit/com.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/parallel.h"

namespace {

/* Red, green, blue, fourth byte; in 3-byte codes the fourth column names
 * no byte and holds 0. */
constexpr int kChannelPositions[6][4] = {
    {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0},
};

// Limits v to 0..255 before the cast, which would otherwise keep only the low eight bits: 256
// would come out as 0 instead of 255.
inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

/* Work block from AllocateMemoryInternal, refused above 4 GiB. */
struct WorkBlock {
  // Stays null when the request is refused or the allocation yields nothing, so a user of the
  // block has to test p before touching it. The destructor releases the block on every way out of
  // the scope, early returns included.
  uint8_t* p = nullptr;
  explicit WorkBlock(uint64_t size) {
    // The allocator is called with a 32-bit size. A larger value would be cut by the cast and give
    // a block far smaller than asked for, so p is left null instead. A size of 0 becomes a request
    // for one byte.
    if (size > 0xFFFFFFFFull) return;
    p = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size ? size : 1), 0));
  }
  ~WorkBlock() {
    if (p) FreeMemoryInternal(p);
  }
  // Copying is disabled because two objects holding the same p would both free it.
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
};

/* The mask of one call: the caller's plane, or one line of ones used for
 * every line (line distance 0). */
class MaskPlane {
 public:
  // A caller's plane is borrowed, not copied: it must outlive this object, and its lines must
  // cover the width being processed. Without a plane, or with a line length of 0 or less,
  // lineLength bytes of 1 are allocated and owned here. If that allocation fails, base_ stays null
  // and ok() reports it.
  MaskPlane(const uint8_t* pMask, int maskBytesPerLine, int lineLength) {
    if (pMask != nullptr && maskBytesPerLine > 0) {
      base_ = pMask;
      stride_ = maskBytesPerLine;
      return;
    }
    own_ = static_cast<uint8_t*>(comAllocInternal(nullptr, lineLength));
    if (own_ != nullptr) memset(own_, 1, static_cast<size_t>(lineLength));
    base_ = own_;
    stride_ = 0;
  }
  ~MaskPlane() {
    if (own_) FreeMemoryInternal(own_);
  }
  MaskPlane(const MaskPlane&) = delete;
  MaskPlane& operator=(const MaskPlane&) = delete;
  bool ok() const { return base_ != nullptr; }
  // With stride_ 0 each y yields the same line of ones, so the pixel loops need no separate path
  // for a missing mask. The 64-bit product keeps the offset from overflowing int on large planes.
  const uint8_t* line(int y) const { return base_ + static_cast<int64_t>(y) * stride_; }
  int stride() const { return stride_; }
  const uint8_t* base() const { return base_; }

 private:
  const uint8_t* base_ = nullptr;
  // Set only when the line of ones was allocated here. The destructor frees this pointer and not
  // base_, which may belong to the caller.
  uint8_t* own_ = nullptr;
  int stride_ = 0;
};

inline const uint8_t* Line(const uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }
inline uint8_t* Line(uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }

/* One horizontal 3-pixel reduction of a masked line: the minimum (erosion)
 * or maximum (dilation) of the masked pixels among x - 1, x, x + 1. */
template <bool kMin>
void ReduceLine(const uint8_t* src, const uint8_t* mask, int width, uint8_t* out) {
  // 255 cannot lower a minimum and 0 cannot raise a maximum, so a neutral entry in a line buffer
  // drops out of the later vertical step.
  const uint8_t neutral = kMin ? 255 : 0;
  auto pick = [](uint8_t a, uint8_t b) { return kMin ? std::min(a, b) : std::max(a, b); };
  // An unmasked centre gives the neutral value even if its side neighbours are masked. A masked
  // diagonal neighbour therefore reaches the final 3x3 result only when the pixel straight above
  // or below the target is masked as well. Example for the minimum with all pixels masked: 255 255
  // 0 255 255 becomes 255 0 0 0 255.
  auto at = [&](int x) -> uint8_t {
    if (mask[x] == 0) return neutral;
    uint8_t v = src[x];
    if (x > 0 && mask[x - 1] != 0) v = pick(v, src[x - 1]);
    if (x + 1 < width && mask[x + 1] != 0) v = pick(v, src[x + 1]);
    return v;
  };
  // The two end pixels are done apart from the loop, and a width of 1 writes out[0] alone. Threads
  // in the loop write different entries of out and share src for reading, so out must not overlap
  // src.
  out[0] = at(0);
  if (width > 1) out[width - 1] = at(width - 1);
#pragma omp parallel for schedule(static) if (OvWorthThreads(width))
  for (int x = 1; x < width - 1; ++x) out[x] = at(x);
}

// Shared body of erosion and dilation; kMin selects the minimum or the maximum at compile time.
// Each pass widens the reach by one pixel, so n iterations act like a square of 2n + 1 pixels a
// side where the mask is set throughout.
template <bool kMin>
int Morph3x3(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width,
             int height, int srcBpl, int dstBpl, int maskBpl, int iterations) {
  OV_LOG(0x80000007, "In\n");
  if (pSrc == nullptr || pDst == nullptr || width < 1 || height < 1 || srcBpl < width ||
      dstBpl < width) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    return COM_ERR_PARAMETER;
  }
  MaskPlane mask(pMask, maskBpl, width);
  if (!mask.ok()) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(width));
    return COM_ERR_MEMORY;
  }
  // Without iterations the call is a masked copy, and nothing at all when both planes are the
  // same. Destination pixels outside the mask keep their old value here just as they do in the
  // filtering passes.
  if (iterations < 1) {
    if (pSrc != pDst) {
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = Line(pSrc, y, srcBpl);
        uint8_t* d = Line(pDst, y, dstBpl);
        const uint8_t* m = mask.line(y);
        for (int x = 0; x < width; ++x)
          if (m[x] != 0) d[x] = s[x];
      }
    }
    OV_LOG(0x80000007, "MSGOut: %d\n", COM_SUCCESS);
    return COM_SUCCESS;
  }
  WorkBlock work(3ull * static_cast<uint64_t>(width));
  if (work.p == nullptr) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(3 * width));
    return COM_ERR_MEMORY;
  }
  /* The first pass reads the source; every further one works on the
   * destination in place. */
  for (int pass = 0; pass < iterations; ++pass) {
    // Later passes read the destination, whose unmasked pixels were not written and may hold
    // anything. This does no harm, because ReduceLine looks at a pixel value only where the mask
    // is non-zero.
    const uint8_t* in = pass == 0 ? pSrc : pDst;
    const int inBpl = pass == 0 ? srcBpl : dstBpl;
    // During step i the three buffers hold the reduced lines i - 2, i - 1 and i, and destination
    // line i - 1 is produced from them.
    uint8_t* buf[3] = {work.p, work.p + width, work.p + 2 * width};
    ReduceLine<kMin>(Line(in, 0, inBpl), mask.line(0), width, buf[0]);
    memcpy(buf[1], buf[0], static_cast<size_t>(width));
    for (int i = 1; i <= height; ++i) {
      // The loop runs one step past the last source line so that the last destination line gets
      // written; for that step the missing line below is a copy of the last one. With height 1 the
      // three buffers are equal and the single step is i = 1.
      if (i < height)
        ReduceLine<kMin>(Line(in, i, inBpl), mask.line(i), width, buf[2]);
      else
        memcpy(buf[2], buf[1], static_cast<size_t>(width));
      // Line i - 1 may be overwritten now: its reduced form is in buf[1], and line i has just been
      // read into buf[2]. Moving this write ahead of the read would be harmless for line i - 1
      // itself, but writing line i here would spoil an in-place run.
      uint8_t* d = Line(pDst, i - 1, dstBpl);
      const uint8_t* m = mask.line(i - 1);
      const uint8_t* b0 = buf[0];
      const uint8_t* b1 = buf[1];
      const uint8_t* b2 = buf[2];
#pragma omp parallel for schedule(static) if (OvWorthThreads(width))
      for (int x = 0; x < width; ++x) {
        if (m[x] == 0) continue;
        d[x] = kMin ? std::min({b0[x], b1[x], b2[x]}) : std::max({b0[x], b1[x], b2[x]});
      }
      // Rotates the pointers instead of copying lines. The oldest buffer becomes buf[2] and is
      // overwritten in the next step.
      uint8_t* t = buf[0];
      buf[0] = buf[1];
      buf[1] = buf[2];
      buf[2] = t;
    }
  }
  OV_LOG(0x80000007, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

/* Fills a line buffer of width + 2 bytes: the line with its edge pixels
 * repeated once on either side. */
void PadLine(const uint8_t* src, int width, uint8_t* out) {
  out[0] = src[0];
  memcpy(out + 1, src, static_cast<size_t>(width));
  out[width + 1] = src[width - 1];
}

}  // namespace

// For three or four channels four entries are written, so pPositions needs room for four. The
// pairing of three channels with code 5 is not refused here: blue would be at byte 3, outside the
// pixel, and the conversion and scaling functions reject that pair before they call.
int comGetRGBChannelSequence(int channels, unsigned int channelSeq, int* pPositions) {
  OV_LOG(0x80000006, "In\n");
  if ((channels != 1 && channels != 3 && channels != 4) || channelSeq > 5 || pPositions == nullptr) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000006, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  if (channels == 1) {
    pPositions[0] = 0;
  } else {
    for (int i = 0; i < 4; ++i) pPositions[i] = kChannelPositions[channelSeq][i];
  }
  OV_LOG(0x80000006, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

void* comAllocInternal(void* pPrev, int size) {
  // A negative size has to be caught before the cast to unsigned, where -1 would turn into a
  // request for 4294967295 bytes.
  if (size < 0) return nullptr;
  return AllocateMemoryInternal(pPrev, static_cast<uint32_t>(size), 0);
}

void* comAlloc(void* pPrev, uint64_t size) { return AllocateMemory(pPrev, size, 0); }

// Hands the block to FreeMemoryInternal, so it fits blocks from comAllocInternal and not those
// from comAlloc, which go to FreeMemory. Null is accepted and ignored.
void OVCOMFreeMemory(void* ptr) {
  OV_LOG(0x80000003, "In: ptr=%p\n", ptr);
  if (ptr != nullptr) FreeMemoryInternal(ptr);
  OV_LOG(0x80000003, "MSGOut\n");
}

// Walks the source in fixed-point steps and stores the integer part for each destination pixel.
// The stored indices do not decrease and stay within 0 to srcCount - 1, which lets the caller
// index source pixels directly. The shift limit of 30 keeps the product of one and a resolution or
// count inside 64 bits.
int comGetPosition(int* pTable, int dstRes, int srcRes, int dstCount, int srcCount, int border,
                   int shift) {
  OV_LOG(0x80000006, "In\n");
  /* Negative resolutions would walk the table below source index 0. */
  if (pTable == nullptr || dstCount < 1 || srcCount < 1 || border < 0 || dstRes < 0 || srcRes < 0 ||
      shift < 0 || shift > 30) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000006, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  // Equal resolutions with equal counts map one to one. Equal resolutions with different counts go
  // through the general branch, where the step is exactly one source pixel and the clamp repeats
  // the last source pixel if the destination is longer.
  if (dstRes != 0 && dstRes == srcRes && dstCount == srcCount) {
    for (int i = 0; i < dstCount; ++i) pTable[i] = i;
  } else {
    const int64_t one = int64_t{1} << shift;
    // Source pixels per destination pixel. The resolutions decide when both are known; if either
    // is 0, the ratio of the pixel counts is used. With shift 12, going from 600 to 300 gives 4096
    // * 600 / 300 = 8192, two source pixels per step.
    const int64_t step = (dstRes != 0 && srcRes != 0) ? (one * srcRes) / dstRes : (one * srcCount) / dstCount;
    // Starting at half a source pixel makes the shift round to the nearest index. At 600 to 300
    // the accumulator runs 2048, 10240, 18432 and gives 0, 2, 4; at 300 to 600 the step is 2048
    // and the indices are 0, 1, 1, 2.
    int64_t acc = shift > 0 ? (one >> 1) : 0;
    for (int i = 0; i < dstCount; ++i) {
      int64_t v = acc >> shift;
      // The resolution ratio takes no account of the counts, so the walk can run past the source.
      // The surplus destination pixels then repeat the last source pixel.
      pTable[i] = static_cast<int>(std::min<int64_t>(v, srcCount - 1));
      acc += step;
    }
  }
  // Writes on both sides of the table, so pTable has to point border entries into its block, with
  // another border entries free after the last one.
  for (int i = 1; i <= border; ++i) {
    pTable[-i] = pTable[0];
    pTable[dstCount - 1 + i] = pTable[dstCount - 1];
  }
  OV_LOG(0x80000006, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

int comScaleRGB(const uint8_t* pSrc, uint8_t* pDst, int depth, int srcChannels, int srcChannelSeq,
                int srcWidth, int srcHeight, int srcBytesPerLine, int srcXRes, int srcYRes,
                int dstChannels, int dstChannelSeq, int dstWidth, int dstHeight, int dstBytesPerLine,
                int dstXRes, int dstYRes) {
  OV_LOG(0x80000004, "In\n");
  /* Line lengths must hold the pixels they are said to hold; a colour
   * source cannot be narrowed to one channel here. */
  if (pSrc == nullptr || pDst == nullptr || depth != 8 ||
      (srcChannels != 1 && srcChannels != 3 && srcChannels != 4) || srcChannelSeq < 0 ||
      srcChannelSeq > 5 || (srcChannels == 3 && srcChannelSeq == 5) || (dstChannels != 1 && dstChannels != 3) || dstChannelSeq < 0 ||
      dstChannelSeq > 1 || srcWidth < 1 || srcHeight < 1 || srcBytesPerLine < 1 || dstWidth < 1 ||
      dstHeight < 1 || dstBytesPerLine < 1 ||
      static_cast<int64_t>(srcWidth) * srcChannels > srcBytesPerLine ||
      static_cast<int64_t>(dstWidth) * dstChannels > dstBytesPerLine ||
      (srcChannels != 1 && dstChannels == 1)) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  // Zeroed because comGetRGBChannelSequence fills just entry 0 for one channel. Its results are
  // not tested below, since the check above has already limited channels and codes to what it
  // accepts.
  int srcPos[4] = {0, 0, 0, 0};
  int dstPos[4] = {0, 0, 0, 0};
  comGetRGBChannelSequence(srcChannels, static_cast<unsigned>(srcChannelSeq), srcPos);
  comGetRGBChannelSequence(dstChannels, static_cast<unsigned>(dstChannelSeq), dstPos);

  constexpr int kGuard = 16;
  // Both tables share one block: guard, columns, guard, guard, rows, guard, which makes four
  // guards. With 100 columns and 50 rows there are 214 entries; the column table starts at 16, the
  // row table at 148, and the last guard entry is 213.
  const uint64_t entries = static_cast<uint64_t>(dstWidth) + dstHeight + 4 * kGuard;
  const uint64_t bytes = entries * sizeof(int);
  WorkBlock work(bytes);
  if (work.p == nullptr) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    OV_LOG(0x80000004, "MSGOut: %d\n", COM_ERR_MEMORY);
    return COM_ERR_MEMORY;
  }
  int* colTable = reinterpret_cast<int*>(work.p) + kGuard;
  int* rowTable = colTable + dstWidth + 2 * kGuard;
  comGetPosition(colTable, dstXRes, srcXRes, dstWidth, srcWidth, kGuard, 12);
  comGetPosition(rowTable, dstYRes, srcYRes, dstHeight, srcHeight, kGuard, 12);

#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(dstWidth) * dstHeight))
  // Rows are independent, each reading one source line chosen by the table, so they can be split
  // among threads. Source lines may be skipped or used repeatedly, which is why the two planes
  // must not overlap.
  for (int y = 0; y < dstHeight; ++y) {
    const uint8_t* s = Line(pSrc, rowTable[y], srcBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    if (srcChannels == 1 && dstChannels == 1) {
      for (int x = 0; x < dstWidth; ++x) d[x] = s[colTable[x]];
    } else if (srcChannels == 1) {
      /* Gray into colour: the gray value goes to all three colour bytes. */
      for (int x = 0; x < dstWidth; ++x) {
        const uint8_t v = s[colTable[x]];
        uint8_t* dp = d + x * 3;
        dp[dstPos[0]] = v;
        dp[dstPos[1]] = v;
        dp[dstPos[2]] = v;
      }
    } else {
      // The fixed step of 3 holds because a colour source with a one-channel destination was
      // refused above. A fourth source byte is dropped. Example: source code 4 with bytes 10 20 30
      // f has red at byte 2, so the RGB destination receives 30 20 10.
      for (int x = 0; x < dstWidth; ++x) {
        const uint8_t* sp = s + static_cast<int64_t>(colTable[x]) * srcChannels;
        uint8_t* dp = d + x * 3;
        dp[dstPos[0]] = sp[srcPos[0]];
        dp[dstPos[1]] = sp[srcPos[1]];
        dp[dstPos[2]] = sp[srcPos[2]];
      }
    }
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

int comConvertRGBtoGray(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int channelSeq,
                        int width, int height, int srcBytesPerLine, int dstBytesPerLine) {
  OV_LOG(0x80000004, "In\n");
  if (pSrc == nullptr || pDst == nullptr || depth != 8 ||
      (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5 ||
      (channels == 3 && channelSeq == 5) ||
      width < 1 || height < 1 || srcBytesPerLine < 1 || dstBytesPerLine < 1 ||
      static_cast<int64_t>(width) * channels > srcBytesPerLine || width > dstBytesPerLine) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  int pos[4] = {0, 0, 0, 0};
  comGetRGBChannelSequence(channels, static_cast<unsigned>(channelSeq), pos);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(pSrc, y, srcBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    if (channels == 1) {
      // One channel is gray already and is copied as it stands, without the weighting. memmove
      // allows overlapping lines, and nothing needs doing when source and destination are the same
      // line.
      if (s != d) memmove(d, s, static_cast<size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s + x * channels;
      // The weights add up to 255, so the result stays within 0 to 254 and the clamp does not
      // alter it. Pure red gives (76 * 255 + 128) >> 8 = 19508 >> 8 = 76. Adding 128 rounds to
      // nearest.
      d[x] = Clamp255((76 * p[pos[0]] + 150 * p[pos[1]] + 29 * p[pos[2]] + 128) >> 8);
    }
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

int comConvertGraytoRGB(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int channelSeq,
                        int width, int height, int srcBytesPerLine, int dstBytesPerLine) {
  OV_LOG(0x80000004, "In\n");
  if (pSrc == nullptr || pDst == nullptr || depth != 8 ||
      (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5 ||
      (channels == 3 && channelSeq == 5) ||
      width < 1 || height < 1 || srcBytesPerLine < 1 || dstBytesPerLine < 1 || width > srcBytesPerLine ||
      static_cast<int64_t>(width) * channels > dstBytesPerLine) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  int pos[4] = {0, 0, 0, 0};
  comGetRGBChannelSequence(channels, static_cast<unsigned>(channelSeq), pos);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(pSrc, y, srcBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    if (channels == 1) {
      if (s != d) memmove(d, s, static_cast<size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // Output runs ahead of input: the first colour pixel fills bytes 0 to 2, where gray pixels 1
      // and 2 would still be waiting if both planes were the same. In-place use is therefore
      // possible for one channel only.
      uint8_t* p = d + x * channels;
      const uint8_t v = s[x];
      p[pos[0]] = v;
      p[pos[1]] = v;
      p[pos[2]] = v;
    }
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

// The destination may be the same plane as A or B when the line lengths agree, because each output
// byte depends on the two input bytes at its own position. comGetROIFromEdge_C1M relies on this
// and writes over B.
int comSub_M(const uint8_t* pA, const uint8_t* pB, const uint8_t* pMask, uint8_t* pDst, int channels,
             int width, int height, int aBytesPerLine, int bBytesPerLine, int maskBytesPerLine,
             int dstBytesPerLine) {
  OV_LOG(0x80000007, "In\n");
  if (pA == nullptr || pB == nullptr || pDst == nullptr || channels < 1 || width < 1 || height < 1) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    return COM_ERR_PARAMETER;
  }
  // Computed in 64 bits so that a large width times channels cannot wrap and slip past the
  // comparison with the line lengths.
  const int64_t lineBytes = static_cast<int64_t>(width) * channels;
  if (lineBytes > aBytesPerLine || lineBytes > bBytesPerLine || lineBytes > dstBytesPerLine) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    return COM_ERR_PARAMETER;
  }
  MaskPlane mask(pMask, maskBytesPerLine, width);
  if (!mask.ok()) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(width));
    return COM_ERR_MEMORY;
  }
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = Line(pA, y, aBytesPerLine);
    const uint8_t* b = Line(pB, y, bBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    const uint8_t* m = mask.line(y);
    for (int x = 0; x < width; ++x) {
      // The mask has one byte per pixel, not per channel, so a zero skips all channels of the
      // pixel and leaves its destination bytes as they were.
      if (m[x] == 0) continue;
      for (int c = 0; c < channels; ++c) {
        const int i = x * channels + c;
        // Stops at 0 instead of wrapping: 100 - 40 gives 60, while 40 - 100 gives 0.
        d[i] = a[i] > b[i] ? static_cast<uint8_t>(a[i] - b[i]) : 0;
      }
    }
  }
  OV_LOG(0x80000007, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

int comErode3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                    int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations) {
  return Morph3x3<true>(pSrc, pDst, pMask, width, height, srcBytesPerLine, dstBytesPerLine,
                        maskBytesPerLine, iterations);
}

int comDilate3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                     int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations) {
  return Morph3x3<false>(pSrc, pDst, pMask, width, height, srcBytesPerLine, dstBytesPerLine,
                         maskBytesPerLine, iterations);
}

// Runs all erosions first, then as many dilations in place on the destination. A bright spot too
// small to survive the erosions is gone for good, while larger bright areas grow back to about
// their former size.
int comOpen3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                   int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations) {
  OV_LOG(0x80000007, "In\n");
  int r = comErode3x3_C1M(pSrc, pDst, pMask, width, height, srcBytesPerLine, dstBytesPerLine,
                          maskBytesPerLine, iterations);
  // Success is 1 and the error codes are negative, so a failed first half skips the second and its
  // code is returned unchanged.
  if (r > 0)
    r = comDilate3x3_C1M(pDst, pDst, pMask, width, height, dstBytesPerLine, dstBytesPerLine,
                         maskBytesPerLine, iterations);
  OV_LOG(0x80000007, "MSGOut: %d\n", r);
  return r;
}

// The reverse order of comOpen3x3_C1M: dilations first, then erosions in place. Each dilation
// extends bright areas by one pixel on either side, so n iterations fill dark gaps up to 2n pixels
// wide, and the erosions then pull the outer borders back.
int comClose3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width, int height,
                    int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine, int iterations) {
  OV_LOG(0x80000007, "In\n");
  int r = comDilate3x3_C1M(pSrc, pDst, pMask, width, height, srcBytesPerLine, dstBytesPerLine,
                           maskBytesPerLine, iterations);
  if (r > 0)
    r = comErode3x3_C1M(pDst, pDst, pMask, width, height, dstBytesPerLine, dstBytesPerLine,
                        maskBytesPerLine, iterations);
  OV_LOG(0x80000007, "MSGOut: %d\n", r);
  return r;
}

int comGaussianFilter3x3_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width,
                             int height, int srcBytesPerLine, int dstBytesPerLine,
                             int maskBytesPerLine) {
  OV_LOG(0x80000007, "In\n");
  if (pSrc == nullptr || pDst == nullptr || width < 1 || height < 1 || srcBytesPerLine < width ||
      dstBytesPerLine < width) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    return COM_ERR_PARAMETER;
  }
  // A line of ones made here has width + 2 entries, of which the loop reads the first width. The
  // mask is indexed by image column, not by padded column.
  MaskPlane mask(pMask, maskBytesPerLine, width + 2);
  if (!mask.ok()) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(width + 2));
    return COM_ERR_MEMORY;
  }
  const int padded = width + 2;
  WorkBlock work(3ull * static_cast<uint64_t>(padded));
  if (work.p == nullptr) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(3 * padded));
    return COM_ERR_MEMORY;
  }
  uint8_t* buf[3] = {work.p, work.p + padded, work.p + 2 * padded};
  PadLine(Line(pSrc, 0, srcBytesPerLine), width, buf[0]);
  memcpy(buf[1], buf[0], static_cast<size_t>(padded));
  // Follows the same scheme as Morph3x3: line i is buffered before line i - 1 is written, and the
  // lines missing above and below are copies of the border lines. Only the contents differ, padded
  // source pixels instead of reduced ones.
  for (int i = 1; i <= height; ++i) {
    if (i < height)
      PadLine(Line(pSrc, i, srcBytesPerLine), width, buf[2]);
    else
      memcpy(buf[2], buf[1], static_cast<size_t>(padded));
    uint8_t* d = Line(pDst, i - 1, dstBytesPerLine);
    const uint8_t* m = mask.line(i - 1);
    // Steps over the left padding byte, so index x is the image column and x - 1 is valid at
    // column 0.
    const uint8_t* u = buf[0] + 1;
    const uint8_t* c = buf[1] + 1;
    const uint8_t* w = buf[2] + 1;
#pragma omp parallel for schedule(static) if (OvWorthThreads(width))
    for (int x = 0; x < width; ++x) {
      if (m[x] == 0) {
        // Unlike the morphology, an unmasked pixel is copied to the destination instead of being
        // left alone. Unmasked neighbours also enter the sum of a masked pixel, since the mask is
        // tested for the centre only.
        d[x] = c[x];
        continue;
      }
      const int v = u[x - 1] + 2 * u[x] + u[x + 1] + 2 * c[x - 1] + 4 * c[x] + 2 * c[x + 1] + w[x - 1] +
                    2 * w[x] + w[x + 1];
      // The weights add up to 16, so adding 8 and shifting by 4 divides with rounding, and the
      // result cannot exceed 255. A flat area of 100 stays 100; a single 160 on a background of 0
      // becomes (640 + 8) >> 4 = 40.
      d[x] = static_cast<uint8_t>((v + 8) >> 4);
    }
    uint8_t* t = buf[0];
    buf[0] = buf[1];
    buf[1] = buf[2];
    buf[2] = t;
  }
  OV_LOG(0x80000007, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

int cdcEdgeDetection_C1M(const uint8_t* pSrc, uint8_t* pDst, const uint8_t* pMask, int width,
                         int height, int srcBytesPerLine, int dstBytesPerLine, int maskBytesPerLine,
                         int threshold, uint8_t byValue) {
  OV_LOG(0x80000005, "In\n");
  // The same plane for source and destination is refused: there is no line buffering here, so
  // marked pixels would be read again as neighbours, and threads working on adjacent lines would
  // disturb each other.
  if (pSrc == nullptr || pDst == nullptr || pSrc == pDst || width < 1 || height < 1 ||
      srcBytesPerLine < 1 || dstBytesPerLine < 1 || srcBytesPerLine < width || dstBytesPerLine < width) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000005, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  MaskPlane mask(pMask, maskBytesPerLine, width);
  if (!mask.ok()) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(width));
    return COM_ERR_MEMORY;
  }
  // Each gradient is a sum of three pixel differences, so the factor 3 makes threshold the mean
  // step per pixel. With threshold 20 the limit is 60: a vertical edge from 100 to 121 gives 63
  // and is marked, one from 100 to 120 gives exactly 60 and is not.
  const int64_t limit = 3 * static_cast<int64_t>(threshold);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* up = Line(pSrc, y - 1, srcBytesPerLine);
    const uint8_t* mid = Line(pSrc, y, srcBytesPerLine);
    const uint8_t* dn = Line(pSrc, y + 1, srcBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    const uint8_t* m = mask.line(y);
    for (int x = 1; x < width - 1; ++x) {
      if (m[x] == 0) continue;
      const int gx = (up[x + 1] + mid[x + 1] + dn[x + 1]) - (up[x - 1] + mid[x - 1] + dn[x - 1]);
      const int gy = (up[x - 1] + up[x] + up[x + 1]) - (dn[x - 1] + dn[x] + dn[x + 1]);
      // Either direction alone is enough. The value is ORed in and other bits stay, so several
      // calls can collect different marks in one plane; a caller who wants the marks of one call
      // alone has to clear the plane beforehand.
      if (std::abs(gx) > limit || std::abs(gy) > limit) d[x] |= byValue;
    }
  }
  OV_LOG(0x80000005, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

namespace {

// A connected set of edge pixels and its bounding box. xs and ys run in parallel, entry i of both
// forming one point, so they must grow together, and the box must be widened with each point
// added.
struct EdgeGroup {
  std::vector<int> xs;
  std::vector<int> ys;
  int left = 0, right = 0, top = 0, bottom = 0; /* right and bottom exclusive */
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Distance is the larger of the horizontal and vertical offsets, so the reach is a square. The
// cost is the product of both point counts in the worst case, which is why the caller runs the
// cheap box tests first.
bool PointsWithin(const EdgeGroup& a, const EdgeGroup& b, int dist) {
  for (size_t i = 0; i < a.xs.size(); ++i)
    for (size_t j = 0; j < b.xs.size(); ++j)
      if (std::abs(a.xs[i] - b.xs[j]) <= dist && std::abs(a.ys[i] - b.ys[j]) <= dist) return true;
  return false;
}

// Tests the two end pixels of the first span against growLo to growHi - 1. The arguments are not
// interchangeable. Example: the span 10 to 20 against 18 to 30 holds because its last pixel, 19,
// falls inside.
bool EdgeInside(int lo, int hiExclusive, int growLo, int growHi) {
  return (lo >= growLo && lo < growHi) || (hiExclusive - 1 >= growLo && hiExclusive - 1 < growHi);
}

}  // namespace

int comGetROIFromEdge_C1M(int* pCount, COMRegion** ppRegions, int maxCount, const uint8_t* pEdge,
                          uint8_t* pDst, int width, int height, int bytesPerLine, int dstBytesPerLine,
                          int resolution, int minDensity, double mergeDistance, double margin,
                          double smallestSize, double largestSize, double largestArea) {
  OV_LOG(0x80000007, "In\n");
  // Cleared before the checks, so a failing call leaves a count of 0 whenever pCount is given.
  if (pCount != nullptr) *pCount = 0;
  if (pEdge == nullptr || pCount == nullptr || ppRegions == nullptr || width < 1 || height < 1 ||
      bytesPerLine < width || resolution < 50) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000007, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  // Converts inches to pixels, rounding non-negative lengths to the nearest: at 300 per inch, 0.25
  // gives 75.
  auto px = [&](double inches) { return static_cast<int>(resolution * inches + 0.5); };
  const int merge = px(mergeDistance);
  const int grow = px(margin);
  const int smallest = px(smallestSize);
  const int largest = px(largestSize);
  // The area limit is in square inches and is therefore scaled by the resolution squared: at 300
  // per inch, 0.5 gives 45000 pixels.
  const int64_t largestPx = static_cast<int64_t>(static_cast<double>(resolution) * resolution * largestArea + 0.5);

  const uint64_t planeBytes = static_cast<uint64_t>(bytesPerLine) * height;
  WorkBlock plane(planeBytes);
  if (plane.p == nullptr) {
    OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(planeBytes));
    return COM_ERR_MEMORY;
  }
  // The passes below write width bytes of each line; clearing the block gives the padding behind
  // them a defined value too.
  memset(plane.p, 0, planeBytes);
  // Closing joins edges up to 8 pixels apart into solid areas, two erosions pull those areas back
  // by 2 pixels, and the subtraction removes edge pixels lying inside what is left. Away from the
  // plane's borders, a lone 3-pixel stroke vanishes in the erosion and so survives whole, while a
  // solid 20-pixel block keeps just a 2-pixel rim.
  int r = comClose3x3_C1M(pEdge, plane.p, nullptr, width, height, bytesPerLine, bytesPerLine, 0, 4);
  if (r > 0) r = comErode3x3_C1M(plane.p, plane.p, nullptr, width, height, bytesPerLine, bytesPerLine, 0, 2);
  if (r > 0)
    r = comSub_M(pEdge, plane.p, nullptr, plane.p, 1, width, height, bytesPerLine, bytesPerLine, 0,
                 bytesPerLine);
  if (r <= 0) {
    OV_LOG(0x80000007, "MSGOut: %d\n", r);
    return r;
  }
  DebugSaveImage(10, plane.p, width, height, bytesPerLine, 2, resolution, resolution, "OVCOM_GetROI_pEdge.tif");

  /* Grouping: a pixel joins the newest group that already owns one of its
   * processed neighbours (such a group's box, grown by one, contains it). */
  std::vector<EdgeGroup> groups;
  groups.reserve(512);
  // Group index per pixel, -1 for none. It is packed at width entries per line, unlike the plane,
  // which keeps the caller's line length.
  std::vector<int> label(static_cast<size_t>(width) * height, -1);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = plane.p + static_cast<int64_t>(y) * bytesPerLine;
    for (int x = 0; x < width; ++x) {
      if (row[x] == 0) continue;
      int best = -1;
      // Looks only at the left pixel and the three above, the neighbours that a scan by rows has
      // already labelled. That is why no test against height is needed.
      auto look = [&](int nx, int ny) {
        if (nx < 0 || ny < 0 || nx >= width) return;
        // The highest index wins, and other groups touching the pixel are not joined here. The two
        // arms of a V start as separate groups, and the pixel where they meet goes to the newer
        // one; uniting them is left to the merge step.
        best = std::max(best, label[static_cast<size_t>(ny) * width + nx]);
      };
      look(x - 1, y);
      look(x - 1, y - 1);
      look(x, y - 1);
      look(x + 1, y - 1);
      if (best < 0) {
        groups.emplace_back();
        best = static_cast<int>(groups.size()) - 1;
        EdgeGroup& g = groups.back();
        g.left = x;
        g.right = x + 1;
        g.top = y;
        g.bottom = y + 1;
      }
      EdgeGroup& g = groups[static_cast<size_t>(best)];
      g.xs.push_back(x);
      g.ys.push_back(y);
      g.left = std::min(g.left, x);
      g.right = std::max(g.right, x + 1);
      g.top = std::min(g.top, y);
      g.bottom = std::max(g.bottom, y + 1);
      label[static_cast<size_t>(y) * width + x] = best;
    }
  }
  // Runs backwards so that erase shifts only entries already examined. Groups below the smallest
  // size are kept for now, because merging may still enlarge them; sparse or oversized ones go
  // first and cannot draw others in.
  for (int i = static_cast<int>(groups.size()) - 1; i >= 0; --i) {
    const EdgeGroup& g = groups[static_cast<size_t>(i)];
    // Share of the box covered by edge pixels, in 1/1024: 30 pixels in a 10 by 10 box give 307. A
    // box has at least one pixel each way, so the divisions are defined, and a full box gives
    // 1024.
    const int64_t density = static_cast<int64_t>(g.xs.size()) * 1024 / g.width() / g.height();
    if (g.width() >= largest || g.height() >= largest || density < minDensity)
      groups.erase(groups.begin() + i);
  }
  // Each group, newest first, is offered to the older ones from the nearest index downwards and is
  // absorbed by the first that passes both box tests and the point test. An absorbing group has a
  // lower index, so its own turn comes later with its enlarged box and points.
  for (int i = static_cast<int>(groups.size()) - 1; i >= 1; --i) {
    for (int j = i - 1; j >= 0; --j) {
      EdgeGroup& older = groups[static_cast<size_t>(j)];
      EdgeGroup& newer = groups[static_cast<size_t>(i)];
      if (!EdgeInside(newer.left, newer.right, older.left - merge, older.right + merge)) continue;
      if (!EdgeInside(newer.top, newer.bottom, older.top - merge, older.bottom + merge)) continue;
      if (!PointsWithin(newer, older, merge)) continue;
      older.xs.insert(older.xs.end(), newer.xs.begin(), newer.xs.end());
      older.ys.insert(older.ys.end(), newer.ys.begin(), newer.ys.end());
      older.left = std::min(older.left, newer.left);
      older.right = std::max(older.right, newer.right);
      older.top = std::min(older.top, newer.top);
      older.bottom = std::max(older.bottom, newer.bottom);
      // The last group fills the freed slot, which avoids shifting the list. Slots above i have
      // already had their turn, so the moved group is not offered again. The break must follow,
      // because the references and slot i no longer stand for the merged group.
      if (static_cast<size_t>(i) != groups.size() - 1) groups[static_cast<size_t>(i)] = std::move(groups.back());
      groups.pop_back();
      break;
    }
  }
  std::vector<COMRegion> found;
  for (const EdgeGroup& g : groups) {
    const int w = g.width();
    const int h = g.height();
    // The size limits are applied to the merged boxes, the upper ones again since merging can
    // exceed them. The smallest size is inclusive; the largest size and the area are exclusive.
    if (w >= smallest && w < largest && h >= smallest && h < largest && static_cast<int64_t>(w) * h < largestPx)
      found.push_back({g.left, g.top, w, h});
  }
  // The optional copy takes the original edge pixels, not the thinned plane, and uses the boxes
  // before the margin is added. It covers all regions found, even those beyond maxCount, and
  // leaves the rest of pDst as it was.
  if (pDst != nullptr && dstBytesPerLine >= width) {
    for (const COMRegion& rg : found)
      for (int y = rg.top; y < rg.top + rg.height; ++y)
        memcpy(pDst + static_cast<int64_t>(y) * dstBytesPerLine + rg.left,
               pEdge + static_cast<int64_t>(y) * bytesPerLine + rg.left, static_cast<size_t>(rg.width));
  }
  int count = static_cast<int>(found.size());
  // The limit keeps the first regions in list order, not the largest ones. A maxCount of 0 or less
  // means no limit.
  if (maxCount > 0) count = std::min(count, maxCount);
  // With nothing found no block is allocated, so a null pointer stays null alongside a count of 0
  // and a successful result.
  if (count > 0 && *ppRegions == nullptr) {
    *ppRegions = static_cast<COMRegion*>(AllocateMemory(nullptr, static_cast<uint64_t>(count) * sizeof(COMRegion),
                                                        OV_ALLOC_ZEROFILL));
    if (*ppRegions == nullptr) {
      OV_LOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n",
             static_cast<unsigned>(count * sizeof(COMRegion)));
      OV_LOG(0x80000007, "MSGOut: %d\n", COM_ERR_MEMORY);
      return COM_ERR_MEMORY;
    }
  }
  for (int i = 0; i < count; ++i) {
    const COMRegion& rg = found[static_cast<size_t>(i)];
    // The margin is added after the size filter, so a returned region can exceed the largest size,
    // and neighbours may overlap. Clipping keeps it inside the plane: left 5, width 20 and a
    // margin of 10 in a plane 100 wide give left 0 and width 35.
    const int l = std::max(0, rg.left - grow);
    const int t = std::max(0, rg.top - grow);
    const int rr = std::min(width, rg.left + rg.width + grow);
    const int b = std::min(height, rg.top + rg.height + grow);
    (*ppRegions)[i] = {l, t, rr - l, b - t};
  }
  *pCount = count;
  OV_LOG(0x80000007, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}
