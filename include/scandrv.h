/*
 * scandrv.h - public interface of the scanner driver libscandrv.so
 *
 *   Windows-style types   BOOL, BYTE, WORD, DWORD
 *   Records               SCANPARAMETER, SCANNERABILITY, SCANNERABILITYEX, IO_STATUS, NVMDATA, ...
 *   Exported functions    InitializeDriver ... TerminateDriver, scan jobs, maintenance
 *
 * Every exported function returns TRUE or FALSE; after FALSE, GetLastStatusCode
 * tells why. Records are packed and little-endian.
 */
#ifndef SCANDRV_H
#define SCANDRV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCANDRV_API __attribute__((visibility("default")))
#ifndef WINAPI
#define WINAPI
#endif

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#pragma pack(push, 1)

/* ==== Records ==== */

#pragma pack(pop)

/* ==== Exported functions ==== */

#ifdef __cplusplus
}
#endif

#endif /* SCANDRV_H */
