# Zone reader, part 1: records, network file, forward pass and classifier on
# hand-set networks; the committed network file against the trainer (FreeType
# and OCRB.otf of fonts-ocr-b); the loader fuzz target.
ov_test(recognition_mrd_network_test SOURCES mrd_network_test.cpp LIBS ov_recognition LABELS recognition)
if(TARGET ov_mrztrain AND EXISTS /usr/share/fonts/opentype/ocr-b/OCRB.otf)
  ov_test(recognition_mrd_trained_test SOURCES mrd_trained_test.cpp LIBS ov_mrztrain LABELS recognition)
  ov_run_paths(recognition_mrd_trained_test OV_MRD_DATABASE ${CMAKE_SOURCE_DIR}/data/MRDAllDatabase)
endif()
ov_fuzz(recognition_mrd_loader_fuzz SOURCES mrd_loader_fuzz.cpp LIBS ov_recognition)
# Zone reader, part 2: flood fill beside OpenCV, scaling, binarisation and
# rotation beside direct calculations, profiles, templates and block cases.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  ov_test(recognition_mrd_prepare_test SOURCES mrd_prepare_test.cpp mrd_template_test.cpp LIBS ov_recognition
          LABELS recognition)
  # mrd_template_test.cpp scripts the classifier and watches the template
  # method (both pass through unless a case asks otherwise)
  target_link_options(recognition_mrd_prepare_test PRIVATE
    -Wl,--wrap=_Z20MRDClassifyCharacterPKhiiiiiiPiPdS1_S2_S1_S1_P10MRDNetworkPKS4_h
    -Wl,--wrap=_Z17MRDMethodTemplatePKhS0_iiiiiiiiiiiPK18MRDLineTemplateSetP7MRDLineS0_hi)
  target_link_libraries(recognition_mrd_prepare_test PRIVATE opencv_core opencv_imgproc)
  target_include_directories(recognition_mrd_prepare_test PRIVATE ${OpenCV_INCLUDE_DIRS})
endif()
if(TARGET ov_mrztrain AND EXISTS /usr/share/fonts/opentype/ocr-b/OCRB.otf)
  ov_test(recognition_mrd_pages_test SOURCES mrd_pages_test.cpp LIBS ov_mrztrain LABELS recognition)
  ov_run_paths(recognition_mrd_pages_test OV_MRD_DATABASE ${CMAKE_SOURCE_DIR}/data/MRDAllDatabase)
endif()
# Zone reader, part 3: fields on scripted candidates; the export on generated
# documents.
ov_test(recognition_mrd_fields_test SOURCES mrd_fields_test.cpp LIBS ov_recognition LABELS recognition)
if(TARGET ov_mrztrain AND EXISTS /usr/share/fonts/opentype/ocr-b/OCRB.otf)
  ov_test(recognition_mrd_export_test SOURCES mrd_export_test.cpp ${CMAKE_SOURCE_DIR}/src/api/mrz.cpp
          LIBS ov_mrztrain LABELS recognition)
  # every allocation of a detection refused in turn (the allocator wrapped)
  include(${CMAKE_SOURCE_DIR}/tests/cropdeskew/bgalloc_fail.cmake)
  cdc_wrap_allocator(recognition_mrd_export_test)
  target_include_directories(recognition_mrd_export_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
  ov_run_paths(recognition_mrd_export_test OV_MRD_DATABASE ${CMAKE_SOURCE_DIR}/data/MRDAllDatabase)
endif()
ov_test(recognition_mrd_report_test SOURCES mrd_report_test.cpp LIBS ov_recognition LABELS recognition)
# Zone reader, part 4: two application threads reading at once, plain and
# under ThreadSanitizer. The reader's units and the allocator are compiled
# into the ThreadSanitizer program (ahead of the archives' copies) so that
# their accesses are watched. Not in sanitizer or fuzz builds, which bring
# their own runtime, nor in the Arm build (ThreadSanitizer does not run under
# user-mode emulation).
if(TARGET ov_mrztrain AND EXISTS /usr/share/fonts/opentype/ocr-b/OCRB.otf)
  ov_test(recognition_mrd_threads_test SOURCES mrd_threads_test.cpp ${CMAKE_SOURCE_DIR}/src/api/mrz.cpp
          LIBS ov_mrztrain LABELS recognition)
  ov_run_paths(recognition_mrd_threads_test OV_MRD_DATABASE ${CMAKE_SOURCE_DIR}/data/MRDAllDatabase)
  if(NOT OV_SANITIZE AND NOT OV_FUZZ AND NOT CMAKE_CROSSCOMPILING)
    file(GLOB OV_MRD_UNITS ${CMAKE_SOURCE_DIR}/src/recognition/mrd*.cpp)
    ov_test(recognition_mrd_threads_tsan_test
            SOURCES mrd_threads_test.cpp ${CMAKE_SOURCE_DIR}/src/api/mrz.cpp ${OV_MRD_UNITS}
                    ${CMAKE_SOURCE_DIR}/src/frame/memory.cpp ${CMAKE_SOURCE_DIR}/src/frame/memory_system.cpp
            LIBS ov_mrztrain LABELS recognition no-asan)
    ov_run_paths(recognition_mrd_threads_tsan_test OV_MRD_DATABASE ${CMAKE_SOURCE_DIR}/data/MRDAllDatabase)
    target_compile_options(recognition_mrd_threads_tsan_test PRIVATE -fsanitize=thread -O1)
    target_link_options(recognition_mrd_threads_tsan_test PRIVATE -fsanitize=thread)
  endif()
endif()
