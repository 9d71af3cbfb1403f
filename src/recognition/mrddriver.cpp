/*
 * mrddriver.cpp - the zone reader's driver and its result
 *
 *   Driver       MachineReadableDetectionMain, MachineReadableDetectionWatched
 *   Work record  MRDWorkDataRelease
 *   Result       MRDMeasureResult, MRDTransformResult
 *
 * The driver scales the page to 200 dpi, prepares it (strips, lines and
 * cells), detects the form, runs the form's three field steps and turns the
 * work record into the caller's result: one item per reading, texts one
 * after another in one buffer, slots pointing at their first item. The work
 * record and its copy are allocated (they are large); everything but the
 * result's three buffers is released before returning.
 *
 * A read writes nothing process-wide: its work record, the observer a
 * measuring tool hands it and the quiet flag of its retries are its own, and
 * the networks are only read; two application threads may read zones at
 * the same time.
 */
#include "recognition/mrddriver.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdfields.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdprepare.h"

// One flag per thread, so a retry that silences its own log lines leaves a read on another thread
// logging. QuietRead sets and restores it, and the line check in DetectAt tests it directly.
thread_local bool MRDLogQuiet = false;

namespace {

const char kUnit[] = "MRDMain";

// One reading as it will appear in the result: the field's id and its characters. The terminator
// is not part of text; the measuring and copying steps add one byte per item for it.
struct Item {
  int32_t id;
  std::string text;
};

/* What the transform appends, in order. */
struct Plan {
  std::vector<Item> items;
  /* slot offset in MRDResult -> (first item, count) */
  struct Slot {
    // offset is a byte position in MRDResult. first is an index and not a pointer, because items
    // may move its storage while the plan still grows.
    int offset, first, count;
  };
  std::vector<Slot> slots;
  struct Name {
    int32_t count; /* alternatives, 0 when capped */
    int first;
  };
  // One entry per name component, kept even when a component contributes no items, so entry c
  // always belongs to component c.
  std::vector<Name> names;
};

std::string BestText(const MRDPosition* p, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += p[i].bestChar;
  return s;
}

// The alternatives lie flat, n entries per reading, so reading k starts at k * n. With n = 6 and k
// = 2 the entries 12 to 17 are joined. n therefore has to be the field's own width, and k must be
// below t.count.
std::string Alternative(const MRDFieldTail& t, int n, int k) {
  std::string s;
  for (int i = 0; i < n; ++i) s += t.alternatives[static_cast<size_t>(k) * n + i].ch;
  return s;
}

// A negative k selects the best characters, which is how a composite match refers to a field
// without picking one of its alternatives.
std::string Reading(const MRDPosition* p, const MRDFieldTail& t, int n, int k) {
  return k < 0 ? BestText(p, n) : Alternative(t, n, k);
}

// A valid field gives one item from its best characters, a single one only its first alternative,
// and otherwise every alternative becomes an item. When none of these applies, the slot is still
// recorded with count 0, so the transform writes an explicit empty slot for the field.
void AddField(Plan* plan, int id, int offset, const MRDPosition* p, const MRDFieldTail& t, int n) {
  const int first = static_cast<int>(plan->items.size());
  if (t.valid) {
    plan->items.push_back({id, BestText(p, n)});
  } else if (t.single && t.count > 0 && t.alternatives) {
    plan->items.push_back({id, Alternative(t, n, 0)});
  } else if (t.count > 0 && t.alternatives) {
    for (int k = 0; k < t.count; ++k) plan->items.push_back({id, Alternative(t, n, k)});
  }
  plan->slots.push_back({offset, first, static_cast<int>(plan->items.size()) - first});
}

void AddSex(Plan* plan, int id, const MRDPosition& sex, uint8_t valid) {
  const int first = static_cast<int>(plan->items.size());
  if (valid) plan->items.push_back({id, std::string(1, sex.bestChar)});
  plan->slots.push_back({53, first, static_cast<int>(plan->items.size()) - first});
}

// Expands each component into all combinations of its positions' candidates. These items get no
// slot; they are reached through plan.names, which the transform turns into the name array.
void AddNames(Plan* plan, int id, const MRDNameComponent* comps, int count) {
  for (int c = 0; c < count; ++c) {
    const MRDNameComponent& comp = comps[c];
    int64_t a = 1;
    // The product is checked before each factor, so it stops growing soon after passing the limit
    // and cannot overflow 64 bits on a long component. A component without positions keeps a = 1
    // and yields one item with empty text.
    for (int j = 0; j < comp.count && a <= MRD_EXPAND_LIMIT; ++j) a *= comp.first[j].candCount;
    const int first = static_cast<int>(plan->items.size());
    if (a > MRD_EXPAND_LIMIT) {
      MRD_LOG(kUnit, "MRD name component of %d positions has over %d readings: none kept.\n", comp.count,
              MRD_EXPAND_LIMIT);
      plan->names.push_back({0, first});
      continue;
    }
    // A position without candidates makes the product 0. Leaving here also keeps the modulo below
    // from dividing by zero.
    if (a <= 0) {
      plan->names.push_back({static_cast<int32_t>(a), first});
      continue;
    }
    // k is read as a number with mixed bases, the first position changing fastest. With 2 and 3
    // candidates a is 6, and k = 3 takes candidate 3 % 2 = 1 at the first position and (3 / 2) % 3
    // = 1 at the second.
    for (int64_t k = 0; k < a; ++k) {
      std::string s;
      int64_t before = 1;
      for (int j = 0; j < comp.count; ++j) {
        const MRDPosition& p = comp.first[j];
        s += p.candChars[(k / before) % p.candCount];
        before *= p.candCount;
      }
      plan->items.push_back({id, s});
    }
    plan->names.push_back({static_cast<int32_t>(a), first});
  }
}

// Derives everything from the work record without changing it, so measuring and transforming the
// same record give the same items in the same order. A form code outside the four handled here
// gives an empty plan.
Plan MakePlan(const MRDWorkData* w) {
  Plan plan;
  if (w->formCode == MRD_FORM_PASSPORT) {
    const MRDPassportFields& f = w->passport;
    AddField(&plan, 101, 77, f.issuingState, f.issuingStateTail, 3);
    AddNames(&plan, 102, f.nameComponents, f.nameComponentCount);
    AddField(&plan, 103, 29, f.documentNumber, f.documentNumberTail, 9);
    AddField(&plan, 104, 89, f.nationality, f.nationalityTail, 3);
    AddField(&plan, 105, 41, f.birthDate, f.birthDateTail, 6);
    AddSex(&plan, 106, f.sex, f.sexValid);
    AddField(&plan, 107, 65, f.expiryDate, f.expiryDateTail, 6);
    AddField(&plan, 108, 113, f.optionalData, f.optionalDataTail, 14);
    const int first = static_cast<int>(plan.items.size());
    for (int m = 0; m < f.compositeMatchCount && m < MRD_MAX_COMPOSITE_MATCHES; ++m) {
      const int32_t* i = f.compositeMatches[m].index;
      // index holds the reading chosen for document number, nationality, birth date, expiry date
      // and optional data, in that order. Check characters sit just behind their field, as in
      // documentNumber[9]. The pieces add up to 9+1+3+6+1+1+6+1+14+1+1 = 44 characters.
      std::string s = Reading(f.documentNumber, f.documentNumberTail, 9, i[0]) + f.documentNumber[9].bestChar +
                      Reading(f.nationality, f.nationalityTail, 3, i[1]) +
                      Reading(f.birthDate, f.birthDateTail, 6, i[2]) + f.birthDate[6].bestChar + f.sex.bestChar +
                      Reading(f.expiryDate, f.expiryDateTail, 6, i[3]) + f.expiryDate[6].bestChar +
                      Reading(f.optionalData, f.optionalDataTail, 14, i[4]) + f.optionalData[14].bestChar +
                      f.compositeCheck.bestChar;
      plan.items.push_back({109, s});
    }
    plan.slots.push_back({137, first, static_cast<int>(plan.items.size()) - first});
  } else if (w->formCode == MRD_FORM_VISA44 || w->formCode == MRD_FORM_VISA36) {
    const MRDVisaFields& f = w->visa;
    // Clamps the length to 0..16, so 20 becomes 16 and -1 becomes 0. A valid field of length 0
    // still yields one item, with empty text.
    const int n = f.optionalDataLength > 16 ? 16 : (f.optionalDataLength < 0 ? 0 : f.optionalDataLength);
    AddField(&plan, 201, 77, f.issuingState, f.issuingStateTail, 3);
    AddNames(&plan, 202, f.nameComponents, f.nameComponentCount);
    AddField(&plan, 203, 29, f.documentNumber, f.documentNumberTail, 9);
    AddField(&plan, 204, 89, f.nationality, f.nationalityTail, 3);
    AddField(&plan, 205, 41, f.birthDate, f.birthDateTail, 6);
    AddSex(&plan, 206, f.sex, f.sexValid);
    AddField(&plan, 207, 65, f.expiryDate, f.expiryDateTail, 6);
    AddField(&plan, 208, 113, f.optionalData, f.optionalDataTail, n);
  } else if (w->formCode == MRD_FORM_IDCARD) {
    const MRDIDCardFields& f = w->idcard;
    AddField(&plan, 301, 77, f.issuingState, f.issuingStateTail, 3);
    // The card's document number goes to offset 125, while the passport and visa forms put theirs
    // at 29.
    AddField(&plan, 302, 125, f.documentNumber, f.documentNumberTail, 9);
    AddField(&plan, 303, 101, f.upperOptionalData, f.upperOptionalDataTail, 15);
    AddField(&plan, 304, 41, f.birthDate, f.birthDateTail, 6);
    AddSex(&plan, 305, f.sex, f.sexValid);
    AddField(&plan, 306, 65, f.expiryDate, f.expiryDateTail, 6);
    AddField(&plan, 307, 89, f.nationality, f.nationalityTail, 3);
    AddField(&plan, 308, 113, f.middleOptionalData, f.middleOptionalDataTail, 11);
    const int first = static_cast<int>(plan.items.size());
    for (int m = 0; m < f.compositeMatchCount && m < MRD_MAX_COMPOSITE_MATCHES; ++m) {
      const int32_t* i = f.compositeMatches[m].index;
      // Here index follows birth date, expiry date, nationality and middle optional data, so the
      // same position means another field than in the passport match. The length is
      // 6+1+1+6+1+3+11+1 = 30 characters.
      std::string s = Reading(f.birthDate, f.birthDateTail, 6, i[0]) + f.birthDate[6].bestChar + f.sex.bestChar +
                      Reading(f.expiryDate, f.expiryDateTail, 6, i[1]) + f.expiryDate[6].bestChar +
                      Reading(f.nationality, f.nationalityTail, 3, i[2]) +
                      Reading(f.middleOptionalData, f.middleOptionalDataTail, 11, i[3]) + f.compositeCheck.bestChar;
      plan.items.push_back({309, s});
    }
    plan.slots.push_back({137, first, static_cast<int>(plan.items.size()) - first});
    AddNames(&plan, 310, f.nameComponents, f.nameComponentCount);
  }
  return plan;
}

// Keeps the first 13 bytes and clears the rest, so that after a failed allocation no slot holds a
// pointer or a count.
void ZeroRecord(MRDResult* pDes) { memset(reinterpret_cast<uint8_t*>(pDes) + 13, 0, sizeof(MRDResult) - 13); }

}  // namespace

// Frees what the record points to, not the record itself. A byte copy of the record shares these
// blocks, so only one of the two may be passed here.
void MRDWorkDataRelease(MRDWorkData* work) {
  if (work == nullptr) return;
  for (MRDLine& l : work->lines) {
    FreeMemoryInternal(l.pObjects);
    // Cleared so that a second release of the same record does not free the block again.
    l.pObjects = nullptr;
  }
  MRDReleaseAlternatives(work);
}

// Counts the items and the text bytes, terminators included: "ABC" and "M" give 4 + 2 = 6. A total
// beyond INT32_MAX is stored as INT32_MAX.
void MRDMeasureResult(MRDWorkData* work) {
  if (work == nullptr) return;
  const Plan plan = MakePlan(work);
  uint64_t text = 0;
  for (const Item& it : plan.items) text += it.text.size() + 1;
  work->itemCount = static_cast<int32_t>(plan.items.size());
  work->textLength = text > INT32_MAX ? INT32_MAX : static_cast<int32_t>(text);
}

// Writes the plan into pDes, which on success holds the three buffers for the caller. Only the
// slots named in the plan are written; other slots keep their former bytes. The texts are copied,
// so the work record may be released afterwards.
int MRDTransformResult(MRDWorkData* work, MRDResult* pDes) {
  if (work == nullptr || pDes == nullptr) return ERR_BADVALUE;
  MRDMeasureResult(work);
  const Plan plan = MakePlan(work);
  const size_t n = plan.items.size();
  size_t textBytes = 0;
  for (const Item& it : plan.items) textBytes += it.text.size() + 1;
  pDes->FormCode = work->formCode;
  // At least one byte and one item are requested even for an empty plan, so a null pointer can
  // only mean that memory ran out.
  char* text = static_cast<char*>(AllocateMemory(nullptr, textBytes > 0 ? textBytes : 1, OV_ALLOC_ZEROFILL));
  MRDResultItem* items = static_cast<MRDResultItem*>(
      AllocateMemory(nullptr, (n > 0 ? n : 1) * sizeof(MRDResultItem), OV_ALLOC_ZEROFILL));
  MRDNameEntry* names = nullptr;
  if (!plan.names.empty())
    names = static_cast<MRDNameEntry*>(
        AllocateMemory(nullptr, plan.names.size() * sizeof(MRDNameEntry), OV_ALLOC_ZEROFILL));
  // names may be null without an error when the plan has no name components, hence the extra
  // condition.
  if (text == nullptr || items == nullptr || (!plan.names.empty() && names == nullptr)) {
    FreeMemoryInternal(text);
    FreeMemoryInternal(items);
    FreeMemoryInternal(names);
    ZeroRecord(pDes);
    return ERR_LOWMEMORY;
  }
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const Item& it = plan.items[i];
    // Copies the characters only; the terminator is the zero byte already in the zero-filled
    // buffer. For "ABC" and "M" the texts start at 0 and 4.
    memcpy(text + at, it.text.data(), it.text.size());
    items[i].FieldId = it.id;
    items[i].Length = static_cast<int32_t>(it.text.size());
    items[i].pText = text + at;
    at += it.text.size() + 1;
  }
  pDes->pTextBuffer = text;
  pDes->pItemArray = items;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(pDes);
  for (const Plan::Slot& s : plan.slots) {
    MRDResultSlot slot;
    slot.Count = s.count;
    slot.pItem = s.count > 0 ? items + s.first : nullptr;
    // Slot offsets such as 29 and 53 are not aligned for a pointer, so the slot is built locally
    // and copied bytewise.
    memcpy(bytes + s.offset, &slot, sizeof slot);
  }
  if (!plan.names.empty()) {
    for (size_t c = 0; c < plan.names.size(); ++c) {
      names[c].Count = plan.names[c].count;
      names[c].pItem = plan.names[c].count > 0 ? items + plan.names[c].first : nullptr;
    }
    pDes->Name.Count = static_cast<int32_t>(plan.names.size());
    pDes->Name.pEntry = names;
    // Both pointers name the same block, so it must be freed once only.
    pDes->pNameArray = names;
  }
  return 0;
}

namespace {

/* Who watches a read's work record: the caller's own, for this call. */
struct Watcher {
  MRDWorkObserverFn fn;
  void* context;
};

/* Silences the reader's log lines on this thread while a read runs again
 * at another resolution. The reader does all its work on the caller's
 * thread, so the flag a read sets is seen by that read alone. */
class QuietRead {
 public:
  // Remembers the previous state instead of assuming false, so nested objects unwind correctly.
  QuietRead() : was_(MRDLogQuiet) { MRDLogQuiet = true; }
  ~QuietRead() { MRDLogQuiet = was_; }
  QuietRead(const QuietRead&) = delete;
  QuietRead& operator=(const QuietRead&) = delete;

 private:
  bool was_;
};

/* One read with the page taken at resolution XRes. */
int DetectAt(const char* pSrc, int Pixel, int Line, uint16_t XRes, uint8_t ScanMode, MRDResult* pDes,
             const Watcher& watcher) {
  OvBuffer<MRDWorkData> work = OvAlloc<MRDWorkData>(1, true);
  OvBuffer<MRDWorkData> copy = OvAlloc<MRDWorkData>(1, true);
  if (!work || !copy) return ERR_LOWMEMORY;
  MRDWorkData* w = work.get();
  MRDWorkDataClear(w);
  // Marks each line as not found. A line that preparation leaves untouched then fails the check
  // further down.
  for (MRDLine& l : w->lines) l.first = l.last = -1;

  MRD_LOG(kUnit, "MRD method Scale Image.\n");
  uint8_t* scaled = nullptr;
  int W = 0, H = 0;
  const int scaleRc = MRDScaleImage(reinterpret_cast<const uint8_t*>(pSrc), Pixel, Line, XRes, ScanMode, &scaled,
                                    &W, &H);
  if (scaleRc == ERR_LOWMEMORY || scaleRc == ERR_BADVALUE) return scaleRc;
  OvBuffer<uint8_t> scaledOwner(scaled);
  // Decides whether three lines are expected, from the size at 200 dpi: 700 x 480 and 480 x 700
  // count as small, 700 x 600 does not. Preparation receives the same flag that sets how many
  // lines are checked below.
  const uint8_t third = (W <= 749 && (H <= 499 || (W <= 499 && H <= 749))) ? 1 : 0;

  MRD_LOG(kUnit, "MRD method Preprocess Image.\n");
  MRDPrepared prep;
  // Zeroed first because finish releases prep even when preparation did not run.
  memset(&prep, 0, sizeof prep);
  int32_t positions[12] = {0};
  int rc = 0;
  const int prepRc = scaled != nullptr ? MRDPreprocessImage(scaled, W, H, ScanMode, &prep, w, positions, &third)
                                       : ERR_NOTSUPPORT;
  scaledOwner.reset();
  // Every return from here on goes through finish, which frees the strips and the blocks inside w;
  // the two records are freed by their own buffers.
  auto finish = [&](int code) {
    MRDPreparedRelease(&prep);
    MRDWorkDataRelease(w);
    return code;
  };
  // Only lack of memory ends the read here. Other failures run on to the line check, which logs
  // the line concerned and returns the code that allows a retry.
  if (prepRc == ERR_LOWMEMORY) return finish(ERR_LOWMEMORY);

  const char* fails[3] = {"MRD First Line fail.\n", "MRD Second Line fail.\n", "MRD Third Line fail.\n"};
  for (int l = 0; l < (third ? 3 : 2); ++l) {
    MRDLine& line = w->lines[l];
    if (line.first < 0 || line.last < 0 || line.pObjects == nullptr || prep.grayStrip == nullptr) {
      if (nDebugLevel != 0 && !MRDLogQuiet) DebugLogPrintf(0x80000001u, "", "", "[%s:%d] %s", kUnit, __LINE__, fails[l]);
      return finish(ERR_NOTSUPPORT);
    }
    // Renumbers the chosen run from 0, both ends included: first = 3 and last = 5 fill pOrdered[0]
    // to pOrdered[2]. The entries point into pObjects and are valid only until that is released.
    for (int k = line.first, j = 0; k <= line.last && j < MRD_MAX_LINE_CHARS; ++k, ++j)
      line.pOrdered[j] = &line.pObjects[k];
  }

  MRD_LOG(kUnit, "MRD method Form Detection.\n");
  const int form = MRDDetectForm(prep.grayStrip, prep.bwStrip, prep.stripWidth, prep.stripHeight, w);
  if (form < 0) {
    MRD_LOG(kUnit, "MRD Form detect fail log is %d.\n", form);
    return finish(form);
  }
  // Must be set before the transform, since MakePlan picks the field layout by it.
  w->formCode = form;
  MRD_LOG(kUnit, "MRD method Form Detection is %d.\n", form);
  MRD_LOG(kUnit, "MRD method Info detection start.\n");
  const uint8_t* g = prep.grayStrip;
  const int sw = prep.stripWidth, sh = prep.stripHeight;
  if (form == MRD_FORM_PASSPORT) {
    // The three steps hand their findings on through w alone, so their order matters. The black
    // and white strip is needed only for recognition.
    MRDPassportRecognizeCharacters(g, prep.bwStrip, sw, sh, w);
    MRDPassportFilterFields(g, sw, sh, w);
    MRDPassportSelectFields(g, sw, sh, w);
  } else if (form == MRD_FORM_VISA44 || form == MRD_FORM_VISA36) {
    MRDVisaRecognizeCharacters(g, prep.bwStrip, sw, sh, w);
    MRDVisaFilterFields(g, sw, sh, w);
    MRDVisaSelectFields(g, sw, sh, w);
  } else {
    MRDIDCardRecognizeCharacters(g, prep.bwStrip, sw, sh, w);
    MRDIDCardFilterFields(g, sw, sh, w);
    MRDIDCardSelectFields(g, sw, sh, w);
  }

  MRDSettleReadings(w);
  // The observer sees the settled readings before the transform, and the blocks inside the record
  // are freed when this read ends, so it must not keep pointers into them.
  if (watcher.fn != nullptr) watcher.fn(w, watcher.context);
  MRD_LOG(kUnit, "MRD method Info tranform.\n");
  // A shallow copy: it shares the line objects and alternatives with w. The item and text totals
  // are written to the copy only, and finish releases the shared blocks through w, never through
  // the copy.
  memcpy(static_cast<void*>(copy.get()), w, sizeof *w);
  rc = MRDTransformResult(copy.get(), pDes);
  if (rc != 0) {
    const char type = form == MRD_FORM_PASSPORT ? 'P' : (form == MRD_FORM_IDCARD ? 'C' : 'V');
    MRD_LOG(kUnit, "MRD %c-type transform data fail log is %d.\n", type, rc);
    return finish(rc);
  }
  MRD_LOG(kUnit, "MRD method Info detection end.\n");
  return finish(0);
}

}  // namespace

int MachineReadableDetectionMain(const char* pSrc, int Pixel, int Line, uint16_t XRes, uint8_t ScanMode,
                                 MRDResult* pDes) {
  return MachineReadableDetectionWatched(pSrc, Pixel, Line, XRes, ScanMode, pDes, nullptr, nullptr);
}

int MachineReadableDetectionWatched(const char* pSrc, int Pixel, int Line, uint16_t XRes, uint8_t ScanMode,
                                    MRDResult* pDes, MRDWorkObserverFn observer, void* context) {
  const Watcher watcher{observer, context};
  MRD_LOG(kUnit, "Machine Readable Detection start.\n");
  if (pSrc == nullptr || pDes == nullptr) return ERR_BADVALUE;
  if (!MRDDatabaseLoaded) {
    MRD_LOG(kUnit, "Database load in failed.\n");
    return ERR_NODATA;
  }
  int rc = DetectAt(pSrc, Pixel, Line, XRes, ScanMode, pDes, watcher);
  /* The line templates fit a character pitch of 16 to 23 pixels at 200 dpi,
   * -20 % to +15 % of the zone's true 2.54 mm: a page whose resolution is
   * given wrong by more (a photograph, a scan resized on its way) finds no
   * zone. Such a page is read once more at each of four other resolutions,
   * which together cover half to twice the one given; their steps are not
   * logged, only the resolution that read. */
  static const double kRetry[4] = {1.35, 0.74, 1.8, 0.55};
  // Only ERR_NOTSUPPORT leads to another attempt; success or any other error ends the loop. A page
  // given as 300 dpi is tried at 405, 222, 540 and 165.
  for (int i = 0; i < 4 && rc == ERR_NOTSUPPORT; ++i) {
    const double res = XRes * kRetry[i];
    // Skips one factor rather than stopping, as a later one may fit again: 60 dpi gives 81, 44.4
    // (skipped), 108 and 33 (skipped). The upper bound keeps the rounded value within uint16_t.
    if (res < 50 || res > 65535) continue;
    {
      // The block ends before the log line below, so the resolution that worked is still reported.
      const QuietRead quiet;
      rc = DetectAt(pSrc, Pixel, Line, static_cast<uint16_t>(res + 0.5), ScanMode, pDes, watcher);
    }
    if (rc == 0) MRD_LOG(kUnit, "MRD read with the page taken at %d dpi.\n", static_cast<int>(res + 0.5));
  }
  if (rc == 0) MRD_LOG(kUnit, "Machine Readable Detection end.\n");
  return rc;
}
