/*
 * bgpoptions.h - the background export's options as entry arguments
 *
 *   bgpOptionsFromRecord   OutImage.BGPOption and FilterLevel -> arguments
 *                          of bgpBackgroundProcess
 *
 * BGPOption: bit 0 keeps hatch removal on (selective group only), bit 2
 * colour correction, bits 4-5 the document type (0x10 text, 0x20 photo,
 * 0x30 mixed, 0 automatic), bits 7, 6 and 1 the removal group (0x40,
 * 0xC0, 0xC2, anything else the fourth group). FilterLevel is the
 * background level.
 */
#ifndef OV_BACKGROUND_BGPOPTIONS_H
#define OV_BACKGROUND_BGPOPTIONS_H

#include <cstdint>

enum BGPDocType { BGPDOCTYPEAUTO = 0, BGPDOCTYPETEXT = 0x10, BGPDOCTYPEPHOTO = 0x20, BGPDOCTYPEMIXED = 0x30 };

struct BGPExportOptions {
  long lHasColorCorrection;
  long lMode;
  long lDoRemoveAll;
  long lPadWithBG;
  long lDisableHatchRemoval;
  long lPerformanceMode;
  unsigned char byThreshold;
  long lRegionSize100In2;
  unsigned char byForegroundSensitivity;
  unsigned char byBackgroundSensitivity;
  int docType;       /* BGPDocType as read, for the log */
  bool autoLogged;   /* level 0 logs the automatic line whatever the type */
};

void bgpOptionsFromRecord(uint8_t option, uint8_t level, BGPExportOptions* pOut);

#endif
