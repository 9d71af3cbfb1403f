/*
 * mrdnetwork.h - the machine-readable-zone reader's character networks
 *
 *   Records          MRDNetwork, MRDLayer and the three kinds' parameters
 *   Life cycle       MRTDReaderInitialize, MRTDReaderTerminal, MRDInitialize,
 *                    MRDTerminal, MRDDatabasePath
 *   Network file     MRDLoadDatabase, MRDLoadNetworks, MRDReadBlock
 *   Construction     MRDAddConvolutionLayer, MRDAddPoolingLayer, MRDAddFullLayer,
 *                    MRDFreeNetwork, MRDReleaseNetwork
 *   Forward pass     MRDForward, MRDActivate, MRDArgMax, MRDEvaluateNetwork,
 *                    MRDFullyConnect, MRDEvaluateNetworkAlias, MRDReturnZero
 *   Resampling       MRDResample16, MRDResample16Aspect, MRDResample32
 *   Classifier       MRDClassifyCharacter, MRDClassify32, MRDRankClasses
 *   State            MRDNetworkSlots, MRDSingleNetworks, MRDDatabaseLoaded
 *
 * Fifteen networks in three groups of five (slots 0-4: digits and letters,
 * 5-9: digits, 10-14: letters); the fourth of each group also serves alone.
 * The networks are process-wide, loaded once and then only read by the
 * classifiers, whose forward passes write a work area of their own (the
 * layers' own output buffers are written only by MRDForward and
 * MRDEvaluateNetwork, which nothing in a detection calls). Loading and
 * releasing must not overlap a detection.
 */
#ifndef OV_RECOGNITION_MRDNETWORK_H
#define OV_RECOGNITION_MRDNETWORK_H

#include <cstdint>
#include <cstddef>
#include <cstdio>

#define MRD_LAYER_CONV 0x1000
#define MRD_LAYER_POOL 0x2000
#define MRD_LAYER_FULL 0x4000

#define MRD_ACT_SIGMOID 1
#define MRD_ACT_RELU    2
#define MRD_ACT_SOFTMAX 4

#define MRD_NETWORK_COUNT 15
#define MRD_GROUP_SIZE 5

/* The database file's name beside the library, and the settings key that may
 * name another (absolute) path. */
#define MRD_DATABASE_NAME "MRDAllDatabase"
#define MRD_DATABASE_KEY "MRDDatabase"

/* The alphabets of the three groups; class number = index, 0 no character. */
extern const char kMRDAlphabet0[]; /* "?0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<" */
extern const char kMRDAlphabet1[]; /* "?0123456789<" */
extern const char kMRDAlphabet2[]; /* "?ABCDEFGHIJKLMNOPQRSTUVWXYZ<" */
extern const int kMRDGroupClasses[3]; /* 38, 12, 28 */

struct MRDConvParams {
  double* pWeights; /* map, kernel first offset, second offset, depth */
  double* pBiases;
  int32_t maps, kernelA, kernelB, activation;
};
struct MRDPoolParams {
  int32_t kind; /* 1 maximum, 2 mean */
  int32_t stepA, stepB;
};
struct MRDFullParams {
  double* pWeights; /* output by output, input-size weights each */
  double* pBiases;
  int32_t activation;
};

/* Values are stored depth fastest, then second extent, then first. */
struct MRDLayer {
  int32_t kind;
  void* pParams;
  const double* pInput;
  int32_t inA, inB, inDepth, inSize;
  double* pOutput;
  int32_t outA, outB, outDepth, outSize;
  MRDLayer* pPrev;
  MRDLayer* pNext;
};

struct MRDNetwork {
  MRDLayer* pFirst;
  MRDLayer* pLast;
  int32_t layerCount;
  int32_t* pClassTable;
};

/* Process-wide state. */
extern MRDNetwork* MRDNetworkSlots[MRD_NETWORK_COUNT];
extern MRDNetwork MRDSingleNetworks[3];
extern int32_t MRDDatabaseLoaded;

/* Life cycle. */
int MRTDReaderInitialize();
int MRTDReaderTerminal();
int MRDInitialize(const char* path);
void MRDTerminal();
/* The file MRTDReaderInitialize loads: the "MRDDatabase" key of "Orvane" when
 * it holds an absolute path, else "MRDAllDatabase" in the library's folder.
 * false when neither can be named. */
bool MRDDatabasePath(char* out, size_t size);

/* Network file. */
int MRDLoadDatabase(const char* path);
int MRDLoadNetworks(const char* path);
size_t MRDReadBlock(void* buffer, size_t itemSize, size_t itemCount, FILE* file);

/* Construction; each returns 0 or -4001 after freeing the whole network. */
int MRDAddConvolutionLayer(MRDNetwork* net, int inA, int inB, int inDepth, int maps, int kernelA, int kernelB,
                           int activation);
int MRDAddPoolingLayer(MRDNetwork* net, int kind, int stepA, int stepB);
int MRDAddFullLayer(MRDNetwork* net, int inSize, int outSize, int activation);
void MRDFreeNetwork(MRDNetwork* net);
void MRDReleaseNetwork(MRDNetwork* net);

/* Forward pass; the input holds the first layer's input size. MRDForward
 * writes the layers' own output buffers; MRDForwardInto writes a work area
 * of MRDForwardWorkSize values instead (the layers' outputs one after
 * another) and returns the last layer's outputs in it, leaving the network
 * untouched: the classifiers use it, so that detections on two threads
 * only read the networks. */
int MRDForward(MRDNetwork* net, const double* input);
size_t MRDForwardWorkSize(const MRDNetwork* net);
const double* MRDForwardInto(const MRDNetwork* net, const double* input, double* work);
void MRDActivate(double* values, int count, int activation);
int MRDArgMax(const MRDNetwork* net);
int MRDEvaluateNetwork(const double* input, MRDNetwork* net, int32_t* outClass, double* outScore);
int MRDEvaluateNetworkAlias(const double* input, MRDNetwork* net, int32_t* outClass, double* outScore);
void MRDFullyConnect(const double* input, int inSize, const double* weights, const double* biases, double* outputs,
                     int outCount);
int MRDReturnZero();

/* Character box (inclusive) of an 8-bit gray image with rows of width bytes
 * to 16 x 16 (or 32 x 32) samples. */
void MRDResample16(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                   uint8_t cells[256]);
void MRDResample16Aspect(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                         uint8_t cells[256]);
void MRDResample32(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                   uint8_t cells[1024]);

/* Mode 0/1: the single network, stretched or aspect kept; 2: slots 0, 1, 2;
 * 3, 4, 5: the vote of group 0, 1, 2. Candidate arrays hold five entries.
 * 0, or -4003 when the image, box or networks are unusable (answer 0, 0.0). */
int MRDClassifyCharacter(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                         int32_t* outClass, double* outScore, int32_t* candClasses, double* candScores,
                         int32_t* candVotes, int32_t* candCount, MRDNetwork* single, MRDNetwork* const* table,
                         uint8_t mode);
/* The 32 x 32 stretch through one network of 1024 inputs; nothing calls it.
 * It takes the image height as well, so the box is checked whole. */
int MRDClassify32(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                  int32_t* outClass, double* outScore, MRDNetwork* net);
/* The classes of group 0, 1 or 2 (table slots 5 x group on) on one box,
 * aspect kept, by the mean of the five networks' outputs, highest first:
 * at most max of them (class 0 left out) into classes and shares, their
 * number into *count. 0, or -4003 when the image, box or networks are
 * unusable (count 0). */
int MRDRankClasses(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                   MRDNetwork* const* table, int group, int32_t* classes, double* shares, int max, int32_t* count);

#endif
