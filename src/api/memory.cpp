/*
 * memory.cpp - exported release of library blocks
 *
 *   Export    FreeMemory
 *
 * Every image or result the library returns comes from its allocator; the
 * application hands it back here. The frame's FreeMemoryBlock does the work
 * (through the application's own allocation hooks when it installed them).
 */
#include "api/exportguard.h"
#include "frame/memory.h"
#include "orvane.h"
#include "frame/team.h"

/* Always null, as on success: the caller writes the pointer back. */
extern "C" ORVANE_API void* FreeMemory(void* pBlock) {
  OvKeepCallerPin();
  return OvGuardValue(static_cast<void*>(nullptr), [&] { return FreeMemoryBlock(pBlock); });
}
