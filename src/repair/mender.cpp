#include "repair/mender.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "judge/trailing_data.h"
#include "plenkor/channel_rules.h"
#include "plenkor/chunk_rules.h"
#include "plenkor/meta_rules.h"
#include "util/endian.h"

namespace korvex {

namespace {

using plenkor::ProblemKind;

using plenkor::chunk::kFormatField;
using plenkor::chunk::kHead;
using plenkor::chunk::kLengthField;
using plenkor::chunk::kTrackCountField;

// A RIFF file begins with its tag, its size and its form type.
constexpr uint32_t kTagRIFF = 0x52494646;  // "RIFF"
constexpr uint32_t kTagRMID = 0x524D4944;  // "RMID"
constexpr int32_t kRiffFormField = 8;

const std::string kEndOfTrack(std::begin(plenkor::kEndOfTrackEvent),
                              std::end(plenkor::kEndOfTrackEvent));
constexpr int32_t kEndOfTrackBytes = sizeof plenkor::kEndOfTrackEvent;

std::string track_text(uint16_t track) { return "track " + std::to_string(track); }

std::string count_text(uint16_t count) {
  return std::to_string(count) + (count == 1 ? " track" : " tracks");
}

}  // namespace

Mender::Mender(std::FILE* stream) : DirectReader(nullptr, stream, plenkor::kReadWindow) {
  options_ = genericcontrol | strictchecks;
}

Mender::~Mender() = default;

bool Mender::mend() {
  if (!readheader()) {
    return refuse(headererror_.empty() ? "no header chunk" : headererror_);
  }
  if (pos_ > midilength()) return refuse("the header chunk runs past the end of the file");
  int32_t at = pos_;
  if (headerpos_ > 0) {
    // An .rmi file: cutting the wrapper would leave a bare file under the
    // wrapper's name, and the wrapper's own sizes would have to follow
    // every other edit.
    if (tagat(0, kTagRIFF) && tagat(kRiffFormField, kTagRMID)) {
      return refuse("a RIFF RMID wrapper holds it, which a copy would lose");
    }
    cut(0, headerpos_, "data before the header", ProblemKind::garbage);
  }
  uint16_t tracks = 0;
  while (at < midilength() && tagat(at, kTagMTrk) && midilength() - at >= kHead &&
         tracks < UINT16_MAX) {
    ++tracks;
    if (!mendtrack(tracks, at, at)) return false;
  }
  if (!mendtrailing(tracks, at)) return false;
  settrackcount(tracks, at);
  sort_edits(edits_);
  return true;
}

// Reads the track chunk at `tagpos` from its events up to its declared end,
// or with `tofileend` up to the end of the file; either stops at its first
// end-of-track event.
Mender::Reading Mender::readchunk(uint16_t track, int32_t tagpos, bool tofileend) {
  reading_ = Reading{};
  tofileend_ = tofileend;
  abort_ = 0;
  seek(tagpos);
  track_ = track;
  readtrack(track);
  inevents_ = false;
  return reading_;
}

bool Mender::mendtrack(uint16_t track, int32_t tagpos, int32_t& next) {
  const Reading first = readchunk(track, tagpos, false);
  const int64_t length = midilength();
  const int64_t declaredend = int64_t{first.datastart} + first.declared;
  const std::string name = track_text(track);
  if (first.pause) return refuse("a large pause in " + name);
  if (!first.unmendable.empty()) return refuse(first.unmendable + " in " + name);
  // What the checker meets at a wrong declared end: the end of the file
  // inside the chunk, no track chunk where the next track should begin, or
  // garbage after the last one.
  const ProblemKind wronglength = declaredend > length ? ProblemKind::unexpectedend
                                  : track < ntracks_   ? ProblemKind::missingtrack
                                                       : ProblemKind::garbage;
  if (first.eotend >= 0) {
    const int32_t end = first.eotend;
    if (end == declaredend) {
      next = end;
      return true;
    }
    if (declaredend <= length && chunkboundary(declaredend) && !tagat(end, kTagMTrk)) {
      cut(end, static_cast<int32_t>(declaredend - end),
          "data after the end-of-track event of " + name, ProblemKind::garbage);
      setlength(track, tagpos, first, end, "the end-of-track event of " + name + " ends its data",
                ProblemKind::garbage);
      next = static_cast<int32_t>(declaredend);
    } else {
      setlength(track, tagpos, first, end,
                "the length of " + name + " disagrees with where its end-of-track event ends",
                wronglength);
      next = end;
    }
    return true;
  }

  const bool filled = !first.cut && first.error == ProblemKind::none &&
                      first.lastwhole == declaredend && declaredend <= length;
  const std::string noend = name + " has no end-of-track event";
  if (filled && chunkboundary(declaredend)) {
    append(first.lastwhole, kEndOfTrack, noend, ProblemKind::none);
    setlength(track, tagpos, first, declaredend + kEndOfTrackBytes, noend, ProblemKind::none);
    next = first.lastwhole;
    return true;
  }
  // The declared length may fall short of the track: its end-of-track event
  // lies further on, where the next chunk begins.
  Reading whole = first;
  if (declaredend < length) {
    whole = readchunk(track, tagpos, true);
    if (!whole.unmendable.empty()) return refuse(whole.unmendable + " in " + name);
    if (whole.eotend >= 0 && chunkboundary(whole.eotend)) {
      setlength(track, tagpos, first, whole.eotend,
                "the length of " + name + " disagrees with where its end-of-track event ends",
                wronglength);
      next = whole.eotend;
      return true;
    }
  }
  if (filled) {
    append(first.lastwhole, kEndOfTrack, noend, ProblemKind::none);
    setlength(track, tagpos, first, declaredend + kEndOfTrackBytes, noend, ProblemKind::none);
    next = first.lastwhole;
    return true;
  }
  // Cut off by the end of the file: only the last track can be, unless the
  // chunk itself runs past the end.
  if (whole.cut && whole.error == ProblemKind::none && !whole.pause &&
      (declaredend >= length || track >= ntracks_)) {
    closetruncated(track, tagpos, whole);
    next = midilength();
    return true;
  }
  if (first.error != ProblemKind::none) return refuse(first.errortext + " in " + name);
  if (first.cut) return refuse(name + " is cut off by the end of the file");
  return refuse("the events of " + name + " run past its end");
}

void Mender::closetruncated(uint16_t track, int32_t tagpos, const Reading& reading) {
  const std::string name = track_text(track);
  const int32_t close = reading.lastwhole;
  if (close < midilength()) {
    cut(close, midilength() - close, "the incomplete last event of " + name,
        ProblemKind::unexpectedend);
  }
  append(close, kEndOfTrack, name + " is cut off by the end of the file",
         ProblemKind::unexpectedend);
  setlength(track, tagpos, reading, int64_t{close} + kEndOfTrackBytes,
            name + " is closed after its last event", ProblemKind::unexpectedend);
}

// After the last track chunk found.
bool Mender::mendtrailing(uint16_t tracks, int32_t at) {
  const int32_t length = midilength();
  if (at >= length) return true;
  if (iscutchunkhead(at)) {
    // Garbage to the checker, unless the header counts the track.
    cut(at, length - at, "a track chunk's head cut off by the end of the file",
        tracks < ntracks_ ? ProblemKind::unexpectedend : ProblemKind::garbage);
    return true;
  }
  const int32_t garbage = garbage_start(*this, at);
  if (garbage >= length) return true;
  if (tracks < ntracks_) {
    return refuse("no track chunk where " + track_text(static_cast<uint16_t>(tracks + 1)) +
                  " should begin");
  }
  cut(garbage, length - garbage, "data after the last track", ProblemKind::garbage);
  return true;
}

void Mender::settrackcount(uint16_t tracks, int32_t at) {
  if (tracks != ntracks_) {
    // Fewer tracks: the file ends where the next should begin. More: the
    // chunks after the counted ones are garbage to the checker.
    const ProblemKind kind = tracks > ntracks_    ? ProblemKind::garbage
                             : at >= midilength() ? ProblemKind::unexpectedend
                                                  : ProblemKind::missingtrack;
    set(headerpos_ + kTrackCountField, 2, ntracks_, tracks, "the header's track count",
        "the header counts " + count_text(ntracks_) + ", the file holds " + count_text(tracks),
        kind);
  }
  if (format_ == 0 && tracks > 1) {
    set(headerpos_ + kFormatField, 2, 0, 1, "the header's format", "format 0 with several tracks",
        ProblemKind::wrongtype);
  }
}

bool Mender::tagat(int64_t pos, uint32_t tag) {
  if (pos < 0 || pos + 4 > midilength()) return false;
  seek(static_cast<int32_t>(pos));
  return getlong() == tag;
}

bool Mender::chunkboundary(int64_t pos) {
  if (pos == midilength()) return true;
  if (pos > midilength()) return false;
  if (tagat(pos, kTagMTrk)) return pos + kHead <= midilength();
  return garbage_start(*this, static_cast<int32_t>(pos)) == midilength();
}

// Fewer bytes than a track chunk's head, which begin as one does.
bool Mender::iscutchunkhead(int32_t at) {
  const int32_t rest = midilength() - at;
  if (rest >= kHead) return false;
  seek(at);
  const uint8_t* bytes = getbytes(static_cast<uint16_t>(rest));
  const size_t tagbytes = rest < 4 ? static_cast<size_t>(rest) : 4;
  return bytes != nullptr && std::memcmp(bytes, "MTrk", tagbytes) == 0;
}

void Mender::cut(int32_t from, int32_t length, std::string why, ProblemKind kind) {
  Edit edit;
  edit.action = Edit::Action::cut;
  edit.offset = from;
  edit.length = length;
  edit.why = std::move(why);
  edit.kind = kind;
  edits_.push_back(std::move(edit));
}

void Mender::append(int32_t at, std::string bytes, std::string why, ProblemKind kind) {
  Edit edit;
  edit.action = Edit::Action::append;
  edit.offset = at;
  edit.length = static_cast<int32_t>(bytes.size());
  edit.added = std::move(bytes);
  edit.why = std::move(why);
  edit.kind = kind;
  edits_.push_back(std::move(edit));
}

void Mender::set(int32_t at, int32_t width, uint32_t oldvalue, uint32_t newvalue, std::string field,
                 std::string why, ProblemKind kind) {
  if (oldvalue == newvalue) return;  // a file cut off where its length says the track ends
  Edit edit;
  edit.action = Edit::Action::set;
  edit.offset = at;
  edit.length = width;
  edit.old_value = oldvalue;
  edit.new_value = newvalue;
  edit.field = std::move(field);
  edit.why = std::move(why);
  edit.kind = kind;
  edits_.push_back(std::move(edit));
}

// The track's length field set to what runs from its first data byte to
// `end`.
void Mender::setlength(uint16_t track, int32_t tagpos, const Reading& reading, int64_t end,
                       std::string why, ProblemKind kind) {
  set(tagpos + kLengthField, 4, reading.declared, static_cast<uint32_t>(end - reading.datastart),
      "the length of " + track_text(track), std::move(why), kind);
}

bool Mender::refuse(std::string why) {
  refusal_ = std::move(why);
  edits_.clear();
  return false;
}

// Errors before the events are the channel survey's: it looks ahead over the
// bytes the events are then read from, which meet the same damage in place.
void Mender::error(const char* text) {
  if (!inevents_) {
    if (track_ == 0 && headererror_.empty()) headererror_ = text;
    return;
  }
  const ProblemKind kind = reportedkind();
  if (kind == ProblemKind::unexpectedend) {
    reading_.cut = true;
  } else if (reading_.error == ProblemKind::none) {
    reading_.error = kind == ProblemKind::none ? ProblemKind::outofmemory : kind;
    reading_.errortext = text;
  }
}

// The header's tag lies at chunkstart_ while header() runs.
void Mender::header(int16_t, uint16_t, int16_t) { headerpos_ = chunkstart_; }

void Mender::trackstart(uint16_t, uint32_t chunklen, int16_t) {
  reading_.datastart = pos_;
  reading_.declared = chunklen;
  reading_.lastwhole = pos_;
  reading_.cut = false;
  reading_.error = ProblemKind::none;
  abort_ = 0;
  endtrack_ = 0;
  if (tofileend_) settracklength(static_cast<uint32_t>(midilength() - pos_));
  inevents_ = true;
}

int32_t Mender::readevent(int32_t end) {
  eotseen_ = false;
  if (channelmessagecut()) {
    reading_.cut = true;
    abort_ = 1;
    endtrack_ = 1;
    return 0;
  }
  const int32_t length = DirectReader::readevent(end);
  if (length > 0 && !abort_ && pos_ <= midilength()) {
    reading_.lastwhole = pos_;
    if (eotseen_) reading_.eotend = pos_;
  } else if (length > 0) {
    reading_.cut = true;
  }
  return length;
}

// A channel message whose data bytes the end of the file cuts off is the
// incomplete last event, cut as any other: it is not read, since what the
// reading would make of the bytes it lacks (a warning of their values, or
// nothing at all for a control change) tells nothing of the file.
bool Mender::channelmessagecut() {
  const int32_t rest = midilength() - pos_;
  if (rest <= 0) return false;
  const uint8_t* first = fetch(pos_, 1);
  if (first == nullptr) return false;
  const bool written = *first >= plenkor::kDataLimit;
  const int16_t status = written ? *first : static_cast<int16_t>(runstatus_ & 0xFF);
  if (!written && runstatus_ < 0) return false;
  if (!plenkor::ischannelstatus(status)) return false;
  const int32_t needed = (written ? 1 : 0) + plenkor::channelrule(status).databytes;
  return needed > rest;
}

// A track ends with its first end-of-track event.
void Mender::endoftrack() {
  eotseen_ = true;
  endtrack_ = 1;
}

void Mender::largepause(uint32_t) { reading_.pause = true; }

// The channel rules' checks and the strict checks: what no edit of the
// framing mends. An event past its track's declared end is not among them:
// where the length is wrong, the reading of the whole track sets it.
void Mender::warning(const char* text) {
  if (!inevents_) return;
  const ProblemKind kind = reportedkind();
  const bool data = kind == ProblemKind::invalidnote || kind == ProblemKind::invalidvelocity ||
                    kind == ProblemKind::invalidcontrol || kind == ProblemKind::invalidprogram;
  const bool pastend = kind == ProblemKind::strictpastend || kind == ProblemKind::strictoverrun;
  if (data || (plenkor::isstrict(kind) && !pastend)) unmendable(text);
}

void Mender::unmendable(const char* what) {
  if (reading_.unmendable.empty()) reading_.unmendable = what;
}

}  // namespace korvex

template class plenkor::DirectReader<korvex::Mender>;
template class plenkor::Decoder<korvex::Mender>;
