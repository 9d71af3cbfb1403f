# The internal allocator is wrapped so that any of its requests can fail.
ov_test(carriersheet_status_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/status_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
target_link_options(carriersheet_status_test PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt)
