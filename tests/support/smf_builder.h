// Builds Standard MIDI File bytes in tests, so that every fixture says in
// code what it holds: Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0xFF,
// 0x2F, 0x00})) is a whole, valid file of 26 bytes.
#ifndef KORVEX_TESTS_SUPPORT_SMF_BUILDER_H
#define KORVEX_TESTS_SUPPORT_SMF_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <string>

#include "util/endian.h"

namespace test_support {

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline std::string be16(uint16_t v) {
  uint8_t b[2];
  korvex::store_be16(b, v);
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

inline std::string be32(uint32_t v) {
  uint8_t b[4];
  korvex::store_be32(b, v);
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

struct Smf {
  // "MThd", the length field (6 unless told otherwise), the three words and
  // as many zero bytes as a longer length asks for.
  static std::string header(uint16_t format, uint16_t ntracks, uint16_t division,
                            uint32_t length = 6) {
    std::string out = "MThd" + be32(length) + be16(format) + be16(ntracks) + be16(division);
    if (length > 6 && length < 1024) out.append(length - 6, '\0');
    return out;
  }

  // "MTrk", the length of `events` (or the given one) and the events.
  static std::string track(const std::string& events) {
    return track(events, static_cast<uint32_t>(events.size()));
  }
  static std::string track(const std::string& events, uint32_t declared_length) {
    return "MTrk" + be32(declared_length) + events;
  }

  // A track holding only its end-of-track event.
  static std::string empty_track() { return track(bytes({0x00, 0xFF, 0x2F, 0x00})); }

  // A whole format 0 file with one track of `events` followed by an
  // end-of-track event.
  static std::string single_track(const std::string& events, uint16_t division = 96) {
    return header(0, 1, division) + track(events + bytes({0x00, 0xFF, 0x2F, 0x00}));
  }
};

}  // namespace test_support

#endif  // KORVEX_TESTS_SUPPORT_SMF_BUILDER_H
