/*
 * colordrivers.cpp - colour dropout and keep drivers
 *
 *   DoAdvColorDrop, DoAdvColorKeep, DoAdvColorDrop_CustomMode
 *   RecordGuard                 puts the caller's record back on every path
 *
 * While a driver hands its gray image to the next stage it presents the
 * image through the caller's record (gray scan mode, 8 bits, one sample,
 * the gray width as line length), and on the dynamic path it takes the
 * gray-side drop settings from the black-and-white side. The guard takes
 * a copy of the record on entry and restores every byte on exit except
 * the fields a driver delivers: the output size, and the contrast and
 * line length the dynamic threshold fills in when they were 0.
 *
 * Plain conversions read the page by its own bytes per pixel (24 or 32)
 * and at the line distance of the record.
 */
#include "color/colordrivers.h"

#include <cstring>

#include "color/colorrules.h"
#include "color/graydoc.h"
#include "color/photogray.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "threshold/scaneye.h"

namespace {

// Lives on the stack of a driver, so every return after its construction runs the restore, the
// failing ones too. The return expression, with its call of Finish, is evaluated before the
// destructor, so the stages still work on the changed record. It only points to the caller's
// NIDATA, which must outlive it.
class RecordGuard {
 public:
  explicit RecordGuard(NIDATA* pNi) : ni_(pNi) { memcpy(&saved_, pNi, sizeof saved_); }
  // The delivered fields are read before the memcpy, which would wipe them, and written back after
  // it. Contrast and line length go back only when the saved value was 0: a contrast of 50 on
  // entry is 50 again on exit whatever a stage wrote, while 0 on entry becomes what the stage
  // left.
  ~RecordGuard() {
    const uint32_t width = ni_->OutImage.ImageWidth, height = ni_->OutImage.ImageHeight;
    const uint8_t contrast = ni_->OutImage.BW.Contrast;
    const uint16_t bytesPerLine = ni_->OutImage.BW.BytesPerLine;
    memcpy(ni_, &saved_, sizeof saved_);
    ni_->OutImage.ImageWidth = width;
    ni_->OutImage.ImageHeight = height;
    if (saved_.OutImage.BW.Contrast == 0) ni_->OutImage.BW.Contrast = contrast;
    if (saved_.OutImage.BW.BytesPerLine == 0) ni_->OutImage.BW.BytesPerLine = bytesPerLine;
  }
  // A copied guard would put the record back twice, so copying is ruled out.
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  NIDATA* ni_;
  NIDATA saved_;
};

// Takes the larger of the record's line length and the packed one, so a BytesPerLine of 0 still
// gives whole rows and passes the distance check of CRColorToGray and CRColorToBW. For 1701 pixels
// of 24 bits the packed length is 5103: a record value of 5104 wins, a value of 0 gives 5103. The
// product is formed in 64 bits so that a wide page cannot overflow it.
uint64_t LineDistance(const NIDATA* pNi) {
  const uint64_t packed = (uint64_t{pNi->InImage.Pixel} * pNi->InImage.BitsPerPixel + 7) / 8;
  return pNi->InImage.BytesPerLine > packed ? pNi->InImage.BytesPerLine : packed;
}

void Dump(const char* name, const uint8_t* image, uint64_t width, uint64_t height, uint64_t bytesPerLine, int mode) {
  // The sizes are cast to int for DebugSaveImage below, so an image too large for an int is passed
  // over rather than written with wrong dimensions.
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || width > INT32_MAX || height > INT32_MAX || bytesPerLine > INT32_MAX) return;
  DebugSaveImage(0, image, static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytesPerLine), mode,
                 0, 0, name);
}

/* The gray enhancement view: the image as an 8-bit page of width bytes. */
void GrayView(NIDATA* pNi, uint32_t width) {
  pNi->InImage.ScanMode = 2;
  pNi->InImage.BitsPerPixel = 8;
  pNi->InImage.SamplesPerPixel = 1;
  pNi->InImage.BytesPerLine = width;
}

/* Gray-side rule settings taken from the black-and-white side. */
void BWToGrayView(NIDATA* pNi) {
  // The gray rules and CRColorToGray take their filter from the Gray side, so a black-and-white
  // job that runs through them needs its own settings copied there first.
  auto& g = pNi->OutImage.Gray;
  const auto& b = pNi->OutImage.BW;
  g.ColorFilter = b.ColorFilter;
  g.DropThreshold = b.DropThreshold;
  g.RDropValue = b.RDropValue;
  g.GDropValue = b.GDropValue;
  g.BDropValue = b.BDropValue;
  g.DropTolerance = b.DropTolerance;
  g.Mode = 0;
  // With level 255 the level table of GrayRule maps each value to itself (i * 255 / 255 = i), so
  // the conversion does not brighten the page before the threshold stage.
  g.BackgroundLevel = 255;
  g.BackgroundOut = 255;
}

/* Enhances a gray output in place by OutImage.Gray.Mode. */
long EnhanceGray(unsigned char* dst, NIDATA* pNi) {
  // GrayView overwrites the depth, scan mode, samples and line length that describe the colour
  // source, so the input side is copied here and put back at the end. A Mode other than 0 or 1
  // leaves the image as the conversion made it and returns 0.
  const NIINIMAGE in = pNi->InImage;
  GrayView(pNi, in.Pixel);
  long result = 0;
  if (pNi->OutImage.Gray.Mode == 0) {
    GrayDocument(dst, dst, pNi, 0, 100, 100, 100, 0);
  } else if (pNi->OutImage.Gray.Mode == 1) {
    if (PhotoGray(dst, dst, in.Pixel, in.Line) != 0) result = ERR_NODATA;
  }
  pNi->InImage = in;
  return result;
}

/* The dynamic path after the conversion into work: document enhancement
 * (highlight limit 255) and the dynamic threshold into dst. */
long DynamicTail(unsigned char* dst, unsigned char* work, NIDATA* pNi, const NIDATA& original, long* pStatus) {
  const NIINIMAGE in = pNi->InImage;
  Dump("dropgray_out.tif", work, in.Pixel, in.Line, in.Pixel, 2);
  GrayView(pNi, in.Pixel);
  GrayDocument(work, work, pNi, 0, 100, 100, 100, 0);
  Dump("dropdoc_out.tif", work, in.Pixel, in.Line, in.Pixel, 2);
  // The enhancement above ran on the settings borrowed by BWToGrayView. Before the threshold stage
  // these five fields go back to the caller's values; the other borrowed ones, such as ColorFilter
  // and BackgroundLevel, stay until the guard restores them.
  auto& g = pNi->OutImage.Gray;
  const auto& o = original.OutImage.Gray;
  g.Mode = o.Mode;
  g.RDropValue = o.RDropValue;
  g.GDropValue = o.GDropValue;
  g.BDropValue = o.BDropValue;
  g.DropTolerance = o.DropTolerance;
  const long result = DoScanEye(dst, work, pNi, in.Line, pStatus, 0);
  pNi->InImage = in;
  return result;
}

/* The status of a result: the drivers' and rules' own missing memory is
 * -4001 with status -4001; a stage's failure (the dynamic threshold's, when
 * thresholded is set, or the photo enhancement's -4005) keeps status 0, a
 * failed memory self-test of the threshold excepted (-1011). */
long Finish(long result, long* pStatus, const char* fn, bool thresholded = false) {
  long status = 0;
  if (result == ERR_LOWMEMORY && !thresholded) status = ERR_LOWMEMORY;
  if (result == ERR_MEMORYTEST) status = SS_MEMORYTEST;
  // DynamicTail has already run when its result arrives here, so this write replaces anything the
  // threshold stage put into *pStatus. A null pStatus is allowed.
  if (pStatus) *pStatus = status;
  OV_LOG(1, "%s Out, return=%d, pStatus=%d\n", fn, static_cast<int>(result), static_cast<int>(status));
  return result;
}

void LogEntry(const NIDATA* pNi, const char* fn) {
  OV_LOG(1, "%s In: ScanMode=%ld, BitsPerPixel=%ld, BytesPerLine=%ld, ImageWidth=%ld, ImageHeight=%d\n", fn,
         static_cast<long>(pNi->InImage.ScanMode), static_cast<long>(pNi->InImage.BitsPerPixel),
         static_cast<long>(pNi->InImage.BytesPerLine), static_cast<long>(pNi->InImage.Pixel),
         static_cast<int>(pNi->InImage.Line));
}

enum class Kind { DROP, KEEP };

// Common body of the drop and keep drivers. The gray bit (2) of OutMode is tested before the
// black-and-white bit (1), so a value of 3 gives gray output; with neither bit set dst stays
// untouched and the result is 0.
long SingleColour(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long* pStatus, Kind kind,
                  const char* fn) {
  // Must come first, since LogEntry and the guard both read the record.
  if (pNi == nullptr) {
    if (pStatus) *pStatus = SS_NORECORD;
    return ERR_BADVALUE;
  }
  LogEntry(pNi, fn);
  if (dst == nullptr) return Finish(ERR_LOWMEMORY, pStatus, fn);
  RecordGuard guard(pNi);
  // The guard's copy is private to it, and DynamicTail needs the caller's Gray settings while the
  // record is still in its changed state, hence this second copy.
  const NIDATA original = *pNi;
  const uint32_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line;
  const uint16_t outMode = pNi->OutImage.OutMode;
  long result = 0;
  if (outMode & 2) {
    // The rules take their row count from OutImage.ImageHeight, so the size has to be set before
    // they run; otherwise they would walk whatever height the caller left there.
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = lines;
    if (pNi->OutImage.Gray.AdvDrop == 1)
      result = kind == Kind::DROP ? DropOutGray(src, dst, pNi) : KeepOnGray(src, dst, pNi);
    else
      result = CRColorToGray(dst, src, LineDistance(pNi), pNi);
    // A kept colour goes out just as the rule made it; only a drop is enhanced, and only when the
    // conversion succeeded.
    if (result == 0 && kind == Kind::DROP) result = EnhanceGray(dst, pNi);
    return Finish(result, pStatus, fn);
  }
  if (!(outMode & 1)) return Finish(0, pStatus, fn);
  if (pNi->OutImage.BW.Mode == 1) {
    OvBuffer<> work = OvAlloc<>(uint64_t{width} * lines);
    if (!work) return Finish(ERR_LOWMEMORY, pStatus, fn);
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = lines;
    // Has to precede the conversion, which looks at the Gray settings for filter, colour and
    // tolerance.
    BWToGrayView(pNi);
    if (pNi->OutImage.BW.AdvDrop == 1)
      result = kind == Kind::DROP ? DropOutGray(src, work.get(), pNi) : KeepOnGray(src, work.get(), pNi);
    else
      result = CRColorToGray(work.get(), src, LineDistance(pNi), pNi);
    if (result != 0) return Finish(result, pStatus, fn);
    return Finish(DynamicTail(dst, work.get(), pNi, original, pStatus), pStatus, fn, true);
  }
  pNi->OutImage.ImageHeight = lines;
  // The reported width is a whole number of output bytes: a line of 213 bytes gives 1704 pixels
  // even when the source row has 1700.
  pNi->OutImage.ImageWidth = uint32_t{pNi->OutImage.BW.BytesPerLine} * 8;
  result = kind == Kind::DROP ? DropOutBW(src, dst, pNi) : KeepOnBW(src, dst, pNi);
  return Finish(result, pStatus, fn);
}

}  // namespace

long DoAdvColorDrop(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long* pStatus) {
  return SingleColour(src, dst, pNi, pStatus, Kind::DROP, "DoAdvColorDrop");
}

long DoAdvColorKeep(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long* pStatus) {
  return SingleColour(src, dst, pNi, pStatus, Kind::KEEP, "DoAdvColorKeep");
}

// Tidies the colour list, then follows the same three paths as SingleColour, with one run of the
// rule per colour and a merge of the images. The tidying changes the caller's colour structure,
// which the guard does not cover, so a shortened list stays shortened after the return.
long DoAdvColorDrop_CustomMode(const unsigned char* src, unsigned char** dst,
                               CustomColorStructure* pCustomColorStructure, NIDATA* pNi, long* pStatus) {
  const char* fn = "DoAdvColorDrop_CustomMode";
  if (pNi == nullptr || pCustomColorStructure == nullptr) {
    if (pStatus) *pStatus = pNi == nullptr ? SS_NORECORD : SS_ILLEGALDATA;
    return ERR_BADVALUE;
  }
  LogEntry(pNi, fn);
  CustomColorStructure& cc = *pCustomColorStructure;
  OV_LOG(1, "%s In: pCustomColorStructure->DropNum=%ld \n", fn, static_cast<long>(cc.DropNum));
  OV_LOG(1, "%s In: pNi->OutImage.BW.Mode=%d (1:Dynamic Threshold, 0:Fix Threshold) \n", fn, pNi->OutImage.BW.Mode);
  // A count above 3 skips the tidying and also fails the test for listed further down, so such a
  // list gets the plain conversion.
  int k = cc.DropNum;
  if (cc.DropNum >= 1 && cc.DropNum <= 3 && cc.DropColor != nullptr) {
    DropColorEntry kept[3];
    int n = 0;
    for (int i = 0; i < cc.DropNum; ++i) {
      const DropColorEntry& e = cc.DropColor[i];
      OV_LOG(1, "%s In: pCustomColorStructure->DropColor[%d].Drop_R=%ld \n", fn, i, static_cast<long>(e.Drop_R));
      OV_LOG(1, "%s In: pCustomColorStructure->DropColor[%d].Drop_G=%ld \n", fn, i, static_cast<long>(e.Drop_G));
      OV_LOG(1, "%s In: pCustomColorStructure->DropColor[%d].Drop_B=%ld \n", fn, i, static_cast<long>(e.Drop_B));
      OV_LOG(1, "%s In: pCustomColorStructure->DropColor[%d].Tolerance=%ld \n", fn, i, static_cast<long>(e.Tolerance));
      OV_LOG(1, "%s In: pCustomColorStructure->DropColor[%d].BackgroundLevel=%ld \n", fn, i,
             static_cast<long>(e.BackgroundLevel));
      // Black (0, 0, 0) counts as an empty slot whatever its tolerance and level. Red, black, blue
      // becomes red, blue with DropNum 2; a list of black alone ends at 0 and takes the plain
      // conversion.
      if (e.Drop_R != 0 || e.Drop_G != 0 || e.Drop_B != 0) kept[n++] = e;
    }
    if (n != cc.DropNum) {
      for (int i = 0; i < cc.DropNum; ++i) {
        DropColorEntry& e = cc.DropColor[i];
        if (i < n) {
          memcpy(&e, &kept[i], 5);
        } else {
          e.Drop_R = e.Drop_G = e.Drop_B = e.Tolerance = e.BackgroundLevel = 0;
        }
        OV_LOG(1, "%s In: (Modify)pCustomColorStructure->DropColor[%d].Drop_R=%ld \n", fn, i,
               static_cast<long>(e.Drop_R));
      }
      cc.DropNum = static_cast<uint8_t>(n);
    }
    k = n;
  }
  if (dst == nullptr || *dst == nullptr) return Finish(ERR_LOWMEMORY, pStatus, fn);
  unsigned char* out = *dst;
  RecordGuard guard(pNi);
  const NIDATA original = *pNi;
  const uint32_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line;
  const uint64_t grayBytes = uint64_t{width} * lines;
  const uint16_t outMode = pNi->OutImage.OutMode;
  const bool listed = k >= 1 && k <= 3 && cc.DropColor != nullptr;
  static const char* const kNames[3] = {"DoAdvColorDrop_CustomMode_ucpDropImage0.tif",
                                        "DoAdvColorDrop_CustomMode_ucpDropImage1.tif",
                                        "DoAdvColorDrop_CustomMode_ucpDropImage2.tif"};
  // Gray drop of every listed colour into target, combined by the largest value.
  auto grayDrop = [&](unsigned char* target) -> long {
    // A single colour is written straight to target. Two or three need an image each, because
    // every run starts again from the source page.
    if (k == 1) return MultiDropOutGray(src, target, pNi, &cc.DropColor[0]);
    OvBuffer<> images[3];
    long r = 0;
    for (int i = 0; i < k; ++i) {
      images[i] = OvAlloc<>(grayBytes);
      if (!images[i]) return ERR_LOWMEMORY;
      r = MultiDropOutGray(src, images[i].get(), pNi, &cc.DropColor[i]);
      Dump(kNames[i], images[i].get(), width, lines, width, 2);
    }
    for (uint64_t p = 0; p < grayBytes; ++p) {
      uint8_t v = images[0].get()[p];
      // A pixel dropped in one run stays light although the other runs keep it dark: 90, 240 and
      // 90 give 240.
      for (int i = 1; i < k; ++i) v = images[i].get()[p] > v ? images[i].get()[p] : v;
      target[p] = v;
    }
    return r;
  };
  long result = 0;
  if (outMode & 2) {
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = lines;
    // Only the lowest bit of AdvDrop counts here, whereas SingleColour asks for exactly 1, so a
    // value of 3 still selects the listed colours.
    if (!(pNi->OutImage.Gray.AdvDrop & 1) || !listed)
      result = CRColorToGray(out, src, LineDistance(pNi), pNi);
    else
      result = grayDrop(out);
    OV_LOG(1, "%s In: pNi->InImage.XRes = %d\n", fn, pNi->InImage.XRes);
    OV_LOG(1, "%s In: pNi->InImage.YRes = %d\n", fn, pNi->InImage.YRes);
    OV_LOG(1, "%s In: pNi->InImage.Pixel = %d\n", fn, static_cast<int>(width));
    OV_LOG(1, "%s In: pNi->InImage.Line = %d\n", fn, static_cast<int>(lines));
    Dump("DoAdvColorDrop_CustomMode_lpBufOut.tif", out, width, lines, width, 2);
    if (result == 0) result = EnhanceGray(out, pNi);
    return Finish(result, pStatus, fn);
  }
  if (!(outMode & 1)) return Finish(0, pStatus, fn);
  if (pNi->OutImage.BW.Mode == 1) {
    OvBuffer<> work = OvAlloc<>(grayBytes);
    if (!work) return Finish(ERR_LOWMEMORY, pStatus, fn);
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = lines;
    // Also brings over the ColorFilter that MultiDropOutGray compares with 4 to decide whether the
    // listed colour is used.
    BWToGrayView(pNi);
    if (!(pNi->OutImage.BW.AdvDrop & 1) || !listed)
      result = CRColorToGray(work.get(), src, LineDistance(pNi), pNi);
    else
      result = grayDrop(work.get());
    Dump("DoAdvColorDrop_CustomMode_lpBufOut.tif", work.get(), width, lines, width, 2);
    if (result != 0) return Finish(result, pStatus, fn);
    return Finish(DynamicTail(out, work.get(), pNi, original, pStatus), pStatus, fn, true);
  }
  const uint32_t bpl = pNi->OutImage.BW.BytesPerLine;
  pNi->OutImage.ImageHeight = lines;
  pNi->OutImage.ImageWidth = bpl * 8;
  const uint64_t bwBytes = uint64_t{bpl} * lines;
  if (listed && k == 1) {
    result = MultiDropOutBW(src, out, pNi, &cc.DropColor[0]);
  } else if (listed) {
    OvBuffer<> images[3];
    for (int i = 0; i < k && result == 0; ++i) {
      images[i] = OvAlloc<>(bwBytes);
      if (!images[i]) return Finish(ERR_LOWMEMORY, pStatus, fn);
      result = MultiDropOutBW(src, images[i].get(), pNi, &cc.DropColor[i]);
      Dump(kNames[i], images[i].get(), bpl * 8, lines, bpl, 1);
    }
    if (result == 0)
      for (uint64_t p = 0; p < bwBytes; ++p) {
        uint8_t v = images[0].get()[p];
        // A bit set in one image is set in the result: 0xF0 and 0x0F give 0xFF. Merging by bytes
        // works because all images share the line length bpl.
        for (int i = 1; i < k; ++i) v = static_cast<uint8_t>(v | images[i].get()[p]);
        out[p] = v;
      }
  } else {
    // Without a listed colour one pass converts and thresholds together, straight into the
    // caller's buffer.
    result = CRColorToBW(out, src, LineDistance(pNi), pNi, lines, bpl, pNi->OutImage.BW.Threshold,
                         pNi->OutImage.BW.BackgroundOut, pNi->OutImage.BW.ColorFilter);
  }
  Dump("DoAdvColorDrop_CustomMode_lpBufOut.tif", out, bpl * 8, lines, bpl, 1);
  return Finish(result, pStatus, fn);
}
