# The page exports of liborvane.so under a script of hostile records, pages
# and calling orders. The library's own code is instrumented for coverage in
# the fuzz build, so the fuzzer is guided by what the exports reach.
if(OV_FUZZ)
  foreach(t IN LISTS OV_MODULE_LIBS ITEMS orvane)
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endif()
ov_fuzz(page_exports_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_exports_fuzz.cpp LIBS orvane
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/page_exports_seeds)
