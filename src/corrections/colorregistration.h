/*
 * colorregistration.h - colour-fringe removal of 24-bit pages
 *
 *   ColorRegistrationMain   one raster pass: fringe pixels become gray
 *
 * Returns 0; -4001 (status -1012) when the output buffer cannot be had;
 * -4007 (status -1018) for a null source or output-pointer address;
 * -4003 (status -1007) for a null record.
 */
#ifndef OV_CORRECTIONS_COLORREGISTRATION_H
#define OV_CORRECTIONS_COLORREGISTRATION_H

#include "orvane.h"

long ColorRegistrationMain(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);

#endif
