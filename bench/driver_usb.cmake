# The driver over the emulated USB path against the in-process emulator: a
# 600-dpi colour feeder job (needs the USB test's client program). The USB
# job reads at the shipped pace (tens of seconds): the smoke run takes the
# in-process job without pauses.
if(TARGET driver_usb_client AND TARGET scanemu_usbbed AND TARGET scandrv_core AND TARGET scanemu_port)
  ov_bench(bench_driver_usb SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_usb.cpp
           LIBS scandrv_core scanemu_port scanner_emulator scanemu_usbbed SMOKE "^BM_InProcessFeederJob/0/")
  target_compile_definitions(bench_driver_usb PRIVATE SCANDRV_USB_CLIENT="$<TARGET_FILE:driver_usb_client>")
  add_dependencies(bench_driver_usb driver_usb_client)
endif()
