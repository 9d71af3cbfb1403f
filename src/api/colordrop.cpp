/*
 * colordrop.cpp - exported colour dropout and keep
 *
 *   Exports         AdvColorDrop, AdvColorDrop2, AdvColorDrop2_IR,
 *                   AdvColorDrop3, AdvColorKeep
 *   Pieces          the entry checks, the worker choice, the custom colour
 *                   records, the 300-dpi road of AdvColorDrop2, the common
 *                   tail with G4 coding
 *
 * A colour page becomes gray or 1-bit output in the caller's buffer with
 * one colour dropped (or kept): a primary by the record's filter, custom
 * colours from a list, or the page's own ink colours found automatically
 * (fast: one drop; quality: two drops, the lighter result kept). AdvColorDrop2 brings pages above 300 dpi
 * to 300 dpi, drops there, and scales the result back to the page size.
 *
 * A worker that fails is reported as it is: its page is not coded and its
 * Msg and status reach the caller.
 *
 * The automatic dropout and the 300-dpi reduction read the page as packed
 * rows of the mode's pixel (3 bytes for mode 4, 4 for modes 8 and 16), so
 * AdvColorDrop2, AdvColorDrop2_IR and AdvColorDrop3 refuse a record whose
 * BitsPerPixel states a smaller pixel than its mode.
 */
#include <cmath>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"

#include "blankpage/g4encode.h"
#include "color/autodrop.h"
#include "color/colordrivers.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "toolkit/matrix.h"
#include "toolkit/scaling.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 1;

// Tells the shared helpers which export they serve. KEEP uses the entry checks and the tail but
// has its own path between them; the four drop exports go through DropFamily.
enum class Export { DROP, DROP2, DROP2_IR, DROP3, KEEP };

// The name serves as log prefix and as the stem of the dump file names, so it must stay short
// enough for the 40-byte buffers that add "_in.tif" or "_out.tif".
const char* Name(Export e) {
  switch (e) {
    case Export::DROP: return "AdvColorDrop";
    case Export::DROP2: return "AdvColorDrop2";
    case Export::DROP2_IR: return "AdvColorDrop2_IR";
    case Export::DROP3: return "AdvColorDrop3";
    default: return "AdvColorKeep";
  }
}

// Message and status travel together through the helpers. A fresh Answer means success, so a step
// has to write to it just when it fails or when a worker reports its own codes.
struct Answer {
  long msg = ERR_SUCCESS;
  long status = SS_SUCCESS;
};

// Normal returns of the exports pass through here, so this is where a null pStatus is tolerated:
// the status is then dropped and the message still returned.
long Reply(const Answer& a, long* pStatus, const char* fn) {
  if (pStatus) *pStatus = a.status;
  OV_LOG(kLevel, "%s Out: Msg=%d, Status=%d\n", fn, static_cast<int>(a.msg), static_cast<int>(a.status));
  return a.msg;
}

// Does nothing unless image dumps are switched on. Sizes too large for int are skipped rather than
// cut, because the writer takes int.
void Dump(const char* name, const void* image, uint64_t width, uint64_t height, uint64_t bytesPerLine, int mode) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || image == nullptr || width > INT32_MAX || height > INT32_MAX ||
      bytesPerLine > INT32_MAX)
    return;
  DebugSaveImage(0, image, static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytesPerLine), mode,
                 0, 0, name);
}

/* The entry checks; false with the answer set when the call ends here. */
bool EntryChecks(Export e, const char* pSrc, char** pDes, const NIDATA* pNi, Answer* a) {
  const char* fn = Name(e);
  OV_LOG(kLevel, "%s in: \n", fn);
  if (pSrc == nullptr) {
    OV_LOG(kLevel, "%s out(Fail-ERR_ILLEGALINPUTBUFFER) \n", fn);
    *a = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    return false;
  }
  // Tested before pDes, so a call that lacks both the record and the output pointer is answered
  // with the missing record.
  if (pNi == nullptr) {
    *a = {ERR_BADVALUE, SS_NORECORD};
    return false;
  }
  if (pDes == nullptr) {
    OV_LOG(kLevel, "%s out(Fail-ERR_ILLEGALINPUTBUFFER) \n", fn);
    *a = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    return false;
  }
  const NIINIMAGE& in = pNi->InImage;
  const uint64_t packed = (uint64_t{in.Pixel} * in.BitsPerPixel + 7) / 8;
  // Uses the larger of the stated and the packed row. 101 pixels of 24 bits pack to 303 bytes:
  // BytesPerLine 304 gives 304, while 0 gives 303.
  const uint64_t distance = in.BytesPerLine > packed ? in.BytesPerLine : packed;
  char dumpName[40];
  snprintf(dumpName, sizeof dumpName, "%s_in.tif", fn);
  Dump(dumpName, pSrc, in.Pixel, in.Line, distance, in.ScanMode & 0x7F);
  // Gray and 1-bit pages end here, since their modes lie below 4 once the top bit is masked off.
  if ((in.ScanMode & 0x7F) < 4) {
    OV_LOG(kLevel, "%s out(Fail-ERR_BADVALUE) \n", fn);
    *a = {ERR_BADVALUE, SS_COLORONLY};
    return false;
  }
  // Three exports also take 32-bit pixels; AdvColorDrop and AdvColorKeep insist on 24.
  const bool wide = e == Export::DROP2 || e == Export::DROP2_IR || e == Export::DROP3;
  if (in.BitsPerPixel != 24 && !(wide && in.BitsPerPixel == 32)) {
    *a = {ERR_BADVALUE, SS_BITSUNSUPPORTED};
    return false;
  }
  // Later steps count on at least one pixel and one line; the 300-dpi path derives its sizes from
  // them.
  if (in.Pixel == 0 || in.Line == 0) {
    *a = {ERR_BADVALUE, SS_ILLEGALDATA};
    return false;
  }
  // The wide exports have the source measured by the mode's pixel, because their workers step
  // through the page by mode; the other two use the default description.
  const SourceRead how = wide ? SourceRead{PixelBy::kMode, false, true, 0} : SourceRead{};
  if (SourceReadRefused(__FILE_NAME__, __LINE__, fn, in, how, ERR_BADVALUE, &a->msg, &a->status)) return false;
  return true;
}

// REFUSED is a result of Choose, not a worker: passed to RunWorker it reaches the "not supported"
// answer, and the 300-dpi path tests for it before allocating.
enum class Worker { DROP, CUSTOM, AUTO_FAST, AUTO_QUALITY, REFUSED };

// Picks the worker from the AdvDrop and ColorFilter of the active output mode. The order of the
// tests matters, as several conditions overlap: AdvDrop 0x41 with filter 2 gives AUTO_FAST, with
// filter 4 CUSTOM, and with filter 0 the plain DROP.
Worker Choose(const NIDATA* pNi, bool irVariant) {
  const uint16_t om = pNi->OutImage.OutMode;
  // With other output modes gone, the selections below can treat "not 1" as gray.
  if (om != 1 && om != 2) return Worker::REFUSED;
  const uint8_t a = om == 1 ? pNi->OutImage.BW.AdvDrop : pNi->OutImage.Gray.AdvDrop;
  const uint8_t f = om == 1 ? pNi->OutImage.BW.ColorFilter : pNi->OutImage.Gray.ColorFilter;
  // AdvDrop 1 with filter 4 means custom colours, except for the infrared export, which gives that
  // pair to the plain drop.
  if (a == 1 && (f != 4 || irVariant)) return Worker::DROP;
  if (a != 1 && f == 0) return Worker::DROP;
  // Has to follow the filter 0 test: AdvDrop 0 with filter 0 is still a plain drop, whereas
  // AdvDrop 0 with another filter is refused.
  if (a == 0) return Worker::REFUSED;
  if (f == 4) return Worker::CUSTOM;
  // Bit 0 must be set along with the mode bit, so 0x40 alone is refused. A value with both mode
  // bits, 0xC1, counts as fast because this test comes first.
  if ((a & 0x41) == 0x41) return Worker::AUTO_FAST;
  if ((a & 0x81) == 0x81) return Worker::AUTO_QUALITY;
  return Worker::REFUSED;
}

/* Custom colours of a 15-byte list: five zeroed entries, the listed
 * colours up to the first 255, 255, 255 with tolerance 50 and level 255;
 * only the first is dropped (DropNum 1). */
struct BuiltColours {
  // The structure points into these entries without owning them, so both are kept in one object
  // that has to outlive the worker call.
  OvBuffer<DropColorEntry> entries;
  OvBuffer<CustomColorStructure> structure;
};

bool BuildColours(const unsigned char* pColors, BuiltColours* b) {
  b->entries = OvAlloc<DropColorEntry>(5);
  b->structure = OvAlloc<CustomColorStructure>(1);
  if (!b->entries || !b->structure) return false;
  // The bound of five ends a full list that has no end marker. With a null list nothing is filled
  // in, yet DropNum is still 1, so the worker is given the zeroed first entry.
  for (int i = 0; i < 5 && pColors != nullptr; ++i) {
    const unsigned char* t = pColors + 3 * i;
    // The three bytes must be 255 together to end the list; 255, 255, 0 is taken as a colour.
    if (t[0] == 255 && t[1] == 255 && t[2] == 255) break;
    DropColorEntry& e = b->entries.get()[i];
    e.Drop_R = t[0];
    e.Drop_G = t[1];
    e.Drop_B = t[2];
    e.Tolerance = 50;
    e.BackgroundLevel = 255;
    OV_LOG(kLevel, " Input Color=(%d, %d, %d)\n", t[0], t[1], t[2]);
  }
  b->structure.get()->DropColor = b->entries.get();
  b->structure.get()->DropNum = 1;
  return true;
}

/* Runs the chosen worker on (src, record) into *pOut; the automatic
 * dropout may allocate *pOut, or release it and leave it null. */
Answer RunWorker(Export e, Worker w, const unsigned char* src, unsigned char** pOut, NIDATA* ni,
                 const unsigned char* pColors, CustomColorStructure* callerColours, const unsigned char* ir) {
  const char* fn = Name(e);
  Answer a;
  OV_LOG(kLevel,
         "%s : IsFastMode = %d, mode = %d , BW.AdvDrop= %d , Gray.AdvDrop= %d ,OutImage.OutMode= %d, "
         "OutImage.BW.DropThreshold= %d, OutImage.Gray.DropThreshold= %d, \n pNi->InImage.BackgroundColor = %d, "
         "pNi->OutImage.AutoCrop = %d \n",
         fn, 0, static_cast<int>(w), ni->OutImage.BW.AdvDrop, ni->OutImage.Gray.AdvDrop, ni->OutImage.OutMode,
         ni->OutImage.BW.DropThreshold, ni->OutImage.Gray.DropThreshold, ni->InImage.BackgroundColor,
         ni->OutImage.AutoCrop);
  // Cases that break, and REFUSED, fall through to the "not supported" answer at the end; the
  // others return directly.
  switch (w) {
    case Worker::DROP:
      OV_LOG(kLevel, "%s-DoAdvColorDrop in: \n", fn);
      // This worker gets the buffer pointer by value, so unlike the two kinds below it cannot give
      // the caller a different buffer.
      a.msg = DoAdvColorDrop(src, *pOut, ni, &a.status);
      OV_LOG(kLevel, "%s-DoAdvColorDrop out: \n", fn);
      return a;
    case Worker::CUSTOM: {
      // Lives until the case ends, so the built list is valid during the call and is freed
      // afterwards. A structure supplied by the caller is used directly and stays the caller's.
      BuiltColours built;
      CustomColorStructure* cc = callerColours;
      if (cc == nullptr) {
        if (!BuildColours(pColors, &built)) return {ERR_LOWMEMORY, SS_LOWMEMORY};
        cc = built.structure.get();
      }
      // More than three colours are answered as not supported. This can only concern a caller's
      // structure, since a built one has DropNum 1.
      if (cc->DropNum > 3) break;
      OV_LOG(kLevel, "%s-AutoColorDropout-Custom Mode in: \n", fn);
      a.msg = DoAdvColorDrop_CustomMode(src, pOut, cc, ni, &a.status);
      OV_LOG(kLevel, "%s-AutoColorDropout-Custom Mode out: \n", fn);
      return a;
    }
    case Worker::AUTO_FAST:
    case Worker::AUTO_QUALITY: {
      const bool fast = w == Worker::AUTO_FAST;
      const char* kind = fast ? "Fast" : "Quality";
      const uint16_t om = ni->OutImage.OutMode;
      // A caller's 1-bit buffer holds BW.BytesPerLine bytes a line: every
      // column of the page must fit.
      if (om == 1 && *pOut != nullptr && ni->OutImage.BW.BytesPerLine < (uint64_t{ni->InImage.Pixel} + 7) / 8) {
        // For example, 1001 pixels need 126 bytes a line, so a stated 125 is refused. A null *pOut
        // skips the test because there is no caller buffer to overrun.
        OV_LOG(kLevel, "%s out(Fail-ERR_BADVALUE) \n", fn);
        return {ERR_BADVALUE, SS_ILLEGALDATA};
      }
      // The calls below cast both sizes to int, so larger values are refused first; an oversized
      // BytesPerLine is capped instead.
      if (ni->InImage.Pixel > INT32_MAX || ni->InImage.Line > INT32_MAX) return {ERR_BADVALUE, SS_ILLEGALDATA};
      const int filter = om == 1 ? ni->OutImage.BW.ColorFilter : ni->OutImage.Gray.ColorFilter;
      // The record is packed: the size goes through aligned copies.
      uint32_t outW = ni->OutImage.ImageWidth, outH = ni->OutImage.ImageHeight;
      const uint32_t bpl = ni->InImage.BytesPerLine;
      OV_LOG(kLevel, "%s-AutoColorDropout-%s Mode in: \n", fn, kind);
      a.msg = AutoColorDropout(src, static_cast<int>(ni->InImage.Pixel), static_cast<int>(ni->InImage.Line), ir,
                               bpl > INT32_MAX ? INT32_MAX : static_cast<int>(bpl), static_cast<int>(ni->InImage.Pixel),
                               static_cast<int>(ni->InImage.Line), ni->InImage.XRes, filter, fast ? 2 : 0, pColors,
                               pOut, &outW, &outH, ni, &a.status);
      // Stored whether or not the dropout succeeded; the tail and the 300-dpi path read the output
      // size from the record.
      ni->OutImage.ImageWidth = outW;
      ni->OutImage.ImageHeight = outH;
      OV_LOG(kLevel, "%s-AutoColorDropout-%s Mode out: \n", fn, kind);
      return a;
    }
    default:
      break;
  }
  OV_LOG(kLevel, "%s out(Fail-ERR_NOTSUPPORT) \n", fn);
  return {ERR_NOTSUPPORT, SS_MODULENOTSUPPORT};
}

/* Common end: dump, and for black-and-white output the G4 code asked for. */
Answer Tail(Export e, char** pDes, NIDATA* pNi, Answer a) {
  const char* fn = Name(e);
  // After a failure the page may be incomplete or its buffer released, so it is neither dumped nor
  // coded.
  if (a.msg != ERR_SUCCESS) return a;
  OV_LOG(kLevel, "%s out(Success) \n", fn);
  char dumpName[40];
  snprintf(dumpName, sizeof dumpName, "%s_out.tif", fn);
  const uint32_t width = pNi->OutImage.ImageWidth, height = pNi->OutImage.ImageHeight;
  if (pNi->OutImage.OutMode == 1) {
    Dump(dumpName, *pDes, width, height, (uint64_t{width} + 7) / 8, 1);
    const uint8_t compression = pNi->OutImage.BW.Compression;
    // AdvColorKeep output is left uncoded even if the record asks for compression.
    if (e != Export::KEEP && (compression == 1 || compression == 2)) {
      // The size is read through aligned copies: the record is packed.
      a.msg = SaveBWToG4Tiff(*pDes, &width, &height, pNi->OutImage.BW.BytesPerLine, pNi->InImage.XRes,
                             pNi->InImage.YRes, pNi, pDes);
      // The coder's message is returned unchanged; the status separates lack of memory from its
      // other failures.
      if (a.msg == ERR_LOWMEMORY) a.status = SS_LOWMEMORY;
      else if (a.msg != ERR_SUCCESS) a.status = SS_MEMORYTEST;
    }
  } else if (pNi->OutImage.OutMode == 2) {
    Dump(dumpName, *pDes, width, height, width, 2);
  }
  return a;
}

/* The 300-dpi road of AdvColorDrop2. */
Answer Drop2At300(const char* pSrc, char** pDes, NIDATA* pNi, const unsigned char* pColors) {
  const char* fn = "AdvColorDrop2";
  OV_LOG(kLevel, "%s : IsMorethan300dpi=%d \n", fn, 1);
  // Two records from here on: work describes the reduced page and is what the worker sees and
  // alters, while pNi keeps describing the full-size page and output.
  NIDATA work = *pNi;
  NIINIMAGE& in = pNi->InImage;
  pNi->OutImage.ImageWidth = in.Pixel;
  pNi->OutImage.ImageHeight = in.Line;
  pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint64_t{in.Pixel} + 7) / 8);
  // Reduced in whole bytes of a 1-bit row, which makes the width a multiple of 8. 5100 pixels at
  // 600 dpi are 638 bytes, halved to 319, giving 2552 pixels rather than 2550.
  const uint64_t w300 =
      static_cast<uint64_t>(std::ceil(pNi->OutImage.BW.BytesPerLine / (in.XRes / 300.0))) * 8;
  // Rounded up so that a part line is kept: 6601 lines at 600 dpi become 3301.
  const uint64_t h300 = static_cast<uint64_t>(std::ceil(in.Line / (in.YRes / 300.0)));
  // The reduced page is always 24-bit RGB, whatever the input's layout.
  work.InImage.Pixel = work.OutImage.ImageWidth = static_cast<uint32_t>(w300);
  work.InImage.Line = work.OutImage.ImageHeight = static_cast<uint32_t>(h300);
  work.InImage.XRes = work.InImage.YRes = 300;
  work.InImage.ScanMode = 4;
  work.InImage.BitsPerPixel = 24;
  work.InImage.SamplesPerPixel = 3;
  work.InImage.BytesPerLine = static_cast<uint32_t>(3 * w300);
  // Exact, because w300 is a multiple of 8; the automatic dropout's row check on a 1-bit buffer
  // therefore passes.
  work.OutImage.BW.BytesPerLine = static_cast<uint16_t>(w300 / 8);
  OV_LOG(kLevel, "%s In(Scale to 300dpi): Pixel=%d, Line=%d\n", fn, static_cast<int>(w300), static_cast<int>(h300));
  const int mode = in.ScanMode & 0x7F;
  const uint64_t p = mode == 4 ? 3 : 4;
  const bool grayOut = pNi->OutImage.OutMode == 2;
  // Chosen before any allocation. The copied record carries the same drop settings as the
  // caller's, so the choice matches the one made for a page that is not reduced.
  const Worker worker = Choose(&work, false);
  if (worker == Worker::REFUSED) {
    OV_LOG(kLevel, "%s out(Fail-ERR_NOTSUPPORT) \n", fn);
    return {ERR_NOTSUPPORT, SS_MODULENOTSUPPORT};
  }
  // One-bit output ends in Gray2BW, which writes straight to *pDes, so a buffer must already be
  // there. Gray output hands pDes itself to the scaler.
  if (!grayOut && *pDes == nullptr) return {ERR_LOWMEMORY, ERR_LOWMEMORY};
  // Dividing the limit by 4 keeps the row length of 3 * w300 within an int in the scaling call.
  if (w300 > INT32_MAX / 4 || h300 > INT32_MAX) return {ERR_BADVALUE, SS_ILLEGALDATA};
  char* reduced = static_cast<char*>(AllocateMemory(nullptr, w300 * h300 * p, OV_ALLOC_ZEROFILL));
  OvBuffer<char> reducedOwner(reduced);
  OvBuffer<> out300 = OvAlloc<>(grayOut ? w300 * h300 * p : w300 * h300);
  if (!reduced || !out300) {
    OV_LOG(kLevel, "%s out(Fail-ERR_LOWMEMORY) \n", fn);
    return {ERR_LOWMEMORY, SS_LOWMEMORY};
  }
  // Row distance of the full-size source, found by the same rule as in the entry checks, so a
  // BytesPerLine of 0 means packed rows.
  const uint64_t packed = (uint64_t{in.Pixel} * in.BitsPerPixel + 7) / 8;
  const uint64_t distance = in.BytesPerLine > packed ? in.BytesPerLine : packed;
  const int scaled = OVScaling(reinterpret_cast<const unsigned char*>(pSrc), static_cast<int>(in.Pixel),
                               static_cast<int>(in.Line), static_cast<int>(distance), mode, &reduced,
                               static_cast<int>(w300), static_cast<int>(h300), static_cast<int>(3 * w300), 4,
                               static_cast<int>(8 * p), 3);
  if (scaled != 0) return {scaled, SS_SUCCESS};
  Dump("AutoColorDrop_300dpi_rawimage.tif", reduced, w300, h300, 3 * w300, 4);
  unsigned char* o = out300.get();
  // No caller structure and no infrared plane are passed, so a custom drop builds its colours from
  // pColors.
  Answer a = RunWorker(Export::DROP2, worker, reinterpret_cast<const unsigned char*>(reduced), &o, &work, pColors,
                       nullptr, nullptr);
  // A failing automatic dropout has released the reduced output.
  if (o != out300.get()) {
    (void)out300.release();
    // The owner now holds whatever pointer the worker left, null included, so the block is not
    // freed twice.
    out300.reset(o);
  }
  // Up to this point nothing has been written through pDes, so a failed drop leaves the caller's
  // output alone.
  if (a.msg != ERR_SUCCESS) return a;
  const uint32_t fullW = pNi->OutImage.ImageWidth, fullH = pNi->OutImage.ImageHeight;
  if (grayOut) {
    Dump("AdvColorDrop2_out_300dpi.tif", o, w300, h300, w300, 2);
    const int r = OVScaling(o, static_cast<int>(w300), static_cast<int>(h300), static_cast<int>(w300), 2, pDes,
                            static_cast<int>(fullW), static_cast<int>(fullH), static_cast<int>(fullW), 2, 8, 3);
    if (r != 0) {
      OV_LOG(kLevel, "%s out(Fail) \n", fn);
      return {r, r};
    }
    return a;
  }
  Dump("AdvColorDrop2_out_300dpi.tif", o, work.OutImage.ImageWidth, work.OutImage.ImageHeight,
       work.OutImage.BW.BytesPerLine, 1);
  // The 1-bit result is widened to one byte a pixel, scaled to the page size as gray and turned
  // back into bits by Gray2BW.
  char* mask = nullptr;
  if (!OV1BitToMask(o, work.OutImage.BW.BytesPerLine, &mask, static_cast<int>(work.OutImage.ImageWidth),
                    static_cast<int>(work.OutImage.ImageHeight))) {
    OV_LOG(kLevel, "%s out(Fail) \n", fn);
    return {ERR_LOWMEMORY, SS_LOWMEMORY};
  }
  OvBuffer<char> maskOwner(mask);
  Dump("AdvColorDrop2_out_pDes300dpi_BWGray.tif", mask, work.OutImage.ImageWidth, work.OutImage.ImageHeight,
       work.OutImage.ImageWidth, 2);
  // Starts null so that the scaler supplies the block; it gets its owner before the result is
  // tested, which frees it on the failure path too.
  char* full = nullptr;
  const int r = OVScaling(reinterpret_cast<const unsigned char*>(mask), static_cast<int>(work.OutImage.ImageWidth),
                          static_cast<int>(work.OutImage.ImageHeight), static_cast<int>(work.OutImage.ImageWidth), 2,
                          &full, static_cast<int>(fullW), static_cast<int>(fullH), static_cast<int>(fullW), 2, 8, 3);
  OvBuffer<char> fullOwner(full);
  if (r != 0) {
    OV_LOG(kLevel, "%s out(Fail) \n", fn);
    return {r, r};
  }
  Dump("AdvColorDrop2_out_pDes_BWGray.tif", full, fullW, fullH, fullW, 2);
  // The row length equals the BW.BytesPerLine stored in the caller's record above, which the tail
  // passes to the G4 coder.
  Gray2BW(reinterpret_cast<unsigned char*>(*pDes), reinterpret_cast<const unsigned char*>(full), fullH, fullW,
          (fullW + 7) / 8, 128, 255);
  Dump("AdvColorDrop2_out_BW.tif", *pDes, fullW, fullH, (uint64_t{fullW} + 7) / 8, 1);
  return a;
}

// Shared path of the four drop exports: AdvColorDrop3 first turns its structure into a byte list,
// then come the checks, the worker (directly or at 300 dpi) and the tail. The list is a local
// array, valid until this function returns.
long DropFamily(Export e, const char* pSrc, const char* pIR, char** pDes, NIDATA* pNi, const unsigned char* pColors,
                CustomColorStructure* pCustom, long* pStatus) {
  const char* fn = Name(e);
  Answer a;
  unsigned char list[15];
  if (e == Export::DROP3) {
    // Answered before the common checks, so a null structure decides the result even when other
    // arguments are bad as well.
    if (pCustom == nullptr) {
      OV_LOG(kLevel, "%s in: \n", fn);
      return Reply({ERR_BADVALUE, SS_ILLEGALDATA}, pStatus, fn);
    }
    memset(list, 0, sizeof list);
    int n = 0;
    // Stops at four colours to leave room for the end marker: with n at 4 it fills bytes 12 to 14,
    // the last of the 15. A null DropColor leaves n at 0, and the list is just the marker.
    for (; n < pCustom->DropNum && n < 4 && pCustom->DropColor != nullptr; ++n) {
      list[3 * n] = pCustom->DropColor[n].Drop_R;
      list[3 * n + 1] = pCustom->DropColor[n].Drop_G;
      list[3 * n + 2] = pCustom->DropColor[n].Drop_B;
    }
    list[3 * n] = list[3 * n + 1] = list[3 * n + 2] = 255;
    pColors = list;
  }
  if (!EntryChecks(e, pSrc, pDes, pNi, &a)) return Reply(a, pStatus, fn);
  // Filled in before a worker runs, because the automatic dropout compares this field with the
  // page width and the G4 coder uses it as the row distance.
  if (pNi->OutImage.OutMode == 1 && pNi->OutImage.BW.BytesPerLine == 0)
    pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint64_t{pNi->InImage.Pixel} + 7) / 8);
  // Both resolutions must exceed 300, so a 600 by 300 page is handled at its own size and the
  // reduction ratios are above 1.
  if (e == Export::DROP2 && pNi->InImage.XRes > 300 && pNi->InImage.YRes > 300) {
    a = Drop2At300(pSrc, pDes, pNi, pColors);
  } else {
    if (e == Export::DROP2) OV_LOG(kLevel, "%s : IsMorethan300dpi=%d \n", fn, 0);
    // AdvColorDrop does not consult the AdvDrop and filter settings here; it goes straight to the
    // plain drop.
    const Worker w = e == Export::DROP ? Worker::DROP : Choose(pNi, e == Export::DROP2_IR);
    unsigned char* out = reinterpret_cast<unsigned char*>(*pDes);
    // The infrared plane serves the automatic dropout only.
    a = RunWorker(e, w, reinterpret_cast<const unsigned char*>(pSrc), &out, pNi, pColors,
                  e == Export::DROP3 ? pCustom : nullptr, reinterpret_cast<const unsigned char*>(pIR));
    *pDes = reinterpret_cast<char*>(out);
  }
  return Reply(Tail(e, pDes, pNi, a), pStatus, fn);
}

}  // namespace

extern "C" ORVANE_API long AdvColorDrop(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  return DropFamily(Export::DROP, pSrc, nullptr, pDes, pNi, nullptr, nullptr, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long AdvColorDrop2(const char* pSrc, char** pDes, NIDATA* pNi, const unsigned char* pColors,
                                         long* pStatus) try {
  OvKeepCallerPin();
  return DropFamily(Export::DROP2, pSrc, nullptr, pDes, pNi, pColors, nullptr, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Pages above 300 dpi are not reduced for this export, so the infrared plane is passed along with
// the page at its original size.
extern "C" ORVANE_API long AdvColorDrop2_IR(const char* pSrc, const char* pIRImage, char** pDes, NIDATA* pNi,
                                            const unsigned char* pColors, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  return DropFamily(Export::DROP2_IR, pSrc, pIRImage, pDes, pNi, pColors, nullptr, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long AdvColorDrop3(const char* pSrc, char** pDes, NIDATA* pNi,
                                         CustomColorStructure* pCustomColorStructure, long* pStatus) try {
  OvKeepCallerPin();
  return DropFamily(Export::DROP3, pSrc, nullptr, pDes, pNi, nullptr, pCustomColorStructure, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Prepares the record, keeps the colour and finishes through the common tail. The settings are
// rewritten in the caller's own record and remain changed after the call.
extern "C" ORVANE_API long AdvColorKeep(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  Answer a;
  if (!EntryChecks(Export::KEEP, pSrc, pDes, pNi, &a)) return Reply(a, pStatus, "AdvColorKeep");
  auto customise = [](uint8_t* advDrop, uint8_t* filter, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t* tol) {
    *advDrop = 1;
    // A primary filter is rewritten as a custom colour: filter 2 becomes 0, 255, 0 with tolerance
    // 20 and filter 4. A later call with the same record finds filter 4 and leaves those values as
    // they are.
    if (*filter >= 1 && *filter <= 3) {
      *r = *filter == 1 ? 255 : 0;
      *g = *filter == 2 ? 255 : 0;
      *b = *filter == 3 ? 255 : 0;
      *tol = 20;
      *filter = 4;
    }
  };
  auto& bw = pNi->OutImage.BW;
  auto& gray = pNi->OutImage.Gray;
  if (pNi->OutImage.OutMode == 1) {
    customise(&bw.AdvDrop, &bw.ColorFilter, &bw.RDropValue, &bw.GDropValue, &bw.BDropValue, &bw.DropTolerance);
    if (bw.BytesPerLine == 0) bw.BytesPerLine = static_cast<uint16_t>((uint64_t{pNi->InImage.Pixel} + 7) / 8);
  } else if (pNi->OutImage.OutMode == 2) {
    customise(&gray.AdvDrop, &gray.ColorFilter, &gray.RDropValue, &gray.GDropValue, &gray.BDropValue,
              &gray.DropTolerance);
  }
  // The buffer goes in by value, so the worker cannot supply one through pDes.
  a.msg = DoAdvColorKeep(reinterpret_cast<const unsigned char*>(pSrc), reinterpret_cast<unsigned char*>(*pDes), pNi,
                         &a.status);
  return Reply(Tail(Export::KEEP, pDes, pNi, a), pStatus, "AdvColorKeep");
} catch (...) {
  return OvCaughtCodes(pStatus);
}
