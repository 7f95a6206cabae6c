#include "judge/facts.h"

#include <algorithm>
#include <cstring>

namespace korvex {

namespace {

constexpr uint32_t kStartTempo = 500000;  // 120 beats a minute before the first tempo change

// ceil(a / b) for b > 0.
uint64_t ceil_div(unsigned __int128 a, unsigned __int128 b) {
  return static_cast<uint64_t>((a + b - 1) / b);
}

}  // namespace

void FactTally::header(int16_t format, int16_t division) {
  facts_.format = format;
  facts_.division = division;
}

// A track whose reading stopped before its end leaves its notes behind:
// they are no one's stuck notes.
void FactTally::trackstart() {
  ++facts_.tracks;
  tick_ = 0;
  unstruck_ = 0;
  if (sounding_ != 0) silence();
}

void FactTally::silence() {
  for (auto& channel : notes_) {
    for (uint64_t& word : channel) word &= ~kSoundingCounts;
  }
  sounding_ = 0;
}

void FactTally::tempo(uint32_t microseconds_per_quarter) {
  ++facts_.tempos;
  tempos_.push_back({tick_, microseconds_per_quarter});
}

void FactTally::timesignature(int16_t numerator, int16_t denominator) {
  meters_.push_back({tick_, numerator, denominator});
}

void FactTally::keysignature(int16_t sharps, int16_t minor) {
  if (facts_.has_key) return;
  facts_.has_key = true;
  facts_.sharps = sharps;
  facts_.minor = minor != 0;
}

FactTally::TrackFaults FactTally::trackend() {
  facts_.ticks = std::max(facts_.ticks, tick_);
  const TrackFaults faults{static_cast<uint64_t>(sounding_), unstruck_};
  facts_.stuck_notes += faults.stuck;
  facts_.unstruck_notes += faults.unstruck;
  unstruck_ = 0;
  if (sounding_ != 0) silence();
  return faults;
}

// Sums of 32 bits, which the compiler may vectorise: no sum reaches 2^30.
void FactTally::foldstruck(FileFacts& facts) const {
  uint32_t keys[128] = {};
  for (int channel = 0; channel < 16; ++channel) {
    uint32_t notes = 0;
    for (int key = 0; key < 128; ++key) {
      const auto struck = static_cast<uint32_t>(notes_[channel][key] >> 32);
      notes += struck;
      keys[key] |= struck;
    }
    facts.notes += notes;
    if (channel == kDrumChannel) facts.drum_notes = notes;
    if (notes != 0) facts.channels |= static_cast<uint16_t>(1u << channel);
  }
  for (int16_t key = 0; key < 128; ++key) {
    if (keys[key] == 0) continue;
    if (facts.lowest < 0) facts.lowest = key;
    facts.highest = key;
  }
}

// Format 0 and 1 files play their tracks together: the tempo changes and
// time signatures of every track apply in tick order, those of one tick in
// track order. Format 2 tracks are songs of their own, so the file has no
// one length in time nor in measures.
FileFacts FactTally::finish() {
  FileFacts facts = facts_;
  foldstruck(facts);
  // A track whose reading stopped before its end counts as far as it was read.
  facts.ticks = std::max(facts.ticks, tick_);
  const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(tempos_.begin(), tempos_.end(), by_tick);
  std::stable_sort(meters_.begin(), meters_.end(), by_tick);
  for (const TempoChange& change : tempos_) {
    if (change.tick != 0) break;
    facts.first_tempo = change.tempo;
  }
  if (!meters_.empty()) {
    facts.numerator = meters_.front().numerator;
    facts.denominator = meters_.front().denominator;
  }
  if (facts.format == 2 || facts.division == 0) return facts;
  const uint64_t end = facts.ticks;
  if (facts.smpte()) {
    // Real time: the tempo does not count. 29 frames a second stands for 29.97.
    const uint64_t fps = static_cast<uint64_t>(facts.smpte_fps());
    const uint64_t per_frame = static_cast<uint64_t>(facts.ticks_per_frame());
    if (fps == 0 || per_frame == 0) return facts;
    const unsigned __int128 rate = fps == 29 ? 30000 : fps * 1000;
    const unsigned __int128 scale = fps == 29 ? 1001 : 1000;
    const unsigned __int128 numerator = static_cast<unsigned __int128>(end) * scale * 1000000;
    const unsigned __int128 denominator = rate * per_frame;
    facts.microseconds = static_cast<uint64_t>((numerator + denominator / 2) / denominator);
    return facts;
  }
  const auto quarter = static_cast<uint64_t>(facts.division);
  // Microseconds times ticks per quarter: exact until the one rounding.
  unsigned __int128 elapsed = 0;
  uint64_t at = 0;
  uint32_t tempo = kStartTempo;
  for (const TempoChange& change : tempos_) {
    elapsed += static_cast<unsigned __int128>(change.tick - at) * tempo;
    at = change.tick;
    tempo = change.tempo;
  }
  elapsed += static_cast<unsigned __int128>(end - at) * tempo;
  facts.microseconds = static_cast<uint64_t>((elapsed + quarter / 2) / quarter);

  // A measure lasts 4 * quarter * numerator / denominator ticks; one begun
  // before the end tick counts, and a time signature begins a new one. A
  // time signature of no length (numerator or denominator 0) keeps the
  // measure's length as it was.
  uint64_t bars = 0;
  uint64_t start = 0;
  uint64_t numerator = 4;
  uint64_t denominator = 4;
  const auto measures = [&](uint64_t until) {
    if (until <= start) return uint64_t{0};
    return ceil_div(static_cast<unsigned __int128>(until - start) * denominator,
                    static_cast<unsigned __int128>(4) * quarter * numerator);
  };
  for (const MeterChange& change : meters_) {
    bars += measures(change.tick);
    start = std::max(start, change.tick);
    if (change.numerator > 0 && change.denominator > 0) {
      numerator = static_cast<uint64_t>(change.numerator);
      denominator = static_cast<uint64_t>(change.denominator);
    }
  }
  facts.bars = bars + measures(end);
  return facts;
}

}  // namespace korvex
