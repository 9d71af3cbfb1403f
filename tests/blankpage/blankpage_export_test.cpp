/*
 * blankpage_export_test.cpp - BlankPageDetection and BlankPageDetectionIR
 *
 *   Mapping         blank -> status -1003, not blank -> 0, out of memory
 *                   -> Msg -4001, other failures -> Msg -4000 (status 0)
 *   Record          InImage.BackgroundColor written back normalised
 *   Bad input       null page, null record, null infrared plane, zero sizes
 *   Customer model  IsMarlisle sends both exports to the legacy method
 *
 * The export layer's source is built into this program with the module, so
 * the allocator hooks and the customer-model flag can be set from here.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>

#include "support/blank_pages.h"
#include "blankpage/bpmain.h"
#include "blankpage/bpstate.h"
#include "frame/lifecycle.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

// The verdict travels in the status and the outcome of the call itself in the message, so a test
// needs both: a blank page is message success with status -1003.
struct Call {
  long msg;
  long status;
};

Call Detect(BlankTestPage& p, NIDATA* ni) {
  // The preset differs from the 0 and -1003 that good pages must give, so an export that leaves
  // the status unwritten cannot pass by accident.
  long status = 12345;
  const long msg = BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, ni, nullptr, &status);
  return {msg, status};
}

Call DetectIR(BlankTestPage& p, std::vector<uint8_t>& ir, NIDATA* ni) {
  long status = 12345;
  const long msg = BlankPageDetectionIR(reinterpret_cast<char*>(p.data.data()), reinterpret_cast<char*>(ir.data()),
                                        nullptr, ni, 0, 0, &status);
  return {msg, status};
}

// The test parameter is the value of the global IsMarlisle, so each TEST_P body runs once through
// the main method and once through the legacy one.
class Exports : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { IsMarlisle = GetParam(); }
  // The flag is process-wide. Without this reset the ExportsMain tests, which rely on 0, would run
  // the legacy method after a Marlisle case.
  void TearDown() override { IsMarlisle = 0; }
};

TEST_P(Exports, VerdictsMapToStatus) {
  for (int bits : {8, 24, 32}) {
    BlankTestPage blank = MakeBlankTestPage(BlankKind::White, 300, bits, true, 4);
    BlankTestPage text = MakeBlankTestPage(BlankKind::Text, 300, bits, true, 4);
    std::vector<uint8_t> irBlank = MakeBlankIRPlane(blank), irText = MakeBlankIRPlane(text);
    NIDATA ni;
    // The record is filled again before every call because the main method writes the normalised
    // background back into it, so a reused record would carry the result of the previous call.
    SetBlankRecord(&ni, blank, 30);
    Call c = Detect(blank, &ni);
    EXPECT_EQ(c.msg, ERR_SUCCESS) << bits;
    EXPECT_EQ(c.status, SS_BLANKPAGE) << bits;
    SetBlankRecord(&ni, text, 30);
    c = Detect(text, &ni);
    EXPECT_EQ(c.msg, ERR_SUCCESS) << bits;
    EXPECT_EQ(c.status, SS_SUCCESS) << bits;
    SetBlankRecord(&ni, blank, 30);
    c = DetectIR(blank, irBlank, &ni);
    EXPECT_EQ(c.status, SS_BLANKPAGE) << bits;
    SetBlankRecord(&ni, text, 30);
    c = DetectIR(text, irText, &ni);
    EXPECT_EQ(c.msg, ERR_SUCCESS) << bits;
    EXPECT_EQ(c.status, SS_SUCCESS) << bits;
  }
}

TEST_P(Exports, G4ReferenceDecides) {
  BlankTestPage blank = MakeBlankTestPage(BlankKind::White, 300, 8);
  NIDATA ni;
  // The last two arguments are the background and the G4 reference size. With 100000 the white
  // page's estimate lies below the reference, and that alone makes it blank.
  SetBlankRecord(&ni, blank, 0, 255, 100000);
  EXPECT_EQ(Detect(blank, &ni).status, SS_BLANKPAGE);
  // The estimate contains a fixed 187, so even a page without ink cannot fall below 186 and the
  // answer is not blank, with no error in the message.
  SetBlankRecord(&ni, blank, 0, 255, 186); /* never reached */
  const Call c = Detect(blank, &ni);
  EXPECT_EQ(c.msg, ERR_SUCCESS);
  EXPECT_EQ(c.status, SS_SUCCESS);
}

TEST_P(Exports, BadInput) {
  BlankTestPage p = MakeBlankTestPage(BlankKind::White, 150, 8);
  std::vector<uint8_t> ir = MakeBlankIRPlane(p);
  NIDATA ni;
  SetBlankRecord(&ni, p, 30);
  long status = 0;
  EXPECT_EQ(BlankPageDetection(nullptr, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, nullptr, nullptr, &status),
            ERR_BADVALUE);
  // The two methods agree on the message for a null record but not on the status, so a caller that
  // reads the status must know both codes.
  EXPECT_EQ(status, GetParam() ? SS_NORECORD : SS_ILLEGALDATA);
  EXPECT_EQ(BlankPageDetectionIR(nullptr, reinterpret_cast<char*>(ir.data()), nullptr, &ni, 0, 0, &status),
            ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(BlankPageDetectionIR(reinterpret_cast<char*>(p.data.data()), reinterpret_cast<char*>(ir.data()), nullptr,
                                 nullptr, 0, 0, &status),
            ERR_BADVALUE);
  /* The customer model does not read the infrared plane. */
  const long msg = BlankPageDetectionIR(reinterpret_cast<char*>(p.data.data()), nullptr, nullptr, &ni, 0, 0, &status);
  if (GetParam()) {
    EXPECT_EQ(msg, ERR_SUCCESS);
    EXPECT_EQ(status, SS_BLANKPAGE);
  } else {
    EXPECT_EQ(msg, ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  }
  /* Zero sizes: a failure, status 0. */
  for (int which = 0; which < 2; ++which) {
    // Each pass rebuilds the record and then clears one size, the width for which = 0 and the
    // height for which = 1, so the failure is tied to that one field.
    SetBlankRecord(&ni, p, 30);
    (which == 0 ? ni.InImage.Pixel : ni.InImage.Line) = 0;
    // Presetting 99 shows that the export really writes 0 on this failure. That status equals the
    // one for a page that is not blank, so the two can be told apart by the message alone.
    status = 99;
    EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, &status), ERR_FAILURE);
    EXPECT_EQ(status, SS_SUCCESS);
    SetBlankRecord(&ni, p, 30);
    (which == 0 ? ni.InImage.Pixel : ni.InImage.Line) = 0;
    status = 99;
    EXPECT_EQ(BlankPageDetectionIR(reinterpret_cast<char*>(p.data.data()), reinterpret_cast<char*>(ir.data()), nullptr,
                                   &ni, 0, 0, &status),
              ERR_FAILURE);
    EXPECT_EQ(status, SS_SUCCESS);
  }
  /* Sizes beyond the signed range are refused, not wrapped. */
  SetBlankRecord(&ni, p, 30);
  // As a signed 32-bit number this width would be -2147483647, so the range has to be checked
  // before the value is narrowed.
  ni.InImage.Pixel = 0x80000001u;
  EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, &status), ERR_FAILURE);
  /* A null status pointer is allowed. */
  SetBlankRecord(&ni, p, 30);
  EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, nullptr), ERR_SUCCESS);
}

// The generator turns the parameter into a readable test name suffix, Main for 0 and Marlisle for
// 1.
INSTANTIATE_TEST_SUITE_P(Model, Exports, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Marlisle" : "Main"; });

TEST(ExportsMain, BackgroundColorIsWrittenBack) {
  BlankTestPage p = MakeBlankTestPage(BlankKind::White, 150, 8);
  std::vector<uint8_t> ir = MakeBlankIRPlane(p);
  // The four inputs sit on both sides of the two limits: 60 and below become 0, 180 and above
  // become 255, and 61 to 179 stay as they are.
  const int in[] = {60, 61, 179, 180};
  const int out[] = {0, 61, 179, 255};
  for (int i = 0; i < 4; ++i) {
    NIDATA ni;
    SetBlankRecord(&ni, p, 30, static_cast<uint8_t>(in[i]));
    Detect(p, &ni);
    EXPECT_EQ(ni.InImage.BackgroundColor, out[i]);
    // The first call may have changed the background, so the raw input is put back. Otherwise the
    // infrared export would be tested on an already normalised value.
    SetBlankRecord(&ni, p, 30, static_cast<uint8_t>(in[i]));
    DetectIR(p, ir, &ni);
    EXPECT_EQ(ni.InImage.BackgroundColor, out[i]);
  }
}

TEST(ExportsMain, ThirtyTwoBitPagesGoAsThirtyTwoBits) {
  /* The same sheet in 24 bits and in both 32-bit layouts. */
  for (BlankKind kind : {BlankKind::White, BlankKind::ShortLine}) {
    BlankTestPage c24 = MakeBlankTestPage(kind, 300, 24);
    BlankTestPage c32 = MakeBlankTestPage(kind, 300, 32, false);
    BlankTestPage c32r = MakeBlankTestPage(kind, 300, 32, true);
    NIDATA a, b, c;
    SetBlankRecord(&a, c24, 30);
    SetBlankRecord(&b, c32, 30);
    SetBlankRecord(&c, c32r, 30);
    // The 24-bit verdict serves as the reference, so this test checks that the layouts agree and
    // not which verdict is right.
    const long want = Detect(c24, &a).status;
    EXPECT_EQ(Detect(c32, &b).status, want);
    EXPECT_EQ(Detect(c32r, &c).status, want);
    IsMarlisle = 1;
    SetBlankRecord(&a, c24, 30);
    SetBlankRecord(&c, c32r, 30);
    EXPECT_EQ(Detect(c32r, &c).status, Detect(c24, &a).status);
    // A plain TEST has no fixture to reset the flag. The reset inside the loop also lets the next
    // kind of page start with the main method.
    IsMarlisle = 0;
  }
}

// Number of allocations still granted, shared by the two hooks below. Each request lowers it,
// refused ones too, so after the first refusal it stays at or below zero until a test sets it
// again.
int g_allowed = 0;
// Granted blocks come from malloc, which is what allows the plain free to be installed as the
// matching release hook.
void* FailingAlloc(size_t n) { return g_allowed-- > 0 ? malloc(n) : nullptr; }
void* FailingRealloc(void* p, size_t n) { return g_allowed-- > 0 ? realloc(p, n) : nullptr; }
size_t Usable(void* p) { return malloc_usable_size(p); }

TEST(ExportsMain, MemoryFailures) {
  BlankTestPage p = MakeBlankTestPage(BlankKind::Text, 150, 24);
  NIDATA ni;
  long status = 99;
  /* The G4 criterion's gray copy: out of memory, Msg -4001. */
  SetBlankRecord(&ni, p, 30, 255, 100000);
  g_allowed = 0;
  // The hooks must be in place before anything is measured, so a refused installation ends the
  // test here.
  ASSERT_EQ(SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable), 1);
  // The same refused allocation gives different messages by route: the gray copy of the G4
  // criterion is reported as low memory, a work buffer of the main analysis below as a general
  // failure.
  EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, &status), ERR_LOWMEMORY);
  EXPECT_EQ(status, SS_SUCCESS);
  /* A work buffer of the main analysis: the method's -4001 is a failure. */
  SetBlankRecord(&ni, p, 30);
  g_allowed = 0;
  EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, &status), ERR_FAILURE);
  /* The legacy method's copies: out of memory. */
  IsMarlisle = 1;
  SetBlankRecord(&ni, p, 30);
  g_allowed = 0;
  EXPECT_EQ(BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, &status), ERR_LOWMEMORY);
  IsMarlisle = 0;
  // The hooks are process-wide, so they are taken out at the end. Left in place, they would refuse
  // memory to later tests once the count is used up.
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
}

TEST(ExportsMarlisle, LegacyStateIsFed) {
  BlankTestPage p = MakeBlankTestPage(BlankKind::White, 300, 8);
  NIDATA ni;
  SetBlankRecord(&ni, p, 30, 120, 4321);
  IsMarlisle = 1;
  // The page counters are globals that other tests raise as well, so only the difference over this
  // one call means anything.
  const int32_t before = legacy_page_count;
  const int32_t mainBefore = main_page_count;
  long status = 0;
  EXPECT_EQ(BlankPageDetectionIR(reinterpret_cast<char*>(p.data.data()), nullptr, nullptr, &ni, 0, 0, &status), 0);
  EXPECT_EQ(background_value, 120);
  EXPECT_EQ(G4Size, 4321u);
  EXPECT_EQ(legacy_page_count, before + 1);
  // An unchanged main counter proves that the infrared export went straight to the legacy method
  // and did not try the main one first.
  EXPECT_EQ(main_page_count, mainBefore);
  EXPECT_EQ(ni.InImage.BackgroundColor, 120); /* the legacy road does not normalise it */
  IsMarlisle = 0;
  // The call left 120 in the background global, and 255 is put back so that later tests do not
  // inherit it.
  BackgroundColor(255);
}

}  // namespace
