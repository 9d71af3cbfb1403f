/*
 * punchholefphr.cpp - the second, simpler punch-hole remover (not exported)
 *
 *   FPHRMain            dark regions near the edges of a 100-dpi proxy,
 *                       repainted in a copy of the page
 *   FPHRDetectAtPixel   rectangle, small and large circle at one proxy pixel
 *   FPHRHoleRepair      a box painted with its frame's dominant colour
 *   FPHRDrawRect        outline of a box (not called)
 *
 * Over a dark backing a hole is a dark blob within 70 proxy pixels of an
 * edge: a rectangle whose rim is light and whose inside is nearly all
 * dark, or a disc of about 17 or 25 proxy pixels. The repaint takes the
 * colour most samples of a 5-pixel frame around the box agree on, with a
 * little noise so the patch does not look pasted. The noise comes from a
 * generator of the call's own, seeded from the clock, so the application's
 * rand() sequence is left alone.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "features/punchhole.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

// Lays out the offsets of a (2r+1)-square around a centre, disc first and corners after, so that
// FPHRDetectAtPixel can count either part with one loop. Slots 0 and 1 hold the last column and
// row at which the pattern still fits the plane.
void FillDiscTable(int32_t* t, int32_t pw, int32_t ph, int32_t r, int32_t r2) {
  t[0] = pw - (r + 1);
  t[1] = ph - (r + 1);
  int32_t k = 2;
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t y = -r; y <= r; ++y)
      for (int32_t x = -r; x <= r; ++x) {
        const bool in = x * x + y * y <= r2;
        // With r = 8 the disc fills slots 2..198 and the corners 199..290; with r = 12 they fill
        // 2..442 and 443..626. The detector has these limits written out, so a new radius must
        // change them too.
        if (in == (pass == 0)) t[k++] = y * pw + x;
      }
}

}  // namespace

// rowPixels counts pixels, not bytes. The box must lie inside the image, and the outline closes
// only if width and height are the spans of the corners, both ends counted.
void FPHRDrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height, uint8_t R,
                  uint8_t G, uint8_t B, uint8_t* image, int32_t rowPixels) {
  if (image == nullptr || rowPixels <= 0) return;
  auto put = [&](int64_t x, int64_t y) {
    uint8_t* p = image + (y * rowPixels + x) * 3;
    p[0] = R;
    p[1] = G;
    p[2] = B;
  };
  for (int32_t i = 0; i < width; ++i) {
    put(left + i, top);
    put(left + i, bottom);
  }
  for (int32_t i = 0; i < height; ++i) {
    put(left, top + i);
    put(right, top + i);
  }
}

// Groups the frame samples by colour and paints the mean of the largest group over the box, bounds
// included. The box may reach off the page, as sampling and painting both clip. Returns -1 with
// the image untouched on a bad depth or image, or when no frame pixel lies on the page.
int32_t FPHRHoleRepair(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height,
                       uint8_t* image, int32_t ImageWidth, int32_t ImageHeight, int32_t bitsPerPixel) {
  (void)width;
  (void)height;
  unsigned seed = static_cast<unsigned>(time(nullptr));
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return -1;
  if (image == nullptr || ImageWidth <= 0 || ImageHeight <= 0) return -1;
  const int bpp = bitsPerPixel / 8;
  struct Cluster {
    uint8_t first[3];
    int32_t count;
    int64_t sum[3];
  };
  Cluster clusters[100];
  int32_t nc = 0;
  // A sample joins the first group whose founding colour is within 9 in each channel. Comparing
  // with the founder, not the running mean, keeps a group from drifting along a gradient: after a
  // grey founder of 200, 191..209 join and 210 does not.
  auto sample = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= ImageWidth || y >= ImageHeight) return;
    const uint8_t* p = image + (y * ImageWidth + x) * bpp;
    for (int32_t i = 0; i < nc; ++i) {
      bool same = true;
      for (int c = 0; c < bpp; ++c) same = same && std::abs(int(p[c]) - int(clusters[i].first[c])) <= 9;
      if (same) {
        ++clusters[i].count;
        for (int c = 0; c < bpp; ++c) clusters[i].sum[c] += p[c];
        return;
      }
    }
    // Once 100 groups exist, a colour that fits none is dropped, while samples that fit still
    // count.
    if (nc >= 100) return;
    Cluster& n = clusters[nc++];
    memset(&n, 0, sizeof n);
    for (int c = 0; c < bpp; ++c) {
      n.first[c] = p[c];
      n.sum[c] = p[c];
    }
    n.count = 1;
  };
  const int64_t L = left, T = top, R = right, B = bottom;
  // The rows above and below take in the corners, so the side loops run only from T to B and no
  // frame pixel counts twice.
  for (int64_t y = T - 5; y <= T - 1; ++y)
    for (int64_t x = L - 5; x <= R + 5; ++x) sample(x, y);
  for (int64_t y = B + 1; y <= B + 5; ++y)
    for (int64_t x = L - 5; x <= R + 5; ++x) sample(x, y);
  for (int64_t y = T; y <= B; ++y) {
    for (int64_t x = L - 5; x <= L - 1; ++x) sample(x, y);
    for (int64_t x = R + 1; x <= R + 5; ++x) sample(x, y);
  }
  // On a tie the group founded first stays, which favours colours met above the box.
  int32_t best = -1;
  for (int32_t i = 0; i < nc; ++i)
    if (best < 0 || clusters[i].count > clusters[best].count) best = i;
  if (best < 0) {
    PHR_LOG(1, "Divide 0.\n");
    return -1;
  }
  int32_t fill[3] = {0, 0, 0};
  for (int c = 0; c < bpp; ++c) fill[c] = static_cast<int32_t>(clusters[best].sum[c] / clusters[best].count);
  for (int64_t y = T < 0 ? 0 : T; y <= B && y < ImageHeight; ++y)
    for (int64_t x = L < 0 ? 0 : L; x <= R && x < ImageWidth; ++x) {
      // One noise value of -5..5 serves all channels of a pixel, so a colour patch varies in
      // brightness and not in tint. Without the clamp a fill of 253 with noise 4 would wrap to 1.
      const int32_t noise = static_cast<int32_t>(rand_r(&seed) % 11) - 5;
      uint8_t* p = image + (y * ImageWidth + x) * bpp;
      for (int c = 0; c < bpp; ++c) {
        const int32_t v = fill[c] + noise;
        p[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  return 0;
}

// Hits are appended to the three lists and the return value is 0 either way, so the caller
// compares the counts before and after. The rectangle and circle tests are independent, and one
// blob may enter several lists. The tables must be built for the same pw, because their offsets
// step over rows.
int32_t FPHRDetectAtPixel(int32_t a, int32_t b, const uint8_t* dark, int32_t pw, int32_t ph, const int32_t* large,
                          const int32_t* small, FPHRHoleRecord* rects, int32_t* nRects, FPHRHoleRecord* smallCircles,
                          int32_t* nSmall, FPHRHoleRecord* largeCircles, int32_t* nLarge) {
  if (dark == nullptr || large == nullptr || small == nullptr || rects == nullptr || nRects == nullptr ||
      smallCircles == nullptr || nSmall == nullptr || largeCircles == nullptr || nLarge == nullptr)
    return 0;
  if (a < 5 || b < 5 || a > pw - 6 || b > ph - 6) return 0;
  auto D = [&](int32_t x, int32_t y) { return dark[static_cast<int64_t>(y) * pw + x] != 0; };
  for (int32_t k = 1; k <= 5; ++k)
    if (!D(a, b - k) || !D(a, b + k) || !D(a - k, b) || !D(a + k, b)) return 0;
  // Counts the columns of the 11 x 11 block that hold a light pixel, not the pixels themselves, so
  // a light streak down the block costs less than one across it.
  int32_t lightColumns = 0;
  for (int32_t x = a - 5; x <= a + 5; ++x) {
    bool light = false;
    for (int32_t y = b - 5; y <= b + 5 && !light; ++y) light = !D(x, y);
    lightColumns += light;
  }
  if (lightColumns > 3) return 0;
  // Distance to the first light pixel on each arm. The search starts at 6 because 1..5 are known
  // to be dark; 0 means no light pixel was met within 40.
  int32_t up = 0, down = 0, lreach = 0, rreach = 0;
  for (int32_t k = 6; k <= 40 && b - k >= 0; ++k)
    if (!D(a, b - k)) {
      up = k;
      break;
    }
  for (int32_t k = 6; k <= 40 && b + k <= ph - 1; ++k)
    if (!D(a, b + k)) {
      down = k;
      break;
    }
  for (int32_t k = 6; k <= 40 && a - k >= 0; ++k)
    if (!D(a - k, b)) {
      lreach = k;
      break;
    }
  for (int32_t k = 6; k <= 40 && a + k <= pw - 1; ++k)
    if (!D(a + k, b)) {
      rreach = k;
      break;
    }
  // FPHRMain clears the outermost rows and columns, so a reach that ends there marks a blob cut
  // off by the border, not a real rim. A reach of 0 cannot trigger this, as the centre is at least
  // 5 away from each side.
  if (a - lreach == 0 || b - up == 0 || a + rreach == pw - 1 || b + down == ph - 1) return 0;
  if (up && down && lreach && rreach) {
    const int32_t left = a - lreach, top = b - up, right = a + rreach, bottom = b + down;
    const int32_t bw = lreach + rreach + 1, bh = up + down + 1;
    if (bw <= 60 && bh <= 60) {
      // Counts dark pixels on the rim and on the line just outside it, at most 4 * (bw + bh)
      // samples. The limit is thus a tenth: a 19 x 19 box has 152 samples and passes with up to 15
      // dark.
      int32_t rim = 0;
      for (int32_t x = left; x <= right; ++x) {
        rim += D(x, top) + D(x, bottom);
        if (top > 0) rim += D(x, top - 1);
        if (bottom < ph - 1) rim += D(x, bottom + 1);
      }
      for (int32_t y = top; y < top + bh; ++y) {
        rim += D(left, y) + D(right, y);
        if (left > 0) rim += D(left - 1, y);
        if (right < pw - 1) rim += D(right + 1, y);
      }
      if (rim < 0.4 * (bw + bh)) {
        int32_t inner = 0;
        for (int32_t y = top + 1; y <= bottom - 1; ++y)
          for (int32_t x = left + 1; x <= right - 1; ++x) inner += D(x, y);
        // Each reach is at least 6 here, so the inside is at least 11 x 11 and the divisor is not
        // zero.
        const double f = static_cast<double>(inner) / ((bw - 2) * (bh - 2));
        const bool square = std::abs(bw - bh) <= 2;
        // These sizes pass above 80% dark, others only above 90%. A perfect 17-pixel disc fails
        // both: its reaches are 9, its inside is 17 x 17, and 197 of 289 is 0.68.
        const bool sized = (square && bw >= 14 && bw <= 19 && bh >= 14 && bh <= 19) ||
                           (square && bw >= 22 && bw <= 27 && bh >= 22 && bh <= 27) ||
                           (bw >= 22 && bw <= 27 && bh >= 31 && bh <= 36) ||
                           (bh >= 22 && bh <= 27 && bw >= 31 && bw <= 36);
        if ((f > 0.9 || (f > 0.8 && sized)) && *nRects < FPHR_MAX_HOLES)
          rects[(*nRects)++] = FPHRHoleRecord{left, top, right, bottom, bw, bh, f, rim / (4.0 * (bw + bh))};
      }
    }
  }
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  const int64_t centre = static_cast<int64_t>(b) * pw + a;
  // A radius-8 disc met at its centre turns light at step 9. The position limits keep the 17 x 17
  // pattern inside the plane.
  if (in(up, 7, 9) && in(down, 7, 9) && in(lreach, 7, 9) && in(rreach, 7, 9) && a >= 8 && a <= pw - 9 && b >= 8 &&
      b <= ph - 9) {
    int32_t outer = 0, disc = 0;
    for (int32_t i = 199; i <= 290; ++i) outer += dark[centre + small[i]] != 0;
    // Fewer than 20% of the 92 corner pixels may be dark (18.4), and more than 80% of the 197 disc
    // pixels must be (157.6).
    if (outer < 18.4) {
      for (int32_t i = 2; i <= 198; ++i) disc += dark[centre + small[i]] != 0;
      if (disc > 157.6 && *nSmall < FPHR_MAX_HOLES)
        smallCircles[(*nSmall)++] = FPHRHoleRecord{a - 8, b - 8, a + 8, b + 8, 17, 17, disc / 197.0, outer / 92.0};
    }
  }
  // Two of the four reaches are enough here, so a rim that is ragged or joined to a shadow on two
  // sides still gets to the pattern test. That test asks for over 90% of 441 dark inside (396.9)
  // and under 30% of 184 outside (55.2).
  const int32_t near13 = in(up, 11, 13) + in(down, 11, 13) + in(lreach, 11, 13) + in(rreach, 11, 13);
  if (near13 >= 2 && a >= 12 && a <= pw - 13 && b >= 12 && b <= ph - 13) {
    int32_t outer = 0, disc = 0;
    for (int32_t i = 443; i <= 626; ++i) outer += dark[centre + large[i]] != 0;
    if (outer < 55.2) {
      for (int32_t i = 2; i <= 442; ++i) disc += dark[centre + large[i]] != 0;
      if (disc > 396.9 && *nLarge < FPHR_MAX_HOLES)
        largeCircles[(*nLarge)++] = FPHRHoleRecord{a - 12, b - 12, a + 12, b + 12, 25, 25, disc / 441.0, outer / 184.0};
    }
  }
  return 0;
}

// Returns 0 whether or not holes were found, and -1 on bad input or lack of memory. A null *pDes
// is replaced by a new buffer, which the caller then owns; otherwise it must have room for the
// whole page and may be pSrc itself.
int32_t FPHRMain(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, int32_t XRes, int32_t YRes,
                 int32_t ScanMode, int32_t BGColor, uint8_t** pDes) {
  PHR_LOG(3, "FPHR Start.\n");
  PHR_LOG(3, "ImageWidth=%d\n", ImageWidth);
  PHR_LOG(3, "ImageHeight=%d\n", ImageHeight);
  PHR_LOG(3, "XRes=%d, YRes=%d\n", XRes, YRes);
  PHR_LOG(3, "ScanMode=%d\n", ScanMode);
  PHR_LOG(3, "BGColor=%d\n", BGColor);
  /* A 1-bit page has no dark plane to look at and would be copied as
   * nothing: it is refused. */
  if (ScanMode == 1 || pSrc == nullptr || pDes == nullptr || ImageWidth <= 0 || ImageHeight <= 0 || XRes <= 0 ||
      YRes <= 0) {
    PHR_LOG(1, "Error! Bad value.\n");
    return -1;
  }
  const int32_t bits = ScanMode == 2 ? 8 : 24, bpp = bits / 8;
  const uint64_t bytes = static_cast<uint64_t>(ImageWidth) * static_cast<uint64_t>(ImageHeight) * bpp;
  if (bytes > UINT64_C(0xFFFFFFFF)) return -1;
  DebugSaveImage(1, pSrc, ImageWidth, ImageHeight, ImageWidth * bpp, bpp == 1 ? 2 : 4, XRes, YRes,
                 "FPHRInputImg.tif");
  const int64_t pw64 = static_cast<int64_t>(ImageWidth) * 100 / XRes, ph64 = static_cast<int64_t>(ImageHeight) * 100 / YRes;
  const int32_t pw = static_cast<int32_t>(pw64), ph = static_cast<int32_t>(ph64);
  // Source pixels per proxy pixel with 10 fraction bits: 300 dpi gives 3072, which is 3, and 150
  // dpi gives 1536, which is 1.5.
  const int64_t Jx = static_cast<int64_t>(XRes) * 1024 / 100, Jy = static_cast<int64_t>(YRes) * 1024 / 100;
  const uint64_t pn = static_cast<uint64_t>(pw) * static_cast<uint64_t>(ph);
  OvBuffer<uint8_t> dark = OvAlloc<uint8_t>(pn), found = OvAlloc<uint8_t>(pn);
  // A tiny page can have an empty proxy. That is no error: the scan is skipped and the page comes
  // back as copied.
  if ((pn != 0 && (!dark || !found))) {
    PHR_LOG(1, "Memory allocate failed.\n");
    return -1;
  }
  if (*pDes == nullptr) {
    *pDes = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL));
    if (*pDes == nullptr) {
      PHR_LOG(1, "Memory allocate failed.\n");
      return -1;
    }
  }
  uint8_t* out = *pDes;
  if (out != pSrc) memmove(out, pSrc, static_cast<size_t>(bytes));
  OvBuffer<int32_t> large = OvAlloc<int32_t>(627), small = OvAlloc<int32_t>(291);
  OvBuffer<int64_t> colStep = OvAlloc<int64_t>(pw > 0 ? pw : 1), rowStart = OvAlloc<int64_t>(ph > 0 ? ph : 1);
  if (!large || !small || !colStep || !rowStart) {
    PHR_LOG(1, "Memory allocate failed.\n");
    return -1;
  }
  FillDiscTable(large.get(), pw, ph, 12, 144);
  FillDiscTable(small.get(), pw, ph, 8, 64);
  // Each step is the difference of two truncated positions, so rounding does not add up along the
  // row: at 150 dpi the steps are 1, 2, 1, 2 pixels.
  for (int32_t i = 0; i < pw; ++i) colStep.get()[i] = (((i + 1) * Jx >> 10) - (i * Jx >> 10)) * bpp;
  for (int32_t k = 0; k < ph; ++k) rowStart.get()[k] = static_cast<int64_t>(ImageWidth) * ((k * Jy) >> 10) * bpp;
  uint8_t* dk = dark.get();
  for (int32_t k = 0; k < ph; ++k) {
    const uint8_t* p = pSrc + rowStart.get()[k];
    for (int32_t i = 0; i < pw; ++i) {
      const int32_t g = bpp == 1 ? p[0] : (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
      dk[static_cast<int64_t>(k) * pw + i] = g <= 129 ? 255 : 0;
      p += colStep.get()[i];
    }
  }
  if (pw > 0 && ph > 0) {
    // The border is made light so that a dark area running off the page ends there, which the
    // detector's edge test relies on.
    for (int32_t i = 0; i < pw; ++i) dk[i] = dk[static_cast<int64_t>(ph - 1) * pw + i] = 0;
    for (int32_t k = 0; k < ph; ++k) dk[static_cast<int64_t>(k) * pw] = dk[static_cast<int64_t>(k) * pw + pw - 1] = 0;
  }
  FPHRHoleRecord rects[FPHR_MAX_HOLES], smalls[FPHR_MAX_HOLES], larges[FPHR_MAX_HOLES];
  int32_t nr = 0, ns = 0, nl = 0;
  if (pw > 12 && ph > 12) {
    uint8_t* fd = found.get();
    for (int32_t y = 6; y <= ph - 7; ++y)
      for (int32_t x = 6; x <= pw - 7; ++x) {
        if (!(x <= 70 || x >= pw - 70 || y <= 70 || y >= ph - 70)) continue;
        const int64_t p = static_cast<int64_t>(y) * pw + x;
        // Pixels inside a recorded box are not tried as centres; otherwise the neighbours would
        // record the same hole again and fill the lists.
        if (!dk[p] || fd[p]) continue;
        const int32_t r0 = nr, s0 = ns, l0 = nl;
        FPHRDetectAtPixel(x, y, dk, pw, ph, large.get(), small.get(), rects, &nr, smalls, &ns, larges, &nl);
        auto markFound = [&](const FPHRHoleRecord& r) {
          for (int32_t yy = r.top; yy <= r.top + r.height - 1; ++yy)
            for (int32_t xx = r.left; xx <= r.left + r.width - 1; ++xx)
              if (xx >= 0 && yy >= 0 && xx < pw && yy < ph) fd[static_cast<int64_t>(yy) * pw + xx] = 255;
        };
        for (int32_t i = r0; i < nr; ++i) markFound(rects[i]);
        for (int32_t i = s0; i < ns; ++i) markFound(smalls[i]);
        for (int32_t i = l0; i < nl; ++i) markFound(larges[i]);
      }
  }
  const FPHRHoleRecord* lists[3] = {rects, smalls, larges};
  const int32_t counts[3] = {nr, ns, nl};
  // The dark plane was complete before the first repaint, so working in place does not disturb
  // detection.
  for (int k = 0; k < 3; ++k)
    for (int32_t i = 0; i < counts[k]; ++i) {
      const FPHRHoleRecord& r = lists[k][i];
      // The box grows by one proxy pixel on each side before scaling: at 300 dpi, left 20 and
      // right 36 become 57 and 111. A circle with left 0 gives a negative coordinate, which
      // FPHRHoleRepair clips.
      FPHRHoleRepair(static_cast<int32_t>(((r.left - 1) * Jx) >> 10), static_cast<int32_t>(((r.top - 1) * Jy) >> 10),
                     static_cast<int32_t>(((r.right + 1) * Jx) >> 10),
                     static_cast<int32_t>(((r.bottom + 1) * Jy) >> 10),
                     static_cast<int32_t>(((r.width + 2) * Jx) >> 10), static_cast<int32_t>(((r.height + 2) * Jy) >> 10),
                     out, ImageWidth, ImageHeight, bits);
    }
  DebugSaveImage(1, out, ImageWidth, ImageHeight, ImageWidth * bpp, bpp == 1 ? 2 : 4, XRes, YRes,
                 "FPHROutputImg.tif");
  PHR_LOG(3, "FPHR End.\n");
  return 0;
}
