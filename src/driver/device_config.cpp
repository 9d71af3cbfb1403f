/*
 * device_config.cpp - the USB identifiers of the scanners the driver serves
 *
 *   DeviceConfigurationArray
 */
#include "driver/device_config.h"

const DEVICE_CONFIGURATION DeviceConfigurationArray[] = {
    {0x1A2B, 0x3C4D}, /* placeholder model (the scanner emulator) */
    {0x0000, 0x0000},
};
