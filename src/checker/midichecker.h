// MidiChecker: the reader subclass that turns everything a file's reading
// reports into one verdict. Nothing is printed while a file is read: every
// error and warning is ranked by a fixed table and the highest-ranked one is
// kept, as a code (1..15 an error, -30..-1 a warning, -32767 nothing found)
// and the message that produced it. It adds four checks of its own: garbage
// before the header chunk, the framing of each track chunk seen from its
// start, measures cut short by a time signature, and note ranges.
#ifndef KORVEX_CHECKER_MIDICHECKER_H
#define KORVEX_CHECKER_MIDICHECKER_H

#include <cstdint>

#include "plenkor/plenkor.h"

namespace korvex {

constexpr int16_t kNoVerdict = -32767;

// The rank of a message: the first key of the table found in the text.
int16_t error_rank(const char* text);
int16_t warning_rank(const char* text);

class MidiChecker : public plenkor::MidiReader {
 public:
  // Opens `path` through the reader's 1024-byte window; stream() is null
  // when that failed.
  explicit MidiChecker(const char* path);
  ~MidiChecker() override;

  void error(const char* text) override;
  void warning(const char* text) override;
  void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override;
  void trackstart(int16_t track, uint32_t chunklen, int16_t trackchannel) override;
  void timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                     int16_t notated32nds) override;
  void noteon(int16_t channel, int16_t note, int16_t velocity) override;
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
  void progress(int16_t percent) override;

  int16_t code() const { return code_; }
  const char* message() const { return message_; }

 private:
  void keep(int16_t rank, const char* text);
  void checknoterange(int16_t note, int16_t velocity);

  char message_[256] = {};  // longer texts are cut to 255 characters
  int16_t code_ = kNoVerdict;
  uint16_t measureticks_ = 0;  // 0 turns the measure check off
  uint32_t measurestart_ = 0;  // tick of the last measure reference point
};

}  // namespace korvex

#endif  // KORVEX_CHECKER_MIDICHECKER_H
