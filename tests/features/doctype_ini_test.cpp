/*
 * doctype_ini_test.cpp - the variant's photo threshold from "Orvane.ini"
 *
 * A value above 255 is refused with a warning and 68 is kept, for the rest
 * of the process: the first call reads the key, later changes are not seen.
 * A record that names no section reads the identified scanner's section
 * (which outranks [Orvane]). One test per program, since the key is read
 * once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/dtdocumenttype.h"
#include "frame/identify.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/settings.h"
#include "orvane.h"
#include "support/settings_files.h"

namespace {

TEST(DocumentTypeIni, ThresholdAbove255KeepsTheDefault) {
  ScratchDir ini, logs;
  WriteTextFile(ini.file("Orvane.ini"),
                "[Orvane]\nDTMARLISLEPhotoThreshold=200\n[0AB1CDEF]\nDTMARLISLEPhotoThreshold=300\n");
  SetIniFolder(ini.path().c_str());
  SetMatchedDevice("0AB1CDEF", 8, OV_IDENTIFY_PRIORITY);
  SetDebugSettings(3, logs.path().c_str());
  IsMarlisle = 1;
  // border at level 100: a photo below a threshold of 101 and more, not with 68
  const int W = 400, H = 400;
  std::vector<char> page(size_t(W) * H, char(100));
  NIDATA ni{};
  ni.InImage.ScanMode = 2;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = W;
  ni.InImage.Line = H;
  ni.InImage.BytesPerLine = W;
  ni.InImage.XRes = ni.InImage.YRes = 100;
  long st = 1;
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  const std::string log = ReadTextFile(logs.file("DebugLog.Log"));
  EXPECT_EQ(CountOccurrences(log, "Warning!!Wrong INI value: DTMARLISLEPhotoThreshold=300, use the default value."),
            1);
  // a later value is not read again
  WriteTextFile(ini.file("Orvane.ini"), "[Orvane]\nDTMARLISLEPhotoThreshold=200\n");
  EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
  IsMarlisle = 0;
  SetMatchedDevice(nullptr, 0, 0);
  SetDebugSettings(0, "");
  SetIniFolder("");
}

}  // namespace
