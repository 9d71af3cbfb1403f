// The punch-hole exports: their codes, the backing colour from the record
// or from "Orvane.ini", padded rows, and fill of generated punched pages
// (modes 2 and 4) through a record from PunchHoleDetection edited by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/punchhole_pages.h"

namespace {

using punch::MakePunchPage;
using punch::PunchHole;
using punch::PunchPage;
using punch::PunchSpec;

// Clears the whole record first, so anything a test sets by hand, such as ScanType or PIDVID, has
// to be set after this call. Both resolutions get the same value.
void Describe(NIDATA& ni, int mode, int bits, int w, int h, int bpl, int res, int background) {
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = uint8_t(mode);
  ni.InImage.BitsPerPixel = uint8_t(bits);
  ni.InImage.Pixel = uint32_t(w);
  ni.InImage.Line = uint32_t(h);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
  ni.InImage.BackgroundColor = uint8_t(background);
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// First in the file: the settings colour is read once per process.
TEST(PunchHoleExport, BackgroundColourFromRecordOrSettings) {
  // The process id in the name keeps parallel runs from sharing one settings file and log.
  const std::string dir = ::testing::TempDir() + "phr_ini_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/Orvane.ini")
      << "[Orvane]\nPHRBackgroundColorR=21\nPHRBackgroundColorG=22\nPHRBackgroundColorB=23\n";
  SetOrvaneINIPath(dir.c_str());
  const std::string log = dir + "/DebugLog.Log";
  SetDebugMode(0x0000000F, (dir + "/").c_str());
  // A uniform gray page is enough here, since the test looks at the logged colour and not at the
  // pixels.
  std::vector<uint8_t> page(100 * 80, 230);
  NIDATA ni;
  long st = 1;
  char* des = nullptr;
  // 255 makes the export take the settings colour, while another gray is used as it stands. The
  // second 255 shows that the 128 in between did not replace the settings values already read.
  for (int bg : {255, 128, 255}) {
    // The log is the only place where the chosen colour shows. It is removed before each call, or
    // the "BGColorR = 21" of the first pass would also satisfy the third.
    unlink(log.c_str());
    Describe(ni, 2, 8, 100, 80, 100, 200, bg);
    ASSERT_EQ(PunchHoleRemoval(reinterpret_cast<char*>(page.data()), &des, &ni, nullptr, &st), 0);
    const std::string text = ReadAll(log);
    if (bg == 255) {
      EXPECT_NE(text.find("BGColorR = 21"), std::string::npos) << text;
      EXPECT_NE(text.find("BGColorB = 23"), std::string::npos);
    } else {
      // The single background byte of the record stands for the colour channels alike, so 128 is
      // expected in red and in green.
      EXPECT_NE(text.find("BGColorR = 128"), std::string::npos) << text;
      EXPECT_NE(text.find("BGColorG = 128"), std::string::npos);
    }
  }
  // Logging is switched off again so that the tests after this one do not write into this
  // directory.
  SetDebugMode(0, nullptr);
  FreeMemory(des);
}

TEST(PunchHoleExport, Codes) {
  // Sized for the widest case in the table: 100 pixels of 32 bits are 400 bytes a row, times 80
  // rows.
  std::vector<uint8_t> page(100 * 80 * 4, 230);
  char* src = reinterpret_cast<char*>(page.data());
  char* des = nullptr;
  PHRBoxBuffer rec;
  memset(&rec, 0, sizeof rec);
  // One refused call: the image description, which pointers are null, then the expected status and
  // return value. When the status pointer itself is null, the expected status is the starting 1,
  // which shows that nothing was written.
  struct Case {
    const char* what;
    int mode, bits, res;
    bool nullNi, nullStatus, nullSrc, nullDes, nullRec;
    long status, msg;
  } cases[] = {
      {"null record", 2, 8, 200, true, false, false, false, false, -1013, -4003},
      {"null status", 2, 8, 200, false, true, false, false, false, 1, -4003},
      {"null box buffer", 2, 8, 200, false, false, false, false, true, -1013, -4003},
      {"null source", 2, 8, 200, false, false, true, false, false, -1018, -4007},
      {"null destination", 2, 8, 200, false, false, false, true, false, -1018, -4007},
      {"mode 1", 1, 1, 200, false, false, false, false, false, -1006, -4003},
      {"mode 0", 0, 8, 200, false, false, false, false, false, -1006, -4003},
      {"32 bits", 8, 32, 200, false, false, false, false, false, -1008, -4003},
      {"gray with 24 bits", 2, 24, 200, false, false, false, false, false, -1008, -4003},
      {"colour with 8 bits", 4, 8, 200, false, false, false, false, false, -1008, -4003},
      {"resolution 0", 2, 8, 0, false, false, false, false, false, -1007, -4003},
      {"module refuses mode 3", 3, 8, 200, false, false, false, false, false, -1015, -4003},
  };
  // 0 is removal, 1 detection and 2 repair; all three share the table, so their argument checks
  // have to answer alike.
  for (int kind = 0; kind < 3; ++kind) {
    for (const Case& c : cases) {
      // Removal takes no box buffer, so this case does not exist for it.
      if (kind == 0 && c.nullRec) continue;
      NIDATA ni;
      // The background is 20 and not 255 on purpose: detection and repair each read the settings
      // colour once per process, and the last test needs that first read for itself.
      Describe(ni, c.mode, c.bits, 100, 80, 0, c.res, 20);
      long st = 1;
      long* ps = c.nullStatus ? nullptr : &st;
      NIDATA* pni = c.nullNi ? nullptr : &ni;
      char* s = c.nullSrc ? nullptr : src;
      char** d = c.nullDes ? nullptr : &des;
      PHRBoxBuffer* r = c.nullRec ? nullptr : &rec;
      long msg;
      if (kind == 0)
        msg = PunchHoleRemoval(s, d, pni, nullptr, ps);
      else if (kind == 1)
        msg = PunchHoleDetection(s, d, pni, nullptr, ps, r);
      else
        msg = PunchHoleRepair(s, d, pni, nullptr, ps, r);
      // The repair's record holds null arrays: past the checks it answers -4005.
      const bool reachesModule = c.status == -1015;
      // Mode 3 passes the argument checks. Removal and detection then report -4003, but repair
      // stops at the empty record first; the status is -1015 either way, so only the return value
      // tells them apart.
      if (kind == 2 && reachesModule) {
        EXPECT_EQ(msg, -4005) << c.what;
        EXPECT_EQ(st, -1015) << c.what;
        continue;
      }
      EXPECT_EQ(msg, c.msg) << kind << " " << c.what;
      EXPECT_EQ(st, c.status) << kind << " " << c.what;
      // No refused call may leave a page behind, which is also why nothing is freed between the
      // cases.
      EXPECT_EQ(des, nullptr) << c.what;
    }
  }
  // Mode 1 is refused before the record is read (a record of garbage).
  memset(&rec, 0xEE, sizeof rec);
  NIDATA ni;
  // 100 pixels at 1 bit need 12.5 bytes, so 13 a row.
  Describe(ni, 1, 1, 100, 80, 13, 200, 20);
  long st = 0;
  EXPECT_EQ(PunchHoleRepair(src, &des, &ni, nullptr, &st, &rec), -4003);
  EXPECT_EQ(st, -1006);
  // A repair with the record of a detection, then a second one.
  Describe(ni, 2, 8, 100, 80, 100, 200, 20);
  // The record still holds the 0xEE bytes here. Detection has to overwrite it without following or
  // freeing the pointers it finds there.
  ASSERT_EQ(PunchHoleDetection(src, &des, &ni, nullptr, &st, &rec), 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(des, nullptr);  // detection writes no page
  ASSERT_EQ(PunchHoleRepair(src, &des, &ni, nullptr, &st, &rec), 0);
  // The record is packed: its fields are compared by value.
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 100u);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 80u);
  // A repair uses its record up: the array pointer is null afterwards, and the next repair with
  // the same record is refused with -4005. Each repair therefore needs a fresh detection.
  EXPECT_EQ(rec.pCircle, nullptr);
  EXPECT_EQ(PunchHoleRepair(src, &des, &ni, nullptr, &st, &rec), -4005);
  EXPECT_EQ(st, -1015);
  FreeMemory(des);
}

TEST(PunchHoleExport, PaddedRowsAreReadAtTheirStride) {
  PunchSpec s;
  s.widthMm = 70;
  s.heightMm = 60;
  s.dpi = 200;
  s.mode = 4;
  s.holes = {PunchHole{punch::kRound, 10, 30, 6, 6}};
  PunchPage p = MakePunchPage(s);
  // 7 is no multiple of the 3 bytes of a pixel, so reading at the wrong stride would shift the
  // colour channels as well as the columns.
  const int packed = p.width * 3, stride = packed + 7;
  // The 0xCC filler stays in the last 7 bytes of each row and would show up in the result if it
  // were taken for pixels.
  std::vector<uint8_t> padded(size_t(stride) * p.height, 0xCC);
  for (int y = 0; y < p.height; ++y) memcpy(&padded[size_t(y) * stride], &p.pixels[size_t(y) * packed], packed);
  char* a = nullptr;
  char* b = nullptr;
  NIDATA ni;
  long st = 1;
  for (int k = 0; k < 2; ++k) {
    // A new record for each pass, since the repair of the pass before has used its own up.
    PHRBoxBuffer rec;
    Describe(ni, 4, 24, p.width, p.height, k == 0 ? packed : stride, 200, 20);
    char* src = reinterpret_cast<char*>(k == 0 ? p.pixels.data() : padded.data());
    ASSERT_EQ(PunchHoleDetection(src, &a, &ni, nullptr, &st, &rec), 0);
    // Detection is run for its arrays; the box is then written by hand, so the test does not
    // depend on what was found. This relies on pCircle having room for at least one entry whatever
    // the detected count.
    rec.nCircle = 1;
    rec.pCircle[0] = {p.boxes[0].left - 3, p.boxes[0].top - 3, p.boxes[0].right + 3, p.boxes[0].bottom + 3};
    ASSERT_EQ(PunchHoleRepair(src, k == 0 ? &a : &b, &ni, nullptr, &st, &rec), 0);
  }
  // The comparison covers packed rows, so the page made from the padded source must itself come
  // out without padding.
  EXPECT_EQ(memcmp(a, b, p.pixels.size()), 0);
  // Two untouched copies would also be equal; this makes sure that the hole was really filled.
  EXPECT_NE(memcmp(a, p.pixels.data(), p.pixels.size()), 0);
  FreeMemory(a);
  FreeMemory(b);
}

TEST(PunchHoleExport, FillOfGeneratedPages) {
  for (int mode : {2, 4}) {
    for (int dpi : {200, 300, 600}) {
      for (bool tinted : {false, true}) {
        PunchSpec s;
        s.widthMm = 80;
        s.heightMm = 120;
        s.dpi = dpi;
        s.mode = mode;
        s.backing = 30;
        // The three channels differ clearly, so a fill with red and blue swapped would be off by
        // (55 + 0 + 55) / 3, about 37 levels, far over the limit below.
        if (tinted) {
          s.paper[0] = 245;
          s.paper[1] = 230;
          s.paper[2] = 190;
        }
        s.holes = {PunchHole{punch::kRound, 12, 40, 6, 6}, PunchHole{punch::kRound, 1, 80, 6, 6},
                   PunchHole{punch::kSquare, 40, 8, 5, 5}, PunchHole{punch::kSlot, 68, 60, 5, 12}};
        PunchPage p = MakePunchPage(s);
        const int bits = mode == 2 ? 8 : 24;
        NIDATA ni;
        Describe(ni, mode, bits, p.width, p.height, p.width * p.bpp, dpi, 30);
        PHRBoxBuffer rec;
        long st = 1;
        char* des = nullptr;
        char* src = reinterpret_cast<char*>(p.pixels.data());
        ASSERT_EQ(PunchHoleDetection(src, &des, &ni, nullptr, &st, &rec), 0);
        std::vector<punch::Box> given;
        auto widen = [](punch::Box b) { return punch::Box{b.left - 2, b.top - 2, b.right + 2, b.bottom + 2}; };
        punch::Box c0 = widen(p.boxes[0]), c1 = widen(p.boxes[1]), q = widen(p.boxes[2]), e = widen(p.boxes[3]);
        // For example, with right 33 and a height difference of 50, left becomes -17. The repair
        // thus also gets a box that starts outside the page.
        c1.left = c1.right - (c1.bottom - c1.top);  // clipped by the edge: the full circle's box
        // The entries of p.boxes are in the order of s.holes, but the record sorts them by shape:
        // the two round holes share pCircle, the square and the slot have their own arrays.
        rec.nCircle = 2;
        rec.pCircle[0] = {c0.left, c0.top, c0.right, c0.bottom};
        rec.pCircle[1] = {c1.left, c1.top, c1.right, c1.bottom};
        rec.nSquare = 1;
        rec.pSquare[0] = {q.left, q.top, q.right, q.bottom};
        rec.nEllipse = 1;
        rec.pEllipse[0] = {e.left, e.top, e.right, e.bottom};
        given = {c0, c1, q, e};
        ASSERT_EQ(PunchHoleRepair(src, &des, &ni, nullptr, &st, &rec), 0);
        const uint8_t* out = reinterpret_cast<const uint8_t*>(des);
        double sum = 0;
        int64_t holes = 0, changed = 0;
        for (int y = 0; y < p.height; ++y)
          for (int x = 0; x < p.width; ++x) {
            // Pixels up to 2 beyond a given box may change, which is 4 beyond the hole's own box;
            // everything farther out must match the source byte for byte.
            bool near = false;
            for (const punch::Box& b : given)
              near |= x >= b.left - 2 && x <= b.right + 2 && y >= b.top - 2 && y <= b.bottom + 2;
            const size_t i = size_t(y) * p.width + x;
            for (int c = 0; c < p.bpp; ++c) {
              // The mask has one entry per pixel, while sum and holes run over channel samples, so
              // their quotient is the mean error per sample in gray and colour alike.
              if (p.hole[i]) {
                sum += std::abs(int(out[i * p.bpp + c]) - int(p.clean[i * p.bpp + c]));
                ++holes;
              }
              if (!near && out[i * p.bpp + c] != p.pixels[i * p.bpp + c]) ++changed;
            }
          }
        // A mean of 6 levels leaves room for paper texture but not for a missed hole: backing of
        // 30 left on the tinted colour page would be off by (215 + 200 + 160) / 3, about 192.
        EXPECT_LE(sum / holes, 6.0) << mode << " " << dpi << " " << tinted;
        EXPECT_EQ(changed, 0);
        FreeMemory(des);
      }
    }
  }
}

TEST(PunchHoleExport, RemovalKeepsAPageWithoutHoles) {
  PunchSpec s;
  s.widthMm = 60;
  s.heightMm = 50;
  s.mode = 4;
  PunchPage p = MakePunchPage(s);
  NIDATA ni;
  // A row length of 0 is accepted here and has to be read as packed rows, or the comparison below
  // would fail.
  Describe(ni, 4, 24, p.width, p.height, 0, 200, 20);
  long st = 1;
  char* des = nullptr;
  ASSERT_EQ(PunchHoleRemoval(reinterpret_cast<char*>(p.pixels.data()), &des, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  // Without holes the export must still deliver a page, identical to the source.
  EXPECT_EQ(memcmp(des, p.pixels.data(), p.pixels.size()), 0);
  FreeMemory(des);
}

TEST(PunchHoleExport, DetectionAndRemovalOfGeneratedHoles) {
  for (int mode : {2, 4}) {
    PunchSpec s;
    s.dpi = 200;
    s.mode = mode;
    s.backing = 20;
    s.notes = true;
    // The row is worked out from s, so the page settings come before it.
    s.holes = punch::PunchRow(s, 'L', 2, 80, 12, 6);
    PunchPage p = MakePunchPage(s);
    NIDATA ni;
    Describe(ni, mode, mode == 2 ? 8 : 24, p.width, p.height, p.width * p.bpp, 200, 20);
    long st = 1;
    char* des = nullptr;
    char* src = reinterpret_cast<char*>(p.pixels.data());
    PHRBoxBuffer rec;
    ASSERT_EQ(PunchHoleDetection(src, &des, &ni, nullptr, &st, &rec), 0);
    // An ASSERT, because the loop below reads both entries.
    ASSERT_EQ(rec.nCircle, 2) << mode;
    EXPECT_EQ(rec.nSquare + rec.nEllipse + rec.nDouble, 0);
    for (int i = 0; i < 2; ++i) {
      const PHRBox& b = rec.pCircle[i];
      // A detected box may be larger than the hole but must enclose one completely. Any hole will
      // do, as the order of detection is not fixed.
      bool holds = false;
      for (const punch::Box& t : p.boxes)
        holds |= b.left <= t.left && b.top <= t.top && b.right >= t.right && b.bottom >= t.bottom;
      EXPECT_TRUE(holds) << b.left << "," << b.top;
    }
    // The repair of that record and the removal give the same page.
    char* repaired = nullptr;
    // This uses the record up, so the boxes have to be checked before it. The page goes to its own
    // pointer to be compared with that of the removal.
    ASSERT_EQ(PunchHoleRepair(src, &repaired, &ni, nullptr, &st, &rec), 0);
    ASSERT_EQ(PunchHoleRemoval(src, &des, &ni, nullptr, &st), 0);
    EXPECT_EQ(memcmp(des, repaired, p.pixels.size()), 0);
    double sum = 0;
    int64_t n = 0;
    for (size_t i = 0; i < p.hole.size(); ++i)
      if (p.hole[i])
        for (int c = 0; c < p.bpp; ++c, ++n)
          sum += std::abs(int(uint8_t(des[i * p.bpp + c])) - int(p.clean[i * p.bpp + c]));
    EXPECT_LE(sum / n, 6.0);
    FreeMemory(des);
    FreeMemory(repaired);
  }
}

}  // namespace

namespace {

// Last in the file: it identifies a scanner for the rest of the process.
// The settings colour comes from the record's section, or from the identified
// scanner's section when the record names none; a 24-character section name
// fills the record's field without a closing zero and is still read as it
// stands. Detection and repair each read their own copy once.
TEST(PunchHoleExport, SettingsColourFromTheScannersSection) {
  const std::string dir = ::testing::TempDir() + "phr_model_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/Orvane.ini") << "[Orvane]\nPHRBackgroundColorR=21\nPHRBackgroundColorG=22\n"
                                        "PHRBackgroundColorB=23\n"
                                        "[0AB1CDEF]\nPHRBackgroundColorR=41\nPHRBackgroundColorG=42\n"
                                        "PHRBackgroundColorB=43\n"
                                        "[ABCDEFGHIJKLMNOPQRSTUVWX]\nPHRBackgroundColorR=51\nPHRBackgroundColorG=52\n"
                                        "PHRBackgroundColorB=53\n";
  SetOrvaneINIPath(dir.c_str());
  uint32_t result = 0;
  // The section name is the pid followed by the vid: pid_0AB1 and vid_CDEF give [0AB1CDEF].
  InitializeLibEx2("test", "vid_CDEF&pid_0AB1&rev_0001", nullptr, 0, &result);
  const std::string log = dir + "/DebugLog.Log";
  SetDebugMode(0x0000000F, (dir + "/").c_str());
  std::vector<uint8_t> page(100 * 80, 230);
  char* src = reinterpret_cast<char*>(page.data());
  NIDATA ni;
  long st = 1;
  char* des = nullptr;
  PHRBoxBuffer rec;
  memset(&rec, 0, sizeof rec);

  unlink(log.c_str());
  Describe(ni, 2, 8, 100, 80, 100, 200, 255);
  // Set after Describe, which would clear it, and kept for the repair below, which reuses ni.
  ni.InImage.ScanType = 1;
  ASSERT_EQ(PunchHoleDetection(src, &des, &ni, nullptr, &st, &rec), 0);
  std::string text = ReadAll(log);
  // PIDVID is still all zero here, so 41 must come from the identified scanner; 21 would mean that
  // the general section was used.
  EXPECT_NE(text.find("BGColorR = 41"), std::string::npos) << text;
  EXPECT_NE(text.find("BGColorB = 43"), std::string::npos);

  unlink(log.c_str());
  // Copying by the size of the field leaves out the literal's own closing zero.
  memcpy(ni.PIDVID, "ABCDEFGHIJKLMNOPQRSTUVWX", sizeof ni.PIDVID); /* no closing zero */
  // Detection has already read 41 in this process, so finding 51 here shows that repair does not
  // reuse that value.
  ASSERT_EQ(PunchHoleRepair(src, &des, &ni, nullptr, &st, &rec), 0);
  text = ReadAll(log);
  EXPECT_NE(text.find("BGColorR = 51"), std::string::npos) << text;
  EXPECT_NE(text.find("BGColorG = 52"), std::string::npos);
  SetDebugMode(0, nullptr);
  // Library state and settings path are put back once both colours have been checked.
  TerminateLib();
  SetOrvaneINIPath(nullptr);
  FreeMemory(des);
}

}  // namespace
