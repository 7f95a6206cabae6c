// What the standard says of the meta events whose data it fixes: the one
// statement of their lengths and of the ranges of their fields. The reading
// takes every meta event whatever its length (the next event begins where
// the length field says); these rules are the strict column of a meta
// event (MidiReader::strictchecks), looked at only when it is set.
//
//   meta := FF type:u8 length:varlen data[length]
#ifndef PLENKOR_META_RULES_H
#define PLENKOR_META_RULES_H

#include <cstdint>

#include "plenkor/problem_kind.h"
#include "plenkor/status.h"

namespace plenkor {

// Meta event types the decoder tells apart.
enum MetaType : int16_t {
  kSequenceNumber = 0x00,
  kTextFirst = 0x01,
  kTextLast = 0x0F,
  kChannelPrefix = 0x20,
  kMidiPort = 0x21,
  kEndOfTrack = 0x2F,
  kTempo = 0x51,
  kSmpteOffset = 0x54,
  kTimeSignature = 0x58,
  kKeySignature = 0x59,
};

// Which fields of a meta event's data the standard bounds.
enum class MetaValues : uint8_t { free, keysignature, smpteoffset };

struct MetaRule {
  int16_t type;
  uint8_t lengths;  // bit n set: a length of n is allowed
  // The one length whose data the reading hands to the type's own
  // operation (any other goes to metaevent()); kAnyLength where the
  // operation takes the event whatever its length.
  int8_t decoded;
  MetaValues values = MetaValues::free;
  ProblemKind valuekind = ProblemKind::none;
  const char* valuemessage = nullptr;
};

inline constexpr int8_t kAnyLength = -1;
// Below every type: what a meta event is dispatched as when its rule's
// operation does not take it.
inline constexpr int16_t kNoMetaOperation = -1;

namespace meta {

constexpr uint8_t length(int n) { return static_cast<uint8_t>(1u << n); }

// sf: -7 (seven flats) to 7 (seven sharps); mi: 0 major, 1 minor.
constexpr bool keysignaturevalues(const uint8_t* data) {
  const auto sharps = static_cast<int8_t>(data[0]);
  return sharps >= -7 && sharps <= 7 && data[1] <= 1;
}

// hr: the frame rate in bits 5-6 (24, 25, 29.97 or 30 frames a second) and
// the hour, 0..23, below it; mn 0..59; se 0..59; fr below the frame rate;
// ff, the hundredths of a frame, 0..99.
constexpr bool smpteoffsetvalues(const uint8_t* data) {
  constexpr uint8_t kFramesPerSecond[] = {24, 25, 30, 30};
  const uint8_t rate = kFramesPerSecond[(data[0] >> 5) & 3];
  return (data[0] & 0x80) == 0 && (data[0] & 0x1F) <= 23 && data[1] <= 59 && data[2] <= 59 &&
         data[3] < rate && data[4] <= 99;
}

}  // namespace meta

// Whether the data at `data`, of a length the rule allows, holds values the
// standard allows.
constexpr bool allowsvalues(MetaValues values, const uint8_t* data) {
  switch (values) {
    case MetaValues::keysignature: return meta::keysignaturevalues(data);
    case MetaValues::smpteoffset: return meta::smpteoffsetvalues(data);
    case MetaValues::free: break;
  }
  return true;
}

// An end-of-track event, with a delta time of 0: what closes a track.
inline constexpr uint8_t kEndOfTrackEvent[] = {0x00, kMeta, kEndOfTrack, 0x00};

// The end-of-track event is taken at any length, and the tempo as the three
// bytes after its length field whatever that says.
inline constexpr MetaRule kMetaRules[] = {
    {kSequenceNumber, meta::length(0) | meta::length(2), 2},
    {kChannelPrefix, meta::length(1), 1},
    {kMidiPort, meta::length(1), 1},
    {kEndOfTrack, meta::length(0), kAnyLength},
    {kTempo, meta::length(3), kAnyLength},
    {kSmpteOffset, meta::length(5), 5, MetaValues::smpteoffset, ProblemKind::strictsmpteoffset,
     "SMPTE offset out of range"},
    {kTimeSignature, meta::length(4), 4},
    {kKeySignature, meta::length(2), 2, MetaValues::keysignature, ProblemKind::strictkeysignature,
     "key signature out of range"},
};

// The rule of a meta event's type, or null for a type whose data the
// standard leaves free (the texts, sequencer-specific data, unknown types).
constexpr const MetaRule* metarule(int16_t type) {
  for (const MetaRule& rule : kMetaRules) {
    if (rule.type == type) return &rule;
  }
  return nullptr;
}

// The length of `type`'s data that its operation takes (its rule's
// `decoded`), for a type whose operation takes one length only.
constexpr uint16_t decodedlength(int16_t type) {
  const MetaRule* rule = metarule(type);
  return rule != nullptr && rule->decoded >= 0 ? static_cast<uint16_t>(rule->decoded) : 0;
}

// The longest data a value check looks at, so that the reading can hold it.
inline constexpr uint16_t kLongestCheckedMeta = 5;

constexpr bool metarulesarewellformed() {
  for (const MetaRule& rule : kMetaRules) {
    const bool bounded = rule.values != MetaValues::free;
    if (rule.lengths == 0 || bounded != (rule.valuemessage != nullptr)) return false;
    // A length the operation takes is one the standard allows.
    if (rule.decoded != kAnyLength &&
        (rule.decoded < 0 || rule.decoded >= 8 || ((rule.lengths >> rule.decoded) & 1) == 0)) {
      return false;
    }
    // The values a rule bounds are those of the data its operation takes.
    if (bounded && rule.decoded == kAnyLength) return false;
    if (bounded && (!isstrict(rule.valuekind) || rule.lengths >= (2u << kLongestCheckedMeta))) {
      return false;
    }
  }
  return true;
}
static_assert(metarulesarewellformed());

inline constexpr const char* kWrongMetaLength = "meta event of wrong length";
inline constexpr const char* kMetaPastTrack = "meta event data past end of track";

}  // namespace plenkor

#endif  // PLENKOR_META_RULES_H
