/*
 * libjpeg_stub.c - stand-ins for the run-time backend tests
 *
 * Built twice: complete (all 18 names the backend looks up) and, with
 * OV_STUB_MISSING_STDIO_SRC, without jpeg_stdio_src. The functions are never
 * called; only their names matter.
 */
#define STUB(name) \
  void name(void) {}
STUB(jpeg_std_error)
STUB(jpeg_CreateCompress)
STUB(jpeg_stdio_dest)
STUB(jpeg_set_defaults)
STUB(jpeg_set_quality)
STUB(jpeg_start_compress)
STUB(jpeg_write_scanlines)
STUB(jpeg_finish_compress)
STUB(jpeg_destroy_compress)
STUB(jpeg_CreateDecompress)
#ifndef OV_STUB_MISSING_STDIO_SRC
STUB(jpeg_stdio_src)
#endif
STUB(jpeg_read_header)
STUB(jpeg_start_decompress)
STUB(jpeg_read_scanlines)
STUB(jpeg_finish_decompress)
STUB(jpeg_destroy_decompress)
STUB(jpeg_mem_dest)
STUB(jpeg_mem_src)
