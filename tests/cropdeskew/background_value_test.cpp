// Backing level, the luminance and chrominance thresholds, and the
// measurement of a whole side stored in the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bgalloc_fail.h"
#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcmodel.h"

namespace {

/* A band at 200 dpi built from 2 x 2 blocks, so that its 100-dpi sample is
 * exactly the given sample (gray) or its luma (colour). */
struct Band {
  int w, h, ch;
  std::vector<uint8_t> px;
  Band(int sw, int sh, int ch_) : w(2 * sw), h(2 * sh), ch(ch_), px(static_cast<size_t>(2 * sw) * 2 * sh * ch_) {}
  void SetSample(int sx, int sy, int r, int g, int b) {
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        uint8_t* p = &px[(static_cast<size_t>(2 * sy + dy) * w + 2 * sx + dx) * ch];
        if (ch == 1) {
          p[0] = static_cast<uint8_t>(r);
        } else {
          p[0] = static_cast<uint8_t>(r);
          p[1] = static_cast<uint8_t>(g);
          p[2] = static_cast<uint8_t>(b);
        }
      }
  }
  void Set(int sx, int sy, int v) { SetSample(sx, sy, v, v, v); }
  int stride() const { return w * ch; }
};

template <class F>
Band MakeBand(int sw, int sh, int ch, F value) {
  Band b(sw, sh, ch);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) b.Set(x, y, value(x, y));
  return b;
}

struct Value {
  int msg, horiz, get, val, l, r, lum, lumV, chr;
};

Value Measure(const Band& b, int lumSwitch = 1, int chrSwitch = 1, int side = 0, int cb = 0, int cr = 0) {
  Value v{};
  v.msg = cdcGetBackgroundValue(lumSwitch, chrSwitch, side, cb, cr, b.px.data(), b.px.data(), 8, b.ch, 0, b.w,
                                b.stride(), b.w, b.stride(), b.h, 200, 200, &v.horiz, &v.get, &v.val, &v.l, &v.r,
                                &v.lum, &v.lumV, &v.chr);
  return v;
}

struct DefaultColour {
  explicit DefaultColour(int colour) { cdcDefaultBackgroundColor(1, 8, 1, colour, 1, 0, nullptr, nullptr, nullptr); }
  ~DefaultColour() { cdcDefaultBackgroundColor(1, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr); }
};

TEST(BackingValue, RefinementBelowOneSixtyOne) {
  // 100 x 40 samples: columns of 155 with a share of 205. A mean of 160 is
  // refined (the 205 columns lie 45 away): 155. A mean of 161 is kept.
  struct Case {
    int light, want;
  } cases[] = {{10, 155}, {12, 161}};
  for (const Case& c : cases) {
    Band b = MakeBand(100, 40, 1, [&](int x, int) { return x < 100 - c.light ? 155 : 205; });
    Value v = Measure(b);
    EXPECT_EQ(v.val, c.want) << c.light;
    EXPECT_EQ(v.get, 1);
  }
}

TEST(BackingValue, TwoToneLosesEveryPixel) {
  Band b = MakeBand(100, 40, 1, [](int x, int) { return x < 50 ? 20 : 230; });
  Value v = Measure(b);
  EXPECT_EQ(v.msg, 103);
  EXPECT_EQ(v.val, 255);  // the default colour
  EXPECT_EQ(v.get, 0);
  EXPECT_EQ(v.lum, 18);
  EXPECT_EQ(v.chr, 128);
}

TEST(BackingValue, UserColourWithinThirtyOne) {
  DefaultColour user(200);
  for (int level : {169, 168, 231, 232}) {
    Band b = MakeBand(100, 40, 1, [&](int, int) { return level; });
    Value v = Measure(b);
    const bool ok = level == 169 || level == 231;
    EXPECT_EQ(v.msg, ok ? 1 : 103) << level;
    EXPECT_EQ(v.val, ok ? level : 200) << level;
  }
}

TEST(BackingValue, FlatBackingLoweredToSeven) {
  // cH = cV = 0 in the first trial: the threshold drops to 7 and is taken:
  // m = 7 + the margin of the level.
  struct Case {
    int level, m;
  } cases[] = {{50, 13}, {64, 13}, {80, 12}, {96, 12}, {150, 10}, {160, 10}, {200, 8}};
  for (const Case& c : cases)
    for (int side : {0, 1}) {
      Band b = MakeBand(100, 40, 1, [&](int, int) { return c.level; });
      Value v = Measure(b, 1, 1, side);
      EXPECT_EQ(v.msg, 1);
      EXPECT_EQ(v.horiz, 1);
      EXPECT_EQ(v.lum, side ? c.m : std::min(c.m + 2, 32)) << c.level;
      EXPECT_EQ(v.lumV, c.m + 3);
      EXPECT_EQ(v.chr, 128);  // gray: no chrominance threshold
    }
}

TEST(BackingValue, TexturedBackingFailsTheSearch) {
  // Counts that keep falling by more than 4 and stay above T20 up to 32.
  srand(11);
  Band b = MakeBand(100, 40, 1, [](int, int) { return rand() % 256; });
  Value v = Measure(b);
  EXPECT_EQ(v.msg, 103);
  EXPECT_EQ(v.get, 1);
  EXPECT_EQ(v.lum, 18);
  EXPECT_EQ(v.lumV, 18);
  // The same texture in neutral colour: the luminance search fails, the
  // chroma search succeeds, and the call reports the last stage: 1.
  srand(11);
  Band c(100, 40, 3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) c.Set(x, y, rand() % 256);
  Value w = Measure(c);
  EXPECT_EQ(w.msg, 1);
  EXPECT_EQ(w.lum, 18);
  EXPECT_EQ(w.chr, 7 + 3);  // accepted at 7 on a level above 96
}

TEST(BackingValue, ChromaThresholdMargins) {
  for (int level : {40, 80, 200}) {
    Band c(100, 40, 3);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 100; ++x) c.SetSample(x, y, level, level, level);
    Value v = Measure(c);
    const int margin = level <= 64 ? 11 : level <= 96 ? 7 : 3;
    EXPECT_EQ(v.msg, 1);
    EXPECT_EQ(v.chr, 7 + margin) << level;
    Value off = Measure(c, 1, 0);
    EXPECT_EQ(off.chr, 128);
  }
}

TEST(BackingValue, SideLevels) {
  Band b = MakeBand(100, 40, 1, [](int x, int) { return x < 20 ? 150 : x >= 80 ? 170 : 160; });
  Value v = Measure(b, 1, 0, 1);
  EXPECT_EQ(v.l, 150);
  EXPECT_EQ(v.r, 170);
  Value n = Measure(b, 1, 0, 0);
  EXPECT_EQ(n.l, n.val);
  int found = -1, l = -1, dl = -1, r = -1, dr = -1;
  Band s = MakeBand(100, 40, 1, [](int x, int y) { return x < 20 ? 150 + (y % 2) * 10 : 170; });
  EXPECT_EQ(cdcGetBackgroundValueSide(s.px.data(), 8, 1, 0, s.w, s.stride(), s.h, 200, 200, 160, &found, &l, &dl, &r,
                                      &dr),
            1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(l, 155);
  EXPECT_EQ(dl, 5);
  EXPECT_EQ(r, 170);
  EXPECT_EQ(dr, 0);
}

TEST(BackingValue, AllocationFailures) {
  Band c(100, 40, 3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) c.Set(x, y, 120);
  BgFailAllocation(0);
  EXPECT_EQ(Measure(c).msg, 1);
  const int requests = BgFailAllocation(0);
  ASSERT_GE(requests, 4);
  for (int n = 1; n <= requests; ++n) {
    BgFailAllocation(n);
    const int msg = Measure(c).msg;
    const int live = BgLiveAllocations();
    BgFailAllocation(0);
    EXPECT_EQ(msg, -9) << n;
    EXPECT_EQ(live, 0) << n;
  }
}

// ---- a whole side ------------------------------------------------------------

struct Records {
  CDCBgInfo* bg;
  CDCInputInfo* in;
  Records() {
    cdcSetContext(0);
    bg = cdcGetBgInfo();
    in = cdcGetInputInfo();
    cdcResetInfo(0, bg, in, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
    cdcResetInfo(1, bg, in, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
  }
  ~Records() {
    cdcResetInfo(0, bg, in, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
    cdcResetInfo(1, bg, in, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
  }
};

int FindColour(Records& rec, const Band& b, int rear, int isLinePair, int detectSide = 0) {
  const unsigned char pad[3] = {1, 2, 3};
  return cdcFindBackgroundColor(rec.bg, rec.in, rear, 1, 1, detectSide, isLinePair, b.px.data(), b.px.data(), 8, b.ch,
                                0, b.w, b.stride(), b.w, b.stride(), b.h, 200, 200, 5, pad);
}

TEST(BackingColour, GrayBackingStoredForItsSide) {
  Records rec;
  Band b = MakeBand(100, 40, 1, [](int, int) { return 128; });
  EXPECT_EQ(FindColour(rec, b, 1, 0), 1);
  EXPECT_EQ(rec.bg->DoGetBackgroundB, 1);
  EXPECT_EQ(rec.bg->BackgroundValB, 128);
  EXPECT_EQ(rec.bg->BackgroundLumDiffB, 12);  // 7 + 3, plus 2 without side detection
  EXPECT_EQ(rec.bg->BackgroundChrDiffB, 128);
  EXPECT_EQ(rec.bg->backgroundWBCbStepB, 0);
  EXPECT_EQ(rec.bg->IsLinePairB, 0);
  EXPECT_EQ(rec.bg->DoDetectHorizontalB, 1);
  EXPECT_EQ(rec.bg->PaddedColorG, 2);
  EXPECT_EQ(rec.bg->DoPadColor, 5);
  EXPECT_EQ(rec.bg->DoGetBackgroundA, 0);  // the other side untouched
  // Flat sides within t of the centre and no deviation: side detection on.
  EXPECT_EQ(rec.bg->DoDetectSideB, 1);
}

TEST(BackingColour, TintedBackingWhiteBalance) {
  Records rec;
  Band b(100, 40, 3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const int n = (x + 2 * y) % 5 - 2;
      b.SetSample(x, y, 200 + n, 200 - n, 215 + n);
    }
  EXPECT_EQ(FindColour(rec, b, 0, 0), 1);
  EXPECT_NEAR(rec.bg->backgroundWBCbStepA, -7, 1);
  EXPECT_NEAR(rec.bg->backgroundWBCrStepA, 2, 1);
  EXPECT_LT(rec.bg->BackgroundChrDiffA, 128);
}

TEST(BackingColour, BlackBackingMeasuredNotRimTested) {
  Records rec;
  srand(2);
  Band b = MakeBand(100, 40, 1, [](int, int) { return 15 + rand() % 3 - 1; });
  EXPECT_EQ(FindColour(rec, b, 0, 0), 1);
  EXPECT_EQ(rec.bg->DoGetBackgroundA, 1);
  EXPECT_EQ(rec.bg->BackgroundValA, 15);
}

TEST(BackingColour, TwoToneLinePairStoredWithDefaultThresholds) {
  Records rec;
  // Columns alternate 40/200 in the sample: the value refinement loses every
  // pixel (103), the rim is not black, the line-pair stage stores the side.
  Band b = MakeBand(100, 40, 1, [](int x, int) { return x % 2 ? 200 : 40; });
  EXPECT_EQ(FindColour(rec, b, 0, 1), 1);
  EXPECT_EQ(rec.bg->IsLinePairA, 1);
  EXPECT_EQ(rec.bg->DoGetBackgroundA, 0);
  EXPECT_EQ(rec.bg->DoDetectHorizontalA, 0);
  EXPECT_EQ(rec.bg->BackgroundLumDiffA, 18);
  EXPECT_EQ(rec.bg->BackgroundValA, 255);
  ASSERT_NE(rec.bg->pBgLineA, nullptr);
  for (int x = 0; x < b.w; ++x) EXPECT_EQ(rec.bg->pBgLineA[x], (x / 2) % 2 ? 200 : 40) << x;
  // Without the line pair nothing is stored.
  Records again;
  EXPECT_EQ(FindColour(again, b, 0, 0), 103);
  EXPECT_EQ(again.bg->IsLinePairA, 0);
  EXPECT_EQ(again.bg->pBgLineA, nullptr);
}

TEST(BackingColour, BlackRimWithoutLinePairIsNotStored) {
  // A band whose value measurement fails (two tones) but whose rim is black:
  // the black test sets its values, yet without a line pair the side keeps
  // what it had.
  Records rec;
  Band b = MakeBand(100, 40, 1,
                    [](int x, int y) { return (x < 4 || x >= 96 || y < 4 || y >= 36) ? 10 : x % 2 ? 20 : 230; });
  EXPECT_EQ(FindColour(rec, b, 0, 0), 103);
  EXPECT_EQ(rec.bg->DoGetBackgroundA, 0);
  EXPECT_EQ(rec.bg->BackgroundValA, 0);
}

TEST(BackingColour, RefusedInputs) {
  Records rec;
  Band b = MakeBand(100, 40, 1, [](int, int) { return 128; });
  const unsigned char pad[3] = {0, 0, 0};
  EXPECT_EQ(cdcFindBackgroundColor(rec.bg, rec.in, 0, 1, 1, 0, 0, nullptr, b.px.data(), 8, 1, 0, b.w, b.stride(), b.w,
                                   b.stride(), b.h, 200, 200, 0, pad),
            103);
  EXPECT_EQ(cdcFindBackgroundColor(rec.bg, nullptr, 0, 1, 1, 0, 0, b.px.data(), b.px.data(), 8, 1, 0, b.w,
                                   b.stride(), b.w, b.stride(), b.h, 200, 200, 0, pad),
            103);
  EXPECT_EQ(cdcFindBackgroundColor(rec.bg, rec.in, 0, 1, 1, 0, 0, b.px.data(), b.px.data(), 8, 1, 0, b.w,
                                   b.stride() - 1, b.w, b.stride(), b.h, 200, 200, 0, pad),
            103);
  EXPECT_EQ(cdcFindBackgroundColor(rec.bg, rec.in, 0, 1, 1, 0, 0, b.px.data(), b.px.data(), 16, 1, 0, b.w,
                                   b.stride(), b.w, b.stride(), b.h, 200, 200, 0, pad),
            -4);
  EXPECT_EQ(rec.bg->DoGetBackgroundA, 0);
}

TEST(BackingColour, AllocationFailures) {
  Band b = MakeBand(100, 40, 1, [](int x, int) { return x % 2 ? 200 : 40; });
  {
    Records rec;
    BgFailAllocation(0);
    EXPECT_EQ(FindColour(rec, b, 0, 1), 1);
  }
  const int requests = BgFailAllocation(0);
  ASSERT_GE(requests, 5);
  for (int n = 1; n <= requests; ++n) {
    int msg = 0;
    BgFailAllocation(n);
    {
      Records rec;  // its reset at the end releases what the record took
      msg = FindColour(rec, b, 0, 1);
    }
    const int live = BgLiveAllocations();
    BgFailAllocation(0);
    EXPECT_LT(msg, 0) << n;
    EXPECT_EQ(live, 0) << n;
  }
}

}  // namespace
