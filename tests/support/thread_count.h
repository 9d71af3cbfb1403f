/*
 * thread_count.h - the threads of the calling process
 *
 *   ThreadCount   the entries of /proc/self/task (0 when it cannot be read)
 *
 * For tests that check when the library starts and ends its workers. Under
 * user-mode emulation the emulator's own threads are counted too: compare
 * counts taken in the same process, never against a fixed number.
 */
#ifndef OV_TESTS_SUPPORT_THREAD_COUNT_H
#define OV_TESTS_SUPPORT_THREAD_COUNT_H

#include <dirent.h>

inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

#endif
