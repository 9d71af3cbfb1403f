// Calibration stripe on a dark backing: marking, redirection, row flags and
// column shifts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bgalloc_fail.h"
#include "cropdeskew/cdccalibration.h"

namespace {

struct Strip {
  int w, h, ch;
  std::vector<uint8_t> px;
  std::vector<unsigned char*> rows;
  Strip(int w_, int h_, int ch_, int v) : w(w_), h(h_), ch(ch_), px(static_cast<size_t>(w_) * h_ * ch_, v) {
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + static_cast<size_t>(y) * w * ch);
  }
  void Set(int x, int y, int v) {
    for (int c = 0; c < ch; ++c) px[(static_cast<size_t>(y) * w + x) * ch + c] = static_cast<uint8_t>(v);
  }
  void Fill(int x0, int x1, int y0, int y1, int v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, v);
  }
};

struct Tables {
  int w, rowsBefore;
  std::vector<uint8_t> poi, shift, flagsMem;
  std::vector<int16_t> pos;
  Tables(int w_, int n, int before) : w(w_), rowsBefore(before), poi(w_, 255), shift(w_, 0), flagsMem(n + before, 0), pos(w_) {
    for (int i = 0; i < w; ++i) pos[i] = static_cast<int16_t>(i);
  }
  uint8_t* flags() { return flagsMem.data() + rowsBefore; }
};

constexpr int kRes = 300, kW = 600, kS0 = 320, kSW = 15;  // stripe 320..334, E = 3

int Call(Strip& s, Tables& t, int fromTop = 1, int fill = 1, int lumDiff = 18, int bgVal = 30,
         unsigned char* prev = nullptr, int prevRows = 0) {
  int flag = -1;
  cdcDetectBGCalibrationLine(fromTop, fill, prev, s.rows.data(), t.poi.data(), t.pos.data(), t.flags(),
                             t.shift.data(), 8, s.ch, 0, s.w, s.h, prevRows, s.w * s.ch, kRes, kRes, bgVal, lumDiff,
                             &flag);
  return flag;
}

/* Dark backing with the stripe over all rows; from row docFrom a light
 * document through which the stripe shows `lift` levels brighter. */
Strip StripeStrip(int h, int ch, int docFrom, int docTo, int lift) {
  Strip s(kW, h, ch, 30);
  s.Fill(kS0, kS0 + kSW, 0, h, 90);
  if (docFrom < docTo) {
    s.Fill(0, kW, docFrom, docTo, 150);
    s.Fill(kS0, kS0 + kSW, docFrom, docTo, 150 + lift);
  }
  return s;
}

TEST(CalibrationLine, FoundStripeIsTakenOutOfSampling) {
  for (int ch : {1, 3}) {
    Strip s = StripeStrip(300, ch, 0, 0, 0);
    Tables t(kW, 300, 0);
    EXPECT_EQ(Call(s, t, 1, 1), 1);
    for (int x = 0; x < kW; ++x) {
      const bool marked = x >= kS0 - 3 && x <= kS0 + kSW - 1 + 3;
      EXPECT_EQ(t.poi[x] == 0, marked) << x;
      if (marked) {
        EXPECT_TRUE(t.pos[x] < kS0 - 3 || t.pos[x] > kS0 + kSW + 2) << x;
        EXPECT_NE(t.poi[t.pos[x]], 0);
      } else {
        EXPECT_EQ(t.pos[x], x);
      }
    }
    EXPECT_EQ(t.pos[kS0 + 7], kS0 + kSW + 3);  // equal distance: the right one first
    // Short strip (under 1.6 inch): the calibration tables are untouched.
    EXPECT_EQ(t.flagsMem, std::vector<uint8_t>(300, 0));
    EXPECT_EQ(t.shift, std::vector<uint8_t>(kW, 0));
  }
}

TEST(CalibrationLine, NotFound) {
  struct Case {
    const char* what;
    int x0, width, level;
  } cases[] = {
      {"not bright enough", kS0, kSW, 30 + 18 + 15},  // BackgroundVal + LumDiff + 16 is 64
      {"too wide", 280, 72, 90},                      // 2 am = 72 columns
      {"beyond the peak search", 430, 10, 90},        // more than al from the middle
      {"edges too far out", 300 + 50, 20, 90},        // right edge beyond mid + ak
  };
  for (const Case& c : cases) {
    Strip s(kW, 300, 1, 30);
    s.Fill(c.x0, c.x0 + c.width, 0, 300, c.level);
    Tables t(kW, 300, 0);
    EXPECT_EQ(Call(s, t), 0) << c.what;
    EXPECT_EQ(t.poi, std::vector<uint8_t>(kW, 255)) << c.what;
    for (int x = 0; x < kW; ++x) ASSERT_EQ(t.pos[x], x);
  }
  Strip s(kW, 300, 1, 30);
  s.Fill(kS0, kS0 + 10, 0, 300, 64);
  Tables t(kW, 300, 0);
  EXPECT_EQ(Call(s, t), 1);  // exactly BackgroundVal + Tpk is a peak
}

TEST(CalibrationLine, BackingLineFromTheTopOrTheBottom) {
  Strip s(kW, 300, 1, 30);
  s.Fill(kS0, kS0 + kSW, 250, 300, 90);  // only the last rows show the stripe
  Tables t(kW, 300, 0);
  EXPECT_EQ(Call(s, t, 1), 0);
  EXPECT_EQ(Call(s, t, 0), 1);
}

TEST(CalibrationLine, ShiftsAndRowFlags) {
  // The document lets the stripe through in every row from 60: 90 % of the
  // rows, every row flagged 0x80, the centre shift a alone.
  struct Case {
    int lift, a;
  } cases[] = {{25, 3}, {15, 4}, {9, 5}};
  for (const Case& c : cases) {
    Strip s = StripeStrip(600, 3, 60, 600, c.lift);
    Tables t(kW, 600, 0);
    EXPECT_EQ(Call(s, t), 1);
    EXPECT_EQ(t.flagsMem, std::vector<uint8_t>(600, 0x80)) << c.lift;
    for (int x = kS0 + 3; x <= kS0 + kSW - 4; ++x) EXPECT_EQ(t.shift[x], c.a) << x;
    // bands of E = 3 columns outward: a + 1, a + 2, ... up to 7
    for (int band = 1; c.a + band < 8; ++band)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t.shift[kS0 + 3 - 1 - (band - 1) * 3 - k], c.a + band);
        EXPECT_EQ(t.shift[kS0 + kSW - 4 + 1 + (band - 1) * 3 + k], c.a + band);
      }
    const int reach = (8 - 1 - c.a) * 3;
    EXPECT_EQ(t.shift[kS0 + 3 - 1 - reach], 0);
    EXPECT_EQ(t.shift[kS0 + kSW - 4 + 1 + reach], 0);
  }
  Strip weak = StripeStrip(600, 1, 60, 600, 7);  // under 8 on both sides: no correction
  Tables t(kW, 600, 0);
  EXPECT_EQ(Call(weak, t), 1);
  EXPECT_EQ(t.flagsMem, std::vector<uint8_t>(600, 0));
}

TEST(CalibrationLine, GradedRowFlagsBelowEightyPercent) {
  // 540 of 800 rows (67 %): shift a + Z, flags grown by 3 rows, then one
  // graded row of Z + 0 at each end.
  Strip s = StripeStrip(800, 1, 200, 740, 25);
  Tables t(kW, 800, 0);
  EXPECT_EQ(Call(s, t), 1);
  for (int y = 0; y < 800; ++y) {
    const int want = (y >= 197 && y < 743) ? 0x80 : (y == 196 || y == 743) ? 0x81 : 0;
    EXPECT_EQ(t.flags()[y], want) << y;
  }
  EXPECT_EQ(t.shift[kS0 + 7], 4);
}

TEST(CalibrationLine, CarriedRowsComeFirst) {
  Strip s = StripeStrip(400, 1, 0, 400, 25);
  s.Fill(0, kW, 0, 40, 30);  // backing rows with the stripe at the top of the strip
  s.Fill(kS0, kS0 + kSW, 0, 40, 90);
  Strip prev = StripeStrip(200, 1, 0, 200, 25);  // carried rows: document through the stripe
  Tables t(kW, 400, 200);
  EXPECT_EQ(Call(s, t, 1, 1, 18, 30, prev.px.data(), 200), 1);
  // 560 of 600 rows qualify: 93 %, every row, carried ones included, flagged
  for (int y = -200; y < 400; ++y) EXPECT_EQ(t.flags()[y], 0x80) << y;
  Tables alone(kW, 400, 0);
  EXPECT_EQ(Call(s, alone), 1);  // without the carried rows: under 1.6 inch
  EXPECT_EQ(alone.flagsMem, std::vector<uint8_t>(400, 0));
}

TEST(CalibrationLine, NoUsableColumnInReachCopiesTheLeftEntry) {
  Strip s = StripeStrip(300, 1, 0, 0, 0);
  Tables t(kW, 300, 0);
  for (int x = 250; x < 400; ++x) t.poi[x] = 0;
  t.pos[316] = 777;
  EXPECT_EQ(Call(s, t), 1);
  for (int x = kS0 - 3; x <= kS0 + kSW + 2; ++x) EXPECT_EQ(t.pos[x], 777) << x;
}

TEST(CalibrationLine, RefusedInputs) {
  Strip s = StripeStrip(300, 3, 0, 0, 0);
  Tables t(kW, 300, 0);
  auto call = [&](int w, int h, int ch, int seq, int bpl, int lumDiff, int res, int bgVal = 30) {
    int flag = -1;
    cdcDetectBGCalibrationLine(1, 1, nullptr, s.rows.data(), t.poi.data(), t.pos.data(), t.flags(), t.shift.data(), 8,
                               ch, seq, w, h, 0, bpl, res, res, bgVal, lumDiff, &flag);
    return flag;
  };
  EXPECT_EQ(call(kW, 300, 3, 0, kW * 3, -9, kRes), 0);
  EXPECT_EQ(call(kW, 300, 3, 0, kW * 3, -8, kRes, 36), 1);  // edge level 36 - 5 lies above the backing
  t = Tables(kW, 300, 0);
  EXPECT_EQ(call(384, 300, 3, 0, kW * 3, 18, kRes), 0);  // al + ak + aj = 192 is not below 384 / 2
  EXPECT_EQ(call(kW, 239, 3, 0, kW * 3, 18, kRes), 0);
  EXPECT_EQ(call(kW, 36, 3, 0, kW * 3, 18, 45), 0);
  EXPECT_EQ(call(kW, 300, 3, 5, kW * 3, 18, kRes), 0);
  EXPECT_EQ(call(kW, 300, 2, 0, kW * 3, 18, kRes), 0);
  EXPECT_EQ(call(kW, 300, 3, 0, kW * 3 - 1, 18, kRes), 0);
  EXPECT_EQ(t.poi, std::vector<uint8_t>(kW, 255));
  int flag = -1;
  cdcDetectBGCalibrationLine(1, 1, nullptr, nullptr, t.poi.data(), t.pos.data(), t.flags(), t.shift.data(), 8, 3, 0,
                             kW, 300, 0, kW * 3, kRes, kRes, 30, 18, &flag);
  EXPECT_EQ(flag, 0);
  cdcDetectBGCalibrationLine(1, 1, nullptr, s.rows.data(), nullptr, t.pos.data(), t.flags(), t.shift.data(), 8, 3, 0,
                             kW, 300, 0, kW * 3, kRes, kRes, 30, 18, &flag);
  EXPECT_EQ(flag, 0);
  cdcDetectBGCalibrationLine(1, 1, nullptr, s.rows.data(), t.poi.data(), t.pos.data(), t.flags(), t.shift.data(), 8,
                             3, 0, kW, 300, 0, kW * 3, kRes, kRes, 30, 18, nullptr);  // no out flag: still marks
  EXPECT_EQ(t.poi[kS0], 0);
}

TEST(CalibrationLine, AllocationFailures) {
  Strip s = StripeStrip(600, 1, 60, 600, 25);
  BgFailAllocation(0);
  Tables ok(kW, 600, 0);
  EXPECT_EQ(Call(s, ok), 1);
  const int requests = BgFailAllocation(0);
  EXPECT_EQ(requests, 4);
  for (int n = 1; n <= requests; ++n) {
    Tables t(kW, 600, 0);
    BgFailAllocation(n);
    EXPECT_EQ(Call(s, t), 0);
    EXPECT_EQ(BgLiveAllocations(), 0);
    BgFailAllocation(0);
    EXPECT_EQ(t.poi, std::vector<uint8_t>(kW, 255));
    EXPECT_EQ(t.flagsMem, std::vector<uint8_t>(600, 0));
  }
}

}  // namespace
