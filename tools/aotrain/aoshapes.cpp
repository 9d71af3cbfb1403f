/*
 * aoshapes.cpp - trainer of the orientation engine's 730 shape models
 *
 *   aoshapes --out DIR [--manifest FILE] [--threads N] [--glyphs FILE]
 *        writes DIR/shape_models_data.cpp and the manifest (faces and their
 *        hashes, FreeType, per model its face, size, start point, aligned
 *        share, limits and how many negatives cut them)
 *   aoshapes --verify FILE --manifest FILE [--threads N] [--glyphs FILE]
 *        trains in memory and compares with FILE and the manifest byte for
 *        byte (faces, FreeType and thread count must not matter)
 *   --rule pf,po,df,do,af,ao,rmin,rmax,any
 *        the limit factors and offsets (see LimitRule), for experiments
 *   --check-ems A,B,..  the sizes of the wrong-quarter checks (24,32,48,64)
 *   --no-gate-guard     residual bounds not raised to the own renderings
 *   --first             the first training (plain em-48 samples, no
 *                       wrong-quarter checks, no gate guard)
 *
 * Faces: Han from every face of the four Noto CJK collections, kana from
 * their JP faces, Hangul from their KR faces, Latin letters and digits from
 * Liberation Sans, Serif and Mono and the typewriter faces FreeMono and TeX
 * Gyre Cursor, Regular and Bold. A face whose upright
 * em-48 outline equals an earlier face's counts once for that glyph. Glyphs
 * and model counts per group and hole slot come from shape_glyphs.txt.
 *
 * Per face and glyph 36 samples: 2/3, 1 and 4/3 of the model's em (32, 48
 * and 64 pixels for the em-48 models), four quarter turns, each upright and
 * skewed by -1.5 and +1.5 degrees, rendered with FreeType (no hinting) on a
 * white tile with the model's ink (plain, grown or shrunk) and traced by the
 * engine's threshold, map and tracer; the skewed ones worn (SampleWear: a
 * scan of worn print, faint ink), so that the limits reach worn glyphs. A candidate model is the upright
 * em-48 rendering made into a model by the library's procedure (top or
 * bottom start point). A sample is measured on the contour of its tile that
 * the recogniser would take for the model (same hole slot, least residual),
 * by the recogniser's own steps; it is aligned when the start point found
 * gives an angle within 10 degrees of the true one. Shrunk ink whose glyph
 * falls apart into pieces of strokes gives no candidate; a fallback size or
 * ink whose candidates all align under half their samples does not end the
 * search, and fill-up sizes must align as well as the face's model.
 *
 * Limits come from the aligned samples only: with broken strokes at em 32
 * and parts taken for the whole, the 5% tail of all samples made many
 * models accept almost any contour. They reach the model's own rendering in
 * its four turns whenever its start point is found. Then each model is run
 * over dark blocks (rectangles and ellipses), the blobs of smooth photo-like
 * fields and the glyph contours of gradient-and-noise tiles (both polarities, as
 * the engine draws them); a contour it would accept pulls its residual or L1
 * bound (whichever keeps more of its aligned samples) below that contour.
 * Then every training glyph at em 24, 32, 48 and 64 (24: 8.6 pt at 200
 * dpi, where strokes of one script come close to glyphs of another), and
 * worn at em 32 and 48 (broken strokes, grown ink), in four turns meets
 * the models the recogniser would try on it (three per group); the small
 * plain renderings (em 24 and 32) also with the text line across their
 * turn, as a tile of small type can have its line angle come out across
 * its lines;
 * a model that takes it for a wrong quarter has its residual, L1 or
 * angle-signature bound pulled below it (whichever keeps most of its
 * aligned samples, never losing its own rendering). So do the contours of
 * tiles of old and faint print in Latin faces (PageConfusers: an
 * 18th-century Latin book page with the long s and f ligatures, worn or
 * bled ink on aged, shaded paper; small newspaper type in faint ink, also
 * met with the text line across its lines, in several tiles of a page per
 * face; typewritten pages in 1 bit, TypewriterConfusers), in four turns;
 * --no-pages leaves them out, --no-typewriter-pages the typewritten ones;
 * and rings, clean and scanned (RingConfusers; --no-rings). A Han, kana
 * or Hangul model's cut on a typewritten letter or a ring goes below it by
 * a margin (half of it by default, --confuser-margin F), so that the next
 * letter, a little more or less worn or in another face, is refused too;
 * if no such cut keeps the model's own rendering, the cut just below it is
 * made. A cut of a
 * residual bound that does not refuse the contour (another model is its
 * nearest, whose bound is the gate) comes with an L1 or angle-signature
 * cut for a model that keeps nothing of its own rendering. Behind another
 * model's gate a Han, kana or Hangul model meets the typewritten letters
 * and rings beyond its own residual bound too (the recogniser does not read
 * that bound there), and has its L1 or angle-signature bound cut;
 * --own-residual-only meets only those within it. The typewritten tiles
 * come in a sans-serif monospace face as well (--no-sans-typewriter leaves
 * it out), whose letters the Latin and digit models meet only with the
 * text line across the lines (--sans-latin N: 0 never, 1 so, 2 as the
 * other faces' letters).
 * Last, a residual bound
 * that keeps the recogniser from trying any model on a rendering of the
 * model's own glyph it is nearest to is raised above it (GuardGates).
 *
 * Everything is deterministic: threads split the glyph list, results are
 * put together in list order.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "aoglyph.h"
#include "aotypewriter.h"
#include "contour/zrpool.h"
#include "contour/zrshape.h"
#include "frame/memory.h"
#include "orientation/aoengine.h"
#include "orientation/aoshape.h"
#include "support/run_paths.h"

std::string Sha256File(const char* path);

namespace {

constexpr double kPi = 3.14159265358979323846;

/* ---- limits: factors and offsets in one place ---- */
struct LimitRule {
  double projFactor = 1.25, projOffset = 2000;
  double descFactor = 1.25, descOffset = 100;
  double ratioMinFactor = 0.9, ratioMaxFactor = 1.1;
  double angleFactor = 1.25, angleOffset = 50;
  /* The spans of the whole set. */
  double projLow = 2043.78, projHigh = 3573514.5;
  int descLow = 126, descHigh = 4664;
  int ratioMinLow = 699, ratioMaxHigh = 40076;
  int angleLow = 59, angleHigh = 62223;
  /* Models whose own samples need more than angleHigh: 1 lets them pass
   * any glyph (10000000), 0 holds them at angleHigh. */
  int angleAny = 1;
};
LimitRule kRule;

/* The measuring and hardening of the second training (samples with the
 * model's ink and around its em, whole-glyph shrunk candidates, fallbacks
 * that must align, bounds that reach the own rendering, training glyphs
 * taken for a wrong quarter). Off (--first): the first training's models. */
bool kHarden = true;

/* The skewed samples are worn (SampleWear): the limits then reach glyphs
 * of scans and faint pages. Off (--plain-samples): clean renderings. */
bool kWorn = true;

/* Old and faint print pages among the confusers (PageConfusers). Off
 * (--no-pages): the glyph confusers only. */
bool kPages = true;
/* Typewritten pages among them (TypewriterConfusers). Off
 * (--no-typewriter-pages): the old and faint print only. */
bool kTypewriterPages = true;

/* Sample sizes: 2/3, 1 and 4/3 of the model's em (32, 48 and 64 for the
 * em-48 models; a model made at a fallback size is measured around its own). */
const int kSampleScale[3] = {2, 3, 4};
/* The sizes of the training glyphs that check the models for wrong
 * quarters: the sample sizes of an em-48 model and the text of a 200-dpi
 * page (em 24: 8.6 pt there). */
std::vector<int> kCheckEms = {24, 32, 48, 64};
/* Residual bounds reach the own renderings of their glyph that they are the
 * nearest model of (see GuardGates). */
bool kGuardGates = true;
const double kSkews[3] = {0.0, -1.5, 1.5};
constexpr int kModelEm = 48;
const int kFallbackEms[4] = {36, 64, 28, 80};
constexpr double kAlignedWithin = 10.0;
constexpr double kKeepShare = 0.9;
constexpr double kFallbackShare = 0.5;
constexpr double kOwnKeptShare = 2.0 / 3.0;

/* ---- faces ---- */

enum Script { kHan = 1, kKana = 2, kHangul = 4, kLatin = 8 };

struct FaceSpec {
  std::string path;
  int index;
  std::string label;
  int scripts;
};

std::vector<FaceSpec> Faces() {
  std::vector<FaceSpec> f;
  const char* noto = "/usr/share/fonts/opentype/noto/";
  const char* regions[5] = {"JP", "KR", "SC", "TC", "HK"};
  struct Coll {
    const char* file;
    const char* name;
    char weight;
    bool mono;
  };
  const Coll colls[4] = {{"NotoSansCJK-Regular.ttc", "Sans", 'R', true},
                         {"NotoSansCJK-Bold.ttc", "Sans", 'B', true},
                         {"NotoSerifCJK-Regular.ttc", "Serif", 'R', false},
                         {"NotoSerifCJK-Bold.ttc", "Serif", 'B', false}};
  for (const Coll& c : colls) {
    for (int mono = 0; mono < (c.mono ? 2 : 1); ++mono)
      for (int r = 0; r < 5; ++r) {
        const std::string name = std::string("Noto") + (mono ? "Mono" : c.name) + regions[r] + "-" + c.weight;
        int scripts = kHan;
        if (r == 0) scripts |= kKana;
        if (r == 1) scripts |= kHangul;
        f.push_back({std::string(noto) + c.file, mono * 5 + r, name, scripts});
      }
  }
  const char* lib = "/usr/share/fonts/truetype/liberation2/";
  const char* lnames[3][2] = {{"LiberationSans-Regular.ttf", "LibSans-R"},
                              {"LiberationSerif-Regular.ttf", "LibSerif-R"},
                              {"LiberationMono-Regular.ttf", "LibMono-R"}};
  for (auto& n : lnames) {
    f.push_back({std::string(lib) + n[0], 0, n[1], kLatin});
    std::string bold = n[0];
    bold.replace(bold.find("Regular"), 7, "Bold");
    std::string label = n[1];
    label.back() = 'B';
    f.push_back({std::string(lib) + bold, 0, label, kLatin});
  }
  /* Typewriter faces: thin slab-serifed strokes of even width. */
  const char* freefont = "/usr/share/fonts/truetype/freefont/";
  const char* gyre = "/usr/share/texmf/fonts/opentype/public/tex-gyre/";
  f.push_back({std::string(freefont) + "FreeMono.ttf", 0, "FreeMono-R", kLatin});
  f.push_back({std::string(freefont) + "FreeMonoBold.ttf", 0, "FreeMono-B", kLatin});
  f.push_back({std::string(gyre) + "texgyrecursor-regular.otf", 0, "Cursor-R", kLatin});
  f.push_back({std::string(gyre) + "texgyrecursor-bold.otf", 0, "Cursor-B", kLatin});
  return f;
}

std::vector<std::pair<std::string, int>> FaceFiles(const std::vector<FaceSpec>& faces) {
  std::vector<std::pair<std::string, int>> files;
  for (const FaceSpec& f : faces) files.emplace_back(f.path, f.index);
  return files;
}

int ScriptOfGroup(int group) {
  switch (group) {
    case 0: return kHan;
    case 1: return kKana;
    case 2: return kHangul;
    default: return kLatin;
  }
}

/* ---- glyph list ---- */

struct Entry {
  int group, slot;
  uint32_t code;
  int count;
};

std::vector<Entry> ReadGlyphs(const std::string& path) {
  std::vector<Entry> e;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Entry x{};
    std::string hex;
    s >> x.group >> x.slot >> hex >> x.count;
    x.code = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    e.push_back(x);
  }
  return e;
}

/* ---- rendering and tracing ---- */

/* ---- measuring a sample against a model (the recogniser's steps) ---- */

struct Measure {
  double residual = 1e30;
  double l1 = 1e30;
  bool hasAngle = false;
  double angle = 0;
  bool aligned = false;
  bool hasRatio = false;
  double ratio = 0;
  double leastLimit = 1e30;
};

double CircularDiff(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

/* The least angleLimit under which the angle-signature test passes. */
double LeastAngleLimit(const ZRPoint* pts, int n, const ZRCentroid& k0, int start, const AOShapeModel& model) {
  ZR_ROUTINE_TAG(lTag);
  const double one = 1.0, zero = 0.0, target = 128.0;
  ZRSequence seq, shifted;
  ZRSequenceInit(&seq, nullptr, 0, 0, &one, &zero, &target, 5, lTag, ZR_ALLOC_TRACKED);
  ZRSequenceInit(&shifted, nullptr, 0, 0, &one, &zero, &target, 5, lTag, ZR_ALLOC_TRACKED);
  const double dx = pts[start].iX - k0.dX, dy = pts[start].iY - k0.dY;
  double least = 1e30;
  uint8_t bytes[64];
  for (int pass = 0; pass < 3; ++pass) {
    ZRCentroid k = k0;
    if (pass > 0) {
      if (dx == 0.0 && dy == 0.0) break;
      const double sign = pass == 1 ? -1.0 : 1.0;
      if (std::fabs(dx) >= std::fabs(dy)) {
        k.dX += sign;
        k.dY += sign * (dy / dx);
      } else {
        k.dX += sign * (dx / dy);
        k.dY += sign;
      }
    }
    if (AOContourAngleSequence(pts, n, &k, &seq, start, model.startUp, 0.0) != 0) break;
    for (int sh = -3; sh <= 3; ++sh) {
      if (AOAngleSequenceShift(&seq, ((sh % n) + n) % n, &shifted) != 0) continue;
      AOAngleSequenceToBytes(bytes, 64, 4 * kPi, 127, 4 * kPi, 127, &shifted);
      int64_t q[4] = {0, 0, 0, 0};
      for (int b = 0; b < 64; ++b) {
        const int64_t d = int64_t{model.angleSignature[b]} - bytes[b];
        q[b / 16] += d * d;
      }
      std::sort(q, q + 4);
      const double need = std::max<double>(q[0] + q[1] + q[2] + q[3] + 1, 2.0 * (q[3] + q[2]) + 2);
      least = std::min(least, need);
    }
  }
  ZRGroupRelease(ZR_POOL_ORIENTATION, 0, lTag);
  return least;
}

Measure MeasureSample(const Traced& s, const AOShapeModel& model, double trueAngle) {
  Measure m;
  const int n = static_cast<int>(s.points.size());
  if (n < AO_SHAPE_MIN_POINTS) return m;
  AOShapeModel probe{};
  if (AOShapeProbe(s.points.data(), n, &probe, nullptr) != 0) return m;
  uint32_t E = 0, dot = 0, l1 = 0;
  for (int j = 0; j < 16; ++j) {
    E += uint32_t(probe.desc[j]) * uint32_t(probe.desc[j]);
    dot += uint32_t(probe.desc[j]) * uint32_t(model.desc[j]);
    l1 += static_cast<uint32_t>(std::abs(probe.desc[j] - model.desc[j]));
  }
  m.residual = model.descNormSq - double(dot) * double(dot) / double(E);
  m.l1 = l1;
  AOCentroidDistances cd;
  AOContourCentroidDistances(s.points.data(), n, &cd);
  const ZRCentroid& k = cd.centroid;
  const ZRSequence& dist = cd.sequence;
  const int shift = AOShapeSignatureShift(&model, &probe);
  const int start = AOShapeRefineStart(&dist, &model, static_cast<int>(int64_t{shift} * n / 128));
  if (start < 0) return m;
  double a = 0;
  if (!AOShapeGlyphAngle(s.points[start].iX, s.points[start].iY, k.dX, k.dY, model.startUp, &a)) return m;
  m.hasAngle = true;
  m.angle = a;
  m.aligned = CircularDiff(a, trueAngle) <= kAlignedWithin;
  /* Aspect at the start point, as the aspect test's first trial. */
  const double dx = s.points[start].iX - k.dX, dy = s.points[start].iY - k.dY;
  const double r = std::sqrt(dx * dx + dy * dy);
  double t = std::acos(std::max(-1.0, std::min(1.0, dy / r))) * 180.0 / kPi;
  if (dx > 0) t = 360.0 - t;
  ZRDoublePoint* turned = nullptr;
  if (ZRRotatePoints(ZR_POOL_ORIENTATION, s.points.data(), n, &turned, ZR_TAG_PLAIN, -t) == 0) {
    double minY, maxY, minX, maxX;
    ZRPointsBoundingBox(turned, n, &minY, &maxY, &minX, &maxX);
    if (maxX - minX >= 2 && maxY - minY >= 2) {
      m.hasRatio = true;
      m.ratio = (maxX - minX) * 10000.0 / (maxY - minY);
    }
    FreeMemoryBlock(turned);
  }
  m.leastLimit = LeastAngleLimit(s.points.data(), n, k, start, model);
  return m;
}


/* ---- candidates, selection and limits ---- */

/* One sample: every glyph contour of its tile that the recogniser could
 * compare (32 points or more), with its probe. */
struct SampleContour {
  Traced traced;
  AOShapeModel probe;
};
struct Samples {
  std::vector<std::vector<SampleContour>> contours; /* 36, in order em x turn x skew */
  std::vector<double> truth;
};

/* inkRows: the map holds no ink from that row on (AOFaceSet::Map tells it
 * for a glyph tile); the scan and the visited marks stop there. */
std::vector<SampleContour> TraceAll(const std::vector<uint8_t>& map, int inkRows = AO_MAP_SIZE) {
  std::vector<SampleContour> out;
  /* The work areas of a whole map are kept per thread (fresh ones cost more
   * than the trace of a small glyph); the tracer writes every point it reads,
   * the visited marks start empty. */
  static thread_local std::vector<ZRPoint> points(AO_STORE_CAPACITY);
  static thread_local std::vector<AOContour> outerItems(AO_LIST_CAPACITY), holeItems(AO_LIST_CAPACITY);
  uint8_t* visited = AOVisitedMarks(inkRows);
  AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
  AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
  int32_t offsets[8];
  AOP_DirectionOffsets(offsets);
  AOP_ExtractContoursRows(map.data(), offsets, visited, inkRows, &store, &outers, &holes);
  out.reserve(static_cast<size_t>(outers.count));
  for (int i = 0; i < outers.count; ++i) {
    const AOContour& c = outers.items[i];
    if (c.count < AO_SHAPE_MIN_POINTS) continue;
    SampleContour sc;
    sc.traced.points.assign(c.points, c.points + c.count);
    for (int h = 0; h < holes.count; ++h) {
      const AOContour& o = holes.items[h];
      if (o.minX >= c.minX && o.maxX <= c.maxX && o.minY >= c.minY && o.maxY <= c.maxY) ++sc.traced.holes;
    }
    std::memset(&sc.probe, 0, sizeof sc.probe);
    if (AOShapeProbe(c.points, c.count, &sc.probe, nullptr) != 0) continue;
    out.push_back(std::move(sc));
  }
  return out;
}

/* The wear of the skewed samples (k = 1, 2): a scan of heavy worn print
 * (ink spread by a pixel, grey paper, blur, sensor noise, JPEG at 70) and faint ink from a worn ribbon
 * (a third of the ink's depth, broken strokes, light noise, JPEG at 85). */
AODegrade SampleWear(int k, unsigned seed) {
  AODegrade w;
  w.seed = seed;
  if (k == 1) {
    w.paper = 235;
    w.spread = 1;
    w.blur = 1;
    w.noise = 12;
    w.jpegQuality = 70;
  } else {
    w.ink = 90;
    w.noise = 6;
    w.jpegQuality = 85;
  }
  return w;
}

/* The 36 samples of a face and glyph, with the ink variant (plain, grown,
 * shrunk) of the model they measure: a model made from grown ink stands for
 * glyphs whose strokes have run together, and only samples drawn the same
 * way have its hole count. */
/* shared, when given, fills in the contours of a plain upright-skew tile
 * (em, quarter) traced before (the confusers' renderings) and answers true;
 * false: the tile is rendered here. */
using SharedTiles = std::function<bool(int em, int q, std::vector<SampleContour>* out)>;

Samples MakeSamples(AOFaceSet& r, size_t face, uint32_t code, int mode, int modelEm,
                    const SharedTiles* shared = nullptr) {
  Samples s;
  std::vector<uint8_t> map;
  for (int scale : kSampleScale) {
    const int em = (modelEm * scale + 1) / 3;
    for (int q = 0; q < 4; ++q)
      for (int k = 0; k < 3; ++k) {
        const double skew = kSkews[k];
        const unsigned seed = code * 131u + static_cast<unsigned>(face) * 17u + static_cast<unsigned>(em) * 7u +
                              static_cast<unsigned>(q);
        const AODegrade wear = SampleWear(k, seed);
        std::vector<SampleContour> all;
        int rows = AO_MAP_SIZE;
        if (k == 0 && mode == 0 && shared != nullptr && (*shared)(em, q, &all)) {
          /* the same rendering as the confusers' */
        } else if (r.Map(face, code, em, q, skew, mode, &map, k == 0 || !kWorn ? nullptr : &wear, &rows)) {
          all = TraceAll(map, rows);
        }
        s.contours.push_back(std::move(all));
        s.truth.push_back(std::fmod(90.0 * q + skew + 360.0, 360.0));
      }
  }
  return s;
}

double Residual(const AOShapeModel& probe, const AOShapeModel& model) { return AOShapeResidual(probe, model); }

/* The sample's contour the recogniser would take for this model: same hole
 * slot, least residual (the earliest on ties); null when none. */
const SampleContour* Pick(const std::vector<SampleContour>& all, const AOShapeModel& model) {
  const SampleContour* best = nullptr;
  double bestResidual = 0;
  for (const SampleContour& sc : all) {
    const int slot = sc.traced.holes > 11 ? 11 : sc.traced.holes;
    if (slot != static_cast<int>(model.holeCount)) continue;
    const double r = Residual(sc.probe, model);
    if (!best || r < bestResidual) {
      best = &sc;
      bestResidual = r;
    }
  }
  return best;
}

struct Candidate {
  size_t face = 0;
  int em = kModelEm;
  int mode = 0; /* 0 plain, 1 grown, 2 shrunk */
  AOShapeModel model{};
  std::vector<Measure> measures;
  double share = 0;
  bool repeated = false;
  int hardened = 0;
  int confused = 0;
  std::vector<size_t> own; /* own samples every cut keeps */
  std::vector<std::vector<SampleContour>> ownTiles; /* its rendering in four turns (second training) */
  int gated = 0;
};

double Share(const std::vector<Measure>& ms) {
  int aligned = 0;
  for (const Measure& m : ms) aligned += m.aligned ? 1 : 0;
  return ms.empty() ? 0 : double(aligned) / double(ms.size());
}

/* The contour a candidate is made from: the upright rendering at em with
 * ink mode; false when it gives none. */
bool CandidateContour(AOFaceSet& r, size_t face, const Entry& e, int em, int mode, bool anyHoles, Traced* out) {
  std::vector<uint8_t> map;
  int rows = AO_MAP_SIZE;
  if (!r.Map(face, e.code, em, 0, 0.0, mode, &map, nullptr, &rows)) return false;
  Traced& t = *out;
  if (!TraceMap(map, &t, rows) || t.points.size() < AO_SHAPE_MIN_POINTS) return false;
  if (t.holes != e.slot) {
    if (!anyHoles) return false;
    t.holes = e.slot; /* filed under the slot the list names */
  }
  if (kHarden && mode != 0) {
    /* Shrunk ink can break the glyph: a piece of one stroke is no model of
     * it (it takes any stroke for itself). The contour must span at least
     * three quarters of the plain rendering's glyph both ways. */
    std::vector<uint8_t> plainMap;
    Traced plain;
    int plainRows = AO_MAP_SIZE;
    if (!r.Map(face, e.code, em, 0, 0.0, 0, &plainMap, nullptr, &plainRows) || !TraceMap(plainMap, &plain, plainRows))
      return false;
    auto span = [](const Traced& g, bool x) {
      int lo = INT32_MAX, hi = INT32_MIN;
      for (const ZRPoint& p : g.points) {
        lo = std::min(lo, x ? p.iX : p.iY);
        hi = std::max(hi, x ? p.iX : p.iY);
      }
      return hi - lo + 1;
    };
    if (4 * span(t, true) < 3 * span(plain, true) || 4 * span(t, false) < 3 * span(plain, false)) return false;
  }
  return true;
}

bool MakeCandidate(AOFaceSet& r, size_t face, const Entry& e, int em, int mode, int startUp, const Samples& samples,
                   Candidate* out, bool anyHoles = false) {
  /* The top and the bottom candidate of a face come from the same contour:
   * the last one made is kept per thread. */
  struct Made {
    const AOFaceSet* set = nullptr;
    size_t face = 0;
    uint32_t code = 0;
    int slot = 0, em = 0, mode = 0;
    bool anyHoles = false, ok = false;
    Traced t;
  };
  static thread_local Made last;
  if (!(last.set == &r && last.face == face && last.code == e.code && last.slot == e.slot && last.em == em &&
        last.mode == mode && last.anyHoles == anyHoles)) {
    last.set = nullptr;
    last.ok = CandidateContour(r, face, e, em, mode, anyHoles, &last.t);
    last.set = &r;
    last.face = face;
    last.code = e.code;
    last.slot = e.slot;
    last.em = em;
    last.mode = mode;
    last.anyHoles = anyHoles;
  }
  if (!last.ok) return false;
  const Traced& t = last.t;
  Candidate c;
  c.face = face;
  c.em = em;
  c.mode = mode;
  if (AOShapeModelFromContour(t.points.data(), static_cast<int>(t.points.size()), t.holes, startUp, e.code, "",
                              &c.model) != 0)
    return false;
  for (size_t i = 0; i < samples.contours.size(); ++i) {
    const SampleContour* sc = Pick(samples.contours[i], c.model);
    c.measures.push_back(sc ? MeasureSample(sc->traced, c.model, samples.truth[i]) : Measure());
  }
  c.share = Share(c.measures);
  *out = std::move(c);
  return true;
}

double NearestRank(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  if (rank < 1) rank = 1;
  return v[rank - 1];
}

void Limits(Candidate* c) {
  std::vector<double> res, l1, ratio, least, ratioAll, leastAll;
  /* Over the aligned samples: a sample whose start point is not found is
   * one the model does not recognise (a stroke broken at a small size, a
   * part taken for the whole), and letting it widen the limits lets the
   * model accept almost any contour. */
  std::vector<double> resAll, l1All;
  for (const Measure& m : c->measures) {
    if (m.residual >= 1e29) continue;
    resAll.push_back(m.residual);
    l1All.push_back(m.l1);
    if (m.hasRatio) ratioAll.push_back(m.ratio);
    if (m.leastLimit < 1e29) leastAll.push_back(m.leastLimit);
    if (!m.aligned) continue;
    res.push_back(m.residual);
    l1.push_back(m.l1);
    if (m.hasRatio) ratio.push_back(m.ratio);
    if (m.leastLimit < 1e29) least.push_back(m.leastLimit);
  }
  if (res.empty()) res = resAll;
  if (l1.empty()) l1 = l1All;
  if (ratio.empty()) ratio = ratioAll;
  if (least.empty()) least = leastAll;
  AOShapeModel& m = c->model;
  double proj = kRule.projFactor * NearestRank(res, 0.95) + kRule.projOffset;
  double desc = std::ceil(kRule.descFactor * NearestRank(l1, 0.95)) + kRule.descOffset;
  double rmin = std::floor(kRule.ratioMinFactor * NearestRank(ratio, 0.05));
  double rmax = std::ceil(kRule.ratioMaxFactor * NearestRank(ratio, 0.95));
  /* A contour that passes close by its centroid turns the direction from
   * the centroid by about half a turn in one step; rasterisation decides
   * which way, and a sample that goes the other way than the model lies a
   * whole turn off along its signature (sums far above the set's span).
   * Such samples are left out of the bound, which then still checks the
   * rest; only a model most of whose samples go the other way passes every
   * glyph (AO_SHAPE_ANY_ANGLE). */
  std::vector<double> within;
  for (double v : least)
    if (v <= kRule.angleHigh) within.push_back(v);
  const bool seam = 2 * within.size() < least.size();
  double angle = seam ? 1e30 : std::ceil(kRule.angleFactor * NearestRank(within, 0.95)) + kRule.angleOffset;
  /* The percentiles may leave out one of the model's own rendering in its
   * four turns (samples 12, 15, 18, 21 at its em, unskewed): the bounds
   * reach every one of them whose start point is found. */
  for (int q = 0; q < 4 && kHarden; ++q) {
    const size_t i = static_cast<size_t>(12 + 3 * q);
    if (i >= c->measures.size() || !c->measures[i].aligned) continue;
    const Measure& o = c->measures[i];
    proj = std::max(proj, o.residual + 1.0);
    desc = std::max(desc, o.l1 + 1.0);
    if (o.hasRatio) {
      rmin = std::min(rmin, std::floor(o.ratio));
      rmax = std::max(rmax, std::ceil(o.ratio));
    }
    if (o.leastLimit <= kRule.angleHigh) angle = std::max(angle, o.leastLimit);
  }
  m.projLimit = std::min(kRule.projHigh, std::max(kRule.projLow, proj));
  m.descLimit = static_cast<int32_t>(std::min<double>(kRule.descHigh, std::max<double>(kRule.descLow, desc)));
  m.ratioMin = static_cast<int32_t>(std::max<double>(kRule.ratioMinLow, std::min<double>(rmin, 2e9)));
  m.ratioMax = static_cast<int32_t>(std::min<double>(kRule.ratioMaxHigh, std::max<double>(rmax, m.ratioMin)));
  if (angle > kRule.angleHigh)
    m.angleLimit = seam && kRule.angleAny ? AO_SHAPE_ANY_ANGLE : kRule.angleHigh;
  else
    m.angleLimit = static_cast<int32_t>(std::max<double>(kRule.angleLow, angle));
}

uint64_t DescL1(const AOShapeModel& a, const AOShapeModel& b) {
  uint64_t d = 0;
  for (int j = 0; j < 16; ++j) d += static_cast<uint64_t>(std::abs(int64_t{a.desc[j]} - b.desc[j]));
  return d;
}


/* ---- negatives: contours of gradient-and-noise tiles ---- */

/* Dark blocks: rectangles and ellipses of 6 to 48 cells, wide, square and
 * tall, as filled glyphs, rules, stamps and the blobs of a photograph
 * drawn in one bit look to the tracer. No glyph model may take them. */
void BlockContours(std::vector<SampleContour>* all) {
  const int sizes[] = {6, 9, 12, 16, 20, 24, 32, 40, 48};
  const int aspects[][2] = {{1, 1}, {2, 3}, {3, 2}, {1, 2}, {2, 1}, {1, 3}, {3, 1}};
  for (int ellipse = 0; ellipse < 2; ++ellipse) {
    std::vector<uint8_t> map(AO_MAP_CELLS, 0);
    int x = 4, y = 4, rowHeight = 0;
    for (int size : sizes)
      for (const auto& a : aspects) {
        const int w = std::max(3, size * a[0] / std::max(a[0], a[1]));
        const int h = std::max(3, size * a[1] / std::max(a[0], a[1]));
        if (x + w + 4 >= AO_MAP_SIZE) {
          x = 4;
          y += rowHeight + 6;
          rowHeight = 0;
        }
        if (y + h + 4 >= AO_MAP_SIZE) continue;
        for (int dy = 0; dy < h; ++dy)
          for (int dx = 0; dx < w; ++dx) {
            const double u = (dx + 0.5) / w - 0.5, v = (dy + 0.5) / h - 0.5;
            if (ellipse && u * u + v * v > 0.25) continue;
            map[static_cast<size_t>(y + dy) * AO_MAP_SIZE + x + dx] = 255;
          }
        x += w + 6;
        rowHeight = std::max(rowHeight, h);
      }
    std::vector<SampleContour> part = TraceAll(map);
    for (SampleContour& sc : part) all->push_back(std::move(sc));
  }
}

/* Smooth fields with a little noise, as photographs are, cut by the tile
 * threshold and at levels 64 to 192 (128: a 1-bit page of them), both
 * polarities: the blobs of a photograph are not glyphs. Field k of 16, with
 * its three frequencies. */
void FieldContours(int k, const double f[3], std::vector<SampleContour>* all) {
  const int w = 1200, h = 1200;
  /* Each wave depends on one coordinate (or on x + 2y): taken once per
   * value rather than per pixel. */
  std::vector<double> waveX(w), waveY(h), waveD(w + 2 * h);
  for (int x = 0; x < w; ++x) waveX[static_cast<size_t>(x)] = std::sin(x * f[0]);
  for (int y = 0; y < h; ++y) waveY[static_cast<size_t>(y)] = std::cos(y * f[1]);
  for (int t = 0; t < w + 2 * h; ++t) waveD[static_cast<size_t>(t)] = std::sin(t * f[2]);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  unsigned seed = 31u + static_cast<unsigned>(k);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const double v = 128 + 60 * waveX[static_cast<size_t>(x)] * waveY[static_cast<size_t>(y)] +
                       40 * waveD[static_cast<size_t>(x + 2 * y)];
      const int n = static_cast<int>((seed >> 16) % 21) - 10;
      px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(static_cast<int>(v) + n, 0, 255));
    }
  for (int top = 0; top < h; top += AO_MAP_SIZE)
    for (int left = 0; left < w; left += AO_MAP_SIZE) {
      const int right = left + AO_MAP_SIZE - 1, bottom = top + AO_MAP_SIZE - 1;
      std::vector<int32_t> histogram(256, 0);
      int32_t low = 0, high = 0;
      if (AOP_TileThreshold(px.data(), w, h, 300, AO_PIXEL_GRAY, w, 1, left, top, right, bottom, histogram.data(),
                            &low, &high) != 0)
        continue;
      const int32_t pairs[6][2] = {{low, high}, {-1, 64}, {-1, 96}, {-1, 128}, {-1, 160}, {-1, 192}};
      for (const auto& pair : pairs)
        for (int polarity = 0; polarity < 2; ++polarity) {
          std::vector<uint8_t> map(AO_MAP_CELLS, 0);
          if (AOP_BinaryMap(px.data(), w, h, AO_PIXEL_GRAY, w, 1, left, top, right, bottom, map.data(), pair[0],
                            pair[1], histogram.data(), polarity) != 0)
            continue;
          std::vector<SampleContour> part = TraceAll(map);
          for (SampleContour& sc : part) all->push_back(std::move(sc));
        }
    }
}

/* A gradient with noise, w x h, from seed0: both polarities of every tile. */
void GradientContours(unsigned seed0, int w, int h, std::vector<SampleContour>* all) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  std::vector<int> rampX(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) rampX[static_cast<size_t>(x)] = x * 255 / w;
  unsigned seed = seed0;
  for (int y = 0; y < h; ++y) {
    const int rampY = y * 128 / h;
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int g = (rampX[static_cast<size_t>(x)] + rampY + static_cast<int>((seed >> 16) % 40)) % 256;
      px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(g);
    }
  }
  for (int top = 0; top < h; top += AO_MAP_SIZE)
    for (int left = 0; left < w; left += AO_MAP_SIZE) {
      std::vector<int32_t> histogram(256, 0);
      int32_t low = 0, high = 0;
      const int right = left + AO_MAP_SIZE - 1, bottom = top + AO_MAP_SIZE - 1;
      if (AOP_TileThreshold(px.data(), w, h, 300, AO_PIXEL_GRAY, w, 1, left, top, right, bottom, histogram.data(),
                            &low, &high) != 0)
        continue;
      for (int polarity = 0; polarity < 2; ++polarity) {
        std::vector<uint8_t> map(AO_MAP_CELLS, 0);
        if (AOP_BinaryMap(px.data(), w, h, AO_PIXEL_GRAY, w, 1, left, top, right, bottom, map.data(), low, high,
                          histogram.data(), polarity) != 0)
          continue;
        std::vector<SampleContour> part = TraceAll(map);
        for (SampleContour& sc : part) all->push_back(std::move(sc));
      }
    }
}

/* The negatives in a fixed order (blocks, fields, gradient tiles); the
 * threads take one image at a time and the parts are joined in order. */
std::vector<SampleContour> NoiseContours(int threads) {
  std::vector<std::function<void(std::vector<SampleContour>*)>> jobs;
  if (kWorn) {
    jobs.emplace_back([](std::vector<SampleContour>* out) { BlockContours(out); });
    unsigned draw = 577u;
    auto next = [&draw](double lo, double hi) {
      draw = draw * 1103515245u + 12345u;
      return lo + (hi - lo) * static_cast<double>((draw >> 16) % 1000) / 1000.0;
    };
    for (int k = 0; k < 16; ++k) {
      /* Drawn in this order (one statement each). */
      const double f0 = next(0.005, 0.022);
      const double f1 = next(0.005, 0.022);
      const double f2 = next(0.002, 0.008);
      jobs.emplace_back([k, f0, f1, f2](std::vector<SampleContour>* out) {
        const double f[3] = {f0, f1, f2};
        FieldContours(k, f, out);
      });
    }
  }
  for (unsigned seed0 = 101; seed0 < 251; ++seed0)
    for (int w : {268, 292, 600, 900}) {
      if (w != 900 && seed0 >= 171) continue;
      const int h = w == 600 ? 600 : (w == 900 ? 1200 : 190);
      jobs.emplace_back([seed0, w, h](std::vector<SampleContour>* out) { GradientContours(seed0, w, h, out); });
    }
  std::vector<std::vector<SampleContour>> parts(jobs.size());
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < jobs.size(); i = next++) jobs[i](&parts[i]);
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  size_t total = 0;
  for (const std::vector<SampleContour>& p : parts) total += p.size();
  std::vector<SampleContour> all;
  all.reserve(total);
  for (std::vector<SampleContour>& p : parts)
    for (SampleContour& sc : p) all.push_back(std::move(sc));
  return all;
}

/* A noise contour the model accepts (any start found, both checks) pulls
 * the residual or the L1 bound below it, whichever keeps more of the
 * model's own aligned samples. */
int Harden(Candidate* c, const std::vector<SampleContour>& noise) {
  int cuts = 0;
  AOShapeModel& model = c->model;
  for (const SampleContour& sc : noise) {
    const int slot = sc.traced.holes > 11 ? 11 : sc.traced.holes;
    if (slot != static_cast<int>(model.holeCount)) continue;
    const double residual = Residual(sc.probe, model);
    uint32_t l1 = 0;
    for (int j = 0; j < 16; ++j) l1 += static_cast<uint32_t>(std::abs(sc.probe.desc[j] - model.desc[j]));
    if (!(residual < model.projLimit) || !(l1 < static_cast<uint32_t>(model.descLimit))) continue;
    const ZRPoint* pts = sc.traced.points.data();
    const int n = static_cast<int>(sc.traced.points.size());
    AOCentroidDistances cd;
    AOContourCentroidDistances(pts, n, &cd);
    const ZRCentroid& k = cd.centroid;
    const ZRSequence& dist = cd.sequence;
    const int shift = AOShapeSignatureShift(&model, &sc.probe);
    const int start = AOShapeRefineStart(&dist, &model, static_cast<int>(int64_t{shift} * n / 128));
    if (start < 0) continue;
    double a;
    if (!AOShapeGlyphAngle(pts[start].iX, pts[start].iY, k.dX, k.dY, model.startUp, &a)) continue;
    if (AOShapeCheckAngleSignature(pts, n, &k, start, &model) != 1) continue;
    if (AOShapeCheckAspect(pts, n, k.dX, k.dY, start, &model) != 1) continue;
    int keepRes = 0, keepL1 = 0;
    for (const Measure& m : c->measures) {
      if (!m.aligned) continue;
      keepRes += m.residual < residual ? 1 : 0;
      keepL1 += m.l1 < l1 ? 1 : 0;
    }
    if (keepRes >= keepL1)
      model.projLimit = residual;
    else
      model.descLimit = static_cast<int32_t>(l1);
    ++cuts;
  }
  return cuts;
}

/* ---- negatives: the training glyphs turned, taken for a wrong quarter ---- */

/* A contour of a training glyph's upright rendering turned by quarter x 90
 * degrees. */
struct Confuser {
  SampleContour contour;
  int quarter;
  /* Met with the text line across the true one too (small renderings,
   * PageConfusers). */
  bool across = false;
  /* Met without a text line too (TypewriterConfusers): a tile with fewer
   * than three glyphs within the size limits (small type at a high
   * resolution) has none, and the recogniser then votes for the glyph's
   * angle as it finds it, with no window around the axes. */
  bool noLine = false;
  /* A Latin letter or a ring that no East Asian model may take
   * (TypewriterConfusers, RingConfusers): such a model's cut goes below it
   * by a margin (kConfuserMargin). */
  bool margin = false;
  /* A letter of the sans-serif typewriter face (kSansTypewriter): the
   * Latin and digit models meet it as kSansLatin says. */
  bool sans = false;
};
std::vector<Confuser> PageConfusers(int threads);
std::vector<Confuser> TypewriterConfusers(int threads);
std::vector<Confuser> RingConfusers();
size_t kPageConfuserCount = 0;
size_t kRingConfuserCount = 0;
/* Rings among the confusers (RingConfusers). Off (--no-rings). */
bool kRings = true;

/* Every glyph of the list (each code once per script) in every training face
 * of its script, at the sample sizes of an em-48 model, plain ink, four
 * quarter turns; then worn: broken strokes at em 32 and 48, grown ink at
 * em 32. Plain renderings at em 32 and below are small type (7.7 pt at 300
 * dpi and less), whose glyphs stand nearly as close from line to line as
 * along a line, so that a tile's text-line angle can come out across the
 * lines: they are also met with the line across (a Latin model that then
 * takes a letter for one turned by a quarter, m turned as E, must not vote). */
constexpr int kAcrossEm = 32;
/* Where the plain renderings of the confusers lie in their list: per code,
 * script, face, em and quarter the range of its contours (empty when the
 * face did not render it). */
using PlainTiles = std::map<std::tuple<uint32_t, int, size_t, int, int>, std::pair<size_t, size_t>>;

std::vector<Confuser> Confusers(const std::vector<FaceSpec>& faces, const std::vector<Entry>& entries, int threads,
                                PlainTiles* plain) {
  std::vector<std::pair<uint32_t, int>> jobs;
  for (const Entry& e : entries) {
    const std::pair<uint32_t, int> job(e.code, ScriptOfGroup(e.group));
    if (std::find(jobs.begin(), jobs.end(), job) == jobs.end()) jobs.push_back(job);
  }
  std::vector<std::vector<Confuser>> parts(jobs.size());
  std::vector<std::vector<std::pair<std::tuple<size_t, int, int>, std::pair<size_t, size_t>>>> ranges(jobs.size());
  std::atomic<size_t> next{0};
  auto work = [&]() {
    AOFaceSet r(FaceFiles(faces));
    std::vector<uint8_t> map;
    int rows = AO_MAP_SIZE;
    for (size_t i = next++; i < jobs.size(); i = next++)
      for (size_t f = 0; f < faces.size(); ++f) {
        if (!(faces[f].scripts & jobs[i].second) || !r.ok(f)) continue;
        for (int em : kCheckEms)
          for (int q = 0; q < 4; ++q) {
            const size_t from = parts[i].size();
            if (r.Map(f, jobs[i].first, em, q, 0.0, 0, &map, nullptr, &rows))
              for (SampleContour& sc : TraceAll(map, rows)) parts[i].push_back({std::move(sc), q, em <= kAcrossEm});
            ranges[i].push_back({{f, em, q}, {from, parts[i].size()}});
          }
        if (!kWorn) continue;
        /* Worn print: strokes broken by a worn ribbon fall into pieces, and
         * a heavy strike fills counters; a piece or a filled glyph taken
         * for a wrong quarter must not vote either. Text sizes of 200 and
         * 300 dpi pages (em 32 and 48). */
        for (int em : {32, 48})
          for (int q = 0; q < 4; ++q) {
            AODegrade broken;
            broken.breaks = 60;
            broken.noise = 6;
            broken.seed = jobs[i].first * 31u + static_cast<unsigned>(f) * 7u + static_cast<unsigned>(em + q);
            if (r.Map(f, jobs[i].first, em, q, 0.0, 0, &map, &broken, &rows))
              for (SampleContour& sc : TraceAll(map, rows)) parts[i].push_back({std::move(sc), q});
            if (em == 32 && r.Map(f, jobs[i].first, em, q, 0.0, 1, &map, nullptr, &rows))
              for (SampleContour& sc : TraceAll(map, rows)) parts[i].push_back({std::move(sc), q});
          }
      }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  size_t total = 0;
  for (const std::vector<Confuser>& p : parts) total += p.size();
  std::vector<Confuser> pages;
  if (kWorn && kPages) {
    pages = PageConfusers(threads);
    if (kTypewriterPages)
      for (Confuser& c : TypewriterConfusers(threads)) pages.push_back(std::move(c));
  }
  std::vector<Confuser> rings;
  if (kRings) rings = RingConfusers();
  kRingConfuserCount = rings.size();
  std::vector<Confuser> all;
  all.reserve(total + pages.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t base = all.size();
    if (plain != nullptr)
      for (const auto& [key, range] : ranges[i])
        (*plain)[{jobs[i].first, jobs[i].second, std::get<0>(key), std::get<1>(key), std::get<2>(key)}] = {
            base + range.first, base + range.second};
    for (Confuser& c : parts[i]) all.push_back(std::move(c));
  }
  kPageConfuserCount = pages.size();
  for (Confuser& c : pages) all.push_back(std::move(c));
  for (Confuser& c : rings) all.push_back(std::move(c));
  return all;
}

/* Rings: ellipses and squarer superellipses (powers 2 to 3.2) of 12 to 64
 * cells with a hole, round to tall (an o, O or 0 of most faces), with even
 * strokes or thinner at top and bottom, from thin to so heavy that only a
 * small hole is left (a letter struck hard), drawn clean and as a scan
 * gives them, in four turns. A ring looks the same turned by a half turn,
 * and a round one by a quarter, so it tells nothing of the page's turn; but
 * the models of the Hangul ring (U+3147), whose aspect bounds take wide
 * rings only, read a tall o turned by a quarter as their glyph upright: on
 * typewritten pages turned by a quarter, whose tiles found the text line
 * across the lines, the o's of a squarish typewriter face all voted upright
 * and decided the page. Met with the line, across it and without one, as
 * the letters of any tile (--no-rings leaves them out). */
std::vector<double> kRingPowers = {2.0, 2.6, 3.2};
std::vector<int> kRingNoise = {0, 60, 90, 120};
std::vector<Confuser> RingConfusers() {
  const int heights[] = {12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 48, 56, 64};
  const double aspects[] = {0.70, 0.78, 0.86, 0.93, 1.0};
  const double strokes[] = {0.15, 0.3, 0.45, 0.6};
  std::vector<std::vector<uint8_t>> maps;
  std::vector<uint8_t> map(AO_MAP_CELLS, 0);
  int x = 4, y = 4, rowHeight = 0;
  for (int h : heights)
    for (double aspect : aspects)
      for (double stroke : strokes)
        for (int stress = 0; stress < 2; ++stress)
          for (double power : kRingPowers) {
          const int w = std::max(6, static_cast<int>(h * aspect + 0.5));
          if (x + w + 4 >= AO_MAP_SIZE) {
            x = 4;
            y += rowHeight + 6;
            rowHeight = 0;
          }
          if (y + h + 4 >= AO_MAP_SIZE) {
            maps.push_back(map);
            std::fill(map.begin(), map.end(), 0);
            x = 4;
            y = 4;
            rowHeight = 0;
          }
          /* The hole's half axes: the stroke takes that share of the half
           * width at the sides and, with stress, half of it at top and bottom. */
          const double a = w / 2.0, b = h / 2.0;
          const double ia = a * (1 - stroke), ib = b - a * stroke * (stress ? 0.5 : 1.0);
          for (int dy = 0; dy < h; ++dy)
            for (int dx = 0; dx < w; ++dx) {
              const double u = dx + 0.5 - a, v = dy + 0.5 - b;
              if (std::pow(std::fabs(u) / a, power) + std::pow(std::fabs(v) / b, power) > 1.0) continue;
              if (ia > 0.5 && ib > 0.5 && std::pow(std::fabs(u) / ia, power) + std::pow(std::fabs(v) / ib, power) < 1.0)
                continue;
              map[static_cast<size_t>(y + dy) * AO_MAP_SIZE + x + dx] = 255;
            }
          x += w + 6;
          rowHeight = std::max(rowHeight, h);
        }
  maps.push_back(map);
  std::vector<Confuser> all;
  /* Drawn clean and as a scan gives them: blurred, noisy and thresholded,
   * so that their edges are notched and bumped as a struck letter's are
   * (a bump where the model's glyph has its tick is what it takes). */
  std::vector<AOGrayPage> pages;
  unsigned seed = 9001;
  for (const std::vector<uint8_t>& m : maps)
    for (int noise : kRingNoise) {
      AOGrayPage page;
      page.width = page.height = AO_MAP_SIZE;
      page.pixels = m;
      if (noise > 0) {
        for (uint8_t& v : page.pixels) v = v != 0 ? 30 : 250;
        AODegrade wear;
        wear.blur = 1;
        wear.noise = noise;
        wear.seed = seed++;
        AODegradeGray(page.pixels.data(), page.width, page.height, wear);
        for (uint8_t& v : page.pixels) v = v < 128 ? 255 : 0;
      }
      pages.push_back(std::move(page));
    }
  for (const AOGrayPage& page : pages) {
    for (int q = 0; q < 4; ++q) {
      const AOGrayPage turned = AOTurnPage(page, q);
      for (SampleContour& sc : TraceAll(turned.pixels)) all.push_back({std::move(sc), q, true, true, true});
    }
  }
  return all;
}

/* Pages of old and faint print in Latin faces of the training side (the
 * measurements' pages use others): an 18th-century Latin book page (long s,
 * f ligatures, dark worn or bled ink on aged, shaded paper, blurred, noisy,
 * JPEG-coded) at 150 and 200 dpi, and small newspaper type at a pitch of 28
 * pixels in ink only 30 to 60 levels below the paper at 300 dpi. One tile of
 * each in four quarter turns goes through the engine's threshold and tracer;
 * every contour the recogniser would take is a confuser of its quarter. On
 * the small print the tile's text-line angle can come out across the lines
 * (glyphs nearly as close from line to line as along one), so its confusers
 * are also met with the line across: a Latin model that then takes a letter
 * for one turned by a quarter (m turned as E) must not vote either.
 * Letters the glyph list does not hold (o, s, the long s, ligatures, letters
 * run together by ink) meet the models this way. */
struct PageKind {
  AOScript script;
  double points;
  int dpi;
  AOPageStyle style;
  AODegrade wear;
  bool across; /* its confusers also met with the text line across */
  int tiles;   /* tiles of the page per face, each with seeds of its own */
};

const char* const kPageFaces[] = {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                                  "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                  "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
                                  "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf",
                                  "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-regular.otf"};

std::vector<PageKind> PageKinds() {
  std::vector<PageKind> k;
  auto style = [](int low, int high, double leading, unsigned seed) {
    AOPageStyle s;
    s.inkLow = low;
    s.inkHigh = high;
    s.leading = leading;
    s.seed = seed;
    return s;
  };
  auto wear = [](int paper, int shade, int spread, int breaks, int noise, unsigned seed) {
    AODegrade w;
    w.paper = paper;
    w.shade = shade;
    w.spread = spread;
    w.breaks = breaks;
    w.blur = 1;
    w.noise = noise;
    w.jpegQuality = 75;
    w.seed = seed;
    return w;
  };
  k.push_back({AO_OLD_LATIN, 11.0, 150, style(165, 215, 1.25, 7001), wear(222, 30, 0, 20, 8, 7101), false, 1});
  k.push_back({AO_OLD_LATIN, 12.0, 200, style(165, 215, 1.25, 7002), wear(218, 30, 1, 0, 10, 7102), false, 1});
  /* Faint small type in six tiles a face: its thin strokes break and join
   * differently from tile to tile under the noise and JPEG coding. */
  k.push_back({AO_LATIN, 6.2, 300, style(55, 85, 1.08, 7003), wear(250, 6, 0, 0, 6, 7103), true, 6});
  return k;
}

std::vector<Confuser> PageConfusers(int threads) {
  const std::vector<PageKind> kinds = PageKinds();
  const size_t nFaces = sizeof kPageFaces / sizeof kPageFaces[0];
  /* Job i is tile i / (faces x kinds) of face i / kinds mod faces in kind
   * i mod kinds; it seeds the page with i. */
  int most = 0;
  for (const PageKind& k : kinds) most = std::max(most, k.tiles);
  const size_t jobs = nFaces * kinds.size() * static_cast<size_t>(most);
  std::vector<std::vector<Confuser>> parts(jobs);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < jobs; i = next++) {
      const PageKind& k = kinds[i % kinds.size()];
      if (i / (nFaces * kinds.size()) >= static_cast<size_t>(k.tiles)) continue;
      AOPageStyle style = k.style;
      AODegrade wear = k.wear;
      style.seed += static_cast<unsigned>(i);
      wear.seed += static_cast<unsigned>(i);
      const double inches = static_cast<double>(AO_MAP_SIZE) / k.dpi;
      const char* face = kPageFaces[i / kinds.size() % nFaces];
      const AOGrayPage page =
          AODegradePage(AOScriptPage(face, 0, k.script, k.points, k.dpi, inches, inches, style), wear);
      if (page.width < 3 || page.height < 3) continue;
      for (int q = 0; q < 4; ++q) {
        std::vector<uint8_t> map;
        if (!AOTurnedPageMap(page, q, &map)) continue;
        for (SampleContour& sc : TraceAll(map)) parts[i].push_back({std::move(sc), q, k.across});
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  std::vector<Confuser> all;
  for (std::vector<Confuser>& p : parts)
    for (Confuser& c : p) all.push_back(std::move(c));
  return all;
}

/* Typewritten pages in the training side's typewriter faces, as a scanner
 * gives them in black and white: pica (12 pt, 10 characters to the inch)
 * and elite (10 pt, 12 to the inch) at six lines to the inch, unevenly
 * struck, the ribbon faded, struck hard (ink spread into the counters) or
 * worn (broken strokes), blurred and noisy, thresholded at 128, scanned at
 * 300, 400, 600, 840 and 1200 dpi and mapped as the engine maps them
 * (every s-th pixel, s = dpi / 300), twelve tiles of each with seeds of
 * their own, in four turns; the wear is harsher than on most pages, so that
 * the pieces of broken strokes are met too. The fixed pitch sets the
 * letters in columns as well as in lines, so a tile's text-line angle can
 * come out across the lines, and small type at a high resolution leaves a
 * tile too few glyphs within the size limits for any line: the confusers
 * are met with the line across and without a line too. Hangul, kana and
 * Han models took struck letters and their pieces for their own (m turned
 * by a quarter for U+314C), and a single such vote decided a page that
 * little else voted on. --typewriter-tiles N and --typewriter-maps
 * A,B,.. change the tiles and resolutions (experiments). */
std::vector<int> kTypewriterMaps = {300, 400, 600, 840, 1200};
int kTypewriterTiles = 12;
/* The share by which an East Asian model's cut on a typewritten letter or a
 * ring goes below that contour (--confuser-margin F; 0 cuts just below it).
 * Cut just below, the Hangul models went on taking the next struck m turned
 * by a quarter, a little more or less worn or in another face, for their
 * glyph upright (U+314C), and decided pages whose text line came out
 * across the lines. A Latin model's cuts stay just below the contour: a
 * Latin letter of another face must still pass it. */
double kConfuserMargin = 0.5;
/* A Han, kana or Hangul model meets the typewritten letters and rings that
 * reach it behind another model's gate whatever its own residual bound
 * (--own-residual-only: only those within it). The recogniser reads that
 * bound only where the model is the contour's nearest; behind the wide gate
 * of NotoSerifKR-R's U+314C (its residual bound lets most contours of the
 * slot through), NotoSansKR-R's U+314C took struck m's turned by a quarter,
 * far beyond its own residual bound, and decided pages at 600 to 1200 dpi.
 * Latin and digit models keep their L1 and angle-signature bounds: cut on
 * every contour behind a gate, they refused worn letters of other faces. */
bool kBehindGates = true;

/* The typewritten tiles come in a sans-serif monospace face as well (the
 * Latin of Noto Sans Mono CJK; --no-sans-typewriter leaves it out): its u,
 * n and m turned by a quarter, without serifs, were taken by East Asian
 * models, and by the D models of the typewriter faces, on elite pages at
 * 300 dpi whose first tiles found the text line across the lines. The Han,
 * kana and Hangul models meet its letters as those of the other faces.
 * The Latin and digit models meet them with the line across only
 * (--sans-latin 1; 0 not at all, 2 as the other faces' letters): a Latin
 * glyph must lie along the line, so with the line across the lines every
 * Latin vote is for a wrong quarter, while with the line right these
 * plain strokes are too near other faces' letters; met that way too, the
 * Latin models refused the worn letters of other typewriter faces, and
 * their worn pages at 200 dpi turned wrong. */
bool kSansTypewriter = true;
int kSansLatin = 1;

std::vector<Confuser> TypewriterConfusers(int threads) {
  std::vector<std::vector<Confuser>> parts(AOTypewriterJobs(kTypewriterMaps, kTypewriterTiles, kSansTypewriter));
  AOTypewriterTiles(
      kTypewriterMaps, kTypewriterTiles, 7201, threads,
      [&](size_t job, int, int q, const std::vector<uint8_t>& map) {
        const bool sans = job >= AOTypewriterJobs(kTypewriterMaps, kTypewriterTiles);
        for (SampleContour& sc : TraceAll(map))
          parts[job].push_back({std::move(sc), q, true, true, true, sans});
      },
      kSansTypewriter);
  std::vector<Confuser> all;
  for (std::vector<Confuser>& p : parts)
    for (Confuser& c : p) all.push_back(std::move(c));
  return all;
}

/* The model's match on a contour of a page turned by quarter x 90 degrees
 * (text-line angle 0 or 90), as the recogniser makes it: the vote bin, or -1
 * when the model does not accept the contour. need receives the least
 * angleLimit under which the angle-signature test passes at the start used. */
int MatchBin(const AOShapeModel& model, const SampleContour& sc, int quarter, double* need, bool across = false,
             bool noLine = false) {
  const ZRPoint* pts = sc.traced.points.data();
  const int n = static_cast<int>(sc.traced.points.size());
  AOCentroidDistances cd;
  AOContourCentroidDistances(pts, n, &cd);
  const double line = noLine ? -1.0 : (quarter % 2 != 0) != across ? 90.0 : 0.0;
  const int group = model.code < 0x80 ? (model.code < 0x3A ? 4 : 3) : 0; /* only Latin matters below */
  int start = -1;
  const int bin = AOShapeTryModel(&model, &sc.probe, pts, n, &cd.centroid, &cd.sequence, line, group, &start);
  if (bin < 0) return -1;
  *need = LeastAngleLimit(pts, n, cd.centroid, start, model);
  return bin;
}

/* A training glyph the model takes for a wrong quarter pulls one of its
 * bounds (residual, L1 or angle signature, whichever keeps the most of its
 * aligned samples) just below that contour, or for an East Asian model
 * and a typewritten letter or a ring, by kConfuserMargin below it. A cut
 * that would lose the model's own rendering in one of the four turns, or
 * leave the span of the set, is not made. */
/* The model's own rendering (its em, upright in four turns: samples 12, 15,
 * 18 and 21) is kept by every cut when the model votes every turn of it
 * right; a model that does not, or that finds its start point on fewer than
 * two thirds of its samples (a glyph that looks the same turned by a half or
 * a quarter, like a ring), keeps nothing. */
std::vector<size_t> OwnKept(const AOShapeModel& model, const Samples& samples, double share) {
  std::vector<size_t> own;
  if (share < kOwnKeptShare) return own;
  for (int q = 0; q < 4; ++q) {
    const size_t i = static_cast<size_t>(1 * 12 + q * 3);
    const SampleContour* sc = i < samples.contours.size() ? Pick(samples.contours[i], model) : nullptr;
    double need = 0;
    if (!sc || MatchBin(model, *sc, q, &need) != 90 * q) return {};
    own.push_back(i);
  }
  return own;
}

/* The confusers (indices, in order) that the recogniser would try on the
 * model: it is among the three of least L1 distance of its group and slot. */
int HardenConfusers(Candidate* c, const std::vector<Confuser>& confusers, const std::vector<uint64_t>& tried) {
  int cuts = 0;
  AOShapeModel& model = c->model;
  const std::vector<size_t>& own = c->own;
  for (uint64_t entry : tried) {
    const size_t t = static_cast<size_t>(entry / 2);
    /* The recogniser tries a contour's three best models only when the
     * residual bound of its nearest model lets it through: a cut of this
     * model's residual bound refuses the contour only where this model is
     * the nearest one (or keeps its own rendering, whose bounds stay as
     * they were cut before). */
    const bool nearest = (entry & 1) != 0;
    const bool residualRefuses = nearest || !own.empty();
    const Confuser& cf = confusers[t];
    const bool latinSans = cf.sans && model.code < 0x80;
    if (latinSans && kSansLatin == 0) continue;
    const bool sansAcrossOnly = latinSans && kSansLatin == 1;
    const SampleContour& sc = cf.contour;
    const double residual = Residual(sc.probe, model);
    uint32_t l1 = 0;
    for (int j = 0; j < 16; ++j) l1 += static_cast<uint32_t>(std::abs(sc.probe.desc[j] - model.desc[j]));
    /* Behind another model's gate the recogniser never reads this model's
     * residual bound: a contour beyond it is still tried (kBehindGates), and
     * only an L1 or angle-signature cut refuses it there. */
    const bool beyondResidual = !(residual < model.projLimit);
    const bool behindGate = kBehindGates && cf.margin && model.code >= 0x80;
    if ((beyondResidual && (nearest || !behindGate)) || !(l1 < static_cast<uint32_t>(model.descLimit))) continue;
    double need = 0;
    int bin = sansAcrossOnly ? -1 : MatchBin(model, sc, cf.quarter, &need);
    if ((bin < 0 || bin == 90 * cf.quarter) && cf.across) bin = MatchBin(model, sc, cf.quarter, &need, true);
    /* Without a line a vote counts for the quarter its bin lies in. */
    if ((bin < 0 || bin == 90 * cf.quarter) && cf.noLine && !sansAcrossOnly) {
      bin = MatchBin(model, sc, cf.quarter, &need, false, true);
      if (bin >= 0 && (bin + 45) % 360 / 90 == cf.quarter) bin = 90 * cf.quarter;
    }
    if (bin < 0 || bin == 90 * cf.quarter) continue;
    /* The three cuts and what each keeps. A cut of the residual bound that
     * does not refuse the contour (another model is its nearest) still
     * narrows the gate for the contours this model is nearest to, so it is
     * kept, and the L1 or angle-signature bound is cut as well: the Hangul
     * ring models, which keep nothing of their own rendering, had only
     * their residual bounds cut by the o's of typewritten pages, and went
     * on voting them behind the gate of another ring model. */
    /* Han, kana and Hangul: the directory's Latin and digit models are ASCII. */
    const bool eastAsian = model.code >= 0x80;
    for (int round = 0, wide = cf.margin && eastAsian && kConfuserMargin > 0 ? 1 : 0; round < 2;) {
      const double keep = wide ? 1.0 - kConfuserMargin : 1.0;
      const double cutProj = residual * keep;
      const uint32_t cutDesc = wide ? static_cast<uint32_t>(std::floor(l1 * keep)) : l1;
      const double cutAngle = wide ? std::floor((need - 1) * keep) : need - 1;
      const double proj[3] = {cutProj, model.projLimit, model.projLimit};
      const int32_t desc[3] = {model.descLimit, static_cast<int32_t>(cutDesc), model.descLimit};
      const int32_t angle[3] = {model.angleLimit, model.angleLimit, static_cast<int32_t>(std::min(cutAngle, 2e9))};
      const bool valid[3] = {round == 0 && !beyondResidual && cutProj >= kRule.projLow && cutProj < model.projLimit,
                             cutDesc >= static_cast<uint32_t>(kRule.descLow) && cutDesc < static_cast<uint32_t>(model.descLimit),
                             cutAngle >= kRule.angleLow && cutAngle < model.angleLimit};
      int bestCut = -1, bestKept = -1;
      for (int o = 0; o < 3; ++o) {
        if (!valid[o]) continue;
        auto passes = [&](const Measure& m) {
          return m.residual < proj[o] && m.l1 < desc[o] && m.leastLimit <= angle[o];
        };
        bool keepsOwn = true;
        for (size_t i : own) keepsOwn = keepsOwn && i < c->measures.size() && passes(c->measures[i]);
        if (!keepsOwn) continue;
        int kept = 0;
        for (const Measure& m : c->measures) kept += m.aligned && passes(m) ? 1 : 0;
        if (kept > bestKept) {
          bestKept = kept;
          bestCut = o;
        }
      }
      if (bestCut < 0 && wide) {
        wide = 0; /* no cut with the margin keeps the model's own rendering: the plain one */
        continue;
      }
      if (bestCut < 0) break;
      model.projLimit = proj[bestCut];
      model.descLimit = desc[bestCut];
      model.angleLimit = angle[bestCut];
      if (round == 0) ++cuts;
      if (bestCut != 0 || residualRefuses) break;
      ++round;
    }
  }
  return cuts;
}

struct Chosen {
  std::vector<Candidate> models;
  std::string note;
};

/* The m models of one list entry. */
Chosen Select(AOFaceSet& r, const std::vector<FaceSpec>& faces, const Entry& e,
              const std::vector<SampleContour>& noise, const std::vector<Confuser>& confusers,
              const PlainTiles& plain) {
  Chosen out;
  const int script = ScriptOfGroup(e.group);
  std::vector<size_t> use;
  std::vector<Traced> seen;
  for (size_t f = 0; f < faces.size(); ++f) {
    if (!(faces[f].scripts & script) || !r.ok(f)) continue;
    std::vector<uint8_t> map;
    Traced t;
    int rows = AO_MAP_SIZE;
    if (!r.Map(f, e.code, kModelEm, 0, 0.0, 0, &map, nullptr, &rows) || !TraceMap(map, &t, rows)) continue;
    bool dup = false;
    for (const Traced& s : seen) dup = dup || (s.holes == t.holes && s.points.size() == t.points.size() &&
                                               std::equal(s.points.begin(), s.points.end(), t.points.begin(),
                                                          [](const ZRPoint& a, const ZRPoint& b) {
                                                            return a.iX == b.iX && a.iY == b.iY;
                                                          }));
    if (dup) continue;
    seen.push_back(t);
    use.push_back(f);
  }
  std::map<std::tuple<size_t, int, int>, Samples> sampleSets;
  auto samples = [&](size_t f, int mode, int em) -> const Samples& {
    if (!kHarden) {
      mode = 0;
      em = kModelEm;
    }
    const std::tuple<size_t, int, int> key(f, mode, em);
    auto it = sampleSets.find(key);
    if (it == sampleSets.end()) {
      const SharedTiles shared = [&](int tileEm, int q, std::vector<SampleContour>* tile) {
        auto at = plain.find({e.code, script, f, tileEm, q});
        if (at == plain.end()) return false;
        for (size_t j = at->second.first; j < at->second.second; ++j) tile->push_back(confusers[j].contour);
        return true;
      };
      it = sampleSets.emplace(key, MakeSamples(r, f, e.code, mode, em, &shared)).first;
    }
    return it->second;
  };

  struct PerFace {
    Candidate best, other;
    bool hasOther = false;
  };
  std::vector<PerFace> per;
  /* em 48 plain, grown, shrunk; em 24; then the other sizes, plain, grown
   * and shrunk; filled counters at small sizes (heavy ink closes them;
   * the blocks among the negatives keep such a model from taking any dark
   * block for its glyph); last, em 48 whatever its hole count. */
  struct Attempt {
    int em, mode;
    bool anyHoles;
    const char* note;
  };
  const Attempt attempts[] = {{kModelEm, 0, false, ""},   {kModelEm, 1, false, " grown"}, {kModelEm, 2, false, " shrunk"},
                              {24, 0, false, " em24"},    {36, 0, false, " em36"},        {64, 0, false, " em64"},
                              {28, 0, false, " em28"},    {80, 0, false, " em80"},        {36, 1, false, " em36 grown"},
                              {64, 1, false, " em64 grown"}, {36, 2, false, " em36 shrunk"}, {64, 2, false, " em64 shrunk"},
                              {32, 3, false, " em32 filled"}, {24, 3, false, " em24 filled"},
                              {20, 1, false, " em20 grown"},  {16, 0, false, " em16"},
                              {kModelEm, 0, true, " holes differ"}};
  /* A fallback whose candidates all align under kFallbackShare on their
   * samples (a broken or merged outline whose start point is not found
   * again) does not end the search; the best fallback is kept. */
  std::vector<PerFace> bestPer;
  double bestPerShare = -1;
  std::string bestNote;
  for (const Attempt& at : attempts) {
    if (!per.empty() || (at.anyHoles && !bestPer.empty())) break;
    const int em = at.em, mode = at.mode;
    for (size_t f : use) {
      Candidate top, bottom;
      const bool hasTop = MakeCandidate(r, f, e, em, mode, 1, samples(f, mode, em), &top, at.anyHoles);
      const bool hasBottom = MakeCandidate(r, f, e, em, mode, 0, samples(f, mode, em), &bottom, at.anyHoles);
      if (!hasTop && !hasBottom) continue;
      PerFace p;
      if (hasTop && (!hasBottom || top.share >= bottom.share)) {
        p.best = top;
        p.other = bottom;
        p.hasOther = hasBottom;
      } else {
        p.best = bottom;
        p.other = top;
        p.hasOther = hasTop;
      }
      per.push_back(std::move(p));
    }
    if (per.empty() || &at == attempts) continue;
    double share = 0;
    for (const PerFace& p : per) share = std::max(share, p.best.share);
    if (share > bestPerShare) {
      bestPerShare = share;
      bestPer = per;
      bestNote = at.note;
    }
    if (kHarden && share < kFallbackShare)
      per.clear();
    else
      out.note += at.note;
  }
  if (per.empty() && !bestPer.empty()) {
    per = std::move(bestPer);
    out.note += bestNote;
  }
  if (per.empty()) {
    out.note += " none";
    return out;
  }
  bool anyGood = false;
  for (const PerFace& p : per) anyGood = anyGood || p.best.share >= kKeepShare;
  if (anyGood) per.erase(std::remove_if(per.begin(), per.end(), [](const PerFace& p) { return p.best.share < kKeepShare; }),
                         per.end());
  const size_t m = static_cast<size_t>(e.count);
  if (per.size() > m) {
    /* Farthest points on the descriptors, from the face nearest the mean. */
    double mean[16] = {0};
    for (const PerFace& p : per)
      for (int j = 0; j < 16; ++j) mean[j] += p.best.model.desc[j];
    for (double& v : mean) v /= static_cast<double>(per.size());
    size_t first = 0;
    double firstDist = 1e300;
    for (size_t i = 0; i < per.size(); ++i) {
      double d = 0;
      for (int j = 0; j < 16; ++j) d += std::fabs(per[i].best.model.desc[j] - mean[j]);
      if (d < firstDist) {
        firstDist = d;
        first = i;
      }
    }
    std::vector<size_t> picked = {first};
    std::vector<bool> taken(per.size(), false);
    taken[first] = true;
    while (picked.size() < m) {
      size_t bestI = 0;
      int64_t bestD = -1;
      for (size_t i = 0; i < per.size(); ++i) {
        if (taken[i]) continue;
        uint64_t d = UINT64_MAX;
        for (size_t k : picked) d = std::min(d, DescL1(per[i].best.model, per[k].best.model));
        if (static_cast<int64_t>(d) > bestD) {
          bestD = static_cast<int64_t>(d);
          bestI = i;
        }
      }
      taken[bestI] = true;
      picked.push_back(bestI);
    }
    for (size_t i : picked) out.models.push_back(per[i].best);
  } else {
    for (const PerFace& p : per) out.models.push_back(p.best);
    for (const PerFace& p : per)
      if (out.models.size() < m && p.hasOther && p.other.share >= kKeepShare) out.models.push_back(p.other);
    for (int em : kFallbackEms)
      for (const PerFace& p : per) {
        if (out.models.size() >= m) break;
        Candidate c;
        if (MakeCandidate(r, p.best.face, e, em, p.best.mode, p.best.model.startUp, samples(p.best.face, p.best.mode, em), &c,
                          p.best.model.holeCount == static_cast<uint32_t>(e.slot) && per.size() > 0 &&
                              std::string(out.note).find("holes differ") != std::string::npos) &&
            (!kHarden || c.share >= std::min(kKeepShare, p.best.share)))
          out.models.push_back(std::move(c));
      }
    if (out.models.size() < m) {
      size_t best = 0;
      for (size_t i = 1; i < out.models.size(); ++i)
        if (out.models[i].share > out.models[best].share) best = i;
      Candidate copy = out.models[best];
      copy.repeated = true;
      while (out.models.size() < m) out.models.push_back(copy);
      out.note += " repeated";
    }
  }
  for (Candidate& c : out.models) {
    Limits(&c);
    c.hardened = Harden(&c, noise);
    if (kHarden) {
      const Samples& own = samples(c.face, c.mode, c.em);
      c.own = OwnKept(c.model, own, c.share);
      for (int q = 0; q < 4; ++q) c.ownTiles.push_back(own.contours[static_cast<size_t>(12 + 3 * q)]);
    }
    std::strncpy(c.model.label, faces[c.face].label.c_str(), 15);
    c.model.label[15] = '\0';
  }
  return out;
}

/* Each confuser is tried, as the recogniser would, on the three models of
 * least L1 distance in every group's array of its hole slot (ties: the
 * earlier model); each model is then hardened against the confusers it
 * meets, in their order. */
void HardenAll(const std::vector<Entry>& entries, std::vector<Chosen>* chosen, const std::vector<Confuser>& confusers,
               int threads) {
  struct Slot {
    std::vector<Candidate*> models; /* in the order of the emitted array */
  };
  std::map<std::pair<int, int>, Slot> slots;
  for (size_t i = 0; i < entries.size(); ++i)
    for (Candidate& c : (*chosen)[i].models) slots[{entries[i].group, entries[i].slot}].models.push_back(&c);
  std::vector<Candidate*> all;
  std::map<Candidate*, size_t> index;
  for (auto& kv : slots)
    for (Candidate* c : kv.second.models) {
      index[c] = all.size();
      all.push_back(c);
    }
  std::vector<std::vector<std::vector<uint64_t>>> partial(static_cast<size_t>(threads),
                                                          std::vector<std::vector<uint64_t>>(all.size()));
  std::atomic<size_t> next{0};
  auto pick = [&](int t) {
    for (size_t i = next++; i < confusers.size(); i = next++) {
      const AOShapeModel& probe = confusers[i].contour.probe;
      const int holes = confusers[i].contour.traced.holes;
      const int slot = holes > 11 ? 11 : holes;
      for (int g = 0; g < AO_SHAPE_GROUPS; ++g) {
        auto it = slots.find({g, slot});
        if (it == slots.end()) continue;
        std::vector<AOShapeModel> arr;
        const std::vector<Candidate*>& ms = it->second.models;
        uint32_t bestD[3];
        int bestI[3], used = 0;
        for (size_t k = 0; k < ms.size(); ++k) {
          uint32_t d = 0;
          for (int j = 0; j < 16; ++j) d += static_cast<uint32_t>(std::abs(probe.desc[j] - ms[k]->model.desc[j]));
          if (used == 3 && d >= bestD[2]) continue;
          int at = used;
          while (at > 0 && bestD[at - 1] > d) --at;
          for (int m = (used < 3 ? used : 2); m > at; --m) {
            bestD[m] = bestD[m - 1];
            bestI[m] = bestI[m - 1];
          }
          bestD[at] = d;
          bestI[at] = static_cast<int>(k);
          if (used < 3) ++used;
        }
        /* The recogniser's gate is the residual bound of the slot's nearest
         * model (least residual, ties the earlier), whichever model then
         * votes; which one that is does not depend on the bounds. */
        size_t nearest = 0;
        double least = 1e11;
        for (size_t k = 0; k < ms.size(); ++k) {
          const double res = Residual(probe, ms[k]->model);
          if (res < least) {
            least = res;
            nearest = k;
          }
        }
        for (int b = 0; b < used; ++b)
          partial[static_cast<size_t>(t)][index[ms[static_cast<size_t>(bestI[b])]]].push_back(
              static_cast<uint64_t>(i) * 2 + (static_cast<size_t>(bestI[b]) == nearest ? 1 : 0));
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(pick, t);
  for (std::thread& t : pool) t.join();
  pool.clear();
  next = 0;
  auto harden = [&]() {
    for (size_t i = next++; i < all.size(); i = next++) {
      std::vector<uint64_t> tried;
      for (auto& p : partial) tried.insert(tried.end(), p[i].begin(), p[i].end());
      std::sort(tried.begin(), tried.end());
      all[i]->confused = HardenConfusers(all[i], confusers, tried);
    }
  };
  for (int t = 0; t < threads; ++t) pool.emplace_back(harden);
  for (std::thread& t : pool) t.join();
}

/* The residual bound of a model is also the gate of every glyph whose
 * nearest model it is: the recogniser tries no model of the group when the
 * nearest one's bound refuses the glyph. Each model's own rendering in four
 * turns (every contour of it, in every group whose array of its hole slot is
 * not empty) finds its nearest model as the recogniser would (least
 * residual, the earlier on ties); when that model stands for the same glyph
 * and its bound refuses the rendering, the bound is raised just above it.
 * Raising never loses a sample; it lets the models of the glyph try the
 * rendering. */
void GuardGates(const std::vector<Entry>& entries, std::vector<Chosen>* chosen) {
  std::map<std::pair<int, int>, std::vector<Candidate*>> slots;
  for (size_t i = 0; i < entries.size(); ++i)
    for (Candidate& c : (*chosen)[i].models) slots[{entries[i].group, entries[i].slot}].push_back(&c);
  std::vector<std::pair<Candidate*, double>> raises;
  for (size_t i = 0; i < entries.size(); ++i)
    for (const Candidate& c : (*chosen)[i].models)
      for (const std::vector<SampleContour>& tile : c.ownTiles)
        for (const SampleContour& sc : tile) {
          const int slot = sc.traced.holes > 11 ? 11 : sc.traced.holes;
          auto it = slots.find({entries[i].group, slot});
          if (it == slots.end()) continue;
          Candidate* nearest = nullptr;
          double best = 1e11;
          for (Candidate* m : it->second) {
            const double r = Residual(sc.probe, m->model);
            if (r < best) {
              best = r;
              nearest = m;
            }
          }
          if (nearest && nearest->model.code == c.model.code && !(best < nearest->model.projLimit))
            raises.emplace_back(nearest, best);
        }
  for (const auto& r : raises) {
    const double raised = std::min(kRule.projHigh, std::floor(r.second) + 1.0);
    if (raised > r.first->model.projLimit) {
      r.first->model.projLimit = raised;
      ++r.first->gated;
    }
  }
}

/* ---- output ---- */

std::string Emit(const std::vector<Entry>& entries, const std::vector<Chosen>& chosen) {
  std::ostringstream o;
  o << "/*\n * shape_models_data.cpp - the shape models of the orientation engine\n *\n"
       " *   AOShapeModelGroups   the directory: per script group and hole slot the\n"
       " *                        model array and its count, and the result list\n *\n"
       " * Generated by tools/aotrain/aoshapes from Debian's Noto CJK, Liberation and\n"
       " * typewriter faces (see tools/aotrain/shapes_manifest.txt); do not edit.\n */\n"
       "#include \"orientation/aoshape.h\"\n\nnamespace {\n\n";
  const char* names[5] = {"kHan", "kKana", "kHangul", "kLatin", "kDigits"};
  int counts[5][AO_SHAPE_SLOTS] = {};
  for (const Entry& e : entries) counts[e.group][e.slot] += e.count;
  char buf[64];
  for (int g = 0; g < 5; ++g)
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s) {
      if (counts[g][s] == 0) continue;
      o << "const AOShapeModel " << names[g] << s << "[" << counts[g][s] << "] = {\n";
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].group != g || entries[i].slot != s) continue;
        for (const Candidate& c : chosen[i].models) {
          const AOShapeModel& m = c.model;
          o << "    {\"" << m.label << "\", 0x";
          snprintf(buf, sizeof buf, "%04X", m.code);
          o << buf << "u, " << m.holeCount << "u, {";
          for (int j = 0; j < 16; ++j) o << (j ? ", " : "") << m.desc[j];
          snprintf(buf, sizeof buf, "%.17g", m.descNormSq);
          o << "}, " << buf;
          snprintf(buf, sizeof buf, "%.17g", m.projLimit);
          o << ", " << buf << ", " << m.descLimit << ", " << m.ratioMin << ", " << m.ratioMax << ",\n     {";
          for (int j = 0; j < 128; ++j) o << (j ? "," : "") << int(m.signature[j]);
          o << "},\n     {";
          for (int j = 0; j < 64; ++j) o << (j ? "," : "") << int(m.angleSignature[j]);
          o << "},\n     " << m.angleLimit << ", " << int(m.startUp) << ", {0}},\n";
        }
      }
      o << "};\n\n";
    }
  o << "}  // namespace\n\nAOShapeGroup AOShapeModelGroups[AO_SHAPE_GROUPS] = {\n";
  for (int g = 0; g < 5; ++g) {
    o << "    {{";
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s) {
      o << (s ? ", " : "");
      if (counts[g][s])
        o << names[g] << s;
      else
        o << "nullptr";
    }
    o << "},\n     {";
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s) o << (s ? ", " : "") << counts[g][s];
    o << "},\n     {}},\n";
  }
  o << "};\n";
  return o.str();
}

std::string Manifest(const std::vector<FaceSpec>& faces, const std::vector<Entry>& entries,
                     const std::vector<Chosen>& chosen) {
  std::ostringstream o;
  o << "# Shape models of the orientation engine: faces, FreeType, and per model its\n"
       "# face, em size, start point, ink variant, aligned share of 36 samples and limits.\n";
  o << AOFreeTypeVersion() << "\n";
  std::map<std::string, std::string> hashes;
  for (const FaceSpec& f : faces) {
    if (!hashes.count(f.path)) hashes[f.path] = Sha256File(f.path.c_str());
    o << "face " << f.label << " " << f.path << "#" << f.index << " " << hashes[f.path] << "\n";
  }
  char buf[256];
  o << "limits: proj " << kRule.projFactor << " x q95 + " << kRule.projOffset << "; desc ceil(" << kRule.descFactor
    << " x q95) + " << kRule.descOffset << "; ratio " << kRule.ratioMinFactor << " x q05 .. " << kRule.ratioMaxFactor
    << " x q95; angle ceil(" << kRule.angleFactor << " x q95) + " << kRule.angleOffset << "\n";
  if (kHarden) {
    o << "wrong-quarter checks at em";
    for (int em : kCheckEms) o << " " << em;
    o << (kGuardGates ? "; residual bounds reach the own renderings they are nearest to\n" : "\n");
    if (kWorn && kPages) {
      o << "old and faint print pages: " << kPageConfuserCount << " contours in four turns\n";
      if (kRings) o << "rings: " << kRingConfuserCount << " contours in four turns\n";
      for (const char* path : kPageFaces) {
        if (!hashes.count(path)) hashes[path] = Sha256File(path);
        o << "page face " << path << " " << hashes[path] << "\n";
      }
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    snprintf(buf, sizeof buf, "glyph %d %d %04X x%d:%s\n", e.group, e.slot, e.code, e.count, chosen[i].note.c_str());
    o << buf;
    for (const Candidate& c : chosen[i].models) {
      const AOShapeModel& m = c.model;
      snprintf(buf, sizeof buf, "  %s em %d %s%s share %.3f proj %.2f desc %d ratio %d..%d angle %d%s hardened %d%s\n",
               m.label, c.em, m.startUp ? "top" : "bottom", c.mode == 1 ? " grown" : (c.mode == 2 ? " shrunk" : (c.mode == 3 ? " filled" : "")),
               c.share, m.projLimit, m.descLimit, m.ratioMin, m.ratioMax, m.angleLimit, c.repeated ? " repeated" : "",
               c.hardened,
               kHarden ? (" confused " + std::to_string(c.confused) + (c.gated ? " gated" : "")).c_str() : "");
      o << buf;
    }
  }
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir, verify, manifest, glyphs = OvRunPath("OV_SHAPE_GLYPHS");
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else if (a == "--verify" && i + 1 < argc) verify = argv[++i];
    else if (a == "--manifest" && i + 1 < argc) manifest = argv[++i];
    else if (a == "--glyphs" && i + 1 < argc) glyphs = argv[++i];
    else if (a == "--threads" && i + 1 < argc) threads = std::max(1, atoi(argv[++i]));
    else if (a == "--first") kHarden = false;
    else if (a == "--no-gate-guard") kGuardGates = false;
    else if (a == "--plain-samples") kWorn = false;
    else if (a == "--no-pages") kPages = false;
    else if (a == "--no-typewriter-pages") kTypewriterPages = false;
    else if (a == "--no-sans-typewriter") kSansTypewriter = false;
    else if (a == "--sans-latin" && i + 1 < argc) kSansLatin = atoi(argv[++i]);
    else if (a == "--no-rings") kRings = false;
    else if (a == "--typewriter-tiles" && i + 1 < argc) kTypewriterTiles = atoi(argv[++i]);
    else if (a == "--confuser-margin" && i + 1 < argc) kConfuserMargin = atof(argv[++i]);
    else if (a == "--own-residual-only") kBehindGates = false;
    else if (a == "--typewriter-maps" && i + 1 < argc) {
      kTypewriterMaps.clear();
      std::stringstream list(argv[++i]);
      for (std::string v; std::getline(list, v, ',');) kTypewriterMaps.push_back(atoi(v.c_str()));
    }
    else if (a == "--check-ems" && i + 1 < argc) {
      kCheckEms.clear();
      std::stringstream list(argv[++i]);
      for (std::string t; std::getline(list, t, ',');) kCheckEms.push_back(atoi(t.c_str()));
    }
    else if (a == "--rule" && i + 1 < argc)
      sscanf(argv[++i], "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d", &kRule.projFactor, &kRule.projOffset, &kRule.descFactor,
             &kRule.descOffset, &kRule.angleFactor, &kRule.angleOffset, &kRule.ratioMinFactor, &kRule.ratioMaxFactor,
             &kRule.angleAny);
    else {
      fprintf(stderr, "usage: aoshapes --out DIR [--manifest FILE] | --verify FILE --manifest FILE [--threads N]\n");
      return 2;
    }
  }
  if (outDir.empty() == verify.empty()) {
    fprintf(stderr, "aoshapes: give --out or --verify\n");
    return 2;
  }
  const std::vector<FaceSpec> faces = Faces();
  const std::vector<Entry> entries = ReadGlyphs(glyphs);
  if (entries.empty()) {
    fprintf(stderr, "aoshapes: no glyph list at %s\n", glyphs.c_str());
    return 2;
  }
  const std::vector<SampleContour> noise = NoiseContours(threads);
  PlainTiles plain;
  const std::vector<Confuser> confusers =
      kHarden ? Confusers(faces, entries, threads, &plain) : std::vector<Confuser>();
  std::vector<Chosen> chosen(entries.size());
  std::atomic<size_t> next{0};
  auto work = [&]() {
    AOFaceSet r(FaceFiles(faces));
    for (size_t i = next++; i < entries.size(); i = next++) chosen[i] = Select(r, faces, entries[i], noise, confusers, plain);
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  if (kHarden) HardenAll(entries, &chosen, confusers, threads);
  if (kHarden && kGuardGates) GuardGates(entries, &chosen);
  const std::string data = Emit(entries, chosen);
  const std::string man = Manifest(faces, entries, chosen);
  if (!verify.empty()) {
    std::ifstream f(verify, std::ios::binary), g(manifest, std::ios::binary);
    std::stringstream a, b;
    a << f.rdbuf();
    b << g.rdbuf();
    if (a.str() != data) {
      fprintf(stderr, "aoshapes: %s differs from the regenerated models\n", verify.c_str());
      return 1;
    }
    if (!manifest.empty() && b.str() != man) {
      fprintf(stderr, "aoshapes: %s differs from the regenerated manifest\n", manifest.c_str());
      return 1;
    }
    printf("aoshapes: models and manifest regenerate byte for byte\n");
    return 0;
  }
  std::ofstream(outDir + "/shape_models_data.cpp", std::ios::binary) << data;
  if (!manifest.empty()) std::ofstream(manifest, std::ios::binary) << man;
  return 0;
}
