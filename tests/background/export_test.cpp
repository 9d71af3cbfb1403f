// BackgroundProcess on generated pages: white, yellowish, pink and light
// blue paper with black and coloured text, a highlighter band and a photo
// block, as 24-bit, 32-bit (extra byte after or before) and gray pages.
// Measured against the generator's labels: text and photo pixels come back
// byte for byte, paper away from them takes the fill colour (remove-all) or
// is snapped to it, every extra byte is the pixel's own, and the output is
// the same for one thread and all.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/bgp_process_pages.h"

namespace {

// Each test runs BackgroundProcess on a generated page and compares the output with the source
// pixel by pixel. Process fills the record through Describe, makes the call, copies the returned
// buffer and frees it; Measure then sorts the pixels by label into a Tally that the tests assert
// on. Measure reads the copied output without a size check, so msg has to be asserted zero first.
// The larger-buffer and failure tests call the library directly because they need layouts or
// arguments that Process does not offer.
struct Result {
  long msg = 1, status = 1;
  std::vector<uint8_t> out;
  NIDATA ni;
};

void Describe(NIDATA& ni, const BgpProcPage& p, uint8_t option, uint8_t level) {
  // Clearing first leaves every field not set below at zero, the page offset x and y included, and
  // lets a test call Describe again to undo its changes to the record.
  memset(&ni, 0, sizeof ni);
  // The four-channel layouts differ only in seq: 5 gives mode 16, while 2, the other one used
  // here, gives mode 8.
  ni.InImage.ScanMode = p.channels == 1 ? 2 : (p.channels == 3 ? 4 : (p.seq == 5 ? 16 : 8));
  ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
  ni.InImage.SamplesPerPixel = uint8_t(p.channels);
  ni.InImage.Pixel = uint32_t(p.w);
  ni.InImage.Line = uint32_t(p.h);
  ni.InImage.BytesPerLine = uint32_t(p.bpl);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
  ni.OutImage.BGPOption = option;
  ni.OutImage.FilterLevel = level;
  // Three different values, so a fill written with red and blue swapped fails the comparison in
  // Measure.
  ni.OutImage.BackgroundR = 255, ni.OutImage.BackgroundG = 250, ni.OutImage.BackgroundB = 245;
  ni.OutImage.Gray.BackgroundOut = 252;
}

Result Process(const BgpProcPage& p, uint8_t option, uint8_t level) {
  Result r;
  Describe(r.ni, p, option, level);
  char* out = nullptr;
  r.msg = BackgroundProcess(reinterpret_cast<const char*>(p.px.data()), &out, &r.ni, nullptr, &r.status);
  // After a refused call out stays null and r.out empty. Otherwise the output is taken to have the
  // input's line length, and it must be copied before FreeMemory.
  if (out) {
    r.out.assign(out, out + size_t(p.bpl) * p.h);
    FreeMemory(out);
  }
  return r;
}

struct Tally {
  // far counts paper away from ink, farFill the part of it in the expected colour, and other the
  // part that is neither that colour nor the source value.
  long fg = 0, fgSame = 0, far = 0, farFill = 0, other = 0, extraDiff = 0;
  uint8_t padColour[3] = {0, 0, 0};
  bool padUniform = true;
};

/* fill: the expected colour of removed paper, or null to take the first
 * far paper pixel's colour (padding with the background). */
Tally Measure(const BgpProcPage& p, const Result& r, const uint8_t* fill) {
  Tally t;
  bool first = true;
  // The map has one entry per pixel and no line padding, so it is indexed with p.w, unlike the
  // image bytes, which use p.bpl.
  const std::vector<uint8_t> near = NearInkMap(p, 3, true);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t* s = p.At(x, y);
      const uint8_t* o = r.out.data() + size_t(y) * p.bpl + size_t(x) * p.channels;
      const int n = p.channels == 1 ? 1 : 3;
      bool same = true, isFill = true;
      for (int c = 0; c < n; ++c) {
        const int k = p.channels == 1 ? 0 : p.pos[c];
        same = same && o[k] == s[k];
        // With a null fill isFill stays true here and is decided further down, against the first
        // far pixel.
        if (fill) isFill = isFill && o[k] == fill[c];
      }
      // Stands before the label test so that the extra byte is checked on all pixels, also those
      // near ink that the colour counts skip.
      if (p.channels == 4 && o[p.pos[3]] != s[p.pos[3]]) ++t.extraDiff;
      const uint8_t label = p.L(x, y);
      if (label == kProcInk || label == kProcColourInk || label == kProcPhoto) {
        ++t.fg;
        t.fgSame += same;
        continue;
      }
      // The band may be kept as foreground: its dilated rim keeps the source.
      if (label != kProcPaper || near[size_t(y) * p.w + x]) continue;
      if (!fill) {
        uint8_t v[3];
        for (int c = 0; c < n; ++c) v[c] = o[p.channels == 1 ? 0 : p.pos[c]];
        if (first) {
          memcpy(t.padColour, v, 3);
          first = false;
        }
        // The first far pixel is compared with itself and counts as fill; from then on one
        // deviating pixel clears padUniform for good.
        isFill = memcmp(v, t.padColour, size_t(n)) == 0;
        t.padUniform = t.padUniform && isFill;
      }
      ++t.far;
      t.farFill += isFill;
      // Catches paper that was altered but not to the fill colour. A page whose paper already
      // equals the fill counts as farFill, not here.
      if (!isFill && !same) ++t.other;
    }
  return t;
}

const char* PaperName(BgpProcPaper p) {
  switch (p) {
    case BgpProcPaper::White: return "white";
    case BgpProcPaper::Yellowish: return "yellowish";
    case BgpProcPaper::Pink: return "pink";
    default: return "blue";
  }
}

TEST(BackgroundProcessExport, RemoveAllPaintsPaperAndKeepsTextAndPhoto) {
  const uint8_t fillRGB[3] = {255, 250, 245}, fillGray[3] = {252, 252, 252};
  struct Layout {
    int channels, seq;
  } layouts[] = {{3, 1}, {4, 2}, {4, 5}, {1, 0}};
  for (BgpProcPaper paper : {BgpProcPaper::White, BgpProcPaper::Yellowish, BgpProcPaper::Pink, BgpProcPaper::Blue})
    for (const Layout& l : layouts) {
      const bool main = paper == BgpProcPaper::Yellowish || paper == BgpProcPaper::Pink;
      // Three-channel pages run on all four papers, both four-channel layouts on yellowish and
      // pink, and gray on yellowish alone: 1 + 4 + 3 + 1 = 9 pages.
      if ((l.channels == 1 && paper != BgpProcPaper::Yellowish) || (l.channels == 4 && !main)) continue;
      BgpProcSpec spec;
      spec.dpi = 150;
      spec.paper = paper;
      spec.channels = l.channels;
      spec.seq = l.seq;
      const BgpProcPage page = MakeBgpProcPage(spec);
      const std::string what = std::string(PaperName(paper)) + " " + std::to_string(l.channels) + "/" +
                               std::to_string(l.seq);
      const Result r = Process(page, 0xC0, 4);  // remove-all, automatic threshold
      ASSERT_EQ(r.msg, 0) << what;
      ASSERT_EQ(r.status, 0) << what;
      // EXPECT_EQ takes its arguments by reference, which cannot bind to a packed field, hence the
      // local copies.
      const uint32_t outW = r.ni.OutImage.ImageWidth, outH = r.ni.OutImage.ImageHeight;  // packed record
      EXPECT_EQ(outW, uint32_t(page.w));
      EXPECT_EQ(outH, uint32_t(page.h));
      const Tally t = Measure(page, r, l.channels == 1 ? fillGray : fillRGB);
      EXPECT_EQ(t.fgSame, t.fg) << what;
      // Requires more than half the page to be far paper; without it the next check would also
      // pass with no paper counted at all.
      EXPECT_GT(t.far, page.w * page.h / 2) << what;
      EXPECT_EQ(t.farFill, t.far) << what;
      EXPECT_EQ(t.extraDiff, 0) << what;
    }
}

TEST(BackgroundProcessExport, PaddingWithTheBackgroundColour) {
  for (BgpProcPaper paper : {BgpProcPaper::White, BgpProcPaper::Pink}) {
    BgpProcSpec spec;
    spec.dpi = 150;
    spec.paper = paper;
    const BgpProcPage page = MakeBgpProcPage(spec);
    const Result r = Process(page, 0xC2, 4);
    ASSERT_EQ(r.msg, 0);
    // No colour is prescribed: Measure takes it from the output, and the checks below want it
    // uniform and within 3 levels of the generator's paper colour.
    const Tally t = Measure(page, r, nullptr);
    EXPECT_EQ(t.fgSame, t.fg) << PaperName(paper);
    EXPECT_TRUE(t.padUniform) << PaperName(paper);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.padColour[c], page.paper[c], 3) << PaperName(paper);
  }
}

TEST(BackgroundProcessExport, SnapTakesPaperToTheFillColour) {
  const uint8_t fill[3] = {255, 250, 245};
  for (BgpProcPaper paper : {BgpProcPaper::White, BgpProcPaper::Yellowish, BgpProcPaper::Pink, BgpProcPaper::Blue})
    for (int channels : {3, 4}) {
      BgpProcSpec spec;
      spec.dpi = 150;
      spec.paper = paper;
      spec.channels = channels;
      spec.seq = channels == 4 ? 2 : 1;
      const BgpProcPage page = MakeBgpProcPage(spec);
      const Result r = Process(page, 0xC0, 2);  // keep the page colour group, snap it to the fill
      ASSERT_EQ(r.msg, 0);
      const Tally t = Measure(page, r, fill);
      const std::string what = std::string(PaperName(paper)) + " " + std::to_string(channels);
      EXPECT_EQ(t.fgSame, t.fg) << what;
      // Integer form of "at least 98 %": of 1000 far pixels 980 must be snapped, and the next
      // check requires the other 20 to be unchanged.
      EXPECT_GE(t.farFill * 100, t.far * 98) << what;
      EXPECT_EQ(t.other, 0) << what << ": paper is either kept or snapped";
      EXPECT_EQ(t.extraDiff, 0) << what;
    }
}

TEST(BackgroundProcessExport, PageInsideALargerBufferAndThreadCount) {
  BgpProcSpec spec;
  spec.dpi = 150;
  spec.wIn = 2.02;  // 303 pixels: widths that are no multiple of 4 too
  const BgpProcPage page = MakeBgpProcPage(spec);
  // The page at (10, 7) of a buffer 20 pixels wider and 9 lines higher.
  const int ox = 10, oy = 7, bw = page.w + 20, bh = page.h + 9, bbpl = bw * 3;
  // The surround has a value of its own, so paper statistics that reached outside the page could
  // show up in the comparison with the direct run.
  std::vector<uint8_t> big(size_t(bbpl) * bh, 0x33);
  for (int y = 0; y < page.h; ++y)
    memcpy(&big[size_t(y + oy) * bbpl + size_t(ox) * 3], page.px.data() + size_t(y) * page.bpl, size_t(page.w) * 3);
  std::vector<uint8_t> outs[2];
  int k = 0;
  for (int threads : {1, omp_get_num_procs()}) {
    omp_set_num_threads(threads);
    NIDATA ni;
    Describe(ni, page, 0xC0, 2);
    // Pixel and Line keep the page size from Describe; only the offset and the line length
    // describe the larger buffer.
    ni.InImage.x = ox, ni.InImage.y = oy, ni.InImage.BytesPerLine = uint32_t(bbpl);
    char* out = nullptr;
    ASSERT_EQ(BackgroundProcess(reinterpret_cast<const char*>(big.data()), &out, &ni, nullptr, nullptr), 0);
    // The output keeps the wide line length but has only page.h lines, and the page starts at its
    // column 0, not at ox.
    outs[k++].assign(out, out + size_t(bbpl) * page.h);
    FreeMemory(out);
  }
  // The setting outlives the test, so it is put back for the tests that follow.
  omp_set_num_threads(omp_get_num_procs());
  ASSERT_EQ(outs[0].size(), outs[1].size());
  // Compares page.w * 3 bytes per line; what the rest of each wide line holds is left open.
  for (int y = 0; y < page.h; ++y)
    ASSERT_EQ(memcmp(&outs[0][size_t(y) * bbpl], &outs[1][size_t(y) * bbpl], size_t(page.w) * 3), 0) << y;
  // The same page in a tight buffer must give the same pixels, so neither offset nor line length
  // may influence the result.
  const Result direct = Process(page, 0xC0, 2);
  for (int y = 0; y < page.h; ++y)
    ASSERT_EQ(memcmp(&outs[0][size_t(y) * bbpl], &direct.out[size_t(y) * page.bpl], size_t(page.w) * 3), 0) << y;
}

TEST(BackgroundProcessExport, RecordAndBufferFailures) {
  BgpProcSpec spec;
  spec.dpi = 100;
  const BgpProcPage page = MakeBgpProcPage(spec);
  NIDATA ni;
  Describe(ni, page, 0xC0, 4);
  char* out = nullptr;
  long status = 0;
  const char* src = reinterpret_cast<const char*>(page.px.data());
  EXPECT_EQ(BackgroundProcess(src, &out, nullptr, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  EXPECT_EQ(BackgroundProcess(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(BackgroundProcess(src, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  ni.InImage.ScanMode = 1;
  EXPECT_EQ(BackgroundProcess(src, &out, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_MODEUNSUPPORTED);
  // Restores the valid ScanMode, so that the bit depth is the only thing wrong in the next call.
  Describe(ni, page, 0xC0, 4);
  ni.InImage.BitsPerPixel = 16;
  EXPECT_EQ(BackgroundProcess(src, &out, &ni, nullptr, &status), ERR_NOTSUPPORT);
  EXPECT_EQ(status, SS_MODEUNSUPPORTED);
  // None of the refused calls handed out a buffer, so there is nothing to free.
  EXPECT_EQ(out, nullptr);
  // Describe has just zeroed this field and the only call since was refused, so the output size is
  // written even when the bit depth is rejected.
  const uint32_t outW = ni.OutImage.ImageWidth;
  EXPECT_EQ(outW, uint32_t(page.w));
}

}  // namespace
