// What the grammar says of the system messages, and of how many data bytes
// follow any status: the one statement of both. The event reader, the
// channel survey and the reading after an end-of-track event take their
// counts from here.
//
//   system := F2 lsb msb | F3 song | F6 | F8 | FA | FB | FC | FE
#ifndef PLENKOR_SYSTEM_RULES_H
#define PLENKOR_SYSTEM_RULES_H

#include <cstdint>

#include "plenkor/channel_rules.h"
#include "plenkor/status.h"

namespace plenkor {

// For a system message's status, its data bytes; -1 for any other status
// (a channel message, system exclusive data, a meta event, or a status
// that stands for nothing a track may hold).
constexpr int16_t systemdatabytes(int16_t status) {
  switch (status) {
    case kSongPosition: return 2;
    case kSongSelect: return 1;
    case kTuneRequest:
    case kTimingClock:
    case kStart:
    case kContinue:
    case kStop:
    case kActiveSensing: return 0;
    default: return -1;
  }
}

constexpr bool issystemmessage(int16_t status) { return systemdatabytes(status) >= 0; }

// The data bytes after the status of a channel or system message; -1 for
// any other status, whose length is not fixed by it.
constexpr int16_t messagedatabytes(int16_t status) {
  return ischannelstatus(status) ? channelrule(status).databytes : systemdatabytes(status);
}

}  // namespace plenkor

#endif  // PLENKOR_SYSTEM_RULES_H
