// The detect-only run's argument checks and side choice, as a table. A run
// whose arguments pass meets both sides already processed and stops with
// "wrong calling procedure" (-4000, -1007) before any image work, which
// tells an accepted call from a refused one (-4003 / -4002).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cropdeskew/cdcdetectonly.h"
#include "cropdeskew/cdcengine.h"

namespace {

// Default values form a call that passes the argument checks, so a case changes just the fields it
// is about. The bools decide whether the matching pointer is handed over or replaced by null.
struct Args {
  bool src = true, angle = true, ox = true, oy = true, dw = true, dh = true;
  long depth = 8, channels = 1, seq = 0, w = 64, h = 48, bpl = 64, rx = 300, ry = 300;
  bool ir = false;
  long irBpl = 0;
  long enBG = 0, bg = 0, enLD = 0, ld = 0;
  long cutCorners = 0;
};

// Starting at 7 lets an output that was written as zero be told from one that was left alone.
struct Outs {
  long msg = 0, status = 0, bad = 7, type = 7, ox = 7, oy = 7, w = 7, h = 7, corners = 7;
  float angle = 7.0f;
};

Outs RunInfo(const Args& a) {
  // Four bytes per pixel cover the widest case, 4 channels with lines of 64 * 4 = 256 bytes.
  static std::vector<uint8_t> page(64 * 48 * 4, 200), irPage(64 * 48, 10);
  std::vector<unsigned char*> rows;
  // Rows lie 256 bytes apart whatever a.bpl says, so changing bpl in a case tests the check and
  // not the layout of the buffer.
  for (int y = 0; y < 48; ++y) rows.push_back(page.data() + y * 64 * 4);
  Outs o;
  o.msg = cdcCropDeskewInfo_2D(0, 0, a.enBG, a.bg, a.enLD, a.ld, 0, 0, 0, a.cutCorners, 0,
                               a.src ? rows.data() : nullptr, a.depth, a.channels, a.seq, a.w, a.h, a.bpl, a.rx, a.ry,
                               a.ir ? irPage.data() : nullptr, a.irBpl, &o.bad, &o.type, a.angle ? &o.angle : nullptr,
                               a.ox ? &o.ox : nullptr, a.oy ? &o.oy : nullptr, a.dw ? &o.w : nullptr,
                               a.dh ? &o.h : nullptr, &o.corners, &o.status);
  return o;
}

}  // namespace

// The side flags outlive a call, so they are set before the loop and cleared at the end; left set,
// they would reach later tests.
TEST(CdcDetectOnlyChecks, Table) {
  cdcSetSideResult(0);
  cdcSetSideResult(1);
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer.
    void (*edit)(Args*);
    // Both codes are needed to tell outcomes apart: -1007 comes with accepted calls and with bad
    // values, and -4003 goes with -1013 for a missing pointer but with -1007 for a bad value. In
    // "short lines", 64 pixels of 3 channels need 192 bytes and 191 are given.
    long msg, status;
  } cases[] = {
      {"accepted", [](Args*) {}, -4000, -1007},
      {"no image", [](Args* a) { a->src = false; }, -4003, -1013},
      {"no angle out", [](Args* a) { a->angle = false; }, -4003, -1013},
      {"no origin x", [](Args* a) { a->ox = false; }, -4003, -1013},
      {"no origin y", [](Args* a) { a->oy = false; }, -4003, -1013},
      {"no width out", [](Args* a) { a->dw = false; }, -4003, -1013},
      {"no height out", [](Args* a) { a->dh = false; }, -4003, -1013},
      {"depth 16", [](Args* a) { a->depth = 16; }, -4002, -1008},
      {"2 channels", [](Args* a) { a->channels = 2; a->bpl = 128; }, -4002, -1008},
      {"sequence 6", [](Args* a) { a->seq = 6; }, -4002, -1008},
      {"width 0", [](Args* a) { a->w = 0; }, -4003, -1007},
      {"height 0", [](Args* a) { a->h = 0; }, -4003, -1007},
      {"short lines", [](Args* a) { a->channels = 3; a->seq = 1; a->bpl = 191; }, -4003, -1007},
      {"resolution 0", [](Args* a) { a->ry = 0; }, -4003, -1007},
      {"IR without stride", [](Args* a) { a->ir = true; }, -4003, -1007},
      {"stride without IR", [](Args* a) { a->irBpl = 64; }, -4003, -1007},
      {"IR with stride", [](Args* a) { a->ir = true; a->irBpl = 64; }, -4000, -1007},
      {"backing enable 2", [](Args* a) { a->enBG = 2; }, -4003, -1007},
      {"backing 300 enabled", [](Args* a) { a->enBG = 1; a->bg = 300; }, -4003, -1007},
      {"backing 300 disabled", [](Args* a) { a->bg = 300; }, -4000, -1007},
      {"difference enable 2", [](Args* a) { a->enLD = 2; }, -4003, -1007},
      {"difference 256 enabled", [](Args* a) { a->enLD = 1; a->ld = 256; }, -4003, -1007},
      {"difference 256 disabled", [](Args* a) { a->ld = 256; }, -4000, -1007},
      {"sequence 0, 3 channels", [](Args* a) { a->channels = 3; a->bpl = 192; }, -4002, -1008},
      {"sequence 0, 4 channels", [](Args* a) { a->channels = 4; a->bpl = 256; }, -4002, -1008},
      {"sequence 3, 3 channels", [](Args* a) { a->channels = 3; a->seq = 3; a->bpl = 192; }, -4000, -1007},
  };
  for (const Case& k : cases) {
    // Fresh defaults for each case keep one edit from leaking into the next.
    Args a;
    k.edit(&a);
    const Outs o = RunInfo(a);
    EXPECT_EQ(o.msg, k.msg) << k.what;
    EXPECT_EQ(o.status, k.status) << k.what;
    // Outputs that are given come back as zeros; the corner flag only when asked.
    EXPECT_EQ(o.bad, 0) << k.what;
    EXPECT_EQ(o.type, 0) << k.what;
    // With dw false the function got null, so o.w still holds 7 and must not be compared.
    if (a.dw) {
      EXPECT_EQ(o.w, 0) << k.what;
    }
    if (a.angle) {
      EXPECT_EQ(o.angle, 0.0f) << k.what;
    }
    EXPECT_EQ(o.corners, 7) << k.what;
  }
  // Both sides are still set, so this run ends at -4000 too, yet it has already cleared the corner
  // flag.
  Args a;
  a.cutCorners = 1;
  EXPECT_EQ(RunInfo(a).corners, 0) << "asked for: written";
  // No status out: refused at once, nothing written.
  long type = 7;
  float angle = 1;
  long ox, oy, w, h;
  // The image is null here as well. In the table that case still zeroes type, so a type that stays
  // 7 shows that the missing status pointer is handled before outputs are cleared.
  EXPECT_EQ(cdcCropDeskewInfo_2D(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 8, 1, 0, 64, 48, 64, 300, 300, nullptr, 0,
                                 nullptr, &type, &angle, &ox, &oy, &w, &h, nullptr, nullptr),
            -4003);
  EXPECT_EQ(type, 7);
  cdcClearSideResult(0);
  cdcClearSideResult(1);
}

TEST(CdcDetectOnlyChecks, SideChoiceAfterAStripFront) {
  // Front processed, rear not: the run takes the rear and gets past the side
  // choice (an all-white 64 x 48 page is then too small or not found, but
  // never "wrong calling procedure"); both processed: -6.
  cdcClearSideResult(0);
  // Clearing both flags first makes the test independent of what ran before it.
  cdcClearSideResult(1);
  cdcSetSideResult(0);
  Args a;
  const Outs rear = RunInfo(a);
  // Only the two codes together mean that the side choice failed; either one alone may come from a
  // later stage.
  EXPECT_FALSE(rear.msg == -4000 && rear.status == -1007) << rear.msg << " " << rear.status;
  EXPECT_EQ(cdcGetSideResult(0), 1);
  EXPECT_EQ(cdcGetSideResult(1), 0) << "the run reads the flags, never sets them";
  cdcSetSideResult(1);
  // The arguments are the same as in the first run, so the different result comes from the rear
  // flag alone.
  const Outs both = RunInfo(a);
  EXPECT_EQ(both.msg, -4000);
  EXPECT_EQ(both.status, -1007);
  cdcClearSideResult(0);
  cdcClearSideResult(1);
}
