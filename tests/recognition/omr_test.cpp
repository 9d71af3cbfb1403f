/*
 * omr_test.cpp - optical-mark form correction: template reader and writer,
 * cell redraw, mark search and the whole correction on drawn forms
 */
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bgalloc_fail.h"
#include "frame/memory.h"
#include "orvane.h"
#include "recognition/omr.h"

#ifdef OMR_WITH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// The static folder is made by the first call and shared for the rest of the process, so two calls
// with the same name mean the same file and a second write replaces the first.
std::string TempPath(const char* name) {
  static std::string dir;
  if (dir.empty()) {
    // mkdtemp writes the chosen characters into its argument, so this has to be a writable array
    // and not a string literal.
    char templ[] = "/tmp/omrtest.XXXXXX";
    dir = mkdtemp(templ);
  }
  return dir + "/" + name;
}

std::string WriteFile(const char* name, const std::string& text) {
  const std::string path = TempPath(name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a reader opens the returned path. Binary mode keeps the newlines as given, which
  // the golden text comparisons depend on.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// rather than the helper.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

/* The example template: one pick point, one mark area with one pos entry,
 * the four corner reference points. */
const char* const kExample =
    "[\n{\n\"pick point\":\n[\n{\n\"x0\":\"40\",\n\"y0\":\"40\",\n\"x1\":\"90\",\n\"y1\":\"90\",\n\"x\":\"65\",\n"
    "\"y\":\"65\",\n\"number\":\"120\"\n}\n],\n\"full size\":\n[\n{\n\"width\":\"850\",\n\"height\":\"990\"\n}\n],\n"
    "\"mark\":\n[\n{\n\"range\":\n{\n\"x0\":\"200\",\n\"y0\":\"300\",\n\"x1\":\"700\",\n\"y1\":\"340\"\n},\n"
    "\"pos\":\n{\n\"x0\":\"210\",\n\"y0\":\"305\",\n\"x1\":\"240\",\n\"y1\":\"335\",\n\"centre x\":\"225\",\n"
    "\"centre y\":\"320\"\n}}\n]\n},\n{\n\"sort\":[\n{\"x\":\"30\",\"y\":\"30\"},\n{\"x\":\"820\",\"y\":\"30\"},\n"
    "{\"x\":\"30\",\"y\":\"960\"},\n{\"x\":\"820\",\"y\":\"960\"}\n]\n}\n]\n";

// Runs the template reader in its constructor and owns what comes back until the end of the scope.
// Width and height start at -7, so a case that expects -7 proves the reader left them alone.
struct Template {
  int result = 0, width = -7, height = -7, sortCount = 0, minNumber = 0;
  OMRNode *marks = nullptr, *marksTail = nullptr;
  OMRPickPoint *picks = nullptr, *picksTail = nullptr;
  OMRSortPoint* sort = nullptr;
  // With build false the four list pointers are passed as null, while the size, the sort points
  // and the smallest pick number are still asked for. The result is kept in a member because a
  // constructor cannot return it.
  explicit Template(const std::string& path, bool build = true) {
    result = OMRReadTemplate(path.c_str(), &width, &height, build ? &marks : nullptr, build ? &marksTail : nullptr,
                             build ? &picks : nullptr, build ? &picksTail : nullptr, &sort, &sortCount, &minNumber);
  }
  ~Template() {
    OMRFreeMarkAreas(marks);
    OMRFreePickPoints(picks);
    FreeMemoryInternal(sort);
  }
};

TEST(OMRTemplate, ReadsTheExample) {
  Template t(WriteFile("example.json", kExample));
  ASSERT_EQ(t.result, 0);
  EXPECT_EQ(t.width, 850);
  EXPECT_EQ(t.height, 990);
  ASSERT_NE(t.picks, nullptr);
  EXPECT_EQ(t.picks->x0, 40);
  EXPECT_EQ(t.picks->y, 65);
  EXPECT_EQ(t.picks->number, 120);
  EXPECT_EQ(t.minNumber, 120);
  ASSERT_NE(t.marks, nullptr);
  // The example has one mark area, so head and tail must be the same node.
  EXPECT_EQ(t.marks, t.marksTail);
  EXPECT_EQ(t.marks->x1, 700);
  ASSERT_NE(t.marks->child, nullptr);
  EXPECT_EQ(t.marks->child->cx, 225);
  EXPECT_EQ(t.marks->child->cy, 320);
  ASSERT_EQ(t.sortCount, 4);
  EXPECT_EQ(t.sort[3].x, 820);
  EXPECT_EQ(t.sort[3].y, 960);
}

/* The writer lays out the example line for line; reading it back gives the
 * same template. */
TEST(OMRTemplate, WriterGoldenText) {
  OMRPickPoint pick{40, 40, 90, 90, 65, 65, 120, nullptr};
  OMRNode pos{240, 305, 210, 335, 225, 320, nullptr, nullptr}; /* x pair swapped: written ordered */
  OMRNode area{200, 300, 700, 340, 0, 0, nullptr, &pos};
  const OMRSortPoint sort[4] = {{30, 30}, {820, 30}, {30, 960}, {820, 960}};
  const std::string path = TempPath("written.json");
  ASSERT_EQ(OMRWriteTemplate(path.c_str(), 850, 990, &area, &pick, sort, 4), 0);
  // This is the very text ReadsTheExample parses, so reader and writer are held to one layout; a
  // change to either has to keep both tests passing.
  EXPECT_EQ(ReadFile(path), kExample);
  EXPECT_EQ(pos.x0, 210); /* the ordered values are stored back */
  EXPECT_EQ(pos.x1, 240);

  // With no marks, no picks and a sort count of 0 the second object is left out altogether. With a
  // mark area and a count of -1 the "sort" list is still written, but empty, and an area without a
  // child gets no "pos" object.
  struct Case {
    const char* name;
    bool marks;
    int sortCount;
    const char* text;
  } cases[] = {
      {"empty lists", false, 0,
       "[\n{\n\"full size\":\n[\n{\n\"width\":\"850\",\n\"height\":\"990\"\n}\n]\n}\n]\n"},
      {"negative sort count", true, -1,
       "[\n{\n\"full size\":\n[\n{\n\"width\":\"850\",\n\"height\":\"990\"\n}\n],\n\"mark\":\n[\n{\n\"range\":\n{\n"
       "\"x0\":\"200\",\n\"y0\":\"300\",\n\"x1\":\"700\",\n\"y1\":\"340\"\n}}\n]\n},\n{\n\"sort\":[\n]\n}\n]\n"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop because the writer stores the ordered values back into the node:
    // each case needs a fresh area with x still reversed (700, 200) to show that it is written as
    // 200, 700.
    OMRNode bare{700, 300, 200, 340, 0, 0, nullptr, nullptr};
    ASSERT_EQ(OMRWriteTemplate(path.c_str(), 850, 990, c.marks ? &bare : nullptr, nullptr, sort, c.sortCount), 0);
    EXPECT_EQ(ReadFile(path), c.text) << c.name;
  }
  // An empty path and a path in a folder that does not exist both answer -4008.
  EXPECT_EQ(OMRWriteTemplate("", 1, 1, nullptr, nullptr, nullptr, 0), -4008);
  EXPECT_EQ(OMRWriteTemplate(TempPath("no/such/folder.json").c_str(), 1, 1, nullptr, nullptr, nullptr, 0), -4008);
}

TEST(OMRTemplate, ReaderCases) {
  // Despite its name this holds two sort entries, (1, 2) and (3, 4). The pieces here are fragments
  // without the enclosing brackets of a full template, and the reader is expected to take them as
  // they are.
  const std::string sort4 = "\"sort\":[{\"x\":\"1\",\"y\":\"2\"},{\"x\":\"3\",\"y\":\"4\"}]";
  // Both boxes are given with their corners reversed, so that the ordering done by the reader can
  // be checked further down.
  const std::string pos = "\"mark\":[{\"range\":{\"x0\":\"9\",\"y0\":\"8\",\"x1\":\"1\",\"y1\":\"2\"},"
                          "\"pos\":{\"x0\":\"5\",\"y0\":\"6\",\"x1\":\"3\",\"y1\":\"4\",\"centre x\":\"4\","
                          "\"centre y\":\"5\"}}]";
  // Builds a "pick point" section whose entries differ in their number alone, since the order of
  // the numbers is what the cases look at.
  auto picks = [](std::vector<const char*> numbers) {
    std::string s = "\"pick point\":[";
    for (size_t i = 0; i < numbers.size(); ++i)
      s += std::string(i ? "," : "") +
           "{\"x0\":\"1\",\"y0\":\"1\",\"x1\":\"2\",\"y1\":\"2\",\"x\":\"1\",\"y\":\"1\",\"number\":\"" + numbers[i] +
           "\"}";
    return s + "],";
  };
  // The numbers after the text are result, width, height, sort count and smallest pick number. For
  // the last, order matters: 300, 0, 250 gives 250 but 300, 250, 0 gives 0, so a zero gives way to
  // a later number and stands when it comes last. Values may have up to 23 characters; the 24th
  // makes the read fail with -1.
  struct Case {
    const char* name;
    std::string text;
    int result, width, height, sortCount, minNumber;
  } cases[] = {
      {"no mark section: no sort points", "\"full size\":[{\"width\":\"850\",\"height\":\"990\"}]," + sort4, 0, 850,
       990, 0, 0},
      {"pick numbers 300, 0, 250", picks({"300", "0", "250"}), 0, -7, -7, 0, 250},
      {"pick numbers 300, 250, 0", picks({"300", "250", "0"}), 0, -7, -7, 0, 0},
      {"signed and blank-led value", "\"full size\":[{\"width\":\" -12\",\"height\":\"+7\"}]", 0, -12, 7, 0, 0},
      {"letter-trailed and empty value", "\"full size\":[{\"width\":\"12ab\",\"height\":\"\"}]", 0, 12, 0, 0, 0},
      {"keys spread over lines", pos + ",{\"sort\":[\n{\n\"x\"\n:\n\"11\"\n,\n\"y\"\n:\n\"12\"\n}\n]}", 0, -7, -7, 1, 0},
      {"two sort entries on one line", pos + "," + sort4, 0, -7, -7, 2, 0},
      {"value of 24 characters", "\"full size\":[{\"width\":\"000000000000000000000012\"}]", -1, -7, -7, 0, 0},
      {"value of 23 characters", "\"full size\":[{\"width\":\"00000000000000000000012\"}]", 0, 12, -7, 0, 0},
      {"pick point without number", "\"pick point\":[{\"x0\":\"1\",\"y0\":\"1\",\"x1\":\"2\",\"y1\":\"2\",\"x\":\"1\","
                                    "\"y\":\"1\"}],\"full size\":[{\"width\":\"5\",\"height\":\"6\"}]",
       -1, 5, 6, 0, 0},
      {"sort entry without y", pos + ",\"sort\":[{\"x\":\"1\"}]", -1, -7, -7, 0, 0},
      {"sort list goes on without an x", pos + ",\"sort\":[{\"x\":\"1\",\"y\":\"2\"},{}]", -1, -7, -7, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    Template t(WriteFile(("case" + std::to_string(n++)).c_str(), c.text));
    EXPECT_EQ(t.result, c.result) << c.name;
    EXPECT_EQ(t.width, c.width) << c.name;
    EXPECT_EQ(t.height, c.height) << c.name;
    EXPECT_EQ(t.sortCount, c.sortCount) << c.name;
    EXPECT_EQ(t.minNumber, c.minNumber) << c.name;
    // A failed read must hand back neither a mark list nor a sort array. The size may already be
    // stored by then: the pick point without a number fails, yet width 5 and height 6 are
    // expected.
    if (c.result != 0) {
      EXPECT_EQ(t.marks, nullptr) << c.name;
      EXPECT_EQ(t.sort, nullptr) << c.name;
    }
  }
  {
    // The table above compares counts and sizes; the same text is read again here to look at the
    // values themselves.
    Template t(WriteFile("spread.json", pos + ",{\"sort\":[\n{\n\"x\"\n:\n\"11\"\n,\n\"y\"\n:\n\"12\"\n}\n]}"));
    ASSERT_EQ(t.sortCount, 1);
    EXPECT_EQ(t.sort[0].x, 11);
    EXPECT_EQ(t.sort[0].y, 12);
    /* range and pos boxes come out ordered */
    ASSERT_NE(t.marks, nullptr);
    EXPECT_EQ(t.marks->x0, 1);
    EXPECT_EQ(t.marks->x1, 9);
    EXPECT_EQ(t.marks->y0, 2);
    EXPECT_EQ(t.marks->y1, 8);
    ASSERT_NE(t.marks->child, nullptr);
    EXPECT_EQ(t.marks->child->x0, 3);
    EXPECT_EQ(t.marks->child->x1, 5);
  }
  {
    /* one pos entry: room for 5 sort points; the rest are not stored */
    std::string text = pos + ",\"sort\":[";
    // Each x is the entry's own index, so x = 4 in the last stored point shows that the first five
    // of the eight were kept, in order. Running out of room is not an error: the result stays 0.
    for (int i = 0; i < 8; ++i) text += std::string(i ? "," : "") + "{\"x\":\"" + std::to_string(i) + "\",\"y\":\"0\"}";
    Template t(WriteFile("long.json", text + "]"));
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.sortCount, 5);
    EXPECT_EQ(t.sort[4].x, 4);
  }
  {
    Template t(TempPath("missing.json"));
    EXPECT_EQ(t.result, -4008);
  }
  {
    /* a link is not followed */
    const std::string link = TempPath("link.json");
    // The link's target is a valid template, so the -4008 can come from nothing but the link
    // itself.
    ASSERT_EQ(symlink(WriteFile("target.json", kExample).c_str(), link.c_str()), 0);
    Template t(link);
    EXPECT_EQ(t.result, -4008);
  }
  {
    /* the correction's own reading: no lists built, sort points and the
     * smallest pick number still read */
    Template t(WriteFile("nolists.json", kExample), false);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.sortCount, 4);
    EXPECT_EQ(t.minNumber, 120);
  }
}

/* ---- cell redraw ---- */

struct Cell {
  int s[8], d[8];
};

// A test page in which a step right adds 7, a step down 3 and the next channel 50, modulo 256, so
// a pixel fetched from a neighbouring place or channel shows. Pixel (2, 1) of channel 1 is 14 + 3
// + 50 = 67.
std::vector<uint8_t> Ramp(int w, int h, int channels) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) v[(static_cast<size_t>(y) * w + x) * channels + c] = (x * 7 + y * 3 + c * 50) & 0xFF;
  return v;
}

int Remap(const std::vector<uint8_t>& src, int w, int h, int mode, const Cell& c, std::vector<uint8_t>& out, int ow,
          int oh) {
  // The redraw takes the address of the output pointer, so it is given a local copy and the
  // vector's own storage pointer stays out of it.
  uint8_t* o = out.data();
  return OMRRemapCell(src.data(), w, h, static_cast<uint8_t>(mode), 0, c.s[0], c.s[1], c.s[2], c.s[3], c.s[4], c.s[5],
                      c.s[6], c.s[7], c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], c.d[5], c.d[6], c.d[7], &o, ow, oh);
}

/* A cell wider than tall (top walk) and one taller than wide (left walk)
 * mapped onto the same place of the page copy it exactly, except the
 * page's last row, which is never sampled. */
TEST(OMRRemap, IdentityCellsCopyThePage) {
  for (int mode : {2, 4}) {
    const int ch = mode == 2 ? 1 : 3;
    for (auto [w, h] : {std::pair{100, 40}, std::pair{40, 100}}) {
      // Corners are inclusive, so a cell ending at w and h touches columns 0 to w and rows 0 to h.
      // The page has h + 2 rows, one more than that, to keep row h from being the last row, which
      // is not sampled.
      const auto src = Ramp(w + 1, h + 2, ch);
      std::vector<uint8_t> out(static_cast<size_t>(w + 1) * (h + 2) * ch, 1);
      const Cell c{{0, 0, w, 0, 0, h, w, h}, {0, 0, w, 0, 0, h, w, h}};
      ASSERT_EQ(Remap(src, w + 1, h + 2, mode, c, out, w + 1, h + 2), 0);
      for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
          for (int k = 0; k < ch; ++k) {
            const size_t at = (static_cast<size_t>(y) * (w + 1) + x) * ch + k;
            ASSERT_EQ(out[at], src[at]) << w << "x" << h << " at " << x << "," << y;
          }
    }
  }
}

TEST(OMRRemap, EdgesAndWeights) {
  /* fx = 2048 between 10 and 20 gives 15 */
  {
    // Three equal rows of 10, 20: the cell uses rows 0 and 1, and the third is there so that
    // neither is the page's last. One source step is stretched over two output steps, which puts
    // the middle pixel halfway.
    const std::vector<uint8_t> src = {10, 20, 10, 20, 10, 20};
    std::vector<uint8_t> out(3 * 2, 0);
    ASSERT_EQ(Remap(src, 2, 3, 2, Cell{{0, 0, 1, 0, 0, 1, 1, 1}, {0, 0, 2, 0, 0, 1, 2, 1}}, out, 3, 2), 0);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 15);
    EXPECT_EQ(out[2], 20); /* the last column is sampled alone */
  }
  /* the page's last row is not sampled */
  {
    // The cell takes source rows 1 and 2 of a page with three rows. Row 1 (3, 4) lands in output
    // row 0; row 2 is the last one, so output row 1 keeps its preset 99.
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(4, 99);
    ASSERT_EQ(Remap(src, 2, 3, 2, Cell{{0, 1, 1, 1, 0, 2, 1, 2}, {0, 0, 1, 0, 0, 1, 1, 1}}, out, 2, 2), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 99);
    EXPECT_EQ(out[3], 99);
  }
  /* modes other than 2 and 4 draw nothing */
  for (int mode : {1, 8}) {
    // Page and output have four bytes per pixel, room enough for either mode, so a wrongly
    // accepted mode would show as changed bytes and not as an overrun.
    const auto src = Ramp(8, 8, 4);
    std::vector<uint8_t> out(64 * 4, 77);
    EXPECT_EQ(Remap(src, 8, 8, mode, Cell{{0, 0, 7, 0, 0, 7, 7, 7}, {0, 0, 7, 0, 0, 7, 7, 7}}, out, 8, 8), -4002);
    EXPECT_EQ(out, std::vector<uint8_t>(64 * 4, 77));
  }
  /* a cell without extent is skipped, not divided by */
  {
    // All four source corners coincide, and so do the destination corners. The call still
    // succeeds, and the preset 77 shows that not even the point (3, 3) was drawn.
    const auto src = Ramp(8, 8, 1);
    std::vector<uint8_t> out(64, 77);
    EXPECT_EQ(Remap(src, 8, 8, 2, Cell{{0, 0, 0, 0, 0, 0, 0, 0}, {3, 3, 3, 3, 3, 3, 3, 3}}, out, 8, 8), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 77));
  }
}

/* A cell drawn at twice the page's scale: the integer and the floating
 * variants agree within one level, and splatting the same cell back gives
 * the page where every pixel is covered. */
TEST(OMRRemap, VariantsAgree) {
  // 22 rows for a cell that ends at row 20, again to keep the last sampled row off the page's end.
  const auto src = Ramp(21, 22, 3);
  const Cell c{{0, 0, 20, 0, 0, 20, 20, 20}, {0, 0, 40, 0, 0, 40, 40, 40}};
  std::vector<uint8_t> a(41 * 41 * 3, 0), b(41 * 41 * 3, 0);
  ASSERT_EQ(Remap(src, 21, 22, 4, c, a, 41, 41), 0);
  uint8_t* pb = b.data();
  ASSERT_EQ(OMRRemapCellFloat(src.data(), 21, 22, 4, 0, 0, 0, 20, 0, 0, 20, 20, 20, 0, 0, 40, 0, 0, 40, 40, 40, &pb, 41,
                              41),
            0);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1) << i;
  // At twice the scale output pixel (2, 2) falls exactly on source pixel (1, 1), so no
  // interpolation is involved and the value must be equal: 7 + 3 = 10 in channel 0.
  EXPECT_EQ(a[(2 * 41 + 2) * 3], src[(1 * 21 + 1) * 3]);

  // The splat adds weighted pixel values into one array and the weights into another, so the page
  // is their quotient. The three channels share one weight per pixel. Both arrays have to start at
  // zero.
  std::vector<double> values(21 * 22 * 3, 0), weights(21 * 22, 0);
  ASSERT_EQ(OMRSplatCell(a.data(), 41, 41, 4, 0, 0, 0, 40, 0, 0, 40, 40, 40, 0, 0, 20, 0, 0, 20, 20, 20, values.data(),
                         weights.data(), 21, 22),
            0);
  // Two pixels along the border are left out, where fewer drawn pixels contribute. Channel 0 alone
  // is compared: its ramp ends at 20 * 7 + 21 * 3 = 203 and so never wraps at 256, which would
  // make averaged neighbours meaningless.
  for (int y = 2; y < 18; ++y)
    for (int x = 2; x < 18; ++x) {
      const size_t at = static_cast<size_t>(y) * 21 + x;
      ASSERT_GT(weights[at], 0);
      EXPECT_NEAR(values[at * 3] / weights[at], src[at * 3], 2.0) << x << "," << y;
    }
  EXPECT_EQ(OMRSplatCell(a.data(), 41, 41, 8, 0, 0, 0, 40, 0, 0, 40, 40, 40, 0, 0, 20, 0, 0, 20, 20, 20, values.data(),
                         weights.data(), 21, 22),
            -4002);
}

/* ---- mark search pieces ---- */

void Square(std::vector<uint8_t>& img, int w, int x0, int y0, int size, uint8_t v = 0) {
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x) img[static_cast<size_t>(y) * w + x] = v;
}

// Runs one mark search over a whole image and owns the marks it hangs under region.child.
struct MarkSearch {
  std::vector<uint8_t> work;
  std::vector<int32_t> labels;
  std::vector<OMRComponent> table;
  OMRNode region{};
  int kept = 0;
  // The image is taken by value, so each search works on its own copy and a test can pass the same
  // picture several times. The capacity given to the search is also the real length of the table.
  MarkSearch(std::vector<uint8_t> img, int w, int h, int minSize, int capacity = 4096)
      : work(std::move(img)), labels(w + 2), table(capacity) {
    region.x1 = w, region.y1 = h;
    kept = OMRFindMarks(work.data(), labels.data(), table.data(), capacity, w, h, 128, 0, &region, minSize);
  }
  ~MarkSearch() {
    // The link to the next mark is read before the node is freed. The region itself is a member
    // and is not part of the freed list.
    for (OMRNode* m = region.child; m != nullptr;) {
      OMRNode* n = m->next;
      FreeMemoryInternal(m);
      m = n;
    }
  }
  std::vector<std::pair<int, int>> Centres() const {
    std::vector<std::pair<int, int>> v;
    for (OMRNode* m = region.child; m != nullptr; m = m->next) v.push_back({m->cx, m->cy});
    return v;
  }
};

TEST(OMRMarks, DarkCoresFramesAndSizes) {
  // The expected cores are 8 smaller than their squares, 4 from each side: 23 leaves 15 and 25
  // leaves 17, while the square of 8 and the one-pixel rule leave nothing.
  const int w = 200, h = 120;
  std::vector<uint8_t> img(w * h, 230);
  /* a frame reaching the image edge, thick enough to have a core */
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x < 14 || y < 14) img[y * w + x] = 10;
  Square(img, w, 40, 40, 23);   /* core 15 x 15 = 225 */
  Square(img, w, 100, 40, 25);  /* core 17 x 17 = 289 */
  Square(img, w, 150, 40, 8);   /* too small for a core */
  for (int x = 30; x < 190; ++x) img[100 * w + x] = 0; /* a rule */
  {
    // The minimum of 250 lies between the two core areas, 225 and 289, so one square remains. It
    // covers x 100 to 124, its core 104 to 120, hence the centre 112; the reported box is the core
    // widened by 7 on either side. The frame is not among the marks although it is thick enough
    // for a core.
    MarkSearch m(img, w, h, 250);
    EXPECT_EQ(m.kept, 1);
    ASSERT_EQ(m.Centres().size(), 1u);
    EXPECT_EQ(m.Centres()[0], (std::pair{112, 52}));
    EXPECT_EQ(m.region.child->x0, 104 - 7);
    EXPECT_EQ(m.region.child->x1, 120 + 7);
  }
  {
    /* no minimum and fewer than three components: none is dropped by size */
    MarkSearch m(img, w, h, 0);
    EXPECT_EQ(m.Centres().size(), 2u);
  }
  {
    /* a table too small for the page's labels is refused, never overrun */
    MarkSearch m(img, w, h, 0, 2);
    EXPECT_EQ(m.kept, -4005);
  }
}

TEST(OMRMarks, FilterWithoutMinimumDropsSmallComponents) {
  std::vector<OMRComponent> t(7, OMRComponent{0, 0, 0, 0, 0, 0});
  const int counts[7] = {0, 50, 400, 20, 300, 10, 350};
  // Entry 0 has count 0 and is not one of the six components that are counted.
  for (int i = 0; i < 7; ++i) t[i].count = counts[i], t[i].parent = i;
  /* six counted: third 2; reference mean(counts 3 and 4 of the sorted
   * list: 300, 50) / 2 = 87 */
  EXPECT_EQ(OMRFilterComponents(t.data(), 7, 0), 3);
  // The table comes back sorted with the largest first and the dropped entries set to zero, so an
  // index from before the call no longer refers to the same component. Here 400, 350 and 300
  // exceed 87, and 50, 20 and 10 do not.
  EXPECT_EQ(t[0].count, 400);
  EXPECT_EQ(t[1].count, 350);
  EXPECT_EQ(t[2].count, 300);
  for (int i = 3; i < 7; ++i) EXPECT_EQ(t[i].count, 0);
}

TEST(OMRMarks, OrderingDuplicatesAndCorners) {
  std::vector<OMRNode> marks(6, OMRNode{});
  const int centres[6][2] = {{500, 400}, {100, 100}, {110, 108}, {900, 90}, {95, 700}, {905, 705}};
  for (int i = 0; i < 6; ++i) {
    // The nodes are linked by their addresses inside the vector, which therefore must not grow
    // after this loop.
    marks[i].cx = centres[i][0], marks[i].cy = centres[i][1];
    marks[i].next = i + 1 < 6 ? &marks[i + 1] : nullptr;
  }
  OMRNode region{};
  region.child = &marks[0];
  std::vector<OMRPoint> table(10, OMRPoint{-1, -1});
  /* (110, 108) lies within 15 of (100, 100) in both directions: one mark */
  EXPECT_EQ(OMROrderMarks(&region, table.data(), 10, 3), 4 + 5);
  // Corner order is top left, top right, bottom left, bottom right, the same as in the template's
  // sort points.
  const OMRPoint corners[4] = {{100, 100}, {900, 90}, {95, 700}, {905, 705}};
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(table[q].x, corners[q].x) << q;
    EXPECT_EQ(table[q].y, corners[q].y) << q;
  }
  /* reading order: (900, 90) shares the row of (100, 100) */
  EXPECT_EQ(table[4].x, 100);
  EXPECT_EQ(table[5].x, 900);
  EXPECT_EQ(table[6].x, 500);
  EXPECT_EQ(table[7].x, 95);
  EXPECT_EQ(table[8].x, 905);
}

TEST(OMRMarks, GridLines) {
  const OMRSortPoint sort[6] = {{30, 30}, {820, 30}, {30, 960}, {820, 960}, {40, 500}, {810, 500}};
  // Positions differ from the template's by up to 15, yet the grid expected below is made of
  // template lines.
  const double mx[6] = {30.4, 820, 30, 819.6, 45.9, 825}, my[6] = {30, 30.2, 960, 960, 500, 514.9};
  const OMRPoint marks[6] = {};
  OMRPoint* grid = nullptr;
  int count = 0, columns = 0;
  /* 40 lies within 15 of the line 30, which has a successor: unchanged;
   * 810 lies less than 15 below the last line 820: the line becomes 815 */
  ASSERT_EQ(OMRBuildGrid(850, 990, marks, mx, my, 6, sort, 6, &grid, &count, &columns), 4 * 5);
  EXPECT_EQ(columns, 4);
  // The page borders 0 and 850, 0 and 990 are added as lines of their own, giving 4 columns and 5
  // rows. The value 815 is the mean of 820 and 810.
  const int xs[4] = {0, 30, 815, 850}, ys[5] = {0, 30, 500, 960, 990};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) {
      // Grid points are stored row by row, so a point is found at row * columns + column.
      EXPECT_EQ(grid[r * 4 + c].x, xs[c]);
      EXPECT_EQ(grid[r * 4 + c].y, ys[r]);
    }
  // The grid is allocated by the call and belongs to the caller.
  FreeMemoryInternal(grid);
}

TEST(OMRMarks, HalfSizeGrayUsesLuminance) {
  /* 4 x 2 RGB page: the work pixel is the luminance of source pixel 2x */
  const uint8_t page[4 * 3 * 2] = {200, 100, 0, 0, 0, 0, 10, 250, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t work[2] = {0, 0};
  int ww = 0, wh = 0;
  uint8_t threshold = 0;
  ASSERT_EQ(OMRPrepareGray(page, 4, 2, 12, 3, 0, 1, work, &ww, &wh, &threshold), 0);
  EXPECT_EQ(ww, 2);
  EXPECT_EQ(wh, 1);
  EXPECT_EQ(work[0], (3 * 200 + 6 * 100 + 0) / 10);
  EXPECT_EQ(work[1], (3 * 10 + 6 * 250 + 40) / 10);
  EXPECT_EQ(threshold, 128);
}

/* ---- the whole correction on drawn forms ---- */

constexpr int kFullW = 850, kFullH = 990;
const int kSortPts[4][2] = {{30, 30}, {820, 30}, {30, 960}, {820, 960}};

/* Ink of the form at template point (u, v): 0 ink, 1 paper. */
double FormInk(double u, double v) {
  if (u < 0 || v < 0 || u >= kFullW || v >= kFullH) return -1; /* off the paper */
  /* every mark lies in one of these bands (with room to spare): outside them
   * the paper is plain */
  const bool band = v <= 46 || v >= 944 || (v >= 118 && v <= 142) || (v >= 198 && v <= 202) ||
                    (v >= 306 && v <= 334) || (v >= 598 && v <= 602) || (v >= 419 && v <= 901 && u >= 423 && u <= 427);
  // A shortcut for speed that also decides what can be drawn: a new mark outside the bands stays
  // invisible until a band is added for it.
  if (!band) return 1;
  // Squares 30 wide around the four sort points, for example 15 to 45 for the point at 30.
  for (auto& s : kSortPts)
    if (std::fabs(u - s[0]) <= 15 && std::fabs(v - s[1]) <= 15) return 0;
  const double dx = u - 225, dy = v - 320;
  if (dx * dx + dy * dy <= 12 * 12) return 0; /* the filled bubble */
  // Rings centred at u = 265, 305, 345 and 385. They are beside the filled bubble in the same row,
  // and a correction that is off by one bubble would land on them.
  for (int k = 1; k <= 4; ++k) {           /* empty bubbles */
    const double ex = u - (225 + 40 * k), r = std::sqrt(ex * ex + dy * dy);
    if (r >= 10.5 && r <= 12.5) return 0;
  }
  if (std::fabs(v - 200) <= 1 || std::fabs(v - 600) <= 1) return u > 80 && u < 770 ? 0 : 1; /* rules */
  if (std::fabs(u - 425) <= 1 && v > 420 && v < 900) return 0;
  if (v > 120 && v < 140 && u > 100 && u < 500) { /* a line of "text" */
    // The text repeats every 12 pixels: a stroke 2 wide over the full height, then a bar up to
    // column 7 near the middle line. At u = 113.5 the column is 13 % 12 = 1, which is stroke.
    const int col = static_cast<int>(u - 100) % 12;
    if (col < 2 || (std::fabs(v - 130) <= 1 && col < 8)) return 0;
  }
  return 1;
}

// The first fields are settings for Render, which fills in the size, the stride, H and the pixels.
// colourOffset is the byte within a pixel where the colours begin, 1 when an unused byte leads;
// pad is the number of extra bytes at the end of a row; perspective is a fraction of the paper
// size.
struct Scan {
  int dpi = 200, bpp = 1, colourOffset = 0;
  double angleDeg = 0, scale = 1.0, perspective = 0, shiftU = 0;
  int pad = 0;
  int width = 0, height = 0, stride = 0;
  double H[9] = {};     /* template -> scan */
  std::vector<uint8_t> data;
};

/* 3 x 3 homography taking the four points p onto q. */
void Homography(const double p[4][2], const double q[4][2], double H[9]) {
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = p[i][0], y = p[i][1], X = q[i][0], Y = q[i][1];
    double r0[9] = {x, y, 1, 0, 0, 0, -x * X, -y * X, X}, r1[9] = {0, 0, 0, x, y, 1, -x * Y, -y * Y, Y};
    memcpy(a[2 * i], r0, sizeof r0);
    memcpy(a[2 * i + 1], r1, sizeof r1);
  }
  for (int c = 0; c < 8; ++c) {
    // Taking the row with the largest entry is necessary here: the first template corner is (0,
    // 0), so the first row starts with a zero that could not be divided by.
    int best = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[best][k]);
    // Rows above the pivot are cleared as well as those below, which leaves a diagonal matrix, so
    // the solution needs one division per row and no back substitution. The factor is taken before
    // the inner loop overwrites a[r][c].
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int i = 0; i < 8; ++i) H[i] = a[i][8] / a[i][i];
  H[8] = 1;
}

void Apply(const double H[9], double x, double y, double* X, double* Y) {
  const double d = H[6] * x + H[7] * y + H[8];
  *X = (H[0] * x + H[1] * y + H[2]) / d;
  *Y = (H[3] * x + H[4] * y + H[5]) / d;
}

/* Prints the form at 100 template pixels per inch and scans it. */
void Render(Scan& s) {
  // k is scan pixels per template pixel: 200 dpi at scale 1.02 gives 2.04.
  const double k = s.dpi / 100.0 * s.scale, a = s.angleDeg * M_PI / 180;
  const double margin = 40;
  const double corners[4][2] = {{0, 0}, {kFullW, 0}, {0, kFullH}, {kFullW, kFullH}};
  double placed[4][2];
  // The corners are pushed in directions that no rotation, scale or shear can produce, so a
  // non-zero perspective setting gives a true perspective. At 0.003 a corner moves 2.55 template
  // pixels sideways.
  const double jitter[4][2] = {{1, -1}, {-1, 1}, {1, 1}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    const double u = corners[i][0] - kFullW / 2.0, v = corners[i][1] - kFullH / 2.0;
    placed[i][0] = k * (u * std::cos(a) - v * std::sin(a)) + jitter[i][0] * s.perspective * kFullW * k;
    placed[i][1] = k * (u * std::sin(a) + v * std::cos(a)) + jitter[i][1] * s.perspective * kFullH * k;
  }
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (auto& p : placed) minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]), minY = std::min(minY, p[1]),
                         maxY = std::max(maxY, p[1]);
  /* shiftU cuts the scan that many template pixels into the paper */
  const double ox = s.shiftU != 0 ? -s.shiftU * k : margin;
  for (auto& p : placed) p[0] += -minX + ox, p[1] += -minY + margin;
  // The bounds were measured before the corners were moved, so their differences alone are used.
  // An upright scan at 200 dpi is 1700 + 80 = 1780 wide and 1980 + 80 = 2060 high.
  s.width = static_cast<int>(maxX - minX + ox + margin);
  s.height = static_cast<int>(maxY - minY + 2 * margin);
  s.stride = s.width * s.bpp + s.pad;
  Homography(corners, placed, s.H);
  double Hinv[9];
  Homography(placed, corners, Hinv);
  // Padding and the unused byte of 4-byte pixels keep this value; the loops below write colour
  // bytes alone.
  s.data.assign(static_cast<size_t>(s.stride) * s.height, 0xEE);
  const int paper[3] = {240, 236, 225}, backing[3] = {252, 252, 252};
  /* The subsample points' terms of the homography, per column and per row
   * (the same products Apply takes). */
  std::vector<double> hx[2][3];
  for (int sx = 0; sx < 2; ++sx)
    for (int k = 0; k < 3; ++k) {
      hx[sx][k].resize(static_cast<size_t>(s.width));
      for (int x = 0; x < s.width; ++x) hx[sx][k][static_cast<size_t>(x)] = Hinv[3 * k] * (x + 0.25 + 0.5 * sx);
    }
#pragma omp parallel for schedule(static)
  // Rows can be drawn in parallel because each iteration writes only its own row, and the noise
  // depends on x and y alone. The same settings therefore give the same bytes with any number of
  // threads.
  for (int y = 0; y < s.height; ++y) {
    double hy[2][3];
    for (int sy = 0; sy < 2; ++sy)
      for (int k = 0; k < 3; ++k) hy[sy][k] = Hinv[3 * k + 1] * (y + 0.25 + 0.5 * sy);
    for (int x = 0; x < s.width; ++x) {
      /* a subsample is ink (25), paper or backing: the mix of four is a
       * whole number, a quarter of it plus the noise exact */
      int acc[3] = {0, 0, 0};
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          const size_t i = static_cast<size_t>(x);
          const double d = hx[sx][2][i] + hy[sy][2] + Hinv[8];
          const double u = (hx[sx][0][i] + hy[sy][0] + Hinv[2]) / d;
          const double v = (hx[sx][1][i] + hy[sy][1] + Hinv[5]) / d;
          const double ink = FormInk(u, v);
          for (int c = 0; c < 3; ++c) acc[c] += ink < 0 ? backing[c] : (ink > 0 ? paper[c] : 25);
        }
      // A repeatable pattern from -8 to 8: the remainder is 0 to 16, less 8. Unsigned arithmetic
      // makes the overflow of the products well defined.
      const int noise = static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) % 17) - 8;
      uint8_t* p = s.data.data() + static_cast<size_t>(y) * s.stride + static_cast<size_t>(x) * s.bpp;
      uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) {
        /* acc / 4 + noise clamped to 0..255 and truncated */
        const int quarter = acc[c] + 4 * noise;
        rgb[c] = static_cast<uint8_t>(quarter <= 0 ? 0 : std::min(quarter / 4, 255));
      }
      if (s.bpp == 1)
        p[0] = static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3);
      else
        for (int c = 0; c < 3; ++c) p[s.colourOffset + c] = rgb[c];
    }
  }
}

/* Centroid of the dark pixels of a gray or RGB image inside a window. */
bool DarkCentroid(const uint8_t* img, int w, int h, int ch, int cx, int cy, int r, double* mx, double* my) {
  double sx = 0, sy = 0, n = 0;
  for (int y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y)
    for (int x = std::max(0, cx - r); x < std::min(w, cx + r + 1); ++x) {
      const uint8_t* p = img + (static_cast<size_t>(y) * w + x) * ch;
      const int v = ch == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3;
      if (v < 128) sx += x, sy += y, n += 1;
    }
  if (n == 0) return false;
  *mx = sx / n, *my = sy / n;
  return true;
}

std::string TemplatePath() {
  // The example is written once for all correction tests; no other test may use this file name.
  static std::string path = WriteFile("form.json", kExample);
  return path;
}

// Holds one call's results and releases the output page at the end of the scope.
struct Corrected {
  long msg = 0, status = 0;
  void* out = nullptr;
  NIDATA ni{};
  ~Corrected() { FreeMemory(out); }
};

void Correct(const Scan& s, Corrected& r, const char* path) {
  // Scan mode 2 is gray, 4 packed 24-bit, 8 four bytes with the colours first and 16 four bytes
  // with the colours after a leading one.
  r.ni.InImage.ScanMode = static_cast<uint8_t>(s.bpp == 1 ? 2 : s.bpp == 3 ? 4 : (s.colourOffset ? 16 : 8));
  r.ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * s.bpp);
  r.ni.InImage.Pixel = static_cast<uint32_t>(s.width);
  r.ni.InImage.Line = static_cast<uint32_t>(s.height);
  r.ni.InImage.BytesPerLine = static_cast<uint32_t>(s.stride);
  r.ni.InImage.XRes = r.ni.InImage.YRes = static_cast<uint16_t>(s.dpi);
  r.msg = OMRCorrection(reinterpret_cast<const char*>(s.data.data()), &r.out, &r.ni, path, &r.status);
}

struct FormCase {
  const char* name;
  int dpi, bpp, colourOffset;
  double angle, scale, perspective;
  int pad;
};

class OMRForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(OMRForm, MarksLandOnTheTemplate) {
  const FormCase& c = GetParam();
  Scan s;
  s.dpi = c.dpi, s.bpp = c.bpp, s.colourOffset = c.colourOffset, s.angleDeg = c.angle, s.scale = c.scale;
  s.perspective = c.perspective, s.pad = c.pad;
  Render(s);
  Corrected r;
  Correct(s, r, TemplatePath().c_str());
  ASSERT_EQ(r.msg, 0) << c.name;
  EXPECT_EQ(r.status, 0);
  ASSERT_NE(r.out, nullptr);
  // The unary plus hands the assertion a promoted copy of the field instead of a reference to it.
  ASSERT_EQ(+r.ni.OutImage.ImageWidth, static_cast<uint32_t>(kFullW));
  ASSERT_EQ(+r.ni.OutImage.ImageHeight, static_cast<uint32_t>(kFullH));
  // Colour input of either 3 or 4 bytes per pixel comes out with 3.
  const int ch = c.bpp == 1 ? 1 : 3;
  EXPECT_EQ(+r.ni.OutImage.OutMode, ch == 1 ? 2 : 4);
  const uint8_t* out = static_cast<const uint8_t*>(r.out);
  for (auto& p : kSortPts) {
    double mx, my;
    // The radius of 24 leaves 9 pixels around a square's half width of 15, so a slightly displaced
    // square is still measured whole.
    ASSERT_TRUE(DarkCentroid(out, kFullW, kFullH, ch, p[0], p[1], 24, &mx, &my));
    EXPECT_NEAR(mx, p[0], 2.0) << c.name;
    EXPECT_NEAR(my, p[1], 2.0) << c.name;
  }
  double bx, by;
  // The radius of 16 holds the bubble of radius 12 and ends at 241, clear of the first empty ring,
  // which starts at 252.5.
  ASSERT_TRUE(DarkCentroid(out, kFullW, kFullH, ch, 225, 320, 16, &bx, &by));
  EXPECT_NEAR(bx, 225, 3.0) << c.name;
  EXPECT_NEAR(by, 320, 3.0) << c.name;

#ifdef OMR_WITH_OPENCV
  /* OpenCV's 4-point perspective from the same marks, measured on the scan */
  std::vector<cv::Point2f> from, to;
  for (auto& p : kSortPts) {
    double X, Y, mx, my;
    Apply(s.H, p[0], p[1], &X, &Y);
    // One colour channel is copied out as a packed gray image, because DarkCentroid assumes rows
    // without padding.
    std::vector<uint8_t> gray(static_cast<size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) gray[static_cast<size_t>(y) * s.width + x] = s.data[static_cast<size_t>(y) * s.stride + static_cast<size_t>(x) * s.bpp + c.colourOffset];
    ASSERT_TRUE(DarkCentroid(gray.data(), s.width, s.height, 1, static_cast<int>(X), static_cast<int>(Y),
                             static_cast<int>(25 * s.dpi / 100), &mx, &my));
    from.emplace_back(static_cast<float>(mx), static_cast<float>(my));
    to.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]));
  }
  // The matrix refers to the scan's own bytes through its stride and copies nothing, so the scan
  // has to outlive it.
  cv::Mat page(s.height, s.width, c.bpp == 1 ? CV_8UC1 : c.bpp == 3 ? CV_8UC3 : CV_8UC4, s.data.data(),
               static_cast<size_t>(s.stride));
  cv::Mat warped;
  cv::warpPerspective(page, warped, cv::getPerspectiveTransform(from, to), cv::Size(kFullW, kFullH));
  std::vector<uint8_t> g(static_cast<size_t>(kFullW) * kFullH);
  for (int y = 0; y < kFullH; ++y)
    for (int x = 0; x < kFullW; ++x) g[static_cast<size_t>(y) * kFullW + x] = warped.ptr<uint8_t>(y)[x * c.bpp + c.colourOffset];
  double cvx, cvy;
  ASSERT_TRUE(DarkCentroid(g.data(), kFullW, kFullH, 1, 225, 320, 16, &cvx, &cvy));
  EXPECT_NEAR(bx, cvx, 3.0) << c.name;
  EXPECT_NEAR(by, cvy, 3.0) << c.name;
#endif
}

// The values follow the name as dpi, bytes per pixel, colour offset, angle, scale, perspective and
// padding. Tests are named by index because gtest does not accept blanks or punctuation in
// parameter names.
INSTANTIATE_TEST_SUITE_P(
    Scans, OMRForm,
    ::testing::Values(FormCase{"gray 200 dpi upright", 200, 1, 0, 0, 1.0, 0, 0},
                      FormCase{"gray 200 dpi turned 3 degrees, 2 % larger", 200, 1, 0, 3, 1.02, 0, 0},
                      FormCase{"gray 300 dpi turned -2 degrees, perspective", 300, 1, 0, -2, 0.98, 0.003, 3},
                      FormCase{"colour 200 dpi turned -3 degrees, perspective", 200, 3, 0, -3, 1.0, 0.003, 1},
                      FormCase{"colour 300 dpi turned 1.5 degrees, 2 % smaller", 300, 3, 0, 1.5, 0.98, 0, 0},
                      FormCase{"RGBX 200 dpi turned 2 degrees", 200, 4, 0, 2, 1.01, 0.002, 0},
                      FormCase{"XRGB 300 dpi turned -1 degree", 300, 4, 1, -1, 1.0, 0.003, 0}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return "case" + std::to_string(i.index); });

/* 32-bit pages and padded rows give exactly the output of packed 24-bit. */
TEST(OMRCorrection, LayoutsGiveTheSamePage) {
  Scan base;
  base.bpp = 3, base.angleDeg = 2, base.perspective = 0.002;
  Render(base);
  Corrected ref;
  Correct(base, ref, TemplatePath().c_str());
  ASSERT_EQ(ref.msg, 0);
  const size_t bytes = static_cast<size_t>(kFullW) * kFullH * 3;
  // Layout 0 is 24-bit with 5 bytes of padding, layout 1 has the unused byte last and layout 2 has
  // it first.
  for (int layout = 0; layout < 3; ++layout) {
    Scan s = base;
    s.bpp = layout == 0 ? 3 : 4;
    s.colourOffset = layout == 2 ? 1 : 0;
    s.pad = layout == 0 ? 5 : 0;
    s.stride = s.width * s.bpp + s.pad;
    // The filler stays in the padding and unused bytes, so an output that depended on them would
    // differ from the reference.
    s.data.assign(static_cast<size_t>(s.stride) * s.height, 0x5A);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        memcpy(&s.data[static_cast<size_t>(y) * s.stride + static_cast<size_t>(x) * s.bpp + s.colourOffset],
               &base.data[(static_cast<size_t>(y) * base.width + x) * 3], 3);
    Corrected r;
    Correct(s, r, TemplatePath().c_str());
    ASSERT_EQ(r.msg, 0) << layout;
    EXPECT_EQ(+r.ni.OutImage.OutMode, 4);
    EXPECT_EQ(memcmp(r.out, ref.out, bytes), 0) << layout;
  }
  /* one thread or many: the same page */
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  Corrected one;
  Correct(base, one, TemplatePath().c_str());
  // Restored before the assertion, since a failed ASSERT leaves the test at once and would leave
  // later tests on one thread.
  omp_set_num_threads(threads);
  ASSERT_EQ(one.msg, 0);
  EXPECT_EQ(memcmp(one.out, ref.out, bytes), 0);
}

/* Where the template reaches past the scanned area nothing is painted:
 * those pixels are white, not left-over work bytes. */
TEST(OMRCorrection, UnpaintedPixelsAreWhite) {
  Scan s;
  s.shiftU = 8; /* the scan starts 8 template pixels into the paper */
  Render(s);
  Corrected r;
  Correct(s, r, TemplatePath().c_str());
  ASSERT_EQ(r.msg, 0);
  const uint8_t* out = static_cast<const uint8_t*>(r.out);
  // Template columns 0 to 7 are outside the scan; the check stops at column 4 to keep clear of the
  // blended edge.
  for (int y = 100; y < 900; y += 50)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out[y * kFullW + x], 255) << x << "," << y;
}

TEST(OMRCorrection, Codes) {
  Scan s;
  Render(s);
  // Replaces the first occurrence of a piece of the example and reports when it is absent, so a
  // change to the example cannot quietly turn a case into the valid template.
  auto edit = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string sameX =
      WriteFile("samex.json", edit(kExample, "{\"x\":\"820\",\"y\":\"30\"}", "{\"x\":\"30\",\"y\":\"31\"}"));
  const std::string three = WriteFile("three.json", edit(kExample, ",\n{\"x\":\"820\",\"y\":\"960\"}", ""));
  const std::string noSize = WriteFile("nosize.json", edit(kExample, "\"width\":\"850\"", "\"width\":\"0\""));
  // 90000 by 90000 is 8.1 billion pixels, well over 2^31 even at one byte each.
  const std::string huge = WriteFile(
      "huge.json", edit(edit(kExample, "\"width\":\"850\"", "\"width\":\"90000\""), "\"height\":\"990\"",
                        "\"height\":\"90000\""));
  const std::string bad = WriteFile("bad.json", "\"full size\":[{\"width\":\"000000000000000000000000001\"}]");
  // The first code is the return value, the second the status; a malformed template leaves the
  // status at 0.
  struct Case {
    const char* name;
    std::string path;
    long msg, status;
  } cases[] = {
      {"template missing", TempPath("none.json"), -4008, -1040},
      {"malformed template", bad, -1, 0},
      {"sort points 0 and 1 share their x", sameX, -4002, -1024},
      {"three sort points", three, -4002, -1024},
      {"no full size", noSize, -4003, -1007},
      {"full size beyond 2^31 bytes", huge, -4003, -1007},
  };
  for (const Case& c : cases) {
    Corrected r;
    Correct(s, r, c.path.c_str());
    EXPECT_EQ(r.msg, c.msg) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, nullptr) << c.name;
  }
  /* a blank page has no marks */
  {
    Scan blank = s;
    std::fill(blank.data.begin(), blank.data.end(), 240);
    Corrected r;
    // A made-up pointer shows that a failing call resets the output itself. It has to, because the
    // destructor frees whatever is left there.
    r.out = reinterpret_cast<void*>(1);
    Correct(blank, r, TemplatePath().c_str());
    EXPECT_EQ(r.msg, -4005);
    EXPECT_EQ(r.status, -1009);
    EXPECT_EQ(r.out, nullptr);
  }
  /* three marks only: no perspective, never NaN coordinates */
  {
    Scan part = s;
    double X, Y;
    // Finds the fourth square on the scan with the homography Render kept. At 200 dpi the square
    // is 60 pixels wide, so the 80 pixel patch of paper colour covers it.
    Apply(s.H, 820, 960, &X, &Y);
    for (int y = static_cast<int>(Y) - 40; y < static_cast<int>(Y) + 40; ++y)
      for (int x = static_cast<int>(X) - 40; x < static_cast<int>(X) + 40; ++x) part.data[static_cast<size_t>(y) * part.stride + x] = 240;
    Corrected r;
    Correct(part, r, TemplatePath().c_str());
    EXPECT_EQ(r.msg, -4005);
    EXPECT_EQ(r.status, -1009);
  }
  /* export checks */
  {
    Corrected r;
    // A successful run supplies a record that is valid in all its fields. The checks below change
    // a copy of it, so each refusal has a single cause.
    Correct(s, r, TemplatePath().c_str());
    ASSERT_EQ(r.msg, 0);
    NIDATA ni = r.ni;
    long status = 0;
    void* out = nullptr;
    EXPECT_EQ(OMRCorrection(nullptr, &out, &ni, TemplatePath().c_str(), &status), -4007);
    EXPECT_EQ(status, -1018);
    EXPECT_EQ(OMRCorrection(reinterpret_cast<const char*>(s.data.data()), &out, nullptr, TemplatePath().c_str(), &status),
              -4003);
    EXPECT_EQ(status, -1013);
    ni.InImage.ScanMode = 1;
    EXPECT_EQ(OMRCorrection(reinterpret_cast<const char*>(s.data.data()), &out, &ni, TemplatePath().c_str(), &status),
              -4003);
    EXPECT_EQ(status, -1006);
    ni.InImage.ScanMode = 0x20;
    EXPECT_EQ(OMRCorrection(reinterpret_cast<const char*>(s.data.data()), &out, &ni, TemplatePath().c_str(), &status),
              -4003);
    EXPECT_EQ(status, -1008);
    // Starts again from the good record before the next field is spoiled: a row one byte shorter
    // than its pixels.
    ni = r.ni;
    ni.InImage.BytesPerLine = ni.InImage.Pixel - 1;
    EXPECT_EQ(OMRCorrection(reinterpret_cast<const char*>(s.data.data()), &out, &ni, TemplatePath().c_str(), &status),
              -4002);
    EXPECT_EQ(status, -4003);
    // None of the refused calls may have set the output.
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace

namespace {

/* The allocations of one correction refused one at a time: the template's
 * text and sort points, the work buffer, the marks found, the mark table
 * and the point arrays answer -4001 with status -1012; a refused grid
 * leaves fewer than 4 grid points (-4005, status -1009); a refused border
 * copy only skips the dark-core step. No refusal leaves an output or a
 * block behind. */
TEST(OMRCorrection, EveryRefusedAllocation) {
  Scan s;
  Render(s);
  // As used here, 0 refuses nothing and starts a new count, and the next call returns how many
  // allocations were asked for in between.
  BgFailAllocation(0);
  int total = 0;
  {
    Corrected ok;
    Correct(s, ok, TemplatePath().c_str());
    // The count is taken while the result is still alive and before anything else runs, so it
    // covers one correction and nothing more.
    total = BgFailAllocation(0);
    ASSERT_EQ(ok.msg, 0);
  }
  ASSERT_GT(total, 6);
  int lowMemory = 0, skipped = 0, noGrid = 0;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "refused " << n << " of " << total);
    BgFailAllocation(n);
    {
      Corrected r;
      Correct(s, r, TemplatePath().c_str());
      if (r.msg == -4001 && r.status == -1012) {
        ++lowMemory;
      } else if (r.msg == 0 && r.status == 0) {
        ++skipped;
      } else if (r.msg == -4005 && r.status == -1009) {
        ++noGrid;
      } else {
        ADD_FAILURE() << r.msg << " status " << r.status;
      }
      if (r.msg != 0) EXPECT_EQ(r.out, nullptr);
    }
    EXPECT_EQ(BgLiveAllocations(), 0);
  }
  BgFailAllocation(0);
  // Exactly one refusal may go unnoticed by the caller and exactly one may end in the mark error.
  // A new allocation in the correction has to answer with the low memory code or these totals
  // change.
  EXPECT_EQ(skipped, 1) << "the border copy of the dark-core step";
  EXPECT_EQ(noGrid, 1) << "the grid points";
  EXPECT_EQ(lowMemory, total - 2);
}

}  // namespace
