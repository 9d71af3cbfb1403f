/*
 * mrdtemplate.cpp - the zone reader's line templates and template method
 *
 *   Templates        MRDTemplateCreate, MRDTemplateFree
 *   Measures         MRDEstimateCharPitch, MRDDetectDocumentLetter
 *   Method           MRDMethodTemplate
 *
 * Families: 88 combs of 44 characters (724..1072 px), 72 of 36 (596..880)
 * and 60 of 30 (500..736), lengths 4 px apart; pitch (L - 20) / N. A comb
 * scores +1 for every no-character position that falls on a gap column and
 * every centre that falls on ink, -1 otherwise, over the zone's lines. The
 * best-scoring offset of a family is confirmed only when the letter read at
 * its first centre is one the family may start with (44: P or V, 36: V,
 * 30: A, C or I).
 */
#include "recognition/mrdtemplate.h"

#include <cstring>
#include <memory>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdnetwork.h"

namespace {

// The position in kFamilies is the family number f that FamilyArray and the search use, so the
// order of the table matters. Loops over a family's combs run to count, which must fit that
// family's array in the set.
struct Family {
  int chars, count, first;
  const char* letters;
};
const Family kFamilies[3] = {{44, 88, 724, "PV"}, {36, 72, 596, "V"}, {30, 60, 500, "ACI"}};

MRDLineTemplate* FamilyArray(MRDLineTemplateSet* set, int f) {
  return f == 0 ? set->family44 : (f == 1 ? set->family36 : set->family30);
}
const MRDLineTemplate* FamilyArray(const MRDLineTemplateSet* set, int f) {
  return f == 0 ? set->family44 : (f == 1 ? set->family36 : set->family30);
}

template <class T>
T* Alloc(size_t n) {
  // Returns null on failure, which MRDTemplateCreate tests after requesting all four arrays of a
  // comb. The count is widened to 64 bits before the multiplication.
  return static_cast<T*>(AllocateMemory(nullptr, static_cast<uint64_t>(n) * sizeof(T), OV_ALLOC_ZEROFILL));
}

/* Class of the box through the letters' vote (mode 5). */
int ReadLetter(const uint8_t* gray, int width, int height, int left, int top, int right, int bottom) {
  // The classifier gets a copy of the slot table, so changes to the entries it is handed do not
  // reach MRDNetworkSlots.
  MRDNetwork* table[MRD_NETWORK_COUNT];
  memcpy(table, MRDNetworkSlots, sizeof table);
  // cls starts at 0, which both callers turn into '?'. A call that sets no class therefore reads
  // as no letter.
  int32_t cls = 0, classes[5], votes[5], count = 0;
  double score = 0, scores[5];
  MRDClassifyCharacter(gray, width, height, left, top, right, bottom, &cls, &score, classes, scores, votes, &count,
                       &MRDSingleNetworks[2], table, 5);
  return cls;
}

// A starting score of 0 means only a positive total can win. tmpl points into the template set and
// stays null until found is set.
struct Best {
  bool found = false;
  int score = 0;
  const MRDLineTemplate* tmpl = nullptr;
  int offset = 0;
};

}  // namespace

// Builds each comb as column offsets from its left end. A failed allocation returns at once and
// leaves the combs built so far in place; combs not reached keep the pointers they had, so the set
// must start zeroed if MRDTemplateFree is to follow.
int MRDTemplateCreate(MRDLineTemplateSet* set) {
  if (set == nullptr) return ERR_BADVALUE;
  int32_t* counts[3] = {&set->count44, &set->count36, &set->count30};
  for (int f = 0; f < 3; ++f) {
    const Family& fam = kFamilies[f];
    *counts[f] = fam.count;
    for (int k = 0; k < fam.count; ++k) {
      MRDLineTemplate& t = FamilyArray(set, f)[k];
      // No-character positions are 10 margin columns on each side plus n + 1 separators: 65 for 44
      // characters.
      const int n = fam.chars, length = fam.first + 4 * k, nNo = n + 21;
      t.NoCharRoundAddress = Alloc<int32_t>(nNo);
      t.NoCharRoundPoint = Alloc<QUIL_GEO_POINT>(nNo);
      t.CharRoundAddress = Alloc<int32_t>(n);
      t.CharRoundPoint = Alloc<QUIL_GEO_POINT>(n);
      if (!t.NoCharRoundAddress || !t.NoCharRoundPoint || !t.CharRoundAddress || !t.CharRoundPoint)
        return ERR_LOWMEMORY;
      t.NoCharRoundSize = nNo;
      t.CharRoundSize = n;
      t.TemplateLength = length;
      t.CharPitch = (length - 20) / n;
      // Positions use the exact pitch so that rounding does not add up; the truncated CharPitch
      // serves for comparison and the letter box. For length 728 the pitch is 16.09, which puts
      // separator 43 at column 701 where a pitch of 16 would give 698.
      const double p = static_cast<double>(length - 20) / n;
      int at = 0;
      // The order is fixed: entries 0-9 are the left margin, 10 to 10 + n the separators, the rest
      // the right margin. Separators 10 + c and 11 + c enclose character c, here and in
      // MRDMethodTemplate.
      for (int x = 0; x < 10; ++x) t.NoCharRoundPoint[at++].x = x;
      for (int c = 0; c <= n; ++c) t.NoCharRoundPoint[at++].x = static_cast<int>(c * p) + 10;
      for (int x = length - 10; x < length; ++x) t.NoCharRoundPoint[at++].x = x;
      for (int i = 0; i < nNo; ++i) {
        t.NoCharRoundPoint[i].y = 0;
        t.NoCharRoundAddress[i] = t.NoCharRoundPoint[i].x;
      }
      for (int c = 0; c < n; ++c) {
        t.CharRoundPoint[c].x = (t.NoCharRoundPoint[10 + c].x + t.NoCharRoundPoint[11 + c].x) >> 1;
        t.CharRoundPoint[c].y = 0;
        t.CharRoundAddress[c] = t.CharRoundPoint[c].x;
      }
    }
  }
  return 0;
}

// Pointers are cleared after release, so a second call has nothing left to free and the search
// skips these combs. Counts and sizes keep their values.
int MRDTemplateFree(MRDLineTemplateSet* set) {
  if (set == nullptr) return ERR_BADVALUE;
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < kFamilies[f].count; ++k) {
      MRDLineTemplate& t = FamilyArray(set, f)[k];
      FreeMemoryInternal(t.NoCharRoundAddress);
      FreeMemoryInternal(t.NoCharRoundPoint);
      FreeMemoryInternal(t.CharRoundAddress);
      FreeMemoryInternal(t.CharRoundPoint);
      t.NoCharRoundAddress = t.CharRoundAddress = nullptr;
      t.NoCharRoundPoint = t.CharRoundPoint = nullptr;
    }
  return 0;
}

// Measures how far apart runs of the same kind lie: each row is split into gap and ink runs, and
// the distance from a run's centre to that of the next but one goes into a histogram. The pitch
// stays 0 when no row has three complete runs.
int MRDEstimateCharPitch(const uint8_t* mask, int width, int height, int row1, int row2, int row3, int32_t* pitch) {
  if (pitch == nullptr) return ERR_BADVALUE;
  *pitch = 0;
  if (mask == nullptr || width < 1 || height < 1) return ERR_BADVALUE;
  int32_t hist[50] = {0};
  std::unique_ptr<int32_t[]> centres(new int32_t[width + 1]);
  for (int row : {row1, row2, row3}) {
    // Rows outside the mask are skipped, so a line that does not exist can be passed as a negative
    // row.
    if (row < 0 || row >= height) continue;
    const uint8_t* m = mask + static_cast<size_t>(row) * width;
    int n = 0, length = 1;
    for (int x = 1; x < width; ++x) {
      const bool gapHere = m[x] == MRD_GAP, gapBefore = m[x - 1] == MRD_GAP;
      if (gapHere == gapBefore) {
        ++length;
        continue;
      }
      // Centre of the run that ended just before x: columns 10 to 15 end at x = 16 with length 6
      // and give 13. A run still open at the right edge is not recorded.
      centres[n++] = x - length / 2;
      length = 1;
    }
    for (int j = 0; j + 2 < n; ++j) {
      int bin = centres[j + 2] - centres[j] + 1;
      if (bin > 49) bin = 49;
      if (bin >= 0) ++hist[bin];
    }
  }
  int best = 0, bestSum = 0;
  // Sums three neighbouring bins so that a pitch spread over adjacent values still wins. The
  // strict comparison keeps the smallest bin on a tie: if only bin 17 is filled, the result is 16.
  for (int j = 1; j <= 48; ++j) {
    const int sum = hist[j - 1] + hist[j] + hist[j + 1];
    if (sum > bestSum) {
      bestSum = sum;
      best = j;
    }
  }
  *pitch = best;
  return 0;
}

// Other letters leave *code as it was and still return 0, so the caller must preset it.
int MRDDetectDocumentLetter(const uint8_t* gray, int width, int height, int left, int top, int right, int bottom,
                            uint8_t* code) {
  if (code == nullptr) return ERR_BADVALUE;
  const int cls = ReadLetter(gray, width, height, left, top, right, bottom);
  const char letter = cls > 0 && cls < 28 ? kMRDAlphabet2[cls] : '?';
  if (letter == 'P')
    *code = 1;
  else if (letter == 'V')
    *code = 2;
  else if (letter == 'A' || letter == 'C' || letter == 'I')
    *code = 3;
  return 0;
}

// Slides the combs along the lines' centre rows, picks the best confirmed one and cuts the lines
// into cells with it. Each line used must bring a pObjects array with room for every character of
// the chosen family.
int MRDMethodTemplate(const uint8_t* mask, const uint8_t* gray, int width, int height, int centre1, int centre2,
                      int centre3, int top1, int bottom1, int top2, int bottom2, int top3, int bottom3,
                      const MRDLineTemplateSet* set, MRDLine* lines, const uint8_t* thirdLine, uint8_t letterCode,
                      int32_t anchor) {
  if (mask == nullptr || gray == nullptr || set == nullptr || lines == nullptr || thirdLine == nullptr ||
      width < 1 || height < 1)
    return ERR_BADVALUE;
  const bool three = *thirdLine != 0;
  const int centres[3] = {centre1, centre2, centre3};
  const int tops[3] = {top1, top2, top3}, bottoms[3] = {bottom1, bottom2, bottom3};
  const int nRows = three ? 3 : 2;
  for (int r = 0; r < nRows; ++r)
    if (centres[r] < 0 || centres[r] >= height || tops[r] < 0 || bottoms[r] >= height || tops[r] > bottoms[r])
      return ERR_BADVALUE;
  int32_t u = 0;
  MRDEstimateCharPitch(mask, width, height, centre1, centre2, centre3, &u);
  // Starts one pitch plus the comb's 10-column margin left of the anchor: anchor 60 with pitch 16
  // starts at 34.
  int start = anchor - (u + 10);
  if (start < 0) start = 0;

  auto search = [&](int f) {
    Best best;
    const MRDLineTemplate* family = FamilyArray(set, f);
    for (int k = 0; k < kFamilies[f].count; ++k) {
      const MRDLineTemplate& t = family[k];
      // Only pitches within 2 of the estimate are tried, 14 to 18 for an estimate of 16. An
      // estimate of 0 rules out every comb and ends in ERR_NOTSUPPORT.
      if (t.NoCharRoundPoint == nullptr || t.CharPitch < u - 2 || t.CharPitch > u + 2) continue;
      const int L = t.TemplateLength;
      if (!(start < width - L)) continue;
      for (int i = start; i < width - L; ++i) {
        int g = 0, n = 0;
        for (int r = 0; r < nRows; ++r) {
          const uint8_t* m = mask + static_cast<size_t>(centres[r]) * width + i;
          for (int q = 0; q < t.NoCharRoundSize; ++q) g += m[t.NoCharRoundPoint[q].x] == MRD_GAP ? 1 : -1;
          for (int q = 0; q < t.CharRoundSize; ++q) n += m[t.CharRoundPoint[q].x] != MRD_GAP ? 1 : -1;
        }
        const int p = i + t.CharRoundPoint[0].x;
        if (mask[static_cast<size_t>(centre1) * width + p] == MRD_GAP) continue;
        if (!(g + n > best.score) || g <= 0 || n <= 0) continue;
        // g and n are hits minus misses, so on two lines a ratio of 0.5 means three quarters hit:
        // with 65 positions, 98 of 130. With three lines the same bound asks for 102 of 153.
        if (static_cast<double>(g) / (2.0 * t.NoCharRoundSize) < 0.5 ||
            static_cast<double>(n) / (2.0 * t.CharRoundSize) < 0.5)
          continue;
        const int half = t.CharPitch >> 1;
        // The classifier runs last, only for offsets that beat the current best. A wrong letter
        // leaves the best unchanged, so a lower score with a fitting letter can still win.
        const int cls = ReadLetter(gray, width, height, p - half, top1, p + half, bottom1);
        const char letter = cls > 0 && cls < 28 ? kMRDAlphabet2[cls] : '?';
        if (letter == '?' || strchr(kFamilies[f].letters, letter) == nullptr) continue;
        best.found = true;
        best.score = g + n;
        best.tmpl = &t;
        best.offset = i;
      }
    }
    return best;
  };

  Best chosen;
  if (three) {
    chosen = search(2);
    if (!chosen.found) return ERR_NOTSUPPORT;
  } else {
    const Best b44 = search(0);
    if (letterCode == 1) {
      if (!b44.found) return ERR_NOTSUPPORT;
      chosen = b44;
    } else {
      const Best b36 = search(1);
      // A longer comb has more positions to score, so totals are compared as shares of the
      // maximum. 180 of 218 for 44 characters loses to 160 of 186 for 36. A tie goes to the 36
      // family.
      auto normalised = [](const Best& b) {
        return b.score / (2.0 * (b.tmpl->NoCharRoundSize + b.tmpl->CharRoundSize));
      };
      if (!b44.found && !b36.found) return ERR_NOTSUPPORT;
      if (b44.found && !b36.found)
        chosen = b44;
      else if (!b44.found)
        chosen = b36;
      else
        chosen = normalised(b44) > normalised(b36) ? b44 : b36;
    }
  }

  // All three lines are reset, so the array needs three entries even for a two-line form. Earlier
  // error returns leave the lines untouched.
  for (int r = 0; r < 3; ++r) {
    lines[r].first = -1;
    lines[r].last = -1;
  }
  const MRDLineTemplate& t = *chosen.tmpl;
  const int n = t.CharRoundSize, i = chosen.offset;
  for (int r = 0; r < nRows; ++r) {
    MRDLine& line = lines[r];
    if (line.pObjects == nullptr) return ERR_BADVALUE;
    const uint8_t* topRow = mask + static_cast<size_t>(tops[r]) * width;
    // Moves a cell border that falls on ink in the line's top row by one column when exactly one
    // neighbour is a gap. With a gap on both sides or neither it stays.
    auto snap = [&](int x) {
      if (x < 0 || x >= width || topRow[x] == MRD_GAP) return x;
      const bool rightGap = x + 1 < width && topRow[x + 1] == MRD_GAP;
      const bool leftGap = x - 1 >= 0 && topRow[x - 1] == MRD_GAP;
      if (rightGap && !leftGap) return x + 1;
      if (leftGap && !rightGap) return x - 1;
      return x;
    };
    for (int k = 0; k < n; ++k) {
      MRDObject& o = line.pObjects[k];
      o.left = snap(i + t.NoCharRoundPoint[10 + k].x);
      o.right = snap(i + t.NoCharRoundPoint[11 + k].x);
      o.top = tops[r];
      o.bottom = bottoms[r];
      o.width = o.right - o.left + 1;
      o.height = o.bottom - o.top + 1;
      o.centreX = (o.left + o.right) / 2.0;
      o.centreY = (o.top + o.bottom) / 2.0;
      // wide is only ever set here, not cleared, so the cells must arrive with it at 0.
      if (o.width > 5 && o.width < o.height) o.wide = 1;
    }
    line.count = n;
    line.first = 0;
    line.last = n - 1;
  }
  return 0;
}
