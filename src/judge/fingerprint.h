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
// same as one timed in quarter notes.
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

// Times are taken modulo the Mersenne prime 2^61 - 1 (see converted()).
constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;

// a * b modulo the prime, for a and b below 2^61.
inline uint64_t mulmod(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  const uint64_t folded = (static_cast<uint64_t>(p) & kPrime) + static_cast<uint64_t>(p >> 61);
  return folded >= kPrime ? folded - kPrime : folded;
}

// The hash is our own, built on the 64 x 64 to 128-bit product, whose high
// half depends on every bit of both factors, folded to 64 bits (lo ^ hi)
// where a lane ends.
inline unsigned __int128 product(uint64_t a, uint64_t b) {
  return static_cast<unsigned __int128>(a) * b;
}
inline uint64_t mum(uint64_t a, uint64_t b) {
  const unsigned __int128 p = product(a, b);
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

constexpr uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

// The top bit set keeps a secret from cancelling any time or key it is
// xored with (all below 2^62), so that no factor of the first product is 0.
constexpr uint64_t secret(uint64_t n) { return splitmix(n) | uint64_t{1} << 63; }

// A note whose times are residues (below 2^61, or the mark of no end) and
// whose key word is below 2^8: the product of its start and end, each
// masked by a secret, keeps both whole (a product of two others is the
// same only for another pair of the same number's divisors), and each of
// two lanes folds the product's halves with the key under secrets of its
// own.
struct Lanes {
  uint64_t high;
  uint64_t low;
};
inline Lanes notehash(uint64_t start, uint64_t end, uint64_t key) {
  const unsigned __int128 p = product(start ^ secret(1), end ^ secret(2));
  const auto low = static_cast<uint64_t>(p);
  const auto high = static_cast<uint64_t>(p >> 64);
  return {mum(low ^ secret(3), high ^ key ^ secret(4)),
          mum(high ^ secret(5), low ^ key ^ secret(6))};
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
    const uint64_t time = timeof(tick);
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
    add(start, timeof(tick), at);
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
  // Set in a slot with notes queued behind it; no time has it (residues
  // are below 2^61, ticks below 2^59).
  static constexpr uint64_t kQueued = uint64_t{1} << 62;
  // The notes of the track being read still open.
  uint64_t opencount() const { return struck_ - (notes_ - notesbefore_); }
  // A time converted past the exact range: its tick with this bit set.
  static constexpr uint64_t kLarge = uint64_t{1} << 63;
  static constexpr unsigned kDrumChannel = 9;

  static unsigned slot(int16_t channel, int16_t key) {
    return static_cast<unsigned>(channel & 0x0F) * 128 + static_cast<unsigned>(key & 0x7F);
  }
  // The time of a tick, converted once for the events of one tick.
  uint64_t timeof(uint64_t tick) {
    if (tick != lasttick_) {
      lasttick_ = tick;
      lasttime_ = converted(tick);
    }
    return lasttime_;
  }
  // A time as the residue of ticks * ratio_ / scale_ modulo the prime:
  // below 2^31 quarter notes (with divisions below 2^15; 2^15 seconds with
  // SMPTE denominators below 2^23) distinct times have distinct residues,
  // because |n1 * m2 - n2 * m1| stays below the prime. A later time is
  // marked kLarge and hashed as its reduced fraction (addlarge), so every
  // time is exact.
  uint64_t converted(uint64_t tick) const {
    if (tick < exactbelow_) return fingerprint_hash::mulmod(tick, inverse_);
    return tick | kLarge;
  }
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
  // A time is ticks * ratio_ / scale_ (coprime), taken through its residue
  // modulo a prime below `exactbelow_` ticks (see converted()).
  uint64_t ratio_ = 1;
  uint64_t scale_ = 1;
  uint64_t inverse_ = 1;  // ratio_ / scale_ modulo the prime
  uint64_t exactbelow_ = 0;
  uint64_t lasttick_ = UINT64_MAX;
  uint64_t lasttime_ = 0;
  uint64_t notes_ = 0;  // hashed
  // The notes struck in the track being read, and notes_ before it: those
  // still open are the difference, worked out where the track ends rather
  // than counted at every note.
  uint64_t struck_ = 0;
  uint64_t notesbefore_ = 0;
  uint64_t sumhigh_ = 0;
  uint64_t sumlow_ = 0;
  // kSlots: the earliest open note of each. Made with the fingerprint, so
  // that a note needs no test of a time base: without one every time is
  // taken, and finish() gives nothing.
  std::unique_ptr<uint64_t[]> open_;
  // The queues behind open_, made when a key is first struck twice.
  std::vector<Later> later_;
  std::unique_ptr<uint32_t[]> laterhead_;
  std::unique_ptr<uint32_t[]> latertail_;
  uint32_t freelater_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_JUDGE_FINGERPRINT_H
