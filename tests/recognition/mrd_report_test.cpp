/*
 * mrd_report_test.cpp - the zone reader's diagnostic reports: the summary
 * text, the answer file, the template text and the candidate picture
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognition/mrdreport.h"
#include "support/frame_files.h"

namespace {

// Captures what the printer writes to a FILE stream as a string, so tests can compare the whole
// text. The rewind is needed because the stream stands at its end after printing. tmpfile gives an
// unnamed file that goes away on fclose.
std::string Report(const MRDReadSummary& s) {
  FILE* f = tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(MRDPrintReadSummaryTo(f, &s), 0);
  rewind(f);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Builds a field that reads as recognised, with no alternatives. The text must be shorter than
// f.text, since strncpy adds no terminator once it fills the array.
MRDSummaryField Valid(const char* text) {
  MRDSummaryField f{};
  strncpy(f.text, text, sizeof f.text);
  f.valid = 1;
  return f;
}

TEST(MRDReports, PassportSummaryGolden) {
  MRDTextAlternative smith{5, "SMITH"}, anna[2] = {{4, "ANNA"}, {4, "ANKA"}}, birth[2] = {{6, "740812"}, {6, "740B12"}};
  MRDTextAlternative line{44, "L898902C36NLD7408122F1204159ZE184226B<<<<<10"};
  // Two name parts, the second with two readings; the report joins them in order on one line, as
  // SMITH ANNA ANKA.
  MRDSummaryName names[2] = {{1, &smith}, {2, anna}};
  MRDReadSummary s{};
  s.formCode = MRD_FORM_PASSPORT;
  MRDSummaryPart& p = s.passport;
  p.issuingState = Valid("NLD");
  p.names = names;
  p.nameCount = 2;
  p.documentNumber = Valid("L898902C3");
  // Not valid and without alternatives: this gives the bare "failed" line, with no "Maybe" line
  // after it.
  p.nationality = MRDSummaryField{};
  p.birthDate = MRDSummaryField{};
  // Still not valid, but with candidates: the "failed" line is followed by one "Maybe" line for
  // each of the two.
  p.birthDate.alternatives = birth;
  p.birthDate.count = 2;
  p.sex = 'F';
  p.sexValid = 1;
  p.expiryDate = Valid("120415");
  p.other = Valid("ZE184226B<<<<<");
  p.lines = &line;
  p.lineCount = 1;
  EXPECT_EQ(Report(s),
            "First Line Country is NLD\n"
            "First Line Name Maybe is SMITH ANNA ANKA\n"
            "Second Line Passport Number is L898902C3\n"
            "Second Line Country failed\n"
            "Second Line Birth failed\n"
            "Second Line Birth Maybe is 740812\n"
            "Second Line Birth Maybe is 740B12\n"
            "Second Line Gender is F\n"
            "Second Line Expiry is 120415\n"
            "Second Line Other Message is ZE184226B<<<<<\n"
            "Second Line All Message Maybe is L898902C36NLD7408122F1204159ZE184226B<<<<<10\n");
  // The passport part stays filled, so the empty report shows that the form code decides whether
  // it is printed.
  s.formCode = MRD_FORM_IDCARD;
  EXPECT_EQ(Report(s), "");

  /* The answer file, twice. */
  ov_test::TempDebugFolder dir;
  // The answer file goes to the current folder, so the test moves into a temporary one and must
  // return before it ends.
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  s.formCode = MRD_FORM_PASSPORT;
  EXPECT_EQ(MRDWriteAnswerFile(&s), 0);
  EXPECT_EQ(MRDWriteAnswerFile(&s), 0);
  // On POSIX the backslash is an ordinary character, so this is a file literally named
  // .\AnswerOutput.txt, not a path.
  const std::string answer = ov_test::ReadFile(".\\AnswerOutput.txt");
  ASSERT_EQ(chdir(cwd), 0);
  // The second write appends: two rules for each call make 4, and the headings and fields below
  // appear twice.
  EXPECT_EQ(ov_test::CountOf(answer, std::string(90, '-') + "\n"), 4);
  // The odd spelling is part of the written text and has to match it exactly.
  EXPECT_EQ(ov_test::CountOf(answer, "-----Frist Line-----\n"), 2);
  EXPECT_EQ(ov_test::CountOf(answer, "3.Birth Date is 740812 740B12 \n"), 2);
  EXPECT_EQ(ov_test::CountOf(answer, "2.Name is SMITH ANNA ANKA  \n"), 2);
  EXPECT_EQ(ov_test::CountOf(answer, "2.Country failed\n"), 2);
}

/* The answer and template files are written in the current folder, which
 * may be shared: a link planted under their names is not written through,
 * and a FIFO does not hold the reader up. */
TEST(MRDReports, FilesAreNotWrittenThroughLinks) {
  MRDReadSummary s{};
  s.formCode = MRD_FORM_PASSPORT;
  std::vector<uint8_t> img(30 * 30, 255);
  ov_test::TempDebugFolder dir, other;
  // The link target lies in another folder; it must still be empty at the end, whatever the
  // writers returned.
  const std::string target = ov_test::Touch(other.File("victim.txt"));
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), ".\\AnswerOutput.txt"), 0);
  ASSERT_EQ(symlink(target.c_str(), "./Template.txt"), 0);
  EXPECT_EQ(MRDWriteAnswerFile(&s), 0);
  EXPECT_EQ(MRDWriteTemplateText(img.data(), 30, 30, 1), ERR_NOTSUPPORT);
  // The link has to go first, because the FIFO takes the same name.
  ASSERT_EQ(unlink("./Template.txt"), 0);
  bool released = true;
  {
    ov_test::FifoTrap fifo(dir.File("Template.txt"));
    EXPECT_TRUE(fifo.Made());
    EXPECT_EQ(MRDWriteTemplateText(img.data(), 30, 30, 1), ERR_NOTSUPPORT);
    released = fifo.Released();
  }
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_FALSE(released) << "the template text waited for a reader of a FIFO";
  EXPECT_EQ(ov_test::ReadFile(target), "");
}

TEST(MRDReports, TemplateText) {
  std::vector<uint8_t> img(30 * 30, 255);
  for (int y = 10; y < 20; ++y)
    for (int x = 8; x < 22; ++x) img[y * 30 + x] = 0;
  ov_test::TempDebugFolder dir;
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  EXPECT_EQ(MRDWriteTemplateText(img.data(), 30, 30, 7), 0);
  const std::string text = ov_test::ReadFile("./Template.txt");
  ASSERT_EQ(chdir(cwd), 0);
  for (int s = 15; s <= 26; ++s) {
    const std::string tag = "pTemplateDATA->pTemplateBuffer[" + std::to_string(s) + "][7].";
    // The tag ends in a dot, so this search cannot match inside NoCharRoundSize.
    const size_t a = text.find(tag + "CharRoundSize = "), b = text.find(tag + "NoCharRoundSize = ");
    ASSERT_NE(a, std::string::npos) << s;
    ASSERT_NE(b, std::string::npos) << s;
    // 16 and 18 are the lengths of "CharRoundSize = " and "NoCharRoundSize = ", so atoi starts at
    // the number.
    const int k = atoi(text.c_str() + a + tag.size() + 16), g = atoi(text.c_str() + b + tag.size() + 18);
    // Character and background points together cover the square, for example 225 at size 15.
    EXPECT_EQ(k + g, s * s) << s;
    EXPECT_GT(k, 0);
  }
  /* Point entries break lines after entries 9, 19, ... */
  EXPECT_NE(text.find("CharRoundPoint[9].y = "), std::string::npos);
  const size_t nine = text.find("[15][7].CharRoundPoint[9].y = ");
  const size_t eol = text.find('\n', nine);
  EXPECT_EQ(text.substr(eol - 2, 2), "; ");
  /* The blocks follow in size order: size 16 opens with its CharRoundSize. */
  EXPECT_EQ(text.find("pTemplateDATA->pTemplateBuffer[16][7]"), text.find("pTemplateDATA->pTemplateBuffer[16][7].CharRoundSize"));
  EXPECT_EQ(MRDReportNoOperation(), 0);
  EXPECT_EQ(MRDReportNoOperation2(), 0);
}

TEST(MRDReports, CandidatePicture) {
  std::vector<uint8_t> gray(300 * 200, 200);
  std::vector<MRDObject> objs(44);
  std::unique_ptr<MRDWorkData> w(new MRDWorkData());
  MRDWorkDataClear(w.get());
  for (int l = 0; l < 2; ++l) {
    w->lines[l].pObjects = objs.data();
    w->lines[l].first = 0;
    w->lines[l].last = 43;
  }
  // Box k spans columns 6k to 6k + 5, both included, so the last ends at 263, inside the 300 wide
  // picture. Both lines share these boxes.
  for (int k = 0; k < 44; ++k) objs[k] = MRDObject{k * 6, k * 6 + 5, 50, 70, 0, 0, 6, 21, 0};
  for (auto& p : w->passport.name) {
    p.candCount = 2;
    p.candChars[0] = 'A';
    p.candChars[1] = '<';
  }
  EXPECT_EQ(MRDDrawReadingPicture(gray.data(), 300, 200, w.get()), 0);
  // The fill of 7 differs from the drawn 255 and 0, so an untouched pixel can be told apart.
  std::vector<uint8_t> pic(20 * 20 * 3, 7);
  MRDDrawGlyph(pic.data(), 20, 10, 20, 5, 0, 14, 19, 'H');
  EXPECT_EQ(pic[(10 * 20 + 5) * 3], 255);  /* left stroke */
  EXPECT_EQ(pic[(0 * 20 + 9) * 3], 0);     /* no top stroke in H */
  EXPECT_EQ(pic[(0 * 20 + 2) * 3], 7);     /* outside the box untouched */
}

}  // namespace
