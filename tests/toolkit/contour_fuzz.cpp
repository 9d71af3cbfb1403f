/* Arbitrary small bilevel pictures through both contour tracers, the
 * containment lists and the two labellers: no access outside the buffers,
 * the picture unchanged, every stored contour inside the point buffer. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/contour.h"
#include "toolkit/contourlist.h"
#include "toolkit/imgmorph.h"
#include "toolkit/labels.h"

// The first four bytes choose the size (1 to 48 each way), the growth flag and the capacities, and
// the rest is the picture, one bit a pixel. Shorter input is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int w = 1 + data[0] % 48, h = 1 + data[1] % 48;
  const uint8_t growth = data[2] & 1;
  const int capacity = 1 + data[3] * 8;
  std::vector<uint8_t> img(static_cast<size_t>(w) * h, 0);
  // Bits are taken lowest first, and pixels beyond the input stay 0. Ink is 0xC3 rather than 1, so
  // a tracer that leaves its own mark behind is noticed.
  for (size_t i = 0; i < img.size() && 4 + i / 8 < size; ++i) img[i] = (data[4 + i / 8] >> (i % 8)) & 1 ? 0xC3 : 0;
  const std::vector<uint8_t> before = img;

  SCContourSet set{};
  if (SCCreateContourSet(&set, capacity, 1 + data[3] % 5, 1 + data[2] % 7) == 0) {
    // The result is ignored: with small capacities a full buffer is a normal end, and what was
    // stored must still be consistent.
    SCTraceContours(img.data(), w, h, growth, &set);
    if (img != before) abort();
    for (int64_t k = 0; k < set.outerCount + set.innerCount; ++k) {
      // k runs through the outer records first and then the inner ones.
      const SCContour& c = k < set.outerCount ? set.outer[k] : set.inner[k - set.outerCount];
      if (c.points < set.points || c.points + c.count > set.points + set.pointCount) abort();
    }
    SCBuildContourTree(&set);
    SCTraceContoursInArea(img.data(), w, h, growth, &set, 2, 40, 1, 20, 1, 20, 1, 20, 1, 20, 0, h - 1, 0, w - 1, 2,
                          h - 3, 2, w - 3);
    if (img != before) abort();
    SCFreeContourSet(&set);
  }
  imgContourList list{};
  if (imgContourListInit(&list, data[3], w, h) == 0) {
    imgTraceContourList(img.data(), w, h, data[2] & 0x80 ? 0 : 0x40, &list);
    imgContourListBoxes(&list);
    imgContourListFree(&list);
  }
  imgLabelMap map{};
  // Both labellers get the same map, which is freed once after the second.
  imgLabelComponents(img.data(), w, h, 0xC3, &map);
  imgLabelRuns(img.data(), w, h, IMG_RUNS_WITH_BITS | IMG_RUNS_WITHOUT_BITS, 0x02, &map);
  imgLabelMapFree(&map);
  imgDilateMaskBitBorder(img.data(), w, h, data[2] % 4, data[3] % 4, 0x40, nullptr, data[0] % 9, h - 1 - data[1] % 5,
                         data[1] % 9, w - 1 - data[0] % 5);
  return 0;
}
