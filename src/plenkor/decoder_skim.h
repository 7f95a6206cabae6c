// Skimming (ARCHITECTURE.md explains it), for a receiver with nochannels
// or notesandprograms, lazytime and lazyprogress. Contract: skimevents()
// steps over, from the cursor, only events that the general reading would
// take unchanged and without a call that may look, as the channel rules
// (channel_rules.h) and the pending time say; it stops at the first that
// asks for anything and leaves the cursor at its start, as the reading of
// the events before it would. Nothing is called while it runs but, for a
// receiver with notesandprograms, the quiet deltatime() of every event and
// the quiet note() of each note, in the order the general reading calls
// them (a program change stops it).
//
// The branches on the data (a delta of one byte or two, a written or a
// running status, one data byte or two) are left to the predictor: told
// apart without branches, each event would wait on the loads of the one
// before it.
#ifndef PLENKOR_DECODER_SKIM_H
#define PLENKOR_DECODER_SKIM_H

#include "plenkor/channel_rules.h"
#include "plenkor/decoder.h"
#include "plenkor/status.h"
#include "plenkor/varlen.h"

namespace plenkor {

namespace skim {

// The most bytes such an event takes: a delta time of two, a status and two
// data bytes.
constexpr uint16_t kEventBytes = 5;

// The channel rules (channel_rules.h) by the high nibble of the status, in
// one word each: the bits of the first data byte (bits 0-7) and of the
// second (bits 8-15) whose being set the reading warns of; whether the
// status is no channel message at all (bit 16) or has one data byte only
// (bit 17); whether it is a note (bit 18), which a receiver with
// notesandprograms takes; and the first data byte that the reading refuses
// (bits 24-31; FF, where none is, only costs an event of that first byte
// the longer way). For such a receiver a program change, rare, is marked
// as no channel message, so that it stops the skimming and the general
// reading hands it over: the loop then tests one bit for what it takes.
constexpr uint32_t kNotChannel = 1u << 16;
constexpr uint32_t kOneDataByte = 1u << 17;
constexpr uint32_t kNote = 1u << 18;
constexpr uint32_t kNone = 0xFF;

// A check at the data limit is a test of bit 7.
static_assert(kDataLimit == 0x80);
constexpr uint32_t mask(const DataCheck& check) { return check.limit == kDataLimit ? 0x80 : 0; }

// With `strict`, the strict column's checks are tested as well; with
// `notes`, the rules of a receiver with notesandprograms.
constexpr uint32_t packedrule(uint32_t nibble, bool strict, bool notes) {
  const uint32_t kind = nibble << 4;
  if (!ischannelstatus(static_cast<int16_t>(kind)) || (notes && kind == kProgramChange)) {
    return kNotChannel | kNone << 24;
  }
  const ChannelRule& rule = channelrule(static_cast<int16_t>(kind));
  const uint32_t refused = rule.refused >= 0 ? static_cast<uint32_t>(rule.refused) : kNone;
  uint32_t first = mask(rule.first);
  uint32_t second = mask(rule.second);
  if (strict) {
    first |= mask(rule.strictfirst);
    second |= mask(rule.strictsecond);
  }
  const bool note = kind == kNoteOff || kind == kNoteOn;
  return first | second << 8 | (rule.databytes == 1 ? kOneDataByte : 0) | (note ? kNote : 0) |
         refused << 24;
}

struct PackedRules {
  uint32_t byhighnibble[16];
};

constexpr PackedRules packedrules(bool strict, bool notes) {
  PackedRules rules{};
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    rules.byhighnibble[nibble] = packedrule(nibble, strict, notes);
  }
  return rules;
}

inline constexpr PackedRules kRules = packedrules(false, false);
inline constexpr PackedRules kStrictRules = packedrules(true, false);
inline constexpr PackedRules kNoteRules = packedrules(false, true);
inline constexpr PackedRules kStrictNoteRules = packedrules(true, true);

// Every check the skimming can test is one at the data limit, or none.
constexpr bool everycheckisatthelimit() {
  for (const ChannelRule& rule : kChannelRules) {
    for (int i = 0; i < 2; ++i) {
      const DataCheck& check = rule.check(i);
      if (check.checked() && check.limit != kDataLimit) return false;
      const DataCheck& strict = rule.strict(i);
      if (strict.checked() && strict.limit != kDataLimit) return false;
    }
  }
  return true;
}
static_assert(everycheckisatthelimit());

// A note taken is handed over with the data bytes the rule checked and no
// refused first byte to look for: the note rules refuse none.
static_assert(channelrule(kNoteOff).refused < 0 && channelrule(kNoteOn).refused < 0);
static_assert((kNoteRules.byhighnibble[kNoteOn >> 4] & kNote) != 0 &&
              (kNoteRules.byhighnibble[kNoteOff >> 4] & kNote) != 0 &&
              (kNoteRules.byhighnibble[kControlChange >> 4] & kNote) == 0 &&
              (kNoteRules.byhighnibble[kProgramChange >> 4] & kNotChannel) != 0 &&
              (kRules.byhighnibble[kProgramChange >> 4] & kNotChannel) == 0);

}  // namespace skim

// Steps over the events from the cursor on that ask for nothing, up to
// `end` or the first that does. Each begins before `limit`, so that the
// window holds all five bytes it may take and the event ends by `end` (one
// that runs past it asks for a warning under strict checks), and its
// position is counted from the bytes alone, the cursor being brought up to
// date once, at the end.
template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::skimevents(Cursor& c, int32_t end, int32_t& laststart) {
  // A note whose raw bit is set reaches rawevent(), which a receiver of the
  // notes and programs keeps as the reader's own: such a reading is left to
  // the general one, so that the skimming hands notes over without looking
  // at the options. Quiet operations leave them as they are.
  if constexpr (Receiver::notesandprograms) {
    if (r_.options_ & MidiReader::rawnotes) return;
  }
  const int64_t room = (c.heldend - c.bytes) - (skim::kEventBytes - 1);
  if (room <= 0 || static_cast<uint32_t>(end) <= static_cast<uint32_t>(c.at)) return;
  const uint32_t toend = static_cast<uint32_t>(end) - static_cast<uint32_t>(c.at);
  if (toend < skim::kEventBytes) return;
  const uint32_t inside = toend - (skim::kEventBytes - 1);
  const uint8_t* const limit = c.bytes + (inside < room ? inside : room);
  const uint8_t* p = c.bytes;
  const uint8_t* start = nullptr;
  // A running status that is no channel message's stops the skimming at
  // the first event that would take it.
  uint32_t runstatus =
      ischannelstatus(c.runstatus) ? static_cast<uint32_t>(c.runstatus) : uint32_t{kSystem};
  uint64_t added = c.added;
  // Under strict checks the strict column's data bytes ask for the reading
  // too; a meta or system exclusive event has already marked the running
  // status, which is then no channel message's.
  constexpr bool kNotes = Receiver::notesandprograms;
  const uint32_t* const rules =
      (r_.options_ & MidiReader::strictchecks)
          ? (kNotes ? skim::kStrictNoteRules : skim::kStrictRules).byhighnibble
          : (kNotes ? skim::kNoteRules : skim::kRules).byhighnibble;
  // A delta time below the bound only adds to the pending ticks; one of 0
  // adds nothing, even before the split that sets the bound is made.
  const uint32_t deltabound = c.bound > 0 ? c.bound : 1;
  while (p < limit) {
    uint32_t delta = 0;
    const uint8_t* q = varlen::decodeshort(p, delta);
    if (q == nullptr) break;  // three bytes or more
    if (delta >= deltabound) break;
    uint32_t status = runstatus;
    // There is always a running status here: kSystem stands for none.
    if (static_cast<int16_t>(runstatus) == kNoRunningStatus) __builtin_unreachable();
    if (!continuesrunning(q[0], static_cast<int16_t>(runstatus))) status = *q++;
    const uint32_t rule = rules[status >> 4];
    const uint32_t data = q[0] | uint32_t{q[1]} << 8;
    if (((data | skim::kNotChannel) & rule & 0x1FFFF) != 0 || q[0] == rule >> 24) break;
    if constexpr (Receiver::notesandprograms) {
      r_.deltatime(delta);
      if (rule & skim::kNote) handover(status, q);
    }
    start = p;
    // Most channel messages have two data bytes.
    p = q + (__builtin_expect((rule & skim::kOneDataByte) != 0, 0) ? 1 : 2);
    runstatus = status;
    added += delta;
  }
  if (start == nullptr) return;
  const auto stepped = static_cast<uint32_t>(p - c.bytes);
  const auto last = static_cast<uint32_t>(start - c.bytes);
  const uint32_t deltabytes = varlen::shortcount(start);
  laststart = static_cast<int32_t>(static_cast<uint32_t>(c.at) + last);
  c.eventpos = static_cast<int32_t>(static_cast<uint32_t>(laststart) + deltabytes);
  c.varlenbytes = static_cast<uint8_t>(deltabytes);
  c.runstatus = static_cast<int16_t>(runstatus);
  c.added = added;
  advance(c, stepped);
}

// A note stepped over, to note() as the general reading hands it over
// (deliverchannel). A note-on and a note-off differ in one bit of the
// status, which tells note() which it is with the velocity and no branch.
template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::handover(uint32_t status, const uint8_t* data) {
  static_assert((kNoteOn ^ kNoteOff) == 0x10);
  if constexpr (Receiver::notesandprograms) {
    r_.note(static_cast<int16_t>(status & 0x0F), data[0], data[1],
            ((status >> 4) & 1 & (data[1] != 0)) != 0);
  }
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_SKIM_H
