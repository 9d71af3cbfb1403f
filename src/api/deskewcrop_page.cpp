/*
 * deskewcrop_page.cpp - whole-page crop-and-deskew exports
 *
 *   Exports         DeskewCrop, TaiwanIDCard
 *   Orchestration   INT_DeskewCrop
 *
 * A feeder page the caller holds whole is cropped and deskewed by the strip
 * exports in one go: the whole page is the only strip (page mode), so the
 * image call needs no further lines. A card-sized result then goes to the
 * orientation step. Flatbed pages, which may hold several documents, take
 * the multi-document road of deskewcrop_flatbed.cpp.
 *
 * The identity-card export crops the two sides of a card through
 * DeskewCrop; when the first side cropped turns out to be the card's front
 * and a pair was given, the pair is cropped again with the rear first, so
 * that the rear's recognition leads.
 */
#include <cstring>

#include "api/clamp.h"
#include "api/deskewcrop.h"
#include "api/exportguard.h"
#include "api/multiimage.h"
#include "api/pageroad.h"
#include "api/sourceread.h"
#include "cropdeskew/cdcengine.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;


}  // namespace

// Checks run before any image work, then control splits on ScanType: a flatbed page goes to
// DeskewCropFlatbed, and a feeder page is fed whole to INT_DeskewCropCont, fetched through
// INT_GetDeskewCropContImage and passed to the orientation step. Both result codes are kept in
// locals, so a refusal, a failure and a caught exception all leave through the same tail.
long INT_DeskewCrop(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus) {
  OV_LOG(kLevel, "DeskewCrop In\n");
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  try {
    // Runs once; the loop exists so that a break from any check lands on the common exit below.
    do {
      if (pNi == nullptr) {
        status = SS_NORECORD;
        msg = ERR_BADVALUE;
        break;
      }
      const bool flatbed = pNi->InImage.ScanType == 0;
      /* a flatbed call replaces the documents still pending, refused or not */
      if (flatbed) MCDStoreRelease();
      // A null pDes is refused here for flatbed only; on the feeder road it is handed on to the
      // strip calls as it came.
      if (pSrc == nullptr || (flatbed && pDes == nullptr)) {
        status = SS_ILLEGALINPUTBUFFER;
        msg = ERR_ILLEGALINPUTBUFFER;
        break;
      }
      // The top bit is masked off before the test, so 0x81 counts as 1 and is refused like 0 and
      // 1, while 0x82 counts as 2 and passes.
      if ((pNi->InImage.ScanMode & 0x7F) <= 1) {
        status = SS_MODEUNSUPPORTED;
        msg = ERR_BADVALUE;
        break;
      }
      if (flatbed) {
        msg = DeskewCropFlatbed(pSrc, pDes, pNi, pDocInfo, &status);
        break;
      }
      /* The crop reads the page by BitsPerPixel (the card orientation after it
       * reads the crop's own block, in the format the crop delivered). */
      if (OV_SOURCE_READ_REFUSED(pNi->InImage, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
      // A negative extent is treated as 0 bytes, and ClampInt narrows the 64-bit value before the
      // memory test of the source.
      const int64_t extent = PageRoadSourceExtent(pNi->InImage);
      msg = MemoryAllocationTest(pSrc, 1, ClampInt(extent < 0 ? 0 : extent), &status);
      if (msg != 0) break;
      long lines = 0;
      // Both settings are made again before the image call, so neither strip call relies on what
      // the other left behind.
      cdcSetPageMode(1);
      cdcSetSwitchBgMode(0);
      msg = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, &status, &lines);
      // Only a negative msg stops the sequence; a positive one goes on. A blank page also ends it
      // here, with msg returned as the strip call gave it.
      if (msg < 0 || status == SS_BLANKPAGE) break;
      cdcSetPageMode(1);
      cdcSetSwitchBgMode(0);
      msg = INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, &status, 0);
      if (msg < 0 || status == SS_BLANKPAGE) break;
      int ran = 0;
      // The msg of the image call goes in and is replaced by the result of the step. Whether the
      // step ran is reported in ran, which is not used further.
      msg = PageRoadAutoOrientation("DeskewCrop", pDes, pNi, msg, &status, &ran);
    } while (false);
  } catch (...) {
    msg = OvCaughtCodes(&status);
  }
  if (pStatus) *pStatus = status;
  // This is logged on refused calls too, where the angle may still be the value the caller had in
  // the record.
  if (pDocInfo) OV_LOG(kLevel, "Out: SkewedAngle=%f\n", static_cast<double>(pDocInfo->SkewedAngle));
  OV_LOG(kLevel, "Out: msg=%ld, status=%ld\n", msg, status);
  return msg;
}

// INT_DeskewCrop turns its own exceptions into codes; this outer handler also covers the pin call
// made before it.
ORVANE_API long DeskewCrop(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus) try {
  OvKeepCallerPin();
  return INT_DeskewCrop(pSrc, pDes, pNi, pDocInfo, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Validates the pointers and modes, crops one side or a pair through DeskewCrop on a private copy
// of the record, and lets the status of the first crop decide the order of a pair. Output blocks
// that appeared during the call are released again when a later step returns an error or a side
// comes out empty.
ORVANE_API long TaiwanIDCard(char* pSrc1, char* pSrc2, char** pDes1, char** pDes2, NIDATA* pNi, void* pReserved,
                             long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  OV_LOG(kLevel, "In\n");
  long status = SS_SUCCESS, msg = MemoryAllocationTest(nullptr, 0, 0, &status);
  if (msg == 0) msg = MemoryAllocationTest(nullptr, 0, 0, &status);
  if (msg != 0) {
    if (pStatus) *pStatus = status;
    OV_LOG(kLevel, "Out: Msg=%ld, Status=%ld\n", msg, status);
    return msg;
  }
  OV_LOG(kLevel, "In: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p, pNi=%p\n", static_cast<void*>(pSrc1),
         static_cast<void*>(pSrc2), static_cast<void*>(pDes1), static_cast<void*>(pDes2), static_cast<void*>(pNi));
  // Declared outside the loop because the cleanup after it reads them. They stay false until the
  // checks have passed, so a refused call frees nothing.
  bool emptyOnEntry[2] = {false, false};
  bool pair = false;
  do {
    // One side alone is enough, and it may be the second: pSrc2 with pDes2 passes while pSrc1 is
    // null. A source without its destination slot is refused.
    const bool buffersOk =
        (pSrc1 || pSrc2) && (!pSrc1 || pDes1) && (!pSrc2 || pDes2) && (pSrc1 || pDes1 || pDes2);
    if (!buffersOk) {
      OV_LOG(kLevel, "Error!!Illegal input buffer: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p\n",
             static_cast<void*>(pSrc1), static_cast<void*>(pSrc2), static_cast<void*>(pDes1),
             static_cast<void*>(pDes2));
      status = SS_ILLEGALINPUTBUFFER;
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    if (pNi == nullptr) {
      OV_LOG(kLevel, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    // Cleared before the mode checks, so a call refused by them reports a 0 by 0 image and not the
    // size of an earlier one.
    pNi->OutImage.ImageWidth = 0;
    pNi->OutImage.ImageHeight = 0;
    OV_LOG(kLevel, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", pNi->InImage.ScanType,
           pNi->InImage.ScanMode);
    OV_LOG(kLevel, "In: pNi->OutImage.OutMode=%d\n", pNi->OutImage.OutMode);
    const int scanType = pNi->InImage.ScanType;
    if (scanType == 0) {
      OV_LOG(kLevel, "Error!!Don't support simplex or flatbed scanning!!\n");
      status = SS_MODULENOTSUPPORT;
      msg = ERR_NOTSUPPORT;
      break;
    }
    if ((scanType == 1 || scanType == 3) && pSrc1 && pSrc2 && pDes1 && pDes2) {
      OV_LOG(kLevel, "Error!!Illegal input buffer for SIMPLEX/SIMPLEXREAR: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p\n",
             static_cast<void*>(pSrc1), static_cast<void*>(pSrc2), static_cast<void*>(pDes1),
             static_cast<void*>(pDes2));
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    if ((pNi->InImage.ScanMode & 0x80) || (pNi->OutImage.Merge2Side & 0x01) || (pNi->OutImage.AutoCrop & 0x80)) {
      OV_LOG(kLevel, "Unsupported mode! \n");
      status = SS_ILLEGALDATA;
      msg = ERR_NOTSUPPORT;
      break;
    }
    // With scan type 2 and only one side supplied, pair stays false and the single-side road is
    // taken.
    pair = scanType == 2 && pSrc1 && pSrc2 && pDes1 && pDes2;
    // Records which slots came in null. Only those may be freed later, since a block already in a
    // slot belongs to the caller.
    emptyOnEntry[0] = pDes1 && *pDes1 == nullptr;
    emptyOnEntry[1] = pDes2 && *pDes2 == nullptr;

    // The copy keeps the changes to Merge2Side, AutoCrop and CurPages away from the caller's
    // record. Clearing 0x40 leaves the other bits alone, so 0x41 becomes 0x01.
    NIDATA work = *pNi;
    work.OutImage.Merge2Side = 0;
    work.OutImage.AutoCrop &= static_cast<uint8_t>(~0x40);
    // Crops one side under the given page number, overwrites the shared status and copies just the
    // output mode and size back to pNi. The same work record serves all crops of the call, so what
    // one crop changes in it is seen by the next.
    auto crop = [&](char* src, char** des, int curPages) {
      work.InImage.CurPages = static_cast<uint16_t>(curPages);
      const long m = DeskewCrop(src, des, &work, nullptr, &status);
      pNi->OutImage.OutMode = work.OutImage.OutMode;
      pNi->OutImage.ImageWidth = work.OutImage.ImageWidth;
      pNi->OutImage.ImageHeight = work.OutImage.ImageHeight;
      return m;
    };
    // Goes by which arguments were given, not by which face was recognised; a pair therefore
    // starts with pSrc1.
    const bool frontFirst = pSrc1 && pDes1;
    uint32_t sizes[2][2] = {{0, 0}, {0, 0}};
    msg = frontFirst ? crop(pSrc1, pDes1, 1) : crop(pSrc2, pDes2, 1);
    // Any nonzero msg ends the call here, positive ones included, unlike the checks in
    // INT_DeskewCrop.
    if (msg != 0) break;
    sizes[frontFirst ? 0 : 1][0] = pNi->OutImage.ImageWidth;
    sizes[frontFirst ? 0 : 1][1] = pNi->OutImage.ImageHeight;
    if (pair) {
      // Status still holds the result of the first crop, that of pSrc1.
      if (status == SS_TAIWANIDCARDFRONT) {
        OV_LOG(kLevel, "Detected the front side: SS_TAIWANIDCARDFRONT\n");
        // The first side is cropped again below, so its block is dropped and the slot is null once
        // more. A block supplied by the caller stays in place.
        if (emptyOnEntry[0] && *pDes1) {
          FreeMemoryBlock(*pDes1);
          *pDes1 = nullptr;
        }
        OV_LOG(kLevel, "Single cropping according to the rear side.\n");
        // The second source now runs as page 1 and the first as page 2. The sizes keep the index
        // of their argument, whatever the order, and pNi ends with the size of the last crop.
        msg = crop(pSrc2, pDes2, 1);
        if (msg != 0) break;
        sizes[1][0] = pNi->OutImage.ImageWidth;
        sizes[1][1] = pNi->OutImage.ImageHeight;
        msg = crop(pSrc1, pDes1, 2);
        if (msg != 0) break;
        sizes[0][0] = pNi->OutImage.ImageWidth;
        sizes[0][1] = pNi->OutImage.ImageHeight;
      } else {
        if (status == SS_TAIWANIDCARDREAR) OV_LOG(kLevel, "Detected the front side: SS_TAIWANIDCARDREAR\n");
        msg = crop(pSrc2, pDes2, 2);
        if (msg != 0) break;
        sizes[1][0] = pNi->OutImage.ImageWidth;
        sizes[1][1] = pNi->OutImage.ImageHeight;
      }
      // For a pair the recognised face is folded into plain success; a single side keeps it in the
      // returned status.
      if (status == SS_TAIWANIDCARDFRONT || status == SS_TAIWANIDCARDREAR) status = SS_SUCCESS;
    } else if (status == SS_TAIWANIDCARDFRONT) {
      OV_LOG(kLevel, "Detected the front side: SS_TAIWANIDCARDFRONT\n");
    } else if (status == SS_TAIWANIDCARDREAR) {
      OV_LOG(kLevel, "Detected the front side: SS_TAIWANIDCARDREAR\n");
    }
    const int first = frontFirst ? 0 : 1;
    // The other side is tested only for a pair, because with a single side its size is still the
    // initial 0 and would always count as empty.
    const bool empty = sizes[first][0] == 0 || sizes[first][1] == 0 ||
                       (pair && (sizes[1 - first][0] == 0 || sizes[1 - first][1] == 0));
    // Here msg remains 0, so a null output pointer can accompany a successful return value.
    if (empty) {
      /* An empty output: nothing is handed out. */
      if (emptyOnEntry[0] && pDes1 && *pDes1) {
        FreeMemoryBlock(*pDes1);
        *pDes1 = nullptr;
      }
      if (emptyOnEntry[1] && pDes2 && *pDes2) {
        FreeMemoryBlock(*pDes2);
        *pDes2 = nullptr;
      }
    }
  } while (false);
  // When the second crop of a pair fails, the block of the first is released too. Slots nulled
  // earlier are skipped, which prevents a double free.
  if (msg != 0) {
    if (emptyOnEntry[0] && pDes1 && *pDes1) {
      FreeMemoryBlock(*pDes1);
      *pDes1 = nullptr;
    }
    if (emptyOnEntry[1] && pDes2 && *pDes2) {
      FreeMemoryBlock(*pDes2);
      *pDes2 = nullptr;
    }
  }
  if (pStatus) *pStatus = status;
  OV_LOG(kLevel, "Out: Msg=%ld, Status=%ld\n", msg, status);
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
