#include "judge/fingerprint.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace korvex {

namespace {

// Times are taken modulo the Mersenne prime 2^61 - 1: a rational number of
// ticks over the division maps to ticks times the inverse of the division,
// and two files at other resolutions give the same residue for the same
// time. Below 2^31 quarter notes (with divisions below 2^15; 2^15 seconds
// with SMPTE denominators below 2^23) distinct times have distinct
// residues, because |n1 * m2 - n2 * m1| stays below the prime; a later time
// is hashed as its reduced fraction instead, so every time is exact.
constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
constexpr unsigned kExactQuarterBits = 31;
constexpr unsigned kExactSecondBits = 15;
// A time converted past the exact range: its tick with this bit set.
constexpr uint64_t kLarge = uint64_t{1} << 63;
// The end of a note never released: no residue.
constexpr uint64_t kNoEnd = kPrime;
constexpr uint64_t kDrumChannel = 9;
// SMPTE's 29 frames a second stand for 29.97, 30000/1001.
constexpr int kDropFrameRate = 29;

uint64_t mulmod(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const uint64_t folded =
      (static_cast<uint64_t>(product) & kPrime) + static_cast<uint64_t>(product >> 61);
  return folded >= kPrime ? folded - kPrime : folded;
}

uint64_t powmod(uint64_t base, uint64_t exponent) {
  uint64_t result = 1;
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = mulmod(result, base);
    base = mulmod(base, base);
  }
  return result;
}

// The hash is our own, built on the 64 x 64 to 128-bit product folded to 64
// bits (lo ^ hi), whose high half depends on every bit of both factors.
// Two lanes with secrets of their own give the 128 bits.
uint64_t mum(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

constexpr uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

// The top bit set keeps a secret from cancelling any time or key it is
// xored with (all below 2^62), so that no factor of a product is 0.
constexpr uint64_t secret(uint64_t n) { return splitmix(n) | kLarge; }

struct Lane {
  uint64_t start, end, mix, key;
};
constexpr Lane kLanes[2] = {{secret(1), secret(2), secret(3), secret(4)},
                            {secret(5), secret(6), secret(7), secret(8)}};
constexpr uint64_t kChainSeed[2] = {secret(9), secret(10)};
constexpr uint64_t kChainFactor[2] = {secret(11), secret(12)};
constexpr unsigned __int128 kSmpteMark =
    static_cast<unsigned __int128>(secret(13)) << 64 | secret(14);
constexpr unsigned __int128 kIncompleteMark =
    static_cast<unsigned __int128>(secret(15)) << 64 | secret(16);

unsigned __int128 wide(uint64_t high, uint64_t low) {
  return static_cast<unsigned __int128>(high) << 64 | low;
}

uint64_t lane_hash(const Lane& lane, uint64_t start, uint64_t end, uint64_t key) {
  return mum(mum(start ^ lane.start, end ^ lane.end) ^ lane.mix, key ^ lane.key);
}

// The words of a time for the hash of a note with a time past the exact
// range: a residue, no end, or a reduced fraction; each form opens with a
// word of its own, so no two sequences read alike.
struct Words {
  uint64_t word[9];
  unsigned count = 0;
  void add(uint64_t w) { word[count++] = w; }
};

}  // namespace

std::string hex_text(const Fingerprint& fingerprint) {
  char text[33];
  std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, fingerprint.high,
                fingerprint.low);
  return text;
}

NoteFingerprint::NoteFingerprint() = default;
NoteFingerprint::~NoteFingerprint() = default;

void NoteFingerprint::header(int16_t division) {
  uint64_t ratio = 1;
  uint64_t scale = 0;
  unsigned exactbits = kExactQuarterBits;
  smpte_ = division < 0;
  if (!smpte_) {
    scale = static_cast<uint64_t>(division);
  } else {
    const int fps = -static_cast<int8_t>(static_cast<uint16_t>(division) >> 8);
    const uint64_t perframe = static_cast<uint16_t>(division) & 0xFF;
    ratio = fps == kDropFrameRate ? 1001 : 1;
    scale = perframe * (fps == kDropFrameRate ? 30000 : static_cast<uint64_t>(fps));
    exactbits = kExactSecondBits;
  }
  timed_ = scale != 0;
  if (!timed_) return;
  const uint64_t common = std::gcd(ratio, scale);
  ratio_ = ratio / common;
  scale_ = scale / common;
  inverse_ = mulmod(ratio_, powmod(scale_, kPrime - 2));
  // Exact below 2^exactbits units: ticks * ratio < scale * 2^exactbits.
  exactbelow_ = ((scale_ << exactbits) + ratio_ - 1) / ratio_;
  if (open_ == nullptr) open_ = std::make_unique<uint64_t[]>(kSlots);
}

void NoteFingerprint::trackstart() {
  tick_ = 0;
  // A track whose reading stopped leaves its open notes behind: they end
  // nowhere and are left out, as everything after the stop is.
  if (opencount_ != 0) {
    std::memset(open_.get(), 0, kSlots * sizeof open_[0]);
    later_.clear();
    if (laterhead_ != nullptr) {
      std::memset(laterhead_.get(), 0, kSlots * sizeof laterhead_[0]);
      std::memset(latertail_.get(), 0, kSlots * sizeof latertail_[0]);
    }
    freelater_ = 0;
    opencount_ = 0;
  }
}

void NoteFingerprint::trackend() {
  if (opencount_ == 0) return;
  for (unsigned at = 0; at < kSlots; ++at) {
    while (open_[at] != kEmpty) {
      const uint64_t start = open_[at] - 1;
      open_[at] = later_.empty() ? kEmpty : takelater(at);
      add(start, kNoEnd, at);
    }
  }
  opencount_ = 0;
}

uint64_t NoteFingerprint::converted(uint64_t tick) const {
  if (tick < exactbelow_) return mulmod(tick, inverse_);
  return tick | kLarge;
}

void NoteFingerprint::add(uint64_t start, uint64_t end, unsigned at) {
  const uint64_t key = (at & 0x7F) | static_cast<uint64_t>(at >> 7 == kDrumChannel) << 7;
  ++notes_;
  if (((start | end) & kLarge) == 0) {
    sum_ += wide(lane_hash(kLanes[0], start, end, key), lane_hash(kLanes[1], start, end, key));
    return;
  }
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
  sum_ += wide(lanes[0], lanes[1]);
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
}

// The next open note of the slot after its first, as the slot holds it, or
// kEmpty.
uint64_t NoteFingerprint::takelater(unsigned at) {
  const uint32_t index = laterhead_[at];
  if (index == 0) return kEmpty;
  Later& later = later_[index - 1];
  laterhead_[at] = later.next;
  if (later.next == 0) latertail_[at] = 0;
  later.next = freelater_;
  freelater_ = index;
  return later.time + 1;
}

std::optional<Fingerprint> NoteFingerprint::finish() const {
  if (notes_ == 0) return std::nullopt;
  unsigned __int128 sum = sum_;
  if (smpte_) sum += kSmpteMark;
  if (incomplete_) sum += kIncompleteMark;
  return Fingerprint{static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum)};
}

}  // namespace korvex
