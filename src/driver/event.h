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
 * (the caller then reports the device busy).
 *
 * A semaphore is not given back when its holder dies: an application that
 * crashed or was killed during a scan left the count at zero, and every later
 * process of the user found the scanner busy until the machine restarted. So
 * a holder also holds an exclusive flock on a marker file beside the
 * semaphore ("/dev/shm/<name>.holder", the user's own, mode 0600), which the
 * kernel releases when the holder ends, however it ends. A waiter takes the
 * marker first and then the semaphore; when the marker is free but the
 * semaphore stays at zero for the whole wait, no live process holds the lock
 * and the waiter takes it over as it stands (the count stays zero while it
 * holds it; its release gives it back). Without the marker (the folder
 * missing, the file another user's) the lock is the plain semaphore.
 */
#ifndef SCANDRV_EVENT_H
#define SCANDRV_EVENT_H

#include <semaphore.h>

#include <atomic>
#include <cstddef>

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
  /* The holder marker's path for a full semaphore name; false when it does
   * not fit. */
  static bool BuildMarkerPath(const char* semName, char* out, size_t size);

 private:
  /* The marker opened afresh (each holder, thread or process, needs a file
   * description of its own for the flock to exclude it); -1 when there is
   * none to use. */
  int OpenMarker() const;

  sem_t* m_hSemaphore;
  char m_szName[96];
  unsigned m_uWaitMs;
  /* The holder's marker descriptor, written by the holder only. */
  std::atomic<int> m_iHeldMarker{-1};
};

#endif /* SCANDRV_EVENT_H */
