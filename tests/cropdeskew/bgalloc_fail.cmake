# cdc_wrap_allocator(<target>): the program refuses the engine's n-th
# allocation on request (bgalloc_fail.h).
include_guard(GLOBAL)
function(cdc_wrap_allocator target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bgalloc_fail.cpp)
  target_link_options(${target} PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt
                      -Wl,--wrap=_Z18FreeMemoryInternalPv)
endfunction()
