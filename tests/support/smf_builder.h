// Builds Standard MIDI File bytes in tests, so that every fixture says in
// code what it holds: SmfBuilder chains chunks into a byte vector, and the
// Smf helpers give the same as text to concatenate: Smf::header(0, 1, 96) +
// Smf::track(bytes({0x00, 0xFF, 0x2F, 0x00})) is a whole, valid file of 26
// bytes.
#ifndef KORVEX_TESTS_SUPPORT_SMF_BUILDER_H
#define KORVEX_TESTS_SUPPORT_SMF_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/endian.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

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

// Appends chunks and raw bytes in the order they are called:
//   SmfBuilder().garbage(100).header(0, 1, 96).track({0x00, 0xFF, 0x2F, 0x00}).bytes()
class SmfBuilder {
 public:
  // Other data anywhere: before the header, between or after the chunks.
  SmfBuilder& raw(const Bytes& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  SmfBuilder& garbage(size_t count, uint8_t value = 0x00) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  // "MThd", length 6 + extra, format, ntracks, division, then `extra` zero bytes.
  SmfBuilder& header(uint16_t format, uint16_t ntracks, uint16_t division, uint32_t extra = 0) {
    headerwithlength(6 + extra, format, ntracks, division);
    return garbage(extra);
  }
  // A header chunk whose length field says `length`, followed by the three
  // words only, whatever the length claims.
  SmfBuilder& headerwithlength(uint32_t length, uint16_t format, uint16_t ntracks,
                               uint16_t division) {
    tag("MThd");
    longword(length);
    word(format);
    word(ntracks);
    word(division);
    return *this;
  }
  // "MTrk", the length of `events`, then the event bytes (delta times included).
  SmfBuilder& track(const Bytes& events) {
    return trackwithlength(static_cast<uint32_t>(events.size()), events);
  }
  // A track chunk whose length field says `length`, whatever follows it.
  SmfBuilder& trackwithlength(uint32_t length, const Bytes& events) {
    tag("MTrk");
    longword(length);
    return raw(events);
  }

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  void tag(const char* fourcc) { bytes_.insert(bytes_.end(), fourcc, fourcc + 4); }
  void word(uint16_t value) {
    uint8_t b[2];
    korvex::store_be16(b, value);
    bytes_.insert(bytes_.end(), b, b + sizeof b);
  }
  void longword(uint32_t value) {
    uint8_t b[4];
    korvex::store_be32(b, value);
    bytes_.insert(bytes_.end(), b, b + sizeof b);
  }

  Bytes bytes_;
};

inline Bytes tobytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Smf {
  // "MThd", the length field (6 unless told otherwise), the three words and
  // as many zero bytes as a longer length asks for.
  static std::string header(uint16_t format, uint16_t ntracks, uint16_t division,
                            uint32_t length = 6) {
    SmfBuilder file;
    file.headerwithlength(length, format, ntracks, division);
    if (length > 6 && length < 1024) file.garbage(length - 6);
    return file.text();
  }

  // "MTrk", the length of `events` (or the given one) and the events.
  static std::string track(const std::string& events) {
    return track(events, static_cast<uint32_t>(events.size()));
  }
  static std::string track(const std::string& events, uint32_t declared_length) {
    return SmfBuilder().trackwithlength(declared_length, tobytes(events)).text();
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
