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
  // The strict column (MidiReader::strictchecks): the checks of the data
  // bytes that the standard bounds and the reading lets through.
  DataCheck strictfirst;
  DataCheck strictsecond;

  constexpr const DataCheck& check(int i) const { return i == 0 ? first : second; }
  constexpr const DataCheck& strict(int i) const { return i == 0 ? strictfirst : strictsecond; }
};

// Every data byte is 00..7F: the strict check of a byte no other check
// bounds.
constexpr DataCheck kStrictData = checkdata(ProblemKind::strictdatabyte, "data byte out of range");

// By the high nibble of the status, from 8 (note off) to E (pitch bend).
// Columns: data bytes; the checks of the first and second; the refused
// first byte and the options that cancel its refusal; whether a cut is
// reported; the strict checks of the first and second.
inline constexpr ChannelRule kChannelRules[] = {
    // note off: note, velocity
    {2, checkdata(ProblemKind::invalidnote, "invalid note value used"),
     checkdata(ProblemKind::invalidvelocity, "invalid note velocity used"), -1, 0, true, kUnchecked,
     kUnchecked},
    // note on: note, velocity
    {2, checkdata(ProblemKind::invalidnote, "invalid note value used"),
     checkdata(ProblemKind::invalidvelocity, "invalid note velocity used"), -1, 0, true, kUnchecked,
     kUnchecked},
    // key pressure: note, pressure
    {2, kUnchecked, kUnchecked, -1, 0, true, kStrictData, kStrictData},
    // control change: controller, value. Controller 101 may begin a pitch
    // bend sensitivity setting.
    {2, kUnchecked, checkdata(ProblemKind::invalidcontrol, "invalid control value used"), kRpnMsb,
     MidiReader::rawcontrol | MidiReader::genericcontrol, false, kStrictData, kUnchecked},
    // program change: program
    {1, checkdata(ProblemKind::invalidprogram, "invalid program used"), kUnchecked, -1, 0, true,
     kUnchecked, kUnchecked},
    // channel pressure: pressure
    {1, kUnchecked, kUnchecked, -1, 0, true, kStrictData, kUnchecked},
    // pitch bend: lsb, msb
    {2, kUnchecked, kUnchecked, -1, 0, true, kStrictData, kStrictData},
};

constexpr const ChannelRule& channelrule(int16_t status) {
  return kChannelRules[(status >> 4) - (kNoteOff >> 4)];
}

constexpr bool rulesarewellformed() {
  for (const ChannelRule& rule : kChannelRules) {
    if (rule.databytes != 1 && rule.databytes != 2) return false;
    // A message of one data byte checks no second one.
    if (rule.databytes == 1 && rule.second.checked()) return false;
    if (rule.databytes == 1 && rule.strictsecond.checked()) return false;
    for (int i = 0; i < 2; ++i) {
      const DataCheck& check = rule.check(i);
      if (check.checked() &&
          (check.message == nullptr || iserror(check.kind) || check.kind == ProblemKind::none)) {
        return false;
      }
      // Under strict checks every data byte is bounded once: by its own
      // check, or else by the strict column.
      const DataCheck& strict = rule.strict(i);
      if (i < rule.databytes && check.checked() == strict.checked()) return false;
      if (strict.checked() && (strict.limit != kDataLimit || !isstrict(strict.kind))) return false;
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

// A meta or system exclusive event cancels the running status, by the
// standard; the reading keeps it all the same. Under strict checks such an
// event marks it with the first bit, so that the channel message that still
// relies on it is warned of, and read with the status beneath the mark. A
// system message, which a track may not hold at all, marks it with the
// second: data bytes right after it belong to no status a strict reader
// knows.
constexpr int16_t kRunningStatusCancelled = 0x100;
constexpr int16_t kRunningStatusAfterSystem = 0x200;
constexpr int16_t kRunningStatusMarks = kRunningStatusCancelled | kRunningStatusAfterSystem;
static_assert(!ischannelstatus(kNoteOff | kRunningStatusCancelled) &&
                  !ischannelstatus(kNoteOff | kRunningStatusAfterSystem),
              "a marked running status is taken for no channel message's");

}  // namespace plenkor

#endif  // PLENKOR_CHANNEL_RULES_H
