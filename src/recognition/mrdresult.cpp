/*
 * mrdresult.cpp - the machine-readable-zone reader's records
 *
 *   Work record      MRDWorkDataClear
 *   Caller's record  MRDDataInitialize, MRDPostProcess, MRDDataTerminal,
 *                    MRDFreeMemory
 *
 * Byte 0 of the caller's record is the caller's post-processing request and
 * is never written here. Bytes 13-148 are the form code and the slots; the
 * three owned blocks sit at 149-172.
 */
#include "recognition/mrdresult.h"

#include <cstring>

#include "frame/memory.h"

namespace {
const char kUnit[] = "MRDMain";
}

void MRDWorkDataClear(MRDWorkData* pWork) {
  if (pWork != nullptr) memset(static_cast<void*>(pWork), 0, sizeof *pWork);
}

int MRDDataInitialize(MRDResult* pDes) {
  if (pDes == nullptr) return ERR_BADVALUE;
  memset(reinterpret_cast<uint8_t*>(pDes) + 1, 0, sizeof(MRDResult) - 1);
  MRD_LOG(kUnit, "MRD data Initialize.\n");
  return 0;
}

int MRDPostProcess() { return 0; }

int MRDDataTerminal(MRDResult* pDes) {
  if (pDes == nullptr) return ERR_BADVALUE;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(pDes);
  memset(bytes + 13, 0, 149 - 13);
  FreeMemoryInternal(pDes->pTextBuffer);
  FreeMemoryInternal(pDes->pItemArray);
  FreeMemoryInternal(pDes->pNameArray);
  pDes->pTextBuffer = nullptr;
  pDes->pItemArray = nullptr;
  pDes->pNameArray = nullptr;
  MRD_LOG(kUnit, "MRD data Terminal.\n");
  return 0;
}

int MRDFreeMemory(MRDResult* pDes) {
  MRD_LOG(kUnit, "%s MRD Free Memory Start\n", "MRDFreeMemory");
  const int rc = MRDDataTerminal(pDes);
  MRD_LOG(kUnit, "%s MRD Free Memory End\n", "MRDFreeMemory");
  return rc;
}
