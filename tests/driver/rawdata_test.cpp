/*
 * rawdata_test.cpp - raw sensor data and sensor statistics against the
 * emulator: the raw parameter record, raw formats, reduction to 8-bit
 * interleaved samples and the statistics of one captured line
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device_fixture.h"

namespace {

using scanemu::ScannerModel;

/* PixelPerLine, LineCount, BitsPerPixel, FirstEff, LastEff, SideEdge, Ability. */
std::array<uint16_t, 19> Format(uint16_t ppl, uint16_t lines, uint16_t bpp, uint16_t ability = 0, uint16_t first = 0,
                                uint16_t last = 0, uint16_t side = 0) {
  // The argument order differs from the record: ability is passed fourth but stored in f[6].
  // Format(100, 1, 24, 0x0018, 10, 90, 4) puts 10, 90 and 4 in f[3] to f[5]. The remaining 12
  // entries stay 0.
  std::array<uint16_t, 19> f{};
  f[0] = ppl;
  f[1] = lines;
  f[2] = bpp;
  f[3] = first;
  f[4] = last;
  f[5] = side;
  f[6] = ability;
  return f;
}

// Filters the device's command log for raw-data reads and returns their DataSize values in sending
// order. If cls is given it receives the class of the last such read, and is left alone when there
// is none.
std::vector<uint64_t> RawReadSizes(ScannerModel& m, uint16_t* cls = nullptr) {
  std::vector<uint64_t> sizes;
  for (const auto& c : m.Commands()) {
    if ((c[20] | (c[21] << 8)) != 0x1006) continue;
    uint64_t s = 0;
    // DataSize is a 64-bit number at bytes 8 to 15 of the block, low byte first.
    for (int i = 0; i < 8; ++i) s |= static_cast<uint64_t>(c[8 + i]) << (8 * i);
    sizes.push_back(s);
    if (cls) *cls = static_cast<uint16_t>(c[22] | (c[23] << 8));
  }
  return sizes;
}

// The three exposures and gains differ from one another so that swapped channels are noticed, and
// the negative step count checks that the sign survives.
SetRawDataControl Control(BYTE mode) {
  SetRawDataControl c;
  memset(&c, 0, sizeof(c));
  c.resolution = 300;
  c.rExposure = 3;
  c.gExposure = 1;
  c.bExposure = 2;
  c.rGain = 7;
  c.gGain = 8;
  c.bGain = 9;
  c.carriageSteps = -5;
  c.lenseSteps = 77;
  c.RawDataMode = mode;
  return c;
}

TEST(RawData, ParameterRecordFromTheApplication) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  // 9 is not taken over as it stands: the record built afterwards has Shading 2, whereas the later
  // call with 3 stores 3.
  ASSERT_TRUE(d.ShadingCalibration(9));
  SetRawDataControl c = Control(7);
  ASSERT_TRUE(d.SendRawDataControl(&c));
  const KRMFP_RawParameter& p = d.RawParameter();
  EXPECT_EQ(+p.LineNumber, 10);
  EXPECT_EQ(+p.Resolution, 300);
  // An exposure arrives in the record times 100, in 8 bits. Red 3 gives 300, which wraps to 300 -
  // 256 = 44; green 1 and blue 2 fit as 100 and 200.
  EXPECT_EQ(+p.RExposure, 44) << "300 kept to 8 bits";
  EXPECT_EQ(+p.GExposure, 100);
  EXPECT_EQ(+p.BExposure, 200);
  EXPECT_EQ(+p.TrueGrayExposure, 100);
  EXPECT_EQ(+p.RGain, 7);
  EXPECT_EQ(+p.BGain, 9);
  EXPECT_EQ(+p.TrueGrayGain, 100);
  EXPECT_EQ(+p.CarriageSteps, -5);
  EXPECT_EQ(+p.ScanMode, 5);
  EXPECT_EQ(+p.Shading, 2);
  ASSERT_TRUE(d.ShadingCalibration(3));
  EXPECT_EQ(+d.RawParameter().Shading, 3);
  SCANNERABILITYEX ex;
  ASSERT_TRUE(d.GetScannerAbilityEx(&ex));
  const WORD gray = (ex.ScannerCapability & 0x10) ? 4 : 2; /* true gray when the device has it */
  // Modes 0 and 1 share ScanMode 0, and mode 3 gives 5, the value mode 7 gave above.
  for (auto [mode, expected] : {std::pair<BYTE, WORD>{0, 0}, {1, 0}, {2, gray}, {3, 5}}) {
    c = Control(mode);
    d.SendRawDataControl(&c);
    EXPECT_EQ(+d.RawParameter().ScanMode, expected) << int(mode);
  }
  const std::vector<uint16_t> ops = e.model.OpCodes();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x0027), 0) << "the record is only kept, nothing is sent";
}

TEST(RawData, InfoSendsTheParameterAndSizesTheCapture) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  SetRawDataControl c = Control(3);
  d.SendRawDataControl(&c);
  e.model.SetRawFormat(Format(5100, 10, 24));
  FLASHRAMINFO info;
  // The 0xEE fill means that the zeros expected below must have been written by the call.
  memset(&info, 0xEE, sizeof(info));
  ASSERT_TRUE(d.ReadFlashRAMInfo(&info));
  EXPECT_EQ(+info.BytesPerUnit, 1);
  EXPECT_EQ(+info.Ability1, 4);
  EXPECT_EQ(+info.x_type, 0);
  // 5100 pixels by 10 lines by 3 bytes is 153000, reported in slot 2 alone.
  EXPECT_EQ(+info.FlashRamSize[2], 5100u * 10u * 3u);
  for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(+info.FlashRamSize[i], 0u);
  const std::vector<uint8_t> sent = e.model.LastWrite(0x0027, 0);
  ASSERT_EQ(sent.size(), 32u);
  // This is where the record kept by SendRawDataControl reaches the device: ReadFlashRAMInfo sends
  // its 32 bytes unchanged.
  EXPECT_EQ(memcmp(sent.data(), &d.RawParameter(), 32), 0);
  EXPECT_EQ(+d.RawFormat().PixelPerLine, 5100);
}

TEST(RawData, Gray8BitReadsWholeLinesInPiecesUnderOneMiB) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  SetRawDataControl c = Control(1);
  d.SendRawDataControl(&c);
  e.model.SetRawFormat(Format(5000, 300, 8));
  FLASHRAMINFO info;
  ASSERT_TRUE(d.ReadFlashRAMInfo(&info));
  const DWORD size = 5000 * 300;
  std::vector<BYTE> out(size + 16, 0xEE);
  // Drops what ReadFlashRAMInfo has sent, so the sizes collected below come from ReadFlashRAMData
  // alone.
  e.model.ClearLog();
  ASSERT_TRUE(d.ReadFlashRAMData(out.data(), size, 0));
  const std::vector<uint64_t> pieces = RawReadSizes(e.model);
  ASSERT_EQ(pieces.size(), 2u);
  // 1048576 / 5000 leaves 209 whole lines, 1045000 bytes, for the first piece. The second takes
  // the other 91 lines, 455000 bytes.
  EXPECT_EQ(pieces[0], 209u * 5000u) << "the largest multiple of a line under 1 MiB";
  EXPECT_EQ(pieces[0] + pieces[1], size);
  // Runs across the seam between the pieces, so the second must continue at byte 1045000 of both
  // the buffer and the capture.
  for (DWORD i = 0; i < size; ++i) ASSERT_EQ(out[i], ScannerModel::RawByte(0, i)) << i;
  for (DWORD i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "nothing past the caller's size";
}

/* 48-bit colour fetched channel by channel: each plane's 16-bit samples lose
 * their low byte and the planes are interleaved. */
TEST(RawData, Colour48BitChannelByChannel) {
  DeviceOnEmulator e;
  CQT5820& d = *e.device;
  SetRawDataControl c = Control(3);
  d.SendRawDataControl(&c);
  // Ability bit 0x0001 selects the channel-by-channel transfer.
  e.model.SetRawFormat(Format(10, 2, 48, 0x0001));
  FLASHRAMINFO info;
  ASSERT_TRUE(d.ReadFlashRAMInfo(&info));
  const DWORD size = 10 * 2 * 3;
  std::vector<BYTE> out(size + 8, 0xEE);
  e.model.ClearLog();
  ASSERT_TRUE(d.ReadFlashRAMData(out.data(), size, 0));
  // Only the sum is checked; how the planes are divided into reads is left open.
  uint64_t total = 0;
  for (uint64_t s : RawReadSizes(e.model)) total += s;
  EXPECT_EQ(total, 2u * size) << "twice the 8-bit size is fetched";
  // A plane is 20 samples of 2 bytes, 40 bytes. The high byte of a sample is its second one, hence
  // the + 1: for i = 7 and ch = 1, out[22] comes from capture byte 40 + 14 + 1 = 55.
  const uint64_t plane = 2 * size / 3;
  for (DWORD i = 0; i < size / 3; ++i)
    for (int ch = 0; ch < 3; ++ch)
      ASSERT_EQ(out[3 * i + ch], ScannerModel::RawByte(0, ch * plane + 2 * i + 1)) << i << " " << ch;
  for (DWORD i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
}

TEST(RawData, Gray16BitAndColour24BitLinePlanar) {
  {
    DeviceOnEmulator e;
    SetRawDataControl c = Control(2);
    e.device->SendRawDataControl(&c);
    e.model.SetRawFormat(Format(8, 3, 16));
    FLASHRAMINFO info;
    ASSERT_TRUE(e.device->ReadFlashRAMInfo(&info));
    std::vector<BYTE> out(24);
    ASSERT_TRUE(e.device->ReadFlashRAMData(out.data(), 24, 0));
    // 24 samples of two bytes shrink to 24 bytes, each the high byte at an odd offset.
    for (DWORD i = 0; i < 24; ++i) EXPECT_EQ(out[i], ScannerModel::RawByte(0, 2 * i + 1));
  }
  {
    /* Device information tag 21 = 1: colour arrives line planar. */
    std::vector<uint8_t> dev = scanemu::DefaultDeviceInformation();
    // The tag has to be in place before the device object is built, as the information is handed
    // to its constructor.
    scanemu::AppendTagU16s(&dev, 21, {1});
    DeviceOnEmulator e(true, dev);
    SetRawDataControl c = Control(3);
    e.device->SendRawDataControl(&c);
    e.model.SetRawFormat(Format(4, 2, 24));
    FLASHRAMINFO info;
    ASSERT_TRUE(e.device->ReadFlashRAMInfo(&info));
    std::vector<BYTE> out(24);
    ASSERT_TRUE(e.device->ReadFlashRAMData(out.data(), 24, 0));
    for (DWORD line = 0; line < 2; ++line)
      for (DWORD i = 0; i < 4; ++i)
        for (DWORD ch = 0; ch < 3; ++ch)
          EXPECT_EQ(out[line * 12 + 3 * i + ch], ScannerModel::RawByte(0, line * 12 + ch * 4 + i));
  }
}

TEST(RawData, FormatsThatCannotBeSizedAreRefused) {
  struct Case {
    BYTE mode;
    std::array<uint16_t, 19> format;
    bool readInfo;
  } cases[] = {
      {1, Format(100, 2, 8), false},        /* no format read yet */
      {1, Format(100, 2, 12), true},        /* 12-bit gray */
      {3, Format(100, 2, 8), true},         /* colour with gray depth */
      {1, Format(100, 2, 24), true},        /* gray with colour depth */
      {1, Format(0, 2, 8), true},           /* bytes per line 0 */
      {1, Format(100, 2, 8, 0x0002), true}, /* no raw data */
  };
  for (const Case& k : cases) {
    DeviceOnEmulator e;
    SetRawDataControl c = Control(k.mode);
    e.device->SendRawDataControl(&c);
    e.model.SetRawFormat(k.format);
    FLASHRAMINFO info;
    // The format is known to the driver only after this call, so the first row is refused although
    // its format is valid. For the other rows the call succeeds even with an unusable format; the
    // refusal is left to ReadFlashRAMData.
    if (k.readInfo) {
      ASSERT_TRUE(e.device->ReadFlashRAMInfo(&info));
    }
    e.model.ClearLog();
    std::vector<BYTE> out(400, 0xEE);
    EXPECT_FALSE(e.device->ReadFlashRAMData(out.data(), 400, 0));
    EXPECT_EQ(StatusOf(*e.device), std::make_pair(2005L, 151));
    // The refusal must come before any raw-data read goes out to the device.
    EXPECT_TRUE(RawReadSizes(e.model).empty());
  }
}

TEST(RawData, WriteSendsTheBlock) {
  DeviceOnEmulator e;
  std::vector<BYTE> block = {1, 2, 3, 4, 5};
  ASSERT_TRUE(e.device->WriteFlashRAMData(block.data(), 5, 0));
  EXPECT_EQ(e.model.LastWrite(0x0028, 0), std::vector<uint8_t>(block.begin(), block.end()));
}

RAWDATAINFO StatsOf(DeviceOnEmulator& e, BYTE method = 0) {
  RAWDATAINFO info;
  memset(&info, 0, sizeof(info));
  // The marker 0x7777 shows whether GetRawDataInfo wrote an index or left the caller's value in
  // place.
  for (int c = 0; c < 3; ++c) info.maxIndex[c] = info.minIndex[c] = 0x7777;
  info.ScanMethod = method;
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(e.device->GetRawDataInfo(&info));
  return info;
}

TEST(RawData, StatisticsOfAnInterleavedLine) {
  DeviceOnEmulator e;
  /* 8 pixels of 24 bits: offsets 9i, 9i+3, 9i+6 as the device lays them out;
   * beyond the 24 bytes fetched nothing is read. */
  std::vector<uint8_t> line(24, 50);
  line[9] = 200;  /* red of pixel 1 */
  line[12] = 3;   /* green of pixel 1 */
  line[15] = 250; /* blue of pixel 1 */
  line[18] = 1;   /* red of pixel 2 */
  e.model.SetRawData(line);
  e.model.SetRawFormat(Format(8, 1, 24));
  RAWDATAINFO info = StatsOf(e, 4);
  EXPECT_EQ(+info.Ability1, 3u);
  EXPECT_EQ(+info.max[0], 200);
  EXPECT_EQ(+info.maxIndex[0], 1);
  EXPECT_EQ(+info.min[0], 1);
  EXPECT_EQ(+info.minIndex[0], 2);
  EXPECT_EQ(+info.min[1], 3);
  EXPECT_EQ(+info.max[2], 250);
  EXPECT_EQ(+info.ave[0], 0);
  // GetRawDataInfo sends a parameter record of its own; SendRawDataControl was not called here.
  const std::vector<uint8_t> p = e.model.LastWrite(0x0027, 0);
  ASSERT_EQ(+p.size(), 32u);
  EXPECT_EQ(p[0], 1);                  /* one line */
  EXPECT_EQ(p[2] | (p[3] << 8), 600);  /* 600 dpi */
  EXPECT_EQ(p[4], 5);                  /* colour */
  EXPECT_EQ(p[6], 3);                  /* duplex source */
  EXPECT_EQ(p[16], 2);
  EXPECT_EQ(p[17], 1);
}

TEST(RawData, StatisticsOfZerosKeepMaxIndexAndFindMinAtTheFirstPixel) {
  DeviceOnEmulator e;
  e.model.SetRawData(std::vector<uint8_t>(3 * 100, 0));
  e.model.SetRawFormat(Format(100, 1, 24, 0x0018, 10, 90, 4));
  RAWDATAINFO info = StatsOf(e);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(+info.max[c], 0);
    // No sample exceeds the starting maximum of 0, so the index keeps the marker from StatsOf. The
    // minimum is recorded at the first pixel examined, and the equal zeros after it do not move
    // the index.
    EXPECT_EQ(+info.maxIndex[c], 0x7777);
    EXPECT_EQ(+info.min[c], 0);
    EXPECT_EQ(+info.minIndex[c], 10) << "effective pixels start at 10";
  }
}

TEST(RawData, StatisticsUseTheFreshFormatAndStayWithinTheData) {
  /* Channel by channel per the fresh format (the last ReadFlashRAMInfo said
   * nothing), and a wide 48-bit line planar layout whose offsets reach past
   * the bytes fetched: ASan would see any read beyond them. */
  std::vector<uint8_t> dev = scanemu::DefaultDeviceInformation();
  scanemu::AppendTagU16s(&dev, 21, {1});
  DeviceOnEmulator e(true, dev);
  // ReadFlashRAMInfo is not called on this device, so the layout can only come from the format
  // GetRawDataInfo fetches itself.
  e.model.SetRawFormat(Format(300, 1, 48, 0x0001));
  e.model.ClearLog();
  RAWDATAINFO info = StatsOf(e);
  std::vector<uint16_t> classes;
  for (const auto& c : e.model.Commands())
    if ((c[20] | (c[21] << 8)) == 0x1006) classes.push_back(static_cast<uint16_t>(c[22] | (c[23] << 8)));
  // One read per channel, told apart by the class field.
  EXPECT_EQ(classes, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_GT(+info.max[0], 0);

  DeviceOnEmulator f(true, dev);
  f.model.SetRawFormat(Format(4000, 1, 24));
  info = StatsOf(f);
  // The values depend on the emulator's pattern, so only their order is checked; the call mainly
  // has to stay inside the 12000 bytes of the line.
  EXPECT_LE(+info.min[0], +info.max[0]);

  DeviceOnEmulator g;
  g.model.SetRawFormat(Format(100, 1, 24, 0x0002));
  RAWDATAINFO none;
  memset(&none, 0, sizeof(none));
  // Called directly because StatsOf expects success. A device without raw data gives 2006 and 152
  // here, not the 2005 and 151 of ReadFlashRAMData.
  EXPECT_FALSE(g.device->GetRawDataInfo(&none));
  EXPECT_EQ(StatusOf(*g.device), std::make_pair(2006L, 152));
}

}  // namespace
