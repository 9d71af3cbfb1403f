/*
 * mrzmeasure.h - the zone reader measured on degraded documents
 *
 *   MRZMeasureOptions   how many documents, their seeds, the resolution the
 *                       reader is told against the page's own
 *   MRZMeasureResult    documents read whole, results per document,
 *                       per-character accuracy of the located zones
 *   MRZMeasure          generates the documents (MRZDegradedSpec) and reads
 *                       each one through the reader's driver
 *
 * The documents draw from seeds of their own: the networks' training never
 * renders a page, so every document here is held out. A document counts as
 * read whole when its form is right and every field with a check digit,
 * every country, the sex, the optional data and (passports and identity
 * cards) the whole second line come back as exactly one item that equals the
 * truth. Its results are the whole-line items where the form has them, else
 * the product of the fields' item counts.
 */
#ifndef OV_TOOLS_MRZMEASURE_H
#define OV_TOOLS_MRZMEASURE_H

#include <cstdint>
#include <string>

#include "mrzpage.h"
#include "mrzrender.h"

struct MRZMeasureOptions {
  int count = 200;           /* documents, the four forms in turn */
  uint64_t seed = 0x484F4C44; /* the held-out range */
  double toldFactor = 1.0;   /* resolution told to the reader / the page's own */
  double germanShare = 0.15; /* share of documents issued by D<< (Germany) */
  bool verbose = false;      /* one line per document that is not read whole */
  int jobs = 1;              /* processes reading side by side */
  int only = -1;             /* read only this document (the others are drawn, not read) */
  std::string dumpPath;      /* with only: the page as a PGM or PPM file */
};

struct MRZMeasureResult {
  int documents = 0;
  int formRight = 0;    /* the right form code came back */
  int whole = 0;        /* read whole (see above) */
  int oneResult = 0;    /* exactly one result */
  int several = 0;      /* more than one result */
  int64_t results = 0;  /* sum of the results */
  int namesRight = 0;   /* every name component right, one reading each */
  int confidentWrong = 0; /* a field with a check digit came back as one wrong reading */
  int64_t chars = 0, charsRight = 0; /* positions of located zones of the right form */
  int perForm[4] = {0}, wholePerForm[4] = {0};
  int oneResultPerForm[4] = {0};
  int64_t charsPerForm[4] = {0}, charsRightPerForm[4] = {0};
};

MRZMeasureResult MRZMeasure(const MRZFont& font, const MRZMeasureOptions& options);

std::string MRZMeasureSummary(const MRZMeasureResult& r);

#endif
