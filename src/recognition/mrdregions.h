/*
 * mrdregions.h - the zone reader's field records
 *
 *   Positions        MRDPosition, MRDCandidateEntry, MRDFieldTail,
 *                    MRDNameComponent
 *   Composite        MRDCompositeMatch, MRDIDCardCompositeMatch
 *   Regions          MRDPassportFields, MRDVisaFields, MRDIDCardFields
 *
 * One MRDPosition per character of a field, then the field's tail with its
 * valid flag and the alternative readings the searches found. The regions
 * lie one after another in the work record; only the detected form's region
 * is filled.
 */
#ifndef OV_RECOGNITION_MRDREGIONS_H
#define OV_RECOGNITION_MRDREGIONS_H

#include <cstdint>

#define MRD_MAX_CANDIDATES 6
#define MRD_MAX_COMPOSITE_MATCHES 50

struct MRDPosition {
  char bestChar;
  uint32_t bestClass;
  double bestScore;
  uint8_t sole;
  char candChars[11];
  int32_t candClasses[11];
  double candScores[10];
  int32_t candVotes[10];
  int32_t candCount;
};

struct MRDCandidateEntry {
  char ch;
  uint32_t cls;
  double score;
};

struct MRDFieldTail {
  uint8_t valid;
  MRDCandidateEntry* alternatives; /* count x field length, owned by the work record */
  int32_t count;
  uint8_t single;
};

struct MRDNameComponent {
  int32_t count;
  MRDPosition* first;
};

/* Alternative index used per field, -1 for a valid field's own reading:
 * document number, nationality, birth date, expiry date, optional data. */
struct MRDCompositeMatch {
  int32_t index[5];
};
/* Birth date, expiry date, nationality, optional data of the middle line;
 * then the readings of the upper line's document number and optional data
 * that the match used (-1 their own), which the whole line does not show. */
struct MRDIDCardCompositeMatch {
  int32_t index[4];
  int32_t upper[2];
};

struct MRDPassportFields {
  MRDPosition issuingState[3];
  MRDFieldTail issuingStateTail;
  MRDPosition name[39];
  int32_t nameComponentCount;
  MRDNameComponent nameComponents[39];
  MRDPosition documentNumber[10]; /* 9 and the check digit */
  MRDFieldTail documentNumberTail;
  MRDPosition nationality[3];
  MRDFieldTail nationalityTail;
  MRDPosition birthDate[7];
  MRDFieldTail birthDateTail;
  MRDPosition sex;
  uint8_t sexValid;
  MRDPosition expiryDate[7];
  MRDFieldTail expiryDateTail;
  MRDPosition optionalData[15];  /* 14 and the check digit */
  MRDFieldTail optionalDataTail;
  MRDPosition compositeCheck;
  int32_t compositeMatchCount;
  MRDCompositeMatch compositeMatches[MRD_MAX_COMPOSITE_MATCHES];
};

struct MRDVisaFields {
  int32_t lineLength;      /* 44 or 36 */
  int32_t namePositions;   /* 39 or 31 */
  MRDPosition issuingState[3];
  MRDFieldTail issuingStateTail;
  MRDPosition name[39];
  int32_t nameComponentCount;
  MRDNameComponent nameComponents[39];
  MRDPosition documentNumber[10];
  MRDFieldTail documentNumberTail;
  MRDPosition nationality[3];
  MRDFieldTail nationalityTail;
  MRDPosition birthDate[7];
  MRDFieldTail birthDateTail;
  MRDPosition sex;
  uint8_t sexValid;
  MRDPosition expiryDate[7];
  MRDFieldTail expiryDateTail;
  MRDPosition optionalData[16];
  MRDFieldTail optionalDataTail;
  int32_t optionalDataLength; /* 16 or 8 */
};

struct MRDIDCardFields {
  MRDPosition documentCode[2];
  MRDPosition issuingState[3];
  MRDFieldTail issuingStateTail;
  MRDPosition documentNumber[10];
  MRDFieldTail documentNumberTail;
  MRDPosition upperOptionalData[15];
  MRDFieldTail upperOptionalDataTail;
  MRDPosition birthDate[7];
  MRDFieldTail birthDateTail;
  MRDPosition sex;
  uint8_t sexValid;
  MRDPosition expiryDate[7];
  MRDFieldTail expiryDateTail;
  MRDPosition nationality[3];
  MRDFieldTail nationalityTail;
  MRDPosition middleOptionalData[11];
  MRDFieldTail middleOptionalDataTail;
  MRDPosition compositeCheck;
  int32_t compositeMatchCount;
  MRDIDCardCompositeMatch compositeMatches[MRD_MAX_COMPOSITE_MATCHES];
  MRDPosition name[30];
  int32_t nameComponentCount;
  MRDNameComponent nameComponents[30];
};

#endif
