/*
 * cdcsmergetwosides.cpp - the merge-two-sides entry points and the carrier-
 *                         sheet type store
 *
 *   m2sSetCarrierSheetType, m2sIsCarrierSheet, m2sResetM2S,
 *   m2sMergeTwoSides_2D, m2sMergeTwoSides, m2sCarrierSheet_2D,
 *   m2sCarrierSheet, m2sCSReadImage_2D, m2sCSReadImage,
 *   m2sCSReadMergedImage, m2sFitImage, m2sMapPassResult, m2sMapReadResult,
 *   m2sDepthOfSeq
 *
 * Fitting. The merged image is written once, straight into the output when
 * the output is at least as large, and then moved row by row through one
 * line buffer to its place (centred across, top kept); a cut output reads
 * from a temporary. The pad line is built once and copied into every row;
 * the noise is one rand() per channel through a clamp table.
 */
#include "carriersheet/cdcsmergetwosides.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "carriersheet/cdcscarriersheet.h"
#include "carriersheet/cdcspass.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"

namespace {

const char* const kUnit = "CDCSMergeTwoSides";

// Read through m2sSetCarrierSheetType(0, 0) when a pass starts and handed to the engine in the
// carrier parameters.
int CarrierSheetType = 0; /* 0..63; resets leave it alone */
// Output size in pixels of the last strip pass, replaced by the size the read step reports. Both
// reads refuse to run while either value is 0, so a failed or rejected pass must leave zeros here.
long lM2SDstWidth = 0;
long lM2SDstHeight = 0;
/* The page the last successful pass read (width, lines, bits per pixel),
 * waiting for its read; 0 when no pass waits. A read of another page, or a
 * second read of one pass, is out of order: the output would be sized from
 * the page the pass saw and written from the page the read was given. */
long lM2SPassWidth = 0;
long lM2SPassHeight = 0;
long lM2SPassBitsPerPixel = 0;

// Zeros can't match a page, because the order check in m2sCSReadImage_2D also demands a width
// above 0.
void ForgetPass() { lM2SPassWidth = lM2SPassHeight = lM2SPassBitsPerPixel = 0; }

// Turns an engine failure code into the caller's message and status. Positive codes leave both
// untouched, so callers preset them to 0. Zero and codes without a case of their own, such as -7,
// end in the default pair -4003 / -1007.
void MapCode(int code, long* msg, long* status) {
  if (code > 0) return;
  switch (code) {
    case -10: *msg = -4003, *status = -1013; break;
    case -9: *msg = -4001, *status = -1012; break;
    case -4: *msg = -4002, *status = -1006; break;
    case -3: *msg = -4004, *status = -1015; break;
    default: *msg = -4003, *status = -1007; break;
  }
}

/* The read steps' table: the Msg, the status, and whether to fit. */
void MapRead(int rr, bool haveOut, long* msg, long* status, bool* fit, bool* clear) {
  *fit = false;
  *clear = false;
  // Differs from MapCode for -4, whose status is -1014 here and -1006 there, so the two tables
  // can't be swapped.
  switch (rr) {
    case -10: *msg = -4003, *status = -1013; return;
    case -9: *msg = -4001, *status = -1012; return;
    case -4: *msg = -4002, *status = -1014; return;
    case -3: *msg = -4004, *status = -1015; return;
    case -2: *msg = -4003, *status = -1007; return;
    // Keeps the message at 0 and still asks for fitting: the image is delivered, and only the
    // status -1024 tells it from a plain success.
    case 2: *msg = 0, *status = -1024, *fit = true; return;
    default: break;
  }
  // Must come before the test for negative codes, which would otherwise take -102 for an ordinary
  // failure. Both signs count as success when an output with a size exists, and as a failure that
  // clears the sizes when it doesn't.
  if (rr == 102 || rr == -102) {
    if (haveOut) {
      *msg = 0, *status = 0, *fit = true;
    } else {
      *msg = -4005, *status = -1015, *clear = true;
    }
    return;
  }
  // Negative codes without a case above, for example -6, give -4000 / -1007 and clear the stored
  // output size.
  if (rr < 0) {
    *msg = -4000, *status = -1007, *clear = true;
    return;
  }
  *msg = 0, *status = 0, *fit = true;
}

// The bit 0x10000000 is in each result, also for mode 0, 2 or an unknown mode. Modes 1, 3, 4 and 5
// share 0x1000 on top of it; 3 adds 0x8000, 4 adds 0x400000 and 5 adds 0x20000000.
int64_t ModeErode(int mode) {
  switch (mode) {
    case 1: return 0x10001000;
    case 3: return 0x10009000;
    case 4: return 0x10401000;
    case 5: return 0x30001000;
    default: return 0x10000000;
  }
}

// Looks at the low two bits only and lets 1 and 3 through: 5 gives 1, 7 gives 3, while 2 and 4
// give 0.
int DocTypeWord(int v) { return (v & 3) == 1 ? 1 : (v & 3) == 3 ? 3 : 0; }

/* Edge fills narrowed by 0.02 inch where a negative extra crop already
 * takes the edge away. */
void AdjustEdgeFill(long unit, long exT, long exB, long exL, long exR, long* fT, long* fB, long* fL, long* fR) {
  // The narrowing step, which is also the smallest width a narrowed fill can get. The cast drops
  // the fraction: a unit of 1000 gives 20.
  const long m = (long)(0.02 * unit);
  // Acts only when the extra crop is negative and at least lim inches in size, and the fill is
  // wider than m. With unit 1000 and a top crop of -60, a fill of 50 becomes 30, a fill of 30
  // stops at the floor of 20, and a fill of 20 stays as it is. A crop of -59 changes nothing.
  auto adjust = [&](long ex, long* f, double lim, const char* fmt) {
    if (ex < 0 && *f > m && ex <= -(long)(lim * unit)) {
      *f = *f - m > m ? *f - m : m;
      CDC_LOG_AS(kUnit, 2, "AdjustEdgeFill", "%s", fmt);
    }
  };
  // Top and bottom need a crop of 0.06 inch before the fill shrinks, the left and right sides only
  // 0.04.
  adjust(exT, fT, 0.06, "In: Adjust EdgeFill range: lEdgeFill_Top\n");
  adjust(exL, fL, 0.04, "In: Adjust EdgeFill range: lEdgeFill_Left\n");
  adjust(exR, fR, 0.04, "In: Adjust EdgeFill range: lEdgeFill_Right\n");
  adjust(exB, fB, 0.06, "In: Adjust EdgeFill range: lEdgeFill_Bottom\n");
}

/* Output buffer of a call: the caller's, grown or reused to `size`, or a
 * new one. *allocated tells whether this call made it. */
unsigned char* TakeOutput(unsigned char** pp, uint64_t size, bool* allocated) {
  *allocated = false;
  // Only a buffer made in this branch sets *allocated, and that flag is what later lets DropOutput
  // free it. A buffer the caller brought is therefore never freed on failure.
  if (*pp == nullptr) {
    unsigned char* p = (unsigned char*)cdcAlloc(nullptr, size);
    if (p != nullptr) {
      *pp = p;
      *allocated = true;
    }
    return p;
  }
  // The block may come back at another address, so the caller's pointer is replaced. When the
  // request fails, *pp keeps the old pointer and the caller still owns that buffer.
  unsigned char* p = (unsigned char*)cdcAlloc(*pp, size);
  if (p != nullptr) *pp = p;
  return p;
}

// Frees an output only if the current call made it, and clears the caller's pointer so that no
// freed address is handed back and a second drop does nothing.
void DropOutput(unsigned char** pp, bool allocated, const char* what) {
  if (pp != nullptr && allocated && *pp != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-%s=%p\n", what, (void*)*pp);
    FreeMemoryBlock(*pp);
    *pp = nullptr;
  }
}

/* Everything a read of the strip road shares with the whole-page merge:
 * targets, the read itself (a callback) and the fitting. */
struct Target {
  // An alias of either the caller's output or temp, so it is never freed through this pointer.
  unsigned char* merge = nullptr;  /* where the read writes */
  // Bytes from row to row in the merge target. It can be larger than a merged row needs, because a
  // new output uses the larger of the merged and the final stride.
  int64_t mergeStride = 0;
  unsigned char* temp = nullptr;   /* a temporary, when the output cuts */
  // Tells DropOutput whether the output may be freed after a failure. The temporary doesn't count
  // here; ReleaseTemp handles it.
  bool allocated = false;
};

/* Picks the read target of a W x H image for an outW x outH output of
 * stride D and bytes-per-pixel b (Part of both roads). 1, -9 when a new
 * output could not be made, -8 when a temporary or a grown output failed. */
int PickTarget(unsigned char** pp, int W, int H, int outW, int outH, int64_t mS, int64_t D, Target* t) {
  // A new output must hold the merged image first and the fitted one afterwards, so it takes the
  // larger stride and the larger height. For 24 bits, a 1000 x 1500 image and a 1200 x 1400
  // output, the strides are 3000 and 3600, and the buffer gets 3600 x 1500 bytes.
  const int64_t maxS = mS > D ? mS : D;
  const int64_t maxH = H > outH ? H : outH;
  if (*pp == nullptr) {
    const uint64_t size = (uint64_t)maxS * (uint64_t)maxH;
    if (TakeOutput(pp, size, &t->allocated) == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
      return -9;
    }
    t->merge = *pp;
    t->mergeStride = maxS;
    return 1;
  }
  // With an existing buffer and an output at least as large both ways, the merged image fits
  // inside the output at stride D. The read writes straight into it and m2sFitImage then shifts
  // the rows within the same buffer.
  if (outW >= W && outH >= H) {
    const uint64_t size = (uint64_t)D * (uint64_t)outH;
    if (TakeOutput(pp, size, &t->allocated) == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
      return -8;
    }
    t->merge = *pp;
    t->mergeStride = D;
    return 1;
  }
  // The output cuts the image in at least one direction, so the output buffer is too small to take
  // the read. It gets its final size, and the whole merged image goes into a temporary.
  const uint64_t size = (uint64_t)D * (uint64_t)outH;
  if (TakeOutput(pp, size, &t->allocated) == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
    return -8;
  }
  const uint64_t tsize = (uint64_t)mS * (uint64_t)H;
  t->temp = (unsigned char*)cdcAllocInternal(nullptr, tsize);
  if (t->temp == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)tsize);
    // The output may already have been regrown here, and the caller keeps it. The code -8 instead
    // of -9 makes m2sMergeTwoSides_2D report the output sizes in spite of the failure, and keeps
    // ReadAndFit from asking for an engine reset.
    return -8;
  }
  t->merge = t->temp;
  t->mergeStride = mS;
  return 1;
}

// Does nothing when no temporary was needed. It has to run after the fitting, because merge points
// into the same block.
void ReleaseTemp(Target* t, const char* what) {
  if (t->temp != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-%s=%p\n", what, (void*)t->temp);
    FreeMemoryInternal(t->temp);
    t->temp = nullptr;
  }
}

}  // namespace

// Status values for a pass: 2 and 102 are successes with the status -1024, other positive results
// give 0 / 0, and the rest goes through MapCode. Unlike in a read, -102 has no meaning of its own
// here and ends as -4003 / -1007.
void m2sMapPassResult(int r, long* plMsg, long* plStatus) {
  *plMsg = 0;
  *plStatus = 0;
  if (r == 2 || r == 102)
    *plStatus = -1024;
  else if (r <= 0)
    MapCode(r, plMsg, plStatus);
}

// Gives MapRead's table to callers outside this unit, with the two flags as 0 or 1. For example, r
// = 102 with nHaveOutput = 0 gives -4005 / -1015, no fit, and clear set.
void m2sMapReadResult(int r, int nHaveOutput, long* plMsg, long* plStatus, int* pnFit, int* pnClear) {
  bool fit = false, clear = false;
  MapRead(r, nHaveOutput != 0, plMsg, plStatus, &fit, &clear);
  *pnFit = fit ? 1 : 0;
  *pnClear = clear ? 1 : 0;
}

// The output depth follows from the channel sequence alone, not from the source's bits per pixel:
// a 24-bit source read with sequence 0 gives 8 bits per pixel, and with sequence 2 it gives 32.
// Values out of range also give 32, so a range check is up to the callers.
int m2sDepthOfSeq(long seq) {
  if (seq == 0) return 8;
  if (seq == 1 || seq == 3) return 24;
  return 32;
}

// Stores only when nDoSet is above 0, and otherwise just returns the current type. A type of 64 or
// more is stored as 0, not refused.
int m2sSetCarrierSheetType(int nDoSet, unsigned int nType) {
  if (nDoSet > 0) CarrierSheetType = nType >= 64u ? 0 : (int)nType;
  CDC_LOG(kUnit, 4, ": CarrierSheetType=%d\n", CarrierSheetType);
  return CarrierSheetType;
}

int m2sIsCarrierSheet(void) {
  const int v = cdcsGetIsCarrierSheet();
  CDC_LOG(kUnit, 4, ": IsSheet=%d\n", v);
  return v;
}

// Puts the engine and the one-call modes back to their start. The stored output size isn't
// cleared; it is the forgotten pass that makes a following m2sCSReadImage_2D fail as out of order.
void m2sResetM2S(void) {
  CDC_LOG(kUnit, 6, "In\n");
  ForgetPass();
  cdcsResetCDCS();
  cdcClearFixedSizeResult();
  cdcSetSwitchBgMode(0);
  cdcSetPageMode(0);
  CDC_LOG(kUnit, 6, "Out\n");
}

// Moves a merged W x H image of stride S into an outW x outH output of stride D, centred across
// and padded or cut at the right places. When both share a buffer, D must not exceed S: output row
// i then ends before source row i + 1 starts, so going from top to bottom never overwrites a row
// still to be read. PickTarget chooses its strides to keep this. Returns 1, -9 for memory, or -5
// when the channel order isn't known.
int m2sFitImage(const unsigned char* pMerged, int64_t S, int W, int H, unsigned char* pOut, int64_t D, int outW,
                int outH, int b, int lDstChannelSeq, const int64_t pad[3], int noise, const unsigned char* pIRMerged,
                int64_t iS, unsigned char* pIROut, int64_t iD, unsigned char irPad) {
  // The infrared plane joins in only with a source, a target and a stride. Otherwise its line
  // buffers take no bytes.
  const bool ir = pIROut != nullptr && pIRMerged != nullptr && iD > 0;
  const int64_t irS = ir ? iS : 0, irD = ir ? iD : 0;
  // One block serves four buffers laid end to end: a merged line (S), a pad line (D), and the same
  // two for infrared. One free releases them together.
  const uint64_t memSize = (uint64_t)(S + D + irS + irD);
  unsigned char* mem = (unsigned char*)cdcAllocInternal(nullptr, memSize > 0 ? memSize : 1);
  if (mem == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)memSize);
    return -9;
  }
  unsigned char* line = mem;
  unsigned char* padLine = line + S;
  unsigned char* irLine = padLine + D;
  unsigned char* irPadLine = irLine + irS;
  int* T = nullptr;
  if (noise) {
    T = (int*)cdcAllocInternal(nullptr, 288 * sizeof(int));
    if (T == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)(288 * sizeof(int)));
      FreeMemoryInternal(mem);
      return -9;
    }
    // Clamps without a branch. The index is 16 + value + noise with noise from -6 to 6, so it runs
    // from 10 to 277 and stays inside the 288 entries. Value 3 with noise -6 reads entry 13, which
    // is 0; value 250 with noise 6 reads entry 272, which is 255.
    for (int k = 0; k < 288; ++k) T[k] = k < 16 ? 0 : k >= 272 ? 255 : k - 16;
  }
  int result = 1;
  const bool sizesDiffer = outW != W || outH != H;
  // x0 is the first merged column kept, and l and e bound the image's columns in the output. W =
  // 1000 and outW = 1201 give l = 100 and e = 1100, so 100 columns of padding on the left and 101
  // on the right. With outW = 901, x0 is 49: 49 columns are cut on the left and 50 on the right.
  int x0, l, e;
  if (outW < W) {
    x0 = (W - outW) / 2;
    l = 0;
    e = outW;
  } else {
    x0 = 0;
    l = (outW - W) / 2;
    e = l + W;
  }
  int pos[4] = {0, 0, 0, 0};
  do {
    // Nothing has to move only if buffer, stride and size all agree. With equal sizes but
    // different strides the rows still have to be closed up from S to D.
    const bool inPlace = pMerged == pOut && S == D && !sizesDiffer;
    if (!inPlace) {
      // With equal sizes the image covers each output row and there are no rows below it, so the
      // pad line is never read and needn't be built.
      if (sizesDiffer) {
        if (b == 1) {
          std::memset(padLine, (int)(pad[0] & 0xFF), (size_t)outW);
        } else {
          if (cdcGetRGBChannelSequence(b, lDstChannelSeq, pos) != 1) {
            // Leaves through the common end so that the line block and the clamp table are freed.
            // The infrared plane is then left unfitted too.
            result = -5;
            break;
          }
          for (int x = 0; x < outW; ++x) {
            unsigned char* p = padLine + (int64_t)x * b;
            // Written before the three colours on purpose: where pos[3] is the same position as a
            // colour, as it would be in a 3-byte pixel if it kept its initial 0, the colour
            // overwrites the 0.
            p[pos[3]] = 0;
            p[pos[0]] = (unsigned char)(pad[0] & 0xFF);
            p[pos[1]] = (unsigned char)(pad[1] & 0xFF);
            p[pos[2]] = (unsigned char)(pad[2] & 0xFF);
          }
        }
      } else if (b != 1) {
        cdcGetRGBChannelSequence(b, lDstChannelSeq, pos);
      }
      // Applied to padding only, never to image pixels. Each of the three colours gets its own
      // random step, so the noise isn't neutral grey, and the fourth byte of a 32-bit pixel stays
      // at 0.
      auto addNoise = [&](unsigned char* r, int from, int to) {
        if (!noise) return;
        for (int x = from; x < to; ++x) {
          unsigned char* p = r + (int64_t)x * b;
          if (b == 1) {
            p[0] = (unsigned char)T[16 + p[0] + (rand() % 13) - 6];
          } else {
            for (int k = 0; k < 3; ++k) p[pos[k]] = (unsigned char)T[16 + p[pos[k]] + (rand() % 13) - 6];
          }
        }
      };
      for (int i = 0; i < outH; ++i) {
        unsigned char* r = pOut + (int64_t)i * D;
        if (i < H) {
          // The row is saved first because the output may be the same buffer: the shifted pixels
          // and the left padding would otherwise overwrite pixels of this row not yet moved.
          std::memcpy(line, pMerged + (int64_t)i * S, (size_t)S);
          std::memmove(r + (int64_t)l * b, line + (int64_t)x0 * b, (size_t)(e - l) * b);
          if (l > 0) {
            std::memcpy(r, padLine, (size_t)l * b);
            addNoise(r, 0, l);
          }
          if (e < outW) {
            std::memcpy(r + (int64_t)e * b, padLine + (int64_t)e * b, (size_t)(outW - e) * b);
            addNoise(r, e, outW);
          }
        } else {
          // Below the merged image there is only padding. These rows come after the last merged
          // row was read, so they can't destroy image data in a shared buffer.
          std::memcpy(r, padLine, (size_t)outW * b);
          addNoise(r, 0, outW);
        }
      }
    }
    // The same steps with the same x0, l and e, which keeps the infrared plane aligned with the
    // image. It has one byte per pixel, and its padding is the plain value irPad without noise.
    if (ir && !(pIRMerged == pIROut && iS == iD && !sizesDiffer)) {
      if (sizesDiffer) std::memset(irPadLine, irPad, (size_t)outW);
      for (int i = 0; i < outH; ++i) {
        unsigned char* r = pIROut + (int64_t)i * iD;
        if (i < H) {
          std::memcpy(irLine, pIRMerged + (int64_t)i * iS, (size_t)iS);
          std::memmove(r + l, irLine + x0, (size_t)(e - l));
          if (l > 0) std::memcpy(r, irPadLine, (size_t)l);
          if (e < outW) std::memcpy(r + e, irPadLine + e, (size_t)(outW - e));
        } else {
          std::memcpy(r, irPadLine, (size_t)outW);
        }
      }
    }
  } while (false);
  if (T != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-pnRGBMem=%p\n", (void*)T);
    FreeMemoryInternal(T);
  }
  CDC_LOG(kUnit, 9, "In: Free memory-pPadMem=%p\n", (void*)mem);
  FreeMemoryInternal(mem);
  return result;
}

// Runs the engine over the front and then the rear, has it draw the merged image and fits that to
// the requested size, all in one call. The return value is the message; the status, sizes and
// strides go out through the pointers. After the null check each path leaves through the same end,
// which frees temporaries and drops outputs made here on failure.
long m2sMergeTwoSides_2D(const M2SMergeArgs* a) {
  CDC_LOG(kUnit, 2, "In\n");
  long msg = 0, status = 0;
  int code = 1;
  long badA = 0, badB = 0, outWl = 0, outHl = 0, Dl = 0, iDl = 0;
  bool dstAllocated = false, irAllocated = false;
  bool irWanted = false, keepSizes = false, fitFailed = false;
  if (a == nullptr) return -4003;
  CDC_LOG(kUnit, 2, "In: nSwitchBgMode=%d\n", cdcGetSwitchBgMode());
  CDC_LOG(kUnit, 2, "In: nCDCPageMode=%d\n", cdcGetPageMode());
  const int type = m2sSetCarrierSheetType(0, 0);

  // The first value is fixed at 1, where m2sCarrierSheet_2D takes it from nIsDuplex, because this
  // call works on both sides.
  CDCSCarrierParams carrier{1, a->nRearRotateAngle, m2sSetCarrierSheetType(0, 0), a->nFrontVerticalNoFlip ? 1 : 0,
                            a->nFrontRotateAngle};
  (void)type;
  CDCParams tpl;
  // Fields not set below must reach the engine as 0.
  std::memset(&tpl, 0, sizeof(tpl));
  tpl.wVID = a->wVID;
  tpl.wPID = a->wPID;
  tpl.nDoInternalSettings = 1;
  tpl.nAdaptiveMode = a->nAdaptiveMode ? 1 : 0;
  tpl.nIsFirstDoc = a->nIsFirstScan ? 1 : 0;
  int64_t mode = 0;
  // The bit 0x400 is in each of the three forms, and 0x200 is added when a carrier sheet is to be
  // looked for. The form for a document not aligned at the top also holds 0x20, so nDoUseBgLum has
  // no further effect there.
  if (!a->nCheckCarrierSheet)
    mode |= 0x400;
  else if (!a->nIsNotTopAlignedDoc)
    mode |= 0x600;
  else
    mode |= 0x6000620;
  if (a->nDoVerticalMerge) mode |= 0x800;
  // The invert flag counts only while side recognition is disabled; without that it is ignored.
  if (a->nDisableSideRecognize) mode |= a->nDoSideInvert ? 0xC0000 : 0x40000;
  if (a->nDoUseIREdgeOnly) mode |= 0x40000000;
  if (a->nDoCrop) {
    mode |= 0x1;
    // Cropping within the image is passed on only without deskewing; with both requested,
    // deskewing wins and the bit stays clear.
    if (a->nDoCropWithinImage && !a->nDoDeskew) mode |= 0x800000;
  }
  if (a->nDoDeskew) mode |= 0x2;
  if (a->nKeepShadow) mode |= 0x4;
  // The mode set in the engine beforehand counts as much as the argument. It holds for one call,
  // since the end of this function sets it back to 0; the page mode below works alike.
  if (a->nDoSwitchBackground || cdcGetSwitchBgMode()) mode |= 0x8;
  if (a->nIsPageMode || cdcGetPageMode()) mode |= 0x10;
  if (a->nDoUseBgLum) mode |= 0x20;
  mode |= 0x40;
  if (a->nDoDetectBGOnBottomOnly) mode |= (int64_t)0x80000000u;
  if (a->nIsA5Sheet) mode |= 0x2000;
  if (a->nDoFillBadPixels) mode |= 0x4000;
  mode |= ModeErode(a->nDoErodeDarkBorder);
  if (a->nDoCropReferFront) mode |= 0x10000;
  if (a->nDoDeskewReferFront) mode |= 0x100;
  // Cuts the word to 32 bits and extends the sign. With nDoDetectBGOnBottomOnly, bit 31 is set and
  // 0x80000000 becomes 0xFFFFFFFF80000000, a negative value, so tests on the field have to mask
  // bits and not compare sizes.
  tpl.nModeFlags = (int64_t)(int32_t)(uint32_t)mode;
  tpl.lResolutionUnit = a->lResolutionUnit;
  tpl.nDoSetPaddedColor = a->nDoSetPaddedColor;
  tpl.byFillR = a->byFillR;
  tpl.byFillG = a->byFillG;
  tpl.byFillB = a->byFillB;
  tpl.nGetRotateAngle = a->nGetRotateAngle;
  tpl.lOrientationAngle = a->nRotateAngle;
  tpl.lExtraCrop_Top = a->lExtraCrop_Top;
  tpl.lExtraCrop_Left = a->lExtraCrop_Left;
  tpl.lExtraCrop_Right = a->lExtraCrop_Right;
  tpl.lExtraCrop_Bottom = a->lExtraCrop_Bottom;
  tpl.lExtraCropCompensationDocMax = a->lExtraCropCompensationDocMax;
  tpl.lExtraCropCompensation = a->lExtraCropCompensation;
  long fT = a->lEdgeFill_Top, fB = a->lEdgeFill_Bottom, fL = a->lEdgeFill_Left, fR = a->lEdgeFill_Right;
  // Works on copies, so the caller's arguments keep their widths.
  AdjustEdgeFill(a->lResolutionUnit, a->lExtraCrop_Top, a->lExtraCrop_Bottom, a->lExtraCrop_Left,
                 a->lExtraCrop_Right, &fT, &fB, &fL, &fR);
  tpl.lEdgeFill_Top = fT;
  tpl.lEdgeFill_Left = fL;
  tpl.lEdgeFill_Right = fR;
  tpl.lEdgeFill_Bottom = fB;
  tpl.DetectDocType = DocTypeWord(a->nDoDetectDocType);

  Target dst, irT;
  int W = 0, H = 0, outW = 0, outH = 0;
  // Runs once; a break with a code set is the way to the common clean-up below. An early return
  // would leak the temporaries and leave the output arguments unset.
  do {
    /* 6. Checks. */
    if (a->lBitsPerPixel == 8 && a->lDstChannelSeq != 0) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -2;
      break;
    }
    if (a->lBitsPerPixel != 8 && (a->lDstChannelSeq < 0 || a->lDstChannelSeq > 5)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -2;
      break;
    }
    if (a->plStatus == nullptr || a->ppSrcA == nullptr || a->ppSrcB == nullptr || a->pDst == nullptr ||
        a->plDstWidth == nullptr || a->plDstHeight == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
      code = -2;
      break;
    }
    if (a->lBitsPerPixel != 8 && a->lBitsPerPixel != 24 && a->lBitsPerPixel != 32) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -4;
      break;
    }
    if (a->lWidth <= 0 || a->lHeight <= 0 || a->lBytesPerLine < (a->lBitsPerPixel * a->lWidth + 7) / 8 ||
        a->lXResolution <= 0 || a->lYResolution <= 0 || a->lWidth > INT32_MAX || a->lHeight > INT32_MAX) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -2;
      break;
    }
    // The two infrared sources and their stride come together or not at all: an image for one side
    // only is refused, and so is a stride without images.
    if ((a->pIRSrcA == nullptr) != (a->lIRSrcBytesPerLine <= 0) ||
        (a->pIRSrcB == nullptr) != (a->lIRSrcBytesPerLine <= 0)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad pIRImage.\n");
      code = -2;
      break;
    }

    /* 7, 8. The two passes. */
    int64_t ready = 0, req = 0, mW = 0, mH = 0;
    CDCBadPixelInfo bpA{1, 0}, bpB{1, 0};
    // The front comes first and the rear second. ready, mW and mH are shared by the two calls, so
    // after the loop they hold what the rear pass gave, and that decides whether there is a merged
    // image.
    for (int side = 0; side < 2; ++side) {
      // A fresh copy for each side, so that the front's corner flags don't carry over to the rear.
      CDCParams p = tpl;
      const int cT = side ? a->nDisableCropWithCornersT_R : a->nDisableCropWithCornersT_F;
      const int cB = side ? a->nDisableCropWithCornersB_R : a->nDisableCropWithCornersB_F;
      if (cT) p.nModeFlags |= 0x100000;
      if (cB) p.nModeFlags |= 0x200000;
      CDCSideParams sp;
      std::memset(&sp, 0, sizeof(sp));
      sp.nIsRearSide = side;
      sp.lShadow_Top = side ? a->lShadow_R_Top : a->lShadow_F_Top;
      sp.lShadow_Left = side ? a->lShadow_R_Left : a->lShadow_F_Left;
      sp.lShadow_Right = side ? a->lShadow_R_Right : a->lShadow_F_Right;
      sp.lShadow_Bottom = side ? a->lShadow_R_Bottom : a->lShadow_F_Bottom;
      sp.lDetectSideRange = side ? a->lDetectSideRange_R : a->lDetectSideRange_F;
      sp.nIsDummyImage = a->nIsDummyImage ? 1 : 0;
      // Has to come before each pass, because the two sides have their own background colours.
      OVCDCSetDefaultBackgroundColor(8, a->nEnableBGColor, side ? a->nBGColorB : a->nBGColorA,
                                     a->nUserDefinedBGColor, a->nNonuniformBlackBG);
      CDC_LOG(kUnit, 3, "OVCarrierSheet_2D\n");
      const int r = OVCarrierSheet_2D(&carrier, &p, &sp, side ? a->ppSrcB : a->ppSrcA, a->lWidth, a->lHeight,
                                      a->lBytesPerLine, 8, a->lBitsPerPixel / 8, a->lSrcChannelSeq, a->lXResolution,
                                      a->lYResolution, side ? a->pIRSrcB : a->pIRSrcA,
                                      a->pIRSrcA != nullptr ? a->lIRSrcBytesPerLine : 0, &ready, side ? &bpB : &bpA,
                                      nullptr, &req, nullptr, nullptr, &mW, &mH);
      badA = (long)bpA.nBadPixelCount;
      badB = (long)bpB.nBadPixelCount;
      // A failure on either side ends the loop, and a failed front keeps the rear from being run.
      if (r <= 0) {
        code = r;
        mW = mH = 0;
        break;
      }
      // A positive front result just goes on to the rear. Only here is it decided whether there is
      // something to merge: the result must be exactly 1 and ready must be set.
      if (side == 1) {
        if (r == 1 && !ready) {
          code = 2; /* success, nothing to deliver */
          break;
        }
        if (r >= 2) {
          code = 2;
          // Only 2 gets the status -1024; larger results end as a plain success without output.
          if (r == 2) status = -1024;
          break;
        }
      }
    }
    // Covers failures as well as code 2. The sizes are still 0 at this point, and no output buffer
    // has been touched.
    if (code != 1) break;
    W = (int)mW;
    H = (int)mH;
    if (W <= 0 || H <= 0) {
      CDC_LOG(kUnit, 1, "Error!! No output image.\n");
      code = -7;
      break;
    }
    /* 10. Output size. */
    if (a->nDoFixedSizeCrop) {
      // In fixed-size mode these two pointers carry the wanted size in, and the same variables are
      // overwritten with the result at the end.
      if (*a->plDstWidth <= 0 || *a->plDstHeight <= 0 || *a->plDstWidth > INT32_MAX ||
          *a->plDstHeight > INT32_MAX) {
        CDC_LOG(kUnit, 1, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
                a->nDoFixedSizeCrop, (int)*a->plDstWidth, (int)*a->plDstHeight);
        code = -2;
        break;
      }
      CDC_LOG(kUnit, 2, "In: FixedSizeCrop: nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
              a->nDoFixedSizeCrop, (int)*a->plDstWidth, (int)*a->plDstHeight);
      outW = (int)*a->plDstWidth;
      outH = (int)*a->plDstHeight;
    } else {
      outW = W;
      outH = H;
    }
    /* 11. Strides. */
    const int d = m2sDepthOfSeq(a->lDstChannelSeq), b = d / 8;
    // Strides are packed without rounding up to 4 bytes: 1001 pixels of 24 bits give 3003 bytes.
    int64_t mS = (int64_t)d * W / 8, D = (int64_t)d * outW / 8;
    // Having the pointers isn't enough; the engine must also report that the passes left an
    // infrared image to merge.
    irWanted = a->pIRDst != nullptr && a->pIRSrcA != nullptr && a->pIRSrcB != nullptr &&
               OVCheckHasCDCSMergeIRImage() == 1;
    int64_t iS = irWanted ? W : 0, iD = irWanted ? outW : 0;
    // Noted before the buffers are taken, so that the sizes are known if that step fails with -8.
    outWl = outW, outHl = outH, Dl = (long)D, iDl = (long)iD;
    /* 12. Targets. */
    const int rt = PickTarget(a->pDst, W, H, outW, outH, mS, D, &dst);
    dstAllocated = dst.allocated;
    if (rt != 1) {
      // Each buffer failure is reported as a memory error. Only with -8, where the caller brought
      // a buffer, do the computed sizes stay in the output arguments.
      code = -9;
      keepSizes = rt == -8;
      break;
    }
    if (irWanted && OVCheckHasCDCSMergeIRImage() == 1) {
      const int ri = PickTarget(a->pIRDst, W, H, outW, outH, iS, iD, &irT);
      irAllocated = irT.allocated;
      if (ri != 1) {
        code = -9;
        keepSizes = true;
        break;
      }
    } else {
      irWanted = false;
      iS = iD = 0;
      iDl = 0;
    }
    /* 13. The merge. */
    CDC_LOG(kUnit, 3, "OVReadCDCSMergeImage\n");
    // Start from the size the pass gave, so W and H stay valid if the read step leaves them alone.
    int64_t pad[3] = {0, 0, 0}, padDoc = 0, rW = W, rH = H;
    unsigned char irPad = 255;
    const int rm = OVReadCDCSMergeImage(dst.merge, pad, a->lDstChannelSeq, dst.mergeStride,
                                        irWanted ? irT.merge : nullptr, &irPad, irWanted ? irT.mergeStride : 0,
                                        &padDoc, &rW, &rH);
    if (rm <= 0) {
      code = rm;
      break;
    }
    // Without a fixed size the output follows the image actually drawn. The target keeps its
    // stride from before, and if the image came out narrower, the fitting closes the rows up to
    // the new D.
    if (!a->nDoFixedSizeCrop) {
      W = (int)rW;
      H = (int)rH;
      outW = W;
      outH = H;
      D = (int64_t)d * outW / 8;
      if (irWanted) iD = outW;
      outWl = outW, outHl = outH, Dl = (long)D, iDl = (long)iD;
    }
    // Leaves with code 1, so an empty image counts as a success whose reported size isn't
    // positive.
    if (outW <= 0 || outH <= 0) break;
    /* 14. Fitting. */
    const int rf = m2sFitImage(dst.merge, dst.mergeStride, W, H, *a->pDst, D, outW, outH, b, (int)a->lDstChannelSeq,
                               pad, padDoc != 0, irWanted ? irT.merge : nullptr, irT.mergeStride,
                               irWanted ? *a->pIRDst : nullptr, iD, irPad);
    // The message is set here directly and code stays 1, because MapCode would give -5 the pair
    // -4003 / -1007 instead of -4005 / -1015.
    if (rf == -9) {
      msg = -4001, status = -1012;
    } else if (rf == -5) {
      msg = -4005, status = -1015;
    }
    if (rf != 1) fitFailed = true;
  } while (false);

  ReleaseTemp(&dst, "pCDCDst");
  ReleaseTemp(&irT, "pCDCIRDst");
  // Has to come before the mapping, which treats only codes of 0 and below as failures.
  if (code == 2) code = 1; /* success without output */
  if (fitFailed) {
    /* an output this call made is not handed out half written */
    DropOutput(a->pDst, dstAllocated, "*pDst");
    if (a->pIRDst != nullptr) DropOutput(a->pIRDst, irAllocated, "*pIRDst");
  }
  if (code <= 0) {
    MapCode(code, &msg, &status);
    if (a->pDst != nullptr) {
      DropOutput(a->pDst, dstAllocated, "*pDst");
      CDC_LOG(kUnit, 2, "Out: *pDst=%p\n", (void*)*a->pDst);
    }
    if (a->pIRDst != nullptr) {
      DropOutput(a->pIRDst, irAllocated, "*pIRDst");
      CDC_LOG(kUnit, 2, "Out: *pIRDst=%p\n", (void*)*a->pIRDst);
    }
    // After a failure the caller sees zero sizes, so it can't take an old or half-computed size
    // for an image.
    if (!keepSizes) outWl = outHl = Dl = iDl = 0;
  }
  // Written on failure too. Any of these pointers may be null here, as the checks above may have
  // ended the call for just that reason.
  if (a->plBadPixelsCountA != nullptr) *a->plBadPixelsCountA = badA;
  if (a->plBadPixelsCountB != nullptr) *a->plBadPixelsCountB = badB;
  if (a->plDstWidth != nullptr) *a->plDstWidth = outWl;
  if (a->plDstHeight != nullptr) *a->plDstHeight = outHl;
  if (a->plDstBytesPerLine != nullptr) *a->plDstBytesPerLine = Dl;
  if (a->plIRDstBytesPerLine != nullptr) *a->plIRDstBytesPerLine = iDl;
  if (a->plStatus != nullptr) *a->plStatus = status;
  CDC_LOG(kUnit, 2, "Out: *plDstWidth=%d\n", (int)outWl);
  CDC_LOG(kUnit, 2, "Out: *plDstHeight=%d\n", (int)outHl);
  // Both modes go back to 0 on success and on failure, so they never reach into the next page.
  cdcSetSwitchBgMode(0);
  cdcSetPageMode(0);
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}

// The form for two images in one piece each: builds tables of row pointers and lets
// m2sMergeTwoSides_2D do the work. No pixels are copied, and both sides use the same height and
// stride.
long m2sMergeTwoSides(const M2SMergeArgs* a, unsigned char* pSrcA, unsigned char* pSrcB) {
  CDC_LOG(kUnit, 2, "In\n");
  long status = 0, msg = 0;
  // Only what the tables need is checked here: the images, the height and the stride. The rest is
  // left to the called function.
  if (a == nullptr || pSrcA == nullptr || pSrcB == nullptr || a->lHeight <= 0 || a->lBytesPerLine <= 0 ||
      a->lHeight > INT32_MAX) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (a != nullptr && a->plStatus != nullptr) *a->plStatus = -1013;
    return -4003;
  }
  const uint64_t size = (uint64_t)a->lHeight * sizeof(unsigned char*);
  unsigned char** rowsA = (unsigned char**)cdcAllocInternal(nullptr, size);
  // Asked for only when the first table exists, so on failure there is at most rowsA to free.
  unsigned char** rowsB = rowsA != nullptr ? (unsigned char**)cdcAllocInternal(nullptr, size) : nullptr;
  if (rowsA == nullptr || rowsB == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
    if (rowsA != nullptr) FreeMemoryInternal(rowsA);
    if (a->plStatus != nullptr) *a->plStatus = -1012;
    return -4001;
  }
  const int64_t stride = (int32_t)a->lBytesPerLine;
  for (long i = 0; i < a->lHeight; ++i) {
    rowsA[i] = pSrcA + i * stride;
    rowsB[i] = pSrcB + i * stride;
  }
  // A shallow copy: the output pointers still lead to the caller's variables, and results land
  // there directly. Only the rows and the status are replaced.
  M2SMergeArgs b = *a;
  b.ppSrcA = rowsA;
  b.ppSrcB = rowsB;
  // A local status lets the call pass the null check inside even if the caller gave no plStatus.
  b.plStatus = &status;
  msg = m2sMergeTwoSides_2D(&b);
  FreeMemoryInternal(rowsA);
  FreeMemoryInternal(rowsB);
  if (a->plStatus != nullptr) {
    *a->plStatus = status;
    CDC_LOG(kUnit, 2, "Out: *plStatus=%d\n", (int)status);
  }
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}

// The pass over one side: it measures and stores but draws nothing. It leaves the output size and
// the page's format for the read that follows, and tells through plSrcRequestLines how many
// further source lines the output needs.
long m2sCarrierSheet_2D(const M2SCarrierArgs* a) {
  CDC_LOG(kUnit, 2, "In\n");
  if (a == nullptr) return -4003;
  long msg = 0, status = 0;
  CDCSCarrierParams carrier{a->nIsDuplex ? 1 : 0, a->nRearRotateAngle, m2sSetCarrierSheetType(0, 0),
                            a->nFrontVerticalNoFlip ? 1 : 0, a->nFrontRotateAngle};
  CDCParams p;
  std::memset(&p, 0, sizeof(p));
  p.wVID = a->wVID;
  p.wPID = a->wPID;
  p.nDoInternalSettings = a->nDoInternalSettings ? 1 : 0;
  p.nAdaptiveMode = a->nAdaptiveMode ? 1 : 0;
  p.nIsFirstDoc = a->nIsFirstDoc ? 1 : 0;
  // The sheet bit 0x200 is always set here, unlike in m2sMergeTwoSides_2D, where it depends on
  // nCheckCarrierSheet.
  int64_t mode = a->nIsNotTopAlignedDoc ? 0x6000220 : 0x200;
  if (a->nIsMergeMode) {
    // The vertical form adds 0x800, the same bit nDoVerticalMerge sets in m2sMergeTwoSides_2D. The
    // side-recognition flags count only in merge mode.
    mode |= a->nIsVerticalMerge ? 0x20C00 : 0x20400;
    if (a->nDisableSideRecognize) mode |= a->nDoSideInvert ? 0xC0000 : 0x40000;
  }
  if (a->nDoUseIREdgeOnly) mode |= 0x40000000;
  // 0x800001 is the crop bit 0x1 together with the crop-within-image bit, and again that one is
  // dropped when deskewing is on.
  if (a->nDoCropping) mode |= (a->nDoCropWithinImage && !a->nDoDeskewing) ? 0x800001 : 0x1;
  if (a->nDisableCropWithCornersT) mode |= 0x100000;
  if (a->nDisableCropWithCornersB) mode |= 0x200000;
  if (a->nDoDeskewing) mode |= 0x2;
  if (a->nDoKeepShadow) mode |= 0x4;
  if (a->nDoSwitchBackground || cdcGetSwitchBgMode()) mode |= 0x8;
  if (a->nIsPageMode || cdcGetPageMode()) mode |= 0x10;
  if (a->nDoUseBackgroundLum) mode |= 0x20;
  if (a->nDoUseBackgroundChr) mode |= 0x40;
  if (a->nDoDetectBGOnBottomOnly) mode |= (int64_t)0x80000000u;
  if (a->nIsA5Sheet) mode |= 0x2000;
  if (a->nDoFillBadPixels) mode |= 0x4000;
  mode |= ModeErode(a->nDoErodeDarkBorder);
  if (a->nDoCropReferFront) mode |= 0x10000;
  if (a->nDoDeskewReferFront) mode |= 0x100;
  p.nModeFlags = (int64_t)(int32_t)(uint32_t)mode;
  p.lResolutionUnit = a->lResolutionUnit;
  p.nDoSetPaddedColor = a->nDoSetPaddedColor;
  p.byFillR = a->byFillR;
  p.byFillG = a->byFillG;
  p.byFillB = a->byFillB;
  p.lOrientationAngle = a->lOrientationAngle;
  p.lExtraCrop_Top = a->lExtraCrop_Top;
  p.lExtraCrop_Left = a->lExtraCrop_Left;
  p.lExtraCrop_Right = a->lExtraCrop_Right;
  p.lExtraCrop_Bottom = a->lExtraCrop_Bottom;
  p.lExtraCropCompensationDocMax = a->lExtraCropCompensationDocMax;
  p.lExtraCropCompensation = a->lExtraCropCompensation;
  long fT = a->lEdgeFill_Top, fB = a->lEdgeFill_Bottom, fL = a->lEdgeFill_Left, fR = a->lEdgeFill_Right;
  AdjustEdgeFill(a->lResolutionUnit, a->lExtraCrop_Top, a->lExtraCrop_Bottom, a->lExtraCrop_Left,
                 a->lExtraCrop_Right, &fT, &fB, &fL, &fR);
  p.lEdgeFill_Top = fT;
  p.lEdgeFill_Left = fL;
  p.lEdgeFill_Right = fR;
  p.lEdgeFill_Bottom = fB;
  p.DetectDocType = DocTypeWord(a->nDoDetectDocType);
  CDCBadPixelInfo bp{1, 0};
  float angle = 0.0f;
  int64_t ready = 0, req = 0, w = 0, h = 0;
  // Cleared before the checks, so that a call refused for its arguments can't leave an older
  // page's size or pass for the next read to use.
  lM2SDstWidth = lM2SDstHeight = 0;
  ForgetPass();
  bool ran = false;
  int r = 1;
  // The checks form one chain, so the first that fails sets the message and the engine is not
  // called. The outputs below are written all the same, with sizes of 0.
  if (a->lSrcChannelSeq < 0 || a->lSrcChannelSeq > 5) {
    msg = -4002, status = -1006;
  } else if (a->plStatus == nullptr || a->ppSrc == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
    msg = -4003, status = -1007;
  } else if (a->lSrcBitsPerPixel != 8 && a->lSrcBitsPerPixel != 24 && a->lSrcBitsPerPixel != 32) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    msg = -4002, status = -1006;
  } else if (a->lSrcWidth <= 0 || a->lSrcHeight <= 0 ||
             a->lSrcBytesPerLine < (a->lSrcBitsPerPixel * a->lSrcWidth + 7) / 8 || a->lXResolution <= 0 ||
             a->lYResolution <= 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    msg = -4003, status = -1007;
  } else if ((a->pIRImage == nullptr) != (a->lIRBytesPerLine <= 0)) {
    // True when just one of the two is given: an infrared image needs its stride, and a stride
    // needs its image.
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad pIRImage.\n");
    msg = -4003, status = -1007;
  } else {
    CDCSideParams sp;
    std::memset(&sp, 0, sizeof(sp));
    sp.nIsRearSide = a->nIsRearSide ? 1 : 0;
    sp.lShadow_Top = a->lShadow_Top;
    sp.lShadow_Left = a->lShadow_Left;
    sp.lShadow_Right = a->lShadow_Right;
    sp.lShadow_Bottom = a->lShadow_Bottom;
    sp.lDetectSideRange = a->lDetectSideRange;
    sp.nIsDummyImage = a->nIsDummyImage ? 1 : 0;
    OVCDCSetDefaultBackgroundColor(8, a->nEnableBGColor, a->nBGColor, a->nUserDefinedBGColor, a->nNonuniformBlackBG);
    CDC_LOG(kUnit, 3, "OVCarrierSheet_2D\n");
    r = OVCarrierSheet_2D(&carrier, &p, &sp, a->ppSrc, a->lSrcWidth, a->lSrcHeight, a->lSrcBytesPerLine, 8,
                          a->lSrcBitsPerPixel / 8, a->lSrcChannelSeq, a->lXResolution, a->lYResolution, a->pIRImage,
                          a->lIRBytesPerLine, &ready, &bp, &angle, &req, nullptr, nullptr, &w, &h);
    ran = true;
    m2sMapPassResult(r, &msg, &status);
    if (r <= 0) {
      // Zero sizes make the following read stop with "No output image".
      req = w = h = 0;
    } else {
      // Noted for each positive result, also for 2. The next m2sCSReadImage_2D must name the same
      // width, line count and depth.
      lM2SPassWidth = a->lSrcWidth;
      lM2SPassHeight = a->lSrcHeight;
      lM2SPassBitsPerPixel = a->lSrcBitsPerPixel;
    }
  }
  (void)ran;
  if (a->plBadPixelsCount != nullptr) *a->plBadPixelsCount = (long)bp.nBadPixelCount;
  // The angle stays 0 when the engine wasn't called.
  if (a->pfSkewedAngle != nullptr) *a->pfSkewedAngle = angle;
  lM2SDstWidth = (long)w;
  lM2SDstHeight = (long)h;
  if (a->plSrcRequestLines != nullptr) *a->plSrcRequestLines = (long)req;
  if (a->plDstWidth != nullptr) *a->plDstWidth = lM2SDstWidth;
  if (a->plDstHeight != nullptr) *a->plDstHeight = lM2SDstHeight;
  if (a->plStatus != nullptr) *a->plStatus = status;
  cdcSetSwitchBgMode(0);
  cdcSetPageMode(0);
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}

// The form for an image in one piece: the rows are pointers into pSrc, and the table is needed
// only during the call. The read afterwards gets its source again from the caller.
long m2sCarrierSheet(const M2SCarrierArgs* a, unsigned char* pSrc) {
  CDC_LOG(kUnit, 2, "In\n");
  if (a == nullptr || pSrc == nullptr || a->lSrcHeight <= 0 || a->lSrcBytesPerLine <= 0 ||
      a->lSrcHeight > INT32_MAX) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (a != nullptr && a->plStatus != nullptr) *a->plStatus = -1013;
    return -4003;
  }
  const uint64_t size = (uint64_t)a->lSrcHeight * sizeof(unsigned char*);
  unsigned char** rows = (unsigned char**)cdcAllocInternal(nullptr, size);
  if (rows == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
    if (a->plStatus != nullptr) *a->plStatus = -1012;
    return -4001;
  }
  const int64_t stride = (int32_t)a->lSrcBytesPerLine;
  for (long i = 0; i < a->lSrcHeight; ++i) rows[i] = pSrc + i * stride;
  long status = 0;
  M2SCarrierArgs b = *a;
  b.ppSrc = rows;
  // Kept local so that a null plStatus from the caller doesn't make the inner call refuse the
  // page.
  b.plStatus = &status;
  const long msg = m2sCarrierSheet_2D(&b);
  FreeMemoryInternal(rows);
  if (a->plStatus != nullptr) *a->plStatus = status;
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}

namespace {

/* The common end of the two reads: the read step (a callback writing into
 * the chosen targets), its mapping, the fitting and the clean-up. */
template <typename Read>
long ReadAndFit(unsigned char** pDst, unsigned char** pIRDst, bool irWanted, long lDstChannelSeq, int nDoFixedSizeCrop,
                int outW, int outH, long* plDstWidth, long* plDstHeight, long* plStatus, int* pCode, Read read) {
  long msg = 0, status = 0;
  const int d = m2sDepthOfSeq(lDstChannelSeq), b = d / 8;
  // The size the last pass stored. The buffers are chosen from it before the read step runs, and
  // the read step then reports the size it really drew.
  int W = (int)lM2SDstWidth, H = (int)lM2SDstHeight;
  int64_t mS = (int64_t)d * W / 8, D = (int64_t)d * outW / 8;
  int64_t iS = irWanted ? W : 0, iD = irWanted ? outW : 0;
  Target dst, irT;
  bool repW = true;
  int code = 1;
  do {
    const int rt = PickTarget(pDst, W, H, outW, outH, mS, D, &dst);
    if (rt != 1) {
      // Decides whether the caller resets the engine, which it does for codes of 0 and below. A
      // new output that can't be made gives -9 and a reset; a failure with the caller's own buffer
      // gives 1 and keeps the engine's state. The message is the same for both.
      code = rt == -9 ? -9 : 1;
      msg = -4001, status = -1012;
      break;
    }
    if (irWanted) {
      const int ri = PickTarget(pIRDst, W, H, outW, outH, iS, iD, &irT);
      if (ri != 1) {
        // Without memory for the infrared plane the code stays 1 whatever PickTarget answered, so
        // the engine isn't reset.
        code = 1;
        msg = -4001, status = -1012;
        break;
      }
    }
    int64_t pad[3] = {0, 0, 0}, padDoc = 0, rW = W, rH = H;
    unsigned char irPad = 255;
    const int rr = read(dst.merge, dst.mergeStride, irWanted ? irT.merge : nullptr, irWanted ? irT.mergeStride : 0,
                        pad, &irPad, &padDoc, &rW, &rH);
    code = rr;
    // Stored before the result is judged, because the cases 102 and -102 depend on whether the
    // reported size is above 0.
    lM2SDstWidth = (long)rW;
    lM2SDstHeight = (long)rH;
    bool fit = false, clear = false;
    MapRead(rr, *pDst != nullptr && lM2SDstWidth > 0 && lM2SDstHeight > 0, &msg, &status, &fit, &clear);
    // The stored size goes to 0, which blocks a further read until a new pass, and the caller gets
    // 0 x 0. Failures that don't clear, such as -9, leave by the next test and still report the
    // size asked for.
    if (clear) {
      lM2SDstWidth = lM2SDstHeight = 0;
      repW = false;
      break;
    }
    if (!fit) break;
    W = (int)lM2SDstWidth;
    H = (int)lM2SDstHeight;
    // The output takes the size actually drawn, with a new packed stride; a fixed size stays as
    // the caller gave it and is padded or cut.
    if (!nDoFixedSizeCrop) {
      outW = W;
      outH = H;
      D = (int64_t)d * outW / 8;
      if (irWanted) iD = outW;
    }
    if (outW > 0 && outH > 0) {
      const int rf = m2sFitImage(dst.merge, dst.mergeStride, W, H, *pDst, D, outW, outH, b, (int)lDstChannelSeq, pad,
                                 padDoc != 0, irWanted ? irT.merge : nullptr, irT.mergeStride,
                                 irWanted ? *pIRDst : nullptr, iD, irPad);
      // Only the message changes. code keeps the read step's result, so a failed fitting doesn't
      // reset the engine.
      if (rf == -9) msg = -4001, status = -1012;
      if (rf == -5) msg = -4005, status = -1015;
    }
  } while (false);
  ReleaseTemp(&dst, "pCDCDst");
  ReleaseTemp(&irT, "pCDCIRDst");
  // Judged by the message, not the status: with the status -1024 and the message 0 the image is
  // kept and handed out.
  if (msg != 0) {
    DropOutput(pDst, dst.allocated, "*pDst");
    if (pIRDst != nullptr) DropOutput(pIRDst, irT.allocated, "*pIRDstImage");
  }
  if (!repW) outW = outH = 0;
  *plDstWidth = outW;
  *plDstHeight = outH;
  *plStatus = status;
  *pCode = code;
  return msg;
}

}  // namespace

// Draws the page that m2sCarrierSheet_2D measured just before. The source must be the same page,
// optionally with further lines in pSrcReq. An output buffer is made when *pDst is null. In
// fixed-size mode *plDstWidth and *plDstHeight carry the wanted size in and are overwritten in any
// case.
long m2sCSReadImage_2D(unsigned char** pSrc, unsigned char** pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                       long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                       long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                       unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                       long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plStatus) {
  CDC_LOG(kUnit, 2, "In\n");
  long msg = 0, status = 0, outW = 0, outH = 0;
  int64_t docType = 0;
  int code = 1;
  unsigned char** joined = nullptr; /* the strip and the rows below, after a second look */
  unsigned char** below = nullptr;
  long belowCount = 0;
  do {
    if (plStatus == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
      code = -2, msg = -4003, status = -1015;
      break;
    }
    // Reached when there was no pass, when the last one failed or gave no size, or when an earlier
    // read cleared the size.
    if (lM2SDstWidth <= 0 || lM2SDstHeight <= 0) {
      CDC_LOG(kUnit, 1, "Error!! No output image.\n");
      code = -7, msg = -4000, status = -1015;
      break;
    }
    // A strip without lines is not an error: the call ends with message 0 and a size of 0 x 0, and
    // since ForgetPass hasn't run, the pass still waits for its read.
    if (lSrcHeight <= 0) break;
    if (pSrc == nullptr || pDst == nullptr || plDstWidth == nullptr || plDstHeight == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
      code = -2, msg = -4003, status = -1013;
      break;
    }
    // The further lines count only with both a pointer and a number. Otherwise the three values
    // are cleared together, so no infrared lines remain without image lines.
    if (pSrcReq == nullptr || lSrcHeightReq <= 0) {
      pSrcReq = nullptr;
      lSrcHeightReq = 0;
      pIRSrcReq = nullptr;
    }
    if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -4, msg = -4002, status = -1006;
      break;
    }
    if (lSrcWidth <= 0 || lSrcBytesPerLine < (lSrcBitsPerPixel * lSrcWidth + 7) / 8 || lXResolution <= 0 ||
        lYResolution <= 0) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -4, msg = -4003, status = -1007;
      break;
    }
    // Tests the infrared strip only; the infrared of the further lines isn't checked here.
    if ((pIRSrc == nullptr) != (lIRSrcBytesPerLine <= 0)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Bad pIRImage.\n");
      code = -2, msg = -4003, status = -1007;
      break;
    }
    int fw = (int)lM2SDstWidth, fh = (int)lM2SDstHeight;
    if (nDoFixedSizeCrop) {
      if (*plDstWidth <= 0 || *plDstHeight <= 0 || *plDstWidth > INT32_MAX || *plDstHeight > INT32_MAX) {
        CDC_LOG(kUnit, 1, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
                nDoFixedSizeCrop, (int)*plDstWidth, (int)*plDstHeight);
        code = -2, msg = -4003, status = -1007;
        break;
      }
      fw = (int)*plDstWidth;
      fh = (int)*plDstHeight;
    }
    // An 8-bit source can only be read with sequence 0, while a colour source may use 0 to 5, with
    // 0 giving an 8-bit output.
    if ((lSrcBitsPerPixel == 8 && lDstChannelSeq != 0) || lDstChannelSeq < 0 || lDstChannelSeq > 5) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -4, msg = -4002, status = -1006;
      break;
    }
    /* The read belongs to the pass just made, on the same page; each pass
     * is read once. */
    const bool inOrder = lM2SPassWidth == lSrcWidth && lM2SPassHeight == lSrcHeight &&
                         lM2SPassBitsPerPixel == lSrcBitsPerPixel && lM2SPassWidth > 0;
    // Comes after the comparison, which needs the values, and before its verdict, so that a read
    // of the wrong page uses the pass up as well.
    ForgetPass();
    if (!inOrder) {
      CDC_LOG(kUnit, 1, "Error!! Wrong calling procedure.\n");
      code = -6, msg = -4000, status = -1007;
      break;
    }
    /* A face without a sheet whose paper ran off its strip's end: given
     * lines below the strip, the pass looks again over the strip and them,
     * down to the backing under the document, and the read draws the rows
     * used as part of the strip; the next call of the side still finds all
     * the lines given above its first row. */
    if (cdcsRunOffLookPending()) {
      // Adapts the engine's second look to the shape cdcLookAgainOverLinesBelow calls: it fills in
      // the page's format and narrows the 64-bit results. With no lines given, the row pointer
      // goes in as null.
      auto look = [&](unsigned char** rows, int nStrip, int nGiven, int* pnUsed, long* plW, long* plH) {
        int64_t used = 0, w = 0, h = 0;
        CDC_LOG(kUnit, 3, "cdcsLookAgainBelowStrip\n");
        const int r = cdcsLookAgainBelowStrip(nGiven > 0 ? rows : nullptr, nStrip, nGiven, lSrcWidth,
                                              lSrcBytesPerLine, lSrcBitsPerPixel / 8, lSrcChannelSeq, lXResolution,
                                              lYResolution, &used, &w, &h);
        *pnUsed = (int)used;
        *plW = (long)w;
        *plH = (long)h;
        return r;
      };
      CDCJoinedRows rows;
      long aw = 0, ah = 0;
      const int ra = cdcLookAgainOverLinesBelow(pSrc, lSrcHeight, pSrcReq, lSrcHeightReq, lSrcWidth,
                                                pIRSrc != nullptr, look, &rows, &aw, &ah);
      // Mapped as a read without output. The negative code leads to the engine reset below.
      if (ra < 0) {
        bool fit = false, clear = false;
        MapRead(ra, false, &msg, &status, &fit, &clear);
        lM2SDstWidth = lM2SDstHeight = 0;
        code = ra;
        break;
      }
      if (ra == 1) {
        // From here on the joined table is this function's to free, which happens after the read,
        // since pSrc points to it.
        joined = rows.ppRows;
        lM2SDstWidth = aw;
        lM2SDstHeight = ah;
        // The second look may have changed the size. A size fixed by the caller stays.
        if (!nDoFixedSizeCrop) {
          fw = (int)aw;
          fh = (int)ah;
        }
        // Remembered before pSrcReq is cleared, because the lines are needed once more after the
        // read.
        below = pSrcReq;
        belowCount = rows.nGiven;
        pSrc = joined;
        // The used lines now count as strip lines: 2000 strip lines with 40 used make a source of
        // 2040. pSrcReq is cleared with them, or the read would get those lines a second time.
        lSrcHeight += rows.nUsed;
        pSrcReq = nullptr;
        lSrcHeightReq = 0;
      }
    }
    const bool irWanted = pIRDst != nullptr && pIRSrc != nullptr;
    CDC_LOG(kUnit, 3, "OVReadCDCSImage_2D\n");
    // The callback uses the variables as they stand now, so after a second look it reads the
    // joined rows.
    msg = ReadAndFit(pDst, pIRDst, irWanted, lDstChannelSeq, nDoFixedSizeCrop, fw, fh, &outW, &outH, &status, &code,
                     [&](unsigned char* t, int64_t ts, unsigned char* it, int64_t its, int64_t* pad,
                         unsigned char* irPad, int64_t* padDoc, int64_t* rW, int64_t* rH) {
                       return OVReadCDCSImage_2D(pSrc, pSrcReq, t, pad, 8, lSrcBitsPerPixel / 8, lSrcChannelSeq,
                                                 lDstChannelSeq, lSrcWidth, lSrcHeight, lSrcHeightReq,
                                                 lSrcBytesPerLine, ts, pIRSrc, pIRSrcReq, it, irPad,
                                                 lIRSrcBytesPerLine, its, padDoc, &docType, rW, rH, nullptr);
                     });
    // Only after a read that worked; for a failure the engine is reset just below. It is given the
    // full count of lines, not just the ones used.
    if (below != nullptr && code >= 1)
      cdcsKeepRowsBelow(below, belowCount, lSrcBytesPerLine, lSrcWidth * (lSrcBitsPerPixel / 8));
  } while (false);
  if (joined != nullptr) FreeMemoryInternal(joined);
  // Any failure code, including a wrong argument, resets the engine, so the side has to start
  // again with a new pass.
  if (code <= 0) {
    CDC_LOG(kUnit, 3, "Reset CDCS function.\n");
    cdcsResetCDCS();
  }
  if (plDetectedDocType != nullptr) *plDetectedDocType = (long)docType;
  // The size is 0 x 0 if the call ended before the read, and that also replaces a fixed size the
  // caller had passed in.
  if (plDstWidth != nullptr) *plDstWidth = outW;
  if (plDstHeight != nullptr) *plDstHeight = outH;
  if (plStatus != nullptr) *plStatus = status;
  cdcSetSwitchBgMode(0);
  cdcSetPageMode(0);
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}

// The form for images in one piece: builds one row table for the strip and the further lines and
// calls m2sCSReadImage_2D. Both parts must have the same stride.
long m2sCSReadImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                    long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                    long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                    unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                    long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plStatus) {
  CDC_LOG(kUnit, 2, "In\n");
  if (pSrc == nullptr || lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || lSrcHeight > INT32_MAX ||
      lSrcHeightReq > INT32_MAX) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (plStatus != nullptr) *plStatus = -1013;
    return -4003;
  }
  // A pointer without a count, or a count without a pointer, is logged and dropped, and the strip
  // is read without further lines. The infrared lines follow, since the called function clears
  // them when pSrcReq is null.
  if ((pSrcReq != nullptr) != (lSrcHeightReq > 0)) {
    CDC_LOG(kUnit, 1, "Warning!! Wrong parameters, set null image.\n");
    pSrcReq = nullptr;
    lSrcHeightReq = 0;
  }
  const long n = lSrcHeight + (pSrcReq != nullptr ? lSrcHeightReq : 0);
  const uint64_t size = (uint64_t)n * sizeof(unsigned char*);
  unsigned char** rows = (unsigned char**)cdcAllocInternal(nullptr, size);
  if (rows == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)size);
    if (plStatus != nullptr) *plStatus = -1012;
    return -4001;
  }
  const int64_t stride = (int32_t)lSrcBytesPerLine;
  for (long i = 0; i < lSrcHeight; ++i) rows[i] = pSrc + i * stride;
  // The further lines take the end of the same table: with 2000 strip lines, the first one is
  // entry 2000.
  unsigned char** req = pSrcReq != nullptr ? rows + lSrcHeight : nullptr;
  for (long i = 0; req != nullptr && i < lSrcHeightReq; ++i) req[i] = pSrcReq + i * stride;
  long status = 0;
  const long msg = m2sCSReadImage_2D(rows, req, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                                     lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution, pIRSrc,
                                     pIRSrcReq, pIRDst, lIRSrcBytesPerLine, nDoFixedSizeCrop, plDetectedDocType,
                                     plDstWidth, plDstHeight, &status);
  FreeMemoryInternal(rows);
  if (plStatus != nullptr) *plStatus = status;
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}

// Draws the merged image the engine holds from earlier passes, so it takes no source rows. It
// relies on the size stored by the last pass and, unlike m2sCSReadImage_2D, neither checks nor
// uses up the waiting pass.
long m2sCSReadMergedImage(unsigned char** pDst, long lDstBitsPerPixel, long lDstChannelSeq, unsigned char** pIRDst,
                          int nDoFixedSizeCrop, long* plDstWidth, long* plDstHeight, long* plStatus) {
  CDC_LOG(kUnit, 2, "In\n");
  long msg = 0, status = 0, outW = 0, outH = 0;
  int code = 1;
  do {
    if (plStatus == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
      code = -2, msg = -4003, status = -1015;
      break;
    }
    if (lM2SDstWidth <= 0 || lM2SDstHeight <= 0) {
      CDC_LOG(kUnit, 1, "Error!! No output image.\n");
      code = -7, msg = -4000, status = -1015;
      break;
    }
    if (pDst == nullptr || plDstWidth == nullptr || plDstHeight == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
      code = -2, msg = -4003, status = -1013;
      break;
    }
    // Checked only: the depth written comes from lDstChannelSeq through m2sDepthOfSeq.
    if (lDstBitsPerPixel != 8 && lDstBitsPerPixel != 24 && lDstBitsPerPixel != 32) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      code = -4, msg = -4002, status = -1006;
      break;
    }
    int fw = (int)lM2SDstWidth, fh = (int)lM2SDstHeight;
    if (nDoFixedSizeCrop) {
      if (*plDstWidth <= 0 || *plDstHeight <= 0 || *plDstWidth > INT32_MAX || *plDstHeight > INT32_MAX) {
        CDC_LOG(kUnit, 1, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
                nDoFixedSizeCrop, (int)*plDstWidth, (int)*plDstHeight);
        code = -2, msg = -4003, status = -1007;
        break;
      }
      fw = (int)*plDstWidth;
      fh = (int)*plDstHeight;
    }
    // There is no infrared source to test here, so the engine is asked whether it has a merged
    // infrared image.
    const bool irWanted = pIRDst != nullptr && OVCheckHasCDCSMergeIRImage() == 1;
    CDC_LOG(kUnit, 3, "OVReadCDCSMergeImage\n");
    // The same end as in the strip read, with only the callback changed, so the mapping of
    // results, the fitting and the dropping of buffers are alike.
    msg = ReadAndFit(pDst, pIRDst, irWanted, lDstChannelSeq, nDoFixedSizeCrop, fw, fh, &outW, &outH, &status, &code,
                     [&](unsigned char* t, int64_t ts, unsigned char* it, int64_t its, int64_t* pad,
                         unsigned char* irPad, int64_t* padDoc, int64_t* rW, int64_t* rH) {
                       return OVReadCDCSMergeImage(t, pad, lDstChannelSeq, ts, it, irPad, its, padDoc, rW, rH);
                     });
  } while (false);
  // Also reached for wrong arguments. Only failures that keep code at 1, such as the caller's own
  // buffer not growing, leave the engine as it was.
  if (code <= 0) {
    CDC_LOG(kUnit, 3, "Reset CDCS function.\n");
    cdcsResetCDCS();
  }
  if (plDstWidth != nullptr) *plDstWidth = outW;
  if (plDstHeight != nullptr) *plDstHeight = outH;
  if (plStatus != nullptr) *plStatus = status;
  cdcSetSwitchBgMode(0);
  cdcSetPageMode(0);
  CDC_LOG(kUnit, 2, "MSGOut: %d\n", (int)msg);
  return msg;
}
