# ov_wrap_system_allocator(<target>): the program can fail any one request
# of the system allocator or of operator new (support/alloc_fail_shim.h).
include_guard(GLOBAL)
function(ov_wrap_system_allocator target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/alloc_fail_shim.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/alloc_fail_shim.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_link_options(${target} PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc
                      -Wl,--wrap=posix_memalign -Wl,--wrap=aligned_alloc -Wl,--wrap=free)
endfunction()
