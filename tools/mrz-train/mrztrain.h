/*
 * mrztrain.h - training of the zone reader's character networks
 *
 *   MRZSample, MRZMakeSample     one box of a rendered zone line, as the
 *                                reader cuts it (ink box or pitch cell), or a
 *                                "no character" box (blank, specks, half a
 *                                glyph, two glyphs merged); clean or degraded
 *                                as real documents are
 *   MRZNet                       16x16x1 -> conv 5x5x8 ReLU -> max 2x2 ->
 *                                conv 3x3x16 ReLU -> max 2x2 -> 256x64 ReLU ->
 *                                64xC softmax
 *   MRZNetForward                its forward pass in the reader's order
 *   MRZTrainNetwork              one slot's network, from its own seeds
 *   MRZWriteRecord               a network as one record of the file
 *   MRZTrainDatabase             the fifteen records, networks trained side
 *                                by side
 *   MRZCheck                     held-out accuracy of a loaded file
 *
 * Reproducible: every draw comes from MRZRandom with a seed fixed by the
 * slot, samples and batches go in a fixed order, all arithmetic is in plain
 * doubles, and each network is trained on one thread.
 */
#ifndef OV_TOOLS_MRZTRAIN_H
#define OV_TOOLS_MRZTRAIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "mrzrender.h"

/* What a sample is. */
enum MRZSampleKind { kMRZInkBox = 0, kMRZCellBox = 1, kMRZBlank = 2, kMRZSpecks = 3, kMRZHalf = 4, kMRZMerged = 5 };

struct MRZSample {
  int label = 0;  /* class number in the group's alphabet, 0 none */
  int kind = kMRZInkBox;
  MRZLineImage image;
  int left = 0, top = 0, right = 0, bottom = 0;
};

/* The group's alphabet (kMRDAlphabet0/1/2). */
const char* MRZGroupAlphabet(int group);
int MRZGroupClasses(int group);

/* A sample of class label (0: of the given fragment kind) for the group.
 * Degraded: the line as a real document gives it to the reader: rendered at
 * 150-600 dpi at 82-120 % of its size, on security lines, uneven light and laminate glare,
 * faint, heavy or broken ink, blurred, noisy and JPEG-coded at that
 * resolution, then brought to 200 dpi by the reader's own scaling.
 * cellsOnly: of a clean sample only the pixels that the reader's 16 x 16
 * cells take from the box are finished (the same values, the same draws);
 * the rest of the line is plain paper. */
void MRZMakeSample(const MRZFont& font, int group, int label, int kind, MRZRandom* rng, MRZSample* out,
                   bool degraded = false, bool cellsOnly = false);

/* 16x16 cells of a sample through the reader's own aspect-kept resampling. */
void MRZSampleCells(const MRZSample& s, uint8_t cells[256]);

struct MRZNet {
  int classes = 0;
  std::vector<double> w1, b1; /* 8 x 5 x 5 x 1 */
  std::vector<double> w2, b2; /* 16 x 3 x 3 x 8 */
  std::vector<double> w3, b3; /* 64 x 256 */
  std::vector<double> w4, b4; /* C x 64 */
};

/* Outputs of the last layer, as the reader computes them (softmax without
 * subtracting the maximum). */
void MRZNetForward(const MRZNet& net, const double input[256], std::vector<double>* out);

struct MRZTrainOptions {
  int samplesPerClass = 0; /* 0: the slot's default */
  int epochs = 0;          /* 0: the default */
  bool verbose = false;
};

MRZNet MRZTrainNetwork(const MRZFont& font, int slot, const MRZTrainOptions& options);
std::vector<uint8_t> MRZWriteRecord(const MRZNet& net);

/* All fifteen records in slot order, on up to threads threads. */
std::vector<uint8_t> MRZTrainDatabase(const std::string& fontPath, int threads, const MRZTrainOptions& options);

/* Byte range of record slot inside a file's bytes; false when the file does
 * not hold fifteen records of this architecture. */
bool MRZRecordRange(const std::vector<uint8_t>& file, int slot, size_t* offset, size_t* size);

struct MRZCheckResult {
  int group = 0;
  int glyphs = 0, fragments = 0, degraded = 0;
  double degradedRight = 0;      /* share of degraded glyph boxes the vote reads right */
  double voteRight = 0;          /* share of glyph boxes the vote reads right */
  double singleRight[5] = {0};   /* each network alone */
  double fragmentsZero = 0;      /* share of fragment boxes the vote answers 0 */
};

/* Held-out boxes (seeds never used in training) through the networks the
 * library has loaded (MRDNetworkSlots). */
MRZCheckResult MRZCheck(const MRZFont& font, int group, int glyphCount, int fragmentCount,
                        int degradedCount = -1 /* -1: half the glyph count */);

#endif
