/*
 * export_engine_double.cpp - a scripted stand-in for the crop-and-deskew engine
 *
 * Defines the engine entries the export layer calls (job lock, resets, side
 * settings and marks, the detection and image calls) over g_engine.
 */
#include "cropdeskew/export_engine_double.h"

#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/memory.h"

// Detection and image calls copy the arguments a test may want to check into this one shared
// object, then answer with the values the test scripted in it beforehand. Nothing here restores it
// as a whole, so script, counters and marks carry over from call to call until a test assigns them
// anew. The carrier-sheet entries at the end stay outside it, with fixed answers and a type of
// their own.
EngineDouble g_engine;

// Always grants the run, even a nested one; busy is back at 0 only when each run has had its stop.
int cdcRun(void) {
  ++g_engine.busy;
  return 1;
}
void cdcStop(void) { --g_engine.busy; }
// Only counts: side marks and script survive a reset.
void cdcResetCDC(void) { ++g_engine.resets; }
// Any nonzero side selects slot 1, so a value such as 2 cannot index past the two marks.
void cdcSetSideResult(int nIsRearSide) { g_engine.sideMark[nIsRearSide ? 1 : 0] = 1; }
void cdcClearSideResult(int nIsRearSide) { g_engine.sideMark[nIsRearSide ? 1 : 0] = 0; }
int cdcGetSideResult(int nIsRearSide) { return g_engine.sideMark[nIsRearSide ? 1 : 0]; }
void cdcAdjustBgSettings(int, int, int, int, int, int) {}
void cdcSetBadPixelsSettings(int, int, int) {}

// The six out-values are written even when detectMsg reports a failure, and all six pointers must
// be valid.
long cdcCropDeskewCont(unsigned int, unsigned int, unsigned char* pSrc, int nIsRearSide, int, int, int nIsFirstDoc,
                       int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                       int, int, int, int, long, long, long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine, long,
                       long, unsigned char*, long, long, long, long, long, long, long, long, long, long, long, long,
                       long, long, long, long, long, long, long, unsigned int, unsigned int, unsigned int,
                       long* plBadPixelsCount, float* pfSkewedAngle, long* plSrcRequestLines, long* plDstWidth,
                       long* plDstHeight, long* plStatus) {
  ++g_engine.detectCalls;
  g_engine.detectSrc = pSrc;
  g_engine.isRearSide = nIsRearSide;
  g_engine.isFirstDoc = nIsFirstDoc;
  g_engine.srcWidth = lSrcWidth;
  g_engine.srcHeight = lSrcHeight;
  g_engine.srcBytesPerLine = lSrcBytesPerLine;
  *plBadPixelsCount = g_engine.badPixels;
  *pfSkewedAngle = g_engine.angle;
  *plSrcRequestLines = g_engine.requestLines;
  *plDstWidth = g_engine.width;
  *plDstHeight = g_engine.height;
  *plStatus = g_engine.detectStatus;
  return g_engine.detectMsg;
}

long cdcReadImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst, long, long lSrcChannelSeq,
                  long lDstChannelSeq, long, long, long lSrcHeightReq, long, long, long, unsigned char*,
                  unsigned char*, unsigned char**, long, int nDoFixedSizeCrop, long* plDetectedDocType,
                  long* plDstWidth, long* plDstHeight, long* plStatus) {
  ++g_engine.readCalls;
  g_engine.readSrc = pSrc;
  g_engine.readReq = pSrcReq;
  g_engine.readReqLines = lSrcHeightReq;
  g_engine.readSrcSeq = lSrcChannelSeq;
  g_engine.readDstSeq = lDstChannelSeq;
  g_engine.dstWasNull = *pDst == nullptr;
  g_engine.fixedSize = nDoFixedSizeCrop;
  // The size pointers work both ways: the caller's wish is read here, before the answer overwrites
  // it.
  g_engine.wantedWidth = *plDstWidth;
  g_engine.wantedHeight = *plDstHeight;
  // Cleared first, so a failing call does not leave the previous block's address behind.
  g_engine.produced = nullptr;
  *plStatus = g_engine.readStatus;
  *plDetectedDocType = g_engine.docType;
  // A scripted failure zeroes the size but leaves *pDst as the caller had it.
  if (g_engine.readMsg != 0) {
    *plDstWidth = *plDstHeight = 0;
    return g_engine.readMsg;
  }
  // Rows are unpadded: 10 by 4 pixels in sequence 2 take 10 * 4 * 4 = 160 bytes.
  const int bpp = lDstChannelSeq == 0 ? 1 : (lDstChannelSeq == 1 || lDstChannelSeq == 3 ? 3 : 4);
  const long w = g_engine.readWidth, h = g_engine.readHeight;
  unsigned char* out = static_cast<unsigned char*>(AllocateMemory(nullptr, static_cast<uint64_t>(w) * bpp * h, 0));
  // The cast wraps at 256: byte 36 holds 252, byte 37 holds 3.
  for (long i = 0; i < w * bpp * h; ++i) out[i] = static_cast<unsigned char>(i * 7);
  *pDst = out;
  // Kept for comparison only; nothing here frees the block.
  g_engine.produced = out;
  *plDstWidth = w;
  *plDstHeight = h;
  return 0;
}

/* The carrier road of the exports: these tests take the engine road
 * (AutoCrop bit 4 set), so the carrier-sheet module only has to exist. */
#include "carriersheet/cdcsmergetwosides.h"

namespace {
int g_carrierType = 0;
}

int m2sSetCarrierSheetType(int nDoSet, unsigned int nType) {
  // Zero or negative nDoSet only queries; type 63 is stored, 64 becomes 0.
  if (nDoSet > 0) g_carrierType = nType >= 64u ? 0 : static_cast<int>(nType);
  return g_carrierType;
}
int m2sIsCarrierSheet(void) { return 0; }
void m2sResetM2S(void) {}
long m2sCarrierSheet(const M2SCarrierArgs*, unsigned char*) { return -4002; }
long m2sCSReadImage(unsigned char*, unsigned char*, unsigned char**, long, long, long, long, long, long, long, long,
                    long, unsigned char*, unsigned char*, unsigned char**, long, int, long*, long*, long*, long*) {
  return -4002;
}
long m2sCSReadMergedImage(unsigned char**, long, long, unsigned char**, int, long*, long*, long*) { return -4002; }
