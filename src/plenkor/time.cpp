// Track time in ticks and milliseconds. The millisecond time follows the
// tempo in force and the division of the header, exactly: the part of a
// millisecond that does not divide evenly is carried as a remainder in units
// of 1/tickdivisor_ millisecond. All arithmetic is 32-bit unsigned, as the
// stored fields are; divisions truncate.
#include "plenkor/plenkor.h"
#include "util/check.h"

namespace plenkor {

namespace {

constexpr uint32_t kLargePauseTicks = 0x1000000;  // 2^24 ticks
constexpr uint32_t kLargePauseMillis = 3600;      // compared with q * (delta / 1000)

}  // namespace

void MidiReader::advancetime(uint32_t delta, uint32_t& millis, uint32_t& frac) {
  if (tempo_ != splittempo_ || tickdivisor_ != splitdivisor_) {
    splittempo_ = tempo_;
    splitdivisor_ = tickdivisor_;
    tickmillis_ = tempo_ / tickdivisor_;
    tickrest_ = tempo_ % tickdivisor_;
  }
  const uint32_t q = tickmillis_;  // whole milliseconds of one tick
  const uint32_t r = tickrest_;    // the rest, in 1/tickdivisor_ milliseconds
  // About an hour or more, but only when a tick lasts a millisecond or more.
  if (q * (delta / 1000) >= kLargePauseMillis || delta >= kLargePauseTicks) {
    largepause(delta);
    endtrack_ = 1;
    millis = q * delta;
    frac = 0;
    return;
  }
  if (r == 0) {
    millis += q * delta;
    return;
  }
  // The remainders of `delta` ticks are added in portions small enough for
  // frac to hold, carrying whole milliseconds after each. While the divisor
  // is at most 2^31 no portion can overflow, so the portions add up to one
  // exact 64-bit step; a larger divisor (a negative division) keeps the
  // portions and their 32-bit wrap.
  if (tickdivisor_ <= 0x80000000u) {
    const uint64_t sum = uint64_t{frac} + uint64_t{r} * delta;
    millis += q * delta;
    // Most sums fit 32 bits, whose division is the cheaper one.
    if (sum <= UINT32_MAX) {
      const auto small = static_cast<uint32_t>(sum);
      millis += small / tickdivisor_;
      frac = small % tickdivisor_;
    } else {
      millis += static_cast<uint32_t>(sum / tickdivisor_);
      frac = static_cast<uint32_t>(sum % tickdivisor_);
    }
    return;
  }
  while (delta > 0) {
    uint32_t c = (0xFFFFFFFFu - frac) / r;
    if (c > delta) c = delta;
    if (c == 0) c = 1;
    millis += q * c;
    frac += r * c;
    delta -= c;
    millis += frac / tickdivisor_;
    frac %= tickdivisor_;
  }
}

// Divides first so that the product cannot overflow, at the price of
// precision: 96 units at 500 ms per beat with 96 units per beat give 480.
uint32_t MidiReader::unitstoms(uint32_t units, uint32_t msperbeat) {
  KORVEX_CHECK(unitsperbeat_ != 0, "PLENKOR");
  const auto divisor = static_cast<uint32_t>(int32_t{unitsperbeat_});
  const uint32_t larger = units > msperbeat ? units : msperbeat;
  const uint32_t smaller = units > msperbeat ? msperbeat : units;
  return larger / divisor * smaller;
}

uint32_t MidiReader::mstounits(uint32_t ms, int32_t msperbeat) {
  KORVEX_CHECK(unitsperbeat_ != 0, "PLENKOR");
  KORVEX_CHECK(msperbeat > 0, "PLENKOR");
  auto u = static_cast<uint32_t>(int32_t{unitsperbeat_});
  auto per = static_cast<uint32_t>(msperbeat);
  while (per % 2 == 0) {
    if (u % 2 == 0) {
      u /= 2;
    } else if (ms % 2 == 0) {
      ms /= 2;
    } else {
      break;
    }
    per /= 2;
  }
  return ms >= 65536 ? ms / per * u : ms * u / per;
}

// Counts the whole ticks between the current time and (ms, frac), one
// millisecond at a time, under the current tempo.
uint32_t MidiReader::ticksat(uint32_t ms, uint32_t frac) {
  if (tempo_ == 0) return ticks_;
  const bool forward = ms > millis_ || (ms == millis_ && frac >= millifrac_);
  uint32_t laterms = forward ? ms : millis_, laterfrac = forward ? frac : millifrac_;
  uint32_t earlierms = forward ? millis_ : ms, earlierfrac = forward ? millifrac_ : frac;
  if (laterfrac < earlierfrac) {
    --laterms;
    laterfrac += tickdivisor_;
  }
  uint32_t dm = laterms - earlierms;
  uint32_t df = laterfrac - earlierfrac;
  uint32_t count = 0;
  while (dm > 0) {
    --dm;
    df += tickdivisor_;
    if (df >= tempo_) {
      ++count;
      df -= tempo_;
    }
  }
  // What is left is below one millisecond of further ticks.
  count += df / tempo_;
  return forward ? ticks_ + count : ticks_ - count;
}

}  // namespace plenkor
