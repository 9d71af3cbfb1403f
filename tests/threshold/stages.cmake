# Stages of the edge-guided method: table tests on the module.
ov_test(threshold_stages_test SOURCES stages_test.cpp LIBS ov_threshold LABELS threshold)
