// The identity-card pair export over a scripted stand-in for the strip
// exports: which side is cropped first, when the pair is cropped again with
// the rear leading, what status the pair ends with, and which destinations
// are released when a crop fails or comes back empty.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "api/deskewcrop.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

struct Step {
  long msg, status;
  uint32_t w, h;
};

std::deque<Step> g_script;
struct Call {
  char* src;
  int curPages;
};
std::vector<Call> g_calls;

}  // namespace

/* The strip exports as the whole-page crop uses them: the detection call
 * records the side, the image call hands out a block of the scripted size. */
long INT_DeskewCropCont(char* pSrc, char**, NIDATA* pNi, DOCINFO*, long* pStatus, long* plSrcRequestLines) {
  g_calls.push_back({pSrc, pNi->InImage.CurPages});
  *plSrcRequestLines = 0;
  *pStatus = 0;
  return 0;
}

long INT_GetDeskewCropContImage(char*, char** pDes, NIDATA* pNi, char*, long* pStatus, long) {
  const Step s = g_script.empty() ? Step{0, 0, 10, 10} : g_script.front();
  if (!g_script.empty()) g_script.pop_front();
  *pStatus = s.status;
  if (s.msg != 0) return s.msg;
  *pDes = static_cast<char*>(AllocateMemory(*pDes, s.w * s.h + 1, 0));
  pNi->OutImage.ImageWidth = s.w;
  pNi->OutImage.ImageHeight = s.h;
  return 0;
}

int DeskewCropContImageNum(void) { return 1; }

namespace {

NIDATA Duplex() {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = 10;
  ni.InImage.Line = 10;
  ni.InImage.BytesPerLine = 30;
  ni.InImage.XRes = ni.InImage.YRes = 300;
  ni.OutImage.OutMode = 4;
  ni.OutImage.Merge2Side = 0;
  ni.OutImage.AutoCrop = 0x41;
  return ni;
}

}  // namespace

TEST(TaiwanIDCardPair, OrderOfTheCrops) {
  std::vector<char> front(300), rear(300);
  char* f = front.data();
  char* r = rear.data();
  struct Case {
    std::vector<Step> script;
    std::vector<Call> calls;
    long msg, status;
    bool des1, des2;
  } cases[] = {
      // The rear recognised first: the pair goes on in its order.
      {{{0, -1039, 20, 10}, {0, 0, 20, 10}}, {{f, 1}, {r, 2}}, 0, 0, true, true},
      // The front recognised first: cropped again with the rear leading.
      {{{0, -1038, 20, 10}, {0, 0, 20, 10}, {0, -1039, 20, 10}}, {{f, 1}, {r, 1}, {f, 2}}, 0, 0, true, true},
      // Nothing recognised: the rear as second image, the status stands.
      {{{0, 0, 20, 10}, {0, -1003, 20, 10}}, {{f, 1}, {r, 2}}, 0, -1003, true, true},
      // A failing second crop releases both blocks made here.
      {{{0, 0, 20, 10}, {-4001, -1012, 0, 0}}, {{f, 1}, {r, 2}}, -4001, -1012, false, false},
      // An empty output: nothing is handed out, Msg 0.
      {{{0, 0, 20, 10}, {0, 0, 0, 10}}, {{f, 1}, {r, 2}}, 0, 0, false, false},
  };
  for (const Case& k : cases) {
    g_script.assign(k.script.begin(), k.script.end());
    g_calls.clear();
    NIDATA ni = Duplex();
    char* d1 = nullptr;
    char* d2 = nullptr;
    long status = 9;
    EXPECT_EQ(TaiwanIDCard(f, r, &d1, &d2, &ni, nullptr, &status), k.msg) << "case " << (&k - cases);
    EXPECT_EQ(status, k.status) << "case " << (&k - cases);
    ASSERT_EQ(g_calls.size(), k.calls.size()) << "case " << (&k - cases);
    for (size_t i = 0; i < k.calls.size(); ++i) {
      EXPECT_EQ(g_calls[i].src, k.calls[i].src) << "case " << (&k - cases) << " call " << i;
      EXPECT_EQ(g_calls[i].curPages, k.calls[i].curPages) << "case " << (&k - cases) << " call " << i;
    }
    EXPECT_EQ(d1 != nullptr, k.des1) << "case " << (&k - cases);
    EXPECT_EQ(d2 != nullptr, k.des2) << "case " << (&k - cases);
    EXPECT_EQ(ni.OutImage.Merge2Side, 0x00) << "the caller's record keeps its own bits";
    if (d1) FreeMemory(d1);
    if (d2) FreeMemory(d2);
  }
}

TEST(TaiwanIDCardPair, SingleSides) {
  std::vector<char> rear(300);
  g_script.assign({{0, -1039, 20, 10}});
  g_calls.clear();
  NIDATA ni = Duplex();
  char* d2 = nullptr;
  long status = 9;
  EXPECT_EQ(TaiwanIDCard(nullptr, rear.data(), nullptr, &d2, &ni, nullptr, &status), 0);
  EXPECT_EQ(status, -1039) << "outside a pair the recognition is reported";
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].src, rear.data());
  EXPECT_EQ(g_calls[0].curPages, 1);
  ASSERT_NE(d2, nullptr);
  EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 20u);
  FreeMemory(d2);
}
