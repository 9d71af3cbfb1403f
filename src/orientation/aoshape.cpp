/*
 * aoshape.cpp - the shape-model recogniser of the orientation engine
 *
 *   AOShapeRecognizeTile     one tile's glyphs against the directory
 *   AOShapeAnalysis          per glyph: signature, descriptors, models,
 *                            start point, glyph angle, window, checks, vote
 *   AOShapeMatchGroup        one group's gate, best models and the first
 *                            that takes the glyph
 *   AOShapeTryModel          one model: start point, window, checks, bin
 *   AOCollectShapeVotes      collected results into votes (Latin only where
 *                            the other groups agree)
 *   AOShapeNearestModel      least projection residual
 *   AOShapeBestModels        the k least L1 descriptor distances
 *   AOShapeSignatureShift    where the model's start lies on the glyph
 *   AOShapeRefineStart       the start point among the contour points
 *   AOShapeGlyphAngle, AOShapeOffAxis, AOShapeWindowStart, AOShapeVoteBin
 *   AOShapeResetDirectory    clears the five result lists
 *   AOShapeProbe, AOShapeModelFromContour, AOShapeMakeModel
 *                            making a model from a sample glyph
 *   AOShapeRefineStartInt, AOShapeFFT128Fixed, AOShapeDescriptorsFixed
 *                            integer forms that nothing calls
 *
 * The probe of a glyph and a model made from a sample glyph go through the
 * same code (ProbeOf), so a model's signature and descriptors are exactly
 * what the recogniser computes for its own sample.
 *
 * A start point on the centroid gives no glyph angle: the candidate model is
 * rejected. When a work buffer cannot be grown the tile's analysis ends with
 * the votes made so far, never reading a half-filled buffer.
 */
#include "orientation/aoshape.h"

#include <cmath>
#include <cstring>

#include "contour/zrfourier.h"
#include "contour/zrpool.h"
#include "contour/zrshape.h"
#include "frame/memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr int kPool = ZR_POOL_ORIENTATION;

// Converts without the undefined behaviour of an out-of-range cast: NaN gives 0 and other values
// saturate. The negated comparison is what lets NaN into the first branch.
inline int32_t TruncToInt32(double v) {
  if (!(v > -2147483649.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

/* The working buffers of one analysis (or one model), tracked under a tag. */
struct Work {
  ZRCentroid centroid;
  ZRSequence distances;
  ZRSequence resampled;
  ZRComplexBuffer spectrum;
  ZRBuffer cosTable, sinTable, work, descriptors;

  // Nothing is allocated here; the buffers start empty and are grown by the calls that fill them.
  // There is no destructor, so a function that makes a Work has to leave through ZRGroupRelease
  // with the same tag.
  explicit Work(int64_t tag) {
    const double one = 1.0, zero = 0.0, target = 128.0;
    std::memset(&centroid, 0, sizeof centroid);
    ZRSequenceInit(&distances, nullptr, 0, 0, &one, &zero, &target, 5, tag, ZR_ALLOC_TRACKED);
    ZRSequenceInit(&resampled, nullptr, 0, 0, &one, &zero, &target, 5, tag, ZR_ALLOC_TRACKED);
    ZRBufferInit(&spectrum, nullptr, 0, 0, tag, ZR_ALLOC_TRACKED);
    ZRBufferInit(&cosTable, nullptr, 0, 0, tag, ZR_ALLOC_TRACKED);
    ZRBufferInit(&sinTable, nullptr, 0, 0, tag, ZR_ALLOC_TRACKED);
    ZRBufferInit(&work, nullptr, 0, 0, tag, ZR_ALLOC_TRACKED);
    ZRBufferInit(&descriptors, nullptr, 0, 0, tag, ZR_ALLOC_TRACKED);
  }
};

/* Steps 2 to 5 of the analysis: centroid, distances, signature, desc. */
int ProbeOf(Work& w, const ZRPoint* points, int n, AOShapeModel* probe) {
  // One Work serves many glyphs in AOShapeAnalysis, so the previous glyph's centroid is wiped
  // before each probe.
  std::memset(&w.centroid, 0, sizeof w.centroid);
  w.centroid.iScale = 128;
  if (ZRPointCentroid(points, n, &w.centroid) != ZR_SUCCESS) return ZR_PARAERROR;
  int code = ZRCentroidDistances(kPool, points, n, &w.centroid, &w.distances);
  if (code != ZR_SUCCESS) return code;
  w.resampled.iDataNumber = AO_SHAPE_SAMPLES;
  w.resampled.iNormFlags = 5;
  code = ZRResampleSequence(kPool, &w.resampled, &w.distances, 4);
  if (code != ZR_SUCCESS) return code;
  const double* v = reinterpret_cast<const double*>(w.resampled.cpBuf);
  for (int i = 0; i < AO_SHAPE_SAMPLES; ++i) {
    const int32_t b = TruncToInt32(v[i]);
    // The signature holds bytes, so samples are truncated and then limited: 127.9 becomes 127 and
    // 300.7 becomes 255.
    probe->signature[i] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
  }
  code = ZRFourierTransform(kPool, &w.resampled, &w.spectrum, 7, 1, 1, &w.cosTable, &w.sinTable, &w.work);
  if (code != ZR_SUCCESS) return code;
  code = ZRFourierDescriptors(kPool, &w.spectrum, &w.descriptors, AO_SHAPE_DESC_SCALE);
  if (code != ZR_SUCCESS) return code;
  // The loop below reads AO_SHAPE_DESC values, so a shorter result has to be refused before it.
  if (w.descriptors.iDataNumber < AO_SHAPE_DESC) return ZR_UNSUPPORT;
  const double* d = reinterpret_cast<const double*>(w.descriptors.cpBuf);
  double sum = 0.0;
  for (int j = 0; j < AO_SHAPE_DESC; ++j) {
    probe->desc[j] = TruncToInt32(d[j]);
    // The norm is summed from the truncated integers, not from d, so that it matches the integer
    // products in AOShapeNearestModel. The 64-bit product keeps a large descriptor from
    // overflowing.
    sum += static_cast<double>(int64_t{probe->desc[j]} * probe->desc[j]);
  }
  probe->descNormSq = sum;
  return ZR_SUCCESS;
}

inline bool Collecting(int voteMode) { return voteMode == AO_SHAPE_COLLECTING; }

// A full list silently drops the result. Code and label are copied along with the bin, but
// AOCollectShapeVotes reads the bin only.
void AppendResult(AOShapeResults& r, const AOShapeModel& m, int bin) {
  if (r.resultCount < 0 || r.resultCount >= AO_SHAPE_RESULTS) return;
  const int i = r.resultCount++;
  r.resultCode[i] = static_cast<int32_t>(m.code);
  std::memcpy(r.resultLabel[i], m.label, sizeof m.label);
  r.resultLabel[i][15] = '\0';
  r.resultBin[i] = bin;
}

inline bool Full(const AOShapeResults& r) { return r.resultCount >= AO_SHAPE_RESULTS; }

inline void AddVote(int32_t* votes, int bin) {
  if (bin >= 0 && bin < AO_VOTE_BINS) votes[bin] += AO_SHAPE_VOTE;
}

}  // namespace

void AOShapeResetDirectory(void) {
  // The whole result block is cleared, so the result count and the consumed count return to 0
  // together. Clearing only the first would make AOCollectShapeVotes skip the next page's early
  // results.
  for (AOShapeGroup& g : AOShapeModelGroups) std::memset(&g.results, 0, sizeof g.results);
}

// The residual is |m|² - (m·p)² / |p|², the squared distance of model m from the line through
// probe p, so the probe's scale drops out. For m = (3, 4), p = (6, 8) gives 25 - 2500/100 = 0, and
// p = (4, 3) gives 25 - 576/25 = 1.96.
int AOShapeNearestModel(const AOShapeModel* models, int count, const AOShapeModel* probe, AOShapeNearest* out) {
  if (out) {
    out->index = -1;
    out->residual = 1e11;
  }
  if (!models || !probe || count <= 0) return -1;
  uint32_t E = 0;
  for (int j = 0; j < AO_SHAPE_DESC; ++j) E += uint32_t(probe->desc[j]) * uint32_t(probe->desc[j]);
  // E is the divisor below, so a zero probe has to leave here.
  if (E == 0) return -1;
  int best = -1;
  double bestResidual = 1e11;
  for (int i = 0; i < count; ++i) {
    uint32_t dot = 0;
    for (int j = 0; j < AO_SHAPE_DESC; ++j) dot += uint32_t(probe->desc[j]) * uint32_t(models[i].desc[j]);
    const double dd = static_cast<double>(dot);
    const double residual = models[i].descNormSq - dd * dd / static_cast<double>(E);
    // Being strict, this keeps the lower index on a tie. If no residual is below 1e11, the result
    // stays -1.
    if (residual < bestResidual) {
      bestResidual = residual;
      best = i;
    }
  }
  if (out) {
    out->index = best;
    out->residual = bestResidual;
  }
  return best;
}

// Keeps a list of at most k entries sorted by rising distance, inserting each model as it comes.
// Returns the index of the nearest one, or -1 for bad or empty input.
int AOShapeBestModels(const AOShapeModel* models, int count, const AOShapeModel* probe, AOShapeBest* list, int k,
                      int* listCount) {
  if (listCount) *listCount = 0;
  if (!models || !probe || !list || k <= 0 || count <= 0) return -1;
  int used = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t dist = 0;
    for (int j = 0; j < AO_SHAPE_DESC; ++j) {
      const int64_t d = int64_t{probe->desc[j]} - models[i].desc[j];
      dist += static_cast<uint32_t>(d < 0 ? -d : d);
    }
    // With the list full, a distance equal to the last entry does not displace it, so earlier
    // models win ties.
    if (used == k && dist >= list[k - 1].distance) continue;
    int at = used;
    while (at > 0 && list[at - 1].distance > dist) --at;
    const int last = used < k ? used : k - 1;
    // Moves the larger entries down by one, losing the last if the list is full. With k = 3 and
    // distances 10, 20, 30, a new 15 goes to position 1 and leaves 10, 15, 20.
    for (int m = last; m > at; --m) list[m] = list[m - 1];
    list[at].index = i;
    list[at].distance = dist;
    if (used < k) ++used;
  }
  if (listCount) *listCount = used;
  return used > 0 ? list[0].index : -1;
}

// Picks the circular shift with the largest sum of products. Rotation does not change the probe's
// sum of squares, so this is also the shift with the least squared difference. The result s means
// that the model's sample 0 lies on the probe's sample s.
int AOShapeSignatureShift(const AOShapeModel* model, const AOShapeModel* probe) {
  if (!model || !probe) return 0;
  /* The probe's signature twice over: every circular shift is a plain run
   * of it. */
  uint8_t twice[2 * AO_SHAPE_SAMPLES];
  std::memcpy(twice, probe->signature, AO_SHAPE_SAMPLES);
  std::memcpy(twice + AO_SHAPE_SAMPLES, probe->signature, AO_SHAPE_SAMPLES);
  int best = 0;
  // Cannot overflow: 128 products of at most 255 x 255 add up to 8323200. A tie keeps the smallest
  // shift, and an all-zero signature gives 0.
  uint32_t bestSum = 0;
  for (int s = 0; s < AO_SHAPE_SAMPLES; ++s) {
    uint32_t sum = 0;
    for (int i = 0; i < AO_SHAPE_SAMPLES; ++i) sum += uint32_t(model->signature[i]) * uint32_t(twice[i + s]);
    if (sum > bestSum) {
      bestSum = sum;
      best = s;
    }
  }
  return best;
}

namespace {

/* The refinement over n distances read through value(i). */
template <class V>
int RefineStart(int n, const AOShapeModel* model, int estimate, V value) {
  // With fewer points than samples, c below would be 0 and the search range empty, so the estimate
  // is returned as it is.
  if (n < AO_SHAPE_SAMPLES) return estimate;
  // The number of contour points per signature sample, rounded down: 300 points give 2.
  const int64_t c = n / AO_SHAPE_SAMPLES;
  int32_t w[16];
  // Sixteen model samples around the start, the last eight followed by the first eight. w[8] is
  // the start sample itself and is compared with the distance at the candidate point i.
  for (int m = 0; m < 8; ++m) {
    w[m] = model->signature[120 + m];
    w[8 + m] = model->signature[m];
  }
  int64_t bestCost = -1, bestI = 0;
  // Tries the points from c before the estimate to c - 1 after it: with n = 300 and an estimate of
  // 100 these are 98 to 101. Adding n keeps the positions positive when the estimate is near 0.
  for (int64_t i = int64_t{n} + estimate - c; i <= int64_t{n} + estimate + c - 1; ++i) {
    int64_t cost = 0;
    for (int m = 0; m < 16; ++m) {
      int64_t at = (i - 8 * c + m * c) % n;
      if (at < 0) at += n;
      const int64_t d = w[m] - value(static_cast<int>(at));
      cost += d < 0 ? -d : d;
    }
    // The cost is the sum of absolute differences; on a tie the earliest candidate stays.
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      bestI = i;
    }
  }
  int64_t r = bestI % n;
  if (r < 0) r += n;
  return static_cast<int>(r);
}

}  // namespace

// Distances are truncated to integers before the comparison, as the signature samples were. The
// buffer must hold doubles, and the estimate must be a valid point index, otherwise the result is
// -1.
int AOShapeRefineStart(const ZRSequence* distances, const AOShapeModel* model, int estimate) {
  if (!distances || !model || !distances->cpBuf || distances->iDataNumber <= 0) return -1;
  const int n = distances->iDataNumber;
  if (estimate < 0 || estimate >= n) return -1;
  const double* d = reinterpret_cast<const double*>(distances->cpBuf);
  return RefineStart(n, model, estimate, [d](int i) { return int64_t{TruncToInt32(d[i])}; });
}

// The same search over a buffer of 32-bit integers, which are used without conversion.
int AOShapeRefineStartInt(const ZRIntSequence* distances, const AOShapeModel* model, int estimate) {
  if (!distances || !model || !distances->cpBuf || distances->iDataNumber <= 0) return -1;
  const int n = distances->iDataNumber;
  if (estimate < 0 || estimate >= n) return -1;
  const int32_t* d = reinterpret_cast<const int32_t*>(distances->cpBuf);
  return RefineStart(n, model, estimate, [d](int i) { return int64_t{d[i]}; });
}

// Gives how far the glyph is turned clockwise, with y growing downwards. For startUp 1, a start
// straight above the centroid is 0, to its right 90 and to its left 270; otherwise 0 is straight
// below and 90 to the left.
bool AOShapeGlyphAngle(double px, double py, double kx, double ky, int startUp, double* angle) {
  const double dx = px - kx, dy = py - ky;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (!(r > 0.0) || !angle) return false;
  double v = (startUp == 1 ? -dy : dy) / r;
  // Rounding can push the quotient slightly past 1, where acos would return NaN.
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  double a = std::acos(v) * kDegreesPerRadian;
  // acos covers only 0 to 180, so the side of the centroid on which the start lies selects the
  // other half turn.
  if (startUp == 1 ? kx > px : kx < px) a = 360.0 - a;
  *angle = a;
  return true;
}

// Tells whether the glyph angle plus the line angle is away from the permitted directions. Latin
// glyphs must be near a multiple of 180; the other groups may also be near a multiple of 90, so a
// sum of 90 is off axis for Latin alone.
bool AOShapeOffAxis(double a, double lineAngle, int group) {
  const int32_t t = TruncToInt32(a + lineAngle);
  // Negated in 64 bits because the conversion can yield INT32_MIN, which has no positive 32-bit
  // counterpart.
  const int64_t N = t < 0 ? -int64_t{t} : t;
  const int64_t m180 = N % 180, m90 = N % 90;
  if (m180 < AO_SHAPE_WINDOW || m180 > 180 - AO_SHAPE_WINDOW) return false;
  if (group == AO_GROUP_LATIN) return true;
  return m90 >= AO_SHAPE_WINDOW && m90 <= 90 - AO_SHAPE_WINDOW;
}

// Without a line angle (-1.0) the glyph angle itself is rounded to a bin. Otherwise the glyph only
// chooses the quarter turn and the line angle supplies the precision: a = 85 with a line angle of
// 3 gives t = 88, base 450 and bin 87.
int AOShapeVoteBin(double a, double lineAngle) {
  auto mod360 = [](int32_t v) { return ((v % 360) + 360) % 360; };
  if (lineAngle == -1.0) return mod360(TruncToInt32(a + 0.5));
  // Two full turns are added so that moderately negative sums are positive before truncation,
  // which would otherwise round them towards zero.
  const int t = mod360(TruncToInt32(a + lineAngle + 720.0));
  int base = 360;
  if (t >= 45 && t <= 134)
    base = 450;
  else if (t >= 135 && t <= 224)
    base = 540;
  else if (t >= 225 && t <= 314)
    base = 630;
  return mod360(TruncToInt32(0.5 - lineAngle + base));
}

// Accepts the start if its angle fits the text line, or else moves it by one contour point. *angle
// is written only on success and belongs to the returned point, which need not be the one passed
// in.
int AOShapeWindowStart(const ZRPoint* pts, int n, double kx, double ky, int startUp, double lineAngle, int group,
                       int start, double* angle) {
  if (!pts || n <= 0 || start < 0 || start >= n || !angle) return -1;
  double a = 0.0;
  if (!AOShapeGlyphAngle(pts[start].iX, pts[start].iY, kx, ky, startUp, &a)) return -1;
  if (lineAngle != -1.0 && AOShapeOffAxis(a, lineAngle, group)) {
    // The contour is treated as a ring, so point 0 and point n - 1 are neighbours. The previous
    // point is tried first and wins if both would do.
    const int neighbours[2] = {start == 0 ? n - 1 : start - 1, start == n - 1 ? 0 : start + 1};
    int found = -1;
    for (int p : neighbours) {
      double pa = 0.0;
      if (AOShapeGlyphAngle(pts[p].iX, pts[p].iY, kx, ky, startUp, &pa) && !AOShapeOffAxis(pa, lineAngle, group)) {
        found = p;
        a = pa;
        break;
      }
    }
    if (found < 0) return -1;
    start = found;
  }
  *angle = a;
  return start;
}

// Each step needs the one before: the signature shift gives a coarse start, refinement a contour
// point, and the window check the final point and angle. Any rejection gives -1, otherwise the
// result is the bin.
int AOShapeTryModel(const AOShapeModel* model, const AOShapeModel* probe, const ZRPoint* pts, int n,
                    const ZRCentroid* centroid, const ZRSequence* distances, double lineAngle, int group,
                    int* startOut) {
  if (!model || !probe || !pts || n <= 0 || !centroid || !distances) return -1;
  const int s = AOShapeSignatureShift(model, probe);
  // Scales from samples to contour points: shift 64 of 128 with 300 points gives 150. As s is
  // below the sample count, the estimate stays below n, which AOShapeRefineStart requires.
  const int estimate = static_cast<int>(int64_t{s} * n / AO_SHAPE_SAMPLES);
  int start = AOShapeRefineStart(distances, model, estimate);
  if (start < 0) return -1;
  double a = 0.0;
  // The start may have moved here, so the two checks below must use the new value and cannot be
  // placed earlier.
  start = AOShapeWindowStart(pts, n, centroid->dX, centroid->dY, model->startUp, lineAngle, group, start, &a);
  if (start < 0) return -1;
  if (AOShapeCheckAngleSignature(pts, n, centroid, start, model) != 1) return -1;
  if (AOShapeCheckAspect(pts, n, centroid->dX, centroid->dY, start, model) != 1) return -1;
  if (startOut) *startOut = start;
  return AOShapeVoteBin(a, lineAngle);
}

// Works in two stages: the nearest model by residual only decides whether the group is considered
// at all, then the models closest by descriptor distance are tried in order until one yields a
// bin. The model that votes need not be the one that opened the gate.
int AOShapeMatchGroup(const AOShapeModel* models, int count, const AOShapeModel* probe, const ZRPoint* pts, int n,
                      const ZRCentroid* centroid, const ZRSequence* distances, double lineAngle, int group,
                      AOShapeNearest* nearestOut, int* votedOut) {
  if (votedOut) *votedOut = -1;
  AOShapeNearest nearest;
  const bool gate = AOShapeNearestModel(models, count, probe, &nearest) >= 0 &&
                    nearest.residual < models[nearest.index].projLimit;
  if (nearestOut) *nearestOut = nearest;
  if (!gate) return -1;
  AOShapeBest best[AO_SHAPE_BEST];
  int bestCount = 0;
  AOShapeBestModels(models, count, probe, best, AO_SHAPE_BEST, &bestCount);
  for (int b = 0; b < bestCount; ++b) {
    const AOShapeModel& model = models[best[b].index];
    // The limit belongs to the model, so this goes on rather than stopping: a farther model with a
    // wider limit may still qualify.
    if (!(best[b].distance < static_cast<uint32_t>(model.descLimit))) continue;
    const int bin = AOShapeTryModel(&model, probe, pts, n, centroid, distances, lineAngle, group, nullptr);
    if (bin < 0) continue;
    if (votedOut) *votedOut = best[b].index;
    return bin;
  }
  return -1;
}

int AOShapeAnalysis(AOShapeGroup* groups, const AOGlyphContours* glyphs, int glyphCount, int maxHoles, int minPoints,
                    int32_t* votes, double lineAngle, int voteMode) {
  ZR_ROUTINE_TAG(lTag);
  // Leaving without ZRGroupRelease is fine at this point, since no Work exists yet.
  if (!groups || !votes || (!glyphs && glyphCount > 0)) return ZR_PARAERROR;
  const bool collecting = Collecting(voteMode);
  Work w(lTag);
  AOShapeModel probe;
  std::memset(&probe, 0, sizeof probe);
  for (int gi = 0; gi < glyphCount; ++gi) {
    const AOGlyphContours& glyph = glyphs[gi];
    const AOContour* outer = glyph.outer;
    if (!outer || !outer->points || glyph.holeCount < 0 || glyph.holeCount > maxHoles) continue;
    const int n = outer->count;
    if (n < minPoints || n <= 0) continue;
    // Models are filed by number of holes, and glyphs with 11 or more share the last slot. A glyph
    // is compared only with models from its own slot.
    const int slot = glyph.holeCount > 11 ? 11 : glyph.holeCount;
    bool any = false;
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g) any = any || (groups[g].models[slot] && groups[g].modelCount[slot] > 0);
    if (!any) continue; /* no model to compare with: nothing to compute */
    const ZRPoint* pts = outer->points;
    const int code = ProbeOf(w, pts, n, &probe);
    // Success is returned on purpose: votes and results of the earlier glyphs stand, and the
    // caller goes on with them.
    if (code == ZR_LOWMEMORY) return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
    if (code != ZR_SUCCESS) continue; /* no extent: nothing to match */
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g) {
      const AOShapeModel* M = groups[g].models[slot];
      const int m = groups[g].modelCount[slot];
      if (!M || m <= 0) continue;
      AOShapeResults& results = groups[g].results;
      // One full list ends the analysis for all groups and remaining glyphs, not just for its own
      // group. The same test after the append stops at once when the last place is taken.
      if (collecting && Full(results)) return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
      int voted = -1;
      const int bin =
          AOShapeMatchGroup(M, m, &probe, pts, n, &w.centroid, &w.distances, lineAngle, g, nullptr, &voted);
      // The groups are independent of each other, so one glyph can give a vote in each of them but
      // at most one per group.
      if (bin >= 0) {
        if (collecting)
          AppendResult(results, M[voted], bin);
        else
          AddVote(votes, bin);
      }
      if (collecting && Full(results)) return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
    }
  }
  return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
}

// Turns results not yet counted into votes. The Latin list has to come last, because the bins
// agreed by the other four groups decide which of its results count.
void AOCollectShapeVotes(AOShapeGroup* groups, int32_t* votes) {
  if (!groups || !votes) return;
  int agreed[AO_SHAPE_AGREED_BINS];
  int agreedCount = 0;
  auto isAgreed = [&](int bin) {
    for (int i = 0; i < agreedCount; ++i)
      if (agreed[i] == bin) return true;
    return false;
  };
  static const int kOrder[4] = {AO_GROUP_HAN, AO_GROUP_KANA, AO_GROUP_HANGUL, AO_GROUP_DIGITS};
  for (int g : kOrder) {
    AOShapeResults& r = groups[g].results;
    const int end = r.resultCount < AO_SHAPE_RESULTS ? r.resultCount : AO_SHAPE_RESULTS;
    // Starting at the consumed count makes each result vote once, although the lists keep growing
    // from tile to tile.
    for (int i = r.consumedCount < 0 ? 0 : r.consumedCount; i < end; ++i) {
      const int bin = r.resultBin[i];
      if (bin < 0 || bin >= AO_VOTE_BINS) continue;
      votes[bin] += AO_SHAPE_VOTE;
      // The comparison uses the bin's whole total, including votes from earlier tiles. A bin
      // enters the agreed list only when a new result falls into it during this call.
      if (votes[bin] > AO_SHAPE_AGREEMENT && !isAgreed(bin) && agreedCount < AO_SHAPE_AGREED_BINS)
        agreed[agreedCount++] = bin;
    }
    r.consumedCount = r.resultCount;
  }
  AOShapeResults& latin = groups[AO_GROUP_LATIN].results;
  const int end = latin.resultCount < AO_SHAPE_RESULTS ? latin.resultCount : AO_SHAPE_RESULTS;
  for (int i = latin.consumedCount < 0 ? 0 : latin.consumedCount; i < end; ++i) {
    const int bin = latin.resultBin[i];
    if (bin < 0 || bin >= AO_VOTE_BINS) continue;
    // With no agreed bin, as on a page of Latin text alone, every Latin result with a valid bin
    // votes.
    if (agreedCount == 0 || isAgreed(bin)) votes[bin] += AO_SHAPE_VOTE;
  }
  // Latin results that were refused are marked as consumed too, so a later agreement does not
  // bring them back.
  latin.consumedCount = latin.resultCount;
}

int AOShapeRecognizeTile(const AOGlyphContours* glyphs, int glyphCount, int32_t* votes, double lineAngle,
                         int voteMode) {
  ZR_ROUTINE_TAG(lTag);
  AOShapeAnalysis(AOShapeModelGroups, glyphs, glyphCount, AO_SHAPE_MAX_HOLES, AO_SHAPE_MIN_POINTS, votes, lineAngle,
                  voteMode);
  // The analysis result is ignored: after an early end, the results collected so far are still
  // turned into votes.
  if (Collecting(voteMode) && votes) AOCollectShapeVotes(AOShapeModelGroups, votes);
  return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
}

/* ---- model making ---- */

int AOShapeProbe(const ZRPoint* points, int count, AOShapeModel* probe, double* resampled) {
  ZR_ROUTINE_TAG(lTag);
  if (!points || !probe || count < 0) return ZR_PARAERROR;
  if (count == 0) return ZR_NODATA;
  Work w(lTag);
  const int code = ProbeOf(w, points, count, probe);
  // Copied before the release below, because the samples lie in a tracked buffer of w.
  if (code == ZR_SUCCESS && resampled)
    std::memcpy(resampled, w.resampled.cpBuf, sizeof(double) * AO_SHAPE_SAMPLES);
  return ZRGroupRelease(kPool, code, lTag);
}

int AOShapeModelFromContour(const ZRPoint* points, int count, int holeCount, int startUp, uint32_t code,
                            const char* label, AOShapeModel* out) {
  ZR_ROUTINE_TAG(lTag);
  if (!points || !out || count < 0 || holeCount < 0 || (startUp != 0 && startUp != 1)) return ZR_PARAERROR;
  // The same minimum number of points that AOShapeRecognizeTile asks of a glyph.
  if (count < AO_SHAPE_MIN_POINTS) return ZR_FEWDATA;
  if (holeCount > AO_SHAPE_MAX_HOLES) return ZR_UNSUPPORT;
  /* The traced chain repeats its first point at the end; the ring is the
   * chain without that repetition. */
  const bool closed = points[0].iX == points[count - 1].iX && points[0].iY == points[count - 1].iY;
  const int ring = closed ? count - 1 : count;
  double mean[2];
  {
    double sx = 0.0, sy = 0.0;
    // Sums over the whole chain, so a repeated closing point counts twice. The mean serves only to
    // choose the start column; the centroid used later comes from ProbeOf.
    for (int i = 0; i < count; ++i) {
      sx += points[i].iX;
      sy += points[i].iY;
    }
    mean[0] = sx / count;
    mean[1] = sy / count;
  }
  /* The start: the outline point in the centroid's column, top or bottom. */
  const int32_t column = static_cast<int32_t>(std::floor(mean[0] + 0.5));
  int start = -1;
  for (int i = 0; i < ring; ++i) {
    if (points[i].iX != column) continue;
    // With y growing downwards, the smallest y is the top point, used for startUp 1, and the
    // largest the bottom one. The first such point in chain order wins a tie.
    if (start < 0 || (startUp == 1 ? points[i].iY < points[start].iY : points[i].iY > points[start].iY)) start = i;
  }
  if (start < 0) return ZR_UNSUPPORT;
  const int n = ring + (closed ? 1 : 0);
  OvBuffer<ZRPoint> chainBlock = OvAlloc<ZRPoint>(static_cast<uint64_t>(n), false);
  if (!chainBlock) return ZR_LOWMEMORY;
  ZRPoint* chain = chainBlock.get();
  // Rotates the ring so that it begins at the start: five points with start 3 become 3, 4, 0, 1,
  // 2. A closed chain then repeats its new first point, keeping the form of a traced contour.
  for (int i = 0; i < ring; ++i) chain[i] = points[(start + i) % ring];
  if (closed) chain[ring] = chain[0];

  AOShapeModel model;
  // projLimit and descLimit stay 0 in the finished model. The caller has to set them, since
  // AOShapeMatchGroup accepts only distances strictly below descLimit.
  std::memset(&model, 0, sizeof model);
  if (label) {
    std::strncpy(model.label, label, sizeof model.label - 1);
    model.label[sizeof model.label - 1] = '\0';
  }
  model.code = code;
  model.holeCount = static_cast<uint32_t>(holeCount);
  model.startUp = static_cast<uint8_t>(startUp);
  Work w(lTag);
  // Probing the rotated chain puts sample 0 of the signature at the start point, which is what
  // AOShapeSignatureShift and the refinement assume of a model.
  int rc = ProbeOf(w, chain, n, &model);
  if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc, lTag);
  double a = 0.0;
  // The angle is not stored; the call only rejects a start lying on the centroid, from which no
  // glyph angle could be measured.
  if (!AOShapeGlyphAngle(chain[0].iX, chain[0].iY, w.centroid.dX, w.centroid.dY, startUp, &a))
    return ZRGroupRelease(kPool, ZR_UNSUPPORT, lTag);
  const double one = 1.0, zero = 0.0, target = 128.0;
  ZRSequence seq;
  ZRSequenceInit(&seq, nullptr, 0, 0, &one, &zero, &target, 5, lTag, ZR_ALLOC_TRACKED);
  rc = AOContourAngleSequence(chain, n, &w.centroid, &seq, 0, startUp, 0.0);
  if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc, lTag);
  AOAngleSequenceToBytes(model.angleSignature, AO_SHAPE_ANGLE_BYTES, 4.0 * kPi, 127.0, 4.0 * kPi, 127.0, &seq);
  *out = model;
  return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
}

// Traces a glyph map and makes the model from the outer contour with the largest bounding box, so
// small specks beside the glyph do not matter. A map without such a contour gives ZR_NODATA.
int AOShapeMakeModel(const uint8_t* map, int startUp, uint32_t code, const char* label, AOShapeModel* out) {
  if (!map || !out) return ZR_PARAERROR;
  OvBuffer<ZRPoint> points = OvAlloc<ZRPoint>(AO_STORE_CAPACITY);
  OvBuffer<AOContour> outerItems = OvAlloc<AOContour>(AO_LIST_CAPACITY);
  OvBuffer<AOContour> holeItems = OvAlloc<AOContour>(AO_LIST_CAPACITY);
  OvBuffer<uint8_t> visited = OvAlloc<uint8_t>(AO_MAP_CELLS);
  if (!points || !outerItems || !holeItems || !visited) return ZR_LOWMEMORY;
  AOPointStore store{points.get(), 0, AO_STORE_CAPACITY};
  AOContourList outers{outerItems.get(), 0, AO_LIST_CAPACITY}, holes{holeItems.get(), 0, AO_LIST_CAPACITY};
  int32_t offsets[8];
  AOP_DirectionOffsets(offsets);
  AOP_ExtractContours(map, offsets, visited.get(), &store, &outers, &holes);
  int best = -1;
  int64_t bestArea = 0;
  for (int i = 0; i < outers.count; ++i) {
    const int64_t area = int64_t{outers.items[i].width} * outers.items[i].height;
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  if (best < 0) return ZR_NODATA;
  const AOContour& c = outers.items[best];
  int holeCount = 0;
  for (int i = 0; i < holes.count; ++i) {
    const AOContour& h = holes.items[i];
    // Holes are assigned by bounding box, edges included, and not by following the outline. The
    // count becomes the model's holeCount.
    if (h.minX >= c.minX && h.maxX <= c.maxX && h.minY >= c.minY && h.maxY <= c.maxY) ++holeCount;
  }
  return AOShapeModelFromContour(c.points, c.count, holeCount, startUp, code, label, out);
}

/* ---- integer forms ---- */

int AOShapeFFT128Fixed(const ZRBuffer* in, ZRBuffer* out) {
  // A radix-2 transform in integers: the input is stored in bit-reversed order, then seven
  // butterfly stages double the block length from 2 to 128. The output is 128 pairs of real and
  // imaginary part.
  if (!in || !out || !in->cpBuf) return ZR_PARAERROR;
  if (in->iDataNumber != AO_SHAPE_SAMPLES) return ZR_UNSUPPORT;
  const int code = ZRBufferReserve(kPool, out, 256 * sizeof(int32_t), true, false);
  if (code != ZR_SUCCESS) return code;
  int64_t cosT[128], sinT[128];
  for (int k = 0; k < 128; ++k) {
    // The factors are scaled by 128 and truncated; the minus sign on the sine gives the forward
    // transform.
    cosT[k] = static_cast<int64_t>(128.0 * std::cos(2.0 * kPi * k / 128.0));
    sinT[k] = static_cast<int64_t>(-128.0 * std::sin(2.0 * kPi * k / 128.0));
  }
  const int32_t* x = reinterpret_cast<const int32_t*>(in->cpBuf);
  int64_t re[128], im[128];
  for (int i = 0; i < 128; ++i) {
    // Reverses the 7 index bits so that the stages can work in place: index 1 goes to 64 and index
    // 3 to 96.
    int r = 0;
    for (int b = 0; b < 7; ++b)
      if (i & (1 << b)) r |= 1 << (6 - b);
    re[r] = x[i];
    im[r] = 0;
  }
  for (int len = 2; len <= 128; len <<= 1) {
    const int half = len / 2, stride = 128 / len;
    for (int base = 0; base < 128; base += len)
      for (int j = 0; j < half; ++j) {
        const int64_t wr = cosT[j * stride], wi = sinT[j * stride];
        const int64_t br = re[base + j + half], bi = im[base + j + half];
        // Each product is divided by 128 separately to remove the factor scale, truncating towards
        // zero. Merging the two divisions would change the low digits of the result.
        const int64_t tr = (br * wr) / 128 - (bi * wi) / 128;
        const int64_t ti = (br * wi) / 128 + (bi * wr) / 128;
        const int64_t ar = re[base + j], ai = im[base + j];
        re[base + j] = ar + tr;
        im[base + j] = ai + ti;
        re[base + j + half] = ar - tr;
        im[base + j + half] = ai - ti;
      }
  }
  int32_t* o = reinterpret_cast<int32_t*>(out->cpBuf);
  for (int k = 0; k < 128; ++k) {
    // Going through uint32_t reduces a value too large for 32 bits modulo 2^32.
    o[2 * k] = static_cast<int32_t>(static_cast<uint32_t>(re[k] * 11));
    o[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(im[k] * 11));
  }
  // Counts integers, not pairs, which is the unit AOShapeDescriptorsFixed checks its input in.
  out->iDataNumber = 256;
  return ZR_SUCCESS;
}

int AOShapeDescriptorsFixed(const ZRBuffer* in, ZRBuffer* out) {
  if (!in || !out || !in->cpBuf || in->iDataNumber < 2 * AO_SHAPE_DESC) return ZR_PARAERROR;
  const int32_t* p = reinterpret_cast<const int32_t*>(in->cpBuf);
  const double x0 = p[0], y0 = p[1];
  const double c0 = std::sqrt(x0 * x0 + y0 * y0 + 0.5);
  // Normalises by the first coefficient in whole steps of 10000: a magnitude of 25000 gives
  // divisor 2, and a coefficient of magnitude 5000 then becomes 2500.
  const int64_t divisor = static_cast<int64_t>(c0 / 10000.0);
  if (divisor == 0) return ZR_UNSUPPORT; /* a first coefficient below 10000 */
  const int code = ZRBufferReserve(kPool, out, AO_SHAPE_DESC * sizeof(int32_t), true, false);
  if (code != ZR_SUCCESS) return code;
  int32_t* o = reinterpret_cast<int32_t*>(out->cpBuf);
  // The first descriptor is set to the nominal scale directly; dividing the coefficient by the
  // truncated divisor would give 12500 in that example.
  o[0] = AO_SHAPE_DESC_SCALE;
  for (int i = 1; i < AO_SHAPE_DESC; ++i) {
    // Taken as doubles because the squares of large 32-bit parts would overflow an integer.
    const double x = p[2 * i], y = p[2 * i + 1];
    o[i] = TruncToInt32(std::sqrt(x * x + y * y) / static_cast<double>(divisor));
  }
  out->iDataNumber = AO_SHAPE_DESC;
  return ZR_SUCCESS;
}
