// The two punch-hole fuzz bodies on a fixed set of pseudo-random inputs, so
// that the plain and sanitizer builds run them too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#define LLVMFuzzerTestOneInput RepairFuzzOne
#include "features/punchhole_repair_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput DetectFuzzOne
#include "features/punchhole_detect_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

std::vector<uint8_t> Bytes(uint32_t seed, size_t n) {
  std::vector<uint8_t> b(n);
  for (uint8_t& v : b) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

TEST(PunchHoleFuzzReplay, RepairRecords) {
  for (uint32_t s = 1; s <= 40; ++s) {
    const std::vector<uint8_t> b = Bytes(s, 64 + s * 37);
    EXPECT_EQ(RepairFuzzOne(b.data(), b.size()), 0);
  }
}

TEST(PunchHoleFuzzReplay, DetectOnRandomPlanes) {
  for (uint32_t s = 1; s <= 12; ++s) {
    std::vector<uint8_t> b = Bytes(s * 7919, 2000 + s * 101);
    b[0] = static_cast<uint8_t>(s * 13);
    b[1] = static_cast<uint8_t>(s * 29);
    b[4] = static_cast<uint8_t>(20 + s);
    EXPECT_EQ(DetectFuzzOne(b.data(), b.size()), 0);
  }
}

}  // namespace
