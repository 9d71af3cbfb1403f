/*
 * aotemplates.cpp - the contour-position template table
 *
 *   GetContourTemplateTable     the process-wide table: get (built on first
 *                               use), free, or peek
 *   BuildContourTemplateTable   the 61 templates from their stored centres
 *
 * The table is built once and only read afterwards; the engine's run mutex
 * and the life cycle serialise get and free. The busy counter makes a get or
 * free that arrives during a build or free hand back the current pointer.
 */
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "orientation/aocontourpos.h"
#include "orvane.h"

namespace {

ContourTemplateTable* gTable = nullptr;
int32_t gBusy = 0;

}  // namespace

int32_t BuildContourTemplateTable(ContourTemplateTable** table) {
  if (table == nullptr) return ERR_BADVALUE;
  *table = static_cast<ContourTemplateTable*>(AllocateMemoryInternal(nullptr, sizeof(ContourTemplateTable), 0x40));
  if (*table == nullptr) {
    if (nDebugLevel != 0)
      DebugLogPrintf(0x80000001, "", "", "[%s:%d] Allocate memory failed.\n", "AOContourPositionRecognition",
                     __LINE__);
    return ERR_LOWMEMORY;
  }
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
    const ContourTemplateSeed& seed = kContourTemplateSeeds[i];
    ContourTemplate& t = (*table)->templates[i];
    t.weight = seed.weight;
    memset(t.name, 0, sizeof t.name);
    strncpy(t.name, seed.name, sizeof t.name - 1);
    AOContourPathFromCentres(seed.centres, &t.paths[0], &t.paths[1]);
  }
  return 0;
}

ContourTemplateTable* GetContourTemplateTable(int32_t mode) {
  if (mode == 0) {
    if (gBusy != 0 || gTable != nullptr) return gTable;
    gBusy = 1;
    BuildContourTemplateTable(&gTable);
    --gBusy;
    return gTable;
  }
  if (mode == 1) {
    if (gBusy != 0) return gTable;
    if (gTable == nullptr) return nullptr;
    gBusy = 1;
    FreeMemoryInternal(gTable);
    gTable = nullptr;
    --gBusy;
    return nullptr;
  }
  return gTable;
}
