/*
 * exportguard.h - no exception across the C boundary
 *
 *   OvCaughtCodes    the Msg and Status of a call that an exception ended
 *   OvGuardExport    an export's work, its exceptions turned into codes
 *   OvGuardValue     an export without a status: an exception logged and
 *                    answered with the export's own failure value
 *   OvGuardVoid      the same for an export that returns nothing
 *
 * The library's own blocks come from its allocator, which answers a null
 * block; standard containers and new answer with std::bad_alloc instead.
 * Out of memory ends such a call as a null block would: Msg -4001 and
 * Status -1012. Any other exception ends it with the failure codes. The
 * engine's roads catch inside their orchestration, where the reset after a
 * failure still runs; the guard around an export is the last stop.
 * Each guard first makes sure that the calling thread's first OpenMP call
 * leaves the thread on its own processors (OvKeepCallerPin).
 */
#ifndef OV_API_EXPORTGUARD_H
#define OV_API_EXPORTGUARD_H

#include <new>

#include "frame/log.h"
#include "frame/team.h"
#include "orvane.h"

/* Called in a catch block: the codes of the exception being handled. */
inline long OvCaughtCodes(long* pStatus) noexcept {
  long msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    msg = ERR_LOWMEMORY;
    status = SS_LOWMEMORY;
    OV_LOG(0x80000001, "Error!!Memory allocation failed.\n");
  } catch (...) {
    OV_LOG(0x80000001, "Error!!Unexpected failure.\n");
  }
  if (pStatus) *pStatus = status;
  return msg;
}

template <class F>
long OvGuardExport(long* pStatus, F&& work) noexcept {
  OvKeepCallerPin();
  try {
    return work();
  } catch (...) {
    return OvCaughtCodes(pStatus);
  }
}

/* For the exports that write no status (the life cycle, FreeMemory, the
 * upload): what their rules answer when the work cannot be done, 0 where
 * they always answer 0, null where they answer null. */
template <class T, class F>
T OvGuardValue(T failure, F&& work) noexcept {
  OvKeepCallerPin();
  try {
    return work();
  } catch (...) {
    (void)OvCaughtCodes(nullptr);
    return failure;
  }
}

template <class F>
void OvGuardVoid(F&& work) noexcept {
  OvKeepCallerPin();
  try {
    work();
  } catch (...) {
    (void)OvCaughtCodes(nullptr);
  }
}

#endif
