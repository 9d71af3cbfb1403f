/*
 * mrd_threads_test.cpp - MachineReadableDetection on two application threads
 * at once
 *
 * Two identity cards, generated as scans are (skew, blur, noise), both
 * given at 220 dpi for their 300, so that each read fails and runs again at
 * other resolutions with its log lines silenced. Both threads start while
 * the networks are not loaded: the first detections load them once. Each
 * thread's results must be those of the same page read alone, and a
 * measuring observer handed to one thread's reads sees that thread's reads
 * only. The same cases are built under ThreadSanitizer, which reports any
 * state the two reads share and write.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <omp.h>
#endif

#include "frame/settings.h"
#include "mrzpage.h"
#include "orvane.h"
#include "recognition/mrddriver.h"
#include "recognition/mrdnetwork.h"
#include "support/run_paths.h"
#include "support/settings_files.h"

namespace {

struct Card {
  MRZPage page;
  int told; /* the resolution the caller gives */
};

NIDATA Record(const Card& c) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = c.page.bpp == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(c.page.bpp * 8);
  ni.InImage.Pixel = static_cast<uint32_t>(c.page.width);
  ni.InImage.Line = static_cast<uint32_t>(c.page.height);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(c.told);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(c.page.width * c.page.bpp);
  return ni;
}

/* Every item of the result, in order: field id and text. */
std::string Items(const MRDResult& r) {
  std::string out = std::to_string(r.FormCode);
  if (r.pItemArray == nullptr) return out;
  const MRDResultSlot slots[] = {r.DocumentNumber, r.BirthDate, r.Sex,       r.ExpiryDate,
                                 r.IssuingState,   r.Nationality, r.OptionalData1, r.PersonalNumber,
                                 r.IDCardNumber,   r.TextLines};
  for (const MRDResultSlot& s : slots)
    for (int k = 0; k < s.Count; ++k) {
      const MRDResultItem item = s.pItem[k];
      out += "|" + std::to_string(item.FieldId) + ":" + std::string(item.pText, static_cast<size_t>(item.Length));
    }
  return out;
}

std::string Read(const Card& c, long* msg) {
  NIDATA ni = Record(c);
  MRDResult r;
  memset(&r, 0, sizeof r);
  long status = 1;
  *msg = MachineReadableDetection(reinterpret_cast<const char*>(c.page.pixels.data()), &r, &ni, nullptr, &status);
  const std::string text = Items(r);
  MachineReadableDetectionFreeMemory(&r);
  return text;
}

/* Under ThreadSanitizer each reading thread keeps its parallel loops to
 * itself: the OpenMP runtime is not instrumented, and its barriers would
 * show as races between a loop's workers. The two application threads are
 * what is watched. */
void OneWorkerUnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  omp_set_num_threads(1);
#endif
}

struct Seen {
  std::atomic<int> reads{0};
  std::thread::id thread;
  std::atomic<bool> foreign{false};
};

void Observe(const MRDWorkData*, void* context) {
  Seen* seen = static_cast<Seen*>(context);
  ++seen->reads;
  if (std::this_thread::get_id() != seen->thread) seen->foreign = true;
}

class MRDThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    /* the export loads the networks named in the settings at its first
     * detection */
    WriteTextFile(dir_.file("Orvane.ini"),
                  std::string("[Orvane]\n") + MRD_DATABASE_KEY + "=" + OvRunPath("OV_MRD_DATABASE") + "\n");
    SetIniFolder("");
    SetIniFolder(dir_.path().c_str());
    MRDTerminal();
  }
  void TearDown() override {
    MRDTerminal();
    SetIniFolder("");
  }
  ScratchDir dir_;
};

TEST_F(MRDThreads, TwoThreadsReadAsEachAlone) {
  OneWorkerUnderThreadSanitizer();
  MRZFont font;
  ASSERT_TRUE(font.ok());
  MRZRandom rng(9090);
  std::vector<Card> cards;
  for (int i = 0; i < 2; ++i) {
    MRZPageSpec spec;
    spec.form = kMRZTD1;
    spec.dpi = 300;
    spec.colour = i == 1;
    spec.skewDeg = rng.Uniform(-1.5, 1.5);
    spec.blur = 0.6;
    spec.noise = 4;
    spec.seed = rng.Next();
    cards.push_back({MRZMakePage(font, spec, MRZRandomZone(kMRZTD1, &rng)), 220});
  }

  /* Both threads start with the networks unloaded. */
  std::string got[2];
  long msg[2] = {1, 1};
  Seen seen;
  {
    std::atomic<int> ready{0};
    std::thread a([&] {
      OneWorkerUnderThreadSanitizer();
      ++ready;
      while (ready.load() < 2) {
      }
      got[0] = Read(cards[0], &msg[0]);
    });
    std::thread b([&] {
      OneWorkerUnderThreadSanitizer();
      seen.thread = std::this_thread::get_id();
      ++ready;
      while (ready.load() < 2) {
      }
      got[1] = Read(cards[1], &msg[1]);
      /* and the driver with a measuring observer of this thread's own */
      MRDResult r;
      memset(&r, 0, sizeof r);
      MRDDataInitialize(&r);
      const MRZPage& p = cards[0].page;
      MachineReadableDetectionWatched(reinterpret_cast<const char*>(p.pixels.data()), p.width, p.height, 300,
                                      static_cast<uint8_t>(p.bpp == 3 ? 4 : 2), &r, Observe, &seen);
      MRDFreeMemory(&r);
    });
    a.join();
    b.join();
  }
  EXPECT_EQ(seen.reads.load(), 1);
  EXPECT_FALSE(seen.foreign.load());

  /* Each page alone. */
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    long alone = 1;
    const std::string expect = Read(cards[static_cast<size_t>(i)], &alone);
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(msg[i], alone);
    EXPECT_EQ(got[i], expect);
    EXPECT_EQ(expect.rfind("6004|", 0), 0u) << expect;
  }
}

}  // namespace
