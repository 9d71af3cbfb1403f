/*
 * emulator_c.h - a C interface to the scanner emulator, for test programs
 * written in C that load the driver with dlopen
 *
 *   Attach           scanemu_c_attach, scanemu_c_detach
 *   Set-up           scanemu_c_set_paper, scanemu_c_set_nvm_power_seconds
 *   Faults           scanemu_c_inject_status, scanemu_c_inject_multifeed
 *   Inspection       scanemu_c_pattern_byte, scanemu_c_sheets_scanned
 *
 * One emulated scanner at a time, with the default device information.
 */
#ifndef SCANEMU_EMULATOR_C_H
#define SCANEMU_EMULATOR_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCANEMU_C_API __attribute__((visibility("default")))

/* A fresh emulated scanner with `sheets` in its feeder becomes the attached device. */
SCANEMU_C_API void scanemu_c_attach(int sheets);
/* The scanner is gone (unplugged); the model is freed. */
SCANEMU_C_API void scanemu_c_detach(void);
SCANEMU_C_API void scanemu_c_set_paper(int sheets);
/* The next command with operation code `opcode` is answered with `status`
 * (in its data status when `inData`). */
SCANEMU_C_API void scanemu_c_inject_status(uint16_t opcode, uint32_t status, int inData);
/* The next image read reports a multi-feed in its command status. */
SCANEMU_C_API void scanemu_c_inject_multifeed(void);
SCANEMU_C_API uint8_t scanemu_c_pattern_byte(uint32_t sheet, int side, uint32_t line, uint32_t byteInLine);
SCANEMU_C_API int scanemu_c_sheets_scanned(void);

#ifdef __cplusplus
}
#endif

#endif /* SCANEMU_EMULATOR_C_H */
