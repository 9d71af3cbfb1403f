// Random device streams through the tag-stream parser, every accessor and the
// ability builders: no crash, no sanitizer report, only KRMFP_Error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/abilities.h"
#include "driver/bitstream.h"
#include "driver/krmfp_error.h"
#include "driver/tagstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  /* The first byte chooses how many of the bytes that follow are capability
   * bits; the rest is the tag stream. */
  size_t capBytes = size ? data[0] % 8 : 0;
  if (size < 1 + capBytes) return 0;
  std::vector<uint8_t> caps(data + 1, data + 1 + capBytes);
  std::vector<uint8_t> stream(data + 1 + capBytes, data + size);
  try {
    KRMFP_TagStream s(stream.data(), stream.size());
    for (DWORD n = 0; n < s.getTagNumber(); n++) {
      QWORD v = 0;
      try { s.LoadQWORD_Max(&v, n); } catch (const KRMFP_Error&) {}
      try {
        DWORD count = s.getDataSize(n) / KRMFP_DataType::SizeOfDataType(s.getDataType(n));
        std::vector<QWORD> all(count + 1);
        s.LoadQWORDs(all.data(), n);
        s.SavenQWORDs(all.data(), n, count / 2);
        s.SaveQWORD(&v, n, count ? count - 1 : 0);
      } catch (const KRMFP_Error&) {}
      char text[16] = {};
      s.Loadchars(text, n, sizeof text);
      s.Loadnchars(text, n, sizeof text);
      s.Savenchars(text, n, sizeof text);
      s.Savechars(text, n, sizeof text);
      if (n % 3 == 0) s.ZeroData(n);
    }
    std::vector<uint8_t> out(s.getTagStreamSize());
    s.getTagStream(out.data());
    KRMFP_TagStream again(out.data(), out.size());
    if (again.getTagNumber() != s.getTagNumber()) __builtin_trap();

    KRMFP_TagStream info(stream.data(), stream.size());
    SCANNERABILITY a;
    SCANNERABILITYEX ax;
    try { BuildScannerAbility(&info, &a); } catch (const KRMFP_Error&) {}
    if (!caps.empty()) {
      KRMFP_BitStream bits(caps.data(), caps.size());
      try { BuildScannerAbilityEx(&info, &bits, &ax); } catch (const KRMFP_Error&) {}
    }
  } catch (const KRMFP_Error&) {
  }
  return 0;
}
