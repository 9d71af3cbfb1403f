// Entries of background processing and colour detection, their pipelines
// and the export's option vectors: the MaxColorCount shortcut and the cap of
// 16 records, a too-small page (exact copy, status -1024), in place against
// out of place, channel sequence 6, the ROI-mask agreement, sizes that do
// not fit refused before any allocation, a failing pipeline leaving no
// output behind, OVBGPAutoThreshold's dark level, and BGPOption/FilterLevel
// to the entry's arguments.
#include <gtest/gtest.h>
#include <omp.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "background/bgpentry.h"
#include "background/bgpoptions.h"
#include "background/bgppipeline.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/bgp_process_pages.h"

namespace {

// The defaults make a call the entry accepts once width, height and line length are filled in, so
// a test changes just the argument it is about. Sizes and modes are long so that a case can pass
// values such as 2^40 unchanged.
struct BgArgs {
  long bits = 24, seq = 1, w = 0, h = 0, bpl = 0, xres = 200, yres = 200, cc = 0, mode = 1, removeAll = 2, pad = 0,
       hatch = 0, perf = 2;
  unsigned char thr = 80;
  long region = 100;
  unsigned char fg = 14, bg = 4, r = 255, g = 255, b = 255;
  // Returns the entry's message code, while the more detailed result goes to *status; the two are
  // checked separately throughout. *dst decides who owns the output: when null, the entry
  // allocates it and the test releases it with FreeMemory, otherwise the entry writes into the
  // caller's buffer and leaves the pointer as it was.
  long Run(const uint8_t* src, char** dst, long* status) const {
    return bgpBackgroundProcess(reinterpret_cast<const char*>(src), dst, bits, seq, w, h, bpl, xres, yres, cc, mode,
                                removeAll, pad, hatch, perf, thr, region, fg, bg, r, g, b, status);
  }
};

// Copies the geometry of a generated page into the arguments. Bits follow from the channel count
// (3 channels give 24, 4 give 32), and both resolutions get the same dpi, so a case that needs
// them to differ has to set one itself.
BgArgs ArgsFor(const BgpProcPage& p) {
  BgArgs a;
  a.bits = 8 * p.channels;
  a.seq = p.seq;
  a.w = p.w, a.h = p.h, a.bpl = p.bpl, a.xres = a.yres = p.dpi;
  return a;
}

// Counterpart of BgArgs for colour detection. The defaults look at the whole page without an ROI
// mask, which is why roi is null and roiBpl is 0. The mask is borrowed: the vector behind roi has
// to outlive each Run, and copying the struct copies the pointer, not the mask.
struct CdArgs {
  long max = 16, bits = 24, seq = 1, w = 0, h = 0, bpl = 0, xres = 200, yres = 200, cc = 0, detectRes = 50, mode = 0,
       fgOnly = 0, perf = 1;
  unsigned char thr = 128, fg = 10;
  long range = 0, erosion = 0;
  unsigned char* roi = nullptr;
  long roiBpl = 0;
  // Mind the argument order: count and capacity come first, ahead of the record array and the
  // image. max states how many records the array behind colours can hold, so a test that raises it
  // needs an array at least that long.
  long Run(const uint8_t* src, BGPColorInfo* colours, long* count, long* status) const {
    return bgpColorDetection(count, max, colours, reinterpret_cast<const char*>(src), bits, seq, w, h, bpl, xres,
                             yres, cc, detectRes, mode, fgOnly, perf, thr, fg, range, erosion, roi, roiBpl, status);
  }
};

CdArgs CdFor(const BgpProcPage& p) {
  CdArgs a;
  a.bits = 8 * p.channels;
  a.seq = p.seq;
  a.w = p.w, a.h = p.h, a.bpl = p.bpl, a.xres = a.yres = p.dpi;
  return a;
}

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(ColorDetection, ShortcutCapAndTooSmallPage) {
  BgpProcSpec spec;
  spec.dpi = 100;
  const BgpProcPage page = MakeBgpProcPage(spec);
  long count = -1, status = -1;
  BGPColorInfo colours[20];
  CdArgs a = CdFor(page);
  a.max = 0;
  // Image, bits, sequence, mode 99, performance 7, sensitivity 99 and erosion -1 are all unusable
  // here, and the call still succeeds. That holds only if the zero capacity is handled before the
  // other arguments are checked.
  EXPECT_EQ(bgpColorDetection(&count, 0, nullptr, nullptr, 0, 9, 0, 0, 0, 0, 0, 0, 0, 99, 0, 7, 0, 99, 0, -1,
                              nullptr, 0, &status),
            0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 0);

  // A nonzero fill makes any record the entry fails to clear visible to AllZero.
  memset(colours, 0xAB, sizeof colours);
  // Offers more room than the 16 records the entry may return, so at least four records at the end
  // have to come back cleared.
  a.max = 20;
  ASSERT_EQ(a.Run(page.px.data(), colours, &count, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_GE(count, 1);
  // This has to stop the test before the AllZero check: with a count above 20, the subtraction
  // there would go negative and turn into a huge size_t.
  ASSERT_LE(count, 16);
  EXPECT_TRUE(AllZero(&colours[count], sizeof(BGPColorInfo) * size_t(20 - count)));
  // The paper is the largest colour and comes first.
  EXPECT_NEAR(colours[0].RGB[0], page.paper[0], 4);
  EXPECT_NEAR(colours[0].RGB[2], page.paper[2], 4);
  EXPECT_GT(colours[0].lRegionSizeRatio, 50);

  // Narrower than one inch: no colours, a cleared array, status -1024.
  memset(colours, 0xAB, sizeof colours);
  // The resolution is in pixels per inch, so one more than the width makes the page w / (w + 1) of
  // an inch wide, just below the limit, without building another image.
  a.xres = page.w + 1;
  count = -1;
  EXPECT_EQ(a.Run(page.px.data(), colours, &count, &status), 0);
  EXPECT_EQ(status, SS_NOTDETECTED);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(AllZero(colours, sizeof colours));
}

// Each row starts from arguments that work and changes what its label names, so the message and
// status expected can be put down to that change. The rows on roiBpl fix one rule: with fgOnly
// set, it must be 0 without a mask and at least the width with one; with fgOnly off, a width
// without a mask is accepted.
TEST(ColorDetection, ArgumentTable) {
  BgpProcSpec spec;
  spec.dpi = 100;
  const BgpProcPage page = MakeBgpProcPage(spec);
  std::vector<uint8_t> roi(size_t(page.w) * page.h);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything; the mask therefore arrives
    // as a second parameter for the rows that need it.
    void (*change)(CdArgs&, uint8_t*);
    long msg, status;
  } cases[] = {
      {"valid", [](CdArgs&, uint8_t*) {}, 0, 0},
      {"bits 16", [](CdArgs& a, uint8_t*) { a.bits = 16; }, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
      {"sequence 6", [](CdArgs& a, uint8_t*) { a.seq = 6; }, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
      {"short lines", [](CdArgs& a, uint8_t*) { a.bpl = a.w * 3 - 1; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"erosion -1", [](CdArgs& a, uint8_t*) { a.erosion = -1; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"mode 6", [](CdArgs& a, uint8_t*) { a.mode = 6; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"performance 3", [](CdArgs& a, uint8_t*) { a.perf = 3; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"sensitivity 21", [](CdArgs& a, uint8_t*) { a.fg = 21; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"width 2^31", [](CdArgs& a, uint8_t*) { a.w = long(1) << 31; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"capacity 2^40 records", [](CdArgs& a, uint8_t*) { a.max = long(1) << 40; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"fg only, no mask, bpl 0", [](CdArgs& a, uint8_t*) { a.fgOnly = 1, a.roiBpl = 0; }, 0, 0},
      {"fg only, no mask, bpl width",
       [](CdArgs& a, uint8_t*) { a.fgOnly = 1, a.roiBpl = a.w; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"fg only, mask, bpl width - 1",
       [](CdArgs& a, uint8_t* m) { a.fgOnly = 1, a.roi = m, a.roiBpl = a.w - 1; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"fg only, mask, bpl width", [](CdArgs& a, uint8_t* m) { a.fgOnly = 1, a.roi = m, a.roiBpl = a.w; }, 0, 0},
      {"whole page, no mask, bpl width", [](CdArgs& a, uint8_t*) { a.roiBpl = a.w; }, 0, 0},
      {"ARGB order on 3-byte pixels", [](CdArgs& a, uint8_t*) { a.seq = 5; }, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
      {"range 256 with mode 4",
       [](CdArgs& a, uint8_t*) { a.mode = 4, a.range = 256; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"different resolutions with the dynamic threshold",
       [](CdArgs& a, uint8_t*) { a.fgOnly = 1, a.perf = 0, a.yres = 150; }, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
  };
  for (const Case& c : cases) {
    CdArgs a = CdFor(page);
    c.change(a, roi.data());
    BGPColorInfo colours[16];
    // Status starts at 1, a value no row expects, so even the rows expecting 0 show that the entry
    // wrote it.
    long count = -1, status = 1;
    EXPECT_EQ(a.Run(page.px.data(), colours, &count, &status), c.msg) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
  CdArgs a = CdFor(page);
  // The two null pointers are refused differently. A missing image still reports through status,
  // as SS_NORECORD, whereas a missing status leaves the return value as the sole report. Both
  // refusals set the count to 0, so a caller that ignores the error reads no records.
  long count = -1, status = 5;
  BGPColorInfo colours[16];
  EXPECT_EQ(a.Run(nullptr, colours, &count, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(a.Run(page.px.data(), colours, &count, nullptr), ERR_BADVALUE);
  EXPECT_EQ(count, 0);
}

TEST(ColorDetection, ForegroundOnlyMarksTheMaskAndModeEightDropsDarkPixels) {
  // Gray page: left half 40, right half 200, a blue-free world.
  const int w = 200, h = 200;
  // One byte per pixel and no padding, so pixel (x, y) is at y * w + x. Two flat halves make the
  // expected number of colours exact.
  std::vector<uint8_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = x < w / 2 ? 40 : 200;
  CdArgs a;
  // 200 pixels at 100 per inch are two inches each way, clear of the one-inch minimum that would
  // return no colours.
  a.bits = 8, a.seq = 0, a.w = w, a.h = h, a.bpl = w, a.xres = a.yres = 100;
  BGPColorInfo colours[16];
  long count = 0, status = 0;
  ASSERT_EQ(a.Run(px.data(), colours, &count, &status), 0);
  EXPECT_EQ(count, 2);
  // With the limit at 100 the half at 40 drops out and the half at 200 stays, so the count falls
  // from 2 to 1.
  a.mode = 5, a.range = 100;  // code 8: only pixels above 100 are analysed
  ASSERT_EQ(a.Run(px.data(), colours, &count, &status), 0);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(colours[0].LCC[0], 200, 3);
  // Foreground only, fixed threshold 128: the dark half is the foreground,
  // and the ROI mask holds its colour number there and 0 elsewhere.
  std::vector<uint8_t> roi(size_t(w) * h, 77);
  a.mode = 0, a.range = 0, a.fgOnly = 1, a.perf = 1, a.thr = 128, a.roi = roi.data(), a.roiBpl = w;
  ASSERT_EQ(a.Run(px.data(), colours, &count, &status), 0);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(colours[0].LCC[0], 40, 3);
  EXPECT_EQ(roi[size_t(100) * w + 20], colours[0].lIndex);
  EXPECT_EQ(roi[size_t(100) * w + 150], 0);
}

// Four-byte pixels find their foreground by the dynamic threshold (performance
// mode 0) as the same colours in three bytes do: the same records and the
// same ROI marks, with the extra byte before or after the colour bytes.
TEST(ColorDetection, FourBytePixelsInEveryPerformanceMode) {
  BgpProcSpec spec;
  spec.wIn = 1.2, spec.hIn = 1.0, spec.dpi = 150;
  const BgpProcPage rgb = MakeBgpProcPage(spec);
  // For each performance mode the three-byte page is run first and gives the reference records and
  // marks. The four-byte pages are then built from the same specification, with just channels and
  // sequence changed.
  for (long perf : {0L, 1L, 2L}) {
    CdArgs a = CdFor(rgb);
    a.max = 6, a.fgOnly = 1, a.perf = perf, a.mode = 5, a.range = 20, a.fg = 10, a.detectRes = 100;
    std::vector<uint8_t> roi3(size_t(rgb.w) * rgb.h, 77);
    a.roi = roi3.data(), a.roiBpl = rgb.w;
    BGPColorInfo want[6];
    long wantCount = -1, status = -1;
    ASSERT_EQ(a.Run(rgb.px.data(), want, &wantCount, &status), 0) << "perf " << perf;
    ASSERT_EQ(status, 0);
    // Without at least one colour, the comparisons below would pass on empty results.
    ASSERT_GT(wantCount, 0);
    for (int seq : {2, 5}) {
      SCOPED_TRACE("perf " + std::to_string(perf) + ", seq " + std::to_string(seq));
      BgpProcSpec s4 = spec;
      s4.channels = 4, s4.seq = seq;
      const BgpProcPage page = MakeBgpProcPage(s4);
      // Takes over every setting of the reference run, so only pixel layout and line length
      // differ. The copy still points at roi3; unless b.roi is redirected below, the second run
      // would overwrite the marks it is compared with.
      CdArgs b = a;
      b.bits = 32, b.seq = seq, b.bpl = page.bpl;
      std::vector<uint8_t> roi4(roi3.size(), 77);
      b.roi = roi4.data();
      BGPColorInfo got[6];
      long count = -1;
      status = -1;
      const long msg = b.Run(page.px.data(), got, &count, &status);
      EXPECT_EQ(msg, 0);
      EXPECT_EQ(status, 0);
      // After a refusal the records and marks mean nothing, so the loop goes on to the next
      // sequence instead of reporting follow-on failures.
      if (msg != 0) continue;
      ASSERT_EQ(count, wantCount);
      // Compares all six records, not just the first count. This works because the entry clears
      // the unused ones; otherwise uninitialised array contents would be compared.
      EXPECT_EQ(memcmp(got, want, sizeof want), 0) << "the records of the three-byte page";
      EXPECT_TRUE(roi4 == roi3) << "the marks of the three-byte page";
    }
  }
  // Background removal with the threshold reading the page itself
  // (hatch removal off): the colour bytes of the three-byte result.
  BgArgs a = ArgsFor(rgb);
  // hatch = 1 disables hatch removal, and perf = 0 selects the dynamic threshold, so the threshold
  // is taken from the page's own four-byte pixels. That is the path under test here.
  a.hatch = 1, a.perf = 0;
  char* want = nullptr;
  long status = -1;
  ASSERT_EQ(a.Run(rgb.px.data(), &want, &status), 0);
  ASSERT_EQ(status, 0);
  for (int seq : {2, 5}) {
    SCOPED_TRACE("background removal, seq " + std::to_string(seq));
    BgpProcSpec s4 = spec;
    s4.channels = 4, s4.seq = seq;
    const BgpProcPage page = MakeBgpProcPage(s4);
    BgArgs b = ArgsFor(page);
    b.hatch = 1, b.perf = 0;
    // Has to be null again for each sequence so that the entry allocates a new output; the one
    // from the previous round has already been freed.
    char* got = nullptr;
    status = -1;
    const long msg = b.Run(page.px.data(), &got, &status);
    EXPECT_EQ(msg, 0);
    EXPECT_EQ(status, 0);
    if (msg != 0) continue;
    // Counts differing bytes rather than asserting on each one, so a mismatch gives one failure
    // with its extent. page.pos[c] is the offset of colour byte c within a four-byte pixel, which
    // skips the extra byte wherever it sits; each image is stepped with its own line length.
    size_t differ = 0;
    for (int y = 0; y < page.h; ++y)
      for (int x = 0; x < page.w; ++x)
        for (int c = 0; c < 3; ++c)
          differ += uint8_t(got[size_t(y) * page.bpl + size_t(x) * 4 + page.pos[c]]) !=
                    uint8_t(want[size_t(y) * rgb.bpl + size_t(x) * 3 + c]);
    EXPECT_EQ(differ, 0u);
    FreeMemory(got);
  }
  FreeMemory(want);
}

TEST(BackgroundProcess, TooSmallPageIsAnExactCopy) {
  BgpProcSpec spec;
  spec.dpi = 100;
  // Padding makes the line length differ from width times 3, so a copy that ignores bpl would
  // shift from the second line on.
  spec.padBytes = 5;
  const BgpProcPage page = MakeBgpProcPage(spec);
  BgArgs a = ArgsFor(page);
  a.xres = page.w + 1;
  char* out = nullptr;
  long status = 1;
  ASSERT_EQ(a.Run(page.px.data(), &out, &status), 0);
  EXPECT_EQ(status, SS_NOTDETECTED);
  ASSERT_NE(out, nullptr);
  // Compares the pixel bytes of each line and leaves out the padding, whose content in the output
  // is not tested.
  for (int y = 0; y < page.h; ++y)
    ASSERT_EQ(memcmp(out + size_t(y) * page.bpl, page.px.data() + size_t(y) * page.bpl, size_t(page.w) * 3), 0);
  FreeMemory(out);
}

// Runs each setting four times on one page: into an allocated output, onto the input itself, and
// twice into a caller's buffer with resolutions 0 and 200. The cases vary the removal, padding and
// performance settings, with three and four channels and with and without line padding.
TEST(BackgroundProcess, InPlaceEqualsOutOfPlaceAndResolutionZeroIs200) {
  struct Case {
    long removeAll, pad, perf, channels;
    int padBytes;
  } cases[] = {{2, 0, 2, 3, 0}, {2, 1, 1, 4, 8}, {1, 0, 2, 3, 6}, {0, 0, 0, 3, 0}};
  for (const Case& c : cases) {
    BgpProcSpec spec;
    spec.dpi = 100;
    spec.channels = int(c.channels);
    spec.seq = c.channels == 4 ? 4 : 3;
    spec.padBytes = c.padBytes;
    const BgpProcPage page = MakeBgpProcPage(spec);
    BgArgs a = ArgsFor(page);
    a.removeAll = c.removeAll, a.pad = c.pad, a.perf = c.perf;
    char* out = nullptr;
    long status = 1;
    ASSERT_EQ(a.Run(page.px.data(), &out, &status), 0);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> inPlace = page.px;
    // The output pointer aims at the very buffer that is passed as the source, which is what makes
    // this an in-place call. The buffer is a copy because page.px is still needed unchanged as
    // input and for the comparison at the end.
    char* same = reinterpret_cast<char*>(inPlace.data());
    ASSERT_EQ(a.Run(inPlace.data(), &same, &status), 0);
    EXPECT_EQ(same, reinterpret_cast<char*>(inPlace.data()));
    // Resolutions of 0 are read as 200.
    std::vector<uint8_t> res0 = page.px, res200 = page.px;
    char* given = reinterpret_cast<char*>(res0.data());
    char* given200 = reinterpret_cast<char*>(res200.data());
    BgArgs z = a;
    z.xres = z.yres = 0;
    ASSERT_EQ(z.Run(page.px.data(), &given, &status), 0);
    z.xres = z.yres = 200;
    ASSERT_EQ(z.Run(page.px.data(), &given200, &status), 0);
    EXPECT_EQ(res0, res200);
    // Guards against an empty success: if processing altered nothing, the two outputs would agree
    // as well. One changed line is enough.
    bool changed = false;
    for (int y = 0; y < page.h; ++y) {
      const size_t row = size_t(page.w) * page.channels, at = size_t(y) * page.bpl;
      ASSERT_EQ(memcmp(out + at, inPlace.data() + at, row), 0) << "line " << y;
      changed = changed || memcmp(out + at, page.px.data() + at, row) != 0;
    }
    EXPECT_TRUE(changed);
    FreeMemory(out);
  }
}

// The size rows keep the other checks from answering first. 2^31 bytes times 2 lines is exactly
// 2^32, and 70000 * 70000 is 4,900,000,000, past 4,294,967,296 although each factor fits in 32
// bits. The 2^40 width comes with a line length of 2^42, more than the 3 * 2^40 bytes it needs, so
// it is not refused for short lines.
TEST(BackgroundProcess, ArgumentTableAndNoOutputLeftOnFailure) {
  BgpProcSpec spec;
  spec.dpi = 100;
  const BgpProcPage page = MakeBgpProcPage(spec);
  struct Case {
    const char* what;
    void (*change)(BgArgs&);
    long msg, status;
  } cases[] = {
      {"bits 16", [](BgArgs& a) { a.bits = 16; }, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
      {"sequence 6", [](BgArgs& a) { a.seq = 6; }, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
      {"short lines", [](BgArgs& a) { a.bpl = a.w * 3 - 1; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"region 49", [](BgArgs& a) { a.region = 49; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"remove-all 3", [](BgArgs& a) { a.removeAll = 3; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"remove-all -1", [](BgArgs& a) { a.removeAll = -1; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"background sensitivity 21", [](BgArgs& a) { a.bg = 21; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"mode 2", [](BgArgs& a) { a.mode = 2; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"performance 3", [](BgArgs& a) { a.perf = 3; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"output of 4 GiB", [](BgArgs& a) { a.bpl = long(1) << 31, a.h = 2; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"lines past 4 GiB", [](BgArgs& a) { a.bpl = 70000, a.h = 70000; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"width 2^40", [](BgArgs& a) { a.w = long(1) << 40, a.bpl = long(1) << 42; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"height -1", [](BgArgs& a) { a.h = -1; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"ARGB order on 3-byte pixels", [](BgArgs& a) { a.seq = 5; }, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
      {"different resolutions with the dynamic threshold on the page",
       [](BgArgs& a) { a.perf = 0, a.hatch = 1, a.yres = 90; }, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
  };
  for (const Case& c : cases) {
    BgArgs a = ArgsFor(page);
    c.change(a);
    char* out = nullptr;
    long status = 1;
    EXPECT_EQ(a.Run(page.px.data(), &out, &status), c.msg) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    // A caller's output survives a failure.
    std::vector<uint8_t> mine(16, 1);
    char* given = reinterpret_cast<char*>(mine.data());
    // Repeats the refused call with a 16-byte buffer, so the refusal has to come before any output
    // is written. Rows with ERR_NOTSUPPORT are left out, and so is the one with height -1, whose
    // product is negative.
    if (a.bpl * a.h <= long(mine.size()) || c.msg == ERR_NOTSUPPORT) continue;
    EXPECT_EQ(a.Run(page.px.data(), &given, &status), c.msg) << c.what;
    EXPECT_EQ(given, reinterpret_cast<char*>(mine.data())) << c.what;
  }
  BgArgs a = ArgsFor(page);
  char* out = nullptr;
  long status = 7;
  // Each required pointer is left out in turn. Without a status the caller still gets ERR_BADVALUE
  // and no output.
  EXPECT_EQ(a.Run(page.px.data(), &out, nullptr), ERR_BADVALUE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(a.Run(nullptr, &out, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  EXPECT_EQ(a.Run(page.px.data(), nullptr, &status), ERR_BADVALUE);
}

// Returns the whole log from its beginning, so a later call also contains the lines of earlier
// ones. The folder must end in a slash, since the file name is simply appended. A log that cannot
// be opened gives an empty string, which then fails the searches for expected text.
std::string ReadLog(const std::string& folder) {
  std::string text;
  if (FILE* f = fopen((folder + "DebugLog.Log").c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  return text;
}

TEST(BackgroundProcess, SilentAndLoggedRefusals) {
  // mkdtemp replaces the XXXXXX in place, so this has to be a writable array and not a pointer to
  // a literal.
  char folder[] = "/tmp/bgp_entry_logXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = std::string(folder) + "/";
  SetDebugSettings(3, dir.c_str());
  BgpProcSpec spec;
  spec.dpi = 100;
  const BgpProcPage page = MakeBgpProcPage(spec);
  BgArgs a = ArgsFor(page);
  a.seq = 6;
  char* out = nullptr;
  long status = 0;
  EXPECT_EQ(a.Run(page.px.data(), &out, &status), ERR_NOTSUPPORT);
  std::string log = ReadLog(dir);
  EXPECT_NE(log.find("[BGPBackgroundProcessing:"), std::string::npos);
  EXPECT_NE(log.find("In: lChannelSeq=6"), std::string::npos);
  // An unsupported sequence is logged as a call with its arguments but without an error line. This
  // has to be checked before the next call, because that one adds an error line to the same file.
  EXPECT_EQ(log.find("Error!!"), std::string::npos) << log;
  a.seq = 1;
  a.bg = 21;
  EXPECT_EQ(a.Run(page.px.data(), &out, &status), ERR_BADVALUE);
  log = ReadLog(dir);
  EXPECT_NE(log.find("Error!! Wrong parameters."), std::string::npos);
  // The numbers are the logged forms of SS_ILLEGALDATA and ERR_BADVALUE, the pair that a
  // background sensitivity of 21 gives in the argument table.
  EXPECT_NE(log.find("Out: *pStatus=-1007"), std::string::npos);
  EXPECT_NE(log.find("MSGOut: -4003"), std::string::npos);
  // Logging is pointed away from the folder before it is deleted, so later tests do not write
  // there. The file goes first because rmdir removes only empty directories.
  SetDebugSettings(0, "/tmp/");
  remove((dir + "DebugLog.Log").c_str());
  rmdir(folder);
}

TEST(Pipelines, AutoThresholdAndTooSmallPages) {
  BgpProcSpec spec;
  spec.dpi = 100;
  spec.channels = 1;
  const BgpProcPage page = MakeBgpProcPage(spec);
  int32_t found = -1, t = -1;
  // The level must fit in a byte: 256 is refused with -2 and leaves found at its initial -1, while
  // 255, the largest accepted, returns 1.
  EXPECT_EQ(OVBGPAutoThreshold(page.px.data(), 8, 1, 0, page.w, page.h, page.bpl, 100, 100, 1, 256, &found, &t), -2);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(OVBGPAutoThreshold(page.px.data(), 8, 1, 0, page.w, page.h, page.bpl, 100, 100, 1, 255, &found, &t), 1);
  EXPECT_EQ(OVBGPAutoThreshold(page.px.data(), 8, 1, 0, page.w, page.h, page.bpl, 100, 100, 0, 0, &found, &t), 1);
  EXPECT_EQ(found, 1);
  EXPECT_GT(t, 150);
  EXPECT_EQ(OVBGPAutoThreshold(page.px.data(), 8, 1, 0, page.w, page.h, page.bpl, 40, 100, 0, 0, &found, &t), -4);
  // 149 x 2000 at 150 dpi and 65536 wide are too small in every pipeline.
  std::vector<uint8_t> narrow(size_t(149) * 2000, 200);
  EXPECT_EQ(OVBGPAutoThreshold(narrow.data(), 8, 1, 0, 149, 2000, 149, 150, 150, 0, 0, &found, &t), 2);
  BGPDetectParams p;
  memset(&p, 0, sizeof p);
  p.lMode = 3;
  int32_t count = -1;
  BGPCOIInfo list[16];
  EXPECT_EQ(OVBGPColorDetection(&p, &count, 16, list, narrow.data(), 8, 1, 0, 149, 2000, 149, 150, 150, 50, 0,
                                nullptr, 0, 0, nullptr, 0),
            2);
  EXPECT_EQ(count, 0);
  p.lMode = 0;
  p.lRegionSize100In2 = 100;
  // Starts as zeros while the page is filled with 200, so equality afterwards shows that the page
  // was copied through.
  std::vector<uint8_t> out(narrow.size());
  EXPECT_EQ(OVBGPBackgroundProcessing(&p, narrow.data(), out.data(), 8, 1, 0, 149, 2000, 149, 149, 150, 150), 2);
  EXPECT_EQ(out, narrow);
  // 65536 is one more than 16 bits can hold. The 150 lines are a full inch at 150 per inch, which
  // leaves the width as the reason for the result.
  std::vector<uint8_t> wide(size_t(65536) * 150, 200), wideOut(wide.size());
  EXPECT_EQ(OVBGPBackgroundProcessing(&p, wide.data(), wideOut.data(), 8, 1, 0, 65536, 150, 65536, 65536, 150, 150),
            2);
  EXPECT_EQ(wideOut, wide);
}

// The result falls as the input rises, and not evenly: from 20 to 10 it grows by 21, about 2 a
// step, from 9 to 5 by 18, and from 4 to 0 by 30. The neighbours 10 and 9, and 5 and 4, pin down
// where the slope changes.
TEST(Pipelines, DynamicStrengthTable) {
  const int table[][2] = {{20, 2}, {10, 23}, {9, 28}, {5, 46}, {4, 54}, {0, 84}};
  for (const auto& e : table) EXPECT_EQ(bgpDynamicStrength(e[0]), e[1]) << e[0];
}

// Reading the rows bit by bit helps when adding one. Performance mode is 2 exactly where the bits
// 0x30 are clear, and bit 0x04 brings colour correction together with threshold 92 instead of 80.
// Option 0x04 at level 9 shows both. In the rows with mode 0, bit 0 decides hatch removal: 0x21
// keeps it, 0x20 disables it. The level matters too, since 0x20 gives mode 0 at level 5 but mode 1
// at level 1.
TEST(Options, BGPOptionAndFilterLevelToEntryArguments) {
  struct Case {
    uint8_t option, level;
    long mode, removeAll, pad, hatch, perf, cc;
    unsigned char thr, fg, bg;
  } cases[] = {
      {0x84, 0, 1, 1, 1, 0, 2, 1, 92, 10, 0},   // fourth group, low level
      {0x21, 5, 0, 0, 0, 0, 0, 0, 80, 12, 20},  // fourth group, selective, photo
      {0x20, 5, 0, 0, 0, 1, 0, 0, 80, 12, 20},  // hatch removal off without bit 0
      {0xD0, 4, 1, 2, 0, 0, 0, 0, 80, 18, 11},  // group 0xC0, text
      {0xC2, 3, 1, 1, 1, 0, 2, 0, 80, 14, 8},   // group 0xC2, automatic
      {0x70, 2, 1, 0, 0, 0, 0, 0, 80, 14, 4},   // group 0x40, mixed
      {0x40, 4, 1, 0, 0, 0, 2, 0, 80, 14, 12},  // group 0x40: removal off, level 4 changes nothing
      {0x10, 1, 1, 1, 1, 0, 0, 0, 80, 12, 0},   // fourth group, level 1, text
      {0x20, 1, 1, 1, 1, 0, 0, 0, 80, 8, 3},    // fourth group, level 1, photo
      {0x30, 1, 1, 1, 1, 0, 0, 0, 80, 10, 0},   // fourth group, level 1, mixed
      {0xC0, 1, 1, 1, 0, 0, 2, 0, 80, 14, 0},   // group 0xC0, level 1, automatic
      {0x04, 9, 0, 0, 0, 1, 2, 1, 92, 14, 20},  // fourth group, high level, automatic
  };
  for (const Case& c : cases) {
    BGPExportOptions o;
    bgpOptionsFromRecord(c.option, c.level, &o);
    // to_string promotes the uint8_t values to int, so the message shows numbers, not characters;
    // option 0x84 appears as 132.
    const std::string what = "option " + std::to_string(c.option) + " level " + std::to_string(c.level);
    EXPECT_EQ(o.lMode, c.mode) << what;
    EXPECT_EQ(o.lDoRemoveAll, c.removeAll) << what;
    EXPECT_EQ(o.lPadWithBG, c.pad) << what;
    EXPECT_EQ(o.lDisableHatchRemoval, c.hatch) << what;
    EXPECT_EQ(o.lPerformanceMode, c.perf) << what;
    EXPECT_EQ(o.lHasColorCorrection, c.cc) << what;
    EXPECT_EQ(o.byThreshold, c.thr) << what;
    EXPECT_EQ(o.byForegroundSensitivity, c.fg) << what;
    EXPECT_EQ(o.byBackgroundSensitivity, c.bg) << what;
    // The region size does not depend on option or level, so it is a constant here and not a
    // column.
    EXPECT_EQ(o.lRegionSize100In2, 100) << what;
  }
}

}  // namespace
