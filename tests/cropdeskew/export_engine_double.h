/*
 * export_engine_double.h - a scripted stand-in for the crop-and-deskew engine
 *
 *   EngineDouble       what the next detection and image calls answer, and
 *                      what the exports handed over
 *   g_engine           the one instance
 *
 * Linked in place of the engine, it lets the export layer's orchestration
 * (checks, out-values, done marks, resets, the output pointer and dumps) be
 * checked call by call. Its image call draws a gradient of the scripted
 * size in the asked output format into a new block, as the engine does
 * when given a null output pointer.
 */
#ifndef OV_TESTS_EXPORT_ENGINE_DOUBLE_H
#define OV_TESTS_EXPORT_ENGINE_DOUBLE_H

#include <cstdint>

struct EngineDouble {
  /* detection script */
  long detectMsg = 0, detectStatus = 0;
  float angle = 0;
  long badPixels = 0, requestLines = 0, width = 0, height = 0;
  /* image script */
  long readMsg = 0, readStatus = 0, readWidth = 0, readHeight = 0, docType = 0;
  /* seen */
  int detectCalls = 0, readCalls = 0, resets = 0, busy = 0;
  int sideMark[2] = {0, 0};
  const unsigned char* detectSrc = nullptr;
  int isRearSide = -1, isFirstDoc = -1;
  long srcWidth = 0, srcHeight = 0, srcBytesPerLine = 0;
  const unsigned char* readSrc = nullptr;
  const unsigned char* readReq = nullptr;
  long readReqLines = -1, readDstSeq = -1, readSrcSeq = -1;
  int dstWasNull = -1, fixedSize = -1;
  long wantedWidth = 0, wantedHeight = 0;
  unsigned char* produced = nullptr;
};

extern EngineDouble g_engine;

#endif
