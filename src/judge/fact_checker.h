// FactChecker: the checker of --facts. It judges a file exactly as
// MidiChecker does and, in the same reading, gathers what the file holds
// (judge/facts.h) and raises the content problems, notes never released
// and notes released never struck, which rank below every other problem.
// It takes the notes and program changes that MidiChecker's loop steps
// over, so it has a reading loop of its own and the plain check keeps its
// speed; that loop skims the other channel messages as MidiChecker's does.
// With --duplicates as well, FingerprintedFactChecker feeds the notes to a
// fingerprint too, in a loop of its own, so that the facts alone pay
// nothing for it.
#ifndef KORVEX_JUDGE_FACT_CHECKER_H
#define KORVEX_JUDGE_FACT_CHECKER_H

#include <cstdint>
#include <cstdio>

#include "judge/facts.h"
#include "judge/fingerprint.h"
#include "judge/midichecker.h"
#include "plenkor/direct_reader.h"

namespace korvex {

template <bool kFingerprinted>
class BasicFactChecker final
    : public plenkor::DirectReader<BasicFactChecker<kFingerprinted>, CheckerCore> {
  using Base = plenkor::DirectReader<BasicFactChecker<kFingerprinted>, CheckerCore>;

 public:
  // The time is read only where a problem is located, and the tempo map is
  // the tally's own; the percentage and the track's channel are not looked at.
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  static constexpr bool nochannels = false;
  // deltatime() adds to the tally's 64-bit tick of the track alone.
  static constexpr bool quietdeltas = true;
  // The note and program operations only count, in the tally.
  static constexpr bool quietchannels = true;
  // No other channel message counts in the facts.
  static constexpr bool notesandprograms = true;

  BasicFactChecker(const char* path, std::FILE* stream) : Base(path, stream) {}
  // --duplicates as well: the notes are fingerprinted into `notes` too,
  // which outlives the reading.
  BasicFactChecker(const char* path, std::FILE* stream,
                   NoteFingerprint& notes) requires kFingerprinted : Base(path, stream),
                                                                     fingerprint_(&notes) {}

  bool readmidi() override;

  void header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) override;
  void trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) override;
  void trackend(uint16_t track) override;
  void deltatime(uint32_t delta) override { tally_.delta(delta); }
  // Every note, on or off (notesandprograms).
  void note(int16_t channel, int16_t note, int16_t, bool on) {
    tally_.note(static_cast<uint16_t>(channel), static_cast<uint16_t>(note), on);
    if constexpr (kFingerprinted) {
      if (on) {
        fingerprint_->noteon(channel, note, tally_.tick());
      } else {
        fingerprint_->noteoff(channel, note, tally_.tick());
      }
    }
  }
  void programchange(int16_t channel, int16_t program) override {
    tally_.program(channel, program);
  }
  void settempo(uint32_t tempo) override { tally_.tempo(tempo); }
  void timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                     int16_t notated32nds) override;
  void keysignature(int16_t sharps, int16_t minor) override { tally_.keysignature(sharps, minor); }
  void textevent(int16_t type, uint16_t len, const char* kind, const uint8_t* data) override;
  void largepause(uint32_t delta) override;

  // What was read, once readmidi() is done; null without a header.
  std::optional<FileFacts> facts();

 private:
  void bringtimeuptodate() override { this->synctime(); }

  FactTally tally_;
  NoteFingerprint* fingerprint_ = nullptr;  // kFingerprinted only
  bool hasheader_ = false;
};

using FactChecker = BasicFactChecker<false>;
using FingerprintedFactChecker = BasicFactChecker<true>;

extern template class BasicFactChecker<false>;
extern template class BasicFactChecker<true>;

}  // namespace korvex

extern template class plenkor::DirectReader<korvex::FactChecker, korvex::CheckerCore>;
extern template class plenkor::Decoder<korvex::FactChecker>;
extern template class plenkor::DirectReader<korvex::FingerprintedFactChecker, korvex::CheckerCore>;
extern template class plenkor::Decoder<korvex::FingerprintedFactChecker>;

#endif  // KORVEX_JUDGE_FACT_CHECKER_H
