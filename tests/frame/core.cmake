# Frame core: logger, allocator, TIFF writer and reader, pixel helpers, and the
# list of liborvane.so exports.
find_package(TIFF REQUIRED)

ov_test(frame_log_test SOURCES log_test.cpp LIBS ov_frame LABELS frame)
# Under user-mode emulation a death test cannot re-execute the program (the
# host kernel does not know Arm binaries): the tests that need a fresh process
# fork instead, which ctest's one-case-per-process runs make equivalent.
if(CMAKE_CROSSCOMPILING)
  target_compile_definitions(frame_log_test PRIVATE OV_TEST_UNDER_EMULATION=1)
endif()
ov_test(frame_alloc_test SOURCES alloc_test.cpp LIBS ov_frame LABELS frame)
ov_test(frame_team_test SOURCES team_test.cpp LIBS ov_frame LABELS frame)
# The forks of a busy multi-threaded parent crash under qemu's user-mode
# emulation (uncaught target signal 11 in the parent; not seen natively, nor
# under the address sanitizer): that test is left to the native builds.
if(CMAKE_CROSSCOMPILING)
  target_compile_definitions(frame_team_test PRIVATE OV_TEST_UNDER_EMULATION=1)
endif()
ov_test(frame_tiff_test SOURCES tiff_test.cpp LIBS ov_frame TIFF::TIFF LABELS frame)
ov_test(frame_pixel_test SOURCES pixel_test.cpp LIBS ov_frame LABELS frame)

ov_test(frame_exports_test SOURCES exports_test.cpp LIBS orvane LABELS frame)
ov_run_paths(frame_exports_test OV_LIBRARY_FILE $<TARGET_FILE:orvane>
             OV_EXPORTS_LIST ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)

# The reader is compiled into the target itself, so the fuzzer sees its branches.
ov_fuzz(frame_loadtiff_fuzz SOURCES loadtiff_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/frame/tiff.cpp LIBS ov_frame
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/../data/frame_tiff)

ov_test(frame_header_test SOURCES header_test.cpp header_c.c LIBS ov_frame LABELS frame)
set_source_files_properties(header_c.c PROPERTIES COMPILE_OPTIONS "-std=c11;-Wpedantic")
