/*
 * jobs.cpp - codec job layer of the own JPEG codec
 *
 *   Ids            OVJPGResetJpeg, jpgAssignImageId, jpgJobOf
 *   Encoding       OVJPGJpegEncoder, OVJPGWriteStrip, OVJPGWriteImage,
 *                  OVJPGJpegEncoderImage, OVJPGReadJFIF
 *   Decoding       OVJPGWriteJFIF, OVJPGGetJFIFInfo, OVJPGJpegDecoderStrip,
 *                  OVJPGJpegDecoder
 *   Exif           OVJPGWriteEXIFImageInfo, OVJPGReadEXIFImageInfo
 *
 * Encoding codes the whole image as one band into one entropy-coded segment,
 * strip after strip; the segment grows before any MCU could outrun it.
 *
 * Decoding shares the restart segments of a strip among threads: segment s
 * holds MCUs s*R .. s*R+R-1 in raster order, so each thread knows where its
 * segment's MCUs go and writes disjoint parts of the caller's buffer. A
 * damaged segment stops only itself, so the output never depends on how
 * many threads ran. Work is handed out in small dynamic portions, so a
 * thread that the system holds back does not hold up the others. MCUs that cross the right or bottom edge of the image
 * or of the strip are decoded into a small scratch block and clipped. An
 * MCU row that one thread decodes whole goes through planes of its own
 * (RowCounter) and is converted to pixels from there.
 */
#include "jpeg/jobs.h"

#include <omp.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frame/log.h"
#include "jpeg/codec.h"
#include "jpeg/enckernels.h"
#include "toolkit/com.h"

namespace {

/* One sample plane of an MCU group. */
constexpr int kPlaneBytes = JPG_PLANE_WIDTH * JPG_PLANE_LINES;

OVJPGJob* jpgJobs[JPG_MAX_JOBS + 1];
uint8_t jpgJobBusy[JPG_MAX_JOBS + 1];
int jpgJobTableReady = 0;

inline bool ValidId(int32_t id) { return id >= 1 && id <= JPG_MAX_JOBS; }

OVJPGJob* JobOf(int32_t id) { return ValidId(id) ? jpgJobs[id] : nullptr; }

int ReleaseAndReturn(int32_t* pId, int code) {
  OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d\n", pId ? *pId : 0, code);
  if (pId) OVJPGResetJpeg(pId);
  return code;
}

void SetRepeats(OVJPGJob* job) {
  int maxH = 1, maxV = 1;
  for (int c = 0; c < job->components; ++c) {
    if (job->h[c] > maxH) maxH = job->h[c];
    if (job->v[c] > maxV) maxV = job->v[c];
  }
  job->mcuWidth = 8 * maxH;
  job->mcuHeight = 8 * maxV;
  for (int c = 0; c < job->components; ++c) {
    job->hRepeat[c] = static_cast<uint8_t>(maxH / job->h[c]);
    job->vRepeat[c] = static_cast<uint8_t>(maxV / job->v[c]);
  }
}

void HeaderValues(const OVJPGJob* job, int64_t* bitsPerPixel, int64_t* width, int64_t* height, int64_t* xRes,
                  int64_t* yRes, int64_t* mcuCount, int64_t* stripCount, int64_t* stripMcuCount, int64_t* mcuW,
                  int64_t* mcuH) {
  if (bitsPerPixel) *bitsPerPixel = static_cast<int64_t>(job->components) * job->precision;
  if (width) *width = job->width;
  if (height) *height = job->height;
  if (xRes) *xRes = job->xDensity;
  if (yRes) *yRes = job->yDensity;
  if (mcuCount) {
    int64_t n = 0;
    if (job->mcuWidth > 0 && job->mcuHeight > 0)
      n = static_cast<int64_t>((job->width + job->mcuWidth - 1) / job->mcuWidth) *
          ((job->height + job->mcuHeight - 1) / job->mcuHeight);
    *mcuCount = n < 0 ? 0 : n;
  }
  if (stripCount) *stripCount = job->segmentCount < 0 ? 0 : job->segmentCount;
  if (stripMcuCount) *stripMcuCount = job->restartInterval < 0 ? 0 : job->restartInterval;
  if (mcuW) *mcuW = job->mcuWidth;
  if (mcuH) *mcuH = job->mcuHeight;
}

}  // namespace

OVJPGJob* jpgJobOf(int32_t id) { return JobOf(id); }

int OVJPGResetJpeg(int32_t* pnJPGImageId) {
  if (!pnJPGImageId) {
    OV_LOG(0x80000001, "Message: null image Id pointer.\n");
    return JPG_OK;
  }
  const int32_t target = *pnJPGImageId;
  for (int slot = 0; slot <= JPG_MAX_JOBS; ++slot) {
    if (slot != target && target != -1) continue;
    if (jpgJobTableReady && jpgJobs[slot]) {
      jpgClearJob(jpgJobs[slot]);
      jpgFree(jpgJobs[slot]);
    }
    jpgJobs[slot] = nullptr;
    jpgJobBusy[slot] = 0;
  }
  jpgJobTableReady = 1;
  *pnJPGImageId = 0;
  return JPG_OK;
}

int jpgAssignImageId(int32_t* pnJPGImageId) {
  if (!pnJPGImageId) return JPG_ERR_PARAM;
  OVJPGResetJpeg(pnJPGImageId);
  for (int round = 0; round < 1000; ++round) {
    for (int i = 1; i <= JPG_MAX_JOBS; ++i) {
      if (jpgJobBusy[i]) continue;
      jpgJobBusy[i] = 1;
      *pnJPGImageId = i;
      if (jpgJobs[i]) {
        jpgClearJob(jpgJobs[i]);
        jpgFree(jpgJobs[i]);
        jpgJobs[i] = nullptr;
      }
      return JPG_OK;
    }
  }
  OV_LOG(0x80000001, "Error!!Busy...MSGOut: %d\n", JPG_ERR_BUSY);
  return JPG_ERR_BUSY;
}

int OVJPGJpegEncoder(int32_t* pnJPGImageId, int64_t lCompactMode, int64_t lJpgSampling, int64_t lQuality,
                     int64_t bitsPerPixel, int64_t channelSeq, int64_t width, int64_t height, int64_t xResolution,
                     int64_t yResolution) {
  OV_LOG(0x80000003, "In\n");
  OV_LOG(0x80000003, "In: lQuality=%d\n", static_cast<int>(lQuality));
  int rc = JPG_OK;
  if (!pnJPGImageId)
    rc = JPG_ERR_PARAM;
  else if (lJpgSampling & ~static_cast<int64_t>(0x30))
    rc = JPG_ERR_PARAM;
  else if (static_cast<uint64_t>(lQuality) > 100)
    rc = JPG_ERR_PARAM;
  else if ((bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) || static_cast<uint64_t>(channelSeq) > 5 ||
           width > 65535 || height > 65535)
    rc = JPG_ERR_UNSUPPORTED;
  else if (width <= 0 || height < 0)
    rc = JPG_ERR_PARAM;
  if (rc != JPG_OK) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", rc);
    if (pnJPGImageId) OVJPGResetJpeg(pnJPGImageId);
    return rc;
  }
  OVJPGResetJpeg(pnJPGImageId);
  rc = jpgAssignImageId(pnJPGImageId);
  if (rc != JPG_OK) return ReleaseAndReturn(pnJPGImageId, rc);
  const int32_t id = *pnJPGImageId;
  if (!jpgJobs[id]) {
    jpgJobs[id] = static_cast<OVJPGJob*>(jpgAlloc(sizeof(OVJPGJob), true));
    if (!jpgJobs[id]) {
      OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", id, JPG_ERR_MEMORY,
             static_cast<int>(sizeof(OVJPGJob)));
      return ReleaseAndReturn(pnJPGImageId, JPG_ERR_MEMORY);
    }
  }
  OVJPGJob* job = jpgJobs[id];
  jpgClearJob(job);
  job->compact = lCompactMode ? 1 : 0;
  job->bytesPerPixel = static_cast<int32_t>(bitsPerPixel / 8);
  job->channelSeq = static_cast<int32_t>(channelSeq);
  job->width = static_cast<int32_t>(width);
  job->height = height == 0 ? 65535 : static_cast<int32_t>(height);
  job->xDensity = static_cast<int32_t>(xResolution);
  job->yDensity = static_cast<int32_t>(yResolution);
  job->precision = 8;
  job->sofMarker = 0xC0;
  if (bitsPerPixel == 8) {
    job->components = 1;
    job->h[0] = job->v[0] = 1;
    job->adobe = 0;
    job->quantIndex[0] = 0;
    job->dcIndex[0] = job->acIndex[0] = 0;
  } else {
    job->components = 3;
    job->h[0] = (lJpgSampling & 0x20) ? 2 : 1;
    job->v[0] = (lJpgSampling & 0x10) ? 2 : 1;
    job->h[1] = job->v[1] = job->h[2] = job->v[2] = 1;
    job->adobe = (channelSeq == 0 && bitsPerPixel == 24) ? 1 : 0;
    job->quantIndex[0] = 0;
    job->quantIndex[1] = job->quantIndex[2] = 1;
    job->dcIndex[0] = job->acIndex[0] = 0;
    job->dcIndex[1] = job->dcIndex[2] = job->acIndex[1] = job->acIndex[2] = 1;
  }
  SetRepeats(job);
  const int tables = job->components == 1 ? 1 : 2;
  for (int t = 0; t < tables; ++t) {
    job->quant[t] = static_cast<JPGQuantTable*>(jpgAlloc(sizeof(JPGQuantTable), true));
    job->dcTable[t] = static_cast<JPGHuffTable*>(jpgAlloc(sizeof(JPGHuffTable), true));
    job->acTable[t] = static_cast<JPGHuffTable*>(jpgAlloc(sizeof(JPGHuffTable), true));
    if (!job->quant[t] || !job->dcTable[t] || !job->acTable[t]) {
      OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", id, JPG_ERR_MEMORY,
             static_cast<int>(sizeof(JPGHuffTable)));
      return ReleaseAndReturn(pnJPGImageId, JPG_ERR_MEMORY);
    }
  }
  jpgInitBaselineDCTQuantTb(job->quant, static_cast<int>(lQuality));
  jpgInitBaselineDCTHuffmanTb(job->dcTable, job->acTable);
  for (int t = 0; t < 4; ++t) {
    if (job->quant[t]) jpgBuildQuantTb(0, job->quant[t], 11);
    if (job->dcTable[t]) jpgBuildHuffTb(job->dcTable[t]);
    if (job->acTable[t]) jpgBuildHuffTb(job->acTable[t]);
  }
  job->segmentHead = jpgNewSegment(&job->segmentCount, 2u << 20, 1u << 20);
  if (!job->segmentHead) {
    OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", id, JPG_ERR_MEMORY);
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_MEMORY);
  }
  job->segmentTail = job->segmentHead;
  job->restartInterval = 0;
  job->resumeMcu = 0; /* next line expected by OVJPGWriteStrip */
  OV_LOG(0x80000003, "Out: pnJPGImageId[0]=%d\n", id);
  OV_LOG(0x80000003, "MSGOut: %d\n", JPG_OK);
  return JPG_OK;
}

int OVJPGWriteStrip(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lPosY, int64_t lLinesNum,
                    int64_t lBytesPerLine, uint64_t* pulJFIFSize) {
  OV_LOG(0x80000003, "In\n");
  if (pulJFIFSize && lPosY <= 0) *pulJFIFSize = 0;
  if (!pnJPGImageId) return ReleaseAndReturn(nullptr, JPG_ERR_PARAM);
  OVJPGJob* job = JobOf(*pnJPGImageId);
  if (!job) return ReleaseAndReturn(pnJPGImageId, JPG_ERR_NOJOB);
  int rc = JPG_OK;
  int pos[4] = {0, 1, 2, 0};
  if (job->width < 1 || job->width > 65535 || job->height < 1 || job->height > 65535)
    rc = JPG_ERR_UNSUPPORTED;
  else if (!pBuffer)
    rc = JPG_ERR_PARAM;
  else if (lPosY < 0 || lPosY > job->height - 1)
    rc = JPG_ERR_PARAM;
  else if (lLinesNum < 0 || lLinesNum > job->height ||
           (lPosY + lLinesNum < job->height && (lLinesNum % 16) != 0))
    rc = JPG_ERR_PARAM;
  else if (!pulJFIFSize)
    rc = JPG_ERR_PARAM;
  else if (comGetRGBChannelSequence(job->bytesPerPixel, static_cast<unsigned>(job->channelSeq), pos) != 1)
    rc = JPG_ERR_PARAM;
  else if (!job->segmentHead || job->segmentCount == 0)
    rc = JPG_ERR_NOJOB;
  else if (lBytesPerLine < static_cast<int64_t>(job->bytesPerPixel) * job->width)
    rc = JPG_ERR_PARAM;
  else if (lPosY != job->resumeMcu) /* strips follow one another from line 0 */
    rc = JPG_ERR_PARAM;
  if (rc != JPG_OK) {
    if (pulJFIFSize) *pulJFIFSize = 0;
    return ReleaseAndReturn(pnJPGImageId, rc);
  }
  if (lPosY == 0) job->restartInterval = 0;
  const int64_t stripEnd = lPosY + lLinesNum < job->height ? lPosY + lLinesNum : job->height;
  if (job->components == 3 && !jpgRGBToYCbCrReady) {
    jpgInitRGBToYCbCrTables(jpgRGBToYCbCrTables, 12);
    jpgRGBToYCbCrReady = 1;
  }
  const int mcuW = job->mcuWidth, mcuH = job->mcuHeight, bpp = job->bytesPerPixel;
  const int paddedWidth = (job->width + mcuW - 1) / mcuW * mcuW;
  const int64_t paddedLine = static_cast<int64_t>(paddedWidth) * bpp;
  JPGSegment* seg = job->segmentHead;
  /* MCU rows that start inside the strip; strips after the first begin on a
   * multiple of 16 lines, so every row lies inside one strip. Rows are taken
   * in chunks. The MCUs of a chunk go in groups of eight, one per vector
   * lane, through fetch, transform and Huffman coding; each thread codes one
   * run of groups into a bit string of its own, starting from the DC values
   * that end the run before it, and the strings are appended in order, so
   * the segment holds the bits that coding one MCU after the other gives. A
   * run that outgrows its buffer is coded again straight into the segment. */
  const int64_t firstRow = (lPosY + mcuH - 1) / mcuH * mcuH;
  const int64_t mcusPerRow = paddedWidth / mcuW;
  int blocksPerMcu = 0;
  for (int c = 0; c < job->components; ++c) blocksPerMcu += job->h[c] * job->v[c];
  const int64_t perMcu = static_cast<int64_t>(blocksPerMcu) * 64;
  int64_t rowsPerChunk = (8 << 20) / (mcusPerRow * perMcu);
  if (rowsPerChunk < 1) rowsPerChunk = 1;
  const int64_t rowsInStrip = (stripEnd - firstRow + mcuH - 1) / mcuH;
  if (rowsPerChunk > rowsInStrip) rowsPerChunk = rowsInStrip > 0 ? rowsInStrip : 1;
  /* groups of up to eight MCUs of one row */
  const int64_t groupsPerRow = (mcusPerRow + 7) / 8;
  const int64_t groupsPerChunk = rowsPerChunk * groupsPerRow;
  const int threads = static_cast<int>(omp_get_max_threads() < groupsPerChunk ? omp_get_max_threads() : groupsPerChunk);
  /* four runs a thread, handed out as threads come free: busy and plain
   * parts of a page even out */
  const int runs = static_cast<int>(threads == 1 ? 1 : (4 * threads < groupsPerChunk ? 4 * threads : groupsPerChunk));
  /* 24 bytes a block (three bits a coefficient) before a run is recoded */
  const int64_t runGroups = (groupsPerChunk + runs - 1) / runs;
  const int64_t partCap = runGroups * 8 * blocksPerMcu * 24 + JPG_MCU_RESERVE + 64;
  uint8_t* partData = static_cast<uint8_t*>(jpgAlloc(static_cast<uint64_t>(runs * partCap), false));
  /* Padding copies are made only for rows that need them (the last row, or
   * an image whose width is not a multiple of the MCU width). */
  const bool padAll = paddedWidth != job->width;
  uint8_t* work = static_cast<uint8_t*>(
      jpgAlloc(static_cast<uint64_t>((padAll ? rowsPerChunk : 1) * mcuH) * paddedLine, false));
  if (!partData || !work) {
    OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", *pnJPGImageId, JPG_ERR_MEMORY,
           static_cast<int>(rowsPerChunk * mcuH * paddedLine));
    jpgFree(partData);
    jpgFree(work);
    *pulJFIFSize = 0;
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_MEMORY);
  }
  rc = JPG_OK;
  const int comps = job->components;
  int lastBlock[4] = {0, 0, 0, 0}; /* index of each component's last block in an MCU */
  for (int c = 0, j = 0; c < comps; ++c) {
    j += job->h[c] * job->v[c];
    lastBlock[c] = j - 1;
  }
  JPGPlaneRecipe recipe = {};
  recipe.mode = comps == 1 ? 0 : (job->adobe ? 1 : 2);
  recipe.bytesPerPixel = bpp;
  recipe.components = comps;
  for (int c = 0; c < 3; ++c) {
    recipe.pos[c] = pos[c];
    recipe.vRepeat[c] = c < comps ? job->vRepeat[c] : 1;
    recipe.k[c][3] = 0;
    for (int q = 0; q < 3; ++q) {
      const int32_t* t = jpgRGBToYCbCrTables[c * 3 + q]; /* base + v k */
      recipe.k[c][q] = t[1] - t[0];
      recipe.k[c][3] += t[0];
    }
  }
  std::vector<const uint8_t*> rowBase;
  std::vector<int64_t> rowStride;
  std::vector<JPGSegment> parts;
  std::vector<int64_t> partFirst;
  std::vector<int> partDone;
  try {
    rowBase.resize(static_cast<size_t>(rowsPerChunk));
    rowStride.resize(static_cast<size_t>(rowsPerChunk));
    parts.resize(static_cast<size_t>(runs));
    partFirst.resize(static_cast<size_t>(runs) + 1);
    partDone.resize(static_cast<size_t>(runs));
  } catch (const std::bad_alloc&) {
    /* as a refused work block: the job ends, nothing of it is kept */
    OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d\n", *pnJPGImageId, JPG_ERR_MEMORY);
    jpgFree(partData);
    jpgFree(work);
    *pulJFIFSize = 0;
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_MEMORY);
  }
  for (int64_t chunkY = firstRow; chunkY < stripEnd && rc == JPG_OK; chunkY += rowsPerChunk * mcuH) {
    int64_t rows = 0;
    for (int64_t rowY = chunkY; rowY < stripEnd && rows < rowsPerChunk; rowY += mcuH, ++rows) {
      const int64_t avail = stripEnd - rowY;
      if (avail >= mcuH && !padAll) {
        rowBase[rows] = pBuffer + (rowY - lPosY) * lBytesPerLine;
        rowStride[rows] = lBytesPerLine;
      } else {
        uint8_t* w = work + (padAll ? rows : 0) * mcuH * paddedLine;
        const int lines = static_cast<int>(avail < mcuH ? avail : mcuH);
        jpgPadMCURows(pBuffer + (rowY - lPosY) * lBytesPerLine, lBytesPerLine, w, paddedLine, 8, bpp, job->width,
                      lines, paddedWidth, mcuH);
        rowBase[rows] = w;
        rowStride[rows] = paddedLine;
      }
    }
    const int64_t groups = rows * groupsPerRow;
    /* Fetch and transform group g into coef (lane order); returns its MCUs. */
    auto transform = [&](int64_t g, uint8_t* planes, uint8_t* samples, int16_t* coef, uint64_t* masks) {
      const int64_t r = g / groupsPerRow, m0 = (g % groupsPerRow) * 8;
      const int n = static_cast<int>(mcusPerRow - m0 < 8 ? mcusPerRow - m0 : 8);
      uint8_t* const plane[3] = {planes, planes + kPlaneBytes, planes + 2 * kPlaneBytes};
      jpgPixelsToPlanes(rowBase[r] + m0 * mcuW * bpp, rowStride[r], n * mcuW, mcuH, &recipe, plane);
      int j = 0;
      for (int c = 0; c < comps; ++c) {
        const float* inverse = job->quant[job->quantIndex[c]]->inverse;
        const int hr = job->hRepeat[c];
        for (int by = 0; by < job->v[c]; ++by)
          for (int bx = 0; bx < job->h[c]; ++bx, ++j) {
            int x[8];
            for (int l = 0; l < 8; ++l) x[l] = (l < n ? l : 0) * mcuW + bx * 8 * hr; /* lanes past the end repeat the first MCU */
            jpgPlanesToLanes(plane[c] + by * 8 * JPG_PLANE_WIDTH, x, hr, samples + j * 512);
            jpgForwardDCTLanes(samples + j * 512, inverse, coef + j * 512, masks + j * 8);
          }
      }
      return n;
    };
    const int nparts = static_cast<int>(groups < runs ? groups : runs);
    for (int t = 0; t <= nparts; ++t) partFirst[t] = groups * t / nparts;
    /* One run is coded straight into the segment, with room for twice the
     * bytes the rows before it took (a run that outgrows it is coded again) */
    uint64_t room = static_cast<uint64_t>(partCap);
    if (chunkY > firstRow && seg->position > 0) {
      const uint64_t guess = seg->position / static_cast<uint64_t>((chunkY - firstRow) / mcuH) *
                                 static_cast<uint64_t>(rows) * 2 + JPG_MCU_RESERVE;
      if (guess < room) room = guess;
    }
    const bool direct = nparts == 1 && jpgEnsureSegment(seg, room) == JPG_OK;
#pragma omp parallel num_threads(nparts < threads ? nparts : threads)
    {
      alignas(64) uint8_t planes[3 * kPlaneBytes];
      alignas(64) uint8_t samples[6 * 512];
      alignas(64) int16_t coef[6 * 512];
      uint64_t masks[6 * 8];
#pragma omp for schedule(dynamic, 1)
      for (int t = 0; t < nparts; ++t) {
        JPGSegment& part = parts[t];
        int64_t limit = partCap;
        if (direct) {
          part.data = seg->data;
          part.position = seg->position;
          part.bitCount = seg->bitCount;
          limit = seg->length;
        } else {
          part.data = partData + t * partCap;
          part.position = 0;
          part.bitCount = 0;
          part.data[0] = 0;
        }
        if (partFirst[t] == 0) {
          for (int c = 0; c < 4; ++c) part.dcPred[c] = seg->dcPred[c];
        } else {
          const int n = transform(partFirst[t] - 1, planes, samples, coef, masks); /* its last MCU: lane n - 1 */
          for (int c = 0; c < comps; ++c) part.dcPred[c] = coef[lastBlock[c] * 512 + n - 1];
        }
        int done = 1;
        for (int64_t g = partFirst[t]; g < partFirst[t + 1] && done; ++g) {
          const int n = transform(g, planes, samples, coef, masks);
          for (int l = 0; l < n; ++l) {
            if (static_cast<int64_t>(part.position) + JPG_MCU_RESERVE > limit) {
              done = 0;
              break;
            }
            jpgCodeMCULanes(&part, coef, masks, l, job);
          }
        }
        partDone[t] = done;
      }
    }
    alignas(64) uint8_t planes[3 * kPlaneBytes];
    alignas(64) uint8_t samples[6 * 512];
    alignas(64) int16_t coef[6 * 512];
    uint64_t masks[6 * 8];
    /* room for the whole strip as the rows coded so far foretell it, so the
     * segment is seldom copied while it grows */
    const uint64_t rowsDone = static_cast<uint64_t>((chunkY - firstRow) / mcuH + rows);
    if (direct && partDone[0]) {
      seg->position = parts[0].position;
      seg->bitCount = parts[0].bitCount;
      for (int c = 0; c < 4; ++c) seg->dcPred[c] = parts[0].dcPred[c];
      const uint64_t expect = (seg->position + 1) / rowsDone * static_cast<uint64_t>(rowsInStrip) / 8 * 9;
      if (chunkY == firstRow && expect > seg->position) jpgEnsureSegment(seg, expect - seg->position);
      continue;
    }
    if (!direct) {
      uint64_t bytes = seg->position;
      for (int t = 0; t < nparts; ++t) bytes += parts[t].position + 1;
      const uint64_t expect = bytes / rowsDone * static_cast<uint64_t>(rowsInStrip) / 8 * 9;
      if (expect > seg->position) jpgEnsureSegment(seg, expect - seg->position);
    }
    for (int t = 0; t < nparts && rc == JPG_OK;) {
      /* a run of strings coded whole is joined at once, in parallel */
      int u = t;
      while (u < nparts && partDone[u]) ++u;
      if (u > t) {
        const JPGSegment* run[64];
        int m = 0;
        for (int k = t; k < u && rc == JPG_OK; ++k) {
          run[m++] = &parts[k];
          if (m == 64 || k + 1 == u) {
            rc = jpgJoinParts(seg, run, m);
            m = 0;
          }
        }
        for (int c = 0; c < 4; ++c) seg->dcPred[c] = parts[u - 1].dcPred[c];
        t = u;
        continue;
      }
      for (int64_t g = partFirst[t]; g < partFirst[t + 1] && rc == JPG_OK; ++g) {
        const int n = transform(g, planes, samples, coef, masks);
        for (int l = 0; l < n; ++l) {
          if (jpgReserveSegment(seg) != JPG_OK) {
            rc = JPG_ERR_MEMORY;
            break;
          }
          jpgCodeMCULanes(seg, coef, masks, l, job);
        }
      }
      ++t;
    }
  }
  jpgFree(partData);
  jpgFree(work);
  if (rc != JPG_OK) {
    OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", *pnJPGImageId, rc, 1 << 20);
    *pulJFIFSize = 0;
    return ReleaseAndReturn(pnJPGImageId, rc);
  }
  job->resumeMcu = stripEnd;
  if (stripEnd < job->height) {
    OV_LOG(0x80000003, "MSGOut: %d\n", JPG_OK);
    return JPG_OK;
  }
  seg->length = seg->position + (seg->bitCount > 0 ? 1 : 0);
  rc = jpgWriteJFIFInfo(job);
  if (rc != JPG_OK) {
    *pulJFIFSize = 0;
    return ReleaseAndReturn(pnJPGImageId, rc);
  }
  *pulJFIFSize = job->streamLength;
  jpgFreeSegments(job->segmentHead);
  job->segmentHead = job->segmentTail = nullptr;
  job->segmentCount = job->segmentsDone = 0;
  OV_LOG(0x80000003, "MSGOut: %d\n", JPG_OK);
  return JPG_OK;
}

int OVJPGWriteImage(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lBytesPerLine, uint64_t* pulJFIFSize) {
  if (!pnJPGImageId) return JPG_ERR_PARAM;
  OVJPGJob* job = JobOf(*pnJPGImageId);
  if (!job) {
    if (pulJFIFSize) *pulJFIFSize = 0;
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_NOJOB);
  }
  return OVJPGWriteStrip(pnJPGImageId, pBuffer, 0, job->height, lBytesPerLine, pulJFIFSize);
}

int OVJPGJpegEncoderImage(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lCompactMode, int64_t lJpgSampling,
                          int64_t lQuality, int64_t bitsPerPixel, int64_t channelSeq, int64_t width, int64_t height,
                          int64_t lBytesPerLine, int64_t xResolution, int64_t yResolution, uint64_t* pulJFIFSize) {
  int rc = JPG_OK;
  if (!pBuffer || (lJpgSampling & ~static_cast<int64_t>(0x30)) || static_cast<uint64_t>(lQuality) > 100)
    rc = JPG_ERR_PARAM;
  else if ((bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) || static_cast<uint64_t>(channelSeq) > 5 ||
           width > 65535 || height > 65535)
    rc = JPG_ERR_UNSUPPORTED;
  else if (width <= 0 || height <= 0 || !pulJFIFSize)
    rc = JPG_ERR_PARAM;
  if (rc == JPG_OK)
    rc = OVJPGJpegEncoder(pnJPGImageId, lCompactMode, lJpgSampling, lQuality, bitsPerPixel, channelSeq, width, height,
                          xResolution, yResolution);
  if (rc == JPG_OK) rc = OVJPGWriteImage(pnJPGImageId, pBuffer, lBytesPerLine, pulJFIFSize);
  if (rc != JPG_OK) {
    if (pnJPGImageId) OVJPGResetJpeg(pnJPGImageId);
    if (pulJFIFSize) *pulJFIFSize = 0;
  }
  return rc;
}

int OVJPGReadJFIF(int32_t* pnJPGImageId, uint8_t* pJFIF, uint64_t ulJFIFSize) {
  if (!pnJPGImageId) return JPG_ERR_PARAM;
  OVJPGJob* job = JobOf(*pnJPGImageId);
  int rc = JPG_OK;
  if (!job || !job->stream || job->streamLength == 0)
    rc = JPG_ERR_NOJOB;
  else if (!pJFIF || ulJFIFSize < job->streamLength)
    rc = JPG_ERR_PARAM;
  else
    memcpy(pJFIF, job->stream, job->streamLength);
  if (rc != JPG_OK) OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d\n", *pnJPGImageId, rc);
  OVJPGResetJpeg(pnJPGImageId);
  return rc;
}

int OVJPGWriteJFIF(int32_t* pnJPGImageId, const uint8_t* pJFIF, uint64_t ulJFIFSize, int nDoReadInfoOnly,
                   int64_t* bitsPerPixel, int64_t* width, int64_t* height, int64_t* xResolution, int64_t* yResolution,
                   int64_t* lMCUCount, int64_t* lStripCount, int64_t* lStripMCUCount, int64_t* lMCUWidth,
                   int64_t* lMCUHeight) {
  OV_LOG(0x80000003, "In\n");
  if (!pnJPGImageId && !nDoReadInfoOnly) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  if (!pJFIF || ulJFIFSize == 0) {
    OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d\n", pnJPGImageId ? *pnJPGImageId : 0, JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  OVJPGJob* job = static_cast<OVJPGJob*>(jpgAlloc(sizeof(OVJPGJob), true));
  if (!job) {
    OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", pnJPGImageId ? *pnJPGImageId : 0,
           JPG_ERR_MEMORY, static_cast<int>(sizeof(OVJPGJob)));
    if (pnJPGImageId && !nDoReadInfoOnly) OVJPGResetJpeg(pnJPGImageId);
    return JPG_ERR_MEMORY;
  }
  jpgClearJob(job);
  int rc = jpgReadJFIFInfo(job, pJFIF, ulJFIFSize, nDoReadInfoOnly);
  if (rc == JPG_OK)
    HeaderValues(job, bitsPerPixel, width, height, xResolution, yResolution, lMCUCount, lStripCount, lStripMCUCount,
                 lMCUWidth, lMCUHeight);
  if (nDoReadInfoOnly) {
    jpgClearJob(job);
    jpgFree(job);
    return rc;
  }
  if (rc == JPG_OK) rc = jpgAssignImageId(pnJPGImageId);
  if (rc != JPG_OK) {
    jpgClearJob(job);
    jpgFree(job);
    OVJPGResetJpeg(pnJPGImageId);
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", rc);
    return rc;
  }
  jpgJobs[*pnJPGImageId] = job;
  job->segmentTail = job->segmentHead;
  OV_LOG(0x80000003, "Out: pnJPGImageId[0]=%d\n", *pnJPGImageId);
  return JPG_OK;
}

int OVJPGGetJFIFInfo(int32_t* pnJPGImageId, int64_t* bitsPerPixel, int64_t* width, int64_t* height,
                     int64_t* xResolution, int64_t* yResolution, int64_t* lMCUCount, int64_t* lStripCount,
                     int64_t* lStripMCUCount, int64_t* lMCUWidth, int64_t* lMCUHeight) {
  if (!pnJPGImageId) return JPG_ERR_PARAM;
  if (!ValidId(*pnJPGImageId)) return JPG_ERR_NOJOB;
  if (!width || !height || !bitsPerPixel) return JPG_ERR_PARAM;
  const OVJPGJob* job = jpgJobs[*pnJPGImageId];
  if (!job) return JPG_ERR_PARAM;
  HeaderValues(job, bitsPerPixel, width, height, xResolution, yResolution, lMCUCount, lStripCount, lStripMCUCount,
               lMCUWidth, lMCUHeight);
  return JPG_OK;
}

namespace {

struct StripGeometry {
  uint8_t* buffer;
  int64_t stride;
  int64_t posY;
  int64_t stripEnd;
  int64_t mcusPerRow;
  int64_t totalMcus;
};

/* MCU rows of the strip converted to the output pixels as soon as all
 * their MCUs are decoded, by the thread that decoded the last of them,
 * while the lines are still in its cache. Rows that damage leaves
 * incomplete are converted after the decoding, as are the rows decoded
 * outside a parallel region. Each line is converted on its own, so the
 * pixels do not depend on when. */
struct RowSink {
  const OVJPGJob* job;
  const StripGeometry* g;
  int64_t firstRow, rows;
  std::unique_ptr<std::atomic<int64_t>[]> done;
  bool early; /* rows may be converted as they are done */

  RowSink(const OVJPGJob* j, const StripGeometry* geo) : job(j), g(geo) {
    firstRow = g->posY / job->mcuHeight;
    rows = (g->stripEnd + job->mcuHeight - 1) / job->mcuHeight - firstRow;
    done.reset(new std::atomic<int64_t>[static_cast<size_t>(rows > 0 ? rows : 1)]);
    for (int64_t r = 0; r < rows; ++r) done[r].store(0, std::memory_order_relaxed);
    /* Only formats the conversion takes (a refused one is reported once,
     * for the whole strip); a pixel converted here also sets up the
     * conversion tables before any thread uses them. */
    early = (job->components == 1 && job->bytesPerPixel == 1) ||
            (job->components == 3 && (job->bytesPerPixel == 3 || job->bytesPerPixel == 4));
    if (early) {
      uint8_t px[4] = {0, 0, 0, 0};
      early = jpgConvertYCbCrToRGB(job->adobe, px, px, job->precision, job->components, job->bytesPerPixel,
                                   job->channelSeq, 1, 1, 4, 1, 1, 4, 12) == JPG_OK;
    }
  }
  int Convert(int64_t rowFrom, int64_t rowTo) const {
    const int64_t y0 = rowFrom * job->mcuHeight;
    int64_t y1 = rowTo * job->mcuHeight;
    if (y1 > g->stripEnd) y1 = g->stripEnd;
    const int lines = static_cast<int>(y1 - y0);
    uint8_t* p = g->buffer + (y0 - g->posY) * g->stride;
    return jpgConvertYCbCrToRGB(job->adobe, p, p, job->precision, job->components, job->bytesPerPixel,
                                job->channelSeq, job->width, lines, g->stride, job->width, lines, g->stride, 12);
  }
  /* n more MCUs of row `row` are stored (converted: the whole row is, to
   * pixels, by the caller) */
  void Done(int64_t row, int64_t n, bool converted = false) {
    const int64_t i = row - firstRow;
    if (!early || i < 0 || i >= rows) return;
    if (done[i].fetch_add(n, std::memory_order_acq_rel) + n == g->mcusPerRow && !converted) Convert(row, row + 1);
  }
  /* after the decoding: the rows not converted yet */
  int Finish() {
    if (!early) return Convert(firstRow, firstRow + rows);
    int rc = JPG_OK;
    for (int64_t i = 0; i < rows;) {
      if (done[i].load(std::memory_order_relaxed) == g->mcusPerRow) {
        ++i;
        continue;
      }
      int64_t j = i + 1;
      while (j < rows && done[j].load(std::memory_order_relaxed) != g->mcusPerRow) ++j;
      const int r = Convert(firstRow + i, firstRow + j);
      if (r != JPG_OK && rc == JPG_OK) rc = r;
      i = j;
    }
    return rc;
  }
};

/* A thread's planes for one MCU row (see JPGRowPlanes), made on first use
 * and kept from row to row. */
struct RowPlanes {
  std::vector<uint8_t> bytes;
  JPGRowPlanes planes;
  bool Ready(const OVJPGJob* job, int64_t mcusPerRow) {
    if (!bytes.empty()) return true;
    size_t total = 0;
    for (int c = 0; c < 3; ++c)
      total += static_cast<size_t>(mcusPerRow * job->h[c] * 8) * static_cast<size_t>(job->v[c] * 8);
    try {
      bytes.resize(total);
    } catch (...) {
      return false;
    }
    uint8_t* p = bytes.data();
    for (int c = 0; c < 3; ++c) {
      planes.plane[c] = p;
      planes.stride[c] = mcusPerRow * job->h[c] * 8;
      p += planes.stride[c] * job->v[c] * 8;
    }
    return true;
  }
};

/* Counts a thread's decoded MCUs per row; a row's count is handed to the
 * sink once its blocks are stored (the batch flushed).
 *
 * With planes, a row of the strip that the thread decodes from its first
 * MCU goes into them (its blocks straight from the inverse DCT) and, once
 * all its MCUs are decoded, from them to the caller's pixels: the lines
 * are written once, while the planes are in cache. A row left part done
 * (the thread's run ends inside it, or damage stops it) has the samples
 * of its decoded MCUs stored into the lines, and the blocks decoded of the
 * MCU that met the damage, as decoding them in place stores them; the sink
 * converts it with the rows left over. */
struct RowCounter {
  RowSink* sink;
  RowPlanes* rowPlanes;
  int64_t row = -1;
  int64_t n = 0;
  bool inPlanes = false; /* the current row goes to the planes */
  int damaged = 0;       /* blocks decoded of the MCU that met damage */
  explicit RowCounter(RowSink* s, RowPlanes* p = nullptr) : sink(s), rowPlanes(p) {}
  /* before MCU m is decoded: whether it goes to the planes */
  bool Begin(int64_t m, const OVJPGJob* job, JPGDecodeBatch* batch) {
    if (!rowPlanes) return false;
    const StripGeometry& g = *sink->g;
    const int64_t r = m / g.mcusPerRow;
    if (r == row) return inPlanes;
    Close(batch);
    row = r;
    inPlanes = m % g.mcusPerRow == 0 && r * job->mcuHeight >= g.posY && sink->early && jpgPlanesFit(job) &&
               rowPlanes->Ready(job, g.mcusPerRow);
    return inPlanes;
  }
  void Add(int64_t m, JPGDecodeBatch* batch) {
    const int64_t r = m / sink->g->mcusPerRow;
    if (r != row) {
      Close(batch);
      row = r;
    }
    ++n;
  }
  void Close(JPGDecodeBatch* batch);
};

/* Decodes MCU m of the image from the segment into its place: straight into
 * the caller's lines when the whole MCU lies inside the image and the strip
 * (its blocks wait in the batch for the inverse DCT), through a scratch
 * block otherwise, or into the scratch only (discarded) when its row lies
 * above the strip; into the row's planes when the counter takes the row
 * there. The caller flushes the batch when it is done. */
int DecodeOneMCU(JPGSegment* seg, const OVJPGJob* job, const StripGeometry& g, int64_t m, JPGDecodeBatch* batch,
                 RowCounter* counter = nullptr) {
  const int mcuW = job->mcuWidth, mcuH = job->mcuHeight, comps = job->components;
  const int64_t rowY = (m / g.mcusPerRow) * mcuH;
  const int64_t x0 = (m % g.mcusPerRow) * mcuW;
  if (counter && counter->Begin(m, job, batch)) {
    int blocks = 0;
    for (int c = 0; c < comps; ++c) blocks += job->h[c] * job->v[c];
    if (batch->count + blocks > 8) jpgFlushBatch(batch);
    const int firstLane = batch->count;
    /* the place the MCU decoder computes is replaced by the planes */
    const int rc = jpgDecodeMCUBatched(seg, job, g.buffer, g.stride, batch);
    jpgBatchToPlanes(batch, firstLane, job, counter->rowPlanes->planes, m % g.mcusPerRow);
    if (rc != JPG_OK) counter->damaged = batch->count - firstLane;
    return rc;
  }
  if (rowY >= g.posY && rowY + mcuH <= g.stripEnd && x0 + mcuW <= job->width) {
    uint8_t* tl = g.buffer + (rowY - g.posY) * g.stride + x0 * comps;
    return jpgDecodeMCUBatched(seg, job, tl, g.stride, batch);
  }
  jpgFlushBatch(batch);
  uint8_t scratch[32 * 32 * 3];
  const int64_t sstride = 32 * 3;
  const int64_t lines = (g.stripEnd - rowY) < mcuH ? (g.stripEnd - rowY) : mcuH;
  const int64_t cols = (job->width - x0) < mcuW ? (job->width - x0) : mcuW;
  /* A stream damaged inside this MCU leaves some of its blocks undecoded:
   * their part of the lines keeps what it held, as for the MCUs decoded in
   * place. */
  memset(scratch, 0, sizeof(scratch));
  if (rowY >= g.posY)
    for (int64_t y = 0; y < lines; ++y)
      memcpy(scratch + y * sstride, g.buffer + (rowY - g.posY + y) * g.stride + x0 * comps, cols * comps);
  const int rc = jpgDecodingHuff(seg, &seg->position, &seg->bitCount, job, scratch, sstride, mcuW, mcuH, seg->dcPred);
  if (rowY < g.posY) return rc;
  for (int64_t y = 0; y < lines; ++y)
    memcpy(g.buffer + (rowY - g.posY + y) * g.stride + x0 * comps, scratch + y * sstride, cols * comps);
  return rc;
}

void RowCounter::Close(JPGDecodeBatch* batch) {
  if (inPlanes) {
    jpgFlushBatch(batch);
    const OVJPGJob* job = sink->job;
    const StripGeometry& g = *sink->g;
    const int mcuW = job->mcuWidth, mcuH = job->mcuHeight, comps = job->components;
    const int64_t rowY = row * mcuH;
    const int64_t lines = (g.stripEnd - rowY) < mcuH ? (g.stripEnd - rowY) : mcuH;
    uint8_t* top = g.buffer + (rowY - g.posY) * g.stride;
    const JPGRowPlanes& planes = rowPlanes->planes;
    if (n == g.mcusPerRow) {
      jpgPlanesToPixels(job, planes, static_cast<int>(lines), top, g.stride);
      sink->Done(row, n, true);
    } else {
      int blocks = 0;
      for (int c = 0; c < comps; ++c) blocks += job->h[c] * job->v[c];
      for (int64_t col = 0; col < n + (damaged > 0 ? 1 : 0); ++col) {
        const int nb = col < n ? blocks : damaged;
        const int64_t x0 = col * mcuW;
        if (lines == mcuH && x0 + mcuW <= job->width) {
          jpgPlanesToSamples(job, planes, col, nb, top + x0 * comps, g.stride);
          continue;
        }
        /* an MCU beyond the image or the strip: its part inside them */
        uint8_t scratch[32 * 32 * 3];
        const int64_t sstride = 32 * 3;
        const int64_t cols = (job->width - x0) < mcuW ? (job->width - x0) : mcuW;
        memset(scratch, 0, sizeof(scratch));
        for (int64_t y = 0; y < lines; ++y) memcpy(scratch + y * sstride, top + y * g.stride + x0 * comps, cols * comps);
        jpgPlanesToSamples(job, planes, col, nb, scratch, sstride);
        for (int64_t y = 0; y < lines; ++y) memcpy(top + y * g.stride + x0 * comps, scratch + y * sstride, cols * comps);
      }
      if (n > 0) sink->Done(row, n);
    }
    inPlanes = false;
    damaged = 0;
  } else if (n > 0) {
    jpgFlushBatch(batch);
    if (sink) sink->Done(row, n);
  }
  n = 0;
}

/* Where a piece of a split decoding ended: its code, the MCU it stopped
 * at and the state there. */
struct PieceEnd {
  int rc;
  int64_t mcu;
  uint64_t bit;
  int32_t dcPred[4];
};

struct SplitDecoding {
  const JPGSegment* seg;
  const OVJPGJob* job;
  const StripGeometry* g;
  RowSink* sink;
  std::vector<PieceEnd> ends;
};

/* One piece of a split decoding, on the thread that took it. */
void DecodePiece(void* ctx, const JPGSplitPiece& piece) {
  SplitDecoding& d = *static_cast<SplitDecoding*>(ctx);
  JPGSegment part;
  memset(&part, 0, sizeof(part));
  part.data = d.seg->data;
  part.length = d.seg->length;
  part.position = static_cast<uint32_t>(piece.start.bit >> 3);
  part.bitCount = static_cast<int32_t>(piece.start.bit & 7);
  for (int c = 0; c < 4; ++c) part.dcPred[c] = piece.start.dcPred[c];
  PieceEnd& e = d.ends[static_cast<size_t>(piece.index)];
  e.rc = JPG_OK;
  JPGDecodeBatch batch;
  jpgInitBatch(&batch);
  RowPlanes planes;
  RowCounter counter(d.sink, &planes); /* rows the piece holds whole through planes */
  int64_t k = piece.start.mcu;
  for (; k < piece.last; ++k) {
    const int rc = DecodeOneMCU(&part, d.job, *d.g, k, &batch, &counter);
    if (rc != JPG_OK) {
      e.rc = rc;
      break;
    }
    counter.Add(k, &batch);
  }
  counter.Close(&batch);
  jpgFlushBatch(&batch);
  e.mcu = k;
  e.bit = static_cast<uint64_t>(part.position) * 8 + static_cast<uint64_t>(part.bitCount);
  for (int c = 0; c < 4; ++c) e.dcPred[c] = part.dcPred[c];
}

/* Decodes MCUs *m up to mcuEnd of a restart-free segment on several
 * threads, in pieces that start at states jpgDecodeSplitSegment found, and
 * leaves the segment and *m where one run from *m would have left them:
 * behind the last MCU, or at the MCU where damage stopped it (whose code
 * is returned). Where the data cannot be split, nothing is decoded here. */
int DecodeSplit(JPGSegment* seg, const OVJPGJob* job, const StripGeometry& g, int64_t* m, int64_t mcuEnd,
                RowSink* sink) {
  if (*m >= mcuEnd || seg->position >= seg->length) return JPG_OK;
  const int threads = omp_get_max_threads();
  JPGMcuStart from;
  from.bit = static_cast<uint64_t>(seg->position) * 8 + static_cast<uint64_t>(seg->bitCount);
  from.mcu = *m;
  for (int c = 0; c < 4; ++c) from.dcPred[c] = seg->dcPred[c];
  SplitDecoding d;
  d.seg = seg;
  d.job = job;
  d.g = &g;
  d.sink = sink;
  const int maxPieces = 24 * threads + 8;
  d.ends.resize(static_cast<size_t>(maxPieces));
  const int n = jpgDecodeSplitSegment(seg, job, from, mcuEnd, g.totalMcus, g.mcusPerRow, threads, DecodePiece, &d,
                                      maxPieces);
  if (n < 1) return JPG_OK;
  /* Only the last piece can meet damage: the pieces before it end where
   * the next one starts. */
  int i = 0;
  while (i + 1 < n && d.ends[i].rc == JPG_OK) ++i;
  const PieceEnd& e = d.ends[i];
  seg->position = static_cast<uint32_t>(e.bit >> 3);
  seg->bitCount = static_cast<int32_t>(e.bit & 7);
  for (int c = 0; c < 4; ++c) seg->dcPred[c] = e.dcPred[c];
  *m = e.mcu;
  return e.rc;
}

int DecoderStrip(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel, int64_t lImgChannelSeq,
                 int64_t lPosY, int64_t lLinesNum, int64_t lBytesPerLine);

}  // namespace

/* The strip's work records (the segments' list, the rows' counts) are
 * standard containers and owners: refused, they end the job as a refused
 * block does. */
int OVJPGJpegDecoderStrip(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel, int64_t lImgChannelSeq,
                          int64_t lPosY, int64_t lLinesNum, int64_t lBytesPerLine) {
  try {
    return DecoderStrip(pnJPGImageId, pBuffer, lImgBitsPerPixel, lImgChannelSeq, lPosY, lLinesNum, lBytesPerLine);
  } catch (const std::bad_alloc&) {
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_MEMORY);
  }
}

namespace {

int DecoderStrip(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel, int64_t lImgChannelSeq,
                 int64_t lPosY, int64_t lLinesNum, int64_t lBytesPerLine) {
  OV_LOG(0x80000003, "In\n");
  if (!pnJPGImageId) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  if ((lImgBitsPerPixel != 8 && lImgBitsPerPixel != 24 && lImgBitsPerPixel != 32) ||
      static_cast<uint64_t>(lImgChannelSeq) > 5)
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_PARAM);
  /* The fourth-byte-first order needs a fourth byte. */
  if (lImgBitsPerPixel == 24 && lImgChannelSeq == 5) return ReleaseAndReturn(pnJPGImageId, JPG_ERR_PARAM);
  OVJPGJob* job = JobOf(*pnJPGImageId);
  if (!job || !job->segmentHead) return ReleaseAndReturn(pnJPGImageId, JPG_ERR_NOJOB);
  job->bytesPerPixel = static_cast<int32_t>(lImgBitsPerPixel / 8);
  job->channelSeq = static_cast<int32_t>(lImgChannelSeq);
  if (job->bytesPerPixel > 1 && job->channelSeq == 0) job->channelSeq = 1;
  const int mcuW = job->mcuWidth, mcuH = job->mcuHeight;
  if (!pBuffer || lBytesPerLine < static_cast<int64_t>(job->bytesPerPixel) * job->width ||
      lBytesPerLine < static_cast<int64_t>(job->components) * job->width || lPosY < 0 || lPosY > job->height - 1 ||
      lLinesNum < 0 || lLinesNum > job->height || (lPosY + lLinesNum < job->height && (lLinesNum % 16) != 0) ||
      (lPosY % mcuH) != 0)
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_PARAM);
  StripGeometry g;
  g.buffer = pBuffer;
  g.stride = lBytesPerLine;
  g.posY = lPosY;
  g.stripEnd = lPosY + lLinesNum < job->height ? lPosY + lLinesNum : job->height;
  g.mcusPerRow = (job->width + mcuW - 1) / mcuW;
  g.totalMcus = g.mcusPerRow * ((job->height + mcuH - 1) / mcuH);
  const int64_t R = job->restartInterval;
  if (R > 0 && job->width / mcuW < 1 && job->width < mcuW && g.mcusPerRow < 1)
    return ReleaseAndReturn(pnJPGImageId, JPG_ERR_PARAM);
  int result = JPG_OK;
  RowSink sink(job, &g);
  if (R > 0) {
    std::vector<JPGSegment*> segs;
    segs.reserve(job->segmentCount > 0 ? job->segmentCount : 1);
    for (JPGSegment* s = job->segmentHead; s; s = s->next) segs.push_back(s);
    const int64_t nSeg = static_cast<int64_t>(segs.size());
    std::vector<int> segResult(segs.size(), JPG_OK);
#pragma omp parallel if (nSeg > 1)
    {
      RowPlanes planes; /* the thread's */
#pragma omp for schedule(dynamic, 2)
      for (int64_t i = 0; i < nSeg; ++i) {
        JPGSegment* seg = segs[i];
        const int64_t first = i * R;
        const int64_t last = (first + R < g.totalMcus) ? first + R : g.totalMcus;
        JPGDecodeBatch batch;
        jpgInitBatch(&batch);
        RowCounter counter(&sink, &planes);
        for (int64_t m = first + seg->mcusDone; m < last; ++m) {
          if ((m / g.mcusPerRow) * mcuH >= g.stripEnd) break;
          const int rc = DecodeOneMCU(seg, job, g, m, &batch, &counter);
          if (rc != JPG_OK) {
            segResult[i] = rc;
            seg->mcusDone = static_cast<int32_t>(R); /* nothing more to take from it */
            break;
          }
          ++seg->mcusDone;
          counter.Add(m, &batch);
        }
        counter.Close(&batch);
        jpgFlushBatch(&batch);
      }
    }
    for (int r : segResult)
      if (r != JPG_OK) {
        result = r;
        break;
      }
  } else {
    JPGSegment* seg = job->segmentHead;
    for (int i = 0; i < job->segmentsDone && seg && seg->next; ++i) seg = seg->next;
    int64_t m = job->resumeMcu;
    if (!seg->next && omp_get_max_threads() > 1) {
      /* The last (mostly the only) segment: split among the threads where
       * its data allows, the rest below in one run. */
      const int64_t rows = (g.stripEnd + mcuH - 1) / mcuH;
      const int64_t mcuEnd = rows * g.mcusPerRow < g.totalMcus ? rows * g.mcusPerRow : g.totalMcus;
      result = DecodeSplit(seg, job, g, &m, mcuEnd, &sink);
    }
    JPGDecodeBatch batch;
    jpgInitBatch(&batch);
    RowPlanes planes;
    RowCounter counter(&sink, &planes); /* rows converted while in cache */
    while (result == JPG_OK && m < g.totalMcus && (m / g.mcusPerRow) * mcuH < g.stripEnd) {
      if (seg->position >= seg->length && seg->next) {
        seg = seg->next;
        ++job->segmentsDone;
      }
      const int rc = DecodeOneMCU(seg, job, g, m, &batch, &counter);
      if (rc != JPG_OK) {
        result = rc;
        break;
      }
      counter.Add(m, &batch);
      ++m;
    }
    counter.Close(&batch);
    jpgFlushBatch(&batch);
    job->resumeMcu = m;
  }
  const int conv = sink.Finish();
  const int rc = result <= 0 ? result : conv;
  if (g.stripEnd >= job->height || rc <= 0) OVJPGResetJpeg(pnJPGImageId);
  OV_LOG(0x80000003, "MSGOut: %d\n", rc);
  return rc;
}

}  // namespace

int OVJPGJpegDecoder(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel, int64_t lImgChannelSeq,
                     int64_t lBytesPerLine) {
  if (!pnJPGImageId) return JPG_ERR_PARAM;
  OVJPGJob* job = JobOf(*pnJPGImageId);
  if (!job) return ReleaseAndReturn(pnJPGImageId, JPG_ERR_NOJOB);
  return OVJPGJpegDecoderStrip(pnJPGImageId, pBuffer, lImgBitsPerPixel, lImgChannelSeq, 0, job->height, lBytesPerLine);
}

namespace {

/* Next marker of a stream; segments with a length must lie inside it. */
int MarkerAt(const uint8_t* s, uint64_t size, uint64_t* pos, uint64_t* segEnd) {
  int len = 0;
  const int m = jpgNextMarker(s, pos, &len, size);
  *segEnd = *pos;
  if (m < 0) return m;
  if (m != 0xD8 && m != 0xD9 && !(m >= 0xD0 && m <= 0xD7) && m != 0x01) {
    if (len < 2 || static_cast<uint64_t>(len) > size - *pos) return -2;
    *segEnd = *pos + static_cast<uint64_t>(len);
  }
  return m;
}

bool FindSOI(const uint8_t* s, uint64_t size, uint64_t* pos) {
  uint64_t p = 0, e;
  for (;;) {
    const int m = MarkerAt(s, size, &p, &e);
    if (m == 0xD8) {
      *pos = p;
      return true;
    }
    if (m == -1 || p >= size) return false;
  }
}

}  // namespace

int OVJPGWriteEXIFImageInfo(const uint8_t* pEXIFImageInfo, const uint8_t* pJFIFSrc, uint64_t ulJFIFSizeSrc,
                            uint8_t* pJFIFDst, uint64_t* pulJFIFSizeDst) {
  if (!pJFIFSrc || !pJFIFDst || !pulJFIFSizeDst || ulJFIFSizeSrc == 0) return JPG_ERR_PARAM;
  const uint8_t* src = pJFIFSrc;
  uint8_t* copy = nullptr;
  if (pJFIFSrc == pJFIFDst) {
    copy = static_cast<uint8_t*>(jpgAlloc(ulJFIFSizeSrc, false));
    if (!copy) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY, static_cast<int>(ulJFIFSizeSrc));
      return JPG_ERR_MEMORY;
    }
    memcpy(copy, pJFIFSrc, ulJFIFSizeSrc);
    src = copy;
  }
  const uint64_t size = ulJFIFSizeSrc;
  uint64_t soi = 0;
  if (!FindSOI(src, size, &soi)) {
    jpgFree(copy);
    return JPG_ERR_STRUCTURE;
  }
  uint64_t out = 0;
  memmove(pJFIFDst, src, soi);
  out = soi;
  uint64_t from = soi; /* source bytes from here on are still to be copied */
  uint64_t p = soi, e = 0;
  for (;;) {
    const int m = MarkerAt(src, size, &p, &e);
    if (m < 0 || m == 0xDA || m == 0xD9) break;
    if (m == 0xE0 || m == 0xEE) {
      memmove(pJFIFDst + out, src + from, e - from);
      out += e - from;
      from = e;
      break;
    }
    if (!(m >= 0xD0 && m <= 0xD8) && m != 0x01) p = e;
  }
  if (pEXIFImageInfo) {
    p = from;
    for (;;) {
      const int m = MarkerAt(src, size, &p, &e);
      if (m < 0 || m == 0xDA || m == 0xD9) break;
      if (m == 0xE1) {
        from = e;
        break;
      }
      if (!(m >= 0xD0 && m <= 0xD8) && m != 0x01) p = e;
    }
    EXIFImageInfo info;
    memcpy(info.Software, pEXIFImageInfo, 256);
    memcpy(info.Artist, pEXIFImageInfo + 256, 256);
    jpgWriteEXIFAPP1(&info, pJFIFDst, &out);
  }
  memmove(pJFIFDst + out, src + from, size - from);
  out += size - from;
  *pulJFIFSizeDst = out;
  jpgFree(copy);
  return JPG_OK;
}

int OVJPGReadEXIFImageInfo(uint8_t* pEXIFImageInfo, const uint8_t* pJFIF, uint64_t ulJFIFSize) {
  if (!pJFIF || !pEXIFImageInfo || ulJFIFSize == 0) return JPG_ERR_PARAM;
  const uint64_t size = ulJFIFSize;
  uint64_t p = 0, e = 0;
  if (!FindSOI(pJFIF, size, &p)) return JPG_ERR_STRUCTURE;
  for (;;) {
    const uint64_t markerPos = p;
    (void)markerPos;
    const int m = MarkerAt(pJFIF, size, &p, &e);
    if (m < 0 || m == 0xDA || m == 0xD9) return JPG_OK;
    if (m != 0xE1) {
      if (!(m >= 0xD0 && m <= 0xD8) && m != 0x01) p = e;
      continue;
    }
    const uint64_t body = p + 2;
    if (e - p < 18) return JPG_OK;
    const uint8_t* s = pJFIF;
    if (memcmp(s + body, "Exif\0\0", 6) != 0) return JPG_OK;
    const uint64_t tiff = body + 6;
    int le;
    if (s[tiff] == 'M' && s[tiff + 1] == 'M' && s[tiff + 2] == 0 && s[tiff + 3] == 0x2A)
      le = 0;
    else if (s[tiff] == 'I' && s[tiff + 1] == 'I' && s[tiff + 2] == 0x2A && s[tiff + 3] == 0)
      le = 1;
    else
      return JPG_OK;
    uint64_t q = tiff + 8;
    if (q + 2 > e) return JPG_OK;
    const uint32_t entries = jpgReadU16(s, &q, le);
    for (uint32_t i = 0; i < entries; ++i) {
      if (q + 12 > e) {
        OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_STRUCTURE);
        return JPG_ERR_STRUCTURE;
      }
      uint64_t r = q;
      q += 12;
      const uint32_t tag = jpgReadU16(s, &r, le);
      if (tag != 0x0131 && tag != 0x013B) continue;
      r += 2;
      const uint64_t count = jpgReadU32(s, &r, le);
      const uint64_t off = jpgReadU32(s, &r, le);
      if (off > e - tiff || count > e - tiff - off) {
        OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_STRUCTURE);
        return JPG_ERR_STRUCTURE;
      }
      uint8_t* field = pEXIFImageInfo + (tag == 0x0131 ? 0 : 256);
      memset(field, 0, 256);
      const uint64_t n = count < 256 ? count : 256;
      const uint8_t* text = s + tiff + off;
      for (uint64_t k = 0; k < n && text[k]; ++k) field[k] = text[k];
    }
    return JPG_OK;
  }
}
