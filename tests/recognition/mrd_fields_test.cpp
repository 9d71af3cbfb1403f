/*
 * mrd_fields_test.cpp - the zone reader's fields on scripted candidates:
 * check digits and the ICAO specimens, the O/0, sex and filler rules, names,
 * searches and their caps, form detection and the result record
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "recognition/mrddriver.h"
#include "recognition/mrdfields.h"
#include "recognition/mrdnetwork.h"
#include "support/frame_files.h"

namespace {

/* A scripted position: candidates (class in the position's alphabet, votes). */
struct Cand {
  char ch;
  int votes;
};
using Script = std::map<int, std::vector<Cand>>; /* key line * 100 + position */

Script g_script;
std::map<int, char> g_single; /* mode-1 answers (the letters network alone) */

int ClassOf(char ch, int group) {
  const char* alpha = group == 0 ? kMRDAlphabet0 : (group == 1 ? kMRDAlphabet1 : kMRDAlphabet2);
  const char* at = strchr(alpha + 1, ch);
  return at ? static_cast<int>(at - alpha) : 0;
}

int Scripted(const uint8_t*, int, int, const MRDObject* cell, uint8_t mode, int32_t* cls, double* score,
             int32_t* classes, double* scores, int32_t* votes, int32_t* count) {
  const int key = cell->left;
  *cls = 0;
  *score = 0;
  if (mode == 1) {
    auto it = g_single.find(key);
    if (it != g_single.end()) {
      *cls = ClassOf(it->second, 2);
      *score = 0.9;
    }
    return 0;
  }
  const int group = mode - 3;
  auto it = g_script.find(key);
  if (it == g_script.end() || it->second.empty()) {
    *count = 1;
    return 0;
  }
  int total = 0;
  for (const Cand& c : it->second) total += c.votes;
  int n = 0, best = -1;
  for (const Cand& c : it->second) {
    classes[n] = ClassOf(c.ch, group);
    votes[n] = c.votes;
    scores[n] = static_cast<double>(c.votes) / total;
    if (best < 0 || votes[n] > votes[best]) best = n;
    ++n;
  }
  *count = n;
  *cls = classes[best];
  *score = scores[best];
  return 0;
}

/* The second look's ranking: scripted shares where given, else the vote
 * script's candidates with their vote shares (a little below 1). */
std::map<int, std::vector<std::pair<char, double>>> g_rank;

int ScriptedRank(const uint8_t*, int, int, const MRDObject* cell, int group, int32_t* classes, double* shares, int max,
                 int32_t* count) {
  *count = 0;
  std::vector<std::pair<char, double>> list;
  auto r = g_rank.find(cell->left);
  if (r != g_rank.end()) {
    list = r->second;
  } else {
    auto it = g_script.find(cell->left);
    if (it == g_script.end()) return 0;
    int total = 0;
    for (const Cand& c : it->second) total += c.votes;
    for (const Cand& c : it->second) list.push_back({c.ch, 0.95 * c.votes / total});
  }
  for (const auto& e : list) {
    const int c = ClassOf(e.first, group);
    if (c == 0 || *count >= max) continue;
    classes[*count] = c;
    shares[*count] = e.second;
    ++*count;
  }
  return 0;
}

/* A work record whose lines hold the given counts of cells; cell left =
 * line * 100 + position keys the script. */
struct Work {
  std::unique_ptr<MRDWorkData> w{new MRDWorkData()};
  std::vector<MRDObject> cells[3];
  explicit Work(std::vector<int> counts) {
    MRDWorkDataClear(w.get());
    for (int l = 0; l < 3; ++l) {
      MRDLine& line = w->lines[l];
      line.first = line.last = -1;
      const int n = l < static_cast<int>(counts.size()) ? counts[l] : 0;
      if (n == 0) continue;
      cells[l].resize(n);
      for (int k = 0; k < n; ++k) {
        cells[l][k] = MRDObject{};
        cells[l][k].left = l * 100 + k;
        if (k < MRD_MAX_LINE_CHARS) line.pOrdered[k] = &cells[l][k];
      }
      line.first = 0;
      line.last = n - 1;
    }
  }
  ~Work() { MRDWorkDataRelease(w.get()); }
};

void ScriptLines(const std::vector<std::string>& lines) {
  g_script.clear();
  g_single.clear();
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t k = 0; k < lines[l].size(); ++k) g_script[static_cast<int>(l * 100 + k)] = {{lines[l][k], 5}};
}

class MRDFields : public ::testing::Test {
 protected:
  void SetUp() override { MRDSetFieldClassifier(Scripted); }
  void TearDown() override {
    MRDSetFieldClassifier(nullptr);
    /* A test that switched the logger on leaves it off, or pointed at a
     * folder of its own: never writing into the working directory. */
    EXPECT_TRUE(nDebugLevel == 0 || DebugPath[0] != 0) << "the logger is left on without a folder";
  }
};

const std::string kTD3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const std::string kTD3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

std::string Text(const MRDResultSlot& s, int k = 0) {
  const MRDResultSlot slot = s;
  if (slot.Count <= k || slot.pItem == nullptr) return "";
  const MRDResultItem item = slot.pItem[k];
  return std::string(item.pText, static_cast<size_t>(item.Length));
}

TEST_F(MRDFields, PassportSpecimenChecks) {
  /* The specimen's issuing state is the fictitious UTO: swap in a real one
   * for the table (the nationality check does not enter the digits). */
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "NLD");
  l2.replace(10, 3, "NLD");
  ScriptLines({l1, l2});
  Work work({44, 44});
  EXPECT_EQ(MRDDetectForm(nullptr, nullptr, 0, 0, work.w.get()), MRD_FORM_PASSPORT);
  work.w->formCode = MRD_FORM_PASSPORT;
  MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDPassportFilterFields(nullptr, 0, 0, work.w.get());
  const MRDPassportFields& f = work.w->passport;
  EXPECT_EQ(f.issuingStateTail.valid, 1);
  EXPECT_EQ(f.documentNumberTail.valid, 1);
  EXPECT_EQ(f.nationalityTail.valid, 1);
  EXPECT_EQ(f.birthDateTail.valid, 1);
  EXPECT_EQ(f.expiryDateTail.valid, 1);
  EXPECT_EQ(f.optionalDataTail.valid, 1);
  EXPECT_EQ(f.sexValid, 1);
  EXPECT_EQ(f.nameComponentCount, 3);
  EXPECT_EQ(MRDPassportSelectFields(nullptr, 0, 0, work.w.get()), 0);
  ASSERT_EQ(f.compositeMatchCount, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.compositeMatches[0].index[i], -1);

  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  const int32_t form = r.FormCode;
  EXPECT_EQ(form, MRD_FORM_PASSPORT);
  EXPECT_EQ(Text(r.DocumentNumber), "L898902C3");
  EXPECT_EQ(Text(r.BirthDate), "740812");
  EXPECT_EQ(Text(r.ExpiryDate), "120415");
  EXPECT_EQ(Text(r.PersonalNumber), "ZE184226B<<<<<");
  EXPECT_EQ(Text(r.Sex), "F");
  EXPECT_EQ(Text(r.TextLines), l2);
  const int32_t names = r.Name.Count;
  ASSERT_EQ(names, 3);
  const MRDNameEntry* entries = r.pNameArray;
  const char* expect[3] = {"ERIKSSON", "ANNA", "MARIA"};
  for (int c = 0; c < 3; ++c) {
    const MRDNameEntry e = entries[c];
    const int32_t count = e.Count;
    ASSERT_EQ(count, 1);
    const MRDResultItem item = *e.pItem;
    EXPECT_EQ(std::string(item.pText, item.Length), expect[c]);
    EXPECT_EQ(item.FieldId, 102);
  }
  MRDFreeMemory(&r);
  MRDFreeMemory(&r);
}

TEST(MRDChecks, SpecimenDigits) {
  auto sum = [](const std::string& s, int group) {
    int64_t t = 0;
    const int w[3] = {7, 3, 1};
    for (size_t i = 0; i < s.size(); ++i) {
      const int c = ClassOf(s[i], group);
      t += static_cast<int64_t>(group == 0 ? MRDCheckValueMixed[c] : MRDCheckValueDigits[c]) * w[i % 3];
    }
    return t % 10;
  };
  EXPECT_EQ(sum("L898902C3", 0), 6);
  EXPECT_EQ(sum("740812", 1), 2);
  EXPECT_EQ(sum("120415", 1), 9);
  EXPECT_EQ(sum("ZE184226B<<<<<", 0), 1);
  EXPECT_EQ(sum("L898902C36" "7408122" "1204159" "ZE184226B<<<<<1", 0), 0);
  /* TD1: upper 6-30, middle 1-7, 9-15, 19-29. */
  EXPECT_EQ(sum("D231458907<<<<<<<<<<<<<<<" "7408122" "1204159" "<<<<<<<<<<<", 0), 6);
  EXPECT_TRUE(MRDCheckDigitHolds(-10, 0));
  EXPECT_FALSE(MRDCheckDigitHolds(-11, 0));
  EXPECT_FALSE(MRDCheckDigitHolds(-1, -1));
}

TEST(MRDChecks, CountryTable) {
  EXPECT_EQ(std::string(MRDCountryCodes[0]), "ABW");
  EXPECT_EQ(std::string(MRDCountryCodes[248]), "ZWE");
  EXPECT_EQ(std::string(MRDCountryCodes[249]), "EUE");
  EXPECT_EQ(std::string(MRDCountryCodes[282]), "ZAR");
  EXPECT_TRUE(MRDIsCountryCode("GGY"));
  EXPECT_TRUE(MRDIsCountryCode("XXX"));
  /* ICAO 9303's codes with fillers and of organisations: Germany's documents
   * read; the specimen state stays out, and so do fillers alone. */
  for (const char* code : {"D<<", "UNO", "GBD", "XCE"}) EXPECT_TRUE(MRDIsCountryCode(code)) << code;
  for (const char* code : {"UTO", "<<<", "D<D", "DE<", "<D<"}) EXPECT_FALSE(MRDIsCountryCode(code)) << code;
}

TEST_F(MRDFields, PositionRules) {
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "GGY");
  l2.replace(10, 3, "ZZZ");
  ScriptLines({l1, l2});
  g_script[100 + 0] = {{'O', 5}};                 /* O/0 rule */
  g_script[2 + 0] = {{'G', 3}, {'O', 2}};         /* issuing state G/O G Y */
  g_script[100 + 20] = {{'M', 3}, {'F', 2}};      /* sex with two candidates */
  g_script[100 + 42] = {};                        /* digits cannot read it */
  g_single[100 + 42] = '<';
  g_script[100 + 19] = {{'2', 3}, {'3', 2}};      /* a check digit with two candidates */
  Work work({44, 44});
  work.w->formCode = MRD_FORM_PASSPORT;
  MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDPassportFilterFields(nullptr, 0, 0, work.w.get());
  const MRDPassportFields& f = work.w->passport;
  const MRDPosition& o = f.documentNumber[0];
  EXPECT_EQ(o.candCount, 2);
  EXPECT_EQ(o.bestChar, 'O');
  EXPECT_DOUBLE_EQ(o.candScores[0], 5.0 / 6);
  EXPECT_DOUBLE_EQ(o.candScores[1], 1.0 / 6);
  EXPECT_EQ(o.candChars[1], '0');
  EXPECT_EQ(o.sole, 0);
  EXPECT_EQ(f.sex.sole, 1);
  EXPECT_EQ(f.sexValid, 1);
  const MRDPosition& p42 = f.optionalData[14];
  EXPECT_EQ(p42.bestChar, '<');
  EXPECT_EQ(p42.bestClass, 11u);
  EXPECT_EQ(p42.sole, 1);
  EXPECT_EQ(f.nationalityTail.valid, 0); /* ZZZ is not in the table */
  EXPECT_EQ(f.birthDateTail.valid, 0);
  ov_test::TempDebugFolder logs;
  nDebugLevel = 1;
  MRDPassportSelectFields(nullptr, 0, 0, work.w.get());
  nDebugLevel = 0;
  /* GGY stands twice in the table but is found once. */
  EXPECT_EQ(f.issuingStateTail.count, 1);
  EXPECT_EQ(f.issuingStateTail.single, 1);
  EXPECT_EQ(f.nationalityTail.count, 0);
  EXPECT_EQ(f.birthDateTail.count, 0); /* its check digit is not sole: never searched */
  EXPECT_EQ(f.compositeMatchCount, 0);
  EXPECT_GE(ov_test::CountOf(ov_test::ReadFile(logs.File("DebugLog.Log")), "MRD Not support."), 1);
}

/* The passport specimen read with one candidate everywhere, recognised,
 * filtered and searched. */
void ReadSpecimen(Work* work) {
  work->w->formCode = MRD_FORM_PASSPORT;
  MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, work->w.get());
  MRDPassportFilterFields(nullptr, 0, 0, work->w.get());
  MRDPassportSelectFields(nullptr, 0, 0, work->w.get());
}

/* 60 identical alternatives of the document number: every combination
 * matches the composite check digit, and the list keeps the first 50. */
TEST_F(MRDFields, CompositeMatchesStopAtFifty) {
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "NLD");
  l2.replace(10, 3, "NLD");
  ScriptLines({l1, l2});
  Work work({44, 44});
  ReadSpecimen(&work);
  MRDPassportFields& f = work.w->passport;
  ASSERT_EQ(f.compositeMatchCount, 1);
  const int n = 60;
  auto* alt = static_cast<MRDCandidateEntry*>(AllocateMemory(nullptr, sizeof(MRDCandidateEntry) * 9 * n, 0x40));
  ASSERT_NE(alt, nullptr);
  for (int a = 0; a < n; ++a)
    for (int i = 0; i < 9; ++i)
      alt[a * 9 + i] = {f.documentNumber[i].bestChar, f.documentNumber[i].bestClass, f.documentNumber[i].bestScore};
  f.documentNumberTail.valid = 0;
  f.documentNumberTail.alternatives = alt;
  f.documentNumberTail.count = n;
  f.documentNumberTail.single = 0;
  work.w->visa.lineLength = 0x5EED; /* the record after the passport's list */
  ASSERT_EQ(MRDPassportCompositeCheck(work.w.get(), MRDPassportCompositeWeights), 0);
  ASSERT_EQ(f.compositeMatchCount, 50);
  for (int m = 0; m < 50; ++m) {
    EXPECT_EQ(f.compositeMatches[m].index[0], m);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(f.compositeMatches[m].index[i], -1);
  }
  EXPECT_EQ(work.w->visa.lineLength, 0x5EED);
  work.w->visa.lineLength = 0;
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  const int32_t lines = r.TextLines.Count, numbers = r.DocumentNumber.Count;
  EXPECT_EQ(lines, 50);
  EXPECT_EQ(Text(r.TextLines, 49), l2);
  EXPECT_EQ(numbers, n);
  MRDFreeMemory(&r);
}

/* A composite match that took alternative 0 of the document number shows
 * that alternative in the whole-line item, not the best reading: position
 * 0 reads X (3 votes) or L (2); only L satisfies the check digit. */
TEST_F(MRDFields, WholeLineItemFromAlternativeZero) {
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "NLD");
  l2.replace(10, 3, "NLD");
  ScriptLines({l1, l2});
  g_script[100 + 0] = {{'X', 3}, {'L', 2}};
  Work work({44, 44});
  ReadSpecimen(&work);
  const MRDPassportFields& f = work.w->passport;
  EXPECT_EQ(f.documentNumber[0].bestChar, 'X');
  EXPECT_EQ(f.documentNumberTail.valid, 0);
  ASSERT_EQ(f.documentNumberTail.count, 1);
  EXPECT_EQ(f.documentNumberTail.single, 1);
  ASSERT_EQ(f.compositeMatchCount, 1);
  EXPECT_EQ(f.compositeMatches[0].index[0], 0);
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  EXPECT_EQ(Text(r.DocumentNumber), "L898902C3");
  EXPECT_EQ(Text(r.TextLines), l2);
  MRDFreeMemory(&r);
}

/* A name component whose positions have 2 and 3 candidates gives six
 * items, the first position changing from each item to the next. */
TEST_F(MRDFields, NameComponentItemsFirstPositionFastest) {
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "NLD");
  l2.replace(10, 3, "NLD");
  l1.replace(5, 10, "AB<<ANNA<<");
  ScriptLines({l1, l2});
  g_script[5] = {{'A', 3}, {'E', 2}};
  g_script[6] = {{'B', 3}, {'C', 1}, {'D', 1}};
  Work work({44, 44});
  ReadSpecimen(&work);
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  const MRDNameEntry first = r.pNameArray[0];
  const int32_t count = first.Count;
  ASSERT_EQ(count, 6);
  const char* expect[6] = {"AB", "EB", "AC", "EC", "AD", "ED"};
  for (int k = 0; k < 6; ++k) {
    const MRDResultItem item = first.pItem[k];
    EXPECT_EQ(std::string(item.pText, item.Length), expect[k]) << k;
    EXPECT_EQ(item.FieldId, 102);
  }
  MRDFreeMemory(&r);
}

/* A visa has no whole-line items: its slot stays empty. */
TEST_F(MRDFields, VisaWholeLineSlotEmpty) {
  const std::string l1 = "V<NLDERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::string l2 = "L8988901C4NLD7408122F96121096ZE184226B<<<<<<";
  ScriptLines({l1, l2});
  Work work({44, 44});
  ASSERT_EQ(MRDDetectForm(nullptr, nullptr, 0, 0, work.w.get()), MRD_FORM_VISA44);
  work.w->formCode = MRD_FORM_VISA44;
  MRDVisaRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDVisaFilterFields(nullptr, 0, 0, work.w.get());
  MRDVisaSelectFields(nullptr, 0, 0, work.w.get());
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  EXPECT_EQ(Text(r.DocumentNumber), "L8988901C");
  EXPECT_EQ(Text(r.BirthDate), "740812");
  const int32_t lines = r.TextLines.Count;
  const MRDResultItem* item = r.TextLines.pItem;
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(item, nullptr);
  MRDFreeMemory(&r);
}

TEST_F(MRDFields, NamesAndExpansionOrder) {
  /* A 36-character visa: names over 31 positions, optional data of 8. */
  std::string l1 = "V<NLDSMITH<<JOHN<PAUL<<<<<<<<<<<<<<<";
  std::string l2 = "L898902C36NLD7408122F1204159AB<<<<<<";
  ASSERT_EQ(l1.size(), 36u);
  ASSERT_EQ(l2.size(), 36u);
  ScriptLines({l1, l2});
  g_script[100 + 28] = {{'A', 3}, {'4', 2}};
  g_script[100 + 30] = {{'<', 3}, {'K', 2}};
  Work work({36, 36});
  ASSERT_EQ(MRDDetectForm(nullptr, nullptr, 0, 0, work.w.get()), MRD_FORM_VISA36);
  EXPECT_EQ(work.w->visa.lineLength, 36);
  EXPECT_EQ(work.w->visa.namePositions, 31);
  EXPECT_EQ(work.w->visa.optionalDataLength, 8);
  work.w->formCode = MRD_FORM_VISA36;
  MRDVisaRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDVisaFilterFields(nullptr, 0, 0, work.w.get());
  MRDVisaSelectFields(nullptr, 0, 0, work.w.get());
  const MRDVisaFields& f = work.w->visa;
  ASSERT_EQ(f.nameComponentCount, 3);
  EXPECT_EQ(f.nameComponents[0].count, 5);
  EXPECT_EQ(f.nameComponents[1].count, 4);
  EXPECT_EQ(f.nameComponents[2].count, 4);
  ASSERT_EQ(f.optionalDataTail.count, 4);
  const char* order[4] = {"A", "4", "A", "4"};
  const char* third[4] = {"<", "<", "K", "K"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f.optionalDataTail.alternatives[k * 8 + 0].ch, order[k][0]);
    EXPECT_EQ(f.optionalDataTail.alternatives[k * 8 + 2].ch, third[k][0]);
  }
  /* A name of fillers only has no component. */
  ScriptLines({"V<NLD" + std::string(31, '<'), l2});
  Work fillers({36, 36});
  fillers.w->visa.lineLength = 36;
  fillers.w->visa.optionalDataLength = 8;
  MRDVisaRecognizeCharacters(nullptr, nullptr, 0, 0, fillers.w.get());
  EXPECT_EQ(fillers.w->visa.nameComponentCount, 0);
}

TEST_F(MRDFields, FormDetection) {
  struct Case {
    char letter;
    std::vector<int> counts;
    int form;
  };
  const Case cases[] = {{'I', {30, 30, 30}, MRD_FORM_IDCARD}, {'P', {36, 36}, ERR_NOTSUPPORT},
                        {'V', {36, 36}, MRD_FORM_VISA36},     {'V', {44, 44}, MRD_FORM_VISA44},
                        {'P', {44, 44}, MRD_FORM_PASSPORT},   {'<', {44, 44}, ERR_NOTSUPPORT},
                        {'C', {30, 30}, ERR_NOTSUPPORT},      {'A', {30, 30, 30}, MRD_FORM_IDCARD}};
  for (const Case& c : cases) {
    g_script.clear();
    g_script[0] = {{c.letter, 5}};
    Work work(c.counts);
    EXPECT_EQ(MRDDetectForm(nullptr, nullptr, 0, 0, work.w.get()), c.form) << c.letter;
  }
}

TEST_F(MRDFields, SearchCapsNeverOverrun) {
  /* Every position of the optional data with five candidates: 5^14 readings
   * are not searched; every name position with five: no items. */
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "NLD");
  l2.replace(10, 3, "NLD");
  ScriptLines({l1, l2});
  for (int k = 28; k < 42; ++k) g_script[100 + k] = {{'1', 1}, {'2', 1}, {'3', 1}, {'4', 1}, {'5', 1}};
  for (int k = 5; k < 13; ++k) g_script[k] = {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}, {'E', 1}};
  Work work({44, 44});
  work.w->formCode = MRD_FORM_PASSPORT;
  MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDPassportFilterFields(nullptr, 0, 0, work.w.get());
  MRDPassportSelectFields(nullptr, 0, 0, work.w.get());
  EXPECT_EQ(work.w->passport.optionalDataTail.count, 0);
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  const MRDNameEntry first = r.pNameArray[0];
  const int32_t count = first.Count;
  const MRDResultItem* item = first.pItem;
  EXPECT_EQ(count, 0); /* 5^8 readings: capped */
  EXPECT_EQ(item, nullptr);
  MRDFreeMemory(&r);
}

TEST_F(MRDFields, IdentityCardComposite) {
  const std::vector<std::string> lines = {"I<NLDD231458907<<<<<<<<<<<<<<<", "7408122F1204159NLD<<<<<<<<<<<6",
                                          "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
  ScriptLines(lines);
  Work work({30, 30, 30});
  ASSERT_EQ(MRDDetectForm(nullptr, nullptr, 0, 0, work.w.get()), MRD_FORM_IDCARD);
  work.w->formCode = MRD_FORM_IDCARD;
  MRDIDCardRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDIDCardFilterFields(nullptr, 0, 0, work.w.get());
  MRDIDCardSelectFields(nullptr, 0, 0, work.w.get());
  ASSERT_EQ(work.w->idcard.compositeMatchCount, 1);
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(work.w.get(), &r), 0);
  EXPECT_EQ(Text(r.IDCardNumber), "D23145890");
  EXPECT_EQ(Text(r.DocumentNumber), "");
  EXPECT_EQ(Text(r.TextLines), lines[1]);
  EXPECT_EQ(Text(r.OptionalData1), std::string(15, '<'));
  const int32_t names = r.Name.Count;
  EXPECT_EQ(names, 3);
  MRDFreeMemory(&r);
}

/* ---- One reading per document ---- */

int Check(const std::string& s) {
  const int w[3] = {7, 3, 1};
  int sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    sum += (c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0)) * w[i % 3];
  }
  return sum % 10;
}
char Cd(const std::string& s) { return static_cast<char>('0' + Check(s)); }

/* Zone lines with true check digits. */
std::vector<std::string> Passport(const std::string& state, const std::string& doc, const std::string& nat,
                                  const std::string& personal) {
  std::string l2 = doc + Cd(doc) + nat + "740812" + Cd("740812") + "F" + "120415" + Cd("120415") + personal +
                   Cd(personal);
  l2 += Cd(l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 22));
  std::string l1 = "P<" + state + "MUSTERMANN<<ERIKA";
  return {l1 + std::string(44 - l1.size(), '<'), l2};
}
std::vector<std::string> Card(const std::string& state, const std::string& doc, const std::string& opt1,
                              const std::string& nat, const std::string& opt2) {
  const std::string l1 = "I<" + state + doc + Cd(doc) + opt1;
  std::string l2 = std::string("640812") + Cd("640812") + "F" + "270415" + Cd("270415") + nat + opt2;
  l2 += Cd(l1.substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11));
  return {l1, l2, "MUSTERMANN<<ERIKA<<<<<<<<<<<<<"};
}

struct OneReadingCase {
  const char* what;
  std::vector<std::string> lines;
  std::map<int, std::vector<Cand>> votes; /* positions read otherwise than five votes for the truth */
};

/* Every field slot of the result: exactly one item, and the truth. */
void ExpectOneReading(const OneReadingCase& c) {
  SCOPED_TRACE(c.what);
  ScriptLines(c.lines);
  for (const auto& v : c.votes) g_script[v.first] = v.second;
  const std::vector<std::string>& z = c.lines;
  const int L = static_cast<int>(z[0].size());
  Work work(z.size() == 3 ? std::vector<int>{30, 30, 30} : std::vector<int>{L, L});
  MRDWorkData* w = work.w.get();
  const int form = MRDDetectForm(nullptr, nullptr, 0, 0, w);
  ASSERT_GT(form, 0);
  w->formCode = form;
  if (form == MRD_FORM_PASSPORT) {
    MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, w);
    MRDPassportFilterFields(nullptr, 0, 0, w);
    MRDPassportSelectFields(nullptr, 0, 0, w);
  } else if (form == MRD_FORM_IDCARD) {
    MRDIDCardRecognizeCharacters(nullptr, nullptr, 0, 0, w);
    MRDIDCardFilterFields(nullptr, 0, 0, w);
    MRDIDCardSelectFields(nullptr, 0, 0, w);
  } else {
    MRDVisaRecognizeCharacters(nullptr, nullptr, 0, 0, w);
    MRDVisaFilterFields(nullptr, 0, 0, w);
    MRDVisaSelectFields(nullptr, 0, 0, w);
  }
  ASSERT_EQ(MRDSettleReadings(w), 0);
  MRDResult r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(MRDTransformResult(w, &r), 0);
  std::vector<std::pair<const MRDResultSlot*, std::string>> slots;
  const std::string &a = z[0], &b = z[1];
  if (form == MRD_FORM_IDCARD) {
    slots = {{&r.IssuingState, a.substr(2, 3)}, {&r.IDCardNumber, a.substr(5, 9)}, {&r.OptionalData1, a.substr(15)},
             {&r.BirthDate, b.substr(0, 6)},    {&r.Sex, b.substr(7, 1)},           {&r.ExpiryDate, b.substr(8, 6)},
             {&r.Nationality, b.substr(15, 3)}, {&r.PersonalNumber, b.substr(18, 11)}, {&r.TextLines, b}};
  } else {
    slots = {{&r.IssuingState, a.substr(2, 3)}, {&r.DocumentNumber, b.substr(0, 9)}, {&r.Nationality, b.substr(10, 3)},
             {&r.BirthDate, b.substr(13, 6)},   {&r.Sex, b.substr(20, 1)},          {&r.ExpiryDate, b.substr(21, 6)},
             {&r.PersonalNumber, form == MRD_FORM_PASSPORT ? b.substr(28, 14) : b.substr(28)}};
    if (form == MRD_FORM_PASSPORT) slots.push_back({&r.TextLines, b});
  }
  for (const auto& s : slots) {
    const MRDResultSlot slot = *s.first;
    EXPECT_EQ(slot.Count, 1) << s.second;
    EXPECT_EQ(Text(*s.first), s.second);
  }
  MRDFreeMemory(&r);
}

TEST_F(MRDFields, OneReadingPerDocument) {
  const std::vector<std::string> german = Passport("D<<", "C01X00T47", "D<<", "<<<<<<<<<<<<<<");
  const std::vector<std::string> twoNumbers = Passport("NLD", "11989020C", "NLD", "ZE184226B<<<<<");
  const std::vector<std::string> card = Card("D<<", "T22000129", "<<<<<<<<<<<<<<<", "D<<", "0<<<<<<<<<<");
  const OneReadingCase cases[] = {
      /* Germany's code with its fillers, and noughts the networks agree on:
       * the O/0 rule adds an O to each, which no check digit can tell apart
       * in pairs. */
      {"German passport", german, {}},
      /* The first character read X (2 votes), 1 (2) or B (1): 1 and B both
       * satisfy the number's and the composite check digit (they differ by
       * ten times a weight of 7). Two whole lines pass; the better-backed
       * stays. */
      {"two numbers pass", twoNumbers, {{100 + 0, {{'X', 2}, {'1', 2}, {'B', 1}}}}},
      /* A visa's optional data has no check digit: its noughts and O's, read
       * alike by every network, are one reading, not 2^5. */
      {"visa optional data", {"V<NLDERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<",
                              std::string("L8988901C4NLD7408122F9612109") + "O0O0O0<<<<<<<<<<"},
       {}},
      /* A card whose number read O at its fifth character with two votes
       * for 0: the number's search finds the 0, and the composite sum takes
       * that reading, not the O of the best classes. */
      {"card", card, {{5 + 4, {{'O', 3}, {'0', 2}}}}},
  };
  for (const OneReadingCase& c : cases) ExpectOneReading(c);
}

/* The second look: a field that no combination of the voted candidates lets
 * pass its test takes the networks' next choice at one position (the check
 * digit among them), or a check digit the networks split on, when the
 * reading then passes; the result is the document's one reading. */
TEST_F(MRDFields, SecondLookReadsThroughOneMisread) {
  MRDSetFieldRanker(ScriptedRank);
  const std::vector<std::string> passport = Passport("NLD", "L898902C3", "NLD", "ZE184226B<<<<<");
  const std::vector<std::string> card = Card("NLD", "D23145890", "<<<<<<<<<<<<<<<", "NLD", "<<<<<<<<<<<");
  struct Case {
    OneReadingCase reading;
    std::map<int, std::vector<std::pair<char, double>>> ranks;
  };
  const Case cases[] = {
      /* The birth date's third digit, 0, read 6 by all five networks; 0 is
       * their next choice. */
      {{"digit", passport, {{100 + 15, {{'6', 5}}}}}, {{100 + 15, {{'6', 0.7}, {'0', 0.25}}}}},
      /* Its check digit 2 read 7 by all five: the check digit takes 2. */
      {{"check digit", passport, {{100 + 19, {{'7', 5}}}}}, {{100 + 19, {{'7', 0.8}, {'2', 0.15}}}}},
      /* Its check digit read 2 by three networks and 9 by two: no search
       * runs on a check digit that is not unanimous, the majority holds. */
      {{"split check digit", passport, {{100 + 19, {{'2', 3}, {'9', 2}}}}}, {}},
      /* The nationality's D read O, and the sex F read E. */
      {{"country", passport, {{100 + 12, {{'O', 5}}}}}, {{100 + 12, {{'O', 0.6}, {'D', 0.3}}}}},
      {{"sex", passport, {{100 + 20, {{'E', 5}}}}}, {{100 + 20, {{'E', 0.7}, {'F', 0.2}}}}},
      /* A card's expiry date: its fourth digit 4 read 1 by all five. */
      {{"card", card, {{100 + 11, {{'1', 5}}}}}, {{100 + 11, {{'1', 0.55}, {'4', 0.4}}}}},
  };
  for (const Case& c : cases) {
    g_rank = c.ranks;
    ExpectOneReading(c.reading);
  }

  /* No reading where the networks barely held the true character, or where
   * two characters are misread: the field then has no item, rather than a
   * reading that passes by chance. */
  const std::map<int, std::vector<Cand>> declined[] = {
      {{100 + 15, {{'6', 5}}}},
      {{100 + 15, {{'6', 5}}}, {100 + 16, {{'3', 5}}}},
  };
  const std::map<int, std::vector<std::pair<char, double>>> declinedRanks[] = {
      {{100 + 15, {{'6', 0.99}, {'0', 0.005}}}},
      {{100 + 15, {{'6', 0.6}, {'0', 0.35}}}, {100 + 16, {{'3', 0.6}, {'8', 0.35}}}},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ScriptLines(passport);
    for (const auto& v : declined[i]) g_script[v.first] = v.second;
    g_rank = declinedRanks[i];
    Work work({44, 44});
    MRDWorkData* w = work.w.get();
    w->formCode = MRD_FORM_PASSPORT;
    MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, w);
    MRDPassportFilterFields(nullptr, 0, 0, w);
    ASSERT_EQ(MRDPassportSelectFields(nullptr, 0, 0, w), 0);
    EXPECT_EQ(w->passport.birthDateTail.valid, 0);
    EXPECT_EQ(w->passport.birthDateTail.count, 0);
    EXPECT_EQ(w->passport.expiryDateTail.valid, 1);
  }
  g_rank.clear();
  MRDSetFieldRanker(nullptr);
}

/* A reading with a character no network read ('?', value -1) is no
 * alternative, even when its sum happens to meet the check digit: for each
 * place of the '?' in the specimen's number, with an O/0 choice at its sixth
 * character, the search keeps only readings without '?'. */
TEST(MRDChecks, UnreadCharacterNeverPassesACheckDigit) {
  const std::string number = "L898902C3";
  int passedWithUnread = 0;
  for (int unread = 0; unread < 9; ++unread) {
    if (unread == 5) continue;
    MRDPosition pos[10];
    memset(pos, 0, sizeof pos);
    for (int i = 0; i < 9; ++i) {
      MRDPosition& p = pos[i];
      p.candCount = 1;
      p.candChars[0] = i == unread ? '?' : number[i];
      p.candClasses[0] = i == unread ? 0 : ClassOf(number[i], 0);
      p.candScores[0] = i == unread ? 0 : 1;
    }
    pos[5].candCount = 2; /* 0 read, O added by the O/0 rule */
    pos[5].candChars[1] = 'O';
    pos[5].candClasses[1] = ClassOf('O', 0);
    pos[9].candCount = 1;
    pos[9].bestClass = static_cast<uint32_t>(ClassOf('6', 1));
    pos[9].sole = 1;
    /* Would a reading with the '?' (value -1) meet the digit? */
    for (char c5 : {'0', 'O'}) {
      int64_t sum = 0;
      for (int i = 0; i < 9; ++i) {
        const char ch = i == 5 ? c5 : number[i];
        const int v = i == unread ? -1 : (ch >= '0' && ch <= '9' ? ch - '0' : ch - 'A' + 10);
        sum += v * (i % 3 == 0 ? 7 : (i % 3 == 1 ? 3 : 1));
      }
      passedWithUnread += MRDCheckDigitHolds(sum, 6);
    }
    MRDCandidateEntry out[2 * 9];
    int32_t count = -1;
    ASSERT_EQ(MRDSelectDocumentNumber(pos, &pos[9], MRDPassportFieldWeights, out, &count), 0);
    EXPECT_EQ(count, 0) << "unread at " << unread;
  }
  EXPECT_GE(passedWithUnread, 1); /* the sum alone would have let one through */
}

/* The card's composite takes every reading of the upper line's number and
 * optional data, but its work stays bounded: with 2000 readings of the
 * number, 256 of the upper and 16 of the middle optional data (8 million
 * combinations) every field enters with one reading, its best-backed (the
 * first of equals), and that one combination is the match. */
TEST_F(MRDFields, IdentityCardCompositeWorkIsBounded) {
  const std::vector<std::string> lines = {"I<NLDD231458907<<<<<<<<<<<<<<<", "7408122F1204159NLD<<<<<<<<<<<6",
                                          "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
  ScriptLines(lines);
  Work work({30, 30, 30});
  work.w->formCode = MRD_FORM_IDCARD;
  MRDIDCardRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
  MRDIDCardFilterFields(nullptr, 0, 0, work.w.get());
  MRDIDCardFields& f = work.w->idcard;
  auto same = [](const MRDPosition* pos, int n, int count, MRDFieldTail* t) {
    FreeMemory(t->alternatives); /* the readings of the round before */
    auto* alt = static_cast<MRDCandidateEntry*>(
        AllocateMemory(nullptr, sizeof(MRDCandidateEntry) * static_cast<size_t>(n) * count, 0x40));
    for (int a = 0; a < count; ++a)
      for (int i = 0; i < n; ++i) alt[a * n + i] = {pos[i].bestChar, pos[i].bestClass, pos[i].bestScore};
    t->valid = 0;
    t->alternatives = alt;
    t->count = count;
    t->single = 0;
  };
  same(f.documentNumber, 9, 2000, &f.documentNumberTail);
  same(f.upperOptionalData, 15, 256, &f.upperOptionalDataTail);
  same(f.middleOptionalData, 11, 16, &f.middleOptionalDataTail);
  int32_t weights[50];
  for (int i = 0; i < 50; ++i) weights[i] = i % 3 == 0 ? 7 : (i % 3 == 1 ? 3 : 1);
  ASSERT_EQ(MRDIDCardCompositeCheck(work.w.get(), weights), 0);
  EXPECT_EQ(work.w->compositeTried, 1);
  ASSERT_EQ(f.compositeMatchCount, 1);
  EXPECT_EQ(f.compositeMatches[0].index[3], 0);
  EXPECT_EQ(f.compositeMatches[0].upper[0], 0);
  EXPECT_EQ(f.compositeMatches[0].upper[1], 0);

  /* Five fields of 8192 readings each: 2^65 combinations, past what 64 bits
   * hold; the count saturates and the search still tries one. */
  same(f.documentNumber, 9, 8192, &f.documentNumberTail);
  same(f.upperOptionalData, 15, 8192, &f.upperOptionalDataTail);
  same(f.birthDate, 6, 8192, &f.birthDateTail);
  same(f.expiryDate, 6, 8192, &f.expiryDateTail);
  same(f.middleOptionalData, 11, 8192, &f.middleOptionalDataTail);
  ASSERT_EQ(MRDIDCardCompositeCheck(work.w.get(), weights), 0);
  EXPECT_EQ(work.w->compositeTried, 1);
  EXPECT_EQ(f.compositeMatchCount, 1);
}

/* Zones whose checked fields read with whole families of readings that pass
 * their check digits: in a document number '<', 'A', 'K' and 'U' all weigh 0
 * modulo 10, in a date '0' and '<' do. The select steps find tens of
 * thousands of readings of the number and hundreds of each date; the
 * composite search counts the combinations it tries (the work record's
 * seam), which stay within the limit: past it every field enters with one
 * reading. */
TEST_F(MRDFields, CompositeWorkStaysWithinItsLimit) {
  const std::vector<Cand> number0 = {{'B', 2}, {'<', 1}, {'A', 1}, {'K', 1}}; /* 'B' weighs 7 here */
  const std::vector<Cand> number = {{'<', 2}, {'A', 1}, {'K', 1}, {'U', 1}};
  const std::vector<Cand> date = {{'0', 2}, {'<', 1}, {'3', 1}, {'7', 1}};
  const std::vector<Cand> filler = {{'<', 4}, {'K', 1}};
  struct Case {
    const char* name;
    int form;
    std::vector<std::string> lines;
    int numberLine, numberAt, checkAt; /* the document number and its check digit */
    std::vector<int> dates;            /* first positions of the dates, line 1 */
    std::vector<std::pair<int, int>> fillers; /* (line, first) of 8 ambiguous optional positions */
  };
  std::string l1 = kTD3Line1, l2 = kTD3Line2;
  l1.replace(2, 3, "NLD");
  l2.replace(10, 3, "NLD");
  l2[9] = '0';  /* the number's check digit: its families pass, its best reading does not */
  l2[19] = '1'; /* the birth date's */
  const Case cases[] = {
      {"passport", MRD_FORM_PASSPORT, {l1, l2}, 1, 0, 9, {13}, {}},
      {"identity card",
       MRD_FORM_IDCARD,
       {"I<NLDD231458900<<<<<<<<<<<<<<<", "7408121F1204151NLD<<<<<<<<<<<6", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
       0,
       5,
       14,
       {0, 8},
       {{0, 15}, {1, 18}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptLines(c.lines);
    const int key = c.numberLine * 100 + c.numberAt;
    g_script[key] = number0;
    for (int i = 1; i < 8; ++i) g_script[key + i] = number;
    g_script[key + 8] = {{'<', 5}};
    for (int d : c.dates)
      for (int i = 0; i < 6; ++i) g_script[100 + d + i] = date;
    for (const auto& fl : c.fillers)
      for (int i = 0; i < 8; ++i) g_script[fl.first * 100 + fl.second + i] = filler;
    Work work(c.form == MRD_FORM_IDCARD ? std::vector<int>{30, 30, 30} : std::vector<int>{44, 44});
    work.w->formCode = c.form;
    const MRDFieldTail* tails[5]; /* the number, the birth date, the others */
    if (c.form == MRD_FORM_PASSPORT) {
      MRDPassportRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
      MRDPassportFilterFields(nullptr, 0, 0, work.w.get());
      ASSERT_EQ(MRDPassportSelectFields(nullptr, 0, 0, work.w.get()), 0);
      const MRDPassportFields& f = work.w->passport;
      const MRDFieldTail* t[5] = {&f.documentNumberTail, &f.birthDateTail, &f.expiryDateTail, &f.optionalDataTail,
                                  &f.nationalityTail};
      std::copy(t, t + 5, tails);
      EXPECT_LE(f.compositeMatchCount, 1);
    } else {
      MRDIDCardRecognizeCharacters(nullptr, nullptr, 0, 0, work.w.get());
      MRDIDCardFilterFields(nullptr, 0, 0, work.w.get());
      ASSERT_EQ(MRDIDCardSelectFields(nullptr, 0, 0, work.w.get()), 0);
      const MRDIDCardFields& f = work.w->idcard;
      const MRDFieldTail* t[5] = {&f.documentNumberTail, &f.birthDateTail, &f.upperOptionalDataTail,
                                  &f.expiryDateTail, &f.middleOptionalDataTail};
      std::copy(t, t + 5, tails);
      EXPECT_LE(f.compositeMatchCount, 1);
    }
    /* The zone asks for more than the limit ... */
    EXPECT_GT(tails[0]->count, 40000);
    EXPECT_GT(tails[1]->count, 400);
    double product = 1;
    for (const MRDFieldTail* t : tails) product *= t->valid ? 1 : t->count;
    EXPECT_GT(product, static_cast<double>(MRD_COMPOSITE_LIMIT));
    /* ... and the search tries one combination of one reading each. */
    EXPECT_GE(work.w->compositeTried, 1);
    EXPECT_LE(work.w->compositeTried, MRD_COMPOSITE_LIMIT);
    EXPECT_EQ(work.w->compositeTried, 1);
  }
}

}  // namespace
