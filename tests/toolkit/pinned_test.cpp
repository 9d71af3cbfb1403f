/*
 * pinned_test.cpp - filter and scaling outputs pinned byte for byte
 *
 *   FilterPinned.*     fBlur, fSharpen, fUnsharpMask, the unblur mask and
 *                      the bare convolution on generated pages
 *   ScalingPinned.*    OVScaling over shrinks, enlargements, methods and
 *                      pixel layouts
 *
 * The digests were taken from the straightforward implementation these
 * paths started as; the fast kernels must give the same bytes on 1 and on
 * 8 threads. OV_PINNED_PRINT=1 prints the table instead of checking it.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/toolkit_pages.h"
#include "toolkit/filter.h"
#include "toolkit/scaling.h"

namespace {

// Mixes each byte in by xor and then multiplies modulo 2^64, in the manner of FNV-1a, so the order
// of the bytes counts as well as their values. The golden tables depend on the start value and the
// multiplier exactly as written here; changing either one makes every stored digest useless. An
// empty range returns the start value unchanged.
uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

/* Digests in order, with a name per case for the failure messages. */
struct Digests {
  // Runs parallel to names: entry i of both belongs to the same case, which holds because Add
  // appends to the two together.
  std::vector<uint64_t> values;
  std::vector<std::string> names;
  void Add(const std::string& name, const uint8_t* p, size_t n) {
    values.push_back(Fnv(p, n));
    names.push_back(name);
  }
};

// Compares by position, so digest i must come from the same case that produced golden entry i.
// With OV_PINNED_PRINT set it prints and returns without comparing, so golden values are not
// checked in such a run, though the return codes of the calls still are. Each thread count prints
// its own copy of both tables.
void Check(const char* table, const Digests& d, const std::vector<uint64_t>& golden) {
  if (std::getenv("OV_PINNED_PRINT")) {
    std::printf("%s (%zu):\n", table, d.values.size());
    // Three digests per line with trailing commas, the layout of the golden tables, so the output
    // can be pasted in as it is.
    for (size_t i = 0; i < d.values.size(); ++i) std::printf("0x%016llxull,%s", (unsigned long long)d.values[i],
                                                               i % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    return;
  }
  // The counts must agree before the loop, which indexes the digests by the length of the golden
  // table. A case that produced no image adds no digest and shows up here.
  ASSERT_EQ(d.values.size(), golden.size()) << table;
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(d.values[i], golden[i]) << table << ": " << d.names[i];
}

// Covers one, three and four bytes per pixel. The lengths 323 and 905 leave 3 and 5 bytes after
// the 320 and 900 pixel bytes of a line, and the last two pages are so small that wide kernels
// reach past their edges. The order of the pages fixes the order of the digests, so inserting or
// moving one shifts all that follow.
std::vector<Page> FilterPages() {
  std::vector<Page> pages;
  pages.push_back(MakeTextPage(320, 240, 1, 11, 323));
  pages.push_back(MakeNoisePage(301, 233, 1, 12));
  pages.push_back(MakeTextPage(300, 230, 3, 13, 905));
  pages.push_back(MakeNoisePage(257, 260, 4, 14));
  pages.push_back(MakeTextPage(7, 5, 1, 15));
  pages.push_back(MakeNoisePage(3, 90, 3, 16));
  for (Page& p : pages) p.Tail(99);
  return pages;
}

// Collects 234 digests in a fixed order. The three public filters give 150 of them over the six
// pages, and the bare convolution and unblur mask add 84: two kernel kinds, seven radii and six
// digests each. Changing a loop, a skip rule or the nesting changes the count or the order, and
// kFilterGolden has to follow.
Digests RunFilters() {
  Digests d;
  using EntryFn = long (*)(char*, char**, long, unsigned long, long, unsigned long, long, long, long, unsigned char,
                           unsigned long*);
  const EntryFn entries[3] = {fBlur, fSharpen, fUnsharpMask};
  const char* entryNames[3] = {"blur", "sharpen", "unsharp"};
  int pi = 0;
  for (Page& p : FilterPages()) {
    for (int e = 0; e < 3; ++e)
      for (int res : {200, 300, 600, 1200})
        for (int level : {1, 15})
          for (unsigned long seq : {0ul, 1ul, 4ul}) {
            // The number of channel orders depends on the pixel size: gray runs only order 0,
            // three channels run 0 and 1, and four channels run all three. Over the six pages that
            // makes 1 + 1 + 2 + 3 + 1 + 2 = 10 combinations.
            if (p.ch == 1 && seq != 0) continue;
            if (p.ch == 3 && seq == 4) continue;
            // Level 1 is tried at 300 dpi only, so each filter has five settings: four resolutions
            // at level 15 and one at level 1. With ten page and order combinations and three
            // filters this gives the 150 digests.
            if (level != 15 && res != 300) continue;
            // Starting from null makes the filter supply the image, which then has to go back
            // through FreeMemory. FilterInPlace passes the address of an existing image instead.
            char* out = nullptr;
            unsigned long status = 0;
            const long msg = entries[e](p.cdata(), &out, p.ch * 8, seq, p.w, p.h, p.bpl, res, res,
                                        static_cast<unsigned char>(level), &status);
            const std::string name = "page " + std::to_string(pi) + " " + entryNames[e] + " res " +
                                     std::to_string(res) + " level " + std::to_string(level) + " seq " +
                                     std::to_string(seq);
            EXPECT_EQ(msg, 0) << name;
            if (out) {
              // The digest covers the whole buffer at the source's line length, so the bytes after
              // the pixels of each line are pinned too.
              d.Add(name, reinterpret_cast<uint8_t*>(out), p.px.size());
              FreeMemory(out);
            }
          }
    ++pi;
  }
  /* The unblur mask and the bare convolution with both kernel kinds,
   * with and without pre-scaled taps. */
  Page g = MakeTextPage(290, 250, 1, 21, 291);
  Page c = MakeTextPage(260, 255, 3, 22);
  for (int kind : {OVF_KERNEL_BOX, OVF_KERNEL_SMOOTH})
    for (int radius = 1; radius <= 7; ++radius) {
      int kernel[OVF_MAX_KERNEL], kw = 0, kh = 0, kc = 0;
      for (int shift : {12, 8}) {
        // The shift that scales the taps must be the one given to the convolution below, or the
        // sums would be scaled back by the wrong amount. A shift of 12 corresponds to a scale of
        // 4096 and 8 to one of 256.
        EXPECT_EQ(fGetFixedFilter(kernel, &kw, &kh, &kc, kind, radius, shift), OVF_SUCCESS);
        // Any byte the convolution leaves alone keeps the 7 and enters the digest, so the table
        // pins which bytes are written as well as their values.
        std::vector<uint8_t> out(g.px.size(), 7);
        fConvolveAtCenter_8u(g.data(), out.data(), kernel, kw, kh, kc, 8, 1, g.w, g.h, g.bpl, g.bpl, shift);
        d.Add("convolve gray kind " + std::to_string(kind) + " r " + std::to_string(radius) + " shift " +
                  std::to_string(shift),
              out.data(), out.size());
        std::vector<uint8_t> outc(c.px.size(), 7);
        // Both pointers start one byte into the pixel, so input and output stay on the same
        // channel, the second of three.
        fConvolveAtCenter_8u(c.data() + 1, outc.data() + 1, kernel, kw, kh, kc, 8, 3, c.w, c.h, c.bpl, c.bpl, shift);
        d.Add("convolve colour kind " + std::to_string(kind) + " r " + std::to_string(radius) + " shift " +
                  std::to_string(shift),
              outc.data(), outc.size());
      }
      std::vector<uint8_t> out(g.px.size(), 7);
      OVFUnblurMask_8u_C1(g.data(), out.data(), 0, 8, 1, g.w, g.h, g.bpl, g.bpl, kind, radius, 20, 150);
      d.Add("unblur gray r " + std::to_string(radius), out.data(), out.size());
      std::vector<uint8_t> outc(c.px.size(), 7);
      // Odd radii pass 0 and even radii 3 as the third argument, so both values are covered
      // without doubling the number of cases. The gray call above always passes 0.
      OVFUnblurMask_8u_C3(c.data(), outc.data(), radius % 2 ? 0 : 3, 8, 3, c.w, c.h, c.bpl, c.bpl, kind, radius, 20,
                          150);
      d.Add("unblur colour r " + std::to_string(radius), outc.data(), outc.size());
    }
  return d;
}

// Produces 144 digests: eight target sizes and three methods for each source, with the two 32-bit
// sources run twice, once keeping their layout and once reduced to 24 bits. That is 24 + 24 + 48 +
// 48.
Digests RunScaling() {
  Digests d;
  struct Src {
    int w, h, bpp, mode;
  } srcs[] = {{400, 300, 8, OV_MODE_GRAY}, {333, 251, 24, OV_MODE_COLOR}, {280, 260, 32, OV_MODE_COLOR32},
              {280, 260, 32, OV_MODE_COLOR32R}};
  struct Dst {
    // A negative entry is a divisor of the source size, not a size. The entries with 400 or 300
    // stand for an unchanged width or height and are adapted to each source in the loop.
    int w, h;
  } dsts[] = {{200, 150}, {133, 97}, {611, 419}, {400, 301}, {1, 1}, {97, 300}, {-2, -2}, {-3, 300}};
  int si = 0;
  for (const Src& s : srcs) {
    Page p = MakeTextPage(s.w, s.h, s.bpp / 8, 30 + si, s.w * (s.bpp / 8) + 5);
    p.Tail(5);
    // The size is taken by value because it is rewritten for each source; a reference would carry
    // one source's result over to the next.
    for (Dst t : dsts) {
      if (t.w < 0) t.w = s.w / -t.w; /* exact shrinks: every column on a source pixel */
      if (t.h < 0) t.h = s.h / -t.h;
      // Keeps one dimension equal to the source while the other changes. For the 333 x 251 page,
      // 400 x 301 becomes 333 x 301, and 97 x 300 becomes 97 x 251.
      if (t.w == 400 && s.w != 400) t.w = s.w;
      if (t.h == 300 && s.h != 300) t.h = s.h;
      for (int method = 1; method <= 3; ++method)
        for (int toRgb = 0; toRgb <= (s.bpp == 32 ? 1 : 0); ++toRgb) {
          const int dstMode = toRgb ? OV_MODE_COLOR : s.mode;
          const int dstB = toRgb ? 3 : s.bpp / 8;
          // Three bytes beyond the pixels make the output lines unaligned and let the digest catch
          // a wrong line step.
          const int dbpl = t.w * dstB + 3;
          char* out = nullptr;
          // The depth passed is that of the source even when the output has three bytes per pixel;
          // the output layout follows from dstMode and dbpl.
          const int r = OVScaling(p.data(), s.w, s.h, p.bpl, s.mode, &out, t.w, t.h, dbpl, dstMode, s.bpp, method);
          const std::string name = "src " + std::to_string(si) + " to " + std::to_string(t.w) + "x" +
                                   std::to_string(t.h) + " method " + std::to_string(method) + " rgb " +
                                   std::to_string(toRgb);
          EXPECT_EQ(r, 0) << name;
          if (out) {
            // Counts whole output lines, so the three extra bytes of each line are part of the
            // digest.
            d.Add(name, reinterpret_cast<uint8_t*>(out), static_cast<size_t>(dbpl) * t.h);
            FreeMemory(out);
          }
        }
    }
    ++si;
  }
  return d;
}

// Holds 150 digests from the public filters followed by 84 from the convolution and the unblur
// mask, in the order RunFilters adds them. Entries have no labels, so a new case must be placed
// here at the very position where it runs.
const std::vector<uint64_t> kFilterGolden = {
    0x0e088123b6651419ull, 0x6345ca2cc200d04dull, 0xe6ba7bea976caef3ull,
    0xe4d369292f7032b4ull, 0xa2444c214e7d47d5ull, 0xa763380a3c1d20ebull,
    0x22377c962f1dc93full, 0xa155108631548713ull, 0x5ce98b46eac36a65ull,
    0xa54167241454535cull, 0xcf9319105bb6ccbcull, 0xeda04d5f5c7be5d9ull,
    0x1498caac76559625ull, 0xb0f17eb6bb086a84ull, 0x35c7439a21892b39ull,
    0xa52321a57ff8ee98ull, 0x3168bd62d69a8f4eull, 0xfef31672a064988bull,
    0xd9d03c7b3980e776ull, 0x90871271fe6ca576ull, 0xd9f3730a7f77d525ull,
    0xc615744fdbee9e3dull, 0x2305c356a7dcc0f9ull, 0x2c87596ec53e7fc7ull,
    0x364b8fbc4afeeabcull, 0x18705b416ba96f24ull, 0x623db3605d435dc5ull,
    0xaf390c60fedcabb7ull, 0x76ff572813ed14f5ull, 0x0458bba8a55db2e6ull,
    0xc8bff402007e02deull, 0xd0eedccabf0b0f6bull, 0x49d9eed969c44b57ull,
    0xbeeb35ab678c980eull, 0xa99030c1ec047fa0ull, 0x54681ebdf707002dull,
    0xab4afa52adefeebeull, 0xb9a8cd574eb2fc85ull, 0x957e5b484792787aull,
    0x1d4e10df094843d9ull, 0xa39875845727add0ull, 0x0f629e39947a5cfbull,
    0x8b6e951663a4ec04ull, 0x7be114fbe03bf4cfull, 0xf286fe2ae2410950ull,
    0x6c45f3ac8abb6b56ull, 0x332fe0ca4d3c5fd6ull, 0x7edef2d472492f6bull,
    0x49da008bfc34ad34ull, 0x5fc9199db22160e9ull, 0x9a21a6512c0dc23aull,
    0x5e6056a9ed200ccdull, 0x0abb248e0ede20deull, 0x608dd60d8b066c0dull,
    0x4e6f8c0ac87cecc6ull, 0xc87e3317e383616cull, 0x8b86264258ac975bull,
    0xd13ec1f4a2c50976ull, 0xf64c2bfd83b064c6ull, 0xeb304130bb8a66beull,
    0xb40b33afade78a65ull, 0xef48e7e205183294ull, 0xb7a8ff198c875942ull,
    0x8db4e9fd4fdca6ebull, 0x4ad6c76f102322edull, 0x9485a742f414debdull,
    0xfdecafee1befcaf6ull, 0x1ab664a0561e8900ull, 0x16402af7511e9f6dull,
    0x81fd88820cc7c47cull, 0x81e3d75d593e27b7ull, 0x5af0b2ec38a5c7a5ull,
    0xa2a8d94ebe29e264ull, 0xc2a23506fe1ecfb9ull, 0xe6c6d6073c3d4877ull,
    0xe6ddb6b97ac0b2a1ull, 0x4e98d6c0e18e784full, 0x5ac75071340cee1eull,
    0xfc69ee4e27bedf2full, 0xf7aafebf88b1e3c7ull, 0x4231d84685f91624ull,
    0x083d9189ba2631a6ull, 0xf19c817cb68a73bdull, 0x971e409dad9f0ffaull,
    0x8b9f782cfae6330eull, 0x92168cb237c8f05cull, 0xbe7f84e1bcff15bcull,
    0x2fe4b744ac148d8cull, 0x77021d27d8046405ull, 0x710f03ad57c0eaf7ull,
    0x4af1a8395f56c9eaull, 0x999e1be1a9181272ull, 0xcdeccb57c8d3df6aull,
    0x330f892b2c97db52ull, 0xe6c59928fa200faeull, 0x31685484defded9cull,
    0xe27c5c322a9deb2dull, 0x2b9a6a19fcd36604ull, 0x3c5d7332c702d097ull,
    0xbe2fae2b8d9df182ull, 0x34123f3ded6e6648ull, 0x15fedcca3a233508ull,
    0x0fc136efe919febcull, 0xf7f18a252d0193e0ull, 0x97e586a95a546d0cull,
    0xe452369738fbd010ull, 0x282be2b3f2b90dc0ull, 0x50979cda11f2a9f2ull,
    0x6915f028b44551e0ull, 0x437f5a41bd684148ull, 0x2820df237c29d2d0ull,
    0xcd2783d26b41faf1ull, 0x1571a220d593a353ull, 0xd58cca69958a109eull,
    0x13defa499c05577bull, 0x469fe3fe222eeb30ull, 0xcb2bd976556c73ceull,
    0xbb6a9a79e4270dbcull, 0x2e3884a5df685b2eull, 0xba4f06233eb3e658ull,
    0x0b4dc93653c30144ull, 0x642dd0d1dead03f1ull, 0xca25aaf265e484f0ull,
    0xea8ec8c987fc41eaull, 0xc9a2fe0d9f879a0cull, 0x6dadb71f746c460bull,
    0x07469e8188be36a7ull, 0xd520053bad7858adull, 0x92ce8e15e9e455c5ull,
    0xb3bc07478511a6adull, 0x985a63a850b30e60ull, 0x68a2e42511528c4full,
    0xa7c75846e473cbb2ull, 0xbd910d5dbdf233e6ull, 0xa0984a2865c4e732ull,
    0xb5858208b95d2414ull, 0x8a5519eecfed2f62ull, 0x7a8be430e56e827cull,
    0xdcd29ee9f6b8aa87ull, 0x9f245871e0d0475full, 0xfad1519b26066a6dull,
    0xa0072da7e01a9df5ull, 0x1c6bdd6196b4d53full, 0xbb26d5f2250f117aull,
    0x1114808e3ea9f5faull, 0xc33f1b8db1385544ull, 0xdbd2eb69de6d5fc8ull,
    0x4a97bfa8c9eac007ull, 0x08ee1a88bbf4dc75ull, 0xe4a1c86653010d4eull,
    0x3c5d3e8d73106204ull, 0xdb2a1b0e0512d33dull, 0x4a90b9e55dcbb3d9ull,
    0xe633ad48c466d0ccull, 0x16e855116c8fcefbull, 0x73b1e7371a0e8683ull,
    0x5e31dbff96e9ac59ull, 0xa6163d8bf23e1d1eull, 0x002f3d0867cea36aull,
    0x97e9dffd666ae216ull, 0xfae9467726a1b179ull, 0x6ad285cebaf4594cull,
    0xb86657200a0d864dull, 0x6c656c5f55e38663ull, 0xe75035a079b25b82ull,
    0x7db6885c5efb7718ull, 0x448cccb0c2836cf9ull, 0xa218c34acd93c55full,
    0xe641c62446712f68ull, 0xf079432e68323423ull, 0xb61c5efa1a2a97e0ull,
    0xda8415cbeb09a9baull, 0xb82950602de59b77ull, 0x2392de24597ee61bull,
    0xb84d3df756a144c8ull, 0x147999878a354beaull, 0xc3cda129bd144862ull,
    0x8617473418646e6full, 0x070f80f7d0d8d578ull, 0x0d1bd96ceaa40d39ull,
    0xe7f54c0c61844401ull, 0x7d8e680dca68f2f2ull, 0xfbf31b03db5d8b82ull,
    0x0cb9387ae7ef5865ull, 0x404a18b63647fce2ull, 0xaa3723cc1eb7a18cull,
    0x4364c9b816fa1257ull, 0x62a80948aa950614ull, 0x094a727ca191ed16ull,
    0x0ead99a8d13f2ce6ull, 0x3ff75a2bf6f222a9ull, 0x62a034407cab829full,
    0x811a2280cc670d6eull, 0x6f59c90ed87c3eacull, 0x811a2280cc670d6eull,
    0x6f59c90ed87c3eacull, 0xf1a4d05d904ae3a7ull, 0x73833c52269537d4ull,
    0xda06759c93c7bb49ull, 0xd079d0a131cd750aull, 0xfb94c643b42a3bc1ull,
    0x93901a851bfac79dull, 0x1245479eca7a8a57ull, 0xe4b4b1fb9b80f58bull,
    0x7ebb84382efe43c4ull, 0xc46d53a5004900d4ull, 0x8634187f0dce6035ull,
    0x76de145fa76f8a40ull, 0x4d52db06b8c2b394ull, 0x0706475f47684fa2ull,
    0xe1d8f1da8c7198d9ull, 0x38877a0437225c4aull, 0x1c727722c46c8420ull,
    0x868f2f77bd316ad4ull, 0x55c14c434929252aull, 0xf07bc8afbe5aefdbull,
    0xc10f8cca8b99248bull, 0x65e2f089639e2bb9ull, 0xb3ff9a6925eed7e9ull,
    0x16a6f44e9ff4c6ebull, 0x4e5d6fc70207bf36ull, 0x92392b3450710a1eull,
    0x39c17a4651389ba6ull, 0xe21f9932cdd6624aull, 0x26bb64538e42c5e9ull,
    0xc65ec0cc36d2bc41ull, 0x0600e4d060cef212ull, 0x24daaa1f54d1aa68ull,
    0x64bc315e49dffd94ull, 0x65be707af145462cull, 0x698ae3f132a874b7ull,
    0x2b32c57c924ea819ull, 0x7eb1558c2d2f5992ull, 0xa005400d9ee1936bull,
};

// Holds 144 digests in the order RunScaling adds them. Repeats are expected: halving the 400 x 300
// page gives 200 x 150 again, so the seventh group of three equals the first. In these exact
// shrinks the three methods also agree with one another.
const std::vector<uint64_t> kScalingGolden = {
    0xf92805be3425dda1ull, 0xf92805be3425dda1ull, 0xf92805be3425dda1ull,
    0x8751a77b14aaa1baull, 0x9c7dc3674b53e1fcull, 0x32d4efd2ee554f06ull,
    0x74babc4b6a1b17d2ull, 0x3cb4219049fb3083ull, 0xf5891d35eaef1a16ull,
    0xda911fc6d61dff21ull, 0xceed71733e2e4e75ull, 0xb853b9df439e67c9ull,
    0x11c429f17439b94eull, 0x11c429f17439b94eull, 0x11c429f17439b94eull,
    0x2019182bebc55e13ull, 0xc9430b1dace9f572ull, 0x5929da1ca893f25dull,
    0xf92805be3425dda1ull, 0xf92805be3425dda1ull, 0xf92805be3425dda1ull,
    0x3f6eb7e23e7bacc2ull, 0xbe646f2a4a43db4aull, 0xa4be5a530c9934c4ull,
    0x8f8c690d6a55eb52ull, 0x3fcd2c177a2980d5ull, 0xd018d7d8fa174e88ull,
    0xd4413efd0ba0ae60ull, 0x9402a4f3c9e5b807ull, 0xd84c7962d927d655ull,
    0x37ac2ceb846c97f2ull, 0x3f2f2897372bc1dbull, 0xfaff59bf8a8ee04aull,
    0xa6933276488c653cull, 0xc16d7125e5bb8429ull, 0x8169f60dc8a8ed51ull,
    0xb1c3c6d88d13fff4ull, 0xb1c3c6d88d13fff4ull, 0xb1c3c6d88d13fff4ull,
    0xdc004ea9159359d5ull, 0xd0ab8788e4645f2aull, 0x89d9e921f28043cdull,
    0x0401c7ac5680c7c8ull, 0xe6de6de86aea4589ull, 0x9d58ba76d6d66f21ull,
    0xbe1010c7b7b6d93eull, 0xbe1010c7b7b6d93eull, 0xbe1010c7b7b6d93eull,
    0x10b4f353e58829e2ull, 0x7229eedd245e1974ull, 0xae7690ff2a2ee3baull,
    0x6f630e0add606274ull, 0xffddf480d56d3f7bull, 0x57ba8a5d32c9e4c6ull,
    0x76b13469e571bd41ull, 0x178db31501ede38aull, 0xde5faca8bc157c4aull,
    0x028b6109cfa52c2full, 0xa2e7561b444f5115ull, 0xc629760ba605d3c4ull,
    0x8d9ddffb48a0ef5cull, 0xf83223a2c9680f5cull, 0x98f30cd54ed504bcull,
    0x2e6757666348e641ull, 0x5a6a2f9cc3dfcebbull, 0xc67b699257d3abb2ull,
    0xa9e9ba779e310d64ull, 0xb91be978a8169e62ull, 0xa30d09cc9468ceacull,
    0xd2b48a64dffa24a7ull, 0xe2a2755641751de4ull, 0x4698da11c224bd96ull,
    0xdf7c260044d84ee2ull, 0x32b7e0c651743db8ull, 0xdf7c260044d84ee2ull,
    0x32b7e0c651743db8ull, 0xdf7c260044d84ee2ull, 0x32b7e0c651743db8ull,
    0xa2593e30dec5ed75ull, 0xc7cdc54b23cf3dfbull, 0xeef2bac9d9aac3a2ull,
    0x89e6a528147390dfull, 0x8cf05df41fd43400ull, 0x1ce4cedb6859f263ull,
    0xdc5baf6d594ba48bull, 0xa188d684ce2db5f4ull, 0xdc5baf6d594ba48bull,
    0xa188d684ce2db5f4ull, 0xdc5baf6d594ba48bull, 0xa188d684ce2db5f4ull,
    0x99e45cbfc11098ffull, 0x165fe8de5dd921f9ull, 0x2e986dcbc6bb46fdull,
    0xb89d8f5efa1d8161ull, 0x33c99a7df8bd9474ull, 0x9b700c0e64ddcc80ull,
    0x3308296fb07fb24aull, 0xb751718176713df4ull, 0xb9f153038c465b1bull,
    0xf61aa94e6de42bf5ull, 0xce34b67d1b2c0719ull, 0x186866b8f4585024ull,
    0x578150783381c133ull, 0x4efe71d062d376ffull, 0xe08f7afd21070ea9ull,
    0x68f8b1290a2424aaull, 0x35d0777fa5661eefull, 0x0e356145cbb9ab50ull,
    0x3085f04963017e79ull, 0x9654d3320ee163d5ull, 0xb4a7d9a0121464edull,
    0x9308205226ba9d22ull, 0x081e23f861468983ull, 0xddd37f21a395a0fbull,
    0x13f9f29b727ae02cull, 0x9af7fb8ab2e150b7ull, 0x9d9b4241b2282594ull,
    0x22176ff6fa02f0a8ull, 0xe287793e8c28c714ull, 0x2011e6d7d6d358c9ull,
    0xa367b60068b11b1cull, 0xeb9b7cf0063a8f72ull, 0xa367b60068b11b1cull,
    0xeb9b7cf0063a8f72ull, 0xa367b60068b11b1cull, 0xeb9b7cf0063a8f72ull,
    0x715e77c8a12990d9ull, 0x80a667a7d4882188ull, 0x91ec07f6481e7c88ull,
    0x439ac81c1c906e96ull, 0xbbedc02e336272eeull, 0x11be8971402c9559ull,
    0xf263779388c65b03ull, 0x7ecac3e32043aff0ull, 0xf263779388c65b03ull,
    0x7ecac3e32043aff0ull, 0xf263779388c65b03ull, 0x7ecac3e32043aff0ull,
    0xb48f72cb32748cacull, 0xebb5d34884c7095full, 0x9a324f049055280aull,
    0x7705f2fdab3cfa87ull, 0x76c033386e008446ull, 0x3fa34db6529ee21bull,
};

// The parameter is the number of OpenMP threads. Both tests compare against the same tables for
// every value, so a result that depends on how the lines are split between threads fails for at
// least one of them.
class Pinned : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { omp_set_num_threads(GetParam()); }
  // The thread count outlives the test, so it is set back to the number of processors for whatever
  // runs next in the process.
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }
};

TEST_P(Pinned, FilterOutputs) { Check("filter", RunFilters(), kFilterGolden); }
TEST_P(Pinned, ScalingOutputs) { Check("scaling", RunScaling(), kScalingGolden); }

// One thread gives the serial path and eight force a split, even on machines with fewer
// processors.
INSTANTIATE_TEST_SUITE_P(Threads, Pinned, ::testing::Values(1, 8));

/* Written over its own source, a filter gives the bytes it gives into a
 * separate image: the lines still to be read are never overwritten. */
TEST(FilterInPlace, MatchesSeparateOutput) {
  for (int ch : {1, 3, 4})
    for (int res : {300, 1200}) {
      Page p = MakeTextPage(300, 240, ch, 40 + ch, 300 * ch + 3);
      p.Tail(3);
      const unsigned long seq = ch == 1 ? 0 : ch == 3 ? 1 : 2;
      char* out = nullptr;
      unsigned long status = 0;
      ASSERT_EQ(fSharpen(p.cdata(), &out, ch * 8, seq, p.w, p.h, p.bpl, res, res, 12, &status), 0);
      // A non-null pointer asks the filter to write there, and here it is the source itself. The
      // separate run has to come first, because this one destroys the input.
      char* same = p.cdata();
      ASSERT_EQ(fSharpen(p.cdata(), &same, ch * 8, seq, p.w, p.h, p.bpl, res, res, 12, &status), 0);
      // Lines are compared by their pixel bytes only, since the bytes after them may differ
      // between a fresh buffer and the page.
      for (int y = 0; y < p.h; ++y)
        ASSERT_EQ(memcmp(out + static_cast<size_t>(y) * p.bpl, p.line(y), static_cast<size_t>(p.w) * ch), 0)
            << ch << " " << res << " line " << y;
      // Only the separate image is released; same points into the page, which owns its memory.
      FreeMemory(out);
    }
  Page g = MakeTextPage(290, 250, 3, 21);
  std::vector<uint8_t> copy(g.px);
  int kernel[OVF_MAX_KERNEL], kw = 0, kh = 0, kc = 0;
  ASSERT_EQ(fGetFixedFilter(kernel, &kw, &kh, &kc, OVF_KERNEL_SMOOTH, 5, 12), OVF_SUCCESS);
  // Starts as a copy of the page, so bytes the convolution does not write, such as the other two
  // channels, are equal in both results and whole buffers can be compared.
  std::vector<uint8_t> out(g.px);
  ASSERT_EQ(fConvolveAtCenter_8u(g.data() + 1, out.data() + 1, kernel, kw, kh, kc, 8, 3, g.w, g.h, g.bpl, g.bpl, 12),
            OVF_SUCCESS);
  // Source and destination are the same address, so a line that later rows still need must be kept
  // aside before its result is stored.
  ASSERT_EQ(fConvolveAtCenter_8u(g.data() + 1, g.data() + 1, kernel, kw, kh, kc, 8, 3, g.w, g.h, g.bpl, g.bpl, 12),
            OVF_SUCCESS);
  EXPECT_EQ(out, g.px);
  // Guards against an empty success: if the convolution wrote nothing, the comparison above would
  // pass as well.
  EXPECT_NE(out, copy);
}

}  // namespace
