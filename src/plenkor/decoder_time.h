// Track time in ticks and milliseconds. The millisecond time follows the
// tempo in force and the division of the header, exactly: the part of a
// millisecond that does not divide evenly is carried as a remainder in units
// of 1/tickdivisor_ millisecond. All arithmetic is 32-bit unsigned, as the
// stored fields are; divisions truncate.
//
// An event costs no division: one tick is split into whole milliseconds and
// the rest once per tempo, and the carry of the remainders is divided by the
// divisor through its reciprocal, computed once per divisor.
#ifndef PLENKOR_DECODER_TIME_H
#define PLENKOR_DECODER_TIME_H

#include <cstdint>

#include "plenkor/decoder.h"

namespace plenkor {

namespace timing {

constexpr uint32_t kLargePauseTicks = 0x1000000;  // 2^24 ticks
constexpr uint32_t kLargePauseMillis = 3600;      // compared with q * (delta / 1000)
constexpr uint32_t kDefaultTempo = 500000;        // microseconds per quarter

// floor(n / d) and n % d for any 64-bit n, given m = floor((2^64 - 1) / d).
// The product's high half falls short of the quotient by at most 2, which the
// remainder's corrections make up.
inline uint64_t dividebyreciprocal(uint64_t n, uint32_t d, uint64_t m, uint64_t& rest) {
  auto quotient = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * m) >> 64);
  rest = n - quotient * d;
  while (rest >= d) {
    ++quotient;
    rest -= d;
  }
  return quotient;
}

}  // namespace timing

// The division of the header just read, and the default tempo.
template <class Receiver>
void Decoder<Receiver>::starttiming() {
  MidiReader& s = r_;
  s.tickdivisor_ = static_cast<uint32_t>(int32_t{s.unitsperbeat_} * 1000);
  changetempo(timing::kDefaultTempo);
}

template <class Receiver>
void Decoder<Receiver>::changetempo(uint32_t tempo) {
  MidiReader& s = r_;
  s.tempo_ = tempo;
  s.pendingbound_ = 0;
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::addticks(uint32_t delta, uint32_t& millis,
                                                     uint32_t& frac) {
  MidiReader& s = r_;
  millis = s.millis_;
  frac = s.millifrac_;
  advanceby(delta, millis, frac);
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::advanceby(uint32_t delta, uint32_t& millis,
                                                      uint32_t& frac) {
  const MidiReader& s = r_;
  // A zero delta, or a file whose division is 0, does not move the time.
  if (delta != 0 && s.tickdivisor_ != 0) advancetime(delta, millis, frac);
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::advancetime(uint32_t delta, uint32_t& millis,
                                                        uint32_t& frac) {
  MidiReader& s = r_;
  const uint32_t divisor = s.tickdivisor_;
  if (s.tempo_ != s.splittempo_ || divisor != s.splitdivisor_) outofline().splittick();
  const uint32_t q = s.tickmillis_;  // whole milliseconds of one tick
  const uint32_t r = s.tickrest_;    // the rest, in 1/tickdivisor_ milliseconds
  // About an hour or more, but only when a tick lasts a millisecond or more.
  // Below pauseticks_ no delta is one (see splittick).
  if (delta >= s.pauseticks_ &&
      (q * (delta / 1000) >= timing::kLargePauseMillis || delta >= timing::kLargePauseTicks)) {
    r_.largepause(delta);
    s.endtrack_ = 1;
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
  if (divisor <= 0x80000000u) {
    const uint64_t sum = uint64_t{frac} + uint64_t{r} * delta;
    uint64_t rest = 0;
    const uint64_t carry = timing::dividebyreciprocal(sum, divisor, s.divisorreciprocal_, rest);
    millis += q * delta + static_cast<uint32_t>(carry);
    frac = static_cast<uint32_t>(rest);
    return;
  }
  while (delta > 0) {
    uint32_t c = (0xFFFFFFFFu - frac) / r;
    if (c > delta) c = delta;
    if (c == 0) c = 1;
    millis += q * c;
    frac += r * c;
    delta -= c;
    millis += frac / divisor;
    frac %= divisor;
  }
}

// With lazy time an event's ticks are added to pendingticks_ while nothing
// but the sum can come of them: the split in force stays, the delta is no
// large pause and the divisor is at most 2^31, so that the steps of every
// event add up to one exact step (see advancetime). Anything else brings the
// time up to date first and takes its step at once.
template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::stepevent(Cursor& c, uint32_t delta) {
  MidiReader& s = r_;
  if constexpr (Receiver::lazytime) {
    if (delta < c.bound) {
      if constexpr (kDeferred) {
        c.added += delta;
      } else {
        s.ticks_ += delta;
        s.pendingticks_ += delta;
      }
      return;
    }
  }
  const AnyCall call(*this, c);
  s.ticks_ += delta;
  if constexpr (Receiver::lazytime) {
    outofline().steplazily(delta);
  } else {
    // As addticks(delta, millis_, millifrac_), without copying the time onto itself.
    advanceby(delta, s.millis_, s.millifrac_);
  }
}

template <class Receiver>
void Decoder<Receiver>::steplazily(uint32_t delta) {
  MidiReader& s = r_;
  if (delta == 0 || s.tickdivisor_ == 0) return;
  if (s.tempo_ != s.splittempo_ || s.tickdivisor_ != s.splitdivisor_) {
    synctime();
    splittick();
  }
  // The split holds from here until the tempo or the division changes.
  s.pendingbound_ = s.pauseticks_;
  if (delta >= s.pauseticks_) {
    synctime();
    advancetime(delta, s.millis_, s.millifrac_);
    return;
  }
  s.pendingticks_ += delta;
}

// The pending ticks in one step under the split they were counted in. Each
// delta is below 2^24 and each event takes at least a byte of a file of
// less than 2^31 bytes, so the sum fits in 64 bits, and the 128-bit sum of
// the remainders is exact; the whole milliseconds wrap in 32 bits as the
// steps of the single events do.
template <class Receiver>
void Decoder<Receiver>::synctime() {
  if constexpr (Receiver::lazytime) {
    MidiReader& s = r_;
    const uint64_t ticks = s.pendingticks_;
    if (ticks == 0) return;
    s.pendingticks_ = 0;
    s.millis_ += s.tickmillis_ * static_cast<uint32_t>(ticks);
    if (s.tickrest_ == 0) return;
    const unsigned __int128 sum =
        s.millifrac_ + static_cast<unsigned __int128>(s.tickrest_) * ticks;
    s.millis_ += static_cast<uint32_t>(sum / s.splitdivisor_);
    s.millifrac_ = static_cast<uint32_t>(sum % s.splitdivisor_);
  }
}

// One tick split into whole milliseconds and the rest, the divisor's
// reciprocal, and the shortest delta that can be a large pause, for the tempo
// and divisor in force. While q is at most 1000, q * (delta / 1000) cannot
// wrap, so that delta is exact; a larger q (a tempo over a second a tick)
// leaves every delta to the full test.
template <class Receiver>
void Decoder<Receiver>::splittick() {
  MidiReader& s = r_;
  const uint32_t divisor = s.tickdivisor_;
  if (divisor != s.splitdivisor_) s.divisorreciprocal_ = UINT64_MAX / divisor;
  s.splittempo_ = s.tempo_;
  s.splitdivisor_ = divisor;
  s.tickmillis_ = s.tempo_ / divisor;
  s.tickrest_ = s.tempo_ % divisor;
  s.pauseticks_ = timing::kLargePauseTicks;
  // A divisor over 2^31 steps every delta on its own (see stepevent).
  if (s.tickmillis_ > 1000 || divisor > 0x80000000u) {
    s.pauseticks_ = 0;
  } else if (s.tickmillis_ != 0) {
    // The smallest multiple of 1000 whose thousands times q reach 3600.
    const uint64_t thousands =
        (timing::kLargePauseMillis + uint64_t{s.tickmillis_} - 1) / s.tickmillis_;
    if (thousands * 1000 < s.pauseticks_) s.pauseticks_ = static_cast<uint32_t>(thousands * 1000);
  }
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_TIME_H
