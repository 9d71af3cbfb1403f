/*
 * mrztrain.cpp - training of the zone reader's character networks
 *
 *   Samples          MRZMakeSample, MRZSampleCells
 *   Network          MRZNetForward, MRZTrainNetwork
 *   File             MRZWriteRecord, MRZTrainDatabase, MRZRecordRange
 *   Accuracy         MRZCheck
 *
 * A sample is a line of seven cells rendered around the character to learn,
 * at the reader's 200 dpi with a random size (+-12 %), turn (+-2 degrees),
 * stroke weight, blur (0-1.2 px), levels and noise, or (half the samples)
 * degraded as a real document is and scaled to 200 dpi by the reader's own
 * scaling (see MRZMakeSample); its box is the glyph's
 * ink box (a pixel of jitter per side) or the pitch-wide cell with slivers
 * of the neighbours, as the block method cuts them. Class 0 learns what the
 * reader must not read: blank cells, specks, half glyphs and two glyphs in
 * one box.
 *
 * Training is mini-batch gradient descent with momentum, label smoothing and
 * weight decay; the last two keep the logits moderate, since the reader's
 * softmax subtracts no maximum. Every draw comes from the slot's own seeds.
 */
#include "mrztrain.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "frame/memory.h"
#include "mrzpage.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdprepare.h"

namespace {

// Both convolutions keep the side and each pooling halves it: 16 to 8 to 4, so kFlat = 4 * 4 * 16
// = 256. MRZWriteRecord puts these numbers into the layer headers and RecordSize counts bytes from
// them, so a change here changes the file.
constexpr int kIn = 16, kM1 = 8, kK1 = 5, kP1 = 8, kM2 = 16, kK2 = 3, kP2 = 4, kFlat = kP2 * kP2 * kM2, kHidden = 64;
// Weight counts without biases: 8 * 25 = 200, 16 * 9 * 8 = 1152 and 64 * 256 = 16384.
constexpr int kW1 = kM1 * kK1 * kK1, kW2 = kM2 * kK2 * kK2 * kM1, kW3 = kHidden * kFlat;

const char kNeighbourChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
/* Glyphs whose halves read as no character, and on which side. */
const char kHalfBoth[] = "0ODQCGUSZ23568";
const char kHalfRightOnly[] = "BEHM";
const char kHalfLeftOnly[] = "NA";

// what keeps a slot's streams apart: 1 draws the samples, 2 the starting weights and the shuffles.
// The seed depends on nothing else, so a network comes out the same whichever thread trains it.
uint64_t SlotSeed(int slot, uint64_t what) {
  return UINT64_C(0x4D525A5452000000) + static_cast<uint64_t>(slot) * UINT64_C(1000003) + what;
}
/* Held-out samples draw from a range training never touches. */
uint64_t CheckSeed(int group) { return UINT64_C(0x43484B0000000000) + static_cast<uint64_t>(group) * UINT64_C(7919); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One draw gives -1 and +1 with probability 0.175 each, and 0 for the remaining 0.65.
int Jitter(MRZRandom* rng) {
  const double u = rng->Uniform();
  return u < 0.175 ? -1 : (u < 0.35 ? 1 : 0);
}

// Adds a round spot to the coverage. The edge falls over one pixel: with r = 1, a pixel 0.5 from
// the centre gets 1, at 1.0 it gets 0.5 and at 1.5 nothing. Taking the maximum keeps coverage
// within 1 where a spot meets ink.
void Disc(std::vector<float>* cover, int width, int height, double cx, double cy, double r) {
  for (int y = static_cast<int>(std::floor(cy - r)); y <= static_cast<int>(std::ceil(cy + r)); ++y)
    for (int x = static_cast<int>(std::floor(cx - r)); x <= static_cast<int>(std::ceil(cx + r)); ++x) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      const double v = std::clamp(r + 0.5 - d, 0.0, 1.0);
      float& c = (*cover)[static_cast<size_t>(y) * width + x];
      c = std::max(c, static_cast<float>(v));
    }
}

/* The pixels (raster indices, ascending) that the reader's 16 x 16
 * aspect-kept resampling reads for a box of a width x height image: found
 * by resampling an image of row numbers and one of column numbers through
 * it, a cell that reads no pixel answering white. false when the image is
 * too large for numbers in bytes. */
bool CellPixels(int width, int height, int left, int top, int right, int bottom, std::vector<size_t>* wanted) {
  // With sides of at most 255 the largest index is 254, which leaves the byte 255 free to mean
  // white.
  if (width < 1 || height < 1 || width > 255 || height > 255) return false;
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height), cols(rows.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      rows[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(y);
      cols[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x);
    }
  uint8_t rowOf[256], colOf[256];
  // Both calls take the same box, so entry i of rowOf and entry i of colOf belong to one source
  // pixel.
  MRDResample16Aspect(rows.data(), width, height, left, top, right, bottom, rowOf);
  MRDResample16Aspect(cols.data(), width, height, left, top, right, bottom, colOf);
  wanted->clear();
  for (int i = 0; i < 256; ++i) {
    /* Row or column 255 cannot be read: a white cell read nothing. */
    if (rowOf[i] == 255 || colOf[i] == 255) continue;
    wanted->push_back(static_cast<size_t>(rowOf[i]) * width + colOf[i]);
  }
  // A box smaller than the 16 x 16 grid feeds one pixel to several cells, hence the removal of
  // duplicates, which needs the sort first.
  std::sort(wanted->begin(), wanted->end());
  wanted->erase(std::unique(wanted->begin(), wanted->end()), wanted->end());
  return true;
}

/* ---- Degraded samples ---- */

struct Degradation {
  double dpi = 200;       /* resolution the line is rendered at */
  // Zero switches an effect off; the same holds for light, glare and breaks below.
  double guilloche = 0;   /* contrast of the security lines behind it, gray levels */
  // linePeriod and lineWave are divisors in FinishDegraded, so they must not be zero when
  // guilloche is on.
  double lineAngle = 0, linePeriod = 4, lineWave = 30, lineAmp = 3, linePhase = 0;
  double light = 0, lightDir = 0;
  // glareX and glareY are drawn from 0 to 1 and multiplied by the image's width and height in
  // FinishDegraded; the radii are pixels at the rendering resolution.
  double glare = 0, glareX = 0, glareY = 0, glareRx = 1, glareRy = 1; /* strength, centre and radii in pixels */
  // Threshold on a random field of values from 0 to 1: ink thins out where the field falls near or
  // below it.
  double breaks = 0;
  int jpeg = 0;
  // Seeds FinishDegraded's own generator, so the draws made there do not move the caller's stream.
  uint64_t seed = 0;
};

/* Changes the clean style into a degraded one at another resolution. */
void DrawDegradation(MRZRandom* rng, MRZRenderStyle* st, Degradation* d) {
  /* 150-600 dpi, the common low resolutions more often (and cheaper). */
  const double u = rng->Uniform();
  // Squaring u favours the low end: u = 0.5 gives 262.5 dpi, so half of the samples lie below
  // that.
  d->dpi = 150 + 450 * u * u;
  // Carries lengths given at 200 dpi to the rendering resolution, 1.5 at 300 dpi. The scaling back
  // to 200 dpi then brings them to about the intended size.
  const double px = d->dpi / 200.0;
  st->dpi = d->dpi;
  st->scale = rng->Uniform(0.82, 1.2);
  st->angleDeg = rng->Uniform(-3.0, 3.0);
  const double weight = rng->Uniform();
  // A quarter of the samples get clearly heavy strokes; the others range from slightly thinned to
  // slightly thickened.
  st->embolden = (weight < 0.25 ? rng->Uniform(0.5, 1.3) : rng->Uniform(-0.4, 0.5)) * px;
  st->gamma = rng->Uniform(0.6, 1.8);
  st->blur = rng->Uniform(0.3, 1.7) * px;
  st->paper = rng->Uniform(130.0, 250.0);
  // The contrast is at least 55 levels and never more than the paper's own level: paper 130 gives
  // ink from 0 to 75, paper 250 gives ink from 20 to 195.
  st->ink = st->paper - rng->Uniform(std::min(55.0, st->paper - 20), std::min(230.0, st->paper));
  if (st->ink < 0) st->ink = 0;
  st->noise = rng->Uniform(1.0, 12.0);
  if (rng->Uniform() < 0.55) {
    // The cap of 0.6 of the contrast keeps the lines lighter than the ink. At the smallest
    // contrast of 55 it is 33, still above the lower bound of 10.
    d->guilloche = rng->Uniform(10, std::min(70.0, 0.6 * (st->paper - st->ink)));
    // Half a turn covers the directions, since a line has no front or back.
    d->lineAngle = rng->Uniform(0, 3.14159265358979323846);
    d->linePeriod = rng->Uniform(2.5, 7.0) * px;
    d->lineWave = rng->Uniform(20, 70) * px;
    d->lineAmp = rng->Uniform(2, 10) * px;
    d->linePhase = rng->Uniform(0, 6.28);
  }
  if (rng->Uniform() < 0.5) {
    d->light = rng->Uniform(0.05, 0.4);
    d->lightDir = rng->Uniform(0, 6.28318530717958647692);
  }
  if (rng->Uniform() < 0.3) d->breaks = rng->Uniform(0.05, 0.3);
  // Quality from 60 to 90; samples without JPEG coding keep 0, which DegradedSourceRect and
  // FinishDegraded test for.
  if (rng->Uniform() < 0.65) d->jpeg = 60 + rng->Below(31);
  d->seed = rng->Next();
  /* Laminate glare: a bright patch that lifts ink and paper alike, down
   * to a few dozen gray levels of contrast. */
  if (rng->Uniform() < 0.35) {
    // Pixels per millimetre at the rendering resolution, so the patch has a physical size: at 254
    // dpi a radius of 3 mm is 30 pixels.
    const double mm = d->dpi / 25.4;
    d->glare = rng->Uniform(0.3, 0.8);
    d->glareX = rng->Uniform();
    d->glareY = rng->Uniform();
    d->glareRx = rng->Uniform(3, 20) * mm;
    d->glareRy = rng->Uniform(2, 10) * mm;
  }
}

/* Coverage to gray as a document gives it, then the reader's scaling to
 * 200 dpi; the box follows. */
/* The rectangle [*x0, *x1) x [*y0, *y1) of a degraded line before its
 * scaling that holds every pixel the scaling reads for the pixels the
 * reader's cells take from the box (l, t, r, b before scaling), grown to
 * whole JPEG blocks when the line is JPEG-coded (a block's coding depends
 * on its own pixels only). false when the scaling would not take place. */
bool DegradedSourceRect(int w, int h, const Degradation& d, int l, int t, int r, int b, int* x0, int* y0, int* x1,
                        int* y1) {
  /* The sizes and source positions of MRDScaleImage. */
  const double factor = 200.0 / static_cast<int>(d.dpi);
  // The truncations to whole numbers have to agree with the real scaling, or the rectangle would
  // be worked out for an image of another size.
  const double fw = w * factor, fh = h * factor;
  // Sides of at least 2, before and after, keep the divisors w - 1, h - 1, sw - 1 and sh - 1 above
  // zero.
  if (!(fw >= 2) || !(fh >= 2) || w < 2 || h < 2) return false;
  const int sw = static_cast<int>(fw), sh = static_cast<int>(fh);
  const double fx = static_cast<double>(sw - 1) / (w - 1), fy = static_cast<double>(sh - 1) / (h - 1);
  // The same mapping as at the end of FinishDegraded. The quarter pixel stops a small overhang
  // from widening the box: a left edge at 10.8 becomes 11 but 10.7 becomes 10, a right edge at
  // 20.2 becomes 20 but 20.3 becomes 21.
  const int sl = static_cast<int>(std::floor(l * fx + 0.25)), sr = static_cast<int>(std::ceil(r * fx - 0.25));
  const int st = static_cast<int>(std::floor(t * fy + 0.25)), sb = static_cast<int>(std::ceil(b * fy - 0.25));
  std::vector<size_t> wanted;
  // The clamping repeats that of MRZMakeSample's last lines, so the box is the one MRZSampleCells
  // will use. When no pixel list can be had, the caller falls back to the whole line.
  if (!CellPixels(sw, sh, Clamp(sl, 0, sw - 1), Clamp(st, 0, sh - 1), Clamp(std::max(sr, sl), 0, sw - 1),
                  Clamp(std::max(sb, st), 0, sh - 1), &wanted) ||
      wanted.empty())
    return false;
  // Starts as an empty, inverted range that the first wanted pixel replaces; cx1 and cy1 are
  // inclusive until they are stored.
  int cx0 = w, cx1 = -1, cy0 = h, cy1 = -1;
  for (size_t i : wanted) {
    const int j = static_cast<int>(i / sw), k = static_cast<int>(i % sw);
    // A scaled row j draws on source rows row and row + 1. With h = 101 and sh = 51, j = 10 gives
    // rows 20 and 21; the last, j = 50, would start at 100 and is moved back to 99 so that both
    // rows exist.
    int row = static_cast<int>(static_cast<double>(j) * (h - 1) / (sh - 1));
    if (row >= h - 1) row = h - 2;
    int col = static_cast<int>(static_cast<double>(k) * (w - 1) / (sw - 1));
    if (col >= w - 1) col = w - 2;
    cx0 = std::min(cx0, col);
    cx1 = std::max(cx1, col + 1);
    cy0 = std::min(cy0, row);
    cy1 = std::max(cy1, row + 1);
  }
  *x0 = cx0;
  *y0 = cy0;
  *x1 = cx1 + 1;
  *y1 = cy1 + 1;
  // Example: columns 13 to 21 (exclusive) grow to 8 to 24. Starting on a multiple of 8 makes the
  // blocks of the cut-out fall where the whole line's blocks would; an end is cut short only at
  // the image's own edge.
  if (d.jpeg > 0) {
    *x0 = *x0 / 8 * 8;
    *y0 = *y0 / 8 * 8;
    *x1 = std::min(w, (*x1 + 7) / 8 * 8);
    *y1 = std::min(h, (*y1 + 7) / 8 * 8);
  }
  // The rectangle is never empty here: at least one pixel was wanted, and each one brings in two
  // rows and two columns.
  return true;
}

/* cellsOnly: only the pixels the reader's cells need come out right (see
 * DegradedSourceRect); the rest of the line before scaling is paper. */
void FinishDegraded(const std::vector<float>& cover, const MRZRenderStyle& st, const Degradation& d, MRZLineImage* img,
                    int* l, int* t, int* r, int* b, bool cellsOnly) {
  // The size before scaling. The box, the image's size and its pitch stay in these units until the
  // scaling has succeeded; when it does not, the function keeps the unscaled pixels and leaves all
  // of them as they are.
  const int w = img->width, h = img->height;
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (!cellsOnly || !DegradedSourceRect(w, h, d, *l, *t, *r, *b, &x0, &y0, &x1, &y1)) {
    x0 = y0 = 0;
    x1 = w;
    y1 = h;
  }
  // A rectangle that covers the line takes the plain path, with neither a partial blur nor a
  // cut-out for the coding.
  const bool whole = x0 == 0 && y0 == 0 && x1 == w && y1 == h;
  // Everything random below comes from here in a fixed order, so the wanted pixels get the same
  // texture and noise whether or not cellsOnly is set.
  MRZRandom rng(d.seed);
  std::vector<float> c(cover);
  if (d.breaks > 0) {
    /* Print texture: a random field of cells about a third of a stroke. */
    const double cell = std::max(1.5, 0.6 * d.dpi / 200.0);
    // The two extra cells make ix + 1 and iy + 1 valid at the far edge: with w = 100 and cell =
    // 1.5, gw is 68, and x = 99 reads columns 66 and 67.
    const int gw = static_cast<int>(w / cell) + 2, gh = static_cast<int>(h / cell) + 2;
    std::vector<float> grid(static_cast<size_t>(gw) * gh);
    // The grid is filled in full even when only a rectangle is needed, because the noise draws
    // follow from the same generator.
    for (float& v : grid) v = static_cast<float>(rng.Uniform());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Bilinear interpolation between the four surrounding grid values makes the texture change
        // smoothly instead of in squares.
        const double gx = x / cell, gy = y / cell;
        const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        const double fx = gx - ix, fy = gy - iy;
        auto G = [&](int yy, int xx) { return grid[static_cast<size_t>(yy) * gw + xx]; };
        const double v = G(iy, ix) * (1 - fx) * (1 - fy) + G(iy, ix + 1) * fx * (1 - fy) +
                         G(iy + 1, ix) * (1 - fx) * fy + G(iy + 1, ix + 1) * fx * fy;
        float& p = c[static_cast<size_t>(y) * w + x];
        // A ramp 0.12 wide centred on the threshold. With breaks = 0.2, a field value of 0.14
        // removes the ink, 0.2 halves it and 0.26 leaves it whole.
        p = static_cast<float>(p * std::clamp((v - d.breaks) / 0.12 + 0.5, 0.0, 1.0));
      }
  }
  if (st.gamma != 1.0)
    for (float& v : c) v = MRZGammaCover(v, st.gamma);
  // Only blur and the two end levels are set. Gamma has already been applied to c, and the real
  // paper, ink and noise come in the pixel loop below, where the paper differs from place to
  // place.
  MRZRenderStyle blurOnly;
  blurOnly.blur = st.blur;
  blurOnly.paper = 255;
  blurOnly.ink = 0;
  std::vector<uint8_t> blurred;
  /* Blur through the renderer's own finish: coverage 0-1 as 255-0. */
  if (whole)
    MRZFinish(c, w, h, blurOnly, &blurred);
  else
    MRZFinishRect(c, w, h, blurOnly, x0, y0, x1, y1, &blurred);
  // Pixels outside the rectangle keep this flat paper level.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h, MRZRoundToByte(st.paper));
  const double ca = std::cos(d.lineAngle), sa = std::sin(d.lineAngle);
  const double lx = std::cos(d.lightDir), ly = std::sin(d.lightDir);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A skipped pixel must use up exactly as many raw draws as one Normal() below; otherwise the
      // noise of all later pixels would differ from that of the whole rendering.
      if (y < y0 || y >= y1 || x < x0 || x >= x1) {
        /* Its noise draws. */
        rng.Next();
        rng.Next();
        continue;
      }
      // Turns the blurred gray back into coverage: 255 is 0, 0 is 1.
      const double cov = 1.0 - blurred[static_cast<size_t>(y) * w + x] / 255.0;
      double paper = st.paper;
      if (d.guilloche > 0) {
        // Coordinates turned into the lines' frame: u runs along a line, v across it.
        const double u = x * ca + y * sa, v = -x * sa + y * ca;
        // The sine bends the lines: it shifts v by up to lineAmp, once per lineWave pixels along
        // u. The quotient counts lines, so its whole part is dropped next.
        const double tt = (v + d.lineAmp * std::sin(u / d.lineWave * 6.28318530717958647692 + d.linePhase)) /
                          d.linePeriod;
        // Distance to the nearest line as a fraction of the period, from 0 on the line to 0.5
        // midway.
        const double frac = tt - std::floor(tt), dist = std::min(frac, 1 - frac);
        // Full darkness on the line and about 37 % of it a tenth of a period away. Only the paper
        // is darkened, so the lines vanish under solid ink.
        paper -= d.guilloche * std::exp(-dist * dist / 0.01);
      }
      // Coverage 1 gives the ink level and 0 the local paper; edge pixels mix the two.
      double v = paper - (paper - st.ink) * cov;
      if (d.light > 0) {
        // Position along the light's direction, scaled so that it runs from 0 at one corner to 1
        // at the opposite one. The first corner keeps its level, the other loses the fraction
        // light.
        const double tt = ((x - w / 2.0) * lx + (y - h / 2.0) * ly) / (std::fabs(w * lx) + std::fabs(h * ly)) + 0.5;
        v *= 1 - d.light * tt;
      }
      if (d.glare > 0) {
        const double ex = (x - d.glareX * w) / d.glareRx, ey = (y - d.glareY * h) / d.glareRy;
        // Pulls levels towards 255. At the centre with glare 0.8, ink 20 rises to 208 and paper
        // 220 to 248, so a contrast of 200 shrinks to 40.
        v += (255 - v) * d.glare * std::exp(-(ex * ex + ey * ey));
      }
      // Noise comes after light and glare, so neither weakens it; in a glare patch it weighs more
      // against the reduced contrast.
      v += st.noise * rng.Normal();
      px[static_cast<size_t>(y) * w + x] = MRZRoundToByte(v);
    }
  if (whole || d.jpeg <= 0) {
    MRZJpegRoundTrip(&px, w, h, 1, d.jpeg);
  } else {
    // Only the cut-out is coded and copied back. That gives the whole line's result because its
    // edges lie on block borders, as DegradedSourceRect made sure.
    const int cw = x1 - x0, ch = y1 - y0;
    std::vector<uint8_t> part(static_cast<size_t>(cw) * ch);
    for (int y = 0; y < ch; ++y)
      memcpy(part.data() + static_cast<size_t>(y) * cw, px.data() + static_cast<size_t>(y0 + y) * w + x0, cw);
    MRZJpegRoundTrip(&part, cw, ch, 1, d.jpeg);
    for (int y = 0; y < ch; ++y)
      memcpy(px.data() + static_cast<size_t>(y0 + y) * w + x0, part.data() + static_cast<size_t>(y) * cw, cw);
  }
  uint8_t* scaled = nullptr;
  int sw = 0, sh = 0;
  if (MRDScaleImage(px.data(), w, h, static_cast<int>(d.dpi), 2, &scaled, &sw, &sh) != 0 || scaled == nullptr ||
      sw < 2 || sh < 2) {
    img->pixels = px;
    return;
  }
  img->pixels.assign(scaled, scaled + static_cast<size_t>(sw) * sh);
  // The scaler's buffer belongs to this function; its pixels were copied just above.
  FreeMemoryInternal(scaled);
  // Maps corner to corner: column w - 1 lands on sw - 1. The rounding of the box below must stay
  // the same as in DegradedSourceRect, or the cells would read pixels that were left as plain
  // paper.
  const double fx = static_cast<double>(sw - 1) / (w - 1), fy = static_cast<double>(sh - 1) / (h - 1);
  *l = static_cast<int>(std::floor(*l * fx + 0.25));
  *r = static_cast<int>(std::ceil(*r * fx - 0.25));
  *t = static_cast<int>(std::floor(*t * fy + 0.25));
  *b = static_cast<int>(std::ceil(*b * fy - 0.25));
  img->width = sw;
  img->height = sh;
  img->pitch *= fx;
  img->capHeight *= fy;
}

/* ---- The network ---- */

struct Cache {
  // Forward fills these arrays from x and Backward reads them, so one Cache carries one sample at
  // a time. In the three-dimensional ones the map index runs fastest, then the column, then the
  // row.
  double x[kIn * kIn];
  double c1[kIn * kIn * kM1];
  double p1[kP1 * kP1 * kM1];
  // Index into c1 of the pixel that won each pooling window; a2 does the same for c2. Backward
  // sends the gradient there.
  int a1[kP1 * kP1 * kM1];
  double c2[kP1 * kP1 * kM2];
  double p2[kFlat];
  int a2[kFlat];
  double h[kHidden];
  // Room for 64 classes, like the arrays p and dz in Backward; net.classes must not exceed it.
  double z[64];
};

// A GCC and Clang extension: 16 bytes hold two doubles that are added and multiplied together.
typedef double Pair __attribute__((vector_size(16)));

/* The maps of an output cell side by side, two to a register: the weights
 * laid out tap by tap, depth, then map; each map's sum starts at its bias
 * and adds the taps inside the input in kernel order, depth fastest (the
 * reader's order, so the sums are the reader's bit for bit). */
template <int MAPS>
void Conv(const double* in, int side, int depth, const double* w, const double* b, int k, double* out) {
  // MAPS must be even, or the last map would be left out; here it is 8 or 16.
  constexpr int kPairs = MAPS / 2;
  const int half = (k - 1) / 2;
  const size_t perMap = static_cast<size_t>(k) * k * depth;
  // Sized for the larger of the two convolutions: 5 * 5 * 8 = 200 against 3 * 3 * 8 * 16 = 1152.
  double byTap[kK1 * kK1 * kM1 > kK2 * kK2 * kM1 * kM2 ? kK1 * kK1 * kM1 : kK2 * kK2 * kM1 * kM2];
  // Moves weight t of map m to t * MAPS + m. In the first layer, weight 3 of map 2 goes from 2 *
  // 25 + 3 = 53 to 3 * 8 + 2 = 26, next to weight 3 of the other maps.
  for (int m = 0; m < MAPS; ++m)
    for (size_t t = 0; t < perMap; ++t) byTap[t * MAPS + m] = w[m * perMap + t];
  for (int a = 0; a < side; ++a) {
    // Limits the kernel rows to those inside the input; the rest count as zero. For side 16 and k
    // = 5, output row 0 uses kernel rows 2 to 4, and row 15 uses rows 0 to 2.
    const int iFrom = std::max(0, half - a), iTo = std::min(k, side + half - a);
    for (int bb = 0; bb < side; ++bb) {
      const int jFrom = std::max(0, half - bb), jTo = std::min(k, side + half - bb);
      Pair sums[kPairs];
      // memcpy loads the biases without requiring the vector's memory to be aligned to 16 bytes.
      memcpy(sums, b, sizeof sums);
      for (int i = iFrom; i < iTo; ++i)
        for (int j = jFrom; j < jTo; ++j) {
          const double* x = in + (static_cast<size_t>(a - half + i) * side + (bb - half + j)) * depth;
          const double* wk = byTap + (static_cast<size_t>(i) * k + j) * depth * MAPS;
          for (int c = 0; c < depth; ++c) {
            const Pair xc = {x[c], x[c]};
            Pair wc[kPairs];
            memcpy(wc, wk + static_cast<size_t>(c) * MAPS, sizeof wc);
            for (int q = 0; q < kPairs; ++q) sums[q] += xc * wc[q];
          }
        }
      double* o = out + (static_cast<size_t>(a) * side + bb) * MAPS;
      memcpy(o, sums, sizeof sums);
      // The ramp leaves an exact zero for an inactive cell, and Backward tests the same values
      // with > 0 to stop the gradient there.
      for (int m = 0; m < MAPS; ++m) o[m] = o[m] > 0 ? o[m] : 0.0;
    }
  }
}

// Halves the side, which must be even, and notes in arg which input supplied each maximum.
void MaxPool(const double* in, int side, int depth, double* out, int* arg) {
  const int o = side / 2;
  for (int a = 0; a < o; ++a)
    for (int b = 0; b < o; ++b)
      for (int c = 0; c < depth; ++c) {
        double best = -DBL_MAX;
        int where = 0;
        for (int x = 0; x < 2; ++x)
          for (int y = 0; y < 2; ++y) {
            const int idx = ((a * 2 + x) * side + (b * 2 + y)) * depth + c;
            // Strictly greater, so on a tie the first pixel in row order wins and gets the whole
            // gradient.
            if (in[idx] > best) {
              best = in[idx];
              where = idx;
            }
          }
        out[(a * o + b) * depth + c] = best;
        arg[(a * o + b) * depth + c] = where;
      }
}

// Weights lie output by output, n to each, the order in which Backward walks them.
void Full(const double* in, int n, const double* w, const double* b, int outs, double* out, bool relu) {
  /* The reader's own layer (the same sums in the same order), then the ramp. */
  MRDFullyConnect(in, n, w, b, out, outs);
  if (relu)
    for (int o = 0; o < outs; ++o) out[o] = out[o] > 0 ? out[o] : 0.0;
}

// Needs k->x filled. It ends with raw logits in k->z; MRZNetForward and Backward each apply their
// own softmax.
void Forward(const MRZNet& net, Cache* k) {
  Conv<kM1>(k->x, kIn, 1, net.w1.data(), net.b1.data(), kK1, k->c1);
  MaxPool(k->c1, kIn, kM1, k->p1, k->a1);
  Conv<kM2>(k->p1, kP1, kM1, net.w2.data(), net.b2.data(), kK2, k->c2);
  MaxPool(k->c2, kP1, kM2, k->p2, k->a2);
  Full(k->p2, kFlat, net.w3.data(), net.b3.data(), kHidden, k->h, true);
  Full(k->h, kHidden, net.w4.data(), net.b4.data(), net.classes, k->z, false);
}

struct Grads {
  // One vector for each vector of MRZNet, with the same length and layout. MRZTrainNetwork uses
  // this type for the batch's gradient sum and also for the momentum.
  std::vector<double> w1, b1, w2, b2, w3, b3, w4, b4;
  explicit Grads(int classes)
      : w1(kW1), b1(kM1), w2(kW2), b2(kM2), w3(kW3), b3(kHidden), w4(static_cast<size_t>(classes) * kHidden),
        b4(classes) {}
  void Zero() {
    for (auto* v : {&w1, &b1, &w2, &b2, &w3, &b3, &w4, &b4}) std::fill(v->begin(), v->end(), 0.0);
  }
};

/* Gradients of a convolution: each weight's and input's sum takes its terms
 * in output cell, map, tap order, depth fastest; the taps inside the input
 * are found once per cell, and a tap's depth (or, at depth 1, a row of
 * taps) is one run of independent sums. */
template <int DEPTH>
void ConvBack(const double* __restrict in, int side, const double* __restrict w, int maps, int k,
              const double* __restrict dout, double* __restrict gw, double* __restrict gb, double* __restrict din) {
  // The caller has already applied the ramp's and the pooling's derivative to dout. gw, gb and din
  // are added to, not overwritten, and __restrict means that none of the arrays may overlap.
  const int half = (k - 1) / 2;
  for (int a = 0; a < side; ++a) {
    const int iFrom = std::max(0, half - a), iTo = std::min(k, side + half - a);
    for (int bb = 0; bb < side; ++bb) {
      const int jFrom = std::max(0, half - bb), jTo = std::min(k, side + half - bb);
      for (int m = 0; m < maps; ++m) {
        const double g = dout[(static_cast<size_t>(a) * side + bb) * maps + m];
        // Worth testing: pooling passes a gradient to one pixel of each 2 x 2 window, so at least
        // three quarters of dout are zero.
        if (g == 0) continue;
        gb[m] += g;
        const size_t wm = static_cast<size_t>(m) * k * k * DEPTH;
        for (int i = iFrom; i < iTo; ++i) {
          const int ia = a - half + i;
          // bb - half may be negative, and the unsigned sum then wraps. Adding j, which starts at
          // jFrom, brings it back: for ia = 0, bb = 0 and half = 2, j starts at 2 and the index at
          // 0.
          const size_t xRow = (static_cast<size_t>(ia) * side + (bb - half)) * DEPTH;
          const size_t wRow = wm + static_cast<size_t>(i) * k * DEPTH;
          if (DEPTH == 1) {
            for (int j = jFrom; j < jTo; ++j) gw[wRow + j] += g * in[xRow + j];
            // The first layer passes null here, since nothing lies before the input pixels that
            // could learn from their gradient.
            if (din != nullptr)
              for (int j = jFrom; j < jTo; ++j) din[xRow + j] += g * w[wRow + j];
          } else {
            for (int j = jFrom; j < jTo; ++j) {
              const size_t xi = xRow + static_cast<size_t>(j) * DEPTH, wi = wRow + static_cast<size_t>(j) * DEPTH;
              for (int c = 0; c < DEPTH; ++c) gw[wi + c] += g * in[xi + c];
              if (din != nullptr)
                for (int c = 0; c < DEPTH; ++c) din[xi + c] += g * w[wi + c];
            }
          }
        }
      }
    }
  }
}

/* One sample's gradient added to g; returns its loss. */
double Backward(const MRZNet& net, Cache* k, int label, double smoothing, Grads* g) {
  // Forward must have run on the same k with the same weights. The gradient then travels back
  // layer by layer: dz, dh, dp2, dc2, dp1, dc1.
  const int C = net.classes;
  // With the maximum subtracted no exponential exceeds 1 and one of them equals 1, so the sum
  // neither overflows nor reaches zero.
  double zmax = k->z[0];
  for (int o = 1; o < C; ++o) zmax = std::max(zmax, k->z[o]);
  double p[64], sum = 0;
  for (int o = 0; o < C; ++o) sum += (p[o] = std::exp(k->z[o] - zmax));
  double dz[64];
  for (int o = 0; o < C; ++o) {
    p[o] /= sum;
    // Smoothing spreads a little of the target over the classes: with 0.05 and 10 classes the
    // right one aims at 0.955 and the others at 0.005, together 1.
    const double target = (o == label ? 1.0 - smoothing : 0.0) + smoothing / C;
    // The derivative of softmax with cross-entropy by the logit is just this difference.
    dz[o] = p[o] - target;
  }
  // The loss reported is that of the plain label, while the gradient follows the smoothed target.
  // The floor keeps the logarithm finite.
  const double loss = -std::log(std::max(p[label], 1e-300));
  double dh[kHidden] = {0};
  for (int o = 0; o < C; ++o) {
    g->b4[o] += dz[o];
    const double* wo = net.w4.data() + static_cast<size_t>(o) * kHidden;
    double* go = g->w4.data() + static_cast<size_t>(o) * kHidden;
    for (int j = 0; j < kHidden; ++j) {
      go[j] += dz[o] * k->h[j];
      dh[j] += dz[o] * wo[j];
    }
  }
  double dp2[kFlat] = {0};
  for (int o = 0; o < kHidden; ++o) {
    // A hidden unit that the ramp held at zero changes neither its own weights nor anything before
    // it.
    if (k->h[o] <= 0) continue;
    const double d = dh[o];
    g->b3[o] += d;
    const double* wo = net.w3.data() + static_cast<size_t>(o) * kFlat;
    double* go = g->w3.data() + static_cast<size_t>(o) * kFlat;
    for (int j = 0; j < kFlat; ++j) {
      go[j] += d * k->p2[j];
      dp2[j] += d * wo[j];
    }
  }
  double dc2[kP1 * kP1 * kM2] = {0};
  // Each pooled value hands its gradient to its winner only, and only if the ramp let that winner
  // through.
  for (int i = 0; i < kFlat; ++i)
    if (k->c2[k->a2[i]] > 0) dc2[k->a2[i]] += dp2[i];
  double dp1[kP1 * kP1 * kM1] = {0};
  ConvBack<kM1>(k->p1, kP1, net.w2.data(), kM2, kK2, dc2, g->w2.data(), g->b2.data(), dp1);
  double dc1[kIn * kIn * kM1] = {0};
  for (int i = 0; i < kP1 * kP1 * kM1; ++i)
    if (k->c1[k->a1[i]] > 0) dc1[k->a1[i]] += dp1[i];
  ConvBack<1>(k->x, kIn, net.w1.data(), kM1, kK1, dc1, g->w1.data(), g->b1.data(), nullptr);
  return loss;
}

// The spread shrinks with the number of inputs so that signals keep their strength through ramp
// layers: 256 inputs give a deviation of about 0.088. Biases start at zero instead.
void Init(std::vector<double>* w, int fanIn, MRZRandom* rng) {
  const double sd = std::sqrt(2.0 / fanIn);
  for (double& v : *w) v = sd * rng->Normal();
}

// Copies the bytes as they lie in memory, so the file takes the byte order of the machine that
// trains; PutF64 does the same.
void PutI32(std::vector<uint8_t>* out, int32_t v) {
  uint8_t b[4];
  memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}
// Writes no count; a reader has to derive the length from the layer headers.
void PutF64(std::vector<uint8_t>* out, const std::vector<double>& v) {
  const size_t at = out->size();
  out->resize(at + v.size() * 8);
  memcpy(out->data() + at, v.data(), v.size() * 8);
}
void PutHeader(std::vector<uint8_t>* out, std::initializer_list<int32_t> h) {
  for (int32_t v : h) PutI32(out, v);
}

// Must match MRZWriteRecord byte for byte, because MRZRecordRange finds records by these sizes
// alone. A layer header is nine 32-bit numbers, 36 bytes, and only the last layer and the class
// list depend on classes: the total is 142883 + 524 * classes, or 148123 for 10.
size_t RecordSize(int classes) {
  size_t n = 3 + 4 + 4;
  n += 36 + 16 + static_cast<size_t>(kW1 + kM1) * 8;
  n += 36 + 12;
  n += 36 + 16 + static_cast<size_t>(kW2 + kM2) * 8;
  n += 36 + 12;
  n += 36 + 4 + static_cast<size_t>(kW3 + kHidden) * 8;
  n += 36 + 4 + static_cast<size_t>(classes * kHidden + classes) * 8;
  n += 4 * static_cast<size_t>(classes);
  return n;
}

}  // namespace

// The string is indexed by class number. A group other than 0 or 1 gets the third alphabet.
const char* MRZGroupAlphabet(int group) {
  return group == 0 ? kMRDAlphabet0 : (group == 1 ? kMRDAlphabet1 : kMRDAlphabet2);
}
int MRZGroupClasses(int group) { return kMRDGroupClasses[group]; }

// Renders the text as coverage first, chooses the box from the glyph positions, and only then
// turns coverage into gray. All draws from rng happen before that last step, so cellsOnly changes
// neither the box nor the caller's stream. For a label above 0, kind merely selects the sort of
// box.
void MRZMakeSample(const MRZFont& font, int group, int label, int kind, MRZRandom* rng, MRZSample* out,
                   bool degraded, bool cellsOnly) {
  MRZRenderStyle st;
  st.dpi = 200;
  st.scale = rng->Uniform(0.88, 1.12);
  st.angleDeg = rng->Uniform(-2.0, 2.0);
  st.embolden = rng->Uniform(-0.3, 0.5);
  st.gamma = rng->Uniform(0.75, 1.4);
  st.blur = rng->Uniform(0.0, 1.2);
  st.paper = rng->Uniform(170.0, 250.0);
  // Keeps at least 90 levels of contrast: paper 170 allows ink up to 80, and from paper 200 on the
  // limit is 110.
  st.ink = rng->Uniform(0.0, std::min(110.0, st.paper - 90.0));
  st.noise = rng->Uniform(0.0, 10.0);
  st.noiseSeed = rng->Next();
  Degradation dg;
  // Replaces most of the clean draws, the resolution among them, so sizes from here on must use
  // st.dpi rather than 200.
  if (degraded) DrawDegradation(rng, &st, &dg);

  char text[8] = "       ";
  for (int i = 0; i < 7; ++i) {
    const double u = rng->Uniform();
    // Neighbours are blank in 12 % of cases, fillers in 28 % and letters or digits in 60 %. Index
    // 3, the middle, is overwritten below.
    text[i] = u < 0.12 ? ' ' : (u < 0.40 ? '<' : kNeighbourChars[rng->Below(36)]);
  }
  bool leftHalf = true;
  if (label > 0) {
    text[3] = MRZGroupAlphabet(group)[label];
    // A character has only these two boxes, so anything but a cell box becomes an ink box;
    // out->kind reports the kind after this change.
    kind = (kind == kMRZCellBox) ? kMRZCellBox : kMRZInkBox;
  } else if (kind == kMRZBlank || kind == kMRZSpecks) {
    text[3] = ' ';
  } else if (kind == kMRZHalf) {
    // The minus 1 drops the terminating zero. The lengths are 14, 4 and 2, so a pick of 15 is E,
    // right half only, and 18 is N, left half only.
    const int nb = sizeof kHalfBoth - 1, nr = sizeof kHalfRightOnly - 1, nl = sizeof kHalfLeftOnly - 1;
    const int pick = rng->Below(nb + nr + nl);
    if (pick < nb) {
      text[3] = kHalfBoth[pick];
      leftHalf = rng->Uniform() < 0.5;
    } else if (pick < nb + nr) {
      text[3] = kHalfRightOnly[pick - nb];
      leftHalf = false;
    } else {
      text[3] = kHalfLeftOnly[pick - nb - nr];
      leftHalf = true;
    }
  } else { /* merged */
    // Both places are refilled so that neither is blank; the box is later laid around glyphs 3 and
    // 4.
    text[3] = kNeighbourChars[rng->Below(36)];
    text[4] = rng->Uniform() < 0.3 ? '<' : kNeighbourChars[rng->Below(36)];
  }

  /* Pixel sizes below are at 200 dpi; k carries them to the rendering's. */
  const double k = st.dpi / 200.0;
  // One pixel at 200 dpi becomes three at 600 dpi, so the jitter keeps its size after scaling.
  auto jit = [&]() { return static_cast<int>(std::lround(Jitter(rng) * k)); };
  const double pitch = MRZPitch(st.dpi) * st.scale;
  // Seven cells and a margin of 12 pixels (at 200 dpi) on either side.
  const int width = static_cast<int>(std::ceil(7 * pitch + 24 * k));
  const int height = static_cast<int>(std::ceil(pitch * 2.6));
  const double capH = pitch * 0.96 / font.advanceEm() * 0.72;
  const double a = st.angleDeg * 3.14159265358979323846 / 180.0;
  // The random fraction of a pixel here and in originY varies how strokes fall on the pixel grid.
  const double originX = 12 * k + rng->Uniform();
  // The middle cell's centre lies 3.5 pitches along the line; the sine term takes back the height
  // it gains or loses by the turn, so the character stays near half height.
  const double originY = height * 0.5 + capH / 2 - 3.5 * pitch * std::sin(a) + rng->Uniform();
  std::vector<float> cover(static_cast<size_t>(width) * height, 0.0f);
  MRZLineImage& img = out->image;
  // Callers reuse one MRZSample, so what the previous sample left in the image is cleared first.
  img = MRZLineImage();
  img.width = width;
  img.height = height;
  img.pitch = pitch;
  img.capHeight = capH;
  MRZDrawText(font, std::string(text, 7), st, &cover, width, height, originX, originY, &img.glyphs);
  // Needs one entry per character, blanks included. An entry with right < left has no ink, which
  // is what the tests below look for.
  const MRZGlyphBox g = img.glyphs[3];

  int l = 0, t = 0, r = 0, b = 0;
  // Sets the box of a whole cell. With band false the top and bottom follow the glyph's ink; with
  // band true, or when there is no ink, they follow the line's height.
  auto cellBox = [&](bool band) {
    // Edges are inclusive, hence the - 1 on the right: without jitter, centre 50 and pitch 20 give
    // columns 40 to 59.
    l = static_cast<int>(std::lround(g.cellX - pitch / 2 + rng->Uniform(-1.5, 1.5) * k));
    r = static_cast<int>(std::lround(g.cellX + pitch / 2 + rng->Uniform(-1.5, 1.5) * k)) - 1;
    if (!band && g.right >= g.left) {
      t = g.top + jit();
      b = g.bottom + jit();
    } else if (!degraded) {
      t = static_cast<int>(std::lround(g.cellY - capH * 0.55 + rng->Uniform(-1.0, 1.0) * k));
      b = static_cast<int>(std::lround(g.cellY + capH * 0.55 + rng->Uniform(-1.0, 1.0) * k));
    } else {
      /* The block method gives short glyphs (fillers) and cells it could
       * not shrink the line's band, which a residual tilt of the line moves
       * off the glyph by up to a third of its height. */
      const double shift = rng->Uniform(-0.32, 0.32) * capH, half = capH * rng->Uniform(0.5, 0.68);
      // shift moves both edges together, so the band keeps its height while sliding off the glyph.
      t = static_cast<int>(std::lround(g.cellY + shift - half));
      b = static_cast<int>(std::lround(g.cellY + shift + half));
    }
  };
  switch (kind) {
    case kMRZInkBox:
      l = g.left + jit();
      r = g.right + jit();
      t = g.top + jit();
      b = g.bottom + jit();
      break;
    case kMRZCellBox:
      cellBox(rng->Uniform() < 0.4);
      break;
    case kMRZBlank:
      if (rng->Uniform() < 0.5) {
        cellBox(true);
      } else {
        // An empty box from 3 to 10 pixels wide and 8 to 20 high at 200 dpi, centred on the cell;
        // the other half of the blanks get the full cell, where neighbours may reach in.
        const int w = static_cast<int>(std::lround((3 + rng->Below(8)) * k));
        const int h = static_cast<int>(std::lround((8 + rng->Below(13)) * k));
        l = static_cast<int>(std::lround(g.cellX)) - w / 2;
        r = l + w - 1;
        t = static_cast<int>(std::lround(g.cellY)) - h / 2;
        b = t + h - 1;
      }
      break;
    case kMRZSpecks: {
      // The specks go into the coverage, so they take the same blur, levels and noise as print.
      const int n = 1 + rng->Below(4);
      double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
      for (int i = 0; i < n; ++i) {
        const double x = g.cellX + rng->Uniform(-pitch * 0.35, pitch * 0.35);
        const double y = g.cellY + rng->Uniform(-capH * 0.5, capH * 0.5);
        const double rad = rng->Uniform(0.6, 1.6) * k;
        Disc(&cover, width, height, x, y, rad);
        minx = std::min(minx, x - rad);
        maxx = std::max(maxx, x + rad);
        miny = std::min(miny, y - rad);
        maxy = std::max(maxy, y + rad);
      }
      // Either the whole cell with its specks or the tight box around them, since the reader can
      // meet both.
      if (rng->Uniform() < 0.5) {
        cellBox(true);
      } else {
        l = static_cast<int>(std::floor(minx));
        r = static_cast<int>(std::ceil(maxx));
        t = static_cast<int>(std::floor(miny));
        b = static_cast<int>(std::ceil(maxy));
      }
      break;
    }
    case kMRZHalf: {
      const int w = g.right - g.left + 1;
      // A strip of 25 to 45 % of the glyph's width, at least one pixel: 4 to 7 columns of 16.
      const int part = std::max(1, static_cast<int>(std::lround(w * rng->Uniform(0.25, 0.45))));
      if (leftHalf) {
        l = g.left + jit();
        // The cut edge gets no jitter, as its position is random already through part.
        r = g.left + part - 1;
      } else {
        l = g.right - part + 1;
        r = g.right + jit();
      }
      t = g.top + jit();
      b = g.bottom + jit();
      break;
    }
    default: { /* merged */
      // Takes the union of both ink boxes; if the second glyph has no ink, its place is taken by
      // the first.
      const MRZGlyphBox& n = img.glyphs[4];
      l = g.left + jit();
      r = (n.right >= n.left ? n.right : g.right) + jit();
      t = std::min(g.top, n.right >= n.left ? n.top : g.top) + jit();
      b = std::max(g.bottom, n.right >= n.left ? n.bottom : g.bottom) + jit();
      break;
    }
  }
  out->label = label;
  out->kind = kind;
  if (degraded) {
    // Also converts the box to the scaled image's pixels, so the clamping below must use the
    // image's size as it is afterwards.
    FinishDegraded(cover, st, dg, &img, &l, &t, &r, &b, cellsOnly);
  } else if (cellsOnly) {
    // Only the pixels that the 16 x 16 cells read are finished. Such an image serves
    // MRZSampleCells with this very box and nothing wider.
    std::vector<size_t> wanted;
    if (CellPixels(width, height, Clamp(l, 0, width - 1), Clamp(t, 0, height - 1),
                   Clamp(std::max(r, l), 0, width - 1), Clamp(std::max(b, t), 0, height - 1), &wanted))
      MRZFinishPixels(cover, width, height, st, wanted, &img.pixels);
    else
      MRZFinish(cover, width, height, st, &img.pixels);
  } else {
    MRZFinish(cover, width, height, st, &img.pixels);
  }
  // Jitter can push a box over the edge or turn it inside out; raising right to left and clamping
  // leaves at least one pixel, inside the image.
  out->left = Clamp(l, 0, img.width - 1);
  out->right = Clamp(std::max(r, l), 0, img.width - 1);
  out->top = Clamp(t, 0, img.height - 1);
  out->bottom = Clamp(std::max(b, t), 0, img.height - 1);
}

void MRZSampleCells(const MRZSample& s, uint8_t cells[256]) {
  MRDResample16Aspect(s.image.pixels.data(), s.image.width, s.image.height, s.left, s.top, s.right, s.bottom, cells);
}

// Expects values from 0 to 1, the byte divided by 255 as in training. If all exponentials
// underflow to zero, the result is all zeros instead of a division by zero.
void MRZNetForward(const MRZNet& net, const double input[256], std::vector<double>* out) {
  Cache k;
  memcpy(k.x, input, sizeof k.x);
  Forward(net, &k);
  out->assign(k.z, k.z + net.classes);
  /* The reader's softmax: no maximum subtracted. */
  double sum = 0;
  for (double& v : *out) sum += (v = std::exp(v));
  if (sum > 0)
    for (double& v : *out) v /= sum;
  else
    std::fill(out->begin(), out->end(), 0.0);
}

MRZNet MRZTrainNetwork(const MRZFont& font, int slot, const MRZTrainOptions& options) {
  const int group = slot / MRD_GROUP_SIZE;
  const int C = kMRDGroupClasses[group];
  // Zero or negative options select the defaults, here 700 samples per class and below 12 epochs.
  const int perClass = options.samplesPerClass > 0 ? options.samplesPerClass : 700;
  const int epochs = options.epochs > 0 ? options.epochs : 12;
  const int zeroCount = 3 * perClass;

  /* The slot's samples, in a fixed order. */
  MRZRandom data(SlotSeed(slot, 1));
  // 256 bytes per sample, in step with labels: sample n starts at n * 256.
  std::vector<uint8_t> cells;
  std::vector<int> labels;
  // The plain count; the extra copies of confusable letters come on top, so the vectors may still
  // grow.
  const size_t total = static_cast<size_t>(perClass) * (C - 1) + zeroCount;
  cells.reserve(total * 256);
  labels.reserve(total);
  MRZSample s;
  uint8_t c16[256];
  /* Half the samples clean, half degraded; the letters that real documents
   * confuse most (O and 0, D, Q, B and 8, S and 5) once more in two reps of
   * three. */
  auto confusable = [&](int label) { return strchr("O0DQB8S5", MRZGroupAlphabet(group)[label]) != nullptr; };
  for (int rep = 0; rep < perClass; ++rep) {
    for (int label = 1; label < C; ++label) {
      // With 700 reps a confusable letter gets 1167 samples instead of 700, as 467 reps make two.
      for (int copy = 0; copy < (confusable(label) && rep % 3 != 2 ? 2 : 1); ++copy) {
        // Drawn in a statement of its own: C++ leaves the evaluation order of arguments open, so
        // two draws inside one call could change places between compilers.
        const int kind = data.Uniform() < 0.6 ? kMRZInkBox : kMRZCellBox;
        MRZMakeSample(font, group, label, kind, &data, &s, data.Uniform() < 0.5, true);
        MRZSampleCells(s, c16);
        cells.insert(cells.end(), c16, c16 + 256);
        labels.push_back(label);
      }
    }
    for (int z = 0; z < 3; ++z) {
      // Steps through the four class 0 kinds in turn: rep 0 takes 0, 1, 2 and rep 1 takes 3, 0, 1.
      // This relies on the four constants being consecutive from kMRZBlank.
      MRZMakeSample(font, group, 0, kMRZBlank + (rep * 3 + z) % 4, &data, &s, data.Uniform() < 0.5, true);
      MRZSampleCells(s, c16);
      cells.insert(cells.end(), c16, c16 + 256);
      labels.push_back(0);
    }
  }

  // A second stream, so a change to the samples does not alter the starting weights.
  MRZRandom rng(SlotSeed(slot, 2));
  MRZNet net;
  net.classes = C;
  net.w1.resize(kW1);
  net.b1.assign(kM1, 0.0);
  net.w2.resize(kW2);
  net.b2.assign(kM2, 0.0);
  net.w3.resize(kW3);
  net.b3.assign(kHidden, 0.0);
  net.w4.resize(static_cast<size_t>(C) * kHidden);
  net.b4.assign(C, 0.0);
  Init(&net.w1, kK1 * kK1, &rng);
  Init(&net.w2, kK2 * kK2 * kM1, &rng);
  Init(&net.w3, kFlat, &rng);
  Init(&net.w4, kHidden, &rng);
  /* The last layer starts small: moderate logits from the first step. */
  for (double& v : net.w4) v *= 0.5;

  Grads g(C), vel(C);
  vel.Zero();
  const int batch = 16;
  const double momentum = 0.9, decay = 5e-4, smoothing = 0.05;
  std::vector<size_t> order(labels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  Cache k;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    // Fisher-Yates shuffle, anew each epoch on the order left by the last. The list is never
    // empty, as class 0 alone gives three samples per rep, so size() - 1 cannot wrap.
    for (size_t i = order.size() - 1; i > 0; --i) {
      const size_t j = static_cast<size_t>(rng.Next() % (i + 1));
      std::swap(order[i], order[j]);
    }
    // Half a cosine from 0.0205 down towards 0.0005: with 12 epochs, epoch 6 uses 0.0105 and the
    // last about 0.0008.
    const double lr = 0.02 * (0.5 * (1 + std::cos(3.14159265358979323846 * epoch / epochs))) + 0.0005;
    double lossSum = 0;
    for (size_t start = 0; start < order.size(); start += batch) {
      const size_t end = std::min(order.size(), start + batch);
      g.Zero();
      for (size_t n = start; n < end; ++n) {
        const uint8_t* c = cells.data() + order[n] * 256;
        // The reader's input must be scaled in the same way; MRZCheck does so before it calls
        // MRDEvaluateNetwork.
        for (int i = 0; i < 256; ++i) k.x[i] = c[i] / 255.0;
        Forward(net, &k);
        lossSum += Backward(net, &k, labels[order[n]], smoothing, &g);
      }
      // Divides by the real number of samples, since the last batch may be shorter than 16.
      const double scale = 1.0 / static_cast<double>(end - start);
      // Momentum step: under a steady gradient v grows towards ten times lr * grad. Decay pulls
      // weights towards zero but leaves biases alone, as they do not multiply the input.
      auto step = [&](std::vector<double>& w, std::vector<double>& gw, std::vector<double>& v, bool decayed) {
        for (size_t i = 0; i < w.size(); ++i) {
          const double grad = gw[i] * scale + (decayed ? decay * w[i] : 0.0);
          v[i] = momentum * v[i] - lr * grad;
          w[i] += v[i];
        }
      };
      step(net.w1, g.w1, vel.w1, true);
      step(net.b1, g.b1, vel.b1, false);
      step(net.w2, g.w2, vel.w2, true);
      step(net.b2, g.b2, vel.b2, false);
      step(net.w3, g.w3, vel.w3, true);
      step(net.b3, g.b3, vel.b3, false);
      step(net.w4, g.w4, vel.w4, true);
      step(net.b4, g.b4, vel.b4, false);
    }
    // The mean is taken while the weights change from batch to batch, so it is no measure of the
    // finished network.
    if (options.verbose)
      fprintf(stderr, "slot %d epoch %d loss %.4f\n", slot, epoch, lossSum / static_cast<double>(order.size()));
  }
  return net;
}

// The order of the writes is the format; a change has to be made in RecordSize too.
std::vector<uint8_t> MRZWriteRecord(const MRZNet& net) {
  std::vector<uint8_t> out;
  out.push_back('c');
  out.push_back('n');
  out.push_back('n');
  PutI32(&out, 0);
  // Six layers follow: two pairs of convolution and pooling, then two full ones.
  PutI32(&out, 6);
  // Nine numbers per layer. Convolution and pooling give their input's size in places 1 to 3; full
  // layers leave those zero and give inputs in place 4 and outputs in place 8.
  PutHeader(&out, {MRD_LAYER_CONV, kIn, kIn, 1, 0, 0, 0, 0, 0});
  PutHeader(&out, {kM1, kK1, kK1, MRD_ACT_RELU});
  PutF64(&out, net.w1);
  PutF64(&out, net.b1);
  PutHeader(&out, {MRD_LAYER_POOL, kIn, kIn, kM1, 0, 0, 0, 0, 0});
  PutHeader(&out, {1, 2, 2});
  PutHeader(&out, {MRD_LAYER_CONV, kP1, kP1, kM1, 0, 0, 0, 0, 0});
  PutHeader(&out, {kM2, kK2, kK2, MRD_ACT_RELU});
  PutF64(&out, net.w2);
  PutF64(&out, net.b2);
  PutHeader(&out, {MRD_LAYER_POOL, kP1, kP1, kM2, 0, 0, 0, 0, 0});
  PutHeader(&out, {1, 2, 2});
  PutHeader(&out, {MRD_LAYER_FULL, 0, 0, 0, kFlat, 0, 0, 0, kHidden});
  PutI32(&out, MRD_ACT_RELU);
  PutF64(&out, net.w3);
  PutF64(&out, net.b3);
  PutHeader(&out, {MRD_LAYER_FULL, 0, 0, 0, kHidden, 0, 0, 0, net.classes});
  PutI32(&out, MRD_ACT_SOFTMAX);
  PutF64(&out, net.w4);
  PutF64(&out, net.b4);
  // Output c stands for class c, the numbering of MRZGroupAlphabet.
  for (int c = 0; c < net.classes; ++c) PutI32(&out, c);
  return out;
}

std::vector<uint8_t> MRZTrainDatabase(const std::string& fontPath, int threads, const MRZTrainOptions& options) {
  std::vector<std::vector<uint8_t>> records(MRD_NETWORK_COUNT);
  // Hands out slots: next++ gives each number to one thread only. Each thread writes just its own
  // element of records, so these need no lock.
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&]() {
    // Each thread opens a font of its own, so no font object is shared between threads.
    MRZFont font(fontPath);
    if (!font.ok()) {
      failed = true;
      return;
    }
    for (int slot = next++; slot < MRD_NETWORK_COUNT; slot = next++)
      records[slot] = MRZWriteRecord(MRZTrainNetwork(font, slot, options));
  };
  // Zero or negative becomes one thread, and more threads than networks would find no slot to
  // train.
  threads = std::clamp(threads, 1, MRD_NETWORK_COUNT);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  std::vector<uint8_t> file;
  // Read after the joins. One font that fails to open yields an empty result, even if other
  // threads have trained networks.
  if (failed) return file;
  // Joined in slot order, whatever order the threads finished in; MRZRecordRange depends on it.
  for (const auto& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

// On false, offset and size stay untouched.
bool MRZRecordRange(const std::vector<uint8_t>& file, int slot, size_t* offset, size_t* size) {
  if (slot < 0 || slot >= MRD_NETWORK_COUNT) return false;
  size_t at = 0, total = 0;
  for (int i = 0; i < MRD_NETWORK_COUNT; ++i) total += RecordSize(kMRDGroupClasses[i / MRD_GROUP_SIZE]);
  // Records are found by adding up computed sizes, so a file of any other length cannot be divided
  // and is refused.
  if (file.size() != total) return false;
  for (int i = 0; i < slot; ++i) at += RecordSize(kMRDGroupClasses[i / MRD_GROUP_SIZE]);
  *offset = at;
  *size = RecordSize(kMRDGroupClasses[slot / MRD_GROUP_SIZE]);
  return true;
}

// Judges the networks in MRDNetworkSlots through the reader's own functions. The three loops share
// one generator, so changing an earlier count also changes the samples of the later loops.
MRZCheckResult MRZCheck(const MRZFont& font, int group, int glyphCount, int fragmentCount, int degradedCount) {
  MRZCheckResult res;
  res.group = group;
  const int C = kMRDGroupClasses[group];
  MRZRandom rng(CheckSeed(group));
  MRZSample s;
  int voteRight = 0, single[5] = {0}, zero = 0;
  for (int i = 0; i < glyphCount; ++i) {
    // Goes through the characters evenly and leaves out class 0: with 11 classes, i = 9 gives 10
    // and i = 10 gives 1 again.
    const int label = 1 + i % (C - 1);
    MRZMakeSample(font, group, label, rng.Uniform() < 0.6 ? kMRZInkBox : kMRZCellBox, &rng, &s, false, true);
    int32_t cls = 0, cc[5], cv[5], n = 0;
    double score = 0, cs[5];
    MRDClassifyCharacter(s.image.pixels.data(), s.image.width, s.image.height, s.left, s.top, s.right, s.bottom, &cls,
                         &score, cc, cs, cv, &n, nullptr, MRDNetworkSlots, static_cast<uint8_t>(3 + group));
    voteRight += cls == label;
    uint8_t cells[256];
    MRZSampleCells(s, cells);
    double input[256];
    for (int j = 0; j < 256; ++j) input[j] = cells[j] / 255.0;
    // Tries the group's five networks one by one on the same cells, to set beside the joint answer
    // counted in voteRight.
    for (int k = 0; k < 5; ++k) {
      int32_t c1 = 0;
      double s1 = 0;
      MRDEvaluateNetwork(input, MRDNetworkSlots[group * 5 + k], &c1, &s1);
      single[k] += c1 == label;
    }
  }
  for (int i = 0; i < fragmentCount; ++i) {
    MRZMakeSample(font, group, 0, kMRZBlank + i % 4, &rng, &s, false, true);
    int32_t cls = 0, cc[5], cv[5], n = 0;
    double score = 0, cs[5];
    MRDClassifyCharacter(s.image.pixels.data(), s.image.width, s.image.height, s.left, s.top, s.right, s.bottom, &cls,
                         &score, cc, cs, cv, &n, nullptr, MRDNetworkSlots, static_cast<uint8_t>(3 + group));
    // A fragment counts as right when the reader answers class 0, no character.
    zero += cls == 0;
  }
  /* Degraded glyph boxes, as real documents give them. */
  int degradedRight = 0;
  // A negative count asks for half of glyphCount; zero skips the degraded part.
  if (degradedCount < 0) degradedCount = glyphCount / 2;
  for (int i = 0; i < degradedCount; ++i) {
    const int label = 1 + i % (C - 1);
    MRZMakeSample(font, group, label, rng.Uniform() < 0.6 ? kMRZInkBox : kMRZCellBox, &rng, &s, true, true);
    int32_t cls = 0, cc[5], cv[5], n = 0;
    double score = 0, cs[5];
    MRDClassifyCharacter(s.image.pixels.data(), s.image.width, s.image.height, s.left, s.top, s.right, s.bottom, &cls,
                         &score, cc, cs, cv, &n, nullptr, MRDNetworkSlots, static_cast<uint8_t>(3 + group));
    degradedRight += cls == label;
  }
  // Each rate is 0 when its count is zero, so a skipped part looks like one that failed; the
  // counts stored below tell them apart.
  res.degradedRight = degradedCount ? static_cast<double>(degradedRight) / degradedCount : 0;
  res.glyphs = glyphCount;
  res.degraded = degradedCount;
  res.fragments = fragmentCount;
  res.voteRight = glyphCount ? static_cast<double>(voteRight) / glyphCount : 0;
  for (int k = 0; k < 5; ++k) res.singleRight[k] = glyphCount ? static_cast<double>(single[k]) / glyphCount : 0;
  res.fragmentsZero = fragmentCount ? static_cast<double>(zero) / fragmentCount : 0;
  return res;
}
