// What the grammar says of each kind of channel message, and the running
// status rule: the one statement of both. The event reader, the channel
// survey and the skimming loop take their rules from here.
//
//   channel := status:80..EF data{1,2}   (status may be implied: running status)
#ifndef PLENKOR_CHANNEL_RULES_H
#define PLENKOR_CHANNEL_RULES_H

#include <cstdint>

#include "plenkor/controllers.h"
#include "plenkor/plenkor.h"
#include "plenkor/problem_kind.h"
#include "plenkor/status.h"

namespace plenkor {

// A data byte's check: a value at or above `limit` is warned of as `kind`,
// with `message`, and delivered as read.
struct DataCheck {
  uint16_t limit = 0x100;  // above every byte: no check
  ProblemKind kind = ProblemKind::none;
  const char* message = nullptr;

  constexpr bool checked() const { return limit <= 0xFF; }
  constexpr bool warns(uint8_t byte) const { return byte >= limit; }
};

constexpr DataCheck kUnchecked{};
constexpr DataCheck checkdata(ProblemKind kind, const char* message) {
  return {kDataLimit, kind, message};
}

struct ChannelRule {
  uint8_t databytes = 2;  // 1 or 2
  DataCheck first;
  DataCheck second;
  // A first data byte that the reader takes the long way, looking at the
  // events after it, unless one of `refusalcancelled`'s options is set; -1
  // for none.
  int16_t refused = -1;
  uint16_t refusalcancelled = 0;
  // Whether data cut short by the end of the file is reported.
  bool reportscut = true;

  constexpr const DataCheck& check(int i) const { return i == 0 ? first : second; }
};

// By the high nibble of the status, from 8 (note off) to E (pitch bend).
inline constexpr ChannelRule kChannelRules[] = {
    // note off: note, velocity
    {2, checkdata(ProblemKind::invalidnote, "invalid note value used"),
     checkdata(ProblemKind::invalidvelocity, "invalid note velocity used")},
    // note on: note, velocity
    {2, checkdata(ProblemKind::invalidnote, "invalid note value used"),
     checkdata(ProblemKind::invalidvelocity, "invalid note velocity used")},
    // key pressure: note, pressure
    {2, kUnchecked, kUnchecked},
    // control change: controller, value. Controller 101 may begin a pitch
    // bend sensitivity setting.
    {2, kUnchecked, checkdata(ProblemKind::invalidcontrol, "invalid control value used"), kRpnMsb,
     MidiReader::rawcontrol | MidiReader::genericcontrol, false},
    // program change: program
    {1, checkdata(ProblemKind::invalidprogram, "invalid program used"), kUnchecked},
    // channel pressure: pressure
    {1, kUnchecked, kUnchecked},
    // pitch bend: lsb, msb
    {2, kUnchecked, kUnchecked},
};

constexpr const ChannelRule& channelrule(int16_t status) {
  return kChannelRules[(status >> 4) - (kNoteOff >> 4)];
}

constexpr bool rulesarewellformed() {
  for (const ChannelRule& rule : kChannelRules) {
    if (rule.databytes != 1 && rule.databytes != 2) return false;
    // A message of one data byte checks no second one.
    if (rule.databytes == 1 && rule.second.checked()) return false;
    for (int i = 0; i < 2; ++i) {
      const DataCheck& check = rule.check(i);
      if (check.checked() &&
          (check.message == nullptr || iserror(check.kind) || check.kind == ProblemKind::none)) {
        return false;
      }
    }
    if (rule.refused > 0xFF) return false;
  }
  return sizeof kChannelRules / sizeof kChannelRules[0] == (kSystem - kNoteOff) >> 4;
}
static_assert(rulesarewellformed());

// Running status: a data byte where a status is due continues the status in
// force (the last channel message's, -1 for none at the start of a track)
// and stays in place as the first data byte; anything else is the event's
// status and is consumed.
constexpr int16_t kNoRunningStatus = -1;
constexpr bool continuesrunning(uint8_t first, int16_t runstatus) {
  return first < kDataLimit && runstatus != kNoRunningStatus;
}

}  // namespace plenkor

#endif  // PLENKOR_CHANNEL_RULES_H
