// Record dumps in the driver log: header, one line per field, closing line.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/debug.h"
#include "driver/event.h"
#include "driver/recorddump.h"

namespace {

using Lines = std::vector<std::string>;

// Gives each test its own folder, configuration and log file, so the dumps can be checked through
// the text they leave in the log. A test fills a record, calls a dump function and compares what
// Read returns; since Read hands out new messages once, several dumps in one test can be checked
// one after another.
class RecordDump : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/recorddump_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    chmod(dir_.c_str(), 0700);
    std::string conf = dir_ + "/Debug.conf";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // InitializeDbg runs.
    std::ofstream(conf) << "DebugLevel 1\n";
    chmod(conf.c_str(), 0600);
    // The root folder has to be set before InitializeDbg, which opens the log that Read later
    // looks for in dir_.
    Debug::SetRootFolder(dir_.c_str());
    base_ = "RecordDump" + std::to_string(getpid());
    Debug::InitializeDbg(base_.c_str());
    // Starting the log writes lines of its own; taking them here makes index 0 of a test's first
    // Read the header of its first dump.
    Skip();
  }
  void TearDown() override {
    /* The log lock's name carries this process's id: leave nothing of it. */
    if (Debug::m_pDebugLogEvent != nullptr) {
      char marker[160];
      // Both names are derived from m_pDebugLogEvent, so the marker and the semaphore are removed
      // before TerminateDbg ends the logging.
      if (Event::BuildMarkerPath(Debug::m_pDebugLogEvent->GetName(), marker, sizeof(marker))) unlink(marker);
      sem_unlink(Debug::m_pDebugLogEvent->GetName());
    }
    Debug::TerminateDbg();
    // The level and the root folder belong to the process, not to the fixture, and would otherwise
    // carry over into the next test.
    Debug::dwDebugLevel = 0;
    Debug::SetRootFolder(nullptr);
    std::system(("rm -rf " + dir_).c_str());
  }
  /* Messages written since the last call, without time prefix and "\r\n". */
  Lines Read() {
    // The file is read from its start on each call, and the messages already handed out are
    // skipped by count. Binary mode keeps "\r\n" as it was written.
    std::ifstream f(dir_ + "/" + base_ + ".txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string all = ss.str();
    Lines out;
    size_t pos = 0, seen = 0;
    while (true) {
      // Messages end in "\r\n", so the single '\n' inside a header such as "*pScannerAbility\n<{"
      // does not split it: the header counts as one entry.
      size_t end = all.find("\r\n", pos);
      // A tail without "\r\n" is neither returned nor counted, so a later call can still pick it
      // up whole.
      if (end == std::string::npos) break;
      std::string line = all.substr(pos, end - pos);
      size_t tab = line.find('\t');
      if (seen++ >= consumed_) out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
      pos = end + 2;
    }
    consumed_ = seen;
    return out;
  }
  void Skip() { Read(); }  // the banner lines

  std::string dir_, base_;
  size_t consumed_ = 0;
};

}  // namespace

TEST_F(RecordDump, ScannerAbilityLineByLine) {
  SCANNERABILITY a;
  // Clearing the record first gives the fields not set below a known value, so they can be
  // expected as 0 or 0x00.
  memset(&a, 0, sizeof a);
  // The field is padded with spaces, which the dump cuts off: the log shows "ABC".
  memcpy(a.Model, "ABC     ", 8);
  memcpy(a.FirmwareVersion, "1.02", 4);
  a.OpticalRes = 600;
  a.MaxXRes = 1200;
  a.MaxYRes = 2400;
  // Shown bit by bit with the highest bit first: 0x89 is 10001001.
  a.DataWidth = 0x89;
  a.HasExtendAbility = 1;
  a.ImageType = 0xA0;
  a.ScanMethod = 0xE4;
  a.FlatbedMaxWidth = 2550;
  // The largest 16-bit value; it would come out as -1 if it were printed as signed.
  a.ADFMaxLength = 65535;
  a.Reserved1 = 0x77;  // not shown
  a.ButtonNumber = 0x1F;
  DumpSCANNERABILITY(&a);
  const Lines expected = {
      "  *pScannerAbility\n<{",
      "  pScannerAbility->Model=ABC",
      "  pScannerAbility->FirmwareVersion=1.02",
      "  pScannerAbility->OpticalRes=600",
      "  pScannerAbility->MaxXRes=1200",
      "  pScannerAbility->MaxYRes=2400",
      "  pScannerAbility->DataWidth=[10001001]",
      "  pScannerAbility->HasExtendAbility=0x01",
      "  pScannerAbility->ImageType=[10100000]",
      "  pScannerAbility->ScanMethod=[11100100]",
      "  pScannerAbility->FlatbedMaxWidth=2550",
      "  pScannerAbility->FlatbedMaxLength=0",
      "  pScannerAbility->ADFMaxWidth=0",
      "  pScannerAbility->ADFMaxLength=65535",
      "  pScannerAbility->HalftoneNum=0x00",
      "  pScannerAbility->HighShadow=0x00",
      "  pScannerAbility->Invert=0x00",
      "  pScannerAbility->TransparencyMaxWidth=0",
      "  pScannerAbility->TransparencyMaxLength=0",
      "  pScannerAbility->ButtonNumber=0x1f",
      "  }>",
  };
  // Comparing the whole list also fixes the order of the fields and shows that Reserved1 leaves no
  // line.
  EXPECT_EQ(Read(), expected);
  memcpy(a.Model, "MODELXYZ", 8);  // eight characters, no terminator: logged whole
  DumpSCANNERABILITY(&a);
  EXPECT_EQ(Read()[1], "  pScannerAbility->Model=MODELXYZ");
}

TEST_F(RecordDump, ScannerAbilityEx) {
  SCANNERABILITYEX a;
  memset(&a, 0, sizeof a);
  memcpy(a.VendorName, "VEND        ", 12);
  memcpy(a.ModelName, "                    ", 20);  // spaces only: empty
  memcpy(a.FirmwareVersion, "1.0", 3);
  memcpy(a.PortType, "USB", 3);
  memcpy(a.PortAddress, "None", 4);
  // Eight different values show both the order of the elements and that they share one line,
  // unlike Reserved, whose elements get a line each.
  for (int i = 0; i < 8; i++) a.HalftoneIndex[i] = static_cast<BYTE>(i + 1);
  // Bits 31 and 0 are set, so both ends of the 32 digits are checked.
  a.ScannerCapability = 0x80000001;
  a.ScanMethod = 0x12E4;
  a.LineartPixelBound = 16;
  // 513 is 0x0201; with its two bytes swapped it would read 258.
  a.ExtIndex = 513;
  a.YCbCrCapability = 3;
  a.Reserved[4] = 200;
  DumpSCANNERABILITYEX(&a);
  Lines got = Read();
  // ASSERT, because the fixed indexes below would run past the end of a shorter list. The 46
  // entries are the header, 44 field lines and the closing line.
  ASSERT_EQ(got.size(), 46u);
  EXPECT_EQ(got[0], "  *pScannerAbilityEx\n<{");
  EXPECT_EQ(got[1], "  pScannerAbilityEx->VendorName=VEND");
  EXPECT_EQ(got[2], "  pScannerAbilityEx->ModelName=");
  EXPECT_EQ(got[3], "  pScannerAbilityEx->FirmwareVersion=1.0");
  EXPECT_EQ(got[4], "  pScannerAbilityEx->PortType=USB");
  EXPECT_EQ(got[5], "  pScannerAbilityEx->PortAddress=None");
  EXPECT_EQ(got[6], "  pScannerAbilityEx->HalftoneIndex[8]=1 2 3 4 5 6 7 8");
  EXPECT_EQ(got[7], "  pScannerAbilityEx->ScannerCapability=[10000000000000000000000000000001]");
  EXPECT_EQ(got[19], "  pScannerAbilityEx->ScanMethod=[0001001011100100]");
  EXPECT_EQ(got[24], "  pScannerAbilityEx->LineartPixelBound=16");
  EXPECT_EQ(got[36], "  pScannerAbilityEx->ExtIndex=513");
  EXPECT_EQ(got[37], "  pScannerAbilityEx->YCbCrCapability=[00000011]");
  EXPECT_EQ(got[40], "  pScannerAbilityEx->Reserved[0]=0");
  EXPECT_EQ(got[44], "  pScannerAbilityEx->Reserved[4]=200");
  EXPECT_EQ(got[45], "  }>");
}

TEST_F(RecordDump, ScanParameterAndWindow) {
  SCANPARAMETER p;
  memset(&p, 0, sizeof p);
  p.PixelNum = 2500;
  p.ScanMode = 2;
  // Contrast and lensPosition are given negative values to show that the dump keeps their sign.
  p.Contrast = -5;
  p.ExtScanParam = 0x8020;  // bits 15 and 5
  p.XRes = 300;
  p.lensPosition = -3;
  p.byTotalpages = 9;
  p.Reserved[0] = 0xFF;  // not shown
  p.EnableBatchScan = 1;
  p.wPaperLength = 16800;
  p.ExtSize = 4;
  DumpSCANPARAMETER(&p);
  Lines got = Read();
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[5], "  pScanParameter->PixelNum=2500");
  EXPECT_EQ(got[7], "  pScanParameter->ScanMode=2");
  EXPECT_EQ(got[11], "  pScanParameter->Contrast=-5");
  EXPECT_EQ(got[19], "  pScanParameter->ExtScanParam=[1000000000100000]");
  EXPECT_EQ(got[23], "  pScanParameter->XRes=300");
  EXPECT_EQ(got[28], "  pScanParameter->lensPosition=-3");
  EXPECT_EQ(got[30], "  pScanParameter->byTotalpages=9");
  // This line follows byTotalpages directly, so nothing was logged for Reserved in between.
  EXPECT_EQ(got[31], "  pScanParameter->EnableBatchScan=1");
  EXPECT_EQ(got[32], "  pScanParameter->wPaperLength=16800");
  EXPECT_EQ(got[34], "  pScanParameter->ExtSize=4");

  KRMFP_ScanWindow w;
  memset(&w, 0, sizeof w);
  w.XRes = 300;
  w.XStart = 150;
  w.Width = 2504;
  w.MaxPaperLength = 4200;
  w.ImageSource = 3;
  // The bit field is logged at its full 16 digits, with leading zeros.
  w.ADFCapability = 0x5;
  w.PagesPerJob = 2;
  DumpKRMFP_ScanWindow(&w);
  const Lines expected = {
      "  *pKRMFP_ScanWindow\n<{",
      "  pKRMFP_ScanWindow->XRes=300",
      "  pKRMFP_ScanWindow->YRes=0",
      "  pKRMFP_ScanWindow->XStart=150",
      "  pKRMFP_ScanWindow->YStart=0",
      "  pKRMFP_ScanWindow->Width=2504",
      "  pKRMFP_ScanWindow->Length=0",
      "  pKRMFP_ScanWindow->MaxPaperLength=4200",
      "  pKRMFP_ScanWindow->ImageSource=3",
      "  pKRMFP_ScanWindow->ImageMode=0",
      "  pKRMFP_ScanWindow->ADFCapability=[0000000000000101]",
      "  pKRMFP_ScanWindow->CompressType=0",
      "  pKRMFP_ScanWindow->PagesPerJob=2",
      "  }>",
  };
  EXPECT_EQ(Read(), expected);
}

TEST_F(RecordDump, NvmAndPreGamma) {
  NVMDATA d;
  memset(&d, 0, sizeof d);
  // Above 2147483647, the largest signed 32-bit value, so a signed format would show a negative
  // number.
  d.PadScanCount = 4000000000u;
  d.BornYear = 2024;
  memcpy(d.SN, "SN0123456789ABCDEFGHIJKL", 24);  // fills the field: no terminator
  d.PowerSavingTime = 15;
  d.JamCount = 3;
  memcpy(d.ModelText, "hidden", 6);
  DumpNVMDATA(&d);
  Lines got = Read();
  ASSERT_EQ(got.size(), 28u);
  EXPECT_EQ(got[1], "  pNVMDATA->PadScanCount=4000000000");
  EXPECT_EQ(got[13], "  pNVMDATA->BornYear=2024");
  // The text stops after its 24 characters although no terminator follows, and PowerSavingTime
  // starts on the next line.
  EXPECT_EQ(got[21], "  pNVMDATA->SN=SN0123456789ABCDEFGHIJKL");
  EXPECT_EQ(got[22], "  pNVMDATA->PowerSavingTime=15");
  EXPECT_EQ(got[26], "  pNVMDATA->JamCount=3");
  // ModelText was filled in but must not reach the log, on whatever line.
  for (const auto& l : got) EXPECT_EQ(l.find("hidden"), std::string::npos);

  PRE_GAMMA_INDEX g;
  memset(&g, 0, sizeof g);
  g.SelectedCCD = 2;
  g.SelectedChannel = 3;
  g.SelectedMode = 1;
  g.SamplesPerGroup = 15;
  g.SelectedSeg = 9;
  DumpPRE_GAMMA_INDEX(&g);
  const Lines expected = {
      "  *pPRE_GAMMA_INDEX\n<{",           "  pPRE_GAMMA_INDEX->SelectedCCD=2",
      "  pPRE_GAMMA_INDEX->SelectedChannel=3", "  pPRE_GAMMA_INDEX->SelectedMode=1",
      "  pPRE_GAMMA_INDEX->BitsPerSample=0",   "  pPRE_GAMMA_INDEX->SamplesPerGroup=15",
      "  pPRE_GAMMA_INDEX->ResDenominator=0",  "  pPRE_GAMMA_INDEX->SelectedSeg=9",
      "  }>",
  };
  EXPECT_EQ(Read(), expected);
}

TEST_F(RecordDump, RawDataRecords) {
  SetRawDataControl c;
  memset(&c, 0, sizeof c);
  c.resolution = 600;
  c.carriageSteps = -100;
  c.RawDataMode = 3;
  DumpSetRawDataControl(&c);
  Lines got = Read();
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[1], "  pSetRawDataControl->resolution=600");
  EXPECT_EQ(got[8], "  pSetRawDataControl->carriageSteps=-100");
  EXPECT_EQ(got[10], "  pSetRawDataControl->RawDataMode=3");

  KRMFP_RawParameter r;
  memset(&r, 0, sizeof r);
  r.LineNumber = 10;
  r.Flag = 1;
  r.CarriageSteps = 77;  // not shown
  DumpKRMFP_RawParameter(&r);
  got = Read();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[1], "  pKRMFP_RawParameter->LineNumber=10");
  // The last field line, since entry 15 closes the record; CarriageSteps would need a line of its
  // own and the size check leaves no room for it.
  EXPECT_EQ(got[14], "  pKRMFP_RawParameter->Flag=1");

  KRMFP_RawFormat f;
  memset(&f, 0, sizeof f);
  f.PixelPerLine = 5100;
  f.TrueGrayGain = 9;
  DumpKRMFP_RawFormat(&f);
  got = Read();
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(got[1], "  pKRMFP_RawFormat->PixelPerLine=5100");
  EXPECT_EQ(got[19], "  pKRMFP_RawFormat->TrueGrayGain=9");

  FLASHRAMINFO fi;
  memset(&fi, 0, sizeof fi);
  fi.BytesPerUnit = 1;
  fi.Ability1 = 4;
  // The value does not fit in 16 bits, and element 2 is set so that the index in the logged name
  // is checked too.
  fi.FlashRamSize[2] = 153000;
  DumpFLASHRAMINFO(&fi);
  got = Read();
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[2], "  pFLASHRAMINFO->Ability1=0x04");
  EXPECT_EQ(got[5], "  pFLASHRAMINFO->FlashRamSize[2]=153000");

  RAWDATAINFO ri;
  memset(&ri, 0, sizeof ri);
  ri.Ability1 = 3;
  ri.max[1] = 250;
  ri.minIndex[2] = 77;
  DumpRAWDATAINFO(&ri);
  got = Read();
  ASSERT_EQ(got.size(), 18u);
  // One hex digit here, while FLASHRAMINFO logs its Ability1 as 0x04: the two records use
  // different formats.
  EXPECT_EQ(got[1], "  pRawDataInfo->Ability1=0x3");
  EXPECT_EQ(got[2], "  pRawDataInfo->max[0] R=0");
  // Elements 0, 1 and 2 of these arrays are logged with the letters R, G and B after the index.
  EXPECT_EQ(got[3], "  pRawDataInfo->max[1] G=250");
  EXPECT_EQ(got[16], "  pRawDataInfo->minIndex[2] B=77");
}

TEST_F(RecordDump, BackupInfoTypes) {
  KRMFP_BackupInfo b;
  memset(&b, 0, sizeof b);
  b.BDfileSize = 4096;
  DumpBACKUPINFO(&b);
  b.BDfileType = 1;
  DumpBACKUPINFO(&b);
  b.BDfileType = 7;
  DumpBACKUPINFO(&b);
  // One Read collects the three dumps. Each takes four entries (header, size, type, closing line),
  // so the types are at 2, 6 and 10.
  Lines got = Read();
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[1], "  pBackupInfo->BDfileSize=4096");
  EXPECT_EQ(got[2], "  pBackupInfo->BDfileType=0 (COPY)");
  EXPECT_EQ(got[6], "  pBackupInfo->BDfileType=1 (PRINT)");
  // A type without a name is still logged with its number.
  EXPECT_EQ(got[10], "  pBackupInfo->BDfileType=7 (**undefined**)");
}

TEST_F(RecordDump, NothingWithLoggingOffOrWithoutARecord) {
  DumpSCANNERABILITY(nullptr);
  DumpBACKUPINFO(nullptr);
  EXPECT_TRUE(Read().empty());
  // Switched off after the log was opened, which shows that the dumps follow the current level and
  // not the one read at the start.
  Debug::dwDebugLevel = 0;
  SCANNERABILITYEX a;
  memset(&a, 0, sizeof a);
  DumpSCANNERABILITYEX(&a);
  NVMDATA d;
  memset(&d, 0, sizeof d);
  DumpNVMDATA(&d);
  EXPECT_TRUE(Read().empty());
}
