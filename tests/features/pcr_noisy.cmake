# Patch codes on degraded pages: sheets drawn by PatchCode, turned, blurred,
# noisy and through JPEG at quality 75; sheets drawn by the test itself in
# the reader's geometry; text and ruled pages without a code.
find_package(JPEG REQUIRED)
ov_test(pcr_noisy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcr_noisy_test.cpp LIBS orvane JPEG::JPEG ov_normal_draws
        OpenMP::OpenMP_CXX LABELS features)
