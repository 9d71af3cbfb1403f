/*
 * thread_count.h - the threads of the calling process
 *
 *   ThreadCount         the entries of /proc/self/task (0 when it cannot be read)
 *   SettledThreadCount  the count once it has come down to an expected one
 *   StableThreadCount   the count once threads that end have gone
 *
 * For tests that check when the library starts and ends its workers. Under
 * user-mode emulation the emulator's own threads are counted too: compare
 * counts taken in the same process, never against a fixed number.
 */
#ifndef OV_TESTS_SUPPORT_THREAD_COUNT_H
#define OV_TESTS_SUPPORT_THREAD_COUNT_H

#include <dirent.h>
#include <unistd.h>

inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

/* A thread that has been joined may still be listed for a moment (much
 * longer under user-mode emulation, where the emulator ends its own thread
 * after the program's has gone), and the emulator may start a short-lived
 * one of its own: the count once it is `expected`, or the last one after
 * five seconds. */
inline int SettledThreadCount(int expected) {
  int n = ThreadCount();
  for (int i = 0; i < 500 && n != expected; ++i) {
    usleep(10000);
    n = ThreadCount();
  }
  return n;
}

/* The count once it has stayed the same for three reads 10 ms apart (at
 * most two seconds): the base before a test starts threads, with those
 * that an earlier release ended gone. */
inline int StableThreadCount() {
  int n = ThreadCount(), same = 0;
  for (int i = 0; i < 200 && same < 2; ++i) {
    usleep(10000);
    const int m = ThreadCount();
    same = m == n ? same + 1 : 0;
    n = m;
  }
  return n;
}

#endif
