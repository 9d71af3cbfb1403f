/*
 * mrdfields.cpp - the zone reader's fields: checks, searches and the readers
 *                 of passports, visas and identity cards
 *
 *   Tables           check values, weights, MRDCountryCodes, MRDIsCountryCode
 *   Searches         MRDSelectCountryCodes, MRDSelectDocumentNumber,
 *                    MRDSelectDate, MRDSelectDateAlias, MRDSelectOptionalData,
 *                    MRDExpandCombinations, MRDExpandCombinationStrings
 *   Passport         MRDPassport{RecognizeCharacters,FilterFields,SelectFields,
 *                    CompositeCheck}
 *   Visa             MRDVisa{RecognizeCharacters,FilterFields,SelectFields}
 *   Identity card    MRDDetectForm, MRDIDCard{RecognizeCharacters,FilterFields,
 *                    SelectFields,CompositeCheck}
 *   Second look      SecondLookChecked, SecondLookCountry, SecondLookSex (in
 *                    the select steps), MRDSetFieldRanker
 *   One reading      MRDSettleReadings
 *
 * The country table is the 249 ISO 3166-1 alpha-3 codes (from Debian's
 * iso-codes, ABW to ZWE) frozen here, then 34 codes of organisations,
 * special and withdrawn codes, then the 18 codes of ICAO 9303 that neither
 * list holds (D<< for Germany among them); GGY, IMN and JEY stand twice, and
 * a search skips a code it has already tried, so such a reading is found
 * once.
 *
 * A field's combinations are searched only while their number (the product
 * of the positions' candidate counts, in 64 bits) stays at most 65,536, and
 * fields without a test are expanded only up to 256; a field above that gets
 * no alternatives. The composite searches record at most 50 matches, and
 * try at most 2^22 combinations of their fields' readings: past that every
 * field enters with one reading, its own when valid, else its best-backed
 * alternative (a zone whose check digits pass whole families of readings,
 * '<', '0', 'A' and 'K' all weighing 0, would otherwise hold a call for
 * hours).
 *
 * A field that fails its test with every combination of its voted
 * candidates gets a second look before the composite search: the networks'
 * mean outputs rank each of its cells, and one position read as its next
 * choice, or the check digit as its own, may pass the test (see
 * SecondLookChecked); a check digit the networks split on is settled the
 * same way. Country fields and the sex letter get the same second look.
 *
 * A document has one true zone, so the driver settles every field on one
 * reading before the result is built: among the composite matches the one
 * whose characters the networks back most (the sum of the logarithms of
 * their vote shares), its alternatives kept for its fields; every other
 * field that still holds several alternatives keeps its best-backed one.
 */
#include "recognition/mrdfields.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdnetwork.h"

// Indexed by class in the mixed alphabet. Class 0, an unread position, holds -1, classes 1 to 10
// are the digits, 11 to 36 the letters worth 10 to 35, and class 37, the filler, weighs 0. The O
// at class 25 is therefore worth 24.
const int32_t MRDCheckValueMixed[38] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 0};
// The same scheme for the digits alphabet: class 1 is '0', class 10 is '9', and class 11 is the
// filler, worth 0. There are twelve entries, so a class must be tested against 12 before it is
// used as an index here.
const int32_t MRDCheckValueDigits[12] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
// Letters alphabet: classes 1 to 26 are worth 10 to 35 and class 27, the filler, 0.
const int32_t MRDCheckValueLetters[28] = {-1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                          23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 0};
// Weights by position in the passport's lower line, each field starting again at 7. The document
// number begins at 0, the birth date at 13, the expiry date at 21 and the optional data at 28.
// Check digits, nationality and sex hold 0, since they enter no field sum.
const int32_t MRDPassportFieldWeights[44] = {7, 3, 1, 7, 3, 1, 7, 3, 1, 0, 0, 0, 0, 7, 3, 1, 7, 3, 1, 0, 0, 7,
                                             3, 1, 7, 3, 1, 0, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 0, 0};
// The composite sum takes in the fields' own check digits at 9, 19, 27 and 42, and its 7, 3, 1
// cycle runs on across the gaps. Position 9 has 7, positions 10 to 12 are left out with 0, and
// position 13 goes on with 3, not with a new 7.
const int32_t MRDPassportCompositeWeights[44] = {7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 0, 0, 0, 3, 1, 7, 3, 1, 7, 3, 0, 1,
                                                 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 0};
// As for the passport up to the expiry date. All positions from 27 on hold 0, because the visa's
// optional data has no check digit.
const int32_t MRDVisaFieldWeights[44] = {7, 3, 1, 7, 3, 1, 7, 3, 1, 0, 0, 0, 0, 7, 3, 1, 7, 3, 1, 0, 0, 7,
                                         3, 1, 7, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Only the first three characters are compared. The table's order is the order in which
// MRDSelectCountryCodes reports its readings. MRD_COUNTRY_CODES must equal the number of codes
// listed: a larger value would append entries of zero bytes.
const char MRDCountryCodes[MRD_COUNTRY_CODES][4] = {
    "ABW", "AFG", "AGO", "AIA", "ALA", "ALB", "AND", "ARE", "ARG", "ARM", "ASM", "ATA", "ATF", "ATG",
    "AUS", "AUT", "AZE", "BDI", "BEL", "BEN", "BES", "BFA", "BGD", "BGR", "BHR", "BHS", "BIH", "BLM",
    "BLR", "BLZ", "BMU", "BOL", "BRA", "BRB", "BRN", "BTN", "BVT", "BWA", "CAF", "CAN", "CCK", "CHE",
    "CHL", "CHN", "CIV", "CMR", "COD", "COG", "COK", "COL", "COM", "CPV", "CRI", "CUB", "CUW", "CXR",
    "CYM", "CYP", "CZE", "DEU", "DJI", "DMA", "DNK", "DOM", "DZA", "ECU", "EGY", "ERI", "ESH", "ESP",
    "EST", "ETH", "FIN", "FJI", "FLK", "FRA", "FRO", "FSM", "GAB", "GBR", "GEO", "GGY", "GHA", "GIB",
    "GIN", "GLP", "GMB", "GNB", "GNQ", "GRC", "GRD", "GRL", "GTM", "GUF", "GUM", "GUY", "HKG", "HMD",
    "HND", "HRV", "HTI", "HUN", "IDN", "IMN", "IND", "IOT", "IRL", "IRN", "IRQ", "ISL", "ISR", "ITA",
    "JAM", "JEY", "JOR", "JPN", "KAZ", "KEN", "KGZ", "KHM", "KIR", "KNA", "KOR", "KWT", "LAO", "LBN",
    "LBR", "LBY", "LCA", "LIE", "LKA", "LSO", "LTU", "LUX", "LVA", "MAC", "MAF", "MAR", "MCO", "MDA",
    "MDG", "MDV", "MEX", "MHL", "MKD", "MLI", "MLT", "MMR", "MNE", "MNG", "MNP", "MOZ", "MRT", "MSR",
    "MTQ", "MUS", "MWI", "MYS", "MYT", "NAM", "NCL", "NER", "NFK", "NGA", "NIC", "NIU", "NLD", "NOR",
    "NPL", "NRU", "NZL", "OMN", "PAK", "PAN", "PCN", "PER", "PHL", "PLW", "PNG", "POL", "PRI", "PRK",
    "PRT", "PRY", "PSE", "PYF", "QAT", "REU", "ROU", "RUS", "RWA", "SAU", "SDN", "SEN", "SGP", "SGS",
    "SHN", "SJM", "SLB", "SLE", "SLV", "SMR", "SOM", "SPM", "SRB", "SSD", "STP", "SUR", "SVK", "SVN",
    "SWE", "SWZ", "SXM", "SYC", "SYR", "TCA", "TCD", "TGO", "THA", "TJK", "TKL", "TKM", "TLS", "TON",
    "TTO", "TUN", "TUR", "TUV", "TWN", "TZA", "UGA", "UKR", "UMI", "URY", "USA", "UZB", "VAT", "VCT",
    "VEN", "VGB", "VIR", "VNM", "VUT", "WLF", "WSM", "YEM", "ZAF", "ZMB", "ZWE", "EUE", "XOM", "XPO",
    "XXA", "XXB", "XXC", "XXX", "WSA", "ABB", "EEE", "FFF", "NNN", "SRR", "UUU", "NTT", "ASC", "CPT",
    "DGA", "FXX", "SUN", "TAA", "GGY", "IMN", "JEY", "ANT", "BUR", "BYS", "CSK", "NTZ", "ROM", "SCG",
    "TMP", "YUG", "ZAR",
    /* ICAO 9303's own codes that the list above lacks: Germany's D with its
     * fillers, the British nationality classes, the United Nations and the
     * other issuing organisations. Without them every document of these
     * issuers fails its country test. */
    "D<<", "GBD", "GBN", "GBO", "GBP", "GBS", "UNA", "UNK", "UNO", "XBA", "XCC", "XCE", "XCO", "XDC",
    "XEC", "XES", "XIM", "XMP",
};

// Null means the built-in networks, reached through NetworkClassify. A replacement also changes
// the second look: RankCell then no longer asks the networks and needs MRDFieldRanker to give any
// ranking.
MRDFieldClassifyFn MRDFieldClassifier = nullptr;

namespace {

const char kUnit[] = "MRDMain";
// A field's own check always starts at 7, so one table serves a field of any length here, up to 16
// positions.
const int32_t kWeights731[16] = {7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7};
// The filler's class in the letters alphabet, then the classes of '0' and 'O' in the mixed
// alphabet, which the O/0 rule in ReadPosition exchanges.
constexpr int kLetterFiller = 27, kMixedZero = 1, kMixedO = 25;

// The arguments are evaluated only when logging is on, so they must have no side effects that the
// code relies on.
#define MRD_FIELD_LOG(fmt, ...)                                                                        \
  do {                                                                                                 \
    if (nDebugLevel != 0 && !MRDLogQuiet) DebugLogPrintf(0x80000001u, "", "", "[%s:%d] " fmt, kUnit, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// Gives MRDClassifyCharacter the signature of MRDFieldClassifyFn, so that ReadPosition can call
// either the networks or a replacement in the same way. The cell must not be null, as its edges
// are read here.
int NetworkClassify(const uint8_t* gray, int width, int height, const MRDObject* cell, uint8_t mode, int32_t* cls,
                    double* score, int32_t* classes, double* scores, int32_t* votes, int32_t* count) {
  MRDNetwork* table[MRD_NETWORK_COUNT];
  memcpy(table, MRDNetworkSlots, sizeof table);
  return MRDClassifyCharacter(gray, width, height, cell->left, cell->top, cell->right, cell->bottom, cls, score,
                              classes, scores, votes, count, &MRDSingleNetworks[2], table, mode);
}

// Group 0 is the mixed alphabet, 1 the digits and every other value the letters. Character 0 of an
// alphabet belongs to the unread class, which is why the callers turn class 0 into '?' themselves.
const char* Alphabet(int group) { return group == 0 ? kMRDAlphabet0 : (group == 1 ? kMRDAlphabet1 : kMRDAlphabet2); }
int Classes(int group) { return kMRDGroupClasses[group]; }

/* True for the table entries that stand earlier in the table as well. */
bool RepeatedCode(int index) {
  for (int j = 0; j < index; ++j)
    if (memcmp(MRDCountryCodes[j], MRDCountryCodes[index], 3) == 0) return true;
  return false;
}

/* One position classified with the group's vote (mode 3 + group). */
void ReadPosition(const uint8_t* gray, int width, int height, const MRDObject* cell, int group, bool o0Rule,
                  MRDPosition* p) {
  // Fills one MRDPosition with the winning class and the list of candidates that the later
  // searches draw on. The steps after the call bring every result into range, so a replaced
  // classifier cannot push a class beyond the alphabets or the value tables.
  const char* alpha = Alphabet(group);
  int32_t cls = 0, classes[5] = {0}, votes[5] = {0}, count = 0;
  double score = 0, scores[5] = {0};
  MRDFieldClassifyFn fn = MRDFieldClassifier != nullptr ? MRDFieldClassifier : NetworkClassify;
  // Without a cell nothing is classified, and the zeros set above turn into an unread position:
  // class 0, score 0, character '?'.
  if (cell != nullptr)
    fn(gray, width, height, cell, static_cast<uint8_t>(3 + group), &cls, &score, classes, scores, votes, &count);
  if (cls < 0 || cls >= Classes(group)) cls = 0;
  // At least one candidate is kept even for an unread position, so that the searches see a factor
  // of 1 and not an empty list.
  if (count < 1) count = 1;
  // Five is the size of the local arrays. The O/0 rule may append one more below, so a position
  // can end with six candidates and its arrays need room for them.
  if (count > 5) count = 5;
  p->candCount = count;
  for (int k = 0; k < count; ++k) {
    const int32_t c = classes[k] >= 0 && classes[k] < Classes(group) ? classes[k] : 0;
    p->candClasses[k] = c;
    p->candScores[k] = scores[k];
    p->candVotes[k] = votes[k];
    // A candidate with score 0 shows as '?' although its class is kept. It can then match no
    // country code and does not count as an O or a nought below.
    p->candChars[k] = (c == 0 || scores[k] == 0) ? '?' : alpha[c];
  }
  p->bestClass = static_cast<uint32_t>(cls);
  p->bestScore = cls == 0 ? 0.0 : score;
  p->bestChar = cls == 0 ? '?' : alpha[cls];
  // Sole means one candidate that was really read. The validity tests for country fields, check
  // digits and the sex letter build on this flag.
  p->sole = count == 1 && cls != 0;
  if (!o0Rule) return;
  bool hasO = false, hasZero = false;
  int64_t total = 0;
  for (int k = 0; k < p->candCount; ++k) {
    hasO = hasO || p->candChars[k] == 'O';
    hasZero = hasZero || p->candChars[k] == '0';
    total += p->candVotes[k];
  }
  // With both characters present the searches can already try either, and with neither there is
  // nothing to tell apart. Only a lone 'O' or a lone '0' gets its counterpart.
  if (hasO == hasZero) return;
  const int k = p->candCount++;
  p->candClasses[k] = hasO ? kMixedZero : kMixedO;
  p->candChars[k] = hasO ? '0' : 'O';
  // The counterpart enters with one vote and the shares are worked out again. An 'O' with five
  // votes alone becomes 5/6, the added '0' gets 1/6; 'O' stays the best class, but the position is
  // no longer sole.
  p->candVotes[k] = 1;
  int best = 0;
  for (int j = 0; j < p->candCount; ++j) {
    p->candScores[j] = static_cast<double>(p->candVotes[j]) / static_cast<double>(total + 1);
    // The strict comparison keeps the earlier candidate on equal shares, so the added counterpart,
    // which stands last, wins no tie.
    if (p->candScores[j] > p->candScores[best]) best = j;
  }
  p->bestClass = static_cast<uint32_t>(p->candClasses[best]);
  p->bestScore = p->candScores[best];
  p->bestChar = p->candChars[best];
  p->sole = 0;
}

// Null for a line or index out of range, or for a slot that holds no object. ReadPosition and
// RankCell both accept that null, so callers need not test it.
const MRDObject* Cell(const MRDWorkData* work, int line, int index) {
  if (line < 0 || line > 2 || index < 0 || index >= MRD_MAX_LINE_CHARS) return nullptr;
  return work->lines[line].pOrdered[index];
}

/* Name components: maximal runs of non-filler characters. */
void CutNames(MRDPosition* name, int n, int32_t* count, MRDNameComponent* out) {
  *count = 0;
  // Index where the current component began, or -1 between components. For SMITH<<JOHN< the loop
  // writes a component of 5 at position 0 and one of 4 at position 7.
  int open = -1;
  for (int j = 0; j < n; ++j) {
    const MRDPosition& p = name[j];
    if (open < 0) {
      // An unread position cannot open a component, but it does not close one either: an unread
      // letter inside a name stays part of it. The entries point into the name array itself, so
      // they are good only as long as the work record.
      if (p.bestScore != 0 && p.bestClass != static_cast<uint32_t>(kLetterFiller)) open = j;
    } else if (p.bestClass == static_cast<uint32_t>(kLetterFiller) && p.bestScore != 0) {
      out[(*count)++] = MRDNameComponent{j - open, &name[open]};
      open = -1;
    }
  }
  // A name that reaches the end of the line has no closing filler and is closed here.
  if (open >= 0) out[(*count)++] = MRDNameComponent{n - open, &name[open]};
}

// Overrides the flag that ReadPosition set: M, F or '<' counts as settled even when other
// candidates had votes, and any other letter counts as unsettled even when it stood alone.
void SexRule(MRDPosition* p) { p->sole = p->bestChar == 'M' || p->bestChar == 'F' || p->bestChar == '<'; }

// Stricter than the check digit test: each of the three letters must be sole, since the table
// alone would not notice that a split vote turned one valid code into another.
bool CountryValid(const MRDPosition* p) {
  char code[4] = {0};
  for (int i = 0; i < 3; ++i) {
    if (!p[i].sole || p[i].bestClass == 0) return false;
    code[i] = p[i].bestChar;
  }
  return MRDIsCountryCode(code);
}

// Tests the voted reading. The check digit must be sole, while the field's own positions may be
// split, because the sum vouches for them. For the date 850317 the sum is 56+15+0+21+3+7 = 102, so
// only a check digit worth 2 passes.
bool CheckValid(const MRDPosition* p, int n, const MRDPosition* check, const int32_t* values, const int32_t* weights) {
  if (!check->sole || check->bestClass == 0 || check->bestClass >= 12) return false;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    // An unread position is refused outright, as its value of -1 would otherwise enter the sum
    // like a real one.
    if (p[i].bestClass == 0) return false;
    sum += static_cast<int64_t>(values[p[i].bestClass]) * weights[i];
  }
  return MRDCheckDigitHolds(sum, MRDCheckValueDigits[check->bestClass]);
}

/* The networks agreed on the position: it is sole, or its only other
 * candidate is the one vote that the O/0 rule added to a reading that at
 * least three networks gave alone. That added vote keeps the two letters
 * apart for the searches; it is no disagreement of the networks, and a field
 * without a check digit that counted it as one would come back in 2^k
 * readings for its k noughts and O's. */
bool Unanimous(const MRDPosition& p) {
  if (p.sole) return true;
  if (p.bestClass == 0 || p.candCount != 2 || p.candVotes[1] != 1 || p.candVotes[0] < 3) return false;
  const char a = p.candChars[0], b = p.candChars[1];
  return (a == 'O' && b == '0') || (a == '0' && b == 'O');
}

// True for n of 0, so a field without positions counts as valid.
bool AllUnanimous(const MRDPosition* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!Unanimous(p[i])) return false;
  return true;
}

/* Product of the candidate counts, or limit + 1 once it passes the limit. */
int64_t Combinations(const MRDPosition* p, int n, int64_t limit) {
  int64_t product = 1;
  for (int i = 0; i < n; ++i) {
    product *= p[i].candCount < 1 ? 1 : p[i].candCount;
    // Leaving as soon as the limit is passed keeps the product small enough for 64 bits. With a
    // limit of 65,536, eight positions of four candidates give exactly 65,536 and are still
    // searched; a ninth makes the answer limit + 1.
    if (product > limit) return limit + 1;
  }
  return product;
}

// Copies character, class and share, so an alternative stays as it is when the position's
// candidates are rewritten later.
MRDCandidateEntry Entry(const MRDPosition& p, int k) {
  return MRDCandidateEntry{p.candChars[k], static_cast<uint32_t>(p.candClasses[k]), p.candScores[k]};
}

/* Odometer over the candidates, position 0 slowest; calls f(idx). */
template <class F>
void Enumerate(const MRDPosition* p, int n, F f) {
  // Holds 16 positions, which is the greatest n allowed. Counts of 2 and 3 give the order 00, 01,
  // 02, 10, 11, 12; f is called at least once, because a count below 1 is taken as 1.
  int idx[16] = {0};
  for (;;) {
    f(idx);
    int i = n - 1;
    while (i >= 0) {
      if (++idx[i] < (p[i].candCount < 1 ? 1 : p[i].candCount)) break;
      idx[i] = 0;
      --i;
    }
    if (i < 0) return;
  }
}

// Writes every combination of candidates that passes the check digit, n entries for each reading,
// so reading r starts at entry r * n. Nothing limits the writing: out must hold as many readings
// as there are combinations.
int SelectChecked(const MRDPosition* pos, int n, const MRDPosition* check, const int32_t* weights,
                  const int32_t* values, MRDCandidateEntry* out, int32_t* count) {
  if (pos == nullptr || check == nullptr || weights == nullptr || out == nullptr || count == nullptr) return ERR_BADVALUE;
  *count = 0;
  // An unread check digit gives -1, which MRDCheckDigitHolds refuses for every sum, so the search
  // then finds nothing.
  const int32_t target = check->bestClass < 12 ? MRDCheckValueDigits[check->bestClass] : -1;
  Enumerate(pos, n, [&](const int* idx) {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
      const int32_t c = pos[i].candClasses[idx[i]];
      /* A character no network read cannot be vouched for by a check
       * digit: with its value -1 one such reading in ten would pass. */
      if (c <= 0) return;
      sum += static_cast<int64_t>(values[c]) * weights[i];
    }
    if (!MRDCheckDigitHolds(sum, target)) return;
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(*count) * n + i] = Entry(pos[i], idx[i]);
    ++*count;
  });
  return 0;
}

// The kind of test that a field's alternatives must pass: a code of the country table, a check
// digit, or none at all. In the last case every combination is kept, under the lower limit.
enum FieldKind { kCountry, kChecked, kExpand };

// One field as a select step hands it to SearchField. The pointers lead into the work record, so
// the results land there. The check and the values are null for the kinds that have no check
// digit.
struct FieldSpec {
  MRDPosition* pos;
  int n;
  MRDPosition* check;
  const int32_t* values;
  MRDFieldTail* tail;
  FieldKind kind;
  // When set, a split or unread check digit stops the search and leaves the field to the second
  // look. When not, the search trusts the check digit's voted class.
  bool needSoleCheck;
};

// Clears the alternatives together with their count and the single flag, so that ReadingsOf and
// ChosenReading find none. The valid flag belongs to the filter step and is left alone.
void ReleaseTail(MRDFieldTail* t) {
  FreeMemoryInternal(t->alternatives);
  t->alternatives = nullptr;
  t->count = 0;
  t->single = 0;
}

/* One field's search; 0 or -4001. */
int SearchField(const FieldSpec& f) {
  MRDFieldTail* t = f.tail;
  // The filter step must have set the valid flag before. A valid field keeps its voted reading and
  // gets no alternatives, even when some of its positions were split.
  if (t->valid || t->single || f.n < 1) return 0;
  if (f.kind != kExpand && f.check != nullptr && f.needSoleCheck && (!f.check->sole || f.check->bestClass == 0))
    return 0;
  const int64_t limit = f.kind == kExpand ? MRD_EXPAND_LIMIT : MRD_SEARCH_LIMIT;
  const int64_t P = Combinations(f.pos, f.n, limit);
  // A single combination is the voted reading itself, which has already failed its test.
  if (P <= 1) return 0;
  // Too many combinations are no error: the field just gets no alternatives, and the step goes on
  // with the next one.
  if (P > limit) {
    MRD_FIELD_LOG("MRD field of %d positions has over %d readings: no alternatives.\n", f.n, static_cast<int>(limit));
    return 0;
  }
  const size_t entries = static_cast<size_t>(P) * static_cast<size_t>(f.n);
  if (f.kind == kExpand) {
    // Every combination is kept here, so the number is known beforehand and the list is written
    // straight into the field.
    ReleaseTail(t);
    t->alternatives = static_cast<MRDCandidateEntry*>(
        AllocateMemory(nullptr, entries * sizeof(MRDCandidateEntry), OV_ALLOC_ZEROFILL));
    if (t->alternatives == nullptr) return ERR_LOWMEMORY;
    MRDExpandCombinations(f.pos, t->alternatives, P, f.n);
    t->count = static_cast<int32_t>(P);
    return 0;
  }
  // How many readings will pass is not known yet, so the search writes into a buffer for the worst
  // case, and only the readings found are copied into the field.
  MRDCandidateEntry* work = static_cast<MRDCandidateEntry*>(
      AllocateMemory(nullptr, entries * sizeof(MRDCandidateEntry), OV_ALLOC_ZEROFILL));
  if (work == nullptr) return ERR_LOWMEMORY;
  int32_t found = 0;
  if (f.kind == kCountry)
    MRDSelectCountryCodes(f.pos, work, &found);
  else
    SelectChecked(f.pos, f.n, f.check, kWeights731, f.values, work, &found);
  int rc = 0;
  // With nothing found the tail stays empty, and that is what lets the second look start on this
  // field.
  if (found > 0) {
    ReleaseTail(t);
    t->single = found == 1;
    const size_t bytes = static_cast<size_t>(found) * f.n * sizeof(MRDCandidateEntry);
    t->alternatives = static_cast<MRDCandidateEntry*>(AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL));
    if (t->alternatives == nullptr) {
      t->single = 0;
      rc = ERR_LOWMEMORY;
    } else {
      memcpy(t->alternatives, work, bytes);
      t->count = found;
    }
  }
  // Reached whether or not the copy could be allocated, so the search buffer is returned on both
  // paths.
  FreeMemoryInternal(work);
  return rc;
}

/* Fields of a step in order; on a memory failure all of them lose their
 * alternatives. */
int SearchFields(const FieldSpec* fields, int n, const char* name) {
  for (int i = 0; i < n; ++i) {
    // SearchField reports nothing but a lack of memory. Fields already searched are emptied too,
    // so the step does not leave a mixture of searched and unsearched fields.
    if (SearchField(fields[i]) != 0) {
      MRD_FIELD_LOG("Error! Allocate memory fail.\n");
      for (int j = 0; j < n; ++j) ReleaseTail(fields[j].tail);
      MRD_FIELD_LOG("MRD %s action fail.\n", name);
      return ERR_LOWMEMORY;
    }
  }
  return 0;
}

/* Values of one reading of a field: its best classes (-1) or an
 * alternative's classes. */
void ReadingValues(const MRDPosition* pos, const MRDFieldTail* tail, int n, int reading, const int32_t* table,
                   int32_t* out) {
  // The table must belong to the field's alphabet, because the class is used as an index without a
  // test: class 25 is an O in the mixed table but lies beyond the twelve entries for digits. An
  // unread position yields -1.
  for (int i = 0; i < n; ++i) {
    const uint32_t c = reading < 0 ? pos[i].bestClass : tail->alternatives[static_cast<size_t>(reading) * n + i].cls;
    out[i] = table[c];
  }
}

/* How strongly the networks back a reading: the sum of the logarithms of its
 * characters' vote shares (a character without votes counts as 1/1000). */
double ReadingScore(const MRDPosition* pos, const MRDFieldTail* tail, int n, int reading) {
  // Adding logarithms ranks readings as the product of their shares would. Shares 0.8 and 0.5 give
  // about -0.92, shares 0.9 and 0.4 about -1.02, so the first wins. The floor is needed because
  // the logarithm of 0 is minus infinity and would drown all other positions.
  double s = 0;
  for (int i = 0; i < n; ++i) {
    const double v = reading < 0 ? pos[i].bestScore : tail->alternatives[static_cast<size_t>(reading) * n + i].score;
    s += std::log(v > 0.001 ? v : 0.001);
  }
  return s;
}

/* The reading a field that enters no sum stands for: its own when valid or
 * when nothing else was found, else its best-backed alternative. */
int ChosenReading(const MRDPosition* pos, const MRDFieldTail* tail, int n) {
  // The answer -1 stands for the voted reading, in the sense of ReadingValues and ReadingScore.
  // Equal scores keep the earlier alternative.
  if (tail->valid || tail->count <= 0 || tail->alternatives == nullptr) return -1;
  int best = 0;
  double bestScore = ReadingScore(pos, tail, n, 0);
  for (int k = 1; k < tail->count; ++k) {
    const double sc = ReadingScore(pos, tail, n, k);
    if (sc > bestScore) {
      best = k;
      bestScore = sc;
    }
  }
  return best;
}

/* Keeps one alternative of a field: the field then reads as that one. */
int KeepAlternative(MRDFieldTail* tail, int n, int k) {
  if (tail->valid || k < 0 || k >= tail->count || tail->alternatives == nullptr) return 0;
  // The chosen reading moves to the front: with n = 9 and k = 3, entries 27 to 35 go to 0 to 8.
  // Any index a composite match holds for this field must then be set to 0. The allocation keeps
  // its size.
  if (k != 0)
    memmove(tail->alternatives, tail->alternatives + static_cast<size_t>(k) * n, sizeof(MRDCandidateEntry) * n);
  tail->count = 1;
  tail->single = 1;
  return 0;
}

// A range that the composite loops run from first to first + count. A valid field gives one pass
// with index -1, its voted reading, so the loops need no special case for it.
struct Readings {
  int first, count; /* -1..-1 for a valid field, else 0..count-1 */
};
/* Bounded work: the number of combinations of one reading per field, in 64
 * bits and saturating at MRD_COMPOSITE_LIMIT + 1 (every count is at least 1,
 * and up to 2^31). */
uint64_t CompositeCombinations(const Readings* r, int n) {
  uint64_t product = 1;
  for (int i = 0; i < n; ++i) {
    const uint64_t count = r[i].count > 1 ? static_cast<uint64_t>(r[i].count) : 1;
    // Dividing before multiplying keeps the product from overflowing. With the limit at 4,194,304,
    // counts of 3,000 and 2,000 stop at the second factor, as 3,000 is above 4,194,304 / 2,000 =
    // 2,097.
    if (product > MRD_COMPOSITE_LIMIT / count) return MRD_COMPOSITE_LIMIT + 1;
    product *= count;
  }
  return product;
}

// False means that the field neither passed its test nor has alternatives. The caller decides
// whether the composite search stops there or goes on with the voted classes.
bool ReadingsOf(const MRDFieldTail* t, Readings* r) {
  if (t->valid) {
    *r = Readings{-1, 1};
    return true;
  }
  if (t->count > 0 && t->alternatives != nullptr) {
    *r = Readings{0, t->count};
    return true;
  }
  return false;
}

}  // namespace

// Null brings back the built-in networks. The pointer is shared by all readings and is read anew
// for each position, so it should not change while a zone is being read.
void MRDSetFieldClassifier(MRDFieldClassifyFn fn) { MRDFieldClassifier = fn; }

// Reads three characters and needs no terminating zero. Fillers are compared like letters, so D<<
// is found only with both of them in place.
bool MRDIsCountryCode(const char* three) {
  if (three == nullptr) return false;
  for (int i = 0; i < MRD_COUNTRY_CODES; ++i)
    if (memcmp(MRDCountryCodes[i], three, 3) == 0) return true;
  return false;
}

// The value -1 of an unread check digit fails for every sum. A sum of 102 holds for the value 2,
// and a sum of 100 for 0, which a '0' and a '<' both carry.
bool MRDCheckDigitHolds(int64_t sum, int32_t checkValue) { return checkValue >= 0 && sum % 10 == checkValue; }

// Goes through the table and looks for each code among the candidates, so readings come out in
// table order and not by their backing. The room needed in out is the product of the three
// candidate counts.
int MRDSelectCountryCodes(const MRDPosition* pos, MRDCandidateEntry* out, int32_t* count) {
  if (pos == nullptr || out == nullptr || count == nullptr) return ERR_BADVALUE;
  *count = 0;
  for (int c = 0; c < MRD_COUNTRY_CODES; ++c) {
    // Without this skip a code that stands twice would be written twice, and the number found
    // could exceed the number of candidate combinations for which the caller made room.
    if (RepeatedCode(c)) continue;
    const char* code = MRDCountryCodes[c];
    for (int a = 0; a < pos[0].candCount; ++a) {
      if (pos[0].candChars[a] != code[0]) continue;
      for (int b = 0; b < pos[1].candCount; ++b) {
        if (pos[1].candChars[b] != code[1]) continue;
        for (int d = 0; d < pos[2].candCount; ++d) {
          if (pos[2].candChars[d] != code[2]) continue;
          MRDCandidateEntry* e = out + static_cast<size_t>(*count) * 3;
          e[0] = Entry(pos[0], a);
          e[1] = Entry(pos[1], b);
          e[2] = Entry(pos[2], d);
          ++*count;
        }
      }
    }
  }
  return 0;
}

// The document number form of SelectChecked: nine positions with mixed values, so out takes nine
// entries for each reading and weights must hold nine.
int MRDSelectDocumentNumber(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights,
                            MRDCandidateEntry* out, int32_t* count) {
  return SelectChecked(pos, 9, check, weights, MRDCheckValueMixed, out, count);
}

// Six positions in the digits alphabet. The date is not tested as a calendar date; only its check
// digit decides.
int MRDSelectDate(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights, MRDCandidateEntry* out,
                  int32_t* count) {
  return SelectChecked(pos, 6, check, weights, MRDCheckValueDigits, out, count);
}

int MRDSelectDateAlias(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights,
                       MRDCandidateEntry* out, int32_t* count) {
  return MRDSelectDate(pos, check, weights, out, count);
}

// Fourteen positions, the length of the passport's optional data.
int MRDSelectOptionalData(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights,
                          MRDCandidateEntry* out, int32_t* count) {
  return SelectChecked(pos, 14, check, weights, MRDCheckValueMixed, out, count);
}

// Writes the first k combinations without any test. Here k is meant to be the product of the
// candidate counts; a larger value would begin to repeat combinations.
int MRDExpandCombinations(const MRDPosition* pos, MRDCandidateEntry* out, int64_t k, int n) {
  if (pos == nullptr || out == nullptr || n < 1 || k < 0) return ERR_BADVALUE;
  for (int64_t j = 0; j < k; ++j) {
    // Number of combinations of the positions already passed, so j is taken apart like a number of
    // mixed base with position 0 fastest, the reverse of Enumerate. With counts 2 and 3, j = 5
    // picks candidate 5 % 2 = 1 and then (5 / 2) % 3 = 2.
    int64_t before = 1;
    for (int i = 0; i < n; ++i) {
      const int c = pos[i].candCount < 1 ? 1 : pos[i].candCount;
      out[static_cast<size_t>(j) * n + i] = Entry(pos[i], static_cast<int>((j / before) % c));
      before *= c;
    }
  }
  return 0;
}

// The same order as MRDExpandCombinations, but as text. Index and offset move forward by what was
// written, so several calls can append to one table and one buffer; the caller must size both for
// the sum.
int MRDExpandCombinationStrings(int64_t k, int ignored, MRDStringDescriptor* table, char* buffer, int n,
                                const MRDPosition* pos, int32_t* index, int64_t* offset) {
  (void)ignored;
  if (table == nullptr || buffer == nullptr || pos == nullptr || index == nullptr || offset == nullptr || n < 1 ||
      k < 0)
    return ERR_BADVALUE;
  for (int64_t j = 0; j < k; ++j) {
    char* text = buffer + *offset + j * n;
    int64_t before = 1;
    for (int i = 0; i < n; ++i) {
      const int c = pos[i].candCount < 1 ? 1 : pos[i].candCount;
      text[i] = pos[i].candChars[(j / before) % c];
      before *= c;
    }
    // The descriptor points into the buffer, and the text has no terminating zero: its length n is
    // all that ends it.
    table[*index + j] = MRDStringDescriptor{n, text};
  }
  *index += static_cast<int32_t>(k);
  *offset += k * n;
  return 0;
}

/* ---- Second look ---- */

MRDFieldRankFn MRDFieldRanker = nullptr;

namespace {

/* Classes a changed position may take: its three best by the networks'
 * mean output, each held by at least this share. */
constexpr int kLookRanks = 3;
// Applies to the ranked classes only; the voted class stays an option however small its share is.
constexpr double kLookLeast = 0.01;
/* At most this many positions of a field read otherwise than voted (a
 * second change let chance readings through: with two changes a check digit
 * passed a wrong reading of a field about as often as the true one), and at
 * most this many readings kept. */
constexpr int kLookChanges = 1;
constexpr int kLookKept = 4;

// The classes of one cell, best first, with their shares. Room for 64 is more than the largest
// alphabet needs, whose value table has 38 entries.
struct Ranked {
  int32_t cls[64];
  double share[64];
  int32_t n = 0;
  // A class that is not in the ranking has share 0, which LogShare turns into its floor and not
  // into minus infinity.
  double ShareOf(uint32_t c) const {
    for (int i = 0; i < n; ++i)
      if (static_cast<uint32_t>(cls[i]) == c) return share[i];
    return 0;
  }
};

// Ranks one cell, or returns false when no ranking can be had. On false the callers leave the
// whole field as it was, so one missing cell stops the second look for its field.
bool RankCell(const uint8_t* gray, int width, int height, const MRDObject* cell, int group, Ranked* r) {
  r->n = 0;
  if (cell == nullptr) return false;
  const int max = Classes(group) - 1;
  int rc = ERR_BADVALUE;
  // A set ranker comes first. The networks are asked only while the classifier is the built-in
  // one; otherwise the second look would weigh the votes of one reader against the outputs of
  // another.
  if (MRDFieldRanker != nullptr) {
    rc = MRDFieldRanker(gray, width, height, cell, group, r->cls, r->share, max, &r->n);
  } else if (MRDFieldClassifier == nullptr && MRDDatabaseLoaded && gray != nullptr) {
    MRDNetwork* table[MRD_NETWORK_COUNT];
    memcpy(table, MRDNetworkSlots, sizeof table);
    rc = MRDRankClasses(gray, width, height, cell->left, cell->top, cell->right, cell->bottom, table, group, r->cls,
                        r->share, max, &r->n);
  }
  if (rc != 0 || r->n < 0) r->n = 0;
  if (r->n > max) r->n = max;
  // The ranking is cut at the first class outside the alphabet or equal to the unread class. Its
  // entries are used as indexes into alphabets and value tables without a further test.
  for (int i = 0; i < r->n; ++i)
    if (r->cls[i] <= 0 || r->cls[i] >= Classes(group)) r->n = i;
  return r->n > 0;
}

/* One position's options: the class voted for (or, when no network read
 * it, the best ranked, which counts as a change) and the others among the
 * three best ranked. */
struct Options {
  // One slot more than the ranks, since the voted class may be missing from the three best and
  // then stands beside them.
  uint32_t cls[kLookRanks + 1];
  double share[kLookRanks + 1];
  int n = 0;
  bool forced = false; /* option 0 is itself a change */
};

// Needs a ranking of at least one class, because an unread position takes its option 0 from there;
// RankCell returning true assures it.
Options OptionsOf(const MRDPosition& p, const Ranked& r) {
  Options o;
  if (p.bestClass != 0) {
    o.cls[0] = p.bestClass;
  } else {
    o.cls[0] = static_cast<uint32_t>(r.cls[0]);
    o.forced = true;
  }
  o.share[0] = r.ShareOf(o.cls[0]);
  o.n = 1;
  for (int i = 0; i < r.n && i < kLookRanks; ++i) {
    const uint32_t c = static_cast<uint32_t>(r.cls[i]);
    // Skips the voted class, which is already option 0. With class 5 voted and 5, 8, 3 ranked
    // there are three options; with 5 voted and 8, 3, 6 ranked there are four.
    if (c == o.cls[0] || r.share[i] < kLookLeast) continue;
    o.cls[o.n] = c;
    o.share[o.n] = r.share[i];
    ++o.n;
  }
  return o;
}

// The floor is far lower than in ReadingScore, since these shares are mean outputs and not vote
// shares. A position at the floor costs about -13.8.
double LogShare(double v) { return std::log(v > 1e-6 ? v : 1e-6); }

/* Every choice of options with at most kLookChanges changes; f(choice,
 * score). */
template <class F>
void EnumerateOptions(const Options* o, int n, F f) {
  // Includes the slot for the check digit, so a field may have 15 positions besides it.
  int choice[16] = {0};
  auto rec = [&](auto&& self, int i, int changes, double score) -> void {
    if (i == n) {
      f(choice, score);
      return;
    }
    for (int k = 0; k < o[i].n; ++k) {
      // An unread position spends the one change whichever option it takes. Ten voted positions
      // with three options each give 1 + 10 * 2 = 21 choices; with one unread position only its
      // own options vary, and with two there is no choice left.
      const int c = changes + ((k > 0 || o[i].forced) ? 1 : 0);
      if (c > kLookChanges) continue;
      choice[i] = k;
      self(self, i + 1, c, score + LogShare(o[i].share[k]));
    }
  };
  rec(rec, 0, 0, 0.0);
}

// The choices are option numbers and not classes, so a reading has meaning only together with the
// Options it was made from.
struct LookReading {
  int choice[16] = {};
  double score = 0;
};

/* Keeps the best-scored readings, at most kLookKept. */
void KeepBest(std::vector<LookReading>* kept, const int* choice, int n, double score) {
  LookReading r;
  memcpy(r.choice, choice, sizeof(int) * static_cast<size_t>(n));
  r.score = score;
  size_t at = 0;
  while (at < kept->size() && (*kept)[at].score >= score) ++at;
  // A reading that would stand behind the last place allowed is dropped without touching the list.
  if (at >= static_cast<size_t>(kLookKept)) return;
  kept->insert(kept->begin() + static_cast<std::ptrdiff_t>(at), r);
  if (kept->size() > static_cast<size_t>(kLookKept)) kept->pop_back();
}

/* Writes readings as the field's alternatives; false when memory runs out. */
bool StoreLook(MRDFieldTail* tail, const Options* o, int n, const std::vector<LookReading>& kept, const char* alpha) {
  // Old alternatives go first, even when nothing is kept. A reading may carry one choice more, for
  // the check digit; only the n positions of the field are written.
  ReleaseTail(tail);
  if (kept.empty()) return true;
  const size_t entries = kept.size() * static_cast<size_t>(n);
  tail->alternatives =
      static_cast<MRDCandidateEntry*>(AllocateMemory(nullptr, entries * sizeof(MRDCandidateEntry), OV_ALLOC_ZEROFILL));
  if (tail->alternatives == nullptr) return false;
  for (size_t r = 0; r < kept.size(); ++r)
    for (int i = 0; i < n; ++i) {
      const int k = kept[r].choice[i];
      // The share stored is the networks' mean output for the class, and ReadingScore later uses
      // it in the place of a vote share.
      tail->alternatives[r * static_cast<size_t>(n) + i] =
          MRDCandidateEntry{alpha[o[i].cls[k]], o[i].cls[k], o[i].share[k]};
    }
  tail->count = static_cast<int32_t>(kept.size());
  tail->single = kept.size() == 1;
  return true;
}

/* A field with a check digit. */
struct LookChecked {
  MRDPosition* pos;
  int n;
  MRDPosition* check;
  int group;
  const int32_t* values;
  MRDFieldTail* tail;
  // Where the cells lie: the line of the zone, the field's first position in it and the position
  // of its check digit. These must agree with the positions from which the recognise step filled
  // the field.
  int line, first, checkAt;
  bool fillerCheck; /* a '<' check digit stands only for a field of fillers */
};

/* When neither the field's reading nor any combination of the voted
 * candidates passes its check digit, the networks' next choices are tried:
 * one position, the check digit among them, read as one of its three best
 * classes (a position no network read counts as that change); the readings that pass, best backed first, become the
 * field's alternatives, and the check digit takes the class they pass
 * with. Many readings pass a check digit by chance; the backing (the sum of
 * the logarithms of the networks' mean outputs) sets the one true misread
 * above them. */
bool SecondLookChecked(const uint8_t* gray, int width, int height, const MRDWorkData* work, const LookChecked& f) {
  // Only a field without any reading comes here. Fifteen positions is the most that fits with the
  // check digit into 16 options. True means no lack of memory; it does not say that a reading was
  // found.
  if (f.tail->valid || f.tail->count > 0 || f.n < 1 || f.n > 15) return true;
  const int n = f.n;
  Options o[16];
  Ranked r;
  for (int i = 0; i <= n; ++i) {
    const bool isCheck = i == n;
    const MRDPosition& p = isCheck ? *f.check : f.pos[i];
    // The check digit is ranked among the digits, whatever alphabet its field uses.
    if (!RankCell(gray, width, height, Cell(work, f.line, isCheck ? f.checkAt : f.first + i), isCheck ? 1 : f.group,
                  &r))
      return true;
    o[i] = OptionsOf(p, r);
  }
  const char* alpha = Alphabet(f.group);
  uint32_t bestCheck = 0;
  double bestScore = 0;
  std::vector<std::pair<LookReading, uint32_t>> passing;
  // The choice without any change is tried as well. A field whose check digit was split, but fits
  // as voted, thus gets its voted reading as an alternative and a settled check digit.
  EnumerateOptions(o, n + 1, [&](const int* choice, double score) {
    const size_t at = static_cast<size_t>(n) & 15u;
    const uint32_t check = o[at].cls[choice[at]];
    if (check == 0 || check >= 12) return;
    int64_t sum = 0;
    bool fillers = true;
    for (int i = 0; i < n; ++i) {
      const uint32_t c = o[i].cls[choice[i]];
      sum += static_cast<int64_t>(f.values[c]) * kWeights731[i];
      fillers = fillers && alpha[c] == '<';
    }
    // A '<' counts as 0, so without this test it would pass any text whose sum ends in 0.
    if (f.fillerCheck && check == 11 && !fillers) return;
    if (!MRDCheckDigitHolds(sum, MRDCheckValueDigits[check])) return;
    LookReading lr;
    memcpy(lr.choice, choice, sizeof(int) * static_cast<size_t>(n + 1));
    lr.score = score;
    passing.push_back({lr, check});
    // The best-backed passing reading decides the check digit; at equal scores the first one found
    // stays.
    if (bestCheck == 0 || score > bestScore) {
      bestCheck = check;
      bestScore = score;
    }
  });
  if (bestCheck == 0) return true;
  std::vector<LookReading> kept;
  // The field has one check digit for all its alternatives, so readings that pass only with
  // another digit must go. If the best reading passes with 4, one that passes with 9 is not kept.
  for (const auto& p : passing)
    if (p.second == bestCheck) KeepBest(&kept, p.first.choice, n + 1, p.first.score);
  MRDPosition& c = *f.check;
  // The check digit is rewritten as a sole candidate, unless it already is that. The composite
  // sums read its class later, so it must be the one with which the alternatives pass.
  if (c.bestClass != bestCheck || !c.sole) {
    c.bestClass = bestCheck;
    c.bestChar = kMRDAlphabet1[bestCheck];
    c.bestScore = o[n].share[0];
    for (int k = 0; k < o[n].n; ++k)
      if (o[n].cls[k] == bestCheck) c.bestScore = o[n].share[k];
    c.sole = 1;
    c.candCount = 1;
    c.candChars[0] = c.bestChar;
    c.candClasses[0] = static_cast<int32_t>(bestCheck);
    c.candScores[0] = c.bestScore;
  }
  return StoreLook(f.tail, o, n, kept, alpha);
}

/* A country field: at most two letters read as their next choices, the
 * best-backed code of the table kept. */
bool SecondLookCountry(const uint8_t* gray, int width, int height, const MRDWorkData* work, MRDPosition* pos,
                       MRDFieldTail* tail, int line, int first) {
  // A country field that already has a reading, voted or found by the search, is left alone.
  if (tail->valid || tail->count > 0) return true;
  Options o[3];
  Ranked r;
  for (int i = 0; i < 3; ++i) {
    if (!RankCell(gray, width, height, Cell(work, line, first + i), 2, &r)) return true;
    o[i] = OptionsOf(pos[i], r);
  }
  std::vector<LookReading> kept;
  // EnumerateOptions holds to kLookChanges here too, so one letter at most departs from its voted
  // class. A voted FRB is not in the table; with A among the third letter's options it can become
  // FRA.
  EnumerateOptions(o, 3, [&](const int* choice, double score) {
    char code[4] = {kMRDAlphabet2[o[0].cls[choice[0]]], kMRDAlphabet2[o[1].cls[choice[1]]],
                    kMRDAlphabet2[o[2].cls[choice[2]]], 0};
    if (!MRDIsCountryCode(code)) return;
    // Only the best code stays, so the field gets one alternative or none. Equal scores keep the
    // first code found.
    if (kept.empty() || score > kept[0].score) {
      kept.clear();
      KeepBest(&kept, choice, 3, score);
    }
  });
  return StoreLook(tail, o, 3, kept, kMRDAlphabet2);
}

/* The sex letter: when the vote gave none of M, F and '<', the best of them
 * among the three best ranked. */
void SecondLookSex(const uint8_t* gray, int width, int height, const MRDWorkData* work, MRDPosition* sex,
                   uint8_t* valid, int line, int at) {
  if (*valid) return;
  Ranked r;
  if (!RankCell(gray, width, height, Cell(work, line, at), 2, &r)) return;
  // The ranking runs from best to worst, so the first fitting letter is the best one, and the
  // search ends there.
  for (int i = 0; i < r.n && i < kLookRanks; ++i) {
    const char ch = kMRDAlphabet2[r.cls[i]];
    if ((ch != 'M' && ch != 'F' && ch != '<') || r.share[i] < kLookLeast) continue;
    // The sex has no tail for alternatives, so the position itself is rewritten and marked as
    // sole, as if the vote had given it.
    sex->bestClass = static_cast<uint32_t>(r.cls[i]);
    sex->bestChar = ch;
    sex->bestScore = r.share[i];
    sex->sole = 1;
    sex->candCount = 1;
    sex->candChars[0] = ch;
    sex->candClasses[0] = r.cls[i];
    sex->candScores[0] = r.share[i];
    *valid = 1;
    return;
  }
}

/* The select step's way out when the second look runs out of memory. */
int LookFailed(const FieldSpec* fields, int n, const char* name) {
  // Does for the second look what SearchFields does for the search: the alternatives of all the
  // step's fields go, also those found before the failure.
  MRD_FIELD_LOG("Error! Allocate memory fail.\n");
  for (int j = 0; j < n; ++j) ReleaseTail(fields[j].tail);
  MRD_FIELD_LOG("MRD %s action fail.\n", name);
  return ERR_LOWMEMORY;
}

}  // namespace

// With null the networks rank again, provided the classifier is not replaced and the networks are
// loaded.
void MRDSetFieldRanker(MRDFieldRankFn fn) { MRDFieldRanker = fn; }

/* ---- Passport ---- */

int MRDPassportRecognizeCharacters(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work) {
  (void)bw;
  if (work == nullptr) return ERR_BADVALUE;
  MRDPassportFields& f = work->passport;
  // Only the valid flags are reset here. Counts, single flags and alternatives are taken as they
  // come, so a record that is read a second time needs MRDReleaseAlternatives first.
  f.issuingStateTail.valid = f.documentNumberTail.valid = f.nationalityTail.valid = 0;
  f.birthDateTail.valid = f.expiryDateTail.valid = f.optionalDataTail.valid = 0;
  f.sexValid = 0;
  f.nameComponentCount = 0;
  for (int i = 2; i <= 4; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 2, false, &f.issuingState[i - 2]);
  for (int i = 5; i <= 43; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 2, false, &f.name[i - 5]);
  CutNames(f.name, 39, &f.nameComponentCount, f.nameComponents);
  // Letters and digits mix in the document number, so the mixed alphabet and the O/0 rule apply.
  // Its check digit, the tenth entry, is read among digits only.
  for (int i = 0; i <= 8; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 0, true, &f.documentNumber[i]);
  ReadPosition(gray, width, height, Cell(work, 1, 9), 1, false, &f.documentNumber[9]);
  for (int i = 10; i <= 12; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 2, false, &f.nationality[i - 10]);
  // The seventh entry of a date is its check digit, which comes from position 19 here and from 27
  // for the expiry date.
  for (int i = 13; i <= 19; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 1, false, &f.birthDate[i - 13]);
  ReadPosition(gray, width, height, Cell(work, 1, 20), 2, false, &f.sex);
  SexRule(&f.sex);
  for (int i = 21; i <= 27; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 1, false, &f.expiryDate[i - 21]);
  for (int i = 28; i <= 41; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 0, true, &f.optionalData[i - 28]);
  MRDPosition& p42 = f.optionalData[14];
  ReadPosition(gray, width, height, Cell(work, 1, 42), 1, false, &p42);
  if (p42.bestClass == 0) {
    /* The filler fallback: the letters network alone may see a '<'. */
    int32_t cls = 0, classes[5] = {0}, votes[5] = {0}, count = 0;
    double score = 0, scores[5] = {0};
    const MRDObject* cell = Cell(work, 1, 42);
    if (cell != nullptr) {
      // Mode 1 asks for the letters network alone, unlike the modes from 3 up that ReadPosition
      // uses. A replaced classifier is asked in the same way, so no network is touched then.
      if (MRDFieldClassifier != nullptr) {
        MRDFieldClassifier(gray, width, height, cell, 1, &cls, &score, classes, scores, votes, &count);
      } else {
        MRDNetwork* table[MRD_NETWORK_COUNT];
        memcpy(table, MRDNetworkSlots, sizeof table);
        MRDClassifyCharacter(gray, width, height, cell->left, cell->top, cell->right, cell->bottom, &cls, &score,
                             nullptr, nullptr, nullptr, nullptr, &MRDSingleNetworks[2], table, 1);
      }
    }
    if (cls == kLetterFiller && score != 0) {
      p42.bestChar = '<';
      // The filler takes its class from the digits alphabet, as this is a digit position. The
      // letters class 27 would point beyond MRDCheckValueDigits, while 11 gives the value 0.
      p42.bestClass = 11;
      p42.bestScore = score;
      p42.sole = 1;
      p42.candCount = 1;
      p42.candChars[0] = '<';
      p42.candClasses[0] = 11;
      p42.candScores[0] = 1.0;
    } else {
      p42.bestChar = '?';
      p42.bestClass = 0;
      p42.bestScore = 0;
      p42.sole = 0;
    }
  }
  ReadPosition(gray, width, height, Cell(work, 1, 43), 1, false, &f.compositeCheck);
  MRD_FIELD_LOG("MRD PRD action success.\n");
  return 0;
}

int MRDPassportFilterFields(const uint8_t* gray, int width, int height, MRDWorkData* work) {
  (void)gray;
  (void)width;
  (void)height;
  if (work == nullptr) return ERR_BADVALUE;
  MRDPassportFields& f = work->passport;
  const int32_t* w = MRDPassportFieldWeights;
  // Judges the voted readings alone; no candidate is tried yet. The select step relies on these
  // flags to tell which fields it has to search.
  f.issuingStateTail.valid = CountryValid(f.issuingState);
  f.documentNumberTail.valid = CheckValid(f.documentNumber, 9, &f.documentNumber[9], MRDCheckValueMixed, w);
  f.nationalityTail.valid = CountryValid(f.nationality);
  f.birthDateTail.valid = CheckValid(f.birthDate, 6, &f.birthDate[6], MRDCheckValueDigits, w + 13);
  f.expiryDateTail.valid = CheckValid(f.expiryDate, 6, &f.expiryDate[6], MRDCheckValueDigits, w + 21);
  f.sexValid = f.sex.sole && (f.sex.bestChar == 'F' || f.sex.bestChar == 'M' || f.sex.bestChar == '<');
  // Optional data that is nothing but fillers, with a filler as its check digit, is an empty field
  // and counts as valid.
  bool fillers = f.optionalData[14].bestChar == '<' && f.optionalData[14].sole;
  for (int i = 0; i < 14 && fillers; ++i) fillers = f.optionalData[i].bestChar == '<';
  bool none = false;
  // An unread position rules the field out, whichever of the two tests it might pass.
  for (int i = 0; i < 14; ++i) none = none || f.optionalData[i].bestClass == 0;
  f.optionalDataTail.valid =
      !none && (fillers || CheckValid(f.optionalData, 14, &f.optionalData[14], MRDCheckValueMixed, w + 28));
  MRD_FIELD_LOG("MRD PRF action success.\n");
  return 0;
}

int MRDPassportSelectFields(const uint8_t* gray, int width, int height, MRDWorkData* work) {
  (void)gray;
  (void)width;
  (void)height;
  if (work == nullptr) return ERR_BADVALUE;
  MRDPassportFields& f = work->passport;
  // Only the country fields have no check digit. The others demand a sole one, so a split check
  // digit passes over the search and goes to the second look.
  const FieldSpec fields[6] = {
      {f.issuingState, 3, nullptr, nullptr, &f.issuingStateTail, kCountry, false},
      {f.documentNumber, 9, &f.documentNumber[9], MRDCheckValueMixed, &f.documentNumberTail, kChecked, true},
      {f.nationality, 3, nullptr, nullptr, &f.nationalityTail, kCountry, false},
      {f.birthDate, 6, &f.birthDate[6], MRDCheckValueDigits, &f.birthDateTail, kChecked, true},
      {f.expiryDate, 6, &f.expiryDate[6], MRDCheckValueDigits, &f.expiryDateTail, kChecked, true},
      {f.optionalData, 14, &f.optionalData[14], MRDCheckValueMixed, &f.optionalDataTail, kChecked, true},
  };
  const int rc = SearchFields(fields, 6, "PRSF");
  if (rc != 0) return rc;
  // The number after the check digit is the alphabet's group, and the last three numbers are line,
  // first position and check position. Only the optional data may have a filler as check digit,
  // hence its final true.
  const LookChecked checked[4] = {
      {f.documentNumber, 9, &f.documentNumber[9], 0, MRDCheckValueMixed, &f.documentNumberTail, 1, 0, 9, false},
      {f.birthDate, 6, &f.birthDate[6], 1, MRDCheckValueDigits, &f.birthDateTail, 1, 13, 19, false},
      {f.expiryDate, 6, &f.expiryDate[6], 1, MRDCheckValueDigits, &f.expiryDateTail, 1, 21, 27, false},
      {f.optionalData, 14, &f.optionalData[14], 0, MRDCheckValueMixed, &f.optionalDataTail, 1, 28, 42, true},
  };
  bool ok = SecondLookCountry(gray, width, height, work, f.issuingState, &f.issuingStateTail, 0, 2) &&
            SecondLookCountry(gray, width, height, work, f.nationality, &f.nationalityTail, 1, 10);
  // Stops at the first lack of memory. A field that merely finds no reading does not stop the
  // others.
  for (int i = 0; i < 4 && ok; ++i) ok = SecondLookChecked(gray, width, height, work, checked[i]);
  if (!ok) return LookFailed(fields, 6, "PRSF");
  SecondLookSex(gray, width, height, work, &f.sex, &f.sexValid, 1, 20);
  // Must come last: the second look adds alternatives and can replace check digits, and both enter
  // this sum. Its result is not passed on, so a passport without a composite match still leaves
  // the step with success.
  MRDPassportCompositeCheck(work, MRDPassportCompositeWeights);
  MRD_FIELD_LOG("MRD PRSF action success.\n");
  return 0;
}

int MRDPassportCompositeCheck(MRDWorkData* work, const int32_t* weights) {
  if (work == nullptr || weights == nullptr) return ERR_BADVALUE;
  work->compositeTried = 0;
  MRDPassportFields& f = work->passport;
  // The order is document number, nationality, birth date, expiry date, optional data. The index
  // array of a match has the same order, and MRDSettleReadings counts on it.
  Readings r[5];
  const MRDFieldTail* tails[5] = {&f.documentNumberTail, &f.nationalityTail, &f.birthDateTail, &f.expiryDateTail,
                                  &f.optionalDataTail};
  for (int i = 0; i < 5; ++i) {
    if (i == 1) {
      /* The nationality has weight 0: it enters once, as read or as its
       * best-backed alternative, and never stops the search. */
      r[1] = Readings{ChosenReading(f.nationality, &f.nationalityTail, 3), 1};
      continue;
    }
    // Every field with a weight needs at least one reading; without it no sum can be formed and
    // the search ends here.
    if (!ReadingsOf(tails[i], &r[i])) {
      MRD_FIELD_LOG("MRD Not support.\n");
      return ERR_NOTSUPPORT;
    }
  }
  if (CompositeCombinations(r, 5) > MRD_COMPOSITE_LIMIT) {
    MRD_FIELD_LOG("MRD composite of over %d combinations: one reading per field.\n", MRD_COMPOSITE_LIMIT);
    // Each field now has one reading, so the loops below run just once and the product cannot
    // exceed the limit.
    r[0] = Readings{ChosenReading(f.documentNumber, &f.documentNumberTail, 9), 1};
    r[2] = Readings{ChosenReading(f.birthDate, &f.birthDateTail, 6), 1};
    r[3] = Readings{ChosenReading(f.expiryDate, &f.expiryDateTail, 6), 1};
    r[4] = Readings{ChosenReading(f.optionalData, &f.optionalDataTail, 14), 1};
  }
  auto digit = [](const MRDPosition& p) { return p.bestClass < 12 ? MRDCheckValueDigits[p.bestClass] : -1; };
  // The check digits are the same for all combinations, so their share of the sum is worked out
  // once. They stand at positions 9, 19, 27 and 42 of the lower line.
  const int64_t fixed = static_cast<int64_t>(digit(f.documentNumber[9])) * weights[9] +
                        static_cast<int64_t>(digit(f.birthDate[6])) * weights[19] +
                        static_cast<int64_t>(digit(f.expiryDate[6])) * weights[27] +
                        static_cast<int64_t>(digit(f.optionalData[14])) * weights[42];
  int64_t tried = 0;
  int32_t matches = 0;
  bool overflowLogged = false;
  // Shared by all loops. That works because each field's values are added into its own partial sum
  // before the next field overwrites them.
  int32_t v[14];
  for (int a = r[0].first; a < r[0].first + r[0].count; ++a) {
    ReadingValues(f.documentNumber, &f.documentNumberTail, 9, a, MRDCheckValueMixed, v);
    // The sum grows from loop to loop, from fixed through sA, sC and sD, so an inner loop adds its
    // own field only and does not work out the outer ones again.
    int64_t sA = fixed;
    for (int i = 0; i < 9; ++i) sA += static_cast<int64_t>(v[i]) * weights[i];
    for (int b = r[1].first; b < r[1].first + r[1].count; ++b)
      for (int c = r[2].first; c < r[2].first + r[2].count; ++c) {
        ReadingValues(f.birthDate, &f.birthDateTail, 6, c, MRDCheckValueDigits, v);
        int64_t sC = sA;
        for (int i = 0; i < 6; ++i) sC += static_cast<int64_t>(v[i]) * weights[13 + i];
        for (int d = r[3].first; d < r[3].first + r[3].count; ++d) {
          ReadingValues(f.expiryDate, &f.expiryDateTail, 6, d, MRDCheckValueDigits, v);
          int64_t sD = sC;
          for (int i = 0; i < 6; ++i) sD += static_cast<int64_t>(v[i]) * weights[21 + i];
          for (int e = r[4].first; e < r[4].first + r[4].count; ++e) {
            ++tried;
            ReadingValues(f.optionalData, &f.optionalDataTail, 14, e, MRDCheckValueMixed, v);
            int64_t sum = sD;
            for (int i = 0; i < 14; ++i) sum += static_cast<int64_t>(v[i]) * weights[28 + i];
            // An unread composite check digit gives -1 here and matches nothing, so the match
            // count ends at 0.
            if (!MRDCheckDigitHolds(sum, digit(f.compositeCheck))) continue;
            // The search goes on after the list is full, so compositeTried still counts every
            // combination; only the recording stops.
            if (matches >= MRD_MAX_COMPOSITE_MATCHES) {
              if (!overflowLogged) MRD_FIELD_LOG("MRD composite matches beyond %d not recorded.\n", MRD_MAX_COMPOSITE_MATCHES);
              overflowLogged = true;
              continue;
            }
            f.compositeMatches[matches++] = MRDCompositeMatch{{a, b, c, d, e}};
          }
        }
      }
  }
  f.compositeMatchCount = matches;
  work->compositeTried = tried;
  return 0;
}

/* ---- Visa ---- */

int MRDVisaRecognizeCharacters(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work) {
  (void)bw;
  if (work == nullptr) return ERR_BADVALUE;
  MRDVisaFields& f = work->visa;
  // Relies on MRDDetectForm having set the length; any value but 36 is read as 44. The name then
  // has 31 or 39 positions and the optional data 8 or 16.
  const int L = f.lineLength == 36 ? 36 : 44;
  f.nameComponentCount = 0;
  for (int i = 2; i <= 4; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 2, false, &f.issuingState[i - 2]);
  for (int i = 5; i < L; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 2, false, &f.name[i - 5]);
  CutNames(f.name, L - 5, &f.nameComponentCount, f.nameComponents);
  for (int i = 0; i <= 8; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 0, true, &f.documentNumber[i]);
  ReadPosition(gray, width, height, Cell(work, 1, 9), 1, false, &f.documentNumber[9]);
  for (int i = 10; i <= 12; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 2, false, &f.nationality[i - 10]);
  for (int i = 13; i <= 19; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 1, false, &f.birthDate[i - 13]);
  ReadPosition(gray, width, height, Cell(work, 1, 20), 2, false, &f.sex);
  SexRule(&f.sex);
  for (int i = 21; i <= 27; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 1, false, &f.expiryDate[i - 21]);
  // There is no check digit after the visa's optional data, so all positions up to the end of the
  // line belong to the field.
  for (int i = 28; i < L; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 0, true, &f.optionalData[i - 28]);
  MRD_FIELD_LOG("MRD VRD action success.\n");
  return 0;
}

int MRDVisaFilterFields(const uint8_t* gray, int width, int height, MRDWorkData* work) {
  (void)gray;
  (void)width;
  (void)height;
  if (work == nullptr) return ERR_BADVALUE;
  MRDVisaFields& f = work->visa;
  const int32_t* w = MRDVisaFieldWeights;
  f.issuingStateTail.valid = CountryValid(f.issuingState);
  f.nationalityTail.valid = CountryValid(f.nationality);
  f.documentNumberTail.valid = CheckValid(f.documentNumber, 9, &f.documentNumber[9], MRDCheckValueMixed, w);
  f.birthDateTail.valid = CheckValid(f.birthDate, 6, &f.birthDate[6], MRDCheckValueDigits, w + 13);
  f.expiryDateTail.valid = CheckValid(f.expiryDate, 6, &f.expiryDate[6], MRDCheckValueDigits, w + 21);
  f.sexValid = f.sex.sole && (f.sex.bestChar == 'F' || f.sex.bestChar == 'M' || f.sex.bestChar == '<');
  // Held within 0 to 16, the number of positions from 28 to the end of a line of 44.
  const int n = f.optionalDataLength > 16 ? 16 : (f.optionalDataLength < 0 ? 0 : f.optionalDataLength);
  // No sum can vouch for these characters, so the field is valid only if the networks agreed on
  // every one of them.
  f.optionalDataTail.valid = AllUnanimous(f.optionalData, n);
  MRD_FIELD_LOG("MRD VRF action success.\n");
  return 0;
}

int MRDVisaSelectFields(const uint8_t* gray, int width, int height, MRDWorkData* work) {
  (void)gray;
  (void)width;
  (void)height;
  if (work == nullptr) return ERR_BADVALUE;
  MRDVisaFields& f = work->visa;
  const int n = f.optionalDataLength > 16 ? 16 : (f.optionalDataLength < 0 ? 0 : f.optionalDataLength);
  // The optional data is only expanded, up to 256 readings: eight positions with two candidates
  // each just fit, a ninth leaves the field without alternatives. With a length of 0 SearchField
  // returns at once.
  const FieldSpec fields[6] = {
      {f.issuingState, 3, nullptr, nullptr, &f.issuingStateTail, kCountry, false},
      {f.documentNumber, 9, &f.documentNumber[9], MRDCheckValueMixed, &f.documentNumberTail, kChecked, true},
      {f.nationality, 3, nullptr, nullptr, &f.nationalityTail, kCountry, false},
      {f.birthDate, 6, &f.birthDate[6], MRDCheckValueDigits, &f.birthDateTail, kChecked, true},
      {f.expiryDate, 6, &f.expiryDate[6], MRDCheckValueDigits, &f.expiryDateTail, kChecked, true},
      {f.optionalData, n, nullptr, nullptr, &f.optionalDataTail, kExpand, false},
  };
  const int rc = SearchFields(fields, 6, "VRSF");
  if (rc != 0) return rc;
  // The optional data is missing here because the second look needs a check digit to judge by. A
  // visa has no composite search either, so MRDSettleReadings chooses for each field by itself.
  const LookChecked checked[3] = {
      {f.documentNumber, 9, &f.documentNumber[9], 0, MRDCheckValueMixed, &f.documentNumberTail, 1, 0, 9, false},
      {f.birthDate, 6, &f.birthDate[6], 1, MRDCheckValueDigits, &f.birthDateTail, 1, 13, 19, false},
      {f.expiryDate, 6, &f.expiryDate[6], 1, MRDCheckValueDigits, &f.expiryDateTail, 1, 21, 27, false},
  };
  bool ok = SecondLookCountry(gray, width, height, work, f.issuingState, &f.issuingStateTail, 0, 2) &&
            SecondLookCountry(gray, width, height, work, f.nationality, &f.nationalityTail, 1, 10);
  for (int i = 0; i < 3 && ok; ++i) ok = SecondLookChecked(gray, width, height, work, checked[i]);
  if (!ok) return LookFailed(fields, 6, "VRSF");
  SecondLookSex(gray, width, height, work, &f.sex, &f.sexValid, 1, 20);
  MRD_FIELD_LOG("MRD VRSF action success.\n");
  return 0;
}

/* ---- Identity card and form detection ---- */

int MRDDetectForm(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work) {
  (void)bw;
  if (work == nullptr) return ERR_BADVALUE;
  int form = ERR_NOTSUPPORT;
  MRDPosition first;
  // Starts from zeros, so that no field of the position is left undefined.
  memset(&first, 0, sizeof first);
  ReadPosition(gray, width, height, Cell(work, 0, 0), 2, false, &first);
  auto count = [&](int l) {
    const MRDLine& line = work->lines[l];
    // Counts from the first to the last occupied place, gaps included. A line without a first
    // position, or with its ends reversed, counts as 0.
    return line.first < 0 || line.last < line.first ? 0 : line.last - line.first + 1;
  };
  // The letter alone is not enough; the line lengths must fit it as well. Whatever does not fit
  // leaves the form at ERR_NOTSUPPORT, which is also the return value.
  if (first.bestClass != 0) {
    const char letter = first.bestChar;
    const int c0 = count(0), c1 = count(1), c2 = count(2);
    if (letter == 'P') {
      if (c0 == 44 && c1 == 44) form = MRD_FORM_PASSPORT;
    } else if (letter == 'V') {
      if (c0 == 44 && c1 == 44) {
        // The visa's later steps take their line and field lengths from these values, so this
        // detection has to run before them.
        work->visa.lineLength = 44;
        work->visa.namePositions = 39;
        work->visa.optionalDataLength = 16;
        form = MRD_FORM_VISA44;
      } else if (c0 == 36 && c1 == 36) {
        work->visa.lineLength = 36;
        work->visa.namePositions = 31;
        work->visa.optionalDataLength = 8;
        form = MRD_FORM_VISA36;
      }
    } else if (letter == 'A' || letter == 'C' || letter == 'I') {
      // The only form for which the third line is looked at.
      if (c0 == 30 && c1 == 30 && c2 == 30) form = MRD_FORM_IDCARD;
    }
  }
  MRD_FIELD_LOG("MRD Form detect is %d.\n", form);
  return form;
}

int MRDIDCardRecognizeCharacters(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work) {
  (void)bw;
  if (work == nullptr) return ERR_BADVALUE;
  MRDIDCardFields& f = work->idcard;
  f.nameComponentCount = 0;
  for (int i = 0; i < 2; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 2, false, &f.documentCode[i]);
  for (int i = 2; i < 5; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 2, false, &f.issuingState[i - 2]);
  // The document number stands in the upper line from position 5, its check digit at 14. Both
  // optional fields are read with the O/0 rule as well, and the single votes it adds are what
  // Unanimous overlooks.
  for (int i = 5; i < 14; ++i) ReadPosition(gray, width, height, Cell(work, 0, i), 0, true, &f.documentNumber[i - 5]);
  ReadPosition(gray, width, height, Cell(work, 0, 14), 1, false, &f.documentNumber[9]);
  for (int i = 15; i < 30; ++i)
    ReadPosition(gray, width, height, Cell(work, 0, i), 0, true, &f.upperOptionalData[i - 15]);
  for (int i = 0; i < 7; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 1, false, &f.birthDate[i]);
  ReadPosition(gray, width, height, Cell(work, 1, 7), 2, false, &f.sex);
  SexRule(&f.sex);
  for (int i = 8; i < 15; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 1, false, &f.expiryDate[i - 8]);
  for (int i = 15; i < 18; ++i) ReadPosition(gray, width, height, Cell(work, 1, i), 2, false, &f.nationality[i - 15]);
  for (int i = 18; i < 29; ++i)
    ReadPosition(gray, width, height, Cell(work, 1, i), 0, true, &f.middleOptionalData[i - 18]);
  // The composite check digit is the last position of the middle line; the lower line holds
  // nothing but the name.
  ReadPosition(gray, width, height, Cell(work, 1, 29), 1, false, &f.compositeCheck);
  for (int i = 0; i < 30; ++i) ReadPosition(gray, width, height, Cell(work, 2, i), 2, false, &f.name[i]);
  CutNames(f.name, 30, &f.nameComponentCount, f.nameComponents);
  MRD_FIELD_LOG("MRD IDCRD action success.\n");
  return 0;
}

int MRDIDCardFilterFields(const uint8_t* gray, int width, int height, MRDWorkData* work) {
  (void)gray;
  (void)width;
  (void)height;
  if (work == nullptr) return ERR_BADVALUE;
  MRDIDCardFields& f = work->idcard;
  f.issuingStateTail.valid = CountryValid(f.issuingState);
  // Each field starts at 7 by itself, so no weights by position are needed as for the passport and
  // the visa.
  f.documentNumberTail.valid = CheckValid(f.documentNumber, 9, &f.documentNumber[9], MRDCheckValueMixed, kWeights731);
  // Neither optional field has a check digit, so agreement of the networks takes the place of a
  // test.
  f.upperOptionalDataTail.valid = AllUnanimous(f.upperOptionalData, 15);
  f.birthDateTail.valid = CheckValid(f.birthDate, 6, &f.birthDate[6], MRDCheckValueDigits, kWeights731);
  f.sexValid = f.sex.sole && (f.sex.bestChar == 'F' || f.sex.bestChar == 'M' || f.sex.bestChar == '<');
  f.expiryDateTail.valid = CheckValid(f.expiryDate, 6, &f.expiryDate[6], MRDCheckValueDigits, kWeights731);
  f.nationalityTail.valid = CountryValid(f.nationality);
  f.middleOptionalDataTail.valid = AllUnanimous(f.middleOptionalData, 11);
  MRD_FIELD_LOG("MRD IDCRSF action success.\n");
  return 0;
}

int MRDIDCardSelectFields(const uint8_t* gray, int width, int height, MRDWorkData* work) {
  (void)gray;
  (void)width;
  (void)height;
  if (work == nullptr) return ERR_BADVALUE;
  MRDIDCardFields& f = work->idcard;
  // The document number is the one checked field that is searched even with a split check digit;
  // its voted digit is then the target. If nothing passes, the second look may still settle on
  // another digit.
  const FieldSpec fields[7] = {
      {f.issuingState, 3, nullptr, nullptr, &f.issuingStateTail, kCountry, false},
      {f.documentNumber, 9, &f.documentNumber[9], MRDCheckValueMixed, &f.documentNumberTail, kChecked, false},
      {f.upperOptionalData, 15, nullptr, nullptr, &f.upperOptionalDataTail, kExpand, false},
      {f.birthDate, 6, &f.birthDate[6], MRDCheckValueDigits, &f.birthDateTail, kChecked, true},
      {f.expiryDate, 6, &f.expiryDate[6], MRDCheckValueDigits, &f.expiryDateTail, kChecked, true},
      {f.nationality, 3, nullptr, nullptr, &f.nationalityTail, kCountry, false},
      {f.middleOptionalData, 11, nullptr, nullptr, &f.middleOptionalDataTail, kExpand, false},
  };
  const int rc = SearchFields(fields, 7, "IDCRSF");
  if (rc != 0) return rc;
  const LookChecked checked[3] = {
      {f.documentNumber, 9, &f.documentNumber[9], 0, MRDCheckValueMixed, &f.documentNumberTail, 0, 5, 14, false},
      {f.birthDate, 6, &f.birthDate[6], 1, MRDCheckValueDigits, &f.birthDateTail, 1, 0, 6, false},
      {f.expiryDate, 6, &f.expiryDate[6], 1, MRDCheckValueDigits, &f.expiryDateTail, 1, 8, 14, false},
  };
  bool ok = SecondLookCountry(gray, width, height, work, f.issuingState, &f.issuingStateTail, 0, 2) &&
            SecondLookCountry(gray, width, height, work, f.nationality, &f.nationalityTail, 1, 15);
  for (int i = 0; i < 3 && ok; ++i) ok = SecondLookChecked(gray, width, height, work, checked[i]);
  if (!ok) return LookFailed(fields, 7, "IDCRSF");
  SecondLookSex(gray, width, height, work, &f.sex, &f.sexValid, 1, 7);
  int32_t weights[50];
  // The 50 terms are the upper line from position 5, 25 of them, then birth date and expiry date
  // with their check digits, 7 each, then 11 of middle optional data. The cycle runs through
  // without a break: term 24 weighs 7 and term 25, the first of the birth date, 3.
  for (int i = 0; i < 50; ++i) weights[i] = kWeights731[i % 3];
  MRDIDCardCompositeCheck(work, weights);
  MRD_FIELD_LOG("MRD IDCRSF action success.\n");
  return 0;
}

int MRDIDCardCompositeCheck(MRDWorkData* work, const int32_t* weights) {
  if (work == nullptr || weights == nullptr) return ERR_BADVALUE;
  work->compositeTried = 0;
  MRDIDCardFields& f = work->idcard;
  // The order is birth date, expiry date, nationality, middle optional data. A match records these
  // four as index and the upper line's two fields apart as upper.
  Readings r[4];
  const MRDFieldTail* tails[4] = {&f.birthDateTail, &f.expiryDateTail, &f.nationalityTail, &f.middleOptionalDataTail};
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      /* Outside the sum: one reading, and never a reason to stop. */
      r[2] = Readings{ChosenReading(f.nationality, &f.nationalityTail, 3), 1};
      continue;
    }
    if (!ReadingsOf(tails[i], &r[i])) {
      MRD_FIELD_LOG("MRD Not support.\n");
      return ERR_NOTSUPPORT;
    }
  }
  auto digit = [](const MRDPosition& p) { return p.bestClass < 12 ? MRDCheckValueDigits[p.bestClass] : -1; };
  /* Terms 0-24, the upper line from its sixth position, for every reading of
   * its document number and optional data: the best classes of a field that
   * failed its test would miss the reading its search found. A field without
   * readings of its own enters with its best classes, and an unreadable
   * position there matches nothing. */
  Readings up[2];
  if (!ReadingsOf(&f.documentNumberTail, &up[0])) up[0] = Readings{-1, 1};
  if (!ReadingsOf(&f.upperOptionalDataTail, &up[1])) up[1] = Readings{-1, 1};
  // All six ranges count towards the limit, as the loops below nest all six.
  const Readings all[6] = {up[0], up[1], r[0], r[1], r[2], r[3]};
  if (CompositeCombinations(all, 6) > MRD_COMPOSITE_LIMIT) {
    MRD_FIELD_LOG("MRD composite of over %d combinations: one reading per field.\n", MRD_COMPOSITE_LIMIT);
    up[0] = Readings{ChosenReading(f.documentNumber, &f.documentNumberTail, 9), 1};
    up[1] = Readings{ChosenReading(f.upperOptionalData, &f.upperOptionalDataTail, 15), 1};
    r[0] = Readings{ChosenReading(f.birthDate, &f.birthDateTail, 6), 1};
    r[1] = Readings{ChosenReading(f.expiryDate, &f.expiryDateTail, 6), 1};
    r[3] = Readings{ChosenReading(f.middleOptionalData, &f.middleOptionalDataTail, 11), 1};
  }
  int64_t tried = 0;
  int32_t matches = 0;
  bool overflowLogged = false;
  // The check digits of the two dates, terms 31 and 38; with the weights of the select step they
  // weigh 3 and 1.
  const int64_t checks = static_cast<int64_t>(digit(f.birthDate[6])) * weights[31] +
                         static_cast<int64_t>(digit(f.expiryDate[6])) * weights[38];
  int32_t v[15];
  for (int u0 = up[0].first; u0 < up[0].first + up[0].count; ++u0) {
    ReadingValues(f.documentNumber, &f.documentNumberTail, 9, u0, MRDCheckValueMixed, v);
    // An unread character has the value -1, which could make a sum pass by chance. Such a document
    // number skips the inner loops altogether, so its combinations are not counted as tried.
    bool readable = f.documentNumber[9].bestClass != 0;
    int64_t upperA = static_cast<int64_t>(digit(f.documentNumber[9])) * weights[9];
    for (int i = 0; i < 9; ++i) {
      readable = readable && v[i] >= 0;
      upperA += static_cast<int64_t>(v[i]) * weights[i];
    }
    for (int u1 = up[1].first; u1 < up[1].first + up[1].count && readable; ++u1) {
      ReadingValues(f.upperOptionalData, &f.upperOptionalDataTail, 15, u1, MRDCheckValueMixed, v);
      bool ok = true;
      int64_t upper = upperA;
      for (int i = 0; i < 15; ++i) {
        ok = ok && v[i] >= 0;
        upper += static_cast<int64_t>(v[i]) * weights[10 + i];
      }
      // The same rule for the upper optional data, though here only this one reading is passed
      // over.
      if (!ok) continue;
      for (int a = r[0].first; a < r[0].first + r[0].count; ++a) {
        ReadingValues(f.birthDate, &f.birthDateTail, 6, a, MRDCheckValueDigits, v);
        int64_t sA = upper + checks;
        for (int i = 0; i < 6; ++i) sA += static_cast<int64_t>(v[i]) * weights[25 + i];
        for (int b = r[1].first; b < r[1].first + r[1].count; ++b) {
          ReadingValues(f.expiryDate, &f.expiryDateTail, 6, b, MRDCheckValueDigits, v);
          int64_t sB = sA;
          for (int i = 0; i < 6; ++i) sB += static_cast<int64_t>(v[i]) * weights[32 + i];
          for (int c = r[2].first; c < r[2].first + r[2].count; ++c)
            for (int d = r[3].first; d < r[3].first + r[3].count; ++d) {
              ++tried;
              ReadingValues(f.middleOptionalData, &f.middleOptionalDataTail, 11, d, MRDCheckValueMixed, v);
              int64_t sum = sB;
              for (int i = 0; i < 11; ++i) sum += static_cast<int64_t>(v[i]) * weights[39 + i];
              if (!MRDCheckDigitHolds(sum, digit(f.compositeCheck))) continue;
              // Later matches are counted as tried but not stored, so the array's limit holds.
              if (matches >= MRD_MAX_COMPOSITE_MATCHES) {
                if (!overflowLogged)
                  MRD_FIELD_LOG("MRD composite matches beyond %d not recorded.\n", MRD_MAX_COMPOSITE_MATCHES);
                overflowLogged = true;
                continue;
              }
              // Each number is a reading as ReadingValues takes it: -1 for the voted classes, else
              // the place in the field's alternatives.
              f.compositeMatches[matches++] = MRDIDCardCompositeMatch{{a, b, c, d}, {u0, u1}};
            }
        }
      }
    }
  }
  f.compositeMatchCount = matches;
  work->compositeTried = tried;
  return 0;
}

/* ---- One reading per document ---- */

namespace {

// What ReadingScore and KeepAlternative need to know of a field, so that the three forms can share
// the settling code.
struct SettleField {
  const MRDPosition* pos;
  MRDFieldTail* tail;
  int n;
};

void SettleRest(const SettleField* fields, int count) {
  for (int i = 0; i < count; ++i) {
    const SettleField& s = fields[i];
    // Fields already settled through a composite match have one alternative left and are passed
    // over, so their choice is not made again without regard to the sum.
    if (!s.tail->valid && s.tail->count > 1) KeepAlternative(s.tail, s.n, ChosenReading(s.pos, s.tail, s.n));
  }
}

}  // namespace

// Runs after the select step and brings each field down to one reading. Fields linked by a
// composite match are chosen together; the rest, or all of them when nothing matched, are chosen
// one by one.
int MRDSettleReadings(MRDWorkData* work) {
  if (work == nullptr) return ERR_BADVALUE;
  if (work->formCode == MRD_FORM_PASSPORT) {
    MRDPassportFields& f = work->passport;
    // The first five must stand in the order of the match's index array. The issuing state is not
    // part of the composite sum and comes last.
    const SettleField fields[6] = {{f.documentNumber, &f.documentNumberTail, 9}, {f.nationality, &f.nationalityTail, 3},
                                   {f.birthDate, &f.birthDateTail, 6},           {f.expiryDate, &f.expiryDateTail, 6},
                                   {f.optionalData, &f.optionalDataTail, 14},    {f.issuingState, &f.issuingStateTail, 3}};
    const int matches = f.compositeMatchCount < MRD_MAX_COMPOSITE_MATCHES ? f.compositeMatchCount
                                                                          : MRD_MAX_COMPOSITE_MATCHES;
    if (matches > 0) {
      int best = 0;
      double bestScore = 0;
      for (int m = 0; m < matches; ++m) {
        double sc = 0;
        for (int i = 0; i < 5; ++i)
          sc += ReadingScore(fields[i].pos, fields[i].tail, fields[i].n, f.compositeMatches[m].index[i]);
        // The first match is always taken, since the scores are sums of logarithms and normally
        // below the starting 0. Equal scores keep the earlier match.
        if (m == 0 || sc > bestScore) {
          best = m;
          bestScore = sc;
        }
      }
      // A copy, because its indexes are changed before it goes back into the first place.
      MRDCompositeMatch keep = f.compositeMatches[best];
      for (int i = 0; i < 5; ++i)
        if (keep.index[i] >= 0) {
          // The chosen alternative moves to the front of its field, so its index becomes 0. An
          // index of -1 means the voted reading and is left as it is.
          KeepAlternative(fields[i].tail, fields[i].n, keep.index[i]);
          keep.index[i] = 0;
        }
      f.compositeMatches[0] = keep;
      // One match remains, and its indexes agree with the shortened lists of the fields.
      f.compositeMatchCount = 1;
    }
    SettleRest(fields, 6);
  } else if (work->formCode == MRD_FORM_VISA44 || work->formCode == MRD_FORM_VISA36) {
    MRDVisaFields& f = work->visa;
    const int n = f.optionalDataLength > 16 ? 16 : (f.optionalDataLength < 0 ? 0 : f.optionalDataLength);
    const SettleField fields[6] = {{f.issuingState, &f.issuingStateTail, 3}, {f.documentNumber, &f.documentNumberTail, 9},
                                   {f.nationality, &f.nationalityTail, 3},   {f.birthDate, &f.birthDateTail, 6},
                                   {f.expiryDate, &f.expiryDateTail, 6},     {f.optionalData, &f.optionalDataTail, n}};
    // Without optional data its entry, the last one, is left out, because a field of length 0 has
    // nothing to choose.
    SettleRest(fields, n > 0 ? 6 : 5);
  } else if (work->formCode == MRD_FORM_IDCARD) {
    MRDIDCardFields& f = work->idcard;
    /* The composite's four fields, then the upper line's two. */
    const SettleField fields[7] = {{f.birthDate, &f.birthDateTail, 6},
                                   {f.expiryDate, &f.expiryDateTail, 6},
                                   {f.nationality, &f.nationalityTail, 3},
                                   {f.middleOptionalData, &f.middleOptionalDataTail, 11},
                                   {f.documentNumber, &f.documentNumberTail, 9},
                                   {f.upperOptionalData, &f.upperOptionalDataTail, 15},
                                   {f.issuingState, &f.issuingStateTail, 3}};
    const int matches = f.compositeMatchCount < MRD_MAX_COMPOSITE_MATCHES ? f.compositeMatchCount
                                                                          : MRD_MAX_COMPOSITE_MATCHES;
    if (matches > 0) {
      int best = 0;
      double bestScore = 0;
      for (int m = 0; m < matches; ++m) {
        const MRDIDCardCompositeMatch& c = f.compositeMatches[m];
        // Brings the two arrays of the match into the order of the fields above; that order and
        // this one must change together.
        const int32_t idx[6] = {c.index[0], c.index[1], c.index[2], c.index[3], c.upper[0], c.upper[1]};
        double sc = 0;
        for (int i = 0; i < 6; ++i) sc += ReadingScore(fields[i].pos, fields[i].tail, fields[i].n, idx[i]);
        if (m == 0 || sc > bestScore) {
          best = m;
          bestScore = sc;
        }
      }
      MRDIDCardCompositeMatch keep = f.compositeMatches[best];
      // Pointers this time, so that the kept match can be corrected in place, whichever of its two
      // arrays an index is in.
      int32_t* idx[6] = {&keep.index[0], &keep.index[1], &keep.index[2], &keep.index[3], &keep.upper[0], &keep.upper[1]};
      for (int i = 0; i < 6; ++i)
        if (*idx[i] >= 0) {
          KeepAlternative(fields[i].tail, fields[i].n, *idx[i]);
          *idx[i] = 0;
        }
      f.compositeMatches[0] = keep;
      f.compositeMatchCount = 1;
    }
    // Takes care of the issuing state, and of every other field when there was no composite match.
    SettleRest(fields, 7);
  }
  return 0;
}

void MRDReleaseAlternatives(MRDWorkData* work) {
  if (work == nullptr) return;
  // Every tail of all three forms is released, whatever form was read, so the record must have
  // been zeroed before its first use. A tail added to one of the forms has to be added here too,
  // or its alternatives would leak.
  MRDFieldTail* tails[] = {
      &work->passport.issuingStateTail, &work->passport.documentNumberTail, &work->passport.nationalityTail,
      &work->passport.birthDateTail, &work->passport.expiryDateTail, &work->passport.optionalDataTail,
      &work->visa.issuingStateTail, &work->visa.documentNumberTail, &work->visa.nationalityTail,
      &work->visa.birthDateTail, &work->visa.expiryDateTail, &work->visa.optionalDataTail,
      &work->idcard.issuingStateTail, &work->idcard.documentNumberTail, &work->idcard.upperOptionalDataTail,
      &work->idcard.birthDateTail, &work->idcard.expiryDateTail, &work->idcard.nationalityTail,
      &work->idcard.middleOptionalDataTail};
  for (MRDFieldTail* t : tails) ReleaseTail(t);
}
