/*
 * mrd_export_test.cpp - MachineReadableDetection on generated passports,
 * visas and identity cards, and its argument checks and codes
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgalloc_fail.h"
#include "mrzpage.h"
#include "orvane.h"
#include "recognition/mrdnetwork.h"
#include "support/frame_files.h"
#include "support/run_paths.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

NIDATA Record(const MRZPage& page, int dpi) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = page.bpp == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(page.bpp * 8);
  ni.InImage.Pixel = static_cast<uint32_t>(page.width);
  ni.InImage.Line = static_cast<uint32_t>(page.height);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * page.bpp);
  return ni;
}

std::string Text(const MRDResultSlot& s, int k = 0) {
  const MRDResultSlot slot = s;
  if (slot.Count <= k || slot.pItem == nullptr) return "";
  const MRDResultItem item = slot.pItem[k];
  return std::string(item.pText, static_cast<size_t>(item.Length));
}

class MRDExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MRDTerminal();
    ASSERT_EQ(MRDInitialize(OvRunPath("OV_MRD_DATABASE")), 0);
  }
  static void TearDownTestSuite() { MRDTerminal(); }
};

int CheckDigitOf(const std::string& s) { return MRZCheckDigit(s); }

struct Plan {
  int form, count, code;
};

/* Pages of one form at 300 dpi, gray and colour, skewed, blurred and noisy,
 * one in four turned by 90, 180 or 270 degrees. */
void ReadDocuments(const Plan& p) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  MRZRandom rng(4242 + static_cast<uint64_t>(p.form));
  int fieldChars = 0, fieldRight = 0, lines = 0, linesRight = 0;
  {
    for (int i = 0; i < p.count; ++i) {
      MRZPageSpec spec;
      spec.form = p.form;
      spec.colour = (i & 1) != 0;
      spec.turn = (i % 4 == 3) ? 90 * (1 + rng.Below(3)) : 0;
      spec.skewDeg = rng.Uniform(-2.0, 2.0);
      spec.blur = rng.Uniform(0.3, 1.0);
      spec.noise = rng.Uniform(2.0, 6.0);
      spec.seed = rng.Next();
      const std::vector<std::string> zone = MRZRandomZone(p.form, &rng);
      const MRZPage page = MRZMakePage(font, spec, zone);
      NIDATA ni = Record(page, 300);
      MRDResult r;
      memset(&r, 0, sizeof r);
      long status = 1;
      const long msg = MachineReadableDetection(reinterpret_cast<const char*>(page.pixels.data()), &r, &ni, nullptr,
                                                &status);
      SCOPED_TRACE(testing::Message() << "form " << p.form << " page " << i << " turn " << spec.turn);
      EXPECT_EQ(msg, 0);
      const int32_t form = r.FormCode;
      EXPECT_EQ(form, p.code);
      /* Field truth and slots. */
      struct Field {
        const MRDResultSlot* slot;
        std::string truth;
      };
      std::vector<Field> fields;
      const std::string& a = zone[0];
      const std::string& b = zone[1];
      if (p.form == kMRZTD1) {
        fields = {{&r.IssuingState, a.substr(2, 3)}, {&r.IDCardNumber, a.substr(5, 9)},
                  {&r.OptionalData1, a.substr(15, 15)}, {&r.BirthDate, b.substr(0, 6)}, {&r.Sex, b.substr(7, 1)},
                  {&r.ExpiryDate, b.substr(8, 6)}, {&r.Nationality, b.substr(15, 3)},
                  {&r.PersonalNumber, b.substr(18, 11)}};
      } else {
        const int L = MRZLineLength(p.form);
        fields = {{&r.IssuingState, a.substr(2, 3)}, {&r.DocumentNumber, b.substr(0, 9)},
                  {&r.Nationality, b.substr(10, 3)}, {&r.BirthDate, b.substr(13, 6)}, {&r.Sex, b.substr(20, 1)},
                  {&r.ExpiryDate, b.substr(21, 6)},
                  {&r.PersonalNumber, p.form == kMRZTD3 ? b.substr(28, 14) : b.substr(28, L - 28)}};
      }
      for (const Field& f : fields) {
        const std::string got = Text(*f.slot);
        fieldChars += static_cast<int>(f.truth.size());
        for (size_t k = 0; k < f.truth.size(); ++k) fieldRight += k < got.size() && got[k] == f.truth[k];
      }
      /* No item of a date contradicts its check digit: six digits whose
       * check digit is the one read (the whole line's, where the form has
       * one, else the zone's). */
      const int birthCheck = p.form == kMRZTD1 ? 6 : 19, expiryCheck = p.form == kMRZTD1 ? 14 : 27;
      const std::string readLine = Text(r.TextLines).empty() ? b : Text(r.TextLines);
      auto checked = [&](const MRDResultSlot& s, int checkAt) {
        const MRDResultSlot slot = s;
        for (int k = 0; k < slot.Count; ++k) {
          const std::string t = Text(s, k);
          ASSERT_EQ(t.size(), 6u);
          EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos) << t;
          EXPECT_EQ(CheckDigitOf(t), readLine[static_cast<size_t>(checkAt)] - '0') << t;
        }
      };
      checked(r.BirthDate, birthCheck);
      checked(r.ExpiryDate, expiryCheck);
      if (p.form == kMRZTD3 || p.form == kMRZTD1) {
        ++lines;
        const std::string whole = Text(r.TextLines);
        linesRight += whole == b;
        const MRDResultSlot slot = r.TextLines;
        for (int k = 0; k < slot.Count; ++k) {
          const std::string t = Text(r.TextLines, k);
          if (p.form == kMRZTD3) {
            EXPECT_EQ(t[9] - '0', CheckDigitOf(t.substr(0, 9)));
            EXPECT_EQ(t[19] - '0', CheckDigitOf(t.substr(13, 6)));
            EXPECT_EQ(t[27] - '0', CheckDigitOf(t.substr(21, 6)));
          } else {
            EXPECT_EQ(t[6] - '0', CheckDigitOf(t.substr(0, 6)));
            EXPECT_EQ(t[14] - '0', CheckDigitOf(t.substr(8, 6)));
          }
        }
      }
      EXPECT_EQ(MachineReadableDetectionFreeMemory(&r), 0);
      EXPECT_EQ(MachineReadableDetectionFreeMemory(&r), 0);
    }
  }
  EXPECT_GE(fieldRight, 0.98 * fieldChars);
  EXPECT_GE(linesRight, 0.9 * lines);
}

const int kScale = kSanitized ? 10 : 1;
TEST_F(MRDExport, Passports) { ReadDocuments({kMRZTD3, 20 / kScale, 6001}); }
TEST_F(MRDExport, VisasOf44) { ReadDocuments({kMRZMRVA, 10 / kScale, 6002}); }
TEST_F(MRDExport, VisasOf36) { ReadDocuments({kMRZMRVB, 10 / kScale, 6003}); }
TEST_F(MRDExport, IdentityCards) { ReadDocuments({kMRZTD1, 20 / kScale, 6004}); }

TEST_F(MRDExport, ArgumentChecksAndCodes) {
  std::vector<uint8_t> page(400 * 300, 230);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = 400;
  ni.InImage.Line = 300;
  ni.InImage.XRes = 200;
  ni.InImage.BytesPerLine = 400;
  MRDResult r;
  memset(&r, 0x5A, sizeof r);
  r.Option = 3;
  long status = 7;
  const char* src = reinterpret_cast<const char*>(page.data());
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, nullptr), ERR_BADVALUE);
  EXPECT_EQ(r.Option, 3);
  EXPECT_EQ(r.Reserved[0], 0x5A); /* nothing written */
  EXPECT_EQ(MachineReadableDetection(src, &r, nullptr, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);
  EXPECT_EQ(MachineReadableDetection(nullptr, &r, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  ni.InImage.ScanMode = 1;
  ni.InImage.BitsPerPixel = 1;
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_MODEUNSUPPORTED);
  ni.InImage.ScanMode = OV_MODE_COLOR32;
  ni.InImage.BitsPerPixel = 32;
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  ni.InImage.ScanMode = OV_MODE_COLOR;
  ni.InImage.BitsPerPixel = 8;
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  /* A blank page: no zone. The option byte 3 is kept. */
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, &status), ERR_NOTSUPPORT);
  EXPECT_EQ(status, SS_MODULEFAILURE);
  EXPECT_EQ(r.Option, 3);
  for (size_t i = 1; i < sizeof r; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t*>(&r)[i], 0) << i;
  /* Resolution 0: refused before scaling. */
  ni.InImage.XRes = 0;
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, &status), ERR_BADVALUE);
  ni.InImage.XRes = 200;
  /* Networks missing. */
  MRDTerminal();
  ov_test::TempDebugFolder dir;
  EXPECT_EQ(MRDInitialize(dir.File("none").c_str()), -8);
  MRDDatabaseLoaded = 0;
  /* The database is read only as a regular file named without a final link. */
  ASSERT_EQ(symlink(OvRunPath("OV_MRD_DATABASE"), dir.File("linked").c_str()), 0);
  EXPECT_EQ(MRDInitialize(dir.File("linked").c_str()), -8);
  MRDDatabaseLoaded = 0;
  {
    ov_test::FifoTrap fifo(dir.File("fifo"));
    ASSERT_TRUE(fifo.Made());
    EXPECT_EQ(MRDInitialize(dir.File("fifo").c_str()), -8);
    MRDDatabaseLoaded = 0;
    EXPECT_FALSE(fifo.Released()) << "the database load waited for a writer";
  }
  /* The export loads them from beside the library: none lie beside this
   * test program, so the detection reports missing networks. */
  EXPECT_EQ(MachineReadableDetection(src, &r, &ni, nullptr, &status), ERR_NODATA);
  EXPECT_EQ(status, SS_MODULEFAILURE);
  for (size_t i = 1; i < sizeof r; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t*>(&r)[i], 0) << i;
  ASSERT_EQ(MRDInitialize(OvRunPath("OV_MRD_DATABASE")), 0);
  EXPECT_EQ(MachineReadableDetectionFreeMemory(&r), 0);
  EXPECT_EQ(MachineReadableDetectionFreeMemory(&r), 0);
}

/* The allocations of a detection refused one at a time, on an identity card
 * at 200 dpi: the work records, the scaling, the preparation and the result
 * blocks answer -4001 with status -1015 and a clean record; the steps whose
 * failure is only skipped (the spacing step, the field searches) still read
 * the card; no refusal is reported as a missing zone (-4002), and nothing
 * stays allocated. Of the 880 arrays of the line templates (created in one
 * run within the preparation) the first few and every 211th are refused. */
TEST_F(MRDExport, EveryRefusedAllocation) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  MRZRandom rng(77);
  MRZPageSpec spec;
  spec.form = kMRZTD1;
  spec.dpi = 200;
  const MRZPage page = MRZMakePage(font, spec, MRZRandomZone(kMRZTD1, &rng));
  const char* src = reinterpret_cast<const char*>(page.pixels.data());
  auto detect = [&](MRDResult* r, long* status) {
    NIDATA ni = Record(page, 200);
    memset(r, 0, sizeof *r);
    *status = 1;
    return MachineReadableDetection(src, r, &ni, nullptr, status);
  };
  MRDResult r;
  long status = 0;
  BgFailAllocation(0);
  ASSERT_EQ(detect(&r, &status), 0);
  const int total = BgFailAllocation(0);
  const int32_t items = r.TextLines.Count;
  EXPECT_EQ(items, 1);
  MachineReadableDetectionFreeMemory(&r);
  ASSERT_GT(total, 900);
  int lowMemory = 0;
  for (int n = 1; n <= total; ++n) {
    if (n > 32 && n <= total - 10 && n % 211 != 0) continue;
    SCOPED_TRACE(testing::Message() << "refused " << n << " of " << total);
    BgFailAllocation(n);
    const long rc = detect(&r, &status);
    EXPECT_TRUE(rc == 0 || rc == ERR_LOWMEMORY) << rc;
    /* the work records and the scaling come first, the three result blocks
     * last */
    if (n <= 3 || n > total - 3) {
      EXPECT_EQ(rc, ERR_LOWMEMORY);
    }
    if (rc == ERR_LOWMEMORY) {
      ++lowMemory;
      EXPECT_EQ(status, SS_MODULEFAILURE);
      for (size_t i = 13; i < sizeof r; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t*>(&r)[i], 0) << i;
    } else {
      EXPECT_EQ(status, 0);
      const int32_t form = r.FormCode;
      EXPECT_EQ(form, 6004);
    }
    MachineReadableDetectionFreeMemory(&r);
    EXPECT_EQ(BgLiveAllocations(), 0);
  }
  BgFailAllocation(0);
  EXPECT_GT(lowMemory, 6);
}

TEST_F(MRDExport, CardWithoutThirdLine) {
  /* A card-sized page whose zone has two lines only. */
  MRZFont font;
  ASSERT_TRUE(font.ok());
  MRZRandom rng(5);
  MRZPageSpec spec;
  spec.form = kMRZTD1;
  std::vector<std::string> zone = MRZRandomZone(kMRZTD1, &rng);
  zone[2] = std::string(30, ' ');
  const MRZPage page = MRZMakePage(font, spec, zone);
  NIDATA ni = Record(page, 300);
  MRDResult r;
  memset(&r, 0, sizeof r);
  long status = 0;
  ov_test::TempDebugFolder dir;
  nDebugLevel = 1;
  const long msg =
      MachineReadableDetection(reinterpret_cast<const char*>(page.pixels.data()), &r, &ni, nullptr, &status);
  nDebugLevel = 0;
  EXPECT_EQ(msg, ERR_NOTSUPPORT);
  /* Three-line zones are found as triples of lines: without the third, no
   * line of the zone is reported. */
  const std::string log = ov_test::ReadFile(dir.File("DebugLog.Log"));
  EXPECT_EQ(ov_test::CountOf(log, "MRD First Line fail.") + ov_test::CountOf(log, "MRD Third Line fail."), 1);
}

/* Pages read through the export as users give them: a German passport and
 * card (D<< in both country fields), and pages whose resolution is given
 * wrong by far more than the templates' own reach (-20 % to +15 %). Each comes
 * back whole: one reading per field and one whole line. */
TEST_F(MRDExport, GermanDocumentsAndResolutionGivenWrong) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  struct Case {
    int form;
    double told; /* resolution given / the page's own */
    bool german;
  };
  const Case cases[] = {{kMRZTD3, 1.0, true}, {kMRZTD1, 1.0, true}, {kMRZTD3, 0.62, false}, {kMRZTD3, 1.6, false},
                        {kMRZTD1, 1.5, false}};
  MRZRandom rng(808);
  for (const Case& c : cases) {
    MRZPageSpec spec;
    spec.form = c.form;
    spec.skewDeg = rng.Uniform(-1.5, 1.5);
    spec.seed = rng.Next();
    std::vector<std::string> zone = MRZRandomZone(c.form, &rng);
    if (c.german) {
      zone[0].replace(2, 3, "D<<");
      zone[1].replace(c.form == kMRZTD1 ? 15 : 10, 3, "D<<");
    }
    const MRZPage page = MRZMakePage(font, spec, zone);
    NIDATA ni = Record(page, static_cast<int>(300 * c.told + 0.5));
    MRDResult r;
    memset(&r, 0, sizeof r);
    long status = 1;
    const long msg =
        MachineReadableDetection(reinterpret_cast<const char*>(page.pixels.data()), &r, &ni, nullptr, &status);
    SCOPED_TRACE(testing::Message() << "form " << c.form << " told " << c.told);
    ASSERT_EQ(msg, 0);
    const int32_t form = r.FormCode;
    EXPECT_EQ(form, c.form == kMRZTD1 ? 6004 : 6001);
    const MRDResultSlot state = r.IssuingState, nat = r.Nationality, whole = r.TextLines;
    EXPECT_EQ(state.Count, 1);
    EXPECT_EQ(nat.Count, 1);
    EXPECT_EQ(whole.Count, 1);
    EXPECT_EQ(Text(r.IssuingState), zone[0].substr(2, 3));
    EXPECT_EQ(Text(r.Nationality), zone[1].substr(c.form == kMRZTD1 ? 15 : 10, 3));
    EXPECT_EQ(Text(r.TextLines), zone[1]);
    EXPECT_EQ(MachineReadableDetectionFreeMemory(&r), 0);
  }
}

}  // namespace
