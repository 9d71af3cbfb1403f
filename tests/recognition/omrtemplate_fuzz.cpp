/*
 * omrtemplate_fuzz.cpp - any bytes as a form template: the reader stays in
 * its text and releases what it built
 */
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/memory.h"
#include "recognition/omr.h"

// Writes the input bytes to a file and has OMRReadTemplate parse it twice, first with null mark
// and pick outputs, then with real ones. The sort array is requested on both passes and read over
// its whole reported count, so a count larger than the array becomes an out-of-bounds read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  // The directory is made once per process; later inputs overwrite the same file.
  if (path.empty()) {
    char templ[] = "/tmp/omrfuzz.XXXXXX";
    if (mkdtemp(templ) == nullptr) return 0;
    path = std::string(templ) + "/form.json";
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  for (int build = 0; build < 2; ++build) {
    int width = 0, height = 0, count = 0, minNumber = 0;
    OMRNode *marks = nullptr, *marksTail = nullptr;
    OMRPickPoint *picks = nullptr, *picksTail = nullptr;
    OMRSortPoint* sort = nullptr;
    OMRReadTemplate(path.c_str(), &width, &height, build ? &marks : nullptr, build ? &marksTail : nullptr,
                    build ? &picks : nullptr, build ? &picksTail : nullptr, &sort, &count, &minNumber);
    for (int i = 0; i < count; ++i) (void)sort[i].x;
    OMRFreeMarkAreas(marks);
    OMRFreePickPoints(picks);
    FreeMemoryInternal(sort);
  }
  return 0;
}
