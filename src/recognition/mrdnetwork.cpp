/*
 * mrdnetwork.cpp - the machine-readable-zone reader's character networks
 *
 *   Life cycle       MRTDReaderInitialize, MRTDReaderTerminal, MRDInitialize,
 *                    MRDTerminal, MRDDatabasePath
 *   Network file     MRDLoadDatabase, MRDLoadNetworks, MRDReadBlock
 *   Construction     MRDAddConvolutionLayer, MRDAddPoolingLayer, MRDAddFullLayer,
 *                    MRDFreeNetwork, MRDReleaseNetwork
 *   Forward pass     MRDForward, MRDForwardInto, MRDForwardWorkSize, MRDActivate,
 *                    MRDArgMax, MRDEvaluateNetwork,
 *                    MRDFullyConnect, MRDEvaluateNetworkAlias, MRDReturnZero
 *   Resampling       MRDResample16, MRDResample16Aspect, MRDResample32
 *   Classifier       MRDClassifyCharacter, MRDClassify32, MRDRankClasses
 *
 * The network file is fifteen records "cnn", an unused int32, a layer count,
 * the layers (nine int32 of header, then the kind's fields and doubles) and a
 * class table. The file is outside data: every read must be complete, every
 * layer header must describe the layer it builds (a 16 x 16 x 1 input,
 * depths that chain, kernels inside their input, a fully connected layer fed
 * exactly its input size, the group's class count at the end), and no block
 * is allocated larger than what is left of the file to fill it. A refused
 * file leaves every network empty.
 *
 * The classifier samples the box onto 16 x 16 cells (stretched, or keeping
 * the box's aspect), feeds cell / 255 to one network or to a group of five,
 * and turns a group's answers into a vote. The softmax subtracts no maximum:
 * networks are trained to keep their logits moderate. The ranking gives a
 * second look at a box whose field failed its check: every class with the
 * mean of the group's five outputs, so that a character all five networks
 * misread still shows the class they held next.
 */
#include "recognition/mrdnetwork.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "orvane.h"
#include "recognition/mrdresult.h"

// Loads character networks from a file and reads a boxed character by sampling it onto square
// cells and running networks over them. Loading builds a network as a linked chain of layers,
// where a layer reads the output block of the one before it. MRDInitialize has to succeed before a
// loaded network can be used, and MRDTerminal frees the layers, which MRDSingleNetworks points to
// without owning. MRDForward writes into the layers' own blocks, while MRDForwardInto writes a
// work area the caller passes; MRDClassifyCharacter and MRDRankClasses use the second so that
// threads can share networks.
const char kMRDAlphabet0[] = "?0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
const char kMRDAlphabet1[] = "?0123456789<";
const char kMRDAlphabet2[] = "?ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
// The counts equal the lengths of the three alphabets, the '?' at position 0 included: 1 + 10 + 26
// + 1 = 38, 1 + 10 + 1 = 12 and 1 + 26 + 1 = 28. LoadRecord refuses a network whose last layer has
// another size, so an alphabet and its count must change together.
const int kMRDGroupClasses[3] = {38, 12, 28};

// Null until the first MRDInitialize points the entries at g_networks. After MRDTerminal they
// still point there, at networks without layers, which NetworkTakes turns down.
MRDNetwork* MRDNetworkSlots[MRD_NETWORK_COUNT];
// Plain struct copies that share their layers with g_networks. Freeing one through MRDFreeNetwork
// would free the same layers twice.
MRDNetwork MRDSingleNetworks[3];
int32_t MRDDatabaseLoaded = 0;

namespace {

const char kMain[] = "MRDMain";
const char kRecognition[] = "MRDRecognition";

// Owner of the loaded layers and class tables; MRDTerminal and a failed load release them here.
MRDNetwork g_networks[MRD_NETWORK_COUNT];

/* Bounds of what a record may describe; the trained networks stay far below. */
constexpr int32_t kMaxLayers = 32;
constexpr int32_t kMaxMaps = 512;
constexpr int32_t kMaxFullOutputs = 4096;
// Counted in doubles, for a layer's input as well as its output: 2^20 values are 8 MB.
constexpr int64_t kMaxLayerValues = INT64_C(1) << 20;
constexpr int kInputSide = 16;

template <class T>
T* AllocZero(size_t count) {
  // Dividing instead of multiplying keeps the size check itself from wrapping around. A count of 0
  // gives null, which callers treat as a failed allocation.
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(AllocateMemory(nullptr, static_cast<uint64_t>(count) * sizeof(T), OV_ALLOC_ZEROFILL));
}

// Frees a layer from the inside out: the blocks that the parameters point to have to go before the
// parameters. The neighbours' links are left as they are, so it suits a layer not yet linked, or a
// walk over the whole chain as in MRDFreeNetwork.
void FreeLayer(MRDLayer* layer) {
  if (layer->pParams != nullptr) {
    if (layer->kind == MRD_LAYER_CONV) {
      MRDConvParams* p = static_cast<MRDConvParams*>(layer->pParams);
      FreeMemoryInternal(p->pWeights);
      FreeMemoryInternal(p->pBiases);
    } else if (layer->kind == MRD_LAYER_FULL) {
      MRDFullParams* p = static_cast<MRDFullParams*>(layer->pParams);
      FreeMemoryInternal(p->pWeights);
      FreeMemoryInternal(p->pBiases);
    }
    FreeMemoryInternal(layer->pParams);
  }
  FreeMemoryInternal(layer->pOutput);
  FreeMemoryInternal(layer);
}

/* A new layer with its output block, linked after the last one. */
MRDLayer* NewLayer(MRDNetwork* net, int32_t kind, size_t paramSize, int32_t inA, int32_t inB, int32_t inDepth,
                   int32_t outA, int32_t outB, int32_t outDepth) {
  // The products are formed in 64 bits so that an oversized shape is seen as too large and not
  // wrapped into a small positive number.
  const int64_t outSize = static_cast<int64_t>(outA) * outB * outDepth;
  const int64_t inSize = static_cast<int64_t>(inA) * inB * inDepth;
  if (outSize < 1 || outSize > kMaxLayerValues || inSize < 1 || inSize > kMaxLayerValues) return nullptr;
  MRDLayer* layer = AllocZero<MRDLayer>(1);
  if (layer == nullptr) return nullptr;
  layer->kind = kind;
  layer->pParams = AllocateMemory(nullptr, paramSize, OV_ALLOC_ZEROFILL);
  layer->pOutput = AllocZero<double>(static_cast<size_t>(outSize));
  // The layer is not linked yet, so a failure here leaves the network as it was and only this
  // layer has to be released.
  if (layer->pParams == nullptr || layer->pOutput == nullptr) {
    FreeLayer(layer);
    return nullptr;
  }
  layer->inA = inA;
  layer->inB = inB;
  layer->inDepth = inDepth;
  layer->inSize = static_cast<int32_t>(inSize);
  layer->outA = outA;
  layer->outB = outB;
  layer->outDepth = outDepth;
  layer->outSize = static_cast<int32_t>(outSize);
  if (net->pLast != nullptr) {
    // The input is the previous layer's own output block, so that block must keep its address as
    // long as the chain exists. The first layer has no input until MRDForward sets one.
    layer->pInput = net->pLast->pOutput;
    layer->pPrev = net->pLast;
    net->pLast->pNext = layer;
  } else {
    net->pFirst = layer;
  }
  net->pLast = layer;
  net->layerCount += 1;
  return layer;
}

/* Reads of the network file, each complete or refused. */
struct FileReader {
  FILE* file;
  // Starts as the file's size and shrinks with each complete read, which is what lets Fits judge a
  // claimed block before memory is taken for it.
  uint64_t left; /* bytes not yet read */
  bool Read(void* out, size_t itemSize, size_t count) {
    if (count == 0) return true;
    // Comparing with the quotient avoids a product of two sizes that could overflow. With 20 bytes
    // left, two doubles pass (20 / 8 = 2) and three are refused.
    if (count > left / itemSize) return false;
    if (MRDReadBlock(out, itemSize, count, file) != count) return false;
    left -= static_cast<uint64_t>(itemSize) * count;
    return true;
  }
  bool Fits(uint64_t count, size_t itemSize) const { return count <= left / itemSize; }
};

/* One record into net; 0, -4005 (refused) or -4001. */
int LoadRecord(FileReader* in, MRDNetwork* net, int slot) {
  // Clears the network without freeing anything, so it must hold no layers on entry. Most refusals
  // below return with the layers built so far still attached, and MRDLoadNetworks frees them.
  memset(net, 0, sizeof *net);
  char tag[3];
  for (int i = 0; i < 3; ++i) {
    if (!in->Read(&tag[i], 1, 1)) return ERR_NODATA;
    if (tag[i] != "cnn"[i]) return ERR_NODATA;
  }
  int32_t skipped = 0, layers = 0;
  if (!in->Read(&skipped, 4, 1) || !in->Read(&layers, 4, 1)) return ERR_NODATA;
  if (layers < 1 || layers > kMaxLayers) return ERR_NODATA;
  for (int32_t l = 0; l < layers; ++l) {
    // Of the nine values the code uses h[0] as the kind's bits, h[1] to h[3] as a convolution's
    // input shape, and h[4] and h[8] as a full layer's input and output sizes. The others are read
    // only to keep the position in the file.
    int32_t h[9];
    if (!in->Read(h, 4, 9)) return ERR_NODATA;
    // Null for the first layer, whose input must then be the 16 x 16 x 1 cells; a later layer
    // takes its shape from this one.
    const MRDLayer* prev = net->pLast;
    if (h[0] & MRD_LAYER_CONV) {
      int32_t f[4];
      if (!in->Read(f, 4, 4)) return ERR_NODATA;
      const int32_t maps = f[0], ka = f[1], kb = f[2];
      int32_t inA = kInputSide, inB = kInputSide, depth = 1;
      if (prev != nullptr) {
        inA = prev->outA;
        inB = prev->outB;
        depth = prev->outDepth;
      } else if (h[1] != kInputSide || h[2] != kInputSide || h[3] != 1) {
        return ERR_NODATA;
      }
      // MRDAddConvolutionLayer would quietly replace a kernel that does not fit by the whole
      // input. Here it is refused, because the weights in the file were counted with the kernel as
      // written and the next record would be read from the wrong place.
      if (h[3] != depth || maps < 1 || maps > kMaxMaps || ka < 1 || ka > inA || kb < 1 || kb > inB)
        return ERR_NODATA;
      const uint64_t weights = static_cast<uint64_t>(maps) * ka * kb * depth;
      // Tested before the layer is built, so a small file that claims a huge kernel costs no
      // allocation. Weights and biases are doubles of 8 bytes.
      if (!in->Fits(weights + maps, 8)) return ERR_NODATA;
      const int rc = MRDAddConvolutionLayer(net, h[1], h[2], h[3], maps, ka, kb, f[3]);
      // Lack of memory keeps its own code; another failure means that the record described
      // something unusable.
      if (rc != 0) return rc == ERR_LOWMEMORY ? rc : ERR_NODATA;
      MRDConvParams* p = static_cast<MRDConvParams*>(net->pLast->pParams);
      // The new layer is the chain's last one, and its blocks were sized from the same maps,
      // kernel and depth as the counts read here.
      if (!in->Read(p->pWeights, 8, weights) || !in->Read(p->pBiases, 8, maps)) return ERR_NODATA;
    } else if (h[0] & MRD_LAYER_POOL) {
      int32_t f[3];
      if (!in->Read(f, 4, 3)) return ERR_NODATA;
      // Pooling cannot come first, since it needs a previous layer's shape. A step larger than
      // that layer's side would leave no complete window.
      if (prev == nullptr || f[1] < 1 || f[2] < 1 || f[1] > prev->outA || f[2] > prev->outB) return ERR_NODATA;
      const int rc = MRDAddPoolingLayer(net, f[0], f[1], f[2]);
      if (rc != 0) return rc == ERR_LOWMEMORY ? rc : ERR_NODATA;
    } else if (h[0] & MRD_LAYER_FULL) {
      int32_t act = 0;
      if (!in->Read(&act, 4, 1)) return ERR_NODATA;
      const int32_t inSize = prev != nullptr ? prev->outSize : kInputSide * kInputSide;
      const int32_t outSize = h[8];
      // The size in the header has to equal what the previous layer delivers. MRDAddFullLayer
      // ignores its size argument once a layer exists, so a mismatch would not be noticed there.
      if (h[4] != inSize || outSize < 1 || outSize > kMaxFullOutputs) return ERR_NODATA;
      // Both factors are widened first: 4096 outputs over 2^20 inputs make 2^32 weights, which no
      // longer fits 32 bits.
      const uint64_t weights = static_cast<uint64_t>(outSize) * static_cast<uint64_t>(inSize);
      if (!in->Fits(weights + outSize, 8)) return ERR_NODATA;
      const int rc = MRDAddFullLayer(net, h[4], outSize, act);
      if (rc != 0) return rc == ERR_LOWMEMORY ? rc : ERR_NODATA;
      MRDFullParams* p = static_cast<MRDFullParams*>(net->pLast->pParams);
      if (!in->Read(p->pWeights, 8, weights) || !in->Read(p->pBiases, 8, outSize)) return ERR_NODATA;
    }
    /* A header of no known kind adds no layer and carries nothing more. */
  }
  // The slot decides the group: slots 0 to 4 need 38 outputs, 5 to 9 need 12 and 10 to 14 need 28.
  // Slot 7, for example, gives 7 / 5 = 1 and so 12. The null test catches a record whose headers
  // were all of unknown kind.
  if (net->pLast == nullptr || net->pLast->outSize != kMRDGroupClasses[slot / MRD_GROUP_SIZE]) return ERR_NODATA;
  const int32_t classes = net->pLast->outSize;
  net->pClassTable = AllocZero<int32_t>(static_cast<size_t>(classes));
  if (net->pClassTable == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  // One class number per output. The values are not checked here; MRDRankClasses tests them before
  // using them as an index.
  if (!in->Read(net->pClassTable, 4, classes)) return ERR_NODATA;
  return 0;
}

/* Cell value of a sample position, or white outside the usable image. */
inline uint8_t SampleAt(const uint8_t* image, int width, int height, int64_t row, int64_t col) {
  if (row < 0 || row >= height - 1 || col < 0 || col >= width - 1) return 255;
  return image[row * width + col];
}

// An arithmetic shift rounds towards minus infinity, where a division would round towards zero:
// -15 >> 4 is -1, but -15 / 16 is 0. This keeps the samples evenly spaced on both sides of the
// box's centre.
inline int64_t FloorShift(int64_t v, int shift) { return v >> shift; }

/* Stretch of an inclusive box onto n x n cells (n = 16 or 32). */
void ResampleStretch(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                     uint8_t* cells, int n, int shift) {
  // The box includes its right and bottom edges, hence the + 1. The 64-bit type leaves room for
  // the products with the cell offsets.
  const int64_t w = static_cast<int64_t>(right) - left + 1, h = static_cast<int64_t>(bottom) - top + 1;
  for (int r = 0; r < n; ++r) {
    // Works in doubled coordinates: top + bottom is twice the centre, the shifted term is twice
    // the cell's distance from it, and + 1 before the halving rounds. For rows 10 to 41 (h = 32, n
    // = 16), cell 0 gives (51 - 30 + 1) >> 1 = 11 and cell 15 gives (51 + 30 + 1) >> 1 = 41. The
    // shift must be the logarithm of n to base 2.
    const int64_t row = (static_cast<int64_t>(top) + bottom + FloorShift((2 * r - (n - 1)) * h, shift) + 1) >> 1;
    for (int c = 0; c < n; ++c) {
      const int64_t col =
          (static_cast<int64_t>(left) + right + FloorShift((2 * c - (n - 1)) * w, shift) + 1) >> 1;
      /* Inside the image the text's own rule applies; the guard only keeps a
       * box that leaves the image from reading outside it. */
      cells[r * n + c] =
          (row >= 0 && row < height && col >= 0 && col < width) ? image[row * width + col] : 255;
    }
  }
}

// Rejects inverted boxes but accepts those that reach outside the image, since the samplers
// replace the missing pixels with white.
bool BoxUsable(const uint8_t* image, int width, int height, int left, int top, int right, int bottom) {
  return image != nullptr && width > 0 && height > 0 && left <= right && top <= bottom;
}

// The gate in front of a forward pass: a network that is empty or expects another number of inputs
// would otherwise be dereferenced at null or read past the input array.
bool NetworkTakes(const MRDNetwork* net, int32_t inputs) {
  return net != nullptr && net->pFirst != nullptr && net->pLast != nullptr && net->pFirst->inSize == inputs;
}

// Maps black to 0.0 and white to 1.0, so the white that stands in for missing pixels enters the
// network as 1.0.
void ToInput(const uint8_t* cells, int count, double* input) {
  for (int i = 0; i < count; ++i) input[i] = cells[i] / 255.0;
}

}  // namespace

/* ---- Life cycle ---- */

bool MRDDatabasePath(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  // Set first so that the failing returns below leave an empty string, which MRDLoadNetworks takes
  // as no file at all.
  out[0] = 0;
  char key[1024] = "";
  int keySize = sizeof key;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", MRD_DATABASE_KEY, key, &keySize, 's') == 0 && key[0] != 0) {
    // Only an absolute setting is used. A relative one is logged and the search goes on with the
    // module's folder, while an absolute one that does not fit ends in false without that
    // fallback.
    if (key[0] == '/') {
      if (strlen(key) >= size) return false;
      strcpy(out, key);
      return true;
    }
    MRD_LOG(kMain, "MRD database path not absolute, ignored: %s\n", key);
  }
  char folder[512];
  if (GetModuleDirectory(sizeof folder, folder) == 0) return false;
  const int n = snprintf(out, size, "%s%s", folder, MRD_DATABASE_NAME);
  // snprintf returns the length it would have needed, so n >= size means the path was cut short. A
  // cut path could name a different file and is therefore emptied.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

int MRTDReaderInitialize() {
  // Larger than the 1024-byte buffer of the setting, so a path that was read completely there also
  // fits here.
  char path[1100];
  if (!MRDDatabasePath(path, sizeof path)) path[0] = 0;
  const int rc = MRDInitialize(path);
  if (rc != 0) MRD_LOG(kMain, "%s MRD database load in failed, error is %d\n", "MRTDReaderInitialize", rc);
  return rc;
}

int MRTDReaderTerminal() {
  MRDTerminal();
  MRD_LOG(kMain, "%s MRD database free buffer Success\n", "MRTDReaderTerminal");
  return 0;
}

int MRDInitialize(const char* path) {
  // A repeated call succeeds without looking at the path. Another file can be loaded only after
  // MRDTerminal.
  if (MRDDatabaseLoaded) {
    MRD_LOG(kMain, "MRD Initialize Success.\n");
    return 0;
  }
  for (int i = 0; i < MRD_NETWORK_COUNT; ++i) MRDNetworkSlots[i] = &g_networks[i];
  const int rc = MRDLoadDatabase(path);
  if (rc != 0) {
    MRDDatabaseLoaded = 0;
    MRD_LOG(kMain, "MRD Initialize failed.\n");
    return rc;
  }
  MRDDatabaseLoaded = 1;
  // Taken only after the load, because the copies carry the layer pointers. Slots 3, 8 and 13 are
  // the fourth network of each group of five (0 + 3, 5 + 3, 10 + 3).
  MRDSingleNetworks[0] = *MRDNetworkSlots[3];
  MRDSingleNetworks[1] = *MRDNetworkSlots[8];
  MRDSingleNetworks[2] = *MRDNetworkSlots[13];
  MRD_LOG(kMain, "MRD Initialize Success.\n");
  return 0;
}

void MRDTerminal() {
  // Releases through g_networks, the owner, and not through the slots, which are null if
  // MRDInitialize has not run yet. No thread may still be classifying at this point, since its
  // networks would lose their layers.
  for (int i = 0; i < MRD_NETWORK_COUNT; ++i) MRDReleaseNetwork(&g_networks[i]);
  MRDDatabaseLoaded = 0;
  /* The single handles named the freed layers: they are emptied as well. */
  memset(MRDSingleNetworks, 0, sizeof MRDSingleNetworks);
  MRD_LOG(kMain, "MRD Terminal finish.\n");
}

/* ---- Network file ---- */

size_t MRDReadBlock(void* buffer, size_t itemSize, size_t itemCount, FILE* file) {
  // Returns the number of complete items, so a short read shows as a count below itemCount.
  if (buffer == nullptr || file == nullptr || itemSize == 0) return 0;
  return fread(buffer, itemSize, itemCount, file);
}

int MRDLoadDatabase(const char* path) {
  const int rc = MRDLoadNetworks(path);
  if (rc == 0) {
    MRD_LOG(kRecognition, "MRD IAD success.\n");
    return 0;
  }
  MRD_LOG(kRecognition, "MRD IAD fail.\n");
  // MRDLoadNetworks has already emptied the networks when it failed part way. A network without
  // layers gives the loop in MRDFreeNetwork nothing to walk.
  for (int i = 0; i < MRD_NETWORK_COUNT; ++i) MRDFreeNetwork(&g_networks[i]);
  // The same code for a missing file, a refused record and lack of memory; the precise one stays
  // inside MRDLoadNetworks.
  return -8;
}

int MRDLoadNetworks(const char* path) {
  struct stat st;
  FILE* f = (path != nullptr && path[0] != 0) ? OvOpenForRead(path, &st) : nullptr;
  if (f == nullptr) {
    MRD_LOG(kRecognition, "ODR load fail.\n");
    return ERR_NODATA;
  }
  FileReader in{f, static_cast<uint64_t>(st.st_size)};
  int rc = 0;
  // The records carry no slot number: their order in the file alone decides slot and group. The
  // loop stops at the first refusal.
  for (int i = 0; i < MRD_NETWORK_COUNT && rc == 0; ++i) rc = LoadRecord(&in, &g_networks[i], i);
  fclose(f);
  // All or nothing: one bad record also discards the networks that loaded well before it, so no
  // group is left partly filled.
  if (rc != 0)
    for (int i = 0; i < MRD_NETWORK_COUNT; ++i) MRDFreeNetwork(&g_networks[i]);
  return rc;
}

/* ---- Construction ---- */

int MRDAddConvolutionLayer(MRDNetwork* net, int inA, int inB, int inDepth, int maps, int kernelA, int kernelB,
                           int activation) {
  if (net == nullptr) return ERR_BADVALUE;
  // With a layer already in place the shape arguments are ignored in favour of that layer's
  // output, so the chain cannot be built with a gap. They count only for the first layer.
  if (net->pLast != nullptr) {
    inA = net->pLast->outA;
    inB = net->pLast->outB;
    inDepth = net->pLast->outDepth;
  } else {
    inA = inA < 1 ? 1 : inA;
    inB = inB < 1 ? 1 : inB;
    inDepth = inDepth < 1 ? 1 : inDepth;
  }
  // A kernel out of range becomes the full side of the input. LoadRecord has already refused such
  // values, so this concerns networks built by hand.
  if (kernelA < 1 || kernelA > inA) kernelA = inA;
  if (kernelB < 1 || kernelB > inB) kernelB = inB;
  if (maps < 1 || maps > kMaxMaps) {
    MRDFreeNetwork(net);
    return ERR_BADVALUE;
  }
  // The output keeps the input's two sides and only the depth changes to the number of maps; the
  // forward pass skips the taps that fall outside the edges. An input of 16 x 16 x 1 with 8 maps
  // gives 16 x 16 x 8.
  MRDLayer* layer = NewLayer(net, MRD_LAYER_CONV, sizeof(MRDConvParams), inA, inB, inDepth, inA, inB, maps);
  if (layer == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  MRDConvParams* p = static_cast<MRDConvParams*>(layer->pParams);
  p->maps = maps;
  p->kernelA = kernelA;
  p->kernelB = kernelB;
  p->activation = activation;
  p->pWeights = AllocZero<double>(static_cast<size_t>(maps) * inDepth * kernelA * kernelB);
  p->pBiases = AllocZero<double>(static_cast<size_t>(maps));
  // The layer is already linked here, so the whole network is freed and comes back empty. A caller
  // must not go on adding layers as if the earlier ones were still there.
  if (p->pWeights == nullptr || p->pBiases == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  return 0;
}

int MRDAddPoolingLayer(MRDNetwork* net, int kind, int stepA, int stepB) {
  if (net == nullptr) return ERR_BADVALUE;
  if (net->pLast == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  stepA = stepA < 1 ? 1 : stepA;
  stepB = stepB < 1 ? 1 : stepB;
  const MRDLayer* prev = net->pLast;
  // Amounts to the side divided by the step, rounded down, because windows do not overlap. A side
  // of 15 with step 2 gives (15 - 2) / 2 + 1 = 7, and the last row or column is not read.
  const int outA = (prev->outA - stepA) / stepA + 1, outB = (prev->outB - stepB) / stepB + 1;
  if (stepA > prev->outA || stepB > prev->outB) {
    MRDFreeNetwork(net);
    return ERR_BADVALUE;
  }
  MRDLayer* layer =
      NewLayer(net, MRD_LAYER_POOL, sizeof(MRDPoolParams), prev->outA, prev->outB, prev->outDepth, outA, outB,
               prev->outDepth);
  if (layer == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  MRDPoolParams* p = static_cast<MRDPoolParams*>(layer->pParams);
  p->kind = kind;
  p->stepA = stepA;
  p->stepB = stepB;
  return 0;
}

int MRDAddFullLayer(MRDNetwork* net, int inSize, int outSize, int activation) {
  if (net == nullptr) return ERR_BADVALUE;
  int inA = inSize, inB = 1, inDepth = 1;
  if (net->pLast != nullptr) {
    inA = net->pLast->outA;
    inB = net->pLast->outB;
    inDepth = net->pLast->outDepth;
  }
  // Without a previous layer inA is the caller's inSize, so this also refuses an empty input.
  if (inA < 1 || outSize < 1 || outSize > kMaxFullOutputs) {
    MRDFreeNetwork(net);
    return ERR_BADVALUE;
  }
  // The outputs are stored as outSize x 1 x 1, so a following layer sees them through the same
  // three dimensions as a map stack.
  MRDLayer* layer = NewLayer(net, MRD_LAYER_FULL, sizeof(MRDFullParams), inA, inB, inDepth, outSize, 1, 1);
  if (layer == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  MRDFullParams* p = static_cast<MRDFullParams*>(layer->pParams);
  p->activation = activation;
  // Sized from layer->inSize, the product of the three input dimensions, and not from the
  // argument, which may differ when a layer came before. MRDFullyConnect expects one row of that
  // length per output.
  p->pWeights = AllocZero<double>(static_cast<size_t>(outSize) * static_cast<size_t>(layer->inSize));
  p->pBiases = AllocZero<double>(static_cast<size_t>(outSize));
  if (p->pWeights == nullptr || p->pBiases == nullptr) {
    MRDFreeNetwork(net);
    return ERR_LOWMEMORY;
  }
  return 0;
}

// Empties the network but leaves the struct itself usable: pointers and count are reset, so a
// second call finds no layers. Copies of the struct are not updated and have to be cleared by
// their holder, as MRDTerminal does.
void MRDFreeNetwork(MRDNetwork* net) {
  if (net == nullptr) return;
  MRDLayer* layer = net->pFirst;
  while (layer != nullptr) {
    // The link is fetched before the layer that holds it is freed.
    MRDLayer* next = layer->pNext;
    FreeLayer(layer);
    layer = next;
  }
  FreeMemoryInternal(net->pClassTable);
  net->pFirst = nullptr;
  net->pLast = nullptr;
  net->layerCount = 0;
  net->pClassTable = nullptr;
}

void MRDReleaseNetwork(MRDNetwork* net) {
  MRDFreeNetwork(net);
  MRD_LOG(kRecognition, "MRD RD success.\n");
}

/* ---- Forward pass ---- */

namespace {

/* Weights of a kernel that fit this buffer are convolved by
 * ConvolveMapsTogether. */
constexpr size_t kConvTogetherWeights = 2048;

/* A convolution's output cell with all its maps at once: the weights laid
 * out tap by tap, depth, then map, so that the maps' sums run side by side
 * (independent chains the processor overlaps). Each map's sum still starts
 * at its bias and adds the taps inside the input in kernel order, depth
 * fastest: the same sums as one map at a time. false when the kernel's
 * weights or the maps do not fit the buffers (the caller then goes map by
 * map). */
/* Two doubles side by side; each lane is its own sum. */
typedef double MRDPair __attribute__((vector_size(16)));

/* PAIRS > 0: the map count (2 * PAIRS) known here, the sums kept in
 * registers two maps to a register; 0: any count, one map at a time. */
template <int PAIRS>
void ConvolveByTap(const MRDLayer* layer, const MRDConvParams* p, const double* byTap, int maps, const double* in,
                   double* out) {
  const int ka = p->kernelA, kb = p->kernelB, depth = layer->inDepth;
  // The kernel's centre. An odd size is symmetric (5 gives 2 on each side); an even one reaches
  // one further forwards (4 gives 1 before and 2 after).
  const int hA = (ka - 1) / 2, hB = (kb - 1) / 2;
  for (int a = 0; a < layer->outA; ++a) {
    // Limits the taps to those inside the input, instead of testing each one. With 16 rows and a
    // kernel of 5, row 0 uses taps 2 to 4 and row 15 uses taps 0 to 2.
    const int iFrom = std::max(0, hA - a), iTo = std::min(ka, layer->inA + hA - a);
    for (int b = 0; b < layer->outB; ++b) {
      const int jFrom = std::max(0, hB - b), jTo = std::min(kb, layer->inB + hB - b);
      double* o = out + (static_cast<size_t>(a) * layer->outB + b) * maps;
      if constexpr (PAIRS > 0) {
        /* Two neighbouring cells whose kernels lie wholly inside the input
         * along b are summed together (twice the independent sums). */
        if (b + 1 < layer->outB && jFrom == 0 && jTo == kb && layer->inB + hB - (b + 1) >= kb) {
          // With 16 columns and a kernel of 5 the pairs are (2,3), (4,5) and so on to (12,13).
          // Columns 0, 1, 14 and 15 have taps outside the input and go through the single-cell
          // code below.
          MRDPair first[PAIRS], second[PAIRS];
          // Copies 2 * PAIRS doubles, so the template argument must match the map count exactly; a
          // larger one would read past the biases. memcpy is used because the source need not have
          // the alignment of a pair.
          memcpy(first, p->pBiases, sizeof first);
          memcpy(second, p->pBiases, sizeof second);
          for (int i = iFrom; i < iTo; ++i)
            for (int j = 0; j < kb; ++j) {
              const double* x = in + (static_cast<size_t>(a - hA + i) * layer->inB + (b - hB + j)) * depth;
              const double* wk = byTap + (static_cast<size_t>(i) * kb + j) * depth * maps;
              for (int c = 0; c < depth; ++c) {
                // The same tap of the right-hand cell lies one column further on, which is depth
                // values away. Both cells can therefore share the weights loaded for the tap.
                const MRDPair x0 = {x[c], x[c]}, x1 = {x[depth + c], x[depth + c]};
                MRDPair w[PAIRS];
                memcpy(w, wk + static_cast<size_t>(c) * maps, sizeof w);
                for (int k = 0; k < PAIRS; ++k) {
                  first[k] += x0 * w[k];
                  second[k] += x1 * w[k];
                }
              }
            }
          memcpy(o, first, sizeof first);
          memcpy(o + maps, second, sizeof second);
          // Steps over the second cell, which has just been written; the loop's own increment then
          // moves to the next pair.
          ++b;
          continue;
        }
        MRDPair sums[PAIRS];
        memcpy(sums, p->pBiases, sizeof sums);
        for (int i = iFrom; i < iTo; ++i)
          for (int j = jFrom; j < jTo; ++j) {
            const double* x = in + (static_cast<size_t>(a - hA + i) * layer->inB + (b - hB + j)) * depth;
            const double* wk = byTap + (static_cast<size_t>(i) * kb + j) * depth * maps;
            for (int c = 0; c < depth; ++c) {
              const MRDPair xc = {x[c], x[c]};
              MRDPair w[PAIRS];
              memcpy(w, wk + static_cast<size_t>(c) * maps, sizeof w);
              for (int k = 0; k < PAIRS; ++k) sums[k] += xc * w[k];
            }
          }
        memcpy(o, sums, sizeof sums);
      } else {
        // Sized for the largest permitted map count, which ConvolveMapsTogether checks before it
        // calls this.
        double sums[kMaxMaps];
        for (int m = 0; m < maps; ++m) sums[m] = p->pBiases[m];
        for (int i = iFrom; i < iTo; ++i)
          for (int j = jFrom; j < jTo; ++j) {
            const double* x = in + (static_cast<size_t>(a - hA + i) * layer->inB + (b - hB + j)) * depth;
            const double* wk = byTap + (static_cast<size_t>(i) * kb + j) * depth * maps;
            for (int c = 0; c < depth; ++c) {
              const double xc = x[c];
              const double* wc = wk + static_cast<size_t>(c) * maps;
              for (int m = 0; m < maps; ++m) sums[m] += xc * wc[m];
            }
          }
        memcpy(o, sums, sizeof(double) * maps);
      }
    }
  }
}

bool ConvolveMapsTogether(const MRDLayer* layer, const MRDConvParams* p, const double* in, double* out) {
  const int ka = p->kernelA, kb = p->kernelB, depth = layer->inDepth, maps = p->maps;
  const size_t perMap = static_cast<size_t>(ka) * kb * depth;
  // Bounds the 16 KB buffer on the stack. Sixteen maps of 3 x 3 x 8 need 1152 weights and fit,
  // while sixteen of 5 x 5 x 8 need 3200 and take the slower way in ForwardLayer.
  if (maps > kMaxMaps || perMap * static_cast<size_t>(maps) > kConvTogetherWeights) return false;
  double byTap[kConvTogetherWeights];
  // Turns the stored order, map by map, into tap by tap. With 8 maps, the weight of tap 3 in map 2
  // moves from 2 * perMap + 3 to 3 * 8 + 2 = 26, next to the same tap of the other maps.
  for (int m = 0; m < maps; ++m)
    for (size_t t = 0; t < perMap; ++t) byTap[t * maps + m] = p->pWeights[m * perMap + t];
  if (maps == 8)
    ConvolveByTap<4>(layer, p, byTap, maps, in, out);
  else if (maps == 16)
    ConvolveByTap<8>(layer, p, byTap, maps, in, out);
  else
    ConvolveByTap<0>(layer, p, byTap, maps, in, out);
  return true;
}

}  // namespace

void MRDActivate(double* values, int count, int activation) {
  if (values == nullptr || count < 1) return;
  // The bits are tested in this order, so with several set the first match wins. With none of them
  // set the values stay as the layer computed them.
  if (activation & MRD_ACT_SIGMOID) {
    for (int i = 0; i < count; ++i) values[i] = 1.0 / (1.0 + exp(-values[i]));
  } else if (activation & MRD_ACT_RELU) {
    for (int i = 0; i < count; ++i) values[i] = values[i] > 0 ? values[i] : 0.0;
  } else if (activation & MRD_ACT_SOFTMAX) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
      values[i] = exp(values[i]);
      sum += values[i];
    }
    // The sum is 0 when every exponential underflows. The outputs then become 0 instead of the
    // result of 0 / 0, and ArgMaxOf picks class 0.
    if (sum > 0) {
      for (int i = 0; i < count; ++i) values[i] /= sum;
    } else {
      for (int i = 0; i < count; ++i) values[i] = 0.0;
    }
  }
}

void MRDFullyConnect(const double* input, int inSize, const double* weights, const double* biases, double* outputs,
                     int outCount) {
  if (input == nullptr || weights == nullptr || biases == nullptr || outputs == nullptr) return;
  /* Eight, then four outputs at a time: independent sums over the same
   * inputs, each in input order as below. */
  int o = 0;
  // The group sizes split as follows: 38 outputs are four blocks of 8, one of 4 and two single
  // ones; 12 are 8 + 4; 28 are three blocks of 8 and one of 4.
  for (; o + 8 <= outCount; o += 8) {
    const double* w0 = weights + static_cast<size_t>(o) * inSize;
    double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < inSize; ++j) {
      const double x = input[j];
      for (int q = 0; q < 8; ++q) s[q] += x * w0[static_cast<size_t>(q) * inSize + j];
    }
    // The bias is added after the sum, unlike in the convolutions, which start from it. The three
    // loops keep the same order, since floating-point results depend on it and an output should
    // not change with the block it falls into.
    for (int q = 0; q < 8; ++q) outputs[o + q] = biases[o + q] + s[q];
  }
  for (; o + 4 <= outCount; o += 4) {
    const double* w0 = weights + static_cast<size_t>(o) * inSize;
    const double* w1 = w0 + inSize;
    const double* w2 = w1 + inSize;
    const double* w3 = w2 + inSize;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int j = 0; j < inSize; ++j) {
      const double x = input[j];
      s0 += x * w0[j];
      s1 += x * w1[j];
      s2 += x * w2[j];
      s3 += x * w3[j];
    }
    outputs[o] = biases[o] + s0;
    outputs[o + 1] = biases[o + 1] + s1;
    outputs[o + 2] = biases[o + 2] + s2;
    outputs[o + 3] = biases[o + 3] + s3;
  }
  for (; o < outCount; ++o) {
    const double* w = weights + static_cast<size_t>(o) * inSize;
    double sum = 0;
    for (int j = 0; j < inSize; ++j) sum += input[j] * w[j];
    outputs[o] = biases[o] + sum;
  }
}

namespace {

/* One layer of the forward pass, from in to out; false for a pooling layer
 * of no known kind, which writes nothing. */
bool ForwardLayer(const MRDLayer* layer, const double* in, double* out) {
  if (layer->kind == MRD_LAYER_CONV) {
    const MRDConvParams* p = static_cast<const MRDConvParams*>(layer->pParams);
    const int ka = p->kernelA, kb = p->kernelB, depth = layer->inDepth, maps = p->maps;
    const int hA = (ka - 1) / 2, hB = (kb - 1) / 2;
    if (ConvolveMapsTogether(layer, p, in, out)) {
      MRDActivate(out, layer->outSize, p->activation);
      return true;
    }
    for (int a = 0; a < layer->outA; ++a)
      for (int b = 0; b < layer->outB; ++b)
        for (int m = 0; m < maps; ++m) {
          double sum = p->pBiases[m];
          // A map's weights lie together, ordered by first kernel side, second side and depth;
          // ConvolveMapsTogether relies on the same layout.
          const double* w = p->pWeights + static_cast<size_t>(m) * ka * kb * depth;
          for (int i = 0; i < ka; ++i) {
            const int ia = a - hA + i;
            for (int j = 0; j < kb; ++j) {
              const int ib = b - hB + j;
              // Skipping a tap has the effect of a zero outside the input, even though white paper
              // is 1.0 inside it.
              if (ia < 0 || ia >= layer->inA || ib < 0 || ib >= layer->inB) continue;
              const double* x = in + (static_cast<size_t>(ia) * layer->inB + ib) * depth;
              const double* wk = w + (static_cast<size_t>(i) * kb + j) * depth;
              for (int c = 0; c < depth; ++c) sum += x[c] * wk[c];
            }
          }
          out[(static_cast<size_t>(a) * layer->outB + b) * maps + m] = sum;
        }
    MRDActivate(out, layer->outSize, p->activation);
  } else if (layer->kind == MRD_LAYER_POOL) {
    const MRDPoolParams* p = static_cast<const MRDPoolParams*>(layer->pParams);
    if (p->kind != 1 && p->kind != 2) return false;
    const int depth = layer->inDepth;
    for (int a = 0; a < layer->outA; ++a)
      for (int b = 0; b < layer->outB; ++b)
        for (int c = 0; c < depth; ++c) {
          // Starting from the lowest double lets a window of negative values return its true
          // maximum, which a start at 0 would hide.
          double acc = p->kind == 1 ? -DBL_MAX : 0.0;
          for (int x = 0; x < p->stepA; ++x)
            for (int y = 0; y < p->stepB; ++y) {
              const double v =
                  in[(static_cast<size_t>(a * p->stepA + x) * layer->inB + (b * p->stepB + y)) * depth + c];
              if (p->kind == 1) {
                if (v > acc) acc = v;
              } else {
                acc += v;
              }
            }
          if (p->kind == 2) acc /= static_cast<double>(p->stepA * p->stepB);
          out[(static_cast<size_t>(a) * layer->outB + b) * depth + c] = acc;
        }
  } else if (layer->kind == MRD_LAYER_FULL) {
    const MRDFullParams* p = static_cast<const MRDFullParams*>(layer->pParams);
    MRDFullyConnect(in, layer->inSize, p->pWeights, p->pBiases, out, layer->outSize);
    MRDActivate(out, layer->outSize, p->activation);
  }
  return true;
}

/* Position of the largest of n values; a later one wins only when strictly
 * larger. */
int ArgMaxOf(const double* out, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (out[i] > out[best]) best = i;
  return best;
}

}  // namespace

int MRDForward(MRDNetwork* net, const double* input) {
  if (net == nullptr || net->pFirst == nullptr || input == nullptr) return ERR_BADVALUE;
  // Stores the caller's pointer and fills the layers' output blocks, so two threads must not run
  // this on one network. The copies in MRDSingleNetworks share those blocks with the originals.
  net->pFirst->pInput = input;
  for (MRDLayer* layer = net->pFirst; layer != nullptr; layer = layer->pNext)
    ForwardLayer(layer, layer->pInput, layer->pOutput);
  return 0;
}

// Sums the outputs of all layers, not just the largest, because MRDForwardInto lays them end to
// end.
size_t MRDForwardWorkSize(const MRDNetwork* net) {
  size_t n = 0;
  if (net == nullptr) return 0;
  for (const MRDLayer* layer = net->pFirst; layer != nullptr; layer = layer->pNext)
    n += static_cast<size_t>(layer->outSize > 0 ? layer->outSize : 0);
  return n;
}

// Returns a pointer to the last layer's outputs inside work, so the result lasts only until the
// area is used again. The area must hold MRDForwardWorkSize(net) doubles; the network itself is
// only read.
const double* MRDForwardInto(const MRDNetwork* net, const double* input, double* work) {
  if (net == nullptr || net->pFirst == nullptr || input == nullptr || work == nullptr) return nullptr;
  const double* in = input;
  double* out = work;
  for (const MRDLayer* layer = net->pFirst; layer != nullptr; layer = layer->pNext) {
    /* A pooling layer of no known kind leaves its outputs as they are: in
     * the layer's own buffer, zero-filled and never written, that is 0. */
    if (!ForwardLayer(layer, in, out) && layer->outSize > 0)
      memset(out, 0, sizeof(double) * static_cast<size_t>(layer->outSize));
    in = out;
    // The next layer writes behind the values it is about to read, so input and output do not
    // overlap.
    out += layer->outSize > 0 ? layer->outSize : 0;
  }
  return in;
}

int MRDArgMax(const MRDNetwork* net) {
  if (net == nullptr || net->pLast == nullptr) return 0;
  // Reads the layer's own block, so it reflects the last MRDForward and knows nothing of a pass
  // made with MRDForwardInto.
  return ArgMaxOf(net->pLast->pOutput, net->pLast->outSize);
}

int MRDEvaluateNetwork(const double* input, MRDNetwork* net, int32_t* outClass, double* outScore) {
  if (outClass != nullptr) *outClass = 0;
  if (outScore != nullptr) *outScore = 0.0;
  const int rc = MRDForward(net, input);
  if (rc != 0) return rc;
  const int best = MRDArgMax(net);
  if (outClass != nullptr) *outClass = best;
  // The output value as the last layer's activation left it; it is a probability only if that
  // layer ends in a softmax.
  if (outScore != nullptr) *outScore = net->pLast->pOutput[best];
  return 0;
}

int MRDEvaluateNetworkAlias(const double* input, MRDNetwork* net, int32_t* outClass, double* outScore) {
  return MRDEvaluateNetwork(input, net, outClass, outScore);
}

int MRDReturnZero() { return 0; }

/* ---- Resampling ---- */

void MRDResample16(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                   uint8_t cells[256]) {
  if (cells == nullptr) return;
  if (!BoxUsable(image, width, height, left, top, right, bottom)) {
    // An unusable box yields a blank white character, not leftover memory, since the function has
    // no way to report the failure.
    memset(cells, 255, 256);
    return;
  }
  ResampleStretch(image, width, height, left, top, right, bottom, cells, 16, 4);
}

void MRDResample32(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                   uint8_t cells[1024]) {
  if (cells == nullptr) return;
  if (!BoxUsable(image, width, height, left, top, right, bottom)) {
    memset(cells, 255, 1024);
    return;
  }
  ResampleStretch(image, width, height, left, top, right, bottom, cells, 32, 5);
}

// Scales both directions by the longer side, so a narrow character stays narrow. Cells beside the
// box sample the pixels that surround it in the image, and white is used only where the image
// gives none.
void MRDResample16Aspect(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                         uint8_t cells[256]) {
  if (cells == nullptr) return;
  memset(cells, 255, 256);
  if (!BoxUsable(image, width, height, left, top, right, bottom)) return;
  const int64_t w = static_cast<int64_t>(right) - left + 1, h = static_cast<int64_t>(bottom) - top + 1;
  int64_t rowDiv, colDiv;
  if (w < h) {
    rowDiv = 16;
    // The number of cells the shorter side covers, rounded: a box 10 wide and 20 high gives (10 *
    // 32 / 20 + 1) >> 1 = 8 of the 16 columns.
    colDiv = (w * 32 / h + 1) >> 1;
  } else {
    colDiv = 16;
    rowDiv = (h * 32 / w + 1) >> 1;
  }
  for (int r = 0; r < 16; ++r) {
    // The divisor becomes 0 when one side is more than 32 times the other, as with 33 x 1. The
    // offset is then 0 and the centre line of the short side is repeated in all cells of that
    // direction.
    const int64_t rowOffset = rowDiv != 0 ? (2 * r - 15) * h / rowDiv : 0;
    const int64_t row = (static_cast<int64_t>(top) + bottom + rowOffset + 1) >> 1;
    for (int c = 0; c < 16; ++c) {
      const int64_t colOffset = colDiv != 0 ? (2 * c - 15) * w / colDiv : 0;
      const int64_t col = (static_cast<int64_t>(left) + right + colOffset + 1) >> 1;
      cells[r * 16 + c] = SampleAt(image, width, height, row, col);
    }
  }
}

/* ---- Classifier ---- */

namespace {

/* The forward passes of one classification write a work area of their own,
 * never the layers' buffers: detections on two threads share only what they
 * read. The shipped networks need 3,942 values, which stay on the stack;
 * larger ones take the heap. */
class ForwardWork {
 public:
  // At most 4096 doubles (32 KB) stay on the stack. The contents need no clearing, since
  // MRDForwardInto fills a layer's outputs before the next layer reads them.
  explicit ForwardWork(size_t n) {
    if (n > kLocal) heap_.resize(n);
  }
  double* get() { return heap_.empty() ? local_ : heap_.data(); }

 private:
  static constexpr size_t kLocal = 4096;
  double local_[kLocal];
  std::vector<double> heap_;
};

size_t WorkFor(MRDNetwork* const* nets, int first, int count) {
  size_t n = 0;
  // The maximum and not the sum: the networks run one after another in the same area, and a result
  // is taken out before the next pass overwrites it.
  for (int i = first; i < first + count; ++i) n = std::max(n, MRDForwardWorkSize(nets[i]));
  return n;
}

/* MRDEvaluateNetwork through a work area. */
void EvaluateInto(const double* input, const MRDNetwork* net, double* work, int32_t* outClass, double* outScore) {
  const double* out = MRDForwardInto(net, input, work);
  const int best = out != nullptr ? ArgMaxOf(out, net->pLast->outSize) : 0;
  *outClass = best;
  *outScore = out != nullptr ? out[best] : 0.0;
}

}  // namespace

// Mode 0 runs the single network on stretched cells and mode 1 on cells that keep the aspect. Mode
// 2 compares the scores of table entries 0 to 2, and modes 3 to 5 let group 0, 1 or 2 vote. The
// candidate arrays may be null; otherwise they need room for 3 entries in mode 2 and for a whole
// group in the votes.
int MRDClassifyCharacter(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                         int32_t* outClass, double* outScore, int32_t* candClasses, double* candScores,
                         int32_t* candVotes, int32_t* candCount, MRDNetwork* single, MRDNetwork* const* table,
                         uint8_t mode) {
  if (outClass != nullptr) *outClass = 0;
  if (outScore != nullptr) *outScore = 0.0;
  if (outClass == nullptr || outScore == nullptr || mode > 5) return ERR_BADVALUE;
  if (!BoxUsable(image, width, height, left, top, right, bottom)) return ERR_BADVALUE;
  const int kInputs = 256;
  if (mode <= 1) {
    if (!NetworkTakes(single, kInputs)) return ERR_BADVALUE;
  } else {
    if (table == nullptr) return ERR_BADVALUE;
    const int first = mode == 2 ? 0 : (mode - 3) * MRD_GROUP_SIZE;
    const int count = mode == 2 ? 3 : MRD_GROUP_SIZE;
    // Checked before any pass is made, so a half-loaded table is refused as a whole and the passes
    // below have a valid network to work on.
    for (int i = first; i < first + count; ++i)
      if (!NetworkTakes(table[i], kInputs)) return ERR_BADVALUE;
  }

  uint8_t cells[256];
  if (mode == 0)
    MRDResample16(image, width, height, left, top, right, bottom, cells);
  else
    MRDResample16Aspect(image, width, height, left, top, right, bottom, cells);
  double input[256];
  ToInput(cells, 256, input);
  MRDNetwork* const one[1] = {single};
  ForwardWork work(mode <= 1 ? WorkFor(one, 0, 1)
                             : WorkFor(table, mode == 2 ? 0 : (mode - 3) * MRD_GROUP_SIZE, mode == 2 ? 3 : MRD_GROUP_SIZE));

  if (mode <= 1) {
    int32_t cls = 0;
    double score = 0;
    EvaluateInto(input, single, work.get(), &cls, &score);
    *outClass = cls;
    *outScore = cls == 0 ? 0.0 : score;
    return 0;
  }

  if (mode == 2) {
    int32_t cls[3];
    double score[3];
    for (int i = 0; i < 3; ++i) {
      EvaluateInto(input, table[i], work.get(), &cls[i], &score[i]);
      // Class 0 is no reading, so however sure the network was, its score must not beat a real
      // class.
      if (cls[i] == 0) score[i] = 0.0;
    }
    if (cls[0] == 0 && cls[1] == 0 && cls[2] == 0) {
      if (candClasses != nullptr && candCount != nullptr) *candCount = 0;
      return 0;
    }
    int pick = 2;
    if (score[0] > score[1] && score[0] > score[2])
      pick = 0;
    else if (score[0] < score[1] && score[1] > score[2])
      pick = 1;
    *outClass = cls[pick];
    *outScore = score[pick];
    if (candClasses == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < 3; ++i) {
      if (cls[i] == 0) continue;
      int k = 0;
      while (k < n && candClasses[k] != cls[i]) ++k;
      // Networks that agree share one candidate, which keeps the best score: classes 7, 7, 0 with
      // 0.6, 0.9, 0 give the single candidate 7 with 0.9.
      if (k < n) {
        if (candScores != nullptr && score[i] > candScores[k]) candScores[k] = score[i];
        continue;
      }
      candClasses[n] = cls[i];
      if (candScores != nullptr) candScores[n] = score[i];
      ++n;
    }
    if (candCount != nullptr) *candCount = n;
    return 0;
  }

  /* Modes 3-5: the group's vote. */
  const int first = (mode - 3) * MRD_GROUP_SIZE;
  int32_t classes[MRD_GROUP_SIZE];
  int32_t votes[MRD_GROUP_SIZE];
  int distinct = 0, voters = 0;
  for (int i = 0; i < MRD_GROUP_SIZE; ++i) {
    int32_t cls = 0;
    double score = 0;
    EvaluateInto(input, table[first + i], work.get(), &cls, &score);
    // A network that answers class 0 abstains and does not count in the divisor. Answers 11, 11,
    // 11, 25 and 0 leave four voters, so class 11 gets 0.75 and class 25 gets 0.25.
    if (cls == 0) continue;
    ++voters;
    int k = 0;
    while (k < distinct && classes[k] != cls) ++k;
    if (k == distinct) {
      classes[distinct] = cls;
      votes[distinct] = 0;
      ++distinct;
    }
    ++votes[k];
  }
  if (voters == 0) {
    if (candCount != nullptr) *candCount = 1;
    return 0;
  }
  int best = 0;
  for (int k = 0; k < distinct; ++k) {
    const double score = static_cast<double>(votes[k]) / voters;
    if (candClasses != nullptr) candClasses[k] = classes[k];
    if (candScores != nullptr) candScores[k] = score;
    if (candVotes != nullptr) candVotes[k] = votes[k];
    // On equal votes the class that was named first stays the winner, so the order of the networks
    // in the group settles a tie. Candidates keep this order of appearance and are not sorted.
    if (votes[k] > votes[best]) best = k;
  }
  *outClass = classes[best];
  *outScore = static_cast<double>(votes[best]) / voters;
  if (candCount != nullptr) *candCount = distinct;
  return 0;
}

int MRDClassify32(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                  int32_t* outClass, double* outScore, MRDNetwork* net) {
  if (outClass != nullptr) *outClass = 0;
  if (outScore != nullptr) *outScore = 0.0;
  // Needs a network of 1024 inputs. LoadRecord accepts only networks fed by 16 x 16 cells, so
  // those of the network file are refused here.
  if (outClass == nullptr || outScore == nullptr || !NetworkTakes(net, 1024) ||
      !BoxUsable(image, width, height, left, top, right, bottom))
    return ERR_BADVALUE;
  uint8_t cells[1024];
  MRDResample32(image, width, height, left, top, right, bottom, cells);
  double input[1024];
  ToInput(cells, 1024, input);
  // Runs through the layers' own buffers, so unlike MRDClassifyCharacter it must not be called for
  // one network from two threads at once.
  MRDEvaluateNetwork(input, net, outClass, outScore);
  if (*outClass == 0) *outScore = 0.0;
  return 0;
}

// Writes at most max entries, best first, to classes and shares, which the caller sizes for max.
// Class 0 is left out of the ranking.
int MRDRankClasses(const uint8_t* image, int width, int height, int left, int top, int right, int bottom,
                   MRDNetwork* const* table, int group, int32_t* classes, double* shares, int max, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (classes == nullptr || shares == nullptr || count == nullptr || table == nullptr || group < 0 || group > 2 ||
      max < 1 || !BoxUsable(image, width, height, left, top, right, bottom))
    return ERR_BADVALUE;
  const int C = kMRDGroupClasses[group];
  const int first = group * MRD_GROUP_SIZE;
  // All five must have the group's output count and a class table, because the sums below are
  // shared between them by class number.
  for (int i = first; i < first + MRD_GROUP_SIZE; ++i)
    if (!NetworkTakes(table[i], 256) || table[i]->pLast->outSize != C || table[i]->pClassTable == nullptr)
      return ERR_BADVALUE;
  uint8_t cells[256];
  MRDResample16Aspect(image, width, height, left, top, right, bottom, cells);
  double input[256];
  ToInput(cells, 256, input);
  // Indexed by class number; the largest group has 38 classes, so 64 entries suffice.
  double sum[64] = {0};
  ForwardWork work(WorkFor(table, first, MRD_GROUP_SIZE));
  for (int i = first; i < first + MRD_GROUP_SIZE; ++i) {
    const double* out = MRDForwardInto(table[i], input, work.get());
    for (int o = 0; o < C; ++o) {
      const int32_t c = table[i]->pClassTable[o];
      // The class table comes from the file, so a number outside the group is skipped here rather
      // than used as an index. Several outputs naming one class add up.
      if (c > 0 && c < C) sum[c] += out[o];
    }
  }
  /* Highest mean first; equal means keep the lower class. */
  int n = 0;
  for (int c = 1; c < C; ++c) {
    const double v = sum[c] / MRD_GROUP_SIZE;
    // An insertion into a sorted list of limited length. With max = 3, shares 0.5, 0.3, 0.1 and a
    // new 0.4, k moves from 3 to 1, 0.3 shifts to the end and 0.1 drops out.
    int k = n < max ? n : max;
    while (k > 0 && shares[k - 1] < v) --k;
    // The list is full and the new share is no larger than the last one, so the class is not among
    // the best max.
    if (k >= max) continue;
    const int last = n < max ? n : max - 1;
    for (int j = last; j > k; --j) {
      classes[j] = classes[j - 1];
      shares[j] = shares[j - 1];
    }
    classes[k] = c;
    shares[k] = v;
    if (n < max) ++n;
  }
  *count = n;
  return 0;
}
