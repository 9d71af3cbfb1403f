/*
 * aocontourpos.cpp - recognition rules and votes of the contour-position
 *                    recogniser
 *
 *   RecognizeContourPosition    the candidates of one tile against the rules
 *   CheckFiveShapeUpright       the hooked-five test of rule 3, upright
 *   CheckFiveShapeTurned        the same for a turned glyph
 *
 * Each rule row names its templates and two conditions on the depth
 * profiles, one for the glyph upright and its mirror for the glyph turned by
 * 180 degrees. Arial and Times New Roman matches vote at once; magnetic-ink
 * digits are collected and vote only when at least four of them together
 * pass the vote threshold, since isolated blocky shapes are too easily met
 * by chance.
 */
#include <initializer_list>

#include "orientation/aocontourpos.h"

namespace {

/* The profiles and classes of one normalised outline. */
struct Profiles {
  // Eleven depth samples are kept for each side of the glyph, with one class value per side. The
  // rules read samples by fixed index, so all four arrays must be filled before a rule is asked.
  int32_t T[11], B[11], L[11], R[11];
  int32_t cT, cB, cL, cR;
  // This tests a single bit, whereas the rules written with == want the whole class value. A class
  // of 48 contains bit 16 (48 = 32 + 16) and so passes here too, while a class of 256 does not.
  bool fL() const { return (cL & 16) != 0; }
  bool fR() const { return (cR & 16) != 0; }
};

// Both steps are strict, so two equal samples break the chain. A falling profile is tested by
// passing the samples in reverse, as in Lt3(R[9], R[5], R[0]).
inline bool Lt3(int32_t a, int32_t b, int32_t c) { return a < b && b < c; }

// Both ends of the range are included: AllAtMost(T, 1, 4, 9) reads T[1] to T[4] and accepts a
// depth of exactly 9.
bool AllAtMost(const int32_t* P, int from, int to, int32_t limit) {
  for (int k = from; k <= to; ++k)
    if (P[k] > limit) return false;
  return true;
}

bool AllAbove(const int32_t* P, int from, int to, int32_t limit) {
  for (int k = from; k <= to; ++k)
    if (P[k] <= limit) return false;
  return true;
}

// Neighbouring samples are compared in pairs, so the range 0 to 5 gives five comparisons ending
// with P[4] > P[5]. A flat step anywhere fails the test.
bool Descending(const int32_t* P, int from, int to) {
  for (int k = from; k < to; ++k)
    if (!(P[k] > P[k + 1])) return false;
  return true;
}

bool Ascending(const int32_t* P, int from, int to) {
  for (int k = from; k < to; ++k)
    if (!(P[k] < P[k + 1])) return false;
  return true;
}

// Borrowed view of the normalised outline. Only row 3 needs the points themselves; the other rows
// are decided from profiles and classes alone.
struct Outline {
  const int32_t* xs;
  const int32_t* ys;
  int32_t n;
};

/* One rule of a row, for the glyph upright (up) or turned (down). */
bool RuleHolds(int row, bool up, const Profiles& p, const Outline& o) {
  // The turned condition of a row is its upright one with T and B exchanged and L and R exchanged,
  // while the sample indices stay as they are: B[5] < B[0] in row 2 becomes T[5] < T[0]. A change
  // to one half of a row needs the same exchange in the other half.
  const int32_t *T = p.T, *B = p.B, *L = p.L, *R = p.R;
  switch (row) {
    case 1: return up ? (p.cB == 48 && p.cT == 256) : (p.cT == 48 && p.cB == 256);
    case 2: return up ? (p.cT == 256 && B[5] < B[0]) : (p.cB == 256 && T[5] < T[0]);
    // The shape check must answer 0 for this row to hold. It also answers 0 when one of its stages
    // finds no point, so the check can only rule out outlines that pass through all five stages.
    case 3:
      return up ? (T[5] <= 9 && B[5] < B[0] && L[8] <= 19 && R[8] <= 19 && CheckFiveShapeUpright(o.xs, o.ys, o.n) == 0)
                : (B[5] <= 9 && T[5] < T[0] && R[8] <= 19 && L[8] <= 19 && CheckFiveShapeTurned(o.xs, o.ys, o.n) == 0);
    case 4: return up ? (p.cT == 48 && L[0] < L[6] && Lt3(R[1], R[4], R[9])) : (p.cB == 48 && R[0] < R[6] && Lt3(L[1], L[4], L[9]));
    case 5: return up ? (p.cR == 1 && p.cL == 256 && T[5] < T[0] && B[5] < B[10]) : (p.cL == 1 && p.cR == 256 && B[5] < B[0] && T[5] < T[10]);
    case 6: return up ? (p.cT == 48 && p.cB == 48 && p.fL()) : (p.cT == 48 && p.cB == 48 && p.fR());
    case 7: return up ? (p.cT == 48 && p.fL()) : (p.cB == 48 && p.fR());
    case 8: return up ? (p.cL == 256 && T[5] < T[0] && B[5] < B[10]) : (p.cR == 256 && B[5] < B[0] && T[5] < T[10]);
    case 9: return up ? (L[5] > L[0]) : (R[5] > R[0]);
    case 10: return up ? (p.cR == 1 && p.fL()) : (p.cL == 1 && p.fR());
    case 11: return up ? (p.cB == 48 && p.fL()) : (p.cT == 48 && p.fR());
    case 12: return up ? (p.cT == 1 && p.fL() && p.fR()) : (p.cB == 1 && p.fL() && p.fR());
    case 13: return up ? (p.cT == 48) : (p.cB == 48);
    case 14: return up ? (Lt3(R[1], R[5], R[10]) && Lt3(L[9], L[5], L[0])) : (Lt3(L[1], L[5], L[10]) && Lt3(R[9], R[5], R[0]));
    case 15: return up ? (R[6] > R[0]) : (L[6] > L[0]);
    case 16: return up ? (p.fL() && R[0] > R[6] && R[0] > R[9]) : (p.fR() && L[0] > L[6] && L[0] > L[9]);
    case 17: return up ? (p.fL() && R[5] < R[0] && R[0] > R[9]) : (p.fR() && L[5] < L[0] && L[0] > L[9]);
    case 18: return up ? (p.fL() && p.fR() && B[5] <= 9) : (p.fL() && p.fR() && T[5] <= 9);
    case 19: return up ? (R[5] > R[0]) : (L[5] > L[0]);
    case 20: return up ? (B[10] > 50) : (T[10] > 50);
    case 21: return up ? (Lt3(R[1], R[5], R[10]) && L[5] > L[10]) : (Lt3(L[1], L[5], L[10]) && R[5] > R[10]);
    case 22: return up ? (B[5] <= 9 && R[0] > R[9]) : (T[5] <= 9 && L[0] > L[9]);
    // Exchanging the sides leaves this condition unchanged, so one expression serves both
    // directions; rows 25 and 26 are alike. The direction is then decided by which of the two
    // template paths matches.
    case 23: return T[5] <= 9 && B[5] <= 9 && R[2] < R[8] && L[2] < L[8];
    case 24: return up ? (T[5] <= 9 && B[5] <= 9 && R[8] <= 9) : (T[5] <= 9 && B[5] <= 9 && L[8] <= 9);
    case 25: return R[0] > R[10] && L[0] > L[10];
    case 26: return T[5] <= 9 && B[5] <= 9 && R[2] > R[8] && L[2] > L[8];
    case 27: return up ? (T[5] <= 9 && R[1] < R[10] && L[0] > L[9]) : (B[5] <= 9 && L[1] < L[10] && R[0] > R[9]);
    case 28: return up ? (Descending(T, 0, 5) && Ascending(L, 5, 10)) : (Descending(B, 0, 5) && Ascending(R, 5, 10));
    case 29: return up ? (Lt3(R[9], R[5], R[0]) && Lt3(L[1], L[5], L[10])) : (Lt3(L[9], L[5], L[0]) && Lt3(R[1], R[5], R[10]));
    case 30: return up ? (p.fL() && AllAtMost(T, 1, 4, 9)) : (p.fR() && AllAtMost(B, 1, 4, 9));
    case 31:
      return up ? (T[5] <= 9 && T[10] > 50 && (B[0] <= 19 || R[10] <= 19) && AllAbove(R, 0, 8, 10))
                : (B[5] <= 9 && B[10] > 50 && (T[0] <= 19 || L[10] <= 19) && AllAbove(L, 0, 8, 10));
    case 32: return up ? (p.cT == 256 && p.cB == 256 && p.cL == 256 && B[10] <= 79) : (p.cT == 256 && p.cB == 256 && p.cR == 256 && T[10] <= 79);
    case 33: return up ? (B[5] <= 9 && L[5] <= 9 && R[3] > R[9]) : (T[5] <= 9 && R[5] <= 9 && L[3] > L[9]);
    case 34: return up ? (T[5] <= 9 && R[5] <= 9 && L[0] > L[9]) : (B[5] <= 9 && L[5] <= 9 && R[0] > R[9]);
    case 35: return up ? (R[0] > R[9] && L[10] > L[1]) : (L[0] > L[9] && R[10] > R[1]);
    // Row numbers outside 1 to 35 never hold, which also covers arbitrary numbers handed in
    // through AOContourRuleHolds.
    default: return false;
  }
}

/* Row -> (Arial, Times) for immediate rows, (MICR, -1) for deferred ones. */
struct Row {
  int row;
  int first, second;
  bool deferred;
};

// The order matters. Within each hole group the immediate rows come before the deferred ones, so a
// component that votes at once never reaches its deferred rows. Narrow rules also precede the
// wider ones they imply: an outline meeting row 6 upright meets rows 7 and 13 as well. Deferred
// rows hold -1 as second, which must never be used as a template index.
const Row kRows[] = {
    {1, AO_T_NUM_2_ARIAL, AO_T_NUM_2_TIMES, false},   {2, AO_T_NUM_3_ARIAL, AO_T_NUM_3_TIMES, false},
    {3, AO_T_NUM_5_ARIAL, AO_T_NUM_5_TIMES, false},   {4, AO_T_NUM_7_ARIAL, AO_T_NUM_7_TIMES, false},
    {5, AO_T_ENG_C_ARIAL, AO_T_ENG_C_TIMES, false},   {6, AO_T_ENG_E_ARIAL, AO_T_ENG_E_TIMES, false},
    {7, AO_T_ENG_F_ARIAL, AO_T_ENG_F_TIMES, false},   {8, AO_T_ENG_G_ARIAL, AO_T_ENG_G_TIMES, false},
    {9, AO_T_ENG_J_ARIAL, AO_T_ENG_J_TIMES, false},   {10, AO_T_ENG_K_ARIAL, AO_T_ENG_K_TIMES, false},
    {11, AO_T_ENG_L_ARIAL, AO_T_ENG_L_TIMES, false},  {12, AO_T_ENG_M_ARIAL, AO_T_ENG_M_TIMES, false},
    {13, AO_T_ENG_T_ARIAL, AO_T_ENG_T_TIMES, false},  {14, AO_T_ENG_W_ARIAL, AO_T_ENG_W_TIMES, false},
    {15, AO_T_ENG_f_ARIAL, AO_T_ENG_f_TIMES, false},  {16, AO_T_ENG_h_ARIAL, AO_T_ENG_h_TIMES, false},
    {17, AO_T_ENG_k_ARIAL, AO_T_ENG_k_TIMES, false},  {18, AO_T_ENG_m_ARIAL, AO_T_ENG_m_TIMES, false},
    {19, AO_T_ENG_r_ARIAL, AO_T_ENG_r_TIMES, false},  {20, AO_T_ENG_t_ARIAL, AO_T_ENG_t_TIMES, false},
    {21, AO_T_ENG_y_ARIAL, AO_T_ENG_y_TIMES, false},  {22, AO_T_NUM_1_MICR, -1, true},
    {23, AO_T_NUM_2_MICR, -1, true},                  {24, AO_T_NUM_3_MICR, -1, true},
    {25, AO_T_NUM_4_MICR, -1, true},                  {26, AO_T_NUM_5_MICR, -1, true},
    {27, AO_T_NUM_7_MICR, -1, true},                  {28, AO_T_NUM_4_ARIAL, AO_T_NUM_4_TIMES, false},
    {29, AO_T_ENG_A_ARIAL, AO_T_ENG_A_TIMES, false},  {30, AO_T_ENG_R_ARIAL, AO_T_ENG_R_TIMES, false},
    {31, AO_T_ENG_a_ARIAL, AO_T_ENG_a_TIMES, false},  {32, AO_T_ENG_e_ARIAL, AO_T_ENG_e_TIMES, false},
    {33, AO_T_NUM_6_MICR, -1, true},                  {34, AO_T_NUM_9_MICR, -1, true},
    {35, AO_T_NUM_8_MICR, -1, true},
};

// A match waiting for the final count. It keeps the bin and the template but no outline, because
// the outline buffers are overwritten by the next component.
struct Deferred {
  int32_t bin;
  const ContourTemplate* tmpl;
};

}  // namespace

// Each component is normalised, profiled and run through the rows for its hole count; a cheap rule
// test guards each template match. Returns 0 when votes were added and 1 when none were. The four
// coordinate arrays are scratch space supplied by the caller and reused for every component.
int32_t RecognizeContourPosition(int32_t lineAngle, int32_t upBin, int32_t downBin, const AOComponent* components,
                                 int32_t count, int32_t threshold, int32_t* outX, int32_t* outY, int32_t* rotX,
                                 int32_t* rotY, const ContourTemplateTable* table, int32_t* votes) {
  if (components == nullptr || table == nullptr || votes == nullptr || count <= 0) return 1;
  // Both bins index the vote array directly, so a bad one is refused before any vote is written.
  if (upBin < 0 || upBin >= AO_VOTE_BINS || downBin < 0 || downBin >= AO_VOTE_BINS) return 1;
  int32_t result = 1;
  Deferred deferred[AO_DEFERRED_MAX];
  int nDeferred = 0;

  for (int32_t c = 0; c < count; ++c) {
    int32_t n = 0, sw = 0, sh = 0;
    if (!NormaliseContourOutline(components[c].contour, lineAngle, rotX, rotY, outX, outY, &n, &sw, &sh)) continue;
    Profiles p;
    ComputeDepthProfiles(outX, outY, n, sw, sh, p.T, p.B, p.L, p.R);
    p.cT = ClassifyDepthProfile(p.T);
    p.cB = ClassifyDepthProfile(p.B);
    p.cL = ClassifyDepthProfile(p.L);
    p.cR = ClassifyDepthProfile(p.R);
    const Outline o{outX, outY, n};

    int from, to;
    // The hole count selects a contiguous slice of the row table. Components with any other count
    // are passed over, as the continue statements here act on the component loop.
    switch (components[c].holes) {
      case 0: from = 1; to = 27; break;
      case 1: from = 28; to = 34; break;
      case 2:
        // This precondition is the same for both directions, so it is tested once here; row 35
        // itself compares only the left and right profiles.
        if (!(p.T[5] <= 9 && p.B[5] <= 9)) continue;
        from = 35; to = 35;
        break;
      default: continue;
    }

    bool turnEnded = false;
    for (const Row& row : kRows) {
      if (row.row < from || row.row > to) continue;
      // Upright is tried before turned. An immediate match sets turnEnded, which stops this loop
      // and then the row loop, so a component casts at most one immediate vote.
      for (int side = 0; side < 2 && !turnEnded; ++side) {
        const bool up = side == 0;
        if (!RuleHolds(row.row, up, p, o)) continue;
        const int32_t bin = up ? upBin : downBin;
        if (row.deferred) {
          // Once the list is full, further deferred matches are dropped without being tested.
          if (nDeferred >= AO_DEFERRED_MAX) continue;
          const ContourTemplate* t = &table->templates[row.first];
          if (MatchContourTemplate(outX, outY, n, &t->paths[side]))
            deferred[nDeferred++] = Deferred{bin, t};
          continue;
        }
        // The first template that matches casts the vote, so an outline fitting both of a row's
        // templates is counted once, with the weight of the first.
        for (int which : {row.first, row.second}) {
          const ContourTemplate* t = &table->templates[which];
          if (!MatchContourTemplate(outX, outY, n, &t->paths[side])) continue;
          votes[bin] += t->weight;
          result = 0;
          turnEnded = true;
          break;
        }
      }
      if (turnEnded) break;
    }
    // The test comes only after a component has voted, so counts already in the array on entry
    // cannot end the run by themselves. The comparison is strict: with a threshold of 20, a bin at
    // 20 goes on and one at 21 stops. Stopping here discards the deferred matches collected so
    // far.
    if (turnEnded && (votes[upBin] > threshold || votes[downBin] > threshold)) return 0;
  }

  // Matches are counted, not components: one component can add several entries, through different
  // rows or through both directions.
  if (nDeferred >= 4) {
    int64_t sum = 0;
    for (int i = 0; i < nDeferred; ++i) sum += deferred[i].tmpl->weight;
    // The sum runs over both directions together, although each match then votes for its own bin.
    // With a threshold of 20, four matches of weight 5 add up to 20 and cast nothing, while a
    // fifth brings 25 and all five vote.
    if (sum > threshold) {
      for (int i = 0; i < nDeferred; ++i) votes[deferred[i].bin] += deferred[i].tmpl->weight;
      return 0;
    }
  }
  return result;
}

namespace {

/* The five-stage walk shared by both checks; the tests differ by the
 * orientation flag. Every stage walks the ring from its start index up to,
 * not including, the end index e. */
int32_t FiveShape(const int32_t* xs, const int32_t* ys, int32_t n, bool turned) {
  // Missing outlines give 0, the same answer as an outline without the shape, so callers cannot
  // tell the two apart.
  if (xs == nullptr || ys == nullptr || n < 1) return 0;
  // The turned limits in the stages below mirror the upright ones by v -> 100 - v: x > 50 becomes
  // x <= 49 and y <= 39 becomes y >= 61. Any limit changed for one direction has to be mirrored
  // for the other.
  const int32_t edgeY = turned ? 99 : 0;
  int32_t s = 0;
  bool found = false;
  for (int32_t i = 0; i < n; ++i) {
    if (ys[i] != edgeY) continue;
    // The found flag is needed because s starts at 0, which need not be an edge point. Among edge
    // points the leftmost wins, or the rightmost when turned, and a tie keeps the earlier index.
    // Without any edge point the walk starts at index 0.
    if (!found || (turned ? xs[i] > xs[s] : xs[i] < xs[s])) s = i;
    found = true;
  }
  // The end is the point just before the start on the ring. With n = 10 and s = 3, e is 12 % 10 =
  // 2, so a walk visits 3 to 9, then 0 and 1. A single point gives e == s and is refused.
  const int32_t e = (s + n - 1) % n;
  if (e == s) return 0;
  const auto next = [n](int32_t i) { return i + 1 < n ? i + 1 : 0; };

  /* Stage 1 and 2: a staircase along the hook, the last qualifying point. */
  int32_t q1 = -1;
  {
    int32_t bx = turned ? 100 : -1, by = turned ? 100 : -1;
    // A point is accepted only if it passes the last accepted one in both x and y. Upright,
    // (60,5), (70,3), (65,10), (72,12) accepts the first, rejects the second because y falls, and
    // accepts the other two, leaving q1 at (72,12).
    for (int32_t i = s; i != e; i = next(i)) {
      const int32_t x = xs[i], y = ys[i];
      const bool zone = turned ? (x <= 49 && y >= 61) : (x > 50 && y <= 39);
      const bool step = turned ? (x < bx && y < by) : (x > bx && y > by);
      if (zone && step) {
        q1 = i;
        bx = x;
        by = y;
      }
    }
  }
  if (q1 < 0) return 0;
  int32_t q2 = q1;
  {
    // The staircase now runs the opposite way, starting at q1 itself. With coordinates from 0 to
    // 99 the start values let q1 qualify first, so q2 moves on only to a point beyond it in both x
    // and y.
    int32_t bx = turned ? -1 : 100, by = turned ? -1 : 100;
    for (int32_t i = q1; i != e; i = next(i)) {
      const int32_t x = xs[i], y = ys[i];
      const bool zone = turned ? (x <= 49 && y >= 61) : (x > 50 && y <= 39);
      const bool step = turned ? (x > bx && y > by) : (x < bx && y < by);
      if (zone && step) {
        q2 = i;
        bx = x;
        by = y;
      }
    }
  }
  /* Stage 3: the far corner of the bowl. */
  int32_t q3 = -1;
  // Each stage resumes at the point found by the previous one, so the features must occur in this
  // order along the ring. A feature lying before q2 is not seen.
  for (int32_t i = q2; i != e; i = next(i)) {
    const int32_t x = xs[i], y = ys[i];
    if (turned ? (x >= 91 && y <= 49) : (x <= 9 && y > 50))
      if (q3 < 0 || (turned ? x > xs[q3] : x < xs[q3])) q3 = i;
  }
  if (q3 < 0) return 0;
  /* Stage 4: the middle column inside the bowl. */
  int32_t q4 = -1;
  for (int32_t i = q3; i != e; i = next(i)) {
    const int32_t x = xs[i], y = ys[i];
    // Only points exactly on column 50 count, so an outline without such a point between q3 and
    // the end gives 0.
    if (x == 50 && y >= 31 && y <= 69)
      if (q4 < 0 || (turned ? y > ys[q4] : y < ys[q4])) q4 = i;
  }
  if (q4 < 0) return 0;
  /* Stage 5: the innermost point of the bowl's opening. */
  int32_t q5 = -1;
  for (int32_t i = q4; i != e; i = next(i)) {
    const int32_t x = xs[i], y = ys[i];
    // Both bands contain the whole range allowed for q4, so q4 is the first candidate for q5 and
    // is replaced only by a point further out in x.
    const bool band = turned ? (y >= 31 && y <= 79) : (y >= 21 && y <= 69);
    if (band && (q5 < 0 || (turned ? x > xs[q5] : x < xs[q5]))) q5 = i;
  }
  if (q5 < 0) return 0;
  // All comparisons are strict, so an outline where q2 stayed at q1 or q5 stayed at q4 gives 0.
  if (turned)
    return (xs[q2] > xs[q1] && ys[q2] > ys[q1] && xs[q5] > xs[q4] && ys[q5] > ys[q4]) ? 1 : 0;
  return (xs[q2] < xs[q1] && ys[q2] < ys[q1] && xs[q5] < xs[q4] && ys[q5] < ys[q4]) ? 1 : 0;
}

}  // namespace

// Row numbers start at 1, which leaves 0 free to mean that no row was found.
int32_t AOContourTemplateRow(int32_t index) {
  for (const Row& row : kRows)
    if (row.first == index || row.second == index) return row.row;
  return 0;
}

// Evaluates one rule on given data, without template matching. Depths and classes both come in the
// order top, bottom, left, right, and each depth array must hold at least 11 values. The outline
// may be null: only row 3 looks at it, and its shape check then answers 0, which that row accepts.
int32_t AOContourRuleHolds(int32_t row, int32_t up, const int32_t* const depth[4], const int32_t classes[4],
                           const int32_t* xs, const int32_t* ys, int32_t n) {
  if (depth == nullptr || classes == nullptr) return 0;
  for (int i = 0; i < 4; ++i)
    if (depth[i] == nullptr) return 0;
  Profiles p;
  for (int k = 0; k < 11; ++k) {
    p.T[k] = depth[0][k];
    p.B[k] = depth[1][k];
    p.L[k] = depth[2][k];
    p.R[k] = depth[3][k];
  }
  p.cT = classes[0];
  p.cB = classes[1];
  p.cL = classes[2];
  p.cR = classes[3];
  return RuleHolds(row, up != 0, p, Outline{xs, ys, n}) ? 1 : 0;
}

int32_t CheckFiveShapeUpright(const int32_t* xs, const int32_t* ys, int32_t n) { return FiveShape(xs, ys, n, false); }

int32_t CheckFiveShapeTurned(const int32_t* xs, const int32_t* ys, int32_t n) { return FiveShape(xs, ys, n, true); }
