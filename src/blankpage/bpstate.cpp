/*
 * bpstate.cpp - blank-page module state, content box and background level
 *
 *   BackgroundColor, DoG4Processing, ChangeThreshold
 *   crop, crop2D
 *   find_ground
 *   BPRoundHalfUp
 *
 * crop samples step1 rows and columns; the first and last sample brighter
 * than 36 bound the content. find_ground takes the most frequent level of a
 * grid of about 100 x 100 samples above a dark backing trimmed at the
 * bottom, and measures how far the histogram stays populated around it.
 */
#include "blankpage/bpstate.h"

#include "blankpage/bplog.h"
#include "frame/memory.h"

// Finds where the bright content of a page lies and which level its paper has, and keeps results
// and settings in plain globals that hold one page's values at a time. crop and crop2D reduce the
// image to row and column means and hand them to BoxFromSamples, which writes istr, iend, jstr and
// jend. The transition criteria read that box, so the crop of a page has to run before them.
// find_ground writes no global itself; Criterion stores its result in ground_level.
int32_t background_value = 255;
double DefThreshold = 0.01;
uint64_t G4Size = 0;
int32_t ground_level = 0;
int64_t istr = 0, iend = 0, jstr = 0, jend = 0;
int32_t legacy_page_count = 0;

namespace {

const char kBPSource[] = "BPbgColor";

/* Writes the box from the row and column samples. */
void BoxFromSamples(const int64_t* rowS, const int64_t* colS, int step1, uint64_t u, uint64_t s, uint64_t w,
                    uint64_t h) {
  int firstR = -1, lastR = -1, firstC = -1, lastC = -1;
  for (int j = 0; j < step1; ++j) {
    if (rowS[j] > 36) {
      if (firstR < 0) firstR = j;
      lastR = j;
    }
    if (colS[j] > 36) {
      if (firstC < 0) firstC = j;
      lastC = j;
    }
  }
  // A direction without a bright sample keeps the pair left by the previous call. With h = 1000
  // and step1 = 100, u is 10, and bright samples 3 to 95 give istr = 30 and iend = 950, both
  // inclusive.
  if (firstR >= 0) {
    istr = static_cast<int64_t>(u) * firstR;
    iend = static_cast<int64_t>(u) * lastR;
  }
  if (firstC >= 0) {
    jstr = static_cast<int64_t>(s) * firstC;
    jend = static_cast<int64_t>(s) * lastC;
  }
  // Equal ends, as left by a single bright sample, give no usable extent, so the full height is
  // taken.
  if (istr == iend) {
    istr = 0;
    iend = static_cast<int64_t>(h) - 1;
  } else if (jstr == jend) {
    jstr = 0;
    jend = static_cast<int64_t>(w) - 1;
  }
  if (nDebugLevel != 0) {
    DebugLogPrintf(9, "", "", "[%s:%d] Upper Index istr=%d\n", "BPcrop", __LINE__, static_cast<int>(istr));
    DebugLogPrintf(9, "", "", "[%s:%d] Bottom Index iend=%d\n", "BPcrop", __LINE__, static_cast<int>(iend));
    DebugLogPrintf(9, "", "", "[%s:%d] Left Index jstr=%d\n", "BPcrop", __LINE__, static_cast<int>(jstr));
    DebugLogPrintf(9, "", "", "[%s:%d] Right Index jend=%d\n", "BPcrop", __LINE__, static_cast<int>(jend));
    DebugLogPrintf(9, "", "", "[%s:%d] istr=%d,iend=%d,jstr=%d,jend=%d\n", "BPcrop", __LINE__, static_cast<int>(istr),
                   static_cast<int>(iend), static_cast<int>(jstr), static_cast<int>(jend));
  }
}

}  // namespace

// Zero makes Criterion place its bands by istr and iend; with another value it uses the trimmed
// height and the page top.
void BackgroundColor(uint32_t value) {
  background_value = static_cast<int32_t>(value);
  BP_LOG(5, "", "[%s:%d] background_value=%d\n", background_value);
}

void DoG4Processing(uint64_t g4Size) {
  G4Size = g4Size;
  BP_LOG(5, "", "[%s:%d] G4Size=%d\n", static_cast<int>(g4Size));
}

void ChangeThreshold(double value) {
  if (nDebugLevel != 0) DebugLogPrintf(2, "", "", "[%s:%d] value=%f\n", "BPChangeThreshold", __LINE__, value);
  DefThreshold = value;
  if (nDebugLevel != 0)
    DebugLogPrintf(2, "", "", "<=[%s:%d] %s out(DefThreshold=%f)\n", "BPChangeThreshold", __LINE__, "ChangeThreshold",
                   DefThreshold);
}

// A null image or step1 below 1 also returns 1 and leaves the old box, so 1 does not prove that a
// box was measured.
int crop(const uint8_t* image, uint64_t w, uint64_t h, int resolution, int mode, int step1) {
  (void)resolution;
  if (step1 < 1 || image == nullptr) return 1;
  OvBuffer<int64_t> rowS = OvAlloc<int64_t>(static_cast<uint64_t>(step1) + 1, true);
  OvBuffer<int64_t> colS = OvAlloc<int64_t>(static_cast<uint64_t>(step1) + 1, true);
  if (!rowS || !colS) {
    if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "<-[%s:%d] %s out(OutofMemory)\n", "BPcrop", __LINE__, "crop");
    return 2;
  }
  // Rounding down keeps each sample inside the page but leaves a remainder unsampled: h = 1000 and
  // step1 = 30 give u = 33 and a last sampled row of 957. If step1 exceeds h, u is 0 and the box
  // falls back to the full height.
  const uint64_t u = h / static_cast<uint64_t>(step1), s = w / static_cast<uint64_t>(step1);
  if ((mode == 8 || mode == 24) && w > 0 && h > 0) {
    const uint64_t bpp = mode == 8 ? 1 : 3;
    for (int j = 0; j < step1; ++j) {
      const uint8_t* row = image + u * j * w * bpp;
      uint64_t sum = 0;
      for (uint64_t k = 0; k < w * bpp; ++k) sum += row[k];
      rowS.get()[j] = static_cast<int64_t>(sum / (w * bpp));
      uint64_t csum = 0;
      const uint64_t col = s * j;
      for (uint64_t y = 0; y < h; ++y) {
        const uint8_t* p = image + (y * w + col) * bpp;
        csum += mode == 8 ? p[0] : static_cast<uint64_t>(p[0]) + p[1] + p[2];
      }
      // For 24-bit pixels this is the mean of the channel sum, 0 to 765, while the row sample is a
      // mean per byte.
      colS.get()[j] = static_cast<int64_t>(csum / h);
    }
  }
  BoxFromSamples(rowS.get(), colS.get(), step1, u, s, w, h);
  return 1;
}

int crop2D(const uint8_t* const* rows, uint64_t w, uint64_t h, int resolution, int step1) {
  (void)resolution;
  if (step1 < 1 || rows == nullptr) return 1;
  OvBuffer<int64_t> rowS = OvAlloc<int64_t>(static_cast<uint64_t>(step1) + 1, true);
  OvBuffer<int64_t> colS = OvAlloc<int64_t>(static_cast<uint64_t>(step1) + 1, true);
  if (!rowS || !colS) return 2;
  const uint64_t u = h / static_cast<uint64_t>(step1), s = w / static_cast<uint64_t>(step1);
  if (w > 0 && h > 0) {
    for (int j = 0; j < step1; ++j) {
      uint64_t sum = 0;
      for (uint64_t k = 0; k < w; ++k) sum += rows[u * j][k];
      rowS.get()[j] = static_cast<int64_t>(sum / w);
      uint64_t csum = 0;
      for (uint64_t y = 0; y < h; ++y) csum += rows[y][s * j];
      colS.get()[j] = static_cast<int64_t>(csum / h);
    }
  }
  BoxFromSamples(rowS.get(), colS.get(), step1, u, s, w, h);
  return 1;
}

// The outputs are not written on every path: ground_width stays untouched when the last byte is
// above 128 or -1 is returned, so the caller must preset both.
int find_ground(const uint8_t* image, uint64_t width, uint64_t high, int mode, uint64_t* trimmedHigh,
                uint8_t* ground_width) {
  if (image == nullptr || width == 0 || high == 0) return -1;
  const uint64_t bpp = mode == 24 ? 3 : 1;
  const uint64_t sx = width <= 101 ? 1 : width / 100, sy = high <= 101 ? 1 : high / 100;
  const int c = image[width * high * bpp - 1];
  if (c > 128) {
    *trimmedHigh = high;
    return c;
  }
  // Walks up the first column while it matches the last byte, within 1 for gray and exactly on the
  // first channel for colour. If rows 900 to 999 match, t stops at 899 and rows 0 to 898 are
  // sampled.
  uint64_t t = high - 1;
  auto backingLike = [&](uint64_t row) {
    const int v = image[row * width * bpp];
    return bpp == 1 ? (v >= c - 1 && v <= c + 1) : v == c;
  };
  while (t > 0 && backingLike(t)) --t;
  *trimmedHigh = t == 0 ? high : t;
  uint64_t hist[256] = {0};
  for (uint64_t y = 0; y < *trimmedHigh; y += sy)
    for (uint64_t x = 0; x < width; x += sx) {
      const uint8_t* p = image + (y * width + x) * bpp;
      ++hist[bpp == 1 ? p[0] : (static_cast<unsigned>(p[0]) + p[1] + p[2]) / 3];
    }
  int peak = 0;
  uint64_t total = 0;
  // Level 255 stays out of both peak and total, so saturated pixels cannot become the background;
  // of equally frequent levels the lowest wins.
  for (int l = 0; l <= 254; ++l) {
    total += hist[l];
    if (hist[l] > hist[peak]) peak = l;
  }
  if (hist[peak] <= 10 || hist[255] >= 2 * total) return -1;
  *ground_width = 58;
  // Moves outwards one level per side until a side is empty or reaches 0 or 255. With peak 200 and
  // only 197 to 203 populated, it stops at l = 3 and the width is 9; 58 remains if 20 steps find
  // no end.
  for (int l = 0; l <= 19; ++l) {
    const uint8_t lo = static_cast<uint8_t>(peak - 1 - l), hi = static_cast<uint8_t>(peak + 1 + l);
    if (hist[lo] == 0 || lo == 0 || hist[hi] == 0 || hi == 255) {
      *ground_width = static_cast<uint8_t>(3 * l);
      break;
    }
  }
  if (nDebugLevel != 0) DebugLogPrintf(9, "", "", "<--[%s:%d] %s out(max=%d)\n", "BPhead", __LINE__, "find_ground", peak);
  return peak;
}

// The cast truncates towards zero, so 2.5 gives 3, but -2.7 gives -2. The value must fit an int.
int BPRoundHalfUp(double x) {
  const int t = static_cast<int>(x);
  return x - t >= 0.5 ? t + 1 : t;
}
