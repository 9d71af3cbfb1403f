/*
 * tag_streams.h - builders of device tag streams and capability bits for tests
 *
 *   TagStreamBuilder   Add(tag, type, values), AddText(tag, text), AddRaw(tag, size, type, bytes)
 *   CapabilityBits     set bit numbers -> capability bytes
 *   DeviceInfoStream   a typical device-information stream of a duplex feeder scanner
 *
 * Values are written little-endian in the element width of their type code
 * (1, 2, 4 or 8 bytes; type 10 as numerator/denominator pairs).
 */
#ifndef TESTS_SUPPORT_TAG_STREAMS_H
#define TESTS_SUPPORT_TAG_STREAMS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tagtest {

inline unsigned ElementBytes(uint32_t type) {
  uint32_t t = type >= 302 ? type - 300 : type >= 102 ? type - 100 : type;
  switch (t) {
    case 2: case 6: return 1;
    case 3: case 7: return 2;
    case 4: case 8: case 11: return 4;
    default: return 8;
  }
}

class TagStreamBuilder {
 public:
  TagStreamBuilder& AddRaw(uint32_t tag, uint32_t size, uint32_t type, const std::vector<uint8_t>& data) {
    Put32(tag);
    Put32(size);
    Put32(type);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  TagStreamBuilder& Add(uint32_t tag, uint32_t type, std::initializer_list<uint64_t> values) {
    unsigned w = ElementBytes(type);
    std::vector<uint8_t> data;
    for (uint64_t v : values)
      for (unsigned i = 0; i < w; i++) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return AddRaw(tag, static_cast<uint32_t>(data.size()), type, data);
  }
  /* A text tag (type 1) of exactly `size` bytes, zero-filled after the text. */
  TagStreamBuilder& AddText(uint32_t tag, const std::string& text, uint32_t size = 0) {
    if (size == 0) size = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> data(size, 0);
    memcpy(data.data(), text.data(), text.size() < size ? text.size() : size);
    return AddRaw(tag, size, 1, data);
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> CapabilityBits(std::initializer_list<unsigned> bits, size_t bytes = 4) {
  std::vector<uint8_t> out(bytes, 0);
  for (unsigned b : bits)
    if (b / 8 < bytes) out[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
  return out;
}

/* Flatbed and duplex feeder, line art, gray from green, true gray and colour,
 * 150..600 dpi, overscan at the head. */
inline std::vector<uint8_t> DeviceInfoStream() {
  return TagStreamBuilder()
      .AddText(1, "KRVENDOR", 12)
      .AddText(2, "MODEL-X1", 20)
      .AddText(5, "1.02", 8)
      .Add(7, 3, {150, 300, 600})
      .Add(8, 3, {150, 300, 600, 1200})
      .Add(9, 3, {0, 1, 3})
      .Add(10, 3, {0, 2, 4, 5})
      .Add(11, 2, {1})
      .Add(12, 2, {4})
      .Add(13, 2, {16})
      .Add(16, 3, {2550})
      .Add(17, 3, {3508})
      .Add(18, 3, {2550, 2480})
      .Add(19, 3, {4200})
      .Add(22, 3, {600})
      .Add(35, 3, {30})
      .Bytes();
}

}  // namespace tagtest

#endif /* TESTS_SUPPORT_TAG_STREAMS_H */
