/*
 * pcrreader.cpp - patch-code reader
 *
 *   Entry     pcrPatchCodeReader
 *   Core      OVPCRPatchCodeReader
 *   Helpers   pcrGetLineProjectData, pcrCheckPatchCode
 *   Tables    pcrPatternOfCode, pcrCodeOfPattern, pcrCaptionOfPattern
 *
 * Vertical probe lines, sampled at 200 per inch whatever the scan
 * resolution, become signed run lengths (dark +, light -) in which a
 * four-bar pattern is sought. Lines run in groups of four, the groups in
 * contiguous blocks per thread; the votes go through one mutex so that the
 * repeat rule sees them in one order. With one thread the votes come in
 * line order; when all lines agree, the answer is the same for any number
 * of threads.
 *
 * No sample row and no edge-comparison row lies at or past the last row:
 * the sample count and the edge search stop before them (at low
 * resolutions the plain formulas reach row `height`).
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <omp.h>

#include "background/bgppipeline.h"
#include "features/pcrpatchcode.h"
#include "frame/log.h"
#include "frame/memory.h"

// Finds the patch type of a page by sampling vertical lines and letting them vote. For each line
// pcrGetLineProjectData turns pixels into signed runs, and pcrCheckPatchCode looks for four bars
// in them. The core picks the luma threshold, spreads the lines over OpenMP threads and collects
// their results in a PCRVoteState; a found type or a failure makes the other threads skip their
// remaining lines. The entry checks the arguments and turns the result into a status, which on
// success is the type code itself. The pattern tables are shared with the sheet creator.
#define PCR_LOG(level, fmt, ...) OV_LOG(0x80000000u + (level), fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Samples kept per line: 4.6 inches at 200 per inch. The run buffer of a group has this many
// entries too.
constexpr int kCount = 920;
// Samples kept ahead of the first edge, 0.6 inch, so that the light margin before bar 1 is part of
// the profile.
constexpr int kLead = 120;
constexpr int kSampleRes = 200;
constexpr int kEdgeStep = 24;
// Limits in samples for the narrower part of the first bar and gap pair. A narrow bar drawn by the
// creator is a sixteenth of an inch, 12.5 samples.
constexpr int kNarrowMin = 10;
constexpr int kNarrowMax = 15;
constexpr int kPitchTol = 6;
constexpr int kWidthTol = 12;

/* Patterns by code + 1034 (codes -1034 .. -1025). */
constexpr uint32_t kPatternOfCode[10] = {7, 11, 13, 14, 3, 5, 6, 10, 9, 12};

// Null selects OVBGPAutoThreshold. The pointer has no lock, so set it while no reader is running.
PCRThresholdFn gThreshold = nullptr;

bool IsType(uint32_t p) { return pcrCaptionOfPattern(p) != 0; }

/* Source row of sample s. */
inline int64_t SampleRow(int64_t s, int64_t t) { return (512 + s * t) >> 10; }

/* Largest n <= want whose samples 0 .. n-1 all lie above row `height`. */
int64_t ClipSamples(int64_t want, int64_t t, int height) {
  while (want > 0 && SampleRow(want - 1, t) >= height) --want;
  // Example: height 50 with t = 256 asks for 200 samples, but samples 198 and 199 fall on row 50,
  // so 198 remain.
  return want;
}

// The weights add up to 32, so white stays 255 after the shift.
inline int Luma(const uint8_t* px, int nChannels, int rI, int gI, int bI) {
  if (nChannels == 1) return px[0];
  return (9 * px[rI] + 19 * px[gI] + 4 * px[bI]) >> 5;
}

/* Dark +1 / light -1 runs of equal values become single entries v x L. */
void ToRuns(int32_t* a, int count) {
  // Works in place: a run uses at least one input entry, so the write index never passes the read
  // index. 1 1 1 -1 -1 becomes 3 -2 0 0 0.
  int w = 0;
  int i = 0;
  while (i < count) {
    const int32_t v = a[i];
    int j = i + 1;
    while (j < count && a[j] == v) ++j;
    a[w++] = v * (j - i);
    i = j;
  }
  // The zeros mark the end of the runs for pcrCheckPatchCode.
  for (; w < count; ++w) a[w] = 0;
}

// A type wins with four votes in all or two in a row: 12, 9, 12, 12 settles on 12 at the fourth
// vote. The first winner stays. p indexes lVotes, so it must be below 16; callers pass checked
// types.
void Vote(PCRVoteState* st, std::mutex* mu, int p) {
  std::lock_guard<std::mutex> lock(*mu);
  st->lVotes[p] += 1;
  if (p == st->lLastType) {
    st->lRepeatCount += 1;
  } else {
    st->lLastType = p;
    st->lRepeatCount = 1;
  }
  if (st->lFoundType.load() == 0 && (st->lVotes[p] >= 4 || st->lRepeatCount >= 2)) st->lFoundType.store(p);
}

// Keeps the first failure; later ones do not replace its result.
void Fail(PCRVoteState* st, std::mutex* mu, int result) {
  std::lock_guard<std::mutex> lock(*mu);
  if (st->lStop.load() == 0) {
    st->lResult = result;
    st->lStop.store(1);
  }
}

}  // namespace

void pcrSetThresholdService(PCRThresholdFn fn) { gThreshold = fn; }

uint32_t pcrPatternOfCode(long code) {
  // The range test guards the table index: -1025 reads entry 9, pattern 12, and -1034 reads entry
  // 0, pattern 7.
  if (code < -1034 || code > -1025) return 0;
  return kPatternOfCode[code + 1034];
}

// The inverse of kPatternOfCode, by way of the caption number; both must change together.
int pcrCaptionOfPattern(uint32_t pattern) {
  switch (pattern) {
    case 12: return 1;
    case 9: return 2;
    case 10: return 3;
    case 6: return 4;
    case 5: return 5;
    case 3: return 6;
    case 14: return 7;
    case 13: return 8;
    case 11: return 9;
    case 7: return 10;
    default: return 0;
  }
}

long pcrCodeOfPattern(uint32_t pattern) {
  const int n = pcrCaptionOfPattern(pattern);
  return n == 0 ? 0 : -1024L - n;
}

// Returns 1 with runs in profile, 601 when the line has no edge or too few rows, and a negative
// value on bad arguments. The profile must be zeroed beforehand, since a short page fills just its
// start and ToRuns reads all count entries.
int pcrGetLineProjectData(int x, int32_t* profile, int count, int lead, const uint8_t* pSrc, int depth,
                          int nChannels, int chanSeq, int width, int height, int bytesPerLine, int yResolution,
                          int sampleRes, int edgeStep, int threshold) {
  if (x < 0 || x >= width || profile == nullptr || pSrc == nullptr || width <= 0 || height <= 0 ||
      bytesPerLine <= 0 || yResolution <= 0 || sampleRes <= 0 || count <= 0) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -2;
  }
  // Rows per sample in units of 1/1024. At 300 per inch t is 1536, so samples 0 to 3 read rows 0,
  // 2, 3 and 5.
  const int64_t t = (int64_t(yResolution) * 1024) / sampleRes;
  if (t <= 0) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -2;
  }
  // Distance between the two rows compared in the edge search: 3 rows at 600 per inch, 1 at 300.
  const int64_t r = std::max<int64_t>(1, yResolution / sampleRes);
  // A 1-bit line is sampled from row 0, without edge search, lead or threshold.
  if (depth == 1 && nChannels == 1) {
    int64_t n = height > SampleRow(count, t) ? count : (int64_t(height) * 1024) / t;
    n = ClipSamples(std::min<int64_t>(n, count), t, height);
    for (int64_t s = 0; s < n; ++s) {
      const uint8_t b = pSrc[SampleRow(s, t) * bytesPerLine + x / 8];
      // Tests the lowest bit of the byte, the pixel at x + 7 when x is a multiple of 8. A set bit
      // is light.
      profile[s] = (b & 1) ? -1 : 1;
    }
    ToRuns(profile, count);
    return 1;
  }
  if (depth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || chanSeq < 0 || chanSeq > 5) {
    PCR_LOG(1, "Error!! Unsupported color model. Depth=%d, ChannelNum=%d, ColorSeq=%d\n", depth, nChannels,
            chanSeq);
    return -4;
  }
  int rI = 0, gI = 1, bI = 2;
  if (chanSeq == 3 || chanSeq == 4) rI = 2, bI = 0;
  if (chanSeq == 5) rI = 1, gI = 2, bI = 3;
  if (nChannels == 3 && chanSeq == 5) rI = 0, gI = 1, bI = 2;  // no fourth byte to skip
  if (int64_t(x) * nChannels + nChannels > bytesPerLine) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -2;
  }
  // Not limited to count, because the first edge may lie anywhere down the page.
  const int64_t n = ClipSamples((int64_t(height) * 1024) / t, t, height);
  if (n <= 1) return 601;
  const uint8_t* col = pSrc + int64_t(x) * nChannels;
  auto lumAt = [&](int64_t row) { return Luma(col + row * bytesPerLine, nChannels, rI, gI, bI); };
  int64_t edge = -1;
  for (int64_t i = 0; i + 1 < n; ++i) {
    const int64_t row = SampleRow(i, t);
    if (row + r >= height) break;
    if (std::abs(lumAt(row) - lumAt(row + r)) >= edgeStep) {
      edge = i;
      break;
    }
  }
  if (edge < 0) return 601;
  // An edge at sample 144 starts the profile at 24; one at 50 starts it at 0.
  const int64_t s0 = std::max<int64_t>(0, edge - lead);
  // Either way at most count samples follow s0, so the profile cannot overflow: in the second case
  // the page ends before sample s0 + count.
  const int64_t e = height > SampleRow(s0 + count, t) ? s0 + count : n;
  for (int64_t s = s0; s < e; ++s) profile[s - s0] = lumAt(SampleRow(s, t)) < threshold ? 1 : -1;
  ToRuns(profile, count);
  return 1;
}

// Tries each light run as the margin before bar 1. Bars are then entries i + 1, 3, 5 and 7, the
// gaps lie between them, and i + 8 is the closing margin. Returns 1 even when nothing matches,
// with pattern 0.
int pcrCheckPatchCode(int32_t* pPattern, const int32_t* runs, int count, int sampleRes, int narrowMin,
                      int narrowMax, int pitchTol, int widthTol) {
  if (count <= 0 || sampleRes <= 0 || runs == nullptr) {
    PCR_LOG(1, "Too few data.\n");
    if (pPattern) *pPattern = 0;
    return 2;
  }
  if (pPattern == nullptr) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -10;
  }
  const int a = narrowMin, b = narrowMax, A = pitchTol, B = widthTol;
  int32_t pattern = 0;
  for (int i = 0; i + 10 <= count; ++i) {
    if (runs[i + 1] == 0) break;
    if (runs[i] > -a) continue;
    int64_t S[3];
    uint32_t bits = 0;
    int64_t u = 0;
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      const int64_t q = runs[i + 1 + 2 * k], sp = -int64_t(runs[i + 2 + 2 * k]);
      const int64_t lo = std::min(q, sp), hi = std::max(q, sp);
      if (k == 0) {
        // The first pair sets the scale: its narrow part must be 10 to 15 samples and the other
        // part about twice that, with the reader's limits.
        ok = lo >= a && lo <= b && hi >= 2 * a && std::llabs(hi - 2 * lo) <= B;
        S[0] = q + sp;
        // Unit width, a third of the pair rounded up: 25 + 13 = 38 gives 13. The later bars and
        // gaps are measured against it.
        u = (S[0] + 2) / 3;
      } else {
        ok = std::llabs(lo - u) <= B && std::llabs(hi - 2 * u) <= B;
        S[k] = q + sp;
      }
      // A bar wider than its gap is a wide bar. Runs 25 -13 25 -13 13 -25 13 set bits 3 and 2,
      // giving pattern 12.
      if (q > sp) bits |= 1u << (3 - k);
    }
    if (!ok) continue;
    // The three pitches must agree with their mean, which rejects dark marks of fitting width but
    // uneven spacing.
    const int64_t m = (S[0] + S[1] + S[2] + 1) / 3;
    if (std::llabs(S[0] - m) > A || std::llabs(S[1] - m) > A || std::llabs(S[2] - m) > A) continue;
    // Also rejects a fourth bar cut off by the end of the data, where this entry is 0.
    if (runs[i + 8] > -a) continue;
    const int64_t q4 = runs[i + 7];
    // Bar 4 has no gap to compare with, so the nearer of one and two units decides. With u = 13,
    // 20 samples are wide and 19 narrow; a tie counts as wide.
    const int64_t dW = std::llabs(q4 - 2 * u), dN = std::llabs(q4 - u);
    if (dW <= B && dW <= dN) {
      bits |= 1;
    } else if (!(dN <= B && dN <= dW)) {
      continue;
    }
    pattern = int32_t(bits);
    break;
  }
  *pPattern = pattern;
  PCR_LOG(3, "Patch Code Type: %d\n", pattern);
  return 1;
}

int OVPCRPatchCodeReader(uint32_t* pType, const uint8_t* pSrc, int depth, int nChannels, int chanSeq, int width,
                         int height, int bytesPerLine, int xResolution, int yResolution) {
  if (pType == nullptr || pSrc == nullptr) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -10;
  }
  if ((depth != 1 && depth != 8) || (nChannels != 1 && nChannels != 3 && nChannels != 4) || chanSeq < 0 ||
      chanSeq > 5 || xResolution <= 49 || yResolution <= 49) {
    PCR_LOG(1, "Error!! Not support!!\n");
    return -4;
  }
  if (width <= 0 || height <= 0 || bytesPerLine <= 0) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -2;
  }
  if (width < int(xResolution + 0.5) || height < int(yResolution + 0.5)) {
    *pType = 0;
    return 2;
  }
  // Probe lines keep 0.6 inch from the left edge and stand 0.4 inch apart. The count is rounded up
  // to whole groups of four, and a group is dropped if it would pass the right edge: at 200 per
  // inch and width 1700, 18 lines become 20, then 16.
  const int g = int(0.6 * xResolution + 0.5);
  const int h = int(0.4 * xResolution + 0.5);
  const int c = (width - 2 * g) / h;
  int N = 4 * ((c + 3) / 4);
  if (int64_t(g) + int64_t(N) * h >= width) N -= 4;
  if (N <= 0) {
    *pType = 0;
    return 2;
  }
  int threshold = 80;
  if (!(depth == 1 && nChannels == 1)) {
    int32_t found = 0, thr = 0;
    PCRThresholdFn fn = gThreshold ? gThreshold : OVBGPAutoThreshold;
    const int res = fn(pSrc, depth, nChannels, chanSeq, width, height, bytesPerLine, xResolution, yResolution, 0, 0,
                       &found, &thr);
    // Leaves before *pType is written; the entry starts its type at 0 for this.
    if (res <= 0) return res;
    if (res == 1 && found != 0 && thr >= 0) {
      thr = std::min(thr, (1 << depth) - 1);
      // A threshold outside 65 to 136 is ignored and 80 stays in force.
      if (thr >= 65 && thr <= 136) {
        threshold = thr;
        PCR_LOG(3, "Set background threshold of OVPCRPatchCodeReader, BGThreshold=%d.\n", threshold);
      }
    }
  }
  const int G = N / 4;
  // Each group has its own block of kCount entries, so threads do not write to the same profile.
  const uint32_t size = uint32_t(G + 1) * kCount * sizeof(int32_t);
  int32_t* buf = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, size, 0));
  if (buf == nullptr) {
    PCR_LOG(1, "Error!! - Memory allocated failed. AllocatedSize=%u\n", size);
    return -9;
  }
  PCRVoteState st;
  std::memset(st.lVotes, 0, sizeof st.lVotes);
  st.lLastType = 0;
  st.lRepeatCount = 0;
  st.lFoundType.store(0);
  st.lStop.store(0);
  st.lResult = 1;
  std::mutex mu;

#pragma omp parallel
  {
    const int T = omp_get_num_threads();
    const int tid = omp_get_thread_num();
    // The first extra threads take one group more: 10 groups on 4 threads are split 3, 3, 2, 2,
    // starting at 0, 3, 6 and 8.
    const int base = G / T, extra = G % T;
    const int first = tid * base + std::min(tid, extra);
    const int last = first + base + (tid < extra ? 1 : 0);
    for (int grp = first; grp < last; ++grp) {
      if (st.lFoundType.load() != 0 || st.lStop.load() != 0) continue;
      int32_t* prof = buf + int64_t(grp) * kCount;
      int v = 0;
      for (int j = 0; j < 4; ++j) {
        if (st.lFoundType.load() != 0 || st.lStop.load() != 0) continue;
        const int k = 4 * grp + j;
        // The middle of the line's strip, rounded down to a multiple of 8: 160, 240 and so on at
        // 200 per inch.
        const int x = ((g + k * h + h / 2) / 8) * 8;
        std::memset(prof, 0, kCount * sizeof(int32_t));
        int res = pcrGetLineProjectData(x, prof, kCount, kLead, pSrc, depth, nChannels, chanSeq, width, height,
                                        bytesPerLine, yResolution, kSampleRes, kEdgeStep, threshold);
        // Zero or less ends the whole search, while 601 below gives up this line alone.
        if (res <= 0) {
          Fail(&st, &mu, res);
          continue;
        }
        if (res != 1) continue;
        int32_t p = 0;
        res = pcrCheckPatchCode(&p, prof, kCount, kSampleRes, kNarrowMin, kNarrowMax, kPitchTol, kWidthTol);
        if (res <= 0) {
          Fail(&st, &mu, res);
          continue;
        }
        if (res != 1) continue;
        if (IsType(uint32_t(p))) {
          Vote(&st, &mu, p);
          ++v;
        } else if (j == 1 && v == 0) {
          break;
        }
      }
    }
  }

  FreeMemoryInternal(buf);
  // A failure outranks a type already found, and *pType is then not written.
  if (st.lResult <= 0) return st.lResult;
  *pType = uint32_t(st.lFoundType.load());
  PCR_LOG(3, "Patch Code Type: %d\n", int(*pType));
  return 1;
}

long pcrPatchCodeReader(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                        long lBytesPerLine, long lXResolution, long lYResolution, long* pStatus) {
  PCR_LOG(1, "In: pSrc=%p, lBitsPerPixel=%ld, lChannelSeq=%ld, lWidth=%ld, lHeight=%ld, lBytesPerLine=%ld\n",
          static_cast<const void*>(pSrc), lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine);
  if (pStatus == nullptr) return -4003;
  if (pSrc == nullptr) {
    *pStatus = -1013;
    return -4003;
  }
  if (lBitsPerPixel != 1 && lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
    *pStatus = -1006;
    return -4002;
  }
  // The line length must cover the packed pixels of a row, as the probes compute addresses from
  // it.
  if (lWidth <= 0 || lHeight <= 0 || lWidth > INT32_MAX || lHeight > INT32_MAX || lBytesPerLine > INT32_MAX ||
      lBytesPerLine < (lBitsPerPixel * lWidth + 7) / 8) {
    *pStatus = -1007;
    return -4003;
  }
  if (lXResolution < 1) lXResolution = 200;
  if (lYResolution < 1) lYResolution = 200;
  if (lChannelSeq > 5 || lChannelSeq < 0) {
    *pStatus = -1006;
    return -4002;
  }
  if (lXResolution > INT32_MAX || lYResolution > INT32_MAX) {
    *pStatus = -1007;
    return -4003;
  }
  uint32_t type = 0;
  const int depth = lBitsPerPixel == 1 ? 1 : 8;
  const int channels = lBitsPerPixel == 1 ? 1 : int(lBitsPerPixel / 8);
  const int res = OVPCRPatchCodeReader(&type, pSrc, depth, channels, int(lChannelSeq), int(lWidth), int(lHeight),
                                       int(lBytesPerLine), int(lXResolution), int(lYResolution));
  long msg = 0;
  switch (res) {
    case 2: *pStatus = -1024; break;
    case 1:
    // Pattern 12 gives status -1025, and no type gives 0. Status -1024, for a page that is too
    // small, lies outside the type codes.
    case 0: *pStatus = pcrCodeOfPattern(type); break;
    case -2: *pStatus = -1007, msg = -4003; break;
    case -3: *pStatus = -1015, msg = -4004; break;
    case -4: *pStatus = -1014, msg = -4002; break;
    case -9: *pStatus = -1012, msg = -4001; break;
    case -10: *pStatus = -1013, msg = -4003; break;
    default:
      if (res < 0) {
        PCR_LOG(1, "Error!! Unknown.\n");
        *pStatus = -1007, msg = -4000;
      } else {
        *pStatus = 0;
      }
      break;
  }
  PCR_LOG(1, "Out: Msg=%ld, Status=%ld\n", msg, *pStatus);
  return msg;
}
