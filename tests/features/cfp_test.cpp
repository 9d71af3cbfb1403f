/*
 * cfp_test.cpp - continuous form paper: profiles, side state, entry and
 * generated fan-fold streams
 *
 *   Tables    lengths, run search, hole sequence, row shift, entry checks,
 *             colour orders, result table, early calls, resets, side choice
 *   Streams   fan-fold paper on a dark backing (sheets of 11 or 12 inches,
 *             sprocket holes or none, a faint dashed perforation, printed
 *             lines), fed in strips of 100-700 rows for both sides at once:
 *             one page per sheet, each an exact copy of the stream, cut near
 *             its perforation, with the asked overlaps and colour order
 *   Bounds    a tall sheet with holes and overlaps into a caller's buffer
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "features/cfp.h"
#include "frame/identify.h"
#include "frame/settings.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

// Pins cfpLen as hundredths of an inch turned into rows, here at 300 dpi: 24 * 300 / 100 = 72. The
// std::max(1, ...) forms mirror lengths that must stay at least one row when the resolution is
// low.
TEST(CfpLengths, At300And150Dpi) {
  const int r = 300;
  const int E = std::max(1, cfpLen(2, r));
  EXPECT_EQ(E, 6);
  // With E = 6 this is 300 * 0.48 * 6 = 864; adding 0.5 before the cast rounds to nearest instead
  // of truncating.
  EXPECT_EQ(static_cast<int>(r * 0.48 * E + 0.5), 864);
  EXPECT_EQ(cfpLen(24, r), 72);
  EXPECT_EQ(cfpLen(12, r), 36);
  EXPECT_EQ(cfpLen(60, r), 180);
  EXPECT_EQ(std::max(1, cfpLen(8, r)), 24);
  EXPECT_EQ(cfpLen(32, r), 96);
  EXPECT_EQ(cfpLen(21, r), 63);
  EXPECT_EQ(std::max(1, cfpLen(1, r)), 3);
  EXPECT_EQ(cfpLen(20, r), 60);
  // 21 * 150 / 100 is 31.5, so the expected 32 fixes that a half is rounded up.
  EXPECT_EQ(cfpLen(21, 150), 32);
}

// The run of tens covers 8 to 11, and the answer 6 to 14 is that run widened by 2 on both sides,
// with the end exclusive. When no run is long enough the call still answers 1, clears found and
// reports the whole range 0 to 20, so callers must test found and not the return value.
TEST(CfpProfiles, GetPositionMinimumLength) {
  std::vector<int> buf(20 + 4, 0);
  // Two spare entries lie on each side of the 20 used ones, so a window of half width 2 may reach
  // p[-2] and p[21] inside the vector.
  int* p = buf.data() + 2;
  for (int i = 8; i < 12; ++i) p[i] = 10;
  int found = 9, start = 9, end = 9;
  EXPECT_EQ(cfpGetPosition(p, 20, 2, 10, 0, &found, &start, &end), 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 14);
  EXPECT_EQ(cfpGetPosition(p, 20, 2, 10, 9, &found, &start, &end), 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 20);
  // A negative half width is refused with -2, apart from the answer 1 for a search that merely
  // finds nothing.
  EXPECT_EQ(cfpGetPosition(p, 20, -1, 10, 0, &found, &start, &end), -2);
  EXPECT_EQ(end, 20);
}

// Builds a row profile with a block of 40s for each hole. A hole of length 40 centred on 150 fills
// rows 130 to 169; rows beyond the profile are dropped, so a short count cuts off the later holes.
std::vector<int> HoleProfile(int count, const std::vector<int>& centres, int length) {
  std::vector<int> prof(count, 0);
  for (int c : centres)
    for (int y = c - length / 2; y < c - length / 2 + length; ++y)
      if (y >= 0 && y < count) prof[y] = 40;
  return prof;
}

// The sought position is the middle between hole number 11 and the next one, so twelve holes must
// be visible before anything is found. A search that fails still answers 1 and is told apart by
// found alone.
TEST(CfpProfiles, SeekHolePos) {
  std::vector<int> centres;
  // Centres run 150, 450, ... up to 3450 for the twelfth hole, all at a pitch of 300 rows.
  for (int k = 0; k < 12; ++k) centres.push_back(150 + 300 * k);
  const int length = 40;
  std::vector<int> prof = HoleProfile(4000, centres, length);
  int found = 0, pos = 3300, size = 63;
  ASSERT_EQ(cfpSeekHolePos(prof.data(), 4000, 11, 1, 24, 96, &found, &pos, &size), 1);
  EXPECT_EQ(found, 1);
  // Recomputes the centres from the block edges with the rounding expected of the search: (3130 +
  // 3170 + 1) >> 1 = 3150 for the eleventh hole and 3450 for the twelfth, whose middle is 3300.
  const int c11 = ((centres[10] - 20) + (centres[10] + 20) + 1) >> 1;
  const int c12 = ((centres[11] - 20) + (centres[11] + 20) + 1) >> 1;
  EXPECT_EQ(pos, (c11 + c12) >> 1);
  EXPECT_EQ(pos, 3300);
  // The preset 63 is replaced by the measured hole length, which lies between the limits 24 and
  // 96.
  EXPECT_EQ(size, 40);
  /* 11 holes only: nothing found, outputs left as preset */
  prof = HoleProfile(3300, centres, length);
  // found has to be cleared by hand, since the last call left it at 1 and a stale value would hide
  // a wrong result.
  found = 0;
  pos = 1234;
  ASSERT_EQ(cfpSeekHolePos(prof.data(), 3300, 11, 1, 24, 96, &found, &pos, &size), 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(pos, 1234);
  /* a third pitch off by more than half the mean stops the search */
  std::vector<int> off = {150, 450, 750, 1210, 1510, 1810, 2110, 2410, 2710, 3010, 3310, 3610};
  // The third pitch is 1210 - 750 = 460. The mean so far is 300, so it is off by 160, which is
  // more than 150.
  prof = HoleProfile(4000, off, length);
  found = 0;
  ASSERT_EQ(cfpSeekHolePos(prof.data(), 4000, 11, 1, 24, 96, &found, &pos, &size), 1);
  EXPECT_EQ(found, 0);
  /* off by just half: goes on */
  off[3] = 1200;
  // With the fourth hole at 1200 the third pitch is 450, off by exactly 150. The later holes are
  // laid out again from there, so that this pitch is the only irregular one.
  for (size_t k = 4; k < off.size(); ++k) off[k] = off[k - 1] + 300;
  prof = HoleProfile(4000, off, length);
  ASSERT_EQ(cfpSeekHolePos(prof.data(), 4000, 11, 1, 24, 96, &found, &pos, &size), 1);
  EXPECT_EQ(found, 1);
  // Equal lower and upper size limits are refused as bad arguments.
  EXPECT_EQ(cfpSeekHolePos(prof.data(), 4000, 11, 1, 96, 96, &found, &pos, &size), -2);
}

// The names run against the values: cfpErodeLine yields the maximum over the window and
// cfpDilateLine the minimum. With radius 1 the entry 2 becomes max(5, 2, 0) = 5; with radius 2 the
// first entry stays min(1, 5, 2) = 1. At the ends the window is clipped to the entries that exist.
TEST(CfpProfiles, ErodeDilate) {
  const int src[5] = {1, 5, 2, 0, 3};
  int dst[5];
  ASSERT_EQ(cfpErodeLine(src, dst, 5, 1), 1);
  EXPECT_EQ(std::vector<int>(dst, dst + 5), (std::vector<int>{5, 5, 5, 3, 3}));
  ASSERT_EQ(cfpDilateLine(src, dst, 5, 2), 1);
  EXPECT_EQ(std::vector<int>(dst, dst + 5), (std::vector<int>{1, 0, 0, 0, 0}));
  const int one[1] = {7};
  // A radius larger than the line is allowed: the clipped window holds just the single entry.
  ASSERT_EQ(cfpErodeLine(one, dst, 1, 3), 1);
  EXPECT_EQ(dst[0], 7);
  EXPECT_EQ(cfpErodeLine(src, dst, 0, 1), -2);
  // Radius 0 with a null source answers 1, so that path must return without reading the source.
  EXPECT_EQ(cfpErodeLine(nullptr, dst, 5, 0), 1);
}

// A positive shift drops rows from the front and keeps the last ones dropped just above pOrigin,
// as the top overlap of the next page. A negative shift takes those kept rows back into the stored
// lines. Row values 1 to 12 show where each row ends up.
TEST(CfpShift, BeyondLinesAndTopOverlap) {
  const int ws = 4, head = 20, maxLines = 30;
  // The 20 head rows in front of pOrigin give the kept overlap a place to live; without them
  // pOrigin[-3 * ws] would lie outside the buffer.
  std::vector<uint8_t> buf(ws * (head + maxLines), 0);
  CFPSideState st{};
  st.pBuffer = buf.data();
  st.pOrigin = buf.data() + head * ws;
  st.nWidth = 4;
  st.nWidthStep = ws;
  st.nChannels = 1;
  st.nLines = 10;
  st.nMaxLines = maxLines;
  for (int i = 0; i < 10; ++i) memset(st.pOrigin + i * ws, i + 1, ws);
  CFPInfo info{};
  info.nOverlappedT = 3;
  // Shifting by 25 with 10 rows stored empties the side. Rows 8, 9 and 10 remain above the origin
  // because nOverlappedT is 3.
  ASSERT_EQ(cfpImageShift(&st, &info, 25), 1);
  EXPECT_EQ(st.nLines, 0);
  EXPECT_EQ(st.nTopLines, 3);
  EXPECT_EQ(st.pOrigin[-1 * ws], 10);
  EXPECT_EQ(st.pOrigin[-3 * ws], 8);
  /* move down by more than the top overlap: limited to it */
  st.nLines = 2;
  memset(st.pOrigin, 11, ws);
  memset(st.pOrigin + ws, 12, ws);
  // Ten rows are asked back but three are kept, so the lines become 3 + 2 = 5, holding 8, 9, 10,
  // 11, 12, and no top rows remain.
  ASSERT_EQ(cfpImageShift(&st, &info, -10), 1);
  EXPECT_EQ(st.nTopLines, 0);
  EXPECT_EQ(st.nLines, 5);
  EXPECT_EQ(st.pOrigin[0], 8);
  EXPECT_EQ(st.pOrigin[4 * ws], 12);
  EXPECT_EQ(cfpImageShift(&st, nullptr, 1), -2);
  EXPECT_EQ(cfpImageShift(&st, &info, 0), 1);
}

TEST(CfpEntry, ResultTable) {
  struct Row {
    int result;
    long status, msg;
  } rows[] = {{2, -1024, 0},     {1, 0, 0},          {7, 0, 0},           {-2, -1007, -4003}, {-3, -1015, -4004},
              {-4, -1014, -4002}, {-9, -1012, -4001}, {-10, -1013, -4003}, {0, -1007, -4000},  {-5, -1007, -4000}};
  // A status preset to 99 shows that cfpTranslate writes it for every result, success included.
  // Results 1, 2 and 7 all return message 0, and of these only 2 sets a status other than 0; 0 and
  // -5 share the pair -1007 and -4000.
  for (const Row& r : rows) {
    long status = 99;
    EXPECT_EQ(cfpTranslate(r.result, &status), r.msg) << r.result;
    EXPECT_EQ(status, r.status) << r.result;
  }
  // Sides are numbered 0 and 1, so a reset of side 2 is refused.
  long status = 0;
  EXPECT_EQ(cfpReset(2, &status), -4003);
  EXPECT_EQ(status, -1013);
}

/* ------------------------------------------------------------- generator */

struct Stream {
  int res;
  int channels;  /* 1 or 3 (R G B) */
  int width;
  int rows;
  // Place of the paper on the dark backing, in pixels and rows of the stream.
  int paperLeft, paperWidth, paperTop;
  int sheetRows;
  int sheets;
  // Stream rows at which each sheet ends, the last one included, where the paper itself stops.
  std::vector<int> perforations;
  std::vector<uint8_t> data;
  // Rows are packed without padding. The cast comes first so that the product is computed in
  // size_t and not in int.
  const uint8_t* Row(int y) const { return data.data() + static_cast<size_t>(y) * width * channels; }
};

// Turns inches into whole pixels, rounded to nearest for the non-negative lengths used here.
int Y(double inches, int res) { return static_cast<int>(inches * res + 0.5); }

// Draws the stream pixel by pixel, the same for the same seed. At 100 dpi with two 11-inch sheets
// the paper is 850 pixels wide at column 40 of 940, starts at row 50, has 1100 rows per sheet, and
// the stream has 50 + 2200 + 50 = 2300 rows. Later drawing steps override earlier ones: paper,
// perforation, print, then holes.
Stream MakeStream(int res, int channels, double sheetInches, int sheets, bool holes, unsigned seed,
                  double pitch = 0.5, double firstHole = 0.25) {
  Stream s;
  s.res = res;
  s.channels = channels;
  s.paperWidth = Y(8.5, res);
  s.paperLeft = Y(0.4, res);
  s.width = s.paperWidth + Y(0.9, res);
  s.paperTop = Y(0.5, res);
  s.sheetRows = Y(sheetInches, res);
  s.sheets = sheets;
  s.rows = s.paperTop + sheets * s.sheetRows + Y(0.5, res);
  s.data.assign(static_cast<size_t>(s.width) * s.rows * channels, 0);
  std::mt19937 rng(seed);
  // Hole radius in pixels, 7.8 at 100 dpi; it stays fractional because it is compared with squared
  // distances.
  const double holeR = 0.156 / 2 * res;
  const int paperEnd = s.paperTop + sheets * s.sheetRows;
  for (int k = 1; k <= sheets; ++k) s.perforations.push_back(s.paperTop + k * s.sheetRows);
  /* printed lines: rows well away from the perforations */
  std::vector<uint8_t> printed(s.rows, 0);
  for (int y = s.paperTop + Y(0.5, res); y < paperEnd - Y(0.5, res); y += Y(0.17, res)) {
    const int inSheet = (y - s.paperTop) % s.sheetRows;
    // Skipping 0.6 inch on either side of a sheet boundary leaves the dashes as the only dark
    // marks across the paper near the place of the cut, apart from the sprocket holes.
    if (inSheet < Y(0.6, res) || inSheet > s.sheetRows - Y(0.6, res)) continue;
    // Taking the raw generator modulo 3, not a library distribution, keeps the print the same on
    // every platform. Each printed line is two rows thick; y + 1 stays in range because the loop
    // ends half an inch before the paper does.
    if (rng() % 3 == 0) printed[y] = printed[y + 1] = 1;
  }
  for (int y = 0; y < s.rows; ++y) {
    uint8_t* row = s.data.data() + static_cast<size_t>(y) * s.width * channels;
    const bool paperRow = y >= s.paperTop && y < paperEnd;
    const int inSheet = paperRow ? (y - s.paperTop) % s.sheetRows : -1;
    // The dashes lie on the first row of every sheet but the first. The end of the last sheet has
    // a perforation entry but no dashes, as that row is already backing.
    const bool perf = paperRow && inSheet == 0 && y != s.paperTop;
    for (int x = 0; x < s.width; ++x) {
      int r, g, b;
      // The backing stays between 16 and 24 and varies with row and column, so it is dark against
      // the paper and yet not uniform.
      const int bg = 16 + (y * 5 + x) % 9;
      r = g = b = bg;
      if (paperRow && x >= s.paperLeft && x < s.paperLeft + s.paperWidth) {
        // Brightness runs through 200 to 240 and changes with every row, so a page copied one row
        // off cannot match. The offsets below give the three channels different values, which
        // exposes a wrong colour order; the largest, 240 + 10, still fits a byte.
        const int base = 200 + (y * 7) % 41;
        r = base + 10;
        g = base;
        b = base - 12;
        const int px = x - s.paperLeft;
        // Dashes of 0.08 inch alternate with gaps of the same length. At 60 below the paper they
        // are 140 to 180, still far brighter than the backing.
        if (perf && (px / Y(0.08, res)) % 2 == 0) r = g = b = base - 60;
        if (printed[y] && px > Y(1.0, res) && px < s.paperWidth - Y(1.0, res) && (px / Y(0.3, res)) % 4 != 3)
          r = g = b = 10;
        if (holes) {
          // The 1000 added pitches keep the dividend positive for rows above the first hole, since
          // fmod keeps the sign of its dividend. At 100 dpi, with pitch 50 and first hole 25, the
          // top row of the paper gives 25 and row 25 gives 0.
          const double hy = std::fmod(y - s.paperTop - firstHole * res + 1000.0 * pitch * res, pitch * res);
          // Distance to the nearest hole centre, above or below the row. With the default pitch
          // and first hole each sheet boundary falls midway between two holes.
          const double dy = std::min(hy, pitch * res - hy);
          const double dxl = px - 0.25 * res, dxr = (s.paperWidth - 1 - px) - 0.25 * res;
          // Hole centres lie a quarter inch inside both paper edges. The pixel goes back to the
          // backing value, as if one looked through the hole.
          if (dy * dy + dxl * dxl <= holeR * holeR || dy * dy + dxr * dxr <= holeR * holeR) r = g = b = bg;
        }
      }
      if (channels == 1) {
        row[x] = static_cast<uint8_t>(g);
      } else {
        row[3 * x] = static_cast<uint8_t>(r);
        row[3 * x + 1] = static_cast<uint8_t>(g);
        row[3 * x + 2] = static_cast<uint8_t>(b);
      }
    }
  }
  return s;
}

struct Page {
  int width = 0, height = 0, bytesPerLine = 0;
  std::vector<uint8_t> data;
};

// Fills the record for one strip of a stream with packed rows; the caller sets Line for each
// strip. With ScanType 2 the page number picks the side: 1 leads to side 0 and 2 to side 1.
NIDATA Record(const Stream& s, int side, int scanMode, int outMode, bool crop) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.CurPages = static_cast<uint16_t>(side ? 2 : 1);
  ni.InImage.ScanMode = static_cast<uint8_t>(scanMode);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * s.channels);
  ni.InImage.Pixel = s.width;
  ni.InImage.XRes = static_cast<uint16_t>(s.res);
  ni.InImage.YRes = static_cast<uint16_t>(s.res);
  ni.InImage.BytesPerLine = s.width * s.channels;
  ni.OutImage.OutMode = static_cast<uint16_t>(outMode);
  ni.OutImage.AutoCrop = crop ? 1 : 0;
  return ni;
}

struct Feed {
  const Stream* s;
  int side;
  int scanMode, outMode;
  bool crop;
  int holesNum;
  float oT, oB;
  // First stream row not yet handed in; it equals rows once the whole stream has been fed.
  int next = 0;
  // Set by the first finished call that yields no page, because finished calls may still deliver
  // pages one at a time.
  bool done = false;
  std::vector<Page> pages;
};

/* One call: a strip, or a finished call once the stream is used up. */
void Step(Feed& f, std::mt19937& rng) {
  const Stream& s = *f.s;
  NIDATA ni = Record(s, f.side, f.scanMode, f.outMode, f.crop);
  char* des = nullptr;
  long get = 0, status = 0;
  const bool finished = f.next >= s.rows;
  int n = 0;
  char* src = nullptr;
  if (!finished) {
    // Strips of 100 to 700 rows, cut to what the stream still holds. The explicit int is needed
    // because the generator's unsigned result and the row count have different types.
    n = std::min<int>(100 + rng() % 601, s.rows - f.next);
    src = reinterpret_cast<char*>(const_cast<uint8_t*>(s.Row(f.next)));
  }
  ni.InImage.Line = n;
  const long msg = ContFormPaper(src ? src : nullptr, &des, &ni, &get, &status, finished ? 1 : 0,
                                 static_cast<float>(s.sheetRows) / s.res, f.holesNum, f.oT, f.oB);
  // Ends only this function on failure, so the calling loop has to look for fatal failures itself.
  ASSERT_EQ(msg, 0) << status;
  f.next += n;
  if (get) {
    ASSERT_NE(des, nullptr);
    Page p;
    p.width = ni.OutImage.ImageWidth;
    p.height = ni.OutImage.ImageHeight;
    // The two 32-bit modes give four bytes per pixel; otherwise the page keeps the stream's
    // channel count.
    const int bpp = (f.outMode == OV_MODE_COLOR32 || f.outMode == OV_MODE_COLOR32R) ? 4 : s.channels;
    p.bytesPerLine = p.width * bpp;
    // The page is copied as packed rows before its buffer is released, so the checks can run after
    // the whole stream is done.
    p.data.assign(des, des + static_cast<size_t>(p.bytesPerLine) * p.height);
    f.pages.push_back(std::move(p));
    FreeMemory(des);
  } else {
    EXPECT_EQ(des, nullptr);
    // Without a page, an ordinary call means that more rows are needed; a finished call means that
    // the side has nothing left.
    if (finished) f.done = true;
  }
}

/* Page pixel as the stream's R G B (and the fourth byte). */
bool SamePixel(const Stream& s, const uint8_t* sp, const uint8_t* pp, int outMode) {
  if (s.channels == 1) return sp[0] == pp[0];
  // The extra byte repeats red in both 32-bit layouts: R G B R here, and R R G B in the reversed
  // mode below.
  if (outMode == OV_MODE_COLOR32) return pp[0] == sp[0] && pp[1] == sp[1] && pp[2] == sp[2] && pp[3] == sp[0];
  if (outMode == OV_MODE_COLOR32R) return pp[1] == sp[0] && pp[2] == sp[1] && pp[3] == sp[2] && pp[0] == sp[0];
  return pp[0] == sp[0] && pp[1] == sp[1] && pp[2] == sp[2];
}

// Compares a page with the stream at one assumed position. A position that would leave the stream
// answers false, so the search loops in CheckPages may try candidates without checking the range
// first.
bool PageMatches(const Stream& s, const Page& p, int firstRow, int firstCol, int outMode) {
  if (firstRow < 0 || firstRow + p.height > s.rows || firstCol < 0 || firstCol + p.width > s.width) return false;
  const int bpp = p.bytesPerLine / p.width;
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* sr = s.Row(firstRow + y) + static_cast<size_t>(firstCol) * s.channels;
    const uint8_t* pr = p.data.data() + static_cast<size_t>(y) * p.bytesPerLine;
    for (int x = 0; x < p.width; ++x)
      if (!SamePixel(s, sr + x * s.channels, pr + x * bpp, outMode)) return false;
  }
  return true;
}

// Follows the pages through the stream. The first page is searched for in a small area around the
// paper's corner; each later page must start exactly where the one before was cut, less the top
// overlap, so a lost or doubled row fails. Every cut must also lie within 0.05 inch of its
// perforation.
void CheckPages(const Feed& f) {
  const Stream& s = *f.s;
  const int oT = Y(f.oT, s.res), oB = Y(f.oB, s.res);
  ASSERT_EQ(static_cast<int>(f.pages.size()), s.sheets);
  // Stream row where the current page starts without its top overlap, -1 until the first page is
  // located.
  int c = -1;
  for (size_t k = 0; k < f.pages.size(); ++k) {
    const Page& p = f.pages[k];
    int col = 0;
    if (f.crop) {
      EXPECT_NEAR(p.width, s.paperWidth, Y(0.05, s.res)) << k;
    } else {
      EXPECT_EQ(p.width, s.width);
    }
    bool found = false;
    if (k == 0) {
      /* the paper's first row lies within the run-search window of the edge */
      for (int c0 = s.paperTop - Y(0.05, s.res); c0 <= s.paperTop + 2 && !found; ++c0) {
        const int t = std::min(oT, c0);
        for (int x0 = f.crop ? s.paperLeft - Y(0.05, s.res) : 0; x0 <= (f.crop ? s.paperLeft + 2 : 0) && !found;
             ++x0)
          if (PageMatches(s, p, c0 - t, x0, f.outMode)) {
            found = true;
            c = c0;
            col = x0;
          }
      }
    } else {
      // Only the column is searched here, because the row follows from the previous cut.
      for (int x0 = f.crop ? s.paperLeft - Y(0.05, s.res) : 0; x0 <= (f.crop ? s.paperLeft + 2 : 0) && !found; ++x0)
        if (PageMatches(s, p, c - oT, x0, f.outMode)) {
          found = true;
          col = x0;
        }
    }
    // Has to be fatal: without a located page c is no valid start for the next one.
    ASSERT_TRUE(found) << "page " << k << " is not an exact copy of the stream";
    (void)col;
    const int t = k == 0 ? std::min(oT, c) : oT;
    if (k + 1 < f.pages.size()) {
      // Takes both overlaps off the page. At 150 dpi with overlaps of 30 and 15 rows, a page of
      // 1695 rows starting at c = 75 gives 75 - 30 + 1695 - 15 = 1725, which is the first
      // perforation of 11-inch sheets.
      const int cut = c - t + p.height - oB;
      EXPECT_NEAR(cut, s.perforations[k], Y(0.05, s.res)) << "page " << k;
      // Continuing from the actual cut, not from the perforation, lets the next page be checked to
      // the row.
      c = cut;
    } else {
      // The last page may hold a full bottom overlap, part of it or none, so its end is checked
      // against a range.
      const int lastEnd = c - t + p.height;
      EXPECT_GE(lastEnd, s.perforations[k] - Y(0.05, s.res));
      EXPECT_LE(lastEnd, s.perforations[k] + oB + Y(0.05, s.res));
    }
  }
}

struct StreamCase {
  int res;
  int channels;
  double sheetInches;
  bool holes;
  float oT, oB;
  bool crop;
  int outMode;
};

class CfpStreams : public ::testing::TestWithParam<StreamCase> {};

// Feeds both sides in turn, with three sheets on side 0 and two on side 1 from different seeds, so
// rows that slip from one side to the other break the exact comparison.
TEST_P(CfpStreams, OnePagePerSheetExactCopies) {
  const StreamCase& c = GetParam();
  // A call without a record resets both sides, so rows left by an earlier test cannot join this
  // stream.
  ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
  const Stream a = MakeStream(c.res, c.channels, c.sheetInches, 3, c.holes, 1);
  const Stream b = MakeStream(c.res, c.channels, c.sheetInches, 2, c.holes, 2);
  const int scanMode = c.channels == 1 ? OV_MODE_GRAY : OV_MODE_COLOR;
  // Two holes per inch give 22 for 11-inch and 24 for 12-inch sheets. Without holes 5 is passed,
  // the smallest number the entry accepts.
  const int holesNum = c.holes ? static_cast<int>(c.sheetInches * 2 + 0.5) : 5;
  Feed fa{&a, 0, scanMode, c.outMode, c.crop, holesNum, c.oT, c.oB, 0, false, {}};
  Feed fb{&b, 1, scanMode, c.outMode, c.crop, holesNum, c.oT, c.oB, 0, false, {}};
  std::mt19937 rng(c.res + c.channels);
  // The bound ends the test if a side never reports that it is done.
  for (int guard = 0; guard < 500 && !(fa.done && fb.done); ++guard) {
    if (!fa.done) Step(fa, rng);
    if (!fb.done) Step(fb, rng);
    if (testing::Test::HasFatalFailure()) return;
  }
  ASSERT_TRUE(fa.done && fb.done);
  CheckPages(fa);
  CheckPages(fb);
  // The finished call that yields no page also resets its side, which leaves it ready for the next
  // stream.
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
  EXPECT_EQ(cfpSideState(1)->nImageStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CfpStreams,
    ::testing::Values(StreamCase{100, 1, 11, false, 0, 0, false, 0}, StreamCase{100, 3, 12, true, 0, 0, true, 0},
                      StreamCase{150, 1, 11, true, 0.2f, 0.1f, true, 0},
                      StreamCase{150, 3, 12, false, 0.2f, 0.1f, false, OV_MODE_COLOR32},
                      StreamCase{200, 1, 12, true, 0, 0, false, 0},
                      StreamCase{100, 3, 11, true, 0.1f, 0.2f, true, OV_MODE_COLOR32R}));


/* ------------------------------------------------------ entry and core */

struct EntryCall {
  long msg = 0, status = 0, get = 0, w = 0, h = 0, bpl = 0;
};

// Calls the module's entry directly, with one resolution for both directions, and gathers its
// outputs. The caller passes dst and remains responsible for any page returned through it.
EntryCall Entry(long side, long finished, const uint8_t* src, char** dst, long bpp, long seq, long dseq, long width,
                long height, long bpl, long res, float paper, long holes, float oT, float oB, long disable = 0,
                long crop = 0) {
  EntryCall c;
  // The order changes here: this helper takes disable before crop, while cfpContFormPaper expects
  // crop before disable.
  c.msg = cfpContFormPaper(side, finished, crop, disable, reinterpret_cast<const char*>(src), dst, bpp, seq, dseq,
                           width, height, bpl, res, res, &c.get, &c.w, &c.h, &c.bpl, paper, holes, oT, oB, &c.status);
  return c;
}

/* Before any other call of the export: "CFPDisableCutting" is read once per
 * process, from the identified scanner's section when the record names none
 * (that section outranks [Orvane]). A stream of 11-inch sheets with
 * sprocket holes given as 11.3-inch paper: the export cuts the first sheet
 * where the module does with cutting disabled, not where it cuts. */
TEST(CfpExport, DisableCuttingFromTheScannersSection) {
  const Stream s = MakeStream(100, 1, 11, 2, true, 9);
  // Height of the first page for a given disable value, or -1 if the stream yields none. Resetting
  // before and after keeps the two measurements independent.
  auto firstHeight = [&](long disable) {
    cfpReset(0, nullptr);
    char* dst = nullptr;
    EntryCall c;
    for (int next = 0; !c.get && next < s.rows;) {
      const int n = std::min(300, s.rows - next);
      c = Entry(0, 0, s.Row(next), &dst, 8, 0, 0, s.width, n, s.width, 100, 11.3f, 22, 0, 0, disable);
      next += n;
    }
    FreeMemory(dst);
    cfpReset(0, nullptr);
    return c.get ? c.h : -1;
  };
  const long cut = firstHeight(0), uncut = firstHeight(1);
  ASSERT_GT(uncut, 0);
  // If both heights were equal, the comparison at the end could not tell whether the setting had
  // any effect.
  ASSERT_NE(cut, uncut) << cut;

  char dir[] = "/tmp/cfp_ini_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string ini = std::string(dir) + "/Orvane.ini";
  FILE* f = fopen(ini.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The two sections hold opposite values, so the height of the page shows which one was used.
  fputs("[Orvane]\nCFPDisableCutting=0\n[0AB1CDEF]\nCFPDisableCutting=1\n", f);
  fclose(f);
  SetIniFolder(dir);
  SetMatchedDevice("0AB1CDEF", 8, OV_IDENTIFY_PRIORITY);
  ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = s.width;
  ni.InImage.BytesPerLine = s.width;
  ni.InImage.XRes = ni.InImage.YRes = 100;
  long got = -1;
  for (int next = 0; got < 0 && next < s.rows;) {
    const int n = std::min(300, s.rows - next);
    ni.InImage.Line = n;
    char* des = nullptr;
    long get = 0, status = 0;
    ASSERT_EQ(ContFormPaper(reinterpret_cast<char*>(const_cast<uint8_t*>(s.Row(next))), &des, &ni, &get, &status, 0,
                            11.3f, 22, 0, 0),
              0);
    if (get) got = ni.OutImage.ImageHeight;
    FreeMemory(des);
    next += n;
  }
  // The height measured with cutting disabled proves that the 1 of the scanner's section won over
  // the 0 of the general one.
  EXPECT_EQ(got, uncut);
  ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
  // Device and folder are process-wide settings and are cleared here, since the file is about to
  // be deleted.
  SetMatchedDevice(nullptr, 0, 0);
  SetIniFolder("");
  remove(ini.c_str());
  rmdir(dir);
}

// Covers refusals by argument, then by state, then by format. Paper plus overlaps may reach 16
// inches: 15 + 0.6 + 0.5 = 16.1 is refused and 14 + 1 + 1 passes. 14 with 1.5 and 1 passes too, as
// an overlap counts for at most 1 inch. Holes are accepted from 5 to 49.
TEST(CfpEntry, Checks) {
  cfpReset(0, nullptr);
  std::vector<uint8_t> rows(400 * 10, 200);
  char* dst = nullptr;
  struct Row {
    float paper, oT, oB;
    long holes;
    long status;
  } cases[] = {{15, 0.6f, 0.5f, 5, -1007}, {14, 1, 1, 5, 0},      {14, 1.5f, 1, 5, 0}, {11, 0, 0, 50, -1007},
               {11, 0, 0, 4, -1007},        {11, 0, 0, 49, 0},     {0, 0, 0, 5, -1007}, {NAN, 0, 0, 5, -1007},
               {11, INFINITY, 0, 5, -1007}, {11, 0, NAN, 5, -1007}, {-1, 0, 0, 5, -1007}};
  for (const Row& r : cases) {
    // Each case starts from an unset side; otherwise the state check at the end of the loop could
    // see what the previous case left.
    cfpReset(0, nullptr);
    const EntryCall c = Entry(0, 0, rows.data(), &dst, 8, 0, 0, 400, 10, 400, 300, r.paper, r.holes, r.oT, r.oB);
    EXPECT_EQ(c.status, r.status) << r.paper << " " << r.oT << " " << r.oB << " " << r.holes;
    EXPECT_EQ(c.msg, r.status ? -4003 : 0);
    EXPECT_EQ(c.get, 0);
    EXPECT_EQ(dst, nullptr);
    /* the entry's refusals leave the side untouched; accepted calls set it up */
    EXPECT_EQ(cfpSideState(0)->nImageStatus, r.status ? 0 : 1);
  }
  /* 15 inches without overlaps: the entry passes it, the core refuses it and resets the side */
  cfpReset(0, nullptr);
  ASSERT_EQ(Entry(0, 0, rows.data(), &dst, 8, 0, 0, 400, 10, 400, 300, 11, 5, 0, 0).msg, 0);
  ASSERT_EQ(cfpSideState(0)->nImageStatus, 1);
  const EntryCall c = Entry(0, 0, rows.data(), &dst, 8, 0, 0, 400, 10, 400, 300, 15, 5, 0, 0);
  EXPECT_EQ(c.msg, -4003);
  EXPECT_EQ(c.status, -1007);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
  /* a strip of another width on a set-up side fails and resets it */
  ASSERT_EQ(Entry(0, 0, rows.data(), &dst, 8, 0, 0, 400, 10, 400, 300, 11, 5, 0, 0).msg, 0);
  // The row distance stays 400 and only the width changes, so the refusal comes from the mismatch
  // with the side's width.
  const EntryCall d = Entry(0, 0, rows.data(), &dst, 8, 0, 0, 380, 10, 400, 300, 11, 5, 0, 0);
  EXPECT_EQ(d.msg, -4003);
  EXPECT_EQ(d.status, -1007);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
  /* formats */
  EXPECT_EQ(Entry(0, 0, rows.data(), &dst, 16, 0, 0, 200, 10, 400, 300, 11, 5, 0, 0).status, -1014);
  // The next two use 24 bits with source order 0, then with destination order 6; neither is a
  // valid colour order, and both get the same status as the unsupported 16 bits.
  EXPECT_EQ(Entry(0, 0, rows.data(), &dst, 24, 0, 1, 100, 10, 400, 300, 11, 5, 0, 0).status, -1014);
  EXPECT_EQ(Entry(0, 0, rows.data(), &dst, 24, 1, 6, 100, 10, 400, 300, 11, 5, 0, 0).status, -1014);
  // 401 pixels of 8 bits do not fit a row of 400 bytes.
  EXPECT_EQ(Entry(0, 0, rows.data(), &dst, 8, 0, 0, 401, 10, 400, 300, 11, 5, 0, 0).status, -1007);
  EXPECT_EQ(Entry(2, 0, rows.data(), &dst, 8, 0, 0, 400, 10, 400, 300, 11, 5, 0, 0).status, -1013);
  EXPECT_EQ(Entry(0, 0, rows.data(), nullptr, 8, 0, 0, 400, 10, 400, 300, 11, 5, 0, 0).status, -1013);
  // All result pointers, the status included, are null: the call must refuse through its return
  // value without writing to any of them.
  EXPECT_EQ(cfpContFormPaper(0, 0, 0, 0, nullptr, &dst, 8, 0, 0, 400, 0, 400, 300, 300, nullptr, nullptr, nullptr,
                             nullptr, 11, 5, 0, 0, nullptr),
            -4003);
  /* overlap 1.5 is taken as 1 by the core */
  CFPInfo info{};
  // Lengths are in rows here: at 300 dpi 3300 is 11 inches and 450 is 1.5 inches. The core writes
  // the limited overlaps back into info, 450 becoming 300 and -3 becoming 0.
  info.nPaperLength = 3300;
  info.nHolesNum = 11;
  info.nOverlappedT = 450;
  info.nOverlappedB = -3;
  int get = 0, w = 0, h = 0, ws = 0;
  char* des = nullptr;
  ASSERT_EQ(OVCFPContFormPaper(&info, rows.data(), 8, 1, 0, 400, 10, 400, 300, 300, 0, &get, &des, &w, &h, &ws, 0),
            1);
  EXPECT_EQ(info.nOverlappedT, 300);
  EXPECT_EQ(info.nOverlappedB, 0);
  cfpReset(0, nullptr);
}

/* Paper from the first row: pages are looked for once 3300 + 900 rows are stored. */
TEST(CfpEntry, FirstCallsAndWaiting) {
  cfpReset(1, nullptr);
  const int w = 400;
  std::vector<uint8_t> rows(static_cast<size_t>(w) * 100, 220);
  char* dst = nullptr;
  EntryCall c = Entry(1, 0, rows.data(), &dst, 8, 0, 0, w, 100, w, 300, 11, 5, 0, 0);
  EXPECT_EQ(c.msg, 0);
  EXPECT_EQ(c.get, 0);
  EXPECT_EQ(cfpSideState(1)->nLines, 100);
  EXPECT_EQ(cfpSideState(1)->nTopFound, 0);
  // Each call adds 100 rows, so call 42 is the first to reach 4200 stored rows, and every call
  // before it must return no page.
  for (int call = 2; call <= 42; ++call) {
    c = Entry(1, 0, rows.data(), &dst, 8, 0, 0, w, 100, w, 300, 11, 5, 0, 0);
    ASSERT_EQ(c.msg, 0);
    if (call < 42) {
      ASSERT_EQ(c.get, 0) << call;
      ASSERT_EQ(dst, nullptr);
    }
  }
  EXPECT_EQ(c.get, 1);
  ASSERT_NE(dst, nullptr);
  // Without cropping the page keeps the full strip width, and at 8 bits its rows are packed.
  EXPECT_EQ(c.w, w);
  EXPECT_EQ(c.bpl, w);
  FreeMemory(dst);
  dst = nullptr;
  /* finished calls: one more page while Y(1) rows or more remain, then none, which resets */
  int pages = 0;
  // Repeats the finished call until it yields no page; that last call is the one that resets the
  // side checked below.
  for (int guard = 0; guard < 10; ++guard) {
    c = Entry(1, 1, nullptr, &dst, 8, 0, 0, w, 0, w, 300, 11, 5, 0, 0);
    ASSERT_EQ(c.msg, 0);
    if (!c.get) break;
    ++pages;
    FreeMemory(dst);
    dst = nullptr;
  }
  EXPECT_GE(pages, 0);
  EXPECT_EQ(cfpSideState(1)->nImageStatus, 0);
  EXPECT_EQ(dst, nullptr);
}

// Source order 1 with destination order 3 must swap the first and third byte of each pixel. At 100
// dpi a page needs 1100 + 300 rows, so the single strip of 1500 yields one at once.
TEST(CfpEntry, ColourOrderRgbToBgr) {
  cfpReset(0, nullptr);
  const int w = 400, n = 1500;
  std::vector<uint8_t> rows(static_cast<size_t>(w) * 3 * n);
  for (size_t i = 0; i < rows.size(); i += 3) {
    // The channels keep to separate ranges, 150 to 156, 120 to 130 and 90 to 102, so any swap
    // shows at every pixel.
    rows[i] = static_cast<uint8_t>(150 + i % 7);
    rows[i + 1] = static_cast<uint8_t>(120 + i % 11);
    rows[i + 2] = static_cast<uint8_t>(90 + i % 13);
  }
  char* dst = nullptr;
  EntryCall c = Entry(0, 0, rows.data(), &dst, 24, 1, 3, w, n, w * 3, 100, 11, 5, 0, 0);
  ASSERT_EQ(c.msg, 0);
  ASSERT_EQ(c.get, 1);
  ASSERT_EQ(c.bpl, w * 3);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(dst);
  for (long y = 0; y < c.h; ++y)
    for (int x = 0; x < w; ++x) {
      // Paper fills the strip from its first row, so page row y is compared with stream row y
      // without an offset.
      const uint8_t* s = &rows[(static_cast<size_t>(y) * w + x) * 3];
      const uint8_t* d = p + y * c.bpl + x * 3;
      ASSERT_EQ(d[0], s[2]);
      ASSERT_EQ(d[1], s[1]);
      ASSERT_EQ(d[2], s[0]);
    }
  FreeMemory(dst);
  cfpReset(0, nullptr);
}

TEST(CfpEntry, DisableCuttingCutsAtTheWindowMiddle) {
  const Stream s = MakeStream(100, 1, 11, 2, false, 9);
  cfpReset(0, nullptr);
  char* dst = nullptr;
  EntryCall c;
  int next = 0;
  while (!c.get && next < s.rows) {
    const int n = std::min(300, s.rows - next);
    // The trailing 1 is disable; crop stays at its default of 0.
    c = Entry(0, 0, s.Row(next), &dst, 8, 0, 0, s.width, n, s.width, 100, 11, 5, 0, 0, 1);
    ASSERT_EQ(c.msg, 0);
    next += n;
  }
  ASSERT_EQ(c.get, 1);
  /* window L -+ G from the first row: its middle is the paper length */
  EXPECT_EQ(c.h, 1100);
  FreeMemory(dst);
  cfpReset(0, nullptr);
}

/* A 14-inch sheet with 1-inch overlaps and a hole position near 1.2 paper
 * lengths, into a caller's buffer of 16 inches and 32 rows: never written
 * past, and the sheet's rest starts the next page. */
TEST(CfpEntry, CallersBufferIsNeverOverrun) {
  const int res = 100;
  // Sheets are 14 * 1.2 = 16.8 inches long and the pitch is 0.6, so the 28 holes given to the call
  // fill exactly one sheet. At 100 dpi that is 1680 rows before overlaps, more than the 1632 the
  // buffer holds.
  const Stream s = MakeStream(res, 1, 14 * 1.2, 2, true, 4, 0.6, 0.2);
  cfpReset(0, nullptr);
  const size_t cap = static_cast<size_t>(s.width) * (16 * res + 32);
  // The 64 bytes behind the usable part hold a fixed pattern, and any change to them reveals a
  // write past the end.
  std::vector<char> buf(cap + 64, 0x5C);
  int next = 0, pages = 0;
  bool finished = false;
  for (int guard = 0; guard < 200; ++guard) {
    // Set again before every call: a destination that is not null asks for the page in the
    // caller's own buffer.
    char* dst = buf.data();
    const int n = finished ? 0 : std::min(500, s.rows - next);
    EntryCall c = Entry(0, finished, n ? s.Row(next) : nullptr, &dst, 8, 0, 0, s.width, n, s.width, res, 14, 28,
                        1, 1);
    ASSERT_EQ(c.msg, 0) << c.status;
    next += n;
    // Takes effect with the next call, so the strip that uses up the stream is still passed as an
    // ordinary one.
    if (next >= s.rows) finished = true;
    if (c.get) {
      ++pages;
      EXPECT_LE(c.h * c.bpl, static_cast<long>(cap));
      if (pages == 1) {
        EXPECT_EQ(c.h, 16 * res + 32);  /* the first sheet reaches the capacity */
      }
    } else if (finished && n == 0) {
      // Requiring n == 0 keeps the pass that fed the last strip from ending the loop, since
      // finished was set during that same pass.
      break;
    }
    for (size_t i = cap; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5C);
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
}

// With ScanType 2 the parity of CurPages chooses the side: 4 sets up side 1 and 3 sets up side 0.
// Each step checks through nImageStatus that the right side changed.
TEST(CfpExport, SideChoiceAndResets) {
  ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
  const int w = 400;
  std::vector<uint8_t> rows(static_cast<size_t>(w) * 50, 220);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.CurPages = 4;
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = w;
  ni.InImage.Line = 50;
  ni.InImage.BytesPerLine = w;
  ni.InImage.XRes = ni.InImage.YRes = 300;
  char* des = nullptr;
  // Preset to 7 so that the zero checked after the first call must have been written by it.
  long get = 7, status = 7;
  EXPECT_EQ(ContFormPaper(reinterpret_cast<char*>(rows.data()), &des, &ni, &get, &status, 0, 11, 5, 0, 0), 0);
  EXPECT_EQ(get, 0);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
  EXPECT_EQ(cfpSideState(1)->nImageStatus, 1);
  ni.InImage.CurPages = 3;
  EXPECT_EQ(ContFormPaper(reinterpret_cast<char*>(rows.data()), &des, &ni, &get, &status, 0, 11, 5, 0, 0), 0);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 1);
  /* neither source nor destination: only the chosen side */
  EXPECT_EQ(ContFormPaper(nullptr, nullptr, &ni, &get, &status, 0, 11, 5, 0, 0), 0);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
  EXPECT_EQ(cfpSideState(1)->nImageStatus, 1);
  ni.InImage.ScanType = 3;
  EXPECT_EQ(ContFormPaper(reinterpret_cast<char*>(rows.data()), &des, &ni, &get, &status, 0, 11, 5, 0, 0), 0);
  // CurPages is still 3, and this single-sided call must leave side 0 set up.
  ni.InImage.ScanType = 1;
  EXPECT_EQ(ContFormPaper(reinterpret_cast<char*>(rows.data()), &des, &ni, &get, &status, 0, 11, 5, 0, 0), 0);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 1);
  /* no record: both */
  EXPECT_EQ(ContFormPaper(nullptr, nullptr, nullptr, nullptr, &status, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(cfpSideState(0)->nImageStatus, 0);
  EXPECT_EQ(cfpSideState(1)->nImageStatus, 0);
  /* mode and bits disagree; JPEG input */
  ni.InImage.BitsPerPixel = 24;
  EXPECT_EQ(ContFormPaper(reinterpret_cast<char*>(rows.data()), &des, &ni, &get, &status, 0, 11, 5, 0, 0), -4003);
  EXPECT_EQ(status, -1008);
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.ScanMode = OV_MODE_GRAY | JPEGACCESS;
  EXPECT_EQ(ContFormPaper(reinterpret_cast<char*>(rows.data()), &des, &ni, &get, &status, 0, 11, 5, 0, 0), -4002);
  EXPECT_EQ(status, -1007);
}

/* Padded rows (BytesPerLine beyond the packed length) are read at their distance. */
TEST(CfpExport, PaddedRows) {
  ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
  const Stream s = MakeStream(100, 1, 11, 1, false, 3);
  const int pad = 40, dist = s.width + pad;
  std::vector<uint8_t> padded(static_cast<size_t>(dist) * s.rows, 0);
  for (int y = 0; y < s.rows; ++y) memcpy(&padded[static_cast<size_t>(y) * dist], s.Row(y), s.width);
  NIDATA ni = Record(s, 0, OV_MODE_GRAY, 0, false);
  // Record fills in the packed length, so the real distance has to replace it. If the packed
  // length were used, each row would start 40 pixels too early, and the error would grow with
  // every row.
  ni.InImage.BytesPerLine = dist;
  // Only holds the pages and the parameters for CheckPages; the loop below feeds the padded copy
  // itself.
  Feed f{&s, 0, OV_MODE_GRAY, 0, false, 5, 0, 0, 0, false, {}};
  int next = 0;
  for (int guard = 0; guard < 100; ++guard) {
    const bool finished = next >= s.rows;
    const int n = finished ? 0 : std::min(333, s.rows - next);
    ni.InImage.Line = n;
    char* des = nullptr;
    long get = 0, status = 0;
    ASSERT_EQ(ContFormPaper(n ? reinterpret_cast<char*>(&padded[static_cast<size_t>(next) * dist]) : nullptr, &des,
                            &ni, &get, &status, finished, 11, 5, 0, 0),
              0);
    next += n;
    if (get) {
      Page p;
      p.width = ni.OutImage.ImageWidth;
      p.height = ni.OutImage.ImageHeight;
      p.bytesPerLine = p.width;
      p.data.assign(des, des + static_cast<size_t>(p.width) * p.height);
      f.pages.push_back(p);
      FreeMemory(des);
    } else if (finished) {
      break;
    }
  }
  CheckPages(f);
}

/* A 1-bit strip starting 3 pixels into its rows, in a buffer that ends with
 * the last row's last pixel right before a page the process may not read:
 * the window starts at the next whole byte, and its last row is not read
 * past the page. The answer is that of the same strip in a roomy buffer. */
TEST(CfpExport, OneBitWindowStopsAtThePagesLastByte) {
  const int width = 45, x = 3, rows = 40; /* (3 + 45) / 8 = 6 bytes of the last row */
  std::mt19937 rng(5);
  std::vector<uint8_t> page(8 * rows);
  for (auto& b : page) b = static_cast<uint8_t>(rng());
  // At a distance of 8 the extent is 39 * 8 + 6 = 318 bytes, at 6 it is 39 * 6 + 6 = 240; both fit
  // the 320 random bytes.
  for (uint32_t dist : {8u, 6u}) { /* padded rows, and rows of the window's own length */
    const uint64_t extent = (rows - 1ull) * dist + (x + width + 7) / 8;
    const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // Rounds the extent up to whole memory pages, as protection works on whole pages; one further
    // page is mapped behind them.
    const uint64_t span = (extent + pageSize - 1) / pageSize * pageSize;
    void* map = mmap(nullptr, span + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* guard = static_cast<uint8_t*>(map) + span;
    // From here on any access to the last page faults, so a single byte read too far stops the
    // test at once.
    ASSERT_EQ(mprotect(guard, pageSize, PROT_NONE), 0);
    // Placed so that the last byte of the strip is the one directly before the protected page.
    uint8_t* tight = guard - extent;
    memcpy(tight, page.data(), extent);
    long msg[2], status[2], get[2];
    // Index 0 is the tight copy and index 1 the roomy vector. Only agreement between the two is
    // asked for, so the test does not depend on which result a 1-bit strip gets.
    for (int roomy = 0; roomy < 2; ++roomy) {
      // Both sides are reset before each run, so the second call does not meet a side set up by
      // the first.
      ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
      NIDATA ni;
      memset(&ni, 0, sizeof ni);
      ni.InImage.ScanType = 1;
      ni.InImage.ScanMode = OV_MODE_BW;
      ni.InImage.BitsPerPixel = 1;
      ni.InImage.x = x;
      ni.InImage.Pixel = width;
      ni.InImage.Line = rows;
      ni.InImage.XRes = ni.InImage.YRes = 100;
      ni.InImage.BytesPerLine = dist;
      char* des = nullptr;
      get[roomy] = 0;
      msg[roomy] = ContFormPaper(reinterpret_cast<char*>(roomy ? page.data() : tight), &des, &ni, &get[roomy],
                                 &status[roomy], 0, 11, 0, 0, 0);
      FreeMemory(des);
    }
    EXPECT_EQ(msg[0], msg[1]) << dist;
    EXPECT_EQ(status[0], status[1]) << dist;
    EXPECT_EQ(get[0], get[1]) << dist;
    munmap(map, span + pageSize);
  }
  ContFormPaper(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
}

}  // namespace

namespace {

/* Whether a side holds rows: 0 until a call sets the side up, 1 after, 0
 * again once it is reset; the other side is not touched; a side beyond 1
 * is refused and answers 0. */
TEST(CfpEntry, CheckImageTellsASetUpSide) {
  cfpReset(0, nullptr);
  cfpReset(1, nullptr);
  EXPECT_EQ(cfpCheckImage(0), 0);
  EXPECT_EQ(OVCFPCheckImage(0), 0);
  std::vector<uint8_t> rows(400 * 10, 200);
  char* dst = nullptr;
  // Ten rows are too few for a page but enough to set the side up, which is all that the check
  // reports.
  ASSERT_EQ(Entry(0, 0, rows.data(), &dst, 8, 0, 0, 400, 10, 400, 300, 11, 5, 0, 0).msg, 0);
  EXPECT_EQ(cfpCheckImage(0), 1);
  // Both functions must agree, on a side that is set up as well as on one out of range.
  EXPECT_EQ(OVCFPCheckImage(0), 1);
  EXPECT_EQ(cfpCheckImage(1), 0);
  EXPECT_EQ(cfpCheckImage(2), 0);
  EXPECT_EQ(OVCFPCheckImage(2), 0);
  EXPECT_EQ(cfpCheckImage(-1), 0);
  cfpReset(0, nullptr);
  EXPECT_EQ(cfpCheckImage(0), 0);
}

}  // namespace
