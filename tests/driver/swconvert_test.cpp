// Software scaling and bitonal conversion against an independent Python
// reference (tests/driver/swconvert_ref.py) and the documented fixed cases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/swconvert.h"
#include "support/run_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each instance owns one fresh directory under /tmp and deletes it with its contents when it goes
// out of scope, so files named through File() live only as long as the object.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template must be a writable array;
    // path_ then keeps its own copy of the result.
    char tmpl[] = "/tmp/swconvert_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/* Runs the reference on `input` and returns what it wrote. */
Bytes Reference(const std::string& cmd, const Bytes& input, const std::vector<long long>& args) {
  // Locals are destroyed in reverse order, so the output stream closes and the returned bytes are
  // complete before the directory is removed.
  TempDir dir;
  std::string in = dir.File("in"), out = dir.File("out");
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the input before Python opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
  std::string line = std::string("/usr/bin/python3 ") + OvRunPath("SWCONVERT_REF") + " " + cmd + " " + in + " " + out;
  for (long long a : args) line += " " + std::to_string(a);
  // A function that returns a value cannot use ASSERT, so a failed run is recorded here and
  // reading goes on; a missing output file then gives an empty result.
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::ifstream f(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

/* A deterministic page: noise over a gradient with a few hard edges. */
Bytes Page(uint32_t pixels, uint32_t lines, uint32_t channels, uint32_t seed) {
  Bytes b(static_cast<size_t>(pixels) * lines * channels);
  uint32_t s = seed;
  for (uint32_t y = 0; y < lines; y++)
    for (uint32_t x = 0; x < pixels; x++)
      for (uint32_t c = 0; c < channels; c++) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same page on each run.
        // The noise is taken from the upper 16 bits, which vary better than the low ones in this
        // kind of generator.
        s = s * 1103515245u + 12345u;
        // Ramp plus noise from -30 to 30: with 64 pixels, x = 32 gives 8160 / 64 = 127, so v lies
        // between 97 and 157.
        int v = static_cast<int>((x * 255) / (pixels ? pixels : 1)) + static_cast<int>((s >> 16) % 61) - 30;
        // Blocks 7 pixels wide and 5 lines high; those whose indexes add up to a multiple of 4 are
        // flat, forming diagonal bands. Gray pages have only channel 0, so their blocks are 10,
        // while colour pages also get 250 in channel 1.
        if ((x / 7 + y / 5) % 4 == 0) v = (c == 1) ? 250 : 10;  // edges
        // Near the sides v can leave the byte range, and without the clamp -30 would wrap to 226.
        b[(static_cast<size_t>(y) * pixels + x) * channels + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
  return b;
}

// p holds raw pointers into source and target. Moving a Request keeps them valid, but resizing or
// reassigning a vector may not, so p must then be set again.
struct Request {
  SCALE_GRAYTOLINEART_PARAMETER p{};
  Bytes source;  // double buffer
  Bytes target;
};

/* Whole page as the current chunk of a double buffer of `half` bytes. */
Request WholePage(const Bytes& page, uint32_t sp, uint32_t sl, WORD sMode, uint32_t tp, uint32_t tl, WORD tMode,
                  int64_t xr, int64_t yr) {
  Request r;
  r.source.assign(2 * page.size(), 0);
  std::copy(page.begin(), page.end(), r.source.begin() + page.size());
  // Target bytes per line: modes 0, 3 and 4 pack 8 pixels into a byte, mode 2 takes 3 bytes a
  // pixel and the rest take one. So 96 pixels need 12 bytes in mode 0, and 30 pixels need 90 in
  // mode 2.
  uint32_t tbpl = (tMode == 0 || tMode == 3 || tMode == 4) ? tp / 8 : (tMode == 2 ? 3 * tp : tp);
  // The 0xEE fill is a marker that lets tests see which target bytes were never written.
  r.target.assign(static_cast<size_t>(tbpl) * tl, 0xEE);
  // The initialisers are positional, and the last two are the y rate and then the x rate, the
  // reverse of this function's parameters.
  r.p = {sp, sl, sMode, r.source.data(), static_cast<DWORD>(page.size()), static_cast<DWORD>(page.size()), 0,
         tp, tl, tMode, r.target.data(), static_cast<DWORD>(r.target.size()), 0, 0, yr, xr};
  return r;
}

// Sends both halves of the source and the scalar fields in the order the script takes them, x rate
// first. gHalftoneIndex is read at this moment, so it must be set before the call.
Bytes RefScale(const Request& r) {
  const auto& p = r.p;
  Bytes out = Reference("scale", r.source,
                        {p.S_dwPixelNum, p.S_dwLineNum, p.S_wImageMode, p.S_dwBufferSize, p.S_dwBufferBytes,
                         p.S_iBaseLine, p.T_dwPixelNum, p.T_dwLineNum, p.T_wImageMode, p.T_dwBufferSize,
                         p.T_dwBufferBytes, p.T_iBaseLine, p.lXRate, p.lYRate, gHalftoneIndex});
  return out;
}

/* Splits the reference's "transferred needMore\n" header from its bytes. */
void SplitRef(const Bytes& out, DWORD* n, bool* more, Bytes* body) {
  // Only the first newline ends the header, since the binary body may hold the same byte value.
  auto nl = std::find(out.begin(), out.end(), '\n');
  std::string head(out.begin(), nl);
  int m = 0;
  unsigned long long t = 0;
  sscanf(head.c_str(), "%llu %d", &t, &m);
  *n = static_cast<DWORD>(t);
  *more = m != 0;
  body->assign(nl + 1, out.end());
}

// The converters keep error rows and a pattern index between calls. TearDown also runs after a
// failed ASSERT, so the calls with null buffers and the index reset stop one test from affecting
// the next.
class SwConvert : public testing::Test {
 protected:
  void TearDown() override {
    GrayToHalftone(nullptr, 0, 0, 0, 0);
    GrayToErrDiffusion(nullptr, 0, 0, 0, 0);
    gHalftoneIndex = 0;
  }
};

}  // namespace

TEST_F(SwConvert, LineArtThresholdAndPacking) {
  Bytes gray = {127, 128, 0, 255, 200, 100, 128, 127, /* partial group: */ 0, 0, 0};
  Bytes bits(2, 0xAA);
  GrayToBW(gray.data(), bits.data(), static_cast<DWORD>(gray.size()), 0);
  EXPECT_EQ(bits[0], 0xA5);  // 127 black, 128 white; bits 1 0 1 0 0 1 0 1
  EXPECT_EQ(bits[1], 0xAA);  // the final 3 pixels are not stored
  Bytes page = Page(64, 9, 1, 7);
  // 64 x 9 is 576 pixels, all in whole groups of 8, so 72 bytes cover the complete page.
  Bytes mine(page.size() / 8);
  GrayToBW(page.data(), mine.data(), static_cast<DWORD>(page.size()), 0);
  EXPECT_EQ(mine, Reference("bw", page, {}));
}

TEST_F(SwConvert, HalftoneFixedCasesAndEveryPattern) {
  Bytes line(8, 100);
  gHalftoneIndex = 0;
  ASSERT_TRUE(GrayToHalftone(line.data(), 1, 0, 8, 1));
  // The conversion packs its result over the start of its input, leftmost pixel in the top bit, so
  // 0x80 is pixel 0 and 0x04 is pixel 5.
  EXPECT_TRUE(line[0] & 0x80);   // threshold 127: black
  EXPECT_FALSE(line[0] & 0x04);  // pixel 5, threshold 46: white
  for (DWORD pattern = 0; pattern < 16; pattern++) {
    SCOPED_TRACE(pattern);
    gHalftoneIndex = pattern;
    Bytes page = Page(48, 11, 1, pattern + 1);
    Bytes expect = Reference("halftone", page, {pattern, 3, 48, 11});
    ASSERT_TRUE(GrayToHalftone(page.data(), 6, 3, 48, 11));
    // 48 pixels pack into 6 bytes, and 11 lines of them make 66.
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 66), expect);
  }
  // Patterns 8 to 12 repeat 3, 4, 5, 6 and 0.
  EXPECT_EQ(memcmp(gHalftoneTbl[8], gHalftoneTbl[3], 64), 0);
  EXPECT_EQ(memcmp(gHalftoneTbl[12], gHalftoneTbl[0], 64), 0);
}

TEST_F(SwConvert, ErrorDiffusionFlatGrayAlternatesStartingWhite) {
  Bytes page(64 * 2, 128);
  ASSERT_TRUE(GrayToErrDiffusion(page.data(), 8, 0, 64, 2));
  // At 8 bytes a line, indexes 0 to 7 are the first line only. A set bit is black, so 0x55 reads
  // white, black from the left.
  for (int i = 0; i < 8; i++) EXPECT_EQ(page[i], 0x55) << i;  // white, black, white, ...
}

TEST_F(SwConvert, ErrorDiffusionCarriesNoErrorAcrossAnEdge) {
  // 0 | 255 edge: activity above 70 at the edge pixels, so they are decided on
  // their own values even though errors were pending.
  Bytes page(16 * 2);
  // Each line is eight pixels of 90 followed by eight of 255, a step of 165 between pixels 7 and
  // 8.
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 16; x++) page[y * 16 + x] = x < 8 ? 90 : 255;
  Bytes expect = Reference("ed", page, {0, 16, 2});
  ASSERT_TRUE(GrayToErrDiffusion(page.data(), 2, 0, 16, 2));
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 4), expect);
  EXPECT_FALSE(page[1] & 0x80);  // pixel 8 (255) is white whatever error came before
}

TEST_F(SwConvert, ErrorDiffusionMatchesReferenceAcrossChunks) {
  Bytes page = Page(40, 21, 1, 3);
  // One call over the page.
  Bytes whole = page;
  // Works on a copy, because conversion happens in place and the gray page is needed again for the
  // chunked run.
  ASSERT_TRUE(GrayToErrDiffusion(whole.data(), 5, 4, 40, 21));
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 105), Reference("ed", page, {4, 40, 21}));
  GrayToErrDiffusion(nullptr, 0, 0, 0, 0);
  // Three calls whose error rows carry over; a freeing call starts afresh.
  Bytes out;
  uint32_t done = 0;
  // The chunks add up to 21 lines, and their start lines are 4, 12 and 17, each following directly
  // on the one before.
  for (uint32_t n : {8u, 5u, 8u}) {
    Bytes chunk(page.begin() + done * 40, page.begin() + (done + n) * 40);
    ASSERT_TRUE(GrayToErrDiffusion(chunk.data(), 5, 4 + done, 40, n));
    out.insert(out.end(), chunk.begin(), chunk.begin() + 5 * n);
    done += n;
  }
  // The reference gets the same 8, 5, 8 split. The whole-page result would not do, since the last
  // line of a block is decided without the line below it.
  EXPECT_EQ(out, Reference("ed", page, {4, 40, 21, 8, 5, 8}));
}

TEST_F(SwConvert, TwiceAsWideInterpolatesBetweenNeighbours) {
  Bytes page = Page(16, 4, 1, 5);
  Request r = WholePage(page, 16, 4, 1, 32, 4, 1, 128, 256);
  // err starts non-zero so that the check below proves a successful call clears it.
  DWORD n = 0, err = 9;
  bool more = true;
  ASSERT_TRUE(ScaleGrayToLineartCopy(&r.p, &n, &more, &err));
  EXPECT_EQ(err, 0u);
  // Line 3 is the last usable line only with a line below it: 3 of 4 lines.
  EXPECT_EQ(n, 3u * 32);
  EXPECT_TRUE(more);
  // x stops at 14 because source pixel 15 has no right-hand neighbour to average with.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 15; x++) {
      EXPECT_EQ(r.target[y * 32 + 2 * x], page[y * 16 + x]);
      // The sum is computed as int, so it cannot overflow a byte, and the half is dropped: 10 and
      // 13 give 11.
      EXPECT_EQ(r.target[y * 32 + 2 * x + 1], (page[y * 16 + x] + page[y * 16 + x + 1]) / 2);
    }
}

// Rates are source steps per target pixel in 1/256 units: 64 to 48 pixels is 64 / 48 * 256 = 341,
// doubling is 128 and equal size is 256.
struct ScaleCase {
  const char* name;
  uint32_t sp, sl;
  WORD sMode;
  uint32_t tp, tl;
  WORD tMode;
  int64_t xr, yr;
  DWORD pattern;
};

TEST_F(SwConvert, ScalingMatchesReference) {
  const ScaleCase cases[] = {
      {"gray down 3/4", 64, 40, 1, 48, 30, 1, 341, 341, 0},
      {"gray up 2x", 24, 12, 1, 48, 24, 1, 128, 128, 0},
      {"600x300 window of a 600x600 request", 40, 20, 1, 40, 40, 1, 256, 128, 0},
      {"colour 1.5x", 20, 10, 2, 30, 15, 2, 170, 170, 0},
      {"colour down", 30, 30, 2, 10, 10, 2, 768, 768, 0},
      {"line art from gray", 64, 32, 1, 96, 48, 0, 170, 170, 0},
      {"halftone pattern 13", 64, 32, 1, 64, 64, 3, 256, 128, 13},
      {"error diffusion", 48, 30, 1, 64, 40, 4, 192, 192, 0},
      {"same size copy", 32, 10, 1, 32, 10, 1, 256, 256, 0},
      {"same size line art", 32, 10, 1, 32, 10, 0, 256, 256, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before RefScale, which passes the index on, so both sides use the same pattern.
    gHalftoneIndex = c.pattern;
    Bytes page = Page(c.sp, c.sl, c.sMode == 2 ? 3 : 1, 11);
    Request r = WholePage(page, c.sp, c.sl, c.sMode, c.tp, c.tl, c.tMode, c.xr, c.yr);
    DWORD refN;
    bool refMore;
    Bytes refBody;
    SplitRef(RefScale(r), &refN, &refMore, &refBody);
    DWORD n = 0, err = 0;
    bool more = false;
    ASSERT_TRUE(ScaleGrayToLineartCopy(&r.p, &n, &more, &err));
    EXPECT_EQ(n, refN);
    EXPECT_EQ(more, refMore);
    // Keeps a case from passing merely because both sides delivered nothing.
    EXPECT_GT(n, 0u);
    EXPECT_EQ(Bytes(r.target.begin(), r.target.begin() + n), refBody);
    // Bytes past the reported count must still hold the marker, so n also bounds what was written.
    EXPECT_TRUE(std::all_of(r.target.begin() + n, r.target.end(), [](uint8_t b) { return b == 0xEE; }));
    // TearDown runs only after the whole loop, so error rows are dropped here before the next
    // case.
    GrayToErrDiffusion(nullptr, 0, 0, 0, 0);
  }
}

// The request announces 10 lines, the chunk holds 2 and the target has room for 3, so the source
// is the limit: 2 x 16 = 32 bytes. Unlike interpolation, a plain copy needs no line below, so the
// last line is delivered too.
TEST_F(SwConvert, SameSizeCopyStopsAtTheEndOfTheChunk) {
  Bytes page = Page(16, 2, 1, 9);  // the chunk holds source for 2 lines
  Request r = WholePage(page, 16, 10, 1, 16, 10, 1, 256, 256);
  // assign may move the storage, so the pointer and size in p are set again.
  r.target.assign(3 * 16, 0);  // room for 3 target lines
  r.p.T_pbyBuffer = r.target.data();
  r.p.T_dwBufferSize = 48;
  DWORD n = 0, err = 0;
  bool more = false;
  ASSERT_TRUE(ScaleGrayToLineartCopy(&r.p, &n, &more, &err));
  EXPECT_EQ(n, 32u);
  EXPECT_TRUE(more);
  EXPECT_EQ(Bytes(r.target.begin(), r.target.begin() + 32), page);
}

TEST_F(SwConvert, ChunkedPageEqualsOneCall) {
  // A page fed in chunks of 6 lines through the double buffer, the way the scan
  // job does, gives the same target as one call over the whole page. (Error
  // diffusion decides the last line of each block without a line below it, so
  // its blocks are checked against the reference chunk by chunk instead.)
  const uint32_t sp = 30, sl = 27, tp = 48, tl = 40;
  const int64_t xr = 170, yr = 172;
  for (WORD tMode : {WORD{1}, WORD{0}}) {
    SCOPED_TRACE(tMode);
    Bytes page = Page(sp, sl, 1, 21);
    Request one = WholePage(page, sp, sl, 1, tp, tl, tMode, xr, yr);
    DWORD n1 = 0, err = 0;
    bool more = false;
    ASSERT_TRUE(ScaleGrayToLineartCopy(&one.p, &n1, &more, &err));
    GrayToErrDiffusion(nullptr, 0, 0, 0, 0);

    const uint32_t chunkLines = 6, half = chunkLines * sp;
    Bytes dbl(2 * half, 0x77);
    uint32_t tbpl = tMode == 0 ? tp / 8 : tp;
    Bytes target(static_cast<size_t>(tbpl) * tl, 0xEE);
    uint32_t fed = 0, delivered = 0;
    int32_t base = 0;
    // Moves the current chunk down to become the preceding one, then loads the next; the reverse
    // order would lose lines needed across the boundary. base is the page line at the start of the
    // second half: 0, 6, 12, 18, 24. The last feed brings only 3 lines, 90 bytes, with older bytes
    // after them.
    auto feed = [&] {
      std::copy(dbl.begin() + half, dbl.end(), dbl.begin());
      uint32_t lines = std::min(chunkLines, sl - fed);
      std::copy(page.begin() + fed * sp, page.begin() + (fed + lines) * sp, dbl.begin() + half);
      base = static_cast<int32_t>(fed);
      fed += lines;
      return lines * sp;
    };
    uint32_t bytes = feed();
    for (int guard = 0; guard < 100; guard++) {
      // The target is passed whole each time; delivered tells how many bytes are already filled,
      // and dividing it by the line size gives the next target line.
      SCALE_GRAYTOLINEART_PARAMETER p = {sp, sl, 1, dbl.data(), half, bytes, base, tp, tl, tMode, target.data(),
                                         static_cast<DWORD>(target.size()), delivered,
                                         static_cast<int32_t>(delivered / tbpl), yr, xr};
      DWORD n = 0;
      ASSERT_TRUE(ScaleGrayToLineartCopy(&p, &n, &more, &err));
      delivered += n;
      // Running out of page also ends the loop, because the converter may still ask for a line
      // below the last one.
      if (!more || fed == sl) break;
      bytes = feed();
    }
    EXPECT_EQ(delivered, n1);
    // Compares the full buffers, so the undelivered 0xEE tail must match as well.
    EXPECT_EQ(target, one.target);
  }
}

TEST_F(SwConvert, StaleTailOfAShortChunkIsNeverInterpolated) {
  // The device ended the page after 4 of 10 lines; the rest of the chunk holds
  // old bytes that must not show up in the target.
  Bytes page = Page(16, 4, 1, 4);
  // Fills the whole current chunk with 0xC3, then puts the 4 real lines over its start;
  // S_dwBufferBytes marks only those 64 bytes as valid.
  Request r = WholePage(Bytes(16 * 10, 0xC3), 16, 10, 1, 32, 20, 1, 128, 128);
  std::copy(page.begin(), page.end(), r.source.begin() + 16 * 10);
  r.p.S_dwBufferBytes = 16 * 4;
  DWORD n = 0, err = 0;
  bool more = false;
  ASSERT_TRUE(ScaleGrayToLineartCopy(&r.p, &n, &more, &err));
  EXPECT_TRUE(more);
  EXPECT_EQ(n, 6u * 32);  // target lines 0..5 map to source lines 0..2
  // Works only while no genuine target byte equals 0xC3, so it depends on the page's seed and
  // size.
  for (DWORD i = 0; i < n; i++) ASSERT_NE(r.target[i], 0xC3) << i;
}

TEST_F(SwConvert, BadRequestsAreRefused) {
  Bytes page = Page(16, 4, 3, 1);
  // spoil is a plain function pointer, which the lambdas convert to because they capture nothing.
  struct BadCase {
    const char* name;
    void (*spoil)(SCALE_GRAYTOLINEART_PARAMETER&);
  };
  const BadCase cases[] = {
      {"source mode 3", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.S_wImageMode = 3; }},
      {"target mode 5", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.T_wImageMode = 5; }},
      {"colour source, gray target", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.T_wImageMode = 1; }},
      {"gray source, colour target", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.S_wImageMode = 1; }},
      {"line art of 12 pixels", [](SCALE_GRAYTOLINEART_PARAMETER& p) {
         // Switches the colour request to gray to line art, so the width of 12, not a multiple of
         // 8, is what gets refused.
         p.S_wImageMode = 1;
         p.T_wImageMode = 0;
         p.T_dwPixelNum = 12;
       }},
      {"null source", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.S_pbyBuffer = nullptr; }},
      {"null target", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.T_pbyBuffer = nullptr; }},
      {"chunk bytes beyond the half", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.S_dwBufferBytes = p.S_dwBufferSize + 1; }},
      {"target bytes beyond its size", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.T_dwBufferBytes = p.T_dwBufferSize + 1; }},
      {"negative base line", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.T_iBaseLine = -1; }},
      {"negative rate", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.lYRate = -256; }},
      {"zero pixels", [](SCALE_GRAYTOLINEART_PARAMETER& p) { p.S_dwPixelNum = 0; }},
      {"half smaller than a line", [](SCALE_GRAYTOLINEART_PARAMETER& p) {
         // 47 bytes is one short of a 48-byte colour line. Zero chunk bytes keep the count within
         // the half, and the width of 20 keeps this from being a same-size request.
         p.S_dwBufferSize = 16 * 3 - 1;
         p.S_dwBufferBytes = 0;
         p.T_dwPixelNum = 20;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh colour request of equal sizes, so earlier changes do not pile
    // up.
    Request r = WholePage(page, 16, 4, 2, 16, 4, 2, 256, 256);
    c.spoil(r.p);
    // The starting values differ from the expected ones, so the checks prove that a refusal sets
    // both n and err.
    DWORD n = 5, err = 0;
    bool more = true;
    EXPECT_FALSE(ScaleGrayToLineartCopy(&r.p, &n, &more, &err));
    EXPECT_EQ(err, 123u);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(std::all_of(r.target.begin(), r.target.end(), [](uint8_t b) { return b == 0xEE; }));
  }
  DWORD n, err;
  bool more;
  EXPECT_FALSE(ScaleGrayToLineartCopy(nullptr, &n, &more, &err));
  EXPECT_EQ(err, 123u);
}
