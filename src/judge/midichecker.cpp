#include "judge/midichecker.h"

#include <cstdio>
#include <cstring>

#include "plenkor/position.h"

namespace korvex {

namespace {

using plenkor::ProblemKind;

// The rank of each kind of problem, and the key that tells the kind of a
// text raised without one: a case-sensitive substring, looked for in table
// order.
struct KindRank {
  ProblemKind kind;
  const char* key;
  int16_t rank;
};

// Among errors the larger code wins; any error outranks any warning.
constexpr KindRank kErrorRanks[] = {
    {ProblemKind::missingheader, "missing midi header", 10},
    {ProblemKind::illegalheader, "illegal midi header", 15},
    {ProblemKind::invalidversion, "invalid midi version", 9},
    {ProblemKind::missingtrack, "missing midi track MTrk", 6},
    {ProblemKind::unexpectedend, "unexpected end of file", 7},
    {ProblemKind::sysexnotfound, "end of sysex not found", 5},
    {ProblemKind::illegalcommand, "illegal midi command", 8},
    {ProblemKind::unexpectedcommand, "unexpected command byte", 4},
    {ProblemKind::filetoolarge, "too large to check", 11},
};
constexpr int16_t kOtherError = 1;

// Among warnings the code nearer to zero wins.
constexpr KindRank kWarningRanks[] = {
    {ProblemKind::garbage, "garbage", -10},
    {ProblemKind::measuretooshort, "measure too short", -8},
    {ProblemKind::wrongtype, "wrong midi type", -6},
    {ProblemKind::invalidcontrol, "invalid control", -5},
    {ProblemKind::invalidprogram, "invalid program", -4},
    {ProblemKind::largepause, "large pause", -3},
    {ProblemKind::invalidnote, "invalid note value", -1},
    {ProblemKind::invalidvelocity, "invalid note vel", -2},
    // The strict checks rank below every other problem, so that a file's
    // verdict without them is what it is without --strict.
    {ProblemKind::strictdatabyte, "data byte out of range", -41},
    {ProblemKind::strictmetalength, "meta event of wrong length", -42},
    {ProblemKind::strictkeysignature, "key signature out of range", -43},
    {ProblemKind::strictsmpteoffset, "SMPTE offset out of range", -44},
    {ProblemKind::strictpastend, "meta event data past end of track", -45},
    {ProblemKind::strictrunning, "running status after meta or sysex event", -46},
    {ProblemKind::strictsystem, "data bytes after system message", -47},
    {ProblemKind::strictsysexdata, "sysex byte out of range", -48},
    {ProblemKind::strictsysexlength, "sysex length field wrong", -49},
    {ProblemKind::strictoverrun, "event data past end of track", -50},
    // The content checks of --facts rank below the strict ones, so that a
    // verdict without --facts is what it is with it, less these.
    {ProblemKind::stucknotes, "never released", -51},
    {ProblemKind::unstrucknotes, "released never struck", -52},
};
constexpr int16_t kOtherWarning = -30;

template <size_t N>
int16_t rank_in(ProblemKind kind, const KindRank (&table)[N], int16_t otherwise) {
  for (const KindRank& row : table) {
    if (row.kind == kind) return row.rank;
  }
  return otherwise;
}

template <size_t N>
ProblemKind kind_in(const char* text, const KindRank (&table)[N]) {
  for (const KindRank& row : table) {
    if (std::strstr(text, row.key) != nullptr) return row.kind;
  }
  return ProblemKind::none;
}

constexpr int16_t kFirstTrack = 1;

}  // namespace

int16_t rank_of(bool is_error, ProblemKind kind) {
  return is_error ? rank_in(kind, kErrorRanks, kOtherError)
                  : rank_in(kind, kWarningRanks, kOtherWarning);
}

ProblemKind kind_of(bool is_error, const char* text) {
  return is_error ? kind_in(text, kErrorRanks) : kind_in(text, kWarningRanks);
}

int16_t error_rank(const char* text) { return rank_of(true, kind_of(true, text)); }

int16_t warning_rank(const char* text) { return rank_of(false, kind_of(false, text)); }

bool is_verdict(int16_t code, const char* message) {
  if (message[0] == '\0') return code == kNoVerdict;
  for (const char* at = message; *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return code > 0 ? code == error_rank(message) : code == warning_rank(message);
}

CheckerCore::CheckerCore(const char* path, std::FILE* stream)
    : MidiReader(path, stream, plenkor::kReadWindow) {
  options_ = genericcontrol;
}

CheckerCore::~CheckerCore() = default;

void CheckerCore::keep(int16_t rank, const char* text) {
  if (code_ >= rank) return;  // of two messages with the same rank the earlier stays
  code_ = rank;
  std::snprintf(message_, sizeof message_, "%s", text);
}

void CheckerCore::raise(bool is_error, ProblemKind kind, const char* text, const Location* where) {
  const bool ranked = is_error || code_ <= 0;  // after an error, warnings no longer rank
  if (!ranked && !recording_) return;
  // A text raised without a kind is told its kind by its words.
  if (kind == ProblemKind::none) kind = kind_of(is_error, text);
  const int16_t rank = rank_of(is_error, kind);
  if (recording_ && where == nullptr) bringtimeuptodate();
  if (recording_) problems_.add({is_error, rank, text, where != nullptr ? *where : here()});
  if (ranked) keep(rank, text);
}

// The reader's fields say where it stands: in the header while no track has
// begun, at the event that readevent() (or, for its delta time, readtrack())
// began, or at the chunk before its events.
Location CheckerCore::here() const {
  Location where;
  if (pastlasttrack_) {
    where.place = Place::after_tracks;
    where.offset = pos_;
  } else if (lookahead_ >= 0) {
    where.place = Place::track;
    where.track = static_cast<uint16_t>(track_ + 1);
    where.offset = lookahead_;
  } else if (track_ == 0) {
    where.place = Place::header;
    where.offset = eventpos_;
  } else {
    where.place = Place::track;
    where.track = track_;
    where.offset = eventpos_;
    where.timed = inevents_;
    where.tick = ticks_;
    where.millis = millis_;
  }
  return where;
}

void CheckerCore::startreading() {
  problems_.clear();
  pastlasttrack_ = false;
}

void CheckerCore::error(const char* text) { raise(true, reportedkind(), text, nullptr); }

void CheckerCore::warning(const char* text) { raise(false, reportedkind(), text, nullptr); }

void CheckerCore::header(int16_t, uint16_t, int16_t) {
  // The header's tag lies at chunkstart_ while header() runs.
  if (chunkstart_ > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld bytes garbage at beginning of file",
                  static_cast<long>(chunkstart_));
    const Location start{Place::before_header};
    raise(false, ProblemKind::garbage, text, &start);
  }
}

// Looks past the track at the next chunk's tag (or, for the last track, at
// whether the file holds the whole chunk) before any event is decoded.
void CheckerCore::trackstart(uint16_t track, uint32_t chunklen, int16_t) {
  measureticks_ = static_cast<uint16_t>(4 * unitsperbeat_);
  measurestart_ = 0;
  inevents_ = false;
  const int32_t start = pos_;
  const int32_t end = plenkor::addpos(start, chunklen);
  seek(end);
  ProblemKind problem = ProblemKind::none;
  const char* text = nullptr;
  if (track < ntracks_) {
    // A missing tag is blamed on the chunk that should begin there, unless
    // this track's declared length already runs past the end of the file:
    // then the track itself is at fault, and its own chunk is the place.
    lookahead_ = end <= midilength() ? end : -1;
    if (getlong() != kTagMTrk) {
      problem = ProblemKind::missingtrack;
      text = "missing midi track MTrk";
    }
  } else if (track == ntracks_ && midilength() < end) {
    problem = ProblemKind::unexpectedend;  // a fault of the last track itself
    text = "unexpected end of file";
  }
  seek(start);
  if (text != nullptr) {
    raise(true, problem, text, nullptr);
    lookahead_ = -1;
    abort_ = 1;
    endtrack_ = 1;
    return;
  }
  lookahead_ = -1;
  inevents_ = true;
  if (framingonly_) endtrack_ = 1;
}

void CheckerCore::trackend(uint16_t) { inevents_ = false; }

void CheckerCore::endofmidi() { pastlasttrack_ = true; }

// A time signature of the first track must fall on a whole number of
// measures after the previous one (or after the start of the track).
void CheckerCore::timesignature(int16_t numerator, int16_t denominator, int16_t, int16_t) {
  if (track_ != kFirstTrack) return;
  if (measureticks_ != 0 && (ticks_ - measurestart_) % measureticks_ != 0) {
    raise(false, ProblemKind::measuretooshort, "measure too short", nullptr);
  }
  measurestart_ = ticks_;
  measureticks_ = denominator == 0
                      ? 0
                      : static_cast<uint16_t>(int32_t{4} * unitsperbeat_ * numerator / denominator);
}

}  // namespace korvex

template class plenkor::DirectReader<korvex::MidiChecker, korvex::CheckerCore>;
template class plenkor::Decoder<korvex::MidiChecker>;
