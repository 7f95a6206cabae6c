// Status bytes of the events a track may hold.
#ifndef PLENKOR_STATUS_H
#define PLENKOR_STATUS_H

#include <cstdint>

namespace plenkor {

constexpr uint8_t kDataLimit = 0x80;  // data bytes are 00..7F

enum Status : int16_t {
  kNoteOff = 0x80,
  kNoteOn = 0x90,
  kKeyPressure = 0xA0,
  kControlChange = 0xB0,
  kProgramChange = 0xC0,
  kChannelPressure = 0xD0,
  kPitchBend = 0xE0,
  kSystem = 0xF0,  // the first status that is not a channel message
  kSysex = 0xF0,
  kSongPosition = 0xF2,
  kSongSelect = 0xF3,
  kTuneRequest = 0xF6,
  kEscape = 0xF7,
  kTimingClock = 0xF8,
  kStart = 0xFA,
  kContinue = 0xFB,
  kStop = 0xFC,
  kActiveSensing = 0xFE,
  kMeta = 0xFF,
};

// A channel message's status, 80..EF, told apart by one comparison.
constexpr bool ischannelstatus(int16_t status) {
  return static_cast<uint16_t>(status - kNoteOff) < static_cast<uint16_t>(kSystem - kNoteOff);
}

}  // namespace plenkor

#endif  // PLENKOR_STATUS_H
