# Diagnostic upload against a local HTTP server on 127.0.0.1.
ov_test(corrections_upload_test SOURCES upload_test.cpp LIBS ov_corrections LABELS corrections)
