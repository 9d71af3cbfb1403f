/*
 * mrd_pages_test.cpp - generated passport, visa and card pages through the
 * zone reader's preparation: the strip holds the zone, each line gets its
 * cells, and the cells read as the zone's characters
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "mrzpage.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdprepare.h"
#include "support/run_paths.h"

namespace {

// Result of one page run. rc stays -1 until a call sets it; counts gets one entry per line found,
// and text ends each line with a newline, so it compares directly with the page's own lines joined
// the same way.
struct Reading {
  int rc = -1;
  int lines = 0;
  std::vector<int> counts;
  int cells = 0, right = 0;
  std::string text;
};

// Scales, prepares and classifies one page. A scaling failure returns before the work data exists;
// a later failure still runs the cleanup and leaves lines at 0 and text empty.
Reading Prepare(const MRZPage& page, int dpi, bool card) {
  Reading out;
  uint8_t* scaled = nullptr;
  int sw = 0, sh = 0;
  const uint8_t mode = page.bpp == 3 ? 4 : 2;
  out.rc = MRDScaleImage(page.pixels.data(), page.width, page.height, dpi, mode, &scaled, &sw, &sh);
  if (out.rc != 0) return out;
  MRDWorkData* work = new MRDWorkData();
  MRDWorkDataClear(work);
  MRDPrepared prep;
  int32_t pos[12] = {0};
  const uint8_t third = card ? 1 : 0;
  out.rc = MRDPreprocessImage(scaled, sw, sh, mode, &prep, work, pos, &third);
  // The scaled page is freed before rc is looked at, so both outcomes release it; from here on the
  // cells are read from the gray strip.
  FreeMemoryInternal(scaled);
  if (out.rc == 0 && prep.grayStrip != nullptr) {
    for (int l = 0; l < 3; ++l) {
      const MRDLine& line = work->lines[l];
      // A negative first marks a line that was not found. Skipping it keeps a two-line zone from
      // adding an empty third line to the text.
      if (line.first < 0) continue;
      ++out.lines;
      // Both ends are inclusive: first 0 and last 43 make 44 cells.
      out.counts.push_back(line.last - line.first + 1);
      for (int k = line.first; k <= line.last; ++k) {
        const MRDObject& o = line.pObjects[k];
        int32_t cls = 0, cc[5], cv[5], n = 0;
        double score = 0, cs[5];
        MRDClassifyCharacter(prep.grayStrip, prep.stripWidth, prep.stripHeight, o.left, o.top, o.right, o.bottom,
                             &cls, &score, cc, cs, cv, &n, nullptr, MRDNetworkSlots, 3);
        out.text += kMRDAlphabet0[cls];
      }
      out.text += '\n';
    }
  }
  MRDPreparedRelease(&prep);
  // The object arrays are freed before the work data, because the pointers to them live in it.
  for (MRDLine& l : work->lines) FreeMemoryInternal(l.pObjects);
  delete work;
  return out;
}

class MRDPages : public ::testing::Test {
 protected:
  // The network is loaded once for the whole suite, after a terminate call so that loading starts
  // from a cleared state.
  static void SetUpTestSuite() {
    MRDTerminal();
    ASSERT_EQ(MRDInitialize(OvRunPath("OV_MRD_DATABASE")), 0);
  }
  static void TearDownTestSuite() { MRDTerminal(); }
};

TEST_F(MRDPages, UprightPassport) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  MRZRandom rng(11);
  MRZPageSpec spec;
  spec.form = kMRZTD3;
  const MRZPage page = MRZMakePage(font, spec, MRZRandomZone(spec.form, &rng));
  const Reading r = Prepare(page, 300, false);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.lines, 2);
  EXPECT_EQ(r.text, page.lines[0] + "\n" + page.lines[1] + "\n");
}

/* Every form at every quarter turn, gray and colour, skewed within 2
 * degrees, blurred and noisy. */
TEST_F(MRDPages, FormsTurnsAndSkews) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  MRZRandom rng(2026);
  int cells = 0, right = 0;
  for (int form = 0; form < 4; ++form)
    for (int turn = 0; turn < 360; turn += 90) {
      MRZPageSpec spec;
      spec.form = form;
      spec.turn = turn;
      // The parity alternates the pixel format, so each form meets two gray and two colour turns:
      // form 0 is in colour at 90 and 270 degrees, form 1 at 0 and 180.
      spec.colour = ((form + turn / 90) & 1) != 0;
      // The page parameters and the zone come from one generator in sequence, so adding or moving
      // a draw changes every page after it.
      spec.skewDeg = rng.Uniform(-2.0, 2.0);
      spec.blur = rng.Uniform(0.3, 1.0);
      spec.noise = rng.Uniform(2.0, 8.0);
      spec.seed = rng.Next();
      const MRZPage page = MRZMakePage(font, spec, MRZRandomZone(form, &rng));
      const Reading r = Prepare(page, 300, form == kMRZTD1);
      SCOPED_TRACE(testing::Message() << "form " << form << " turn " << turn << " skew " << spec.skewDeg);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.lines, MRZLineCount(form));
      std::string truth;
      for (const std::string& l : page.lines) truth += l + "\n";
      for (int c : r.counts) EXPECT_EQ(c, MRZLineLength(form));
      // Characters are compared by position, which means something just when the lengths agree; a
      // reading of another length adds nothing to the count and fails the text comparison below.
      if (r.text.size() == truth.size())
        for (size_t i = 0; i < truth.size(); ++i)
          if (truth[i] != '\n') {
            ++cells;
            right += r.text[i] == truth[i];
          }
      EXPECT_EQ(r.text, truth);
    }
  EXPECT_GE(right, 0.995 * cells);
}

/* The first letter decides the families: a two-line zone of 36 starting
 * with I fits no template, and one starting with P is never tried with the
 * 36 family. */
TEST_F(MRDPages, FirstLetterDecidesTheTemplates) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  for (char letter : {'I', 'P', 'V'}) {
    // Seeding anew for each letter gives the same zone three times, so the outcomes can differ
    // through the first character alone.
    MRZRandom rng(77);
    MRZPageSpec spec;
    spec.form = kMRZMRVB;
    std::vector<std::string> zone = MRZRandomZone(spec.form, &rng);
    zone[0][0] = letter;
    const Reading r = Prepare(MRZMakePage(font, spec, zone), 300, false);
    SCOPED_TRACE(letter);
    EXPECT_EQ(r.rc, letter == 'V' ? 0 : ERR_NOTSUPPORT);
    EXPECT_EQ(r.lines, letter == 'V' ? 2 : 0);
  }
}

}  // namespace
