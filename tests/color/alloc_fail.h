// Counted allocation failures for the colour module's tests: programs that
// link alloc_fail.cpp route AllocateMemory (and the releases) through a
// counter (linker wrap), so that the n-th request can be refused.
#ifndef OV_TESTS_COLOR_ALLOC_FAIL_H
#define OV_TESTS_COLOR_ALLOC_FAIL_H

/* The n-th request from now on fails (1 = the next one); 0 lets all pass.
 * Returns the number of requests seen since the last call. */
int CgFailAllocation(int n);
/* Blocks handed out and not yet released since the last CgFailAllocation. */
int CgLiveAllocations();

#endif
