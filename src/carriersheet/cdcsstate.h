/*
 * cdcsstate.h - carrier-sheet state shared with the crop-and-deskew engine
 *
 *   cdcsGetIsCarrierSheet     sheet code recognised for the current page
 *   cdcsSetIsCarrierSheet     set by the carrier-sheet pass
 *   cdcsResetIsCarrierSheet   back to "no carrier sheet"
 *
 * The code is 0 until a carrier-sheet pass recognises a sheet, and again
 * after its reset. The engine's output stage only tests it for 0: a page in
 * a carrier sheet shows the sheet's own pattern, never the scanner's
 * line-pair backing. One job runs at a time, so a plain int is enough.
 */
#ifndef OV_CARRIERSHEET_CDCSSTATE_H
#define OV_CARRIERSHEET_CDCSSTATE_H

int cdcsGetIsCarrierSheet();
void cdcsSetIsCarrierSheet(int nCode);
void cdcsResetIsCarrierSheet();

#endif
