// The fingerprint of a file's notes (--duplicates): two files with the same
// notes have the same fingerprint, whatever else they hold.
//
// A note is a note-on of velocity above 0 paired with the next note-off (or
// note-on of velocity 0) of the same channel and key in its track, first in
// first out; a note still sounding when its track ends is a note without an
// end. Each note counts as its start, its end, its key and whether it is a
// drum (channel 10); nothing else of the file does, not even the other
// channels. The times are exact rational numbers of quarter notes (ticks
// over the division), so that a file saved at another resolution has the
// same notes; for an SMPTE division they are seconds (ticks over frames a
// second times ticks a frame, 29 frames standing for 30000/1001) and the
// fingerprint carries a mark of its own, so that such a file is never the
// same as one timed in quarter notes. A time is counted in units of
// 1/kUnits (see converted()): one multiplication a tick for the divisions
// files use, and the reduced fraction for any other time.
//
// Each note is hashed to 128 bits and the fingerprint is the sum of its
// notes' hashes modulo 2^128, a hash of the multiset of notes: it does not
// depend on the order in which the notes are met, so neither the track
// layout nor the order of the events at one tick counts. Merging tracks
// (format 1 to 0) or splitting a track by channel keeps every note as it
// was, because notes are paired by channel and key (a merge changes the
// pairing only where two tracks hold overlapping notes of one channel and
// key). The memory is a table of the notes open in the track being read, by
// channel and key, never a list of the file's notes.
#ifndef KORVEX_JUDGE_FINGERPRINT_H
#define KORVEX_JUDGE_FINGERPRINT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

namespace fingerprint_hash {

// The hash is our own, built on the 64 x 64 to 128-bit product, whose high
// half depends on every bit of both factors, folded to 64 bits (lo ^ hi).
inline uint64_t mum(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

constexpr uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

// The top bit set keeps a secret from cancelling any word it is xored with
// (all below 2^63), so that no factor of a product is 0 or small.
constexpr uint64_t secret(uint64_t n) { return splitmix(n) | uint64_t{1} << 63; }

// A note whose start is below 2^55 units, whose end is below 2^55 or the
// mark of no end (2^55), and whose key word is below 2^8: the start and the
// key make one word below 2^63, so that the two words hold the note whole,
// and each of two lanes multiplies them under secrets of its own.
struct Lanes {
  uint64_t high;
  uint64_t low;
};
constexpr unsigned kKeyShift = 55;
inline Lanes notehash(uint64_t start, uint64_t end, uint64_t key) {
  const uint64_t head = start | key << kKeyShift;
  return {mum(head ^ secret(1), end ^ secret(2)), mum(head ^ secret(3), end ^ secret(4))};
}

}  // namespace fingerprint_hash

struct Fingerprint {
  uint64_t high = 0;
  uint64_t low = 0;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// The 32 lower-case hexadecimal digits of `fingerprint`, high half first.
std::string hex_text(const Fingerprint& fingerprint);

// Fed by a checking reader's operations, one track after the other.
class NoteFingerprint {
 public:
  NoteFingerprint();
  ~NoteFingerprint();
  NoteFingerprint(const NoteFingerprint&) = delete;
  NoteFingerprint& operator=(const NoteFingerprint&) = delete;

  // The header's division; one of 0 (or an SMPTE division of 0 ticks a
  // frame) gives the notes no time, and the file no fingerprint.
  void header(int16_t division);
  void trackstart();
  // `tick` is the note's time in its track, counted by the reader.
  void noteon(int16_t channel, int16_t key, uint64_t tick) {
    const uint64_t time = converted(tick);
    uint64_t& first = open_[slot(channel, key)];
    ++struck_;
    if (first == kEmpty) {
      first = time + 1;
    } else {
      openlater(slot(channel, key), time);
    }
  }
  void noteoff(int16_t channel, int16_t key, uint64_t tick) {
    const unsigned at = slot(channel, key);
    uint64_t& first = open_[at];
    if (first == kEmpty) return;  // released never struck: no note
    const uint64_t start = (first & ~kQueued) - 1;
    first = (first & kQueued) == 0 ? kEmpty : takelater(at);
    add(start, converted(tick), at);
  }
  // The notes still sounding are notes without an end.
  void trackend();
  // The reading stopped before the end of the file: the fingerprint covers
  // what was read and carries a mark of its own, so that it equals only
  // that of another file read as far and no further.
  void incomplete() { incomplete_ = true; }
  // Null without notes.
  std::optional<Fingerprint> finish() const;

 private:
  static constexpr unsigned kSlots = 16 * 128;
  static constexpr uint64_t kEmpty = 0;  // a slot holds its time + 1
  // Set in a slot with notes queued behind it; no time has it (units are
  // below 2^55, ticks below 2^59).
  static constexpr uint64_t kQueued = uint64_t{1} << 62;
  // kUnits is 2^12 * 3^3 * 5^4 * 7, divided by every division in common
  // use (96, 120, 192, 384, 480, 960, 1000, 1024, 15360, ...).
  static constexpr uint64_t kUnits = uint64_t{4096} * 27 * 625 * 7;
  // The notes of the track being read still open.
  uint64_t opencount() const { return struck_ - (notes_ - notesbefore_); }
  // A time that is no whole number of units: its tick with this bit set.
  static constexpr uint64_t kLarge = uint64_t{1} << 63;
  static constexpr unsigned kDrumChannel = 9;

  static unsigned slot(int16_t channel, int16_t key) {
    return static_cast<unsigned>(channel & 0x0F) * 128 + static_cast<unsigned>(key & 0x7F);
  }
  // A time in units of 1/kUnits of a quarter note (or of a second): ticks
  // times factor_ when the division divides kUnits, as the divisions files
  // use do, while that stays below 2^55; any other time is marked kLarge
  // with its tick and hashed as its reduced fraction (addlarge). Which of
  // the two a time takes depends on the time alone, never on the division
  // it was written in.
  uint64_t converted(uint64_t tick) const {
    if (__builtin_expect(tick < fastbelow_, 1)) return tick * factor_;
    return convertedslowly(tick);
  }
  uint64_t convertedslowly(uint64_t tick) const;
  void add(uint64_t start, uint64_t end, unsigned at) {
    const uint64_t key = (at & 0x7F) | static_cast<uint64_t>(at >> 7 == kDrumChannel) << 7;
    ++notes_;
    if (((start | end) & kLarge) == 0) {
      sum(fingerprint_hash::notehash(start, end, key));
    } else {
      addlarge(start, end, key);
    }
  }
  void addlarge(uint64_t start, uint64_t end, uint64_t key);
  // The sum modulo 2^128 kept as two words: as one 128-bit number the
  // compiler spills its halves in the reading loop.
  void sum(fingerprint_hash::Lanes hash) {
    sumlow_ += hash.low;
    sumhigh_ += hash.high + (sumlow_ < hash.low);
  }
  // Notes of one channel and key struck again while the first still sounds
  // queue behind it, in the order struck; takelater() gives the next as its
  // slot holds it.
  void openlater(unsigned at, uint64_t time);
  uint64_t takelater(unsigned at);

  struct Later {
    uint64_t time;
    uint32_t next;  // index + 1 in later_, 0 for none
  };

  bool hasdivision_ = false;
  int16_t division_ = 0;
  bool timed_ = false;
  bool smpte_ = false;
  bool incomplete_ = false;
  // A time is ticks * ratio_ / scale_ (coprime) quarter notes or seconds;
  // in units, (ticks / apart_) * factor_ when apart_ divides the ticks and
  // that quotient is below unitsbelow_ (see converted()).
  uint64_t ratio_ = 1;
  uint64_t scale_ = 1;
  uint64_t apart_ = 1;
  uint64_t factor_ = 0;
  uint64_t unitsbelow_ = 0;
  uint64_t fastbelow_ = 0;
  uint64_t notes_ = 0;  // hashed
  // The notes struck in the track being read, and notes_ before it: those
  // still open are the difference, worked out where the track ends rather
  // than counted at every note.
  uint64_t struck_ = 0;
  uint64_t notesbefore_ = 0;
  uint64_t sumhigh_ = 0;
  uint64_t sumlow_ = 0;
  // The earliest open note of each slot. Every time is taken, with a time
  // base or without one, so that a note needs no test of it: without one
  // finish() gives nothing.
  uint64_t open_[kSlots] = {};
  // The queues behind open_, made when a key is first struck twice.
  std::vector<Later> later_;
  std::unique_ptr<uint32_t[]> laterhead_;
  std::unique_ptr<uint32_t[]> latertail_;
  uint32_t freelater_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_JUDGE_FINGERPRINT_H
