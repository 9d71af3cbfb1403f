/*
 * aocompare.cpp - orientation accuracy per script, beside Tesseract
 *
 *   aocompare [--quick] [--threads N] [--list] [--ours-only] [--held-out]
 *             [--typewriter | --newspaper]
 *             [--tuning [--sans-faces] [--tuning-seeds N] | --second-held-out |
 *              --third-held-out | --fourth-held-out | --fifth-held-out | --sixth-held-out]
 *
 * Pages: Latin running text in DejaVu Sans and Serif and Liberation Sans
 * and Serif at 9 to 12 pt; numbers in Liberation Sans and DejaVu Sans at
 * 11 pt; Simplified and Traditional Chinese, Japanese and Korean prose in
 * WenQuanYi Zen Hei and Noto Sans and Serif CJK (the script's own face of
 * the collection) at 10.5 pt. Each at 200 and 300 dpi, turned clockwise by
 * 0, 90, 180 and 270 degrees, as 8-, 24- and 1-bit rows.
 *
 * Ours: AutoOrientation with Rotate 2; a page counts as right when the
 * status names its turn and *pDes holds the upright page pixel for pixel.
 * Tesseract: DetectOrientationScript of libtesseract (what "tesseract
 * --psm 0" prints as "Orientation in degrees", the clockwise turn of the
 * page) on the same rows; a page it finds no orientation on is undecided.
 * (Its script pass prints "Invalid resolution 0 dpi. Using 70 instead." once
 * a page whatever resolution the page was given; its answers are all right
 * on these pages all the same.)
 * Blank and photo pages must never be turned by ours.
 *
 * --old-print: 18th-century Latin book pages (long s, f ligatures) in
 * faces no trainer sees (CMU Serif and Concrete, TeX Gyre Termes and
 * Schola), 11 and 13 pt at 150, 200 and 300 dpi, dark worn or bled ink on
 * aged, shaded paper, blurred, noisy, JPEG at 75; four turns, 8- and 24-bit.
 * --faint: faint newspaper pages in the same held-out faces and DejaVu,
 * 6.2 pt at a pitch of 28 pixels, ink 30-60 levels below paper of about 248,
 * JPEG at 75, set at 300 dpi and handed on at 100 to 400 dpi. --mode N
 * (repeatable) asks ours for AOMode N on these pages (default 0); --dump DIR
 * writes each upright page there as PGM (also with --held-out).
 *
 * --typewriter: typewritten pages, 1-bit, pica and elite type at six lines
 * to the inch, 300 to 1200 dpi (840 among them), unevenly struck, faded,
 * hard-struck (filled counters) or worn, noisy. --newspaper: faint
 * newspaper pages in two columns, 300 dpi gray JPEG, paper about 248, ink
 * about 190-215, 28 pixels a line. Both in four turns, tallied per kind
 * and per resolution, from the held-out faces and seeds, or with --tuning
 * from the tuning ones (disjoint; settings are chosen on these only), or
 * with --second-held-out from the held-out faces with fresh seeds
 * (typewriter from 5101, newspaper from 6101; measured once, at the end of
 * a round that has seen the first held-out figures), or with
 * --third-held-out from the same faces with seeds of a third list
 * (typewriter from 7101, newspaper from 8101), for a round that has seen
 * the first two, or with --fourth-held-out from the same faces with seeds
 * of a fourth list (typewriter from 9101, newspaper from 9601), for a round
 * that has seen the first three, or with --fifth-held-out from the same
 * faces with seeds of a fifth list (typewriter from 10101, newspaper from
 * 10601), for a round that has seen the first four, or with
 * --sixth-held-out (typewriter from 11101, newspaper from 11601) for a
 * round that has seen the first five. --tuning --sans-faces sets the tuning
 * pages in sans-serif faces instead, a kind the first tuning faces lack
 * (typewriter: Courier Prime Sans, OCR B and the Latin of Noto Sans Mono
 * CJK; newspaper: FreeSans, Liberation Sans, TeX Gyre Adventor, CMU Bright,
 * and EB Garamond beside them). --tuning-seeds N starts the tuning pages'
 * seeds at N instead of 1101 and 3101 (more tuning pages; keep clear of
 * 2101, 4101, 5101, 6101, 7101, 8101, 9101, 9601, 10101, 10601, 11101 and
 * 11601 and their next 50).
 * A typewritten page of a pitch and resolution is either struck hard or
 * worn; --other-wear gives each the other wear, same faces and seeds.
 *
 * --held-out: worn pages in faces no trainer sees, counted per page kind:
 * typewritten pages (Courier Prime, CMU Typewriter, DejaVu Sans Mono,
 * uneven strikes, some with broken or filled glyphs), faint light text,
 * blurred, noisy and JPEG-coded Latin pages, and the four East Asian
 * scripts in WenQuanYi Zen Hei with the same wear; 200 and 300 dpi, four
 * turns, 8- and 24-bit rows.
 *
 * Prints per script the shares of both, the overall shares, and with --list
 * (or always for at most 60 pages) the pages Tesseract gets right and we do
 * not. --quick: 300 dpi and one size per face only. --ours-only: Tesseract
 * is not run (for trying model sets; its shares then read 0, and every page
 * we get wrong is listed). Tesseract runs in N
 * threads (default 4), one API object each; ours runs alone, as the engine
 * is not re-entrant.
 */
#include <tesseract/baseapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "aopage.h"
#include "aorecord.h"
#include <map>
#include "orvane.h"

namespace {

struct Face {
  const char* name;
  const char* path;
  int index;
};

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* const kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char* const kNotoSans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kNotoSerif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";

/* The face index of a script's own region in the Noto CJK collections. */
int NotoIndex(AOScript s) {
  switch (s) {
    case AO_JAPANESE: return 0;
    case AO_KOREAN: return 1;
    case AO_SIMPLIFIED: return 2;
    default: return 3;
  }
}

struct Kind {
  AOScript script;
  std::string face;
  const char* path;
  int index;
  double points;
};

std::vector<Kind> Kinds(bool quick) {
  std::vector<Kind> kinds;
  const Face latin[] = {{"DejaVuSans", kDejaVuSans, 0},
                        {"DejaVuSerif", kDejaVuSerif, 0},
                        {"LiberationSans", kLiberationSans, 0},
                        {"LiberationSerif", kLiberationSerif, 0}};
  for (const Face& f : latin)
    for (double pt : {9.0, 10.0, 11.0, 12.0}) {
      kinds.push_back({AO_LATIN, f.name, f.path, f.index, pt});
      if (quick) break;
    }
  kinds.push_back({AO_NUMBERS, "LiberationSans", kLiberationSans, 0, 11.0});
  kinds.push_back({AO_NUMBERS, "DejaVuSans", kDejaVuSans, 0, 11.0});
  for (AOScript s : {AO_SIMPLIFIED, AO_TRADITIONAL, AO_JAPANESE, AO_KOREAN}) {
    kinds.push_back({s, "WenQuanYiZenHei", kZenHei, 0, 10.5});
    kinds.push_back({s, "NotoSansCJK", kNotoSans, NotoIndex(s), 10.5});
    if (!quick) kinds.push_back({s, "NotoSerifCJK", kNotoSerif, NotoIndex(s), 10.5});
  }
  return kinds;
}

/* ---- held-out worn pages ---- */

const char* const kCourierPrime = "/usr/share/fonts/opentype/courier-prime/Courier Prime.otf";
const char* const kCmuTypewriter = "/usr/share/fonts/truetype/cmu/cmuntt.ttf";
const char* const kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct WornKind {
  const char* kind;
  AOScript script;
  std::string face;
  const char* path;
  int index;
  double points;
  AOPageStyle style;
  AODegrade wear;
};

AOPageStyle Struck(int low, int high, int jitter, unsigned seed) {
  AOPageStyle s;
  s.inkLow = low;
  s.inkHigh = high;
  s.jitter = jitter;
  s.seed = seed;
  return s;
}

AODegrade Wear(int paper, int spread, int breaks, int blur, int noise, int jpeg, unsigned seed) {
  AODegrade w;
  w.paper = paper;
  w.spread = spread;
  w.breaks = breaks;
  w.blur = blur;
  w.noise = noise;
  w.jpegQuality = jpeg;
  w.seed = seed;
  return w;
}

std::vector<WornKind> WornKinds() {
  std::vector<WornKind> k;
  /* Typewritten: uneven strikes, a little blur, noise and JPEG. */
  k.push_back({"typewriter", AO_LATIN, "CourierPrime", kCourierPrime, 0, 12.0, Struck(140, 235, 1, 11),
               Wear(248, 0, 0, 1, 8, 80, 21)});
  k.push_back({"typewriter", AO_LATIN, "CourierPrime", kCourierPrime, 0, 10.0, Struck(120, 235, 1, 12),
               Wear(240, 0, 0, 0, 10, 70, 22)});
  k.push_back({"typewriter", AO_LATIN, "CMUTypewriter", kCmuTypewriter, 0, 11.0, Struck(150, 235, 1, 13),
               Wear(250, 0, 0, 1, 6, 85, 23)});
  k.push_back({"typewriter", AO_LATIN, "DejaVuSansMono", kDejaVuMono, 0, 10.0, Struck(150, 235, 1, 14),
               Wear(245, 0, 0, 1, 8, 75, 24)});
  k.push_back({"typewriter", AO_NUMBERS, "CourierPrime", kCourierPrime, 0, 11.0, Struck(140, 235, 1, 15),
               Wear(248, 0, 0, 1, 8, 80, 25)});
  /* Worn ribbon (broken strokes) and a heavy strike (filled counters). */
  k.push_back({"typewriter worn", AO_LATIN, "CourierPrime", kCourierPrime, 0, 11.0, Struck(160, 235, 1, 16),
               Wear(250, 0, 60, 0, 6, 80, 26)});
  k.push_back({"typewriter worn", AO_LATIN, "CMUTypewriter", kCmuTypewriter, 0, 12.0, Struck(200, 235, 1, 17),
               Wear(250, 1, 0, 1, 6, 80, 27)});
  /* Faint light text: ink 45 to 90 levels below the paper. */
  k.push_back({"faint", AO_LATIN, "DejaVuSans", kDejaVuSans, 0, 10.0, Struck(45, 70, 0, 31),
               Wear(250, 0, 0, 0, 4, 0, 41)});
  k.push_back({"faint", AO_LATIN, "DejaVuSerif", kDejaVuSerif, 0, 11.0, Struck(60, 80, 0, 32),
               Wear(245, 0, 0, 1, 6, 85, 42)});
  k.push_back({"faint", AO_LATIN, "CourierPrime", kCourierPrime, 0, 11.0, Struck(50, 90, 1, 33),
               Wear(250, 0, 0, 0, 6, 80, 43)});
  k.push_back({"faint", AO_JAPANESE, "WenQuanYiZenHei", kZenHei, 0, 10.5, Struck(60, 80, 0, 34),
               Wear(250, 0, 0, 0, 4, 85, 44)});
  /* Blurred, noisy, JPEG-coded and bold-spread Latin. */
  k.push_back({"worn print", AO_LATIN, "DejaVuSerif", kDejaVuSerif, 0, 9.0, Struck(200, 235, 0, 51),
               Wear(240, 0, 0, 1, 16, 60, 61)});
  k.push_back({"worn print", AO_LATIN, "DejaVuSans", kDejaVuSans, 0, 10.0, Struck(220, 235, 0, 52),
               Wear(250, 1, 0, 0, 8, 80, 62)});
  k.push_back({"worn print", AO_NUMBERS, "DejaVuSans", kDejaVuSans, 0, 10.0, Struck(200, 235, 0, 53),
               Wear(245, 0, 30, 1, 10, 70, 63)});
  /* East Asian prose in the held-out face, worn. */
  unsigned seed = 71;
  for (AOScript s : {AO_SIMPLIFIED, AO_TRADITIONAL, AO_JAPANESE, AO_KOREAN}) {
    k.push_back({"CJK worn", s, "WenQuanYiZenHei", kZenHei, 0, 10.5, Struck(190, 235, 0, seed),
                 Wear(245, 0, 0, 1, 10, 70, seed + 100)});
    ++seed;
  }
  return k;
}

const long kStatus[4] = {SS_AO_0, SS_AO_90, SS_AO_180, SS_AO_270};

bool SamePixels(const AOPageImage& want, const uint8_t* got, uint32_t gotWidth, uint32_t gotHeight) {
  if (got == nullptr || gotWidth != static_cast<uint32_t>(want.width) ||
      gotHeight != static_cast<uint32_t>(want.height))
    return false;
  const size_t bpl = (static_cast<size_t>(want.width) * want.bits + 7) / 8;
  for (int y = 0; y < want.height; ++y) {
    const uint8_t* a = want.pixels.data() + static_cast<size_t>(y) * want.bytesPerLine;
    const uint8_t* b = got + static_cast<size_t>(y) * bpl;
    if (want.bits != 1) {
      if (memcmp(a, b, bpl) != 0) return false;
    } else {
      for (int x = 0; x < want.width; ++x)
        if (((a[x >> 3] ^ b[x >> 3]) & (0x80 >> (x & 7))) != 0) return false;
    }
  }
  return true;
}

/* Ours: the status, and whether the page came out upright. */
long Ours(const AOPageImage& img, int dpi, const AOPageImage& upright, bool* uprightOut, int aoMode = 0) {
  NIDATA ni = AOPageRecord(img, dpi, 2, aoMode);
  long status = 0;
  char* des = nullptr;
  const long r =
      AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(img.pixels.data())), &des, &ni, nullptr, &status);
  *uprightOut = r == 0 && SamePixels(upright, reinterpret_cast<const uint8_t*>(des), ni.OutImage.ImageWidth,
                                     ni.OutImage.ImageHeight);
  FreeMemory(des);
  return r == 0 ? status : SS_NOTDETECTED;
}

/* Tesseract's clockwise turn of the page as a status; undecided when it
 * finds no orientation. */
long Tesseract(tesseract::TessBaseAPI* api, const AOPageImage& img, int dpi) {
  api->SetImage(img.pixels.data(), img.width, img.height, img.bits == 1 ? 0 : img.bits / 8,
                static_cast<int>(img.bytesPerLine));
  api->SetSourceResolution(dpi);
  int deg = -1;
  float conf = 0, scriptConf = 0;
  const char* script = nullptr;
  long status = SS_NOTDETECTED;
  if (api->DetectOrientationScript(&deg, &conf, &script, &scriptConf)) {
    switch (deg) {
      case 0: status = SS_AO_0; break;
      case 90: status = SS_AO_90; break;
      case 180: status = SS_AO_180; break;
      case 270: status = SS_AO_270; break;
      default: break;
    }
  }
  api->Clear();
  return status;
}

struct Tally {
  int right = 0, wrong = 0, undecided = 0, total = 0;
  void Add(bool ok, bool decidedWrongly) {
    ++total;
    if (ok) ++right;
    else if (decidedWrongly) ++wrong;
    else ++undecided;
  }
  double Share() const { return 100.0 * right / (total ? total : 1); }
  void Print(const char* who, const char* what) const {
    printf("%-9s %-15s right %4d/%-4d (%5.1f%%)  wrong %4d (%4.1f%%)  undecided %4d\n", who, what, right, total,
           Share(), wrong, 100.0 * wrong / (total ? total : 1), undecided);
  }
};

const char* StatusName(long s) {
  switch (s) {
    case SS_AO_0: return "0";
    case SS_AO_90: return "90";
    case SS_AO_180: return "180";
    case SS_AO_270: return "270";
    default: return "undecided";
  }
}

/* --dump: an upright page as DIR/KIND-FACE-POINTS-DPI.pgm, spaces as '_'. */
void WritePgm(const char* dir, const std::string& kind, const std::string& face, double points, int dpi,
              const AOGrayPage& page) {
  char name[512];
  snprintf(name, sizeof name, "%s/%s-%s-%.1f-%d.pgm", dir, kind.c_str(), face.c_str(), points, dpi);
  for (char* c = name + strlen(dir); *c; ++c)
    if (*c == ' ') *c = '_';
  if (FILE* f = fopen(name, "wb")) {
    fprintf(f, "P5\n%d %d\n255\n", page.width, page.height);
    fwrite(page.pixels.data(), 1, page.pixels.size(), f);
    fclose(f);
  }
}

/* Worn pages in held-out faces, tallied per page kind. */
int HeldOut(std::vector<tesseract::TessBaseAPI>& apis, bool oursOnly, bool list, const char* dumpDir) {
  std::map<std::string, Tally> ours, tess;
  std::vector<std::string> kinds;
  Tally oursAll, tessAll;
  std::vector<std::string> misses;
  for (const WornKind& k : WornKinds()) {
    if (!ours.count(k.kind)) kinds.push_back(k.kind);
    for (int dpi : {200, 300}) {
      AOPageStyle style = k.style;
      AODegrade wear = k.wear;
      style.seed += static_cast<unsigned>(dpi);
      wear.seed += static_cast<unsigned>(dpi);
      const AOGrayPage page =
          AODegradePage(AOScriptPage(k.path, k.index, k.script, k.points, dpi, 4.0, 5.0, style), wear);
      if (dumpDir != nullptr) WritePgm(dumpDir, k.kind, k.face, k.points, dpi, page);
      struct Case {
        int q, bits;
        AOPageImage img;
        long tess = SS_NOTDETECTED;
      };
      std::vector<Case> cases;
      for (int q = 0; q < 4; ++q) {
        const AOGrayPage turned = AOTurnPage(page, q);
        for (int bits : {8, 24}) cases.push_back({q, bits, AOPageBits(turned, bits)});
      }
      std::vector<std::thread> pool;
      std::atomic<size_t> next{0};
      for (int t = 0; t < static_cast<int>(apis.size()); ++t)
        pool.emplace_back([&, t] {
          for (size_t i; (i = next++) < cases.size();) cases[i].tess = Tesseract(&apis[t], cases[i].img, dpi);
        });
      for (auto& th : pool) th.join();
      for (const Case& c : cases) {
        const AOPageImage upright = AOPageBits(page, c.bits);
        bool isUpright = false;
        const long got = Ours(c.img, dpi, upright, &isUpright);
        const bool ok = got == kStatus[c.q] && isUpright;
        const bool bad = !ok && got != SS_NOTDETECTED;
        ours[k.kind].Add(ok, bad);
        oursAll.Add(ok, bad);
        const bool tok = c.tess == kStatus[c.q];
        const bool tbad = !tok && c.tess != SS_NOTDETECTED;
        tess[k.kind].Add(tok, tbad);
        tessAll.Add(tok, tbad);
        if (!ok || (!oursOnly && !tok)) {
          char line[256];
          snprintf(line, sizeof line, "%-15s %-11s %-16s %4.1f pt %d dpi %2d-bit turned %3d: ours %s, tesseract %s",
                   k.kind, AOScriptName(k.script), k.face.c_str(), k.points, dpi, c.bits, 90 * c.q,
                   StatusName(got), oursOnly ? "-" : StatusName(c.tess));
          misses.push_back(line);
        }
      }
    }
    fflush(stdout);
  }
  for (const std::string& kind : kinds) {
    ours[kind].Print("ours", kind.c_str());
    tess[kind].Print("tesseract", kind.c_str());
  }
  oursAll.Print("ours", "all");
  tessAll.Print("tesseract", "all");
  printf("pages either gets wrong: %zu\n", misses.size());
  if (list || misses.size() <= 80)
    for (const std::string& l : misses) printf("  %s\n", l.c_str());
  return 0;
}

/* ---- old print and faint newspaper pages ---- */

const char* const kCmuSerif = "/usr/share/fonts/truetype/cmu/cmunrm.ttf";
const char* const kCmuConcrete = "/usr/share/fonts/truetype/cmu/cmunorm.ttf";
const char* const kTermes = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-regular.otf";
const char* const kSchola = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreschola-regular.otf";

/* One kind of page: set at `dpi`, then handed to both at each of the
 * resolutions in `given` (a scan whose header states another resolution). */
struct PrintKind {
  const char* kind;
  AOScript script;
  std::string face;
  const char* path;
  double points;
  int dpi;
  std::vector<int> given;
  AOPageStyle style;
  AODegrade wear;
  double widthInches, heightInches;
  std::vector<int> bits = {8, 24}; /* the rows each turn is handed on as */
  int faceIndex = 0;                /* the face within a collection */
};

AOPageStyle Set(int low, int high, double leading, unsigned seed) {
  AOPageStyle s = Struck(low, high, 0, seed);
  s.leading = leading;
  return s;
}

AODegrade Aged(int paper, int shade, int spread, int breaks, int blur, int noise, int jpeg, unsigned seed) {
  AODegrade w = Wear(paper, spread, breaks, blur, noise, jpeg, seed);
  w.shade = shade;
  return w;
}

/* Old print: an 18th-century Latin book page (long s, ligatures, old-style
 * and transitional faces that no trainer sees), dark worn ink on aged,
 * shaded paper, blurred, noisy and JPEG-coded. */
std::vector<PrintKind> OldPrintKinds() {
  std::vector<PrintKind> k;
  const struct {
    const char* name;
    const char* path;
  } faces[] = {{"CMUSerif", kCmuSerif}, {"CMUConcrete", kCmuConcrete}, {"TeXGyreTermes", kTermes},
               {"TeXGyreSchola", kSchola}};
  unsigned seed = 301;
  for (const auto& f : faces)
    for (int dpi : {150, 200, 300}) {
      for (double pt : {11.0, 13.0}) {
        /* Ink 40-90 on paper about 218; one page of each pair bled, the other worn. */
        const bool bled = pt > 12;
        k.push_back({"old print", AO_OLD_LATIN, f.name, f.path, pt, dpi, {dpi}, Set(165, 215, 1.25, seed),
                     Aged(222, 30, bled && dpi > 150 ? 1 : 0, bled ? 0 : 20, 1, dpi > 150 ? 10 : 8, 75, seed + 50),
                     4.0, 5.0});
        ++seed;
      }
    }
  return k;
}

/* Faint newspaper: small type at a pitch of about 28 pixels, ink only
 * 30-60 levels below paper of about 248, JPEG at 75; scanned at 300 dpi
 * and handed on with the resolutions 100 to 400. */
std::vector<PrintKind> FaintKinds() {
  std::vector<PrintKind> k;
  const struct {
    const char* name;
    const char* path;
  } faces[] = {{"DejaVuSerif", kDejaVuSerif}, {"DejaVuSans", kDejaVuSans},     {"TeXGyreTermes", kTermes},
               {"CMUSerif", kCmuSerif},       {"TeXGyreSchola", kSchola}, {"CMUConcrete", kCmuConcrete}};
  unsigned seed = 501;
  for (const auto& f : faces) {
    k.push_back({"faint news", AO_LATIN, f.name, f.path, 6.2, 300, {100, 150, 200, 250, 300, 400},
                 Set(55, 85, 1.08, seed), Aged(250, 6, 0, 0, 1, 6, 75, seed + 50), 4.0, 5.0});
    ++seed;
  }
  return k;
}

/* The new kinds come in two sets of faces and seeds, disjoint: the tuning
 * set, on which every setting of the trainers is chosen, and the held-out
 * set, measured once a round is done. */
const char* const kCourierPrimeCode = "/usr/share/fonts/opentype/courier-prime/Courier Prime Code.otf";
const char* const kCmuTypewriterLight = "/usr/share/fonts/truetype/cmu/cmunbtl.ttf";
const char* const kFreeMono = "/usr/share/fonts/truetype/freefont/FreeMono.ttf";
const char* const kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
const char* const kFreeSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
const char* const kPagella = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf";
const char* const kBonum = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-regular.otf";
const char* const kHeros = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";

const char* const kCourierPrimeSans = "/usr/share/fonts/opentype/courier-prime/Courier Prime Sans.otf";
const char* const kOcrB = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
const char* const kNotoCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";
const char* const kAdventor = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-regular.otf";
const char* const kCmuBright = "/usr/share/fonts/truetype/cmu/cmunbmr.ttf";
const char* const kEbGaramond = "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf";

struct NamedFace {
  const char* name;
  const char* path;
  int index = 0;
};

/* Typewritten pages as an office scanner gives them in black and white:
 * pica (10 characters to the inch, 12 pt) and elite (12 to the inch, 10 pt)
 * at six lines to the inch, scanned at 300 to 1200 dpi (840 among them),
 * 1-bit. The wear scales with the resolution: type bars strike unevenly
 * (darkness and baseline per glyph), the ribbon fades over the page, and
 * every other page is struck hard (ink spread into the counters) or typed
 * with a worn ribbon (broken strokes); a little blur and sensor noise come
 * before the scanner's threshold. */
/* The lists of faces and first seeds, disjoint: the tuning pages, the
 * held-out pages measured once a round, and a second, third, fourth and
 * fifth held-out list of the same faces with fresh seeds, each for a round that
 * has seen the lists before it. */
enum PageSet {
  kTuningSet,
  kSansTuningSet,
  kHeldOutSet,
  kSecondHeldOutSet,
  kThirdHeldOutSet,
  kFourthHeldOutSet,
  kFifthHeldOutSet,
  kSixthHeldOutSet
};

unsigned FirstSeed(PageSet set, bool typewriter, unsigned tuningSeed) {
  switch (set) {
    case kHeldOutSet: return typewriter ? 2101 : 4101;
    case kSecondHeldOutSet: return typewriter ? 5101 : 6101;
    case kThirdHeldOutSet: return typewriter ? 7101 : 8101;
    case kFourthHeldOutSet: return typewriter ? 9101 : 9601;
    case kFifthHeldOutSet: return typewriter ? 10101 : 10601;
    case kSixthHeldOutSet: return typewriter ? 11101 : 11601;
    default: return tuningSeed;
  }
}

std::vector<PrintKind> TypewriterKinds(PageSet set, bool otherWear, unsigned tuningSeed) {
  const std::vector<NamedFace> tuning = {{"CourierPrimeCode", kCourierPrimeCode},
                                         {"CMUTypewriterLight", kCmuTypewriterLight},
                                         {"FreeMono", kFreeMono},
                                         {"LiberationMono", kLiberationMono}};
  /* Sans-serif monospace faces, a kind the first tuning faces lack. */
  const std::vector<NamedFace> sans = {
      {"CourierPrimeSans", kCourierPrimeSans}, {"OCRB", kOcrB}, {"NotoSansMonoCJK", kNotoCjkRegular, 5}};
  const std::vector<NamedFace> held = {
      {"CourierPrime", kCourierPrime}, {"CMUTypewriter", kCmuTypewriter}, {"DejaVuSansMono", kDejaVuMono}};
  std::vector<PrintKind> k;
  unsigned seed = FirstSeed(set, true, tuningSeed);
  int n = 0;
  for (const NamedFace& f : set == kTuningSet ? tuning : set == kSansTuningSet ? sans : held)
    for (const bool elite : {false, true})
      for (int dpi : {300, 400, 600, 840, 1200}) {
        const int x = (dpi + 150) / 300; /* wear scale: 1 at 300 dpi, 4 at 1200 */
        const bool hard = ((n++ % 2) == 0) != otherWear;
        AOPageStyle style = Struck(hard ? 200 : 180, 235, x, seed);
        style.pitch = elite ? 12 : 10;
        style.lineInches = 1.0 / 6;
        AODegrade wear = Wear(250, hard ? x : 0, hard ? 0 : 15, (dpi >= 600 ? 2 : 1), hard ? 10 : 12, 0, seed + 50);
        wear.ink = hard ? 250 : 235;
        wear.speckScale = x;
        k.push_back({elite ? "typewriter elite" : "typewriter pica", AO_LATIN, f.name, f.path, elite ? 10.0 : 12.0, dpi,
                     {dpi}, style, wear, 5.0, 5.0, {1}, f.index});
        ++seed;
      }
  return k;
}

/* Faint newspaper pages in two columns: 300 dpi, 8-bit, JPEG at 75, paper
 * about 248, ink about 190 to 215, lines 28 pixels apart, 6 and 6.5 pt. */
std::vector<PrintKind> NewspaperKinds(PageSet set, unsigned tuningSeed) {
  const std::vector<NamedFace> tuning = {{"LiberationSerif", kLiberationSerif},
                                         {"FreeSerif", kFreeSerif},
                                         {"TeXGyrePagella", kPagella},
                                         {"TeXGyreBonum", kBonum},
                                         {"TeXGyreHeros", kHeros}};
  const std::vector<NamedFace> sans = {{"FreeSans", kFreeSans},
                                       {"LiberationSans", kLiberationSans},
                                       {"TeXGyreAdventor", kAdventor},
                                       {"CMUBright", kCmuBright},
                                       {"EBGaramond", kEbGaramond}};
  const std::vector<NamedFace> held = {{"DejaVuSerif", kDejaVuSerif}, {"DejaVuSans", kDejaVuSans},
                                       {"TeXGyreTermes", kTermes},   {"CMUSerif", kCmuSerif},
                                       {"TeXGyreSchola", kSchola},   {"CMUConcrete", kCmuConcrete}};
  std::vector<PrintKind> k;
  unsigned seed = FirstSeed(set, false, tuningSeed);
  for (const NamedFace& f : set == kTuningSet ? tuning : set == kSansTuningSet ? sans : held)
    for (double pt : {6.0, 6.5}) {
      AOPageStyle style = Set(55, 85, 1.08, seed);
      style.lineInches = 28.0 / 300;
      style.columns = 2;
      style.gutterInches = 0.2;
      k.push_back({"newspaper 2-col", AO_LATIN, f.name, f.path, pt, 300, {300}, style,
                   Aged(250, 6, 0, 0, 1, 6, 75, seed + 50), 5.5, 6.0, {8}});
      ++seed;
    }
  return k;
}

/* Both on each page in four turns (8- and 24-bit rows) at each given
 * resolution; ours with each mode asked. */
int PrintPages(std::vector<tesseract::TessBaseAPI>& apis, const std::vector<PrintKind>& kinds,
               const std::vector<int>& modes, bool oursOnly, bool list, const char* dumpDir, bool byDpi) {
  std::map<std::string, Tally> ours, tess, perDpi;
  std::vector<std::string> rows, misses;
  for (const PrintKind& k : kinds) {
    const AOGrayPage page = AODegradePage(
        AOScriptPage(k.path, k.faceIndex, k.script, k.points, k.dpi, k.widthInches, k.heightInches, k.style), k.wear);
    if (dumpDir != nullptr) WritePgm(dumpDir, k.kind, k.face, k.points, k.dpi, page);
    struct Case {
      int q, bits, given;
      AOPageImage img;
      long tess = SS_NOTDETECTED;
    };
    std::vector<Case> cases;
    for (int q = 0; q < 4; ++q) {
      const AOGrayPage turned = AOTurnPage(page, q);
      for (int bits : k.bits)
        for (int given : k.given) cases.push_back({q, bits, given, AOPageBits(turned, bits)});
    }
    std::vector<std::thread> pool;
    std::atomic<size_t> next{0};
    for (int t = 0; t < static_cast<int>(apis.size()); ++t)
      pool.emplace_back([&, t] {
        for (size_t i; (i = next++) < cases.size();) cases[i].tess = Tesseract(&apis[t], cases[i].img, cases[i].given);
      });
    for (auto& th : pool) th.join();
    for (const Case& c : cases) {
      const AOPageImage upright = AOPageBits(page, c.bits);
      const bool tok = c.tess == kStatus[c.q];
      const bool tbad = !tok && c.tess != SS_NOTDETECTED;
      tess[k.kind].Add(tok, tbad);
      std::string got;
      bool missed = !oursOnly && !tok;
      for (int mode : modes) {
        bool isUpright = false;
        const long st = Ours(c.img, c.given, upright, &isUpright, mode);
        const bool ok = st == kStatus[c.q] && isUpright;
        const bool bad = !ok && st != SS_NOTDETECTED;
        char key[96];
        snprintf(key, sizeof key, "%s, AOMode %d", k.kind, mode);
        ours[key].Add(ok, bad);
        snprintf(key, sizeof key, "%s %d dpi, AOMode %d", k.kind, c.given, mode);
        perDpi[key].Add(ok, bad);
        got += std::string(got.empty() ? "" : ", ") + "mode " + std::to_string(mode) + " " + StatusName(st);
        if (!ok) missed = true;
      }
      if (missed) {
        char line[320];
        snprintf(line, sizeof line, "%-10s %-16s %4.1f pt %d dpi given %d %2d-bit turned %3d: ours %s, tesseract %s",
                 k.kind, k.face.c_str(), k.points, k.dpi, c.given, c.bits, 90 * c.q, got.c_str(),
                 oursOnly ? "-" : StatusName(c.tess));
        misses.push_back(line);
      }
    }
    fflush(stdout);
  }
  for (auto& [key, t] : ours) t.Print("ours", key.c_str());
  for (auto& [key, t] : tess) t.Print("tesseract", key.c_str());
  if (byDpi)
    for (auto& [key, t] : perDpi) t.Print("ours", key.c_str());
  printf("pages either gets wrong: %zu\n", misses.size());
  if (list || misses.size() <= 80)
    for (const std::string& l : misses) printf("  %s\n", l.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, list = false, oursOnly = false, heldOut = false, oldPrint = false, faint = false;
  bool typewriter = false, newspaper = false, tuning = false, otherWear = false, secondHeldOut = false;
  bool thirdHeldOut = false, fourthHeldOut = false, fifthHeldOut = false, sixthHeldOut = false, sansFaces = false;
  unsigned tuningSeed = 0;
  const char* dumpDir = nullptr;
  std::vector<int> modes;
  int threads = 4;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--quick")) quick = true;
    else if (!strcmp(argv[i], "--list")) list = true;
    else if (!strcmp(argv[i], "--ours-only")) oursOnly = true;
    else if (!strcmp(argv[i], "--held-out")) heldOut = true;
    else if (!strcmp(argv[i], "--old-print")) oldPrint = true;
    else if (!strcmp(argv[i], "--faint")) faint = true;
    else if (!strcmp(argv[i], "--typewriter")) typewriter = true;
    else if (!strcmp(argv[i], "--newspaper")) newspaper = true;
    else if (!strcmp(argv[i], "--tuning")) tuning = true;
    else if (!strcmp(argv[i], "--other-wear")) otherWear = true;
    else if (!strcmp(argv[i], "--second-held-out")) secondHeldOut = true;
    else if (!strcmp(argv[i], "--third-held-out")) thirdHeldOut = true;
    else if (!strcmp(argv[i], "--fourth-held-out")) fourthHeldOut = true;
    else if (!strcmp(argv[i], "--fifth-held-out")) fifthHeldOut = true;
    else if (!strcmp(argv[i], "--sixth-held-out")) sixthHeldOut = true;
    else if (!strcmp(argv[i], "--sans-faces")) sansFaces = true;
    else if (!strcmp(argv[i], "--tuning-seeds") && i + 1 < argc) tuningSeed = static_cast<unsigned>(atoi(argv[++i]));
    else if (!strcmp(argv[i], "--mode") && i + 1 < argc) modes.push_back(atoi(argv[++i]));
    else if (!strcmp(argv[i], "--dump") && i + 1 < argc) dumpDir = argv[++i];
    else if (!strcmp(argv[i], "--threads") && i + 1 < argc) threads = atoi(argv[++i]);
    else {
      fprintf(stderr,
              "usage: aocompare [--quick] [--threads N] [--list] [--ours-only] [--held-out | --old-print | --faint |"
              " --typewriter | --newspaper] [--tuning [--sans-faces] [--tuning-seeds N] | --second-held-out |"
              " --third-held-out | --fourth-held-out | --fifth-held-out | --sixth-held-out] [--other-wear]"
              " [--mode N]..."
              " [--dump DIR]\n");
      return 2;
    }
  }
  if (threads < 1) threads = 1;
  setenv("OMP_THREAD_LIMIT", "1", 0);
  std::vector<tesseract::TessBaseAPI> apis(oursOnly ? 0 : static_cast<size_t>(threads));
  for (auto& api : apis) {
    if (api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
      fprintf(stderr, "aocompare: Tesseract's orientation data (osd) cannot be loaded\n");
      return 1;
    }
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
  }
  InitializeLib("aocompare");
  if (modes.empty()) modes.push_back(0);
  if (typewriter || newspaper) {
    if (int(tuning) + int(secondHeldOut) + int(thirdHeldOut) + int(fourthHeldOut) + int(fifthHeldOut) +
                int(sixthHeldOut) >
            1 ||
        ((tuningSeed != 0 || sansFaces) && !tuning)) {
      fprintf(stderr,
              "aocompare: one of --tuning, --second-held-out, --third-held-out, --fourth-held-out,"
              " --fifth-held-out and --sixth-held-out;"
              " --tuning-seeds and --sans-faces with --tuning\n");
      return 2;
    }
    const PageSet set = tuning          ? (sansFaces ? kSansTuningSet : kTuningSet)
                        : secondHeldOut ? kSecondHeldOutSet
                        : thirdHeldOut  ? kThirdHeldOutSet
                        : fourthHeldOut ? kFourthHeldOutSet
                        : fifthHeldOut  ? kFifthHeldOutSet
                        : sixthHeldOut  ? kSixthHeldOutSet
                                        : kHeldOutSet;
    if (tuningSeed == 0) tuningSeed = typewriter ? 1101 : 3101;
    const int r = PrintPages(apis, typewriter ? TypewriterKinds(set, otherWear, tuningSeed) : NewspaperKinds(set, tuningSeed),
                             modes, oursOnly, list, dumpDir, true);
    TerminateLib();
    for (auto& api : apis) api.End();
    return r;
  }
  if (oldPrint || faint) {
    const int r = PrintPages(apis, oldPrint ? OldPrintKinds() : FaintKinds(), modes, oursOnly, list, dumpDir, false);
    TerminateLib();
    for (auto& api : apis) api.End();
    return r;
  }
  if (heldOut) {
    const int r = HeldOut(apis, oursOnly, list, dumpDir);
    TerminateLib();
    for (auto& api : apis) api.End();
    return r;
  }
  Tally ours[AO_SCRIPTS], tess[AO_SCRIPTS], oursAll, tessAll;
  std::vector<std::string> theirsOnly;
  for (const Kind& k : Kinds(quick)) {
    for (int dpi : {200, 300}) {
      if (quick && dpi == 200) continue;
      const AOGrayPage page = AOScriptPage(k.path, k.index, k.script, k.points, dpi, 4.0, 5.0);
      struct Case {
        int q, bits;
        AOPageImage img;
        long tess = SS_NOTDETECTED;
      };
      std::vector<Case> cases;
      for (int q = 0; q < 4; ++q) {
        const AOGrayPage turned = AOTurnPage(page, q);
        for (int bits : {8, 24, 1}) cases.push_back({q, bits, AOPageBits(turned, bits)});
      }
      std::vector<std::thread> pool;
      std::atomic<size_t> next{0};
      for (int t = 0; t < static_cast<int>(apis.size()); ++t)
        pool.emplace_back([&, t] {
          for (size_t i; (i = next++) < cases.size();) cases[i].tess = Tesseract(&apis[t], cases[i].img, dpi);
        });
      for (auto& th : pool) th.join();
      for (int bits : {8, 24, 1}) {
        const AOPageImage upright = AOPageBits(page, bits);
        for (const Case& c : cases) {
          if (c.bits != bits) continue;
          bool isUpright = false;
          const long got = Ours(c.img, dpi, upright, &isUpright);
          const bool ok = got == kStatus[c.q] && isUpright;
          const bool bad = !ok && got != SS_NOTDETECTED;
          ours[k.script].Add(ok, bad);
          oursAll.Add(ok, bad);
          const bool tok = c.tess == kStatus[c.q];
          tess[k.script].Add(tok, !tok && c.tess != SS_NOTDETECTED);
          tessAll.Add(tok, !tok && c.tess != SS_NOTDETECTED);
          if ((tok || oursOnly) && !ok) {
            char line[256];
            snprintf(line, sizeof line, "%-11s %-16s %4.1f pt %d dpi %2d-bit turned %3d: ours %s%s",
                     AOScriptName(k.script), k.face.c_str(), k.points, dpi, bits, 90 * c.q, StatusName(got),
                     got == kStatus[c.q] ? " (output not upright)" : "");
            theirsOnly.push_back(line);
          }
        }
      }
    }
    fflush(stdout);
  }
  for (int s = 0; s < AO_SCRIPTS; ++s) {
    if (ours[s].total == 0) continue;
    ours[s].Print("ours", AOScriptName(static_cast<AOScript>(s)));
    tess[s].Print("tesseract", AOScriptName(static_cast<AOScript>(s)));
  }
  oursAll.Print("ours", "all");
  tessAll.Print("tesseract", "all");
  printf("pages Tesseract gets right and we do not: %zu\n", theirsOnly.size());
  if (list || theirsOnly.size() <= 60)
    for (const std::string& l : theirsOnly) printf("  %s\n", l.c_str());
  /* Pages without text: never turned. */
  int turned = 0, cases = 0;
  for (int dpi : {200, 300}) {
    AOGrayPage blank;
    blank.width = 4 * dpi;
    blank.height = 5 * dpi;
    blank.pixels.assign(static_cast<size_t>(blank.width) * blank.height, 250);
    for (unsigned seed : {99u, 7u}) {
      const AOGrayPage photo = AOPhotoPage(4 * dpi, 5 * dpi, seed);
      for (const AOGrayPage* p : {static_cast<const AOGrayPage*>(&blank), &photo})
        for (int bits : {8, 24, 1}) {
          bool upright = false;
          const AOPageImage img = AOPageBits(*p, bits);
          const long s = Ours(img, dpi, img, &upright);
          ++cases;
          if ((s != SS_NOTDETECTED && s != SS_AO_0) || !upright) ++turned;
        }
    }
  }
  printf("blank and photo pages turned: %d of %d\n", turned, cases);
  TerminateLib();
  for (auto& api : apis) api.End();
  return 0;
}
