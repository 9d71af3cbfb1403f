/*
 * golden_test.cpp - descriptor goldens of traced shapes and glyphs
 *
 * Stored orientation models compare against these numbers, so they must
 * not move with the optimiser or the machine: the same program is built at
 * the library's optimisation and at -O0, and both must give these values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "contour/descriptor_pipeline.h"
#include "contour/glyphs.h"

namespace {

struct Golden {
  const char* name;
  int values[16];
};

std::vector<std::vector<ZRPoint>> GoldenShapes() {
  std::vector<std::vector<ZRPoint>> shapes;
  for (int r : {6, 15}) {
    const auto bits =
        DrawBits(48, 48, [r](int x, int y) { return (x - 23) * (x - 23) + (y - 24) * (y - 24) <= r * r; });
    shapes.push_back(LargestOuter(bits.data(), 6, 48));
  }
  for (int s : {4, 21}) {
    const auto bits = DrawBits(32, 32, [s](int x, int y) { return x >= 3 && y >= 4 && x < 3 + s && y < 4 + s; });
    shapes.push_back(LargestOuter(bits.data(), 4, 32));
  }
  for (const TestGlyph& g : kGlyphs) shapes.push_back(LargestOuter(g.bits, g.bytesPerLine, g.rows));
  return shapes;
}

const Golden kGoldens[] = {
#include "contour/golden_values.inc"
};

TEST(DescriptorGoldens, TracedShapesAndGlyphs) {
  const auto shapes = GoldenShapes();
  ASSERT_EQ(shapes.size(), sizeof kGoldens / sizeof kGoldens[0]);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const auto run = RunDescriptor(shapes[i]);
    ASSERT_EQ(run.code, 0) << kGoldens[i].name;
    const auto got = First16(run);
    std::vector<int> want(kGoldens[i].values, kGoldens[i].values + 16);
    EXPECT_EQ(got, want) << kGoldens[i].name;
  }
}

/* Prints the goldens as golden_values.inc holds them; run by hand with
 * --gtest_also_run_disabled_tests after a deliberate change. */
TEST(DescriptorGoldens, DISABLED_Print) {
  const auto shapes = GoldenShapes();
  const char* names[] = {"disc r6", "disc r15", "square 4", "square 21"};
  for (size_t i = 0; i < shapes.size(); ++i) {
    const auto v = First16(RunDescriptor(shapes[i]));
    std::string name = i < 4 ? names[i] : std::string("glyph ") + kGlyphs[i - 4].name;
    printf("    {\"%s\", {", name.c_str());
    for (size_t k = 0; k < v.size(); ++k) printf("%s%d", k ? ", " : "", v[k]);
    printf("}},\n");
  }
}

TEST(DescriptorGoldens, ArmBuild) {
#if defined(__aarch64__)
  SUCCEED();
#else
  GTEST_SKIP() << "the 64-bit Arm build with its emulated test run has not landed yet; "
                  "these goldens run there unchanged once it has";
#endif
}

}  // namespace
