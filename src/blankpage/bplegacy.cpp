/*
 * bplegacy.cpp - legacy blank-page method of the customer-model path
 *
 *   blank_page
 *   statistics, BPStatisticsCount
 *   DoG4Coding
 *
 * Method. Stage 1 (gray / color) rejects pages with concentrated
 * transitions. Stage 2 reduces the page to 100..200 dpi, binarises it in
 * blocks of B x B pixels (only blocks with real contrast get a threshold,
 * the others turn white) and counts the bits of a G4-like coding of the
 * result against the row above; few bits for the copy's size means blank.
 *
 * Pages are read with their own row distance and pixel layout: 32-bit
 * pages and padded rows are first copied to packed 8-bit or 24-bit rows, so
 * that the criteria, which read packed rows, see the page as it is.
 */
#include "blankpage/bplegacy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "blankpage/bpg4size.h"
#include "blankpage/bpimage.h"
#include "blankpage/bplog.h"
#include "blankpage/bpstate.h"
#include "blankpage/bptransition.h"
#include "blankpage/t4codes.h"
#include "frame/tiff.h"

namespace {

const char kBPSource[] = "BPstatistics";
const char kPrefix[] = "   ";

// Once a run reaches T4_RUN_TABLE_SIZE, each full 2560 pixels cost one extension code and the rest
// is looked up, so a run of 6000 past the table costs two extension codes plus the entry for 880.
// The remainder can be as large as 2559, so the table must hold at least 2560 entries.
inline uint32_t RunBits(int color, uint64_t run) {
  uint32_t bits = 0;
  if (run >= T4_RUN_TABLE_SIZE) {
    bits += static_cast<uint32_t>(run / 2560) * T4_EXTENDED_2560.len;
    run %= 2560;
  }
  return bits + T4RunCodes(color)[run].len;
}

// Lengths of the vertical-mode codes of two-dimensional fax coding, indexed by the distance
// between a1 and b1. An edge straight below the one above costs 1 bit, and one shifted by three
// pixels costs 7.
constexpr uint32_t kVBits[4] = {1, 3, 6, 7};

/* Bits of one row (1 = black) coded against the row above. */
uint64_t LegacyRowBits(const uint8_t* cur, const uint8_t* ref, int64_t w) {
  // The row is coded from an imaginary white pixel before column 0, hence a0 = -1 and c = 0. a1 is
  // the next pixel of the current row that differs from c, b1 the next such pixel of the row
  // above, and pos is where the search for a1 resumes.
  uint64_t bits = 0;
  bool produced = false;
  int64_t a0 = -1, pos = 0;
  uint8_t c = 0;
  for (;;) {
    int64_t a1 = pos;
    while (a1 < w && cur[a1] == c) ++a1;
    if (a1 >= w) break;
    int64_t b1 = std::max<int64_t>(a0 + 1, 0);
    while (b1 < w && ref[b1] == c) ++b1;
    produced = true;
    // The row above has no pixel of the other colour left, so the rest of this row is charged a
    // flat 4 bits and the walk ends. Later edges in the row add nothing.
    if (b1 >= w) {
      bits += 4;
      break;
    }
    int64_t b2 = b1 + 1;
    while (b2 < w && ref[b2] == ref[b1]) ++b2;
    if (b2 < w && b2 > a1) {
      bits += 4;
      a0 = b2;
      pos = b2 + 1;
    } else if (std::llabs(a1 - b1) <= 3) {
      // A vertical code ends at a colour change, so c flips here. With a1 = 12 and b1 = 10 the
      // distance is 2 and the edge costs 6 bits.
      bits += kVBits[std::llabs(a1 - b1)];
      a0 = a1;
      c ^= 1;
      pos = a1 + 1;
    } else {
      int64_t a2 = a1 + 1;
      while (a2 < w && cur[a2] == cur[a1]) ++a2;
      bits += 3 + RunBits(0, static_cast<uint64_t>(a1 - a0)) + RunBits(1, static_cast<uint64_t>(a2 - a1));
      // Two whole runs have been passed, so the pixel at a2 has colour c again and c must not flip
      // as it does after a vertical code.
      a0 = a2;
      pos = a2 + 1;
      if (a2 >= w) break;
    }
    if (pos >= w) break;
  }
  // Nothing is produced only when the row has no black pixel at all. Such a row costs 1 bit, so an
  // all-white image of 3000 rows counts 2999 in CountBits.
  return produced ? bits : 1;
}

/* Block binarisation of statistics into bw (1 black). */
bool Binarise(const uint8_t* image, uint64_t w, uint64_t h, uint8_t* bw) {
  const uint64_t B = BPStatisticsBlockSide(w, h);
  const uint64_t n = B * B;
  OvBuffer<int32_t> block = OvAlloc<int32_t>(n, false);
  if (!block) return false;
  // T is the standard deviation a block must exceed to be thresholded. It is doubled when the
  // global ground_level is above 159.
  const int T = ground_level > 159 ? 20 : 10;
  // The map starts white, because blocks that fail the contrast test below are skipped without
  // being written.
  memset(bw, 0, w * h);
  for (uint64_t top = 0; top < h; top += B) {
    if (top == h - 1 && top != 0) continue; /* a band on the last row alone stays white */
    for (uint64_t left = 0; left < w; left += B) {
      int32_t* v = block.get();
      uint64_t hist[256] = {0};
      uint64_t sum = 0, sumSq = 0;
      for (uint64_t r = 0; r < B; ++r) {
        const uint64_t y = std::min(top + r, h - 1); /* a partial bottom band repeats the last row */
        for (uint64_t c = 0; c < B; ++c) {
          // A partial block at the right repeats the last column, so every block has exactly n
          // samples and the mean and quartiles can divide by n.
          const uint64_t x = std::min(left + c, w - 1);
          const uint8_t p = image[y * w + x];
          v[r * B + c] = p;
          ++hist[p];
          sum += p;
          sumSq += static_cast<uint64_t>(p) * p;
        }
      }
      const int64_t m = static_cast<int64_t>(sum / n);
      // This is the sum of (p - m) squared, expanded so that one pass over the block is enough.
      // With 50 pixels at 0 and 50 at 255, m is 127, num is 1625650 and sd comes to about 127.5.
      // The same truncated m must be used in both terms, or num could turn negative.
      const int64_t num = static_cast<int64_t>(sumSq) + static_cast<int64_t>(n) * m * m - 2 * m * static_cast<int64_t>(sum);
      const double sd = std::sqrt(static_cast<double>(num) / static_cast<double>(n));
      int mx = 0, mn = 255;
      for (int l = 0; l < 256; ++l)
        if (hist[l]) {
          mn = std::min(mn, l);
          mx = std::max(mx, l);
        }
      // The quartiles are the first levels at which the running count reaches a quarter and three
      // quarters of the block; -1 marks one not found yet. For a block of 100 pixels these are the
      // 25th and the 75th pixel in order of brightness.
      int q1 = -1, q3 = -1;
      uint64_t running = 0;
      for (int l = 0; l < 256; ++l) {
        running += hist[l];
        if (q1 < 0 && running >= n / 4) q1 = l;
        if (q3 < 0 && running >= 3 * n / 4) q3 = l;
      }
      const int iqr = q3 - q1;
      const int spread = iqr + mx - mn;
      // A block needs either a wide spread with some deviation, or a clear deviation on a mean
      // below 200. The spread adds the quartile distance to the full range, so it can reach 510.
      if (!((spread > 200 && sd > 10) || (sd > T && m < 200))) continue;
      // The threshold lies below the mean, so only pixels clearly darker than their block turn
      // black. For a mean of 127 and a wide quartile distance it is 118. With a mean under 19 and
      // a narrow distance it is negative, and the block stays white.
      const int64_t th = iqr > 49 ? m - 9 : m - 19;
      // Only pixels that exist are written; the repeated ones served the statistics alone.
      for (uint64_t r = 0; r < B && top + r < h; ++r)
        for (uint64_t c = 0; c < B && left + c < w; ++c)
          bw[(top + r) * w + left + c] = v[r * B + c] < th ? 1 : 0;
    }
  }
  return true;
}

// Returns -1 when memory runs out, which callers must tell apart from 0, the count of an empty
// image. Row 0 serves only as the reference for row 1 and is not charged, so an image of a single
// row also counts 0.
int64_t CountBits(const uint8_t* image, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return 0;
  OvBuffer<uint8_t> bw = OvAlloc<uint8_t>(w * h, false);
  if (!bw || !Binarise(image, w, h, bw.get())) return -1;
  uint64_t g4Code = 0;
  for (uint64_t y = 1; y < h; ++y)
    g4Code += LegacyRowBits(bw.get() + y * w, bw.get() + (y - 1) * w, static_cast<int64_t>(w));
  return static_cast<int64_t>(g4Code);
}

int SmallRule(const BPPage& page, double user, const char* name) {
  /* 2 x user x width x high, truncated (0 when negative), then / 100. */
  const double product = 2.0 * user * static_cast<double>(page.width) * static_cast<double>(page.height);
  // For user 0.5 on a page of 150 x 90 the product is 13500 and the limit 135. The cut to an
  // integer comes before the division, so both steps round down.
  const uint64_t rthreshold = (product > 0 ? static_cast<uint64_t>(product) : 0) / 100;
  BP_LOG(8, kPrefix, "[%s:%d] SmallSize: rthreshold=%d\n", static_cast<int>(rthreshold));
  const int r = BPSmallImageRule(page, rthreshold);
  if (nDebugLevel != 0)
    DebugLogPrintf(2, "", kPrefix, r ? "<=[%s:%d] %s out(Blank Page)\n" : "<=[%s:%d] %s out(Not blank Page)\n",
                   kBPSource, __LINE__, name);
  return r;
}

/* Packed copy of a page: 8-bit for gray, 24-bit R, G, B for colour. */
OvBuffer<uint8_t> PackedCopy(const BPPage& page) {
  // Not meant for 1-bit pages, which blank_page expands itself. For 32-bit pixels Px already
  // points at the first colour byte, so copying three bytes from there drops the fourth wherever
  // it lies.
  const uint64_t bpp = page.pixelBytes == 1 ? 1 : 3;
  OvBuffer<uint8_t> out = OvAlloc<uint8_t>(page.width * page.height * bpp, false);
  if (!out) return out;
  for (uint64_t y = 0; y < page.height; ++y) {
    uint8_t* o = out.get() + y * page.width * bpp;
    if (page.pixelBytes == 1 || page.pixelBytes == 3) {
      memcpy(o, page.Px(0, y), page.width * bpp);
    } else {
      for (uint64_t x = 0; x < page.width; ++x) memcpy(o + 3 * x, page.Px(x, y), 3);
    }
  }
  return out;
}

}  // namespace

// The divisions are integer and run left to right, so no_check moves in steps: 10 below 200 dpi,
// 30 from 200 to 399, 60 from 400. At 300 dpi both reference sides are 128; at 200 dpi they are
// 85, which gives an area of 7225.
BPLegacyParams BPLegacyParameters(int resolution) {
  BPLegacyParams p;
  p.no_check = resolution / 200 * 30 == 0 ? 10 : resolution / 200 * 30;
  p.h_ref = resolution < 200 ? 20 : resolution * 128 / 300;
  p.w_ref = resolution < 200 ? 40 : resolution * 128 / 300;
  p.area = p.h_ref * p.w_ref;
  return p;
}

// The factors bring 300 dpi to 150 and both 600 and 1200 to 200. Above 1200 the factor is 1, which
// differs from 0: blank_page then still makes a copy through BPSubsample, at full size.
int BPLegacyReduction(int resolution) {
  if (resolution <= 200) return 0;
  if (resolution <= 400) return 2;
  if (resolution <= 600) return 3;
  if (resolution <= 800) return 4;
  if (resolution <= 1000) return 5;
  if (resolution <= 1200) return 6;
  return 1;
}

// The side is never below 6, so the loops of Binarise that advance by it are sure to end. A
// shorter side of 1700 gives blocks of 11 x 11.
uint64_t BPStatisticsBlockSide(uint64_t w, uint64_t h) {
  const uint64_t shorter = std::min(w, h);
  return shorter <= 1000 ? 10 : shorter / 150;
}

int BPStatisticsDecision(uint64_t w, uint64_t h, int64_t g4Code) {
  /* w x h / 10 in 32-bit signed integers, as the limits were tuned. */
  const int32_t tenth = static_cast<int32_t>(static_cast<uint32_t>(w) * static_cast<uint32_t>(h)) / 10;
  // Past this count only a copy with both sides up to 500 can still be blank, and only under a
  // tenth of a bit per pixel. At 500 x 500 that limit is 25000, so 24600 bits still pass.
  if (g4Code > 24575) return (w > 500 || h > 500) ? 0 : (g4Code < tenth ? 1 : 0);
  if (w > 999 || h > 999) return 1;
  if (w <= 500 && h <= 500) return g4Code < tenth ? 1 : 0;
  return g4Code <= 16383 ? 1 : 0;
}

int64_t BPStatisticsCount(const uint8_t* image, uint64_t w, uint64_t h) { return CountBits(image, w, h); }

// resolution and mode go only into the log; the answer depends on the pixels and the size alone.
int statistics(const uint8_t* image, const uint64_t* pw, const uint64_t* ph, int resolution, int mode) {
  if (image == nullptr || pw == nullptr || ph == nullptr) return 0;
  const uint64_t w = *pw, h = *ph;
  BP_LOG(3, kPrefix, "->[%s:%d] %s in\n", "statistics");
  BP_LOG(6, kPrefix, "[%s:%d] w=%ld h=%ld resolution=%d mode=%d\n", static_cast<long>(w), static_cast<long>(h),
         resolution, mode);
  const int64_t g4Code = CountBits(image, w, h);
  if (g4Code < 0) {
    BP_LOG(1, kPrefix, "<-[%s:%d] %s out(OutofMemory)\n", "statistics");
    return 0;
  }
  BP_LOG(9, kPrefix, "[%s:%d] g4Code=%d\n", static_cast<int>(g4Code));
  const int blank = BPStatisticsDecision(w, h, g4Code);
  BP_LOG(2, kPrefix, "<-[%s:%d] %s out(%d)\n", "statistics", blank);
  return blank;
}

int blank_page(const uint8_t* data, uint64_t bytesPerLine, uint64_t width, uint64_t high, uint16_t resolution,
               int mode, NIDATA* pNi, double user, double gamma) {
  uint64_t start = 0;
  DebugGetTickMs(&start);
  const int n = ++legacy_page_count;
  const char* name = "blank_page";
  if (data == nullptr || pNi == nullptr || width == 0 || high == 0 || width > INT32_MAX || high > INT32_MAX)
    return ERR_ILLEGALINPUTBUFFER;
  BPPage page;
  // The mode is checked before BPMakePage because that function would also accept other mode
  // values when ScanMode names a colour layout.
  const bool known = (mode == 1 || mode == 8 || mode == 24 || mode == 32) &&
                     BPMakePage(data, bytesPerLine, width, high, mode, pNi, &page);
  if (known) BPDumpInput(page, resolution, "BPInput", n);
  BP_LOG(2, kPrefix, "[%s:%d] Page: %d\n", n);
  BP_LOG(2, kPrefix, "->[%s:%d] %s in\n", name);
  if (nDebugLevel != 0) {
    // The last row is counted without padding, since a caller's buffer may end right after its
    // pixels. The log line reads byte 128 only when the page is longer than that.
    const uint64_t bytes = known ? page.stride * (high - 1) + (page.pixelBytes == 0 ? (width + 7) / 8 : width * page.pixelBytes) : 0;
    DebugLogPrintf(5, "", kPrefix,
                   "[%s:%d] vec[128]=%d\n%22swidth=%ld\n%22shigh=%ld\n%18s    resolution=%d\n%22smode=%d\n%22suser=%f\n%22sgamma=%f\n",
                   kBPSource, __LINE__, bytes > 128 ? data[128] : -1, kPrefix, static_cast<long>(width), kPrefix,
                   static_cast<long>(high), kPrefix, resolution, kPrefix, mode, kPrefix, user, kPrefix, gamma);
  }
  if (!known) {
    BP_LOG(2, kPrefix, "<=[%s:%d] %s out(Mode Err)\n", name);
    return 3;
  }
  // The content box starts as the whole page, with inclusive ends. DoG4Coding reads these globals.
  istr = 0;
  iend = static_cast<int64_t>(high) - 1;
  jstr = 0;
  jend = static_cast<int64_t>(width) - 1;
  const BPLegacyParams lp = BPLegacyParameters(resolution);
  const int noCheck = lp.no_check, hRef = lp.h_ref, wRef = lp.w_ref, area = lp.area;
  BP_LOG(8, kPrefix, "[%s:%d] Do transitionCount\n");
  auto out = [&](int r) {
    BP_LOG(2, kPrefix, "<=[%s:%d] %s out\n", name);
    BP_TIMING(kPrefix, start);
    return r;
  };
  const bool small = width < 200 || high < 100;
  // A page with RefBlankSize set is decided by BPStatistics2 alone, but small pages go to
  // SmallRule whatever that field says.
  if (pNi->OutImage.RefBlankSize != 0 && !small) {
    unsigned answer;
    if (page.IsColour()) {
      OvBuffer<uint8_t> g = BPPageToGray(page);
      if (!g) {
        BP_LOG(2, kPrefix, "<=[%s:%d] %s out(OutofMemory)\n", name);
        return 2;
      }
      BPPage gp;
      gp.data = g.get();
      gp.width = width;
      gp.height = high;
      gp.stride = width;
      BPDumpInput(gp, resolution, "BPColor2Gray", n);
      answer = BPStatistics2(gp, resolution, 24, pNi);
    } else {
      answer = BPStatistics2(page, resolution, mode, pNi);
    }
    if (answer != 0) BPDumpInputBlank(page, resolution, n, "BPInput_blank");
    return out(answer != 0 ? 1 : 0);
  }
  if (small) return SmallRule(page, user, name);

  /* Work image: packed 8-bit (1-bit pages expanded, set bit black) or
   * packed 24-bit. */
  OvBuffer<uint8_t> work;
  int workMode;
  if (page.pixelBytes == 0) {
    work = OvAlloc<uint8_t>(width * high, false);
    if (!work) {
      BP_LOG(2, kPrefix, "<=[%s:%d] %s out(OutofMemory)\n", name);
      return 2;
    }
    for (uint64_t y = 0; y < high; ++y)
      for (uint64_t x = 0; x < width; ++x) work.get()[y * width + x] = page.Bit(x, y) ? 0 : 255;
    BPPage gp;
    gp.data = work.get();
    gp.width = width;
    gp.height = high;
    gp.stride = width;
    BPDumpInput(gp, resolution, "BPBW2Gray", n);
    workMode = 8;
  } else {
    work = PackedCopy(page);
    if (!work) {
      BP_LOG(2, kPrefix, "<=[%s:%d] %s out(OutofMemory)\n", name);
      return 2;
    }
    workMode = page.pixelBytes == 1 ? 8 : 24;
  }
  // This has to come before stage 1 and the reduction, since all of them work on the same buffer.
  if (background_value != 255 && crop(work.get(), width, high, resolution, workMode, 30) == 2) {
    BP_LOG(2, kPrefix, "<=[%s:%d] %s out(OutofMemory)\n", name);
    return 2;
  }
  BP_LOG(8, kPrefix, "[%s:%d] area=%d\n", area);
  if (user <= 0.005) gamma = 2.2;
  const int stage1 = workMode == 8
                         ? gray(work.get(), width, high, resolution, 8, noCheck, hRef, wRef, user, gamma, DefThreshold, area)
                         : color(work.get(), width, high, resolution, 24, noCheck, hRef, wRef, user, gamma, DefThreshold, area);
  BP_LOG(8, kPrefix, "[%s:%d] ISblank=%d\n", stage1);
  if (stage1 == 2) {
    BP_LOG(2, kPrefix, "<=[%s:%d] %s out(OutofMemory)\n", name);
    return 2;
  }
  // Stage 1 can only rule a page out. Any other answer leaves the decision to the bit count of
  // stage 2.
  if (stage1 == 0) return out(0);

  const int time = BPLegacyReduction(resolution);
  BPPage wp;
  wp.data = work.get();
  wp.width = width;
  wp.height = high;
  wp.pixelBytes = workMode == 8 ? 1 : 3;
  wp.stride = width * wp.pixelBytes;
  OvBuffer<uint8_t> copy;
  uint64_t rew = width, reh = high;
  const uint8_t* statImage = work.get();
  // Without a reduction an 8-bit work image goes to statistics as it is; only 24-bit work needs a
  // gray copy. rew and reh then keep the page size, while BPSubsample overwrites them: 2480 x 3508
  // at 300 dpi becomes 1240 x 1754.
  if (time == 0) {
    if (workMode == 24) {
      copy = BPPageToGray(wp);
      if (!copy) return 2;
      BPPage gp;
      gp.data = copy.get();
      gp.width = width;
      gp.height = high;
      gp.stride = width;
      BPDumpInput(gp, resolution, "BPColor2Gray", n);
      statImage = copy.get();
    }
  } else {
    BP_LOG(8, kPrefix, "[%s:%d] time=%d,rew=%d,reh=%d\n", time, static_cast<int>(width / time), static_cast<int>(high / time));
    copy = BPSubsample(wp, static_cast<uint64_t>(time), &rew, &reh);
    if (!copy) {
      BP_LOG(2, kPrefix, "<=[%s:%d] %s out(OutofMemory)\n", name);
      return 2;
    }
    BPPage gp;
    gp.data = copy.get();
    gp.width = rew;
    gp.height = reh;
    gp.stride = rew;
    BPDumpInput(gp, resolution,
                workMode == 24 ? "BPColorScale2Gray" : (mode == 1 ? "BPBWScaleGray" : "BPScaleGray"), n);
    statImage = copy.get();
  }
  const int answer = statistics(statImage, &rew, &reh, resolution, workMode == 24 ? 24 : 8);
  BP_LOG(8, kPrefix, "[%s:%d] statistics: ISblank=%d\n", answer);
  return out(answer != 0 ? 1 : 0);
}

uint64_t DoG4Coding(const uint8_t* image, uint64_t width, uint64_t high) {
  if (image == nullptr || width == 0 || high == 0) return 0;
  // The box is cut to the image, and a box whose end lies before its start yields 0 bits.
  const int64_t r0 = std::max<int64_t>(istr, 0), r1 = std::min<int64_t>(iend, static_cast<int64_t>(high) - 1);
  const int64_t c0 = std::max<int64_t>(jstr, 0), c1 = std::min<int64_t>(jend, static_cast<int64_t>(width) - 1);
  uint64_t bits = 0;
  for (int64_t y = r0; y <= r1; ++y) {
    // Each row starts white, so a row that begins with black first pays for a white run of length
    // zero, as T.4 requires. The pixels 0 0 0 1 1 0 0 0 cost 4 + 2 + 4 = 10 bits.
    int colour = 0;
    uint64_t run = 0;
    for (int64_t x = c0; x <= c1; ++x) {
      const int p = image[static_cast<uint64_t>(y) * width + static_cast<uint64_t>(x)] ? 1 : 0;
      if (p != colour) {
        bits += RunBits(colour, run);
        colour = p;
        run = 0;
      }
      ++run;
    }
    bits += RunBits(colour, run);
  }
  return bits;
}
