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
#include <sys/stat.h>
#include <unistd.h>

bool Event::BuildName(const char* base, char* out, size_t size) {
  if (!base || !out || size == 0) return false;
  /* A slash inside the name would make the semaphore a path; none is allowed
   * after the leading one. */
  if (strchr(base, '/')) return false;
  int n = snprintf(out, size, "/%s.%u", base, static_cast<unsigned>(geteuid()));
  return n > 0 && static_cast<size_t>(n) < size && static_cast<size_t>(n) <= 250;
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
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += m_uWaitMs / 1000;
  deadline.tv_nsec += static_cast<long>(m_uWaitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(m_hSemaphore, CLOCK_MONOTONIC, &deadline) == 0) return TRUE;
    if (errno != EINTR) return FALSE;
  }
}

void Event::ReleaseControl() {
  if (m_hSemaphore) sem_post(m_hSemaphore);
}
