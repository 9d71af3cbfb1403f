// Counted allocation failures for the engine's work memory: the test programs
// that link bgalloc_fail.cpp route AllocateMemoryInternal through a counter
// (linker wrap), so that the n-th request of a call can be refused.
#ifndef OV_TESTS_CROPDESKEW_BGALLOC_FAIL_H
#define OV_TESTS_CROPDESKEW_BGALLOC_FAIL_H

/* The n-th request from now on fails (1 = the next one); 0 lets all pass.
 * Returns the number of requests seen since the last call. */
int BgFailAllocation(int n);
/* Blocks handed out and not yet released since the last BgFailAllocation. */
int BgLiveAllocations();

#endif
