/*
 * krmfp_error.cpp - the driver's error object
 *
 *   KRMFP_Error::KRMFP_Error          (both forms log what they carry)
 *   KRMFP_Error::getErrorDescription
 */
#include "driver/krmfp_error.h"

#include <cstring>

#include "driver/debug.h"

// Fills the error object the driver uses and logs its content on creation; both constructors go
// through Store, so an error reaches the log even when its catcher drops it.
KRMFP_Error::KRMFP_Error(const char* file, int line, DWORD code, const char* description) {
  Debug::LogToFile("__FILE__=%s\n__LINE__=%d\n", file ? file : "", line);
  Store(code, description);
}

KRMFP_Error::KRMFP_Error(DWORD code, const char* description) { Store(code, description); }

void KRMFP_Error::Store(DWORD code, const char* description) {
  const char* text = description ? description : "";
  Debug::LogToFile("create KRMFP_Error()\n{\ndwErrorStatusCode=%d,\npszErrorDescription=%s\n}\n",
                   static_cast<int>(code), text);
  dwErrorStatusCode = code;
  memset(pszErrorDescription, 0, sizeof(pszErrorDescription));
  // The copy stops at 255 characters, so the zeroed last byte ends the text; a 300-character
  // description loses its last 45.
  strncpy(pszErrorDescription, text, sizeof(pszErrorDescription) - 1);
}

void KRMFP_Error::getErrorDescription(char* destination) const {
  if (destination) memcpy(destination, pszErrorDescription, sizeof(pszErrorDescription));
}
