/*
 * event.cpp - process-shared named lock over a POSIX named semaphore
 *
 *   Event::Event, Event::~Event, Event::BuildName
 *   Event::SeizeControl, Event::ReleaseControl
 */
#include "driver/event.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct timespec Deadline(unsigned waitMs) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += waitMs / 1000;
  deadline.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

bool Passed(const struct timespec& deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

/* Waits on the semaphore until the deadline; true when it was taken. */
bool WaitUntil(sem_t* s, const struct timespec& deadline) {
  for (;;) {
    if (sem_clockwait(s, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool Event::BuildName(const char* base, char* out, size_t size) {
  if (!base || !out || size == 0) return false;
  /* A slash inside the name would make the semaphore a path; none is allowed
   * after the leading one. */
  if (strchr(base, '/')) return false;
  int n = snprintf(out, size, "/%s.%u", base, static_cast<unsigned>(geteuid()));
  return n > 0 && static_cast<size_t>(n) < size && static_cast<size_t>(n) <= 250;
}

bool Event::BuildMarkerPath(const char* semName, char* out, size_t size) {
  if (!semName || semName[0] != '/' || !out || size == 0) return false;
  int n = snprintf(out, size, "/dev/shm%s.holder", semName);
  return n > 0 && static_cast<size_t>(n) < size;
}

int Event::OpenMarker() const {
  char path[160];
  if (!BuildMarkerPath(m_szName, path, sizeof(path))) return -1;
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  /* Only the user's own regular file: a marker another user made could be
   * held by that user for ever. */
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

Event::Event(const char* name, unsigned waitMs) : m_hSemaphore(nullptr), m_uWaitMs(waitMs) {
  m_szName[0] = '\0';
  if (!BuildName(name, m_szName, sizeof(m_szName))) {
    m_szName[0] = '\0';
    return;
  }
  sem_t* s = sem_open(m_szName, O_CREAT | O_RDWR, S_IRUSR | S_IWUSR, 1);
  if (s != SEM_FAILED) m_hSemaphore = s;
}

Event::~Event() {
  if (m_hSemaphore) sem_close(m_hSemaphore);
  m_hSemaphore = nullptr;
}

BOOL Event::SeizeControl() {
  if (!m_hSemaphore) return TRUE;
  const struct timespec deadline = Deadline(m_uWaitMs);
  const int marker = OpenMarker();
  if (marker < 0) return WaitUntil(m_hSemaphore, deadline) ? TRUE : FALSE;
  /* The marker first: while another live holder has it, wait for it. */
  for (;;) {
    if (flock(marker, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) { /* no flock here: the plain semaphore */
      close(marker);
      return WaitUntil(m_hSemaphore, deadline) ? TRUE : FALSE;
    }
    if (Passed(deadline)) {
      close(marker);
      return FALSE;
    }
    const struct timespec pause = {0, 2 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  /* No live holder of the marker. A holder without one (a process that could
   * not open it) gives the count back within the wait; a count still at zero
   * after it was left by a holder that ended while holding the lock. */
  WaitUntil(m_hSemaphore, deadline);
  m_iHeldMarker.store(marker, std::memory_order_release);
  return TRUE;
}

void Event::ReleaseControl() {
  if (!m_hSemaphore) return;
  const int marker = m_iHeldMarker.exchange(-1, std::memory_order_acq_rel);
  /* The count first, then the marker: a waiter that takes the marker finds
   * the count given back. A holder under the marker gives back only an empty
   * count, so that a lock taken over never counts two. */
  int count = 0;
  if (marker < 0 || sem_getvalue(m_hSemaphore, &count) != 0 || count <= 0) sem_post(m_hSemaphore);
  if (marker >= 0) {
    /* Unlocked before it is closed: a child forked while this process held
     * the lock shares the marker's file description, and closing alone
     * would leave it locked until that child ended. */
    flock(marker, LOCK_UN);
    close(marker);
  }
}
