// The deskew of a turned A4 text page at 100 dpi beside independent
// references: the fixed-point sampling redone in numpy (byte-equal) and
// cv2.warpAffine on a blurred page (within 4 levels almost everywhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "multicrop/multicrop.h"
#include "support/run_paths.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error; for page and ref the size
// checks in the test then catch it.
std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(MCDDeskewOpenCV, TurnedTextPage) {
  const int w = 827, h = 1169;
  const double theta = 0.06;
  // The area starts 20 pixels left of the page, so part of the 810 x 1110 result lies outside the
  // source.
  const int l = -20, t = 30, r = 790, b = 1140;
  /* one interpreter makes the references of both channel counts */
  char dir[] = "/tmp/mcdcvXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string cmd = std::string("/usr/bin/python3 ") + OvRunPath("MCD_TEST_DIR") + "/warp_ref.py " + dir + " " +
                          std::to_string(w) + " " + std::to_string(h) + " 1,3 " + std::to_string(theta) + " " +
                          std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                          std::to_string(b);
  const int st = std::system(cmd.c_str());
  // A child that did not exit normally becomes -1, which is neither the skip code nor 0, so the
  // test fails.
  const int rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  const std::string d(dir);
  // Each file is deleted once read, because rmdir removes only an empty directory.
  auto take = [&](const char* name, int ch) {
    const std::string path = d + "/" + name + std::to_string(ch) + ".raw";
    std::vector<uint8_t> v = Read(path);
    std::remove(path.c_str());
    return v;
  };
  struct Refs {
    std::vector<uint8_t> page, blurred, ref, cv, inside;
  } refs[2];
  // The files are collected before the exit code is looked at, so a skip or a failed script also
  // gets its files removed.
  for (int k = 0; k < 2; ++k) {
    const int ch = k == 0 ? 1 : 3;
    refs[k] = {take("page", ch), take("blurred", ch), take("ref", ch), take("cv", ch), take("inside", ch)};
  }
  rmdir(dir);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  ASSERT_EQ(rc, 0);
  for (int ch : {1, 3}) {
    const Refs& k = refs[ch == 1 ? 0 : 1];
    const std::vector<uint8_t>&page = k.page, &blurred = k.blurred, &ref = k.ref, &cv = k.cv, &inside = k.inside;
    const size_t n = static_cast<size_t>(r - l) * (b - t);
    ASSERT_EQ(page.size(), static_cast<size_t>(w) * h * ch);
    ASSERT_EQ(ref.size(), n * ch);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = ch == 1 ? 2 : 4;
    std::vector<uint8_t> out(n * ch), outBlur(n * ch), only(n * ch, 7);
    ASSERT_EQ(MCDDeskew(page.data(), w, h, l, t, r, b, 1, theta, out.data(), 0, ch, 7, 7, 7, 7, &ni), 0);
    EXPECT_TRUE(out == ref) << "channels " << ch;
    // The same area is asked for in another form: a target rectangle from 0,0 to 810,1110 with l
    // and t as separate arguments. It must give the same bytes as MCDDeskew.
    MCDDeskewOnly(page.data(), w, h, 0, 0, r - l, b - t, only.data(), theta, ch, l, t, &ni);
    EXPECT_TRUE(only == out) << "channels " << ch;
    ASSERT_EQ(MCDDeskew(blurred.data(), w, h, l, t, r, b, 1, theta, outBlur.data(), 0, ch, 7, 7, 7, 7, &ni), 0);
    size_t counted = 0, close = 0;
    for (size_t k = 0; k < n; ++k) {
      // The mask holds one byte per pixel, while the samples are counted per channel.
      if (!inside[k]) continue;
      for (int c = 0; c < ch; ++c) {
        ++counted;
        if (std::abs(int(outBlur[k * ch + c]) - int(cv[k * ch + c])) <= 4) ++close;
      }
    }
    // Without this floor an almost empty mask would let the ratio below pass on next to nothing.
    ASSERT_GT(counted, n / 2);
    EXPECT_GE(static_cast<double>(close), 0.999 * counted) << close << " of " << counted;
  }
}

}  // namespace
