# The shipped libscandrv.so, libusb and all, against the scanner emulator
# presented as a USB device through umockdev's usbdevfs emulation. The
# application runs in a child process with umockdev's preload library.
include(${CMAKE_SOURCE_DIR}/tools/scanner-emulator/usb_testbed.cmake)
# It joins once the driver has its exported functions.
if(TARGET scanemu_usbbed AND TARGET scandrv AND EXISTS ${CMAKE_SOURCE_DIR}/src/driver/exports.cpp)

  add_executable(driver_usb_client usb_client.cpp)
  target_include_directories(driver_usb_client PRIVATE ${CMAKE_SOURCE_DIR}/include
                                                       ${CMAKE_SOURCE_DIR}/tools/scanner-emulator)
  target_link_libraries(driver_usb_client PRIVATE scandrv PkgConfig::LIBUSB ${CMAKE_DL_LIBS})
  # Its libusb_bulk_transfer stands in front of libusb's for the driver.
  set_target_properties(driver_usb_client PROPERTIES ENABLE_EXPORTS ON)

  ov_test(driver_usb_test SOURCES usb_test.cpp LIBS scanemu_usbbed LABELS driver usb)
  ov_run_paths(driver_usb_test SCANDRV_USB_CLIENT $<TARGET_FILE:driver_usb_client>)
  add_dependencies(driver_usb_test driver_usb_client)

  # The silent device keeps the driver's shared device lock for its whole
  # time-out: no other test may run beside it.
  add_executable(driver_usb_silent_test usb_silent_test.cpp)
  target_link_libraries(driver_usb_silent_test PRIVATE scanemu_usbbed GTest::gtest GTest::gtest_main)
  ov_run_paths(driver_usb_silent_test SCANDRV_USB_CLIENT $<TARGET_FILE:driver_usb_client>)
  add_dependencies(driver_usb_silent_test driver_usb_client)
  add_test(NAME UsbScanner.SilentDeviceEndsWithTheTimeOutStatus COMMAND driver_usb_silent_test)
  set_tests_properties(UsbScanner.SilentDeviceEndsWithTheTimeOutStatus PROPERTIES
                       LABELS "driver;usb" RUN_SERIAL TRUE TIMEOUT 300)
endif()
