# The AutoOrientation export over the engine in its slot: codes, copies,
# padded rows, refusals and memory use.
ov_test(orientation_export_test SOURCES export_test.cpp ${CMAKE_SOURCE_DIR}/src/api/orientation.cpp
        LIBS ov_orientation ov_frame LABELS orientation)
