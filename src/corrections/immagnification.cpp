/*
 * immagnification.cpp - magnification correction from per-block tables
 *
 *   Page     IM_ImageMagnification
 *   Plane    IM_Revision_OriImage, IM_ReadIMPandVData, IM_PrintSCPointData,
 *            IM_RemapBlock
 *   Files    IM_FileExists, IM_TableFolder, IM_SetTableFolder
 *
 * The scanner's calibration leaves, per resolution and per table set
 * (feeder or flatbed), a count file with the block grid and a table file
 * with six values per block: where the block lies in the scan, how large it
 * is there, and how many columns and rows must be dropped (positive) or
 * inserted (negative) to give it its nominal size. Every block is copied to
 * its place on a regular output grid; drops and insertions are spread
 * evenly through the block at fixed periods, an inserted pixel being the
 * mean of its two neighbours.
 *
 * The files come from outside: counts and tables are checked before use
 * (grid shape, every index in range, every key present, sizes within the
 * page), and a set that fails passes the page through unchanged. The table
 * arrays start zeroed. The column and row walks of a block are planned once
 * and then applied row by row; every pixel read or written is checked
 * against the plane.
 */
#include "corrections/immagnification.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tiff.h"

// The arguments are evaluated only when nDebugLevel is non-zero, so nothing with a side effect
// belongs in them. The do/while wrapper makes a call one statement, which the unbraced ifs below
// rely on.
#define IM_LOG(fmt, ...)                                                                                  \
  do {                                                                                                    \
    if (nDebugLevel != 0)                                                                                 \
      DebugLogPrintf(0x80000001u, "", "", "[%s:%d] " fmt, "IMImageMagnification", __LINE__ __VA_OPT__(, ) \
                         __VA_ARGS__);                                                                    \
  } while (0)

namespace {

std::string gFolderOverride;
// Kept apart from the string because an empty override differs from none: the first makes
// IM_TableFolder return an empty string, the second makes it ask for the module directory.
bool gHaveOverride = false;

/* p is a multiple of k; a period of 0 makes nothing a multiple. */
bool Mult(int64_t p, int64_t k) { return k != 0 && p % k == 0; }

/* ceil(num / den) as the tables' period arithmetic does it. */
int64_t CeilDiv(double num, double den) { return int64_t(std::ceil(num / den)); }

// One output column or row of a block, with both offsets relative to the block's origin. For an
// insertion, src is the later of the two neighbours that are averaged (src - 1 and src).
struct Step {
  int64_t dst, src;
  bool insert;
};

/* The columns of one row of a block. interp: the row is interpolated
 * (rows inserted), where a dropping block tests every source offset. */
std::vector<Step> ColumnPlan(const IMBlock& b, bool interp) {
  std::vector<Step> plan;
  // Two sizes bound the walks. Wb counts output columns and ends a plain or inserting walk; bwx
  // counts source columns and ends a dropping walk, whose output is shorter by the columns
  // dropped.
  if (b.h == 0) {
    for (int64_t i = 0; i < b.Wb; ++i) plan.push_back({i, i, false});
    return plan;
  }
  // The spacing of the changes. With Pw = 100 and h = 3 or -3 it is ceil(100 / 4) - 1 = 24, so the
  // changes fall at offsets 24, 48 and 72. When |h| + 1 reaches a non-zero Pw the spacing is 0,
  // and Mult then lets no change through.
  const int64_t a = CeilDiv(double(b.Pw), double(std::llabs(b.h) + 1)) - 1;
  if (b.h > 0) {
    int64_t dropped = 0, d = 0;
    if (!interp) {
      // The column after a hit is the one skipped: with a = 24, source 23 is copied and 24 left
      // out. Because a copy comes before each drop, a spacing of 1 drops sources 1, 3, 5 and so
      // on.
      for (int64_t i = 0; i < b.bwx;) {
        plan.push_back({d++, i, false});
        if (Mult(i + 1, a) && dropped < b.h) {
          ++dropped;
          i += 2;
        } else {
          ++i;
        }
      }
    } else {
      // Tests the source offset itself. For spacings of 2 or more this drops the same columns as
      // the walk above, but a spacing of 1 drops neighbours 1, 2, 3 until h is used up.
      for (int64_t i = 0; i < b.bwx; ++i) {
        if (i >= 1 && Mult(i, a) && dropped < b.h) {
          ++dropped;
          continue;
        }
        plan.push_back({d++, i, false});
      }
    }
    return plan;
  }
  int64_t k = 0, inserted = 0;
  bool lastCopied = false;
  for (int64_t j = 0; j < b.Wb; ++j) {
    // Here the output offset j is tested. While v is 0 an insertion must follow a copied column,
    // so a spacing of 1 alternates copies and insertions; with v non-zero insertions may stand
    // side by side.
    const bool tested = j >= 1 && (b.v != 0 || lastCopied);
    if (tested && Mult(j, a) && inserted < -b.h) {
      // k stays where it is, so the source column is still copied afterwards. With a = 24, output
      // 24 is the mean of sources 23 and 24, and output 25 is source 24.
      plan.push_back({j, k, true});
      ++inserted;
      lastCopied = false;
    } else {
      plan.push_back({j, k, false});
      ++k;
      lastCopied = true;
    }
  }
  return plan;
}

/* The rows of a block: a copy of source row src, or (insert) a row
 * interpolated between source rows src - 1 and src. */
std::vector<Step> RowPlan(const IMBlock& b) {
  std::vector<Step> plan;
  if (b.v == 0) {
    for (int64_t r = 0; r < b.Hb; ++r) plan.push_back({r, r, false});
    return plan;
  }
  // Same arithmetic as for the columns, but s is kept beside w because a block with h = 0 spaces
  // its drops from s. With Ph = 100 and v = 3, s is 25 and w is 24.
  const int64_t s = CeilDiv(double(b.Ph), double(std::llabs(b.v) + 1));
  const int64_t w = s - 1;
  if (b.v > 0) {
    int64_t dropped = 0, d = 0;
    // A block that drops rows while inserting columns tests the source row itself, as the interp
    // walk of ColumnPlan does, so a spacing of 1 drops adjacent rows.
    if (b.h < 0) {
      for (int64_t r = 0; r < b.bhy; ++r) {
        if (r >= 1 && Mult(r, w) && dropped < b.v) {
          ++dropped;
          continue;
        }
        plan.push_back({d++, r, false});
      }
      return plan;
    }
    for (int64_t r = 0; r < b.bhy;) {
      plan.push_back({d++, r, false});
      // With h = 0 the target moves after each drop: for s = 25 it is 24, then 49, then 74, and
      // those source rows are left out. With h > 0 the fixed w = 24 leaves out 24, 48 and 72.
      const int64_t period = b.h == 0 ? (dropped + 1) * s - 1 : w;
      if (dropped < b.v && Mult(r + 1, period)) {
        ++dropped;
        r += 2;
      } else {
        ++r;
      }
    }
    return plan;
  }
  int64_t k = 0, inserted = 0;
  bool lastCopied = false;
  for (int64_t j = 0; j < b.Hb; ++j) {
    // The mirror of the column rule: with h = 0 two inserted rows never follow each other
    // directly.
    const bool tested = j >= 1 && (b.h != 0 || lastCopied);
    if (tested && Mult(j, w) && inserted < -b.v) {
      plan.push_back({j, k, true});
      ++inserted;
      lastCopied = false;
    } else {
      plan.push_back({j, k, false});
      ++k;
      lastCopied = true;
    }
  }
  return plan;
}

/* The steps of a column plan whose pixels lie inside a plane W wide (an
 * inserted column also needs the one before it), in plan order; copies of
 * neighbouring columns joined into runs. */
struct Run {
  int64_t dst, src, len;
  bool insert;
};

// Turns block offsets into plane coordinates and clips them, so users of the runs need no further
// column check. A block 100 wide with drops at 24, 48 and 72 that lies inside the plane becomes
// four runs, of sources 0-23, 25-47, 49-71 and 73-99.
std::vector<Run> Runs(const std::vector<Step>& plan, const IMBlock& b, int64_t W) {
  std::vector<Run> runs;
  for (const Step& c : plan) {
    const int64_t dx = b.dx + c.dst, sx = b.sx + c.src;
    if (dx < 0 || dx >= W || sx < 0 || sx >= W) continue;
    if (c.insert) {
      if (sx - 1 < 0) continue;
      runs.push_back({dx, sx, 1, true});
      continue;
    }
    // A run grows only while both output and source stay adjacent. A dropped column breaks the
    // source side, and an inserted one stands as a run of its own.
    Run* last = runs.empty() ? nullptr : &runs.back();
    if (last && !last->insert && last->dst + last->len == dx && last->src + last->len == sx)
      ++last->len;
    else
      runs.push_back({dx, sx, 1, false});
  }
  return runs;
}

// Maps a resolution to the table class that serves it, for example 250 to 300 and 1200 to 600. 0
// means no class, which the caller answers by passing the page through.
int ResolutionClass(int r) {
  if (r >= 1 && r <= 150) return 150;
  if (r >= 151 && r <= 200) return 200;
  if (r >= 201 && r <= 300) return 300;
  if (r >= 301 && r <= 400) return 400;
  if (r >= 401 && r <= 32000) return 600;
  return 0;
}

// On failure *out keeps its old value. The callers start their variables at 0 and rely on a
// missing key leaving that 0 in place.
bool ReadInt(const std::string& file, const std::string& section, const std::string& key, int32_t* out) {
  int value = 0;
  int size = sizeof value;
  if (ReadIniFile(file.c_str(), section.c_str(), key.c_str(), &value, &size, 'i') != 0) return false;
  *out = value;
  return true;
}

/* The counts and the grid shape can be used: every index the border
 * adjustments and the remap touch lies below N. */
bool CountsUsable(int X, int Y, int SBCW, int SBCH, int N, int width, int height, bool twoBand) {
  // The product is formed in 64 bits so that large counts from the file cannot wrap into a match
  // with N. Two-band mode needs exactly four entries because its code addresses entries 0 to 3
  // directly.
  if (X < 1 || Y < 1 || N < 1 || N > IM_MAX_ENTRIES) return false;
  if (int64_t(X) * Y != N) return false;
  if (twoBand && N != 4) return false;
  if (SBCW <= 0 || SBCH <= 0 || SBCW >= width || SBCH >= height) return false;
  return true;
}

// Owns the eight work arrays of one plane. The constructor carries on after a failed allocation
// and records it in ok, so test ok before using any array; the destructor frees whatever was
// obtained on every return path.
struct Tables {
  int32_t* p[8] = {};
  bool ok = true;
  explicit Tables(int N) {
    for (auto& a : p) {
      a = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(N) * sizeof(int32_t), 0));
      if (a == nullptr) ok = false;
      else memset(a, 0, size_t(N) * sizeof(int32_t));
    }
  }
  ~Tables() {
    for (auto& a : p)
      if (a) FreeMemory(a);
  }
};

// Delivers the page uncorrected. S is the byte count of the whole image, and memmove allows the
// two buffers to overlap. The output size was already set to the input size by the caller.
void PassThrough(const uint8_t* pSrc, uint8_t* pDes, uint64_t S) {
  memmove(pDes, pSrc, S);
  IM_LOG("IM_ImageMagnification end\n");
  IM_LOG("Pass!!\n");
  IM_LOG("return : %d\n", 0);
}

}  // namespace

// A null folder removes the override and brings back the module directory. A missing final slash
// is added because file names are appended directly. The globals have no lock, so set the folder
// before pages are processed in parallel.
void IM_SetTableFolder(const char* folder) {
  gHaveOverride = folder != nullptr;
  gFolderOverride = folder ? folder : "";
  if (gHaveOverride && !gFolderOverride.empty() && gFolderOverride.back() != '/') gFolderOverride += '/';
}

// An empty result means that no folder could be determined; IM_ImageMagnification turns it into
// -4005.
std::string IM_TableFolder() {
  if (gHaveOverride) return gFolderOverride;
  std::vector<char> buf(4096, 0);
  if (GetModuleDirectory(unsigned(buf.size()), buf.data()) == 0) return std::string();
  std::string folder(buf.data());
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Height in rows of the lower band, 110 mm or 120 mm depending on ImgSide, rounded up. At 300 dpi,
// 110 mm is 1299.2 and gives 1300 rows; 120 mm gives 1418.
int64_t IM_LowerBandRows(int Resolution, int ImgSide) {
  const int bandMm = ImgSide != 0 ? 120 : 110;
  return int64_t(std::ceil(bandMm * double(Resolution) / 25.4));
}

// Scales a variation given per 100000 rows to a band. Rounding is towards plus infinity for both
// signs: over 1300 rows, 100 gives 1.3 and so 2 rows, while -100 gives -1.
int32_t IM_BandVariation(int32_t vvd, int64_t rows) { return int32_t(std::ceil(vvd / 100000.0 * double(rows))); }

// The file counts as present when it can be opened for reading, which is more than a check of its
// name.
int IM_FileExists(const char* path) {
  if (path == nullptr) return 0;
  struct stat st;
  FILE* f = OvOpenForRead(path, &st);
  if (f == nullptr) return 0;
  fclose(f);
  return 1;
}

void IM_RemapBlock(const uint8_t* src, uint8_t* dst, int width, int height, const IMBlock& b) {
  const std::vector<Step> cols = ColumnPlan(b, false);
  const std::vector<Step> rows = RowPlan(b);
  std::vector<Step> interpCols;
  // Interpolated rows need their own column plan only when columns are dropped, the one case in
  // which ColumnPlan looks at interp.
  if (b.v < 0) interpCols = b.h > 0 ? ColumnPlan(b, true) : cols;
  const int64_t W = width, H = height;
  auto inX = [W](int64_t x) { return x >= 0 && x < W; };
  auto inY = [H](int64_t y) { return y >= 0 && y < H; };
  /* Planes apart (the usual case): the columns that land inside the plane
   * are found once per block, and neighbouring copied columns are copied
   * as one run. A plane written over itself goes pixel by pixel below. */
  const uint64_t plane = uint64_t(W) * uint64_t(H);
  const uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
  // memcpy needs separate memory, so the run path is taken only when neither plane reaches into
  // the other. The pixel path below applies the same plans in the same order, and its reads may
  // see pixels already written.
  if (d0 + plane <= s0 || s0 + plane <= d0) {
    const std::vector<Run> colRuns = Runs(cols, b, W);
    const std::vector<Run> interpRuns = b.v < 0 ? Runs(interpCols, b, W) : std::vector<Run>();
    for (const Step& r : rows) {
      const int64_t dy = b.dy + r.dst;
      if (!inY(dy)) continue;
      uint8_t* out = dst + dy * W;
      if (!r.insert) {
        const int64_t sy = b.sy + r.src;
        if (!inY(sy)) continue;
        const uint8_t* in = src + sy * W;
        for (const Run& c : colRuns) {
          if (c.insert)
            out[c.dst] = uint8_t((unsigned(in[c.src - 1]) + in[c.src]) >> 1);
          else
            memcpy(out + c.dst, in + c.src, size_t(c.len));
        }
        continue;
      }
      // An inserted row lies between source rows src - 1 and src, and both must be in the plane;
      // otherwise the output row keeps what it held.
      const int64_t uy = b.sy + r.src - 1, ly = b.sy + r.src;
      if (!inY(uy) || !inY(ly)) continue;
      const uint8_t* U = src + uy * W;
      const uint8_t* L = src + ly * W;
      for (const Run& c : interpRuns) {
        if (c.insert) {
          // Where an inserted row meets an inserted column, the four surrounding pixels are
          // averaged and rounded down: 10, 11, 12 and 14 sum to 47 and give 11.
          out[c.dst] = uint8_t((unsigned(U[c.src - 1]) + U[c.src] + L[c.src - 1] + L[c.src]) >> 2);
        } else {
          for (int64_t k = 0; k < c.len; ++k) out[c.dst + k] = uint8_t((unsigned(U[c.src + k]) + L[c.src + k]) >> 1);
        }
      }
    }
    return;
  }
  for (const Step& r : rows) {
    const int64_t dy = b.dy + r.dst;
    if (!inY(dy)) continue;
    uint8_t* out = dst + dy * W;
    if (!r.insert) {
      const int64_t sy = b.sy + r.src;
      if (!inY(sy)) continue;
      const uint8_t* in = src + sy * W;
      for (const Step& c : cols) {
        const int64_t dx = b.dx + c.dst, sx = b.sx + c.src;
        if (!inX(dx) || !inX(sx)) continue;
        if (c.insert) {
          if (!inX(sx - 1)) continue;
          out[dx] = uint8_t((unsigned(in[sx - 1]) + in[sx]) >> 1);
        } else {
          out[dx] = in[sx];
        }
      }
      continue;
    }
    const int64_t uy = b.sy + r.src - 1, ly = b.sy + r.src;
    if (!inY(uy) || !inY(ly)) continue;
    const uint8_t* U = src + uy * W;
    const uint8_t* L = src + ly * W;
    for (const Step& c : interpCols) {
      const int64_t dx = b.dx + c.dst, sx = b.sx + c.src;
      if (!inX(dx) || !inX(sx)) continue;
      if (c.insert) {
        if (!inX(sx - 1)) continue;
        out[dx] = uint8_t((unsigned(U[sx - 1]) + U[sx] + L[sx - 1] + L[sx]) >> 2);
      } else {
        out[dx] = uint8_t((unsigned(U[sx]) + L[sx]) >> 1);
      }
    }
  }
}

// Fills the six tables from one ini file, checks them, then overrules the entries at the page
// border. It needs N = X * Y, which CountsUsable ensures, because the border loops index whole
// grid rows. An unknown class, absent file, missing key or value out of range gives
// IM_TABLES_UNUSABLE, possibly with the arrays partly filled.
int IM_ReadIMPandVData(int N, int32_t* BIX, int32_t* BIY, int32_t* BWX, int32_t* BHY, int32_t* HVD, int32_t* VVD,
                       int resClass, int tableSet, int X, int Y, int width, int height, const std::string& folder) {
  IM_LOG("IM_ReadIMPandVData start\n");
  if (resClass != 150 && resClass != 200 && resClass != 300 && resClass != 400 && resClass != 600) {
    IM_LOG("No Support This Dpi!\n");
    IM_LOG("IM_ReadIMPandVData end\n");
    return IM_TABLES_UNUSABLE;
  }
  const std::string c = std::to_string(resClass);
  const std::string file = folder + (tableSet == 2 ? "PellamIMPDFB" : "PellamIMPD") + c + ".ini";
  if (!IM_FileExists(file.c_str())) {
    IM_LOG("image magnification %s no exist\n", file.c_str());
    IM_LOG("IM_ReadIMPandVData end\n");
    return IM_TABLES_UNUSABLE;
  }
  int32_t* tables[6] = {BIX, BIY, HVD, VVD, BWX, BHY};
  const char* prefixes[6] = {"BIX", "BIY", "HVD", "VVD", "BWX", "BHY"};
  bool complete = true;
  // Each table has its own section and block n is the key: for class 300, the BIX value of block 5
  // is key 5 in section BIX300G. Reading stops at the first key that fails.
  for (int n = 0; n < N && complete; ++n) {
    const std::string key = std::to_string(n);
    for (int t = 0; t < 6 && complete; ++t)
      complete = ReadInt(file, std::string(prefixes[t]) + c + "G", key, &tables[t][n]);
  }
  if (!complete) {
    IM_LOG("Check %s : Error, a key is missing\n", file.c_str());
    IM_LOG("IM_ReadIMPandVData end\n");
    return IM_TABLES_UNUSABLE;
  }
  /* Positions and sizes within the page, variations bounded: the walks of
   * the remap stay short and its arithmetic small. */
  const int64_t vLimit = std::max<int64_t>(height, 100000);
  // The values are checked as read, before the border changes below. A position may lie beyond the
  // page, since the remap clips it. VVD may reach 100000 even on a short page because two-band
  // mode reads it as a share of 100000.
  for (int n = 0; n < N; ++n) {
    if (BIX[n] < 0 || BIX[n] > 4 * int64_t(width) || BIY[n] < 0 || BIY[n] > 4 * int64_t(height) || BWX[n] < 0 ||
        BWX[n] > width ||
        BHY[n] < 0 || BHY[n] > height || std::llabs(HVD[n]) > width || std::llabs(VVD[n]) > vLimit) {
      IM_LOG("Check %s : Error, entry %d out of range\n", file.c_str(), n);
      IM_LOG("IM_ReadIMPandVData end\n");
      return IM_TABLES_UNUSABLE;
    }
  }
  // Blocks in the first and last grid column keep their width unchanged, and the last one is
  // extended to the right page edge. With X = 1 both are the same block.
  for (int r = 0; int64_t(r) * X < N; ++r) {
    const int first = r * X, last = r * X + X - 1;
    HVD[first] = 0;
    HVD[last] = 0;
    BWX[last] = BIX[last] > width ? 0 : width - BIX[last];
  }
  for (int n = 0; n < X; ++n) VVD[n] = 0;
  // The bottom grid row likewise gets no variation and reaches down to the page edge. In a grid of
  // X = 1 and Y = 4, entries 1 and 2 therefore keep the VVD that the two bands use.
  for (int n = (Y - 1) * X; n < N; ++n) {
    VVD[n] = 0;
    BHY[n] = BIY[n] > height ? 0 : height - BIY[n];
  }
  IM_LOG("IM_ReadIMPandVData end\n");
  return 0;
}

// Marks block origins with 0 in the output plane. It runs before the remap, so a mark survives
// only where no block writes over it.
void IM_PrintSCPointData(uint8_t* pDes, int width, int height, const int32_t* destX, const int32_t* destY, int N) {
  IM_LOG("IM_PrintSCPointData start\n");
  for (int n = 0; n < N; ++n)
    if (destX[n] >= 0 && destX[n] < width && destY[n] >= 0 && destY[n] < height)
      pDes[int64_t(destY[n]) * width + destX[n]] = 0;
  IM_LOG("IM_PrintSCPointData end\n");
}

namespace {

/* The grid picture of the debug dump; built only when dumps are on. */
void DumpGrid(const uint8_t* plane, int width, int height, int X, int Y, int N, const int32_t* BIX,
              const int32_t* BIY, const int32_t* dX, const int32_t* dY, int Resolution) {
  if ((nDebugLevel & OV_DEBUG_IMAGES) == 0) return;
  const uint64_t size = uint64_t(width) * height * 3;
  uint8_t* pic = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
  if (pic == nullptr) return;
  const int64_t W = width;
  for (int64_t i = 0; i < W * height; ++i) pic[3 * i] = pic[3 * i + 1] = pic[3 * i + 2] = plane[i];
  auto put = [&](int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = pic + (y * W + x) * 3;
    p[0] = r, p[1] = g, p[2] = b;
  };
  // Green lines are the positions read from the tables and red ones the output grid. Red is drawn
  // second, so it wins where the two coincide. Columns are taken from the first grid row, rows
  // from the first grid column.
  for (int c = 0; c < X && c < N; ++c)
    for (int64_t y = 0; y < height; ++y) {
      put(BIX[c], y, 0, 255, 0);
      put(dX[c], y, 255, 0, 0);
    }
  for (int r = 0; r < Y && int64_t(r) * X < N; ++r)
    for (int64_t x = 0; x < width; ++x) {
      put(x, BIY[r * X], 0, 255, 0);
      put(x, dY[r * X], 255, 0, 0);
    }
  for (int n = 0; n < N; ++n)
    for (int d = -2; d <= 2; ++d) {
      if (BIX[n] + d >= 0 && BIX[n] + d < width - 1) put(BIX[n] + d, BIY[n], 255, 0, 0);
      if (BIY[n] + d >= 0 && BIY[n] + d < height - 1) put(BIX[n], BIY[n] + d, 255, 0, 0);
    }
  DebugSaveImage(0, pic, width, height, width * 3, 4, Resolution, Resolution, "IMPointImage.tif");
  FreeMemory(pic);
}

}  // namespace

// Corrects one 8-bit plane: read the tables, work out where each block goes, then remap block by
// block. pDes must already hold the background, since pixels that no block reaches are left alone.
// IM_TABLES_UNUSABLE asks the caller to pass the page through; -4001 means the work arrays could
// not be had.
int IM_Revision_OriImage(const uint8_t* pSrc, uint8_t* pDes, int Resolution, int X, int Y, int SBCW, int SBCH,
                         int N, int width, int height, int tableSet, int CorrectionMode, const std::string& folder,
                         int ImgSide, int resClass) {
  IM_LOG("IM_Revision_OriImage start\n");
  const bool twoBand = tableSet == 1 && CorrectionMode == 1;
  if (pSrc == nullptr || pDes == nullptr || width <= 0 || height <= 0 ||
      !CountsUsable(X, Y, SBCW, SBCH, N, width, height, twoBand)) {
    IM_LOG("image magnification counts unusable: XCnt = %d, YCnt = %d, SBCW = %d, SBCH = %d, VarCnt = %d\n", X, Y,
           SBCW, SBCH, N);
    return IM_TABLES_UNUSABLE;
  }
  Tables t(N);
  if (!t.ok) {
    IM_LOG("image magnification allocate error\n");
    IM_LOG("IM_Revision_OriImage failed\n");
    return -4001;
  }
  int32_t *BIX = t.p[0], *BIY = t.p[1], *BWX = t.p[2], *BHY = t.p[3], *HVD = t.p[4], *VVD = t.p[5];
  int32_t *dX = t.p[6], *dY = t.p[7];
  const int read = IM_ReadIMPandVData(N, BIX, BIY, BWX, BHY, HVD, VVD, resClass, tableSet, X, Y, width, height,
                                      folder);
  if (read != 0) return read;
  const int bandMm = ImgSide != 0 ? 120 : 110;
  IM_LOG("CalculationLimit : %d\n", bandMm);

  if (!twoBand) {
    for (int r = 0; r < Y; ++r) {
      // Rows 0 and 1 start where the table puts them, and later rows follow at the nominal height.
      // Only the first entry of a grid row is used, so all its blocks share one output y.
      const int32_t rowY = r <= 1 ? BIY[r * X] : dY[(r - 1) * X] + SBCH;
      for (int c = 0; c < X; ++c) {
        const int n = r * X + c;
        // The regular grid starts at column 1: with BIX = 40 there and SBCW = 100, the columns
        // start at 40, 140, 240 and so on.
        dX[n] = c <= 1 ? BIX[n] : dX[n - 1] + SBCW;
        dY[n] = rowY;
      }
    }
  } else {
    const int64_t Lb = IM_LowerBandRows(Resolution, ImgSide);
    // The order matters: entry 0 is cleared before entry 1 copies its y, and each VVD becomes a
    // row count before a later position uses it. Entries 0 and 3 only delimit the two bands and
    // are not remapped.
    for (int n = 0; n < N; ++n) {
      if (n == 0 || n == 3) {
        BIX[n] = BIY[n] = BWX[n] = BHY[n] = 0;
      } else if (n == 1) {
        BIY[1] = BIY[0];
        BHY[1] = int32_t(height - Lb);
        VVD[1] = IM_BandVariation(VVD[1], BHY[1]);
      } else if (n == 2) {
        BIY[2] = int32_t(height - Lb);
        BHY[2] = int32_t(Lb);
        VVD[2] = IM_BandVariation(VVD[2], Lb);
      }
      if (n == 0) {
        dX[0] = dY[0] = 0;
      } else if (n == 1) {
        dX[1] = BIX[1];
        dY[1] = BIY[1];
      } else if (n == 2) {
        dX[2] = BIX[2];
        // Moves the lower band up by the rows dropped above it, or down by those inserted. With
        // height 3500 and a band of 1300 rows, the upper band has 2200; a table value of 100 drops
        // ceil(2.2) = 3 rows, so the lower band starts at 2197.
        dY[2] = BIY[2] - VVD[1];
      } else if (n == 3) {
        dX[3] = 0;
        dY[3] = dY[2] + BHY[2] - VVD[2];
      }
    }
  }
  DumpGrid(pSrc, width, height, X, Y, N, BIX, BIY, dX, dY, Resolution);
  IM_PrintSCPointData(pDes, width, height, dX, dY, N);

  const int first = twoBand ? 1 : 0, end = twoBand ? N - 1 : N;
  for (int n = first; n < end; ++n) {
    IMBlock b;
    b.sx = BIX[n];
    b.sy = BIY[n];
    b.dx = dX[n];
    b.dy = dY[n];
    b.h = HVD[n];
    b.v = VVD[n];
    b.bwx = BWX[n];
    b.bhy = BHY[n];
    if (!twoBand) {
      // Border blocks take their size from the table, inner ones the nominal size. The last column
      // also uses SBCW, and whatever passes the page edge is clipped in the remap. The spacing of
      // changes always comes from the nominal size here.
      b.Wb = n % X == 0 ? BWX[n] : SBCW;
      b.Hb = (n < X || n >= (Y - 1) * X) ? BHY[n] : SBCH;
      b.Pw = SBCW;
      b.Ph = SBCH;
    } else {
      b.Wb = BWX[n];
      // When rows are inserted the output is taller than the source band, so its height is the
      // distance to the next band's start.
      b.Hb = b.v < 0 ? int64_t(dY[n + 1]) - dY[n] : BHY[n];
      b.Pw = BWX[n];
      b.Ph = BHY[n];
    }
    IM_RemapBlock(pSrc, pDes, width, height, b);
  }
  IM_LOG("IM_Revision_OriImage end\n");
  return 0;
}

// Chooses the table set and checks page size, counts and a probe entry before any correction. A
// page that fails one of these is copied unchanged and 0 is returned. Negative codes are kept for
// bad arguments, a missing folder and failed allocations.
int IM_ImageMagnification(const uint8_t* pSrc, int InputWidth, int InputHeight, int ScanMode, int Resolution,
                          int AlgorithmID, int CorrectionMode, int ImgSide, uint8_t* pDes, int* pOutWidth,
                          int* pOutHeight) {
  if (pDes == nullptr) {
    IM_LOG("image magnification pDes memory error\n");
    return -4001;
  }
  const std::string folder = IM_TableFolder();
  if (folder.empty()) {
    IM_LOG("image magnification search path failed\n");
    return -4005;
  }
  int depth = 0;
  if (ScanMode == 2) {
    depth = 1;
  } else if (ScanMode == 4) {
    depth = 3;
  } else {
    IM_LOG("Scan Mode error!\n");
    return -4002;
  }
  if (pSrc == nullptr || InputWidth <= 0 || InputHeight <= 0 || pOutWidth == nullptr || pOutHeight == nullptr) {
    IM_LOG("image magnification wrong parameters\n");
    return -4003;
  }
  *pOutWidth = InputWidth;
  *pOutHeight = InputHeight;
  int32_t X = 0, Y = 0, SBCW = 0, SBCH = 0, N = 0;
  IM_LOG("IM_ImageMagnification\n");
  IM_LOG("InputWidth : %d\n", InputWidth);
  IM_LOG("InputHeight : %d\n", InputHeight);
  IM_LOG("Resolution : %d\n", Resolution);
  IM_LOG("OVDepth : %d\n", depth);
  IM_LOG("AlgorithmID : %d\n", AlgorithmID);
  IM_LOG("FilePath : %s\n", folder.c_str());
  IM_LOG("ImgSide : %d\n", ImgSide);
  const uint64_t plane = uint64_t(InputWidth) * uint64_t(InputHeight);
  const uint64_t S = plane * uint64_t(depth);

  const bool adf = AlgorithmID == 1;
  if (AlgorithmID != 1 && AlgorithmID != 2) {
    IM_LOG("AlgorithmID %d\n", AlgorithmID);
    IM_LOG("Mode: no support\n");
    PassThrough(pSrc, pDes, S);
    return 0;
  }
  const int c = ResolutionClass(Resolution);
  const double wIn = Resolution > 0 ? double(InputWidth) / Resolution : 0;
  const double hIn = Resolution > 0 ? double(InputHeight) / Resolution : 0;
  const int tableSet = adf ? 1 : 2;
  std::string countName, tableName;
  std::string section;
  std::string suffix;
  if (adf) {
    IM_LOG("Mode : ADF\n");
    // The limits are in inches, pixels divided by resolution. At 300 dpi a width of 3615 pixels
    // (12.05) is the widest accepted; the 150 class allows 12.1.
    const double wLimit = c == 150 ? 12.1 : 12.05;
    if (c == 0 || !(wIn <= wLimit && hIn <= 18.0)) {
      IM_LOG("Check ADF paper size : Error\n");
      PassThrough(pSrc, pDes, S);
      return 0;
    }
    IM_LOG("Check ADF paper size : OK\n");
    countName = "PellamIMPD.ini";
    suffix = std::to_string(c);
    tableName = "PellamIMPD" + suffix + ".ini";
  } else {
    IM_LOG("Mode : FB\n");
    if (c == 0 || !(wIn <= 8.53 && hIn <= 12.05)) {
      IM_LOG("Check FB paper size : Error\n");
      PassThrough(pSrc, pDes, S);
      return 0;
    }
    IM_LOG("Check FB paper size : OK\n");
    countName = "PellamIMPDFB.ini";
    // This set uses the exact resolution, not its class. At 250 dpi no counts are read, they stay
    // 0 and the page is passed through. For the five resolutions accepted below, class and
    // resolution are equal, so the table reader opens the same file.
    suffix = std::to_string(Resolution);
    tableName = "PellamIMPDFB" + suffix + ".ini";
  }
  const std::string countFile = folder + countName;
  if (!IM_FileExists(countFile.c_str())) IM_LOG("image magnification %s no exist\n", countName.c_str());
  bool countsRead = false;
  if (adf || Resolution == 150 || Resolution == 200 || Resolution == 300 || Resolution == 400 || Resolution == 600) {
    section = "IMP" + suffix;
    countsRead = ReadInt(countFile, section, "XpositionCnt" + suffix, &X);
    // The read stands before the && so that it still happens after an earlier failure, and the log
    // line below shows every count that could be had.
    countsRead = ReadInt(countFile, section, "YpositionCnt" + suffix, &Y) && countsRead;
    countsRead = ReadInt(countFile, section, "StdBlockChartWidth" + suffix, &SBCW) && countsRead;
    countsRead = ReadInt(countFile, section, "StdBlockChartHeight" + suffix, &SBCH) && countsRead;
    countsRead = ReadInt(countFile, section, "VariationDataCnt" + suffix, &N) && countsRead;
  } else {
    IM_LOG("Please Selection Processed Image DPI!!\n");
  }
  IM_LOG("XCnt = %d, YCnt = %d, SBCW = %d, SBCH = %d, VarCnt = %d\n", X, Y, SBCW, SBCH, N);
  const bool countOk = adf ? (SBCW != 0 || SBCH != 0) : (int64_t(X) * SBCW != 0 || int64_t(Y) * SBCH != 0);
  if (!countOk) {
    IM_LOG("Check %s : Error\n", countName.c_str());
    PassThrough(pSrc, pDes, S);
    return 0;
  }
  IM_LOG("Check %s : OK\n", countName.c_str());
  const std::string tableFile = folder + tableName;
  if (!IM_FileExists(tableFile.c_str())) IM_LOG("image magnification %s no exist\n", tableName.c_str());
  int32_t probeX = 0, probeY = 0;
  // The middle block serves as probe: N = 35 looks up key 17. If both keys are missing, the zeros
  // remain and the page is passed through. N is not yet checked here, but it only forms a key
  // text.
  const std::string probeKey = std::to_string(N / 2);
  ReadInt(tableFile, "BIX" + suffix + "G", probeKey, &probeX);
  ReadInt(tableFile, "BIY" + suffix + "G", probeKey, &probeY);
  if (int64_t(probeX) + probeY == 0) {
    IM_LOG("Check %s : Error\n", tableName.c_str());
    PassThrough(pSrc, pDes, S);
    return 0;
  }
  IM_LOG("Check %s : OK\n", tableName.c_str());
  const bool twoBand = adf && CorrectionMode == 1;
  if (!countsRead || !CountsUsable(X, Y, SBCW, SBCH, N, InputWidth, InputHeight, twoBand)) {
    IM_LOG("Check %s : Error, counts unusable\n", countName.c_str());
    PassThrough(pSrc, pDes, S);
    return 0;
  }

  /* Where no block writes: 255 in gray (both sets), 0 in colour. */
  if (depth == 1) memset(pDes, 255, S);
  uint8_t* planes = nullptr;
  uint8_t* corrected = nullptr;
  // Clears the pointers after freeing, so a second call does nothing.
  auto release = [&]() {
    if (planes) FreeMemory(planes);
    if (corrected) FreeMemory(corrected);
    planes = corrected = nullptr;
  };
  int result = 0;
  if (depth == 1) {
    result = IM_Revision_OriImage(pSrc, pDes, Resolution, X, Y, SBCW, SBCH, N, InputWidth, InputHeight, tableSet,
                                  CorrectionMode, folder, ImgSide, c);
  } else {
    // Colour is corrected as three separate planes stored one after the other, because the remap
    // works on single bytes. Plane k starts at k * plane.
    planes = static_cast<uint8_t*>(AllocateMemory(nullptr, S, 0));
    corrected = static_cast<uint8_t*>(AllocateMemory(nullptr, S, 0));
    if (planes == nullptr || corrected == nullptr) {
      release();
      IM_LOG("image magnification allocate error\n");
      return -4001;
    }
    /* planes is written whole by the split; corrected keeps 0 where no block
     * writes. */
    memset(corrected, 0, S);
    for (int k = 0; k < 3; ++k) {
      uint8_t* to = planes + uint64_t(k) * plane;
      const uint8_t* from = pSrc + k;
      for (uint64_t i = 0; i < plane; ++i) to[i] = from[3 * i];
    }
    for (int k = 0; k < 3 && result == 0; ++k)
      result = IM_Revision_OriImage(planes + uint64_t(k) * plane, corrected + uint64_t(k) * plane, Resolution, X,
                                    Y, SBCW, SBCH, N, InputWidth, InputHeight, tableSet, CorrectionMode, folder,
                                    ImgSide, c);
    // pDes is first written here, after all three planes succeeded, so a failure in one of them
    // never leaves a mixture of channels.
    if (result == 0)
      for (int k = 0; k < 3; ++k) {
        const uint8_t* from = corrected + uint64_t(k) * plane;
        uint8_t* to = pDes + k;
        for (uint64_t i = 0; i < plane; ++i) to[3 * i] = from[i];
      }
  }
  // In gray, pDes has already been filled with 255 by now; the pass-through overwrites all S bytes
  // of it.
  if (result == IM_TABLES_UNUSABLE) {
    release();
    PassThrough(pSrc, pDes, S);
    return 0;
  }
  if (result != 0) {
    release();
    return result;
  }
  if (adf) {
    // Colour pages are measured on their second plane. The search runs from the bottom up and
    // stops at the first row with a pixel other than 0; if there is none, the height found stays
    // 1.
    const uint8_t* trim = depth == 1 ? pDes : corrected + plane;
    int64_t tempHeight = 1;
    for (int64_t y = InputHeight - 1; y >= 0; --y) {
      const uint8_t* row = trim + y * InputWidth;
      bool any = false;
      for (int64_t x = 0; x < InputWidth && !any; ++x) any = row[x] != 0;
      if (any) {
        tempHeight = y + 1;
        break;
      }
    }
    // The shorter height is reported only when less than two inches would go, which is under 600
    // rows at 300 dpi. Otherwise the input height stands. The pixels in pDes are not touched.
    if (std::llabs(InputHeight - tempHeight) < 2 * int64_t(Resolution)) *pOutHeight = int(tempHeight);
    IM_LOG("TempHeight : %d\n", int(tempHeight));
  }
  release();
  IM_LOG("InputHeight : %d\n", InputHeight);
  IM_LOG("IM_ImageMagnification Completeness\n");
  IM_LOG("return : %d\n", InputHeight);
  return 0;
}
