/*
 * mrdblock.cpp - the zone reader's block method: lines and character cells
 *
 *   Profiles        MRDGapClosedProfile, MRDSmoothProfile, MRDFindProfilePeaks
 *   Straightening   MRDStraighten
 *   Spacing         MRDNormalizeCharSpacing
 *   Block method    MRDBlockImagePreprocess
 *
 * The lines are the peaks of the strip's row profile, after closing short
 * paper gaps so that a line of characters reads as one solid band; the pair
 * or triple of peaks closest to the expected spacing (twice the character
 * height) wins. Two-line zones are straightened along the curve of their
 * column runs and their spacing evened out before the templates are laid;
 * afterwards every cell is shrunk to its ink (the ink of the black-and-white
 * strip and of the cell's own gray levels, see GrayInkBox), the strips
 * straightened along the cells' centres and each cell's vertical extent
 * measured again.
 *
 * Every work buffer is taken at the start and released on every way out.
 */
#include "recognition/mrdblock.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdtemplate.h"

namespace {

const char kUnit[] = "MRDMain";

/* The line-group bounds of the second search (see the main flow). */
constexpr double kLooseSpan3 = 0.45, kLooseSpan2 = 0.35, kLooseFar3 = 4.6, kLooseFar2 = 3.5;

struct Band {
  int top, peak, bottom;
  double centre() const { return (top + bottom) / 2.0; }
  int height() const { return bottom - top + 1; }
};

struct Run {
  int left, right, top, bottom;
  double cx, cy;
  int width, height;
  int state;
  int first, last;
};

Band BandOf(const uint32_t* profile, int height, int peak, int t) {
  const uint32_t v = profile[peak];
  Band b{0, peak, 0};
  const int lo = peak - t > 0 ? peak - t : 0;
  b.top = lo;
  for (int r = peak - 1; r >= lo; --r)
    if (2.0 * profile[r] < v) {
      b.top = r;
      break;
    }
  const int hi = peak + t < height - 1 ? peak + t : height - 1;
  b.bottom = hi;
  for (int r = peak + 1; r <= hi; ++r)
    if (2.0 * profile[r] < v) {
      b.bottom = r;
      break;
    }
  return b;
}

bool ColumnHasInk(const uint8_t* img, int width, int x, int top, int bottom) {
  for (int y = top; y <= bottom; ++y)
    if (img[static_cast<size_t>(y) * width + x] != 0) return true;
  return false;
}

void MarkGaps(const uint8_t* bw, uint8_t* mask, int width, const Band& b) {
  for (int x = 0; x < width; ++x)
    if (!ColumnHasInk(bw, width, x, b.top, b.bottom))
      for (int y = b.top; y <= b.bottom; ++y) mask[static_cast<size_t>(y) * width + x] = MRD_GAP;
}

/* 4d: column runs of one band; gap columns marked in the mask. */
void ColumnRuns(const uint8_t* bw, uint8_t* mask, int width, const Band& b, std::vector<Run>* runs) {
  runs->clear();
  int length = 0;
  const double c = b.centre();
  for (int x = 0; x < width; ++x) {
    if (ColumnHasInk(bw, width, x, b.top, b.bottom)) {
      ++length;
      continue;
    }
    for (int y = b.top; y <= b.bottom; ++y) mask[static_cast<size_t>(y) * width + x] = MRD_GAP;
    if (length == 0) continue;
    Run r{};
    r.left = x - length;
    r.right = x - 1;
    r.top = b.top;
    r.bottom = b.bottom;
    r.width = length;
    r.height = b.height();
    r.cx = (r.left + r.right) / 2.0;
    r.state = r.width < r.height ? 1 : 0;
    r.first = r.last = -1;
    /* The run's centre row is the middle of its ink within the band (a run
     * whose ink covers less than half the band stays on the band centre).
     * Moving the centre by the difference of the paper above and below the
     * ink moves it twice as far as the ink lies off centre, and a short
     * glyph ('<') at a bowed line end swings to the wrong side: the
     * straightening then broke the ends of the lines. */
    int a = b.top, z = b.bottom;
    for (int y = b.top; y <= b.bottom; ++y) {
      bool any = false;
      for (int xx = r.left; xx <= r.right && !any; ++xx) any = bw[static_cast<size_t>(y) * width + xx] != 0;
      if (any) {
        a = y;
        break;
      }
    }
    for (int y = b.bottom; y >= b.top; --y) {
      bool any = false;
      for (int xx = r.left; xx <= r.right && !any; ++xx) any = bw[static_cast<size_t>(y) * width + xx] != 0;
      if (any) {
        z = y;
        break;
      }
    }
    r.cy = z - a + 1 >= b.height() / 2.0 ? (a + z) / 2.0 : c;
    runs->push_back(r);
    length = 0;
  }
}

/* 4e: baseline curve from the runs. */
void RunCurve(const std::vector<Run>& runs, int width, double bandCentre, double* curve) {
  for (int x = 0; x < width; ++x) curve[x] = 0;
  const size_t n = runs.size();
  if (n == 0) return;
  if (n >= 2) {
    for (size_t i = 0; i + 1 < n; ++i) {
      const Run &a = runs[i], &b = runs[i + 1];
      for (int x = static_cast<int>(a.cx); x < static_cast<int>(b.cx); ++x)
        if (x >= 0 && x < width) curve[x] = a.cy + (b.cy - a.cy) * (x - a.cx) / (b.cx - a.cx);
    }
    const Run& f = runs.front();
    for (int x = 0; x < static_cast<int>(f.cx) && x < width; ++x)
      curve[x] = f.cx > 0 ? bandCentre + (f.cy - bandCentre) * x / f.cx : f.cy;
    const Run& l = runs.back();
    for (int x = static_cast<int>(l.cx); x < width; ++x)
      curve[x] = (width - 1) > l.cx ? l.cy + (bandCentre - l.cy) * (x - l.cx) / ((width - 1) - l.cx) : l.cy;
  }
  for (const Run& r : runs)
    for (int x = r.left; x < r.right; ++x) curve[x] = r.cy;
}

/* 4g: partners of each run of a among the runs of b. */
void Partners(std::vector<Run>* a, const std::vector<Run>& b) {
  for (Run& r : *a) {
    r.first = r.last = -1;
    for (size_t k = 0; k < b.size(); ++k) {
      if (b[k].cx >= r.right) break;
      if (b[k].cx > r.left && b[k].cx < r.right) {
        if (r.first < 0) r.first = static_cast<int>(k);
        r.last = static_cast<int>(k);
      }
    }
  }
}

void Splits(const std::vector<Run>& a, const std::vector<Run>& b, uint8_t* mask, int width) {
  for (const Run& r : a) {
    if (r.state != 0 || r.first < 0 || r.first >= r.last) continue;
    for (int k = r.first; k < r.last; ++k) {
      if (b[k].state != 1 || b[k + 1].state != 1) continue;
      const int x = static_cast<int>((b[k].cx + b[k + 1].cx) / 2);
      if (x < 0 || x >= width) continue;
      for (int y = r.top; y <= r.bottom; ++y) mask[static_cast<size_t>(y) * width + x] = MRD_GAP;
    }
  }
}


/* The ink box of a cell in the gray strip, by the cell's own levels: the
 * pixels (3 x 3 means, so that noise does not count) darker than the middle
 * between the cell's paper and its ink, when the two lie at least kCellContrast
 * apart. The page's threshold sits a fixed 25 levels below the paper around
 * it: under a laminate glare or in faint ink it keeps only the darkest part
 * of a glyph (the stem of a 4, which then reads as 1 or 7), and the cell
 * shrank to that part. The box found here widens the black-and-white one. */
constexpr int kCellContrast = 24;

void GrayInkBox(const uint8_t* gray, int width, int height, const MRDObject& o, int* l0, int* r0, int* t0, int* b0) {
  const int left = o.left < 1 ? 1 : o.left, right = o.right > width - 2 ? width - 2 : o.right;
  const int top = o.top < 1 ? 1 : o.top, bottom = o.bottom > height - 2 ? height - 2 : o.bottom;
  if (left > right || top > bottom) return;
  const int w = right - left + 1, h = bottom - top + 1;
  std::vector<int> mean(static_cast<size_t>(w) * h);
  int hist[256] = {0};
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += gray[static_cast<size_t>(y + dy) * width + x + dx];
      const int v = sum / 9;
      mean[static_cast<size_t>(y - top) * w + (x - left)] = v;
      ++hist[v];
    }
  /* Paper and ink: the 90th and the 3rd percentile of the means. */
  const int n = w * h;
  int lo = 0, hi = 255, seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen * 100 >= 3 * n) {
      lo = v;
      break;
    }
  }
  seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen * 100 >= 90 * n) {
      hi = v;
      break;
    }
  }
  if (hi - lo < kCellContrast) return;
  const int threshold = (lo + hi) / 2;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (mean[static_cast<size_t>(y - top) * w + (x - left)] < threshold) {
        *l0 = x < *l0 ? x : *l0;
        *r0 = x > *r0 ? x : *r0;
        *t0 = y < *t0 ? y : *t0;
        *b0 = y > *b0 ? y : *b0;
      }
}

inline uint8_t Clamp255(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

/* Source row of output row y at column x. */
double SourceRow(int lines, const double* m, const double* const* c, int x, int y) {
  if (y < m[0]) return y - (m[0] - c[0][x]);
  if (lines == 2) {
    if (y <= m[1]) return m[1] > m[0] ? c[0][x] + (c[1][x] - c[0][x]) * (y - m[0]) / (m[1] - m[0]) : c[0][x];
    return y - (m[1] - c[1][x]);
  }
  if (y < m[1]) return m[1] > m[0] ? c[0][x] + (c[1][x] - c[0][x]) * (y - m[0]) / (m[1] - m[0]) : c[0][x];
  if (y < m[2]) return m[2] > m[1] ? c[1][x] + (c[2][x] - c[1][x]) * (y - m[1]) / (m[2] - m[1]) : c[1][x];
  return y - (m[2] - c[2][x]);
}

/* Linear curve through cell centres (5c); writes the line's extent. */
void CellCurve(const MRDLine& line, int width, double* curve, int32_t* left, int32_t* right, int32_t* top,
               int32_t* bottom) {
  for (int x = 0; x < width; ++x) curve[x] = 0;
  const int first = line.first, last = line.last;
  int32_t l = INT32_MAX, r = INT32_MIN, t = INT32_MAX, b = INT32_MIN;
  for (int k = first; k <= last; ++k) {
    const MRDObject& o = line.pObjects[k];
    l = o.left < l ? o.left : l;
    r = o.right > r ? o.right : r;
    t = o.top < t ? o.top : t;
    b = o.bottom > b ? o.bottom : b;
  }
  if (left) *left = l;
  if (right) *right = r;
  if (top) *top = t;
  if (bottom) *bottom = b;
  auto slope = [&](int k) {
    const MRDObject &a = line.pObjects[k], &c = line.pObjects[k + 1];
    const int dx = static_cast<int>(c.centreX - a.centreX), dy = static_cast<int>(c.centreY - a.centreY);
    return dx != 0 ? static_cast<double>(dy) / dx : 0.0;
  };
  if (last > first) {
    for (int k = first; k < last; ++k) {
      const MRDObject& a = line.pObjects[k];
      const double s = slope(k);
      for (int x = static_cast<int>(a.centreX); x < static_cast<int>(line.pObjects[k + 1].centreX); ++x)
        if (x >= 0 && x < width) curve[x] = a.centreY + s * (x - a.centreX);
    }
    const MRDObject& f = line.pObjects[first];
    const double s0 = slope(first);
    for (int x = 0; x < static_cast<int>(f.centreX) && x < width; ++x) curve[x] = f.centreY + s0 * (x - f.centreX);
    const MRDObject& z = line.pObjects[last];
    const double s1 = slope(last - 1);
    for (int x = static_cast<int>(z.centreX); x < width; ++x)
      if (x >= 0) curve[x] = z.centreY + s1 * (x - z.centreX);
  }
  for (int k = first; k <= last; ++k) {
    const MRDObject& o = line.pObjects[k];
    for (int x = o.left; x <= o.right; ++x)
      if (x >= 0 && x < width) curve[x] = o.centreY;
  }
}

/* Runs of the gap mask along one row (NormalizeCharSpacing step 1). */
struct SpacingRun {
  int left, right;
  double cx;
  int kind;
  int first, last;
  bool regular;
};

void MaskRuns(const uint8_t* mask, int width, int row, std::vector<SpacingRun>* runs) {
  runs->clear();
  const uint8_t* m = mask + static_cast<size_t>(row) * width;
  int start = 0;
  for (int x = 1; x < width; ++x) {
    if ((m[x] == MRD_GAP) == (m[x - 1] == MRD_GAP)) continue;
    SpacingRun r{start, x - 1, (start + x - 1) / 2.0, m[x - 1] == MRD_GAP ? 1 : 0, -1, -1, false};
    runs->push_back(r);
    start = x;
  }
}

void SpacingPartners(std::vector<SpacingRun>* a, const std::vector<SpacingRun>& b) {
  for (SpacingRun& r : *a) {
    r.first = r.last = -1;
    if (!r.regular) continue;
    for (size_t k = 0; k < b.size(); ++k) {
      const SpacingRun& o = b[k];
      if (!o.regular || o.kind != r.kind) continue;
      if ((o.cx > r.left && o.cx < r.right) || (r.cx > o.left && r.cx < o.right)) {
        if (r.first < 0) r.first = static_cast<int>(k);
        r.last = static_cast<int>(k);
      }
    }
  }
}

struct SourceLine {
  double cx1, cy1, slope; /* x(y) = cx1 + slope * (y - cy1) */
  double At(int y) const { return cx1 + slope * (y - cy1); }
};

void SampleColumn(const uint8_t* bw, const uint8_t* gray, uint8_t* bwOut, uint8_t* grayOut, int width, int y,
                  int outX, double srcX, int threshold) {
  const int J = static_cast<int>(srcX);
  if (J < 0 || J > width - 2 || outX < 0 || outX >= width) return;
  const double f = srcX - J;
  const size_t at = static_cast<size_t>(y) * width;
  const int v = static_cast<int>((1 - f) * bw[at + J] + f * bw[at + J + 1]);
  bwOut[at + outX] = v >= threshold ? 255 : 0;
  grayOut[at + outX] = Clamp255(static_cast<int>((1 - f) * gray[at + J] + f * gray[at + J + 1]));
}

}  // namespace

void MRDGapClosedProfile(const uint8_t* bw, int width, int height, int modalWidth, uint8_t* work, uint32_t* profile) {
  memcpy(work, bw, static_cast<size_t>(width) * height);
  const int64_t limit = 2 * static_cast<int64_t>(modalWidth);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bw + static_cast<size_t>(y) * width;
    uint8_t* out = work + static_cast<size_t>(y) * width;
    int x = 1;
    while (x <= width - 2) {
      if (row[x] != 0 || row[x - 1] != 255) {
        ++x;
        continue;
      }
      int e = x;
      while (e <= width - 2 && row[e] == 0) ++e;
      if (row[e] == 255 && e - x < limit) memset(out + x, 255, static_cast<size_t>(e - x));
      x = e;
    }
    uint32_t n = 0;
    for (int i = 0; i < width; ++i) n += out[i] != 0;
    profile[y] = n;
  }
}

void MRDSmoothProfile(uint32_t* p, uint32_t* scratch, int passes, int n) {
  if (p == nullptr || scratch == nullptr || n < 2) return;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 1; i <= n - 2; ++i) scratch[i] = (p[i - 1] + 2 * p[i] + p[i + 1]) >> 2;
    scratch[0] = (2 * p[0] + p[1]) / 3;
    scratch[n - 1] = (p[n - 2] + 2 * p[n - 1]) / 3;
    for (int i = 0; i < n; ++i)
      if (p[i] != 0) p[i] = scratch[i];
  }
}

void MRDFindProfilePeaks(const uint32_t* profile, int n, int32_t* peaks, int32_t* count) {
  *count = 0;
  uint32_t level = 0;
  bool rising = false;
  int candidate = 0;
  for (int row = 0; row < n; ++row) {
    const uint32_t v = profile[row];
    if (v > level) {
      candidate = row;
      level = v;
      rising = true;
    } else if (v < level) {
      if (rising) peaks[(*count)++] = ((row - 1) + candidate) >> 1;
      level = v;
      rising = false;
    }
  }
  if (rising) peaks[(*count)++] = n - 1;
}

int MRDStraighten(uint8_t* bw, uint8_t* gray, int width, int height, int lines, const double* m,
                  const double* const* curves) {
  const size_t size = static_cast<size_t>(width) * height;
  OvBuffer<uint8_t> bwOut = OvAlloc<uint8_t>(size), grayOut = OvAlloc<uint8_t>(size);
  if (!bwOut || !grayOut) return ERR_LOWMEMORY;
  /* What no source reaches is paper in both strips: 0 is paper in the
   * black-and-white one but black in the gray one, where it would sit beside
   * the characters that the networks read. */
  memset(grayOut.get(), 255, size);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double s = SourceRow(lines, m, curves, x, y);
      if (!(s > -1.0) || !(s < height)) continue;
      const int r = static_cast<int>(s);
      if (r < 0 || r >= height - 1) continue;
      const double f = s - r;
      const size_t a = static_cast<size_t>(r) * width + x, b = a + width;
      const size_t o = static_cast<size_t>(y) * width + x;
      bwOut.get()[o] = static_cast<int>((1 - f) * bw[a] + f * bw[b]) >= 1 ? 255 : 0;
      grayOut.get()[o] = Clamp255(static_cast<int>((1 - f) * gray[a] + f * gray[b]));
    }
  memcpy(bw, bwOut.get(), size);
  memcpy(gray, grayOut.get(), size);
  return 0;
}

int MRDNormalizeCharSpacing(uint8_t* mask, uint8_t* gray, uint8_t* bw, int width, int height, int top1,
                            int bottom1, int top2, int bottom2) {
  if (mask == nullptr || gray == nullptr || bw == nullptr || width < 2 || height < 1) return ERR_BADVALUE;
  const size_t size = static_cast<size_t>(width) * height;
  OvBuffer<uint8_t> bwOut = OvAlloc<uint8_t>(size), grayOut = OvAlloc<uint8_t>(size);
  if (!bwOut || !grayOut) return ERR_LOWMEMORY;
  /* Unwritten gray columns (the last one, those after the last shortened
   * segment) are paper, not black: a black band at the end of the lines
   * made the last fillers read as Z, 2 or S. */
  memset(grayOut.get(), 255, size);
  const int tops[2] = {top1, top2}, bottoms[2] = {bottom1, bottom2};
  std::vector<SpacingRun> runs[2];
  for (int l = 0; l < 2; ++l) MaskRuns(mask, width, (tops[l] + bottoms[l]) / 2, &runs[l]);

  int hist[50] = {0};
  for (int l = 0; l < 2; ++l)
    for (size_t i = 0; i + 2 < runs[l].size(); ++i) {
      int bin = static_cast<int>(runs[l][i + 2].cx - runs[l][i].cx);
      if (bin > 49) bin = 49;
      if (bin >= 0) ++hist[bin];
    }
  int w = 0;
  for (int i = 1; i < 50; ++i)
    if (hist[i] > hist[w]) w = i;
  const double lo = 0.8 * w, hi = 1.25 * w;
  double sum = 0;
  int counted = 0;
  for (int l = 0; l < 2; ++l)
    for (size_t i = 0; i + 2 < runs[l].size(); ++i) {
      const double d = runs[l][i + 2].cx - runs[l][i].cx;
      if (d >= lo && d <= hi) {
        runs[l][i].regular = runs[l][i + 2].regular = true;
        sum += d;
        ++counted;
      }
    }
  const double meanPitch = counted > 0 ? sum / counted : 0.0;
  SpacingPartners(&runs[0], runs[1]);
  SpacingPartners(&runs[1], runs[0]);

  /* Anchors: matched ink runs of the two lines; between two anchors the
   * columns follow the slanted lines through their centres. */
  const double cy1 = (top1 + bottom1) / 2.0, cy2 = (top2 + bottom2) / 2.0;
  std::vector<int> anchors;
  int prevCol = 0;
  SourceLine prev{0, 0, 0};
  auto fill = [&](int fromCol, int toCol, const SourceLine& a, const SourceLine& b, int threshold) {
    const int span = toCol - fromCol;
    if (span <= 0) return;
    for (int y = 0; y < height; ++y) {
      const double xa = a.At(y), xb = b.At(y);
      for (int j = 0; j < span; ++j)
        SampleColumn(bw, gray, bwOut.get(), grayOut.get(), width, y, fromCol + j, xa + (xb - xa) * j / span,
                     threshold);
    }
  };
  for (SpacingRun& r : runs[0]) {
    if (r.first < 0 || r.first != r.last) continue;
    SpacingRun& o = runs[1][r.first];
    if (o.first != o.last || &runs[0][o.first] != &r) continue;
    const bool ink = r.kind == 0 && o.kind == 0;
    r.kind += 2;
    o.kind += 2;
    if (!ink) continue;
    const int g = static_cast<int>((r.cx + o.cx) / 2);
    SourceLine line{r.cx, cy1, cy2 != cy1 ? (o.cx - r.cx) / (cy2 - cy1) : 0.0};
    if (g > prevCol) fill(prevCol, g, prev, line, 1);
    anchors.push_back(g);
    prevCol = g;
    prev = line;
  }
  fill(prevCol, width - 1, prev, SourceLine{static_cast<double>(width - 1), 0, 0}, 129);
  memcpy(bw, bwOut.get(), size);
  memcpy(gray, grayOut.get(), size);

  /* Spacing: regular segments between anchors take the mean pitch. */
  memset(bwOut.get(), 0, size);
  memset(grayOut.get(), 255, size);
  std::vector<int> cuts;
  cuts.push_back(0);
  cuts.insert(cuts.end(), anchors.begin(), anchors.end());
  cuts.push_back(width - 1);
  int newStart = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int oldStart = cuts[k], oldLen = cuts[k + 1] - cuts[k];
    if (oldLen <= 0) continue;
    const int newLen = (oldLen >= lo && oldLen <= hi) ? static_cast<int>(meanPitch) : oldLen;
    if (newLen <= 0) continue;
    for (int j = 0; j < newLen; ++j) {
      const int outX = newStart + j;
      if (outX >= width) break;
      const double src = oldStart + static_cast<double>(j) * oldLen / newLen;
      for (int y = 0; y < height; ++y) SampleColumn(bw, gray, bwOut.get(), grayOut.get(), width, y, outX, src, 129);
    }
    newStart += newLen;
  }
  memcpy(bw, bwOut.get(), size);
  memcpy(gray, grayOut.get(), size);

  memset(mask, 0, size);
  for (int l = 0; l < 2; ++l) {
    if (tops[l] < 0 || bottoms[l] >= height || tops[l] > bottoms[l]) continue;
    MarkGaps(bw, mask, width, Band{tops[l], 0, bottoms[l]});
  }
  return 0;
}

int MRDBlockImagePreprocess(uint8_t* bw, uint8_t* gray, int width, int height, int modalWidth, int modalHeight,
                            MRDLine* lines, int32_t* left1, int32_t* right1, int32_t* top1, int32_t* bottom1,
                            int32_t* left2, int32_t* right2, int32_t* top2, int32_t* bottom2, int32_t* left3,
                            int32_t* right3, int32_t* top3, int32_t* bottom3, const uint8_t* thirdLine) {
  MRD_LOG(kUnit, "MRD Block image preprocess start.\n");
  int rc = 0;
  auto finish = [&](int code) {
    MRD_LOG(kUnit, "MRD Block image preprocess action is %d.\n", code);
    MRD_LOG(kUnit, "MRD Block image preprocess end.\n");
    return code;
  };
  if (bw == nullptr || gray == nullptr || lines == nullptr || thirdLine == nullptr || width < 3 || height < 3)
    return finish(ERR_BADVALUE);
  const size_t size = static_cast<size_t>(width) * height;
  const int t = modalHeight;
  OvBuffer<uint8_t> work = OvAlloc<uint8_t>(size);
  OvBuffer<uint32_t> profile = OvAlloc<uint32_t>(static_cast<uint64_t>(height));
  OvBuffer<uint32_t> scratch = OvAlloc<uint32_t>(static_cast<uint64_t>(height));
  OvBuffer<int32_t> peaks = OvAlloc<int32_t>(static_cast<uint64_t>(height) + 1);
  OvBuffer<double> curves = OvAlloc<double>(3 * static_cast<uint64_t>(width));
  if (!work || !profile || !scratch || !peaks || !curves) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return finish(ERR_LOWMEMORY);
  }
  uint8_t* mask = work.get();
  double* curve[3] = {curves.get(), curves.get() + width, curves.get() + 2 * width};

  MRDGapClosedProfile(bw, width, height, modalWidth, work.get(), profile.get());
  MRDSmoothProfile(profile.get(), scratch.get(), 20, height);
  int32_t nPeaks = 0;
  MRDFindProfilePeaks(profile.get(), height, peaks.get(), &nPeaks);
  if (nPeaks < 2) return finish(ERR_NOTSUPPORT);
  memset(mask, 0, size);
  const uint32_t* prof = profile.get();
  const int32_t* pk = peaks.get();
  const bool three = *thirdLine != 0;
  const int nLines = three ? 3 : 2;
  Band bands[3] = {};

  /* Candidates and their scores. The lines must span most of the strip
   * and stand about two character heights apart. A card cropped with a wide
   * margin, turned a few degrees or bowed, lit by a glare or printed in
   * faint ink can miss both bounds by a little while its lines are plain to
   * see: when no group qualifies, the search runs once more with looser
   * bounds (three lines over 0.45 of the strip and up to 4.6 character
   * heights from first to last, two lines over 0.35 and up to 3.5). */
  bool found = false;
  double bestScore = 0;
  for (int pass = 0; pass < 2 && !found; ++pass) {
    const double span3 = pass == 0 ? 0.7 : kLooseSpan3, span2 = pass == 0 ? 0.5 : kLooseSpan2;
    const double far3 = pass == 0 ? 4.0 : kLooseFar3, far2 = pass == 0 ? 3.25 : kLooseFar2;
    if (three) {
      for (int a = 0; a < nPeaks; ++a)
        for (int b = a + 1; b < nPeaks; ++b)
          for (int c = b + 1; c < nPeaks; ++c) {
            const int p1 = pk[a], p2 = pk[b], p3 = pk[c];
            if (!(prof[p1] > span3 * width && prof[p2] > span3 * width && prof[p3] > span3 * width)) continue;
            if (!(2 * t < p3 - p1 + 1 && p3 - p1 + 1 < far3 * t)) continue;
            const Band b1 = BandOf(prof, height, p1, t), b2 = BandOf(prof, height, p2, t),
                       b3 = BandOf(prof, height, p3, t);
            const double score = height - std::fabs(static_cast<double>(t - b1.height())) -
                                 std::fabs(static_cast<double>(t - b2.height())) -
                                 std::fabs(static_cast<double>(t - b3.height())) -
                                 std::fabs(static_cast<double>(2 * t - (p2 - p1 + 1))) -
                                 std::fabs(static_cast<double>(2 * t - (p3 - p2 + 1)));
            /* The first candidate stands until one scores strictly higher
             * (and above 0). */
            if (!found || score > bestScore) {
              bands[0] = b1;
              bands[1] = b2;
              bands[2] = b3;
              if (score > bestScore) bestScore = score;
              found = true;
            }
          }
    } else {
      for (int a = 0; a < nPeaks; ++a)
        for (int b = a + 1; b < nPeaks; ++b) {
          const int p1 = pk[a], p2 = pk[b];
          if (!(prof[p1] > span2 * width && prof[p2] > span2 * width)) continue;
          if (!(t < p2 - p1 + 1 && p2 - p1 + 1 < far2 * t)) continue;
          const Band b1 = BandOf(prof, height, p1, t), b2 = BandOf(prof, height, p2, t);
          const double score = height - std::fabs(static_cast<double>(t - b1.height())) -
                               std::fabs(static_cast<double>(t - b2.height())) -
                               std::fabs(static_cast<double>(2 * t - (p2 - p1 + 1)));
          if (!found || score > bestScore) {
            bands[0] = b1;
            bands[1] = b2;
            if (score > bestScore) bestScore = score;
            found = true;
          }
        }
    }
  }
  if (!found) return finish(0);

  uint8_t letterCode = 0;
  int32_t anchor = -1;
  if (three) {
    for (int l = 0; l < 3; ++l) MarkGaps(bw, mask, width, bands[l]);
  } else {
    std::vector<Run> runs[2];
    for (int l = 0; l < 2; ++l) {
      ColumnRuns(bw, mask, width, bands[l], &runs[l]);
      RunCurve(runs[l], width, bands[l].centre(), curve[l]);
    }
    const double m[2] = {bands[0].centre(), bands[1].centre()};
    if (MRDStraighten(bw, gray, width, height, 2, m, curve) != 0) {
      MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
      return finish(ERR_LOWMEMORY);
    }
    Partners(&runs[0], runs[1]);
    Partners(&runs[1], runs[0]);
    for (size_t i = 0; i < runs[0].size(); ++i) {
      Run& r = runs[0][i];
      if (r.first < 0 || r.first != r.last) continue;
      Run& o = runs[1][r.first];
      if (o.first == static_cast<int>(i) && o.last == static_cast<int>(i)) r.state = o.state = 2;
    }
    Splits(runs[0], runs[1], mask, width);
    Splits(runs[1], runs[0], mask, width);
    for (const Run& r : runs[0]) {
      MRDDetectDocumentLetter(gray, width, height, r.left, r.top, r.right, r.bottom, &letterCode);
      if (letterCode == 1 || letterCode == 2) {
        anchor = static_cast<int32_t>(r.cx);
        break;
      }
    }
    MRDNormalizeCharSpacing(mask, gray, bw, width, height, bands[0].top, bands[0].bottom, bands[1].top,
                            bands[1].bottom);
  }

  MRD_LOG(kUnit, "MRD method Template start.\n");
  std::unique_ptr<MRDLineTemplateSet> set(new (std::nothrow) MRDLineTemplateSet());
  if (!set) return finish(ERR_LOWMEMORY);
  rc = MRDTemplateCreate(set.get());
  if (rc == 0) {
    const int c3 = three ? (bands[2].top + bands[2].bottom) >> 1 : 0;
    rc = MRDMethodTemplate(mask, gray, width, height, (bands[0].top + bands[0].bottom) >> 1,
                           (bands[1].top + bands[1].bottom) >> 1, c3, bands[0].top, bands[0].bottom, bands[1].top,
                           bands[1].bottom, three ? bands[2].top : 0, three ? bands[2].bottom : 0, set.get(), lines,
                           thirdLine, letterCode, anchor);
  }
  MRD_LOG(kUnit, "MRD method Template end.\n");
  MRDTemplateFree(set.get());
  if (rc != 0) return finish(rc);

  /* 5b. Cells shrink to their ink. */
  for (int l = 0; l < nLines; ++l) {
    MRDLine& line = lines[l];
    for (int k = line.first; k <= line.last; ++k) {
      MRDObject& o = line.pObjects[k];
      int l0 = INT32_MAX, r0 = -1, t0 = INT32_MAX, b0 = -1;
      for (int y = o.top < 0 ? 0 : o.top; y <= o.bottom && y < height; ++y)
        for (int x = o.left < 0 ? 0 : o.left; x <= o.right && x < width; ++x)
          if (bw[static_cast<size_t>(y) * width + x] != 0) {
            l0 = x < l0 ? x : l0;
            r0 = x > r0 ? x : r0;
            t0 = y < t0 ? y : t0;
            b0 = y > b0 ? y : b0;
          }
      GrayInkBox(gray, width, height, o, &l0, &r0, &t0, &b0);
      if (r0 < 0) continue;
      const int w1 = r0 - l0 + 1, h1 = b0 - t0 + 1;
      if ((1.1 * w1 < h1 || h1 >= 0.8 * o.height) && w1 > 5 && h1 > 5) {
        o.left = l0;
        o.right = r0;
        o.top = t0;
        o.bottom = b0;
        o.width = w1;
        o.height = h1;
        o.centreX = (l0 + r0) / 2.0;
        o.centreY = (t0 + b0) / 2.0;
      } else if (w1 > 5 && h1 > 5) {
        /* A glyph too short to take its ink box ('<') still gives the
         * middle of its ink as the cell's centre row: the straightening
         * along the cells would otherwise hold it on the band's centre
         * while the letters beside it follow a bowed line end. */
        o.centreY = (t0 + b0) / 2.0;
      }
    }
  }

  /* 5c-5d. Curves through the cells; straighten again. */
  int32_t* outs[3][4] = {{left1, right1, top1, bottom1}, {left2, right2, top2, bottom2},
                         {left3, right3, top3, bottom3}};
  double m[3] = {0, 0, 0};
  for (int l = 0; l < nLines; ++l) {
    const MRDLine& line = lines[l];
    double sum = 0;
    for (int k = line.first; k <= line.last; ++k) sum += line.pObjects[k].centreY;
    m[l] = sum / (line.last - line.first + 1);
    CellCurve(line, width, curve[l], outs[l][0], outs[l][1], outs[l][2], outs[l][3]);
  }
  if (MRDStraighten(bw, gray, width, height, nLines, m, curve) != 0) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return finish(ERR_LOWMEMORY);
  }

  /* 5e-5g. Vertical extents in the straightened strip. */
  MRDGapClosedProfile(bw, width, height, modalWidth, work.get(), profile.get());
  MRDSmoothProfile(profile.get(), scratch.get(), 20, height);
  const uint8_t* closed = work.get();
  int meanHeight[3] = {0, 0, 0};
  for (int l = 0; l < nLines; ++l) {
    MRDLine& line = lines[l];
    int mi = static_cast<int>(m[l]);
    mi = mi < 0 ? 0 : (mi >= height ? height - 1 : mi);
    const Band b = BandOf(prof, height, mi, t);
    const int bottom = b.bottom < height - 1 ? b.bottom : height - 1;
    auto inkRow = [&](int y, const MRDObject& o) {
      for (int x = o.left < 0 ? 0 : o.left; x <= o.right && x < width; ++x)
        if (closed[static_cast<size_t>(y) * width + x] == 255) return true;
      return false;
    };
    int64_t heights = 0;
    for (int k = 0; k < line.count; ++k) {
      MRDObject& o = line.pObjects[k];
      int top = b.top, bot = bottom;
      for (int y = b.top; y <= mi; ++y)
        if (inkRow(y, o)) {
          top = y;
          break;
        }
      for (int y = bottom; y >= mi; --y)
        if (inkRow(y, o)) {
          bot = y;
          break;
        }
      o.top = top;
      o.bottom = bot;
      o.wide = 0;
      o.width = o.right - o.left + 1;
      o.centreX = (o.left + o.right) / 2.0;
      o.height = o.bottom - o.top + 1;
      o.centreY = (o.top + o.bottom) / 2.0;
      heights += o.height;
    }
    meanHeight[l] = line.count > 0 ? static_cast<int>(heights / line.count) : 0;
    const double c = b.centre();
    const int q1 = static_cast<int>((b.top + c) / 2), q2 = static_cast<int>((b.bottom + c) / 2);
    for (int k = 0; k < line.count; ++k) {
      MRDObject& o = line.pObjects[k];
      if (o.height < o.width || o.height > 1.4 * meanHeight[l] || o.top > q1 || o.bottom < q2) {
        o.top = b.top;
        o.bottom = b.bottom;
        o.height = b.bottom - b.top + 1;
        o.centreY = c;
      }
    }
  }

  /* 5h. Wide cells of a two-line zone re-centred on the other line. */
  if (!three) {
    for (int l = 0; l < 2; ++l)
      for (int k = 0; k < lines[l].count; ++k)
        if (lines[l].pObjects[k].width > meanHeight[l]) lines[l].pObjects[k].wide = 1;
    for (int l = 0; l < 2; ++l) {
      const MRDLine& other = lines[1 - l];
      for (int k = 0; k < lines[l].count; ++k) {
        MRDObject& o = lines[l].pObjects[k];
        if (!o.wide) continue;
        for (int j = 0; j < other.count; ++j) {
          const MRDObject& p = other.pObjects[j];
          if (p.wide) continue;
          if (!((p.centreX > o.left && p.centreX < o.right) || (o.centreX > p.left && o.centreX < p.right)))
            continue;
          const int half = o.width >> 1;
          const int left = static_cast<int>(p.centreX - half), right = static_cast<int>(p.centreX + half);
          o.left = left > 0 ? left : 0;
          o.right = right < width - 1 ? right : width - 1;
          o.width = o.right - o.left + 1;
          o.centreX = (o.left + o.right) / 2.0;
          break;
        }
      }
    }
  }
  return finish(0);
}
