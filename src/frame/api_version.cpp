/*
 * api_version.cpp - exported version query of the imaging library
 */
#include "frame/log.h"
#include "orvane.h"

extern "C" ORVANE_API long GetOrvaneVersion(long lSize, char* pVersion) {
  if (lSize < 1 || pVersion == nullptr) return ERR_BADVALUE;
  return FormatVersionString(lSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(lSize), pVersion);
}
