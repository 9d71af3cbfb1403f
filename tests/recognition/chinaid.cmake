# Identity card detector: synthetic cards drawn by idcard_pages.py (Pillow,
# WenQuanYi Zen Hei), proxy sizes, statuses and the gray conversion.
ov_test(recognition_chinaid_test SOURCES chinaid_test.cpp ${CMAKE_SOURCE_DIR}/src/api/recognition.cpp
        LIBS ov_recognition LABELS recognition)
ov_run_paths(recognition_chinaid_test OV_IDCARD_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/idcard_pages.py)
