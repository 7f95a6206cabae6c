// What a file holds, gathered while it is checked (--facts): its notes,
// channels, programs, tempos and length. FactTally is fed by the checking
// reader's operations, one track after the other; its memory is bounded by
// a table of 16 x 128 counters of notes sounding, whatever the file, beside
// the tempo changes and time signatures, which a length needs in tick
// order over every track. Every count is 64 bits wide: a track of 2^31
// events whose delta times are each below 2^24 ends below 2^55 ticks.
#ifndef KORVEX_JUDGE_FACTS_H
#define KORVEX_JUDGE_FACTS_H

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvex {

struct FileFacts {
  int16_t format = 0;
  uint64_t tracks = 0;  // track chunks read
  // The header's division: ticks per quarter note when positive; for an
  // SMPTE division, frames per second (29 for 29.97) and ticks per frame.
  int16_t division = 0;
  uint64_t notes = 0;  // note-ons with a velocity above 0
  int16_t lowest = -1;
  int16_t highest = -1;         // -1 without notes
  uint16_t channels = 0;        // bit c: channel c + 1 has a note
  std::bitset<128> programs;    // program changes on every channel but 10
  uint64_t drum_notes = 0;      // notes on channel 10
  uint64_t tempos = 0;          // tempo meta events
  uint64_t stuck_notes = 0;     // note-ons not released before their track ends
  uint64_t unstruck_notes = 0;  // note-offs with no note of their key sounding
  uint64_t ticks = 0;           // the latest time of any event
  std::optional<uint64_t> bars;
  std::optional<uint64_t> microseconds;  // the time of `ticks`
  uint32_t first_tempo = 500000;         // microseconds per quarter note in force at tick 0
  int16_t numerator = 0;                 // the first time signature; 0 for none
  int16_t denominator = 0;
  bool has_key = false;  // the first key signature
  int16_t sharps = 0;    // negative for flats
  bool minor = false;
  bool lyrics = false;  // a lyric meta event
  bool complete = true;

  bool smpte() const { return division < 0; }
  int ticks_per_quarter() const { return division; }
  int smpte_fps() const { return -static_cast<int8_t>(static_cast<uint16_t>(division) >> 8); }
  int ticks_per_frame() const { return static_cast<uint16_t>(division) & 0xFF; }
};

class FactTally {
 public:
  void header(int16_t format, int16_t division);
  void trackstart();
  void delta(uint32_t ticks) { tick_ += ticks; }
  uint64_t tick() const { return tick_; }  // of the track being read
  // A note-on of velocity above 0 (`on`), or a release: a note-off or a
  // note-on of velocity 0, which releases the earliest note of its channel
  // and key still sounding (the count is all that tells). Notes are most of
  // the events, so each is one addition to its word of notes_ and to the
  // track's total, with no branch on the data but one that is almost never
  // taken: a release of nothing sounding, which takes the count below 0 and
  // is undone there. The notes, their channels and keys are folded from
  // notes_ when the facts are asked for. A key read above 127 counts as
  // its low seven bits.
  void note(uint32_t channel, uint32_t key, bool on) {
    const uint64_t step = kNoteSteps[on];
    uint64_t& word = notes_[channel & 0x0F][key & 0x7F];
    word += step;
    sounding_ += static_cast<int32_t>(step);
    if (static_cast<int32_t>(word) < 0) [[unlikely]] {
      word += kSounding;
      ++sounding_;
      ++unstruck_;
    }
  }
  void program(int16_t channel, int16_t program) {
    if (channel != kDrumChannel) facts_.programs.set(static_cast<size_t>(program & 0x7F));
  }
  void tempo(uint32_t microseconds_per_quarter);
  void timesignature(int16_t numerator, int16_t denominator);
  void keysignature(int16_t sharps, int16_t minor);
  void lyric() { facts_.lyrics = true; }
  // What the track that ends did wrong: its notes still sounding, counted
  // as stuck, and its notes released never struck.
  struct TrackFaults {
    uint64_t stuck = 0;
    uint64_t unstruck = 0;
  };
  TrackFaults trackend();
  // The reading did not get through the whole file.
  void incomplete() { facts_.complete = false; }
  // The facts, with the length worked out over every track's tempo changes.
  FileFacts finish();

 private:
  static constexpr int16_t kDrumChannel = 9;
  // A word of notes_ holds, as a signed count, the notes of its channel and
  // key sounding in the track (the low 32 bits) and those struck in the
  // file (the high 32 bits). A file is read as at most 2^31 - 1 bytes and a
  // note takes three at least, so no count, nor any sum of them, reaches
  // 2^30: the halves carry into each other only where a release of nothing
  // sounding takes the low one to -1, which is undone at once.
  static constexpr uint64_t kSounding = 1;
  static constexpr uint64_t kStruck = uint64_t{1} << 32;
  static constexpr uint64_t kSoundingCounts = kStruck - 1;
  // What a release adds (one note fewer sounding), and a note-on.
  static constexpr uint64_t kNoteSteps[2] = {0 - kSounding, kSounding + kStruck};
  struct TempoChange {
    uint64_t tick;
    uint32_t tempo;
  };
  struct MeterChange {
    uint64_t tick;
    int16_t numerator;
    int16_t denominator;
  };

  FileFacts facts_;
  uint64_t tick_ = 0;  // of the track being read
  uint64_t notes_[16][128] = {};
  int32_t sounding_ = 0;   // notes sounding in the track, the sum of notes_' low halves
  uint64_t unstruck_ = 0;  // of the track
  // Every note of the track sounding no more.
  void silence();
  // The notes, drum notes, channels and lowest and highest keys of notes_.
  void foldstruck(FileFacts& facts) const;

  std::vector<TempoChange> tempos_;
  std::vector<MeterChange> meters_;
};

}  // namespace korvex

#endif  // KORVEX_JUDGE_FACTS_H
