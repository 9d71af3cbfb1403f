# Identity card detection on a 600-dpi card; the barcode hand-off's bitmap
# cost on A4 pages (the smoke run takes the 300-dpi gray page: drawing the
# card takes seconds).
ov_bench(recognition_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/recognition_bench.cpp
         ${CMAKE_SOURCE_DIR}/src/api/recognition.cpp LIBS ov_recognition SMOKE "^BM_BarcodeDetection/300/1$")
target_compile_definitions(recognition_bench PRIVATE
                           OV_IDCARD_SCRIPT="${CMAKE_SOURCE_DIR}/tests/recognition/idcard_pages.py")
