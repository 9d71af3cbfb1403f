# The two-side merge export: its translation (compiled in), whole calls, and
# a call whose work throws.
ov_test(carriersheet_merge2side_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/merge2side_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/merge2side_scans_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/merge2side_throw_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/merge2side.cpp ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp
        LIBS ov_carriersheet ov_cropdeskew ov_feeder_page ov_frame LABELS carriersheet)
# The merge module can be made to throw once (merge2side_throw_test.cpp).
target_link_options(carriersheet_merge2side_test PRIVATE
                    -Wl,--wrap=_Z16m2sMergeTwoSidesPK12M2SMergeArgsPhS2_)
