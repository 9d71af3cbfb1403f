/*
 * device_config.h - the USB identifiers of the scanners the driver serves
 *
 *   DEVICE_CONFIGURATION, DeviceConfigurationArray
 *
 * Configuration data: one {vendor, product} pair per supported model, the list
 * closed by an entry whose product identifier is 0. The pair configured here is
 * a placeholder, the one the scanner emulator answers to; a build for real
 * hardware puts the maker's identifiers in device_config.cpp.
 */
#ifndef SCANDRV_DEVICE_CONFIG_H
#define SCANDRV_DEVICE_CONFIG_H

#include "driver/krtypes.h"

struct DEVICE_CONFIGURATION {
  WORD wVID;
  WORD wPID;
};

extern const DEVICE_CONFIGURATION DeviceConfigurationArray[];

#endif /* SCANDRV_DEVICE_CONFIG_H */
