/*
 * mrd_loader_fuzz.cpp - any bytes as the zone reader's network file: the
 * loader reads inside its blocks, and a refused file leaves nothing loaded
 */
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "recognition/mrdnetwork.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    char templ[] = "/tmp/ovmrdfuzz.XXXXXX";
    if (mkdtemp(templ) == nullptr) return 0;
    g_path = std::string(templ) + "/MRDAllDatabase";
  }
  FILE* f = fopen(g_path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  if (MRDInitialize(g_path.c_str()) == 0) {
    double input[256];
    for (int i = 0; i < 256; ++i) input[i] = (i % 17) / 16.0;
    for (int s = 0; s < MRD_NETWORK_COUNT; ++s) {
      int32_t cls = 0;
      double score = 0;
      MRDEvaluateNetwork(input, MRDNetworkSlots[s], &cls, &score);
      if (cls < 0 || cls >= kMRDGroupClasses[s / 5]) abort();
    }
  } else {
    for (int s = 0; s < MRD_NETWORK_COUNT; ++s)
      if (MRDNetworkSlots[s]->pFirst != nullptr || MRDDatabaseLoaded != 0) abort();
  }
  MRDTerminal();
  return 0;
}
