// Generated first strips measured as the detection driver measures them:
// line-pair test, backing band, backing colour, then the calibration line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccalibration.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "support/feeder_page.h"

namespace {

// Draws first strips, a stretch of backing above the top of a sheet, and checks what the backing
// measurement reports about them. A Backing describes the strip, Paint turns its line-pair or
// stripe flag into a colour function, and MakeStrip renders it. MeasureStrip then runs its steps
// in order: the line-pair answer and the extracted band feed the colour step, and the resulting
// record decides whether a calibration line is searched. Records clears the shared record around
// each strip, so results have to be read while it is in scope.
struct Backing {
  std::string name;
  int level;                                   /* the generator's level */
  double sigma;                                /* noise, levels */
  std::function<void(double xIn, int rgb[3])> at; /* colour of the backing at x inches; null: flat level */
  bool linePair = false;
  bool stripe = false;
};

/* Gaussian noise from rand(), deterministic for a seed: the two uniforms
 * of a draw, and its value. */
void GaussUniforms(double* u, double* v) {
  *u = (rand() + 1.0) / (RAND_MAX + 2.0);
  *v = (rand() + 1.0) / (RAND_MAX + 2.0);
}
// Box-Muller transform; GaussUniforms gives values strictly between 0 and 1, so the logarithm
// stays finite and the root real.
double GaussOf(double u, double v) { return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v); }

/* GaussOf from tables: log on [1/2, 1] and cos over a turn in 4096 linear
 * steps, which miss them by under 7.5e-9 and 3e-7; where -2 log u >= 1e-3
 * the value lies within 7.5 * 3e-7 + 1.5e-8 / (2 sqrt(1e-3)) < 2.5e-6 of
 * GaussOf's; elsewhere false. */
class GaussSteps {
 public:
  // Both tables hold kSteps + 1 entries because the interpolation in Approx reads the entry after
  // its index.
  GaussSteps() {
    for (int k = 0; k <= kSteps; ++k) {
      log_[k] = std::log(0.5 + 0.5 * k / kSteps);
      cos_[k] = std::cos(6.283185307179586 * k / kSteps);
    }
  }
  bool Approx(double u, double v, double* gauss) const {
    int e = 0;
    // Splits u so that one octave of logarithms is enough: u = 0.375 gives m = 0.75 and e = -1,
    // hence a = 2048 and l = -2 (log 0.75 - log 2), about 1.96.
    const double m = std::frexp(u, &e); /* [1/2, 1) */
    const double a = (m - 0.5) * (2 * kSteps), b = v * kSteps;
    const int i = std::min(static_cast<int>(a), kSteps - 1), k = std::min(static_cast<int>(b), kSteps - 1);
    const double l = -2 * (log_[i] + (a - i) * (log_[i + 1] - log_[i]) + e * 0.6931471805599453);
    // Near u = 1 the value l goes to zero and the square root magnifies the table error, so the
    // caller has to compute the exact value there.
    if (!(l >= 1e-3)) return false;
    *gauss = std::sqrt(l) * (cos_[k] + (b - k) * (cos_[k + 1] - cos_[k]));
    return true;
  }

 private:
  static constexpr int kSteps = 4096;
  double log_[kSteps + 1], cos_[kSteps + 1];
};

/* clamp(lround(level + sigma * GaussOf(u, v)), 0, 255) for a whole level:
 * the tables' sum, within 2.5e-6 sigma of the exact one, rounds as it does
 * wherever it keeps 1e-4 (1 + sigma) clear of a half. */
int NoisyLevel(int level, double sigma, double u, double v) {
  static const GaussSteps steps;
  double g;
  if (steps.Approx(u, v, &g)) {
    // With level 200, sigma 3 and g = 0.45, q is 201.35: the part 0.35 is far from a half and the
    // result is 201. Flooring also suits negatives: -0.3 gives whole -1, part 0.7, and so 0.
    const double q = level + sigma * g, whole = std::floor(q), part = q - whole;
    if (std::fabs(part - 0.5) > 1e-4 * (1 + std::fabs(sigma)))
      return std::min(255, std::max(0, static_cast<int>(whole) + (part > 0.5)));
  }
  return std::min(255, std::max(0, static_cast<int>(std::lround(level + sigma * GaussOf(u, v)))));
}

/* A first strip: `above` inches of backing over the top of the document. */
FeederPage MakeStrip(const Backing& bk, int dpi, int channels, double above, unsigned seed) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = 3.0;
  spec.scanHIn = above + 0.9;
  spec.docWIn = 2.6;
  spec.docHIn = 3.0;
  // The sheet is 3 inches high, so this centre puts its top edge `above` inches down; its lower
  // end runs past the 0.9 inch of it that is scanned.
  spec.docCyIn = above + 1.5;
  spec.backing = bk.level;
  spec.channels = channels;
  // A coloured backing gets its noise in the loop below, so the generator must not add noise as
  // well.
  spec.noiseSigma = bk.at ? 0.0 : bk.sigma;
  spec.seed = seed;
  FeederPage p = MakeFeederPage(spec);
  if (bk.at) {
    // Restarts the sequence after the generator has run, so the painted noise depends on the seed
    // and not on how many numbers the generator drew.
    srand(seed);
    for (int y = 0; y < p.h; ++y) {
      /* only the band near the outline takes the distance */
      int a, b, c0, c1;
      p.EdgeBand(y, &a, &b, &c0, &c1);
      for (int x = 0; x < p.w; ++x) {
        if (x >= c0 && x < c1) {
          // Jumps over the columns from c0 to c1, which keep the generator's pixels; the loop's
          // increment then lands on c1.
          x = c1 - 1;
          continue;
        }
        // Pixels of the sheet and those within 1.5 pixels outside its outline keep what the
        // generator drew, so the blended edge survives.
        if (x >= a && x < b && p.SignedDistance(x + 0.5, y + 0.5) > -1.5) continue;
        int rgb[3];
        bk.at((x + 0.5) / dpi, rgb);
        for (int& c : rgb) {  // independent noise per channel, as the generator's
          if (bk.sigma > 0) {
            double u, v;
            GaussUniforms(&u, &v);
            c = NoisyLevel(c, bk.sigma, u, v);
          } else {
            c = std::min(255, std::max(0, static_cast<int>(std::lround(c + 0.0))));
          }
        }
        // Gray keeps the first channel, yet three were drawn, so the random sequence advances
        // equally for one and three channels.
        if (channels == 1) rgb[1] = rgb[2] = rgb[0];
        p.Put(x, y, rgb[0], rgb[1], rgb[2]);
      }
    }
  }
  return p;
}

// The weights add up to 1023, and gray is rounded where colour is truncated: level 200 gives 200
// in gray but 199 in colour.
int Luma(int r, int g, int b, int channels) {
  return channels == 1 ? (306 * r + 601 * g + 116 * b + 512) >> 10 : (306 * r + 601 * g + 116 * b) >> 10;
}

// The -1 values mark answers that were not written; calFound keeps it, and poi and pos stay empty,
// when the calibration step is skipped.
struct Measured {
  int isLinePair = -1, bandMsg = 0, bandHeight = 0, black = 0, colourMsg = 0;
  int calFound = -1;
  std::vector<uint8_t> poi;
  std::vector<int16_t> pos;
};

// The record is reached through pointers to shared state, so it is reset before use and again at
// the end, lest one strip's result reach the next.
struct Records {
  CDCBgInfo* bg;
  CDCInputInfo* in;
  Records() {
    cdcSetContext(0);
    bg = cdcGetBgInfo();
    in = cdcGetInputInfo();
    cdcResetInfo(0, bg, in, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
  }
  ~Records() { cdcResetInfo(0, bg, in, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo()); }
};

Measured MeasureStrip(const FeederPage& p, Records& rec, int wanted) {
  Measured m;
  const int lpRows = std::min(static_cast<int>(0.3 * p.dpiY + 0.5), p.h);
  std::vector<const uint8_t*> rows = p.RowPointers(0, p.h);
  auto** pp = const_cast<unsigned char**>(rows.data());
  EXPECT_EQ(cdcIsLinePairsBGImage(pp, 8, p.channels, p.seq, p.w, lpRows, p.bpl, p.dpiX, p.dpiY, &m.isLinePair), 1);
  const int minLines = static_cast<int>(0.04 * p.dpiY + 0.5);
  // Room for the wanted rows, but for no fewer than 0.04 inch of them, which is 12 rows at 300
  // dpi.
  std::vector<uint8_t> band(static_cast<size_t>(p.bpl) * std::max(wanted, minLines));
  m.bandMsg = cdcGetBackground(p.px.data(), band.data(), p.w, p.h, 8, p.channels, p.seq, p.bpl, p.dpiX, p.dpiY, wanted,
                               p.bpl, 18, 12, &m.bandHeight, &m.black);
  if (m.bandMsg == 1) {
    const unsigned char pad[3] = {0, 0, 0};
    // The same band serves as both input images, and the line-pair answer from above goes in
    // unchanged.
    m.colourMsg = cdcFindBackgroundColor(rec.bg, rec.in, 0, 1, 1, 1, m.isLinePair, band.data(), band.data(), 8,
                                         p.channels, p.seq, p.w, p.bpl, p.w, p.bpl, m.bandHeight, p.dpiX, p.dpiY, 0,
                                         pad);
  }
  // The calibration line is searched on a stored, dark, plain backing; among those of Backings()
  // the levels 15 and 30 qualify.
  if (m.colourMsg == 1 && rec.bg->DoGetBackgroundA && rec.bg->BackgroundValA <= 63 && !rec.bg->IsLinePairA &&
      rec.bg->DoDetectHorizontalA) {
    m.poi.assign(static_cast<size_t>(p.w), 255);
    m.pos.resize(static_cast<size_t>(p.w));
    // Starts with each column usable (255) and pointing to itself, so changed entries show what
    // the detection did.
    for (int i = 0; i < p.w; ++i) m.pos[i] = static_cast<int16_t>(i);
    std::vector<uint8_t> flags(static_cast<size_t>(p.h)), shift(static_cast<size_t>(p.w));
    cdcDetectBGCalibrationLine(1, 0, nullptr, pp, m.poi.data(), m.pos.data(), flags.data(), shift.data(), 8,
                               p.channels, p.seq, p.w, p.h, 0, p.bpl, p.dpiX, p.dpiY, rec.bg->BackgroundValA,
                               rec.bg->BackgroundLumDiffA, &m.calFound);
  }
  return m;
}

std::vector<Backing> Backings() {
  std::vector<Backing> v;
  v.push_back({"gray200 s1", 200, 1.0, nullptr});
  v.push_back({"gray200 s3", 200, 3.0, nullptr});
  v.push_back({"gray200 s6", 200, 6.0, nullptr});
  v.push_back({"black15", 15, 1.0, nullptr});
  v.push_back({"light235", 235, 1.5, nullptr});
  // Rises from 180 at the left to just under 220 at 3 inches; at 0.1 and 2.9 inches it gives 181
  // and 218.
  v.push_back({"gradient", 200, 1.0, [](double x, int c[3]) { c[0] = c[1] = c[2] = static_cast<int>(180 + 40 * x / 3.0); }});
  v.push_back({"tint", 202, 1.0, [](double, int c[3]) { c[0] = 200, c[1] = 200, c[2] = 215; }});
  Backing lp{"linepairs", 120, 0.0, nullptr, true};
  v.push_back(lp);
  Backing st{"stripe", 30, 1.0, nullptr, false, true};
  v.push_back(st);
  return v;
}

/* Colour of the special backings per pixel column at resolution dpi. */
void Paint(Backing& bk, int dpi, int w) {
  // Sets `at` for one resolution, so it has to run before MakeStrip. The columns alternate singly,
  // 40 on even ones and 200 on odd ones; sampling at pixel centres keeps the truncation on the
  // right column.
  if (bk.linePair)
    bk.at = [dpi](double x, int c[3]) { c[0] = c[1] = c[2] = (static_cast<int>(x * dpi) % 2) ? 200 : 40; };
  if (bk.stripe) {
    const double x0 = 1.5 + 0.1 - 0.025;  // the stripe's centre 0.1 inch right of mid-width
    bk.at = [x0](double x, int c[3]) { c[0] = c[1] = c[2] = (x >= x0 && x < x0 + 0.05) ? 90 : 30; };
  }
  (void)w;
}

TEST(BackingStrips, BandHeightFollowsTheLeadingEdge) {
  for (int dpi : {150, 300, 600})
    for (double above : {0.1, 0.2, 0.4, 0.6}) {
      if (dpi == 600 && above > 0.2) continue;
      Backing bk{"gray128", 128, 2.0, nullptr};
      FeederPage p = MakeStrip(bk, dpi, 1, above, 7);
      Records rec;
      const int wanted = static_cast<int>(0.3 * dpi + 0.5);
      Measured m = MeasureStrip(p, rec, wanted);
      const int e = static_cast<int>(std::floor(p.corners[0][1]));  // first document row
      const int R = dpi > 299 ? 6 : 3, B = dpi > 299 ? 4 : 2;
      ASSERT_EQ(m.bandMsg, 1) << dpi << " " << above;
      // With e = 120 at 300 dpi, 110 rows remain and the wanted 90 are returned. With e = 30 only
      // 20 remain, so the height has to lie between 15 and 21.
      if (e - (R + B) >= wanted) {
        EXPECT_EQ(m.bandHeight, wanted) << dpi << " " << above;
      } else {
        EXPECT_GE(m.bandHeight, e - (R + 2 * B) - 1) << dpi << " " << above;
        EXPECT_LE(m.bandHeight, e - (R + B) + 1) << dpi << " " << above;
      }
    }
}

TEST(BackingStrips, MeasuredBackings) {
  std::vector<Backing> all = Backings();
  int lumDiffS1 = -1, lumDiffS6 = -1;
  for (int dpi : {150, 300, 600})
    for (int ch : {1, 3})
      for (Backing bk : all) {
        // Plain backings run at 300 dpi alone; with the next line this leaves 28 strips.
        if (dpi != 300 && bk.name != "stripe" && bk.name != "linepairs" && bk.name != "tint") continue;
        if (dpi == 600 && ch == 1 && bk.name != "stripe") continue;
        Paint(bk, dpi, 0);
        // The line-pair test reads 0.3 inch, so 0.4 inch of backing keeps the sheet out of its
        // rows.
        const double above = bk.linePair ? 0.4 : 0.3;
        FeederPage p = MakeStrip(bk, dpi, ch, above, 3);
        Records rec;
        const int wanted = static_cast<int>(0.25 * dpi + 0.5);
        Measured m = MeasureStrip(p, rec, wanted);
        const std::string what = bk.name + " " + std::to_string(dpi) + " dpi ch " + std::to_string(ch);
        EXPECT_EQ(m.isLinePair, bk.linePair ? 1 : 0) << what;
        ASSERT_EQ(m.bandMsg, 1) << what;
        EXPECT_EQ(m.bandHeight, wanted) << what;
        ASSERT_EQ(m.colourMsg, 1) << what;
        CDCBgInfo* bg = rec.bg;
        if (bk.linePair) {
          EXPECT_EQ(bg->IsLinePairA, 1) << what;
          ASSERT_NE(bg->pBgLineA, nullptr);
          for (int x = 0; x < p.w; ++x) {
            int sum = 0;
            for (int y = 0; y < m.bandHeight; ++y) {
              int r, g, b;
              p.Get(x, y, &r, &g, &b);
              // Colour is reduced with weights out of 256 and rounding, unlike Luma, before the
              // column mean is taken.
              sum += ch == 1 ? r : (77 * r + 150 * g + 29 * b + 128) >> 8;
            }
            ASSERT_NEAR(bg->pBgLineA[x], static_cast<double>(sum) / m.bandHeight, 1) << what << " x " << x;
          }
          continue;
        }
        int l[3], r[3], c[3] = {bk.level, bk.level, bk.level};
        if (bk.at) {
          bk.at(0.1, l);
          bk.at(2.9, r);
          // One inch from the left is clear of the stripe, which starts at 1.575 inches.
          bk.at(1.0, c);
        } else {
          for (int i = 0; i < 3; ++i) l[i] = r[i] = bk.level;
        }
        if (bk.stripe) {
          EXPECT_NEAR(bg->BackgroundValA, Luma(30, 30, 30, ch), 2) << what;
          EXPECT_EQ(m.calFound, 1) << what;
          // Margin flagged on either side of the stripe. At 600 dpi E is 6 and the stripe spans
          // 945 to 975: columns from about 940 to 979 must be flagged, those below 938 or from 982
          // on must not, and the few between are left open.
          const int E = static_cast<int>(0.01 * dpi + 0.5);
          const double x0 = (1.5 + 0.1 - 0.025) * dpi, x1 = x0 + 0.05 * dpi;
          for (int x = 0; x < p.w; ++x) {
            const bool inside = x >= x0 - E + 1 && x < x1 + E - 1;
            const bool outside = x < x0 - E - 1 || x >= x1 + E + 1;
            if (inside) {
              EXPECT_EQ(m.poi[x], 0) << what << " x " << x;
              EXPECT_TRUE(m.pos[x] < x0 - E || m.pos[x] >= x1 + E - 1) << what << " x " << x << " -> " << m.pos[x];
            }
            if (outside) EXPECT_NE(m.poi[x], 0) << what << " x " << x;
          }
          continue;
        }
        EXPECT_NE(m.calFound, 1) << what;  // not a dark backing, or no stripe
        // The gradient is left out because c was taken at 1 inch, where it is 193, not the level
        // at mid-width.
        if (bk.name != "gradient") EXPECT_NEAR(bg->BackgroundValA, Luma(c[0], c[1], c[2], ch), 2) << what;
        EXPECT_NEAR(bg->BackgroundValLA, Luma(l[0], l[1], l[2], ch), 2) << what;
        EXPECT_NEAR(bg->BackgroundValRA, Luma(r[0], r[1], r[2], ch), 2) << what;
        if (ch == 3) {
          // The tint 200, 200, 215 gives cb = 7 and cr = -2, the shift rounding down, so the
          // expected steps are -7 and 2.
          const int cb = ((-172 * c[0] - 338 * c[1] + 510 * c[2]) >> 10), cr = ((512 * c[0] - 429 * c[1] - 82 * c[2]) >> 10);
          EXPECT_NEAR(bg->backgroundWBCbStepA, -cb, 1) << what;
          EXPECT_NEAR(bg->backgroundWBCrStepA, -cr, 1) << what;
        }
        // Compared at one resolution and channel count, so that noise is the sole difference
        // between the two strips.
        if (dpi == 300 && ch == 1 && bk.name == "gray200 s1") lumDiffS1 = bg->BackgroundLumDiffA;
        if (dpi == 300 && ch == 1 && bk.name == "gray200 s6") lumDiffS6 = bg->BackgroundLumDiffA;
      }
  EXPECT_GT(lumDiffS6, lumDiffS1);
}

}  // namespace

#include <omp.h>

namespace {

TEST(BackingStrips, OneAndEightThreadsAgree) {
  Backing bk{"tint", 202, 2.0, [](double x, int c[3]) { c[0] = 200, c[1] = 200 + static_cast<int>(4 * x), c[2] = 215; }};
  FeederPage p = MakeStrip(bk, 600, 3, 0.3, 21);
  int got[2][12];
  std::vector<int> lines[2];
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(t == 0 ? 1 : 8);
    Records rec;
    Measured m = MeasureStrip(p, rec, 150);
    CDCBgInfo* bg = rec.bg;
    // Copied out here because the record is reset when this pass ends.
    const int v[12] = {m.bandMsg, m.bandHeight, m.colourMsg, bg->BackgroundValA, bg->BackgroundValLA,
                       bg->BackgroundValRA, bg->BackgroundLumDiffA, bg->BackgroundLumVDiffA, bg->BackgroundChrDiffA,
                       bg->backgroundWBCbStepA, bg->backgroundWBCrStepA, bg->DoDetectSideA};
    std::copy(v, v + 12, got[t]);
  }
  omp_set_num_threads(8);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got[0][i], got[1][i]) << i;
  // Colour detection must have succeeded, or two equal failures would pass as agreement.
  EXPECT_EQ(got[0][2], 1);
}

}  // namespace
