/*
 * mrdresult.h - the machine-readable-zone reader's records
 *
 *   Log lines        MRD_LOG (level word 0x80000001, "[unit:line] ...")
 *   Work record      MRDObject, MRDLine, MRDWorkData, MRDWorkDataClear
 *   Caller's record  MRDDataInitialize, MRDPostProcess, MRDDataTerminal,
 *                    MRDFreeMemory
 *
 * The caller's 173-byte MRDResult is declared in orvane.h. The library hangs
 * three blocks on it (items, name entries, texts); MRDDataTerminal releases
 * them and clears every slot, so a record released twice frees nothing.
 */
#ifndef OV_RECOGNITION_MRDRESULT_H
#define OV_RECOGNITION_MRDRESULT_H

#include <cstdint>

#include "frame/log.h"
#include "orvane.h"
#include "recognition/mrdregions.h"

/* The reader logs under its own unit names ("MRDMain", "MRDRecognition",
 * "MRDFloodFill"); the format carries no function name of its own. */
/* Set while the driver reads a page again at other resolutions: those
 * reads' steps are not logged. One per thread: the reader works wholly on
 * its caller's thread, so a read's setting reaches that read alone. */
extern thread_local bool MRDLogQuiet;

#define MRD_LOG(unit, fmt, ...)                                                         \
  do {                                                                                  \
    if (nDebugLevel != 0 && !MRDLogQuiet)                                               \
      DebugLogPrintf(0x80000001u, "", "", "[%s:%d] " fmt, (unit), __LINE__ __VA_OPT__(, ) \
                         __VA_ARGS__);                                                  \
  } while (0)

#define MRD_FORM_PASSPORT 6001
#define MRD_FORM_VISA44   6002
#define MRD_FORM_VISA36   6003
#define MRD_FORM_IDCARD   6004

#define MRD_MAX_LINE_CHARS 44

/* One character cell of a line, in strip coordinates (inclusive). */
struct MRDObject {
  int32_t left, right, top, bottom;
  double centreX, centreY;
  int32_t width, height;
  uint8_t wide;
};

/* One located MRZ line: its cells and the run of them that reads. */
struct MRDLine {
  MRDObject* pObjects;  /* one per strip column at most; owned by the work record */
  int32_t count;
  int32_t first, last;  /* -1 when the line was not found */
  MRDObject* pOrdered[MRD_MAX_LINE_CHARS];
};

/* The working record of one detection. */
struct MRDWorkData {
  MRDLine lines[3];
  int32_t formCode;
  int32_t textLength;
  int32_t itemCount;
  MRDPassportFields passport;
  MRDVisaFields visa;
  MRDIDCardFields idcard;
  /* Combinations of readings the form's composite search tried: its work,
   * which stays within MRD_COMPOSITE_LIMIT. */
  int64_t compositeTried;
};

void MRDWorkDataClear(MRDWorkData* pWork);

int MRDDataInitialize(MRDResult* pDes);
int MRDPostProcess();
int MRDDataTerminal(MRDResult* pDes);
int MRDFreeMemory(MRDResult* pDes);

#endif
