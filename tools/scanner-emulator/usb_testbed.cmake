# scanemu_usbbed: the scanner emulator as a USB device behind umockdev's
# usbdevfs emulation (usb_testbed.h). Included by every user; defined once.
if(NOT TARGET scanemu_usbbed)
  pkg_check_modules(UMOCKDEV IMPORTED_TARGET GLOBAL umockdev-1.0)
  if(UMOCKDEV_FOUND AND TARGET scanner_emulator)
    add_library(scanemu_usbbed STATIC ${CMAKE_CURRENT_LIST_DIR}/usb_testbed.cpp)
    target_include_directories(scanemu_usbbed PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(scanemu_usbbed PUBLIC scanner_emulator PkgConfig::UMOCKDEV Threads::Threads)
  endif()
endif()
