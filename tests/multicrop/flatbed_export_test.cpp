// The flatbed road of DeskewCrop, DeskewCrop_FB_NoUpperCover and the
// document store that GetMultipleImage empties. The program holds the whole
// library (export layer and module objects, as liborvane.so does), so that
// the page analysis can be given documents directly, the search's option
// and input observed, edge clean-up replaced, and allocations refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api/multiimage.h"
#include "bgalloc_fail.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "multicrop/multicrop.h"
#include "orvane.h"
#include "support/settings_files.h"
#include "support/upload_server.h"

/* ---- link-time seams (the wrapped symbols are the mangled C++ names) ---- */

extern "C" int __real__Z15MultiCropDeskewmmPhittihdddddhhhPPS_PPmS3_ihlS1_S3_S3_PiPvPPfiiiiP6NIDATAPPlSB_iP14MULTIBANDIMAGEll(
    uint64_t, uint64_t, unsigned char*, int, uint16_t, uint16_t, int, uint8_t, double, double, double, double,
    double, uint8_t, uint8_t, uint8_t, unsigned char***, uint64_t**, uint64_t**, int, uint8_t, int64_t,
    unsigned char***, uint64_t**, uint64_t**, int*, void*, float**, int, int, int, int, NIDATA*, int64_t**,
    int64_t**, int, MULTIBANDIMAGE*, int64_t, int64_t);
// These are the __real_ and __wrap_ names of the GNU linker's --wrap option: a call to the wrapped
// symbol from another object goes to the __wrap_ function, and the __real_ name reaches the
// library's own definition. Because the mangled name is spelled out as extern "C", neither
// compiler nor linker compares the parameter lists with the library's, so a changed signature has
// to be followed here by hand, in the declaration and in the wrapper.
extern "C" long __real__Z15INT_EdgeCleanupPcPS_P6NIDATAPvPl(char*, char**, NIDATA*, void*, long*);

namespace {

/* What the search was given. */
struct SearchSeen {
  // Calls are counted from the last reset, so a test that sets up with one call must clear the
  // count before the call it measures.
  int calls = 0;
  // -1 is not among the options the tests expect, so a search that did not run cannot pass for one
  // that did.
  int option = -1;
  int idCard = -1;
  // Filled only when imageBytes is non-zero. The tests that set imageBytes use the packed size of
  // the page, W * H * bytes per pixel, which is also how much the search's image argument must
  // hold.
  std::vector<uint8_t> image;
  size_t imageBytes = 0; /* bytes to copy from the image argument, 0 = none */
} g_search;

/* Edge clean-up replaced: 0 passes to the library, 1 fails document
 * g_edgeFailAt, 2 cuts two pixels off every side (fails g_edgeFailAt). */
struct EdgeSeen {
  int mode = 0;
  int calls = 0;
  // Compared with a call index that starts at 0, so -1 fails no call.
  int failAt = -1;
  bool aliased = false; /* a call whose destination held the source */
  // The EdgeCleanup bits of the latest call only; earlier calls are overwritten.
  uint8_t lastBits = 0;
} g_edge;

}  // namespace

// Stands in front of the page search: it notes the option, the identity-card flag and, if asked,
// the pixels, checks that the output pointers are still null, then forwards every argument
// unchanged. The real search therefore still runs and produces the documents; only the analysis
// inside it is replaced, through Inject.
extern "C" int __wrap__Z15MultiCropDeskewmmPhittihdddddhhhPPS_PPmS3_ihlS1_S3_S3_PiPvPPfiiiiP6NIDATAPPlSB_iP14MULTIBANDIMAGEll(
    uint64_t xsize, uint64_t ysize, unsigned char* image, int mode, uint16_t rx, uint16_t ry, int option,
    uint8_t r, double u, double d, double l, double rr, double between, uint8_t g, uint8_t b, uint8_t grayOut,
    unsigned char*** pOutImage, uint64_t** pOutWidth, uint64_t** pOutHeight, int autoCrop, uint8_t backgroundIn,
    int64_t debugLevel, unsigned char*** tImage, uint64_t** tWidth, uint64_t** tHeight, int* count, void* spare,
    float** angle, int at, int ab, int al, int ar, NIDATA* pNi, int64_t** xs, int64_t** ys, int idCard,
    MULTIBANDIMAGE* bands, int64_t bandNum, int64_t spare39) {
  ++g_search.calls;
  g_search.option = option;
  g_search.idCard = idCard;
  // Copied before the real search runs, so the test compares the input as it was handed over and
  // does not depend on the buffer after the call.
  if (g_search.imageBytes && image) g_search.image.assign(image, image + g_search.imageBytes);
  /* the store was emptied before the search */
  EXPECT_EQ(*pOutImage, nullptr);
  // Checked through the caller's pointers, so documents left over from an earlier page would show
  // up here, before the search could overwrite their addresses.
  EXPECT_EQ(*pOutWidth, nullptr);
  EXPECT_EQ(*angle, nullptr);
  return __real__Z15MultiCropDeskewmmPhittihdddddhhhPPS_PPmS3_ihlS1_S3_S3_PiPvPPfiiiiP6NIDATAPPlSB_iP14MULTIBANDIMAGEll(
      xsize, ysize, image, mode, rx, ry, option, r, u, d, l, rr, between, g, b, grayOut, pOutImage, pOutWidth,
      pOutHeight, autoCrop, backgroundIn, debugLevel, tImage, tWidth, tHeight, count, spare, angle, at, ab, al, ar,
      pNi, xs, ys, idCard, bands, bandNum, spare39);
}

// Replaces the clean-up of one document. It first records what the caller passed, in all modes,
// then acts by g_edge.mode. A failure is reported twice, in the return value and in *pStatus, and
// leaves *pDes and the output size as they were.
extern "C" long __wrap__Z15INT_EdgeCleanupPcPS_P6NIDATAPvPl(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                                            long* pStatus) {
  // The index is taken before counting, so the first document is call 0 and failAt = 1 hits the
  // second.
  const int call = g_edge.calls++;
  g_edge.lastBits = pNi->OutImage.EdgeCleanup;
  // Looks at the destination as it is on entry; it must be read before mode 2 stores its own block
  // there.
  if (pDes && *pDes == pSrc) g_edge.aliased = true;
  if (g_edge.mode == 0) return __real__Z15INT_EdgeCleanupPcPS_P6NIDATAPvPl(pSrc, pDes, pNi, pReserved, pStatus);
  if (call == g_edge.failAt) {
    *pStatus = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  // Success without an image: neither *pDes nor the output size is written. This is enough for
  // tests that only count calls and look at the request bits.
  if (g_edge.mode == 1) return 0;
  // Rows are taken as packed, w * P bytes apart; BytesPerLine is not consulted.
  const uint32_t w = pNi->InImage.Pixel, h = pNi->InImage.Line, P = pNi->InImage.BitsPerPixel / 8;
  // Sized for the picture less two pixels on each side: a 60 x 40 colour document gives 56 * 36 *
  // 3 = 6048 bytes. It comes from the library's allocator because the block is handed out as a
  // document and released with FreeMemory. A document needs more than four pixels each way, since
  // w - 4 and h - 4 are unsigned.
  unsigned char* out = static_cast<unsigned char*>(AllocateMemory(nullptr, uint64_t{w - 4} * (h - 4) * P, 0));
  // Source rows 2 to h - 3 become rows 0 to h - 5. In the 60 x 40 colour example row 2 is read
  // from byte (2 * 60 + 2) * 3 = 366 and written to byte 0, and row 37 is the last one copied.
  for (uint32_t y = 2; y + 2 < h; ++y)
    memcpy(out + uint64_t{y - 2} * (w - 4) * P, pSrc + (uint64_t{y} * w + 2) * P, uint64_t{w - 4} * P);
  *pDes = reinterpret_cast<char*>(out);
  // The new size travels in the record, next to the new block; a caller that took one without the
  // other would read the document with the wrong row length.
  pNi->OutImage.ImageWidth = w - 4;
  pNi->OutImage.ImageHeight = h - 4;
  return 0;
}

namespace {

/* ---- injected page analysis: documents as crop boxes at angle 0 ---- */

struct Box {
  // With exclusive ends the size is a plain difference: 10 to 70 is 60 pixels wide.
  int x0, y0, x1, y1; /* right and bottom exclusive */
  double angleRad;
};
// Read by Inject at the time of each search, so a test that changes the list between two calls
// changes the documents of the next page only.
std::vector<Box> g_boxes;

// Zero-filled array from the library's allocator, since Inject leaves its arrays with the library
// and frees none of them. Returns null when the allocation is refused.
template <class T>
T* Arr(size_t n) {
  // The extra byte keeps the request above zero when there are no documents.
  return static_cast<T*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(n * sizeof(T) + 1), OV_ALLOC_ZEROFILL));
}

// Takes the place of the page analysis: it describes the boxes in g_boxes as if they had been
// traced. The return value is 0 on both paths, so success or lack of memory is told by *outcome
// alone, and the document count is stored only on success.
int Inject(MCDCall* c, int* outcome) {
  const size_t n = g_boxes.size();
  *outcome = MCD_TRACED;
  MCDBoundary& b = c->bp;
  b.area_color = Arr<int>(n);
  b.min_x = Arr<int>(n);
  b.max_x = Arr<int>(n);
  b.min_y = Arr<int>(n);
  b.max_y = Arr<int>(n);
  b.str_x = Arr<int>(n);
  b.str_y = Arr<int>(n);
  b.end_x = Arr<int>(n);
  b.end_y = Arr<int>(n);
  b.angle = Arr<double>(n);
  // Four entries per document here, against one in the arrays above. Nothing below fills them, nor
  // area_color, so they keep the zeros of the allocation.
  b.point_x = Arr<double>(4 * n);
  b.point_y = Arr<double>(4 * n);
  b.slope = Arr<double>(4 * n);
  b.intercept = Arr<double>(4 * n);
  // All requests are made first and tested together. After a refusal the arrays that were obtained
  // stay in the call's structure and are not released here.
  if (!b.area_color || !b.min_x || !b.max_x || !b.min_y || !b.max_y || !b.str_x || !b.str_y || !b.end_x ||
      !b.end_y || !b.angle || !b.point_x || !b.point_y || !b.slope || !b.intercept) {
    *outcome = MCD_TRACE_NOMEM;
    return 0;
  }
  for (size_t i = 0; i < n; ++i) {
    const Box& d = g_boxes[i];
    b.min_x[i] = d.x0;
    // The max values name the last pixel inside the box while the end values below keep the
    // exclusive edge: for the first box max_x is 69 and end_x is 70.
    b.max_x[i] = d.x1 - 1; /* the box, inclusive */
    b.min_y[i] = d.y0;
    b.max_y[i] = d.y1 - 1;
    b.str_x[i] = d.x0;
    b.str_y[i] = d.y0;
    b.end_x[i] = d.x1;
    b.end_y[i] = d.y1;
    b.angle[i] = d.angleRad;
  }
  *c->DocOutNumber = static_cast<int>(n);
  return 0;
}

// Repeatable pseudo-random bytes: a seed gives the same page in every run, so a mismatch can be
// reproduced. Noise makes a cut that is off by a pixel or a row differ from the expected bytes,
// which a flat or regular page might hide.
std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    // Unsigned arithmetic, so the overflow wraps by definition. The byte is taken from bits 16 to
    // 23 because the lowest bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// A record that DeskewCrop accepts as it stands; the refusal tests spoil one field of it at a
// time. Rows are packed, and 8 bits goes with ScanMode 2 while 24 bits goes with ScanMode 4, a
// pairing whose violation is refused.
NIDATA FlatbedRecord(int bits, uint32_t w, uint32_t h) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 0;
  ni.InImage.ScanMode = bits == 8 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(bits / 8);
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = w * (bits / 8);
  ni.InImage.XRes = ni.InImage.YRes = 100;
  // On the dark side: 200 is refused by the plain crop, and 128 as well as 200 by the open-cover
  // call.
  ni.InImage.BackgroundColor = 10;
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  // Together with Rotate 0 this selects option 2 of the search, as the option table below shows.
  ni.OutImage.AutoCrop = 0x81;
  ni.OutImage.Rotate = 0; /* crop only: the documents are the boxes' pixels */
  // A marker value, so that the first test can see that the crop does not write this field.
  ni.OutImage.RefBlankSize = 0x12345678;
  return ni;
}

// Looks at the four pointers and both counters, since a released array with a stale count or index
// would still mislead the next GetMultipleImage.
bool StoreEmpty() {
  return MCD_pOutImage == nullptr && MCD_pOutWidth == nullptr && MCD_pOutHeight == nullptr && MCD_pAngle == nullptr &&
         MCD_OutNumber == 0 && MCD_NextIndex == 0;
}

/* The box's pixels of a packed page. */
std::vector<uint8_t> Cut(const std::vector<uint8_t>& page, uint32_t w, int P, const Box& b) {
  std::vector<uint8_t> out;
  // Builds the expected document independently of the library, row by row without padding. For the
  // first box on the gray page, row 12 supplies bytes 12 * 240 + 10 = 2890 up to 2950, and 40 such
  // rows make 2400 bytes.
  for (int y = b.y0; y < b.y1; ++y)
    out.insert(out.end(), page.begin() + (size_t{static_cast<size_t>(y)} * w + b.x0) * P,
               page.begin() + (size_t{static_cast<size_t>(y)} * w + b.x1) * P);
  return out;
}

// Frees a block handed out by the library when the scope ends, also when an ASSERT leaves the test
// early. It must not be copied, and two holders must not keep the same block to the end, or it
// would be freed twice.
struct Owned {
  char* p = nullptr;
  ~Owned() {
    if (p) FreeMemory(p);
  }
};

// Common ground of the flatbed tests. The analysis hook, the recorders, the document store and the
// multi-stream list are process-wide, so SetUp resets the test's own globals and TearDown removes
// the hook and whatever documents or images a test left pending.
class Flatbed : public ::testing::Test {
 protected:
  const uint32_t W = 240, H = 180;
  // Different seeds, and in colour three independent bytes per pixel, so that exchanged channels
  // or a wrong pixel size change the result.
  std::vector<uint8_t> gray = Noise(size_t{240} * 180, 3), rgb = Noise(size_t{240} * 180 * 3, 4);
  void SetUp() override {
    MCDSetAnalysis(Inject);
    // The three boxes measure 60 x 40, 80 x 70 and 90 x 60 and do not overlap, so a document
    // handed out in the wrong order is noticed by its size as well as by its pixels.
    g_boxes = {{10, 12, 70, 52, 0.0}, {100, 20, 180, 90, 0.0}, {30, 110, 120, 170, 0.0}};
    g_search = SearchSeen();
    g_edge = EdgeSeen();
    // 0 means that no allocation is refused.
    BgFailAllocation(0);
  }
  void TearDown() override {
    MCDSetAnalysis(nullptr);
    // Needed for tests that end with documents still waiting, which the next test's search wrapper
    // would otherwise find.
    MCDStoreRelease();
    MultiStreamReleaseList();
  }
};

}  // namespace

TEST_F(Flatbed, FirstDocumentThenTheOthersOncePerCall) {
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    const int P = bits / 8;
    std::vector<uint8_t>& page = bits == 8 ? gray : rgb;
    NIDATA ni = FlatbedRecord(bits, W, H);
    DOCINFO info{};
    // A value the call has to overwrite: at angle 0 the result must be exactly 0. The status below
    // starts at 9 for the same reason.
    info.SkewedAngle = 99.0f;
    Owned d;
    long status = 9;
    ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(page.data()), &d.p, &ni, &info, &status), 0);
    // On success the status is the number of documents still waiting: three found, one handed out,
    // two left.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(g_search.option, 2);
    EXPECT_EQ(info.SkewedAngle, 0.0f);
    EXPECT_EQ(uint32_t{ni.OutImage.RefBlankSize}, 0x12345678u) << "left untouched";
    for (size_t i = 0; i < g_boxes.size(); ++i) {
      if (i > 0) {
        // The second document is fetched with a DOCINFO and the third without, so both forms are
        // exercised. The status falls to 3 - 1 - 1 = 1 and then to 0.
        ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, i == 1 ? &info : nullptr, &status), 0);
        EXPECT_EQ(status, static_cast<long>(g_boxes.size() - 1 - i));
      }
      const Box& b = g_boxes[i];
      EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, static_cast<uint32_t>(b.x1 - b.x0)) << i;
      EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, static_cast<uint32_t>(b.y1 - b.y0)) << i;
      const std::vector<uint8_t> want = Cut(page, W, P, b);
      EXPECT_EQ(memcmp(d.p, want.data(), want.size()), 0) << i;
    }
    EXPECT_TRUE(StoreEmpty()) << "the last hand-out empties the store";
    Owned kept;
    // The block changes hands before the next call: that call sets d.p to null, so kept is the one
    // that frees it.
    kept.p = d.p; /* the caller's block stays the caller's */
    EXPECT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), -4005);
    EXPECT_EQ(status, -1009);
    EXPECT_EQ(d.p, nullptr);
  }
}

// The pair of Rotate and AutoCrop is turned into the search's option. With AutoCrop 0x81, Rotate 0
// to 5 gives 2, 0, 4, 9, 13 and 17; with AutoCrop 0 it gives 0, 3, 6, 11, 15 and 19. Rotate values
// above 5 fall back to 0, seen with 6 and 9.
TEST_F(Flatbed, OptionFromRotateAndAutoCrop) {
  const struct {
    uint8_t rotate, autoCrop;
    int option;
  } cases[] = {{0, 0x81, 2}, {1, 0x81, 0}, {2, 0x81, 4}, {3, 0x81, 9}, {4, 0x81, 13}, {5, 0x81, 17}, {6, 0x81, 0},
               {0, 0, 0},    {1, 0, 3},    {2, 0, 6},    {3, 0, 11},   {4, 0, 15},   {5, 0, 19},   {9, 0, 0},
               {1, 1, 0}};
  for (const auto& c : cases) {
    NIDATA ni = FlatbedRecord(8, W, H);
    ni.OutImage.Rotate = c.rotate;
    ni.OutImage.AutoCrop = c.autoCrop;
    Owned d;
    long status = 0;
    // Cleared for each case, so that a call that never reached the search cannot pass on the
    // option of the case before.
    g_search.option = -1;
    // The result is not checked: only the option counts here, and documents left by the call are
    // dropped at the end of the case.
    DeskewCrop(reinterpret_cast<char*>(gray.data()), &d.p, &ni, nullptr, &status);
    EXPECT_EQ(g_search.option, c.option) << int(c.rotate) << " " << int(c.autoCrop);
    MCDStoreRelease();
  }
}

// A single document is handed out by DeskewCrop itself, so nothing is left to fetch and the store
// must already be empty, without a call of GetMultipleImage.
TEST_F(Flatbed, OneDocumentLeavesTheStoreEmpty) {
  g_boxes.resize(1);
  NIDATA ni = FlatbedRecord(8, W, H);
  Owned d;
  long status = 9;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), &d.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(StoreEmpty());
  Owned kept;
  kept.p = d.p;
  EXPECT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), -4005);
  EXPECT_EQ(d.p, nullptr);
}

TEST_F(Flatbed, NewCallReplacesPendingDocuments) {
  NIDATA ni = FlatbedRecord(8, W, H);
  Owned a, b;
  long status = 0;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), &a.p, &ni, nullptr, &status), 0);
  ASSERT_EQ(status, 2);
  ASSERT_EQ(GetMultipleImage(nullptr, &a.p, &ni, nullptr, &status), 0);
  ASSERT_EQ(status, 1);
  // The second page has two documents while one of the first page's three is still pending. A
  // status of 1 after the call is 2 - 1, so the leftover was neither counted nor handed out.
  g_boxes.pop_back();
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), &b.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 1) << "the new page's documents, from its first";
  ASSERT_EQ(GetMultipleImage(nullptr, &b.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> want = Cut(gray, W, 1, g_boxes[1]);
  EXPECT_EQ(memcmp(b.p, want.data(), want.size()), 0);
  EXPECT_TRUE(StoreEmpty());
}

TEST_F(Flatbed, RefusalsLeaveTheStoreEmpty) {
  // The searched flag separates two kinds of refusal: a light background or a missing resolution
  // is turned down only after the search was called, the other cases before it. The store has to
  // end empty either way.
  struct Case {
    const char* name;
    void (*set)(NIDATA*);
    bool nullSrc;
    long msg, status;
    bool searched;
  } cases[] = {
      {"white lid", [](NIDATA* n) { n->InImage.BackgroundColor = 200; }, false, -4002, -1006, true},
      {"16 bits", [](NIDATA* n) { n->InImage.BitsPerPixel = 16; }, false, -4003, -1008, false},
      {"8 bits in colour mode", [](NIDATA* n) { n->InImage.ScanMode = 4; }, false, -4003, -1008, false},
      {"rows shorter than the pixels", [](NIDATA* n) { n->InImage.BytesPerLine = 100; }, false, -4003, -1008,
       false},
      {"null source", [](NIDATA*) {}, true, -4007, -1018, false},
      {"mode 1", [](NIDATA* n) { n->InImage.ScanMode = 1; }, false, -4003, -1006, false},
      {"no resolution", [](NIDATA* n) { n->InImage.XRes = 0; }, false, -4002, -1006, true},
  };
  for (const Case& c : cases) {
    NIDATA ni = FlatbedRecord(8, W, H);
    long status = 0;
    Owned pending;
    // A good call first, leaving two documents waiting, so that an empty store afterwards shows
    // that the refused call dropped them.
    ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), &pending.p, &ni, nullptr, &status), 0);
    ASSERT_EQ(status, 2);
    c.set(&ni);
    char sentinel[4] = "abc";
    // Points at something other than null, so that an untouched *pDes can be told from one that
    // was set to null.
    char* d = sentinel;
    // The good call above has already counted one search.
    g_search.calls = 0;
    EXPECT_EQ(DeskewCrop(c.nullSrc ? nullptr : reinterpret_cast<char*>(gray.data()), &d, &ni, nullptr, &status),
              c.msg)
        << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(d, sentinel) << c.name << ": *pDes untouched";
    EXPECT_EQ(g_search.calls, c.searched ? 1 : 0) << c.name;
    EXPECT_TRUE(StoreEmpty()) << c.name;
  }
  // A null destination does not fit the table, whose cases all pass &d. It is reported with the
  // same pair of codes as a null source.
  NIDATA ni = FlatbedRecord(8, W, H);
  long status = 0;
  EXPECT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), nullptr, &ni, nullptr, &status), -4007);
  EXPECT_EQ(status, -1018);
}

// Refuses the first allocation of a call, then the second, and so on, until a run completes
// without reaching the refused one. Each failure must give the low-memory codes, leave the
// destination null and leave no documents behind.
TEST_F(Flatbed, MemoryFailingInTheSearch) {
  NIDATA ni = FlatbedRecord(24, W, H);
  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    long status = 0;
    Owned pending;
    BgFailAllocation(0);
    // Runs without refusals and fills the store, so the failing call also has to clear an earlier
    // page's documents.
    ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(rgb.data()), &pending.p, &ni, nullptr, &status), 0);
    char* d = nullptr;
    BgFailAllocation(n);
    const long msg = DeskewCrop(reinterpret_cast<char*>(rgb.data()), &d, &ni, nullptr, &status);
    // Lifts the refusal before anything else allocates, and returns how many allocations the call
    // made.
    const int seen = BgFailAllocation(0);
    // A call may succeed although an allocation was refused, so success alone does not end the
    // loop; it ends when fewer than n allocations were seen.
    if (msg == 0) {
      EXPECT_EQ(status, 2) << n;
      FreeMemory(d);
      MCDStoreRelease();
      if (seen < n) break; /* every allocation of the call passed */
      continue;
    }
    ++failures;
    EXPECT_EQ(msg, -4001) << n;
    EXPECT_EQ(status, -1012) << n;
    EXPECT_EQ(d, nullptr) << n;
    EXPECT_TRUE(StoreEmpty()) << n;
  }
  // Guards against a loop that proves nothing because hardly any refusal reached the library.
  EXPECT_GT(failures, 5);
}

TEST_F(Flatbed, ListBeforeStore) {
  NIDATA ni = FlatbedRecord(24, W, H);
  Owned d;
  long status = 0;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(rgb.data()), &d.p, &ni, nullptr, &status), 0);
  ASSERT_EQ(status, 2);
  // A copy, so that the multi-stream settings do not leak into the record used to fetch the
  // images.
  NIDATA ms = ni;
  ms.InImage.ScanType = 1;
  ms.OutImage.OutMode = 3;
  ms.OutImage.BW.Threshold = 128;
  ASSERT_EQ(MultiStream(reinterpret_cast<char*>(rgb.data()), nullptr, &ms, nullptr, &status), 0);
  ASSERT_EQ(status, 2);
  // Zeroed before each fetch, so that the mode read afterwards was written by that fetch.
  ni.OutImage.OutMode = 0;
  ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(int{ni.OutImage.OutMode}, 2);
  // The full page width, not the width of a box: this image comes from the multi-stream list.
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, W);
  ni.OutImage.OutMode = 0;
  ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(int{ni.OutImage.OutMode}, 1);
  // Counts the list only: it is 0 after the list's last image although two documents are still
  // waiting in the store.
  EXPECT_EQ(status, 0);
  for (size_t i = 1; i < g_boxes.size(); ++i) {
    ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, static_cast<long>(g_boxes.size() - 1 - i));
    const std::vector<uint8_t> want = Cut(rgb, W, 3, g_boxes[i]);
    EXPECT_EQ(memcmp(d.p, want.data(), want.size()), 0) << "the documents wait behind the list";
  }
}

// Documents 0 and 2 are trimmed by the replacement clean-up and document 1 fails. The crop as a
// whole still succeeds, and the failed document is handed out in its original size and pixels.
TEST_F(Flatbed, EdgeCleanupReplacesADocumentOnlyOnSuccess) {
  NIDATA ni = FlatbedRecord(24, W, H);
  ni.OutImage.EdgeCleanup = EDGE_AUTOMODE;
  g_edge.mode = 2;
  g_edge.failAt = 1;
  Owned d;
  long status = 0;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(rgb.data()), &d.p, &ni, nullptr, &status), 0);
  // All three documents are cleaned within DeskewCrop, before the first fetch, so call index and
  // document index are the same.
  EXPECT_EQ(g_edge.calls, 3);
  EXPECT_FALSE(g_edge.aliased) << "a document is not both source and destination";
  for (size_t i = 0; i < g_boxes.size(); ++i) {
    if (i > 0) {
      ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), 0);
    }
    Box b = g_boxes[i];
    // The expected box shrinks by two pixels per side: the first becomes 12, 14, 68, 50, which is
    // 56 x 36. It is a copy, as g_boxes is still needed for the later documents.
    if (i != 1) b = {b.x0 + 2, b.y0 + 2, b.x1 - 2, b.y1 - 2, 0};
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, static_cast<uint32_t>(b.x1 - b.x0)) << i;
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, static_cast<uint32_t>(b.y1 - b.y0)) << i;
    const std::vector<uint8_t> want = Cut(rgb, W, 3, b);
    EXPECT_EQ(memcmp(d.p, want.data(), want.size()), 0) << i << (i == 1 ? ": the failed clean-up kept it" : "");
  }
}

TEST_F(Flatbed, EdgeCleanupRequests) {
  // Which request bits start the clean-up and what it then receives. EDGE_FIXMODE alone starts
  // none, but is passed along when combined with EDGE_AUTOTEARMODE; EDGE_TAIWANIDCARDBORDER
  // arrives as EDGE_TAIWANIDCARD.
  const struct {
    uint8_t bits;
    int calls;
    uint8_t passed;
  } cases[] = {{EDGE_FIXMODE, 0, 0},
               {EDGE_AUTOMODE, 3, EDGE_AUTOMODE},
               {EDGE_AUTOTEARMODE | EDGE_FIXMODE, 3, EDGE_AUTOTEARMODE | EDGE_FIXMODE},
               {EDGE_TAIWANIDCARD, 3, EDGE_TAIWANIDCARD},
               {EDGE_TAIWANIDCARDBORDER, 3, EDGE_TAIWANIDCARD}};
  for (const auto& c : cases) {
    NIDATA ni = FlatbedRecord(8, W, H);
    ni.OutImage.EdgeCleanup = c.bits;
    g_edge = EdgeSeen();
    g_edge.mode = 1;
    Owned d;
    long status = 0;
    ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), &d.p, &ni, nullptr, &status), 0);
    EXPECT_EQ(g_edge.calls, c.calls) << int(c.bits);
    // Without a call lastBits still holds its reset value and says nothing.
    if (c.calls) {
      EXPECT_EQ(g_edge.lastBits, c.passed) << int(c.bits);
    }
    MCDStoreRelease();
  }
  // the library's own clean-up on the documents: each is handed out with its size
  NIDATA ni = FlatbedRecord(24, W, H);
  ni.OutImage.EdgeCleanup = EDGE_AUTOMODE;
  // The reset puts the mode back to 0, so the real clean-up runs. Its output size on noise is not
  // predicted; only a non-zero width is asked for.
  g_edge = EdgeSeen();
  Owned d;
  long status = 0;
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(rgb.data()), &d.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(g_edge.calls, 3);
  EXPECT_EQ(status, 2);
  EXPECT_GT(uint32_t{ni.OutImage.ImageWidth}, 0u);
}

TEST_F(Flatbed, OpenCoverRunsOnTheDifference) {
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    const int P = bits / 8;
    std::vector<uint8_t>& lit = bits == 8 ? gray : rgb;
    // One byte per pixel for both depths: the lamp-off scan is gray even when the lamp-on scan is
    // colour.
    std::vector<uint8_t> dark = Noise(size_t{W} * H, 9);
    // Halving limits the lamp-off values to 127, so lamp-on values from 128 upwards leave a
    // positive difference, while darker ones may hit the clamp.
    for (auto& v : dark) v = static_cast<uint8_t>(v / 2);
    std::vector<uint8_t> diff(size_t{W} * H * P);
    // The one lamp-off byte of a pixel is taken from each of its channels. Lamp-on 200 with
    // lamp-off 50 gives 150; lamp-on 40 with lamp-off 100 would be -60 and becomes 0.
    for (size_t k = 0; k < size_t{W} * H; ++k)
      for (int c = 0; c < P; ++c) diff[k * P + c] = static_cast<uint8_t>(std::max(0, lit[k * P + c] - dark[k]));
    NIDATA ni = FlatbedRecord(bits, W, H);
    g_search.imageBytes = diff.size();
    Owned d;
    long status = 0;
    ASSERT_EQ(DeskewCrop_FB_NoUpperCover(reinterpret_cast<char*>(lit.data()), reinterpret_cast<char*>(dark.data()),
                                         &d.p, &ni, nullptr, 0, &status),
              0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(g_search.image, diff) << "the search sees lamp-on minus lamp-off, clamped at 0";
    const std::vector<uint8_t> want = Cut(diff, W, P, g_boxes[0]);
    EXPECT_EQ(memcmp(d.p, want.data(), want.size()), 0);
    MCDStoreRelease();
  }
}

TEST_F(Flatbed, OpenCoverRefusals) {
  std::vector<uint8_t> dark(size_t{W} * H, 5);
  // Unlike the plain crop, which refuses a light background after calling the search, the
  // open-cover call turns down every one of these cases before it. 128 is itself refused.
  struct Case {
    const char* name;
    void (*set)(NIDATA*);
    bool nullLit, nullDark;
    long msg, status;
  } cases[] = {
      {"feeder scan", [](NIDATA* n) { n->InImage.ScanType = 1; }, false, false, -4002, -1007},
      {"backing 128", [](NIDATA* n) { n->InImage.BackgroundColor = 128; }, false, false, -4002, -1007},
      {"white backing", [](NIDATA* n) { n->InImage.BackgroundColor = 200; }, false, false, -4002, -1007},
      {"null lamp-off scan", [](NIDATA*) {}, false, true, -4007, -1018},
      {"null lamp-on scan", [](NIDATA*) {}, true, false, -4007, -1018},
      {"mode 1", [](NIDATA* n) { n->InImage.ScanMode = 1; }, false, false, -4003, -1006},
      {"32 bits", [](NIDATA* n) { n->InImage.BitsPerPixel = 32; }, false, false, -4003, -1008},
  };
  for (const Case& c : cases) {
    NIDATA ni = FlatbedRecord(8, W, H);
    c.set(&ni);
    Owned d;
    long status = 0;
    g_search.calls = 0;
    EXPECT_EQ(DeskewCrop_FB_NoUpperCover(c.nullLit ? nullptr : reinterpret_cast<char*>(gray.data()),
                                         c.nullDark ? nullptr : reinterpret_cast<char*>(dark.data()), &d.p, &ni,
                                         nullptr, 0, &status),
              c.msg)
        << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(d.p, nullptr) << c.name;
    EXPECT_EQ(g_search.calls, 0) << c.name;
  }
  long status = 0;
  char* d = nullptr;
  // Both scans are valid here, so the codes belong to the missing record alone.
  EXPECT_EQ(DeskewCrop_FB_NoUpperCover(reinterpret_cast<char*>(gray.data()), reinterpret_cast<char*>(dark.data()),
                                       &d, nullptr, nullptr, 0, &status),
            -4003);
  EXPECT_EQ(status, -1013);
}

/* ---- the diagnostic upload of the detection table ---- */

// The detection table's first index asks the flatbed search for identity-card
// mode (1 only); the export hands the table back with index 0 in record 0,
// for the plain page and for bands alike.
TEST_F(Flatbed, DetectionTableAsksForIdentityCardMode) {
  const struct {
    int64_t first;
    int idCard;
  } cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}};
  // Each first index is tried with the page as one block and as two bands, which must lead to the
  // same search arguments and the same table.
  for (bool bands : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "first index " << c.first << (bands ? ", bands" : ""));
      NIDATA ni = FlatbedRecord(8, W, H);
      MCDDetectResult table[4];
      // The fill pattern marks records that the call does not write; the fourth one is checked for
      // it below.
      memset(table, 0x5A, sizeof table);
      // Input and output share this field: it carries the request into the call and is overwritten
      // with 0 in the first record.
      table[0].index = c.first;
      MCDDetectResult* t = table;
      long cap = 4, status = 0;
      g_search = SearchSeen();
      if (bands) {
        MULTIBANDIMAGE mb[2];
        for (int i = 0; i < 2; ++i) {
          memset(&mb[i], 0, sizeof mb[i]);
          // The bands are the upper and lower 90 lines of the same gray page, so the second starts
          // at byte 90 * 240 = 21600.
          mb[i].pBand = gray.data() + size_t{static_cast<size_t>(i)} * (H / 2) * W;
          mb[i].Lines = H / 2;
        }
        ASSERT_EQ(DeskewCropOnlyDetectAngle_MB(2, mb, &t, &ni, &cap, &status), 0);
      } else {
        ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(gray.data()), &t, &ni, &cap, &status), 0);
      }
      EXPECT_EQ(g_search.calls, 1);
      EXPECT_EQ(g_search.option, 20);
      EXPECT_EQ(g_search.idCard, c.idCard);
      // For the detection calls the status is the number of records written, not the number still
      // waiting.
      EXPECT_EQ(status, 3);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(int64_t{table[k].index}, k);
        EXPECT_EQ(int64_t{table[k].width}, g_boxes[static_cast<size_t>(k)].x1 - g_boxes[static_cast<size_t>(k)].x0);
      }
      EXPECT_EQ(int64_t{table[3].index}, 0x5A5A5A5A5A5A5A5AL);
      EXPECT_TRUE(StoreEmpty());
    }
  // The whole-page crop never asks for it.
  NIDATA ni = FlatbedRecord(8, W, H);
  Owned d;
  long status = 0;
  g_search = SearchSeen();
  ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(gray.data()), &d.p, &ni, nullptr, &status), 0);
  EXPECT_EQ(g_search.idCard, 0);
}

// The page of a flatbed call is the window InImage.x, InImage.y of the source
// lines: the search sees exactly the window's pixels and the documents are
// cut from it, whatever lies around it (here other noise) and however long
// the lines are.
TEST_F(Flatbed, TheWindowOfTheSourceLinesIsThePage) {
  const struct {
    int bits;
    uint16_t x, y;
    uint32_t extra; /* line bytes beyond the window's right edge */
  } cases[] = {{8, 0, 0, 0}, {8, 17, 0, 0}, {8, 0, 9, 0}, {8, 17, 9, 5}, {24, 13, 21, 0}, {24, 3, 2, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits, window at " << c.x << ", " << c.y << ", " << c.extra
                                      << " more bytes per line");
    const uint32_t P = static_cast<uint32_t>(c.bits / 8);
    const std::vector<uint8_t>& page = c.bits == 8 ? gray : rgb;
    // For the last case, (3 + 240) * 3 + 7 = 736 bytes per line and 2 + 180 = 182 lines.
    const uint32_t line = (c.x + W) * P + c.extra, lines = c.y + H;
    std::vector<uint8_t> source = Noise(size_t{line} * lines, 11);
    // Plants the known page in the noise: in the last case row r lands at byte (2 + r) * 736 + 9.
    for (uint32_t r = 0; r < H; ++r)
      memcpy(&source[size_t{c.y + r} * line + size_t{c.x} * P], &page[size_t{r} * W * P], size_t{W} * P);
    char* src = reinterpret_cast<char*>(source.data());
    // A fresh record for each of the three calls, because a call writes its results into the
    // record it is given.
    auto record = [&] {
      NIDATA ni = FlatbedRecord(c.bits, W, H);
      ni.InImage.x = c.x;
      ni.InImage.y = c.y;
      ni.InImage.BytesPerLine = line;
      return ni;
    };

    NIDATA ni = record();
    Owned d;
    long status = 0;
    g_search = SearchSeen();
    g_search.imageBytes = size_t{W} * H * P;
    ASSERT_EQ(DeskewCrop(src, &d.p, &ni, nullptr, &status), 0);
    EXPECT_TRUE(g_search.image == page) << "the search saw the window";
    for (size_t i = 0; i < g_boxes.size(); ++i) {
      if (i > 0) {
        ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status), 0);
      }
      const std::vector<uint8_t> want = Cut(page, W, static_cast<int>(P), g_boxes[i]);
      // The size is settled first, and fatally, so that the comparison does not run past a smaller
      // document.
      ASSERT_EQ(uint64_t{ni.OutImage.ImageWidth} * ni.OutImage.ImageHeight * P, want.size()) << i;
      EXPECT_EQ(memcmp(d.p, want.data(), want.size()), 0) << "document " << i;
    }

    ni = record();
    MCDDetectResult table[4];
    memset(table, 0, sizeof table);
    MCDDetectResult* t = table;
    long cap = 4;
    g_search = SearchSeen();
    g_search.imageBytes = size_t{W} * H * P;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
    EXPECT_TRUE(g_search.image == page) << "the detection table's search saw the window";

    ni = record();
    Owned s;
    g_search = SearchSeen();
    g_search.imageBytes = size_t{W} * H * P;
    ASSERT_EQ(SwitchBackground(src, &s.p, &ni, nullptr, &status), 0);
    EXPECT_TRUE(g_search.image == page) << "the background switch's search saw the window";
  }
}

namespace {

const char kUploadToken[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

/* The time text of a call at t, written by strftime: the asctime form
 * (day of month padded with a blank) with blanks and colons made "_". */
std::string TimeText(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  // Time 0 in UTC reads "Thu Jan  1 00:00:00 1970" and becomes "Thu_Jan__1_00_00_00_1970": the
  // padding blank gives a second underscore.
  char text[64];
  strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  std::string s = text;
  for (char& c : s)
    if (c == ' ' || c == ':') c = '_';
  return s;
}

/* Whether name is the time text of a second in [t0, t1] followed by tail. */
bool NamedInTime(const std::string& name, time_t t0, time_t t1, const std::string& tail) {
  // The call may cross into the next second, so every second from before it to after it is
  // allowed.
  for (time_t t = t0; t <= t1; ++t)
    if (name == TimeText(t) + tail) return true;
  return false;
}

// Adds to the flatbed fixture a token file, an ini file and a log folder in scratch directories,
// with the upload bit set in the debug level. These settings are process-wide, so TearDown puts
// them back before the base class cleans up.
class DetectUpload : public Flatbed {
 protected:
  void SetUp() override {
    Flatbed::SetUp();
    token_ = dir_.file("token");
    WriteTextFile(token_, std::string(kUploadToken) + "\n");
    // Readable and writable by the owner only.
    chmod(token_.c_str(), 0600);
    SetDebugSettings(static_cast<int>(OV_DEBUG_UPLOAD | 1u), logs_.path().c_str());
  }
  void TearDown() override {
    SetDebugSettings(0, "");
    SetIniFolder("");
    Flatbed::TearDown();
  }
  void Configure(const std::string& lines) {
    WriteTextFile(dir_.file("Orvane.ini"), "[Orvane]\n" + lines);
    // The folder has the same path on every call, so it is cleared and named again, and only after
    // the new ini file is in place.
    SetIniFolder("");
    SetIniFolder(dir_.path().c_str());
  }
  void ConfigureFor(uint16_t port) {
    Configure("UploadHost=127.0.0.1\nUploadPort=" + std::to_string(port) + "\nUploadTokenFile=" + token_ + "\n");
  }
  // The log is not cleared between the steps of a test, so counts taken from it cover the whole
  // test so far.
  std::string Log() { return ReadTextFile(logs_.file("DebugLog.Log")); }
  ScratchDir dir_, logs_;
  std::string token_;
};

}  // namespace

TEST_F(DetectUpload, TableRecordAndPageGoToTheConfiguredCollector) {
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    // Capacity 2 is less than the three documents: the call still returns 0 but reports -1023,
    // fills two records for the caller and uploads all three.
    for (long capacity : {4L, 2L}) {
      SCOPED_TRACE(capacity);
      UploadServer server(UploadReply::Answer, 3);
      ConfigureFor(server.port());
      std::vector<uint8_t>& page = bits == 8 ? gray : rgb;
      NIDATA ni = FlatbedRecord(bits, W, H);
      MCDDetectResult table[4];
      memset(table, 0x5A, sizeof table);
      table[0].index = 0;
      MCDDetectResult* t = table;
      long cap = capacity, status = 0;
      // Taken around the call, because the file names carry the time of the call.
      const time_t t0 = time(nullptr);
      ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(page.data()), &t, &ni, &cap, &status), 0);
      const time_t t1 = time(nullptr);
      EXPECT_EQ(status, capacity == 4 ? 3 : -1023);
      const std::vector<std::string> got = server.Requests();
      ASSERT_EQ(got.size(), 3u) << "one upload each of table, record and page";
      const UploadRequest tab(got[0]), rec(got[1]), img(got[2]);
      for (const UploadRequest* r : {&tab, &rec, &img}) EXPECT_EQ(r->logType, "OrvaneDeskewCropOnlyDetectAngle");
      EXPECT_TRUE(NamedInTime(tab.fileName, t0, t1, "_OVDCODALOG.txt")) << tab.fileName;
      EXPECT_TRUE(NamedInTime(rec.fileName, t0, t1, "_OVDCODANI.txt")) << rec.fileName;
      EXPECT_TRUE(NamedInTime(img.fileName, t0, t1, "_OVDCODAIMG")) << img.fileName;
      // the whole table, also beyond the caller's capacity
      ASSERT_EQ(tab.body.size(), 3 * sizeof(MCDDetectResult));
      // The records the caller could receive: 3 for capacity 4, 2 for capacity 2.
      const size_t shown = static_cast<size_t>(capacity < 3 ? capacity : 3);
      EXPECT_EQ(memcmp(tab.body.data(), table, shown * sizeof(MCDDetectResult)), 0);
      for (int k = 0; k < 3; ++k) {
        // Copied out, since the bytes of a string need not be aligned for the structure.
        MCDDetectResult r;
        memcpy(&r, tab.body.data() + k * sizeof r, sizeof r);
        EXPECT_EQ(int64_t{r.index}, k);
        EXPECT_EQ(int64_t{r.width}, g_boxes[static_cast<size_t>(k)].x1 - g_boxes[static_cast<size_t>(k)].x0);
      }
      EXPECT_EQ(int64_t{table[shown].index}, 0x5A5A5A5A5A5A5A5AL) << "the caller's table ends at its records";
      ASSERT_EQ(rec.body.size(), sizeof(NIDATA));
      // Compared with the record as it stands after the call.
      EXPECT_EQ(memcmp(rec.body.data(), &ni, sizeof ni), 0);
      ASSERT_EQ(img.body.size(), page.size());
      EXPECT_EQ(memcmp(img.body.data(), page.data(), page.size()), 0);
      EXPECT_TRUE(StoreEmpty());
      const std::string log = Log();
      EXPECT_NE(log.find(tab.fileName), std::string::npos) << "each name logged";
      EXPECT_NE(log.find(img.fileName), std::string::npos);
    }
  }
}

TEST_F(DetectUpload, PaddedRowsGoAsStoredAndReadBackWithTheRecord) {
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    const uint32_t P = static_cast<uint32_t>(bits / 8), packed = W * P, stride = packed + 7;
    // the buffer ends at the last pixel, as the caller's may: nothing beyond it is read
    const std::vector<uint8_t>& pixels = bits == 8 ? gray : rgb;
    // The last line has no padding: for 8 bits that is 179 * 247 + 240 = 44453 bytes. The padding
    // bytes have a fixed value and are expected in the upload too.
    std::vector<uint8_t> page(size_t{H - 1} * stride + packed, 0xEE);
    for (uint32_t y = 0; y < H; ++y)
      memcpy(page.data() + size_t{y} * stride, pixels.data() + size_t{y} * packed, packed);
    UploadServer server(UploadReply::Answer, 3);
    ConfigureFor(server.port());
    NIDATA ni = FlatbedRecord(bits, W, H);
    ni.InImage.BytesPerLine = stride;
    MCDDetectResult table[4];
    memset(table, 0, sizeof table);
    MCDDetectResult* t = table;
    long cap = 4, status = 0;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(page.data()), &t, &ni, &cap, &status), 0);
    EXPECT_EQ(status, 3);
    const std::vector<std::string> got = server.Requests();
    ASSERT_EQ(got.size(), 3u);
    const UploadRequest rec(got[1]), img(got[2]);
    ASSERT_EQ(img.body.size(), page.size()) << "every line at its distance, the last to its last pixel";
    EXPECT_EQ(memcmp(img.body.data(), page.data(), page.size()), 0);
    // a receiver finds the rows with the record sent beside the page
    ASSERT_EQ(rec.body.size(), sizeof(NIDATA));
    NIDATA seen;
    memcpy(&seen, rec.body.data(), sizeof seen);
    ASSERT_EQ(uint32_t{seen.InImage.BytesPerLine}, stride);
    // Counts the bad rows, so that a wrong stride gives one failure and not one per line.
    size_t wrong = 0;
    for (uint32_t y = 0; y < uint32_t{seen.InImage.Line}; ++y)
      wrong += memcmp(img.body.data() + size_t{y} * seen.InImage.BytesPerLine, pixels.data() + size_t{y} * packed,
                      packed) != 0;
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(DetectUpload, BandsSendTableAndRecordOnly) {
  UploadServer server(UploadReply::Answer, 3);
  ConfigureFor(server.port());
  NIDATA ni = FlatbedRecord(8, W, H);
  MULTIBANDIMAGE bands[4];
  // Four bands of 45 lines. They happen to lie one after another in memory here, yet the page is
  // still not sent.
  for (int i = 0; i < 4; ++i) {
    memset(&bands[i], 0, sizeof bands[i]);
    bands[i].pBand = gray.data() + size_t{static_cast<size_t>(i)} * (H / 4) * W;
    bands[i].Lines = H / 4;
  }
  MCDDetectResult table[4];
  memset(table, 0, sizeof table);
  MCDDetectResult* t = table;
  long cap = 4, status = 0;
  ASSERT_EQ(DeskewCropOnlyDetectAngle_MB(4, bands, &t, &ni, &cap, &status), 0);
  EXPECT_EQ(status, 3);
  const std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 2u) << "no contiguous page: the image body is refused";
  EXPECT_EQ(UploadRequest(got[0]).body, std::string(reinterpret_cast<const char*>(table), 3 * sizeof table[0]));
  EXPECT_EQ(UploadRequest(got[1]).body.size(), sizeof(NIDATA));
  EXPECT_NE(UploadRequest(got[1]).fileName.find("_OVDCODANI.txt"), std::string::npos);
}

TEST_F(DetectUpload, NothingLeavesWithoutTheBitOrTheConfiguration) {
  // The first two cases have a valid configuration but lack the upload bit; the last two have the
  // bit but lack a usable configuration. In all of them the detection itself must work as usual.
  const struct {
    const char* name;
    uint32_t level;
    bool configured, hostless;
  } cases[] = {
      {"bit 28 off", 0x00000003u, true, false},
      {"bit 28 off, debug off", 0, true, false},
      {"not configured", OV_DEBUG_UPLOAD | 1u, false, false},
      {"token but no host", OV_DEBUG_UPLOAD | 1u, false, true},
  };
  for (const auto& c : cases) {
    UploadServer server(UploadReply::Answer, 3);
    if (c.configured)
      ConfigureFor(server.port());
    else if (c.hostless)
      Configure("UploadPort=" + std::to_string(server.port()) + "\nUploadTokenFile=" + token_ + "\n");
    else
      Configure("");
    SetDebugSettings(static_cast<int>(c.level), logs_.path().c_str());
    NIDATA ni = FlatbedRecord(8, W, H);
    MCDDetectResult table[4];
    memset(table, 0, sizeof table);
    MCDDetectResult* t = table;
    long cap = 4, status = 0;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(gray.data()), &t, &ni, &cap, &status), 0) << c.name;
    EXPECT_EQ(status, 3) << c.name;
    EXPECT_EQ(int64_t{table[2].index}, 2) << c.name << ": the table filled all the same";
    EXPECT_EQ(server.connections(), 0) << c.name;
  }
  // the uploader was asked three times and refused each (debug level kept)
  EXPECT_EQ(CountOccurrences(Log(), "upload not configured"), 6);
}

TEST(DetectUploadNames, TimeTextOrTheFixedNames) {
  // a day of month below 10 keeps its padding blank, as "_"
  for (time_t t : {time_t{1700000000}, time_t{1704412800}, time_t{0}}) {
    DetectUploadNames n;
    DetectUploadNamesFor(t, &n);
    EXPECT_EQ(std::string(n.table), TimeText(t) + "_OVDCODALOG.txt");
    EXPECT_EQ(std::string(n.record), TimeText(t) + "_OVDCODANI.txt");
    EXPECT_EQ(std::string(n.image), TimeText(t) + "_OVDCODAIMG");
    // Three letters each for weekday and month, two for the day, eight for the time, four for the
    // year, and four separators.
    EXPECT_EQ(TimeText(t).size(), 24u);
  }
  // a year that asctime cannot write: the fixed names
  DetectUploadNames n;
  // About 317,000 years after 1970, so the year has six digits and does not fit the 24-character
  // text. The fixed names drop the time and the underscore that joins it.
  DetectUploadNamesFor(static_cast<time_t>(10000000000000LL), &n);
  EXPECT_STREQ(n.table, "OVDCODALOG.txt");
  EXPECT_STREQ(n.record, "OVDCODANI.txt");
  EXPECT_STREQ(n.image, "OVDCODAIMG");
}
