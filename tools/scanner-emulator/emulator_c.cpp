/*
 * emulator_c.cpp - the C interface of the scanner emulator (see emulator_c.h)
 */
#include "emulator_c.h"

#include "scanner_model.h"

namespace {
// Owned by this file: scanemu_c_attach creates it and scanemu_c_detach frees it. While it is null,
// the calls that work on it do nothing or return 0.
scanemu::ScannerModel* g_pModel = nullptr;
}  // namespace

void scanemu_c_attach(int sheets) {
  scanemu_c_detach();
  g_pModel = new scanemu::ScannerModel();
  g_pModel->SetCapability({0x00, 0x00});
  g_pModel->SetPaper(sheets);
  scanemu::Attach(g_pModel);
}

void scanemu_c_detach(void) {
  // Unhooked before the delete, so that Attached() cannot hand out a freed model. With no model
  // present all three steps are harmless, which lets scanemu_c_attach begin by calling this.
  scanemu::Attach(nullptr);
  delete g_pModel;
  g_pModel = nullptr;
}

void scanemu_c_set_paper(int sheets) {
  if (g_pModel) g_pModel->SetPaper(sheets);
}

void scanemu_c_inject_status(uint16_t opcode, uint32_t status, int inData) {
  if (!g_pModel) return;
  g_pModel->faults().opcode = opcode;
  if (inData)
    g_pModel->faults().typeBInData = status;
  else
    g_pModel->faults().typeBStatus = status;
}

void scanemu_c_inject_multifeed(void) {
  if (!g_pModel) return;
  g_pModel->faults().opcode = 0x1000;
  g_pModel->faults().multiFeedCommand = true;
}

uint8_t scanemu_c_pattern_byte(uint32_t sheet, int side, uint32_t line, uint32_t byteInLine) {
  return scanemu::ScannerModel::PatternByte(sheet, side, line, byteInLine);
}

int scanemu_c_sheets_scanned(void) { return g_pModel ? g_pModel->SheetsScanned() : 0; }
