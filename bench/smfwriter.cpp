/*
 * Builds MIDI tracks as bytes in memory and joins them into one file image. Each event first
 * writes the waiting ticks through delta(), then its own bytes; the text, tempo, time signature
 * and end-of-track events get there by way of meta(). The last channel status is kept between
 * events to decide whether the next one needs its own. make_smf adds no events, so a caller ends
 * each track with endoftrack() before handing it over.
 */
#include "smfwriter.h"

#include "util/endian.h"

namespace korvex::bench {

namespace {

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kSysex = 0xF0;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint8_t kClocksPerClick = 24;
constexpr uint8_t kNotated32nds = 8;

void put_be16(Bytes& out, uint16_t value) {
  out.resize(out.size() + 2);
  store_be16(out.data() + out.size() - 2, value);
}

void put_be32(Bytes& out, uint32_t value) {
  out.resize(out.size() + 4);
  store_be32(out.data() + out.size() - 4, value);
}

void put_tag(Bytes& out, std::string_view tag) {
  for (char c : tag) out.push_back(static_cast<uint8_t>(c));
}

}  // namespace

// Cuts the value into groups of seven bits, lowest first, and writes them back in reverse, with
// the top bit set on all but the last. 200 gives the groups 48 and 01 and goes out as 81 48. Zero
// still makes one byte, and five groups hold any 32-bit value.
void put_varlen(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void TrackWriter::delta() {
  put_varlen(bytes_, pending_);
  pending_ = 0;
}

void TrackWriter::channel(uint8_t status, uint8_t first, int second) {
  delta();
  // A running_ of 0 equals no channel status, since those have the top bit set, so the status byte
  // is then written.
  if (status != running_) bytes_.push_back(status);
  running_ = status;
  bytes_.push_back(first);
  if (second >= 0) bytes_.push_back(static_cast<uint8_t>(second));
}

// Meta and system exclusive events are written as if they cancelled the
// running status, as most writers do, so the next channel message is whole.
void TrackWriter::meta(uint8_t type, const Bytes& data) {
  delta();
  bytes_.push_back(kMeta);
  bytes_.push_back(type);
  put_varlen(bytes_, static_cast<uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  running_ = 0;
}

void TrackWriter::text(uint8_t type, std::string_view text) {
  meta(type == 0 ? kMetaText : type, Bytes(text.begin(), text.end()));
}

// The tempo is a 24-bit value: the low three bytes of its 32-bit form.
void TrackWriter::tempo(uint32_t micros_per_quarter) {
  uint8_t bytes[4];
  store_be32(bytes, micros_per_quarter);
  // 500000 is stored as 00 07 A1 20 and goes out as 07 A1 20.
  meta(kMetaTempo, Bytes(bytes + 1, bytes + 4));
}

void TrackWriter::timesignature(uint8_t numerator, uint8_t exponent) {
  meta(kMetaTimeSignature, {numerator, exponent, kClocksPerClick, kNotated32nds});
}

void TrackWriter::sysex(const Bytes& body) {
  delta();
  bytes_.push_back(kSysex);
  put_varlen(bytes_, static_cast<uint32_t>(body.size()));
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  running_ = 0;
}

void TrackWriter::badstatus(uint8_t status) {
  delta();
  bytes_.push_back(status);
  bytes_.push_back(0x00);
  running_ = 0;
}

void TrackWriter::endoftrack() { meta(kMetaEndOfTrack, {}); }

Bytes make_smf(uint16_t format, uint16_t division, const std::vector<TrackWriter>& tracks) {
  // The header chunk takes 4 + 4 + 6 bytes, and each track 8 for its tag and length.
  size_t total = 14;
  for (const TrackWriter& t : tracks) total += 8 + t.size();
  Bytes out;
  out.reserve(total);
  put_tag(out, "MThd");
  put_be32(out, 6);
  put_be16(out, format);
  put_be16(out, static_cast<uint16_t>(tracks.size()));
  put_be16(out, division);
  for (const TrackWriter& t : tracks) {
    put_tag(out, "MTrk");
    put_be32(out, static_cast<uint32_t>(t.size()));
    out.insert(out.end(), t.bytes().begin(), t.bytes().end());
  }
  return out;
}

}  // namespace korvex::bench
