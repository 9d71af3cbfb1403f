/*
 * preprocess_allocfail.h - fail one allocation of the engine on purpose
 *
 *   CountAllocations   blocks the frame's allocator hands out during fn()
 *   FailAllocation     runs fn() with the n-th allocation (0-based) failing
 *
 * The programs that use it link with --wrap=AllocateMemoryInternal, so every
 * block the engine takes through cdcAllocInternal passes through here.
 */
#ifndef OV_TESTS_CROPDESKEW_PREPROCESS_ALLOCFAIL_H
#define OV_TESTS_CROPDESKEW_PREPROCESS_ALLOCFAIL_H

#include <functional>

int CountAllocations(const std::function<void()>& fn);
void FailAllocation(int n, const std::function<void()>& fn);

#endif
