// Bad sensor columns: candidates, bad runs, redirection and the count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cropdeskew/cdcbadpixel.h"
#include "bgalloc_fail.h"

namespace {

// Builds small strips with columns stuck at a fixed level and checks which columns the bad-pixel
// search flags, where it redirects them and how many it counts. A Strip owns the pixels and the
// row pointers handed to the search, while Tables holds its in-out results: poi is 0 for a flagged
// column, and pos names the column to read instead. Tests usually paint a strip, damage it with
// Column, start from fresh Tables and go through FillCall, calling the search directly where they
// vary other arguments. Because the search writes into the tables, each measurement needs its own.
struct Strip {
  int w, h, ch;
  std::vector<uint8_t> px;
  std::vector<unsigned char*> rows;
  // The row pointers refer to this object's px. Moving a Strip keeps them valid, but a copy's
  // pointers still refer to the source's pixels.
  Strip(int w_, int h_, int ch_, int v) : w(w_), h(h_), ch(ch_), px(static_cast<size_t>(w_) * h_ * ch_, v) {
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + static_cast<size_t>(y) * w * ch);
  }
  uint8_t& at(int x, int y, int c = 0) { return px[(static_cast<size_t>(y) * w + x) * ch + c]; }
  void Set(int x, int y, int v) {
    for (int c = 0; c < ch; ++c) at(x, y, c) = static_cast<uint8_t>(v);
  }
  // Paints rows y0 up to but not including y1; a negative y1 means down to the last row.
  void Column(int x, int v, int y0 = 0, int y1 = -1) {
    for (int y = y0; y < (y1 < 0 ? h : y1); ++y) Set(x, y, v);
  }
};

/* A first strip: backing of level `bg` for `bgRows`, then a sheet of paper
 * (235) with lines of dark text blocks and a few coloured ones, light noise. */
Strip TextStrip(int w, int h, int ch, int res, int bg, int bgRows, unsigned seed) {
  Strip s(w, h, ch, bg);
  srand(seed);
  // At 300 dpi a text line takes 50 rows and a glyph 10 columns.
  const int line = res / 6, glyph = std::max(2, res / 30);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v[3] = {bg, bg, bg};
      if (y >= bgRows) {
        v[0] = v[1] = v[2] = 235;
        const int ly = (y - bgRows) % line, gx = x / glyph;
        // Text fills rows 17 to 35 of each 50-row line at 300 dpi, leaves every third glyph blank,
        // and has wider gaps that shift from line to line, so no column stays dark down the sheet
        // and passes for a stuck one.
        if (ly > line / 3 && ly < line / 3 + glyph * 2 && gx % 3 != 2 && (gx / 7 + (y - bgRows) / line) % 4 != 3) {
          v[0] = v[1] = v[2] = 40;
          if (ch == 3 && (gx / 11) % 5 == 2) v[0] = 200, v[1] = 60, v[2] = 70;
        }
      }
      // One offset from -1 to 1 is shared by the channels, so the noise changes brightness and not
      // tint.
      const int n = rand() % 3 - 1;
      for (int c = 0; c < ch; ++c) s.at(x, y, c) = static_cast<uint8_t>(std::min(255, std::max(0, v[c] + n)));
    }
  return s;
}

/* Backing rows, then plain paper: a sensor streak shows on both. */
Strip PaperStrip(int w, int h, int ch, int bgRows) {
  Strip s(w, h, ch, 128);
  for (int y = bgRows; y < h; ++y)
    for (int x = 0; x < w; ++x) s.Set(x, y, 235);
  return s;
}

struct Tables {
  std::vector<uint8_t> poi;
  std::vector<int16_t> pos;
  explicit Tables(int w) : poi(w, 255), pos(w) {
    for (int i = 0; i < w; ++i) pos[i] = static_cast<int16_t>(i);
  }
};

/* As the bad-pixel fill calls it: page mode, side bands untouched, no cuts,
 * threshold 12, a reach of one inch. */
int FillCall(Strip& s, Tables& t, int res, int adaptive = 0, uint8_t region = 0, int range = -1) {
  // Starts at -1 so that a count of 0 shows that the search wrote it.
  int count = -1;
  cdcGetBadPixels_8u(adaptive, region, &count, 1, 1, 0, s.rows.data(), t.poi.data(), t.pos.data(), 8, s.ch, 0, s.w, 0,
                     0, s.h, s.w * s.ch, res, res, 12, range < 0 ? res : range);
  return count;
}

TEST(BadPixels, StuckColumnsOnTextStrips) {
  for (int res : {150, 300, 600})
    for (int ch : {1, 3}) {
      const int w = 2 * res, h = res;
      Strip clean = TextStrip(w, h, ch, res, 128, res / 5, 7);
      Tables t0(w);
      // The undamaged text must give no bad column, so the count further down is owed to the stuck
      // ones.
      EXPECT_EQ(FillCall(clean, t0, res), 0) << res << " " << ch;
      Strip s = clean;
      // The copy's row pointers still lead to `clean`; without this the search would read the
      // undamaged pixels.
      for (int y = 0; y < h; ++y) s.rows[y] = s.px.data() + static_cast<size_t>(y) * w * ch;
      const int bad[3] = {w / 3, w / 2, w / 2 + 1};
      for (int b : bad) s.Column(b, 158);
      Tables t(w);
      // Three stuck columns make two runs, because w / 2 and w / 2 + 1 are adjacent.
      EXPECT_EQ(FillCall(s, t, res), 2) << res << " " << ch;
      for (int b : bad) {
        EXPECT_EQ(t.poi[b], 0) << res << " " << ch << " column " << b;
        const int to = t.pos[b];
        EXPECT_NE(to, b);
        EXPECT_LT(std::abs(to - b), res);
        EXPECT_NE(t.poi[to], 0) << "redirected to a usable column";
      }
    }
}

TEST(BadPixels, ShortOrNarrowStripsChangeNothing) {
  struct Case {
    int w, h, cutL, cutR;
  } cases[] = {{300, 31, 0, 0}, {239, 300, 0, 0}, {300, 239, 0, 0}, {300, 300, 40, 30}, {300, 300, 150, 150}};
  // Each case leaves less than 240 rows or columns, 0.8 inch at 300 dpi: 300 columns less cuts of
  // 40 and 30 leave 230, for instance. The stuck column in the middle is there to be found if the
  // search ran.
  for (const Case& c : cases) {
    Strip s(c.w, c.h, 1, 128);
    s.Column(c.w / 2, 158);
    Tables t(c.w);
    int count = -1;
    cdcGetBadPixels_8u(0, 0, &count, 1, 1, 0, s.rows.data(), t.poi.data(), t.pos.data(), 8, 1, 0, c.w, c.cutL, c.cutR,
                       c.h, c.w, 300, 300, 12, 300);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t.poi, Tables(c.w).poi);
    EXPECT_EQ(t.pos, Tables(c.w).pos);
  }
}

TEST(BadPixels, RefusedArguments) {
  Strip s(300, 300, 1, 128);
  // Gives an accepted call something to write; the last call of this test proves that the column
  // is found.
  s.Column(150, 158);
  Tables t(300);
  int count = -1;
  auto call = [&](unsigned char** rows, uint8_t* poi, int16_t* pos, int depth, int ch, int seq, int bpl, int thr) {
    count = -1;
    cdcGetBadPixels_8u(0, 0, &count, 1, 1, 0, rows, poi, pos, depth, ch, seq, 300, 0, 0, 300, bpl, 300, 300, thr, 300);
    EXPECT_EQ(count, 0);
  };
  call(nullptr, t.poi.data(), t.pos.data(), 8, 1, 0, 300, 12);
  call(s.rows.data(), nullptr, t.pos.data(), 8, 1, 0, 300, 12);
  call(s.rows.data(), t.poi.data(), nullptr, 8, 1, 0, 300, 12);
  call(s.rows.data(), t.poi.data(), t.pos.data(), 8, 1, 0, 0, 12);
  call(s.rows.data(), t.poi.data(), t.pos.data(), 8, 1, 0, 300, 0);
  call(s.rows.data(), t.poi.data(), t.pos.data(), 1, 1, 0, 300, 12);
  call(s.rows.data(), t.poi.data(), t.pos.data(), 8, 2, 0, 300, 12);
  // The row length of 900 fits three channels, so the sequence value 6 is the one thing wrong
  // here.
  call(s.rows.data(), t.poi.data(), t.pos.data(), 8, 3, 6, 900, 12);
  call(s.rows.data(), t.poi.data(), t.pos.data(), 8, 3, 0, 600, 12);  // rows shorter than their pixels
  // One check covers the calls above, since they share these tables.
  EXPECT_EQ(t.poi, Tables(300).poi);
  EXPECT_EQ(t.pos, Tables(300).pos);
  cdcGetBadPixels_8u(0, 0, nullptr, 1, 1, 0, s.rows.data(), t.poi.data(), t.pos.data(), 8, 1, 0, 300, 0, 0, 300, 300,
                     300, 300, 12, 300);
  EXPECT_EQ(t.poi[150], 0);  // no count asked for, the tables still written
}

TEST(BadPixels, AdjacentRunCountedOnceAndEndsNotCounted) {
  const int res = 300, w = 600, h = 300;
  Strip s = PaperStrip(w, h, 1, 60);
  const int e20 = 60;
  // Columns 59 and 540 lie just outside the counted range of 60 to 539: they are flagged and
  // redirected but add nothing. The run 200 to 202 and column 400 give the count of 2.
  for (int b : {200, 201, 202, 400, e20 - 1, w - e20}) s.Column(b, 158);
  Tables t(w);
  EXPECT_EQ(FillCall(s, t, res), 2);
  for (int b : {200, 201, 202, 400, e20 - 1, w - e20}) {
    EXPECT_EQ(t.poi[b], 0) << b;
    EXPECT_NE(t.poi[t.pos[b]], 0) << b;
  }
  s.Column(e20, 158);  // now inside the counted range, joined to the run at e20 - 1
  Tables t2(w);
  EXPECT_EQ(FillCall(s, t2, res), 3);
}

TEST(BadPixels, GoodColumnAfterARunIsRedirectedButNotCounted) {
  const int res = 300, w = 600, h = 300, b = 300;
  Strip s(w, h, 1, 128);
  // Column 301 keeps the normal 128 but sits between 98 and 160, more than 12 away from either, so
  // it is flagged along with the stuck column while the count stays 1.
  for (int x = b + 2; x < w; ++x) s.Column(x, 160);
  s.Column(b, 98);
  Tables t(w);
  EXPECT_EQ(FillCall(s, t, res), 1);
  EXPECT_EQ(t.poi[b], 0);
  EXPECT_EQ(t.poi[b + 1], 0);
  EXPECT_NE(t.poi[b + 2], 0);
  EXPECT_NE(t.poi[t.pos[b + 1]], 0);
  EXPECT_NE(t.pos[b + 1], b + 1);
}

TEST(BadPixels, FlaggedZoneNeedsMoreUniformSamples) {
  // Columns normal over the first rows and stuck below: enough for the
  // base requirement, too few for a flagged zone (and X columns beyond).
  const int res = 300, w = 800, h = 600;
  const int zoneW = (w + 7) / 8, X = 30;
  // Zones are 100 columns wide here, and bit 0 of the region flags the first. Column 50 lies
  // inside it and 129 is the last one of the 30 beyond; 135 and 500 are out of its reach and stay
  // usable either way.
  const int cols[4] = {zoneW / 2, zoneW + X - 1, zoneW + X + 5, 5 * zoneW};
  for (uint8_t region : {uint8_t{0}, uint8_t{1}}) {
    Strip s(w, h, 1, 128);
    for (int x : cols) s.Column(x, 158, 21);
    Tables t(w);
    FillCall(s, t, res, 0, region);
    EXPECT_EQ(t.poi[cols[0]] == 0, region == 1);
    EXPECT_EQ(t.poi[cols[1]] == 0, region == 1);
    EXPECT_NE(t.poi[cols[2]], 0);
    EXPECT_NE(t.poi[cols[3]], 0);
  }
}

TEST(BadPixels, SideBandsUsableAgainButCounted) {
  const int res = 300, w = 900, h = 300, side = 120;
  Strip s = PaperStrip(w, h, 1, 60);
  // Columns 90 and 800 lie within 120 of the ends, and 450 lies far from both.
  for (int b : {90, 450, w - 100}) s.Column(b, 158);
  for (int sideDiff : {1, 0}) {
    Tables t(w);
    int count = -1;
    cdcGetBadPixels_8u(0, 0, &count, 1, sideDiff, side, s.rows.data(), t.poi.data(), t.pos.data(), 8, 1, 0, w, 10, 20,
                       h, w, res, res, 12, res);
    // The count is the same with and without the side bands, although the tables differ.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(t.poi[450], 0);
    EXPECT_EQ(t.poi[90] == 0, sideDiff == 1);
    EXPECT_EQ(t.poi[w - 100] == 0, sideDiff == 1);
    if (sideDiff == 0) {
      EXPECT_EQ(t.pos[90], 90);
      EXPECT_EQ(t.pos[w - 100], w - 100);
      // Column 879 is the last one before the right cut of 20.
      EXPECT_EQ(t.poi[w - 21], 255);
    }
  }
}

TEST(BadPixels, ReachOfOneCopiesANeighbour) {
  const int res = 300, w = 600, h = 300;
  Strip s = PaperStrip(w, h, 1, 60);
  for (int b : {0, 300, 599}) s.Column(b, 158);
  Tables t(w);
  // Offsets the entries by 1000 so that a copied neighbour's entry, such as 1001, can be told from
  // the neighbour's own index, 1.
  for (int i = 0; i < w; ++i) t.pos[i] = static_cast<int16_t>(1000 + i);
  FillCall(s, t, res, 0, 0, 1);
  EXPECT_EQ(t.poi[0], 0);
  EXPECT_EQ(t.pos[0], 1001);  // the right neighbour's entry at the left end
  EXPECT_EQ(t.poi[300], 0);
  EXPECT_EQ(t.pos[300], 1299);  // the left neighbour's elsewhere
  EXPECT_EQ(t.poi[599], 0);
  EXPECT_EQ(t.pos[599], 1598);
}

TEST(BadPixels, DarkPixelOnALightColumnIsSkipped) {
  // A stuck column whose weighty top samples are dark: skipped, they do not
  // rescue it. The same samples at 64 count as uniform by their level.
  const int res = 300, w = 600, h = 300, b = 300;
  // Both levels are far more than 12 from the surrounding 128, so the level itself, not the
  // distance to the neighbours, has to decide.
  for (int top : {30, 64}) {
    Strip s(w, h, 1, 128);
    s.Column(b, 158);
    s.Set(b, 0, top);
    s.Set(b, 18, top);
    Tables t(w);
    FillCall(s, t, res);
    EXPECT_EQ(t.poi[b] == 0, top == 30) << top;
  }
}

TEST(BadPixels, AdaptiveStreakTest) {
  // A column steady down the strip, matching neither neighbour X away, but
  // with enough uniform samples for the plain rule (a passing document).
  const int res = 300, w = 600, h = 600, b = 300;
  Strip s(w, h, 1, 128);
  s.Column(b, 158);
  s.Column(b, 230, 170, 230);  // three light samples: enough for 3, not for 5
  // The strip stays the same and just the adaptive argument changes, which must turn the column
  // from usable to flagged.
  for (int adaptive : {0, 1}) {
    Tables t(w);
    FillCall(s, t, res, adaptive);
    EXPECT_EQ(t.poi[b] == 0, adaptive == 1) << adaptive;
  }
}

TEST(BadPixels, ReachWiderThanTheStripStaysInsideTheTables) {
  // A 0.9-inch strip and a reach of one inch: every walk of the redirection
  // keeps to the table (exact-size tables: ASan sees any stray write).
  const int res = 100, w = 90, h = 100;
  Strip s(w, h, 3, 128);
  for (int b : {3, 45, 86}) s.Column(b, 158);
  std::vector<uint8_t> poi(w, 255);
  std::vector<int16_t> pos(w);
  for (int i = 0; i < w; ++i) pos[i] = static_cast<int16_t>(i);
  int count = -1;
  cdcGetBadPixels_8u(0, 0, &count, 1, 1, 0, s.rows.data(), poi.data(), pos.data(), 8, 3, 0, w, 0, 0, h, 3 * w, res,
                     res, 12, res);
  // Columns 3 and 86 sit too near the ends to be counted, so 45 alone counts, yet all three must
  // be redirected.
  EXPECT_EQ(count, 1);
  for (int b : {3, 45, 86}) {
    EXPECT_EQ(poi[b], 0);
    EXPECT_GE(pos[b], 0);
    EXPECT_LT(pos[b], w);
    EXPECT_NE(poi[pos[b]], 0);
  }
}

TEST(BadPixels, AllocationFailuresLeaveTheTables) {
  const int res = 300, w = 600, h = 300;
  Strip s = PaperStrip(w, h, 1, 60);
  s.Column(300, 158);
  BgFailAllocation(0);
  Tables ok(w);
  EXPECT_EQ(FillCall(s, ok, res), 1);
  // The call returns the number of requests since the previous one, which sets how many failures
  // the loop has to try.
  const int requests = BgFailAllocation(0);
  EXPECT_EQ(requests, 2);
  for (int failAt = 1; failAt <= requests; ++failAt) {
    Tables t(w);
    BgFailAllocation(failAt);
    const int count = FillCall(s, t, res);
    // Read while the failure is still armed, before the next call starts a new tally.
    EXPECT_EQ(BgLiveAllocations(), 0) << failAt;
    BgFailAllocation(0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t.poi, Tables(w).poi);
    EXPECT_EQ(t.pos, Tables(w).pos);
  }
}

TEST(BadPixels, OneAndEightThreadsAgree) {
  const int res = 300;
  // Wide enough for the counting loops to take threads.
  Strip s = TextStrip(4000, 400, 3, res, 128, 60, 3);
  for (int y = 0; y < s.h; ++y) s.rows[y] = s.px.data() + static_cast<size_t>(y) * s.w * 3;
  for (int b : {100, 400, 401, 700, 2999, 3500}) s.Column(b, 158);
  Tables a(4000), b(4000);
  omp_set_num_threads(1);
  // The adaptive rule and two region bits, 0 and 5, are switched on so that these optional paths
  // are compared across thread counts too.
  const int ca = FillCall(s, a, res, 1, 0x21);
  omp_set_num_threads(8);
  const int cb = FillCall(s, b, res, 1, 0x21);
  EXPECT_EQ(ca, cb);
  EXPECT_EQ(a.poi, b.poi);
  EXPECT_EQ(a.pos, b.pos);
}

}  // namespace

#include "support/feeder_page.h"

namespace {

TEST(BadPixels, FeederStripsWithStuckColumns) {
  for (int dpi : {150, 300, 600})
    for (int ch : {1, 3}) {
      FeederPageSpec spec;
      spec.dpi = dpi;
      spec.scanWIn = 3.0;
      spec.scanHIn = 1.2;
      spec.docWIn = 2.6;
      spec.docHIn = 3.0;
      // Puts the leading edge about 0.3 inch down. The angle makes it drop some 11 rows across the
      // sheet at 300 dpi, so backing and paper share rows there.
      spec.docCyIn = 0.3 + 1.5;
      spec.angleDeg = 0.8;
      spec.backing = 128;
      spec.channels = ch;
      spec.seed = 9;
      FeederPage p = MakeFeederPage(spec);
      std::vector<unsigned char*> rows;
      // The pointers lead into the page itself, so the columns painted later are seen without
      // collecting them again.
      for (int y = 0; y < p.h; ++y) rows.push_back(p.Row(y));
      auto call = [&](Tables& t) {
        int count = -1;
        cdcGetBadPixels_8u(0, 0, &count, 1, 1, 0, rows.data(), t.poi.data(), t.pos.data(), 8, ch, 0, p.w, 0, 0, p.h,
                           p.bpl, dpi, dpi, 12, dpi);
        return count;
      };
      Tables clean(p.w);
      EXPECT_EQ(call(clean), 0) << dpi << " dpi ch " << ch;
      // For a page 900 wide at 300 dpi these are columns 300, 480 and 481: one single and one
      // adjacent pair, hence a count of 2.
      const int bad[3] = {p.w / 3, p.w / 2 + dpi / 10, p.w / 2 + dpi / 10 + 1};
      for (int b : bad)
        for (int y = 0; y < p.h; ++y) p.Put(b, y, 158, 158, 158);
      Tables t(p.w);
      EXPECT_EQ(call(t), 2) << dpi << " dpi ch " << ch;
      for (int b : bad) {
        EXPECT_EQ(t.poi[b], 0) << dpi << " " << ch << " column " << b;
        // A redirection has to stay within the reach of one inch passed in the call.
        EXPECT_LT(std::abs(t.pos[b] - b), dpi);
        EXPECT_NE(t.poi[t.pos[b]], 0);
      }
    }
}

}  // namespace
