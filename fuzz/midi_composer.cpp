#include "midi_composer.h"

#include "support/smf_builder.h"

namespace korvex_fuzz {

namespace {

using test_support::be16;
using test_support::be32;
using test_support::bytes;

constexpr int kMaxTracks = 4;
// A fault ends the reading of its track, so faults in events are rare
// enough that most tracks are read to their end.
constexpr int kEventFaultOdds = 256;
constexpr int kMaxEvents = 400;
constexpr uint32_t kMaxVarlen = 0x0FFFFFFF;  // four bytes of seven bits
// Longer than the reader's 1024-byte window, so that such events are
// handed over by position instead of by pointer.
constexpr size_t kLongEvent = 1500;

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kSysex = 0xF0;
constexpr uint8_t kSysexEscape = 0xF7;
constexpr uint8_t kEndOfTrack = 0x2F;

// The system exclusive messages the decoder recognises, without F0.
const std::string kSysexTemplates[] = {
    bytes({0x7E, 0x7F, 0x09, 0x01, 0xF7}),                                // GM system on
    bytes({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}),  // GS reset
    bytes({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}),  // GS exit
    bytes({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}),              // XG system on
};

// Meta types with a fixed payload length, and the others the decoder knows.
const uint8_t kMetaTypes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0F,
                              0x20, 0x21, 0x2F, 0x51, 0x54, 0x58, 0x59, 0x7F, 0x10, 0x60};

// Divisions worth telling apart: common ones, the extremes and SMPTE.
const uint16_t kDivisions[] = {96, 480, 24, 1, 0x7FFF, 0, 0xE728, 0xE250};

std::string varlen(uint32_t value) {
  std::string out(1, static_cast<char>(value & 0x7F));
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return out;
}

std::string byte(int value) { return std::string(1, static_cast<char>(value)); }

}  // namespace

// Once the bytes are used up the provider answers its minimum, 0, for
// every choice: that must not make every remaining choice the unusual one.
bool MidiComposer::now_and_then(int n) {
  return fuzz_.remaining_bytes() > 0 && fuzz_.ConsumeIntegralInRange(0, n - 1) == 0;
}

bool MidiComposer::fault() { return now_and_then(kEventFaultOdds); }

uint8_t MidiComposer::data_byte() {
  return fault() ? fuzz_.ConsumeIntegral<uint8_t>()
                 : fuzz_.ConsumeIntegralInRange<uint8_t>(0, 0x7F);
}

std::string MidiComposer::compose() {
  std::string file;
  if (now_and_then()) file = fuzz_.ConsumeBytesAsString(fuzz_.ConsumeIntegralInRange(0, 2100));
  const int ntracks = fuzz_.ConsumeIntegralInRange(1, kMaxTracks);
  // Now and then the header promises a track more or less than follow.
  const int declared = now_and_then() ? ntracks + fuzz_.ConsumeIntegralInRange(-1, 1) : ntracks;
  file += header(static_cast<uint16_t>(declared));
  for (int i = 0; i < ntracks; ++i) file += track();
  return file + surroundings_after();
}

std::string MidiComposer::header(uint16_t ntracks) {
  uint16_t format = ntracks > 1 ? fuzz_.ConsumeIntegralInRange<uint16_t>(1, 2) : 0;
  if (now_and_then()) format = fuzz_.ConsumeIntegral<uint16_t>();
  const uint16_t division =
      now_and_then() ? fuzz_.ConsumeIntegral<uint16_t>() : fuzz_.PickValueInArray(kDivisions);
  const uint32_t length = now_and_then() ? fuzz_.ConsumeIntegralInRange<uint32_t>(0, 40) : 6;
  return test_support::Smf::header(format, ntracks, division, length);
}

std::string MidiComposer::track() {
  running_status_ = -1;
  std::string events;
  const int count = fuzz_.ConsumeIntegralInRange(0, kMaxEvents);
  for (int i = 0; i < count && fuzz_.remaining_bytes() > 0; ++i) {
    events += delta();
    events += event();
  }
  if (!now_and_then()) events += delta() + bytes({kMeta, kEndOfTrack, 0x00});
  uint32_t length = static_cast<uint32_t>(events.size());
  if (now_and_then()) length += fuzz_.ConsumeIntegralInRange(-8, 8);
  return test_support::Smf::track(events, length);
}

std::string MidiComposer::delta() {
  if (fault()) {
    // A pause of days, or a quantity that does not end within four bytes.
    if (fuzz_.ConsumeBool()) return varlen(fuzz_.ConsumeIntegralInRange<uint32_t>(0, kMaxVarlen));
    return bytes({0x81, 0x80, 0x80, 0x80, 0x00});
  }
  if (now_and_then()) return varlen(fuzz_.ConsumeIntegralInRange<uint32_t>(0, 0x3FFF));
  return varlen(fuzz_.ConsumeIntegralInRange<uint32_t>(0, 0x7F));
}

std::string MidiComposer::event() {
  switch (fuzz_.ConsumeIntegralInRange(0, 19)) {
    case 0:
    case 1: return controller_sequence();
    case 2:
    case 3:
    case 4: return meta_event();
    case 5: return sysex();
    case 6: return system_message();
    case 7:
      if (fault()) return byte(fuzz_.ConsumeIntegral<uint8_t>());  // a stray byte
      return channel_message();
    default: return channel_message();
  }
}

// The status byte, left out under running status when the bytes say so.
std::string MidiComposer::status(uint8_t status_byte) {
  const bool running = running_status_ == status_byte && fuzz_.ConsumeBool();
  running_status_ = status_byte;
  return running ? std::string() : byte(status_byte);
}

std::string MidiComposer::channel_message() {
  const uint8_t kind = fuzz_.ConsumeIntegralInRange<uint8_t>(0x8, 0xE);
  const uint8_t channel = fuzz_.ConsumeIntegralInRange<uint8_t>(0, 15);
  std::string out = status(static_cast<uint8_t>(kind << 4 | channel));
  out += byte(data_byte());
  // Program change and channel pressure carry one data byte.
  if (kind != 0xC && kind != 0xD) out += byte(data_byte());
  return out;
}

// Controllers the decoder treats apart: the pitch bend sensitivity setting
// (101, 100, 6 and maybe 38), bank selects, data increments and others.
// Events are appended one statement at a time: the running status they
// share must follow their order in the file.
std::string MidiComposer::controller_sequence() {
  const uint8_t status_byte = 0xB0 | fuzz_.ConsumeIntegralInRange<uint8_t>(0, 15);
  std::string out;
  const auto control = [&](int controller, int value) {
    out += status(status_byte);
    out += bytes({controller, value});
  };
  const auto zero_delta = [&] { out += now_and_then() ? delta() : byte(0); };
  switch (fuzz_.ConsumeIntegralInRange(0, 3)) {
    case 0:
      control(101, now_and_then() ? data_byte() : 0);
      zero_delta();
      control(100, now_and_then() ? data_byte() : 0);
      zero_delta();
      control(6, data_byte());
      if (fuzz_.ConsumeBool()) {
        zero_delta();
        control(38, data_byte());
      }
      break;
    case 1:
      control(fuzz_.ConsumeBool() ? 0 : 32, data_byte());
      zero_delta();
      out += status(static_cast<uint8_t>(0xC0 | (status_byte & 0x0F)));
      out += byte(data_byte());
      break;
    case 2: {
      const int controllers[] = {1, 2, 4, 5, 7, 10, 11, 64, 91, 93, 96, 97, 120, 121, 123};
      control(fuzz_.PickValueInArray(controllers), data_byte());
      break;
    }
    default: {
      const uint8_t controller = data_byte();
      control(controller, data_byte());
    }
  }
  return out;
}

std::string MidiComposer::meta_event() {
  running_status_ = now_and_then() ? running_status_ : -1;
  const uint8_t type =
      now_and_then() ? fuzz_.ConsumeIntegral<uint8_t>() : fuzz_.PickValueInArray(kMetaTypes);
  const std::string payload = meta_payload(type);
  uint32_t length = static_cast<uint32_t>(payload.size());
  if (fault()) length = fuzz_.ConsumeIntegralInRange<uint32_t>(0, 0x200);
  return bytes({kMeta, type}) + varlen(length) + payload;
}

std::string MidiComposer::meta_payload(uint8_t type) {
  switch (type) {
    case 0x00:  // sequence number
      return be16(fuzz_.ConsumeIntegral<uint16_t>());
    case 0x20:  // channel prefix
    case 0x21:  // port
      return byte(data_byte());
    case kEndOfTrack: return std::string();
    case 0x51:  // tempo: three bytes of microseconds per quarter
      return be32(fuzz_.ConsumeIntegral<uint32_t>()).substr(1);
    case 0x54:  // SMPTE offset
      return bytes(
          {fuzz_.ConsumeIntegral<uint8_t>(), data_byte(), data_byte(), data_byte(), data_byte()});
    case 0x58:  // time signature: numerator, exponent, clocks, 32nds
      return bytes({fuzz_.ConsumeIntegralInRange(1, 16), fuzz_.ConsumeIntegralInRange(0, 18),
                    fuzz_.ConsumeIntegral<uint8_t>(), fuzz_.ConsumeIntegral<uint8_t>()});
    case 0x59:  // key signature: sharps, minor
      return bytes(
          {fuzz_.ConsumeIntegralInRange(-8, 8) & 0xFF, fuzz_.ConsumeIntegralInRange(0, 2)});
    default: {
      const size_t length = now_and_then() ? kLongEvent : fuzz_.ConsumeIntegralInRange(0, 40);
      return fuzz_.ConsumeBytesAsString(length);
    }
  }
}

// F0 length data, ending with F7 or not, the length right or not, or an
// F7 packet.
std::string MidiComposer::sysex() {
  running_status_ = now_and_then() ? running_status_ : -1;
  std::string payload;
  if (fuzz_.ConsumeBool()) {
    payload = fuzz_.PickValueInArray(kSysexTemplates);
  } else {
    const size_t length = now_and_then() ? kLongEvent : fuzz_.ConsumeIntegralInRange(0, 40);
    payload = fuzz_.ConsumeBytesAsString(length);
    if (!fault()) payload += byte(0xF7);
  }
  uint32_t length = static_cast<uint32_t>(payload.size());
  if (fault()) length += fuzz_.ConsumeIntegralInRange(-4, 4);
  const uint8_t lead = now_and_then(8) ? kSysexEscape : kSysex;
  return byte(lead) + varlen(length) + payload;
}

// System common and real-time messages the decoder reads, now and then
// another status of the range.
std::string MidiComposer::system_message() {
  const uint8_t kDefined[] = {0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE};
  const uint8_t status_byte = fault() ? fuzz_.ConsumeIntegralInRange<uint8_t>(0xF1, 0xFE)
                                      : fuzz_.PickValueInArray(kDefined);
  if (status_byte == kSysexEscape) return sysex();
  switch (status_byte) {
    case 0xF1:
    case 0xF3: return bytes({status_byte, data_byte()});
    case 0xF2: return bytes({status_byte, data_byte(), data_byte()});
    default: return byte(status_byte);
  }
}

// After the last track: nothing, an XF information chunk, or other bytes.
std::string MidiComposer::surroundings_after() {
  switch (fuzz_.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return "XFIH" + be32(12) + fuzz_.ConsumeBytesAsString(fuzz_.ConsumeIntegralInRange(0, 16));
    case 1: return fuzz_.ConsumeBytesAsString(fuzz_.ConsumeIntegralInRange(0, 20));
    default: return std::string();
  }
}

}  // namespace korvex_fuzz
