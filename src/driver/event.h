/*
 * event.h - process-shared named lock
 *
 *   Event::Event, ~Event            open (create) and close the named lock
 *   Event::SeizeControl             take it, waiting a bounded time
 *   Event::ReleaseControl           give it back
 *
 * The lock is a POSIX named semaphore with one count. Its name carries the
 * effective user id and it is created mode 0600, so processes of other users
 * can neither open nor hold it. The name is never unlinked: another process
 * may hold or wait on the same semaphore, and unlinking would let a newcomer
 * create a second, unrelated lock of the same name. Waits end after a time-out
 * (the caller then reports the device busy) so that a holder that died cannot
 * block everybody for ever.
 */
#ifndef SCANDRV_EVENT_H
#define SCANDRV_EVENT_H

#include <semaphore.h>

#include "driver/krtypes.h"

class Event {
 public:
  static constexpr unsigned kDefaultWaitMs = 10000;

  /* `name` is the lock's base name, such as "Global\CQT5820Event". */
  explicit Event(const char* name, unsigned waitMs = kDefaultWaitMs);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  /* TRUE when the lock was taken (or there is no semaphore); FALSE after the
   * time-out or a failed wait. */
  BOOL SeizeControl();
  void ReleaseControl();

  bool HasSemaphore() const { return m_hSemaphore != nullptr; }
  /* Full semaphore name as opened, "/<base>.<euid>". */
  const char* GetName() const { return m_szName; }
  void SetWaitMs(unsigned ms) { m_uWaitMs = ms; }

  /* Builds the per-user semaphore name; false when it does not fit. */
  static bool BuildName(const char* base, char* out, size_t size);

 private:
  sem_t* m_hSemaphore;
  char m_szName[96];
  unsigned m_uWaitMs;
};

#endif /* SCANDRV_EVENT_H */
