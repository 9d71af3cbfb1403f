/*
 * cdcerode.cpp - dark-rim erosion of a cropped page
 *
 *   cdcErodeDarkBorder        driver: size class, colour analysis and
 *                             threshold, mask depths, per-side runs
 *   cdcErodeDarkBorderIndep   one side: depth profile, clean-up, paint
 *   cdcDetectDarkBorder       is a border strip mostly dark content?
 *   cdcDetectOutOfImage       outside-the-document runs of an output mask
 *   cdcDetectOutOfIRImage     outside-the-document runs of an IR image
 *
 * Per side, each position along the side walks inward from the edge until
 * the paper starts (gray: bright run; colour: bright run or chroma), giving
 * a depth profile. The profile is cleaned (unsteady stretches, bumps,
 * local mean/median, runs deeper than the default depth, short pieces),
 * limited by a default depth derived from the side's fill width and
 * extended by the mask depths; then each position's band is painted with
 * the paper colour sampled just inside it plus a little noise.
 *
 * Painting: all positions of a side are estimated from the unpainted image
 * first (in parallel), the fallbacks that borrow the pad colour of earlier
 * positions are decided in one ordered pass, and only then is the side
 * painted (in parallel). Results are therefore the same for any number of
 * threads but for the pad noise, which draws from rand().
 *
 * Sound behaviour kept where a literal reading would fault:
 *  - Two opposite sides whose reaches (detection, paint and sampling
 *    depths) can meet across the page run one after the other, top before
 *    bottom and left before right, instead of as parallel sections that
 *    would paint and sample the same pixels.
 *  - A mask stride below the width is refused (-2).
 *  - Profile reads outside the arrays and their guards take the end value
 *    (rims of pages whose resolutions differ more than 4:1 reach further
 *    than the guards); mask depths outside the side read the guard 0.
 */
#include "cropdeskew/cdcerode.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "background/bgppipeline.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/com.h"

namespace {

// Finds and paints over the dark rim that scanning leaves around a cropped page. The driver
// gathers what a side needs, namely a brightness threshold, mask depths and a flag that turns
// detection off, and calls cdcErodeDarkBorderIndep once per requested side. That function packs
// its arguments into SideArgs and lets one Side object do the work in coordinates common to the
// four sides: i runs along the side, j inward from its edge. Within a side the data passes from
// Walk through Clean to the estimates and the painting. Top and bottom are finished before left
// and right, because the corners belong to both.
const char kUnit[] = "CDCDocProcess";

// Logs the result and hands it back, so an exit can report and return in one expression.
inline int Out(const char* fn, int r) {
  CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", r);
  return r;
}

// Rounds half up, which holds for values from 0 upward only, as the cast cuts toward zero. 0.14 x
// 200 gives 28, 0.008 x 300 = 2.4 gives 2.
inline int Px(double v) { return static_cast<int>(v + 0.5); }

/* Work buffer from the frame's allocator; null when the size does not fit. */
template <class T>
OvBuffer<T> WorkAlloc(uint64_t count, uint64_t* pBytes) {
  // The byte count is handed out even when the request is refused, so the caller can log it. The
  // limit keeps the size within 32 bits: for int at most 1073741823 elements.
  const uint64_t bytes = count * sizeof(T);
  *pBytes = bytes;
  if (count > UINT64_C(0xFFFFFFFF) / sizeof(T)) return OvBuffer<T>();
  return OvBuffer<T>(static_cast<T*>(cdcAllocInternal(nullptr, bytes)));
}

/* ------------------------------------------------------------------ */
/*                         one side of the page                        */
/* ------------------------------------------------------------------ */

struct SideArgs {
  int strong, useFill;
  // Read only when useFill is set; otherwise it may be null.
  const int* fill;
  int horizontal, maskIsIR;
  const int* A;  // mask depths or null
  int mixed, disable;
  uint8_t* edge;
  int ch;
  // Byte offsets of red, green and blue within a pixel; gray pixels are read at offset 0 without
  // it.
  const int* pos;
  int L;
  long along;
  int dir;
  // Byte step from one j to the next. It stays positive; dir supplies the sign, -1 for the bottom
  // and right sides.
  long inward;
  // Pixel counts: E is the room from this edge to the opposite one, F the default depth, N1 the
  // look-ahead that confirms paper and the margin added behind it. C12a and C12x are the same
  // corner zone measured along the side and inward, which differ when the two resolutions do.
  int E, F, Fa, N1, C12a, C12x;
  const int *TR, *TG, *TB, *TCb, *TCr;
  int shift, BG, margin, R14, S, J, W3, M2, L6, L1, K4, share, grayTol, noise;
};

struct ColourTh {
  // Chroma limits for the colour walk. Th, Tg, Td and Tv apply to pixels darker than 64, the rest
  // to brighter ones; Tv, TB and TC are used again when the paper colour is estimated.
  int Th, Tg, Td, Tv, Tw, To, Tl, TC, TB;
};

// Serves one side for one Run. The array pointers lead into buffers that are local to Run, so the
// other methods work only while Run is active, and the SideArgs must outlive the object because
// only a reference is kept.
class Side {
 public:
  explicit Side(const SideArgs& a) : a_(a) {}
  int Run();

 private:
  const SideArgs& a_;
  // Number of guard entries before and behind each profile array, so that windows near the ends
  // can read past position 0 or L - 1.
  int G_ = 0;
  // P_ is the depth profile at work, Q_ its cleaned successor, R_ the rim followed from the two
  // ends, Fd_ the final depth and Dp_ the default depth of each position.
  int *P_ = nullptr, *Q_ = nullptr, *R_ = nullptr, *Fd_ = nullptr, *Dp_ = nullptr;
  // 255 marks a position whose depth may take part in the averaging; Clean sets 0 where it has
  // replaced a whole stretch.
  uint8_t* V_ = nullptr;
  const int* A_ = nullptr;
  ColourTh th_{};

  inline int Clip(int k) const { return std::clamp(k, -G_, a_.L + G_ - 1); }
  inline int P(int k) const { return P_[Clip(k)]; }
  inline int Q(int k) const { return Q_[Clip(k)]; }
  inline int A(int k) const { return (k < 0 || k >= a_.L) ? 0 : A_[k]; }
  // The products are formed in 64 bits, as a row offset of a large page can pass 32 bits. On the
  // bottom side, edge is the last row and j = 2 is the third row from below.
  inline const uint8_t* Pix(int i, int j) const {
    return a_.edge + static_cast<int64_t>(i) * a_.along + static_cast<int64_t>(j) * a_.dir * a_.inward;
  }
  inline void YCC(const uint8_t* p, int* y, int* cb, int* cr) const {
    const int r = p[a_.pos[0]], g = p[a_.pos[1]], b = p[a_.pos[2]];
    // The tables hold values times 2048, and 1024 is the half that rounds, so the constant fits a
    // shift of 11 only. White gives 2047 x 255 + 1024 = 523009, which shifts to 255. The
    // differences b - Y and r - Y lie within -255 to 255, so adding 256 keeps the index inside the
    // 512 entries.
    const int Y = (a_.TR[r] + a_.TG[g] + a_.TB[b] + 1024) >> a_.shift;
    *y = Y;
    *cb = (a_.TCb[b - Y + 256] + 1024) >> a_.shift;
    *cr = (a_.TCr[r - Y + 256] + 1024) >> a_.shift;
  }
  inline int Lum(const uint8_t* p) const {
    if (a_.ch == 1) return p[0];
    return (a_.TR[p[a_.pos[0]]] + a_.TG[p[a_.pos[1]]] + a_.TB[p[a_.pos[2]]] + 1024) >> a_.shift;
  }
  int LumRGB(int r, int g, int b) const {
    // Works on averaged colours held as int, hence the clamping before they index the tables.
    return (a_.TR[std::clamp(r, 0, 255)] + a_.TG[std::clamp(g, 0, 255)] + a_.TB[std::clamp(b, 0, 255)] + 1024) >>
           a_.shift;
  }
  // Repeats the end values into the guards. It must be called again after the array changes, or
  // windows at the ends would mix old and new depths.
  void Extend(int* arr) const {
    for (int k = 1; k <= G_; ++k) {
      arr[-k] = arr[0];
      arr[a_.L - 1 + k] = arr[a_.L - 1];
    }
  }
  int Walk(int i) const;
  void Clean();
  struct Estimate {
    int group = 0;  // 1: group colour, 2: dark colour, 0: neither
    int groupC[3] = {0, 0, 0};
    int darkC[3] = {0, 0, 0};
    // Kept apart from group because a position can have both a paper colour and a dark colour; Run
    // decides which of them counts.
    int hasDark = 0;
  };
  void EstimateAt(int i, int n, Estimate* e) const;
};

// Returns how many pixels from the edge belong to the rim at position i. The walk ends at the
// first j taken for paper and searches no deeper than the default depth plus the corner allowance.
// It reads the image and writes nothing, so positions can be walked in parallel.
int Side::Walk(int i) const {
  const int L = a_.L, E = a_.E, N1 = a_.N1, BG = a_.BG;
  const int limit = Dp_[i] + a_.C12x;
  if (limit <= 0) return 0;
  int stop = -1;
  if (a_.ch == 1) {
    int start = 0, restarts = 0;
    for (int j = 0; j < limit && stop < 0; ++j) {
      // The tests look N1 pixels ahead; this keeps them inside the page.
      if (j >= E - N1) continue;
      const int p = Pix(i, j)[0];
      // Brightness above 191 is accepted at once. Less bright pixels must exceed the threshold by
      // 8 both here and N1 further in, which with BG = 104 means at least 112 twice.
      const bool doc = p > 191 || (p >= BG + 8 && Pix(i, j + N1)[0] >= BG + 8);
      int run = 0;
      if (!doc) {
        start = -1;
      } else if (start == -1) {
        start = j;
        // Counts bright beginnings that follow a dark pixel; the second one ends the walk. With
        // dark pixels at 0 to 2, a bright one at 3, dark again at 4 and 5 and bright at 6, the
        // walk stops at 6.
        ++restarts;
      } else if (start == 0) {
        start = j;
      } else {
        run = j - start;
      }
      bool bright = p >= BG;
      // N1 + 1 consecutive pixels at or above the threshold also count as paper. With N1 = 2 a
      // single bright speck of one or two pixels does not pass.
      for (int k = 1; k <= N1 && bright; ++k) bright = Pix(i, j + k)[0] >= BG;
      if (run > N1 || restarts > 1 || bright) stop = j;
    }
  } else {
    const ColourTh& t = th_;
    // The chroma test also looks at the neighbours along the side; at the two ends the position
    // stands in for its missing neighbour.
    const int im = i > 0 ? i - 1 : i, ip = i + 1 < L ? i + 1 : i;
    int mem = -1;
    for (int j = 0; j < limit && stop < 0; ++j) {
      if (j >= E - N1) continue;
      int Y, Cb, Cr, Ym, Cbm, Crm, Yp, Cbp, Crp;
      YCC(Pix(i, j), &Y, &Cb, &Cr);
      YCC(Pix(im, j), &Ym, &Cbm, &Crm);
      YCC(Pix(ip, j), &Yp, &Cbp, &Crp);
      const bool doc = Y >= 192 || (Y >= BG + 8 && Lum(Pix(i, j + N1)) >= BG + 8);
      if (doc) {
        // One bright pixel is not enough: either the pixel before it was bright too, with j = 0
        // not counting, or the page is still at least BG bright 2 x N1 further in. Two bright
        // pixels at 4 and 5 thus stop the walk at 5.
        if (mem >= 1 || Lum(Pix(i, std::min(j + 2 * N1, E - 1))) >= BG) {
          stop = j;
          break;
        }
        mem = j;
      } else {
        mem = -1;
      }
      // Two measures of tint over three positions with weights 1-2-1. The smoothed values let
      // opposite tints cancel, while dS adds their size. Cb of 148, 108, 148 smooths to 128, a
      // deviation of 0, but contributes 20 to dS.
      const int sCb = (Cbm + 2 * Cb + Cbp) >> 2, sCr = (Crm + 2 * Cr + Crp) >> 2;
      const int dCb = std::abs(sCb - 128), dCr = std::abs(sCr - 128);
      const int dS = ((std::abs(Cbm - 128) + 2 * std::abs(Cb - 128) + std::abs(Cbp - 128)) >> 2) +
                     ((std::abs(Crp - 128) + 2 * std::abs(Cr - 128) + std::abs(Crm - 128)) >> 2);
      bool chroma;
      // Dark pixels are judged by their own limits, and there a strong tint in one of the three
      // positions is sufficient. Brighter pixels need a strong smoothed tint or sum.
      if (Y < 64) {
        chroma = ((dS >= t.Th || dCb + dCr >= t.Th) && (dCb >= t.Tg || dCr >= t.Td)) ||
                 std::abs(Cbm - 128) >= t.Tv || std::abs(Cb - 128) >= t.Tv || std::abs(Cbp - 128) >= t.Tv ||
                 std::abs(Crm - 128) >= t.Tv || std::abs(Cr - 128) >= t.Tv || std::abs(Crp - 128) >= t.Tv;
      } else {
        chroma = ((dS >= t.Tw || dCb + dCr >= t.Tw) && (dCb >= t.To || dCr >= t.Tl)) || dS >= t.TC ||
                 dCb + dCr >= t.TC || dCb >= t.TB || dCr >= t.TB;
      }
      if (chroma) stop = j;
    }
  }
  // The margin N1 is added behind the place found, limited to the page. With N1 = 2, a stop at 5
  // gives depth 7, and no stop within a limit of 40 gives 42. A stop at 0 means paper right at the
  // edge and gives no depth at all.
  if (stop < 0) return std::min(limit + N1, E);
  if (stop == 0) return 0;
  return std::min(stop + N1, E);
}

void Side::Clean() {
  const int L = a_.L, F = a_.F, J = a_.J, S = a_.S, C12x = a_.C12x;
  // P_ is the input of the steps below and Q_ collects their output. Steps 4b and 4c each end by
  // copying Q_ back to P_, so the next one starts from clean depths; steps 6 to 8 change Q_ only.
  // In strong mode steps 4 and 6 to 8 are left out.
  Extend(P_);
  Extend(Q_);
  /* 2. Corner flattening of top and bottom sides. */
  if (a_.horizontal) {
    // In a corner a column can run down the dark rim of the adjoining side and look too deep.
    // While the depth keeps falling away from the corner, the positions before the lowest point
    // take its value: with F = 10, depths 30, 24, 18, 12, 15 become 12, 12, 12, 12, 15.
    const int n = std::min({a_.Fa, a_.C12a, L});
    if (P_[0] > F && n > 1 && P_[1] <= P_[0]) {
      int k = 1;
      while (k + 1 < n && P_[k + 1] <= P_[k]) ++k;
      for (int x = 0; x < k; ++x) P_[x] = P_[k];
    }
    // The same from the other end, searching back through at most n positions.
    if (L >= 2 && P_[L - 1] > F && L - 2 >= L - n && P_[L - 2] <= P_[L - 1]) {
      int k = L - 2;
      while (k - 1 >= L - n && P_[k - 1] <= P_[k]) --k;
      for (int x = k + 1; x < L; ++x) P_[x] = P_[k];
    }
    Extend(P_);
  }
  /* 3. Continuation profile from both ends. */
  for (int k = -G_; k < L + G_; ++k) R_[k] = 0;
  // Follows the rim from position 0 for as long as the depth does not rise. A rise of up to K4
  // continues with the mask depth of the previous position, which is 0 without a mask; a larger
  // rise ends the rim.
  if (P_[0] > 0) {
    R_[0] = P_[0];
    int k = 1;
    for (; k < L; ++k) {
      R_[k] = P_[k] <= R_[k - 1] ? P_[k] : (P_[k] <= R_[k - 1] + a_.K4 ? A(k - 1) : 0);
      if (R_[k] <= 0) break;
    }
    // On top and bottom the whole stretch takes the last positive depth: 9, 7, 5, 0 becomes 5, 5,
    // 5, 0.
    if (a_.horizontal)
      for (int x = 0; x <= k - 2; ++x) R_[x] = R_[k - 1];
  }
  // The pass from the far end writes into the same array, so its values win where the two
  // stretches meet.
  if (P_[L - 1] > 0) {
    R_[L - 1] = P_[L - 1];
    int k = L - 2;
    for (; k >= 0; --k) {
      R_[k] = P_[k] <= R_[k + 1] ? P_[k] : (P_[k] <= R_[k + 1] + a_.K4 ? A(k + 1) : 0);
      if (R_[k] <= 0) break;
    }
    if (a_.horizontal)
      for (int x = k + 2; x < L; ++x) R_[x] = R_[k + 1];
  }
  if (!a_.strong) {
    /* 4a. Local range. */
    for (int i = 0; i < L; ++i) {
      if (V_[i] != 255) {
        Q_[i] = 0;
        continue;
      }
      // Q_ serves as scratch here: it holds the difference between the largest and smallest depth
      // within J - 1 positions to each side, not a depth.
      int lo = P(i), hi = lo;
      for (int x = i - J + 1; x <= i + J - 1; ++x) lo = std::min(lo, P(x)), hi = std::max(hi, P(x));
      Q_[i] = hi - lo;
    }
    for (int k = 1; k <= G_; ++k) Q_[-k] = Q_[L - 1 + k] = 0;
    /* 4b. Wide unsteady stretches. */
    int s = -1;
    // Ends an unsteady stretch s to t and turns its Q_ entries back into depths. A short one keeps
    // its profile. One of R14 positions or more is flattened to the smallest depth in and just
    // around it, and is marked so that the averaging in step 6 passes it over.
    auto close = [&](int t) {
      const int n = t - s + 1;
      if (n < a_.R14) {
        for (int x = s; x <= t; ++x) Q_[x] = P_[x];
      } else {
        int m = P(s - S + 1);
        for (int x = s - S + 1; x <= t + S; ++x) m = std::min(m, P(x));
        for (int x = s; x <= t; ++x) Q_[x] = m, V_[x] = 0;
      }
      s = -1;
    };
    for (int i = 0; i < L; ++i) {
      if (V_[i] == 255 && Q_[i] >= J) {
        if (s < 0) s = i;
      } else {
        if (s >= 0) close(i - 1);
        Q_[i] = P_[i];
      }
    }
    // A stretch that reaches the last position has no steady position behind it to close it.
    if (s >= 0) close(L - 1);
    for (int i = 0; i < L; ++i) P_[i] = Q_[i];
    Extend(P_);
    Extend(Q_);
    /* 4c. Bumps. */
    s = -1;
    for (int i = 0; i < L; ++i) {
      if (s < 0) {
        // A bump opens where the depth is J greater than S positions before, and closes where it
        // drops by J within the next S positions. Reads beyond the ends fall on the guards.
        if (P(i) - P(i - S) >= J) s = i;
        continue;
      }
      if (!(P(i) >= J && P(i) - P(i + S) >= J)) continue;
      const int n = i - s + 1;
      // Bumps that reach into a corner zone are kept, since greater depths are expected there.
      if (s >= a_.C12a && i < L - a_.C12a) {
        if (n < a_.R14) {
          int64_t sum = 0, sb = 0, sa = 0;
          for (int x = s; x <= i; ++x) sum += P(x);
          const int W3 = std::max(a_.W3, 1);
          for (int x = s - W3; x <= s - 1; ++x) sb += P(x);
          for (int x = i + 1; x <= i + W3; ++x) sa += P(x);
          // Rounded mean depths of the bump and of the W3 positions on either side. The bump must
          // stand J above both, so a mere step in the profile is left as it is.
          const int64_t mean = (sum + n / 2) / n, before = (sb + W3 / 2) / W3, after = (sa + W3 / 2) / W3;
          if (mean >= before + J && mean >= after + J) {
            const int a = s - S, e = i + S;
            // The bump is replaced by a straight line between the depths outside it. With S = 1,
            // depths 4 and 8 around three positions give 5, 6, 7.
            const int Pa = P(a), Pe = P(e);
            for (int x = a + 1; x <= e - 1; ++x)
              if (x >= 0 && x < L) Q_[x] = Pa + ((x - s + 1) * (Pe - Pa)) / (i - s + 2);
          }
        } else {
          // A long bump is dropped only if its inner part, S positions in from each end, is deep
          // throughout. Its depth becomes 0 and it takes no part in the averaging.
          bool deep = true;
          for (int x = s + S; x <= i - S && deep; ++x) deep = P(x) >= F + C12x + J;
          if (deep)
            for (int x = s; x <= i; ++x) Q_[x] = 0, V_[x] = 0;
        }
      }
      s = -1;
    }
    for (int i = 0; i < L; ++i) P_[i] = Q_[i];
    Extend(P_);
    Extend(Q_);
  } else {
    // Strong mode trusts the profile as walked; Q_ only has to match P_ because the later steps
    // read both.
    for (int i = -G_; i < L + G_; ++i) Q_[i] = P_[i];
  }
  /* 5. Cap. */
  for (int i = 0; i < L; ++i)
    if (Q_[i] > Dp_[i] + C12x) P_[i] = Q_[i] = Dp_[i] + C12x;
  if (!a_.strong) {
    /* 6. Local mean and median of the valid neighbours. */
    if (a_.M2 > 0) {
      std::vector<int> vals;
      for (int i = 0; i < L; ++i) {
        // Position i itself is valid past this test, so cnt below is at least 1 and the divisions
        // are defined.
        if (V_[i] != 255) continue;
        vals.clear();
        int64_t sum = 0;
        for (int x = std::max(0, i - a_.M2); x <= std::min(L - 1, i + a_.M2); ++x)
          if (V_[x] == 255) vals.push_back(P_[x]), sum += P_[x];
        const int cnt = static_cast<int>(vals.size());
        const int mean = static_cast<int>((sum + cnt / 2) / cnt);
        // Sorted from deep to shallow, so with an even count the shallower of the two middle
        // values is taken: 9, 7, 4, 2 gives 4.
        std::sort(vals.begin(), vals.end(), [](int u, int v) { return u > v; });
        const int median = vals[size_t(cnt / 2)];
        // Reads P_ and writes Q_, so earlier results do not feed into later ones. A depth of 0
        // stays 0 even beside a deep rim. Depths 12, 3, 2 have mean 6 and median 3, which gives 6.
        if (P_[i] > 0 && (mean > 0 || median > 0)) Q_[i] = std::max(mean, median);
      }
    }
    /* 7. Runs deeper than the default depth. */
    for (int i = 0; i < L;) {
      if (Q_[i] <= Dp_[i]) {
        ++i;
        continue;
      }
      const int s = i;
      while (i < L && Q_[i] > Dp_[i]) ++i;
      const int t = i - 1, n = t - s + 1;
      // Runs of L6 positions or more are taken as a real wide rim and stay; shorter ones are
      // bridged below.
      if (n >= a_.L6) continue;
      // For a run that starts at 0 this reads the guard entry, which holds the end value of the
      // last Extend.
      const int qs = Q_[s - 1 >= -G_ ? s - 1 : -G_];
      if (t < L - 1) {
        const int qt = Q_[t + 1];
        // Draws a rounded line from the depth before the run to the one behind it, limited to the
        // default depth. With 4 before, 10 behind and three positions it yields 4, 6, 8.
        for (int x = s; x <= t; ++x) Q_[x] = std::min(Dp_[x], qs + (n / 2 + (x - s) * (qt - qs)) / n);
      } else {
        for (int x = s; x <= t; ++x) Q_[x] = std::min(Dp_[x], qs);
      }
    }
    /* 8. Short shallow pieces. */
    for (int i = 0; i < L;) {
      if (!(Q_[i] > 0 && Q_[i] <= Dp_[i])) {
        ++i;
        continue;
      }
      const int s = i;
      while (i < L && Q_[i] > 0 && Q_[i] <= Dp_[i]) ++i;
      const int t = i - 1;
      // Only pieces with a position on both sides go; one that touches an end of the side may be
      // the rim of the corner and stays.
      if (s > 0 && t < L - 1 && t - s + 1 < a_.L1)
        for (int x = s; x <= t; ++x) Q_[x] = 0;
    }
  }
  /* 9. Final depth. */
  for (int i = 0; i < L; ++i) {
    // Replaced stretches take their depth from P_, the others the averaged Q_. Where the rim was
    // followed from an end, the depth is at least one more than R_: R_ = 5 and Q_ = 3 give 6,
    // while Q_ = 8 stays 8.
    Fd_[i] = V_[i] == 255 ? Q_[i] : P_[i];
    if (R_[i] > 0)
      Fd_[i] = Q_[i] <= R_[i] ? R_[i] + 1 : Q_[i];
    else if (Q_[i] > Dp_[i] + C12x)
      Fd_[i] = 0;
  }
  /* 10. Mask depths. */
  if (a_.A) {
    for (int i = 0; i < L; ++i) {
      const int d = A(i);
      // An IR mask overrules the detection, also with a depth of 0, which leaves the position
      // unpainted. An output mask can only deepen it: detected 6 and mask 8 give 9. The extra
      // pixel covers the transition at the mask's edge.
      if (a_.maskIsIR)
        Fd_[i] = d > 0 ? d + 1 : d;
      else if (d > 0)
        Fd_[i] = std::max(Fd_[i], d + 1);
    }
  }
}

/* Paper colour just inside the rim of position i (the image is unpainted). */
void Side::EstimateAt(int i, int n, Estimate* est) const {
  const int L = a_.L, E = a_.E, BG = a_.BG, K4 = a_.K4, tol = a_.grayTol;
  // Sampling starts N1 pixels behind the n pixels to be painted. The limit to E - 1 leaves at
  // least one sample on a page that is eroded to its far side.
  const int k0 = std::min(a_.N1 + n, E - 1);
  const int C = a_.ch == 1 ? 1 : 3;
  int64_t total = 0, darkN = 0, darkS[3] = {0, 0, 0};
  int64_t gN[2] = {0, 0}, gS[2][3] = {{0, 0, 0}, {0, 0, 0}};
  int gLast[2][3] = {{0, 0, 0}, {0, 0, 0}};
  int groups = 0;
  auto sample = [&](const uint8_t* p, bool own) {
    // Counts dark and unassigned samples as well, so a paper colour must hold its share of
    // everything looked at.
    ++total;
    int v[3];
    bool dark;
    int cb = 128, cr = 128;
    if (C == 1) {
      v[0] = p[0];
      dark = v[0] < BG;
    } else {
      v[0] = p[a_.pos[0]], v[1] = p[a_.pos[1]], v[2] = p[a_.pos[2]];
      int Y;
      YCC(p, &Y, &cb, &cr);
      // A pixel is dark only if it is below the threshold and close to neutral; a dark but clearly
      // coloured one counts as paper.
      const int lim = Y < 64 ? th_.Tv : th_.TB;
      dark = Y < BG && std::abs(cb - 128) < lim && std::abs(cr - 128) < lim;
    }
    if (dark) {
      // Dark samples from neighbouring positions are dropped, so the dark colour describes this
      // position alone.
      if (own) {
        ++darkN;
        for (int c = 0; c < C; ++c) darkS[c] += v[c];
      }
      return;
    }
    // Compares with the last sample of the group and not with its mean, so a group can follow a
    // gradual change of brightness.
    auto near = [&](int g) {
      for (int c = 0; c < C; ++c)
        if (std::abs(v[c] - gLast[g][c]) >= tol) return false;
      return true;
    };
    int g = -1;
    if (groups == 0) {
      g = 0;
      groups = 1;
    } else if (near(0)) {
      g = 0;
    } else if (groups == 1) {
      // At most two groups exist. In colour, the second opens only for a weakly tinted sample;
      // samples that fit neither group add to the total alone.
      if (C == 1 || std::abs(cb - 128) + std::abs(cr - 128) < th_.TC) {
        g = 1;
        groups = 2;
      }
    } else if (near(1)) {
      g = 1;
    }
    if (g < 0) return;
    ++gN[g];
    for (int c = 0; c < C; ++c) gS[g][c] += v[c], gLast[g][c] = v[c];
  };
  for (int k = k0; k <= k0 + K4 && k < E; ++k) sample(Pix(i, k), true);
  for (int l = -(a_.J - 1); l <= a_.J - 1; ++l) {
    if (l == 0 || i + l < 0 || i + l >= L) continue;
    // Where the neighbour's rim is deeper than this one's, its sampling starts deeper by the
    // difference. If that exceeds K4, no samples would be left and the neighbour is skipped.
    const int e = std::max(0, Fd_[i + l] - n);
    if (e > K4) continue;
    for (int k = k0 + e; k <= k0 + K4 && k < E; ++k) sample(Pix(i + l, k), false);
  }
  // With a share of 20 and 100 samples a group needs 20 members. The minimum of 1 keeps an empty
  // group from qualifying and so from being divided by 0.
  const int64_t q = std::max<int64_t>(1, total * a_.share / 100);
  if (gN[0] >= q || gN[1] >= q) {
    // The larger group wins, the first one on a tie.
    const int g = gN[1] > gN[0] ? 1 : 0;
    est->group = 1;
    for (int c = 0; c < C; ++c) est->groupC[c] = static_cast<int>((gS[g][c] + gN[g] / 2) / gN[g]);
  }
  if (darkN > 0) {
    est->hasDark = 1;
    for (int c = 0; c < C; ++c) est->darkC[c] = static_cast<int>((darkS[c] + darkN / 2) / darkN);
  }
}

/* The medians and the fill estimates sit in standard containers: without
 * memory for them the side ends as without its depth arrays. */
int Side::Run() try {
  const SideArgs& a = a_;
  const int L = a.L;
  // One more than the widest fixed window, so those windows stay inside the guards. Longer reaches
  // go through Clip.
  G_ = std::max(a.M2, a.J) + 1;
  // Strong mode sets the higher chroma limits, so a weakly tinted rim still counts as rim instead
  // of ending the walk.
  if (a.strong)
    th_ = {42, 24, 31, 48, 52, 32, 42, 80, 64};
  else
    th_ = {31, 20, 26, 40, 47, 28, 36, 72, 56};
  const int64_t span = int64_t(L) + 2 * G_;
  uint64_t bytes = 0;
  auto lines = WorkAlloc<int64_t>(uint64_t(3 * span + G_), &bytes);
  if (!lines) {
    CDC_LOG_AS(kUnit, 1, "cdcErodeDarkBorderIndep", "Error!! - Memory allocated. AllocatedSize=%u\n",
               unsigned(bytes));
    return -9;
  }
  memset(lines.get(), 0, size_t(bytes));
  auto ploi = WorkAlloc<uint8_t>(uint64_t(span), &bytes);
  if (!ploi) {
    CDC_LOG_AS(kUnit, 1, "cdcErodeDarkBorderIndep", "Error!! - Memory allocated. AllocatedSize=%u\n",
               unsigned(bytes));
    return -9;
  }
  memset(ploi.get(), 0, size_t(span));
  OvBuffer<int> border;
  // Without mask depths a zeroed array takes their place, so A() needs no test for null.
  if (!a.A) {
    border = WorkAlloc<int>(uint64_t(span), &bytes);
    if (!border) {
      CDC_LOG_AS(kUnit, 1, "cdcErodeDarkBorderIndep", "Error!! - Memory allocated. AllocatedSize=%u\n",
                 unsigned(bytes));
      return -9;
    }
    memset(border.get(), 0, size_t(bytes));
  }
  const int C = a.ch == 1 ? 1 : 3;
  auto pad = WorkAlloc<int>(uint64_t(C + 1) * uint64_t(span), &bytes);
  if (!pad) {
    CDC_LOG_AS(kUnit, 1, "cdcErodeDarkBorderIndep", "Error!! - Memory allocated. AllocatedSize=%u\n",
               unsigned(bytes));
    return -9;
  }
  memset(pad.get(), 0, size_t(bytes));

  // Five int arrays share this one block, each with its guards. For L = 1000 and G_ = 13 a span is
  // 1026 entries; the five need 5130 ints and the block holds 6182.
  int* base = reinterpret_cast<int*>(lines.get());
  P_ = base + G_;
  Q_ = P_ + span;
  R_ = Q_ + span;
  Fd_ = R_ + span;
  Dp_ = Fd_ + span;
  V_ = ploi.get() + G_;
  memset(V_, 255, size_t(L));
  A_ = a.A ? a.A : border.get() + G_;
  int* padFlag = pad.get() + G_;
  int* padCol = pad.get() + span + int64_t(G_) * C;

  for (int i = 0; i < L; ++i) {
    int d = a.F;
    // Left and right sides start deeper in the corners and slope down to F. With F = 10 and C12x =
    // 24 the default depth is 34 at position 0, 24 at 10 and 10 from 24 on; the far end mirrors
    // this.
    if (!a.horizontal) {
      if (i < a.C12a && a.C12x - i > 0)
        d = a.F + (a.C12x - i);
      else if (i >= L - a.C12a && a.C12x - (L - i) >= 1)
        d = a.F + (a.C12x - (L - i));
    }
    Dp_[i] = std::min(d, a.E);
  }
  Extend(Dp_);

  /* 1. Detected depth. */
  if (!a.disable && !(a.mixed && !a.strong)) {
#pragma omp parallel for schedule(static)
    // When this is skipped, P_ stays 0 from the clearing above, and only mask depths can still
    // cause painting on this side.
    for (int i = 0; i < L; ++i) P_[i] = Walk(i);
  }
  Clean();

  /* 11. Fill: estimate all, decide in order, then paint. */
  std::vector<Estimate> est(static_cast<size_t>(L));
  // Pixels to paint at each position; 0 leaves the position alone.
  std::vector<int> count(size_t(L), 0);
  if (!a.useFill) {
#pragma omp parallel for schedule(static)
    for (int i = 0; i < L; ++i) {
      if (Fd_[i] < 1) continue;
      EstimateAt(i, std::min(Fd_[i] + 1, a.E), &est[size_t(i)]);
    }
  }
  for (int i = 0; i < L; ++i) {
    if (Fd_[i] < 1) continue;
    const int n = std::min(Fd_[i] + 1, a.E);
    int* pc = padCol + int64_t(i) * C;
    if (a.useFill) {
      padFlag[i] = 1;
      // A given fill colour is used at full depth whatever its brightness. For gray only its first
      // entry is read.
      for (int c = 0; c < C; ++c) pc[c] = std::clamp(a.fill[c], 0, 255);
      count[size_t(i)] = n;
      continue;
    }
    const Estimate& e = est[size_t(i)];
    bool have = false;
    int col[3] = {0, 0, 0};
    // Choice of colour, best first: the paper group, the position's own dark colour where the mask
    // marks it as outside or at position 0, then a colour borrowed from earlier positions. The
    // last one depends on results of this same loop, which therefore has to run in order.
    if (e.group) {
      have = true;
      std::copy(e.groupC, e.groupC + 3, col);
    } else if ((i == 0 || A(i) > 0) && e.hasDark) {
      have = true;
      std::copy(e.darkC, e.darkC + 3, col);
    } else if (i > 0 && Fd_[i - 1] > 0) {
      if (C == 1) {
        int best = 0;
        // Takes the brightest pad value of up to M2 earlier positions. Those without a colour
        // still hold 0 and cannot win.
        for (int x = i - 1; x >= i - std::min(i, a.M2); --x) best = std::max(best, padCol[x]);
        if (best >= a.BG) have = true, col[0] = best;
      } else {
        const int* pp = padCol + int64_t(i - 1) * C;
        // In colour only the position directly before is borrowed from, and only if its pad is
        // bright or clearly tinted, so an unset black entry is not passed on.
        const int Y = LumRGB(pp[0], pp[1], pp[2]);
        const int cb = (a.TCb[std::clamp(pp[2] - Y, -256, 255) + 256] + 1024) >> a.shift;
        const int cr = (a.TCr[std::clamp(pp[0] - Y, -256, 255) + 256] + 1024) >> a.shift;
        const int lim = Y <= 63 ? th_.Tv : th_.TB;
        if (Y >= a.BG || std::abs(cb - 128) >= lim || std::abs(cr - 128) >= lim)
          have = true, std::copy(pp, pp + 3, col);
      }
    }
    if (!have) continue;
    const int lum = C == 1 ? col[0] : LumRGB(col[0], col[1], col[2]);
    // A colour darker than the threshold is painted only as far as the mask depth reaches. With n
    // = 12, a mask depth of 5 and luminance 40 against BG = 104, five pixels are painted; without
    // a mask, none.
    const int cnt = lum >= a.BG ? n : std::min(A(i), a.E);
    if (cnt <= 0) continue;
    padFlag[i] = 1;
    std::copy(col, col + C, pc);
    count[size_t(i)] = cnt;
  }
  const bool noise = !a.useFill;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < L; ++i) {
    const int cnt = count[size_t(i)];
    if (cnt <= 0) continue;
    const int* pc = padCol + int64_t(i) * C;
    for (int j = 0; j < cnt; ++j) {
      uint8_t* p = const_cast<uint8_t*>(Pix(i, j));
      for (int c = 0; c < C; ++c) {
        // With an offset of 6 the noise runs from -6 to 6 and is drawn separately for each
        // channel. A given fill colour is painted exactly.
        const int v = noise ? pc[c] + rand() % 13 - a.noise : pc[c];
        p[C == 1 ? 0 : a.pos[c]] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  CDC_LOG_AS(kUnit, 9, "cdcErodeDarkBorderIndep", "In: Free memory-pbyPLOIMem=%p\n", (void*)ploi.get());
  if (border) CDC_LOG_AS(kUnit, 9, "cdcErodeDarkBorderIndep", "In: Free memory-pnBorderMem=%p\n", (void*)border.get());
  CDC_LOG_AS(kUnit, 9, "cdcErodeDarkBorderIndep", "In: Free memory-pnDPadLineMem=%p\n", (void*)lines.get());
  CDC_LOG_AS(kUnit, 9, "cdcErodeDarkBorderIndep", "In: Free memory-pnDoGetPadMem=%p\n", (void*)pad.get());
  return 1;
} catch (const std::bad_alloc&) {
  // The containers do not report the size they asked for, so 0 is logged. The work buffers have
  // been released by their destructors.
  CDC_LOG_AS(kUnit, 1, "cdcErodeDarkBorderIndep", "Error!! - Memory allocated. AllocatedSize=%u\n", 0u);
  return -9;
}

}  // namespace

int cdcErodeDarkBorderIndep(int nDoStrongDetect, int nUseFillColor, const int* pnFillColor, int nHorizontal,
                            int nMaskIsIR, const int* pnMaskDepth, int nIsMixedDoc, int nDisableBorderDetect,
                            uint8_t* pbyEdge, int nChannels, const int* pnChannelPos, int nPositions,
                            long lStepAlong, int nDirection, long lStepInward, int nExtent, int nFill,
                            int nFillAlong, int nN1, int nC12a, int nC12x, const int* pnTR, const int* pnTG,
                            const int* pnTB, const int* pnTCb, const int* pnTCr, int nShift, int nBGThreshold,
                            int nLumMargin, int nR14, int nS, int nJ, int nW3, int nM2, int nL6, int nL1,
                            int nN1b, int nK4, int nJb, int nShare, int nGrayTolerance, int nM2b,
                            int nNoiseOffset) {
  (void)nN1b;
  (void)nJb;
  (void)nM2b;
  static const char fn[] = "cdcErodeDarkBorderIndep";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  // Colour pages need the five conversion tables; gray ones may pass null for them.
  if (!pbyEdge || !pnChannelPos || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
      (nChannels != 1 && (!pnTR || !pnTG || !pnTB || !pnTCb || !pnTCr)) || (nUseFillColor && !pnFillColor)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  // A side too short for its fill, margins and corner depth is left as it is and counts as done.
  // At 200 dpi with a fill of 0.05 it needs 10 + 2 + 24 + 8 = 44 pixels. The sum is formed in 64
  // bits so that it cannot overflow.
  if (nFill < 1 || nPositions < 1 || int64_t(nExtent) < int64_t(nFill) + nN1 + nC12x + nJ) return Out(fn, 1);
  SideArgs a;
  a.strong = nDoStrongDetect ? 1 : 0;
  a.useFill = nUseFillColor ? 1 : 0;
  a.fill = pnFillColor;
  a.horizontal = nHorizontal;
  a.maskIsIR = nMaskIsIR;
  a.A = pnMaskDepth;
  a.mixed = nIsMixedDoc;
  a.disable = nDisableBorderDetect;
  a.edge = pbyEdge;
  a.ch = nChannels;
  a.pos = pnChannelPos;
  a.L = nPositions;
  a.along = lStepAlong;
  a.dir = nDirection;
  a.inward = lStepInward;
  a.E = nExtent;
  a.F = nFill;
  a.Fa = nFillAlong;
  // Look-ahead, windows and sampling depth are kept from going negative, as they size the guards
  // and steer loops; S must be at least 1, or the bump test would compare a position with itself.
  a.N1 = std::max(nN1, 0);
  a.C12a = nC12a;
  a.C12x = nC12x;
  a.TR = pnTR, a.TG = pnTG, a.TB = pnTB, a.TCb = pnTCb, a.TCr = pnTCr;
  a.shift = nShift;
  a.BG = nBGThreshold;
  a.margin = nLumMargin;
  a.R14 = nR14;
  a.S = std::max(nS, 1);
  a.J = std::max(nJ, 0);
  a.W3 = nW3;
  a.M2 = std::max(nM2, 0);
  a.L6 = nL6;
  a.L1 = nL1;
  a.K4 = std::max(nK4, 0);
  a.share = nShare;
  a.grayTol = nGrayTolerance;
  a.noise = nNoiseOffset;
  Side side(a);
  return Out(fn, side.Run());
}

/* ------------------------------------------------------------------ */
/*                            mask depths                              */
/* ------------------------------------------------------------------ */

int cdcDetectOutOfImage(int* pnDepths, const uint8_t* pbyMask, int nCount, int nLength, long lLineStep,
                        long lPixelStep, uint8_t byCode) {
  if (!pnDepths || !pbyMask) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return -2;
  }
  // An empty side is a success and leaves the depths as they were.
  if (nCount <= 0 || nLength <= 0) return 1;
  // Codes 0 and 255 must match exactly. Other codes are tested as bits, and 255 is excluded
  // although it has them set: code 1 accepts 1, 3 and 5 but not 2 or 255.
  const bool exact = byCode == 0 || byCode == 255;
  for (int i = 0; i < nCount; ++i) {
    const uint8_t* line = pbyMask + static_cast<int64_t>(i) * lLineStep;
    int run = 0;
    for (int j = 1; j <= nLength; ++j) {
      const uint8_t v = line[static_cast<int64_t>(j - 1) * lPixelStep];
      const bool match = exact ? v == byCode : (v != 255 && (v & byCode) == byCode);
      if (!match) break;
      run = j;
    }
    // Keeps the deeper of the old and new run, so passes with different codes over one array
    // combine without adding up. The caller must clear the array before the first pass.
    pnDepths[i] = std::max(pnDepths[i], run);
  }
  return 1;
}

int cdcDetectOutOfIRImage(int* pnDepths, const uint8_t* pbyIR, int nCount, int nLength, long lLineStep,
                          long lPixelStep) {
  if (!pnDepths || !pbyIR) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return -2;
  }
  if (nCount <= 0 || nLength <= 0) return 1;
  for (int i = 0; i < nCount; ++i) {
    const uint8_t* line = pbyIR + static_cast<int64_t>(i) * lLineStep;
    int run = 0;
    for (int j = 1; j <= nLength; ++j) {
      // IR values above 175 count as outside the document; the first lower one ends the run.
      if (line[static_cast<int64_t>(j - 1) * lPixelStep] <= 175) break;
      run = j;
    }
    pnDepths[i] = std::max(pnDepths[i], run);
  }
  return 1;
}

/* ------------------------------------------------------------------ */
/*                          dark strip check                           */
/* ------------------------------------------------------------------ */

int cdcDetectDarkBorder(int* pnIsDarkBorder, const uint8_t* pSrc, int nBitsPerChannel, int nChannels,
                        int nChannelSeq, int nWidth, int nHeight, int nBytesPerLine, int nResolutionX,
                        int nResolutionY) {
  static const char fn[] = "cdcDetectDarkBorder";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  if (!pnIsDarkBorder || (nChannels != 1 && nChannels != 3 && nChannels != 4)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  *pnIsDarkBorder = 0;
  if (nBitsPerChannel == 1) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Don't support BW image.\n");
    return Out(fn, 1);
  }
  if (nBitsPerChannel != 8) return Out(fn, -4);
  if (nResolutionX < 50 || nResolutionY < 50) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong resolution, RGBDetectResolution=%d. Continue.\n", 50);
    return Out(fn, -4);
  }
  // Both dimensions need 0.16 times the resolution, 32 pixels at 200 dpi. A smaller strip returns
  // 2 with the flag left at 0.
  if (!pSrc || nWidth < Px(nResolutionX * 0.16) || nHeight < Px(nResolutionY * 0.16)) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Too small document.\n");
    return Out(fn, 2);
  }
  if (int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  // The longer dimension is measured at 50 dpi and the shorter one at its real resolution, so that
  // a thin strip does not shrink to a few rows.
  double dx, dy;
  if (nWidth > nHeight)
    dx = 50, dy = nResolutionY;
  else if (nWidth < nHeight)
    dx = nResolutionX, dy = 50;
  else
    dx = dy = 50;
  double u = nWidth / dx, v = nHeight / dy;
  // Sizes are brought below 6 units, then too small ones are raised, then the area to at least 4.
  // A strip of 1700 x 42 at 200 dpi starts as 34 x 0.21, shrinks to 4.54 x 0.21, grows to 4.54 x
  // 1.0 and is scaled to 227 x 200 pixels.
  while (u >= 6 || v >= 6) {
    if (u >= 6) u *= 0.75;
    if (v >= 6) v *= 0.75;
  }
  for (;;) {
    const bool gu = u < 1 && u * dx / 50 < 2, gv = v < 1 && v * dy / 50 < 2;
    if (!gu && !gv) break;
    if (gu) u *= 1.25;
    if (gv) v *= 1.25;
  }
  while (u * v < 4) {
    if (u >= v)
      v *= 1.25;
    else
      u *= 1.25;
  }
  const int sw = Px(u * dx), sh = Px(v * dy);
  CDC_LOG_AS(kUnit, 5, fn, "Run OVBGPColorDetection with nScaledWidth=%d, nScaledHeight=%d.\n", sw, sh);
  const int dch = nChannels == 1 ? 1 : 3;
  uint64_t bytes = 0;
  auto copy = WorkAlloc<uint8_t>(uint64_t(sw) * sh * dch, &bytes);
  if (!copy) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. Continue. AllocatedSize=%u\n", unsigned(bytes));
    return Out(fn, -9);
  }
  int r = comScaleRGB(pSrc, copy.get(), 8, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, 0, 0, dch, 0, sw,
                      sh, sw * dch, 0, 0);
  if (r != 1) return Out(fn, r);
  BGPDetectParams params;
  memset(&params, 0, sizeof params);
  params.lMode = 3;
  params.lPerformanceMode = 2;
  params.lRegionSize100In2 = 10;
  BGPCOIInfo list[10];
  memset(list, 0, sizeof list);
  int32_t count = 0;
  r = OVBGPColorDetection(&params, &count, 10, list, copy.get(), 8, dch, 0, sw, sh, sw * dch, 50, 50, 50, 0,
                          nullptr, 0, 0, nullptr, 0);
  if (r <= 0) return Out(fn, r);
  if (count <= 0) {
    CDC_LOG_AS(kUnit, 5, fn, "Detect no color. Continue.\n");
    return Out(fn, 1);
  }
  // With more than three dark colours that cover over 59 together, over 29 of very dark is
  // sufficient; otherwise over 69 is needed. Four dark colours with 70 in sum, 35 of it very dark,
  // set the flag; a single very dark colour with 65 does not.
  int nDark = 0, aDark = 0, aVeryDark = 0;
  for (int k = 0; k < count && k < 10; ++k) {
    const int Y = (306 * list[k].lRGB[0] + 601 * list[k].lRGB[1] + 117 * list[k].lRGB[2]) >> 10;
    if (Y <= 95) ++nDark, aDark += list[k].lRegionSizeRatio;
    if (Y <= 63) aVeryDark += list[k].lRegionSizeRatio;
  }
  *pnIsDarkBorder = (nDark > 3 && aDark > 59) ? (aVeryDark > 29) : (aVeryDark > 69);
  CDC_LOG_AS(kUnit, 5, fn, "pnIsDarkBorder[0]=%d\n", *pnIsDarkBorder);
  return Out(fn, 1);
}

/* ------------------------------------------------------------------ */
/*                               driver                                */
/* ------------------------------------------------------------------ */

namespace {

/* Luminance of a colour record of the colour list. */
inline int ListLum(int r, int g, int b) { return (306 * r + 601 * g + 117 * b) >> 10; }

/* Reach of a side into the page: deepest detection, paint or sample. */
int SideReach(double d, int resAcross, int resAlong, const int* A, int L) {
  // Uses the same limits as the side run, so the estimate belongs to the depth really used.
  d = std::clamp(d, 0.02, 0.5);
  const int F = Px(d * resAcross), C12x = Px(0.12 * resAcross), N1 = Px(0.01 * resAcross),
            K4 = Px(0.04 * resAcross);
  int amax = 0;
  if (A)
    for (int i = 0; i < L; ++i) amax = std::max(amax, A[i]);
  (void)resAlong;
  // The default depth can be F + C12x in a corner, the cap adds another C12x, and the walk and
  // final depth add N1 + 1. A mask depth may go beyond that.
  const int64_t fd = std::max<int64_t>(int64_t(F) + 2 * C12x + N1 + 1, int64_t(amax) + 1);
  return static_cast<int>(std::min<int64_t>(fd + 2 * N1 + K4 + 2, INT32_MAX / 4));
}

}  // namespace

int cdcGetErodeSizeClass(int nWidth, int nHeight, int nResolutionX, int nResolutionY, int nAdaptiveMode,
                         int* pnClass, int* pnBGPResolutionX, int* pnBGPResolutionY) {
  if (!pnClass || !pnBGPResolutionX || !pnBGPResolutionY || nWidth < 1 || nHeight < 1 || nResolutionX < 1 ||
      nResolutionY < 1)
    return -2;
  const int W = nWidth, H = nHeight;
  int xn = nResolutionX, yn = nResolutionY;
  const double w = static_cast<double>(W) / xn, h = static_cast<double>(H) / yn;
  int cls;
  if (w < 4 && h < 4 && w * h < 12) {
    // A page of 3.4 x 2.1 inches is a card. 3.9 x 3.9 is not, since its area of 15.2 passes 12,
    // and it falls into the small class.
    cls = CDC_ERODE_CARD;
  } else if (w < 6 || h < 6 || w * h < 40) {
    cls = CDC_ERODE_SMALL;
    /* Shrink the nominal resolutions until the page measures like a page. */
    for (;;) {
      const double ww = static_cast<double>(W) / xn, hh = static_cast<double>(H) / yn;
      if (!(ww < 6 || hh < 6 || ww * hh < 40)) break;
      // At 200 dpi, 1000 x 1400 pixels measure 5 x 7; at 150 dpi they measure 6.7 x 9.3 and the
      // loop ends. It also ends before a resolution would fall below 50.
      const int x2 = Px(xn * 0.75), y2 = Px(yn * 0.75);
      if (x2 <= 49 || y2 <= 49) break;
      xn = x2, yn = y2;
    }
  } else {
    cls = CDC_ERODE_NORMAL;
    // Large pages go the other way in adaptive mode: the nominal resolution rises by a quarter
    // until one dimension falls below 8.6. 2480 x 3508 at 200 dpi passes 250 and ends at 313.
    if (nAdaptiveMode && w >= 8.6 && h >= 8.6) {
      for (;;) {
        xn = Px(xn * 1.25), yn = Px(yn * 1.25);
        if (static_cast<double>(W) / xn < 8.6 || static_cast<double>(H) / yn < 8.6) break;
      }
    }
  }
  *pnClass = cls;
  *pnBGPResolutionX = xn;
  *pnBGPResolutionY = yn;
  return 1;
}

int cdcErodeIsMixedDoc(const BGPCOIInfo* pList, int nCount, int nIsSmallDoc) {
  // The classes overlap: a dark tinted colour counts both as dark and as chroma, so the sums below
  // may count its share twice.
  int nDark = 0, aDark = 0, nNeutralDark = 0, aNeutralDark = 0, nBright = 0, aBright = 0, nChroma = 0, aChroma = 0;
  for (int k = 0; k < nCount; ++k) {
    const int Y = ListLum(pList[k].lRGB[0], pList[k].lRGB[1], pList[k].lRGB[2]);
    const int c = pList[k].lC1C2Ratio, a = pList[k].lRegionSizeRatio;
    const bool neutral = c >= 89 && c <= 111;
    if (Y <= 95) ++nDark, aDark += a;
    if (Y <= 63 && neutral) ++nNeutralDark, aNeutralDark += a;
    if (Y >= 192) ++nBright, aBright += a;
    if (!neutral) ++nChroma, aChroma += a;
  }
  /* 1-2: much neutral black. */
  if (nDark > 3 && aDark > 59) {
    if (aNeutralDark > 29) return 1;
  } else if (aNeutralDark > 59) {
    return 1;
  }
  /* 3: many colours. */
  if (nIsSmallDoc) {
    if (nChroma > 2 && aChroma > 14) return 1;
    // From two tinted colours on, a small page is decided here; the last test is reached only with
    // fewer.
    if (nChroma >= 2) return aChroma + aDark >= 25;
  } else {
    if (nChroma > 5 && aChroma > 24) return 1;
    if (nChroma >= 4) return aChroma + aDark >= 60;
  }
  /* 4: what is neither paper nor black. */
  const int others = nCount - nBright - nNeutralDark;
  if (others <= 4) return 0;
  return 100 - (aBright + aNeutralDark) > 34;
}

int cdcErodeListThreshold(const BGPCOIInfo* pColor) {
  // Y1 is the luminance of the listed colour, Y2 that of the lower end of its range converted back
  // to RGB.
  const int Y1 = std::clamp(ListLum(pColor->lRGB[0], pColor->lRGB[1], pColor->lRGB[2]), 0, 255);
  const int L = pColor->lLCCRangeL[0], c1 = pColor->lLCCRangeL[1] - 128, c2 = pColor->lLCCRangeL[2] - 128;
  const int r2 = std::clamp(L + c1 - (2 * c2) / 3, 0, 255), g2 = std::clamp(L + (4 * c2) / 3, 0, 255),
            b2 = std::clamp(L - c1 - (2 * c2) / 3, 0, 255);
  const int Y2 = std::clamp(ListLum(r2, g2, b2), 0, 255);
  // The threshold is 65 % of Y1 or 95 % of Y2, whichever is lower, and at most 160. Y1 = 240 and
  // Y2 = 160 give 156 and 152, hence 152. If both are too dark, -1 tells the caller to look
  // elsewhere.
  int T = -1;
  if (Y1 > 96) {
    T = static_cast<uint8_t>(Y1 * 0.65 + 0.5);
    if (Y2 > 64) T = std::min<int>(T, static_cast<uint8_t>(Y2 * 0.95 + 0.5));
  } else if (Y2 > 64) {
    T = static_cast<uint8_t>(Y2 * 0.95 + 0.5);
  }
  if (T > 159) T = 160;
  return T;
}

int cdcErodeAutoThresholdValue(int nFound, int nThreshold) {
  // Values up to 91 are refused with -1. From 92 to 139 the result is 65 % of the value plus 20,
  // so 120 gives 91; from 140 on it is 104, which is 65 % of 160 and joins on without a jump.
  if (!nFound || nThreshold < 0 || nThreshold <= 91) return -1;
  if (nThreshold > 255 || nThreshold + 20 > 159) return 104;
  return static_cast<uint8_t>((nThreshold + 20) * 0.65 + 0.5);
}

// Works in place on pSrc. Arrays with one entry per side are ordered top, left, right, bottom. The
// page stays unchanged until the side runs at the end, so errors found before them leave it
// intact.
int cdcErodeDarkBorder(int nAdaptiveMode, int nDoStrongDetect, const int* pnDoErodeSide, int nLimitToEdgeFill,
                       int nUseFillColor, const int* pnFillColor, uint8_t* pSrc, int nBitsPerChannel,
                       double dEdgeFill_Top, double dEdgeFill_Left, double dEdgeFill_Right,
                       double dEdgeFill_Bottom, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                       int nBytesPerLine, int nResolutionX, int nResolutionY, int nMaskIsIR,
                       const uint8_t* pbyMask, int nMaskBytesPerLine, int nDoGetBackground,
                       uint8_t byBackgroundVal, int nHasBGThreshold, uint8_t byBGThreshold) {
  static const char fn[] = "cdcErodeDarkBorder";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  CDC_LOG_AS(kUnit, 5, fn, "In: EdgeFillT=%f, EdgeFillL=%f, EdgeFillR=%f, EdgeFillB=%f\n", dEdgeFill_Top,
             dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom);
  if (nBitsPerChannel == 1) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Don't support BW image.\n");
    return Out(fn, 1);
  }
  if (nBitsPerChannel != 8) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Not support bits per channel=%d.\n", nBitsPerChannel);
    return Out(fn, -4);
  }
  if (!pnDoErodeSide || (nUseFillColor && !pnFillColor)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  int resX = nResolutionX, resY = nResolutionY;
  if (resX < 50 || resY < 50) {
    CDC_LOG_AS(kUnit, 1, fn,
               "Warning!! Wrong resolution, nResolutionX=%d, nResolutionY=%d, set into the default value: 200\n",
               resX, resY);
    // Both resolutions are replaced even if only one is too low, so the two stay consistent.
    resX = resY = 200;
  }
  const int W = nWidth, H = nHeight;
  if (!pSrc || W < static_cast<int>(static_cast<float>(resX) * 0.8f + 0.5) ||
      H < static_cast<int>(static_cast<float>(resY) * 0.8f + 0.5)) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Too small document.\n");
    return Out(fn, 2);
  }
  // A mask that is neither IR nor wanted for limiting is ignored, and its line length is then not
  // checked.
  const bool useMask = pbyMask && (nMaskIsIR || nLimitToEdgeFill);
  if ((nChannels != 1 && nChannels != 3 && nChannels != 4) || int64_t(nBytesPerLine) < int64_t(W) * nChannels ||
      (useMask && nMaskBytesPerLine < W)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  DebugSaveImage(7, pSrc, W, H, nBytesPerLine, nChannels == 1 ? 2 : 4, resX, resY,
                 "OVCDC_cdcErodeDarkBorder-In.tif");
  int pos[4] = {0, 0, 0, 0};
  int TR[256], TG[256], TB[256], TCb[512], TCr[512];
  const bool colour = nChannels != 1;
  if (colour) {
    const int r = cdcGetRGBChannelSequence(nChannels, nChannelSeq, pos);
    if (r < 1) return Out(fn, r);
    // Weights times 2048, to match the shift of 11 passed to the sides. The tables live on this
    // stack frame and are shared by the side runs, which end before it does.
    for (int v = 0; v < 256; ++v) TR[v] = 612 * v, TG[v] = 1202 * v, TB[v] = 233 * v;
    for (int d = -256; d < 256; ++d) TCb[d + 256] = 262144 + 1155 * d, TCr[d + 256] = 262144 + 1460 * d;
  } else if (nChannelSeq < 0 || nChannelSeq > 5) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }

  /* 5. Size class. */
  int sizeClass = 0, xn = resX, yn = resY;
  // Size and resolutions were checked above, so the call cannot refuse them.
  cdcGetErodeSizeClass(W, H, resX, resY, nAdaptiveMode, &sizeClass, &xn, &yn);
  if (sizeClass == CDC_ERODE_CARD) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!!Don't process card size docs, finish. nIsCardDoc=%d\n", 1);
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Too small document.\n");
    return Out(fn, 2);
  }
  const bool small = sizeClass == CDC_ERODE_SMALL;

  /* 6. Adaptive colour analysis. */
  int BG = 104;
  bool haveBG = false;
  if (nHasBGThreshold) BG = byBGThreshold, haveBG = true;
  int mixed = 0;
  int adaptive = nAdaptiveMode;
  // Small pages get the colour analysis even when the caller did not ask for adaptive mode.
  if (small || adaptive) {
    const int region = small ? 10 : 40;
    if (small && !adaptive) {
      adaptive = 1;
      CDC_LOG_AS(kUnit, 1, fn, "Warning!!Enable adaptive mode on the small doc, nIsSmallDoc=%d. Set nAdaptiveMode=%d\n",
                 1, 1);
    }
    CDC_LOG_AS(kUnit, 5, fn, "nAdaptiveMode=%d. Run OVBGPColorDetection with nBGPResolutionX=%d, nBGPResolutionY=%d.\n",
               adaptive, xn, yn);
    BGPDetectParams params;
    memset(&params, 0, sizeof params);
    params.lMode = 3;
    params.lPerformanceMode = 2;
    params.lRegionSize100In2 = region;
    BGPCOIInfo list[10];
    memset(list, 0, sizeof list);
    int32_t count = 0;
    const int r = OVBGPColorDetection(&params, &count, 10, list, pSrc, 8, nChannels, nChannelSeq, W, H,
                                      nBytesPerLine, xn, yn, 50, 0, nullptr, 0, 0, nullptr, 0);
    // A failed analysis is not fatal: mixed stays 0 and the automatic threshold is tried next.
    if (r <= 0) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! OVBGPColorDetection failed!! Using the fixed threshold, Msg=%d.\n", r);
    } else if (count > 0) {
      mixed = cdcErodeIsMixedDoc(list, std::min<int>(count, 10), small ? 1 : 0);
      CDC_LOG_AS(kUnit, 5, fn, "nAdaptiveMode=%d. Check if it is mixed doc. nIsMixedDoc=%d.\n", adaptive, mixed);
      if (!haveBG) {
        const int T = cdcErodeListThreshold(&list[0]);
        if (T >= 0) {
          BG = T;
          haveBG = true;
          CDC_LOG_AS(kUnit, 5, fn,
                     "nAdaptiveMode=%d. Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
                     adaptive, BG);
        }
      }
    }
  }

  /* 7. Automatic threshold. */
  if (!haveBG) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      int32_t found = 0, t = 0;
      const int r = OVBGPAutoThreshold(pSrc, 8, nChannels, nChannelSeq, W, H, nBytesPerLine, resX, resY,
                                       attempt == 0 ? 1 : 0, attempt == 0 ? 64 : 0, &found, &t);
      if (r <= 0) {
        CDC_LOG_AS(kUnit, 1, fn, "Warning!! OVBGPAutoThreshold failed!! Using the fixed threshold, Msg=%d.\n", r);
        break;
      }
      // No usable threshold leads to a second attempt with other settings; an error ends the
      // search and leaves BG as it was.
      if (r != 1) continue;
      const int T = cdcErodeAutoThresholdValue(found, t);
      if (T < 0) continue;
      BG = T;
      CDC_LOG_AS(kUnit, 5, fn, "OVBGPAutoThreshold. Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
                 BG);
      break;
    }
  }

  /* 8. Mask depths. */
  const int m = Px(0.02 * std::max(resX, resY));
  OvBuffer<int> depthMem;
  OvBuffer<uint8_t> irMem;
  int* depth[4] = {nullptr, nullptr, nullptr, nullptr};  // top, left, right, bottom at entry 0
  if (useMask) {
    // Only with a known background darker than the threshold are mask pixels with bit 1 set also
    // counted as outside.
    const bool strongRuns = nDoStrongDetect && nDoGetBackground && BG > byBackgroundVal;
    uint64_t bytes = 0;
    // Two arrays of W and two of H entries, each with m zero entries at both ends, in one block.
    depthMem = WorkAlloc<int>(2 * (uint64_t(W) + H + 4 * uint64_t(m)), &bytes);
    if (!depthMem) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
      return Out(fn, -9);
    }
    memset(depthMem.get(), 0, size_t(bytes));
    int* p = depthMem.get();
    depth[0] = p + m;                              // top: W
    depth[3] = depth[0] + W + 2 * m;               // bottom: W
    depth[1] = depth[3] + W + 2 * m;               // left: H
    depth[2] = depth[1] + H + 2 * m;               // right: H
    const uint8_t* mask = pbyMask;
    long mbpl = nMaskBytesPerLine;
    if (nMaskIsIR) {
      // The IR mask is cleaned on a 100 dpi copy and scaled back to page size, because the depths
      // are counted in page pixels. One buffer holds the full-size result with the small copy
      // behind it.
      const int w2 = static_cast<int>(static_cast<float>(W) * 100 / static_cast<float>(resX) + 0.5f);
      const int h2 = static_cast<int>(static_cast<float>(H) * 100 / static_cast<float>(resY) + 0.5f);
      irMem = WorkAlloc<uint8_t>(uint64_t(W) * H + uint64_t(w2) * h2, &bytes);
      if (!irMem) {
        CDC_LOG_AS(kUnit, 1, fn,
                   "Warning!! - Memory allocated failed, use the original IR mask, disable noises removal. "
                   "AllocatedSize=%u\n",
                   unsigned(bytes));
      } else {
        uint8_t* full = irMem.get();
        uint8_t* low = full + int64_t(W) * H;
        int r = comScaleRGB(pbyMask, low, 8, 1, 0, W, H, nMaskBytesPerLine, resX, resY, 1, 0, w2, h2, w2, 100, 100);
        if (r == 1) r = comGaussianFilter3x3_C1M(low, low, nullptr, w2, h2, w2, w2, 0);
        if (r == 1) r = comClose3x3_C1M(low, low, nullptr, w2, h2, w2, w2, 0, 1);
        if (r == 1) r = comDilate3x3_C1M(low, low, nullptr, w2, h2, w2, w2, 0, 1);
        if (r == 1) r = comScaleRGB(low, full, 8, 1, 0, w2, h2, w2, 100, 100, 1, 0, W, H, W, resX, resY);
        if (r != 1) return Out(fn, r);
        DebugSaveImage(8, full, W, H, W, 2, resX, resY, "OVCDC_EC_IRImagePreprocess.tif");
        mask = full;
        mbpl = W;
      }
    }
    int res[4] = {1, 1, 1, 1};
    // The bottom starts at the last row and steps back by a line, the right side starts at the
    // last column and steps back by a pixel. Each section fills its own depth array and result, so
    // they do not interfere.
    const int64_t last = int64_t(H - 1) * mbpl;
#pragma omp parallel sections
    {
#pragma omp section
      {
        res[0] = nMaskIsIR ? cdcDetectOutOfIRImage(depth[0], mask, W, H, 1, mbpl)
                           : cdcDetectOutOfImage(depth[0], mask, W, H, 1, mbpl, 0);
        if (res[0] == 1 && !nMaskIsIR && strongRuns) res[0] = cdcDetectOutOfImage(depth[0], mask, W, H, 1, mbpl, 1);
      }
#pragma omp section
      {
        res[3] = nMaskIsIR ? cdcDetectOutOfIRImage(depth[3], mask + last, W, H, 1, -mbpl)
                           : cdcDetectOutOfImage(depth[3], mask + last, W, H, 1, -mbpl, 0);
        if (res[3] == 1 && !nMaskIsIR && strongRuns)
          res[3] = cdcDetectOutOfImage(depth[3], mask + last, W, H, 1, -mbpl, 1);
      }
#pragma omp section
      {
        res[1] = nMaskIsIR ? cdcDetectOutOfIRImage(depth[1], mask, H, W, mbpl, 1)
                           : cdcDetectOutOfImage(depth[1], mask, H, W, mbpl, 1, 0);
        if (res[1] == 1 && !nMaskIsIR && strongRuns) res[1] = cdcDetectOutOfImage(depth[1], mask, H, W, mbpl, 1, 1);
      }
#pragma omp section
      {
        res[2] = nMaskIsIR ? cdcDetectOutOfIRImage(depth[2], mask + W - 1, H, W, mbpl, -1)
                           : cdcDetectOutOfImage(depth[2], mask + W - 1, H, W, mbpl, -1, 0);
        if (res[2] == 1 && !nMaskIsIR && strongRuns)
          res[2] = cdcDetectOutOfImage(depth[2], mask + W - 1, H, W, mbpl, -1, 1);
      }
    }
    for (int k = 0; k < 4; ++k)
      if (res[k] != 1) return Out(fn, res[k]);
    if (nLimitToEdgeFill) {
      const double d[4] = {dEdgeFill_Top, dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom};
#pragma omp parallel for schedule(static)
      for (int k = 0; k < 4; ++k) {
        const bool horiz = k == 0 || k == 3;
        const int across = horiz ? resY : resX, along = horiz ? resX : resY, L = horiz ? W : H;
        // Mask depths are cut to the side's fill width, with 0.16 more in the corner zones. At 200
        // dpi and a fill of 0.05 the limit is 10, and 42 within 24 positions of an end.
        const int c = Px(0.12 * along), capEnd = Px((d[k] + 0.16) * across), cap = Px(d[k] * across);
        for (int i = 0; i < L; ++i) {
          const int lim = (i < c || i >= L - c) ? capEnd : cap;
          if (depth[k][i] > lim) depth[k][i] = lim;
        }
      }
    }
  }

  /* 9. Dark strips. */
  int disable[4] = {0, 0, 0, 0};
  {
    static const char* kName[4] = {"Top", "Left", "Right", "Bottom"};
    static const char* kFlag[4] = {"T", "L", "R", "B"};
    const double d[4] = {dEdgeFill_Top, dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom};
    for (int k = 0; k < 4; ++k) {
      const bool horiz = k == 0 || k == 3;
      const int extent = horiz ? H : W;
      // The 0.16 added to the fill is the least thickness cdcDetectDarkBorder accepts, so a strip
      // with a small fill is still examined.
      const int n = std::clamp(Px((d[k] + 0.16) * (horiz ? resY : resX)), 0, extent);
      const uint8_t* start = pSrc;
      if (k == 3) start = pSrc + int64_t(H - n) * nBytesPerLine;
      if (k == 2) start = pSrc + int64_t(W - n) * nChannels;
      const int r = cdcDetectDarkBorder(&disable[k], start, 8, nChannels, nChannelSeq, horiz ? W : n, horiz ? n : H,
                                        nBytesPerLine, resX, resY);
      // The check is only a refinement: on an error the side keeps its depth detection and the
      // work goes on.
      if (r <= 0) {
        disable[k] = 0;
        CDC_LOG_AS(kUnit, 1, fn, "Warning!! %s: cdcDetectDarkBorder failed!! Continue. Msg=%d.\n", kName[k], r);
      } else {
        CDC_LOG_AS(kUnit, 5, fn, "%s: cdcDetectDarkBorder detected, nDisableBorderDetect%s=%d.\n", kName[k], kFlag[k],
                   disable[k]);
      }
    }
  }

  /* 10. Erosion: top and bottom, then left and right. */
  const double fills[4] = {dEdgeFill_Top, dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom};
  auto runSide = [&](int k) -> int {
    // A side that was not requested reports success, so the callers need no special case.
    if (!pnDoErodeSide[k]) return 1;
    const bool horiz = k == 0 || k == 3;
    const int across = horiz ? resY : resX, along = horiz ? resX : resY;
    const double d = std::clamp(fills[k], 0.02, 0.5);
    uint8_t* edge = pSrc;
    long stepAlong, stepIn;
    int dir = 1;
    if (horiz) {
      stepAlong = nChannels;
      stepIn = nBytesPerLine;
      if (k == 3) edge = pSrc + int64_t(H - 1) * nBytesPerLine, dir = -1;
    } else {
      stepAlong = nBytesPerLine;
      stepIn = nChannels;
      if (k == 2) edge = pSrc + int64_t(W - 1) * nChannels, dir = -1;
    }
    const int L = horiz ? W : H, E = horiz ? H : W;
    // Distances into the page use the resolution across the side, run lengths and windows the one
    // along it. On a page with equal resolutions the two agree.
    const int N1 = Px(0.01 * across), J = Px(0.04 * along), M2 = Px(0.02 * along);
    return cdcErodeDarkBorderIndep(
        nDoStrongDetect, nUseFillColor, pnFillColor, horiz ? 1 : 0, nMaskIsIR && pbyMask ? 1 : 0, depth[k], mixed,
        disable[k], edge, nChannels, pos, L, stepAlong, dir, stepIn, E, Px(d * across), Px(d * along), N1,
        Px(0.12 * along), Px(0.12 * across), colour ? TR : nullptr, colour ? TG : nullptr, colour ? TB : nullptr,
        colour ? TCb : nullptr, colour ? TCr : nullptr, 11, BG, 8, Px(0.14 * across), std::max(1, Px(0.008 * along)),
        J, Px(0.03 * across), M2, Px(0.6 * along), Px(1.0 * along), N1, Px(0.04 * across), J, 20, 48, M2, 6);
  };
  /* Opposite sides run together only when their reaches cannot meet. */
  auto pairRun = [&](int k1, int k2, int* r1, int* r2) {
    const bool horiz = k1 == 0;
    const int across = horiz ? resY : resX, along = horiz ? resX : resY, L = horiz ? W : H, E = horiz ? H : W;
    // At 200 dpi, a fill of 0.05 and no mask, each side reaches 75 pixels, so the two run together
    // on pages with more than 150 pixels between them.
    const int64_t reach = int64_t(SideReach(fills[k1], across, along, depth[k1], L)) +
                          SideReach(fills[k2], across, along, depth[k2], L);
    if (!pnDoErodeSide[k1] || !pnDoErodeSide[k2] || reach >= E) {
      *r1 = runSide(k1);
      *r2 = runSide(k2);
      return;
    }
#pragma omp parallel sections
    {
#pragma omp section
      *r1 = runSide(k1);
#pragma omp section
      *r2 = runSide(k2);
    }
  };
  int rT = 1, rB = 1, rL = 1, rR = 1;
  // Left and right must wait for this pair: they read and paint the corners too, and would
  // otherwise race with it. They are left out if top or bottom failed.
  pairRun(0, 3, &rT, &rB);
  int result = 1;
  // If both sides fail, the bottom's code is returned, and for the next pair the right side's.
  if (rB <= 0)
    result = rB;
  else if (rT <= 0)
    result = rT;
  if (result == 1) {
    DebugSaveImage(7, pSrc, W, H, nBytesPerLine, nChannels == 1 ? 2 : 4, resX, resY,
                   "OVCDC_cdcErodeDarkBorder-TB.tif");
    pairRun(1, 2, &rL, &rR);
    if (rR <= 0)
      result = rR;
    else if (rL <= 0)
      result = rL;
    DebugSaveImage(7, pSrc, W, H, nBytesPerLine, nChannels == 1 ? 2 : 4, resX, resY,
                   "OVCDC_cdcErodeDarkBorder-Out.tif");
  }
  if (depthMem) CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pnBoderMem=%p\n", (void*)depthMem.get());
  if (irMem) CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pIRMaskMem=%p\n", (void*)irMem.get());
  return Out(fn, result);
}
