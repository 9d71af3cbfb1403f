/*
 * cdccalibration.cpp - calibration stripe on a dark backing
 *
 *   cdcDetectBGCalibrationLine
 *
 * The backing line (mean luma of the first or last 0.12 inch of rows per
 * column) is searched outward from mid-width for a peak that stands above
 * the backing and above the line aj columns away. Its edges are where the
 * line falls back under a lower threshold. The stripe's columns, widened
 * by a guard band, are taken out of sampling and mapped to the nearest
 * usable column.
 *
 * Where the stripe also brightens a passing document, the rows through
 * which it shows are those whose window around the stripe is a plain
 * light-to-mid neutral area; how much brighter the stripe makes them
 * (centre against both sides) chooses a right shift for the stripe's
 * columns, growing by one per band of E columns outward, and the rows
 * flagged get graded flags at their ends so that the correction fades in.
 */
#include "cropdeskew/cdccalibration.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"

namespace {

constexpr const char* kUnit = "CDCResizeImage";

// Converts inches to pixels, rounded: 0.12 inch at 300 dpi is 36.
int Res(double f, int res) { return static_cast<int>(f * res + 0.5); }

// Reads luma and chroma from interleaved pixels. ch is the step between pixels and pos the byte
// positions of red, green and blue within one; a single-channel row is used as luma directly.
struct Pixels {
  int ch;
  int pos[3];
  bool colour;
  void YCC(const unsigned char* row, int x, int* y, int* cb, int* cr) const {
    const unsigned char* p = row + static_cast<int64_t>(x) * ch;
    if (!colour) {
      *y = p[0];
      *cb = *cr = 0;
      return;
    }
    // Fixed-point weights over 1024. The luma weights add up to 1023, so colour white gives 254
    // where a grey row keeps 255. Chroma is centred on 0, not 128, which is why the row test below
    // compares absolute values.
    const int r = p[pos[0]], g = p[pos[1]], b = p[pos[2]];
    *y = (306 * r + 601 * g + 116 * b) >> 10;
    *cb = (-172 * r - 338 * g + 510 * b) >> 10;
    *cr = (512 * r - 429 * g - 82 * b) >> 10;
  }
  /* sum[x] += Y(row, x) for x in [0, w) */
  void AddRow(const unsigned char* row, int w, int* sum) const {
    if (!colour) {
      for (int x = 0; x < w; ++x) sum[x] += row[x];
    } else if (ch == 3) {
      AddColourRow<3>(row, w, sum);
    } else {
      // Anything that is neither single-channel nor 3 channels is read with a step of 4.
      AddColourRow<4>(row, w, sum);
    }
  }
  // The step is a template argument so that it is a constant in the inner loop.
  template <int CH>
  void AddColourRow(const unsigned char* row, int w, int* sum) const {
    const unsigned char* r = row + pos[0];
    const unsigned char* g = row + pos[1];
    const unsigned char* b = row + pos[2];
    for (int x = 0; x < w; ++x)
      sum[x] += (306 * r[CH * x] + 601 * g[CH * x] + 116 * b[CH * x]) >> 10;
  }
};

}  // namespace

// Runs in two stages. The first finds the stripe, clears its columns in pbyPOI and remaps them in
// pPOIPos. The second fills pCalLineFlags and pCalColumnShift, and may stop without touching them
// while the line still counts as found. The exits go through finish, which reports found; those
// after the allocations call release first.
void cdcDetectBGCalibrationLine(int nFromTop, int DoFillCalibrationLine, unsigned char* pPrevRows,
                                unsigned char** ppRows, unsigned char* pbyPOI, int16_t* pPOIPos,
                                unsigned char* pCalLineFlags, unsigned char* pCalColumnShift, int nDepth,
                                int nChannels, int nChannelSeq, int nWidth, int nRows, int nPrevRows,
                                int nBytesPerLine, int nXRes, int nYRes, int BackgroundVal, int BackgroundLumDiff,
                                int* nDoGetCalibrationLine) {
  CDC_LOG(kUnit, 7, "In\n");
  int found = 0;
  auto finish = [&] {
    if (nDoGetCalibrationLine) *nDoGetCalibrationLine = found;
    CDC_LOG(kUnit, 5, "Out: nDoGetCalibrationLine=%d\n", found);
  };
  const int W = nWidth;
  // At 300 dpi these are ai = 36 rows and, in columns, aj = 12, ak = 60, al = 120, am = 36 and E =
  // 3.
  const int ai = Res(0.12, nYRes), aj = Res(0.04, nXRes), ak = Res(0.2, nXRes), al = Res(0.4, nXRes);
  const int am = Res(0.12, nXRes), E = Res(0.01, nXRes);
  // Besides rejecting bad input, these limits keep the later reads inside the line: with al + ak +
  // aj below W / 2, neither the peak search nor the walk to the edges can leave the columns. ai
  // below nRows keeps the averaged band within the rows.
  if (ppRows == nullptr || pbyPOI == nullptr || pPOIPos == nullptr || W <= 0 || nRows <= 0 || nBytesPerLine <= 0 ||
      (nChannels == 1 && nDepth == 1) || BackgroundLumDiff < -8 || am >= W / 2 ||
      static_cast<int64_t>(al) + ak + aj >= W / 2 || ai >= nRows || ai <= 0 ||
      W < static_cast<int>(static_cast<float>(nXRes) * 0.8f + 0.5f) ||
      nRows < static_cast<int>(static_cast<float>(nYRes) * 0.8f + 0.5f) || nXRes <= 0 || nYRes <= 0)
    return finish();
  int seq[4];
  if (cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq) < 1) return finish();
  if (static_cast<int64_t>(W) * nChannels > nBytesPerLine) return finish();
  for (int r = 0; r < nRows; ++r)
    if (ppRows[r] == nullptr) return finish();
  // Earlier rows are optional. When present they come first in the working order, so row i of the
  // N rows is a current row from i = P on.
  const int P = (pPrevRows != nullptr && nPrevRows > 0) ? nPrevRows : 0;
  const int N = nRows + P;
  Pixels px{};
  px.ch = nChannels;
  px.colour = nChannels != 1;
  for (int c = 0; c < 3; ++c) px.pos[c] = px.colour ? seq[c] : 0;

  const int64_t lineLen = static_cast<int64_t>(W) + 2 * static_cast<int64_t>(aj) + 4;
  // Each allocation is tried only if the one before it succeeded, so a null pnLOI stands for a
  // failure anywhere in the chain.
  auto** pSrcLine = static_cast<unsigned char**>(cdcAllocInternal(nullptr, sizeof(unsigned char*) * uint64_t(N)));
  auto* pbyLOILine = pSrcLine ? static_cast<unsigned char*>(cdcAllocInternal(nullptr, uint64_t(N))) : nullptr;
  auto* pnBgLineMem =
      pbyLOILine ? static_cast<int*>(cdcAllocInternal(nullptr, sizeof(int) * uint64_t(lineLen))) : nullptr;
  auto* pnLOI = pnBgLineMem ? static_cast<int*>(cdcAllocInternal(nullptr, sizeof(int) * uint64_t(N))) : nullptr;
  auto release = [&] {
    if (pnLOI) CDC_LOG(kUnit, 9, "In: Free memory-pnLOI=%p\n", static_cast<void*>(pnLOI));
    FreeMemoryInternal(pnLOI);
    if (pnBgLineMem) CDC_LOG(kUnit, 9, "In: Free memory-pnBgLineMem=%p\n", static_cast<void*>(pnBgLineMem));
    FreeMemoryInternal(pnBgLineMem);
    if (pbyLOILine) CDC_LOG(kUnit, 9, "In: Free memory-pbyLOILine=%p\n", static_cast<void*>(pbyLOILine));
    FreeMemoryInternal(pbyLOILine);
    if (pSrcLine) CDC_LOG(kUnit, 9, "In: Free memory-pSrcLine=%p\n", static_cast<void*>(pSrcLine));
    FreeMemoryInternal(pSrcLine);
  };
  if (pnLOI == nullptr) {
    release();
    return finish();
  }
  std::memset(pbyLOILine, 0, static_cast<size_t>(N));
  std::fill(pnBgLineMem, pnBgLineMem + lineLen, 0);
  std::fill(pnLOI, pnLOI + N, 0);
  for (int i = 0; i < P; ++i) pSrcLine[i] = pPrevRows + static_cast<int64_t>(i) * nBytesPerLine;
  for (int i = 0; i < nRows; ++i) pSrcLine[P + i] = ppRows[i];
  // The offset leaves aj + 2 entries on either side of the columns, which lets pad write the end
  // values outward at negative indexes and beyond W - 1.
  int* line = pnBgLineMem + aj + 2;
  auto pad = [&] {
    for (int k = 1; k <= aj; ++k) {
      line[-k] = line[0];
      line[W - 1 + k] = line[W - 1];
    }
  };

  CDC_LOG(kUnit, 7, "Get background value.\n");
  {
    /* row by row, as the lines lie in memory: the sums of the columns
     * gather in the line itself (zero above) */
    const int r0 = nFromTop ? 0 : nRows - ai;
    for (int r = r0; r < r0 + ai; ++r) px.AddRow(ppRows[r], W, line);
    for (int x = 0; x < W; ++x) line[x] = (line[x] + ai / 2) / ai;
    pad();
  }

  CDC_LOG(kUnit, 7, "Detect calibration line.\n");
  // With BackgroundVal 20 and BackgroundLumDiff 10, Tpk is 26: a peak needs a level of at least 46
  // and a step of at least 26 against the line aj columns away. One side is enough.
  const int Tpk = BackgroundLumDiff + 16;
  const int c = W / 2;
  int p = -1;
  auto isPeak = [&](int q) {
    return line[q] >= BackgroundVal + Tpk &&
           (std::abs(line[q] - line[q - aj]) >= Tpk || std::abs(line[q] - line[q + aj]) >= Tpk);
  };
  // The search goes outward from the middle and takes the first hit, left before right at equal
  // distance, so the peak nearest to mid-width wins even if a farther one is brighter.
  for (int i = 0; i < al && p < 0; ++i) {
    if (isPeak(c - i))
      p = c - i;
    else if (isPeak(c + i))
      p = c + i;
  }
  const int G = E + am + aj;
  int left = -1, right = -1;
  if (p >= G && p < W - G) {
    // The edges use a lower threshold than the peak, so the soft flanks of the stripe still belong
    // to it. In the example above it is 20 + 8 = 28, against 46 for the peak.
    const int Tl = BackgroundVal + static_cast<int>(0.8 * BackgroundLumDiff + 0.5);
    for (int k = 1; k <= ak; ++k)
      if (line[p - k] < Tl) {
        left = std::max(0, p - k + 1);
        break;
      }
    // The stripe must lie close to mid-width and be narrower than 2 * am. At 300 dpi that means
    // left at W / 2 - 60 or later, right before W / 2 + 60, and fewer than 72 columns. An edge not
    // met within ak columns also rejects it.
    if (left >= 0 && left >= W / 2 - ak) {
      for (int k = 1; k <= ak; ++k)
        if (line[p + k] < Tl) {
          right = std::min(p + k - 1, W - 1);
          break;
        }
      if (right >= 0 && (right >= W / 2 + ak || right - left + 1 >= 2 * am)) right = -1;
    }
  }
  if (p < 0 || left < 0 || right < 0 || left < W / 2 - ak) {
    release();
    return finish();
  }

  const int m0 = std::max(left - E, 0), m1 = std::min(right + E, W - 1);
  // The whole guard band has to be cleared before the mapping below, or a stripe column could be
  // mapped to another one that is about to be taken out.
  for (int m = m0; m <= m1; ++m) pbyPOI[m] = 0;
  // From here the line is reported as found, whatever the fill stage decides.
  found = 1;

  CDC_LOG(kUnit, 7, "Check POIPos.\n");
  auto usable = [&](int q) { return q >= 0 && q < W && pbyPOI[q] != 0; };
  for (int m = m0; m <= m1; ++m) {
    if (pbyPOI[m] != 0) continue;
    int to = -1;
    // The nearest usable column wins, the right one on a tie. With columns 1000 to 1040 taken out,
    // 1010 maps to 999, and 1020, which is 21 from both ends, maps to 1041. If none is within
    // reach, the mapping of the column to the left is copied.
    for (int o = 1; o < am + aj && to < 0; ++o) {
      if (usable(m + o))
        to = m + o;
      else if (usable(m - o))
        to = m - o;
    }
    if (to >= 0)
      pPOIPos[m] = static_cast<int16_t>(to);
    else if (m >= 1)
      pPOIPos[m] = pPOIPos[m - 1];
  }

  // The window is the stripe plus am columns on each side, with R1 exclusive. The fill also needs
  // a stripe of at least 0.02 inch, 1.6 inches of rows and both output tables.
  const int L0 = left - am, R1 = right + 1 + am;
  if (right - left + 1 < Res(0.02, nXRes) || !DoFillCalibrationLine || L0 < 0 || R1 >= W || N < Res(1.6, nYRes) ||
      pCalLineFlags == nullptr || pCalColumnShift == nullptr) {
    release();
    return finish();
  }

  /* Rows through which the stripe shows: a plain neutral window. */
  const int w = R1 - L0;
  // At least 85 percent of the window must be near its mean. A 30-column stripe at 300 dpi makes w
  // = 102 and req = 87.
  const int req = static_cast<int>(0.85 * w + 0.5);
  // The line buffer is used again, now for the sums of the rows that pass, so the sums of the
  // backing line must go.
  std::fill(pnBgLineMem, pnBgLineMem + lineLen, 0);
  int Q = 0;
  /* Scratch that cannot be had stops the fill as a rejected line does: the
   * line stays found, the tables as they were, the work buffers freed. */
  std::vector<int> ys, cbs, crs;
  std::vector<unsigned char> before;
  try {
    ys.resize(static_cast<size_t>(w));
    cbs.resize(static_cast<size_t>(w));
    crs.resize(static_cast<size_t>(w));
    before.resize(static_cast<size_t>(N));
  } catch (const std::bad_alloc&) {
    release();
    return finish();
  }
  for (int i = 0; i < N; ++i) {
    const unsigned char* row = pSrcLine[i];
    int sy = 0, scb = 0, scr = 0;
    for (int x = L0; x < R1; ++x) {
      px.YCC(row, x, &ys[x - L0], &cbs[x - L0], &crs[x - L0]);
      sy += ys[x - L0];
      scb += cbs[x - L0];
      scr += crs[x - L0];
    }
    const int Ym = (sy + w / 2) / w, Cbm = (scb + w / 2) / w, Crm = (scr + w / 2) / w;
    // Very dark, very light or clearly coloured windows are skipped, so text, edges or plain
    // backing do not feed the estimate.
    if (Ym < 80 || Ym > 223 || std::abs(Cbm) > 47 || std::abs(Crm) > 47) continue;
    int close = 0;
    for (int k = 0; k < w; ++k)
      if (std::abs(Ym - ys[k]) <= 31 && std::abs(Cbm - cbs[k]) <= 15 && std::abs(Crm - crs[k]) <= 15) ++close;
    if (close < req) continue;
    pnLOI[i] = 1;
    ++Q;
    px.AddRow(row, W, line);
  }
  const int Rpct = static_cast<int>(static_cast<int64_t>(Q) * 100 / N);
  auto mean = [&](int a, int b) {  // rounded mean of line[a..b)
    int64_t s = 0;
    for (int x = a; x < b; ++x) s += line[x];
    const int64_t n = b - a;
    return static_cast<int>((s + n / 2) / n);
  };
  int a = 0;
  // More than 1.6 inches of rows and at least 30 percent of them must qualify. This also keeps Q
  // above 0 for the division that follows.
  bool ok = Q > Res(1.6, nYRes) && Rpct >= 30;
  if (ok) {
    for (int x = 0; x < W; ++x) line[x] = (line[x] + Q / 2) / Q;
    pad();
    // Makes sure that the centre and both side ranges hold at least one column, since mean divides
    // by their length.
    ok = left + E <= right - E && L0 < left && right + 1 < R1;
  }
  const int Z = nDepth > 7 ? nDepth >> 3 : 1;
  if (ok) {
    // The centre leaves out E columns at each edge, where the stripe blends into its surroundings.
    // The weaker side decides the step: 150 against 135 and 137 gives 15 and 13, so a = 4. A
    // stronger stripe gets a smaller shift. Sides more than 19 apart mean an uneven background,
    // and the fill is dropped.
    const int Cm = mean(left + E, right - E + 1), Lm = mean(L0, left), Rm = mean(right + 1, R1);
    const int dL = Cm - Lm, dR = Cm - Rm;
    if (std::abs(Lm - Rm) > 19)
      ok = false;
    else if (dL >= 20 && dR >= 20)
      a = 4 - Z;
    else if (dL >= 12 && dR >= 12)
      a = 4;
    else if (dL >= 8 && dR >= 8)
      a = 4 + Z;
    else
      ok = false;
  }
  if (!ok) {
    release();
    return finish();
  }

  unsigned char* flags = pbyLOILine;
  if (Rpct >= 80) {
    std::memset(flags, 0x80, static_cast<size_t>(N));
  } else {
    // If the stripe shows in fewer than 80 percent of the rows, the shift is raised by Z, so the
    // correction is weaker.
    a = std::min(a + Z, nDepth);
    for (int i = 0; i < N; ++i) flags[i] = pnLOI[i] ? 0x80 : 0;
    const int grow = Res(0.01, nYRes);
    for (int pass = 0; pass < grow; ++pass) {
      // Each pass reads a copy of the flags. Working in place, a flag set at row i would be seen
      // at row i + 1 and run down to the end in a single pass.
      before.assign(flags, flags + N);
      for (int i = 0; i < N; ++i)
        if (before[i] == 0 && ((i > 0 && before[i - 1] == 0x80) || (i + 1 < N && before[i + 1] == 0x80)))
          flags[i] = 0x80;
    }
    // The low seven bits hold the fade step, which grows away from the flagged rows: with Z = 1
    // the first pass gives 0x81 and a second 0x82. At 300 dpi there is one pass, at 600 dpi there
    // are two.
    const int spread = std::max(1, Res(0.004, nYRes));
    for (int pass = 0; pass < spread; ++pass) {
      before.assign(flags, flags + N);
      for (int i = 0; i < N; ++i) {
        if (before[i] != 0) continue;
        int value = -1;
        if (i > 0 && i + 1 < N) {
          const bool l = (before[i - 1] & 0x80) != 0, r = (before[i + 1] & 0x80) != 0;
          const int el = before[i - 1] & 0x7f, er = before[i + 1] & 0x7f;
          if (l && r)
            value = Z + ((el + er + 1) >> 1);
          else if (l)
            value = Z + ((el + 1) >> 1);
          else if (r)
            value = Z + ((er + 1) >> 1);
        } else if (N > 1) {
          const unsigned char nb = before[i == 0 ? 1 : i - 1];
          if (nb & 0x80) value = Z + (nb & 0x7f);
        }
        if (value >= 0 && value < nDepth) flags[i] = static_cast<unsigned char>(0x80 + value);
      }
    }
  }
  // Earlier rows land at negative indexes, so pCalLineFlags must point at the entry of the first
  // current row, with P entries in front of it.
  for (int i = 0; i < N; ++i) pCalLineFlags[i - P] = flags[i];

  for (int x = left + E; x <= right - E; ++x) pCalColumnShift[x] = static_cast<unsigned char>(a);
  if (E >= 1) {
    // With a = 4, nDepth = 8 and E = 3, the columns left + 2 to left get 5, the next three 6 and
    // the next three 7. Columns farther out are left as they were.
    for (int v = a + 1, x = left + E - 1; v < nDepth && x >= 0; ++v)
      for (int k = 0; k < E; ++k, --x)
        if (x >= 0 && x < W) pCalColumnShift[x] = static_cast<unsigned char>(v);
    for (int v = a + 1, x = right - E + 1; v < nDepth && x < W; ++v)
      for (int k = 0; k < E; ++k, ++x)
        if (x >= 0 && x < W) pCalColumnShift[x] = static_cast<unsigned char>(v);
  }
  release();
  finish();
}
