/*
 * record_extent_test.cpp - every page export against records whose mode and
 * bits per pixel disagree
 *
 *   Pairs        a colour mode with 1-, 8- and 16-bit pixels, the gray mode
 *                with 24- and 32-bit pixels, over two layouts (packed rows
 *                from the origin; a window at (1, 2) in padded rows)
 *   Buffers      the caller's page holds exactly what the record describes
 *                (rows of the larger of BytesPerLine and the pixel bytes,
 *                y + Line of them, at least up to the window's end), in
 *                a block of its own, so the address sanitizer sees any read
 *                past it; the second planes (infrared, lamp-off, rear side)
 *                are sized as the header says
 *   Answers      whatever an export answers, it stays inside the page, in
 *                the lines the record gives and in lines that hold a read
 *                of four bytes a pixel; an export that reads larger pixels
 *                than BitsPerPixel states refuses a record whose lines are
 *                too short for them and reads the same pixels in lines that
 *                hold them; records read inside the page get their
 *                export's own answer
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "orvane.h"

namespace {

uint64_t Packed(uint64_t pixels, uint64_t bits) { return (pixels * bits + 7) / 8; }

/* Bytes of the caller's buffer the record describes. */
uint64_t Described(const NIINIMAGE& in) {
  const uint64_t last = Packed(uint64_t(in.x) + in.Pixel, in.BitsPerPixel);
  const uint64_t line = std::max<uint64_t>(in.BytesPerLine, Packed(in.Pixel, in.BitsPerPixel));
  const uint64_t rows = uint64_t(in.y) + in.Line;
  return rows == 0 ? 1 : std::max<uint64_t>({1, rows * line, (rows - 1) * line + last});
}

/* A block of exactly n bytes (malloc'd, so FreeMemory may release it). */
struct Block {
  char* p = nullptr;
  uint64_t n = 0;
  explicit Block(uint64_t size) : n(size) { p = static_cast<char*>(malloc(std::max<uint64_t>(size, 1))); }
  ~Block() { free(p); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

/* A light page with rows of dark words and some sensor noise, whatever the
 * pixel size: byte i of the buffer is the level of the pixel it falls in. */
void FillPage(char* p, uint64_t n, const NIINIMAGE& in, uint32_t seed) {
  const uint64_t bpp = std::max<uint64_t>(1, in.BitsPerPixel / 8);
  const uint64_t line = std::max<uint64_t>({uint64_t(in.BytesPerLine), Packed(in.Pixel, in.BitsPerPixel), 1});
  uint32_t r = seed * 2654435761u + 1;
  for (uint64_t i = 0; i < n; ++i) {
    r = r * 1103515245u + 12345u;
    const uint64_t row = i / line, col = (i % line) / bpp;
    const uint64_t rows = uint64_t(in.y) + in.Line, cols = uint64_t(in.x) + in.Pixel;
    const bool backing = row * 8 < rows || row * 8 >= rows * 7 || col * 8 < cols || col * 8 >= cols * 7;
    const bool ink = (row % 6) < 2 && (col % 7) < 5 && col > 2;
    int level = (backing ? 30 : ink ? 40 : 225) + int((r >> 16) % 9) - 4;
    if (in.BitsPerPixel == 1) level = ink ? 0x3C : 0x00;
    p[i] = static_cast<char>(std::clamp(level, 0, 255));
  }
}

struct Pair {
  uint8_t mode, bits;
};
const Pair kPairs[] = {{4, 1},  {4, 8},  {4, 16}, {8, 1},  {8, 8},  {8, 16}, {16, 1},
                       {16, 8}, {16, 16}, {2, 24}, {2, 32}, {8, 24}, {16, 24}, {4, 32}};

struct Layout {
  uint16_t x, y;
  uint32_t pixel, line, pad; /* pad: BytesPerLine beyond the packed row; ~0u BytesPerLine 0 */
  uint8_t scanType = 1;
  uint16_t res = 300;
};
const Layout kLayouts[] = {{0, 0, 40, 30, ~0u, 0, 300}, {1, 2, 27, 22, 3, 1, 300}, {0, 0, 240, 180, 4, 1, 100}};

NIDATA Record(const Pair& p, const Layout& l) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  NIINIMAGE& in = ni.InImage;
  in.ScanType = l.scanType;
  in.ScanMode = p.mode;
  in.BitsPerPixel = p.bits;
  in.SamplesPerPixel = static_cast<uint8_t>(p.bits >= 24 ? 3 : 1);
  in.x = l.x;
  in.y = l.y;
  in.Pixel = l.pixel;
  in.Line = l.line;
  in.XRes = in.YRes = l.res;
  in.CurPages = 1;
  in.BackgroundColor = 30;
  in.BytesPerLine = l.pad == ~0u ? 0 : static_cast<uint32_t>(Packed(uint64_t(l.x) + l.pixel, p.bits) + l.pad);
  ni.OutImage.OutMode = 2;
  ni.OutImage.Gray.AdvDrop = 0x41;
  ni.OutImage.Gray.ColorFilter = 1;
  ni.OutImage.BW.AdvDrop = 0x41;
  ni.OutImage.BW.ColorFilter = 1;
  ni.OutImage.Rotate = 2;
  ni.OutImage.AutoCrop = 1;
  ni.OutImage.FilterType = 1;
  ni.OutImage.FilterLevel = 3;
  ni.OutImage.DespeckleWindow = 3;
  ni.OutImage.DespeckleCount = 2;
  ni.OutImage.LineTypeBeRemoved = 1;
  ni.OutImage.LinePixelLengthIn300dpi = -1;
  ni.OutImage.BlankPageTH = 50;
  ni.OutImage.AOMode = 1;
  /* JPEG output at 2 x 2 sampling where an export codes its result */
  ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = 2;
  ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 0x15;
  return ni;
}

struct Answer {
  long msg = 0, status = 0;
};

/* The caller's page and what else the call needs. */
struct Call {
  NIDATA ni;
  Block page, page2, plane, out;
  Call(const NIDATA& record, uint32_t seed)
      : ni(record),
        page(Described(record.InImage)),
        page2(Described(record.InImage)),
        plane(uint64_t(record.InImage.Pixel) * record.InImage.Line),
        out(uint64_t(record.InImage.Pixel) * record.InImage.Line * 4 + 4096) {
    FillPage(page.p, page.n, ni.InImage, seed);
    FillPage(page2.p, page2.n, ni.InImage, seed + 1);
    for (uint64_t i = 0; i < plane.n; ++i) plane.p[i] = static_cast<char>(200 - (i % 13));
  }
  /* The caller's output block after a call: a G4 coder releases it and
   * hands back a block of its own. */
  void Returned(char* p) {
    if (p == out.p) return;
    FreeMemory(p);
    out.p = static_cast<char*>(malloc(out.n));
  }
};

void Release(char* p) {
  if (p) FreeMemory(p);
}

void DrainPending(NIDATA* ni) {
  for (int i = 0; i < 8; ++i) {
    char* more = nullptr;
    long st = 0;
    if (GetMultipleImage(nullptr, &more, ni, nullptr, &st) != 0) break;
    Release(more);
  }
}

using Runner = std::function<Answer(Call&)>;

struct Export {
  const char* name;
  Runner run;
};

#define ALLOCATING(NAME, ...)                        \
  {#NAME, [](Call& c) {                              \
     Answer a;                                       \
     char* out = nullptr;                            \
     a.msg = NAME(c.page.p, &out, &c.ni, __VA_ARGS__); \
     Release(out);                                   \
     return a;                                       \
   }}
#define INTO_CALLER(NAME, ...)                          \
  {#NAME, [](Call& c) {                                 \
     Answer a;                                          \
     char* out = c.out.p;                               \
     a.msg = NAME(c.page.p, &out, &c.ni, __VA_ARGS__);  \
     c.Returned(out);                                   \
     return a;                                          \
   }}

/* A JPEG stream of the page taken as gray, then decoded by the record. */
Answer Decode(Call& c, bool exif) {
  NIDATA gray = c.ni;
  gray.InImage.ScanMode = 2;
  gray.InImage.BitsPerPixel = 8;
  gray.InImage.x = gray.InImage.y = 0;
  gray.InImage.BytesPerLine = gray.InImage.Pixel;
  gray.OutImage.Gray.Compression = 2;
  gray.OutImage.Gray.JPEGQuality = 5;
  std::vector<char> levels(uint64_t(gray.InImage.Pixel) * gray.InImage.Line);
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = c.page.p[i % c.page.n];
  char* jfif = nullptr;
  unsigned long size = 0;
  long st = 0;
  Answer a;
  if (JpegEncoder(levels.data(), &jfif, &gray, &size, &st) != 0) {
    a.msg = 1;
    return a;
  }
  char* out = nullptr;
  unsigned long jpegSize = size;
  c.ni.InImage.ScanMode |= 0x80;
  if (exif) {
    EXIFImageInfo info;
    memset(&info, 0, sizeof info);
    a.msg = JpegDecoderEXIF(jfif, &out, &c.ni, &info, &jpegSize, &a.status);
  } else {
    a.msg = JpegDecoder(jfif, &out, &c.ni, &jpegSize, &a.status);
  }
  Release(out);
  Release(jfif);
  return a;
}

const unsigned char kColours[15] = {200, 30, 30, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::vector<Export> Exports() {
  std::vector<Export> e = {
      {"DeskewCropCont",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         long more = 0;
         a.msg = DeskewCropCont(c.page.p, &out, &c.ni, &doc, &a.status, &more);
         Release(out);
         long st = 0;
         DeskewCropCont(nullptr, nullptr, &c.ni, nullptr, &st, &more);
         return a;
       }},
      {"GetDeskewCropContImage",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         long more = 0, st = 0;
         DeskewCropCont(c.page.p, &out, &c.ni, &doc, &st, &more);
         Release(out);
         out = nullptr;
         a.msg = GetDeskewCropContImage(c.page.p, &out, &c.ni, nullptr, &a.status, 0);
         Release(out);
         DeskewCropCont(nullptr, nullptr, &c.ni, nullptr, &st, &more);
         return a;
       }},
      {"Merge2Side",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         a.msg = Merge2Side(c.page.p, &out, &c.ni, c.page2.p, &a.status);
         Release(out);
         return a;
       }},
      {"EdgeCleanup",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         a.msg = EdgeCleanup(c.page.p, &out, &c.ni, nullptr, &a.status);
         Release(out);
         return a;
       }},
      {"SwitchBackground",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         a.msg = SwitchBackground(c.page.p, &out, &c.ni, &doc, &a.status);
         Release(out);
         return a;
       }},
      {"DeskewCrop",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         a.msg = DeskewCrop(c.page.p, &out, &c.ni, &doc, &a.status);
         Release(out);
         DrainPending(&c.ni);
         return a;
       }},
      {"DeskewCrop_FB_NoUpperCover",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         a.msg = DeskewCrop_FB_NoUpperCover(c.page.p, c.plane.p, &out, &c.ni, &doc, 0, &a.status);
         Release(out);
         DrainPending(&c.ni);
         return a;
       }},
      {"TaiwanIDCard",
       [](Call& c) {
         Answer a;
         char *out = nullptr, *out2 = nullptr;
         a.msg = TaiwanIDCard(c.page.p, c.page2.p, &out, &out2, &c.ni, nullptr, &a.status);
         Release(out);
         Release(out2);
         return a;
       }},
      {"DeskewCropOnlyDetectAngle",
       [](Call& c) {
         Answer a;
         std::vector<MCDDetectResult> table(4);
         memset(table.data(), 0, table.size() * sizeof table[0]);
         MCDDetectResult* p = table.data();
         long capacity = 4;
         a.msg = DeskewCropOnlyDetectAngle(c.page.p, &p, &c.ni, &capacity, &a.status);
         return a;
       }},
      {"DeskewCropOnlyDetectAngle_MB",
       [](Call& c) {
         Answer a;
         std::vector<MCDDetectResult> table(4);
         memset(table.data(), 0, table.size() * sizeof table[0]);
         MCDDetectResult* p = table.data();
         long capacity = 4;
         MULTIBANDIMAGE band;
         memset(&band, 0, sizeof band);
         band.pBand = reinterpret_cast<unsigned char*>(c.page.p);
         band.Lines = c.ni.InImage.y + c.ni.InImage.Line;
         a.msg = DeskewCropOnlyDetectAngle_MB(1, &band, &p, &c.ni, &capacity, &a.status);
         return a;
       }},
      {"MultiStream",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         a.msg = MultiStream(c.page.p, &out, &c.ni, nullptr, &a.status);
         Release(out);
         DrainPending(&c.ni);
         return a;
       }},
      {"DocumentType",
       [](Call& c) {
         Answer a;
         a.msg = DocumentType(c.page.p, nullptr, &c.ni, nullptr, &a.status);
         return a;
       }},
      {"BlankPageDetection",
       [](Call& c) {
         Answer a;
         a.msg = BlankPageDetection(c.page.p, nullptr, &c.ni, nullptr, &a.status);
         return a;
       }},
      {"BlankPageDetectionIR",
       [](Call& c) {
         Answer a;
         a.msg = BlankPageDetectionIR(c.page.p, c.plane.p, nullptr, &c.ni, 0, 0, &a.status);
         return a;
       }},
      ALLOCATING(AutoOrientation, nullptr, &a.status),
      ALLOCATING(AutoResolution, nullptr, &a.status),
      ALLOCATING(DoDespeckle, nullptr, &a.status),
      ALLOCATING(FormLinesRemoval, nullptr, &a.status),
      ALLOCATING(PunchHoleRemoval, nullptr, &a.status),
      {"PunchHoleDetection",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         PHRBoxBuffer boxes;
         memset(&boxes, 0, sizeof boxes);
         a.msg = PunchHoleDetection(c.page.p, &out, &c.ni, nullptr, &a.status, &boxes);
         Release(out);
         Release(reinterpret_cast<char*>(boxes.pSquare));
         Release(reinterpret_cast<char*>(boxes.pCircle));
         Release(reinterpret_cast<char*>(boxes.pEllipse));
         Release(reinterpret_cast<char*>(boxes.pDouble));
         return a;
       }},
      {"PunchHoleRepair",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         PHRBoxBuffer boxes;
         memset(&boxes, 0, sizeof boxes);
         a.msg = PunchHoleRepair(c.page.p, &out, &c.ni, nullptr, &a.status, &boxes);
         Release(out);
         return a;
       }},
      {"PatchCode",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         long type = -1025;
         a.msg = PatchCode(c.page.p, &out, &c.ni, &type, &a.status);
         Release(out);
         return a;
       }},
      {"ContFormPaper",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         long get = 0;
         a.msg = ContFormPaper(c.page.p, &out, &c.ni, &get, &a.status, 1, 11.0f, 0, 0.0f, 0.0f);
         Release(out);
         return a;
       }},
      INTO_CALLER(GrayQuality, nullptr, &a.status),
      INTO_CALLER(AutoContrast, nullptr, &a.status),
      INTO_CALLER(lThreshold, nullptr, &a.status),
      ALLOCATING(BackgroundProcess, nullptr, &a.status),
      INTO_CALLER(AdvColorDrop, nullptr, &a.status),
      INTO_CALLER(AdvColorDrop2, kColours, &a.status),
      {"AdvColorDrop2_IR",
       [](Call& c) {
         Answer a;
         char* out = c.out.p;
         a.msg = AdvColorDrop2_IR(c.page.p, c.plane.p, &out, &c.ni, kColours, nullptr, &a.status);
         c.Returned(out);
         return a;
       }},
      {"AdvColorDrop3",
       [](Call& c) {
         Answer a;
         DropColorEntry entry;
         memset(&entry, 0, sizeof entry);
         entry.Drop_R = 200;
         entry.Tolerance = 50;
         entry.BackgroundLevel = 255;
         CustomColorStructure colours{&entry, 1};
         char* out = c.out.p;
         a.msg = AdvColorDrop3(c.page.p, &out, &c.ni, &colours, &a.status);
         c.Returned(out);
         return a;
       }},
      INTO_CALLER(AdvColorKeep, nullptr, &a.status),
      INTO_CALLER(AutoColorDetection, nullptr, &a.status),
      {"JpegEncoder",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         unsigned long size = 0;
         a.msg = JpegEncoder(c.page.p, &out, &c.ni, &size, &a.status);
         Release(out);
         return a;
       }},
      {"JpegEncoderEXIF",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         unsigned long size = 0;
         EXIFImageInfo info;
         memset(&info, 0, sizeof info);
         a.msg = JpegEncoderEXIF(c.page.p, &out, &c.ni, &info, &size, &a.status);
         Release(out);
         return a;
       }},
      {"JpegDecoder", [](Call& c) { return Decode(c, false); }},
      {"JpegDecoderEXIF", [](Call& c) { return Decode(c, true); }},
      {"JpegCropEx",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         unsigned long size = 0;
         long strip = 0;
         a.msg = JpegCropEx(c.page.p, &out, &c.ni, &doc, &size, &a.status, 0, &strip);
         Release(out);
         return a;
       }},
      {"JpegCrop",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         unsigned long size = 0;
         long strip = 0;
         a.msg = JpegCrop(c.page.p, &out, &c.ni, &size, &a.status, 0, &strip);
         Release(out);
         return a;
       }},
      {"JpegCropContEx",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         DOCINFO doc;
         unsigned long size = 0;
         long strip = 0;
         a.msg = JpegCropContEx(c.page.p, &out, &c.ni, &doc, &size, &a.status, 0, nullptr, 0, 0, &strip);
         Release(out);
         return a;
       }},
      {"JpegCropCont",
       [](Call& c) {
         Answer a;
         char* out = nullptr;
         unsigned long size = 0;
         long strip = 0;
         a.msg = JpegCropCont(c.page.p, &out, &c.ni, &size, &a.status, 0, nullptr, 0, 0, &strip);
         Release(out);
         return a;
       }},
      ALLOCATING(DetectChinaIDCard, nullptr, &a.status),
      {"OMRCorrection",
       [](Call& c) {
         Answer a;
         void* out = nullptr;
         a.msg = OMRCorrection(c.page.p, &out, &c.ni, "/nonexistent/omr-template", &a.status);
         Release(static_cast<char*>(out));
         return a;
       }},
      {"BarcodeDetection",
       [](Call& c) {
         Answer a;
         int* result = nullptr;
         BarcodeRequest request{0, 0, -1, -1, 0, 0};
         a.msg = BarcodeDetection(c.page.p, &result, &c.ni, &request, &a.status);
         if (result) {
           BarcodeResult* r = reinterpret_cast<BarcodeResult*>(result);
           for (int i = 0; i < r->Count; ++i) Release(r->Item[i].pText);
           Release(reinterpret_cast<char*>(result));
         }
         return a;
       }},
      {"MachineReadableDetection",
       [](Call& c) {
         Answer a;
         MRDResult result;
         memset(&result, 0, sizeof result);
         a.msg = MachineReadableDetection(c.page.p, &result, &c.ni, nullptr, &a.status);
         MachineReadableDetectionFreeMemory(&result);
         return a;
       }},
      ALLOCATING(ColorRegistration, nullptr, &a.status),
      ALLOCATING(BookScanCorrection, nullptr, &a.status),
      {"ImageMagnification",
       [](Call& c) {
         Answer a;
         IMMagnificationParams params{1, 0, 300, 0};
         char* out = c.out.p;
         a.msg = ImageMagnification(c.page.p, &out, &c.ni, &params, nullptr, &a.status);
         return a;
       }},
      {"ImageMagnificationProofread",
       [](Call& c) {
         Answer a;
         IMProofreadParams params;
         memset(&params, 0, sizeof params);
         params.ChartType = 1;
         params.ImageChannel = 1;
         params.Resolution = 300;
         char* out = c.out.p;
         a.msg = ImageMagnificationProofread(c.page.p, &out, &c.ni, &params, nullptr, &a.status);
         return a;
       }},
      ALLOCATING(DoFilter, nullptr, &a.status),
  };
  return e;
}

class RecordExtent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/ov-record-extent-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    SetOrvaneINIPath(folder_.c_str());
    InitializeLib("record_extent_test");
  }
  static void TearDownTestSuite() {
    TerminateLib();
    rmdir(folder_.c_str());
  }
  static std::string folder_;
};
std::string RecordExtent::folder_;

int ModeBits(uint8_t mode) {
  switch (mode & 0x7F) {
    case 1: return 1;
    case 2: return 8;
    case 4: return 24;
    case 8:
    case 16: return 32;
    default: return 0;
  }
}

/* The same pixels in lines long enough for any read the exports make: four
 * bytes a pixel from the line's first byte up to the window's end. */
NIDATA HeldLines(NIDATA ni) {
  ni.InImage.BytesPerLine = static_cast<uint32_t>(4 * (uint64_t(ni.InImage.x) + ni.InImage.Pixel) + 4);
  return ni;
}

class EveryExport : public RecordExtent, public ::testing::WithParamInterface<size_t> {};

/* Each page export with each disagreeing pair, in the lines the record
 * gives and in lines that hold a read of the largest pixel: never a read
 * outside the page (the sanitizer build), whatever the export answers. */
TEST_P(EveryExport, StaysInsideThePage) {
  const Export e = Exports()[GetParam()];
  for (const Layout& l : kLayouts) {
    for (const Pair& p : kPairs) {
      SCOPED_TRACE(testing::Message() << e.name << " mode " << int(p.mode) << " bits " << int(p.bits) << " at ("
                                      << l.x << ", " << l.y << ")");
      Call c(Record(p, l), p.mode * 31 + p.bits);
      e.run(c);
      Call held(HeldLines(Record(p, l)), p.mode * 31 + p.bits);
      e.run(held);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, EveryExport, ::testing::Range<size_t>(0, Exports().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(Exports()[i.param].name); });

/* The table holds every export of the header that takes a page. */
TEST(RecordExtentTable, NamesEveryPageExport) {
  FILE* f = fopen(OV_PUBLIC_HEADER, "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  fclose(f);
  /* Exports that take no page, or only hand out what another call left. */
  const std::vector<std::string> pageless = {
      "InitializeLibEx2", "InitializeLibEx", "InitializeLib", "TerminateLib", "GetOrvaneVersion", "SetDebugMode",
      "SetOrvaneINIPath", "SetAndroidAssetManager", "IdentifyProductSetting", "FreeMemory",
      "Zephra_UploadData_Interface", "GetMultipleImage", "MachineReadableDetectionFreeMemory"};
  std::vector<std::string> listed;
  for (const Export& e : Exports()) listed.push_back(e.name);
  size_t at = 0, found = 0;
  while ((at = text.find("ORVANE_API ", at)) != std::string::npos) {
    at += 11;
    const size_t open = text.find('(', at);
    if (open == std::string::npos) break;
    size_t start = text.find_last_of(" *", open - 1);
    const std::string name = text.substr(start + 1, open - start - 1);
    /* the macro's own definition */
    if (name.empty() || name.find_first_of(" \n") != std::string::npos || name == "__attribute__") continue;
    ++found;
    if (std::find(pageless.begin(), pageless.end(), name) != pageless.end()) continue;
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is not called";
  }
  EXPECT_EQ(found, listed.size() + pageless.size());
}

const Export& ExportNamed(const std::string& name) {
  static const std::vector<Export> all = Exports();
  for (const Export& e : all)
    if (name == e.name) return e;
  ADD_FAILURE() << "no export " << name;
  return all[0];
}

/* Records of careless callers that took a mode's pixel size where the page
 * was sized by the bits (or the other way round). */
struct Case {
  const char* exportName;
  uint8_t mode, bits;
  uint32_t pixel, line;
  uint16_t x, y;
  uint32_t bytesPerLine;
  uint16_t res;
  uint16_t outMode;
};
const Case kCases[] = {
    {"BlankPageDetection", 8, 1, 1, 1, 0, 0, 0, 300, 2},
    {"BlankPageDetectionIR", 4, 16, 1, 1, 0, 0, 0, 300, 2},
    {"ColorRegistration", 4, 8, 1, 1, 0, 0, 0, 300, 2},
    {"ImageMagnification", 4, 8, 1, 1, 0, 0, 0, 300, 2},
    {"AdvColorDrop2_IR", 8, 24, 27, 22, 1, 2, 86, 300, 2},
    {"AdvColorDrop3", 16, 24, 4, 66, 0, 0, 12, 300, 2},
    {"JpegEncoderEXIF", 16, 24, 84, 2, 0, 0, 252, 300, 2},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.exportName; }

class CarelessRecords : public RecordExtent, public ::testing::WithParamInterface<Case> {};

TEST_P(CarelessRecords, AreRefused) {
  const Case& k = GetParam();
  NIDATA ni = Record({k.mode, k.bits}, {k.x, k.y, k.pixel, k.line, 0});
  ni.InImage.BytesPerLine = k.bytesPerLine;
  ni.InImage.XRes = ni.InImage.YRes = k.res;
  ni.OutImage.OutMode = k.outMode;
  Call c(ni, 7);
  const Answer a = ExportNamed(k.exportName).run(c);
  EXPECT_EQ(a.msg, std::string(k.exportName) == "ImageMagnification" ? ERR_NOTSUPPORT : ERR_BADVALUE);
  EXPECT_EQ(a.status, SS_BITSUNSUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Callers, CarelessRecords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.exportName); });

/* The blank-page methods know a mode with its high bit set by its low bits'
 * colour layout (0x90: 32-bit pixels), so the check must too: 8-bit pixels
 * under such a mode are refused, 32-bit ones read. */
TEST_F(RecordExtent, BlankPageModeWithItsHighBitReadsByItsLowBits) {
  for (const char* name : {"BlankPageDetection", "BlankPageDetectionIR"}) {
    SCOPED_TRACE(name);
    for (uint8_t bits : {8, 32}) {
      NIDATA ni = Record({0x90, bits}, {0, 0, 6, 5, 0});
      ni.InImage.XRes = ni.InImage.YRes = 300;
      Call c(ni, 7);
      const Answer a = ExportNamed(name).run(c);
      if (bits == 8) {
        EXPECT_EQ(a.msg, ERR_BADVALUE);
        EXPECT_EQ(a.status, SS_BITSUNSUPPORTED);
      } else {
        EXPECT_NE(a.status, SS_BITSUNSUPPORTED);
      }
    }
  }
}

/* An export that reads its pixels larger than BitsPerPixel states, with
 * the lines of the record cut short (three bytes past the pixels' own) and
 * then long enough for the read: refused first, the same pixels read then. */
struct Larger {
  const char* exportName;
  uint8_t mode, bits;
  uint16_t x, y;
  long msg;
  /* the worker reads a copy the export packs at BitsPerPixel: no line
   * length holds a larger read */
  bool packedByBits;
};
const Larger kLarger[] = {
    {"BlankPageDetection", 4, 8, 0, 0, ERR_BADVALUE, false},
    {"BlankPageDetectionIR", 16, 24, 0, 0, ERR_BADVALUE, false},
    {"ColorRegistration", 8, 8, 0, 0, ERR_BADVALUE, false},
    {"DetectChinaIDCard", 4, 8, 0, 0, ERR_BADVALUE, false},
    {"AdvColorDrop2", 8, 24, 0, 0, ERR_BADVALUE, false},
    {"AdvColorDrop2_IR", 16, 24, 0, 0, ERR_BADVALUE, false},
    {"AdvColorDrop3", 8, 24, 0, 0, ERR_BADVALUE, false},
    {"JpegEncoder", 8, 24, 3, 2, ERR_BADVALUE, false},
    {"JpegEncoderEXIF", 16, 24, 0, 0, ERR_BADVALUE, false},
    {"JpegCrop", 8, 24, 0, 0, ERR_BADVALUE, false},
    {"JpegCropEx", 16, 24, 0, 0, ERR_BADVALUE, false},
    {"JpegCropCont", 8, 24, 0, 0, ERR_BADVALUE, false},
    {"JpegCropContEx", 16, 24, 0, 0, ERR_BADVALUE, false},
    {"DeskewCropOnlyDetectAngle", 2, 1, 5, 3, ERR_NOTSUPPORT, false},
    {"DeskewCropOnlyDetectAngle", 8, 20, 0, 0, ERR_NOTSUPPORT, false},
    {"ImageMagnification", 4, 8, 0, 0, ERR_NOTSUPPORT, true},
};

void PrintTo(const Larger& c, std::ostream* os) { *os << c.exportName << " " << int(c.mode) << "/" << int(c.bits); }

class LargerPixels : public RecordExtent, public ::testing::WithParamInterface<Larger> {};

TEST_P(LargerPixels, RefusedOnlyWhereTheLinesFallShort) {
  const Larger& k = GetParam();
  NIDATA ni = Record({k.mode, k.bits}, {k.x, k.y, 120, 90, 3, 1, 300});
  Call shortLines(ni, 11);
  const NIDATA before = shortLines.ni;
  const Answer refused = ExportNamed(k.exportName).run(shortLines);
  EXPECT_EQ(refused.msg, k.msg);
  EXPECT_EQ(refused.status, SS_BITSUNSUPPORTED);
  EXPECT_EQ(memcmp(&shortLines.ni, &before, sizeof before), 0) << "refused before any work";
  Call held(HeldLines(ni), 11);
  const Answer read = ExportNamed(k.exportName).run(held);
  if (k.packedByBits) {
    EXPECT_EQ(read.status, SS_BITSUNSUPPORTED);
  } else {
    EXPECT_NE(read.status, SS_BITSUNSUPPORTED) << read.msg;
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, LargerPixels, ::testing::ValuesIn(kLarger));

/* Records whose reads stay inside the page, each with the answer its export
 * owes it (the export's own, as if no page check stood before it), on pages
 * sized exactly as the records describe. */
struct Inside {
  const char* what;
  const char* exportName;
  uint8_t mode, bits;
  uint32_t pixel, line, bytesPerLine;
  uint16_t res, outMode;
  long msg, status;
  uint8_t colorCompression = 2;
};
const Inside kInside[] = {
    /* the detector refuses these modes before it reads anything */
    {"card, black and white", "DetectChinaIDCard", 1, 1, 1000, 600, 125, 300, 2, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
    {"card, mode 8", "DetectChinaIDCard", 8, 1, 1000, 600, 125, 300, 2, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
    {"card, mode 16", "DetectChinaIDCard", 16, 1, 1000, 600, 125, 300, 2, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
    /* the raw crop takes its channel order from the mode, its pixels by the bits */
    {"raw crop", "JpegCrop", 4, 32, 400, 300, 1600, 300, 2, 0, SS_NOTDETECTED},
    {"raw crop", "JpegCropEx", 4, 32, 400, 300, 1600, 300, 2, 0, SS_NOTDETECTED},
    /* larger pixels in lines that hold them */
    {"registration", "ColorRegistration", 4, 8, 90, 70, 270, 300, 2, 0, 0},
    {"blank page", "BlankPageDetection", 4, 8, 300, 300, 900, 300, 2, 0, 0},
    {"dropout", "AdvColorDrop2", 8, 24, 120, 90, 480, 200, 2, 0, 0},
    /* one byte a pixel read of 3-byte pixels */
    {"magnification", "ImageMagnification", 2, 24, 120, 90, 0, 300, 2, 0, 0},
    /* modes the blank-page methods have no layout for, answered without a read */
    {"blank page 0x20", "BlankPageDetection", 0x20, 8, 300, 300, 300, 300, 2, ERR_FAILURE, 0},
    {"blank page 0xA0", "BlankPageDetection", 0xA0, 8, 300, 300, 300, 300, 2, ERR_FAILURE, 0},
    {"blank page 0x98", "BlankPageDetection", 0x98, 8, 300, 300, 300, 300, 2, ERR_FAILURE, 0},
    /* whole bytes a pixel in lines that hold them */
    {"detection, 1 bit", "DeskewCropOnlyDetectAngle", 2, 1, 64, 48, 68, 100, 2, 0, 1},
    {"detection, 20 bits", "DeskewCropOnlyDetectAngle", 8, 20, 64, 48, 260, 100, 2, 0, 1},
    /* the gray mode over 4-byte pixels: the card orientation reads the crop's 8-bit page */
    {"feeder crop, gray mode over 32 bits", "DeskewCrop", 2, 32, 5, 93, 20, 600, 0, 0, SS_NOTDETECTED},
    /* the compression is tested before the page is read */
    {"encoder without compression", "JpegEncoder", 8, 24, 84, 20, 0, 300, 2, ERR_BADVALUE, SS_MODEUNSUPPORTED, 0},
};

void PrintTo(const Inside& c, std::ostream* os) { *os << c.what << " (" << c.exportName << ")"; }

class ReadInside : public RecordExtent, public ::testing::WithParamInterface<Inside> {};

TEST_P(ReadInside, GetTheirExportsAnswer) {
  const Inside& k = GetParam();
  NIDATA ni = Record({k.mode, k.bits}, {0, 0, k.pixel, k.line, 0, 1, k.res});
  ni.InImage.BytesPerLine = k.bytesPerLine;
  ni.OutImage.OutMode = k.outMode;
  ni.OutImage.Color.Compression = k.colorCompression;
  Call c(ni, 5);
  const Answer a = ExportNamed(k.exportName).run(c);
  EXPECT_EQ(a.msg, k.msg);
  EXPECT_EQ(a.status, k.status);
}

INSTANTIATE_TEST_SUITE_P(Records, ReadInside, ::testing::ValuesIn(kInside));

/* The feeder crop reads the page by BitsPerPixel, and the card orientation
 * after it the crop's block in the format the crop delivered: mode and bits
 * that disagree are read inside both, in every output mode (a card-sized
 * page, so that the orientation runs), and answered by the crop itself
 * (which refuses some of them: 24-bit pixels under mode 16, colour pixels
 * under the gray mode without a colour output). */
TEST_F(RecordExtent, FeederCropOfDisagreeingFieldsReadsInside) {
  const Pair pairs[] = {{4, 32}, {8, 24}, {16, 24}, {2, 24}, {2, 32}};
  for (const char* name : {"DeskewCrop", "SwitchBackground", "TaiwanIDCard"}) {
    for (const Pair& p : pairs) {
      for (uint16_t outMode : {0, 1, 2, 4, 8, 16}) {
        SCOPED_TRACE(testing::Message() << name << " mode " << int(p.mode) << " bits " << int(p.bits) << " OutMode "
                                        << outMode);
        NIDATA ni = Record(p, {0, 0, 330, 210, 0, 2, 100});
        ni.OutImage.OutMode = outMode;
        ni.OutImage.EdgeCleanup = 0;
        Call c(ni, outMode + 3u * p.bits);
        const Answer a = ExportNamed(name).run(c);
        EXPECT_NE(a.status, SS_BITSUNSUPPORTED) << a.msg;
      }
    }
  }
}

}  // namespace

namespace {

/* A page of w x h pixels at `bits` for the accepted-record cases: a light
 * document with rows of dark words on a dark backing, some noise. */
struct Page {
  NIDATA ni;
  std::vector<char> bytes;
};

Page MakePage(uint8_t mode, uint8_t bits, uint32_t w, uint32_t h, uint32_t bytesPerLine, uint16_t res) {
  Page p;
  p.ni = Record({mode, bits}, {0, 0, w, h, 0, 1, res});
  p.ni.InImage.BytesPerLine = bytesPerLine;
  p.bytes.resize(Described(p.ni.InImage));
  FillPage(p.bytes.data(), p.bytes.size(), p.ni.InImage, w * 7 + h);
  /* Lines of words a few pixels high across the middle of the page. */
  const uint64_t bpp = bits / 8, line = std::max<uint64_t>(bytesPerLine, Packed(w, bits));
  for (uint32_t y = h / 5; bpp > 0 && y < h - h / 5; ++y)
    for (uint32_t x = w / 5; x < w - w / 5; ++x)
      if ((y / 6) % 3 == 1 && (x / 15) % 4 != 3)
        for (uint64_t k = 0; k < bpp; ++k) p.bytes[y * line + x * bpp + k] = static_cast<char>(25 + (x * y) % 11);
  return p;
}

struct Result {
  long msg = 0, status = 0;
  uint32_t width = 0, height = 0;
  std::vector<char> out;
  bool operator==(const Result& o) const {
    return msg == o.msg && status == o.status && width == o.width && height == o.height && out == o.out;
  }
};

Result Taken(long msg, long status, const NIDATA& ni, const char* out, uint64_t size) {
  Result r;
  r.msg = msg;
  r.status = status;
  r.width = ni.OutImage.ImageWidth;
  r.height = ni.OutImage.ImageHeight;
  if (out && msg == 0) r.out.assign(out, out + size);
  return r;
}

/* The output of an export that stores a block through pDes, of the record's
 * output size at `bits`. */
Result Stored(long (*fn)(char*, char**, NIDATA*, void*, long*), Page p, int bits) {
  char* out = nullptr;
  long status = 0;
  const long msg = fn(p.bytes.data(), &out, &p.ni, nullptr, &status);
  const uint64_t line = bits == 1 ? uint64_t{p.ni.OutImage.BW.BytesPerLine} : Packed(p.ni.OutImage.ImageWidth, bits);
  const uint64_t size = line * p.ni.OutImage.ImageHeight;
  Result r = Taken(msg, status, p.ni, out, size);
  Release(out);
  return r;
}

}  // namespace

/* Records the exports have always accepted keep their answers: a field an
 * export does not read may hold anything, an unset BitsPerPixel stands for
 * the mode's, short line lengths mean packed lines. */
TEST_F(RecordExtent, BlankPageWithoutBitsPerPixel) {
  for (uint8_t mode : {2, 4, 8}) {
    const uint8_t bits = static_cast<uint8_t>(ModeBits(mode));
    for (bool blank : {false, true}) {
      Page set = MakePage(mode, bits, 120, 160, 0, 100);
      if (blank)
        for (size_t i = 0; i < set.bytes.size(); ++i) set.bytes[i] = static_cast<char>(236 + (i * 7919) % 5);
      Page unset = set;
      unset.ni.InImage.BitsPerPixel = 0;
      std::vector<char> ir(uint64_t(120) * 160, static_cast<char>(blank ? 240 : 200));
      long s1 = 0, s2 = 0, s3 = 0, s4 = 0;
      EXPECT_EQ(BlankPageDetection(set.bytes.data(), nullptr, &set.ni, nullptr, &s1), 0);
      EXPECT_EQ(BlankPageDetection(unset.bytes.data(), nullptr, &unset.ni, nullptr, &s2), 0);
      EXPECT_EQ(s1, s2) << int(mode);
      EXPECT_EQ(s1, blank ? SS_BLANKPAGE : 0) << int(mode);
      EXPECT_EQ(BlankPageDetectionIR(set.bytes.data(), ir.data(), nullptr, &set.ni, 0, 0, &s3), 0);
      EXPECT_EQ(BlankPageDetectionIR(unset.bytes.data(), ir.data(), nullptr, &unset.ni, 0, 0, &s4), 0);
      EXPECT_EQ(s3, s4) << int(mode);
    }
  }
}

TEST_F(RecordExtent, OrientationAndResolutionReadOnlyTheBits) {
  for (uint8_t bits : {1, 8, 24}) {
    Page own = MakePage(bits == 1 ? 1 : bits == 8 ? 2 : 4, bits, 240, 330, 0, 300);
    own.ni.OutImage.OutMode = own.ni.InImage.ScanMode;
    for (uint8_t mode : {0, 2, 4, 8, 16}) {
      Page other = own;
      other.ni.InImage.ScanMode = mode;
      EXPECT_TRUE(Stored(AutoOrientation, own, bits) == Stored(AutoOrientation, other, bits))
          << int(bits) << " " << int(mode);
      EXPECT_TRUE(Stored(AutoResolution, own, bits) == Stored(AutoResolution, other, bits))
          << int(bits) << " " << int(mode);
    }
  }
}

TEST_F(RecordExtent, DespeckleTakesModeZeroAndOne) {
  Page one = MakePage(1, 1, 160, 120, 0, 300);
  Page zero = one;
  zero.ni.InImage.ScanMode = 0;
  one.ni.OutImage.DespeckleInvert = zero.ni.OutImage.DespeckleInvert = 1;
  const Result a = Stored(DoDespeckle, one, 1), b = Stored(DoDespeckle, zero, 1);
  EXPECT_EQ(a.msg, 0);
  EXPECT_TRUE(a == b);
}

TEST_F(RecordExtent, ColourRegistrationTakesEveryColourModeAsThreeBytes) {
  for (uint32_t bytesPerLine : {0u, 100u, 3u * 90 + 6}) {
    const Page rgb = MakePage(4, 24, 90, 70, bytesPerLine, 300);
    auto run = [](Page p) {
      char* out = nullptr;
      long status = 0;
      const long msg = ColorRegistration(p.bytes.data(), &out, &p.ni, nullptr, &status);
      const uint64_t line = std::max<uint64_t>(p.ni.InImage.BytesPerLine, 3 * uint64_t(p.ni.InImage.Pixel));
      Result r = Taken(msg, status, p.ni, out, line * p.ni.InImage.Line);
      Release(out);
      return r;
    };
    const Result own = run(rgb);
    EXPECT_EQ(own.msg, 0);
    for (uint8_t mode : {8, 16}) {
      Page other = rgb;
      other.ni.InImage.ScanMode = mode;
      EXPECT_TRUE(run(other) == own) << int(mode) << " " << bytesPerLine;
    }
  }
}

TEST_F(RecordExtent, ColourDropoutTakesItsModesAndBitsApart) {
  struct Format {
    uint8_t mode, bits;
  };
  for (const Format f : {Format{4, 24}, Format{4, 32}, Format{8, 32}, Format{16, 32}}) {
    for (uint32_t pad : {0u, 5u}) {
      Page p = MakePage(f.mode, f.bits, 120, 90, pad ? uint32_t(Packed(120, f.bits) + pad) : 0, 200);
      std::vector<char> out(uint64_t(120) * 90);
      std::vector<char> ir(uint64_t(120) * 90, static_cast<char>(210));
      for (int which = 0; which < 2; ++which) {
        NIDATA ni = p.ni;
        char* des = out.data();
        long status = 0;
        const long msg = which == 0 ? AdvColorDrop2(p.bytes.data(), &des, &ni, kColours, &status)
                                    : AdvColorDrop2_IR(p.bytes.data(), ir.data(), &des, &ni, kColours, nullptr,
                                                       &status);
        EXPECT_EQ(msg, 0) << int(f.mode) << " " << int(f.bits) << " " << pad << " " << which;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(des, out.data());
      }
    }
  }
}

TEST_F(RecordExtent, JpegInputWithoutBitsPerPixel) {
  for (uint8_t bits : {8, 24}) {
    Page p = MakePage(bits == 8 ? 2 : 4, bits, 240, 180, 0, 100);
    p.ni.InImage.BytesPerLine = static_cast<uint32_t>(Packed(240, bits));
    p.ni.OutImage.Gray.Compression = p.ni.OutImage.Color.Compression = 2;
    p.ni.OutImage.Gray.JPEGQuality = p.ni.OutImage.Color.JPEGQuality = 5;
    char* jfif = nullptr;
    unsigned long size = 0;
    long status = 0;
    ASSERT_EQ(JpegEncoder(p.bytes.data(), &jfif, &p.ni, &size, &status), 0);
    auto crop = [&](uint8_t recordBits) {
      NIDATA ni = p.ni;
      ni.InImage.ScanMode = static_cast<uint8_t>(0x80 | (bits == 8 ? 2 : 4));
      ni.InImage.BitsPerPixel = recordBits;
      ni.OutImage.OutMode = 0;
      ni.OutImage.OVJPGImageId = 0;
      char* out = nullptr;
      unsigned long outSize = 0;
      long st = 0, strip = 0;
      const long msg = JpegCrop(jfif, &out, &ni, &outSize, &st, size, &strip);
      Result r = Taken(msg, st, ni, out, outSize);
      Release(out);
      JpegCrop(nullptr, nullptr, &ni, nullptr, &st, 0, nullptr);
      return r;
    };
    const Result given = crop(bits), unset = crop(0);
    EXPECT_EQ(given.msg, 0) << int(bits);
    EXPECT_GT(given.out.size(), 0u);
    EXPECT_TRUE(given == unset) << int(bits);
    Release(jfif);
  }
}
