// CRC-32C (Castagnoli), the checksum the index file's verdict records carry,
// and its masked form. A CRC of data that itself holds CRCs is weak, so a
// stored CRC is masked (rotated and offset) as log formats commonly do.
#ifndef KORVEX_UTIL_CRC32C_H
#define KORVEX_UTIL_CRC32C_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvex {

namespace crc32c_detail {

// 0x82F63B78 is the Castagnoli polynomial in reflected form.
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0);
    table[i] = crc;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace crc32c_detail

// The CRC of `data` continued from `crc`, the CRC of what came before it
// (0 for nothing).
constexpr uint32_t crc32c_extend(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i)
    crc = crc32c_detail::kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

inline constexpr uint32_t kCrcMaskDelta = 0xA282EAD8;

constexpr uint32_t crc32c_mask(uint32_t crc) { return ((crc >> 15) | (crc << 17)) + kCrcMaskDelta; }

}  // namespace korvex

#endif  // KORVEX_UTIL_CRC32C_H
