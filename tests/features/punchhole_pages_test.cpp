// Punched pages of known holes through detection and removal: every hole
// found, no extra box, boxes centred on their holes, the fill close to the
// paper; pages without holes give no box; OpenCV's HoughCircles on the
// same proxy as an outside reference for round holes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "features/punchhole.h"
#include "toolkit/imgscale.h"
#include "orvane.h"
#include "support/punchhole_pages.h"

namespace {

using punch::MakePunchPage;
using punch::PunchHole;
using punch::PunchPage;
using punch::PunchSpec;

// One detection's result in plain C++ values, so that the library's lists can be freed before the
// page is judged. The four counts keep the shape each hole was taken for, which the mixed box list
// no longer tells.
struct Found {
  std::vector<PHRBox> boxes;  // all kinds; a double as its merged box
  int square = 0, circle = 0, ellipse = 0, dbl = 0;
};

// Runs the detection with one backing value for all three channels. It returns a value, so a fatal
// gtest assertion cannot be used here; a failed call is recorded and an empty result goes back,
// which then shows as missed holes.
Found Detect(const PunchPage& p, uint8_t backing) {
  PHRBoxBuffer rec;
  Found f;
  const int32_t rc = PHRPunchHoleDetection(p.pixels.data(), p.width, p.height, uint16_t(p.dpi), uint8_t(p.mode),
                                           backing, backing, backing, 50, &rec);
  EXPECT_EQ(rc, 0);
  if (rc != 0) return f;
  f.square = rec.nSquare;
  f.circle = rec.nCircle;
  f.ellipse = rec.nEllipse;
  f.dbl = rec.nDouble;
  // The order squares, circles, ellipses, doubles matters to Judge, which takes the first box that
  // holds a hole.
  for (int i = 0; i < rec.nSquare; ++i) f.boxes.push_back(rec.pSquare[i]);
  for (int i = 0; i < rec.nCircle; ++i) f.boxes.push_back(rec.pCircle[i]);
  for (int i = 0; i < rec.nEllipse; ++i) f.boxes.push_back(rec.pEllipse[i]);
  for (int i = 0; i < rec.nDouble; ++i) {
    const PHRBox &a = rec.pDouble[i].Box[0], &b = rec.pDouble[i].Box[1];
    // The smallest box holding both circles. Judge merges the true boxes of a double in the same
    // way, so one pair answers to one hole.
    f.boxes.push_back({std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                       std::max(a.bottom, b.bottom)});
  }
  // The four lists belong to the caller after a successful detection; their boxes have been copied
  // by now.
  FreeMemory(rec.pSquare);
  FreeMemory(rec.pCircle);
  FreeMemory(rec.pEllipse);
  FreeMemory(rec.pDouble);
  return f;
}

// One row of the table below, filled by position. The members from fromEdge on have defaults, so a
// row may stop at the shape, but a row that sets a later one must spell out those before it.
struct Kind {
  const char* name;
  double wMm, hMm;
  int dpi, mode;
  bool tinted, notes;
  uint8_t backing;
  char edge;
  int n;
  double pitch, dMm;
  punch::Shape shape;
  double fromEdge = 12;
  int expectMissed = 0;  /* misses the classification's rules cause */
  double pairMm = 0;
  bool photo = false;
};

// Filled in two steps: Judge sets the counts of holes and boxes, Remove the figures on the
// repaired pixels.
struct Outcome {
  int holes = 0, found = 0, missed = 0, extra = 0, offCentre = 0;
  double fillDiff = 0;
  int64_t changedFar = 0, backingLeft = 0;
};

/* A hole is found by the box whose centre lies within 0.5 mm of the
 * hole's and which holds the hole's box. */
Outcome Judge(const PunchSpec& s, const PunchPage& p, const Found& f) {
  Outcome o;
  o.holes = int(p.boxes.size());
  // Half a millimetre in page pixels: about 3.9 at 200 dpi and 11.8 at 600.
  const double halfMm = 0.5 * p.dpi / 25.4;
  std::vector<bool> used(f.boxes.size(), false);
  for (size_t i = 0; i < p.boxes.size(); ++i) {
    punch::Box t = p.boxes[i];
    // The spec's holes and the page's boxes and boxes2 run in parallel; boxes2 is read for doubles
    // alone.
    if (s.holes[i].shape == punch::kDouble) {
      const punch::Box& t2 = p.boxes2[i];
      t = {std::min(t.left, t2.left), std::min(t.top, t2.top), std::max(t.right, t2.right),
           std::max(t.bottom, t2.bottom)};
    }
    const double cx = (t.left + t.right) / 2.0, cy = (t.top + t.bottom) / 2.0;
    bool hit = false;
    for (size_t k = 0; k < f.boxes.size() && !hit; ++k) {
      const PHRBox& b = f.boxes[k];
      const bool holds = b.left <= t.left && b.top <= t.top && b.right >= t.right && b.bottom >= t.bottom;
      const double bx = (b.left + b.right) / 2.0, by = (b.top + b.bottom) / 2.0;
      if (!holds) continue;
      // Holding the hole's box is enough for a hit. A box too far off centre still counts as found
      // and is tallied here, so the test can report the two failures apart.
      if (std::fabs(bx - cx) > halfMm || std::fabs(by - cy) > halfMm) ++o.offCentre;
      used[k] = true;
      hit = true;
    }
    o.found += hit;
    o.missed += !hit;
  }
  // The search for a hole stops at its first hit, so a second box around the same hole stays
  // unused and counts as extra.
  for (size_t k = 0; k < used.size(); ++k) o.extra += !used[k];
  return o;
}

// Repairs the page and compares it with the clean and the punched page. It is void and writes
// through a pointer because ASSERT_EQ can return only from a void function; on a failed call the
// Outcome keeps its zeros.
void Remove(const PunchSpec& s, const PunchPage& p, const Found& f, Outcome* o) {
  uint8_t* out = nullptr;
  ASSERT_EQ(PHRPunchHoleRemoval(p.pixels.data(), p.width, p.height, uint16_t(p.dpi), uint8_t(p.mode), s.backing,
                                s.backing, s.backing, 50, &out),
            0);
  const int first = punch::FirstChannel(p.mode), ch = p.mode == 2 ? 1 : 3;
  // Marks the pixels the removal may change: every found box with a margin of 3 pixels, cut off at
  // the page's borders.
  std::vector<uint8_t> near(size_t(p.width) * p.height, 0);
  for (const PHRBox& b : f.boxes)
    for (int y = std::max(0, b.top - 3); y <= std::min(p.height - 1, b.bottom + 3); ++y)
      for (int x = std::max(0, b.left - 3); x <= std::min(p.width - 1, b.right + 3); ++x)
        near[size_t(y) * p.width + x] = 1;
  double sum = 0;
  int64_t n = 0;
  for (size_t i = 0; i < near.size(); ++i)
    for (int c = first; c < first + ch; ++c) {
      const int v = out[i * p.bpp + c];
      if (p.hole[i]) {
        sum += std::abs(v - int(p.clean[i * p.bpp + c]));
        ++n;
        // Counts hole samples still showing the backing, but only where the clean page differs
        // clearly from it. Paper 248, 236, 196 on backing 170 gives gaps of 78, 66 and 26, so on
        // plain paper the 196 channel is left out.
        if (std::abs(v - int(s.backing)) <= 5 && std::abs(int(p.clean[i * p.bpp + c]) - int(s.backing)) > 40)
          ++o->backingLeft;
      }
      // Compared with the punched input, not the clean page: away from the boxes the output must
      // equal what went in. The count is of channel samples, not pixels.
      if (!near[i] && v != p.pixels[i * p.bpp + c]) ++o->changedFar;
    }
  // The mean over the samples of all true hole pixels, missed holes included; 0 for a page without
  // holes.
  o->fillDiff = n ? sum / n : 0;
  FreeMemory(out);
}

PunchSpec SpecOf(const Kind& k) {
  PunchSpec s;
  s.widthMm = k.wMm;
  s.heightMm = k.hMm;
  s.dpi = k.dpi;
  s.mode = k.mode;
  s.backing = k.backing;
  s.notes = k.notes;
  s.photo = k.photo;
  if (k.tinted) {
    s.paper[0] = 248;
    s.paper[1] = 236;
    s.paper[2] = 196;
  }
  // Comes last because PunchRow is given the spec itself, with its page size and resolution
  // already set.
  if (k.n > 0) s.holes = punch::PunchRow(s, k.edge, k.n, k.pitch, k.fromEdge, k.dMm, k.shape);
  return s;
}

constexpr double kA4W = 210, kA4H = 297, kLtW = 215.9, kLtH = 279.4;

// HoughCirclesAgree picks rows 0 and 2 by index and needs round holes there, so a new row is best
// added further down.
const Kind kKinds[] = {
    {"A4 200 gray, 2 round left, dark", kA4W, kA4H, 200, 2, false, true, 20, 'L', 2, 80, 6, punch::kRound},
    {"A4 300 colour tinted, 2 round left, light", kA4W, kA4H, 300, 4, true, true, 140, 'L', 2, 80, 6, punch::kRound},
    {"letter 300 gray, 3 round 8 mm left, dark", kLtW, kLtH, 300, 2, false, true, 20, 'L', 3, 108, 8, punch::kRound},
    {"letter 200 colour, 4 round left, light", kLtW, kLtH, 200, 4, false, true, 120, 'L', 4, 80, 6, punch::kRound},
    {"letter 300 colour tinted, 2 round top, light", kLtW, kLtH, 300, 4, true, true, 170, 'T', 2, 80, 6,
     punch::kRound},
    {"A4 600 gray, 2 round left, dark", kA4W, kA4H, 600, 2, false, true, 20, 'L', 2, 80, 6, punch::kRound},
    {"A4 200 gray, 2 square left, dark (no row)", kA4W, kA4H, 200, 2, false, false, 20, 'L', 2, 80, 6, punch::kSquare,
     12, 2},
    {"A4 200 gray, row of 20 squares left, dark", kA4W, kA4H, 200, 2, false, false, 20, 'L', 20, 12, 5,
     punch::kSquare, 10},
    {"A4 200 colour, 2 slots top, dark", kA4W, kA4H, 200, 4, false, false, 20, 'T', 2, 80, 0, punch::kSlot},
    {"letter 200 gray, 2 double holes left, dark", kLtW, kLtH, 200, 2, false, false, 20, 'L', 2, 80, 6.5,
     punch::kDouble, 12, 0, 5},
    {"letter 200 gray, binder row of 23 left, dark", kLtW, kLtH, 200, 2, false, false, 20, 'L', 23, 9.5, 5,
     punch::kRound, 8},
    {"A4 300 mode 8, 2 round left, dark", kA4W, kA4H, 300, 8, false, true, 20, 'L', 2, 80, 6, punch::kRound},
    {"letter 200 mode 16 tinted, 4 round left, light", kLtW, kLtH, 200, 16, true, true, 160, 'L', 4, 80, 6,
     punch::kRound},
    {"A4 200 gray, no holes, notes", kA4W, kA4H, 200, 2, false, true, 20, 'L', 0, 0, 0, punch::kRound},
    {"A4 200 colour, no holes, photo, dark", kA4W, kA4H, 200, 4, false, true, 20, 'L', 0, 0, 0, punch::kRound, 12, 0,
     0, true},
    {"letter 300 colour, no holes, light", kLtW, kLtH, 300, 4, true, true, 150, 'L', 0, 0, 0, punch::kRound},
};

/* One case per row of the table: ctest runs them side by side. */
class PunchHolePagesKinds : public testing::TestWithParam<size_t> {};

TEST_P(PunchHolePagesKinds, KindsTable) {
  printf("%-48s %5s %5s %6s %5s %6s %6s %8s\n", "page", "holes", "found", "missed", "extra", "offc", "fill", "far");
  {
    const Kind& k = kKinds[GetParam()];
    PunchSpec s = SpecOf(k);
    // SpecOf gives slots and doubles only their places. Slots get their 12 x 5 mm size here; the
    // first circle of a double moves up by half the pair distance, 2.5 mm for 5, to keep the pair
    // centred on its place.
    for (PunchHole& h : s.holes) {
      if (k.shape == punch::kSlot) {
        h.wMm = 12;
        h.hMm = 5;
      }
      if (k.shape == punch::kDouble) {
        h.pairMm = k.pairMm;
        h.cyMm -= k.pairMm / 2;
      }
    }
    PunchPage p = MakePunchPage(s);
    const Found f = Detect(p, k.backing);
    Outcome o = Judge(s, p, f);
    // Adds to the Outcome that Judge returned, so it has to run after it.
    Remove(s, p, f, &o);
    if (getenv("PHR_DEBUG")) {
      for (const PHRBox& b : f.boxes) printf("  found %d %d %d %d\n", b.left, b.top, b.right, b.bottom);
      for (const punch::Box& b : p.boxes) printf("  truth %d %d %d %d\n", b.left, b.top, b.right, b.bottom);
    }
    printf("%-48s %5d %5d %6d %5d %6d %6.2f %8lld\n", k.name, o.holes, o.found, o.missed, o.extra, o.offCentre,
           o.fillDiff, static_cast<long long>(o.changedFar));
    // An exact count: a hole found against the expectation fails the row as well.
    EXPECT_EQ(o.missed, k.expectMissed) << k.name;
    const int asKind = k.shape == punch::kRound    ? f.circle
                       : k.shape == punch::kSquare ? f.square
                       : k.shape == punch::kSlot   ? f.ellipse
                                                   : f.dbl;
    EXPECT_EQ(asKind, o.found) << k.name << ": found as another shape";
    EXPECT_EQ(o.extra, 0) << k.name;
    EXPECT_EQ(o.offCentre, 0) << k.name;
    // A missed hole is not painted over, and its pixels would spoil both figures, so rows with
    // expected misses skip them.
    if (k.expectMissed == 0) {
      EXPECT_LE(o.fillDiff, 6.0) << k.name;
      EXPECT_EQ(o.backingLeft, 0) << k.name;
    }
    // Holds for every row. Where no box was found, nothing is marked as near, and the whole page
    // must come back unchanged in the compared channels.
    EXPECT_EQ(o.changedFar, 0) << k.name;
  }
}

// The parameter is the row's index, so a row added to the table becomes a case of its own.
INSTANTIATE_TEST_SUITE_P(Table, PunchHolePagesKinds, testing::Range<size_t>(0, std::size(kKinds)));

/* OpenCV's HoughCircles on the same 200-dpi proxy finds every round hole
 * within 2 proxy pixels of where the detection puts it. */
TEST(PunchHolePages, HoughCirclesAgree) {
  /* Both pages are detected first; one interpreter then runs the Hough
     transform on both proxies. */
  const std::string dir = ::testing::TempDir();
  const int kinds[2] = {0, 2};
  struct Run {
    int dpi = 0;
    size_t truths = 0;
    Found found;
  } runs[2];
  /* OpenCV on one thread: its pool's threads only add processor time here */
  std::string script =
      "import sys\ntry:\n import numpy as np, cv2\nexcept Exception:\n sys.exit(77)\ncv2.setNumThreads(1)\n";
  for (int n = 0; n < 2; ++n) {
    const int k = kinds[n];
    PunchSpec s = SpecOf(kKinds[k]);
    PunchPage p = MakePunchPage(s);
    runs[n].found = Detect(p, s.backing);
    runs[n].dpi = p.dpi;
    runs[n].truths = p.boxes.size();
    // The page at 200 dpi, rounded down: a width of 2550 pixels at 300 dpi becomes 1700.
    const int wp = p.width * 200 / p.dpi, hp = p.height * 200 / p.dpi;
    uint8_t* proxy = nullptr;
    ASSERT_EQ(imgScaleNearest(p.pixels.data(), p.width, p.height, p.mode, wp, hp, 2, &proxy), 0);
    const std::string stem = dir + "phr_" + std::to_string(n);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script reads it. It has no header; the script carries the height and width.
    std::ofstream(stem + "_proxy.raw", std::ios::binary).write(reinterpret_cast<char*>(proxy), size_t(wp) * hp);
    FreeMemory(proxy);
    // The radius limits of 15 to 45 fit both pages: at 200 dpi a 6 mm hole has a radius of about
    // 24 pixels, an 8 mm hole about 31. Finding no circle writes an empty file.
    script += "g = np.fromfile('" + stem + "_proxy.raw', np.uint8).reshape(" + std::to_string(hp) + "," +
              std::to_string(wp) + ")\n"
              "c = cv2.HoughCircles(cv2.medianBlur(g, 5), cv2.HOUGH_GRADIENT, 1, 30, param1=100, param2=15,\n"
              "                     minRadius=15, maxRadius=45)\n"
              "c = np.zeros((0, 3)) if c is None else c[0]\n"
              "np.savetxt('" + stem + "_hough.txt', c)\n";
  }
  std::ofstream(dir + "phr_hough.py") << script;
  const int rc = std::system(("/usr/bin/python3 " + dir + "phr_hough.py > /dev/null 2>&1").c_str());
  // system() returns a wait status, not the exit code, hence the two macros. The script exits with
  // 77 when numpy or cv2 cannot be imported.
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  ASSERT_EQ(rc, 0);
  for (int n = 0; n < 2; ++n) {
    const int k = kinds[n];
    const Run& run = runs[n];
    std::ifstream in(dir + "phr_" + std::to_string(n) + "_hough.txt");
    std::vector<std::array<double, 3>> circles;
    double x, y, r;
    while (in >> x >> y >> r) circles.push_back({x, y, r});
    // Without this, a detection that found nothing would pass the loop below unchecked.
    ASSERT_EQ(run.found.boxes.size(), run.truths);
    for (const PHRBox& b : run.found.boxes) {
      // From page pixels to proxy pixels, where the Hough centres are given: 300 at 300 dpi
      // becomes 200.
      const double cx = (b.left + b.right) / 2.0 * 200 / run.dpi, cy = (b.top + b.bottom) / 2.0 * 200 / run.dpi;
      bool near = false;
      // Checked in one direction only: each detected box needs a Hough circle nearby, while
      // further Hough circles are ignored.
      for (const auto& c : circles) near |= std::hypot(c[0] - cx, c[1] - cy) <= 2.0;
      EXPECT_TRUE(near) << kKinds[k].name << " at " << cx << "," << cy;
    }
  }
}

}  // namespace
