/*
 * krmfp_error.h - the driver's one error object
 *
 *   KRMFP_Error        status code and description, thrown by value
 *   KRMFP_RAISE        throws one that also records the source location
 *
 * Every layer of the driver raises it; the device object catches it and turns
 * the code into the application's status codes. It never crosses the C
 * boundary of the library.
 */
#ifndef SCANDRV_KRMFP_ERROR_H
#define SCANDRV_KRMFP_ERROR_H

#include "driver/krtypes.h"

class KRMFP_Error {
 public:
  /* Logs the file and line, then the code and description. */
  KRMFP_Error(const char* file, int line, DWORD code, const char* description);
  KRMFP_Error(DWORD code, const char* description);

  DWORD getErrorStatusCode() const { return dwErrorStatusCode; }
  /* Copies the 256-byte description field; the destination holds 256 bytes. */
  void getErrorDescription(char* destination) const;
  const char* description() const { return pszErrorDescription; }

 private:
  void Store(DWORD code, const char* description);

  DWORD dwErrorStatusCode;
  char pszErrorDescription[256];
};

#define KRMFP_RAISE(code, text) throw KRMFP_Error(__FILE_NAME__, __LINE__, (code), (text))

#endif /* SCANDRV_KRMFP_ERROR_H */
