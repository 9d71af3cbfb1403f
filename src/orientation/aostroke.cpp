/*
 * aostroke.cpp - stroke and character records of the stroke path
 *
 *   InitialStroke, InitialAOWord   clearing a stroke and a character
 *   AOFileStroke                   bow, slant, bend class, lists, best strokes
 *   AOFitLine                      least-squares line of a stroke's points
 *   AOWordBestSlot                 the best-stroke slot of a kind
 *
 * The bow is the point farthest from the chord between the first and the
 * last point, measured as twice the triangle area so that it stays integer;
 * the bend class says to which side a slanted stroke bows, from the ink
 * areas its tracer summed on either side (aostrokeextract.cpp).
 */
#include "orientation/aostroke.h"

#include <cstdlib>

#include "frame/log.h"

namespace {

/* Appends a stroke index to one of the word's lists, dropping it when full. */
void Append(int32_t* list, int32_t* count, int32_t index) {
  if (*count < 0) *count = 0;
  if (*count >= AO_WORD_LIST_MAX) {
    OV_LOG(2, "stroke list full, stroke %d dropped\n", index);
    return;
  }
  list[(*count)++] = index;
}

/* The best-stroke rule for one slot. base is the stroke array (slot k is
 * base[k]); sameKindOnly is false for the best-of-all slot. */
void UpdateBest(int32_t* slot, const AOStroke* base, const AOStroke* stroke, bool kindSlot) {
  const int32_t k = *slot;
  if (k < 0 || k >= AO_STROKE_MAX) return; /* a slot that names no stroke is left alone */
  if (k > 0) {
    const AOStroke& held = base[k];
    if (stroke->runLength > held.runLength ||
        (stroke->runLength == held.runLength && stroke->count >= held.count))
      *slot = stroke->index;
    return;
  }
  if (stroke->index == 0) return;
  const AOStroke& first = base[0];
  if (kindSlot) {
    if (first.type != stroke->type || first.runLength < stroke->runLength) *slot = stroke->index;
  } else if (stroke->runLength > first.runLength ||
             (stroke->runLength == first.runLength && stroke->count >= first.count)) {
    *slot = stroke->index;
  }
}

}  // namespace

void InitialStroke(AOStroke* stroke, int value) {
  OV_LOG(10, "In\n");
  if (stroke == nullptr) return;
  stroke->maxRow = 0;
  stroke->maxCol = 0;
  stroke->minRow = static_cast<uint8_t>(value);
  stroke->minCol = static_cast<uint8_t>(value);
  stroke->type = 0;
  stroke->bendClass = 0;
  stroke->slant = 0.0;
  stroke->bow = 0.0;
  stroke->bowOffset = 0.0;
  stroke->bowRow = 0;
  stroke->bowCol = 0;
  stroke->featureCount = 0;
  stroke->count = 0;
  OV_LOG(10, "Out\n");
}

void InitialAOWord(AOWord* word) {
  OV_LOG(10, "In\n");
  if (word == nullptr) return;
  word->countR1 = 0;
  word->countF1 = 0;
  word->countR = 0;
  word->countF = 0;
  word->bestH = 0;
  word->bestV = 0;
  word->bestR = 0;
  word->bestF = 0;
  word->bestAll = 0;
  OV_LOG(10, "Out\n");
}

int32_t* AOWordBestSlot(AOWord* word, int type) {
  if (word == nullptr) return nullptr;
  switch (type) {
    case AO_STROKE_HORIZONTAL: return &word->bestH;
    case AO_STROKE_VERTICAL: return &word->bestV;
    case AO_STROKE_RISING: return &word->bestR;
    case AO_STROKE_FALLING: return &word->bestF;
    default: return nullptr;
  }
}

int AOFitLine(const AOStroke* stroke, int count, double* slope, double* intercept) {
  double s = 1000.0, b = 0.0;
  int status = AO_FIT_FLAT;
  if (stroke != nullptr && count > 0) {
    const int n = count < AO_STROKE_POINTS ? count : AO_STROKE_POINTS;
    int64_t sr = 0, sc = 0, srr = 0, src = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t r = stroke->rows[i], c = stroke->cols[i];
      sr += r;
      sc += c;
      srr += r * r;
      src += r * c;
    }
    const int64_t den = n * srr - sr * sr;
    if (den != 0) {
      s = static_cast<double>(n * src - sr * sc) / static_cast<double>(den);
      b = (static_cast<double>(sc) - s * static_cast<double>(sr)) / n;
      status = AO_FIT_DONE;
    }
  }
  if (slope != nullptr) *slope = s;
  if (intercept != nullptr) *intercept = b;
  return status;
}

int AOFileStroke(AOStroke* stroke, int maxRow, int maxCol, int minRow, int minCol, int count, int reserved,
                 AOWord* word, int patchWidth, int penWidth) {
  (void)reserved;
  OV_LOG(10, "In\n");
  if (stroke == nullptr || word == nullptr || count < 1 || count > AO_STROKE_POINTS || stroke->index < 0 ||
      stroke->index >= AO_STROKE_MAX) {
    OV_LOG(2, "stroke refused (count %d)\n", count);
    return -1;
  }
  stroke->maxRow = static_cast<uint8_t>(maxRow);
  stroke->maxCol = static_cast<uint8_t>(maxCol);
  stroke->minRow = static_cast<uint8_t>(minRow);
  stroke->minCol = static_cast<uint8_t>(minCol);
  stroke->count = count;

  /* Bow: twice the area of the triangle of each inner point with the chord. */
  const int last = count - 1;
  const int64_t r0 = stroke->rows[0], c0 = stroke->cols[0];
  const int64_t rL = stroke->rows[last], cL = stroke->cols[last];
  int64_t largest = 0;
  stroke->bowRow = 0;
  stroke->bowCol = 0;
  stroke->bowIndex = 0;
  for (int i = 1; i <= count - 2; ++i) {
    const int64_t ri = stroke->rows[i], ci = stroke->cols[i];
    const int64_t m = std::llabs((r0 - ri) * (cL - ci) - (rL - ri) * (c0 - ci));
    if (m > largest) {
      largest = m;
      stroke->bowRow = static_cast<int32_t>(ri);
      stroke->bowCol = static_cast<int32_t>(ci);
      stroke->bowIndex = i;
    }
  }
  if (stroke->bowRow == 0 && stroke->bowCol == 0) {
    /* No inner point off the chord: point 1 (the only point of a one-point stroke). */
    const int i = count > 1 ? 1 : 0;
    stroke->bowRow = stroke->rows[i];
    stroke->bowCol = stroke->cols[i];
    stroke->bowIndex = i;
  }
  stroke->bow = static_cast<double>(largest) / count;

  if (r0 == rL) {
    stroke->bowOffset = 0.0;
  } else {
    stroke->bowOffset = stroke->bowCol - (static_cast<double>(stroke->bowRow - r0) * static_cast<double>(cL - c0) /
                                              static_cast<double>(rL - r0) +
                                          static_cast<double>(c0));
  }

  AOFitLine(stroke, count, &stroke->slant, nullptr);

  /* Bend class of a slanted stroke long enough to have one. */
  const bool rising = stroke->type == AO_STROKE_RISING;
  const bool falling = stroke->type == AO_STROKE_FALLING;
  if ((rising || falling) && count > 3 * static_cast<int64_t>(penWidth)) {
    const int64_t h = rL - r0 + 1;
    const int64_t left = stroke->leftArea[last], right = stroke->rightArea[last];
    if (stroke->bow <= 1.5) {
      stroke->bendClass = 3;
    } else if (falling) {
      stroke->bendClass = left - h * c0 < right - h * (static_cast<int64_t>(patchWidth) - cL - 1) ? 1 : 2;
    } else {
      stroke->bendClass = right - h * stroke->rightArea[0] < left - h * cL ? 1 : 2;
    }
  }

  if (rising) {
    if (stroke->bendClass == 1)
      Append(word->listR1, &word->countR1, stroke->index);
    else
      Append(word->listR, &word->countR, stroke->index);
  } else if (falling) {
    if (stroke->bendClass == 1)
      Append(word->listF1, &word->countF1, stroke->index);
    else
      Append(word->listF, &word->countF, stroke->index);
  }

  const AOStroke* base = stroke - stroke->index;
  if (int32_t* slot = AOWordBestSlot(word, stroke->type)) UpdateBest(slot, base, stroke, true);
  UpdateBest(&word->bestAll, base, stroke, false);
  OV_LOG(10, "Out\n");
  return 0;
}
