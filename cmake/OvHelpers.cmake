# ov_module(<folder> [DEPENDS ov_x ...])
#   Builds src/<folder>/*.cpp into the static library ov_<folder>.
function(ov_module folder)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp
                                   ${CMAKE_SOURCE_DIR}/src/${folder}/*.c)
  if(NOT srcs)
    # A module whose first unit has not arrived yet still links.
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(ov_${folder} STATIC ${srcs})
  target_include_directories(ov_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(ov_${folder} PRIVATE ORVANE_BUILD)
  target_link_libraries(ov_${folder} PUBLIC ${A_DEPENDS} OpenMP::OpenMP_CXX Threads::Threads)
endfunction()

# Programs that link the modules without liborvane.so still release the
# library's blocks through the FreeMemory export: they link its one file,
# compiled once per build (ov_free_export).
function(ov_with_free_export out libs sources)
  if("orvane" IN_LIST libs)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  foreach(lib IN LISTS libs)
    if(lib IN_LIST OV_MODULE_LIBS)
      if(NOT TARGET ov_free_export)
        add_library(ov_free_export OBJECT ${CMAKE_SOURCE_DIR}/src/api/memory.cpp)
        target_include_directories(ov_free_export PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
      endif()
      list(APPEND sources $<TARGET_OBJECTS:ov_free_export>)
      break()
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# ov_take_api_sources(<sources-var> <libs-var>): sources of the export layer
# (src/api/*.cpp) named among a program's sources are taken from the archive
# ov_api, compiled once, instead of being compiled again for the program.
function(ov_take_api_sources sources_var libs_var)
  if(NOT TARGET ov_api)
    return()
  endif()
  set(kept "")
  set(found FALSE)
  foreach(src IN LISTS ${sources_var})
    get_filename_component(dir "${src}" DIRECTORY)
    get_filename_component(ext "${src}" EXT)
    if(dir STREQUAL "${CMAKE_SOURCE_DIR}/src/api" AND ext STREQUAL ".cpp")
      set(found TRUE)
    else()
      list(APPEND kept "${src}")
    endif()
  endforeach()
  if(found)
    set(${sources_var} ${kept} PARENT_SCOPE)
    set(${libs_var} ov_api ${${libs_var}} PARENT_SCOPE)
  endif()
endfunction()

# ov_run_paths(<target> <NAME> <path> [<NAME> <path> ...])
#   Paths the program reads at run time, answered by OvRunPath("<NAME>")
#   (tests/support/run_paths.h); a path may be a generator expression such as
#   $<TARGET_FILE:x>. They are written to a file beside the program
#   (<program>.paths, one "NAME<tab>path" a line) that tests/support/run_paths.cpp
#   reads: every source the program compiles stays the same in every checkout,
#   so the compiler cache serves it to a clone in another folder (a path in a
#   -D flag or in a generated unit made such a source a miss there).
function(ov_run_paths target)
  set(entries "")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    string(APPEND entries "${name}\t${path}\n")
  endwhile()
  file(GENERATE OUTPUT $<TARGET_FILE:${target}>.paths CONTENT "${entries}")
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/run_paths.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # A few lines that need none of the test programs' precompiled headers.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/run_paths.cpp
                              TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The allocator's settings of the test cases (see ov_test).
set(OV_TEST_MALLOC "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=2000000000:glibc.malloc.trim_threshold=4000000000")

# ov_test(<name> SOURCES a.cpp ... LIBS lib ... [LABELS ...])
#   One GoogleTest program; its cases are discovered when ctest runs.
function(ov_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  ov_take_api_sources(A_SOURCES A_LIBS)
  ov_with_free_export(A_SOURCES "${A_LIBS}" "${A_SOURCES}")
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${OV_TEST_OPTIMIZE})
  # tests/CMakeLists.txt gives the programs one shared precompiled header.
  set_property(GLOBAL APPEND PROPERTY OV_TEST_TARGETS ${name})
  # The discovery script flattens its PROPERTIES into one argument list, so a
  # list value keeps only its first item: the first label goes there (every
  # discovered case carries at least its module's label), and a script run
  # after the discovery's own sets the whole list on the cases it found.
  set(first_label "")
  if(A_LABELS)
    list(GET A_LABELS 0 first_label)
    set(first_label LABELS ${first_label})
  endif()
  # The cases are listed when the program is linked: the build runs the
  # listings side by side, where ctest would run them one after another
  # before its first test (under the emulator, minutes on a small machine).
  # A loaded machine (a build beside the tests, at low priority) may take a
  # while over one listing.
  # Test programs make and drop page-sized images by the hundred: glibc gives
  # every block from 128 KiB up back to the system when it is freed, and the
  # next one is faulted in again page by page (on a virtual machine a third
  # of a page-heavy test's processor time). The cases keep freed memory in the
  # heap instead; the sanitizer's allocator ignores this.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 300
                       PROPERTIES ${first_label} TIMEOUT 300 ENVIRONMENT "${OV_TEST_MALLOC}")
  list(LENGTH A_LABELS label_count)
  if(label_count GREATER 1)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(NOT \"\${${name}_TESTS}\" STREQUAL \"\")\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
  # tests/label_check.cmake checks every discovered case against this list.
  string(REPLACE ";" "," label_text "${A_LABELS}")
  set_property(GLOBAL APPEND PROPERTY OV_TEST_LABELS "$<TARGET_FILE:${name}>|${label_text}")
endfunction()

# ov_bench(<name> SOURCES a.cpp ... LIBS lib ... [SMOKE <regex>])
#   One Google Benchmark program, and the test <name>_smoke (label bench) that
#   runs it once on one case (cmake/bench-smoke.cmake): the program's first
#   listed case, or the cases SMOKE matches where the first is not a small one.
function(ov_bench name)
  cmake_parse_arguments(A "" "SMOKE" "SOURCES;LIBS" ${ARGN})
  ov_take_api_sources(A_SOURCES A_LIBS)
  ov_with_free_export(A_SOURCES "${A_LIBS}" "${A_SOURCES}")
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  add_test(NAME ${name}_smoke
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> "-DFILTER=${A_SMOKE}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/bench-smoke.cmake)
  set_tests_properties(${name}_smoke PROPERTIES LABELS bench TIMEOUT 300)
endfunction()

# ov_fuzz(<name> SOURCES a.cpp ... LIBS lib ... [CORPUS dir])
#   A libFuzzer target, built only in the fuzz build (clang, -DOV_FUZZ=ON);
#   scripts/run-fuzz.sh runs every one of them for a short fixed time.
function(ov_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT OV_FUZZ)
    return()
  endif()
  ov_with_free_export(A_SOURCES "${A_LIBS}" "${A_SOURCES}")
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                                             ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY OV_FUZZ_TARGETS "${name}|${A_CORPUS}")
  add_dependencies(fuzz_all ${name})
endfunction()
