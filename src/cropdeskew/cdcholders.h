/*
 * cdcholders.h - results the detection driver hands to the card searches
 *
 *   ID-card holder      cdcGetIDCardResult, cdcSetIDCardResult,
 *                       cdcClearIDCardResult
 *   Fixed-size holder   cdcGetFixedSizeResult, cdcSetFixedSizeResult,
 *                       cdcClearFixedSizeResult
 *
 * The detection driver measures the backing of a side; the identity-card
 * search wants to know how dark that backing was (a dark backing makes the
 * card's coloured rim easier to see, so the search lowers its chroma edge
 * threshold), and the fixed-size search wants the backing's white-balance
 * steps as chroma offsets of its sample image. Both are process-wide, like
 * the rest of the engine's state, and belong to the job that holds the
 * engine; the full engine reset clears them.
 */
#ifndef OV_CROPDESKEW_CDCHOLDERS_H
#define OV_CROPDESKEW_CDCHOLDERS_H

/* 1 when a backing level is held (written through pnValue when given). */
int cdcGetIDCardResult(int* pnValue);
/* flag non-zero: holds (1, value); zero: holds (0, 0). */
void cdcSetIDCardResult(int nFlag, int nValue);
void cdcClearIDCardResult(void);

/* Writes the two held white-balance steps (Cb, Cr) through the pointers given. */
void cdcGetFixedSizeResult(int* pnValue1, int* pnValue2);
void cdcSetFixedSizeResult(int nValue1, int nValue2);
void cdcClearFixedSizeResult(void);

#endif
