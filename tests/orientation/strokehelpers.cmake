# The stroke helpers that nothing calls: copying and re-assigning strokes,
# the corner test, the connecting tracers, stroke codes and the sketches.
ov_test(orientation_strokehelpers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/strokehelpers_test.cpp
        LIBS ov_orientation ov_frame LABELS orientation)
