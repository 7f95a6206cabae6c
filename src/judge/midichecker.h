// MidiChecker: the reader subclass that turns everything a file's reading
// reports into one verdict. Nothing is printed while a file is read: every
// error and warning is ranked by a fixed table and the highest-ranked one is
// kept, as a code (1..15 an error, -30..-1 a warning, -32767 nothing found)
// and the message that produced it. A problem ranks by its kind
// (plenkor/problem_kind.h); its text is what the verdict shows. It adds three checks of its own:
// garbage before the header chunk, the framing of each track chunk seen from its start, and
// measures cut short by a time signature. Note and velocity values out of range need no operation
// of its own: the reader warns of each before it hands the note on, and the warning ranks like any
// other.
//
// When asked to, it also keeps every problem it hears with its location
// (see problem.h); the location is worked out only when a problem is raised,
// so a file without problems costs nothing more.
//
// The class is final and derives from DirectReader, so its reading loop is
// compiled for it: every operation is a direct call, the few it overrides
// for every event are defined here to inline, and the defaults inline away.
// It needs no channel message, so that the loop skims the channel messages
// that warrant no warning.
#ifndef KORVEX_JUDGE_MIDICHECKER_H
#define KORVEX_JUDGE_MIDICHECKER_H

#include <cstdint>
#include <cstdio>
#include <utility>

#include "judge/problem.h"
#include "plenkor/direct_reader.h"
#include "plenkor/plenkor.h"

namespace korvex {

constexpr int16_t kNoVerdict = -32767;

// The rank of a kind of problem, raised as an error or a warning: its verdict
// code.
int16_t rank_of(bool is_error, plenkor::ProblemKind kind);
// The rank of a problem raised as its kind says (plenkor::iserror).
inline int16_t rank_of(plenkor::ProblemKind kind) { return rank_of(plenkor::iserror(kind), kind); }
// The kind of a text raised without one: that of the first key of the
// ranking found in the text, none where no key is.
plenkor::ProblemKind kind_of(bool is_error, const char* text);
// The rank of a text raised without a kind.
int16_t error_rank(const char* text);
int16_t warning_rank(const char* text);

// Whether `code` and `message` make a verdict the checker can give: the
// clean one (kNoVerdict without a message), or a message of printable bytes
// with the code that its text ranks with as an error or as a warning.
bool is_verdict(int16_t code, const char* message);

// What every checking reader shares: the ranking, the problem list and the
// checks of its own. It is no reader by itself: a final class derived from
// DirectReader<Final, CheckerCore> gives it a reading loop, so that the plain
// check and the check that also gathers facts (judge/fact_checker.h) each have
// one compiled for exactly what they need.
class CheckerCore : public plenkor::MidiReader {
 public:
  // Opens `path` through the reader's 1024-byte window when `stream` is
  // null (stream() is null when that failed); otherwise reads `stream`,
  // opened by the caller, who keeps it and closes it after the checker is
  // gone; `path` only names it.
  CheckerCore(const char* path, std::FILE* stream);
  ~CheckerCore() override;

  // Problems met from now on are kept with their locations. A new
  // readmidi() starts the list afresh, so that the header read before it by
  // the MIDI-file test is not listed twice.
  void recordproblems() { recording_ = true; }
  // -quick: only the header and the chunk framing are checked; the events
  // of every track are passed over.
  void framingonly() { framingonly_ = true; }
  // Problems of the reader's strict checks are ranked too (below all others).
  void strictrules() { options_ |= strictchecks; }
  ProblemList takeproblems() { return std::move(problems_); }

  void error(const char* text) override;
  void warning(const char* text) override;
  void header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) override;
  void trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) override;
  void timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                     int16_t notated32nds) override;
  void trackend(uint16_t track) override;
  void endofmidi() override;
  void progress(int16_t) override {}

  int16_t code() const { return code_; }
  const char* message() const { return message_; }

 protected:
  // Ranks one problem and, when recording, lists it at `where` (null: the
  // reader's current place).
  void raise(bool is_error, plenkor::ProblemKind kind, const char* text, const Location* where);
  // What readmidi() does before the reading.
  void startreading();
  // The reader's time brought up to date (DirectReader::synctime of the
  // final class), for a problem's location.
  virtual void bringtimeuptodate() = 0;
  bool framingonly_ = false;

 private:
  Location here() const;
  void keep(int16_t rank, const char* text);

  char message_[256] = {};  // longer texts are cut to 255 characters
  int16_t code_ = kNoVerdict;
  uint16_t measureticks_ = 0;  // 0 turns the measure check off
  uint32_t measurestart_ = 0;  // tick of the last measure reference point

  bool recording_ = false;
  ProblemList problems_;
  bool inevents_ = false;       // between trackstart() and trackend()
  bool pastlasttrack_ = false;  // readmidi() has read every track
  // While trackstart() reads the tag after its track: where that tag lies.
  int32_t lookahead_ = -1;
};

class MidiChecker final : public plenkor::DirectReader<MidiChecker, CheckerCore> {
 public:
  // Only a problem's location reads the time (raise() brings it up to date);
  // neither the percentage read nor the track's channel is looked at.
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  // No check looks at a channel message: notes and velocities out of range
  // rank through the reader's own warnings.
  static constexpr bool nochannels = true;

  explicit MidiChecker(const char* path) : MidiChecker(path, nullptr) {}
  MidiChecker(const char* path, std::FILE* stream) : DirectReader(path, stream) {}

  bool readmidi() override {
    startreading();
    return DirectReader::readmidi();
  }

 private:
  void bringtimeuptodate() override { synctime(); }
};

}  // namespace korvex

// The checker's reading loop is compiled once, in midichecker.cpp.
extern template class plenkor::DirectReader<korvex::MidiChecker, korvex::CheckerCore>;
extern template class plenkor::Decoder<korvex::MidiChecker>;

#endif  // KORVEX_JUDGE_MIDICHECKER_H
