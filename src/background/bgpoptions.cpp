/*
 * bgpoptions.cpp - the background export's options as entry arguments
 *
 *   bgpOptionsFromRecord
 *
 * Levels 2 and above choose the sensitivities by document type and level;
 * levels 0 and 1 are the low settings, where the fourth removal group
 * removes the background with padding. A level of 4 with removal on asks
 * for remove-all at the page's own resolution, with a stronger foreground.
 */
#include "background/bgpoptions.h"

#include <algorithm>

void bgpOptionsFromRecord(uint8_t o, uint8_t v, BGPExportOptions* pOut) {
  if (!pOut) return;
  BGPExportOptions r{};
  const int t = o & 0x30;
  const int group = o & 0xC2;
  r.docType = t;
  r.lHasColorCorrection = (o & 0x04) ? 1 : 0;
  r.byThreshold = (o & 0x04) ? 92 : 80;
  r.lRegionSize100In2 = 100;
  const bool fourth = group != 0x40 && group != 0xC0 && group != 0xC2;
  bool removal = false;
  if (group == 0xC0) r.lDoRemoveAll = 1, r.lPadWithBG = 0, removal = true;
  else if (group == 0xC2) r.lDoRemoveAll = 1, r.lPadWithBG = 1, removal = true;
  else if (fourth && v <= 1) r.lDoRemoveAll = 1, r.lPadWithBG = 1, removal = true;

  int fg = 0, bg = 0;
  if (v >= 2) {
    int bgBase = 4 * v;
    switch (t) {
      case BGPDOCTYPETEXT: fg = 16; break;
      case BGPDOCTYPEMIXED: fg = 14, bgBase += 1; break;
      case BGPDOCTYPEPHOTO: fg = 12, bgBase += 4; break;
      default: fg = 14, bgBase += 1; break;
    }
    r.lPerformanceMode = t == BGPDOCTYPEAUTO ? 2 : 0;
    if (!fourth) {
      bg = std::min(bgBase - 5, 20);
      r.lMode = 1;
      r.lDisableHatchRemoval = 0;
    } else {
      bg = std::min(bgBase, 20);
      r.lMode = 0;
      r.lDisableHatchRemoval = (o & 0x01) ? 0 : 1;
    }
  } else {
    r.lMode = 1;
    r.lDisableHatchRemoval = 0;
    const int base = fourth ? 10 : 14;
    if (v == 0) {
      r.autoLogged = true;
      r.lPerformanceMode = 2, bg = 0, fg = base;
    } else {
      switch (t) {
        case BGPDOCTYPETEXT: fg = base + 2, bg = 0, r.lPerformanceMode = 0; break;
        case BGPDOCTYPEMIXED: fg = base, bg = 0, r.lPerformanceMode = 0; break;
        case BGPDOCTYPEPHOTO: fg = base - 2, bg = 3, r.lPerformanceMode = 0; break;
        default: fg = base, bg = 0, r.lPerformanceMode = 2; break;
      }
    }
  }
  if (removal) {
    r.lDoRemoveAll = 1;
    if (v == 4) r.lDoRemoveAll = 2, fg += 2;
  }
  r.byForegroundSensitivity = uint8_t(fg);
  r.byBackgroundSensitivity = uint8_t(bg);
  *pOut = r;
}
