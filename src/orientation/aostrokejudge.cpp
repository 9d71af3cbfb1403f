/*
 * aostrokejudge.cpp - quarter turns of a character's strokes and the
 *                     per-turn decision
 *
 *   StrokeProc     extraction once, three turned copies, a judgement per
 *                  turn, 3 votes per recognised turn
 *   AOTurnStrokes  strokes and character record turned a quarter
 *                  anticlockwise
 *   AOJudgeTurn    does the layout look upright, and by how many degrees
 *                  further: cross, junction, top-bar, low-bar, pair rules
 *
 * The rules look for a rising stroke whose upper end meets a horizontal
 * stroke on both sides and a vertical one above (a junction, or a cross when
 * a vertical one below is met too), and otherwise for a rising and a falling
 * stroke that spread apart downwards (a pair, as in a roof); counts of
 * strokes per zone and at the borders decide between the quarter turns.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "orientation/aochinese.h"

namespace {

// True when every one of the given bits is set, so a mask of two links asks for both links at
// once, not for either.
inline bool Has(uint8_t links, uint8_t bits) { return (links & bits) == bits; }

// Follows the quarter turn anticlockwise: what lay to the right comes to lie above, above goes
// left, left goes below and below goes right. It has to agree with the coordinate mapping in
// AOTurnStrokes, or the link rules would test the wrong neighbours.
uint8_t TurnLinks(uint8_t links) {
  uint8_t out = 0;
  if (links & AO_LINK_BELOW) out |= AO_LINK_RIGHT;
  if (links & AO_LINK_RIGHT) out |= AO_LINK_ABOVE;
  if (links & AO_LINK_ABOVE) out |= AO_LINK_LEFT;
  if (links & AO_LINK_LEFT) out |= AO_LINK_BELOW;
  return out;
}

uint8_t TurnType(uint8_t type) {
  switch (type) {
    case AO_STROKE_HORIZONTAL: return AO_STROKE_VERTICAL;
    case AO_STROKE_VERTICAL: return AO_STROKE_HORIZONTAL;
    case AO_STROKE_RISING: return AO_STROKE_FALLING;
    case AO_STROKE_FALLING: return AO_STROKE_RISING;
    default: return type;
  }
}

/* Kind index of the grid turned with the strokes. */
const int kTurnedKind[4] = {AO_KIND_V, AO_KIND_H, AO_KIND_F, AO_KIND_R};

// A full list drops the new index and logs it, so the count never passes AO_WORD_LIST_MAX through
// this function.
void Append(int32_t* list, int32_t* count, int32_t value) {
  if (*count >= AO_WORD_LIST_MAX) {
    OV_LOG(2, "stroke list full, stroke %d dropped\n", value);
    return;
  }
  list[(*count)++] = value;
}

/* The judge's view of one turn. */
struct Judge {
  const AOStroke* s;
  const AOWord* w;
  int A, B;
  int rising, falling;
  // Limits derived from the sides A (across) and B (down) in AOJudgeTurn. m and Q carry a factor 4
  // so that "5 * run > m" tests for four fifths of the width in integers. With A = 40 and B = 48:
  // d = 24, e = 38, P = 6, h = 20, m = 152, o = 46, Q = 184, and a run must reach 31 to pass 5 *
  // run > m.
  int d, e, P, h, m, o, Q;
  int32_t* angle;

  // An index outside the stroke array yields a shared empty stroke, so the rules can read a "best"
  // stroke without first testing whether there is one.
  const AOStroke& at(int32_t i) const {
    static const AOStroke kEmpty{};
    return (i >= 0 && i < AO_STROKE_MAX) ? s[i] : kEmpty;
  }
  const AOStroke& best() const { return at(w->bestAll); }
  const AOStroke& bestH() const { return at(w->bestH); }
  const AOStroke& bestV() const { return at(w->bestV); }
  bool bestIs(int type) const { return best().type == type; }
  // First index is the zone row from the top, second the zone column from the left, as the turn in
  // AOTurnStrokes shows.
  int G(int i, int j, int kind) const { return w->zone[i][j][kind]; }
  int top(int kind) const { return w->border[AO_BORDER_TOP][kind]; }
  static int r0(const AOStroke& t) { return t.rows[0]; }
  static int c0(const AOStroke& t) { return t.cols[0]; }
  // A stroke without points falls back to entry 0 instead of reading before the array.
  static int rL(const AOStroke& t) { return t.count > 0 ? t.rows[t.count - 1] : t.rows[0]; }
  static int cL(const AOStroke& t) { return t.count > 0 ? t.cols[t.count - 1] : t.cols[0]; }
  static int cM(const AOStroke& t) { return t.cols[std::max(0, t.count / 2)]; }
  static int rM(const AOStroke& t) { return t.rows[std::max(0, t.count / 2)]; }

  /* The longest stroke of two lists in order (first of equal count), or null. */
  const AOStroke* Longest(const int32_t* l1, int n1, const int32_t* l2, int n2, bool upper, bool anyRow) const {
    const AOStroke* found = nullptr;
    auto look = [&](const int32_t* l, int n) {
      for (int i = 0; i < n; ++i) {
        const AOStroke& t = at(l[i]);
        // Unless anyRow is set, a stroke counts only if its first point is on the wanted side of
        // the middle row d: above it for upper, on or below it otherwise.
        if (!anyRow && ((r0(t) < d) != upper)) continue;
        // Strictly greater, so on equal counts the earlier stroke stays, and the first list wins
        // over the second.
        if (found == nullptr || t.count > found->count) found = &t;
      }
    };
    look(l1, n1);
    look(l2, n2);
    return found;
  }
  const AOStroke* LongestFalling() const { return Longest(w->listF1, w->countF1, w->listF, w->countF, true, true); }

  // Votes in either case; only the angle depends on the bar. The callers have already found the
  // best stroke horizontal. With e = 38 a run of 26 is long enough (78 >= 76) and one of 25 is not
  // (75).
  int TopBar() const {
    if (3 * best().runLength >= 2 * e && G(0, 0, AO_KIND_V) && G(0, 1, AO_KIND_H) && G(0, 2, AO_KIND_V)) *angle = 180;
    return 1;
  }
  // Hands back r unchanged, so the caller decides whether the turn votes. With r = 0 StrokeProc
  // ignores the angle, even if 270 was set here.
  int LowBar(const AOStroke& T, int r) const {
    const AOStroke& b = best();
    if (bestIs(AO_STROKE_HORIZONTAL) && r0(b) > d && 4 * b.runLength > 3 * e && std::abs(r0(b) - r0(T)) < P)
      *angle = 270;
    return r;
  }
  int Cross(const AOStroke& T, int form) const;
  int Junction(const AOStroke& T, int form) const;
  int Pair() const;
};

// Every path returns 1, so a cross always votes and the rules merely choose the angle. AOJudgeTurn
// has set the angle to 0, hence a plain return means upright. form is 1 when T came from listR1
// and 2 when it came from listR.
int Judge::Cross(const AOStroke& T, int form) const {
  if (falling == 0) return 1;
  const AOStroke& b = best();
  bool toStep3 = false;
  if (form == 1) {
    if (rising > 2) {
      if (falling > 5 && bestIs(AO_STROKE_HORIZONTAL)) {
        *angle = r0(T) < d ? 90 : 270;
        return 1;
      }
      if (rising >= 6 && falling >= 3) {
        if (bestIs(AO_STROKE_VERTICAL)) {
          if (r0(T) >= d) *angle = 180;
          return 1;
        }
        if (bestIs(AO_STROKE_HORIZONTAL)) return TopBar();
      } else if (falling != 1 && bestIs(AO_STROKE_HORIZONTAL)) {
        return TopBar();
      }
    }
    toStep3 = true;
  } else {
    if (rising <= 2) {
      toStep3 = true;
    } else if (falling > 5 && bestIs(AO_STROKE_HORIZONTAL)) {
      *angle = r0(T) < d ? 90 : 270;
      return 1;
    } else if (rising >= 6 && falling >= 3 && bestIs(AO_STROKE_VERTICAL)) {
      if (r0(T) >= d) *angle = 180;
      return 1;
    } else if ((rising < 6 || falling < 3) && falling == 1) {
      toStep3 = true;
    } else if (bestIs(AO_STROKE_HORIZONTAL)) {
      // Falling counts of 2 to 5 arrive here: 0 returned at the top, 1 went to step 3, and more
      // than 5 with a horizontal best stroke was settled above.
      const int u = b.runLength;
      if ((3 * u >= 2 * e && G(0, 0, AO_KIND_V) && G(0, 1, AO_KIND_H) && G(0, 2, AO_KIND_V)) ||
          (r0(b) > d && 3 * u > 2 * e && std::abs(e - c0(T)) < A / 4)) {
        *angle = 180;
        return 1;
      }
      if (m >= 5 * u || Q >= 5 * bestV().runLength) return 1;
      // For a start column within 0..A this holds when T starts in the left half, and the layout
      // stays upright. With A = 40, column 20 returns here (20 >= 20), while column 21 goes on to
      // 90 degrees (19 < 21).
      if (std::abs(A - c0(T)) >= c0(T)) return 1;
      *angle = 90;
      return 1;
    } else {
      toStep3 = true;
    }
  }
  (void)toStep3;
  /* Step 3. */
  if (G(2, 1, AO_KIND_F) + G(2, 2, AO_KIND_F) >= G(0, 0, AO_KIND_F) + G(0, 1, AO_KIND_F)) {
    const AOStroke* L = LongestFalling();
    // Upright if the longest falling stroke ends at or below the row where T starts, or starts at
    // or to the right of T's middle column.
    if (L != nullptr && (rL(*L) >= r0(T) || c0(*L) >= cM(T))) return 1;
    if (form == 1) {
      if (bestIs(AO_STROKE_VERTICAL) && c0(b) > h && 5 * b.runLength > Q && 2 * bestH().runLength >= A - 1 &&
          std::abs(r0(bestH()) - d) < P) {
        *angle = 180;
        return 1;
      }
    } else if (bestIs(AO_STROKE_VERTICAL) && c0(b) < h && 2 * o < 5 * b.runLength && std::abs(A - c0(T)) < A / 4) {
      return 1;
    }
  }
  *angle = 90;
  return 1;
}

int Judge::Junction(const AOStroke& T, int form) const {
  const AOStroke& b = best();
  int step = 2;
  if (top(AO_KIND_R) == 0 || top(AO_KIND_F) == 0) {
    // An angle set in this block is provisional: the function runs on, and later steps may replace
    // it with 0, 90 or 270. Where a later step just returns 1, the value from here stands.
    if (top(AO_KIND_H) == 0 && top(AO_KIND_V) != 0 && top(AO_KIND_R) == 0 && G(1, 0, AO_KIND_V) == 0 &&
        G(1, 2, AO_KIND_V) == 0 && 6 * o < 10 * bestV().runLength) {
      if (form == 1) {
        // The turn by 180 is withheld only from a horizontal best stroke that covers at least four
        // fifths of e and starts below the middle.
        if (!bestIs(AO_STROKE_HORIZONTAL) || 5 * b.runLength < m || B >= 2 * r0(b)) *angle = 180;
      } else {
        const AOStroke& bh = bestH();
        if (bestIs(AO_STROKE_VERTICAL) && Q < 5 * b.runLength && m < 5 * bh.runLength && std::abs(r0(bh) - r0(T)) < P &&
            std::abs(e - c0(T)) < A / 4)
          *angle = 270;
        else
          *angle = 180;
      }
    }
  } else if (rising != 1 && falling >= 2) {
    // U is a rising stroke starting in the upper half; low and high are falling strokes starting
    // in the lower and upper half. Form 1 picks them by list position, form 2 by length.
    const AOStroke *U = nullptr, *low = nullptr, *high = nullptr;
    if (form == 1) {
      for (int i = 0; i < w->countR1 && U == nullptr; ++i)
        if (r0(at(w->listR1[i])) < d) U = &at(w->listR1[i]);
      // Runs even if listR1 already gave a stroke, so a match in listR replaces it.
      for (int i = 0; i < w->countR; ++i)
        if (r0(at(w->listR[i])) < d) {
          U = &at(w->listR[i]);
          break;
        }
      // Keeps the last match; as listF is scanned after listF1, its match takes precedence.
      auto last = [&](const int32_t* l, int n, bool upper, const AOStroke*& out) {
        for (int i = 0; i < n; ++i)
          if ((r0(at(l[i])) < d) == upper) out = &at(l[i]);
      };
      last(w->listF1, w->countF1, false, low);
      last(w->listF, w->countF, false, low);
      last(w->listF1, w->countF1, true, high);
      last(w->listF, w->countF, true, high);
    } else {
      U = Longest(w->listR1, w->countR1, w->listR, w->countR, true, false);
      low = Longest(w->listF1, w->countF1, w->listF, w->countF, false, false);
      high = Longest(w->listF1, w->countF1, w->listF, w->countF, true, false);
    }
    // T with the lower falling stroke must have at least as many points as U with the upper one:
    // 30 + 20 against 25 + 25 passes. A smaller sum, or any of the three strokes not found, ends
    // without a vote.
    if (U != nullptr && low != nullptr && high != nullptr && low->count + T.count >= high->count + U->count)
      step = 3;
    else
      return LowBar(T, 0);
  }
  if (step == 2 && falling == 0) return LowBar(T, 1);

  /* Step 3. */
  if (G(2, 1, AO_KIND_F) + G(2, 2, AO_KIND_F) < G(0, 1, AO_KIND_F) + G(0, 0, AO_KIND_F)) {
    if (bestIs(AO_STROKE_HORIZONTAL) && 5 * b.runLength >= m && G(0, 0, AO_KIND_F) > 1 && G(0, 1, AO_KIND_V) != 0) {
      *angle = 0;
      return 1;
    }
    if (bestIs(AO_STROKE_VERTICAL) && b.runLength > d && rL(b) < r0(T)) {
      if (form == 1) {
        *angle = 180;
        return 1;
      }
      // Ratio of the short to the long side in thousandths; the test below passes up to 750. Sides
      // 30 and 40 give 750 (250 >= 250) and thus 180 degrees, 31 and 40 give 775 (225 < 275) and
      // fall through to 90. The inner max avoids a division by zero.
      const int t = std::min(A, B) * 1000 / std::max(std::max(A, B), 1);
      if (std::abs(1000 - t) >= std::abs(500 - t)) {
        *angle = 180;
        return 1;
      }
    }
    *angle = 90;
    return 1;
  }
  /* Step 4. */
  if (rising > 2 && falling >= 2) {
    if (bestIs(AO_STROKE_HORIZONTAL)) return TopBar();
  } else if (falling >= 1 && bestIs(AO_STROKE_HORIZONTAL) && cL(T) > h) {
    if (5 * b.runLength < m) return 1;
    bool all = true;
    for (int i : {0, 2})
      for (int jz = 0; jz < 3; ++jz) all = all && G(i, jz, AO_KIND_V) != 0;
    if (all) *angle = 180;
    return 1;
  }
  /* Step 5. */
  const AOStroke* L = LongestFalling();
  // Same test as in Cross, but returning here keeps a provisional 180 from the top-border block,
  // not necessarily 0.
  if (L != nullptr && (rL(*L) >= r0(T) || c0(*L) >= cM(T))) return 1;
  /* Step 6. */
  if (form == 2) {
    if (bestIs(AO_STROKE_HORIZONTAL) && m < 5 * b.runLength && std::abs(B - 2 - r0(b)) < B / 4) {
      *angle = 180;
      return 1;
    }
    const AOStroke& bh = bestH();
    if (bestIs(AO_STROKE_VERTICAL) && c0(b) > h && Q < 5 * b.runLength && 2 * bh.runLength >= A - 1 &&
        std::abs(r0(bh) - d) < P) {
      *angle = 180;
      return 1;
    }
  }
  *angle = 90;
  return 1;
}

int Judge::Pair() const {
  if (falling == 0 || (w->countR1 == 1 && w->countF1 == 1 && w->countR == 0 && w->countF == 0)) return 0;
  // Strokes from listR and listF need more points than a tenth of the longer side; those from
  // listR1 and listF1 take part at any length. Sides 40 and 48 give 4, so 5 points are enough.
  const int L = std::max(A, B) / 10;
  const AOStroke *T = nullptr, *U = nullptr;
  int64_t bestScore = 0;
  auto judgePair = [&](const AOStroke& S1, const AOStroke& S2) {
    // Growth of the column gap from the starts to the ends. Starts at columns 18 and 22 with ends
    // at 5 and 35 give 30 - 4 = 26. A pair that does not widen cannot beat the initial score of 0.
    const int64_t D = std::abs(cL(S1) - cL(S2)) - std::abs(c0(S1) - c0(S2));
    const int64_t score = (std::abs(r0(S1) - rL(S2)) - std::abs(rL(S1) - r0(S2)) < D) ? D : 0;
    // Adds the rectangle between the two starts to the one between the two ends; twice that must
    // stay below the common bounding box. With the columns above, start rows 6 and 8 and end rows
    // 40 and 42, it is 2 * 30 + 2 * 4 = 68 against a box of 36 * 30 = 1080.
    const int64_t spread = static_cast<int64_t>(std::abs(rL(S1) - rL(S2))) * std::abs(cL(S1) - cL(S2)) +
                           static_cast<int64_t>(std::abs(r0(S1) - r0(S2))) * std::abs(c0(S1) - c0(S2));
    const int64_t box = static_cast<int64_t>(std::max(S1.maxRow, S2.maxRow) - std::min(S1.minRow, S2.minRow)) *
                        (std::max(S1.maxCol, S2.maxCol) - std::min(S1.minCol, S2.minCol));
    if (2 * spread < box && score > bestScore) {
      bestScore = score;
      T = &S1;
      U = &S2;
    }
  };
  auto withFalling = [&](const AOStroke& S1) {
    const int nf = std::max(w->countF1, w->countF);
    for (int k = 0; k < nf; ++k) {
      if (k < w->countF1) judgePair(S1, at(w->listF1[k]));
      if (k < w->countF && at(w->listF[k]).count > L) judgePair(S1, at(w->listF[k]));
    }
  };
  const int nr = std::max(w->countR1, w->countR);
  for (int j = 0; j < nr; ++j) {
    if (j < w->countR1) withFalling(at(w->listR1[j]));
    if (j < w->countR && at(w->listR[j]).count > L) withFalling(at(w->listR[j]));
  }
  if (T == nullptr) return 0;
  if (std::abs(c0(*T) - c0(*U)) >= std::abs(cL(*T) - cL(*U))) return 0;

  /* Links of the pair. */
  bool toSix = false;
  // toSix means the angle is settled, as 0 or 180, and the position rules below are skipped; the
  // checks of step 6 can still refuse the pair.
  if (Has(T->endLinks, AO_LINK_RIGHT) && T->startLinks == 0) {
    if (U->startLinks != 0) {
      toSix = true;
    } else if (Has(U->endLinks, AO_LINK_LEFT)) {
      *angle = 180;
      toSix = true;
    }
  } else if (T->startLinks != 0 || U->startLinks != 0) {
    toSix = true;
  }
  if (!toSix) {
    int candidate = 180;
    bool toFive = false;
    if (r0(*T) >= d || r0(*U) >= d) {
      if (!Has(T->endLinks, AO_LINK_ABOVE))
        toFive = true;
      else
        candidate = rL(*T) < rM(bestV()) ? 180 : 270;
    }
    if (toFive) {
      if (Has(U->endLinks, AO_LINK_ABOVE) && (!Has(U->endLinks, AO_LINK_RIGHT) || A / 3 >= bestH().runLength) &&
          (G(2, 2, AO_KIND_H) == 0 || G(2, 2, AO_KIND_F) == 0))
        *angle = 90;
    } else {
      *angle = candidate;
    }
  }
  /* Step 6. */
  const AOStroke& bh = bestH();
  if (bh.type == AO_STROKE_HORIZONTAL && T->count / 2 < bh.count) {
    // Refuses the pair when its ends are too close for the horizontal stroke: with 40 points in bh
    // the gap must be at least 24 columns. The difference is signed, so a U that ends left of T
    // fails as well.
    if ((r0(*T) < r0(bh) && cM(bh) < cM(*U) && r0(bh) - r0(*T) < d) || 10 * (cL(*U) - cL(*T)) < 6 * bh.count)
      return 0;
  }
  const AOStroke& bv = bestV();
  const bool first = bv.type != AO_STROKE_VERTICAL || !(T->startLinks == 0 && T->endLinks == AO_LINK_ABOVE) ||
                     c0(bv) >= h || rM(bv) >= rL(*U);
  return (first && T->bowOffset >= -1 && !Has(U->endLinks, AO_LINK_ABOVE | AO_LINK_BELOW) &&
          (T->count >= U->count || r0(*T) <= d))
             ? 1
             : 0;
}

}  // namespace

void AOTurnStrokes(const AOStroke* strokes, AOStroke* turnedStrokes, const AOWord* word, AOWord* turnedWord,
                   int strokeCount, int reserved, int width) {
  (void)reserved;
  if (strokes == nullptr || turnedStrokes == nullptr || word == nullptr || turnedWord == nullptr) return;
  const int n = std::clamp(strokeCount, 0, AO_STROKE_MAX);
  for (int i = 0; i < n; ++i) {
    const AOStroke& s = strokes[i];
    AOStroke& t = turnedStrokes[i];
    const int count = std::clamp(s.count, 0, static_cast<int>(AO_STROKE_POINTS));
    const bool falling = s.type == AO_STROKE_FALLING;
    for (int q = 0; q < count; ++q) {
      // Slanted strokes are stored from the upper end down. A falling stroke's columns grow along
      // it and become shrinking rows, so its points are read backwards to keep the upper end
      // first.
      const int from = falling ? count - 1 - q : q;
      // A point at row 10, column 30 of a tile 40 wide moves to row 10, column 10. The difference
      // must lie within 0..255 to fit the byte.
      t.rows[q] = static_cast<uint8_t>(width - s.cols[from]);
      t.cols[q] = s.rows[from];
    }
    // Subtracting from the width reverses the order, so the largest row comes from the smallest
    // column: columns 5..30 of 40 become rows 10..35.
    t.maxRow = static_cast<uint8_t>(width - s.minCol);
    t.maxCol = s.maxRow;
    t.minRow = static_cast<uint8_t>(width - s.maxCol);
    t.minCol = s.minRow;
    t.index = s.index;
    t.runLength = s.runLength;
    t.count = s.count;
    t.bow = s.bow;
    t.bowRow = width - s.bowCol;
    t.bowCol = s.bowRow;
    t.bowIndex = s.bowIndex;
    t.bowOffset = falling ? -s.bowOffset : s.bowOffset;
    t.featureCount = std::clamp(s.featureCount, 0, AO_STROKE_FEATURES);
    for (int f = 0; f < t.featureCount; ++f) {
      t.featureRows[f] = width - s.featureCols[f];
      t.featureCols[f] = s.featureRows[f];
    }
    t.type = TurnType(s.type);
    if (s.type == AO_STROKE_RISING) {
      t.startLinks = TurnLinks(s.startLinks);
      t.endLinks = TurnLinks(s.endLinks);
    } else if (falling) {
      // Start and end links change places along with the reversed points.
      t.startLinks = TurnLinks(s.endLinks);
      t.endLinks = TurnLinks(s.startLinks);
    } else {
      t.startLinks = t.endLinks = 0;
    }
    t.bendClass = (s.type == AO_STROKE_RISING && (s.bendClass == 1 || s.bendClass == 2)) ? 3 - s.bendClass
                                                                                          : s.bendClass;
  }

  InitialAOWord(turnedWord);
  // Strokes keep their array index through the turn, so the indices are copied as they are and
  // just move to the kind the stroke has become.
  turnedWord->bestH = word->bestV;
  turnedWord->bestV = word->bestH;
  turnedWord->bestR = word->bestF;
  turnedWord->bestF = word->bestR;
  turnedWord->bestAll = word->bestAll;
  // The turned row r is the old column 2 - r, and the turned column is the old row: the old top
  // right zone [0][2] becomes the top left one [0][0].
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int kind = 0; kind < 4; ++kind) turnedWord->zone[r][c][kTurnedKind[kind]] = word->zone[c][2 - r][kind];
  // Read by the index of the turned border, so the order must match the AO_BORDER values: the old
  // right edge is now on top, the left one at the bottom, the top one on the left and the bottom
  // one on the right.
  const int from[4] = {AO_BORDER_RIGHT, AO_BORDER_LEFT, AO_BORDER_TOP, AO_BORDER_BOTTOM};
  for (int b = 0; b < 4; ++b)
    for (int kind = 0; kind < 4; ++kind) turnedWord->border[b][kTurnedKind[kind]] = word->border[from[b]][kind];
  std::memset(turnedWord->rowMarks, 0, sizeof turnedWord->rowMarks);
  std::memset(turnedWord->colMarks, 0, sizeof turnedWord->colMarks);
  const int nF1 = std::clamp(word->countF1, 0, AO_WORD_LIST_MAX), nF = std::clamp(word->countF, 0, AO_WORD_LIST_MAX);
  const int nR1 = std::clamp(word->countR1, 0, AO_WORD_LIST_MAX), nR = std::clamp(word->countR, 0, AO_WORD_LIST_MAX);
  for (int i = 0; i < nF1; ++i) Append(turnedWord->listR1, &turnedWord->countR1, word->listF1[i]);
  for (int i = 0; i < nF; ++i) Append(turnedWord->listR, &turnedWord->countR, word->listF[i]);
  for (int i = 0; i < nR1; ++i) Append(turnedWord->listF, &turnedWord->countF, word->listR1[i]);
  // A rising stroke of bend class 2 goes to the first falling list, the class having become 1
  // above. The others join the strokes of listR1 in listF, which can therefore fill up and make
  // Append drop some.
  for (int i = 0; i < nR; ++i) {
    const int32_t idx = word->listR[i];
    const bool class2 = idx >= 0 && idx < n && strokes[idx].bendClass == 2;
    if (class2)
      Append(turnedWord->listF1, &turnedWord->countF1, idx);
    else
      Append(turnedWord->listF, &turnedWord->countF, idx);
  }
}

int AOJudgeTurn(const AOStroke* strokes, const AOWord* word, int strokeCount, int A, int B, int turnIndex,
                int32_t* angle) {
  (void)strokeCount;
  (void)turnIndex;
  int32_t dummy = 0;
  if (angle == nullptr) angle = &dummy;
  *angle = 0;
  if (strokes == nullptr || word == nullptr) return 0;
  Judge J{};
  J.s = strokes;
  J.w = word;
  J.A = A;
  J.B = B;
  J.rising = word->countR1 + word->countR;
  J.falling = word->countF1 + word->countF;
  J.d = B / 2;
  J.e = A - 2;
  J.P = B / 8;
  J.h = A / 2;
  J.m = 4 * (A - 2);
  J.o = B - 2;
  J.Q = 4 * (B - 2);
  J.angle = angle;
  if (J.rising == 0) return 0;

  bool pattern = false;
  const AOStroke* lastLooked = nullptr;
  // Returns the first stroke whose start links include 0x15. On the way it records in pattern
  // whether other triples of link bits occurred, and in lastLooked the stroke examined last,
  // across both lists.
  auto look = [&](const int32_t* list, int n) -> const AOStroke* {
    for (int i = 0; i < n; ++i) {
      const AOStroke& t = J.at(list[i]);
      lastLooked = &t;
      if (Has(t.startLinks, 0x54) || Has(t.startLinks, 0x51) || Has(t.startLinks, 0x45) || Has(t.endLinks, 0x15) ||
          Has(t.endLinks, 0x54) || Has(t.endLinks, 0x51) || Has(t.endLinks, 0x45))
        pattern = true;
      if (Has(t.startLinks, 0x15)) return &t;
    }
    return nullptr;
  };
  const int nR1 = std::clamp(word->countR1, 0, AO_WORD_LIST_MAX), nR = std::clamp(word->countR, 0, AO_WORD_LIST_MAX);
  int form = 1;
  const AOStroke* T = look(word->listR1, nR1);
  if (T == nullptr && nR > 0) {
    form = 2;
    T = look(word->listR, nR);
  }
  // Exactly these three bits lead to Junction; any further bit leads to Cross.
  if (T != nullptr) return T->startLinks == 0x15 ? J.Junction(*T, form) : J.Cross(*T, form);
  if (pattern && lastLooked != nullptr && !Has(lastLooked->startLinks, 0x51)) return 0;
  return J.Pair();
}

// Combines the q turns already made with the X degrees the judge still asks for into an index
// 0..3. q = 1 and X = 180 give 90 / 90 = 1. q = 3 and X = 270 give -180, which the added 360 lifts
// to 180, index 2; without it the remainder would stay negative.
int AOTurnVoteIndex(int q, int X) { return (((360 - 90 * q - X) % 360 + 360) % 360) / 90; }

int32_t StrokeProc(char* patch, char* otherPlane, char* maps, int patchWidth, int patchHeight, int stride,
                   int penWidth, int W, int H, int D, AOWord* word, int32_t* result, int characterIndex) {
  (void)otherPlane;
  (void)patchWidth;
  (void)patchHeight;
  (void)stride;
  OV_LOG(10, "In\n");
  if (patch == nullptr || maps == nullptr || word == nullptr || result == nullptr) return 0;
  OvBuffer<AOStroke> arrays[4];
  for (auto& a : arrays) {
    // All four arrays are obtained before any judging, so a failure leaves result untouched.
    a = OvBuffer<AOStroke>(static_cast<AOStroke*>(
        AllocateMemory(nullptr, sizeof(AOStroke) * static_cast<uint64_t>(AO_STROKE_MAX), OV_ALLOC_ZEROFILL)));
    if (!a) {
      /* No room for the strokes: the character gives no vote. */
      OV_LOG(2, "stroke arrays not obtained\n");
      return 0;
    }
  }
  std::unique_ptr<AOWord> words[3] = {std::make_unique<AOWord>(), std::make_unique<AOWord>(),
                                      std::make_unique<AOWord>()};
  int n = 0;
  AOExtractStrokes(patch, maps, arrays[0].get(), &n, word, W, H, D, penWidth, characterIndex);
  // Each turn starts from the previous one, not from the original, and a quarter turn swaps the
  // sides; hence the widths W, H, W. The calls must stay in this order.
  AOTurnStrokes(arrays[0].get(), arrays[1].get(), word, words[0].get(), n, 0, W);
  AOTurnStrokes(arrays[1].get(), arrays[2].get(), words[0].get(), words[1].get(), n, 0, H);
  AOTurnStrokes(arrays[2].get(), arrays[3].get(), words[1].get(), words[2].get(), n, 0, W);
  const AOWord* turnWords[4] = {word, words[0].get(), words[1].get(), words[2].get()};
  const int32_t codes[4] = {1, 4, 3, 2};
  int32_t code = 0;
  for (int q = 0; q < 4; ++q) {
    const int A = (q % 2 == 0) ? W : H, B = (q % 2 == 0) ? H : W;
    int32_t X = 0;
    if (AOJudgeTurn(arrays[q].get(), turnWords[q], n, A, B, q, &X) == 1) {
      // Adds to the caller's counters without clearing them, so votes accumulate over calls;
      // result needs four entries. Several turns of one character may vote, while the returned
      // code is that of the last one that did, or 0 if none.
      result[AOTurnVoteIndex(q, X)] += 3;
      code = codes[q];
    }
  }
  OV_LOG(10, "Out\n");
  return code;
}
