/*
 * cdcsrecognition.h - recognition of a carrier sheet by its printed band
 *
 *   cdcsCSRecognition_T1T2   types 1 and 2: two-line cell template, 68 cells
 *   cdcsCSRecognition_T5     type 5: two-line cell template, 68 cells
 *   cdcsCSRecognition_T6     type 6 (also a black sheet): 24 cells
 *   cdcsCSRecognition_T3T4   types 3 and 4: column projection of one bar
 *
 * All work on the engine context selected now, on the sample image and edge
 * map its detection pass left, for the front (nIsRearSide 0) or the rear.
 * They report the sheet code (0: none), whether the band lies mirrored, the
 * ends of the band's top line (sample pixels) and the band height (inches),
 * each through a pointer that may be null; a recognised band moves the
 * engine's top border onto its top line. Skips (type not asked for, rear
 * after an unrecognised front, type-6 document size) write nothing.
 * Result 1, or -9 when memory runs out.
 */
#ifndef OV_CARRIERSHEET_CDCSRECOGNITION_H
#define OV_CARRIERSHEET_CDCSRECOGNITION_H

int cdcsCSRecognition_T1T2(int pass, int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet,
                           unsigned* IsCSInvert, unsigned* CSLeftX, unsigned* CSLeftY, unsigned* CSRightX,
                           unsigned* CSRightY, double* CSPtnHeight);

int cdcsCSRecognition_T5(int pass, int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet,
                         unsigned* IsCSInvert, unsigned* CSLeftX, unsigned* CSLeftY, unsigned* CSRightX,
                         unsigned* CSRightY, double* CSPtnHeight);

int cdcsCSRecognition_T6(int pass, int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet,
                         unsigned* IsCSInvert, unsigned* CheckIsBlackSheet, unsigned* CSLeftX, double dDocWidth,
                         double dDocHeight, unsigned* CSLeftY, unsigned* CSRightX, unsigned* CSRightY,
                         double* CSPtnHeight);

int cdcsCSRecognition_T3T4(int nIsRearSide, int nIsDuplex, int typeBits, int* IsCarrierSheet, unsigned* IsCSInvert,
                           unsigned* CSLeftX, unsigned* CSLeftY, unsigned* CSRightX, unsigned* CSRightY,
                           double* CSPtnHeight);

#endif
