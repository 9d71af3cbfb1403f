/*
 * mrdfields.h - the zone reader's fields: checks, searches and the readers
 *                of passports, visas and identity cards
 *
 *   Tables           MRDCheckValueMixed/Digits/Letters, MRDPassportFieldWeights,
 *                    MRDPassportCompositeWeights, MRDVisaFieldWeights,
 *                    MRDCountryCodes, MRDIsCountryCode
 *   Searches         MRDSelectCountryCodes, MRDSelectDocumentNumber,
 *                    MRDSelectDate (and MRDSelectDateAlias), MRDSelectOptionalData,
 *                    MRDExpandCombinations, MRDExpandCombinationStrings
 *   Passport         MRDPassportRecognizeCharacters, MRDPassportFilterFields,
 *                    MRDPassportSelectFields, MRDPassportCompositeCheck
 *   Visa             MRDVisaRecognizeCharacters, MRDVisaFilterFields,
 *                    MRDVisaSelectFields
 *   Identity card    MRDDetectForm, MRDIDCardRecognizeCharacters,
 *                    MRDIDCardFilterFields, MRDIDCardSelectFields,
 *                    MRDIDCardCompositeCheck
 *   Test seam        MRDFieldClassifier, MRDSetFieldClassifier, MRDFieldRanker,
 *                    MRDSetFieldRanker
 *
 * The readers classify each position with the network group of its field,
 * test the best readings against the field's rule (country table or ICAO
 * 7-3-1 check digit) and, for fields that fail, search the combinations of
 * the positions' candidates that pass. The searches are bounded: a field is
 * searched only while the product of its candidate counts is at most 65,536
 * (expanded without a test at most 256), a composite search tries at most
 * 2^22 combinations of readings, and at most 50 composite matches are
 * recorded.
 */
#ifndef OV_RECOGNITION_MRDFIELDS_H
#define OV_RECOGNITION_MRDFIELDS_H

#include <cstdint>

#include "recognition/mrdresult.h"

#define MRD_COUNTRY_CODES 301
#define MRD_SEARCH_LIMIT 65536
#define MRD_EXPAND_LIMIT 256
/* Combinations of the fields' readings a composite search tries at most. */
#define MRD_COMPOSITE_LIMIT (1 << 22)

extern const int32_t MRDCheckValueMixed[38];
extern const int32_t MRDCheckValueDigits[12];
extern const int32_t MRDCheckValueLetters[28];
extern const int32_t MRDPassportFieldWeights[44];
extern const int32_t MRDPassportCompositeWeights[44];
extern const int32_t MRDVisaFieldWeights[44];
extern const char MRDCountryCodes[MRD_COUNTRY_CODES][4];

bool MRDIsCountryCode(const char* three);

/* The classifier the readers call (MRDClassifyCharacter's arguments less
 * the network handles, which it takes from the loaded networks); tests
 * install a script in its place. */
typedef int (*MRDFieldClassifyFn)(const uint8_t* gray, int width, int height, const MRDObject* cell, uint8_t mode,
                                  int32_t* cls, double* score, int32_t* classes, double* scores, int32_t* votes,
                                  int32_t* count);
extern MRDFieldClassifyFn MRDFieldClassifier;
void MRDSetFieldClassifier(MRDFieldClassifyFn fn); /* null restores the networks */

/* The second look's ranking of one cell (MRDRankClasses less the network
 * handles): classes of the group, highest share first. Tests install a
 * script; with a scripted classifier and no scripted ranking there is no
 * second look. */
typedef int (*MRDFieldRankFn)(const uint8_t* gray, int width, int height, const MRDObject* cell, int group,
                              int32_t* classes, double* shares, int max, int32_t* count);
extern MRDFieldRankFn MRDFieldRanker;
void MRDSetFieldRanker(MRDFieldRankFn fn); /* null restores the networks */

/* Searches: satisfying combinations into out (sized by the caller for every
 * combination), their number into *count. Position 0 varies slowest. */
int MRDSelectCountryCodes(const MRDPosition* pos, MRDCandidateEntry* out, int32_t* count);
int MRDSelectDocumentNumber(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights,
                            MRDCandidateEntry* out, int32_t* count);
int MRDSelectDate(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights, MRDCandidateEntry* out,
                  int32_t* count);
int MRDSelectDateAlias(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights,
                       MRDCandidateEntry* out, int32_t* count);
int MRDSelectOptionalData(const MRDPosition* pos, const MRDPosition* check, const int32_t* weights,
                          MRDCandidateEntry* out, int32_t* count);
/* All K combinations of n positions, position 0 varying fastest. */
int MRDExpandCombinations(const MRDPosition* pos, MRDCandidateEntry* out, int64_t k, int n);

struct MRDStringDescriptor {
  int32_t length;
  char* text;
};
int MRDExpandCombinationStrings(int64_t k, int ignored, MRDStringDescriptor* table, char* buffer, int n,
                                const MRDPosition* pos, int32_t* index, int64_t* offset);

/* 1 when the 7-3-1 sum of the classes' values leaves the check value. */
bool MRDCheckDigitHolds(int64_t sum, int32_t checkValue);

int MRDPassportRecognizeCharacters(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work);
int MRDPassportFilterFields(const uint8_t* gray, int width, int height, MRDWorkData* work);
int MRDPassportSelectFields(const uint8_t* gray, int width, int height, MRDWorkData* work);
int MRDPassportCompositeCheck(MRDWorkData* work, const int32_t* weights);

int MRDVisaRecognizeCharacters(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work);
int MRDVisaFilterFields(const uint8_t* gray, int width, int height, MRDWorkData* work);
int MRDVisaSelectFields(const uint8_t* gray, int width, int height, MRDWorkData* work);

int MRDDetectForm(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work);
int MRDIDCardRecognizeCharacters(const uint8_t* gray, const uint8_t* bw, int width, int height, MRDWorkData* work);
int MRDIDCardFilterFields(const uint8_t* gray, int width, int height, MRDWorkData* work);
int MRDIDCardSelectFields(const uint8_t* gray, int width, int height, MRDWorkData* work);
int MRDIDCardCompositeCheck(MRDWorkData* work, const int32_t* weights);

/* Releases every field's alternatives (all three regions). */
void MRDReleaseAlternatives(MRDWorkData* work);
/* After the select step: one reading per field and one composite match (see
 * mrdfields.cpp). 0. */
int MRDSettleReadings(MRDWorkData* work);

#endif
