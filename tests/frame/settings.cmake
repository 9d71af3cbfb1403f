# Settings, identification and product settings of the frame (static), and the
# life cycle through liborvane.so. The settings program gets a folder of its
# own: a settings file put beside it must not be seen by other programs.
ov_test(frame_settings_test SOURCES settings_test.cpp LIBS ov_frame LABELS frame)
set_target_properties(frame_settings_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_CURRENT_BINARY_DIR}/settings_bin)
ov_test(frame_lifecycle_test SOURCES lifecycle_test.cpp LIBS orvane LABELS frame)

# The page tool's demo runs start to end against the library.
if(TARGET ovpage)
  add_test(NAME ovpage_demo COMMAND ovpage --demo ${CMAKE_CURRENT_BINARY_DIR}/ovpage_demo)
  set_tests_properties(ovpage_demo PROPERTIES LABELS frame
                       PASS_REGULAR_EXPRESSION "terminate:  TerminateLib -> 0; Out: TerminateLib, nOVInitializeCount = 0")
endif()

ov_fuzz(frame_settings_fuzz SOURCES settings_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/frame/settings.cpp LIBS ov_frame
        CORPUS ${CMAKE_SOURCE_DIR}/tests/data/settings_seeds)

# Identification over libusb with emulated USB devices (umockdev test bed).
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
if(UMOCKDEV_WRAPPER AND UMOCKDEV_FOUND)
  add_executable(frame_identify_usb_test identify_usb_test.cpp)
  target_include_directories(frame_identify_usb_test PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(frame_identify_usb_test PRIVATE ov_frame PkgConfig::UMOCKDEV GTest::gtest GTest::gtest_main)
  include(${CMAKE_SOURCE_DIR}/tests/support/alloc_fail.cmake)
  ov_wrap_system_allocator(frame_identify_usb_test)
  add_test(NAME frame_identify_usb COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:frame_identify_usb_test>)
  # The test bed's preload library comes before the sanitizer runtime; the
  # other sanitizer options are the run's own.
  set_tests_properties(frame_identify_usb PROPERTIES LABELS frame
                       ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_prepend:verify_asan_link_order=0:")
endif()
