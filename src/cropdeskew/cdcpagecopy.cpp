/*
 * cdcpagecopy.cpp - what the engine's page services share
 *
 *   cdcDstBitsForSeq, cdcMapPageResult, cdcCopyLinesToLayout, cdcMakeLinePointers
 */
#include "cropdeskew/cdcpagecopy.h"

#include <cstring>

#include "cropdeskew/cdccontext.h"

// srcBits is tested only against 8; any other value counts as colour, and dstSeq alone then picks
// 24 or 32.
int cdcDstBitsForSeq(long srcBits, long dstSeq) {
  if (srcBits == 8) return dstSeq == 0 ? 8 : 0;
  if (dstSeq == 1 || dstSeq == 3) return 24;
  if (dstSeq == 2 || dstSeq == 4 || dstSeq == 5) return 32;
  return 0;
}

// Both outputs are needed to tell causes apart: -2 and -10 share message -4003, while -2 and
// unlisted negatives share status -1007. Zero and positive codes other than 2 and 102 give 0, 0.
void cdcMapPageResult(int rc, long* msg, long* status) {
  switch (rc) {
    case 2:
    case 102:
    case -102: *msg = 0; *status = -1024; return;
    case -2: *msg = -4003; *status = -1007; return;
    case -3: *msg = -4004; *status = -1015; return;
    case -4: *msg = -4002; *status = -1014; return;
    case -9: *msg = -4001; *status = -1012; return;
    case -10: *msg = -4003; *status = -1013; return;
    default:
      if (rc < 0) {
        *msg = -4000;
        *status = -1007;
      } else {
        *msg = 0;
        *status = 0;
      }
  }
}

// srcBpp and dstBpp count bytes, not bits.
int cdcCopyLinesToLayout(const CDCSrcLines& lines, int srcBpp, int srcSeq, uint8_t* dst, long dstStride,
                         int dstBpp, int dstSeq, long w, long h) {
  if (srcBpp == dstBpp && srcSeq == dstSeq) {
    for (long i = 0; i < h; ++i) {
      uint8_t* d = dst + i * dstStride;
      // A line already in place is skipped. Going in ascending order, a line moved up overwrites
      // only source lines that are already copied, so this loop must stay serial.
      if (lines[i] != d) std::memmove(d, lines[i], static_cast<size_t>(w) * srcBpp);
    }
    return 1;
  }
  int sp[4], dp[4];
  int rc = cdcGetRGBChannelSequence(srcBpp, srcSeq, sp);
  if (rc < 1) return rc;
  rc = cdcGetRGBChannelSequence(dstBpp, dstSeq, dp);
  if (rc < 1) return rc;
  const int extraSrc = srcBpp == 4 ? sp[3] : 0;
#pragma omp parallel for schedule(static)
  // Rows run in no fixed order here, so a destination row must not overlap another row's source.
  for (long i = 0; i < h; ++i) {
    const uint8_t* s = lines[i];
    uint8_t* d = dst + i * dstStride;
    for (long k = 0; k < w; ++k, s += srcBpp, d += dstBpp) {
      // All four bytes are read before any write, so a pixel may be converted onto itself.
      const uint8_t r = s[sp[0]], g = s[sp[1]], b = s[sp[2]], e = s[extraSrc];
      if (dstBpp == 4) d[dp[3]] = e;
      d[dp[0]] = r;
      d[dp[1]] = g;
      d[dp[2]] = b;
    }
  }
  return 1;
}

unsigned char** cdcMakeLinePointers(unsigned char* pBase1, int64_t n1, unsigned char* pBase2, int64_t n2,
                                    int64_t bytesPerLine) {
  if (n1 < 0 || n2 < 0) return nullptr;
  const uint64_t size = (static_cast<uint64_t>(n1) + static_cast<uint64_t>(n2)) * sizeof(unsigned char*);
  // With no lines at all one byte is still requested, so an empty request is not mistaken for a
  // failure.
  unsigned char** rows = static_cast<unsigned char**>(cdcAllocInternal(nullptr, size ? size : 1));
  if (!rows) return nullptr;
  for (int64_t i = 0; i < n1; ++i) rows[i] = pBase1 + i * bytesPerLine;
  // Numbering runs on across the blocks: with n1 = 100, rows[100] is the first line of pBase2.
  for (int64_t j = 0; j < n2; ++j) rows[n1 + j] = pBase2 + j * bytesPerLine;
  return rows;
}
