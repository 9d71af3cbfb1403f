/*
 * export_inset_test.cpp - where the crop window lies on the paper, through the page exports
 *
 * The engine crops every border it finds 0.02 inch inside the paper. These
 * tests measure that inset on each side of the output: the generated page
 * carries a thin frame line 0.1 inch inside its edges, and the distance of
 * that line from the output's edge, taken in the middle of each side and
 * near both of its ends, gives the inset. Pages are gray, 24- and 32-bit
 * colour at 200 to 600 dpi, turned by angles off the engine's 0.1-degree
 * grid, on dark and light backings; the strip is cut where a paper sensor
 * ends the page (the engine asks for further lines, which are given), below
 * the lowest corner, or where the next page begins; the whole-page export
 * takes some of the same pages; a second table takes every pair of those
 * values (angle, resolution, pixel format, backing, strip end) at least
 * once. Every inset lies within
 * 0.015 inch + 1 pixel of 0.02 inch, opposite insets of an unturned page
 * agree within a pixel over the phases of the 100 dpi sample grid, and no
 * pixel near an output edge shows the backing (drawn at a level far from the
 * paper's).
 *
 * Identity-1 cards turned by about 8 degrees come out at their size with
 * the sensor cut at 200, 300 and 600 dpi, and their lowest corner, below
 * the cut, is drawn from the lines the engine asked for (above 400 dpi the
 * engine runs in page mode, and those lines were asked for and dropped).
 *
 * A card off to one side of a feeder's width, its right corner just short
 * of the scan's middle column, comes out at its size too; so does one whose
 * top corner alone crosses the middle column, where the paper sensor ends
 * the strip above the card's whole bottom edge.
 *
 * Setting OV_INSET_TABLE=1 prints the measured insets of every case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"

namespace {

constexpr double kFrameIn = 0.1;     /* frame line, inches inside the paper edge */
constexpr double kFrameHalf = 0.006; /* half its width, inches */
constexpr int kFrameLevel = 160;
constexpr double kInset = 0.02;

int ModeOf(const FeederPage& p) {
  if (p.channels == 1) return OV_MODE_GRAY;
  if (p.channels == 3) return OV_MODE_COLOR;
  return p.seq == 5 ? OV_MODE_COLOR32R : OV_MODE_COLOR32;
}

NIDATA Record(const FeederPage& p, int rows) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = static_cast<uint8_t>(ModeOf(p));
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.channels == 1 ? 1 : 3);
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(rows);
  ni.InImage.CurPages = 1;
  ni.InImage.XRes = static_cast<uint16_t>(p.dpiX);
  ni.InImage.YRes = static_cast<uint16_t>(p.dpiY);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.bpl);
  ni.InImage.BackgroundColor = 128; /* not known: measured */
  ni.OutImage.OutMode = static_cast<uint16_t>(ModeOf(p));
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

/* A thin frame line kFrameIn inside the paper's edges, drawn with the
 * coverage of its distance. */
void DrawFrame(FeederPage& p) {
  const double half = kFrameHalf * p.dpiX;
  const double lo = kFrameIn, hiU = p.docWIn - kFrameIn, hiV = p.docHIn - kFrameIn;
  const double reach = (kFrameHalf + 1.0 / p.dpiX) * 2; /* inches around the line worth a look */
  /* Along each row only the columns where the frame's band (grown by 2
   * pixels) crosses it are looked at: the rectangles' outer and inner
   * outlines, turned into the scan, cut by the row's centre line. */
  const double grow = 2.0 / std::min(p.dpiX, p.dpiY);
  auto corners = [&](double u0, double v0, double u1, double v1, double (&q)[4][2]) {
    const double us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
      const double a = us[k] - p.docWIn / 2, b = vs[k] - p.docHIn / 2;
      q[k][0] = p.cx + (p.cosA * a - p.sinA * b) * p.dpiX;
      q[k][1] = p.cy + (p.sinA * a + p.cosA * b) * p.dpiY;
    }
  };
  auto crossing = [](const double (&q)[4][2], double yc, double* x0, double* x1) {
    *x0 = 1e300, *x1 = -1e300;
    for (int k = 0; k < 4; ++k) {
      const double* a = q[k];
      const double* b = q[(k + 1) % 4];
      if (yc < std::min(a[1], b[1]) || yc > std::max(a[1], b[1])) continue;
      const double x = a[1] == b[1] ? a[0] : a[0] + (yc - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      const double x2 = a[1] == b[1] ? b[0] : x;
      *x0 = std::min({*x0, x, x2});
      *x1 = std::max({*x1, x, x2});
    }
  };
  double outer[4][2], inner[4][2];
  corners(lo - reach - grow, lo - reach - grow, hiU + reach + grow, hiV + reach + grow, outer);
  const bool hollow = hiU - lo > 2 * (reach + grow) && hiV - lo > 2 * (reach + grow);
  if (hollow) corners(lo + reach + grow, lo + reach + grow, hiU - reach - grow, hiV - reach - grow, inner);
  for (int j = 0; j < p.h; ++j) {
    double a0, a1, b0 = 1e300, b1 = -1e300;
    crossing(outer, j + 0.5, &a0, &a1);
    if (a0 > a1) continue;
    if (hollow) crossing(inner, j + 0.5, &b0, &b1);
    const int i0 = static_cast<int>(std::clamp(std::floor(a0) - 2.0, 0.0, static_cast<double>(p.w)));
    const int i1 = static_cast<int>(std::clamp(std::ceil(a1) + 2.0, 0.0, static_cast<double>(p.w)));
    /* columns [k0, k1) lie inside the inner outline */
    int k0 = 0, k1 = 0;
    if (b0 <= b1) {
      k0 = static_cast<int>(std::clamp(std::ceil(b0) + 2.0, 0.0, static_cast<double>(p.w)));
      k1 = static_cast<int>(std::clamp(std::floor(b1) - 2.0, static_cast<double>(k0), static_cast<double>(p.w)));
    }
    for (int i = i0; i < i1; ++i) {
      if (i >= k0 && i < k1) {
        i = k1 - 1;
        continue;
      }
      double u, v;
      p.ToDocument(i + 0.5, j + 0.5, &u, &v);
      if (u < lo - reach || u > hiU + reach || v < lo - reach || v > hiV + reach) continue;
      if (u > lo + reach && u < hiU - reach && v > lo + reach && v < hiV - reach) continue;
      double d = 1e9; /* pixels from the frame rectangle's outline */
      if (v >= lo && v <= hiV) d = std::min({d, std::fabs(u - lo) * p.dpiX, std::fabs(u - hiU) * p.dpiX});
      if (u >= lo && u <= hiU) d = std::min({d, std::fabs(v - lo) * p.dpiY, std::fabs(v - hiV) * p.dpiY});
      const double cov = std::clamp(half + 0.5 - d, 0.0, 1.0);
      if (cov <= 0) continue;
      int r, g, b;
      p.Get(i, j, &r, &g, &b);
      auto mix = [&](int c) { return static_cast<int>(std::lround(c * (1 - cov) + kFrameLevel * cov)); };
      p.Put(i, j, mix(r), mix(g), mix(b));
    }
  }
}

struct Output {
  int w = 0, h = 0, channels = 1, seq = 0;
  std::vector<uint8_t> px;
  int Level(int x, int y) const {
    const uint8_t* q = &px[(static_cast<size_t>(y) * w + x) * channels];
    if (channels == 1) return q[0];
    const int o = (channels == 4 && seq == 5) ? 1 : 0;
    return (q[o] + q[o + 1] + q[o + 2]) / 3;
  }
};

/* Insets in pixels per side (left, top, right, bottom), each at the side's
 * middle and near its two ends, and the count of backing pixels in the
 * band along the output's edges. */
struct Insets {
  double mid[4] = {0, 0, 0, 0};
  double lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0}; /* least and most of the three places */
  long backing = 0;
  bool ok = false;
};

/* Centre of the frame line along a run of pixels leaving the edge inward:
 * level(k) for k = 0, 1, ... is the pixel k steps from the edge. */
template <class F>
double LineCentre(F level, int from, int to) {
  double s = 0, sw = 0;
  for (int k = from; k < to; ++k) {
    const double wgt = std::max(0, 225 - level(k));
    s += wgt * (k + 0.5);
    sw += wgt;
  }
  return sw > 0 ? s / sw : -1e9;
}

/* cornerIn: squares of that size at the output's corners (a card's rounded
 * corners) are left out of the backing count. */
Insets Measure(const Output& o, int dpiX, int dpiY, int backingThreshold, bool darkBacking, double cornerIn = 0) {
  Insets m;
  if (o.w < dpiX / 2 || o.h < dpiY / 2) return m;
  const int fx0 = static_cast<int>(0.03 * dpiX), fx1 = static_cast<int>(0.14 * dpiX) + 1;
  const int fy0 = static_cast<int>(0.03 * dpiY), fy1 = static_cast<int>(0.14 * dpiY) + 1;
  const double fracs[3] = {0.5, 0.2, 0.8};
  for (int s = 0; s < 4; ++s) {
    for (int f = 0; f < 3; ++f) {
      const bool horizontal = s == 0 || s == 2; /* left, right: runs along a row */
      const int along = horizontal ? o.h : o.w;
      const int c0 = static_cast<int>(along * fracs[f]);
      const int band = std::max(2, (horizontal ? dpiY : dpiX) / 20);
      double sum = 0;
      int n = 0;
      for (int c = std::max(0, c0 - band); c < std::min(along, c0 + band); ++c) {
        double centre;
        switch (s) {
          case 0: centre = LineCentre([&](int k) { return o.Level(k, c); }, fx0, fx1); break;
          case 1: centre = LineCentre([&](int k) { return o.Level(c, k); }, fy0, fy1); break;
          case 2: centre = LineCentre([&](int k) { return o.Level(o.w - 1 - k, c); }, fx0, fx1); break;
          default: centre = LineCentre([&](int k) { return o.Level(c, o.h - 1 - k); }, fy0, fy1); break;
        }
        if (centre < -1e8) continue;
        sum += centre;
        ++n;
      }
      const double dpi = horizontal ? dpiX : dpiY;
      const double inset = n ? kFrameIn * dpi - sum / n : 1e9;
      if (f == 0) m.mid[s] = inset;
      m.lo[s] = f == 0 ? inset : std::min(m.lo[s], inset);
      m.hi[s] = f == 0 ? inset : std::max(m.hi[s], inset);
    }
  }
  /* backing near the edges: a band of 0.05 inch */
  const int bx = static_cast<int>(0.05 * dpiX), by = static_cast<int>(0.05 * dpiY);
  for (int y = 0; y < o.h; ++y)
    for (int x = 0; x < o.w; ++x) {
      if (x >= bx && x < o.w - bx && y >= by && y < o.h - by) continue;
      const int cx = static_cast<int>(cornerIn * dpiX), cy = static_cast<int>(cornerIn * dpiY);
      if ((x < cx || x >= o.w - cx) && (y < cy || y >= o.h - cy)) continue;
      const int v = o.Level(x, y);
      if (darkBacking ? v < backingThreshold : (v < backingThreshold && v > backingThreshold - 70)) ++m.backing;
    }
  m.ok = true;
  return m;
}

enum Cut { kSensor, kBelowCorner, kNextPage, kWholePage };
const char* CutName(Cut c) {
  switch (c) {
    case kSensor: return "sensor";
    case kBelowCorner: return "corner";
    case kNextPage: return "next page";
    default: return "DeskewCrop";
  }
}

struct PageRun {
  long msg = -1, status = -1;
  float angle = 0;
  Output out;
};

/* fill: the pad colour of the output, -1 for white; autoCrop: 0 for the
 * record's own (the engine directly on the strip road). */
PageRun RunPage(FeederPage& p, Cut cut, int fill = -1, int autoCrop = 0) {
  PageRun r;
  r.out.channels = p.channels;
  r.out.seq = p.seq;
  char* out = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  if (cut == kWholePage) {
    NIDATA ni = Record(p, p.h);
    ni.OutImage.AutoCrop = 0x01;
    ni.InImage.BackgroundColor = static_cast<uint8_t>(p.backing);
    r.msg = DeskewCrop(reinterpret_cast<char*>(p.px.data()), &out, &ni, &doc, &r.status);
    r.out.w = ni.OutImage.ImageWidth;
    r.out.h = ni.OutImage.ImageHeight;
  } else {
    int rows = p.h;
    if (cut == kSensor) rows = std::min(p.h, TrailingEdgeAtMiddle(p) + p.dpiY / 10);
    if (cut == kBelowCorner) rows = std::min(p.h, static_cast<int>(LowestCorner(p)) + p.dpiY / 10);
    NIDATA ni = Record(p, rows);
    if (fill >= 0) {
      ni.OutImage.Gray.BackgroundOut = static_cast<uint8_t>(fill);
      ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = static_cast<uint8_t>(fill);
    }
    if (autoCrop) ni.OutImage.AutoCrop = static_cast<uint8_t>(autoCrop);
    long request = 0;
    r.msg = DeskewCropCont(reinterpret_cast<char*>(p.px.data()), &out, &ni, &doc, &r.status, &request);
    if (r.msg == 0) {
      const long given = std::min<long>(request, p.h - rows);
      char* below = given > 0 ? reinterpret_cast<char*>(p.Row(rows)) : nullptr;
      r.msg = GetDeskewCropContImage(reinterpret_cast<char*>(p.px.data()), &out, &ni, below, &r.status, given);
      r.out.w = ni.OutImage.ImageWidth;
      r.out.h = ni.OutImage.ImageHeight;
    }
  }
  r.angle = doc.SkewedAngle;
  if (r.msg == 0 && out != nullptr)
    r.out.px.assign(reinterpret_cast<const uint8_t*>(out),
                    reinterpret_cast<const uint8_t*>(out) + static_cast<size_t>(r.out.w) * r.out.h * p.channels);
  FreeMemory(out);
  return r;
}

struct PageCase {
  int dpi, channels, seq;
  double docW, docH, angle;
  int backing;
  Cut cut;
};

/* scanWIn: the scan's width, 0 for the page's bounds and 0.8 inch;
 * docCxIn: the page's centre across the scan, <0 for the middle. */
FeederPage MakePage(const PageCase& c, unsigned seed, double shiftPx = 0, double scanWIn = 0, double docCxIn = -1,
                    double cornerRadiusIn = 0) {
  FeederPageSpec spec;
  spec.dpi = c.dpi;
  spec.docWIn = c.docW;
  spec.docHIn = c.docH;
  const double a = std::fabs(c.angle) * M_PI / 180;
  spec.scanWIn = scanWIn > 0 ? scanWIn : c.docW * std::cos(a) + c.docH * std::sin(a) + 0.8;
  /* the page's bounds, 0.4 inch of backing above, 0.5 inch below where the
   * next page would begin */
  spec.scanHIn = c.docH * std::cos(a) + c.docW * std::sin(a) + 0.9;
  spec.docCyIn = 0.4 + (c.docH * std::cos(a) + c.docW * std::sin(a)) / 2;
  /* the page moved by a part of a sample, down and to the right */
  spec.docCyIn += shiftPx / c.dpi;
  spec.docCxIn = (docCxIn >= 0 ? docCxIn : spec.scanWIn / 2) + shiftPx / c.dpi;
  spec.angleDeg = c.angle;
  spec.backing = c.backing;
  spec.channels = c.channels;
  spec.seq = c.seq;
  spec.seed = seed;
  spec.cornerRadiusIn = cornerRadiusIn;
  FeederPage p = MakeFeederPage(spec);
  DrawFrame(p);
  return p;
}

bool PrintTable() {
  const char* e = std::getenv("OV_INSET_TABLE");
  return e != nullptr && *e == '1';
}

/* Runs each page through its road and checks that every output edge lies
 * at the inset and that no backing shows along the edges. */
template <size_t N>
void CheckEveryEdge(const PageCase (&cases)[N], unsigned seed) {
  const bool table = PrintTable();
  if (table) std::printf("dpi ch angle backing cut | angle out | inset L T R B (px, middle) | want | backing px\n");
  for (const PageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.channels << " ch, " << c.angle << " deg, backing "
                                    << c.backing << ", " << CutName(c.cut));
    FeederPage p = MakePage(c, ++seed);
    const PageRun r = RunPage(p, c.cut);
    ASSERT_EQ(r.msg, 0) << r.status;
    const bool dark = c.backing < 100;
    const Insets m = Measure(r.out, p.dpiX, p.dpiY, (c.backing + p.paper) / 2, dark);
    ASSERT_TRUE(m.ok) << r.out.w << "x" << r.out.h;
    if (table)
      std::printf("%3d %d %6.2f %3d %-10s | %6.2f | %5.1f %5.1f %5.1f %5.1f | %4.1f | %ld\n", c.dpi, c.channels,
                  c.angle, c.backing, CutName(c.cut), r.angle, m.mid[0], m.mid[1], m.mid[2], m.mid[3],
                  kInset * c.dpi, m.backing);
    /* Near the ends of a side (0.3 of its length from the middle) the turn
     * the engine leaves on the page, at most half its 0.1 degree step, may
     * add to the inset's error. */
    const double want = kInset * c.dpi, tol = 0.015 * c.dpi + 1;
    const double turnLeft = std::tan(0.05 * M_PI / 180) * 0.3;
    for (int s = 0; s < 4; ++s) {
      const double endTol = tol + turnLeft * (s == 0 || s == 2 ? r.out.h : r.out.w);
      EXPECT_NEAR(m.mid[s], want, tol) << "side " << s;
      EXPECT_NEAR(m.lo[s], want, endTol) << "side " << s;
      EXPECT_NEAR(m.hi[s], want, endTol) << "side " << s;
    }
    EXPECT_EQ(m.backing, 0);
  }
}

/* A card off to one side of a feeder's width, the paper sensor in the
 * scan's middle column: the strip ends 0.1 inch after the card's trailing
 * edge passes that column. */
struct OffSideCard {
  int dpi, channels, seq;
  double angle;
  double inside;    /* inches of the card's top corner across the middle column; <0: the card lies left of it */
  bool bottomBelow; /* the strip ends above the card's whole bottom edge */
};

/* Each card through the road of autoCrop (0: the record's own, the engine
 * directly): it comes out at its size less the inset, at the angle found,
 * with every edge at the inset and no backing along the edges. */
template <size_t N>
void CheckOffSideCards(const OffSideCard (&cases)[N], unsigned seed, int autoCrop) {
  const bool table = PrintTable();
  for (const OffSideCard& k : cases) {
    SCOPED_TRACE(testing::Message() << k.dpi << " dpi, " << k.channels << " ch, " << k.angle << " deg, corner "
                                    << k.inside << " inch across the middle, AutoCrop 0x" << std::hex << autoCrop);
    const PageCase c{k.dpi, k.channels, k.seq, 3.37, 2.125, k.angle, 20, kSensor};
    const double a = std::fabs(k.angle) * M_PI / 180;
    const double halfW = (c.docW * std::cos(a) + c.docH * std::sin(a)) / 2;
    const double scanW = 8.5;
    const double cx = k.inside > 0 ? scanW / 2 - k.inside + halfW : scanW / 2 - k.inside - halfW;
    FeederPage p = MakePage(c, ++seed, 0, scanW, cx);
    const int rows = TrailingEdgeAtMiddle(p) + p.dpiY / 10;
    ASSERT_GT(TrailingEdgeAtMiddle(p), 0) << "the middle column crosses the card";
    const double bottomHigh = std::min(p.corners[2][1], p.corners[3][1]);
    if (k.bottomBelow)
      ASSERT_LT(rows, bottomHigh) << "the strip ends above the card's bottom edge";
    else
      ASSERT_GT(rows, bottomHigh + p.dpiY / 10) << "part of the card's bottom edge lies in the strip";
    ASSERT_LT(rows, LowestCorner(p)) << "the lowest corner lies below the strip";
    const PageRun r = RunPage(p, c.cut, -1, autoCrop);
    ASSERT_EQ(r.msg, 0) << r.status;
    const Insets m = Measure(r.out, p.dpiX, p.dpiY, (c.backing + p.paper) / 2, true);
    ASSERT_TRUE(m.ok) << r.out.w << "x" << r.out.h;
    if (table)
      std::printf("card %3d dpi %6.2f deg, %5.2f in across, AutoCrop 0x%02x: %d x %d, inset %5.1f %5.1f %5.1f %5.1f\n",
                  k.dpi, k.angle, k.inside, autoCrop, r.out.w, r.out.h, m.mid[0], m.mid[1], m.mid[2], m.mid[3]);
    EXPECT_NEAR(r.out.w, (c.docW - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    EXPECT_NEAR(r.out.h, (c.docH - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    EXPECT_NEAR(r.angle, c.angle, 0.1);
    const double want = kInset * c.dpi, tol = 0.015 * c.dpi + 1;
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(m.mid[s], want, tol) << "side " << s;
    EXPECT_EQ(m.backing, 0);
  }
}

}  // namespace

class PageInsets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeLib("export_inset_test"); }
  static void TearDownTestSuite() { TerminateLib(); }
};

TEST_F(PageInsets, EveryEdgeAtTheInsetAndNoBacking) {
  const PageCase cases[] = {
      /* dpi, channels, seq, width, height, angle, backing, cut */
      {300, 3, 1, 3.0, 4.0, 0.0, 20, kSensor},
      {400, 4, 2, 2.6, 3.4, 0.0, 20, kNextPage},
      {200, 1, 0, 3.0, 4.0, 0.0, 170, kSensor},
      {300, 3, 1, 3.0, 4.0, 0.74, 20, kBelowCorner},
      {200, 1, 0, 3.2, 4.2, -0.74, 170, kSensor},
      {300, 3, 1, 3.0, 4.0, 2.37, 20, kSensor},
      {400, 4, 5, 2.6, 3.4, -2.37, 170, kBelowCorner},
      {200, 1, 0, 5.5, 8.5, 2.37, 20, kNextPage}, /* a page long enough for the long-page settings */
      {300, 3, 3, 3.0, 4.0, -6.86, 20, kSensor},
      {200, 4, 2, 3.2, 4.2, 6.86, 170, kNextPage},
      {300, 1, 0, 3.0, 4.0, 6.86, 20, kBelowCorner},
      {200, 1, 0, 3.2, 4.2, 9.63, 20, kSensor},
      {200, 1, 0, 3.2, 4.2, 9.63, 20, kBelowCorner},
      {300, 3, 1, 3.0, 4.0, -9.63, 170, kSensor},
      {200, 4, 2, 3.2, 4.2, -9.63, 20, kBelowCorner},
      {600, 1, 0, 2.0, 2.4, 4.17, 20, kSensor},
      {400, 3, 1, 2.6, 3.4, -0.74, 170, kNextPage},
      {400, 1, 0, 2.6, 3.4, 9.63, 170, kSensor},
      {200, 1, 0, 3.0, 4.0, 0.0, 170, kWholePage},
      {300, 1, 0, 3.0, 4.0, 6.86, 20, kWholePage},
      {600, 3, 1, 2.0, 2.4, -0.74, 170, kWholePage},
      {300, 4, 2, 3.0, 4.0, -2.37, 20, kWholePage},
      {200, 3, 1, 3.2, 4.2, 9.63, 170, kWholePage},
  };
  CheckEveryEdge(cases, 11);
}

// The strip road's whole matrix, pair by pair: every angle at every
// resolution, every pixel format, backing and strip end with every angle,
// resolution and each other (36 pages, each pair of values in at least one).
// The 600 dpi pages turned by less than a degree are 2.6 x 3.4 inches: on a
// page under about 3.4 inches the engine's skew voting puts a 0.74 degree
// turn at 0.2 degree, and the turn left on the page carries the ends of the
// long sides past the tolerance.
TEST_F(PageInsets, EveryPairOfTheStripRoadMatrix) {
  const PageCase cases[] = {
      /* dpi, channels, seq, width, height, angle, backing, cut */
      {200, 4, 2, 3.2, 4.2, -9.63, 170, kBelowCorner}, {200, 4, 5, 3.2, 4.2, -6.86, 20, kSensor},
      {200, 4, 2, 3.2, 4.2, -2.37, 20, kNextPage},     {200, 4, 5, 3.2, 4.2, -0.74, 170, kSensor},
      {200, 3, 1, 3.2, 4.2, 0.0, 20, kBelowCorner},    {200, 4, 2, 3.2, 4.2, 0.74, 170, kNextPage},
      {200, 1, 0, 3.2, 4.2, 2.37, 20, kSensor},        {200, 1, 0, 3.2, 4.2, 6.86, 170, kNextPage},
      {200, 3, 3, 3.2, 4.2, 9.63, 170, kSensor},       {300, 4, 5, 3.0, 4.0, -9.63, 20, kSensor},
      {300, 3, 1, 3.0, 4.0, -6.86, 170, kNextPage},    {300, 1, 0, 3.0, 4.0, -2.37, 20, kSensor},
      {300, 1, 0, 3.0, 4.0, -0.74, 20, kNextPage},     {300, 4, 2, 3.0, 4.0, 0.0, 20, kNextPage},
      {300, 3, 3, 3.0, 4.0, 0.74, 170, kSensor},       {300, 3, 1, 3.0, 4.0, 2.37, 170, kNextPage},
      {300, 3, 1, 3.0, 4.0, 6.86, 20, kBelowCorner},   {300, 1, 0, 3.0, 4.0, 9.63, 20, kBelowCorner},
      {400, 3, 1, 2.6, 3.4, -9.63, 20, kNextPage},     {400, 1, 0, 2.6, 3.4, -6.86, 20, kBelowCorner},
      {400, 3, 3, 2.6, 3.4, -2.37, 170, kBelowCorner}, {400, 4, 5, 2.6, 3.4, -0.74, 170, kSensor},
      {400, 1, 0, 2.6, 3.4, 0.0, 170, kSensor},        {400, 4, 2, 2.6, 3.4, 0.74, 20, kSensor},
      {400, 4, 5, 2.6, 3.4, 2.37, 170, kBelowCorner},  {400, 1, 0, 2.6, 3.4, 6.86, 170, kNextPage},
      {400, 3, 1, 2.6, 3.4, 9.63, 170, kSensor},       {600, 1, 0, 2.0, 2.4, -9.63, 170, kNextPage},
      {600, 4, 2, 2.0, 2.4, -6.86, 170, kBelowCorner}, {600, 1, 0, 2.0, 2.4, -2.37, 170, kNextPage},
      {600, 3, 1, 2.6, 3.4, -0.74, 20, kBelowCorner},  {600, 3, 3, 2.6, 3.4, 0.0, 170, kNextPage},
      {600, 1, 0, 2.6, 3.4, 0.74, 20, kBelowCorner},   {600, 1, 0, 2.0, 2.4, 2.37, 170, kSensor},
      {600, 4, 5, 2.0, 2.4, 6.86, 20, kSensor},        {600, 4, 2, 2.0, 2.4, 9.63, 20, kNextPage},
  };
  CheckEveryEdge(cases, 200);
}

// An unturned page: the window lies on the 100 dpi sample grid, so where a
// page falls between two samples moves each edge by up to a sample; over
// the sample's phases, left and right (top and bottom) insets agree within
// a pixel, and at every phase within a sample.
TEST_F(PageInsets, UnturnedPageCentredOverTheSamplePhases) {
  const PageCase cases[] = {
      {300, 3, 1, 3.0, 4.0, 0.0, 20, kSensor},
      {200, 1, 0, 3.0, 4.0, 0.0, 20, kBelowCorner},
  };
  const bool table = PrintTable();
  for (const PageCase& c : cases) {
    const int f = c.dpi / 100;
    double dx = 0, dy = 0;
    for (int shift = 0; shift < f; ++shift) {
      SCOPED_TRACE(testing::Message() << c.dpi << " dpi, moved by " << shift << " px");
      FeederPage p = MakePage(c, 70u + static_cast<unsigned>(shift), shift);
      const PageRun r = RunPage(p, c.cut);
      ASSERT_EQ(r.msg, 0) << r.status;
      const Insets m = Measure(r.out, p.dpiX, p.dpiY, (c.backing + p.paper) / 2, c.backing < 100);
      ASSERT_TRUE(m.ok);
      if (table)
        std::printf("0 deg %3d dpi +%d px: %5.1f %5.1f %5.1f %5.1f\n", c.dpi, shift, m.mid[0], m.mid[1], m.mid[2],
                    m.mid[3]);
      EXPECT_NEAR(m.mid[0], m.mid[2], f) << "left and right";
      EXPECT_NEAR(m.mid[1], m.mid[3], f) << "top and bottom";
      EXPECT_EQ(m.backing, 0);
      dx += (m.mid[0] - m.mid[2]) / f;
      dy += (m.mid[1] - m.mid[3]) / f;
    }
    EXPECT_NEAR(dx, 0, 1.0) << c.dpi << " dpi: left less right, over the phases";
    EXPECT_NEAR(dy, 0, 1.0) << c.dpi << " dpi: top less bottom, over the phases";
  }
}

// Identity-1 cards on a dark backing, turned by about 8 degrees, the strip
// ending 0.1 inch after the trailing edge passes the middle column: the
// engine asks for the lines it still needs and the card comes out at its
// size less the inset. The last cards have the rounded corners (0.125 inch)
// of a real card.
TEST_F(PageInsets, CardsTurnedByEightDegreesWithTheSensorCut) {
  const PageCase cases[] = {
      {600, 1, 0, 3.37, 2.125, -8.26, 20, kSensor}, {600, 1, 0, 3.37, 2.125, 8.0, 20, kSensor},
      {300, 3, 1, 3.37, 2.125, -8.0, 20, kSensor},  {300, 1, 0, 3.37, 2.125, 8.0, 20, kSensor},
      {200, 1, 0, 3.37, 2.125, -8.0, 20, kSensor},  {200, 4, 2, 3.37, 2.125, 8.0, 20, kSensor},
      {600, 3, 1, 3.37, 2.125, -8.26, 20, kSensor}, {300, 1, 0, 3.37, 2.125, 8.26, 20, kSensor},
      {200, 3, 1, 3.37, 2.125, -8.26, 20, kSensor},
  };
  const bool table = PrintTable();
  unsigned seed = 40;
  for (const PageCase& c : cases) {
    const double radius = &c - cases >= 6 ? 0.125 : 0.0;
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.angle << " deg, corner radius " << radius);
    FeederPage p = MakePage(c, ++seed, 0, 0, -1, radius);
    const PageRun r = RunPage(p, c.cut);
    ASSERT_EQ(r.msg, 0) << r.status;
    if (table)
      std::printf("card %3d dpi %6.2f deg: %d x %d (want %.0f x %.0f)\n", c.dpi, c.angle, r.out.w, r.out.h,
                  (c.docW - 2 * kInset) * c.dpi, (c.docH - 2 * kInset) * c.dpi);
    EXPECT_NEAR(r.out.w, (c.docW - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    EXPECT_NEAR(r.out.h, (c.docH - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    EXPECT_NEAR(r.angle, c.angle, 0.1);
    const Insets m = Measure(r.out, p.dpiX, p.dpiY, (c.backing + p.paper) / 2, true, radius);
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.backing, 0);
  }
}


// The sensor cut leaves a card's lowest corner below the strip: the engine
// asks for the lines it needs and the output draws the corner from them, at
// 600 dpi (page mode by resolution) as at 300 dpi, on the engine's road and
// on the carrier-sheet road. The pad colour is black, so a corner left out
// would show as dark pixels along the output's edges.
TEST_F(PageInsets, CardCornerBelowTheSensorCutDrawnFromTheLinesAsked) {
  struct CornerCase {
    int dpi, channels, seq;
    double angle;
    int autoCrop;
  } cases[] = {
      {600, 1, 0, -8.26, 0x11}, {600, 1, 0, 8.0, 0x01}, {600, 3, 1, 8.26, 0x11},
      {600, 1, 0, -8.0, 0x01},  {300, 1, 0, -8.26, 0x11},
  };
  unsigned seed = 60;
  for (const CornerCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.dpi << " dpi, " << k.channels << " ch, " << k.angle << " deg, AutoCrop 0x"
                                    << std::hex << k.autoCrop);
    const PageCase c{k.dpi, k.channels, k.seq, 3.37, 2.125, k.angle, 20, kSensor};
    FeederPage p = MakePage(c, ++seed);
    ASSERT_LT(TrailingEdgeAtMiddle(p) + p.dpiY / 10, static_cast<int>(LowestCorner(p)) - p.dpiY / 20)
        << "the cut lies above the lowest corner";
    const PageRun r = RunPage(p, kSensor, 0, k.autoCrop);
    ASSERT_EQ(r.msg, 0) << r.status;
    EXPECT_NEAR(r.out.w, (c.docW - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    EXPECT_NEAR(r.out.h, (c.docH - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    const Insets m = Measure(r.out, p.dpiX, p.dpiY, (c.backing + p.paper) / 2, true);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.backing, 0) << "pad or backing along the output's edges";
  }
}

// A card off to one side of a feeder's full width, its outermost corner on
// the right a few hundredths of an inch short of the scan's middle column.
// On a dark backing the end searches leave a band of columns about the
// middle out of their counts; the run of edge columns that traces the card
// along its top or bottom edge ends at the corner, not beyond that band, so
// the right border stays on the card.
TEST_F(PageInsets, CardCornerJustShortOfTheScanMiddle) {
  struct SideCase {
    int dpi, channels, seq;
    double angle, shortIn;
  } cases[] = {
      {200, 1, 0, -8.26, 0.02}, {200, 3, 1, 8.0, 0.01}, {200, 1, 0, -2.37, 0.03},
      {200, 4, 2, 6.86, 0.04},  {300, 1, 0, -8.0, 0.02}, {300, 3, 1, 8.26, 0.03},
  };
  const bool table = PrintTable();
  unsigned seed = 80;
  for (const SideCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.dpi << " dpi, " << k.channels << " ch, " << k.angle << " deg, corner "
                                    << k.shortIn << " inch short of the middle");
    const PageCase c{k.dpi, k.channels, k.seq, 3.37, 2.125, k.angle, 20, kBelowCorner};
    const double a = std::fabs(k.angle) * M_PI / 180;
    const double halfW = (c.docW * std::cos(a) + c.docH * std::sin(a)) / 2;
    const double scanW = 8.5;
    FeederPage p = MakePage(c, ++seed, 0, scanW, scanW / 2 - k.shortIn - halfW);
    double right = 0;
    for (auto& corner : p.corners) right = std::max(right, corner[0]);
    ASSERT_LT(right, p.w / 2) << "the corner lies left of the middle column";
    const PageRun r = RunPage(p, c.cut);
    ASSERT_EQ(r.msg, 0) << r.status;
    const Insets m = Measure(r.out, p.dpiX, p.dpiY, (c.backing + p.paper) / 2, true);
    ASSERT_TRUE(m.ok) << r.out.w << "x" << r.out.h;
    if (table)
      std::printf("card %3d dpi %6.2f deg, %.2f in short: %d x %d, inset %5.1f %5.1f %5.1f %5.1f\n", k.dpi, k.angle,
                  k.shortIn, r.out.w, r.out.h, m.mid[0], m.mid[1], m.mid[2], m.mid[3]);
    EXPECT_NEAR(r.out.w, (c.docW - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    EXPECT_NEAR(r.out.h, (c.docH - 2 * kInset) * c.dpi, 0.03 * c.dpi);
    const double want = kInset * c.dpi, tol = 0.015 * c.dpi + 1;
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(m.mid[s], want, tol) << "side " << s;
    EXPECT_EQ(m.backing, 0);
  }
}

// A card off to one side of a feeder's width, the paper sensor in the
// scan's middle column catching only its upper corner: the strip ends 0.1
// inch after the trailing edge passes that column, above the card's whole
// bottom edge (a corner's worth of card, or half the card, in the strip).
// The engine sees the paper go on to the strip's end, asks for lines below
// it, and the image call finds the card's bottom in them: the card comes
// out at its size, all of it, at 200, 300 and 600 dpi, on either side of
// the middle and turned either way. The last cases lie further across the
// middle: part of their bottom edge is in the strip, and the lines for the
// lowest corner are enough, as before.
TEST_F(PageInsets, CardOffToOneSideWithOnlyACornerAtTheSensor) {
  const OffSideCard cases[] = {
      {200, 1, 0, -8.26, 0.05, true}, {200, 3, 1, -8.0, 0.15, true},  {200, 1, 0, 8.0, -0.05, true},
      {200, 4, 2, 8.26, -0.15, true}, {300, 1, 0, -8.0, 0.05, true},  {300, 3, 1, 8.26, -0.1, true},
      {600, 1, 0, -8.26, 0.05, true}, {200, 1, 0, -8.0, -0.3, false}, {200, 3, 1, 8.26, 0.5, false},
      {300, 1, 0, -8.26, -0.8, false},
  };
  CheckOffSideCards(cases, 100, 0);
}

// The same off-side cards on the carrier-sheet road (AutoCrop without the
// engine's bit; no sheet around the card): the pass sees the paper go on to
// the strip's end, asks for lines below it, and the read looks again over
// the strip and them. The 600 dpi gray card turned by -8.26 degrees has
// only its corner in the strip, too little of it to size. The last case
// ends inside its strip but for the lowest corner, as before.
TEST_F(PageInsets, CardOffToOneSideOnTheCarrierSheetRoad) {
  const OffSideCard cases[] = {
      {200, 1, 0, -8.26, 0.05, true}, {200, 3, 1, 8.0, -0.15, true},   {300, 1, 0, 8.26, -0.05, true},
      {300, 4, 2, -8.0, 0.1, true},   {600, 1, 0, -8.26, 0.05, true},  {200, 1, 0, 8.26, 0.5, false},
  };
  CheckOffSideCards(cases, 150, 0x01);
}

// On the carrier-sheet road, the off-side card's image call made without the
// lines the detection asked for: the call still succeeds with what the
// strip holds (no larger than the strip), and the look that waited for the
// lines is gone: the next card of the side, whole in its strip, comes out
// at its size.
TEST_F(PageInsets, CardOffToOneSideOnTheCarrierSheetRoadWithoutTheLinesAsked) {
  const PageCase a{200, 1, 0, 3.37, 2.125, -8.26, 20, kSensor};
  const double t = std::fabs(a.angle) * M_PI / 180;
  const double halfW = (a.docW * std::cos(t) + a.docH * std::sin(t)) / 2;
  FeederPage A = MakePage(a, 170, 0, 8.5, 4.25 - 0.05 + halfW);
  const int rows = TrailingEdgeAtMiddle(A) + A.dpiY / 10;
  ASSERT_LT(rows, std::min(A.corners[2][1], A.corners[3][1])) << "the strip ends above the card's bottom";
  NIDATA ni = Record(A, rows);
  ni.OutImage.AutoCrop = 0x01;
  char* out = nullptr;
  long status = 0, request = 0;
  ASSERT_EQ(DeskewCropCont(reinterpret_cast<char*>(A.px.data()), &out, &ni, nullptr, &status, &request), 0)
      << status;
  EXPECT_GT(request, 0) << "the detection asks for lines below the strip";
  ASSERT_EQ(GetDeskewCropContImage(reinterpret_cast<char*>(A.px.data()), &out, &ni, nullptr, &status, 0), 0)
      << status;
  /* copies: the record is packed, its fields may be misaligned */
  const uint32_t outW = ni.OutImage.ImageWidth, outH = ni.OutImage.ImageHeight;
  EXPECT_LE(outW, static_cast<uint32_t>(A.w));
  EXPECT_LE(outH, static_cast<uint32_t>(rows));
  FreeMemory(out);

  const PageCase b{200, 1, 0, 3.37, 2.125, 6.0, 20, kBelowCorner};
  FeederPage B = MakePage(b, 171, 0, 8.5, 4.25 + 0.6);
  PageRun r;
  {
    const int rowsB = std::min(B.h, static_cast<int>(LowestCorner(B)) + B.dpiY / 10);
    NIDATA nb = Record(B, rowsB);
    nb.OutImage.AutoCrop = 0x01;
    nb.InImage.CurPages = 2;
    char* outB = nullptr;
    DOCINFO doc;
    memset(&doc, 0, sizeof doc);
    r.msg = DeskewCropCont(reinterpret_cast<char*>(B.px.data()), &outB, &nb, &doc, &r.status, &request);
    if (r.msg == 0) {
      const long given = std::min<long>(request, B.h - rowsB);
      char* below = given > 0 ? reinterpret_cast<char*>(B.Row(rowsB)) : nullptr;
      r.msg = GetDeskewCropContImage(reinterpret_cast<char*>(B.px.data()), &outB, &nb, below, &r.status, given);
      r.out.w = nb.OutImage.ImageWidth;
      r.out.h = nb.OutImage.ImageHeight;
    }
    r.angle = doc.SkewedAngle;
    if (r.msg == 0 && outB != nullptr) r.out.px.assign(outB, outB + static_cast<size_t>(r.out.w) * r.out.h);
    FreeMemory(outB);
  }
  ASSERT_EQ(r.msg, 0) << r.status;
  EXPECT_NEAR(r.out.w, (b.docW - 2 * kInset) * b.dpi, 0.03 * b.dpi);
  EXPECT_NEAR(r.out.h, (b.docH - 2 * kInset) * b.dpi, 0.03 * b.dpi);
  EXPECT_NEAR(r.angle, b.angle, 0.1);
  const Insets m = Measure(r.out, B.dpiX, B.dpiY, (b.backing + B.paper) / 2, true);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.backing, 0);
}

// A feeder's stream: the card off to one side, its strip ended by the
// sensor above its bottom edge, then the next card, its top 0.4 inch (and
// 0.9 inch) below the first card's lowest corner. The lines given for the
// first card come from the stream; the next card's strip starts after
// them, with them carried above it. Both cards come out at their size: the
// first is not drawn with the next one's top, the next is not cut; on the
// engine's road and on the carrier-sheet road.
TEST_F(PageInsets, CardOffToOneSideThenTheNextCardOfTheStream) {
  const bool table = PrintTable();
  for (const int autoCrop : {0x11, 0x01}) {
    for (const double gapIn : {0.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << gapIn << " inch more between the cards, AutoCrop 0x" << std::hex << autoCrop);
      const PageCase a{200, 1, 0, 3.37, 2.125, -8.26, 20, kSensor};
      const PageCase b{200, 1, 0, 3.37, 2.125, 6.0, 20, kSensor};
      const double t = std::fabs(a.angle) * M_PI / 180;
      const double halfW = (a.docW * std::cos(t) + a.docH * std::sin(t)) / 2;
      FeederPage A = MakePage(a, 130, 0, 8.5, 4.25 - 0.05 + halfW);
      FeederPage B = MakePage(b, 131, 0, 8.5, 4.25 + 0.6);
      /* the stream: A's scan, gap rows of bare backing, B's scan */
      std::vector<uint8_t> stream(A.px);
      const int gapRows = static_cast<int>(gapIn * 200);
      for (int i = 0; i < gapRows; ++i) stream.insert(stream.end(), A.Row(0), A.Row(0) + A.bpl);
      stream.insert(stream.end(), B.px.begin(), B.px.end());
      const int total = A.h + gapRows + B.h;
      /* one page of the stream: the strip [y0, y1), then the lines asked for */
      auto side = [&](int y0, int y1, int curPages, long* given) {
        NIDATA ni = Record(A, y1 - y0);
        ni.OutImage.AutoCrop = static_cast<uint8_t>(autoCrop);
        ni.InImage.CurPages = static_cast<uint16_t>(curPages);
        char* strip = reinterpret_cast<char*>(stream.data() + static_cast<size_t>(y0) * A.bpl);
        char* out = nullptr;
        DOCINFO doc;
        memset(&doc, 0, sizeof doc);
        long status = 0, request = 0;
        PageRun r;
        r.msg = DeskewCropCont(strip, &out, &ni, &doc, &status, &request);
        *given = std::min<long>(std::max(request, 0L), total - y1);
        if (r.msg == 0) {
          char* below = *given > 0 ? strip + static_cast<size_t>(y1 - y0) * A.bpl : nullptr;
          r.msg = GetDeskewCropContImage(strip, &out, &ni, below, &status, *given);
          r.out.w = ni.OutImage.ImageWidth;
          r.out.h = ni.OutImage.ImageHeight;
        }
        r.status = status;
        r.angle = doc.SkewedAngle;
        if (r.msg == 0 && out != nullptr) r.out.px.assign(out, out + static_cast<size_t>(r.out.w) * r.out.h);
        FreeMemory(out);
        return r;
      };
      const int cutA = TrailingEdgeAtMiddle(A) + A.dpiY / 10;
      ASSERT_LT(cutA, std::min(A.corners[2][1], A.corners[3][1])) << "the first strip ends above the card's bottom";
      long givenA = 0, givenB = 0;
      const PageRun ra = side(0, cutA, 1, &givenA);
      const int startB = cutA + static_cast<int>(givenA);
      const int topB = A.h + gapRows + static_cast<int>(std::min(B.corners[0][1], B.corners[1][1]));
      const int cutB = A.h + gapRows + TrailingEdgeAtMiddle(B) + B.dpiY / 10;
      ASSERT_LT(startB, cutB);
      const PageRun rb = side(startB, cutB, 2, &givenB);
      if (table)
        std::printf("stream, AutoCrop 0x%02x, %.1f in more: first %d x %d (%ld lines given), next strip from %d "
                    "(card's top %d): %d x %d\n",
                    autoCrop, gapIn, ra.out.w, ra.out.h, givenA, startB, topB, rb.out.w, rb.out.h);
      for (const PageRun* r : {&ra, &rb}) {
        const bool first = r == &ra;
        SCOPED_TRACE(first ? "the first card" : "the next card");
        ASSERT_EQ(r->msg, 0) << r->status;
        EXPECT_NEAR(r->out.w, (a.docW - 2 * kInset) * a.dpi, 0.03 * a.dpi);
        EXPECT_NEAR(r->out.h, (a.docH - 2 * kInset) * a.dpi, 0.03 * a.dpi);
        EXPECT_NEAR(r->angle, first ? a.angle : b.angle, 0.1);
        const Insets m = Measure(r->out, A.dpiX, A.dpiY, (a.backing + A.paper) / 2, true);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.backing, 0);
      }
    }
  }
}

