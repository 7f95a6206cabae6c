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
// (0 for nothing), a byte at a time.
constexpr uint32_t crc32c_extend_bytewise(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i)
    crc = crc32c_detail::kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

#if defined(__x86_64__)
namespace crc32c_detail {

// The processor's own CRC-32C instruction, eight bytes a step: a lookup in
// an index checks every record it answers from, and a byte at a time that
// cost a cached re-check some 4% of its instructions.
__attribute__((target("sse4.2"))) inline uint32_t extend_sse42(uint32_t crc, const uint8_t* data,
                                                               size_t size) {
  uint64_t value = ~crc;
  for (; size >= 8; size -= 8, data += 8) {
    uint64_t word;
    __builtin_memcpy(&word, data, 8);
    value = __builtin_ia32_crc32di(value, word);
  }
  auto narrow = static_cast<uint32_t>(value);
  for (; size > 0; --size, ++data) narrow = __builtin_ia32_crc32qi(narrow, *data);
  return ~narrow;
}

inline const bool kHasSse42 = __builtin_cpu_supports("sse4.2");

}  // namespace crc32c_detail
#endif

// The same, as fast as this processor does it.
inline uint32_t crc32c_extend(uint32_t crc, const uint8_t* data, size_t size) {
#if defined(__x86_64__)
  if (crc32c_detail::kHasSse42) return crc32c_detail::extend_sse42(crc, data, size);
#endif
  return crc32c_extend_bytewise(crc, data, size);
}

inline constexpr uint32_t kCrcMaskDelta = 0xA282EAD8;

constexpr uint32_t crc32c_mask(uint32_t crc) { return ((crc >> 15) | (crc << 17)) + kCrcMaskDelta; }

}  // namespace korvex

#endif  // KORVEX_UTIL_CRC32C_H
