// The frame of a Standard MIDI File:
//
//   file   := [up to about 2 KB of other data] header track*
//   header := (chunk_rules.h)
//   track  := "MTrk" length:u32 (delta:varlen event)*
//
// Tracks are walked in file order by their declared lengths: the next chunk
// is always looked for at the declared end of the one before, wherever its
// events stopped.
#ifndef PLENKOR_DECODER_FRAME_H
#define PLENKOR_DECODER_FRAME_H

#include "plenkor/channel_rules.h"
#include "plenkor/chunk_rules.h"
#include "plenkor/decoder.h"
#include "plenkor/decoder_time.h"
#include "plenkor/position.h"
#include "plenkor/status.h"
#include "plenkor/system_rules.h"
#include "plenkor/varlen.h"
#include "util/endian.h"

namespace plenkor {

namespace frame {

constexpr int32_t kHeaderSearchLimit = 1024;

}  // namespace frame

// The search is made block by block through the window, and its bound is
// tested only when a new block begins: through a 1024-byte window the tag is
// found up to position 2041, through a whole-file window anywhere.
template <class Receiver>
int32_t Decoder<Receiver>::findheader() {
  int32_t candidate = 0;
  while (candidate < frame::kHeaderSearchLimit && candidate < r_.midilength()) {
    r_.seek(candidate);
    const uint16_t n = r_.fillsize(candidate);
    const uint8_t* block = r_.peekbytes(n);
    if (block == nullptr || n < 4) break;
    for (uint16_t off = 0; off + 4 <= n; ++off, ++candidate) {
      if (korvex::load_be32(block + off) == MidiReader::kTagMThd) {
        r_.seek(candidate);
        return candidate;
      }
    }
    if (r_.midilength() - candidate < 4) break;
  }
  r_.seek(0);
  return -1;
}

// The header chunk at the tag that findheader() finds, read into the
// reader's fields and held to its rules, with pos_ after the division and
// chunkstart_ at the tag: the kind of the first rule it breaks, none where
// it keeps them all. Nothing is reported but what a read meets.
template <class Receiver>
ProblemKind Decoder<Receiver>::takeheader() {
  MidiReader& s = r_;
  const bool found = findheader() >= 0;
  s.eventpos_ = s.pos_;  // the header's tag, or 0 when there is none
  if (!found || getlong() != MidiReader::kTagMThd) return ProblemKind::missingheader;
  s.chunklen_ = getlong();
  s.chunkstart_ = s.pos_ - chunk::kHead;
  if (s.chunklen_ < chunk::kShortestHeader) return ProblemKind::illegalheader;
  s.format_ = static_cast<int16_t>(getword());
  if (s.format_ < 0 || s.format_ > chunk::kFormatMax) return ProblemKind::invalidversion;
  s.ntracks_ = getword();
  s.unitsperbeat_ = static_cast<int16_t>(getword());
  starttiming();
  return ProblemKind::none;
}

template <class Receiver>
bool Decoder<Receiver>::readheader() {
  MidiReader& s = r_;
  s.abort_ = 0;
  if (!s.hasdata()) return false;
  const ProblemKind broken = takeheader();
  if (broken != ProblemKind::none) {
    report(broken, broken == ProblemKind::missingheader   ? "missing midi header MThd"
                   : broken == ProblemKind::illegalheader ? "illegal midi header"
                                                          : "invalid midi version");
    return false;
  }
  starttiming();
  if (s.format_ == 0 && s.ntracks_ > 1) report(ProblemKind::wrongtype, "wrong midi type");
  // While header() runs, chunkstart_ holds the tag's position, and pos_
  // stands chunk::kHeaderEnd bytes after it.
  r_.header(s.format_, s.ntracks_, s.unitsperbeat_);
  r_.seek(addpos(addpos(s.chunkstart_, chunk::kHead), s.chunklen_));
  if (s.abort_) return false;
  s.chunkstart_ = 0;
  return true;
}

template <class Receiver>
bool Decoder<Receiver>::readmidi() {
  MidiReader& s = r_;
  s.abort_ = 0;
  s.eventpos_ = s.pos_;
  if (!r_.readheader()) return false;
  s.eventpos_ = s.pos_;
  // Counted in an int: a 16-bit counter would wrap at 65535 and never end.
  for (int track = 1; track <= s.ntracks_; ++track) {
    s.track_ = static_cast<uint16_t>(track);
    if (!r_.readtrack(s.track_)) return false;
  }
  // The declared end of the last chunk lies past the end of the file, and
  // no read and no handler has met it: a header with no track, or a last
  // track that a large pause ended early.
  if (!s.abort_ && s.pos_ > r_.midilength()) {
    report(ProblemKind::unexpectedend, "unexpected end of file");
    return false;
  }
  // Bytes after the last track are for the caller to judge: no final report.
  if (r_.midilength() <= s.pos_) {
    s.percent_ = 100;
    r_.progress(100);
  }
  r_.endofmidi();
  return true;
}

template <class Receiver>
bool Decoder<Receiver>::readtrack(uint16_t track) {
  MidiReader& s = r_;
  s.chunkstart_ = s.pos_;
  if (s.abort_) return false;
  s.endtrack_ = s.endseen_ = 0;
  s.ticks_ = s.millis_ = s.millifrac_ = 0;
  s.pendingticks_ = 0;
  s.runstatus_ = -1;
  s.eventpos_ = s.pos_;
  if (getlong() != MidiReader::kTagMTrk) {
    report(ProblemKind::missingtrack, "missing midi track MTrk");
    return false;
  }
  s.chunklen_ = getlong();
  s.trackchannel_ = findtrackchannel(s.chunklen_);
  r_.trackstart(track, s.chunklen_, s.trackchannel_);

  s.chunkstart_ = s.eventpos_ = s.pos_;
  const int32_t end = addpos(s.chunkstart_, s.chunklen_);
  s.runstatus_ = -1;
  const bool whole = (s.options_ & MidiReader::skipevents) != 0 || readevents(end);
  synctime();
  if (!whole) return false;
  s.endtrack_ = 0;
  r_.seek(end);
  s.eventpos_ = s.pos_;
  r_.trackend(track);
  return true;
}

// The events of a track up to `end`, or up to whatever ends the track first;
// false where the reading of the file must stop.
template <class Receiver>
bool Decoder<Receiver>::readevents(int32_t end) {
  Decoder loop(r_);  // see outofline()
  return loop.eventloop(end);
}

template <class Receiver>
PLENKOR_EVERY_EVENT bool Decoder<Receiver>::eventloop(int32_t end) {
  MidiReader& s = r_;
  int32_t laststart = -1;  // where the last event began, for lazy progress
  bool whole = true;
  Cursor c = cursor();
  // endtrack_ and abort_ are looked at again only after a call.
  bool ended = s.endtrack_ != 0;
  bool afterend = s.endseen_ != 0;
  while (!ended && static_cast<uint32_t>(end) > static_cast<uint32_t>(c.at)) {
    if (afterend) {
      const AnyCall call(*this, c);
      if (!outofline().endsinside(end, c.runstatus)) break;
    } else if constexpr (kSkims) {
      skimevents(c, end, laststart);
      if (static_cast<uint32_t>(end) <= static_cast<uint32_t>(c.at)) break;
    }
    if constexpr (Receiver::lazyprogress) {
      laststart = c.at;
    } else {
      reportprogress(c, c.at);
    }
    // The event begins with its delta time, until readeventat() takes over.
    seteventpos(c, c.at);
    const uint32_t delta = getvarlen(c);
    if (delta >= timing::kLargePauseTicks) {
      {
        const AnyCall call(*this, c);
        r_.largepause(delta);
      }
      s.endtrack_ = 1;
      break;
    }
    // MidiReader's own deltatime() does nothing, a quiet one looks at
    // nothing of the reader; any other may look.
    if constexpr (kOwnEvents) {
      r_.deltatime(delta);
    } else {
      const AnyCall call(*this, c);
      r_.deltatime(delta);
    }
    if (c.called && s.abort_) {
      whole = false;
      break;
    }
    stepevent(c, delta);
    int32_t length = 0;
    if constexpr (kOwnEvents) {
      length = readeventat(end, c);
    } else {
      const AnyCall call(*this, c);
      length = r_.readevent(end);
    }
    if (length <= 0) {
      s.endtrack_ = 0;
      whole = false;
      break;
    }
    if (c.called) {
      if (s.abort_) {
        whole = false;
        break;
      }
      ended = s.endtrack_ != 0;
      afterend = s.endseen_ != 0;
      c.called = false;
    }
  }
  publish(c);
  if constexpr (Receiver::lazyprogress) {
    if (laststart >= 0) reportprogress(c, laststart);
  }
  return whole;
}

// After the end-of-track event of a track, whether the event at pos_, read
// with `runstatus` in force, ends by the chunk's `end`. One that does not is
// not decoded: its bytes are the garbage that the end-of-track event warned
// of, and the next chunk is looked for at `end` as always. Where the chunk
// runs past the end of the file, the event is decoded so that the reading
// meets the end of the file. Nothing is reported, and pos_ is left where it
// was.
template <class Receiver>
bool Decoder<Receiver>::endsinside(int32_t end, int16_t runstatus) {
  MidiReader& s = r_;
  const int32_t start = s.pos_;
  const int64_t inchunk = int64_t{end} - start;
  const int64_t infile = int64_t{r_.midilength()} - start;
  const uint16_t fill = r_.fillsize(start);
  const auto n = static_cast<uint16_t>(inchunk < fill ? inchunk : fill);
  const uint8_t* q = n == 0 ? nullptr : r_.peekbytes(n);
  if (q == nullptr) return true;
  // Where the bytes at hand run out before the event's extent is known, it
  // ends inside if the chunk goes on past them.
  const bool unknown = n < inchunk;
  const varlen::Quantity delta = varlen::decode(q, n);
  if (delta.end == varlen::End::cut) return unknown;
  int64_t at = delta.count;  // the status
  if (at >= n) return unknown;
  const uint8_t status = q[at];
  int64_t after = at + 1;  // the event's end, from start
  if (status < kDataLimit) {
    const auto running = static_cast<int16_t>(runstatus & ~kRunningStatusMarks);
    if (ischannelstatus(running)) after = at + messagedatabytes(running);
  } else if (messagedatabytes(status) >= 0) {
    after = at + 1 + messagedatabytes(status);
  } else if (status == kMeta) {
    if (at + 2 >= n) return unknown;
    const varlen::Quantity len = varlen::decode(q + at + 2, static_cast<uint32_t>(n - at - 2));
    if (len.end == varlen::End::cut) return unknown;
    after = at + 2 + len.count + int64_t{len.value};
  } else if (status == kSysex || status == kEscape) {
    // The message's length as its reading finds it, within the chunk and
    // the file; none found there ends it past the one or the other.
    s.pos_ = static_cast<int32_t>(start + at + 1);
    const int64_t bound = (inchunk < infile ? inchunk : infile) - (at + 1);
    const uint32_t length = bound > 0 ? sysexlength(static_cast<uint32_t>(bound)) : 0;
    const int32_t lengthend = s.pos_;
    r_.seek(start);
    if (length == 0) return infile < inchunk;
    after = int64_t{lengthend} - start + length;
  }
  return after <= inchunk || infile < inchunk;
}

// Reports the whole-number percentage of the file read at `pos` when it
// changes. The range of positions that give the last percentage is kept, so
// that most events cost a comparison instead of a division.
template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::reportprogress(Cursor& c, int32_t pos) {
  const MidiReader& s = r_;
  if (pos >= s.progresslow_ && pos < s.progresshigh_ && s.percent_ == s.progresspercent_) {
    return;
  }
  const AnyCall call(*this, c);
  outofline().progressat(pos);
}

template <class Receiver>
void Decoder<Receiver>::progressat(int32_t pos) {
  MidiReader& s = r_;
  const int64_t length = r_.midilength();
  if (length <= 0) return;
  const int64_t percent = int64_t{pos} * 100 / length;
  s.progresslow_ = (percent * length + 99) / 100;
  s.progresshigh_ = ((percent + 1) * length + 99) / 100;
  const auto value = static_cast<int16_t>(percent);
  s.progresspercent_ = value;
  if (value != s.percent_) {
    s.percent_ = value;
    r_.progress(value);
  }
}

// The header is read by its rules, as readheader() reads it, but reported
// to no operation.
template <class Receiver>
int32_t Decoder<Receiver>::seektrack(uint16_t n) {
  MidiReader& s = r_;
  if (n == 0) return -1;
  if (takeheader() != ProblemKind::none) return -1;
  r_.seek(addpos(addpos(s.chunkstart_, chunk::kHead), s.chunklen_));
  s.chunkstart_ = 0;
  if (s.ntracks_ < n) return -1;
  for (int track = 1; track < n; ++track) {
    s.track_ = static_cast<uint16_t>(track);
    if (getlong() != MidiReader::kTagMTrk) return -1;
    const uint32_t chunklen = getlong();
    r_.seek(addpos(s.pos_, chunklen));
  }
  s.eventpos_ = s.pos_;
  return s.pos_;
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_FRAME_H
