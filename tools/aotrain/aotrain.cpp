/*
 * aotrain.cpp - generator of the contour-position templates
 *
 *   aotrain --out DIR [--manifest FILE] [--no-tiles]
 *                                         writes DIR/contour_templates_data.cpp
 *                                         and the manifest (fonts, FreeType,
 *                                         placement and match shares)
 *   aotrain --verify FILE --manifest FILE checks fonts and FreeType against
 *                                         the manifest, regenerates in memory
 *                                         and compares with FILE byte for byte
 *
 * Each template comes from one sample glyph: Liberation Sans for the Arial
 * templates, Liberation Serif for the Times New Roman ones, E-13B digits
 * drawn from their grid for the magnetic-ink ones; "NUM_2_ARIAL" and
 * "ENG_L_ARIAL" keep their reference centres. The glyph, 48 map cells high,
 * goes through the engine's own threshold, tracer and normalisation.
 * Checkpoint 0 is the leftmost point of the outline's top row, checkpoints
 * 1..19 follow every floor(n / 20) unit steps, 20 repeats 0. When that chain
 * does not match its own glyph both upright and turned by 180 degrees (thin
 * spikes, as in M and W, leave the corridors), checkpoints 1..19 are placed
 * by a depth-first search for the smallest largest interval under which
 * both walks pass. Worn renderings of the training glyph (worn print and
 * faint ink at 30 and 45 cells, those that keep the row's hole count and
 * rule) are to pass as well: the even chain when it passes them, else a
 * chain searched over them, else the chain as before. The manifest
 * measures the worn renderings and the typewriter faces FreeMono and TeX
 * Gyre Cursor beside the held-out faces.
 *
 * Then the chains meet typewritten tiles as the engine maps them (the
 * trainer's typewriter faces, HardenOnTiles): a template that the engine's
 * recogniser lets vote for a wrong quarter on a tile's candidate, with the
 * tile's line or across it, is placed again to refuse as many such
 * contours as a chain allows; the new chain is kept only when it takes no
 * new contour for a wrong quarter and the weighted wrong votes over all
 * tiles fall (--no-tiles leaves the tiles out). Everything is
 * deterministic: wear comes from fixed seeds, no clock, and the threads
 * only share out work whose results are gathered in a fixed order.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aoglyph.h"
#include "aotypewriter.h"
#include "orientation/aocontourpos.h"

std::string Sha256File(const char* path);

namespace {

const char* const kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* const kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
const char* const kSerifBold = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kFreeMono = "/usr/share/fonts/truetype/freefont/FreeMono.ttf";
const char* const kCursor = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf";
constexpr int kTrainingCells = 48;
const int kShareCells[] = {16, 20, 25, 30, 38, 45, 60};
/* Worn renderings of the training glyph that the chain should pass too: a
 * scan of worn print (grey paper, blur, noise, JPEG at 70) and faint ink
 * (a third of its depth, light noise, JPEG at 85), at these sizes. */
const int kWornCells[] = {30, 45};

AODegrade TemplateWear(int kind, unsigned seed) {
  AODegrade w;
  w.seed = seed;
  if (kind == 0) {
    w.paper = 235;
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

enum Source { kGiven, kSansFont, kSerifFont, kMicr };

struct Entry {
  const char* name;
  int weight;
  Source source;
  int glyph; /* character, or the MICR digit */
};

const Entry kEntries[AO_CONTOUR_TEMPLATES] = {
    {"NUM_2_ARIAL", 15, kGiven, '2'},        {"NUM_3_ARIAL", 15, kSansFont, '3'},
    {"NUM_4_ARIAL", 20, kSansFont, '4'},     {"NUM_5_ARIAL", 5, kSansFont, '5'},
    {"NUM_7_ARIAL", 5, kSansFont, '7'},      {"NUM_2_TIMESNEWROMAN", 15, kSerifFont, '2'},
    {"NUM_3_TIMESNEWROMAN", 15, kSerifFont, '3'}, {"NUM_4_TIMESNEWROMAN", 20, kSerifFont, '4'},
    {"NUM_5_TIMESNEWROMAN", 5, kSerifFont, '5'},  {"NUM_7_TIMESNEWROMAN", 5, kSerifFont, '7'},
    {"NUM_1_MICR", 10, kMicr, 1},  {"NUM_2_MICR", 0, kMicr, 2},   {"NUM_3_MICR", 15, kMicr, 3},
    {"NUM_4_MICR", 15, kMicr, 4},  {"NUM_5_MICR", 0, kMicr, 5},   {"NUM_6_MICR", 10, kMicr, 6},
    {"NUM_7_MICR", 20, kMicr, 7},  {"NUM_8_MICR", 0, kMicr, 8},   {"NUM_9_MICR", 10, kMicr, 9},
    {"ENG_A_ARIAL", 15, kSansFont, 'A'}, {"ENG_C_ARIAL", 15, kSansFont, 'C'}, {"ENG_E_ARIAL", 0, kSansFont, 'E'},
    {"ENG_F_ARIAL", 15, kSansFont, 'F'}, {"ENG_G_ARIAL", 15, kSansFont, 'G'}, {"ENG_J_ARIAL", 0, kSansFont, 'J'},
    {"ENG_K_ARIAL", 0, kSansFont, 'K'},  {"ENG_L_ARIAL", 5, kGiven, 'L'},     {"ENG_M_ARIAL", 15, kSansFont, 'M'},
    {"ENG_R_ARIAL", 15, kSansFont, 'R'}, {"ENG_T_ARIAL", 5, kSansFont, 'T'},  {"ENG_W_ARIAL", 15, kSansFont, 'W'},
    {"ENG_A_TIMESNEWROMAN", 15, kSerifFont, 'A'}, {"ENG_C_TIMESNEWROMAN", 15, kSerifFont, 'C'},
    {"ENG_E_TIMESNEWROMAN", 10, kSerifFont, 'E'}, {"ENG_F_TIMESNEWROMAN", 15, kSerifFont, 'F'},
    {"ENG_G_TIMESNEWROMAN", 15, kSerifFont, 'G'}, {"ENG_J_TIMESNEWROMAN", 15, kSerifFont, 'J'},
    {"ENG_K_TIMESNEWROMAN", 0, kSerifFont, 'K'},  {"ENG_L_TIMESNEWROMAN", 5, kSerifFont, 'L'},
    {"ENG_M_TIMESNEWROMAN", 15, kSerifFont, 'M'}, {"ENG_R_TIMESNEWROMAN", 15, kSerifFont, 'R'},
    {"ENG_T_TIMESNEWROMAN", 5, kSerifFont, 'T'},  {"ENG_W_TIMESNEWROMAN", 15, kSerifFont, 'W'},
    {"ENG_a_ARIAL", 15, kSansFont, 'a'}, {"ENG_e_ARIAL", 10, kSansFont, 'e'}, {"ENG_f_ARIAL", 15, kSansFont, 'f'},
    {"ENG_h_ARIAL", 15, kSansFont, 'h'}, {"ENG_k_ARIAL", 15, kSansFont, 'k'}, {"ENG_m_ARIAL", 15, kSansFont, 'm'},
    {"ENG_r_ARIAL", 15, kSansFont, 'r'}, {"ENG_t_ARIAL", 15, kSansFont, 't'}, {"ENG_y_ARIAL", 15, kSansFont, 'y'},
    {"ENG_a_TIMESNEWROMAN", 15, kSerifFont, 'a'}, {"ENG_e_TIMESNEWROMAN", 10, kSerifFont, 'e'},
    {"ENG_f_TIMESNEWROMAN", 15, kSerifFont, 'f'}, {"ENG_h_TIMESNEWROMAN", 15, kSerifFont, 'h'},
    {"ENG_k_TIMESNEWROMAN", 15, kSerifFont, 'k'}, {"ENG_m_TIMESNEWROMAN", 15, kSerifFont, 'm'},
    {"ENG_r_TIMESNEWROMAN", 15, kSerifFont, 'r'}, {"ENG_t_TIMESNEWROMAN", 15, kSerifFont, 't'},
    {"ENG_y_TIMESNEWROMAN", 15, kSerifFont, 'y'},
};

const uint8_t kGiven2[AO_CONTOUR_CHECKPOINTS][2] = {
    {38, 0}, {66, 1}, {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87}, {65, 87}, {93, 87}, {89, 99}, {61, 99},
    {33, 99}, {5, 99}, {9, 80}, {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25}, {38, 0}};
const uint8_t kGivenL[AO_CONTOUR_CHECKPOINTS][2] = {
    {0, 0}, {19, 0}, {19, 19}, {19, 38}, {19, 57}, {19, 76}, {27, 88}, {46, 88}, {65, 88}, {84, 88}, {99, 92},
    {87, 99}, {68, 99}, {49, 99}, {30, 99}, {11, 99}, {0, 91}, {0, 72}, {0, 53}, {0, 34}, {0, 0}};

struct Fonts {
  AOGlyphFont sans{kSans}, serif{kSerif};
};

bool Sample(const Entry& entry, const AOGlyphFont* font, int cells, bool turned, AONormalised* out,
            const AODegrade* wear = nullptr) {
  AOGlyphImage img = entry.source == kMicr ? AORenderMicr(entry.glyph, cells, turned)
                                          : font->Render(static_cast<uint32_t>(entry.glyph), cells, turned);
  if (wear != nullptr && !img.pixels.empty()) AODegradeGray(img.pixels.data(), img.width, img.height, *wear);
  AOTracedGlyph traced;
  return AOTraceSample(img, &traced) && AONormaliseSample(traced, out);
}

/* One matcher walk, advanced one checkpoint at a time: the same steps as
 * MatchContourTemplate, with the chain known only up to checkpoint k. */
struct Walk {
  const std::vector<int32_t>* xs;
  const std::vector<int32_t>* ys;
  int start = -1;
  int steps = 0; /* points walked */
  int k = 0;     /* next checkpoint */
  bool turned = false; /* a contour to refuse: met with the turned chain */
};

bool StartWalk(Walk* w, int cx, int cy) {
  const int n = static_cast<int>(w->xs->size());
  long best = -1;
  for (int i = 0; i < n; i += 2) {
    const long dx = (*w->xs)[i] - cx, dy = (*w->ys)[i] - cy;
    const long d = dx * dx + dy * dy;
    if (best < 0 || d < best) {
      best = d;
      w->start = i;
    }
  }
  return best >= 0 && best < 201;
}

/* Walks until checkpoint k (box from centres[k], corridor from k-1 and k)
 * is reached; false when a point leaves the corridor or the ring ends. */
bool Advance(Walk* w, const int (*c)[2], int k) {
  const int n = static_cast<int>(w->xs->size());
  const int bx0 = c[k][0] - 10, bx1 = c[k][0] + 10, by0 = c[k][1] - 10, by1 = c[k][1] + 10;
  int cx0 = -1, cx1 = 101, cy0 = -1, cy1 = 101;
  if (k > 0) {
    cx0 = std::min(c[k - 1][0], c[k][0]) - 20;
    cx1 = std::max(c[k - 1][0], c[k][0]) + 20;
    cy0 = std::min(c[k - 1][1], c[k][1]) - 20;
    cy1 = std::max(c[k - 1][1], c[k][1]) + 20;
  }
  while (w->steps < n) {
    int i = w->start + w->steps;
    if (i >= n) i -= n;
    const int x = (*w->xs)[i], y = (*w->ys)[i];
    ++w->steps;
    if (bx0 < x && x < bx1 && by0 < y && y < by1) {
      w->k = k + 1;
      return true;
    }
    if (x < cx0 || x > cx1 || y < cy0 || y > cy1) return false;
  }
  return false;
}

/* Checkpoints 1..20 placed one after another on the training outline;
 * every walk (the training glyph upright and turned, and in the wider
 * search its renderings at other sizes) must pass each checkpoint before
 * the next is placed. */
struct Search {
  const AONormalised* up = nullptr;
  int n = 0, i0 = 0, limit = 0;
  long nodes = 0, budget = 400000;
  std::vector<bool> turnedWalk; /* per walk: uses the turned chain */
  int pos[AO_CONTOUR_CHECKPOINTS] = {};
  int centres[2][AO_CONTOUR_CHECKPOINTS][2] = {};

  bool AdvanceAll(std::vector<Walk>* walks, int k) {
    for (size_t w = 0; w < walks->size(); ++w)
      if (!Advance(&(*walks)[w], centres[turnedWalk[w] ? 1 : 0], k)) return false;
    return true;
  }

  /* The contours to refuse that still follow the chain after checkpoint k;
   * one that leaves a corridor is refused whatever follows. */
  std::vector<Walk> Followers(const std::vector<Walk>& foes, int k) {
    std::vector<Walk> out;
    for (Walk w : foes)
      if (Advance(&w, centres[w.turned ? 1 : 0], k)) out.push_back(w);
    return out;
  }

  /* The places of checkpoint k on the training outline, (position, index),
   * from the even place outwards. */
  std::vector<std::pair<int, int>> Places(int k) const {
    std::vector<std::pair<int, int>> out;
    const int prev = pos[k - 1];
    const int remaining = n - prev;
    const int target = remaining / (21 - k);
    for (int d = 0; d <= limit; ++d)
      for (int sign = -1; sign <= 1; sign += 2) {
        if (d == 0 && sign == 1) continue;
        const int g = target + sign * d;
        if (g < 1 || g > limit) continue;
        const int p = prev + g;
        if (n - p > (20 - k) * limit || n - p < 20 - k) continue;
        out.push_back({p, (i0 + p) % n});
      }
    return out;
  }

  void SetCentre(int k, int idx) {
    centres[0][k][0] = up->xs[idx];
    centres[0][k][1] = up->ys[idx];
    centres[1][k][0] = 99 - centres[0][k][0];
    centres[1][k][1] = 99 - centres[0][k][1];
  }

  /* foes: contours to refuse that still follow the chain. With some, the
   * places of checkpoint k are tried in the order of how many of them
   * still follow (fewest first), each as near the even place as before
   * among equals; without, in the even order as they come. */
  bool Place(int k, const std::vector<Walk>& walks, const std::vector<Walk>& foes = {}) {
    if (++nodes > budget) return false;
    if (k == 20) {
      if (n - pos[19] > limit) return false;
      for (int t = 0; t < 2; ++t) {
        centres[t][20][0] = centres[t][0][0];
        centres[t][20][1] = centres[t][0][1];
      }
      std::vector<Walk> next = walks;
      return AdvanceAll(&next, 20) && Followers(foes, 20).empty();
    }
    struct Option {
      int p, idx;
      std::vector<Walk> walks, foes;
    };
    std::vector<Option> options;
    for (const auto& [p, idx] : Places(k)) {
      SetCentre(k, idx);
      Option o{p, idx, walks, {}};
      if (!AdvanceAll(&o.walks, k)) continue;
      if (foes.empty()) {
        pos[k] = p;
        if (Place(k + 1, o.walks)) return true;
        if (nodes > budget) return false;
        continue;
      }
      o.foes = Followers(foes, k);
      options.push_back(std::move(o));
    }
    std::stable_sort(options.begin(), options.end(),
                     [](const Option& a, const Option& b) { return a.foes.size() < b.foes.size(); });
    for (const Option& o : options) {
      SetCentre(k, o.idx);
      pos[k] = o.p;
      if (Place(k + 1, o.walks, o.foes)) return true;
      if (nodes > budget) return false;
    }
    return false;
  }
};

int LeftmostTop(const AONormalised& s) {
  int best = -1;
  for (size_t i = 0; i < s.xs.size(); ++i)
    if (s.ys[i] == 0 && (best < 0 || s.xs[i] < s.xs[best])) best = static_cast<int>(i);
  return best < 0 ? 0 : best;
}

bool BothMatch(const uint8_t (*c)[2], const AONormalised& up, const AONormalised& turned) {
  ContourTemplatePath p0, p1;
  AOContourPathFromCentres(c, &p0, &p1);
  return MatchContourTemplate(up.xs.data(), up.ys.data(), static_cast<int32_t>(up.xs.size()), &p0) &&
         MatchContourTemplate(turned.xs.data(), turned.ys.data(), static_cast<int32_t>(turned.xs.size()), &p1);
}

struct Result {
  uint8_t centres[AO_CONTOUR_CHECKPOINTS][2] = {};
  std::string placement;
  bool ok = false;
};

/* The node budget of a search that refuses typewritten contours: most such
 * searches find nothing, and the trainer tries many (budgets of 4,000 and
 * 40,000 placed the same chains; 500 did not). */
constexpr long kFoeBudget = 1500;

/* A contour of a typewritten tile that a template took for a wrong quarter,
 * normalised at the text-line angle it was met with, and the chain that
 * took it (turned: the chain turned by 180 degrees). */
struct Foe {
  std::vector<int32_t> xs, ys;
  bool turned = false;
};

bool RefusesAll(const uint8_t (*c)[2], const std::vector<Foe>& foes) {
  ContourTemplatePath p[2];
  AOContourPathFromCentres(c, &p[0], &p[1]);
  for (const Foe& f : foes)
    if (MatchContourTemplate(f.xs.data(), f.ys.data(), static_cast<int32_t>(f.xs.size()), &p[f.turned ? 1 : 0]))
      return false;
  return true;
}

/* The chain of a template: the even one, else a searched one (see the
 * head of the file); with foes, only a chain that refuses them all. */
Result Place(const Entry& entry, const Fonts& fonts, const std::vector<Foe>& foes = {}) {
  Result r;
  if (entry.source == kGiven) {
    memcpy(r.centres, entry.glyph == '2' ? kGiven2 : kGivenL, sizeof r.centres);
    r.placement = "given";
    r.ok = true;
    return r;
  }
  const AOGlyphFont* font = entry.source == kSerifFont ? &fonts.serif : &fonts.sans;
  AONormalised up, turned;
  if (!Sample(entry, font, kTrainingCells, false, &up) || !Sample(entry, font, kTrainingCells, true, &turned)) {
    r.placement = "no-sample";
    return r;
  }
  /* Worn renderings whose hole count and rule are the row's: the chain
   * is to pass them as well where a placement allows it. */
  std::vector<AONormalised> worn;
  std::vector<bool> wornTurned;
  const int row = AOContourTemplateRow(static_cast<int32_t>(&entry - kEntries));
  for (int cells : kWornCells)
    for (int kind = 0; kind < 2; ++kind)
      for (int t = 0; t < 2; ++t) {
        const AODegrade wear = TemplateWear(kind, static_cast<unsigned>(entry.glyph * 97 + cells * 5 + kind * 2 + t));
        AONormalised o;
        if (!Sample(entry, font, cells, t == 1, &o, &wear) || o.holes != up.holes) continue;
        const int32_t* const depth[4] = {o.depth[0], o.depth[1], o.depth[2], o.depth[3]};
        if (!AOContourRuleHolds(row, t == 1 ? 0 : 1, depth, o.classes, o.xs.data(), o.ys.data(),
                                static_cast<int32_t>(o.xs.size())))
          continue;
        worn.push_back(o);
        wornTurned.push_back(t == 1);
      }
  auto passesWorn = [&](const uint8_t (*c)[2]) {
    ContourTemplatePath p[2];
    AOContourPathFromCentres(c, &p[0], &p[1]);
    for (size_t i = 0; i < worn.size(); ++i)
      if (!MatchContourTemplate(worn[i].xs.data(), worn[i].ys.data(), static_cast<int32_t>(worn[i].xs.size()),
                                &p[wornTurned[i] ? 1 : 0]))
        return false;
    return true;
  };
  const int n = static_cast<int>(up.xs.size());
  const int i0 = LeftmostTop(up);
  const int step = n / 20;
  for (int k = 0; k < 20; ++k) {
    const int idx = (i0 + k * step) % n;
    r.centres[k][0] = static_cast<uint8_t>(up.xs[idx]);
    r.centres[k][1] = static_cast<uint8_t>(up.ys[idx]);
  }
  r.centres[20][0] = r.centres[0][0];
  r.centres[20][1] = r.centres[0][1];
  const bool evenMatches = BothMatch(r.centres, up, turned);
  if (evenMatches && passesWorn(r.centres) && RefusesAll(r.centres, foes)) {
    r.placement = "even";
    r.ok = true;
    return r;
  }
  Result even = r;
  /* The wider search also asks the renderings at the other sizes to pass,
   * so that the searched chain is not fitted to one size only. */
  std::vector<AONormalised> others;
  std::vector<bool> othersTurned;
  for (int cells : kShareCells)
    for (int t = 0; t < 2; ++t) {
      AONormalised o;
      if (Sample(entry, font, cells, t == 1, &o)) {
        others.push_back(o);
        othersTurned.push_back(t == 1);
      }
    }
  /* First with the worn renderings (wide = 2: all sizes and worn; 1:
   * worn only), then as before without them (0: all sizes, -1: the
   * training glyph alone); an even chain that matches its glyph is kept
   * when no search passes the worn renderings. */
  for (int wide = 2; wide >= -1; --wide) {
    if (wide == 0 && evenMatches && RefusesAll(even.centres, foes)) {
      even.placement = "even (worn renderings not all passed)";
      even.ok = true;
      return even;
    }
    if (wide >= 1 && worn.empty()) continue;
    Search s;
    s.up = &up;
    s.n = n;
    s.i0 = i0;
    s.centres[0][0][0] = up.xs[i0];
    s.centres[0][0][1] = up.ys[i0];
    s.centres[1][0][0] = 99 - up.xs[i0];
    s.centres[1][0][1] = 99 - up.ys[i0];
    std::vector<Walk> walks;
    walks.push_back(Walk{&up.xs, &up.ys});
    s.turnedWalk.push_back(false);
    walks.push_back(Walk{&turned.xs, &turned.ys});
    s.turnedWalk.push_back(true);
    if (wide == 2 || wide == 0)
      for (size_t i = 0; i < others.size(); ++i) {
        walks.push_back(Walk{&others[i].xs, &others[i].ys});
        s.turnedWalk.push_back(othersTurned[i]);
      }
    if (wide >= 1)
      for (size_t i = 0; i < worn.size(); ++i) {
        walks.push_back(Walk{&worn[i].xs, &worn[i].ys});
        s.turnedWalk.push_back(wornTurned[i]);
      }
    bool started = true;
    for (size_t w = 0; w < walks.size() && started; ++w) {
      const int t = s.turnedWalk[w] ? 1 : 0;
      started = StartWalk(&walks[w], s.centres[t][0][0], s.centres[t][0][1]) &&
                Advance(&walks[w], s.centres[t], 0);
    }
    if (!started) continue;
    std::vector<Walk> foeWalks;
    for (const Foe& f : foes) {
      Walk w{&f.xs, &f.ys};
      w.turned = f.turned;
      const int t = f.turned ? 1 : 0;
      if (StartWalk(&w, s.centres[t][0][0], s.centres[t][0][1]) && Advance(&w, s.centres[t], 0)) foeWalks.push_back(w);
    }
    /* The worn searches are short: a few interval bounds, a small budget;
     * those that refuse typewritten contours take every bound but a small
     * budget (a longer search found no more). */
    const bool brief = wide >= 1;
    const int lowest = (n + 19) / 20, highest = brief ? std::min(n / 8, lowest + 2) : n / 8;
    for (int limit = lowest; limit <= highest; ++limit) {
      s.limit = limit;
      s.nodes = 0;
      s.budget = foes.empty() ? (brief ? 20000 : 400000) : kFoeBudget;
      if (!s.Place(1, walks, foeWalks)) continue;
      for (int k = 0; k <= 20; ++k) {
        r.centres[k][0] = static_cast<uint8_t>(s.centres[0][k][0]);
        r.centres[k][1] = static_cast<uint8_t>(s.centres[0][k][1]);
      }
      if (BothMatch(r.centres, up, turned) && RefusesAll(r.centres, foes)) {
        const char* how = wide == 2   ? "searched over all sizes and worn renderings"
                          : wide == 1 ? "searched over worn renderings"
                          : wide == 0 ? "searched over all sizes"
                                      : "searched";
        r.placement = std::string(how) + " (largest interval " + std::to_string(limit) + " of " + std::to_string(n) + ")";
        r.ok = true;
        return r;
      }
    }
  }
  r.placement = "even (no placement matches both ways)";
  return r;
}

/* ---- typewritten tiles ---- */

/* Typewritten tiles in the trainer's typewriter faces (pica and elite,
 * struck hard or typed with a worn ribbon, mapped as the engine maps scans
 * at these resolutions), kTileCount tiles of each kind with seeds of the
 * trainer's own, in four turns: the glyph candidates the engine keeps. A
 * typewriter's fixed pitch sets the letters in columns as well as lines,
 * so a tile's text-line angle can come out across the lines: every
 * candidate is met with its tile's line and with the line across. */
const int kTileDpis[] = {300, 400, 600, 840, 1200};
constexpr int kTileCount = 2;
constexpr unsigned kTileSeed = 30001;
/* Rounds of meeting the chains with the tiles: a contour refused by one
 * template goes on to the next rule, whose template may take it. */
constexpr int kTileRounds = 3;

struct TileGlyph {
  AOTileGlyph glyph;
  int quarter = 0;
  int dpi = 300;
};

std::vector<TileGlyph> TypewriterGlyphs() {
  const std::vector<int> dpis(std::begin(kTileDpis), std::end(kTileDpis));
  std::vector<std::vector<TileGlyph>> parts(AOTypewriterJobs(dpis, kTileCount));
  const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  AOTypewriterTiles(dpis, kTileCount, kTileSeed, static_cast<int>(threads),
                    [&](size_t job, int dpi, int q, const std::vector<uint8_t>& map) {
                      for (AOTileGlyph& g : AOTileCandidates(map, dpi))
                        if (g.holes <= 2) parts[job].push_back({std::move(g), q, dpi});
                    });
  std::vector<TileGlyph> all;
  for (std::vector<TileGlyph>& p : parts)
    for (TileGlyph& g : p) all.push_back(std::move(g));
  return all;
}

bool NormaliseTileGlyph(const AOTileGlyph& g, int angle, AONormalised* out) {
  AOTracedGlyph traced;
  for (const ZRPoint& p : g.points) {
    traced.xs.push_back(p.iX);
    traced.ys.push_back(p.iY);
  }
  traced.holes = g.holes;
  return AONormaliseSample(traced, out, angle);
}

/* What the tiles did to the templates: per template the contours met for
 * a wrong quarter before and after, and those its chain now refuses. */
struct TileTally {
  int wrongBefore[AO_CONTOUR_TEMPLATES] = {};
  int wrongAfter[AO_CONTOUR_TEMPLATES] = {};
  int refused[AO_CONTOUR_TEMPLATES] = {};
};

/* Votes of the current chains on every tile candidate at both angles; the
 * wrong ones (another bin than the tile's quarter) per template, as foes. */
void TileVotes(std::vector<TileGlyph>* tiles, const std::vector<Result>& results,
               std::vector<std::vector<Foe>>* foes, int* wrong, int* right = nullptr) {
  uint8_t centres[AO_CONTOUR_TEMPLATES][AO_CONTOUR_CHECKPOINTS][2];
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) memcpy(centres[i], results[i].centres, sizeof centres[i]);
  std::vector<ContourTemplateTable> named(1);
  AONamedTemplateTable(centres, named.data());
  for (TileGlyph& t : *tiles)
    for (const int angle : {t.quarter % 2 ? 90 : 0, t.quarter % 2 ? 0 : 90}) {
      int bin = 0;
      const int index = AOTemplateVote(t.glyph, angle, named[0], &bin);
      if (index < 0) continue;
      if (bin == 90 * t.quarter) {
        if (right != nullptr) ++right[index];
        continue;
      }
      ++wrong[index];
      if (foes == nullptr) continue;
      AONormalised o;
      if (!NormaliseTileGlyph(t.glyph, angle, &o)) continue;
      (*foes)[index].push_back({o.xs, o.ys, bin != (360 - angle) % 360});
    }
}

/* Votes per template weighted as the templates vote. */
long Weighted(const int* votes) {
  long sum = 0;
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) sum += static_cast<long>(votes[i]) * kEntries[i].weight;
  return sum;
}

bool SameFoe(const Foe& a, const Foe& b) { return a.turned == b.turned && a.xs == b.xs && a.ys == b.ys; }

/* Adds to the refused set what of `fresh` a chain can refuse with it: all
 * at once, else each half in turn, down to single contours. result holds
 * the last chain found. */
void RefuseWhatCan(const Entry& entry, const Fonts& fonts, std::vector<Foe>* refused, std::vector<Foe> fresh,
                   std::vector<Foe>* rejected, Result* result) {
  if (fresh.empty()) return;
  std::vector<Foe> all = *refused;
  all.insert(all.end(), fresh.begin(), fresh.end());
  Result h = Place(entry, fonts, all);
  if (h.ok) {
    *refused = std::move(all);
    *result = std::move(h);
    return;
  }
  if (fresh.size() == 1) {
    rejected->push_back(fresh[0]);
    return;
  }
  const size_t half = fresh.size() / 2;
  RefuseWhatCan(entry, fonts, refused, std::vector<Foe>(fresh.begin(), fresh.begin() + half), rejected, result);
  RefuseWhatCan(entry, fonts, refused, std::vector<Foe>(fresh.begin() + half, fresh.end()), rejected, result);
}

/* Whether a new chain of template i takes a tile candidate for a wrong
 * quarter, at either angle and in either turn of its row's rules, that the
 * old one refuses: a chain is hardened, it is not to take new letters for
 * a wrong quarter in the trainer's faces, nor, by what they show, in other
 * ones (with longer intervals it did, and turned a page). */
bool TakesMore(const std::vector<TileGlyph>& tiles, int i, const Result& was, const Result& now) {
  ContourTemplatePath old[2], cand[2];
  AOContourPathFromCentres(was.centres, &old[0], &old[1]);
  AOContourPathFromCentres(now.centres, &cand[0], &cand[1]);
  const int row = AOContourTemplateRow(i);
  for (const TileGlyph& t : tiles)
    for (const int angle : {0, 90}) {
      AONormalised o;
      if (!NormaliseTileGlyph(t.glyph, angle, &o)) continue;
      for (int turned = 0; turned < 2; ++turned) {
        const int bin = ((360 - angle) % 360 + 180 * turned) % 360;
        if (bin != 90 * t.quarter && AOSampleAccepted(o, row, &cand[turned], turned == 1) &&
            !AOSampleAccepted(o, row, &old[turned], turned == 1))
          return true;
      }
    }
  return false;
}

/* Meets the chains with the typewritten tiles: a template that votes for a
 * wrong quarter is placed again to refuse those contours, as many as a
 * chain can be found for that still passes its own glyph both ways (and
 * what else its placement asked for); else it keeps its chain. Given
 * chains and templates of weight 0 (which vote nothing) stay. */
void HardenOnTiles(std::vector<Result>* results, TileTally* tally) {
  std::vector<TileGlyph> tiles = TypewriterGlyphs();
  std::vector<std::vector<Foe>> refused(AO_CONTOUR_TEMPLATES), rejected(AO_CONTOUR_TEMPLATES);
  std::vector<bool> settled(AO_CONTOUR_TEMPLATES, false);
  for (int round = 0; round < kTileRounds; ++round) {
    std::vector<std::vector<Foe>> foes(AO_CONTOUR_TEMPLATES);
    int wrong[AO_CONTOUR_TEMPLATES] = {}, right[AO_CONTOUR_TEMPLATES] = {};
    TileVotes(&tiles, *results, &foes, wrong, right);
    if (round == 0) memcpy(tally->wrongBefore, wrong, sizeof wrong);
    long total = Weighted(wrong), rights = Weighted(right);
    /* The templates are placed again side by side, each with faces of its
     * own (FreeType faces are not shared between threads). */
    std::vector<int> todo;
    std::vector<std::vector<Foe>> fresh(AO_CONTOUR_TEMPLATES);
    for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
      if (kEntries[i].weight == 0 || kEntries[i].source == kGiven || settled[i]) continue;
      for (const Foe& f : foes[i]) {
        auto same = [&](const Foe& g) { return SameFoe(f, g); };
        if (std::none_of(fresh[i].begin(), fresh[i].end(), same) &&
            std::none_of(rejected[i].begin(), rejected[i].end(), same))
          fresh[i].push_back(f);
      }
      if (!fresh[i].empty()) todo.push_back(i);
    }
    std::vector<Result> placed = *results;
    std::vector<std::vector<Foe>> refusing = refused, rejecting = rejected;
    std::atomic<size_t> next{0};
    auto work = [&]() {
      Fonts own;
      for (size_t t = next++; t < todo.size(); t = next++) {
        const int i = todo[t];
        RefuseWhatCan(kEntries[i], own, &refusing[i], fresh[i], &rejecting[i], &placed[i]);
      }
    };
    const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    /* A chain that refuses its contours may take others (a longer interval
     * between checkpoints widens the corridors), and what it refuses goes
     * on to the next rule's template: each new chain, in table order, is
     * kept only when the weighted votes for a wrong quarter over all tiles
     * fall and the weighted right ones do not (a right vote lost on a page
     * that it decided early let later wrong ones decide it); else the
     * template keeps its chain and meets no more tiles. */
    bool changed = false;
    for (const int i : todo) {
      rejected[i] = rejecting[i];
      if (refusing[i].size() == refused[i].size()) continue;
      if (TakesMore(tiles, i, (*results)[i], placed[i])) {
        if (getenv("AOTRAIN_DEBUG")) fprintf(stderr, "round %d %s: takes more\n", round, kEntries[i].name);
        settled[i] = true;
        continue;
      }
      std::vector<Result> trial = *results;
      trial[i] = placed[i];
      int trialWrong[AO_CONTOUR_TEMPLATES] = {}, trialRight[AO_CONTOUR_TEMPLATES] = {};
      TileVotes(&tiles, trial, nullptr, trialWrong, trialRight);
      const long after = Weighted(trialWrong), rightsAfter = Weighted(trialRight);
      if (getenv("AOTRAIN_DEBUG"))
        fprintf(stderr, "round %d %s: %zu met, %zu refused in all, wrong %ld -> %ld, right %ld -> %ld: %s\n", round,
                kEntries[i].name, fresh[i].size(), refusing[i].size(), total, after, rights, rightsAfter,
                placed[i].placement.c_str());
      if (after >= total || rightsAfter < rights) {
        settled[i] = true;
        continue;
      }
      *results = std::move(trial);
      refused[i] = refusing[i];
      total = after;
      rights = rightsAfter;
      changed = true;
    }
    if (!changed) break;
  }
  TileVotes(&tiles, *results, nullptr, tally->wrongAfter);
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) tally->refused[i] = static_cast<int>(refused[i].size());
}

std::string DataFile(const std::vector<Result>& results) {
  std::ostringstream o;
  o << "/*\n"
       " * contour_templates_data.cpp - the checkpoint centres of the 61 contour-position\n"
       " *                              templates\n"
       " *\n"
       " *   kContourTemplateSeeds   weight, name and 21 centres per template, in table order\n"
       " *\n"
       " * Generated by tools/aotrain: aotrain --out src/orientation --manifest tools/aotrain/manifest.txt\n"
       " * Do not edit; regenerate and check the manifest instead.\n"
       " */\n"
       "#include \"orientation/aocontourpos.h\"\n\n"
       "const ContourTemplateSeed kContourTemplateSeeds[AO_CONTOUR_TEMPLATES] = {\n";
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
    o << "    {" << kEntries[i].weight << ", \"" << kEntries[i].name << "\",\n     {";
    for (int k = 0; k < AO_CONTOUR_CHECKPOINTS; ++k) {
      if (k == 11) o << "\n      ";
      o << "{" << int(results[i].centres[k][0]) << ", " << int(results[i].centres[k][1]) << "}";
      if (k + 1 < AO_CONTOUR_CHECKPOINTS) o << (k == 10 ? "," : ", ");
    }
    o << "}},\n";
  }
  o << "};\n";
  return o.str();
}

std::string PackageVersion(const char* package) {
  std::string cmd = std::string("dpkg-query -W -f='${Version}' ") + package + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "unknown";
  char buf[128] = {0};
  const size_t got = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  buf[got] = 0;
  return got ? buf : "unknown";
}

struct FontRecord {
  const char* path;
  const char* package;
};
const FontRecord kFontRecords[] = {{kSans, "fonts-liberation2"},       {kSerif, "fonts-liberation2"},
                                   {kSansBold, "fonts-liberation2"},   {kSerifBold, "fonts-liberation2"},
                                   {kDejaVuSans, "fonts-dejavu-core"}, {kDejaVuSerif, "fonts-dejavu-core"},
                                   {kFreeMono, "fonts-freefont-ttf"},  {kCursor, "fonts-texgyre"},
                                   {kAOTypewriterFaces[1], "fonts-liberation2"}};

/* Accepted share of a template's glyph in one face over the sizes and both
 * turns; worn: over both wears too. */
std::string Share(const Entry& entry, int index, const ContourTemplatePath* paths, const AOGlyphFont* font,
                  bool worn = false) {
  int ok = 0, total = 0;
  for (int cells : kShareCells)
    for (int kind = 0; kind < (worn ? 2 : 1); ++kind)
    for (int t = 0; t < 2; ++t) {
      AONormalised s;
      ++total;
      const AODegrade wear = TemplateWear(kind, static_cast<unsigned>(1000 + entry.glyph * 89 + cells * 3 + kind * 2 + t));
      const bool sampled = Sample(entry, font, cells, t == 1, &s, worn ? &wear : nullptr);
      const bool accepted = sampled && AOSampleAccepted(s, AOContourTemplateRow(index), &paths[t], t == 1);
      if (accepted) ++ok;
      if (getenv("AOTRAIN_DEBUG") && !accepted) {
        const int32_t n = static_cast<int32_t>(s.xs.size());
        const int32_t* const depth[4] = {s.depth[0], s.depth[1], s.depth[2], s.depth[3]};
        fprintf(stderr, "%s cells %d %s: sampled %d holes %d rule %d path %d\n", entry.name, cells,
                t ? "turned" : "upright", sampled, s.holes,
                AOContourRuleHolds(AOContourTemplateRow(index), t ? 0 : 1, depth, s.classes, s.xs.data(),
                                   s.ys.data(), n),
                MatchContourTemplate(s.xs.data(), s.ys.data(), n, &paths[t]));
      }
    }
  return std::to_string(ok) + "/" + std::to_string(total);
}

std::string TileColumn(const TileTally& tally, int i) {
  return " | tiles " + std::to_string(tally.wrongBefore[i]) + " -> " + std::to_string(tally.wrongAfter[i]) +
         ", refusing " + std::to_string(tally.refused[i]);
}

std::string Manifest(const std::vector<Result>& results, const Fonts& fonts, const TileTally& tally) {
  std::ostringstream o;
  o << "# Contour-position templates: inputs and results of tools/aotrain\n";
  o << "# aotrain --out src/orientation --manifest tools/aotrain/manifest.txt\n";
  o << "freetype " << AOFreeTypeVersion() << "\n";
  for (const FontRecord& f : kFontRecords)
    o << "font " << f.path << " sha256 " << Sha256File(f.path) << " package " << f.package << " "
      << PackageVersion(f.package) << "\n";
  o << "# template, weight, source, placement, accepted (rule and path) of 14 renderings\n"
       "# (cells 16 20 25 30 38 45 60, upright and turned): training face, its 28 worn renderings\n"
       "# (worn print and faint ink), then held-out faces and the typewriter faces; tiles: votes for\n"
       "# a wrong quarter on the typewritten tiles' candidates (with the line and across) with the\n"
       "# chains before and after they met them, and the contours the chain refuses\n";
  AOGlyphFont sansBold(kSansBold), serifBold(kSerifBold), dvSans(kDejaVuSans), dvSerif(kDejaVuSerif);
  AOGlyphFont freeMono(kFreeMono), cursor(kCursor);
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
    const Entry& entry = kEntries[i];
    ContourTemplatePath paths[2];
    AOContourPathFromCentres(results[i].centres, &paths[0], &paths[1]);
    o << "template " << entry.name << " weight " << entry.weight << " source ";
    if (entry.source == kMicr) {
      o << "E-13B grid | placement " << results[i].placement << " | training " << Share(entry, i, paths, nullptr)
        << " | worn " << Share(entry, i, paths, nullptr, true) << TileColumn(tally, i) << "\n";
      continue;
    }
    const bool serif = entry.source == kSerifFont;
    o << (serif ? "LiberationSerif-Regular" : "LiberationSans-Regular") << " '" << char(entry.glyph) << "'"
      << " | placement " << results[i].placement << " | training "
      << Share(entry, i, paths, serif ? &fonts.serif : &fonts.sans) << " | worn "
      << Share(entry, i, paths, serif ? &fonts.serif : &fonts.sans, true);
    if (serif)
      o << " | DejaVuSerif " << Share(entry, i, paths, &dvSerif) << " | LiberationSerif-Bold "
        << Share(entry, i, paths, &serifBold);
    else
      o << " | DejaVuSans " << Share(entry, i, paths, &dvSans) << " | LiberationSans-Bold "
        << Share(entry, i, paths, &sansBold);
    o << " | FreeMono " << Share(entry, i, paths, &freeMono) << " | TeXGyreCursor " << Share(entry, i, paths, &cursor);
    o << TileColumn(tally, i) << "\n";
  }
  return o.str();
}

/* Fonts and FreeType as the manifest names them; empty when they agree. */
std::string CheckManifest(const std::string& manifest) {
  std::ifstream in(manifest);
  if (!in) return "cannot read manifest " + manifest;
  std::string line, problems;
  while (std::getline(in, line)) {
    if (line.rfind("freetype ", 0) == 0) {
      const std::string want = line.substr(9);
      if (want != AOFreeTypeVersion()) problems += "FreeType: manifest " + want + ", here " + AOFreeTypeVersion() + "\n";
    } else if (line.rfind("font ", 0) == 0) {
      std::istringstream ls(line.substr(5));
      std::string path, tag, hash;
      ls >> path >> tag >> hash;
      const std::string have = Sha256File(path.c_str());
      if (have != hash) problems += "font " + path + ": manifest sha256 " + hash + ", here " + have + "\n";
    }
  }
  return problems;
}

/* Typewritten tiles met (--no-tiles leaves them out). */
bool kTiles = true;

std::vector<Result> Generate(const Fonts& fonts, bool* ok, TileTally* tally) {
  std::vector<Result> results;
  *ok = true;
  for (const Entry& entry : kEntries) {
    results.push_back(Place(entry, fonts));
    if (!results.back().ok) {
      fprintf(stderr, "aotrain: %s: %s\n", entry.name, results.back().placement.c_str());
      *ok = false;
    }
  }
  if (kTiles && *ok) HardenOnTiles(&results, tally);
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, manifest, verify;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--no-tiles")) kTiles = false;
    else if (i + 1 == argc) break;
    else if (!strcmp(argv[i], "--out")) out = argv[++i];
    else if (!strcmp(argv[i], "--manifest")) manifest = argv[++i];
    else if (!strcmp(argv[i], "--verify")) verify = argv[++i];
  }
  if (out.empty() == verify.empty()) {
    fprintf(stderr, "usage: aotrain --out DIR [--manifest FILE] | --verify FILE --manifest FILE\n");
    return 2;
  }
  if (!verify.empty()) {
    if (manifest.empty()) {
      fprintf(stderr, "aotrain: --verify needs --manifest\n");
      return 2;
    }
    const std::string problems = CheckManifest(manifest);
    if (!problems.empty()) {
      fprintf(stderr, "aotrain: the inputs differ from the manifest:\n%s", problems.c_str());
      return 1;
    }
  }
  Fonts fonts;
  if (!fonts.sans.ok() || !fonts.serif.ok()) {
    fprintf(stderr, "aotrain: cannot open %s or %s\n", kSans, kSerif);
    return 1;
  }
  bool ok = true;
  TileTally tally;
  const std::vector<Result> results = Generate(fonts, &ok, &tally);
  const std::string data = DataFile(results);
  if (!verify.empty()) {
    std::ifstream in(verify, std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (have.str() != data) {
      fprintf(stderr, "aotrain: regenerated templates differ from %s\n", verify.c_str());
      return 1;
    }
    printf("aotrain: %s regenerates byte for byte\n", verify.c_str());
    return 0;
  }
  {
    std::ofstream f(out + "/contour_templates_data.cpp", std::ios::binary);
    f << data;
    if (!f) return 1;
  }
  if (!manifest.empty()) {
    std::ofstream f(manifest, std::ios::binary);
    f << Manifest(results, fonts, tally);
    if (!f) return 1;
  }
  return ok ? 0 : 1;
}
