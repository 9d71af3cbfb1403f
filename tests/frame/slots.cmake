# The orientation slots as the life cycle fills them, and the module resets
# of the life cycle: the life-cycle exports are compiled into the program so
# that it can read the slots and the modules' state, which liborvane.so keeps
# hidden. The slot test reads the load state: its file comes first.
ov_test(frame_orientation_slots_test
        SOURCES orientation_slots_test.cpp lifecycle_reset_test.cpp ${CMAKE_SOURCE_DIR}/src/api/lifecycle.cpp
                ${CMAKE_SOURCE_DIR}/src/api/settings.cpp ${CMAKE_SOURCE_DIR}/src/api/imagelist.cpp
        LIBS ov_orientation ov_jpeg ov_carriersheet ov_cropdeskew ov_background ov_corrections ov_features ov_contour
             ov_recognition ov_frame LABELS frame)
