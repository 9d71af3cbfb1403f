/*
 * page_exports_fuzz.cpp - the page exports of liborvane.so driven as a
 * careless or hostile application would drive them
 *
 *   Input        a script of commands, read front to back (missing bytes
 *                read as 0): describe a page, patch bytes of the parameter
 *                record, or call one export
 *   Page         a small page (a document on a backing, bytes from the
 *                input, or one level) in a buffer that holds exactly what
 *                the record describes: y + Line lines of the line distance
 *                (and at least the last line's x + Pixel pixels); the
 *                address sanitizer sees any read past it
 *   Formats      ScanMode, BitsPerPixel and BytesPerLine drawn together as
 *                a known format, or each on its own (a colour mode over
 *                8-bit pixels, a gray mode over 32-bit ones, lines shorter
 *                than their pixels or of length 0)
 *   Outputs      the caller's output buffers sized as an application must
 *                size them (gray Pixel x Line, 1-bit line length x Line,
 *                the background's page the input's line length x Line,
 *                the magnification's Pixel x Line x BitsPerPixel / 8;
 *                infrared planes Pixel x Line); blocks the library returns
 *                are released with FreeMemory
 *   Exports      the crop, analysis, gray, threshold, background, colour,
 *                filter, punch-hole, patch-code and form exports, and
 *                behind escape bytes the colour registration, the
 *                magnification and its chart, the infrared and structure
 *                dropouts, the JPEG encoders and crops, the book scan, the
 *                card detection and the banded detection
 *   Order        the script calls the exports in any order: the strip
 *                road's detection and image calls in their order, out of
 *                it, for another page or twice
 *
 * Every record field may hold any value the script patches in, except that
 * the page's size and offsets are kept small (a page of at most 512 x 512
 * pixels and 3 x 3 inches, 64 pixels and lines of offset, lines of at most
 * 8192 bytes), so that a run stays quick and the buffer always holds the
 * page described, and a script stops after a fixed amount of page work.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t U8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
};

/* What the page holds, independent of the record's description of it. */
struct Content {
  uint8_t kind = 0;              /* 0 document on a backing, 1 input bytes, 2 one level */
  uint8_t backing = 40, paper = 235, ink = 20;
  int8_t tilt = 0;               /* tenths of a degree */
  uint8_t margin = 12, seed = 1; /* margin in percent of the page; noise seed */
  std::vector<uint8_t> bytes;    /* kind 1 */
};

uint64_t PackedRow(uint64_t pixels, uint64_t bits) { return (pixels * bits + 7) / 8; }

/* The pixel the buffer holds: BitsPerPixel's, or where that is unset, the
 * scan mode's (what the exports that accept an unset size read). */
uint64_t BufferBits(const NIINIMAGE& in) {
  if (in.BitsPerPixel != 0) return in.BitsPerPixel;
  switch (in.ScanMode & 0x7F) {
    case OV_MODE_BW: return 1;
    case OV_MODE_GRAY: return 8;
    case OV_MODE_COLOR: return 24;
    case OV_MODE_COLOR32:
    case OV_MODE_COLOR32R: return 32;
    default: return 0;
  }
}

/* The line distance the library works with: the record's, or the packed
 * line when that is longer. */
uint64_t LineDistance(const NIINIMAGE& in) {
  return std::max<uint64_t>(in.BytesPerLine, PackedRow(in.Pixel, BufferBits(in)));
}

/* Bytes the described page occupies in its buffer: `lines` lines of the
 * line distance, and at least up to the last line's window; with a line
 * distance shorter than the window the lines are taken as packed. */
uint64_t Extent(const NIINIMAGE& in, uint64_t lines) {
  if (lines == 0) return 1;
  const uint64_t last = PackedRow(uint64_t(in.x) + in.Pixel, BufferBits(in));
  const uint64_t line = std::max<uint64_t>(LineDistance(in), last);
  return std::max<uint64_t>({1, lines * LineDistance(in), (lines - 1) * line + last});
}

/* Keeps the page small; every other field stays as the script left it. */
void Bound(NIDATA* ni) {
  NIINIMAGE& in = ni->InImage;
  in.Pixel %= 513;
  in.Line %= 513;
  in.x %= 65;
  in.y %= 65;
  in.BytesPerLine %= 8193;
}

/* Gray level of the document at (u, v) of a w x h window. */
uint8_t DocumentLevel(const Content& c, uint32_t u, uint32_t v, uint32_t w, uint32_t h) {
  const double a = c.tilt * (M_PI / 1800.0);
  const double cx = w / 2.0, cy = h / 2.0;
  const double du = u - cx, dv = v - cy;
  const double pu = std::cos(a) * du + std::sin(a) * dv + cx;
  const double pv = -std::sin(a) * du + std::cos(a) * dv + cy;
  const double mx = w * (c.margin % 40) / 100.0, my = h * (c.margin % 40) / 100.0;
  uint8_t level = c.backing;
  if (pu >= mx && pu < w - mx && pv >= my && pv < h - my) {
    const int row = static_cast<int>(pv - my), col = static_cast<int>(pu - mx);
    const bool text = row > 2 && (row % 8) < 3 && col > 2 && ((col / 5 + row / 8) % 4) != 0;
    level = text ? c.ink : c.paper;
  }
  const uint32_t noise = (u * 2654435761u) ^ (v * 40503u) ^ (c.seed * 977u);
  return static_cast<uint8_t>(std::clamp<int>(level + static_cast<int>(noise % 7) - 3, 0, 255));
}

/* Fills `lines` lines of the window starting at window line `first`. */
void Fill(std::vector<uint8_t>* buffer, const NIINIMAGE& in, const Content& c, uint32_t first, uint32_t lines) {
  std::vector<uint8_t>& b = *buffer;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
  if (c.kind == 1 && !c.bytes.empty()) {
    for (size_t i = 0; i < b.size(); ++i) b[i] = c.bytes[i % c.bytes.size()];
    return;
  }
  const uint64_t bits = BufferBits(in);
  const uint64_t line = std::max<uint64_t>(LineDistance(in), PackedRow(uint64_t(in.x) + in.Pixel, bits));
  const uint32_t top = first == 0 ? in.y : 0;
  for (uint32_t v = 0; v < lines; ++v) {
    const uint64_t rowStart = (top + uint64_t(v)) * line;
    for (uint32_t u = 0; u < in.Pixel; ++u) {
      const uint8_t g = c.kind == 2 ? c.paper : DocumentLevel(c, u, first + v, in.Pixel, in.Line + 32);
      const uint64_t px = uint64_t(in.x) + u;
      if (bits == 1) {
        const uint64_t at = rowStart + px / 8;
        if (at < b.size() && g < 128) b[at] |= static_cast<uint8_t>(0x80 >> (px % 8));
        if (at < b.size() && g >= 128) b[at] &= static_cast<uint8_t>(~(0x80 >> (px % 8)));
        continue;
      }
      const uint64_t bytes = std::max<uint64_t>(1, bits / 8);
      for (uint64_t k = 0; k < bytes; ++k) {
        const uint64_t at = rowStart + px * bytes + k;
        if (at < b.size()) b[at] = static_cast<uint8_t>(g + (k == 2 ? 6 : 0) - (k == 0 ? 4 : 0));
      }
    }
  }
}

/* Out of the way of the library: a settings folder of its own, one thread. */
std::string g_folder;

void ReleaseBoxes(PHRBoxBuffer* b);

/* The state of one run of the script. */
struct Session {
  NIDATA ni{};
  Content content;
  std::vector<uint8_t> page;      /* the current page, as described when it was made */
  NIINIMAGE pageIn{};             /* the description it was made for */
  long requested = 0;             /* the last detection call's further lines */
  PHRBoxBuffer boxes{};           /* the last punch-hole detection's boxes */
  ~Session() { ReleaseBoxes(&boxes); }

  /* The page for the record as it is now: remade when the description changed. */
  char* Page() {
    Bound(&ni);
    if (page.empty() || memcmp(&pageIn, &ni.InImage, sizeof pageIn) != 0) {
      page.assign(Extent(ni.InImage, uint64_t(ni.InImage.y) + ni.InImage.Line), 0);
      Fill(&page, ni.InImage, content, 0, ni.InImage.Line);
      pageIn = ni.InImage;
    }
    return reinterpret_cast<char*>(page.data());
  }
};

void DescribeRest(Session* s, Reader& r);

void Describe(Session* s, Reader& r) {
  static const struct {
    uint8_t mode, bits, samples;
  } kFormats[] = {{2, 8, 1}, {4, 24, 3}, {8, 32, 4}, {16, 32, 4}, {1, 1, 1}};
  NIINIMAGE& in = s->ni.InImage;
  const uint8_t f = r.U8();
  if (f < 0xF0) {
    const auto& k = kFormats[f % 5];
    in.ScanMode = k.mode;
    in.BitsPerPixel = k.bits;
    in.SamplesPerPixel = k.samples;
  } else {
    in.ScanMode = r.U8();
    in.BitsPerPixel = r.U8();
    in.SamplesPerPixel = r.U8();
  }
  in.Pixel = r.U16();
  in.Line = r.U16();
  in.x = r.U8();
  in.y = r.U8();
  Bound(&s->ni);
  const uint8_t pad = r.U8();
  in.BytesPerLine = static_cast<uint32_t>(pad < 0xF0 ? PackedRow(uint64_t(in.x) + in.Pixel, in.BitsPerPixel) + pad % 16
                                                     : r.U16());
  DescribeRest(s, r);
}

/* A page whose ScanMode, BitsPerPixel and BytesPerLine are drawn each on
 * its own: a mode (with or without the JPEG bit) and a pixel size of the
 * known ones or any byte, and lines of length 0, padded, shorter than
 * their pixels, or any length. */
void DescribeApart(Session* s, Reader& r) {
  static const uint8_t kModes[] = {1, 2, 4, 8, 16};
  static const uint8_t kBits[] = {1, 8, 24, 32, 16, 0};
  NIINIMAGE& in = s->ni.InImage;
  const uint8_t m = r.U8();
  in.ScanMode = (m & 0x70) == 0x70 ? r.U8() : static_cast<uint8_t>(kModes[(m & 0x0F) % 5] | (m & 0x80));
  const uint8_t b = r.U8();
  in.BitsPerPixel = b >= 0xF0 ? r.U8() : kBits[b % 6];
  in.SamplesPerPixel = static_cast<uint8_t>(r.U8() % 5);
  in.Pixel = r.U16();
  in.Line = r.U16();
  in.x = r.U8();
  in.y = r.U8();
  Bound(&s->ni);
  const uint64_t packed = PackedRow(uint64_t(in.x) + in.Pixel, in.BitsPerPixel);
  const uint8_t l = r.U8();
  switch (l % 4) {
    case 0: in.BytesPerLine = 0; break;
    case 1: in.BytesPerLine = static_cast<uint32_t>(packed + r.U8() % 16); break;
    case 2: in.BytesPerLine = static_cast<uint32_t>(packed - std::min<uint64_t>(packed, 1 + r.U8() % 64)); break;
    default: in.BytesPerLine = r.U16(); break;
  }
  DescribeRest(s, r);
}

void DescribeRest(Session* s, Reader& r) {
  NIINIMAGE& in = s->ni.InImage;
  in.XRes = r.U16();
  in.YRes = r.U16();
  in.ScanType = r.U8();
  in.CurPages = r.U16();
  in.BackgroundColor = r.U8();
  Content& c = s->content;
  c.kind = r.U8() % 3;
  c.backing = r.U8();
  c.paper = r.U8();
  c.ink = r.U8();
  c.tilt = static_cast<int8_t>(r.U8());
  c.margin = r.U8();
  c.seed = r.U8();
  c.bytes.clear();
  if (c.kind == 1) {
    const uint8_t n = r.U8();
    for (int i = 0; i < n; ++i) c.bytes.push_back(r.U8());
  }
  s->page.clear();
}

void Patch(Session* s, Reader& r) {
  const uint16_t offset = static_cast<uint16_t>(r.U16() % sizeof(NIDATA));
  const uint8_t length = r.U8() % 16;
  uint8_t* raw = reinterpret_cast<uint8_t*>(&s->ni);
  for (uint8_t i = 0; i < length; ++i) {
    const uint8_t v = r.U8();
    if (offset + i < static_cast<int>(sizeof(NIDATA))) raw[offset + i] = v;
  }
  Bound(&s->ni);
}

/* A caller's output buffer of `size` bytes, for the exports that write into
 * it; malloc'd, so the G4 coder may release it with FreeMemory. */
struct CallerBuffer {
  char* p = nullptr;
  explicit CallerBuffer(uint64_t size) { p = static_cast<char*>(malloc(std::max<uint64_t>(size, 1))); }
  ~CallerBuffer() { FreeMemory(p); }
};

uint64_t GraySize(const NIINIMAGE& in) { return uint64_t(in.Pixel) * in.Line; }
uint64_t BWSize(const NIDATA& ni) {
  const uint64_t bpl = std::max<uint64_t>(ni.OutImage.BW.BytesPerLine, (uint64_t(ni.InImage.Pixel) + 7) / 8);
  return bpl * ni.InImage.Line;
}

void Release(char* p) {
  if (p) FreeMemory(p);
}

/* Box arrays a detection left and no repair took. */
void ReleaseBoxes(PHRBoxBuffer* b) {
  Release(reinterpret_cast<char*>(b->pSquare));
  Release(reinterpret_cast<char*>(b->pCircle));
  Release(reinterpret_cast<char*>(b->pEllipse));
  Release(reinterpret_cast<char*>(b->pDouble));
  memset(b, 0, sizeof *b);
}

/* The strip road's image call with `lines` further lines after the strip. */
void ImageCall(Session* s, long lines, uint8_t flags) {
  char* src = s->Page();
  lines = std::clamp<long>(lines, 0, 512);
  std::vector<uint8_t> more;
  if (lines > 0) {
    NIINIMAGE in = s->ni.InImage;
    more.assign(Extent(in, lines), 0);
    in.y = 0;
    Fill(&more, in, s->content, in.Line, static_cast<uint32_t>(lines));
  }
  char* out = nullptr;
  long status = 0;
  GetDeskewCropContImage(src, &out, &s->ni, lines > 0 ? reinterpret_cast<char*>(more.data()) : nullptr,
                         (flags & 2) ? nullptr : &status, lines);
  Release(out);
}

void Call(Session* s, uint8_t op, Reader& r) {
  NIDATA& ni = s->ni;
  const uint8_t flags = r.U8();
  long status = 0;
  long* pStatus = (flags & 2) ? nullptr : &status;
  char* out = nullptr;
  switch (op) {
    case 0: { /* detection call of the strip road */
      DOCINFO doc;
      long more = 0;
      DeskewCropCont(s->Page(), &out, &ni, (flags & 1) ? nullptr : &doc, pStatus, &more);
      s->requested = more;
      break;
    }
    case 1: /* image call with what the detection asked for */
      ImageCall(s, s->requested, flags);
      break;
    case 2: /* image call with a count of the script's choosing */
      ImageCall(s, r.U16() % 513, flags);
      break;
    case 3: { /* the reset request between batches */
      long more = 0;
      DeskewCropCont(nullptr, nullptr, &ni, nullptr, pStatus, &more);
      break;
    }
    case 4: {
      DOCINFO doc;
      DeskewCrop(s->Page(), &out, &ni, (flags & 1) ? nullptr : &doc, pStatus);
      Release(out);
      for (int i = 0; i < 4; ++i) {
        char* more = nullptr;
        if (GetMultipleImage(nullptr, &more, &ni, nullptr, pStatus) != 0) break;
        Release(more);
      }
      break;
    }
    case 5: {
      long capacity = 1 + (flags >> 4) % 4;
      std::vector<MCDDetectResult> table(static_cast<size_t>(capacity));
      memset(table.data(), 0, table.size() * sizeof table[0]);
      table[0].index = (flags & 1);
      MCDDetectResult* p = table.data();
      DeskewCropOnlyDetectAngle(s->Page(), &p, &ni, &capacity, pStatus);
      break;
    }
    case 6: { /* front, rear or both sides of a card */
      char* front = s->Page();
      std::vector<uint8_t> rear(s->page);
      char* out2 = nullptr;
      const bool hasFront = (flags & 0x10) == 0, hasRear = (flags & 0x20) != 0 || !hasFront;
      TaiwanIDCard(hasFront ? front : nullptr, hasRear ? reinterpret_cast<char*>(rear.data()) : nullptr,
                   (hasFront || (flags & 0x40)) ? &out : nullptr, hasRear ? &out2 : nullptr, &ni, nullptr, pStatus);
      Release(out);
      Release(out2);
      break;
    }
    case 7:
      DocumentType(s->Page(), nullptr, &ni, nullptr, pStatus);
      break;
    case 8:
      BlankPageDetection(s->Page(), nullptr, &ni, nullptr, pStatus);
      break;
    case 9: { /* the infrared plane: one byte per pixel of the page */
      char* src = s->Page();
      std::vector<uint8_t> ir(std::max<uint64_t>(GraySize(ni.InImage), 1), 128);
      BlankPageDetectionIR(src, reinterpret_cast<char*>(ir.data()), nullptr, &ni, 0, 0, pStatus);
      break;
    }
    case 10:
      AutoOrientation(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 11:
      EdgeCleanup(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 12: {
      DOCINFO doc;
      SwitchBackground(s->Page(), &out, &ni, (flags & 1) ? nullptr : &doc, pStatus);
      Release(out);
      break;
    }
    case 13: {
      char* src = s->Page();
      CallerBuffer b(GraySize(ni.InImage));
      long mode = (flags & 1) ? 51 : 0;
      GrayQuality(src, &b.p, &ni, (flags & 4) ? &mode : nullptr, pStatus);
      break;
    }
    case 14: {
      char* src = s->Page();
      CallerBuffer b(GraySize(ni.InImage));
      AutoContrast(src, &b.p, &ni, nullptr, pStatus);
      break;
    }
    case 15: {
      char* src = s->Page();
      CallerBuffer b(BWSize(ni));
      lThreshold(src, &b.p, &ni, nullptr, pStatus);
      break;
    }
    case 16: {
      char* src = s->Page();
      if (flags & 1) {
        BackgroundProcess(src, &out, &ni, nullptr, pStatus);
        Release(out);
      } else {
        /* The background module writes the page in the input's format and line length. */
        CallerBuffer b(LineDistance(ni.InImage) * ni.InImage.Line);
        BackgroundProcess(src, &b.p, &ni, nullptr, pStatus);
      }
      break;
    }
    case 17:
    case 18:
    case 19: {
      char* src = s->Page();
      const uint8_t mode = ni.OutImage.OutMode & 0x7F;
      CallerBuffer b(mode == 1 ? BWSize(ni) : mode == 2 ? GraySize(ni.InImage)
                                                        : std::max(BWSize(ni), GraySize(ni.InImage)));
      if (op == 17) {
        AdvColorDrop(src, &b.p, &ni, nullptr, pStatus);
      } else if (op == 18) {
        unsigned char colours[15];
        for (auto& v : colours) v = r.U8();
        AdvColorDrop2(src, &b.p, &ni, colours, pStatus);
      } else {
        AdvColorKeep(src, &b.p, &ni, nullptr, pStatus);
      }
      break;
    }
    case 20: {
      char* src = s->Page();
      const uint64_t copy = uint64_t(ni.InImage.Line) * ni.InImage.BytesPerLine;
      CallerBuffer b(std::max({copy, BWSize(ni), GraySize(ni.InImage)}));
      AutoColorDetection(src, (flags & 1) ? nullptr : &b.p, &ni, nullptr, pStatus);
      break;
    }
    case 21:
      MultiStream(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      for (int i = 0; i < 4; ++i) {
        char* more = nullptr;
        if (GetMultipleImage(nullptr, &more, &ni, nullptr, pStatus) != 0) break;
        Release(more);
      }
      break;
    case 22:
      DoFilter(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 23:
      DoDespeckle(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 24:
      AutoResolution(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 25: { /* two sides of one size */
      char* front = s->Page();
      std::vector<uint8_t> rear(s->page);
      Merge2Side(front, &out, &ni, reinterpret_cast<char*>(rear.data()), pStatus);
      Release(out);
      break;
    }
    case 26:
      PunchHoleRemoval(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 27: /* the boxes the repair takes; a second detection first releases the first one's */
      ReleaseBoxes(&s->boxes);
      PunchHoleDetection(s->Page(), &out, &ni, nullptr, pStatus, &s->boxes);
      Release(out);
      break;
    case 28: /* takes the boxes, releases them and nulls their pointers; a refusal leaves them */
      PunchHoleRepair(s->Page(), &out, &ni, nullptr, pStatus, &s->boxes);
      Release(out);
      break;
    case 29: {
      long type = (flags & 1) ? -1025 - static_cast<long>((flags >> 4) % 11) : 0;
      PatchCode((flags & 4) ? nullptr : s->Page(), &out, &ni, (flags & 1) ? &type : nullptr, pStatus);
      Release(out);
      break;
    }
    case 30:
      FormLinesRemoval(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 31: {
      long get = 0;
      const uint8_t holes = r.U8(), length = r.U8();
      ContFormPaper(s->Page(), &out, &ni, (flags & 1) ? nullptr : &get, pStatus, (flags >> 4) & 1,
                    length / 16.0f, holes % 8, (flags >> 5) / 8.0f, (flags >> 6) / 4.0f);
      Release(out);
      break;
    }
    case 32: { /* the lamp-off scan of the same area */
      char* src = s->Page();
      std::vector<uint8_t> dark(s->page.size());
      for (size_t i = 0; i < dark.size(); ++i) dark[i] = static_cast<uint8_t>(s->page[i] / 8);
      DOCINFO doc;
      DeskewCrop_FB_NoUpperCover(src, reinterpret_cast<char*>(dark.data()), &out, &ni, (flags & 1) ? nullptr : &doc,
                                 0, pStatus);
      Release(out);
      for (int i = 0; i < 4; ++i) {
        char* more = nullptr;
        if (GetMultipleImage(nullptr, &more, &ni, nullptr, pStatus) != 0) break;
        Release(more);
      }
      break;
    }
    default:
      break;
  }
}

/* The exports reached through the escape bytes 0xE1 and up (0xE0 is the
 * page whose format fields are drawn apart). The sizes of the second
 * planes and of the caller's output follow the header. */
void CallMore(Session* s, uint8_t op, Reader& r) {
  NIDATA& ni = s->ni;
  const uint8_t flags = r.U8();
  long status = 0;
  long* pStatus = (flags & 2) ? nullptr : &status;
  char* out = nullptr;
  const NIINIMAGE& in = ni.InImage;
  switch (op) {
    case 0:
      ColorRegistration(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 1: { /* the caller's block: Pixel x Line x BitsPerPixel / 8 */
      char* src = s->Page();
      CallerBuffer b(GraySize(in) * (in.BitsPerPixel / 8));
      IMMagnificationParams params{static_cast<uint16_t>(1 + (flags >> 4) % 3), 0,
                                   static_cast<uint16_t>(in.XRes), static_cast<uint16_t>((flags >> 6) & 1)};
      ImageMagnification(src, &b.p, &ni, &params, nullptr, &status);
      break;
    }
    case 2: {
      char* src = s->Page();
      CallerBuffer b(1);
      IMProofreadParams params;
      memset(&params, 0, sizeof params);
      params.ChartType = static_cast<uint8_t>(1 + (flags >> 4) % 2);
      params.ImageChannel = static_cast<uint16_t>(1 + (flags >> 5) % 3);
      params.Resolution = in.XRes;
      ImageMagnificationProofread(src, &b.p, &ni, &params, nullptr, &status);
      break;
    }
    case 3:
    case 4: {
      char* src = s->Page();
      const uint8_t mode = ni.OutImage.OutMode & 0x7F;
      CallerBuffer b(mode == 1 ? BWSize(ni) : mode == 2 ? GraySize(in) : std::max(BWSize(ni), GraySize(in)));
      if (op == 3) { /* the infrared plane: one byte a pixel, packed */
        std::vector<uint8_t> ir(std::max<uint64_t>(GraySize(in), 1), static_cast<uint8_t>(r.U8()));
        unsigned char colours[15];
        for (auto& v : colours) v = r.U8();
        AdvColorDrop2_IR(src, reinterpret_cast<const char*>(ir.data()), &b.p, &ni, colours, nullptr, pStatus);
      } else {
        DropColorEntry entries[4];
        memset(entries, 0, sizeof entries);
        for (auto& e : entries) {
          e.Drop_R = r.U8();
          e.Drop_G = r.U8();
          e.Drop_B = r.U8();
          e.Tolerance = r.U8();
          e.BackgroundLevel = r.U8();
        }
        CustomColorStructure colours{entries, static_cast<uint8_t>((flags >> 4) % 5)};
        AdvColorDrop3(src, &b.p, &ni, &colours, pStatus);
      }
      break;
    }
    case 5:
    case 6: {
      unsigned long size = 0;
      if (op == 5) {
        JpegEncoder(s->Page(), &out, &ni, (flags & 1) ? nullptr : &size, pStatus);
      } else {
        EXIFImageInfo info;
        memset(&info, 0, sizeof info);
        snprintf(info.Software, sizeof info.Software, "page exports fuzz");
        JpegEncoderEXIF(s->Page(), &out, &ni, &info, &size, pStatus);
      }
      Release(out);
      break;
    }
    case 7:
    case 8: { /* raw pages, or the page's bytes taken as a stream */
      char* src = s->Page();
      unsigned long size = 0;
      long strip = 0;
      const unsigned long length = (in.ScanMode & 0x80) ? s->page.size() : 0;
      if (op == 7)
        JpegCrop(src, &out, &ni, &size, pStatus, length, &strip);
      else
        JpegCropCont(src, &out, &ni, &size, pStatus, length, nullptr, 0, 0, &strip);
      Release(out);
      JpegCrop(nullptr, nullptr, &ni, nullptr, &status, 0, nullptr);
      break;
    }
    case 9:
      BookScanCorrection(s->Page(), &out, &ni, nullptr, pStatus);
      Release(out);
      break;
    case 10:
      DetectChinaIDCard(s->Page(), nullptr, &ni, nullptr, pStatus);
      break;
    case 11: {
      long capacity = 1 + (flags >> 4) % 4;
      std::vector<MCDDetectResult> table(static_cast<size_t>(capacity));
      memset(table.data(), 0, table.size() * sizeof table[0]);
      MCDDetectResult* p = table.data();
      MULTIBANDIMAGE band;
      memset(&band, 0, sizeof band);
      band.pBand = reinterpret_cast<unsigned char*>(s->Page());
      band.Lines = in.y + in.Line;
      DeskewCropOnlyDetectAngle_MB(1, &band, &p, &ni, &capacity, pStatus);
      break;
    }
    default:
      break;
  }
}

constexpr uint8_t kExports = 33;
constexpr uint8_t kMoreExports = 12;
constexpr uint8_t kEscape = 0xE0;
constexpr uint8_t kDocumentType = 7;

/* Several modules work at a resolution of their own (the punch-hole search
 * at 200 dpi, taking XRes for both directions), so a page of a few pixels
 * described at a few dots per inch makes them work on a page of many
 * inches. Pages are kept within 3 inches each way at either resolution (a
 * resolution of 0 stays, as the record's own fault), except for the
 * document type, whose resolution steps are the point at 1 dpi. */
void LimitInches(NIINIMAGE* in) {
  const uint32_t side = std::max(in->Pixel, in->Line);
  if (in->XRes != 0 && side > 3u * in->XRes) in->XRes = static_cast<uint16_t>((side + 2) / 3);
  if (in->YRes != 0 && side > 3u * in->YRes) in->YRes = static_cast<uint16_t>((side + 2) / 3);
}

/* What a call costs, in pixels: the page's, or the page's at 300 dpi when
 * that is more. A script stops once its calls have cost kWorkBudget, which
 * keeps a run well inside the fuzz stage's time-out per input. */
uint64_t Work(const NIINIMAGE& in) {
  const uint64_t res = std::min(in.XRes, in.YRes);
  const uint64_t at300 = res ? uint64_t(in.Pixel) * 300 / res * (uint64_t(in.Line) * 300 / res) : 0;
  return std::max<uint64_t>(uint64_t(in.Pixel) * in.Line, at300) + 1000;
}
constexpr uint64_t kWorkBudget = 1000000;
/* The punch-hole search costs about a third of a second whatever the page. */
constexpr uint64_t kPunchHoleWork = 150000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("OMP_NUM_THREADS", "1", 1);
  char folder[] = "/tmp/ov-page-exports-fuzz-XXXXXX";
  if (mkdtemp(folder)) {
    g_folder = folder;
    atexit([] { rmdir(g_folder.c_str()); });
  }
  SetOrvaneINIPath(g_folder.c_str());
  InitializeLib("page_exports_fuzz");
  return 0;
}

/* Commands: 0 describe a page, 1 patch the record, 2 + k call export k
 * (each taken modulo 35); 0xE0 describe a page by fields drawn apart,
 * 0xE1 + k call export k of CallMore. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  Session s;
  memset(&s.ni, 0, sizeof s.ni);
  long status = 0, more = 0;
  NIDATA reset;
  memset(&reset, 0, sizeof reset);
  DeskewCropCont(nullptr, nullptr, &reset, nullptr, &status, &more);
  uint64_t work = 0;
  for (int steps = 0; steps < 24 && !r.Empty() && work < kWorkBudget; ++steps) {
    const uint8_t byte = r.U8();
    if (byte == kEscape) {
      DescribeApart(&s, r);
      continue;
    }
    if (byte > kEscape && byte <= kEscape + kMoreExports) {
      LimitInches(&s.ni.InImage);
      work += Work(s.ni.InImage);
      CallMore(&s, static_cast<uint8_t>(byte - kEscape - 1), r);
      continue;
    }
    const uint8_t op = byte % (2 + kExports);
    if (op == 0) {
      Describe(&s, r);
    } else if (op == 1) {
      Patch(&s, r);
    } else {
      if (op - 2 != kDocumentType) LimitInches(&s.ni.InImage);
      work += Work(s.ni.InImage) + (op - 2 >= 26 && op - 2 <= 28 ? kPunchHoleWork : 0);
      Call(&s, static_cast<uint8_t>(op - 2), r);
    }
  }
  return 0;
}
