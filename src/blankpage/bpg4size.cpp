/*
 * bpg4size.cpp - the G4-size criterion of blank-page detection
 *
 *   statistics2, BPStatistics2, BPG4SizeEstimate
 *   blank_page2
 *   BPSmallThreshold, BPSmallImageRule
 *   BPDumpInput, BPDumpInputBlank
 *
 * Method. The page is binarised row by row (a gray value below TH_Bin is
 * black); each row is reduced to its changing elements and its T.6 code
 * length is counted the way the G4 coder of this folder spends its bits:
 * row 0 in horizontal mode against an imaginary white row, later rows with
 * pass, vertical and horizontal modes against the row above. No code and no
 * whole-page work image is kept: two rows of changing elements suffice.
 *
 * TH_Bin of a gray page: P is the most frequent level of 31..254 (the level
 * that first reaches the final largest count when the pixels are counted
 * from the last to the first); walking down from P, the first level whose
 * count is under 15 % of the peak and where the histogram's slope changes by
 * at most 199 is the threshold, unless a dark peak (31..60) without such a
 * level above 30 asks for P - 10.
 */
#include "blankpage/bpg4size.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blankpage/bplog.h"
#include "blankpage/t4codes.h"
#include "frame/tiff.h"

namespace {

// Decides whether a page is blank, by one of two routes. blank_page2 sends pages narrower than 200
// or lower than 100 pixels to a count of minority pixels; larger ones, turned to gray first when
// in colour, go to BPStatistics2, which statistics2 also reaches for raw buffers. There
// BPG4SizeEstimate picks a threshold, then takes each row through BlackRow, Changes and a bit
// counter, keeping the previous row's changes as reference for the next. The resulting size is
// compared with RefBlankSize from NIDATA. Rows must be taken top to bottom, since each is priced
// against the one above.
const char kBPSource[] = "BPstatistics";
const char kBlockSource[] = "BPblankmain";
const char kPrefix6[] = "      ";

// The table entry is taken as the whole code length of a run, so there is no separate make-up
// lookup. Only a run beyond the table is split: 6000, if past its end, costs two 2560 codes plus
// entry 880.
inline uint32_t RunBits(const T4Code* table, uint32_t run) {
  uint32_t bits = 0;
  if (run >= T4_RUN_TABLE_SIZE) {
    bits += (run / 2560) * T4_EXTENDED_2560.len;
    run %= 2560;
  }
  return bits + table[run].len;
}

/* Changing elements of a 0/1 (1 = black) row, then three copies of w. */
uint32_t Changes(const uint8_t* black, uint32_t w, int32_t* out) {
  // Even entries of out are white-to-black changes and odd ones black-to-white, because prev
  // starts as white. RowBits relies on this parity to find a change of the right colour.
  uint32_t n = 0;
  uint8_t prev = 0;
  for (uint32_t x = 0; x < w; ++x) {
    if (black[x] != prev) out[n++] = static_cast<int32_t>(x);
    prev = black[x];
  }
  // Three end marks are needed: RowBits can start at the first one, step one further for parity
  // and then read the element after that. With at most w changes, out needs room for w + 3
  // entries.
  out[n] = out[n + 1] = out[n + 2] = static_cast<int32_t>(w);
  return n;
}

// Prices pairs of a white and a black run at 3 mode bits plus both run codes. With w = 100 and
// black pixels 10 to 14, that is 3 + white 10 + black 5, then 1 bit for the white rest.
uint64_t FirstRowBits(const int32_t* cur, int32_t w, const T4Code* const tables[2]) {
  uint64_t bits = 0;
  int32_t a0 = 0;
  for (uint32_t i = 0;; i += 2) {
    const int32_t a1 = cur[i];
    // Nothing black is left, so the end of the row coincides with the end of the imaginary white
    // row: a vertical code of offset 0, one bit. An entirely white first row therefore costs 1
    // bit.
    if (a1 == w) return bits + 1;
    const int32_t a2 = cur[i + 1];
    bits += 3 + RunBits(tables[0], static_cast<uint32_t>(a1 - a0)) + RunBits(tables[1], static_cast<uint32_t>(a2 - a1));
    a0 = a2;
    if (a0 >= w) return bits;
  }
}

// Vertical mode lengths indexed by a1 - b1 + 3: offset 0 costs 1 bit, offsets of 1, 2 and 3 either
// way cost 3, 6 and 7.
constexpr uint32_t kVLen[7] = {7, 6, 3, 1, 3, 6, 7};

// Walks both change lists once, left to right. a0 is the position coded so far, c its colour (0
// white, 1 black), ia the next change in cur, and jb the first change in ref beyond a0. A row
// equal to the one above costs one bit per change plus one for the end.
uint64_t RowBits(const int32_t* cur, const int32_t* ref, int32_t w, const T4Code* const tables[2]) {
  uint64_t bits = 0;
  // Starting before the first pixel lets a change at column 0 of the reference row count as lying
  // to the right of a0. The horizontal branch turns -1 back into 0 so that the first run is not
  // one pixel too long.
  int32_t a0 = -1;
  uint32_t c = 0;
  uint32_t ia = 0, jb = 0;
  for (;;) {
    const int32_t a1 = cur[ia];
    // Moves on by one entry when the parity of jb does not match the current colour. The result
    // goes to j and not to jb, because after a vertical code with a1 left of b1 the skipped entry
    // may be needed for the other colour.
    const uint32_t j = jb + ((jb & 1) ^ c);
    const int32_t b1 = ref[j];
    const int32_t b2 = ref[j + 1];
    // Pass mode: the reference run ends before the next change of this row. Only a0 moves; colour
    // and ia stay, as no change of the current row has been coded yet.
    if (b2 < a1) {
      bits += 4;
      a0 = b2;
    } else {
      // With a1 = 10 and b1 = 12, d is -2 and costs 6 bits. A distance beyond 3 falls to
      // horizontal mode, which codes two runs and so leaves the colour unchanged.
      const int32_t d = a1 - b1;
      if (d >= -3 && d <= 3) {
        bits += kVLen[d + 3];
        a0 = a1;
        c ^= 1;
        ++ia;
      } else {
        const int32_t a2 = cur[ia + 1];
        bits += 3 + RunBits(tables[c], static_cast<uint32_t>(a1 - (a0 < 0 ? 0 : a0))) +
                RunBits(tables[c ^ 1], static_cast<uint32_t>(a2 - a1));
        a0 = a2;
        ia += 2;
      }
    }
    // This test must come before jb advances: with a0 below w, the end marks in ref are sure to
    // stop the search.
    if (a0 >= w) return bits;
    while (ref[jb] <= a0) ++jb;
  }
}

// Returns a value in 1..127, or 128 as the fallback. A page holding only levels 0..30 and 255 has
// no peak and gets 128.
int BinThreshold(const BPPage& page) {
  uint64_t hist[256] = {0};
  uint64_t maxCount = 0;
  int peak = -1;
  /* From the last pixel to the first: the level that first reaches the
   * final largest count wins. */
  for (uint64_t y = page.height; y-- > 0;) {
    const uint8_t* row = page.Row(y);
    for (uint64_t x = page.width; x-- > 0;) {
      const uint8_t v = row[x];
      const uint64_t c = ++hist[v];
      if (v >= 31 && v <= 254 && c > maxCount) {
        maxCount = c;
        peak = v;
      }
    }
  }
  if (peak < 0) return 128;
  // The limit is truncated: a peak of 1010 pixels gives 151, so a level needs at most 150. Under
  // seven peak pixels it is 0 and no level can qualify.
  const int64_t limit = static_cast<int64_t>(0.15 * static_cast<double>(maxCount));
  int stop = -1;
  // Ends at 2 because the slope test reads two levels below g. Counts of 100, 350 and 900 give
  // slopes of 250 and 550, whose difference of 300 rejects the level although 100 may be under the
  // limit.
  for (int g = peak; g >= 2; --g) {
    const int64_t h0 = static_cast<int64_t>(hist[g]), h1 = static_cast<int64_t>(hist[g - 1]),
                  h2 = static_cast<int64_t>(hist[g - 2]);
    if (h0 < limit && std::llabs(std::llabs(h0 - h1) - std::llabs(h1 - h2)) <= 199) {
      stop = g;
      break;
    }
  }
  int c;
  if (peak >= 31 && peak <= 60 && (stop < 0 || stop <= 30))
    c = peak - 10;
  else
    c = stop < 0 ? 0 : stop;
  // A stop found at 140 is thus replaced by 128, as is the 0 that stands for no stop. A dark peak
  // at 45 with a stop at 25 gives 35.
  return (c >= 1 && c <= 127) ? c : 128;
}

/* One row of the page as 0/1, 1 black. */
void BlackRow(const BPPage& page, uint64_t y, int thBin, uint8_t* out) {
  if (page.pixelBytes == 0) {
    for (uint64_t x = 0; x < page.width; ++x) out[x] = page.Bit(x, y) ? 0 : 1; /* set bit white here */
  } else {
    const uint8_t* row = page.Row(y);
    // A pixel equal to the threshold is white. One byte per pixel is read, so colour pages must be
    // turned to gray beforehand.
    for (uint64_t x = 0; x < page.width; ++x) out[x] = row[x] < thBin ? 1 : 0;
  }
}

// Saves the gray page, then refills the same buffer with the 0/1 rows for the second image, so the
// first save has to come before the second loop. Failing to get the buffer only drops the dumps.
void DumpBinary(const BPPage& page, int thBin, int resolution) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || page.width > INT32_MAX || page.height > INT32_MAX) return;
  OvBuffer<uint8_t> img = OvAlloc<uint8_t>(page.width * page.height, false);
  if (!img) return;
  for (uint64_t y = 0; y < page.height; ++y) {
    uint8_t* o = img.get() + y * page.width;
    for (uint64_t x = 0; x < page.width; ++x) o[x] = page.Gray(x, y);
  }
  const int w = static_cast<int>(page.width), h = static_cast<int>(page.height);
  DebugSaveImage(0, img.get(), w, h, w, OV_MODE_GRAY, resolution, resolution, "BP_BinaryImg.tif");
  for (uint64_t y = 0; y < page.height; ++y) BlackRow(page, y, thBin, img.get() + y * page.width);
  DebugSaveImage(0, img.get(), w, h, w, OV_MODE_GRAY, resolution, resolution, "BP_BinaryImg2.tif");
}

}  // namespace

// Writes the threshold before any early return, so the caller can log it even when nothing is
// counted. The 190 of those returns is the formula for zero code bits: (24 >> 3) + 187.
uint32_t BPG4SizeEstimate(const BPPage& page, uint32_t refBlankSize, int* thBin) {
  const int th = page.pixelBytes == 0 ? 128 : BinThreshold(page);
  if (thBin) *thBin = th;
  if (page.height < 1 || page.width < 1) return 190;
  if (refBlankSize < 187) {
    DebugLogPrintf(1, "", "", "pNi->OutImage.RefBlankSize =%d \n", static_cast<int>(refBlankSize));
    DebugLogPrintf(1, "", "", "Stop to Count Size!====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n", 0,
                   187);
    return 190;
  }
  // Positions and the end marks are held as int32_t, and each row of changes takes w + 4 entries.
  // The largest possible size is returned because it can never be below a reference, which means
  // not blank.
  if (page.width > INT32_MAX - 4) return UINT32_MAX; /* no such page reaches here from the exports */
  const uint32_t w = static_cast<uint32_t>(page.width);
  OvBuffer<uint8_t> black = OvAlloc<uint8_t>(w, false);
  OvBuffer<int32_t> changes = OvAlloc<int32_t>(2 * (static_cast<uint64_t>(w) + 4), false);
  /* Without its rows the page cannot be counted: nothing then speaks for a
   * blank page. */
  if (!black || !changes) return UINT32_MAX;
  int32_t* cur = changes.get();
  int32_t* ref = cur + (static_cast<uint64_t>(w) + 4);
  const T4Code* const tables[2] = {T4RunCodes(0), T4RunCodes(1)};
  uint64_t g4Code = 0;
  for (uint64_t y = 0; y < page.height; ++y) {
    BlackRow(page, y, th, black.get());
    Changes(black.get(), w, cur);
    g4Code += y == 0 ? FirstRowBits(cur, static_cast<int32_t>(w), tables)
                     : RowBits(cur, ref, static_cast<int32_t>(w), tables);
    // The row just coded becomes the reference; the older one is overwritten next. Row 0 does not
    // read ref, which is still unset then.
    std::swap(cur, ref);
    // Stopping early cannot alter the verdict, as the bits only grow. With a reference of 1000
    // counting stops at 6512 bits or more, where the estimate is already 1004; the value returned
    // then covers only the rows counted.
    if (y + 1 < page.height && refBlankSize < g4Code / 8 + 187) {
      DebugLogPrintf(1, "", "", "pNi->OutImage.RefBlankSize =%d \n", static_cast<int>(refBlankSize));
      DebugLogPrintf(1, "", "", "Stop to Count Size!====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n",
                     static_cast<int>(g4Code / 8), static_cast<int>(g4Code / 8 + 187));
      break;
    }
  }
  const uint64_t est = ((g4Code + 24) >> 3) + 187;
  // Capped rather than cast directly, since a wrapped value could look small enough for a blank
  // page.
  return est > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(est);
}

// Expects a gray or 1-bit view. mode goes only into the log lines; the layout is taken from
// page.pixelBytes.
unsigned int BPStatistics2(const BPPage& page, int resolution, int mode, const NIDATA* pNi) {
  uint64_t start = 0;
  DebugGetTickMs(&start);
  // The last row counts without its padding, so that byte 128 is read only where it exists: a 10 x
  // 13 gray page has 130 bytes, while one of 8 x 16 has 128 and logs -1.
  const uint64_t pageBytes = page.height == 0 ? 0 : page.stride * (page.height - 1) + (page.pixelBytes == 0 ? (page.width + 7) / 8 : page.width);
  const int byte128 = pageBytes > 128 ? page.data[128] : -1;
  BP_LOG(3, kPrefix6, "->[%s:%d] %s in\n", "statistics2");
  BP_LOG(6, kPrefix6, "[%s:%d] output[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    resolution=%d\n%26smode=%d\n", byte128,
         kPrefix6, static_cast<long>(page.width), kPrefix6, static_cast<long>(page.height), kPrefix6, resolution,
         kPrefix6, mode);
  BP_LOG(6, kPrefix6,
         "[%s:%d] output[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    resolution=%d\n%26smode=%d,BytesPerLine=%d\n", byte128,
         kPrefix6, static_cast<long>(page.width), kPrefix6, static_cast<long>(page.height), kPrefix6, resolution,
         kPrefix6, mode, static_cast<int>(pNi->InImage.BytesPerLine));
  const uint32_t ref = pNi->OutImage.RefBlankSize;
  int thBin = 128;
  const uint32_t est = BPG4SizeEstimate(page, ref, &thBin);
  DebugLogPrintf(1, "", "", "====================> TH_Bin =%d \n", thBin);
  DumpBinary(page, thBin, resolution);
  BP_LOG(9, kPrefix6, "[%s:%d] a1=%d,a2=%d,b1=%d,b2=%d,g4Code=%d\n", -1, -1, -1, -1,
         static_cast<int>((static_cast<uint64_t>(est) - 187) * 8));
  DebugLogPrintf(1, "", "", "pNi->OutImage.RefBlankSize =%d \n", static_cast<int>(ref));
  // The subtraction cannot wrap, since the estimate is at least 190.
  DebugLogPrintf(1, "", "", "====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n", static_cast<int>(est - 187),
                 static_cast<int>(est));
  // Strictly smaller: a size equal to the reference is not blank, so the fixed 190 of an empty
  // page is blank only for a reference of 191 or more.
  const bool blank = est < ref;
  if (nDebugLevel != 0) {
    DebugLogPrintf(1, "", "", blank ? "<-[%s:%d] %s G4 out (It is Blank)\n" : "<-[%s:%d] %s G4 out (It is not Blank)\n",
                   kBPSource, __LINE__, "statistics2");
    DebugLogPrintf(1, "BlankPage_G4Size.log", "",
                   blank ? "G4Size =\t%d\tpNi->OutImage.RefBlankSize =\t%d\t(It is Blank)\t\n"
                         : "G4Size =\t%d\tpNi->OutImage.RefBlankSize =\t%d\t(It is NOT Blank)\t\n",
                   static_cast<int>(est), static_cast<int>(ref));
  }
  BP_TIMING(kPrefix6, start);
  return blank ? 1u : 0u;
}

unsigned int statistics2(const uint8_t* src, const uint64_t* w, const uint64_t* h, int resolution, int mode,
                         NIDATA* pNi) {
  // A null argument yields 0, which callers cannot tell from a page that is not blank.
  if (src == nullptr || w == nullptr || h == nullptr || pNi == nullptr) return 0;
  BPPage page;
  page.data = src;
  page.width = *w;
  page.height = *h;
  if (mode == 1) {
    page.pixelBytes = 0;
    const uint64_t packed = (*w + 7) / 8;
    // The larger value wins, so a BytesPerLine too small for the width cannot make rows overlap. A
    // width of 1001 needs 126 bytes; a given 128 is kept.
    page.stride = pNi->InImage.BytesPerLine > packed ? pNi->InImage.BytesPerLine : packed;
  } else {
    page.pixelBytes = 1;
    page.stride = *w;
  }
  return BPStatistics2(page, resolution, mode, pNi);
}

// For x = 0.25 and 100 x 100 pixels the product is 5000 and the limit 50. At x = 1 the limit is
// the whole area, which any minority meets.
uint64_t BPSmallThreshold(double x, uint64_t w, uint64_t h) {
  if (x == 1.0) return w * h;
  const double product = 2.0 * x * static_cast<double>(w) * static_cast<double>(h);
  const uint64_t t = product > 0 ? static_cast<uint64_t>(product) : 0;
  return t / 100;
}

// Taking the smaller count treats a nearly black page like a nearly white one: of 5000 pixels with
// 4980 ones, the minority is 20 and passes a limit of 25.
int BPSmallImageRule(const BPPage& page, uint64_t rthreshold) {
  const uint64_t ones = BPBinaryCount(page);
  const uint64_t zeros = page.width * page.height - ones;
  if (nDebugLevel != 0) DebugLogPrintf(8, "", "", "[%s:%d] count=%d\n", kBPSource, __LINE__, static_cast<int>(ones));
  const uint64_t minority = zeros < ones ? zeros : ones;
  return minority <= rthreshold ? 1 : 0;
}

void BPDumpInput(const BPPage& page, int resolution, const char* baseName, int pageNumber) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || page.pixelBytes == 4) return;
  // DebugSaveImage is given int sizes, so larger pages are left out instead of being cut down by
  // the casts.
  if (page.width > INT32_MAX || page.height > INT32_MAX || page.stride > INT32_MAX) return;
  char name[64];
  snprintf(name, sizeof name, "%s_%d.tif", baseName, pageNumber);
  const int mode = page.pixelBytes == 0 ? OV_MODE_BW : page.pixelBytes == 1 ? OV_MODE_GRAY : OV_MODE_COLOR;
  DebugSaveImage(0, page.data, static_cast<int>(page.width), static_cast<int>(page.height),
                 static_cast<int>(page.stride), mode, resolution, resolution, name);
}

// Takes the page number before the base name, the reverse of BPDumpInput.
void BPDumpInputBlank(const BPPage& page, int resolution, int pageNumber, const char* baseName) {
  if (nDebugLevel == 0) return;
  BPDumpInput(page, resolution, baseName, pageNumber);
  DebugLogPrintf(1, "", "", "[%s:%d] %s out BPInput_blank_%d.tif \n", kBlockSource, __LINE__, "blank_page",
                 pageNumber);
}

int blank_page2(const BPPage& page, int resolution, int mode, NIDATA* pNi, double x, const char* name,
                int pageNumber) {
  uint64_t start = 0;
  DebugGetTickMs(&start);
  const char* prefix = "   ";
  if (nDebugLevel != 0) DebugLogPrintf(8, "", prefix, "[%s:%d] Do transitionCount\n", kBlockSource, __LINE__);
  unsigned int answer;
  // Either side being short is enough: a 150 x 3000 page is judged by its pixels, and RefBlankSize
  // plays no part.
  if (page.width < 200 || page.height < 100) {
    const uint64_t rthreshold = BPSmallThreshold(x, page.width, page.height);
    if (nDebugLevel != 0)
      DebugLogPrintf(8, "", prefix, "[%s:%d] SmallSize: rthreshold=%d\n", kBlockSource, __LINE__,
                     static_cast<int>(rthreshold));
    const int r = BPSmallImageRule(page, rthreshold);
    if (nDebugLevel != 0)
      DebugLogPrintf(2, "", prefix, r ? "<=[%s:%d] %s out(Blank Page)\n" : "<=[%s:%d] %s out(Not blank Page)\n",
                     kBlockSource, __LINE__, name);
    return r;
  }
  if (nDebugLevel != 0)
    DebugLogPrintf(8, "", prefix, "[%s:%d] area=%d\n", kBlockSource, __LINE__, (resolution * 64 / 300) * (resolution * 128 / 300));
  if (page.pixelBytes >= 3) {
    // Owns the gray pixels that g only points to, so it must live until BPStatistics2 has
    // returned.
    OvBuffer<uint8_t> gray = BPPageToGray(page);
    if (!gray) {
      if (nDebugLevel != 0)
        DebugLogPrintf(2, "", prefix, "<=[%s:%d] %s out(OutofMemory)\n", kBlockSource, __LINE__, name);
      // Kept apart from 0 and 1 so that the caller can tell a failed conversion from a verdict.
      return 2;
    }
    BPPage g;
    g.data = gray.get();
    g.width = page.width;
    g.height = page.height;
    g.stride = page.width;
    g.pixelBytes = 1;
    BPDumpInput(g, resolution, "BPColor2Gray", pageNumber);
    answer = BPStatistics2(g, resolution, 24, pNi);
    if (nDebugLevel != 0)
      DebugLogPrintf(8, "", prefix, "[%s:%d] statistics: ISblank=%d\n", kBlockSource, __LINE__, static_cast<int>(answer));
  } else {
    answer = BPStatistics2(page, resolution, mode, pNi);
  }
  // Dumps the page as it was passed in, not the gray copy, which has its own dump above.
  if (answer != 0) BPDumpInputBlank(page, resolution, pageNumber, "BPInput_blank");
  if (nDebugLevel != 0) DebugLogPrintf(2, "", prefix, "<=[%s:%d] %s out\n", kBlockSource, __LINE__, name);
  BP_TIMING(prefix, start);
  return answer != 0 ? 1 : 0;
}
