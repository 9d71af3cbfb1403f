# Continuous form paper and despeckle: worked cases, references, generated
# fan-fold streams and the exports.
ov_test(features_despeckle_test SOURCES despeckle_test.cpp ${CMAKE_SOURCE_DIR}/src/api/features.cpp
        LIBS ov_features LABELS features)
ov_test(features_cfp_test SOURCES cfp_test.cpp ${CMAKE_SOURCE_DIR}/src/api/features.cpp
        LIBS ov_features LABELS features)
ov_fuzz(features_cfp_fuzz SOURCES cfp_fuzz.cpp LIBS ov_features CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/cfp_corpus)
ov_fuzz(features_despeckle_fuzz SOURCES despeckle_fuzz.cpp LIBS ov_features
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/despeckle_corpus)
