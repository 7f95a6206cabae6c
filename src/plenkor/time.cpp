// Conversions between ticks and milliseconds for users of the library (the
// reader's own time step is in decoder_time.h). All arithmetic is 32-bit
// unsigned, as the stored fields are; divisions truncate.
#include <algorithm>

#include "plenkor/plenkor.h"
#include "util/check.h"

namespace plenkor {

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

// The whole ticks between the current time and (ms, frac) under the current
// tempo. The difference is walked as whole milliseconds and a rest: for each
// millisecond the divisor's worth of units is added to the rest (in 32 bits,
// with its wrap-around), and one tick is taken out whenever the rest reaches
// the tempo; what the rest holds at the end adds its whole ticks. Instead of
// one millisecond at a time, the walk takes runs of milliseconds that behave
// alike in one step each: while a tick lasts a millisecond or more, the
// whole difference at once; otherwise every run up to the next wrap-around.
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
  const uint32_t add = tickdivisor_;
  const uint32_t tempo = tempo_;
  uint32_t count = 0;
  while (dm > 0) {
    uint64_t run = 0;  // milliseconds taken by this pass, 0 for a single one
    if (add <= 0x80000000u) {
      if (add < tempo && df < tempo && uint64_t{tempo} + add <= 0x100000000u) {
        // At most one tick a millisecond and the rest stays below the tempo.
        const uint64_t total = df + uint64_t{dm} * add;
        count += static_cast<uint32_t>(total / tempo);
        df = static_cast<uint32_t>(total % tempo);
        break;
      }
      if (df <= UINT32_MAX - add && df + add >= tempo) {
        // Every millisecond takes a tick until the rest would wrap, or until
        // it falls below the tempo.
        if (add >= tempo) {
          const uint32_t grow = add - tempo;
          run = grow == 0 ? dm : std::min<uint64_t>(dm, (UINT32_MAX - add - df) / grow + 1);
          df += static_cast<uint32_t>(run * grow);
        } else if (df >= tempo) {
          const uint32_t shrink = tempo - add;
          run = std::min<uint64_t>(dm, (df - tempo) / shrink + 1);
          df -= static_cast<uint32_t>(run * shrink);
        }
        count += static_cast<uint32_t>(run);
      }
    } else if (const uint32_t take = 0u - add; df >= take) {
      // A divisor above 2^31 takes 2^32 - divisor from the rest each
      // millisecond, with a tick as long as the rest stays at the tempo.
      if (df - take >= tempo) {
        run = std::min<uint64_t>(dm, (df - take - tempo) / (uint64_t{take} + tempo) + 1);
        df -= static_cast<uint32_t>(run * (uint64_t{take} + tempo));
        count += static_cast<uint32_t>(run);
      } else {
        run = std::min<uint64_t>(dm, df / take);
        df -= static_cast<uint32_t>(run * take);
      }
    }
    if (run == 0) {
      // A millisecond whose rest wraps, or that no run covers.
      run = 1;
      df += add;
      if (df >= tempo) {
        ++count;
        df -= tempo;
      }
    }
    dm -= static_cast<uint32_t>(run);
  }
  // What is left is below one millisecond of further ticks.
  count += df / tempo;
  return forward ? ticks_ + count : ticks_ - count;
}

}  // namespace plenkor
