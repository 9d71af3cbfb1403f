/*
 * pcrpatchcode.h - patch-code reader and patch-sheet creator
 *
 *   Types       PatchCodeType, PCRVoteState
 *   Reader      pcrPatchCodeReader, OVPCRPatchCodeReader,
 *               pcrGetLineProjectData, pcrCheckPatchCode
 *   Creator     pcrPatchCodeCreator, OVPCRPatchCodeCreator
 *   Tables      pcrPatternOfCode, pcrCodeOfPattern, pcrCaptionOfPattern
 *
 * A patch sheet carries four bars, each narrow or wide; the 4-bit pattern
 * has bar 1 (nearest the top edge) in bit 3. Only the ten patterns with two
 * or three wide bars are types; code = -1024 - caption number.
 */
#ifndef OV_FEATURES_PCRPATCHCODE_H
#define OV_FEATURES_PCRPATCHCODE_H

#include <atomic>
#include <cstdint>

enum PatchCodeType {
  PCR_TYPE_1 = -1025,
  PCR_TYPE_2 = -1026,
  PCR_TYPE_3 = -1027,
  PCR_TYPE_4 = -1028,
  PCR_TYPE_5 = -1029,
  PCR_TYPE_6 = -1030,
  PCR_TYPE_7 = -1031,
  PCR_TYPE_8 = -1032,
  PCR_TYPE_9 = -1033,
  PCR_TYPE_10 = -1034,
};

/* Shared decision state of the probing workers of one reader call. */
struct PCRVoteState {
  int32_t lVotes[16];
  int32_t lLastType;
  int32_t lRepeatCount;
  std::atomic<int32_t> lFoundType;
  std::atomic<int32_t> lStop;
  int32_t lResult;
};

/* Pattern of a PatchCodeType code (0 for any other code). */
uint32_t pcrPatternOfCode(long code);
/* PatchCodeType code of a pattern (0 when the pattern is no type). */
long pcrCodeOfPattern(uint32_t pattern);
/* Caption number of a pattern (0 when the pattern is no type). */
int pcrCaptionOfPattern(uint32_t pattern);

long pcrPatchCodeReader(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                        long lBytesPerLine, long lXResolution, long lYResolution, long* pStatus);
int OVPCRPatchCodeReader(uint32_t* pType, const uint8_t* pSrc, int depth, int nChannels, int chanSeq, int width,
                         int height, int bytesPerLine, int xResolution, int yResolution);
int pcrGetLineProjectData(int x, int32_t* profile, int count, int lead, const uint8_t* pSrc, int depth,
                          int nChannels, int chanSeq, int width, int height, int bytesPerLine, int yResolution,
                          int sampleRes, int edgeStep, int threshold);
int pcrCheckPatchCode(int32_t* pPattern, const int32_t* runs, int count, int sampleRes, int narrowMin,
                      int narrowMax, int pitchTol, int widthTol);

long pcrPatchCodeCreator(long lType, uint8_t** pDst, long* plBytesPerLine, long lBitsPerPixel, long lChannelSeq,
                         long lWidth, long lHeight, long lXResolution, long lYResolution, long* pStatus);
int OVPCRPatchCodeCreator(uint32_t pattern, uint8_t* buf, int depth, int nChannels, int chanSeq, int width,
                          int height, int bytesPerLine, int xResolution, int yResolution);

/* Test seam: the threshold service the reader calls on 8-bit pages. */
typedef int (*PCRThresholdFn)(const uint8_t* pSrc, int depth, int channels, int channelSeq, int width, int height,
                              int bytesPerLine, int xRes, int yRes, int flag, int value, int32_t* pFound,
                              int32_t* pThreshold);
void pcrSetThresholdService(PCRThresholdFn fn);

#endif
