/*
 * settings_fuzz.cpp - any bytes as "Orvane.ini": lookups stay inside their buffers
 */
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/settings.h"

namespace {

std::string g_folder;

// Makes one scratch folder per process and points the settings code at it; later inputs reuse it.
void Prepare() {
  if (!g_folder.empty()) return;
  char templ[] = "/tmp/ovfuzz.XXXXXX";
  if (mkdtemp(templ)) g_folder = templ;
  SetIniFolder(g_folder.c_str());
}

}  // namespace

// Each input replaces the whole settings file before the lookups.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  const std::string path = g_folder + "/" OV_INI_FILENAME;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  const char* sections[] = {"Orvane", "A", "12340638"};
  const char* keys[] = {"K", "S", "ModelSeries"};
  for (int i = 0; i < 3; ++i) {
    // Pairs each section with one value type: i, x, then s.
    const char type = "ixs"[i];
    char value[16];
    int valueSize = type == 'x' ? 8 : static_cast<int>(sizeof value);
    ReadIniFile(OV_INI_FILENAME, sections[i], keys[i], value, &valueSize, type);
    // Set again because the call above got its address and may have changed it.
    valueSize = type == 'x' ? 8 : static_cast<int>(sizeof value);
    ReadScannerSettings(OV_INI_FILENAME, "12340638", keys[(i + 1) % 3], value, &valueSize, type);
  }
  // A lookup with no key and no buffer must also return.
  ReadIniFile(OV_INI_FILENAME, "A", nullptr, nullptr, nullptr, 0);
  return 0;
}
