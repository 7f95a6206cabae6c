// The variable-length quantity of delta times and length fields: seven bits
// a byte, most significant first, bit 7 set on every byte but the last, at
// most four bytes. Every reading of one goes through decode() (the general
// routine) or decodeshort() (the fast path for one or two bytes at hand).
#ifndef PLENKOR_VARLEN_H
#define PLENKOR_VARLEN_H

#include <cstdint>

namespace plenkor::varlen {

constexpr uint8_t kMaxBytes = 4;

constexpr bool continues(uint32_t byte) { return (byte & 0x80) != 0; }

enum class End : uint8_t {
  ended,     // by a byte with bit 7 clear
  cut,       // the bytes ran out first
  overlong,  // the fourth byte still had bit 7 set: 28 bits are taken
};

struct Quantity {
  uint32_t value = 0;
  uint8_t count = 0;  // bytes taken
  End end = End::cut;
};

// The general routine. next() gives the bytes one by one, a negative value
// where there is none.
template <class NextByte>
constexpr Quantity decode(NextByte next) {
  Quantity q;
  while (q.count < kMaxBytes) {
    const int32_t byte = next();
    if (byte < 0) return q;
    ++q.count;
    q.value = q.value * 128 + (static_cast<uint32_t>(byte) & 0x7F);
    if (!continues(static_cast<uint32_t>(byte))) {
      q.end = End::ended;
      return q;
    }
  }
  q.end = End::overlong;
  return q;
}

// The quantity among the first `n` bytes at p.
constexpr Quantity decode(const uint8_t* p, uint32_t n) {
  uint32_t i = 0;
  return decode([&]() -> int32_t { return i < n ? p[i++] : -1; });
}

// The fast path, from two bytes at hand, as leveldb's GetVarint32Ptr: a
// quantity of one or two bytes, and the byte after it; null where it is
// longer.
[[gnu::always_inline]] constexpr const uint8_t* decodeshort(const uint8_t* p, uint32_t& value) {
  value = p[0];
  if (!continues(value)) return p + 1;
  if (continues(p[1])) return nullptr;
  value = (value & 0x7Fu) * 128 + p[1];
  return p + 2;
}

// The byte count of a quantity that decodeshort() took from p.
constexpr uint32_t shortcount(const uint8_t* p) { return continues(p[0]) ? 2 : 1; }

// The fast path agrees with the general routine wherever it answers: every
// first byte, and second bytes at the edges of both halves.
constexpr bool fastpathagrees() {
  constexpr uint8_t kSeconds[] = {0x00, 0x01, 0x3C, 0x7F, 0x80, 0x81, 0xF7, 0xFF};
  for (uint32_t a = 0; a < 256; ++a) {
    for (const uint8_t b : kSeconds) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(a), b};
      uint32_t value = 0;
      const uint8_t* after = decodeshort(bytes, value);
      const auto count = static_cast<uint32_t>(after == nullptr ? 0 : after - bytes);
      const Quantity general = decode(bytes, 2);
      if (after == nullptr) {
        if (general.end == End::ended) return false;
      } else if (general.end != End::ended || general.count != count || general.value != value ||
                 shortcount(bytes) != count) {
        return false;
      }
    }
  }
  return true;
}
static_assert(fastpathagrees());

}  // namespace plenkor::varlen

#endif  // PLENKOR_VARLEN_H
