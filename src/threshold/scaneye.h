/*
 * scaneye.h - edge-guided dynamic threshold
 *
 *   DoScanEye        gray or colour page to a 1-bit page
 */
#ifndef OV_THRESHOLD_SCANEYE_H
#define OV_THRESHOLD_SCANEYE_H

#include <cstdint>

#include "orvane.h"
#include "threshold/edgemap.h"

/* OutImage.BW.Mode 10 hands the call to DoScanEye2 (scaneye2.h).
 * pDes receives Line rows of OutImage.BW.BytesPerLine bytes (1 = white) when
 * OutImage.OutMode has bit 0; pSrc is only read. Writes OutImage.ImageWidth,
 * OutImage.ImageHeight and the defaults of OutImage.BW.Contrast and
 * OutImage.BW.BytesPerLine. Returns 0, or a Msg code with the status written
 * through pStatus (when not null): -4002/-1008 unsupported layout,
 * -4003/-1007 sizes
 * that do not fit, -4005/-1007 an empty page, -4001/-1012 low memory,
 * -4007/-1018 missing buffers, -4003/-1013 missing record. */
long DoScanEye(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
               unsigned long lFlag);

#endif
