/*
 * booked_alloc.h - allocation functions for SetAllocFunctions that keep books
 *
 *   BookedHooks   installs them for a scope (and removes them after)
 *   g_books       what they gave, took back and refused
 *
 * Each block they give sits 64 bytes into a system block, so the system's
 * free would refuse it (the program stops: a block released by the wrong
 * allocator shows at once); a release must name a block they gave and have
 * not yet taken back, else it is counted as a stranger and left alone.
 */
#ifndef OV_TESTS_SUPPORT_BOOKED_ALLOC_H
#define OV_TESTS_SUPPORT_BOOKED_ALLOC_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/memory.h"

struct Books {
  std::vector<void*> live;
  int allocs = 0, frees = 0, strangers = 0;
};
inline Books g_books;

inline void* BooksAlloc(size_t n) {
  uint8_t* base = static_cast<uint8_t*>(malloc(n + 64));
  if (!base) return nullptr;
  memcpy(base, &n, sizeof n);
  ++g_books.allocs;
  g_books.live.push_back(base + 64);
  return base + 64;
}
inline void BooksFree(void* p) {
  auto it = std::find(g_books.live.begin(), g_books.live.end(), p);
  if (it == g_books.live.end()) {
    ++g_books.strangers;
    return;
  }
  g_books.live.erase(it);
  ++g_books.frees;
  free(static_cast<uint8_t*>(p) - 64);
}
inline size_t BooksUsable(void* p) {
  size_t n;
  memcpy(&n, static_cast<uint8_t*>(p) - 64, sizeof n);
  return n;
}
inline void* BooksRealloc(void* p, size_t n) {
  void* q = BooksAlloc(n);
  if (!q) return nullptr;
  memcpy(q, p, std::min(n, BooksUsable(p)));
  BooksFree(p);
  return q;
}

struct BookedHooks {
  BookedHooks() {
    g_books = Books();
    SetAllocFunctions(BooksAlloc, BooksFree, BooksRealloc, BooksUsable);
  }
  ~BookedHooks() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
  BookedHooks(const BookedHooks&) = delete;
  BookedHooks& operator=(const BookedHooks&) = delete;
};

#endif
