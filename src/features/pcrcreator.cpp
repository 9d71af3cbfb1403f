/*
 * pcrcreator.cpp - patch-sheet creator
 *
 *   Entry     pcrPatchCodeCreator
 *   Core      OVPCRPatchCodeCreator
 *
 * A white page with the four bars of a pattern near the top edge, their
 * mirror at the bottom edge, the same bars turned along the left edge and
 * mirrored at the right edge, and a two-line caption: "Patch" with the
 * caption number, and a fixed second line that reads SEPARATOR. The sheet
 * reads the same in either feed direction.
 *
 * Rows are filled once and copied; the white fill and the caption lines are
 * parallel row loops, each thread writing whole rows of its own, so the
 * sheet does not depend on the number of threads.
 *
 * The entry computes the buffer size in 64 bits and refuses what the
 * allocator cannot give; for a sheet too small to draw it hands back no
 * buffer it obtained itself (*pDst null), as on failure.
 */
#include <algorithm>
#include <cstring>

#include "features/pcrpatchcode.h"
#include "frame/log.h"
#include "frame/memory.h"

// Draws a patch sheet into a 1, 8, 24 or 32 bit image. The entry turns the type code into a 4-bit
// pattern, checks the arguments, obtains a buffer when the caller passes none, and translates the
// core's result into a status and a message. The core paints in a fixed order: white page, top and
// bottom bars, side bars, caption. The later steps blacken pixels or copy finished rows, so they
// rely on the white fill having run first. Positions follow from the two resolutions, so each axis
// is scaled on its own.
#define PCR_LOG(level, fmt, ...) OV_LOG(0x80000000u + (level), fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

// An X is a black cell. CaptionCell reads rows as cr - 2 and columns 0 to 55, so the table must
// keep 12 rows of at least 56 characters.
const char* const kWord[12] = {
    "..XXXXX............................XX...................",
    "...X...X............................X...................",
    "...X....X............X..............X...................",
    "...X....X............X..............X...................",
    "...X....X...XXX....XXXXX.....XXX....XXX.................",
    "...X...X...X...X.....X......X...X...X..X................",
    "...XXXX....X...X.....X.....X........X..X................",
    "...X.........XXX.....X.....X........X..X................",
    "...X........X..X.....X.....X........X..X................",
    "...X.......X...X.....X.....X........X..X................",
    "...X.......X..XX.....X..X...X...X...X..X................",
    "..XXX.......XX.XX.....XX.....XXX...XX..XX...............",
};

/* Digits 1 .. 9 and 0, cell rows 2 .. 13. */
const char* const kDigit[10][12] = {
    {"....X...", "...XX...", "....X...", "....X...", "....X...", "....X...", "....X...", "....X...", "....X...",
     "....X...", "....X...", "...XXX.."},
    {"..XXX...", ".X...X..", ".X....X.", "......X.", "......X.", ".....X..", ".....X..", "....X...", "...X....",
     "..X.....", ".X....X.", ".XXXXXX."},
    {"..XXX...", ".X...X..", ".....X..", ".....X..", "....X...", "...XX...", ".....X..", "......X.", "......X.",
     "......X.", ".....X..", ".XXXX..."},
    {".....X..", "....XX..", "....XX..", "...X.X..", "...X.X..", "..X..X..", "..X..X..", ".X...X..", ".XXXXXX.",
     ".....X..", ".....X..", ".....X.."},
    {"..XXXXX.", "..X.....", "..X.....", "..X.....", "..XXX...", ".....X..", "......X.", "......X.", "......X.",
     "......X.", ".....X..", ".XXXX..."},
    {"....XXX.", "...X....", "..X.....", ".X......", ".X.XX...", ".XX..X..", ".X....X.", ".X....X.", ".X....X.",
     ".X....X.", "..X..X..", "...XX..."},
    {".XXXXXX.", ".X....X.", ".X....X.", ".....X..", ".....X..", ".....X..", "....X...", "....X...", "....X...",
     "...X....", "...X....", "...X...."},
    {"...XX...", "..X..X..", ".X....X.", ".X....X.", "..X..X..", "...XX...", "..X..X..", ".X....X.", ".X....X.",
     ".X....X.", "..X..X..", "...XX..."},
    {"...XX...", "..X..X..", ".X....X.", ".X....X.", ".X....X.", ".X....X.", "..X..XX.", "...XX.X.", "......X.",
     ".....X..", "....X...", ".XXX...."},
    {"...XX...", "..X..X..", ".X....X.", ".X....X.", ".X....X.", ".X....X.", ".X....X.", ".X....X.", ".X....X.",
     ".X....X.", "..X..X..", "...XX..."},
};

/* Letters of the second caption line, 5 x 7, drawn two cells per column
 * over cell rows 3 .. 13 (each letter 12 cells wide with its spacing). */
const char* Letter5x7(char ch, int row) {
  static const char* const S[7] = {".XXX.", "X...X", "X....", ".XXX.", "....X", "X...X", ".XXX."};
  static const char* const E[7] = {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"};
  static const char* const P[7] = {"XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."};
  static const char* const A[7] = {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"};
  static const char* const R[7] = {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"};
  static const char* const T[7] = {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."};
  static const char* const O[7] = {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."};
  // The row indexes the glyphs unchecked and must lie in 0 to 6. A letter without a case is drawn
  // as O, so a new caption text needs its glyphs added here.
  switch (ch) {
    case 'S': return S[row];
    case 'E': return E[row];
    case 'P': return P[row];
    case 'A': return A[row];
    case 'R': return R[row];
    case 'T': return T[row];
    default: return O[row];
  }
}

/* Second caption line, 112 x 20 cells: "SEPARATOR". */
struct SecondLine {
  // Nine letters at 12 cells take 108 of the 112 columns; the last cell that can be black is 8 *
  // 12 + 9 = 105.
  uint8_t cell[20][112];
  SecondLine() {
    std::memset(cell, 0, sizeof cell);
    const char* text = "SEPARATOR";
    for (int l = 0; text[l]; ++l)
      for (int cr = 3; cr <= 13; ++cr) {
        // Stretches 7 glyph rows over 11 cell rows: cell rows 3 to 13 take glyph rows 0 0 1 1 2 3
        // 3 4 5 5 6.
        const int fr = (cr - 3) * 7 / 11;
        const char* bits = Letter5x7(text[l], fr);
        for (int fc = 0; fc < 5; ++fc)
          if (bits[fc] == 'X') cell[cr][l * 12 + 2 * fc] = cell[cr][l * 12 + 2 * fc + 1] = 1;
      }
  }
};

// Built on first use. C++ makes the initialisation of a local static thread-safe, which matters
// because the parallel caption loop gets here from several threads.
const SecondLine& Second() {
  static const SecondLine s;
  return s;
}

// Rounds halves up for values that are not negative: 12.5 gives 13.
inline int Rnd(double v) { return int(v + 0.5); }

struct Px {
  int depth, nCh, alpha;  // alpha: index of the fourth byte, -1 none
  bool alphaZero;
};

/* Black at pixel x of a row. */
inline void Black(uint8_t* row, int x, const Px& f) {
  // The leftmost pixel is the highest bit and a cleared bit is black: x = 10 clears 0x20 in byte
  // 1.
  if (f.depth == 1) {
    row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
    return;
  }
  // The alpha byte keeps the value the white fill gave it.
  uint8_t* p = row + int64_t(x) * f.nCh;
  for (int c = 0; c < f.nCh; ++c)
    if (c != f.alpha) p[c] = 0;
}

/* Cell value of caption line 1 (word and number) or line 2. */
inline bool CaptionCell(int line, int caption, int cr, int cc) {
  if (cr < 2 || cr > 13) return line == 2 && cr <= 19 && cc < 112 && Second().cell[cr][cc];
  if (line == 2) return cc < 112 && Second().cell[cr][cc];
  if (cc < 56) return kWord[cr - 2][cc] == 'X';
  // Caption 10 takes two digit fields: the 1 in columns 56 to 63 and the 0, stored last in kDigit,
  // in columns 64 to 71.
  const int d1 = caption == 10 ? 1 : caption;
  if (cc < 64) return kDigit[d1 - 1][cr - 2][cc - 56] == 'X';
  if (caption == 10 && cc < 72) return kDigit[9][cr - 2][cc - 64] == 'X';
  return false;
}

}  // namespace

// Returns 1 when the sheet is drawn, 2 when the page is too small, and a negative value on bad
// arguments. The size and argument checks come before the first write, so those failures leave the
// buffer as it was.
int OVPCRPatchCodeCreator(uint32_t pattern, uint8_t* buf, int depth, int nChannels, int chanSeq, int width,
                          int height, int bytesPerLine, int xResolution, int yResolution) {
  if (buf == nullptr) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -10;
  }
  if ((depth != 1 && depth != 8) || (nChannels != 1 && nChannels != 3 && nChannels != 4) || chanSeq < 0 ||
      chanSeq > 5 || yResolution <= 49 || xResolution <= 49 || (depth == 1 && nChannels != 1)) {
    PCR_LOG(1, "Error!! Not support!!\n");
    return -4;
  }
  const double X = xResolution, Y = yResolution;
  // The smallest sheet is 3.45 inches each way, 690 pixels at 200 per inch. The bar and caption
  // arithmetic below counts on this room.
  const int minW = Rnd(3.45 * X), minH = Rnd(3.45 * Y);
  if (width < minW || height < minH) return 2;
  if (int64_t(bytesPerLine) < (int64_t(width) * depth * nChannels + 7) / 8) {
    PCR_LOG(1, "Error!! Wrong parameters!!\n");
    return -2;
  }
  Px f{depth, nChannels, -1, false};
  if (nChannels == 4) {
    // Sequence 5 has its extra byte first, the others last. For sequences 2, 4 and 5 that byte is
    // set to 0; otherwise it stays 255.
    f.alpha = chanSeq == 5 ? 0 : 3;
    f.alphaZero = chanSeq == 2 || chanSeq == 4 || chanSeq == 5;
  }
  // Whole bytes of a row; a 1-bit row may have a rest. Width 1003 gives 125 bytes, part 3 and
  // partMask 0xE0.
  const int64_t rowBytes = int64_t(width) * depth * nChannels / 8;
  const int part = depth == 1 ? width % 8 : 0;
  const uint8_t partMask = part ? uint8_t(0xFF00u >> part) : 0;

  // White page: row 0 built once, then copied.
  uint8_t* row0 = buf;
  std::memset(row0, 255, size_t(rowBytes));
  if (part) row0[rowBytes] |= partMask;
  if (f.alphaZero)
    for (int64_t x = 0; x < width; ++x) row0[x * 4 + f.alpha] = 0;
#pragma omp parallel for schedule(static)
  // Row 0 must be complete before this loop, because the threads all copy from it while writing
  // their own rows.
  for (int y = 1; y < height; ++y) {
    uint8_t* d = buf + int64_t(y) * bytesPerLine;
    std::memcpy(d, row0, size_t(rowBytes));
    // Sets the pixels of the last, partly used byte and keeps the bits beyond the width as they
    // were in the buffer.
    if (part) d[rowBytes] = uint8_t((d[rowBytes] & ~partMask) | (row0[rowBytes] & partMask));
  }

  const int caption = pcrCaptionOfPattern(pattern);
  if (caption == 0) {
    PCR_LOG(1, "Error!! Not support type of Patch Code!!\n");
    return -4;
  }
  // The margin is 0.6 inch rounded down to a multiple of 8, plus an eighth of an inch: 120 + 25 =
  // 145 at 200 per inch.
  const int x0 = ((Rnd(0.6 * X) / 8) * 8) + Rnd(X / 8);
  const int y0 = ((Rnd(0.6 * Y) / 8) * 8) + Rnd(Y / 8);
  // Bar length. With width 1700 and x0 = 145 it is 1417: an 8-bit bar covers pixels 145 to 1561, a
  // 1-bit bar 177 whole bytes from byte 18.
  const int L = width - 2 * x0 + 7;
  // At 200 per inch a wide bar is 25 rows, a narrow one 13, and bars start 38 rows apart. The gap
  // after a bar is therefore narrow when the bar is wide, which is what pcrCheckPatchCode looks
  // for.
  const int wY = Rnd(Y / 8), nY = Rnd(Y / 16), pY = Rnd(3 * Y / 16);
  const int wX = Rnd(X / 8), nX = Rnd(X / 16), pX = Rnd(3 * X / 16);
  // One inch below the first bar: row 345 at 200 per inch, clear of the fourth bar, which ends by
  // row 283.
  const int R = Rnd(X) + y0;
  const int cH = yResolution / 5;

  // Top bars and their mirror.
  for (int k = 0; k < 4; ++k) {
    // Bar 1 is bit 3: pattern 12 (binary 1100) makes bars 1 and 2 wide and bars 3 and 4 narrow.
    const bool wide = (pattern >> (3 - k)) & 1;
    const int first = y0 + k * pY, thick = wide ? wY : nY;
    uint8_t* proto = buf + int64_t(first) * bytesPerLine;
    if (depth == 1) {
      std::memset(proto + x0 / 8, 0, size_t(L / 8));
    } else {
      for (int x = x0; x < x0 + L && x < width; ++x) Black(proto, x, f);
    }
    for (int r = first; r < first + thick; ++r) {
      for (int rr : {r, height - 1 - r}) {
        // The bar's first row is the source of the copies, so it must be left out: memcpy does not
        // allow source and target to overlap.
        if (rr < 0 || rr >= height || rr == first) continue;
        uint8_t* d = buf + int64_t(rr) * bytesPerLine;
        std::memcpy(d, proto, size_t(rowBytes));
      }
    }
  }

  // Side bars: drawn in row R, copied down to the mirror of row R.
  if (R < height) {
    uint8_t* rowR = buf + int64_t(R) * bytesPerLine;
    // The 1-bit mirror is taken from the width rounded down to a multiple of 8: at width 1003,
    // column 145 goes to 1000 - 1 - 145 = 854.
    const int wFloor = (width / 8) * 8;
    for (int k = 0; k < 4; ++k) {
      const bool wide = (pattern >> (3 - k)) & 1;
      const int s = wide ? wX : nX;
      const int c0 = x0 + k * pX;
      for (int c = c0; c < c0 + s; ++c) {
        if (c < width) Black(rowR, c, f);
        if (depth == 1) {
          const int m = wFloor - 1 - c;
          if (m >= 0 && m < width) Black(rowR, m, f);
        }
      }
      if (depth == 8)
        for (int c = width - 1 - x0 - k * pX - s; c <= width - 2 - x0 - k * pX; ++c)
          if (c >= 0 && c < width) Black(rowR, c, f);
    }
    // On a short page the range is empty and the bars stay in row R alone.
    for (int y = R + 1; y <= height - 1 - R; ++y) std::memcpy(buf + int64_t(y) * bytesPerLine, rowR, size_t(rowBytes));
  }

  // Caption: two lines from row pY, columns x0 .. width - 1.
  const int64_t stepY = 409600 / yResolution, stepX = 409600 / xResolution;
  // The steps are cells per pixel in units of 1/4096, at 100 cells per inch. At 200 per inch a
  // step is 2048, so a cell is two pixels wide.
  for (int line = 1; line <= 2; ++line) {
    const int y1 = pY + (line - 1) * cH;
#pragma omp parallel for schedule(static)
    for (int y = y1; y < y1 + cH; ++y) {
      // An OpenMP loop may not be left with break, so rows past the page are skipped one by one.
      if (y >= height) continue;
      const int cr = int(((int64_t(y) - y1) * stepY + 2048) >> 12);
      // Rounding can reach a 21st row: at 200 per inch the 40th pixel row gives (39 * 2048 + 2048)
      // >> 12 = 20, past the 20-row table.
      if (cr > 19) continue;
      uint8_t* d = buf + int64_t(y) * bytesPerLine;
      for (int x = x0; x < width; ++x) {
        const int cc = int(((int64_t(x) - x0) * stepX + 2048) >> 12);
        // Cells grow with x, so the rest of the row can be dropped once the line's columns are
        // used up.
        if (cc >= (line == 1 ? 72 : 112)) break;
        if (CaptionCell(line, caption, cr, cc)) Black(d, x, f);
      }
    }
  }
  return 1;
}

// A null *pDst asks for a new buffer, which the caller then owns on success. A non-null one is
// drawn into directly and must hold (bits * width + 7) / 8 * height bytes; its size cannot be
// checked here.
long pcrPatchCodeCreator(long lType, uint8_t** pDst, long* plBytesPerLine, long lBitsPerPixel, long lChannelSeq,
                         long lWidth, long lHeight, long lXResolution, long lYResolution, long* pStatus) {
  const uint32_t pattern = pcrPatternOfCode(lType);
  PCR_LOG(1, "In: lType=%ld, lBitsPerPixel=%ld, lChannelSeq=%ld, lWidth=%ld, lHeight=%ld\n", lType, lBitsPerPixel,
          lChannelSeq, lWidth, lHeight);
  // Tested first because the later exits write *pStatus.
  if (pStatus == nullptr) return -4003;
  if (pDst == nullptr || plBytesPerLine == nullptr) {
    if (plBytesPerLine) *plBytesPerLine = 0;
    *pStatus = -1013;
    return -4003;
  }
  *plBytesPerLine = 0;
  if (lBitsPerPixel != 1 && lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
    *pStatus = -1006;
    return -4002;
  }
  // The upper limits make the int casts in the call to the core lossless.
  if (lWidth <= 0 || lHeight <= 0 || pattern == 0 || lWidth > INT32_MAX || lHeight > INT32_MAX) {
    *pStatus = -1007;
    return -4003;
  }
  if (lXResolution < 1) lXResolution = 200;
  if (lYResolution < 1) lYResolution = 200;
  if (lChannelSeq > 5 || lChannelSeq < 0) {
    *pStatus = -1006;
    return -4002;
  }
  if (lXResolution > INT32_MAX || lYResolution > INT32_MAX) {
    *pStatus = -1007;
    return -4003;
  }
  // Rows are packed to whole bytes with no further alignment: 1003 pixels at 1 bit take 126 bytes.
  const int64_t bpl = (int64_t(lBitsPerPixel) * lWidth + 7) / 8;
  if (bpl > INT32_MAX) {
    *pStatus = -1012;
    return -4001;
  }
  bool own = false;
  if (*pDst == nullptr) {
    const uint64_t size = uint64_t(bpl) * uint64_t(lHeight);  // both below 2^31: no overflow
    *pDst = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
    if (*pDst == nullptr) {
      *pStatus = -1012;
      return -4001;
    }
    own = true;
  }
  const int depth = lBitsPerPixel == 1 ? 1 : 8;
  const int channels = lBitsPerPixel == 1 ? 1 : int(lBitsPerPixel / 8);
  const int res = OVPCRPatchCodeCreator(pattern, *pDst, depth, channels, int(lChannelSeq), int(lWidth), int(lHeight),
                                        int(bpl), int(lXResolution), int(lYResolution));
  long msg = 0;
  // A page that is too small yields status -1024 but message 0, so a caller must look at the
  // status as well.
  switch (res) {
    case 1:
    case 0: *pStatus = 0; break;
    case 2: *pStatus = -1024; break;
    case -2: *pStatus = -1007, msg = -4003; break;
    case -3: *pStatus = -1015, msg = -4004; break;
    case -4: *pStatus = -1014, msg = -4002; break;
    case -9: *pStatus = -1012, msg = -4001; break;
    case -10: *pStatus = -1013, msg = -4003; break;
    default:
      if (res < 0) {
        PCR_LOG(1, "Error!! Unknown.\n");
        *pStatus = -1007, msg = -4000;
      } else {
        *pStatus = 0;
      }
      break;
  }
  // A buffer passed in by the caller is neither freed nor cleared from *pDst.
  if (own && (res < 0 || res == 2)) {
    FreeMemoryBlock(*pDst);
    *pDst = nullptr;
  }
  *plBytesPerLine = long(bpl);
  // By now the line length is set even when the core failed; the earlier exits leave it 0.
  PCR_LOG(1, "Out: Msg=%ld, Status=%ld\n", msg, *pStatus);
  return msg;
}
