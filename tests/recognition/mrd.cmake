# Zone reader, part 1: records, network file, forward pass and classifier on
# hand-set networks; the committed network file against the trainer (FreeType
# and OCRB.otf of fonts-ocr-b); the loader fuzz target.
ov_test(recognition_mrd_network_test SOURCES mrd_network_test.cpp LIBS ov_recognition LABELS recognition)
if(TARGET ov_mrztrain AND EXISTS /usr/share/fonts/opentype/ocr-b/OCRB.otf)
  ov_test(recognition_mrd_trained_test SOURCES mrd_trained_test.cpp LIBS ov_mrztrain LABELS recognition)
  target_compile_definitions(recognition_mrd_trained_test PRIVATE
                             OV_MRD_DATABASE="${CMAKE_SOURCE_DIR}/data/MRDAllDatabase")
endif()
ov_fuzz(recognition_mrd_loader_fuzz SOURCES mrd_loader_fuzz.cpp LIBS ov_recognition)
