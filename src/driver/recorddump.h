/*
 * recorddump.h - the driver's records written into its log, one field a line
 *
 *   Abilities        DumpSCANNERABILITY, DumpSCANNERABILITYEX
 *   Scan             DumpSCANPARAMETER, DumpKRMFP_ScanWindow
 *   NVM              DumpNVMDATA, DumpPRE_GAMMA_INDEX
 *   Raw data         DumpSetRawDataControl, DumpKRMFP_RawParameter, DumpKRMFP_RawFormat,
 *                    DumpFLASHRAMINFO, DumpRAWDATAINFO
 *   Multifunction    DumpBACKUPINFO
 *
 * A dump is a header line "  *pName\n<{", one line "  pName->Field=value" per
 * field in record order, and the closing line "  }>". Bit fields are shown as
 * "[0101...]" strings, most significant bit first. The dumps only read the
 * record and write nothing when logging is off; a null record writes nothing.
 */
#ifndef SCANDRV_RECORDDUMP_H
#define SCANDRV_RECORDDUMP_H

#include "driver/krmfp_records.h"
#include "driver/krtypes.h"

void DumpSCANNERABILITY(const SCANNERABILITY* pScannerAbility);
void DumpSCANNERABILITYEX(const SCANNERABILITYEX* pScannerAbilityEx);
void DumpSCANPARAMETER(const SCANPARAMETER* pScanParameter);
void DumpKRMFP_ScanWindow(const KRMFP_ScanWindow* pKRMFP_ScanWindow);
void DumpNVMDATA(const NVMDATA* pNVMDATA);
void DumpPRE_GAMMA_INDEX(const PRE_GAMMA_INDEX* pPRE_GAMMA_INDEX);
void DumpSetRawDataControl(const SetRawDataControl* pSetRawDataControl);
void DumpKRMFP_RawParameter(const KRMFP_RawParameter* pKRMFP_RawParameter);
void DumpKRMFP_RawFormat(const KRMFP_RawFormat* pKRMFP_RawFormat);
void DumpFLASHRAMINFO(const FLASHRAMINFO* pFLASHRAMINFO);
void DumpRAWDATAINFO(const RAWDATAINFO* pRawDataInfo);
void DumpBACKUPINFO(const KRMFP_BackupInfo* pBackupInfo);

#endif /* SCANDRV_RECORDDUMP_H */
