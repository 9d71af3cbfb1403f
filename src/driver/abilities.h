/*
 * abilities.h - the scanner's abilities, built from its device information
 *
 *   BuildScannerAbility     SCANNERABILITY   (the short record)
 *   BuildScannerAbilityEx   SCANNERABILITYEX (the full record)
 *
 * Both read the device-information tag stream and the capability bits that the
 * device object loaded at initialisation. A record is written to *out only when
 * it is complete, and is then logged field by field; a missing required tag or
 * a value the driver does not know raises KRMFP_Error 2999 and leaves *out as it
 * was. The device object keeps the records and hands out copies.
 */
#ifndef SCANDRV_ABILITIES_H
#define SCANDRV_ABILITIES_H

#include "driver/bitstream.h"
#include "driver/krtypes.h"
#include "driver/tagstream.h"

/* Bit of ScanMethod for the sheet feeder (kRollerADFType) and for the flatbed. */
constexpr BYTE kRollerADFType = 0x40;
constexpr BYTE kFlatbedType = 0x80;

void BuildScannerAbility(KRMFP_TagStream* tags, SCANNERABILITY* out);
void BuildScannerAbilityEx(KRMFP_TagStream* tags, KRMFP_BitStream* bits, SCANNERABILITYEX* out);

#endif /* SCANDRV_ABILITIES_H */
