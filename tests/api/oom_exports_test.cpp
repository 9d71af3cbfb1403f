/*
 * oom_exports_test.cpp - every allocation of an export refused in turn
 *
 * The exports beside the crop roads, each over one small page of its kind
 * (a skewed feeder scan in gray or colour, its JPEG stream, a patch sheet
 * drawn by the library): once unhindered for the reference and the count of
 * its requests (malloc and its kin and operator new, on every thread), then
 * once for each request with that one refused. A refused run ends with a
 * failure code, or, where the export goes on past the failure, with a
 * success whose result is the reference or a fallback of its own; the
 * process never aborts; after the next unhindered call the library holds as
 * many blocks (its own list) and the process as many shim blocks as after
 * the reference, and that call gives the reference byte for byte.
 *
 * OV_OOM_ONLY=<case> sweeps only the case of that name; OV_OOM_TRACE=1
 * prints a line per refused run; OV_OOM_BACKTRACE=1 (the shim) the stack of
 * each refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "api/exportguard.h"
#include "frame/memory.h"
#include "orvane.h"
#include "recognition/barcode.h"
#include "support/alloc_fail_shim.h"
#include "support/feeder_page.h"
#include "support/feeder_record.h"

namespace {

/* What a call gave: its codes and every byte it handed back. */
struct Result {
  long msg = -1, status = -1;
  std::vector<uint8_t> bytes;
  bool operator==(const Result& o) const { return msg == o.msg && status == o.status && bytes == o.bytes; }
};

/* The test's own copies are made with the refusals paused. */
struct Paused {
  Paused() { ov_test::PauseFailures(true); }
  ~Paused() { ov_test::PauseFailures(false); }
};

void Put(Result* r, const void* p, size_t n) {
  Paused paused;
  if (p != nullptr && n > 0) r->bytes.insert(r->bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

/* The output fields of the record, the input's untouched ones aside. */
void PutRecord(Result* r, const NIDATA& ni) { Put(r, &ni, sizeof ni); }

void PutImage(Result* r, const char* out, const NIDATA& ni, int bytesPerPixel) {
  PutRecord(r, ni);
  if (r->msg == 0 && out != nullptr)
    Put(r, out, size_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight * bytesPerPixel);
}

FeederPage MakePage(int channels, unsigned seed, int dpi = 100) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.docWIn = 2.2;
  spec.docHIn = 3.0;
  spec.scanWIn = 2.8;
  spec.scanHIn = 3.8;
  spec.angleDeg = 2.5;
  spec.channels = channels;
  spec.seed = seed;
  return MakeFeederPage(spec);
}

/* The whole page's record, without crop or turn: each export does its own
 * work on it. */
NIDATA Record(const FeederPage& p) {
  NIDATA ni = FeederRecord(p, p.h);
  ni.OutImage.AutoCrop = 0;
  ni.OutImage.Rotate = 0;
  return ni;
}

NIDATA JpegRecord(const FeederPage& p) {
  NIDATA ni = Record(p);
  ni.OutImage.Color.Compression = 2;
  ni.OutImage.Color.JPEGQuality = 0x13;
  return ni;
}

/* The pages, made once. */
struct Pages {
  FeederPage gray = MakePage(1, 11), colour = MakePage(3, 12), rear = MakePage(3, 13);
  /* the flatbed detection measures a document's edges from 150 dpi on */
  FeederPage flatbed = MakePage(3, 14, 150);
  std::vector<uint8_t> jpeg; /* the colour page as the library codes it */
  std::vector<uint8_t> patch; /* a patch sheet the library drew, 8 bits */
  uint32_t patchW = 0, patchH = 0;
  std::vector<uint8_t> bw; /* the gray page through the dynamic threshold */
  uint32_t bwBpl = 0;
  Pages() {
    NIDATA ni = JpegRecord(colour);
    char* out = nullptr;
    unsigned long size = 0;
    long status = 0;
    if (JpegEncoder(reinterpret_cast<const char*>(colour.px.data()), &out, &ni, &size, &status) == 0 && out)
      jpeg.assign(out, out + size);
    FreeMemory(out);
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = OV_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 760;
    ni.InImage.Line = 720;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    long type = -1029;
    out = nullptr;
    if (PatchCode(nullptr, &out, &ni, &type, &status) == 0 && out) {
      patchW = ni.OutImage.ImageWidth;
      patchH = ni.OutImage.ImageHeight;
      patch.assign(out, out + size_t(patchW) * patchH);
    }
    FreeMemory(out);
    ni = Record(gray);
    ni.OutImage.OutMode = OV_MODE_BW;
    ni.OutImage.BW.Mode = 1;
    bwBpl = (ni.InImage.Pixel + 7) / 8;
    bw.assign(size_t(bwBpl) * ni.InImage.Line, 0);
    out = reinterpret_cast<char*>(bw.data());
    if (lThreshold(reinterpret_cast<const char*>(gray.px.data()), &out, &ni, nullptr, &status) != 0) bw.clear();
    /* specks of scanner dust, one pixel each, for the despeckle filter */
    std::mt19937 dust(21);
    for (int k = 0; k < 400 && !bw.empty(); ++k) {
      const uint32_t x = dust() % ni.InImage.Pixel, y = dust() % ni.InImage.Line;
      bw[size_t(y) * bwBpl + x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
};

Pages& P() {
  static Pages* pages = new Pages();
  return *pages;
}

char* Px(FeederPage& p) { return reinterpret_cast<char*>(p.px.data()); }

/* A caller's block of n bytes from malloc (what a G4 coder may release and
 * replace), copied out and released after the call. */
struct CallerBlock {
  char* p;
  explicit CallerBlock(size_t n) {
    Paused paused;
    p = static_cast<char*>(calloc(std::max<size_t>(n, 1), 1));
  }
  ~CallerBlock() { FreeMemory(p); }
};

Result Orientation() {
  Result r;
  NIDATA ni = Record(P().gray);
  char* out = nullptr;
  r.msg = AutoOrientation(Px(P().gray), &out, &ni, nullptr, &r.status);
  PutImage(&r, out, ni, 1);
  FreeMemory(out);
  return r;
}

Result BlankPage() {
  Result r;
  NIDATA ni = Record(P().gray);
  ni.OutImage.BlankPageTH = 10;
  r.msg = BlankPageDetection(Px(P().gray), nullptr, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  return r;
}

Result ColourDrop() {
  Result r;
  NIDATA ni = Record(P().colour);
  ni.OutImage.OutMode = OV_MODE_BW;
  ni.OutImage.BW.Mode = 1;
  ni.OutImage.BW.AdvDrop = 1;
  ni.OutImage.BW.ColorFilter = 1;
  const size_t n = size_t(ni.InImage.Pixel) * ni.InImage.Line;
  CallerBlock out(n);
  r.msg = AdvColorDrop(Px(P().colour), &out.p, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  Put(&r, out.p, n);
  return r;
}

Result AutoColour() {
  Result r;
  NIDATA ni = Record(P().colour);
  const size_t n = size_t(ni.InImage.BytesPerLine) * ni.InImage.Line;
  CallerBlock out(n);
  r.msg = AutoColorDetection(Px(P().colour), &out.p, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  Put(&r, out.p, n);
  return r;
}

Result Background() {
  Result r;
  NIDATA ni = Record(P().colour);
  char* out = nullptr;
  r.msg = BackgroundProcess(Px(P().colour), &out, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  if (r.msg == 0) Put(&r, out, size_t(ni.InImage.BytesPerLine) * ni.InImage.Line);
  FreeMemory(out);
  return r;
}

/* Dynamic threshold to 1 bit, raw or coded as a G4 TIFF file. */
Result Threshold(uint8_t compression) {
  Result r;
  NIDATA ni = Record(P().gray);
  ni.OutImage.OutMode = OV_MODE_BW;
  ni.OutImage.BW.Mode = 1;
  ni.OutImage.BW.Compression = compression;
  const size_t bpl = (ni.InImage.Pixel + 7) / 8, n = bpl * ni.InImage.Line;
  CallerBlock out(n);
  r.msg = lThreshold(Px(P().gray), &out.p, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  const size_t coded = size_t(ni.OutImage.BW.G4SizeHighByte) << 16 | size_t(ni.OutImage.BW.G4SizeMedianByte) << 8 |
                       ni.OutImage.BW.G4SizeLowByte;
  if (r.msg == 0) Put(&r, out.p, compression ? coded : n);
  return r;
}
Result ThresholdRaw() { return Threshold(0); }
Result ThresholdG4() { return Threshold(1); }

Result Encode() {
  Result r;
  NIDATA ni = JpegRecord(P().colour);
  char* out = nullptr;
  unsigned long size = 0;
  r.msg = JpegEncoder(Px(P().colour), &out, &ni, &size, &r.status);
  PutRecord(&r, ni);
  if (r.msg == 0) Put(&r, out, size);
  FreeMemory(out);
  return r;
}

Result Decode() {
  Result r;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 0x84;
  ni.OutImage.OutMode = OV_MODE_COLOR;
  char* out = nullptr;
  unsigned long size = P().jpeg.size();
  r.msg = JpegDecoder(reinterpret_cast<const char*>(P().jpeg.data()), &out, &ni, &size, &r.status);
  PutRecord(&r, ni);
  if (r.msg == 0) Put(&r, out, size_t(ni.InImage.BytesPerLine) * ni.InImage.Line);
  FreeMemory(out);
  return r;
}

Result TaiwanId() {
  Result r;
  NIDATA ni = Record(P().colour);
  ni.InImage.ScanType = 2;
  ni.OutImage.AutoCrop = 0x41;
  char *front = nullptr, *rear = nullptr;
  r.msg = TaiwanIDCard(Px(P().colour), Px(P().rear), &front, &rear, &ni, nullptr, &r.status);
  PutImage(&r, front, ni, 3);
  PutImage(&r, rear, ni, 3);
  FreeMemory(front);
  FreeMemory(rear);
  return r;
}

Result Barcode() {
  Result r;
  NIDATA ni = Record(P().gray);
  BarcodeRequest req{0, 0, -1, -1, 7, 3};
  int* res = nullptr;
  r.msg = BarcodeDetection(Px(P().gray), &res, &ni, &req, &r.status);
  if (res != nullptr) {
    const BarcodeResult* b = reinterpret_cast<const BarcodeResult*>(res);
    for (int i = 0; i < b->Count; ++i) {
      Put(&r, &b->Item[i], offsetof(BarcodeResultItem, pText));
      if (b->Item[i].pText) Put(&r, b->Item[i].pText, strlen(b->Item[i].pText));
      FreeMemory(b->Item[i].pText);
    }
  }
  FreeMemory(res);
  return r;
}

/* A decoder that reads two codes: its answer block in the decoder's layout,
 * from malloc as a decoder's is (made with the refusals paused: the
 * decoder is not the library). */
void* TwoCodes(const void*, uint64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t*, int32_t,
               const char*, const char*, int32_t) {
  Paused paused;
  std::vector<uint8_t> a;
  auto i32 = [&](int32_t v) { a.insert(a.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
  auto f32 = [&](float v) { a.insert(a.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
  i32(2);
  const char* texts[] = {"4006381333931", "ORVANE-PAGE-0042"};
  for (int k = 0; k < 2; ++k) {
    i32(k == 0 ? 13 : 64);
    i32(static_cast<int32_t>(strlen(texts[k])));
    a.insert(a.end(), texts[k], texts[k] + strlen(texts[k]));
    i32(4);
    for (float v : {12.5f, 40.0f, 180.0f, 41.5f, 180.0f, 90.0f, 12.0f, 89.0f}) f32(v + 30.0f * k);
  }
  void* block = malloc(a.size());
  memcpy(block, a.data(), a.size());
  return block;
}

Result BarcodeDecoded() {
  BarcodeSetHooks(TwoCodes, nullptr);
  Result r = Barcode();
  BarcodeResetHooks();
  return r;
}

Result PatchRead() {
  Result r;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = P().patchW;
  ni.InImage.Line = P().patchH;
  ni.InImage.BytesPerLine = P().patchW;
  ni.InImage.XRes = ni.InImage.YRes = 200;
  r.msg = PatchCode(reinterpret_cast<char*>(P().patch.data()), nullptr, &ni, nullptr, &r.status);
  return r;
}

Result PatchDraw() {
  Result r;
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = 760;
  ni.InImage.Line = 720;
  ni.InImage.XRes = ni.InImage.YRes = 200;
  long type = -1029;
  char* out = nullptr;
  r.msg = PatchCode(nullptr, &out, &ni, &type, &r.status);
  PutImage(&r, out, ni, 1);
  FreeMemory(out);
  return r;
}

/* The gray and 1-bit images of a page, handed out one by one. */
Result Streams() {
  Result r;
  NIDATA ni = Record(P().gray);
  ni.OutImage.BW.Mode = 1;
  r.msg = MultiStream(Px(P().gray), nullptr, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  for (int i = 0; i < 4 && r.msg == 0; ++i) {
    char* out = nullptr;
    NIDATA got = ni;
    long status = 0;
    const long msg = GetMultipleImage(nullptr, &out, &got, nullptr, &status);
    Put(&r, &msg, sizeof msg);
    Put(&r, &status, sizeof status);
    if (msg == 0) PutImage(&r, out, got, (got.OutImage.OutMode & 0x7F) == OV_MODE_GRAY ? 1 : 0);
    FreeMemory(out);
    if (msg != 0) break;
  }
  return r;
}

Result Merge() {
  Result r;
  NIDATA ni = Record(P().colour);
  ni.InImage.ScanType = 2;
  ni.OutImage.Merge2Side = 0x01;
  ni.OutImage.AutoCrop = 0x10;
  char* out = nullptr;
  r.msg = Merge2Side(Px(P().colour), &out, &ni, Px(P().rear), &r.status);
  PutImage(&r, out, ni, 3);
  FreeMemory(out);
  return r;
}

Result BookScan() {
  Result r;
  NIDATA ni = Record(P().colour);
  char* out = nullptr;
  r.msg = BookScanCorrection(Px(P().colour), &out, &ni, nullptr, &r.status);
  PutImage(&r, out, ni, 3);
  FreeMemory(out);
  return r;
}

Result Edges() {
  Result r;
  NIDATA ni = Record(P().colour);
  ni.OutImage.EdgeCleanup = EDGE_AUTOMODE | EDGE_FILLROUNDCORNER | EDGE_FILLCORNER | EDGE_DETECTDOCUMENTCOLOR;
  ni.OutImage.Edge = NIEDGE{10, 10, 10, 10};
  char* out = nullptr;
  r.msg = EdgeCleanup(Px(P().colour), &out, &ni, nullptr, &r.status);
  PutImage(&r, out, ni, 3);
  FreeMemory(out);
  return r;
}

Result Despeckled() {
  Result r;
  NIDATA ni = Record(P().gray);
  ni.InImage.ScanMode = OV_MODE_BW;
  ni.InImage.BitsPerPixel = 1;
  ni.InImage.SamplesPerPixel = 1;
  ni.InImage.BytesPerLine = P().bwBpl;
  ni.OutImage.OutMode = OV_MODE_BW;
  ni.OutImage.DespeckleInvert = 1; /* the source stays as it is */
  ni.OutImage.DespeckleWindow = 3;
  ni.OutImage.DespeckleCount = 2;
  char* out = nullptr;
  r.msg = DoDespeckle(reinterpret_cast<char*>(P().bw.data()), &out, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  if (r.msg == 0) Put(&r, out, size_t(P().bwBpl) * ni.InImage.Line);
  FreeMemory(out);
  return r;
}

Result Filter() {
  Result r;
  NIDATA ni = Record(P().gray);
  ni.OutImage.FilterType = 3;
  ni.OutImage.FilterLevel = 2;
  char* out = nullptr;
  r.msg = DoFilter(Px(P().gray), &out, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  if (r.msg == 0) Put(&r, out, size_t(ni.InImage.Pixel) * ni.InImage.Line);
  FreeMemory(out);
  return r;
}

Result DetectOnly() {
  Result r;
  NIDATA ni = Record(P().flatbed);
  ni.InImage.ScanType = 0;
  MCDDetectResult table[4];
  memset(table, 0, sizeof table);
  MCDDetectResult* p = table;
  long capacity = 4;
  r.msg = DeskewCropOnlyDetectAngle(Px(P().flatbed), &p, &ni, &capacity, &r.status);
  Put(&r, table, sizeof table);
  Put(&r, &capacity, sizeof capacity);
  return r;
}

Result PunchHoles() {
  Result r;
  NIDATA ni = Record(P().gray);
  const size_t n = size_t(ni.InImage.Pixel) * ni.InImage.Line;
  CallerBlock out(n);
  r.msg = PunchHoleRemoval(Px(P().gray), &out.p, &ni, nullptr, &r.status);
  PutRecord(&r, ni);
  Put(&r, out.p, n);
  return r;
}

struct Case {
  const char* name;
  Result (*run)();
  /* the statuses beside Msg -4001: -1012, or what the export's rules give
   * for its module's failure */
  long lowMemoryStatus = SS_LOWMEMORY, moduleStatus = SS_LOWMEMORY;
  /* a success with another result: the crop-and-deskew engine goes on
   * without what it could not make, with a warning */
  bool fallbacks = false;
};

const Case kCases[] = {
    /* the engine's low memory is its Msg, the status kept at 0 */
    {"AutoOrientation", Orientation, SS_LOWMEMORY, SS_SUCCESS},
    {"BlankPageDetection", BlankPage, SS_LOWMEMORY, SS_SUCCESS},
    /* the dropout drivers answer a refused work image with -4001 as status,
     * a stage's result with status 0 */
    {"AdvColorDrop", ColourDrop, -4001, SS_SUCCESS},
    {"AutoColorDetection", AutoColour},
    {"BackgroundProcess", Background},
    {"lThreshold", ThresholdRaw},
    {"lThreshold G4 TIFF", ThresholdG4},
    {"JpegEncoder", Encode},
    {"JpegDecoder", Decode},
    {"TaiwanIDCard", TaiwanId, SS_LOWMEMORY, SS_LOWMEMORY, true},
    {"BarcodeDetection", Barcode},
    {"BarcodeDetection decoded", BarcodeDecoded},
    {"PatchCode read", PatchRead},
    {"PatchCode draw", PatchDraw},
    /* the threshold's failure: -1011 */
    {"MultiStream", Streams, SS_LOWMEMORY, -1011},
    {"Merge2Side", Merge, SS_LOWMEMORY, SS_LOWMEMORY, true},
    /* a module's failure: -1015 */
    {"BookScanCorrection", BookScan, SS_LOWMEMORY, -1015},
    {"EdgeCleanup", Edges},
    {"DoFilter", Filter},
    {"DoDespeckle", Despeckled},
    {"DeskewCropOnlyDetectAngle", DetectOnly},
    {"PunchHoleRemoval", PunchHoles, SS_LOWMEMORY, -1015},
};

void Sweep(const Case& c) {
  SCOPED_TRACE(c.name);
  P();
  /* the first call makes what the library keeps from call to call */
  const Result first = c.run();
  ov_test::FailAllocation(0);
  const Result ref = c.run();
  const long requests = ov_test::FailAllocation(0);
  ASSERT_TRUE(ref == first) << "the unhindered call is not repeatable";
  ASSERT_GT(requests, 0) << "the call makes no request";
  int failed = 0, same = 0, fellBack = 0, missed = 0, faults = 0;
  std::vector<std::pair<long, int>> codes;
  codes.reserve(32); /* no block of the test's own made inside the loop */
  int64_t blocks = 0;
  long live = 0;
  /* round 0 refuses nothing: the counts of blocks out to hold after each round */
  for (long i = 0; i <= requests && faults < 3; ++i) {
    /* the checks of a round come after its counts: a failed check makes
     * blocks of the test framework's own */
    long msg = 0, status = 0;
    bool reached = true, otherSuccess = false, lowStatus = true, nextSame = true;
    {
      ov_test::FailAllocation(i);
      const Result r = c.run();
      reached = i == 0 || ov_test::AllocationsFailed() != 0;
      ov_test::FailAllocation(0);
      msg = r.msg;
      status = r.status;
      if (i == 0) {
        nextSame = r == ref;
      } else if (!reached) {
        ++missed; /* this run made fewer requests (the workers' share varies) */
      } else if (r == ref) {
        ++same;
      } else if (r.msg == ref.msg && r.status == ref.status) {
        ++fellBack;
      } else {
        ++failed;
        auto at = std::find_if(codes.begin(), codes.end(), [&](const auto& e) { return e.first == r.msg; });
        if (at != codes.end())
          ++at->second;
        else if (codes.size() < codes.capacity())
          codes.emplace_back(r.msg, 1);
        otherSuccess = r.msg == 0;
        lowStatus = r.msg != ERR_LOWMEMORY || r.status == c.lowMemoryStatus || r.status == c.moduleStatus;
      }
      const Result next = c.run();
      nextSame = nextSame && next == ref;
    }
    const int64_t blocksAfter = MemoryBlocksOut();
    const long liveAfter = ov_test::LiveBlocks();
    if (getenv("OV_OOM_TRACE"))
      printf("%s %ld: msg %ld status %ld blocks %lld live %ld\n", c.name, i, msg, status, (long long)blocksAfter,
             liveAfter);
    if (i == 0) {
      ASSERT_TRUE(nextSame) << "the unhindered call is not repeatable";
      blocks = blocksAfter;
      live = liveAfter;
      continue;
    }
    const bool fault = otherSuccess || !lowStatus || !nextSame || blocksAfter != blocks || liveAfter != live;
    {
      SCOPED_TRACE(testing::Message() << "request " << i << " of " << requests << " refused: msg " << msg
                                      << " status " << status);
      EXPECT_FALSE(otherSuccess) << "a success with other codes than the reference's";
      EXPECT_TRUE(lowStatus) << "low memory, status " << status;
      EXPECT_TRUE(nextSame) << "the next call differs";
      EXPECT_EQ(blocksAfter, blocks) << "library blocks held after the next call";
      EXPECT_EQ(liveAfter, live) << "blocks held after the next call";
    }
    if (fault) {
      faults += 1;
      /* from here on, beside the framework's record of the failure */
      blocks = MemoryBlocksOut();
      live = ov_test::LiveBlocks();
    }
  }
  std::string list;
  EXPECT_TRUE(c.fallbacks || fellBack == 0) << fellBack << " successes with another result";
  std::sort(codes.begin(), codes.end());
  for (const auto& [msg, n] : codes) list += " " + std::to_string(msg) + " x" + std::to_string(n);
  printf("%-26s msg %5ld: %4ld requests: %d failed (%s), %d same result, %d fallback, %d not reached\n", c.name,
         ref.msg, requests, failed, list.empty() ? "" : list.c_str() + 1, same, fellBack, missed);
}

TEST(OutOfMemoryExports, EveryRequestOfEachExport) {
  const int64_t before = MemoryBlocksOut();
  ASSERT_EQ(InitializeLib("oom_exports_test"), 0);
  const char* only = getenv("OV_OOM_ONLY");
  for (const Case& c : kCases) {
    if (only && std::string(only) != c.name) continue;
    Sweep(c);
  }
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(MemoryBlocksOut(), before) << "blocks held after the last termination";
}

/* The last stop of an export without a status: an exception of the work
 * becomes the export's own failure value, its own result stays. */
TEST(ExportGuard, ExportsWithoutStatusAnswerTheirFailureValue) {
  void (*const throws[])() = {
      [] { throw std::bad_alloc(); },
      [] {
        ov_test::FailAllocation(1);
        std::vector<uint8_t> refused(100);
      },
      [] { throw 7; },
  };
  for (auto work : throws) {
    int block = 0;
    EXPECT_EQ(OvGuardValue(static_cast<void*>(&block), [&]() -> void* {
                work();
                return nullptr;
              }),
              &block);
    EXPECT_EQ(OvGuardValue(0L, [&] {
                work();
                return 5L;
              }),
              0L);
    bool after = false;
    OvGuardVoid([&] {
      work();
      after = true;
    });
    EXPECT_FALSE(after);
  }
  ov_test::FailAllocation(0);
  EXPECT_EQ(OvGuardValue(-1L, [] { return 9L; }), 9L);
  bool ran = false;
  OvGuardVoid([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
