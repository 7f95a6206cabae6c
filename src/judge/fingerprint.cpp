#include "judge/fingerprint.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace korvex {

namespace {

using fingerprint_hash::mum;
using fingerprint_hash::secret;

// Times in units below this: the start fits beside the key (notehash).
constexpr uint64_t kUnitsLimit = uint64_t{1} << fingerprint_hash::kKeyShift;
// The end of a note never released: no time in units.
constexpr uint64_t kNoEnd = kUnitsLimit;
// SMPTE's 29 frames a second stand for 29.97, 30000/1001.
constexpr int kDropFrameRate = 29;

constexpr uint64_t kChainSeed[2] = {secret(9), secret(10)};
constexpr uint64_t kChainFactor[2] = {secret(11), secret(12)};
constexpr unsigned __int128 kSmpteMark =
    static_cast<unsigned __int128>(secret(13)) << 64 | secret(14);
constexpr unsigned __int128 kIncompleteMark =
    static_cast<unsigned __int128>(secret(15)) << 64 | secret(16);

// The words of a note with a time that is no whole number of units, each
// time in units, no end or a reduced fraction, each form opening with a word of
// its own so that no two sequences read alike.
struct Words {
  uint64_t word[9];
  unsigned count = 0;
  void add(uint64_t w) { word[count++] = w; }
};

}  // namespace

std::string hex_text(const Fingerprint& fingerprint) {
  char text[33];
  std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, fingerprint.high, fingerprint.low);
  return text;
}

NoteFingerprint::NoteFingerprint() = default;
NoteFingerprint::~NoteFingerprint() = default;

// The MIDI-file test reads the header before the reading does: the time
// base is worked out once.
void NoteFingerprint::header(int16_t division) {
  if (hasdivision_ && division == division_) return;
  hasdivision_ = true;
  division_ = division;
  uint64_t ratio = 1;
  uint64_t scale = 0;
  smpte_ = division < 0;
  if (!smpte_) {
    scale = static_cast<uint64_t>(division);
  } else {
    const int fps = -static_cast<int8_t>(static_cast<uint16_t>(division) >> 8);
    const uint64_t perframe = static_cast<uint16_t>(division) & 0xFF;
    ratio = fps == kDropFrameRate ? 1001 : 1;
    scale = perframe * (fps == kDropFrameRate ? 30000 : static_cast<uint64_t>(fps));
  }
  timed_ = scale != 0;
  if (!timed_) {
    // Any tick will do: no fingerprint is given.
    fastbelow_ = UINT64_MAX;
    return;
  }
  const uint64_t common = std::gcd(ratio, scale);
  ratio_ = ratio / common;
  scale_ = scale / common;
  // ticks * ratio_ * kUnits / scale_ is whole when scale_ / g divides the
  // ticks, g the greatest common divisor of scale_ and kUnits (ratio_ and
  // scale_ are coprime).
  const uint64_t shared = std::gcd(scale_, kUnits);
  apart_ = scale_ / shared;
  factor_ = ratio_ * (kUnits / shared);
  unitsbelow_ = (kUnitsLimit + factor_ - 1) / factor_;
  fastbelow_ = apart_ == 1 ? unitsbelow_ : 0;
}

uint64_t NoteFingerprint::convertedslowly(uint64_t tick) const {
  if (tick % apart_ == 0 && tick / apart_ < unitsbelow_) return tick / apart_ * factor_;
  return tick | kLarge;
}

void NoteFingerprint::trackstart() {
  // A track whose reading stopped leaves its open notes behind: they end
  // nowhere and are left out, as everything after the stop is.
  if (opencount() != 0) {
    std::memset(open_, 0, sizeof open_);
    later_.clear();
    if (laterhead_ != nullptr) {
      std::memset(laterhead_.get(), 0, kSlots * sizeof laterhead_[0]);
      std::memset(latertail_.get(), 0, kSlots * sizeof latertail_[0]);
    }
    freelater_ = 0;
  }
  struck_ = 0;
  notesbefore_ = notes_;
}

void NoteFingerprint::trackend() {
  if (opencount() == 0) return;
  for (unsigned at = 0; at < kSlots; ++at) {
    while (open_[at] != kEmpty) {
      const uint64_t start = (open_[at] & ~kQueued) - 1;
      open_[at] = (open_[at] & kQueued) == 0 ? kEmpty : takelater(at);
      add(start, kNoEnd, at);
    }
  }
}

// A note with a time that is no whole number of units, hashed from its words by a
// chain of products of its own.
void NoteFingerprint::addlarge(uint64_t start, uint64_t end, uint64_t key) {
  Words words;
  for (const uint64_t time : {start, end}) {
    if (time == kNoEnd) {
      words.add(2);
    } else if ((time & kLarge) == 0) {
      words.add(0);
      words.add(time);
    } else {
      const uint64_t tick = time & ~kLarge;
      const uint64_t common = std::gcd(tick % scale_, scale_);
      const unsigned __int128 numerator = static_cast<unsigned __int128>(tick / common) * ratio_;
      words.add(1);
      words.add(static_cast<uint64_t>(numerator));
      words.add(static_cast<uint64_t>(numerator >> 64));
      words.add(scale_ / common);
    }
  }
  words.add(key);
  uint64_t lanes[2] = {kChainSeed[0], kChainSeed[1]};
  for (unsigned i = 0; i < words.count; ++i) {
    for (int lane = 0; lane < 2; ++lane)
      lanes[lane] = mum(lanes[lane] ^ words.word[i], kChainFactor[lane]);
  }
  sum({lanes[0], lanes[1]});
}

void NoteFingerprint::openlater(unsigned at, uint64_t time) {
  if (laterhead_ == nullptr) {
    laterhead_ = std::make_unique<uint32_t[]>(kSlots);
    latertail_ = std::make_unique<uint32_t[]>(kSlots);
  }
  uint32_t index = freelater_;
  if (index != 0) {
    freelater_ = later_[index - 1].next;
    later_[index - 1] = {time, 0};
  } else {
    later_.push_back({time, 0});
    index = static_cast<uint32_t>(later_.size());
  }
  if (latertail_[at] != 0) {
    later_[latertail_[at] - 1].next = index;
  } else {
    laterhead_[at] = index;
  }
  latertail_[at] = index;
  open_[at] |= kQueued;
}

// The next open note of a slot marked kQueued, after its first, as the
// slot holds it.
uint64_t NoteFingerprint::takelater(unsigned at) {
  const uint32_t index = laterhead_[at];
  Later& later = later_[index - 1];
  const uint64_t held = (later.time + 1) | (later.next != 0 ? kQueued : 0);
  laterhead_[at] = later.next;
  if (later.next == 0) latertail_[at] = 0;
  later.next = freelater_;
  freelater_ = index;
  return held;
}

std::optional<Fingerprint> NoteFingerprint::finish() const {
  if (notes_ == 0 || !timed_) return std::nullopt;
  unsigned __int128 sum = static_cast<unsigned __int128>(sumhigh_) << 64 | sumlow_;
  if (smpte_) sum += kSmpteMark;
  if (incomplete_) sum += kIncompleteMark;
  return Fingerprint{static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum)};
}

}  // namespace korvex
