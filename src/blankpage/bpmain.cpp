/*
 * bpmain.cpp - main and infrared blank-page methods
 *
 *   blank_page_main, blank_page_main_IR      the two methods (one body)
 *   BPMainParameters, BPIRThreshold
 *   BPIntLess, BPIntDiff, BPAlwaysOne
 *
 * Method. The page is reduced to about 50 dpi (R). The gray histogram of R
 * is cleaned of single-level spikes, smoothed and searched for up to three
 * peaks and a valley; the classification of rows along the centre column
 * says which peak is the paper and which the scanner backing, and where the
 * boundary between them is simple the backing is painted white, so that its
 * edge makes no information. Information points are neighbouring pixels of
 * R that differ by more than InfoEdgeTH inside a border margin; they are
 * grouped into areas by their distance to each area's first point. A page
 * is blank when it has few points, or when no large area holds rows and
 * columns of text-like transitions at full resolution (a thin line near the
 * top or bottom edge does not count when the paper around it changes
 * brightness, as it does at a backing strip).
 *
 * Neighbourhoods never leave the image or the histogram: histogram indices
 * are clamped to 0..255, the border margin is at least one pixel, edge
 * bands and 5 x 5 blocks are clamped to the rows and columns there are,
 * and full-resolution comparisons with a pixel beyond the page are skipped.
 * A reduced copy of fewer than ten rows or columns is not analysed (not
 * blank).
 */
#include "blankpage/bpmain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blankpage/bpg4size.h"
#include "blankpage/bpimage.h"
#include "blankpage/bplog.h"
#include "frame/tiff.h"
#include "toolkit/histogram.h"

// Decides whether a page is blank by finding neighbouring pixels that differ on a reduced gray
// copy and testing the places where they gather at full resolution. RunMethod checks the input and
// hands the page to blank_page2 or to a MainMethod object. There Analyse derives gray levels from
// the histogram first, because they steer the painting of the backing and the margin, and
// InfoPointsStage comes last, ending in PathA for dark pages or in PathB. The steps pass their
// results through members, so their order is fixed. The two counters number the pages of each
// method for the dumps.
int32_t main_page_count = 0;
int32_t ir_page_count = 0;

namespace {

const char kBPSource[] = "BPblankmain";
constexpr int kMinReduced = 10;
// Points are stored at indices 0 to MaxInfoPoints inclusive, at most 5001 records, and classes are
// numbered from 1 up to the number of points. Raising MaxInfoPoints beyond this size would write
// past both arrays.
constexpr int kPointRecords = 7001;

struct InfoRecord {
  int32_t f[7]; /* class; x; y (points) -- count, first x, first y, min x, min y, max x, max y (classes) */
};

void DumpGray(const uint8_t* img, uint64_t w, uint64_t h, int res, const char* name) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || w == 0 || h == 0) return;
  DebugSaveImage(0, img, static_cast<int>(w), static_cast<int>(h), static_cast<int>(w), OV_MODE_GRAY, res, res, name);
}

inline int64_t HistAt(const int64_t* H, int i) { return H[std::clamp(i, 0, 255)]; }

// Borrowed view of the infrared plane. A null pointer to this struct selects the plain method; a
// struct whose data is null still selects the infrared rules but leaves the page unwhitened.
struct IRInput {
  const uint8_t* data;
  uint64_t width, height;
};

/* Full-resolution pixel access of the box tests. A gray page compares the
 * three bytes from the pixel on (as the method was tuned), held inside the
 * row. */
struct FullPage {
  const BPPage& page;
  uint8_t Byte(uint64_t x, uint64_t y, int k) const {
    if (page.pixelBytes == 1) return page.Px(std::min<uint64_t>(x + k, page.width - 1), y)[0];
    return page.Px(x, y)[k];
  }
};

// textRows and textCols count lines with at least four transitions and no bright pixel. anyCols
// counts columns with at least one transition under the same condition and serves the thin-line
// test.
struct BoxCounts {
  int64_t textRows = 0, textCols = 0, anyCols = 0;
};

BoxCounts CountBox(const BPPage& page, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int transitionTH, int gradation,
                   int brightLimit) {
  BoxCounts bc;
  if (page.pixelBytes == 0) return bc; /* 1-bit pages count nothing */
  const FullPage fp{page};
  const int64_t W = static_cast<int64_t>(page.width), Hh = static_cast<int64_t>(page.height);
  auto transition = [&](int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
    // Only the second pixel needs a bounds check, because the first comes from the clamped box and
    // the second lies to its right or below.
    if (xb >= W || yb >= Hh) return false;
    for (int k = 0; k < 3; ++k) {
      const int p = fp.Byte(static_cast<uint64_t>(xa), static_cast<uint64_t>(ya), k);
      const int q = fp.Byte(static_cast<uint64_t>(xb), static_cast<uint64_t>(yb), k);
      // One of the two values must also be dark enough, so differences between bright tones do not
      // count. With a limit of 30 and a gradation of 70, 60 against 120 is a transition and 100
      // against 200 is not.
      if (std::abs(p - q) > transitionTH && (p < gradation || q < gradation)) return true;
    }
    return false;
  };
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, W);
  y1 = std::min<int64_t>(y1, Hh);
  for (int64_t y = y0; y < y1; ++y) {
    int64_t count = 0;
    bool bright = false;
    for (int64_t x = x0; x < x1; ++x) {
      if (fp.Byte(static_cast<uint64_t>(x), static_cast<uint64_t>(y), 1) > brightLimit) bright = true;
      // The step of three catches soft edges. A ramp of 10 levels per pixel stays under a limit of
      // 25 between neighbours but shows 30 over three pixels. A pixel counts once even if both
      // steps differ.
      if (transition(x, y, x + 1, y) || transition(x, y, x + 3, y)) ++count;
    }
    // A single value above brightLimit disqualifies the whole row, however many transitions it
    // has; columns follow the same rule.
    if (!bright && count > 3) ++bc.textRows;
  }
  for (int64_t x = x0; x < x1; ++x) {
    int64_t count = 0;
    bool bright = false;
    for (int64_t y = y0; y < y1; ++y) {
      if (fp.Byte(static_cast<uint64_t>(x), static_cast<uint64_t>(y), 1) > brightLimit) bright = true;
      if (transition(x, y, x, y + 1) || transition(x, y, x, y + 3)) ++count;
    }
    if (!bright) {
      if (count > 3) ++bc.textCols;
      if (count > 0) ++bc.anyCols;
    }
  }
  return bc;
}

/* Mean of byte 1 over rows [r0, r1) and columns [c0, c1); 0 when empty. */
int64_t BandMean(const BPPage& page, int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
  r0 = std::max<int64_t>(r0, 0);
  c0 = std::max<int64_t>(c0, 0);
  r1 = std::min<int64_t>(r1, static_cast<int64_t>(page.height));
  c1 = std::min<int64_t>(c1, static_cast<int64_t>(page.width));
  // The ranges are half open and cut to the page first, so a band that falls outside it ends here
  // instead of dividing by zero.
  if (r1 <= r0 || c1 <= c0) return 0;
  const FullPage fp{page};
  uint64_t sum = 0;
  for (int64_t y = r0; y < r1; ++y)
    for (int64_t x = c0; x < c1; ++x) sum += fp.Byte(static_cast<uint64_t>(x), static_cast<uint64_t>(y), 1);
  return static_cast<int64_t>(sum / static_cast<uint64_t>((r1 - r0) * (c1 - c0)));
}

class MainMethod {
 public:
  // The page, pNi and the infrared view are kept by reference or pointer and must outlive the
  // object. One object serves one Run, because H_ is filled by adding and is not cleared when Run
  // starts.
  MainMethod(const BPPage& page, int32_t resolution, int mode, NIDATA* pNi, double TH, const IRInput* ir)
      : page_(page), resolution_(resolution), mode_(mode), pNi_(pNi), TH_(TH), ir_(ir) {}

  int Run(int pageNumber);

 private:
  // Analyse returns one of these or an error code. PeakSearch and RemoveBacking use 0 for "go on",
  // the same number as kNotBlank, so their result may be passed up only when it is not 0.
  enum Verdict { kNotBlank = 0, kBlank = 1 };
  int Analyse();
  void EdgeBands();
  void EdgeBandsIR();
  int PeakSearch();  /* 0, or a result to return */
  void Classify(int Dk, int Lt, int T, int V);
  int RemoveBacking(); /* 0, or a result */
  void EdgeStripFill(uint8_t* paper);
  void WalkFill(uint8_t* paper);
  void SizeMargin();
  void ChooseMargin();
  int InfoPointsStage(); /* verdict or result */
  bool BoxHoldsText(int cls, bool largest);
  int PathA(int64_t count2);
  int PathB();
  bool TextLike(const InfoRecord& c, int brightLimit, int64_t* dx, int64_t* dy, int64_t* y0, int64_t* y1,
                int64_t* anyCols, int64_t* qx);
  bool LineTestNotBlank(int64_t y0, int64_t y1, int64_t anyCols, int64_t qx);
  // Takes the column first and checks no bounds; the map reader in WalkFill takes the row first.
  uint8_t& RAt(int64_t x, int64_t y) { return R_.get()[y * rw_ + x]; }

  const BPPage& page_;
  int32_t resolution_;
  int mode_;
  NIDATA* pNi_;
  double TH_;
  const IRInput* ir_;
  bool noneCropped_ = false;
  int bg_ = 0;
  BPMainParams p_{};
  // Step of the reduction, and the factor that takes a position in R_ back to the page in
  // TextLike.
  int scale_ = 1;

  OvBuffer<InfoRecord> points_, classes_;
  OvBuffer<uint8_t> R_, infoMap_, levelImage_;
  // Hp_ is the analysed height: rh_ or less once uniform backing rows at the bottom are cut off.
  // The maps built after that have rw_ x Hp_ pixels.
  int64_t rw_ = 0, rh_ = 0, Hp_ = 0;
  // Holds the levels of the whole reduced copy while peaks are searched, then is cleared and
  // refilled by InfoPointsStage from the pixels inside the margin.
  int64_t H_[256] = {0};
  int64_t nSize_ = 0;

  int edgeStrip_ = 0, edgeStripAtTop_ = 0;
  // Level just below the main peak of the top and of the bottom band, where the histogram has
  // fallen under 100 pixels. EdgeStripFill derives its cut from it.
  int LT_ = 0, LB_ = 0;
  int64_t numberOfExtreme_ = 0;
  int isAfterGQ_ = 0;
  // Set when the peaks 0 and 255 were put in because the search found none.
  bool suppliedPeaks_ = false;
  int lowLevel_ = 0, highLevel_ = 0;
  int first_ = 0, second_ = 0, third_ = 0;
  int64_t firstNum_ = 0, secondNum_ = 0, thirdNum_ = 0;
  int valley_ = 0;
  int64_t maxHistValue_ = 0;
  // Ends up as the level taken for the paper when RemoveBacking runs. A value under 60 sends the
  // page to the dark-page pass.
  int maxHistIndex_ = 0;
  int numOfPeak_ = 0;
  // Level of the last single-level spike removed from the histogram; 255 means there was none.
  int backgroundPeak_ = 255;
  int paperLevel_ = 0, backLevel_ = 0, removeBacking_ = 0, uniformEnds_ = 0;
  int borderMargin_ = 0;
  int64_t clusterDistance_ = 0;
  // Goes on counting after the records are full, so a value above MaxInfoPoints means that not all
  // points were stored.
  int64_t numInfo_ = 0;
  int64_t largestCount_ = 0;
  int largestClass_ = 0;
  int numClasses_ = 0;
};

int MainMethod::Run(int pageNumber) {
  (void)pageNumber;
  uint64_t start = 0;
  points_ = OvAlloc<InfoRecord>(kPointRecords, true);
  if (!points_) return ERR_LOWMEMORY;
  classes_ = OvAlloc<InfoRecord>(kPointRecords, true);
  if (!classes_) return ERR_LOWMEMORY;
  bg_ = pNi_->InImage.BackgroundColor;
  // The flag has an effect only together with an infrared view; the plain method ignores it.
  noneCropped_ = ir_ != nullptr && (pNi_->OutImage.BlankPageFlags & IsIRNoneCropped) != 0;
  BP_LOG(1, "", "[%s:%d] %s in , resolution= %d, width= %d, height= %d\n", "5", resolution_,
         static_cast<int>(page_.width), static_cast<int>(page_.height));
  p_ = BPMainParameters(TH_, static_cast<int32_t>(page_.width), static_cast<int32_t>(page_.height), resolution_,
                        pNi_->InImage.XRes);
  BP_LOG(1, "", "[%s:%d] in , pNi->InImage.XRes= %d, MinWidth= %d, Width10mm= %d\n", pNi_->InImage.XRes, p_.MinWidth,
         static_cast<int>(pNi_->InImage.XRes / 25.4 * 10));
  BP_LOG(1, "", "[%s:%d] in , AreaTH= %d\n ThresholdOfGradation= %d\n", p_.AreaTH, p_.ThresholdOfGradation);
  DebugGetTickMs(&start);
  BP_LOG(1, "", "[%s:%d] %s in \n", "blank_page(new)");
  if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "Blackground Color=%ld \n", static_cast<long>(bg_));

  const int r = Analyse();
  if (r == kBlank || r == kNotBlank) {
    BP_LOG(1, "", "[%s:%d] %s out \n", "blank_page");
    if (nDebugLevel != 0) {
      uint64_t now = 0;
      DebugGetTickMs(&now);
      DebugLogPrintf(0x80000000u, "", "", "\t%ld\t%ld\t\n", static_cast<long>(now - start), static_cast<long>(r));
    }
  }
  return r;
}

int MainMethod::Analyse() {
  // A page with both sides under 600 pixels is analysed at full size. Otherwise 300 dpi gives a
  // step of 6, which takes 2480 x 3508 down to 413 x 584.
  scale_ = (page_.width < 600 && page_.height < 600) ? 1 : resolution_ / 50;
  if (scale_ < 1) scale_ = 1;
  const int64_t nw1 = static_cast<int64_t>(page_.width) / scale_, nh1 = static_cast<int64_t>(page_.height) / scale_;
  BP_LOG(1, "", "[%s:%d] in , resolution= %d\n", resolution_);
  BP_LOG(1, "", "[%s:%d] in , scale= %d\n", scale_);
  BP_LOG(1, "", "[%s:%d] in , new_width1= %d\n", static_cast<int>(nw1));
  BP_LOG(1, "", "[%s:%d] in , new_height1= %d\n", static_cast<int>(nh1));
  BP_LOG(1, "", "[%s:%d] in , W_dif8= %d\n", static_cast<int>(nw1 >> 4));
  BP_LOG(1, "", "[%s:%d] in , H_dif8= %d\n", static_cast<int>(nh1 >> 4));
  BP_LOG(1, "", "[%s:%d] in , UL_new_width1= %ld\n", static_cast<long>(nw1));
  BP_LOG(1, "", "[%s:%d] in , UL_new_height1= %ld\n", static_cast<long>(nh1));
  if (ir_ != nullptr) {
    const int64_t nwIR = static_cast<int64_t>(ir_->width) / scale_, nhIR = static_cast<int64_t>(ir_->height) / scale_;
    BP_LOG(1, "", "[%s:%d] in , new_width_IR= %d\n", static_cast<int>(nwIR));
    BP_LOG(1, "", "[%s:%d] in , new_height_IR= %d\n", static_cast<int>(nhIR));
    BP_LOG(1, "", "[%s:%d] in , UL_new_width_IR= %ld\n", static_cast<long>(nwIR));
    BP_LOG(1, "", "[%s:%d] in , UL_new_height_IR= %ld\n", static_cast<long>(nhIR));
  }
  // A sixteenth of the longer reduced side, 36 for 413 x 584. Points closer than this to the first
  // point of an area join it.
  clusterDistance_ = std::max(nw1 >> 4, nh1 >> 4);

  uint64_t rw = 0, rh = 0;
  R_ = BPSubsample(page_, static_cast<uint64_t>(scale_), &rw, &rh);
  if (!R_) return ERR_LOWMEMORY;
  rw_ = static_cast<int64_t>(rw);
  rh_ = static_cast<int64_t>(rh);
  if (ir_ != nullptr) {
    if (ir_ && ir_->data) {
      BPPage irPage;
      irPage.data = ir_->data;
      irPage.width = ir_->width;
      irPage.height = ir_->height;
      irPage.stride = ir_->width;
      irPage.pixelBytes = 1;
      uint64_t riw = 0, rih = 0;
      OvBuffer<uint8_t> RI = BPSubsample(irPage, static_cast<uint64_t>(scale_), &riw, &rih);
      if (!RI) return ERR_LOWMEMORY;
      DumpGray(RI.get(), riw, rih, 50, "blank_scale_IR.tif");
      DumpGray(R_.get(), rw, rh, 50, "blank_scale.tif");
      const int irThreshold = BPIRThreshold(RI.get(), riw * rih);
      BP_LOG(1, "", "[%s:%d] in , IRThreshold= %d\n", irThreshold);
      /* The whitening pairs pixels by index: only planes of the page's
       * reduced size take part. */
      if (riw == rw && rih == rh) {
        // Wherever the infrared plane is brighter than its threshold the page turns white, so only
        // what is also dark in infrared can still make information. This must precede the
        // histogram, which is meant to see the whitened copy.
        for (uint64_t i = 0; i < riw * rih; ++i)
          if (RI.get()[i] > irThreshold) R_.get()[i] = 255;
        DumpGray(R_.get(), rw, rh, 50, "blank_scale_Binary.tif");
      } else {
        BP_LOG(1, "", "[%s:%d] Warning!! IR plane %dx%d differs from the page %dx%d: no whitening\n",
               static_cast<int>(riw), static_cast<int>(rih), static_cast<int>(rw), static_cast<int>(rh));
      }
    }
  } else {
    DumpGray(R_.get(), rw, rh, 50, "blank_scale.tif");
  }
  nSize_ = rw_ * rh_;
  if (nDebugLevel != 0) {
    for (const char* n : {"2", "3"}) {
      DebugLogPrintf(1, "", "", "[%s:%d] in , new_width%s= %d\n", kBPSource, __LINE__, n, static_cast<int>(rw_));
      DebugLogPrintf(1, "", "", "[%s:%d] in , new_height%s= %d\n", kBPSource, __LINE__, n, static_cast<int>(rh_));
      DebugLogPrintf(1, "", "", "[%s:%d] in , UL_new_width%s= %ld\n", kBPSource, __LINE__, n, static_cast<long>(rw_));
      DebugLogPrintf(1, "", "", "[%s:%d] in , UL_new_height%s= %ld\n", kBPSource, __LINE__, n, static_cast<long>(rh_));
    }
  }
  BP_LOG(1, "", "[%s:%d] in , nSize= %d\n", static_cast<int>(nSize_));
  if (rw_ < kMinReduced || rh_ < kMinReduced) {
    BP_LOG(1, "", "[%s:%d] Warning!! reduced page %dx%d too small to analyse: not blank\n", static_cast<int>(rw_),
           static_cast<int>(rh_));
    return kNotBlank;
  }

  /* Step 9: histogram without the last pixel. */
  for (int64_t i = 0; i < nSize_ - 1; ++i) ++H_[R_.get()[i]];

  if (ir_ == nullptr)
    EdgeBands();
  else if (!noneCropped_)
    EdgeBandsIR();

  // Levels 0 to 2 and 235 to 255 count as extreme. If they hold over 75% of the pixels, or level
  // 255 alone holds over 10% and level 254 at least ten, the picture is treated as already pushed
  // to black and white. For 413 x 584 these limits are 180894 and 24119 pixels.
  numberOfExtreme_ = H_[0] + H_[1] + H_[2];
  for (int i = 235; i <= 255; ++i) numberOfExtreme_ += H_[i];
  BP_LOG(1, "", "[%s:%d] in , NumberOfExtreme= %d\n", static_cast<int>(numberOfExtreme_));

  bool shortcut = false;
  if (!noneCropped_ &&
      (numberOfExtreme_ > 0.75 * static_cast<double>(nSize_) || (10 * H_[255] > nSize_ && H_[254] >= 10))) {
    isAfterGQ_ = 1;
    BP_LOG(1, "", "[%s:%d] in , IsAfterGrayQualityImage= %d\n", 1);
    lowLevel_ = 0;
    highLevel_ = 255;
    // With such a picture no peaks are searched: the levels are fixed at 0 and 255, and the valley
    // is placed close to the backing's end of the scale.
    valley_ = bg_ >= 128 ? 250 : 20;
    numOfPeak_ = 2;
    secondNum_ = 0;
    maxHistIndex_ = 0;
    if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "Peak = %ld\t\n", 2L);
    Hp_ = rh_;
    shortcut = true;
  } else {
    BP_LOG(1, "", "[%s:%d] in , IsAfterGrayQualityImage= %d\n", 0);
  }

  // The flags pick the later stages: 28 tells paper from backing, 31 paints the backing, 41 goes
  // straight to the information points with the margin already set.
  bool goStep28 = shortcut;
  bool goStep40 = false, goStep31 = false, goStep41 = false;
  if (!shortcut) {
    const int r = PeakSearch();
    if (r != 0) return r;
    // This infrared variant neither classifies nor paints: the whole height is kept, and the
    // margin is fixed at 6.
    if (noneCropped_) {
      if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "Peak = %ld\t\n", static_cast<long>(numOfPeak_));
      Hp_ = rh_;
      borderMargin_ = 6;
      paperLevel_ = 0;
      lowLevel_ = first_;
      highLevel_ = second_;
      goStep41 = true;
    } else {
      /* Step 23: trim rows of the uniform backing at the bottom. */
      Hp_ = rh_;
      if (backgroundPeak_ != 255) {
        // Rows are dropped from the bottom while their truncated mean equals the spike level. With
        // 584 rows and backing in rows 560 to 583, the first different row is 559 and Hp_ becomes
        // 558, so two more rows at the boundary go too. If every row matches, the height stays as
        // it was.
        for (int64_t r2 = rh_ - 1; r2 >= 0; --r2) {
          uint64_t sum = 0;
          for (int64_t x = 0; x < rw_; ++x) sum += RAt(x, r2);
          const int mean = static_cast<int>(static_cast<double>(sum) / static_cast<double>(rw_));
          if (mean != backgroundPeak_) {
            Hp_ = r2 == rh_ - 1 ? rh_ : r2 - 1;
            break;
          }
        }
      }
      BP_LOG(1, "", "[%s:%d] in , new_height= %d\n", static_cast<int>(Hp_));
      // Reached when the first different row is row 0 or 1, so that nothing is left to analyse.
      if (Hp_ <= 0) return ERR_FAILURE;
      // A strong count at level 0 is taken as a black backing beside the lowest peak. That peak
      // moves up to be the high level, and the zero valley is replaced by the midpoint below: a
      // peak at 200 gives low 0, high 200 and valley 100.
      if (H_[0] > (maxHistValue_ >> 1)) {
        ++numOfPeak_;
        backgroundPeak_ = 0;
        valley_ = 0;
        highLevel_ = lowLevel_;
        secondNum_ = firstNum_;
        lowLevel_ = 0;
      }
      if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "Peak = %ld\t\n", static_cast<long>(numOfPeak_));
      if (numOfPeak_ == 2) {
        goStep28 = true;
      } else if (numOfPeak_ == 1 && backgroundPeak_ != 255) {
        const int d = std::abs(lowLevel_ - backgroundPeak_);
        // One peak and a distant spike are paper and backing. The valley is put right next to the
        // backing, so that nearly every other level counts as paper: backing 40 and paper 210 give
        // valley 41, backing 250 and paper 200 give 249.
        if (d > 20) {
          backLevel_ = backgroundPeak_;
          paperLevel_ = lowLevel_;
          if (backgroundPeak_ < lowLevel_) {
            valley_ = backgroundPeak_ + 1;
            highLevel_ = lowLevel_;
            lowLevel_ = backgroundPeak_;
          } else {
            valley_ = backgroundPeak_ - 1;
            highLevel_ = backgroundPeak_;
          }
          removeBacking_ = 1;
          uniformEnds_ = 0;
          goStep31 = true;
        } else if (edgeStrip_ || isAfterGQ_) {
          removeBacking_ = 1;
          uniformEnds_ = 0;
          backLevel_ = 0;
          goStep31 = true;
        } else {
          goStep40 = true;
        }
      } else if (edgeStrip_ || isAfterGQ_) {
        removeBacking_ = 1;
        uniformEnds_ = 0;
        backLevel_ = (suppliedPeaks_ && bg_ >= 128) ? 255 : 0;
        goStep31 = true;
      } else {
        goStep40 = true;
      }
    }
  }

  if (goStep28) {
    /* Steps 28-30: paper or backing by the rows along the centre column. */
    if (valley_ == 0) valley_ = (lowLevel_ + highLevel_) >> 1;
    BP_LOG(1, "", "[%s:%d] in , ValleyLevel= %d\n", valley_);
    // A valley this low would lie within the dark peak's own slope, so the midpoint is used
    // instead. Low 5, high 220 and valley 20 give 112.
    if (lowLevel_ < 20 && valley_ < 35) {
      valley_ = (lowLevel_ + highLevel_) >> 1;
      BP_LOG(1, "", "[%s:%d] in , ValleyLevel= %d\n", valley_);
    }
    OvBuffer<uint8_t> rowClass = OvAlloc<uint8_t>(static_cast<uint64_t>(Hp_), true);
    if (!rowClass) return ERR_LOWMEMORY;
    // Both columns lie slightly right of the centre, at 216 and 226 for a width of 413, and are
    // held inside narrow images.
    const int64_t c = std::min<int64_t>(rw_ / 2 + 10, rw_ - 1);
    const int64_t c2 = std::min<int64_t>(c + 10, rw_ - 1);
    int Dk = 0, Lt = 0, T = 0, V = 0;
    for (int64_t r = 0; r < Hp_; ++r) {
      rowClass.get()[r] = RAt(c, r) < valley_ ? 1 : 2;
      if (rowClass.get()[r] == 1)
        ++Dk;
      else
        ++Lt;
      if (r >= 1) {
        // T counts class changes down the first column. V counts crossings in the second one and
        // leaves out pixels equal to the valley. Requiring both to be 2 below makes sure that a
        // band is seen in two places.
        if (rowClass.get()[r] != rowClass.get()[r - 1]) ++T;
        const int a = RAt(c2, r), b = RAt(c2, r - 1);
        if ((a > valley_ && valley_ > b) || (a < valley_ && valley_ < b)) ++V;
      }
    }
    // The row index is clamped, so the three-row end tests also work when fewer than three rows
    // are left.
    auto rowDark = [&](int64_t r) { return rowClass.get()[std::clamp<int64_t>(r, 0, Hp_ - 1)] == 1; };
    const bool endsDark = rowDark(0) && rowDark(1) && rowDark(2) && rowDark(Hp_ - 1) && rowDark(Hp_ - 2) && rowDark(Hp_ - 3);
    const bool endsLight = !rowDark(0) && !rowDark(1) && !rowDark(2) && !rowDark(Hp_ - 1) && !rowDark(Hp_ - 2) &&
                           !rowDark(Hp_ - 3);
    const int Lo = lowLevel_, Hi = highLevel_;
    auto set = [&](int paper, int back, int remove, int uniform) {
      paperLevel_ = paper;
      backLevel_ = back;
      removeBacking_ = remove;
      uniformEnds_ = uniform;
    };
    const bool ir = ir_ != nullptr;
    if (isAfterGQ_) {
      // Without distinct peaks the majority decides: whichever side covers more rows of the column
      // is the paper.
      if (Dk > Lt)
        set(Lo, Hi, 1, 0);
      else
        set(Hi, Lo, 1, 0);
    } else if (endsDark) {
      // Dark ends with one light stretch of more than 20 rows, entered and left once in both
      // columns, look like a light sheet on a dark backing, so the high level is the paper.
      const bool middle = Lt > 20 && T == 2 && V == 2;
      if (middle) {
        set(Hi, Lo, 1, 0);
      } else if (bg_ == 0) {
        // With a black backing expected, ends brighter than 49 are too light to be that backing,
        // so they are taken as paper reaching to the edges, and nothing is marked for removal.
        if (Lo > 49)
          set(Lo, Hi, 0, 1);
        else
          set(Hi, Lo, 1, 0);
      } else if (bg_ == 255) {
        if (Lo > 140 && (ir || secondNum_ > 2000))
          set(Hi, Lo, 1, 0);
        else
          set(Lo, Hi, 0, 1);
      } else {
        set(Lo, Hi, 0, 1);
      }
    } else if (endsLight) {
      // The mirror case: one dark stretch between light ends is a dark sheet on a light backing.
      const bool middle = Dk > 20 && T == 2 && V == 2;
      if (middle) {
        set(Lo, Hi, 1, 0);
      } else if (bg_ == 255 && Lo > 140 && (ir || secondNum_ > 2000)) {
        if (Lt > Dk && Dk < 20)
          set(Hi, Lo, 1, 0);
        else
          set(Lo, Hi, 1, 0);
      } else {
        set(Hi, Lo, 0, 1);
      }
    } else {
      // The ends disagree, so again the side with more rows along the column is the paper.
      if (Lt < Dk)
        set(Lo, Hi, 1, 0);
      else
        set(Hi, Lo, 1, 0);
    }
    numOfPeak_ = 2;
    goStep31 = true;
  }

  bool sizeMargin = false;
  if (goStep31) {
    BP_LOG(1, "", "[%s:%d] PaperLevel = %d\n", paperLevel_);
    BP_LOG(1, "", "[%s:%d] BackLevel = %d\n", backLevel_);
    BP_LOG(1, "", "[%s:%d] ValleyLevel = %d\n", valley_);
    bool remove = false;
    // Backing is painted only when its level fits the configured background: above 127 for a light
    // one, up to 127 for a dark one. A detected edge strip is painted in either case.
    if (bg_ >= 128) {
      remove = (removeBacking_ && backLevel_ > 127) || edgeStrip_;
    } else {
      if ((removeBacking_ && backLevel_ <= 127) || edgeStrip_)
        remove = true;
      else if (numOfPeak_ == 2 && uniformEnds_) {
        if (backLevel_ <= 127)
          remove = true;
        else
          sizeMargin = true;
      }
    }
    if (remove) {
      const int r = RemoveBacking();
      if (r != 0) return r;
    }
    goStep40 = !sizeMargin;
  }
  if (!goStep41) {
    if (sizeMargin)
      SizeMargin();
    else
      ChooseMargin();
  }
  (void)goStep40;
  if (borderMargin_ < 1) borderMargin_ = 1; /* 3 x 3 neighbourhoods stay inside R */
  return InfoPointsStage();
}

void MainMethod::EdgeBands() {
  edgeStrip_ = edgeStripAtTop_ = 0;
  if (bg_ <= 170) return;
  // Counts the dark pixels of a band: it finds the most frequent level, walks down until a level
  // holds fewer than 100 pixels, and sums everything from there to 0. The 29 columns at each side
  // are left out, so a copy of 58 columns or less counts nothing.
  auto band = [&](int64_t r0, int64_t r1, int* L) {
    int64_t hist[256] = {0};
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min<int64_t>(r1, rh_ - 1);
    if (rw_ > 58)
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t x = 29; x <= rw_ - 30; ++x) ++hist[RAt(x, r)];
    int P = 0;
    for (int i = 1; i < 256; ++i)
      if (hist[i] > hist[P]) P = i;
    int l = P;
    while (l > 0 && hist[l] > 99) --l;
    *L = l;
    int64_t S = 0;
    for (int i = 0; i <= l; ++i) S += hist[i];
    return S;
  };
  const int64_t ST = band(0, 58, &LT_);
  const int64_t SB = band(rh_ - 59, rh_ - 1, &LB_);
  // The band with more dark pixels is the candidate, and it is a strip only while they would fill
  // fewer than four rows, 1652 pixels at a width of 413. More than that is treated as content.
  // Equal counts give no strip.
  if (ST < SB) {
    edgeStrip_ = SB < 4 * rw_;
    edgeStripAtTop_ = 0;
  } else if (SB < ST && ST < 4 * rw_) {
    edgeStrip_ = edgeStripAtTop_ = 1;
  }
}

void MainMethod::EdgeBandsIR() {
  edgeStrip_ = edgeStripAtTop_ = 0;
  if (bg_ <= 170) return;
  auto band = [&](int64_t r0, int64_t r1, int* L, int64_t* SU) {
    int64_t hist[256] = {0};
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min<int64_t>(r1, rh_ - 1);
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t x = 0; x < rw_; ++x) ++hist[RAt(x, r)];
    int P = 0;
    for (int i = 1; i < 256; ++i)
      if (hist[i] > hist[P]) P = i;
    int l = P;
    while (l > 0 && hist[l] > 99) --l;
    // The infrared version also measures the bright side: from the peak upward it finds the first
    // level with fewer than 100 pixels and sums from there to 255. If there is none, u becomes 0
    // and the sum covers the whole band.
    int u = -1;
    for (int i = P; i <= 255; ++i)
      if (hist[i] < 100) {
        u = i;
        break;
      }
    if (u < 0) u = 0;
    *L = l;
    int64_t SL = 0, su = 0;
    for (int i = 0; i <= l; ++i) SL += hist[i];
    for (int i = u; i <= 255; ++i) su += hist[i];
    *SU = su;
    return SL;
  };
  int64_t SUT = 0, SUB = 0;
  const int64_t SLT = band(0, 58, &LT_, &SUT);
  const int64_t SLB = band(rh_ - 59, rh_ - 1, &LB_, &SUB);
  if (SLT < SLB) {
    // The dark count of the bottom band must come within 35% of the bright count of the top band.
    // With 1000 bright and 800 dark pixels the ratio is 0.2 and the size limit decides. The zero
    // check guards the division.
    if (SUT != 0 && std::fabs(static_cast<double>(SUT - SLB)) / static_cast<double>(SUT) < 0.35) {
      edgeStripAtTop_ = 0;
      edgeStrip_ = SLB < 4 * rw_;
    }
  } else if (SLB < SLT) {
    if (SLT != 0 && std::fabs(static_cast<double>(SLT - SUB)) / static_cast<double>(SLT) < 0.35 && SLT < 4 * rw_)
      edgeStrip_ = edgeStripAtTop_ = 1;
  }
}

int MainMethod::PeakSearch() {
  int64_t* H = H_;
  /* Step 13-16: cleaning and smoothing. */
  if (H[0] - H[1] > 20000) H[0] = H[1] < 1 ? 0 : H[1] - 1;
  H[255] = H[254];
  backgroundPeak_ = 255;
  for (int i = 1; i <= 254; ++i) {
    // A level more than 20000 above both neighbours is a perfectly uniform area rather than paper.
    // It is flattened to their mean and remembered; if there are several, the highest level wins
    // because the loop rises.
    if (std::llabs(H[i] - H[i - 1]) > 20000 && H[i - 1] < H[i] && std::llabs(H[i] - H[i + 1]) > 20000 &&
        H[i + 1] < H[i]) {
      H[i] = (H[i - 1] + H[i + 1]) / 2;
      backgroundPeak_ = i;
    }
  }
  BP_LOG(1, "", "[%s:%d] in , BackgroundPeak= %d\n", backgroundPeak_);
  // The five-level mean is written back in place, so each level already uses the smoothed values
  // of the two below it. Changing the direction or using a second array would shift the peaks that
  // the limits expect.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 2; i <= 252; ++i) H[i] = (H[i - 2] + H[i - 1] + H[i] + H[i + 1] + H[i + 2]) / 5;
  int64_t maxH = 0;
  for (int i = 0; i < 256; ++i) maxH = std::max(maxH, H[i]);
  const int64_t minPeak = std::min<int64_t>(maxH >> 2, 100);
  const bool ir = ir_ != nullptr;

  /* Step 17. */
  first_ = second_ = third_ = 0;
  firstNum_ = secondNum_ = thirdNum_ = 0;
  valley_ = 0;
  maxHistValue_ = 0;
  maxHistIndex_ = 0;
  numOfPeak_ = 0;
  // Only three peaks are stored; further ones just raise numOfPeak_.
  auto store = [&](int i, int64_t c) {
    if (numOfPeak_ == 1) {
      first_ = i;
      firstNum_ = c;
    } else if (numOfPeak_ == 2) {
      second_ = i;
      secondNum_ = c;
    } else if (numOfPeak_ == 3) {
      third_ = i;
      thirdNum_ = c;
    }
  };
  for (int i = 1; i <= 253; ++i) {
    const int64_t a = HistAt(H, i - 1), b = HistAt(H, i - 2), c = H[i], d = H[i + 1], e = H[i + 2];
    if (ir) {
      if (b <= a && a <= c && d <= c && e < d && c > 100) {
        ++numOfPeak_;
        store(i, c);
      }
    } else {
      // A candidate either rises and falls over its neighbours, or is the highest level so far and
      // exceeds those three steps away, which accepts flat tops.
      const bool candidate = (b < a && a <= c && c > d && d > e) ||
                             (c >= maxHistValue_ && c > HistAt(H, i - 3) && c > HistAt(H, i + 3));
      if (candidate && c > minPeak) {
        // A candidate within nine levels of a stored peak is not counted again but overwrites the
        // latest one: peaks at 120 and 126 end up as one at 126. Level 0 means an empty slot and
        // is not compared.
        auto nearTo = [&](int level) { return level != 0 && std::abs(i - level) <= 9; };
        if (!(nearTo(first_) || nearTo(second_) || nearTo(third_))) ++numOfPeak_;
        store(i, c);
      }
    }
    // The valley is the first dip after the first peak; later dips are ignored because valley_ is
    // no longer 0.
    if (numOfPeak_ == 1 && valley_ == 0 && b >= a && a >= c && c <= d && d <= e) valley_ = i;
    if (c > maxHistValue_) {
      maxHistValue_ = c;
      maxHistIndex_ = i;
    }
  }
  /* Steps 18-19: peaks at levels 1 and 0. */
  auto lowPeak = [&](int level, int64_t value) {
    ++numOfPeak_;
    if (numOfPeak_ == 2) {
      second_ = first_;
      secondNum_ = firstNum_;
      first_ = level;
      firstNum_ = value;
      valley_ = 0;
    } else if (numOfPeak_ == 3) {
      third_ = second_;
      thirdNum_ = secondNum_;
      second_ = first_;
      secondNum_ = firstNum_;
      first_ = level;
      firstNum_ = value;
      valley_ = 0;
    }
  };
  if (H[1] > H[0] && H[1] > H[2] && H[1] > (ir ? 100 : minPeak)) lowPeak(1, H[1]);
  if (H[1] > maxHistValue_) {
    maxHistValue_ = H[1];
    maxHistIndex_ = 1;
  }
  if (H[0] > H[1] && (H[1] > H[2] || H[0] > H[2]) && H[0] > minPeak) lowPeak(0, H[0]);
  if (H[0] > maxHistValue_) {
    maxHistValue_ = H[0];
    maxHistIndex_ = 0;
  }
  /* Step 20. */
  bool skipMerge = false;
  if (numOfPeak_ == 0 && first_ == 0 && second_ == 0) {
    // Without any peak the search fails, unless more than half of the pixels are extreme. Then
    // peaks at 0 and 255 are supplied, and the page goes on as if pushed to black and white.
    if (numberOfExtreme_ > 0.5 * static_cast<double>(nSize_)) {
      isAfterGQ_ = 1;
      numOfPeak_ = 2;
      first_ = 0;
      second_ = 255;
      valley_ = bg_ >= 128 ? 250 : 20;
      suppliedPeaks_ = true;
      skipMerge = true;
    } else {
      return ERR_FAILURE;
    }
  }
  if (noneCropped_) return 0;
  /* Step 21: merging by background. */
  if (!skipMerge && numOfPeak_ == 3) {
    // On a white background two light peaks are both taken as paper and the more frequent one is
    // kept. Peaks at 180, 210 and 240 with the second stronger leave 210 and 240 with the valley
    // at 230; a third peak at 225 would put it midway, at 217.
    if (bg_ == 255 && second_ > 128 && first_ > 128) {
      const int oldSecond = second_;
      valley_ = second_ + 20;
      if (firstNum_ <= secondNum_) {
        first_ = second_;
        firstNum_ = secondNum_;
        if (third_ < oldSecond + 20) valley_ = (oldSecond + third_) >> 1;
      }
      second_ = third_;
      secondNum_ = thirdNum_;
      numOfPeak_ = 2;
    } else if (bg_ == 0) {
      // The ratio is an integer: counts of 7000 and 1000 give 6 and allow the merge. It is needed
      // only for peaks up to 39, since two peaks up to 19 are merged whatever their sizes.
      const int64_t ratio = secondNum_ == 0 ? 0 : std::llabs(firstNum_ - secondNum_) / secondNum_;
      if ((first_ <= 39 && second_ <= 39 && ratio > 5) || (first_ <= 19 && second_ <= 19)) {
        valley_ = second_ + 20;
        if (firstNum_ <= secondNum_) {
          first_ = second_;
          firstNum_ = secondNum_;
        }
        second_ = third_;
        secondNum_ = thirdNum_;
        numOfPeak_ = 2;
      }
    }
  }
  BP_LOG(1, "", "[%s:%d] in , FirstPeakLevel= %d\n", first_);
  BP_LOG(1, "", "[%s:%d] in , SecondPeakLevel= %d\n", second_);
  BP_LOG(1, "", "[%s:%d] in , ThirdPeakLevel= %d\n", third_);
  BP_LOG(1, "", "[%s:%d] in , FirstPeakNum= %d\n", static_cast<int>(firstNum_));
  BP_LOG(1, "", "[%s:%d] in , SecondPeakNum= %d\n", static_cast<int>(secondNum_));
  BP_LOG(1, "", "[%s:%d] in , ThirdPeakNum= %d\n", static_cast<int>(thirdNum_));
  BP_LOG(1, "", "[%s:%d] in , ValleyLevel= %d\n", valley_);
  BP_LOG(1, "", "[%s:%d] in , nMaxHistValue= %d\n", static_cast<int>(maxHistValue_));
  BP_LOG(1, "", "[%s:%d] in , nMaxHistIndex= %d\n", maxHistIndex_);
  BP_LOG(1, "", "[%s:%d] in , NumOfPeak= %d\n", numOfPeak_);
  paperLevel_ = numOfPeak_ == 1 ? first_ : 0;
  lowLevel_ = first_;
  highLevel_ = second_;
  BP_LOG(1, "", "[%s:%d] in , new_height= %d\n", static_cast<int>(rh_));
  return 0;
}

// Builds a map in which 255 is the paper side and 0 the backing side of the valley, then paints
// the backing white in R_ and leaves the paper pixels to be searched. Returns 0 also when it
// decides to paint nothing.
int MainMethod::RemoveBacking() {
  const uint64_t n = static_cast<uint64_t>(rw_ * Hp_);
  OvBuffer<uint8_t> paper = OvAlloc<uint8_t>(n, true);
  if (!paper) return ERR_LOWMEMORY;
  uint8_t* P = paper.get();
  maxHistIndex_ = paperLevel_ == highLevel_ ? highLevel_ : lowLevel_;
  const uint8_t* R = R_.get();
  for (uint64_t i = 0; i + 1 < n; ++i) {
    bool side;
    if (paperLevel_ == highLevel_) {
      // When both levels are bright and the paper is the darker one, the valley alone is not
      // trusted: the first 20 and the last 19 rows are put on the backing side whatever their
      // brightness.
      side = R[i] >= valley_;
    } else if (paperLevel_ > 180 && backLevel_ > 180 && paperLevel_ < backLevel_) {
      const int64_t row = static_cast<int64_t>(i) / rw_;
      side = R[i] < valley_ && row > 19 && row < Hp_ - 19;
    } else if (paperLevel_ < backLevel_) {
      side = R[i] < valley_;
    } else if (paperLevel_ > backLevel_) {
      side = R[i] >= valley_;
    } else {
      side = backLevel_ >= 128 ? R[i] < valley_ : R[i] >= valley_;
    }
    P[i] = side ? 255 : 0;
  }
  // A strip has its own levels and its own walk, so the boundary test and the smoothing below are
  // skipped.
  if (edgeStrip_) {
    EdgeStripFill(P);
    DumpGray(R_.get(), static_cast<uint64_t>(rw_), static_cast<uint64_t>(Hp_), 50, "blank_fill_white_background.tif");
    return 0;
  }
  DumpGray(P, static_cast<uint64_t>(rw_), static_cast<uint64_t>(Hp_), 50, "blank_BW_by_back.tif");
  /* Step 34: only a simple paper/backing boundary is filled. */
  int changesRow = 0, changesCol = 0;
  const int64_t midRow = Hp_ / 2, midCol = rw_ / 2;
  for (int64_t x = 1; x < rw_; ++x) changesRow += P[midRow * rw_ + x] != P[midRow * rw_ + x - 1];
  for (int64_t y = 1; y < Hp_; ++y) changesCol += P[y * rw_ + midCol] != P[(y - 1) * rw_ + midCol];
  // Three or more changes along the middle row or column mean that the map also follows print or
  // pictures. Painting by it could erase content, so R_ stays as it is.
  if (!(changesRow < 3 && changesCol < 3)) return 0;
  OvBuffer<uint8_t> second = OvAlloc<uint8_t>(n, true);
  if (!second) return ERR_LOWMEMORY;
  const int w = static_cast<int>(rw_), h = static_cast<int>(Hp_);
  // The passes alternate between the two buffers, and their even number brings the result back
  // into P, which WalkFill reads.
  OVErode3x3(P, w, h, second.get(), w, h, 0);
  OVDilate3x3(second.get(), w, h, P, w, h, 0);
  OVDilate3x3(P, w, h, second.get(), w, h, 0);
  OVDilate3x3(second.get(), w, h, P, w, h, 0);
  second.reset();
  WalkFill(P);
  return 0;
}

void MainMethod::EdgeStripFill(uint8_t* P) {
  const bool ir = ir_ != nullptr;
  const int64_t bandEnd = std::min<int64_t>(58, Hp_ - 1);
  if (edgeStripAtTop_) {
    const int level = ir ? LT_ : LT_ - 30;
    for (int64_t r = 0; r <= bandEnd; ++r)
      for (int64_t x = 0; x < rw_; ++x) P[r * rw_ + x] = RAt(x, r) < level ? 0 : 255;
    DumpGray(P, static_cast<uint64_t>(rw_), static_cast<uint64_t>(Hp_), 50, "blank_BW_by_back.tif");
    // Each column is painted from the edge down to its first dark pixel, then that pixel and the
    // four below it. A line at row 12 whitens rows 0 to 16. A column without a dark pixel is
    // painted down to this last row.
    const int64_t last = ir ? Hp_ / 2 - 1 : bandEnd; /* deepest row painted */
    for (int64_t x = 0; x < rw_; ++x) {
      for (int64_t r = 0; r <= last; ++r) {
        if (P[r * rw_ + x] != 0) {
          RAt(x, r) = 255;
          continue;
        }
        for (int64_t k = r; k <= std::min<int64_t>(r + 4, Hp_ - 1); ++k) RAt(x, k) = 255;
        break;
      }
    }
  } else {
    const int level = ir ? LB_ : LB_ - 30;
    const int64_t bandStart = std::max<int64_t>(Hp_ - 59, 0);
    for (int64_t r = bandStart; r < Hp_; ++r)
      for (int64_t x = 0; x < rw_; ++x) {
        // Unlike at the top, the plain method keeps the map's earlier value for pixels that are
        // not dark; only the infrared variant marks them as paper.
        if (RAt(x, r) < level)
          P[r * rw_ + x] = 0;
        else if (ir)
          P[r * rw_ + x] = 255;
      }
    DumpGray(P, static_cast<uint64_t>(rw_), static_cast<uint64_t>(Hp_), 50, "blank_BW_by_back.tif");
    // The walk runs upward and does not paint the stop row itself, except when a dark pixel just
    // below it lets the extra four rows reach further.
    const int64_t stopRow = ir ? Hp_ / 2 : Hp_ - 59; /* reaching it ends the walk */
    if (!(ir && Hp_ <= 2)) {
      for (int64_t x = 0; x < rw_; ++x) {
        for (int64_t r = Hp_ - 1; r >= 0 && r > stopRow; --r) {
          if (P[r * rw_ + x] != 0) {
            RAt(x, r) = 255;
            continue;
          }
          for (int64_t k = r; k >= std::max<int64_t>(r - 4, 0); --k) RAt(x, k) = 255;
          break;
        }
      }
    }
  }
}

// Paints backing white by walking inward from the edges. All decisions come from the map P and
// only R_ is written, so the left and right walks, and the column pass after the row pass, do not
// influence each other.
void MainMethod::WalkFill(uint8_t* P) {
  const int64_t W = rw_, Hh = Hp_;
  auto pm = [&](int64_t r, int64_t x) { return P[r * W + x]; };
  /* Step 36: row walks from both ends. */
  if (W >= 5 && Hh >= 3) {
    for (int64_t r = 0; r < Hh; ++r) {
      bool left = true, right = true;
      for (int64_t x = 0; x < W && (left || right); ++x) {
        const int64_t xr = W - 1 - x;
        // The outer rows and columns are whitened without a test. This also keeps every neighbour
        // read below, up to two columns and one row away, inside the map.
        if (r == 0 || r == Hh - 1 || x < 2 || x >= W - 2) {
          RAt(x, r) = 255;
          RAt(xr, r) = 255;
          continue;
        }
        if (left) {
          // A pair of backing pixels is painted and the walk goes on. A row whose third pixel is
          // paper has no backing at this side, so its walk stops there. The last backing pixel
          // before the paper is painted too and ends the walk.
          if (pm(r, x) == 0 && pm(r, x + 1) == 0) {
            RAt(x, r) = 255;
          } else if (pm(r, 2) == 255) {
            left = false;
          } else if (pm(r + 1, x - 1) == 0 && pm(r - 1, x - 1) == 0 && pm(r, x - 1) == 0 && pm(r, x) == 0 &&
                     pm(r, x + 1) == 255 &&
                     (pm(r - 1, x + 1) == 255 || pm(r - 1, x + 2) == 255 || pm(r, x + 2) == 255 ||
                      pm(r + 1, x + 2) == 255 || pm(r + 1, x + 1) == 255)) {
            RAt(x, r) = 255;
            left = false;
          }
        }
        if (right) {
          if (pm(r, xr) == 0 && pm(r, xr - 1) == 0) {
            RAt(xr, r) = 255;
          } else if (pm(r, W - 3) == 255) {
            right = false;
          } else if (pm(r + 1, xr + 1) == 0 && pm(r - 1, xr + 1) == 0 && pm(r, xr + 1) == 0 && pm(r, xr) == 0 &&
                     pm(r, xr - 1) == 255 &&
                     (pm(r - 1, xr - 1) == 255 || pm(r - 1, xr - 2) == 255 || pm(r, xr - 2) == 255 ||
                      pm(r + 1, xr - 2) == 255 || pm(r + 1, xr - 1) == 255)) {
            RAt(xr, r) = 255;
            right = false;
          }
        }
      }
    }
  }
  DumpGray(R_.get(), static_cast<uint64_t>(W), static_cast<uint64_t>(Hh), 50, "blank_fill.tif");
  /* Step 37: column walks from both ends. */
  if (Hh >= 5 && W >= 3) {
    for (int64_t x = 0; x < W; ++x) {
      bool top = true, bottom = true;
      for (int64_t r = 0; r < Hh && (top || bottom); ++r) {
        const int64_t rb = Hh - 1 - r;
        // The column pass needs two rows ahead and one column beside it, so here two rows and one
        // column form the untested border.
        if (x == 0 || x == W - 1 || r < 2 || r >= Hh - 2) {
          RAt(x, r) = 255;
          RAt(x, rb) = 255;
          continue;
        }
        if (top) {
          if (pm(r, x) == 0 && pm(r + 1, x) == 0) {
            RAt(x, r) = 255;
          } else if (pm(2, x) == 255) {
            top = false;
          } else if (pm(r - 1, x - 1) == 0 && pm(r - 1, x) == 0 && pm(r - 1, x + 1) == 0 && pm(r, x) == 0 &&
                     pm(r + 1, x) == 255 &&
                     (pm(r + 1, x + 1) == 255 || pm(r + 2, x + 1) == 255 || pm(r + 2, x) == 255 ||
                      pm(r + 2, x - 1) == 255 || pm(r + 1, x - 1) == 255)) {
            RAt(x, r) = 255;
            top = false;
          }
        }
        if (bottom) {
          if (pm(rb, x) == 0 && pm(rb - 1, x) == 0) {
            RAt(x, rb) = 255;
          } else if (pm(Hh - 3, x) == 255) {
            bottom = false;
          } else if (pm(rb + 1, x - 1) == 0 && pm(rb + 1, x) == 0 && pm(rb + 1, x + 1) == 0 && pm(rb, x) == 0 &&
                     pm(rb - 1, x) == 255 &&
                     (pm(rb - 1, x + 1) == 255 || pm(rb - 2, x + 1) == 255 || pm(rb - 2, x) == 255 ||
                      pm(rb - 2, x - 1) == 255 || pm(rb - 1, x - 1) == 255)) {
            RAt(x, rb) = 255;
            bottom = false;
          }
        }
      }
    }
  }
  DumpGray(R_.get(), static_cast<uint64_t>(W), static_cast<uint64_t>(Hh), 50, "blank_fill2.tif");
  /* Step 38: edge rows. */
  auto hasWhite = [&](int64_t r) {
    // The 17 columns at each side are left out because the walks whiten the border anyway. An
    // image narrower than 35 columns has no column to test and yields false.
    for (int64_t x = 17; x <= W - 18; ++x)
      if (RAt(x, r) == 255) return true;
    return false;
  };
  int64_t t = 0;
  // The deepest of the first 17 rows that holds any white marks how far the backing reached, and
  // every row down to it is whitened as a whole. Row 0 is painted even if none is found. This must
  // follow the walks, since their white is what it looks for.
  for (int64_t r = std::min<int64_t>(16, Hh - 1); r >= 0; --r)
    if (hasWhite(r)) {
      t = r;
      break;
    }
  for (int64_t r = 0; r <= t; ++r) memset(&RAt(0, r), 255, static_cast<size_t>(W));
  for (int64_t r = std::max<int64_t>(Hh - 15, 0); r < Hh; ++r)
    if (hasWhite(r)) {
      for (int64_t k = r; k < Hh; ++k) memset(&RAt(0, k), 255, static_cast<size_t>(W));
      break;
    }
  DumpGray(R_.get(), static_cast<uint64_t>(W), static_cast<uint64_t>(Hh), 50, "blank_fill3.tif");
}

void MainMethod::SizeMargin() {
  // A twenty-fifth of the longer side, but 19 at most: a side of 300 gives 12, and 584 would give
  // 23 and is held at 19.
  borderMargin_ = std::min(static_cast<int>(static_cast<double>(std::max(rw_, Hp_)) / 25.0), 19);
}

void MainMethod::ChooseMargin() {
  if (numOfPeak_ != 1) {
    SizeMargin();
    return;
  }
  auto blockMean = [&](int64_t r0, int64_t c0) {
    int64_t sum = 0;
    for (int64_t r = r0; r < r0 + 5; ++r)
      for (int64_t c = c0; c < c0 + 5; ++c) sum += RAt(std::clamp<int64_t>(c, 0, rw_ - 1), std::clamp<int64_t>(r, 0, Hp_ - 1));
    return static_cast<int>(static_cast<double>(sum) / 25.0);
  };
  // Means of 5 x 5 blocks at the top, the bottom, the left and the right edge, to be compared with
  // the single peak found.
  const int m[4] = {blockMean(0, rw_ / 2 + 5), blockMean(Hp_ - 5, rw_ / 2 + 5), blockMean(Hp_ / 2, 0),
                    blockMean(Hp_ / 2, rw_ - 5)};
  bool differs[4];
  int nDiffer = 0;
  for (int k = 0; k < 4; ++k) {
    differs[k] = std::abs(m[k] - lowLevel_) > 10;
    nDiffer += differs[k];
  }
  bool frame = false;
  // Three edges that differ from the paper but agree with each other within 9 levels form a frame.
  // For a peak at 220, means of 40, 44, 38 and 219 qualify, and the margin becomes 9.
  for (int a = 0; a < 4 && !frame; ++a)
    for (int b = a + 1; b < 4 && !frame; ++b)
      for (int c = b + 1; c < 4 && !frame; ++c)
        frame = differs[a] && differs[b] && differs[c] && std::abs(m[a] - m[b]) <= 9 && std::abs(m[a] - m[c]) <= 9 &&
                std::abs(m[b] - m[c]) <= 9;
  if (frame || nDiffer == 0 || bg_ <= 90)
    borderMargin_ = 9;
  else
    SizeMargin();
}

int MainMethod::InfoPointsStage() {
  const int64_t n = rw_ * Hp_;
  infoMap_ = OvAlloc<uint8_t>(static_cast<uint64_t>(n), true);
  if (!infoMap_) return ERR_LOWMEMORY;
  // The main level must be read before H_ is cleared, as the texture test below still needs the
  // peak of the whole copy.
  int histPeak = 0;
  for (int i = 1; i < 256; ++i)
    if (H_[i] > H_[histPeak]) histPeak = i;
  memset(H_, 0, sizeof H_);
  const uint8_t* R = R_.get();
  uint8_t* I = infoMap_.get();
  InfoRecord* pts = points_.get();
  const int M = borderMargin_;
  const int th = p_.InfoEdgeTH;
  numInfo_ = 0;
  // Counts every point but stores it only while there is room. In the map a stored point is 0 and
  // everything else inside 255; Cluster relies on these two values.
  auto addPoint = [&](int64_t i, int64_t x, int64_t y) {
    I[i] = 255;
    if (numInfo_ <= p_.MaxInfoPoints) {
      pts[numInfo_].f[0] = 0;
      pts[numInfo_].f[1] = static_cast<int32_t>(x);
      pts[numInfo_].f[2] = static_cast<int32_t>(y);
      I[i] = 0;
    }
    ++numInfo_;
  };
  for (int64_t i = 0; i < n - 1; ++i) {
    const int64_t y = i / rw_, x = i % rw_;
    I[i] = 255;
    if (!(y >= M && y < Hp_ - M && x >= M && x < rw_ - M)) continue;
    ++H_[R[i]];
    const int v = R[i];
    // Here white and black are the picture's own tones, so no pixel is excluded, and one that
    // differs both to the right and downward counts twice.
    if (isAfterGQ_) {
      if (std::abs(v - R[i + 1]) > th) addPoint(i, x, y);
      if (std::abs(v - R[i + rw_]) > th) addPoint(i, x, y);
      continue;
    }
    // A white neighbour is mostly painted backing or a whitened pixel, and the edge towards it is
    // no information. The right-hand neighbour is left out here because both tests below check it
    // themselves.
    const bool ring = R[i - rw_ - 1] == 255 || R[i - rw_] == 255 || R[i - rw_ + 1] == 255 || R[i - 1] == 255 ||
                      R[i + rw_ - 1] == 255 || R[i + rw_] == 255 || R[i + rw_ + 1] == 255;
    bool horizontal = false;
    if (!(v == 0 || v == 255 || R[i + 1] == 0 || R[i + 1] == 255 || ring) && std::abs(v - R[i + 1]) > th) {
      addPoint(i, x, y);
      horizontal = true;
    }
    // A pixel already taken for its horizontal step is not added again, so each pixel gives at
    // most one point.
    if (!(horizontal || v == 0 || v == 255 || R[i + rw_] == 0 || R[i + rw_] == 255 || R[i + 1] == 255 || ring) &&
        std::abs(v - R[i + rw_]) > th)
      addPoint(i, x, y);
  }
  if (highLevel_ != 0) {
    for (int i = 1; i <= 254; ++i) {
      if (i == lowLevel_ || i == highLevel_) continue;
      // Single-level spikes would upset the symmetry test. Counts of 60, 200 and 70 become 60, 65
      // and 70; the two known peaks are left alone.
      if (H_[i - 1] > 50 && H_[i + 1] > 50 && H_[i] > H_[i - 1] && H_[i] > H_[i + 1]) H_[i] = (H_[i - 1] + H_[i + 1]) >> 1;
    }
  }
  BP_LOG(1, "", "[%s:%d] NumInfo = %d\n", static_cast<int>(numInfo_));
  /* Step 45: a page of uniform texture. */
  unsigned isSymmetry = 0, RW = 0;
  int LW = 0;
  int64_t temp = 0;
  if (numInfo_ >= p_.MaxInfoPoints && !isAfterGQ_ && TH_ <= 60) {
    int32_t h32[256];
    for (int i = 0; i < 256; ++i) h32[i] = static_cast<int32_t>(std::min<int64_t>(H_[i], INT32_MAX));
    OVCheckPeakSymmetry(h32, static_cast<int>(std::min<int64_t>(numInfo_, INT32_MAX)), &isSymmetry, &RW, &LW);
    auto sum = [&](int from, int to) {
      int64_t s = 0;
      for (int i = std::max(from, 0); i <= std::min(to, 255); ++i) s += H_[i];
      return s;
    };
    if (paperLevel_ <= 128) {
      const int t = histPeak - static_cast<int>(RW);
      if (t <= 245)
        temp = sum(t + 10, 255);
      else if (t <= 255)
        temp = sum(t, 255);
    } else {
      // For light paper temp counts the pixels clearly darker than the paper peak. A peak at 220
      // with LW 12 gives t = 208 and sums levels 0 to 197.
      const int pk = histPeak >= 128 ? histPeak : paperLevel_;
      const int t = pk - LW;
      if (t > 0 && t < 10)
        temp = sum(0, t - 1);
      else if (t > 10)
        temp = sum(0, t - 11);
    }
    // Few pixels beyond the peak and similar widths on both sides mean grain rather than print.
    // The points are then discarded by setting the count to 0, which PathB reads as blank unless
    // the dark-page pass takes over.
    const int64_t diff = std::llabs(static_cast<int64_t>(RW) - LW);
    const bool widths = RW != 0 && LW != 0;
    if (isSymmetry == 1) {
      if ((temp < 30 || (temp < 50 && diff <= 16)) && widths) numInfo_ = 0;
    } else if (temp < 30) {
      if (widths && diff <= 16)
        numInfo_ = 0;
      else if (ir_ == nullptr && numInfo_ > 8000 && widths && diff <= 20)
        numInfo_ = 0;
    }
  }
  BP_LOG(1, "", "[%s:%d] IsSymmetry = %d\n", static_cast<int>(isSymmetry));
  BP_LOG(1, "", "[%s:%d] Temp = %d\n", static_cast<int>(temp));
  BP_LOG(1, "", "[%s:%d] NumInfo = %d\n", static_cast<int>(numInfo_));
  if (nDebugLevel & OV_DEBUG_IMAGES)
    DebugSaveImage(0, I, static_cast<int>(rw_), static_cast<int>(Hp_), static_cast<int>(rw_), OV_MODE_GRAY, 200, 200,
                   "blank_Info.tif");
  if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "nMaxHistIndex = %ld\t\n", static_cast<long>(maxHistIndex_));

  if (maxHistIndex_ < 60) {
    /* Steps 47-49: a dark page, stretched and cut at 221. */
    int L, gain;
    // The gain stretches 0..L to 0..255 in 10-bit fixed point. For a main level of 40, L is 30 and
    // the gain 8704, so level 26 just reaches 221 and turns white while 25 gives 212 and turns
    // black.
    if (maxHistIndex_ <= 10) {
      L = 50;
      gain = 5222;
    } else {
      L = maxHistIndex_ - 10;
      gain = static_cast<int>(255.0 / L * 1024.0);
    }
    levelImage_ = OvAlloc<uint8_t>(static_cast<uint64_t>(n), true);
    if (!levelImage_) return ERR_LOWMEMORY;
    uint8_t* LI = levelImage_.get();
    for (int64_t i = 0; i < n - 1; ++i)
      LI[i] = R[i] >= L ? 255 : (((static_cast<int>(R[i]) * gain) >> 10) >= 221 ? 255 : 0);
    if (nDebugLevel & OV_DEBUG_IMAGES)
      DebugSaveImage(0, LI, static_cast<int>(rw_), static_cast<int>(Hp_), static_cast<int>(rw_), OV_MODE_GRAY, 200,
                     200, "blank_level.tif");
    int64_t count2 = 0;
    for (int64_t i = 0; i < n - 1; ++i) {
      const int64_t y = i / rw_, x = i % rw_;
      if (!(y >= M && y < Hp_ - M && x >= M && x < rw_ - M)) continue;
      // The stretched image has only two values, so every change along a row exceeds the limit.
      // Steps downward are not counted here.
      if (std::abs(LI[i] - LI[i + 1]) > th) {
        if (count2 <= p_.MaxInfoPoints) {
          pts[count2].f[0] = 0;
          pts[count2].f[1] = static_cast<int32_t>(x);
          pts[count2].f[2] = static_cast<int32_t>(y);
        }
        ++count2;
      }
    }
    // The stretched picture decides only when it shows at least as many points as the plain one.
    if (count2 >= numInfo_) return PathA(count2);
  }
  return PathB();
}

/* Groups points 0..count-1 by their distance to each class's first point. */
void Cluster(InfoRecord* pts, int64_t count, InfoRecord* cls, int64_t distance, int* numClasses, int64_t* largest,
             int* largestClass, uint8_t* infoMap, int64_t rw, bool isolation) {
  *numClasses = 0;
  *largest = 0;
  *largestClass = 0;
  // With isolation on, the margin must be at least one pixel, because all eight neighbours of a
  // point are read from the map. PathA passes no map and therefore has to switch isolation off.
  for (int64_t k = 0; k < count; ++k) {
    const int32_t x = pts[k].f[1], y = pts[k].f[2];
    if (isolation) {
      uint8_t* c = infoMap + static_cast<int64_t>(y) * rw + x;
      const int64_t offs[8] = {-rw - 1, -rw, -rw + 1, -1, 1, rw - 1, rw, rw + 1};
      int sum = 0;
      bool allWhite = true;
      for (int64_t o : offs) {
        sum += c[o];
        allWhite = allWhite && c[o] == 255;
      }
      // A point whose neighbours are all white stands alone; it is taken as a speck, erased from
      // the map and put in no class.
      if (allWhite) {
        *c = 255;
        continue;
      }
      // 1785 is 7 x 255 and 1530 is 6 x 255, so one or two neighbours are points at 0. Such a tiny
      // group is erased together with its surroundings.
      if (sum == 1785 || sum == 1530) {
        *c = 255;
        for (int64_t o : offs) c[o] = 255;
        continue;
      }
    }
    int joined = 0;
    for (int j = 1; j <= *numClasses; ++j) {
      // The distance is the sum of the column and row offsets, and the first class near enough is
      // taken, not the nearest. The result therefore depends on the order of the points.
      if (std::abs(x - cls[j].f[1]) + std::abs(y - cls[j].f[2]) < distance) {
        joined = j;
        break;
      }
    }
    if (joined == 0) {
      // Classes are numbered from 1, so 0 can stand for "none" and record 0 stays unused. The box
      // starts as the single point and grows as others join.
      joined = ++*numClasses;
      cls[joined].f[0] = 1;
      cls[joined].f[1] = cls[joined].f[3] = cls[joined].f[5] = x;
      cls[joined].f[2] = cls[joined].f[4] = cls[joined].f[6] = y;
    } else {
      InfoRecord& c = cls[joined];
      ++c.f[0];
      c.f[3] = std::min(c.f[3], x);
      c.f[4] = std::min(c.f[4], y);
      c.f[5] = std::max(c.f[5], x);
      c.f[6] = std::max(c.f[6], y);
    }
    pts[k].f[0] = joined;
    // Writes a visible mark for the class, 30 for the first one. The value is even for every
    // class, so it cannot be mistaken for the white 255 in later neighbour tests.
    if (isolation) infoMap[static_cast<int64_t>(y) * rw + x] = static_cast<uint8_t>((joined * 10 + 20) % 256);
    if (cls[joined].f[0] > *largest) {
      *largest = cls[joined].f[0];
      *largestClass = joined;
    }
  }
}

// Tests an area on the stretched image. The box is widened by three pixels and kept inside the
// margin, which leaves room to read the next pixel to the right and below.
bool MainMethod::BoxHoldsText(int k, bool largest) {
  const InfoRecord& c = classes_.get()[k];
  const int64_t M = borderMargin_;
  const int64_t x0 = std::max<int64_t>(c.f[3] - 3, M), y0 = std::max<int64_t>(c.f[4] - 3, M);
  int64_t x1 = c.f[5] + 3, y1 = c.f[6] + 3;
  if (x1 >= rw_ - M) x1 = rw_ - 1 - M;
  if (y1 >= Hp_ - M) y1 = Hp_ - 1 - M;
  const uint8_t* LI = levelImage_.get();
  const int th = p_.TransitionTH;
  int64_t rows = 0, cols = 0;
  for (int64_t y = y0; y < y1; ++y) {
    int cnt = 0;
    for (int64_t x = x0; x < x1; ++x) cnt += std::abs(LI[y * rw_ + x] - LI[y * rw_ + x + 1]) > th;
    rows += cnt > 3;
  }
  // The columns of the largest area are compared with the pixel straight below, those of other
  // areas with the pixel below and to the right.
  for (int64_t x = x0; x < x1; ++x) {
    int cnt = 0;
    for (int64_t y = y0; y < y1; ++y)
      cnt += std::abs(LI[y * rw_ + x] - LI[(y + 1) * rw_ + x + (largest ? 0 : 1)]) > th;
    cols += cnt > 3;
  }
  // More than a quarter of the columns or of the rows must have at least four changes: over 10
  // columns or over 3 rows for a box of 40 x 12.
  return cols > (std::llabs(x1 - x0) >> 2) || rows > (std::llabs(y1 - y0) >> 2);
}

int MainMethod::PathA(int64_t count2) {
  if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "NumInfo = %ld\t\t\n", static_cast<long>(count2));
  if (isAfterGQ_) return count2 < 21 ? kBlank : kNotBlank;
  // Too many points to store means too much structure for a blank page, and grouping a cut-off
  // list would prove nothing.
  if (count2 > p_.MaxInfoPoints) return kNotBlank;
  if (count2 < 15) return kBlank;
  Cluster(points_.get(), count2, classes_.get(), clusterDistance_, &numClasses_, &largestCount_, &largestClass_, nullptr,
          rw_, false);
  if (largestCount_ < 15) return kBlank;
  if (BoxHoldsText(largestClass_, true)) return kNotBlank;
  for (int k = 1; k <= numClasses_; ++k) {
    const int64_t cnt = classes_.get()[k].f[0];
    if (k == largestClass_ || cnt <= 19 || cnt == largestCount_) continue;
    if (BoxHoldsText(k, false)) return kNotBlank;
  }
  return kBlank;
}

bool MainMethod::TextLike(const InfoRecord& c, int brightLimit, int64_t* dx, int64_t* dy, int64_t* y0o, int64_t* y1o,
                          int64_t* anyCols, int64_t* qxo) {
  const int64_t s = scale_;
  const int64_t m = s * borderMargin_;
  const int64_t W = static_cast<int64_t>(page_.width), Hh = static_cast<int64_t>(page_.height);
  // Takes the box back to page pixels with a few pixels to spare. With a step of 6 and reduced
  // columns 50 to 80 it spans 301 to 493. The margin is scaled in the same way.
  const int64_t x0 = std::max<int64_t>(s + c.f[3] * s - 5, m), y0 = std::max<int64_t>(s + c.f[4] * s - 5, m);
  int64_t x1 = s + c.f[5] * s + 7, y1 = s + c.f[6] * s + 7;
  if (x1 >= W - m) x1 = W - 1 - m;
  if (y1 >= Hh - m) y1 = Hh - 1 - m;
  *dx = std::llabs(x1 - x0);
  *dy = std::llabs(y1 - y0);
  // A quarter of each side plus one is the number of text-like lines needed. The 192 columns of
  // that example require 49.
  const int64_t qx = (*dx >> 2) + 1, qy = (*dy >> 2) + 1;
  const BoxCounts bc = CountBox(page_, x0, y0, x1, y1, p_.TransitionTH, p_.ThresholdOfGradation, brightLimit);
  *y0o = y0;
  *y1o = y1;
  *anyCols = bc.anyCols;
  *qxo = qx;
  // One direction is enough, but its quarter must also reach MinWidth, about one millimetre, so
  // boxes under roughly four millimetres on both sides do not pass. The output values are set in
  // either case.
  return !((qx < p_.MinWidth || bc.textCols < qx) && (qy < p_.MinWidth || bc.textRows < qy));
}

bool MainMethod::LineTestNotBlank(int64_t y0, int64_t y1, int64_t anyCols, int64_t qx) {
  const int64_t W = static_cast<int64_t>(page_.width), Hh = static_cast<int64_t>(page_.height);
  const int64_t mm20 = p_.TwentyMM;
  // Content counts at once when there are many points, the background is dark, or the box reaches
  // beyond the outer 20 mm at top and bottom. It also counts when transitions fill too little of
  // the width for a line across the page. The brightness test is left for wide lines at an edge.
  if (static_cast<double>(numInfo_) >= 1.5 * static_cast<double>(W) || bg_ < 51 || (y0 <= Hh - mm20 && y1 >= mm20) ||
      anyCols <= 3 * qx)
    return true;
  int64_t a0, a1;
  // Picks paper rows above the line with some distance to it: a line starting at 180 uses rows 0
  // to 129, one at 60 uses rows 1 to 29.
  if (y0 > 100) {
    a0 = 0;
    a1 = y0 - 50;
  } else if (y0 == 100) {
    a0 = 0;
    a1 = 50;
  } else {
    a0 = 1;
    a1 = y0 / 2;
  }
  const int64_t above = BandMean(page_, a0, a1, mm20, W - mm20);
  const int64_t below = BandMean(page_, y1 + 50, std::min<int64_t>(y1 + 100, Hh - 2), mm20, W - mm20);
  // Equal brightness on both sides means a line on the paper, which counts as content. A
  // difference of 7 or more points to the edge of a backing strip.
  return std::llabs(below - above) < 7;
}

int MainMethod::PathB() {
  if (nDebugLevel != 0) DebugLogPrintf(0x80000000u, "", "", "NumInfo = %ld\t\n", static_cast<long>(numInfo_));
  auto dumpArea = [&]() {
    if (nDebugLevel & OV_DEBUG_IMAGES)
      DebugSaveImage(0, infoMap_.get(), static_cast<int>(rw_), static_cast<int>(Hp_), static_cast<int>(rw_),
                     OV_MODE_GRAY, 200, 200, "blank_pInfoArea.tif");
  };
  if (isAfterGQ_) {
    // A picture pushed to black and white is judged by its number of points alone, and a higher TH
    // tolerates fewer.
    const int64_t limit = TH_ <= 10 ? 100 : TH_ <= 30 ? 50 : 20;
    dumpArea();
    return numInfo_ <= limit ? kBlank : kNotBlank;
  }
  if (numInfo_ > p_.MaxInfoPoints) {
    dumpArea();
    return kNotBlank;
  }
  if (numInfo_ < 15) {
    dumpArea();
    return kBlank;
  }
  Cluster(points_.get(), numInfo_, classes_.get(), clusterDistance_, &numClasses_, &largestCount_, &largestClass_,
          infoMap_.get(), rw_, true);
  if (nDebugLevel & OV_DEBUG_IMAGES)
    DebugSaveImage(0, infoMap_.get(), static_cast<int>(rw_), static_cast<int>(Hp_), static_cast<int>(rw_),
                   OV_MODE_GRAY, 200, 200, "blank_pInfoArea3.tif");
  if (nDebugLevel != 0)
    DebugLogPrintf(0x80000000u, "", "", "InfoDataClassNumMax = %ld\t\n", static_cast<long>(largestCount_));
  if (largestCount_ < 15) return kBlank;

  int64_t A = 0;
  int64_t dx, dy, y0, y1, anyCols, qx;
  const InfoRecord* cls = classes_.get();
  if (TextLike(cls[largestClass_], 250, &dx, &dy, &y0, &y1, &anyCols, &qx)) {
    const int64_t area = dx * dy;
    // Points per page pixel, scaled and cut to an integer, so a thinly spread area becomes 0 and
    // is dismissed. At a scale of 1000, 40 points over 192 x 150 pixels give 1.
    const int density =
        area == 0 ? 0 : static_cast<int>(static_cast<double>(largestCount_) / static_cast<double>(area) * p_.DensityScale);
    A = area;
    if (!(density == 0 || area <= p_.AreaTH) && LineTestNotBlank(y0, y1, anyCols, qx)) return kNotBlank;
  }
  const int bright = ir_ != nullptr ? 240 : 250;
  for (int k = 1; k <= numClasses_; ++k) {
    const int64_t cnt = cls[k].f[0];
    if (cnt <= 9 || cnt == largestCount_) continue;
    if (!TextLike(cls[k], bright, &dx, &dy, &y0, &y1, &anyCols, &qx)) continue;
    // The area adds up over all text-like classes so far, the largest included, so several small
    // ones can pass AreaTH together. The density of each class is then measured against this sum,
    // with a fixed factor of 100.
    A += dx * dy;
    const int density = A == 0 ? 0 : static_cast<int>(static_cast<double>(cnt) / static_cast<double>(A) * 100);
    if (density == 0 || A <= p_.AreaTH) continue;
    if (LineTestNotBlank(y0, y1, anyCols, qx)) return kNotBlank;
  }
  return kBlank;
}

/* Shared entry of both methods (steps 1-4), then the analysis. */
int RunMethod(const uint8_t* data, int32_t bytesPerLine, int32_t width, int32_t height, int32_t resolution,
              uint8_t mode, NIDATA* pNi, double TH, const IRInput* ir) {
  if (pNi == nullptr) return ERR_ILLEGALINPUTBUFFER;
  const int bgIn = pNi->InImage.BackgroundColor;
  BP_LOG(1, "", "[%s:%d] pNi->InImage.BackgroundColor(Input) = %d\n", bgIn);
  int bg = bgIn <= 60 ? 0 : bgIn > 179 ? 255 : bgIn;
  // The background is snapped to 0 up to level 60 and to 255 from 180 on, and written back, so the
  // caller's structure is changed. The exact comparisons with 0 and 255 in the analysis depend on
  // this.
  pNi->InImage.BackgroundColor = static_cast<uint8_t>(bg);
  BP_LOG(1, "", "[%s:%d] pNi->InImage.BackgroundColor(Modify) = %d\n", bg);
  BP_LOG(1, "", "[%s:%d] %s in: \n", "5");
  int32_t& counter = ir != nullptr ? ir_page_count : main_page_count;
  const int n = ++counter;
  BPPage page;
  // A row distance of 0 is allowed and means packed rows. The page is described before the input
  // is rejected, so that it can be dumped even when only the resolution is too low.
  const bool known = data != nullptr && width > 0 && height > 0 && bytesPerLine >= 0 &&
                     BPMakePage(data, bytesPerLine > 0 ? static_cast<uint64_t>(bytesPerLine) : 0,
                                static_cast<uint64_t>(width), static_cast<uint64_t>(height), mode, pNi, &page);
  if (known) BPDumpInput(page, resolution, "BPInput", n);
  if (data == nullptr || width <= 0 || height <= 0 || bytesPerLine < 0 || resolution < 50)
    return ERR_ILLEGALINPUTBUFFER;
  if (!known) {
    BP_LOG(1, "", "[%s:%d] Error!! mode %d with ScanMode %d has no pixel layout\n", mode, pNi->InImage.ScanMode);
    return 3;
  }
  if (pNi->OutImage.RefBlankSize != 0)
    return blank_page2(page, resolution, mode, pNi, 0.5 - TH / 200.0, ir != nullptr ? "blank_page_IR" : "blank_page2", n);
  if (ir != nullptr && (pNi->OutImage.BlankPageFlags & IsIRNoneCropped))
    BP_LOG(1, "", "[%s:%d] in , IsIRNoneCropped= %d \n", 1);
  MainMethod method(page, resolution, mode, pNi, TH, ir);
  const int r = method.Run(n);
  if (r == 1) BPDumpInputBlank(page, resolution, n, "BPInput_blank");
  return r;
}

}  // namespace

BPMainParams BPMainParameters(double TH, int32_t width, int32_t height, int32_t resolution, uint16_t xres) {
  BPMainParams p{};
  const double area = static_cast<double>(static_cast<int64_t>(width) * height);
  // N falls by one for every two steps of TH, so a higher TH lowers the edge limits and finds
  // more. At 80 it is 20, giving a transition limit of 10 and an edge limit of 20; at 40 both are
  // at their caps of 30 and 35.
  const int N = static_cast<int>(50 - 0.5 * TH + 10);
  if (TH <= 1) {
    p.TransitionTH = 30;
    p.InfoEdgeTH = 35;
    p.AreaTH = static_cast<int>(area / 900.0);
    p.ThresholdOfGradation = 70;
  } else if (TH == 100) {
    p.TransitionTH = 8;
    p.InfoEdgeTH = 1;
    p.AreaTH = 0;
    p.ThresholdOfGradation = 180;
  } else {
    p.TransitionTH = std::clamp(N - 10, 8, 30);
    p.InfoEdgeTH = std::min(N, 35);
    // The required area shrinks in a line from 1/900 of the page near TH 1 to about 1/4500 at 30,
    // where 2480 x 3508 needs 1933 pixels. Above 30 any area will do.
    p.AreaTH = TH <= 30 ? static_cast<int>(area * (0.001111111 - (TH - 1) * 3.065134e-05)) : 0;
    p.ThresholdOfGradation = TH <= 10 ? 70 : TH <= 20 ? 80 : TH <= 30 ? 100 : TH <= 40 ? 130 : TH <= 50 ? 160 : TH <= 60 ? 170 : 180;
  }
  p.DensityScale = resolution > 900 ? 17000 : resolution > 600 ? 9800 : resolution > 450 ? 4000 : resolution > 300 ? 2500 : 1000;
  p.MaxInfoPoints = xres == 600 ? 5000 : 3000;
  // Pixels per millimetre, cut to an integer: 11 at 300 dpi, where TwentyMM is 236. Both follow
  // xres, while DensityScale follows the resolution argument.
  p.MinWidth = static_cast<int>(xres / 25.4);
  p.TwentyMM = static_cast<int>(xres / 25.4 * 20);
  return p;
}

int BPIRThreshold(const uint8_t* ri, uint64_t n) {
  if (n < 2) return 128;
  uint64_t hist[256] = {0};
  for (uint64_t i = 0; i + 1 < n; ++i) ++hist[ri[i]];
  // Level 128 is nearly empty and already separates dark from bright, so no gap has to be
  // searched.
  if (hist[128] <= 9) return 128;
  int F = 0;
  for (int l = 128; l <= 255; ++l)
    if (hist[l] <= 19) {
      F = l;
      break;
    }
  int run = 0;
  for (int l = 129; l <= 255; ++l) {
    if (hist[l] <= 9) {
      // Ten nearly empty levels in a row form a gap, and its last level is the threshold: a gap
      // from 150 to 159 gives 159. Without such a gap the first level from 128 up with fewer than
      // 20 pixels is used.
      if (++run == 10) return l;
    } else {
      run = 0;
    }
  }
  return F;
}

int blank_page_main(const uint8_t* data, int32_t bytesPerLine, int32_t width, int32_t height, int32_t resolution,
                    uint8_t mode, NIDATA* pNi, double TH) {
  return RunMethod(data, bytesPerLine, width, height, resolution, mode, pNi, TH, nullptr);
}

int blank_page_main_IR(const uint8_t* data, int32_t bytesPerLine, int32_t width, int32_t height,
                       const uint8_t* irData, int32_t irBytesPerLine, int32_t irWidth, int32_t irHeight, double TH,
                       int32_t resolution, uint8_t mode, NIDATA* pNi) {
  (void)irBytesPerLine;
  // Negative sizes become 0, so such a plane cannot match the size of an analysed page and whitens
  // nothing. The view lives on the stack, which is enough because the method ends before this
  // function returns.
  IRInput ir{irData, static_cast<uint64_t>(irWidth > 0 ? irWidth : 0), static_cast<uint64_t>(irHeight > 0 ? irHeight : 0)};
  return RunMethod(data, bytesPerLine, width, height, resolution, mode, pNi, TH, &ir);
}

int BPIntLess(int a, int b) { return a < b ? 1 : 0; }
int BPIntDiff(int a, int b) { return b - a; }
int BPAlwaysOne() { return 1; }
