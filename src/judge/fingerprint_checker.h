// FingerprintChecker: the checker of --duplicates without --facts. It
// judges a file exactly as MidiChecker does and, in the same reading, takes
// the fingerprint of its notes (judge/fingerprint.h). It takes the notes
// that MidiChecker's loop steps over, so it has a reading loop of its own
// and the plain check keeps its speed; that loop skims every other channel
// message as MidiChecker's does. With --facts as well, FactChecker feeds
// the same fingerprint.
#ifndef KORVEX_JUDGE_FINGERPRINT_CHECKER_H
#define KORVEX_JUDGE_FINGERPRINT_CHECKER_H

#include <cstdint>
#include <cstdio>
#include <optional>

#include "judge/fingerprint.h"
#include "judge/midichecker.h"
#include "plenkor/direct_reader.h"

namespace korvex {

class FingerprintChecker final : public plenkor::DirectReader<FingerprintChecker, CheckerCore> {
 public:
  // The time is read only where a problem is located; the percentage and
  // the track's channel are not looked at.
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  static constexpr bool nochannels = false;
  // deltatime() and the note operations only count, into the fingerprint.
  static constexpr bool quietdeltas = true;
  static constexpr bool quietchannels = true;
  // No other channel message counts.
  static constexpr bool notesandprograms = true;

  FingerprintChecker(const char* path, std::FILE* stream) : DirectReader(path, stream) {}

  bool readmidi() override;
  void header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) override {
    CheckerCore::header(format, ntracks, unitsperbeat);
    notes_.header(unitsperbeat);
  }
  void trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) override {
    tick_ = 0;
    notes_.trackstart();
    CheckerCore::trackstart(track, chunklen, trackchannel);
  }
  void trackend(uint16_t track) override {
    notes_.trackend();
    CheckerCore::trackend(track);
  }
  void deltatime(uint32_t delta) override { tick_ += delta; }
  // Every note, on or off (notesandprograms).
  void note(int16_t channel, int16_t note, int16_t, bool on) {
    if (on) {
      notes_.noteon(channel, note, tick_);
    } else {
      notes_.noteoff(channel, note, tick_);
    }
  }
  void largepause(uint32_t delta) override;

  // Once readmidi() is done; null without notes.
  std::optional<Fingerprint> fingerprint() const { return notes_.finish(); }

 private:
  void bringtimeuptodate() override { synctime(); }

  // 64 bits wide, as the facts' tick: no track's delta times can wrap it.
  uint64_t tick_ = 0;
  NoteFingerprint notes_;
};

}  // namespace korvex

extern template class plenkor::DirectReader<korvex::FingerprintChecker, korvex::CheckerCore>;
extern template class plenkor::Decoder<korvex::FingerprintChecker>;

#endif  // KORVEX_JUDGE_FINGERPRINT_CHECKER_H
