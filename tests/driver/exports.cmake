# The exported functions of the driver: the list of exported names, an
# application in C that loads the driver over the emulator with dlopen, and
# the exports' handling of bad input.
if(TARGET scandrv_emu)
  ov_test(driver_exports_test SOURCES exports_test.cpp LIBS scandrv_emu scanner_emulator LABELS driver)
  target_include_directories(driver_exports_test PRIVATE ${CMAKE_SOURCE_DIR}/include
                                                         ${CMAKE_SOURCE_DIR}/tools/scanner-emulator)

  add_executable(driver_exports_dlopen ${CMAKE_CURRENT_SOURCE_DIR}/exports_dlopen.c)
  set_target_properties(driver_exports_dlopen PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  target_include_directories(driver_exports_dlopen PRIVATE ${CMAKE_SOURCE_DIR}/include
                                                           ${CMAKE_SOURCE_DIR}/tools/scanner-emulator)
  target_link_libraries(driver_exports_dlopen PRIVATE scanner_emulator ${CMAKE_DL_LIBS})
  add_dependencies(driver_exports_dlopen scandrv_emu)
  add_test(NAME driver_exports_dlopen COMMAND driver_exports_dlopen $<TARGET_FILE:scandrv_emu>)
  # Alone: the device lock is shared with every other driver test process.
  set_tests_properties(driver_exports_dlopen PROPERTIES LABELS driver TIMEOUT 120 RUN_SERIAL TRUE)
endif()

# Exactly the exported functions leave libscandrv.so (and the emulator build).
foreach(lib scandrv scandrv_emu)
  if(TARGET ${lib})
    add_test(NAME driver_exported_names_${lib}
             COMMAND sh -c "nm -D --defined-only \"$1\" | awk '{print $3}' | sort | diff -u \"$2\" -" sh
                     $<TARGET_FILE:${lib}> ${CMAKE_CURRENT_SOURCE_DIR}/scandrv_exports.txt)
    set_tests_properties(driver_exported_names_${lib} PROPERTIES LABELS driver)
  endif()
endforeach()

# The exports' log lines (the core linked directly, so the test can point the
# log at a private folder).
ov_test(driver_exports_log_test SOURCES exports_log_test.cpp LIBS ${SCANDRV_TEST_LIBS} LABELS driver)
