/*
 * lifecycle.cpp - process-wide state that the life cycle sets and the modules read
 *
 *   IsMarlisle, ReadCustomerModel      the customer-model flag
 *   pDetectAngleSlot, pDetectAngleReservedSlot
 *   GetInitializeCount
 *
 * The exports themselves (InitializeLib..., TerminateLib) live in the export
 * layer; this unit keeps the state that modules inside the library read.
 */
#include "frame/lifecycle.h"

#include "frame/log.h"
#include "frame/settings.h"

int IsMarlisle = 0;
OvDetectAngleFn pDetectAngleSlot = nullptr;
OvDetectAngleReservedFn pDetectAngleReservedSlot = nullptr;

int GetInitializeCount() { return nOVInitializeCount; }

int ReadCustomerModel() {
  int32_t value = 0;
  int size = sizeof value;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", "CustomerModel", &value, &size, 'i') != 0) value = 0;
  IsMarlisle = value != 0 ? 1 : 0;
  OV_LOG(0x80000001, "Customer model: IsMarlisle=%d\n", IsMarlisle);
  return IsMarlisle;
}
