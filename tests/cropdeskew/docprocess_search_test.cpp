// The fixed-size search and the identity-card recogniser on generated
// scans: cards in laminator pouches, synthetic card fronts and rears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cropdeskew/cdcfixedsize.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdcidcard.h"
#include "idcard_scans.h"

namespace {

using namespace cardscan;

// ---- fixed size ----

TEST(CdcFixedSizeSearch, PouchTooLargeIs106) {
  const uint8_t back[3] = {200, 200, 200};
  // Even with 0.3 added on both sides, the 3.5 x 2.2 document reaches only 4.1 x 2.8, so this 4.2
  // x 2.9 scan is too large in both directions.
  Img im = Blank(4.2, 2.9, 300, back, 1);
  // The outputs start at values the refusal must replace, so the checks below show that the call
  // wrote a "nothing found" flag and the whole image as its rectangle.
  int got = 7, X = 7, Y = 7, SX = 0, SY = 0;
  EXPECT_EQ(cdcBoundaryRemoveFixedSize(0, im.px.data(), 3, 1, im.W, im.H, im.W * 3, 300, 3.5, 2.2, 0.3, 0.3, 300, &got,
                                       &X, &Y, &SX, &SY),
            106);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(X, 0);
  EXPECT_EQ(Y, 0);
  EXPECT_EQ(SX, im.W);
  EXPECT_EQ(SY, im.H);
  // Smaller than the document by more than 4 sample pixels.
  Img small = Blank(3.4, 2.1, 300, back, 2);
  // 0.1 inch short is 30 pixels at 300 dpi, or 10 sample pixels of 3 pixels each, well past the
  // limit of 4.
  EXPECT_EQ(cdcBoundaryRemoveFixedSize(0, small.px.data(), 3, 1, small.W, small.H, small.W * 3, 300, 3.5, 2.2, 0.3, 0.3,
                                       300, &got, &X, &Y, &SX, &SY),
            106);
  EXPECT_EQ(got, 0);
  // This image gets 106 with valid arguments, so the -4 here and in the next two calls shows that
  // bad arguments are reported ahead of a size mismatch. Each call spoils one argument: the short
  // side, the channel count, then the resolution.
  EXPECT_EQ(cdcBoundaryRemoveFixedSize(0, small.px.data(), 3, 1, small.W, small.H, small.W * 3, 300, 3.5, 0.99, 0.3,
                                       0.3, 300, &got, &X, &Y, &SX, &SY),
            -4);
  EXPECT_EQ(cdcBoundaryRemoveFixedSize(0, small.px.data(), 2, 1, small.W, small.H, small.W * 3, 300, 3.5, 2.2, 0.3, 0.3,
                                       300, &got, &X, &Y, &SX, &SY),
            -4);
  EXPECT_EQ(cdcBoundaryRemoveFixedSize(0, small.px.data(), 3, 1, small.W, small.H, small.W * 3, 49, 3.5, 2.2, 0.3, 0.3,
                                       300, &got, &X, &Y, &SX, &SY),
            -4);
  EXPECT_EQ(cdcBoundaryRemoveFixedSize(0, nullptr, 3, 1, small.W, small.H, small.W * 3, 300, 3.5, 2.2, 0.3, 0.3, 300,
                                       &got, &X, &Y, &SX, &SY),
            -2);
}

TEST(CdcFixedSizeSearch, DocumentInAPouch) {
  // The borders stay below the 0.3 passed to the search. The portrait case still passes the long
  // side first, so the search has to work out the orientation itself.
  struct Case {
    double docL, docS, border;
    bool portrait;
  } cases[] = {{3.5, 2.2, 0.15, false}, {3.5, 2.2, 0.2, false}, {3.5, 2.2, 0.25, false},
               {3.5, 2.2, 0.2, true},   {6, 4, 0.2, false}};
  const uint8_t pouch[3] = {95, 95, 98}, paper[3] = {236, 234, 228}, ink[3] = {40, 40, 60}, red[3] = {190, 40, 40};
  int k = 0;
  for (const Case& c : cases) {
    const double w = c.docL + 2 * c.border, h = c.docS + 2 * c.border;
    Img im = Blank(w, h, 300, pouch, 10u + unsigned(k));
    im.Fill(c.border, c.border, c.border + c.docL, c.border + c.docS, 300, paper);
    // The bars stand for print and stay clear of the paper's edges: the last one ends 1.45 inches
    // down a page at least 2.2 high, so the outline remains the paper against the darker pouch.
    for (int l = 0; l < 5; ++l)
      im.Fill(c.border + 0.4, c.border + 0.4 + 0.25 * l, c.border + c.docL - 0.6, c.border + 0.45 + 0.25 * l, 300,
              l == 2 ? red : ink);
    if (c.portrait) im = im.Rotated(1);
    int got = 0, X = 0, Y = 0, SX = 0, SY = 0;
    ASSERT_EQ(cdcBoundaryRemoveFixedSize(0, im.px.data(), 3, 1, im.W, im.H, im.W * 3, 300, c.docL, c.docS, 0.3, 0.3,
                                         300, &got, &X, &Y, &SX, &SY),
              1)
        << k;
    // The border is equal on all four sides, so the same offset holds for X and Y after the
    // quarter turn. A border of 0.2 gives 60 pixels; the portrait 3.5 x 2.2 card is then 660 wide
    // and 1050 high.
    const int bx = Px(c.border * 300);
    const int tw = Px((c.portrait ? c.docS : c.docL) * 300), th = Px((c.portrait ? c.docL : c.docS) * 300);
    EXPECT_EQ(got, 1) << k;
    EXPECT_NEAR(X, bx, 3) << k;
    EXPECT_NEAR(Y, bx, 3) << k;
    // Each edge within one sample pixel (3 pixels) of the truth.
    EXPECT_NEAR(X + SX, bx + tw, 3) << k;
    EXPECT_NEAR(Y + SY, bx + th, 3) << k;
    ++k;
  }
}

// ---- identity card ----

struct CardResult {
  // The return code and the found flag are separate: r is 1 with got 0 when the recogniser ran but
  // saw no identity card. For a found card, type is 1 for a front and 2 for a rear.
  int r, got, type, X, Y, SX, SY;
};

// Zeroes every field first, so an output the call leaves alone reads as 0, and passes one
// resolution for both directions.
CardResult Recognise(const Img& im, int res, int border = 0) {
  CardResult c{};
  c.r = cdcTaiwanIDCard(im.px.data(), 3, 1, im.W, im.H, im.W * 3, res, res, border, &c.got, &c.type, &c.X, &c.Y,
                        &c.SX, &c.SY);
  return c;
}

TEST(CdcIDCardSearch, Refusals) {
  // Called before the first recognition in each of these tests, so that a test does not lean on
  // what an earlier one left behind.
  cdcClearIDCardResult();
  Img im = Front(300);
  int got = 5, type = 5, X = 5, Y = 5, SX = 0, SY = 0;
  EXPECT_EQ(cdcTaiwanIDCard(im.px.data(), 3, 0, im.W, im.H, im.W * 3, 300, 300, 0, &got, &type, &X, &Y, &SX, &SY), 106);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(SX, im.W);
  // A channel count other than the expected 3 is answered with 106 here, while the fixed-size
  // search answers -4 to its two-channel call. A caller cannot treat the codes of both functions
  // alike.
  EXPECT_EQ(cdcTaiwanIDCard(im.px.data(), 1, 1, im.W, im.H, im.W * 3, 300, 300, 0, &got, &type, &X, &Y, &SX, &SY), 106);
  EXPECT_EQ(cdcTaiwanIDCard(im.px.data(), 3, 1, im.W, im.H, im.W * 3, 49, 300, 0, &got, &type, &X, &Y, &SX, &SY), -4);
  EXPECT_EQ(cdcTaiwanIDCard(nullptr, 3, 1, im.W, im.H, im.W * 3, 300, 300, 0, &got, &type, &X, &Y, &SX, &SY), -2);
  // The generated card scans are 3.37 x 2.13 inches, so only the width is wrong here, by 0.83
  // inch.
  Img wide = Blank(4.2, 2.13, 300, kTint, 3);
  EXPECT_EQ(cdcTaiwanIDCard(wide.px.data(), 3, 1, wide.W, wide.H, wide.W * 3, 300, 300, 0, &got, &type, &X, &Y, &SX,
                            &SY),
            106);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(SX, wide.W);
  EXPECT_EQ(SY, wide.H);
}

TEST(CdcIDCardSearch, FrontsAndRears) {
  cdcClearIDCardResult();
  for (int res : {300, 600}) {
    for (int kind = 1; kind <= 2; ++kind) {
      const Img base = kind == 1 ? Front(res) : Rear(res);
      // The expected rectangle is 3.14 x 1.89 inches. On a front it starts 0.12 from the top; on a
      // rear it ends 0.04 above the bottom, which puts its top at 0.20.
      const double ox = 0.12, oy = kind == 1 ? 0.12 : 2.13 - 1.89 - 0.04;
      for (int turn = 0; turn < 3; ++turn) {
        // Turn 1 is a half turn and turn 2 a quarter turn.
        const Img im = turn == 0 ? base : base.Rotated(turn == 1 ? 2 : 1);
        // Truth in source pixels.
        double tx = ox, ty = oy, tw = 3.14, th = 1.89;
        // A half turn measures the offsets from the opposite edges: a rear at (0.12, 0.20) moves
        // to (0.11, 0.04).
        if (turn == 1) tx = 3.37 - ox - 3.14, ty = 2.13 - oy - 1.89;
        // After the quarter turn the old bottom margin becomes the left offset and the old left
        // offset the top one, so a rear lies at (0.04, 0.12) with its sides swapped.
        if (turn == 2) tx = 2.13 - oy - 1.89, ty = ox, tw = 1.89, th = 3.14;
        const CardResult c = Recognise(im, res);
        ASSERT_EQ(c.r, 1) << res << " " << kind << " " << turn;
        EXPECT_EQ(c.got, 1) << res << " " << kind << " " << turn;
        EXPECT_EQ(c.type, kind) << res << " " << kind << " " << turn;
        // The tolerance is 0.02 inch at either resolution: 6 pixels at 300 dpi, 12 at 600.
        const double tol = 2.0 * res / 100;
        EXPECT_NEAR(c.X, tx * res, tol) << res << " " << kind << " " << turn;
        EXPECT_NEAR(c.Y, ty * res, tol) << res << " " << kind << " " << turn;
        EXPECT_NEAR(c.SX, tw * res, tol) << res << " " << kind << " " << turn;
        EXPECT_NEAR(c.SY, th * res, tol) << res << " " << kind << " " << turn;
      }
    }
  }
  // With its border the found card grows by 0.1 inch on every side.
  const CardResult plain = Recognise(Front(300), 300, 0), bordered = Recognise(Front(300), 300, 1);
  if (plain.got && bordered.got) {
    // 0.1 inch is 30 pixels at 300 dpi; the left edge moves out by 30 and the width grows by 60,
    // so the right edge moves out by 30 as well.
    EXPECT_EQ(bordered.X, plain.X - 30);
    EXPECT_EQ(bordered.SX, plain.SX + 60);
  }
}

TEST(CdcIDCardSearch, OtherCardsAreNotFound) {
  cdcClearIDCardResult();
  // A blank tinted card.
  const CardResult blank = Recognise(CardScan(300, 0.12, 0.12, kTint, 31), 300);
  // A card that is not recognised is still a successful call, unlike the refusals with 106.
  EXPECT_EQ(blank.r, 1);
  EXPECT_EQ(blank.got, 0);
  // A business card with text.
  const uint8_t white[3] = {240, 240, 236};
  Img biz = CardScan(300, 0.12, 0.12, white, 32);
  // Six bars that get shorter downwards, from 2.0 inches to 1.0, imitate lines of text; with the
  // red block the card has both black and red content without being an identity card.
  for (int l = 0; l < 6; ++l) biz.Fill(0.4, 0.4 + 0.22 * l, 2.4 - 0.2 * l, 0.47 + 0.22 * l, 300, kBlack);
  biz.Fill(2.6, 0.3, 3.1, 0.8, 300, kRed);
  const CardResult b = Recognise(biz, 300);
  EXPECT_EQ(b.got, 0);
  // A card-sized photo.
  Img photo = CardScan(300, 0.12, 0.12, white, 33);
  // The fixed seed gives the same patches on every run, and the braces below draw the three colour
  // bytes in order.
  std::mt19937 rng(4);
  for (int i = 0; i < 40; ++i) {
    const uint8_t c[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    const double x = 0.12 + (rng() % 280) / 100.0, y = 0.12 + (rng() % 160) / 100.0;
    // The patches are cut at the card's far edges, 0.12 + 3.14 = 3.26 and 0.12 + 1.89 = 2.01. Only
    // x can pass its limit, up to 2.91 + 0.4 = 3.31; y ends at 1.71 + 0.3 = 2.01 at most.
    photo.Fill(x, y, std::min(3.26, x + 0.4), std::min(2.01, y + 0.3), 300, c);
  }
  const CardResult p = Recognise(photo, 300);
  EXPECT_EQ(p.got, 0);
}

}  // namespace
