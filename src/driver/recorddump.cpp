/*
 * recorddump.cpp - the driver's records written into its log, one field a line
 *
 *   Abilities        DumpSCANNERABILITY, DumpSCANNERABILITYEX
 *   Scan             DumpSCANPARAMETER, DumpKRMFP_ScanWindow
 *   NVM              DumpNVMDATA, DumpPRE_GAMMA_INDEX
 *   Raw data         DumpSetRawDataControl, DumpKRMFP_RawParameter, DumpKRMFP_RawFormat,
 *                    DumpFLASHRAMINFO, DumpRAWDATAINFO
 *   Multifunction    DumpBACKUPINFO
 *
 * Fields are copied out of the packed records before they are printed, so no
 * misaligned member is ever referenced. Fixed-width texts are copied into a
 * terminated work text first: a text that fills its field has no terminator.
 */
#include "driver/recorddump.h"

#include <cstring>

#include "driver/debug.h"

namespace {

/* Copy of a fixed-width text, terminated; trailing spaces dropped when asked. */
struct Text {
  // The work text holds 63 characters and the terminator. It lives inside the object, so the
  // pointer taken from .s is good for as long as the Text is. The dumps below build a Text as a
  // temporary inside the LogToFile call; it lasts until that statement ends, so the pointer must
  // not be kept for a later line.
  char s[64];
  // field must have width readable bytes, since the copy does not stop at a zero byte. Callers
  // pass sizeof of the member itself, so the width follows the record's declaration if that
  // changes.
  Text(const char* field, size_t width, bool trim) {
    // Leaves room for the terminator. A field of 64 bytes or more is cut to its first 63: with
    // width 80, 63 bytes are copied and the terminator goes to s[63], the last element. Without
    // the cut both the copy and the terminator would run past s.
    if (width >= sizeof s) width = sizeof s - 1;
    memcpy(s, field, width);
    s[width] = '\0';
    if (trim) {
      // Trimming starts at the first zero byte, not at the field's width, so padding before an
      // early terminator goes as well. For the 6 bytes "AB" and four spaces, len falls from 6 to 2
      // and "AB" remains. A text of nothing but spaces ends as the empty string, where the len > 0
      // test keeps the loop from reading before s.
      size_t len = strlen(s);
      while (len > 0 && s[len - 1] == ' ') s[--len] = '\0';
    }
  }
};

// Debug level 0 switches the dumps off; a level other than 0 lets them all write in full, with no
// finer grading here. Every dump asks this before anything else, so with logging off a record is
// neither copied nor formatted.
bool Off() { return Debug::dwDebugLevel == 0; }

}  // namespace

// Sets the pattern the other dumps follow: leave early, copy the record, write an opening line,
// the fields and a closing line. A null record writes nothing at all, not even the opening line.
// The lines go out in separate LogToFile calls with no lock held across them here, so a line from
// another thread, such as the one ReadImageThread::Run logs, may fall between two fields.
void DumpSCANNERABILITY(const SCANNERABILITY* pScannerAbility) {
  if (Off() || !pScannerAbility) return;
  SCANNERABILITY a;
  // Reads the full size of the record, so the caller must pass a complete one and not a shorter
  // reply buffer cast to this type. All lines below print from this copy, so a change made to the
  // caller's record after this point does not show up halfway through the dump.
  memcpy(&a, pScannerAbility, sizeof a);
  Debug::LogToFile("  *pScannerAbility\n<{");
  Debug::LogToFile("  pScannerAbility->Model=%s", Text(a.Model, sizeof a.Model, true).s);
  // Trailing spaces stay here, unlike in Model above, so the log shows the field's padding.
  // DumpSCANNERABILITYEX trims its field of the same name, so the two logged versions can differ
  // in trailing spaces alone.
  Debug::LogToFile("  pScannerAbility->FirmwareVersion=%s",
                   Text(a.FirmwareVersion, sizeof a.FirmwareVersion, false).s);
  Debug::LogToFile("  pScannerAbility->OpticalRes=%hu", a.OpticalRes);
  Debug::LogToFile("  pScannerAbility->MaxXRes=%hu", a.MaxXRes);
  Debug::LogToFile("  pScannerAbility->MaxYRes=%hu", a.MaxYRes);
  // Flag fields go out as binary text so that single bits can be read from the log. The second
  // argument is the number of bits asked for and has to suit the field. The text is used by the
  // statement that makes it, so nothing here relies on one result outliving the next
  // ToBinaryString call.
  Debug::LogToFile("  pScannerAbility->DataWidth=[%s]", Debug::ToBinaryString(a.DataWidth, 8));
  // At least two hex digits with a leading zero: a value of 5 prints as 0x05.
  Debug::LogToFile("  pScannerAbility->HasExtendAbility=0x%02x", a.HasExtendAbility);
  Debug::LogToFile("  pScannerAbility->ImageType=[%s]", Debug::ToBinaryString(a.ImageType, 8));
  Debug::LogToFile("  pScannerAbility->ScanMethod=[%s]", Debug::ToBinaryString(a.ScanMethod, 8));
  Debug::LogToFile("  pScannerAbility->FlatbedMaxWidth=%hu", a.FlatbedMaxWidth);
  Debug::LogToFile("  pScannerAbility->FlatbedMaxLength=%hu", a.FlatbedMaxLength);
  Debug::LogToFile("  pScannerAbility->ADFMaxWidth=%hu", a.ADFMaxWidth);
  Debug::LogToFile("  pScannerAbility->ADFMaxLength=%hu", a.ADFMaxLength);
  Debug::LogToFile("  pScannerAbility->HalftoneNum=0x%02x", a.HalftoneNum);
  Debug::LogToFile("  pScannerAbility->HighShadow=0x%02x", a.HighShadow);
  Debug::LogToFile("  pScannerAbility->Invert=0x%02x", a.Invert);
  Debug::LogToFile("  pScannerAbility->TransparencyMaxWidth=%hu", a.TransparencyMaxWidth);
  Debug::LogToFile("  pScannerAbility->TransparencyMaxLength=%hu", a.TransparencyMaxLength);
  Debug::LogToFile("  pScannerAbility->ButtonNumber=0x%02x", a.ButtonNumber);
  Debug::LogToFile("  }>");
}

// Works like DumpSCANNERABILITY but on a separate, larger set of fields. Several names occur in
// both records, so the prefix pScannerAbilityEx-> is what tells the lines apart in a log that
// holds both dumps.
void DumpSCANNERABILITYEX(const SCANNERABILITYEX* pScannerAbilityEx) {
  if (Off() || !pScannerAbilityEx) return;
  SCANNERABILITYEX a;
  memcpy(&a, pScannerAbilityEx, sizeof a);
  Debug::LogToFile("  *pScannerAbilityEx\n<{");
  // The vendor, model and firmware texts are trimmed of padding; the two port texts after them are
  // logged with their trailing spaces.
  Debug::LogToFile("  pScannerAbilityEx->VendorName=%s", Text(a.VendorName, sizeof a.VendorName, true).s);
  Debug::LogToFile("  pScannerAbilityEx->ModelName=%s", Text(a.ModelName, sizeof a.ModelName, true).s);
  Debug::LogToFile("  pScannerAbilityEx->FirmwareVersion=%s",
                   Text(a.FirmwareVersion, sizeof a.FirmwareVersion, true).s);
  Debug::LogToFile("  pScannerAbilityEx->PortType=%s", Text(a.PortType, sizeof a.PortType, false).s);
  Debug::LogToFile("  pScannerAbilityEx->PortAddress=%s", Text(a.PortAddress, sizeof a.PortAddress, false).s);
  // The eight entries share one line, so the format needs exactly eight conversions for the eight
  // arguments. A change to the array's length means changing both by hand.
  Debug::LogToFile("  pScannerAbilityEx->HalftoneIndex[8]=%u %u %u %u %u %u %u %u", a.HalftoneIndex[0],
                   a.HalftoneIndex[1], a.HalftoneIndex[2], a.HalftoneIndex[3], a.HalftoneIndex[4],
                   a.HalftoneIndex[5], a.HalftoneIndex[6], a.HalftoneIndex[7]);
  // The capability flags are spread over three fields, logged in three places: this one,
  // ScannerCapability2 and ScannerCapability3. All three lines are needed to see the whole set.
  Debug::LogToFile("  pScannerAbilityEx->ScannerCapability=[%s]", Debug::ToBinaryString(a.ScannerCapability, 32));
  Debug::LogToFile("  pScannerAbilityEx->DriverFunctionSupport=[%s]",
                   Debug::ToBinaryString(a.DriverFunctionSupport, 32));
  Debug::LogToFile("  pScannerAbilityEx->FlatbedMaxWidth=%hu", a.FlatbedMaxWidth);
  Debug::LogToFile("  pScannerAbilityEx->FlatbedMaxLength=%hu", a.FlatbedMaxLength);
  Debug::LogToFile("  pScannerAbilityEx->ADFMaxWidth=%hu", a.ADFMaxWidth);
  Debug::LogToFile("  pScannerAbilityEx->ADFMaxLength=%hu", a.ADFMaxLength);
  Debug::LogToFile("  pScannerAbilityEx->OpticalRes=%hu", a.OpticalRes);
  Debug::LogToFile("  pScannerAbilityEx->MaxGrayXRes=%hu", a.MaxGrayXRes);
  Debug::LogToFile("  pScannerAbilityEx->MaxGrayYRes=%hu", a.MaxGrayYRes);
  Debug::LogToFile("  pScannerAbilityEx->MaxColorXRes=%hu", a.MaxColorXRes);
  Debug::LogToFile("  pScannerAbilityEx->MaxColorYRes=%hu", a.MaxColorYRes);
  Debug::LogToFile("  pScannerAbilityEx->ImageType=[%s]", Debug::ToBinaryString(a.ImageType, 16));
  Debug::LogToFile("  pScannerAbilityEx->ScanMethod=[%s]", Debug::ToBinaryString(a.ScanMethod, 16));
  Debug::LogToFile("  pScannerAbilityEx->ChannelsPerPixel=[%s]", Debug::ToBinaryString(a.ChannelsPerPixel, 8));
  Debug::LogToFile("  pScannerAbilityEx->BitsPerChannel=[%s]", Debug::ToBinaryString(a.BitsPerChannel, 8));
  Debug::LogToFile("  pScannerAbilityEx->HalftoneNum=%u", a.HalftoneNum);
  Debug::LogToFile("  pScannerAbilityEx->ErrorDiffusionNum=%u", a.ErrorDiffusionNum);
  Debug::LogToFile("  pScannerAbilityEx->LineartPixelBound=%u", a.LineartPixelBound);
  Debug::LogToFile("  pScannerAbilityEx->GrayPixelBound=%u", a.GrayPixelBound);
  Debug::LogToFile("  pScannerAbilityEx->ColorPixelBound=%u", a.ColorPixelBound);
  Debug::LogToFile("  pScannerAbilityEx->HalftonePixelBound=%u", a.HalftonePixelBound);
  Debug::LogToFile("  pScannerAbilityEx->ErrorDiffusionPixelBound=%u", a.ErrorDiffusionPixelBound);
  Debug::LogToFile("  pScannerAbilityEx->Gray4bitsPixelBound=%u", a.Gray4bitsPixelBound);
  Debug::LogToFile("  pScannerAbilityEx->ScannerCapability2=[%s]", Debug::ToBinaryString(a.ScannerCapability2, 32));
  Debug::LogToFile("  pScannerAbilityEx->DriverFunctionSupport2=[%s]",
                   Debug::ToBinaryString(a.DriverFunctionSupport2, 32));
  Debug::LogToFile("  pScannerAbilityEx->TransparencyMaxWidth=%hu", a.TransparencyMaxWidth);
  Debug::LogToFile("  pScannerAbilityEx->TransparencyMaxLength=%hu", a.TransparencyMaxLength);
  Debug::LogToFile("  pScannerAbilityEx->MaxShadingTarget=%hu", a.MaxShadingTarget);
  Debug::LogToFile("  pScannerAbilityEx->ButtonNumber=%u", a.ButtonNumber);
  Debug::LogToFile("  pScannerAbilityEx->ExtIndex=%hu", a.ExtIndex);
  Debug::LogToFile("  pScannerAbilityEx->YCbCrCapability=[%s]", Debug::ToBinaryString(a.YCbCrCapability, 8));
  Debug::LogToFile("  pScannerAbilityEx->UltraSonicSensorCount=%u", a.UltraSonicSensorCount);
  Debug::LogToFile("  pScannerAbilityEx->ScannerCapability3=[%s]", Debug::ToBinaryString(a.ScannerCapability3, 32));
  // One line per entry, with the index in the label. The bound 5 is written out rather than taken
  // from the array, so it must be kept in step with the record.
  for (int i = 0; i < 5; i++) Debug::LogToFile("  pScannerAbilityEx->Reserved[%d]=%d", i, a.Reserved[i]);
  Debug::LogToFile("  }>");
}

// Logs the values as they stand in the record, with no conversion of units and no range check, so
// an odd setting appears in the log just as the caller supplied it.
void DumpSCANPARAMETER(const SCANPARAMETER* pScanParameter) {
  if (Off() || !pScanParameter) return;
  SCANPARAMETER p;
  memcpy(&p, pScanParameter, sizeof p);
  Debug::LogToFile("  *pScanParameter\n<{");
  Debug::LogToFile("  pScanParameter->Left=%hu", p.Left);
  Debug::LogToFile("  pScanParameter->Top=%hu", p.Top);
  Debug::LogToFile("  pScanParameter->Width=%hu", p.Width);
  Debug::LogToFile("  pScanParameter->Length=%hu", p.Length);
  Debug::LogToFile("  pScanParameter->PixelNum=%hu", p.PixelNum);
  Debug::LogToFile("  pScanParameter->LineNum=%hu", p.LineNum);
  Debug::LogToFile("  pScanParameter->ScanMode=%u", p.ScanMode);
  Debug::LogToFile("  pScanParameter->ScanMethod=%u", p.ScanMethod);
  Debug::LogToFile("  pScanParameter->BitsPerPixel=%u", p.BitsPerPixel);
  Debug::LogToFile("  pScanParameter->ScanSpeed=%u", p.ScanSpeed);
  // Contrast and Brightness use a signed conversion, unlike the unsigned fields around them, so a
  // setting below zero reads as a negative number.
  Debug::LogToFile("  pScanParameter->Contrast=%d", p.Contrast);
  Debug::LogToFile("  pScanParameter->Brightness=%d", p.Brightness);
  Debug::LogToFile("  pScanParameter->HTPatternNo=%u", p.HTPatternNo);
  Debug::LogToFile("  pScanParameter->Highlight=%u", p.Highlight);
  Debug::LogToFile("  pScanParameter->Shadow=%u", p.Shadow);
  Debug::LogToFile("  pScanParameter->ColorFilter=%u", p.ColorFilter);
  Debug::LogToFile("  pScanParameter->Invert=%u", p.Invert);
  Debug::LogToFile("  pScanParameter->ReadStatus=%u", p.ReadStatus);
  // Logged as 16 bits, since the position of a set bit matters here more than the number as a
  // whole.
  Debug::LogToFile("  pScanParameter->ExtScanParam=[%s]", Debug::ToBinaryString(p.ExtScanParam, 16));
  Debug::LogToFile("  pScanParameter->RExposure=%hu", p.RExposure);
  Debug::LogToFile("  pScanParameter->GExposure=%hu", p.GExposure);
  Debug::LogToFile("  pScanParameter->BExposure=%hu", p.BExposure);
  Debug::LogToFile("  pScanParameter->XRes=%hu", p.XRes);
  Debug::LogToFile("  pScanParameter->YRes=%hu", p.YRes);
  Debug::LogToFile("  pScanParameter->RGain=%hu", p.RGain);
  Debug::LogToFile("  pScanParameter->GGain=%hu", p.GGain);
  Debug::LogToFile("  pScanParameter->BGain=%hu", p.BGain);
  // The one signed 16-bit conversion in this dump: a position of -3 prints as -3, where %hu would
  // show 65533.
  Debug::LogToFile("  pScanParameter->lensPosition=%hd", p.lensPosition);
  Debug::LogToFile("  pScanParameter->byBackgroundLines=%u", p.byBackgroundLines);
  Debug::LogToFile("  pScanParameter->byTotalpages=%u", p.byTotalpages);
  Debug::LogToFile("  pScanParameter->EnableBatchScan=%u", p.EnableBatchScan);
  Debug::LogToFile("  pScanParameter->wPaperLength=%hu", p.wPaperLength);
  Debug::LogToFile("  pScanParameter->ExtIndex=%hu", p.ExtIndex);
  Debug::LogToFile("  pScanParameter->ExtSize=%hu", p.ExtSize);
  Debug::LogToFile("  }>");
}

// Mixes 16-bit fields, printed with %hu, and DWORD fields, which are cast to match %lu. A field
// whose type changes needs its conversion changed along with it.
void DumpKRMFP_ScanWindow(const KRMFP_ScanWindow* pKRMFP_ScanWindow) {
  if (Off() || !pKRMFP_ScanWindow) return;
  KRMFP_ScanWindow w;
  memcpy(&w, pKRMFP_ScanWindow, sizeof w);
  Debug::LogToFile("  *pKRMFP_ScanWindow\n<{");
  Debug::LogToFile("  pKRMFP_ScanWindow->XRes=%hu", w.XRes);
  Debug::LogToFile("  pKRMFP_ScanWindow->YRes=%hu", w.YRes);
  // A DWORD is 4 bytes, while unsigned long is 8 on 64-bit Linux. Arguments of a printf-style call
  // are not converted to what the format names, so without the cast %lu could read a wrong value.
  Debug::LogToFile("  pKRMFP_ScanWindow->XStart=%lu", static_cast<unsigned long>(w.XStart));
  Debug::LogToFile("  pKRMFP_ScanWindow->YStart=%lu", static_cast<unsigned long>(w.YStart));
  Debug::LogToFile("  pKRMFP_ScanWindow->Width=%lu", static_cast<unsigned long>(w.Width));
  Debug::LogToFile("  pKRMFP_ScanWindow->Length=%lu", static_cast<unsigned long>(w.Length));
  Debug::LogToFile("  pKRMFP_ScanWindow->MaxPaperLength=%lu", static_cast<unsigned long>(w.MaxPaperLength));
  Debug::LogToFile("  pKRMFP_ScanWindow->ImageSource=%hu", w.ImageSource);
  Debug::LogToFile("  pKRMFP_ScanWindow->ImageMode=%hu", w.ImageMode);
  Debug::LogToFile("  pKRMFP_ScanWindow->ADFCapability=[%s]", Debug::ToBinaryString(w.ADFCapability, 16));
  Debug::LogToFile("  pKRMFP_ScanWindow->CompressType=%u", w.CompressType);
  Debug::LogToFile("  pKRMFP_ScanWindow->PagesPerJob=%u", w.PagesPerJob);
  Debug::LogToFile("  }>");
}

// The record mixes DWORD counters with 16-bit and smaller fields. The counters go through the lu
// helper and the others are passed directly, so a new counter printed with %lu needs the helper
// too.
void DumpNVMDATA(const NVMDATA* pNVMDATA) {
  if (Off() || !pNVMDATA) return;
  NVMDATA d;
  memcpy(&d, pNVMDATA, sizeof d);
  // Widens a DWORD to the type %lu expects, as the casts in DumpKRMFP_ScanWindow do. It takes its
  // argument by value, so no reference to a packed member is formed.
  auto lu = [](DWORD v) { return static_cast<unsigned long>(v); };
  Debug::LogToFile("  *pNVMDATA\n<{");
  Debug::LogToFile("  pNVMDATA->PadScanCount=%lu", lu(d.PadScanCount));
  Debug::LogToFile("  pNVMDATA->ADFSingleModeScanCount=%lu", lu(d.ADFSingleModeScanCount));
  Debug::LogToFile("  pNVMDATA->ADFDuplexModeScanCount=%lu", lu(d.ADFDuplexModeScanCount));
  // The label is spelled exactly like the member, so one search finds both the code and the log
  // line. Correcting the spelling in one place alone would break that.
  Debug::LogToFile("  pNVMDATA->FletbedScanCount=%lu", lu(d.FletbedScanCount));
  Debug::LogToFile("  pNVMDATA->LeadingEdgeFletbed=%hu", d.LeadingEdgeFletbed);
  Debug::LogToFile("  pNVMDATA->SideEdgeFletbed=%hu", d.SideEdgeFletbed);
  Debug::LogToFile("  pNVMDATA->LeadingEdgeADFFrontPage=%hu", d.LeadingEdgeADFFrontPage);
  Debug::LogToFile("  pNVMDATA->SideEdgeADFFrontPage=%hu", d.SideEdgeADFFrontPage);
  Debug::LogToFile("  pNVMDATA->LeadingEdgeADFRearPage=%hu", d.LeadingEdgeADFRearPage);
  Debug::LogToFile("  pNVMDATA->SideEdgeADFRearPage=%hu", d.SideEdgeADFRearPage);
  Debug::LogToFile("  pNVMDATA->BornMonth=%hu", d.BornMonth);
  Debug::LogToFile("  pNVMDATA->BornDay=%hu", d.BornDay);
  Debug::LogToFile("  pNVMDATA->BornYear=%hu", d.BornYear);
  Debug::LogToFile("  pNVMDATA->FirstScanMonth=%hu", d.FirstScanMonth);
  Debug::LogToFile("  pNVMDATA->FirstScanDay=%hu", d.FirstScanDay);
  Debug::LogToFile("  pNVMDATA->FirstScanYear=%hu", d.FirstScanYear);
  Debug::LogToFile("  pNVMDATA->VerticalMagnification=%hu", d.VerticalMagnification);
  Debug::LogToFile("  pNVMDATA->HorizontalMagnification=%hu", d.HorizontalMagnification);
  Debug::LogToFile("  pNVMDATA->CCDType=%u", d.CCDType);
  Debug::LogToFile("  pNVMDATA->ScanSpeed=%u", d.ScanSpeed);
  // Logged untrimmed: trailing spaces in the field remain visible, and the text ends at the first
  // zero byte or at the field's width.
  Debug::LogToFile("  pNVMDATA->SN=%s", Text(d.SN, sizeof d.SN, false).s);
  Debug::LogToFile("  pNVMDATA->PowerSavingTime=%hu", d.PowerSavingTime);
  Debug::LogToFile("  pNVMDATA->AutoFeed=%u", d.AutoFeed);
  Debug::LogToFile("  pNVMDATA->RollerCount=%lu", lu(d.RollerCount));
  Debug::LogToFile("  pNVMDATA->MultifeedCount=%lu", lu(d.MultifeedCount));
  Debug::LogToFile("  pNVMDATA->JamCount=%lu", lu(d.JamCount));
  Debug::LogToFile("  }>");
}

// Passes every member through a cast to unsigned, so the argument matches %u whatever integer type
// the record declares for it.
void DumpPRE_GAMMA_INDEX(const PRE_GAMMA_INDEX* pPRE_GAMMA_INDEX) {
  if (Off() || !pPRE_GAMMA_INDEX) return;
  PRE_GAMMA_INDEX g;
  memcpy(&g, pPRE_GAMMA_INDEX, sizeof g);
  Debug::LogToFile("  *pPRE_GAMMA_INDEX\n<{");
  Debug::LogToFile("  pPRE_GAMMA_INDEX->SelectedCCD=%u", static_cast<unsigned>(g.SelectedCCD));
  Debug::LogToFile("  pPRE_GAMMA_INDEX->SelectedChannel=%u", static_cast<unsigned>(g.SelectedChannel));
  Debug::LogToFile("  pPRE_GAMMA_INDEX->SelectedMode=%u", static_cast<unsigned>(g.SelectedMode));
  Debug::LogToFile("  pPRE_GAMMA_INDEX->BitsPerSample=%u", static_cast<unsigned>(g.BitsPerSample));
  Debug::LogToFile("  pPRE_GAMMA_INDEX->SamplesPerGroup=%u", static_cast<unsigned>(g.SamplesPerGroup));
  Debug::LogToFile("  pPRE_GAMMA_INDEX->ResDenominator=%u", static_cast<unsigned>(g.ResDenominator));
  Debug::LogToFile("  pPRE_GAMMA_INDEX->SelectedSeg=%u", static_cast<unsigned>(g.SelectedSeg));
  Debug::LogToFile("  }>");
}

// Exposures and gains are printed unsigned; the step counts and the mode at the end are printed
// signed.
void DumpSetRawDataControl(const SetRawDataControl* pSetRawDataControl) {
  if (Off() || !pSetRawDataControl) return;
  SetRawDataControl r;
  memcpy(&r, pSetRawDataControl, sizeof r);
  Debug::LogToFile("  *pSetRawDataControl\n<{");
  Debug::LogToFile("  pSetRawDataControl->resolution=%u", r.resolution);
  Debug::LogToFile("  pSetRawDataControl->rExposure=%u", r.rExposure);
  Debug::LogToFile("  pSetRawDataControl->gExposure=%u", r.gExposure);
  Debug::LogToFile("  pSetRawDataControl->bExposure=%u", r.bExposure);
  Debug::LogToFile("  pSetRawDataControl->rGain=%u", r.rGain);
  Debug::LogToFile("  pSetRawDataControl->gGain=%u", r.gGain);
  Debug::LogToFile("  pSetRawDataControl->bGain=%u", r.bGain);
  // Signed, so a movement in the negative direction keeps its sign in the log: -10 steps print as
  // -10 and not as a number above four billion.
  Debug::LogToFile("  pSetRawDataControl->carriageSteps=%d", r.carriageSteps);
  Debug::LogToFile("  pSetRawDataControl->lenseSteps=%d", r.lenseSteps);
  Debug::LogToFile("  pSetRawDataControl->RawDataMode=%d", r.RawDataMode);
  Debug::LogToFile("  }>");
}

void DumpKRMFP_RawParameter(const KRMFP_RawParameter* pKRMFP_RawParameter) {
  if (Off() || !pKRMFP_RawParameter) return;
  KRMFP_RawParameter r;
  memcpy(&r, pKRMFP_RawParameter, sizeof r);
  Debug::LogToFile("  *pKRMFP_RawParameter\n<{");
  Debug::LogToFile("  pKRMFP_RawParameter->LineNumber=%u", r.LineNumber);
  Debug::LogToFile("  pKRMFP_RawParameter->Resolution=%u", r.Resolution);
  Debug::LogToFile("  pKRMFP_RawParameter->ScanMode=%u", r.ScanMode);
  Debug::LogToFile("  pKRMFP_RawParameter->ScanSource=%u", r.ScanSource);
  Debug::LogToFile("  pKRMFP_RawParameter->RExposure=%u", r.RExposure);
  Debug::LogToFile("  pKRMFP_RawParameter->GExposure=%u", r.GExposure);
  Debug::LogToFile("  pKRMFP_RawParameter->BExposure=%u", r.BExposure);
  Debug::LogToFile("  pKRMFP_RawParameter->TrueGrayExposure=%u", r.TrueGrayExposure);
  Debug::LogToFile("  pKRMFP_RawParameter->RGain=%u", r.RGain);
  Debug::LogToFile("  pKRMFP_RawParameter->GGain=%u", r.GGain);
  Debug::LogToFile("  pKRMFP_RawParameter->BGain=%u", r.BGain);
  Debug::LogToFile("  pKRMFP_RawParameter->TrueGrayGain=%u", r.TrueGrayGain);
  Debug::LogToFile("  pKRMFP_RawParameter->Shading=%u", r.Shading);
  Debug::LogToFile("  pKRMFP_RawParameter->Flag=%u", r.Flag);
  Debug::LogToFile("  }>");
}

// Driven by two tables instead of one statement per field: kNames gives the label and values the
// number at the same index. Adding a field takes an entry at the same place in both, and a new
// count in both array sizes and in the loop.
void DumpKRMFP_RawFormat(const KRMFP_RawFormat* pKRMFP_RawFormat) {
  if (Off() || !pKRMFP_RawFormat) return;
  KRMFP_RawFormat f;
  memcpy(&f, pKRMFP_RawFormat, sizeof f);
  // The order must match values below. At index 10, for example, "TrueGrayShading" meets
  // f.TrueGrayShading; swapping two entries in one table would log right numbers under wrong
  // names. With the size fixed at 19, a forgotten name still compiles and leaves a null pointer as
  // the last entry.
  static const char* const kNames[19] = {
      "PixelPerLine",   "LineCount",       "BitsPerPixel",  "FirstEffPixel", "LastEffPixel",
      "SideEdgePixel",  "Ability",         "RShading",      "GShading",      "BShading",
      "TrueGrayShading", "RDarkShading",   "GDarkShading",  "BDarkShading",  "TrueGrayDarkShading",
      "RGain",          "GGain",           "BGain",         "TrueGrayGain"};
  // Filled anew on every call because it holds this record's numbers, while the names are static
  // and shared. The members are copied by value, so the loop can index them without pointing into
  // the packed record.
  const WORD values[19] = {f.PixelPerLine, f.LineCount,       f.BitsPerPixel,  f.FirstEffPixel,
                           f.LastEffPixel, f.SideEdgePixel,   f.Ability,       f.RShading,
                           f.GShading,     f.BShading,        f.TrueGrayShading, f.RDarkShading,
                           f.GDarkShading, f.BDarkShading,    f.TrueGrayDarkShading, f.RGain,
                           f.GGain,        f.BGain,           f.TrueGrayGain};
  Debug::LogToFile("  *pKRMFP_RawFormat\n<{");
  for (int i = 0; i < 19; i++) Debug::LogToFile("  pKRMFP_RawFormat->%s=%u", kNames[i], values[i]);
  Debug::LogToFile("  }>");
}

// Sizes are logged as the raw numbers from the record; they are not multiplied by BytesPerUnit
// here.
void DumpFLASHRAMINFO(const FLASHRAMINFO* pFLASHRAMINFO) {
  if (Off() || !pFLASHRAMINFO) return;
  FLASHRAMINFO f;
  memcpy(&f, pFLASHRAMINFO, sizeof f);
  Debug::LogToFile("  *pFLASHRAMINFO\n<{");
  Debug::LogToFile("  pFLASHRAMINFO->BytesPerUnit=%u", f.BytesPerUnit);
  Debug::LogToFile("  pFLASHRAMINFO->Ability1=0x%02x", f.Ability1);
  // Writes all eight entries, zeros included, so the number of lines is the same for every record
  // and the index shows which entry a size belongs to.
  for (int i = 0; i < 8; i++) Debug::LogToFile("  pFLASHRAMINFO->FlashRamSize[%d]=%u", i, f.FlashRamSize[i]);
  Debug::LogToFile("  pFLASHRAMINFO->x_type=%u", f.x_type);
  Debug::LogToFile("  }>");
}

// Logs five statistics for three channels, 15 lines in all, through a small table of names and
// array pointers.
void DumpRAWDATAINFO(const RAWDATAINFO* pRawDataInfo) {
  if (Off() || !pRawDataInfo) return;
  RAWDATAINFO r;
  memcpy(&r, pRawDataInfo, sizeof r);
  static const char kChannel[3] = {'R', 'G', 'B'};
  Debug::LogToFile("  *pRawDataInfo\n<{");
  // Hex without padding, unlike Ability1 in DumpFLASHRAMINFO: a value of 5 prints as 0x5 here and
  // as 0x05 there.
  Debug::LogToFile("  pRawDataInfo->Ability1=0x%X", r.Ability1);
  // Each row pairs a label with a pointer into the local copy r, not into the caller's record. The
  // rows are therefore valid just within this call, which is why the table is not static like
  // kChannel.
  const struct {
    const char* name;
    const WORD* v;
  } rows[5] = {{"max", r.max}, {"min", r.min}, {"ave", r.ave}, {"maxIndex", r.maxIndex}, {"minIndex", r.minIndex}};
  // The rows form the outer loop, so the three channels of one statistic stand together. In the
  // second row, c = 2 prints min[2] with the letter B and the value r.min[2]. The arrays must have
  // at least three entries, in the order R, G, B that kChannel assumes.
  for (const auto& row : rows)
    for (int c = 0; c < 3; c++) Debug::LogToFile("  pRawDataInfo->%s[%d] %c=%u", row.name, c, kChannel[c], row.v[c]);
  Debug::LogToFile("  }>");
}

// The one dump here that puts a meaning beside a number: the file type is followed by its name.
void DumpBACKUPINFO(const KRMFP_BackupInfo* pBackupInfo) {
  if (Off() || !pBackupInfo) return;
  KRMFP_BackupInfo b;
  memcpy(&b, pBackupInfo, sizeof b);
  Debug::LogToFile("  *pBackupInfo\n<{");
  Debug::LogToFile("  pBackupInfo->BDfileSize=%u", b.BDfileSize);
  // The number is printed in all three branches, so a type this code does not know is still
  // logged: 2 gives "2 (**undefined**)". A new type needs its own branch before the last one.
  if (b.BDfileType == 0)
    Debug::LogToFile("  pBackupInfo->BDfileType=%u (COPY)", b.BDfileType);
  else if (b.BDfileType == 1)
    Debug::LogToFile("  pBackupInfo->BDfileType=%u (PRINT)", b.BDfileType);
  else
    Debug::LogToFile("  pBackupInfo->BDfileType=%u (**undefined**)", b.BDfileType);
  // Closes the bracket opened by the first line. There is no early return between the two, so an
  // opening line without this one means the dump was cut short.
  Debug::LogToFile("  }>");
}
