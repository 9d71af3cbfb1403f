/*
 * mrdreport.h - the zone reader's diagnostic reports
 *
 *   Summary      MRDTextAlternative, MRDSummaryField, MRDSummaryName,
 *                MRDSummaryPart, MRDReadSummary
 *   Reports      MRDPrintReadSummary (standard output), MRDWriteAnswerFile
 *                (".\AnswerOutput.txt", backslash and all)
 *   Templates    MRDWriteTemplateText ("./Template.txt")
 *   Picture      MRDDrawReadingPicture, MRDDrawGlyph
 *   Empty        MRDReportNoOperation, MRDReportNoOperation2
 *
 * Development aids; nothing in the library calls them.
 */
#ifndef OV_RECOGNITION_MRDREPORT_H
#define OV_RECOGNITION_MRDREPORT_H

#include <cstdint>
#include <cstdio>

#include "recognition/mrdresult.h"

struct MRDTextAlternative {
  int32_t length;
  const char* text;
};

struct MRDSummaryField {
  char text[16];
  uint8_t valid;
  MRDTextAlternative* alternatives;
  int32_t count;
};

struct MRDSummaryName {
  int32_t count;
  MRDTextAlternative* alternatives;
};

struct MRDSummaryPart {
  MRDSummaryField issuingState;
  MRDSummaryName* names;
  int32_t nameCount;
  MRDSummaryField documentNumber;
  MRDSummaryField nationality;
  MRDSummaryField birthDate;
  char sex;
  uint8_t sexValid;
  MRDSummaryField expiryDate;
  MRDSummaryField other;          /* 16 characters (visa) or 14 (passport) */
  MRDTextAlternative* lines;      /* passport: whole second lines */
  int32_t lineCount;
};

struct MRDReadSummary {
  int32_t formCode;
  MRDSummaryPart visa;
  MRDSummaryPart passport;
};

int MRDPrintReadSummary(const MRDReadSummary* summary);
/* The same report into any stream (standard output for the above). */
int MRDPrintReadSummaryTo(FILE* out, const MRDReadSummary* summary);
int MRDWriteAnswerFile(const MRDReadSummary* summary);
int MRDWriteTemplateText(const uint8_t* image, int width, int height, int index);
int MRDDrawReadingPicture(const uint8_t* gray, int width, int height, const MRDWorkData* work);
void MRDDrawGlyph(uint8_t* picture, int width, int slopeX, int slopeY, int left, int top, int right, int bottom,
                  char character);
int MRDReportNoOperation();
int MRDReportNoOperation2();

#endif
