/*
 * export_params_fuzz.cpp - any record through the strip exports' translation
 *
 * The first bytes are the record, the next two the side counter and the
 * forcing flag: every field combination must translate (or be refused)
 * without a fault, the window offset must stay in 64 bits, and a refusal
 * must name no side.
 */
#include <cstdint>
#include <cstring>

#include "api/cropparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(NIDATA) + 2) return 0;
  NIDATA ni;
  memcpy(&ni, data, sizeof ni);
  CropSettings settings;
  CropSettingsInit(&settings, data[sizeof ni + 1] & 1);
  CDCExportParams p;
  long status = 0;
  const long msg = cdcxTranslate(&ni, &settings, data[sizeof ni], data[sizeof ni + 1] >> 7, nullptr, nullptr, &p,
                                 &status);
  if (msg != 0 && p.nSide != -1) __builtin_trap();
  if (msg == 0 && p.lSrcOffset < 0) __builtin_trap();
  long bits = 0, seq = 0;
  cdcxOutputFormat(ni.InImage.BitsPerPixel, cdcxChannelSeq(ni.InImage.ScanMode & 0x7F), ni.OutImage.OutMode, &bits,
                   &seq);
  if (cdcxOutputMode(bits, seq) == 0 && (bits == 8 || bits == 24 || bits == 32)) __builtin_trap();
  return 0;
}
