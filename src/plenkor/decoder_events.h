// The event decoder:
//
//   event   := channel | sysex | system | meta
//   channel := (channel_rules.h)
//   sysex   := (F0 | F7) length:varlen bytes..F7
//   system  := (system_rules.h)
//   meta    := FF type:u8 length:varlen data[length]
//
// Only channel messages set the running status; every other event leaves it.
// What each kind of channel message holds and checks is its rule
// (channel_rules.h), and what the standard fixes of a meta event's data its
// rule (meta_rules.h).
// Under strict checks (MidiReader::strictchecks) data bytes right after a
// system message, a data byte of 0x80 or more in a song position or song
// select, a channel message relying on a running status that a meta or
// system exclusive event cancelled, a meta event that breaks its rule or
// runs past the end of its track, and any other event that runs past it are
// warned of too.
// Out-of-range data values are warned about and delivered as read, and a meta
// event always ends where its length field says.
#ifndef PLENKOR_DECODER_EVENTS_H
#define PLENKOR_DECODER_EVENTS_H

#include <cstdio>

#include "plenkor/channel_rules.h"
#include "plenkor/controllers.h"
#include "plenkor/decoder.h"
#include "plenkor/meta_rules.h"
#include "plenkor/position.h"
#include "plenkor/status.h"
#include "plenkor/system_rules.h"
#include "util/endian.h"

namespace plenkor {

namespace events {

// Kinds of the text meta events 0x01..0x0F; 0x08 and above have no name.
inline const char* textkind(int16_t type) {
  static const char* const kinds[] = {"text",  "copyright", "trackname", "instrument",
                                      "lyric", "marker",    "cuepoint"};
  return type >= 1 && type <= 7 ? kinds[type - 1] : nullptr;
}

// 2 to the power of the time signature's exponent byte, as a 16-bit value;
// 0 for an exponent of 16 or more.
inline int16_t denominator(int16_t exponent) {
  if (exponent < 0 || exponent >= 16) return 0;
  return static_cast<int16_t>(1 << exponent);
}

inline constexpr const char* kEventPastTrack = "event data past end of track";

}  // namespace events

// A channel message's status and data bytes, when the window holds them,
// are taken from there instead of by one request each.
template <class Receiver>
PLENKOR_EVERY_EVENT int32_t Decoder<Receiver>::readevent(int32_t end) {
  Cursor c = cursor();
  const int32_t length = readeventat(end, c);
  publish(c);
  return length;
}

template <class Receiver>
PLENKOR_EVERY_EVENT int32_t Decoder<Receiver>::readeventat(int32_t end, Cursor& c) {
  MidiReader& s = r_;
  if (c.called && s.abort_) return 0;
  seteventpos(c, c.at);
  const int16_t status = takestatus(c.runstatus, c);
  // Channel messages are nearly every event.
  if (ischannelstatus(status)) {
    if (!readchannelmessage(status, c)) return 0;
    if (static_cast<uint32_t>(c.at) > static_cast<uint32_t>(end)) {
      const AnyCall call(*this, c);
      outofline().reportoverrun();
    }
    return length(c);
  }
  char text[48];
  if (status < 0) {
    return 0;
  } else if (status < kDataLimit) {
    std::snprintf(text, sizeof text, "illegal midi command %02X", status);
    const AnyCall call(*this, c);
    report(ProblemKind::illegalcommand, text);
    return 0;
  } else {
    // The cursor takes the fields again at the end of this scope.
    const AnyCall call(*this, c);
    if (status == kSysex || status == kEscape) {
      if (!outofline().readsysex(end)) return 0;
    } else if (status == kMeta) {
      outofline().readmeta(end);
    } else if (issystemmessage(status)) {
      if (!outofline().readsystemmessage(status)) return 0;
    } else {
      std::snprintf(text, sizeof text, "unexpected command byte %02X", status);
      report(ProblemKind::unexpectedcommand, text);
      return 0;
    }
  }
  // A meta event past the end has been warned of by its own rule.
  if (status != kMeta && static_cast<uint32_t>(c.at) > static_cast<uint32_t>(end)) {
    const AnyCall call(*this, c);
    outofline().reportoverrun();
  }
  if ((r_.options_ & MidiReader::strictchecks) && ischannelstatus(c.runstatus)) {
    const bool exclusive = status == kSysex || status == kEscape || status == kMeta;
    setrunstatus(c, static_cast<int16_t>(c.runstatus | (exclusive ? kRunningStatusCancelled
                                                                  : kRunningStatusAfterSystem)));
  }
  return length(c);
}

// Under strict checks, an event that ran past the end of its track.
template <class Receiver>
void Decoder<Receiver>::reportoverrun() {
  if (r_.options_ & MidiReader::strictchecks) {
    report(ProblemKind::strictoverrun, events::kEventPastTrack);
  }
}

// The status by the running status rule (channel_rules.h).
template <class Receiver>
PLENKOR_EVERY_EVENT int16_t Decoder<Receiver>::takestatus(int16_t runstatus, Cursor& c) {
  if (!holds(c, 1)) {
    const AnyCall call(*this, c);
    return outofline().takestatusslow(runstatus);
  }
  const uint8_t* next = c.bytes;
  if (continuesrunning(next[0], runstatus)) {
    // Only channel messages set the running status, though a receiver may
    // set any; told apart first, the compiler knows the event's kind here.
    if (ischannelstatus(runstatus)) return runstatus;
    if (runstatus & kRunningStatusMarks) {
      const AnyCall call(*this, c);
      return outofline().resumecancelled(runstatus);
    }
    return runstatus;
  }
  advance(c, 1);
  return next[0];
}

// The same through peekbytes(); only when there is no byte does getbyte()
// run, to report the end of the data.
template <class Receiver>
int16_t Decoder<Receiver>::takestatusslow(int16_t runstatus) {
  MidiReader& s = r_;
  const uint8_t* next = r_.peekbytes(1);
  if (next == nullptr) return getbyte();
  if (continuesrunning(next[0], runstatus)) {
    return (runstatus & kRunningStatusMarks) ? resumecancelled(runstatus) : runstatus;
  }
  s.pos_ = static_cast<int32_t>(static_cast<uint32_t>(s.pos_) + 1);
  return next[0];
}

// A running status marked under strict checks (channel_rules.h): warned
// of, and taken as it was.
template <class Receiver>
int16_t Decoder<Receiver>::resumecancelled(int16_t runstatus) {
  if (runstatus & kRunningStatusCancelled) {
    report(ProblemKind::strictrunning, "running status after meta or sysex event");
  } else {
    report(ProblemKind::strictsystem, "data bytes after system message");
  }
  return static_cast<int16_t>(runstatus & ~kRunningStatusMarks);
}

// getbytes(n) for the bytes of a channel message, taken from the window when
// it holds them; without kReportsCut, bytes that cannot be had go
// unreported: they are peeked, then consumed.
template <class Receiver>
template <bool kReportsCut>
PLENKOR_EVERY_EVENT uint8_t* Decoder<Receiver>::takebytes(uint16_t n, Cursor& c) {
  if (holds(c, n)) {
    uint8_t* bytes = c.bytes;
    advance(c, n);
    return bytes;
  }
  const AnyCall call(*this, c);
  if constexpr (kReportsCut) {
    return getbytes(n);
  } else {
    MidiReader& s = r_;
    uint8_t* bytes = r_.peekbytes(n);
    if (bytes != nullptr) s.pos_ = static_cast<int32_t>(static_cast<uint32_t>(s.pos_) + n);
    return bytes;
  }
}

template <class Receiver>
PLENKOR_EVERY_EVENT bool Decoder<Receiver>::readchannelmessage(int16_t status, Cursor& c) {
  // Notes, most of the events of most files, are told apart first.
  if ((status & 0xE0) == kNoteOff) {
    return (status & 0xF0) == kNoteOn ? readchannel<kNoteOn>(status, c)
                                      : readchannel<kNoteOff>(status, c);
  }
  switch (status & 0xF0) {
    case kKeyPressure: return readchannel<kKeyPressure>(status, c);
    case kControlChange: return readchannel<kControlChange>(status, c);
    case kProgramChange: return readchannel<kProgramChange>(status, c);
    case kChannelPressure: return readchannel<kChannelPressure>(status, c);
    default: return readchannel<kPitchBend>(status, c);
  }
}

// A channel message of kind kKind (its status with the channel cleared), as
// its rule says: its data bytes, their checks, the running status, and a
// refused first byte's long way.
template <class Receiver>
template <int16_t kKind>
PLENKOR_EVERY_EVENT bool Decoder<Receiver>::readchannel(int16_t status, Cursor& c) {
  constexpr ChannelRule rule = channelrule(kKind);
  uint8_t* data = takebytes<rule.reportscut>(rule.databytes, c);
  if (data == nullptr) return false;
  const int16_t first = data[0];
  const int16_t second = rule.databytes == 2 ? data[1] : 0;
  const auto one = static_cast<uint8_t>(first);
  const auto two = static_cast<uint8_t>(second);
  if (rule.first.warns(one) || (rule.databytes == 2 && rule.second.warns(two)) ||
      rule.strictfirst.warns(one) || (rule.databytes == 2 && rule.strictsecond.warns(two))) {
    const AnyCall call(*this, c);
    outofline().reportdata(rule, first, second);
  }
  setrunstatus(c, status);
  const uint16_t options = r_.options_;
  if constexpr (rule.refused >= 0) {
    if (first == rule.refused && !(options & rule.refusalcancelled)) {
      const AnyCall call(*this, c);
      outofline().readrefused(status, second);
      return true;
    }
  }
  const ChannelCall call(*this, c);
  deliverchannel<kKind>(status, data, first, second, options);
  return true;
}

// The warnings of a channel message's data bytes by their checks, and by the
// strict column under strict checks.
template <class Receiver>
void Decoder<Receiver>::reportdata(const ChannelRule& rule, int16_t first, int16_t second) {
  const bool strict = (r_.options_ & MidiReader::strictchecks) != 0;
  for (int i = 0; i < rule.databytes; ++i) {
    const auto byte = static_cast<uint8_t>(i == 0 ? first : second);
    if (rule.check(i).warns(byte)) {
      report(rule.check(i).kind, rule.check(i).message);
    } else if (strict && rule.strict(i).warns(byte)) {
      report(rule.strict(i).kind, rule.strict(i).message);
    }
  }
}

// The operation of a channel message, or rawevent() where its raw bit is set.
template <class Receiver>
template <int16_t kKind>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::deliverchannel(int16_t status, const uint8_t* data,
                                                           int16_t first, int16_t second,
                                                           uint16_t options) {
  const auto channel = static_cast<int16_t>(status & 0x0F);
  constexpr uint16_t kCount = channelrule(kKind).databytes;
  if constexpr (kKind == kNoteOff || kKind == kNoteOn) {
    if (options & MidiReader::rawnotes) {
      r_.rawevent(status, kCount, data);
    } else if constexpr (Receiver::notesandprograms) {
      // One operation for both, told apart by `on` (plenkor.h).
      r_.note(channel, first, second, kKind == kNoteOn && second != 0);
    } else if (kKind == kNoteOn && second != 0) {
      r_.noteon(channel, first, second);
    } else {
      r_.noteoff(channel, first, second);
    }
  } else if constexpr (kKind == kKeyPressure) {
    if (options & MidiReader::rawkeypressure) {
      r_.rawevent(status, kCount, data);
    } else {
      r_.keypressure(channel, first, second);
    }
  } else if constexpr (kKind == kControlChange) {
    dispatchcontrol(status, first, second, options);
  } else if constexpr (kKind == kProgramChange) {
    if (options & MidiReader::rawprogram) {
      r_.rawevent(status, kCount, data);
    } else {
      r_.programchange(channel, first);
    }
  } else if constexpr (kKind == kChannelPressure) {
    if (options & MidiReader::rawchannelpressure) {
      r_.rawevent(status, kCount, data);
    } else {
      r_.channelpressure(channel, first);
    }
  } else {
    static_assert(kKind == kPitchBend);
    if (options & MidiReader::rawpitchbend) {
      r_.rawevent(status, kCount, data);
    } else {
      r_.pitchbend(channel, static_cast<int16_t>(first + 128 * second));
    }
  }
}

// The operation of a control change other than a refused one.
template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::dispatchcontrol(int16_t status, int16_t controller,
                                                            int16_t value, uint16_t options) {
  const auto channel = static_cast<int16_t>(status & 0x0F);
  if (options & MidiReader::rawcontrol) {
    // A copy: the two bytes are read as the controller and the value.
    const uint8_t copy[2] = {static_cast<uint8_t>(controller), static_cast<uint8_t>(value)};
    r_.rawevent(status, 2, copy);
    return;
  }
  if (options & MidiReader::genericcontrol) {
    r_.controlchange(channel, controller, value);
    return;
  }
  switch (controller) {
    case kBankSelect: r_.bankselect(channel, value); break;
    case kModulation: r_.modulation(channel, value); break;
    case kBreathControl: r_.breathcontrol(channel, value); break;
    case kFootControl: r_.footcontrol(channel, value); break;
    case kPortamentoTime: r_.portamentotime(channel, value); break;
    case kDataEntry: r_.dataentry(channel, value); break;
    case kMainVolume: r_.mainvolume(channel, value); break;
    case kPanpot: r_.panpot(channel, value); break;
    case kExpression: r_.expression(channel, value); break;
    case kBankSelectLsb: r_.bankselectlsb(channel, value); break;
    case kSustain: r_.sustain(channel, value); break;
    case kReverbDepth: r_.reverbdepth(channel, value); break;
    case kChorusDepth: r_.chorusdepth(channel, value); break;
    case kDataIncrement: r_.dataincrement(channel, value); break;
    case kDataDecrement: r_.datadecrement(channel, value); break;
    case kRpnLsb: r_.rpnlsb(channel, value); break;
    default: r_.controlchange(channel, controller, value); break;
  }
}

// Controller 101 followed, with zero delta times and written status bytes,
// by controller 100 = 0 and a data entry is a pitch bend sensitivity setting:
//   00 <status> 64 00   00 <status> 06 <v>
// This is the long way of the controller that control changes' rule refuses.
static_assert(channelrule(kControlChange).refused == kRpnMsb);

template <class Receiver>
void Decoder<Receiver>::readrefused(int16_t status, int16_t value) {
  const auto channel = static_cast<int16_t>(status & 0x0F);
  const uint8_t* next = r_.peekbytes(8);
  const auto written = static_cast<uint8_t>(status);
  if (next != nullptr && next[0] == 0x00 && next[1] == written && next[2] == kRpnLsb &&
      next[3] == 0x00 && next[4] == 0x00 && next[5] == written && next[6] == kDataEntry) {
    const int16_t range = next[7];
    getbytes(8);
    r_.pitchbendrange(channel, range);
  } else {
    r_.rpnmsb(channel, value);
  }
}

template <class Receiver>
bool Decoder<Receiver>::readsystemmessage(int16_t status) {
  MidiReader& s = r_;
  const bool raw = (s.options_ & MidiReader::rawsystem) != 0;
  const auto count = static_cast<uint16_t>(systemdatabytes(status));
  if (count > 0) {
    const uint8_t* data = getbytes(count);
    if (data == nullptr) return false;
    if ((s.options_ & MidiReader::strictchecks) &&
        (data[0] >= kDataLimit || (count == 2 && data[1] >= kDataLimit))) {
      report(kStrictData.kind, kStrictData.message);
    }
    if (raw) {
      r_.rawevent(status, count, data);
    } else if (status == kSongPosition) {
      r_.songposition(static_cast<int16_t>(data[0] + 128 * data[1]));
    } else {
      r_.songselect(data[0]);
    }
    return true;
  }
  if (raw) {
    r_.rawevent(status, 0, nullptr);
    return true;
  }
  switch (status) {
    case kTuneRequest: r_.tunerequest(); break;
    case kTimingClock: r_.timingclock(); break;
    case kStart: r_.midistart(); break;
    case kContinue: r_.midicontinue(); break;
    case kStop: r_.midistop(); break;
    default: r_.activesensing(); break;
  }
  return true;
}

template <class Receiver>
void Decoder<Receiver>::readmeta(int32_t end) {
  MidiReader& s = r_;
  const int16_t type = getbyte();
  uint32_t len = getvarlen();
  int32_t data = s.pos_;
  if (type == kEndOfTrack) s.endseen_ = 1;
  if (s.options_ & MidiReader::strictchecks) checkmeta(type, len, data, end);
  if (s.options_ & MidiReader::rawsystem) {
    // The whole event after the FF goes on: type byte and length field too.
    data = s.pos_ - s.varlenbytes_ - 1;
    len += s.varlenbytes_ + 1u;
    s.pos_ = data;
    if (len <= r_.fillsize(data)) {
      deliverbytes([this](int16_t status, uint16_t n,
                          const uint8_t* bytes) { r_.rawevent(status, n, bytes); },
                   kMeta, len);
    } else {
      r_.rawfileevent(kMeta, r_.stream(), data, static_cast<int32_t>(len));
    }
  } else if ((s.options_ & MidiReader::genericmeta) && type != kEndOfTrack) {
    if (len < r_.fillsize(data)) {
      deliverbytes(
          [this](int16_t kind, uint16_t n, const uint8_t* bytes) { r_.metaevent(kind, n, bytes); },
          type, len);
    } else {
      r_.metafileevent(type, r_.stream(), data, static_cast<int32_t>(len));
    }
  } else if (len > r_.fillsize(data)) {
    r_.metafileevent(type, r_.stream(), data, static_cast<int32_t>(len));
  } else {
    dispatchmeta(type, static_cast<uint16_t>(len), end);
  }
  // However much of it was read, the next event starts where the length says.
  r_.seek(addpos(data, len));
}

// A meta event of `len` data bytes at `data` against its rule (meta_rules.h)
// and the end of its track; nothing is read.
template <class Receiver>
void Decoder<Receiver>::checkmeta(int16_t type, uint32_t len, int32_t data, int32_t end) {
  if (static_cast<uint32_t>(addpos(data, len)) > static_cast<uint32_t>(end)) {
    report(ProblemKind::strictpastend, kMetaPastTrack);
  }
  const MetaRule* rule = metarule(type);
  if (rule == nullptr) return;
  if (len >= 8 || ((rule->lengths >> len) & 1) == 0) {
    report(ProblemKind::strictmetalength, kWrongMetaLength);
    return;
  }
  if (rule->values == MetaValues::free) return;
  const uint8_t* bytes = r_.peekbytes(static_cast<uint16_t>(len));
  if (bytes != nullptr && !allowsvalues(rule->values, bytes)) {
    report(rule->valuekind, rule->valuemessage);
  }
}

// Hands `len` bytes at pos_ to a (type, len, data) operation. Bytes that
// cannot be had (a read error, already reported) reach no operation.
template <class Receiver>
template <class Operation>
void Decoder<Receiver>::deliverbytes(Operation operation, int16_t type, uint32_t len) {
  const auto count = static_cast<uint16_t>(len);
  const uint8_t* bytes = getbytes(count);
  if (bytes != nullptr || count == 0) operation(type, count, bytes);
}

// The event's `len` data bytes lie inside the file, so a read can fail here
// only by a read error, already reported: the operation is then not called.
// The tempo alone is passed on with what could be read, as at an end of file.
template <class Receiver>
void Decoder<Receiver>::dispatchmeta(int16_t type, uint16_t len, int32_t end) {
  MidiReader& s = r_;
  if (type >= kTextFirst && type <= kTextLast) {
    const uint8_t* bytes = getbytes(len);
    if (bytes != nullptr || len == 0) r_.textevent(type, len, events::textkind(type), bytes);
    return;
  }
  // A type whose operation takes one length of data goes to metaevent()
  // at any other (meta_rules.h).
  const MetaRule* rule = metarule(type);
  const bool taken = rule == nullptr || rule->decoded == kAnyLength || len == rule->decoded;
  switch (taken ? type : kNoMetaOperation) {
    case kSequenceNumber: {
      const uint8_t* b = getbytes(decodedlength(kSequenceNumber));
      if (b != nullptr) r_.sequencenumber(korvex::load_be16(b));
      return;
    }
    case kChannelPrefix: {
      const int16_t channel = getbyte();
      if (channel >= 0) r_.channelprefix(channel);
      return;
    }
    case kMidiPort: {
      const int16_t port = getbyte();
      if (port >= 0) r_.midiport(port);
      return;
    }
    case kEndOfTrack:
      if (s.pos_ < end) {
        char text[64];
        std::snprintf(text, sizeof text, "%ld bytes garbage at end of track %d",
                      static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(end) -
                                                             static_cast<uint32_t>(s.pos_))),
                      s.track_);
        report(ProblemKind::garbage, text);
      }
      r_.endoftrack();
      return;
    case kTempo:
      // Always the three bytes after the length field, whatever it says.
      synctime();  // the time so far went by at the tempo before
      changetempo(gettriple());
      r_.settempo(s.tempo_);
      return;
    case kSmpteOffset: {
      const uint8_t* b = getbytes(decodedlength(kSmpteOffset));
      if (b != nullptr) r_.smpteoffset(b[0] >> 5, b[0] & 0x1F, b[1], b[2], b[3], b[4]);
      return;
    }
    case kTimeSignature: {
      const int16_t numerator = getbyte();
      const int16_t exponent = getbyte();
      const int16_t clocks = getbyte();
      const int16_t notated = getbyte();
      if (numerator >= 0 && exponent >= 0 && clocks >= 0 && notated >= 0) {
        r_.timesignature(numerator, events::denominator(exponent), clocks, notated);
      }
      return;
    }
    case kKeySignature: {
      // Byte by byte, as the time signature: each read that fails is reported.
      const int16_t sf = getbyte();
      const int16_t mi = getbyte();
      if (sf < 0 || mi < 0) return;
      const uint8_t data[2] = {static_cast<uint8_t>(sf), static_cast<uint8_t>(mi)};
      if (meta::keysignaturevalues(data)) {
        r_.keysignature(static_cast<int8_t>(data[0]), data[1]);
      } else {
        r_.metaevent(kKeySignature, len, data);
      }
      return;
    }
    default: break;
  }
  deliverbytes(
      [this](int16_t kind, uint16_t n, const uint8_t* bytes) { r_.metaevent(kind, n, bytes); },
      type, len);
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_EVENTS_H
